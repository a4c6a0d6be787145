// The engine library's interface: the Norb* calls the main program makes, and the records
// it shares with the engine. Results follow the Win32 convention (0 success, else a Win32
// error code or a negative engine status) unless a call says otherwise; a call whose
// cancel flag is already set when it starts, or that stops because of it, ends with 1235
// (ERROR_REQUEST_ABORTED).
//
// Trees. A tree is a connection handle opened on a root (NorbOpenConnection); every path
// passed with it is a full path in that tree (its root, a separator and the rest). A null
// handle means the local file system: paths are then absolute Windows paths. The path-type
// argument beside a handle is the second integer of the tree's path record (2 for local
// trees); with a null handle any value is taken as the local file system.
//
// Handles (connections and files) are opaque values of the engine; they are never
// pointers the caller may look into.
#pragma once

#include "FileTypes.h"
#include "WinTypes.h"

#define NORB_API extern "C" __attribute__((visibility("default")))

// The path record of one tree (a pair's local folder, its NAS folder, the view tree, a
// cache tree) and the engine connection it is reached through. It is copied whole; a
// zero-filled record stands for no record. Each text has a field of its own: the old path
// of a rename is never stored behind the new one, so neither can cut the other.
#define SYNC_PATH_INFO_PATH_CHARS 4096
struct SyncPathInfo {
    WCHAR szPath[SYNC_PATH_INFO_PATH_CHARS];        // the current path in the tree
    WCHAR szAuxPath[SYNC_PATH_INFO_PATH_CHARS];     // the old path of a rename; else empty
    WCHAR szConnectPath[SYNC_PATH_INFO_PATH_CHARS]; // the root of the tree
    WCHAR szMarkerPath[SYNC_PATH_INFO_PATH_CHARS];  // the tree's marker folder (root, separator, ".telva")
    HANDLE hConnection;                             // null for a plain local tree
    int32_t nConnectionType;                        // 0 local disk, 4 NAS
    int32_t nPathType;                              // passed with the handle: 2 for a local tree
    int32_t nScheme;                                // 5 and 6: the NAS over HTTP and HTTPS
    int32_t nReserved;                              // the second integer of NorbOpenConnection
    WCHAR wPathSymbol;                              // the tree's separator
};

