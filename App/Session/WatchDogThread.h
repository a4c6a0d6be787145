// The cache watchdog of one folder pair: a user-interface thread that renews the pair's
// destination cache (".destcache", its mirror of the NAS folder) and then rescans the pair.
//
// A pass has a cache phase and a scan phase. The cache phase either rebuilds the temporary
// tree (".destcachetmp") from the NAS one folder level per engine job, copying every folder
// and file the jobs produce into the destination cache, or repairs the destination cache
// against a temporary tree an interrupted pass left behind. The scan phase is a full scan
// of the local folder with the cache and, in background passes, a refresh of the view tree.
//
// The session makes the thread suspended and not auto-deleting (CTelvaSession::WatchDog)
// and sets the session, the main window and the background flag before it resumes it. The
// thread keeps its own job manager, action queues and action tables, and a scanning thread
// that takes the actions one scan slot at a time. At its end it reports to the main window
// with WM_USER+1517 (wParam 1 done, 2 aborted or cancelled; lParam the session's id); the
// main window joins the thread and deletes the object (CTelvaSession::OnWatchDogEnded).
#pragma once

#include "BackManager.h"
#include "FileActionQueue.h"
#include "SharedFlag.h"
#include "TelvaDB.h"
#include "TelvaScanFileLogTable.h"
#include "WatchDogJobFlags.h"

#include "Afx.h"
#include "Threads.h"
#include "WinTypes.h"

#include <atomic>

class CTelvaSession;
class IMainWindowService;

#define WM_WATCHDOG_START_BUILD (WM_USER + 550)
#define WM_WATCHDOG_SCAN_FINISHED (WM_USER + 551)
// Sync now cancels a running pass.
#define WM_WATCHDOG_CANCEL (WM_USER + 2890)

// The refresh scan of the view tree.
#define NORB_REFRESH_VIEW 0x2000

// The engine's status of a folder whose listing it could not trust (the NAS's profile check).
#define WATCHDOG_STATUS_STALE_CACHE 1383

class CWatchDogThread : public CWinThread {
    DECLARE_DYNCREATE(CWatchDogThread)
public:
    CWatchDogThread();
    ~CWatchDogThread() override;
    CWatchDogThread(const CWatchDogThread&) = delete;
    CWatchDogThread& operator=(const CWatchDogThread&) = delete;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // ---- the thread's messages
    LRESULT OnStartBuild(WPARAM wParam, LPARAM lParam);
    LRESULT OnScanFinished(WPARAM wParam, LPARAM lParam);
    LRESULT OnCancelWatchDog(WPARAM wParam, LPARAM lParam);

