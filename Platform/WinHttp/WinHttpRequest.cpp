// WinHTTP's connections and requests over libcurl. Each request is one libcurl transfer
// on a multi handle of its own, driven by the calling thread inside the WinHTTP call
// that waits: the body the caller writes is handed to libcurl as it asks for it (the
// transfer pauses its sending between two writes), and the answer's body is held only up
// to 1 MiB before the transfer pauses its receiving until the caller reads. So a
// transfer of any size keeps its memory small, and nothing runs while no call is made.
#include "WinHttpInternal.h"

#include "Clock.h"
#include "Cpr.h"
#include "CprCaStore.h"
#include "TestHooks.h"
#include "Text.h"
#include "Threads.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using winhttp::Trim;

// Received bytes held before the transfer waits for the reader.
constexpr size_t kMaxBuffered = 1 << 20;
// The longest real wait between two looks at the clock and the thread's kill mark.
constexpr long kPollMs = 50;

struct WriteHooks {
    std::mutex lock;
    long calls = 0;
    long failFirst = 0; // calls numbered [failFirst, failLast] fail; 0 none
    long failLast = 0;
    std::vector<long> log;
    // WinHttpQueryDataAvailable calls numbered within one of these [first, last] ranges
    // answer 0 at once.
    long availabilityCalls = 0;
    std::vector<std::pair<long, long>> empty;
};

WriteHooks& Hooks() {
    static WriteHooks* hooks = new WriteHooks;
    return *hooks;
}

const bool kResetRegistered = win32test::RegisterResetHook([] {
    WriteHooks& h = Hooks();
    std::lock_guard guard(h.lock);
    h.calls = h.failFirst = h.failLast = 0;
    h.availabilityCalls = 0;
    h.empty.clear();
    h.log.clear();
});

// Counts one look at the data available and tells whether it is to find none.
bool NextAvailabilityEmpty() {
    WriteHooks& h = Hooks();
    std::lock_guard guard(h.lock);
    ++h.availabilityCalls;
    for (const auto& [first, last] : h.empty)
        if (h.availabilityCalls >= first && h.availabilityCalls <= last)
            return true;
    return false;
}

// Counts one write and tells whether it is to fail.
bool NextWriteFails(DWORD size) {
    WriteHooks& h = Hooks();
    std::lock_guard guard(h.lock);
    ++h.calls;
    const bool fail = h.failFirst && h.calls >= h.failFirst && h.calls <= h.failLast;
    h.log.push_back(fail ? -static_cast<long>(size) : static_cast<long>(size));
    return fail;
}

void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The characters a URL path holds as they are (RFC 3986 pchar and "/"); "%" too unless
// the caller asks for it to be escaped.
bool KeptInPath(unsigned char c, bool escapePercent) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (c == '%')
        return !escapePercent;
    return strchr("-._~/!$&'()*+,;=:@", c) != nullptr && c != 0;
}

