// The pair's side of its cloud-files sync root in space-saving mode: registering the local
// folder under the program's provider (with the marker that records the sync-root id),
// connecting it so that hydration requests reach the pair, releasing it, and switching the
// pair into or out of the mode with its registry values.
#include "TelvaSession.h"

#include "ApplicationService.h"
#include "CloudFileMan.h"
#include "DirMonitor.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Registry.h"
#include "Win32.h"

#include <cwchar>

namespace {

// The platform's answer for a folder that is no sync root of this provider.
constexpr DWORD kNotRegistered = 0x80070490;
// The prompt kind of a failed unregistration: try again or give up.
constexpr int kUnregisterPrompt = 10;
// The operation the unregistration prompt names while the mode is switched off.
constexpr int kOperationSpaceSavingOff = 2;

CString SyncRootIdMarker(const CString& folder) {
    CString marker;
    // For a folder D:\Docs this gives D:\Docs\.telvaclient\.syncrootid. RegisterSyncRoot looks for
    // the marker at this path and UnRegisterSyncRoot deletes it there, so both must build the path
    // here.
    marker.Format(L"%s\\%s\\%s", folder, L".telvaclient", L".syncrootid");
    return marker;
}

// The number the pair's key ends in; -1 when the key has no last component.
long PairNumberOf(const CString& keyPath) {
    // A key ending in \12 gives 12. A last component that does not start with a number gives 0,
    // which UnRegisterSyncRoot refuses just as it does -1.
    const CString leaf = TelvaUtils::GetLeafName(keyPath, L'\\');
    if (leaf.IsEmpty())
        return -1;
    return std::wcstol(leaf.GetString(), nullptr, 10);
}

} // namespace

CString CTelvaSession::GetSyncRootDisplayName() const {
    CString name;
    // A connection shown as Office and a local path ending in \Docs give a name ending in "Office
    // (Docs)". Without a connection the first part stays empty.
    name.Format(L"Vorn Telva Client: %s (%s)", m_pConnection ? m_pConnection->GetDisplayName() : CString(),
                TelvaUtils::GetLeafName(GetLocalSyncPath(), L'\\'));
    return name;
}

// Takes ownership of a heap-allocated key and frees the one held before, so a caller must not
// delete a key it has passed in, nor pass the key that is already set. Null marks the pair as
// disconnected.
void CTelvaSession::SetSyncRootKey(LONGLONG* key) {
    // Held under the session mutex: the pair counts as connected exactly while a key is set.
    delete m_hSyncRootKey;
    m_hSyncRootKey = key;
    m_hSyncRootConnection = key ? *key : 0;
    m_bSyncRootConnected = key ? 1 : 0;
}

// TRUE means that the platform accepted the registration. Trouble with the id marker afterwards is
// logged but does not turn the result into a failure. The mode must already be on in
// m_bUseSpaceSaving, or nothing is registered.
BOOL CTelvaSession::RegisterSyncRoot(BOOL bForce) {
    if (!g_pCloudFileMan || !m_bUseSpaceSaving)
        return FALSE;
    const CString folder(m_MonitoredPathInfo.szConnectPath);
    const CString account = GetSessionName();
    const CString displayName = GetSyncRootDisplayName();
    const int hr = CloudFileMan::RegisterSyncRoot(folder, account, displayName);
    if (hr != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::RegisterSyncRoot(%s) RegisterSyncRoot(%s)(%s) failed(%x)!", folder,
                  account, displayName, static_cast<DWORD>(hr));
        return FALSE;
    }
    // The id is read through the binder, so without one the registration stands with no marker
    // written.
    if (!VGetCloudFileBinder())
        return TRUE;
    const CString marker = SyncRootIdMarker(folder);
    // Unless forced, a marker that is already there is left as it is. If the look for it fails,
    // the code goes on and writes it again.
    if (!bForce) {
        BOOL present = FALSE;
        if (NorbIsPathPresent(nullptr, 2, marker, FALSE, FALSE, L"", nullptr, &present) == 0 && present)
            return TRUE;
    }
    WCHAR id[260] = {};
    DWORD length = 0;
    const HRESULT got = vcf::GetSyncRootId(folder, id, 260, &length);
    // An empty id counts as a failure too, so that no marker is written with nothing in it.
    if (got < 0 || length == 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::RegisterSyncRoot(%s) GetSyncRootId failed(%x)", folder,
                  static_cast<DWORD>(got));
        return TRUE;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::RegisterSyncRoot(%s) GetSyncRootId(%s)", folder, id);
    if (TelvaUtils::WriteSyncRootID(this, folder, id) != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::RegisterSyncRoot(%s) WriteSyncRootID failed", folder);
    return TRUE;
}

