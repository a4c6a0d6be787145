#include "CprInternal.h"

#include "LastError.h"
#include "Text.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace cpr {

namespace {

std::atomic<AbortCheck> g_abortCheck{nullptr};

std::mutex& DefaultsLock() {
    static std::mutex lock;
    return lock;
}

VerifySsl& Defaults() {
    static VerifySsl* defaults = new VerifySsl;
    return *defaults;
}

void EnsureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool AbortRequested() {
    AbortCheck check = g_abortCheck.load();
    return check && check();
}

struct HeaderList {
    curl_slist* list = nullptr;
    void Add(const std::string& line) {
        if (curl_slist* next = curl_slist_append(list, line.c_str()))
            list = next;
    }
    ~HeaderList() { curl_slist_free_all(list); }
};

struct Mime {
    curl_mime* mime = nullptr;
    ~Mime() { curl_mime_free(mime); }
};

// Connections stay open between requests, as a browser keeps them: a new connection to
// the NAS costs a TLS handshake, many times the time of a small request. libcurl keeps
// the connections of a multi handle; a request takes an idle multi handle made under the same trust (CA file,
// pin store and its state, proxy and its credentials), so a connection is only reused by requests that would
// have accepted it, and gives it back when done. Each handle has its own TLS state, which the verify callback
// of its connections refers to for as long as they live, and one easy handle that its requests use in turn,
// reset after each (a new one for every request cost more than the small requests' own work).
class ConnectionPool {
public:
    struct Entry {
        std::string key;
        CURLM* multi = nullptr;
        CURL* easy = nullptr;
        detail::TlsState tls;
        std::chrono::steady_clock::time_point idleSince;
        Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry() {
            if (easy)
                curl_easy_cleanup(easy);
            if (multi)
                curl_multi_cleanup(multi);
        }
    };

    std::unique_ptr<Entry> Take(const std::string& key, const VerifySsl& trust) {
        std::vector<std::unique_ptr<Entry>> closed; // closed outside the lock
        {
            std::lock_guard guard(m_lock);
            DropExpired(std::chrono::steady_clock::now(), closed);
            for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it)
                if ((*it)->key == key) {
                    std::unique_ptr<Entry> entry = std::move(*it);
                    m_idle.erase(std::next(it).base());
                    return entry;
                }
        }
        auto entry = std::make_unique<Entry>();
        entry->key = key;
        entry->multi = curl_multi_init();
        entry->easy = curl_easy_init();
        if (!entry->multi || !entry->easy)
            return nullptr;
        curl_multi_setopt(entry->multi, CURLMOPT_MAXCONNECTS, kConnectionsPerHandle);
        entry->tls.pins = trust.pins;
        return entry;
    }

    // A handle back after its request, with the connections libcurl kept open.
    void Give(std::unique_ptr<Entry> entry) {
        if (!entry)
            return;
        std::vector<std::unique_ptr<Entry>> closed;
        {
            std::lock_guard guard(m_lock);
            const auto now = std::chrono::steady_clock::now();
            entry->idleSince = now;
            m_idle.push_back(std::move(entry));
            while (m_idle.size() > kIdleHandles) {
                closed.push_back(std::move(m_idle.front()));
                m_idle.erase(m_idle.begin());
            }
            DropExpired(now, closed);
        }
        // The closed handles go here, outside the lock.
    }

private:
    void DropExpired(std::chrono::steady_clock::time_point now, std::vector<std::unique_ptr<Entry>>& closed) {
        for (auto it = m_idle.begin(); it != m_idle.end();)
            if (now - (*it)->idleSince > kIdleLimit) {
                closed.push_back(std::move(*it));
                it = m_idle.erase(it);
            } else {
                ++it;
            }
    }

    // Enough for the transfers one program runs side by side. A connection is tried again
    // only while it is surely still open: a NAS's web server closes idle connections after
    // a few seconds (5 s is common), and a request that meets a connection closing under it
    // fails (see OnOpenSocket), so the limit stays below that.
    static constexpr size_t kIdleHandles = 16;
    static constexpr long kConnectionsPerHandle = 4;
    static constexpr std::chrono::seconds kIdleLimit{4};

    std::mutex m_lock;
    std::vector<std::unique_ptr<Entry>> m_idle; // oldest first
};

