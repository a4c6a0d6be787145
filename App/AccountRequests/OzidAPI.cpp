#include "OzidAPI.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Cpr.h"
#include "LastError.h"
#include "PathMap.h"
#include "Text.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The program's application identifier at the account service.
constexpr char kUserAgent[] = "com.vorn.telva.windows.2017";
constexpr int kTimeoutMs = 60000;

std::mutex g_settingsLock;
OzidClientSettings g_settings;

std::string Utf8(LPCWSTR text) {
    return text ? win32::WideToUtf8(text) : std::string();
}

std::string Utf8(const CString& text) {
    return win32::WideToUtf8(text.GetString());
}

// The proxy texts go in the ANSI code page, as the proxy settings were entered.
std::string Ansi(LPCWSTR text) {
    char buffer[2048] = {};
    TelvaUtils::WideToMultiByte(text, buffer, FALSE);
    return buffer;
}

bool Empty(LPCWSTR text) {
    return !text || !*text;
}

// A value of the JSON reply as text (whole numbers too, of any size the reply can
// hold); empty when absent.
CString Member(const Json::Value& doc, const char* name) {
    const Json::Value& value = doc[name];
    if (value.isString())
        return CString(win32::Utf8ToWide(value.asString()).c_str());
    // Read in the type that holds the number: asking a large unsigned value for a signed
    // one throws.
    if (value.isInt64())
        return CString(std::to_wstring(value.asInt64()).c_str());
    if (value.isUInt64())
        return CString(std::to_wstring(value.asUInt64()).c_str());
    return CString();
}

// Seconds, clamped to the range of the field.
int Lifetime(const Json::Value& doc) {
    const Json::Value& value = doc["expires_in"];
    if (value.isInt64())
        return static_cast<int>(std::clamp<Json::Int64>(value.asInt64(), std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max()));
    if (value.isUInt64())
        return std::numeric_limits<int>::max();
    if (value.isString())
        return _wtoi(CString(win32::Utf8ToWide(value.asString()).c_str()));
    return 0;
}

bool ParseObject(const std::string& body, Json::Value& doc) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(body.data(), body.data() + body.size(), &doc, &errors) && doc.isObject();
    } catch (const std::exception&) {
        // The reader gives up on pathologically deep nesting by throwing.
        doc = Json::Value();
        return false;
    }
}

} // namespace

int OzidAPIReadReply(bool tokenByCode, const std::string& body, OzidTokenReply* reply, bool* pObject) {
    Json::Value doc;
    const bool object = ParseObject(body, doc);
    if (pObject)
        *pObject = object;
    if (!object)
        return OZID_RESULT_BAD_REPLY;
    reply->error = Member(doc, "error");
    reply->error_description = Member(doc, "error_description");
    reply->expires_in = Lifetime(doc);
    if (tokenByCode) {
        reply->access_token = Member(doc, "access_token");
        reply->token_type = Member(doc, "token_type");
        reply->refresh_token = Member(doc, "refresh_token");
        // An exchange that gave no access token did not sign anyone in.
        return reply->access_token.IsEmpty() ? OZID_RESULT_BAD_REPLY : OZID_RESULT_OK;
    }
    reply->email = Member(doc, "email");
    reply->display_name = Member(doc, "display_name");
    reply->user_id = Member(doc, "user_id");
    return OZID_RESULT_OK;
}

