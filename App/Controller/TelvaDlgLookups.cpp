// How the rest of the program reaches a connection or a pair through the controller: by
// pointer, id, key or path; the change monitors the controller keeps per pair; and the
// heavier paths that end a pair, pause or resume all pairs, end the program, place a
// deleted item in the NAS's recycle bin and withdraw a shared folder from the LAN peers.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "DBLog.h"
#include "DialogLock.h"
#include "DirMonitor.h"
#include "LanPoolLock.h"
#include "MainWindowService.h"
#include "TelvaApp.h"
#include "TelvaDebugLog.h"
#include "TelvaFileUpdateLogTable.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Registry.h"
#include "Win32.h"

#include <algorithm>

namespace {

CString WithBackslash(CString path) {
    if (path.IsEmpty() || path[path.GetLength() - 1] != L'\\')
        path += L'\\';
    return path;
}

// A secret for the log: all but its last four characters hidden.
CString Masked(const CString& secret) {
    CString masked = secret;
    for (int i = 0; i + 4 < masked.GetLength(); ++i)
        masked.SetAt(i, L'*');
    return masked;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Look-ups

BOOL CTelvaDlg::IsConnectionValid(IConnectionService* connection) {
    if (!connection)
        return 0;
    if (connection == m_pSetupConnection.load())
        return 1;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
        if (m_ConnectionArray.GetAt(i) == connection)
            return 1;
    return 0;
}

BOOL CTelvaDlg::IsSessionValid(ISessionService* session) {
    if (!session)
        return 0;
    BOOL found = 0;
    ForEachListedSession([&](ISessionService* listed) { found = found || listed == session; });
    return found;
}

BOOL CTelvaDlg::FindSessionById(UINT32 sessionId, int* canRun) {
    if (canRun)
        *canRun = 0;
    if (sessionId == 0)
        return 0;
    BOOL found = 0;
    ForEachListedSession([&](ISessionService* session) {
        if (found || session->GetSessionID() != sessionId)
            return;
        found = 1;
        if (canRun)
            *canRun = session->CheckStopAction(FALSE) ? 0 : 1;
    });
    return found;
}

CTelvaDlg::PairOfPath::PairOfPath(CTelvaDlg& owner, const CString& path) : m_walk(owner) {
    // Once the program exits no pair is handed out: the connections are going.
    if (path.IsEmpty() || owner.m_bExiting)
        return;
    for (IConnectionService* connection : m_walk.Connections())
        if ((m_session = connection->FindSessionByLocalPath(path))) {
            m_connection = connection;
            return;
        }
}

ISessionService* CTelvaDlg::FindSessionByPath(const CString& path) {
    return PairOfPath(*this, path).Session();
}

void CTelvaDlg::RecoverTrashPathForSession(LONG* pbCancel, BOOL bIsDir, const CString& strLocalPath,
                                           const CString& strRestoredPath) {
    PairOfPath pair(*this, strLocalPath);
    if (ISessionService* session = pair.Session())
        session->RecoverTrashPath(pbCancel, bIsDir, strRestoredPath);
}

BOOL CTelvaDlg::RetrySyncPath(const CString& strPath, const CString& strOldPath, BOOL bIsDir, BOOL bNasSide,
                              int nConnectionID, int nSessionID) {
    ConnectionWalk walk(*this);
    if (nConnectionID != -1 && nSessionID != -1)
        for (IConnectionService* connection : walk.Connections())
            if (connection->GetConnectionID() == static_cast<UINT>(nConnectionID) &&
                connection->SyncIgnorePath(strPath, strOldPath, bIsDir, bNasSide, nSessionID))
                return TRUE;
    for (IConnectionService* connection : walk.Connections())
        if (connection->SyncIgnorePath(strPath, strOldPath, bIsDir, bNasSide, -1))
            return TRUE;
    return FALSE;
}

UINT CTelvaDlg::GetMaxFileListCount(UINT connectionId) {
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections())
        if (connection->GetConnectionID() == connectionId)
            return connection->GetMaxFileListCount();
    return 0;
}

BOOL CTelvaDlg::IsNasAlreadyLinked(const CString& nasUid, const CString& deviceKey) {
    if (nasUid.IsEmpty())
        return FALSE;
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections()) {
        const CString ownKey = connection->GetNASCUID();
        if (!deviceKey.IsEmpty() && !ownKey.IsEmpty() ? ownKey == deviceKey
                                                      : connection->GetNASUID() == nasUid)
            return TRUE;
    }
    return FALSE;
}

