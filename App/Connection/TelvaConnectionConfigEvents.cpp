// The NAS's two notification logs for this client and what the connection does with
// them: the configuration-event thread pages through the configuration-notify log (this
// device's configuration and share events) and pushes the user's pending settings; the
// global-event thread pages through the global-notify log (the access list, the folder
// list, the configuration, the internal settings). The polling thread wakes each when the
// NAS's index passed the processed one; the processed indexes survive in the registry.
#include "TelvaConnection.h"

#include "TelvaDebugLog.h"

#include "User.h"
#include "Win32.h"

#include <algorithm>

namespace {

// The configuration-notify log is paged eleven indexes at a time, the global log two.
constexpr LONGLONG kConfigPageSpan = 10;
constexpr LONGLONG kGlobalPageSpan = 1;

// Event actions of the two logs.
constexpr int kActionConfig = 0;
constexpr int kActionAclChanged = 2;
constexpr int kActionAclChanged2 = 3;
constexpr int kActionFolderList = 4;
constexpr int kActionShare = 5;
constexpr int kActionInternal = 7;
constexpr int kShareItemType = 28;

} // namespace

DWORD CTelvaConnection::ClearConfigFlags(DWORD mask, DWORD done) {
    return mask & ~(done & (NAS_SETTING_ALL_ITEMS | NAS_SETTING_PHOTO_THUMBNAIL));
}

BOOL CTelvaConnection::CheckNASConfigFlags(DWORD mask) {
    Lock();
    const NRX_TELVA_CONFIG_ACL_INFO acl = m_ConfigACL;
    Unlock();
    // Only an administrator who keeps the settings behind the manager password asks for it.
    if (acl.bManagerMode != 1 || acl.bUseManagerPassword != 1)
        return 0;
    if ((mask & NAS_SETTING_FILE_FILTER) && acl.bBlackFileFilter != 1)
        return 1;
    if ((mask & NAS_SETTING_CONFLICT_POLICY) && acl.bConflictPolicy != 1)
        return 1;
    if ((mask & NAS_SETTING_SYNC_MODE) && acl.bSmartSync != 1)
        return 1;
    if ((mask & 0x0FF8) && acl.bMails != 1)
        return 1;
    return 0;
}

NasConfigPermissions CTelvaConnection::GetNasConfigPermissions() const {
    auto* self = const_cast<CTelvaConnection*>(this);
    self->Lock();
    const NRX_TELVA_CONFIG_ACL_INFO acl = m_ConfigACL;
    self->Unlock();
    NasConfigPermissions p;
    p.nManagerMode = acl.bManagerMode;
    p.nUseManagerPassword = acl.bUseManagerPassword;
    p.nClientSetConfig = acl.bClientSetConfig;
    p.nSmartSync = acl.bSmartSync;
    p.nConflictPolicy = acl.bConflictPolicy;
    p.nBlackFileFilter = acl.bBlackFileFilter;
    p.nAll = acl.bMails;
    return p;
}

void CTelvaConnection::GetNASConfigACLSettings() {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::GetNASConfigACLSettings", m_strServerName);
    if (!m_pShareManager)
        return;
    HANDLE engine;
    CString host;
    USHORT port;
    UseOwnShareEndpoint(engine, host, port);
    NRX_TELVA_CONFIG_ACL_INFO flags{};
    const int result = m_pShareManager->GetConfigACLInfo(flags, m_bClosing.Cancel(), engine, host, port);
    if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASConfigACLSettings fail dwResult = %d",
                  m_strServerName, result);
        return;
    }
    Lock();
    m_ConfigACL = flags;
    Unlock();
}

void CTelvaConnection::SetConfigRequest(const CString& password, int verdict) {
    Lock();
    m_strConfigPassword = password;
    m_nConfigPasswordVerdict = verdict;
    HANDLE event = m_hConfigRequestEvent;
    if (event)
        SetEvent(event);
    Unlock();
}

CString CTelvaConnection::GetConfigRequestText() const {
    auto* self = const_cast<CTelvaConnection*>(this);
    self->Lock();
    const CString password = m_strConfigPassword;
    self->Unlock();
    return password;
}

void CTelvaConnection::SetConfigPromptAnswer(int answer) {
    m_nConfigPromptAnswer = answer;
    Lock();
    if (m_hConfigRequestEvent)
        SetEvent(m_hConfigRequestEvent);
    Unlock();
}

