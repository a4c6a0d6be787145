// What the lower subsystems call of a sync session and of the connection that owns it. The
// session and connection classes implement these interfaces; the queue tables of a folder
// pair are handed the session they serve, the configuration store the connections it loads
// and saves.
#pragma once

#include "CString.h"
#include "ConnectionLinkInfo.h"
#include "ConnectionPageFacts.h"
#include "FetchDataRequest.h"
#include "FolderPairInfo.h"
#include "NasHostInfo.h"
#include "ShareManagerService.h"
#include "SmartDeleteInfo.h"
#include "SpecialCharFileInfo.h"
#include "SyncErrorFileInfo.h"
#include "Norb.h"
#include "WinTypes.h"

#include <functional>
#include <memory>
#include <vector>

// The main window's message at the end of a pair's watchdog pass: wParam the outcome (1 done,
// 2 aborted or cancelled), lParam the session id.
#define WM_TELVA_WATCHDOG_END (WM_USER + 1517)

class CFileAction;
class IShareManagerService;
struct ShareFolderRecord;
struct NRXMaxLogInfo;
struct SpecialCharFileRecord;
class ISessionService;
struct TeamFolderRecord; // ShareManagerService.h
struct FolderIdentity;   // FolderIdentity.h (the session's)
struct ShareEventFolder; // TelvaUtils.h

// A pair's transfers as the controller's admission adds them up: admitted and not yet
// running, and running; each in all and per direction.
struct SessionJobCounters {
    UINT unChecked = 0, unCheckedUpload = 0, unCheckedDownload = 0, unCheckedDownloadFolderFirst = 0;
    UINT unRunning = 0, unRunningUpload = 0, unRunningDownload = 0;
};

// The callbacks a pair's change monitor is started with (CDirMonitor says what each does);
// all null while the pair takes no local changes.
struct SessionMonitorCallbacks {
    BOOL (*pfnResolveAction)(ISessionService* session, CFileAction* action) = nullptr;
    void (*pfnStartAction)(ISessionService* session, std::vector<CFileAction*>& batch, BOOL flush) = nullptr;
    int (*pfnPreStartAction)(ISessionService* session, BOOL force, int type, BOOL processFolderFirst,
                             BOOL small) = nullptr;
};

// What decides whether LAN sync can be used with a connection.
struct ConnectionLanSyncState {
    BOOL bConnected = FALSE;   // signed in and usable
    BOOL bSupported = FALSE;   // the NAS's sync service supports LAN sync
    BOOL bOffered = FALSE;     // the NAS's settings allow it
    BOOL bHasIdentity = FALSE; // the connection has its LAN-sync client key
    BOOL bSecureLogin = FALSE; // it signs in over https
    BOOL bSelected = FALSE;    // LAN peer sync runs on this connection
};

// A LAN announcement of another client of the same NAS account, as the controller's
// datagram thread checked it: its kind (1 the client's whole list of shared folders, 3 one
// shared folder) and the share-folder UIDs it names.
struct LanAnnouncement {
    int nKind = 0;
    std::vector<CString> texts;
    // The announcing client: the address the datagram came from, its local user UID (which
    // names the peer), its user-name text, its LAN server's port, the epoch of the list it
    // announces (seconds since 1970), its device type, and whether it reports itself busy.
    CString strAddress;
    CString strLocalUserUID;
    CString strUserName;
    WORD wPort = 0;
    INT32 tLanSyncEpoch = 0;
    INT32 nDeviceType = 0;
    BOOL bBusy = FALSE;
};

// A LAN node picked for a peer search, by its node id: the node's entry without the id,
// its rank set to 0. Kept in the order picked; looked up by exact id.
struct LanCandidate {
    CString strHost;
    CString strUserName;
    WORD wPort = 0;
    INT32 nWord1 = 0, nWord2 = 0;
    INT32 nOption = 0;
    UINT32 nRank = 0;
};
using LanCandidateMap = std::vector<std::pair<CString, LanCandidate>>;

// One file to look for on the LAN: the share folder's client key, the file's path as peers
// know it, the device a pair named (the second text), the file's time as two halves of its
// FILETIME ticks, and its size. The queue keys each job by the file's record path.
struct SearchEngineJob {
    CStringA strClientKey;
    CString strLocalPath;
    CString strSecond;
    int nRequest1 = 0;
    int nRequest2 = 0;
    LONGLONG llSize = 0;
};

// The LAN-peer tuning of the NAS (its internal configuration) that the controller's peer
// pool and peer search read of the connection in LAN peer sync.
struct LanPeerSettings {
    int nClientIdleConnection = 5; // most pooled peer connections; -1: no limit
    int nMaxBusyCount = -1;        // busy answers that close a peer connection; -1 or 0: none
    int nConnectWaitingMs = 10000; // the connect wait handed to the engine; 0: none given
    int nSearchEngineMaxThread = 8;
    int nDownloadEngineNum = 3;
};

// One of the user's NAS share folders and the user's privilege on it.
struct NasShareFolderPrivilege {
    CString strShareName;
    CString strSlaveID;
    int nPrivilege = -1;
};

// What a connection reads of one of its pairs for its tray summary and its folder-state
// checks: one copy of the pair's plain members, taken under the pair's own members' rules.
struct SessionStateValues {
    BOOL IsSyncingPath = FALSE; // the pair syncs at all
    int SyncStatus = 1;         // 1 running, 0 paused by the user
    BOOL bConnecting = FALSE;   // the pair's connect thread runs
    BOOL m_bIsValidSession = FALSE;
    BOOL m_bLocalRootFolder = TRUE; // the local root folder exists
    BOOL bPollingPending = FALSE;
    int nPrivilege = -1; // on the NAS folder: 0 deny, 1 read only, 2 read/write, -1 unknown
    int nReadDeletable = 0;
    int nIsLocked = 0;
    CString strVolumePath;        // the NAS volume path of the pair's folder
    CString strAppliedVolumePath; // the volume path the pair last applied
    DWORD dwStateCode = 0;        // the pair's own state: 1 synchronizing, 2 message, ...
    CString strStatusText;
    UINT unQueuedCount = 0;
    // The change-list markers: a running job, queued jobs.
    BOOL bRunningJob = FALSE;
    BOOL bQueuedJobs = FALSE;
    UINT unMaxFileListCount = 0;
    BOOL bSyncRootConnected = FALSE; // the pair's folder is a connected cloud-files sync root
};

// What the paired-folder manager reads of a connection to tell a pair's status: whether it
// was started at all, its tray state (5 paused, 6 and 7 its NAS's database is being migrated
// or recovered), whether it is offline (switched off), whether its NAS reports a normal
// status, whether it is signed in, and whether its login runs.
struct ConnectionPairStateFacts {
    BOOL bStarted = FALSE;
    int nState = 0;
    BOOL bOffline = FALSE;
    BOOL bNasStatusNormal = TRUE;
    BOOL bConnected = FALSE;
    BOOL bConnecting = FALSE;
};

// What the controller's tray state and tray tip read of a connection, in one copy taken
// without the connection's mutex.
struct ConnectionTrayValues {
    BOOL bEnabled = FALSE;
    BOOL bSyncStatus = FALSE;     // sync switched on
    int nStateCode = 0;           // the connection's tray state, 0-8 (1 synchronising, 2 abnormal)
    BOOL bConnected = FALSE;      // logged in and valid
    BOOL bShowConnecting = FALSE; // its login runs
    int nLastTrayValue = 0;       // the icon variant its last tray state asked for
    UINT unMaxFileListCount = 0;  // files over the NAS's list limit (a warning)
    int nSyncSignalLevel = 0;     // the NAS's speed-limit level, 6: sync stopped by the NAS
    int nLastError = 0;           // the last connection error
    BOOL bNotReady = TRUE;
    BOOL bHasPairs = FALSE;
    BOOL bAnyPairSyncing = FALSE; // some pair is in the syncing state
};

// What the controller's tray tip counts of a pair: its transfers in progress, its lists of
// failed files and its queued actions.
struct SessionTrayCounts {
    UINT unUploading = 0, unDownloading = 0;
    UINT unErrorUpload = 0, unErrorDownload = 0, unErrorDownloadCloud = 0, unErrorOversize = 0;
    UINT unTotalActions = 0;
};

// One of a session's path records, named by its slot: 1 to SYNC_PATH_SLOT_COUNT, 0 for
// none. Queue rows keep the slot rather than the record's address, so a damaged or altered
// row can never lead the program to memory that is not one of the session's records; only
// the owning session turns a slot back into its record.
typedef int32_t SyncPathSlot;
#define SYNC_PATH_SLOT_NONE 0
#define SYNC_PATH_SLOT_COUNT 5

// One linked NAS. The controller owns its connections and deletes them; deleting one closes
// it with its sessions.
struct ConnectionLoginInfo;
struct ConnectionLoginParams;

// What the NAS's access list says of its clients' settings: 1 where the administrator
// keeps the item (or the mode) for himself. A NAS in manager mode that offers no management
// password locks the items it keeps; with the password, changing them needs it.
struct NasConfigPermissions {
    int nManagerMode = 0;
    int nUseManagerPassword = 0;
    int nClientSetConfig = 0;
    int nSmartSync = 0;
    int nConflictPolicy = 0;
    int nBlackFileFilter = 0;
    int nAll = 0;
};

class IConnectionService {
public:
    virtual ~IConnectionService() = default;

    // True when the connection is both enabled and connected; changes nothing.
    virtual BOOL IsReady() const = 0;

