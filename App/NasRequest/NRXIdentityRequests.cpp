#include "NRXIdentityRequests.h"

#include "NRXFrame.h"
#include "NRXJson.h"
#include "NRXResult.h"
#include "NRXText.h"

#include "Win32.h"

#include <string>

namespace {

const wchar_t* const kDefaultAgent = L"VornDorviMan";

// The relay tunnel's local end is told whom it forwards for; no other host is.
bool ForwardsFor(const NRXRequestCore& r, LPCWSTR forwardedFor) {
    return win32::EqualsNoCase(r.m_host, L"127.0.0.1") && forwardedFor && forwardedFor[0];
}

// The text of "<tag><![CDATA[...]]>", empty when the reply has none.
std::wstring XmlTag(const char* body, const char* tag) {
    std::string value(NRX_XML_TAG_VALUE_MAX, '\0');
    if (!NRXGetXmlTagValue(body, tag, value.data()))
        return std::wstring();
    value.resize(strlen(value.c_str()));
    return win32::Utf8ToWide(value);
}

// The session-less login reply: who the NAS is and what two-step sign-in it offers.
struct LoginProbe {
    std::wstring cuid, suid, hostName;
    int twoStepFlags = 0;
    int Parser(const char* body) {
        if (!body)
            return -1;
        cuid = XmlTag(body, "CUID");
        if (cuid.empty())
            cuid = XmlTag(body, "cuid");
        suid = XmlTag(body, "SUID");
        if (suid.empty())
            suid = XmlTag(body, "suid");
        hostName = XmlTag(body, "hostname");
        if (XmlTag(body, "need_2sv") == L"1")
            twoStepFlags |= 1;
        if (XmlTag(body, "lost_phone") == L"1")
            twoStepFlags |= 2;
        return 1;
    }
};

// The user-identity reply.
struct IdentityReply {
    NasUserIdentity identity;
    int Parser(const char* body) {
        identity = NasUserIdentity();
        Json::Value root;
        if (!NRXParseJson(body, root))
            return -1;
        if (!root.isObject())
            return 1;
        const int status = NRXGetJsonInt(root, "status", 1);
        if (status != 1)
            NRXLog(NRX_LOG_DETAIL, L"CShareGetUIDJson::Parser status(%d)", status);
        auto flag = [&](const char* name) { return NRXGetJsonInt(root, name, 0) != 0 ? 1 : 0; };
        auto text = [&](const char* name) {
            const std::wstring value = NRXJsonText(root, name, 260);
            return win32::EqualsNoCase(value, L"---") ? CString() : CString(value.c_str());
        };
        NasUserIdentity& i = identity;
        i.bBooting = flag("is_booting");
        i.bRecovering = flag("is_recovering");
        i.bBackupRestoring = flag("is_backuping_restoring");
        i.bMigrating = flag("is_migrating");
        i.bSyncCGI = flag("orvel_cgi");
        i.bAdminUser = NRXGetJsonInt(root, "user_type", 0) == 1 ? 1 : 0;
        i.strUserUID = text("UID");
        i.strNasUID = text("SUID");
        i.strMACAddress = text("MAC0");
        i.strNasCUID = text("CUID");
        i.strUserCUID = text("USER_CUID");
        i.strSyncServerVersion = text("Telva_version");
        i.strPackageVersion = text("Telva_bundl_version");
        i.strVersioningVersion = text("versioning_version");
        // Packages before 4.3.0.6 have no fast CGI, and the user may switch it off here.
        int order = 0;
        if (!i.strPackageVersion.IsEmpty() && NRXCompareVersion(L"4.3.0.6", i.strPackageVersion, &order) &&
            order >= 0 && flag("fcgi")) {
            DWORD disabled = 0;
            DWORD size = sizeof(disabled);
            const bool off = RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", L"DisableFastCGI",
                                          RRF_RT_REG_DWORD, nullptr, &disabled, &size) == ERROR_SUCCESS &&
                             disabled != 0;
            i.bFastCGI = off ? 0 : 1;
        }
        return 1;
    }
};

bool Cancelled(const int* pCancel) {
    return pCancel && __atomic_load_n(pCancel, __ATOMIC_RELAXED);
}

} // namespace

