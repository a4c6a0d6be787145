// Whether the NAS's sync service can serve this user: a status thread asks the NAS every
// ten minutes (every minute while it rebuilds its databases), checks that the signed-in
// account is still the linked NAS user, and turns the answer into the connection's NAS
// status. The syncing-folder list, one entry per NAS folder the NAS syncs for the user,
// carries each folder's lock state, read/delete mode and volume path to its session.
#include "TelvaConnection.h"
#include "SharedFlag.h"

#include "MainWindowService.h"
#include "NRXIdentityRequests.h"
#include "NRXSyncRequests.h"
#include "NRXText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <algorithm>
#include <memory>

namespace {

// The home sync folder's NAS path, which the NAS never lists itself.
const wchar_t kHomeSyncFolder[] = L"/home/.Telva";

// Waits between status checks: a rebuilding NAS is asked again soon.
constexpr DWORD kRecoveringCheckMs = 60000;
constexpr DWORD kStatusCheckMs = 600000;

// Tries before a NAS user that is not the linked one ends the connection, and the waits
// between them.
constexpr int kUserCheckRepetitions = 6;
constexpr DWORD kUserCheckWaitMs = 30000;
constexpr DWORD kUserCheckSleepMs = 5000;

} // namespace

unsigned __stdcall CTelvaConnection::GetNASStatusThread(void* param) {
    auto* self = static_cast<CTelvaConnection*>(param);
    ConnectionThread& slot = self->Worker(ConnectionWorker::NASStatus);
    for (;;) {
        self->GetNASStatus(self->m_bClosing.Cancel(), slot.hEvent);
        if (!slot.hEvent)
            break;
        ResetEvent(slot.hEvent);
        if (!self->WaitWorkerEvent(ConnectionWorker::NASStatus,
                                   self->m_nNASStatus.load() == 9 ? kRecoveringCheckMs : kStatusCheckMs))
            break;
    }
    return 1;
}

void CTelvaConnection::CheckNASUser(LONG* cancel, HANDLE event) {
    for (int left = kUserCheckRepetitions;;) {
        if (FlagSet(cancel))
            return;
        const int kind = GetAddressKind(m_strLoginAddress);
        const USHORT port = m_bSecureConnect && kind != TELVA_ADDRESS_KIND_RELAY
                                ? m_wPort
                                : GetPortForType(kind, m_bSecureConnect);
        const USHORT tlsPort = m_bSecureConnect ? port : GetPortForType(kind, 1);
        int proxyMode = 0;
        CString proxyServer, proxyUser, proxyPassword;
        ProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
        NasUserIdentity identity;
        if (NRXGetNASUserUID(nullptr, port, m_strLoginAddress, tlsPort, m_bSecureConnect, m_strUserName,
                             UserAgent(), proxyMode, proxyServer, proxyUser, proxyPassword, m_strDeviceID,
                             nullptr, reinterpret_cast<int*>(cancel), &identity, nullptr) != 0)
            return;
        bool sameUser;
        if (!m_strNASUserCUID.IsEmpty() && !identity.strUserCUID.IsEmpty())
            sameUser = Same32(m_strNASUserCUID, identity.strUserCUID);
        else if (!m_strNASUserUID.IsEmpty() && !identity.strUserUID.IsEmpty())
            sameUser = Same32(m_strNASUserUID, identity.strUserUID);
        else
            return;
        if (sameUser)
            return;
        bool sameNas;
        if (!m_strNASCUID.IsEmpty() && !identity.strNasCUID.IsEmpty())
            sameNas = Same32(m_strNASCUID, identity.strNasCUID);
        else
            sameNas = Same32(m_strNASUID, identity.strNasUID);
        if (!sameNas)
            return;
        if (left > 0) {
            // The account may be in the middle of being re-created: asked again a few times
            // before the connection gives it up.
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaConnection(%s)::GetNASStatus NRXGetNASUserUID OSTRA_ERROR_USER_NO_EXIST(%s)(%s) "
                L"Retry(%d)",
                m_strServerName, m_strNASUserUID, identity.strUserUID, left);
            --left;
            if (event) {
                ResetEvent(event);
                WaitForSingleObject(event, kUserCheckWaitMs);
            } else {
                Sleep(kUserCheckSleepMs);
            }
            continue;
        }
        // Another account of the linked NAS is never taken for the linked one, whether or
        // not the NAS calls it an administrator.
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::GetNASStatus NRXGetNASUserUID OSTRA_ERROR_USER_NO_EXIST(%s)(%s)",
                  m_strServerName, m_strNASUserUID, identity.strUserUID);
        if (m_bIsValidConnection.load()) {
            TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] %s(%s:%d)(type=%s)", m_strServerName, L"NAS disconnected",
                      m_strLoginAddress, m_wPort, m_strAddressTypeName);
            m_bIsValidConnection = FALSE;
        }
        m_bConnecting = FALSE;
        m_nConnectError = -6;
        UpdateTrayIcon(1);
        if (!m_bClosing.Get())
            PostMainPage(WM_TELVA_CONNECTION_ITEMS, m_unConnectionID);
        return;
    }
}

