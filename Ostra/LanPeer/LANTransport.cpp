#include "LANTransport.h"

#include "LANProtocol.h"

#include "NRXLayer.h"
#include "NRXResult.h"
#include "OstraState.h"
#include "PathMap.h"
#include "Text.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The reasons the transport calls http_callback for.
enum LANCallbackReason {
    LAN_CALLBACK_CLIENT_CONNECTION_ERROR = 1,
    LAN_CALLBACK_COMPLETED_CLIENT_HTTP = 2,
    LAN_CALLBACK_CLOSED_CLIENT_HTTP = 3,
    LAN_CALLBACK_LOAD_EXTRA_CLIENT_VERIFY_CERTS = 4,
    LAN_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER = 5,
    LAN_CALLBACK_CLIENT_HTTP_WRITEABLE = 6,
    LAN_CALLBACK_ESTABLISHED_CLIENT_HTTP = 7,
    LAN_CALLBACK_RECEIVE_CLIENT_HTTP_READ = 8,
    LAN_CALLBACK_WSI_DESTROY = 9,
};

// The most the transport hands over at a time: big pieces cost fewer file writes and
// progress calls on a fast LAN, and the memory a download takes stays bounded by it.
constexpr long kPieceBytes = 64 * 1024;
// In manual clock mode only a test's advance moves time: a wait looks at the clock this
// often (real ms).
constexpr int kManualSliceMs = 10;
// The longest single wait (real ms), so a change of the clock's mode is followed soon.
constexpr int kLongestPollMs = 1000;
// The transport must never drop an idle connection by age: the peer ties its sessions to
// the connection, and a new one is made only by an authentication.
constexpr long kConnectionMaxAgeSecs = 0x7FFFFFFF;

void EnsureCurl() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

// The caller's cancel flag is written by another thread.
LONG CancelValue(LONG* pbCancel) {
    return pbCancel ? std::atomic_ref<LONG>(*pbCancel).load(std::memory_order_relaxed) : 0;
}

// The endpoint of a record for a log line: its text only with the LAN-sync detail flag.
LPCWSTR Endpoint(const LANRequestContext* pContext) {
    return pContext && NRXGetLANSyncFlag() ? pContext->szEndpoint : L"";
}

int RequestType(const LANRequestContext* pContext) {
    return pContext ? pContext->nRequestType : 0;
}

