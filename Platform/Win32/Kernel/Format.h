// The Windows-style printf formatter. Format strings follow Windows' rules: in a wide
// format %s, %ls and %ws are wide text and %S and %hs narrow text (CP_ACP); in a narrow
// format %s is narrow and %S, %ls, %ws wide. Sizes h, hh, l (32 bits, as on Windows),
// ll, I64, I32, I (pointer size), j, z, t; conversions d i u o x X c C s S f F e E g G a A
// p %; flags - + space # 0; width and precision, with * for either.
//
// Every argument arrives with its type (a variadic template builds one FormatArg per
// argument), so nothing is read blindly: an integer is converted to the width and
// signedness the format names (what the 32-bit Windows program prints: a DWORD above
// 2^31 under %d prints negative, a 64-bit value under %d its low 32 bits), and a
// mismatch (text for %d, a number for %s, too few arguments, %n) prints "(?)" and sends
// one note per call to the debugger. Numbers never follow the process locale.
#pragma once

#include "Crt.h"
#include "WinError.h"
#include "WinTypes.h"

#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <type_traits>

namespace win32 {

// One argument, type-erased. Text keeps its length when the argument knows it
// (std::wstring, arrays); otherwise it is read up to its terminator, and never past
// the precision.
struct FormatArg {
    enum class Kind : uint8_t { Signed, Unsigned, Double, WideText, NarrowText, Pointer, Null };
    static constexpr size_t kTerminated = static_cast<size_t>(-1);

    Kind kind = Kind::Null;
    uint8_t bytes = 0; // width of an integer argument
    union {
        long long i;
        unsigned long long u;
        double d;
        const wchar_t* ws;
        const char* ns;
        const void* p;
    };
    size_t length = kTerminated;

    constexpr FormatArg() : u(0) {}
};

template <class T>
concept WideStringObject = requires(const T& t) {
    { t.GetString() } -> std::convertible_to<const wchar_t*>;
};
template <class T>
concept NarrowStringObject = requires(const T& t) {
    { t.GetString() } -> std::convertible_to<const char*>;
};

namespace detail {

template <class T> inline constexpr bool kAlwaysFalse = false;

inline size_t BoundedLength(const wchar_t* s, size_t max) {
    return wcsnlen(s, max);
}
inline size_t BoundedLength(const char* s, size_t max) {
    return strnlen(s, max);
}

inline FormatArg IntegerArg(bool isSigned, size_t bytes, unsigned long long bits) {
    FormatArg a;
    a.kind = isSigned ? FormatArg::Kind::Signed : FormatArg::Kind::Unsigned;
    a.bytes = static_cast<uint8_t>(bytes);
    a.u = bits;
    return a;
}

inline FormatArg WideArg(const wchar_t* s, size_t length = FormatArg::kTerminated) {
    FormatArg a;
    a.kind = FormatArg::Kind::WideText;
    a.ws = s;
    a.length = length;
    return a;
}

inline FormatArg NarrowArg(const char* s, size_t length = FormatArg::kTerminated) {
    FormatArg a;
    a.kind = FormatArg::Kind::NarrowText;
    a.ns = s;
    a.length = length;
    return a;
}

} // namespace detail

template <class T> FormatArg MakeFormatArg(const T& value) {
    using D = std::remove_cv_t<T>;
    if constexpr (std::is_array_v<D>) {
        using E = std::remove_cv_t<std::remove_extent_t<D>>;
        constexpr size_t n = std::extent_v<D>;
        if constexpr (std::is_same_v<E, wchar_t>)
            return detail::WideArg(value, detail::BoundedLength(value, n));
        else if constexpr (std::is_same_v<E, char>)
            return detail::NarrowArg(value, detail::BoundedLength(value, n));
        else
            return MakeFormatArg(static_cast<const E*>(value));
    } else if constexpr (std::is_same_v<D, bool>) {
        return detail::IntegerArg(true, sizeof(int), value ? 1u : 0u);
    } else if constexpr (std::is_same_v<D, wchar_t> || std::is_same_v<D, char16_t> ||
                         std::is_same_v<D, char32_t>) {
        // A character under %c; under %d its code point.
        return detail::IntegerArg(false, sizeof(D), static_cast<uint32_t>(value));
    } else if constexpr (std::is_enum_v<D>) {
        return MakeFormatArg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_integral_v<D>) {
        // Signed values are kept sign-extended, so that any format width can cut them.
        if constexpr (std::is_signed_v<D>)
            return detail::IntegerArg(true, sizeof(D),
                                      static_cast<unsigned long long>(static_cast<long long>(value)));
        else
            return detail::IntegerArg(false, sizeof(D), static_cast<unsigned long long>(value));
    } else if constexpr (std::is_floating_point_v<D>) {
        FormatArg a;
        a.kind = FormatArg::Kind::Double;
        a.d = static_cast<double>(value);
        return a;
    } else if constexpr (std::is_null_pointer_v<D>) {
        return FormatArg();
    } else if constexpr (std::is_pointer_v<D>) {
        using P = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_same_v<P, wchar_t>) {
            return detail::WideArg(value);
        } else if constexpr (std::is_same_v<P, char>) {
            return detail::NarrowArg(value);
        } else {
            FormatArg a;
            a.kind = FormatArg::Kind::Pointer;
            if constexpr (std::is_function_v<P>)
                a.p = reinterpret_cast<const void*>(value);
            else
                a.p = const_cast<const void*>(static_cast<const volatile void*>(value));
            return a;
        }
    } else if constexpr (std::is_same_v<D, std::wstring> || std::is_same_v<D, std::wstring_view>) {
        return detail::WideArg(value.data(), value.size());
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        return detail::NarrowArg(value.data(), value.size());
    } else if constexpr (WideStringObject<D>) {
        return detail::WideArg(value.GetString());
    } else if constexpr (NarrowStringObject<D>) {
        return detail::NarrowArg(value.GetString());
    } else {
        static_assert(detail::kAlwaysFalse<T>, "this type cannot be a format argument");
        return FormatArg();
    }
}

