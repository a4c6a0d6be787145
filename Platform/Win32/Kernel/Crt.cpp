/*
 * Implements Windows runtime and shell string calls on top of the C library: comparing, copying,
 * changing case, and converting between text and numbers. The public functions are mostly thin
 * wrappers that check for null and pass bounds, a fold or their own name to shared templates, so
 * narrow and wide versions follow one set of rules. Failures in the bounded "_s" family go through
 * one reporter, which logs the function's name, sets errno and supplies the return code. Wide case
 * mapping comes from the win32 text helpers, while wide spaces, alphanumerics and floating-point
 * parsing use one fixed locale object.
 */
#include "Crt.h"

#include "Debug.h"
#include "Text.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <string>

namespace {

// Classification and number parsing answer the same whatever locale the process sets.
locale_t FixedLocale() {
    // Built once, on the first call, and kept for the life of the process, so callers must not
    // free it. The plain "C" locale is the fallback where "C.UTF-8" is not installed.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

// Where the Windows runtime would call its invalid-parameter handler (which ends the
// program by default), the caller's fault is made visible in the debug output instead.
errno_t InvalidParameter(const wchar_t* function, errno_t error) {
    std::wstring note = L"invalid parameter in ";
    note += function;
    note += error == ERANGE ? L": the buffer is too small\n" : L"\n";
    // The note goes out before errno is set, so that nothing the output call does to errno can
    // replace the code the caller is to see.
    OutputDebugStringW(note.c_str());
    errno = error;
    return error;
}

// ASCII folds to lower case without a call, so '_' (0x5F) sorts before letters (from 0x61).
// Characters from 0x80 up go through the upper-case mapping instead. The result is unsigned, which
// makes the order one of code values.
inline uint32_t FoldW(wchar_t ch) {
    const auto c = static_cast<uint32_t>(ch);
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return static_cast<uint32_t>(win32::ToUpper(ch));
}

inline unsigned FoldA(char ch) {
    // Going through unsigned char keeps bytes from 0x80 up above ASCII in the order: 0xE9 counts
    // as 233, not as a negative number where char is signed. Such bytes are not folded.
    const auto c = static_cast<unsigned char>(ch);
    return c >= 'A' && c <= 'Z' ? c + 32u : c;
}

// Compares at most count characters and answers -1, 0 or 1. A count of SIZE_MAX means up to the
// terminator. When one string ends first, its 0 is compared with the other's character, so "ab"
// comes before "abc" and nothing past the shorter end is read.
template <class Ch, class Fold> int CompareFolded(const Ch* a, const Ch* b, size_t count, Fold fold) {
    for (size_t i = 0; i < count; ++i) {
        // Equal characters fold equal: only where the two differ is the fold asked.
        if (a[i] == b[i]) {
            if (a[i] == 0)
                return 0;
            continue;
        }
        const auto fa = fold(a[i]);
        const auto fb = fold(b[i]);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        if (a[i] == 0)
            return 0;
    }
    // The first count characters were equal, or count was 0.
    return 0;
}

// The bounded length, or `max` when no terminator lies within it.
size_t BoundedLength(const wchar_t* s, size_t max) {
    return wcsnlen(s, max);
}
size_t BoundedLength(const char* s, size_t max) {
    return strnlen(s, max);
}

// Copies the whole string or nothing: on failure a usable dest is left as an empty string, never
// as a partial copy.
template <class Ch> errno_t CopyS(const wchar_t* name, Ch* dest, size_t destSize, const Ch* src) {
    if (!dest || destSize == 0)
        return InvalidParameter(name, EINVAL);
    if (!src) {
        dest[0] = 0;
        return InvalidParameter(name, EINVAL);
    }
    // The scan stops at destSize, so a long source is not read further than needed. With destSize
    // 4, "abc" gives 3 and fits with its terminator, while "abcd" gives 4 and fails with ERANGE.
    const size_t n = BoundedLength(src, destSize);
    if (n >= destSize) {
        dest[0] = 0;
        return InvalidParameter(name, ERANGE);
    }
    // memmove rather than memcpy, so source and destination may overlap.
    memmove(dest, src, n * sizeof(Ch));
    dest[n] = 0;
    return 0;
}

template <class Ch>
errno_t CopyNS(const wchar_t* name, Ch* dest, size_t destSize, const Ch* src, size_t count) {
    // Copying nothing into no buffer is valid and is not reported. The order of these checks
    // matters: a count of 0 is also answered before src is looked at, so a null src is accepted
    // with it.
    if (count == 0 && !dest && destSize == 0)
        return 0;
    if (!dest || destSize == 0)
        return InvalidParameter(name, EINVAL);
    if (count == 0) {
        dest[0] = 0;
        return 0;
    }
    if (!src) {
        dest[0] = 0;
        return InvalidParameter(name, EINVAL);
    }
    // Truncation was asked for, so a source that is too long is cut to destSize - 1 characters.
    // STRUNCATE is returned directly, with no debug note and no change to errno.
    if (count == _TRUNCATE) {
        const size_t n = BoundedLength(src, destSize);
        if (n >= destSize) {
            memmove(dest, src, (destSize - 1) * sizeof(Ch));
            dest[destSize - 1] = 0;
            return STRUNCATE;
        }
        memmove(dest, src, n * sizeof(Ch));
        dest[n] = 0;
        return 0;
    }
    // The source needs no terminator within its first count characters. Count 3 of "abcdef" gives
    // n = 3, which fits a buffer of 4 as "abc" but fails with ERANGE in a buffer of 3.
    const size_t n = BoundedLength(src, count);
    if (n >= destSize) {
        dest[0] = 0;
        return InvalidParameter(name, ERANGE);
    }
    memmove(dest, src, n * sizeof(Ch));
    dest[n] = 0;
    return 0;
}

template <class Ch> errno_t CatS(const wchar_t* name, Ch* dest, size_t destSize, const Ch* src) {
    if (!dest || destSize == 0)
        return InvalidParameter(name, EINVAL);
    if (!src) {
        dest[0] = 0;
        return InvalidParameter(name, EINVAL);
    }
    // The existing text must be terminated within destSize. Otherwise there is no end to append
    // at, and the buffer is emptied with EINVAL.
    const size_t have = BoundedLength(dest, destSize);
    if (have == destSize) {
        dest[0] = 0;
        return InvalidParameter(name, EINVAL);
    }
    // Only the remaining room is scanned. With destSize 6 and "abc" in place, "de" makes 5 and
    // fits, while "def" makes 6, leaves no place for the terminator and empties the whole buffer.
    const size_t n = BoundedLength(src, destSize - have);
    if (have + n >= destSize) {
        dest[0] = 0;
        return InvalidParameter(name, ERANGE);
    }
    memmove(dest + have, src, n * sizeof(Ch));
    dest[have + n] = 0;
    return 0;
}

// Narrow text knows only the space and the range from tab to carriage return, so bytes from 0x80
// up are not spaces. Wide text asks the fixed locale.
template <class Ch> bool IsSpace(Ch ch) {
    if constexpr (sizeof(Ch) == 1)
        return ch == ' ' || (ch >= '\t' && ch <= '\r');
    else
        return win32::IsSpaceW(ch);
}

// Reads optional spaces, one sign and decimal digits, and stops at the first other character: "
// -12ab" gives -12, and text without digits gives 0. A value out of range is clamped to min or max
// with errno ERANGE; on success errno is left as it was.
template <class Ch> long long ParseInteger(const Ch* s, long long min, long long max) {
    if (!s) {
        errno = EINVAL;
        return 0;
    }
    while (IsSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    // Accumulates the magnitude, stopping once it passes the limit of the sign.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(-(min + 1)) + 1 : static_cast<unsigned long long>(max);
    unsigned long long value = 0;
    bool overflow = false;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const unsigned digit = static_cast<unsigned>(*s - '0');
        // Tests before multiplying, so value itself cannot wrap. With limit 2147483647 and value
        // 214748364, digit 7 allows up to 214748364 and passes, while digit 8 allows only
        // 214748363 and overflows.
        if (overflow || value > (limit - digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (overflow) {
        errno = ERANGE;
        return negative ? min : max;
    }
    // The magnitude may be 2^63, which has no positive signed form, so 1 is taken off before
    // negating and again after. Zero is handled apart because value - 1 would wrap.
    if (negative)
        return value == 0 ? 0 : -static_cast<long long>(value - 1) - 1;
    return static_cast<long long>(value);
}

errno_t UnsignedToText(const wchar_t* name, unsigned long long value, bool negative, wchar_t* buffer,
                       size_t size, int radix) {
    if (!buffer || size == 0)
        return InvalidParameter(name, EINVAL);
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return InvalidParameter(name, EINVAL);
    }
    // Room for the longest case: 64 binary digits and a sign.
    wchar_t digits[66];
    size_t n = 0;
    // Digits come out lowest first and are reversed into the buffer below: 26 in radix 16 yields
    // 'a', then '1', and is written as "1a". The loop runs at least once, so zero becomes "0".
    do {
        const auto d = static_cast<unsigned>(value % static_cast<unsigned>(radix));
        digits[n++] = static_cast<wchar_t>(d < 10 ? L'0' + d : L'a' + d - 10);
        value /= static_cast<unsigned>(radix);
    } while (value != 0);
    if (negative)
        digits[n++] = L'-';
    if (n + 1 > size) {
        buffer[0] = 0;
        return InvalidParameter(name, ERANGE);
    }
    for (size_t i = 0; i < n; ++i)
        buffer[i] = digits[n - 1 - i];
    buffer[n] = 0;
    return 0;
}

// Only radix 10 shows a minus sign; other radixes print the bit pattern in the caller's own width.
// An int of -1 is "-1" in radix 10 and "ffffffff" in radix 16, which is why the caller passes
// unsignedForm separately.
errno_t SignedToText(const wchar_t* name, long long value, unsigned long long unsignedForm, wchar_t* buffer,
                     size_t size, int radix) {
    // Subtracting from zero in unsigned arithmetic gives the right magnitude even for LLONG_MIN.
    if (radix == 10 && value < 0)
        return UnsignedToText(name, 0ull - static_cast<unsigned long long>(value), true, buffer, size, radix);
    return UnsignedToText(name, unsignedForm, false, buffer, size, radix);
}

// Map is a template argument, so it must be a function of exactly this type; UpperW and LowerW
// below provide that. Text without a terminator within size is emptied and none of it is mapped.
template <wchar_t (*Map)(wchar_t)> errno_t MapInPlaceS(const wchar_t* name, wchar_t* str, size_t size) {
    if (!str || size == 0)
        return InvalidParameter(name, EINVAL);
    const size_t n = BoundedLength(str, size);
    if (n == size) {
        str[0] = 0;
        return InvalidParameter(name, EINVAL);
    }
    for (size_t i = 0; i < n; ++i)
        str[i] = Map(str[i]);
    return 0;
}

wchar_t UpperW(wchar_t ch) {
    return win32::ToUpper(ch);
}
wchar_t LowerW(wchar_t ch) {
    return win32::ToLower(ch);
}

// The one-character form of CharUpperW / CharLowerW.
bool IsCharInPointer(LPWSTR p) {
    // Values below 0x10000 are taken as a character, not an address. Null falls in this range too,
    // so it is not dereferenced.
    return (reinterpret_cast<uintptr_t>(p) >> 16) == 0;
}

} // namespace

int _wcsicmp(const wchar_t* string1, const wchar_t* string2) {
    return _wcsnicmp(string1, string2, SIZE_MAX);
}

int _wcsnicmp(const wchar_t* string1, const wchar_t* string2, size_t count) {
    if (!string1 || !string2) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    return CompareFolded(string1, string2, count, FoldW);
}

int _stricmp(const char* string1, const char* string2) {
    return _strnicmp(string1, string2, SIZE_MAX);
}

int _strnicmp(const char* string1, const char* string2, size_t count) {
    if (!string1 || !string2) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    return CompareFolded(string1, string2, count, FoldA);
}

int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
    // Null is ordered before any string and equals another null; errno is not touched, unlike in
    // _wcsnicmp.
    if (!lpString1 || !lpString2)
        return lpString1 == lpString2 ? 0 : (lpString1 ? 1 : -1);
    const auto identity = [](wchar_t ch) { return static_cast<uint32_t>(ch); };
    return CompareFolded(lpString1, lpString2, SIZE_MAX, identity);
}

int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2)
        return lpString1 == lpString2 ? 0 : (lpString1 ? 1 : -1);
    return CompareFolded(lpString1, lpString2, SIZE_MAX, FoldW);
}

