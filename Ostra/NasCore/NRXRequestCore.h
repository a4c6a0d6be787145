// The one shape of every NAS request, shared by the file-access library and the main
// program: URL roots, the team-folder mapping and slave-id prefix, argument encoding, the
// session settings (user agent, cancel, headers, redirects, time-out, proxy), the repeat
// after a time-out, the classification into NRX result codes with its log lines, and the
// system proxy lookup.
//
// A request function builds one request, sets what differs for it, calls Perform, then
// either reads the body (Ok) or hands back Failure(...). TLS trust is the one policy of
// the request layer (verification, trust on first use through a pin store, a pinned host
// held to its certificate): the request's own pin store when it has one, else the pin
// store of the thread's trust scope, else the default of cpr::SetDefaultVerifySsl.
//
// The endpoint records of the two programs (the library's session context and the main
// program's connection record) carry the same members under the same names, so the
// functions that read a record are templates over its type.
#pragma once

#include "Cpr.h"
#include "Format.h"
#include "NRXLogSink.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "Text.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// 1 when a proxy configuration was found (proxy, bypass and access type then set).
int NRXGetProxyForUrl(const char* lpUrl, std::wstring& strProxy, std::wstring& strBypass, int* pAccessType,
                      int* pLastError);
// The URL the proxy lookup's second attempt asks about.
void NRXSetProxyProbeUrl(const wchar_t* lpUrl);

// What the repeat rule does with a transfer that ended: keep its outcome, make it a
// connect failure (it used its whole time), or perform it once more. A POST whose body
// went out, even in part, is never sent again: the NAS may have acted on it (a share or a
// mail made twice).
enum class NRXRepeat { Keep, ConnectFailure, Again };
NRXRepeat NRXRepeatDecision(int nCurlCode, int nTimeoutMs, double dTotalSeconds, bool bPost = false,
                            int64_t llBodyBytesSent = 0);

// Whether a POST to `from` may follow a redirect to `location` (absolute, or relative to
// `from`): only to the same host (any port), never from https to http, so that the
// session id and the form's secrets go nowhere else. The target URL goes into `target`.
bool NRXPostRedirectAllowed(const std::string& from, const std::string& location, std::string& target);

// A host that can stand in a URL's authority as it is: a name of letters, digits, '-'
// and '.', or an IP literal (IPv6 with or without brackets). Anything else (a user part,
// a port, a path, an escape) would change where the request and its session id go.
bool NRXHostIsNameOrAddress(const std::wstring& host);

// The host as it stands in a URL's authority: an IPv6 literal in brackets (without them
// its colons would read as a port), any other host as it is.
std::wstring NRXHostForUrl(const std::wstring& host);

// The team folders of a record can be mapped (sync CGI, lists present).
bool NRXTeamFolderListsUsable(int bSyncCGI, int nCount, LPWSTR* lppOriPathList, LPWSTR* lppTeamFolderPathList,
                              LPWSTR* lppTeamFolderSlaveIDList, LPCWSTR lpSlaveID);
template <class Record> bool NRXTeamFolderListsUsable(const Record* c) {
    return c && NRXTeamFolderListsUsable(c->bSyncCGI, c->nTeamFolderCount, c->lppOriPathList,
                                         c->lppTeamFolderPathList, c->lppTeamFolderSlaveIDList, c->szSlaveID);
}

struct NRXTeamFolderMapping {
    std::wstring strFolder;
    std::wstring strName;
    bool bMapped = false;
    // The pair names the team folder itself (its name was emptied).
    bool bTeamFolderItself = false;
    // The slave id of the node holding the mapped team folder (empty: none listed).
    std::wstring strTeamSlaveID;
};

// The team-folder lists of a record, as the mapping reads them.
struct NRXTeamFolderLists {
    int nCount = 0;
    LPWSTR* lppOriPathList = nullptr;
    LPWSTR* lppTeamFolderPathList = nullptr;
    LPWSTR* lppTeamFolderSlaveIDList = nullptr;
};

// Maps a folder and name under "/home/.Telva/" onto the team folder's real path. With
// bWholePath the folder is the whole path (a listing) and the name is not used; else the
// name stays the last component unless the pair names the team folder itself. Without
// usable lists (or with bAsGiven) nothing is mapped.
NRXTeamFolderMapping NRXMapTeamFolder(bool bUsable, const NRXTeamFolderLists& lists,
                                      const std::wstring& folder, const std::wstring& name, bool bAsGiven,
                                      bool bWholePath);
