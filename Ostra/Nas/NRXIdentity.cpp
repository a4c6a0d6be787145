#include "NRXIdentity.h"

#include "NRXResult.h"
#include "NRXText.h"
#include "Registry.h"
#include "Text.h"
#include "XmlDocument.h"

#include <tinyxml.h>

#include <cstring>

namespace {

constexpr size_t kFieldCapacity = 260;

// A text member of the identity reply: "---" means no value; a text that does not fit
// its field stays empty.
void ReadIdentityText(const Json::Value& root, const char* name, WCHAR (&field)[260]) {
    if (!NRXJsonMember(root, name))
        return;
    const std::wstring text = NRXJsonText(root, name, kFieldCapacity);
    if (text.empty() || win32::EqualsNoCase(text, L"---"))
        return;
    NRXCopyText(field, text);
}

void ReadFlag(const Json::Value& root, const char* name, int& field) {
    if (NRXJsonMember(root, name))
        field = NRXGetJsonInt(root, name) != 0 ? 1 : 0;
}

// The user may switch fast CGI off for this computer.
bool FastCgiDisabledByUser() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", 0, nullptr, 0, KEY_READ, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    BYTE value[4] = {};
    DWORD size = sizeof(value);
    DWORD type = 0;
    const LSTATUS rc = RegQueryValueExW(key, L"DisableFastCGI", nullptr, &type, value, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return false;
    DWORD number = 0;
    memcpy(&number, value, sizeof(number));
    return number != 0;
}

std::wstring ElementText(const TiXmlElement* element) {
    if (!element || !element->GetText())
        return {};
    return NRXUtf8ToWideBounded(element->GetText(), 256);
}

} // namespace

int CShareGetUIDJson::Parser(const char* body) {
    m_nStatus = -1;
    m_info = NRXNasUIDInfo{};
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    m_nStatus = NRXReadMappedStatus(root, L"CShareGetUIDJson", 0);
    ReadFlag(root, "is_booting", m_info.bBooting);
    if (NRXJsonMember(root, "user_type"))
        m_info.bUserType = NRXGetJsonInt(root, "user_type") == 1 ? 1 : 0;
    ReadIdentityText(root, "Telva_version", m_info.szTelvaVersion);
    ReadFlag(root, "is_migrating", m_info.bMigrating);
    ReadFlag(root, "is_recovering", m_info.bRecovering);
    ReadFlag(root, "is_backuping_restoring", m_info.bBackupRestoring);
    ReadFlag(root, "orvel_cgi", m_info.bSyncCGI);
    ReadIdentityText(root, "UID", m_info.szUID);
    ReadIdentityText(root, "versioning_version", m_info.szVersioningVersion);
    ReadIdentityText(root, "Telva_bundl_version", m_info.szBundlVersion);
    ReadIdentityText(root, "SUID", m_info.szSUID);
    ReadIdentityText(root, "CUID", m_info.szCUID);
    ReadIdentityText(root, "USER_CUID", m_info.szUserCUID);
    ReadIdentityText(root, "MAC0", m_info.szMAC);

    // Packages older than 4.3.0.6 have no fast CGI, whatever the reply says.
    int order = 0;
    if (m_info.szBundlVersion[0] && NRXCompareVersion(L"4.3.0.6", m_info.szBundlVersion, &order) &&
        order >= 0) {
        m_info.bFastCGI = NRXGetJsonInt(root, "fcgi") != 0 ? 1 : 0;
        if (m_info.bFastCGI && FastCgiDisabledByUser())
            m_info.bFastCGI = 0;
    }
    return 1;
}

int CGetVersionJson::Parser(const char* body) {
    m_strVersion.clear();
    m_strBuild.clear();
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (root.isObject()) {
        m_strVersion = NRXJsonText(root, "version", 2048);
        m_strBuild = NRXJsonText(root, "build", 2048);
    }
    return 1;
}

int CSysInfoXml::Parser(const char* body) {
    m_strSUID = NRXXmlTagText(body, "SUID");
    m_strCUID = NRXXmlTagText(body, "cuid");
    return 1;
}

