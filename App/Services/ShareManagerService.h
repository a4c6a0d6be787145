// What the lower subsystems ask of a connection's sharing manager: the share information
// of a NAS folder, the user's share events and the team folders, each as the NAS answers
// them. The sharing manager implements it; one per connection.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <utility>
#include <vector>

class ISessionService;
struct NRXMaxLogInfo;             // NRXSyncRequests.h
struct NRXNASStatusInfo;          // NasStateJson.h
struct SyncLogInfo;               // SyncLogJson.h
struct NasConfigItem;             // NasSettingItems.h
struct ConfigNotifyEvent;         // ConfigJson.h
struct NRX_TELVA_CONFIG_ACL_INFO; // NRXConfigRequests.h

// Event types of share events and team-folder queries.
#define NRX_EVENT_TYPE_SHARE 4  // the user's own shared folders
#define NRX_EVENT_TYPE_SHARED 8 // folders shared with the user

// Statuses of a team folder's receiver that the program acts on.
#define TEAM_FOLDER_STATUS_INVITED 8
#define TEAM_FOLDER_STATUS_ACCEPTED 32

// One share event of the user.
struct ShareEventRecord {
    UINT32 unEventID = 0;
    CString strTargetName;
    INT32 nEventType = 0;
    INT32 nEventStatus = 0;
    CString strShareID;
    CString strFile; // the shared NAS path
    CString strDate;
    CString strTime;
};

// One receiver of a team folder, as the NAS lists it (name of at most 31 characters,
// display name, permission, status) and where the folder is placed in its home.
struct TeamFolderReceiver {
    CString strName;
    CString strFolder; // where the folder is placed in the receiver's home
    INT32 nPermission = 0;
    INT32 nStatus = 0;
    CString strDisplayName;
};

// One team folder, as the NAS lists it; the program fills the local path and sub-path.
struct TeamFolderRecord {
    CString strLabel;          // the NAS id the folder's link names
    CString strTeamFolderPath; // "/.team_folder/<id>..." for a received team folder
    CString strPath;           // the NAS path as the user knows it (the reply's original path)
    CString strOwner;          // the sharing user
    CString strLocalPath;
    CString strSubPath;
    INT32 nStatus = 0;
    std::vector<TeamFolderReceiver> receivers;
    // The share the folder is: its kind (NRX_EVENT_TYPE_SHARE or _SHARED, set by the
    // program from the query), share id, NAS id, folder key and a further text as the NAS
    // reports them, and its name as the user sees it (set by the program).
    INT32 nType = 0;
    CString strShareID;
    CString strNasID;
    CStringA strFolderKey;
    CString strItemText;
    CString strName;
};

// One share link of the user, as the link list gives it.
struct ShareLinkRecord {
    CString strSsid;
    CString strItemPath; // a NAS path, or a team-folder link "vtf://..."
    CString strDownloadLink;
    CString strCreator;
    CString strLinkName;
    CString strNodeID; // the cluster node the link was read for, empty outside a cluster
    INT32 bIsFolder = 0;
    INT32 nMultiple = 0;
};

// One item behind a share link.
struct ShareLinkItemEntry {
    CString strFileName;
    INT32 bIsFolder = 0;
};

// One user as a member page lists it for a shared folder.
struct ShareMemberEntry {
    CString strName;
    CString strDescription;
    INT32 bTelvaUser = 1;
    INT32 nShareMember = 0; // 1: the user receives the folder
    INT32 nEventID = 0;
    INT32 nEventStatus = 0;
};

// One user of the NAS (local or of a domain).
struct ShareUserEntry {
    CString strName;
    CString strPolicy;
    CString strDescription;
    INT32 bTelvaUser = 1;
};

// One directory domain the NAS trusts.
struct ShareDomainEntry {
    CString strDomain;
    CString strNetBIOS;
};

struct ShareMemberChange; // NRXShareMembers.h