// Puts a text into a text field of a path record: 0, or 206 (ERROR_FILENAME_EXCED_RANGE)
// when it does not fit, and the field is then left as it was. A path is never cut: a cut
// path names another item.
template <size_t N> inline DWORD SetSyncPathText(WCHAR (&field)[N], const WCHAR* text) {
    size_t length = 0;
    while (text && text[length])
        if (++length >= N)
            return 206;
    for (size_t i = 0; i < length; ++i)
        field[i] = text[i];
    field[length] = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Records

// The description of one NAS endpoint that the program's NAS requests take: what a
// request needs to reach the NAS a tree is connected to and to speak for its session. The
// engine hands out private copies (NorbCloneConnectionInstance), one per request, so a
// request may write into its copy (the proxy it found). The texts it points to belong to
// the record: a copy owns copies of them.
namespace cpr {
class PinStore;
}
#define NRX_TEXT 260
#define NRX_LONG_TEXT 2048
struct NRXConnectionInfo {
    int32_t bSSL;                       // https rather than http
    int32_t bSyncCGI;                   // the NAS has the sync CGI
    int32_t bFastCGI;                   // the NAS takes the fast-CGI form of the requests that have one
    LPWSTR lpSid;                       // the session id of the login; never empty in a clone
    WCHAR szSlaveID[NRX_TEXT];          // the cluster node the session belongs to; empty outside a cluster
    WCHAR szUserAgent[NRX_TEXT];        // sent as the User-Agent
    int32_t bProxyFound;                // set once a request went through a proxy the system named
    int32_t dwProxyMode;                // 1 the system's proxy, 2 a manual one, other values none
    int32_t dwProxyAccessType;          // as the system's proxy look-up answered
    WCHAR szProxyServer[NRX_LONG_TEXT]; // host, a colon and the port
    WCHAR szProxyBypass[NRX_LONG_TEXT]; // the hosts reached without the proxy
    WCHAR szProxyUser[NRX_TEXT];
    WCHAR szProxyPassword[NRX_TEXT];
    WCHAR szForwardedFor[NRX_LONG_TEXT]; // non-empty: sent as X-Forwarded-For
    // The team folders other users shared with this user, as three lists of that many
    // texts: each one's path under the home sync folder ("/home/.Telva/<name>/"), its own
    // path on the NAS (ending in "/") and the cluster node that holds it. An entry may be
    // null; the list of nodes may be absent.
    int32_t nTeamFolderCount;
    LPWSTR* lppOriPathList;
    LPWSTR* lppTeamFolderPathList;
    LPWSTR* lppTeamFolderSlaveIDList;
    // The certificate pins the NAS is held to: those of the connection the record
    // describes. A copy the engine hands out keeps that store alive until it is released,
    // also when the connection is closed first. Null: the program's default trust.
    cpr::PinStore* pPinStore;
};

#define NORB_MAX_PATH_TEXT 32767
#define NORB_TEXT 260

// Information flags: which fields of a NorbFileInfo a listing or an open fills.
#define NORB_INFO_PATH 0x1             // szPathName
#define NORB_INFO_NAME 0x2             // szName
#define NORB_INFO_DISPLAY_NAME 0x4     // szDisplayName
#define NORB_INFO_ICONS 0x8            // nSmallIconIndex, nOpenIconIndex
#define NORB_INFO_ACCESS_RIGHT 0x10    // nAccessRight
#define NORB_INFO_SHELL 0x20           // dwSFAttributes
#define NORB_INFO_ATTRIBUTES 0x40      // dwAttributes
#define NORB_INFO_TIMES 0x80           // the three times
#define NORB_INFO_SIZE 0x100           // llFileSize
#define NORB_INFO_SHARE 0x200          // szShareID, nFolderType
#define NORB_INFO_PRIVILEGE 0x2000     // nPrivilege
#define NORB_INFO_HAVE_CHILD 0x4000    // bHaveChild
#define NORB_INFO_SHELL_REQUEST 0x8000 // bShellRequest (NAS trees)
// With NORB_INFO_ATTRIBUTES in a listing: dwAttributes tells a folder from a file and nothing
// more, so that a local folder is listed without a look at each entry.
#define NORB_INFO_KIND_ONLY 0x100000

// One entry of a listing (NorbFindFirstFile, NorbFindNextFile), or the item an open
// describes (NorbOpenFile3, NorbOpenFile5). Callers clear it before the first call; the
// engine fills the fields its information flags name and leaves the others as they are.
// It is large: keep it on the heap or on a thread's own stack.
struct NorbFileInfo {
    WCHAR szPathName[NORB_MAX_PATH_TEXT];    // full path in the tree; a folder ends with the separator
    WCHAR szName[NORB_MAX_PATH_TEXT];        // the name in its folder
    WCHAR szDisplayName[NORB_MAX_PATH_TEXT]; // the name shown to users
    int32_t nSmallIconIndex;
    int32_t nOpenIconIndex;
    int32_t nAccessRight;  // 2 read and write, 1 read only, 0 none
    DWORD dwSFAttributes;  // shell attributes
    DWORD dwAttributes;    // Win32 attributes (0x10: a folder)
    int32_t bHaveChild;    // a NAS folder that holds folders
    int32_t nPrivilege;    // a NAS folder's own right: 2 read and write, 1 read only, 0 none
    int32_t nVersioning;   // the NAS's versioning support, -1 none
    int32_t nMaxFileList;  // the most entries a NAS listing gives
    int32_t bShellRequest; // the file manager may act on this NAS item: the user has a right on it
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    LONGLONG llFileSize;
    WCHAR szShareID[NORB_TEXT]; // a shared NAS folder's id
    int32_t nFolderType;        // 4 or 8: a shared folder
};

// Field masks of a view record: NorbSetViewFileInfo writes the fields its mask names and
// keeps the others; the getters fill the fields their selector names (-1: all). A text
// field written empty is no longer held.
#define NORB_VIEW_TIME 0x1           // ftLastWriteTime
#define NORB_VIEW_SIZE 0x2           // llFileSize
#define NORB_VIEW_RETRY_COUNT 0x4    // dwRetryCount
#define NORB_VIEW_RESUME_OFFSET 0x10 // llResumeOffset
#define NORB_VIEW_TEMP_NAME 0x20     // szTempName
#define NORB_VIEW_DELTA_BASE 0x80    // dwDeltaBase
#define NORB_VIEW_LAN_ENGINES 0x100  // szLanEngines
#define NORB_VIEW_NAS_NAME 0x2000    // szNasName (0x200 names it too)
#define NORB_VIEW_NAS_NAME_ALT 0x200
#define NORB_VIEW_DEVICE_NAME 0x400   // szDeviceName
#define NORB_VIEW_ERROR_CODE 0x800    // dwErrorCode
#define NORB_VIEW_ERROR_ORIGIN 0x1000 // dwErrorOrigin
#define NORB_VIEW_ALL 0xFFFFFFFF
// The groups the program reads and writes together.
#define NORB_VIEW_RESUME                                                                                     \
    (NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_RESUME_OFFSET | NORB_VIEW_TEMP_NAME) // 51
#define NORB_VIEW_DELTA (NORB_VIEW_RESUME | NORB_VIEW_DELTA_BASE)                     // 179

#define NORB_VIEW_TEXT 2048
// The engine's record of one entry of a tree: what the program last knew of the item the
// entry stands for. The engine keeps it outside the tree, in a store of its own, so it
// survives a restart. Callers clear it before they fill or read it; it is large: keep it
// on the heap or on a thread's own stack.
struct NorbViewFileInfo {
    FILETIME ftLastWriteTime; // the item's modification time
    LONGLONG llReserved;
    LONGLONG llFileSize; // the item's size
    DWORD dwRetryCount;  // failed attempts; 0xFFFFFFFF: deferred
    DWORD dwReserved;
    LONGLONG llResumeOffset;            // a partial transfer: the bytes its temporary file holds
    WCHAR szTempName[NORB_VIEW_TEXT];   // a partial transfer's temporary file, or a delta base
    DWORD dwDeltaBase;                  // non-zero: the temporary file is the base of a delta transfer
    DWORD dwErrorCode;                  // the error an entry of the error marker folders stands for
    DWORD dwErrorOrigin;                // the side it came from: 1 the PC, 2 the NAS
    WCHAR szLanEngines[NORB_VIEW_TEXT]; // LAN peers that hold this version, separated by ';'
    WCHAR szNasName[NORB_VIEW_TEXT];    // the item's name on the NAS where it differs
    WCHAR szDeviceName[NORB_TEXT];      // the device the item came from
};

// The NAS records of an open and of a NAS tree (the login state, the proxy settings the
// NAS asked for, the NAS addresses, the connection's information).

// The login state of a NAS open: what the caller asks for (its kind and the code of a
// two-step sign-in) and what the NAS answered.
#define NORB_LOGIN_PASSWORDLESS 0x40 // the account may sign in without a password
struct NorbLoginState {
    int32_t nLoginKind;    // in: 0 a password, else the kind of the code below
    LPCWSTR lpCode;        // in: the two-step or passwordless code, or null
    int32_t nLimitReached; // out: the NAS's emergency-code limit was reached
    DWORD dwFlags;         // out: NORB_LOGIN_* flags the NAS reported
};

// The proxy settings a NAS open hands back when the proxy asked for credentials.
struct NorbProxyInfo {
    int32_t nProxyMode; // 0 none, 1 the system's, 2 manual
    int32_t nAccessType;
    WCHAR szProxyServer[NORB_TEXT];
    WCHAR szProxyBypass[NORB_TEXT];
    WCHAR szProxyUser[NORB_TEXT];
    WCHAR szProxyPassword[NORB_TEXT];
};

// The NAS's ports and addresses as an open learnt them (the other addresses the NAS
// reported when the open answered -25 among them).
struct NorbAddressInfo {
    int32_t nHttpPort;
    int32_t nHttpsPort;
    int32_t nExtHttpPort;
    int32_t nExtHttpsPort;
    WCHAR szLocalAddress[NORB_TEXT];
    WCHAR szLocalAddressList[2080]; // comma-separated
    WCHAR szExternalAddress[NORB_TEXT];
    WCHAR szHostAddress[NORB_TEXT];
    WCHAR szCloudName[NORB_TEXT];
    WCHAR szDDNSName[NORB_TEXT];
    WCHAR szDDNSNameList[2080]; // comma-separated
};

// One address of a NAS connection's list (NorbAccessNASInfo).
struct NorbAddressEntry {
    int32_t nKind;        // 1 LAN, 2 Internet, 3 the NAS's cloud name
    int32_t nType;        // the address type in the engine's numbering
    int32_t nRoundTripMs; // 0xFFFFFF: not measured
    WCHAR szAddress[NORB_TEXT];
};

// The address list and ports of a NAS connection. The caller owns the entries.
#define NORB_MAX_ADDRESS_ENTRIES 50
#define NORB_ADDRESS_ENTRIES 0x1 // the entries (read: up to nEntryCount of them)
#define NORB_ADDRESS_HTTPS_PORTS 0x2
#define NORB_ADDRESS_HTTP_PORTS 0x4
#define NORB_ADDRESS_TUNNEL_PORT 0x8
#define NORB_ADDRESS_COUNT 0x40    // read: how many entries there are
#define NORB_ADDRESS_SWITCHED 0x80 // write: the connection now reaches another NAS
struct NorbAccessInfo {
    WCHAR szRelayHost[NORB_TEXT];
    int32_t nLanHttpPort;
    int32_t nLanHttpsPort;
    int32_t nWanHttpPort;
    int32_t nWanHttpsPort;
    int32_t nTunnelPort;
    int32_t nEntryCount;
    NorbAddressEntry* pEntries[NORB_MAX_ADDRESS_ENTRIES];
};

// What a reopen tells its status callback: a cancel flag for the callback's own work, the
// callback's answer (the relay tunnel's local port, 0 for none) and the reopen's context.
struct NorbReopenStatus {
    int32_t bCancel;
    int32_t nResult;
    ULONGLONG ullContext;
};
typedef void (*NorbReopenStatusProc)(NorbReopenStatus* pStatus);

// What NorbGetConnectionInformation fills: the fields of the bits of its mask.
#define NORB_CI_ROOT 0x1            // szPathName: the tree's root (a NAS tree: its NAS path)
#define NORB_CI_TYPE 0x2            // nConnectionType
#define NORB_CI_SCHEME 0x4          // nConnectionScheme
#define NORB_CI_ACCESS 0x8          // nAccessRight (a local tree: 112 when its disk is full)
#define NORB_CI_VOLUME 0x10         // nFileSystemFlags
#define NORB_CI_SERVER_NAME 0x20    // szServerName
#define NORB_CI_ADMIN 0x40          // bIsAdmin
#define NORB_CI_IDENTIFIERS 0x80    // szUID, szSUID, szCUID, szUserCUID
#define NORB_CI_ADDRESSES 0x100     // addressInfo
#define NORB_CI_SESSION 0x200       // szSessionID
#define NORB_CI_HOST 0x400          // szHost
#define NORB_CI_PORT 0x800          // addressInfo.nHttpPort: the port in use
#define NORB_CI_TLS 0x1000          // bUseSSL
#define NORB_CI_HOME 0x2000         // szHomePath: the user's private folder
#define NORB_CI_APP_VERSION 0x4000  // szAppVersion
#define NORB_CI_NAS_VERSION 0x8000  // szNASVersion, szNASBuild
#define NORB_CI_MODEL 0x10000       // szModel, szFirmwareVersion
#define NORB_CI_MAC 0x20000         // szMACAddress
#define NORB_CI_PASSWORD 0x40000    // szPassword
#define NORB_CI_COMPUTER 0x80000    // szComputerName
#define NORB_CI_VETO_FILES 0x100000 // szVetoFiles: the NAS's list of never-synchronised paths
#define NORB_CI_SLAVE 0x200000      // szSlaveID
#define NORB_CI_SYNC_CGI 0x400000   // bSyncCGI
#define NORB_CI_PEER_NAME 0x800000  // szPeerComputerName (a LAN peer)
#define NORB_CI_PEER_TAG 0x1000000  // nTag (a LAN peer)
#define NORB_CI_USER_NAME 0x2000000 // szNASUserName
#define NORB_CI_PACKAGE 0x4000000   // szAppPackageVersion
#define NORB_CI_ACL 0x8000000       // bACLEnabled
#define NORB_CI_TOKEN 0x10000000    // szToken
#define NORB_CI_STATE 0x40000000    // nAccessRight: 2 while signed in
struct NorbConnectionInformation {
    WCHAR szPathName[NORB_MAX_PATH_TEXT];
    WCHAR szServerName[NORB_TEXT];
    WCHAR szNASUserName[NORB_TEXT];
    WCHAR szUID[NORB_TEXT];
    WCHAR szSUID[NORB_TEXT];
    WCHAR szCUID[NORB_TEXT];
    WCHAR szUserCUID[NORB_TEXT];
    WCHAR szSessionID[NORB_TEXT];
    WCHAR szToken[NORB_TEXT];
    WCHAR szHost[NORB_TEXT];
    WCHAR szHomePath[NORB_TEXT];
    WCHAR szAppVersion[NORB_TEXT];
    WCHAR szAppPackageVersion[NORB_TEXT];
    WCHAR szNASVersion[NORB_TEXT];
    WCHAR szNASBuild[NORB_TEXT];
    WCHAR szMACAddress[NORB_TEXT];
    WCHAR szPassword[NORB_TEXT];
    WCHAR szComputerName[NORB_TEXT];
    WCHAR szPeerComputerName[NORB_TEXT];
    WCHAR szSlaveID[NORB_TEXT];
    WCHAR szVetoFiles[NORB_MAX_PATH_TEXT];
    WCHAR szModel[NORB_TEXT];
    WCHAR szFirmwareVersion[NORB_TEXT];
    int32_t nConnectionType;
    int32_t nConnectionScheme;
    int32_t nAccessRight;
    int32_t nFileSystemFlags;
    int32_t nTag;
    int32_t bIsAdmin;
    int32_t bACLEnabled;
    int32_t bUseSSL;
    int32_t bSyncCGI;
    NorbAddressInfo addressInfo;
};

// Told which address an open is trying: the context given to the open and the address.
typedef void (*NorbStatusProc)(UINT nContext, LPCWSTR lpAddress);

// ---------------------------------------------------------------------------------------
// Trees

// Opens a tree: type 0 a local folder (nKind is the record's fourth integer, 2 for local
// trees; lpRoot the folder, which must exist; user and password only for shares), type 4
// a NAS signed in at a URL ("http://host:port" or "https://...", optionally followed by
// the NAS folder the tree starts at) with the user's password or the login state's code.
// A NAS tree's paths are NAS paths with "/" separators ("/Public/Sync/a.txt"): its root
// is the folder in the URL, "/" when there is none. 0 and the handle in *phConnection
// (which must be null), else an error code: for a NAS the engine's negative codes (-21
// the proxy wants credentials, -25 the NAS answered from other addresses, which are then
// in *pAddressInfo, -36 a two-step code is needed or wrong, -41 another NAS answered) or a
// Win32 code. lpStatus, when given, is told each address tried, with nStatusContext.
NORB_API int NorbOpenConnection(int32_t nType, int32_t nKind, LPCWSTR lpRoot, LPCWSTR lpUserName,
                                LPCWSTR lpPassword, int32_t nProxyMode, LPCWSTR lpProxyServer,
                                LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword, LPCWSTR lpComputerName,
                                LPCWSTR lpUserUID, LPCWSTR lpLoginUID, int32_t nDeviceType, int32_t nOption,
                                LPCWSTR lpNasUserUID, LPCWSTR lpNasUID, LPCWSTR lpNasCUID,
                                LPCWSTR lpNasUserCUID, int32_t* pReached, LONG* pbCancel, LPCWSTR lpVersion,
                                LPCWSTR lpClientVersion, LPCWSTR lpUserAgent, LPCWSTR lpForwardedFor,
                                LPCWSTR lpToken, LPCWSTR lpSlaveId, DWORD* pTimeoutMs, BOOL bRegion,
                                NorbLoginState* pLoginState, BOOL bWaitWhileBusy, NorbStatusProc lpStatus,
                                UINT nStatusContext, HANDLE* phConnection, NorbProxyInfo* pProxyInfo,
                                NorbAddressInfo* pAddressInfo);

// Signs a NAS tree in again: at lpAddress, or when it is empty at the addresses the tree
// knows, in their order. TRUE when the tree is usable again; *pbNewNas is set when another
// NAS answered and *pError to the failure's code. lpStatus is called before each attempt
// with the context, and answers the local port of a relay tunnel to try (0: none).
NORB_API BOOL NorbReopenConnection(HANDLE hConnection, LPCWSTR lpForwardedFor, LPCWSTR lpSlaveId,
                                   LPCWSTR lpAddress, DWORD* pTimeoutMs, LONG* pbCancel, ULONGLONG ullContext,
                                   int32_t* pbNewNas, int32_t* pError, NorbReopenStatusProc lpStatus);

// Non-zero while the tree is usable (for a local tree: its root is a folder the user may
// write into); 0 otherwise, with the reason in *pStatus when given (1235 when cancelled, 6
// for a handle that is no tree). *pChanged, when given, is set to 0.
NORB_API BOOL NorbValidateConnection(HANDLE hConnection, BOOL bRefresh, BOOL bReconnect, LPCWSTR lpSlaveId,
                                     LONG* pbCancel, int32_t* pStatus, int32_t* pChanged);

// Fills the fields of the connection-information record that the mask names (NORB_CI_*)
// for the tree: 0, else the code of the first field that could not be read. On a local
// tree NORB_CI_ACCESS answers 112 when its disk has no free space left.
NORB_API int NorbGetConnectionInformation(HANDLE hConnection, DWORD dwMask, LPCWSTR lpSlaveId, LONG* pbCancel,
                                          NorbConnectionInformation* pInfo);

// Writes the fields the mask names into a NAS tree's own record. Only the session is
// written: NORB_CI_SESSION with an empty szSessionID drops the tree's sign-in, so that its
// next request or check signs in again. 0; 50 for a tree that keeps no sign-in (a local
// tree) or a mask it does not write; 6 for a handle that is no tree.
NORB_API int NorbSetConnectionInformation(HANDLE hConnection, DWORD dwMask, LPCWSTR lpSlaveId, LONG* pbCancel,
                                          const NorbConnectionInformation* pInfo);

// Reads (bRead non-zero) or writes the parts of a NAS tree's address record that the mask
// names (NORB_ADDRESS_*). A read of the entries fills the caller's entries, as many as it
// gave (nEntryCount non-null pointers), and sets nEntryCount to the number filled.
NORB_API int NorbAccessNASInfo(HANDLE hConnection, DWORD dwMask, int32_t bRead, NorbAccessInfo* pInfo);

// Values a NAS tree keeps for its next sign-in: 0, or 6 for a handle that is no NAS tree.
NORB_API int NorbUpdateUserPassword(HANDLE hConnection, LPCWSTR lpPassword);
NORB_API int NorbUpdatePort(HANDLE hConnection, int32_t nPort);
NORB_API int NorbUpdateComputerName(HANDLE hConnection, LPCWSTR lpComputerName);
NORB_API int NorbUpdateSecureConnection(HANDLE hConnection, BOOL bSecure);
NORB_API int NorbUpdateIPConnectType(HANDLE hConnection, int32_t nAddressKind, UINT uPageSize);
NORB_API int NrbSetLoginInfo(HANDLE hConnection, BOOL bTokenLogin, LPCWSTR lpToken);
NORB_API int NorbIsAdmin(HANDLE hConnection, BOOL bIsAdmin);
NORB_API int NorbSetProxyInfo(HANDLE hConnection, int32_t nProxyMode, LPCWSTR lpServer, LPCWSTR lpUser,
                              LPCWSTR lpPassword);
// The proxy settings a NAS tree signs in with: non-zero when the record was filled (the
// program takes the first tree that answers so), 6 for a handle that is no NAS tree.
NORB_API int NorbGetProxyInfo(HANDLE hConnection, NorbProxyInfo* pInfo);

// The team folders other users shared with this user, for the tree's NAS paths: nCount
// entries of the three lists (the slave ids may be absent); 0 clears them. 0 when taken.
NORB_API int NorbSetTeamFolderInfo(HANDLE hConnection, int32_t nCount, LPCWSTR* lppListedPaths,
                                   LPCWSTR* lppTeamFolderPaths, LPCWSTR* lppSlaveIds);

// A private copy of the endpoint record of a NAS tree, for one request: 0 and the copy in
// *ppClone (which must be null), released by NorbDestroyConnectionInstance; 87 for a
// missing or set out pointer, 6 for a handle that is no NAS tree, 8 when no copy could be
// made. *ppClone stays null on every failure.
NORB_API int NorbCloneConnectionInstance(HANDLE hConnection, NRXConnectionInfo** ppClone);

// Releases a copy that NorbCloneConnectionInstance made, with every text it owns; the
// connection is the one it was made from. 0; 87 for a null copy.
NORB_API int NorbDestroyConnectionInstance(HANDLE hConnection, NRXConnectionInfo* pClone);

// LAN-peer authorisations of a tree opened on another client's LAN server. Trees of other
// kinds hold none: NorbCheckAuth answers 0, NorbGetServerLastAccessTime 50
// (ERROR_NOT_SUPPORTED) and NorbRemoveShareFolderAuth 0; a handle that is no tree answers 0,
// 6 and 0.
// Non-zero while the peer's server still takes this client as authenticated.
NORB_API int NorbCheckAuth(HANDLE hConnection);
// When the peer's server last answered this client: 0 and *pTime.
NORB_API int NorbGetServerLastAccessTime(HANDLE hConnection, FILETIME* pTime);
// Withdraws the authorisation the peer holds for one shared folder of a NAS (its UID and
// the device's second key): non-zero when the tree held it and gave it up.
NORB_API int NorbRemoveShareFolderAuth(HANDLE hConnection, LPCWSTR lpNasUID, LPCWSTR lpNasCUID,
                                       LPCSTR lpShareFolderUID);

// A tree on another client's LAN server (type 5): its URL "wss://host:port", the file the
// program wants of the peer (its '/'-path below the shared folder, its last-write time as
// FILETIME ticks and its size), this PC's name, the local user UID, the peer user UID the
// server must report, the NAS user UID, the NAS UID and CUID, the NAS user CUID, the shared
// folder's UID and key (nKeyBits: its length in bits), the peer's node value, the cancel
// flag, three version texts and the connect wait in ms (may be null). The tree is opened
// authenticated for that folder: 0 and the handle in *phConnection (which must be null);
// 87 for missing arguments or a type other than 5; 1201 when the peer cannot be reached or
// refuses the handshake, else the peer's answer as a Win32 code (231 busy, 1397 refused).
// The tree's paths are LAN addresses: the shared folder's UID followed by the file's path.
NORB_API int NorbOpenConnection2(int32_t nType, LPCWSTR lpUrl, LPCWSTR lpFilePath, LONGLONG llFileTime,
                                 LONGLONG llFileSize, LPCWSTR lpComputerName, LPCWSTR lpLocalUserUID,
                                 LPCWSTR lpPeerUserUID, LPCWSTR lpNasUserUID, LPCWSTR lpNasUID,
                                 LPCWSTR lpNasCUID, LPCWSTR lpNasUserCUID, LPCSTR lpShareFolderUID,
                                 LPCSTR lpShareFolderKey, int32_t nKeyBits, int32_t nNode, LONG* pbCancel,
                                 LPCWSTR lpVersion, LPCWSTR lpClientVersion, LPCWSTR lpUserAgent,
                                 DWORD* pTimeoutMs, HANDLE* phConnection);
// Authenticates a peer tree for a further shared folder, or again for one the peer no
// longer takes (key length in bits): 0, 1201 the peer cannot be reached, 1397 refused, 231
// busy, 2 the file is not there, 87 missing arguments, 6 no peer tree.
NORB_API int NorbGetAuthentication(HANDLE hConnection, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey,
                                   int32_t nKeyBits, LPCWSTR lpFilePath, LONGLONG llFileTime,
                                   LONGLONG llFileSize, LONG* pbCancel);
// Asks the peer whether it holds the file as described (key length in bytes): 0 with
// *pPresent non-zero when it does, 0 and 0 when it does not; 1201 the peer cannot be
// reached, 1397 it no longer takes this tree for the folder, another code with *pBusy
// non-zero while the peer reports itself busy; 87 and 6 as above.
NORB_API int NorbLANSyncIsPathPresent(HANDLE hConnection, DWORD dwFlags, LPCSTR lpShareFolderUID,
                                      LPCSTR lpShareFolderKey, int32_t nKeyLength, LPCWSTR lpFilePath,
                                      LONGLONG llFileTime, LONGLONG llFileSize, LONG* pbCancel,
                                      int32_t* pBusy, int32_t* pPresent);
// The in-use mark of a peer tree: with TRUE non-zero only when this call set it (a tree
// lent out already answers 0); with FALSE it is cleared and the answer is non-zero. 0 for
// a handle that is no peer tree.
NORB_API int NorbUpdateInUse(HANDLE hConnection, BOOL bInUse);
// 1 while the mark is set, else 0.
NORB_API int NorbConnectionInUse(HANDLE hConnection);
// How often in a row the peer answered busy: 0 and *pCount; 87, 6 or 50 (no peer tree).
NORB_API int NorbGetServerBusyCount(HANDLE hConnection, DWORD* pCount);
// How many shared folders the peer authorised this tree for: 0 and *pCount; 1397 once the
// peer no longer takes the tree; 87, 6 or 50 as above.
NORB_API int NorbGetShareFolderAuthNum(HANDLE hConnection, int32_t* pCount);
// The user UID the peer's server reported, copied into lpBuffer (nChars characters, cut to
// fit): 0; an empty text and 6 for a handle that is no peer tree; 87 without a buffer.
NORB_API int NorbGetServerUserUID(HANDLE hConnection, LPWSTR lpBuffer, DWORD nChars);

// Closes a tree and clears *phConnection; its open files are closed with it. 87 for a null
// pointer, 6 for a handle that is no tree (the handle is left).
NORB_API int NorbCloseConnection(HANDLE* phConnection, int32_t nMode);

// The tree's separator as a text: "\" for local trees and the local file system, "/" for
// NAS trees; null for a handle that is no tree. When lpSymbol is given (room for two
// characters) the text is copied there too, empty for no tree.
NORB_API LPCWSTR NorbGetConnectionPathSymbol(HANDLE hConnection, int32_t nPathType, LPWSTR lpSymbol);

// ---------------------------------------------------------------------------------------
// Path questions and changes

// Whether a path exists in a tree: 0 when the question could be answered, *pbPresent then
// nonzero for an existing item of the kind asked (bDirectory nonzero: a folder, zero: a
// file); else a Win32 error code (the path's state is unknown). bCaseCheck asks for the
// exact case of the name: an item whose name differs in case is not present.
NORB_API int NorbIsPathPresent(HANDLE hConnection, int32_t nPathType, LPCWSTR lpPath, BOOL bDirectory,
                               BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent);

// NorbIsPathPresent of the path as the NAS stores it: a team folder's path under the home
// folder is not taken for the folder it links to. For other trees the same answer.
NORB_API int NorbIsPhyPathPresent(HANDLE hConnection, int32_t nPathType, LPCWSTR lpPath, BOOL bDirectory,
                                  BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent);

// Whether an existing path is a folder: 0 and *pbDirectory, or 2 or 3 when it is missing.
NORB_API int NorbIsPathDirectory(HANDLE hConnection, int32_t nPathType, LPCWSTR lpPath, BOOL bCaseCheck,
                                 LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbDirectory);

// Deletes a file, or a folder with everything in it; "<folder>\*" empties the folder and
// keeps it. 0 when deleted, 2 or 3 when nothing was there, else the code that stopped the
// deletion (what could not be deleted stays). The flag does not change the outcome.
NORB_API int NorbDeleteFileByPath(HANDLE hConnection, LPCWSTR lpPath, BOOL bFlag, LPCWSTR lpSlaveId,
                                  LONG* pbCancel);

// Renames a file or folder within its folder or tree: 0, 80 when another item holds the new
// name (nothing changes), 2 or 3 when the old path is missing. A change of case only is a
// rename.
NORB_API int NorbRenamePath(LPCWSTR lpOldPath, LPCWSTR lpNewPath, HANDLE hConnection, int32_t nPathType,
                            BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, DWORD dwReserved);

// ---------------------------------------------------------------------------------------
// Files

// Opens or creates a file, or a folder with bDirectory (creating folders creates the
// missing ones above it): Windows access, share mode, disposition and flags. 0 and the
// handle in *phFile (which must be null), else an error code: 2 or 3 missing, 5 denied,
// 32 sharing violation, 183 or 80 an existing item that CREATE_NEW refuses.
NORB_API int NorbOpenFile(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                          DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                          BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, HANDLE* phFile);

// NorbOpenFile that also fills *pInfo with the fields dwInfoFlags names; nOpenSwitch 0
// only looks the item up (no data access); nCloudKind as in NorbOpenFile6.
NORB_API int NorbOpenFile3(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                           DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId, int32_t nOpenSwitch,
                           int32_t nCloudKind, LONG* pbCancel, NorbFileInfo* pInfo, HANDLE* phFile);

// NorbOpenFile of an entry of a view or cache tree: creating it (CREATE_NEW,
// CREATE_ALWAYS) or emptying it (TRUNCATE_EXISTING) drops its view record; a missing
// parent folder gives 3.
NORB_API int NorbOpenFile4(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                           BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, HANDLE* phFile);

// NorbOpenFile3 without the open switch and cloud kind; *pbFound is nonzero when the item
// was found and opened.
NORB_API int NorbOpenFile5(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                           DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                           NorbFileInfo* pInfo, BOOL* pbFound, HANDLE* phFile);

// NorbOpenFile with a cloud mode for the items it opens or creates in a space-saving pair:
// 0 none; 2 or 3 a pair's folder (3 keeps it online only); 4 the folder of the sync root's
// id.
NORB_API int NorbOpenFile6(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                           BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, int32_t nCloudMode,
                           HANDLE* phFile);

// Moves the item an open handle names to a path of the tree hConnection names (null: the
// local file system), across file systems too: 0, and the handle then names the item at its
// new path; else an error code (80 or 183 when the destination exists), the item stays
// where it was and the handle holds it no longer (calls on it answer 6 until it is
// closed). dwFlags is reserved (0).
NORB_API int NorbMoveFileToPath(HANDLE hFile, HANDLE hConnection, LPCWSTR lpDestPath, DWORD dwFlags,
                                BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel);

// The size of an open file: 0 and *pllSize.
NORB_API int NorbGetFileSize(HANDLE hFile, LONG* pbCancel, LONGLONG* pllSize);

// Reads or writes at the file's position: 0 and the count done (0 read at the end).
NORB_API int NorbReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD dwCount, DWORD* pdwRead);
NORB_API int NorbWriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD dwCount, DWORD* pdwWritten);

