// The Windows C-runtime, lstr and Char text functions the system uses, with Windows
// semantics and never the process locale. Case-insensitive calls fold through the one
// case table of Text.h. Names glibc already declares (wcscasecmp, wcsnlen, wcstol, ...)
// are glibc's and are not repeated here.
#pragma once

#include "WinTypes.h"

#include <cstddef>

typedef int errno_t;

// The count that asks the secure copy and format calls to cut the text to the buffer.
#define _TRUNCATE (static_cast<size_t>(-1))
// What those calls answer when they did cut it.
#define STRUNCATE 80
// What a case-insensitive comparison answers for an invalid argument.
#define _NLSCMPERROR 2147483647

// Ordinal after case folding. The result's sign is the C runtime's: ASCII letters fold
// to lower case (so '_' sorts before letters, as on Windows), other characters through
// the upper-case table. A null argument answers _NLSCMPERROR with errno EINVAL.
int _wcsicmp(const wchar_t* string1, const wchar_t* string2);
int _wcsnicmp(const wchar_t* string1, const wchar_t* string2, size_t count);
// Narrow text is UTF-8 (or another ANSI page): only ASCII letters fold.
int _stricmp(const char* string1, const char* string2);
int _strnicmp(const char* string1, const char* string2, size_t count);

// The lstr and shell comparisons are ordinal here (Windows compares linguistically;
// the system uses them for equality and stable ordering only). Null sorts first.
int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
int StrCmpIW(PCWSTR psz1, PCWSTR psz2);
int StrCmpNIW(PCWSTR psz1, PCWSTR psz2, int nChar);
// The first case-insensitive occurrence; null when absent or the needle is empty.
PWSTR StrStrIW(PCWSTR pszFirst, PCWSTR pszSrch);

int lstrlenW(LPCWSTR lpString);
LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
// Copies at most iMaxLength - 1 characters and always terminates.
LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
LPSTR lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);

// The secure copies: 0, EINVAL (null or unterminated arguments) or ERANGE (the text does
// not fit; the destination is then emptied), or STRUNCATE when _TRUNCATE cut the text.
// Where Windows would call its invalid-parameter handler, a note goes to the debugger.
errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src);
errno_t wcsncpy_s(wchar_t* dest, size_t destSize, const wchar_t* src, size_t count);
errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src);
errno_t strcpy_s(char* dest, size_t destSize, const char* src);
errno_t strncpy_s(char* dest, size_t destSize, const char* src, size_t count);
errno_t strcat_s(char* dest, size_t destSize, const char* src);

template <size_t N> errno_t wcscpy_s(wchar_t (&dest)[N], const wchar_t* src) {
    return wcscpy_s(dest, N, src);
}
template <size_t N> errno_t wcsncpy_s(wchar_t (&dest)[N], const wchar_t* src, size_t count) {
    return wcsncpy_s(dest, N, src, count);
}
template <size_t N> errno_t wcscat_s(wchar_t (&dest)[N], const wchar_t* src) {
    return wcscat_s(dest, N, src);
}
template <size_t N> errno_t strcpy_s(char (&dest)[N], const char* src) {
    return strcpy_s(dest, N, src);
}
template <size_t N> errno_t strncpy_s(char (&dest)[N], const char* src, size_t count) {
    return strncpy_s(dest, N, src, count);
}
template <size_t N> errno_t strcat_s(char (&dest)[N], const char* src) {
    return strcat_s(dest, N, src);
}

// Case changes in place through the one table (narrow: ASCII letters only).
errno_t _wcsupr_s(wchar_t* str, size_t numberOfElements);
errno_t _wcslwr_s(wchar_t* str, size_t numberOfElements);
template <size_t N> errno_t _wcsupr_s(wchar_t (&str)[N]) {
    return _wcsupr_s(str, N);
}
template <size_t N> errno_t _wcslwr_s(wchar_t (&str)[N]) {
    return _wcslwr_s(str, N);
}
wchar_t* _wcsupr(wchar_t* str);
wchar_t* _wcslwr(wchar_t* str);
char* _strupr(char* str);
char* _strlwr(char* str);

// A pointer whose high word is zero carries one character and gets one back.
LPWSTR CharUpperW(LPWSTR lpsz);
LPWSTR CharLowerW(LPWSTR lpsz);
DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
BOOL IsCharAlphaNumericW(WCHAR ch);

// Leading white space, an optional sign, decimal digits; what follows is ignored.
// Overflow saturates at the type's limits with errno ERANGE, as the C runtime does;
// LONG is 32 bits as on Windows.
int _wtoi(const wchar_t* str);
LONG _wtol(const wchar_t* str);
long long _wtoi64(const wchar_t* str);
long long _atoi64(const char* str);
// Always with '.' as the decimal point.
double _wtof(const wchar_t* str);

// Radix 2 to 36; negative values get a '-' only in radix 10 (elsewhere they are the
// unsigned value of the same width). EINVAL for a bad argument, ERANGE when the digits
// do not fit (the buffer is then emptied).
errno_t _itow_s(int value, wchar_t* buffer, size_t size, int radix);
errno_t _i64tow_s(long long value, wchar_t* buffer, size_t size, int radix);
errno_t _ui64tow_s(unsigned long long value, wchar_t* buffer, size_t size, int radix);
errno_t _ultow_s(ULONG value, wchar_t* buffer, size_t size, int radix);
template <size_t N> errno_t _itow_s(int value, wchar_t (&buffer)[N], int radix) {
    return _itow_s(value, buffer, N, radix);
}
template <size_t N> errno_t _i64tow_s(long long value, wchar_t (&buffer)[N], int radix) {
    return _i64tow_s(value, buffer, N, radix);
}
template <size_t N> errno_t _ui64tow_s(unsigned long long value, wchar_t (&buffer)[N], int radix) {
    return _ui64tow_s(value, buffer, N, radix);
}
template <size_t N> errno_t _ultow_s(ULONG value, wchar_t (&buffer)[N], int radix) {
    return _ultow_s(value, buffer, N, radix);
}

// A malloc'ed copy (free() releases it); null for null.
wchar_t* _wcsdup(const wchar_t* str);

namespace win32 {
// White space as the wide C runtime classifies it, from a fixed table.
bool IsSpaceW(wchar_t ch);
} // namespace win32
