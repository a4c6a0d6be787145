// Sync-root registrations, the folder and file objects, custom states and the cloud
// filter's view of a sync root.
#include "CloudFilterInternal.h"

#include "TestHooks.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

using namespace Windows::Storage;
using namespace Windows::Storage::Provider;

namespace cloudfilter {

namespace {

// Stores sync-root registrations as registry keys and answers which root holds a given path.
// Register writes a record and its navigation-pane entry, Unregister removes or marks them, and
// FindSyncRoot reads the records back from the registry on each call, so no copy in memory can go
// stale. The two look-ups by path, GetSyncRootInformationForFolder and CfGetSyncRootInfoByPath,
// both go through FindSyncRoot. Custom states take another way, through the item records read and
// written under StateLock. Tests can make the manager calls fail or change what Unregister leaves
// behind, until the reset hook undoes it.
constexpr wchar_t kManagerKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager";
constexpr wchar_t kNameSpaceKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";

struct Hooks {
    std::mutex lock;
    // The result forced on each call. A call without an entry runs normally; FailManagerCall
    // erases the entry when it is given S_OK.
    std::map<cftest::ManagerCall, HRESULT> failures;
};

Hooks& TheHooks() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}

// Both switches alter Unregister. This one makes it report success and change nothing, and it is
// tested first, so it wins when both are on.
std::atomic<bool> g_keepOnUnregister{false};
// Makes Unregister keep the root's key with an "Unregistered" value of 1 in place of deleting it.
std::atomic<bool> g_leaveMarks{false};

const bool kRegistered = win32test::RegisterResetHook([] {
    auto& h = TheHooks();
    std::lock_guard guard(h.lock);
    h.failures.clear();
    g_keepOnUnregister = false;
    g_leaveMarks = false;
});

// Asked first by the manager calls. S_OK is zero, so callers can test the result directly in an if
// and go on when no failure is set.
HRESULT Failure(cftest::ManagerCall call) {
    (void)kRegistered;
    auto& h = TheHooks();
    std::lock_guard guard(h.lock);
    auto it = h.failures.find(call);
    return it == h.failures.end() ? S_OK : it->second;
}

// Owns one registry handle and closes it at the end of its scope. Open and Create do not close a
// handle already held, so use an object for one key. The readers turn a missing value or one of
// the wrong type into an empty text, 0 or no bytes; they do not report the error.
class Key {
public:
    Key() = default;
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    LSTATUS Open(HKEY root, const std::wstring& path, REGSAM access) {
        return RegOpenKeyExW(root, path.c_str(), 0, access, &m_key);
    }
    LSTATUS Create(HKEY root, const std::wstring& path) {
        return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    HKEY Get() const { return m_key; }

    std::wstring Text(const wchar_t* name) const {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            return std::wstring();
        // The size is in bytes, and the extra zeroed WCHAR ends the text even if the stored data
        // has no terminator. For "ab" written by SetText the size covers 3 WCHARs, the buffer has
        // 4, and wcsnlen below cuts the text to 2.
        std::wstring text(size / sizeof(WCHAR) + 1, L'\0');
        if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
            ERROR_SUCCESS)
            return std::wstring();
        text.resize(wcsnlen(text.c_str(), size / sizeof(WCHAR)));
        return text;
    }
    DWORD Number(const wchar_t* name) const {
        // The type is checked after the read, so a value of another type that fits into four bytes
        // still gives 0.
        DWORD value = 0, size = sizeof(value), type = 0;
        if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            return 0;
        return value;
    }
    std::vector<BYTE> Bytes(const wchar_t* name) const {
        DWORD type = 0, size = 0;
        std::vector<BYTE> bytes;
        if (RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_BINARY)
            return bytes;
        bytes.resize(size);
        // An empty value is complete after the first query, so the second is skipped.
        if (size && RegQueryValueExW(m_key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS)
            bytes.clear();
        return bytes;
    }
    LSTATUS SetText(const wchar_t* name, const std::wstring& text) {
        return RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    LSTATUS SetNumber(const wchar_t* name, DWORD value) {
        return RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof(value));
    }
    LSTATUS SetBytes(const wchar_t* name, const std::vector<BYTE>& bytes) {
        return RegSetValueExW(m_key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    }

private:
    HKEY m_key = nullptr;
};

// The folder on disk that a Windows path names, links resolved, or empty.
std::string CanonicalFolder(const std::wstring& path) {
    win32::ResolvedPath r;
    if (win32::ResolveWindowsPath(path, r) || r.state != win32::PathState::Exists)
        return std::string();
    char buf[PATH_MAX];
    return realpath(r.posix.c_str(), buf) ? std::string(buf) : std::string();
}

// Tells whether posix is the folder itself or lies below it. The character after the prefix must
// be a slash: "/a/b" holds "/a/b/c" but not "/a/bc". The folder "/" already ends in its slash and
// needs its own case. An empty folder, which CanonicalFolder gives for a path it cannot resolve,
// holds nothing.
bool Holds(const std::string& folder, const std::string& posix) {
    if (folder.empty() || posix.compare(0, folder.size(), folder) != 0)
        return false;
    return posix.size() == folder.size() || posix[folder.size()] == '/' || folder == "/";
}

SyncRoot ReadRoot(const Key& key, const std::wstring& id) {
    SyncRoot root;
    root.id = id;
    root.path = key.Text(L"Path");
    // Resolved anew on each read. When the folder is gone this is empty, so the registration
    // remains but no path matches it.
    root.posix = CanonicalFolder(root.path);
    // Register does not write this value, and a missing number reads as 0, so a fresh registration
    // counts as registered.
    root.unregistered = key.Number(L"Unregistered") != 0;
    StorageProviderSyncRootInfo& i = root.info;
    i.Id = id;
    i.Path = StorageFolder(root.path);
    i.DisplayNameResource = key.Text(L"DisplayNameResource");
    i.IconResource = key.Text(L"IconResource");
    i.HydrationPolicy = static_cast<StorageProviderHydrationPolicy>(key.Number(L"HydrationPolicy"));
    i.HydrationPolicyModifier =
        static_cast<StorageProviderHydrationPolicyModifier>(key.Number(L"HydrationPolicyModifier"));
    i.PopulationPolicy = static_cast<StorageProviderPopulationPolicy>(key.Number(L"PopulationPolicy"));
    i.InSyncPolicy = static_cast<StorageProviderInSyncPolicy>(key.Number(L"InSyncPolicy"));
    i.HardlinkPolicy = static_cast<StorageProviderHardlinkPolicy>(key.Number(L"HardlinkPolicy"));
    // A missing value reads as false here, although the record's own default is true. Register
    // therefore has to write both flags explicitly.
    i.ShowSiblingsAsGroup = key.Number(L"ShowSiblingsAsGroup") != 0;
    i.Version = key.Text(L"Version");
    i.AllowPinning = key.Number(L"AllowPinning") != 0;
    i.ProtectionMode = static_cast<StorageProviderProtectionMode>(key.Number(L"ProtectionMode"));
    i.RecycleBinUri = key.Text(L"RecycleBinUri");
    i.Context = key.Bytes(L"Context");
    return root;
}

std::vector<SyncRoot> AllRoots() {
    std::vector<SyncRoot> roots;
    Key manager;
    if (manager.Open(HKEY_LOCAL_MACHINE, kManagerKey, KEY_READ) != ERROR_SUCCESS)
        return roots;
    for (DWORD index = 0;; ++index) {
        WCHAR name[512];
        // RegEnumKeyExW replaces the size with the length of the name it found, so it must be set
        // again for each key.
        DWORD size = 512;
        LSTATUS rc = RegEnumKeyExW(manager.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            continue;
        Key key;
        if (key.Open(manager.Get(), name, KEY_READ) == ERROR_SUCCESS)
            roots.push_back(ReadRoot(key, name));
    }
    return roots;
}

// The navigation-pane entry of a root: a class-id-like name made from the id, so that
// registering it again finds the same entry.
std::wstring NameSpaceEntry(const std::wstring& id) {
    // Two 64-bit values are mixed from the characters of the id and together fill the 128 bits of
    // the name. Unregister computes the name again to find the entry, so a change to these
    // constants or to the format would strand entries made before it.
    uint64_t a = 14695981039346656037ull, b = 1099511628211ull ^ 0x5bd1e995u;
    for (wchar_t c : id) {
        a = (a ^ static_cast<uint64_t>(c)) * 1099511628211ull;
        b = (b ^ static_cast<uint64_t>(c)) * 0x100000001b3ull + 0x9e3779b9u;
    }
    // The first three groups are the bits of a from the top down (32, 16 and 16), the last two the
    // top 16 and low 48 bits of b.
    return win32::FormatW(L"%s\\{%08X-%04X-%04X-%04X-%012I64X}", kNameSpaceKey, static_cast<DWORD>(a >> 32),
                          static_cast<DWORD>((a >> 16) & 0xFFFF), static_cast<DWORD>(a & 0xFFFF),
                          static_cast<DWORD>(b >> 48), b & 0xFFFFFFFFFFFFull);
}

} // namespace

// Finds the innermost root that holds the path. Unregistered roots count only with withMarks.
std::optional<SyncRoot> FindSyncRoot(const std::string& posix, bool withMarks) {
    char buf[PATH_MAX];
    // Root folders are compared with links resolved, so the item's path must be too. A path that
    // realpath cannot resolve is compared as it was given.
    const std::string canonical = realpath(posix.c_str(), buf) ? std::string(buf) : posix;
    std::optional<SyncRoot> best;
    for (SyncRoot& root : AllRoots()) {
        if ((root.unregistered && !withMarks) || !Holds(root.posix, canonical))
            continue;
        // Every root that gets here is a prefix of the same path, so the longest is the innermost:
        // for "/a/b/c", the root "/a/b" (4) beats "/a" (2). Between roots of the same folder the
        // first one enumerated stays.
        if (!best || root.posix.size() > best->posix.size())
            best = std::move(root);
    }
    return best;
}

} // namespace cloudfilter

using cloudfilter::FromWin32;

namespace Windows::Storage {

HRESULT StorageFolder::GetFolderFromPath(std::wstring_view path, StorageFolder& folder) {
    if (HRESULT hr = cloudfilter::Failure(cftest::ManagerCall::FolderFromPath))
        return hr;
    cloudfilter::Item item;
    if (DWORD e = cloudfilter::ItemOfPath(path, item))
        return FromWin32(e);
    if (!item.IsFolder())
        return FromWin32(ERROR_DIRECTORY);
    // Keeps the caller's text, not the resolved path, and leaves folder untouched on each of the
    // error returns above.
    folder = StorageFolder(std::wstring(path));
    return S_OK;
}

HRESULT StorageFile::GetFileFromPath(std::wstring_view path, StorageFile& file) {
    // Files share the failure setting of folders, so a failure set for FolderFromPath is returned
    // here too.
    if (HRESULT hr = cloudfilter::Failure(cftest::ManagerCall::FolderFromPath))
        return hr;
    cloudfilter::Item item;
    if (DWORD e = cloudfilter::ItemOfPath(path, item))
        return FromWin32(e);
    if (item.IsFolder())
        return E_INVALIDARG;
    file = StorageFile(std::wstring(path));
    return S_OK;
}

} // namespace Windows::Storage

namespace Windows::Storage::Provider {

HRESULT StorageProviderSyncRootManager::Register(const StorageProviderSyncRootInfo& info) {
    if (HRESULT hr = cloudfilter::Failure(cftest::ManagerCall::Register))
        return hr;
    // A backslash in the id would make a key nested below another one, which AllRoots does not
    // list, as it enumerates a single level.
    if (info.Id.empty() || info.Id.find(L'\\') != std::wstring::npos || info.Path.Path().empty())
        return E_INVALIDARG;
    if (cloudfilter::CanonicalFolder(info.Path.Path()).empty())
        return FromWin32(ERROR_PATH_NOT_FOUND);
    cloudfilter::Key key;
    const std::wstring keyPath = std::wstring(cloudfilter::kManagerKey) + L"\\" + info.Id;
    // Runs after the checks, so a rejected record leaves the earlier registration as it was.
    // Clearing the key also removes an "Unregistered" mark, which would otherwise outlive the new
    // registration. The result is ignored because the key need not exist.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath.c_str());
    if (LSTATUS rc = key.Create(HKEY_LOCAL_MACHINE, keyPath))
        return FromWin32(static_cast<DWORD>(rc));
    LSTATUS rc = key.SetText(L"Path", info.Path.Path());
    // From here on each step runs only while rc is 0, so the first error stops the writing and is
    // the one returned.
    rc = rc ? rc : key.SetText(L"DisplayNameResource", info.DisplayNameResource);
    rc = rc ? rc : key.SetText(L"IconResource", info.IconResource);
    rc = rc ? rc : key.SetNumber(L"HydrationPolicy", static_cast<DWORD>(info.HydrationPolicy));
    rc =
        rc ? rc : key.SetNumber(L"HydrationPolicyModifier", static_cast<DWORD>(info.HydrationPolicyModifier));
    rc = rc ? rc : key.SetNumber(L"PopulationPolicy", static_cast<DWORD>(info.PopulationPolicy));
    rc = rc ? rc : key.SetNumber(L"InSyncPolicy", static_cast<DWORD>(info.InSyncPolicy));
    rc = rc ? rc : key.SetNumber(L"HardlinkPolicy", static_cast<DWORD>(info.HardlinkPolicy));
    rc = rc ? rc : key.SetNumber(L"ShowSiblingsAsGroup", info.ShowSiblingsAsGroup ? 1 : 0);
    rc = rc ? rc : key.SetText(L"Version", info.Version);
    rc = rc ? rc : key.SetNumber(L"AllowPinning", info.AllowPinning ? 1 : 0);
    rc = rc ? rc : key.SetNumber(L"ProtectionMode", static_cast<DWORD>(info.ProtectionMode));
    rc = rc ? rc : key.SetText(L"RecycleBinUri", info.RecycleBinUri);
    rc = rc ? rc : key.SetBytes(L"Context", info.Context);
    cloudfilter::Key entry;
    rc = rc ? rc : entry.Create(HKEY_CURRENT_USER, cloudfilter::NameSpaceEntry(info.Id));
    // A null name sets the key's default value.
    rc = rc ? rc : entry.SetText(nullptr, info.Id);
    if (rc) {
        // Removes the half-written record, so AllRoots does not later read the missing values as 0
        // or empty.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath.c_str());
        return FromWin32(static_cast<DWORD>(rc));
    }
    return S_OK;
}

HRESULT StorageProviderSyncRootManager::Unregister(std::wstring_view id) {
    if (HRESULT hr = cloudfilter::Failure(cftest::ManagerCall::Unregister))
        return hr;
    const std::wstring keyPath = std::wstring(cloudfilter::kManagerKey) + L"\\" + std::wstring(id);
    cloudfilter::Key key;
    // The order matters: the id is checked before a key is opened, and the mark is read only from
    // a key that did open. A root already marked counts as not registered, so a second Unregister
    // returns ERROR_NOT_FOUND.
    if (id.empty() || id.find(L'\\') != std::wstring_view::npos ||
        key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_ALL_ACCESS) != ERROR_SUCCESS ||
        key.Number(L"Unregistered") != 0)
        return FromWin32(ERROR_NOT_FOUND);
    if (cloudfilter::g_keepOnUnregister)
        return S_OK;
    // The navigation-pane entry goes in both cases below, whether the record is marked or deleted.
    // The result is ignored, so a missing entry does not fail the call.
    RegDeleteTreeW(HKEY_CURRENT_USER, cloudfilter::NameSpaceEntry(std::wstring(id)).c_str());
    if (cloudfilter::g_leaveMarks) {
        LSTATUS rc = key.SetNumber(L"Unregistered", 1);
        return rc ? FromWin32(static_cast<DWORD>(rc)) : S_OK;
    }
    LSTATUS rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath.c_str());
    return rc ? FromWin32(static_cast<DWORD>(rc)) : S_OK;
}

HRESULT StorageProviderSyncRootManager::GetSyncRootInformationForFolder(const StorageFolder& folder,
                                                                        StorageProviderSyncRootInfo& info) {
    if (HRESULT hr = cloudfilter::Failure(cftest::ManagerCall::GetInformationForFolder))
        return hr;
    cloudfilter::Item item;
    if (DWORD e = cloudfilter::ItemOfPath(folder.Path(), item))
        return FromWin32(e);
    // Marked roots are included, so a folder whose registration left its mark is still found; the
    // empty id tells the caller the difference.
    auto root = cloudfilter::FindSyncRoot(item.posix, true);
    if (!root)
        return FromWin32(ERROR_NOT_FOUND);
    info = root->info;
    // What is left of a removed registration is the folder's mark, without an id.
    if (root->unregistered)
        info.Id.clear();
    return S_OK;
}

HRESULT
StorageProviderItemProperties::SetAsync(const IStorageItem& item,
                                        const std::vector<StorageProviderItemProperty>& itemProperties) {
    if (HRESULT hr = cloudfilter::Failure(cftest::ManagerCall::SetItemProperties))
        return hr;
    cloudfilter::Item it;
    if (DWORD e = cloudfilter::ItemOfPath(item.Path(), it))
        return FromWin32(e);
    // Held over the read and the write, so another change made under the same lock cannot fall
    // between them and be overwritten.
    std::lock_guard guard(cloudfilter::StateLock());
    cloudfilter::ItemRecord current = cloudfilter::ReadItem(it);
    // Replaces the custom states alone; the rest of the record goes back as it was read.
    current.state.properties = itemProperties;
    DWORD e = cloudfilter::WriteItem(it, current);
    return e ? FromWin32(e) : S_OK;
}

} // namespace Windows::Storage::Provider