    virtual UINT GetConnectionID() const = 0;
    // The PC name the connection signs in with ("PCName" of its record), passed to the
    // engine with every job.
    virtual CString GetPCName() const = 0;
    // The local user UID the connection signs in with: the NAS's log names the device whose
    // session made each change by it, so an entry under another UID is no change of this PC's.
    virtual CString GetLocalUserUID() const = 0;
    // The NAS offers team folders (from the engine's connection information).
    virtual BOOL IsTeamFolderEnabled() const = 0;
    // The NAS user the connection signs in as.
    virtual CString GetUserName() const = 0;
    // The NAS record of the connection (its NAS path and engine connection).
    virtual SyncPathInfo* GetNasPathInfo() = 0;
    // The connection's sharing manager; null while it has none.
    virtual IShareManagerService* GetShareManager() = 0;
    // The local folder of the first home-sync pair whose share sub-path fits the folder
    // (relative to the home sync folder, with backslashes); empty when none does.
    virtual void BuildShareSubPath(CString& out, const CString& relativePath) = 0;
    // The local path of a NAS path below the home sync folder, through the first
    // home-sync pair that covers it; empty when none does. The flag is passed on to the
    // pair's translation.
    virtual void GetLocalPathOfNasPath(CString& out, const CString& nasPath, int flag) = 0;
    // The most entries one NAS folder listing gives, as the NAS reported it.
    virtual UINT GetMaxFileListCount() const = 0;
    // Names with the characters Windows cannot hold are mapped to substitutes: the NAS's
    // sync service supports it (version 5.0.1 or later) and the connection's
    // "SpecialCharFile" setting is on.
    virtual BOOL IsSpecialCharFileEnabled() const = 0;
    // The NAS's sync service can map names with the characters Windows cannot hold
    // (whatever the connection's setting).
    virtual BOOL IsSupportSpecialCharFile() const { return FALSE; }
    // The NAS's model name as the NAS reported it; empty before it did.
    virtual CString GetNASModel() const { return CString(); }
    // LAN sync is configured, supported by the NAS and switched on.
    virtual BOOL IsLANSyncReady() const = 0;
    // The most share folders a session keeps LAN engines for; -1 for no bound, which holds
    // unless the connection's LAN-sync settings name one.
    virtual int GetLanEngineShareLimit() const { return -1; }
    // Seconds a LAN peer connection may stay unused before it is checked again (the
    // connection's LAN-sync settings; an hour unless they name another).
    virtual int GetLanConnectionIdleSeconds() const { return 3600; }
    virtual LanPeerSettings GetLanPeerSettings() const { return LanPeerSettings(); }
    // The NAS user's second key (its CUID), which a LAN peer connection names.
    virtual CString GetNASUserCUID() const { return CString(); }

    // ---- what the controller's admission and look-ups ask

    // Runs `visit` on every session in order, on a snapshot of the list taken under the
    // connection mutex and walked without it (a stopping connection's too): the visit may
    // take the pair's lock, and a session taken out meanwhile lives until the visit is past
    // it. The visit must not take the controller's locks.
    virtual void ForEachSession(const std::function<void(ISessionService*)>& visit) = 0;
    // The first session whose local folder holds the path (the folder itself or anything
    // below it, ignoring case), or null; with a reference of the caller's, so a pair taken
    // out meanwhile stays alive until the caller lets go of it.
    virtual std::shared_ptr<ISessionService> FindSessionByLocalPath(const CString& path) = 0;
    // The session whose local folder is the path (ignoring case and a final backslash).
    virtual ISessionService* FindSessionByLocalRoot(const CString& path) = 0;
    // The session of a share folder path (ignoring case) whose local folder is `localPath`
    // (any local folder for an empty one), or null.
    virtual ISessionService* FindSessionBySharePath(const CString& sharePath, const CString& localPath) = 0;
    // Appends the local folder of every enabled session that has one.
    virtual void CollectLocalFolders(std::vector<CString>& list) = 0;
    // The name the user gave the connection, else the NAS's server name.
    virtual CString GetDisplayName() const = 0;
    // The NAS's unique id, and the connection's second device key (the NAS's CUID).
    virtual CString GetNASUID() const = 0;
    virtual CString GetNASCUID() const = 0;
    // The NAS's MAC address as the connection keeps it (empty: not known).
    virtual CString GetNASMACAddress() const { return CString(); }
    // Where the NAS answers on the LAN, as last picked or confirmed.
    virtual NasHostInfo GetChosenHost() const { return NasHostInfo(); }
    virtual void SetChosenHost(const NasHostInfo& host) { (void)host; }
    virtual ConnectionLanSyncState GetLanSyncState() const = 0;
    // Recomputes the connection's sync status from its sessions (`previous`, when given,
    // is the status to compare with): 1 when it changed.
    virtual BOOL UpdateSyncStatus(const BOOL* previous) = 0;
    // Takes the session out and closes it: 1 when the pair is gone for good, 0 when it
    // was not the connection's or was rebuilt. A connection that cannot remove pairs
    // removes nothing and answers 0.
    virtual BOOL RemoveSyncPair(ISessionService* session) {
        (void)session;
        return 0;
    }
    // Pauses (0) or resumes (1) the session of a share folder path, every session for "*",
    // and updates the connection's sync status. A connection that cannot pause pairs
    // changes nothing.
    // TRUE when a pair of that path was found (always for "*").
    virtual BOOL SetSessionSyncStatus(const CString& sharePath, BOOL status) {
        (void)sharePath;
        (void)status;
        return FALSE;
    }
    // What the paired-folder manager reads of the connection for a pair's status: one copy.
    virtual ConnectionPairStateFacts GetPairStateFacts() { return ConnectionPairStateFacts(); }
    // Recomputes the connection's tray state and text from its sessions and, with
    // `notify`, asks the controller to show them. A connection without a tray (a test's, a
    // login's) leaves it.
    virtual void UpdateTrayIcon(BOOL notify) { (void)notify; }
    // The NAS's veto-file patterns ('*' and '?' wildcards); none for a connection that
    // has not asked the NAS.
    virtual std::vector<CString> GetVetoFileList() const { return {}; }

    // ---- what the configuration store calls

    // Takes over a stored connection's settings; false (logged) for a missing record,
    // number 0, or a record without PC name, login address, NAS user UID, NAS UID, local
    // user UID or user name.
    virtual BOOL Open(const ConnectionLinkInfo* info, UINT32 connectionId) = 0;
    // Gives a connection that a login filled its number and key path; false (logged) for
    // number 0, an empty path, or a login value of those above left empty.
    virtual BOOL Open(UINT32 connectionId, const CString& regPath) = 0;
    // Creates, opens and adds the pair's session under the pair number; null (logged) when
    // the connection is closing, the pair number is 0, the pair belongs to another
    // connection, or the session cannot be opened or added.
    virtual ISessionService* AddSession(const FolderPairInfo& pair) = 0;
    // Starts the connect thread (re-initialising first with `reinit`): 0, or 5 when the
    // connection is disabled.
    virtual int Start(BOOL reinit) = 0;
    // The pair numbers of the sessions, sorted.
    virtual void GetSessionIDList(std::vector<UINT32>& ids) = 0;
    // The session of a pair number, or null.
    virtual ISessionService* GetSessionByID(UINT32 sessionId) = 0;
    // When the connection is enabled, appends the local folder of every enabled session
    // that is not empty and not yet in the list (ignoring case), one trailing backslash
    // removed; with `withSyncRootIds`, a space-saving session's entry gets a tab and its
    // sync root's name while the cloud-files library is bound.
    virtual void CollectMonitoredPaths(std::vector<CString>& list, BOOL withSyncRootIds) = 0;
    // Takes over the first non-zero file-list maximum of the sessions.
    virtual void UpdateMaxFileListCount() = 0;
    // What a login filled in, for saving a new connection.
    virtual ConnectionLoginValues GetLoginInfo() const = 0;

    // ---- what the global settings call

    // Gives the connection and its engine connection the proxy in force: the mode, the
    // "host:port" text (empty for none) and the credentials.
    virtual void ApplyProxySettings(int mode, const CString& address, const CString& userName,
                                    const CString& password) = 0;
    // LAN peer sync runs on this connection.
    virtual BOOL IsLANSyncActive() const = 0;
    virtual void DisableLANSync() = 0;
    // Makes this the connection in LAN peer sync, with its own LAN-sync settings.
    virtual void SetLANSyncSettings() = 0;

    // ---- what switching a connection to another NAS and removing it call

    // The full path of the connection's "ConnectionInfo\<n>" key; empty before it has one.
    virtual CString GetRegPath() const = 0;
    // The NAS's name ("ServerName") and the account-service e-mail ("OzidEmail").
    virtual CString GetServerName() const = 0;
    virtual CString GetOzidEmail() const = 0;