void CTelvaConnection::GetNASStatus(LONG* cancel, HANDLE event) {
    if (m_bCheckNASUserUID && m_nConnectError.load() != -6)
        CheckNASUser(cancel, event);
    if (FlagSet(cancel) || m_nConnectError.load() == -3 || m_nConnectError.load() == -12)
        return;

    const BOOL homeCheck = m_bCheckHomeFolder.load();
    TELVA_LOG(homeCheck ? TELVA_LOG_ERROR : TELVA_LOG_INFO,
              L"CTelvaConnection(%s)::GetNASStatus check home folder(%d)", m_strServerName, homeCheck);
    auto reply = std::make_unique<NRXNASStatusInfo>();
    *reply = NRXNASStatusInfo{};
    const int result =
        m_pShareManager ? m_pShareManager->GetNASStatus(homeCheck, *reply, cancel) : ERROR_NOT_SUPPORTED;
    if (result != 0) {
        // The NAS could not be asked: whether it is reachable at all is the keep-alive
        // check's to say, so the service is taken as ready.
        m_bNASServiceReady = TRUE;
        m_nNASStatus = 1;
    } else {
        const NRXNASStatusInfo& r = *reply;
        m_bShareDatabaseReady = r.bLogDBExists && r.bShareDBExists;
        int status = 1;
        if (r.bRecovering) {
            status = 9;
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASStatus bIsRecoverying", m_strServerName);
        } else if (!r.bHomeFolderEnabled) {
            status = 4;
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASStatus bHomeFolderEnable FALSE",
                      m_strServerName);
        } else if (!r.bUserEnabled) {
            status = 5;
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASStatus bTelvaUserEnable FALSE",
                      m_strServerName);
        } else if (!r.bHomeFolderAvailable) {
            status = 8;
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASStatus bHomeFolderAvail FALSE",
                      m_strServerName);
        } else if (!r.bDeviceDBExists) {
            status = 6;
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASStatus bDeviceDBExist FALSE",
                      m_strServerName);
            int none = 0;
            m_nConnectError.compare_exchange_strong(none, -23);
        } else if (!r.bLogDBExists || !r.bShareDBExists) {
            status = 7;
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASStatus bLogDBExist(%d)bShareDBExist(%d)",
                      m_strServerName, r.bLogDBExists, r.bShareDBExists);
        }
        if (status != 1) {
            m_bNASServiceReady = FALSE;
            if (m_nNASStatus.exchange(status) != status)
                UpdateTrayIcon(1);
        } else {
            const BOOL wasReady = m_bNASServiceReady.exchange(TRUE);
            if (m_nNASStatus.exchange(1) != 1 || !wasReady)
                UpdateTrayIcon(1);
        }
        if (r.bDeviceDBExists) {
            int crashed = -23;
            if (m_nConnectError.compare_exchange_strong(crashed, 0))
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASStatus DB had been fixed",
                          m_strServerName);
        }
        int order = 0;
        const BOOL deltaSyncDisabled = m_pOwner && m_pOwner->IsDeltaSyncDisabled();
        m_bNASVersioning = !deltaSyncDisabled && r.bVersioningEnabled && r.bSyncAppVersioningEnabled &&
                           NRXCompareVersion(L"1.0.0", r.szVersioningVersion, &order) && order >= 0;
    }
    m_bCheckHomeFolder = m_nNASStatus.load() == 8;

    // A folder the NAS reported locked, in read/delete mode or moved is looked at again
    // while the tray shows its message.
    if (!m_bNASServiceReady.load() || m_nConnectError.load() != 0 ||
        m_nTrayIconType.load() != TrayIconType_Msg)
        return;
    bool recheck = false;
    for (const auto& session : SessionSnapshot()) {
        if (recheck)
            break;
        const SessionStateValues v = session->GetStateValues();
        recheck = !v.bPollingPending &&
                  (v.nIsLocked || v.nReadDeletable || v.strVolumePath != v.strAppliedVolumePath);
    }
    if (recheck)
        CheckSyncingFolderStatus(cancel);
}

