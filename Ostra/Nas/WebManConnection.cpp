#include "WebManConnection.h"

#include "Clock.h"
#include "NRXSession.h"
#include "NRXText.h"
#include "Text.h"
#include "WebManConnectionInternal.h"
#include "WinHttpUrl.h"

#include <algorithm>

using webman::AuthLock;
using webman::CopyCut;
using webman::NonEmpty;
using webman::Text;

bool webman::Pause(const LONG* pCancel, DWORD ms) {
    // Short steps, so that a cancel flag set by another thread ends the wait soon.
    constexpr DWORD kStepMs = 100;
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        if (Cancelled(pCancel))
            return false;
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return true;
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(end - now, kStepMs)));
    }
}

namespace {

void Assign(std::wstring& field, LPCWSTR text) {
    if (NonEmpty(text))
        field = text;
}

} // namespace

CVWebManConnection::CVWebManConnection(LPCWSTR lpComputerName, LPCWSTR lpUserUID, LPCWSTR lpClientId,
                                       LPCWSTR lpUID, LPCWSTR lpSUID, LPCWSTR lpCUID, LPCWSTR lpUserCUID,
                                       int nDeviceType, LPCWSTR lpUtilityVersion, LPCWSTR lpClientVersion,
                                       LPCWSTR lpUserAgent, int nProxyMode, LPCWSTR lpProxyServer,
                                       LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword, LPCWSTR lpForwardedFor,
                                       BOOL bRegion, OstraLoginNotifyProc lpLoginNotify,
                                       LPVOID lpLoginNotifyData)
    : m_pins(std::make_shared<CWebManPinStore>()) {
    InitializeCriticalSection(&m_csAuth);
    Assign(m_strComputerName, lpComputerName);
    Assign(m_strUserUID, lpUserUID);
    Assign(m_strAuthLoginUserUID, lpClientId);
    Assign(m_strUID, lpUID);
    Assign(m_strSUID, lpSUID);
    Assign(m_strCUID, lpCUID);
    Assign(m_strUserCUID, lpUserCUID);
    Assign(m_strAPVer, lpUtilityVersion);
    Assign(m_strClientVersion, lpClientVersion);
    Assign(m_strAgentName, lpUserAgent);
    m_nProxyMode = nProxyMode;
    Assign(m_strProxyServer, lpProxyServer);
    Assign(m_strProxyUser, lpProxyUser);
    Assign(m_strProxyPassword, lpProxyPassword);
    Assign(m_strXForwardedFor, lpForwardedFor);
    m_bRegion = bRegion ? 1 : 0;
    m_pfnLoginNotify = lpLoginNotify;
    m_pLoginNotifyData = lpLoginNotifyData;
    m_nDeviceType = nDeviceType >= 0 && nDeviceType <= 4 ? nDeviceType : 5;
}

CVWebManConnection::~CVWebManConnection() {
    {
        AuthLock lock(m_csAuth);
        m_vecHostList.clear();
    }
    StopKeepAlive();
    {
        auto scope = TrustScope();
        AuthLock lock(m_csAuth);
        if (m_pAuthContext) {
            NRXAuthContext* c = m_pAuthContext;
            m_pAuthContext = nullptr;
            if (m_bUseOrvelCGI) {
                OSTRA_LOG(OSTRA_LOG_TRACE, L"CVWebManConnection::~CVWebManConnection() TelvaLogout");
                OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Logout %s start", m_strHostName);
                // A session on a cluster node stays alive there for the node's own use.
                TelvaLogout(m_strHostName.c_str(), m_wPort, m_strSlaveID.empty() ? 1 : 0, c);
                OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Logout %s end", m_strHostName);
            } else {
                OSTRA_LOG(OSTRA_LOG_TRACE, L"CVWebManConnection::~CVWebManConnection() NRXLogout");
                NRXLogout(m_strHostName.c_str(), m_wPort, 1, c);
            }
        }
    }
    DeleteCriticalSection(&m_csAuth);
}

int CVWebManConnection::GetConnectionType() {
    return OSTRA_CONNECTION_NAS;
}

int CVWebManConnection::GetConnectionScheme() {
    AuthLock lock(m_csAuth);
    return m_bUseSSL ? OSTRA_SCHEME_NAS_HTTPS : OSTRA_SCHEME_NAS_HTTP;
}

