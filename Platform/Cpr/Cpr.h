// A small HTTP request layer over libcurl, in the shape of the cpr library: a Session
// collects the options of one request, Get/Post/Head perform it on a fresh curl handle
// and hand back a Response. Nothing is pooled between requests.
//
// Three rules hold for every request, whatever the caller sets:
// - HTTP/1.1 only (the raw-header readers expect "HTTP/1.1 nnn").
// - TLS: the server certificate is verified against the system CAs (or the CA file of
//   VerifySsl) together with the host name. A certificate that fails only because no
//   CA vouches for it is trusted on first use: its SHA-256 fingerprint is pinned for
//   that host:port in the caller's pin store. A pinned host that presents another
//   certificate fails the handshake (SSL_REMOTE_CERTIFICATE_ERROR) before any request
//   is sent, and the pin is kept. A certificate a CA vouches for passes on its own.
// - Proxies: only what the session sets is used, never the process environment; a
//   proxy applies to http and https alike (https through CONNECT), and the bypass
//   list is honoured.
//
// After every request the thread's last error tells the outcome in WinINet/WinHTTP
// terms: 0 when the exchange completed (whatever the HTTP status), 12029 when no
// connection could be made, 12002 on a time-out, 12175 on a TLS failure, 12017 when
// cancelled, 995 when the abort check ended it.
#pragma once

#include "WinTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cpr {

// The error numbers the request code is written against (the same values as cpr's).
enum class ErrorCode {
    OK = 0,
    CONNECTION_FAILURE = 1,
    EMPTY_RESPONSE = 2,
    HOST_RESOLUTION_FAILURE = 3,
    INTERNAL_ERROR = 4,
    INVALID_URL_FORMAT = 5,
    NETWORK_RECEIVE_ERROR = 6,
    NETWORK_SEND_FAILURE = 7,
    OPERATION_TIMEDOUT = 8,
    PROXY_RESOLUTION_FAILURE = 9,
    SSL_CONNECT_ERROR = 10,
    SSL_LOCAL_CERTIFICATE_ERROR = 11,
    SSL_REMOTE_CERTIFICATE_ERROR = 12,
    SSL_CACERT_ERROR = 13,
    GENERIC_SSL_ERROR = 14,
    UNSUPPORTED_PROTOCOL = 15,
    REQUEST_CANCELLED = 16,
    TOO_MANY_REDIRECTS = 17,
    UNKNOWN_ERROR = 1000,
};

struct Error {
    ErrorCode code = ErrorCode::OK;
    std::string message;
    // The libcurl result itself (CURLcode): the repeat-after-time-out rule reads 28 and 7.
    int curl_code = 0;

    explicit operator bool() const { return code != ErrorCode::OK; }
};

// What a libcurl result means in the numbering above, and as a WinINet/WinHTTP error.
ErrorCode ErrorCodeFromCurl(int curlCode);
DWORD LastErrorFromCurl(int curlCode);

struct Url {
    Url() = default;
    Url(std::string text) : str(std::move(text)) {}
    Url(const char* text) : str(text) {}
    std::string str;
};

struct Parameter {
    std::string key;
    std::string value;
};

// Query parameters, appended to the URL in order, each name and value URL-escaped.
struct Parameters {
    Parameters() = default;
    Parameters(std::initializer_list<Parameter> list) : items(list) {}
    void Add(Parameter p) { items.push_back(std::move(p)); }
    std::string Encode() const;
    std::vector<Parameter> items;
};

struct Pair {
    std::string key;
    std::string value;
};

// A form body (application/x-www-form-urlencoded): name=value pairs in the given order,
// each escaped as libcurl escapes (every byte but ASCII letters, digits and "-._~"
// becomes %XX), joined by "&".
struct Payload {
    Payload() = default;
    Payload(std::initializer_list<Pair> list) : items(list) {}
    void Add(Pair p) { items.push_back(std::move(p)); }
    std::string Encode() const;
    std::vector<Pair> items;
};

