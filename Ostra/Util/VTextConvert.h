// Conversions between the wide text of the programs and narrow text: the ANSI code page
// (CP_ACP) or UTF-8. The file-access library and the main program share these two, so a
// name converted on one side comes back the same on the other.
//
// Each writes the whole result with its terminator into the caller's buffer, or, when
// the result does not fit, nothing but an empty text and answers 0: a cut name would be
// another name, and an unbounded write would overrun the buffer. The array forms take
// the capacity from the array itself.
#pragma once

#include "WinTypes.h"

#include <cstddef>

// 1 when converted; 0 for a null argument, a capacity below 1 or a result that does not
// fit `outBytes` bytes (terminator included).
int VToNarrow(LPCWSTR text, LPSTR out, int outBytes, BOOL utf8);
// 1 when converted; 0 for a null argument, a capacity below 1 or a result that does not
// fit `outChars` characters (terminator included).
int VToWide(LPCSTR text, LPWSTR out, int outChars, BOOL utf8);

template <size_t N> int VToNarrow(LPCWSTR text, char (&out)[N], BOOL utf8) {
    return VToNarrow(text, out, static_cast<int>(N), utf8);
}
template <size_t N> int VToWide(LPCSTR text, wchar_t (&out)[N], BOOL utf8) {
    return VToWide(text, out, static_cast<int>(N), utf8);
}