int CVWebManConnection::SetInformation(DWORD dwFlags, LPCWSTR, LONG*, OstraConnectionInformation* pInfo) {
    if ((dwFlags & 0x200) && pInfo && !pInfo->szSessionID[0]) {
        AuthLock lock(m_csAuth);
        if (m_pAuthContext) {
            NRXResetSid(m_pAuthContext);
            return 0;
        }
    }
    return ERROR_NOT_SUPPORTED;
}

int CVWebManConnection::CloneConnectionInstance(NRXAuthContext** ppContext) {
    if (!ppContext)
        return ERROR_INVALID_PARAMETER;
    AuthLock lock(m_csAuth);
    if (!m_pAuthContext)
        return ERROR_FILE_NOT_FOUND;
    NRXCloneAuthContext(m_pAuthContext, ppContext);
    return 0;
}

int CVWebManConnection::DestroyConnectionInstance(NRXAuthContext* pContext) {
    NRXFreeAuthContext(pContext);
    return 0;
}

int CVWebManConnection::UpdateIPConnectType(int nAddressKind, UINT uPageSize) {
    AuthLock lock(m_csAuth);
    m_eIPConnectType = nAddressKind;
    if (uPageSize != 0)
        m_unGetNodeLimit = uPageSize;
    else
        m_unGetNodeLimit = nAddressKind == 1 || nAddressKind == 8 ? 200 : 100;
    OSTRA_LOG(OSTRA_LOG_DETAIL,
              L"CVWebManConnection::UpdateIPConnectType(%s) eConnectionType = %d, SetGetNodeListLimit = %d, "
              L"GetNodeListLimit = %d",
              m_strHostName, nAddressKind, uPageSize, m_unGetNodeLimit);
    return 0;
}

int CVWebManConnection::AccessNASInfo(DWORD dwFlags, int bRead, OstraNASAccessInfo* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    AuthLock lock(m_csAuth);
    bool served = false;
    auto recordOf = [](const OstraHostListEntry& e) {
        NASHostRecord r{};
        r.nAddressKind = e.nAddressKind;
        r.nPort = e.nPort;
        r.nRoundTripMs = e.nRoundTripMs;
        CopyCut(r.szHost, e.szHost);
        return r;
    };
    if ((dwFlags & 0x80) && !bRead) {
        m_vecHostList.clear();
        m_wTunnelPort = m_wSslPort = m_wHttpPort = m_wExtSslPort = m_wExtHttpPort = 0;
        m_strTunnelHost.clear();
    }
    if (dwFlags & 0x1) {
        served = true;
        if (bRead) {
            // The caller sized its entries by the count it read before; the list may have
            // grown since, so no more than that many are written.
            const int room = std::max(pInfo->nHostCount, 0);
            int written = 0;
            for (const auto& r : m_vecHostList) {
                if (written >= room || !pInfo->ppHostList || !pInfo->ppHostList[written])
                    break;
                OstraHostListEntry* e = pInfo->ppHostList[written++];
                e->nAddressKind = r.nAddressKind;
                e->nPort = r.nPort;
                e->nRoundTripMs = r.nRoundTripMs;
                CopyCut(e->szHost, r.szHost);
            }
            pInfo->nHostCount = written;
        } else {
            m_vecHostList.clear();
            for (int i = 0; i < pInfo->nHostCount && pInfo->ppHostList; ++i)
                if (pInfo->ppHostList[i])
                    m_vecHostList.push_back(recordOf(*pInfo->ppHostList[i]));
        }
    }
    if (dwFlags & 0x20) {
        served = true;
        if (!bRead && pInfo->ppHostList) {
            for (int i = pInfo->nHostCount - 1; i >= 0; --i) {
                if (!pInfo->ppHostList[i])
                    continue;
                const NASHostRecord r = recordOf(*pInfo->ppHostList[i]);
                m_vecHostList.erase(std::remove_if(m_vecHostList.begin(), m_vecHostList.end(),
                                                   [&](const NASHostRecord& old) {
                                                       return old.nAddressKind == r.nAddressKind &&
                                                              win32::EqualsNoCase(old.szHost, r.szHost);
                                                   }),
                                    m_vecHostList.end());
                m_vecHostList.insert(m_vecHostList.begin(), r);
            }
        }
    }
    auto ports = [&](int& lan, int& wan, WORD& lanField, WORD& wanField) {
        served = true;
        if (bRead) {
            if (lanField)
                lan = lanField;
            if (wanField)
                wan = wanField;
        } else {
            if (lan)
                lanField = static_cast<WORD>(lan);
            if (wan)
                wanField = static_cast<WORD>(wan);
        }
    };
    if (dwFlags & 0x2)
        ports(pInfo->nLanTlsPort, pInfo->nWanTlsPort, m_wSslPort, m_wExtSslPort);
    if (dwFlags & 0x4)
        ports(pInfo->nLanHttpPort, pInfo->nWanHttpPort, m_wHttpPort, m_wExtHttpPort);
    if (dwFlags & 0x8) {
        served = true;
        if (!bRead && pInfo->nTunnelPort)
            m_wTunnelPort = static_cast<WORD>(pInfo->nTunnelPort);
    }
    if (dwFlags & 0x10) {
        served = true;
        if (!bRead)
            m_strTunnelHost = std::wstring(pInfo->szRelayHost, wcsnlen(pInfo->szRelayHost, OSTRA_TEXT - 1));
    }
    if ((dwFlags & 0x40) && bRead) {
        served = true;
        pInfo->nHostCount = static_cast<int>(m_vecHostList.size());
    }
    return served ? 0 : -1;
}