unsigned HandleBits(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

#define LAN_LOG(bit, ...)                                                                                    \
    do {                                                                                                     \
        if (NRXGetLogMask() & (bit))                                                                         \
            NRXLogWebSocket((bit), __VA_ARGS__);                                                             \
    } while (0)

LARGE_INTEGER Large(LONGLONG value) {
    LARGE_INTEGER v;
    v.QuadPart = value;
    return v;
}

DWORD CallProgress(LANRequestContext* pContext, DWORD reason) {
    return pContext->lpProgress(Large(pContext->llTotalSize), Large(pContext->llReceived),
                                Large(pContext->llTotalSize), Large(pContext->llReceived), 1, reason, nullptr,
                                nullptr, pContext->lpProgressData);
}

// A self-signed server certificate is accepted, as the peers' local servers present
// their own; every other verification error still refuses the connection.
int AcceptSelfSigned(int ok, X509_STORE_CTX* store) {
    if (ok)
        return 1;
    const int error = X509_STORE_CTX_get_error(store);
    if (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    return 0;
}

// What a body write hands over: the transport's buffer and how much went into it.
struct BodyPiece {
    char* buffer;
    size_t capacity;
    size_t written;
};

} // namespace

class LANClient {
public:
    explicit LANClient(LANContext* pContext) : m_pContext(pContext) {}
    ~LANClient();
    LANClient(const LANClient&) = delete;
    LANClient& operator=(const LANClient&) = delete;

    bool Start(const LANConnectInfo& info);
    // The transfer ended with this result.
    void Finish(CURLcode result);
    // Drops an unfinished transfer, and with it the connection.
    void Abort();
    bool Live();
    void SetBusy(bool busy) {
        std::lock_guard guard(m_socketLock);
        m_bBusy = busy;
    }

    LANContext* const m_pContext;
    CURL* m_easy = nullptr;
    CURLU* m_url = nullptr;
    curl_slist* m_headers = nullptr;
    LANRequestContext* m_pUserData = nullptr;
    // Only the request that makes the connection may open a socket.
    bool m_bMayConnect = true;
    bool m_bInMulti = false;
    size_t m_bodySent = 0;
    long m_httpCode = 0;
    LONGLONG m_contentLength = -1;
    // Counts the transport's events, so a service pass can tell that something happened.
    uint64_t m_events = 0;

    // The socket, which the liveness test reads from any thread.
    std::mutex m_socketLock;
    curl_socket_t m_socket = CURL_SOCKET_BAD;
    bool m_bClosed = false;
    bool m_bBusy = false;
};

class LANContext {
public:
    LANContext(DWORD dwTimeoutSecs, BOOL bTLS)
        : m_dwTimeout(dwTimeoutSecs ? dwTimeoutSecs : LAN_DEFAULT_TIMEOUT), m_bTLS(bTLS) {}
    ~LANContext();
    LANContext(const LANContext&) = delete;
    LANContext& operator=(const LANContext&) = delete;

    // Runs what the transport has to do and hands the ended transfer to the client.
    void Perform();

    CURLM* m_multi = nullptr;
    std::unique_ptr<LANClient> m_client;
    const DWORD m_dwTimeout;
    const BOOL m_bTLS;
    std::atomic<bool> m_bDestroyed{false};
    std::atomic<uint64_t> m_wakes{0};
    // Recursive: a download asks, on the same connection, why it was refused.
    std::recursive_mutex m_requestLock;
};

namespace {

// The transport callback: what each reason does to the attached record. 0 goes on, -1
// closes the client connection, 1 aborts the TLS set-up.
int http_callback(LANClient* wsi, LANCallbackReason reason, LANRequestContext* pContext, void* in,
                  size_t len) {
    (void)wsi;
    switch (reason) {
    case LAN_CALLBACK_CLIENT_CONNECTION_ERROR:
        if (pContext)
            pContext->nStatus = 2;
        LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): failed %d/%d", Endpoint(pContext),
                static_cast<int>(reason), RequestType(pContext), pContext ? pContext->nStatus : 0,
                static_cast<int>(len));
        return 0;

    case LAN_CALLBACK_COMPLETED_CLIENT_HTTP:
    case LAN_CALLBACK_CLOSED_CLIENT_HTTP:
        LAN_LOG(NRX_LOG_DETAIL, L"http_callback(%s)(%d)(%d): Leave", Endpoint(pContext),
                static_cast<int>(reason), RequestType(pContext));
        if (pContext)
            pContext->bLeave = 1;
        return 0;

    case LAN_CALLBACK_LOAD_EXTRA_CLIENT_VERIFY_CERTS: {
        SSL_CTX* ctx = static_cast<SSL_CTX*>(in);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, AcceptSelfSigned);
        // The program names its files by their Windows paths; OpenSSL opens the file itself.
        std::string trust = VGetTrustFile();
        if (trust.empty())
            return 0;
        if (trust[0] != '/') {
            std::string posix;
            if (win32::MapWindowsPath(win32::Utf8ToWide(trust), posix) == 0)
                trust = posix;
        }
        if (X509_VERIFY_PARAM* param = X509_VERIFY_PARAM_new()) {
            SSL_CTX_set1_param(ctx, param);
            X509_VERIFY_PARAM_free(param);
        }
        ERR_clear_error();
        X509_LOOKUP* lookup = X509_STORE_add_lookup(SSL_CTX_get_cert_store(ctx), X509_LOOKUP_file());
        if (!lookup || X509_load_cert_crl_file(lookup, trust.c_str(), X509_FILETYPE_PEM) <= 0) {
            const unsigned long code = ERR_peek_last_error();
            char text[256] = "unknown";
            if (code)
                ERR_error_string_n(code, text, sizeof text);
            ERR_clear_error();
            LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): SSL error: %S (%d)", Endpoint(pContext),
                    static_cast<int>(reason), RequestType(pContext), text, static_cast<int>(code));
            return 1;
        }
        return 0;
    }

    case LAN_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: {
        // The request headers are on their way: the connection reached the HTTP stage.
        if (pContext)
            pContext->bRequestSent = 1;
        return 0;
    }

    case LAN_CALLBACK_CLIENT_HTTP_WRITEABLE: {
        BodyPiece* piece = static_cast<BodyPiece*>(in);
        if (!pContext) {
            LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): !pContext", Endpoint(pContext),
                    static_cast<int>(reason), 0);
            return -1;
        }
        if (CancelValue(pContext->pbCancel)) {
            LAN_LOG(NRX_LOG_ERROR, L"http_callback(%d) Cancel", static_cast<int>(reason));
            return -1;
        }
        const size_t left = pContext->body.size() - std::min(wsi->m_bodySent, pContext->body.size());
        const size_t n = std::min(left, piece->capacity);
        memcpy(piece->buffer, pContext->body.data() + wsi->m_bodySent, n);
        wsi->m_bodySent += n;
        piece->written = n;
        if (wsi->m_bodySent >= pContext->body.size())
            pContext->bBodyWritten = 1;
        return 0;
    }

    case LAN_CALLBACK_ESTABLISHED_CLIENT_HTTP: {
        if (!pContext) {
            LAN_LOG(NRX_LOG_ERROR, L"http_callback(%d): Error(5)", static_cast<int>(reason));
            return -1;
        }
        if (CancelValue(pContext->pbCancel)) {
            LAN_LOG(NRX_LOG_ERROR, L"http_callback(%d) Cancel", static_cast<int>(reason));
            return -1;
        }
        pContext->llResponseLen = wsi->m_contentLength;
        if (pContext->nRequestType == LAN_REQUEST_DOWNLOAD) {
            if (pContext->llResponseLen == 0) {
                LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): llResponseLen==0", Endpoint(pContext),
                        static_cast<int>(reason), pContext->nRequestType);
                pContext->nError = 0;
                pContext->nStatus = 0;
                pContext->bLeave = 1;
                return 0;
            }
            // A reply without a length could write past the file's end; it is refused
            // like a wrong length, before any byte is written.
            if (pContext->llResponseLen != pContext->llTotalSize - pContext->llReceived) {
                LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): ERROR_INVALID_DATA(%lld/%lld/%lld)",
                        Endpoint(pContext), static_cast<int>(reason), pContext->nRequestType,
                        pContext->llResponseLen, pContext->llTotalSize, pContext->llReceived);
                pContext->nError = ERROR_INVALID_DATA;
                return -1;
            }
            if (pContext->lpProgress) {
                pContext->nProgressResult = static_cast<int>(CallProgress(pContext, CALLBACK_STREAM_SWITCH));
                if (pContext->nProgressResult != 0) {
                    LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): progress not continue(%d)",
                            Endpoint(pContext), static_cast<int>(reason), pContext->nRequestType,
                            pContext->nProgressResult);
                    return -1;
                }
            }
            return 0;
        }
        if (pContext->llResponseLen > 0) {
            if (pContext->llResponseLen <= LAN_REPLY_MAX)
                pContext->lpResponse.reset(
                    new (std::nothrow) char[static_cast<size_t>(pContext->llResponseLen) + 1]());
            if (!pContext->lpResponse) {
                LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): !lpResponse (%d)", Endpoint(pContext),
                        static_cast<int>(reason), pContext->nRequestType, static_cast<int>(GetLastError()));
                pContext->nStatus = NRX_PARSE_XML_INSUFFICIENT_BUFFER;
                return -1;
            }
        }
        return 0;
    }

    case LAN_CALLBACK_RECEIVE_CLIENT_HTTP_READ: {
        if (!pContext)
            return 0;
        if (CancelValue(pContext->pbCancel)) {
            LAN_LOG(NRX_LOG_ERROR, L"http_callback(%d) Cancel", static_cast<int>(reason));
            return -1;
        }
        const char* data = static_cast<const char*>(in);
        if (pContext->hFile) {
            if (pContext->bLeave) {
                LAN_LOG(NRX_LOG_ERROR, L"http_callback(%d): Error(7) cancel || leave",
                        static_cast<int>(reason));
                return -1;
            }
            DWORD written = 0;
            if (!WriteFile(pContext->hFile, data, static_cast<DWORD>(len), &written, nullptr) ||
                written != len) {
                pContext->nError = static_cast<int>(GetLastError());
                if (pContext->nError == 0)
                    pContext->nError = ERROR_WRITE_FAULT;
                LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): WriteFile failed(%d)", Endpoint(pContext),
                        static_cast<int>(reason), pContext->nRequestType, pContext->nError);
                return -1;
            }
            pContext->llReceived += written;
            pContext->dwTimeout += 1;
            if (pContext->llReceived != pContext->llTotalSize) {
                if (pContext->lpProgress)
                    pContext->nProgressResult =
                        static_cast<int>(CallProgress(pContext, CALLBACK_CHUNK_FINISHED));
                const LONG cancel = CancelValue(pContext->pbCancel);
                if (pContext->nProgressResult != 0 || pContext->bLeave || cancel) {
                    LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): Error(6)(%d)(%d)(%d)",
                            Endpoint(pContext), static_cast<int>(reason), pContext->nRequestType,
                            pContext->nProgressResult, pContext->bLeave, static_cast<int>(cancel));
                    return -1;
                }
            } else {
                pContext->nStatus = 0;
                pContext->nError = 0;
                if (pContext->lpProgress)
                    pContext->nProgressResult =
                        static_cast<int>(CallProgress(pContext, CALLBACK_CHUNK_FINISHED));
            }
            return 0;
        }
        if (pContext->lpResponse && pContext->llReceiveLen < pContext->llResponseLen) {
            const size_t room = static_cast<size_t>(pContext->llResponseLen - pContext->llReceiveLen);
            memcpy(pContext->lpResponse.get() + pContext->llReceiveLen, data, std::min(room, len));
            pContext->nStatus = 0;
            pContext->llReceiveLen += static_cast<LONGLONG>(len);
        } else {
            LAN_LOG(NRX_LOG_ERROR,
                    L"http_callback(%s)(%d)(%d): "
                    L"!pContext->lpResponse||pContext->llReceiveLen>=pContext->llResponseLen",
                    Endpoint(pContext), static_cast<int>(reason), pContext->nRequestType);
        }
        return 0;
    }

    case LAN_CALLBACK_WSI_DESTROY:
        LAN_LOG(NRX_LOG_DETAIL, L"http_callback(%s)(%d)(%d): Destroy", Endpoint(pContext),
                static_cast<int>(reason), RequestType(pContext));
        return 0;
    }
    return 0;
}