unsigned __stdcall CTelvaConnection::AuthConfigThreadProc(void* param) {
    auto* request = static_cast<AuthConfigRequest*>(param);
    if (!request)
        return 0;
    CTelvaConnection* c = request->pConnection;
    if (c && c->m_pOwner && c->m_pShareManager) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::AuthConfigManagerPassword", c->m_strServerName);
        int verdict = -1;
        const int result =
            c->m_pShareManager->AuthConfigPassword(request->strPassword, &verdict, request->pCancel);
        request->nResult = verdict;
        if (result == 0) {
            // Only a password the NAS accepted is kept: a refused one would be tried first
            // (and sent with the next settings) from then on.
            if (verdict == 0) {
                c->Lock();
                c->m_strConfigPassword = request->strPassword;
                c->Unlock();
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::AuthConfigThreadProc AuthConfig success",
                          c->m_strServerName);
            } else
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::AuthConfigThreadProc AuthConfig(%d)(%d) failed",
                          c->m_strServerName, result, verdict);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNASConfigACLSettings fail dwResult = %d",
                      c->m_strServerName, result);
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::AuthConfigThreadProc AuthConfig(%d)(%d) failed",
                      c->m_strServerName, result, verdict);
        }
    }
    if (request->hNotifyWnd)
        PostMessageW(request->hNotifyWnd, WM_TELVA_SETTINGS_DONE, 0, 0);
    return 0;
}

BOOL CTelvaConnection::WaitConfigRetry(DWORD waitMs) {
    // Woken early by the polling thread, the pause goes on: a failing NAS is asked again
    // only once it is over, or never when the thread is told to stop.
    ConnectionThread& slot = Worker(ConnectionWorker::ConfigEvent);
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    for (;;) {
        if (slot.bStop.load() || m_bClosing.Get())
            return FALSE;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return TRUE;
        if (!slot.hEvent)
            Sleep(static_cast<DWORD>(deadline - now));
        else
            WaitForSingleObject(slot.hEvent, static_cast<DWORD>(deadline - now));
    }
}

// Applies the NAS's current configuration where it differs from the connection's: FALSE
// when the configuration could not be read. The items it took in *applied.
BOOL CTelvaConnection::ApplyNASConfig(LPCWSTR thread, LONG* cancel, LONGLONG* configIndex, DWORD* applied) {
    NasSettingInfo record;
    DWORD mask = 0;
    const DWORD result =
        UpdateDefaultConfig(&record, &mask, NRX_CONFIG_READ_ALL, 0, m_strLocalUserUID, cancel);
    if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::%s UpdateConfig(NRX_CONFIG_FILE_TYPE_DEFAULT_ALL) failed(%d)",
                  m_strServerName, thread, static_cast<int>(result));
        return FALSE;
    }
    const NasSettingInfo current = SettingsSnapshot();
    const DWORD changed = CompareNasSettings(&current, &record, mask);
    if (applied)
        *applied = 0;
    // Nothing differs: nothing to apply (an empty mask is no failure here).
    if (changed != 0) {
        if (!UpdateSettingsInfo(&record, changed, 1, 0, cancel, CString()))
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::HandleConfigEventThread UpdateSettingsInfo failed",
                      m_strServerName);
        else if (applied)
            *applied = changed;
    }
    if (configIndex)
        *configIndex = record.llConfigIndex;
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// The configuration-event thread

unsigned __stdcall CTelvaConnection::HandleConfigEventThread(void* param) {
    auto* self = static_cast<CTelvaConnection*>(param);
    while (self->WaitWorkerEvent(ConnectionWorker::ConfigEvent, INFINITE))
        self->ProcessConfigEvents();
    return 0;
}

