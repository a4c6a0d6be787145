#include "VSMTPServiceXml.h"

#include "CodePages.h"
#include "XmlDocument.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tinyxml.h>

namespace {

// The list grows in steps of this many providers.
constexpr size_t kGrowth = 512;

const char* ChildText(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* child = parent->FirstChildElement(name);
    const char* text = child ? child->GetText() : nullptr;
    return text ? text : "";
}

// The leading decimal digits; 0 when there are none or the number is no port.
int PortOf(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 && value <= 65535 ? static_cast<int>(value) : 0;
}

template <size_t N> void CopyField(WCHAR (&field)[N], const char* text) {
    const std::wstring wide = win32::AnsiToWide(text);
    const size_t n = std::min(wide.size(), N - 1);
    wmemcpy(field, wide.data(), n);
    field[n] = L'\0';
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
    // The file reader marks the end of its data with 0x1A; the parser wants a NUL.
    size_t length = 0;
    while (text[length] != '\0' && text[length] != '\x1A')
        ++length;
    TiXmlDocument xml;
    if (!VParseXml(xml, std::string_view(text, length), TIXML_DEFAULT_ENCODING))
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
            CopyField(entry.szISPName, ChildText(isp, "ISPName"));
            CopyField(entry.szMailAddress, ChildText(isp, "MailAddress"));
            CopyField(entry.szSMTP, ChildText(isp, "SMTP"));
            entry.nPort = PortOf(ChildText(isp, "Port"));
            CopyField(entry.szEncryptedType, ChildText(isp, "EncryptedType"));
        }
    }
    return 1;
}

void VSMTPServiceXml::Clear() {
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_entries.reserve(kGrowth);
}
