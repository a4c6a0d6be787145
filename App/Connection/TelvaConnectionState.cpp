// The connection's summary for the user interface: its tray state, title and detail text,
// worked out from its own state and then from its sessions, and told to the main page
// only when it changed; whether it can serve its sessions now; the remote wipe; and the
// session look-ups the sharing centre and the polling code use.
#include "TelvaConnection.h"

#include <algorithm>

#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Registry.h"
#include "User.h"
#include "Win32.h"

#include <atomic>

namespace {

// The last answers any connection gave; a change of either redraws the tray.
std::atomic<BOOL> g_lastDisconnected{FALSE};
std::atomic<BOOL> g_lastNotReady{FALSE};

struct TrayMessage {
    int code;
    UINT textId;
    LPCWSTR logLine;
};

// The login errors the tray shows as a message, with their texts and log lines.
const TrayMessage kLoginErrors[] = {
    {-3, IDS_CONN_NOT_ENABLED, L"[%s][Login] Telva is not enabled"},
    {-4, IDS_CONN_NOT_USER, L"[%s][Login] Not Telva user"},
    {-5, IDS_CONN_INIT_FAILED, L"[%s][Login] Failed to initialize"},
    {-6, IDS_CONN_AUTH_FAILED, L"[%s][Login] User is not existed"},
    {-7, IDS_CONN_FORCE_SSL, L"[%s][Login] Force https"},
    {-10, IDS_CONN_BAD_CREDENTIALS, L"[%s][Login] Invalid user name or password"},
    {-11, IDS_CONN_HOME_DISABLED, L"[%s][Login] Home folder disabled"},
    {-12, IDS_CONN_DEVICE_BLOCKED, L"[%s][Login] Device blocked"},
    {-18, IDS_CONN_FILEHALL_DISABLED, L"[%s][Login] Filehall disabled"},
    {-19, IDS_CONN_FW_INCOMPATIBLE, L"[%s][Login] Not compatible with FW"},
    {-21, IDS_CONN_PROXY_REQUIRED, L"[%s][Login] Proxy required"},
    {-23, IDS_CONN_DB_CRASHED, L"[%s][Login] Telva server DB failed"},
    {-24, IDS_CONN_DB_CRASHED, L"[%s][Login] Telva server DB failed"},
    {-26, IDS_CONN_CLUSTER_FAILED, L"[%s][Login] Cluster failed"},
    {-27, IDS_CONN_JOINED_CLUSTER, L"[%s][Login] Joined cluster"},
    {-28, IDS_CONN_LEFT_CLUSTER, L"[%s][Login] Leave cluster"},
    {-29, IDS_CONN_NOT_ENABLED, L"[%s][Login] Telva Bundl not existed"},
    {-32, IDS_CONN_HOME_INACCESSIBLE, L"[%s][Login] Home folder cannot be accessed"},
    {-33, IDS_STATUS_NO_PERMISSION, L"[%s][Login] Read deletable"},
    {-36, IDS_CONN_NEED_TWO_STEP, L"[%s][Login] Need two-step authentication"},
    {-37, IDS_CONN_SETUP_TWO_STEP, L"[%s][Login] Need to setup two-step"},
};

// The NAS states the tray shows as a message.
const TrayMessage kNasStates[] = {
    {4, IDS_CONN_HOME_DISABLED, L"[%s][NAS Status] Home folder disabled"},
    {5, IDS_CONN_NOT_USER, L"[%s][NAS Status] User has been blocked"},
    {6, IDS_CONN_DEVICE_DB_CRASHED, L"[%s][NAS Status] Telva server DB not existed"},
    {7, IDS_CONN_SHARE_DB_CRASHED, L"[%s][NAS Status] Telva server share DB not existed"},
    {8, IDS_CONN_HOME_INACCESSIBLE, L"[%s][NAS Status] The home folder cannot be accessed"},
};

template <size_t N> const TrayMessage* FindMessage(const TrayMessage (&table)[N], int code) {
    for (const TrayMessage& m : table)
        if (m.code == code)
            return &m;
    return nullptr;
}

// States 1 and 3 are the ones in which the connection syncs; the self-test follows the
// moves between them and the rest.
bool IsSyncingSide(int state) {
    return state == TrayIconType_Syncing || state == TrayIconType_Done;
}

} // namespace

