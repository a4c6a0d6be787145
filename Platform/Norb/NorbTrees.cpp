// Trees: opening, validating and closing the file-access library's connections behind
// the engine's tree handles.
#include "NorbEngine.h"
#include "NorbNas.h"
#include "NorbPathText.h"

#include "Ostra.h"

namespace norb {

std::shared_ptr<Tree> LocalTree() {
    static const std::shared_ptr<Tree> local = std::make_shared<Tree>();
    return local;
}

std::shared_ptr<Tree> TreeOf(HANDLE connection) {
    return connection ? Trees().Find(connection) : LocalTree();
}

HandleTable<Tree>& Trees() {
    static auto* trees = new HandleTable<Tree>;
    return *trees;
}

HandleTable<File>& Files() {
    static auto* files = new HandleTable<File>;
    return *files;
}

} // namespace norb

using namespace norb;

NORB_API int NorbOpenConnection(int32_t nType, int32_t nKind, LPCWSTR lpRoot, LPCWSTR lpUserName,
                                LPCWSTR lpPassword, int32_t nProxyMode, LPCWSTR lpProxyServer,
                                LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword, LPCWSTR lpComputerName,
                                LPCWSTR lpUserUID, LPCWSTR lpLoginUID, int32_t nDeviceType, int32_t nOption,
                                LPCWSTR lpNasUserUID, LPCWSTR lpNasUID, LPCWSTR lpNasCUID,
                                LPCWSTR lpNasUserCUID, int32_t* pReached, LONG* pbCancel, LPCWSTR lpVersion,
                                LPCWSTR lpClientVersion, LPCWSTR lpUserAgent, LPCWSTR lpForwardedFor,
                                LPCWSTR lpToken, LPCWSTR lpSlaveId, DWORD* pTimeoutMs, BOOL bRegion,
                                NorbLoginState* pLoginState, BOOL bWaitWhileBusy, NorbStatusProc lpStatus,
                                UINT nStatusContext, HANDLE* phConnection, NorbProxyInfo* pProxyInfo,
                                NorbAddressInfo* pAddressInfo) {
    if (!phConnection || *phConnection || !lpRoot || !lpRoot[0])
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    if (nType == OSTRA_CONNECTION_NAS) {
        NasOpen o;
        o.url = lpRoot;
        o.user = lpUserName;
        o.password = lpPassword;
        o.proxyMode = nProxyMode;
        o.proxyServer = lpProxyServer;
        o.proxyUser = lpProxyUser;
        o.proxyPassword = lpProxyPassword;
        o.computerName = lpComputerName;
        o.userUID = lpUserUID;
        o.loginUID = lpLoginUID;
        o.deviceType = nDeviceType;
        o.option = nOption;
        o.nasUserUID = lpNasUserUID;
        o.nasUID = lpNasUID;
        o.nasCUID = lpNasCUID;
        o.nasUserCUID = lpNasUserCUID;
        o.reached = pReached;
        o.cancel = pbCancel;
        o.version = lpVersion;
        o.clientVersion = lpClientVersion;
        o.userAgent = lpUserAgent;
        o.forwardedFor = lpForwardedFor;
        o.token = lpToken;
        o.slave = lpSlaveId;
        o.timeoutMs = pTimeoutMs;
        o.region = bRegion;
        o.loginState = pLoginState;
        o.waitWhileBusy = bWaitWhileBusy;
        o.status = lpStatus;
        o.statusContext = nStatusContext;
        o.proxyInfo = pProxyInfo;
        o.addressInfo = pAddressInfo;
        o.out = phConnection;
        return OpenNasTree(o);
    }
    // Local trees and NAS trees are served; other kinds are refused rather than half opened.
    if (nType != OSTRA_CONNECTION_LOCAL)
        return ERROR_NOT_SUPPORTED;
    const std::wstring normalRoot = NormalPath(lpRoot);
    if (normalRoot.empty())
        return ERROR_PATH_NOT_FOUND;

    CVConnection* connection = nullptr;
    const int code = OstraOpenConnection(
        nType, 0, lpRoot, lpUserName, lpPassword, nProxyMode, lpProxyServer, lpProxyUser, lpProxyPassword,
        lpComputerName, lpUserUID, lpLoginUID, nDeviceType, nOption, lpNasUserUID, lpNasUID, lpNasCUID,
        lpNasUserCUID, pReached, pbCancel, lpVersion, lpClientVersion, lpUserAgent, lpForwardedFor, lpToken,
        nullptr, pTimeoutMs, bRegion, nullptr, bWaitWhileBusy, nullptr, nullptr, &connection, nullptr,
        nullptr);
    if (code != 0 || !connection) {
        Log(1, L"NorbOpenConnection(%s) failed(%d)", lpRoot, code);
        return code != 0 ? code : ERROR_PATH_NOT_FOUND;
    }
    auto tree = std::make_shared<Tree>();
    tree->connection = connection;
    tree->type = nType;
    tree->root = lpRoot;
    tree->normalRoot = normalRoot;
    const LPCWSTR symbol = OstraGetConnectionPathSymbol(connection);
    tree->symbol = symbol && symbol[0] ? symbol[0] : L'\\';
    AddOpenTree(normalRoot);
    *phConnection = Trees().Add(std::move(tree));
    return 0;
}

