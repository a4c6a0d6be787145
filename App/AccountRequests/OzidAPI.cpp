#include "OzidAPI.h"

#include "AccountJson.h"
#include "NRXRequestLog.h"
#include "Text.h"

#include <initializer_list>
#include <mutex>
#include <string>

namespace {

std::mutex g_settingsLock;
OzidClientSettings g_settings;

bool Empty(LPCWSTR text) {
    return !text || !*text;
}

std::string Utf8(LPCWSTR text) {
    return win32::WideToUtf8(text ? text : L"");
}

CString Text(const std::wstring& text) {
    return CString(text.c_str());
}

// POSTs a grant to the token endpoint (its type, the client's id and secret, then the
// grant's own pairs) and reads the reply into the record. A success names the request and
// the reply's error, never a token.
int PostGrant(OzidAccountRequest& r, const char* grant, std::initializer_list<cpr::Pair> own,
              OzidStatusRule rule, bool needAccessToken, OzidTokenReply* reply) {
    r.m_post = true;
    r.m_hasForm = true;
    r.m_form =
        cpr::Payload{{"grant_type", grant}, {"client_id", r.m_clientId}, {"client_secret", r.m_clientSecret}};
    for (const cpr::Pair& pair : own)
        r.m_form.Add(pair);
    COzidAPIAPPSigninJson parser;
    const int result = r.Run(rule, [&](const char* body) { return parser.Parser(body); });
    if (result != OZID_RESULT_OK)
        return result;
    if (needAccessToken && parser.GetAccessToken().empty()) {
        r.Line(L": no access_token");
        return r.Finish(OZID_RESULT_BAD_REPLY);
    }
    reply->error = Text(parser.GetError());
    reply->error_description = Text(parser.GetErrorDescription());
    reply->access_token = Text(parser.GetAccessToken());
    reply->token_type = Text(parser.GetTokenType());
    reply->refresh_token = Text(parser.GetRefreshToken());
    reply->expires_in = parser.m_nExpiresIn;
    r.Log(NRX_LOG_ERROR, false, L"%s: error(%s)", r.m_function, parser.GetError());
    return OZID_RESULT_OK;
}

} // namespace

void OzidAPISetClientSettings(const OzidClientSettings& settings) {
    std::lock_guard guard(g_settingsLock);
    g_settings = settings;
}

OzidClientSettings OzidAPIGetClientSettings() {
    std::lock_guard guard(g_settingsLock);
    return g_settings;
}

int OzidAPIAPPSignin(LPCWSTR host, LPCWSTR version, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
                     LPCWSTR proxyPassword, LONG* stopFlag, OzidTokenReply* reply) {
    OzidAccountRequest r(L"OzidAPIAPPSignin");
    if (Empty(host) || Empty(version) || !reply)
        return r.InvalidParameter();
    if (!r.Open(host, version, proxyMode, proxyServer, proxyUser, proxyPassword, stopFlag))
        return OZID_RESULT_INVALID_PARAMETER;
    r.m_url = r.Root() + "/oauth/token";
    return PostGrant(r, "client_credentials", {}, OzidStatusRule::Signin, false, reply);
}

int OzidAPIAPPRefreshToken(LPCWSTR host, LPCWSTR refreshToken, LPCWSTR version, int proxyMode,
                           LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
                           OzidTokenReply* reply) {
    OzidAccountRequest r(L"OzidAPIAPPRefreshToken");
    if (Empty(host) || Empty(refreshToken) || Empty(version) || !reply)
        return r.InvalidParameter();
    if (!r.Open(host, version, proxyMode, proxyServer, proxyUser, proxyPassword, stopFlag))
        return OZID_RESULT_INVALID_PARAMETER;
    r.m_url = r.Root() + "/oauth/token";
    return PostGrant(r, "refresh_token", {{"refresh_token", Utf8(refreshToken)}}, OzidStatusRule::Refresh,
                     false, reply);
}

int OzidAPIGetTokenByCode(LPCWSTR endpoint, LPCWSTR version, LPCWSTR code, LPCWSTR verifier, LONG* stopFlag,
                          int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                          LPCWSTR redirectUri, OzidTokenReply* reply) {
    OzidAccountRequest r(L"OzidAPIGetTokenByCode");
    if (Empty(endpoint) || Empty(version) || Empty(code) || Empty(verifier) || Empty(redirectUri) || !reply)
        return r.InvalidParameter();
    // The endpoint is the service's host, then its path.
    const std::wstring text = endpoint;
    const size_t slash = text.find(L'/');
    const std::wstring host = text.substr(0, slash);
    const std::string path = slash == std::wstring::npos ? std::string() : Utf8(text.c_str() + slash);
    if (!r.Open(host.c_str(), version, proxyMode, proxyServer, proxyUser, proxyPassword, stopFlag))
        return OZID_RESULT_INVALID_PARAMETER;
    r.m_url = r.Root(false) + path;
    return PostGrant(
        r, "authorization_code",
        {{"code", Utf8(code)}, {"code_verifier", Utf8(verifier)}, {"redirect_uri", Utf8(redirectUri)}},
        OzidStatusRule::TokenByCode, true, reply);
}

int OzidAPIGetTokenInfo(LPCWSTR host, LPCWSTR accessToken, LPCWSTR version, int proxyMode,
                        LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
                        OzidTokenReply* reply) {
    OzidAccountRequest r(L"OzidAPIGetTokenInfo");
    if (Empty(host) || Empty(accessToken) || Empty(version) || !reply)
        return r.InvalidParameter();
    if (!r.Open(host, version, proxyMode, proxyServer, proxyUser, proxyPassword, stopFlag))
        return OZID_RESULT_INVALID_PARAMETER;
    r.m_sid = OzidAccountRequest::Escape(accessToken);
    r.m_url = r.Root() + "/oauth/tokeninfo?access_token=" + r.m_sid;
    COzidGetTokenInfoJson parser;
    const int result = r.Run(OzidStatusRule::Refresh, [&](const char* body) { return parser.Parser(body); });
    if (result != OZID_RESULT_OK)
        return result;
    reply->error = Text(parser.m_strError);
    reply->error_description = Text(parser.m_strErrorDescription);
    reply->email = Text(parser.m_strEmail);
    reply->display_name = Text(parser.m_strDisplayName);
    reply->user_id = Text(parser.m_strUserID);
    reply->expires_in = parser.m_nExpiresIn;
    return OZID_RESULT_OK;
}
