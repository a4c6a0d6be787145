// The object of one folder pair: one local folder kept in step with one folder on one NAS.
// Its connection creates it, opens it from the pair's stored record, starts it after the
// connection's own sign-in, and closes and deletes it when the pair or the connection goes.
//
// The session holds the pair's configuration, five path records (local folder, NAS folder,
// view tree, destination cache, temporary destination cache) with their engine
// connections, the pair's twelve databases with an in-memory queue for each that could not
// be opened, the handles of its worker threads, the job manager of its engine jobs, and
// the counters and flags through which its threads coordinate. It is never copied.
//
// One mutex, the session mutex, guards the shared state; Lock always owns it when it
// returns, so a thread that skipped the wait can never race the shutdown. Stop, which
// ends the threads, never holds it while it waits. It comes before the connection's mutex:
// the session may call its connection with it held (the admission does), the connection
// never takes it while it holds its own.
#pragma once

#include "BackManager.h"
#include "CloudFileApi.h"
#include "FetchDataRequest.h"
#include "FileActionQueue.h"
#include "FolderIdentity.h"
#include "PathRecords.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "SharedFlag.h"
#include "SyncErrorFileInfo.h"
#include "SyncLogJson.h"
#include "TelvaConflictFileTable.h"
#include "TelvaConvertFileTable.h"
#include "TelvaDB.h"
#include "TelvaDBLogEventInfoTable.h"
#include "TelvaErrorFileTable.h"
#include "TelvaNasCaseTwinTable.h"
#include "TelvaPostProcessFileTable.h"
#include "TelvaScanFileLogTable.h"
#include "TelvaSelectiveSyncTable.h"
#include "TelvaSpecialCharFileTable.h"
#include "TelvaSyncFileLogTable.h"

#include "CString.h"
#include "Threads.h"
#include "WinTypes.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Number and size of the sync-log page buffers: each holds one sync-log row.
#define TELVA_LOG_PAGE_BUFFER_COUNT 10
#define TELVA_LOG_PAGE_BUFFER_BYTES sizeof(SyncLogInfo)

// A NAS change that the cache cannot mirror because a local name already stands for
// another NAS name.
#ifndef ERROR_TOO_MANY_NAMES
#define ERROR_TOO_MANY_NAMES 68L
#endif

// The kinds of tree GetPathRoot answers.
#define TELVA_PATH_ROOT_NONE 0
#define TELVA_PATH_ROOT_LOCAL 1
#define TELVA_PATH_ROOT_NAS 2
#define TELVA_PATH_ROOT_VIEW 3
#define TELVA_PATH_ROOT_CACHE 4

// The name choice for a NAS name that holds special characters stops after this many
// candidates and the plain translation is used: a table or a tree that refuses every
// name must not hold the translating thread (and the session lock) for ever.
#define TELVA_MAX_SPECIAL_NAME_CANDIDATES 1000

// The marker folder a NAS folder keeps for the client, beneath its root.
#define TELVA_HOME_FOLDER_NAME L".Telva"

class CDirMonitor;
class CWatchDogThread;
struct NorbViewFileInfo;
struct NRXMaxLogInfo;
struct SessionLogCall; // TelvaSessionSyncLog.h
class GpImage;
class GpBitmap;

// The class id of the installed image encoder of exactly that MIME type; FALSE for none.
BOOL FindImageEncoderClsid(LPCWSTR lpszMimeType, CLSID* pClsid);
// A new bitmap of the picture scaled so that its shorter side fills the box (nWidth for a
// portrait or square one, nHeight for a landscape one); null when it cannot be made.
GpBitmap* ScalePhotoImage(GpImage* pImage, int nWidth, int nHeight);

// What the polling thread keeps from one cycle to the next: the share folder's state, the
// error code, the pause switch, the NAS status and the space-saving mode as the cycle
// before saw them, and the flags that carry a decision into the next cycle.
struct PollingLoopState {
    int nPrivilege = -1;
    BOOL bReadDeletable = 0;
    BOOL bIsLocked = 0;
    DWORD dwErrorCode = 0;
    CString strVolumePath;
    BOOL bSyncStatus = 0;
    BOOL bNASStatus = 0;
    BOOL bUseSpaceSaving = 0;
    BOOL bForceFullPolling = 0;
    BOOL bFirstCycle = 1;
    BOOL bFirstFullBuild = 1; // until the first full polling with the cache was queued
    BOOL bForceCheck = 0;
    int nZeroAnswers = 0; // cycles in a row in which the NAS answered 0 as highest index
};

// One cycle's working values.
struct PollingCycle {
    ULONGLONG ullLower = 0; // the next incremental pass reads from here
    BOOL bFullPolling = 0, bGetSyncLog = 0, bMaxLogFailed = 0, bStateStable = 0, bLogMissing = 0;
    BOOL bNeedCheck = 0, bCanRun = 0;
    BOOL bFromCacheCheck = 0; // the full polling came from the cycle's cache check
};

// How a step leaves the cycle: it goes on, or the cycle ends with a wait of one period,
// a wait of the connection's interval, the next cycle at once, or the thread's end.
enum class PollStep { Continue, WaitPeriod, WaitInterval, AtOnce, End };

// What the sync-log intake makes of one entry (see ProcessLogEvent).
enum class LogEntryOutcome { Next, Deferred, Stop };

// One path a running job writes into the local folder, with the local change the write
// will cause (folder paths end with the local separator), so that the change it reports is
// not sent back to the NAS.
struct ProcessPathEntry {
    CString path;
    int action = 0;
    BOOL hit = 0;   // the change was seen: the job need not wait for it
    BOOL extra = 0; // the job may rename the file to its conflicted copy
    // The event of the job thread waiting for this entry's hit (null when none waits), set
    // with the hit: each wait has its own, so that no other wait can clear it.
    HANDLE waiter = nullptr;
};

// A file change a job finished in the local folder before the change monitor reported it.
// The monitor reads the change later; while the file is still as the job left it, that
// report is the job's own.
struct SettledLocalChange {
    CString path;
    int action = 0;
    BOOL present = FALSE; // the job left a file at the path (else it took it away)
    ULONGLONG size = 0, write = 0;
    ULONGLONG until = 0; // tick after which the record no longer answers
};

// A folder a job removes from the local folder, with all it held. The change monitor tells of
// each item's removal, late under load, and may tell of one more than once; every such report
// of a path at or below the folder is the job's own until the monitor tells of an item made
// at that path again: from there on the path's removal is the user's. The monitor tells of
// changes in the order the disk made them, and of the folder's own removal after all it held,
// so an addition it tells of after that report was made after the removal, whether or not the
// item is still there when read; one told of before it may be an item made before the removal.
// A removal that failed half way took some of the items and left the others, which are the
// user's to remove; the folder is still there, so no report of its removal comes, and each item
// it took is told of one by one instead: an addition told of after an item's removal, at or
// below it, is made again. What it took is what was there when it began and is not there after
// it: an item made in the folder since (the user's file in a folder it left) is the user's.
struct OwnFolderRemoval {
    CString path;                 // the local folder, without a trailing separator
    const void* job = nullptr;    // the job removing it, until its removal completed
    ULONGLONG until = 0;          // once completed, the tick after which it no longer answers
    bool told = false;            // the monitor told of the folder's own removal (or it was not there)
    bool whole = false;           // completed with the folder gone, all it held with it
    bool madeByJob = false;       // since then, a job of the pair brought a file here below it
    std::vector<CString> madeAgain; // paths at or below it made again since it was told of
    std::set<std::wstring> left;    // a failed removal's items still there after it (upper case)
    // The items there when it began (upper case), unless more than can be kept; once it failed,
    // only those it took, and it answers for no other.
    std::set<std::wstring> took;
    bool tookKnown = false;
    bool failed = false;            // completed without removing the folder
    std::set<std::wstring> gone;    // items below it whose removal was told of, until it is (upper case)
};

// An executor's own copies of the path records an action names (the session's are never
// written): source, destination, view, source cache and destination cache, and which of the
// optional ones the action supplies and uses.
struct ActionRecords {
    ActionRecords() { Reset(); }
    // Cleared by their texts' first characters, not zero-filled: see PathRecords.h.
    void Reset() {
        for (SyncPathInfo* record : {&src, &dest, &view, &srcCache, &destCache})
            pathrecords::Clear(*record);
        hasView = useSrcCache = useDestCache = FALSE;
    }
    SyncPathInfo src, dest, view, srcCache, destCache;
    BOOL hasView = FALSE;
    BOOL useSrcCache = FALSE;  // the action asks for its source cache and names one
    BOOL useDestCache = FALSE; // the same for the destination cache
};

// An executor's records, lent cleared from a few kept for the next action. They are 320 KiB
// of which an action writes only the texts' first pages, and each action runs on a dispatch
// thread of its own: on that thread's new stack the first write to each of the twenty text
// fields made the kernel fault in and zero a page, some twenty-five faults an action, more
// than the copies themselves cost. The kept records' pages stay in place.
class ActionRecordsLease {
public:
    ActionRecordsLease();
    ~ActionRecordsLease();
    ActionRecordsLease(const ActionRecordsLease&) = delete;
    ActionRecordsLease& operator=(const ActionRecordsLease&) = delete;
    ActionRecords& operator*() const { return *m_records; }

private:
    std::unique_ptr<ActionRecords> m_records;
};

// What the insertion still needs of an action once it is queued (another thread may take
// the queued record at once).
struct QueuedActionMarks {
    DWORD code = 0;
    CString fileName, oldFileName;
    BOOL isDir = 0;
    CString view, oldView, destination, destCache;
    int syncType = 1;
};

// The status trees of the view that UpdateView tells apart.
enum class StatusTreeKind { Other, Synchronizing, Error };

// One LAN peer that announced one of the session's share folders.
struct LanEngineEntry {
    CString strLocalUserUID; // the peer; at most one entry per peer in a list
    CString strAddress;
    CString strUserName;
    WORD wPort = 0;
    INT32 tLanSyncEpoch = 0;
    INT32 tLastSeen = 0;
    INT32 nDeviceType = 0;
    UINT32 nPriority = 10000; // lower is preferred; 0xFFFFFFFF no longer to be used
};

// The peers of one engine key (a share-folder UID), in order of preference.
struct LanEngineList {
    CString strKey; // compared exactly
    std::vector<LanEngineEntry> entries;
};

// One dispatch thread of the pair: its handle and the stop flag it watches.
struct DispatchThreadRecord {
    HANDLE hThread = nullptr;
    LONG bStop = 0;
};

// The procedures of the pair's worker threads. A worker whose procedure this build lacks is
// not started: the pair runs without it (the step is absent, never faked).
struct SessionThreadProcs {
    LPTHREAD_START_ROUTINE pfnConnect = nullptr;
    LPTHREAD_START_ROUTINE pfnPolling = nullptr;
    LPTHREAD_START_ROUTINE pfnScanning = nullptr;
    LPTHREAD_START_ROUTINE pfnUpload = nullptr;
    LPTHREAD_START_ROUTINE pfnDownload = nullptr;
    LPTHREAD_START_ROUTINE pfnCheckShareItem = nullptr;
    LPTHREAD_START_ROUTINE pfnRetry = nullptr;
    LPTHREAD_START_ROUTINE pfnFreeUpSpace = nullptr;
};

// One of the pair's databases: the file, its path, and whether its table is open.
struct SessionDatabase {
    CTelvaDB db;
    CString strPath;
    BOOL bInUse = FALSE;
};

// The category a result's error is shown under in the change history and the error texts:
// 1 access, 2 name too long, 5 too many items, 7 file too large, 8 invalid name, 0 none
// (6, the too-many-items text with the limit filled in, is not made here).
int MapSyncErrorType(DWORD dwError);

// A placeholder to make: the local path, the NAS path, and the view-record and mirror paths
// (computed when empty).
// One entry of the special-character centre's list: where the item lies (the local folder's
// leaf and the folders below it), its NAS name, its local name and its full local path.

// The case-conflict prompt and the file-conflict prompt that the prompt thread shows.
struct CaseConflictPrompt;
struct ConflictFilePrompt;

// The sync-log state of one team folder of the home pair: the highest index the pair took
// note of and the highest one whose entries it applied (-1 unknown each).
struct TeamFolderSyncInfo {
    LONGLONG n64MaxLogNumber = -1;
    LONGLONG n64ProcessedMaxLogIdx = -1;
};

// One team folder of the home pair under its key ("[slave id<TAB>]vtf://<path>/"); where
// only the key matters it reads as its key.
struct TeamFolderEntry {
    CString first;
    TeamFolderSyncInfo second;
    TeamFolderEntry() = default;
    TeamFolderEntry(const CString& key, TeamFolderSyncInfo info = {}) : first(key), second(info) {}
    TeamFolderEntry(LPCWSTR key) : first(key) {}
    operator const CString&() const { return first; }
};

// One share item of the home pair: a team folder the user shares (type 4, status 512),
// one shared with the user and joined (type 8, status 32), or an invitation (type 8,
// status 8).
struct ShareItemRecord {
    INT32 nEventID = 0;
    INT32 nType = 0;
    INT32 nStatus = 0;
    CString strShareID;
    CString strNasID;
    CString strItemText;
    CString strDisplayName;
    CStringA strShareKey;  // the team folder's key for LAN peer sync (40 characters)
    CStringA strFolderKey; // as the NAS reports it
    CString strName;
};

struct TeamFolderRecord;  // ShareManagerService.h
struct ShareFolderRecord; // ShareManagerService.h
struct ShareEventFolder;  // TelvaUtils.h

struct UnpinnedFileEntry {
    CString strLocalPath, strNasPath, strViewPath, strMirrorPath;
};

class CTelvaSession : public ISessionService {
    // The watchdog works on the pair's records, queues and handlers as the pair's own
    // scanning thread does.
    friend class CWatchDogThread;

public:
    // Either argument may be null for a bare object; the settings then keep their defaults.
    CTelvaSession(IConnectionService* pConnection, IMainWindowService* pMainDlg);
    ~CTelvaSession() override;
    CTelvaSession(const CTelvaSession&) = delete;
    CTelvaSession& operator=(const CTelvaSession&) = delete;

    // ---- lock and accessors
    void Lock() override;
    void Unlock() override;
    CString GetSlaveID() const override { return m_strSlaveID; }
    CString GetShareFolderAlias() const override { return m_strShareFolderAlias; }
    // Written while the pair starts, so read under the pair's lock.
    CString GetShareFolderFullPath() const override {
        auto& self = const_cast<CTelvaSession&>(*this);
        self.Lock();
        const CString path = m_strShareFolderFullPath;
        self.Unlock();
        return path;
    }
    BOOL IsHomeFolder() const { return m_bHomeFolder; }
    BOOL IsSpaceSaving() const override { return m_bUseSpaceSaving; }
    LONGLONG GetSyncRootConnection() const { return m_hSyncRootConnection; }
    CString GetShareRelPath() const { return m_strShareRelPath; }
    BOOL GetUseDestCache() const { return m_bUseDestCache; }
    CString GetSynchronizingMarkerPath() const { return m_strSynchronizingMarkerPath; }
    CString GetErrorMarkerPath() const { return m_strErrorMarkerPath; }
    CString GetErrorIgnoreMarkerPath() const { return m_strErrorIgnoreMarkerPath; }
    CString GetErrorIgnorePath() const override { return m_strErrorIgnoreMarkerPath; }
    // Under the session mutex.
    BOOL HasCaseConflictPaths() override;
    // Paths a job held that are to be looked at again once the jobs are done.
    bool HasOwedLooks();
    CString GetShareDisplayName() const;

    // ---- resets, used by Open and Start
    void ResetConfiguration();
    void ResetRuntimeState();
    // The retry intervals of failed files, in seconds.
    void InitRetrySchedule();

    // ---- opening and closing
    BOOL Open(const FolderPairInfo& pair) override;
    void Close(BOOL bNotifyOverlay, BOOL bUnregister, BOOL* pbResult) override;
    void Stop(BOOL bNotifyOverlay);
    void InitSessionPaths();
    void OpenPostProcessFileDB();
    // The twins' table of PostProcessFile.db goes; the file stays connected.
    void ReleaseNasCaseTwinTable();
    void OpenSpecialCharFileDB();
    void OpenConvertFileDB();
    BOOL SetLocalFolderPath(const CString& strNewPath);
    void RemoveVHttpServerNodeList(const CString& engineKey, const CString& nodeName) override;
    void ExpireLanEngines() override;
    void RemoveLANSyncEngine(int index) override;

    // ---- path translation between the trees
    CString TranslateBackDir(const CString& strPath, int nRootLength, const CString& strDestRoot,
                             HANDLE hDestConnection, int bPlain);
    BOOL TranslateSpecialCharPath(const CString& strPath, WCHAR separator,
                                  SpecialCharFileRecord* pRecord) override;
    BOOL UpdateSpecialCharFileRecord(const CString& strPath, int nIsDir, int bRemove) override;
    int RenameSpecialCharFile(const CString& oldPathA, const CString& newPathA, const CString& oldPathB,
                              const CString& newPathB, int nIsDir);
    CString GetPathRoot(const CString& strPath, int* pnKind) override;

    // ---- the destination cache and the tree look-up
    int UpdateCache(const CString& strDestCachePath, const CString& strDestPath,
                    const NorbFileInfo* pNasFileInfo, const CString& strOldDestCachePath,
                    const CString& strOldDestPath, int nReserved, BOOL bIsDir, DWORD dwAction,
                    BOOL bDuringInit, BOOL bCreateFolderOnly, LONG* pStop, const CString& strDeviceName,
                    BOOL* pbProcessed);
    BOOL IsDestCacheBuilt();
    BOOL IsDestCacheFolderBuilt(const CString& strDestCachePath, LONG* pStop);
    SyncPathInfo* GetPathInfo(const CString& strPath);
    SyncPathInfo* GetRootPathInfo(const CString& strPath) override;

    // ---- the shell extension's questions about paths (TelvaSessionShellQueries.cpp)
    CString GetNasSyncPath() const override;
    // The path is the pair's: it begins with the local folder (ignoring case) or is it.
    BOOL IsPathOfPair(const CString& path) const;
    BOOL GetPathSyncState(const CString& path, int* state) override;
    // The NAS mirror and the view agree on a file: the mirror's size and time go out.
    BOOL GetPathSyncStateDetail(const CString& path, BOOL isDir, LONGLONG* size, FILETIME* time);
    BOOL QueryPathForShell(const CString& path, int* result) override;
    BOOL GetArchivedFolderState(const CString& path, int* answer) override;
    CString GetShareLinkInfo(const CString& link, const CString& prefix) override;
    BOOL OpenVersioningPage(const CString& path) override;

    // ---- the smart-delete archive's ways out and the shell's delete commands
    // (TelvaSessionSmartDelete.cpp)
    void RestoreArchivedPath(const CString& path, const CString& itemPath, BOOL isDir) override;
    void RestoreArchivedFolder(const CString& archiveFolder);
    void DeleteArchivedEntry(const CString& archivePath, BOOL isDir);
    void DeleteArchivedPath(const CString& path, const CString& itemPath, BOOL isDir) override;
    void HandleShellPathCommand(int command, const CString& path) override;
    void RetrySyncErrorFile(const CString& path, const CString& itemPath, BOOL isDir) override;
    // 1 the NAS holds the item, 0 it says the item is missing, -1 it could not tell.
    int NasCopyState(const CString& nasPath, BOOL isDir);
    // A folder of the view's trees that holds anything.
    BOOL IsFolderHoldingEntries(const CString& folder);
    // A NAS-side scan that brings an item back (or, without the smart-delete check, removes
    // the NAS copy of an item the device no longer has).
    void QueueRestoreScan(const CString& nasPath, BOOL isDir, BOOL ignoreSmartDeleteCheck);
    // The smart-delete centre's entries: from the archive's root, always TRUE.
    BOOL GetSmartDeleteInfo(std::vector<SmartDeleteFileInfo>* entries) override;
    // The entries under one folder of the archive tree (recursive).
    void GetSmartDeleteInfo_Internal(const CString& archiveFolder, std::vector<SmartDeleteFileInfo>* entries);

    // ---- what the connection, the change monitor and the rest ask (ISessionService)
    BOOL CheckStopAction(BOOL bNoLatch) override;
    int GetSyncStatus() const override { return m_bSyncStatus; }
    BOOL IsEnabled() const override { return m_bIsSyncingPath; }
    CString GetRegKeyPath() const override { return m_strRegPath; }
    UINT GetMaxFileListCount() const override { return m_unMaxFileListCount; }
    void RequestConnectionCheck() override;
    CString GetShareFolderUID() const override { return m_strSyncingFolderHash; }
    BOOL IsInPathList(const CString& shareFolderUID) override;
    void UpdateLanEngines(const LanAnnouncement& announcement) override;
    void UpdateUDPInfo(const LanAnnouncement& announcement, const CString& shareFolderUID) override;
    IConnectionService* GetConnection() const override { return m_pConnection; }
    UINT32 GetSessionID() const override { return m_unFolderPairID; }
    SyncPathSlot GetPathInfoSlot(const SyncPathInfo* pathInfo) const override;
    SyncPathInfo* GetPathInfoBySlot(SyncPathSlot slot) override;
    CString GetPathString() const override { return m_strShareSubPath; }
    CString GetSessionName() const override;
    CString GetLocalSyncPath() const override;
    BOOL IsClosing() const override { return m_bExit; }
    void RequestFullLocalScan() override;
    // The scanning thread's part of RequestFullLocalScan: once the pair is connected, a
    // request that came queues one scan of the whole local folder (TRUE when one was taken).
    BOOL QueueRequestedLocalScan();
    BOOL MeetOwnMove(const CString& path) override;
    SyncPathInfo* GetMonitoredPathInfo() override { return &m_MonitoredPathInfo; }
    SyncPathInfo* GetDestPathInfo() override { return &m_DestPathInfo; }
    SyncPathInfo* GetViewPathInfo() override { return &m_ViewPathInfo; }
    SyncPathInfo* GetDestCachePathInfo() override { return &m_DestCachePathInfo; }
    int GetSpaceSavingSetting() const override { return m_nSpaceSavingSetting; }
    BOOL IsShareRoot() const override { return m_bHomeFolder; }
    CString GetShareSubPath() const override { return m_strShareSubPath; }
    LONG UpdateVolumePathReg(const CString& volumePath, BOOL force) override;
    void TranslateBackDir(CString& out, const CString& path, int sourceRootLength, const CString& targetRoot,
                          HANDLE hTargetConnection, int flag) override {
        out = TranslateBackDir(path, sourceRootLength, targetRoot, hTargetConnection, flag);
    }

    // ---- what the controller's admission, look-ups and pair clean-up ask (TelvaSessionJobs.cpp)
    SessionJobCounters GetJobCounters() const override;
    void AddCheckedJob(int direction, BOOL folderFirst) override;
    UINT GetScanningJobs() const override { return m_unScanningJobs.load(); }
    // The running scan jobs of the pair's watchdog pass (0 without one).
    UINT GetWatchDogScanningJobs() const override;
    BOOL IsWatchDogActive() const override { return m_bDuringWatchDogScan || m_pWatchDogThread; }
    void CancelAllJobs(BOOL wait, BOOL skipConvertJobs) override {
        m_BackManager.CancelAllJobs(wait, skipConvertJobs);
    }
    SessionMonitorCallbacks GetMonitorCallbacks() override;
    CString GetSyncInfoPath() const override { return m_strSyncInfoPath; }
    CString GetShareFolderPath() const override { return m_strShareFolderPath; }
    CString GetCombinedName() const override { return m_strShareFolderPath + m_strShareSubPath; }
    CString GetQuickAccessName() const override { return m_strQuickAccessName; }
    CString GetNasRootPath() const override { return m_strNasRootPath; }

    // A copy taken under the lock: the pair's settings change writes the list while jobs read it.
    std::vector<CString> GetNotSyncFolders() override {
        Lock();
        std::vector<CString> folders = m_SelectiveSyncFolders;
        Unlock();
        return folders;
    }

