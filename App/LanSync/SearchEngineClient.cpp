#include "SearchEngineClient.h"

#include "AccountJson.h"
#include "LwsLibrary.h"
#include "NRXRequestLog.h"
#include "NRXText.h"
#include "TelvaDebugLog.h"

#include "Text.h"

#include <libwebsockets.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kReceiveFailed = 14;
// The seconds a peer has to connect and to answer.
constexpr int kNetworkSeconds = 3;
constexpr LONGLONG kUnixEpochTicks = 116444736000000000LL;

// The client's lines: "[TelvaWebSocket]", to the debugger output only, with the request
// library's error bit.
template <class... Args> void WsLog(LPCWSTR format, const Args&... args) {
    if (!(NRXGetRequestLogMask() & NRX_LOG_ERROR))
        return;
    if constexpr (sizeof...(Args) == 0) {
        TelvaWriteLogLineV(-1, L"[TelvaWebSocket]", format, nullptr, 0);
    } else {
        const win32::FormatArg packed[] = {win32::MakeFormatArg(args)...};
        TelvaWriteLogLineV(-1, L"[TelvaWebSocket]", format, packed, sizeof...(Args));
    }
}

bool Set(const LONG* flag) {
    return flag && __atomic_load_n(flag, __ATOMIC_SEQ_CST) != 0;
}

// One request: what its asking thread and the client's service thread share. The asking
// thread fills it before it is queued and reads its outcome once it is finished; in between
// only the service thread touches it (and the cancel mark).
struct Exchange {
    std::wstring host;
    WORD port = 0;
    std::string address;
    std::string hostHeader;
    std::vector<unsigned char> body; // LWS_PRE bytes, then the message
    std::atomic<bool> cancelled{false};

    // The service thread's, until finished.
    lws* wsi = nullptr;
    bool handshaking = false;
    int error = 0;
    bool connected = false;
    bool written = false;
    SearchAnswerReader answer;
    bool answered = false;

    // Under the client's lock.
    bool finished = false;
};

// The one client context of the process, with the one thread that services it (the library
// allows a context one thread only). It is made for its first holder and ends with its last:
// the search thread holds it while it runs, each request while it waits.
//
// Each request has its own connection and its own network time-outs; a request whose asker
// gives up is closed by the service thread, while the asker returns at once.
class SharedClient {
public:
    static SharedClient* Hold();
    static void Release();
    // The client while it is held.
    static SharedClient* Current() { return s_client; }
    // Queues the request and waits until it is finished or *cancel is set: false when
    // cancelled.
    bool Run(const std::shared_ptr<Exchange>& ex, LONG* cancel);
    // The library's calls for the client's connections, on the service thread.
    static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);

private:
    SharedClient() = default;
    ~SharedClient();
    bool Start();
    void Serve();
    // On the service thread: connects the queued requests and closes the given-up ones.
    void TakeQueued();
    void Connect(const std::shared_ptr<Exchange>& ex);
    // On the service thread: the request's last step; its connection is not its own any more.
    void Finish(Exchange* ex);
    Exchange* Live(void* user);
    static void Retry(lws_sorted_usec_list_t* sul);

    lws_context* m_context = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    lws_sorted_usec_list_t m_retry{};
    // Service thread only: the requests with a connection.
    std::unordered_map<Exchange*, std::shared_ptr<Exchange>> m_live;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Exchange>> m_queue;
    std::vector<std::shared_ptr<Exchange>> m_givenUp;
    bool m_dead = false;

    static std::mutex s_holdLock;
    static SharedClient* s_client;
    static int s_holders;
};

std::mutex SharedClient::s_holdLock;
SharedClient* SharedClient::s_client = nullptr;
int SharedClient::s_holders = 0;

// How soon a request whose handshake could not begin (a context was being made) tries again.
constexpr lws_usec_t kRetryUs = 10 * LWS_US_PER_MS;
// How often a waiting request looks at its cancel flag.
constexpr auto kCancelCheck = std::chrono::milliseconds(50);

