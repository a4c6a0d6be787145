#include "OzidRequest.h"

#include "OzidAPI.h"

#include "NRXFrame.h"
#include "LastError.h"
#include "NRXRequestLog.h"
#include "PathMap.h"
#include "Text.h"
#include "WinError.h"

#include <cwctype>

namespace {

// The program's application identifier at the account service.
constexpr char kUserAgent[] = "com.vorn.telva.windows.2017";
constexpr int kDefaultPort = 443;

// "name", "name:port", "[v6]" or "[v6]:port"; an unbracketed IPv6 literal has no port.
bool SplitAuthority(const std::wstring& authority, std::wstring& name, int& port, bool& explicitPort) {
    name = authority;
    explicitPort = false;
    std::wstring portText;
    if (!authority.empty() && authority.front() == L'[') {
        const size_t close = authority.find(L']');
        if (close == std::wstring::npos)
            return false;
        name = authority.substr(0, close + 1);
        const std::wstring rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != L':')
                return false;
            portText = rest.substr(1);
            explicitPort = true;
        }
    } else if (const size_t colon = authority.find(L':');
               colon != std::wstring::npos && authority.find(L':', colon + 1) == std::wstring::npos) {
        name = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
        explicitPort = true;
    }
    if (explicitPort) {
        if (portText.empty() || portText.size() > 5)
            return false;
        for (wchar_t c : portText)
            if (!std::iswdigit(c))
                return false;
        port = std::stoi(portText);
        if (port < 1 || port > 65535)
            return false;
    }
    if (!NRXHostIsNameOrAddress(name))
        return false;
    name = NRXHostForUrl(name);
    return true;
}

} // namespace

void MakeFormContentTypeHeader(cpr::Header& header) {
    header.Add("Content-Type", "application/x-www-form-urlencoded");
}

void MakeAcceptJsonHeader(cpr::Header& header) {
    header.Add("Accept", "application/json");
}

void MakeAppIdHeader(cpr::Header& header, const std::string& clientId) {
    header.Add("X-VORN-APP-ID", clientId);
}

void MakeSubAppIdHeader(cpr::Header& header, const std::string& clientId) {
    header.Add("X-VORN-SUBAPP-ID", clientId);
}

void MakeAppVersionHeader(cpr::Header& header, const std::string& version) {
    header.Add("X-VORN-APP-VER", version);
}

void MakeAuthorizationHeader(cpr::Header& header, const std::string& accessToken) {
    header.Add("Authorization", "Bearer " + accessToken);
}

OzidAccountRequest::OzidAccountRequest(const wchar_t* name)
    : NRXRequestCore(NRXDebugLogSink(), name, nullptr, 0) {
    NRXUseProgramTimeouts(*this);
}

int OzidAccountRequest::InvalidParameter() {
    Line(L" NRX_PARSE_XML_INVALID_PARAMETER");
    return OZID_RESULT_INVALID_PARAMETER;
}

