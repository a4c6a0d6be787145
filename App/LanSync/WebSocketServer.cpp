/*
 * Runs the HTTPS and WebSocket server that LAN peers send their requests to, with libwebsockets on
 * one service thread and the requests themselves on a thread pool. Callbacks collect a request in
 * the connection's record, then either answer it at once or submit a job. Answers wait in the
 * record's outbox and leave in the writable callbacks. Connections, sessions, grants and download
 * places are shared between the threads under m_lock, while m_contextLock guards the library
 * context pointer. Other threads set a flag in a record and call Wake, and the service thread then
 * makes the library call for them.
 */
#include "WebSocketServer.h"

#include "HttpServerJob.h"
#include "LwsLibrary.h"
#include "VHttpServerLog.h"
#include "VHttpServerResponse.h"
#include "WebSocketServerJob.h"

#include "Text.h"

#include <libwebsockets.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#define VHS_LOG(bit, ...) g_VHttpServerLog.Write((bit), __VA_ARGS__)

namespace {

// Counts the calls CheckLwsThread caught on the wrong thread. It covers the whole process, not one
// server.
std::atomic<int> g_offThreadCalls{0};
// Guards g_testPeerAddress, which one thread may set while a service thread reads it in
// AcceptPeer.
std::mutex g_testAddressLock;
std::string g_testPeerAddress;

// The ciphers a peer may use up to TLS 1.2 (TLS 1.3 keeps its own strong list).
const char kCipherList[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-"
    "SHA384:HIGH:!aNULL:!eNULL:!EXPORT:!DES:!MD5:!PSK:!RC4:!HMAC_SHA1:!SHA1:!DHE-RSA-AES128-GCM-SHA256:!DHE-"
    "RSA-AES128-SHA256:!AES128-GCM-SHA256:!AES128-SHA256:!DHE-RSA-AES256-SHA256:!AES256-GCM-SHA384:!AES256-"
    "SHA256";

// How much of a file one write hands the library, and how much a download may have read
// ahead of what went out.
constexpr size_t kBatchBytes = 1024 * 1024;
// Serves twice: as the longest single write of a file piece in OnHttpWritable and as the size
// given for the http protocol in Start. The two must stay equal for a slice to go out in one send.
constexpr size_t kSliceBytes = 64 * 1024;
static_assert(kLanPieceRoom >= LWS_PRE, "a file piece has room for the library's prefix");
// Room for the header block of an answer behind the library's reserved prefix.
constexpr size_t kHeaderBytes = 2048;

// Whether another socket already listens on the port the server would bind (every address,
// IPv4 and IPv6, as the library binds it). The library's context creation leaves part of
// what it set up behind when the bind fails, so a port known to be taken is not offered to
// it; a port taken between this look and the bind still fails there and is passed over.
bool PortTaken(WORD port) {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without an IPv6 socket nothing can be learned, so the port counts as free and the library's
    // own bind decides.
    if (fd < 0)
        return false;
    // SO_REUSEADDR keeps old connections that still linger on the port from making it look taken;
    // a listening socket still blocks the bind. With IPV6_V6ONLY off the trial covers IPv4
    // listeners too.
    int on = 1, off = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    // errno is read before close can change it. Only EADDRINUSE means taken: a bind that fails for
    // another reason, such as missing rights, is left to the library to report.
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    close(fd);
    return taken;
}

// A short number for log lines: the low 32 bits of the pointer. On a 64-bit system two connections
// could show the same value, so it must not serve as a key.
unsigned Handle(const void* wsi) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(wsi));
}

// Finds the server through the context's user pointer, which Start set to this. Null when there is
// no connection or no context yet, and the static callbacks then fall back to default handling.
CWebSocketServer* ServerOf(lws* wsi) {
    lws_context* context = wsi ? lws_get_context(wsi) : nullptr;
    return context ? static_cast<CWebSocketServer*>(lws_context_user(context)) : nullptr;
}

// Private IPv4 ranges and loopback: the LAN the peers share. Anything else (public, link-
// local, other IPv6) is refused before TLS.
bool PrivateOrLoopback(const std::string& text) {
    std::string v4 = text;
    if (v4.rfind("::ffff:", 0) == 0)
        v4 = v4.substr(7);
    if (text == "::1")
        return true;
    in_addr a{};
    if (inet_pton(AF_INET, v4.c_str(), &a) != 1)
        return false;
    const uint32_t ip = ntohl(a.s_addr);
    return (ip >> 24) == 10 || (ip >> 24) == 127 || (ip >> 20) == (172u << 4 | 1) ||
           (ip >> 16) == (192u << 8 | 168);
}

// An address family other than IPv4 and IPv6 gives an empty text, which PrivateOrLoopback refuses.
std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// Whether another writable callback would find work: a header, a body piece, a WebSocket reply, or
// an end not yet handled. The caller holds m_lock.
bool Pending(const LanOutbox& out) {
    return out.httpStatus != 0 || !out.pieces.empty() || out.webSocket || (out.bodyQueued && !out.done);
}

} // namespace

static int HttpProtocol(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    return CWebSocketServer::http_callback(wsi, reason, user, in, len);
}
static int WsProtocol(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    return CWebSocketServer::ws_callback(wsi, reason, user, in, len);
}

// Every libwebsockets call but lws_cancel_service runs on the thread that owns the
// library: the service thread while it runs, the starting or stopping thread otherwise.
#define LWS_THREAD_CHECK() CheckLwsThread(m_lwsOwner)
// A call from the wrong thread is counted and logged, and ends the process in a debug build; with
// NDEBUG the call goes on. The owner is atomic because it changes hands in Start, ServiceThread
// and Stop.
static void CheckLwsThread(const std::atomic<std::thread::id>& owner) {
    if (owner.load(std::memory_order_acquire) == std::this_thread::get_id())
        return;
    g_offThreadCalls.fetch_add(1);
    VHS_LOG(0x8, L"CWebSocketServer libwebsockets called off its thread");
#ifndef NDEBUG
    abort();
#endif
}

CWebSocketServer::CWebSocketServer() = default;

// The order matters: Stop ends the service thread and the context first, then the pool goes while
// the members its jobs use still exist, and the lists are emptied last. If Stop already ran, the
// call here returns at once.
CWebSocketServer::~CWebSocketServer() {
    Stop();
    // The workers still running end here (they see their connections closed).
    m_pThreadPool.reset();
    std::lock_guard guard(m_lock);
    m_LWSList.clear();
    m_downloads.clear();
}

int CWebSocketServer::OffThreadCalls() {
    return g_offThreadCalls.load();
}

// A text that is not empty replaces the real peer address in AcceptPeer for every server in the
// process; an empty one brings the real address back.
void CWebSocketServer::SetPeerAddressForTests(const std::string& address) {
    std::lock_guard guard(g_testAddressLock);
    g_testPeerAddress = address;
}

// Peer addresses reach the log only while the lanSync flag is on; otherwise the log line shows an
// empty text in their place.
std::wstring CWebSocketServer::Shown(const std::wstring& address) {
    return g_VHttpServerLog.lanSync.load() ? address : std::wstring();
}