    // ---- the interactive login of the connection dialogs: 0 connected (or a sign-in
    // session made), else the string id of the message; a connection that cannot log in
    // answers as one that reached no NAS.
    virtual UINT32 TryConnectV11(ConnectionLoginParams* params) {
        (void)params;
        return 138;
    }
    virtual DWORD GetLoginSessionInfo(ConnectionLoginParams* params, ConnectionLoginInfo* info) {
        (void)params;
        (void)info;
        return 138;
    }
    virtual DWORD CancelLoginSession(ConnectionLoginInfo* info, const CString& sessionId, BOOL bSSL,
                                     UINT32 kind, LONG* cancel) {
        (void)info;
        (void)sessionId;
        (void)bSSL;
        (void)kind;
        (void)cancel;
        return 87;
    }
    // Has the NAS mail the user a two-step code: 0 sent, 762 not sent, 837 the tries used
    // up (the record's limit flag set), 138 no NAS reached.
    virtual DWORD SendSecurityCode(ConnectionLoginInfo* info, const CString& userName,
                                   const CString& password, BOOL bSSL, LONG* cancel) {
        (void)info;
        (void)userName;
        (void)password;
        (void)bSSL;
        (void)cancel;
        return 138;
    }
    // The NAS listed the user's syncing folders at the last login.
    virtual BOOL HasSyncingFolders() const { return FALSE; }
    // A copy of the NAS's list of folders it syncs for the user (the home folder first).
    virtual std::vector<SyncingFolderEntry> GetSyncingFolderEntries() const { return {}; }
    // Stops the connection and closes and deletes its sessions; with `unregister` each
    // session gives up its cloud-files sync root.
    virtual void Close(BOOL unregister) = 0;
    // A session's sync root could not be unregistered during the last close.
    virtual BOOL IsSyncRootNotReleased() const = 0;
    // The account-renewal marker (set while the account-service device query keeps failing);
    // clearing it also forgets when that query ran last.
    virtual BOOL IsAccountRenewalPending() const = 0;
    virtual void ClearAccountRenewal() = 0;

    // ---- what a session asks while it takes in the changes of its local folder

    // The change monitor's folder test: a local folder (or the folder of a file) that the
    // pair leaves alone, given with the pair's local folder as the monitor holds it.
    virtual BOOL IsExcludedLocalFolder(ISessionService* session, const CString& path,
                                       const CString& localFolder) = 0;
    // The change monitor's name test: a local file the pair leaves alone.
    virtual BOOL IsIgnoredLocalName(ISessionService* session, const CString& path) = 0;
    // The connection's "SyncModeType": 2 smart delete (removals stay on the NAS), else 1.
    virtual int GetSyncModeType() const = 0;
    // The warning that the NAS's recycle bin is off is due now (the NAS was asked).
    virtual BOOL ShowRecycleBinWarningTip() = 0;
    // Remembers now as the last recycle-bin check.
    virtual void SaveCheckRecycleBinTime() = 0;
    // The connection's status text, as its tray state last set it.
    virtual CString GetStatusText() const = 0;
    // The connection's counts of queued actions and completed files, which its sessions
    // raise and its tray state returns to 0.
    virtual void IncrementQueuedCount() = 0;
    virtual void IncrementCompletedCount() = 0;

    // ---- what a session's start, connect thread, scans and stop ask of its connection.
    // A connection that does not know an answer gives "unknown": an empty text, FALSE, or
    // nothing done.

    // The id of the share folder among the NAS's syncing folders (share folder path
    // ignoring case, slave id exactly).
    virtual CString GetSyncingFolderHash(const CString& shareFolderPath, const CString& slaveId) const {
        return CString();
    }
    // The full NAS path and the alias of the pair's folder from the NAS's syncing-folder list.
    virtual CString LookupSyncingFolderValue1(const CString& shareFolderPath, const CString& subPath) const {
        return CString();
    }
    virtual CString LookupSyncingFolderValue2(const CString& shareFolderPath, const CString& subPath) const {
        return CString();
    }
    // The share folder's path on the NAS volume, from the syncing-folder entry of that share
    // name (ignoring case) and slave id (exactly): TRUE with it.
    virtual BOOL GetSyncingFolderVolumePath(const CString& shareName, const CString& slaveId,
                                            CString& path) const {
        return FALSE;
    }
    // The user's NAS share folders with the user's privilege on each (-1 unknown, 0 none,
    // 1 read only, 2 read and write), in the NAS's order.
    virtual std::vector<NasShareFolderPrivilege> GetShareFolderPrivileges() const { return {}; }
    // Adds or refreshes the pair's entry of the NAS max-log cache.
    virtual void UpdateMaxLogCacheEntry(const CString& key, UINT folderPairId, const CString& slaveId) {}
    // Drops a team folder's entry of the pair (by the cache key and the folder's path).
    virtual void RemoveMaxLogCacheEntry(const CString& key, UINT folderPairId, const CString& folder) {}
    // ---- what the home pair's share-item refresh asks of its connection. A connection
    // without them keeps no share items and tells the engine nothing.

    // The NAS keeps share items for the user (its sync service is 3.0.2 or later).
    virtual BOOL IsSupportShareItem() const { return FALSE; }
    // Hands the engine the team-folder lists: one text per team folder and its location
    // ("slave id<TAB>path" or a bare path); 1 when the engine took them.
    virtual BOOL UpdateTeamFolderInfo(const CString& slaveId, const std::vector<CString>* texts,
                                      const std::vector<CString>* locations) {
        return FALSE;
    }
    // The engine's team-folder lists as given (no lists: cleared): 0 when taken.
    virtual int SetTeamFolderInfo(HANDLE engine, int count, const LPCWSTR* texts, const LPCWSTR* paths,
                                  const LPCWSTR* slaveIds) {
        return -1;
    }
    // Recounts the waited share items of the connections for the tray.
    virtual void UpdateWaitedShareItemsTotal() {}
    // The share folder's read-and-delete and lock states, and its volume path (TRUE with it).
    virtual BOOL GetReadDeletable(const CString& slaveId, const CString& shareFolderPath) const {
        return FALSE;
    }
    virtual BOOL GetIsLocked(const CString& slaveId, const CString& shareFolderPath) const { return FALSE; }
    virtual BOOL GetVolumePath(const CString& shareFolderPath, const CString& slaveId,
                               CString& volume) const {
        return FALSE;
    }
    // Drops the pending LAN peer searches of a syncing folder.
    virtual void ClearSearchEngineJobList(const CString& syncingFolderHash) {}
    // Capability flags of the NAS that scan jobs carry.
    virtual BOOL GetNASCapability1() const { return FALSE; }
    virtual BOOL GetNASCapability2() const { return FALSE; }
    virtual BOOL GetNASCapability5() const { return FALSE; }
    // The NAS takes a file removal as a sync action of its own, and removes folders in one
    // request.
    virtual BOOL GetNASCapability4() const { return FALSE; }
    // The NAS takes several small files in one upload, up to that many bytes together.
    virtual BOOL GetNASCapability3() const { return FALSE; }
    virtual ULONGLONG GetMaxMultiPartFileSize() const { return 0; }
    // Whether the NAS is still to be told that a sync run started: TRUE once, then cleared.
    virtual BOOL TakeSyncStartFlag() { return FALSE; }
    virtual BOOL IsSupportCheckProfile() const { return FALSE; }
    // The conflict policy of the NAS's device configuration (1 to 5; 5 asks for each file).
    virtual int GetConflictPolicy() const { return 5; }
    // The NAS's sync server is version 4.0.3 or later.
    virtual BOOL IsSupportSyncServer403() const { return FALSE; }
    // The NAS's sync server is version 4.0.2 or later (users with descriptions, lists of
    // every user and their refresh).
    virtual BOOL IsSupportSyncServer402() const { return FALSE; }
    // The users the user last shared a team folder with: 1 local users, 2 domain users, 3
    // the users of the domain whose NetBIOS name is the text; 0 when not remembered. The
    // update is kept in the connection's settings ("TeamFolderUserType").
    virtual void GetTeamFolderUserChoice(int& type, CString& text) const {
        type = 1;
        text.Empty();
    }
    virtual void UpdateTeamFolderUserReg(const CString& text, int type) {
        (void)text;
        (void)type;
    }
    // The connection is being closed.
    virtual BOOL IsConnectionClosing() const { return FALSE; }
    // A NAS configuration request that waits for the user: its event (null when none
    // waits), the conflict policy chosen for it (1 or 2; the event is then signalled), and
    // the credentials asked for (the request text shown, and the text and value given).
    virtual HANDLE GetConfigRequestEvent() const { return nullptr; }
    virtual void SetRequestedConflictPolicy(int policy) { (void)policy; }
    virtual CString GetConfigRequestText() const { return CString(); }
    virtual void SetConfigRequest(const CString& text, int value) {
        (void)text;
        (void)value;
    }
    // Asks the NAS again whether the user's home folder is there, and what state the
    // syncing folders are in (each session's lock, read/delete and volume follow); an
    // engine report that a folder went away asks for these.
    virtual void CheckHomeFolderAvail() {}
    virtual void CheckSyncingFolderStatus(LONG* cancel) { (void)cancel; }
    // The NAS hands out sync signals, and the current level (6: stop sending).
    virtual BOOL IsSupportCheckSyncSingalNum() const { return FALSE; }
    virtual int GetSyncSignalLevel() const { return 0; }
    // The connection's LAN-sync setting.
    virtual BOOL GetLANSyncEnabled() const { return FALSE; }
    // Asks the NAS for its status again, and the kind of address the connection uses now
    // (8 a device name, 4 a relay).
    virtual void GetNASStatus(LONG* pCancel) {}
    virtual int GetCurrentAddressType() const { return 0; }
    // The connection's default for pairs without "NotShowEmptyFolderCheck".
    virtual BOOL GetNotShowEmptyFolderCheck() const { return FALSE; }

    // ---- what a session's polling thread asks of its connection. A connection without
    // them caches nothing and is never connected.

