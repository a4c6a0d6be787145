// What the lower subsystems ask of a connection's sharing manager: the share information
// of a NAS folder, the user's share events and the team folders, each as the NAS answers
// them. The sharing manager implements it; one per connection.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <vector>

class ISessionService;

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
    CString strLabel;
    CString strTeamFolderPath; // "/.team_folder/<id>..." for a received team folder
    CString strPath;           // the NAS path
    CString strLocalPath;
    CString strSubPath;
    INT32 nStatus = 0;
    std::vector<TeamFolderReceiver> receivers;
};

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
};

class IShareManagerService {
public:
    virtual ~IShareManagerService() = default;

    // The share information of a folder below the session's NAS root: 0, 2 (NAS
    // unreachable), 87, 50 (sharing not enabled) or the NAS status as a Win32-style code.
    virtual int GetShareFolderInfo(ISessionService* session, const CString& nasPath, const CString& unused,
                                   ShareFolderRecord& record, LONG* cancel) = 0;
    // Appends the user's share events that carry an event id and a share id: 0 or a
    // failure code (50 when sharing is not enabled).
    virtual int GetMyShareEvent(std::vector<ShareEventRecord>& events, LONG* cancel) = 0;
    // Replaces the list with the team folders of an event type (NRX_EVENT_TYPE_SHARE or
    // NRX_EVENT_TYPE_SHARED), entries first to end (at most end - first): 0, 87 for
    // another type or an empty range, or the request's failure.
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
};
