// What the lower subsystems read of the program's main window (the controller dialog).
// The main window implements it and registers itself while it exists; the lower
// subsystems find it through TelvaGetMainWindow(), which answers null before the window
// is built and after it is gone.
#pragma once

#include "CString.h"
#include "FolderPairInfo.h"
#include "GlobalSettingInfo.h"
#include "OzidTokenInfo.h"
#include "Threads.h"
#include "TransferItem.h"
#include "WinTypes.h"

#include <functional>
#include <utility>
#include <vector>

struct ConnectionLinkInfo;
struct NorbProxyInfo;
class CDBLog;
class CDialog;
class CDirMonitor;
class CFileAction;
class CWnd;
class IConnectionService;
class ISessionService;

// The page of the main window's page container that lists the connections.
#define TELVA_PAGE_MAIN 1

// The eight characters a NAS name cannot hold and, position by position, what stands for
// them in NAS names: tab-separated, as the main window splits them into its two tables.
#define TELVA_SPECIAL_CHARS L"|\t\\\t:\t?\t<\t>\t*\t\""
#define TELVA_SPECIAL_CHAR_SUBSTITUTES L"\uFF5C\t\uFF3C\t\uFF1A\t\uFF1F\t\uFF1C\t\uFF1E\t\uFF0A\t\u201D"

// The pair's transfer summary, which the scanning thread hands the main window (message
// 2526) after a cycle that changed files: the local path of the last file it counted, which
// the balloon names, then the counts, ending with the four the window reads (downloaded,
// of which from LAN peers, deleted here, changed by a download).
struct SyncSummaryRecord {
    CString strLastPath;
    UINT unSessionID = 0;
    UINT unConnectionID = 0;
    UINT unUploadedFiles = 0;
    UINT unDeletedNasFiles = 0;
    UINT unDownloadedFiles = 0;
    UINT unLanDownloadedFiles = 0;
    UINT unDeletedLocalFiles = 0;
    UINT unModifiedDownloadedFiles = 0;
};

// The main window's message that carries a heap copy of a pair's transfer summary in lParam;
// the window takes over the copy and frees it.
#define WM_TELVA_SYNC_SUMMARY 2526

// The tuning values a sync session copies when it is built: read by the main window at
// start from the program's key ("ScanningThreadNum", "MaxDiffLogNum",
// "MinResumeSupportSize", "TelvaResumeEnable", "PeriodRefreshCacheHourTime") and from
// "Main.ini" ("CheckWaitedShareItems", "KeepResumeFileDays"), bounded as read. The defaults
// are those of a missing value.
struct SessionTuning {
    UINT unScanningThreadNum = 2; // 1 to 10
    UINT unMaxDiffLogNum = 2000;
    UINT unMinResumeSupportSize = 10;
    BOOL bResumeEnable = TRUE;
    UINT unPeriodRefreshCacheHourTime = 168; // never 0
    UINT unCheckWaitedShareItems = 600000;   // ms, never less
    UINT unKeepResumeFileDays = 7;
};

// The filter data that holds for every account's pairs, as the main window keeps it: the
// deepest folder level that is synced ("FolderDepth" of "Main.ini"; all bits set allows
// every depth), the lower-case folder names excluded wherever they occur, and the parent
// of the per-user data folder, below which nothing is synced; and the lower-case name
// patterns excluded for every pair.
struct PathFilterSettings {
    UINT unFolderDepth = 0xFFFFFFFF;
    std::vector<CString> ExcludeFolderNames;
    CString strDataFolderParent;
    std::vector<CString> DefaultExcludePatterns;
};

// One address of the contact list; entries added by the program have no name.
struct ContactEntry {
    CString strName;
    CString strEmail;
};

class IMainWindowService {
public:
    virtual ~IMainWindowService() = default;

    // The special-character table and the substitute table, filled once when the window
    // is built and read-only afterwards.
    virtual const std::vector<wchar_t>& GetSpecialCharTable() const = 0;
    virtual const std::vector<wchar_t>& GetSubstituteTable() const = 0;
    // The region read from the registry value "Region" at start: 1 or 2, else 0.
    virtual int GetRegion() const = 0;

    // The count of open modal boxes: one higher while one of the program's message
    // boxes runs.
    virtual void IncreaseOpenBoxCount() = 0;
    virtual void DecreaseOpenBoxCount() = 0;
    virtual LONG GetOpenBoxCount() const = 0;
    // The program's dialogs that the main window closes (WM_USER+2112) when it must.
    virtual void RegisterOpenDialog(HWND dialog) = 0;
    virtual void UnregisterOpenDialog(HWND dialog) = 0;

