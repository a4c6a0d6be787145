#include "TelvaConnection.h"

#include "MainWindowService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <algorithm>
#include <memory>

CTelvaConnection::CTelvaConnection(IMainWindowService* owner) : m_pOwner(owner) {
    m_hConnMutex = CreateMutexW(nullptr, FALSE, nullptr);
    m_ullMaxMultiPartFileSize = DefaultMultiPartSize();
    SetWorkerBody(ConnectionWorker::Connect, &CTelvaConnection::ConnectThread);
    SetWorkerBody(ConnectionWorker::KeepAlive, &CTelvaConnection::KeepConnectAliveThread);
    SetWorkerBody(ConnectionWorker::Retry, &CTelvaConnection::RetryConnectThread);
    SetWorkerBody(ConnectionWorker::Polling, &CTelvaConnection::GetMaxLogInfo);
    SetWorkerBody(ConnectionWorker::NASStatus, &CTelvaConnection::GetNASStatusThread);
    SetWorkerBody(ConnectionWorker::ConfigEvent, &CTelvaConnection::HandleConfigEventThread);
    SetWorkerBody(ConnectionWorker::GlobalEvent, &CTelvaConnection::HandleGlobalEventThread);
    m_ShareManager.Attach(this);
}

CTelvaConnection::~CTelvaConnection() {
    Close(0);
    m_ShareManager.Close();
    if (m_hConnMutex)
        CloseHandle(m_hConnMutex);
}

ULONGLONG CTelvaConnection::DefaultMultiPartSize() const {
    const LONGLONG size = m_pOwner ? m_pOwner->GetMultiPartFileSize() : 10485760;
    return size > 0 ? static_cast<ULONGLONG>(size) : 0;
}

void CTelvaConnection::Lock() {
    if (m_hConnMutex)
        WaitForSingleObject(m_hConnMutex, INFINITE);
}

void CTelvaConnection::Unlock() {
    if (m_hConnMutex)
        ReleaseMutex(m_hConnMutex);
}

// ---------------------------------------------------------------------------------------
// Resets

void CTelvaConnection::ResetState() {
    m_DestPathInfo = SyncPathInfo{};
    m_bIsValidConnection = FALSE;
    m_bConnecting = FALSE;
    m_bSyncStatus = TRUE;
    m_nConnectError = 0;
    m_bNASServiceReady = TRUE;
    m_nNASStatus = 0;
    m_bShareDatabaseReady = FALSE;
    m_bForceCheckConnection = FALSE;
    m_bCheckConnectionNow = FALSE;
    m_bSettingsRecheck = FALSE;
    m_bRetryMarker = FALSE;
    m_dwKeepAliveWait = INFINITE;
    m_bReopenAllowed = TRUE;
    m_unRetryBackoff = 1;
    m_bNotifiedMainPage = FALSE;

    m_strNASModel.Empty();
    m_strNASFirmwareVersion.Empty();
    m_strNASVersion.Empty();
    m_strNASBuildNumber.Empty();
    m_strSyncServerVersion.Empty();
    m_strSyncServerPackageVersion.Empty();
    m_bAdminUser = 0;
    m_bSyncCGI = FALSE;
    m_nSecondNasFlag = 0;
    m_strNASPrivateFolder.Empty();
    m_strNASPathPrefix.Empty();
    m_nCurrentAddressType = 0;
    m_strAddressTypeName.Empty();
    m_bSupportMultiPathLink = m_bSupportGetandCreateLink = m_bSupportCreateLinkbySkyrel = FALSE;
    m_bSupportCheckProfile = m_bSupportCheckSyncSingalNum = m_bSupportLANSync = FALSE;
    m_bSupportInternalConfig = m_bSupportSetNASConfig = m_bSupportFolderPairing = FALSE;
    m_bSupportCheckPrivilegeEx = m_bSupportFixTeamFolderLink = m_bSupportFolderQuota = FALSE;
    m_bSupportSyncServer402 = m_bSupportSyncServer403 = m_bSupportBuildNASCache = FALSE;
    m_ullMaxMultiPartFileSize = DefaultMultiPartSize();
    m_bStatusCapability = FALSE;
    m_bRelayConnection = FALSE;
    m_NASInternalSettings.Reset();
    m_nSyncSignalLevel = 0;
    m_nSyncSlowDownSeconds = 0;
    m_nTrayIconType = TrayIconType_Disabled;
    m_unQueuedActionCount = 0;
    m_unCompletedFileCount = 0;
    m_llQuotaUsed = 0;
    m_llQuotaFree = 0;
    m_bQuotaKnown = FALSE;
    m_bQuotaEnabled = FALSE;
    m_bQuotaWarning = FALSE;
    m_bQuotaRefreshPending = FALSE;
    m_fQuotaPercent = 0;
    m_bCheckHomeFolder = FALSE;
    m_bNASVersioning = FALSE;
    CloseKolmTunnel();
}