ConnectionPool& Pool() {
    // Never destroyed: the process's end closes the sockets, and no connection is shut
    // down after the TLS library has cleaned up at exit.
    static ConnectionPool* pool = new ConnectionPool;
    return *pool;
}

} // namespace

enum class BodyKind { None, Payload, Body, Provider, Multipart };

struct Session::Impl {
    Url url;
    Parameters parameters;
    Header header;
    Timeout timeout;
    ConnectTimeout connectTimeout;
    UserAgent agent;
    BodyKind bodyKind = BodyKind::None;
    Payload payload;
    Body body;
    BodyProvider* provider = nullptr;
    Multipart multipart;
    Proxies proxies;
    ProxyAuthentication proxyAuth;
    ProxyBypass bypass;
    std::optional<VerifySsl> verify;
    Redirect redirect;
    ProgressCallback progress;
    WriteCallback write;
    HeaderCallback headerLines;
    // Set once a transfer has read from the body providers: the next one rewinds them.
    bool providersUsed = false;

    enum class Method { Get, Post, Head };
    Response Perform(Method method);
};

namespace {

struct Transfer {
    const WriteCallback* write = nullptr;
    const ProgressCallback* progress = nullptr;
    const HeaderCallback* headerLines = nullptr;
    Response* response = nullptr;
    CURL* easy = nullptr;
    bool cancelled = false;
    bool aborted = false;
    bool providerFailed = false;
    DWORD providerError = 0;
    // The request went out on a connection; a new connection after that with no reply
    // seen is libcurl sending it again, which the layer refuses (see OnOpenSocket).
    bool requestSent = false;
    bool resendRefused = false;
    curl_off_t sentBeforeResend = 0;
};

struct ProviderArg {
    Transfer* transfer;
    BodyProvider* provider;
};

size_t OnWrite(char* data, size_t size, size_t count, void* arg) {
    auto* t = static_cast<Transfer*>(arg);
    size_t n = size * count;
    if (t->write->callback) {
        if (!t->write->callback(std::string_view(data, n))) {
            t->cancelled = true;
            return 0;
        }
        return n;
    }
    t->response->text.append(data, n);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* arg) {
    auto* t = static_cast<Transfer*>(arg);
    size_t n = size * count;
    t->response->raw_header.append(data, n);
    if (t->headerLines->callback && !t->headerLines->callback(std::string_view(data, n))) {
        t->cancelled = true;
        return 0;
    }
    detail::ReadHeaderLine(std::string_view(data, n), t->response->header);
    return n;
}

int OnProgress(void* arg, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(arg);
    if (AbortRequested()) {
        t->aborted = true;
        return 1;
    }
    const auto& cb = t->progress->callback;
    if (cb && !cb(dlTotal, dlNow, ulTotal, ulNow)) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* arg) {
    auto* a = static_cast<ProviderArg*>(arg);
    int64_t got = a->provider->Read(buffer, size * count);
    if (got < 0 || static_cast<size_t>(got) > size * count) {
        a->transfer->providerFailed = true;
        a->transfer->providerError = GetLastError();
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(got);
}

int OnPrerequest(void* arg, char*, char*, int, int) {
    static_cast<Transfer*>(arg)->requestSent = true;
    return CURL_PREREQFUNC_OK;
}

// When a kept-alive connection closes with no reply to a request sent on it, libcurl sends
// the request again on a new connection. The NAS may have received and carried it out
// (a move, a delete), and the caller's own rules decide about repeating a request, so the
// request fails here as it would have on a connection of its own.
curl_socket_t OnOpenSocket(void* arg, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(arg);
    long headerBytes = 0;
    curl_easy_getinfo(t->easy, CURLINFO_HEADER_SIZE, &headerBytes);
    if (t->requestSent && headerBytes == 0) {
        t->resendRefused = true;
        curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &t->sentBeforeResend);
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int OnSeek(void* arg, curl_off_t offset, int origin) {
    auto* a = static_cast<ProviderArg*>(arg);
    if (offset != 0 || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    return a->provider->Rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Runs the transfer on a multi handle of its own so that it wakes at least every
// kWakeMs: the progress callback (cancel flag, abort check) is then seen within that
// time, where the easy interface may sleep a second between calls.
//
// The whole-request limit is kept here rather than by libcurl, whose clock rounds up
// and may end a transfer a little before the limit; the repeat-after-time-out rule
// compares the total time with the limit, so a time-out must never come early.
constexpr int kWakeMs = 50;

CURLcode RunTransfer(CURLM* multi, CURL* h, std::chrono::milliseconds limit,
                     std::chrono::steady_clock::time_point started, bool& timedOut) {
    timedOut = false;
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, h) != CURLM_OK)
        return CURLE_FAILED_INIT;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (!running)
            break;
        auto wait = std::chrono::milliseconds(kWakeMs);
        if (limit.count() > 0) {
            auto spent = std::chrono::steady_clock::now() - started;
            if (spent > limit) {
                timedOut = true;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(limit - spent) +
                                      std::chrono::milliseconds(1));
        }
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h && !timedOut)
            result = msg->data.result;
    curl_multi_remove_handle(multi, h);
    return result;
}

Response Cancelled(Response r, const char* why, DWORD lastError) {
    r.error.code = ErrorCode::REQUEST_CANCELLED;
    r.error.curl_code = CURLE_ABORTED_BY_CALLBACK;
    r.error.message = why;
    SetLastError(lastError);
    return r;
}

Response Refused(Response r, const char* why) {
    r.error.code = ErrorCode::INTERNAL_ERROR;
    r.error.message = why;
    SetLastError(ERROR_INVALID_PARAMETER);
    return r;
}

} // namespace

Response Session::Impl::Perform(Method method) {
    EnsureGlobalInit();
    Response response;
    std::string url = this->url.str;
    if (!parameters.items.empty())
        url += (url.find('?') == std::string::npos ? "?" : "&") + parameters.Encode();

    // Nothing goes out when the request is cancelled before it starts.
    if (AbortRequested())
        return Cancelled(std::move(response), "the thread was told to stop", ERROR_OPERATION_ABORTED);
    if (progress.callback && !progress.callback(0, 0, 0, 0))
        return Cancelled(std::move(response), "the request was cancelled before it was sent",
                         detail::kOperationCancelled);

    // A field's value comes from the program's settings or a server's answer: one with a
    // line break would add fields (or a body) of its own making, so nothing is sent.
    std::vector<std::string> fieldLines;
    fieldLines.reserve(header.size());
    for (const auto& [name, value] : header)
        if (!detail::HeaderLine(name, value, fieldLines.emplace_back()))
            return Refused(std::move(response), "a header field holds a line break");
    if (win32::HasLineBreak(agent.str))
        return Refused(std::move(response), "the user agent holds a line break");

    std::vector<ProviderArg> providerArgs;
    if (providersUsed) {
        bool rewound = true;
        if (bodyKind == BodyKind::Provider && provider)
            rewound = provider->Rewind();
        if (bodyKind == BodyKind::Multipart)
            for (auto& part : multipart.parts)
                if (part.provider)
                    rewound = part.provider->Rewind() && rewound;
        if (!rewound) {
            response.error.code = ErrorCode::INTERNAL_ERROR;
            response.error.message = "the request body could not be read again from its start";
            SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
            return response;
        }
    }

    // Proxy: never the environment's; an empty proxy text means a direct connection.
    detail::UrlTarget target;
    std::string proxy;
    const ProxyCredentials* credentials = nullptr;
    // The target only chooses among the proxies: without one there is nothing to parse.
    if (!proxies.map.empty() && detail::ParseUrlTarget(url, target)) {
        if (auto it = proxies.map.find(target.scheme); it != proxies.map.end())
            proxy = ProxyForScheme(it->second, target.scheme);
        if (!proxy.empty() && ProxyBypassed(bypass.str, target.host, target.port))
            proxy.clear();
        if (auto it = proxyAuth.map.find(target.scheme); !proxy.empty() && it != proxyAuth.map.end())
            credentials = &it->second;
    }
    // TLS: verification is always on; the policy decides about untrusted certificates.
    VerifySsl trust = verify ? *verify : DefaultVerifySsl();
    std::string poolKey = trust.ca_file;
    poolKey += '\n' + std::to_string(reinterpret_cast<uintptr_t>(trust.pins.get())) + ':' +
               std::to_string(trust.pins ? trust.pins->TrustState() : 0) + '\n' + proxy;
    if (credentials)
        poolKey += '\n' + credentials->user + '\n' + credentials->password;
    std::unique_ptr<ConnectionPool::Entry> pooled = Pool().Take(poolKey, trust);
    if (!pooled) {
        response.error.code = ErrorCode::INTERNAL_ERROR;
        response.error.message = "no curl handle";
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return response;
    }
    CURL* h = pooled->easy;
    Transfer transfer;
    transfer.write = &write;
    transfer.progress = &progress;
    transfer.headerLines = &headerLines;
    transfer.response = &response;
    transfer.easy = h;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!agent.str.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent.str.c_str());
    if (connectTimeout.ms.count() > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.ms.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, redirect.follow ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, redirect.maximum);
    curl_easy_setopt(h, CURLOPT_POSTREDIR, redirect.keep_post ? static_cast<long>(CURL_REDIR_POST_ALL) : 0L);

