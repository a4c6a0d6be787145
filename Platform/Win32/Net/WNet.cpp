#include "WNet.h"

#include "Handles.h"
#include "LastError.h"
#include "PathMap.h"
#include "Text.h"
#include "TestHooks.h"

#include <cstring>
#include <mutex>

namespace {

constexpr const wchar_t* kLanManProvider = L"Microsoft Windows Network";
constexpr const wchar_t* kDavProvider = L"Web Client Network";

struct State {
    std::mutex lock;
    std::vector<win32test::NetConnection> connections;
    DWORD forcedAddResult = 0;
    size_t addCalls = 0;
};

State& Net() {
    static State* state = new State;
    return *state;
}

void UnmapDrive(const std::wstring& localName) {
    if (localName.size() == 2)
        win32test::MapDrive(localName[0], "");
}

const bool kRegistered = win32test::RegisterResetHook([] {
    auto& s = Net();
    std::lock_guard guard(s.lock);
    s.connections.clear();
    s.forcedAddResult = 0;
    s.addCalls = 0;
});

const wchar_t* ProviderOf(DWORD netType) {
    switch (netType) {
    case WNNC_NET_LANMAN:
        return kLanManProvider;
    case WNNC_NET_DAV:
        return kDavProvider;
    default:
        return nullptr;
    }
}

bool IsDriveName(const std::wstring& name) {
    return name.size() == 2 && name[1] == L':' &&
           ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z'));
}

// "\\server" of a UNC name, upper-cased, for the one-user-per-server rule.
std::wstring ServerKey(const std::wstring& remote) {
    if (remote.size() < 3 || remote[0] != L'\\' || remote[1] != L'\\')
        return {};
    const size_t end = remote.find(L'\\', 2);
    return win32::ToUpper(remote.substr(0, end));
}

// An http(s) URL in the form Windows lists WebDAV connections in: \\host\path.
bool UrlToListedName(const std::wstring& url, std::wstring& out) {
    size_t start;
    if (win32::StartsWithNoCase(url, L"http://"))
        start = 7;
    else if (win32::StartsWithNoCase(url, L"https://"))
        start = 8;
    else
        return false;
    std::wstring rest = url.substr(start);
    const size_t slash = rest.find(L'/');
    std::wstring host = rest.substr(0, slash);
    const size_t colon = host.find(L':');
    if (colon != std::wstring::npos)
        host.resize(colon);
    if (host.empty())
        return false;
    out = L"\\\\" + host + (slash == std::wstring::npos ? L"" : rest.substr(slash));
    for (auto& c : out)
        if (c == L'/')
            c = L'\\';
    while (out.size() > 2 && out.back() == L'\\')
        out.pop_back();
    return true;
}

bool DriveInUse(const std::wstring& localName, const std::vector<win32test::NetConnection>& list) {
    const wchar_t letter = win32::ToUpper(localName[0]);
    if (letter == L'C' || letter == L'Z')
        return true;
    for (wchar_t mapped : win32::MappedDriveLetters())
        if (mapped == letter)
            return true;
    for (const auto& c : list)
        if (c.connected && win32::EqualsNoCase(c.localName, localName))
            return true;
    return false;
}

DWORD AddConnection(const NETRESOURCEW* resource, LPCWSTR userName, DWORD flags) {
    auto& s = Net();
    std::lock_guard guard(s.lock);
    ++s.addCalls;
    if (!resource || !resource->lpRemoteName || !resource->lpRemoteName[0])
        return ERROR_INVALID_PARAMETER;
    if (resource->dwType != RESOURCETYPE_DISK && resource->dwType != RESOURCETYPE_ANY)
        return ERROR_BAD_DEVICE;
    if (s.forcedAddResult != 0)
        return s.forcedAddResult;

    std::wstring provider = resource->lpProvider && resource->lpProvider[0] ? resource->lpProvider : L"";
    std::wstring remote = resource->lpRemoteName;
    std::wstring listed;
    if (UrlToListedName(remote, listed)) {
        if (!provider.empty() && provider != kDavProvider)
            return ERROR_BAD_NET_NAME;
        provider = kDavProvider;
    } else {
        if (!provider.empty() && provider != kLanManProvider && provider != kDavProvider)
            return ERROR_BAD_PROVIDER;
        if (provider.empty())
            provider = kLanManProvider;
        listed = remote;
        while (listed.size() > 2 && listed.back() == L'\\')
            listed.pop_back();
    }
    std::string posix;
    if (ServerKey(listed).empty() || win32::MapWindowsPath(listed, posix) != 0)
        return ERROR_BAD_NETPATH;

    const std::wstring user = userName ? userName : L"";
    const std::wstring server = ServerKey(listed);
    for (const auto& c : s.connections)
        if (c.connected && ServerKey(c.remoteName) == server && !user.empty() && !c.userName.empty() &&
            !win32::EqualsNoCase(c.userName, user))
            return ERROR_SESSION_CREDENTIAL_CONFLICT;

    const std::wstring local = resource->lpLocalName ? resource->lpLocalName : L"";
    if (!local.empty()) {
        if (!IsDriveName(local))
            return ERROR_BAD_DEVICE;
        if (DriveInUse(local, s.connections))
            return ERROR_ALREADY_ASSIGNED;
        // A remembered entry of this letter becomes the live one.
        std::erase_if(s.connections, [&](const win32test::NetConnection& c) {
            return win32::EqualsNoCase(c.localName, local);
        });
        win32test::MapDrive(local[0], posix);
    } else {
        for (const auto& c : s.connections)
            if (c.connected && c.localName.empty() && win32::EqualsNoCase(c.remoteName, listed))
                return NO_ERROR; // already connected: Windows answers success again
    }
    win32test::NetConnection entry;
    entry.localName = local.empty() ? L"" : std::wstring{win32::ToUpper(local[0]), L':'};
    entry.remoteName = listed;
    entry.provider = provider;
    entry.userName = user;
    entry.connected = true;
    entry.remembered = !local.empty() && (flags & CONNECT_UPDATE_PROFILE) != 0;
    s.connections.push_back(entry);
    return NO_ERROR;
}

class NetEnum : public win32::KernelObject {
public:
    explicit NetEnum(std::vector<win32test::NetConnection> list, DWORD scope)
        : KernelObject(win32::ObjectKind::Other), m_list(std::move(list)), m_scope(scope) {}
    std::vector<win32test::NetConnection> m_list;
    DWORD m_scope;
    size_t m_next = 0;
};

std::shared_ptr<NetEnum> FindEnum(HANDLE h) {
    return std::dynamic_pointer_cast<NetEnum>(win32::LookupHandle(h));
}

size_t TextBytes(const std::wstring& text) {
    return (text.size() + 1) * sizeof(WCHAR);
}

size_t EntryBytes(const win32test::NetConnection& c) {
    return sizeof(NETRESOURCEW) + (c.localName.empty() ? 0 : TextBytes(c.localName)) +
           TextBytes(c.remoteName) + TextBytes(c.provider);
}

} // namespace