    // The connection reads the highest sync-log indexes of all its folders in one request
    // and caches them; sync-log share events are then left to the share-item refresh.
    virtual BOOL IsMaxLogCacheEnabled() const { return FALSE; }
    // The cached highest index of a folder of a pair (the values a cache entry holds):
    // nonzero when the cache entry is valid.
    virtual int GetCachedMaxLog(const CString& key, UINT32 sessionId, const CString& folder, LONGLONG* maxLog,
                                int* syncSignal, int* slowDownSeconds) {
        return 0;
    }
    // Records a max-log answer in the cache, and applies a sync signal.
    virtual void ApplyMaxLogResult(const NRXMaxLogInfo* info, LONG* cancel) {}
    virtual void UpdateSyncSignal(const NRXMaxLogInfo* info) {}
    // The wait after a failed max-log request, in ms.
    virtual DWORD GetPollingInterval() const { return 5000; }
    // Asks the keep-alive thread for a connection check (with `force`, one that reopens).
    virtual void RequestCheckConnection(BOOL force) {}
    // Reads the NAS's syncing-folder list again: 0 when the NAS answered.
    virtual DWORD UpdateNASSyncingFolderList(LONG* cancel, BOOL lanSyncCheck, BOOL refresh) {
        return ERROR_NOT_SUPPORTED;
    }
    // Signed in and usable; the NAS answered its status query; the connection's status
    // code (0 connected without error, -24 the NAS keeps answering no log); a forced check
    // is pending; it may synchronise; it is being closed.
    virtual BOOL IsConnectedFlag() const { return FALSE; }
    virtual BOOL GetNASStatusFlag() const { return FALSE; }
    virtual int GetConnectStatus() const { return 0; }
    virtual void SetConnectStatus(int status) {}
    virtual BOOL GetForceCheckFlag() const { return FALSE; }
    // What the connection test reads and asks: the NAS status code of the last status query
    // (1 ready; 4 home folders off, 5 not a user of the sync service, 6 the device database
    // or 7 the log or sharing database crashed, 8 the home folder missing, 9 recovering; 0
    // not asked yet), whether the connection's connect thread runs, and the flag of a forced
    // connection check, which the login or keep-alive thread clears once it has checked;
    // CancelConnectionCheck cuts a check in progress short so that the forced one comes next.
    virtual int GetNASStatusCode() const { return 0; }
    virtual BOOL IsConnectThreadRunning() const { return FALSE; }
    virtual BOOL GetForceCheckConnection() const { return FALSE; }
    virtual void SetForceCheckConnection(BOOL force) { (void)force; }
    virtual void CancelConnectionCheck() {}
    // How many forced checks the keep-alive thread has finished (their outcome, validity and
    // last error, stored). It takes the forced flag as its round begins, so the flag alone
    // does not tell that the check is over.
    virtual ULONG GetForcedChecksDone() const { return 0; }
    virtual BOOL GetSyncStatus(BOOL refresh) { return FALSE; }
    virtual BOOL IsClosing() const { return FALSE; }
    // Broken team-folder links may be repaired.
    virtual BOOL IsSupportFixTeamFolderLink() const { return FALSE; }

    // ---- what a session's action dispatch and executors ask of its connection

    // The connection is down (closing, not signed in, its NAS service not ready or in
    // error); IsNotReady also when the connection's sync is off. Both may redraw the tray
    // when the answer changes.
    virtual BOOL IsDisconnected() { return !IsReady(); }
    virtual BOOL IsNotReady() { return !IsReady(); }
    // The connection's cluster slave id (empty outside a cluster), and the team-folder or
    // share-link text of a path as the connection's home pair gives it (empty without one).
    virtual CString GetSlaveID() const { return CString(); }
    virtual CString& GetShareLinkInfo(CString& out, const CString& path, const CString& second) {
        (void)path;
        (void)second;
        out.Empty();
        return out;
    }
    // The NAS checks the extended privilege of a folder (a capability flag jobs carry).
    virtual BOOL IsSupportCheckPrivilegeEx() const { return FALSE; }
    // The wait between two files the NAS's sync-signal level asks for: 500, 1000, 2000,
    // 4000 and 10000 ms at levels 1 to 5, none at any other level.
    virtual DWORD GetSyncLevelDelay() const {
        static const DWORD kDelays[] = {500, 1000, 2000, 4000, 10000};
        const int level = GetSyncSignalLevel();
        return level >= 1 && level <= 5 ? kDelays[level - 1] : 0;
    }
    // The connection's file filter and exclusion rules exclude the path of the tree
    // (`selective`: the pair's deselected folders count too); the depth of the path and
    // whether a deselection excluded it go to the out values when given. A connection
    // without rules excludes nothing.
    virtual BOOL IsFilterPath(ISessionService* session, const CString& path, const SyncPathInfo* record,
                              BOOL selective, int* depth, int* deselected) {
        (void)session;
        (void)path;
        (void)record;
        (void)selective;
        if (depth)
            *depth = 0;
        if (deselected)
            *deselected = 0;
        return FALSE;
    }

    // The folder filter of the same rules for a folder of a tree; `name` (when given)
    // receives the name that excluded it. A connection without rules excludes nothing.
    virtual BOOL IsFilterFolderPath(ISessionService* session, const CString& folderPath,
                                    const SyncPathInfo* record, CString* name, BOOL selective, int* depth,
                                    int* deselected) {
        (void)session;
        (void)folderPath;
        (void)record;
        (void)selective;
        if (name)
            name->Empty();
        if (depth)
            *depth = 0;
        if (deselected)
            *deselected = 0;
        return FALSE;
    }
    // The path's name is never synchronised (the program's own names, the ignored patterns,
    // names the NAS cannot store, links, too deep). A connection without rules ignores none.
    // For the NAS folder trees of the selection dialogs: a listed NAS folder the program never
    // shows (a link, a hidden or an excluded name); the record is the connection's NAS tree.
    virtual BOOL IsNASSymbolicLink(const CString& folderPath, const SyncPathInfo* record) {
        (void)folderPath;
        (void)record;
        return FALSE;
    }
    virtual BOOL IsIgnoredFileName(ISessionService* session, const CString& path) {
        (void)session;
        (void)path;
        return FALSE;
    }

    // ---- what the tray pop-up asks; texts and handles are copies taken under the
    // connection mutex, since the connection's threads rewrite them

    // Some pair has sync errors to show: names that differ only in letter case, or
    // failures the user chose to ignore.
    virtual BOOL HasLocalSyncFolder() = 0;
    // Appends each pair's local sync path that is not empty and not yet in the list
    // (ignoring case).
    virtual void CollectSessionPaths(std::vector<CString>& list) = 0;
    // Appends the NAS path (share folder and sub-folder) of every pair with a share folder,
    // duplicates included: the folders to open in the NAS's web file manager.
    virtual void ListSessionStrings2(std::vector<CString>& list) = 0;
    // The cluster slave id, which the engine's information queries take.
    virtual CString GetMaxLogCacheKey() = 0;
    // The NAS's address, scheme, host and port ("http://nas:8080"): the base of the NAS's
    // web pages; empty before the first sign-in.
    virtual CString GetNasAddress() = 0;
    // The engine connection to the NAS; null while not connected.
    virtual HANDLE GetNasEngineConnection() = 0;
    // The flag the connection sets when it stops: the cancel flag of engine calls made for it.
    virtual LONG* GetStopFlag() = 0;

    // ---- what the main page's NAS list reads

    // The share invitations that wait for the user's acceptance; 0 when there are none or
    // the connection is down.
    virtual LONG GetWaitedShareItemsTotal() = 0;

    // ---- what the main page's detail pane and quota strip read and ask

    // The facts the page shows, copied under the connection mutex.
    virtual ConnectionPageFacts GetPageFacts() { return ConnectionPageFacts(); }
    // The NAS folder whose quota the page shows.
    virtual void SetQuotaFolder(const CString& folder) { (void)folder; }
    // Reads the quota of the chosen folder again; the connection posts WM_USER+2133 to the
    // main page when the new figures are in.
    virtual void RefreshQuota() {}
    // A check from scratch: errors cleared, the login or keep-alive thread woken.
    virtual void ForceReconnect() {}
    // Whether removing the connection deletes its local folders too; the main page clears
    // it before a removal, which then keeps them.
    virtual void SetDeleteLocalFolders(BOOL remove) { (void)remove; }

    // ---- what the NAS-setting pages' save reads and asks

    // A copy of the connection's sync settings, which the pages' values are compared with.
    virtual NasSettingInfo GetNasSettingValues() const { return NasSettingInfo(); }
    // A change of these items (the settings' item mask) needs the NAS management password.
    virtual BOOL CheckNASConfigFlags(DWORD mask) {
        (void)mask;
        return FALSE;
    }
    // The management password the connection keeps; empty when it keeps none.
    virtual CString GetConfigPassword() const { return CString(); }
    // The NAS's access list as the connection read it last.
    virtual NasConfigPermissions GetNasConfigPermissions() const { return NasConfigPermissions(); }
    // Applies the masked items of the record to the connection, its stored settings and
    // the NAS, and with a sharing policy (16, 32 or 64) sets the user's policy too; TRUE
    // when all of it worked. Runs on the caller's thread, which waits for the NAS.
    virtual BOOL SaveNasSettings(const NasSettingInfo& record, DWORD mask, int sharingPolicy,
                                 const CString& password) {
        (void)record;
        (void)mask;
        (void)sharingPolicy;
        (void)password;
        return FALSE;
    }
    // The proxy changed: a login that failed on the proxy may run again, and a connection
    // that waits for its next login attempt makes it now.
    virtual void WakeAfterProxyChange() {}

    // ---- what the pipe server, the controller and the sharing centre ask about the pairs.
    // A path lies in a pair when it begins with the pair's local sync path, or equals it or
    // the pair's local root folder (ignoring case); the first pair in order answers. A
    // connection without pairs answers "none": null, 0 or FALSE, an out value as preset.

