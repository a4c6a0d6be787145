// Trees on other clients' LAN servers and the LAN-peer authorisations of a tree, as the
// file-access library's LAN-peer connection keeps them (only such a tree holds any).
#include "NorbEngine.h"

#include "Ostra.h"
#include "OstraApi.h"
#include "WinError.h"

#include <new>

using namespace norb;

namespace {

CVConnection* ConnectionOf(HANDLE hConnection) {
    const std::shared_ptr<Tree> tree = hConnection ? TreeOf(hConnection) : nullptr;
    return tree ? tree->connection : nullptr;
}

// The tree of a handle when it is a peer tree, else null.
std::shared_ptr<Tree> PeerTreeOf(HANDLE hConnection) {
    std::shared_ptr<Tree> tree = hConnection ? Trees().Find(hConnection) : nullptr;
    return tree && tree->peer && tree->connection ? tree : nullptr;
}

FILETIME FileTimeOf(LONGLONG ticks) {
    const auto bits = static_cast<ULONGLONG>(ticks);
    return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFF), static_cast<DWORD>(bits >> 32)};
}

bool Given(LPCSTR text) {
    return text && text[0];
}

// The library answers a refused session or folder id as an aborted request and forgets the
// authorisation; the program knows that as a lost authentication, which it can repair.
int PeerAnswer(int code, LONG* cancel) {
    if (code == ERROR_REQUEST_ABORTED && !Cancelled(cancel))
        return ERROR_MUTUAL_AUTH_FAILED;
    return code;
}

} // namespace

