// What the main page shows of one connection: a copy taken under the connection mutex,
// since the connection's own threads rewrite these fields while the page reads them.
#pragma once

#include "CString.h"
#include "WinTypes.h"

struct ConnectionPageFacts {
    BOOL bEnabled = FALSE;
    BOOL bConnected = FALSE; // an engine connection is open
    // The tray state the connection keeps: 0 disconnected, 1 busy, 2 error, 3 idle,
    // 4 stopped, 5 sync paused, 6 migrating its database, 7 recovering it, 8 paused while a
    // backup runs.
    int nStatusKind = 0;
    CString strStatusText;   // the line under the link picture
    CString strStatusDetail; // the detail text the details balloon shows
    BOOL bConnecting = FALSE;
    int nLastLoginError = 0; // negative library code, 0 for none
    int nLoginErrorKind = 0; // its detail kind
    BOOL bFirstConnectDone = FALSE;
    BOOL bSSL = FALSE;
    BOOL bAutoConnect = FALSE; // "Automatically select the best connection method"
    CString strCurrentAddress;
    CString strConfiguredAddress;
    int nConfiguredAddressType = 0; // as the connection's address types count
    CString strTunnelAddress;       // the address a tunnel being opened tries
    CString strDisplayAddress;      // the address the connection shows for itself
    CString strAddressTypeName;     // the name of the current address's type, or empty
    CString strServerName;
    CString strNASVersion; // the NAS's version text, empty before the first sign-in
    CString strCloudDeviceName;
    CString strOzidAccount; // empty unless it signs in through the account service
    BOOL bOzidExpired = FALSE;
    BOOL bOtherNASDetected = FALSE; // another NAS answers at the address
    BOOL bQuotaKnown = FALSE;
    float fQuotaPercent = 0;
    BOOL bFolderQuota = FALSE; // the quota is kept per NAS folder
    CString strQuotaFolder;    // the folder whose quota is shown
    LONGLONG llQuotaUsed = 0, llQuotaFree = 0;
    BOOL bVolumeRefreshBusy = FALSE;
    UINT unMaxFileListCount = 0; // a pair holds more files than the NAS lists
};