// The Win32 handle of an open local file, readable with ReadFile from the file's position;
// it stays the engine's and goes with NorbCloseFile. Null for an item that has none (a
// folder, an item of a NAS tree) and for a handle that is no open file.
NORB_API HANDLE NorbGetFileHandle(HANDLE hFile);

// Moves the position of an open file (FILE_BEGIN, FILE_CURRENT, FILE_END): 0, else an error
// code (6 for a handle that is no open file, 87 for a position before the start).
NORB_API int NorbSetFilePointer(HANDLE hFile, LONGLONG llDistance, DWORD dwMoveMethod);

// Sets the end of an open file at its position (NorbSetFilePointer), longer or shorter:
// 0, else an error code (6 for a handle that is no open file, 50 for a folder or an item
// that cannot be sized so).
NORB_API int NorbEndofFile(HANDLE hFile);

// The caller's right on an open item: 0 and *pRight 2 (read and write), 1 (read only) or 0
// (none); else an error code, *pRight then left as it was.
NORB_API int NorbGetFileAccessRight(HANDLE hFile, LONG* pbCancel, int32_t* pRight);

// Copies an open file to a path of a tree (null: the local file system), replacing a file
// there (dwFlags 0x1: failing with 80 when one is there). The progress routine is told the
// copy's start once (reason CALLBACK_STREAM_SWITCH, stream 1, no bytes yet) and then each
// piece done (reason CALLBACK_CHUNK_FINISHED, stream 1, the bytes so far rising to the
// file's size), with the context as its data; an answer other than PROGRESS_CONTINUE stops
// the copy as the cancel flag does. 0, and when phDestFile is given (its handle null) the
// new file opened there; else an error code (1235 when stopped), and no file the copy
// began is left at the path.
NORB_API int NorbFileCopyToPath(HANDLE hSourceFile, HANDLE hDestConnection, LPCWSTR lpDestPath,
                                LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel,
                                DWORD dwFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId, HANDLE* phDestFile);

