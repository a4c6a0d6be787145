// One folder pair as the configuration store keeps it under "FolderPairInfo\<m>": loaded
// from and saved to the pair's registry key, handed to a connection to create the pair's
// session. Records are copied by value.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <vector>

// Set in nFlags when the key held no "UseSpaceSaving": the session writes both
// space-saving values back when it opens.
#define FOLDER_PAIR_FLAG_SPACE_SAVING_UNSET 0x20

struct FolderPairInfo {
    UINT32 unConnectionID = 0; // the connection the pair belongs to; 0 for none
    UINT32 unSessionID = 0;    // the pair's number, which its session uses as its id
    int nEnable = 0;
    int nSyncStatus = 1; // 1 running, 0 paused
    int nUseSpaceSaving = 0;
    int nNewlyAdded = 0; // added together with its connection; never stored
    int nFlags = 0;
    int nSpaceSavingSetting = 1;
    LONGLONG llProcessedMaxLogIdx = -1;
    UINT32 unMaxFileListCount = 0;
    int nPrivilege = 0; // 1 or 2; 0 for anything else
    CString strRegPath; // the full registry path of the pair's key
    CString strSyncInfoPath;
    CString strMonitoredPath;   // the local folder
    CString strShareFolderPath; // the NAS folder
    CString strShareSubFolderPath;
    CString strShareFolderFullPath;
    CString strShareFolderAlias;
    CString strSlaveID;
    CString strQuickAccessName;
    std::vector<CString> NotSyncFolders; // selective sync: the folders left out
    FILETIME ftLastRefreshCacheTime{};
    CString strVolumePath;

    void Reset() { *this = FolderPairInfo(); }
};