    // The shell extension's questions about a local path (pipe commands 6, 33, 35, 51, 52,
    // 53): 1 with the answer in *value when the path lies in one of the pairs, else 0.
    virtual BOOL PipeQuerySharedPath(const CString& path, int* value) { return FALSE; }
    virtual BOOL PipeQueryPathState1(const CString& path, int* value) { return FALSE; }
    virtual BOOL PipeQueryPathState2(const CString& path, int* value) { return FALSE; }
    virtual BOOL PipeQueryPathState3(const CString& path, int* value) { return FALSE; }
    virtual BOOL PipeQueryPathState4(const CString& path, int* value) { return FALSE; }
    virtual BOOL PipeQueryPathState5(const CString& path, int* value) { return FALSE; }
    // Pipe command 24: a sync now of the pair that holds the path; 1 when one did.
    virtual BOOL SyncNowByPath(const CString& path) { return FALSE; }
    // The pin request of the paths (SyncFileWithFlag of the session), handed to every pair
    // that holds the first path; 1 when one took it.
    virtual BOOL SyncFileWithFlag(const std::vector<CString>& paths, LONGLONG flags) { return FALSE; }
    // The first pair whose local sync path is the folder (ignoring case), or null.
    virtual ISessionService* FindSessionByLocalFolder(const CString& folder) { return nullptr; }
    // Some pair's NAS path (share folder and sub-folder) begins the path, exactly.
    virtual BOOL FindSessionByNASPath(const CString& nasPath) { return FALSE; }
    // The pair that holds the connection's team folders and receives accepted ones (the
    // first with the share-root flag), or null.
    virtual ISessionService* GetFirstFlaggedSession() { return nullptr; }
    // The cluster nodes the share links are asked of: none outside a cluster, else the
    // connection's own node and each pair's, without repeats.
    virtual void GetClusterNodeIDList(std::vector<CString>& nodes) { nodes.clear(); }
    // The local folder of the pair of the NAS home sync folder "/home/.Telva" (empty: none).
    virtual CString GetHomeSyncFolderPath();
    // The first pair of the slave id (exactly) whose NAS path is the share folder path
    // (ignoring case), or null.
    virtual ISessionService* FindSessionBySlaveAndPath(const CString& sharePath, const CString& slaveId) {
        return nullptr;
    }
    // A pair has a running job or queued jobs.
    virtual BOOL HasBusySession() { return FALSE; }
    // The connection is enabled and none of its pairs is.
    virtual BOOL AreSessionsIdle() { return FALSE; }
    // Appends each pair's local sync path not yet in `localPaths` (ignoring case), and its
    // NAS path beside it in `nasPaths`.
    virtual void CollectSessionPathPairs(std::vector<CString>& localPaths, std::vector<CString>& nasPaths) {}
    // Appends each pair's share-folder alias (else its share folder path), once each.
    virtual void ListSessionStrings1(std::vector<CString>& list) {}
    // The space-saving change, the selective-sync change and the quick-access removal of
    // the pair of a NAS path and slave id; the session's result, 0 without such a pair.
    virtual BOOL UpdateSpaceSavingSettingByPath(int* pDone, const CString& sharePath, const CString& slaveId,
                                                BOOL bUseSpaceSaving, DWORD dwSetting, BOOL bWait) {
        return FALSE;
    }
    virtual int ApplySelectiveSyncChangeByPath(LONG* pStop, const CString& sharePath, const CString& slaveId,
                                               const std::vector<CString>& newExcludedFolders,
                                               const std::vector<CString>& changedFolders, BOOL bForce) {
        return 0;
    }
    virtual BOOL RemoveQuickAccessByPath(const CString& sharePath, const CString& slaveId,
                                         const CString& name) {
        return FALSE;
    }
    // Starts the stopped pair of the NAS path and slave id: 1 when it started.
    virtual BOOL StartSessionBySharePath(const CString& sharePath, const CString& slaveId) { return FALSE; }
    // Pauses (0) or resumes the pair of the NAS path and slave id: 1 when there is one.
    virtual BOOL SetSyncStatusAll(const CString& sharePath, const CString& slaveId, int status) {
        return FALSE;
    }
    // Tells the home pair that a shared path changed, when its local tree holds it: 1 when
    // the path is below the home pair's folder.
    virtual BOOL UpdateShareSyncingView(const CString& path, int x, int y) { return FALSE; }
    // The NAS tree path of the home sync folder (see the connection).
    virtual CString GetHomeSyncFolderRoot(const CString& text) { return CString(); }
    // The slave id of the syncing-folder entry of the folder path and slave id (exactly).
    virtual CString FindSyncingFolderSlave(const CString& folderPath, const CString& slaveId) {
        return CString();
    }
    // The NAS folder key of a LAN-sync client key; empty when not known.
    virtual void GetFKey(const CStringA& clientKey, CStringA& folderKey) {}
    // Books a finished transfer against the quota figures: n bytes went up (`added`) or were
    // removed on the NAS, in the pair's folder of that alias.
    virtual void UpdateQuotaUsage(LONGLONG bytes, BOOL added, const CString& shareFolderAlias) {}

    // ---- LAN sync: what the controller's LAN part and the pairs ask

    // Answers a peer's question whether this PC holds a file (the codes of the connection;
    // the out-arguments as the pairs' FindLocalFileForPeer gives them).
    virtual void FindLANSyncFile(const CStringA& engineKey, const CString& path, int* result, LPWSTR* nasName,
                                 HANDLE* file, CString* localPath, CString* viewPath, LONGLONG size,
                                 LONGLONG time) {
        if (result)
            *result = 6;
    }
    // Queues a file to look for on the LAN, and forgets one by its job key.
    virtual void AddSearchEngineJob(const CStringA& clientKey, const CString& path, const CString& jobKey,
                                    const CString& second, LONGLONG size, int request1, int request2) {}
    virtual void RemoveSearchEngineJob(const CString& jobKey) {}
    // Picks the nodes to ask about a file of the engine key: the first pair that owns the
    // key fills the candidates.
    virtual void DispatchSearchEngineRequest(const CStringA& engineKey,
                                             const std::vector<CString>* preferredIds,
                                             LanCandidateMap* candidates, BOOL all) {}
    // A queued LAN peer search waits for the search-engine thread.
    virtual BOOL HasSearchEngineJobs() { return FALSE; }
    // Takes the first queued search out of the queue, its key and the job: FALSE when none
    // waits, and also when the connection is not ready, which drops every job.
    virtual BOOL TakeFirstSearchEngineJob(CString& key, SearchEngineJob& job) { return FALSE; }
    // The LAN-sync tuning of the pairs' transfers: the least size of a file a peer may serve
    // (all bits set: any), and how many nodes a peer search keeps (0: the default).
    virtual LONGLONG GetLANSyncMinSize() const { return 10485760; }
    virtual int GetLanNodeKeepCount() const { return 3; }
    // The pairs make thumbnails of the pictures they upload.
    virtual BOOL IsCreatePhotoThumbnail() const { return FALSE; }
    // The log centre's ignore request of a path: offered to the pair of the id first (-1
    // none), then to all; TRUE when a pair took it.
    virtual BOOL SyncIgnorePath(const CString& path, int x, int y, int sessionId) {
        return SyncIgnorePath(path, CString(), x, y, sessionId);
    }
    // The same with a former path of the item (empty: none), which is brought into step too.
    virtual BOOL SyncIgnorePath(const CString& path, const CString& oldPath, int isDir, int nasSide,
                                int sessionId) {
        return FALSE;
    }
    // ---- what the controller's tray state, tray tip and login-retry timer read
    virtual ConnectionTrayValues GetTrayValues() { return ConnectionTrayValues(); }
    // The state and text the connection's own pairs give the tray (it may change the
    // state the caller passes in).
    virtual void GetTrayState(int& state, CString& text) {
        (void)state;
        (void)text;
    }
    // Sets the force-check flag and wakes the thread that retries the login: the keep-alive
    // thread while it runs, else the connect thread.
    virtual void WakeForLoginRetry() {}
    // The period of the LAN peer query the NAS's settings give, in ms.
    virtual int GetPeriodBroadcastMs() const { return 300000; }

    // ---- what the controller's space-saving and worker threads call. A connection that
    // cannot do one answers FALSE, 0 or does nothing.

    // Starts a free-up pass on every space-saving session: TRUE when some session is in one.
    virtual BOOL TriggerFreeUpSpace() { return FALSE; }
    // A local drive of one of its space-saving pairs has less free space than `percentage`
    // of its size.
    virtual BOOL IsDiskBelowReserve(int percentage) {
        (void)percentage;
        return FALSE;
    }
    // The session with that id runs its watchdog scan or has a watchdog thread.
    virtual BOOL IsWatchDogRunning(UINT32 sessionId) {
        (void)sessionId;
        return FALSE;
    }
    // Reads the NAS volume and quota figures again (the cancel flag ends a slow refresh).
    virtual DWORD UpdateVolumeInfo(LONG* cancel, BOOL folderList, BOOL fallback) {
        (void)cancel;
        (void)folderList;
        (void)fallback;
        return 0;
    }
    // The error of the last connection attempt (-22: the NAS asks for this device to be
    // wiped).
    virtual int GetLastConnectError() const { return 0; }
    // The NAS reported its sync-log and share databases present (its status check).
    virtual BOOL IsShareDatabaseReady() const { return FALSE; }
    // The connection runs through the relay tunnel (connect types 4 to 7).
    virtual BOOL IsRelayConnection() const { return FALSE; }
    // The NAS's firmware version text; empty before the first sign-in.
    virtual CString GetNasFirmwareVersion() const { return CString(); }

