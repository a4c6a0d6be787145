// Text inside the programs is wchar_t (one code point per unit on Linux). These are the
// only conversions to UTF-8 (disk names, wire, SQLite) and UTF-16LE (records that leave
// the process), and the one case table every case-insensitive comparison uses.
#pragma once

#include "WinTypes.h"

#include <string>
#include <string_view>

namespace win32 {

// Invalid input never throws: a bad UTF-8 sequence becomes U+FFFD (one per maximal
// invalid subpart), an unpaired surrogate or a value past U+10FFFF becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);
// UTF-16LE bytes (no mark), as stored in files, pipes and digests of wide text.
std::string WideToUtf16LE(std::wstring_view text);
std::wstring Utf16LEToWide(const void* bytes, size_t byteCount);
// UTF-8 text made safe inside markup (HTML, XML): &, <, >, " and ' as entities.
std::string MarkupEscape(std::string_view text);

// One code point at a time, for conversions that write straight into a caller's buffer
// or only count. DecodeUtf8Char reads the code point at text[i] (i < size) and advances
// i, with the replacement rule above; *invalid tells a replaced sequence from a real
// U+FFFD. EncodeUtf8Char writes 1 to 4 bytes (U+FFFD for a surrogate or a value past
// U+10FFFF) and returns how many.
char32_t DecodeUtf8Char(std::string_view text, size_t& i, bool* invalid = nullptr);
int EncodeUtf8Char(char32_t c, char* out);

// Upper and lower case from one built-in table (the UTF-16 range; characters outside it
// have no case mapping), independent of the process locale.
wchar_t ToUpper(wchar_t ch);
wchar_t ToLower(wchar_t ch);
std::wstring ToUpper(std::wstring_view text);
std::wstring ToLower(std::wstring_view text);

// Ordinal comparison after upper-casing both sides: <0, 0, >0.
int CompareNoCase(std::wstring_view a, std::wstring_view b);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);

// Whether a text holds a CR or an LF: in a header line or a command it would end the line
// there and begin another of the writer's choosing.
bool HasLineBreak(std::string_view text);
bool HasLineBreak(std::wstring_view text);

} // namespace win32