    // A silent relaunch is under way: the sessions and the change monitors take no new work.
    virtual BOOL IsSlientRelaunch() const = 0;
    // Posts a message to the main window from any thread; false when it cannot be posted.
    virtual BOOL PostMainMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // The setting "UseDestCache" (on when absent).
    virtual BOOL IsUseDestCache() const = 0;
    // Where the NAS keeps a deleted item of the pair that holds localPath: its recycle-bin
    // folder, the item's leaf name and its NAS path; all empty when no pair holds it.
    // `nasPath`, when given, is the item's path below the pair's NAS folder.
    virtual void GetNasRecyclePath(const CString& localPath, const CString& nasPath, CString& recycleFolder,
                                   CString& leafName, CString& nasItemPath) {
        (void)localPath;
        (void)nasPath;
        recycleFolder.Empty();
        leafName.Empty();
        nasItemPath.Empty();
    }
    // The system supports cloud files (the cloud-files library said so at start).
    virtual BOOL IsCloudFilesSupported() const = 0;
    // The sessions' tuning values.
    virtual SessionTuning GetSessionTuning() const = 0;
    // The NAS kind the main window keeps.
    virtual int GetNasKind() const = 0;
    // Stops and frees the session's change monitor.
    virtual void DestroyDirMonitor(ISessionService* session) = 0;
    // The local folders and the information folders of every folder pair of every
    // connection but `except` (null: all of them).
    virtual void CollectPairFolders(ISessionService* except, std::vector<CString>& localFolders,
                                    std::vector<CString>& infoFolders) = 0;
    // The maximum file-list count of the last connection with that id; 0 when none has it.
    virtual UINT GetMaxFileListCountById(UINT connectionId) const = 0;
    // Queues one record of the user-visible change history: the session, the local path,
    // the earlier path of a move or rename (or null), the operation code (1-13), where the
    // change came from, the result and the NAS-side path when the caller knows it (or null).
    virtual void AddFileUpdateRecord(ISessionService* session, const CString& localPath, LPCWSTR oldPath,
                                     int operation, int updateFrom, int result, LPCWSTR nasPath) = 0;

    // ---- what the configuration store calls of the rest of the controller

    // A new, closed connection object for the controller; the caller owns it (null when
    // none can be made).
    virtual IConnectionService* NewConnection() = 0;
    // Creates and starts the session's change monitor; false when it cannot.
    virtual BOOL CreateDirMonitor(ISessionService* session) = 0;
    // Recomputes whether any enabled connection is active.
    virtual void UpdateConnectionActivityFlag() = 0;
    // The window of the page container's page of that type, or null.
    virtual HWND GetPageWindow(int pageType) = 0;
    // Shows the region question; it stays open beside the start-up until answered.
    virtual void RunRegionDialog() = 0;

    // ---- what the global settings call of the rest of the controller

    // Wakes the update thread at once with a request kind (0 after a settings change).
    virtual void CheckUpdateNow(int kind) = 0;
    // A free-up round is running or about to start.
    virtual BOOL IsFreeUpSpaceRoundActive() const = 0;
    // Works out the next free-up check from the free-up settings and arms the controller's
    // timer 7, or stops it when free up space is off or not supported.
    virtual void GetCheckFreeUpSpaceMSTime(int flag) = 0;
    // A new please-wait dialog owned by `owner` showing `message`, ready to run modally;
    // the caller deletes it. Null when none can be made.
    virtual CDialog* NewWaitDialog(CWnd* owner, const CString& message) = 0;
    // Has the tray pop-up refill its list of recently changed files, when it exists, is
    // visible and shows that list.
    virtual void RefreshTrayHistory() = 0;
    // Empties the file-update history the user sees: its list, its items and its table.
    virtual void ClearFileUpdateHistory() = 0;
    // The file-update history the log centre reads (null when there is none).
    virtual CDBLog* GetFileUpdateHistory() { return nullptr; }
    // ---- what the log centre asks of the pairs
    // The session whose local folder holds the path, or null; valid on the window's thread.
    virtual ISessionService* FindSessionByPath(const CString& path) {
        (void)path;
        return nullptr;
    }
    // The pair of the local path takes an item the NAS restored from its recycle bin (its NAS
    // path) into synchronisation; the pair is kept while it works.
    virtual void RecoverTrashPathForSession(LONG* cancel, BOOL isFolder, const CString& localPath,
                                            const CString& restoredPath) {}
    // Asks for a failed path (and its former path) to be synchronised again: offered to the
    // connection of the id with the pair's id when both are known, else (or when it did not
    // take it) to every connection in turn; TRUE when a pair took it.
    virtual BOOL RetrySyncPath(const CString& path, const CString& oldPath, BOOL isFolder, BOOL nasSide,
                               int connectionId, int sessionId) {
        return FALSE;
    }

    // ---- what the connections call of the rest of the controller

    // The multipart file-size setting, in bytes.
    virtual LONGLONG GetMultiPartFileSize() const = 0;
    // How many files at most one multi-part upload, download or removal carries.
    virtual DWORD GetMultiPartUploadFileNum() const = 0;
    virtual DWORD GetMultiPartDownloadFileNum() const = 0;
    virtual DWORD GetMultiPartDeleteFileNum() const = 0;
    // The automatic test mode: the "EnableAutoTest" setting with the program's test option.
    virtual BOOL IsAutoTestMode() const = 0;
    // Closes the open session dialogs of the connection and forgets its pending ones.
    virtual void CloseSessionDialogs(IConnectionService* connection) = 0;
    // Deletes the cached tokens of an account that no connection names any more.
    virtual void ClearUnsedOzid(const CString& account) = 0;

    // ---- what the page container and the tray read of the rest of the main window