// Who the NAS and its signed-in user are, as the NAS's user-identity reply tells it: its
// states, its CGIs, whether the user is an administrator, the identifiers and versions
// (a "---" text is left empty).
struct NasUserIdentity {
    BOOL bBooting = 0;
    BOOL bRecovering = 0;
    BOOL bBackupRestoring = 0;
    BOOL bMigrating = 0;
    BOOL bSyncCGI = 0;
    BOOL bFastCGI = 0;
    BOOL bAdminUser = 0;
    CString strUserUID;
    CString strNasUID;
    CString strMACAddress;
    CString strNasCUID;
    CString strUserCUID;
    CString strSyncServerVersion;
    CString strPackageVersion;
    CString strVersioningVersion;
};

// The share information of one NAS folder; usable only with a share id.
struct ShareFolderRecord {
    CString strShareID;
    int nEventID = 0;
    int bIsPathPresent = 0; // the folder is on the NAS
    int nShareIDStatus = 0; // 1: the share id is valid
    int nEventStatus = 0;
    int nType = 0; // 4 the user shares the folder, 8 it is shared with the user
    CString strNasID;
};

// One folder of a multi-folder max-log request: its text, and its highest sync-log index
// once the NAS answered (-1 until then).
struct MaxLogFolderRequest {
    CString strFolder;
    LONGLONG llMaxLogIndex = -1;
};

// One NAS folder that the NAS syncs for the user, as its connection keeps it.
struct SyncingFolderEntry {
    int nValid = 0;
    int nReadDeletable = 0;   // non-zero: the folder is in read/delete mode
    int nVolumeLock = 0;      // non-zero: the volume that holds it is locked
    int nShareFolderLock = 0; // non-zero: the shared folder is locked
    int nPrivilege = -1;      // the user's privilege on the folder, -1 unknown
    CString strSlaveID;       // the cluster node of the folder
    CString strFolderName;
    CString strFolderPath; // the NAS path sessions are matched against, exactly
    CString strRealPath;
    CString strVolumePath;
    CStringA strFolderKey; // the folder's LAN-sync identity
    CStringA strClientKey; // also the folder's share-folder UID
    LONGLONG llUsedSize = -1;
    LONGLONG llFreeSize = -1;
    int nVolumeID = 0;
};

// One user-quota entry of the NAS, in bytes.
struct NasQuotaEntry {
    INT32 nVolumeID = 0;
    LONGLONG llQuotaSize = 0;
    LONGLONG llUsedSize = 0;
    LONGLONG llAvailableSize = 0;
};

// The NAS's volume sizes and the user's quota entries.
struct NasVolumeInformation {
    INT32 nQuotaEnabled = 0;
    LONGLONG llVolumeFree = -1;
    LONGLONG llVolumeTotal = -1;
    std::vector<NasQuotaEntry> entries;
};

// Result codes of the sharing manager's NAS requests beyond the Win32 ones (0 success,
// 87 a missing record, 50 sharing not enabled, 53 the NAS unreachable while the network is
// up, 1231 the network down, 1235 cancelled, -1 any other failure).
#define SHARE_RESULT_SERVICE_UNAVAILABLE 1201 // the NAS answered that its service is unavailable
#define SHARE_RESULT_SYNC_APP_MISSING 1337    // the NAS's sync application is not installed

class IShareManagerService {
public:
    virtual ~IShareManagerService() = default;

    // The share information of a folder below the session's NAS root: 0, 2 (the NAS has no
    // such folder), 13 (its answer lacks the information), 87, 50 (sharing not enabled), 53
    // or 1231 (NAS or network unreachable) or the NAS status as a Win32-style code.
    virtual int GetShareFolderInfo(ISessionService* session, const CString& nasPath, const CString& unused,
                                   ShareFolderRecord& record, LONG* cancel) = 0;
    // Appends the user's share events that carry an event id and a share id: 0 or a
    // failure code (50 when sharing is not enabled).
    virtual int GetMyShareEvent(std::vector<ShareEventRecord>& events, LONG* cancel) = 0;
    // Replaces the list with the team folders of an event type (NRX_EVENT_TYPE_SHARE or
    // NRX_EVENT_TYPE_SHARED) from entry `first` on, asked in pages of end - first until the
    // NAS has no more: 0, 87 for another type or an empty range, -1 when a page failed.
    virtual int GetTeamFolders(int eventType, const CString& filter1, const CString& filter2, int first,
                               int end, std::vector<TeamFolderRecord>& folders, LONG* cancel,
                               HANDLE engineConnection) = 0;
    // Whether the NAS's recycle bin is on for the user: 0 and *state (1 on, 0 off), or the
    // request's failure.
    virtual int GetRecycleBin(int* state, LONG* cancel) = 0;

