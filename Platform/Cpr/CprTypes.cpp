/*
 * Turns URLs, header lines, form pairs and libcurl results into the forms the request code works
 * with, and keeps certificate pins in memory. ParseUrlTarget reduces a URL to scheme, host and
 * port, and PinKey builds from host and port the key under which a PinStore is asked for a
 * fingerprint. Header names are compared through EqualsAscii, so their case does not matter, while
 * Parameters and Payload share one encoder built on Escape. The pin map is guarded by a mutex, and
 * the trust state numbers come from one atomic counter shared by all stores.
 */
#include "CprInternal.h"

#include "Text.h"
#include "WinError.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace cpr {

namespace detail {

// Works byte by byte, so a UTF-8 character becomes several escapes, and a space becomes %20 rather
// than a plus sign.
std::string Escape(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: a byte of 0x80 or more in a signed char would be negative and
    // give a bad index into kHex. Byte 0xE9 gives index 14 and then 9, hence %E9.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Changes A to Z only and ignores the locale, so bytes of UTF-8 text pass through unchanged.
static char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        c = LowerChar(c);
    return out;
}

bool ParseUrlTarget(const std::string& url, UrlTarget& target) {
    CURLU* u = curl_url();
    if (!u)
        return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    // CURLU_DEFAULT_PORT makes libcurl supply the scheme's own port when the URL names none;
    // without it such a URL would fail here.
    if (ok)
        ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
             curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
             curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (ok) {
        target.scheme = LowerAscii(scheme);
        std::string h = host;
        // An IPv6 host arrives in brackets, which inet_pton does not accept, so the bare address
        // is stored. PinKey puts the brackets back.
        if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
            h = h.substr(1, h.size() - 2);
        target.host = LowerAscii(h);
        target.port = atoi(port);
    }
    // Reached on failure too; parts that were never read are still null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return ok;
}

void ReadHeaderLine(std::string_view line, Header& header) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // A status line starts a new response, so the fields of an earlier one, such as a redirect,
    // are dropped and only those of the last response remain.
    if (line.substr(0, 5) == "HTTP/") {
        header.clear();
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        header.Add(std::string(line.substr(0, colon)), std::string(value));
    }
}

// Builds a line in the form libcurl takes for custom headers. A line break in either part would
// split the header in two, so it is refused and the output stays as it was.
bool HeaderLine(std::string_view name, std::string_view value, std::string& line) {
    if (win32::HasLineBreak(name) || win32::HasLineBreak(value))
        return false;
    line.assign(name);
    // libcurl reads "Name:" with nothing after it as a request to leave that header out; "Name;"
    // sends it with an empty value.
    if (value.empty()) {
        line += ';';
    } else {
        line += ": ";
        line += value;
    }
    return true;
}

// The brackets keep the colons of an IPv6 address apart from the one before the port: ::1 with
// port 443 gives [::1]:443. Stored pins are found by this exact text, so changing the format would
// orphan them.
std::string PinKey(const UrlTarget& target) {
    bool v6 = target.host.find(':') != std::string::npos;
    return (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port);
}

} // namespace detail

// libcurl results in the error numbering of the request code. A body cut short counts
// as a receive failure: the exchange broke while the reply was coming in.
ErrorCode ErrorCodeFromCurl(int curlCode) {
    switch (curlCode) {
    case CURLE_OK:
        return ErrorCode::OK;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ErrorCode::UNSUPPORTED_PROTOCOL;
    case CURLE_URL_MALFORMAT:
        return ErrorCode::INVALID_URL_FORMAT;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ErrorCode::PROXY_RESOLUTION_FAILURE;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ErrorCode::HOST_RESOLUTION_FAILURE;
    case CURLE_COULDNT_CONNECT:
        return ErrorCode::CONNECTION_FAILURE;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorCode::OPERATION_TIMEDOUT;
    case CURLE_SSL_CONNECT_ERROR:
        return ErrorCode::SSL_CONNECT_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR;
    // libcurl reports a write error when the write callback takes fewer bytes than it was offered,
    // so both codes count as a stop from the receiving side.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return ErrorCode::REQUEST_CANCELLED;
    case CURLE_GOT_NOTHING:
        return ErrorCode::EMPTY_RESPONSE;
    case CURLE_SEND_ERROR:
        return ErrorCode::NETWORK_SEND_FAILURE;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return ErrorCode::NETWORK_RECEIVE_ERROR;
    case CURLE_SSL_CERTPROBLEM:
        return ErrorCode::SSL_LOCAL_CERTIFICATE_ERROR;
    // Also the result of InstallTlsPolicy and InstallCaStore when no CA store can be given to the
    // connection.
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return ErrorCode::SSL_CACERT_ERROR;
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return ErrorCode::GENERIC_SSL_ERROR;
    case CURLE_TOO_MANY_REDIRECTS:
        return ErrorCode::TOO_MANY_REDIRECTS;
    default:
        return ErrorCode::INTERNAL_ERROR;
    }
}