void CTelvaDlg::CollectAllLocalFolders(std::vector<CString>& list) {
    list.clear();
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections())
        connection->CollectLocalFolders(list);
}

bool CTelvaDlg::IsPathInSyncedFolders(const CString& path) {
    if (path.IsEmpty())
        return false;
    std::vector<CString> folders;
    CollectAllLocalFolders(folders);
    const CString wanted = WithBackslash(path);
    for (const CString& folder : folders) {
        const CString pair = WithBackslash(folder);
        const int length = std::min(wanted.GetLength(), pair.GetLength());
        // Over the shorter length: a folder inside a pair and one that holds a pair both overlap.
        if (wanted.Left(length).CompareNoCase(pair.Left(length)) == 0)
            return true;
    }
    return false;
}

CString CTelvaDlg::GetLanguageCode() const {
    const IApplicationService* app = TelvaGetApp();
    return app ? app->GetLanguageCode() : CString();
}

CString CTelvaDlg::GetLanSyncUnavailableReason(int connectionKey) {
    UINT id = IDS_LAN_SYNC_MODEL_UNSUPPORTED;
    ConnectionLanSyncState state;
    bool found = false;
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        if (IConnectionService* connection = m_ConnectionArray.Lookup(static_cast<UINT_PTR>(connectionKey))) {
            state = connection->GetLanSyncState();
            found = true;
        }
    }
    if (found) {
        if (!state.bConnected)
            id = IDS_LAN_SYNC_NAS_OFFLINE;
        else if (!state.bSupported)
            id = IDS_LAN_SYNC_NAS_TOO_OLD;
        else if (!state.bSecureLogin)
            id = IDS_LAN_SYNC_NO_SSL;
    }
    return TelvaLoadString(id);
}

void CTelvaDlg::CollectLanSyncConnectionLists(int* selectedKey, std::map<int, CString>* allList,
                                              std::map<int, CString>* lanList) {
    if (allList)
        allList->clear();
    if (lanList)
        lanList->clear();
    if (selectedKey)
        *selectedKey = -1;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i) {
        IConnectionService* connection = m_ConnectionArray.GetAt(i);
        if (!connection)
            continue;
        const int key = static_cast<int>(m_ConnectionArray.GetKeyAt(i));
        const CString name = connection->GetDisplayName();
        if (allList)
            (*allList)[key] = name;
        const ConnectionLanSyncState state = connection->GetLanSyncState();
        if (state.bSelected && selectedKey)
            *selectedKey = key;
        if (lanList && state.bSupported && state.bOffered && state.bHasIdentity && state.bSecureLogin &&
            state.bConnected)
            (*lanList)[key] = name;
    }
}

// ---------------------------------------------------------------------------------------
// Change monitors

CDirMonitor* CTelvaDlg::CreateDirMonitor(ISessionService* session) {
    if (!session || !session->GetMonitoredPathInfo())
        return nullptr;
    const CString root = session->GetMonitoredPathInfo()->szConnectPath;
    if (root.IsEmpty())
        return nullptr;
    auto* monitor = new CDirMonitor;
    monitor->m_strMonitorPath = root;
    monitor->m_pSession = session;
    const SessionMonitorCallbacks callbacks = session->GetMonitorCallbacks();
    if (monitor->StartMonitor(callbacks.pfnResolveAction, callbacks.pfnStartAction,
                              callbacks.pfnPreStartAction, session) != 0) {
        monitor->Stop();
        delete monitor;
        return nullptr;
    }
    // The session resumes its monitor once it is connected.
    if (monitor->HasDirectoryChangeThread())
        monitor->m_bPaused = TRUE;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    m_DirMonitors.emplace_back(session, monitor);
    return monitor;
}

void CTelvaDlg::DestroyDirMonitor(CDirMonitor* monitor) {
    if (!monitor)
        return;
    monitor->Stop();
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        std::erase_if(m_DirMonitors, [&](const auto& entry) { return entry.second == monitor; });
    }
    delete monitor;
}

