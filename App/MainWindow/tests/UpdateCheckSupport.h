// What the update-check tests share: release manifests made from a few entries, the
// program's settings written to the registry, and a checker whose manifest comes from the
// test instead of the network.
#pragma once

#include "ApplicationService.h"
#include "StoredSecret.h"
#include "UpdateNotification.h"

#include "Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvatest {

// One build of the manifest.
struct ManifestEntry {
    std::string version;
    std::string build;
    std::vector<std::string> urls = {"https://updates.telva.test/Telva-Setup.exe"};
    std::string deployment;
    std::string windows, windowsServer, maxWindows, maxWindowsServer; // the limits; empty: none
};

// A manifest of one application with the entries on one platform.
inline std::string ReleaseManifest(const std::vector<ManifestEntry>& entries,
                                   const std::string& application = "com.vorn.telva",
                                   const std::string& company = "Vorn",
                                   const std::string& platform = "Windows") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<docRoot><utility><application>"
                      "<applicationName>" +
                      application + "</applicationName><companyName>" + company +
                      "</companyName><productName>Telva</productName>"
                      "<internalProductName>TelvaClient</internalProductName><platform><platformName>" +
                      platform + "</platformName>";
    for (const ManifestEntry& e : entries) {
        xml += "<software><version>" + e.version + "</version><buildNumber>" + e.build +
               "</buildNumber><releaseDate>2024/05/01</releaseDate><deployment>" + e.deployment +
               "</deployment><systemRequirements><WindowsOS>" + e.windows + "</WindowsOS><WindowsServerOS>" +
               e.windowsServer + "</WindowsServerOS><maxWindowsOS>" + e.maxWindows +
               "</maxWindowsOS><maxWindowsServerOS>" + e.maxWindowsServer +
               "</maxWindowsServerOS></systemRequirements>";
        for (const std::string& url : e.urls)
            xml += "<downloadURL>" + url + "</downloadURL>";
        xml += "</software>";
    }
    return xml + "</platform></application></utility></docRoot>\n";
}

// A value under the program's registry root (`key` below it, empty for the root).
inline void SetDword(const std::wstring& key, const wchar_t* name, DWORD value) {
    const std::wstring path = std::wstring(TELVA_DEFAULT_REG_ROOT) + (key.empty() ? L"" : L"\\" + key);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name, REG_DWORD, &value, sizeof(value)), 0);
}
inline void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    const std::wstring path = std::wstring(TELVA_DEFAULT_REG_ROOT) + (key.empty() ? L"" : L"\\" + key);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              0);
}
// The manual proxy with a user name and a stored password.
inline void SetManualProxy(const std::wstring& server, DWORD port, const std::wstring& user = L"",
                           const std::wstring& password = L"") {
    SetDword(L"Settings\\Proxy", L"Mode", 2);
    SetText(L"Settings\\Proxy", L"ProxyServer", server);
    SetDword(L"Settings\\Proxy", L"ProxyPort", port);
    if (user.empty())
        return;
    SetDword(L"Settings\\Proxy", L"ProxyAuth", 1);
    SetText(L"Settings\\Proxy", L"ProxyUsername", user);
    std::vector<BYTE> sealed;
    ASSERT_TRUE(TelvaSealSecret(password.c_str(), user.c_str(), sealed));
    const std::wstring path = std::wstring(TELVA_DEFAULT_REG_ROOT) + L"\\Settings\\Proxy";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), L"ProxyPassword", REG_BINARY, sealed.data(),
                              static_cast<DWORD>(sealed.size())),
              0);
}

// A checker that reads the manifest it is given, as one that came over TLS, or fails with
// the code it is given.
class ManifestChecker : public UpdateNotification {
public:
    std::string manifest;
    int failure = 0;
    int _DownloadSoftwareReleaseInfo(VSoftwareReleaseXml& reader) override {
        if (failure)
            return failure;
        if (reader.Parser(manifest.c_str()) != 1)
            return UPDATE_DOWNLOAD_UNREADABLE;
        m_nManifestOverTls = 1;
        return 0;
    }
    // One check of `text`: the checker's _CheckUpdate result.
    int Check(const std::string& text) {
        manifest = text;
        int secure = 0;
        return _CheckUpdate(&secure);
    }
};

} // namespace telvatest
