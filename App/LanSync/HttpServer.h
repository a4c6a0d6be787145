// The local LAN-sync server's interface and its plain API: the module's set-up and end,
// the start of a server (which makes the certificate and key it is given when they do not
// exist yet) and its stop. The server itself, on libwebsockets, is CWebSocketServer.
#pragma once

#include "FtlThreadPool.h"
#include "VHttpServerRecords.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Results of the API.
#define VHTTPSERVER_ERROR_START_FAILED (-1)
#define VHTTPSERVER_ERROR_NOT_SUPPORTED (-2)
#define VHTTPSERVER_ERROR_INVALID_PARAMETER (-3)
#define VHTTPSERVER_ERROR_NOT_ENOUGH_MEMORY (-4)

class CHttpServer {
public:
    virtual ~CHttpServer() = default;
    // The port goes in as asked and comes out as used (also after a failure: the last one
    // tried, plus one).
    virtual int Start(WORD* pPort, BOOL bTls, int nMaxWaitingJobs, int nMaxWorkerThreads, LPCSTR lpCertFile,
                      LPCSTR lpKeyFile, LPCSTR lpKeyPassword, void* pContext,
                      VHttpServerCallback pCallback) = 0;
    virtual int Stop() = 0;
    // -1 for no limit on either count.
    virtual void UpdateSettings(int nMaxDownloads, int nMaxAuthenticated, int nKeepAliveSeconds) = 0;
    virtual void Pause(int bPause) = 0;
    // Withdraws a share folder's grant from the sessions of that NAS (by its cuid when both
    // sides have one, else by its uid).
    virtual void RemoveShareFolderAuth(LPCWSTR lpNasUid, LPCWSTR lpNasCuid, LPCSTR lpShareFolderUid) = 0;
    virtual void CancelAllConnection() = 0;
};

class CHttpServerBase : public CHttpServer, public FTL::IFThreadPoolCallBack<CHttpServer*> {
public:
    CHttpServerBase() = default;

    void OnJobBegin(LONG nJobIndex, FTL::CFJobBase<CHttpServer*>* pJob) override;
    void OnJobEnd(LONG nJobIndex, FTL::CFJobBase<CHttpServer*>* pJob) override;
    void OnJobCancel(LONG nJobIndex, FTL::CFJobBase<CHttpServer*>* pJob) override;
    void OnJobProgress(LONG, FTL::CFJobBase<CHttpServer*>*, LONGLONG, LONGLONG) override {}
    void OnJobError(LONG nJobIndex, FTL::CFJobBase<CHttpServer*>* pJob, DWORD dwError,
                    LPCWSTR pszDescription) override;

    int Start(WORD*, BOOL, int, int, LPCSTR, LPCSTR, LPCSTR, void*, VHttpServerCallback) override {
        return VHTTPSERVER_ERROR_NOT_SUPPORTED;
    }
    int Stop() override { return VHTTPSERVER_ERROR_NOT_SUPPORTED; }
    void UpdateSettings(int nMaxDownloads, int nMaxAuthenticated, int nKeepAliveSeconds) override;
    void Pause(int bPause) override { m_bPaused.store(bPause, std::memory_order_release); }
    void RemoveShareFolderAuth(LPCWSTR, LPCWSTR, LPCSTR) override {}
    void CancelAllConnection() override {}

    WORD GetPort() const { return m_nPort; }
    bool IsPaused() const { return m_bPaused.load(std::memory_order_acquire) != 0; }

    int m_nServerType = 0;

protected:
    WORD m_nPort = 0;
    std::atomic<int> m_nMaxDownloads{2};
    std::atomic<int> m_nMaxAuthenticated{20};
    std::atomic<int> m_nKeepAliveSeconds{3600};
    int m_nWriteTimeoutMs = 20000;
    std::atomic<int> m_bStop{0};
    VHttpServerCallback m_pCallback = nullptr;
    void* m_pCallbackContext = nullptr;
    // Peer users of the running downloads, one entry each.
    std::list<std::wstring> m_downloads;
    std::atomic<int> m_bPaused{1};
};

int VHttpServerInitialize(int nDebugLevel, LPCWSTR lpLogFolder, int nMaxRecordNum, BOOL bEnableFileLog,
                          BOOL bAppend);
void VHttpServerUninitialize();
// The server's certificate and key files: the pair that is there, or a new key of its own
// with a self-signed certificate when either is missing or they do not load (the key file
// readable by its owner only). Windows paths are resolved as the program's files are.
// False when no usable pair could be made.
bool VHttpServerPrepareCertificate(LPCSTR lpCertFile, LPCSTR lpKeyFile);
// Starts a server listening on the port (up to nine higher ports tried), paused until
// Pause(0): 0 with the server in *ppServer, or an error of the API.
int VHttpServerStart(WORD* pPort, int nReserved1, int nMaxWaitingJobs, int nMaxWorkerThreads,
                     LPCSTR lpCertFile, LPCSTR lpKeyFile, int nReserved2, void* pContext,
                     VHttpServerCallback pCallback, CHttpServer** ppServer);
// Stops and destroys the server: Stop's result, or -3 without a server.
int VHttpServerStop(CHttpServer* pServer);

// The service the application object finds the server's set-up through.
class ILanServerService;
ILanServerService* VHttpServerService();
