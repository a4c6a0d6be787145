#include "NRXLogin.h"

#include "NRXResult.h"
#include "NRXSession.h"
#include "NRXText.h"
#include "Text.h"

#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kParseFailureFormat[] = L"%s(%s:%d) %s";

std::wstring Wide(LPCWSTR text) {
    return text ? std::wstring(text) : std::wstring();
}

bool NonEmpty(LPCWSTR text) {
    return text && text[0];
}

template <size_t N> void CopyIfGiven(WCHAR (&field)[N], LPCWSTR text) {
    if (NonEmpty(text))
        NRXCopyText(field, text);
}

// The settings a sync or web-file-manager session keeps for its later requests: the
// caller's user agent and proxy, a system proxy the login found, and the forwarded-for
// value when the login sent one.
void KeepSessionSettings(NRXAuthContext* c, const NRXRequest& r, LPCWSTR userAgent, int proxyMode,
                         LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword) {
    CopyIfGiven(c->szUserAgent, userAgent);
    c->dwProxyMode = proxyMode;
    CopyIfGiven(c->szProxyServer, proxyHost);
    CopyIfGiven(c->szProxyUser, proxyUser);
    CopyIfGiven(c->szProxyPassword, proxyPassword);
    r.CacheFoundProxy(c);
    if (!r.m_forwardedFor.empty())
        NRXCopyText(c->szForwardedFor, win32::Utf8ToWide(r.m_forwardedFor));
}

// The five fields with which a client names itself to the sync server.
void AddClientFields(cpr::Payload& form, LPCWSTR computerName, LPCWSTR userUID, unsigned deviceType,
                     LPCWSTR clientVersion) {
    form.Add({"orvel_user", "1"});
    form.Add({"orvel_computer", win32::WideToUtf8(Wide(computerName))});
    form.Add({"uid", win32::WideToUtf8(Wide(userUID))});
    form.Add({"orvel_device_type", std::to_string(deviceType)});
    form.Add({"Telva_client_version", win32::WideToUtf8(Wide(clientVersion))});
}

// A name of the reply copied into a caller's 260-unit buffer when it has `minimum` to
// 259 units.
void CopyName(LPWSTR out, const std::wstring& name, size_t minimum) {
    if (out && name.size() >= minimum && name.size() < 260) {
        wmemcpy(out, name.c_str(), name.size());
        out[name.size()] = 0;
    }
}

// The four ports always, the texts when the reply had them and they fit.
void CopyAddresses(NRXDomainIPInfo* a, const CTelvaLogin& p) {
    a->nPort = p.m_nPort;
    a->nSSLPort = p.m_nSSLPort;
    a->nExtPort = p.m_nExtPort;
    a->nExtSSLPort = p.m_nExtSSLPort;
    if (!p.m_strMyGroveNasDN.empty())
        NRXCopyText(a->szMyGroveNasHostName, p.m_strMyGroveNasDN);
    if (!p.m_strDDNSDN.empty())
        NRXCopyText(a->szDDNSHostName, p.m_strDDNSDN);
    if (!p.m_strExternalIP.empty())
        NRXCopyText(a->szExternalIP, p.m_strExternalIP);
    if (!p.m_strLocalIP.empty())
        NRXCopyText(a->szLocalIP, p.m_strLocalIP);
    if (!p.m_strLocalIPList.empty())
        NRXCopyText(a->szLocalIPList, p.m_strLocalIPList);
}