    // ---- the paths running jobs are busy with
    BOOL IsProcessingFile(const CString& path, int code);
    BOOL FindProcessFileInList(const CString& path, int code);
    BOOL FindProcessFolderInList(const CString& folderPath, int code, BOOL isDir);
    BOOL FindInPathList(std::vector<ProcessPathEntry>* list, const ProcessPathEntry* key, int* hit,
                        BOOL remove);
    // Whether a reported change of a local file is one a finished job made (see
    // SettledLocalChange); a record that no longer matches the disk is dropped.
    BOOL FindSettledLocalChange(const CString& path, int code);
    void SettleLocalChange(const CString& path, int action, const CBackJob::InFlightSlot* left = nullptr);
    // Whether the monitor's report of a local path's removal is that of a job's removal of a
    // folder at or above it (OwnFolderRemoval).
    BOOL IsOwnFolderRemovalReport(const CString& path);
    // The monitor told of an item made at a local path (added, or renamed or moved to it):
    // a folder removal the pair made no longer answers for the path and what is below it.
    void NoteLocalPathMade(const CString& path);
    // The monitor told of a local path's removal: the oldest folder removal of the pair's at
    // that path not yet told of is, and later additions below it are items made again; one
    // below a removal not yet told of keeps the path for a removal that fails half way.
    void NoteLocalPathRemoved(const CString& path);
    // A job of the pair brought a file here at a local path: a folder removal at or above it
    // that took its folder whole knows that it was made again, for when the monitor cannot
    // tell of it.
    void NoteLocalPathMadeByJob(const CString& path);
    // The monitor lost the reports of a while (see ISessionService): a completed folder
    // removal hears of its own removal no more, and one that took its folder whole and that it
    // would have told of as made again (by a job of the pair since, or there now) ends.
    void NoteLocalChangesLost() override;
    void NoteLocalWatchBroken() override { ++m_localWatchBreaks; }
    void NoteLocalFolderReplaced() override { m_bLocalFolderReplaced = true; }
    bool IsSettledLocalFolder(const FolderIdentity& identity) override;
    // A look from the NAS's side that takes what it misses here for removed here cannot tell
    // a removal while the local folder is away: it is not there now, or its watch ended or
    // lost its queue since the job began (what the job listed here may be of a folder gone
    // meanwhile). TRUE when the job's verdicts "removed here" are to be dropped.
    bool MissedHereIsUnsure(const CBackJob* pJob);
    // A file the job moves here from another folder of the pair: its size and time there are
    // what the job leaves at the new path (the job's first transfer slot).
    void NoteMovedFileState(CBackJob* pJob, const CString& oldPath);

    // ---- the view tree and its status trees
    // Adds (code 1) or removes (code 2) the entry of a view path in one status tree (or the
    // view itself); TRUE when an entry was created or removed. `info` with `infoKind`
    // fields is written into a created file entry (archive records).
    BOOL UpdateView(SyncPathInfo* view, LPCWSTR path, const CString& statusRoot, int code, BOOL isDir,
                    BOOL walkParents = FALSE, const NorbViewFileInfo* info = nullptr, DWORD infoKind = 0,
                    BOOL noLocalPath = FALSE, int folderMarkKind = 0, BOOL forceFolderMark = FALSE);
    // UpdateView, where `cleanUpFolders` FALSE leaves the folders of a removed entry in place
    // however empty.
    BOOL ChangeStatusMark(SyncPathInfo* view, LPCWSTR path, const CString& statusRoot, int code, BOOL isDir,
                          BOOL walkParents, const NorbViewFileInfo* info, DWORD infoKind, BOOL noLocalPath,
                          int folderMarkKind, BOOL forceFolderMark, BOOL cleanUpFolders);
    // The status refresh a newly made mark asks for.
    void NoteNewMark();
    // A file of a folder's job is done: its synchronizing mark goes and its folder's mark is
    // there after (made when missing).
    void ClearFileMarkInMarkedFolder(const CString& viewPath);
    // Deletes the emptied folders of a status tree from `folder` up to (not including) the
    // tree's root, with the tree's lock held by the caller; the folders it deleted, nearest
    // first, for the marks that follow them (FollowRemovedStatusFolders, without the lock).
    std::vector<CString> RemoveEmptyStatusFolders(const CString& folder, const CString& statusRoot);
    void FollowRemovedStatusFolders(const std::vector<CString>& removed, const CString& statusRoot,
                                    StatusTreeKind kind, BOOL spaceSavingMarks);
    void RefreshOverlayIcon(int flag, const CString& localPath);
    void MapToPeerPath(const CString& path, int flag, SyncPathInfo* limit);
    BOOL MarkErrorIgnorePath(const CString& viewPath, int errorKind, int mode, BOOL isDir);
    BOOL IsNotSyncFolder(const CString& path, BOOL isDir, SyncPathInfo* tree);
    UINT GetPendingPostProcessCount();
    // The path of the view tree that stands for a path of the local folder (".file"
    // appended for a file); empty when it cannot be formed.
    CString MapLocalToView(const CString& localPath, BOOL isDir);

    // ---- the smart-delete archive
    BOOL AddArchivePath(const CString& viewPath, BOOL isDir);
    BOOL FindArchiveFile(const CString& path, SyncPathInfo* tree, BOOL folderMarker, BOOL remove,
                         CString* archivePath, HANDLE* file);
    BOOL IsArchiveFilter(const CString& path, SyncPathInfo* tree, BOOL aboveOnly);
    int RemoveArchivePath(const CString& path, SyncPathInfo* tree, BOOL isDir);
    // The archive entry of a path of the local folder, the NAS folder or a cache tree: the
    // folder's marker, or the file's ".file" record.
    CString ArchiveEntryOf(const CString& path, WCHAR separator, BOOL folderMarker);

    // ---- local changes into the upload queue
    BOOL MonitorResolveAction(CFileAction* action);
    static void MonitorStartAction(ISessionService* session, std::vector<CFileAction*>& batch, BOOL flush);
    BOOL MonitorPreAction(CFileAction** item);
    void InsertSyncAction(CFileAction* action);
    void InsertMultiSyncAction(std::vector<CFileAction*>& batch, int syncType);
    int GetSyncModeType();
    int IsDirectoryPath(const CString& path, int* isDir);
    BOOL IsPathInLocalFolder(const CString& path);

    // ---- space-saving mode: the pair's sync root and its settings (TelvaSessionCloudRoot.cpp)
    // "Vorn Telva Client: <connection> (<local folder's leaf>)".
    CString GetSyncRootDisplayName() const;
    // Registers the local folder as a sync root and, unless the id marker is there already
    // (or with bForce), writes the marker with the sync-root id: FALSE when the pair is not
    // in the mode, no provider runs or the registration failed.
    BOOL RegisterSyncRoot(BOOL bForce);
    // FALSE only when unregistering failed and the user gave up on trying again.
    BOOL UnRegisterSyncRoot();
    void AnswerUnregisterPrompt(BOOL retry) override;
    void ConnectSyncRoot();
    // Registers and connects the sync root again, unless a mode change is under way (then
    // `ignoredText` is logged).
    void ReconnectSyncRoot(LPCWSTR ignoredText);
    void DisonnectSyncRoot();
    DWORD SetCloudErrorTypeVersion();
    // Stores the pair's mode and setting; a change of mode is applied by the polling thread
    // (waited for up to 11 seconds with bWait, until *pDone is set), or at once without one.
    BOOL UpdateSpaceSavingSetting(int* pDone, BOOL bUseSpaceSaving, DWORD dwSetting, BOOL bWait) override;
    // The polling thread's step: applies a requested change of mode.
    void ApplySpaceSavingModeChange();
    void SpaceSavingModeChange();

    // ---- space-saving mode: hydration of placeholders (TelvaSessionCloudCopy.cpp)
    void CloudFileCopy(FetchDataRequest* request) override;
    FetchDataRequestList& GetFetchDataRequests() override { return m_FetchDataRequests; }
    // "%0.2f KB/s", or "%0.2f MB/s" from 1024 KB/s on.
    static CString FormatDownloadSpeed(LONGLONG bytes, DWORD elapsedMs);
    static DWORD CALLBACK CopyCloudFileProgressCallback(LARGE_INTEGER total, LARGE_INTEGER transferred,
                                                        LARGE_INTEGER streamSize,
                                                        LARGE_INTEGER streamTransferred, DWORD kind,
                                                        DWORD flag, HANDLE source, HANDLE dest, LPVOID data);

    // ---- space-saving mode: the user's pin requests (TelvaSessionCloudPin.cpp). Flags:
    // 0x100000000 keep on this device, 0x200000000 free up space, 0x400000000 make
    // available (the high word is stored and passed on as it is).
    void SyncFileWithFlag(const std::vector<CString>& paths, LONGLONG flags) override;
    // Defers a request to the conversion table, one trigger per row (keep wins over make
    // available, which wins over free up).
    void AddConvertFileInDB(const CString& strPath, BOOL bIsDir, LONGLONG flags);
    // The polling thread's pass over m_WaitSetPinFiles; always 0.
    int CheckWaitSetPinFile();
    // The online-only placeholder of a NAS file (TelvaSessionCloudUnpinned.cpp): FALSE when
    // the local file or its view record is there already, the NAS file's time is unknown, or
    // the placeholder (or its missing folder) could not be made.
    BOOL CreateUnpinnedFile(UnpinnedFileEntry entry);
    // The retry pass over m_NotInSyncFiles (TelvaSessionCloudRetry.cpp): a placeholder whose
    // size and time (within 2 seconds) agree with the NAS mirror's record is in sync again;
    // outside space-saving mode the list is emptied.
    void CheckNotInSyncFiles();