int StrCmpIW(PCWSTR psz1, PCWSTR psz2) {
    return lstrcmpiW(psz1, psz2);
}

int StrCmpNIW(PCWSTR psz1, PCWSTR psz2, int nChar) {
    if (!psz1 || !psz2)
        return psz1 == psz2 ? 0 : (psz1 ? 1 : -1);
    // A negative count must be caught before the cast, which would turn it into a huge length.
    return nChar <= 0 ? 0 : CompareFolded(psz1, psz2, static_cast<size_t>(nChar), FoldW);
}

PWSTR StrStrIW(PCWSTR pszFirst, PCWSTR pszSrch) {
    if (!pszFirst || !pszSrch || !*pszSrch)
        return nullptr;
    const size_t n = wcslen(pszSrch);
    // Tries each start in turn. A start nearer the end than the length of pszSrch is harmless, as
    // the terminator differs from the character sought and ends the comparison.
    for (PCWSTR p = pszFirst; *p; ++p) {
        if (CompareFolded(p, pszSrch, n, FoldW) == 0)
            return const_cast<PWSTR>(p);
    }
    return nullptr;
}

int lstrlenW(LPCWSTR lpString) {
    return lpString ? static_cast<int>(wcslen(lpString)) : 0;
}

LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2)
        return nullptr;
    memmove(lpString1, lpString2, (wcslen(lpString2) + 1) * sizeof(wchar_t));
    return lpString1;
}

