#include "ShellPaths.h"

#include "Files.h"

#include <cwctype>
#include <cwchar>
#include <string>

BOOL PathIsURLW(LPCWSTR pszPath) {
    if (!pszPath)
        return FALSE;
    size_t n = 0;
    while (pszPath[n] &&
           (iswalnum(pszPath[n]) || pszPath[n] == L'+' || pszPath[n] == L'-' || pszPath[n] == L'.'))
        ++n;
    // One letter before the colon is a drive, not a scheme.
    return n >= 2 && iswalpha(pszPath[0]) && pszPath[n] == L':';
}

BOOL PathIsUNCW(LPCWSTR pszPath) {
    if (!pszPath || pszPath[0] != L'\\' || pszPath[1] != L'\\')
        return FALSE;
    if (pszPath[2] == L'?' && pszPath[3] == L'\\')
        return (pszPath[4] == L'U' || pszPath[4] == L'u') && (pszPath[5] == L'N' || pszPath[5] == L'n') &&
               (pszPath[6] == L'C' || pszPath[6] == L'c') && pszPath[7] == L'\\';
    return TRUE;
}

LPWSTR PathFindExtensionW(LPCWSTR pszPath) {
    if (!pszPath)
        return nullptr;
    const wchar_t* dot = nullptr;
    const wchar_t* p = pszPath;
    for (; *p; ++p) {
        if (*p == L'\\' || *p == L'/' || *p == L' ')
            dot = nullptr;
        else if (*p == L'.')
            dot = p;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

BOOL PathIsDirectoryEmptyW(LPCWSTR pszPath) {
    if (!pszPath || !pszPath[0])
        return FALSE;
    const DWORD attributes = GetFileAttributesW(pszPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FALSE;
    std::wstring pattern = pszPath;
    if (pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? TRUE : FALSE;
    BOOL empty = TRUE;
    do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) {
            empty = FALSE;
            break;
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return empty;
}

BOOL PathIsSystemFolderW(LPCWSTR pszPath, DWORD dwAttrb) {
    DWORD attributes = dwAttrb;
    if (pszPath && pszPath[0]) {
        attributes = GetFileAttributesW(pszPath);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return FALSE;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
}

namespace {

BOOL ChangeFolderAttributes(LPCWSTR path, DWORD set, DWORD clear) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    const DWORD wanted = (attributes & ~clear) | set;
    if (wanted == attributes)
        return TRUE;
    const DWORD settable = wanted & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    return SetFileAttributesW(path, settable ? settable : FILE_ATTRIBUTE_NORMAL);
}

} // namespace

BOOL PathMakeSystemFolderW(LPCWSTR pszPath) {
    if (!pszPath || !pszPath[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ChangeFolderAttributes(pszPath, FILE_ATTRIBUTE_READONLY, 0);
}

BOOL PathUnmakeSystemFolderW(LPCWSTR pszPath) {
    if (!pszPath || !pszPath[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ChangeFolderAttributes(pszPath, 0, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
}

BOOL PathQuoteSpacesW(LPWSTR lpsz) {
    if (!lpsz || !wcschr(lpsz, L' '))
        return FALSE;
    const size_t n = wcslen(lpsz);
    if (lpsz[0] == L'"' || n + 3 > MAX_PATH)
        return FALSE;
    wmemmove(lpsz + 1, lpsz, n);
    lpsz[0] = L'"';
    lpsz[n + 1] = L'"';
    lpsz[n + 2] = 0;
    return TRUE;
}