std::string EscapeObjectName(const std::wstring& name, bool escapePercent) {
    static const char kHex[] = "0123456789ABCDEF";
    const size_t query = name.find(L'?');
    const std::string path = win32::WideToUtf8(std::wstring_view(name).substr(0, query));
    std::string out;
    for (unsigned char c : path) {
        if (KeptInPath(c, escapePercent)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    if (query != std::wstring::npos) {
        // The query is the caller's, escapes and all; only what no URL may hold is escaped.
        for (unsigned char c : win32::WideToUtf8(std::wstring_view(name).substr(query))) {
            if (c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>') {
                out.push_back('%');
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    if (out.empty() || out[0] != '/')
        out.insert(out.begin(), '/');
    return out;
}

DWORD MapCurlError(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_WINHTTP_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
        return ERROR_WINHTTP_CONNECTION_ERROR;
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    default:
        return ERROR_WINHTTP_INTERNAL_ERROR;
    }
}

struct Request : winhttp::Handle {
    ~Request() override { Reset(); }

    std::shared_ptr<winhttp::Connection> connection;
    std::string verb;
    std::string target; // escaped path and query
    bool secure = false;
    bool keepAliveOff = false;
    winhttp::ProxySetting proxy;
    winhttp::Timeouts timeouts;
    bool serverCredentials = false;
    std::string user, password;
    bool proxyCredentials = false;
    std::string proxyUser, proxyPassword;

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::string caFile; // the trusted CAs' file of the transfer; empty for the built-in ones
    curl_slist* headerList = nullptr;
    bool started = false;

    // The body: what SendRequest gave, then what each WinHttpWriteData hands over.
    bool upload = false;
    curl_off_t bodyLength = 0;
    curl_off_t bodyTaken = 0;
    std::string optional;
    size_t optionalPos = 0;
    const char* pending = nullptr;
    size_t pendingSize = 0;
    bool sendPaused = false;
    bool bodyAbandoned = false;

    // The answer.
    long parsingStatus = 0;
    long status = 0;
    std::string statusLine; // of the final answer
    bool headersDone = false;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string received;
    size_t receivedPos = 0;
    bool receivePaused = false;

    bool done = false;
    // The caller took the answer (WinHttpReceiveResponse): a short answer can be over on the
    // wire before that, and the request still counts as running until then.
    bool responseTaken = false;
    CURLcode result = CURLE_OK;
    DWORD failure = 0;     // the error the request ended with, once it has
    uint64_t progress = 0; // bytes moved either way, so that a time-out counts idle time only

    size_t Buffered() const { return received.size() - receivedPos; }
    // Sent and not over yet: its settings may not change, nor may it be sent again. One
    // whose send failed, or whose answer was taken, may be set up and sent again.
    bool Running() const { return started && (!done || (!failure && !responseTaken)); }

    // Back to the state before the first send, keeping the settings made on the handle.
    void Reset() {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headerList)
            curl_slist_free_all(headerList);
        easy = nullptr;
        multi = nullptr;
        headerList = nullptr;
        started = false;
        upload = false;
        bodyLength = bodyTaken = 0;
        optional.clear();
        optionalPos = 0;
        pending = nullptr;
        pendingSize = 0;
        sendPaused = bodyAbandoned = false;
        parsingStatus = status = 0;
        statusLine.clear();
        headersDone = false;
        headers.clear();
        received.clear();
        receivedPos = 0;
        receivePaused = false;
        done = false;
        responseTaken = false;
        result = CURLE_OK;
        failure = 0;
        progress = 0;
    }
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* context) {
    auto* r = static_cast<Request*>(context);
    size_t room = size * count;
    const curl_off_t left = r->bodyLength - r->bodyTaken;
    room = static_cast<size_t>(std::min<curl_off_t>(static_cast<curl_off_t>(room), left));
    if (room == 0)
        return 0;
    size_t copied = 0;
    if (r->optionalPos < r->optional.size()) {
        copied = std::min(room, r->optional.size() - r->optionalPos);
        memcpy(buffer, r->optional.data() + r->optionalPos, copied);
        r->optionalPos += copied;
    } else if (r->pendingSize > 0) {
        copied = std::min(room, r->pendingSize);
        memcpy(buffer, r->pending, copied);
        r->pending += copied;
        r->pendingSize -= copied;
    } else if (r->bodyAbandoned) {
        return CURL_READFUNC_ABORT;
    } else {
        r->sendPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    r->bodyTaken += static_cast<curl_off_t>(copied);
    r->progress += copied;
    return copied;
}

size_t OnHeader(char* buffer, size_t size, size_t count, void* context) {
    auto* r = static_cast<Request*>(context);
    const size_t n = size * count;
    r->progress += n;
    const std::string_view line = Trim(std::string_view(buffer, n));
    if (line.substr(0, 5) == "HTTP/") {
        const size_t space = line.find(' ');
        r->parsingStatus =
            space == std::string_view::npos ? 0 : atol(std::string(line.substr(space + 1)).c_str());
        r->statusLine = line;
        r->headers.clear();
    } else if (line.empty()) {
        // Interim answers (100 Continue) are passed over: the final one counts.
        if (r->parsingStatus >= 200) {
            r->status = r->parsingStatus;
            r->headersDone = true;
        }
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        r->headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                std::string(Trim(line.substr(colon + 1))));
    }
    return n;
}

size_t OnBody(char* buffer, size_t size, size_t count, void* context) {
    auto* r = static_cast<Request*>(context);
    const size_t n = size * count;
    if (r->Buffered() >= kMaxBuffered) {
        r->receivePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (r->receivedPos == r->received.size()) {
        r->received.clear();
        r->receivedPos = 0;
    } else if (r->receivedPos >= kMaxBuffered) {
        r->received.erase(0, r->receivedPos);
        r->receivedPos = 0;
    }
    r->received.append(buffer, n);
    r->progress += n;
    return n;
}

void ApplyPause(Request& r) {
    int mask = CURLPAUSE_CONT;
    if (r.sendPaused)
        mask |= CURLPAUSE_SEND;
    if (r.receivePaused)
        mask |= CURLPAUSE_RECV;
    curl_easy_pause(r.easy, mask);
}

void Fail(Request& r, DWORD error) {
    if (!r.failure)
        r.failure = error;
    if (!r.done) {
        r.done = true;
        curl_multi_remove_handle(r.multi, r.easy);
    }
}

void WakeMulti(void* context) {
    curl_multi_wakeup(static_cast<CURLM*>(context));
}

// Runs the transfer until `until` holds or the transfer ends. false (with the last error
// set) when it failed, timed out or the thread was killed; true otherwise, also when the
// transfer ended well before `until` held.
template <class Until> bool Drive(Request& r, int timeoutMs, Until until) {
    if (r.failure) {
        SetLastError(r.failure);
        return false;
    }
    win32::ScopedInterrupt interrupt(WakeMulti, r.multi);
    uint64_t seen = r.progress;
    win32::Deadline deadline =
        timeoutMs > 0 ? win32::Deadline::After(static_cast<DWORD>(timeoutMs)) : win32::Deadline::Never();
    for (;;) {
        if (until())
            return true;
        if (r.done)
            break;
        if (win32::IsCurrentThreadKilled()) {
            Fail(r, ERROR_OPERATION_ABORTED);
            break;
        }
        int running = 0;
        curl_multi_perform(r.multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(r.multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            r.result = message->data.result;
            long connectCode = 0;
            curl_easy_getinfo(r.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            if (r.result != CURLE_OK && !r.headersDone && connectCode >= 300) {
                // A proxy that refused the tunnel answered in the server's place.
                r.status = connectCode;
                r.headersDone = true;
                r.result = CURLE_OK;
            }
            r.done = true;
            curl_multi_remove_handle(r.multi, r.easy);
            if (r.result != CURLE_OK)
                r.failure = MapCurlError(r.result);
        }
        if (until())
            return true;
        if (r.done)
            break;
        if (r.progress != seen) {
            seen = r.progress;
            if (timeoutMs > 0)
                deadline = win32::Deadline::After(static_cast<DWORD>(timeoutMs));
        }
        if (deadline.Passed()) {
            Fail(r, ERROR_WINHTTP_TIMEOUT);
            break;
        }
        long wait = kPollMs;
        if (!deadline.IsNever())
            wait = std::min<long>(wait, std::max<long>(1, static_cast<long>(deadline.RemainingMs())));
        curl_multi_poll(r.multi, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    if (r.failure) {
        SetLastError(r.failure);
        return false;
    }
    return true;
}

std::shared_ptr<Request> LookupRequest(HINTERNET handle) {
    return winhttp::Lookup<Request>(handle);
}

BOOL Refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Sets up the libcurl transfer of a request; false when libcurl cannot be set up.
bool Prepare(Request& r, const std::vector<std::string>& extraHeaders, bool contentLengthGiven) {
    EnsureCurl();
    r.easy = curl_easy_init();
    r.multi = curl_multi_init();
    if (!r.easy || !r.multi)
        return false;
    CURL* h = r.easy;
    const std::string& host = r.connection->host;
    INTERNET_PORT port = r.connection->port;
    if (port == INTERNET_DEFAULT_PORT)
        port = r.secure ? 443 : 80;
    const std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string url =
        std::string(r.secure ? "https://" : "http://") + hostPart + ":" + std::to_string(port) + r.target;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 64L * 1024);
    if (!r.connection->session->agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, r.connection->session->agent.c_str());

    for (const auto& line : extraHeaders)
        r.headerList = curl_slist_append(r.headerList, line.c_str());
    // libcurl's own habits that WinHTTP does not share.
    r.headerList = curl_slist_append(r.headerList, "Expect:");
    r.headerList = curl_slist_append(r.headerList, "Accept:");
    if (r.keepAliveOff)
        r.headerList = curl_slist_append(r.headerList, "Connection: close");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, r.headerList);

    if (r.upload || contentLengthGiven) {
        r.upload = true;
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, r.bodyLength);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadBody);
        curl_easy_setopt(h, CURLOPT_READDATA, &r);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    } else if (r.verb == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (r.verb == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);

    // TLS: always verified, against the machine's roots (the tests' CA file in tests). Each
    // request is a new connection on a multi handle of its own, so libcurl would read the
    // CA file again for every request: the request layer's kept store serves instead.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    r.caFile = cpr::DefaultVerifySsl().ca_file;
    curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, cpr::InstallCaStore);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &r.caFile);

    // Only the proxy the session or request names; never the process environment's.
    std::string proxy;
    if (r.proxy.named) {
        const char* scheme = r.secure ? "https" : "http";
        proxy = cpr::ProxyForScheme(r.proxy.list, scheme);
        if (!proxy.empty() && cpr::ProxyBypassed(r.proxy.bypass, host, port))
            proxy.clear();
    }
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!proxy.empty() && r.proxyCredentials) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
    }
    if (r.serverCredentials) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, r.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, r.password.c_str());
    }
    return curl_multi_add_handle(r.multi, h) == CURLM_OK;
}