LPSTR lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
    if (!lpString1)
        return nullptr;
    if (iMaxLength <= 0)
        return lpString1;
    // iMaxLength counts the terminator, so 4 copies at most 3 characters. A null source gives an
    // empty string, and a length of 0 or less leaves the buffer untouched.
    const size_t n = lpString2 ? strnlen(lpString2, static_cast<size_t>(iMaxLength - 1)) : 0;
    if (n)
        memmove(lpString1, lpString2, n);
    lpString1[n] = 0;
    return lpString1;
}

LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    if (!lpString1)
        return nullptr;
    if (iMaxLength <= 0)
        return lpString1;
    const size_t n = lpString2 ? BoundedLength(lpString2, static_cast<size_t>(iMaxLength - 1)) : 0;
    if (n)
        memmove(lpString1, lpString2, n * sizeof(wchar_t));
    lpString1[n] = 0;
    return lpString1;
}

LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2)
        return nullptr;
    // No size is checked: the caller must provide room for both strings and one terminator.
    lstrcpyW(lpString1 + wcslen(lpString1), lpString2);
    return lpString1;
}

errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
    return CopyS(L"wcscpy_s", dest, destSize, src);
}
errno_t wcsncpy_s(wchar_t* dest, size_t destSize, const wchar_t* src, size_t count) {
    return CopyNS(L"wcsncpy_s", dest, destSize, src, count);
}
errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
    return CatS(L"wcscat_s", dest, destSize, src);
}
errno_t strcpy_s(char* dest, size_t destSize, const char* src) {
    return CopyS(L"strcpy_s", dest, destSize, src);
}
errno_t strncpy_s(char* dest, size_t destSize, const char* src, size_t count) {
    return CopyNS(L"strncpy_s", dest, destSize, src, count);
}
errno_t strcat_s(char* dest, size_t destSize, const char* src) {
    return CatS(L"strcat_s", dest, destSize, src);
}