// libcurl's callbacks, each the reason it stands for.

curl_socket_t OpenSocket(void* clientp, curlsocktype purpose, curl_sockaddr* address) {
    LANClient* client = static_cast<LANClient*>(clientp);
    if (purpose != CURLSOCKTYPE_IPCXN || !client->m_bMayConnect)
        return CURL_SOCKET_BAD;
    const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    std::lock_guard guard(client->m_socketLock);
    client->m_socket = fd;
    client->m_bClosed = false;
    ++client->m_events;
    return fd;
}

int CloseSocket(void* clientp, curl_socket_t fd) {
    LANClient* client = static_cast<LANClient*>(clientp);
    std::lock_guard guard(client->m_socketLock);
    const int rc = close(fd);
    if (fd == client->m_socket) {
        client->m_socket = CURL_SOCKET_BAD;
        client->m_bClosed = true;
    }
    ++client->m_events;
    return rc;
}

int BeforeRequest(void* clientp, char*, char*, int, int) {
    LANClient* client = static_cast<LANClient*>(clientp);
    ++client->m_events;
    http_callback(client, LAN_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER, client->m_pUserData, nullptr, 0);
    return CURL_PREREQFUNC_OK;
}

size_t ReadBody(char* buffer, size_t size, size_t count, void* userp) {
    LANClient* client = static_cast<LANClient*>(userp);
    ++client->m_events;
    BodyPiece piece{buffer, size * count, 0};
    if (http_callback(client, LAN_CALLBACK_CLIENT_HTTP_WRITEABLE, client->m_pUserData, &piece, 0) != 0)
        return CURL_READFUNC_ABORT;
    return piece.written;
}