void CTelvaConnection::TakeTrayMessage(UINT textId, LPCWSTR logLine, CString& text) {
    text = TelvaLoadString(textId);
    if (textId == IDS_CONN_FW_INCOMPATIBLE)
        text += L"\n" + TelvaLoadString(IDS_CONN_FW_UPGRADE_LINK);
    Lock();
    const bool changed = text != m_strStatusText;
    Unlock();
    if (changed)
        TELVA_LOG(TELVA_LOG_ERROR, logLine, m_strServerName);
}

void CTelvaConnection::GetSessionsTrayState(int& state, CString& text) {
    state = TrayIconType_Done;
    text = TelvaLoadString(IDS_STATUS_UP_TO_DATE);
    const CString scanningText = TelvaLoadString(IDS_STATUS_SCANNING);
    int counted = 0, readDelete = 0, locked = 0, working = 0, suspended = 0, noRoot = 0, message = 0;
    int syncing = 0, listing = 0, scanning = 0, connecting = 0, warning = 0;
    // The pairs are read without the connection mutex: a pair's state is taken under its
    // own lock, which a pair's admission holds while it visits the connections.
    const auto sessions = SessionSnapshot();
    const int total = static_cast<int>(sessions.size());
    for (const auto& session : sessions) {
        const SessionStateValues v = session->GetStateValues();
        if (!v.IsSyncingPath || v.SyncStatus != 1)
            continue;
        ++counted;
        bool denied = false;
        if (!v.bConnecting) {
            if (v.nReadDeletable) {
                ++readDelete;
                working += v.m_bIsValidSession ? 1 : 0;
            }
            if (v.nIsLocked) {
                ++locked;
                working += v.m_bIsValidSession ? 1 : 0;
            }
            denied = v.nPrivilege == 0 || v.nPrivilege == -1;
        }
        if (denied || !v.m_bLocalRootFolder) {
            working += v.m_bIsValidSession ? 1 : 0;
            if (v.m_bLocalRootFolder)
                ++suspended;
            else
                ++noRoot;
        } else if (v.dwStateCode == 2) {
            working += v.m_bIsValidSession ? 1 : 0;
            ++message;
            state = TrayIconType_Msg;
            if (!v.strStatusText.IsEmpty())
                text = v.strStatusText;
        } else if (v.m_bIsValidSession) {
            ++working;
            if (v.dwStateCode == 1) {
                ++syncing;
                if (v.unQueuedCount == 0 && (v.bRunningJob || v.bQueuedJobs))
                    ++listing;
                if (v.strStatusText == scanningText)
                    ++scanning;
            }
        } else if (v.bConnecting) {
            ++connecting;
        }
        if (v.unMaxFileListCount != 0)
            ++warning;
    }

    const BOOL selfTestWithoutSessions = m_pOwner && m_pOwner->IsAutoTestMode() && total == 0;
    auto result = [&](int s, UINT id) {
        state = s;
        text = TelvaLoadString(id);
    };
    if (counted == 0 && !selfTestWithoutSessions)
        result(TrayIconType_Paused, IDS_STATUS_PAUSED);
    else if (counted == 0)
        result(TrayIconType_Done, IDS_STATUS_UP_TO_DATE);
    else if (connecting == total)
        result(TrayIconType_Offline, IDS_STATUS_CONNECTING);
    else if (noRoot > 0)
        result(TrayIconType_Msg, IDS_STATUS_LOCAL_INACCESSIBLE);
    else if (working == 0 && message == 0)
        result(TrayIconType_Offline, IDS_STATUS_DISCONNECTED);
    else if (syncing > 0)
        result(TrayIconType_Syncing, syncing == listing    ? IDS_STATUS_LISTING
                                     : syncing == scanning ? IDS_STATUS_SCANNING
                                                           : IDS_STATUS_SYNCHRONIZING);
    else if (readDelete > 0)
        result(TrayIconType_Msg, IDS_STATUS_NO_PERMISSION);
    else if (locked > 0)
        result(TrayIconType_Msg, IDS_STATUS_LOCKED_DETAIL);
    else if (suspended > 0)
        result(TrayIconType_Msg, IDS_STATUS_PRIVILEGE_SUSPENDED);
    else if (message > 0)
        state = TrayIconType_Msg; // with the last status text a pair gave, or 108
    else
        result(TrayIconType_Done, warning > 0 ? IDS_STATUS_WARNING : IDS_STATUS_UP_TO_DATE);
}