NORB_API BOOL NorbValidateConnection(HANDLE hConnection, BOOL bRefresh, BOOL bReconnect, LPCWSTR lpSlaveId,
                                     LONG* pbCancel, int32_t* pStatus, int32_t* pChanged) {
    if (pChanged)
        *pChanged = 0;
    const std::shared_ptr<Tree> tree = hConnection ? Trees().Find(hConnection) : nullptr;
    if (!tree)
        return ValidationAnswer(ERROR_INVALID_HANDLE, pStatus);
    if (DWORD e = Cancelled(pbCancel))
        return ValidationAnswer(static_cast<int32_t>(e), pStatus);
    int code = 0;
    int reconnected = 0;
    // Without its sign-in the tree's requests are refused: its check signs it in again, and
    // it stays without one (and unusable) while that fails.
    const bool signIn = tree->nas && tree->signInDropped.load();
    // A local tree has no session to activate: the text would be taken for one.
    const int valid = OstraValidateConnection(tree->connection, bRefresh, bReconnect || signIn, nullptr,
                                              pbCancel, &code, &reconnected);
    if (Cancelled(pbCancel))
        return ValidationAnswer(ERROR_REQUEST_ABORTED, pStatus);
    // The library answers 1 for a usable connection; anything else (also its cancel
    // code) is not.
    if (valid != 1)
        return ValidationAnswer(code != 0 ? code : ERROR_ACCESS_DENIED, pStatus);
    if (signIn)
        tree->signInDropped = false;
    return ValidationAnswer(0, pStatus);
}

NORB_API int NorbCloseConnection(HANDLE* phConnection, int32_t nMode) {
    if (!phConnection)
        return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<Tree> tree = *phConnection ? Trees().Find(*phConnection) : nullptr;
    if (!tree)
        return ERROR_INVALID_HANDLE;
    // The connection takes its open file objects with it; their handles go first.
    Files().RemoveIf([&](const File& file) { return file.tree == tree; });
    const int code = OstraCloseConnection(tree->connection, nMode);
    if (code != 0) {
        Log(1, L"NorbCloseConnection(%s) failed(%d)", tree->root, code);
        return code;
    }
    Trees().Remove(*phConnection);
    if (!tree->nas && !tree->peer)
        RemoveOpenTree(tree->normalRoot);
    *phConnection = nullptr;
    return 0;
}

NORB_API LPCWSTR NorbGetConnectionPathSymbol(HANDLE hConnection, int32_t nPathType, LPWSTR lpSymbol) {
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    return PathSymbolAnswer(tree != nullptr, tree ? tree->symbol : L'\\', lpSymbol);
}

NORB_API void NorbSetRegion(HANDLE hConnection, int32_t nRegion) {
    if (!hConnection)
        return;
    if (std::shared_ptr<Tree> tree = TreeOf(hConnection))
        tree->region.store(nRegion);
}
