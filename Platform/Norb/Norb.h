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

#include "WinTypes.h"

#define NORB_API extern "C" __attribute__((visibility("default")))

// The path record of one tree (a pair's local folder, its NAS folder, the view tree, a
// cache tree) and the engine connection it is reached through. It is copied whole; a
// zero-filled record stands for no record.
#define SYNC_PATH_INFO_PATH_CHARS 4096
struct SyncPathInfo {
    WCHAR szPath[SYNC_PATH_INFO_PATH_CHARS];        // the current path in the tree
    WCHAR szConnectPath[SYNC_PATH_INFO_PATH_CHARS]; // the root of the tree
    HANDLE hConnection;                             // null for a plain local tree
    int32_t nConnectionType;                        // 0 local disk, 4 NAS
    int32_t nPathType;                              // passed with the handle: 2 for a local tree
    int32_t nScheme;                                // 5 and 6: the NAS over HTTP and HTTPS
    int32_t nReserved;                              // the second integer of NorbOpenConnection
    WCHAR wPathSymbol;                              // the tree's separator
};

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
    // describes, which outlives every copy (a copy points to the same store). Null: the
    // program's default trust.
    cpr::PinStore* pPinStore;
};

#define NORB_MAX_PATH_TEXT 32767
#define NORB_TEXT 260

// Information flags: which fields of a NorbFileInfo a listing or an open fills.
#define NORB_INFO_PATH 0x1          // szPathName
#define NORB_INFO_NAME 0x2          // szName
#define NORB_INFO_DISPLAY_NAME 0x4  // szDisplayName
#define NORB_INFO_ICONS 0x8         // nSmallIconIndex, nOpenIconIndex
#define NORB_INFO_ACCESS_RIGHT 0x10 // nAccessRight
#define NORB_INFO_SHELL 0x20        // dwSFAttributes
#define NORB_INFO_ATTRIBUTES 0x40   // dwAttributes
#define NORB_INFO_TIMES 0x80        // the three times
#define NORB_INFO_SIZE 0x100        // llFileSize
#define NORB_INFO_SHARE 0x200       // szShareID, nFolderType
#define NORB_INFO_PRIVILEGE 0x2000  // nPrivilege
#define NORB_INFO_HAVE_CHILD 0x4000 // bHaveChild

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
    int32_t nAccessRight; // 2 read and write, 1 read only, 0 none
    DWORD dwSFAttributes; // shell attributes
    DWORD dwAttributes;   // Win32 attributes (0x10: a folder)
    int32_t bHaveChild;   // a NAS folder that holds folders
    int32_t nPrivilege;   // a NAS folder's own right: 2 read and write, 1 read only, 0 none
    int32_t nVersioning;  // the NAS's versioning support, -1 none
    int32_t nMaxFileList; // the most entries a NAS listing gives
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    LONGLONG llFileSize;
    WCHAR szShareID[NORB_TEXT]; // a shared NAS folder's id
    int32_t nFolderType;        // 4 or 8: a shared folder
};

// Field masks of a view record: NorbSetViewFileInfo writes the fields its mask names and
// keeps the others; the getters fill the fields their selector names (-1: all).
#define NORB_VIEW_TIME 0x1        // ftLastWriteTime
#define NORB_VIEW_SIZE 0x2        // llFileSize
#define NORB_VIEW_RETRY_COUNT 0x4 // dwRetryCount
#define NORB_VIEW_ALL 0xFFFFFFFF

// The engine's record of one entry of a tree: what the program last knew of the item the
// entry stands for. The engine keeps it outside the tree, in a store of its own, so it
// survives a restart. Callers clear it before they fill or read it.
struct NorbViewFileInfo {
    FILETIME ftLastWriteTime; // the item's modification time
    LONGLONG llReserved;
    LONGLONG llFileSize; // the item's size
    DWORD dwRetryCount;  // failed attempts; 0xFFFFFFFF: deferred
    DWORD dwReserved;
};

// The NAS records of an open (the login state, the proxy settings the NAS asked for and
// the NAS addresses): they belong to NAS trees.
struct NorbLoginState;
struct NorbProxyInfo;
struct NorbAddressInfo;

// Told which address an open is trying: the context given to the open and the address.
typedef void (*NorbStatusProc)(UINT nContext, LPCWSTR lpAddress);

// ---------------------------------------------------------------------------------------
// Trees

// Opens a tree: type 0 a local folder (nKind is the record's fourth integer, 2 for local
// trees; lpRoot the folder, which must exist; user and password only for shares). The
// other arguments serve NAS trees and are passed on as they are. 0 and the handle in
// *phConnection (which must be null), else an error code.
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

// Non-zero while the tree is usable (for a local tree: its root is a folder the user may
// write into); 0 otherwise, with the reason in *pStatus when given (1235 when cancelled, 6
// for a handle that is no tree). *pChanged, when given, is set to 0.
NORB_API BOOL NorbValidateConnection(HANDLE hConnection, BOOL bRefresh, BOOL bReconnect, LPCWSTR lpSlaveId,
                                     LONG* pbCancel, int32_t* pStatus, int32_t* pChanged);

// A private copy of the endpoint record of a NAS tree, for one request: 0 and the copy in
// *ppClone (which must be null), released by NorbDestroyConnectionInstance; 87 for a
// missing or set out pointer, 6 for a handle that is no NAS tree, 8 when no copy could be
// made. *ppClone stays null on every failure.
NORB_API int NorbCloneConnectionInstance(HANDLE hConnection, NRXConnectionInfo** ppClone);

// Releases a copy that NorbCloneConnectionInstance made, with every text it owns; the
// connection is the one it was made from. 0; 87 for a null copy.
NORB_API int NorbDestroyConnectionInstance(HANDLE hConnection, NRXConnectionInfo* pClone);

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

// Reads or writes at the file's position: 0 and the count done (0 read at the end).
NORB_API int NorbReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD dwCount, DWORD* pdwRead);
NORB_API int NorbWriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD dwCount, DWORD* pdwWritten);

// Closes an open file or folder and clears *phFile. A null pointer or a null handle is
// accepted (0); a handle that is no open file gives 6 and is cleared too.
NORB_API int NorbCloseFile(HANDLE* phFile);

// The Win32 attributes and times (UTC) of an open item.
NORB_API int NorbGetFileAttributes(HANDLE hFile, DWORD* pdwAttributes);
NORB_API int NorbSetFileAttributes(HANDLE hFile, DWORD dwAttributes);
NORB_API int NorbGetFileTime(HANDLE hFile, FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite,
                             LONG* pbCancel);

// A listing of an open folder: the entries matching the pattern ("*" all), each exactly
// once, never "." or "..". 0 while an entry was put into *pEntry; the end of the listing is
// 18 (ERROR_NO_MORE_FILES, also for an empty folder), any other non-zero answer an error.
// The page size and sort mode serve NAS trees.
NORB_API int NorbFindFirstFile(HANDLE hFolder, DWORD dwInfoFlags, LPCWSTR lpPattern, int32_t nPageSize,
                               int32_t nSortMode, LONG* pbCancel, NorbFileInfo* pEntry);
NORB_API int NorbFindNextFile(HANDLE hFolder, DWORD dwInfoFlags, int32_t nPageSize, int32_t nSortMode,
                              LONG* pbCancel, NorbFileInfo* pEntry);
NORB_API int NorbFindClose(HANDLE hFolder);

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
// The engine's own log ("TelvaDllLog.log" in the program's data folder)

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
