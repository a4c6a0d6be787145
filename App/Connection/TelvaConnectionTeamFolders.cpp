// The team folders other users shared with this account, as the engine is told them, the
// count of share items that wait for the user's acceptance, and the saved NAS login token
// an edited connection signs in with.
#include "TelvaConnection.h"

#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <algorithm>

int CTelvaConnection::SetTeamFolderInfo(HANDLE engine, int count, const LPCWSTR* texts, const LPCWSTR* paths,
                                        const LPCWSTR* slaveIds) {
    // One update at a time; a second one is refused rather than queued, and its caller
    // tries again.
    Lock();
    if (m_bTeamFolderBusy) {
        Unlock();
        return -1;
    }
    m_bTeamFolderBusy = TRUE;
    Unlock();
    const int result = NorbSetTeamFolderInfo(engine, count, const_cast<LPCWSTR*>(texts),
                                             const_cast<LPCWSTR*>(paths), const_cast<LPCWSTR*>(slaveIds));
    Lock();
    m_bTeamFolderBusy = FALSE;
    Unlock();
    return result;
}

BOOL CTelvaConnection::UpdateTeamFolderInfo(const CString& slaveId, const std::vector<CString>* texts,
                                            const std::vector<CString>* locations) {
    (void)slaveId;
    if (!texts || !locations || texts->size() != locations->size())
        return FALSE;
    const bool cluster = !m_strSlaveID.IsEmpty();
    std::vector<CString> paths, slaves;
    for (const CString& location : *locations) {
        CString slave, path;
        if (!TelvaUtils::SplitNasPath(location, slave, path))
            return FALSE;
        if (cluster && slave.IsEmpty())
            return FALSE;
        paths.push_back(path);
        slaves.push_back(slave);
    }
    const size_t n = texts->size();
    std::vector<LPCWSTR> textList, pathList, slaveList;
    for (size_t i = 0; i < n; ++i) {
        textList.push_back((*texts)[i].GetString());
        pathList.push_back(paths[i].GetString());
        slaveList.push_back(slaves[i].GetString());
    }
    BOOL accepted = FALSE;
    for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
        if (SetTeamFolderInfo(m_DestPathInfo.hConnection, static_cast<int>(n), n ? textList.data() : nullptr,
                              n ? pathList.data() : nullptr,
                              cluster && n ? slaveList.data() : nullptr) == 0) {
            accepted = TRUE;
            break;
        }
        Sleep(100);
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::UpdateTeamFolderInfo(%s) SetTeamFolderInfo Retry",
                  m_strServerName);
    }
    // The team-folder links no longer listed leave the max-log cache whatever the engine
    // said, so polling stops asking the NAS about them.
    const CString key = slaves.empty() ? CString() : slaves.back();
    Lock();
    for (auto& [name, record] : m_MaxLogCache) {
        if (name != key)
            continue;
        for (size_t i = record.entries.size(); i-- > 0;) {
            CString folder = record.entries[i].strFolder;
            if (folder.Left(6) != L"vtf://")
                continue;
            if (folder.IsEmpty() || folder[folder.GetLength() - 1] != L'/')
                folder += L"/";
            const bool listed = std::any_of(paths.begin(), paths.end(), [&](const CString& path) {
                return path.CompareNoCase(folder) == 0;
            });
            if (!listed)
                record.entries.erase(record.entries.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
    }
    Unlock();
    return accepted;
}

void CTelvaConnection::UpdateWaitedShareItemsTotal() {
    LONG waited = 0;
    if (!IsDisconnected())
        if (const auto home = HomePair())
            if (!home->CheckShareReady())
                waited = home->GetWaitedShareItemsNum();
    if (waited == m_nWaitedShareItemsTotal.exchange(waited))
        return;
    if (!m_pOwner)
        return;
    LONG total = 0;
    for (IConnectionService* connection : m_pOwner->GetConnections())
        if (connection && !connection->IsDisconnected())
            total += connection->GetWaitedShareItemsTotal();
    m_pOwner->SetWaitedShareItemsTotal(total);
    if (!m_bClosing.Get())
        PostMainPage(WM_TELVA_CONNECTION_ROW, m_unConnectionID);
}

void CTelvaConnection::UseSavedVToken() {
    const CString token = m_strVToken;
    if (token.IsEmpty())
        return;
    m_LoginInfo.unKind = LOGIN_KIND_TOKEN;
    m_LoginInfo.strCode = token;
}
