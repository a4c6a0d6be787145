// The factory's maker of the NAS connection. It stands alone so that programs which link
// a scripted maker in its place (the frame's tests) do not pull in the connection.
#include "OstraTransports.h"
#include "WebManConnection.h"

#include <new>

CVConnection* VNewWebManConnection(LPCWSTR lpComputerName, LPCWSTR lpUserUID, LPCWSTR lpClientId,
                                   LPCWSTR lpUID, LPCWSTR lpSUID, LPCWSTR lpCUID, LPCWSTR lpUserCUID,
                                   int nDeviceType, LPCWSTR lpUtilityVersion, LPCWSTR lpClientVersion,
                                   LPCWSTR lpUserAgent, int nProxyMode, LPCWSTR lpProxyServer,
                                   LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword, LPCWSTR lpForwardedFor,
                                   BOOL bRegion, OstraLoginNotifyProc lpLoginNotify,
                                   LPVOID lpLoginNotifyData) {
    return new (std::nothrow) CVWebManConnection(
        lpComputerName, lpUserUID, lpClientId, lpUID, lpSUID, lpCUID, lpUserCUID, nDeviceType,
        lpUtilityVersion, lpClientVersion, lpUserAgent, nProxyMode, lpProxyServer, lpProxyUser,
        lpProxyPassword, lpForwardedFor, bRegion, lpLoginNotify, lpLoginNotifyData);
}
