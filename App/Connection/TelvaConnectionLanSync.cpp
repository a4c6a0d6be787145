// LAN sync for the connection's account: the NAS's tuning of it (its internal
// configuration), starting and stopping it, a peer's question whether this PC holds a
// file, and the queue of files to look for on the LAN that the controller's search-engine
// thread works through.
//
// Walks that call into the pairs run over a snapshot of them without the connection mutex
// (a pair takes its own lock, and the lock order is the connection mutex before a pair's).
#include "TelvaConnection.h"

#include "MainWindowService.h"
#include "TelvaDebugLog.h"

#include "Win32.h"

#include <algorithm>
#include <cwchar>

namespace {

// A decimal integer of the NAS's configuration text; 0 for none.
LONGLONG ConfigNumber(const CString& text) {
    return std::wcstoll(text.GetString(), nullptr, 10);
}

} // namespace

BOOL CTelvaConnection::IsLoginRunning() {
    Lock();
    const BOOL running = Worker(ConnectionWorker::Connect).hThread != nullptr;
    Unlock();
    return running;
}

void CTelvaConnection::ProcessInternalRegistryInfo() {
    if (!m_bSupportInternalConfig || !m_pShareManager)
        return;
    std::vector<std::pair<int, CString>> items;
    if (m_pShareManager->GetInternalConfigInfo(m_DestPathInfo.hConnection, items, m_bClosing.Cancel()) != 0)
        return;
    const BOOL duringLogin = IsLoginRunning();
    NASInternalSettings& s = m_NASInternalSettings;
    BOOL serverSettingsChanged = FALSE;

    auto changed = [&](int key, int& stored, int value) {
        if (value == stored)
            return false;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ProcessInternalRegistryInfo(%d) (%d)->(%d)",
                  m_strServerName, key, stored, value);
        return true;
    };
    // A value below 1 means "none".
    auto noneBelowOne = [&](int key, int& stored, int value) {
        const int v = value < 1 ? -1 : value;
        if (!changed(key, stored, v))
            return false;
        stored = v;
        return true;
    };
    auto atLeastOne = [&](int key, int& stored, int value) {
        if (value >= 1 && changed(key, stored, value))
            stored = value;
    };

    for (const auto& [key, text] : items) {
        if (key == 0 || text.IsEmpty())
            continue;
        const LONGLONG number = ConfigNumber(text);
        const int value = static_cast<int>(number);
        switch (key) {
        case 1:
            if (noneBelowOne(key, s.nConnectionIdleSec, value))
                serverSettingsChanged = TRUE;
            break;
        case 2:
            noneBelowOne(key, s.nConnectWaitingMs, value);
            break;
        case 5:
            noneBelowOne(key, s.nServerIdleConnection, value);
            break;
        case 6:
            noneBelowOne(key, s.nLANSyncThread, value);
            break;
        case 16:
            noneBelowOne(key, s.nMaxBusyCount, value);
            break;
        case 3:
            atLeastOne(key, s.nSearchEngineMaxThread, value);
            break;
        case 17:
            atLeastOne(key, s.nPeriodBroadcastMs, value);
            break;
        case 19:
            atLeastOne(key, s.nDownloadEngineNum, value);
            break;
        case 4:
        case 8: {
            int& stored = key == 4 ? s.nClientIdleConnection : s.nUdpEngineNum;
            const int previous = stored;
            if (!noneBelowOne(key, stored, value) || stored == -1)
                break;
            // Unsigned, so that any limit is lower than "none" (-1). A login rebuilds the
            // peer lists anyway; during one the value is only stored.
            if (static_cast<unsigned>(stored) >= static_cast<unsigned>(previous) || duringLogin)
                break;
            if (key == 4) {
                if (m_pOwner)
                    m_pOwner->RemoveExtraLANConnection(stored, 0);
            } else {
                ForEachSession([](ISessionService* session) { session->TrimHttpServerNodeList(0); });
            }
            break;
        }
        case 7:
            if (number != s.llLANSyncMinSize) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaConnection(%s)::ProcessInternalRegistryInfo(%d) (%lld)->(%lld)",
                          m_strServerName, key, s.llLANSyncMinSize, number);
                s.llLANSyncMinSize = number;
            }
            break;
        case 9:
            if ((value != 0 && value != 1) || !changed(key, s.nEnableLANSync, value))
                break;
            s.nEnableLANSync = value;
            if (IsLANSyncReady()) {
                if (value == 1 && !m_bLANSyncRunning.load())
                    StartLANSync(0);
            } else if (m_bLANSyncRunning.load()) {
                ShutdownLANSync();
            }
            break;
        case 18: {
            // Stored inverted: the NAS says whether empty folders are checked, the client
            // keeps whether they are skipped.
            if (value != 0 && value != 1)
                break;
            const int inverted = value ? 0 : 1;
            if (changed(key, s.nCheckEmptyFolder, inverted))
                s.nCheckEmptyFolder = inverted;
            break;
        }
        case 20: {
            if (value < 1 || (value & 0xFFFF) == (s.nLANSyncPort & 0xFFFF))
                break;
            changed(key, s.nLANSyncPort, value);
            s.nLANSyncPort = value;
            if (!IsLANSyncReady() || duringLogin)
                break;
            // The local server serves peers on this port: one on another port goes, and
            // LAN sync starts again so the controller opens it on the new one.
            if (m_pOwner && m_pOwner->HasLocalServer() && m_pOwner->GetLocalServerPort() != (value & 0xFFFF))
                m_pOwner->StopLocalServer();
            if (m_bLANSyncRunning.load())
                ShutdownLANSync();
            StartLANSync(0);
            break;
        }
        default:
            break;
        }
    }
    if (serverSettingsChanged && m_pOwner && m_pOwner->HasLocalServer()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::UpdateVHttpServerSettings(%d)(%d)(%d)", s.nLANSyncThread,
                  s.nServerIdleConnection, s.nConnectionIdleSec);
        m_pOwner->UpdateLocalServerSettings(s.nLANSyncThread, s.nServerIdleConnection, s.nConnectionIdleSec);
    }
}

