#include "CodePages.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "Text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <vector>

namespace {

constexpr wchar_t kUtf8Replacement = 0xFFFD;

// A legacy code page as two lookup tables, filled once from iconv. Conversions then
// need no iconv state (which is neither cheap to open nor shareable between threads)
// and give the same answer on every call.
struct CodePageTable {
    static constexpr wchar_t kUndefined = -1;

    UINT codePage = 0;
    bool dbcs = false;
    // What an undefined byte sequence becomes when invalid input is not an error.
    wchar_t defaultWide = L'?';
    std::array<bool, 256> lead{};
    std::array<wchar_t, 256> single{};
    std::vector<wchar_t> pairs;     // lead << 8 | trail, only for double-byte pages
    std::vector<uint16_t> fromWide; // BMP code point -> byte or lead << 8 | trail; 0: none
};

// Converts bytes to one wide character through iconv; 0 when the bytes are not one
// complete, defined character, -1 when they are an incomplete sequence (a lead byte).
int IconvOne(iconv_t cd, const char* bytes, size_t n, wchar_t& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = n;
    wchar_t buf[2];
    char* outp = reinterpret_cast<char*>(buf);
    size_t outLeft = sizeof(buf);
    const size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1))
        return errno == EINVAL ? -1 : 0;
    if (inLeft != 0 || outLeft != sizeof(buf) - sizeof(wchar_t))
        return 0;
    out = buf[0];
    return 1;
}

std::unique_ptr<CodePageTable> BuildTable(UINT codePage, const char* iconvName) {
    iconv_t cd = iconv_open("WCHAR_T", iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    auto t = std::make_unique<CodePageTable>();
    t->codePage = codePage;
    t->fromWide.assign(0x10000, 0);
    auto addReverse = [&](wchar_t wc, uint16_t code) {
        const auto u = static_cast<uint32_t>(wc);
        if (u != 0 && u < 0x10000 && t->fromWide[u] == 0)
            t->fromWide[u] = code;
    };
    for (unsigned b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t wc = 0;
        const int r = IconvOne(cd, &byte, 1, wc);
        if (r < 0) {
            t->lead[b] = true;
            t->dbcs = true;
            t->single[b] = CodePageTable::kUndefined;
        } else if (r == 0) {
            // Windows gives the five bytes 1252 leaves undefined the C1 control of the
            // same value, so that every byte survives a round trip.
            t->single[b] = codePage == 1252 ? static_cast<wchar_t>(b) : CodePageTable::kUndefined;
        } else {
            t->single[b] = wc;
        }
        if (t->single[b] != CodePageTable::kUndefined)
            addReverse(t->single[b], static_cast<uint16_t>(b));
    }
    if (t->dbcs) {
        t->defaultWide = 0x30FB; // the default character of the Windows double-byte tables
        t->pairs.assign(0x10000, CodePageTable::kUndefined);
        for (unsigned l = 0; l < 256; ++l) {
            if (!t->lead[l])
                continue;
            for (unsigned tr = 1; tr < 256; ++tr) {
                const char pair[2] = {static_cast<char>(l), static_cast<char>(tr)};
                wchar_t wc = 0;
                if (IconvOne(cd, pair, 2, wc) == 1) {
                    t->pairs[l << 8 | tr] = wc;
                    addReverse(wc, static_cast<uint16_t>(l << 8 | tr));
                }
            }
        }
    }
    iconv_close(cd);
    return t;
}

const CodePageTable* TableFor(UINT codePage) {
    switch (codePage) {
    case 1252: {
        static const auto table = BuildTable(1252, "CP1252");
        return table.get();
    }
    case 936: {
        static const auto table = BuildTable(936, "CP936");
        return table.get();
    }
    case 437: {
        static const auto table = BuildTable(437, "CP437");
        return table.get();
    }
    default:
        return nullptr;
    }
}

UINT Resolve(UINT codePage) {
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return win32::Machine().ansiCodePage;
    case CP_OEMCP:
        return win32::Machine().oemCodePage;
    default:
        return codePage;
    }
}