size_t ReadHeader(char* buffer, size_t size, size_t count, void* userp) {
    LANClient* client = static_cast<LANClient*>(userp);
    const size_t length = size * count;
    ++client->m_events;
    if (LANReadReplyHeader(buffer, length, &client->m_httpCode, &client->m_contentLength) &&
        http_callback(client, LAN_CALLBACK_ESTABLISHED_CLIENT_HTTP, client->m_pUserData, nullptr, 0) != 0)
        return 0;
    return length;
}

size_t ReadData(char* buffer, size_t size, size_t count, void* userp) {
    LANClient* client = static_cast<LANClient*>(userp);
    const size_t length = size * count;
    ++client->m_events;
    if (http_callback(client, LAN_CALLBACK_RECEIVE_CLIENT_HTTP_READ, client->m_pUserData, buffer, length) !=
        0)
        return CURL_WRITEFUNC_ERROR;
    return length;
}

CURLcode SetUpTls(CURL*, void* sslctx, void* userp) {
    LANClient* client = static_cast<LANClient*>(userp);
    if (http_callback(client, LAN_CALLBACK_LOAD_EXTRA_CLIENT_VERIFY_CERTS, client->m_pUserData, sslctx, 0) !=
        0)
        return CURLE_ABORTED_BY_CALLBACK;
    return CURLE_OK;
}

