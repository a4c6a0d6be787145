// Text helpers of the NAS requests and parsers: percent-encoding, Base64, version
// comparison, UTF-8 conversions into bounded buffers, the integer readers of JSON
// members and texts, the CDATA tag reader, formatters, the raw-header reader and the
// file-size query. All are re-entrant.
#pragma once

#include "Format.h"
#include "WinTypes.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A JSON member as an integer: absent, null, boolean, array or object (and a null name
// or an object that is none) the default; a number cut toward zero; a numeric text read as
// NRXReadDecimal reads it. Out-of-range values are clamped to the width.
int NRXGetJsonInt(const Json::Value& object, const char* name, int nDefault = 0);
int64_t NRXGetJsonInt64(const Json::Value& object, const char* name);
int64_t NRXJsonValueToInt64(const Json::Value& value);

// Leading blanks and a sign, then decimal digits up to the first other character; 0
// without a digit; clamped to the 64-bit range.
int64_t NRXReadDecimal(std::string_view text);
int64_t NRXReadDecimal(std::wstring_view text);

// The value of "<tag><![CDATA[value]]>": 1 with the value and its terminator in `out`
// (at least 2048 bytes), 0 when the marker is missing (or only at the first byte), the
// value empty or 2048 bytes or longer.
int NRXGetXmlTagValue(const char* text, const char* tag, char* out);
#define NRX_XML_TAG_VALUE_MAX 2048

// Percent-encodes "%" and the URL's special characters; letters, digits, "-._", control
// and non-ASCII characters stay as they are (the request sends them as UTF-8).
void NRXUrlEncode(std::wstring& text);

// RFC 4648 with padding, no line breaks, NUL-terminated; `out` holds 4 characters per
// started group of 3 bytes plus the terminator. The number of characters written.
int NRXBase64Encode(const unsigned char* data, size_t length, char* out);

// 1 compared (order 1: the first is older, -1: newer, 0: the same over their common
// parts), 0 when either text is empty or has no dotted parts.
int NRXCompareVersion(LPCWSTR lpFirst, LPCWSTR lpSecond, int* pOrder);
int NRXIsMajorVersionAbove3(LPCWSTR lpVersion);

// 1 converted; 0 for a missing pointer or a result that does not fit the capacity with
// its terminator (the buffer then holds an empty text).
int NRXUtf8ToWide(const char* text, LPWSTR out, int capacity);
// 1 converted into UTF-8 (flag 1) or the ANSI code page (flag 0); 0 for a missing
// pointer, an empty text or a result that does not fit.
int NRXWideToUtf8(LPCWSTR text, char* out, int capacity, int bUtf8);

// Copies a text with its terminator into a fixed field when it fits; else leaves the
// field as it was and answers false.
template <size_t N> bool NRXCopyText(WCHAR (&field)[N], const std::wstring& text) {
    if (text.size() + 1 > N)
        return false;
    text.copy(field, text.size());
    field[text.size()] = 0;
    return true;
}

// A UTF-8 text as wide text when it fits `capacity` characters with the terminator,
// else empty.
std::wstring NRXUtf8ToWideBounded(std::string_view text, size_t capacity);

template <class... Args> std::wstring NRXFormatW(LPCWSTR format, const Args&... args) {
    if (!format)
        return {};
    return win32::FormatW(format, args...);
}
template <class... Args> std::string NRXFormatA(LPCSTR format, const Args&... args) {
    if (!format)
        return {};
    return win32::FormatA(format, args...);
}

// Every match's first brace group (ATL syntax: braces capture), without case, each text
// listed once; 1 when the pattern compiled.
int NRXRegexMatch(LPCWSTR lpPattern, LPCWSTR lpText, std::vector<std::wstring>& matches);
std::wstring NRXReplaceAll(const std::wstring& text, const std::wstring& find,
                           const std::wstring& replacement);
// Commas and blanks removed, then a decimal integer.
int NRXTextToInt(LPCWSTR lpText);
// 0 with the size, 6 for no handle, else the system error.
int NRXGetFileSize(HANDLE hFile, int64_t* pSize);
