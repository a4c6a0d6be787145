// One entry of the smart-delete centre: an item that smart delete holds in a pair's
// archive (gone from the device, kept on the NAS).
#pragma once

#include "CString.h"
#include "Win32.h"

struct SmartDeleteFileInfo {
    UINT32 unConnectionID = 0;
    UINT32 unFolderPairID = 0;
    BOOL bIsFolder = FALSE; // an archived folder (taken as a whole) or an archived file
    FILETIME ftModifiedTime{};
    FILETIME ftDeletedTime{};
    CString strLocalRootPath; // the pair's local folder
    CString strLocalPath;     // the item's path in the local folder
    CString strFileName;      // the last component of strLocalPath
    LONGLONG n64FileSize = 0; // the recorded size of a file; 0 for a folder
    int nReserved = 0;
};
