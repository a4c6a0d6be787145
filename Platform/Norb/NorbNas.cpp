// NAS trees: the sign-in of the file-access library's NAS connection behind a tree
// handle, its reopening, its addresses, settings and team folders, the information the
// connection keeps, and the private copies of its endpoint record.
#include "NorbConnectionInfo.h"
#include "NorbEngine.h"
#include "NorbNas.h"
#include "NorbPathText.h"

#include "Nas/NRXLayer.h"
#include "Ostra.h"

#include "Files.h"
#include "Text.h"

#include <memory>
#include <new>
#include <vector>

namespace norb {

namespace {

// The library tells each address it tries to the open's status callback.
struct LoginNotice {
    NorbStatusProc proc = nullptr;
    UINT context = 0;
};

void NotifyLogin(void* data, LPCWSTR host) {
    const auto* notice = static_cast<const LoginNotice*>(data);
    if (notice && notice->proc)
        notice->proc(notice->context, host ? host : L"");
}

void CopyAddressInfo(const OstraNASAddressInfo& from, NorbAddressInfo& to) {
    to.nHttpPort = from.nHttpPort;
    to.nHttpsPort = from.nHttpsPort;
    to.nExtHttpPort = from.nExtHttpPort;
    to.nExtHttpsPort = from.nExtHttpsPort;
    CopyText(to.szLocalAddress, from.szLocalAddress);
    CopyText(to.szLocalAddressList, from.szLocalAddressList);
    CopyText(to.szExternalAddress, from.szExternalAddress);
    CopyText(to.szHostAddress, from.szHostAddress);
    CopyText(to.szCloudName, from.szDynamicHostName);
    CopyText(to.szDDNSName, from.szDDNSName);
    CopyText(to.szDDNSNameList, from.szDDNSNameList);
}

void CopyProxyInfo(const OstraProxyInfo& from, NorbProxyInfo& to) {
    to.nProxyMode = from.nProxyMode;
    to.nAccessType = from.nAccessType;
    CopyText(to.szProxyServer, from.szProxyServer);
    CopyText(to.szProxyBypass, from.szProxyBypass);
    CopyText(to.szProxyUser, from.szProxyUser);
    CopyText(to.szProxyPassword, from.szProxyPassword);
}

void CopyConnectionInformation(const OstraConnectionInformation& from, NorbConnectionInformation& to) {
    CopyText(to.szPathName, from.szPathName);
    CopyText(to.szServerName, from.szServerName);
    CopyText(to.szNASUserName, from.szNASUserName);
    CopyText(to.szUID, from.szUID);
    CopyText(to.szSUID, from.szSUID);
    CopyText(to.szCUID, from.szCUID);
    CopyText(to.szUserCUID, from.szUserCUID);
    CopyText(to.szSessionID, from.szSessionID);
    CopyText(to.szToken, from.szToken);
    CopyText(to.szHost, from.szHost);
    CopyText(to.szHomePath, from.szHomePath);
    CopyText(to.szAppVersion, from.szAppVersion);
    CopyText(to.szAppPackageVersion, from.szAppPackageVersion);
    CopyText(to.szNASVersion, from.szNASVersion);
    CopyText(to.szNASBuild, from.szNASBuild);
    CopyText(to.szMACAddress, from.szMACAddress);
    CopyText(to.szPassword, from.szPassword);
    CopyText(to.szComputerName, from.szComputerName);
    CopyText(to.szPeerComputerName, from.szPeerComputerName);
    CopyText(to.szSlaveID, from.szSlaveID);
    CopyText(to.szVetoFiles, from.szVetoFiles);
    CopyText(to.szModel, from.szModel);
    CopyText(to.szFirmwareVersion, from.szFirmwareVersion);
    to.nConnectionType = from.nConnectionType;
    to.nConnectionScheme = from.nConnectionScheme;
    to.nAccessRight = from.nAccessRight;
    to.nFileSystemFlags = from.nFileSystemFlags;
    to.nTag = from.nTag;
    to.bIsAdmin = from.bIsAdmin;
    to.bACLEnabled = from.bACLEnabled;
    to.bUseSSL = from.bUseSSL;
    to.bSyncCGI = from.bSyncCGI;
    CopyAddressInfo(from.addressInfo, to.addressInfo);
}

// The library's session record as the program's endpoint record. Both name the same
// fields; the program's record has no token or ACL flag (its requests take neither).
NRXConnectionInfo EndpointOf(const NRXAuthContext& c) {
    NRXConnectionInfo info{};
    info.bSSL = c.bSSL;
    info.bSyncCGI = c.bSyncCGI;
    info.bFastCGI = c.bFastCGI;
    info.lpSid = c.lpSid;
    CopyText(info.szSlaveID, c.szSlaveID);
    CopyText(info.szUserAgent, c.szUserAgent);
    info.bProxyFound = c.bProxyFound;
    info.dwProxyMode = c.dwProxyMode;
    info.dwProxyAccessType = c.dwProxyAccessType;
    CopyText(info.szProxyServer, c.szProxyServer);
    CopyText(info.szProxyBypass, c.szProxyBypass);
    CopyText(info.szProxyUser, c.szProxyUser);
    CopyText(info.szProxyPassword, c.szProxyPassword);
    CopyText(info.szForwardedFor, c.szForwardedFor);
    info.nTeamFolderCount = c.nTeamFolderCount;
    info.lppOriPathList = c.lppOriPathList;
    info.lppTeamFolderPathList = c.lppTeamFolderPathList;
    info.lppTeamFolderSlaveIDList = c.lppTeamFolderSlaveIDList;
    // The pins are the connection's, which the copy holds on to (NorbCloneConnectionInstance).
    info.pPinStore = nullptr;
    return info;
}

// The reopen's status callback, for the library's tunnel requests on this thread.
thread_local NorbReopenStatusProc t_reopenStatus = nullptr;

void TunnelRequest(OstraTunnelRequest* request) {
    if (!request || !t_reopenStatus)
        return;
    NorbReopenStatus status{};
    status.ullContext = (static_cast<ULONGLONG>(static_cast<uint32_t>(request->nUserValue2)) << 32) |
                        static_cast<uint32_t>(request->nUserValue1);
    t_reopenStatus(&status);
    request->nCancel = status.bCancel;
    request->nTunnelPort = status.nResult;
}

} // namespace

std::wstring Tree::UrlPrefix() const {
    const LPCWSTR current = connection ? OstraGetConnectionPathName(connection) : nullptr;
    std::wstring root = current ? std::wstring(current) : std::wstring();
    if (root.find(L"://") == std::wstring::npos)
        return urlPrefix;
    if (normalRoot != L"/" && root.size() > normalRoot.size() &&
        root.compare(root.size() - normalRoot.size(), normalRoot.size(), normalRoot) == 0)
        root.erase(root.size() - normalRoot.size());
    while (!root.empty() && root.back() == L'/')
        root.pop_back();
    return root;
}

std::shared_ptr<Tree> NasTreeOf(HANDLE connection) {
    std::shared_ptr<Tree> tree = connection ? Trees().Find(connection) : nullptr;
    return tree && tree->nas ? tree : nullptr;
}

int OpenNasTree(const NasOpen& o) {
    std::wstring folder;
    std::wstring nasId;
    std::wstring prefix;
    if (!SplitNasUrl(o.url, folder, nasId, prefix))
        return ERROR_INVALID_PARAMETER;
    OstraTwoStepInfo twoStep{};
    if (o.loginState) {
        twoStep.nLoginKind = o.loginState->nLoginKind;
        twoStep.lpText = o.loginState->lpCode;
    }
    auto notice = std::make_shared<LoginNotice>(LoginNotice{o.status, o.statusContext});
    auto address = std::make_unique<OstraNASAddressInfo>();
    OstraProxyInfo proxy{};
    CVConnection* connection = nullptr;
    const int code = OstraOpenConnection(
        OSTRA_CONNECTION_NAS, 0, o.url, o.user, o.password, o.proxyMode, o.proxyServer, o.proxyUser,
        o.proxyPassword, o.computerName, o.userUID, o.loginUID, o.deviceType, o.option, o.nasUserUID,
        o.nasUID, o.nasCUID, o.nasUserCUID, o.reached, o.cancel, o.version, o.clientVersion, o.userAgent,
        o.forwardedFor, o.token, o.slave, o.timeoutMs, o.region, &twoStep, o.waitWhileBusy,
        o.status ? NotifyLogin : nullptr, notice.get(), &connection, &proxy, address.get());
    if (o.loginState) {
        o.loginState->nLimitReached = twoStep.bEmergencyLimitReached;
        o.loginState->dwFlags = static_cast<DWORD>(twoStep.nTwoStepFlags);
    }
    if (o.addressInfo)
        CopyAddressInfo(*address, *o.addressInfo);
    if (code != 0 || !connection) {
        if (o.proxyInfo)
            CopyProxyInfo(proxy, *o.proxyInfo);
        Log(1, L"NorbOpenConnection(%s) NAS sign-in failed(%d)", o.url, code);
        return code != 0 ? code : ERROR_NOT_CONNECTED;
    }
    auto tree = std::make_shared<Tree>();
    tree->connection = connection;
    tree->type = OSTRA_CONNECTION_NAS;
    tree->nas = true;
    tree->root = o.url;
    tree->normalRoot = folder;
    tree->nasId = win32::ToUpper(nasId);
    tree->urlPrefix = prefix;
    tree->symbol = L'/';
    tree->region.store(o.region ? 1 : 0);
    tree->loginNotice = std::move(notice);
    *o.out = Trees().Add(std::move(tree));
    return 0;
}

} // namespace norb

