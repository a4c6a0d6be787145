// What the NAS supports, derived from its version texts after each login and reopen, and
// the two small NAS-information loaders beside it.
#include "TelvaConnection.h"

#include "ConfigKey.h"
#include "TelvaDebugLog.h"

#include "NRXText.h"

#include <memory>

namespace {

// "At least `floor`": the two versions compare part by part and the first is not older.
BOOL AtLeast(const CString& version, LPCWSTR floor) {
    int order = 0;
    return NRXCompareVersion(floor, version, &order) && order >= 0 ? 1 : 0;
}

// "Above `floor`": it compares and is newer.
BOOL Above(const CString& version, LPCWSTR floor) {
    int order = 0;
    return NRXCompareVersion(floor, version, &order) && order > 0 ? 1 : 0;
}

} // namespace

void CTelvaConnection::UpdateNASSupportFunc() {
    // The record is large (several kilobytes of fixed texts), so it lives on the heap.
    auto info = std::make_unique<NorbConnectionInformation>();
    const HANDLE engine = m_DestPathInfo.hConnection;

    if (NorbGetConnectionInformation(engine, NORB_CI_NAS_VERSION, m_strSlaveID, m_bClosing.Cancel(),
                                     info.get()) == 0) {
        m_strNASVersion = info->szNASVersion;
        m_strNASBuildNumber = info->szNASBuild;
        m_bSupportMultiPathLink = AtLeast(m_strNASVersion, L"4.1");
        m_bSupportGetandCreateLink = AtLeast(m_strNASVersion, L"4.1");
        m_bSupportCreateLinkbySkyrel = AtLeast(m_strNASVersion, L"4.2");
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaConnection(%s)::UpdateNASSupportFunc (NASVersion=%s)(NASBuildNum = "
            L"%s)(SupportMultiPathLink=%d)(SupportGetandCreateLink=%d)(m_bSupportCreateLinkbySkyrel=%d)("
            L"MaxMultiPartFileSize=%lld)",
            m_strServerName, m_strNASVersion, m_strNASBuildNumber, m_bSupportMultiPathLink,
            m_bSupportGetandCreateLink, m_bSupportCreateLinkbySkyrel,
            static_cast<LONGLONG>(m_ullMaxMultiPartFileSize));
    }

    *info = NorbConnectionInformation{};
    if (NorbGetConnectionInformation(engine, NORB_CI_APP_VERSION | NORB_CI_PACKAGE, m_strSlaveID,
                                     m_bClosing.Cancel(), info.get()) != 0)
        return;
    const CString syncServer = info->szAppVersion;
    if (!syncServer.IsEmpty()) {
        m_strSyncServerVersion = syncServer;
        m_bSupportCheckProfile = Above(syncServer, L"1.0.0");
        m_bSupportCheckSyncSingalNum = AtLeast(syncServer, L"1.1.0");
        m_bSupportLANSync = AtLeast(syncServer, L"4.0.3");
        m_bSupportInternalConfig = AtLeast(syncServer, L"4.0.3");
        m_bSupportSetNASConfig = AtLeast(syncServer, L"2.1.0");
        m_bSupportFolderPairing = AtLeast(syncServer, L"3.0.0");
        m_bSupportCheckPrivilegeEx = AtLeast(syncServer, L"3.0.1");
        m_bSupportFixTeamFolderLink = AtLeast(syncServer, L"3.0.2");
        m_bSupportFolderQuota = AtLeast(syncServer, L"4.0.1");
        m_bSupportSyncServer402 = AtLeast(syncServer, L"4.0.2");
        m_bSupportSyncServer403 = AtLeast(syncServer, L"4.0.3");

        if (AtLeast(syncServer, L"3.0.2")) {
            m_bSupportMultiPart = 1;
            if (m_nCurrentAddressType == 0)
                m_nCurrentAddressType = GetConnectType(m_strLoginAddress);
            const ULONGLONG setting = DefaultMultiPartSize();
            switch (m_nCurrentAddressType) {
            case TELVA_ADDRESS_LAN:
            case TELVA_ADDRESS_DEVICE_NAME:
                m_ullMaxMultiPartFileSize = setting;
                break;
            case TELVA_ADDRESS_WAN:
            case TELVA_ADDRESS_CLOUD_NAME:
            case TELVA_ADDRESS_DDNS:
                m_ullMaxMultiPartFileSize =
                    setting < TELVA_WAN_MULTIPART_LIMIT ? setting : TELVA_WAN_MULTIPART_LIMIT;
                break;
            default:
                // A relay tunnel or an unclassified host carries no multipart transfer.
                m_ullMaxMultiPartFileSize = 0;
                break;
            }
        } else {
            m_bSupportMultiPart = 0;
        }
        m_bSupportBuildNASCache = AtLeast(syncServer, L"4.0.4");
        m_bSupportSpecialCharFile = AtLeast(syncServer, L"5.0.1");
        if (!m_bSupportSpecialCharFile) {
            CConfigKey advanced;
            if (!m_strRegPath.IsEmpty() &&
                advanced.Create(SubKeyPath(L"\\Settings\\Advanced"), KEY_SET_VALUE) == ERROR_SUCCESS)
                advanced.DeleteValue(L"SpecialCharFile");
            m_NasSettings.nSpecialCharFile = 0;
        }
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaConnection(%s)::UpdateNASSupportFun (NASTelvaVersion=%s)(SupportCheckProfile = "
            L"%d)(m_bSupportCheckSyncSingalNum=%d)(m_bSupportSetNASConfig=%d)(m_bSupportFolderPairing=%d)(m_"
            L"bSupportCheckPrivilegeEx=%d)(m_bSupportFixTeamFolderLink=%d)(m_bSupportBuildNASCache=%d)(m_"
            L"bSupportSpecialCharFile=%d)",
            m_strServerName, m_strSyncServerVersion, m_bSupportCheckProfile, m_bSupportCheckSyncSingalNum,
            m_bSupportSetNASConfig, m_bSupportFolderPairing, m_bSupportCheckPrivilegeEx,
            m_bSupportFixTeamFolderLink, m_bSupportBuildNASCache, m_bSupportSpecialCharFile);
    }

    m_bCheckNASUserUID = 1;
    const CString package = info->szAppPackageVersion;
    if (package.IsEmpty())
        return;
    m_strSyncServerPackageVersion = package;
    // The 4.3 line has the bundle build from 4.3.0.8, the later ones from 4.4.0.4.
    const LPCWSTR bundleFloor = package.Left(4) == L"4.3." ? L"4.3.0.8" : L"4.4.0.4";
    if (AtLeast(package, bundleFloor))
        m_bSupportBundlBuild = 1;
    if (Above(package, L"4.4.0.6"))
        m_bCheckNASUserUID = 0;
}