int CVWebManConnection::UpdateUserPassword(LPCWSTR lpPassword) {
    if (!lpPassword)
        return ERROR_INVALID_PARAMETER;
    AuthLock lock(m_csAuth);
    m_strPassword = lpPassword;
    return 0;
}

int CVWebManConnection::RefreshConnectionPath() {
    AuthLock lock(m_csAuth);
    const std::wstring root = std::wstring(m_bUseSSL ? L"https" : L"http") + L"://" + m_strHostName + L":" +
                              std::to_wstring(m_wPort) + m_strUrlPath;
    if (root != m_strRootUrl)
        m_strRootUrl = root;
    if (root != m_strPathName)
        CVConnectionBase::SetPath(root.c_str(), m_strUserName.c_str(), m_strPassword.c_str(),
                                  static_cast<int>(m_dwOpenOption), m_dwOpenFlags);
    return 0;
}

int CVWebManConnection::UpdateSecureConnection(BOOL bSecure) {
    AuthLock lock(m_csAuth);
    m_bUseSSL = bSecure;
    return 0;
}

int CVWebManConnection::UpdatePort(WORD wPort) {
    AuthLock lock(m_csAuth);
    m_wPort = wPort;
    return 0;
}

int CVWebManConnection::UpdateIsAdmin(BOOL bIsAdmin) {
    AuthLock lock(m_csAuth);
    m_bIsAdmin = bIsAdmin;
    return 0;
}

int CVWebManConnection::UpdateComputerName(LPCWSTR lpComputerName) {
    AuthLock lock(m_csAuth);
    Assign(m_strComputerName, lpComputerName);
    return 0;
}

int CVWebManConnection::GetProxyInfo(OstraProxyInfo* pInfo) {
    if (!pInfo)
        return 0;
    AuthLock lock(m_csAuth);
    pInfo->nProxyMode = m_nProxyMode;
    pInfo->nAccessType = static_cast<int>(m_dwProxyAccessType);
    CopyCut(pInfo->szProxyServer, m_strProxyServer);
    CopyCut(pInfo->szProxyBypass, m_strProxyBypass);
    CopyCut(pInfo->szProxyUser, m_strProxyUser);
    CopyCut(pInfo->szProxyPassword, m_strProxyPassword);
    return 1;
}