void CTelvaConnection::ResetAll() {
    Close(0);
    ResetState();
    m_nNewNasMarker = 0;
    m_strEngineAddress.Empty();
    m_strNASModel.Empty();

    m_unConnectionID = 0;
    m_bEnabled = FALSE;
    m_bSecureConnect = FALSE;
    m_bAutoConnect = TRUE;
    m_bSetConfigtoNAS = FALSE;
    m_dwSetNASConfigFlags = 0;
    m_strServerName.Empty();
    m_strDisplayName.Empty();
    m_strRegPath.Empty();
    m_strLoginAddress.Empty();
    m_strDefaultAddress.Empty();
    m_nDefaultAddressType = 0;
    m_strDisplayAddress.Empty();
    m_wPort = 0;
    m_usInternalHttpPort = m_usInternalHttpsPort = m_usExternalHttpPort = m_usExternalHttpsPort = 0;
    m_nCurrentLanHttpPort = m_nCurrentLanHttpsPort = m_nCurrentWanHttpPort = m_nCurrentWanHttpsPort = 0;
    m_bUseSpecifyHttpPort = m_bUseSpecifyHttpsPort = FALSE;
    m_usSpecifyLANHttpPort = m_usSpecifyInternetHttpPort = m_usSpecifyLANHttpsPort =
        m_usSpecifyInternetHttpsPort = 0;
    m_strPCName.Empty();
    m_strUserName.Empty();
    m_strLogUserName.Empty();
    m_strPassword.Empty();
    m_strNASUID.Empty();
    m_strNASCUID.Empty();
    m_strNASUserUID.Empty();
    m_strNASUserCUID.Empty();
    m_strLocalUserUID.Empty();
    m_strMACAddress.Empty();
    m_strSlaveID.Empty();
    m_strDeviceID.Empty();
    m_strOzidEmail.Empty();
    m_strAccessToken.Empty();
    m_strAuthToken.Empty();
    m_strShareLinkAddr.Empty();
    m_nShareLinkAddrType = 0;
    m_bShareLinkUseSSL = FALSE;
    m_nTeamFolderUserType = 1;
    m_strTeamFolderUserText.Empty();
    m_ftLastCheckRecycleBinTime = FILETIME{};
    m_n64ProcessedMaxNotifyLogIdx = -1;
    m_n64ProcessedMaxGlobalNotifyLogIdx = -1;
    m_n64ProcessedMaxConfigLogIdx = -1;
    m_strCloudDNSAddress.Empty();
    m_strVToken.Empty();
    m_LoginInfo = ConnectionLoginInfo();
    SetChosenHost(NasHostInfo());
    m_bClosing.Set(0);
    Lock();
    m_Addresses.clear();
    m_Sessions.RemoveAll();
    ReplaceSyncingFolders({});
    Unlock();
    m_NasSettings.Reset();
}

// ---------------------------------------------------------------------------------------
// Opening

