// The connection factory, and the exports that close, validate and reopen a connection.
#include "Ostra.h"
#include "OstraLog.h"
#include "OstraTransports.h"
#include "VWin32Connection.h"

#include <memory>
#include <new>

namespace {

// The record lives on the heap: it holds two long path texts.
std::unique_ptr<OstraConnectionInformation> ClearedInformation() {
    return std::unique_ptr<OstraConnectionInformation>(new (std::nothrow) OstraConnectionInformation());
}

} // namespace

OSTRA_API int
OstraOpenConnection(int nType, DWORD dwFlags, LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword,
                    int nProxyMode, LPCWSTR lpProxyServer, LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword,
                    LPCWSTR lpComputerName, LPCWSTR lpUserUID, LPCWSTR lpClientId, int nDeviceType,
                    int nOption, LPCWSTR lpUID, LPCWSTR lpSUID, LPCWSTR lpCUID, LPCWSTR lpUserCUID,
                    int* pNasMatch, LONG* pbCancel, LPCWSTR lpUtilityVersion, LPCWSTR lpClientVersion,
                    LPCWSTR lpUserAgent, LPCWSTR lpForwardedFor, LPCWSTR lpSessionId, LPCWSTR lpSlaveId,
                    DWORD* pTimeoutMs, BOOL bRegion, OstraTwoStepInfo* pTwoStep, BOOL bWaitWhileBusy,
                    OstraLoginNotifyProc lpLoginNotify, LPVOID lpLoginNotifyData, CVConnection** ppConnection,
                    OstraProxyInfo* pProxyInfo, OstraNASAddressInfo* pAddressInfo) {
    // Bit 0x1: the root is a special-folder number, not a text.
    if (!(dwFlags & 0x1) && (!lpUrl || !lpUrl[0]))
        return ERROR_INVALID_PARAMETER;
    if (!ppConnection || *ppConnection)
        return ERROR_INVALID_PARAMETER;

    CVConnection* connection = nullptr;
    switch (nType) {
    case OSTRA_CONNECTION_LOCAL:
        connection = new (std::nothrow) CVWin32Connection;
        break;
    case OSTRA_CONNECTION_WEBDAV:
        connection = (dwFlags & 0x18) ? VNewWinHttpConnection(lpProxyServer, lpProxyUser, lpProxyPassword)
                                      : VNewWinHttpConnection();
        break;
    case OSTRA_CONNECTION_FTP:
        connection = VNewWinInetConnection();
        break;
    case OSTRA_CONNECTION_NAS:
        connection = VNewWebManConnection(
            lpComputerName, lpUserUID, lpClientId, lpUID, lpSUID, lpCUID, lpUserCUID, nDeviceType,
            lpUtilityVersion, lpClientVersion, lpUserAgent, nProxyMode, lpProxyServer, lpProxyUser,
            lpProxyPassword, lpForwardedFor, bRegion, lpLoginNotify, lpLoginNotifyData);
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (!connection)
        return ERROR_NOT_ENOUGH_MEMORY;

    int retry = 0;
    int code =
        connection->Open(lpUrl, lpUserName, lpPassword, nOption, dwFlags, lpSessionId, lpSlaveId, pNasMatch,
                         pbCancel, pTimeoutMs, pAddressInfo, &retry, pTwoStep, bWaitWhileBusy);
    if (retry) {
        // The connection asks to start its login over once.
        connection->Close(0);
        retry = 0;
        code =
            connection->Open(lpUrl, lpUserName, lpPassword, nOption, dwFlags, lpSessionId, lpSlaveId,
                             pNasMatch, pbCancel, pTimeoutMs, pAddressInfo, &retry, pTwoStep, bWaitWhileBusy);
    }
    if (code == 0) {
        *ppConnection = connection;
        return 0;
    }
    if (code == OSTRA_ERROR_PROXY_AUTH_REQ && pProxyInfo)
        connection->GetProxyInfo(pProxyInfo);
    delete connection;
    return code;
}

OSTRA_API int OstraOpenConnection2(int nType, LPCWSTR lpUrl, LPCWSTR lpFilePath, DWORD dwFileTimeLow,
                                   DWORD dwFileTimeHigh, DWORD dwFileSizeLow, DWORD dwFileSizeHigh,
                                   LPCWSTR lpText1, LPCWSTR lpLocalUserUID, LPCWSTR lpPeerUserUID,
                                   LPCWSTR lpNASUserUID, LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCWSTR lpText7,
                                   LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits, int nTag,
                                   LONG* pbCancel, LPCWSTR lpText8, LPCWSTR lpText9, LPCWSTR lpText10,
                                   DWORD* pTimeoutMs, CVConnection** ppConnection) {
    if (!ppConnection || *ppConnection || nType != OSTRA_CONNECTION_LANPEER)
        return ERROR_INVALID_PARAMETER;
    CVConnection* connection =
        VNewWebSocketConnection(lpText1, lpLocalUserUID, lpPeerUserUID, lpNASUserUID, lpNASUID, lpNASCUID,
                                lpText7, lpText8, lpText9, lpText10, nTag);
    if (!connection)
        return ERROR_NOT_ENOUGH_MEMORY;
    const FILETIME fileTime = {dwFileTimeLow, dwFileTimeHigh};
    const LONGLONG fileSize =
        static_cast<LONGLONG>((static_cast<ULONGLONG>(dwFileSizeHigh) << 32) | dwFileSizeLow);
    const int code = connection->Open2(lpUrl, lpShareFolderUID, lpShareFolderKey, nKeyBits, lpFilePath,
                                       fileTime, fileSize, pbCancel, pTimeoutMs);
    if (code != 0) {
        delete connection;
        return code;
    }
    *ppConnection = connection;
    return 0;
}

OSTRA_API int OstraCloseConnection(CVConnection* pConnection, int nWord) {
    if (!pConnection)
        return ERROR_INVALID_PARAMETER;
    const int code = pConnection->Close(nWord);
    // A failed close keeps the object valid: the caller may close it again.
    if (code == 0)
        delete pConnection;
    return code;
}

OSTRA_API int OstraValidateConnection(CVConnection* pConnection, BOOL bRefresh, BOOL bReconnect,
                                      LPCWSTR lpSessionId, LONG* pbCancel, int* pCode, int* pReconnected) {
    auto info = ClearedInformation();
    if (pReconnected)
        *pReconnected = 0;
    int code = -1;
    int result = 0;
    bool settled = false;
    if (!info)
        code = ERROR_NOT_ENOUGH_MEMORY;
    if (!pConnection || !info)
        settled = true;

    if (!settled && !bReconnect) {
        int activated = 0;
        if (lpSessionId && lpSessionId[0]) {
            activated = pConnection->Activate(lpSessionId);
            if (activated != 0) {
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"OstraValidateConnection Activate failed(%d)", activated);
                code = activated;
            }
        }
        if (activated == 0) {
            code =
                pConnection->GetInformation(bRefresh ? 0x40000002 : 0xA, lpSessionId, pbCancel, info.get());
            if (code == 0) {
                settled = true;
                if (info->nAccessRight == 2) {
                    if (bRefresh)
                        pConnection->RefreshConnectionPath();
                    result = 1;
                } else {
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"OstraValidateConnection GetInformation success but access right(%d) != R/W",
                              info->nAccessRight);
                    code = bRefresh ? OSTRA_ERROR_NOT_READ_WRITE : 0;
                }
            }
        }
    }

    if (!settled && (bRefresh || bReconnect)) {
        if (pReconnected)
            *pReconnected = 1;
        const int reconnected = pConnection->Reconnect(pbCancel);
        if (pbCancel && __atomic_load_n(pbCancel, __ATOMIC_RELAXED))
            return ERROR_REQUEST_ABORTED;
        if (reconnected != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"OstraValidateConnection NRXLogin Reconnect failed(%d)",
                      reconnected);
            code = reconnected;
        } else {
            for (int attempt = 0; attempt < 6; ++attempt) {
                OSTRA_LOG(OSTRA_LOG_DETAIL, L"OstraValidateConnection NRXLogin Reconnect success");
                code = pConnection->GetInformation(0x40000000, lpSessionId, pbCancel, info.get());
                if (code == 0) {
                    OSTRA_LOG(OSTRA_LOG_DETAIL,
                              L"OstraValidateConnection NRXLogin GetInformation success(accessRight=%d)",
                              info->nAccessRight);
                    if (info->nAccessRight == 2) {
                        result = 1;
                    } else {
                        OSTRA_LOG(
                            OSTRA_LOG_FAILURE,
                            L"OstraValidateConnection GetInformation success but access right(%d) != R/W",
                            info->nAccessRight);
                        code = OSTRA_ERROR_NOT_READ_WRITE;
                    }
                    break;
                }
                // The NAS may still be bringing the share up after the new login.
                if (code != ERROR_PATH_NOT_FOUND || (pbCancel && __atomic_load_n(pbCancel, __ATOMIC_RELAXED)))
                    break;
                Sleep(500);
            }
        }
    }
    if (pCode)
        *pCode = code;
    return result;
}

OSTRA_API int OstraReopenConnection(CVConnection* pConnection, LPCWSTR lpForwardedFor, LPCWSTR lpSessionId,
                                    LPCWSTR lpHost, DWORD* pTimeoutMs, LONG* pbCancel, int nUserValue1,
                                    int nUserValue2, int* pNotMatched, int* pCode, OstraTunnelProc lpTunnel) {
    if (!pConnection) {
        if (pCode)
            *pCode = -1;
        return 0;
    }
    auto info = ClearedInformation();
    const int code = pConnection->ReopenConnection(lpForwardedFor, lpHost, pTimeoutMs, pbCancel, pNotMatched,
                                                   nUserValue1, nUserValue2, lpTunnel);
    int result = 0;
    if (code == 0 && info) {
        const int got = pConnection->GetInformation(0x40000000, lpSessionId, pbCancel, info.get());
        if (got == 0)
            result = info->nAccessRight == 2 ? 1 : 0;
        else
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"OstraReopenConnection ReopenConnection failed(%d)", got);
    }
    if (pCode)
        *pCode = code;
    return result;
}
