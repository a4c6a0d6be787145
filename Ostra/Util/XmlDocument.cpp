#include "XmlDocument.h"

#include <string>

bool VParseXml(TiXmlDocument& doc, std::string_view text, TiXmlEncoding encoding) {
    // The longest step TinyXML takes is 4 bytes: the terminator and 3 NULs stop it.
    std::string copy(text.substr(0, text.find('\0')));
    copy.append(3, '\0');
    doc.Parse(copy.c_str(), nullptr, encoding);
    return !doc.Error();
}
