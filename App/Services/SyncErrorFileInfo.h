// The entries of the sync-error and smart-delete centres, as each pair's session gives them
// for the items its view tree records as failed and set aside, or as archived.
#pragma once

#include "CString.h"
#include "WinTypes.h"

// One failed file or folder that the user was shown and that is now set aside.
struct SyncErrorFileInfo {
    UINT32 unConnectionID = 0;
    UINT32 unFolderPairID = 0;
    BOOL bIsFolder = FALSE;       // a folder recorded as a whole
    CString strLocalRootPath;     // the pair's local folder with its separator
    CString strLocalPath;         // the item in the local folder
    CString strFileName;          // the last component of strLocalPath
    CString strErrorDescription;  // the message of the error code
    CString strErrorOrigin;       // "NAS" or "Local"
    INT32 nReserved = 0;
};

// One archived folder, or one archived file no longer in the local folder.
struct SmartDeleteFileInfo {
    UINT32 unConnectionID = 0;
    UINT32 unFolderPairID = 0;
    BOOL bIsFolder = FALSE;
    FILETIME ftModifiedTime{};
    FILETIME ftDeletedTime{};
    CString strLocalRootPath;
    CString strLocalPath;
    CString strFileName;
    LONGLONG n64FileSize = 0; // a file's recorded size; 0 for a folder
    INT32 nReserved = 0;
};