// Where converted units go: counted always, stored while they fit.
template <class Ch> struct Output {
    Ch* buf;
    size_t cap; // 0: only count
    size_t count = 0;
    bool overflow = false;

    void Put(Ch c) {
        if (cap != 0) {
            if (count >= cap) {
                overflow = true;
                return;
            }
            buf[count] = c;
        }
        ++count;
    }
};

// Both directions return false when invalid input is refused (strict mode).
template <class Out> bool DecodeUtf8(const char* s, size_t n, bool strict, Out& out) {
    const std::string_view text(s, n);
    size_t i = 0;
    while (i < n && !out.overflow) {
        bool invalid = false;
        const char32_t c = win32::DecodeUtf8Char(text, i, &invalid);
        if (invalid && strict)
            return false;
        out.Put(static_cast<wchar_t>(c));
    }
    return true;
}

template <class Out>
bool DecodeTable(const CodePageTable& t, const char* s, size_t n, bool strict, Out& out) {
    for (size_t i = 0; i < n && !out.overflow;) {
        const auto b = static_cast<unsigned char>(s[i]);
        wchar_t wc;
        if (!t.lead[b]) {
            wc = t.single[b];
            ++i;
        } else if (i + 1 < n && static_cast<unsigned char>(s[i + 1]) >= 0x40) {
            wc = t.pairs[b << 8 | static_cast<unsigned char>(s[i + 1])];
            i += 2;
        } else {
            // A lead byte without a possible trail byte: never swallow the next
            // character (or the terminator) with it.
            wc = CodePageTable::kUndefined;
            ++i;
        }
        if (wc == CodePageTable::kUndefined) {
            if (strict)
                return false;
            wc = t.defaultWide;
        }
        out.Put(wc);
    }
    return true;
}