    // ---- what the share-link dialog asks of the connection of its pair

    // The kind of an address as the connection classes it (0 host name, 1 LAN, 2 WAN, 3 the
    // maker's dynamic-DNS name, 4 to 7 the relay tunnel's end, 8 device name), and the
    // connection's port for a kind (0: none).
    virtual int GetConnectType(const CString& address) {
        (void)address;
        return 0;
    }
    virtual USHORT GetPortForType(int kind, BOOL bTls) const {
        (void)kind;
        (void)bTls;
        return 0;
    }
    // The address the connection reaches the NAS at now ("127.0.0.1" through the relay
    // tunnel), and the host name it was set up with.
    virtual CString GetCurrentNasAddress() const { return CString(); }
    virtual CString GetHostName() const { return CString(); }
    // The texts of the connection's address list of one address type.
    virtual std::vector<CString> GetAddressTexts(int type) const {
        (void)type;
        return {};
    }
    // The mail-sending mode of share links (2 takes the alternate texts).
    virtual int GetNasSentEmail() const { return 0; }
    // The NAS makes a link of several items in one request, links through the cloud relay
    // service, and (below firmware 4.2) lets receivers upload into a folder's link.
    virtual BOOL IsSupportGetandCreateLink() const { return FALSE; }
    virtual BOOL IsSupportCloudLink() const { return FALSE; }
    virtual BOOL IsShareLinkUploadSupported() const { return FALSE; }
    // The last host chosen for a share link (empty for the cloud link), its kind and its
    // https choice; UpdateShareLinkReg stores a new one, in the registry too.
    virtual void GetShareLinkChoice(CString& host, int& kind, BOOL& ssl) const {
        host.Empty();
        kind = 0;
        ssl = FALSE;
    }
    virtual void UpdateShareLinkReg(const CString& address, int type, BOOL bSSL) {
        (void)address;
        (void)type;
        (void)bSSL;
    }
    // Asks the connection's pairs in order, without the connection mutex (each pair kept
    // alive while it is asked), until `ask` answers TRUE; TRUE then. The walk leaves a
    // connection that starts closing.
    virtual BOOL AskSessions(const std::function<BOOL(ISessionService*)>& ask) {
        BOOL answered = FALSE;
        ForEachSession([&](ISessionService* session) {
            if (!answered && !IsClosing())
                answered = ask(session);
        });
        return answered;
    }
    // The smart-delete centre's entries of every pair, in the pairs' order, appended to
    // `entries`; the number of pairs asked.
    virtual int GetSmartDeleteInfo(std::vector<SmartDeleteFileInfo>& entries) {
        (void)entries;
        return 0;
    }
    // The sync-error centre's entries of every pair, in the pairs' order, appended to
    // `entries`; the number of pairs asked.
    virtual int GetSyncErrorFileInfo(std::vector<SyncErrorFileInfo>& entries) {
        (void)entries;
        return 0;
    }
    // The remote wipe: the pairs are closed, their folders and the connection's key deleted.
    virtual void WipeDevice() {}
};

class ISessionService {
public:
    // Deleting a session that was opened needs a Close first.
    virtual ~ISessionService() = default;

    // ---- what its connection calls

    // Prepares the pair from its stored record; false (logged) when it cannot, and the
    // caller then deletes the session.
    virtual BOOL Open(const FolderPairInfo& pair) = 0;
    // Stops the pair's threads (with `stop`), its change monitor and databases; with
    // `unregister` a space-saving pair gives up its cloud-files sync root. *finished
    // (when given) is preset to 1 and becomes 0 when something could not be closed.
    virtual void Close(BOOL stop, BOOL unregister, BOOL* finished) = 0;
    // 1 when the pair must not work now (stopping, disabled, its connection not ready); the
    // shell extension's path queries pass 1, other callers 0.
    virtual BOOL CheckStopAction(BOOL forPathQuery) = 0;
    // The pair's sync switch: 1 running, 0 paused.
    virtual int GetSyncStatus() const = 0;
    // Asks the pair to check its NAS folder again: its check flag set and its event
    // signalled, under its own lock.
    virtual void RequestConnectionCheck() = 0;
    // The NAS's identifier of the pair's shared folder.
    virtual CString GetShareFolderUID() const = 0;
    // The share-folder ids the pair announces to LAN peers: its own, or the team folders a
    // team-folder pair tracks (taken under its own lock).
    virtual void CollectShareFolderUIDs(std::vector<CString>& list) { list.push_back(GetShareFolderUID()); }
    // The pair's team-folder list holds the share-folder UID (case-insensitive); for the
    // home sync folder's pair.
    virtual BOOL IsInPathList(const CString& shareFolderUID) = 0;
    // A LAN announcement of another client: its whole list, or one of its share folders.
    virtual void UpdateLanEngines(const LanAnnouncement& announcement) = 0;
    virtual void UpdateUDPInfo(const LanAnnouncement& announcement, const CString& shareFolderUID) = 0;
    // Drops the LAN engine entries that were not announced again in time.
    virtual void ExpireLanEngines() {}

    // ---- what the controller's admission, look-ups and pair clean-up ask

    // The pair's admitted and running transfers, less the admitted ones that lent their place
    // while they wait; read without the session mutex.
    virtual SessionJobCounters GetJobCounters() const = 0;
    // Counts one admitted transfer: in all and in its direction (1 upload; 2 download, of
    // the folder-first queue with `folderFirst`).
    virtual void AddCheckedJob(int direction, BOOL folderFirst) = 0;
    // The pair's running scan jobs, and those of its watchdog thread (0 without one).
    virtual UINT GetScanningJobs() const = 0;
    virtual UINT GetWatchDogScanningJobs() const = 0;
    // Cancels the pair's sync jobs and, unless skipped, its convert-file jobs; with `wait`
    // it waits (about 10 s) for them to end.
    virtual void CancelAllJobs(BOOL wait, BOOL skipConvertJobs) = 0;
    virtual SessionMonitorCallbacks GetMonitorCallbacks() = 0;
    // The pair's information folder, its share folder path on the NAS ("/Public"), the
    // name of its quick-access shortcut and its NAS folder path with its separator.
    virtual CString GetSyncInfoPath() const = 0;
    virtual CString GetShareFolderPath() const = 0;
    // The pair's NAS path: its share folder path followed by its sub-folder path.
    virtual CString GetCombinedName() const = 0;
    virtual CString GetQuickAccessName() const = 0;
    virtual CString GetNasRootPath() const = 0;

    // The connection that owns the session; null for a session without one.
    virtual IConnectionService* GetConnection() const = 0;
    // The pair number, which is the session's id.
    virtual UINT32 GetSessionID() const = 0;
    // The pair's "Enable" switch, the full path of its registry key and the most entries one
    // NAS folder listing of the pair gave (0 before it knows).
    virtual BOOL IsEnabled() const = 0;
    virtual CString GetRegKeyPath() const = 0;
    virtual UINT GetMaxFileListCount() const = 0;

    // The session's own record whose root path begins the path (ignoring case), or null.
    // The record lives as long as the session.
    virtual SyncPathInfo* GetRootPathInfo(const CString& path) = 0;
    // The root of the session's tree (NAS, cache, view or local) that holds the path, empty
    // when none; *kind, when given, receives the kind of tree.
    virtual CString GetPathRoot(const CString& path, int* kind) = 0;
    // The slot of one of the session's own records; SYNC_PATH_SLOT_NONE for any other.
    virtual SyncPathSlot GetPathInfoSlot(const SyncPathInfo* pathInfo) const = 0;
    // The record of a slot; null for SYNC_PATH_SLOT_NONE and for a slot the session does
    // not have.
    virtual SyncPathInfo* GetPathInfoBySlot(SyncPathSlot slot) = 0;

    // The session mutex, held without time-out; Lock does not wait while the session closes.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // The folder sub-path of the pair below its share (may be empty).
    virtual CString GetPathString() const = 0;

    // The name the session passes as the text of its engine calls.
    virtual CString GetSessionName() const = 0;
    // The pair's local sync folder.
    virtual CString GetLocalSyncPath() const = 0;
    // The session is closing: nothing more is to be handed to it.
    virtual BOOL IsClosing() const = 0;
    // Asks for a full scan of the pair's local folder, because changes in it may have gone
    // unreported (the change notifications overflowed). Cheap and safe from any thread;
    // requests that come while one is pending make one scan.
    virtual void RequestFullLocalScan() = 0;
    // The change monitor's parser has come to changes of the local folder that went
    // unreported: what it reports after this was changed after them. From the parser, in
    // the order of its reports, before it asks for the full scan.
    virtual void NoteLocalChangesLost() {}
    // The watch of the local folder ended (the folder went away), came back, or lost what it
    // held (its changes overflowed): from the monitor's thread, at once, before anything is
    // asked of the session for it.
    virtual void NoteLocalWatchBroken() {}
    // The local folder's watch came back on another folder than the one first watched (one put
    // in its place, another drive): what the pair recorded of the folder is not of this one.
    // From the monitor's thread, at once, before the break is told.
    virtual void NoteLocalFolderReplaced() {}
    // The folder of `identity`, watched again under the local folder's path, is the one the
    // pair took as its local folder since the start (the user's answer settled it after
    // another folder came under the path): the monitor then trusts it as the folder first
    // watched. From the monitor's thread.
    virtual bool IsSettledLocalFolder(const FolderIdentity& /*identity*/) { return false; }
    // The change monitor met a move out of the marker folder to `path`: TRUE when `path` is
    // the destination of a job of the program that is moving its file there (the monitor
    // then passes no change on for it, and the job that marked the path need not wait for
    // a report that will not come), FALSE when it is anyone else's move, which the monitor
    // reports. Cheap, from the monitor's parser.
    virtual BOOL MeetOwnMove(const CString& path) {
        (void)path;
        return FALSE;
    }
    // The session's records of its local folder, its NAS folder, its view tree and its
    // NAS cache tree; they live as long as the session.
    virtual SyncPathInfo* GetMonitoredPathInfo() = 0;
    virtual SyncPathInfo* GetDestPathInfo() = 0;
    virtual SyncPathInfo* GetViewPathInfo() = 0;
    virtual SyncPathInfo* GetDestCachePathInfo() = 0;
    // Space-saving mode is on for the pair, and the pair's space-saving setting.
    virtual BOOL IsSpaceSaving() const = 0;
    virtual int GetSpaceSavingSetting() const = 0;
    // The pair is the home sync folder of a connection with sharing, and its NAS folder
    // below the home sync folder (a "/" path, may be empty).
    virtual BOOL IsShareRoot() const = 0;
    virtual CString GetShareSubPath() const = 0;
    // Confirms (the folder flag as `kind`) or, with `flag`, drops the special-character
    // row of a path whose name is mapped between the NAS and the PC: TRUE when a row was
    // handled.
    virtual BOOL UpdateSpecialCharFileRecord(const CString& path, int kind, int flag) = 0;
    // Stores the pair's volume path: only when none is stored and the new one is not empty,
    // or with `force` and an empty path (which deletes "VolumePath"). 0 on success, the
    // Win32 error of a failed open or write, -1 when it did not act.
    virtual LONG UpdateVolumePathReg(const CString& volumePath, BOOL force) = 0;

