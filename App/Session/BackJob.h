// One engine job: the program's side of a transfer, scan or cache job that the engine runs
// on a thread of its own. The job keeps private copies of the path records the engine works
// on, the options it was started with, the engine's handle and a mirror of the latest
// progress report. The job itself is the context the engine hands back to every progress
// callback, so the callback finds its session through the job.
//
// A job that a manager started (CBackManager::StartBackupJob) is owned by that manager
// from before the engine knows it until its end report is handled.
#pragma once

#include "Afx.h"
#include "CString.h"
#include "Norb.h"
#include "WinTypes.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CBackManager;

// A small record the progress callback keeps between its calls for a job.
struct BackJobScratch {
    CString strText;
    int nValue1 = 0;
    int nValue2 = 0;
    int nValue3 = 0;
    void Clear() { *this = BackJobScratch(); }
};

// Job flags the job manager itself reads; the callers decide the others and the engine
// reads them (Norb.h).
#define BACKJOB_FLAG_SCAN 0x10ull
#define BACKJOB_FLAG_VIEW 0x10000ull
#define BACKJOB_FLAG_DEPTH_ONE 0x1000000ull
// The high-half bits of a convert-file job (free up space, or a free-up pass of the
// controller): either one makes the job a convert-file job.
#define BACKJOB_CONVERT_HIGH_BITS 0x102u

// What the copy and counting windows read of a job's latest report (the lParam of the
// WM_USER+1100 they are sent): the callback's answer and the event's status, the counted
// and done figures, the current source path, the import's skipped-file flag and the mark
// the counting window sets on the reports it forwards.
struct BackJobProgressRecord {
    int nResult = 0;
    DWORD dwStatus = 0;
    DWORD dwFolderCount = 0;
    DWORD dwFileCount = 0;
    DWORD dwFilesDone = 0;
    LONGLONG llCurrentFileSize = 0;
    LONGLONG llTotalBytes = 0;
    LONGLONG llBytesDone = 0;
    CString strCurrentPath;
    BOOL bSkippedFile = FALSE;
    int nForwarded = 0;
};

// The current paths the progress mirror keeps hold at most this many characters.
#define BACKJOB_PATH_CHARS 2047

class CBackJob : public CObject {
public:
    CBackJob();
    // Cancels the engine job when a handle is still set.
    ~CBackJob() override;

    // Fills the job and asks the engine to start it: 0, 87 when block1 or block3 is
    // missing (nothing else is done then), else the engine's answer, which is logged.
    DWORD Create(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
                 const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
                 const CString& synchronizingPath, const CString& errorPath, const CString& errorIgnorePath,
                 const CString& archivePath, const CString& resumePath, ULONGLONG flags,
                 NorbProgressProc callback, void* context, int folderDepth, ULONGLONG maxFileSize,
                 ULONGLONG diskReserveSize, DWORD minResumeSize, int jobValue, const CString& slaveId,
                 const CString& pcName, const CString& jobName);
    // Create in its two steps, for a manager that must register the job between them: its
    // cancels read the job from other threads once it is registered, so it is registered
    // whole. Prepare fills the job: 0, or 87 when block1 or block3 is missing. StartEngineJob
    // asks the engine to start the prepared job (again after a failure): 0, else the
    // engine's answer, which is logged; it writes nothing of the job but its atomic handle
    // and cancel marks.
    DWORD Prepare(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
                  const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
                  const CString& synchronizingPath, const CString& errorPath, const CString& errorIgnorePath,
                  const CString& archivePath, const CString& resumePath, ULONGLONG flags,
                  NorbProgressProc callback, void* context, int jobValue, const CString& slaveId,
                  const CString& jobName);
    DWORD StartEngineJob(int folderDepth, ULONGLONG maxFileSize, ULONGLONG diskReserveSize,
                         DWORD minResumeSize, const CString& pcName);
    // Fills the same fields without an engine job, for a job that only serves as the
    // context of a synchronous engine call: 0, or 87 when block1 or block3 is missing.
    DWORD Setup(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
                const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
                NorbProgressProc callback, void* context);
    // TRUE at once without an engine job (a job still being created is cancelled as soon as
    // the engine has it); otherwise TRUE when the engine took the cancel (the job is then
    // marked cancelled and its handle cleared), FALSE when it refused.
    BOOL CancelEngineJob();
    // Mirrors one progress report: its code, its figures when given, and each given path.
    void UpdateProgress(int32_t engineTag, UINT code, LPCWSTR path1, LPCWSTR path2, LPCWSTR path3,
                        LPCWSTR path4, LPCWSTR path5, const NorbProgressInfo* record);
    void SetFlags(ULONGLONG flags) { m_ullFlags = flags; }
    // One of the five current paths of the progress mirror (0 to 4).
    CString GetCurrentPath(int index) const;

