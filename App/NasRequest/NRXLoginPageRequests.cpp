#include "NRXLoginPageRequests.h"

#include "NRXFrame.h"
#include "NRXLoginPost.h"
#include "Text.h"

#include <cstring>
#include <string>

namespace {

constexpr char kLoginPage[] = "/cgi-bin/authLogin.cgi";
constexpr int kTimeoutMs = 60000;
// Withdrawing a sign-in must not hold up the page that is being closed.
constexpr int kCancelTimeoutMs = 3000;

bool Given(LPCWSTR text) {
    return text && text[0];
}

std::string Utf8(LPCWSTR text) {
    return win32::WideToUtf8(text ? text : L"");
}

// The page answered other than 200, or the transfer failed.
int PageFailure(NRXTelvaRequest& r) {
    const cpr::Response& response = r.Response();
    const long status = response.status_code;
    const int transport = static_cast<int>(response.error.code);
    r.Line(L": SendHttpRequest failed(statusCode=%d)(r.error.code=%d)", status, transport);
    if (!response.error) {
        struct Known {
            long status;
            int result;
            const wchar_t* name;
        };
        static const Known kKnown[] = {
            {302, NRX_PARSE_XML_FAIL, L"NRX_FORCE_HTTPS_REDIRECT"},
            {404, NRX_PARSE_XML_CGI_NOT_FOUND, L"NRX_PARSE_XML_CGI_NOT_FOUND"},
            {407, NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ, L"NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"},
            {408, NRX_PARSE_XML_HTTP_REQUEST_TIMEOUT, L"HTTP_STATUS_REQUEST_TIMEOUT"},
            {503, NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL, L"NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL"},
        };
        for (const Known& k : kKnown)
            if (k.status == status) {
                r.Line(L": %s", k.name);
                return r.Finish(k.result);
            }
    }
    const int mapped = NRXMapTransportError(transport);
    r.Line(L": Failed(statusCode=%d)(errorCode=%d)(nError=%d)", status, transport, mapped);
    return r.Finish(mapped == 0 ? NRX_PARSE_XML_FAIL : mapped);
}

// A copy the caller owns.
char* NewText(const std::string& text) {
    char* copy = new char[text.size() + 1]();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

int NRXUserPasswordless(LPCWSTR host, int port, LPCWSTR userName, int bSSL, LPCWSTR userAgent, int proxyMode,
                        LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor,
                        int* pCancel, int* pPasswordless, int* pMethods) {
    NRXTelvaRequest r(L"NRXUserPasswordless", host, port, true);
    if (!Given(host) || !Given(userName) || port == 0)
        return r.InvalidParameter();
    if (pPasswordless)
        *pPasswordless = 0;
    if (pMethods)
        *pMethods = 0;
    if (!NRXPrepareLoginPost(r, "/cgi-bin/authLogin.cgi?func=passwordless&op=8", bSSL, userAgent,
                             forwardedFor, proxyMode, proxyHost, proxyUser, proxyPassword, pCancel,
                             kTimeoutMs))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    r.m_form.Add({"user", Utf8(userName)});
    r.Perform();
    if (!r.Ok())
        return PageFailure(r);

    CUserPasswordlessJson parser;
    if (parser.Parser(r.Body()) != 1) {
        if (r.Response().text.empty())
            r.Line(L" NRX_PARSE_XML_EMPTY_RESPONSE");
        else
            r.Log(r.m_logLevel, false, L"UserPasswordless(%s:%d) NRX_PARSE_XML_FAIL", r.m_host, r.m_port);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    if (pPasswordless)
        *pPasswordless = parser.m_bPasswordlessEnabled;
    if (pMethods) {
        if (parser.m_bQRCodeEnabled)
            *pMethods |= NRX_SIGNIN_QR_CODE;
        if (parser.m_bApproveLoginEnabled)
            *pMethods |= NRX_SIGNIN_APPROVE;
        if (parser.m_bPasswordEnabled)
            *pMethods |= NRX_SIGNIN_PASSWORD;
    }
    return 0;
}

int NRXGetLoginSessionInfo(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bSSL,
                           LPCWSTR userAgent, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser,
                           LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pCancel, int nKind,
                           char** ppCode, char** ppSession) {
    NRXTelvaRequest r(L"NRXGetLoginSessionInfo", host, port, true);
    const char* func = nKind == LOGIN_SESSION_QR_CODE             ? "qr_code"
                       : nKind == LOGIN_SESSION_APPROVE           ? "approve"
                       : nKind == LOGIN_SESSION_VERIFICATION_CODE ? "verification_code"
                                                                  : nullptr;
    if (!Given(host) || !Given(userName) || port == 0 || !ppCode || !ppSession || !func)
        return r.InvalidParameter();
    if (!NRXPrepareLoginPost(r, kLoginPage, bSSL, userAgent, forwardedFor, proxyMode, proxyHost, proxyUser,
                             proxyPassword, pCancel, kTimeoutMs))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    r.m_form.Add({"func", func});
    r.m_form.Add({"op", nKind == LOGIN_SESSION_QR_CODE ? "2" : "1"});
    r.m_form.Add({"user", Utf8(userName)});
    r.m_form.Add({"client_agent", r.m_userAgent});
    if (Given(password))
        r.m_form.Add({"pwd", NRXPasswordField(password)});
    r.Perform();
    if (!r.Ok())
        return PageFailure(r);

    CGetQRCodeJson parser;
    if (parser.Parser(r.Body(), nKind) != 1)
        return r.ParseFailure(L"%s(%s:%d) %s");
    // The parser holds texts only for a sign-in the NAS let through (auth_pass 1).
    if (!parser.m_strCode.empty())
        *ppCode = NewText(parser.m_strCode);
    if (!parser.m_strSession.empty())
        *ppSession = NewText(parser.m_strSession);
    return 0;
}

int NRXCancelLoginSession(LPCWSTR host, int port, int bSSL, LPCWSTR userAgent, int proxyMode,
                          LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor,
                          int* pCancel, int nKind, LPCWSTR sessionId) {
    NRXTelvaRequest r(L"NRXCancelLoginSession", host, port, true);
    std::string session;
    if (!Given(host) || port == 0 || !Given(sessionId) || nKind == 0 ||
        !NRXRequestCore::ShortUtf8(sessionId, session))
        return r.InvalidParameter();
    if (!NRXPrepareLoginPost(r, kLoginPage, bSSL, userAgent, forwardedFor, proxyMode, proxyHost, proxyUser,
                             proxyPassword, pCancel, kCancelTimeoutMs))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    r.m_timeoutFixed = true;
    if (nKind == LOGIN_SESSION_QR_CODE)
        r.m_form.Add({"func", "qr_code"});
    else if (nKind == LOGIN_SESSION_APPROVE)
        r.m_form.Add({"func", "approve"});
    r.m_form.Add({"op", "3"});
    r.m_form.Add({"session", session});
    r.Perform();
    return r.Ok() ? 0 : PageFailure(r);
}