BOOL CTelvaConnection::Open(const ConnectionLinkInfo* info, UINT32 connectionId) {
    if (!info || connectionId == 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::Open failed Invalid parameters!");
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection::Open failed NAS(%s) IPAddr(%s) username(%s) m_unConnectionID(%d)",
                  info ? info->strServerName : CString(), info ? info->strIPAddress : CString(),
                  info ? info->strUserName : CString(), connectionId);
        return 0;
    }
    const ConnectionLinkInfo& s = *info;
    const CString& server = s.strServerName;
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] NAS Start (UseSSL=%d)(Auto Connect=%d)(Ozid=%d)(PCName=%s)", server,
              s.nSecureConnect, s.nAutoConnect, s.strOzidEmail.IsEmpty() ? 0 : 1, s.strPCName);
    TELVA_LOG(TELVA_LOG_SYSINFO, s.NasSettings.nLANSync ? L"[%s] LanSync Enable" : L"[%s] LanSync Disable",
              server);
    TELVA_LOG(TELVA_LOG_SYSINFO,
              s.NasSettings.nSyncModeType == 2 ? L"[%s] Smart Delete Enable" : L"[%s] Smart Delete Disable",
              server);
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] File Filter (%s)", server, s.NasSettings.strFileFilterPolicy);
    if (s.nUseSpecifyHttpPort)
        TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Specify HTTP Port Enable: LAN Port(%d) Internet Port(%d)", server,
                  s.usSpecifyLANHttpPort, s.usSpecifyInternetHttpPort);
    else
        TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Specify HTTP Port Disable", server);
    if (s.nUseSpecifyHttpsPort)
        TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Specify HTTPs Port Enable: LAN Port(%d) Internet Port(%d)",
                  server, s.usSpecifyLANHttpsPort, s.usSpecifyInternetHttpsPort);
    else
        TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Specify HTTPs Port Disable", server);

    ResetAll();

    m_unConnectionID = connectionId;
    m_bEnabled = s.nEnabled;
    m_bSecureConnect = s.nSecureConnect;
    m_bAutoConnect = s.nAutoConnect;
    m_wPort = s.usPort;
    m_strServerName = s.strServerName;
    m_strRegPath = s.strRegPath;
    m_bSetConfigtoNAS = s.nSetNASConfig;
    m_strMACAddress = s.strMACAddress;
    m_strDisplayName = s.strDisplayName;
    m_strAuthToken = s.strAuthToken;
    m_strSlaveID = s.strSlaveID;
    m_strAccessToken = s.strAccessToken;
    m_dwSetNASConfigFlags = s.unSetNASConfigFlags;
    m_n64ProcessedMaxNotifyLogIdx = s.llProcessedMaxNotifyLogIdx;
    m_n64ProcessedMaxGlobalNotifyLogIdx = s.llProcessedMaxGlobalNotifyLogIdx;
    m_n64ProcessedMaxConfigLogIdx = s.llProcessedMaxConfigLogIdx;
    m_strShareLinkAddr = s.strShareLinkAddr;
    m_nShareLinkAddrType = s.nShareLinkAddrType;
    m_bShareLinkUseSSL = s.nShareLinkUseSSL;
    m_nTeamFolderUserType = s.nTeamFolderUserType;
    m_strTeamFolderUserText = s.strTeamFolderUserText;
    m_bUseSpecifyHttpPort = s.nUseSpecifyHttpPort;
    m_bUseSpecifyHttpsPort = s.nUseSpecifyHttpsPort;
    m_usSpecifyLANHttpPort = s.usSpecifyLANHttpPort;
    m_usSpecifyInternetHttpPort = s.usSpecifyInternetHttpPort;
    m_usSpecifyLANHttpsPort = s.usSpecifyLANHttpsPort;
    m_usSpecifyInternetHttpsPort = s.usSpecifyInternetHttpsPort;
    m_ftLastCheckRecycleBinTime = s.ftLastCheckRecycleBinTime;
    SetFileFilter(s.NasSettings.strFileFilterPolicy);

    // Every missing required value is logged on its own line; the rest is still copied so
    // the caller's failure line and the object show what was there.
    BOOL result = 1;
    auto required = [&](const CString& value, CString& member, LPCWSTR line) {
        if (value.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_ERROR, line, connectionId);
            result = 0;
        } else {
            member = value;
        }
    };
    required(s.strPCName, m_strPCName, L"CTelvaConnection::Open(%d) failed PCName is empty!");
    required(s.strIPAddress, m_strLoginAddress, L"CTelvaConnection::Open(%d) failed LoginAddr is empty!");
    required(s.strNasID, m_strNASUserUID, L"CTelvaConnection::Open(%d) failed NASUserUID is empty!");
    required(s.strNasSUID, m_strNASUID, L"CTelvaConnection::Open(%d) failed NASUID is empty!");
    required(s.strLocalUserID, m_strLocalUserUID,
             L"CTelvaConnection::Open(%d) failed LocalUserUID is empty!");
    required(s.strUserName, m_strUserName, L"CTelvaConnection::Open(%d) failed UserName is empty!");
    m_strLogUserName = m_strUserName;
    m_strNASCUID = s.strNasCUID;
    m_strNASUserCUID = s.strNasUserCUID;
    m_strPassword = s.strPassword;

    // The port, the account e-mail and the addresses first: the port and type choices
    // below read them.
    m_usInternalHttpPort = s.usInternalHttpPort;
    m_usInternalHttpsPort = s.usInternalHttpsPort;
    m_usExternalHttpPort = s.usExternalHttpPort;
    m_usExternalHttpsPort = s.usExternalHttpsPort;
    m_strOzidEmail = s.strOzidEmail;
    Lock();
    m_Addresses = s.Addresses;
    Unlock();

    if (!m_strLoginAddress.IsEmpty()) {
        m_strDisplayAddress = m_strLoginAddress;
        const BOOL specified = m_bSecureConnect ? m_bUseSpecifyHttpsPort : m_bUseSpecifyHttpPort;
        if (specified) {
            const USHORT port = GetPortForAddress(m_strLoginAddress, m_bSecureConnect);
            if (port != 0 && port != m_wPort) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::Open(%d) Specify port (%d->%d)", connectionId,
                          m_wPort, port);
                m_wPort = port;
            }
        }
    }
    if (!s.strDefaultIPAddress.IsEmpty()) {
        m_strDefaultAddress = s.strDefaultIPAddress;
        m_nDefaultAddressType = s.nDefaultIPAddressType;
        if (m_nDefaultAddressType == 0) {
            m_nDefaultAddressType = GetConnectType(m_strDefaultAddress);
            if (m_nDefaultAddressType == TELVA_ADDRESS_CLOUD_NAME && !m_strOzidEmail.IsEmpty())
                m_nDefaultAddressType = TELVA_ADDRESS_RELAY_UNKNOWN;
        }
    }

    if (!s.strVToken.IsEmpty()) {
        m_strVToken = s.strVToken;
        m_LoginInfo.unKind = LOGIN_KIND_TOKEN;
        m_LoginInfo.strCode = s.strVToken;
    }
    m_NasSettings = s.NasSettings;
    m_strDisplayAddress =
        m_bAutoConnect || m_strDefaultAddress.IsEmpty() ? m_strLoginAddress : m_strDefaultAddress;
    Lock();
    for (const PingAddressEntry& entry : m_Addresses)
        if (entry.nType == TELVA_ADDRESS_CLOUD_NAME)
            m_strCloudDNSAddress = entry.strAddress;
    Unlock();

    if (result)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection::Open NAS(%s) IPAddr(%s) username(%s) m_unConnectionID(%d)!",
                  m_strServerName, m_strLoginAddress, m_strUserName, m_unConnectionID);
    else
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection::Open failed NAS(%s) IPAddr(%s) username(%s) m_unConnectionID(%d)",
                  m_strServerName, m_strLoginAddress, m_strUserName, m_unConnectionID);
    return result;
}