NORB_API int NorbOpenConnection2(int32_t nType, LPCWSTR lpUrl, LPCWSTR lpFilePath, LONGLONG llFileTime,
                                 LONGLONG llFileSize, LPCWSTR lpComputerName, LPCWSTR lpLocalUserUID,
                                 LPCWSTR lpPeerUserUID, LPCWSTR lpNasUserUID, LPCWSTR lpNasUID,
                                 LPCWSTR lpNasCUID, LPCWSTR lpNasUserCUID, LPCSTR lpShareFolderUID,
                                 LPCSTR lpShareFolderKey, int32_t nKeyBits, int32_t nNode, LONG* pbCancel,
                                 LPCWSTR lpVersion, LPCWSTR lpClientVersion, LPCWSTR lpUserAgent,
                                 DWORD* pTimeoutMs, HANDLE* phConnection) {
    if (!phConnection || *phConnection || nType != OSTRA_CONNECTION_LANPEER || !lpUrl || !lpUrl[0] ||
        !lpPeerUserUID || !lpPeerUserUID[0] || !Given(lpShareFolderUID) || !Given(lpShareFolderKey) ||
        nKeyBits <= 0)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const auto time = static_cast<ULONGLONG>(llFileTime);
    const auto size = static_cast<ULONGLONG>(llFileSize);
    CVConnection* connection = nullptr;
    const int code = OstraOpenConnection2(
        nType, lpUrl, lpFilePath ? lpFilePath : L"", static_cast<DWORD>(time & 0xFFFFFFFF),
        static_cast<DWORD>(time >> 32), static_cast<DWORD>(size & 0xFFFFFFFF), static_cast<DWORD>(size >> 32),
        lpComputerName, lpLocalUserUID, lpPeerUserUID, lpNasUserUID, lpNasUID, lpNasCUID, lpNasUserCUID,
        lpShareFolderUID, lpShareFolderKey, nKeyBits, nNode, pbCancel, lpVersion, lpClientVersion,
        lpUserAgent, pTimeoutMs, &connection);
    if (code != 0 || !connection) {
        Log(1, L"NorbOpenConnection2(%s) failed(%d)", lpUrl, code);
        return code != 0 ? PeerAnswer(code, pbCancel) : ERROR_CONNECTION_UNAVAIL;
    }
    auto tree = std::shared_ptr<Tree>(new (std::nothrow) Tree());
    if (!tree) {
        OstraCloseConnection(connection, 0);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    tree->connection = connection;
    tree->type = nType;
    tree->peer = true;
    tree->root = lpUrl;
    tree->symbol = L'/';
    *phConnection = Trees().Add(std::move(tree));
    return 0;
}

NORB_API int NorbGetAuthentication(HANDLE hConnection, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey,
                                   int32_t nKeyBits, LPCWSTR lpFilePath, LONGLONG llFileTime,
                                   LONGLONG llFileSize, LONG* pbCancel) {
    if (!Given(lpShareFolderUID) || !Given(lpShareFolderKey) || nKeyBits <= 0)
        return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<Tree> tree = PeerTreeOf(hConnection);
    if (!tree)
        return ERROR_INVALID_HANDLE;
    const int code =
        OstraGetAuthentication(tree->connection, lpShareFolderUID, lpShareFolderKey, nKeyBits,
                               lpFilePath ? lpFilePath : L"", FileTimeOf(llFileTime), llFileSize, pbCancel);
    return PeerAnswer(code, pbCancel);
}

NORB_API int NorbLANSyncIsPathPresent(HANDLE hConnection, DWORD dwFlags, LPCSTR lpShareFolderUID,
                                      LPCSTR lpShareFolderKey, int32_t nKeyLength, LPCWSTR lpFilePath,
                                      LONGLONG llFileTime, LONGLONG llFileSize, LONG* pbCancel,
                                      int32_t* pBusy, int32_t* pPresent) {
    if (pBusy)
        *pBusy = 0;
    if (pPresent)
        *pPresent = 0;
    if (!Given(lpShareFolderUID) || !Given(lpShareFolderKey) || nKeyLength <= 0 || !lpFilePath || !pPresent)
        return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<Tree> tree = PeerTreeOf(hConnection);
    if (!tree)
        return ERROR_INVALID_HANDLE;
    int busy = 0, status = 0;
    const int code = OstraIsLANSyncPathPresent(tree->connection, dwFlags, lpShareFolderUID, lpShareFolderKey,
                                               nKeyLength * 8, lpFilePath, FileTimeOf(llFileTime), llFileSize,
                                               pbCancel, &busy, &status);
    if (pBusy)
        *pBusy = busy != 0 ? 1 : 0;
    if (code == 0) {
        *pPresent = status == 1 ? 1 : 0;
        return 0;
    }
    // The peer answered that it holds no such file: a question that ran.
    if (code == ERROR_FILE_NOT_FOUND)
        return 0;
    return PeerAnswer(code, pbCancel);
}

NORB_API int NorbUpdateInUse(HANDLE hConnection, BOOL bInUse) {
    const std::shared_ptr<Tree> tree = PeerTreeOf(hConnection);
    return tree && OstraUpdateInUse(tree->connection, bInUse) != 0 ? 1 : 0;
}

NORB_API int NorbConnectionInUse(HANDLE hConnection) {
    const std::shared_ptr<Tree> tree = PeerTreeOf(hConnection);
    int inUse = 0;
    return tree && OstraGetInUse(tree->connection, &inUse) == 0 && inUse != 0 ? 1 : 0;
}

NORB_API int NorbGetServerBusyCount(HANDLE hConnection, DWORD* pCount) {
    if (!pCount)
        return ERROR_INVALID_PARAMETER;
    if (!hConnection || !TreeOf(hConnection))
        return ERROR_INVALID_HANDLE;
    const std::shared_ptr<Tree> tree = PeerTreeOf(hConnection);
    if (!tree)
        return ERROR_NOT_SUPPORTED;
    int count = 0;
    const int code = OstraGetServerBusyCount(tree->connection, &count);
    if (code == 0)
        *pCount = static_cast<DWORD>(count);
    return code;
}

NORB_API int NorbGetShareFolderAuthNum(HANDLE hConnection, int32_t* pCount) {
    if (!pCount)
        return ERROR_INVALID_PARAMETER;
    if (!hConnection || !TreeOf(hConnection))
        return ERROR_INVALID_HANDLE;
    const std::shared_ptr<Tree> tree = PeerTreeOf(hConnection);
    if (!tree)
        return ERROR_NOT_SUPPORTED;
    int count = 0;
    const int code = OstraGetShareFolderAuthNum(tree->connection, &count);
    if (code == 0)
        *pCount = count;
    return code;
}

NORB_API int NorbGetServerUserUID(HANDLE hConnection, LPWSTR lpBuffer, DWORD nChars) {
    if (!lpBuffer || nChars == 0)
        return ERROR_INVALID_PARAMETER;
    lpBuffer[0] = 0;
    const std::shared_ptr<Tree> tree = PeerTreeOf(hConnection);
    if (!tree)
        return ERROR_INVALID_HANDLE;
    const LPCWSTR uid = OstraGetServerUserUID(tree->connection);
    DWORD i = 0;
    for (; uid && uid[i] && i + 1 < nChars; ++i)
        lpBuffer[i] = uid[i];
    lpBuffer[i] = 0;
    return 0;
}

NORB_API int NorbCheckAuth(HANDLE hConnection) {
    CVConnection* connection = ConnectionOf(hConnection);
    return connection && OstraCheckAuth(connection) > 0 ? 1 : 0;
}

NORB_API int NorbGetServerLastAccessTime(HANDLE hConnection, FILETIME* pTime) {
    if (!pTime)
        return ERROR_INVALID_PARAMETER;
    if (!hConnection || !TreeOf(hConnection))
        return ERROR_INVALID_HANDLE;
    CVConnection* connection = ConnectionOf(hConnection);
    return connection ? OstraGetServerLastAccessTime(connection, pTime) : ERROR_NOT_SUPPORTED;
}

NORB_API int NorbRemoveShareFolderAuth(HANDLE hConnection, LPCWSTR lpNasUID, LPCWSTR lpNasCUID,
                                       LPCSTR lpShareFolderUID) {
    CVConnection* connection = ConnectionOf(hConnection);
    if (!connection || !lpShareFolderUID || !lpShareFolderUID[0])
        return 0;
    return OstraRemoveShareFolderAuth(connection, lpNasUID, lpNasCUID, lpShareFolderUID) > 0 ? 1 : 0;
}