// Closes an open file or folder and clears *phFile. A null pointer or a null handle is
// accepted (0); a handle that is no open file gives 6 and is cleared too.
NORB_API int NorbCloseFile(HANDLE* phFile);

// The Win32 attributes and times (UTC) of an open item.
NORB_API int NorbGetFileAttributes(HANDLE hFile, DWORD* pdwAttributes);
NORB_API int NorbSetFileAttributes(HANDLE hFile, DWORD dwAttributes);
NORB_API int NorbGetFileTime(HANDLE hFile, FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite,
                             LONG* pbCancel);

// The dates of a picture's EXIF block (within its first 128 KiB), each "YYYY:MM:DD hh:mm:ss".
#define NORB_EXIF_DATE_TAKEN 0x1   // szDateTaken: when the picture was taken (original time)
#define NORB_EXIF_DATE_WRITTEN 0x2 // szDateWritten: when the file was last written (DateTime)
#define NORB_EXIF_DATE_CHARS 20
struct NorbEXIFInfo {
    WCHAR szDateTaken[NORB_EXIF_DATE_CHARS];
    WCHAR szDateWritten[NORB_EXIF_DATE_CHARS];
};
// Fills the dates the kind names (NORB_EXIF_*, 3 both) of an open file; a date the file
// does not carry, and both for a file without an EXIF block, stay empty: 0. Else the
// code of the read (6 for a handle that is no open file).
NORB_API int NorbGetFileEXIFInfo(HANDLE hFile, DWORD dwKind, NorbEXIFInfo* pInfo);