// FALSE means that the folder may still be registered: the user gave up, or nobody could be asked.
// SpaceSavingModeChange then puts the pair back into the mode. The cases with nothing to undo or
// nothing to retry with return TRUE, so TRUE alone does not prove that an unregistration took
// place.
BOOL CTelvaSession::UnRegisterSyncRoot() {
    if (!g_pCloudFileMan)
        return TRUE;
    const CString folder(m_MonitoredPathInfo.szConnectPath);
    const long number = PairNumberOf(m_strRegPath);
    // The number serves as a check that the pair has a proper key; the unregistration itself goes
    // by folder and account name.
    if (number <= 0) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::UnRegisterSyncRoot(%s) UnRegisterSyncRoot(%s) invalid session index (%s)(%d)!",
            folder, CString(), m_strRegPath, static_cast<int>(number));
        return TRUE;
    }
    const CString account = GetSessionName();
    for (;;) {
        const int hr = CloudFileMan::UnregisterSyncRoot(folder, account);
        if (hr == 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::UnRegisterSyncRoot(%s) UnRegisterSyncRoot(%s) OK!",
                      folder, account);
            // The marker goes after the unregistration has succeeded. If it stayed, the next
            // unforced RegisterSyncRoot would find it and keep the old id.
            NorbDeleteFileByPath(nullptr, SyncRootIdMarker(folder), FALSE, L"", nullptr);
            return TRUE;
        }
        // A folder that is not registered is already in the wanted state. Without the event there
        // is no way to wait for an answer, so the loop ends here instead of asking.
        if (static_cast<DWORD>(hr) == kNotRegistered || !m_hUnregisterEvent)
            return TRUE;
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UnRegisterSyncRoot(%s) UnRegisterSyncRoot(%s) failed(%x)!", folder,
                  account, static_cast<DWORD>(hr));
        // The failure code is stored before the prompt because the answer comes back through the
        // same field: a retry leaves it nonzero and the loop runs again, while giving up sets it
        // to 0 and the method returns FALSE.
        m_hrUnregisterResult = hr;
        if (!WaitForUnregisterAnswer() || m_hrUnregisterResult == 0)
            return FALSE;
    }
}

BOOL CTelvaSession::WaitForUnregisterAnswer() {
    // The reset has to come before the prompt is queued. Later it could wipe out a quick answer,
    // and without it an answer left from an earlier round would end this wait at once.
    ResetEvent(m_hUnregisterEvent);
    // Nobody could answer a prompt that no prompt thread takes: the unregistration then
    // ends as if the user gave up, rather than waiting for ever (as at shut-down).
    if (!m_pMainDlg || !m_pMainDlg->QueueEnginePrompt(kUnregisterPrompt, this)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UnRegisterSyncRoot(%s) no prompt thread to ask",
                  CString(m_MonitoredPathInfo.szConnectPath));
        return FALSE;
    }
    for (;;) {
        // The wait is cut into one-second slices so that an ended wait or a stopped prompt thread
        // is noticed within about a second, even if no answer ever sets the event.
        const DWORD waited = WaitForSingleObject(m_hUnregisterEvent, 1000);
        // Tested before the wait's result, so an ended wait counts as no answer even when the
        // event is set as well.
        if (m_bUnregisterWaitEnded)
            return FALSE;
        if (waited == WAIT_OBJECT_0)
            return TRUE;
        if (waited != WAIT_TIMEOUT || !m_pMainDlg->IsEnginePromptThreadRunning())
            return FALSE;
    }
}

