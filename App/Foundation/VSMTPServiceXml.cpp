#include "VSMTPServiceXml.h"

#include "XmlDocument.h"
#include "XmlFields.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tinyxml.h>

namespace {

// The list grows in steps of this many providers.
constexpr size_t kGrowth = 512;

// The leading decimal digits; 0 when there are none or the number is no port.
int PortOf(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 && value <= 65535 ? static_cast<int>(value) : 0;
}

} // namespace

VSMTPServiceXml::VSMTPServiceXml() {
    m_entries.reserve(kGrowth);
}

VSMTPServiceXml::~VSMTPServiceXml() = default;

int VSMTPServiceXml::Parse(const char* text) {
    Clear();
    if (!text)
        return 0;
    TiXmlDocument xml;
    if (!VParseXml(xml, XmlDocumentText(text), TIXML_DEFAULT_ENCODING))
        return 0;
    const TiXmlElement* root = xml.RootElement();
    if (!root || strcmp(root->Value(), "docRoot") != 0)
        return 2;
    for (const TiXmlElement* services = root->FirstChildElement("SMTPServices"); services;
         services = services->NextSiblingElement("SMTPServices")) {
        for (const TiXmlElement* isp = services->FirstChildElement("ISP"); isp;
             isp = isp->NextSiblingElement("ISP")) {
            if (m_entries.size() == m_entries.capacity())
                m_entries.reserve(m_entries.capacity() + kGrowth);
            SMTPServiceEntry& entry = m_entries.emplace_back();
            XmlCopyField(entry.szISPName, XmlChildText(isp, "ISPName"));
            XmlCopyField(entry.szMailAddress, XmlChildText(isp, "MailAddress"));
            XmlCopyField(entry.szSMTP, XmlChildText(isp, "SMTP"));
            entry.nPort = PortOf(XmlChildText(isp, "Port"));
            XmlCopyField(entry.szEncryptedType, XmlChildText(isp, "EncryptedType"));
        }
    }
    return 1;
}

void VSMTPServiceXml::Clear() {
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_entries.reserve(kGrowth);
}
