#include "ExtSettings.h"

#include "ExtHelpers.h"
#include "TelvaPipeProtocol.h"

#include <atomic>
#include <mutex>

std::wstring g_strModulePath;
HMODULE g_hModule = nullptr;
std::wstring g_strIniPath;
std::wstring g_strRegRoot;

namespace {

class Key {
public:
    Key() = default;
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// A REG_SZ value (at most `maxBytes`), or empty.
std::wstring ReadText(HKEY key, const wchar_t* name, DWORD maxBytes) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
        bytes == 0)
        return std::wstring();
    bytes = std::min(bytes, maxBytes);
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
        ERROR_SUCCESS)
        return std::wstring();
    text.resize(wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
    return text;
}

bool StartsAPath(const std::wstring& piece) {
    return (piece.size() >= 3 && iswalpha(piece[0]) && piece[1] == L':' && piece[2] == L'\\') ||
           piece.rfind(L"\\\\", 0) == 0;
}

// The value's entries. Folder names may hold commas, which the list also separates by: a
// piece that starts no path belongs to the entry before it.
std::vector<std::wstring> SplitOverlayList(const std::wstring& text) {
    std::vector<std::wstring> entries;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(L',', start);
        std::wstring piece =
            text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        if (!entries.empty() && !StartsAPath(piece))
            entries.back() += L"," + piece;
        else
            entries.push_back(std::move(piece));
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    std::erase_if(entries, [](const std::wstring& e) { return e.empty(); });
    return entries;
}

struct StampBlock {
    std::mutex lock;
    HANDLE mapping = nullptr;
    const char16_t* view = nullptr;
};

// A plain static (nothing to run at its end): the host loads and frees the library many
// times, and a block made with new each time would stay behind at every unload.
StampBlock& Stamp() {
    static StampBlock block;
    return block;
}

} // namespace

bool GetModuleDirectory(std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(g_hModule, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        path.clear();
        return false;
    }
    path.assign(buffer, n);
    return true;
}

std::wstring ModuleFolder() {
    const size_t slash = g_strModulePath.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : g_strModulePath.substr(0, slash + 1);
}

void LoadRootPathFromIni() {
    g_strRegRoot = TELVA_DEFAULT_REG_ROOT;
    const std::wstring folder = ModuleFolder();
    if (folder.empty()) {
        g_strIniPath.clear();
        return;
    }
    g_strIniPath = folder + L"Config\\Main.ini";
    wchar_t root[MAX_PATH + 1] = {};
    GetPrivateProfileStringW(L"Main", L"RootPath", TELVA_DEFAULT_REG_ROOT, root, MAX_PATH + 1,
                             g_strIniPath.c_str());
    if (root[0])
        g_strRegRoot = root;
}

void InitModuleSettings(HMODULE module) {
    g_strModulePath.clear();
    g_strIniPath.clear();
    g_strRegRoot.clear();
    g_hModule = module;
    GetModuleDirectory(g_strModulePath);
    LoadRootPathFromIni();
}