template <class Record>
NRXTeamFolderMapping NRXMapTeamFolder(const Record* c, const std::wstring& folder, const std::wstring& name,
                                      bool bAsGiven, bool bWholePath) {
    NRXTeamFolderLists lists;
    if (c)
        lists = {c->nTeamFolderCount, c->lppOriPathList, c->lppTeamFolderPathList,
                 c->lppTeamFolderSlaveIDList};
    return NRXMapTeamFolder(NRXTeamFolderListsUsable(c), lists, folder, name, bAsGiven, bWholePath);
}

// "<slave id>/" before "cgi-bin" when the target's node is another one than the
// session's: the team folder's own slave id, else the caller's; empty otherwise (and
// always outside a cluster, when the session's own slave id is empty).
std::wstring NRXSlavePrefix(LPCWSTR lpOwnSlaveID, const std::wstring& teamSlaveId, LPCWSTR lpCallerSlaveId);
template <class Record>
std::wstring NRXSlavePrefix(const Record* c, const std::wstring& teamSlaveId, LPCWSTR lpCallerSlaveId) {
    return NRXSlavePrefix(c ? c->szSlaveID : nullptr, teamSlaveId, lpCallerSlaveId);
}

// The progress callback of every request: false (the transfer stops) once the caller's
// cancel flag is set; a null flag never stops it.
bool NRXCancelProgressCallback(int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                               int64_t uploaded, const int* pCancel);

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

class NRXRequestCore {
public:
    NRXRequestCore(const NRXLogSink& log, const wchar_t* function, LPCWSTR host, int port);

    // Checks host and port and converts the host; false (logged, result 8) when they
    // cannot be used.
    bool Prepare();
    // User agent, forwarded-for value, proxy settings and session id of a record.
    template <class Record> bool UseContext(Record* c) {
        if (!c)
            return false;
        if (!SetUserAgent(c->szUserAgent) || !SetForwardedFor(c->szForwardedFor)) {
            InvalidParameter();
            return false;
        }
        m_proxyMode = c->dwProxyMode;
        m_proxyServer = c->szProxyServer;
        m_proxyUser = c->szProxyUser;
        m_proxyPassword = c->szProxyPassword;
        m_proxyBypass = c->szProxyBypass;
        // A session id is the NAS's own text; escaped, it can never add a parameter.
        m_sid = EscapeComponent(c->lpSid ? c->lpSid : L"");
        return true;
    }
    // The requests on a session: a record with a session id, a usable host and port,
    // then UseContext. False when the request cannot go out (logged, result 8).
    template <class Record> bool FromContext(Record* c) {
        if (!c || !c->lpSid || !c->lpSid[0]) {
            InvalidParameter();
            return false;
        }
        return Prepare() && UseContext(c);
    }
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
    // The same for bytes already converted (every byte but ASCII letters, digits and
    // "-._~" as %XX).
    static std::string EscapeBytes(const std::string& bytes);
    // A slave-id prefix ("<id>/", or empty) as it goes before "cgi-bin"; false when the
    // id is longer than a prefix may be.
    static bool PrefixForUrl(const std::wstring& prefix, std::string& out);

    // The sync-server or web-file-manager root of a record, the prefix before cgi-bin.
    template <class Record> std::string CgiRoot(const Record* c, const std::string& slavePrefix) const {
        if (c && c->bSyncCGI == 1)
            return NRXFormatA("%s%s:%d/%scgi-bin/telva/telvasrv.cgi", NRXScheme(c->bSSL), m_hostUtf8, m_port,
                              slavePrefix);
        return NRXFormatA("%s%s:%d/cgi-bin/filemanager/utilRequest.cgi", NRXScheme(c ? c->bSSL : 0),
                          m_hostUtf8, m_port);
    }

    void Perform();
    bool Ok() const;
    const char* Body() const { return m_response.text.c_str(); }
    const cpr::Response& Response() const { return m_response; }
    bool Cancelled() const;

    // The proxy a lookup found goes into the record, once a transfer through it went
    // without a transport error.
    template <class Record> void CacheFoundProxy(Record* c) const {
        if (!c || !m_proxyFound || m_response.error)
            return;
        c->bProxyFound = 1;
        c->dwProxyAccessType = m_foundAccessType;
        if (!m_foundProxy.empty())
            NRXCopyText(c->szProxyServer, m_foundProxy);
        if (!m_foundBypass.empty())
            NRXCopyText(c->szProxyBypass, m_foundBypass);
    }