// The engine: one pass over the format, writing into a string, a buffer or nowhere.
std::wstring FormatWV(LPCWSTR format, const FormatArg* args, size_t count);
std::string FormatAV(LPCSTR format, const FormatArg* args, size_t count);
// Appends to `out` (a format or arguments that point into `out` itself are safe).
void AppendFormatWV(std::wstring& out, LPCWSTR format, const FormatArg* args, size_t count);
void AppendFormatAV(std::string& out, LPCSTR format, const FormatArg* args, size_t count);
// The whole result's length, without the terminator (what _vscwprintf answers).
size_t FormatLengthWV(LPCWSTR format, const FormatArg* args, size_t count);
size_t FormatLengthAV(LPCSTR format, const FormatArg* args, size_t count);
// Writes at most `capacity` units of the result (no terminator) and returns the whole
// result's length, so a caller can tell truncation.
size_t FormatIntoWV(wchar_t* buffer, size_t capacity, LPCWSTR format, const FormatArg* args, size_t count);
size_t FormatIntoAV(char* buffer, size_t capacity, LPCSTR format, const FormatArg* args, size_t count);
// Where a C-style front refuses its arguments (Windows' invalid-parameter handler).
void FormatInvalidParameter(const wchar_t* function, int error);

template <class... Args> std::wstring FormatW(LPCWSTR format, const Args&... args) {
    const FormatArg list[] = {FormatArg(), MakeFormatArg(args)...};
    return FormatWV(format, list + 1, sizeof...(Args));
}
template <class... Args> std::string FormatA(LPCSTR format, const Args&... args) {
    const FormatArg list[] = {FormatArg(), MakeFormatArg(args)...};
    return FormatAV(format, list + 1, sizeof...(Args));
}
template <class... Args> void AppendFormatW(std::wstring& out, LPCWSTR format, const Args&... args) {
    const FormatArg list[] = {FormatArg(), MakeFormatArg(args)...};
    AppendFormatWV(out, format, list + 1, sizeof...(Args));
}
template <class... Args> void AppendFormatA(std::string& out, LPCSTR format, const Args&... args) {
    const FormatArg list[] = {FormatArg(), MakeFormatArg(args)...};
    AppendFormatAV(out, format, list + 1, sizeof...(Args));
}
template <class... Args> size_t FormatLengthW(LPCWSTR format, const Args&... args) {
    const FormatArg list[] = {FormatArg(), MakeFormatArg(args)...};
    return FormatLengthWV(format, list + 1, sizeof...(Args));
}
template <class... Args> size_t FormatLengthA(LPCSTR format, const Args&... args) {
    const FormatArg list[] = {FormatArg(), MakeFormatArg(args)...};
    return FormatLengthAV(format, list + 1, sizeof...(Args));
}