// A listing of an open folder: the entries matching the pattern ("*" all), each exactly
// once, never "." or "..". 0 while an entry was put into *pEntry; the end of the listing is
// 18 (ERROR_NO_MORE_FILES, also for an empty folder), any other non-zero answer an error;
// 50 (ERROR_NOT_SUPPORTED) says a NAS folder holds more entries than the NAS lists, with
// that limit in the entry's nMaxFileList. The page size and sort mode serve NAS trees.
NORB_API int NorbFindFirstFile(HANDLE hFolder, DWORD dwInfoFlags, LPCWSTR lpPattern, int32_t nPageSize,
                               int32_t nSortMode, LONG* pbCancel, NorbFileInfo* pEntry);
NORB_API int NorbFindNextFile(HANDLE hFolder, DWORD dwInfoFlags, int32_t nPageSize, int32_t nSortMode,
                              LONG* pbCancel, NorbFileInfo* pEntry);
NORB_API int NorbFindClose(HANDLE hFolder);

// The fields of the information flags (NORB_INFO_*) of an open file or folder: 0, 87 for
// a null record, 6 for a handle that is no open item, else the code of the read.
NORB_API int NorbGetFileInformation(HANDLE hFile, DWORD dwInfoFlags, NorbFileInfo* pInfo);