int ws_service_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    return SharedClient::Callback(wsi, reason, user, in, len);
}

const lws_protocols kProtocols[] = {
    {"ws-protocol", &ws_service_callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

SharedClient* SharedClient::Hold() {
    std::lock_guard guard(s_holdLock);
    if (!s_client) {
        auto* client = new (std::nothrow) SharedClient();
        if (!client)
            return nullptr;
        if (!client->Start()) {
            delete client;
            return nullptr;
        }
        s_client = client;
    }
    ++s_holders;
    return s_client;
}

void SharedClient::Release() {
    std::lock_guard guard(s_holdLock);
    if (s_holders > 0 && --s_holders == 0) {
        delete s_client;
        s_client = nullptr;
    }
}

bool SharedClient::Start() {
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.gid = static_cast<gid_t>(-1);
    info.uid = static_cast<uid_t>(-1);
    info.options = LWS_SERVER_OPTION_VALIDATE_UTF8 | LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.timeout_secs = kNetworkSeconds;
    info.connect_timeout_secs = kNetworkSeconds;
    info.user = this;
    m_context = LwsCreateContext(info);
    if (!m_context)
        return false;
    try {
        m_thread = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        LwsDestroyContext(m_context);
        m_context = nullptr;
        return false;
    }
    return true;
}

SharedClient::~SharedClient() {
    m_stop = true;
    if (m_context)
        lws_cancel_service(m_context);
    if (m_thread.joinable())
        m_thread.join();
    // The connections still open end here, on this thread (the service thread has ended).
    if (m_context)
        LwsDestroyContext(m_context);
    std::vector<std::shared_ptr<Exchange>> left;
    for (auto& [ex, owned] : m_live)
        left.push_back(owned);
    for (auto& ex : left) {
        ex->wsi = nullptr; // gone with the context
        Finish(ex.get());
    }
    std::lock_guard guard(m_lock);
    for (auto& ex : m_queue)
        ex->finished = true;
    m_queue.clear();
    m_givenUp.clear();
    m_changed.notify_all();
}

void SharedClient::Serve() {
    while (!m_stop.load())
        if (lws_service(m_context, 0) < 0) {
            // The context cannot be serviced any more: nothing queued or open is answered.
            WsLog(L"SearchEngine: the client context failed");
            std::vector<std::shared_ptr<Exchange>> left;
            for (auto& [ex, owned] : m_live)
                left.push_back(owned);
            for (auto& ex : left)
                Finish(ex.get());
            std::lock_guard guard(m_lock);
            m_dead = true;
            for (auto& ex : m_queue)
                ex->finished = true;
            m_queue.clear();
            m_changed.notify_all();
            break;
        }
}

bool SharedClient::Run(const std::shared_ptr<Exchange>& ex, LONG* cancel) {
    std::unique_lock lock(m_lock);
    if (m_dead)
        return true; // finished unconnected
    m_queue.push_back(ex);
    lock.unlock();
    lws_cancel_service(m_context);
    lock.lock();
    while (!ex->finished) {
        if (Set(cancel)) {
            ex->cancelled = true;
            m_givenUp.push_back(ex);
            lock.unlock();
            lws_cancel_service(m_context);
            return false;
        }
        m_changed.wait_for(lock, kCancelCheck);
    }
    return true;
}

void SharedClient::TakeQueued() {
    if (m_stop.load())
        return;
    std::deque<std::shared_ptr<Exchange>> queued;
    std::vector<std::shared_ptr<Exchange>> givenUp;
    {
        std::lock_guard guard(m_lock);
        queued.swap(m_queue);
        givenUp.swap(m_givenUp);
    }
    for (auto& ex : givenUp)
        if (Live(ex.get()) && ex->wsi)
            lws_set_timeout(ex->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    while (!queued.empty()) {
        std::shared_ptr<Exchange> ex = queued.front();
        if (ex->cancelled) {
            queued.pop_front();
            std::lock_guard guard(m_lock);
            ex->finished = true;
            continue;
        }
        if (!LwsBeginHandshake()) {
            // A context is being made: the rest waits for the next round.
            std::lock_guard guard(m_lock);
            m_queue.insert(m_queue.begin(), queued.begin(), queued.end());
            lws_sul_schedule(m_context, 0, &m_retry, &SharedClient::Retry, kRetryUs);
            return;
        }
        queued.pop_front();
        Connect(ex);
    }
}

void SharedClient::Retry(lws_sorted_usec_list_t* sul) {
    lws_container_of(sul, SharedClient, m_retry)->TakeQueued();
}

void SharedClient::Connect(const std::shared_ptr<Exchange>& ex) {
    ex->handshaking = true;
    m_live.emplace(ex.get(), ex);
    lws_client_connect_info connect{};
    connect.context = m_context;
    connect.address = ex->address.c_str();
    connect.port = ex->port;
    // Each client makes its own certificate, so a peer's is self-signed; its name is an
    // address the announcement gave, which no certificate names.
    connect.ssl_connection =
        LCCSCF_USE_SSL | LCCSCF_ALLOW_SELFSIGNED | LCCSCF_SKIP_SERVER_CERT_HOSTNAME_CHECK;
    connect.path = "/";
    connect.host = ex->hostHeader.c_str();
    connect.origin = ex->hostHeader.c_str();
    connect.protocol = "ws-protocol";
    connect.userdata = ex.get();
    connect.alpn = "http/1.1";
    lws* wsi = lws_client_connect_via_info(&connect);
    if (!Live(ex.get()))
        return; // ended within the call
    if (!wsi) {
        WsLog(L"SearchEngine(%s:%d): connect failed NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(4)", ex->host,
              static_cast<int>(ex->port));
        ex->error = 2;
        Finish(ex.get());
        return;
    }
    ex->wsi = wsi;
}

Exchange* SharedClient::Live(void* user) {
    auto* ex = static_cast<Exchange*>(user);
    return ex && m_live.count(ex) ? ex : nullptr;
}

void SharedClient::Finish(Exchange* ex) {
    const auto it = m_live.find(ex);
    if (it == m_live.end())
        return;
    const std::shared_ptr<Exchange> owned = it->second;
    m_live.erase(it);
    if (ex->handshaking) {
        ex->handshaking = false;
        LwsEndHandshake();
    }
    // Later calls for the connection carry no request.
    if (ex->wsi)
        lws_set_wsi_user(ex->wsi, nullptr);
    ex->wsi = nullptr;
    std::lock_guard guard(m_lock);
    ex->finished = true;
    m_changed.notify_all();
}

int SharedClient::Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto* client = wsi ? static_cast<SharedClient*>(lws_context_user(lws_get_context(wsi))) : nullptr;
    if (!client)
        return 0;
    if (reason == LWS_CALLBACK_EVENT_WAIT_CANCELLED) {
        client->TakeQueued();
        return 0;
    }
    Exchange* ex = client->Live(user);
    if (!ex)
        return 0;
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        WsLog(L"ws_service_callback(%s)(%d) Connection Error", ex->host, static_cast<int>(ex->port));
        ex->error = 2;
        ex->wsi = wsi;
        client->Finish(ex);
        break;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        ex->wsi = wsi;
        ex->connected = true;
        if (ex->handshaking) {
            ex->handshaking = false;
            LwsEndHandshake();
        }
        lws_callback_on_writable(wsi);
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (ex->cancelled) {
            WsLog(L"ws_service_callback(%d) Cancel", static_cast<int>(reason));
            client->Finish(ex);
            return -1;
        }
        if (ex->written)
            break;
        const size_t length = ex->body.size() > LWS_PRE ? ex->body.size() - LWS_PRE : 0;
        if (length == 0) {
            WsLog(L"ws_service_callback(%s)(%d)invalid parameters", ex->host, static_cast<int>(ex->port));
            ex->error = 8;
            client->Finish(ex);
            return -1;
        }
        const int n = lws_write(wsi, ex->body.data() + LWS_PRE, length, LWS_WRITE_TEXT);
        if (n < 0) {
            WsLog(L"ws_service_callback(%s)(%d) write failed(%d)", ex->host, static_cast<int>(ex->port), n);
            ex->error = 3;
            client->Finish(ex);
            return -1;
        }
        ex->written = true;
        // The peer has the network time-out to answer.
        lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, kNetworkSeconds);
        break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
        if (ex->cancelled) {
            WsLog(L"ws_service_callback(%d) Cancel", static_cast<int>(reason));
            client->Finish(ex);
            return -1;
        }
        if (!in || len == 0) {
            if (lws_is_final_fragment(wsi) && ex->answer.Text().empty()) {
                WsLog(L"ws_service_callback(%s)(%d) Receive failed !in||len==0 NRX_PARSE_XML_FAIL", ex->host,
                      static_cast<int>(ex->port));
                ex->error = kReceiveFailed;
                client->Finish(ex);
                return -1;
            }
            break;
        }
        // The fragments of the one answer are joined until its last one.
        if (!ex->answer.Add(static_cast<const char*>(in), len)) {
            WsLog(L"ws_service_callback(%s)(%d) Receive failed(%d)", ex->host, static_cast<int>(ex->port),
                  kReceiveFailed);
            ex->error = kReceiveFailed;
            client->Finish(ex);
            return -1;
        }
        if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
            ex->answered = true;
            ex->error = 0;
            client->Finish(ex);
            return -1; // the one answer is in: the connection ends
        }
        break;
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_WSI_DESTROY:
        ex->wsi = wsi;
        client->Finish(ex);
        break;
    default:
        break;
    }
    return 0;
}