    // The start-up stages have finished (the ready flag).
    virtual BOOL IsReady() const = 0;
    // The quick-start flag: while it is set, showing the main page does not start the
    // quick-start guide.
    virtual BOOL IsQuickStartFlagSet() const = 0;
    // Starts the quick-start guide's thread, or brings its window to the front when it
    // runs; nothing while it is being started.
    virtual void ShowQuickStartGuide(BOOL show) = 0;
    // The preference page shown first (the setting "FirstPage"): its position 0 to 3, any
    // other value for the first one.
    virtual int GetFirstPreferencePage() const = 0;
    // The setting "EnableNotification": balloons are shown.
    virtual BOOL IsNotificationEnabled() const = 0;
    // ---- what the sync sessions and their connections call while they take in local
    // changes and show their state

    virtual PathFilterSettings GetPathFilterSettings() const = 0;
    // Two of those settings alone, for the name checks every file of a job meets: the folder
    // depth, and the default patterns where they are kept (filled once at start and left
    // alone while sessions run), so that no copy of the rest is made for each file.
    virtual UINT GetFolderDepthLimit() const = 0;
    virtual const std::vector<CString>& GetDefaultExcludePatterns() const = 0;
    // "PeriodCheckRecycleBinHourTime": how often, in hours, the NAS's recycle bin is asked.
    virtual DWORD GetPeriodCheckRecycleBinHourTime() const = 0;

