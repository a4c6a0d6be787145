#include "NRXRequestCore.h"

#include "CodePages.h"
#include "LastError.h"
#include "Memory.h"
#include "NRXTrust.h"
#include "Text.h"
#include "WinError.h"
#include "WinHttp.h"

#include <arpa/inet.h>
#include <cctype>

#include <cwchar>
#include <mutex>

namespace {

constexpr size_t kShortUtf8Max = 259;
constexpr size_t kArgumentUtf8Max = 2047;

std::mutex g_probeLock;
std::wstring g_probeUrl = L"http://www.example.com/";

std::wstring ProbeUrl() {
    std::lock_guard<std::mutex> lock(g_probeLock);
    return g_probeUrl;
}

// Characters that would change what a URL's authority names.
bool HostUsable(const std::wstring& host) {
    for (wchar_t c : host)
        if (c <= 0x20 || c == 0x7F || wcschr(L"/?#@\\%", c))
            return false;
    return true;
}

struct WinHttpStrings {
    LPWSTR a = nullptr, b = nullptr, c = nullptr;
    ~WinHttpStrings() {
        for (LPWSTR p : {a, b, c})
            if (p)
                GlobalFree(p);
    }
};

struct WinHttpSessionHandle {
    HINTERNET h = nullptr;
    ~WinHttpSessionHandle() {
        if (h)
            WinHttpCloseHandle(h);
    }
};

bool AskWinHttp(const std::wstring& url, DWORD flags, LPCWSTR configUrl, BOOL autoLogon, std::wstring& proxy,
                std::wstring& bypass, int* pAccessType) {
    WinHttpSessionHandle session;
    session.h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h)
        return false;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = flags;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    options.lpszAutoConfigUrl = configUrl;
    options.fAutoLogonIfChallenged = autoLogon;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(session.h, url.c_str(), &options, &info))
        return false;
    WinHttpStrings owned;
    owned.a = info.lpszProxy;
    owned.b = info.lpszProxyBypass;
    if (pAccessType)
        *pAccessType = static_cast<int>(info.dwAccessType);
    proxy = info.lpszProxy ? info.lpszProxy : L"";
    bypass = info.lpszProxyBypass ? info.lpszProxyBypass : L"";
    return true;
}

} // namespace

bool NRXHostIsNameOrAddress(const std::wstring& host) {
    if (host.empty() || host.size() > 255)
        return false;
    std::wstring literal = host;
    if (literal.front() == L'[' && literal.back() == L']')
        literal = literal.substr(1, literal.size() - 2);
    if (literal.find(L':') != std::wstring::npos) {
        in6_addr address;
        const std::string ascii = win32::WideToUtf8(literal);
        return ascii.size() == literal.size() && inet_pton(AF_INET6, ascii.c_str(), &address) == 1;
    }
    for (wchar_t c : host)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
              c == L'.'))
            return false;
    return true;
}

std::wstring NRXHostForUrl(const std::wstring& host) {
    if (host.empty() || host.front() == L'[' || host.find(L':') == std::wstring::npos)
        return host;
    in6_addr address;
    const std::string ascii = win32::WideToUtf8(host);
    if (ascii.size() != host.size() || inet_pton(AF_INET6, ascii.c_str(), &address) != 1)
        return host;
    return L"[" + host + L"]";
}

void NRXSetProxyProbeUrl(const wchar_t* lpUrl) {
    std::lock_guard<std::mutex> lock(g_probeLock);
    g_probeUrl = lpUrl ? lpUrl : L"";
}