CDirMonitor* CTelvaDlg::GetDirMonitor(ISessionService* session) {
    if (!session)
        return nullptr;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    for (const auto& [owner, monitor] : m_DirMonitors)
        if (owner == session)
            return monitor;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Removing a folder pair

BOOL CTelvaDlg::RemoveSessionBySharePath(UINT connectionId, const CString& sharePath,
                                         const CString& localPath) {
    if (sharePath.IsEmpty() || connectionId == 0)
        return FALSE;
    m_nRemovalKind = TELVA_REMOVAL_FOLDER_PAIR;
    struct Reset {
        std::atomic<int>& kind;
        ~Reset() { kind = TELVA_REMOVAL_NONE; }
    } reset{m_nRemovalKind};

    // Connections are deleted only on this thread, so the one found stays while it is used.
    std::vector<IConnectionService*> candidates;
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
            if (IConnectionService* c = m_ConnectionArray.GetAt(i); c && c->GetConnectionID() == connectionId)
                candidates.push_back(c);
    }
    IConnectionService* connection = nullptr;
    for (IConnectionService* candidate : candidates)
        if (!IsRemoteWipeRunning(candidate)) {
            connection = candidate;
            break;
        }
    if (!connection)
        return FALSE;
    ISessionService* session = connection->FindSessionBySharePath(sharePath, localPath);
    if (!session)
        return FALSE;

    CloseConnectionUIThreads(connection, L"RemoveSessionBySharePath");
    RemoveSyncNowRequests(connection);

    FolderPairInfo pair;
    pair.unSessionID = session->GetSessionID();
    pair.strRegPath = session->GetRegKeyPath();
    pair.strSyncInfoPath = session->GetSyncInfoPath();
    pair.strMonitoredPath = WithBackslash(session->GetLocalSyncPath());
    pair.strQuickAccessName = session->GetQuickAccessName();
    if (!connection->RemoveSyncPair(session))
        return FALSE;
    // The session is gone: only the noted values serve from here on.

    // The folder's customisation file, the information folder and the shortcut, each only
    // when it is the program's own.
    DeletePairFiles(pair, TRUE, L"RemoveSessionBySharePath");
    if (!pair.strRegPath.IsEmpty())
        DeleteKeyTree(pair.strRegPath);
    if (m_pFileUpdateLog && m_pFileUpdateLog->m_pTable)
        m_pFileUpdateLog->m_pTable->DeleteRecordBySessionID(static_cast<int>(pair.unSessionID));
    RemoveChangedFilesOfPairs({pair.unSessionID});
    SaveMonitoredPathRegistry();
    if (!FindDefaultFolderSession())
        UpdateDefaultFolder();

    bool signal = true;
    std::vector<UINT32> left;
    connection->GetSessionIDList(left);
    if (left.empty()) {
        if (LogoutConnection(connection, 0)) {
            // The connection is deleted now.
            if (IMainWindowService* services = TelvaGetMainWindow())
                if (HWND page = services->GetPageWindow(TELVA_PAGE_MAIN))
                    ::PostMessageW(page, WM_TELVA_MAIN_PAGE_REFRESH, 0, 0);
            m_bTrayIconDirty = TRUE;
            signal = false;
        }
    } else if (!connection->UpdateSyncStatus(nullptr)) {
        connection->UpdateTrayIcon(1);
    }
    if (!FindDefaultFolderSession())
        UpdateDefaultFolder();
    if (const IApplicationService* app = TelvaGetApp(); signal && app && app->GetClientTriggerEvent())
        SetEvent(app->GetClientTriggerEvent());
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Pausing and resuming every pair, and exiting

LRESULT CTelvaDlg::OnSetAllSyncStatus(WPARAM wParam, LPARAM lParam) {
    const UINT connectionId = static_cast<UINT>(lParam);
    const BOOL resume = wParam == 1 ? TRUE : FALSE;
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections()) {
        if (connectionId != 0 && connection->GetConnectionID() != connectionId)
            continue;
        connection->SetSessionSyncStatus(L"*", resume);
        if (connectionId != 0)
            break;
    }
    m_bTrayIconDirty = TRUE;
    return 0;
}