void CTelvaConnection::ChooseTrayState(int& state, CString& title, CString& text) {
    auto set = [&](int s, UINT titleId, UINT textId) {
        state = s;
        title = TelvaLoadString(titleId);
        text = TelvaLoadString(textId);
    };
    const int error = m_nConnectError.load();
    const int nasStatus = m_nNASStatus.load();
    if (m_pOwner && !m_pOwner->GetActivityFlag()) {
        set(TrayIconType_Paused, IDS_STATUS_PAUSED, IDS_STATUS_PAUSED);
        return;
    }
    if (m_pOwner && m_pOwner->IsAutoTestMode()) {
        Lock();
        const bool none = m_Sessions.GetCount() == 0;
        Unlock();
        if (none)
            m_bSyncStatus = 1;
    }
    if (!m_bSyncStatus.load()) {
        set(TrayIconType_Paused, IDS_STATUS_PAUSED, IDS_STATUS_PAUSED);
        return;
    }
    if (!m_bEnabled) {
        set(TrayIconType_Disabled, IDS_STATUS_DISCONNECTED, IDS_STATUS_DISCONNECTED);
        return;
    }
    if (error == -30) {
        set(TrayIconType_Migrating, IDS_CONN_MIGRATING_DB, IDS_CONN_MIGRATING_DB);
        return;
    }
    if (error == -31) {
        set(TrayIconType_Recovering, IDS_CONN_RECOVERING_DB, IDS_CONN_RECOVERING_DB);
        return;
    }
    if (error == -34) {
        set(TrayIconType_BackupStop, IDS_STATUS_PAUSED, IDS_CONN_BACKUP_STOP);
        return;
    }
    if (nasStatus == 9) {
        set(TrayIconType_Recovering, IDS_CONN_RECOVERING_DB, IDS_CONN_RECOVERING_DB);
        return;
    }
    if (const TrayMessage* login = FindMessage(kLoginErrors, error)) {
        state = TrayIconType_Msg;
        title = TelvaLoadString(IDS_STATUS_ERROR);
        TakeTrayMessage(login->textId, login->logLine, text);
        return;
    }
    if (m_bNASServiceReady.load() && m_bIsValidConnection.load() && error == 0) {
        int s = 0;
        CString t;
        GetSessionsTrayState(s, t);
        state = s;
        text = t;
        if (s == TrayIconType_Syncing) {
            if (m_nSyncSignalLevel.load() == SYNC_LEVEL_STOP)
                text = TelvaLoadString(IDS_STATUS_SYSTEM_BUSY);
            title = text;
        } else if (s == TrayIconType_Msg) {
            title = TelvaLoadString(IDS_STATUS_ERROR);
        } else if (s == TrayIconType_Done) {
            title = text =
                TelvaLoadString(GetMaxFileListCount() > 0 ? IDS_STATUS_WARNING : IDS_STATUS_UP_TO_DATE);
        } else {
            title =
                t == TelvaLoadString(IDS_STATUS_CONNECTING) ? t : TelvaLoadString(IDS_STATUS_DISCONNECTED);
        }
        return;
    }
    if (error == -22) {
        set(TrayIconType_Offline, IDS_STATUS_DISCONNECTED, IDS_STATUS_DISCONNECTED);
        // The wipe runs once per start of the connection: posting it again on every tray
        // refresh would wipe the pairs again and again.
        if (m_pOwner && !m_bWipeNoticePosted.exchange(TRUE))
            m_pOwner->PostMainMessage(WM_TELVA_DEVICE_WIPED, 0, reinterpret_cast<LPARAM>(this));
        return;
    }
    if (const TrayMessage* nas = FindMessage(kNasStates, nasStatus)) {
        state = TrayIconType_Msg;
        title = TelvaLoadString(IDS_STATUS_ERROR);
        TakeTrayMessage(nas->textId, nas->logLine, text);
        return;
    }
    state = TrayIconType_Offline;
    title = TelvaLoadString(m_bConnecting.load() ? IDS_STATUS_CONNECTING : IDS_STATUS_DISCONNECTED);
    text.Empty();
}