// A raw request body held in memory.
struct Body {
    Body() = default;
    Body(std::string data) : str(std::move(data)) {}
    Body(const char* data) : str(data) {}
    std::string str;
};

// A request body read piece by piece (a file that is never held whole in memory). The
// layer rewinds it before a repeated transfer and whenever libcurl must send it again
// (a redirect that keeps the POST, an authentication round).
class BodyProvider {
public:
    virtual ~BodyProvider() = default;
    // Total bytes, or -1 when unknown (the body then goes out chunked).
    virtual int64_t Size() const = 0;
    // Copies up to `capacity` bytes; the count, 0 at the end, or -1 on failure (the
    // transfer ends; the provider leaves its reason in the thread's last error).
    virtual int64_t Read(char* buffer, size_t capacity) = 0;
    // Back to the first byte; false when that is not possible.
    virtual bool Rewind() = 0;
};

// One part of a multipart/form-data body: a text value, or a provider's bytes sent as
// a file part. The provider belongs to the caller and must outlive the request.
struct Part {
    Part(std::string name, std::string value, std::string contentType = {})
        : name(std::move(name)), value(std::move(value)), content_type(std::move(contentType)) {}
    Part(std::string name, BodyProvider* provider, std::string filename,
         std::string contentType = "application/octet-stream")
        : name(std::move(name)), filename(std::move(filename)), content_type(std::move(contentType)),
          provider(provider) {}
    std::string name;
    std::string value;
    std::string filename;
    std::string content_type;
    BodyProvider* provider = nullptr;
};

struct Multipart {
    Multipart() = default;
    Multipart(std::initializer_list<Part> list) : parts(list) {}
    std::vector<Part> parts;
};

// Header fields in the order they were added; names are looked up without regard to case.
class Header {
public:
    using Field = std::pair<std::string, std::string>;

    Header() = default;
    Header(std::initializer_list<Field> list) : m_fields(list) {}

    void Add(std::string name, std::string value) {
        m_fields.emplace_back(std::move(name), std::move(value));
    }
    // Replaces the first field of that name (and drops the others), or adds it.
    void Set(const std::string& name, std::string value);
    // The first field of that name, or null.
    const std::string* Find(std::string_view name) const;
    bool Contains(std::string_view name) const { return Find(name) != nullptr; }
    // The first value of that name, or an empty text.
    std::string operator[](std::string_view name) const;

    size_t size() const { return m_fields.size(); }
    bool empty() const { return m_fields.empty(); }
    void clear() { m_fields.clear(); }
    std::vector<Field>::const_iterator begin() const { return m_fields.begin(); }
    std::vector<Field>::const_iterator end() const { return m_fields.end(); }

private:
    std::vector<Field> m_fields;
};

// The whole-request limit (connect, send and receive together); 0 is no limit.
struct Timeout {
    Timeout() = default;
    Timeout(std::chrono::milliseconds d) : ms(d) {}
    Timeout(int32_t milliseconds) : ms(milliseconds) {}
    std::chrono::milliseconds ms{0};
};

struct ConnectTimeout {
    ConnectTimeout() = default;
    ConnectTimeout(std::chrono::milliseconds d) : ms(d) {}
    ConnectTimeout(int32_t milliseconds) : ms(milliseconds) {}
    std::chrono::milliseconds ms{0};
};

// An empty user agent sends no User-Agent field.
struct UserAgent {
    UserAgent() = default;
    UserAgent(std::string text) : str(std::move(text)) {}
    UserAgent(const char* text) : str(text) {}
    std::string str;
};

// Proxy per URL scheme ("http", "https"). A value is "host:port", a URL such as
// "http://host:port", or a WinHTTP list such as "http=host:1;https=host:2", from which
// the entry of the request's scheme (else the entry without a scheme) is taken.
struct Proxies {
    Proxies() = default;
    Proxies(std::initializer_list<std::pair<const std::string, std::string>> list) : map(list) {}
    std::map<std::string, std::string> map;
};

struct ProxyCredentials {
    std::string user;
    std::string password;
};

