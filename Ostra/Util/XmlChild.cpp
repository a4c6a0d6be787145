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

const char* ChildText(const char* name, const TiXmlElement* parent) {
    if (!name || !parent)
        return nullptr;
    const TiXmlElement* child = parent->FirstChildElement(name);
    return child ? child->GetText() : nullptr;
}

// No more characters than the text has bytes, and never past the field.
int ToField(const char* utf8, LPWSTR out, int outChars) {
    const int limit = std::min(outChars, static_cast<int>(std::min<size_t>(strlen(utf8) + 1, 0x7FFFFFFF)));
    return VToWide(utf8, out, limit, TRUE) ? 0 : -1;
}

} // namespace

int VXmlChildLong(const char* name, const TiXmlElement* parent, LONG* out) {
    const char* text = out ? ChildText(name, parent) : nullptr;
    if (!text)
        return -1;
    long value = 0;
    if (sscanf(text, "%ld", &value) == 1)
        *out = static_cast<LONG>(value); // 32 bits, as the property is kept
    return 0;
}

int VXmlChildInt64(const char* name, const TiXmlElement* parent, LONGLONG* out) {
    const char* text = out ? ChildText(name, parent) : nullptr;
    if (!text)
        return -1;
    long long value = 0;
    if (sscanf(text, "%lld", &value) == 1)
        *out = static_cast<LONGLONG>(value);
    return 0;
}

int VXmlChildText(const char* name, const TiXmlElement* parent, LPWSTR out, int outChars, BOOL unescape) {
    const char* text = out && outChars > 0 ? ChildText(name, parent) : nullptr;
    if (!text)
        return -1;
    if (!unescape)
        return ToField(text, out, outChars);
    char decoded[512];
    DWORD size = sizeof(decoded);
    std::string source(text);
    if (UrlUnescapeA(source.data(), decoded, &size, 0) != S_OK)
        return 0;
    return ToField(decoded, out, outChars);
}
