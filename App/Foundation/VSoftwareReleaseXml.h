// The reader of the release manifest, the XML list on the maker's update server of the
// released builds of each product: per application its names, per platform up to three
// builds with their version, build number, rollout pattern, Windows limits and installer
// addresses. The update check reads it once per check and keeps one build entry.
#pragma once

#include "NRXXmlParserBase.h"

#include "CString.h"

#include <vector>

class TiXmlElement;

// The longest text a manifest field keeps, in characters; a longer one is cut.
#define SOFTWARE_RELEASE_TEXT_MAX 255
// What one application, platform and build keep at most; later ones are passed over.
#define SOFTWARE_RELEASE_MAX_PLATFORMS 16
#define SOFTWARE_RELEASE_MAX_SOFTWARE 3
#define SOFTWARE_RELEASE_MAX_URLS 6

// One released build ("software").
struct SoftwareReleaseSoftware {
    CString strVersion;     // "version", dotted
    CString strBuildNumber; // "buildNumber"
    CString strReleaseDate; // "releaseDate"
    // "downloadURL": the non-empty ones, in order.
    std::vector<CString> DownloadURLs;
    // "systemRequirements": the lowest and highest supported desktop and server Windows.
    CString strWindowsOS;
    CString strWindowsServerOS;
    CString strMaxWindowsOS;
    CString strMaxWindowsServerOS;
    CString strDeployment; // "deployment", the rollout pattern
};

// One operating system of an application ("platform").
struct SoftwareReleasePlatform {
    CString strPlatformName; // never empty: a platform without a name is passed over
    std::vector<SoftwareReleaseSoftware> Software;
};

// One "application".
struct SoftwareReleaseApplication {
    CString strApplicationName;
    CString strCompanyName;
    CString strProductName;
    CString strInternalProductName;
    std::vector<SoftwareReleasePlatform> Platforms;
};

class VSoftwareReleaseXml : public NRXXml::VXmlParserBase {
public:
    VSoftwareReleaseXml() = default;
    ~VSoftwareReleaseXml() override = default;
    VSoftwareReleaseXml(const VSoftwareReleaseXml&) = delete;
    VSoftwareReleaseXml& operator=(const VSoftwareReleaseXml&) = delete;

    // Replaces the list with the applications of a whole document given as narrow text
    // (the ANSI code page), which ends at its first NUL or 0x1A byte. 1 when the document
    // parses and its root element is "docRoot" (also when it lists nothing), else -1 with
    // an empty list. Each "application" of every "utility" element (its name compared
    // without case) below the root is one application, in document order.
    int Parser(const char* text) override;
    void Clear();

    size_t GetCount() const { return m_applications.size(); }
    const SoftwareReleaseApplication& GetAt(size_t index) const { return m_applications.at(index); }

private:
    void AddApplication(const TiXmlElement* element);

    std::vector<SoftwareReleaseApplication> m_applications;
};