HRESULT CfGetSyncRootInfoByPath(LPCWSTR FilePath, CF_SYNC_ROOT_INFO_CLASS InfoClass, PVOID InfoBuffer,
                                DWORD InfoBufferLength, DWORD* ReturnedLength) {
    if (!FilePath || (!InfoBuffer && InfoBufferLength))
        return E_INVALIDARG;
    if (InfoClass != CF_SYNC_ROOT_INFO_STANDARD)
        return E_INVALIDARG;
    cloudfilter::Item item;
    if (DWORD e = cloudfilter::ItemOfPath(FilePath, item))
        return FromWin32(e);
    auto root = cloudfilter::FindSyncRoot(item.posix, true);
    if (!root)
        return FromWin32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
    const auto& i = root->info;
    // The identity is a variable tail, so the size counts from its offset and not from the size of
    // the struct: a 5-byte context needs that offset plus 5.
    const DWORD needed =
        static_cast<DWORD>(offsetof(CF_SYNC_ROOT_STANDARD_INFO, SyncRootIdentity) + i.Context.size());
    // Set before the length is checked, so a caller can pass a null buffer of length 0, get
    // ERROR_INSUFFICIENT_BUFFER and allocate what is needed.
    if (ReturnedLength)
        *ReturnedLength = needed;
    if (InfoBufferLength < needed)
        return FromWin32(ERROR_INSUFFICIENT_BUFFER);
    auto* out = static_cast<CF_SYNC_ROOT_STANDARD_INFO*>(InfoBuffer);
    // Clears just the needed bytes, since the caller's buffer may be no longer than that. If
    // StatPath returns false, the file id stays 0.
    std::memset(out, 0, needed);
    win32::FileStat st;
    if (win32::StatPath(root->posix, true, st))
        out->SyncRootFileId.QuadPart = static_cast<LONGLONG>(st.ino);
    out->HydrationPolicy.Primary = static_cast<USHORT>(i.HydrationPolicy);
    out->HydrationPolicy.Modifier = static_cast<USHORT>(i.HydrationPolicyModifier);
    out->PopulationPolicy.Primary = static_cast<USHORT>(i.PopulationPolicy);
    out->InSyncPolicy = static_cast<DWORD>(i.InSyncPolicy);
    out->HardLinkPolicy = static_cast<DWORD>(i.HardlinkPolicy);
    // Name and version are cut to their maximum lengths before copying, so that with the
    // terminator at most one WCHAR more than the maximum is written and the fields after them stay
    // intact.
    const std::wstring provider =
        cloudfilter::ProviderNameOfId(root->id).substr(0, CF_MAX_PROVIDER_NAME_LENGTH);
    const std::wstring version = i.Version.substr(0, CF_MAX_PROVIDER_VERSION_LENGTH);
    std::memcpy(out->ProviderName, provider.c_str(), (provider.size() + 1) * sizeof(WCHAR));
    std::memcpy(out->ProviderVersion, version.c_str(), (version.size() + 1) * sizeof(WCHAR));
    out->SyncRootIdentityLength = static_cast<DWORD>(i.Context.size());
    if (!i.Context.empty())
        std::memcpy(out->SyncRootIdentity, i.Context.data(), i.Context.size());
    return S_OK;
}

namespace cftest {

void KeepSyncRootsOnUnregister(bool on) {
    cloudfilter::g_keepOnUnregister = on;
}

void LeaveSyncRootMarks(bool on) {
    cloudfilter::g_leaveMarks = on;
}

void FailManagerCall(ManagerCall call, HRESULT hr) {
    auto& h = cloudfilter::TheHooks();
    std::lock_guard guard(h.lock);
    if (hr == S_OK)
        h.failures.erase(call);
    else
        h.failures[call] = hr;
}

// An error in finding the item gives an empty list, so a caller cannot tell a missing item from
// one without states.
std::vector<StorageProviderItemProperty> ItemProperties(const std::wstring& path) {
    cloudfilter::Item item;
    if (cloudfilter::ItemOfPath(path, item))
        return {};
    return cloudfilter::ReadItem(item).state.properties;
}

} // namespace cftest