DWORD WNetGetProviderNameW(DWORD dwNetType, LPWSTR lpProviderName, LPDWORD lpBufferSize) {
    if (!lpBufferSize)
        return ERROR_INVALID_PARAMETER;
    const wchar_t* name = ProviderOf(dwNetType);
    if (!name)
        return ERROR_BAD_PROVIDER;
    const DWORD needed = static_cast<DWORD>(wcslen(name) + 1);
    if (!lpProviderName || *lpBufferSize < needed) {
        *lpBufferSize = needed;
        return ERROR_MORE_DATA;
    }
    memcpy(lpProviderName, name, needed * sizeof(WCHAR));
    return NO_ERROR;
}

DWORD WNetOpenEnumW(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCEW lpNetResource,
                    LPHANDLE lphEnum) {
    if (!lphEnum)
        return ERROR_INVALID_PARAMETER;
    if (dwScope != RESOURCE_CONNECTED && dwScope != RESOURCE_REMEMBERED && dwScope != RESOURCE_RECENT)
        return ERROR_NOT_SUPPORTED;
    std::vector<win32test::NetConnection> list;
    if (dwType == RESOURCETYPE_DISK || dwType == RESOURCETYPE_ANY) {
        auto& s = Net();
        std::lock_guard guard(s.lock);
        for (const auto& c : s.connections)
            if (dwScope == RESOURCE_CONNECTED ? c.connected : c.remembered)
                list.push_back(c);
    }
    *lphEnum = win32::InsertHandle(std::make_shared<NetEnum>(std::move(list), dwScope));
    return NO_ERROR;
}

