#include "NorbPathText.h"

#include "Files.h"
#include "LastError.h"
#include "PathMap.h"
#include "Text.h"
#include "WinError.h"

namespace norb {

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::wstring_view WithoutTrailingSeparator(std::wstring_view path) {
    if (path.size() > 1 && IsSeparator(path.back()))
        path.remove_suffix(1);
    return path;
}

// A path already in the form NormalPath gives: a drive letter, a colon and names each after
// one backslash, none of them empty, "." or "..", none ending in a dot (a name before
// another loses its last dot, the last name its trailing dots and spaces), the last name
// not ending in a space, and no backslash at the end. Every entry of a tree walk is asked
// about in this form, and parsing it only to spell it again as it was costs most of the
// question.
bool IsNormalDrivePath(std::wstring_view path) {
    if (path.size() < 4 || !((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) ||
        path[1] != L':' || path[2] != L'\\')
        return false;
    // One pass over the names: none empty or ending in a dot, no forward slash, the last not
    // ending in a space either. `before` is the character before the one looked at.
    wchar_t before = L'\\';
    for (size_t i = 3; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c == L'/' || (c == L'\\' && (before == L'\\' || before == L'.')))
            return false;
        before = c;
    }
    return before != L'\\' && before != L'.' && before != L' ';
}

} // namespace

std::wstring NormalPath(std::wstring_view path) {
    if (path.empty())
        return {};
    if (IsNormalDrivePath(path))
        return std::wstring(path);
    win32::WindowsPath parsed;
    if (win32::ParseWindowsPath(path, parsed, win32::kParseNoChecks) != 0)
        return {};
    parsed.trailingSeparator = false;
    return parsed.Text(false);
}

bool HasDotComponent(std::wstring_view path) {
    // The \\?\ prefix itself is made of a "?" component, never a dot one.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::wstring_view name = path.substr(start, end - start);
        if (name == L"." || name == L"..")
            return true;
        start = end + 1;
    }
    return false;
}

bool IsWithin(std::wstring_view normalPath, std::wstring_view normalRoot) {
    if (normalRoot.empty())
        return true;
    if (normalPath.size() < normalRoot.size())
        return false;
    // A tree's paths mostly spell its root as the tree does: compared as they are first.
    const std::wstring_view head = normalPath.substr(0, normalRoot.size());
    if (head != normalRoot && !win32::EqualsNoCase(head, normalRoot))
        return false;
    return normalPath.size() == normalRoot.size() || normalRoot.back() == L'\\' ||
           normalPath[normalRoot.size()] == L'\\';
}

DWORD CheckTreePath(LPCWSTR path, const std::wstring& normalRoot, std::wstring& normal) {
    normal.clear();
    if (!path || !path[0])
        return ERROR_INVALID_PARAMETER;
    if (!normalRoot.empty() && HasDotComponent(path))
        return ERROR_INVALID_NAME;
    normal = NormalPath(path);
    if (normal.empty())
        return ERROR_PATH_NOT_FOUND;
    if (!IsWithin(normal, normalRoot))
        return ERROR_PATH_NOT_FOUND;
    return 0;
}

DWORD CheckTreePath(LPCWSTR path, const std::wstring& normalRoot) {
    if (path && path[0]) {
        // A name of a normal path never ends in a dot, so it is never "." or "..".
        const std::wstring_view given(path);
        if (IsNormalDrivePath(given))
            return IsWithin(given, normalRoot) ? 0 : ERROR_PATH_NOT_FOUND;
    }
    std::wstring normal;
    return CheckTreePath(path, normalRoot, normal);
}

std::wstring EntryKey(std::wstring_view normalPath, std::wstring_view normalRoot) {
    std::wstring_view rest = normalPath;
    if (!normalRoot.empty() && IsWithin(normalPath, normalRoot)) {
        rest = normalPath.substr(normalRoot.size());
        while (!rest.empty() && rest.front() == L'\\')
            rest.remove_prefix(1);
    }
    return win32::ToUpper(rest);
}