int CTelvaBundlXml::Parser(const char* body) {
    m_bInstalled = 0;
    m_bEnabled = 0;
    if (!body)
        return -1;
    TiXmlDocument doc;
    if (!VParseXml(doc, body, TIXML_ENCODING_UTF8))
        return -1;
    const TiXmlElement* root = doc.RootElement();
    if (!root || strcmp(root->Value(), "VDocRoot") != 0)
        return -1;
    for (const TiXmlElement* func = root->FirstChildElement("func"); func;
         func = func->NextSiblingElement("func"))
        for (const TiXmlElement* own = func->FirstChildElement("ownContent"); own;
             own = own->NextSiblingElement("ownContent"))
            for (const TiXmlElement* item = own->FirstChildElement("vItem"); item;
                 item = item->NextSiblingElement("vItem")) {
                if (!win32::EqualsNoCase(ElementText(item->FirstChildElement("name")), L"TelvaServer"))
                    continue;
                m_bInstalled = 1;
                const TiXmlElement* attr = item->FirstChildElement("attr");
                if (attr && win32::EqualsNoCase(ElementText(attr->FirstChildElement("enable")), L"TRUE"))
                    m_bEnabled = 1;
                return 1;
            }
    return 1;
}

int CGetOrvelInfoJson::Parser(const char* body) {
    m_bFunctionEnabled = 0;
    m_bUserEnabled = 0;
    m_bHomeExist = 1;
    m_bTeamFolderExist = 1;
    m_nClusterStatus = 0;
    m_strSlaveID.clear();
    m_bComplete = 0;
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject())
        return -1;
    m_bComplete = 1;
    auto required = [&](const char* name, int& field) {
        if (NRXJsonMember(root, name))
            field = NRXGetJsonInt(root, name) == 1 ? 1 : 0;
        else
            m_bComplete = 0;
    };
    auto optional = [&](const char* name, int& field) {
        if (NRXJsonMember(root, name))
            field = NRXGetJsonInt(root, name) == 1 ? 1 : 0;
        else if (m_bStrict)
            m_bComplete = 0;
    };
    required("orvel_function_enable", m_bFunctionEnabled);
    required("orvel_user_enable", m_bUserEnabled);
    optional("home_is_exist", m_bHomeExist);
    optional("team_folder_is_exist", m_bTeamFolderExist);
    if (NRXJsonMember(root, "orvel_cluster_support"))
        m_bClusterSupport = NRXGetJsonInt(root, "orvel_cluster_support") == 1 ? 1 : 0;
    if (m_bClusterSupport) {
        m_nClusterStatus = NRXGetJsonInt(root, "orvel_cluster_status");
        if (m_nClusterStatus == 1 && NRXJsonMember(root, "orvel_cluster_slave_id"))
            m_strSlaveID = NRXJsonText(root, "orvel_cluster_slave_id", 2048);
    }
    return 1;
}

int NRXGetNASUserUID(LPCWSTR host, int port, int tlsPort, int bUseTLS, LPCWSTR userName, LPCWSTR userAgent,
                     int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                     LPCWSTR forwardedFor, int* pTimeoutMs, int* pCancel, NRXNasUIDInfo* pInfo,
                     NRXProxyInfo* pProxyInfo) {
    const wchar_t* kFunction = L"NRXGetNASUserUID";
    NRXRequest check(kFunction, host, port);
    std::string user;
    if (!host || !host[0] || port == 0 || !userName || !userName[0] || !pInfo)
        return check.InvalidParameter();
    if (!check.Prepare())
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!NRXRequest::EncodeArgument(userName, user) ||
        !check.SetUserAgent(userAgent && userAgent[0] ? userAgent : L"VornDorviMan"))
        return check.InvalidParameter();
    const bool relayed = win32::EqualsNoCase(host, L"127.0.0.1") && forwardedFor && forwardedFor[0];
    if (relayed && !check.SetForwardedFor(forwardedFor))
        return check.InvalidParameter();
    const int timeoutMs = pTimeoutMs && *pTimeoutMs ? *pTimeoutMs : 15000;

    bool syncPrepare = true;
    bool switchedBack = false;
    bool tls = bUseTLS == 1;
    int currentPort = port;
    int result = NRX_PARSE_XML_FAIL;
    // Every path through the prepare CGIs, one switch-back and one TLS upgrade included,
    // takes at most this many attempts.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (pCancel && __atomic_load_n(pCancel, __ATOMIC_RELAXED))
            return result;
        NRXRequest r(kFunction, host, currentPort);
        r.Prepare();
        r.m_userAgent = check.m_userAgent;
        r.m_forwardedFor = check.m_forwardedFor;
        r.m_url = NRXFormatA(syncPrepare ? "%s%s:%d/cgi-bin/telva/telvasrvPrepare.cgi?user=%s"
                                         : "%s%s:%d/cgi-bin/filemanager/telvaPrepare.cgi?user=%s",
                             NRXScheme(tls ? 1 : 0), r.m_hostUtf8, currentPort, user);
        r.m_post = true;
        r.m_headers = NRX_HEADERS_INFO;
        r.m_baseTimeoutMs = timeoutMs;
        r.m_pCancel = pCancel;
        r.SetProxy(proxyMode, proxyHost, proxyUser, proxyPassword);
        r.Perform();
        r.CopyFoundProxy(pProxyInfo);

        if (r.Ok()) {
            CShareGetUIDJson parser;
            if (parser.Parser(r.Body()) != 1)
                return r.ParseFailure();
            // An application of major version 4 or later answering on the web file
            // manager's CGI has the sync prepare CGI too: it is asked once more.
            if (NRXIsMajorVersionAbove3(parser.m_info.szTelvaVersion) && !parser.m_info.bBooting &&
                !syncPrepare && !switchedBack) {
                switchedBack = true;
                syncPrepare = true;
                continue;
            }
            *pInfo = parser.m_info;
            return 0;
        }
        if (!r.Response().error && r.Response().status_code == 404) {
            if (syncPrepare) {
                syncPrepare = false;
                continue;
            }
            NRX_LOG(NRX_LOG_ERROR, L"%s(%s:%d): NRX_PARSE_XML_CGI_NOT_FOUND", kFunction, r.m_host,
                    currentPort);
            return r.Finish(NRX_PARSE_XML_CGI_NOT_FOUND, NRX_LOG_ERROR);
        }
        result = r.Classify(NRX_CHECK_302 | NRX_CHECK_SECURE_16);
        if ((result == NRX_PARSE_XML_CERTIFICATE_FAIL || result == NRX_PARSE_XML_HTTP_REDIRECT) && !tls &&
            tlsPort) {
            tls = true;
            currentPort = tlsPort;
            continue;
        }
        return r.Finish(result);
    }
    return result;
}