namespace detail {

// The secure fronts: the result and its terminator must fit, else the buffer is
// emptied and -1 returned (ERANGE).
template <class Ch>
int PrintS(const wchar_t* name, Ch* buffer, size_t size, const Ch* format, const FormatArg* args,
           size_t count) {
    if (!buffer || size == 0 || !format) {
        if (buffer && size)
            buffer[0] = 0;
        FormatInvalidParameter(name, EINVAL);
        return -1;
    }
    size_t total;
    if constexpr (sizeof(Ch) == 1)
        total = FormatIntoAV(buffer, size - 1, format, args, count);
    else
        total = FormatIntoWV(buffer, size - 1, format, args, count);
    if (total > size - 1) {
        buffer[0] = 0;
        FormatInvalidParameter(name, ERANGE);
        return -1;
    }
    buffer[total] = 0;
    return static_cast<int>(total);
}

// The counted secure fronts: at most `maxCount` units (or as many as fit with
// _TRUNCATE), always terminated; -1 when the text was cut.
template <class Ch>
int PrintNS(const wchar_t* name, Ch* buffer, size_t size, size_t maxCount, const Ch* format,
            const FormatArg* args, size_t count) {
    if (!buffer || size == 0 || !format) {
        if (buffer && size)
            buffer[0] = 0;
        FormatInvalidParameter(name, EINVAL);
        return -1;
    }
    const bool truncate = maxCount == _TRUNCATE;
    const size_t limit = truncate || maxCount >= size ? size - 1 : maxCount;
    size_t total;
    if constexpr (sizeof(Ch) == 1)
        total = FormatIntoAV(buffer, limit, format, args, count);
    else
        total = FormatIntoWV(buffer, limit, format, args, count);
    if (total <= limit) {
        buffer[total] = 0;
        return static_cast<int>(total);
    }
    if (!truncate && maxCount >= size) {
        // Asked for more than the buffer holds: the caller's fault, not a cut.
        buffer[0] = 0;
        FormatInvalidParameter(name, ERANGE);
        return -1;
    }
    buffer[limit] = 0;
    return -1;
}

} // namespace detail

} // namespace win32

// The C-style fronts, each with its documented truncation and result.

#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INSUFFICIENT_BUFFER (static_cast<HRESULT>(0x8007007Au))
#define STRSAFE_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80070057u))

template <class... Args>
int swprintf_s(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, const Args&... args) {
    const win32::FormatArg list[] = {win32::FormatArg(), win32::MakeFormatArg(args)...};
    return win32::detail::PrintS(L"swprintf_s", buffer, sizeOfBuffer, format, list + 1, sizeof...(Args));
}
template <size_t N, class... Args>
int swprintf_s(wchar_t (&buffer)[N], const wchar_t* format, const Args&... args) {
    return swprintf_s(static_cast<wchar_t*>(buffer), N, format, args...);
}