std::string Utf8Of(const std::wstring& text) {
    return win32::WideToUtf8(text);
}

} // namespace

SearchEngineClientHold::SearchEngineClientHold() : m_bReady(SharedClient::Hold() != nullptr) {}

SearchEngineClientHold::~SearchEngineClientHold() {
    if (m_bReady)
        SharedClient::Release();
}

bool SearchAnswerReader::Add(const char* data, size_t length) {
    if (m_bOverflow)
        return false;
    if (length > kMostBytes - m_text.size()) {
        m_bOverflow = true;
        m_text.clear();
        return false;
    }
    m_text.append(data, length);
    return true;
}

int ReadSearchAnswer(const std::string& text, int* status, std::wstring* userUidList) {
    if (text.empty() || text.size() > SearchAnswerReader::kMostBytes || text.find('\0') != std::string::npos)
        return kReceiveFailed;
    CSearchEngineJson json;
    if (json.Parser(text.c_str()) != 1)
        return kReceiveFailed;
    if (status)
        *status = json.m_nStatus;
    if (userUidList)
        *userUidList = json.m_nStatus == 4 ? json.m_strUserUIDList : std::wstring();
    return 0;
}

bool IsSearchablePeerHost(LPCWSTR host) {
    if (!host || !host[0])
        return false;
    in_addr address{};
    if (inet_pton(AF_INET, Utf8Of(host).c_str(), &address) != 1)
        return false;
    const uint32_t h = ntohl(address.s_addr);
    return (h >> 24) == 127 || (h >> 24) == 10 || (h >> 20) == ((172u << 4) | 1u) ||
           (h >> 16) == ((192u << 8) | 168u);
}