    // ---- space-saving mode: free-up passes (TelvaSessionFreeUp.cpp) and retries
    // (TelvaSessionCloudRetry.cpp)
    // Queues a folder or file for the free-up-space thread, which hands it to the scanning
    // thread as a conversion scan; with pin bits and bAddToConvertDB the request is also kept
    // in the conversion table. TRUE when queued.
    BOOL AddFreeUpSpaceAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView, BOOL bIsInitComplete,
                              BOOL bWaitforScanComplete, BOOL bDuringRestore, int nRefreshViewFlag,
                              SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                              SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                              SyncPathInfo* pDestCachePathInfo, BOOL bScanFolderFirst,
                              BOOL bSkipDuplicateCheck, CFileActionQueue* pQueue, BOOL bCaseSensitive,
                              BOOL bIgnoreCompare, BOOL bIgnoreSmartDeleteCheck, BOOL bIgnoreMultipartUpload,
                              LONGLONG n64BuildCacheFlag, BOOL bAddToConvertDB);
    // Turns a dequeued free-up-space action into a scan action and frees it.
    void HandleFreeUpSpaceAction(CFileAction* pAction);
    // The pair's part of a free-up pass the controller starts: the whole local folder is
    // queued unless a pass of it runs already. TRUE while the pair is in a pass.
    BOOL TriggerFreeUpSpace() override;
    BOOL IsDuringFreeUpSpace() const override { return m_bDuringFreeUpSpace; }
    static DWORD WINAPI FreeUpSpaceThread(LPVOID pParam);
    static DWORD WINAPI RetryErrorFilesThread(LPVOID pParam);
    // One pass of the free-up-space thread: the conversion table (when a scan asked for
    // it), then the two queues.
    void RunFreeUpSpacePass();
    // One pass of the retry thread: placeholders out of sync, then the failed-path lists
    // (downloads only while the local disk has room).
    void RunRetryPass();
    // The controller's create-unpinned-file worker runs this for the pair: the placeholders
    // the sync queued are made, the others fall back to a scan of their NAS path.
    void CreateUnpinnedFileThread() override;

    // ---- the local root in the shell, path case and emptiness (TelvaSessionLocalRoot.cpp)
    void UpdateQuickAccessReg(BOOL bForceIcon);
    void UpdateDisplaySyncPath(SyncPathInfo* pPathInfo);
    // 0 or an engine error; *pbEmpty is the answer only on 0.
    DWORD IsFolderEmpty(SyncPathInfo* pPathInfo, CString strPath, BOOL* pbCancel, BOOL* pbEmpty);
    DWORD IsFolderEmpty(SyncPathInfo* pPathInfo, BOOL* pbCancel, BOOL* pbEmpty);

    // ---- the pair's state for the tray and the pages
    void UpdateStatus(BOOL bUpdateTrayIcon) override;
    void SetScanningState(BOOL bScanning);
    void IncrementQueuedCount();
    void IncrementStartedCount();
    void IncrementCompletedCount();
    DWORD GetTrayIconType() const { return m_dwTrayIconType; }
    // The pair is idle: up to date, or with nothing left to do but items set aside after a
    // failure, which it shows as an error.
    bool IsIdleState() const {
        return m_dwTrayIconType == 3 || (m_dwTrayIconType == 2 && m_bIdleWithIgnoredItems);
    }
    // Copies taken under the session mutex: the status is stored from many threads.
    CString GetStatusText();
    CString GetStatusMessage();
    // The tray tip's figures: the transfers running now (the cloud-file copies count as
    // downloads), the failed-file lists and the queued actions; one copy under the mutex.
    SessionTrayCounts GetTrayCounts() const override;
    // What the connection's tray summary and folder-state checks read of the pair, in one
    // copy under the mutex. A running job is a transfer or sync job of the engine (scan
    // jobs show through the state code and the "Scanning..." text instead, so a scan never
    // reads as a change list being fetched); queued jobs are admitted jobs not yet running
    // and actions waiting in the sync queues. The pair keeps no polling-pending mark.
    SessionStateValues GetStateValues() const override;

    // ---- the queues of sync, scan and build-cache actions (TelvaSessionQueues.cpp)
    // 1 queued, 0 not. `unSyncType` 2 is a download, any other value an upload.
    int AddSyncAction(const CString& strPath, const CString& strOldPath, const CString& strCachePath,
                      const CString& strOldCachePath, BOOL bIsDir, BOOL bDuringRestore, DWORD dwAction,
                      UINT unSyncType, SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                      SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                      SyncPathInfo* pDestCachePathInfo, BOOL bCopyDir, BOOL bSkipProcessingCheck,
                      LONGLONG n64FileSize, const CString& strDeviceName, LONGLONG n64BackupFlags);
    int AddScanAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView, BOOL bIsInitComplete,
                      BOOL bWaitforScanComplete, BOOL bDuringRestore, int nRefreshViewFlag,
                      SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                      SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                      BOOL bScanFolderFirst, BOOL bNoDupCheck, BOOL bCaseSensitive, BOOL bIgnoreCompare,
                      BOOL bIgnoreSmartDeleteCheck, BOOL bIgnoreMultipartUpload, LONGLONG n64BuildCacheFlag);
    int AddBuildCacheAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView, BOOL bIsInitComplete,
                            BOOL bBuildFullCacheComplete, BOOL bWaitforScanComplete, BOOL bDuringRestore,
                            BOOL bFlushLocalChange, LONGLONG n64BuildCacheFlag, SyncPathInfo* pSrcPathInfo,
                            SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                            SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                            BOOL bSyncFolderFirst);
    // The scans of a change of the selective-sync list: folders synced again and newly
    // excluded ones (local paths).
    void AddScanAction(const std::vector<CString>& includedFolders,
                       const std::vector<CString>& excludedFolders, LONG* pStop);
    // A scan slot holding the next scan or build-cache action, or null.
    CFileAction* PreScanningAction();
    // Resets and sets the scanning thread's event, so that a waiting thread looks again.
    void WakeScanningThread();
    // A scan or build-cache action with its empty context (freed with DeleteScanAction).
    CFileAction* NewScanAction(CScanPathContext** context);
    // A scan action whose context holds these settings and the paths' records (FillScanContext),
    // or null when the records cannot be filled.
    CFileAction* NewFilledScanAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView,
                                     BOOL bIsInitComplete, BOOL bWaitforScanComplete, BOOL bDuringRestore,
                                     int nRefreshViewFlag, SyncPathInfo* pSrcPathInfo,
                                     SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                                     SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                                     BOOL bScanFolderFirst, BOOL bCaseSensitive, BOOL bIgnoreCompare,
                                     BOOL bIgnoreSmartDeleteCheck, BOOL bIgnoreMultipartUpload,
                                     LONGLONG n64BuildCacheFlag);
    // 1 done (or, for the first, new scan work arrived), 0 stopped.
    int WaitforSyncActionsComplete(LONG* pStop);
    int WaitforScanActionsComplete(LONG* pStop);
    int WaitforBuildFullCacheActionsComplete(LONG* pStop);
    // Cancels and drops every queued and running piece of work of the pair.
    // The number of dispatch threads that had to be terminated.
    UINT FlushAllScanActions();
    // Cancels the scan jobs and empties the scan, build-cache and conversion stores.
    void ClearScanQueues();
    // Scan work, build-cache work, sync work and the download and upload sides of it waiting.
    BOOL HasScanWork();
    BOOL HasBuildCacheWork();
    BOOL HasSyncWork();
    BOOL HasDownloadWork();
    BOOL HasUploadWork();

    // ---- starting the pair, its connect thread and stopping it (TelvaSessionStart.cpp,
    // TelvaSessionStop.cpp)
    void Start(const SyncPathInfo* pDestPathInfo, const CString& strSlaveID, CDirMonitor* pDirMonitor,
               BOOL bLanSync);
    // The connection starts its pairs with its own NAS record once it has signed in.
    void Start(IConnectionService* connection, const CString& slaveId, void* monitor, BOOL flag) override {
        Start(connection ? connection->GetNasPathInfo() : nullptr, slaveId,
              static_cast<CDirMonitor*>(monitor), flag);
    }
    DWORD StartConnectThread();
    DWORD StopConnectThread(BOOL bWait);
    static DWORD WINAPI ConnectThread(LPVOID pParam);
    void ConnectFinish();
    DWORD StartPollingThread();
    void SetValidSession(BOOL bValid);
    void NotifyPathChanged(const CString& strPath, BOOL bForce);
    int GetNRXPrivilege(LONG* pCancel, BOOL bForce);
    // The pair's registry values that Start and the connect thread change.
    LONG UpdatePrivilege(int nPrivilege);
    LONG UpdatePrivilegeReg(int nPrivilege);
    LONG UpdateVolumePath(const CString& strVolumePath);
    BOOL DeleteProcessedMaxLogIdxReg();

    // ---- the NAS share folder's state and the pair's other registry values
    // (TelvaSessionPairState.cpp)
    void CheckShareFolderState(BOOL bWake) override;
    // 0 unchanged, -1 changed.
    int UpdateIsLocked(int nLock) override;
    // Always -1.
    int UpdateReadDeletable(int nReadDeletable) override;
    void UpdateMaxFileListCount(UINT unCount);
    void UpdateProcessedEnable() override;
    LONG UpdateShowEmptyFolderUI(DWORD dwValue);

    // ---- the empty-folder safeguard

    // Measures the local folder (source), the NAS folder (destination) and the view tree:
    // *pdwEmptyState 0 nothing to ask, 1 the NAS folder lost its files, 2 the local folder
    // did (only while the view tree is not empty). 0, or the error of a measurement; 87
    // without a source or destination.
    // Another folder standing at the local folder's path counts as a local folder that lost
    // its files (*pbAnotherFolder, when given, tells it).
    DWORD AllSrcFilesDeleted(SyncPathInfo* pSrcPathInfo, SyncPathInfo* pDestPathInfo,
                             SyncPathInfo* pViewPathInfo, DWORD* pdwEmptyState, LONG* pStop,
                             BOOL* pbAnotherFolder = nullptr);
    // The folder at the local folder's path against the one the pair synchronised, known by
    // its volume, file index and creation time, which the pair's key keeps with the path they
    // were read at. NoneKept: none kept for this path; Unread: the folder or the key cannot be
    // read now. A folder of the kept volume and index is another only when it was made later
    // than the kept one: a creation time given earlier is the pair's own folder whose times a
    // program set back. A kept value without a creation time is matched by volume and index and
    // the folder's creation time against the moment the kept one last stood there; when Same it
    // is kept anew with the creation time.
    enum class LocalFolderMatch { Same, Another, NoneKept, Unread };
    LocalFolderMatch MatchLocalFolder();
    // The folder now at the local folder's path becomes the one the pair synchronised: a loss
    // of the monitor's reports in it is looked for from the NAS's side again, and the monitor
    // trusts it when its watch comes back on it.
    void KeepLocalFolderIdentity();
    // The moment the kept folder last stood at the local folder's path is taken from the pair's
    // last refresh, as its key holds it now, else as `opened` (the record the pair is opened
    // from) tells it.
    void TakeKeptFolderStoodBy(const FILETIME& opened);
    // Drops the record of the last synchronised state of the view tree `pViewPathInfo`:
    // TRUE once no item it held before the drop is left on disk (also without a view tree),
    // FALSE while some stays or the tree cannot be read. Items written after the drop stay.
    BOOL DropLastStateRecord(SyncPathInfo* pViewPathInfo, LONG* pStop);
    // 1 when the pair may go on synchronising; 0 when it must not now: paused by the user's
    // answer, the check failed, the question could not be asked or answered, or the pair
    // is stopping. *pUnasked (when given) is TRUE when the question was to be asked but no
    // prompt could take it.
    BOOL CheckEmptyFolder(LONG* pStop, BOOL* pUnasked = nullptr);
    // Opens the tree of a record without a connection, or checks the one it has: TRUE
    // while it is usable.
    BOOL OpenOrValidateConnection(SyncPathInfo& record);
    // The pair may write to its NAS folder: read and write, neither read-and-delete only
    // nor locked.
    BOOL CanWriteToNas() const;
    // Pauses (0) or resumes (1) what the pair's sync status gates, and keeps the choice
    // ("SyncStatus").
    void SetSyncStatus(int status) override;
    static unsigned __stdcall PauseFlushThread(void* pSession);
    // Waits while a pause holds the connect thread; FALSE when the thread is to stop.
    BOOL WaitAtConnectGate();
    // Returns once no pause's flush thread runs.
    void WaitForPauseFlush();
    // A rename a pause cut short before it was carried (refused at its dispatch, its wait for
    // a move ended, or its folder's job cancelled before the records followed the NAS's move):
    // a scan finds no rename, only a new item and a recorded one gone, so it is kept until the
    // pair runs again and then queued again as the rename it was (session mutex). Only a
    // rename of the PC's item toward the NAS; `lookFirst` has it look on the NAS first whether
    // the move was made there (m_RenamesAskedAgain).
    void NoteRenameCutShort(const CString& path, const CString& oldPath, BOOL isDir, bool lookFirst);
    // Queues the renames cut short again, a rename into what another renames first; at resume
    // and at a full pass, before the scans that follow (which would take each for a new item).
    void AskCutShortRenamesAgain();
    // The rename's executor took it: no longer cut short. True when the user undid it or
    // moved the item on while the pair was paused: then it is not carried.
    bool TakeCutShortRename(const CString& path, const CString& oldPath);
    // Whether a rename asked again lands at or above the NAS path (session mutex held): the
    // NAS's log of the move it carries waits for it, as for a move under way.
    bool IsCutShortRenameLanding(const CString& nasPath);
    // A flush dropped the queued ones: they are asked again the next time.
    void KeepCutShortRenamesForLater();
    // A team folder the user joined (1) or left (2): its mirror, view marks and the matching
    // download-direction work. `strPath` is its local path.
    void UpdateShareSyncingView(CString strPath, DWORD dwReserved, int nShareEvent, LONG* pbCancel);
    void UpdateShareSyncingView(const CString& path, int reserved, int shareEvent) override;
    // A NAS path restored from the recycle bin: its highest folder missing locally is
    // fetched again.
    void RecoverTrashPath(LONG* pbCancel, BOOL bIsDir, const CString& strNasPath) override;
    // The NAS item's information, up to three tries while the answer is neither 0 nor
    // "not found"; the last answer.
    int ReadNasItem(const CString& nasPath, BOOL isDir, LONG* pCancel, NorbFileInfo* info, LPCWSTR retryLog);
    CString NasToMirror(const CString& nasPath);
    // Applies what was read of a NAS item (present or gone) to its mirror path.
    void ApplyNasItemToMirror(const CString& nasPath, const CString& mirror, int read,
                              const NorbFileInfo* info, BOOL isDir, LONG* pCancel, LPCWSTR failLog);
    // Queues the download of a NAS item and, for a folder with a mirror, its cache rebuild.
    void QueueFolderFetch(const CString& nasPath, const CString& mirror, BOOL isDir);

    // ---- synchronizing a path the user had set aside (TelvaSessionSyncIgnore.cpp)
    // FALSE when the local path is not in this pair's folder, TRUE once taken (also when the
    // pair must stop first). `strOldPath` is a former local path of the item, or empty;
    // `bNasSide` that the failure was on the NAS side.
    BOOL SyncIgnorePath(const CString& strPath, const CString& strOldPath, BOOL bIsDir,
                        BOOL bNasSide) override;
    // The request without a former path (folder flag, NAS side).
    BOOL SyncIgnorePath(const CString& path, int isDir, int nasSide) override;

    // ---- the error and smart-delete centres, and the error-file rows

    // The message of an error code for the sync-error centre; empty for a code it does not
    // show.
    CString GetSyncErrorDescription(DWORD dwErrorCode);
    // Appends the entries under strPath, a folder of the view's error-ignore tree.
    void GetSyncErrorFileInfo_Internal(const CString& strPath, std::vector<SyncErrorFileInfo>* pOut) override;
    // Takes up the error rows again: a timed-out upload whose NAS file turns out complete
    // brings the cache and view entries up to date; rows that are done are deleted.
    void ProcessErrorFileInDB(LONG* pStop);
    // Opens the pair's error-file database, kept across restarts.
    void OpenErrorFileDB();
    // TRUE when the row is done, FALSE when it stays for a later pass (the NAS could not be
    // reached).
    BOOL FixMetadata(const CString& strPathName, LONG* pStop, LONGLONG n64Size, FILETIME ftTime);
    // The queued sync actions: of each table (cached counts), and of the tables and queues.
    UINT GetUploadActionCount(int unused);
    UINT GetDownloadActionCount(int unused);
    UINT GetDownloadFolderActionCount(int unused);
    UINT GetTotalActionCount();
    // The pair's sync-now of the tray menu: a full polling at the polling thread's next cycle.
    void OnTraymenuSyncNow();
    // The stop and resume notices of the share folder.
    void PostShareFolderNotice(BOOL bResume);

    // ---- remote changes: the polling thread (TelvaSessionPolling.cpp)
    static DWORD WINAPI PollingThread(LPVOID pParam);
    void RunPollingThread();
    PollStep RunPollingCycle();
    // The cycle's choice between nothing, an incremental pass and a full polling.
    PollStep DecidePolling(PollingCycle& cycle);
    // The highest sync-log index of the pair's folder: 0 or an error code (87 without a
    // record); the record is preset to -1 (and its last value to 0).
    DWORD GetTelvaMaxLog(NRXMaxLogInfo* pResult, LONG* pCancel);
    // 0, the registry's error, or -1 when nothing was done (no cache, or the index would
    // move back without force).
    LONG UpdateProcessedLogIndex(LONGLONG n64Index, BOOL bForce);
    // The two halves of a forward move: the index in memory (TRUE when it moved), and its
    // registry value.
    BOOL NoteProcessedLogIndex(LONGLONG n64Index);
    LONG WriteProcessedLogIndex(LONGLONG n64Index);
    UINT GetWaitSyncLogNumber();
    void RefreshShareFolderState();
    // The pair's NAS record made from the connection's: its path and its root are both the
    // pair's folder, so every translation between the trees maps root to root. False when a
    // path does not fit the record.
    bool MakePairNasRecord(const SyncPathInfo& connection, SyncPathInfo& record, CString& folder) const;
    UINT GetBuildCacheActionCount();
    void SetPendingFlag(int nIgnored);
    // A wait of the polling thread between cycles (P to 1.5 P ms, P at least 5000).
    DWORD PollingPeriod();
    PollStep CheckPollingConnection(PollingCycle& cycle);
    PollStep HandleZeroMaxLog(PollingCycle& cycle, LONGLONG answer, BOOL* goOn);
    void ResyncPair(PollingCycle& cycle);
    PollStep RunFullPolling(PollingCycle& cycle);
    // A full polling's look at the NAS's special-character names: taken up again, or given up
    // with the local copies that stood for them.
    void SettleSpecialCharSupport();
    void RunIncrementalPass(PollingCycle& cycle);
    void ApplySpaceSavingOnly();
    void FinishPollingCycle(PollingCycle& cycle);
    PollStep EndPollingCycle(PollingCycle& cycle);
    BOOL IsPollingReady();
    // The waiting sync-log rows are handled while nothing holds them back.
    BOOL MayDrainWaitingRows();

    // ---- remote changes: the sync-log paging and intake (TelvaSessionSyncLog.cpp) and
    // the reconciliation of one entry (TelvaSessionReconcile.cpp)
    int ProcessLogEvent(ULONGLONG unLower, BOOL bDuringInit, BOOL bFetch, LONG* pStop, ULONGLONG* pMaxLog,
                        LONGLONG* pProcessed, const CString& strTeamFolderPath, const CString& strLinkPath,
                        const CString& strTeamFolderSlaveID);
    void ClearLogPageBuffer();
    // Notes the old NAS paths of the moves and renames, and the NAS paths of the additions,
    // among the entries `first` to `count` of the log page fetched (those not taken yet); with
    // none the notes go.
    void NoteLogPageEntries(UINT first, UINT count);
    // Whether an addition of the page not taken yet names this NAS path in another letter case
    // alone: the NAS logs a rename in case as a removal and then the new spelling's addition.
    bool IsNasRespeltLaterInPage(const CString& nasPath);
    // The note of the entry being taken goes early, once its intake carries it otherwise than
    // as a move (the note of a later entry from the same place stays).
    void ForgetLogPageMove(const CString& oldNasPath);
    BOOL MatchPairPath(const CString& strPath, int* pPrefixLength);
    // The form the NAS's log names the pair's folder in, from the connection's syncing-folder
    // entry (TRUE when there is one); before the log is read, the entry is looked for again
    // while it is still unknown, with the list read again: false while the NAS has not
    // answered that read (the log waits).
    bool LearnNasLogPrefix();
    bool EnsureNasLogPrefix(LONG* pStop);
    // The steps of one entry: the processed index moves on, the entry leaves the wait
    // list (its row id, -1 for none; `place` tells the log line where), the intake's rules,
    // and the check against the NAS with the cache update and the queueing.
    void AdvanceProcessedIndex(SessionLogCall& call, ULONGLONG index);
    void WriteProcessedIndex(SessionLogCall& call);
    // The oldest entry whose work here is queued and not yet ended: the index stored stays
    // below it (the work is gone with a kill, and only a read of the entry again asks it once
    // more). The mark goes once the pair's sync work has all ended, and the index is stored
    // as read.
    void NoteLogEntryWork(const SessionLogCall& call, ULONGLONG logId);
    void EndLogEntryWorkOnceQuiet();
    void DropLogEntry(SessionLogCall& call, LONGLONG rowId, int place);
    LogEntryOutcome IntakeLogEntry(SessionLogCall& call, SyncLogInfo& entry, LONGLONG rowId, BOOL fetched);
    LogEntryOutcome ReconcileLogEntry(SessionLogCall& call, SyncLogInfo& entry, LONGLONG rowId, BOOL bIsDir,
                                      BOOL bRebuild);
    // The full NAS path of a log path inside the pair (its pair prefix `prefixLength` long);
    // empty when the result would not lie in the pair's NAS folder.
    CString FullNasPathOf(const CString& logPath, int prefixLength);
    // The path in the tree of `target` of a full NAS path: empty when it would leave it.
    CString NasPathInTree(const CString& nasPath, const SyncPathInfo& target);
    int UpdateSelectiveSyncFolders(const std::vector<CString>& folders);
    // The time of the last full cache build, and the version of the error types the pair's
    // records use. Recording the time also removes the temporary cache tree, unless a
    // watchdog pass works in it.
    void SaveRefreshCacheTime();

    // ---- the cache watchdog's side in the pair (TelvaSessionWatchDog.cpp)
    // A background pass is due: a temporary cache tree is left over, or more whole hours
    // than the refresh period went by since the last refresh.
    BOOL LaunchWatchDog();
    // Starts the pair's watchdog pass unless one runs; a background pass also waits while
    // another pair's background pass runs.
    void WatchDog(BOOL background);
    // The main window's part at a pass's end (1 done, 2 aborted or cancelled): the refresh
    // is recorded for a finished pass, the thread joined and deleted, and a pass that sync
    // now asked for during it starts.
    void OnWatchDogEnded(WPARAM outcome) override;
    // The pair's stop: the running pass ends (its jobs are aborted) before the pair goes.
    void StopWatchDog();

    // ---- team folders of the home pair: their sync logs (TelvaSessionTeamFolders.cpp)
    // The cached highest index of a team folder (path without its final slash): 0 when the
    // connection's cache answered, else -1.
    int GetTeamFolderMaxLogIndex(LONGLONG* pMaxLog, const CString& strPath, const CString& strSlaveID,
                                 const CString& strLinkPath, LONG* pCancel);
    // 1 when some team folder's NAS reports a max log of 0.
    int IsTeamFolderDBFailed(LONG* pCancel);
    // The team folders' log pass of a polling cycle: the last sync-log result (0 when
    // nothing was read).
    int UpdateTeamfolderLog(LONG* pCancel, BOOL bDuringInit, BOOL bReset);
    // A new team folder starts at the NAS's current max log (its link name).
    void RefreshTeamFolderMaxLog(const CString& strName, LONG* pCancel) override;
    // 0, the registry's error, or -1 when nothing was stored.
    LONG SetTeamFolderProcessedLogInxReg(const CString& strPath, const CString& strSlaveID, LONGLONG n64Index,
                                         BOOL bForce);
    LONG SetTeamFolderProcessedLogInxReg(const CString& strKey, LONGLONG n64Index, BOOL bForce);
    void LoadTeamFolderProcessedLogInxReg();
    // The team-folder key splits into slave id and path and fits the pair's cluster state.
    BOOL SplitTeamFolderKey(const CString& strKey, CString& strSlaveID, CString& strPath) const;
    // The registry subkey of a team folder (path with or without "vtf://" and final slash).
    CString TeamFolderRegKey(const CString& strSlaveID, const CString& strPath) const;

    // ---- share items and waited shares (TelvaSessionShareItems.cpp)
    int UpdateShareItem(LONG* pCancel, int bForce) override;
    DWORD StartCheckShareItemExistedThread();
    static DWORD WINAPI CheckShareItemExistedThread(LPVOID pParam);
    void UpdateWaitedShareItemsNum(int nWaitedCount, const std::vector<TeamFolderRecord>& items,
                                   const std::vector<CString>& linkPaths, const std::vector<CString>& keys,
                                   const std::vector<CString>& engineList1,
                                   const std::vector<CString>& engineList2, int nShareStatus,
                                   int nSharedStatus, LONG* pCancel, BOOL bForce) override;
    void UpdateWaitedShareItems(int nWaitedCount, const std::vector<ShareEventFolder>& events) override;
    void UpdateShareItemFromConfig(const CString& strUnused, const CString& strInviter,
                                   const CString& strNasID, const CString& strShareID);
    void UpdateShareItemFromConfig(const CString& user, const CString& modifier,
                                   const CString& value) override;
    BOOL HasShareItemKey(const CStringA& strShareKey);
    void GetShareItemKeys(std::vector<CStringA>& list);
    int LookupShareItem(const CString& strPath, const CString& strShareID, int nUnused) override;
    CString GetUniqueLocalSharePath(const CString& strBaseName, int nFirstNumber, const CString& strPath,
                                    const CString& strShareID, LONG* pCancel) override;
    // The share information of a folder of a team folder shared with the user, in the
    // share manager's record.
    int GetShareUserPath(const CString& strPath, ShareFolderRecord* pInfo) override;
    LONG GetWaitedShareItemsNum() const override { return static_cast<LONG>(m_unWaitedShareItemsNum.load()); }
    // The share key of a share id for LAN peer sync.
    CStringA MakeShareKey(const CString& strShareID) const;
    // A path of the pair's own sync log inside "/.team_folder/" named in the pair's tree by
    // the share item (listed or removed) that holds it: 1 rewritten, 0 no item holds it, -1
    // an item holds it but lies at the local root (left as it is).
    int TranslateShareItemLogPath(CString& strPath);
    // A removed folder directly in the pair that this user shares: the NAS is asked to repair
    // its link; TRUE when it did.
    BOOL RepairOwnTeamFolderLink(const CString& strLocalPath, LONG* pCancel);

    // ---- share markers of synchronised folders (TelvaSessionShareStatus.cpp)
    void UpdateShareID(const CString& strPath, const CString& strShareID, BOOL bAdd, LONG* pCancel);
    void CheckOrvelShareStatus(CTelvaSession* pSession, LPCWSTR lpszFolderPath, LPCWSTR lpszViewPath,
                               LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath,
                               SyncPathInfo* pFolderInfo, SyncPathInfo* pViewInfo, SyncPathInfo* pDestInfo,
                               SyncPathInfo* pSrcCacheInfo, SyncPathInfo* pDestCacheInfo, UINT nCode,
                               LONGLONG n64Flags, LONG* pCancel);
    // The same check for a NAS that keeps no max logs: it answers share information per
    // folder (TelvaUtils::GetShareFolderInfo).
    void CheckShareStatus(CTelvaSession* pSession, LPCWSTR lpszFolderPath, LPCWSTR lpszViewPath,
                          LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath,
                          SyncPathInfo* pFolderInfo, SyncPathInfo* pViewInfo, SyncPathInfo* pDestInfo,
                          SyncPathInfo* pSrcCacheInfo, SyncPathInfo* pDestCacheInfo, UINT nCode,
                          LONGLONG n64Flags, LONG* pCancel);
    void FixTeamFolderLink(const CString& strPath, LONG* pCancel);
    BOOL IsSharedTeamFolder(const CString& strPath, BOOL bAddSeparator) override;
    // The paths and trees a share check is given, by role: the local folder, its NAS folder
    // (a cache path taken back to the NAS tree), the cache mirror and the view entry.
    struct ShareCheckPaths {
        CString localPath, nasPath, cachePath, viewPath;
        SyncPathInfo* localBlock = nullptr;
        SyncPathInfo* nasBlock = nullptr;
        SyncPathInfo* cacheBlock = nullptr;
        bool cachePair = false;
    };
    // FALSE when the paths name no folder below the pair's local folder on both sides.
    BOOL ResolveShareCheckPaths(LPCWSTR lpszFolderPath, LPCWSTR lpszViewPath, LPCWSTR lpszDestPath,
                                LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath,
                                SyncPathInfo* pFolderInfo, SyncPathInfo* pDestInfo,
                                SyncPathInfo* pSrcCacheInfo, SyncPathInfo* pDestCacheInfo,
                                ShareCheckPaths& out);
    // A team folder the NAS still has: its three markers brought to the share id. TRUE when
    // the folder is to be given up instead (gone on the PC while its view entry is there).
    BOOL AlignShareMarkers(const ShareCheckPaths& p, SyncPathInfo* pViewInfo, const CString& strShareID,
                           DWORD dwFlags, BOOL bLocalMarker, BOOL bViewMarker, const CString& strLocalID,
                           const CString& strViewID, const CString& strCacheID, LONG* pCancel,
                           LPCWSTR lpszGiveUpLog);
    // The share check of a folder a job enters (home pair, sharing on), and for the pair's
    // own folder under a full removal also of each share item below it.
    void CheckEnteredFolderShareStatus(CBackJob* pJob, UINT nCode, const CString& strFolder,
                                       const CString& strView, const CString& strDest,
                                       const CString& strSrcCache, const CString& strDestCache,
                                       SyncPathInfo* pFolderInfo, SyncPathInfo* pDestInfo, LONG* pCancel);
    // An upload of a removal whose first-level folder is gone: that folder's share state is
    // settled.
    void CheckRemovedTopFolderShareStatus(const CString& strFileName, const CString& strNasPath,
                                          const CString& strViewPath, const CString& strCachePath);
    // The program's folder icon again on the pair's own folder once its markers are gone.
    void ResetRootFolderIcon(const CString& strFolder, LPCWSTR lpszMethod);
    // The tray balloon that the user left the team folder of that local path.
    void ShowLeftTeamFolderNotice(const CString& strLocalPath);

    // ---- the scanning thread and the engine jobs (TelvaSessionScan.cpp, TelvaSessionJobs.cpp)
    // The scanning thread's start (StartScanningThread::Create): 0, 6 when it runs, else the
    // system error.
    DWORD StartScanningThread();
    static DWORD WINAPI ScanningThread(LPVOID pParam);
    // 1 when the job was started or not attempted, 0 when the job manager refused it.
    int StartSync(SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                  SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                  const CString& strSynchronizingPath, const CString& strErrorPath,
                  const CString& strErrorIgnorePath, const CString& strArchivePath,
                  const CString& strResumePath, DWORD dwFlagsLo, DWORD dwFlagsHi, BOOL bCaseSensitive);
    // The progress procedure of the pair's engine jobs, and the end of a job.
    static int
    BackupProgressCallback(int32_t nEngineTag, void* pContext, UINT nCode, DWORD dwStatus, int32_t nKind,
                           int32_t nReserved1, int32_t nReserved2, LPCWSTR lpszSrcPath, LPWSTR lpszViewPath,
                           LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath,
                           LPWSTR lpszLanUrl, NorbProgressInfo* pProgress, int32_t* pnSkipChildren,
                           int32_t nDirEnterArg, NorbResumeInfo* pResumeInfo, NorbResumeInfo* pDeltaInfo,
                           int32_t nDirection, LONG* pbCancel, int32_t nEntryArg, int32_t nActionArg,
                           int32_t nRemovedCount, int32_t bTimedOut, int32_t* pbRelated, DWORD* pdwFileDelay,
                           NorbThumbnailInfo* pThumbnails, NorbMultiPartList* pMultiPart,
                           HANDLE* phLanConnection, int32_t* pnSpaceSavingMode, int32_t* pnSpaceSavingMode2,
                           int32_t nMaxFileListCount, LPWSTR lpszNameOut);
    void JobComplete(CBackJob* pJob);
    // Drops the move a sync rename job's start noted as under way (StartSync), once.
    void EndStartedMoveOf(CBackJob* pJob);
    // ---- the reports of a job's entries (TelvaSessionProgress.cpp, TelvaSessionComplete.cpp)
    // Code 0: asks for a tray refresh when a visible job starts; always 0.
    static int SetJobStartFlag(CBackJob* pJob);
    // The size and time of a file of either side; false when it cannot be read.
    static bool ReadSizeAndTime(const SyncPathInfo& tree, const CString& path, LONGLONG& size, FILETIME& time);
    // A finished rename's old name no longer stands for anything: its synchronizing and error
    // marks (set for both names when the rename was queued) go with it.
    void DropRenamedViewMarks(CBackJob* pJob, BOOL isDir);
    // The end of one file: 0 go on, 7 stop the job (the NAS folder is gone), 8 the engine is
    // to try the file again. `nVerdict` is the engine's comparison (NORB_SYNC_*, 9 a removal
    // left to a sync action), `nChangeKind` the entry's direction (3 a removal, 4 counts as 2).
    int FileCompleteAction(CBackJob* pJob, DWORD dwStatus, int nVerdict, int nChangeKind, UINT nCode,
                           int* pnDirCount, LONG* pbAbort, const NorbProgressInfo* pProgress, BOOL bMove,
                           int* pnCounted);
    // A file carried: the rows of its two paths in the error-file table go.
    void DropErrorFileRows(const CString& source, const CString& dest);
    // The change-history record of a file report of a job (its current code and paths).
    void RecordFileResult(CBackJob* pJob, DWORD dwStatus, int nVerdict, int nChangeKind, BOOL bMove,
                          LONG* pbAbort);
    // A failed file in the error-file table (replacing an earlier row of the path).
    void AddErrorFileInDB(const CString& strPath, DWORD dwError, LONGLONG llSize, ULONGLONG ullLastWrite,
                          int nUpdateFrom);
    static void FreeMultiPartList(NorbMultiPartList* pList);
    // The batches of small files (TelvaSessionMultiPart.cpp): the offer that fills the
    // engine's list from the queued actions of the file's folder (codes 131, 135, 136), and
    // the batch's end, where each file of the list is settled by its own outcome.
    int OnBatchOffer(CBackJob* pJob, UINT nCode, LPCWSTR lpszSrcPath, LPCWSTR lpszDestPath,
                     const int32_t* pnSpaceSavingMode, const NorbResumeInfo* pResumeInfo,
                     const NorbResumeInfo* pDeltaInfo, NorbMultiPartList* pMultiPart, LONG* pbCancel);
    int MultiPartFileCompleteAction(CBackJob* pJob, DWORD dwStatus, NorbMultiPartList* pList, LONG* pbCancel,
                                    UINT nCode);
    // The path under which a batch's file is in the processing-file list.
    CString BatchEntryPath(CBackJob* pJob, UINT nCode, LPCWSTR lpszSrcPath, LPCWSTR lpszDestPath,
                           LPCWSTR name);
    void KeepBatchRetryCounter(const CString& itemView, LONGLONG llSize, ULONGLONG ullLastWrite);
    void CheckRootFolderPrivilege(LONG* pStop);
    UINT GetConflictFileCount(int nReserved);
    int ApplySelectiveSyncChange(LONG* pStop, const std::vector<CString>& newExcludedFolders,
                                 const std::vector<CString>& changedFolders, BOOL bForce) override;
    // The paths a job is changing now: added at its reports and released after them.
    void AddPostProcessPath(CBackJob* pJob, int nCode, const CString& strPath, BOOL bFlag);
    void ReleasePostProcessPath(CBackJob* pJob, int nCode);
    // A folder a job moves in the local folder: both halves of the change monitor's report of
    // the move are the job's own, from before the move until its completion (`made`: the move
    // was made, and its report is on its way).
    void AddFolderMovePaths(CBackJob* pJob, const CString& dest, const CString& old);
    void ReleaseFolderMovePaths(CBackJob* pJob, bool made);
    // A folder a job removes from the local folder: the change monitor's reports of the removal
    // of it and of what it held are the job's own from before the removal on; once it was
    // made (`made`) until the monitor tells of that path made again (OwnFolderRemoval); after
    // a removal that failed, only for what it took.
    void AddFolderRemovalPath(CBackJob* pJob, const CString& local);
    void ReleaseFolderRemovalPath(CBackJob* pJob, bool made);
    void AddTransferPath(CBackJob* pJob, int nCode, const CString& strPath, BOOL bFlag);
    void ReleaseTransferPath(CBackJob* pJob, int nCode);
    // The caller holds the session mutex.
    static BOOL FindRunningJob(std::vector<CBackJob*>* pList, CBackJob* pJob, BOOL bRemove);

    // ---- the upload and download action threads (TelvaSessionActions.cpp)
    static DWORD WINAPI HandleSyncUploadFileActionThread(LPVOID pSession);
    static DWORD WINAPI HandleSyncDownloadFileActionThread(LPVOID pSession);
    // One pass of a thread: returns when no work of its direction is left or it must stop.
    void ProcessSyncUploadFileAction();
    void ProcessDownloadFileAction();
    // Hands one upload (already in its slot and out of its store) to a dispatch thread.
    void ProcessUploadFileAction(CFileAction* pSlot);
    // The last component of the path is a temporary file of an Office application.
    BOOL IsOfficeTempFileName(const CString& strPath, WCHAR chSeparator);
    // The first-level folder of the tree in which the path lies (no trailing separator),
    // empty when the path lies below no such folder of that tree.
    CString GetTopFolderPath(const SyncPathInfo* pPathInfo, const CString& strPath);

    // ---- admission, dispatch and the stop test (TelvaSessionDispatch.cpp)
    // 1 admitted, 0 refused; also the change monitor's pre-start callback.
    static int MonitorPreStartAction(CTelvaSession* pSession, BOOL bForce, int nType,
                                     BOOL bProcessFolderFirst, BOOL bSmall);
    // An admitted action (an upload, type 1, or a download, type 2) that waits on its
    // dispatch thread for another action or job gives its place in the controller's budget
    // back meanwhile, so that other transfers of every pair go on; the pair still counts it
    // (it is not idle). TakePlaceBack asks for the place again as any admission does, until
    // it is given or the pair stops (the place is then taken back unasked, and the action
    // goes on to meet the stop).
    void LendPlace(int nType, BOOL bProcessFolderFirst);
    void TakePlaceBack(int nType, BOOL bProcessFolderFirst);
    std::atomic<UINT>& LentPlaces(int nType, BOOL bProcessFolderFirst);
    // An admitted action's emptied slot, or null (admission always forced).
    static CFileAction* AcquireDispatchSlot(CTelvaSession* pSession, int nUnused, int nType,
                                            BOOL bProcessFolderFirst, BOOL bSmall);
    // The procedure of one dispatch thread; its parameter is the slot.
    static DWORD WINAPI DispatchActionThread(LPVOID pAction);
    // Runs one action and closes its admission; with no action only closes an admission of
    // that type.
    void MonitorDispatchAction(CFileAction* pAction, int nSyncType, BOOL bProcessFolderFirst);
    // 1 when a share operation must not run now, 0 when it may.
    BOOL CheckShareReady() override;
    void CollectSlaveIDs(std::vector<CString>* pList);
    void SetSessionErrorCode(DWORD dwCode);
    // The space-saving mode the engine is told: 0 off, 3 with a non-zero setting, else 2.
    int GetSpaceSavingMode() const;

    // ---- the executors of added, modified, removed and renamed paths
    // (TelvaSessionExecuteAdd.cpp, TelvaSessionExecuteDelete.cpp): 1 done, 0 failed.
    int MonitorAddPath(LPCWSTR lpszPath, LPCWSTR lpszCachePath, CFileAction* pAction,
                       CActionContext* lpContext, CStringArray* pAryView, CStringArray* pAryDestination,
                       CStringArray* pAryDestCache, BOOL bCopyDir);
    int MonitorModifyPath(LPCWSTR lpszPath, LPCWSTR lpszCachePath, CFileAction* pAction,
                          CActionContext* lpContext, CStringArray* pAryView, CStringArray* pAryDestination,
                          CStringArray* pAryDestCache);
    int MonitorDelPath(LPCWSTR lpszPath, LPCWSTR lpszCachePath, CFileAction* pAction,
                       CActionContext* lpContext, CStringArray* pAryView, CStringArray* pAryDestination,
                       CStringArray* pAryDestCache);
    // The decision between rename, delete and add by the destinations of both names.
    int MonitorRenamePath(LPCWSTR lpszOldPath, LPCWSTR lpszOldCachePath, LPCWSTR lpszPath,
                          LPCWSTR lpszCachePath, CFileAction* pAction, CActionContext* lpContext,
                          CStringArray* pAryOldView, CStringArray* pAryView, CStringArray* pAryOldDest,
                          CStringArray* pAryDestination, CStringArray* pAryOldDestCache,
                          CStringArray* pAryDestCache, BOOL bCopyDir);
    // The rename jobs of the pairs of destinations.
    int MonitorRenamePath(LPCWSTR lpszOldPath, LPCWSTR lpszOldCachePath, LPCWSTR lpszPath,
                          LPCWSTR lpszCachePath, CFileAction* pAction, CActionContext* lpContext,
                          CStringArray* pAryOldView, CStringArray* pAryView, CStringArray* pAryOldDest,
                          CStringArray* pAryDestination, CStringArray* pAryOldDestCache,
                          CStringArray* pAryDestCache);
    // The change-history record of a folder report of a job (its current code and paths):
    // a folder made (operation 5) or removed (11), with the category of the status
    // (TelvaSessionDirResult.cpp).
    void RecordDirResult(CBackJob* pJob, DWORD dwStatus, int nVerdict, int nChangeKind, BOOL bMove,
                         LONG* pbAbort);
    // The overlay of a path of the local folder, the NAS folder, the destination cache or the
    // view tree, in its local-folder form; a path not strictly below `lpszUnder` (when
    // given) is refreshed with flag 0.
    void RefreshLocalOverlay(const CString& strPath, int nFlag, LPCWSTR lpszUnder);

    // ---- the engine's questions while a job walks the pair's trees (TelvaSessionEnter.cpp):
    // the answer to a file or folder the job is about to enter (NORB_PROGRESS_*), and the
    // pause of the pair's engine jobs at the NAS's stop level. A buffer the caller cannot
    // let the handler write is passed as null.
    static int BackupJobFileStartAction(CBackJob* pJob, CTelvaSession* pSession, LPCWSTR lpszSrcPath,
                                        LPCWSTR lpszViewPath, LPCWSTR lpszDestPath, LPCWSTR lpszDestCachePath,
                                        int32_t* pnSpaceSavingMode, LONG* pbCancel);
    static int BackupJobDirEnterAction(CBackJob* pJob, CTelvaSession* pSession, LPWSTR lpszSrcPath,
                                       LPWSTR lpszViewPath, LPWSTR lpszDestPath, LPWSTR lpszSrcCachePath,
                                       LPWSTR lpszDestCachePath, int nActionArg, int nDirEnterArg,
                                       int32_t* pnSpaceSavingMode, LONG* pbCancel);
    void UpdateSyncLevel() override;
    // The pair's deselected folders hold the path (a local or NAS path at or below one).
    BOOL IsSelectiveFilter(const CString& strPath, BOOL bIsDir, const SyncPathInfo* pTree);
    // A file waiting for its retry that the filters now leave out (by its path in its tree).
    bool IsRetryFileFilteredOut(const CString& treePath, bool nas);
    // The folder is to be left alone because the pair may not write where the change goes:
    // `nKind` 2 a removal, 3 to 5 a copy or rename; `nDirection` 1 toward the NAS.
    BOOL IsReadOnlyFolderSkipped(const CString& strViewPath, int nKind, int nDirection, BOOL bIsDir);
    // 1 with space saving (and the cloud-files library bound), else the connection's mode
    // (2 smart delete).
    int GetDeleteMode();
    // The share folder whose items the scans skip; read and written under the session mutex.
    CString GetShareFolderSkipped();
    void SetShareFolderSkipped(const CString& strPath);

    // ---- the scan verdicts of compared entries (TelvaSessionScanComplete.cpp,
    // TelvaSessionScanErrors.cpp): the work, marks and records each report asks for; always 0.
    // `bEntriesWalked`: a job compares the folder's entries one by one (this one or a cache
    // build of the folder's own), so that a folder the destination lacks is only made.
    static int ScanCompleteAction(CBackJob* pJob, CTelvaSession* pSession, DWORD dwStatus, DWORD dwSyncStatus,
                                  BOOL bIsDir, const NorbProgressInfo* pProgress, int nUnused,
                                  SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                                  SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                                  SyncPathInfo* pDestCachePathInfo, LONG* pbAbort, int32_t* pnSpaceSavingMode,
                                  BOOL bEntriesWalked = FALSE);

    // ---- the view refresh after a scanning cycle, retries of failed paths and the sync
    // status of one item (TelvaSessionRefresh.cpp)
    int RefreshView(BOOL bFirstCycle, LONG* pStop);
    void ProcessRetryFile(std::vector<CString>* pRetryList, const CString& strWorkRoot, BOOL bIsDir,
                          LONG* pStop, BOOL bRetryNow);
    // A retry list's path as its tree names it (a NAS mirror's path as the NAS's), the root
    // of that tree's paths and whether it is the NAS's; false when it lies in none of them.
    bool RetryPathInTree(const CString& path, CString* treePath, CString* base, bool* nas);
    // The syncing marks below a folder's mark (a path in the syncing tree) of the files that
    // wait for the retry thread and are still there, with their records (size, time, count
    // of failures). A folder's mark goes whole as the folder is through, those of its files
    // with it; a file that failed in it (held by another program, refused by the NAS) is
    // sent by its retry alone, which asks only while the file's mark is there, and the mark
    // keeps the pair from showing all files up to date meanwhile: such marks are made again
    // once the folder's is gone (RestoreRetryMarks).
    struct KeptRetryMark {
        CString view, mark;
        std::unique_ptr<NorbViewFileInfo> info;
    };
    std::vector<KeptRetryMark> RetryMarksBelow(const CString& folderMark);
    void RestoreRetryMarks(const std::vector<KeptRetryMark>& kept);
    // Seconds to wait before the next retry of a path that failed `count` times.
    static UINT RetryIntervalOf(const std::vector<UINT>& intervals, UINT count);
    // 0 started, 6 when the thread exists, else the system error.
    DWORD StartRetryFileThread();
    DWORD StartFreeUpSpaceThread();
    // The engine's sync status of one item between its two sides: 0 unknown, 5 no view item.
    int GetSyncStatus(SyncPathInfo* pSrcPathInfo, SyncPathInfo* pSrcCachePathInfo,
                      SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                      SyncPathInfo* pDestCachePathInfo, NorbFileInfo* pSrcInfo, NorbFileInfo* pDestInfo,
                      DWORD* pdwError, LONG* pStop);

    // ---- what a scan leaves: the special-character table's upkeep and the clashes of mapped
    // names (TelvaSessionSpecialChar.cpp, TelvaSessionSpecialCharClash.cpp), held-back paths
    // (TelvaSessionPostProcess.cpp), names that differ only in case
    // (TelvaSessionCaseConflict.cpp) and conflicting files (TelvaSessionConflictFile.cpp)

    // The completion hook of a folder copied (32), removed (56), created or renamed (82) or
    // renamed away (84): the change history, the cloud-file error mark and the table.
    void ApplySpecialCharRename(CBackJob* job, int code, const CString& localFolder, const CString& source,
                                const CString& destination, BOOL marker, int errorCode);
    void CleanSpecialCharFiles();
    void RemoveSpecialCharFiles(LONG* pCancel);
    void GetSpecialCharFileList(std::vector<SpecialCharFileInfo>& list) override;
    // Parks a NAS path for the clash pass: the post-process table first, else the list.
    void ParkSpecialCharPath(const CString& nasPath, BOOL isDir);
    void TakeSpecialCharPostProcessPaths(std::vector<std::pair<CString, int>>& work);
    void RemoveSpecialCharPathInList(const CString& path, BOOL all);
    void ProcessSpecialCharPath(LONG* pCancel);
    void PostProcessPath(LONG* pCancel);
    void PostProcessProcessingPath(LONG* pCancel);
    // A removal a job skipped while another job was busy with the path, queued again.
    // True when it is queued.
    bool QueueHeldBackRemoval(const CString& path, const SyncPathInfo& tree, BOOL isDir = FALSE);
    // Scans a local item and its NAS counterpart again, each from its own side.
    int ScanBothSides(const CString& localPath, BOOL isDir);
    // A failed removal job: asked again (after a wait that grows with its failures) while its
    // source is still gone; false when the source is back or cannot be asked, and a rescan
    // of it decides instead.
    static bool IsRemovalJob(DWORD low);
    // A folder removal about to start while a job carries a file inside the folder: held
    // back (true), to be queued again once that job is done.
    bool HoldBackFolderRemoval(const CString& folder);
    // The local folders whose removal is held back are kept in the pair's key until the
    // after-pass has queued the removal again or found the folder back: a close before that
    // lost the removal, and where the user had made the folder again in another letter case
    // (d6 removed, D6 made) the next run's compare took the new folder for the old one and
    // the old one stayed on the NAS. Each full pass asks the kept ones again.
    void KeepFolderRemoval(const CString& folder);
    void TakeKeptFolderRemoval(const CString& folder);
    void AskKeptFolderRemovalsAgain();
    // The removal of a folder awaited so is done or given up: the uploads held for it go.
    void EndFolderRemovalAwaited(const CString& nasFolder);
    // At the pair's open: the folder removals kept.
    void ReadKeptFolderRemovals();
    // The local files whose upload was left for a removal are kept in the pair's key until an
    // upload of each is done or its meeting with the NAS's file is a conflict settled: the
    // list of those uploads is in memory only, and a close before they went lost them. The next
    // run met the user's file and another device's of one size and second with no record (the
    // removal had dropped the folder's records) and took them for one: the user's never went up.
    // Each full pass asks the kept ones again (AskKeptUploadsAgain).
    void KeepUploadLeft(const CString& local);
    void TakeKeptUploadLeft(const CString& local);
    void ReadKeptUploadsLeft();
    void AskKeptUploadsAgain();
    // Whether a path names an item below the local folder (no "." or ".." step in it).
    bool IsFileOfLocalFolder(const CString& local);
    // Whether a removal job toward the NAS is under way at a NAS path, compared without case
    // (session mutex held).
    bool RemovalUnderWayAt(const CString& nasPath) const;
    // An upload to that path waits (bounded, as the moves' waits; the exit and the job's
    // cancel end it) while such a removal is under way.
    void WaitForRemovalAtUploadPlace(const CString& nasPath, LONG* pbCancel);
    // A removal toward the NAS that ended without the NAS's answer (the engine gave its call
    // up) is noted at its NAS path until a later removal of it, or of a folder above it, is
    // done (session mutex held for each).
    void NoteRemovalUnanswered(const CString& nasPath);
    void DropRemovalsUnansweredAt(const CString& nasPath, bool below);
    // Whether such a removal is noted at the upload's NAS path spelt otherwise in case, while
    // the view still holds the record its call left (`viewPath`, looked up without case); a
    // note whose record is gone is dropped. Takes the session mutex itself.
    bool RemovalUnansweredAt(const CString& nasPath, const CString& viewPath);
    // The uploads left for such a removal go up once it is done (at the path, or below it for
    // a folder's), as the uploads they are: looked at again by a scan, the user's file and
    // another device's of its size and second, neither of them recorded any more, were taken
    // for one. Takes the session mutex itself.
    void QueueUploadsAfterRemoval(const CString& nasPath, bool below);
    // A local file queued to go up as an upload (not looked at by a scan first); the queue's
    // answer.
    int QueueUploadOf(const CString& local);
    // The view entry a rename's records go to: the one given, else (a rename whose item had
    // left its new place here by the time it was taken in) the one its destination names.
    CString NewViewEntry(const ActionRecords& records, const CString& given, const CString& old, BOOL isDir);
    CString DerivedViewEntry(const ActionRecords& records, BOOL isDir);
    // A move under way into the local folder or on the NAS (its destination path), noted
    // under the session mutex by what carries it: the rename action from its hand-over to its
    // dispatch thread until its job starts (NoteMovesOfAction), the start of that job (a null
    // mover, until the job ends) and the rename job from its report of the item on. The NAS
    // log's removals, the copies into its landing place and the renames of what holds that
    // place wait for it.
    void NoteMoveIntoLocal(const void* pMover, LPCWSTR lpszDestPath, LPCWSTR lpszOldDestPath = nullptr);
    void NoteMovesOfAction(const CFileAction* pAction);
    void EndMovesOf(const void* pMover);
    // A noted move puts an item at the local path or above it (session mutex held).
    bool IsMovingIntoLocal(const CString& localPath) const;
    // A noted move takes its item away from the path or from above it (session mutex held).
    bool IsMovingOutOf(const CString& path) const;
    // A move of the NAS's, queued here or under way, that takes the item away from its place:
    // the NAS path is its old name or below it (the download stores' renames), or the local
    // path is below the old place here of a noted move. The NAS no longer has the item there
    // because it moved it, and what carries the item here is that move.
    bool IsNasMoveTakingAway(const CString& nasPath, const CString& localPath);
    // A rename of the NAS's queued here (the download stores and queues) whose old name
    // (`bringing` clear) or new name (`bringing` set) is the NAS path or a folder above it.
    bool IsNasRenameQueued(const CString& nasPath, bool bringing);
    static bool IsNasPathAtOrBelow(const CString& nasPath, const CString& place);
    // A move of the user's toward the NAS, queued here or under way, that takes the item away
    // from its place: the NAS path is the old place there of a noted move or below it, or the
    // local path is the old place of a rename queued toward the NAS or of a folder rename
    // asked again (IsRenameAskedAgainLeaving), or below it. The NAS holds the item there
    // still only because the move has not reached it yet.
    bool IsLocalMoveTakingAway(const CString& nasPath, const CString& localPath);
    // A file coming down met its folder here gone (3): the engine leaves unmade a folder the
    // pair made that went, and the file library one that went while the bytes came, so that
    // the user's rename or move of it is not undone by a folder made again at the old name.
    // That holds only while the pair knows of the move: told by the monitor, queued or under
    // way (IsLocalMoveTakingAway), its records still to go. A folder that went otherwise
    // (removed while its reports were taken for the pair's own, so that no removal is to go
    // up) is made again here, as a copy always made it, and true tells the caller to have the
    // file carried again at once: left unmade, the NAS's bytes never came down. Asked once the
    // monitor has handed over what it holds (for a while at most), so that a move just made
    // is known; nothing is made while the NAS no longer holds the file, or once the folder's
    // view entry is gone (the move carried it).
    bool MakeFolderGoneUntold(CBackJob* pJob, DWORD dwStatus, const CString& source, LPCWSTR lpszViewPath,
                              LONG* pbCancel);
    // Waits until the monitor holds no report it has not handed over yet, for a while at most.
    void AwaitMonitorHandOver();
    // A removal of an item such a move takes away from its place waits until the move is done
    // (for a while at most), as WaitForMovesAtRemoval does. Run beside the move, the removal
    // emptied the folder while the move carried it, and the records the move took along named
    // files no longer here, whose removal then went to the NAS. True when it waited.
    bool WaitForNasMoveTakingAway(const CFileAction* pAction, const CActionContext* context,
                                  const CString& nasPath, const CString& localPath);
    // A copy of the job into the local path waits for a move into it, or out of it, that
    // another job or action carries (session mutex held): true, and its source is kept to be
    // looked at again.
    bool WaitsForMoveIntoLocal(CBackJob* pJob, const CString& source, LPCWSTR lpszDestPath);
    // A rename of an item that a move carried by another (the action itself excluded) is putting
    // something into, or taking something out of, or that a removal job under way is taking
    // something out of: waits until that move or removal is done (for a while at most). A
    // folder removed here and the folder above it renamed at once: the removal looked at the
    // folder at its old place, then met it gone as the rename was made there, took it for
    // removed already and dropped its records; the rename's records went along without them,
    // and the NAS kept the folder the user had removed. Started beside it, the two jobs would move the same place each its own way:
    // the records of what was moved in would stay under the old name, and what was moved out
    // would no longer be at its old place when its own move asked the NAS for it. The
    // rename's place in the transfer budget is lent while it waits (LendPlace). A rename of
    // the item's letter case alone (`renamedTo` its new place) does not wait for a move into
    // the item spelt as the rename leaves it: that move was made after the rename, and waits
    // for it in turn (WaitForMoveOfItsFolder).
    void WaitForMovesInto(const CFileAction* pAction, const CActionContext* context, const CString& path,
                          WCHAR separator, const CString& renamedTo = CString());
    // A rename of an item into a folder that a move carried by another (the action itself
    // excluded) is putting in place, the folder itself or one above it: waits until that move
    // is done (for a while at most). Started beside it, the rename found no folder to move the
    // item into: the job made the folder and the move then found its place taken, or, the
    // folder there by the time the job looked again, brought the other side's item over as a
    // copy and left this side's at the old place as well.
    void WaitForMoveOfItsFolder(const CFileAction* pAction, const CActionContext* context, const CString& path,
                                WCHAR separator);
    // A file's rename from the NAS while a job carries that file under its old or its new
    // path (a download of the NAS's new bytes): waits until that job is done (for a while at
    // most). Started beside it, the rename's job was passed over as busy.
    void WaitForTransferOf(const CFileAction* pAction, const CActionContext* context, const CString& oldPath,
                           const CString& path);
    // Whether the NAS's mirror here holds the file (or the folder) at `nasPath` (a NAS path of
    // this pair).
    bool IsInNasMirror(const CString& nasPath, BOOL folder = FALSE);
    // The wait of the three above while `busy` holds; `form` tells of it once, with `path`.
    void WaitForRenameMoves(const CFileAction* pAction, const CActionContext* context,
                            const std::function<bool()>& busy, LPCWSTR form, const CString& path);
    // A removal of an item that a move under way is putting in place, of something in it, of
    // a folder a move is putting something into, or of an item a move is taking away with a
    // folder above it: waits until that move is done (for a while at most). Looked at before,
    // the item was not at its new place yet, or was there without its records, which come
    // with the move's end: the removal was dropped, or its job kept what it had no record of,
    // and a scan later brought it back; or it was no longer at its old place, and the removal
    // took it for gone and dropped the records the move was about to take along. The
    // removal's place in the transfer budget is lent while it waits (LendPlace). True when it
    // waited.
    bool WaitForMovesAtRemoval(const CFileAction* pAction, const CActionContext* context, const CString& path,
                               WCHAR separator);
    // A folder made at a place a move carried by another is taking its item away from (the
    // item moved elsewhere and a new folder of its name made at once): waits until that move is
    // done (for a while at most). Looked at before, the destination still held the moved
    // folder, the new one was taken for made, and the move then took that place away with it.
    // Its place in the transfer budget is lent while it waits (LendPlace).
    void WaitForMovesOutOf(const CFileAction* pAction, const CActionContext* context, const CString& path,
                           WCHAR separator);
    // The look of an added folder on the NAS (m_FolderLooksUnderWay), noted by the addition
    // and ended by it: a rename or removal of the folder or of one above it waits for the
    // look's end (WaitForMovesInto, WaitForMovesAtRemoval).
    void NoteFolderLook(const void* pLooker, const CString& nasPath);
    void EndFolderLook(const void* pLooker);
    // An addition toward the NAS of an item the NAS's mirror still holds (a folder moved back
    // here, whose look on the NAS may follow) is noted as its dispatch starts
    // (m_FolderAddsAhead), and ended once the addition no longer looks (EndFolderAddAhead: at
    // the look's end, or at its dispatch's end). An upload into the folder meanwhile waits for
    // it (WaitForLookAtItsFolder, for a while at most): run first, it made the folder the NAS
    // lacked on its way in (the engine makes a missing folder for the file), and the look then
    // took the folder the pair itself had made for the NAS's own, and the records the cut move
    // away left there for in step; every file they named was then removed here as removed on
    // the NAS.
    void NoteFolderAddAhead(const CFileAction* pAction);
    void EndFolderAddAhead(const void* pAdder);
    void WaitForLookAtItsFolder(const CFileAction* pAction, const CActionContext* context,
                                const CString& nasPath, WCHAR separator);
    // A NAS removal found gone on both sides is noted by its local path (session mutex held):
    // a rename job still queued may yet put the item there, after which its landing place is
    // scanned again (RescanIfRemovedMeanwhile), which carries the removal.
    void NoteRemovalFoundGone(const CString& localPath);
    // Whether the view record of a folder gone from the NAS (nasPath) stands on disk under its
    // own name spelt otherwise in case alone, for a folder the NAS still holds under that
    // spelling: the record trees ignore case, and the records are that folder's.
    bool HeldOnNasSpeltOtherwise(const CString& nasPath, const CString& viewPath, BOOL isDir);
    void RescanIfRemovedMeanwhile(const CString& localPath);
    // A file of the PC renamed on the NAS: when it no longer matches the record the rename
    // took along (an edit just before the rename, whose report named the old name and found
    // nothing there), it is scanned again here, which sends the edit up.
    void RescanRenamedIfChanged(const CString& localPath, const CString& viewPath);
    // The NAS answers that the folder holding a NAS path is not there (the pair's root is);
    // false when it is there or did not answer.
    bool FolderAboveGone(const CString& nasPath, LONG* pStop);
    // A NAS file come into its folder under `nasPath` (its cache entry `cachePath`, the NAS's
    // record `nas`) may have shown there first under another name, which a listing of the
    // folder ahead of the log took into the cache: the name it came with (`cameFrom`, the old
    // path of a move, else the name of a file the log removed lately with its size and time).
    // Such an entry, the same size and time, that the NAS no longer holds is a removal.
    void DropNamesMovedOnFrom(const CString& nasPath, const CString& cachePath, const NorbFileInfo& nas,
                              const CString& cameFrom, BOOL bDuringInit, LONG* pStop);
    // A file the log removed from the NAS: its name and the size and time the cache had.
    void NoteNasFileGone(const CString& nasPath, const CString& cachePath);
    // The NAS names of the other files in the folder of the mirror's `cachePath` whose
    // records have the size and time of `nas` (a bounded look at the folder).
    std::vector<CString> MirrorFilesAlike(const CString& cachePath, const NorbFileInfo& nas, LONG* pStop);
    bool RetryRemoval(const CString& source, bool isDir, DWORD failures, LONG* pbAbort);
    // The tree of a failed removal's source when the removal is to be asked again: the source
    // is still gone from it. Null when it is back (the rescan of it decides; `back` says so)
    // or not known.
    SyncPathInfo* RemovalToAskAgain(const CString& source, bool isDir, bool* back = nullptr);
    // A folder removal here that the other side made and that failed: asked again as
    // RetryRemoval does, on its count of failures in a row, but queued by the polling cycle
    // once its wait is over (m_FolderRemovalsAskedLater). A source there again has the removal
    // dropped and the folder looked at on both sides (DropFolderRemovalOfFolderBack). False
    // when the other side did not answer, the count then dropped.
    bool RetryFolderRemovalHere(const CString& source);
    // The folder removals whose wait is over are queued again (polling cycle).
    void AskDueFolderRemovalsAgain();
    // A folder removal here whose source is there again no longer stands: its count goes and
    // the folder is scanned on both sides, which carries what the other side removed of it.
    void DropFolderRemovalOfFolderBack(const CString& source, const SyncPathInfo& tree);
    // As a folder's removal asked again after a failure begins: true when its source is there
    // again, the removal then dropped (DropFolderRemovalOfFolderBack) and to be left.
    bool FolderBackBeforeItsRemovalAskedAgain(const CString& source);
    // A failed rename job of the PC's item in letter case only is asked again (true): its
    // folder is scanned here after a wait that grows with its failures in a row.
    bool RetryCaseOnlyRename(CBackJob* pJob, LONG* pbAbort);
    void AskCaseOnlyRenameHereAgain(CBackJob* pJob, DWORD failures, LONG* pbAbort);
    void EndCaseOnlyRenameFailures(CBackJob* pJob, DWORD dwStatus);
    void AwaitCaseRename(const CString& newLocal, bool anew);
    void ForgetCaseRename(const CString& newLocal);
    void NoteCaseRenameMade(CBackJob* pJob);
    bool CaseRenameMadeHere(const CString& newLocal) const;
    // The record names the pair's NAS tree.
    bool IsNasRecord(const SyncPathInfo& record);
    bool SetRemovalViewEntry(ActionRecords* records, const CStringArray* views, INT_PTR index, BOOL isDir);
    // The mirror's spelling in *pSpelled when given. For a folder's removal (`folderRemoved`)
    // only a folder under the other spelling is the item respelt.
    bool IsNasCaseRenamePendingHere(const ActionRecords& records, const CString& nasPath, bool folderRemoved,
                                    CString* pSpelled = nullptr);
    // The item of the NAS path `nasPath`, which the NAS's mirror spells `mirrorSpelled` (its
    // own name differing in letter case alone), is renamed here to that spelling, as the
    // NAS's rename from its log is, when the PC's item is here under another one. False when
    // the NAS's item under that spelling is a distinct one the NAS held beside the removed
    // item (NoteNasCaseTwin): the removal is then carried here, and that item listed as a
    // case conflict, which brings it down. True with nothing renamed when the spelling of
    // `nasPath` is itself a noted twin's (the user's case-only rename here kept off another
    // device's item): the NAS's item under the mirror's spelling is then the pair's own. *pRenamed,
    // when given, tells whether the rename here is queued (or already under way or in the queue).
    bool TakeNasSpellingHere(const SyncPathInfo& nas, const CString& nasPath, const CString& mirrorSpelled,
                             BOOL isDir, bool* pRenamed = nullptr);
    // The NAS's file `nasSpelled` (a NAS path) came to the local path `asked` while the pair's
    // file is here as `hereSpelled`, the two names of one folder differing in letter case
    // alone: the NAS respelt the pair's file when it answers, case exactly, that it no longer
    // holds the spelling here, and the view records the file under that spelling, or the NAS's
    // rename of it is queued, or its removal of it waits for a move. The NAS's spelling is then
    // taken here (TakeNasSpellingHere); true when that rename is queued or under way.
    bool TakeNasRespellingOfOwnFile(const CString& hereSpelled, const CString& asked, const CString& nasSpelled,
                                    LONG* pbAbort);
    // The NAS holds the item of `nasPath` beside another of the same name in another letter
    // case, the one the PC keeps (session mutex not held).
    void NoteNasCaseTwin(const CString& nasPath);
    // The noted items at or below the NAS path `from` are at `to` now (a rename on the NAS).
    void MoveNasCaseTwins(const CString& from, const CString& to);
    // Whether the NAS path was noted by NoteNasCaseTwin; the note stays.
    bool TakeNasCaseTwin(const CString& nasPath);
    // The NAS path of the pair's own file that the NAS holds beside the noted twin `nasPath`,
    // its name differing in letter case alone and kept so by the mirror; empty when the path
    // is no such twin (session mutex not held).
    CString PairsFileBesideNasTwin(const CString& nasPath);
    // A change here of a file spelt as a noted twin, whose records keep the pair's own file
    // of the other spelling (a case-only rename here kept off another device's file): the
    // action's NAS, mirror and view paths are spelt as the pair's file is.
    void SpellAsThePairsFileBesideNasTwin(CFileAction* pAction, CActionContext* context);
    // A removal or rename here of `localPath` done on the NAS as the pair's file `nasLeft`,
    // spelt otherwise in letter case alone: once no file here holds the name, the noted twin
    // spelt as `localPath` is dropped with its case conflict and brought here as a new NAS
    // file (session mutex not held).
    void ReleaseNasCaseTwinLeftHere(const CString& localPath, const CString& nasLeft);
    // The note of `nasPath` goes, also from the pair's store (session mutex not held).
    void DropNasCaseTwin(const CString& nasPath);
    // At a full pass: the notes of items the NAS answers it no longer holds under their
    // spelling go; the others stay, also through a restart (session mutex not held).
    void DropNasCaseTwinsGone();
    // The note as stored with the pair, into m_NasCaseTwins (Open).
    void LoadNasCaseTwins();
    // The NAS path `nasPath` of the PC's item `localPath` spelt as the NAS still holds it while a
    // case-only rename of the item, or of a folder it is in, has not reached the NAS (the
    // session mutex not held); empty when none is pending or the spelling is the same.
    CString NasSpellingWhileCaseRenamePending(const CString& localPath, const CString& nasPath);
    // The path of the one item of the NAS folder that holds `nasPath` whose name differs from
    // the path's last name in letter case alone, with what the listing says of it in *pEntry;
    // empty when the NAS holds none (or more than one), or when the folder could not be read.
    CString OtherNasSpellingOf(const CString& nasPath, LONG* pbCancel, NorbFileInfo* pEntry);
    // A folder renamed here in letter case only, whose new spelling the NAS holds already:
    // what the folder's view records hold, is here still and is missing from the NAS's folder
    // (in any letter case) goes up as added; a folder the NAS holds is looked into. The NAS's
    // folder may be another device's, made after it removed the old spelling, and the records
    // would take what it lacks for in step for good.
    // Whether the NAS answered that it holds an item renamed here at neither its old nor its new
    // place, the records having no entry for it under either name: the item never went up.
    bool NeverReachedTheNas(const SyncPathInfo& nas, const CString& oldDest, const CString& newDest,
                            const CString& oldView, const CString& newView, BOOL isDir);
    void UploadWhatTheNasFolderLacks(const CString& localFolder, const CString& viewFolder,
                                     const CString& nasFolder, const SyncPathInfo& nas);
    // Whether a NAS removal read from its log waits for a move under way here at or above
    // `localPath` (NoteNasRemovalAwaitingMove), its entry not through yet: the item's absence
    // from the NAS is that removal's, not something the NAS's folder lacks.
    bool IsNasRemovalAwaitingMove(const CString& localPath);
    // Whether such a removal is of the item at `localPath` itself (not of a folder above it),
    // in either spelling, or in just that one (`exactCase`).
    bool IsNasRemovalOfItAwaitingMove(const CString& localPath, bool exactCase);
    // An upload of the local file `localPath` whose own NAS removal (in either spelling) waits in
    // the log for a move here (IsNasRemovalAwaitingMove): sent now, it went up under the name the NAS removed (its
    // rename in letter case, logged as a removal and an addition), beside the NAS's renamed
    // file. The file is held until that removal has been looked at (ReleaseUploadsHeldFor),
    // 60 s at most, and the log is read again at once. True when it is held.
    bool HoldsUploadForNasRemoval(const CString& localPath);
    // An upload of the local file `localPath` below a folder whose NAS removal waits for the
    // NAS's new spelling of it further on in the same page of the log, or whose rename here to
    // that spelling is still to end (NoteNasRespelling): sent now, it made the folder again on
    // the NAS under the spelling the NAS had just left, beside the respelt one. It is held as
    // the uploads held for a removal are, and the rename here looks at the folder under its
    // new name once done. True when it is held; the session mutex held.
    bool HoldsUploadForNasRespelling(const CString& localPath);
    // The NAS's removal of the local folder `localFolder` (spelt as the NAS spelt it) waits for
    // the NAS's respelling of it; EndNasRespelling ends the note, at the latest when the rename
    // here that takes the new spelling ends (JobComplete). True when a note ended.
    void NoteNasRespelling(const CString& localFolder);
    bool EndNasRespelling(const CString& localFolder);
    // A local file the NAS refused to take an edit of, its NAS file and folder gone there while
    // the pair's records still hold them: the NAS removed them and its log has not told so yet.
    // Looked at again now, the file went up again at once and was refused again, for as long
    // as the log said nothing. It waits among the held uploads instead, let go as they are
    // (the removal looked at, or 60 s), and the log is read again at once.
    void HoldRescanForNasLog(const CString& localPath);
    // The uploads held for a NAS removal at or below `localPath` are let go, each looked at
    // again here unless `rescan` is false (a rename that looks at the file itself is queued),
    // with `asOnDisk` under the spelling it has on disk now (a folder above it renamed in case).
    void ReleaseUploadsHeldFor(const CString& localPath, bool rescan, bool asOnDisk = false);
    // Whether an upload held for a NAS removal is at or below `localPath`.
    bool HasUploadHeldFor(const CString& localPath);
    // Held uploads past their time are looked at again.
    void ReleaseOverdueUploadHolds();
    // The pending spellings of the PC's item `localPath` and of what is in it are forgotten
    // (the session mutex held): the item was removed or renamed on.
    void ForgetCaseRenameSpellings(const CString& localPath);
    // The PC's item `localPath` or a folder it is in has a case-only rename pending (session
    // mutex held).
    bool HasCaseRenameSpelling(const CString& localPath) const;
    void QueueRemovalOfOldSpelling(const CString& oldLocal, BOOL isDir);
    // The NAS answered that it holds the folder `nasPath` (a look that fails says no).
    bool NasHoldsFolder(const CString& nasPath, LONG* pbCancel);
    // A folder rename from the NAS that found nothing here to move (`localPath` its new place
    // here, `nasPath` the NAS's): the NAS's folder is queued to come down whole, when nothing
    // is here at either place and the NAS holds the folder.
    void FetchFolderOfFailedRename(CBackJob* pJob, const CString& nasPath, const CString& localPath,
                                   LONG* pbCancel);
    // A folder rename toward the NAS that found nothing at the old place there (`localPath` the
    // folder's new place here, `nasPath` the NAS's): when the NAS holds a folder at the new
    // place, the folder here joins it and both are looked at.
    void JoinFolderOfFailedRename(const CString& localPath, const CString& nasPath, LONG* pbCancel);
    // A folder rename toward the NAS whose answer did not come (the NAS may have made it) is
    // queued again, noted by its new local path; a rename asked again whose move the NAS made
    // already takes its records to the new place (MonitorRenamePath). False, and nothing
    // queued, for a folder whose case-only rename has not reached the NAS yet. Asked again on
    // the growing wait of its failures in a row; past the retries nothing is queued and the
    // pair signs in again.
    bool AskFolderRenameAgain(const CString& newLocal, const CString& oldLocal, LONG* pbAbort);
    // The rename's job got an answer, or the NAS was found to have made the move: its count
    // of failures in a row starts afresh.
    void EndFolderRenameUnanswered(const CString& newLocal);
    // A folder move toward the NAS made while the rename of the folder it left was still under
    // way: its records were not at its old place yet (the rename moves them there only once
    // its own answer comes), so none went along, and that rename then brought them to the old
    // place, where the NAS holds nothing, as if in step. Noted at the move's end, and at the
    // end of the rename above it the old place is noted (m_MovedOutPlaces).
    void SettleRecordsOfMovesOutOf(const CString& newLocal, const CString& oldLocal);
    // Whether a folder's place holds records a rename above brought after the folder had moved
    // out (the note ends).
    bool TakeMovedOutPlace(const CString& local);
    // The old places noted are kept in the pair's key as they change, so that a start after a
    // stop before one was taken (the look held, the log's entry of the move not read) still
    // finds them. Called without the session mutex held.
    void KeepMovedOutPlaces();
    // At the pair's open: the places kept. A value that cannot be read is taken as none kept.
    void ReadMovedOutPlaces();
    // Once the first full pass has read the NAS's log (the read the kept places serve: the
    // start's, which meets the old places on the NAS again), the places an earlier run kept
    // that it did not take go; the pass settles those places against their records, which
    // from then on are what the pair holds there. Kept on, such a place was taken when the
    // pair's folder there, in step, was moved out and back long after: its records went, and
    // each file changed on either side since was met as a conflict.
    void DropMovedOutPlacesOfEarlierRun();
    bool TakeRenameAskedAgain(const CString& newLocal, const CString& oldLocal);
    // Whether that very rename is noted as asked again (session mutex held).
    bool IsRenameAskedAgain(const CString& newLocal, const CString& oldLocal) const;
    // Noted (session mutex held), queued again now.
    void NoteRenameAskedAgain(const CString& newLocal, const CString& oldLocal);
    // A rename asked again and queued, not yet taken, lands at or above the NAS path (session
    // mutex held). 60 s at most after it was queued.
    bool IsRenameAskedAgainLanding(const CString& nasPath);
    // A rename asked again and queued, not yet taken, takes its folder away from the local
    // path or from above it (session mutex held). 60 s at most after it was queued.
    bool IsRenameAskedAgainLeaving(const CString& localPath);
    // The new local paths of the renames asked again and queued, not yet taken, that land at,
    // above or below the local path (session mutex held). 60 s at most after each was queued.
    std::vector<CString> RenamesAskedAgainLandingAround(const CString& localPath);
    // A scan of a tree of the pair waits, before it starts, while a rename asked again lands
    // at, above or below where it looks (in the local form of its path): until that rename has
    // taken the folder's records to the new place, a scan there met the folder with its
    // records still at the old place, took what the user edited in it meanwhile for a
    // conflict and brought back from the NAS what the user removed. False when a flush of
    // the queues came while the scan waited: the scan is dropped with what it flushed.
    bool WaitForRenamesAskedAgainAround(const CString& scanPath);
    // Before a full pass: each folder rename still asked again whose move both sides hold
    // (the old place gone and the new one there, here and on the NAS) takes its records along.
    void SettleRenamesAskedAgain();
    // A folder rename the NAS made without the pair's job: its view and mirror records go
    // from the old place to the new one (an empty path leaves that tree as it is).
    void MoveRecordsOfRename(const CString& oldView, const CString& newView, const CString& oldCache,
                             const CString& newCache);
    // The folder moves an earlier run asked of the NAS that the settling of its notes found
    // made, their view records moved: the mirror follows them, so that the NAS log's entry of
    // each is known for the pair's own. The moves taken (old and new NAS path).
    std::vector<std::pair<CString, CString>> FollowSettledMoves();
    void FollowSettledMove(const CString& from, const CString& to);
    // Whether the NAS log's folder move from oldPath to path is the pair's own, made by the NAS
    // for an earlier run that never learnt it, and settled now: its records and its mirror
    // entry are at the new place.
    bool IsOwnSettledMove(const CString& oldPath, const CString& path);
    // The NAS log's entry of a folder move this PC (`device`) made, from oldPath to path, read
    // while the mirror still holds the old place and the folder is here at the old place, not
    // at the new one: the user moved it back after the move's answer was lost. The mirror and
    // the view's records go to the new place (or, the new place holding its own, go); true when
    // the mirror no longer holds the old one.
    bool SettleOwnMoveUndoneHere(const CString& oldPath, const CString& path, const CString& device,
                                 BOOL duringInit);
    // Whether a NAS folder holds just what the view records of a folder hold, its whole tree:
    // the same names (a record's NAS name where it has one) and kinds at every level, and
    // files with their records' size and time (the NAS keeps whole seconds). Past a bound (2000
    // entries, 16 folders deep) it is not the same. A tree the records hold no file in cannot
    // be told from another folder, and with `fileNeeded` is never the same. 0 with *same set,
    // else the NAS's failure to list a folder (a folder gone is no failure, and not the same).
    static int HoldsWhatItsRecordsHold(const SyncPathInfo& nas, const CString& nasFolder, HANDLE view,
                                       const CString& viewFolder, LPCWSTR slave, LONG* cancel, bool* same,
                                       bool fileNeeded = true);
    // The wait before an item that failed `failures` times in a row is asked again, and the
    // wait itself on the calling thread; false when the pair stopped meanwhile.
    static DWORD AskAgainWaitMs(DWORD failures);
    bool WaitBeforeAskingAgain(DWORD failures, LONG* pbAbort);
    void GetCaseConflictPathList(std::vector<CString>* list, const CString& path, std::vector<CString>& files,
                                 std::vector<CString>& folders, CString& displayPath, LONG* pCancel);
    // 1 when a group that needs the user's decision is in the prompt.
    int CaseConflictPath(CaseConflictPrompt* prompt);
    void ProcessCaseConflictList(CaseConflictPrompt* prompt);
    void ProcessCaseRenamePath(const std::map<std::wstring, CString>& renames, BOOL isDir, LONG* pCancel);
    // A view record or mirror entry that differs from the item only in case and whose item
    // is on neither side is stale and goes (the cache path, else the other one).
    void CheckPathNameCaseMatched(const CString& source, const CString& destination, const CString& view,
                                  const CString& cache, const CString& otherCache, LONG* pCancel);
    // The head conflict record when the user is to be asked (the prompt filled), else null.
    ConflictFileRecord* PreProcessConflictFiles(ConflictFilePrompt* prompt, NorbFileInfo* srcInfo,
                                                NorbFileInfo* destInfo, int* recordId);
    void ProcessConflictFileList(ConflictFilePrompt* prompt, ConflictFileRecord* record, int recordId);
    // The sync status of a conflict record's two files, looked at again; in step only with the
    // same bytes (the files' sizes and times go to srcInfo and destInfo, when given).
    int ConflictStatus(ConflictFileRecord& record, NorbFileInfo* srcInfo, NorbFileInfo* destInfo);
    // A conflict record that is none when looked at again (one side alone changed since the
    // view record, as `status` says): that side's path is scanned again, to carry its change.
    void RescanOneSidedConflict(const ConflictFileRecord& record, int status);
    // A conflict record whose two files hold the same bytes when looked at again: the file is
    // recorded as in step and no copy is kept (true). False when they differ, the NAS's file
    // changed while they were compared, or the record could not be written: the conflict is
    // settled as before.
    bool SettleAlikeConflict(ConflictFileRecord& record, const NorbFileInfo& srcInfo,
                             const NorbFileInfo& destInfo);
    // Adds a conflict for the conflict pass, unless one of the same two files waits already.
    void RecordConflict(const ConflictFileRecord& row);
    // Waits until no conflict waits, or the prompt thread's pass that began after `passesEnded`
    // passes had ended is over too (a conflict recorded as it ended waits for the next pass).
    int WaitforProcessConflictFileComplete(LONG* pStop, UINT passesEnded);
    // The prompt thread's conflict pass for this pair is over.
    void EndConflictPass() { ++m_unConflictPassesEnded; }
    // Starts the job of a conflict settled with choice 1 to 4 and waits until the pair is
    // idle again: 1 when the job started.
    int SettleConflictRecord(ConflictFileRecord& record, int choice, BOOL fromPolicy);
    // Removes the record from its store and frees it: a table row by its id, else the head
    // of the in-memory list (only while it equals `head`, when one is given).
    void DropConflictRecord(ConflictFileRecord* record, int recordId, const ConflictFileRecord* head);
    // The scans and the build-cache action the settling passes queue: a scan from the local
    // side (with the mirror as destination cache when asked) or from the NAS side (with the
    // mirror as source cache when asked), and a build-cache action from the NAS side.
    int AddLocalSideScan(const CString& path, BOOL isDir, BOOL withCache);
    int AddNasSideScan(const CString& path, BOOL isDir, BOOL withCache);
    int AddNasBuildCache(const CString& path, BOOL isDir);
    // The path of the same item in another tree, by the roots of the two records.
    CString TranslateBetween(const CString& path, const SyncPathInfo& from, const SyncPathInfo& to);

    // ---- what the tests read
    UINT GetLogPageBufferCount() const { return m_unLogPageBufferCount; }
    void* const* GetLogPageBuffers() const { return m_LogPageBuffers; }
    const std::vector<LanEngineList>& GetLanEngineTable() const { return m_LanEngineTable; }

    // ---- the LAN nodes of the pair's engine keys (TelvaSessionLanLists.cpp); each takes the
    // session mutex itself.
    void GetLANSyncNodeAddress(const CString& strNodeId, const CStringA& engineKey, CString& strHost,
                               WORD& wPort, int& nOption);
    // The measured ranks of a peer search (node id, rank): TRUE when the key is the pair's.
    BOOL AddSearchEngineResult(const CStringA& engineKey,
                               const std::vector<std::pair<CString, UINT32>>* pResults) override;
    BOOL UpdateLanEngineState(const CStringA& engineKey, const std::vector<CString>* pPreferredIds,
                              LanCandidateMap* pCandidates, BOOL bAll) override;
    void TrimHttpServerNodeList(int bAll) override;
    void GetLanEngineCandidates(const CString& strPath, CStringA& engineKey, CStringA* pFolderKey,
                                CString* pRootPath, CString& fileName, BOOL& bFound);
    void SetDownloadEngineList(const SyncPathInfo* pPathInfo, const CString& strPath,
                               const std::vector<CString>* pIds);
    void GetDownloadEngineList(const SyncPathInfo* pPathInfo, const CString& strPath, LONGLONG n64FileSize,
                               std::vector<CString>& ids, ULONGLONG n64FileTime);
    void StoreLanEngineInView(const SyncPathInfo* pSrcPathInfo, const CString& fileName,
                              const SyncPathInfo* pSrcCachePathInfo, const CString& strCachePath,
                              const CStringA& engineKey, const CString& strDeviceName);
    // A file to come down to `strLocalPath`, big enough for a LAN peer: the peers of its key
    // are asked who holds it (StoreLanEngineInView) when the pair knows any of them.
    void AskLanPeersForDownload(const CString& strLocalPath, const SyncPathInfo* pSrcPathInfo,
                                const SyncPathInfo* pSrcCachePathInfo, const CString& strCachePath,
                                LONGLONG n64FileSize, const CString& strDeviceName);
    BOOL FindLocalFileForPeer(const CStringA& engineKey, const CString& strPath, BOOL* pbFound,
                              LPWSTR* ppszNasName, HANDLE* phFile, CString* pstrLocalPath,
                              CString* pstrViewPath, LONGLONG n64FileSize, LONGLONG n64FileTime) override;
    // Tries the job's candidate nodes in order (each tried id leaves the list): the first
    // peer connection the main window gives (the node's host into pstrHost), or null.
    HANDLE GetLANSyncConnection(int32_t nEngineTag, std::vector<CString>& engineIds,
                                const CStringA& engineKey, const CStringA& folderKey, const CString& fileName,
                                LONGLONG n64FileSize, LONG* pbCancel, LONGLONG n64FileTime,
                                CString* pstrHost = nullptr);
    // The NAS takes the shell's version requests for a local path of the pair.
    BOOL IsShellRequestAllowed(const CString& strPath) override;

    // The transfer list's texts of a remaining time ("%02d:%02d:%02d") and of a speed in
    // KB/s (MB/s from 1024 KB/s on).
    static CString TransferTimeText(double seconds);
    static CString TransferSpeedText(double kilobytesPerSecond);
    // Code 129 (TelvaSessionThumbnail.cpp): the small (100), medium (400) and large (800)
    // thumbnails of an uploaded picture of the local folder, each in the temporary folder with
    // the NAS path the engine sends it to; the cancel flag is read before each size.
    void PhotoThumbnail(CBackJob* pJob, LPCWSTR lpszSrcPath, NorbThumbnailInfo* pThumbnails, LONG* pbCancel);
    // The record's six texts, released at the file's end (a null record is ignored).
    static void FreeThumbnailTexts(NorbThumbnailInfo* pThumbnails);