using namespace norb;

NORB_API BOOL NorbReopenConnection(HANDLE hConnection, LPCWSTR lpForwardedFor, LPCWSTR lpSlaveId,
                                   LPCWSTR lpAddress, DWORD* pTimeoutMs, LONG* pbCancel, ULONGLONG ullContext,
                                   int32_t* pbNewNas, int32_t* pError, NorbReopenStatusProc lpStatus) {
    if (pbNewNas)
        *pbNewNas = 0;
    if (pError)
        *pError = 0;
    const std::shared_ptr<Tree> tree = NasTreeOf(hConnection);
    if (!tree) {
        if (pError)
            *pError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    (void)lpSlaveId; // a reopen signs the whole NAS in; the node is chosen per request
    int notMatched = 0;
    int code = 0;
    t_reopenStatus = lpStatus;
    const int reopened = OstraReopenConnection(
        tree->connection, lpForwardedFor, nullptr, lpAddress && lpAddress[0] ? lpAddress : nullptr,
        pTimeoutMs, pbCancel, static_cast<int>(ullContext & 0xFFFFFFFF), static_cast<int>(ullContext >> 32),
        &notMatched, &code, lpStatus ? TunnelRequest : nullptr);
    t_reopenStatus = nullptr;
    if (pbNewNas)
        *pbNewNas = notMatched;
    if (reopened == 1)
        return TRUE;
    if (pError)
        *pError = code != 0 ? code : (reopened != 0 ? reopened : ERROR_NOT_CONNECTED);
    Log(1, L"NorbReopenConnection(%s) failed(%d)(%d)", tree->root, reopened, code);
    return FALSE;
}

NORB_API int NorbGetConnectionInformation(HANDLE hConnection, DWORD dwMask, LPCWSTR lpSlaveId, LONG* pbCancel,
                                          NorbConnectionInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    if (!tree)
        return ERROR_INVALID_HANDLE;
    auto info = std::unique_ptr<OstraConnectionInformation>(new (std::nothrow) OstraConnectionInformation());
    if (!info)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The library describes a local tree's root by its own root text; the program
    // compares it with the paths it passes, which a NAS tree gives as NAS paths.
    int code = tree->connection
                   ? OstraGetConnectionInformation(tree->connection, dwMask, lpSlaveId, pbCancel, info.get())
                   : 0;
    if (code != 0)
        return code;
    CopyConnectionInformation(*info, *pInfo);
    if (dwMask & NORB_CI_ROOT)
        CopyText(pInfo->szPathName, tree->nas ? tree->normalRoot : tree->root);
    if (!tree->nas && (dwMask & NORB_CI_ACCESS)) {
        if (!tree->connection)
            pInfo->nAccessRight = 2;
        code = FreeSpaceAnswer(tree->normalRoot);
    }
    return code;
}

NORB_API int NorbSetConnectionInformation(HANDLE hConnection, DWORD dwMask, LPCWSTR lpSlaveId, LONG* pbCancel,
                                          const NorbConnectionInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    if (!tree)
        return ERROR_INVALID_HANDLE;
    if (dwMask != NORB_CI_SESSION || !tree->nas || !tree->connection)
        return ERROR_NOT_SUPPORTED;
    auto info = std::unique_ptr<OstraConnectionInformation>(new (std::nothrow) OstraConnectionInformation());
    if (!info)
        return ERROR_NOT_ENOUGH_MEMORY;
    CopyText(info->szSessionID, pInfo->szSessionID);
    const int code = OstraSetConnectionInformation(tree->connection, dwMask, lpSlaveId, pbCancel, info.get());
    if (code == 0)
        tree->signInDropped = pInfo->szSessionID[0] == 0;
    return code;
}

NORB_API int NorbAccessNASInfo(HANDLE hConnection, DWORD dwMask, int32_t bRead, NorbAccessInfo* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<Tree> tree = NasTreeOf(hConnection);
    if (!tree)
        return ERROR_INVALID_HANDLE;
    OstraNASAccessInfo access{};
    CopyText(access.szRelayHost, pInfo->szRelayHost);
    access.nLanHttpPort = pInfo->nLanHttpPort;
    access.nLanTlsPort = pInfo->nLanHttpsPort;
    access.nWanHttpPort = pInfo->nWanHttpPort;
    access.nWanTlsPort = pInfo->nWanHttpsPort;
    access.nTunnelPort = pInfo->nTunnelPort;
    const int room = std::min(std::max(pInfo->nEntryCount, 0), NORB_MAX_ADDRESS_ENTRIES);
    std::vector<OstraHostListEntry> entries(static_cast<size_t>(room));
    std::vector<OstraHostListEntry*> pointers(static_cast<size_t>(room), nullptr);
    for (int i = 0; i < room; ++i) {
        if (!pInfo->pEntries[i])
            continue;
        pointers[i] = &entries[i];
        if (!bRead) {
            entries[i].nAddressKind = pInfo->pEntries[i]->nKind;
            // The library's list keeps a port per address: the port of the address's kind.
            const bool lan = pInfo->pEntries[i]->nKind == 1;
            entries[i].nPort = lan ? pInfo->nLanHttpPort : pInfo->nWanHttpPort;
            entries[i].nRoundTripMs = pInfo->pEntries[i]->nRoundTripMs;
            CopyText(entries[i].szHost, pInfo->pEntries[i]->szAddress);
        }
    }
    access.nHostCount = room;
    access.ppHostList = room > 0 ? pointers.data() : nullptr;
    const int code = OstraAccessNASInfo(tree->connection, dwMask, bRead, &access);
    if (!bRead)
        return code;
    if (dwMask & NORB_ADDRESS_ENTRIES) {
        for (int i = 0; i < access.nHostCount && i < room; ++i) {
            if (!pInfo->pEntries[i])
                continue;
            pInfo->pEntries[i]->nKind = entries[i].nAddressKind;
            pInfo->pEntries[i]->nType = 0;
            pInfo->pEntries[i]->nRoundTripMs = entries[i].nRoundTripMs;
            CopyText(pInfo->pEntries[i]->szAddress, entries[i].szHost);
        }
    }
    if (dwMask & (NORB_ADDRESS_ENTRIES | NORB_ADDRESS_COUNT))
        pInfo->nEntryCount = access.nHostCount;
    pInfo->nLanHttpPort = access.nLanHttpPort;
    pInfo->nLanHttpsPort = access.nLanTlsPort;
    pInfo->nWanHttpPort = access.nWanHttpPort;
    pInfo->nWanHttpsPort = access.nWanTlsPort;
    pInfo->nTunnelPort = access.nTunnelPort;
    CopyText(pInfo->szRelayHost, access.szRelayHost);
    return code;
}

namespace {

// A setting of a NAS tree's connection: 6 for a handle that is no NAS tree.
template <class Set> int WithNas(HANDLE connection, Set set) {
    const std::shared_ptr<Tree> tree = NasTreeOf(connection);
    return tree ? set(tree->connection) : ERROR_INVALID_HANDLE;
}

// The library answers 1 for a stored login or proxy setting; the engine's setters answer 0.
int StoredAnswer(int code) {
    return code == 1 ? 0 : code;
}

} // namespace

NORB_API int NorbUpdateUserPassword(HANDLE hConnection, LPCWSTR lpPassword) {
    return WithNas(hConnection, [&](CVConnection* c) { return OstraUpdateUserPassword(c, lpPassword); });
}

NORB_API int NorbUpdatePort(HANDLE hConnection, int32_t nPort) {
    if (nPort < 0 || nPort > 65535)
        return ERROR_INVALID_PARAMETER;
    return WithNas(hConnection,
                   [&](CVConnection* c) { return OstraUpdatePort(c, static_cast<WORD>(nPort)); });
}

NORB_API int NorbUpdateComputerName(HANDLE hConnection, LPCWSTR lpComputerName) {
    return WithNas(hConnection, [&](CVConnection* c) { return OstraComputerName(c, lpComputerName); });
}

NORB_API int NorbUpdateSecureConnection(HANDLE hConnection, BOOL bSecure) {
    return WithNas(hConnection, [&](CVConnection* c) { return OstraUpdateSecureConnection(c, bSecure); });
}

NORB_API int NorbUpdateIPConnectType(HANDLE hConnection, int32_t nAddressKind, UINT uPageSize) {
    return WithNas(hConnection,
                   [&](CVConnection* c) { return OstraUpdateIPConnectType(c, nAddressKind, uPageSize); });
}

NORB_API int NrbSetLoginInfo(HANDLE hConnection, BOOL bTokenLogin, LPCWSTR lpToken) {
    return WithNas(hConnection,
                   [&](CVConnection* c) { return StoredAnswer(OstraSetLoginInfo(c, bTokenLogin, lpToken)); });
}

NORB_API int NorbIsAdmin(HANDLE hConnection, BOOL bIsAdmin) {
    return WithNas(hConnection, [&](CVConnection* c) { return OstraUpdateIsAdmin(c, bIsAdmin); });
}

NORB_API int NorbSetProxyInfo(HANDLE hConnection, int32_t nProxyMode, LPCWSTR lpServer, LPCWSTR lpUser,
                              LPCWSTR lpPassword) {
    return WithNas(hConnection, [&](CVConnection* c) {
        return StoredAnswer(OstraSetProxyInfo(c, nProxyMode, lpServer, lpUser, lpPassword));
    });
}

NORB_API int NorbGetProxyInfo(HANDLE hConnection, NorbProxyInfo* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    return WithNas(hConnection, [&](CVConnection* c) {
        OstraProxyInfo proxy{};
        const int code = OstraGetProxyInfo(c, &proxy);
        CopyProxyInfo(proxy, *pInfo);
        return code;
    });
}

NORB_API int NorbSetTeamFolderInfo(HANDLE hConnection, int32_t nCount, LPCWSTR* lppListedPaths,
                                   LPCWSTR* lppTeamFolderPaths, LPCWSTR* lppSlaveIds) {
    if (nCount < 0 || (nCount > 0 && (!lppListedPaths || !lppTeamFolderPaths)))
        return ERROR_INVALID_PARAMETER;
    return WithNas(hConnection, [&](CVConnection* c) {
        return OstraSetTeamFolderInfo(c, nCount, lppListedPaths, lppTeamFolderPaths, lppSlaveIds);
    });
}

NORB_API int NorbCloneConnectionInstance(HANDLE hConnection, NRXConnectionInfo** ppClone) {
    if (!ppClone || *ppClone)
        return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<Tree> tree = NasTreeOf(hConnection);
    if (!tree)
        return CloneAnswer(nullptr, ppClone);
    NRXAuthContext* context = nullptr;
    const int code = OstraCloneConnectionInstance(tree->connection, &context);
    if (code != 0 || !context) {
        Log(1, L"NorbCloneConnectionInstance(%s) failed(%d)", tree->root, code);
        return code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY;
    }
    const NRXConnectionInfo view = EndpointOf(*context);
    // The program's requests are held to the certificates the sign-in pinned, as the
    // library's own are: a NAS with a self-signed certificate answers them too, and another
    // certificate on that host is refused.
    std::shared_ptr<cpr::PinStore> pins;
    OstraGetConnectionPinStore(tree->connection, &pins);
    const int answer =
        view.lpSid && view.lpSid[0] ? CloneAnswer(&view, ppClone, std::move(pins)) : ERROR_NOT_CONNECTED;
    OstraDestroyConnectionInstance(tree->connection, context);
    return answer;
}

NORB_API int NorbDestroyConnectionInstance(HANDLE, NRXConnectionInfo* pClone) {
    return DestroyAnswer(pClone);
}
