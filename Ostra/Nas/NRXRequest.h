// The one shape of every NAS request: URL roots, the team-folder mapping and slave-id
// prefix, argument encoding, the session settings (user agent, cancel, headers,
// redirects, time-out, proxy), the repeat after a time-out, the classification into NRX
// result codes with its log lines, the system proxy lookup, and the address test.
//
// A request function builds one NRXRequest, sets what differs for it, calls Perform,
// then either reads the body (Ok) or hands back Failure(...). TLS trust is the request
// layer's one policy (verification, trust on first use through the pin store of
// cpr::SetDefaultVerifySsl, a pinned host held to its certificate).
#pragma once

#include "Cpr.h"
#include "NRXLayer.h"
#include "NRXResult.h"
#include "WinTypes.h"

#include <functional>
#include <string>

// The optional out record of the requests that take their connection settings as
// arguments: what the system proxy lookup found.
struct NRXProxyInfo {
    int nReserved; // left alone
    int dwAccessType;
    WCHAR szProxy[2048];
    WCHAR szProxyBypass[2048];
};

// 1 when a proxy configuration was found (proxy, bypass and access type then set).
int NRXGetProxyForUrl(const char* lpUrl, std::wstring& strProxy, std::wstring& strBypass, int* pAccessType,
                      int* pLastError);
// The URL the proxy lookup's second attempt asks about.
void NRXSetProxyProbeUrl(const wchar_t* lpUrl);

// What the repeat rule does with a transfer that ended: keep its outcome, make it a
// connect failure (it used its whole time), or perform it once more.
enum class NRXRepeat { Keep, ConnectFailure, Again };
NRXRepeat NRXRepeatDecision(int nCurlCode, int nTimeoutMs, double dTotalSeconds);

// The team folders of the context can be mapped (sync CGI, lists present).
bool NRXTeamFolderListsUsable(const NRXAuthContext* pContext);

struct NRXTeamFolderMapping {
    std::wstring strFolder;
    std::wstring strName;
    bool bMapped = false;
    // The pair names the team folder itself (its name was emptied).
    bool bTeamFolderItself = false;
    // The slave id of the node holding the mapped team folder (empty: none listed).
    std::wstring strTeamSlaveID;
};

// Maps a folder and name under "/home/.Telva/" onto the team folder's real path. With
// bWholePath the folder is the whole path (a listing) and the name is not used; else the
// name stays the last component unless the pair names the team folder itself.
NRXTeamFolderMapping NRXMapTeamFolder(const NRXAuthContext* pContext, const std::wstring& folder,
                                      const std::wstring& name, bool bAsGiven, bool bWholePath);

// "<slave id>/" before "cgi-bin" when the target's node is another one than the
// session's: the team folder's own slave id, else the caller's; empty otherwise.
std::wstring NRXSlavePrefix(const NRXAuthContext* pContext, const std::wstring& teamSlaveId,
                            LPCWSTR lpCallerSlaveId);

// "https://" or "http://".
const char* NRXScheme(int bSSL);

// The header and proxy pairs the request sets are built from. A proxy entry serves http
// and https alike (https through CONNECT), and so do its credentials.
void NRXAddHeaderContentType(cpr::Header& header);
void NRXAddHeaderKeepAlive(cpr::Header& header);
void NRXAddHeaderCacheControl(cpr::Header& header);
void NRXAddHeaderPragma(cpr::Header& header);
void NRXAddHeaderForwardedFor(cpr::Header& header, const std::string& value);
void NRXAddHeaderAccept(cpr::Header& header);
void NRXAddHeaderContentTypeValue(cpr::Header& header, const std::string& value);
void NRXAddHeaderContentLength(cpr::Header& header, const std::string& value);
void NRXAddProxyEntry(cpr::Proxies& proxies, const std::string& proxy);
void NRXAddProxyAuth(cpr::ProxyAuthentication& auth, const std::string& user, const std::string& password);

enum NRXHeaderSet { NRX_HEADERS_NONE, NRX_HEADERS_FORM, NRX_HEADERS_INFO };

// The HTTP statuses that a request tells apart beside 200, 407 and 503.
enum NRXStatusCheck : unsigned {
    NRX_CHECK_404 = 1,          // 10
    NRX_CHECK_408 = 2,          // 15
    NRX_CHECK_302 = 4,          // 17
    NRX_CHECK_SECURE_16 = 0x10, // a secure-channel failure (12175) gives 16
};

class NRXRequest {
public:
    NRXRequest(const wchar_t* function, LPCWSTR host, int port);