BOOL CTelvaConnection::Open(UINT32 connectionId, const CString& regPath) {
    if (connectionId == 0 || regPath.IsEmpty() || m_strPCName.IsEmpty() || m_strLoginAddress.IsEmpty() ||
        m_strNASUserUID.IsEmpty() || m_strNASUID.IsEmpty() || m_strLocalUserUID.IsEmpty() ||
        m_strUserName.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection::Open failed NAS(%s) IPAddr(%s) username(%s) m_unConnectionID(%d)",
                  m_strServerName, m_strLoginAddress, m_strUserName, connectionId);
        return 0;
    }
    m_unConnectionID = connectionId;
    m_bClosing.Set(0);
    m_strRegPath = regPath;
    m_strLogUserName = m_strUserName;
    m_strDisplayAddress =
        m_bAutoConnect || m_strDefaultAddress.IsEmpty() ? m_strLoginAddress : m_strDefaultAddress;
    SetFileFilter(m_NasSettings.strFileFilterPolicy);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::Open NAS(%s) IPAddr(%s) username(%s) m_unConnectionID(%d)!",
              m_strServerName, m_strLoginAddress, m_strUserName, m_unConnectionID);
    return 1;
}

// The filter text's patterns, lower-cased as the filters compare them.
int CTelvaConnection::SetFileFilter(const CString& text) {
    std::vector<CString> patterns;
    TelvaUtils::SplitString(text, L'\t', patterns);
    auto lists = std::make_shared<FileFilterLists>();
    for (CString& pattern : patterns) {
        pattern.MakeLower();
        if (pattern.IsEmpty())
            continue;
        lists->patterns.push_back(pattern);
        lists->bHideDotNames = lists->bHideDotNames || pattern == L".*";
    }
    const int count = static_cast<int>(lists->patterns.size());
    // The pairs' threads read the filter while a login or a settings change replaces it.
    std::lock_guard guard(m_FilterLock);
    m_pFileFilter = std::move(lists);
    return count;
}