// Copies a file of a tree to another path of the same tree, with its view record: 0 once
// the copy is whole; 3 when the target's folder is missing, 2 when the source is; on any
// failure no partial target is left. An existing target is replaced. dwOption is reserved
// (0).
NORB_API int NorbCopyFile(LPCWSTR lpSourcePath, LPCWSTR lpTargetPath, HANDLE hConnection, int32_t nPathType,
                          DWORD dwOption, LPCWSTR lpSlaveId, LONG* pbCancel);

// Whether two files hold the same bytes: a file of one tree (a pair's local folder) and one
// of another (its NAS folder). Non-zero only when both could be read whole and are equal in
// size and content; 0 otherwise (also for folders and when cancelled), with the reason as
// the thread's last error when one of them could not be read. The five reserved values
// and the view name are not used.
NORB_API BOOL NorbCompareTwoFileEqual(HANDLE hConnection1, HANDLE hConnection2, int32_t nPathType1,
                                      int32_t nPathType2, LPCWSTR lpPath1, LPCWSTR lpPath2,
                                      int32_t nReserved1, int32_t nReserved2, int32_t nReserved3,
                                      int32_t nReserved4, int32_t nReserved5, LPCWSTR lpViewName,
                                      LONG* pbCancel);

// ---------------------------------------------------------------------------------------
// View records (kept per tree; a null handle keeps them for absolute local paths)

// Stores the fields that dwMask names on the entry the file handle opened: 0, 87 for a
// null record or a field the engine does not know, 6 for a handle that is no open file.
NORB_API int NorbSetViewFileInfo(const NorbViewFileInfo* pInfo, HANDLE hFile, DWORD dwMask);

// Fills the fields dwSelector names that the entry's record holds; *pdwMask, when given,
// receives the fields the record holds. Nonzero when at least one selected field was
// there; 0 otherwise, with the reason as the thread's last error (2: no record).
NORB_API BOOL NorbGetViewFileInfo(HANDLE hFile, DWORD dwSelector, DWORD* pdwMask, NorbViewFileInfo* pInfo);
NORB_API BOOL NorbGetViewFileInfoByPath(HANDLE hConnection, int32_t nPathType, LPCWSTR lpPath,
                                        DWORD dwSelector, BOOL bCaseCheck, NorbViewFileInfo* pInfo);

// ---------------------------------------------------------------------------------------
// Hydration of placeholders (space-saving pairs)

// The record of one hydration request (CloudFileApi.h): its local path, the platform
// transfer it answers, the range and the request's cancel word.
struct CloudFileCopyContext;

// Fills a placeholder of a local tree from its NAS file: the bytes from the context's
// offset to the end of the file go into the platform transfer the context names, in pieces
// of at most the context's length, through the binding of the cloud-files library the
// context carries. The progress routine is told the start (transferred = the offset) and
// the end (transferred = the total) with stream number 1 and reason CALLBACK_CHUNK_FINISHED,
// the context as its data; an answer other than PROGRESS_CONTINUE at the start stops the
// copy. The marker folder takes the disk-space test's scratch file (the reserve is the room
// the local disk must keep). 0 once the range is delivered; 87 for a missing path, context
// or callback record, 6 for a handle that is no tree, 50 unless the first tree is a NAS tree
// and the second a local one, 1235 when the cancel word is set, 112 when the disk lacks the
// reserve, 13 when the NAS file no longer matches the placeholder, else the code that
// stopped the copy. The schemes, session name and option are passed on as given.
NORB_API int NorbCloudFileCopy(LPCWSTR lpNasPath, int32_t nNasScheme, HANDLE hNasConnection,
                               LPCWSTR lpLocalPath, int32_t nLocalScheme, HANDLE hLocalConnection,
                               LPPROGRESS_ROUTINE lpProgress, CloudFileCopyContext* pContext, LONG* pbCancel,
                               LPCWSTR lpSessionName, int32_t nOption, LPCWSTR lpMarkerFolder,
                               LONGLONG llDiskReserve);

// ---------------------------------------------------------------------------------------
// Cache trees and sync states

// A cache tree mirrors a NAS folder: each folder of the NAS is a folder, each file an
// empty entry whose view record holds the NAS file's time and size. A folder whose
// listing was mirrored whole holds the marker ".telva\.built".

// Makes the folder of a cache tree and, with bParents, the folders above it. It writes no
// ".built" marker: only a build job that listed the NAS folder does. 0, else the code of
// the folder that could not be made.
NORB_API int NorbBuildCacheDirectory(LPCWSTR lpPath, HANDLE hCacheConnection, int32_t nPathType,
                                     int32_t nCacheKind, BOOL bParents);

// Removes the ".built" marker of a folder of a cache tree (only ".telva\.built" goes): 0,
// also when there was none.
NORB_API int NorbRemoveBuiltFile(HANDLE hCacheConnection, LPCWSTR lpFolder, int32_t nPathType);

// Sync states of a file and its copy (NorbGetFileSyncStatus). The file and its copy are
// equal with times within 2 seconds (file systems keep them at different steps); against the
// view record a file on the local disk counts only at the record's very time, a NAS item
// within the 2 seconds.
#define NORB_FILE_IN_SYNC 1
#define NORB_FILE_DEST_CHANGED 2   // only the copy changed since the view record
#define NORB_FILE_SOURCE_CHANGED 3 // the source changed (or differs, without a view record)
#define NORB_FILE_BOTH_CHANGED 5   // both changed since the view record

// Compares an open file with its copy, by the two information records (size, last write
// time) and, when a view file is given, by the view record of what was last synchronised:
// 0 and *pStatus, else the code of a record that could not be read.
NORB_API int NorbGetFileSyncStatus(HANDLE hSourceFile, HANDLE hDestFile, HANDLE hViewFile,
                                   const NorbFileInfo* pSourceInfo, const NorbFileInfo* pDestInfo,
                                   LONG* pbCancel, int32_t* pStatus);

// ---------------------------------------------------------------------------------------
// Jobs