    CString GetSynchronizingPath() const { return m_strSynchronizingPath; }
    CString GetErrorPath() const { return m_strErrorPath; }
    CString GetErrorIgnorePath() const { return m_strErrorIgnorePath; }
    CString GetResumePath() const { return m_strResumePath; }
    CString GetArchivePath() const { return m_strArchivePath; }
    int GetJobValue() const { return m_nJobValue; }
    BOOL HasPathInfo4() const { return m_bHasPathInfo4; }
    BOOL HasPathInfo5() const { return m_bHasPathInfo5; }
    SyncPathInfo* GetPathInfo4() { return &m_PathInfo4; }
    SyncPathInfo* GetPathInfo5() { return &m_PathInfo5; }
    void ClearScratch1() { m_Scratch[0].Clear(); }
    void ClearScratch3() { m_Scratch[2].Clear(); }
    // A convert-file job: one of the convert bits in the flags' high half.
    static bool IsConvertFileFlags(ULONGLONG flags) {
        return (static_cast<DWORD>(flags >> 32) & BACKJOB_CONVERT_HIGH_BITS) != 0;
    }

    // The progress procedure the engine is given for a job that a manager started: it
    // hands every report to the job's callback and, after the end report, tells the
    // manager that the engine is done with the job (the callback may have deleted it).
    static int EngineProgress(int32_t nEngineTag, void* pContext, UINT nCode, DWORD dwStatus, int32_t nKind,
                              int32_t nReserved1, int32_t nReserved2, LPCWSTR lpszSrcPath,
                              LPWSTR lpszViewPath, LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath,
                              LPCWSTR lpszDestCachePath, LPWSTR lpszLanUrl, NorbProgressInfo* pProgress,
                              int32_t* pnSkipChildren, int32_t nDirEnterArg, NorbResumeInfo* pResumeInfo,
                              NorbResumeInfo* pDeltaInfo, int32_t nDirection, LONG* pbCancel,
                              int32_t nEntryArg, int32_t nActionArg, int32_t nRemovedCount, int32_t bTimedOut,
                              int32_t* pbRelated, DWORD* pdwFileDelay, NorbThumbnailInfo* pThumbnails,
                              NorbMultiPartList* pMultiPart, HANDLE* phLanConnection,
                              int32_t* pnSpaceSavingMode, int32_t* pnSpaceSavingMode2,
                              int32_t nMaxFileListCount, LPWSTR lpszNameOut);