// ---------------------------------------------------------------------------------------
// Start, stop, close

int CTelvaConnection::Start(BOOL bReset) {
    if (!m_bEnabled) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::Start NOT Enable!", m_strServerName);
        return 5;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Start Init(%d)!", m_strServerName, bReset);
    m_bStarted = TRUE;
    if (bReset)
        ResetState();
    m_bWipeNoticePosted = FALSE;
    UpdateSyncStatus(nullptr);
    if (!m_hConfigRequestEvent)
        m_hConfigRequestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const DWORD result = StartConnectThread();
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::Start StartConnectThread failed(%d)!",
                  m_strServerName, result);
    return static_cast<int>(result);
}

void CTelvaConnection::Stop(BOOL bLogout) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::Stop(NAS=%s)(user=%s)", m_strServerName, m_strLogUserName);
    m_bClosing.Set(1);
    m_bSessionCloseFailed = FALSE;
    ShutdownLANSync();
    ClearSearchEngineJobList(CStringA("*"));

    if (m_pOwner)
        m_pOwner->CloseSessionDialogs(this);

    // Every thread is told to end before any is waited for, so the bounded waits run side
    // by side; the sessions close only once no thread of the connection can reach them.
    m_CheckCancel.Set(1);
    m_UpdateIPTableStop.Set(1);
    for (int i = 0; i < static_cast<int>(ConnectionWorker::Count); ++i)
        SignalWorker(static_cast<ConnectionWorker>(i));
    if (m_hConfigRequestEvent)
        SetEvent(m_hConfigRequestEvent);

    // Running pings stop at once; their threads are joined once no worker can start more.
    CancelPingThreads(L"Stop");
    if (m_pShareManager)
        m_pShareManager->SetConnectionHandle(nullptr);

    JoinWorker(ConnectionWorker::KeepAlive, 5000, L"keep alive");
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Stop(Stop retry connect thread)", m_strServerName);
    StopRetryConnect();
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Stop(Stop polling thread)", m_strServerName);
    JoinWorker(ConnectionWorker::Polling, 500, L"polling");
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Stop(Stop get NAS status thread)", m_strServerName);
    JoinWorker(ConnectionWorker::NASStatus, 2000, L"get NAS status");
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Stop(Stop process config event thread)",
              m_strServerName);
    JoinWorker(ConnectionWorker::ConfigEvent, 3000, L"process config event");
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Stop(Stop process global event thread)",
              m_strServerName);
    JoinWorker(ConnectionWorker::GlobalEvent, 3000, L"process global event");
    StopConnectThread(1);
    // The address pings, the ping round and the address table end within their request's
    // time limit once cancelled; the connection outlives them.
    JoinPingThreads(30000);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Stop(Stop ping thread)", m_strServerName);
    for (HANDLE* slot : {&m_hPingRoundThread, &m_hReplaceIPTableThread}) {
        Lock();
        HANDLE thread = *slot;
        *slot = nullptr;
        Unlock();
        if (!thread)
            continue;
        if (WaitForSingleObject(thread, 30000) != WAIT_OBJECT_0 && !TerminateThread(thread, 0))
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::Stop(TerminateThread ping thread failed(%x))",
                      m_strServerName, GetLastError());
        CloseHandle(thread);
    }
    JoinPingThreads(30000);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Stop(Stop ping thread finish)", m_strServerName);
    if (m_hConfigRequestEvent) {
        CloseHandle(m_hConfigRequestEvent);
        m_hConfigRequestEvent = nullptr;
    }

    CloseSessions(bLogout);

    SaveIPListRegistry(1);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::Stop(Close connnection m_DestPathInfo.hConnection)",
              m_strServerName);
    if (m_DestPathInfo.hConnection) {
        if (m_bIsValidConnection.load() && m_bSyncCGI && !m_strSlaveID.IsEmpty())
            SaveAuthTokenRegistry();
        const int mode = m_strSlaveID.IsEmpty() ? 1 : (m_bIsValidConnection.load() && !bLogout ? 1 : 0);
        HANDLE handle = m_DestPathInfo.hConnection;
        if (NorbCloseConnection(&handle, mode) == 0)
            m_DestPathInfo.hConnection = nullptr;
    }
    // The engine connection rode the tunnel; the tunnel goes after it.
    WaitKolmCloseThread();
    CloseKolmTunnel();
    {
        std::lock_guard guard(m_FilterLock);
        m_pFileFilter = std::make_shared<FileFilterLists>();
    }
    UpdateSyncStatus(nullptr);
}