// Proxy credentials per URL scheme; sent to the proxy as Basic authorisation, for the
// CONNECT of an https request too.
struct ProxyAuthentication {
    ProxyAuthentication() = default;
    ProxyAuthentication(std::initializer_list<std::pair<const std::string, ProxyCredentials>> list)
        : map(list) {}
    std::map<std::string, ProxyCredentials> map;
};

// Hosts reached without the proxy: entries separated by ";", "," or blanks. "*" is every
// host; "<local>" a name without a dot; "*" and "?" are wildcards; ".example.com" and
// "example.com" match that domain and its subdomains; an address with "/bits" a
// network; "host:port" only that port.
struct ProxyBypass {
    ProxyBypass() = default;
    ProxyBypass(std::string list) : str(std::move(list)) {}
    ProxyBypass(const char* list) : str(list) {}
    std::string str;
};

// Where TLS trust comes from. Pinned fingerprints are 64 lower-case hexadecimal digits
// of the SHA-256 of the certificate's DER form, keyed "host:port" (host in lower case,
// an IPv6 address in brackets).
//
// Connections stay open between requests, and one verified under a store is reused by
// later requests under the same store only while its trust state is the same: a store
// whose answers change for a host it already answered (another NAS expected) calls
// Changed(), and the requests after that connect afresh.
class PinStore {
public:
    PinStore();
    virtual ~PinStore() = default;
    virtual bool Lookup(const std::string& hostPort, std::string& fingerprint) = 0;
    virtual bool Save(const std::string& hostPort, const std::string& fingerprint) = 0;
    // The store's trust state: unique among all stores of the process, new at each change.
    uint64_t TrustState() const { return m_trustState.load(std::memory_order_acquire); }

protected:
    void Changed();

private:
    std::atomic<uint64_t> m_trustState;
};

// A pin store in memory, safe to share between threads.
class MemoryPinStore : public PinStore {
public:
    MemoryPinStore();
    ~MemoryPinStore() override;
    bool Lookup(const std::string& hostPort, std::string& fingerprint) override;
    bool Save(const std::string& hostPort, const std::string& fingerprint) override;
    std::map<std::string, std::string> Pins() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Certificate verification is always on; this says what it trusts. An empty CA file
// means the system's CAs; without a pin store nothing is trusted on first use.
struct VerifySsl {
    std::string ca_file;
    std::shared_ptr<PinStore> pins;
};

// Redirects: followed up to `maximum` when `follow` is set; `keep_post` keeps a POST a
// POST (with its body) after 301, 302 and 303.
struct Redirect {
    Redirect() = default;
    Redirect(int maximum, bool follow = true, bool keepPost = true)
        : maximum(maximum), follow(follow), keep_post(keepPost) {}
    explicit Redirect(bool follow) : follow(follow) {}
    long maximum = 50;
    bool follow = true;
    bool keep_post = true;
};

// Called while the request runs (and once before anything is sent); false cancels it.
struct ProgressCallback {
    using Fn = std::function<bool(int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                                  int64_t uploadNow)>;
    ProgressCallback() = default;
    ProgressCallback(Fn fn) : callback(std::move(fn)) {}
    Fn callback;
};

// Receives the response body piece by piece instead of Response::text; false cancels.
struct WriteCallback {
    using Fn = std::function<bool(std::string_view data)>;
    WriteCallback() = default;
    WriteCallback(Fn fn) : callback(std::move(fn)) {}
    Fn callback;
};

// Receives every header line as it arrives, status lines included (line end kept), before
// any body data of its response; false cancels the request.
struct HeaderCallback {
    using Fn = std::function<bool(std::string_view line)>;
    HeaderCallback() = default;
    HeaderCallback(Fn fn) : callback(std::move(fn)) {}
    Fn callback;
};

struct Response {
    long status_code = 0;
    std::string text;
    // Fields of the last response (a redirect's own fields are replaced by the next).
    Header header;
    // Every header block received, status lines included, as sent.
    std::string raw_header;
    // The URL of the last response.
    std::string url;
    // Total time of the transfer in seconds (never less than a time-out that ended it).
    double elapsed = 0;
    long redirect_count = 0;
    int64_t uploaded_bytes = 0;
    int64_t downloaded_bytes = 0;
    Error error;
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void SetUrl(const Url& url);
    void SetParameters(const Parameters& parameters);
    void SetHeader(const Header& header);
    void SetTimeout(const Timeout& timeout);
    void SetConnectTimeout(const ConnectTimeout& timeout);
    void SetUserAgent(const UserAgent& agent);
    // The body: the last of payload, body, provider and multipart that was set.
    void SetPayload(const Payload& payload);
    void SetBody(const Body& body);
    void SetBodyProvider(BodyProvider* provider);
    void SetMultipart(const Multipart& multipart);
    void SetProxies(const Proxies& proxies);
    void SetProxyAuth(const ProxyAuthentication& auth);
    void SetProxyBypass(const ProxyBypass& bypass);
    void SetVerifySsl(const VerifySsl& verify);
    void SetRedirect(const Redirect& redirect);
    void SetProgressCallback(const ProgressCallback& callback);
    void SetWriteCallback(const WriteCallback& callback);
    void SetHeaderCallback(const HeaderCallback& callback);