// The login fields of AuthLogin by login kind, before the common tail.
void AddAuthLoginFields(cpr::Payload& form, int kind, const std::string& user, const std::string& text,
                        const std::string& pwd) {
    auto password = [&] {
        if (!pwd.empty())
            form.Add({"pwd", pwd});
    };
    auto serviceTail = [&] {
        password();
        form.Add({"serviceKey", "1"});
        form.Add({"service", "1"});
        form.Add({"force_to_check_2sv", "1"});
    };
    switch (kind) {
    case NRX_LOGIN_QRCODE:
    case NRX_LOGIN_APPROVE:
        form.Add({"func", kind == NRX_LOGIN_QRCODE ? "qr_code" : "approve"});
        form.Add({"op", "4"});
        form.Add({"session", text});
        password();
        return;
    case NRX_LOGIN_VERIFICATION_CODE: {
        // The login session may itself hold TABs; the code follows the last one.
        const size_t tab = text.rfind('\t');
        form.Add({"func", "verification_code"});
        form.Add({"op", "7"});
        form.Add({"session", tab == std::string::npos ? text : text.substr(0, tab)});
        form.Add({"verify_code", tab == std::string::npos ? std::string() : text.substr(tab + 1)});
        return;
    }
    case NRX_LOGIN_SECURITY_ANSWER:
    case NRX_LOGIN_SECURITY_CODE:
        form.Add({"user", user});
        form.Add({kind == NRX_LOGIN_SECURITY_ANSWER ? "security_answer" : "security_code", text});
        serviceTail();
        return;
    default:
        form.Add({"user", user});
        if (kind == NRX_LOGIN_TOKEN && !text.empty())
            form.Add({"vtoken", text});
        else
            form.Add({"duration", "-1"});
        serviceTail();
        return;
    }
}

// The auth status of a reply that was read, logged when it is not 0.
void TakeAuthStatus(const NRXRequest& r, int status, int* pAuthStatus) {
    *pAuthStatus = status;
    if (status != 0)
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): AuthStatus(%d)", r.m_function, r.m_host, r.m_port, status);
}

// A reply other than 200: an HTTP 302 says the NAS wants HTTPS (auth status -8).
bool RedirectedToHttps(const NRXRequest& r, int* pAuthStatus) {
    if (r.Response().error || r.Response().status_code != 302)
        return false;
    *pAuthStatus = NRX_FORCE_HTTPS_REDIRECT;
    NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d):NRX_FORCE_HTTPS_REDIRECT", r.m_function, r.m_host, r.m_port);
    return true;
}

} // namespace

int NRXLoginTimeout(const int* pTimeoutMs) {
    return pTimeoutMs && *pTimeoutMs > 0 ? *pTimeoutMs : 60000;
}

int CDorviManLogin::Parser(const char* body) {
    m_bOk = -1;
    m_bAdmin = 0;
    m_szSid[0] = m_szServerName[0] = m_szUserName[0] = 0;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!NRXJsonMember(root, "status"))
        return 1;
    const int raw = NRXGetJsonInt(root, "status");
    m_nStatus = NRXMapNASStatus(raw);
    if (m_nStatus != 0) {
        NRX_LOG(NRX_LOG_DETAIL, L"CDorviManLogin::Parser status(%d)", raw);
        return 1;
    }
    m_bOk = 1;
    NRXCopyText(m_szSid, NRXJsonText(root, "sid", 260));
    NRXCopyText(m_szServerName, NRXJsonText(root, "servername", 260));
    NRXCopyText(m_szUserName, NRXJsonText(root, "username", 260));
    m_bAdmin = NRXJsonString(root, "admingroup") == "1" ? 1 : 0;
    return 1;
}