void CTelvaConnection::DropLanEngines() {
    ForEachSession([](ISessionService* session) {
        session->Lock();
        session->RemoveLANSyncEngine(-1);
        session->Unlock();
    });
}

void CTelvaConnection::StartLANSync(int param) {
    if (!IsLANSyncReady() || IsNotReady())
        return;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::StartLANSync StartLANSync", m_strServerName);
    // Nothing of an earlier run survives: its jobs and its peers.
    ClearSearchEngineJobList(CStringA("*"));
    DropLanEngines();
    if (m_pOwner)
        m_pOwner->PostMainMessage(WM_TELVA_INIT_LAN_SYNC, 0, param);
    m_bLANSyncRunning = TRUE;
    if (m_pOwner && m_pOwner->HasLocalServer()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::StartLANSync VHttpServerPause Resume",
                  m_strServerName);
        m_pOwner->PauseLocalServer(FALSE);
    }
}

void CTelvaConnection::ShutdownLANSync() {
    if (!m_bLANSyncRunning.load())
        return;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::ShutdownLANSync ShutdownLANSync", m_strServerName);
    m_bLANSyncRunning = FALSE;
    ClearSearchEngineJobList(CStringA("*"));
    DropLanEngines();
    if (m_pOwner) {
        m_pOwner->RemoveExtraLANConnection(m_NASInternalSettings.nClientIdleConnection, -1);
        if (m_pOwner->HasLocalServer())
            m_pOwner->CancelAllLocalServerConnections();
        m_pOwner->PostMainMessage(WM_TELVA_UNINIT_LAN_SYNC, 0, 0);
        if (m_pOwner->HasLocalServer()) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::ShutdownLANSync VHttpServerPause Pause",
                      m_strServerName);
            m_pOwner->PauseLocalServer(TRUE);
        }
    }
}

BOOL CTelvaConnection::IsLANSyncSizeAccepted(LONGLONG size) const {
    const LONGLONG least = m_NASInternalSettings.llLANSyncMinSize;
    return size > 0 && (least == -1 || size >= least);
}

void CTelvaConnection::FindLANSyncFile(const CStringA& engineKey, const CString& path, int* result,
                                       LPWSTR* nasName, HANDLE* file, CString* localPath, CString* viewPath,
                                       LONGLONG size, LONGLONG time) {
    if (!result)
        return;
    if (!m_bSupportLANSync || !m_NasSettings.nLANSync || IsNotReady()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::FindLANSyncFil (%d)(%d)(%d)", m_bSupportLANSync,
                  m_NasSettings.nLANSync, 6);
        *result = 6;
        return;
    }
    if (!IsLANSyncSizeAccepted(size)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::FindLANSyncFil (%lld)(%lld)(%d)", size,
                  m_NASInternalSettings.llLANSyncMinSize, 8);
        *result = 8;
        return;
    }
    for (const auto& session : SessionSnapshot()) {
        BOOL present = FALSE;
        if (!session->FindLocalFileForPeer(engineKey, path, &present, nasName, file, localPath, viewPath,
                                           size, time))
            continue;
        if (!present)
            *result = 3;
        else if (*result != 4)
            *result = 1;
        return;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::FindLANSyncFile (%d)", 7);
    *result = 7;
}

BOOL CTelvaConnection::SyncIgnorePath(const CString& path, const CString& oldPath, int isDir, int nasSide,
                                      int sessionId) {
    if (path.IsEmpty())
        return FALSE;
    const auto sessions = SessionSnapshot();
    if (sessionId != -1)
        for (const auto& session : sessions)
            if (session->GetSessionID() == static_cast<UINT32>(sessionId) &&
                session->SyncIgnorePath(path, oldPath, isDir, nasSide))
                return TRUE;
    for (const auto& session : sessions)
        if (session->SyncIgnorePath(path, oldPath, isDir, nasSide))
            return TRUE;
    return FALSE;
}

