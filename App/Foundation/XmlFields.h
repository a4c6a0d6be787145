// What the readers of the program's own XML lists (the mail-provider list, the release
// manifest) share: the end of a document handed over as narrow text, and copying an
// element's text into a fixed record field.
#pragma once

#include "CodePages.h"
#include "WinTypes.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>
#include <tinyxml.h>

// The document up to its first NUL or 0x1A byte: the file readers mark the end of what
// they read with 0x1A, and nothing beyond that byte belongs to the document.
inline std::string_view XmlDocumentText(const char* text) {
    size_t length = 0;
    while (text[length] != '\0' && text[length] != '\x1A')
        ++length;
    return std::string_view(text, length);
}

// The text of the first child element of that name, when its first node is text; else "".
inline const char* XmlChildText(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* child = parent->FirstChildElement(name);
    const char* text = child ? child->GetText() : nullptr;
    return text ? text : "";
}

// The text (in the ANSI code page) into a fixed field, cut to the field and always
// terminated.
template <size_t N> void XmlCopyField(WCHAR (&field)[N], const char* text) {
    const std::wstring wide = win32::AnsiToWide(text);
    const size_t n = std::min(wide.size(), N - 1);
    wmemcpy(field, wide.data(), n);
    field[n] = L'\0';
}
