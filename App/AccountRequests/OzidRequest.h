// The frame every request to the account service runs: one blocking HTTPS call on the
// caller's thread with the program's user agent, the service's header set, the server's
// certificate and host name verified against the authority the settings name (never
// trusted on first use), no redirect followed, the 60 s time-out with one repeat of a
// transfer that timed out early, the proxy of the caller's settings, and a cancel flag
// that aborts the transfer once it is non-zero.
//
//   OzidAccountRequest r(L"OzidAPIAPPSignin");
//   if (!r.Open(host, version, proxyMode, proxyServer, proxyUser, proxyPassword, pCancel))
//       return OZID_RESULT_INVALID_PARAMETER; // logged, nothing sent
//   r.m_url = r.Root() + "/oauth/token";
//   COzidAPIAPPSigninJson parser;
//   int result = r.Run(OzidStatusRule::Signin, [&](const char* body) { return parser.Parser(body); });
//
// The lines go to the debugger output (NRXLog) under bit 8 of the request library's mask;
// none holds a token, a code, a secret or a password.
#pragma once

#include "NRXRequestCore.h"
#include "WinTypes.h"

#include <string>

// Results: 0 success; others are failures.
#define OZID_RESULT_OK 0
#define OZID_RESULT_CONNECT_FAILED 2
#define OZID_RESULT_INVALID_PARAMETER 8
#define OZID_RESULT_NO_BUFFER 9
#define OZID_RESULT_REFUSED 10
#define OZID_RESULT_PROXY_AUTH 11
#define OZID_RESULT_UNAVAILABLE 12
#define OZID_RESULT_BAD_REPLY 14

// The header pairs of the account requests.
void MakeFormContentTypeHeader(cpr::Header& header);
void MakeAcceptJsonHeader(cpr::Header& header);
void MakeAppIdHeader(cpr::Header& header, const std::string& clientId);
void MakeSubAppIdHeader(cpr::Header& header, const std::string& clientId);
void MakeAppVersionHeader(cpr::Header& header, const std::string& version);
void MakeAuthorizationHeader(cpr::Header& header, const std::string& accessToken);

// What a request makes of an HTTP status other than 200 (which is always read).
enum class OzidStatusRule {
    Signin,       // 407 11, 503 12, any other the transport's outcome
    Refresh,      // 400 to 499 read, 503 to 505 12, any other the transport's
    TokenByCode,  // 407 11, 503 to 505 12, other 400 to 499 10, any other the transport's
    Device,       // 407 11, 503 to 505 12, other 400 to 499 10, any other the transport's
    DeviceSearch, // 400 read, then as Device
};

class OzidAccountRequest : public NRXRequestCore {
public:
    explicit OzidAccountRequest(const wchar_t* name);

    // "<name> NRX_PARSE_XML_INVALID_PARAMETER", 8.
    int InvalidParameter();

    // The service's host ("name", or "name:port" where a deployment serves it elsewhere
    // than 443), the version, the proxy and the cancel flag; the client id and secret of
    // the settings. False (logged, 8) when the host is no host name or address or a text
    // is too long.
    bool Open(LPCWSTR host, LPCWSTR version, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
              LPCWSTR proxyPassword, LONG* pCancel);
    // "https://host:port", or without the port unless the host named one.
    std::string Root(bool bDefaultPort = true) const;
    // "Authorization: Bearer <token>" with the header set.
    void Authorize(LPCWSTR accessToken);
    // A value for the URL: its UTF-8 bytes percent-encoded, so that no character of a
    // name, an id or a token can change the request.
    static std::string Escape(LPCWSTR text);

    // Performs the request: a status the rule reads goes to `read` (the parser's
    // result, 1 when it read the body). 0 when it was read, else the failure's code.
    template <class Read> int Run(OzidStatusRule rule, Read read) {
        Perform();
        const int outcome = Judge(rule);
        if (outcome != kRead)
            return Finish(outcome);
        if (read(Body()) != 1) {
            Line(m_response.text.empty() ? L" NRX_PARSE_XML_EMPTY_RESPONSE" : L" NRX_PARSE_XML_FAIL");
            return Finish(OZID_RESULT_BAD_REPLY);
        }
        return OZID_RESULT_OK;
    }

    // The closing rule of a failure (a connect failure or 12029 gives 2) and its lines.
    int Finish(int result);

    // A line "<name><text>" under bit 8.
    template <class... Args> void Line(const wchar_t* text, const Args&... args) const {
        const std::wstring format = std::wstring(L"%s") + text;
        Log(m_logLevel, false, format.c_str(), m_function, args...);
    }

    std::string m_clientId;
    std::string m_clientSecret;
    // The status lines also name the HTTP status (the steps of the full device list).
    bool m_statusInLines = false;

private:
    static constexpr int kRead = -1;
    int Judge(OzidStatusRule rule);
    bool m_explicitPort = false;
};