int SearchEngine(LPCWSTR lpHost, WORD wPort, LPCWSTR lpNasUid, LPCWSTR lpNasCuid, LPCWSTR lpPeerUserUid,
                 LPCSTR lpShareFolderUid, LPCWSTR lpFilePath, LONGLONG llFileSize, LONGLONG llFileTime,
                 LONG* pbCancel, int* pStatus, LPWSTR* ppUserUidList) {
    const std::wstring host = lpHost ? lpHost : L"";
    const int port = wPort;
    if (!pStatus || !lpNasUid || !lpNasUid[0] || !lpShareFolderUid || !lpShareFolderUid[0] || !lpFilePath ||
        !lpFilePath[0] || !lpPeerUserUid || !lpPeerUserUid[0]) {
        WsLog(L"SearchEngine(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER(1)", host, port);
        return 8;
    }
    if (!IsSearchablePeerHost(lpHost) || wPort == 0) {
        WsLog(L"SearchEngine(%s:%d): connect failed NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(4)", host, port);
        return 2;
    }
    std::shared_ptr<Exchange> ex;
    try {
        ex = std::make_shared<Exchange>();
    } catch (const std::bad_alloc&) {
        WsLog(L"SearchEngine(%s:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH(2)(%d)", host, port, 0);
        return 7;
    }
    ex->host = host;
    ex->port = wPort;
    ex->address = Utf8Of(host);
    ex->hostHeader = ex->address + ":" + std::to_string(port);

    std::wstring path = lpFilePath;
    NRXUrlEncode(path);
    const LONGLONG unixTime = (llFileTime - kUnixEpochTicks) / 10000000LL;
    std::string message =
        "func=search_engine&nas_uid=" + Utf8Of(lpNasUid) + "&share_folder_uid=" + lpShareFolderUid +
        "&file_path=" + Utf8Of(path) + "&file_size=" + std::to_string(llFileSize) +
        "&file_time=" + std::to_string(unixTime) + "&local_user_uid=" + Utf8Of(lpPeerUserUid);
    if (lpNasCuid && lpNasCuid[0])
        message += "&nas_cuid=" + Utf8Of(lpNasCuid);
    ex->body.assign(LWS_PRE, 0);
    ex->body.insert(ex->body.end(), message.begin(), message.end());

    SearchEngineClientHold hold;
    if (!hold.Ready()) {
        WsLog(L"SearchEngine(%s:%d): create context failed NRX_PARSE_XML_HTTPTRAN_CREATE_FAIL(3)", host,
              port);
        return 1;
    }
    if (!SharedClient::Current()->Run(ex, pbCancel)) {
        WsLog(L"SearchEngine(%s:%d): cancel NRX_PARSE_XML_FAIL(5)", host, port);
        return kReceiveFailed;
    }
    if (!ex->connected) {
        WsLog(L"SearchEngine(%s:%d): !bConnected NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(6)", host, port);
        return 2;
    }
    if (ex->error != 0) {
        WsLog(L"SearchEngine(%s:%d): failed(%d)(7)", host, port, ex->error);
        return ex->error;
    }
    if (!ex->answered) {
        WsLog(L"SearchEngine(%s:%d): Unknown NRX_PARSE_XML_FAIL(10)", host, port);
        return kReceiveFailed;
    }
    int status = 0;
    std::wstring list;
    if (ReadSearchAnswer(ex->answer.Text(), &status, &list) != 0) {
        WsLog(L"SearchEngine(%s:%d): Parser failed(8)", host, port);
        return kReceiveFailed;
    }
    *pStatus = status;
    if (status == 4 && !list.empty() && ppUserUidList) {
        auto* copy = new (std::nothrow) WCHAR[list.size() + 1];
        if (!copy) {
            WsLog(L"SearchEngine(%s:%d): !*lppUserUIDList NRX_PARSE_XML_BUFFER_NOT_ENOUGH(%d)(8)", host, port,
                  static_cast<int>(list.size()));
            return 7;
        }
        wmemcpy(copy, list.c_str(), list.size() + 1);
        *ppUserUidList = copy;
    }
    return 0;
}
