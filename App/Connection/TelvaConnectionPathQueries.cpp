// What the controller, the pipe server and the sharing centre ask a connection about its
// folder pairs: the pairs by path and id, the shell extension's questions about a local
// path, the per-path commands handed on to the pair that holds a path, the collections of
// the pairs' paths, and the removal of a pair.
//
// The walks that call into a pair, and those of the pipe server's thread, run over a
// snapshot of the pairs (SessionSnapshot): the mutex is held only to copy the list, and a
// pair that RemoveSyncPair takes out meanwhile lives until the walk is past it.
#include "TelvaConnection.h"

#include "MainWindowService.h"
#include "TelvaDebugLog.h"

#include <algorithm>
#include <iterator>

namespace {

bool BeginsNoCase(const CString& text, const CString& prefix) {
    return text.GetLength() >= prefix.GetLength() && text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

// The pair's local sync path with exactly one closing backslash; empty for none.
CString SyncFolderWithSeparator(const ISessionService* session) {
    CString folder = session->GetLocalSyncPath();
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\')
        folder += L"\\";
    return folder;
}

// The path lies in the pair: it begins with the pair's local sync path, or it is that
// folder without its closing separator, or the pair's local root folder as stored.
bool PathLiesInPair(ISessionService* session, const CString& path) {
    if (path.IsEmpty())
        return false;
    const CString folder = SyncFolderWithSeparator(session);
    if (!folder.IsEmpty() &&
        (BeginsNoCase(path, folder) || path.CompareNoCase(folder.Left(folder.GetLength() - 1)) == 0))
        return true;
    const SyncPathInfo* local = session->GetMonitoredPathInfo();
    return local && local->szConnectPath[0] && path.CompareNoCase(local->szConnectPath) == 0;
}

// The pair's NAS path: its share folder followed by its sub-folder.
CString NasPathOf(const ISessionService* session) {
    return session->GetShareFolderPath() + session->GetPathString();
}

} // namespace

std::vector<std::shared_ptr<ISessionService>> CTelvaConnection::SessionSnapshot() {
    Lock();
    std::vector<std::shared_ptr<ISessionService>> sessions = m_Sessions.Snapshot();
    Unlock();
    return sessions;
}

std::shared_ptr<ISessionService> CTelvaConnection::FindPairOfPath(const CString& path) {
    for (const auto& session : SessionSnapshot())
        if (PathLiesInPair(session.get(), path))
            return session;
    return nullptr;
}

std::shared_ptr<ISessionService> CTelvaConnection::FindPairOfNasPath(const CString& sharePath,
                                                                     const CString& slaveId, BOOL bPathCase) {
    for (const auto& session : SessionSnapshot()) {
        if (session->GetSlaveID() != slaveId)
            continue;
        const CString nasPath = NasPathOf(session.get());
        if (bPathCase ? nasPath == sharePath : nasPath.CompareNoCase(sharePath) == 0)
            return session;
    }
    return nullptr;
}

std::shared_ptr<ISessionService> CTelvaConnection::HomePair() {
    for (const auto& session : SessionSnapshot())
        if (session->IsShareRoot())
            return session;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Pair look-ups

std::shared_ptr<ISessionService> CTelvaConnection::FindSessionByLocalPath(const CString& path) {
    return FindPairOfPath(path);
}

ISessionService* CTelvaConnection::FindSessionByLocalFolder(const CString& folder) {
    ISessionService* found = nullptr;
    ForEachSession([&](ISessionService* session) {
        if (!found && session->GetLocalSyncPath().CompareNoCase(folder) == 0)
            found = session;
    });
    return found;
}

BOOL CTelvaConnection::FindSessionByNASPath(const CString& nasPath) {
    BOOL found = FALSE;
    ForEachSession([&](ISessionService* session) {
        const CString pairPath = NasPathOf(session);
        found = found || (nasPath.GetLength() >= pairPath.GetLength() &&
                          nasPath.Left(pairPath.GetLength()) == pairPath);
    });
    return found;
}

ISessionService* CTelvaConnection::FindSessionBySlaveAndPath(const CString& sharePath,
                                                             const CString& slaveId) {
    return FindPairOfNasPath(sharePath, slaveId, FALSE).get();
}

BOOL CTelvaConnection::HasBusySession() {
    for (const auto& session : SessionSnapshot()) {
        const SessionStateValues v = session->GetStateValues();
        if (v.bRunningJob || v.bQueuedJobs)
            return TRUE;
    }
    return FALSE;
}

BOOL CTelvaConnection::IsWatchDogBusy(UINT32 sessionId) {
    for (const auto& session : SessionSnapshot())
        if (session->GetSessionID() == sessionId)
            return session->IsWatchDogActive();
    return FALSE;
}

BOOL CTelvaConnection::AreSessionsIdle() {
    if (!m_bEnabled)
        return FALSE;
    BOOL enabled = FALSE;
    ForEachSession([&](ISessionService* session) { enabled = enabled || session->IsEnabled(); });
    return !enabled;
}

// ---------------------------------------------------------------------------------------
// The shell extension's questions

BOOL CTelvaConnection::AskSessions(const std::function<BOOL(ISessionService*)>& ask) {
    // The pipe's workers must not wait behind the connection mutex: the snapshot's
    // references keep a pair that is taken out meanwhile alive until it has answered.
    for (const auto& session : SessionSnapshot()) {
        if (IsClosing())
            return FALSE;
        if (ask(session.get()))
            return TRUE;
    }
    return FALSE;
}

int CTelvaConnection::GetSmartDeleteInfo(std::vector<SmartDeleteFileInfo>& entries) {
    const auto sessions = SessionSnapshot();
    for (const auto& session : sessions) {
        std::vector<SmartDeleteFileInfo> own;
        if (session->GetSmartDeleteInfo(&own))
            entries.insert(entries.end(), std::make_move_iterator(own.begin()),
                           std::make_move_iterator(own.end()));
    }
    return static_cast<int>(sessions.size());
}

int CTelvaConnection::GetSyncErrorFileInfo(std::vector<SyncErrorFileInfo>& entries) {
    const auto sessions = SessionSnapshot();
    for (const auto& session : sessions) {
        std::vector<SyncErrorFileInfo> own;
        session->GetSyncErrorFileInfo_Internal(session->GetErrorIgnorePath(), &own);
        entries.insert(entries.end(), std::make_move_iterator(own.begin()),
                       std::make_move_iterator(own.end()));
    }
    return static_cast<int>(sessions.size());
}

BOOL CTelvaConnection::PipeQuerySharedPath(const CString& path, int* value) {
    *value = 0;
    if (path.IsEmpty() || !FindPairOfPath(path))
        return FALSE;
    // Sharing is offered while the connection is up.
    *value = IsDisconnected() ? 0 : 1;
    return TRUE;
}

BOOL CTelvaConnection::PipeQueryPathState1(const CString& path, int* value) {
    if (!FindPairOfPath(path))
        return FALSE;
    // Without multi-path links the caller's preset answer stands.
    if (m_bSupportMultiPathLink)
        *value = 1;
    return TRUE;
}

BOOL CTelvaConnection::AnswerPathQuery(const CString& path, int* value,
                                       const std::function<BOOL(ISessionService*)>& answer) {
    *value = 0;
    const auto session = FindPairOfPath(path);
    if (!session)
        return FALSE;
    *value = answer(session.get()) ? 1 : 0;
    return TRUE;
}

BOOL CTelvaConnection::PipeQueryPathState2(const CString& path, int* value) {
    return AnswerPathQuery(path, value, [](ISessionService* session) { return session->IsShareRoot(); });
}

BOOL CTelvaConnection::PipeQueryPathState3(const CString& path, int* value) {
    return AnswerPathQuery(
        path, value, [](ISessionService* session) { return session->GetStateValues().bSyncRootConnected; });
}

BOOL CTelvaConnection::PipeQueryPathState4(const CString& path, int* value) {
    // Nothing keeps the pair from working now.
    return AnswerPathQuery(path, value,
                           [](ISessionService* session) { return !session->CheckStopAction(1); });
}

BOOL CTelvaConnection::PipeQueryPathState5(const CString& path, int* value) {
    // The controller holds a change monitor for the pair.
    return AnswerPathQuery(path, value, [this](ISessionService* session) {
        return m_pOwner && m_pOwner->IsSessionListed(session) ? TRUE : FALSE;
    });
}

BOOL CTelvaConnection::SyncNowByPath(const CString& path) {
    const auto session = FindPairOfPath(path);
    if (!session)
        return FALSE;
    session->OnTraymenuSyncNow();
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Per-path commands

BOOL CTelvaConnection::SyncFileWithFlag(const std::vector<CString>& paths, LONGLONG flags) {
    if (paths.empty())
        return FALSE;
    BOOL taken = FALSE;
    // Every pair that holds the first path gets the whole list (nested pairs each take
    // their part of it).
    for (const auto& session : SessionSnapshot())
        if (PathLiesInPair(session.get(), paths.front())) {
            session->SyncFileWithFlag(paths, flags);
            taken = TRUE;
        }
    return taken;
}

BOOL CTelvaConnection::UpdateShareSyncingView(const CString& path, int x, int y) {
    const auto home = HomePair();
    if (!home || !BeginsNoCase(path, home->GetLocalSyncPath()))
        return FALSE;
    const SyncPathInfo* local = home->GetMonitoredPathInfo();
    BOOL present = FALSE;
    if (NorbIsPathPresent(local->hConnection, local->nPathType, path, 1, 1, L"", nullptr, &present) == 0 &&
        present)
        home->UpdateShareSyncingView(path, x, y);
    return TRUE;
}

BOOL CTelvaConnection::UpdateSpaceSavingSettingByPath(int* pDone, const CString& sharePath,
                                                      const CString& slaveId, BOOL bUseSpaceSaving,
                                                      DWORD dwSetting, BOOL bWait) {
    const auto session = FindPairOfNasPath(sharePath, slaveId, TRUE);
    return session ? session->UpdateSpaceSavingSetting(pDone, bUseSpaceSaving, dwSetting, bWait) : FALSE;
}

int CTelvaConnection::ApplySelectiveSyncChangeByPath(LONG* pStop, const CString& sharePath,
                                                     const CString& slaveId,
                                                     const std::vector<CString>& newExcludedFolders,
                                                     const std::vector<CString>& changedFolders,
                                                     BOOL bForce) {
    const auto session = FindPairOfNasPath(sharePath, slaveId, TRUE);
    return session ? session->ApplySelectiveSyncChange(pStop, newExcludedFolders, changedFolders, bForce) : 0;
}

BOOL CTelvaConnection::RemoveQuickAccessByPath(const CString& sharePath, const CString& slaveId,
                                               const CString& name) {
    if (sharePath.IsEmpty() || slaveId.IsEmpty() || name.IsEmpty())
        return FALSE;
    const auto session = FindPairOfNasPath(sharePath, slaveId, FALSE);
    // An enabled pair keeps its shortcut.
    if (!session || session->IsEnabled())
        return FALSE;
    return session->RemoveQuickAccess(name);
}

BOOL CTelvaConnection::StartSessionBySharePath(const CString& sharePath, const CString& slaveId) {
    if ((!m_strSlaveID.IsEmpty() && slaveId.IsEmpty()) || sharePath.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::StartSessionBySharePath Invalid SlaveID(%s)/ShareFolder(%s)",
                  m_strServerName, slaveId, sharePath);
        return FALSE;
    }
    const auto session = FindPairOfNasPath(sharePath, slaveId, TRUE);
    if (!session)
        return FALSE;
    void* monitor = m_pOwner ? m_pOwner->IsSessionListed(session.get()) : nullptr;
    session->UpdateProcessedEnable();
    if (!monitor)
        return FALSE;
    session->Start(this, slaveId, monitor, 0);
    if (!UpdateSyncStatus(nullptr))
        UpdateTrayIcon(1);
    return TRUE;
}

BOOL CTelvaConnection::SetSyncStatusAll(const CString& sharePath, const CString& slaveId, int status) {
    const auto session = FindPairOfNasPath(sharePath, slaveId, FALSE);
    if (session)
        session->SetSyncStatus(status);
    if (!UpdateSyncStatus(nullptr))
        UpdateTrayIcon(1);
    return session ? TRUE : FALSE;
}

BOOL CTelvaConnection::SetSessionSyncStatus(const CString& sharePath, BOOL status) {
    const BOOL previous = m_bSyncStatus.load();
    const bool all = sharePath == L"*";
    // The connection counts as syncing before its pairs resume, so a resumed pair finds
    // it ready.
    if (all && status)
        m_bSyncStatus = TRUE;
    BOOL found = all ? TRUE : FALSE;
    for (const auto& session : SessionSnapshot()) {
        if (session->GetLocalSyncPath().IsEmpty())
            continue;
        if (all) {
            session->SetSyncStatus(status);
        } else if (NasPathOf(session.get()) == sharePath) {
            session->SetSyncStatus(status);
            found = TRUE;
            break;
        }
    }
    UpdateSyncStatus(&previous);
    return found;
}

ConnectionPairStateFacts CTelvaConnection::GetPairStateFacts() {
    ConnectionPairStateFacts f;
    f.bStarted = m_bStarted.load();
    f.nState = m_nTrayIconType.load();
    f.bOffline = m_bEnabled ? FALSE : TRUE;
    f.bNasStatusNormal = m_bNASServiceReady.load();
    f.bConnected = m_bIsValidConnection.load();
    f.bConnecting = m_bConnecting.load();
    return f;
}

BOOL CTelvaConnection::RemoveSyncPair(ISessionService* pair) {
    Lock();
    const int index = m_Sessions.Find(pair);
    if (index < 0 || !pair) {
        Unlock();
        return FALSE;
    }
    const UINT_PTR id = m_Sessions.GetKeyAt(index);
    const BOOL home = pair->IsShareRoot();
    const CString slaveId = pair->GetSlaveID();
    for (auto& [key, record] : m_MaxLogCache) {
        if (key != slaveId)
            continue;
        for (size_t i = record.entries.size(); i-- > 0;)
            if (record.entries[i].unSessionID == id)
                record.entries.erase(record.entries.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    std::shared_ptr<ISessionService> session = m_Sessions.TakeAt(index);
    Unlock();

    BOOL finished = 1;
    session->Close(1, 1, &finished);
    const SyncPathInfo* local = session->GetMonitoredPathInfo();
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Remove Sync Pair(NAS Path=%s)(Local Path=%s)", m_strServerName,
              NasPathOf(session.get()), local ? CString(local->szConnectPath) : CString());
    BOOL gone = TRUE;
    if (!finished) {
        // The pair's sync root is still registered: the pair is rebuilt from its record and
        // started again, so the folder keeps a provider. Any failure gives it up for good.
        FolderPairInfo record;
        if (m_pOwner && m_pOwner->LoadFolderPairInfoByRegPath(session->GetRegKeyPath(), &record) &&
            session->Open(record) && m_pOwner->CreateDirMonitor(session.get())) {
            gone = FALSE;
            void* monitor = m_pOwner->IsSessionListed(session.get());
            const CString startSlave =
                m_strSlaveID.IsEmpty()
                    ? CString()
                    : FindSyncingFolderSlave(session->GetShareFolderPath(), session->GetSlaveID());
            Lock();
            m_Sessions.Add(id, session);
            Unlock();
            // The start takes the pair's lock: it runs without the connection mutex.
            session->Start(this, startSlave, monitor, 1);
        }
    }
    session.reset();
    if (home)
        UpdateWaitedShareItemsTotal();
    return gone;
}

// ---------------------------------------------------------------------------------------
// Collections

void CTelvaConnection::CollectSessionPathPairs(std::vector<CString>& localPaths,
                                               std::vector<CString>& nasPaths) {
    ForEachSession([&](ISessionService* session) {
        const CString local = session->GetLocalSyncPath();
        if (std::any_of(localPaths.begin(), localPaths.end(),
                        [&](const CString& known) { return known.CompareNoCase(local) == 0; }))
            return;
        localPaths.push_back(local);
        nasPaths.push_back(NasPathOf(session));
    });
}

void CTelvaConnection::ListSessionStrings1(std::vector<CString>& list) {
    ForEachSession([&](ISessionService* session) {
        const CString share = session->GetShareFolderPath();
        if (share.IsEmpty())
            return;
        const CString alias = session->GetShareFolderAlias();
        const CString text = alias.IsEmpty() ? share : alias;
        if (std::find(list.begin(), list.end(), text) == list.end())
            list.push_back(text);
    });
}