int NRXGetProxyForUrl(const char* lpUrl, std::wstring& strProxy, std::wstring& strBypass, int* pAccessType,
                      int* pLastError) {
    strProxy.clear();
    strBypass.clear();
    if (pAccessType)
        *pAccessType = 0;
    if (pLastError)
        *pLastError = 0;
    const std::wstring url = win32::AnsiToWide(lpUrl ? lpUrl : "");
    auto keepError = [&] {
        if (pLastError)
            *pLastError = static_cast<int>(GetLastError());
    };

    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        WinHttpStrings owned;
        owned.a = config.lpszAutoConfigUrl;
        owned.b = config.lpszProxy;
        owned.c = config.lpszProxyBypass;
        if (config.lpszAutoConfigUrl) {
            if (AskWinHttp(url, WINHTTP_AUTOPROXY_AUTO_DETECT | WINHTTP_AUTOPROXY_CONFIG_URL,
                           config.lpszAutoConfigUrl, TRUE, strProxy, strBypass, pAccessType))
                return 1;
            keepError();
        } else if (config.lpszProxy) {
            strProxy.assign(config.lpszProxy, wcsnlen(config.lpszProxy, 2047));
            if (config.lpszProxyBypass)
                strBypass = config.lpszProxyBypass;
            return 1;
        }
    } else {
        keepError();
    }

    if (AskWinHttp(url, WINHTTP_AUTOPROXY_AUTO_DETECT, nullptr, FALSE, strProxy, strBypass, pAccessType))
        return 1;
    keepError();
    if (GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
        const std::wstring probe = ProbeUrl();
        if (!probe.empty() &&
            AskWinHttp(probe, WINHTTP_AUTOPROXY_AUTO_DETECT, nullptr, TRUE, strProxy, strBypass, pAccessType))
            return 1;
    }
    return 0;
}

NRXRepeat NRXRepeatDecision(int nCurlCode, int nTimeoutMs, double dTotalSeconds, bool bPost,
                            int64_t llBodyBytesSent) {
    constexpr int kCurlTimedOut = 28;
    if (nCurlCode != kCurlTimedOut)
        return NRXRepeat::Keep;
    const int seconds = nTimeoutMs / 1000;
    if (seconds < 1)
        return NRXRepeat::Keep;
    if (dTotalSeconds > 0 && dTotalSeconds > seconds)
        return NRXRepeat::ConnectFailure;
    if (bPost && llBodyBytesSent > 0)
        return NRXRepeat::Keep;
    return NRXRepeat::Again;
}

namespace {

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // lower case, brackets kept
    std::string authority;
    std::string path; // from the first '/' after the authority, query included
};

bool SplitUrl(const std::string& url, UrlParts& out) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    out.scheme = url.substr(0, colon);
    for (char& c : out.scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t start = colon + 3;
    const size_t end = url.find_first_of("/?#", start);
    out.authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out.path = end == std::string::npos ? "/" : url.substr(end);
    // A user part would let the text before '@' pose as the host.
    if (out.authority.empty() || out.authority.find('@') != std::string::npos)
        return false;
    std::string host = out.authority;
    if (host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        host = host.substr(0, close + 1);
    } else if (const size_t portColon = host.rfind(':'); portColon != std::string::npos) {
        host = host.substr(0, portColon);
    }
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.host = host;
    return !host.empty();
}

} // namespace

bool NRXPostRedirectAllowed(const std::string& from, const std::string& location, std::string& target) {
    UrlParts source;
    if (!SplitUrl(from, source) || location.empty())
        return false;
    if (location.find("://") != std::string::npos) {
        target = location;
    } else if (location.compare(0, 2, "//") == 0) {
        target = source.scheme + ":" + location;
    } else if (location.front() == '/') {
        target = source.scheme + "://" + source.authority + location;
    } else {
        std::string base = source.path.substr(0, source.path.find_first_of("?#"));
        base = base.substr(0, base.rfind('/') + 1);
        target = source.scheme + "://" + source.authority + base + location;
    }
    UrlParts next;
    if (!SplitUrl(target, next) || next.host != source.host)
        return false;
    if (next.scheme == "https")
        return source.scheme == "https" || source.scheme == "http";
    return next.scheme == "http" && source.scheme == "http";
}

bool NRXTeamFolderListsUsable(int bSyncCGI, int nCount, LPWSTR* lppOriPathList, LPWSTR* lppTeamFolderPathList,
                              LPWSTR* lppTeamFolderSlaveIDList, LPCWSTR lpSlaveID) {
    return bSyncCGI == 1 && nCount > 0 && lppTeamFolderPathList && lppOriPathList &&
           (lppTeamFolderSlaveIDList || !lpSlaveID || !lpSlaveID[0]);
}