    // ---- what the connection's login and check call

    // The manager's requests go to this host and port instead of the connection's own; an
    // empty host or port 0 clears it.
    virtual void SetServer(const CString& host, USHORT port) = 0;
    // The engine connection the manager's requests clone (null: none).
    virtual void SetConnectionHandle(HANDLE engineConnection) = 0;
    // The user and NAS identities asked over the open engine connection at that port;
    // FALSE when the NAS did not answer them.
    virtual BOOL GetNASUserUID(USHORT port, NasUserIdentity& identity) = 0;
    // The manager's check of a cluster path before a session starts on it.
    virtual BOOL UnsupportedQuery(const CString& path) = 0;

    // ---- what the connection's polling, NAS-status, folder-list and quota code calls

    // The highest sync-log index of one folder (empty: the whole sync log) with the NAS's
    // notify indexes and sync signal: the codes above; a reply that says the service is
    // unavailable gives 1201, a NAS without its sync application 1337.
    virtual int GetTelvaMaxLog(NRXMaxLogInfo& info, const CString& folder, const CString& slaveId,
                               LONG* cancel) = 0;
    // The same for many folders in one request; each folder's index lands in its entry.
    virtual int GetOrvelTelvaMaxLog(const CString& slaveId, NRXMaxLogInfo& info,
                                    std::vector<MaxLogFolderRequest>& folders, LONG* cancel) = 0;
    // The NAS sync service's status, with detailed home-folder information when asked: 0
    // when the NAS answered.
    virtual int GetNASStatus(BOOL homeFolderDetail, NRXNASStatusInfo& reply, LONG* cancel) = 0;
    // Appends one entry per folder the NAS syncs for the user to the list, updates the
    // administrator flag and stores the reply's client key: 0 when the NAS answered.
    // `clusterNode` names the cluster node asked (empty: none).
    virtual int GetSyncingFolderList(HANDLE engineConnection, std::vector<SyncingFolderEntry>& list,
                                     BOOL cluster, BOOL refresh, const CString& clusterNode, int* adminFlag,
                                     const CString& userName, CStringA& clientKey, LONG* cancel) = 0;
    // The volume sizes and the user's quota entries: 0 or an error code. The answer is
    // preset to no quota, sizes -1 and no entries.
    virtual int GetNASVolumeInformation(HANDLE engineConnection, const CString& slaveId, BOOL getAll,
                                        NasVolumeInformation& answer, LONG* cancel) = 0;
    // Tell the NAS that a sync run of this client started (over the channel the connection
    // reaches it by), or ended with that many files.
    virtual int SetSyncStart(LONG* cancel, int channel) = 0;
    virtual int SetSyncStop(UINT completedFiles, LONG* cancel) = 0;

    // ---- what the connection's settings exchange and configuration events call
    //
    // Besides the codes above: 2 the NAS keeps no configuration for the device (save,
    // device read, notify read). The forms with an engine connection send the request to
    // that connection at host and port; without one (null) to the manager's own. A manager
    // without them answers 50 (CShareConfigCalls has them in full).