private:
    // A file's transfer (TelvaSessionTransfer.cpp): code 22, its progress, and the marks of
    // its first report.
    int OnCopyFileProgress(CBackJob* pJob, LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath, LPCWSTR lpszDestPath,
                           const NorbProgressInfo* pProgress);
    void MarkFileSynchronizing(CBackJob* pJob, const CString& source, LPCWSTR lpszViewPath,
                               const CString& dest);
    // Codes 133 and 134: a download offered to a LAN peer, and the peer's connection back.
    int OnLanSyncStart(int32_t nEngineTag, CBackJob* pJob, LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath,
                       LPWSTR lpszLanUrl, const NorbProgressInfo* pProgress, LONG* pbCancel,
                       HANDLE* phLanConnection);
    int OnLanSyncComplete(int32_t nEngineTag, CBackJob* pJob, DWORD dwStatus, LPCWSTR lpszDestPath,
                          LPCWSTR lpszSrcCachePath, LONG* pbCancel, HANDLE* phLanConnection);
    // The downloaded copy has the size and time (within 2 s) of the NAS's version in the
    // source cache.
    bool PeerCopyMatchesNas(CBackJob* pJob, LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath);
    SyncPathInfo* SourceCacheOf(CBackJob* pJob);
    BOOL IsLanStoreReady() const;
    HANDLE OpenLanViewRecord(const SyncPathInfo* pPathInfo, const CString& strPath);
    // One size of the thumbnails: a picture larger than the box on both sides is scaled, a
    // smaller one copied; then turned by its EXIF orientation and saved.
    void CreateThumbnailFile(GpImage* pImage, LPCWSTR lpszSrcPath, NorbThumbnailInfo* pThumbnails,
                             int nBoxSize, const CString& strPrefix, const CString& strFileName,
                             const CLSID& clsidEncoder);
    // The handlers of the progress callback (TelvaSessionProgress.cpp).
    int OnFileEnter(CBackJob* pJob, UINT nCode, LPCWSTR lpszSrcPath, LPWSTR lpszViewPath,
                    LPCWSTR lpszDestPath, LPCWSTR lpszDestCachePath, int32_t* pnSkipChildren,
                    int32_t* pbRelated, bool quiet, int nActionArg, int32_t* pnSpaceSavingMode,
                    LONG* pbCancel);
    int OnFileComplete(CBackJob* pJob, UINT nCode, DWORD dwStatus, int nKind, int nDirection,
                       LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath, const NorbProgressInfo* pProgress,
                       int32_t* pnSkipChildren, LONG* pbCancel, int nActionArg, int bTimedOut,
                       NorbResumeInfo* pResumeInfo, NorbResumeInfo* pDeltaInfo, NorbMultiPartList* pMultiPart,
                       bool quiet);
    // The record of a partial transfer (resume) or of a delta base, kept in the view tree's
    // resume folder between the jobs of one file: read when a copy starts, written when the
    // engine stopped a transfer it can go on from (1237), dropped at any other end.
    CString TransferRecordPath(CBackJob* pJob, LPCWSTR lpszViewPath);
    CString ResumeRootOf(CBackJob* pJob) const;
    void LoadTransferRecords(CBackJob* pJob, LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath,
                             NorbResumeInfo* pResumeInfo, NorbResumeInfo* pDeltaInfo, LONG* pbCancel);
    void SettleTransferRecord(CBackJob* pJob, DWORD dwStatus, const CString& source, LPCWSTR lpszViewPath,
                              const NorbResumeInfo* pInfo, DWORD selector, LONG* pbCancel);
    void OnPostProcessPath(CBackJob* pJob, UINT nCode, LPCWSTR lpszDestPath, LONG* pbCancel, int nActionArg,
                           bool quiet);
    void OnSpecialCharRename(CBackJob* pJob, UINT nCode, DWORD dwStatus, LPCWSTR lpszSrcPath,
                             LPCWSTR lpszDestPath, int nMarker, bool quiet);
    // The engine's asks about a name: the leaf name `source` takes in the tree of `dest`
    // (written to the engine's buffer of NORB_NAME_OUT_CHARS), and the row of a name that
    // differs between the NAS and the local folder because of its special characters.
    void WriteNameForOtherSide(const CString& source, const CString& dest, LPWSTR nameOut);
    void RecordStoredSpecialCharName(const CString& source, const CString& dest);
    // A scan of a path the engine asks to have looked at again, from the side it lies on.
    void RescanReportedPath(const CString& path, BOOL bIsDir);
    // The reports about folders (TelvaSessionFolderReports.cpp): entered, done in a copy
    // pass, compared by a scan (and a file compared), removed, renamed or moved.
    int OnDirEnter(CBackJob* pJob, UINT nCode, LPCWSTR lpszSrcPath, LPWSTR lpszViewPath, LPCWSTR lpszDestPath,
                   int32_t* pnSkipChildren, int32_t* pbRelated, bool quiet, int nActionArg, int nDirEnterArg,
                   int32_t* pnSpaceSavingMode, LONG* pbCancel);
    int OnDirDone(CBackJob* pJob, DWORD dwStatus, int nKind, LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath,
                  LPCWSTR lpszDestPath, bool quiet);
    int OnDirScanComplete(CBackJob* pJob, DWORD dwStatus, int nKind, LPCWSTR lpszSrcPath,
                          LPCWSTR lpszViewPath, LPCWSTR lpszSrcCachePath, int nEntryArg, LONG* pbCancel,
                          bool quiet, const NorbProgressInfo* pProgress, int32_t* pnSpaceSavingMode);
    int OnFileScanComplete(CBackJob* pJob, DWORD dwStatus, int nKind, int nEntryArg, LONG* pbCancel,
                           bool quiet, const NorbProgressInfo* pProgress, int32_t* pnSpaceSavingMode);
    // The comparison of a scanned entry, with the records of the job's report.
    int CompareScannedEntry(CBackJob* pJob, DWORD dwStatus, int nKind, BOOL bIsDir,
                            const NorbProgressInfo* pProgress, int nEntryArg, LONG* pbCancel,
                            int32_t* pnSpaceSavingMode, BOOL bEntriesWalked = FALSE);
    int OnDirComplete(CBackJob* pJob, UINT nCode, DWORD dwStatus, int nKind, int nDirection,
                      LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath, LPCWSTR lpszDestPath,
                      LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath, int nRemovedCount, int nActionArg,
                      LONG* pbCancel, bool quiet);
    // The path of a destination-cache block in the NAS tree; any other path as it is.
    CString NasFormOf(const CString& path, const SyncPathInfo* block);
    // A rescan from the side (local folder or NAS folder) whose root the path begins with;
    // -1 for a path of neither.
    int RescanFromItsSide(const CString& path, BOOL isDir, LONGLONG n64ScanFlag);
    // The path of a report that lies in the local folder: the destination when the job's
    // destination block is the local folder, else the source.
    CString LocalSideOf(CBackJob* pJob, const CString& source, const CString& dest);
    // The conversion rows a job's end settles, or the folder whose conversion must wait.
    void SettleConversionAtJobEnd(CBackJob* pJob);
    // The retry counter of a failed file (TelvaSessionComplete.cpp): -1 when the file was
    // counted (or given up) and the overlay follows, else the answer for the engine.
    int CountFailure(CBackJob* pJob, DWORD dwStatus, int nVerdict, UINT nCode, LONG* pbAbort,
                     const NorbProgressInfo* pProgress, BOOL bMove, int nChangeKind);
    // The engine finds the report's source and destination in sync (TelvaSessionComplete.cpp).
    bool InSyncAfterAll(CBackJob* pJob, LONG* pbAbort);
    // Code 21: what the file's end needs to know of its start (BackJob.h).
    void NoteFileStart(CBackJob* pJob, LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath, LPCWSTR lpszDestPath,
                       const CBackJob::InFlightSlot& marked);
    // An Office document of a space-saving pair keeps its pin across a transfer: the local
    // file's pin (or its entry in m_MSPinnedFilePathList) goes onto its view entry, a listed
    // file is pinned again, and a ".ppt" or ".xls" upload is noted for a later check.
    void ApplyOfficePinRule(CBackJob* pJob);
    // Pins a file of m_MSPinnedFilePathList (making it a placeholder first when it is none):
    // true once it stands pinned.
    static bool PinListedFile(const CString& path);
    // Status 12: the letter case of a name differs between the trees. A mirror entry the NAS
    // no longer holds under that case is deleted; otherwise the name is a case conflict.
    void SettleCaseMismatch(CBackJob* pJob, LONG* pbAbort);
    // Adds the NAS path to m_CaseConflictPathList unless it lies at or below an entry, then
    // recomputes the pair's status.
    void AddCaseConflictPath(const CString& nasPath);
    // A scan from the local folder found an item in step with the NAS whose name the user
    // changed in letter case only while no change monitor saw it: the engine reports its
    // destination, mirror and view paths in the recorded spelling and the source in the new
    // one. The NAS item is renamed as a rename the monitor reported would rename it; false
    // when the entry is no such rename. `nasChanged`: the NAS changed the item since its record
    // (the scan left that change to the NAS's side).
    bool QueueCaseOnlyRename(CBackJob* pJob, BOOL bIsDir, SyncPathInfo* pViewPathInfo,
                             SyncPathInfo* pDestPathInfo, SyncPathInfo* pDestCachePathInfo,
                             bool nasChanged = false);
    // Special-character handling is active: a connection that supports and allows it, and
    // the table open.
    BOOL IsSpecialCharHandlingActive() const;
    // One row of the special-character table by one column; TRUE when exactly one matched.
    BOOL LookupSpecialCharRow(const CString& value, DWORD flag, SpecialCharFileRecord& row);
    // The component walk of TranslateBackDir (session lock held): the translated relative
    // part, empty when a component has no name.
    CString WalkSpecialCharComponents(const CString& relative, const CString& srcRoot, WCHAR s1,
                                      const CString& destRoot, WCHAR s2, HANDLE hDestConnection);
    // A new local name for a NAS component with special characters (session lock held).
    CString ChooseLocalName(const CString& component, const CString& translatedSoFar,
                            const CString& sourceSoFar, const CString& destRoot, HANDLE hDestConnection);
    // The name a local component stands for, from the view tree; empty when unknown.
    CString NasNameFromView(const CString& component, const CString& srcRoot, const CString& sourceSoFar,
                            const CString& translatedSoFar, WCHAR s2);
    // The trees by their base paths, in the order the look-ups try them.
    std::array<std::pair<const CString*, SyncPathInfo*>, 5> TreesInLookupOrder();
    void FreeLogPageBuffers();
    // The intake's steps.
    void ApplySafeSavePin(CFileAction* action);
    BOOL IsFilteredLocalPath(const CString& path, int attrResult, BOOL isDir, BOOL allowVanishedTmp);
    void HandleFilteredSpaceSaving(CFileAction* action);
    void AddPostProcessPath(std::vector<CString>& list, const CString& path);
    BOOL IsSelfMadeChange(CFileAction* action, int attrResult, BOOL isDir);
    void FillActionContext(CFileAction* action, CActionContext* context, BOOL oldNameValid);
    BOOL MarkNewPathInView(CFileAction* action, CActionContext* context, int attrResult, BOOL isDir);
    void MarkOldPathInView(CFileAction* action, CActionContext* context, BOOL newTestFailed);
    BOOL IsSmartModePath(const CString& path, BOOL* equalsFolderEntry);
    void ArchiveLocalRemoval(CFileAction* action, const CString& viewPath, const NorbViewFileInfo* nasInfo,
                             BOOL equalsFolderEntry);
    // The insertion's steps.
    void CheckQueuedMemory(LPCWSTR caller, BOOL countingOne);
    BOOL ShouldSkipInsert(CFileAction* action, BOOL* relaunch, BOOL* duplicate, BOOL* busy);
    static QueuedActionMarks MarksOf(const CFileAction* action);
    // The view marks, the overlay and the status of a queued action; `isDir` null asks
    // the trees for its folder flag.
    void MarkQueuedAction(const QueuedActionMarks& marks, const BOOL* isDir);
    void WarnRecycleBinIfDue();
    void SetActionFileSize(CFileAction* action);
    void DecideCopyDir(CFileAction* held);
    // TRUE when the status is to be refreshed (once the session mutex is released).
    BOOL ReleaseSmartDeleteMark(CFileAction* held);
    bool AddedIsAnotherItem(const CFileAction* held, const CFileAction* add);
    // Where an item gone from `localPath` is now when a folder above it was moved on at once:
    // that move's removal and addition still wait, in the rest of the batch under way or in
    // the monitor's queue. Empty when none is found.
    CString PlaceAfterQueuedMoveAbove(const CString& localPath);
    void MergeHeldRemovalIntoMove(CFileAction* held, CFileAction* add);
    // An item moved to the local path a moment ago (a removal and an addition taken for a
    // move), kept for a while (session mutex held).
    void NoteMovedIn(const CString& localPath, const CString& fromPath, bool joined = true);
    bool MovedInLately(const CString& localPath) const;
    CString MovedInFrom(const CString& localPath) const;
    void UpdateSpecialCharNameForMove(CActionContext* heldContext, CFileAction* add,
                                      CActionContext* addContext);
    // The status decision and its parts.
    BOOL HasStatusWork(BOOL secondPass);
    BOOL IsViewMarkerPresent(const CString& marker);
    // Items set aside after a failure stand in the error-ignore tree of the view.
    BOOL HasErrorIgnoredItems();
    // The sync-error centre's entries under a folder of the error-ignore tree, handed to `take`
    // in the order of the walk until it answers false; false when it did.
    struct RetriedPaths {
        std::vector<CString> files, folders;
    };
    bool VisitSyncErrorEntries(const CString& strPath,
                               const std::function<bool(const SyncErrorFileInfo&)>& take);
    bool VisitSyncErrorEntries(const CString& strPath, RetriedPaths& retried,
                               const std::function<bool(const SyncErrorFileInfo&)>& take);
    void ResetCountersOnIdle();
    void CloseTreeConnections();
    // Every database the pair opens; those of a start but the log-event queue; and the
    // special-character and post-process ones, which live from open to close.
    void ReleaseDatabases();
    void ReleaseActionDatabases();
    void ReleaseKeptDatabases();
    // Opens one kept database of the pair; the table type code and its texts.
    template <class Table>
    void OpenKeptDatabase(SessionDatabase& database, Table*& table, int typeCode, LPCWSTR name,
                          LPCWSTR useText, LPCWSTR notUseText, DWORD useLevel);
    template <class Table> void ReleaseDatabase(SessionDatabase& database, Table*& table) {
        if (table) {
            CTelvaDBTable* generic = table;
            database.db.ReleaseTable(&generic);
            table = nullptr;
        }
        database.db.DBDisconnect();
        database.bInUse = FALSE;
    }
    // An engine connection of one of the pair's local trees; null when it cannot be opened.
    static HANDLE OpenTreeConnection(SyncPathInfo& record);
    static bool IsCloudFileLibraryBound();
    // Deletes the view tree's ".synchronizing" records and, unless placeholders keep them,
    // its ".error" records.
    void ClearViewMarkers();
    void OpenSelectiveSyncDB(const std::vector<CString>& oldList);
    // The registry values of the pair's key.
    void ReadCloudErrorTypeVersion();
    void DeleteOldSelectiveSyncValues();
    // The separator a local path is written with.
    static WCHAR LocalSeparatorOf(const CString& path);
    // Space-saving mode's helpers.
    void SetSyncRootKey(LONGLONG* key);
    BOOL WaitForUnregisterAnswer();
    void SettleCloudFileCopyFailure(int code, const CString& localPath, const CString& nasPath, LONG* cancel);
    // Pin requests: the steps of SyncFileWithFlag.
    void RequestScanAfterPinChange();
    BOOL MirrorEntryPresent(const CString& localPath);
    BOOL FreeUpFileSpace(const CString& path, bool* dehydrated);
    BOOL ReplaceByEmptyPlaceholder(const CString& path);
    void FreedUp(const CString& path);
    void DeferFreeUpSpace(const CString& path);
    void FetchAfterPinRequest(const CString& path, LONGLONG flags, CString& lastHandled);
    BOOL QueuePinnedDownload(const CString& nasPath, const CString& mirrorPath, LONGLONG flags);
    BOOL QueueFolderFreeUpSpace(const CString& folder, LONGLONG flags);
    void RefreshStalePlaceholder(const CString& localPath, const CString& nasPath, LONG* cancel);
    BOOL QueueNasFileScan(const CString& nasPath);
    // An item that counts in a folder's listing: its name there (with ListCountedTree, its
    // path below the folder listed), whether it is a folder, and of a folder listed through,
    // whether it holds none.
    struct CountedItem {
        CString path;
        bool folder = false;
        bool empty = false;
    };
    // What a folder's listing leaves out: the program's own entries (Own), those and what the
    // pair never synchronises (Unsynced: the NAS's veto list and the pair's folder exclusions,
    // the share marker too), or in the view tree only its ".telva" mark folders (Records), where
    // every other entry is a record of the last state or the engine's note of one.
    enum class ListingFilter { Own, Unsynced, Records };
    // Whether the folder holds an item that counts under `filter`; with `pCounted`, all those
    // items, in the listing's order.
    DWORD ListFolderEmpty(SyncPathInfo* pPathInfo, const CString& path, BOOL* pbCancel, BOOL* pbEmpty,
                          ListingFilter filter, std::vector<CountedItem>* pCounted = nullptr);
    // The items of the view tree at `path` that count as records (ListingFilter::Records, at
    // every level), each folder before what it holds; the folders `descend` takes, by their
    // path below `path`, are listed through. 0, or the failure of a folder's listing.
    DWORD ListCountedTree(SyncPathInfo* pPathInfo, const CString& path, LONG* pbCancel, BOOL* pbEmpty,
                          const std::function<bool(const CString&)>& descend, std::vector<CountedItem>* pItems);

    // The queues' steps.
    BOOL FillScanContext(CFileAction* action, CScanPathContext* context, const CString& strPath, BOOL bIsDir,
                         SyncPathInfo* pSrc, SyncPathInfo* pView, SyncPathInfo* pDest,
                         SyncPathInfo* pSrcCache, SyncPathInfo* pDestCache);
    BOOL StoreScanAction(CTelvaScanFileLogTable* table, CFileActionQueue& queue, CFileAction* action);
    // Takes the head of a scan table or queue into the slot; TRUE when one was taken.
    BOOL TakeScanAction(CTelvaScanFileLogTable* table, CFileActionQueue& queue, CFileAction* slot);
    // Puts the action in a slot that a stop keeps from running back at the head of the
    // queue it was taken from, so that it runs once the stop lifts.
    void ReturnScanAction(CFileAction* slot);
    // A wait of the scanning or polling thread: pumps the thread's messages and tests `done`
    // whenever m_hSyncWorkEvent or a message wakes it, until it holds (1) or a stop comes (0).
    template <class Done> int WaitPumping(LONG* pStop, Done done);
    // Wakes the waits of WaitPumping to test their conditions again.
    void SignalSyncWork();
    void ReleaseSlot(CFileAction* slot, int reason);
    // Removes the entry a job's slot names from an in-flight list and empties the slot.
    void ReleaseInFlightPath(std::vector<ProcessPathEntry>& list, CBackJob::InFlightSlot& slot);
    // Waits at most `ms` for the change monitor to meet the entry; TRUE once it has.
    BOOL WaitForInFlightHit(std::vector<ProcessPathEntry>& list, const ProcessPathEntry& key, DWORD ms);
    // The start's and the stop's steps. A worker without a procedure is not started (0).
    DWORD StartWorker(HANDLE& thread, HANDLE& event, SharedFlag& stopFlag, LPTHREAD_START_ROUTINE proc,
                      DWORD stackSize, BOOL manualReset, BOOL* eventFailed);
    // TRUE when the thread did not end in time and was terminated.
    BOOL StopWorker(HANDLE& thread, HANDLE& event, SharedFlag& stopFlag, LPCWSTR text, BOOL resetFirst);
    void RunConnectThread();
    void CheckLocalDisk();
    void ReadShowEmptyFolderSetting();
    void DeleteShowEmptyFolderSetting();
    void OpenFinishDatabases();
    void OpenLogEventInfoDatabase();
    template <class Table>
    void RecreateDatabase(SessionDatabase& database, Table*& table, int kind, int typeCode, LPCWSTR name);
    // Pumps the thread's messages until `done` holds, without a time limit.
    template <class Done> void WaitPumpingForever(Done done);
    // One value of the pair's registry key: 0 or the error, *keyFailed set when the key
    // itself could not be opened.
    LONG SetPairValue(LPCWSTR name, DWORD type, const void* data, DWORD size, BOOL* keyFailed);
    LONG SetPairText(LPCWSTR name, const CString& text, BOOL* keyFailed = nullptr);
    LONG SetPairDword(LPCWSTR name, DWORD value, BOOL* keyFailed = nullptr);
    // Takes a value out of the pair's key: 0 also when the key or the value is not there.
    LONG DeletePairValue(LPCWSTR name);
    // A list of paths kept in the pair's key as one value, one path each (none: no value).
    // `paths` is read under the session mutex with its change count `change`; the copy is
    // written unless one of a later change is kept already (`kept`, under `keptLock`).
    // Called without the session mutex held.
    void KeepPairPaths(LPCWSTR name, const std::vector<CString>& paths, const ULONGLONG& change,
                       ULONGLONG& kept, std::mutex& keptLock);
    // Takes `path` (letter case aside) out of such a list, counting the change: whether it
    // was there. The caller then keeps the list.
    bool TakePairPath(std::vector<CString>& paths, ULONGLONG& change, const CString& path);
    // The paths kept so, each once (letter case aside), at most `most` (the last ones). A
    // value that cannot be read is taken as none kept.
    std::vector<CString> ReadPairPaths(LPCWSTR name, size_t most);
    // The scanning thread's parts: a cycle (TRUE: the next begins at once), its scan pass,
    // one action and the cycle's end.
    void RunScanningThread();
    BOOL RunScanCycle();
    void RunScanPass(BOOL timer, const LARGE_INTEGER& start);
    BOOL IsScanStopCondition();
    BOOL IsSyncSignalStop();
    void RunScanAction(CFileAction* slot);
    // A file whose last scans its trees did not answer is scanned again on a wait that grows
    // with them (NoteUnansweredScan counts them, a scan that answers ends the count). A file
    // not yet due goes back to the tail of its queue (FALSE), and the pass takes the next.
    BOOL IsScanDue(CFileAction* slot, ULONGLONG* pDue);
    void NoteUnansweredScan(const CString& path, bool answered);
    // The wait before a look asked again after `failed` unanswered ones in a row: none after
    // the first, half a second more for each further one, five seconds at most.
    static DWORD UnansweredWaitMs(DWORD failed);
    // Everything queued waits for its time: the thread waits for the earliest, new work or
    // a stop.
    void WaitForScanDue(ULONGLONG due, UINT queued);
    UINT QueuedScanCount();
    void RunCycleEnd(BOOL stopped, BOOL timer, const LARGE_INTEGER& start);
    // The passes after a cycle's sync work: TRUE when they queued scans for the next cycle.
    BOOL RunSettlingPasses();
    void PostSyncSummary();
    // The action threads' parts (TelvaSessionActions.cpp).
    // What the Office rules make of an upload: dispatch it, hold it back, drop it (a
    // removal of a held path), or leave it and send what is held first.
    enum class OfficeStep { Dispatch, HoldBack, Drop, Flush };
    OfficeStep ApplyOfficeRules(CFileAction* slot, WCHAR separator, int rowId);
    // The pair may not work now, or the NAS asks for a pause (sync-signal level 6).
    BOOL IsDispatchHeld();
    void WaitHeldRound(HANDLE event);
    // The end of an admitted transfer of the direction (1 upload, 2 download) made room:
    // counted, then the direction's action thread woken.
    void SignalRoom(int type);
    UINT RoomSignals(int type) const;
    // After a refused admission: the event reset, then a wait of up to `ms` for it. Room
    // made since `seen` (RoomSignals before the admission) leaves the event set.
    void WaitForRoom(int type, UINT seen, DWORD ms);
    BOOL IsUploadHeadSmall();
    // The first upload into the slot, left in its store (the table's row id, or -1).
    BOOL PeekUploadTable(CFileAction* slot, int* rowId);
    BOOL PeekUploadQueue(CFileAction* slot);
    void RemoveFromUploadStore(int rowId);
    void HoldBackUpload(CFileAction* slot, int rowId);
    // The slot back to the pool and the admission of an upload undone.
    void UndoUploadAdmission(CFileAction* slot);
    void WaitForSteadySize(const CString& path);
    void HandOverUpload(CFileAction* slot);
    // The first download of the folder or file side into the slot, taken from its store.
    BOOL TakeDownloadAction(CFileAction* slot, BOOL folderFirst);
    void Throttle(CFileAction* slot, BOOL upload);
    void StartDispatchThread(CFileAction* slot, BOOL upload);
    // The tray text is to be computed again at the main window's next refresh.
    void RequestTrayRefresh();
    // The dispatch's parts (TelvaSessionDispatch.cpp).
    // The stop test's latch: set (status refreshed once) when the pair stops, cleared when
    // it may work again; TRUE.
    BOOL LatchStopped(BOOL bGroupOne, BOOL bNoLatch);
    void UnlatchStopped();
    // The pair has nothing queued, admitted or scanning and is not up to date; then the
    // scanning thread is woken when neither the error nor the synchronizing marker folder
    // is in the view tree.
    BOOL IsIdleForScan();
    void WakeScanningIfIdle(BOOL bNoSlaveText);
    // The executors' shared parts (TelvaSessionExecute.cpp).
    // The entry of every executor: FALSE when the pair is closing or must stop (logged with
    // the executor's name); else the context's records are copied into `records`.
    BOOL EnterExecutor(LPCWSTR name, CActionContext* context, ActionRecords* records,
                       const CFileAction* action = nullptr);
    // The two flag words of an engine job of the action: `kind` its low kind bits; a copy
    // also carries 0x20000 and the high backup bits 0x1, 0x4 and 0x20.
    void GetActionJobFlags(const CActionContext* context, DWORD kind, BOOL copy, DWORD* lo, DWORD* hi);
    // StartSync with the working records, the view and its marker folders when the action
    // keeps the view tree.
    int StartActionJob(ActionRecords* records, const CActionContext* context, DWORD lo, DWORD hi);
    // Queues the action again with a context of its own.
    void RequeueAction(const CFileAction* action, const CActionContext* context);
    // Queues again an action whose tree root could not be found (a NAS that refuses the
    // session, a drive gone), after a wait that grows with the checks failed in a row; a
    // root found again starts the count anew (RootCheckPassed).
    void RequeueAfterMissingRoot(const CFileAction* action, const CActionContext* context);
    void RootCheckPassed() { m_unRootChecksFailed = 0; }
    // Queues the action again after the wait for the given count of failures in a row:
    // none for the first, then half a second more for each, up to five seconds.
    void RequeueAfterFailures(const CFileAction* action, const CActionContext* context, DWORD failed);
    // The wait itself, on the caller's thread; cut short when the pair stops.
    void WaitAfterFailures(DWORD failed);
    // A folder a job's copy pass could not make or list for want of an answer (the engine's
    // status -1): looked at again from its side after the wait for the folder looks failed in
    // a row (AlignFolderAfterFailure counts the same looks), the pair re-synced once they
    // keep failing.
    void RescanUnansweredFolder(const CString& path);
    void RenameLookUnanswered(const CFileAction* pAction, const CActionContext* lpContext, LPCWSTR lpszPath,
                              LPCWSTR lpszOldPath);
    // A move toward the NAS into another folder under another name is made there in two steps
    // (moved under its old name, then renamed; or renamed where it is first when its name is
    // taken where it goes). One whose answer was lost may have stopped between them, the item
    // at the first step's place, which no record holds, holding what the moved folder's
    // records hold (another device's folder there is left alone): the step left is made. 0 when looked
    // (*finished: the item is at its new place now), else the look's or the step's failure.
    int FinishMoveLeftHalfway(const ActionRecords& records, const CString& oldDest, const CString& newDest,
                              const CString& oldView, const CString& newView, bool* finished);
    // A scan of the path from the side the handle belongs to (the local folder: upload
    // form, the NAS: download form): the scan's answer, or -1 when the handle is neither.
    int AddRescan(const CString& path, BOOL isDir, HANDLE side, LONGLONG n64ScanFlag = 0);
    // The path of the local folder the action's overlay stands for.
    CString LocalSidePath(const ActionRecords* records, LPCWSTR sourcePath);
    // The root of the tree a record's path lies in, by the record's path, else its second
    // root, else its root.
    CString RecordRoot(const SyncPathInfo& record);
    // The session record whose root begins the path (the local folder's first), or null.
    SyncPathInfo* SessionRecordOfRoot(const CString& root);
    // Removes the view path's marks under the synchronizing, error and error-ignore trees.
    void ClearViewMarks(SyncPathInfo* view, const CString& viewPath, BOOL isDir);
    // One folder's record in the change history: operation 5 with the category of the error.
    void AddFolderHistory(const CString& path, int updateFrom, DWORD error);
    // The executors of additions and modifications share every step but a few.
    int ExecuteAddOrModify(BOOL add, LPCWSTR lpszPath, LPCWSTR lpszCachePath, CFileAction* pAction,
                           CActionContext* lpContext, CStringArray* pAryView, CStringArray* pAryDestination,
                           CStringArray* pAryDestCache, BOOL bCopyDir);
    // The destination, view and destination-cache paths of one destination into the
    // working records (a missing view or cache entry keeps the path before it); FALSE when
    // one does not fit its record.
    BOOL WriteDestinationPaths(ActionRecords* records, INT_PTR index, const CStringArray* destinations,
                               const CStringArray* views, const CStringArray* destCaches, CString* viewPath,
                               CString* destCachePath);
    // The folder step of one destination (the engine's folder call and its outcome); FALSE
    // when the destination's result is a failure.
    BOOL ExecuteFolder(BOOL add, LPCWSTR lpszPath, const CFileAction* action, ActionRecords* records,
                       CActionContext* context, const CString& viewPath, const CString& destCachePath);
    // Removes the view records of a folder added here that the NAS does not hold, before the
    // folder is made there (never the view's root).
    void DropRecordsBelowNewFolder(const CString& viewPath, LPCWSTR lpszPath);
    void RecordFolderCopied(LPCWSTR lpszPath, ActionRecords* records, CActionContext* context,
                            const CString& viewPath, DWORD error);
    void HandleFolderFailure(BOOL add, LPCWSTR lpszPath, const CFileAction* action, ActionRecords* records,
                             CActionContext* context, const CString& viewPath, CBackJob* job,
                             BOOL engineResult, DWORD error);
    // After a folder call that failed for no known reason: each cache follows its tree, and
    // the side that still has the folder is scanned again (the view entry goes when neither has);
    // when a side does not answer, `action` is queued again.
    void AlignFolderAfterFailure(BOOL add, LPCWSTR lpszPath, const CFileAction* action,
                                 ActionRecords* records, CActionContext* context, const CString& viewPath);
    // One more folder look in a row without an answer: their count, or 0 once past the retries,
    // when the pair is re-synced instead (the count starts again).
    DWORD CountFolderLookFailure();
    // A folder look that got no answer: `action` is queued again on the growing wait of such
    // looks in a row (true); past the retries the pair is re-synced instead.
    bool FolderLookUnanswered(const CFileAction* action, const CActionContext* context);
    // The notes of folder additions left unsettled for want of the NAS's answer
    // (m_FolderAddsUnsettled): set or refreshed, ended, and whether one still stands that the
    // removal of the local folder `removedFolder` touches (a note not refreshed within a minute
    // no longer does).
    void NoteFolderAddUnsettled(const CString& localPath);
    void EndFolderAddUnsettled(const CString& localPath);
    bool IsFolderAddUnsettled(const CString& removedFolder);
    // A folder removal toward the NAS (`localPath` here), its target looked at: true once no
    // folder addition it touches stands unsettled, after waiting a while for one that does.
    bool FolderAddsSettledForRemoval(const CFileAction* pAction, const CActionContext* lpContext,
                                     const CString& localPath, const CString& destPath);
    // A local destination that differs only in letter case from what the disk holds goes to
    // the case-conflict list.
    void CheckLocalCaseConflict(LPCWSTR name, LPCWSTR lpszPath, ActionRecords* records);
    // The kind test of the source failed with `code`: FALSE when the executor must end now.
    BOOL HandleKindTestFailure(BOOL add, LPCWSTR lpszPath, CFileAction* action, ActionRecords* records,
                               CActionContext* context, CStringArray* pAryView, INT_PTR index, int code);
    // The root check of deletions and renames: FALSE when the executor must end now.
    BOOL CheckActionRoots(LPCWSTR name, CFileAction* action, ActionRecords* records, CActionContext* context);
    // A deletion's destination whose target is gone.
    void HandleGoneTarget(LPCWSTR lpszPath, CFileAction* action, ActionRecords* records,
                          CStringArray* pAryView, INT_PTR index);
    // A quiet deletion's file is still there on the local or the NAS side.
    BOOL IsQuietTargetPresent(const ActionRecords* records);
    // The path names the pair's local folder or its NAS folder itself.
    bool IsPairRootFolder(const CString& path) const;
    // The scan verdicts' parts (TelvaSessionScanComplete.cpp, TelvaSessionScanErrors.cpp):
    // TRUE when the entry's view marks changed.
    BOOL ScanCompleteWork(CBackJob* pJob, DWORD dwSyncStatus, BOOL bIsDir, SyncPathInfo* pSrcPathInfo,
                          SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                          SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo, LONG* pbAbort,
                          int32_t* pnSpaceSavingMode, const CString& localSide, bool quiet, bool freeUpSpace,
                          BOOL bEntriesWalked);
    BOOL ScanCompleteOtherReport(CBackJob* pJob, DWORD dwStatus, DWORD dwSyncStatus, BOOL bIsDir,
                                 const NorbProgressInfo* pProgress, SyncPathInfo* pSrcPathInfo,
                                 SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                                 SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                                 LONG* pbAbort, int32_t* pnSpaceSavingMode);
    // A local file the NAS still holds, gone here in a restoring space-saving scan, comes back
    // as an online-only placeholder of the NAS file.
    void RestoreAsPlaceholder(const CString& localPath, CActionContext* context, LONG* pbAbort);
    // The cloud-file state of an entry found in sync (space-saving pairs).
    void SettleCloudFileState(CBackJob* pJob, const CString& localPath, BOOL bIsDir, LONG* pbAbort);
    // The NAS holds this very file (size, and time within 2 s) and no upload of it waits or
    // runs: only then may the local copy give way to a placeholder.
    BOOL IsSafeToDehydrate(const CString& localPath, LONG* pbAbort);
    // The handlers' shared steps (TelvaSessionEnter.cpp).
    void ExcludePlaceholder(const CString& path, BOOL bIsDir, BOOL bFileDelete, LPCWSTR caller,
                            LONG* pbCancel);
    BOOL RecordSpecialCharPostProcess(const CString& path, BOOL bIsDir, LPCWSTR caller);
    void RemoveStaleResumeFiles(const CString& folder, const SyncPathInfo* block, LONG* pbCancel);
    // Moves the view entry from the synchronizing and error roots to the error-ignore root,
    // with the error and the side it came from (1 local, 2 NAS).
    void MarkErrorIgnored(const CString& view, BOOL bIsDir, DWORD dwError, DWORD dwOrigin);
    // Stores a sync action with its context in the table (a copy: both records stay the
    // caller's to free) or, without one or when the row is refused, in the queue, which then
    // owns both. FALSE when neither took it; `pInTable` (when given) tells whether the table did.
    static bool StoreSyncAction(CTelvaSyncFileLogTable* table, CFileActionQueue& queue,
                                std::unique_ptr<CFileAction>& action,
                                std::unique_ptr<CActionContext>& context, bool* pInTable = nullptr);