void CTelvaConnection::AddSearchEngineJob(const CStringA& clientKey, const CString& path,
                                          const CString& jobKey, const CString& second, LONGLONG size,
                                          int request1, int request2) {
    if (IsNotReady() || !m_bSupportLANSync || !m_NasSettings.nLANSync || clientKey.IsEmpty() ||
        path.IsEmpty() || !IsLANSyncSizeAccepted(size) || jobKey.IsEmpty() ||
        (request1 == 0 && request2 == 0))
        return;
    Lock();
    const auto same = std::find_if(m_SearchEngineJobs.begin(), m_SearchEngineJobs.end(),
                                   [&](const auto& job) { return job.first == jobKey; });
    if (same != m_SearchEngineJobs.end())
        m_SearchEngineJobs.erase(same);
    m_SearchEngineJobs.emplace_back(jobKey,
                                    SearchEngineJob{clientKey, path, second, request1, request2, size});
    // The client key and the path name the user's files to peers: they stay out of the log.
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::AddSearchEngineJob (%s)(%s)(%s)(%lld)(%d/%d)",
              m_strServerName, jobKey, L"", L"", size, request2, request1);
    Unlock();
    if (m_pOwner)
        m_pOwner->SignalSearchEngine();
}

void CTelvaConnection::RemoveSearchEngineJob(const CString& jobKey) {
    Lock();
    for (size_t i = 0; i < m_SearchEngineJobs.size(); ++i)
        if (m_SearchEngineJobs[i].first == jobKey) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::RemoveSearchEngineJob Remove Job(%s)",
                      m_strServerName, jobKey);
            ClearSearchEngineJobs(static_cast<int>(i));
            break;
        }
    Unlock();
}

void CTelvaConnection::ClearSearchEngineJobList(const CStringA& clientKey) {
    Lock();
    if (clientKey == "*") {
        ClearSearchEngineJobs(-1);
    } else {
        for (size_t i = m_SearchEngineJobs.size(); i-- > 0;)
            if (m_SearchEngineJobs[i].second.strClientKey == clientKey)
                ClearSearchEngineJobs(static_cast<int>(i));
    }
    Unlock();
}

void CTelvaConnection::ClearSearchEngineJobList(const CString& syncingFolderHash) {
    ClearSearchEngineJobList(CStringA(syncingFolderHash));
}

void CTelvaConnection::ClearSearchEngineJobs(int index) {
    if (index == -1)
        m_SearchEngineJobs.clear();
    else if (index >= 0 && static_cast<size_t>(index) < m_SearchEngineJobs.size())
        m_SearchEngineJobs.erase(m_SearchEngineJobs.begin() + index);
}

std::vector<std::pair<CString, SearchEngineJob>> CTelvaConnection::GetSearchEngineJobs() {
    Lock();
    auto jobs = m_SearchEngineJobs;
    Unlock();
    return jobs;
}

void CTelvaConnection::DispatchSearchEngineRequest(const CStringA& engineKey,
                                                   const std::vector<CString>* preferredIds,
                                                   LanCandidateMap* candidates, BOOL all) {
    if (engineKey.IsEmpty())
        return;
    for (const auto& session : SessionSnapshot())
        if (session->UpdateLanEngineState(engineKey, preferredIds, candidates, all))
            return;
}

BOOL CTelvaConnection::TakeFirstSearchEngineJob(CString& key, SearchEngineJob& job) {
    // Asked before the lock: the answer may redraw the tray.
    const BOOL notReady = IsNotReady();
    Lock();
    BOOL taken = FALSE;
    if (notReady) {
        ClearSearchEngineJobs(-1);
    } else if (!m_SearchEngineJobs.empty()) {
        key = m_SearchEngineJobs.front().first;
        job = m_SearchEngineJobs.front().second;
        ClearSearchEngineJobs(0);
        taken = TRUE;
    }
    Unlock();
    return taken;
}

LanPeerSettings CTelvaConnection::GetLanPeerSettings() const {
    LanPeerSettings settings;
    settings.nClientIdleConnection = m_NASInternalSettings.nClientIdleConnection;
    settings.nMaxBusyCount = m_NASInternalSettings.nMaxBusyCount;
    settings.nConnectWaitingMs = m_NASInternalSettings.nConnectWaitingMs;
    settings.nSearchEngineMaxThread = m_NASInternalSettings.nSearchEngineMaxThread;
    settings.nDownloadEngineNum = m_NASInternalSettings.nDownloadEngineNum;
    return settings;
}

BOOL CTelvaConnection::HasSearchEngineJobs() {
    Lock();
    const BOOL pending = m_SearchEngineJobs.empty() ? FALSE : TRUE;
    Unlock();
    return pending;
}

BOOL CTelvaConnection::IsConnectThreadRunning() const {
    return const_cast<CTelvaConnection*>(this)->IsLoginRunning();
}