namespace {
// WinHTTP errors that WinError.h does not name.
constexpr DWORD kRedirectFailed = 12156;
constexpr DWORD kInvalidServerResponse = 12152;
} // namespace

// Coarser than ErrorCodeFromCurl: host and proxy lookup share one number, as do all TLS failures,
// including a bad CA file or client certificate.
DWORD LastErrorFromCurl(int curlCode) {
    switch (curlCode) {
    case CURLE_OK:
        return ERROR_SUCCESS;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return detail::kOperationCancelled;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_TOO_MANY_REDIRECTS:
        return kRedirectFailed;
    case CURLE_GOT_NOTHING:
        return kInvalidServerResponse;
    // The connection broke while the request was going out: the request handle can no
    // longer send, which the upload requests tell apart from other failures.
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

namespace {
// Keeps the order and any repeated keys, as in a=1&a=2. Each item adds at least its equals sign,
// so testing for an empty result finds the first item even when its key is empty.
template <class T> std::string EncodePairs(const std::vector<T>& items) {
    std::string out;
    for (const auto& p : items) {
        if (!out.empty())
            out += '&';
        out += detail::Escape(p.key);
        out += '=';
        out += detail::Escape(p.value);
    }
    return out;
}
} // namespace

std::string Parameters::Encode() const {
    return EncodePairs(items);
}

std::string Payload::Encode() const {
    return EncodePairs(items);
}

// The first match keeps its place and spelling, and later matches are removed. With A:1, B:2, a:3,
// setting a to 9 leaves A:9, B:2.
void Header::Set(const std::string& name, std::string value) {
    auto first = std::find_if(m_fields.begin(), m_fields.end(),
                              [&](const Field& f) { return detail::EqualsAscii(f.first, name); });
    if (first == m_fields.end()) {
        m_fields.emplace_back(name, std::move(value));
        return;
    }
    first->second = std::move(value);
    m_fields.erase(std::remove_if(first + 1, m_fields.end(),
                                  [&](const Field& f) { return detail::EqualsAscii(f.first, name); }),
                   m_fields.end());
}

// The pointer leads into the field list, so use it before the header is changed. Null tells a
// missing field from an empty one, which operator[] does not.
const std::string* Header::Find(std::string_view name) const {
    for (const auto& f : m_fields)
        if (detail::EqualsAscii(f.first, name))
            return &f.second;
    return nullptr;
}

std::string Header::operator[](std::string_view name) const {
    const std::string* v = Find(name);
    return v ? *v : std::string();
}

namespace {

// Shared by all stores so that no two of them get the same number: with stores at 1 and 2, a
// change to the first moves it to 3.
std::atomic<uint64_t> g_trustStates{0};

} // namespace

PinStore::PinStore() : m_trustState(++g_trustStates) {}

void PinStore::Changed() {
    // Release order lets a thread that reads the new number with acquire order also see what was
    // written before this call.
    m_trustState.store(++g_trustStates, std::memory_order_release);
}

struct MemoryPinStore::Impl {
    mutable std::mutex lock;
    std::map<std::string, std::string> pins;
};

MemoryPinStore::MemoryPinStore() : m(std::make_unique<Impl>()) {}
MemoryPinStore::~MemoryPinStore() = default;

// On a miss the fingerprint argument is left alone. VerifyServer refuses a certificate that
// differs from a pin found here, and considers a new pin only after a miss.
bool MemoryPinStore::Lookup(const std::string& hostPort, std::string& fingerprint) {
    std::lock_guard guard(m->lock);
    auto it = m->pins.find(hostPort);
    if (it == m->pins.end())
        return false;
    fingerprint = it->second;
    return true;
}

// Replaces any earlier pin for the key. VerifyServer accepts an unpinned certificate without a
// trusted CA only if this returns true.
bool MemoryPinStore::Save(const std::string& hostPort, const std::string& fingerprint) {
    std::lock_guard guard(m->lock);
    m->pins[hostPort] = fingerprint;
    return true;
}

// Returns a copy made under the lock, so the caller can walk it while other threads save pins.
std::map<std::string, std::string> MemoryPinStore::Pins() const {
    std::lock_guard guard(m->lock);
    return m->pins;
}

} // namespace cpr
