/*
 * Reads the text of XML elements into numbers or wide text fields. The child readers look the
 * element up and hand it to the element readers; a missing name, parent or child becomes a null
 * element there, so the -1 for missing input is decided in one place.
 */
#include "XmlChild.h"

#include "UrlUnescape.h"
#include "VTextConvert.h"
#include "WinError.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const TiXmlElement* ChildElement(const char* name, const TiXmlElement* parent) {
    return name && parent ? parent->FirstChildElement(name) : nullptr;
}

// No more characters than the text has bytes, and never past the field.
int ToField(const char* utf8, LPWSTR out, int outChars) {
    // UTF-8 never gives more UTF-16 units than it has bytes: a text of 3 bytes needs at most 4
    // with the terminator, even in a field of 64. A text that does not fit makes VToWide empty the
    // field, and the answer is -1.
    const int limit = std::min(outChars, static_cast<int>(std::min<size_t>(strlen(utf8) + 1, 0x7FFFFFFF)));
    return VToWide(utf8, out, limit, TRUE) ? 0 : -1;
}

} // namespace

int VXmlElementLong(const TiXmlElement* element, LONG* out) {
    const char* text = out && element ? element->GetText() : nullptr;
    if (!text)
        return -1;
    long value = 0;
    if (sscanf(text, "%ld", &value) == 1)
        *out = static_cast<LONG>(value); // 32 bits, as the property is kept
    return 0;
}

int VXmlElementInt64(const TiXmlElement* element, LONGLONG* out) {
    const char* text = out && element ? element->GetText() : nullptr;
    if (!text)
        return -1;
    long long value = 0;
    if (sscanf(text, "%lld", &value) == 1)
        *out = static_cast<LONGLONG>(value);
    return 0;
}

int VXmlElementText(const TiXmlElement* element, LPWSTR out, int outChars, BOOL unescape) {
    const char* text = out && outChars > 0 && element ? element->GetText() : nullptr;
    if (!text)
        return -1;
    if (!unescape)
        return ToField(text, out, outChars);
    // Holds 511 decoded bytes and the terminator; the decoder gets the capacity through `size` and
    // fails beyond it, before the field is touched.
    char decoded[512];
    DWORD size = sizeof(decoded);
    std::string source(text);
    if (UrlUnescapeA(source.data(), decoded, &size, 0) != S_OK)
        return 0;
    return ToField(decoded, out, outChars);
}

int VXmlChildLong(const char* name, const TiXmlElement* parent, LONG* out) {
    return VXmlElementLong(ChildElement(name, parent), out);
}

int VXmlChildInt64(const char* name, const TiXmlElement* parent, LONGLONG* out) {
    return VXmlElementInt64(ChildElement(name, parent), out);
}

int VXmlChildText(const char* name, const TiXmlElement* parent, LPWSTR out, int outChars, BOOL unescape) {
    return VXmlElementText(ChildElement(name, parent), out, outChars, unescape);
}