    HeaderList headers;
    for (const std::string& line : fieldLines)
        headers.Add(line);
    // Bodies go out at once; a 100-continue round trip only delays them.
    if (!header.Contains("Expect"))
        headers.Add("Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnPrerequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);

    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (credentials) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, credentials->user.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, credentials->password.c_str());
    }

    detail::TlsState& tls = pooled->tls;
    tls.rejection.clear();
    tls.caFile = trust.ca_file;
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trusted CAs come from the policy's kept stores (see InstallTlsPolicy), so libcurl
    // reads no CA file or folder of its own for each new connection.
    curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, detail::InstallTlsPolicy);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &tls);
    // Every connection shows its certificate again; a resumed session would skip the check.
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);

    std::string encoded;
    Mime mime;
    if (method != Method::Head) {
        switch (bodyKind) {
        case BodyKind::None:
            if (method == Method::Post) {
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            }
            break;
        case BodyKind::Payload:
        case BodyKind::Body:
            encoded = bodyKind == BodyKind::Payload ? payload.Encode() : body.str;
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, encoded.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(encoded.size()));
            break;
        case BodyKind::Provider:
            providerArgs.push_back({&transfer, provider});
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
            curl_easy_setopt(h, CURLOPT_READDATA, &providerArgs.back());
            curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, OnSeek);
            curl_easy_setopt(h, CURLOPT_SEEKDATA, &providerArgs.back());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(provider->Size()));
            providersUsed = true;
            break;
        case BodyKind::Multipart:
            mime.mime = curl_mime_init(h);
            providerArgs.reserve(multipart.parts.size());
            for (const auto& part : multipart.parts) {
                curl_mimepart* p = curl_mime_addpart(mime.mime);
                curl_mime_name(p, part.name.c_str());
                if (part.provider) {
                    providerArgs.push_back({&transfer, part.provider});
                    curl_mime_data_cb(p, static_cast<curl_off_t>(part.provider->Size()), OnRead, OnSeek,
                                      nullptr, &providerArgs.back());
                    curl_mime_filename(p, part.filename.c_str());
                    providersUsed = true;
                } else {
                    curl_mime_data(p, part.value.data(), part.value.size());
                    if (!part.filename.empty())
                        curl_mime_filename(p, part.filename.c_str());
                }
                if (!part.content_type.empty())
                    curl_mime_type(p, part.content_type.c_str());
            }
            curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.mime);
            break;
        }
    }
    if (method == Method::Head)
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (method == Method::Get && bodyKind != BodyKind::None)
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    else if (method == Method::Get)
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);

    // The total time is measured on the clock that keeps the limit, so a transfer that
    // the limit ended always reports more than the limit.
    const auto started = std::chrono::steady_clock::now();
    bool timedOut = false;
    CURLcode rc = RunTransfer(pooled->multi, h, timeout.ms, started, timedOut);
    if (transfer.resendRefused && rc != CURLE_OK && !timedOut) {
        rc = transfer.sentBeforeResend > 0 ? CURLE_SEND_ERROR : CURLE_GOT_NOTHING;
        snprintf(errorBuffer, sizeof errorBuffer, "%s",
                 rc == CURLE_SEND_ERROR ? "the connection closed while the request was sent"
                                        : "the connection closed with no reply");
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    long status = 0;
    double total = 0;
    char* effective = nullptr;
    long redirects = 0;
    curl_off_t up = 0, down = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_TOTAL_TIME, &total);
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
    response.status_code = status;
    response.elapsed = std::max(total, took);
    response.url = effective ? effective : url;
    response.redirect_count = redirects;
    response.uploaded_bytes = up;
    response.downloaded_bytes = down;
    response.error.curl_code = rc;
    response.error.code = ErrorCodeFromCurl(rc);

    DWORD lastError = LastErrorFromCurl(rc);
    if (rc == CURLE_OK) {
        response.error.message.clear();
    } else if (transfer.aborted) {
        response.error.code = ErrorCode::REQUEST_CANCELLED;
        response.error.message = "the thread was told to stop";
        lastError = ERROR_OPERATION_ABORTED;
    } else if (transfer.cancelled) {
        response.error.code = ErrorCode::REQUEST_CANCELLED;
        response.error.message = "the request was cancelled";
    } else if (transfer.providerFailed) {
        response.error.message = "reading the request body failed";
        lastError = transfer.providerError;
    } else if (timedOut) {
        response.error.message =
            "the request took longer than its " + std::to_string(timeout.ms.count()) + " ms";
    } else if (!tls.rejection.empty()) {
        response.error.message = tls.rejection;
    } else {
        response.error.message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    }
    // The next request on this handle starts from libcurl's defaults, and nothing points
    // into this call's frame any more (error buffer, header list, body, callbacks' data).
    curl_easy_reset(h);
    Pool().Give(std::move(pooled));
    SetLastError(lastError);
    return response;
}