    // A non-200 answer or a transport failure: the code, with its log line.
    int Classify(unsigned checks);
    // The closing rule of every failure (connect failure or 12029 gives 2) and its lines.
    int Finish(int result, DWORD level = 0);
    int Failure(unsigned checks) { return Finish(Classify(checks)); }
    // A 200 reply its parser could not read: 14.
    int ParseFailure(const wchar_t* format = L"%s(%s:%d): %s");
    // "8" with the function's invalid-parameter line.
    int InvalidParameter(const wchar_t* format = L"%s(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER");

    // Sends the request of a record and reads a 200 reply with the parser: 0 when it was
    // read, else the failure's code (logged). A proxy the lookup found goes into the
    // record.
    template <class Record, class P>
    int Exchange(Record* pContext, int* pCancel, P& parser, unsigned checks = 0,
                 const wchar_t* parseFailureFormat = L"%s(%s:%d): %s") {
        m_pCancel = pCancel;
        Perform();
        CacheFoundProxy(pContext);
        return Judge(parser, checks, parseFailureFormat);
    }

    // The same for a request on no record (nothing to write a found proxy into).
    template <class P>
    int Exchange(std::nullptr_t, int* pCancel, P& parser, unsigned checks = 0,
                 const wchar_t* parseFailureFormat = L"%s(%s:%d): %s") {
        m_pCancel = pCancel;
        Perform();
        return Judge(parser, checks, parseFailureFormat);
    }

    // The outcome of a performed request: a 200 reply goes to the parser.
    template <class P> int Judge(P& parser, unsigned checks, const wchar_t* parseFailureFormat) {
        if (!Ok())
            return Failure(checks);
        if (parser.Parser(Body()) != 1)
            return ParseFailure(parseFailureFormat);
        return 0;
    }

    // A line of this request under its level bit, through the request log (or, with
    // bShare, the sharing-request log).
    template <class... Args> void Log(DWORD level, bool bShare, LPCWSTR format, const Args&... args) const {
        if (!(m_log.mask() & level))
            return;
        auto writer = bShare ? m_log.writeShare : m_log.write;
        if constexpr (sizeof...(Args) == 0) {
            writer(level, format, nullptr, 0);
        } else {
            const win32::FormatArg packed[] = {win32::MakeFormatArg(args)...};
            writer(level, format, packed, sizeof...(Args));
        }
    }

    const NRXLogSink& m_log;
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
    // The time-out is the base alone, with a forwarded-for value too.
    bool m_timeoutFixed = false;
    // False: no redirect is followed, of a GET or a POST.
    bool m_followRedirects = true;
    // A trust of the request's own, over the pins and scopes above (a service that
    // must show a certificate an authority vouches for).
    std::optional<cpr::VerifySsl> m_trust;
    std::string m_userAgent;
    std::string m_forwardedFor;
    const int* m_pCancel = nullptr;
    bool m_cancellable = true;
    DWORD m_logLevel = NRX_LOG_DETAIL;
    // The status and error-message lines go to the sharing-request log.
    bool m_logThroughShare = false;
    // Written between the "host:port): " part and the closing lines' text.
    std::wstring m_logDetail;
    // The name of the line of HTTP 407.
    const wchar_t* m_proxyAuthName = L"NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ";
    // What stands between "(host:port)" and that name (a few requests write no colon).
    const wchar_t* m_proxyAuthSeparator = L": ";
    // The whole line of HTTP 407, for a request that writes it without host and port
    // (empty: "<function>(host:port)<separator><name>").
    std::wstring m_proxyAuthLine;
    // What stands between "(host:port)" and the other lines of an HTTP status (503, the
    // other named ones, "Failed(...)"); a few requests write a double colon.
    const wchar_t* m_statusSeparator = L": ";
    // The closing line also names the transport's error code.
    bool m_logErrorCode = false;
    // What stands between "(host:port)" and the closing line's text (a few requests write
    // it without the colon).
    const wchar_t* m_closingSeparator = L": ";
    // The session id in the URL (never logged; kept to scrub it from error texts).
    std::string m_sid;
    // The pins this request's TLS trust is held to (null: those of the thread's trust
    // scope, else the default).
    std::shared_ptr<cpr::PinStore> m_pins;

    int m_proxyMode = 0;
    std::wstring m_proxyServer, m_proxyUser, m_proxyPassword, m_proxyBypass;

    bool m_proxyFound = false;
    int m_foundAccessType = 0;
    std::wstring m_foundProxy, m_foundBypass;

    int TimeoutMs() const;

protected:
    void FollowPostRedirects(cpr::Session& session);

    cpr::Response m_response;
    DWORD m_lastError = 0;
};