void CTelvaConnection::UpdateTrayIcon(BOOL bNotify) {
    const UINT completed = m_unCompletedFileCount.load();
    if (m_bClosing.Get())
        return;
    int state = TrayIconType_Offline;
    CString title, text;
    ChooseTrayState(state, title, text);

    const BOOL warning = m_fQuotaPercent >= 90.0f;
    Lock();
    const int oldState = m_nTrayIconType.load();
    if (state == oldState && title == m_strTrayTitle && text == m_strStatusText &&
        m_bQuotaWarning == warning) {
        Unlock();
        return;
    }
    m_nTrayIconType = state;
    m_strTrayTitle = title;
    m_strStatusText = text;
    m_bQuotaWarning = warning;
    Unlock();
    if (m_pOwner && m_pOwner->IsSelfTestWindowOpen() && IsSyncingSide(oldState) != IsSyncingSide(state))
        m_pOwner->NotifySelfTestStatus(this);

    if (state != TrayIconType_Syncing) {
        m_unQueuedActionCount = 0;
        m_unCompletedFileCount = 0;
    }
    if (state == TrayIconType_Done) {
        m_bSyncStartPending = FALSE;
        if (completed != 0 && m_pShareManager)
            m_pShareManager->SetSyncStop(completed, m_bClosing.Cancel());
    } else if (state == TrayIconType_Syncing || state == TrayIconType_Msg) {
        m_bSyncStartPending = TRUE;
        if (state == TrayIconType_Msg)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::UpdateTrayIcon TrayIconType_Msg(%d)",
                      m_strServerName, m_nConnectError.load());
    }

    if (m_pOwner && m_pOwner->GetPageWindow(TELVA_PAGE_MAIN) && !m_bClosing.Get()) {
        PostMainPage(WM_TELVA_CONNECTION_ROW, m_unConnectionID);
        PostMainPage(WM_TELVA_CONNECTION_ITEMS, m_unConnectionID);
        Lock();
        const BOOL quotaPending = m_bQuotaRefreshPending;
        Unlock();
        if (quotaPending && m_pOwner->GetMainPageConnection() == this)
            PostMainPage(WM_TELVA_QUOTA_CHANGED, reinterpret_cast<LPARAM>(this));
    }
    Lock();
    m_bQuotaRefreshPending = FALSE;
    Unlock();

    if (!bNotify || !m_pOwner)
        return;
    m_pOwner->RequestTrayRefresh();
    if (state == TrayIconType_Syncing && m_pOwner->GetShownTrayIconState() == TrayIconType_Done &&
        !IsNotReady())
        PumpTrayMessages();
}

void CTelvaConnection::PumpTrayMessages() {
    // On the controller's thread the tray can change its icon before this call returns;
    // elsewhere there is nothing queued for the thread and the passes end at once.
    for (int pass = 0; pass < 3; ++pass) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            if (IsNotReady() || m_pOwner->GetShownTrayIconState() != TrayIconType_Done)
                return;
        }
        Sleep(1);
        if (IsNotReady() || m_pOwner->GetShownTrayIconState() != TrayIconType_Done)
            return;
    }
}

CString CTelvaConnection::GetTrayTitle() {
    Lock();
    const CString title = m_strTrayTitle;
    Unlock();
    return title;
}