void CTelvaSession::AnswerUnregisterPrompt(BOOL retry) {
    // The result is changed before the event is set, since the waiting thread reads it as soon as
    // it wakes.
    if (!retry)
        m_hrUnregisterResult = 0;
    if (m_hUnregisterEvent)
        SetEvent(m_hUnregisterEvent);
}

// Does nothing when the mode is off or a key is already held, so it can be called again freely.
// The first look at the key is made without the mutex and is repeated under it.
void CTelvaSession::ConnectSyncRoot() {
    if (!m_bUseSpaceSaving || !g_pCloudFileMan || m_hSyncRootKey)
        return;
    const CString folder(m_MonitoredPathInfo.szConnectPath);
    Lock();
    // Another thread may have connected while this one waited for the mutex.
    if (m_hSyncRootKey) {
        Unlock();
        return;
    }
    // The key lives on the heap because SetSyncRootKey takes it over on success. On each path that
    // ends without a connection it is deleted here instead.
    auto* key = new LONGLONG(0);
    int hr = CloudFileMan::ConnectSyncRoot(folder, key, this);
    if (hr == 0) {
        SetSyncRootKey(key);
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ConnectSyncRoot(%s) ConnectSyncRoot Failed(%d)", folder,
                  hr);
        // A registration the platform lost or damaged is made anew, and the connection
        // tried once more.
        UnRegisterSyncRoot();
        // A successful unregistration has removed the marker, so the unforced call writes a new
        // one. If the old registration could not be removed, its marker is still there and is
        // kept.
        if (RegisterSyncRoot(FALSE)) {
            UpdateQuickAccessReg(FALSE);
            *key = 0;
            hr = CloudFileMan::ConnectSyncRoot(folder, key, this);
            if (hr == 0) {
                SetSyncRootKey(key);
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ConnectSyncRoot(%s) ConnectSyncRoot(2) Failed(%d)", folder, hr);
                delete key;
            }
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ConnectSyncRoot(%s) RegisterSyncRoot Failed", folder);
            delete key;
        }
    }
    Unlock();
}

// The order matters: jobs are cancelled first, then the pair is marked as disconnected under the
// mutex, then the platform is told, and the key is freed last.
void CTelvaSession::DisonnectSyncRoot() {
    m_BackManager.CancelAllJobs(TRUE, FALSE);
    Lock();
    LONGLONG* key = m_hSyncRootKey;
    m_hSyncRootKey = nullptr;
    // The member was set to null just before, so this call frees nothing and just resets the
    // connection value and the flag. The key itself is still needed below for the disconnection.
    SetSyncRootKey(nullptr);
    Unlock();
    // With no key there was no connection, or another caller has already taken the key and is
    // disconnecting it.
    if (!key)
        return;
    // The platform waits for the callbacks it is running, and a cancel callback takes the
    // session mutex: the mutex is not held while the sync root is disconnected.
    if (g_pCloudFileMan && TelvaGetMainWindow() && VGetCloudFileBinder()) {
        const HRESULT hr = vcf::DisconnectSyncRoot(key);
        if (hr < 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CloudFileMan::DisconnectSyncRoot Failed(%x)",
                      static_cast<DWORD>(hr));
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::DisonnectSyncRoot(%s) DisconnectSyncRoot Failed(sessionID=%d)(hr=%x)",
                      CString(m_MonitoredPathInfo.szConnectPath), m_unFolderPairID, static_cast<DWORD>(hr));
        }
    }
    // Freed even when the disconnection failed or was skipped, because the session no longer holds
    // this pointer.
    delete key;
}