    // ---- what the connection's login and keep-alive call

    // Starts the pair when the slave id is its own, keeping the change monitor (or null);
    // the flag is kept by the session (1 from the login). A session class that cannot
    // start a pair leaves it stopped.
    virtual void Start(IConnectionService* connection, const CString& slaveId, void* monitor, BOOL flag) {}
    // Reads the state of the pair's NAS folder again after a successful connection check.
    virtual void CheckShareFolderState(BOOL validityChanged) {}
    // The share-folder alias when set, else the share-folder path.
    virtual CString GetShareFullPath() const { return CString(); }
    // The share folder's real path on its NAS volume, as the pair was stored with it.
    virtual CString GetShareFolderFullPath() const { return CString(); }
    // The record of the team folder shared with the user that holds a local path (the
    // path itself or below it), as the pair's share items keep it: 1 found, else 0.
    virtual int GetShareUserPath(const CString& path, ShareFolderRecord* record) {
        (void)path;
        (void)record;
        return 0;
    }

    // ---- what the connection's tray summary, folder-state check, polling and sync
    // signal call. A session class without them reports a pair that does not sync, takes
    // no folder state and refreshes nothing (a failed share-item refresh).

    virtual SessionStateValues GetStateValues() const { return SessionStateValues(); }
    virtual SessionTrayCounts GetTrayCounts() const { return SessionTrayCounts(); }
    // The NAS folder's read/delete mode, lock state and volume path from the syncing-folder
    // list; a new volume path also clears the pair's cache and processed index.
    virtual int UpdateReadDeletable(int mode) {
        (void)mode;
        return 0;
    }
    virtual int UpdateIsLocked(int state) {
        (void)state;
        return 0;
    }
    virtual int UpdateVolumePath(const CString& volumePath) {
        (void)volumePath;
        return -1;
    }
    // Refreshes the pair's share items from the NAS: 0 when done.
    virtual int UpdateShareItem(LONG* cancel, int flag) {
        (void)cancel;
        (void)flag;
        return -1;
    }
    // ---- what the connection's settings exchange and configuration events call. A
    // session class without them takes no setting and reports a failed privilege query.

    // Applies one share event of the configuration-notify log (event type 28): the user,
    // the event's modifier and its value.
    virtual void UpdateShareItemFromConfig(const CString& user, const CString& modifier,
                                           const CString& value) {
        (void)user;
        (void)modifier;
        (void)value;
    }
    // The pair's detailed privilege on its NAS share folder, asked from the NAS (-1 unknown).
    virtual int GetNRXPrivilege(LONG* cancel, BOOL force) {
        (void)cancel;
        (void)force;
        return -1;
    }
    // A new privilege on the NAS folder (0, or the error of its registry write; -1 when
    // not taken), and the NAS's new identifier of the shared folder.
    virtual LONG UpdatePrivilege(int privilege) {
        (void)privilege;
        return -1;
    }
    virtual void SetShareFolderUID(const CString& shareFolderUID) { (void)shareFolderUID; }
    // The connection's "SpecialCharFile" setting changed: stored by the pair (the caller
    // holds the pair's lock).
    virtual void SetSpecialCharFileSetting(int value) { (void)value; }
    // Takes the files whose names the NAS cannot hold out of the pair again.
    virtual void RemoveSpecialCharFiles(int flag) { (void)flag; }

    // Pauses (level 6) or resumes the pair's running engine job by its connection's level.
    virtual void UpdateSyncLevel() {}
    // Wakes the pair's scanning thread and its upload and download threads at once.
    virtual void SignalSyncThreads() {}
    // The pause every transfer of the pair waits before it is dispatched, in ms; 0 also
    // forgets when the waiting started.
    virtual void UpdateSyncFileWaitingTime(UINT waitingMs) { (void)waitingMs; }
    // The slave id and the cluster nodes of the pair's linked paths, each once.
    virtual void CollectRelatedPaths(std::vector<CString>& paths) { paths.clear(); }
    // The team-folder or share-link text of a path of the pair.
    virtual CString GetShareLinkInfo(const CString& path, const CString& second) {
        (void)path;
        (void)second;
        return CString();
    }

    // The path of the same item under the target root: the part of `path` after the first
    // sourceRootLength characters carried over into the target tree, with that tree's names;
    // empty when none can be formed.
    virtual void TranslateBackDir(CString& out, const CString& path, int sourceRootLength,
                                  const CString& targetRoot, HANDLE hTargetConnection, int flag) = 0;
    // The pair's deselected folders (selective sync): NAS-form paths relative to the pair's
    // root; the single entry "/" deselects the whole pair.
    virtual std::vector<CString> GetNotSyncFolders() = 0;
    // The special-character list's rows of the pair: one per file of its mapping table whose
    // local item the engine can examine, appended in the table's order.
    virtual void GetSpecialCharFileList(std::vector<SpecialCharFileInfo>& list) { (void)list; }
    // The pair's special-character mapping of a path ('\\': a local path, '/': a NAS path);
    // FALSE when the path has no single entry (a pair without a mapping has none).
    virtual BOOL TranslateSpecialCharPath(const CString& path, WCHAR separator,
                                          SpecialCharFileRecord* record) {
        return FALSE;
    }

    // ---- what the controller and the engine prompt thread call in space-saving mode

    // Serves one hydration request of the pair's sync root on the request's worker thread
    // and answers the platform; the request stays the caller's.
    virtual void CloudFileCopy(FetchDataRequest* request) = 0;
    // The hydrations in flight; read and changed only while Lock is held.
    virtual FetchDataRequestList& GetFetchDataRequests() = 0;
    // Recomputes the pair's state and texts and, with `updateTrayIcon`, the tray's.
    virtual void UpdateStatus(BOOL updateTrayIcon) = 0;
    // The user's answer to the prompt after a failed unregistration of the sync root:
    // try again, or give up.
    virtual void AnswerUnregisterPrompt(BOOL retry) = 0;
    // The pair's part of a free-up pass the controller starts: TRUE while the pair is in a
    // pass. A session class without space-saving mode takes no part.
    virtual BOOL TriggerFreeUpSpace() { return FALSE; }
    virtual BOOL IsDuringFreeUpSpace() const { return FALSE; }
    // Makes the online-only placeholders the pair queued, on the caller's thread.
    virtual void CreateUnpinnedFileThread() {}

    // ---- what the connection reads of its pairs for the tray pop-up

    // Names of the pair differ only in letter case and wait for the user.
    virtual BOOL HasCaseConflictPaths() = 0;
    // The folder of the view tree that holds the failures the user chose to ignore; empty
    // before the pair is open.
    virtual CString GetErrorIgnorePath() const = 0;

    // ---- what the connection's path queries, per-path commands and LAN sync call. A
    // session class without them does nothing and answers "not done".