    // This device's configuration (read mode 1 the NAS's template, 2 the device's own, 3
    // all items), in the NAS's order: 87 for an empty device UID.
    virtual int GetDeviceConfigInfo(const CString& deviceUID, int readMode, int checkExist,
                                    std::vector<NasConfigItem>& items, LONG* cancel, HANDLE engineConnection,
                                    const CString& host, USHORT port) {
        return 50;
    }
    // Writes the items (template flag 1: as the NAS's template): 87 for an empty device
    // UID, user name or list.
    virtual int SetDeviceConfigInfo(const CString& deviceUID, const CString& userName,
                                    const CString& password, int templateFlag,
                                    const std::vector<NasConfigItem>& items, LONG* cancel,
                                    HANDLE engineConnection, const CString& host, USHORT port) {
        return 50;
    }
    // The events lower to upper of the configuration-notify log (with a device UID or a
    // user) or of the global-notify log (with neither); events of another device or user
    // are dropped unless they are share events. 87 when upper is below lower.
    virtual int GetConfigNotifyInfo(const CString& deviceUID, const CString& userName, int lower, int upper,
                                    std::vector<ConfigNotifyEvent>& events, LONG* cancel) {
        return 50;
    }
    // The seven flags of the configuration's access list.
    virtual int GetConfigACLInfo(NRX_TELVA_CONFIG_ACL_INFO& flags, LONG* cancel, HANDLE engineConnection,
                                 const CString& host, USHORT port) {
        return 50;
    }
    // The NAS's verdict on the configuration password: 0 when the NAS answered, *verdict
    // then 0 for a password it accepts.
    virtual int AuthConfigPassword(const CString& password, int* verdict, LONG* cancel) { return 50; }
    // The user's sharing policy (16, 32 or 64; else 87): 0 when the NAS took it, else the
    // codes above or the NAS's status.
    virtual int SetUserPolicy(int policy, LONG* cancel) { return 50; }

    // ---- what the connection's settings and LAN sync call. A manager without them
    // changes nothing and answers a failure.

    // The proxy the manager's own requests go through: mode, "host:port" and credentials.
    virtual void SetProxyInfo(int mode, const CString& host, const CString& userName,
                              const CString& password) {}
    // The NAS's internal configuration as (key number, value text) items: 0 when it
    // answered.
    virtual int GetInternalConfigInfo(HANDLE engineConnection, std::vector<std::pair<int, CString>>& items,
                                      LONG* cancel) {
        return -1;
    }

    // ---- what a session's polling thread calls

    // One page of the sync log of a syncing folder (empty: the pair's own, by slave id)
    // and sub folder, from index `lower` on (`upper` 0: no bound; `type` -1: every kind of
    // entry): *count is the number of buffers on the way in and the entries delivered on
    // the way out; *end tells that the NAS has no more, *nasStatus the NAS's own status
    // (-21 the log is missing, -19/-20 busy, -16 to -18 its database failed). 0, or 87 (no
    // buffers), 50 (sharing off), 53 or 1231 (network), 1235 (cancelled), -1.
    virtual int GetTelvaSyncLog(int type, LONGLONG lower, LONGLONG upper, const CString& syncingFolder,
                                const CString& subFolder, const CString& slaveId, UINT* count,
                                SyncLogInfo** buffers, int* end, int* nasStatus, LONG* cancel) = 0;
    // Asks the NAS to repair the link of a team folder (type 4 own, 8 received) under the
    // user's home sync folder: 0 on success, *fixed set when a repair was made.
    virtual int FixTeamFolderLink(const CString& linkPath, int type, LONG* cancel, BOOL* fixed) = 0;

    // ---- what the home pair's share items and share markers call. A manager without them
    // claims no path and answers 50.

    // Claims a team folder's local path for one share operation: 1 claimed, 0 when another
    // operation still holds it. Only a claimed path is released.
    virtual int LockSharePath(const CString& path) { return 0; }
    virtual void UnlockSharePath(const CString& path) {}
    // Stops sharing the user's own team folder (its local path then loses its marks): 0
    // once the NAS's job finished, with its id; 3 when the team folder is gone.
    virtual int UnShare(ISessionService* session, const CString& nasId, const CString& shareId,
                        CString& answer, LONG* cancel, const CString& localPath) {
        return 50;
    }
    // Leaves a team folder shared with the user (its local path then loses its marks): 0
    // when the NAS took it, 3 when the team folder is gone.
    virtual int LeaveShare(ISessionService* session, const CString& nasId, const CString& shareId,
                           int eventId, const CString& localPath, LONG* cancel) {
        return 50;
    }
    // The NAS path of a share by its share id: 0 with the path, 2 when the NAS keeps no
    // share of that id, else the request's failure.
    virtual int GetSharePath(const CString& shareId, CString& path, LONG* cancel) { return 50; }
    // Sharing is on for the owning connection (it is there and not down).
    virtual BOOL IsShareEnable() { return FALSE; }