int CTelvaLogin::Parser(const char* body) {
    m_strSid.clear();
    m_strServerName.clear();
    m_strUserName.clear();
    m_bAdmin = m_bCluster = m_bACL = 0;
    m_strMyGroveNasDN.clear();
    m_strDDNSDN.clear();
    m_strExternalIP.clear();
    m_strLocalIP.clear();
    m_strLocalIPList.clear();
    m_nPort = m_nSSLPort = m_nExtPort = m_nExtSSLPort = 0;
    m_strSlaveID.clear();
    m_strCUID.clear();
    m_bHomeSectionFail = 0;
    Json::Value root;
    if (!NRXParseJson(body, root) || !NRXJsonMember(root, "status"))
        return -1;
    m_nStatus = NRXReadMappedStatus(root, L"CTelvaLogin", -1);
    if (NRXJsonMember(root, "orvel_cluster_status")) {
        const int cluster = NRXGetJsonInt(root, "orvel_cluster_status");
        if (cluster == 0 || cluster == 1)
            m_bCluster = cluster;
        else if (cluster == -1)
            m_nStatus = -37;
        else if (cluster == -2) {
            if (m_nStatus == 0)
                m_nStatus = -40;
        } else
            NRX_LOG(NRX_LOG_DETAIL, L"CTelvaLogin::Parser Incorrect cluster status(%d)", cluster);
    }
    m_strCUID = NRXJsonText(root, "cuid", 2048);
    if (m_nStatus != 0 && m_nStatus != -37)
        return 1;
    m_strMyGroveNasDN = NRXJsonText(root, "mygrovenas_dn", 2048);
    m_strDDNSDN = NRXJsonText(root, "ddns_dn", 2048);
    m_strExternalIP = NRXJsonText(root, "ext_ip", 2048);
    m_strLocalIP = NRXJsonText(root, "local_ip", 2048);
    m_strLocalIPList = NRXJsonText(root, "local_ip_list", 2048);
    m_nPort = NRXGetJsonInt(root, "port");
    m_nSSLPort = NRXGetJsonInt(root, "sslPort");
    m_nExtPort = NRXGetJsonInt(root, "extPort");
    m_nExtSSLPort = NRXGetJsonInt(root, "extSslPort");
    m_bHomeSectionFail = NRXGetJsonInt(root, "home_section_fail") == 1 ? 1 : 0;
    if (!NRXJsonMember(root, "sid"))
        return -1;
    m_strSid = NRXJsonText(root, "sid", 260);
    m_bAdmin = NRXJsonString(root, "admingroup") == "1" ? 1 : 0;
    m_bACL = NRXJsonString(root, "enableACL") == "1" ? 1 : 0;
    m_strServerName = NRXJsonText(root, "servername", 260);
    m_strUserName = NRXJsonText(root, "username", 260);
    if (m_bCluster)
        m_strSlaveID = NRXJsonText(root, "orvel_slave_id", 260);
    return 1;
}

int NRXLogin(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bUseTLS, LPCWSTR computerName,
             LPCWSTR userUID, LPCWSTR userAgent, unsigned deviceType, int, int, int proxyMode,
             LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor,
             LPCWSTR clientVersion, LPCWSTR token, int* pCancel, int* pTimeoutMs, LPWSTR lpServerName,
             LPWSTR lpUserName, int* pAdmin, int* pAuthStatus, NRXAuthContext** ppContext,
             NRXProxyInfo* pProxyInfo) {
    NRXRequest r(L"NRXLogin", host, port);
    if (!NonEmpty(host) || !NonEmpty(userName) || !password || port == 0 || !lpServerName || !lpUserName ||
        !pAdmin || !pAuthStatus || !ppContext)
        return r.InvalidParameter();
    *pAuthStatus = -1;
    if (!NRXPrepareLoginPost(r, "/cgi-bin/filemanager/nrx2Login.cgi", bUseTLS, userAgent, forwardedFor,
                             proxyMode, proxyHost, proxyUser, proxyPassword, pCancel,
                             NRXLoginTimeout(pTimeoutMs)))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    // This CGI decodes the user name once more than the form encoding does.
    std::wstring encodedUser = userName;
    NRXUrlEncode(encodedUser);
    r.m_form.Add({"user", win32::WideToUtf8(encodedUser)});
    r.m_form.Add({"pwd", NRXPasswordField(password)});
    if (NonEmpty(computerName) && NonEmpty(userUID))
        AddClientFields(r.m_form, computerName, userUID, deviceType, clientVersion);
    r.Perform();

    int result = 0;
    CDorviManLogin parser;
    if (r.Ok()) {
        if (parser.Parser(r.Body()) != 1) {
            r.CopyFoundProxy(pProxyInfo);
            return r.ParseFailure(kParseFailureFormat);
        }
        TakeAuthStatus(r, parser.m_nStatus, pAuthStatus);
    } else {
        RedirectedToHttps(r, pAuthStatus);
        result = r.Classify(NRX_CHECK_404 | NRX_CHECK_408);
    }

    if (result == 0 && parser.m_szSid[0]) {
        NRXAuthContext* c = NRXAllocAuthContext();
        if (!c || !NRXSetAuthContextText(&c->lpSid, parser.m_szSid)) {
            NRXFreeAuthContext(c);
            result = NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
        } else {
            c->bSSL = bUseTLS;
            if (NonEmpty(token))
                NRXSetAuthContextText(&c->lpVToken, token);
            KeepSessionSettings(c, r, userAgent, proxyMode, proxyHost, proxyUser, proxyPassword);
            *ppContext = c;
            CopyName(lpServerName, parser.m_szServerName, 0);
            CopyName(lpUserName, parser.m_szUserName, 0);
            *pAdmin = parser.m_bAdmin;
        }
    } else if (result == 0) {
        result = NRX_PARSE_XML_FAIL;
    }
    r.CopyFoundProxy(pProxyInfo);
    return result == 0 ? 0 : r.Finish(result);
}

