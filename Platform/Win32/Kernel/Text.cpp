/*
 * Converts text between wchar_t code points, UTF-8 and UTF-16, and compares it without regard to
 * case. The string conversions and the steps for one code point put U+FFFD in place of what cannot
 * be represented, so malformed input still yields a result. The case functions answer ASCII
 * directly and look up the rest of the 16-bit range in a table that is built on first use and
 * read-only afterwards. Nothing else is shared between calls.
 */
#include "Text.h"

#include <array>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <memory>

namespace win32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Two heap arrays indexed by character, 512 KB together with a 4-byte wchar_t. A character with no
// case partner maps to itself, so a lookup needs no special value for absence. If the locale
// cannot be created, the ASCII letters are still mapped and everything else maps to itself.
struct CaseTables {
    std::unique_ptr<std::array<wchar_t, 0x10000>> upper = std::make_unique<std::array<wchar_t, 0x10000>>();
    std::unique_ptr<std::array<wchar_t, 0x10000>> lower = std::make_unique<std::array<wchar_t, 0x10000>>();

    CaseTables() {
        // A fixed locale object, never the process locale: the table is the same on
        // every machine and in every test.
        locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        for (unsigned c = 0; c < 0x10000; ++c) {
            wchar_t u = static_cast<wchar_t>(c), l = static_cast<wchar_t>(c);
            if (c >= 'a' && c <= 'z')
                u = static_cast<wchar_t>(c - 32);
            else if (c >= 'A' && c <= 'Z')
                l = static_cast<wchar_t>(c + 32);
            else if (loc && c >= 0x80 && !IsSurrogate(c)) {
                u = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc));
                l = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc));
                // Mappings that leave the UTF-16 range or fold several letters onto
                // ASCII (the Kelvin sign, the long s) are not case pairs on Windows.
                if (u > 0xFFFF || (u < 0x80 && c >= 0x80))
                    u = static_cast<wchar_t>(c);
                if (l > 0xFFFF || (l < 0x80 && c >= 0x80))
                    l = static_cast<wchar_t>(c);
            }
            (*upper)[c] = u;
            (*lower)[c] = l;
        }
        if (loc)
            freelocale(loc);
    }
};

const CaseTables& Tables() {
    static const CaseTables tables;
    return tables;
}

} // namespace

