// The XML readers: the CDATA tag reader of the NAS replies, the XML reply parsers, the
// mail-provider list and the child-element readers of WebDAV properties. The input's
// first byte is the row of the table below, the rest is what that row reads; new readers
// go at the end, so that every committed corpus file keeps choosing its reader.
#include "FuzzSupport.h"

#include "NRXIdentity.h"
#include "NRXParsers.h"
#include "NRXText.h"
#include "NRXTwoStep.h"
#include "VSMTPServiceXml.h"
#include "VSoftwareReleaseXml.h"
#include "XmlChild.h"
#include "XmlDocument.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>
#include <vector>

namespace {

using fuzz::Input;

using fuzz::Row;

const Row kRows[] = {
    [](Input& in) {
        // the tag (a short text), then the body; the value goes into a block of exactly
        // the size the reader is promised
        const std::string tag = in.Text();
        const std::string body = in.Rest();
        std::vector<char> out(NRX_XML_TAG_VALUE_MAX);
        if (NRXGetXmlTagValue(body.c_str(), tag.c_str(), out.data()) == 1 &&
            !memchr(out.data(), 0, out.size()))
            abort(); // a value handed out without its terminator
    },
    [](Input& in) {
        // the capacity in characters (a byte), the tag, then the body
        const size_t capacity = in.Byte();
        const std::string tag = in.Text();
        const std::string body = in.Rest();
        if (NRXXmlTagText(body.c_str(), tag.c_str(), capacity).size() + 1 > std::max<size_t>(capacity, 1))
            abort(); // longer than the caller's field
    },
    fuzz::ParseRest<CSysInfoXml>,
    fuzz::ParseRest<CTelvaBundlXml>,
    [](Input& in) {
        // the XML form of the login reply; the login kind (a byte), then the body
        CAuthLoginXml parser;
        parser.m_nLoginKind = in.Byte();
        const std::string body = in.Rest();
        parser.Parser(body.c_str());
    },
    fuzz::ParseRest<CSendSecurityCodeXml>,
    fuzz::ParseRest<CSecurityQuestionXml>,
    [](Input& in) {
        // the mail-provider list, then every field of every provider read back
        const std::string text = in.Rest();
        VSMTPServiceXml list;
        list.Parse(text.c_str());
        for (size_t i = 0; i < list.GetCount(); ++i) {
            const SMTPServiceEntry& e = list.GetAt(i);
            for (const WCHAR* field : {e.szISPName, e.szMailAddress, e.szSMTP, e.szEncryptedType})
                if (wcsnlen(field, SMTP_SERVICE_TEXT_MAX + 1) > SMTP_SERVICE_TEXT_MAX)
                    abort(); // a field that lost its terminator
        }
    },
    [](Input& in) {
        // a WebDAV property element: the child's name, the field's size in characters (a
        // byte), then the document; every element of the document is asked for the child
        const std::string name = in.Text();
        const int chars = in.Byte();
        const std::string text = in.Rest();
        TiXmlDocument doc;
        VParseXml(doc, text, TIXML_ENCODING_UTF8);
        std::vector<const TiXmlElement*> pending;
        if (doc.RootElement())
            pending.push_back(doc.RootElement());
        for (size_t seen = 0; !pending.empty() && seen < 256; ++seen) {
            const TiXmlElement* element = pending.back();
            pending.pop_back();
            LONG number = 0;
            LONGLONG big = 0;
            VXmlChildLong(name.c_str(), element, &number);
            VXmlChildInt64(name.c_str(), element, &big);
            for (BOOL unescape : {FALSE, TRUE}) {
                // A block of exactly the field's size, so a write past it is a report.
                std::vector<WCHAR> field(std::max(chars, 1), L'\x1');
                if (VXmlChildText(name.c_str(), element, field.data(), chars, unescape) == 0 && chars > 0 &&
                    field[0] != L'\x1' && wcsnlen(field.data(), field.size()) == field.size())
                    abort(); // written without its terminator inside the field
            }
            for (const TiXmlElement* child = element->FirstChildElement(); child;
                 child = child->NextSiblingElement())
                pending.push_back(child);
        }
    },
    [](Input& in) {
        // the release manifest, then every list checked against its limit
        const std::string text = in.Rest();
        VSoftwareReleaseXml manifest;
        if (manifest.Parser(text.c_str()) != 1 && manifest.GetCount() != 0)
            abort(); // a refused document that left applications behind
        for (size_t i = 0; i < manifest.GetCount(); ++i) {
            const SoftwareReleaseApplication& a = manifest.GetAt(i);
            if (a.Platforms.size() > SOFTWARE_RELEASE_MAX_PLATFORMS ||
                a.strApplicationName.GetLength() > SOFTWARE_RELEASE_TEXT_MAX)
                abort();
            for (const SoftwareReleasePlatform& p : a.Platforms) {
                if (p.strPlatformName.IsEmpty() || p.Software.size() > SOFTWARE_RELEASE_MAX_SOFTWARE)
                    abort();
                for (const SoftwareReleaseSoftware& s : p.Software)
                    if (s.DownloadURLs.size() > SOFTWARE_RELEASE_MAX_URLS)
                        abort();
            }
        }
    },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
