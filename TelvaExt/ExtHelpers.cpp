#include "ExtHelpers.h"

#include "ExtSettings.h"
#include "ShellFileOperation.h"
#include "TelvaCachePipe.h"
#include "UserResources.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Folders the main program never synchronises.
const wchar_t* const kExcludedNames[] = {L"System Volume Information",
                                         L"RECYCLER",
                                         L"@Recycle",
                                         L"$Recycle.Bin",
                                         L".@__thumb",
                                         L".upload_cache",
                                         L".telva"};
// Files of the system's and of the program's own.
const wchar_t* const kInternalNames[] = {L"desktop.ini", L".telva_sn", L".ostra_last_access", L".ds_store"};

std::mutex g_excludedLock;
std::vector<std::wstring> g_excludedNames; // upper case

std::wstring LastComponent(std::wstring path) {
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

struct TextIndex {
    UINT id;
    int index;
};
const TextIndex kTextIndexes[] = {{101, 1},  {102, 2},  {103, 9},  {104, 11}, {105, 3},  {106, 4},
                                  {107, 5},  {108, 6},  {109, 12}, {110, 8},  {111, 13}, {112, 14},
                                  {113, 19}, {114, 16}, {115, 15}, {116, 17}, {117, 18}, {205, 7}};

} // namespace

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() &&
           win32::EqualsNoCase(std::wstring_view(text).substr(0, prefix.size()), prefix);
}

std::wstring WithoutTrailingSlash(std::wstring path) {
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool IsMonitoredFolderItself(const std::vector<std::wstring>& monitored, const std::wstring& path) {
    const std::wstring bare = WithoutTrailingSlash(path);
    for (const std::wstring& folder : monitored)
        if (win32::EqualsNoCase(bare, WithoutTrailingSlash(folder)))
            return true;
    return false;
}

void InitExcludedNames() {
    std::lock_guard guard(g_excludedLock);
    if (!g_excludedNames.empty())
        return;
    for (const wchar_t* name : kExcludedNames)
        g_excludedNames.push_back(ToUpperCopy(name));
}

bool IsExcludedName(const std::wstring& path) {
    InitExcludedNames();
    const std::wstring name = ToUpperCopy(LastComponent(path));
    std::lock_guard guard(g_excludedLock);
    return std::find(g_excludedNames.begin(), g_excludedNames.end(), name) != g_excludedNames.end();
}

bool IsOutsideOrInExcludedFolder(const std::vector<std::wstring>* monitored, const std::wstring& path,
                                 bool isFile) {
    if (path.empty() || !monitored || monitored->empty())
        return true;
    std::wstring test = path;
    if (!isFile && test.back() != L'\\')
        test += L'\\';
    const std::wstring* container = nullptr;
    for (const auto& folder : *monitored)
        if (StartsWithNoCase(test, folder)) {
            container = &folder;
            break;
        }
    if (!container)
        return true;
    if (isFile) {
        const size_t slash = test.rfind(L'\\');
        test = slash == std::wstring::npos ? std::wstring() : test.substr(0, slash);
    }
    if (test.empty() || test.back() != L'\\')
        test += L'\\';
    if (test.size() <= container->size())
        return false;
    std::vector<std::wstring> parts;
    SplitString(L'\\', test.substr(container->size()), parts);
    for (const auto& part : parts)
        if (!part.empty() && IsExcludedName(part))
            return true;
    return false;
}

bool IsInternalFileName(const std::wstring& path) {
    const std::wstring name = LastComponent(path);
    for (const wchar_t* internal : kInternalNames)
        if (win32::EqualsNoCase(name, internal))
            return true;
    return false;
}

int MapStringIdToTextIndex(UINT id) {
    for (const auto& entry : kTextIndexes)
        if (entry.id == id)
            return entry.index;
    return 0;
}

void LoadMenuText(std::wstring& text, UINT id, CTelvaCachePipe* pipe) {
    text.clear();
    const int index = MapStringIdToTextIndex(id);
    if (pipe && index != 0) {
        TelvaPipeReply reply;
        std::memset(&reply, 0, sizeof(reply));
        if (pipe->Transact(L"", &reply, TELVA_PIPE_MENU_TEXT, index)) {
            reply.szText[2047] = 0;
            text = win32::Utf16ToWide(reply.szText);
        }
    }
    if (text.empty())
        text = LoadResourceString(id, g_hModule);
}

void WriteSelectionListFile(std::wstring& fileName, const std::vector<std::wstring>& eligible,
                            const std::vector<std::wstring>& excluded, int limit, int count) {
    fileName.clear();
    std::wstring base;
    if (!eligible.empty()) {
        const size_t slash = eligible.front().rfind(L'\\');
        if (slash != std::wstring::npos)
            base = eligible.front().substr(0, slash + 1);
    }
    const DWORD attributes = base.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(base.c_str());
    const bool baseUsable =
        !base.empty() && (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY));
    if (!baseUsable && count < 1000)
        return;

    std::wstring content = std::to_wstring(count) + L"\n";
    if (limit == -1 || count < limit) {
        content += base + L"\n";
        for (const auto& item : eligible)
            if (StartsWithNoCase(item, base))
                content += item.substr(base.size()) + L"\t";
        if (!excluded.empty()) {
            content += L"\n";
            for (const auto& item : excluded)
                if (StartsWithNoCase(item, base))
                    content += item.substr(base.size()) + L"\t";
        }
    }
    const std::string bytes = win32::WideToUtf16LE(content);

    wchar_t folder[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"ext", 0, name))
        return;
    // Nothing half-written is handed on: the main program would act on a shorter list.
    HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(name);
        return;
    }
    fileName = name;
}

