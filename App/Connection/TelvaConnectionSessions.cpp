// What the controller asks of a connection's sessions for the shared transfer budget and
// its look-ups: walks over a snapshot of the sessions, and the connection's
// own facts about LAN sync; what the tray pop-up asks of the connection and its pairs.
#include "TelvaConnection.h"

#include <algorithm>

namespace {

// The local folder without a final backslash.
CString BareFolder(CString folder) {
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] == L'\\')
        folder.Delete(folder.GetLength() - 1);
    return folder;
}

} // namespace

void CTelvaConnection::ForEachSession(const std::function<void(ISessionService*)>& visit) {
    // The walk runs on a snapshot without the mutex: a visit may take the pair's lock, and
    // a pair takes this mutex while it holds its lock (its admission walks every
    // connection's pairs). A pair taken out meanwhile lives until the walk is past it.
    for (const auto& session : SessionSnapshot())
        visit(session.get());
}

ISessionService* CTelvaConnection::FindSessionByLocalRoot(const CString& path) {
    const CString wanted = BareFolder(path);
    ISessionService* found = nullptr;
    ForEachSession([&](ISessionService* session) {
        const CString folder = BareFolder(session->GetLocalSyncPath());
        if (!found && !folder.IsEmpty() && folder.CompareNoCase(wanted) == 0)
            found = session;
    });
    return found;
}

ISessionService* CTelvaConnection::FindSessionBySharePath(const CString& sharePath,
                                                          const CString& localPath) {
    const CString wanted = BareFolder(localPath);
    ISessionService* found = nullptr;
    ForEachSession([&](ISessionService* session) {
        if (found || sharePath.IsEmpty() || session->GetShareFolderPath().CompareNoCase(sharePath) != 0)
            return;
        if (wanted.IsEmpty() || BareFolder(session->GetLocalSyncPath()).CompareNoCase(wanted) == 0)
            found = session;
    });
    return found;
}

void CTelvaConnection::CollectLocalFolders(std::vector<CString>& list) {
    ForEachSession([&](ISessionService* session) {
        const CString folder = session->GetLocalSyncPath();
        if (session->IsEnabled() && !folder.IsEmpty())
            list.push_back(folder);
    });
}

CString CTelvaConnection::GetDisplayName() const {
    return m_strDisplayName.IsEmpty() ? m_strServerName : m_strDisplayName;
}

ConnectionLanSyncState CTelvaConnection::GetLanSyncState() const {
    ConnectionLanSyncState state;
    state.bConnected = m_bIsValidConnection.load();
    state.bSupported = m_bSupportLANSync;
    state.bOffered = m_NasSettings.nLANSync ? TRUE : FALSE;
    state.bHasIdentity = !m_strLANSyncClientKey.IsEmpty();
    state.bSecureLogin = m_bSecureConnect;
    state.bSelected = m_bLANSyncRunning.load();
    return state;
}

BOOL CTelvaConnection::HasLocalSyncFolder() {
    BOOL found = FALSE;
    ForEachSession([&](ISessionService* session) {
        if (found)
            return;
        if (session->HasCaseConflictPaths()) {
            found = TRUE;
            return;
        }
        const CString ignored = session->GetErrorIgnorePath();
        const SyncPathInfo* view = session->GetViewPathInfo();
        BOOL present = FALSE;
        if (!ignored.IsEmpty() && view &&
            NorbIsPathPresent(view->hConnection, 2, ignored, TRUE, FALSE, L"", nullptr, &present) == 0 &&
            present)
            found = TRUE;
    });
    return found;
}

void CTelvaConnection::CollectSessionPaths(std::vector<CString>& list) {
    ForEachSession([&](ISessionService* session) {
        const CString path = session->GetLocalSyncPath();
        if (!path.IsEmpty() && std::none_of(list.begin(), list.end(), [&](const CString& known) {
                return known.CompareNoCase(path) == 0;
            }))
            list.push_back(path);
    });
}

void CTelvaConnection::ListSessionStrings2(std::vector<CString>& list) {
    ForEachSession([&](ISessionService* session) {
        const CString share = session->GetShareFolderPath();
        if (!share.IsEmpty())
            list.push_back(share + session->GetPathString());
    });
}

CString CTelvaConnection::GetMaxLogCacheKey() {
    Lock();
    const CString key = m_strSlaveID;
    Unlock();
    return key;
}

CString CTelvaConnection::GetNasAddress() {
    Lock();
    const CString address = m_DestPathInfo.szPath;
    Unlock();
    return address;
}

HANDLE CTelvaConnection::GetNasEngineConnection() {
    Lock();
    HANDLE engine = m_DestPathInfo.hConnection;
    Unlock();
    return engine;
}
