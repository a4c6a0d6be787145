#include "ShareManagerNasLayer.h"

#include "NRXIdentity.h"
#include "NRXLayer.h"
#include "NRXNasInfo.h"
#include "NRXResult.h"
#include "NRXSession.h"
#include "NRXTrust.h"
#include "NRXTransfer.h"
#include "Win32.h"

#include <memory>

namespace {

struct ContextDeleter {
    void operator()(NRXAuthContext* c) const { NRXFreeAuthContext(c); }
};
using Context = std::unique_ptr<NRXAuthContext, ContextDeleter>;

template <size_t N> void CopyField(WCHAR (&to)[N], const WCHAR* from) {
    lstrcpynW(to, from ? from : L"", static_cast<int>(N));
}

// The library's session record with the clone's session, node, agent and proxy; the team
// folders are left out, as none of these requests maps a path.
Context ContextOf(const NRXConnectionInfo* clone) {
    if (!clone || !clone->lpSid || !clone->lpSid[0])
        return nullptr;
    Context c(NRXAllocAuthContext());
    if (!c || !NRXSetAuthContextText(&c->lpSid, clone->lpSid))
        return nullptr;
    c->bSSL = clone->bSSL;
    c->bSyncCGI = clone->bSyncCGI;
    c->bFastCGI = clone->bFastCGI;
    CopyField(c->szSlaveID, clone->szSlaveID);
    CopyField(c->szUserAgent, clone->szUserAgent);
    c->bProxyFound = clone->bProxyFound;
    c->dwProxyMode = clone->dwProxyMode;
    c->dwProxyAccessType = clone->dwProxyAccessType;
    CopyField(c->szProxyServer, clone->szProxyServer);
    CopyField(c->szProxyBypass, clone->szProxyBypass);
    CopyField(c->szProxyUser, clone->szProxyUser);
    CopyField(c->szProxyPassword, clone->szProxyPassword);
    CopyField(c->szForwardedFor, clone->szForwardedFor);
    return c;
}

// The clone's connection owns its pins and outlives the request.
std::shared_ptr<cpr::PinStore> PinsOf(const NRXConnectionInfo* clone) {
    return clone->pPinStore ? std::shared_ptr<cpr::PinStore>(std::shared_ptr<void>(), clone->pPinStore)
                            : nullptr;
}

CString Identity(const WCHAR* text) {
    // The NAS writes "---" for a value it does not have.
    return _wcsicmp(text, L"---") == 0 ? CString() : CString(text);
}

} // namespace

int ShareActivateSid(const NRXConnectionInfo* clone, LPCWSTR host, int port, LPCWSTR slaveId, int* status) {
    *status = -1;
    Context c = ContextOf(clone);
    if (!c)
        return NRX_PARSE_XML_INVALID_PARAMETER;
    NRXTrustScope trust(PinsOf(clone));
    return TelvaActivateSid(host, port, c.get(), slaveId, status);
}

int ShareQueryUID(const NRXConnectionInfo* clone, LPCWSTR host, int port, int* cancel, int* status,
                  NasUserIdentity& identity) {
    *status = -1;
    Context c = ContextOf(clone);
    if (!c)
        return NRX_PARSE_XML_INVALID_PARAMETER;
    NRXTrustScope trust(PinsOf(clone));
    auto info = std::make_unique<NRXNasUIDInfo>();
    const int parse = DorviManQueryUID(c.get(), host, port, cancel, status, info.get());
    if (parse != 0)
        return parse;
    identity = NasUserIdentity();
    identity.bBooting = info->bBooting;
    identity.bRecovering = info->bRecovering;
    identity.bBackupRestoring = info->bBackupRestoring;
    identity.bMigrating = info->bMigrating;
    identity.bSyncCGI = info->bSyncCGI;
    identity.bFastCGI = info->bFastCGI;
    identity.bAdminUser = info->bUserType == 1 ? 1 : 0;
    identity.strUserUID = Identity(info->szUID);
    identity.strNasUID = Identity(info->szSUID);
    identity.strMACAddress = Identity(info->szMAC);
    identity.strNasCUID = Identity(info->szCUID);
    identity.strUserCUID = Identity(info->szUserCUID);
    identity.strSyncServerVersion = Identity(info->szTelvaVersion);
    identity.strPackageVersion = Identity(info->szBundlVersion);
    identity.strVersioningVersion = Identity(info->szVersioningVersion);
    return 0;
}

int ShareGetDomainIPList(const NRXConnectionInfo* clone, LPCWSTR host, int port, int* cancel, int* status,
                         NasDomainAddressList& list) {
    *status = -1;
    Context c = ContextOf(clone);
    if (!c)
        return NRX_PARSE_XML_INVALID_PARAMETER;
    NRXTrustScope trust(PinsOf(clone));
    auto info = std::make_unique<NRXDomainIPInfo>();
    const int parse = NRXGetDomainIPList(c.get(), host, port, 0, L"", cancel, info.get(), status);
    if (parse != 0)
        return parse;
    list.strMyNasHostName = info->szMyGroveNasHostName;
    list.strDDNSHostName = info->szDDNSHostName;
    list.strDDNSHostNameList = info->szDDNSHostNameList;
    list.strExternalIP = info->szExternalIP;
    list.strLocalIP = info->szLocalIP;
    list.strHostIP = info->szHostIP;
    list.strLocalIPList = info->szLocalIPList;
    list.nPort = info->nPort;
    list.nSSLPort = info->nSSLPort;
    list.nExtPort = info->nExtPort;
    list.nExtSSLPort = info->nExtSSLPort;
    return 0;
}

int ShareGetTeamFolderExists(const NRXConnectionInfo* clone, LPCWSTR host, int port, int* cancel,
                             LPCWSTR nasId, int* complete, BOOL* exists) {
    *complete = 0;
    Context c = ContextOf(clone);
    if (!c)
        return NRX_PARSE_XML_INVALID_PARAMETER;
    NRXTrustScope trust(PinsOf(clone));
    NRXOrvelInfo info{};
    const int parse = DorviManGetTelvaInformation(c.get(), host, port, cancel, nasId, complete, &info);
    if (parse == 0 && *complete)
        *exists = info.bTeamFolderExist ? TRUE : FALSE;
    return parse;
}

int ShareQueryProgress(const NRXConnectionInfo* clone, LPCWSTR host, int port, LPCWSTR nasId,
                       LPCWSTR progressId, int* cancel, int* percent, int* shareErrorCode, int* status) {
    *status = -1;
    Context c = ContextOf(clone);
    if (!c)
        return NRX_PARSE_XML_INVALID_PARAMETER;
    NRXTrustScope trust(PinsOf(clone));
    return DorviManQueryProgress(c.get(), host, port, nasId, progressId, cancel, percent, shareErrorCode,
                                 status);
}
