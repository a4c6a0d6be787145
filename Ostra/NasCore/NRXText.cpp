/*
 * Turns loosely typed reply text into clamped numbers and bounded strings, and encodes text for
 * requests. The integer readers share one path: NRXGetJsonInt picks the member,
 * NRXJsonValueToInt64 converts it by JSON type, ReadDecimal parses a string value, and ClampToInt
 * narrows the result. Version comparison splits both texts with VersionParts and weighs the pieces
 * with PartValue. No function keeps state between calls. Bad input mostly comes back as 0, a
 * default or an empty text; in NRXGetFileSize, by contrast, 0 means success.
 */
#include "NRXText.h"

#include "Files.h"
#include "LastError.h"
#include "Text.h"
#include "VTextConvert.h"
#include "WinError.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

namespace {

// One body serves narrow and wide text. The blanks are listed by hand, so the locale has no
// effect, and the view's length ends the loop, so the text needs no terminator. "  -12ab" gives
// -12 and "abc" gives 0.
template <class Ch> int64_t ReadDecimal(std::basic_string_view<Ch> text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, whose range holds the 64-bit minimum.
    int64_t value = 0;
    bool clamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (clamped)
            continue;
        // Tests before multiplying, because signed overflow is undefined. With value
        // -922337203685477580, the digit 8 gives a limit of -922337203685477580 and is taken,
        // reaching the 64-bit minimum; the digit 9 gives a limit of -922337203685477579 and
        // clamps.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
            clamped = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (clamped)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (negative)
        return value;
    // The text 9223372036854775808 accumulates to exactly the minimum without clamping, and
    // negating that would overflow, so it becomes the maximum.
    return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
}

// Saturates instead of cutting off high bits: 4294967297 becomes 2147483647, where a plain cast
// would give 1.
int ClampToInt(int64_t v) {
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

int64_t NRXReadDecimal(std::string_view text) {
    return ReadDecimal(text);
}

int64_t NRXReadDecimal(std::wstring_view text) {
    return ReadDecimal(text);
}

int64_t NRXJsonValueToInt64(const Json::Value& value) {
    switch (value.type()) {
    case Json::intValue:
        return value.asInt64();
    case Json::uintValue: {
        const Json::UInt64 u = value.asUInt64();
        return u > static_cast<Json::UInt64>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(u);
    }
    case Json::realValue: {
        const double d = value.asDouble();
        if (std::isnan(d))
            return 0;
        // The literal rounds to 2 to the 63rd as a double, so the test must include equality.
        // Casting a double outside the 64-bit range is undefined, hence both limits and the NaN
        // test come before the cast.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        // The begin and end pointers give the string's real length, so a NUL inside the value does
        // not end the view early.
        if (!value.getString(&begin, &end) || !begin)
            return 0;
        return ReadDecimal(std::string_view(begin, static_cast<size_t>(end - begin)));
    }
    default:
        return 0;
    }
}

int NRXGetJsonInt(const Json::Value& object, const char* name, int nDefault) {
    // The lookup below is meant for objects, so an array or a plain value is turned away here and
    // gets the default.
    if (!name || !object.isObject())
        return nDefault;
    const Json::Value* member = object.find(name, name + strlen(name));
    if (!member)
        return nDefault;
    switch (member->type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::stringValue:
        // The default stands in for a missing or unsuitable member, not for unreadable text: a
        // member "abc" gives 0 even when nDefault is -1.
        return ClampToInt(NRXJsonValueToInt64(*member));
    default:
        return nDefault;
    }
}

int64_t NRXGetJsonInt64(const Json::Value& object, const char* name) {
    if (!name || !object.isObject())
        return 0;
    const Json::Value* member = object.find(name, name + strlen(name));
    // There is no default to choose here, so an absent member and a stored 0 look the same to the
    // caller.
    return member ? NRXJsonValueToInt64(*member) : 0;
}

int NRXGetXmlTagValue(const char* text, const char* tag, char* out) {
    if (!text || !tag || !out)
        return 0;
    // The marker is matched exactly and with case: an attribute or a blank between the tag and the
    // CDATA opening means no match.
    const std::string marker = std::string("<") + tag + "><![CDATA[";
    const char* found = strstr(text, marker.c_str());
    // A marker at the very first byte is not taken: a real reply starts with its
    // declaration or root element.
    if (found == text)
        found = strstr(text + 1, marker.c_str());
    if (!found)
        return 0;
    const char* value = found + marker.size();
    const char* stop = strchr(value, ']');
    const size_t length = stop ? static_cast<size_t>(stop - value) : strlen(value);
    // Keeps one byte for the terminator, so the longest value taken is 2047 bytes. On this and the
    // other failures `out` is left untouched, so the caller must check the result before reading
    // it.
    if (length == 0 || length >= NRX_XML_TAG_VALUE_MAX)
        return 0;
    memcpy(out, value, length);
    out[length] = 0;
    return 1;
}

// Works in place and must run once per text, since "%" is itself encoded: "a b" becomes "a%20b",
// and a second run would make it "a%2520b".
void NRXUrlEncode(std::wstring& text) {
    static const wchar_t kSpecial[] = L" !\"#$&'()*+,/:;<=>?@[\\]^`{|}~";
    std::wstring out;
    out.reserve(text.size() * 3);
    for (wchar_t c : text) {
        // Control characters are encoded too: a raw line feed or tab would make the URL
        // unusable, and the NAS decodes the escape to the same character.
        if (c == L'%' || (c < 0x80 && wcschr(kSpecial, c) && c != 0) || c < 0x20 || c == 0x7F) {
            static const wchar_t kHex[] = L"0123456789ABCDEF";
            out.push_back(L'%');
            out.push_back(kHex[(c >> 4) & 0xF]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    text.swap(out);
}

int NRXBase64Encode(const unsigned char* data, size_t length, char* out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!out)
        return 0;
    size_t o = 0;
    // Missing bytes of the last group count as zero and their places are written as "=". The bytes
    // 4D 61 form 0x4D6100, whose 6-bit pieces 19, 22 and 4 give "TWE=". Null data yields an empty
    // text and 0.
    for (size_t i = 0; data && i < length; i += 3) {
        const uint32_t b0 = data[i];
        const uint32_t b1 = i + 1 < length ? data[i + 1] : 0;
        const uint32_t b2 = i + 2 < length ? data[i + 2] : 0;
        const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = kAlphabet[(triple >> 18) & 0x3F];
        out[o++] = kAlphabet[(triple >> 12) & 0x3F];
        out[o++] = i + 1 < length ? kAlphabet[(triple >> 6) & 0x3F] : '=';
        out[o++] = i + 2 < length ? kAlphabet[triple & 0x3F] : '=';
    }
    out[o] = 0;
    return static_cast<int>(o);
}

namespace {

// The dotted parts of a version text, at most four; none when the text has no dot
// between its first and last characters.
std::vector<std::wstring_view> VersionParts(std::wstring_view text) {
    std::vector<std::wstring_view> parts;
    const size_t L = text.size();
    const size_t d1 = text.find(L'.');
    if (d1 == std::wstring_view::npos || d1 == 0 || d1 + 1 >= L)
        return parts;
    parts.push_back(text.substr(0, d1));
    size_t start = d1 + 1;
    const size_t d2 = text.find(L'.', start);
    // An empty second part, or a dot that ends the text, stops the splitting, and the rest stays
    // in one piece: "4.2." gives "4" and "2.", which PartValue reads as 2.
    if (d2 == std::wstring_view::npos || d2 <= start || d2 + 1 >= L) {
        parts.push_back(text.substr(start));
        return parts;
    }
    parts.push_back(text.substr(start, d2 - start));
    start = d2 + 1;
    const size_t d3 = text.find(L'.', start + 1);
    if (d3 == std::wstring_view::npos || d3 + 1 >= L) {
        parts.push_back(text.substr(start));
        return parts;
    }
    parts.push_back(text.substr(start, d3 - start));
    // The fourth part takes the whole remainder, so "1.2.3.4.5" ends in "4.5" and counts as 4.
    parts.push_back(text.substr(d3 + 1));
    return parts;
}

// Digits from the start up to the first other character, as an unsigned 32-bit value.
uint32_t PartValue(std::wstring_view part) {
    uint32_t v = 0;
    for (wchar_t c : part) {
        // Stopping at the first other character lets suffixed parts compare by number: "10b"
        // counts as 10, and a part without a leading digit as 0.
        if (c < L'0' || c > L'9')
            break;
        v = v * 10u + static_cast<uint32_t>(c - L'0');
    }
    return v;
}

} // namespace

// Parts are compared one by one as numbers: joining their digits would order 4.2.10.1
// after 4.3.0.6.
int NRXCompareVersion(LPCWSTR lpFirst, LPCWSTR lpSecond, int* pOrder) {
    if (!lpFirst || !lpSecond || !lpFirst[0] || !lpSecond[0])
        return 0;
    const auto a = VersionParts(lpFirst);
    const auto b = VersionParts(lpSecond);
    if (a.empty() || b.empty())
        return 0;
    int order = 0;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n && order == 0; ++i) {
        const uint32_t x = PartValue(a[i]);
        const uint32_t y = PartValue(b[i]);
        if (x < y)
            order = 1;
        else if (x > y)
            order = -1;
    }
    if (pOrder)
        *pOrder = order;
    return 1;
}

int NRXIsMajorVersionAbove3(LPCWSTR lpVersion) {
    if (!lpVersion)
        return 0;
    const std::wstring_view text(lpVersion);
    const size_t dot = text.find(L'.');
    // A version without a dot is not judged: "4" answers 0, while "4.0" answers 1 and "3.9"
    // answers 0.
    if (dot == std::wstring_view::npos || dot == 0)
        return 0;
    return NRXReadDecimal(text.substr(0, dot)) > 3 ? 1 : 0;
}

int NRXUtf8ToWide(const char* text, LPWSTR out, int capacity) {
    return VToWide(text, out, capacity, TRUE);
}

int NRXWideToUtf8(LPCWSTR text, char* out, int capacity, int bUtf8) {
    // An empty text returns before the conversion, so `out` keeps its old content; callers must
    // not read it after a 0.
    if (!text || !out || !text[0])
        return 0;
    return VToNarrow(text, out, capacity, bUtf8 ? TRUE : FALSE);
}

std::wstring NRXUtf8ToWideBounded(std::string_view text, size_t capacity) {
    std::wstring wide = win32::Utf8ToWide(text);
    // A text that is too long is dropped whole, not cut: with capacity 260, 259 characters pass
    // and 260 give an empty result.
    if (wide.size() + 1 > capacity)
        return {};
    return wide;
}

// Appends to `matches` without clearing it, so several patterns can collect into one list, and
// entries already there also block duplicates. The answer 1 says that the pattern compiled, not
// that something matched.
int NRXRegexMatch(LPCWSTR lpPattern, LPCWSTR lpText, std::vector<std::wstring>& matches) {
    if (!lpPattern || !lpText || !lpPattern[0] || !lpText[0])
        return 0;
    // Braces mark the captured group; parentheses only group.
    std::wstring pattern;
    for (const wchar_t* p = lpPattern; *p; ++p) {
        // Must come before the brace and parenthesis tests, so that an escaped brace or
        // parenthesis is copied as a literal. The pattern id={[0-9]+}(a|b) becomes
        // id=([0-9]+)(?:a|b), which leaves the brace group as group 1.
        if (*p == L'\\' && p[1]) {
            pattern.push_back(*p++);
            pattern.push_back(*p);
        } else if (*p == L'{') {
            pattern.push_back(L'(');
        } else if (*p == L'}') {
            pattern.push_back(L')');
        } else if (*p == L'(') {
            pattern += L"(?:";
        } else {
            pattern.push_back(*p);
        }
    }
    std::wregex re;
    try {
        re.assign(pattern, std::regex_constants::ECMAScript | std::regex_constants::icase);
    } catch (const std::regex_error&) {
        return 0;
    }
    // The iterator and its matches point into this string, so it has to be a named local that
    // outlives the loop.
    const std::wstring text(lpText);
    try {
        for (std::wsregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
            // A pattern without braces has no group 1, and an optional group may take no part in a
            // match; both are skipped.
            if (it->size() < 2 || !(*it)[1].matched)
                continue;
            std::wstring value = (*it)[1].str();
            bool listed = false;
            for (const auto& m : matches)
                listed = listed || win32::EqualsNoCase(m, value);
            if (!listed)
                matches.push_back(std::move(value));
        }
    } catch (const std::regex_error&) {
        // A match too complex for the engine ends the search with what was found.
    }
    return 1;
}

std::wstring NRXReplaceAll(const std::wstring& text, const std::wstring& find,
                           const std::wstring& replacement) {
    if (text.empty() || find.empty())
        return text;
    std::wstring out = text;
    size_t pos = 0;
    while ((pos = out.find(find, pos)) != std::wstring::npos) {
        out.replace(pos, find.size(), replacement);
        // Steps past the inserted text, so a replacement that contains `find` is not searched
        // again: replacing "a" with "aa" would otherwise never end.
        pos += replacement.size();
    }
    return out;
}

int NRXTextToInt(LPCWSTR lpText) {
    if (!lpText || !lpText[0])
        return 0;
    std::wstring digits;
    // Separators are dropped wherever they stand, so "1,234 567" gives 1234567 and "-1,000" gives
    // -1000.
    for (const wchar_t* p = lpText; *p; ++p)
        if (*p != L',' && *p != L' ' && *p != L'\t')
            digits.push_back(*p);
    return ClampToInt(NRXReadDecimal(std::wstring_view(digits)));
}

int NRXGetFileSize(HANDLE hFile, int64_t* pSize) {
    // Both values that Win32 uses for "no handle" are caught. On an error *pSize stays unchanged,
    // and a null pSize merely tests whether the size can be read.
    if (!hFile || hFile == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(hFile, &size))
        return static_cast<int>(GetLastError());
    if (pSize)
        *pSize = size.QuadPart;
    return 0;
}