// An invalid sequence consumes its maximal invalid subpart (the Unicode recommendation
// Windows follows).
char32_t DecodeUtf8Char(std::string_view text, size_t& i, bool* invalid) {
    if (invalid)
        *invalid = false;
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int need;
    char32_t cp;
    // Range allowed for the next byte. Four lead bytes narrow it for the second byte alone: 0xE0
    // and 0xF0 raise the low end to shut out overlong forms, 0xED lowers the high end to shut out
    // surrogates, and 0xF4 lowers it to stay within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // A stray continuation byte, 0xC0, 0xC1 or anything from 0xF5 up can start no sequence, so
        // it is replaced alone.
        ++i;
        if (invalid)
            *invalid = true;
        return kReplacement;
    }
    ++i;
    for (int k = 0; k < need; ++k) {
        // Past the end the byte reads as 0, which fails the range check like any wrong byte. The
        // offending byte is not consumed: E2 82 41 gives one U+FFFD for the first two bytes, and
        // the next call returns 'A'.
        const auto b = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        if (b < lo || b > hi) {
            if (invalid)
                *invalid = true;
            return kReplacement;
        }
        lo = 0x80;
        hi = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

int EncodeUtf8Char(char32_t c, char* out) {
    if (c > 0x10FFFF || IsSurrogate(c))
        c = kReplacement;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

std::string WideToUtf8(std::wstring_view text) {
    // Every log line passes through here: size the result once, then fill it.
    size_t bytes = 0;
    for (wchar_t ch : text) {
        const auto c = static_cast<uint32_t>(ch);
        // These sizes must agree with EncodeUtf8Char, or the fill below would run past the string
        // or leave zero bytes at its end. Surrogates and values past U+10FFFF count 3, the length
        // of the U+FFFD written for them.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c < 0x10000 || c > 0x10FFFF) ? 3 : 4;
    }
    std::string out(bytes, '\0');
    char* p = out.data();
    for (wchar_t ch : text) {
        const auto c = static_cast<uint32_t>(ch);
        if (c < 0x80)
            *p++ = static_cast<char>(c);
        else
            p += EncodeUtf8Char(c, p);
    }
    return out;
}

// Works byte by byte, which suits UTF-8 because the bytes of a longer sequence are all 0x80 or
// above. The ampersand of an existing entity is escaped too, so applying this twice changes the
// text.
std::string MarkupEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
        out.push_back(static_cast<wchar_t>(DecodeUtf8Char(text, i)));
    return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        auto c = static_cast<char32_t>(ch);
        if (c > 0x10FFFF || IsSurrogate(c))
            c = kReplacement;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten,
            // 0x200, give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate is joined only with a low one directly after it: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = U+1F600. When the pair is broken, the unit after the high
        // surrogate is not skipped but converted on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsSurrogate(c)) {
            c = kReplacement;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::string WideToUtf16LE(std::wstring_view text) {
    std::u16string u = WideToUtf16(text);
    std::string out;
    out.resize(u.size() * 2);
    for (size_t i = 0; i < u.size(); ++i) {
        // Low byte first by arithmetic, whatever the host's byte order: U+20AC is stored as AC 20.
        out[2 * i] = static_cast<char>(u[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(u[i] >> 8);
    }
    return out;
}

std::wstring Utf16LEToWide(const void* bytes, size_t byteCount) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::u16string u;
    // An odd last byte is dropped: five bytes give two units. Reading single bytes also means the
    // input needs no alignment.
    u.resize(byteCount / 2);
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return Utf16ToWide(u);
}

wchar_t ToUpper(wchar_t ch) {
    auto c = static_cast<uint32_t>(ch);
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? static_cast<wchar_t>(c - 32) : ch;
    return c < 0x10000 ? (*Tables().upper)[c] : ch;
}

wchar_t ToLower(wchar_t ch) {
    auto c = static_cast<uint32_t>(ch);
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? static_cast<wchar_t>(c + 32) : ch;
    return c < 0x10000 ? (*Tables().lower)[c] : ch;
}

// Maps one character to one, so the length never changes; EqualsNoCase can therefore reject
// unequal lengths before comparing.
std::wstring ToUpper(std::wstring_view text) {
    std::wstring out(text);
    for (auto& ch : out)
        ch = ToUpper(ch);
    return out;
}

std::wstring ToLower(std::wstring_view text) {
    std::wstring out(text);
    for (auto& ch : out)
        ch = ToLower(ch);
    return out;
}

int CompareNoCase(std::wstring_view a, std::wstring_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    // Names and paths compared are mostly equal for long stretches, and mostly ASCII: a
    // character equal to its counterpart folds equal too, and ASCII folds without the table.
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<uint32_t>(a[i]);
        const auto cb = static_cast<uint32_t>(b[i]);
        if (ca == cb)
            continue;
        // Folding to upper case also decides where the characters between 'Z' and 'a' sort: '_'
        // (0x5F) comes after 'b', which folds to 0x42.
        const uint32_t ua =
            ca < 0x80 ? (ca >= 'a' && ca <= 'z' ? ca - 32 : ca) : static_cast<uint32_t>(ToUpper(a[i]));
        const uint32_t ub =
            cb < 0x80 ? (cb >= 'a' && cb <= 'z' ? cb - 32 : cb) : static_cast<uint32_t>(ToUpper(b[i]));
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    // Equal up to the shorter length: the shorter text sorts first, so "ab" comes before "ABC".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// An empty prefix matches any text.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool HasLineBreak(std::wstring_view text) {
    return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

} // namespace win32