void CTelvaConnection::UpdateNASStaticInfo() {
    m_strNASModel.Empty();
    m_strNASFirmwareVersion.Empty();
    if (!m_bSupportCheckSyncSingalNum)
        return;
    auto info = std::make_unique<NorbConnectionInformation>();
    if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_MODEL, m_strSlaveID,
                                     m_bClosing.Cancel(), info.get()) != 0)
        return;
    m_strNASModel = info->szModel;
    m_strNASFirmwareVersion = info->szFirmwareVersion;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::UpdateNASStaticInfo (NASModel=%s)(NASFWVersion=%s)",
              m_strServerName, m_strNASModel, m_strNASFirmwareVersion);
}

void CTelvaConnection::UpdateNASPathList() {
    auto info = std::make_unique<NorbConnectionInformation>();
    if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_VETO_FILES, m_strSlaveID,
                                     m_bClosing.Cancel(), info.get()) != 0)
        return;
    // The list is the names between slashes ("/a/b" and "/a/b/" both name a and b); empty
    // pieces from doubled slashes name nothing.
    std::vector<CString> patterns;
    const CString text = info->szVetoFiles;
    int start = 0;
    while (start <= text.GetLength()) {
        int slash = text.Find(L'/', start);
        if (slash < 0)
            slash = text.GetLength();
        const CString name = text.Mid(start, slash - start);
        if (!name.IsEmpty())
            patterns.push_back(name);
        start = slash + 1;
    }
    // The sessions' emptiness tests read the list from their own threads.
    auto list = std::make_shared<const std::vector<CString>>(std::move(patterns));
    std::lock_guard guard(m_NASPathListLock);
    m_pNASPathList = std::move(list);
}

std::vector<CString> CTelvaConnection::GetVetoFileList() const {
    return *NASPathListSnapshot();
}

std::shared_ptr<const std::vector<CString>> CTelvaConnection::NASPathListSnapshot() const {
    std::lock_guard guard(m_NASPathListLock);
    return m_pNASPathList;
}

BOOL CTelvaConnection::IsLANSyncReady() const {
    return m_NASInternalSettings.nEnableLANSync != 0 && m_bSecureConnect &&
                   !m_strLANSyncClientKey.IsEmpty() && m_bSupportLANSync && m_NasSettings.nLANSync
               ? 1
               : 0;
}

LanAnnouncerIdentity CTelvaConnection::GetLanAnnouncerIdentity() const {
    LanAnnouncerIdentity identity;
    identity.strLocalUserUID = m_strLocalUserUID;
    identity.strNASUID = m_strNASUID;
    identity.strNASCUID = m_strNASCUID;
    identity.strNASUserUID = m_strNASUserUID;
    identity.strKey = m_strLANSyncClientKey;
    return identity;
}

void CTelvaConnection::DispatchUDPInfo(const LanAnnouncement& announcement) {
    // Kind 2 names the folders a client added since its last announcement. Its periodic
    // full list stops after an address change until LAN sync starts again, so what it adds
    // meanwhile arrives only this way.
    if (announcement.nKind != 1 && announcement.nKind != 2 && announcement.nKind != 3)
        return;
    // The sessions are called without the connection mutex (they take their own locks),
    // one at a time by id, so one removed meanwhile is simply not found.
    std::vector<UINT32> ids;
    GetSessionIDList(ids);
    if (announcement.nKind == 1) {
        for (UINT32 id : ids) {
            ISessionService* session = GetSessionByID(id);
            if (session && !session->CheckStopAction(0))
                session->UpdateLanEngines(announcement);
        }
        return;
    }
    for (const CString& text : announcement.texts) {
        for (UINT32 id : ids) {
            ISessionService* session = GetSessionByID(id);
            if (!session)
                continue;
            const BOOL match = session->IsShareRoot() ? session->IsInPathList(text)
                                                      : session->GetShareFolderUID().CompareNoCase(text) == 0;
            if (match)
                session->UpdateUDPInfo(announcement, text);
        }
    }
}