namespace {

enum class Kind { TokenByCode, TokenInfo };

// The transport outcome of a request that did not complete as expected.
int TransportResult(const cpr::Response& response) {
    switch (response.error.code) {
    case cpr::ErrorCode::OK:
        return OZID_RESULT_BAD_REPLY;
    case cpr::ErrorCode::CONNECTION_FAILURE:
    case cpr::ErrorCode::HOST_RESOLUTION_FAILURE:
    case cpr::ErrorCode::PROXY_RESOLUTION_FAILURE:
        return OZID_RESULT_CONNECT_FAILED;
    default:
        return static_cast<int>(response.error.code);
    }
}

int Perform(Kind kind, const char* name, cpr::Session& session, const std::string& version, int proxyMode,
            LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
            OzidTokenReply* reply) {
    const OzidClientSettings settings = OzidAPIGetClientSettings();
    const std::string clientId = Utf8(settings.strClientId);
    cpr::Header header{{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"},
                       {"X-VORN-APP-ID", clientId},
                       {"X-VORN-SUBAPP-ID", clientId},
                       {"X-VORN-APP-VER", version},
                       {"Connection", "Keep-Alive"},
                       {"Cache-Control", "no-cache"}};
    session.SetHeader(header);
    session.SetUserAgent(cpr::UserAgent(kUserAgent));
    session.SetTimeout(cpr::Timeout(kTimeoutMs));
    session.SetRedirect(cpr::Redirect(false));
    std::string caFile;
    if (!settings.strCAFile.IsEmpty() && win32::MapWindowsPath(settings.strCAFile.GetString(), caFile) != 0)
        caFile = Utf8(settings.strCAFile);
    session.SetVerifySsl(cpr::VerifySsl{caFile, nullptr});
    session.SetProgressCallback(cpr::ProgressCallback(
        [stopFlag](int64_t, int64_t, int64_t, int64_t) { return !(stopFlag && *stopFlag != 0); }));
    if (proxyMode == 2 && !Empty(proxyServer)) {
        const std::string proxy = Ansi(proxyServer);
        session.SetProxies(cpr::Proxies{{"https", proxy}, {"http", proxy}});
        if (!Empty(proxyUser) && !Empty(proxyPassword))
            session.SetProxyAuth(cpr::ProxyAuthentication{
                {"https", cpr::ProxyCredentials{Ansi(proxyUser), Ansi(proxyPassword)}}});
    }

    auto run = [&]() { return kind == Kind::TokenByCode ? session.Post() : session.Get(); };
    cpr::Response response = run();
    // A time-out that came early (the connection broke off) is tried once more; one that
    // used the whole time counts as a failed connection.
    if (response.error.code == cpr::ErrorCode::OPERATION_TIMEDOUT) {
        if (response.elapsed * 1000.0 > kTimeoutMs)
            response.error.code = cpr::ErrorCode::CONNECTION_FAILURE;
        else
            response = run();
    }

    const long status = response.status_code;
    const bool transported = response.error.code == cpr::ErrorCode::OK;
    int result = OZID_RESULT_OK;
    bool parse = false;
    if (!transported) {
        result = TransportResult(response);
    } else if (status == 200) {
        parse = true;
    } else if (kind == Kind::TokenByCode) {
        if (status == 407)
            result = OZID_RESULT_PROXY_AUTH;
        else if (status >= 503 && status <= 505)
            result = OZID_RESULT_UNAVAILABLE;
        else if (status >= 400 && status <= 499)
            result = OZID_RESULT_REFUSED;
        else
            result = TransportResult(response);
    } else {
        if (status >= 400 && status <= 499)
            parse = true;
        else if (status >= 503 && status <= 505)
            result = OZID_RESULT_UNAVAILABLE;
        else
            result = TransportResult(response);
    }

    if (parse) {
        bool object = false;
        result = OzidAPIReadReply(kind == Kind::TokenByCode, response.text, reply, &object);
        if (!object)
            TELVA_LOG(TELVA_LOG_ERROR, L"%hs %hs", name,
                      response.text.empty() ? "NRX_PARSE_XML_EMPTY_RESPONSE" : "NRX_PARSE_XML_FAIL");
    }
    if (result != OZID_RESULT_OK) {
        if (response.error.code == cpr::ErrorCode::CONNECTION_FAILURE || GetLastError() == 12029)
            result = OZID_RESULT_CONNECT_FAILED;
        TELVA_LOG(TELVA_LOG_ERROR, L"%hs: Failed(statusCode=%d)(errorCode=%d)(nError=%d)", name,
                  static_cast<int>(status), static_cast<int>(response.error.code), result);
        if (!response.error.message.empty())
            TELVA_LOG(TELVA_LOG_ERROR, L"%hs: ErrorMessage(%hs)", name, response.error.message.c_str());
    }
    return result;
}

// "name:port" splits into its parts; without a port the default is kept.
void SplitHost(const std::string& host, std::string& name, int& port) {
    name = host;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(':') == colon && colon + 1 < host.size()) {
        const int value = std::atoi(host.c_str() + colon + 1);
        if (value > 0 && value <= 65535) {
            name = host.substr(0, colon);
            port = value;
        }
    }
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

int OzidAPIGetTokenByCode(LPCWSTR endpoint, LPCWSTR version, LPCWSTR code, LPCWSTR verifier, LONG* stopFlag,
                          int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                          LPCWSTR redirectUri, OzidTokenReply* reply) {
    if (Empty(endpoint) || Empty(version) || Empty(code) || Empty(verifier) || Empty(redirectUri) || !reply) {
        TELVA_LOG(TELVA_LOG_ERROR, L"OzidAPIGetTokenByCode NRX_PARSE_XML_INVALID_PARAMETER");
        return OZID_RESULT_INVALID_PARAMETER;
    }
    const OzidClientSettings settings = OzidAPIGetClientSettings();
    cpr::Session session;
    session.SetUrl(cpr::Url("https://" + Utf8(endpoint)));
    session.SetPayload(cpr::Payload{{"grant_type", "authorization_code"},
                                    {"client_id", Utf8(settings.strClientId)},
                                    {"client_secret", Utf8(settings.strClientSecret)},
                                    {"code", Utf8(code)},
                                    {"code_verifier", Utf8(verifier)},
                                    {"redirect_uri", Utf8(redirectUri)}});
    return Perform(Kind::TokenByCode, "OzidAPIGetTokenByCode", session, Utf8(version), proxyMode, proxyServer,
                   proxyUser, proxyPassword, stopFlag, reply);
}

int OzidAPIGetTokenInfo(LPCWSTR host, LPCWSTR accessToken, LPCWSTR version, int proxyMode,
                        LPCWSTR proxyServer, LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* stopFlag,
                        OzidTokenReply* reply) {
    if (Empty(host) || Empty(accessToken) || Empty(version) || !reply) {
        TELVA_LOG(TELVA_LOG_ERROR, L"OzidAPIGetTokenInfo NRX_PARSE_XML_INVALID_PARAMETER");
        return OZID_RESULT_INVALID_PARAMETER;
    }
    std::string name;
    int port = 443;
    SplitHost(Utf8(host), name, port);
    cpr::Session session;
    session.SetUrl(cpr::Url("https://" + name + ":" + std::to_string(port) + "/oauth/tokeninfo"));
    // The token goes as a query value, escaped, so that no character of it can change the
    // request.
    session.SetParameters(cpr::Parameters{{"access_token", Utf8(accessToken)}});
    return Perform(Kind::TokenInfo, "OzidAPIGetTokenInfo", session, Utf8(version), proxyMode, proxyServer,
                   proxyUser, proxyPassword, stopFlag, reply);
}
