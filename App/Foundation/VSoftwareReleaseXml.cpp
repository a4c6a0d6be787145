#include "VSoftwareReleaseXml.h"

#include "XmlDocument.h"
#include "XmlFields.h"

#include "Crt.h"

#include <cstring>
#include <tinyxml.h>

namespace {

CString FieldText(const char* text) {
    WCHAR field[SOFTWARE_RELEASE_TEXT_MAX + 1];
    XmlCopyField(field, text);
    return field;
}

CString ChildField(const TiXmlElement* parent, const char* name) {
    return FieldText(XmlChildText(parent, name));
}

void ReadSoftware(const TiXmlElement* element, SoftwareReleaseSoftware& software) {
    software.strVersion = ChildField(element, "version");
    software.strBuildNumber = ChildField(element, "buildNumber");
    software.strReleaseDate = ChildField(element, "releaseDate");
    software.strDeployment = ChildField(element, "deployment");
    if (const TiXmlElement* requirements = element->FirstChildElement("systemRequirements")) {
        software.strWindowsOS = ChildField(requirements, "WindowsOS");
        software.strWindowsServerOS = ChildField(requirements, "WindowsServerOS");
        software.strMaxWindowsOS = ChildField(requirements, "maxWindowsOS");
        software.strMaxWindowsServerOS = ChildField(requirements, "maxWindowsServerOS");
    }
    for (const TiXmlElement* url = element->FirstChildElement("downloadURL");
         url && software.DownloadURLs.size() < SOFTWARE_RELEASE_MAX_URLS;
         url = url->NextSiblingElement("downloadURL")) {
        // An empty address takes no place.
        const char* text = url->GetText();
        if (text && *text)
            software.DownloadURLs.push_back(FieldText(text));
    }
}

} // namespace

int VSoftwareReleaseXml::Parser(const char* text) {
    Clear();
    if (!text)
        return -1;
    TiXmlDocument xml;
    if (!VParseXml(xml, XmlDocumentText(text), TIXML_DEFAULT_ENCODING))
        return -1;
    const TiXmlElement* root = xml.RootElement();
    if (!root || strcmp(root->Value(), "docRoot") != 0)
        return -1;
    for (const TiXmlElement* utility = root->FirstChildElement(); utility;
         utility = utility->NextSiblingElement()) {
        if (_wcsicmp(win32::AnsiToWide(utility->Value()).c_str(), L"utility") != 0)
            continue;
        for (const TiXmlElement* application = utility->FirstChildElement("application"); application;
             application = application->NextSiblingElement("application"))
            AddApplication(application);
    }
    return 1;
}

void VSoftwareReleaseXml::AddApplication(const TiXmlElement* element) {
    SoftwareReleaseApplication& application = m_applications.emplace_back();
    application.strApplicationName = ChildField(element, "applicationName");
    application.strCompanyName = ChildField(element, "companyName");
    application.strProductName = ChildField(element, "productName");
    application.strInternalProductName = ChildField(element, "internalProductName");
    for (const TiXmlElement* platform = element->FirstChildElement("platform");
         platform && application.Platforms.size() < SOFTWARE_RELEASE_MAX_PLATFORMS;
         platform = platform->NextSiblingElement("platform")) {
        const CString name = ChildField(platform, "platformName");
        if (name.IsEmpty())
            continue;
        SoftwareReleasePlatform& stored = application.Platforms.emplace_back();
        stored.strPlatformName = name;
        for (const TiXmlElement* software = platform->FirstChildElement("software");
             software && stored.Software.size() < SOFTWARE_RELEASE_MAX_SOFTWARE;
             software = software->NextSiblingElement("software"))
            ReadSoftware(software, stored.Software.emplace_back());
    }
}

void VSoftwareReleaseXml::Clear() {
    m_applications.clear();
}