size_t CWebSocketServer::ConnectionCount() {
    std::lock_guard guard(m_lock);
    return m_LWSList.size();
}

// Returns 0 once the service thread runs, with the port really bound in *pPort, which can be
// higher than the one asked for. Each failure path goes through Stop, which releases whatever was
// already set up.
int CWebSocketServer::Start(WORD* pPort, BOOL bTls, int nMaxWaitingJobs, int nMaxWorkerThreads,
                            LPCSTR lpCertFile, LPCSTR lpKeyFile, LPCSTR lpKeyPassword, void* pContext,
                            VHttpServerCallback pCallback) {
    m_nMaxDownloads = 2;
    m_nMaxAuthenticated = 20;
    m_nKeepAliveSeconds = 3600;
    m_nWriteTimeoutMs = 20000;
    // Creating the context can already call back into this class, before a service thread exists,
    // so the starting thread owns the library until ServiceThread takes over.
    m_lwsOwner = std::this_thread::get_id();

    static const lws_protocols kProtocols[] = {
        // A slice goes to the socket in one write: with no size given the library cuts every
        // write into 4 KiB sends and copies the rest aside until the socket polls writable.
        {"http", &HttpProtocol, 0, 0, 0, nullptr, kSliceBytes},
        {"ws-protocol", &WsProtocol, 0, 0, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };
    lws_context_creation_info info;
    // Fields left at zero mean the library's defaults, so the structure must be cleared before
    // single fields are set.
    memset(&info, 0, sizeof info);
    info.port = *pPort;
    info.protocols = kProtocols;
    // -1 tells the library to leave the process's group and user as they are.
    info.gid = -1;
    info.uid = -1;
    // TLS only: a peer's proofs, session ids and file bytes never cross the LAN in the clear.
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_VALIDATE_UTF8 |
                   LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
    info.user = this;
    info.timeout_secs = 20;
    // Matches the first value of m_nKeepAliveSeconds. A later change does not touch the context:
    // it is applied connection by connection with lws_set_timeout.
    info.keepalive_timeout = 3600;
    // The peers speak HTTP/1.1 (and WebSocket over it).
    info.alpn = "http/1.1";
    if (bTls) {
        info.ssl_cert_filepath = lpCertFile;
        info.ssl_private_key_filepath = lpKeyFile;
        // An empty password is passed as null, so that the library sees a key without a password.
        info.ssl_private_key_password = lpKeyPassword && lpKeyPassword[0] ? lpKeyPassword : nullptr;
        info.ssl_cipher_list = kCipherList;
    }
    lws_context* context = nullptr;
    // Up to ten ports in a row are tried, and a failed context creation moves on just as a taken
    // port does. With 5000 asked for and 5000 and 5001 taken, the third attempt binds 5002, and
    // that is what the caller finds in *pPort.
    for (int attempt = 0; attempt < 10; ++attempt) {
        context = PortTaken(*pPort) ? nullptr : LwsCreateContext(info);
        if (context)
            break;
        VHS_LOG(0x8, L"CWebSocketServer::Start Error(1)(%d)", static_cast<int>(*pPort));
        *pPort = static_cast<WORD>(*pPort + 1);
        info.port = *pPort;
    }
    if (!context) {
        VHS_LOG(0x8, L"CWebSocketServer::Start Error(3)");
        Stop();
        return VHTTPSERVER_ERROR_START_FAILED;
    }
    {
        // The lock is for Wake, which other threads call. The service thread reads m_pContext
        // without it, because Stop clears the pointer only after joining that thread.
        std::lock_guard guard(m_contextLock);
        m_pContext = context;
    }
    // The pool and the callback must be in place before the service thread starts, as its first
    // request may already need them.
    m_pThreadPool = std::make_unique<FTL::CFThreadPool<CHttpServer*>>(this, nMaxWaitingJobs);
    m_pThreadPool->Start(0, nMaxWorkerThreads);
    m_nPort = *pPort;
    m_pCallback = pCallback;
    m_pCallbackContext = pContext;
    try {
        m_serviceThread = std::thread([this] { ServiceThread(); });
    } catch (const std::system_error& e) {
        // With no thread to join, Stop skips its wait and goes on to the pool and the context.
        VHS_LOG(0x8, L"CWebSocketServer::Start Error(2)(%d)", e.code().value());
        Stop();
        return VHTTPSERVER_ERROR_START_FAILED;
    }
    return 0;
}

// Owns the library until it returns. lws_service sleeps until there is network activity, a timeout
// or a Wake, so whoever wants the loop to end must set the stop flag first and wake it afterwards.
void CWebSocketServer::ServiceThread() {
    m_lwsOwner = std::this_thread::get_id();
    while (!Stopping()) {
        if (lws_service(m_pContext, 600000) < 0)
            break;
    }
    // The flag changes under m_lock so that Stop cannot miss the notification between testing the
    // flag and going to sleep.
    std::lock_guard guard(m_lock);
    m_bServiceEnded = true;
    m_changed.notify_all();
}

// Ends things in the order they depend on each other: service thread, jobs, then the library
// context. Only the first call does the work; later ones return 0 at once, even if the first is
// still busy. It must not be called on the service thread, which cannot join itself.
int CWebSocketServer::Stop() {
    if (m_bStopped.exchange(true))
        return 0;
    VHS_LOG(0x1, L"CWebSocketServer::Stop");
    // Set before Wake: a loop woken with the flag still clear would go back to sleep.
    m_bStop = 1;
    Wake();
    if (m_serviceThread.joinable()) {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(5000),
                                [this] { return m_bServiceEnded.load(); }))
            VHS_LOG(0x8, L"CWebSocketServer::Stop service thread still runs after 5000 ms");
        // The service thread takes m_lock in its callbacks and once more as it ends, so joining it
        // with the lock held would never return.
        lock.unlock();
        // A thread cannot be ended from outside: it is waited for, as it uses the library.
        m_serviceThread.join();
    }
    // Destroying the context reports each remaining connection through the callbacks, and their
    // thread check must find this thread as the owner.
    m_lwsOwner = std::this_thread::get_id();
    {
        // No connection is served any more: the jobs end at their next step.
        std::lock_guard guard(m_lock);
        for (auto& entry : m_LWSList)
            entry.second->closed = true;
        m_changed.notify_all();
    }
    if (m_pThreadPool) {
        VHS_LOG(0x1, L"CWebSocketServer::Stop thread pool stop");
        m_pThreadPool->Stop();
        if (!m_pThreadPool->WaitThreads(5000))
            VHS_LOG(0x8, L"CWebSocketServer::Stop thread pool still runs after 5000 ms");
    }
    lws_context* context = nullptr;
    {
        // The pointer is taken away under the lock and the context destroyed after it. A Wake
        // under way finishes first, and a later one, from a job that still runs, finds null and
        // does nothing.
        std::lock_guard guard(m_contextLock);
        context = m_pContext;
        m_pContext = nullptr;
    }
    if (context)
        LwsDestroyContext(context);
    VHS_LOG(0x1, L"CWebSocketServer::Stop complete");
    return 0;
}