const std::pair<std::string, std::string>* FindHeader(const Request& r, std::string_view name) {
    for (const auto& header : r.headers)
        if (EqualsNoCase(header.first, name))
            return &header;
    return nullptr;
}

} // namespace

HINTERNET WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort, DWORD) {
    auto session = winhttp::Lookup<winhttp::Session>(hSession);
    if (!session)
        return nullptr;
    if (!pswzServerName || !*pswzServerName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connection = std::make_shared<winhttp::Connection>();
    connection->session = session;
    connection->host = win32::WideToUtf8(pswzServerName);
    connection->port = nServerPort;
    return win32::InsertHandle(connection);
}

HINTERNET WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName, LPCWSTR, LPCWSTR,
                             LPCWSTR*, DWORD dwFlags) {
    auto connection = winhttp::Lookup<winhttp::Connection>(hConnect);
    if (!connection)
        return nullptr;
    auto request = std::make_shared<Request>();
    request->connection = connection;
    request->verb = pwszVerb && *pwszVerb ? win32::WideToUtf8(pwszVerb) : "GET";
    request->target =
        EscapeObjectName(pwszObjectName ? pwszObjectName : L"/", dwFlags & WINHTTP_FLAG_ESCAPE_PERCENT);
    request->secure = (dwFlags & WINHTTP_FLAG_SECURE) != 0;
    {
        std::lock_guard guard(connection->session->lock);
        request->proxy = connection->session->proxy;
        request->timeouts = connection->session->timeouts;
    }
    return win32::InsertHandle(request);
}