// Job flags (the low word of the two the caller passes).
#define NORB_JOB_FOLDER 0x1
#define NORB_JOB_FILE 0x2
#define NORB_JOB_COPY 0x8        // 0x9 a folder with all it holds, 0xA one file
#define NORB_JOB_SCAN 0x10       // compare the source with the destination
#define NORB_JOB_RENAME 0x20     // 0x21, 0x22: the destination's old path to its new path
#define NORB_JOB_DELETE 0x40     // 0x41, 0x42: the destination path
#define NORB_JOB_TO_LOCAL 0x400  // the destination is the local folder
#define NORB_JOB_VIEW 0x10000    // the second block is the view tree
#define NORB_JOB_RESUME 0x100000 // a partial transfer may be resumed
#define NORB_SYNC_UPLOAD 0x400000
#define NORB_SYNC_DOWNLOAD 0x800000
#define NORB_BUILD_FULL_CACHE 0x1000000 // a scan that builds the source cache from the source
#define NORB_FIX_CACHE 0x4000000
// An import job: the flag words 0x10205 (counting) or 0x209 (a copy; 0x40209 a camera's)
// and the high word 0; the same bits with others, as the sync jobs set
// them (0x200 is their upload direction), make no import job. The first block is the
// source folder, the third the
// destination folder; no view or cache trees. Every file is proposed to the program at the
// destination folder under its own name (the destination argument of 21 is a buffer of
// NORB_MAX_PATH_TEXT characters the program may rewrite with the path it wants, whose
// missing folders the job makes). Files answered 1 (skip) count nowhere.
//  - NORB_JOB_COUNT: nothing is written; folders are reported as 115 (answered 1:
//    not walked), files as 116 (answered 1: not counted) and the totals once as 117 before
//    the end, in the record's dwFoldersDone, llJobFiles and llJobBytes.
//  - NORB_JOB_CAMERA (camera copies): an existing destination is never replaced.
//    One with the same bytes ends the file with 23 and status 5003 (not counted as done);
//    another takes the first free "<name> (1)<ext>", "(2)"... beside it.
//  - otherwise an existing destination is replaced by the copy.
#define NORB_JOB_COUNT 0x4
#define NORB_JOB_IMPORT 0x200
#define NORB_JOB_CAMERA 0x40000

// Progress codes the engine reports through the progress callback.
#define NORB_JOB_START 0
#define NORB_JOB_END 1
#define NORB_COPY_DIR_ENTER 19
#define NORB_COPY_DIR_DONE 20
#define NORB_COPY_FILE_ENTER 21
#define NORB_COPY_FILE_PROGRESS 22
#define NORB_COPY_FILE_COMPLETE 23
#define NORB_COPY_POST_PROCESS 25
#define NORB_SCAN_DIR_ENTER 36
#define NORB_SCAN_DIR_COMPLETE 37
#define NORB_SCAN_FILE_ENTER 38
#define NORB_SCAN_FILE_COMPLETE 39
#define NORB_REMOVE_DIR_ENTER 51
#define NORB_REMOVE_DIR_COMPLETE 52
#define NORB_REMOVE_FILE_ENTER 53
#define NORB_REMOVE_FILE_COMPLETE 54
#define NORB_RENAME_DIR_ENTER 67
#define NORB_RENAME_DIR_COMPLETE 68
#define NORB_RENAME_FILE_ENTER 70
#define NORB_RENAME_FILE_COMPLETE 71
// A file renamed or moved leaves its old path: reported with the old paths (change kind 3)
// right before the rename's completion under the new ones (change kind 1), both with the
// move flag (the callback's action argument) set when the file changed folders.
#define NORB_MOVE_FILE_COMPLETE 80
#define NORB_FILE_UPLOADED 129
// Offers to carry more files of the current file's folder with it: the program fills the
// multi-part list (the current file's name first); the file's completion then reports the
// outcome of each of them in its entry.
#define NORB_MULTI_PART_UPLOAD 131
#define NORB_MULTI_PART_DOWNLOAD 135
#define NORB_MULTI_PART_DELETE 136
// The reports of an import counting job (NORB_JOB_COUNT): a folder entered, a file met,
// the totals.
#define NORB_COUNT_DIR_ENTER 115
#define NORB_COUNT_FILE_ENTER 116
#define NORB_COUNT_TOTALS 117
// An import copy starts moving bytes (after 0); the status of a 23 whose destination
// already held the same bytes.
#define NORB_IMPORT_COPY_BEGIN 16
#define NORB_STATUS_IDENTICAL_FILE 5003
#define NORB_LAN_SYNC_START 133
#define NORB_LAN_SYNC_COMPLETE 134

// The callback's answers.
#define NORB_PROGRESS_CONTINUE 0
#define NORB_PROGRESS_SKIP 1
#define NORB_PROGRESS_ARCHIVED 3
#define NORB_PROGRESS_IN_PROCESS 4
#define NORB_PROGRESS_FILTERED 5
#define NORB_PROGRESS_SKIP_REMOVE_FILE 6
#define NORB_PROGRESS_ABORT 7
#define NORB_PROGRESS_RETRY 8

// Verdicts of a scan (the kind argument of codes 37 and 39).
#define NORB_SYNC_UNKNOWN 0
#define NORB_SYNC_EQUAL 1    // nothing to do
#define NORB_SYNC_TRANSFER 2 // the engine carries it in this job
#define NORB_SYNC_COPY 3     // the source's item is to be copied to the destination
#define NORB_SYNC_REMOVE 4   // gone on the destination since the view record: remove it on the source
#define NORB_SYNC_CONFLICT 5 // both sides changed since the view record
#define NORB_SYNC_DEFERRED 6 // left for later (only the destination changed)

// The engine's figures of a job and of its current file, handed with every callback.
struct NorbProgressInfo {
    DWORD dwCode;      // the code of the call
    DWORD dwFilesDone; // files the job has completed
    DWORD dwFilesFailed;
    DWORD dwFilesSkipped;
    DWORD dwFoldersDone;
    DWORD dwEntriesSeen; // files and folders the job has met
    DWORD dwAttempts;    // attempts at the current file
    DWORD dwReserved1;
    DWORD dwReserved2;
    LONGLONG llJobBytes;        // bytes the job has moved
    LONGLONG llJobFiles;        // files of the job so far
    LONGLONG llFileSize;        // the current file's size
    LONGLONG llFileDone;        // bytes of it moved so far (resumed part included)
    ULONGLONG ullLastWriteTime; // its modification time, as a FILETIME's 64 bits
    LONGLONG llResumed;         // bytes of it already there when this transfer began
};

// Where an interrupted transfer stands: its temporary file and the version of the source
// it was made from. An empty name stands for no record.
#define NORB_RESUME_NAME_CHARS 2048
struct NorbResumeInfo {
    WCHAR szTempName[NORB_RESUME_NAME_CHARS];
    FILETIME ftSourceTime; // the source's modification time when the transfer began
    LONGLONG llOffset;     // bytes the temporary file holds
    LONGLONG llSourceSize; // the source's size
};

// Thumbnails the program made for an uploaded picture: each temporary file that is set
// goes to its NAS path. The program allocates the texts and frees them at the file's end.
struct NorbThumbnailInfo {
    int32_t bWanted;       // set by the engine: it takes thumbnails for this file
    LPWSTR lpTempFiles[3]; // small, medium, large
    LPWSTR lpNasPaths[3];
};

// Files the program offers to carry in one batch with the current one.
struct NorbMultiPartEntry {
    DWORD dwReserved[2];
    WCHAR szName[NORB_RESUME_NAME_CHARS]; // relative to the current file's folder
    LONGLONG llFileSize;
    FILETIME ftLastWriteTime;
    DWORD dwFailure; // out: non-zero when this file failed
};
struct NorbMultiPartList {
    int32_t nCount;
    NorbMultiPartEntry** ppEntries;
};

