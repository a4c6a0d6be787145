// The text conversions of the database layer: the program's wide text to the narrow text
// that goes into SQL (UTF-8, or the ANSI code page where a column asks for it) and back.
// Every table converts through these, so the whole layer changes encoding rules in one
// place.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <string>
#include <string_view>

namespace telvadb {

// Wide to narrow (UTF-8 when `utf8` is set, else the ANSI code page). False with an empty
// `out` for a null or empty text.
bool WideToNarrow(LPCWSTR text, std::string& out, BOOL utf8);
bool WideToNarrow(std::wstring_view text, std::string& out, BOOL utf8);

// Narrow to wide. False with an empty `out` for a null or empty text.
bool NarrowToWide(const char* text, std::wstring& out, BOOL utf8);

// Narrow to wide into a CString. False with an empty `out` for a null or empty text.
bool NarrowToCString(const char* text, CString& out, BOOL utf8);

// Narrow to wide into a caller's buffer of `size` characters: a longer text is cut to
// size - 1 characters; the buffer is always terminated. False for a null argument.
bool NarrowToBuffer(const char* text, WCHAR* buffer, size_t size, BOOL utf8);

} // namespace telvadb