int DorviManQueryUID(NRXAuthContext* pContext, LPCWSTR host, int port, int* pCancel, int* pStatus,
                     NRXNasUIDInfo* pInfo) {
    NRXRequest r(L"DorviManQueryUID", host, port);
    if (pStatus)
        *pStatus = -1;
    if (!host || !host[0] || !pInfo)
        return r.InvalidParameter();
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    r.m_url = r.CgiRoot(pContext, "") + NRXFormatA("?func=orvel_get_nas_uid&sid=%s", r.m_sid);
    r.m_baseTimeoutMs = 30000;
    CShareGetUIDJson parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser, NRX_CHECK_404))
        return rc == NRX_PARSE_XML_FAIL && r.Ok() && r.Response().text.empty() ? NRX_PARSE_XML_EMPTY_BODY
                                                                               : rc;
    *pInfo = parser.m_info;
    if (pStatus)
        *pStatus = parser.m_nStatus;
    if (!pInfo->szSUID[0]) {
        NRX_LOG(NRX_LOG_DETAIL, L"DorviManQueryUID(%s:%d): empty SUID", r.m_host, port);
        return NRX_PARSE_XML_FAIL;
    }
    return 0;
}

int NRXGetSysInfo(NRXAuthContext* pContext, LPCWSTR host, int port, int* pCancel, NRXNasUIDInfo* pInfo) {
    NRXRequest r(L"NRXGetSysInfo", host, port);
    if (!host || !host[0] || !pInfo)
        return r.InvalidParameter();
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    r.m_url = NRXFormatA("%s%s:%d/cgi-bin/sysinfoReq.cgi?subfunc=info&sid=%s", NRXScheme(pContext->bSSL),
                         r.m_hostUtf8, port, r.m_sid);
    r.m_baseTimeoutMs = 30000;
    CSysInfoXml parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser, NRX_CHECK_404))
        return rc;
    if (!parser.GetCUID().empty())
        NRXCopyText(pInfo->szCUID, parser.GetCUID());
    if (!parser.GetSUID().empty())
        NRXCopyText(pInfo->szSUID, parser.GetSUID());
    return 0;
}

