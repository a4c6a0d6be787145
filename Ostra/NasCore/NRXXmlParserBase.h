// The base of the XML reply parsers of both programs' request layers (some of them read
// the JSON text a NAS sends in place of XML).
#pragma once

namespace NRXXml {
class VXmlParserBase {
public:
    virtual ~VXmlParserBase() = default;
    virtual int Parser(const char* body) = 0;
};
} // namespace NRXXml