// The member is set before the registry is touched, so the session works with version 1 even if
// the value could not be stored. The return value is the Win32 error of the step that failed, or
// 0.
DWORD CTelvaSession::SetCloudErrorTypeVersion() {
    m_bCloudErrorTypeVersion = 1;
    HKEY key = nullptr;
    LONG result =
        RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SetCloudErrorTypeVersion(%s) RegCreateKeyEx Failed(%d)",
                  m_strShareFolderPath, result);
        return static_cast<DWORD>(result);
    }
    const DWORD one = 1;
    result = RegSetValueExW(key, L"CloudErrorTypeVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                            sizeof(one));
    if (result != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::SetCloudErrorTypeVersion(%s) "
                  L"RegSetValueEx(TELVA_FOLDERPAIR_CLOUD_ERROR_TYPE_VERSION Failed(%d))",
                  m_strShareFolderPath, result);
    RegCloseKey(key);
    return static_cast<DWORD>(result);
}

// Stores the new mode and has it applied elsewhere: with a polling event the polling side is
// woken, otherwise the switch runs on the calling thread. bWait holds the caller until the switch
// is through or the time is up.
BOOL CTelvaSession::UpdateSpaceSavingSetting(int* pDone, BOOL bUseSpaceSaving, DWORD dwSetting, BOOL bWait) {
    const CString nasPath = m_strShareFolderPath + m_strShareSubPath;
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Sync Pair Edit(NAS Path=%s)(Local Path=%s)(SpaceSaving=%d)",
              m_pConnection ? m_pConnection->GetServerName() : CString(), nasPath,
              CString(m_MonitoredPathInfo.szPath), bUseSpaceSaving);
    // Both sides are reduced to 0 or 1 first, so a caller passing 2 for a mode that is already on
    // does not count as a change.
    const bool changed = (bUseSpaceSaving ? 1 : 0) != (m_bUseSpaceSaving ? 1 : 0);
    if (changed)
        m_bSpaceSavingChange = 1;
    m_bUseSpaceSaving = bUseSpaceSaving ? 1 : 0;
    m_nSpaceSavingSetting = static_cast<int>(dwSetting);

    LONG last = ERROR_SUCCESS;
    HKEY key = nullptr;
    last = RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (last != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateSpaceSavingSetting(%s) RegCreateKeyEx Failed(%d)",
                  nasPath, last);
    } else {
        const DWORD use = m_bUseSpaceSaving ? 1 : 0;
        last = RegSetValueExW(key, L"UseSpaceSaving", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&use),
                              sizeof(use));
        if (last != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateSpaceSavingSetting(%s) "
                      L"RegSetValueEx(TELVA_FOLDERPAIR_USE_SPACE_SAVING "
                      L"Failed(%d))",
                      nasPath, last);
        last = RegSetValueExW(key, L"SpaceSavingSetting", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&dwSetting), sizeof(dwSetting));
        if (last != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateSpaceSavingSetting(%s) "
                      L"RegSetValueEx(TELVA_FOLDERPAIR_SPACE_SAVING_SETTING Failed(%d))",
                      nasPath, last);
        if (changed) {
            // A value that was never written is as good as deleted, so its absence is turned into
            // success.
            last = RegDeleteValueW(key, L"NotShowSmartWarningMsg");
            if (last == ERROR_FILE_NOT_FOUND)
                last = ERROR_SUCCESS;
            else if (last != ERROR_SUCCESS)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateSpaceSavingSetting(%s) "
                          L"RegDeleteValue(TELVA_FOLDERPAIR_NOT_SHOW_SMART_WARNING_MSG) Failed(%d)",
                          nasPath, last);
        }
        RegCloseKey(key);
    }
    const BOOL written = last == ERROR_SUCCESS ? TRUE : FALSE;
    // A new dwSetting under the same mode is stored but wakes nobody, as there is no mode to
    // switch.
    if (!changed)
        return written;

    if (const IApplicationService* app = TelvaGetApp(); app && app->GetClientTriggerEvent())
        SetEvent(app->GetClientTriggerEvent());
    if (m_hPollingEvent) {
        SetEvent(m_hPollingEvent);
        // At most 11 rounds of one second. The wait ends sooner when the caller's done flag is
        // set, the session exits, or ApplySpaceSavingModeChange clears m_bSpaceSavingChange.
        for (int step = 0; bWait && step < 11; ++step) {
            if ((pDone && __atomic_load_n(pDone, __ATOMIC_ACQUIRE) != 0) || m_bExit || !m_bSpaceSavingChange)
                break;
            Sleep(1000);
        }
    } else {
        SpaceSavingModeChange();
    }
    return written;
}