BOOL WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
    auto handle = winhttp::Lookup<winhttp::Handle>(hInternet);
    if (!handle)
        return FALSE;
    auto session = std::dynamic_pointer_cast<winhttp::Session>(handle);
    auto request = std::dynamic_pointer_cast<Request>(handle);
    switch (dwOption) {
    case WINHTTP_OPTION_PROXY: {
        if (!lpBuffer || dwBufferLength < sizeof(WINHTTP_PROXY_INFO))
            return Refuse(ERROR_INVALID_PARAMETER);
        if (!session && !request)
            return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        const auto* info = static_cast<const WINHTTP_PROXY_INFO*>(lpBuffer);
        winhttp::ProxySetting setting;
        if (info->dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
            if (!info->lpszProxy || !*info->lpszProxy)
                return Refuse(ERROR_INVALID_PARAMETER);
            setting.named = true;
            setting.list = win32::WideToUtf8(info->lpszProxy);
            setting.bypass = win32::WideToUtf8(info->lpszProxyBypass ? info->lpszProxyBypass : L"");
        } else if (info->dwAccessType != WINHTTP_ACCESS_TYPE_NO_PROXY &&
                   info->dwAccessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY) {
            return Refuse(ERROR_INVALID_PARAMETER);
        }
        if (session) {
            std::lock_guard guard(session->lock);
            session->proxy = setting;
        } else {
            if (request->Running())
                return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            request->proxy = setting;
        }
        return TRUE;
    }
    case WINHTTP_OPTION_DISABLE_FEATURE: {
        if (!request)
            return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        if (!lpBuffer || dwBufferLength < sizeof(DWORD))
            return Refuse(ERROR_INVALID_PARAMETER);
        if (request->Running())
            return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
        if (*static_cast<const DWORD*>(lpBuffer) & WINHTTP_DISABLE_KEEP_ALIVE)
            request->keepAliveOff = true;
        return TRUE;
    }
    default:
        return Refuse(ERROR_WINHTTP_INVALID_OPTION);
    }
}