int AuthLogin(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, LPCWSTR clientId, int bUseTLS,
              LPCWSTR userAgent, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword,
              LPCWSTR forwardedFor, int* pCancel, int* pTimeoutMs, int nLoginKind, LPCWSTR lpText,
              LPCWSTR expectedCUID, LPCWSTR expectedSUID, int* pNasMatch, int* pEmergencyLimitReached,
              int* pTwoStepFlags, int* pAuthStatus, NRXAuthContext** ppContext, NRXProxyInfo* pProxyInfo) {
    NRXRequest r(L"AuthLogin", host, port);
    const bool needsText = nLoginKind == NRX_LOGIN_SECURITY_ANSWER || nLoginKind == NRX_LOGIN_SECURITY_CODE ||
                           nLoginKind == NRX_LOGIN_QRCODE;
    if (!NonEmpty(host) || !NonEmpty(userName) || !password || port == 0 || !NonEmpty(clientId) ||
        !pAuthStatus || (needsText && !NonEmpty(lpText)))
        return r.InvalidParameter();
    if (pNasMatch)
        *pNasMatch = -1;
    if (pEmergencyLimitReached)
        *pEmergencyLimitReached = 0;
    if (pTwoStepFlags)
        *pTwoStepFlags = 0;
    if (ppContext)
        *ppContext = nullptr;
    // No verdict yet: an address test that gets no reply leaves none, and the caller must not
    // read the value it started with as the NAS's answer.
    *pAuthStatus = -1;

    int valid = 0;
    const int tested = NRXValidIP(host, port, bUseTLS, userName, expectedSUID, expectedCUID, userAgent,
                                  proxyMode, proxyHost, proxyUser, proxyPassword, forwardedFor, &valid,
                                  pCancel, pTimeoutMs ? *pTimeoutMs : 0, pTwoStepFlags);
    if (tested != 0)
        return tested;
    if (NonEmpty(expectedCUID) && valid == 0) {
        if (pNasMatch)
            *pNasMatch = 0;
        *pAuthStatus = -2;
        return 0;
    }
    if (nLoginKind == NRX_LOGIN_PASSWORD && !password[0]) {
        *pAuthStatus = -2;
        return 0;
    }

    *pAuthStatus = -1;
    if (!NRXPrepareLoginPost(r, "/cgi-bin/authLogin.cgi", bUseTLS, userAgent, forwardedFor, proxyMode,
                             proxyHost, proxyUser, proxyPassword, pCancel, NRXLoginTimeout(pTimeoutMs)))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    const std::string text = win32::WideToUtf8(Wide(lpText));
    AddAuthLoginFields(r.m_form, nLoginKind, win32::WideToUtf8(userName), text,
                       password[0] ? NRXPasswordField(password) : std::string());
    if (!(nLoginKind == NRX_LOGIN_TOKEN && !text.empty()))
        r.m_form.Add({"remme", "1"});
    r.m_form.Add({"client_agent", r.m_userAgent});
    r.m_form.Add({"client_app", "Telva"});
    r.m_form.Add({"client_id", win32::WideToUtf8(clientId)});
    r.Perform();

    int result = 0;
    std::wstring sid, token;
    if (r.Ok()) {
        CAuthLoginXml parser;
        parser.m_nLoginKind = nLoginKind;
        parser.m_bJson = nLoginKind == NRX_LOGIN_QRCODE || nLoginKind == NRX_LOGIN_APPROVE ||
                                 nLoginKind == NRX_LOGIN_VERIFICATION_CODE
                             ? 1
                             : 0;
        if (parser.Parser(r.Body()) != 1) {
            r.CopyFoundProxy(pProxyInfo);
            return r.ParseFailure(kParseFailureFormat);
        }
        TakeAuthStatus(r, parser.m_nResult, pAuthStatus);
        if (parser.m_nResult == 0) {
            sid = parser.m_strSid;
            token = parser.m_strToken;
            if (nLoginKind == NRX_LOGIN_TOKEN && token.empty())
                token = Wide(lpText);
        }
        if (pNasMatch) {
            if (!parser.m_strCUID.empty() && NonEmpty(expectedCUID))
                *pNasMatch = win32::EqualsNoCase(parser.m_strCUID, expectedCUID) ? 1 : 0;
            else if (!parser.m_strSUID.empty() && NonEmpty(expectedSUID))
                *pNasMatch = win32::EqualsNoCase(parser.m_strSUID, expectedSUID) ? 1 : 0;
        }
        if (pEmergencyLimitReached)
            *pEmergencyLimitReached = parser.m_bEmergencyLimitReached;
        if (pTwoStepFlags)
            *pTwoStepFlags = parser.m_nTwoStepFlags;
    } else if (!RedirectedToHttps(r, pAuthStatus)) {
        // A 302 leaves the result 0: the caller reads the auth status.
        result = r.Classify(NRX_CHECK_404 | NRX_CHECK_408);
    }
    r.CopyFoundProxy(pProxyInfo);

    if (!sid.empty()) {
        NRXAuthContext* c = NRXAllocAuthContext();
        const bool built = c && NRXSetAuthContextText(&c->lpSid, sid.c_str()) &&
                           NRXSetAuthContextText(&c->lpVToken, token.c_str());
        if (c) {
            c->bSSL = bUseTLS;
            c->bSyncCGI = 1;
            if (!r.m_forwardedFor.empty())
                NRXCopyText(c->szForwardedFor, win32::Utf8ToWide(r.m_forwardedFor));
        }
        if (built && !token.empty() && ppContext) {
            *ppContext = c;
        } else {
            // A session nobody can use is ended on the NAS rather than left open there.
            if (c && c->lpSid)
                AuthLogout(host, port, c);
            NRXFreeAuthContext(c);
            if (!built || token.empty()) {
                NRX_LOG(NRX_LOG_DETAIL, L"AuthLogin(%s:%d): %s", r.m_host, port,
                        built ? L"no token with the session" : L"NRX_PARSE_XML_INSUFFICIENT_BUFFER");
                result = NRX_PARSE_XML_INSUFFICIENT_BUFFER;
            }
        }
    }
    return result == 0 ? 0 : r.Finish(result);
}