int NRXValidIP(LPCWSTR address, int port, int securePort, int bUseTLS, LPCWSTR userName, LPCWSTR expectedUID,
               LPCWSTR expectedCUID, LPCWSTR userAgent, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
               LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pIdentified, int* pCancel, int timeoutMs,
               int* pTwoStepFlags, LPWSTR lpIdentity, int capacity) {
    bool tls = bUseTLS != 0;
    int currentPort = tls && securePort ? securePort : port;
    int result = NRX_PARSE_XML_FAIL;
    // One plain attempt and at most one over HTTPS.
    for (int attempt = 0; attempt < 2; ++attempt) {
        NRXTelvaRequest r(L"NRXValidIP", address, currentPort, true);
        r.m_logLevel = NRX_LOG_ERROR;
        if (!address || !pIdentified || !userName || !r.Prepare())
            return NRX_PARSE_XML_INVALID_PARAMETER;
        if (!r.SetUserAgent(userAgent && userAgent[0] ? userAgent : kDefaultAgent) ||
            (ForwardsFor(r, forwardedFor) && !r.SetForwardedFor(forwardedFor)))
            return r.InvalidParameter(r.m_invalidFormat);
        *pIdentified = 0;
        if (Cancelled(pCancel))
            return NRX_PARSE_XML_FAIL;
        // The session-less GET of the login CGI, which every NAS answers with who it is.
        r.m_url =
            NRXFormatA("%s%s:%d/cgi-bin/authLogin.cgi", NRXScheme(tls ? 1 : 0), r.m_hostUtf8, currentPort);
        r.m_headers = NRX_HEADERS_NONE;
        r.m_baseTimeoutMs = timeoutMs > 0 ? timeoutMs : 3000;
        r.SetProxy(proxyMode, proxyServer, proxyUser, proxyPassword);
        LoginProbe probe;
        result = r.Exchange(nullptr, pCancel, probe, NRX_CHECK_404 | NRX_CHECK_302 | NRX_CHECK_SECURE_16);
        if (result == 0) {
            const bool byCUID = expectedCUID && expectedCUID[0] && !probe.cuid.empty();
            const bool byUID = !byCUID && expectedUID && expectedUID[0] && !probe.suid.empty();
            if (byCUID && win32::EqualsNoCase(expectedCUID, probe.cuid)) {
                *pIdentified = 1;
                NRXLog(NRX_LOG_ERROR, L"ZEZValidIP: Valid IP (CUID) (%s)", r.m_host);
            } else if (byUID && win32::EqualsNoCase(expectedUID, probe.suid)) {
                *pIdentified = 1;
            }
            if (pTwoStepFlags)
                *pTwoStepFlags = probe.twoStepFlags;
            if (lpIdentity && capacity > 0 && probe.hostName.size() < static_cast<size_t>(capacity))
                wcscpy(lpIdentity, probe.hostName.c_str());
            return 0;
        }
        if ((result == NRX_PARSE_XML_HTTP_REDIRECT || result == NRX_PARSE_XML_CERTIFICATE_FAIL) && !tls &&
            securePort) {
            tls = true;
            currentPort = securePort;
            continue;
        }
        break;
    }
    return result;
}

int NRXGetNASUserUID(void*, int port, LPCWSTR address, int tlsPort, int bUseTLS, LPCWSTR userName,
                     LPCWSTR userAgent, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
                     LPCWSTR proxyPassword, LPCWSTR forwardedFor, int*, int* pCancel,
                     NasUserIdentity* pIdentity, void*) {
    const wchar_t* kFunction = L"NRXGetNASUserUID";
    std::string user;
    bool syncPrepare = true;
    bool tls = bUseTLS != 0;
    int currentPort = port;
    int result = NRX_PARSE_XML_FAIL;
    // The sync server's prepare CGI, then the web file manager's, and one HTTPS upgrade.
    for (int attempt = 0; attempt < 4; ++attempt) {
        NRXTelvaRequest r(kFunction, address, currentPort, true);
        if (!address || !userName || !userName[0] || !pIdentity || !r.Prepare() ||
            !NRXRequestCore::EncodeArgument(userName, user))
            return NRX_PARSE_XML_INVALID_PARAMETER;
        if (!r.SetUserAgent(userAgent && userAgent[0] ? userAgent : kDefaultAgent) ||
            (ForwardsFor(r, forwardedFor) && !r.SetForwardedFor(forwardedFor)))
            return r.InvalidParameter(r.m_invalidFormat);
        if (Cancelled(pCancel))
            return result;
        r.m_url = NRXFormatA(syncPrepare ? "%s%s:%d/cgi-bin/telva/telvasrvPrepare.cgi?user=%s"
                                         : "%s%s:%d/cgi-bin/filemanager/telvaPrepare.cgi?user=%s",
                             NRXScheme(tls ? 1 : 0), r.m_hostUtf8, currentPort, user);
        r.m_post = true;
        r.m_headers = NRX_HEADERS_INFO;
        r.m_baseTimeoutMs = 15000;
        r.SetProxy(proxyMode, proxyServer, proxyUser, proxyPassword);
        IdentityReply reply;
        result = r.Exchange(nullptr, pCancel, reply, NRX_CHECK_404 | NRX_CHECK_302 | NRX_CHECK_SECURE_16);
        if (result == 0) {
            *pIdentity = reply.identity;
            return 0;
        }
        if (result == NRX_PARSE_XML_CGI_NOT_FOUND && syncPrepare) {
            syncPrepare = false;
            continue;
        }
        if ((result == NRX_PARSE_XML_HTTP_REDIRECT || result == NRX_PARSE_XML_CERTIFICATE_FAIL) && !tls &&
            tlsPort) {
            tls = true;
            currentPort = tlsPort;
            continue;
        }
        break;
    }
    return result;
}