// The one way other threads reach the library. lws_cancel_service ends the wait of the service
// loop, which then gets LWS_CALLBACK_EVENT_WAIT_CANCELLED and runs OnWaitCancelled. Without a
// context it does nothing.
void CWebSocketServer::Wake() {
    std::lock_guard guard(m_contextLock);
    if (m_pContext)
        lws_cancel_service(m_pContext);
}

// The caller holds m_lock through the lock it passes, which is released while waiting and held
// again on return. It can return on any change, on timeout or for no reason, so the caller must
// test its own condition again.
void CWebSocketServer::WaitChange(std::unique_lock<std::mutex>& lock, int ms) {
    m_changed.wait_for(lock, std::chrono::milliseconds(ms));
}

// Pausing keeps the connections but has new requests refused by the IsPaused tests in the
// callbacks, then waits up to 5000 ms for the pool. Resuming only clears the flag.
void CWebSocketServer::Pause(int bPause) {
    // Brought to 0 or 1 so the comparison below works: Pause(5) after Pause(1) changes nothing.
    // The exchange lets just one of several simultaneous callers go on.
    bPause = bPause ? 1 : 0;
    if (m_bPaused.exchange(bPause) == bPause)
        return;
    VHS_LOG(0x1, L"CWebSocketServer::Pause(%d)", bPause);
    if (!bPause)
        return;
    VHS_LOG(0x1, L"CWebSocketServer::Pause cancel service(%d)", bPause);
    Wake();
    if (m_pThreadPool)
        m_pThreadPool->ClearUndoWork();
    {
        std::lock_guard guard(m_lock);
        m_changed.notify_all();
    }
    VHS_LOG(0x1, L"CWebSocketServer::Stop Wait thread complete");
    if (m_pThreadPool)
        m_pThreadPool->WaitIdle(5000);
    VHS_LOG(0x1, L"CWebSocketServer::Stop pause complete");
}

// The two limits count from the next check on, and -1 means no limit; connections already over a
// lowered limit are not ended here. A new keep-alive time is only marked in the records, and the
// service thread applies it after Wake.
void CWebSocketServer::UpdateSettings(int nMaxDownloads, int nMaxAuthenticated, int nKeepAliveSeconds) {
    VHS_LOG(0x1, L"CWebSocketServer::UpdateSettings (%d)(%d)(%d)", nMaxDownloads, nMaxAuthenticated,
            nKeepAliveSeconds);
    m_nMaxDownloads = nMaxDownloads;
    m_nMaxAuthenticated = nMaxAuthenticated;
    if (nKeepAliveSeconds == m_nKeepAliveSeconds.load())
        return;
    m_nKeepAliveSeconds = nKeepAliveSeconds;
    bool any = false;
    {
        std::lock_guard guard(m_lock);
        for (auto& entry : m_LWSList) {
            // Transport 2 is WebSocket, which has no HTTP keep-alive time; 1 is HTTP.
            if (entry.second->transport != 2) {
                entry.second->wantKeepAlive = true;
                any = true;
            }
        }
    }
    if (any)
        Wake();
}

// A connection reported twice keeps its first record and so its state. The address is still empty
// here: StorePeerAddress fills it with the first request.
bool CWebSocketServer::AddConnection(lws* wsi) {
    std::lock_guard guard(m_lock);
    if (m_LWSList.count(wsi))
        return true;
    auto record = std::make_shared<LWSConnectionRecord>();
    record->wsi = wsi;
    m_LWSList.emplace(wsi, record);
    VHS_LOG(0x1, L"CWebSocketServer::AddConnection (%x)(%s)(%d)!", Handle(wsi), Shown(record->peerAddress),
            static_cast<int>(m_LWSList.size()));
    return true;
}

// The shared pointer keeps the record alive after RemoveConnection has dropped it from the list.
// Holders learn of that from its closed flag, not from a null pointer.
CWebSocketServer::Record CWebSocketServer::GetConnection(lws* wsi) {
    std::lock_guard guard(m_lock);
    auto it = m_LWSList.find(wsi);
    return it == m_LWSList.end() ? nullptr : it->second;
}

// The library can report the end of one connection by more than one reason; the first call does
// the work and the others find no entry. Jobs that still hold the record see closed and are woken
// by the notification.
void CWebSocketServer::RemoveConnection(lws* wsi) {
    bool hadSession = false;
    {
        std::lock_guard guard(m_lock);
        auto it = m_LWSList.find(wsi);
        if (it == m_LWSList.end())
            return;
        Record record = it->second;
        m_LWSList.erase(it);
        record->closed = true;
        if (record->holdsDownload) {
            // The list has one entry per download and may repeat a user, so just one match is
            // removed: from "a", "a", "b" the end of one download of "a" leaves "a", "b".
            for (auto d = m_downloads.begin(); d != m_downloads.end(); ++d) {
                if (*d == record->downloadUser) {
                    m_downloads.erase(d);
                    break;
                }
            }
            record->holdsDownload = false;
        }
        hadSession = !record->session.sid.empty();
        m_changed.notify_all();
        VHS_LOG(0x1, L"CWebSocketServer::RemoveConnection m_LWSList(%x)(%d)!", Handle(wsi),
                static_cast<int>(m_LWSList.size()));
    }
    // The end of a session may have freed a place, and the callback is told so once the count is
    // below the limit. This runs after m_lock is released, because PreConnectCheck takes that lock
    // itself and it is not recursive.
    if (hadSession && m_pCallback && PreConnectCheck(std::wstring())) {
        int status = VHTTP_STATUS_OK;
        Callback(VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS, nullptr, 0, nullptr, &status);
    }
}

// Returns before the connections are closed: it only marks them, and the service thread ends them
// in OnWaitCancelled.
void CWebSocketServer::CancelAllConnection() {
    {
        std::lock_guard guard(m_lock);
        if (m_LWSList.empty())
            return;
        VHS_LOG(0x1, L"CWebSocketServer::CancelAllConnection [IN](%d)!", static_cast<int>(m_LWSList.size()));
        for (auto& entry : m_LWSList)
            entry.second->wantClose = true;
    }
    Wake();
    VHS_LOG(0x1, L"CWebSocketServer::RemoveConnection CancelAllConnection [OUT]!");
}

// Takes one folder's grant from each connection of the given peer. The session id stays valid, but
// a later VerifySid for that folder finds no grant and fails.
void CWebSocketServer::RemoveShareFolderAuth(LPCWSTR lpNasUid, LPCWSTR lpNasCuid, LPCSTR lpShareFolderUid) {
    if (!lpNasUid || !lpNasUid[0] || !lpShareFolderUid || !lpShareFolderUid[0])
        return;
    const std::wstring nasUid = lpNasUid;
    const std::wstring nasCuid = lpNasCuid ? lpNasCuid : L"";
    const std::wstring folder = win32::Utf8ToWide(lpShareFolderUid);
    std::lock_guard guard(m_lock);
    for (auto& entry : m_LWSList) {
        PeerAuthState& session = entry.second->session;
        // The nasCuid decides when both sides have one; if either lacks it, the nasUid does. A
        // session with another nasCuid is therefore passed over even when its nasUid is equal.
        const bool match = !nasCuid.empty() && !session.nasCuid.empty() ? session.nasCuid == nasCuid
                                                                        : session.nasUid == nasUid;
        if (!match)
            continue;
        for (auto g = session.grants.begin(); g != session.grants.end(); ++g) {
            if (g->first == folder) {
                session.grants.erase(g);
                VHS_LOG(0x8, L"CWebSocketServer::RemoveShareFolderAuth Remove share folder(%S)",
                        lpShareFolderUid);
                break;
            }
        }
    }
}

