#include "NRXSession.h"

#include "NRXRequest.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "Text.h"
#include "WinError.h"

#include <cwchar>

namespace {

constexpr wchar_t kParseFailureFormat[] = L"%s(%s:%d) %s";

bool NonEmpty(LPCWSTR text) {
    return text && text[0];
}

// The activation's out status from the NAS status (mapped).
int ActivationStatus(int mapped) {
    switch (mapped) {
    case 0:
        return 0;
    case -5:
        return -38;
    case -8:
        return -39;
    default:
        return -2;
    }
}

int ActivationInvalid(const wchar_t* function) {
    NRX_LOG(NRX_LOG_DETAIL, L"%s: NRX_PARSE_XML_INVALID_PARAMETER", function);
    return ERROR_INVALID_PARAMETER;
}

// The logouts wait one second, with or without the forwarded-for header (which would
// double a request's time-out).
void LogoutShape(NRXRequest& r, const char* path, int bSSL) {
    r.m_url = NRXFormatA("%s%s:%d%s?sid=%s&logout=1", NRXScheme(bSSL), r.m_hostUtf8, r.m_port, path, r.m_sid);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_baseTimeoutMs = r.m_forwardedFor.empty() ? 1000 : 500;
}

// The GET of NRXLogout and TelvaLogout with their reading of the reply.
int EndSession(NRXRequest& r, NRXAuthContext* c, const char* path, bool logSuccess) {
    if (!r.FromContext(c))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    LogoutShape(r, path, c->bSSL);
    CDorviManGetResultJson parser;
    if (const int rc = r.Exchange(c, nullptr, parser, 0, kParseFailureFormat))
        return rc;
    if (parser.m_nStatus == 0 && parser.m_bSuccess) {
        if (logSuccess)
            NRX_LOG(r.m_logLevel, L"%s(%s:%d): successfully", r.m_function, r.m_host, r.m_port);
        return 0;
    }
    NRX_LOG(r.m_logLevel, L"%s(%s:%d): NRX_PARSE_XML_FAIL status(%d) success(%d)", r.m_function, r.m_host,
            r.m_port, parser.m_nStatus, parser.m_bSuccess);
    return r.Finish(NRX_PARSE_XML_FAIL);
}

int CopyOut(const wchar_t* function, LPCWSTR text, bool mayBeEmpty, int* pSize, LPWSTR lpBuffer) {
    if (!pSize || *pSize == 0 || !lpBuffer || (!mayBeEmpty && !NonEmpty(text)))
        return ActivationInvalid(function);
    const size_t length = text ? wcslen(text) : 0;
    if (length < static_cast<size_t>(*pSize)) {
        wmemcpy(lpBuffer, text ? text : L"", length);
        lpBuffer[length] = 0;
        return 0;
    }
    *pSize = static_cast<int>(length + 1);
    return ERROR_INSUFFICIENT_BUFFER;
}

} // namespace

int CActivateJson::Parser(const char* body) {
    m_nAdminGroup = -1;
    m_strServerName.clear();
    m_nStatus = -1;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    m_nStatus = NRXGetJsonInt(root, "status");
    if (NRXJsonMember(root, "admingroup"))
        m_nAdminGroup = NRXJsonString(root, "admingroup") == "1" ? 1 : 0;
    m_strServerName = NRXJsonText(root, "servername", 260);
    return 1;
}

int CActivateJson::GetAdminGroup(int* pAdmin) const {
    if (m_nAdminGroup != 0 && m_nAdminGroup != 1)
        return 0;
    if (pAdmin)
        *pAdmin = m_nAdminGroup;
    return 1;
}