template <class... Args>
int _snwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format,
                 const Args&... args) {
    const win32::FormatArg list[] = {win32::FormatArg(), win32::MakeFormatArg(args)...};
    return win32::detail::PrintNS(L"_snwprintf_s", buffer, sizeOfBuffer, count, format, list + 1,
                                  sizeof...(Args));
}
template <size_t N, class... Args>
int _snwprintf_s(wchar_t (&buffer)[N], size_t count, const wchar_t* format, const Args&... args) {
    return _snwprintf_s(static_cast<wchar_t*>(buffer), N, count, format, args...);
}

// Writes at most `count` units; the terminator only when it fits. The result is the
// length, or -1 when the text was cut; a null buffer with count 0 asks for the length.
template <class... Args>
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, const Args&... args) {
    const win32::FormatArg list[] = {win32::FormatArg(), win32::MakeFormatArg(args)...};
    if (!format || (!buffer && count)) {
        win32::FormatInvalidParameter(L"_snwprintf", EINVAL);
        return -1;
    }
    if (!buffer)
        return static_cast<int>(win32::FormatLengthWV(format, list + 1, sizeof...(Args)));
    const size_t total = win32::FormatIntoWV(buffer, count, format, list + 1, sizeof...(Args));
    if (total < count)
        buffer[total] = 0;
    return total <= count ? static_cast<int>(total) : -1;
}

// The window manager's formatter writes at most 1,024 units with the terminator.
template <class... Args> int wsprintfW(LPWSTR buffer, LPCWSTR format, const Args&... args) {
    const win32::FormatArg list[] = {win32::FormatArg(), win32::MakeFormatArg(args)...};
    if (!buffer || !format)
        return 0;
    const size_t total = win32::FormatIntoWV(buffer, 1023, format, list + 1, sizeof...(Args));
    const size_t n = total < 1023 ? total : 1023;
    buffer[n] = 0;
    return static_cast<int>(n);
}

template <class... Args> int _scwprintf(const wchar_t* format, const Args&... args) {
    if (!format) {
        win32::FormatInvalidParameter(L"_scwprintf", EINVAL);
        return -1;
    }
    return static_cast<int>(win32::FormatLengthW(format, args...));
}

// Always terminated; a cut text answers STRSAFE_E_INSUFFICIENT_BUFFER.
template <class... Args>
HRESULT StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, const Args&... args) {
    if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH || !pszDest)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!pszFormat) {
        pszDest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    const win32::FormatArg list[] = {win32::FormatArg(), win32::MakeFormatArg(args)...};
    const size_t total = win32::FormatIntoWV(pszDest, cchDest - 1, pszFormat, list + 1, sizeof...(Args));
    const size_t n = total < cchDest - 1 ? total : cchDest - 1;
    pszDest[n] = 0;
    return total > cchDest - 1 ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

template <class... Args>
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, const Args&... args) {
    const win32::FormatArg list[] = {win32::FormatArg(), win32::MakeFormatArg(args)...};
    return win32::detail::PrintS(L"sprintf_s", buffer, sizeOfBuffer, format, list + 1, sizeof...(Args));
}
template <size_t N, class... Args> int sprintf_s(char (&buffer)[N], const char* format, const Args&... args) {
    return sprintf_s(static_cast<char*>(buffer), N, format, args...);
}

template <class... Args>
int _snprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, const Args&... args) {
    const win32::FormatArg list[] = {win32::FormatArg(), win32::MakeFormatArg(args)...};
    return win32::detail::PrintNS(L"_snprintf_s", buffer, sizeOfBuffer, count, format, list + 1,
                                  sizeof...(Args));
}
template <size_t N, class... Args>
int _snprintf_s(char (&buffer)[N], size_t count, const char* format, const Args&... args) {
    return _snprintf_s(static_cast<char*>(buffer), N, count, format, args...);
}

template <class... Args> int _scprintf(const char* format, const Args&... args) {
    if (!format) {
        win32::FormatInvalidParameter(L"_scprintf", EINVAL);
        return -1;
    }
    return static_cast<int>(win32::FormatLengthA(format, args...));
}
