// Values of named child elements of a parsed XML element, for the properties of WebDAV
// replies. Each answers -1 for a missing argument, child or text, else 0.
#pragma once

#include "WinTypes.h"

#include <cstddef>

class TiXmlElement;

// The text read as "%ld"; a text that is no number leaves the output as it was.
int VXmlChildLong(const char* name, const TiXmlElement* parent, LONG* out);
// The text read as "%lld".
int VXmlChildInt64(const char* name, const TiXmlElement* parent, LONGLONG* out);
// The UTF-8 text as wide text in the caller's field of `outChars` characters (the
// terminator included). With `unescape` the percent escapes are decoded first (hrefs);
// a decoded text longer than 511 bytes leaves the field as it was and still answers 0.
// A value that does not fit the field is refused with -1, never cut: a cut href would
// name another item.
int VXmlChildText(const char* name, const TiXmlElement* parent, LPWSTR out, int outChars, BOOL unescape);
// The same readers on an element already found (its own text).
int VXmlElementLong(const TiXmlElement* element, LONG* out);
int VXmlElementInt64(const TiXmlElement* element, LONGLONG* out);
int VXmlElementText(const TiXmlElement* element, LPWSTR out, int outChars, BOOL unescape);
template <size_t N>
int VXmlChildText(const char* name, const TiXmlElement* parent, wchar_t (&out)[N], BOOL unescape) {
    return VXmlChildText(name, parent, out, static_cast<int>(N), unescape);
}