int TelvaActivateSid(LPCWSTR host, int port, NRXAuthContext* pContext, LPCWSTR slaveId, int* pStatus) {
    NRXRequest r(L"TelvaActivateSid", host, port);
    if (!pContext || !NonEmpty(pContext->lpSid) || !pContext->szSlaveID[0] || !pStatus)
        return ActivationInvalid(r.m_function);
    *pStatus = -1;
    std::string prefix;
    if (!r.FromContext(pContext) || !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", slaveId), prefix))
        return ActivationInvalid(r.m_function);
    r.m_url = NRXFormatA("%s%s:%d/%scgi-bin/telva/telvasrv.cgi?func=activate&token=%s",
                         NRXScheme(pContext->bSSL), r.m_hostUtf8, port, prefix, r.m_sid);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_baseTimeoutMs = 60000;
    CDorviManGetResultJson parser;
    if (const int rc = r.Exchange(pContext, nullptr, parser, 0, kParseFailureFormat))
        return rc;
    *pStatus = ActivationStatus(parser.m_nStatus);
    if (parser.m_nStatus != 0)
        NRX_LOG(NRX_LOG_DETAIL, L"TelvaActivateSid(%s:%d): Status failed(%d)(%d)", r.m_host, port,
                parser.m_nStatus, *pStatus);
    return 0;
}

int TelvaActivateSid2(LPCWSTR host, int port, int bUseTLS, LPCWSTR sid, LPCWSTR slaveId, LPCWSTR userAgent,
                      LPCWSTR computerName, int, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser,
                      LPCWSTR proxyPassword, LPCWSTR forwardedFor, LPCWSTR token, int bFastCGI, int* pStatus,
                      LPWSTR lpServerName, int* pAdmin, NRXAuthContext** ppContext) {
    NRXRequest r(L"TelvaActivateSid2", host, port);
    if (!NonEmpty(sid) || !NonEmpty(slaveId) || !NonEmpty(userAgent) || !NonEmpty(computerName) || !pStatus ||
        !lpServerName || !pAdmin || !ppContext)
        return ActivationInvalid(r.m_function);
    *pStatus = -1;
    if (!r.Prepare() || !r.SetUserAgent(userAgent) ||
        (NonEmpty(forwardedFor) && !r.SetForwardedFor(forwardedFor)))
        return ActivationInvalid(r.m_function);
    r.m_sid = NRXRequest::EscapeComponent(sid);
    r.m_url = NRXFormatA("%s%s:%d/cgi-bin/telva/telvasrv.cgi?func=activate&token=%s", NRXScheme(bUseTLS),
                         r.m_hostUtf8, port, r.m_sid);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_baseTimeoutMs = 60000;
    r.SetProxy(proxyMode, proxyHost, proxyUser, proxyPassword);
    CActivateJson parser;
    if (const int rc = r.Exchange(nullptr, nullptr, parser, 0, kParseFailureFormat))
        return rc;
    // The same function answers both activations, so its status is read the same way: through the NAS
    // status map.
    const int mapped = NRXMapNASStatus(parser.m_nStatus);
    *pStatus = ActivationStatus(mapped);
    if (mapped != 0)
        NRX_LOG(NRX_LOG_DETAIL, L"TelvaActivateSid2(%s:%d): Status failed(%d)(%d)", r.m_host, port, mapped,
                *pStatus);
    int admin = 0;
    if (parser.m_strServerName.empty() || !parser.GetAdminGroup(&admin)) {
        NRX_LOG(NRX_LOG_DETAIL, L"TelvaActivateSid2(%s:%d): NRX_PARSE_XML_FAIL", r.m_host, port);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    wmemcpy(lpServerName, parser.m_strServerName.c_str(), parser.m_strServerName.size() + 1);
    *pAdmin = admin;
    if (*pStatus != 0)
        return 0;

    NRXAuthContext* c = NRXAllocAuthContext();
    if (!c || !NRXSetAuthContextText(&c->lpSid, sid)) {
        NRXFreeAuthContext(c);
        return r.Finish(NRX_PARSE_XML_BUFFER_NOT_ENOUGH);
    }
    c->bSSL = bUseTLS;
    c->bSyncCGI = 1;
    c->bFastCGI = bFastCGI;
    if (NonEmpty(token))
        NRXSetAuthContextText(&c->lpVToken, token);
    if (wcslen(slaveId) < 260)
        NRXCopyText(c->szSlaveID, slaveId);
    NRXCopyText(c->szUserAgent, userAgent);
    c->dwProxyMode = proxyMode;
    if (NonEmpty(proxyHost))
        NRXCopyText(c->szProxyServer, proxyHost);
    if (NonEmpty(proxyUser))
        NRXCopyText(c->szProxyUser, proxyUser);
    if (NonEmpty(proxyPassword))
        NRXCopyText(c->szProxyPassword, proxyPassword);
    r.CacheFoundProxy(c);
    if (!r.m_forwardedFor.empty())
        NRXCopyText(c->szForwardedFor, win32::Utf8ToWide(r.m_forwardedFor));
    *ppContext = c;
    return 0;
}

int NRXLogout(LPCWSTR host, int port, int bSend, NRXAuthContext* pContext) {
    NRXRequest r(L"NRXLogout", host, port);
    if (!pContext)
        return r.InvalidParameter();
    int result = 0;
    if (bSend) {
        if (!NonEmpty(host) || port == 0 || !NonEmpty(pContext->lpSid))
            result = r.InvalidParameter();
        else
            result = EndSession(r, pContext, "/cgi-bin/filemanager/nrx2Logout.cgi", false);
    }
    NRXFreeAuthContext(pContext);
    return result;
}

int TelvaLogout(LPCWSTR host, int port, int bSend, NRXAuthContext* pContext) {
    NRXRequest r(L"TelvaLogout", host, port);
    r.m_logLevel = NRX_LOG_ERROR;
    if (!pContext)
        return r.InvalidParameter();
    int result = 0;
    if (bSend) {
        if (!NonEmpty(host) || port == 0) {
            result = r.InvalidParameter();
        } else if (NonEmpty(pContext->lpSid)) {
            result = EndSession(r, pContext, "/cgi-bin/telva/telvasrv_logout.cgi", true);
            if (NonEmpty(pContext->lpVToken))
                AuthLogout(host, port, pContext);
        }
    }
    NRXFreeAuthContext(pContext);
    return result;
}

int AuthLogout(LPCWSTR host, int port, NRXAuthContext* pContext) {
    NRXRequest r(L"AuthLogout", host, port);
    r.m_logLevel = NRX_LOG_ERROR;
    if (!pContext || !NonEmpty(host) || port == 0)
        return r.InvalidParameter();
    if (!NonEmpty(pContext->lpSid))
        return 0;
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    LogoutShape(r, "/cgi-bin/authLogout.cgi", pContext->bSSL);
    r.Perform();
    r.CacheFoundProxy(pContext);
    if (!r.Ok())
        return r.Failure(0);
    const std::wstring passed = NRXXmlTagText(r.Body(), "authPassed");
    if (win32::EqualsNoCase(passed, L"1")) {
        NRX_LOG(NRX_LOG_ERROR, L"AuthLogout(%s:%d): successfully", r.m_host, port);
        return 0;
    }
    NRX_LOG(NRX_LOG_ERROR, L"AuthLogout(%s:%d): NRX_PARSE_XML_FAIL AuthStatus(%d)", r.m_host, port,
            passed.empty() ? -1 : -2);
    return r.Finish(NRX_PARSE_XML_FAIL);
}

int NRXGetSid(NRXAuthContext* pContext, int* pSize, LPWSTR lpBuffer) {
    return CopyOut(L"NRXGetSid", pContext ? pContext->lpSid : nullptr, false, pContext ? pSize : nullptr,
                   lpBuffer);
}

int NRXGetVToken(NRXAuthContext* pContext, int* pSize, LPWSTR lpBuffer) {
    return CopyOut(L"NRXGetVToken", pContext ? pContext->lpVToken : nullptr, false,
                   pContext ? pSize : nullptr, lpBuffer);
}

int NRXGetSlaveID(NRXAuthContext* pContext, int* pSize, LPWSTR lpBuffer) {
    return CopyOut(L"NRXGetSlaveID", pContext ? pContext->szSlaveID : nullptr, true,
                   pContext ? pSize : nullptr, lpBuffer);
}