    // The pair's cluster slave id (empty off a cluster) and its share-folder alias.
    virtual CString GetSlaveID() const { return CString(); }
    virtual CString GetShareFolderAlias() const { return CString(); }
    // The pair's NAS folder as the user sees it; empty when it has none of its own.
    virtual CString GetNasDisplayPath() const { return CString(); }
    // The pair's watchdog scan runs, or its watchdog thread exists.
    virtual BOOL IsWatchDogActive() const { return FALSE; }
    // The tray menu's sync now for this pair.
    virtual void OnTraymenuSyncNow() {}
    // The pair's watchdog pass ended (WM_USER+1517: 1 done, 2 aborted or cancelled).
    virtual void OnWatchDogEnded(WPARAM outcome) { (void)outcome; }
    // Pauses (0) or resumes (1) the pair.
    virtual void SetSyncStatus(int status) { (void)status; }
    // Removes the pair's quick-access shortcut of that name: TRUE when done.
    virtual BOOL RemoveQuickAccess(const CString& name) { return FALSE; }
    // The user's pin request of the paths (flags: keep, free up, make available).
    virtual void SyncFileWithFlag(const std::vector<CString>& paths, LONGLONG flags) {}
    virtual BOOL UpdateSpaceSavingSetting(int* pDone, BOOL bUseSpaceSaving, DWORD dwSetting, BOOL bWait) {
        return FALSE;
    }
    virtual int ApplySelectiveSyncChange(LONG* pStop, const std::vector<CString>& newExcludedFolders,
                                         const std::vector<CString>& changedFolders, BOOL bForce) {
        return 0;
    }
    // A shared path of the home pair changed on the NAS side.
    virtual void UpdateShareSyncingView(const CString& path, int x, int y) {}
    // Re-reads whether the pair takes processed indexes before it is started again.
    virtual void UpdateProcessedEnable() {}
    // 1 when a share operation must not run now, 0 when it may.
    virtual BOOL CheckShareReady() { return TRUE; }
    // The share items waiting for the user's acceptance in this pair.
    virtual LONG GetWaitedShareItemsNum() const { return 0; }
    // ---- what the sharing centre and the accept dialog ask of the home pair. A session
    // class without team folders finds no other folder and changes nothing.
    //
    // The pair's NAS folder, ending in its separator.
    virtual CString GetNasSyncPath() const { return CString(); }
    // The NAS folder accepted team folders go into when it is not the pair's own (empty).
    virtual CString GetTeamFolderBasePath() const { return CString(); }
    // Another team folder shared with the user (of another share id) already has a local
    // folder named like the path's last component: 1, else 0.
    virtual int LookupShareItem(const CString& path, const CString& shareId, int unused) { return 0; }
    // A free local path for an accepted team folder ("%s (%d)" on a collision).
    virtual CString GetUniqueLocalSharePath(const CString& baseName, int firstNumber, const CString& path,
                                            const CString& shareId, LONG* cancel) {
        return path;
    }
    // A team folder just joined starts at the NAS's newest sync-log index.
    virtual void RefreshTeamFolderMaxLog(const CString& name, LONG* cancel) {}
    // The waiting invitations and the team folders just read (newer interface), or the
    // share events (older): the team-folder settings, the waiting count and the icons.
    virtual void UpdateWaitedShareItemsNum(int waitedCount, const std::vector<TeamFolderRecord>& items,
                                           const std::vector<CString>& linkPaths,
                                           const std::vector<CString>& keys,
                                           const std::vector<CString>& engineList1,
                                           const std::vector<CString>& engineList2, int shareStatus,
                                           int sharedStatus, LONG* cancel, BOOL force) {}
    virtual void UpdateWaitedShareItems(int waitedCount, const std::vector<ShareEventFolder>& events) {}
    // Drops the pair's LAN peer entries (-1: all).
    virtual void RemoveLANSyncEngine(int index) {}
    // Trims the pair's LAN peer entries to the connection's limit.
    virtual void TrimHttpServerNodeList(int flag) {}
    // The folder key of a LAN-sync client key from the pair's LAN peer lists; the caller
    // holds the pair's lock.
    virtual BOOL FindLanEngineFolderKey(const CStringA& clientKey, CStringA& folderKey) { return FALSE; }
    // A peer's question about one file ('/'-path below the folder of the engine key, with
    // the size and time the peer wants): TRUE when the engine key is the pair's, *found then
    // telling whether the file is here as asked. The out-arguments may be null: the NAS-side
    // name (new[]; the caller frees it), the open engine handle of the local file, and the
    // local and record paths.
    virtual BOOL FindLocalFileForPeer(const CStringA& engineKey, const CString& path, BOOL* found,
                                      LPWSTR* nasName, HANDLE* file, CString* localPath, CString* viewPath,
                                      LONGLONG size, LONGLONG time) {
        return FALSE;
    }
    // Picks the nodes of the engine key to ask about a file (the preferred ids first) into
    // the candidates: TRUE when the key is the pair's.
    virtual BOOL UpdateLanEngineState(const CStringA& engineKey, const std::vector<CString>* preferredIds,
                                      LanCandidateMap* candidates, BOOL all) {
        return FALSE;
    }
    // The response times a peer search measured (node id, milliseconds): TRUE when the
    // engine key is the pair's.
    virtual BOOL AddSearchEngineResult(const CStringA& engineKey,
                                       const std::vector<std::pair<CString, UINT32>>* results) {
        return FALSE;
    }
    // Forgets a LAN node for an engine key: the node no longer takes this PC for it.
    virtual void RemoveVHttpServerNodeList(const CString& engineKey, const CString& nodeName) {}
    // The log centre's ignore request: TRUE when the pair took it.
    virtual BOOL SyncIgnorePath(const CString& path, int x, int y) {
        return SyncIgnorePath(path, CString(), x, y);
    }
    // The same with a former local path of the item (empty: none), which is brought into
    // step too: FALSE when the path is not in this pair's folder.
    virtual BOOL SyncIgnorePath(const CString& path, const CString& oldPath, int isDir, int nasSide) {
        return FALSE;
    }
    // The path lies in one of the pair's shared team folders (a folder compared with a
    // trailing separator).
    virtual BOOL IsSharedTeamFolder(const CString& path, BOOL isFolder) { return FALSE; }
    // A NAS path restored from the recycle bin: the pair takes it into synchronisation again
    // (a path outside the pair's NAS folder is left alone).
    virtual void RecoverTrashPath(LONG* cancel, BOOL isFolder, const CString& nasPath) {}

    // ---- what the shell extension asks of a pair, through the pipe. Each query answers
    // FALSE, its output 0, for a path that is not the pair's, so the caller asks the next
    // pair. A session class without them holds no path.

    // The overlay of a path: 0 none, 1 sync error, 2 synchronising, 3 up to date, 4 error
    // ignored with the local file changed. A closing pair answers FALSE, output untouched.
    virtual BOOL GetPathSyncState(const CString& path, int* state) {
        (void)path;
        (void)state;
        return FALSE;
    }
    // 1 when the pair's filters exclude the path, else 0.
    virtual BOOL QueryPathForShell(const CString& path, int* result) {
        (void)path;
        *result = 0;
        return FALSE;
    }
    // 3 when smart-deleted items of the path are kept on the NAS, else 0.
    virtual BOOL GetArchivedFolderState(const CString& path, int* answer) {
        (void)path;
        *answer = 0;
        return FALSE;
    }
    // Opens the NAS's versions page of a file of the pair.
    virtual BOOL OpenVersioningPage(const CString& path) {
        (void)path;
        return FALSE;
    }
    // The NAS takes the shell's version requests for the path.
    virtual BOOL IsShellRequestAllowed(const CString& path) {
        (void)path;
        return FALSE;
    }
    // The shell's delete commands 18 to 21 on a local item of the pair.
    virtual void HandleShellPathCommand(int command, const CString& path) {
        (void)command;
        (void)path;
    }
    // The smart-delete archive's two ways out: back to the device, or off the NAS too. The
    // item is `itemPath` with its folder flag when given, else the folder `path`.
    virtual void RestoreArchivedPath(const CString& path, const CString& itemPath, BOOL isDir) {
        (void)path;
        (void)itemPath;
        (void)isDir;
    }
    virtual void DeleteArchivedPath(const CString& path, const CString& itemPath, BOOL isDir) {
        (void)path;
        (void)itemPath;
        (void)isDir;
    }
    // The smart-delete centre's two actions on one of its rows (the pair's folder, the item
    // and its folder flag): the archive's ways out above, under the names the centre calls.
    void RestoreSmartDeletedItem(const CString& pairRoot, const CString& itemPath, BOOL isDir) {
        RestoreArchivedPath(pairRoot, itemPath, isDir);
    }
    void DeleteSmartDeletedItemOnNAS(const CString& pairRoot, const CString& itemPath, BOOL isDir) {
        DeleteArchivedPath(pairRoot, itemPath, isDir);
    }
    // The sync-error centre's Resync of one of its rows: the item's error record goes and a
    // scan of it is queued, so that it is synchronised again.
    virtual void RetrySyncErrorFile(const CString& pairRoot, const CString& itemPath, BOOL isDir) {
        (void)pairRoot;
        (void)itemPath;
        (void)isDir;
    }
    // Appends the pair's smart-delete entries (the items its archive holds that are not on
    // the device, and the folders archived whole); TRUE when the pair has such a collector.
    virtual BOOL GetSmartDeleteInfo(std::vector<SmartDeleteFileInfo>* entries) {
        (void)entries;
        return FALSE;
    }
    // Appends the pair's sync-error entries under `path`, a folder of its error-ignore tree
    // (the tree's root is GetErrorIgnorePath).
    virtual void GetSyncErrorFileInfo_Internal(const CString& path, std::vector<SyncErrorFileInfo>* entries) {
        (void)path;
        (void)entries;
    }
};

// Makes the session objects of folder pairs. The sync session module registers its factory
// at start-up; while none is registered no pair can be added to a connection.
inline CString IConnectionService::GetHomeSyncFolderPath() {
    CString found;
    ForEachSession([&found](ISessionService* session) {
        CString nas = session->GetNasSyncPath();
        nas.TrimRight(L'/');
        if (found.IsEmpty() && nas.CompareNoCase(L"/home/.Telva") == 0)
            found = session->GetLocalSyncPath();
    });
    return found;
}

class ISessionFactory {
public:
    virtual ~ISessionFactory() = default;
    // A new, unopened session of the connection (the caller owns it), or null.
    virtual ISessionService* NewSession(IConnectionService* connection) = 0;
};

ISessionFactory* TelvaGetSessionFactory();
// The factory registers itself once made and clears the registration (null) before it goes.
void TelvaSetSessionFactory(ISessionFactory* factory);
