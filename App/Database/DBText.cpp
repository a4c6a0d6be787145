/*
 * Converts text between the wide and the narrow form, with `utf8` choosing UTF-8 or the ANSI code
 * page. The CString and buffer variants go through NarrowToWide, which settles null and empty
 * text.
 */
#include "DBText.h"

#include "CodePages.h"
#include "Text.h"

#include <cstring>

namespace telvadb {

bool WideToNarrow(std::wstring_view text, std::string& out, BOOL utf8) {
    out.clear();
    if (text.empty())
        return false;
    if (utf8)
        out = win32::WideToUtf8(text);
    else
        win32::WideToAnsi(text, out);
    return true;
}

bool WideToNarrow(LPCWSTR text, std::string& out, BOOL utf8) {
    // A string_view cannot be built from a null pointer, so null is caught before the call below.
    if (!text) {
        out.clear();
        return false;
    }
    return WideToNarrow(std::wstring_view(text), out, utf8);
}

bool NarrowToWide(const char* text, std::wstring& out, BOOL utf8) {
    out.clear();
    if (!text || !*text)
        return false;
    if (utf8)
        out = win32::Utf8ToWide(text);
    else
        win32::AnsiToWide(text, out);
    return true;
}

bool NarrowToCString(const char* text, CString& out, BOOL utf8) {
    std::wstring wide;
    const bool converted = NarrowToWide(text, wide, utf8);
    out = wide.c_str();
    return converted;
}

bool NarrowToBuffer(const char* text, WCHAR* buffer, size_t size, BOOL utf8) {
    if (!text || !buffer || size == 0)
        return false;
    std::wstring wide;
    NarrowToWide(text, wide, utf8);
    // With size 4, "abcdef" gives n = 3 and the terminator lands in buffer[3]; "ab" gives n = 2.
    const size_t n = wide.size() < size ? wide.size() : size - 1;
    wmemcpy(buffer, wide.data(), n);
    buffer[n] = 0;
    return true;
}

} // namespace telvadb