void WakeContext(void* context) {
    LANCancelService(static_cast<LANContext*>(context));
}

} // namespace

LANClient::~LANClient() {
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_url)
        curl_url_cleanup(m_url);
    curl_slist_free_all(m_headers);
    http_callback(this, LAN_CALLBACK_WSI_DESTROY, nullptr, nullptr, 0);
}

bool LANClient::Start(const LANConnectInfo& info) {
    LANRequestContext* record = info.pUserData;
    if (!record)
        return false;
    if (!m_easy)
        m_easy = curl_easy_init();
    if (!m_url)
        m_url = curl_url();
    if (!m_easy || !m_url)
        return false;
    // The address goes in as a host name alone, never as part of a URL text: what the
    // peer announced cannot reach another host or path.
    if (curl_url_set(m_url, CURLUPART_SCHEME, info.bTLS ? "https" : "http", 0) != CURLUE_OK ||
        curl_url_set(m_url, CURLUPART_HOST, info.address.c_str(), 0) != CURLUE_OK ||
        curl_url_set(m_url, CURLUPART_PORT, std::to_string(info.port).c_str(), 0) != CURLUE_OK ||
        curl_url_set(m_url, CURLUPART_PATH, info.path.c_str(), 0) != CURLUE_OK)
        return false;

    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    const std::string lines[] = {"Host: " + info.host,
                                 "Origin: " + info.origin,
                                 "Pragma: no-cache",
                                 "Cache-Control: no-cache",
                                 "Accept:",
                                 "Expect:"};
    for (const std::string& line : lines) {
        curl_slist* next = win32::HasLineBreak(line) ? nullptr : curl_slist_append(m_headers, line.c_str());
        if (!next)
            return false;
        m_headers = next;
    }
    // The three headers of the request itself, each one the peer reads.
    const std::string own[] = {"Content-Length: " + std::to_string(record->body.size()),
                               "User-Agent: " + VGetClientName(),
                               "Content-Type: application/x-www-form-urlencoded"};
    for (int i = 0; i < 3; ++i) {
        // The client name comes from the caller's settings: a line break in it would end
        // the field and begin one of its own making.
        curl_slist* next =
            win32::HasLineBreak(own[i]) ? nullptr : curl_slist_append(m_headers, own[i].c_str());
        if (!next) {
            LAN_LOG(NRX_LOG_ERROR, L"http_callback(%s)(%d)(%d): Error(%d)", Endpoint(record),
                    static_cast<int>(LAN_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER), record->nRequestType,
                    i + 1);
            return false;
        }
        m_headers = next;
    }

    CURL* h = m_easy;
    curl_easy_setopt(h, CURLOPT_CURLU, m_url);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(record->body.size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ReadData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, BeforeRequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kPieceBytes);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kConnectionMaxAgeSecs);
    curl_easy_setopt(h, CURLOPT_SSL_ENABLE_ALPN, 0L);
    if (info.bTLS) {
        // The peer is trusted by its certificate chain or as self-signed, not by its name:
        // it proves itself in the authentication.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, SetUpTls);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
    }

    m_pUserData = record;
    m_bodySent = 0;
    m_httpCode = 0;
    m_contentLength = -1;
    SetBusy(true);
    if (curl_multi_add_handle(m_pContext->m_multi, h) != CURLM_OK) {
        SetBusy(false);
        return false;
    }
    m_bInMulti = true;
    return true;
}

