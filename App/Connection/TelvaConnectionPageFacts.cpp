// What the main page reads of the connection and asks of it: its facts copied under the
// connection mutex, and the NAS folder whose quota the page shows.
#include "TelvaConnection.h"

ConnectionPageFacts CTelvaConnection::GetPageFacts() {
    ConnectionPageFacts f;
    // Read before the mutex: the quota getters take it themselves.
    f.llQuotaUsed = GetQuotaUsed();
    f.llQuotaFree = GetQuotaFree();
    Lock();
    f.bEnabled = m_bEnabled;
    f.bConnected = m_DestPathInfo.hConnection != nullptr;
    f.nStatusKind = m_nTrayIconType.load();
    f.strStatusText = m_strTrayTitle;
    f.strStatusDetail = m_strStatusText;
    f.bConnecting = m_bConnecting.load();
    f.nLastLoginError = m_nConnectError.load();
    f.bFirstConnectDone = m_bNotifiedMainPage.load();
    f.bSSL = m_bSecureConnect;
    f.bAutoConnect = m_bAutoConnect;
    f.strCurrentAddress = m_strLoginAddress;
    f.strConfiguredAddress = m_strDefaultAddress;
    f.nConfiguredAddressType = m_nDefaultAddressType;
    f.strTunnelAddress = m_strEngineAddress;
    f.strDisplayAddress = GetDisplayAddress(FALSE);
    f.strAddressTypeName = m_strAddressTypeName;
    f.strServerName = m_strServerName;
    f.strNASVersion = m_strNASVersion;
    f.strCloudDeviceName = m_strDeviceCloudName;
    f.strOzidAccount = m_strOzidEmail;
    f.bOzidExpired = m_bAccountRenewal.load();
    f.bOtherNASDetected = f.bConnected ? FALSE : IsNewNASDetected();
    f.bQuotaKnown = m_bQuotaKnown.load();
    f.fQuotaPercent = m_fQuotaPercent.load();
    f.bFolderQuota = m_bSupportFolderQuota;
    f.strQuotaFolder = m_strQuotaFolder;
    f.bVolumeRefreshBusy = m_bVolumeUpdateRunning;
    f.unMaxFileListCount = m_unMaxFileListCount.load();
    Unlock();
    return f;
}

void CTelvaConnection::SetQuotaFolder(const CString& folder) {
    Lock();
    m_strQuotaFolder = folder;
    Unlock();
}

void CTelvaConnection::RefreshQuota() {
    UpdateQuotaInfo(TRUE);
}