int CVWebManConnection::SetProxyInfo(int nProxyMode, DWORD dwAccessType, LPCWSTR lpServer, LPCWSTR lpBypass,
                                     LPCWSTR lpUser, LPCWSTR lpPassword) {
    AuthLock lock(m_csAuth);
    m_nProxyMode = nProxyMode;
    m_dwProxyAccessType = dwAccessType;
    m_strProxyServer = Text(lpServer);
    m_strProxyBypass = Text(lpBypass);
    m_strProxyUser = Text(lpUser);
    m_strProxyPassword = Text(lpPassword);
    if (m_pAuthContext && NonEmpty(m_pAuthContext->lpSid)) {
        m_pAuthContext->dwProxyMode = nProxyMode;
        m_pAuthContext->dwProxyAccessType = static_cast<int>(dwAccessType);
        CopyCut(m_pAuthContext->szProxyServer, m_strProxyServer);
        CopyCut(m_pAuthContext->szProxyBypass, m_strProxyBypass);
        CopyCut(m_pAuthContext->szProxyUser, m_strProxyUser);
        CopyCut(m_pAuthContext->szProxyPassword, m_strProxyPassword);
    }
    return 1;
}

int CVWebManConnection::SetTeamFolderInfo(int nCount, LPCWSTR* lppListedPaths, LPCWSTR* lppTeamFolderPaths,
                                          LPCWSTR* lppSlaveIds) {
    AuthLock lock(m_csAuth);
    m_vecOriPaths.clear();
    m_vecTeamFolderPaths.clear();
    if (NRXUpdateTeamFolderInfo(m_pAuthContext, nCount, lppListedPaths, lppTeamFolderPaths, lppSlaveIds) == 0)
        for (int i = 0; i < nCount; ++i)
            if (NonEmpty(lppListedPaths[i]) && NonEmpty(lppTeamFolderPaths[i])) {
                m_vecOriPaths.emplace_back(lppListedPaths[i]);
                m_vecTeamFolderPaths.emplace_back(lppTeamFolderPaths[i]);
            }
    return 0;
}

int CVWebManConnection::SetRegion(BOOL bRegion) {
    AuthLock lock(m_csAuth);
    m_bRegion = bRegion ? 1 : 0;
    return 1;
}

int CVWebManConnection::SetLoginInfo(BOOL bTokenLogin, LPCWSTR lpToken) {
    if (NonEmpty(lpToken)) {
        AuthLock lock(m_csAuth);
        m_bSupportVToken = bTokenLogin;
        m_strLoginVToken = lpToken;
    }
    return 1;
}

std::wstring CVWebManConnection::QueryVToken(NRXAuthContext* pContext) {
    std::wstring token(260, L'\0');
    int size = 260;
    int rc = NRXGetVToken(pContext, &size, token.data());
    if (rc == ERROR_INSUFFICIENT_BUFFER) {
        token.assign(static_cast<size_t>(size), L'\0');
        rc = NRXGetVToken(pContext, &size, token.data());
    }
    if (rc != 0)
        return {};
    token.resize(wcslen(token.c_str()));
    return token;
}

WORD CVWebManConnection::GetSslPortForHost(LPCWSTR lpHost, int bUseDefault) {
    if (!lpHost || win32::EqualsNoCase(lpHost, webman::kRelayHost))
        return 0;
    AuthLock lock(m_csAuth);
    for (const auto& r : m_vecHostList) {
        if (!win32::EqualsNoCase(r.szHost, lpHost))
            continue;
        const WORD port = r.nAddressKind == 2 ? m_wExtSslPort : m_wSslPort;
        if (port)
            return port;
        break;
    }
    return bUseDefault ? webman::DefaultPort(m_bRegion, 1) : 0;
}

int CVWebManConnection::CrackPathName(LPCWSTR lpUrl, std::wstring& scheme, std::wstring& host, WORD& port,
                                      std::wstring& urlPath) {
    WCHAR schemeText[33] = {}, hostText[257] = {}, pathText[2049] = {};
    URL_COMPONENTS c{};
    c.dwStructSize = sizeof(c);
    c.lpszScheme = schemeText;
    c.dwSchemeLength = 33;
    c.lpszHostName = hostText;
    c.dwHostNameLength = 257;
    c.lpszUrlPath = pathText;
    c.dwUrlPathLength = 2049;
    if (!WinHttpCrackUrl(lpUrl, 0, 0, &c)) {
        const int error = static_cast<int>(GetLastError());
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::CrackPathName WinHttpCrackUrl::(%d)", error);
        return error ? error : ERROR_INVALID_PARAMETER;
    }
    scheme = schemeText;
    host = hostText;
    port = c.nPort;
    urlPath = pathText;
    return 0;
}