void LANClient::Finish(CURLcode result) {
    curl_multi_remove_handle(m_pContext->m_multi, m_easy);
    m_bInMulti = false;
    m_bMayConnect = false;
    SetBusy(false);
    LANRequestContext* record = m_pUserData;
    if (result != CURLE_OK && (!record || !record->bRequestSent))
        http_callback(this, LAN_CALLBACK_CLIENT_CONNECTION_ERROR, record, nullptr,
                      static_cast<size_t>(result));
    http_callback(this,
                  result == CURLE_OK ? LAN_CALLBACK_COMPLETED_CLIENT_HTTP : LAN_CALLBACK_CLOSED_CLIENT_HTTP,
                  record, nullptr, 0);
}

void LANClient::Abort() {
    if (m_bInMulti) {
        curl_multi_remove_handle(m_pContext->m_multi, m_easy);
        m_bInMulti = false;
        std::lock_guard guard(m_socketLock);
        m_bClosed = true;
    }
    m_bMayConnect = false;
    SetBusy(false);
}

bool LANClient::Live() {
    std::lock_guard guard(m_socketLock);
    if (m_bClosed || m_socket == CURL_SOCKET_BAD)
        return false;
    if (m_bBusy)
        return true;
    // An idle connection has nothing to read: a readable socket means the peer closed it
    // or sent what nobody asked for, and either way it no longer serves.
    pollfd p{m_socket, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (poll(&p, 1, 0) != 0) {
        m_bClosed = true;
        return false;
    }
    return true;
}

LANContext::~LANContext() {
    if (m_client && m_client->m_bInMulti) {
        curl_multi_remove_handle(m_multi, m_client->m_easy);
        m_client->m_bInMulti = false;
    }
    // The transport closes its connection through the client's callback: the client goes
    // after it.
    if (m_multi)
        curl_multi_cleanup(m_multi);
    m_client.reset();
}

void LANContext::Perform() {
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued))
        if (message->msg == CURLMSG_DONE && m_client && message->easy_handle == m_client->m_easy &&
            m_client->m_bInMulti)
            m_client->Finish(message->data.result);
}

LANRequestContext* NewLANRequestContext() {
    return new (std::nothrow) LANRequestContext();
}

void ResetLANRequestContext(LANRequestContext* pContext) {
    if (pContext)
        *pContext = LANRequestContext();
}

void FreeLANRequestContext(LANRequestContext** ppContext) {
    if (!ppContext)
        return;
    delete *ppContext;
    *ppContext = nullptr;
}