// With an empty user it tells whether a place is left for another session. With a user it also
// accepts one who has a session, if that is met before the count reaches the limit. Limit 2 with
// sessions of A and B: for C the count reaches 2 and the answer is false, for an empty user 2 < 2
// is false as well. It takes m_lock, so the caller must not hold it.
bool CWebSocketServer::PreConnectCheck(const std::wstring& peerUserUid) {
    const int limit = m_nMaxAuthenticated.load();
    if (limit == -1)
        return true;
    std::lock_guard guard(m_lock);
    int count = 0;
    if (!peerUserUid.empty()) {
        for (auto& entry : m_LWSList) {
            const PeerAuthState& session = entry.second->session;
            if (session.sid.empty())
                continue;
            if (session.peerUserUid == peerUserUid)
                return true;
            if (++count >= limit) {
                VHS_LOG(0x1, L"CWebSocketServer::PreConnectCheck(%s) FALSE(2)(%d)(%d)", peerUserUid, limit,
                        static_cast<int>(m_LWSList.size()));
                return false;
            }
        }
        return true;
    }
    for (auto& entry : m_LWSList)
        if (!entry.second->session.sid.empty())
            ++count;
    if (count < limit)
        return true;
    VHS_LOG(0x1, L"CWebSocketServer::PreConnectCheck(%s) FALSE (%d)(%d)", L"", limit, count);
    return false;
}

// Tells the caller why it failed through result: NO_SESSION for a session id that does not match,
// NO_GRANT for a folder granted under another id, and INVALID for an empty parameter, a closed
// connection or a folder without a grant.
bool CWebSocketServer::VerifySid(const Record& record, const std::wstring& nasUid, const std::wstring&,
                                 const std::string& sid, const std::wstring& shareFolderUid,
                                 const std::string& shareFolderSid, int& result) {
    result = VHTTP_STATUS_INVALID;
    if (nasUid.empty() || sid.empty() || shareFolderUid.empty() || shareFolderSid.empty()) {
        VHS_LOG(0x8, L"CWebSocketServer::VerifySid Invalid parameter");
        return false;
    }
    std::lock_guard guard(m_lock);
    if (!record || record->closed)
        return false;
    const PeerAuthState& session = record->session;
    if (session.sid.empty() || session.sid != sid) {
        result = VHTTP_STATUS_NO_SESSION;
        return false;
    }
    for (const auto& grant : session.grants) {
        if (grant.first != shareFolderUid)
            continue;
        if (grant.second != shareFolderSid) {
            result = VHTTP_STATUS_NO_GRANT;
            return false;
        }
        result = VHTTP_STATUS_OK;
        return true;
    }
    return false;
}

// Compares the peer by nasCuid when both sides have one, otherwise by nasUid, as
// RemoveShareFolderAuth does. A connection without a session never passes, because an empty id is
// refused on both sides.
bool CWebSocketServer::VerifySid(const Record& record, const std::wstring& nasUid,
                                 const std::wstring& nasCuid, const std::string& sid) {
    if (sid.empty() || nasUid.empty()) {
        VHS_LOG(0x8, L"CWebSocketServer::VerifySid(2) Invalid parameter");
        return false;
    }
    std::lock_guard guard(m_lock);
    if (!record || record->closed)
        return false;
    const PeerAuthState& session = record->session;
    if (!nasCuid.empty() && !session.nasCuid.empty()) {
        if (nasCuid != session.nasCuid)
            return false;
    } else if (nasUid != session.nasUid) {
        return false;
    }
    return !session.sid.empty() && session.sid == sid;
}

// Replaces the connection's whole session: grants of an earlier one are gone, and entries without
// a folder are left out. False when the connection closed in the meantime, and nothing is stored
// then.
bool CWebSocketServer::SetConnectionAuth(const Record& record, const PeerAuthState& session) {
    {
        std::lock_guard guard(m_lock);
        if (!record || record->closed)
            return false;
        PeerAuthState& kept = record->session;
        kept.Reset();
        kept.nasUid = session.nasUid;
        kept.nasCuid = session.nasCuid;
        kept.peerUserUid = session.peerUserUid;
        kept.sid = session.sid;
        for (const auto& grant : session.grants)
            if (!grant.first.empty())
                kept.grants.push_back(grant);
    }
    // Reports busy as soon as this session fills the last place. With a limit of 20, the twentieth
    // session makes 20 < 20 false; when one of them ends, RemoveConnection counts 19 and reports
    // OK.
    if (m_pCallback && !PreConnectCheck(std::wstring())) {
        int status = VHTTP_STATUS_BUSY;
        Callback(VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS, nullptr, 0, nullptr, &status);
    }
    return true;
}

// A folder granted again gets its new id in place, not a second entry, since VerifySid and
// RemoveShareFolderAuth stop at the first entry they find for a folder.
bool CWebSocketServer::AddShareFolderAuth(const Record& record, const std::wstring& shareFolderUid,
                                          const std::string& shareFolderSid) {
    std::lock_guard guard(m_lock);
    if (!record || record->closed)
        return false;
    for (auto& grant : record->session.grants) {
        if (grant.first == shareFolderUid) {
            grant.second = shareFolderSid;
            return true;
        }
    }
    record->session.grants.emplace_back(shareFolderUid, shareFolderSid);
    return true;
}

// Testing and taking a place happen under one lock, so two jobs cannot both get the last one. With
// a limit of 2 the first two callers get places and the third is told busy. With add false it only
// looks. The limit is tested first, so when all places are taken even a connection that holds one
// gets true.
bool CWebSocketServer::IsDownloadBusy(const Record& record, const std::wstring& peerUserUid, bool add) {
    std::lock_guard guard(m_lock);
    const int limit = m_nMaxDownloads.load();
    if (limit != -1 && static_cast<int>(m_downloads.size()) >= limit)
        return true;
    // A place is taken whoever holds it: a peer without a known user still counts.
    if (add && record && !record->closed && !record->holdsDownload) {
        m_downloads.push_back(peerUserUid);
        record->holdsDownload = true;
        record->downloadUser = peerUserUid;
    }
    return false;
}

void CWebSocketServer::ReleaseDownload(const Record& record) {
    std::lock_guard guard(m_lock);
    ReleaseDownloadLocked(record);
}