BOOL WinHttpSetTimeouts(HINTERNET hInternet, int nResolveTimeout, int nConnectTimeout, int nSendTimeout,
                        int nReceiveTimeout) {
    auto handle = winhttp::Lookup<winhttp::Handle>(hInternet);
    if (!handle)
        return FALSE;
    for (int t : {nResolveTimeout, nConnectTimeout, nSendTimeout, nReceiveTimeout})
        if (t < -1)
            return Refuse(ERROR_INVALID_PARAMETER);
    auto limit = [](int t) { return t < 0 ? 0 : t; };
    const winhttp::Timeouts timeouts{limit(nResolveTimeout), limit(nConnectTimeout), limit(nSendTimeout),
                                     limit(nReceiveTimeout)};
    if (auto session = std::dynamic_pointer_cast<winhttp::Session>(handle)) {
        std::lock_guard guard(session->lock);
        session->timeouts = timeouts;
        return TRUE;
    }
    if (auto request = std::dynamic_pointer_cast<Request>(handle)) {
        request->timeouts = timeouts;
        return TRUE;
    }
    return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
}

BOOL WinHttpSetCredentials(HINTERNET hRequest, DWORD AuthTargets, DWORD AuthScheme, LPCWSTR pwszUserName,
                           LPCWSTR pwszPassword, LPVOID) {
    auto request = LookupRequest(hRequest);
    if (!request)
        return FALSE;
    if (AuthScheme != WINHTTP_AUTH_SCHEME_BASIC || !pwszUserName ||
        (AuthTargets != WINHTTP_AUTH_TARGET_SERVER && AuthTargets != WINHTTP_AUTH_TARGET_PROXY))
        return Refuse(ERROR_INVALID_PARAMETER);
    if (request->Running())
        return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    const std::string user = win32::WideToUtf8(pwszUserName);
    const std::string password = win32::WideToUtf8(pwszPassword ? pwszPassword : L"");
    if (AuthTargets == WINHTTP_AUTH_TARGET_PROXY) {
        request->proxyCredentials = true;
        request->proxyUser = user;
        request->proxyPassword = password;
    } else {
        request->serverCredentials = true;
        request->user = user;
        request->password = password;
    }
    return TRUE;
}