DWORD WNetEnumResourceW(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize) {
    auto e = FindEnum(hEnum);
    if (!e)
        return ERROR_INVALID_HANDLE;
    if (!lpcCount || !lpBufferSize || (!lpBuffer && *lpBufferSize))
        return ERROR_INVALID_PARAMETER;
    if (e->m_next >= e->m_list.size())
        return ERROR_NO_MORE_ITEMS;
    const DWORD wanted = *lpcCount;
    size_t count = 0, textBytes = 0;
    while (e->m_next + count < e->m_list.size() && (wanted == 0xFFFFFFFFu || count < wanted)) {
        const size_t more = EntryBytes(e->m_list[e->m_next + count]);
        if (sizeof(NETRESOURCEW) * count + textBytes + more > *lpBufferSize)
            break;
        textBytes += more - sizeof(NETRESOURCEW);
        ++count;
    }
    if (count == 0) {
        *lpBufferSize = static_cast<DWORD>(EntryBytes(e->m_list[e->m_next]));
        return ERROR_MORE_DATA;
    }
    auto* entries = static_cast<NETRESOURCEW*>(lpBuffer);
    auto* text = reinterpret_cast<BYTE*>(entries + count);
    auto put = [&text](const std::wstring& s) {
        auto* start = reinterpret_cast<LPWSTR>(text);
        memcpy(text, s.c_str(), TextBytes(s));
        text += TextBytes(s);
        return start;
    };
    for (size_t i = 0; i < count; ++i) {
        const auto& c = e->m_list[e->m_next + i];
        NETRESOURCEW& r = entries[i];
        r.dwScope = e->m_scope;
        r.dwType = RESOURCETYPE_DISK;
        r.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE;
        r.dwUsage = RESOURCEUSAGE_CONNECTABLE;
        r.lpLocalName = c.localName.empty() ? nullptr : put(c.localName);
        r.lpRemoteName = put(c.remoteName);
        r.lpComment = nullptr;
        r.lpProvider = put(c.provider);
    }
    e->m_next += count;
    *lpcCount = static_cast<DWORD>(count);
    return NO_ERROR;
}

DWORD WNetCloseEnum(HANDLE hEnum) {
    if (!FindEnum(hEnum))
        return ERROR_INVALID_HANDLE;
    win32::RemoveHandle(hEnum);
    return NO_ERROR;
}

DWORD WNetAddConnection2W(LPNETRESOURCEW lpNetResource, LPCWSTR lpPassword, LPCWSTR lpUserName,
                          DWORD dwFlags) {
    return AddConnection(lpNetResource, lpUserName, dwFlags);
}

DWORD WNetAddConnectionW(LPCWSTR lpRemoteName, LPCWSTR lpPassword, LPCWSTR lpLocalName) {
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpRemoteName = const_cast<LPWSTR>(lpRemoteName);
    resource.lpLocalName = const_cast<LPWSTR>(lpLocalName);
    return AddConnection(&resource, nullptr, CONNECT_UPDATE_PROFILE);
}

DWORD WNetCancelConnection2W(LPCWSTR lpName, DWORD dwFlags, BOOL fForce) {
    if (!lpName || !lpName[0])
        return ERROR_INVALID_PARAMETER;
    auto& s = Net();
    std::lock_guard guard(s.lock);
    const std::wstring name = lpName;
    const bool forget = (dwFlags & CONNECT_UPDATE_PROFILE) != 0;
    bool found = false;
    if (IsDriveName(name)) {
        for (auto it = s.connections.begin(); it != s.connections.end();) {
            if (!win32::EqualsNoCase(it->localName, name)) {
                ++it;
                continue;
            }
            found = found || it->connected || forget;
            if (it->connected)
                UnmapDrive(it->localName);
            it->connected = false;
            if (forget || !it->remembered)
                it = s.connections.erase(it);
            else
                ++it;
        }
    } else {
        std::wstring remote = name;
        while (remote.size() > 2 && remote.back() == L'\\')
            remote.pop_back();
        found = std::erase_if(s.connections, [&](const win32test::NetConnection& c) {
                    return c.connected && c.localName.empty() && win32::EqualsNoCase(c.remoteName, remote);
                }) > 0;
    }
    return found ? NO_ERROR : ERROR_NOT_CONNECTED;
}

namespace win32test {

void AddNetConnection(const NetConnection& connection) {
    auto& s = Net();
    std::lock_guard guard(s.lock);
    if (connection.connected && IsDriveName(connection.localName)) {
        std::string posix;
        if (win32::MapWindowsPath(connection.remoteName, posix) == 0)
            MapDrive(connection.localName[0], posix);
    }
    s.connections.push_back(connection);
}

std::vector<NetConnection> NetConnections() {
    auto& s = Net();
    std::lock_guard guard(s.lock);
    return s.connections;
}

void SetNetAddConnectionResult(DWORD code) {
    auto& s = Net();
    std::lock_guard guard(s.lock);
    s.forcedAddResult = code;
}

size_t NetAddConnectionCalls() {
    auto& s = Net();
    std::lock_guard guard(s.lock);
    return s.addCalls;
}

} // namespace win32test