BOOL CTelvaDlg::ExitProgram() {
    TELVA_LOG(TELVA_LOG_EXIT, L"Exit Telva");
    m_bExiting = TRUE;
    // An ending instance takes no more requests of later starts (on the window's own thread;
    // from another one the window's destruction withdraws it).
    if (m_hWnd && GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId())
        RemovePropW(m_hWnd, TELVA_INSTANCE_NAME);
    ForEachListedSession([](ISessionService* session) { session->CancelAllJobs(FALSE, TRUE); });
    if (m_nOpenModalCount.load() != 0)
        for (HWND dialog : GetOpenDialogs())
            ::PostMessageW(dialog, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    EndDialog(IDOK);
    return 1;
}

// ---------------------------------------------------------------------------------------
// The NAS's recycle bin and the LAN peers' authorisations

void CTelvaDlg::GetNasRecyclePath(const CString& localPath, const CString& nasPath, CString& recycleFolder,
                                  CString& leafName, CString& nasItemPath) {
    recycleFolder.Empty();
    leafName.Empty();
    nasItemPath.Empty();
    if (localPath.IsEmpty())
        return;
    ISessionService* session = FindSessionByPath(localPath);
    if (!session)
        return;
    const CString sub = session->GetShareSubPath();
    const CString share = session->GetShareFolderPath();
    CString rel;
    if (nasPath.IsEmpty()) {
        rel = localPath;
        if (!rel.IsEmpty() && (rel[rel.GetLength() - 1] == L'\\' || rel[rel.GetLength() - 1] == L'/'))
            rel.Delete(rel.GetLength() - 1);
        const CString root = session->GetLocalSyncPath();
        CString bare = root;
        if (!bare.IsEmpty() && bare[bare.GetLength() - 1] == L'\\')
            bare.Delete(bare.GetLength() - 1);
        if (rel.Left(bare.GetLength()).CompareNoCase(bare) == 0)
            rel = rel.Mid(bare.GetLength());
        rel.Replace(L'\\', L'/');
    } else {
        // The item's path below the pair's NAS folder, which the folders below add the
        // share's sub-folder to; a path that already starts with the sub-folder loses it.
        rel = nasPath;
    }
    while (!rel.IsEmpty() && rel[0] == L'/')
        rel.Delete(0);
    CString subText = sub;
    while (!subText.IsEmpty() && subText[0] == L'/')
        subText.Delete(0);
    if (!nasPath.IsEmpty() && !subText.IsEmpty() && rel.GetLength() > subText.GetLength() &&
        rel.Left(subText.GetLength() + 1).CompareNoCase(subText + L"/") == 0)
        rel = rel.Mid(subText.GetLength() + 1);

    CString folder = session->GetNasRootPath();
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'/')
        folder += L'/';
    nasItemPath = folder + rel;

    const bool team = session->IsShareRoot() != FALSE;
    if (rel.Find(L'/') >= 0) {
        const CString parent = TelvaUtils::GetParentPath(rel, L'/');
        leafName = TelvaUtils::GetLeafName(rel, L'/');
        if (team)
            recycleFolder = subText.IsEmpty() ? L"/home/@Recycle/.Telva/" + parent
                                              : L"/home/@Recycle/.Telva/" + subText + L"/" + parent;
        else
            recycleFolder = subText.IsEmpty() ? share + L"/@Recycle/" + parent
                                              : share + L"/@Recycle/" + subText + L"/" + parent;
    } else {
        leafName = rel;
        if (team)
            recycleFolder =
                subText.IsEmpty() ? CString(L"/home/@Recycle/.Telva") : L"/home/@Recycle/.Telva/" + subText;
        else
            recycleFolder = subText.IsEmpty() ? share + L"/@Recycle" : share + L"/@Recycle/" + subText;
    }
}

void CTelvaDlg::RemoveShareFolderSid(const CString& nasUid, const CString& deviceKey, const CStringA& sid) {
    // Under the pool lock: a connection out of the pool may be closing (its object freed),
    // and the withdrawal only touches what the connection keeps.
    LanPoolLock lock(m_hSessionsMutex);
    for (const auto& [id, peer] : m_LanConnectionPool)
        if (NorbRemoveShareFolderAuth(peer, nasUid, deviceKey, sid) != 0) {
            // The device key is a secret of the NAS link: even the self-test log shows only its end.
            const bool show = IsSelfTestMode() != FALSE;
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::RemoveShareFolderSid (%s)(%s)(%s)",
                      show ? nasUid : CString(), show ? Masked(deviceKey) : CString(),
                      show ? CString(sid) : CString());
            break;
        }
}

void CTelvaDlg::ClearDataFolderCaches() {
    const IApplicationService* app = TelvaGetApp();
    const CString folder = app ? app->GetDataFolder() : CString();
    if (folder.IsEmpty())
        return;
    for (LPCWSTR name : {L".view", L".destcache", L".destcachetmp", L"LogEventInfo.db", L"FolderPairs"})
        NorbDeleteFileByPath(nullptr, folder + name, 0, L"", nullptr);
}

void CTelvaDlg::ReadBrowserVersion() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, nullptr, 0,
                        KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    CString text;
    for (LPCWSTR name : {L"svcVersion", L"Version"}) {
        WCHAR buffer[1024] = {};
        DWORD bytes = sizeof(buffer);
        DWORD type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_SZ && buffer[0]) {
            buffer[1023] = 0;
            text = buffer;
            break;
        }
    }
    RegCloseKey(key);
    if (text.IsEmpty())
        return;
    const int dot = text.Find(L'.');
    m_nBrowserMajorVersion = dot < 0 ? 0 : _wtoi(text.Left(dot));
}