public:
    // ---- links to other objects
    IConnectionService* m_pConnection;
    IMainWindowService* m_pMainDlg;
    CBackManager m_BackManager;
    CDirMonitor* m_pDirMonitor = nullptr;
    // Held while the monitor is made or destroyed at the local folder's going and coming back
    // or at the close, and by a download's wait while it reads the monitor's queues: that wait
    // runs on a job thread, which would otherwise read a monitor being deleted.
    std::mutex m_DirMonitorSwap;
    // The queue the scanning thread's last taken action came from (PreScanningAction, for
    // ReturnScanAction; the watchdog takes from queues of its own).
    CFileActionQueue* m_pScanSlotQueue = nullptr;
    LONGLONG m_hSyncRootConnection = 0;
    // The connection key of the sync root while it is connected (session mutex).
    LONGLONG* m_hSyncRootKey = nullptr;
    // The answer to a failed unregistration's prompt: the event is signalled by the answer,
    // the result cleared when the user gives up; the wait ends once the session closes.
    HANDLE m_hUnregisterEvent = nullptr;
    HRESULT m_hrUnregisterResult = 0;
    std::atomic<BOOL> m_bUnregisterWaitEnded{0};
    // The mode the polling thread applied last.
    BOOL m_bAppliedUseSpaceSaving = 0;
    // The hydrations in flight and the downloads running now, by their callback-record
    // copies (session mutex).
    FetchDataRequestList m_FetchDataRequests;
    std::vector<const void*> m_DownloadingList;

    // ---- status, counters and flags
    // Read without the mutex by every thread that asks whether the pair is busy or idle.
    std::atomic<DWORD> m_dwTrayIconType{
        4}; // 0 none, 1 syncing, 2 error, 3 up to date, 4 not connected, 5 paused
    // The pair has nothing left to do, but shows 2 for items set aside after a failure: the
    // threads that wait for an idle pair take it for one.
    std::atomic<bool> m_bIdleWithIgnoredItems{false};
    CString m_strStatusText, m_strStatusMessage;
    BOOL m_bDuringWatchDogScan = 0;
    // The admission counters: the controller reads them from other threads.
    // Conflicts added to the conflict store, and the prompt thread's conflict passes ended: a
    // conflict recorded after the pass looked at the store starts another.
    std::atomic<UINT> m_unConflictsRecorded{0}, m_unConflictPassesEnded{0};
    std::atomic<UINT> m_unCheckedJobs{0}, m_unCheckedUploadJobs{0}, m_unCheckedDownloadJobs{0};
    std::atomic<UINT> m_unCheckedDownloadFolderFirstJobs{0};
    std::atomic<UINT> m_unRunningJobs{0}, m_unRunningUploadJobs{0}, m_unRunningDownloadJobs{0};
    std::atomic<UINT> m_unRunningDispatchThreads{0};
    // Admitted actions waiting on their dispatch thread that lent their place in the
    // controller's budget (LendPlace), by kind: the checked counters above still count
    // them, GetJobCounters leaves them out.
    std::atomic<UINT> m_unLentUploadPlaces{0}, m_unLentDownloadPlaces{0}, m_unLentFolderFirstPlaces{0};
    // The admission under way takes a lent place back rather than counting a new action
    // (session mutex).
    BOOL m_bTakingPlaceBack = 0;
    // Ends of admitted uploads and downloads so far (SignalRoom).
    std::atomic<UINT> m_unUploadRoomSignals{0}, m_unDownloadRoomSignals{0};
    // The NAS's slow-down throttle: set by the polling thread, counted by both action threads.
    std::atomic<UINT> m_unWaitingMSTime{0};
    std::atomic<UINT> m_unSlowDownCount{0};
    std::atomic<UINT> m_unScanningJobs{0};
    std::atomic<UINT> m_unBuildFullCacheJobs{0};
    std::atomic<UINT> m_unRunningSyncJobs{0};
    // Jobs counted by StartSync that the job manager may not list yet (session mutex): while
    // one is, an empty job list does not mean that no counted job runs.
    std::atomic<UINT> m_unStartingJobs{0};
    UINT m_unCheckedSyncNum = 0;
    UINT m_unQueuedCount = 0, m_unStartedCount = 0, m_unCompletedCount = 0;
    // The highest sync-log index learnt from the NAS, taken as unsigned.
    LONGLONG m_un64MaxLogNumber = 0;
    SharedValue<BOOL> m_bScanning{1};
    BOOL m_bInPreStartAction = 0;
    SharedFlag m_bExit; // also the cancel flag of long engine calls
    SharedValue<BOOL> m_bUseSpaceSaving{0};
    SharedValue<BOOL> m_bDuringBuildFullCache{0};
    BOOL m_bSpaceSavingSettingPending = 0;
    SharedValue<DWORD> m_dwSessionErrorCode{0};
    int m_nSpaceSavingSetting = 1;
    SharedValue<BOOL> m_bIsValidSession{0};
    SharedValue<BOOL> m_bConnecting{1};
    SharedValue<BOOL> m_bLocalRootFolder{1};
    // Latched by the stop test on any thread that asks it; read by the workers without the
    // session mutex.
    SharedValue<BOOL> m_bActionStopped{0};
    BOOL m_bMonitorRunning = 0;
    // Marks a stop waits on while another thread is inside: each is set before that thread
    // looks at m_bExit, so either the stop sees the mark or the thread sees the stop.
    std::atomic<BOOL> m_bDuringInitFinish{0};
    std::atomic<BOOL> m_bInStartAction{0}, m_bInInsertAction{0}, m_bInResolve{0};
    // The batch MonitorStartAction walks (its slots emptied as they are taken), while it walks it.
    const std::vector<CFileAction*>* m_pStartBatch = nullptr;
    BOOL m_bUpdateView = 1;
    // Set under the session mutex with the sync-root key; read without it by the pair's
    // threads and the shell's queries.
    std::atomic<BOOL> m_bSyncRootConnected{0};
    SharedValue<BOOL> m_bReadDeletable{0};
    SharedValue<BOOL> m_bIsLocked{0};
    std::atomic<BOOL> m_bSpaceSavingChange{0};
    BOOL m_bIsViewFolderEmpty = 0;
    SharedValue<BOOL> m_bDuringConvertFiles{0};
    BOOL m_bLocalRootMissing = 0;
    BOOL m_bKeepErrorMarker = 0;
    BOOL m_bCloudErrorTypeVersion = 0;
    BOOL m_bHomeFolder = 0;
    BOOL m_bNotShowEmptyFolderCheck = 0;
    BOOL m_bLanSyncAtStart = 1;
    BOOL m_bSpecialCharFileSupported = 0;
    LONG m_bFullLocalScanRequested = 0; // Interlocked: set by the monitor's threads
    LONG m_bLocalChangesLost = 0;       // Interlocked: the monitor's reports were lost since the last full scan
    // How often the local folder's watch ended, came back or lost its queue; each job keeps the
    // count of its start (CBackJob::m_ulOwnerMark).
    std::atomic<ULONG> m_localWatchBreaks{0};
    // The watch came back on another folder under the local folder's path since the start, or
    // since a folder was last kept as the pair's: a loss of the monitor's reports is then
    // looked for here alone, never from the NAS's side (the records are of the folder the pair
    // synchronised, and what this one lacks was never removed).
    std::atomic<bool> m_bLocalFolderReplaced{false};
    // The folder last kept as the pair's since the start (KeepLocalFolderIdentity), for the
    // monitor's thread.
    std::mutex m_settledLocalFolderLock;
    std::optional<FolderIdentity> m_settledLocalFolder;
    // The latest moment the folder the key keeps is known to have stood at the local folder's
    // path, in FILETIME ticks; 0 while unknown. From the pair's last refresh before this start
    // (kept in whole seconds, so the start of that second), then each keep. A folder made anew
    // there is made after it; the pair's own folder was made before it.
    std::atomic<ULONGLONG> m_ullKeptFolderStoodBy{0};
    FILETIME m_ftLastRefreshCache{};

    // The worker threads' stop flags; they are passed to the engine as cancel flags.
    SharedFlag m_bStopConnectThread, m_bStopPollingThread, m_bStopScanningThread;
    SharedFlag m_bStopUploadThread, m_bStopDownloadThread, m_bStopFreeUpSpaceThread;
    SharedFlag m_bStopRetryThread, m_bStopCheckShareItemThread;
    // A pause holds the connect thread at its gate (between its steps, never inside a lock).
    BOOL m_bConnectThreadSuspended = 0;
    // The connect step completed (the pair's action threads run).
    BOOL m_bConnectFinished = 0;
    // Set by a pause or resume, for the polling thread.
    SharedValue<BOOL> m_bSyncStatusChanged{0};
    // The thread that flushes the scan work of a pause (one at a time).
    HANDLE m_hPauseFlushThread = nullptr;
    BOOL m_bCheckConnectionRequested = 0;

    // ---- configuration of the pair, from its stored record
    UINT m_unPairConnectionID = 0;
    UINT m_unFolderPairID = 0;
    BOOL m_bIsSyncingPath = 0;
    SharedValue<BOOL> m_bSyncStatus{1};
    SharedValue<LONGLONG> m_n64ProcessedMaxLogIdx{-1};
    std::atomic<ULONGLONG> m_ullOldestLogEntryWork{0}; // 0: none (NoteLogEntryWork)
    CString m_strShareFolderPath;
    CString m_strShareSubPath;
    CString m_strShareFolderFullPath;
    CString m_strShareFolderAlias;
    CString m_strSyncInfoPath;
    CString m_strRegPath;
    std::vector<CString> m_SelectiveSyncFolders;
    SharedValue<int> m_nPrivilege{0};
    // The volume the NAS names for the pair's folder and the one the pair applied: the
    // connection's threads and the connect and polling threads write them while every worker
    // asks whether the pair may go on. Written under the session mutex and m_VolumeTextLock
    // both; read under either (the lock of their own is held for the read alone, so that a
    // caller holding any other lock may take it).
    CString m_strRegVolumePath, m_strVolumePath;
    mutable std::mutex m_VolumeTextLock;
    struct VolumeTexts {
        CString nas, applied;
    };
    VolumeTexts GetVolumeTexts() const;
    // The NAS names a volume for the folder, and not the one applied (with `appliedKnown`:
    // and one was applied).
    bool IsVolumeMoved(bool appliedKnown = false) const;
    CString m_strSlaveID;
    CString m_strQuickAccessName;
    UINT m_unMaxFileListCount = 0;

    // ---- settings copied at construction
    CString m_strUserDataFolder;
    UINT m_unCheckWaitedShareItems = 600000;
    UINT m_unKeepResumeFileDays = 7;
    UINT m_unScanningThreadNum = 2;
    UINT m_unMaxDiffLogNum = 2000;
    UINT m_unMinResumeSupportSize = 10;
    BOOL m_bUseDestCache = 1;
    BOOL m_bResumeEnable = 1;
    UINT m_unPeriodRefreshCacheHourTime = 168;

    // ---- derived paths
    CString m_strLocalRootPath, m_strNasRootPath, m_strViewRootPath;
    CString m_strDestCacheBasePath, m_strTmpDestCacheBasePath;
    CString m_strShareRoot, m_strShareRelPath;
    CString m_strNasSyncingFolderPrefix, m_strShareRootPath;
    // The NAS's list was read and holds no entry of the pair: its log is matched by the
    // volume's forms (polling thread only).
    bool m_bNasLogPrefixSettled = false;
    CString m_strNasLogPrefix, m_strNasVolumeLogPrefix;
    CString m_strSynchronizingMarkerPath, m_strErrorMarkerPath, m_strErrorIgnoreMarkerPath;
    CString m_strArchivePath, m_strResumePath;
    CString m_strSyncingFolderHash;

    // ---- the five path records
    SyncPathInfo m_MonitoredPathInfo;
    SyncPathInfo m_DestPathInfo;
    SyncPathInfo m_ViewPathInfo;
    SyncPathInfo m_DestCachePathInfo;
    SyncPathInfo m_TmpDestCachePathInfo;
    HANDLE m_hViewRootFile = nullptr, m_hDestCacheBaseFile = nullptr, m_hLocalRootFile = nullptr;

    // ---- the twelve databases
    SessionDatabase m_LogEventInfoDB, m_UploadActionDB, m_DownloadActionDB, m_DownloadFolderActionDB;
    SessionDatabase m_ScanActionDB, m_BuildCacheDB, m_ConflictFileDB, m_ErrorFileDB;
    SessionDatabase m_SelectiveSyncDB, m_ConvertFileDB, m_SpecialCharFileDB, m_PostProcessFileDB;
    CTelvaDBLogEventInfoTable* m_pLogEventInfoTable = nullptr;
    CTelvaSyncFileLogTable* m_pUploadActionTable = nullptr;
    CTelvaSyncFileLogTable* m_pDownloadActionTable = nullptr;
    CTelvaSyncFileLogTable* m_pDownloadFolderActionTable = nullptr;
    CTelvaScanFileLogTable* m_pScanActionTable = nullptr;
    CTelvaScanFileLogTable* m_pBuildCacheTable = nullptr;
    CTelvaConflictFileTable* m_pConflictFileTable = nullptr;
    CTelvaErrorFileTable* m_pErrorFileTable = nullptr;
    CTelvaSelectiveSyncTable* m_pSelectiveSyncTable = nullptr;
    CTelvaConvertFileTable* m_pConvertFileTable = nullptr;
    CTelvaSpecialCharFileTable* m_pSpecialCharFileTable = nullptr;
    CTelvaPostProcessFileTable* m_pPostProcessFileTable = nullptr;
    // The NAS case twins' note, a second table of PostProcessFile.db.
    CTelvaNasCaseTwinTable* m_pNasCaseTwinTable = nullptr;

    // ---- the in-memory queues that stand in for tables not in use
    CFileActionQueue m_SyncUploadFileActQue, m_SyncUploadTmpFileActQue;
    CFileActionQueue m_SyncDownloadFileActQue, m_SyncDownloadFolderActQue;
    CFileActionQueue m_ScanFileActQue, m_BuildFullCacheActQue;
    CFileActionQueue m_FreeUpSpaceActQue, m_TriggerFreeUpSpaceActQue;

    // ---- threads and events
    HANDLE m_hConnectThread = nullptr, m_hConnectEvent = nullptr;
    HANDLE m_hPollingThread = nullptr, m_hPollingEvent = nullptr;
    HANDLE m_hScanningThread = nullptr, m_hScanningEvent = nullptr;
    HANDLE m_hUploadThread = nullptr, m_hUploadEvent = nullptr;
    HANDLE m_hDownloadThread = nullptr, m_hDownloadEvent = nullptr;
    HANDLE m_hFreeUpSpaceThread = nullptr, m_hFreeUpSpaceEvent = nullptr;
    HANDLE m_hRetryThread = nullptr, m_hRetryEvent = nullptr;
    HANDLE m_hCheckShareItemThread = nullptr, m_hCheckShareItemEvent = nullptr;
    HANDLE m_hSyncStatusThread = nullptr;
    HANDLE m_hWaitProcessUIEvent = nullptr;
    // The empty-folder check: the last measurement (0 nothing to ask, 1 the NAS folder lost
    // its files, 2 the local folder did; only while the view tree is not empty) and the
    // user's answer, which the prompt thread sets before it signals m_hWaitProcessUIEvent.
    std::atomic<DWORD> m_dwEmptyFolderState{0};
    std::atomic<DWORD> m_dwEmptyFolderAnswer{0};
    // Its measurements in a row that got no answer, across the passes made again meanwhile.
    std::atomic<DWORD> m_unEmptyFolderUnanswered{0};
    HANDLE m_hCheckConnectionEvent = nullptr;
    CWatchDogThread* m_pWatchDogThread = nullptr;
    // Sync now came during a pass: a foreground pass follows its end.
    BOOL m_bRestartWatchDog = 0;

    // ---- the queues', the start's and the scanning thread's state
    SessionThreadProcs m_ThreadProcs{&CTelvaSession::ConnectThread, &CTelvaSession::PollingThread,
                                     &CTelvaSession::ScanningThread};
    // The progress procedure the pair's jobs report to.
    NorbProgressProc m_pfnProgressCallback = &CTelvaSession::BackupProgressCallback;
    BOOL m_bBuildingFullCache = 0;
    SharedValue<BOOL> m_bResyncStarted{0};
    BOOL m_bClearErrorStatus = 0;
    BOOL m_bScanningIdle = 0;
    BOOL m_bScanFolderFirstRunning = 0;
    BOOL m_bCheckRootFolder = 0;
    std::atomic<BOOL> m_bDuringFreeUpSpace{0};
    // The progress figures of a free-up-space pass, zeroed as its job starts.
    LONGLONG m_n64FreeUpSpaceDone = 0, m_n64FreeUpSpaceTotal = 0;
    // The free-up-space thread is asked to walk the conversion table (set at the end of a
    // scanning pass, cleared by the walk and whenever a free-up action goes to the scanner).
    BOOL m_bProcessConvertFileDB = 0;
    // The change monitor is paused while a full cache builds.
    BOOL m_bMonitorPausedForBuild = 0;
    SyncSummaryRecord m_SyncSummary;
    // Running dispatch threads (session mutex).
    std::vector<DispatchThreadRecord*> m_DispatchThreads;
    // Jobs that transfer a file now (session mutex).
    std::vector<CBackJob*> m_RunningUploadJobList, m_RunningDownloadJobList;
    // Conflicts that could not be stored in the conflict table (session mutex).
    std::vector<ConflictFileRecord> m_ConflictFileList;
    // The held upload of the upload thread (session mutex).
    CFileAction* m_pPendingUploadAction = nullptr;
    std::vector<CString> m_ConvertPendingPathList, m_MSRecheckFilePathList, m_WaitSetPinPathList;
    std::vector<CString> m_SyncErrorRetryFiles, m_SyncErrorRetryFolders;
    // The local folder a folder copy or a post-process report works on now (session mutex).
    CString m_strCurrentPostProcessPath;

    // ---- other members
    HANDLE m_hSessionMutex = nullptr;
    // Set (manual reset) whenever something the waits for the pair's work test may have
    // changed: an admission closed or undone, an engine job ended or not started, scan work
    // stored. The waits sleep on it instead of polling their counters.
    HANDLE m_hSyncWorkEvent = nullptr;
    std::vector<UINT> m_RetryIntervals;
    void** m_LogPageBuffers = nullptr;
    UINT m_unLogPageBufferCount = 0;
    std::vector<SyncLogInfo*> m_LogEventInfoRows;
    CString m_strLastUploadFolder, m_strLastUploadFile;
    CString m_strOfficeTmpNewFile, m_strOfficeTmpOldFile;
    // The team folders of the home pair with their log state, their link paths in the home
    // sync folder (index-parallel), and per link path the max-log cache's last answer (0
    // none, 1 no longer a team folder); all under the session mutex.
    std::vector<TeamFolderEntry> m_TeamFolderList;
    std::vector<CString> m_TeamFolderLinkPaths;
    std::vector<std::pair<CString, int>> m_TeamFolderMaxLogCache;
    // The share items (key: local path), the invitations (key: share id) and the own share
    // items that left the NAS's list (key: local path); under the session mutex.
    std::vector<std::pair<CString, ShareItemRecord>> m_ShareItemList, m_WaitedShareItemList,
        m_RemovedShareItemList;
    std::atomic<UINT> m_unWaitedShareItemsNum{0};
    std::atomic<BOOL> m_bHasWaitedShareItems{0};
    std::atomic<BOOL> m_bTeamFolderInfoUpdated{0};
    // The two team-folder lists the engine was last given.
    std::vector<CString> m_EngineTeamFolderInfo[2];
    FILETIME m_ftShareItemsUpdated{};

    // ---- the polling thread's state and the requests other threads make of it
    PollingLoopState m_PollState;
    std::atomic<UINT> m_unPollingCycles{0}; // cycles begun, for the thread's logs and its tests
    std::atomic<BOOL> m_bSyncNow{0}, m_bReconnect{0}, m_bResyncRequest{0};
    BOOL m_bGotSyncLogRows = 0;
    // Special-character paths of NAS entries left to the post-processing (session mutex).
    std::vector<CString> m_SpecialCharPathList;
    // The entry at which the last passes stopped because the NAS could not be probed, and
    // how many passes in a row stopped there.
    ULONGLONG m_ullProbeStuckLogId = 0;
    int m_nProbeStuckPasses = 0;
    // The entry at which the last passes stopped to wait for a move of the user's that takes
    // its item away (IsLocalMoveTakingAway), and when the first of them stopped there.
    ULONGLONG m_ullMoveAwayWaitLogId = 0;
    ULONGLONG m_ullMoveAwayWaitSince = 0;
    std::vector<LanEngineList> m_LanEngineTable;

    // ---- the intake's memory between the change monitor's calls (its thread alone)
    CString m_strRenameOldName;
    int m_nLastRenameStep = 0;
    BOOL m_bRenameOldNameValid = 0;
    BOOL m_bAllowVanishedTmpOnce = 0;
    CString m_strPinAfterSafeSave;
    CString m_strIgnoreNextModify;
    std::vector<CString> m_SmartDeleteFolderList, m_SmartDeleteExcludeList;
    // The removal or added folder the start callback holds back until the next item shows
    // what it was (session mutex).
    CFileAction* m_pHeldAction = nullptr;

    // ---- paths running jobs are busy with and paths to look at again (session mutex)
    std::map<std::wstring, int> m_mapProcessingFile;
    // The in-flight lists: files a job transfers now and paths it post-processes now, each
    // entry's value the kind of change the job makes.
    std::vector<ProcessPathEntry> m_ProcessFileList, m_ProcessFolderList;
    std::vector<SettledLocalChange> m_SettledLocalChanges;
    std::vector<OwnFolderRemoval> m_OwnFolderRemovals;
    // The local paths items were moved to lately, each with the path it came from and the
    // tick it is forgotten at (NoteMovedIn); `joined` for a move told as a removal and an
    // addition (the moves MovedInLately knows), else a rename the change monitor told as one.
    struct LocalMoveIn {
        CString path;
        CString from;
        ULONGLONG forgotten = 0;
        bool joined = true;
    };
    std::vector<LocalMoveIn> m_LocalMovesIn;
    std::vector<CString> m_PostProcessProcessingPaths, m_MSPinnedFilePathList, m_PostProcessPaths;
    // The paths of m_PostProcessProcessingPaths whose removal a job skipped because another
    // job was busy with the path: the removal is queued again once that job is done.
    std::vector<CString> m_HeldBackRemovals;
    // Those of them that are folders' removals (held back by HoldBackFolderRemoval).
    std::vector<CString> m_HeldBackFolderRemovals;
    // The file renames here skipped so (new name, old name): the old name's removal is one of
    // m_HeldBackRemovals, and a rename in letter case only is asked again instead.
    std::vector<std::pair<CString, CString>> m_HeldBackRenames;
    // The old names of those asked again: their removal waits for the proof below.
    std::vector<CString> m_RemovalsOnceRenamed;
    // The new names of the renames in letter case only so skipped, and those of them that a
    // job of this pair put on the NAS under that very spelling (the rename's own success, or
    // an upload of the file under it): only that lets the old name go from the NAS. A file of
    // the new name's size and time proves nothing; another device's may have both.
    std::vector<CString> m_CaseRenamesAwaited, m_CaseRenamesMade;
    // Paths whose scan or change the pair refused while its connection was not ready and the
    // pair itself still counted as valid (a short gap of a connection check that signed in
    // again): each is scanned again once the connection is back (RescanRefusedWhileNotReady).
    // Past the bound, or for a tree the rescan does not serve, the pair re-syncs instead.
    struct RefusedPath {
        CString path;
        BOOL isDir = FALSE;
        HANDLE side = nullptr;
    };
    std::vector<RefusedPath> m_RefusedWhileNotReady;
    BOOL m_bRefusedOverflow = 0;
    void NoteRefusedWhileNotReady(const CString& path, BOOL isDir, const SyncPathInfo* side);
    // A change refused so, noted as what finds it again: an item added or changed (or a
    // rename's new name) by a scan of it on its own side; an item removed (or a rename's old
    // name) by a scan of its folder on the other side, which still holds it: a scan finds
    // only what is there.
    void NoteRefusedChange(DWORD action, const CString& path, const CString& oldPath, BOOL isDir,
                           const SyncPathInfo* side, const SyncPathInfo* other);
    void RescanRefusedWhileNotReady();
    // The local destinations of the moves under way, by what carries each (NoteMoveIntoLocal).
    std::vector<std::pair<const void*, CString>> m_MovesIntoLocal;
    // The local paths of the NAS removals that wait for a move under way here, by the log
    // entry of each; an entry counts until the processed log index has passed it.
    std::vector<std::pair<CString, ULONGLONG>> m_NasRemovalsAwaitingMove;
    // The local files whose uploads wait for such a removal, or for the NAS's log to tell a
    // removal (HoldRescanForNasLog), each with the time it is let go at the latest
    // (HoldsUploadForNasRemoval). Guarded by the session mutex.
    std::vector<std::pair<CString, ULONGLONG>> m_UploadsHeldForNasRemoval;
    // The local folders of NoteNasRespelling, each with the time its note ends at the latest.
    // Guarded by the session mutex.
    std::vector<std::pair<CString, ULONGLONG>> m_NasRespellingsAwaited;
    // Reads of the NAS's log under way (ProcessLogEvent): a removal of the read dispatched
    // while its later entries are still being taken in waits for them (MonitorDelPath).
    std::atomic<int> m_nLogReadsUnderWay{0};
    // The local paths of NAS folders' case-only renames carried here, until the change
    // monitor reports each (MonitorRenamePath). Guarded by the session mutex.
    std::vector<CString> m_CaseFolderRenamesCarriedHere;
    // The files the log removed from the NAS lately, newest last (NoteNasFileGone).
    struct NasFileGone {
        CString strName;
        LONGLONG llSize = -1;
        LONGLONG llSeconds = 0;
    };
    std::vector<NasFileGone> m_NasFilesGoneLately;
    // The places the same moves take their items from, noted and ended with them.
    std::vector<std::pair<const void*, CString>> m_MovesOutOf;
    // The moves that wait for the moves into their item (WaitForMovesInto), each with the item's
    // path and its separator. Guarded by the session mutex.
    std::map<const void*, std::pair<CString, WCHAR>> m_MovesAwaitingMovesInto;
    // The NAS paths the moves of the NAS's log page being taken take their items from, from the
    // page's fetch until each one's entry is taken (NoteLogPageEntries). Guarded by the session mutex.
    std::vector<CString> m_LogPageMovesFrom;
    // The NAS paths the additions of that page not taken yet name (NoteLogPageEntries). Guarded
    // by the session mutex.
    std::vector<CString> m_LogPageAdditions;
    // The destinations of the removal jobs under way, from their start to their end (a null
    // mover each, as the starts of rename jobs are noted). Guarded by the session mutex.
    std::vector<std::pair<const void*, CString>> m_RemovalsUnderWay;
    // The NAS paths of removals toward the NAS that ended without the NAS's answer, their
    // records still in the view (NoteRemovalUnanswered). Guarded by the session mutex.
    std::vector<CString> m_RemovalsUnanswered;
    // The NAS places of folders whose removal, kept across a close, is asked again while the
    // folder stands here only in another letter case (d6 removed, D6 made): an upload into the
    // place, in any case, is held to the removed folder's records (the view ignores case), and
    // waits as one at a removal unanswered does (AskKeptFolderRemovalsAgain, RemovalUnansweredAt;
    // session mutex).
    std::vector<CString> m_FolderRemovalsAwaited;
    // The uploads left for them (local path, NAS path, view entry), until queued again
    // (QueueUploadsAfterRemoval). Guarded by the session mutex.
    struct UploadAfterRemoval {
        CString local, nas, view;
    };
    std::vector<UploadAfterRemoval> m_UploadsAfterRemoval;
    // The NAS paths of the folders added here that the NAS is being asked about because the
    // mirror and the records still hold them (ExecuteFolder), by the addition of each, until
    // what that look drops is gone. Guarded by the session mutex.
    std::vector<std::pair<const void*, CString>> m_FolderLooksUnderWay;
    // The NAS paths of the additions toward the NAS whose look may be to come, by the addition
    // of each, from its dispatch until it no longer looks (NoteFolderAddAhead). Guarded by the
    // session mutex.
    std::vector<std::pair<const void*, CString>> m_FolderAddsAhead;
    // The local paths of NAS removals found gone on both sides (NoteRemovalFoundGone).
    std::vector<CString> m_RemovalsFoundGone;
    // Root checks failed in a row (RequeueAfterMissingRoot).
    std::atomic<DWORD> m_unRootChecksFailed{0};
    // Removal jobs failed in a row, by source path (session mutex): the retry count of a
    // removal's view mark starts again each time the removal is queued again, so its wait
    // never grew.
    std::map<CString, DWORD> m_RemovalFailures;
    // Folder removals here to be queued again once their wait is over (session mutex), by
    // source path: RetryFolderRemovalHere.
    struct RemovalAskedLater {
        CString source;
        SyncPathInfo* tree = nullptr;
        ULONGLONG due = 0;
    };
    std::vector<RemovalAskedLater> m_FolderRemovalsAskedLater;
    // Scans of a file in a row that came back without an answer from a tree, by the file's
    // path (session mutex), and whether any is counted.
    std::map<CString, DWORD> m_UnansweredScans;
    std::atomic<bool> m_bUnansweredScans{false};
    // Flushes of the pair's queues so far: a scan held back across one goes with it.
    std::atomic<UINT> m_unQueueFlushes{0};
    // The tick count before which such a file is not scanned again (session mutex).
    std::map<CString, ULONGLONG> m_UnansweredScanDue;
    // Case-only renames of the PC's items failed in a row, by their new local path (session
    // mutex).
    std::map<CString, DWORD> m_CaseRenameFailures;
    // The local path, spelt as the NAS still holds the item, of each PC item whose case-only
    // rename the NAS refused, by the item's new local path (session mutex): a removal or a
    // rename of the new spelling names the NAS's item under it until the rename reached the NAS.
    std::map<CString, CString> m_CaseRenameNasSpellings;
    // Folder renames toward the NAS asked again after an answer that did not come, by the new
    // local path (session mutex): the old local path, and when the rename was last queued
    // again (0 once the queue it was in has been dropped). Queued, it is a move under way that
    // no action notes (IsRenameAskedAgainLanding).
    struct RenameAskedAgain {
        CString oldPath;
        ULONGLONG askedAt = 0;
    };
    std::map<CString, RenameAskedAgain> m_RenamesAskedAgain;
    // Jobs of such renames left unanswered in a row, by the new local path (session mutex).
    std::map<CString, DWORD> m_FolderRenamesUnanswered;
    // Folder moves toward the NAS whose records were at neither place at their end, as
    // (new local path, old local path), oldest first (session mutex).
    std::vector<std::pair<CString, CString>> m_FolderMovesWithoutRecords;
    // Their old local places, once the rename above brought their records there (session mutex).
    std::vector<CString> m_MovedOutPlaces;
    // Those of them read at the open, until the first full pass has read the log (session mutex).
    std::vector<CString> m_MovedOutPlacesOfEarlierRun;
    // Changes of m_MovedOutPlaces counted (session mutex), and the last one kept in the pair's
    // key (m_movedOutPlacesKeptLock): a copy written late never overwrites a later one.
    ULONGLONG m_ullMovedOutPlacesChange = 0;
    ULONGLONG m_ullMovedOutPlacesKept = 0;
    std::mutex m_movedOutPlacesKeptLock;
    // The local folders whose removal is held back, kept in the pair's key (session mutex;
    // KeepFolderRemoval), with their change counts as those of m_MovedOutPlaces.
    std::vector<CString> m_FolderRemovalsKept;
    ULONGLONG m_ullFolderRemovalsKeptChange = 0;
    ULONGLONG m_ullFolderRemovalsKeptStored = 0;
    std::mutex m_folderRemovalsKeptLock;
    // The local files of the uploads left for a removal, kept in the pair's key the same way
    // (KeepUploadLeft).
    std::vector<CString> m_UploadsLeftKept;
    ULONGLONG m_ullUploadsLeftKeptChange = 0;
    ULONGLONG m_ullUploadsLeftKeptStored = 0;
    std::mutex m_uploadsLeftKeptLock;
    struct CutShortRename {
        CString path, oldPath;
        BOOL isDir = FALSE;
        bool lookFirst = false;
        ULONGLONG askedAt = 0; // when queued again; 0 while it waits for the pair to run
        // Queued again with the item back at its old place here, or at neither place
        // (AskCutShortRenamesAgain).
        bool undone = false;
    };
    std::vector<CutShortRename> m_RenamesCutShort;
    // Renames whose look at their item the tree did not answer, in a row (MonitorRenamePath).
    std::atomic<DWORD> m_unRenameLooksFailed{0};
    // Removals whose look at their target the tree did not answer, in a row (MonitorDelPath).
    std::atomic<DWORD> m_unRemovalLooksFailed{0};
    // Folder calls that failed with a side that then did not answer, in a row
    // (AlignFolderAfterFailure), and folder additions whose look at the NAS went unanswered.
    std::atomic<DWORD> m_unFolderLooksFailed{0};
    // Folders added here that the mirror and the records still showed and whose look at the
    // NAS went unanswered, by local path (session mutex): when each was last asked. Such a
    // folder may have come back from a move away the NAS made without its answer reaching
    // this side, its files now in the NAS's folder at the other place: until its look is
    // answered, removals toward the NAS that touch it wait (IsFolderAddUnsettled).
    std::map<CString, ULONGLONG> m_FolderAddsUnsettled;
    std::vector<CString> m_CaseConflictPathList;
    // NAS paths of items the NAS was seen holding beside another of the same name in another
    // letter case that the PC keeps: two items, neither the other renamed (session mutex).
    // Kept in m_pNasCaseTwinTable as well: the twins' log entries may be read by one run and
    // a removal of one of them by the next.
    std::vector<CString> m_NasCaseTwins;
    // Held across a change of m_NasCaseTwins and its write to the table, so that the table
    // takes the changes in the order the note did.
    std::mutex m_NasCaseTwinsStoreLock;
    // Files the engine left for later (deferred at their last report; session mutex).
    std::vector<CString> m_SkippedFileList;
    // NAS paths parked for the special-character clash pass, with their folder flags, in
    // the order they were parked; a path is parked once (session mutex).
    std::vector<std::pair<CString, int>> m_PostProcessSpecialCharPathList;
    // The remembered special-character state of the pair (set by the polling thread and a
    // settings change).
    BOOL m_bSpecialCharFileInUse = 0;
    // Synchronizing marks that could not be written: path -> folder flag.
    std::map<std::wstring, BOOL> m_mapSynchronizingAddFailed;
    // One lock per status tree (by its root): the climb that removes emptied folders and the
    // making of a mark take turns in a tree, or the climb could remove a folder a mark was
    // just made in, and the mark with it. Taken before the session mutex, never after it.
    std::mutex& StatusTreeLock(const CString& statusRoot);
    std::mutex m_StatusTreeLocksLock;
    std::map<std::wstring, std::unique_ptr<std::mutex>> m_StatusTreeLocks;
    // Local paths whose in-sync state must be set again later.
    std::vector<CString> m_NotInSyncFiles;
    // Files to mark in sync once the sync is done with them (CheckWaitSetPinFile).
    std::vector<CString> m_WaitSetPinFiles;
    // Asks the scanning machinery for a pass.
    SharedValue<BOOL> m_bNeedScan{0};
    // The share folder whose items the scans skip (read through GetShareFolderSkipped).
    CString m_strShareFolderSkipped;
    // Clears the cloud-files error state of the entries the scans meet (the polling thread
    // sets it, a completed full pass clears it).
    BOOL m_bSetConvertErrorIgnore = 0;
    // View refreshes after the scanning cycles are on; the first cycle of the scanning
    // thread also refreshes the error and archive areas.
    BOOL m_bRefreshView = 1;
    BOOL m_bFirstScanCycle = 1;

    // ---- work and failure lists that the status reads
    std::vector<CString> m_ErrorSyncingPaths;
    // Local paths of the placeholders to make (their NAS paths follow from the pair's folders).
    std::vector<CString> m_WaitUnpinnedFiles, m_CreatingUnpinnedFiles;
    std::vector<CString> m_UploadingFiles;
    std::vector<CString> m_ErrorUploadFiles, m_ErrorDownloadFiles, m_ErrorDownloadCloudFiles;
    std::vector<CString> m_ErrorOthersFiles, m_ErrorOversizeFiles;
    std::vector<CString> m_RetriedFileList, m_RetriedFolderList;
    // The pair's first pass is under way: the local root shows as synchronising.
    SharedValue<BOOL> m_bFirstSyncPass{1};
    // The team folders of the pair by their keys ("/home/.Telva/<name>/") with a flag (0: no
    // overlay).
    std::map<std::wstring, int> m_TeamFolderFlagMap;
    UINT m_unScannedFileCount = 0, m_unScannedFolderCount = 0, m_unProcessedFileCount = 0;
};

// Makes the sessions of folder pairs for the connections; registered while it lives.
// The change monitor's resolve callback: the session's MonitorResolveAction.
BOOL OnMonitorResolveAction(ISessionService* session, CFileAction* action);

class CTelvaSessionFactory : public ISessionFactory {
public:
    CTelvaSessionFactory();
    ~CTelvaSessionFactory() override;
    CTelvaSessionFactory(const CTelvaSessionFactory&) = delete;
    CTelvaSessionFactory& operator=(const CTelvaSessionFactory&) = delete;
    ISessionService* NewSession(IConnectionService* connection) override;
};

namespace telvatest {
// The allocator of the sync-log page buffers, so that a test can make one allocation
// fail; null restores the default. The free function must release what alloc gave.
using LogBufferAlloc = void* (*)(size_t bytes);
using LogBufferFree = void (*)(void* buffer);
void SetSessionLogBufferAllocator(LogBufferAlloc alloc, LogBufferFree release);
} // namespace telvatest
