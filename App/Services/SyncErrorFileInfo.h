// The entries of the sync-error centre, as each pair's session gives them for the items
// its view tree records as failed and set aside.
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