void CTelvaSession::ApplySpaceSavingModeChange() {
    const BOOL mode = m_bUseSpaceSaving;
    // The flag catches a mode that was switched and switched back between two calls. With 1
    // applied, then off and on again, the mode equals the applied one, yet the change flag still
    // makes the switch run.
    if (mode == m_bAppliedUseSpaceSaving && !m_bSpaceSavingChange)
        return;
    SpaceSavingModeChange();
    // This records the mode read at the start, not the current one. If switching off failed and
    // the pair was put back into the mode, 0 is stored while m_bUseSpaceSaving is 1, and the next
    // call sees the difference and applies the mode again.
    m_bAppliedUseSpaceSaving = mode;
    m_bSpaceSavingChange = 0;
}

void CTelvaSession::SpaceSavingModeChange() {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::SpaceSavingModeChange(%s) m_bUseSpaceSaving(%d)",
              m_strShareFolderPath + m_strShareSubPath, m_bUseSpaceSaving.Get());
    // The overlay states of the view belong to the old mode; the view is built anew.
    if (m_ViewPathInfo.szConnectPath[0])
        NorbDeleteFileByPath(nullptr, m_ViewPathInfo.szConnectPath, TRUE, L"", nullptr);
    if (m_bUseSpaceSaving) {
        // Connecting requires a registered folder, so a failed registration leaves the pair
        // unconnected and the conversion table untouched.
        if (RegisterSyncRoot(FALSE)) {
            UpdateQuickAccessReg(TRUE);
            ConnectSyncRoot();
            if (m_ConvertFileDB.bInUse && m_pConvertFileTable)
                m_pConvertFileTable->DeleteAllRecord();
        }
        return;
    }
    if (m_pMainDlg)
        m_pMainDlg->SetCurrentOperation(kOperationSpaceSavingOff);
    // The connection is released before the folder is unregistered. This also clears
    // m_bSyncRootConnected, which makes a running CreateUnpinnedFileThread stop at its next entry.
    DisonnectSyncRoot();
    // Remembered now so that the resume further down depends on the same answer as the pause.
    const bool monitorRuns = m_bMonitorRunning && m_pDirMonitor;
    if (monitorRuns && !m_pDirMonitor->m_bPaused) {
        if (m_pDirMonitor->PauseChangeThread() == 0) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::SpaceSavingModeChange(%s) (CheckStopAction)(PauseChangeThread)",
                      m_strShareFolderPath + m_strShareSubPath);
            // Changes queued before the pause are dropped, so they are not handled once the thread
            // resumes.
            m_pDirMonitor->ClearQueue();
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SpaceSavingModeChange(%s) PauseChangeThread failed",
                      m_strShareFolderPath + m_strShareSubPath);
        }
    }
    if (UnRegisterSyncRoot()) {
        UpdateQuickAccessReg(TRUE);
    } else {
        // The user gave up on the unregistration: the folder stays a sync root, so the
        // pair goes back into the mode.
        UpdateSpaceSavingSetting(nullptr, TRUE, static_cast<DWORD>(m_nSpaceSavingSetting), FALSE);
        if (RegisterSyncRoot(FALSE))
            ConnectSyncRoot();
    }
    if (monitorRuns)
        m_pDirMonitor->ResumeChangeThread();
    if (m_ConvertFileDB.bInUse && m_pConvertFileTable)
        m_pConvertFileTable->DeleteAllRecord();
    // Files waiting for a placeholder have no use outside the mode. The mutex is needed because
    // CreateUnpinnedFileThread empties the same list.
    Lock();
    m_WaitUnpinnedFiles.clear();
    Unlock();
    if (m_pMainDlg) {
        m_pMainDlg->QueueCreateUnpinnedFile(FALSE, this);
        m_pMainDlg->SetCurrentOperation(0);
    }
}
