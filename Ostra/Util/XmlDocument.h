// Parsing XML text that came from outside (NAS and WebDAV replies, the mail-provider
// list) with TinyXML.
#pragma once

#include <string_view>
#include <tinyxml.h>

// Parses the text (up to its first NUL) into the document; false when it does not parse.
//
// TinyXML steps over a multi-byte UTF-8 character by the length its first byte announces,
// also when the terminator lies within that length, and then goes on reading whatever
// follows the text in memory. The text is therefore parsed from a copy with three more
// NULs after its terminator, on one of which every such step lands.
bool VParseXml(TiXmlDocument& doc, std::string_view text, TiXmlEncoding encoding);