void CTelvaConnection::ProcessConfigEvents() {
    ConnectionThread& slot = Worker(ConnectionWorker::ConfigEvent);
    LONG* cancel = m_bClosing.Cancel();
    const auto stopped = [&] { return slot.bStop.load() || m_bClosing.Get(); };
    DWORD pending = GetSetNASConfigFlags();

    while (!stopped()) {
        const LONGLONG n = m_un64MaxNotifyNumber.load();
        const LONGLONG p = m_n64ProcessedMaxNotifyLogIdx.load();
        // Unsigned: with none processed yet (-1) nothing starts before the merge set it.
        if (n == 0 || static_cast<ULONGLONG>(n) <= static_cast<ULONGLONG>(p))
            break;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::HandleConfigEventThread MaxConfigNum(%lld/%lld)",
                  m_strServerName, p, n);
        bool configChanged = false, shareEvent = false;
        std::vector<ConfigNotifyEvent> shareItems;
        DWORD retryMs = kNotifyRetryFirstMs;
        for (LONGLONG lower = p + 1; lower <= n && !stopped();) {
            const LONGLONG upper = std::min(lower + kConfigPageSpan, n);
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection(%s)::HandleConfigEventThread GetConfigNotifyInfo(device "
                      L"config)(%lld/%lld)",
                      m_strServerName, lower, upper);
            std::vector<ConfigNotifyEvent> events;
            const int result = m_pShareManager
                                   ? m_pShareManager->GetConfigNotifyInfo(
                                         m_strLocalUserUID, m_strUserName, static_cast<int>(lower),
                                         static_cast<int>(upper), events, cancel)
                                   : ERROR_NOT_SUPPORTED;
            if (result != 0) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::HandleConfigEventThread GetConfigNotifyInfo failed(%d)",
                          m_strServerName, result);
                // The same range again after a pause that grows while the NAS keeps failing.
                if (!WaitConfigRetry(retryMs))
                    return;
                retryMs = std::min(retryMs * 2, kNotifyRetryMaxMs);
                continue;
            }
            retryMs = kNotifyRetryFirstMs;
            for (const ConfigNotifyEvent& e : events) {
                if (e.nAction == kActionConfig && m_strUserName.CompareNoCase(e.strUser.c_str()) == 0 &&
                    m_strLocalUserUID.CompareNoCase(e.strDeviceUID.c_str()) == 0) {
                    configChanged = true;
                } else if (e.nAction == kActionShare) {
                    shareEvent = true;
                    if (e.nType == kShareItemType)
                        shareItems.push_back(e);
                }
            }
            lower = upper + 1;
        }
        if (stopped())
            return;

        if (shareEvent) {
            ForEachSession([&](ISessionService* session) {
                if (!session->IsShareRoot())
                    return;
                if (session->UpdateShareItem(cancel, 1) != 0) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaConnection(%s)::HandleConfigEventThread UpdateShareItem Failed",
                              m_strServerName);
                    return;
                }
                for (const ConfigNotifyEvent& e : shareItems)
                    session->UpdateShareItemFromConfig(e.strUser.c_str(), e.strModifier.c_str(),
                                                       e.strValue.c_str());
            });
        }

        if (configChanged) {
            LONGLONG index = 0;
            DWORD applied = 0;
            if (!ApplyNASConfig(L"HandleConfigEventThread", cancel, &index, &applied))
                break;
            // What the NAS changed wins over the client's pending change of the same item.
            if (applied) {
                pending = ClearConfigFlags(pending, applied);
                if (const DWORD flags = GetSetNASConfigFlags(); flags & applied)
                    UpdateSetNASConfigFlags(ClearConfigFlags(flags, applied));
            }
            UpdateProcessedConfigLogIndex(index);
        }
        UpdateProcessedNotifyLogIndex(n);
    }

    if (stopped() || pending == 0)
        return;
    Lock();
    const CString password = m_strConfigPassword;
    const int verdict = m_nConfigPasswordVerdict;
    Unlock();
    if (!CheckNASConfigFlags(pending) || (!password.IsEmpty() && verdict == 0)) {
        const NasSettingInfo settings = SettingsSnapshot();
        const DWORD result =
            UpdateConfigtoNAS(&settings, pending, m_strLocalUserUID, m_strUserName, password, cancel);
        if (result != 0)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::HandleConfigEventThread UpdateConfigtoNAS failed(%d)",
                      m_strServerName, static_cast<int>(result));
        else
            UpdateSetNASConfigFlags(ClearConfigFlags(GetSetNASConfigFlags(), pending));
        return;
    }
    // The NAS wants the configuration password first; the push follows at a later wake-up.
    if (!m_pOwner || m_pOwner->IsPromptQueued(this, TELVA_PROMPT_CONFIG_AUTH))
        return;
    HANDLE event = ConfigRequestEvent();
    if (!event)
        return;
    ResetEvent(event);
    m_nConfigPromptAnswer = 0;
    m_nConfigWaitState = TELVA_WAIT_CONFIG_PASSWORD;
    if (m_pOwner->QueuePrompt(this, TELVA_PROMPT_CONFIG_AUTH))
        WaitForSingleObject(event, INFINITE);
    m_nConfigWaitState = 0;
}

// ---------------------------------------------------------------------------------------
// The global-event thread