errno_t _wcsupr_s(wchar_t* str, size_t numberOfElements) {
    return MapInPlaceS<UpperW>(L"_wcsupr_s", str, numberOfElements);
}
errno_t _wcslwr_s(wchar_t* str, size_t numberOfElements) {
    return MapInPlaceS<LowerW>(L"_wcslwr_s", str, numberOfElements);
}

wchar_t* _wcsupr(wchar_t* str) {
    for (wchar_t* p = str; p && *p; ++p)
        *p = win32::ToUpper(*p);
    return str;
}

wchar_t* _wcslwr(wchar_t* str) {
    for (wchar_t* p = str; p && *p; ++p)
        *p = win32::ToLower(*p);
    return str;
}

char* _strupr(char* str) {
    for (char* p = str; p && *p; ++p) {
        // ASCII letters only, so the bytes of multibyte characters stay as they are.
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 32);
    }
    return str;
}

char* _strlwr(char* str) {
    for (char* p = str; p && *p; ++p) {
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p + 32);
    }
    return str;
}

LPWSTR CharUpperW(LPWSTR lpsz) {
    if (IsCharInPointer(lpsz)) {
        const auto ch = static_cast<wchar_t>(reinterpret_cast<uintptr_t>(lpsz) & 0xFFFF);
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(win32::ToUpper(ch)) & 0xFFFF);
    }
    return _wcsupr(lpsz);
}

