// The local disk and UNC connection (type 0). The process-wide default connection is one
// of these, never opened: it takes the paths it is given as absolute local paths.
#pragma once

#include "VConnectionBase.h"

class CVWin32Connection : public CVConnectionBase {
public:
    CVWin32Connection();

    // Opening a root is not available in this build: 50.
    int Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags,
             LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch, LONG* pbCancel, DWORD* pTimeoutMs,
             OstraNASAddressInfo* pAddressInfo, int* pRetry, OstraTwoStepInfo* pTwoStep,
             BOOL bWaitWhileBusy) override;
    // Nothing is held: 0.
    int Close(int nWord) override;
};
