// What the rest of the program asks of a connection about its folder pairs and settings:
// the pairs by id, the home sync folder's local paths, the folders to monitor, the values a
// login left, the proxy and the LAN-sync switch.
#include "TelvaConnection.h"

#include "ConfigKey.h"
#include "ShareManagerService.h"
#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

ISessionService* CTelvaConnection::GetSessionByID(UINT32 sessionId) {
    if (sessionId == 0)
        return nullptr;
    Lock();
    ISessionService* session = m_Sessions.Lookup(sessionId);
    Unlock();
    return session;
}

void CTelvaConnection::BuildShareSubPath(CString& out, const CString& relativePath) {
    out.Empty();
    Lock();
    for (int i = 0; i < m_Sessions.GetCount(); ++i) {
        ISessionService* session = m_Sessions.GetAt(i);
        if (!session || !session->IsShareRoot())
            continue;
        CString sub = session->GetShareSubPath();
        if (sub.IsEmpty()) {
            out = session->GetLocalSyncPath();
            break;
        }
        sub.Replace(L'/', L'\\');
        if (!sub.IsEmpty() && sub[0] == L'\\')
            sub.Delete(0);
        sub += L"\\";
        const int n = sub.GetLength();
        const int m = relativePath.GetLength();
        if (sub.CompareNoCase(relativePath) == 0 ||
            (m >= n && relativePath.Left(n).CompareNoCase(sub) == 0) ||
            (n >= m && sub.Left(m).CompareNoCase(relativePath) == 0)) {
            out = session->GetLocalSyncPath();
            break;
        }
    }
    Unlock();
}

void CTelvaConnection::GetLocalPathOfNasPath(CString& out, const CString& nasPath, int flag) {
    out.Empty();
    CString path = nasPath;
    if (!path.IsEmpty() && path[0] == L'/')
        path.Delete(0);
    // The translation may take the pair's lock and read its tables: the pairs are walked on
    // a snapshot, without the connection mutex.
    for (const auto& session : SessionSnapshot()) {
        if (!session->IsShareRoot())
            continue;
        const SyncPathInfo* nas = session->GetDestPathInfo();
        const CString root = nas->szConnectPath;
        CString treePath;
        CString sub = session->GetShareSubPath();
        if (!sub.IsEmpty()) {
            sub.Delete(0);
            if (sub.IsEmpty() || sub[sub.GetLength() - 1] != L'/')
                sub += L"/";
            CString candidate = path;
            if (candidate.IsEmpty() || candidate[candidate.GetLength() - 1] != L'/')
                candidate += L"/";
            if (candidate.GetLength() < sub.GetLength() ||
                candidate.Left(sub.GetLength()).CompareNoCase(sub) != 0)
                continue;
            CString rest = candidate.Mid(sub.GetLength());
            if (!rest.IsEmpty() && rest[rest.GetLength() - 1] == L'/')
                rest.Delete(rest.GetLength() - 1);
            if (rest.IsEmpty())
                treePath = root;
            else
                treePath.Format(L"%s/%s", root, rest);
        } else {
            treePath.Format(L"%s%c%s", root, nas->wPathSymbol ? nas->wPathSymbol : L'/', path);
        }
        session->TranslateBackDir(out, treePath, root.GetLength(),
                                  session->GetMonitoredPathInfo()->szConnectPath, nullptr, flag);
        break;
    }
}

void CTelvaConnection::CollectMonitoredPaths(std::vector<CString>& list, BOOL withSyncRootIds) {
    if (!m_bEnabled)
        return;
    const bool cloudFiles = m_pOwner && m_pOwner->IsCloudFilesSupported();
    Lock();
    for (int i = 0; i < m_Sessions.GetCount(); ++i) {
        ISessionService* session = m_Sessions.GetAt(i);
        if (!session || !session->IsEnabled())
            continue;
        CString folder = session->GetLocalSyncPath();
        if (folder.IsEmpty())
            continue;
        if (folder[folder.GetLength() - 1] == L'\\')
            folder.Delete(folder.GetLength() - 1);
        bool listed = false;
        for (const CString& entry : list) {
            const int tab = entry.Find(L'\t');
            listed = listed || (tab < 0 ? entry : entry.Left(tab)).CompareNoCase(folder) == 0;
        }
        if (listed)
            continue;
        if (withSyncRootIds && cloudFiles && session->IsSpaceSaving()) {
            const CString key = TelvaUtils::GetSessionKeyName(session->GetRegKeyPath());
            if (!key.IsEmpty())
                folder += L"\t" + key;
        }
        list.push_back(folder);
    }
    Unlock();
}