LPWSTR CharLowerW(LPWSTR lpsz) {
    if (IsCharInPointer(lpsz)) {
        const auto ch = static_cast<wchar_t>(reinterpret_cast<uintptr_t>(lpsz) & 0xFFFF);
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(win32::ToLower(ch)) & 0xFFFF);
    }
    return _wcslwr(lpsz);
}

DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
    if (!lpsz)
        return 0;
    // Goes by length alone: a terminator inside the range does not stop it, and none is needed.
    for (DWORD i = 0; i < cchLength; ++i)
        lpsz[i] = win32::ToUpper(lpsz[i]);
    return cchLength;
}

DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) {
    if (!lpsz)
        return 0;
    for (DWORD i = 0; i < cchLength; ++i)
        lpsz[i] = win32::ToLower(lpsz[i]);
    return cchLength;
}

BOOL IsCharAlphaNumericW(WCHAR ch) {
    return iswalnum_l(static_cast<wint_t>(ch), FixedLocale()) ? TRUE : FALSE;
}

int _wtoi(const wchar_t* str) {
    return static_cast<int>(ParseInteger(str, INT_MIN, INT_MAX));
}

LONG _wtol(const wchar_t* str) {
    // The 32-bit bounds hold even where the platform's own long is wider.
    return static_cast<LONG>(ParseInteger(str, INT32_MIN, INT32_MAX));
}

long long _wtoi64(const wchar_t* str) {
    return ParseInteger(str, LLONG_MIN, LLONG_MAX);
}

long long _atoi64(const char* str) {
    return ParseInteger(str, LLONG_MIN, LLONG_MAX);
}

double _wtof(const wchar_t* str) {
    if (!str) {
        errno = EINVAL;
        return 0;
    }
    // The fixed locale keeps '.' as the decimal point whatever locale the process has set.
    return wcstod_l(str, nullptr, FixedLocale());
}

errno_t _itow_s(int value, wchar_t* buffer, size_t size, int radix) {
    return SignedToText(L"_itow_s", value, static_cast<unsigned int>(value), buffer, size, radix);
}

errno_t _i64tow_s(long long value, wchar_t* buffer, size_t size, int radix) {
    return SignedToText(L"_i64tow_s", value, static_cast<unsigned long long>(value), buffer, size, radix);
}

errno_t _ui64tow_s(unsigned long long value, wchar_t* buffer, size_t size, int radix) {
    return UnsignedToText(L"_ui64tow_s", value, false, buffer, size, radix);
}

errno_t _ultow_s(ULONG value, wchar_t* buffer, size_t size, int radix) {
    return UnsignedToText(L"_ultow_s", value, false, buffer, size, radix);
}

wchar_t* _wcsdup(const wchar_t* str) {
    // The copy is allocated with malloc, and the caller releases it with free.
    return str ? wcsdup(str) : nullptr;
}

namespace win32 {
bool IsSpaceW(wchar_t ch) {
    return iswspace_l(static_cast<wint_t>(ch), FixedLocale()) != 0;
}
} // namespace win32