Session::Session() : m(std::make_unique<Impl>()) {}
Session::~Session() = default;

void Session::SetUrl(const Url& url) {
    m->url = url;
}
void Session::SetParameters(const Parameters& parameters) {
    m->parameters = parameters;
}
void Session::SetHeader(const Header& header) {
    m->header = header;
}
void Session::SetTimeout(const Timeout& timeout) {
    m->timeout = timeout;
}
void Session::SetConnectTimeout(const ConnectTimeout& timeout) {
    m->connectTimeout = timeout;
}
void Session::SetUserAgent(const UserAgent& agent) {
    m->agent = agent;
}
void Session::SetProxies(const Proxies& proxies) {
    m->proxies = proxies;
}
void Session::SetProxyAuth(const ProxyAuthentication& auth) {
    m->proxyAuth = auth;
}
void Session::SetProxyBypass(const ProxyBypass& bypass) {
    m->bypass = bypass;
}
void Session::SetVerifySsl(const VerifySsl& verify) {
    m->verify = verify;
}
void Session::SetRedirect(const Redirect& redirect) {
    m->redirect = redirect;
}
void Session::SetProgressCallback(const ProgressCallback& callback) {
    m->progress = callback;
}
void Session::SetWriteCallback(const WriteCallback& callback) {
    m->write = callback;
}
void Session::SetHeaderCallback(const HeaderCallback& callback) {
    m->headerLines = callback;
}

void Session::SetPayload(const Payload& payload) {
    m->payload = payload;
    m->bodyKind = BodyKind::Payload;
}

void Session::SetBody(const Body& body) {
    m->body = body;
    m->bodyKind = BodyKind::Body;
}

void Session::SetBodyProvider(BodyProvider* provider) {
    m->provider = provider;
    m->bodyKind = provider ? BodyKind::Provider : BodyKind::None;
    m->providersUsed = false;
}

void Session::SetMultipart(const Multipart& multipart) {
    m->multipart = multipart;
    m->bodyKind = BodyKind::Multipart;
    m->providersUsed = false;
}

Response Session::Get() {
    return m->Perform(Impl::Method::Get);
}
Response Session::Post() {
    return m->Perform(Impl::Method::Post);
}
Response Session::Head() {
    return m->Perform(Impl::Method::Head);
}

void SetDefaultVerifySsl(const VerifySsl& verify) {
    std::lock_guard guard(DefaultsLock());
    Defaults() = verify;
}

VerifySsl DefaultVerifySsl() {
    std::lock_guard guard(DefaultsLock());
    return Defaults();
}

void SetAbortCheck(AbortCheck check) {
    g_abortCheck.store(check);
}

} // namespace cpr