// The caller holds m_lock. A second release does nothing, because holdsDownload is cleared by the
// first one or by RemoveConnection.
void CWebSocketServer::ReleaseDownloadLocked(const Record& record) {
    if (!record || !record->holdsDownload)
        return;
    for (auto d = m_downloads.begin(); d != m_downloads.end(); ++d) {
        if (*d == record->downloadUser) {
            m_downloads.erase(d);
            break;
        }
    }
    record->holdsDownload = false;
    m_changed.notify_all();
}

bool CWebSocketServer::MakeResponse(int kind, int controllerResult, const void* record, int status,
                                    std::string& out) {
    // The leading :: picks the free function; without it the name would find this method again and
    // recurse without end.
    return ::MakeResponse(kind, controllerResult, record, status, out);
}

// Gives 0 when no callback is set, and never hands it a null text. The callers here release m_lock
// first, so the callback may use methods that take it.
int CWebSocketServer::Callback(int event, LPCWSTR text, int kind, void* record, int* status) {
    if (!m_pCallback)
        return 0;
    return m_pCallback(event, m_pCallbackContext, text ? text : L"", kind, record, status);
}

bool CWebSocketServer::AcceptPeer(const void* address) {
    std::string text = AddressText(static_cast<const sockaddr*>(address));
    {
        std::lock_guard guard(g_testAddressLock);
        if (!g_testPeerAddress.empty())
            text = g_testPeerAddress;
    }
    if (PrivateOrLoopback(text))
        return true;
    VHS_LOG(0x1, L"http_callback refused a peer outside the LAN(%S)", text);
    return false;
}

// The address is read once per connection, outside m_lock. Only the service thread writes it, so
// nothing can change it between the two locked parts.
void CWebSocketServer::StorePeerAddress(lws* wsi, const Record& record) {
    LWS_THREAD_CHECK();
    {
        std::lock_guard guard(m_lock);
        if (!record->peerAddress.empty())
            return;
    }
    char address[260] = "";
    lws_get_peer_simple(wsi, address, sizeof address);
    std::lock_guard guard(m_lock);
    record->peerAddress = win32::Utf8ToWide(address);
}