    // ---- the share links, for the share-link windows and the sharing centre. A manager
    // without them sends nothing and answers 50.
    //
    // Texts of a link go to the NAS as they are given: an expiry date (non-empty: the link
    // ends at that time, else never), the access code, the link host (the NAS picks its own
    // with the cloud flag) and the cluster node (slave id) that holds the items.

    // The link of items (names each followed by a TAB) of one NAS folder, made when there
    // is none: 0 with its URL, name, ssid and node prefix and the NAS's expiry, the NAS's
    // status, 53 or 1231 when the NAS was not reached, -1.
    virtual int GetandCreateShareLink(const CString& shareDir, const CString& names, const CString& host,
                                      const CString& password, const CString& expireDate, CString& expireTime,
                                      CString& linkUrl, CString& linkName, CString& ssid, CString& linkPrefix,
                                      const CString& slaveId, BOOL cloud, BOOL customHost, USHORT port,
                                      LONG* cancel, BOOL ssl) {
        return 50;
    }
    // The link of one item from a NAS that answers the older reply; with addressees the
    // NAS also mails it.
    virtual int GetShareLink(const CString& nasPath, const CString& host, const CString& addressees,
                             const CString& password, const CString& expireDate, CString& expireTime,
                             CString& linkUrl, const CString& slaveId, LONG* cancel, BOOL ssl) {
        return 50;
    }
    // Registers the links of one item (URLs each followed by ';') with their options and,
    // with addressees, has the NAS mail them.
    virtual int CreateShareLink(const CString& nasPath, const CString& host, const CString& addressees,
                                const CString& password, const CString& mailPassword,
                                const CString& expireDate, const CString& expireTime, const CString& linkList,
                                const CString& validity, const CString& subject, const CString& message,
                                const CString& slaveId, LONG* cancel, BOOL ssl) {
        return 50;
    }
    // Changes a link's options; the new URL as the NAS gives it, from "http" on.
    virtual int UpdateShareLink(const CString& host, const CString& password, const CString& expireDate,
                                const CString& expireTime, const CString& linkName, const CString& validity,
                                const CString& ssid, const CString& linkPrefix, CString& newLinkUrl, BOOL ssl,
                                BOOL uploadAllowed, BOOL cloudLink, BOOL customHost, USHORT port,
                                LONG* cancel) {
        return 50;
    }
    // The NAS mails one link, or (the second form) makes and mails the links of ssids each
    // followed by ';'.
    virtual int SendShareLinkMail(const CString& ssid, const CString& addressees, const CString& subject,
                                  const CString& content, const CString& mailPassword, const CString& slaveId,
                                  int includeAccessCode, LONG* cancel) {
        return 50;
    }
    virtual int SendShareLinkMail2(const CString& ssids, const CString& addressees, const CString& subject,
                                   const CString& content, const CString& mailPassword,
                                   const CString& slaveId, int includeAccessCode, LONG* cancel) {
        return 50;
    }
    // The items behind a link: *count items at most (above 0) on the way in, those
    // appended on the way out; a failed request its failure, with no item.
    virtual int GetShareLinkItemList(const CString& ssid, const CString& dir, const CString& linkPrefix,
                                     int* count, std::vector<ShareLinkItemEntry>& items, LONG* cancel) {
        return 50;
    }
    // The user's links from index `first` on, end - first of them at most (the node's,
    // in a cluster), appended; *total the NAS's count. A failed page ends the paging with
    // its failure; the links read before it stay.
    virtual int GetShareLinkList(int first, int end, const CString& nodeId, int* total,
                                 std::vector<ShareLinkRecord>& links, LONG* cancel) {
        return 50;
    }
    // Deletes a link by its ssid, or by its item and download link.
    virtual int DeleteShareLink(const CString& itemPath, const CString& downloadLink, const CString& ssid,
                                const CString& nasId, LONG* cancel) {
        return 50;
    }

