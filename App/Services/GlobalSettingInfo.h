// The user-visible preferences the controller keeps (a current copy and a defaults copy),
// the proxy it derives from them for every connection and the relay library, the program-
// wide tuning values of the registry root, and one entry of the recently changed files the
// tray pop-up shows.
#pragma once

#include "CString.h"
#include "WinTypes.h"

// Proxy modes.
#define TELVA_PROXY_NONE 0
#define TELVA_PROXY_AUTOMATIC 1
#define TELVA_PROXY_MANUAL 2

#define TELVA_DEFAULT_PROXY_PORT 8080
#define TELVA_DEFAULT_FREE_UP_MODE 4 // by free disk space
#define TELVA_DEFAULT_DISK_RESERVED 5

struct GlobalSettingInfo {
    int bEnableCameraImport = 0;
    int bEnableDebugLog = 0;
    int bLaunchAtStartup = 0; // stored inverted as "NotLaunchAtStartup"
    int bEnableNotification = 0;
    int bCheckForUpdate = 0;
    int nLanSyncConnectionID = -1; // the one connection in LAN peer sync; -1 none
    CString strDefaultFolder;
    int nFirstPage = 0;
    int nSkyrelType = 0;
    int nProxyMode = TELVA_PROXY_NONE;
    int nRegion = 0; // 1 or 2; 0 until the user chose one
    CString strProxyServer;
    int nProxyPort = 0;
    int bProxyAuth = 0;
    CString strProxyUserName;
    CString strProxyPassword;
    CString strAutoProxyServer;
    int nAutoProxyPort = 0;
    int bAutoProxyAuth = 0;
    CString strAutoProxyUserName;
    CString strAutoProxyPassword;
    int bEnableFreeUpSpace = 0;
    FILETIME ftLastFreeUpSpaceTime{};
    FILETIME ftEnableFreeUpSpaceTime{};
    int nFreeUpSpaceMode = TELVA_DEFAULT_FREE_UP_MODE; // 1 daily, 2 weekly, 3 monthly, 4 by disk space
    int nDiskReservedPercentage = TELVA_DEFAULT_DISK_RESERVED; // 5 to 30
    LONGLONG llFreeUpSize = 0;
    int bDuringFreeUpSpace = 0;

    // Everything 0 or empty, except the LAN-sync connection, the free-up schedule and the
    // reserved percentage.
    void Reset() { *this = GlobalSettingInfo(); }
    // Reset, then what a new installation starts with.
    void SetDefaults() {
        Reset();
        bEnableCameraImport = 1;
        bLaunchAtStartup = 1;
        bEnableNotification = 1;
        bCheckForUpdate = 1;
        nProxyPort = TELVA_DEFAULT_PROXY_PORT;
        nAutoProxyPort = TELVA_DEFAULT_PROXY_PORT;
    }
};

// The proxy in force, from the mode's own set of fields; strAddress is "host:port", or
// empty when there is no usable proxy.
struct TelvaActiveProxy {
    int nMode = TELVA_PROXY_NONE;
    CString strHost;
    int nPort = 0;
    int bAuth = 0;
    CString strUserName;
    CString strPassword;
    CString strAddress;
};

// The program-wide values of the registry root, with what an absent or refused value gives.
struct TelvaGlobalValues {
    DWORD dwPasswordlessAuthType = 0; // sign-in methods used last: 4, 16, 32 or 128; 0 none
    DWORD dw2SVAuthType = 0;
    DWORD dwUseDestCache = 1;
    DWORD dwShowMaximum = 0;
    DWORD dwUpdateOverlayIcon = 1;
    DWORD dwNotShowQuickStart = 1;
    DWORD dwMultiPartUploadFileNum = 20;
    DWORD dwMultiPartDownloadFileNum = 20;
    DWORD dwMultiPartDeleteFileNum = 20;
    LONGLONG llMultiPartFileSize = 10485760;
    DWORD dwForceSkyrel = 0;
    DWORD dwPeriodRefreshCacheHourTime = 168;
    DWORD dwPeriodCheckRecycleBinHourTime = 24;
    DWORD dwScanningThreadNum = 2;
    DWORD dwDownloadingFolderThreadNum = 2;
    DWORD dwUploadingThreadNum = 2;
    DWORD dwDownloadingThreadNum = 2;
    DWORD dwTotalTransferThreadNum = 4; // uploads plus downloads
    DWORD dwMaxDiffLogNum = 2000;
    DWORD dwNotShowSmartWarningMsg = 0;
    DWORD dwSmartWarningConfirm = 0;
    DWORD dwMinResumeSupportSize = 10;
    DWORD dwTelvaResumeEnable = 1;
    DWORD dwDisableDeltaSync = 0;
    DWORD dwPingTime = 0; // only a stored value changes it
    DWORD dwShowAskMeConflictPolicy = 0;
    RECT rcRestore{}; // the restore rectangle of a maximised main window
    BOOL bHasRestoreRect = FALSE;
};

// One recently changed file: its folder pair, when it changed (UTC) and its path.
struct PathEventRecord {
    UINT32 unSessionID = 0;
    FILETIME ftTime{};
    CString strPath;
};