// Used after an error status has been sent. Sending it may already have removed the connection,
// and then wsi is not used again. Otherwise 0 keeps the connection for the next request and -1 has
// the library close it.
int CWebSocketServer::EndExchange(lws* wsi) {
    LWS_THREAD_CHECK();
    if (!GetConnection(wsi))
        return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

int CWebSocketServer::http_callback(lws* wsi, int reason, void* user, void* in, size_t len) {
    CWebSocketServer* server = ServerOf(wsi);
    if (!server)
        return lws_callback_http_dummy(wsi, static_cast<lws_callback_reasons>(reason), user, in, len);
    return server->HttpCallback(wsi, reason, user, in, len);
}

int CWebSocketServer::ws_callback(lws* wsi, int reason, void*, void* in, size_t len) {
    CWebSocketServer* server = ServerOf(wsi);
    if (!server) {
        if (reason == LWS_CALLBACK_RECEIVE) {
            VHS_LOG(0x8, L"ws_callback Error(6)");
            return -1;
        }
        return 0;
    }
    return server->WsCallback(wsi, reason, in, len);
}

int CWebSocketServer::HttpCallback(lws* wsi, int reason, void* user, void* in, size_t len) {
    LWS_THREAD_CHECK();
    switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION: {
        // Depending on how the library reports the connection, the address comes ready in user, or
        // in carries the socket descriptor and the address is asked from the socket. A result that
        // is not 0 drops the connection.
        const auto* args = static_cast<const lws_filter_network_conn_args*>(user);
        if (args)
            return AcceptPeer(&args->cli_addr) ? 0 : -1;
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int fd = static_cast<int>(reinterpret_cast<intptr_t>(in));
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return -1;
        return AcceptPeer(&address) ? 0 : -1;
    }
    case LWS_CALLBACK_WSI_CREATE:
        if (!AddConnection(wsi)) {
            VHS_LOG(0x1, L"http_callback AddConnection failed");
            return -1;
        }
        VHS_LOG(0x1, L"http_callback Create");
        return 0;
    case LWS_CALLBACK_WSI_DESTROY:
    case LWS_CALLBACK_CLOSED_HTTP:
        if (Record record = GetConnection(wsi)) {
            VHS_LOG(0x1,
                    reason == LWS_CALLBACK_WSI_DESTROY ? L"http_callback(%s) LWS_CALLBACK_WSI_DESTROY"
                                                       : L"http_callback(%s) LWS_CALLBACK_CLOSED_HTTP",
                    Shown(record->peerAddress));
            VHS_LOG(0x1, L"http_callback(%s) Destroy", Shown(record->peerAddress));
            RemoveConnection(wsi);
        }
        return 0;
    // WsCallback ignores this reason, so the flags set by other threads are handled here alone.
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
        OnWaitCancelled();
        return 0;
    case LWS_CALLBACK_HTTP: {
        Record record = GetConnection(wsi);
        if (!record) {
            VHS_LOG(0x8, L"http_callback Error(1)");
            lws_return_http_status(wsi, HTTP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
            return -1;
        }
        return OnHttpRequest(wsi, record, static_cast<const char*>(in), in ? len : 0);
    }
    case LWS_CALLBACK_HTTP_BODY: {
        Record record = GetConnection(wsi);
        if (!record) {
            VHS_LOG(0x8, L"http_callback(%s) Error(5)", L"");
            return 0;
        }
        int kind;
        {
            std::lock_guard guard(m_lock);
            kind = record->kind;
        }
        VHS_LOG(0x1, L"http_callback(%s) Receive parameters (%d)(%d)", Shown(record->peerAddress), kind,
                static_cast<int>(len));
        if (kind == VHTTP_REQUEST_NONE || !in || len == 0) {
            VHS_LOG(0x8, L"http_callback(%s) Error(6)", Shown(record->peerAddress));
            lws_return_http_status(wsi, HTTP_STATUS_NOT_ACCEPTABLE, nullptr);
            return EndExchange(wsi);
        }
        bool tooLong = false, wasTooLong = false;
        {
            std::lock_guard guard(m_lock);
            wasTooLong = record->requestTooLong;
            LanRequestReader::AddBodyPiece(record->request, record->requestTooLong, kind,
                                           static_cast<const char*>(in), len);
            tooLong = record->requestTooLong;
        }
        // Logged only for the piece that crosses the limit. The rest of the body is still read, so
        // that the exchange reaches its completion callback.
        if (tooLong && !wasTooLong)
            VHS_LOG(0x8, L"http_callback(%s) Error(16)", Shown(record->peerAddress));
        return 0;
    }
    case LWS_CALLBACK_HTTP_BODY_COMPLETION: {
        Record record = GetConnection(wsi);
        // The library reports the end of a body again for every read of the peer's bytes
        // that come after it: the peer asked again before it had its answer.
        if (record && EndIfAskedTooSoon(wsi, record))
            return 0;
        if (IsPaused()) {
            VHS_LOG(0x8, L"http_callback(%s) Pause(2)", L"");
            return -1;
        }
        if (!record) {
            VHS_LOG(0x8, L"http_callback Error(15)");
            return -1;
        }
        return OnBodyCompletion(wsi, record);
    }
    case LWS_CALLBACK_HTTP_WRITEABLE:
        return OnHttpWritable(wsi);
    case LWS_CALLBACK_RECEIVE:
        // A WebSocket that asked for no protocol of ours.
        return -1;
    default:
        return lws_callback_http_dummy(wsi, static_cast<lws_callback_reasons>(reason), user, in, len);
    }
}

// Checks the request line and headers before any body is read: 503 when paused, 400 without a
// path, 501 for anything but POST, 404 for an unknown path, 406 without a body. A return of 0
// after the last check lets the body callbacks follow.
int CWebSocketServer::OnHttpRequest(lws* wsi, const Record& record, const char* path, size_t len) {
    const std::wstring peer = Shown(record->peerAddress);
    if (EndIfAskedTooSoon(wsi, record))
        return 0;
    if (IsPaused()) {
        VHS_LOG(0x8, L"http_callback(%s) Pause(1)", peer);
        lws_return_http_status(wsi, HTTP_STATUS_SERVICE_UNAVAILABLE, nullptr);
        return -1;
    }
    StorePeerAddress(wsi, record);
    {
        std::lock_guard guard(m_lock);
        // A kept-alive connection uses the same record for each request, so what the last exchange
        // left must go before this one adds anything.
        record->ResetRequest();
        record->out.Clear();
        record->transport = 1;
    }
    if (!path || len == 0 || !path[0]) {
        VHS_LOG(0x8, L"http_callback(%s) Error(2)", peer);
        lws_return_http_status(wsi, HTTP_STATUS_BAD_REQUEST, nullptr);
        return EndExchange(wsi);
    }
    if (lws_hdr_total_length(wsi, WSI_TOKEN_POST_URI) <= 0) {
        VHS_LOG(0x8, L"http_callback(%s) Error(4)", peer);
        lws_return_http_status(wsi, HTTP_STATUS_NOT_IMPLEMENTED, nullptr);
        return EndExchange(wsi);
    }
    const int kind = LanRequestReader::HttpKind(path, strnlen(path, len));
    if (kind == VHTTP_REQUEST_NONE) {
        VHS_LOG(0x8, L"http_callback(%s) Error(3)", peer);
        lws_return_http_status(wsi, HTTP_STATUS_NOT_FOUND, nullptr);
        return EndExchange(wsi);
    }
    {
        std::lock_guard guard(m_lock);
        // These two kinds start over on the connection, so the whole record is reset. The new kind
        // is stored after the reset, so that it cannot be lost to it.
        if (kind == VHTTP_REQUEST_CHECK_ALIVE || kind == VHTTP_REQUEST_AUTH_1)
            record->ResetAll();
        record->kind = kind;
    }
    VHS_LOG(0x1, L"http_callback(%s) Receive command(%d)", peer, kind);
    // A request without a body brings none of its parameters.
    char length[32] = "";
    // A chunked body has no length up front and is let through. Otherwise Content-Length must be
    // above zero: a missing one, "0" or text that is no number all end in 406.
    const bool chunked = lws_hdr_total_length(wsi, WSI_TOKEN_HTTP_TRANSFER_ENCODING) > 0;
    if (!chunked && (lws_hdr_copy(wsi, length, sizeof length, WSI_TOKEN_HTTP_CONTENT_LENGTH) <= 0 ||
                     strtoll(length, nullptr, 10) <= 0)) {
        VHS_LOG(0x8, L"http_callback(%s) Error(6)", peer);
        lws_return_http_status(wsi, HTTP_STATUS_NOT_ACCEPTABLE, nullptr);
        return EndExchange(wsi);
    }
    return 0;
}

// True when the last request on this connection still waits for its answer: held is set in
// OnBodyCompletion and cleared when OnHttpWritable ends the exchange. Later calls on the same
// connection return true without logging or setting the timeout again.
bool CWebSocketServer::EndIfAskedTooSoon(lws* wsi, const Record& record) {
    LWS_THREAD_CHECK();
    {
        std::lock_guard guard(m_lock);
        if (!record->held)
            return false;
        if (record->endingEarly)
            return true;
        record->endingEarly = true;
    }
    VHS_LOG(0x8, L"http_callback(%s) Error(17)", Shown(record->peerAddress));
    // The library offers the bytes it keeps behind a finished body again and again, without
    // leaving its service call, until they are taken or the connection reads no more: it
    // reads no more now, and the service loop ends it at its next turn. Its running job
    // then sees the connection closed and ends.
    lws_rx_flow_control(wsi, 0);
    lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    return true;
}

// Settles what needs no worker right here, and gives the rest to a job. In every case past the
// first check the answer leaves through the outbox, so 0 is returned and the connection stays
// open.
int CWebSocketServer::OnBodyCompletion(lws* wsi, const Record& record) {
    const std::wstring peer = Shown(record->peerAddress);
    int kind;
    bool empty;
    {
        std::lock_guard guard(m_lock);
        kind = record->kind;
        empty = record->request.empty();
    }
    VHS_LOG(0x1, L"http_callback(%s)(%d) Start processs command", peer, kind);
    if (kind == VHTTP_REQUEST_NONE) {
        lws_return_http_status(wsi, HTTP_STATUS_NOT_ACCEPTABLE, nullptr);
        return EndExchange(wsi);
    }
    {
        std::lock_guard guard(m_lock);
        // Set only after the check above: that path ends its exchange itself and never reaches the
        // step in OnHttpWritable that clears held.
        record->held = true;
    }
    if (kind == VHTTP_REQUEST_CHECK_ALIVE) {
        AnswerNow(wsi, record, kind, VHTTP_STATUS_OK);
        return 0;
    }
    if (kind == VHTTP_REQUEST_AUTH_1 && !PreConnectCheck(std::wstring())) {
        VHS_LOG(0x8, L"http_callback(%s)(%d)::Run Error(7)", peer, kind);
        AnswerNow(wsi, record, kind, VHTTP_STATUS_BUSY);
        return 0;
    }
    // An early look that takes no place, so a peer hears busy without waiting for a worker.
    if ((kind == VHTTP_REQUEST_DOWNLOAD_FILE || kind == VHTTP_REQUEST_CHECK_PERMISSION ||
         kind == VHTTP_REQUEST_CHECK_FILE_PRESENT) &&
        IsDownloadBusy(record, std::wstring(), false)) {
        int running;
        {
            std::lock_guard guard(m_lock);
            running = static_cast<int>(m_downloads.size());
        }
        VHS_LOG(0x1, L"http_callback(%s)(%d) BUSY(%d)(%d)", peer, kind, running, m_nMaxDownloads.load());
        AnswerNow(wsi, record, kind, VHTTP_STATUS_BUSY);
        return 0;
    }
    if (empty) {
        VHS_LOG(0x8, L"http_callback(%s)(%d) Error(10)(%d)", peer, kind, 0);
        AnswerNow(wsi, record, kind, VHTTP_STATUS_FAILED);
        return 0;
    }
    if (SubmitJob(wsi, record, 1) != 0) {
        VHS_LOG(0x8, L"http_callback(%s)(%d) Error(8)(%d)", peer, kind, 0);
        AnswerNow(wsi, record, kind, VHTTP_STATUS_BUSY);
    }
    return 0;
}

int CWebSocketServer::SubmitJob(lws* wsi, const Record& record, int transport) {
    {
        std::lock_guard guard(m_lock);
        // Set before the job is handed over, as a worker may start it before SubmitJob returns. A
        // refused job takes the flag back.
        record->jobRunning = true;
        record->transport = transport;
    }
    auto* job = new (std::nothrow) CWebSocketServerJob(this, record, transport);
    LONG id = -1;
    if (!job || !m_pThreadPool || !m_pThreadPool->SubmitJob(job, &id, 3)) {
        // The job still belongs to this method when the pool was missing or refused it. Deleting
        // null, after a failed allocation, does nothing.
        delete job;
        std::lock_guard guard(m_lock);
        record->jobRunning = false;
        return -1;
    }
    (void)wsi;
    std::lock_guard guard(m_lock);
    record->jobId = id;
    return 0;
}

// Answers without a job by filling the outbox with header, body and end at once. A download gets
// an empty body with length 0, since its reply would be a file; a reply that could not be made
// goes out empty as well.
void CWebSocketServer::AnswerNow(lws* wsi, const Record& record, int kind, int status) {
    LWS_THREAD_CHECK();
    std::string reply;
    if (kind != VHTTP_REQUEST_DOWNLOAD_FILE && !MakeResponse(kind, 0, nullptr, status, reply))
        VHS_LOG(0x8, L"http_callback(%s)(%d)::Run Error(11)", Shown(record->peerAddress), kind);
    VHS_LOG(0x8, L"http_callback(%s)(%d) Reponse OK&&length==0, responselen=%d", Shown(record->peerAddress),
            kind, static_cast<int>(reply.size()));
    {
        std::lock_guard guard(m_lock);
        record->ResetRequest();
        LanOutbox& out = record->out;
        out.Clear();
        out.httpStatus = HTTP_STATUS_OK;
        out.contentType =
            kind == VHTTP_REQUEST_DOWNLOAD_FILE ? "application/force-download" : "application/json";
        out.contentLength = static_cast<LONGLONG>(reply.size());
        if (!reply.empty()) {
            // The size is taken before the move, which leaves the string's content unspecified.
            out.queuedBytes = reply.size();
            out.pieces.push_back(std::move(reply));
        }
        out.bodyQueued = true;
        out.end = LanOutbox::End::Complete;
    }
    lws_callback_on_writable(wsi);
}

// Several Wake calls can end in one callback, so the work is read from flags in the records and
// not from the number of wakes. The flags are cleared under the lock and the library is called
// after it.
void CWebSocketServer::OnWaitCancelled() {
    LWS_THREAD_CHECK();
    std::vector<lws*> close, writable, keepAlive;
    {
        std::lock_guard guard(m_lock);
        for (auto& entry : m_LWSList) {
            LWSConnectionRecord& r = *entry.second;
            if (r.wantClose) {
                r.wantClose = false;
                close.push_back(entry.first);
                continue;
            }
            if (r.wantWritable) {
                r.wantWritable = false;
                writable.push_back(entry.first);
            }
            if (r.wantKeepAlive) {
                r.wantKeepAlive = false;
                keepAlive.push_back(entry.first);
            }
        }
    }
    // The asynchronous kill leaves the closing to the service loop's next turn, so the pointers
    // gathered above stay valid through all three loops.
    for (lws* wsi : close)
        lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    for (lws* wsi : writable)
        lws_callback_on_writable(wsi);
    for (lws* wsi : keepAlive) {
        lws_set_timeout(wsi, PENDING_TIMEOUT_HTTP_KEEPALIVE_IDLE, m_nKeepAliveSeconds.load());
        m_nKeepAliveUpdates.fetch_add(1);
    }
}

// Each call does one step: the header, then a batch of body, then the end. What to send is picked
// under m_lock but written without it, so a job can queue more pieces while the socket is busy.
int CWebSocketServer::OnHttpWritable(lws* wsi) {
    LWS_THREAD_CHECK();
    Record record = GetConnection(wsi);
    if (!record)
        return 0;
    enum class Step { Nothing, Header, Body, End } step = Step::Nothing;
    int status = 0;
    const char* type = nullptr;
    LONGLONG length = 0;
    std::deque<std::string> batch;
    size_t room = 0;
    size_t offset = 0; // of the front piece, written before
    LanOutbox::End end = LanOutbox::End::None;
    {
        std::lock_guard guard(m_lock);
        LanOutbox& out = record->out;
        if (out.httpStatus != 0) {
            step = Step::Header;
            status = out.httpStatus;
            type = out.contentType;
            length = out.contentLength;
            // Zero marks the header as taken, so the next call moves on to the body.
            out.httpStatus = 0;
        } else if (!out.pieces.empty()) {
            step = Step::Body;
            room = out.room;
            offset = out.frontOffset;
            size_t taken = 0;
            // The size is tested before a piece is added, so a batch can pass 1 MiB by part of a
            // piece: of 300 KiB pieces it takes four, as three make only 900 KiB. The room at the
            // front of a piece is not content and is not counted.
            while (!out.pieces.empty() && taken < kBatchBytes) {
                taken += out.pieces.front().size() - room;
                batch.push_back(std::move(out.pieces.front()));
                out.pieces.pop_front();
            }
        } else if (out.bodyQueued && !out.done) {
            step = Step::End;
            end = out.end;
            out.done = true;
            m_changed.notify_all();
        }
    }
    switch (step) {
    case Step::Nothing:
        return 0;
    case Step::Header: {
        // The library may write in front of the data it is given, so LWS_PRE bytes stay free ahead
        // of start. A header block that does not fit in the 2048 bytes fails one of the calls and
        // closes the connection.
        std::vector<unsigned char> buffer(LWS_PRE + kHeaderBytes);
        unsigned char* start = buffer.data() + LWS_PRE;
        unsigned char* p = start;
        unsigned char* const last = start + kHeaderBytes - 1;
        if (lws_add_http_header_status(wsi, static_cast<unsigned>(status), &p, last) ||
            lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_CONTENT_TYPE,
                                         reinterpret_cast<const unsigned char*>(type),
                                         static_cast<int>(strlen(type)), &p, last) ||
            lws_add_http_header_content_length(wsi, static_cast<lws_filepos_t>(length), &p, last) ||
            lws_finalize_http_header(wsi, &p, last)) {
            VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(24)(%d)", Shown(record->peerAddress), status);
            return -1;
        }
        if (lws_write(wsi, start, static_cast<size_t>(p - start), LWS_WRITE_HTTP_HEADERS) < 0) {
            VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(25)(%d)", Shown(record->peerAddress), status);
            return -1;
        }
        break;
    }
    case Step::Body: {
        // Pieces go out while the connection takes them; what it does not take waits for
        // the next writable call.
        // A file piece goes out a slice at a time: a write the socket cannot take whole is
        // copied by the library, and a short slice keeps that copy short.
        uint64_t sent = 0;
        while (!batch.empty()) {
            std::string& piece = batch.front();
            const size_t size = piece.size() - room;
            int n;
            size_t slice;
            // With room in front, the piece is written where it lies; at a later slice the
            // library's prefix can only fall on bytes already sent. A piece of 150 KiB goes as 64,
            // 64 and 22 KiB. A piece without room is copied behind a prefix and written whole.
            if (room >= LWS_PRE) {
                slice = std::min(kSliceBytes, size - offset);
                n = lws_write(wsi, reinterpret_cast<unsigned char*>(piece.data()) + room + offset, slice,
                              LWS_WRITE_HTTP);
            } else {
                slice = size - offset;
                std::vector<unsigned char> buffer(LWS_PRE + slice);
                memcpy(buffer.data() + LWS_PRE, piece.data() + room + offset, slice);
                n = lws_write(wsi, buffer.data() + LWS_PRE, slice, LWS_WRITE_HTTP);
            }
            if (n < 0) {
                VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(27)", Shown(record->peerAddress));
                return -1;
            }
            // The whole slice counts as sent, not n: the library keeps what the socket did not
            // take and sends it itself.
            sent += slice;
            offset += slice;
            if (offset == size) {
                batch.pop_front();
                offset = 0;
            }
            if (lws_send_pipe_choked(wsi))
                break;
        }
        // Each batch gives the connection 5 more seconds; one that makes no progress in that time
        // is closed by the library.
        lws_set_timeout(wsi, PENDING_TIMEOUT_HTTP_CONTENT, 5);
        std::lock_guard guard(m_lock);
        LanOutbox& out = record->out;
        out.queuedBytes -= sent;
        out.written += sent;
        out.frontOffset = offset;
        // Unsent pieces go back last first, ahead of what was queued meanwhile: with B and C left
        // and D new, the queue becomes B, C, D. The stored frontOffset then belongs to B, and is 0
        // if B was not begun.
        while (!batch.empty()) {
            out.pieces.push_front(std::move(batch.back()));
            batch.pop_back();
        }
        m_changed.notify_all();
        break;
    }
    case Step::End:
        break;
    }
    // The exchange ends in the callback that wrote its last byte: a peer that has its whole
    // answer sends its next request at once, and the library must be ready for it.
    bool more;
    {
        std::lock_guard guard(m_lock);
        LanOutbox& out = record->out;
        // Catches an answer whose last byte has just gone, including a header with no body at all.
        // If a job has not yet set bodyQueued, the end waits for a later callback.
        if (step != Step::End && out.httpStatus == 0 && out.pieces.empty() && out.bodyQueued && !out.done) {
            step = Step::End;
            end = out.end;
            out.done = true;
            m_changed.notify_all();
        }
        more = Pending(out);
    }
    if (step == Step::End) {
        {
            std::lock_guard guard(m_lock);
            // Cleared before the library completes the exchange, so that the peer's next request
            // is not taken for one that came too soon.
            record->held = false;
        }
        if (end == LanOutbox::End::Close)
            return -1;
        if (end == LanOutbox::End::Complete) {
            if (lws_http_transaction_completed(wsi))
                return -1;
            // An idle connection is kept as long as the settings say now.
            lws_set_timeout(wsi, PENDING_TIMEOUT_HTTP_KEEPALIVE_IDLE, m_nKeepAliveSeconds.load());
        }
        return 0;
    }
    // A writable callback comes once per request for it, so it must be asked for again while
    // anything is left.
    if (more)
        lws_callback_on_writable(wsi);
    return 0;
}