void CTelvaConnection::Close(BOOL bLogout) {
    const bool closingLine = m_bClosing.Get() == 0 && !m_strServerName.IsEmpty();
    if (closingLine)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::Close(NAS=%s)(user=%s)", m_strLoginAddress,
                  m_strLogUserName);
    Stop(bLogout);
    // Stop leaves no session; one added from another thread meanwhile is closed here.
    CloseSessions(bLogout);
    Lock();
    m_Addresses.clear();
    Unlock();
    if (closingLine)
        TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] NAS Close", m_strServerName);
}

// ---------------------------------------------------------------------------------------
// Sessions

void CTelvaConnection::CloseSessions(BOOL bLogout) {
    // The first session is taken out under the mutex and closed without it: a session's
    // close may ask the connection for its state.
    for (;;) {
        Lock();
        if (m_Sessions.GetCount() == 0) {
            Unlock();
            return;
        }
        std::shared_ptr<ISessionService> session = m_Sessions.TakeAt(0);
        Unlock();
        if (!session)
            continue;
        BOOL finished = 1;
        session->Close(1, bLogout, &finished);
        if (!finished)
            m_bSessionCloseFailed = TRUE;
    }
}

ISessionService* CTelvaConnection::AddSession(const FolderPairInfo& pair) {
    auto failed = [&]() -> ISessionService* {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection::AddSession failed NAS(%s) DestShareFolder(%s) unConnectionID(%d) "
                  L"unSessionID(%d)",
                  m_strServerName, pair.strShareFolderPath, pair.unConnectionID, pair.unSessionID);
        return nullptr;
    };
    if (m_bClosing.Get() || pair.unSessionID == 0 || pair.unConnectionID != m_unConnectionID)
        return failed();
    ISessionFactory* factory = TelvaGetSessionFactory();
    std::shared_ptr<ISessionService> session(factory ? factory->NewSession(this) : nullptr);
    if (!session || !session->Open(pair))
        return failed();
    Lock();
    // A connection that began to close meanwhile takes no new session: Stop may already be
    // past its sessions.
    if (m_bClosing.Get()) {
        Unlock();
        session->Close(1, 1, nullptr);
        return failed();
    }
    ISessionService* added = session.get();
    m_Sessions.Add(pair.unSessionID, std::move(session));
    Unlock();
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaConnection::AddSession NAS(%s) DestShareFolder(%s) m_unConnectionID(%d) unSessionID(%d)",
        m_strServerName, pair.strShareFolderPath, m_unConnectionID, pair.unSessionID);
    UpdateSyncStatus(nullptr);
    return added;
}

void CTelvaConnection::GetSessionIDList(std::vector<UINT32>& ids) {
    Lock();
    for (int i = 0; i < m_Sessions.GetCount(); ++i) {
        const UINT32 id = static_cast<UINT32>(m_Sessions.GetKeyAt(i));
        if (id != 0 && m_Sessions.GetAt(i))
            ids.push_back(id);
    }
    Unlock();
    if (ids.size() >= 2)
        std::sort(ids.begin(), ids.end());
}