void CTelvaConnection::CheckHomeFolderAvail() {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::CheckHomeFolderAvail", m_strServerName);
    m_bCheckHomeFolder = TRUE;
    Lock();
    if (HANDLE event = Worker(ConnectionWorker::NASStatus).hEvent)
        SetEvent(event);
    Unlock();
}

SyncingFolderEntry CTelvaConnection::HomeFolderEntry(LONG* cancel) {
    if (m_strNASPrivateFolder.IsEmpty() && m_DestPathInfo.hConnection) {
        auto info = std::make_unique<NorbConnectionInformation>();
        *info = NorbConnectionInformation{};
        if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_HOME, m_strSlaveID, cancel,
                                         info.get()) == 0 &&
            info->szHomePath[0]) {
            CString folder = info->szHomePath;
            if (folder.Right(1) != L"/")
                folder += L"/";
            m_strNASPrivateFolder = folder + L".Telva";
        }
    }
    SyncingFolderEntry home;
    home.nValid = 1;
    home.nPrivilege = 2;
    home.strSlaveID = m_strSlaveID;
    home.strFolderName = kHomeSyncFolder;
    home.strFolderPath = kHomeSyncFolder;
    home.strRealPath = m_strNASPrivateFolder;
    return home;
}

DWORD CTelvaConnection::UpdateNASSyncingFolderList(LONG* cancel, BOOL bLANSyncCheck, BOOL bRefresh) {
    std::vector<SyncingFolderEntry> list{HomeFolderEntry(cancel)};
    const int adminBefore = m_bAdminUser;
    int admin = adminBefore;
    const BOOL cluster = !m_strSlaveID.IsEmpty();
    // Without folder pairing the NAS has no list to give: sharing is not enabled for it.
    DWORD result = ERROR_NOT_SUPPORTED;
    if (m_bSupportFolderPairing && m_pShareManager) {
        CStringA clientKey(m_strLANSyncClientKey);
        result = static_cast<DWORD>(m_pShareManager->GetSyncingFolderList(
            m_DestPathInfo.hConnection, list, cluster, cluster && bRefresh, m_strSlaveID, &admin,
            m_strUserName, clientKey, cancel));
        if (result == 0)
            m_strLANSyncClientKey = clientKey;
    }
    const BOOL lanSyncReady = IsLANSyncReady();
    std::vector<SyncingFolderEntry> old;
    Lock();
    if ((result == 0 && list.size() > 1) || SyncingFoldersSnapshot()->empty()) {
        if (lanSyncReady)
            old = *SyncingFoldersSnapshot();
        ReplaceSyncingFolders(std::move(list));
    }
    Unlock();
    if (result != 0)
        return result;
    if (admin != adminBefore) {
        m_bAdminUser = admin;
        if (m_DestPathInfo.hConnection)
            NorbIsAdmin(m_DestPathInfo.hConnection, admin);
    }
    // LAN sync follows the list's client key; a folder whose LAN-sync key changed or that
    // the NAS no longer lists is withdrawn from the LAN peers, which would otherwise keep
    // serving it under the old key.
    if (bLANSyncCheck && !lanSyncReady && m_bLANSyncRunning.load())
        ShutdownLANSync();
    else if (bLANSyncCheck && lanSyncReady && !m_bLANSyncRunning.load())
        StartLANSync(0);
    else if (bLANSyncCheck && lanSyncReady && m_bLANSyncRunning.load()) {
        const std::vector<SyncingFolderEntry> current = GetSyncingFolders();
        for (const SyncingFolderEntry& before : old) {
            if (before.strFolderKey.IsEmpty())
                continue;
            const auto now = std::find_if(current.begin(), current.end(), [&](const SyncingFolderEntry& e) {
                return e.strClientKey == before.strClientKey;
            });
            if (now != current.end() && now->strFolderKey == before.strFolderKey)
                continue;
            TELVA_LOG(TELVA_LOG_ERROR,
                      now != current.end()
                          ? L"CTelvaConnection(%s)::UpdateNASSyncingFolderList Key change(1)(%s)"
                          : L"CTelvaConnection(%s)::UpdateNASSyncingFolderList Key change(2)(%s)",
                      m_strServerName, L"");
            if (m_pOwner)
                m_pOwner->RemoveShareFolderSid(m_strNASUID, m_strNASCUID, before.strClientKey);
        }
    }
    return 0;
}