NRXTeamFolderMapping NRXMapTeamFolder(bool bUsable, const NRXTeamFolderLists& lists,
                                      const std::wstring& folder, const std::wstring& name, bool bAsGiven,
                                      bool bWholePath) {
    NRXTeamFolderMapping m;
    m.strFolder = folder;
    if (m.strFolder.empty() || m.strFolder[0] != L'/')
        m.strFolder.insert(m.strFolder.begin(), L'/');
    m.strName = bWholePath ? std::wstring() : name;
    if (bAsGiven || !bUsable)
        return m;

    static const std::wstring kTeamRoot = L"/home/.Telva/";
    std::wstring p = m.strFolder;
    if (p.back() != L'/')
        p.push_back(L'/');
    p += m.strName;
    if (p.back() != L'/')
        p.push_back(L'/');
    if (p.size() <= 13 || p.compare(0, kTeamRoot.size(), kTeamRoot) != 0)
        return m;

    for (int i = 0; i < lists.nCount; ++i) {
        const wchar_t* origin = lists.lppOriPathList[i];
        if (!origin || p.compare(0, wcslen(origin), origin) != 0)
            continue;
        const wchar_t* team = lists.lppTeamFolderPathList[i];
        if (!team)
            return m;
        std::wstring t = team;
        std::wstring r = p.substr(wcslen(origin));
        if (!r.empty() && r.back() == L'/')
            r.pop_back();
        std::wstring teamFolder = t;
        if (!teamFolder.empty() && teamFolder.back() == L'/')
            teamFolder.pop_back();
        if (bWholePath) {
            m.strFolder = r.empty() ? teamFolder : t + r;
        } else if (!r.empty() && r.find(L'/') != std::wstring::npos) {
            m.strFolder = t + r.substr(0, r.rfind(L'/'));
        } else {
            m.strFolder = teamFolder;
            if (r.empty())
                m.strName.clear();
        }
        m.bTeamFolderItself = r.empty();
        m.bMapped = true;
        if (lists.lppTeamFolderSlaveIDList && lists.lppTeamFolderSlaveIDList[i])
            m.strTeamSlaveID = lists.lppTeamFolderSlaveIDList[i];
        return m;
    }
    return m;
}

std::wstring NRXSlavePrefix(LPCWSTR lpOwnSlaveID, const std::wstring& teamSlaveId, LPCWSTR lpCallerSlaveId) {
    if (!lpOwnSlaveID || !lpOwnSlaveID[0])
        return {};
    if (!teamSlaveId.empty())
        return win32::EqualsNoCase(teamSlaveId, lpOwnSlaveID) ? std::wstring() : teamSlaveId + L"/";
    if (lpCallerSlaveId && lpCallerSlaveId[0] && !win32::EqualsNoCase(lpCallerSlaveId, lpOwnSlaveID))
        return std::wstring(lpCallerSlaveId) + L"/";
    return {};
}