bool IsContentsPath(std::wstring_view path, std::wstring& folder) {
    if (path.size() < 2 || path.back() != L'*' || !IsSeparator(path[path.size() - 2]))
        return false;
    folder.assign(path.substr(0, path.size() - 2));
    if (folder.size() == 2 && folder[1] == L':')
        folder += L'\\';
    return !folder.empty();
}

std::wstring LeafName(std::wstring_view path) {
    path = WithoutTrailingSeparator(path);
    size_t at = path.size();
    while (at > 0 && !IsSeparator(path[at - 1]))
        --at;
    return std::wstring(path.substr(at));
}

std::wstring ParentPath(std::wstring_view path) {
    path = WithoutTrailingSeparator(path);
    size_t at = path.size();
    while (at > 0 && !IsSeparator(path[at - 1]))
        --at;
    if (at == 0)
        return {};
    return std::wstring(path.substr(0, at - 1));
}

std::wstring_view WithoutWebAddress(std::wstring_view path) {
    const size_t scheme = path.find(L"://");
    if (scheme == std::wstring_view::npos || path.find(L'/') < scheme)
        return path;
    const std::wstring name = win32::ToUpper(std::wstring(path.substr(0, scheme)));
    if (name != L"HTTP" && name != L"HTTPS")
        return path;
    const size_t slash = path.find(L'/', scheme + 3);
    return slash == std::wstring_view::npos ? std::wstring_view(L"/") : path.substr(slash);
}

std::wstring NormalNasPath(std::wstring_view path) {
    path = WithoutWebAddress(path);
    if (path.empty() || path.front() != L'/' || path.find(L'\\') != std::wstring_view::npos)
        return {};
    if (path.size() > 1 && path.back() == L'/')
        path.remove_suffix(1);
    if (path.size() > 1 && path.find(L"//") != std::wstring_view::npos)
        return {};
    return std::wstring(path);
}

DWORD CheckNasTreePath(LPCWSTR path, const std::wstring& nasRoot, std::wstring& normal) {
    normal.clear();
    if (!path || !path[0])
        return ERROR_INVALID_PARAMETER;
    if (HasDotComponent(path))
        return ERROR_INVALID_NAME;
    normal = NormalNasPath(path);
    if (normal.empty())
        return ERROR_INVALID_NAME;
    if (nasRoot == L"/" || normal == nasRoot)
        return 0;
    if (normal.size() <= nasRoot.size() || normal.compare(0, nasRoot.size(), nasRoot) != 0 ||
        normal[nasRoot.size()] != L'/')
        return ERROR_PATH_NOT_FOUND;
    return 0;
}

std::wstring NasRecordPath(const std::wstring& nasId, const std::wstring& normalNasPath) {
    std::wstring path = L"NAS:" + nasId;
    if (normalNasPath != L"/")
        for (const wchar_t c : normalNasPath)
            path += c == L'/' ? L'\\' : c;
    return path;
}

bool SplitNasUrl(const std::wstring& url, std::wstring& folder, std::wstring& nasId, std::wstring& prefix) {
    const size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos)
        return false;
    const std::wstring name = win32::ToUpper(url.substr(0, scheme));
    if (name != L"HTTP" && name != L"HTTPS")
        return false;
    const size_t hostStart = scheme + 3;
    const size_t slash = url.find(L'/', hostStart);
    nasId = url.substr(hostStart, slash == std::wstring::npos ? std::wstring::npos : slash - hostStart);
    if (nasId.empty())
        return false;
    prefix = url.substr(0, slash);
    folder = slash == std::wstring::npos ? L"/" : NormalNasPath(url.substr(slash));
    return !folder.empty();
}

int FreeSpaceAnswer(const std::wstring& normalRoot) {
    const std::wstring root = normalRoot.empty() ? std::wstring(L"C:\\") : normalRoot;
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &free, nullptr, nullptr))
        return static_cast<int>(GetLastError());
    return free.QuadPart == 0 ? ERROR_DISK_FULL : 0;
}

} // namespace norb