bool GetLocalAppDataPath(std::wstring& path) {
    path.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    wchar_t buffer[1024 / sizeof(wchar_t) + 1] = {};
    DWORD type = 0, bytes = 1024;
    const bool ok = RegQueryValueExW(key, L"Local AppData", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                     &bytes) == ERROR_SUCCESS &&
                    (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(key);
    if (ok)
        path = buffer;
    return ok && !path.empty();
}

bool HasQuickAccessClass() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{679f85cb-0220-4080-b29b-5540cc05aab6}", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool IsVistaOrLater() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion > 5;
}

void SplitString(wchar_t separator, const std::wstring& text, std::vector<std::wstring>& pieces) {
    pieces.clear();
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::wstring::npos) {
            if (start < text.size())
                pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::wstring ToUpperCopy(const std::wstring& text) {
    return win32::ToUpper(text);
}

std::wstring GetParentPath(const std::wstring& path) {
    std::wstring p = path;
    if (!p.empty() && (p.back() == L'\\' || p.back() == L'/'))
        p.pop_back();
    size_t at = p.rfind(L'\\');
    if (at == std::wstring::npos)
        at = p.rfind(L'/');
    return at == std::wstring::npos ? path : p.substr(0, at);
}

std::wstring LoadResourceString(UINT id, HMODULE module) {
    const wchar_t* text = nullptr;
    const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::wstring(text, n) : std::wstring();
}

bool OpenRegistrySubkeyByIndex(HKEY parent, DWORD& index, HKEY& key, std::wstring& name) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (RegEnumKeyW(parent, index, buffer, MAX_PATH + 1) != ERROR_SUCCESS)
        return false;
    ++index;
    name = buffer;
    return RegOpenKeyExW(parent, buffer, 0, KEY_READ, &key) == ERROR_SUCCESS;
}

bool IsDriveRoot(const std::wstring& path) {
    return path.size() == 3 || (path.size() == 4 && path[3] == L'\\');
}

bool IsNetworkRoot(const std::wstring& path) {
    if (path.size() < 2 || path[0] != L'\\' || path[1] != L'\\')
        return false;
    return std::count(path.begin() + 2, path.end(), L'\\') <= 1;
}

void CopyOrMoveInto(const std::vector<std::wstring>& sources, const std::wstring& target, bool move) {
    std::wstring folder = target;
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    std::wstring from, to;
    for (const std::wstring& source : sources) {
        const size_t slash = source.rfind(L'\\');
        if (slash == std::wstring::npos || slash + 1 == source.size() || win32::EqualsNoCase(source, folder))
            continue;
        from += source;
        from += L'\0';
        to += folder + L"\\" + source.substr(slash + 1);
        to += L'\0';
    }
    if (from.empty())
        return;
    from += L'\0';
    to += L'\0';
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = move ? FO_MOVE : FO_COPY;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    operation.fFlags = move ? FOF_MULTIDESTFILES | FOF_ALLOWUNDO | FOF_NORECURSEREPARSE
                            : FOF_MULTIDESTFILES | FOF_NORECURSEREPARSE;
    SHFileOperationW(&operation);
}
