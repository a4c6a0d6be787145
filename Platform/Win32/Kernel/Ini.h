// INI files ("profile" files) read and written as Windows does: sections and keys
// compare without case; values are trimmed and lose one pair of enclosing quotes; lines
// the call does not change (comments, order, blank lines) stay as they are. A file that
// starts with FF FE is UTF-16LE, any other is CP_ACP text (UTF-8 by default, a UTF-8 mark
// tolerated); a rewritten file keeps its form and its line ends, a new one is CP_ACP
// with CRLF. A name without a folder lives in the Windows folder, as on Windows.
//
// Windows keeps these files in a cache; here every call reads the file, and a write
// changes it in place under an exclusive lock, so another process sees it at once and
// two writers do not lose each other's keys. In place also keeps the file's own
// attributes (a hidden desktop.ini stays hidden).
#pragma once

#include "WinTypes.h"

// The value's length without the terminator; a long value is cut to nSize - 1
// characters. A null section lists the sections and a null key the section's keys, each
// ending in a NUL, with a final NUL; a long list is cut to nSize - 2 characters followed
// by two NULs. A missing file, section or key gives the default (its trailing blanks
// removed) with ERROR_FILE_NOT_FOUND as the last error.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
// The value's leading digits, with a sign; the default when the key is missing or empty.
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);
// "key=value" lines of the section, each NUL-terminated, with a final NUL.
DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
// Creates the file (not its folder) when needed. A null key deletes the section, a null
// value deletes the key.
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);
// Replaces the section's lines with "key=value\0...\0\0"; a null text deletes the section.
BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