// The progress callback: every step of a job, with the job's context. Its answer
// (NORB_PROGRESS_*) decides what the engine does with the entry.
typedef int (*NorbProgressProc)(int32_t nEngineTag, void* pContext, UINT nCode, DWORD dwStatus, int32_t nKind,
                                int32_t nReserved1, int32_t nReserved2, LPCWSTR lpszSrcPath,
                                LPWSTR lpszViewPath, LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath,
                                LPCWSTR lpszDestCachePath, LPWSTR lpszLanUrl, NorbProgressInfo* pProgress,
                                int32_t* pnSkipChildren, int32_t nDirEnterArg, NorbResumeInfo* pResumeInfo,
                                NorbResumeInfo* pDeltaInfo, int32_t nDirection, LONG* pbCancel,
                                int32_t nEntryArg, int32_t nActionArg, int32_t nRemovedCount,
                                int32_t bTimedOut, int32_t* pbRelated, DWORD* pdwFileDelay,
                                NorbThumbnailInfo* pThumbnails, NorbMultiPartList* pMultiPart,
                                HANDLE* phLanConnection, int32_t* pnSpaceSavingMode,
                                int32_t* pnSpaceSavingMode2, int32_t nMaxFileListCount, LPWSTR lpszNameOut);

#define NORB_LAN_URL_CHARS 2048  // room of the callback's LAN address buffer
#define NORB_NAME_OUT_CHARS 2048 // room of the callback's name buffer

// Starts the engine and its file-access library; once before the other calls. 0.
NORB_API int NorbInitialize(int32_t nLevel, LPCWSTR lpLogFolder, int32_t nMaxRecords, BOOL bSaveLog,
                            BOOL bAppend, LPCSTR lpTrustFile, LPCSTR lpClientName, BOOL bSelfTest);
// Cancels the jobs that still run and waits for their ends; then the library stops. 0.
NORB_API int NorbUnInitialize();

// Makes one folder of the source tree exist in the destination tree, on the caller's
// thread, and its view entry and destination-cache folder with it. The entry is reported
// as 19 (entered) and 20 (done), with 25 between them when the destination is local; an
// answer other than 0 at 19 leaves it undone. TRUE when done; FALSE with the reason in
// *pError (*pbSettled is set when the folder was left on purpose).
NORB_API BOOL NorbUpdateDir(LPCWSTR lpSrcPath, LPWSTR lpViewPath, LPCWSTR lpDestPath, LPCWSTR lpSrcCachePath,
                            LPCWSTR lpDestCachePath, HANDLE hSrc, int32_t nSrcScheme, HANDLE hView,
                            int32_t nViewScheme, HANDLE hDest, int32_t nDestScheme, HANDLE hSrcCache,
                            int32_t nSrcCacheScheme, HANDLE hDestCache, int32_t nDestCacheScheme,
                            int32_t nOption, LPCWSTR lpSlaveId, LONG* pbCancel, NorbProgressProc lpProgress,
                            void* lpContext, DWORD dwFileDelay, int32_t nSpaceSavingMode, int32_t* pbSettled,
                            DWORD* pError);

// Starts a job on a thread of the engine: blocks 1 to 5 (source, view, destination,
// source cache, destination cache) each as its path, its old path (a rename's) and its
// tree; the kind and options in the flag words (NORB_JOB_*). Every step is reported to
// lpProgress with lpContext, on the job's thread and one at a time: first 0, last 1 (also
// after a cancel), nothing after 1. Temporary files go into the destination's marker
// folder (lpDestMarker). 0 and the job in *phJob; 87 for a missing source or destination
// path, 8 when it cannot be started.
NORB_API int NorbCreateJob(HANDLE* phJob, LPCWSTR lpName, int32_t nReserved, LPCWSTR lpPath1, LPCWSTR lpPath2,
                           LPCWSTR lpPath3, LPCWSTR lpPath4, LPCWSTR lpPath5, LPCWSTR lpAuxPath1,
                           LPCWSTR lpAuxPath2, LPCWSTR lpAuxPath3, LPCWSTR lpAuxPath4, LPCWSTR lpAuxPath5,
                           LPCWSTR lpViewSuffix, LPCWSTR lpSrcMarker, LPCWSTR lpDestMarker,
                           DWORD dwMinResumeSize, DWORD dwFlagsLow, DWORD dwFlagsHigh, int32_t nFolderDepth,
                           DWORD dwMaxFileSizeLow, DWORD dwMaxFileSizeHigh, DWORD dwReserveLow,
                           DWORD dwReserveHigh, NorbProgressProc lpProgress, void* lpContext,
                           HANDLE hConnection1, HANDLE hConnection2, HANDLE hConnection3, HANDLE hConnection4,
                           HANDLE hConnection5, int32_t nJobValue, LPCWSTR lpSlaveId, LPCWSTR lpComputerName);

// Asks a running job to stop: 0 when taken (the job then ends with 1 and status 1235,
// leaving no partial file under a final name), 6 for a job that is no longer running.
// Never waits, so it may be called from the job's own callback.
NORB_API int NorbCancelJob(HANDLE hJob);

// Holds a job at its next step (bPause non-zero) or lets it go on: 0, 6 for no job.
NORB_API int NorbPauseJob(HANDLE hJob, BOOL bPause);

// Settles what an earlier run of the program left on its way to the NAS when it ended (a
// file sent, or a folder made, whose answer never came back): an item the NAS holds as it
// went from here gets the view entry its job would have written in hViewTree. The program
// calls it before it first compares the view with the NAS (hNasTree); the first job of a
// run between the two does it too. 0 when nothing is left, else the NAS's answer (what it
// gave no answer about stays for the next call). hLocalTree: the pair's local folder, the only
// place whose files the settling reads to tell the bytes sent (null: none is read).
NORB_API int NorbSettleSentNotes(HANDLE hViewTree, HANDLE hNasTree, HANDLE hLocalTree, LPCWSTR lpSlaveId,
                                 LONG* pbCancel);

// The folder moves an earlier run asked of the NAS whose answer never came back, that a
// settling of hViewTree's notes (NorbSettleSentNotes, or a job's start) found made and whose
// view records it moved to the new place: each is handed to pProc once, as its old and new
// NAS path, in the order they were settled, from within the call. The NAS's log names these
// moves as any other rename; they are the pair's own, and the pair's other trees follow them
// here, in pProc: a move is kept, beside the view tree, until pProc has returned for it, so a
// run that ends before then hands it over at its next start. The number handed.
typedef void (*NorbSettledMoveProc)(void* pContext, LPCWSTR lpNasFrom, LPCWSTR lpNasTo);
NORB_API int NorbTakeSettledMoves(HANDLE hViewTree, NorbSettledMoveProc pProc, void* pContext);

// The NAS's log names a folder move from lpNasFrom to lpNasTo: when a move's note of an earlier
// run names that move (not one a job of this run holds or kept: the program carries on with
// those itself), the move was the pair's own and the NAS made it, whatever the NAS holds at
// either place now.
// Its view records go to the new place as NorbSettleSentNotes moves those of a move it finds
// made, and the move is handed over by the next NorbTakeSettledMoves. TRUE when such a note was
// settled.
NORB_API BOOL NorbSettleLoggedMove(HANDLE hViewTree, LPCWSTR lpNasFrom, LPCWSTR lpNasTo, LPCWSTR lpSlaveId,
                                   LONG* pbCancel);

// ---------------------------------------------------------------------------------------
// The engine's own log ("TelvaDllLog.log" in the program's data folder)

// Empties the engine's own log file; the lines that follow start it again.
NORB_API void NorbClearLog();

// Shares the self-test log: the engine writes its own lines into the logger with this id
// as well; -1 stops that.
NORB_API void NorbSetAutoTestLog(int32_t logId);

// Makes the engine's own log file push what it has written.
NORB_API void NorbReOpenLogFile();

// Sets the engine's coarse log level (1 errors, 2 information, 3 everything) and the
// record limit of its log (-1 unlimited).
NORB_API void NorbUpdateDebugLevel(int32_t level, int32_t maxRecords, int32_t reserved);

// The account-service region of a tree's connection: 1 for the second region, else 0. A
// handle that is no open tree is passed over.
NORB_API void NorbSetRegion(HANDLE hConnection, int32_t nRegion);