int TelvaLogin(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bUseTLS, LPCWSTR computerName,
               LPCWSTR userUID, LPCWSTR userAgent, unsigned deviceType, int, int, int proxyMode,
               LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor,
               LPCWSTR clientVersion, int* pCancel, int* pTimeoutMs, int bFastCGI, LPCWSTR expectedCUID,
               LPCWSTR token, int* pNasMatch, LPWSTR lpServerName, LPWSTR lpUserName, int* pAdmin,
               int* pSlaveID, int* pACL, int* pAuthStatus, NRXAuthContext** ppContext,
               NRXProxyInfo* pProxyInfo, NRXDomainIPInfo* pAddress) {
    NRXRequest r(L"TelvaLogin", host, port);
    if (!NonEmpty(host) || !NonEmpty(userName) || !NonEmpty(computerName) || !NonEmpty(userUID) ||
        !NonEmpty(clientVersion) || !password || port == 0 || !lpServerName || !lpUserName || !pAdmin ||
        !pSlaveID || !pACL || !pAuthStatus || !ppContext)
        return r.InvalidParameter();
    if (pNasMatch)
        *pNasMatch = -1;
    *pAdmin = *pSlaveID = *pACL = 0;
    *pAuthStatus = -1;
    NRXAuthContext* given = *ppContext;

    if (!NRXPrepareLoginPost(r, "/cgi-bin/telva/telvasrv_login.cgi", bUseTLS, userAgent, forwardedFor,
                             proxyMode, proxyHost, proxyUser, proxyPassword, pCancel,
                             NRXLoginTimeout(pTimeoutMs)))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (given && NonEmpty(given->lpSid)) {
        r.m_sid = NRXRequest::EscapeComponent(given->lpSid);
        r.m_form.Add({"sid", win32::WideToUtf8(given->lpSid)});
    } else {
        r.m_form.Add({"user", win32::WideToUtf8(userName)});
        r.m_form.Add({"pwd", NRXPasswordField(password)});
    }
    AddClientFields(r.m_form, computerName, userUID, deviceType, clientVersion);
    r.Perform();

    int result = 0;
    CTelvaLogin parser;
    if (r.Ok()) {
        if (parser.Parser(r.Body()) != 1) {
            r.CopyFoundProxy(pProxyInfo);
            return r.ParseFailure(kParseFailureFormat);
        }
        TakeAuthStatus(r, parser.m_nStatus, pAuthStatus);
        if (parser.m_bHomeSectionFail)
            NRX_LOG(NRX_LOG_DETAIL, L"TelvaLogin(%s:%d): Home Section Failed", r.m_host, port);
        if (pNasMatch && !parser.m_strCUID.empty() && NonEmpty(expectedCUID))
            *pNasMatch = win32::EqualsNoCase(parser.m_strCUID, expectedCUID) ? 1 : 0;
    } else {
        RedirectedToHttps(r, pAuthStatus);
        result = r.Classify(NRX_CHECK_404 | NRX_CHECK_408);
    }
    if (pAddress)
        CopyAddresses(pAddress, parser);

    if (result == 0 && !parser.m_strSid.empty()) {
        NRXAuthContext* c = given ? given : NRXAllocAuthContext();
        if (!c || !NRXSetAuthContextText(&c->lpSid, parser.m_strSid.c_str())) {
            if (c != given)
                NRXFreeAuthContext(c);
            result = NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
        } else {
            if (!parser.m_strSlaveID.empty() && NRXCopyText(c->szSlaveID, parser.m_strSlaveID))
                *pSlaveID = 1;
            if (NonEmpty(token))
                NRXSetAuthContextText(&c->lpVToken, token);
            c->bFastCGI = bFastCGI;
            if (bFastCGI)
                NRX_LOG(NRX_LOG_ERROR, L"TelvaLogin(%s): Use Fast CGI", r.m_host);
            c->bSyncCGI = 1;
            c->bEnableACL = parser.m_bACL;
            c->bSSL = bUseTLS;
            *ppContext = c;
            CopyName(lpServerName, parser.m_strServerName, 1);
            CopyName(lpUserName, parser.m_strUserName, 1);
            KeepSessionSettings(c, r, userAgent, proxyMode, proxyHost, proxyUser, proxyPassword);
            *pAdmin = parser.m_bAdmin;
            *pACL = parser.m_bACL;
        }
    } else if (result == 0) {
        result = NRX_PARSE_XML_FAIL;
    }
    r.CopyFoundProxy(pProxyInfo);
    return result == 0 ? 0 : r.Finish(result);
}