// Code point at text[i], joining a UTF-16 surrogate pair that reached wide text.
char32_t NextWide(const wchar_t* s, size_t n, size_t& i) {
    char32_t c = static_cast<char32_t>(s[i++]);
    if (c >= 0xD800 && c <= 0xDBFF && i < n) {
        const auto lo = static_cast<char32_t>(s[i]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
    }
    return c;
}

template <class Out> bool EncodeUtf8(const wchar_t* s, size_t n, bool strict, Out& out) {
    for (size_t i = 0; i < n && !out.overflow;) {
        const char32_t c = NextWide(s, n, i);
        if (strict && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            return false;
        char bytes[4];
        const int len = win32::EncodeUtf8Char(c, bytes);
        for (int k = 0; k < len; ++k)
            out.Put(bytes[k]);
    }
    return true;
}

template <class Out>
void EncodeTable(const CodePageTable& t, const wchar_t* s, size_t n, const char* defaultChar,
                 bool& usedDefault, Out& out) {
    for (size_t i = 0; i < n && !out.overflow;) {
        const char32_t c = NextWide(s, n, i);
        uint16_t code = 0;
        bool mapped = c == 0;
        if (!mapped && c < 0x10000) {
            code = t.fromWide[c];
            mapped = code != 0;
        }
        if (!mapped) {
            usedDefault = true;
            out.Put(defaultChar[0]);
            if (defaultChar[1] != 0)
                out.Put(defaultChar[1]);
        } else if (code > 0xFF) {
            out.Put(static_cast<char>(code >> 8));
            out.Put(static_cast<char>(code & 0xFF));
        } else {
            out.Put(static_cast<char>(code));
        }
    }
}

// The default character as one character of the code page: two bytes only for a
// double-byte page and a lead byte.
void DefaultCharFor(const CodePageTable& t, LPCSTR given, char out[3]) {
    out[0] = '?';
    out[1] = out[2] = 0;
    if (!given || given[0] == 0)
        return;
    out[0] = given[0];
    if (t.lead[static_cast<unsigned char>(given[0])] && given[1] != 0)
        out[1] = given[1];
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

} // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (!lpWideCharStr && cchWideChar > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    const UINT cp = Resolve(CodePage);
    const CodePageTable* table = nullptr;
    if (cp == CP_UTF8) {
        if (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS))
            return Fail(ERROR_INVALID_FLAGS);
    } else {
        table = TableFor(cp);
        if (!table)
            return Fail(ERROR_INVALID_PARAMETER);
        if (dwFlags &
            ~static_cast<DWORD>(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS))
            return Fail(ERROR_INVALID_FLAGS);
    }
    const size_t n = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    Output<wchar_t> out{lpWideCharStr, static_cast<size_t>(cchWideChar)};
    const bool ok = table ? DecodeTable(*table, lpMultiByteStr, n, strict, out)
                          : DecodeUtf8(lpMultiByteStr, n, strict, out);
    if (!ok)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (out.overflow)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(out.count);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (!lpMultiByteStr && cbMultiByte > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    const UINT cp = Resolve(CodePage);
    const size_t n = cchWideChar == -1 ? wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    Output<char> out{lpMultiByteStr, static_cast<size_t>(cbMultiByte)};
    if (cp == CP_UTF8) {
        if (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS))
            return Fail(ERROR_INVALID_FLAGS);
        // UTF-8 can hold every character, so a default character makes no sense there.
        if (lpDefaultChar || lpUsedDefaultChar)
            return Fail(ERROR_INVALID_PARAMETER);
        if (!EncodeUtf8(lpWideCharStr, n, (dwFlags & WC_ERR_INVALID_CHARS) != 0, out))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
    } else {
        const CodePageTable* table = TableFor(cp);
        if (!table)
            return Fail(ERROR_INVALID_PARAMETER);
        if (dwFlags & ~static_cast<DWORD>(WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK |
                                          WC_NO_BEST_FIT_CHARS))
            return Fail(ERROR_INVALID_FLAGS);
        char defaultChar[3];
        DefaultCharFor(*table, lpDefaultChar, defaultChar);
        bool usedDefault = false;
        EncodeTable(*table, lpWideCharStr, n, defaultChar, usedDefault, out);
        if (lpUsedDefaultChar)
            *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    if (out.overflow)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(out.count);
}

UINT GetACP() {
    return win32::Machine().ansiCodePage;
}

UINT GetOEMCP() {
    return win32::Machine().oemCodePage;
}

BOOL IsValidCodePage(UINT CodePage) {
    if (CodePage == CP_UTF8)
        return TRUE;
    return TableFor(CodePage) ? TRUE : FALSE;
}

namespace win32 {

namespace {

// Appends into a string without a size pass.
template <class Ch> struct Appender {
    std::basic_string<Ch>& s;
    bool overflow = false;
    void Put(Ch c) { s.push_back(c); }
};

} // namespace

void AnsiToWide(std::string_view text, std::wstring& out) {
    out.clear();
    const UINT cp = GetACP();
    const CodePageTable* table = cp == CP_UTF8 ? nullptr : TableFor(cp);
    Appender<wchar_t> app{out};
    out.reserve(text.size());
    if (table)
        DecodeTable(*table, text.data(), text.size(), false, app);
    else
        DecodeUtf8(text.data(), text.size(), false, app);
}

void WideToAnsi(std::wstring_view text, std::string& out) {
    out.clear();
    const UINT cp = GetACP();
    const CodePageTable* table = cp == CP_UTF8 ? nullptr : TableFor(cp);
    Appender<char> app{out};
    out.reserve(text.size());
    if (table) {
        char defaultChar[3] = {'?', 0, 0};
        bool usedDefault = false;
        EncodeTable(*table, text.data(), text.size(), defaultChar, usedDefault, app);
    } else {
        EncodeUtf8(text.data(), text.size(), false, app);
    }
}

std::wstring AnsiToWide(std::string_view text) {
    std::wstring out;
    AnsiToWide(text, out);
    return out;
}

std::string WideToAnsi(std::wstring_view text) {
    std::string out;
    WideToAnsi(text, out);
    return out;
}

} // namespace win32