bool LoadOverlayPathList(TelvaFolderLists& lists, bool reloadNames) {
    if (g_strRegRoot.empty())
        return false;
    Key root;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, g_strRegRoot.c_str(), 0, KEY_ALL_ACCESS, root.Out()) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(root.Get(), TELVA_OVERLAY_LIST_VALUE, nullptr, &type, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes == 0) {
        lists.monitored.clear();
        lists.tagged.clear();
        return false;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(root.Get(), TELVA_OVERLAY_LIST_VALUE, nullptr, &type,
                         reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
        return false;
    text.resize(wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
    std::vector<std::wstring> monitored, tagged;
    for (std::wstring entry : SplitOverlayList(text)) {
        bool isTagged = false;
        const size_t tab = entry.find(L'\t');
        if (tab != std::wstring::npos) {
            isTagged = entry.find(TELVA_SESSION_TAG, tab + 1) != std::wstring::npos;
            entry.resize(tab);
        }
        if (entry.empty() || entry.back() != L'\\')
            entry += L'\\';
        if (isTagged)
            tagged.push_back(entry);
        monitored.push_back(std::move(entry));
    }
    lists.monitored = std::move(monitored);
    lists.tagged = std::move(tagged);
    if (reloadNames)
        LoadFolderPairDisplayNames(lists.pairNames);
    return true;
}

void LoadFolderPairDisplayNames(std::vector<std::pair<std::wstring, std::wstring>>& names) {
    names.clear();
    if (g_strRegRoot.empty())
        return;
    const std::wstring pairsPath = g_strRegRoot + L"\\FolderPairInfo";
    Key pairs;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, pairsPath.c_str(), 0, KEY_READ, pairs.Out()) != ERROR_SUCCESS)
        return;
    DWORD count = 0;
    if (RegQueryInfoKeyW(pairs.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[2048];
        DWORD nameChars = 2048;
        if (RegEnumKeyExW(pairs.Get(), i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            continue;
        Key pair;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, (pairsPath + L"\\" + name).c_str(), 0, KEY_READ, pair.Out()) !=
            ERROR_SUCCESS)
            continue;
        std::wstring folder = ReadText(pair.Get(), L"MonitoredPath", 4096);
        if (folder.empty())
            continue;
        DWORD connection = 0, type = 0, bytes = sizeof(connection);
        std::wstring server;
        if (RegQueryValueExW(pair.Get(), L"ConnectionID", nullptr, &type,
                             reinterpret_cast<BYTE*>(&connection), &bytes) == ERROR_SUCCESS &&
            type == REG_DWORD && connection != 0) {
            Key link;
            const std::wstring linkPath =
                g_strRegRoot + L"\\ConnectionInfo\\" + std::to_wstring(connection) + L"\\LinkInfo";
            if (RegOpenKeyExW(HKEY_CURRENT_USER, linkPath.c_str(), 0, KEY_READ, link.Out()) == ERROR_SUCCESS)
                server = ReadText(link.Get(), L"ServerName", 4096);
        }
        if (folder.back() == L'\\')
            folder.pop_back();
        const size_t slash = folder.rfind(L'\\');
        std::wstring display = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
        if (!server.empty())
            display += L" (" + server + L")";
        // The same folder in two pairs (written in two letter cases, too) is one item.
        bool known = false;
        for (const auto& entry : names)
            known = known || win32::EqualsNoCase(entry.first, folder);
        if (!known)
            names.emplace_back(std::move(folder), std::move(display));
    }
}

bool OpenChangeStampMapping() {
    auto& block = Stamp();
    std::lock_guard guard(block.lock);
    if (block.mapping)
        return block.view != nullptr;
    block.mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, TELVA_STAMP_MAPPING_NAME);
    if (!block.mapping)
        return false;
    block.view = static_cast<const char16_t*>(
        MapViewOfFile(block.mapping, FILE_MAP_READ, 0, 0, TELVA_STAMP_MAPPING_SIZE));
    if (!block.view) {
        CloseHandle(block.mapping);
        block.mapping = nullptr;
        return false;
    }
    return true;
}

void CloseChangeStampMapping() {
    auto& block = Stamp();
    std::lock_guard guard(block.lock);
    if (block.view)
        UnmapViewOfFile(block.view);
    if (block.mapping)
        CloseHandle(block.mapping);
    block.view = nullptr;
    block.mapping = nullptr;
}

bool ReadChangeStamp(int64_t& stamp) {
    if (!OpenChangeStampMapping())
        return false;
    auto& block = Stamp();
    std::lock_guard guard(block.lock);
    if (!block.view)
        return false;
    // The writer overwrites the digits in place without a lock: a torn read only gives a
    // different number, and so one reload too many. 18 digits cannot overflow.
    int64_t value = 0;
    for (int i = 0; i < 18; ++i) {
        const char16_t c = __atomic_load_n(&block.view[i], __ATOMIC_RELAXED);
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
    }
    stamp = value;
    return true;
}

bool ReloadListsOnNewStamp(TelvaFolderLists& lists, bool reloadNames) {
    int64_t stamp = 0;
    if (!ReadChangeStamp(stamp) || stamp == lists.stamp)
        return false;
    lists.stamp = stamp;
    LoadOverlayPathList(lists, reloadNames);
    return true;
}