BOOL WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                        DWORD dwOptionalLength, DWORD dwTotalLength, DWORD_PTR) {
    auto request = LookupRequest(hRequest);
    if (!request)
        return FALSE;
    Request& r = *request;
    // A request may be sent again once its exchange is over (a failed send, or an answer
    // that asks for another try); one still running may not.
    if (r.Running())
        return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if ((dwOptionalLength && !lpOptional) || dwTotalLength < dwOptionalLength)
        return Refuse(ERROR_INVALID_PARAMETER);

    std::vector<std::string> lines;
    bool contentLengthGiven = false;
    curl_off_t contentLength = 0;
    if (lpszHeaders) {
        const size_t length =
            dwHeadersLength == static_cast<DWORD>(-1L) ? wcslen(lpszHeaders) : dwHeadersLength;
        const std::string text = win32::WideToUtf8(std::wstring_view(lpszHeaders, length));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string_view line = Trim(std::string_view(text).substr(start, end - start));
            start = end + 1;
            if (line.empty())
                continue;
            // A CR inside a line ends it for many servers, and begins a field the line's
            // writer never meant.
            if (win32::HasLineBreak(line))
                return Refuse(ERROR_WINHTTP_INVALID_HEADER);
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos &&
                EqualsNoCase(Trim(line.substr(0, colon)), "Content-Length")) {
                // libcurl writes the length of the body it sends itself.
                const std::string value(Trim(line.substr(colon + 1)));
                char* stop = nullptr;
                const long long parsed = strtoll(value.c_str(), &stop, 10);
                if (value.empty() || *stop || parsed < 0)
                    return Refuse(ERROR_INVALID_PARAMETER);
                contentLengthGiven = true;
                contentLength = parsed;
                continue;
            }
            lines.emplace_back(line);
        }
    }
    if (r.started)
        r.Reset();
    r.bodyLength = contentLengthGiven ? contentLength : static_cast<curl_off_t>(dwTotalLength);
    if (r.bodyLength < static_cast<curl_off_t>(dwOptionalLength))
        return Refuse(ERROR_INVALID_PARAMETER);
    r.optional.assign(static_cast<const char*>(lpOptional), dwOptionalLength);
    r.upload = r.bodyLength > 0;
    r.started = true;
    if (!Prepare(r, lines, contentLengthGiven)) {
        Fail(r, ERROR_NOT_ENOUGH_MEMORY);
        return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Done once the request and what there is of its body are out (the rest of the body is
    // the caller's to write), or the server answered already.
    auto sent = [&] {
        long requestSize = 0;
        curl_easy_getinfo(r.easy, CURLINFO_REQUEST_SIZE, &requestSize);
        return requestSize > 0 && r.bodyTaken == r.bodyLength;
    };
    return Drive(r, r.timeouts.connect, [&] { return r.sendPaused || r.headersDone || sent(); }) ? TRUE
                                                                                                 : FALSE;
}

BOOL WinHttpWriteData(HINTERNET hRequest, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                      LPDWORD lpdwNumberOfBytesWritten) {
    auto request = LookupRequest(hRequest);
    if (!request)
        return FALSE;
    Request& r = *request;
    if (lpdwNumberOfBytesWritten)
        *lpdwNumberOfBytesWritten = 0;
    if (!lpBuffer && dwNumberOfBytesToWrite)
        return Refuse(ERROR_INVALID_PARAMETER);
    if (!r.started || !r.upload)
        return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (NextWriteFails(dwNumberOfBytesToWrite))
        return Refuse(ERROR_WINHTTP_CONNECTION_ERROR);
    if (r.failure)
        return Refuse(r.failure);
    const curl_off_t left = r.bodyLength - r.bodyTaken - static_cast<curl_off_t>(r.pendingSize);
    const DWORD taken =
        static_cast<DWORD>(std::min<curl_off_t>(dwNumberOfBytesToWrite, std::max<curl_off_t>(left, 0)));
    if (!r.done && !r.headersDone && taken > 0) {
        r.pending = static_cast<const char*>(lpBuffer);
        r.pendingSize = taken;
        if (r.sendPaused) {
            r.sendPaused = false;
            ApplyPause(r);
        }
        const bool ok = Drive(r, r.timeouts.send, [&] { return r.pendingSize == 0 || r.headersDone; });
        // The caller's buffer is its own again once the call returns.
        r.pending = nullptr;
        r.pendingSize = 0;
        if (!ok)
            return FALSE;
    }
    if (lpdwNumberOfBytesWritten)
        *lpdwNumberOfBytesWritten = taken;
    return TRUE;
}

BOOL WinHttpReceiveResponse(HINTERNET hRequest, LPVOID) {
    auto request = LookupRequest(hRequest);
    if (!request)
        return FALSE;
    Request& r = *request;
    if (!r.started)
        return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (r.upload && r.bodyTaken < r.bodyLength && !r.headersDone && !r.done) {
        // A body that was not written to its length cannot be completed.
        r.bodyAbandoned = true;
        if (r.sendPaused) {
            r.sendPaused = false;
            ApplyPause(r);
        }
    }
    if (!Drive(r, r.timeouts.receive, [&] { return r.headersDone; }))
        return FALSE;
    if (!r.headersDone)
        return Refuse(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
    r.responseTaken = true;
    return TRUE;
}

BOOL WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName, LPVOID lpBuffer,
                         LPDWORD lpdwBufferLength, LPDWORD) {
    auto request = LookupRequest(hRequest);
    if (!request)
        return FALSE;
    const Request& r = *request;
    if (!r.headersDone)
        return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (!lpdwBufferLength)
        return Refuse(ERROR_INVALID_PARAMETER);
    const DWORD level = dwInfoLevel & 0xFFFF;
    std::string value;
    if (level == WINHTTP_QUERY_STATUS_CODE) {
        value = std::to_string(r.status);
    } else if (level == WINHTTP_QUERY_RAW_HEADERS_CRLF) {
        if (dwInfoLevel & WINHTTP_QUERY_FLAG_NUMBER)
            return Refuse(ERROR_INVALID_PARAMETER);
        value = r.statusLine + "\r\n";
        for (const auto& header : r.headers)
            value += header.first + ": " + header.second + "\r\n";
        value += "\r\n";
    } else {
        const char* name = level == WINHTTP_QUERY_CONTENT_LENGTH ? "Content-Length" : nullptr;
        std::string custom;
        if (level == WINHTTP_QUERY_CUSTOM && pwszName) {
            custom = win32::WideToUtf8(pwszName);
            name = custom.c_str();
        }
        if (!name)
            return Refuse(ERROR_INVALID_PARAMETER);
        const auto* header = FindHeader(r, name);
        if (!header)
            return Refuse(ERROR_WINHTTP_HEADER_NOT_FOUND);
        value = header->second;
    }
    if (dwInfoLevel & WINHTTP_QUERY_FLAG_NUMBER) {
        if (*lpdwBufferLength < sizeof(DWORD) || !lpBuffer) {
            *lpdwBufferLength = sizeof(DWORD);
            return Refuse(ERROR_INSUFFICIENT_BUFFER);
        }
        *static_cast<DWORD*>(lpBuffer) = static_cast<DWORD>(strtoul(value.c_str(), nullptr, 10));
        *lpdwBufferLength = sizeof(DWORD);
        return TRUE;
    }
    const std::wstring wide = win32::Utf8ToWide(value);
    const DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
    if (!lpBuffer || *lpdwBufferLength < needed) {
        *lpdwBufferLength = needed;
        return Refuse(ERROR_INSUFFICIENT_BUFFER);
    }
    memcpy(lpBuffer, wide.c_str(), needed);
    *lpdwBufferLength = needed - sizeof(WCHAR);
    return TRUE;
}

BOOL WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable) {
    auto request = LookupRequest(hRequest);
    if (!request)
        return FALSE;
    Request& r = *request;
    if (!r.headersDone)
        return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (NextAvailabilityEmpty()) {
        if (lpdwNumberOfBytesAvailable)
            *lpdwNumberOfBytesAvailable = 0;
        return TRUE;
    }
    if (!Drive(r, r.timeouts.receive, [&] { return r.Buffered() > 0; }) && r.Buffered() == 0)
        return FALSE;
    if (lpdwNumberOfBytesAvailable)
        *lpdwNumberOfBytesAvailable = static_cast<DWORD>(r.Buffered());
    return TRUE;
}