int CWebSocketServer::WsCallback(lws* wsi, int reason, void* in, size_t len) {
    LWS_THREAD_CHECK();
    switch (reason) {
    case LWS_CALLBACK_RECEIVE: {
        if (IsPaused()) {
            VHS_LOG(0x8, L"ws_callback Pause(1)");
            return -1;
        }
        Record record = GetConnection(wsi);
        if (!record || !in || len == 0) {
            VHS_LOG(0x8, L"ws_callback Error(6)");
            return -1;
        }
        StorePeerAddress(wsi, record);
        // A message is complete only at the last fragment of the message and the last bytes of
        // that frame; a long frame can arrive in several callbacks.
        const bool last = lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0;
        LanRequestReader::MessageState state;
        std::string message;
        {
            std::lock_guard guard(m_lock);
            // One request at a time: a peer waits for its answer before it asks again.
            if (record->jobRunning) {
                VHS_LOG(0x8, L"ws_callback(%s) Error(7)", Shown(record->peerAddress));
                return -1;
            }
            record->transport = 2;
            state =
                LanRequestReader::AddMessagePiece(record->request, static_cast<const char*>(in), len, last);
            // Copied under the lock for the log line below, which is written after the lock is
            // released.
            if (state == LanRequestReader::MessageState::Complete)
                message = record->request;
        }
        if (state == LanRequestReader::MessageState::TooLong) {
            VHS_LOG(0x8, L"ws_callback Error(5)");
            return -1;
        }
        if (state == LanRequestReader::MessageState::More)
            return 0;
        VHS_LOG(0x1, L"ws_callback(%s) receive(%s)", Shown(record->peerAddress),
                VHttpServerShownRequest(win32::Utf8ToWide(message)));
        // Unlike the HTTP path, which answers busy, a message that cannot be given to a worker
        // closes the connection.
        if (SubmitJob(wsi, record, 2) != 0) {
            VHS_LOG(0x8, L"ws_callback Error(3)");
            return -1;
        }
        return 0;
    }
    case LWS_CALLBACK_ESTABLISHED:
        if (Record record = GetConnection(wsi)) {
            std::lock_guard guard(m_lock);
            // Marked before the first message arrives, so that UpdateSettings already leaves this
            // connection's timeout alone.
            record->transport = 2;
        }
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
        return OnWsWritable(wsi);
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_WSI_DESTROY:
        RemoveConnection(wsi);
        return 0;
    default:
        return 0;
    }
}

// Sends the reply as one text message. A writable callback with no reply waiting does nothing.
int CWebSocketServer::OnWsWritable(lws* wsi) {
    Record record = GetConnection(wsi);
    if (!record)
        return 0;
    std::string message;
    LanOutbox::End end;
    {
        std::lock_guard guard(m_lock);
        if (!record->out.webSocket)
            return 0;
        message = std::move(record->out.message);
        end = record->out.end;
        // Clear comes after the message and end are taken out and before done is set; another
        // order would lose them. With the webSocket flag gone too, the reply cannot be sent twice.
        record->out.Clear();
        record->out.done = true;
        m_changed.notify_all();
    }
    std::vector<unsigned char> buffer(LWS_PRE + message.size());
    memcpy(buffer.data() + LWS_PRE, message.data(), message.size());
    if (lws_write(wsi, buffer.data() + LWS_PRE, message.size(), LWS_WRITE_TEXT) < 0) {
        VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(32)", Shown(record->peerAddress));
        return -1;
    }
    return end == LanOutbox::End::Close ? -1 : 0;
}