    // Looks at the memory left after many actions were queued in memory (and relaunches the
    // program when it runs short); *lowMemory (when given) becomes 1 when it ran short.
    virtual void CheckMemory(int* lowMemory = nullptr) = 0;
    // The smart-delete warning is wanted (the user did not switch it off).
    virtual BOOL IsShowSmartWarning() const = 0;
    // Queues an overlay refresh of a local path for the overlay thread: the path, its
    // mirror in the synchronizing tree, the pair's local folder, the flag (1: the folders
    // above it too) and the pair's connection and session ids.
    virtual void RequestOverlayRefresh(const CString& localPath, const CString& synchronizingPath,
                                       const CString& localRoot, int flag, UINT connectionId,
                                       UINT sessionId) = 0;
    // The main page asked to be refreshed: its refresh timer starts.
    virtual void StartMainPageRefreshTimer() = 0;
    // The main page refreshes the rows of the connection when it shows it.
    virtual void RefreshMainPageForConnection(UINT connectionId, int flag) = 0;
    // A notice with the title "Warning" and the text of the string id (none for 0).
    virtual void PostPathNotification(UINT textId) = 0;
    // The tray text is to be recomputed at the next refresh (the queued work changed).
    virtual void SetTrayTextDirty() = 0;
    // Posts to the main page when it exists; false when there is none.
    virtual BOOL PostToMainPage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Posts to the tray pop-up when it exists, is visible and shows its folder-pair view.
    virtual BOOL PostToTrayPopupPairs(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The self-test window is open; told when the connection under test changes its state.
    virtual BOOL IsSelfTestWindowOpen() const = 0;
    virtual void NotifySelfTestStatus(IConnectionService* connection) = 0;
    // The self-test window's opener names it for its modal run (null once it has gone): the
    // connection checks, state changes and memory alarms go to it meanwhile.
    virtual void SetSelfTestWindow(HWND dialog) { (void)dialog; }
    // The main window's transfer counters, which its tray text reads.
    virtual void IncrementQueuedCount() = 0;
    virtual void IncrementStartedCount() = 0;
    virtual void IncrementCompletedCount() = 0;

    // ---- what the update check asks of the main window

    // The setting "EnableCheckforUpdate" as the main window loaded it (missing: on).
    virtual BOOL IsUpdateCheckSettingOn() const = 0;
    // Queues a notice of the update check (6 a newer version after a manual check, 7 the
    // same after an automatic one, 8 no update, 9 the check failed) for the prompt thread;
    // FALSE when it cannot be queued, and for other kinds.
    virtual BOOL QueueAppPrompt(int kind) = 0;

    // ---- what a connection's settings exchange and configuration events call

    // A prompt of that kind is queued for the connection and not yet shown.
    virtual BOOL IsPromptQueued(IConnectionService* connection, int kind) = 0;
    // Queues a prompt for the connection on the prompt thread: FALSE when it cannot be
    // queued. Kind 4 asks which side's settings win and hands the answer (1 the client's,
    // 2 the NAS's, anything else neither) to CTelvaConnection::SetConfigPromptAnswer; kind 5
    // asks for the configuration password and hands it to CTelvaConnection::SetConfigRequest.
    // However a prompt ends, one of the two is called, so the connection's wait ends.
    virtual BOOL QueuePrompt(IConnectionService* connection, int kind) = 0;

    // ---- what a connection's login, address pings and keep-alive call

    // The "PingTime" setting: the longest a ping pass waits, in milliseconds.
    virtual DWORD GetPingTime() const = 0;
    // The "ForceSkyrel" setting: only relay attempts may connect.
    virtual BOOL IsForceSkyrel() const = 0;
    // The user agent of NAS requests and the program's short version text.
    virtual CString GetUserAgent() const = 0;
    virtual CString GetClientVersion() const = 0;
    // The proxy in force: its mode, "host:port" text and credentials.
    virtual void GetProxySettings(int& mode, CString& server, CString& userName, CString& password) const = 0;
    // Takes the proxy the engine reports (from the record of a failed open, or with none
    // from the first connection that has one) when the system's proxy is in use.
    virtual void GetProxyInfo(const NorbProxyInfo* record) = 0;
    // The account service's host of the account region ("name" or "name:port").
    virtual CString OzidHost() const { return CString(); }
    // The account site's sign-in page of the account region, ending in the text that the
    // sign-in's state follows ("/signin?create=0&state=").
    virtual CString OzidSignInPage() const { return CString(); }
    // A browser sign-in's code exchanged for the account's tokens: false, both emptied,
    // when the service gave none.
    virtual bool GetOzidTokenByCode(const CString& code, const CString& verifier, const CString& redirect,
                                    LONG* stopFlag, CString& accessToken, CString& refreshToken) {
        return false;
    }
    // The e-mail address of the token's account; empty on failure.
    virtual CString GetOzidTokenInfo(const CString& accessToken, LONG* stopFlag) { return CString(); }
    // The tokens kept for the record's account: FALSE when none are kept.
    virtual BOOL FindOzidTokens(OzidTokenInfo* record) { return FALSE; }
    // Keeps the record's tokens for its account.
    virtual BOOL UpdateOzidTokens(OzidTokenInfo record) { return FALSE; }
    // The open connection-test dialog, or null.
    virtual HWND GetConnectionTestDialog() const = 0;
    // The connection is the first of the controller's (the one the test dialogs follow).
    virtual BOOL IsFirstConnection(const IConnectionService* connection) const = 0;
    // A tray notification: both texts non-empty, the kind and the flag.
    virtual void PostSessionNotification(const CString& title, const CString& text, int kind, int flag) = 0;
    // The change monitor the controller holds for the pair, or null when it is not listed.
    virtual void* IsSessionListed(ISessionService* session) = 0;
    // ---- what a connection's LAN sync calls of the controller's LAN part. A window
    // without one has no local server and does nothing.

    // Closes the LAN peer connections above the limit (mode 0), or all of them (mode -1).
    virtual void RemoveExtraLANConnection(int limit, int mode) {}
    // The local server that serves LAN peers exists, and the port it serves on.
    virtual BOOL HasLocalServer() const { return FALSE; }
    virtual int GetLocalServerPort() const { return 0; }
    // Stops and destroys the local server and clears its started mark.
    virtual void StopLocalServer() {}
    // The local server's sync threads, idle-connection limit and connection idle seconds.
    virtual void UpdateLocalServerSettings(int threads, int idleConnections, int idleSeconds) {}
    // Pauses (TRUE) or resumes serving, and closes every peer connection of the server.
    virtual void PauseLocalServer(BOOL pause) {}
    virtual void CancelAllLocalServerConnections() {}
    // Wakes the search-engine thread: a LAN search job was queued.
    virtual void SignalSearchEngine() {}
    // Reads a pair's stored record from its registry key; false when it cannot.
    virtual BOOL LoadFolderPairInfoByRegPath(const CString& regPath, FolderPairInfo* pair) { return FALSE; }
    // Stores the total of share items waiting for acceptance over all connections and marks
    // it changed for the main page.
    virtual void SetWaitedShareItemsTotal(LONG total) {}
    // Drops the queued overlay-icon refreshes of a connection.
    virtual void RemoveOverlayRequests(UINT connectionId) = 0;
    // The controller's connection with that number, or null.
    virtual IConnectionService* FindConnection(UINT connectionId) = 0;
    // The pointer is one of the controller's connections, or the one the first-run setup
    // holds apart from the list.
    virtual BOOL IsConnectionValid(const IConnectionService* connection) = 0;
    // Asks the controller to redraw the tray at its next refresh.
    virtual void RequestTrayRefresh() = 0;

    // ---- what space-saving mode calls of the controller

    // The worker routine of one hydration request (its parameter the FetchDataRequest,
    // which it frees); null while the window runs none.
    virtual LPTHREAD_START_ROUTINE GetFetchDataThreadProc() const = 0;
    // Marks the session's running hydration with that platform transfer key cancelled.
    virtual void CancelFetchData(ISessionService* session, LONGLONG transferKey) = 0;
    // Queues a request of a kind for the engine prompt thread and wakes it: FALSE when no
    // prompt thread runs to take it. Kind 10 (retry a failed unregistration) is answered
    // through ISessionService::AnswerUnregisterPrompt.
    virtual BOOL QueueEnginePrompt(int kind, ISessionService* session) = 0;
    // The engine prompt thread runs: a request queued now will be answered.
    virtual BOOL IsEnginePromptThreadRunning() const = 0;
    // The engine prompt thread runs and has a dialog for requests of the kind; a request of
    // a kind it has none for stays queued unanswered, so nobody queues one.
    virtual BOOL IsEnginePromptServed(int kind) const { return IsEnginePromptThreadRunning(); }
    // The operation the unregistration prompt names (TELVA_REMOVAL_* of the controller).
    virtual void SetCurrentOperation(int operation) = 0;
    // Adds the session to the work of creating its online-only placeholders, or takes it out.
    virtual void QueueCreateUnpinnedFile(BOOL add, ISessionService* session) = 0;
    // The recently changed files a batch of new placeholders adds (the newest last), and
    // the most the list holds. A window without the list takes nothing.
    virtual void AddRecentChanges(std::vector<PathEventRecord> entries) { (void)entries; }
    virtual UINT GetRecentChangesLimit() const { return 10; }
    // A notice about one file: the caption and text string ids (the text's "%s" takes the
    // name), the folder and the name, what a click does and the icon flags.
    virtual void PostFileNotification(UINT captionId, UINT textId, const CString& folder, const CString& name,
                                      int clickAction, int iconFlags) = 0;

    // ---- what a session's queues, start, scanning thread and stop call

    // A free scan slot (its record emptied, its context a CScanPathContext) while fewer
    // scans run than the pool allows over all pairs; null otherwise.
    virtual CFileAction* AcquireScanSlot() = 0;
    // Gives a slot back: FALSE when the record is not one of the pool's (the caller then
    // deletes it).
    virtual BOOL ReleaseScanSlot(CFileAction* slot) = 0;
    // Restarts the program silently (memory short). Without `force` nothing happens while a
    // relaunch is pending, and an open self-test window decides instead; with it the
    // relaunch starts whatever is pending.
    virtual void SlientRelaunch(BOOL force = FALSE) = 0;
    // The main window's handle, which every engine job keeps.
    virtual HWND GetMainWindowHandle() const = 0;
    // The tray icon is to be recomputed at the next refresh.
    virtual void SetTrayIconDirty() = 0;
    // Closes the open dialogs of one pair of the connection.
    virtual void CloseSessionDialogs(IConnectionService* connection, ISessionService* session) = 0;
    // Forgets the LAN peers' authorisation of one share folder (the syncing-folder id or
    // share key), with the connection's NAS UID and CUID.
    virtual void RemoveShareFolderSid(const CString& nasUid, const CString& deviceKey,
                                      const CStringA& sid) = 0;
    // ---- what the home pair's share items and team folders call. A window without a
    // tray or connection list shows and does nothing.

    // A balloon of the tray icon (title, text, the path a click opens, its kind and flags).
    virtual void ShowBalloon(LPCWSTR title, LPCWSTR text, LPCWSTR path, int kind, DWORD infoFlags) {}
    // Tells every connection's pairs that a local path joined (1) or left (2) a team folder.
    virtual void ForEachConnectionPath(const CString& path, int action, LONG* cancel) {}
    // The sharing centre is to read the team folders again (an invitation came).
    virtual void RequestTeamFolderRefresh() {}
    // Wakes the free-up-space worker to compute the space that can be freed again.
    virtual void UpdateFreeUpSpaceSize() = 0;
    // Takes the session out of the list of pairs with running transfers.
    virtual void RemoveRunningTransferSession(ISessionService* session) = 0;
    // The transfer of that job (a CBackJob) ended: it leaves the transfer list, before its
    // manager deletes the job.
    virtual void PostTransferFinished(void* job) = 0;
    // The transfer list has an entry for the job (a CBackJob); FALSE for none. A window
    // without the list has none.
    virtual BOOL LockTransferList(void* job) { return FALSE; }
    // A progress report of the job's transfer: a new entry takes a copy of the whole record,
    // an existing one its time, speed and progress.
    virtual void PostTransferProgress(void* job, const TransferItem& item, BOOL newEntry) {}
    // ---- the LAN peer pool and the search-engine thread, as the transfers from LAN peers
    // use them. A window without them hands out no peer.

    // The cache path of the file the search-engine thread asks the peers about now; empty
    // when it asks about none. Read as it stands, polled by the caller.
    virtual CString GetCurrentSearchPath() const { return CString(); }
    // A pooled or new, signed-in engine connection to the peer at host:port for the file
    // (its node id, engine key, folder key, LAN file name, size and time); null when none.
    virtual HANDLE GetLANConnection(ISessionService* session, int32_t engineTag, const CString& host,
                                    WORD port, int option, const CString& nodeId, const CStringA& engineKey,
                                    const CStringA& folderKey, const CString& fileName, LONGLONG size,
                                    LONGLONG time, LONG* cancel) {
        return nullptr;
    }
    // Gives a peer connection back: status 0 returns it to the pool, 13, 1201 and 1237
    // close it and drop the peer, any other closes it.
    virtual void FreeLANConnection(ISessionService* session, int32_t engineTag, HANDLE connection,
                                   DWORD status) {}
    // Puts the listed nodes whose pooled peer connection is idle first (the others follow
    // in their order), so that a transfer tries them first.
    virtual void CheckLanConnectionsInUse(std::vector<CString>& engineIds) {}
    // The detailed LAN-sync log setting: peers' host and device names go into the log.
    virtual BOOL IsLanSyncLogOn() const { return FALSE; }
    // The main window's LAN-sync setting, and an immediate LAN announcement.
    virtual BOOL IsLanSyncOn() const = 0;
    virtual void AnnounceLanSyncNow() = 0;
    // The change monitor the main window made for the session, or null.
    virtual CDirMonitor* GetDirMonitor(ISessionService* session) = 0;
    // The program is ending.
    virtual BOOL IsExiting() const = 0;

    // ---- what the conflict pass and the engine prompt thread ask

    // "ShowAskMeConflictPolicy": the first conflict was asked about once.
    virtual BOOL GetShowAskMeConflictPolicy() const { return TRUE; }
    // Stores "ShowAskMeConflictPolicy" 1 (the flag follows only when it was written).
    virtual void UpdateAskMeConflictPolicy() {}
    // The session is one of a listed connection's and may be asked about.
    virtual BOOL IsSessionValid(ISessionService* session) { return FALSE; }
    // Removes the pair of a share folder path (ignoring case) and local folder from the
    // connection with the id, with its stored record: TRUE when it is gone. A window that
    // cannot remove pairs removes nothing.
    virtual BOOL RemoveSessionBySharePath(UINT connectionId, const CString& sharePath,
                                          const CString& localPath) {
        (void)connectionId;
        (void)sharePath;
        (void)localPath;
        return FALSE;
    }
    // The contact list's addresses in its order (address completion reads them), and the
    // addresses of a sent share-link mail added to it (those it does not hold yet).
    virtual std::vector<CString> GetContactAddresses() const { return {}; }
    virtual void AddContactEmails(const std::vector<CString>& emails) { (void)emails; }
    // A copy of the contact list, sorted by address (the address picker lists it), and the
    // removal of the first contact of that address, ignoring case (from the database too).
    virtual std::vector<ContactEntry> GetContacts() const { return {}; }
    virtual void RemoveContactEmail(const CString& email) { (void)email; }
    // No pair may sync now (the program pauses every pair): non-zero.
    virtual int IsNoPairSyncing() { return 0; }

    // ---- the cache watchdog's passes over all pairs
    // One pair at a time creates its watchdog thread: TRUE when this caller may (the
    // launching mark was clear and is now set, under the controller's dialog mutex).
    virtual BOOL BeginWatchDogLaunch() = 0;
    virtual void EndWatchDogLaunch() = 0;
    // A watchdog pass runs (at most one background pass runs in the whole program).
    virtual BOOL IsWatchDogRunning() const = 0;
    virtual void SetWatchDogRunning(BOOL running) = 0;
    // The removal the controller runs now (3 a NAS, 2 space-saving mode off, else a pair).
    virtual int GetCurrentOperation() const { return 0; }
    // What the update check found: the new version and build ("%s.%s") and the addresses
    // to download it from; and the installer the program runs once it has ended.
    virtual CString GetUpdateVersionText() const { return CString(); }
    virtual std::vector<CString> GetUpdateDownloadAddresses() const { return {}; }
    virtual void SetInstallerPath(const CString& path) { (void)path; }

    // ---- what a session's action threads and dispatch call

    // Admits one transfer of the session against the limits over all pairs (type 1 an
    // upload, 2 a download; `folderFirst` a download of the folder-first queue; `small` an
    // addition or modification under 10 MiB, for which a large running transfer of the
    // kind may be made to give way): on admission the session's counters of checked
    // transfers are raised (AddCheckedJob) and the answer is TRUE.
    virtual BOOL PreStartAction(ISessionService* session, int type, BOOL folderFirst, BOOL small) = 0;
    // A free dispatch slot, now lent to the caller, its record emptied (its context, a
    // CActionContext, stays with it); null when every slot is lent or the window is exiting.
    virtual CFileAction* AcquireActionSlot() = 0;
    // Gives a dispatch slot back.
    virtual void ReleaseActionSlot(CFileAction* slot) = 0;

    // ---- what the tray pop-up reads and asks of the main window

    // The connections in list order; valid while the caller's handler runs on the window's
    // thread, which alone adds and removes connections.
    virtual std::vector<IConnectionService*> GetConnections() = 0;
    // Asks the listed connections in list order until one answers TRUE. Each connection is
    // kept from deletion until the walk ends, so a worker thread may use the ones it is
    // given, also while the window's thread removes them. Answers FALSE once the program
    // exits.
    virtual BOOL AskConnections(const std::function<BOOL(IConnectionService*)>& ask) {
        for (IConnectionService* connection : GetConnections())
            if (connection && ask(connection))
                return TRUE;
        return FALSE;
    }
    // Some connection is linked (signed in once, or loaded from the stored settings).
    virtual BOOL HasAnyLinkedConnection() = 0;
    // Syncing runs (the pause switch of every pair is off).
    virtual BOOL IsSyncingEnabled() const = 0;
    // Inverts that switch and posts WM_USER+1516 to the main window with the new value (1
    // resume, 0 pause) and lParam 0.
    virtual void PostRefreshConnections() = 0;
    // The tray state the main window computed last (1 synchronizing, 2 error, 3 up to date,
    // 5 paused...), whether its special state (the waiting icon) is on, and how many
    // connections are connecting.
    virtual int GetTrayState() const = 0;
    virtual BOOL IsSpecialTrayState() const = 0;
    virtual int GetConnectingCount() const = 0;
    // A device import window is registered.
    virtual BOOL HasImportWindow() const = 0;
    // The quick-start guide was completed once.
    virtual BOOL IsQuickStartCompleted() const = 0;
    // The space-saving prompt is asked for after the space-saving guide; the guide's thread
    // clears the request once the prompt has been shown.
    virtual BOOL IsSpaceSavingPromptRequested() const { return FALSE; }
    virtual void ClearSpaceSavingPromptRequest() {}
    // The user acknowledged that smart delete is off under space-saving mode
    // (dwSmartWarningConfirm): the prompt is not asked for again.
    virtual void SetSmartWarningConfirm(DWORD value) { (void)value; }
    // The transfers in progress: their count, a copy of the whole table (key and record, in
    // table order), and a copy of one record by key (FALSE when the key is not listed);
    // each taken under the main window's lock.
    virtual size_t GetTransferCount() = 0;
    virtual std::vector<std::pair<LPARAM, TransferItem>> CopyTransferTable() = 0;
    virtual BOOL CopyTransfer(LPARAM key, TransferItem& item) = 0;
    // The recently changed files, newest first, without those whose pair or file is gone.
    virtual void GetRecentChangedFiles(std::vector<PathEventRecord>& records) = 0;
    // A listed connection has a session with the id; *canRun is set to 1 when that session
    // may work now (it is not stopping), else it stays or becomes 0.
    virtual BOOL FindSessionById(UINT32 sessionId, int* canRun) = 0;
    // Opens (or raises) the share-link dialog for a local path.
    virtual void ShowShareLinkDialogForPath(const CString& path) = 0;
    // Starts or raises the device import: a drive path, or empty with mode 1 from the tray.
    virtual void ShowCameraImport(const CString& drive, int mode) = 0;
    // Ends the program.
    virtual BOOL ExitProgram() = 0;

    // ---- what a connection's tray state, NAS-status check and quota read

    // The controller's activity flag: some enabled connection is active, or the automatic
    // test mode is on.
    virtual BOOL GetActivityFlag() const = 0;
    // The tray icon state the controller shows now.
    virtual int GetShownTrayIconState() const = 0;
    // The connection the main page shows; null without a main page.
    virtual IConnectionService* GetMainPageConnection() const = 0;
    // Shows the connection on the main page (asked from the shell's worker threads): FALSE
    // when the main page cannot select it.
    virtual BOOL SelectMainPageConnection(IConnectionService* connection) { return FALSE; }
    // The "DisableDeltaSync" setting.
    virtual BOOL IsDeltaSyncDisabled() const = 0;

    // ---- what the main page asks of the main window. A window without these does nothing.

    // The second start-up stage has begun: the connections are loaded, so the page may
    // list them.
    virtual BOOL IsSecondStartupStage() const { return FALSE; }
    // Applies the connections' overall state to the tray icon (a quota crossed 90 %).
    virtual int UpdateTrayIconState() { return 0; }
    // The title-bar menu buttons with (TRUE) or without their tooltip and hand cursor.
    virtual void SetTitleMenuButtons(BOOL on) { (void)on; }
    // Empties the pending setup text, before the setup wizard starts.
    virtual void ClearPendingSetupText() {}
    // Takes the connection out of the program with its pairs and its record; FALSE when it
    // could not (nothing changed then).
    virtual BOOL LogoutConnection(IConnectionService* connection, BOOL force) {
        (void)connection;
        (void)force;
        return FALSE;
    }
    // A check of some connection's synced folders runs.
    virtual BOOL HasRunningFolderChecks() const { return FALSE; }
    // The list of connections changed (a NAS was removed).
    virtual void SetConnectionsChanged() {}
    // The LAN NAS enumeration was stopped and is to start again (WM_USER+1523) once the
    // setup wizard ends.
    virtual BOOL IsNasEnumerationPending() const { return FALSE; }
    // Ends the background LAN search (the setup and edit pages search themselves).
    virtual void StopNasEnumeration() {}
    // The account the setup wizard signed in with on the account service; empty for none.
    virtual CString GetAccountSignInText() const { return CString(); }
    // The connection the setup wizard signs in on (not listed yet), or null.
    virtual IConnectionService* GetSetupConnection() const { return nullptr; }
    // The account signed in on the account service by the setup wizard, for the later
    // pages and the next start (empty: none).
    virtual void SetAccountSignInText(const CString& account) { (void)account; }
    // Puts the connection (or null) in as the setup connection and hands back the one it
    // replaces, in one step: the wizard's page and its connect thread both swap it, and
    // each deletes only a connection it took out.
    virtual IConnectionService* ExchangeSetupConnection(IConnectionService* connection) {
        (void)connection;
        return nullptr;
    }
    // A listed connection links the NAS of these identities: compared by the second (the
    // NAS CUID) when both sides have one, else by the first (the NAS SUID).
    virtual BOOL FindLinkedNas(const CString& nasUid, const CString& nasCuid) {
        (void)nasUid;
        (void)nasCuid;
        return FALSE;
    }
    // ---- what the edit-connection wizard's switch to another NAS asks of the store
    // Deletes what the connection stored of its old NAS, keeping its key, link values and
    // pair keys: TRUE when done (nothing is deleted without pairs or during a remote wipe).
    virtual BOOL SwitchNAS(IConnectionService* connection) {
        (void)connection;
        return FALSE;
    }
    // The stored valid pairs of connection n, and its stored settings (TRUE when valid).
    virtual void LoadFolderPairInfoByConnectionID(UINT32 connectionId, std::vector<FolderPairInfo>& pairs) {
        (void)connectionId;
        pairs.clear();
    }
    virtual BOOL LoadConnectionInfo(UINT32 connectionId, ConnectionLinkInfo* info) {
        (void)connectionId;
        (void)info;
        return FALSE;
    }
    // A worker of the main window still has work queued for the connection (a pair check
    // or sync now): the connection is not to be rewritten meanwhile.
    virtual BOOL HasPendingWorker(const IConnectionService* connection) {
        (void)connection;
        return FALSE;
    }
    // The text is a cloud device name that a listed connection already uses.
    virtual BOOL IsCloudNasLinked(const CString& name) {
        (void)name;
        return FALSE;
    }
    // Some listed connection is busy with its pairs.
    virtual BOOL HasAnyBusyConnection() { return FALSE; }
    // The registry holds a stored connection (whether or not it could be loaded).
    virtual BOOL HasStoredConnections() { return FALSE; }
    // Deletes every stored connection and pair, the listed global values, "Config.ini" and
    // the system log.
    virtual void ResetStoredData() {}
    // Deletes the data folder's view and change caches, the event log and the pairs' folder.
    virtual void DeleteSessionCacheFiles() {}
    // The major version of the system's web browser engine, 0 when unknown.
    virtual int GetBrowserVersion() const { return 0; }
    // The passwordless method the user signed in with last (16 QR code, 32 approval).
    virtual int GetPasswordlessAuthType() const { return 16; }
    // The two-step method the user signed in with last (4 security code, 16 QR code, 32
    // approval, 128 online code).
    virtual int Get2SVAuthType() const { return 4; }
    // Remembers the sign-in method the setup wizard signed in with (4, 16, 32 or 128): the
    // password-less one when the flag is set, else the two-step one.
    virtual void SetAuthTypeReg(BOOL passwordless, int method) {
        (void)passwordless;
        (void)method;
    }

    // ---- what the preference pages' save reads and asks. A window without preferences
    // saves nothing.

    // A copy of the preferences in force.
    virtual GlobalSettingInfo GetCurrentSettings() const { return GlobalSettingInfo(); }
    // Stores and applies the masked fields of the record (null: only the first preference
    // page, bit 0x1); FALSE when nothing was stored.
    virtual BOOL UpdateSettingsInfo(int firstPage, const GlobalSettingInfo* settings, UINT32 mask) {
        (void)firstPage;
        (void)settings;
        (void)mask;
        return FALSE;
    }
    // The key of the connection in LAN peer sync (-1 none), and the keys of those that can
    // do it.
    virtual void GetLanSyncChoices(int* current, std::vector<int>* capable) {
        *current = -1;
        capable->clear();
    }
    // Why the connection under the key cannot do LAN sync, as the user reads it.
    virtual CString GetLanSyncErrorText(int key) {
        (void)key;
        return CString();
    }
    // Every connection as the LAN-sync box lists it: its key and its display name.
    // By default the listed connections in their order, keyed by their ids.
    virtual std::vector<std::pair<int, CString>> GetLanSyncConnectionNames();
    // The local folder of every enabled folder pair of every connection.
    virtual std::vector<CString> CollectLocalFolders() { return {}; }
    // Chooses a new default import folder among the pairs' local folders and stores it (none
    // without a pair: the stored one goes); the folder chosen, empty for none.
    virtual CString UpdateDefaultFolder() { return CString(); }

    // ---- what the setup wizard's folder-pair page and the add-pair dialog ask. A window
    // without a configuration store stores nothing.

    // Stores the connection a login filled with its pairs and brings them to life; the
    // connection passes to the controller or is destroyed (*connection then null).
    virtual BOOL AddConnection(IConnectionService** connection, std::vector<FolderPairInfo>* pairs) {
        (void)connection;
        (void)pairs;
        return FALSE;
    }
    // Writes one pair's values under its key for connection n.
    virtual BOOL UpdateSessionReg(FolderPairInfo* pair, UINT32 connectionId) {
        (void)pair;
        (void)connectionId;
        return FALSE;
    }
    // The number of stored pair keys.
    virtual int GetFolderPairCount() { return 0; }
    // The full path of a new pair key; its number counts as taken only with `take`.
    virtual CString GetNewFolderPairRegPath(BOOL take) {
        (void)take;
        return CString();
    }
    // The next free number of a pair's information folder below GetPairInfoRoot(), taken.
    virtual UINT32 ScanNumberedDataFolders() { return 0; }
    virtual CString GetPairInfoRoot() const { return CString(); }
    // The folder (with a final backslash) and the local folder of some pair of some
    // connection agree over the shorter length, ignoring case: one holds the other.
    virtual BOOL IsLocalFolderSelected(const CString& folder) {
        (void)folder;
        return FALSE;
    }
    // Writes the shell extension's list of synced folders and a new change stamp.
    virtual BOOL SaveMonitoredPathRegistry() { return FALSE; }
    // Starts the pair of connection n on that NAS path and node, then refreshes the shell
    // extension's list.
    virtual BOOL StartSessionsBySharePath(UINT32 connectionId, const CString& nasPath,
                                          const CString& slaveId) {
        (void)connectionId;
        (void)nasPath;
        (void)slaveId;
        return FALSE;
    }
};

IMainWindowService* TelvaGetMainWindow();
// The main window registers itself once built and clears the registration (null) before
// it is destroyed.
void TelvaSetMainWindow(IMainWindowService* window);
