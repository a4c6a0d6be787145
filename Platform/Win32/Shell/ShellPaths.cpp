#include "ShellPaths.h"

#include "Files.h"
#include "FolderNames.h"
#include "PathMap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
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
    // One resolution of the path answers: a file, or a link to one, fails the open of a
    // folder below, as a missing path fails the resolution.
    if (win32::KnownMissing(pszPath) != 0)
        return FALSE;
    // The folder's first entry other than "." and ".." answers: a search would list and
    // sort the whole folder to hand out its first entry, at a cost that grows with the
    // folder (callers ask this of folders holding thousands of entries, once per entry).
    win32::ResolvedPath folder;
    if (win32::ResolveWindowsPath(pszPath, folder) != 0 || folder.state != win32::PathState::Exists)
        return FALSE;
    // A folder whose listing is kept answers from it once its watch is read: a large one
    // costs the file system more to open and read its first entries than the look-up.
    switch (win32::KnownAnyName(folder.posix)) {
    case win32::NameLookup::Found:
        return FALSE;
    case win32::NameLookup::Absent:
        return TRUE;
    case win32::NameLookup::Unknown:
        break;
    }
    const int dir = open(folder.posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return FALSE;
    // The entries are read a few at a time: the C library's reader asks for a buffer of
    // some thousand entries at once, and the file system sorts that many for each read of a
    // large folder, though the first entry answers.
    alignas(8) char entries[1024];
    BOOL empty = TRUE;
    for (;;) {
        const long got = syscall(SYS_getdents64, dir, entries, sizeof(entries));
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                empty = FALSE;
                break;
            }
            at += entry->d_reclen;
        }
        if (!empty)
            break;
    }
    close(dir);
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