LANContextHandle LANCreateContext(DWORD dwTimeoutSecs, BOOL bTLS) {
    EnsureCurl();
    LANContextHandle context(new (std::nothrow) LANContext(dwTimeoutSecs, bTLS));
    if (!context)
        return nullptr;
    context->m_multi = curl_multi_init();
    if (!context->m_multi)
        return nullptr;
    // One connection: the context's own.
    curl_multi_setopt(context->m_multi, CURLMOPT_MAXCONNECTS, 1L);
    return context;
}

DWORD LANContextTimeout(const LANContext* pContext) {
    return pContext && pContext->m_dwTimeout ? pContext->m_dwTimeout : LAN_DEFAULT_TIMEOUT;
}

void LANDestroyContext(LANContextHandle& context) {
    if (!context)
        return;
    context->m_bDestroyed.store(true, std::memory_order_release);
    LANCancelService(context.get());
    context.reset();
}

void LANCancelService(LANContext* pContext) {
    if (!pContext || !pContext->m_multi)
        return;
    pContext->m_wakes.fetch_add(1, std::memory_order_acq_rel);
    curl_multi_wakeup(pContext->m_multi);
}

bool LANContextDestroyed(const LANContext* pContext) {
    return !pContext || pContext->m_bDestroyed.load(std::memory_order_acquire);
}

std::unique_lock<std::recursive_mutex> LANLockRequests(LANContext* pContext) {
    return std::unique_lock<std::recursive_mutex>(pContext->m_requestLock);
}

LANClient* LANClientConnect(LANContext* pContext, const LANConnectInfo& info) {
    if (!pContext || pContext->m_client)
        return nullptr;
    pContext->m_client.reset(new (std::nothrow) LANClient(pContext));
    if (!pContext->m_client)
        return nullptr;
    if (!pContext->m_client->Start(info)) {
        pContext->m_client.reset();
        return nullptr;
    }
    return pContext->m_client.get();
}

bool LANClientReissue(LANClient* pClient, const LANConnectInfo& info) {
    if (!pClient || pClient->m_bInMulti)
        return false;
    pClient->m_bMayConnect = false;
    return pClient->Start(info);
}

void LANServiceContext(LANContext* pContext, DWORD dwMs) {
    if (!pContext || !pContext->m_client)
        return;
    LANClient* client = pContext->m_client.get();
    win32::ScopedInterrupt interrupt(WakeContext, pContext);
    const uint64_t events = client->m_events;
    const uint64_t wakes = pContext->m_wakes.load(std::memory_order_acquire);
    pContext->Perform();
    if (client->m_events != events || !client->m_bInMulti)
        return;
    const win32::Deadline deadline = win32::Deadline::After(dwMs);
    for (;;) {
        if (pContext->m_wakes.load(std::memory_order_acquire) != wakes || LANContextDestroyed(pContext) ||
            win32::IsCurrentThreadKilled())
            return;
        const win32::detail::ClockReading reading = win32::detail::ReadClock();
        if (reading.now >= deadline.ClockNs())
            return;
        const int64_t until = win32::detail::SteadyTimeOf(reading, deadline.ClockNs());
        int waitMs = kManualSliceMs;
        if (until >= 0)
            waitMs = static_cast<int>(
                std::clamp<int64_t>((until - reading.steady + 999999) / 1000000, 1, kLongestPollMs));
        int active = 0;
        curl_multi_poll(pContext->m_multi, nullptr, 0, waitMs, &active);
        pContext->Perform();
        if (active > 0 || client->m_events != events || !client->m_bInMulti)
            return;
    }
}

void LANSetUserData(LANClient* pClient, LANRequestContext* pContext) {
    if (!pClient)
        return;
    if (!pContext)
        pClient->Abort();
    pClient->m_pUserData = pContext;
}

int CheckValidConnection(LANClient* pClient, LANContext* pContext) {
    if (pClient && pContext && pClient->m_pContext == pContext && !LANContextDestroyed(pContext) &&
        pClient->Live())
        return 1;
    LAN_LOG(NRX_LOG_ERROR, L"CheckValidConnection: Failure(%x)(%x)", HandleBits(pClient),
            HandleBits(pContext));
    return 0;
}