void CTelvaConnection::UpdateMaxFileListCount() {
    UINT count = 0;
    Lock();
    for (int i = 0; i < m_Sessions.GetCount() && count == 0; ++i)
        if (ISessionService* session = m_Sessions.GetAt(i))
            count = session->GetMaxFileListCount();
    Unlock();
    m_unMaxFileListCount = count;
}

ConnectionLoginValues CTelvaConnection::GetLoginInfo() const {
    ConnectionLoginValues v;
    v.nSecureConnect = m_bSecureConnect;
    v.nAutoConnect = m_bAutoConnect;
    v.nUseSpecifyHttpPort = m_bUseSpecifyHttpPort;
    v.nUseSpecifyHttpsPort = m_bUseSpecifyHttpsPort;
    v.usSpecifyLANHttpPort = m_usSpecifyLANHttpPort;
    v.usSpecifyInternetHttpPort = m_usSpecifyInternetHttpPort;
    v.usSpecifyLANHttpsPort = m_usSpecifyLANHttpsPort;
    v.usSpecifyInternetHttpsPort = m_usSpecifyInternetHttpsPort;
    v.strPCName = m_strPCName;
    v.strServerName = m_strServerName;
    v.strLoginAddress = m_strLoginAddress;
    v.strDefaultAddress = m_strDefaultAddress;
    v.nDefaultAddressType = m_nDefaultAddressType;
    v.strCloudDeviceName = m_strCloudDNSAddress;
    v.strMACAddress = m_strMACAddress;
    v.strSlaveID = m_strSlaveID;
    v.usPort = m_wPort;
    v.strUserName = m_strUserName;
    v.strPassword = m_strPassword;
    v.strVToken = GetVToken();
    v.nVTokenValid = v.strVToken.IsEmpty() ? 0 : 1;
    v.strNasID = m_strNASUserUID;
    v.strNasSUID = m_strNASUID;
    v.strNasCUID = m_strNASCUID;
    v.strNasUserCUID = m_strNASUserCUID;
    v.strLocalUserID = m_strLocalUserUID;
    v.strDeviceID = m_strDeviceID;
    v.usInternalHttpPort = m_usInternalHttpPort;
    v.usInternalHttpsPort = m_usInternalHttpsPort;
    v.usExternalHttpPort = m_usExternalHttpPort;
    v.usExternalHttpsPort = m_usExternalHttpsPort;
    v.strOzidEmail = m_strOzidEmail;
    v.strAccessToken = m_strAccessToken;
    v.Addresses = m_Addresses;
    return v;
}

void CTelvaConnection::ApplyProxySettings(int mode, const CString& address, const CString& userName,
                                          const CString& password) {
    if (!m_DestPathInfo.hConnection)
        return;
    NorbSetProxyInfo(m_DestPathInfo.hConnection, mode, address, userName, password);
    if (m_pShareManager)
        m_pShareManager->SetProxyInfo(mode, address, userName, password);
}

void CTelvaConnection::SetLANSyncSettings() {
    m_NasSettings.nLANSync = 1;
    CConfigKey mode;
    if (m_strRegPath.IsEmpty() || mode.Create(SubKeyPath(L"\\Settings\\Mode")) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::SetLANSyncSettings RegCreateKeyEx failed(%d)",
                  m_strServerName, GetLastError());
    else if (mode.SetDword(L"LANSync", 1) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::SetLANSyncSettings Fail to update LAN sync to registry(%d)",
                  m_strServerName, GetLastError());
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::SetLANSyncSettings StartLANSync", m_strServerName);
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] LanSync Enable", m_strServerName);
    StartLANSync(0);
}

void CTelvaConnection::DisableLANSync() {
    m_NasSettings.nLANSync = 0;
    if (!m_strRegPath.IsEmpty())
        SHDeleteValueW(HKEY_CURRENT_USER, SubKeyPath(L"\\Settings\\Mode"), L"LANSync");
    ShutdownLANSync();
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] LanSync Disable", m_strServerName);
}

void CTelvaConnection::ClearAccountRenewal() {
    m_bAccountRenewal = FALSE;
    m_llLastDeviceQuery = 0;
}

NasHostInfo CTelvaConnection::GetChosenHost() const {
    std::lock_guard<std::mutex> lock(m_ChosenHostLock);
    return m_ChosenHost;
}

void CTelvaConnection::SetChosenHost(const NasHostInfo& host) {
    std::lock_guard<std::mutex> lock(m_ChosenHostLock);
    m_ChosenHost = host;
}