bool OzidAccountRequest::Open(LPCWSTR host, LPCWSTR version, int proxyMode, LPCWSTR proxyServer,
                              LPCWSTR proxyUser, LPCWSTR proxyPassword, LONG* pCancel) {
    std::wstring name;
    m_port = kDefaultPort;
    std::string versionUtf8;
    if (!host || !SplitAuthority(host, name, m_port, m_explicitPort) ||
        !ShortUtf8(name.c_str(), m_hostUtf8) || !ShortUtf8(version, versionUtf8)) {
        InvalidParameter();
        return false;
    }
    m_host = name;
    const OzidClientSettings settings = OzidAPIGetClientSettings();
    m_clientId = win32::WideToUtf8(settings.strClientId.GetString());
    m_clientSecret = win32::WideToUtf8(settings.strClientSecret.GetString());

    m_headers = NRX_HEADERS_NONE;
    m_extraHeaders = cpr::Header();
    MakeFormContentTypeHeader(m_extraHeaders);
    MakeAcceptJsonHeader(m_extraHeaders);
    MakeAppIdHeader(m_extraHeaders, m_clientId);
    MakeSubAppIdHeader(m_extraHeaders, m_clientId);
    MakeAppVersionHeader(m_extraHeaders, versionUtf8);
    NRXAddHeaderKeepAlive(m_extraHeaders);
    NRXAddHeaderCacheControl(m_extraHeaders);
    m_userAgent = kUserAgent;
    // The service answers for itself: a redirect would carry the form or the token to
    // whatever place a reply names.
    m_followRedirects = false;
    // An authority must vouch for the service; the NAS's trust on first use never
    // applies to it.
    cpr::VerifySsl trust;
    if (!settings.strCAFile.IsEmpty() &&
        win32::MapWindowsPath(settings.strCAFile.GetString(), trust.ca_file) != 0)
        trust.ca_file = win32::WideToUtf8(settings.strCAFile.GetString());
    m_trust = trust;
    SetProxy(proxyMode, proxyServer, proxyUser, proxyPassword);
    m_pCancel = pCancel;
    return true;
}

std::string OzidAccountRequest::Root(bool bDefaultPort) const {
    if (!bDefaultPort && !m_explicitPort)
        return "https://" + m_hostUtf8;
    return NRXFormatA("%s%s:%d", "https://", m_hostUtf8, m_port);
}

void OzidAccountRequest::Authorize(LPCWSTR accessToken) {
    MakeAuthorizationHeader(m_extraHeaders, win32::WideToUtf8(accessToken ? accessToken : L""));
}

std::string OzidAccountRequest::Escape(LPCWSTR text) {
    return EscapeBytes(win32::WideToUtf8(text ? text : L""));
}

int OzidAccountRequest::Judge(OzidStatusRule rule) {
    const long status = m_response.status_code;
    const int transport = static_cast<int>(m_response.error.code);
    auto statusLine = [&](const wchar_t* text) {
        if (m_statusInLines)
            Line(L"%s(statusCode=%d)", text, status);
        else
            Line(L"%s", text);
    };
    if (!m_response.error) {
        const bool clientError = status >= 400 && status <= 499;
        const bool unavailable =
            status == 503 || ((status == 504 || status == 505) && rule != OzidStatusRule::Signin);
        if (status == 200 || (rule == OzidStatusRule::Refresh && clientError) ||
            (rule == OzidStatusRule::DeviceSearch && status == 400))
            return kRead;
        if (status == 407 && rule != OzidStatusRule::Refresh) {
            statusLine(L" NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ");
            return OZID_RESULT_PROXY_AUTH;
        }
        if (unavailable) {
            statusLine(L": NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL");
            return OZID_RESULT_UNAVAILABLE;
        }
        if (clientError && rule != OzidStatusRule::Signin) {
            statusLine(L": NRX_PARSE_XML_CGI_NOT_FOUND");
            return OZID_RESULT_REFUSED;
        }
    }
    const int mapped = NRXMapTransportError(transport);
    Line(L": Failed(statusCode=%d)(errorCode=%d)(nError=%d)", status, transport, mapped);
    return mapped == 0 ? OZID_RESULT_BAD_REPLY : mapped;
}

int OzidAccountRequest::Finish(int result) {
    // The transfer's own outcome decides: the stand-in sets the thread's last error for
    // every transfer, so no earlier call's error can make a reply that was read a lost
    // connection.
    if (m_response.error.code == cpr::ErrorCode::CONNECTION_FAILURE ||
        m_lastError == ERROR_INTERNET_CANNOT_CONNECT)
        result = OZID_RESULT_CONNECT_FAILED;
    Line(L": failed dwStatus(%d) GetLastError(%d)", result, m_lastError);
    if (!m_response.error.message.empty())
        Line(L": ErrorMessage(%S)", m_response.error.message);
    SetLastError(m_lastError);
    return result;
}
