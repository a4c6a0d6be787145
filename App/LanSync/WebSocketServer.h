// The local LAN-sync server on libwebsockets: one TLS port for the peers' HTTP requests
// and their WebSocket searches, a table of the open connections with each one's record,
// the request jobs on a worker pool, the sessions and share-folder grants, and the limits
// on running downloads and authenticated peers.
//
// Threads: the library runs on the service thread alone, which also makes and destroys
// every connection record. Only lws_cancel_service is called from other threads: a job
// leaves what it answers in its connection's outbox and wakes the service thread, which
// writes when the connection is writable. m_lock guards the table, every record, the
// running downloads and the outboxes; it is never held while the controller's callback
// runs or while the library is called.
#pragma once

#include "HttpServer.h"
#include "LanConnectionRecord.h"

#include <condition_variable>
#include <map>
#include <memory>

struct lws;
struct lws_context;

class CWebSocketServerJob;

class CWebSocketServer : public CHttpServerBase {
public:
    CWebSocketServer();
    ~CWebSocketServer() override;

    int Start(WORD* pPort, BOOL bTls, int nMaxWaitingJobs, int nMaxWorkerThreads, LPCSTR lpCertFile,
              LPCSTR lpKeyFile, LPCSTR lpKeyPassword, void* pContext, VHttpServerCallback pCallback) override;
    int Stop() override;
    void UpdateSettings(int nMaxDownloads, int nMaxAuthenticated, int nKeepAliveSeconds) override;
    void Pause(int bPause) override;
    void RemoveShareFolderAuth(LPCWSTR lpNasUid, LPCWSTR lpNasCuid, LPCSTR lpShareFolderUid) override;
    void CancelAllConnection() override;

    using Record = std::shared_ptr<LWSConnectionRecord>;

    bool AddConnection(lws* wsi);
    Record GetConnection(lws* wsi);
    void RemoveConnection(lws* wsi);
    bool PreConnectCheck(const std::wstring& peerUserUid);
    bool VerifySid(const Record& record, const std::wstring& nasUid, const std::wstring& nasCuid,
                   const std::string& sid, const std::wstring& shareFolderUid,
                   const std::string& shareFolderSid, int& result);
    bool VerifySid(const Record& record, const std::wstring& nasUid, const std::wstring& nasCuid,
                   const std::string& sid);
    bool SetConnectionAuth(const Record& record, const PeerAuthState& session);
    bool AddShareFolderAuth(const Record& record, const std::wstring& shareFolderUid,
                            const std::string& shareFolderSid);
    // With `add` and a place free, the record takes one for `peerUserUid`.
    bool IsDownloadBusy(const Record& record, const std::wstring& peerUserUid, bool add);
    void ReleaseDownload(const Record& record);
    // The same with m_lock held.
    void ReleaseDownloadLocked(const Record& record);
    static bool MakeResponse(int kind, int controllerResult, const void* record, int status,
                             std::string& out);

    // What jobs use of the server.
    int Callback(int event, LPCWSTR text, int kind, void* record, int* status);
    bool HasCallback() const { return m_pCallback != nullptr; }
    std::mutex& Lock() { return m_lock; }
    // Wakes the service thread to carry out the records' asks (writes, closes).
    void Wake();
    // Waits (m_lock held by `lock`) until woken or `ms` passed.
    void WaitChange(std::unique_lock<std::mutex>& lock, int ms);
    void NotifyChange() { m_changed.notify_all(); }
    bool Stopping() const { return m_bStop.load(std::memory_order_acquire) != 0; }
    int WriteTimeoutMs() const { return m_nWriteTimeoutMs; }
    int KeepAliveSeconds() const { return m_nKeepAliveSeconds.load(); }
    // A peer address as log lines may name it: only with the LAN-sync log switch.
    static std::wstring Shown(const std::wstring& address);

    // For tests: libwebsockets calls made off the thread that owns the library (0 in a
    // sound server), and how often a new keep-alive time-out was given to open connections.
    static int OffThreadCalls();
    int KeepAliveUpdates() const { return m_nKeepAliveUpdates.load(); }
    size_t ConnectionCount();
    // For tests: the jobs waiting in the pool's queue.
    int WaitingJobs() { return m_pThreadPool ? m_pThreadPool->GetWaitingJobCount() : 0; }
    // For tests: the address the connection filter takes an accepted peer's to be (empty:
    // the real one).
    static void SetPeerAddressForTests(const std::string& address);

    // The protocol callbacks.
    static int http_callback(lws* wsi, int reason, void* user, void* in, size_t len);
    static int ws_callback(lws* wsi, int reason, void* user, void* in, size_t len);

private:
    int HttpCallback(lws* wsi, int reason, void* user, void* in, size_t len);
    int WsCallback(lws* wsi, int reason, void* in, size_t len);
    int OnHttpRequest(lws* wsi, const Record& record, const char* path, size_t len);
    int OnBodyCompletion(lws* wsi, const Record& record);
    // A peer that sends more while its HTTP request is served (answered or not yet) breaks
    // the one-request-at-a-time rule: its connection is ended. True when so.
    bool EndIfAskedTooSoon(lws* wsi, const Record& record);
    int SubmitJob(lws* wsi, const Record& record, int transport);
    // Answers now, from the service thread, with a status and no job.
    void AnswerNow(lws* wsi, const Record& record, int kind, int status);
    int OnHttpWritable(lws* wsi);
    int OnWsWritable(lws* wsi);
    void OnWaitCancelled();
    int EndExchange(lws* wsi);
    void StorePeerAddress(lws* wsi, const Record& record);
    void ServiceThread();
    bool AcceptPeer(const void* address);

    lws_context* m_pContext = nullptr;
    std::mutex m_contextLock; // guards m_pContext for Wake
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<lws*, Record> m_LWSList;
    std::unique_ptr<FTL::CFThreadPool<CHttpServer*>> m_pThreadPool;
    std::thread m_serviceThread;
    std::atomic<bool> m_bServiceEnded{false};
    std::atomic<bool> m_bStopped{false};
    // The thread that may call the library now.
    std::atomic<std::thread::id> m_lwsOwner{};
    std::atomic<int> m_nKeepAliveUpdates{0};
};