void CVWebManConnection::SyncProxyFromClone(NRXAuthContext* pCopy) {
    if (!pCopy)
        return;
    AuthLock lock(m_csAuth);
    if (!m_pAuthContext || pCopy->dwProxyMode != 1 || m_pAuthContext->dwProxyMode != 1 || !pCopy->bProxyFound)
        return;
    m_pAuthContext->bProxyFound = 1;
    m_pAuthContext->dwProxyAccessType = pCopy->dwProxyAccessType;
    wmemcpy(m_pAuthContext->szProxyServer, pCopy->szProxyServer, 2048);
    wmemcpy(m_pAuthContext->szProxyBypass, pCopy->szProxyBypass, 2048);
    m_dwProxyAccessType = static_cast<DWORD>(pCopy->dwProxyAccessType);
    m_strProxyServer = pCopy->szProxyServer;
    m_strProxyBypass = pCopy->szProxyBypass;
}

bool CVWebManConnection::CopySession(SessionCopy& copy) {
    AuthLock lock(m_csAuth);
    NRXFreeAuthContext(copy.pContext);
    copy.pContext = nullptr;
    if (!m_pAuthContext)
        return false;
    NRXCloneAuthContext(m_pAuthContext, &copy.pContext);
    copy.strHost = m_strHostName;
    copy.wPort = m_wPort;
    copy.strSlaveID = m_strSlaveID;
    return copy.pContext != nullptr;
}

std::unique_ptr<NRXTrustScope> CVWebManConnection::TrustScope() const {
    return std::make_unique<NRXTrustScope>(m_pins);
}

void CVWebManConnection::ReadPathRoots(std::wstring& strUrlRoot, std::wstring& strRootPath) {
    AuthLock lock(m_csAuth);
    strUrlRoot = m_strPathName;
    strRootPath = m_strUrlPath;
}

CVWebManConnection::State CVWebManConnection::ReadState() {
    AuthLock lock(m_csAuth);
    State s;
    s.strScheme = m_strScheme;
    s.strHostName = m_strHostName;
    s.strUrlPath = m_strUrlPath;
    s.strRootUrl = m_strRootUrl;
    s.strUserName = m_strUserName;
    s.strNASUserName = m_strNASUserName;
    s.strServerName = m_strServerName;
    s.wPort = m_wPort;
    s.bUseSSL = m_bUseSSL;
    s.bIsAdmin = m_bIsAdmin;
    s.bUseOrvelCGI = m_bUseOrvelCGI;
    s.bACLEnabled = m_bACLEnabled;
    s.bSupportVToken = m_bSupportVToken;
    s.dwOpenFlags = m_dwOpenFlags;
    s.strUID = m_strUID;
    s.strSUID = m_strSUID;
    s.strCUID = m_strCUID;
    s.strUserCUID = m_strUserCUID;
    s.strMAC = m_strMAC;
    s.strSlaveID = m_strSlaveID;
    s.strNASAppVersion = m_strNASAppVersion;
    s.strNASBundlVersion = m_strNASBundlVersion;
    s.strVToken = m_strVToken;
    s.strLoginVToken = m_strLoginVToken;
    s.strTwoStepHost = m_strTwoStepHost;
    s.strTunnelHost = m_strTunnelHost;
    s.wTwoStepPort = m_wTwoStepPort;
    s.wTunnelPort = m_wTunnelPort;
    s.wSslPort = m_wSslPort;
    s.wHttpPort = m_wHttpPort;
    s.wExtSslPort = m_wExtSslPort;
    s.wExtHttpPort = m_wExtHttpPort;
    s.nDeviceType = m_nDeviceType;
    s.eIPConnectType = m_eIPConnectType;
    s.unGetNodeLimit = m_unGetNodeLimit;
    s.hostList = m_vecHostList;
    s.bHasSession = m_pAuthContext != nullptr;
    s.bKeepAliveRunning = m_hKeepAliveThread != nullptr;
    s.dwKeepAliveThreadId = m_dwKeepAliveThreadId;
    return s;
}