void NRXAddHeaderContentType(cpr::Header& header) {
    header.Add("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
}

void NRXAddHeaderKeepAlive(cpr::Header& header) {
    header.Add("Connection", "Keep-Alive");
}

// The sharing requests' MakeNoCacheHeader.
void NRXAddHeaderCacheControl(cpr::Header& header) {
    header.Add("Cache-Control", "no-cache");
}

void NRXAddHeaderPragma(cpr::Header& header) {
    header.Add("Pragma", "no-cache");
}

void NRXAddHeaderForwardedFor(cpr::Header& header, const std::string& value) {
    header.Add("X-Forwarded-For", value);
}

void NRXAddHeaderAccept(cpr::Header& header) {
    header.Add("Accept", "text/*");
}

void NRXAddHeaderContentTypeValue(cpr::Header& header, const std::string& value) {
    header.Add("Content-Type", value);
}

void NRXAddHeaderContentLength(cpr::Header& header, const std::string& value) {
    header.Add("Content-Length", value);
}

void NRXAddProxyEntry(cpr::Proxies& proxies, const std::string& proxy) {
    proxies.map["http"] = proxy;
    proxies.map["https"] = proxy;
}

void NRXAddProxyAuth(cpr::ProxyAuthentication& auth, const std::string& user, const std::string& password) {
    auth.map["http"] = cpr::ProxyCredentials{user, password};
    auth.map["https"] = cpr::ProxyCredentials{user, password};
}

const char* NRXScheme(int bSSL) {
    return bSSL == 1 ? "https://" : "http://";
}

NRXRequestCore::NRXRequestCore(const NRXLogSink& log, const wchar_t* function, LPCWSTR host, int port)
    : m_log(log), m_function(function), m_host(host ? host : L""), m_port(port) {}

int NRXRequestCore::InvalidParameter(const wchar_t* format) {
    Log(m_logLevel, false, format, m_function, m_host, m_port);
    return NRX_PARSE_XML_INVALID_PARAMETER;
}

bool NRXRequestCore::Prepare() {
    if (m_host.empty() || m_port == 0 || !HostUsable(m_host) ||
        !ShortUtf8(NRXHostForUrl(m_host).c_str(), m_hostUtf8)) {
        InvalidParameter();
        return false;
    }
    return true;
}

bool NRXRequestCore::ShortUtf8(LPCWSTR text, std::string& out) {
    out = win32::WideToUtf8(text ? text : L"");
    return out.size() <= kShortUtf8Max;
}

bool NRXRequestCore::EncodeArgument(const std::wstring& text, std::string& out) {
    std::wstring encoded = text;
    NRXUrlEncode(encoded);
    out = win32::WideToUtf8(encoded);
    return out.size() <= kArgumentUtf8Max;
}

std::string NRXRequestCore::EscapeComponent(const std::wstring& text) {
    return EscapeBytes(win32::WideToAnsi(text));
}

std::string NRXRequestCore::EscapeBytes(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

bool NRXRequestCore::PrefixForUrl(const std::wstring& prefix, std::string& out) {
    out.clear();
    if (prefix.empty())
        return true;
    if (win32::WideToUtf8(prefix).size() > kShortUtf8Max)
        return false;
    std::wstring id = prefix;
    if (id.back() == L'/')
        id.pop_back();
    out = EscapeComponent(id) + "/";
    return true;
}

void NRXRequestCore::SetProxy(int nMode, LPCWSTR server, LPCWSTR user, LPCWSTR password) {
    m_proxyMode = nMode;
    m_proxyServer = server ? server : L"";
    m_proxyUser = user ? user : L"";
    m_proxyPassword = password ? password : L"";
    m_proxyBypass.clear();
}

// A header value never carries a line break: it would end the field and begin another.
bool NRXRequestCore::SetUserAgent(LPCWSTR agent) {
    return ShortUtf8(agent, m_userAgent) && !win32::HasLineBreak(m_userAgent);
}

bool NRXRequestCore::SetForwardedFor(LPCWSTR value) {
    return ShortUtf8(value, m_forwardedFor) && !win32::HasLineBreak(m_forwardedFor);
}

int NRXRequestCore::TimeoutMs() const {
    return m_forwardedFor.empty() || m_timeoutFixed ? m_baseTimeoutMs : m_baseTimeoutMs * 2;
}

bool NRXCancelProgressCallback(int64_t, int64_t, int64_t, int64_t, const int* pCancel) {
    // Another thread sets the flag; a plain read of it is all the check needs.
    return !pCancel || __atomic_load_n(pCancel, __ATOMIC_RELAXED) == 0;
}

bool NRXRequestCore::Cancelled() const {
    return m_pCancel && __atomic_load_n(m_pCancel, __ATOMIC_RELAXED) != 0;
}

void NRXRequestCore::Perform() {
    cpr::Session session;
    session.SetUrl(m_url);
    session.SetUserAgent(m_userAgent);
    cpr::VerifySsl trust;
    if (m_trust) {
        session.SetVerifySsl(*m_trust);
    } else if (m_pins) {
        trust.ca_file = cpr::DefaultVerifySsl().ca_file;
        trust.pins = m_pins;
        session.SetVerifySsl(trust);
    } else if (NRXScopedTrust(trust)) {
        session.SetVerifySsl(trust);
    }
    if (m_pCancel && m_cancellable) {
        const int* cancel = m_pCancel;
        session.SetProgressCallback(cpr::ProgressCallback{
            [cancel](int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal, int64_t uploaded) {
                return NRXCancelProgressCallback(downloadTotal, downloaded, uploadTotal, uploaded, cancel);
            }});
    }
    cpr::Header header;
    if (m_headers == NRX_HEADERS_FORM) {
        NRXAddHeaderContentType(header);
        NRXAddHeaderKeepAlive(header);
    } else if (m_headers == NRX_HEADERS_INFO) {
        NRXAddHeaderCacheControl(header);
        NRXAddHeaderPragma(header);
        NRXAddHeaderKeepAlive(header);
    }
    for (const auto& [name, value] : m_extraHeaders)
        header.Add(name, value);
    if (!m_forwardedFor.empty()) {
        NRXAddHeaderForwardedFor(header, m_forwardedFor);
        // Through a relay tunnel a redirect would lead away from the tunnel.
        session.SetRedirect(cpr::Redirect(false));
    } else if (m_post || !m_followRedirects) {
        // A POST's redirects are followed below, each checked before its body goes again.
        session.SetRedirect(cpr::Redirect(false));
    } else {
        session.SetRedirect(cpr::Redirect(50, true, true));
    }
    session.SetHeader(header);
    session.SetTimeout(cpr::Timeout(TimeoutMs()));

    // The proxy serves https as well as http (through CONNECT), and its bypass list is
    // honoured.
    std::wstring proxy;
    std::wstring bypass;
    if (m_proxyMode == 2) {
        proxy = m_proxyServer;
        bypass = m_proxyBypass;
    } else if (m_proxyMode == 1) {
        std::wstring foundProxy;
        std::wstring foundBypass;
        int accessType = 0;
        int lastError = 0;
        if (NRXGetProxyForUrl(m_url.c_str(), foundProxy, foundBypass, &accessType, &lastError) &&
            !foundProxy.empty()) {
            proxy = foundProxy;
            bypass = foundBypass;
            m_proxyFound = true;
            m_foundAccessType = accessType;
            m_foundProxy = foundProxy;
            m_foundBypass = foundBypass;
        }
    }
    if (!proxy.empty()) {
        cpr::Proxies proxies;
        NRXAddProxyEntry(proxies, win32::WideToAnsi(proxy));
        session.SetProxies(proxies);
        if (!m_proxyUser.empty() && !m_proxyPassword.empty()) {
            cpr::ProxyAuthentication auth;
            NRXAddProxyAuth(auth, win32::WideToAnsi(m_proxyUser), win32::WideToAnsi(m_proxyPassword));
            session.SetProxyAuth(auth);
        }
        if (!bypass.empty())
            session.SetProxyBypass(cpr::ProxyBypass(win32::WideToAnsi(bypass)));
    }
    if (m_hasForm)
        session.SetPayload(m_form);
    if (m_configure)
        m_configure(session);

    m_response = m_post ? session.Post() : session.Get();
    switch (NRXRepeatDecision(m_response.error.curl_code, TimeoutMs(), m_response.elapsed, m_post,
                              m_response.uploaded_bytes)) {
    case NRXRepeat::ConnectFailure:
        // The whole time went by: the NAS is taken as unreachable.
        m_response.error.code = cpr::ErrorCode::CONNECTION_FAILURE;
        m_response.error.curl_code = 7;
        SetLastError(cpr::LastErrorFromCurl(7));
        break;
    case NRXRepeat::Again:
        m_response = m_post ? session.Post() : session.Get();
        break;
    case NRXRepeat::Keep:
        break;
    }
    if (m_post && m_forwardedFor.empty() && m_followRedirects)
        FollowPostRedirects(session);
    m_lastError = GetLastError();
    if (!m_sid.empty() && !m_response.error.message.empty())
        for (size_t at; (at = m_response.error.message.find(m_sid)) != std::string::npos;)
            m_response.error.message.replace(at, m_sid.size(), "--");
}

void NRXRequestCore::FollowPostRedirects(cpr::Session& session) {
    constexpr int kMaxRedirects = 50;
    std::string url = m_url;
    for (int hop = 0; hop < kMaxRedirects && !m_response.error; ++hop) {
        const long status = m_response.status_code;
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            return;
        const std::string* location = m_response.header.Find("Location");
        std::string target;
        // Any other target leaves the redirect unanswered: the request fails as the
        // status it got.
        if (!location || !NRXPostRedirectAllowed(url, *location, target))
            return;
        url = target;
        session.SetUrl(url);
        m_response = session.Post();
    }
}

bool NRXRequestCore::Ok() const {
    return !m_response.error && m_response.status_code == 200;
}

int NRXRequestCore::Classify(unsigned checks) {
    const long status = m_response.status_code;
    int code = -1;
    const wchar_t* name = nullptr;
    if (!m_response.error) {
        if (status == 407) {
            code = NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ;
            name = m_proxyAuthName;
        } else if (status == 503) {
            code = NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL;
            name = L"NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL";
        } else if (status == 404 && (checks & NRX_CHECK_404)) {
            code = NRX_PARSE_XML_CGI_NOT_FOUND;
            name = L"NRX_PARSE_XML_CGI_NOT_FOUND";
        } else if (status == 408 && (checks & NRX_CHECK_408)) {
            code = NRX_PARSE_XML_HTTP_REQUEST_TIMEOUT;
            name = L"HTTP_STATUS_REQUEST_TIMEOUT";
        } else if (status == 302 && (checks & NRX_CHECK_302)) {
            code = NRX_PARSE_XML_HTTP_REDIRECT;
            name = L"HTTP_STATUS_REDIRECT";
        }
    }
    if (name && code == NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ && !m_proxyAuthLine.empty()) {
        Log(m_logLevel, false, L"%s", m_proxyAuthLine);
    } else if (name) {
        const wchar_t* separator =
            code == NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ ? m_proxyAuthSeparator : m_statusSeparator;
        Log(m_logLevel, false, L"%s(%s:%d)%s%s", m_function, m_host, m_port, separator, name);
    } else {
        const int transport = static_cast<int>(m_response.error.code);
        const int mapped = NRXMapTransportError(transport);
        // The line names what the transport said (0: it completed); an exchange that
        // completed with an answer no request takes still fails.
        Log(m_logLevel, m_logThroughShare, L"%s(%s:%d)%sFailed(statusCode=%d)(errorCode=%d)(nError=%d)",
            m_function, m_host, m_port, m_statusSeparator, status, transport, mapped);
        code = mapped == 0 ? NRX_PARSE_XML_FAIL : mapped;
    }
    if ((checks & NRX_CHECK_SECURE_16) && m_lastError == ERROR_WINHTTP_SECURE_FAILURE)
        code = NRX_PARSE_XML_CERTIFICATE_FAIL;
    return code;
}

int NRXRequestCore::Finish(int result, DWORD level) {
    if (level == 0)
        level = m_logLevel;
    if (m_response.error.code == cpr::ErrorCode::CONNECTION_FAILURE ||
        m_lastError == ERROR_INTERNET_CANNOT_CONNECT)
        result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    if (m_logErrorCode)
        Log(level, false, L"%s(%s:%d)%s%sfailed dwStatus(%d) GetLastError(%d) error.code(%d)", m_function,
            m_host, m_port, m_closingSeparator, m_logDetail, result, m_lastError,
            static_cast<int>(m_response.error.code));
    else
        Log(level, false, L"%s(%s:%d)%s%sfailed dwStatus(%d) GetLastError(%d)", m_function, m_host, m_port,
            m_closingSeparator, m_logDetail, result, m_lastError);
    if (!m_response.error.message.empty())
        Log(level, m_logThroughShare, L"%s(%s:%d): %sErrorMessage(%S)", m_function, m_host, m_port,
            m_logDetail, m_response.error.message);
    SetLastError(m_lastError);
    return result;
}

int NRXRequestCore::ParseFailure(const wchar_t* format) {
    Log(m_logLevel, false, format, m_function, m_host, m_port,
        m_response.text.empty() ? L"NRX_PARSE_XML_EMPTY_RESPONSE" : L"NRX_PARSE_XML_FAIL");
    return Finish(NRX_PARSE_XML_FAIL);
}
