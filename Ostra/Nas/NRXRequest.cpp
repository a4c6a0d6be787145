#include "NRXRequest.h"

#include "NRXParsers.h"
#include "Text.h"

const NRXLogSink& NRXLayerLogSink() {
    static const NRXLogSink sink{&NRXGetLogMask, &NRXLogV, &NRXLogShareV};
    return sink;
}

void NRXRequest::CopyFoundProxy(NRXProxyInfo* pInfo) const {
    if (!pInfo || !m_proxyFound)
        return;
    pInfo->dwAccessType = m_foundAccessType;
    if (!m_foundProxy.empty())
        NRXCopyText(pInfo->szProxy, m_foundProxy);
    if (!m_foundBypass.empty())
        NRXCopyText(pInfo->szProxyBypass, m_foundBypass);
}

int NRXValidIP(LPCWSTR host, int port, int bSSL, LPCWSTR userName, LPCWSTR expectedSUID, LPCWSTR expectedCUID,
               LPCWSTR userAgent, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
               LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pValid, int* pCancel, int timeoutMs,
               int* pTwoStepFlags) {
    NRXRequest r(L"NRXValidIP", host, port);
    r.m_logLevel = NRX_LOG_ERROR;
    r.m_logThroughShare = true;
    if (!host || !host[0] || port == 0 || !userName || !pValid || !r.Prepare()) {
        if (host && host[0] && port != 0 && userName && pValid)
            return NRX_PARSE_XML_INVALID_PARAMETER; // Prepare logged it
        return r.InvalidParameter();
    }
    if (!r.SetUserAgent(userAgent && userAgent[0] ? userAgent : L"VornDorviMan"))
        return r.InvalidParameter();
    *pValid = 0;
    // Only a relay tunnel on this machine is told whom it forwards for.
    if (win32::EqualsNoCase(r.m_host, L"127.0.0.1") && forwardedFor && forwardedFor[0] &&
        !r.SetForwardedFor(forwardedFor))
        return r.InvalidParameter();
    if (pCancel && __atomic_load_n(pCancel, __ATOMIC_RELAXED))
        return NRX_PARSE_XML_FAIL;

    r.m_url = NRXFormatA("%s%s:%d/cgi-bin/authLogin.cgi", NRXScheme(bSSL), r.m_hostUtf8, port);
    r.m_headers = NRX_HEADERS_NONE;
    r.m_baseTimeoutMs = timeoutMs ? timeoutMs : 3000;
    r.m_pCancel = pCancel;
    r.SetProxy(proxyMode, proxyServer, proxyUser, proxyPassword);
    r.Perform();

    if (r.Ok()) {
        CAuthLoginXml parser;
        if (parser.Parser(r.Body()) != 1) {
            NRX_LOG(NRX_LOG_ERROR, L"NRXValidIP: NRX_PARSE_XML_FAIL");
            return NRX_PARSE_XML_FAIL;
        }
        *pValid = 1;
        if (expectedCUID && expectedCUID[0] && !parser.m_strCUID.empty()) {
            if (!win32::EqualsNoCase(expectedCUID, parser.m_strCUID))
                *pValid = 0;
            else
                NRX_LOG(NRX_LOG_ERROR, L"NRXValidIP: Valid IP (CUID) (%s)", r.m_host);
        }
        if (pTwoStepFlags)
            *pTwoStepFlags = parser.m_nTwoStepFlags;
        return 0;
    }
    const long status = r.Response().status_code;
    if (!r.Response().error && status == 404) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXValidIP(%s:%d): NRX_PARSE_XML_CGI_NOT_FOUND", r.m_host, port);
        return r.Finish(NRX_PARSE_XML_CGI_NOT_FOUND);
    }
    return r.Failure(NRX_CHECK_302 | NRX_CHECK_SECURE_16);
}
