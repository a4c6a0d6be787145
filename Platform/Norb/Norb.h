// The engine library's interface: the Norb* calls the main program makes, and the records
// it shares with the engine. Results follow the Win32 convention (0 success, else an
// error code) unless a call says otherwise.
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
    int32_t nReserved;
    WCHAR wPathSymbol; // the tree's separator
};

// Whether a path exists in a tree: 0 when the question could be answered, *pbPresent then
// nonzero for an existing path; else a Win32 error code (the path's state is unknown). A
// null connection asks the local file system (path type 2). bCaseCheck asks for the exact
// case of the name; a set cancel flag ends the call early.
NORB_API int NorbIsPathPresent(HANDLE hConnection, int32_t nPathType, LPCWSTR lpPath, BOOL bDirectory,
                               BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent);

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

// Opens or creates a file, or a folder with bDirectory (creating folders creates the
// missing ones above it): Windows access, share mode, disposition and flags. 0 and the
// handle in *phFile (which must be null), else an error code: 2 or 3 missing, 5 denied,
// 32 sharing violation, 183 or 80 an existing item that CREATE_NEW refuses.
NORB_API int NorbOpenFile(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                          DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                          BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, HANDLE* phFile);

// Closes an open file or folder and clears *phFile. A null pointer or a null handle is
// accepted (0); a handle that is no open file gives 6 and is cleared too.
NORB_API int NorbCloseFile(HANDLE* phFile);

// Shares the self-test log: the engine writes its own lines into the logger with this id
// as well; -1 stops that.
NORB_API void NorbSetAutoTestLog(int32_t logId);

// Makes the engine's own log file ("TelvaDllLog.log") push what it has written.
NORB_API void NorbReOpenLogFile();

// Sets the engine's coarse log level (1 errors, 2 information, 3 everything) and the
// record limit of its log (-1 unlimited).
NORB_API void NorbUpdateDebugLevel(int32_t level, int32_t maxRecords, int32_t reserved);