BOOL WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                     LPDWORD lpdwNumberOfBytesRead) {
    auto request = LookupRequest(hRequest);
    if (!request)
        return FALSE;
    Request& r = *request;
    if (lpdwNumberOfBytesRead)
        *lpdwNumberOfBytesRead = 0;
    if (!r.headersDone)
        return Refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (!lpBuffer && dwNumberOfBytesToRead)
        return Refuse(ERROR_INVALID_PARAMETER);
    if (dwNumberOfBytesToRead == 0)
        return TRUE;
    if (!Drive(r, r.timeouts.receive, [&] { return r.Buffered() > 0; }) && r.Buffered() == 0)
        return FALSE;
    const size_t n = std::min<size_t>(dwNumberOfBytesToRead, r.Buffered());
    memcpy(lpBuffer, r.received.data() + r.receivedPos, n);
    r.receivedPos += n;
    if (r.receivePaused && r.Buffered() < kMaxBuffered && !r.done) {
        r.receivePaused = false;
        ApplyPause(r);
    }
    if (lpdwNumberOfBytesRead)
        *lpdwNumberOfBytesRead = static_cast<DWORD>(n);
    return TRUE;
}

namespace win32test {

void WinHttpFailWrites(int nth, int count) {
    WriteHooks& h = Hooks();
    std::lock_guard guard(h.lock);
    if (count <= 0 || nth <= 0) {
        h.failFirst = h.failLast = 0;
        return;
    }
    h.failFirst = h.calls + nth;
    h.failLast = h.failFirst + count - 1;
}

void WinHttpEmptyAvailability(int nth, int count) {
    WriteHooks& h = Hooks();
    std::lock_guard guard(h.lock);
    if (count <= 0 || nth <= 0) {
        h.empty.clear();
        return;
    }
    h.empty.emplace_back(h.availabilityCalls + nth, h.availabilityCalls + nth + count - 1);
}

std::vector<long> WinHttpWriteLog() {
    WriteHooks& h = Hooks();
    std::lock_guard guard(h.lock);
    return h.log;
}

void WinHttpClearWriteLog() {
    WriteHooks& h = Hooks();
    std::lock_guard guard(h.lock);
    h.log.clear();
}

} // namespace win32test
