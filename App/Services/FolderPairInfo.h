// The configuration store's record of one folder pair, as far as the lower subsystems read
// it. The store loads it from the pair's registry key; records are copied by value.
#pragma once

#include "CString.h"
#include "WinTypes.h"

struct FolderPairInfo {
    UINT32 unConnectionID = 0;  // the connection the pair belongs to
    UINT32 unSessionID = 0;     // the pair's number, which its session uses as its id
    CString strMonitoredPath;   // the pair's local folder
    CString strShareFolderPath; // the NAS share folder, as the history rows keep it
};