    // Checks host and port and converts the host; false (logged, result 8) when they
    // cannot be used.
    bool Prepare();
    // User agent, forwarded-for value, proxy settings and session id of a context.
    bool UseContext(NRXAuthContext* pContext);
    // The requests on a session: a context with a session id, a usable host and port,
    // then UseContext. False when the request cannot go out (logged, result 8).
    bool FromContext(NRXAuthContext* pContext);
    // Proxy settings given as arguments.
    void SetProxy(int nMode, LPCWSTR server, LPCWSTR user, LPCWSTR password);
    bool SetUserAgent(LPCWSTR agent);
    bool SetForwardedFor(LPCWSTR value);

    // A path, name or free text for the URL: percent-encoded, then UTF-8; false when it
    // is longer than a URL argument may be.
    static bool EncodeArgument(const std::wstring& text, std::string& out);
    // A text that must fit 259 bytes of UTF-8 (host, agent, prefix, forwarded-for).
    static bool ShortUtf8(LPCWSTR text, std::string& out);
    // A value that came from the NAS and goes into the URL as one component.
    static std::string EscapeComponent(const std::wstring& text);
    // A slave-id prefix ("<id>/", or empty) as it goes before "cgi-bin"; false when the
    // id is longer than a prefix may be.
    static bool PrefixForUrl(const std::wstring& prefix, std::string& out);

    // The sync-server or web-file-manager root of a context, the prefix before cgi-bin.
    std::string CgiRoot(const NRXAuthContext* pContext, const std::string& slavePrefix) const;

    void Perform();
    bool Ok() const;
    const char* Body() const { return m_response.text.c_str(); }
    const cpr::Response& Response() const { return m_response; }
    bool Cancelled() const;

    // Step 12 of the request shape: the proxy a lookup found goes into the context.
    void CacheFoundProxy(NRXAuthContext* pContext) const;
    void CopyFoundProxy(NRXProxyInfo* pInfo) const;

    // A non-200 answer or a transport failure: the code, with its log line.
    int Classify(unsigned checks);
    // The closing rule of every failure (connect failure or 12029 gives 2) and its lines.
    int Finish(int result, DWORD level = 0);
    int Failure(unsigned checks) { return Finish(Classify(checks)); }
    // A 200 reply its parser could not read: 14.
    int ParseFailure(const wchar_t* format = L"%s(%s:%d): %s");
    // "8" with the function's invalid-parameter line.
    int InvalidParameter();

    // Sends the request of a context and reads a 200 reply with the parser: 0 when it was
    // read, else the failure's code (logged). A proxy the lookup found goes into the
    // context.
    template <class P>
    int Exchange(NRXAuthContext* pContext, int* pCancel, P& parser, unsigned checks = 0,
                 const wchar_t* parseFailureFormat = L"%s(%s:%d): %s") {
        m_pCancel = pCancel;
        Perform();
        CacheFoundProxy(pContext);
        if (!Ok())
            return Failure(checks);
        if (parser.Parser(Body()) != 1)
            return ParseFailure(parseFailureFormat);
        return 0;
    }

    const wchar_t* m_function;
    std::wstring m_host;
    int m_port;
    std::string m_hostUtf8;
    std::string m_url;
    bool m_post = false;
    bool m_hasForm = false;
    cpr::Payload m_form;
    NRXHeaderSet m_headers = NRX_HEADERS_INFO;
    // Fields after the header set (a transfer's own), before X-Forwarded-For.
    cpr::Header m_extraHeaders;
    // Anything else a request sets on its session (a body provider, a multipart body, a
    // write callback), just before it is performed.
    std::function<void(cpr::Session&)> m_configure;
    int m_baseTimeoutMs = 60000;
    std::string m_userAgent;
    std::string m_forwardedFor;
    const int* m_pCancel = nullptr;
    bool m_cancellable = true;
    DWORD m_logLevel = NRX_LOG_DETAIL;
    // The status and error-message lines go to the debugger only.
    bool m_logThroughShare = false;
    // Written between the "host:port): " part and the closing lines' text.
    std::wstring m_logDetail;
    // The session id in the URL (never logged; kept to scrub it from error texts).
    std::string m_sid;

    int m_proxyMode = 0;
    std::wstring m_proxyServer, m_proxyUser, m_proxyPassword, m_proxyBypass;

    bool m_proxyFound = false;
    int m_foundAccessType = 0;
    std::wstring m_foundProxy, m_foundBypass;

    int TimeoutMs() const;

private:
    cpr::Response m_response;
    DWORD m_lastError = 0;
};

// The address test: does a NAS answer at host:port, and is it the expected one?
int NRXValidIP(LPCWSTR host, int port, int bSSL, LPCWSTR userName, LPCWSTR expectedSUID, LPCWSTR expectedCUID,
               LPCWSTR userAgent, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
               LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pValid, int* pCancel, int timeoutMs,
               int* pTwoStepFlags);