    // ---- sharing a folder with NAS users and answering shares, for the sharing windows
    // and centre. The operations that change a team folder hold the path lock on its
    // local path (33 when another operation holds it). A manager without them sends
    // nothing and answers 50.

    // Shares the folder (its NAS path, below the session's NAS root) with users of at most
    // 32 characters each: 0 with the id of the NAS's job, which GetProgress follows.
    virtual int ShareTo(ISessionService* session, const CString& nasPath, const CString& localPath,
                        const std::vector<CString>& names, CString& progressId, int* shareErrorCode,
                        LONG* cancel) {
        return 50;
    }
    // Accepts a share into the session's local folder under the folder name (in; on the
    // older interface out: the name the NAS gave it). 123 for a name the NAS refuses.
    virtual int AcceptShare(ISessionService* session, int eventId, const CString& nasId,
                            const CString& shareId, CString& folderName, LONG* cancel) {
        return 50;
    }
    // Declines a share offered to the user, holding the lock path meanwhile.
    virtual int DenyShare(const CString& nasId, const CString& shareId, int eventId, const CString& lockPath,
                          LONG* cancel) {
        return 50;
    }
    // Drops one of the user's share events.
    virtual int RemoveEvent(int eventId, LONG* cancel) { return 50; }
    // Whether the team folder of that NAS id still exists: 0 with *exists.
    virtual int TeamFolderExist(const CString& nasId, BOOL* exists, LONG* cancel) { return 50; }
    // A NAS share job's percentage and error code (0: none).
    virtual int GetProgress(const CString& progressId, const CString& nasId, int* percent,
                            int* shareErrorCode, LONG* cancel) {
        return 50;
    }
    // A NAS move or recovery job by its decimal id: the NAS's answer for the job (0
    // finished, 3 its item is missing, -1 another status) or the request's failure.
    virtual int GetFileProgress(const CString& jobId, const CString& name, const CString& slaveId,
                                LONG* cancel) {
        return 50;
    }
    // Restores an item of the local path's pair from the NAS recycle bin: 0 with the id of
    // the NAS's job and the item's NAS path, 3 when it is no longer in the recycle bin.
    virtual int TrashRecovery(const CString& localPath, const CString& nasPath, CString& processId,
                              const CString& slaveId, LONG* cancel, CString& nasItemPath) {
        return 50;
    }

    // ---- members, users, domains and the sharing policy. 1460 when the NAS did not
    // answer in time (member and user pages).

    // Users of a type (1 local, 2 of the domain, named by its NetBIOS and domain names) as
    // members of a shared folder, entries first to end, appended; *total the NAS's count.
    virtual int GetShareMemberList(int userType, const CString& netbios, const CString& domain,
                                   const CString& filter, const CString& nasId, const CString& shareId,
                                   int first, int end, int allUser, int refresh, int memberOnly,
                                   std::vector<ShareMemberEntry>& members, int* total, LONG* cancel) {
        return 50;
    }
    // Adds and removes members of a shared folder (named by its share id; the NAS id may
    // be empty): 0 with the id of the NAS's job.
    virtual int SetShareMemberList(const CString& shareId, const CString& nasId,
                                   const std::vector<ShareMemberChange>& changes, CString& progressId,
                                   LONG* cancel) {
        return 50;
    }
    // The NAS's users of a type whose names hold the search text, entries first to end.
    virtual int GetUserList(int userType, const CString& domain, const CString& netbios,
                            const CString& search, int first, int end, std::vector<ShareUserEntry>& users,
                            int* total, int allUser, int refresh, LONG* cancel) {
        return 50;
    }
    // The directory domains the NAS trusts, appended.
    virtual int GetAdInfo(std::vector<ShareDomainEntry>& domains, LONG* cancel) { return 50; }
    // The user's sharing policy: 0 for 16, 32 or 64, -1 for any other.
    virtual int GetUserPolicy(int* policy, LONG* cancel) { return 50; }
    // Writes one entry (a file path and an action: 4 a file downloaded from a LAN peer)
    // into the NAS's sync log over the caller's engine connection.
    virtual int WriteSyncLog(HANDLE engineConnection, const CString& filePath, int action, LONG* cancel) {
        return 50;
    }
};