    // ---- the scanning thread and its work
    BOOL StartScanningThread();
    static DWORD WINAPI ScanningThread(LPVOID pWatchDog);
    CFileAction* PreScanningAction();
    BOOL StartSync(SyncPathInfo* pSrc, SyncPathInfo* pView, SyncPathInfo* pDest, SyncPathInfo* pSrcCache,
                   SyncPathInfo* pDestCache, const CString& strSynchronizingPath, const CString& strErrorPath,
                   const CString& strErrorIgnorePath, const CString& strArchivePath, const CString& strResumePath,
                   ULONGLONG ullFlags, int nJobValue);
    BOOL AddBuildCacheAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView, BOOL bIsInitComplete,
                             BOOL bBuildFullCacheComplete, BOOL bWaitforScanComplete, BOOL bDuringRestore,
                             BOOL bFlushLocalChange, LONGLONG n64BuildCacheFlag, SyncPathInfo* pSrcPathInfo,
                             SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                             SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                             BOOL bSyncFolderFirst);
    BOOL AddScanAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView, BOOL bIsInitComplete,
                       BOOL bWaitforScanComplete, BOOL bDuringRestore, int nRefreshViewFlag,
                       SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                       SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo, BOOL bScanFolderFirst,
                       BOOL bSkipDuplicateTest, BOOL bIgnoreCompare, LONGLONG n64BuildCacheFlag);
    // TRUE: the temporary tree holds a pass's work (repair); FALSE: rebuild.
    BOOL IsDestCacheBuilt();
    BOOL WaitforBuildFullCacheActionsComplete(LONG* pStop);
    BOOL WaitforScanActionsComplete(LONG* pStop);
    BOOL WaitForNoRunningJob(LONG* pStop, const wchar_t* what);

    // ---- the progress of the watchdog's jobs (WatchDogProgress.cpp)
    static int WatchDogProgressCallback(int32_t nEngineTag, void* pContext, UINT nCode, DWORD dwStatus,
                                        int32_t nKind, int32_t nReserved1, int32_t nReserved2, LPCWSTR lpszSrcPath,
                                        LPWSTR lpszViewPath, LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath,
                                        LPCWSTR lpszDestCachePath, LPWSTR lpszLanUrl, NorbProgressInfo* pProgress,
                                        int32_t* pnSkipChildren, int32_t nDirEnterArg, NorbResumeInfo* pResumeInfo,
                                        NorbResumeInfo* pDeltaInfo, int32_t nDirection, LONG* pbCancel,
                                        int32_t nEntryArg, int32_t nActionArg, int32_t nRemovedCount,
                                        int32_t bTimedOut, int32_t* pbRelated, DWORD* pdwFileDelay,
                                        NorbThumbnailInfo* pThumbnails, NorbMultiPartList* pMultiPart,
                                        HANDLE* phLanConnection, int32_t* pnSpaceSavingMode,
                                        int32_t* pnSpaceSavingMode2, int32_t nMaxFileListCount,
                                        LPWSTR lpszNameOut);
    // 0, or 1 to skip the folder.
    int ScanDirCompleteAction(CBackJob* pJob, const CString& strPath1, const CString& strPath4, int nEntryArg,
                              BOOL bNotBuilt, LONG* pbCancel, DWORD dwStatus);
    // 0 to let the session's file handler run, 1 to skip the file.
    int BackupJobFileStartAction(CBackJob* pJob, const CString& strPath1, const CString& strPath4,
                                 LONG* pbCancel);
    void JobComplete(CBackJob* pJob);

    // ---- set before the thread runs
    HWND m_hMainWnd = nullptr;
    IMainWindowService* m_pMainDlg = nullptr;
    CTelvaSession* m_pSession = nullptr;
    BOOL m_bBackground = FALSE;

    // ---- state
    CBackManager m_BackManager;
    SharedFlag m_bCancel;
    LONG m_bDuringBuildFullCache = 0;
    // Live jobs with flag 0x10, and those of them that rebuild (0x1000000); m_csLock.
    UINT m_unScanningJobs = 0;
    UINT m_unBuildFullCacheJobs = 0;
    HANDLE m_hTmpCacheFolder = nullptr;
    CFileActionQueue m_ScanFileActQue;
    CFileActionQueue m_BuildFullCacheActQue;
    CRITICAL_SECTION m_csLock;
    SharedFlag m_bStopScanning;
    SharedFlag m_bAborted;
    // Set by the thread that starts the scanning thread; read by the pair's others.
    std::atomic<HANDLE> m_hScanningThread{nullptr};
    HANDLE m_hScanningEvent = nullptr;
    CString m_strScanFileDBPath, m_strBuildCacheDBPath;
    std::atomic<int> m_nScannedFiles{0}, m_nScannedFolders{0};
    BOOL m_bUseScanFileDB = FALSE, m_bUseBuildCacheDB = FALSE;
    CTelvaDB m_ScanFileDB, m_BuildCacheDB;
    CTelvaScanFileLogTable* m_pScanFileTable = nullptr;
    CTelvaScanFileLogTable* m_pBuildCacheTable = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The scanning thread's body.
    void RunScanningThread();
    // Queued build or scan work in the queues or the tables (row counts as cached).
    BOOL HasBuildWork();
    BOOL HasScanWork();
    BOOL SessionMustStop();
    // The engine side of the pair's connection, for the job flags.
    WatchDogJobTraits JobTraits();
    // Opens one of the two action databases afresh; TRUE when its table is in use.
    BOOL OpenActionDatabase(const CString& path, CTelvaDB& db, CTelvaScanFileLogTable*& table);
    void CloseActionDatabase(const CString& path, CTelvaDB& db, CTelvaScanFileLogTable*& table, BOOL& inUse);
    // Fills the action's context with the path and the trees, then stores the action in the
    // table, else in the queue; FALSE when that failed (the action is freed).
    BOOL StoreAction(CTelvaScanFileLogTable* table, CFileActionQueue& queue, CFileAction* action,
                     CScanPathContext* context, const CString& path, BOOL isDir, SyncPathInfo* src,
                     SyncPathInfo* view, SyncPathInfo* dest, SyncPathInfo* srcCache, SyncPathInfo* destCache);
    // A path translated from the root of `from` into the tree of `to`; empty when it cannot be.
    CString Translate(const CString& path, const SyncPathInfo& from, const SyncPathInfo& to);
    // The path lies in the temporary tree.
    BOOL InTempTree(const CString& path);
    // The file ".telva\.built" of a folder of a tree.
    static CString BuiltMarkerOf(const CString& folder, WCHAR separator);
    // Queues a rebuild of a NAS path straight into the destination cache.
    void QueueCacheRebuild(const CString& nasPath, BOOL isDir);
    // Deletes an entry gone from the NAS from the temporary tree and the destination cache.
    void DropFromBothTrees(const CString& tmpPath, const CString& cachePath, LONG* pbCancel);
    // Copies a file (or marker) into the destination cache: the system copy's result.
    BOOL CopyIntoCache(const CString& from, const CString& to, LONG* pbCancel);
    // Reconciles a destination-cache folder with its temporary twin (repair); 0 or 1.
    int ReconcileCacheFolder(CBackJob* pJob, const CString& tmpFolder, const CString& cacheFolder,
                             LONG* pbCancel);
};