    void SetOption(const Url& o) { SetUrl(o); }
    void SetOption(const Parameters& o) { SetParameters(o); }
    void SetOption(const Header& o) { SetHeader(o); }
    void SetOption(const Timeout& o) { SetTimeout(o); }
    void SetOption(const ConnectTimeout& o) { SetConnectTimeout(o); }
    void SetOption(const UserAgent& o) { SetUserAgent(o); }
    void SetOption(const Payload& o) { SetPayload(o); }
    void SetOption(const Body& o) { SetBody(o); }
    void SetOption(BodyProvider* o) { SetBodyProvider(o); }
    void SetOption(const Multipart& o) { SetMultipart(o); }
    void SetOption(const Proxies& o) { SetProxies(o); }
    void SetOption(const ProxyAuthentication& o) { SetProxyAuth(o); }
    void SetOption(const ProxyBypass& o) { SetProxyBypass(o); }
    void SetOption(const VerifySsl& o) { SetVerifySsl(o); }
    void SetOption(const Redirect& o) { SetRedirect(o); }
    void SetOption(const ProgressCallback& o) { SetProgressCallback(o); }
    void SetOption(const WriteCallback& o) { SetWriteCallback(o); }
    void SetOption(const HeaderCallback& o) { SetHeaderCallback(o); }

    // Each call is one transfer on a new curl handle; calling again repeats the
    // request (a body provider is rewound first).
    Response Get();
    Response Post();
    Response Head();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

template <class... Ts> Response Get(Ts&&... options) {
    Session session;
    (session.SetOption(std::forward<Ts>(options)), ...);
    return session.Get();
}

template <class... Ts> Response Post(Ts&&... options) {
    Session session;
    (session.SetOption(std::forward<Ts>(options)), ...);
    return session.Post();
}

template <class... Ts> Response Head(Ts&&... options) {
    Session session;
    (session.SetOption(std::forward<Ts>(options)), ...);
    return session.Head();
}

// Trust for the sessions that set no VerifySsl of their own (a CA file standing in for
// the system's CAs in tests, the program's pin store).
void SetDefaultVerifySsl(const VerifySsl& verify);
VerifySsl DefaultVerifySsl();

// A check every running transfer makes while it waits; true ends the transfer at once
// (REQUEST_CANCELLED, last error 995). The thread layer installs one so that a thread
// it has marked killed leaves its requests.
using AbortCheck = bool (*)();
void SetAbortCheck(AbortCheck check);

// Proxy selection, as the sessions apply it.
// The proxy a WinHTTP-style proxy text gives for a URL scheme ("" when none).
std::string ProxyForScheme(std::string_view proxyText, std::string_view scheme);
// Whether a host (an IPv6 address with or without brackets) and port are on a bypass list.
bool ProxyBypassed(std::string_view bypassList, std::string_view host, int port);

} // namespace cpr