unsigned __stdcall CTelvaConnection::HandleGlobalEventThread(void* param) {
    auto* self = static_cast<CTelvaConnection*>(param);
    while (self->WaitWorkerEvent(ConnectionWorker::GlobalEvent, INFINITE))
        self->ProcessGlobalEvents();
    return 0;
}

void CTelvaConnection::ProcessGlobalEvents() {
    ConnectionThread& slot = Worker(ConnectionWorker::GlobalEvent);
    LONG* cancel = m_bClosing.Cancel();
    const auto stopped = [&] { return slot.bStop.load() || m_bClosing.Get(); };
    const LONGLONG g = m_un64MaxGlobalNotifyNumber.load();
    LONGLONG p = m_n64ProcessedMaxGlobalNotifyLogIdx.load();
    if (p != -1 && p > g) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::HandleGlobalEventThread "
                  L"pThis->m_n64ProcessedMaxGlobalNotifyLogIdx(%lld) > "
                  L"un64MaxGlobalNotifyNumber(%lld)",
                  m_strServerName, p, g);
        // The NAS's log was reset: its last entry is processed again, the registry kept.
        p = g != 0 ? g - 1 : 0;
        m_n64ProcessedMaxGlobalNotifyLogIdx = p;
    }
    bool acl = false, folders = false, config = false, internal = false;
    for (LONGLONG lower = p + 1;
         !stopped() && !IsNotReady() && lower <= g && g > m_n64ProcessedMaxGlobalNotifyLogIdx.load();) {
        const LONGLONG upper = std::min(lower + kGlobalPageSpan, g);
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaConnection(%s)::HandleGlobalEventThread GetConfigNotifyInfo(device config)(%lld/%lld)",
            m_strServerName, lower, upper);
        std::vector<ConfigNotifyEvent> events;
        const int result =
            m_pShareManager
                ? m_pShareManager->GetConfigNotifyInfo(CString(), CString(), static_cast<int>(lower),
                                                       static_cast<int>(upper), events, cancel)
                : ERROR_NOT_SUPPORTED;
        if (result != 0) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaConnection(%s)::HandleGlobalEventThread GetConfigNotifyInfo Failed(dwStatus=%d)",
                m_strServerName, result);
            // The next polling cycle sees the NAS ahead again and wakes the thread.
            m_un64MaxGlobalNotifyNumber = lower - 1;
            break;
        }
        if (events.empty())
            break;
        for (const ConfigNotifyEvent& e : events) {
            if (e.nAction == kActionAclChanged || e.nAction == kActionAclChanged2)
                acl = true;
            else if (e.nAction == kActionFolderList)
                folders = true;
            else if (e.nAction == kActionConfig)
                config = true;
            else if (e.nAction == kActionInternal)
                internal = true;
            if (e.nEventID != 0)
                UpdateProcessedGlobalLogIndex(e.nEventID);
        }
        lower = upper + 1;
        if (acl && folders && config) {
            // Nothing further can add work.
            UpdateProcessedGlobalLogIndex(g);
            break;
        }
    }

    if (acl)
        GetNASConfigACLSettings();
    if (internal)
        ProcessInternalRegistryInfo();
    if (folders) {
        if (UpdateNASSyncingFolderList(cancel, 1, 0) != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection::HandleGlobalEventThread(%s) UpdateNASSyncingFolderList failed",
                      m_strServerName);
        } else {
            const std::vector<SyncingFolderEntry> list = GetSyncingFolders();
            ForEachSession([&](ISessionService* session) {
                const CString sharePath = session->GetShareFolderPath();
                int privilege = -1;
                CString volumePath, uid;
                for (const SyncingFolderEntry& entry : list)
                    if (entry.strFolderPath == sharePath) {
                        privilege = entry.nPrivilege;
                        volumePath = entry.strVolumePath;
                        uid = CString(entry.strClientKey);
                        break;
                    }
                // A folder the user may read or write: the NAS tells the detailed privilege.
                if (privilege == 1 || privilege == 2)
                    privilege = session->GetNRXPrivilege(cancel, 1);
                const SessionStateValues v = session->GetStateValues();
                if (privilege != v.nPrivilege)
                    session->UpdatePrivilege(privilege);
                if (!uid.IsEmpty() && uid != session->GetShareFolderUID()) {
                    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareFolderUID(%s) not match",
                              session->GetSessionName());
                    session->SetShareFolderUID(uid);
                }
                if (volumePath != v.strVolumePath)
                    session->UpdateVolumePath(volumePath);
            });
        }
    }
    if (config || acl)
        ApplyNASConfig(L"HandleGlobalEventThread", cancel, nullptr, nullptr);
}