BOOL CTelvaConnection::TakeSyncStartFlag() {
    Lock();
    const BOOL pending = m_bSyncStartPending.exchange(FALSE);
    Unlock();
    return pending;
}

BOOL CTelvaConnection::IsDisconnected() {
    const BOOL answer = m_bClosing.Get() || !m_bIsValidConnection.load() || !m_bNASServiceReady.load() ||
                        m_nConnectError.load() != 0;
    if (g_lastDisconnected.exchange(answer) != answer)
        UpdateTrayIcon(1);
    return answer;
}

BOOL CTelvaConnection::IsNotReady() {
    const BOOL answer = m_bClosing.Get() || !m_bSyncStatus.load() || !m_bIsValidConnection.load() ||
                        !m_bNASServiceReady.load() || m_nConnectError.load() != 0;
    if (g_lastNotReady.exchange(answer) != answer)
        UpdateTrayIcon(1);
    return answer;
}

void CTelvaConnection::WipeDevice() {
    for (int i = 0;; ++i) {
        if ((m_pOwner && m_pOwner->IsExiting()) || m_bClosing.Get())
            return;
        Lock();
        if (i >= m_Sessions.GetCount()) {
            Unlock();
            return;
        }
        const std::shared_ptr<ISessionService> session = m_Sessions.EntryAt(i);
        Unlock();
        if (!session)
            continue;
        session->Close(1, 1, nullptr);
        const SyncPathInfo* local = session->GetMonitoredPathInfo();
        const CString localRoot = local ? CString(local->szPath) : CString();
        const CString keyPath = session->GetRegKeyPath();
        const CString dataFolder = session->GetSyncInfoPath();
        auto removeFolder = [&](const CString& path, LPCWSTR line) {
            BOOL present = FALSE;
            if (path.IsEmpty() || NorbIsPathPresent(nullptr, 2, path, 1, 1, L"", nullptr, &present) != 0 ||
                !present)
                return;
            TELVA_LOG(TELVA_LOG_INFO, line, m_strServerName, path);
            NorbDeleteFileByPath(nullptr, path, 0, L"", nullptr);
        };
        removeFolder(dataFolder, L"CTelvaConnection(%s)::WipeDevice delete session sync folder (%s)");
        removeFolder(localRoot, L"CTelvaConnection(%s)::WipeDevice delete monitor folder (%s)");
        if (!keyPath.IsEmpty())
            SHDeleteKeyW(HKEY_CURRENT_USER, keyPath);
    }
}

void CTelvaConnection::CollectSlaveIDs(std::vector<CString>& ids) {
    ids.clear();
    if (m_strSlaveID.IsEmpty())
        return;
    ids.push_back(m_strSlaveID);
    ForEachSession([&ids](ISessionService* session) {
        std::vector<CString> related;
        session->CollectRelatedPaths(related);
        for (const CString& id : related)
            if (!TelvaUtils::IsPathRelatedToList(id, &ids, FALSE, FALSE, TRUE, FALSE))
                ids.push_back(id);
    });
}

ISessionService* CTelvaConnection::GetFirstFlaggedSession() {
    ISessionService* found = nullptr;
    Lock();
    for (int i = 0; i < m_Sessions.GetCount() && !found; ++i) {
        ISessionService* session = m_Sessions.GetAt(i);
        if (session && session->IsShareRoot())
            found = session;
    }
    Unlock();
    return found;
}

void CTelvaConnection::GetClusterNodeIDList(std::vector<CString>& nodes) {
    nodes.clear();
    const CString own = GetSlaveID();
    if (own.IsEmpty())
        return;
    nodes.push_back(own);
    ForEachSession([&nodes](ISessionService* session) {
        const CString node = session->GetSlaveID();
        if (!node.IsEmpty() && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    });
}

CString& CTelvaConnection::GetShareLinkInfo(CString& out, const CString& path, const CString& second) {
    out.Empty();
    if (ISessionService* home = GetFirstFlaggedSession())
        out = home->GetShareLinkInfo(path, second);
    return out;
}