    // ---- fields
    std::atomic<BOOL> m_bCanceled{FALSE}; // the engine took a cancel request for this job
    void* m_pOwner = nullptr;             // the session or watchdog that started the job
    HWND m_hMainWnd = nullptr;
    // The engine's job; null when none is open. Cancelling clears it from other threads.
    std::atomic<HANDLE> m_hJob{nullptr};
    NorbProgressProc m_pfnProgress = nullptr;
    BOOL m_bHasPathInfo4 = FALSE, m_bHasPathInfo5 = FALSE;
    int m_nJobValue = 0;
    void* m_pCallbackContext = nullptr; // always the job itself for a manager's jobs
    CString m_strName;
    CString m_strSynchronizingPath, m_strErrorPath, m_strErrorIgnorePath, m_strResumePath, m_strArchivePath;
    CString m_strSlaveID;
    ULONGLONG m_ullFlags = 0;
    DWORD m_dwProgressCode = 0;
    // The record the job's window reads (filled by UpdateProgress; the answer and status by
    // the job's callback) and the flag the callback clears once it has told the window.
    BackJobProgressRecord m_Record;
    std::atomic<BOOL> m_bPending{FALSE};
    // The progress mirror: the engine's latest figures and the five current paths.
    NorbProgressInfo m_Progress{};
    CString m_strCurrentPath[5];
    // Cleared by the constructor and filled by Fill through PathRecords.h, never zero-filled.
    SyncPathInfo m_PathInfo1, m_PathInfo2, m_PathInfo3, m_PathInfo4, m_PathInfo5;
    // Values only the progress callback reads and writes.
    BackJobScratch m_Scratch[4];
    // The transfer figures of the job's progress reports: the tick of the first report that
    // timed the job (0 none yet), the seconds since it at which progress was last posted (0
    // never) and the speed text posted then.
    DWORD m_dwFirstTransferTick = 0;
    double m_dLastSpeedSeconds = 0;
    CString m_strSpeedText;
    // Where LAN peers know the file being downloaded, found at its first LAN-sync start and
    // kept for the job: the node ids still to try (each leaves when tried), the engine key
    // and folder key of its folder, its '/'-path below the LAN root and the NAS-side root.
    // A peer that served the file is named here too (and m_bFromPeer set, below).
    std::vector<CString> m_LanEngineIds;
    CStringA m_strLanEngineKey, m_strLanFolderKey;
    CString m_strLanFileName, m_strLanRootPath;
    CString m_strLanHost; // the node's host of the peer connection given
    CString m_strPeerName;
    CString m_strScratchText;
    // The local and NAS paths of the job's last folder removal or rename report.
    CString m_strRenameLocalPath, m_strRenameNasPath;
    // What the job's owner noted of its own state when it started the job (a session: how
    // often the local folder's watch had ended or lost its queue until then).
    ULONG m_ulOwnerMark = 0;
    // The manager that started the job, told of its end; null for other jobs.
    CBackManager* m_pManager = nullptr;
    // What the job added to its session's lists of paths it is changing now (a post-process
    // path and a transferred path, each in two slots), so that it removes exactly those.
    struct InFlightSlot {
        CString strPath;
        int nValue = 0;
        // The size and last-write time the job gave the file at the path, where the job
        // tells them (a file it brought down); the disk is read for the rest.
        bool bLeftKnown = false;
        ULONGLONG ullLeftSize = 0, ullLeftWrite = 0;
    };
    InFlightSlot m_PostProcessSlots[2];
    InFlightSlot m_TransferSlots[2];
    // A folder the job moves in the local folder: its new place and its old one.
    InFlightSlot m_FolderMoveSlots[2];
    // A folder the job removes from the local folder.
    InFlightSlot m_FolderRemovalSlot;
    // The move a rename job's start noted as under way is no longer noted (its failure or its
    // end dropped it); under the session's lock.
    bool m_bStartedMoveEnded = false;
    // A removal report of a move waits here for the job's next report, which either makes it
    // the old path of the move or writes it out as a removal. Each job has its own, since
    // several jobs of one pair report at the same time.
    CString m_strPendingPath, m_strPendingPath2;
    int m_nPendingUpdateFrom = 0;
    // What the end of the current file needs from its start: the file came from a LAN peer
    // (set when a peer's copy was taken, cleared at each file's start and LAN-sync start),
    // the job made an online-only file whole, and the size the NAS copy had before.
    bool m_bFromPeer = false;
    bool m_bHydrated = false;
    LONGLONG m_llPreviousSize = -1;
    // The same size for every file entered and not yet completed, by its view path: the
    // engine carries the files of a folder copy side by side, so other files enter between
    // a file's start and its end, and the end takes its own file's size back.
    std::unordered_map<std::wstring, LONGLONG> m_PreviousSizes;
    // What else the end of a file takes back from its own start, by its source path, for the
    // same reason: whether the job made it whole, and the path its transfer marked as changing
    // (the first transfer slot holds only the file entered last).
    struct FileStart {
        bool bHydrated = false;
        InFlightSlot transfer;
    };
    std::unordered_map<std::wstring, FileStart> m_FileStarts;
    // What the handlers of the current report see: the flags and the first two blocks, with
    // their roles exchanged while the engine carries an entry against the job's direction.
    // Set by the progress callback for the length of one report (the job's own thread).
    bool m_bInReport = false;
    ULONGLONG m_ullReportFlags = 0;
    SyncPathInfo* m_pReportSrc = nullptr;
    SyncPathInfo* m_pReportDest = nullptr;
    ULONGLONG ReportFlags() const { return m_bInReport ? m_ullReportFlags : m_ullFlags; }
    SyncPathInfo* ReportSrc() { return m_bInReport && m_pReportSrc ? m_pReportSrc : &m_PathInfo1; }
    SyncPathInfo* ReportDest() { return m_bInReport && m_pReportDest ? m_pReportDest : DestBlock(); }
    // The job's blocks by role, as Fill stores them: the first is the source tree, the
    // second the view tree (zeroed unless the job carries one), the third the destination.
    SyncPathInfo* ViewBlock() { return &m_PathInfo2; }
    SyncPathInfo* DestBlock() { return &m_PathInfo3; }

private:
    // The fields Create and Setup share; false when block1 or block3 is missing. The view
    // block is kept only when wanted.
    bool Fill(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
              const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
              NorbProgressProc callback, void* context, bool viewBlockWanted);

    // A cancel asked for before the engine had the job.
    std::atomic<bool> m_bCancelPending{false};
    // Held while Create starts the engine job; the end report waits for it.
    std::mutex m_CreationLock;
    // Guards the current paths, which the callback writes while cancels by path read them.
    mutable std::mutex m_ProgressLock;
};