int NRXGetVersion(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR userAgent, int bUseTLS,
                  int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                  LPCWSTR forwardedFor, int* pCancel, int* pCode, NRXVersionInfo* pInfo) {
    NRXRequest r(L"NRXGetVersion", host, port);
    if (!pContext || !host || !host[0] || port == 0 || !pCode || !pInfo)
        return r.InvalidParameter();
    *pCode = -1;
    pInfo->szVersion[0] = 0;
    if (!r.Prepare())
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!r.SetUserAgent(userAgent && userAgent[0] ? userAgent : L"VornDorviMan"))
        return r.InvalidParameter();
    if (win32::EqualsNoCase(host, L"127.0.0.1") && forwardedFor && forwardedFor[0] &&
        !r.SetForwardedFor(forwardedFor))
        return r.InvalidParameter();
    r.m_url =
        NRXFormatA("%s%s:%d/cgi-bin/filemanager/utilRequest.cgi", NRXScheme(bUseTLS), r.m_hostUtf8, port);
    if (pContext->lpSid && pContext->lpSid[0]) {
        r.m_hasForm = true;
        r.m_form.Add({"sid", win32::WideToUtf8(pContext->lpSid)});
    }
    r.m_baseTimeoutMs = 60000;
    r.m_cancellable = false;
    r.SetProxy(proxyMode, proxyHost, proxyUser, proxyPassword);
    // The proxy a lookup finds serves this one request.
    CGetVersionJson parser;
    if (const int rc = r.Exchange(nullptr, nullptr, parser, NRX_CHECK_404))
        return rc;
    if (!parser.GetVersion().empty() && !parser.GetBuild().empty() && parser.GetVersion().size() < 260 &&
        parser.GetBuild().size() < 260) {
        NRXCopyText(pInfo->szVersion, parser.GetVersion());
        NRXCopyText(pInfo->szBuild, parser.GetBuild());
        *pCode = 0;
        return 0;
    }
    *pCode = ERROR_NOT_SUPPORTED;
    NRX_LOG(NRX_LOG_DETAIL, L"NRXGetVersion(%s:%d): ERROR_NOT_SUPPORTED strVersion(%s) strBuildNumber(%s)",
            r.m_host, port, parser.GetVersion(), parser.GetBuild());
    return 0;
}

int DorviManGetTelvaInformation(NRXAuthContext* pContext, LPCWSTR host, int port, int* pCancel,
                                LPCWSTR slaveId, int* pStatus, NRXOrvelInfo* pInfo) {
    NRXRequest r(L"DorviManGetTelvaInformation", host, port);
    if (!host || !host[0] || !pStatus || !pInfo)
        return r.InvalidParameter();
    *pInfo = NRXOrvelInfo{};
    *pStatus = 0;
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string prefix;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", slaveId), prefix))
        return r.InvalidParameter();
    r.m_url = r.CgiRoot(pContext, prefix) + NRXFormatA("?func=orvel_get_orvel_info&sid=%s", r.m_sid);
    r.m_baseTimeoutMs = 30000;
    CGetOrvelInfoJson parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser))
        return rc;
    *pStatus = parser.m_bComplete;
    if (!parser.m_bComplete) {
        NRX_LOG(NRX_LOG_DETAIL, L"DorviManGetTelvaInformation(%s:%d): get error status(%d)", r.m_host, port,
                parser.m_bComplete);
        return 0;
    }
    pInfo->bFunctionEnabled = parser.m_bFunctionEnabled;
    pInfo->bUserEnabled = parser.m_bUserEnabled;
    pInfo->bHomeExist = parser.m_bHomeExist;
    pInfo->bTeamFolderExist = parser.m_bTeamFolderExist;
    pInfo->bClusterSupport = parser.m_bClusterSupport;
    pInfo->nClusterStatus = parser.m_nClusterStatus;
    NRXCopyText(pInfo->szSlaveID, parser.m_strSlaveID);
    return 0;
}

int NRXCheckTelvaBundl(NRXAuthContext* pContext, LPCWSTR host, int port, int* pCancel, int* pInstalled,
                       int* pEnabled) {
    NRXRequest r(L"NRXCheckTelvaBundl", host, port);
    if (!host || !host[0] || port == 0 || !pInstalled || !pEnabled)
        return r.InvalidParameter();
    *pInstalled = 0;
    *pEnabled = 0;
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    r.m_url = NRXFormatA("%s%s:%d/cgi-bin/application/appRequest.cgi?subfunc=bundl&apply=10&sid=%s",
                         NRXScheme(pContext->bSSL), r.m_hostUtf8, port, r.m_sid);
    r.m_headers = NRX_HEADERS_FORM;
    CTelvaBundlXml parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser))
        return rc;
    *pInstalled = parser.m_bInstalled;
    *pEnabled = parser.m_bEnabled;
    return 0;
}