std::vector<SyncingFolderEntry> CTelvaConnection::GetSyncingFolders() {
    return *SyncingFoldersSnapshot();
}

std::shared_ptr<const std::vector<SyncingFolderEntry>> CTelvaConnection::SyncingFoldersSnapshot() const {
    std::lock_guard guard(m_SyncingFoldersLock);
    return m_pSyncingFolders;
}

void CTelvaConnection::ReplaceSyncingFolders(std::vector<SyncingFolderEntry> list) {
    auto replacement = std::make_shared<const std::vector<SyncingFolderEntry>>(std::move(list));
    std::lock_guard guard(m_SyncingFoldersLock);
    m_pSyncingFolders.swap(replacement);
}

void CTelvaConnection::CheckSyncingFolderStatus(LONG* cancel) {
    Lock();
    if (m_bCheckingFolders) {
        Unlock();
        return;
    }
    m_bCheckingFolders = TRUE;
    Unlock();
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::CheckSyncingFolderStatus", m_strServerName);
    if (UpdateNASSyncingFolderList(cancel, 0, 0) == 0) {
        const auto folders = SyncingFoldersSnapshot();
        // The pairs are visited without the connection mutex: each takes its own lock, which
        // a pair's admission holds while it visits the connections.
        for (const auto& session : SessionSnapshot()) {
            const CString sharePath = session->GetShareFolderPath();
            int readDeletable = 0, locked = 0;
            CString volumePath;
            for (const SyncingFolderEntry& entry : *folders) {
                if (entry.strFolderPath != sharePath)
                    continue;
                readDeletable = entry.nReadDeletable;
                locked = entry.nShareFolderLock || entry.nVolumeLock ? 1 : 0;
                volumePath = entry.strVolumePath;
                break;
            }
            const SessionStateValues v = session->GetStateValues();
            if (readDeletable != v.nReadDeletable) {
                // The home folder turned read/delete: the connection itself is checked again.
                if (session->IsShareRoot() && readDeletable) {
                    Lock();
                    m_bCheckConnectionNow = TRUE;
                    WakeIdleKeepAlive();
                    Unlock();
                }
                session->UpdateReadDeletable(readDeletable);
            }
            if (locked != v.nIsLocked)
                session->UpdateIsLocked(locked);
            if (volumePath != v.strVolumePath)
                session->UpdateVolumePath(volumePath);
        }
    }
    Lock();
    m_bCheckingFolders = FALSE;
    Unlock();
}

BOOL CTelvaConnection::IsLowDiskSpaceForSpaceSaving(int percentage) {
    if (percentage == 0)
        return FALSE;
    std::vector<CString> roots;
    for (const auto& session : SessionSnapshot()) {
        if (!session->IsSpaceSaving() || !session->GetStateValues().bSyncRootConnected)
            continue;
        const CString root = session->GetLocalSyncPath().Left(3);
        if (std::none_of(roots.begin(), roots.end(),
                         [&](const CString& r) { return r.CompareNoCase(root) == 0; }))
            roots.push_back(root);
    }
    for (const CString& root : roots)
        if (!TelvaUtils::LocalDiskSizeAvailByPercentage(percentage, root))
            return TRUE;
    return FALSE;
}