BOOL CTelvaConnection::HasActiveSession() {
    if (!m_bEnabled)
        return 0;
    BOOL active = 0;
    Lock();
    for (int i = 0; i < m_Sessions.GetCount() && !active; ++i)
        if (ISessionService* session = m_Sessions.GetAt(i))
            active = session->GetSyncStatus() != 0;
    Unlock();
    return active;
}

// ---------------------------------------------------------------------------------------
// State

void CTelvaConnection::SetValidConnection(BOOL bValid) {
    const BOOL value = bValid ? 1 : 0;
    if (m_bIsValidConnection.load() == value)
        return;
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] %s(%s:%d)(type=%s)", m_strServerName,
              value ? L"NAS connected" : L"NAS disconnected", m_strLoginAddress, m_wPort,
              m_strAddressTypeName);
    m_bIsValidConnection = value;
    if (value)
        m_strDisplayAddress =
            m_bAutoConnect || m_strDefaultAddress.IsEmpty() ? m_strLoginAddress : m_strDefaultAddress;
}

BOOL CTelvaConnection::UpdateSyncStatus(const BOOL* pPrevious) {
    const BOOL previous = pPrevious ? *pPrevious : m_bSyncStatus.load();
    BOOL active = HasActiveSession();
    if (m_pOwner && m_pOwner->IsAutoTestMode()) {
        Lock();
        const bool none = m_Sessions.GetCount() == 0;
        Unlock();
        if (none)
            active = 1;
    }
    if ((active != 0) == (previous != 0))
        return 0;
    m_bSyncStatus = active;
    // A connection that became active while the keep-alive thread idles gets a check at
    // once rather than at the keep-alive thread's next round.
    if (active && !m_bIsValidConnection.load() && m_dwKeepAliveWait.load() == INFINITE) {
        ConnectionThread& keepAlive = Worker(ConnectionWorker::KeepAlive);
        Lock();
        if (keepAlive.hEvent)
            SetEvent(keepAlive.hEvent);
        Unlock();
    }
    // LAN sync runs only while the account syncs.
    if (active && IsLANSyncReady() && !IsNotReady()) {
        if (!m_bLANSyncRunning.load()) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::UpdateSyncStatus (m_bSyncStatus=%d) StartLANSync",
                      m_strServerName, active);
            StartLANSync(0);
        }
    } else if (m_bLANSyncRunning.load()) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::UpdateSyncStatus (m_bSyncStatus=%d) ShutdownLANSync",
                  m_strServerName, active);
        ShutdownLANSync();
    }
    if (m_pOwner)
        m_pOwner->UpdateConnectionActivityFlag();
    UpdateTrayIcon(1);
    return 1;
}

BOOL CTelvaConnection::GetSyncStatus(BOOL bRefresh) {
    if (bRefresh && m_bSyncStatus.load() != HasActiveSession()) {
        m_bSyncStatus = m_bSyncStatus.load() ? 0 : 1;
        if (m_pOwner)
            m_pOwner->UpdateConnectionActivityFlag();
        UpdateTrayIcon(1);
    }
    if (m_pOwner && m_pOwner->IsAutoTestMode()) {
        Lock();
        const bool none = m_Sessions.GetCount() == 0;
        Unlock();
        if (none)
            m_bSyncStatus = 1;
    }
    return m_bSyncStatus.load();
}

CString CTelvaConnection::GetDisplayAddress(BOOL bCurrent) const {
    if (bCurrent)
        return m_strDisplayAddress;
    CString address = m_strDisplayAddress.IsEmpty() ? m_strLoginAddress : m_strDisplayAddress;
    if (address == TELVA_RELAY_LOCAL_ADDRESS)
        return L"Halvane Link";
    // The China region's dynamic-DNS suffix, with its dot, is 15 characters long.
    if (TelvaUtils::IsCloudHostName(address, 2))
        return address.Left(address.GetLength() - 15);
    return address;
}

CString CTelvaConnection::GetVToken() const {
    return m_LoginInfo.unKind == LOGIN_KIND_TOKEN ? m_LoginInfo.strCode : CString();
}
