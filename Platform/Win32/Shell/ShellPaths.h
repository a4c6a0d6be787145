// The path tests and folder marks of the shell's light-weight utility library that the
// system calls: URL and UNC forms, a name's extension, and the system-folder mark Explorer reads to show a
// folder's own icon and tip (the read-only or system attribute of the folder).
#pragma once

#include "WinTypes.h"

// TRUE for "scheme:..." with a scheme of two or more letters, digits, "+", "-" or ".".
BOOL PathIsURLW(LPCWSTR pszPath);
// TRUE for "\\server..." and "\\?\UNC\...", FALSE for other extended paths ("\\?\C:\").
BOOL PathIsUNCW(LPCWSTR pszPath);
// The extension of the path's last part ("\\" and "/" end a part): its last "." and what
// follows, or the end of the text when that part has none; an extension holds no space.
LPWSTR PathFindExtensionW(LPCWSTR pszPath);
// TRUE for an existing folder that holds no entry; FALSE for a folder with entries, a
// file, or a path that cannot be read.
BOOL PathIsDirectoryEmptyW(LPCWSTR pszPath);
// TRUE when the folder carries the read-only or the system attribute; with no path the
// attributes given decide.
BOOL PathIsSystemFolderW(LPCWSTR pszPath, DWORD dwAttrb);
// Gives the folder the read-only attribute (the mark); FALSE with the last error.
BOOL PathMakeSystemFolderW(LPCWSTR pszPath);
// Takes the read-only and system attributes off the folder; FALSE with the last error.
BOOL PathUnmakeSystemFolderW(LPCWSTR pszPath);
// Puts the path in quotes when it holds a space, in place; the buffer holds MAX_PATH
// characters. TRUE when it was quoted; FALSE for a path without a space, one already
// quoted, or one that would not fit quoted.
BOOL PathQuoteSpacesW(LPWSTR lpsz);
