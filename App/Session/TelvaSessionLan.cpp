// The session's table of LAN engines: for each engine key (a share-folder UID the pair
// serves), the peers that announced it, in order of preference. Every access holds the
// session mutex.
#include "TelvaSession.h"

#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

namespace {

constexpr UINT32 kPriorityFree = 10000;
constexpr UINT32 kPriorityBusy = 20000;
constexpr LONGLONG kLanEngineLifetimeSeconds = 1200;

} // namespace

void CTelvaSession::RemoveVHttpServerNodeList(const CString& engineKey, const CString& nodeName) {
    Lock();
    for (LanEngineList& list : m_LanEngineTable) {
        if (list.strKey != engineKey)
            continue;
        for (auto it = list.entries.begin(); it != list.entries.end(); ++it)
            if (it->strLocalUserUID == nodeName) {
                list.entries.erase(it);
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::RemoveVHttpServerNodeList(%s)", nodeName);
                break;
            }
        break;
    }
    Unlock();
}

void CTelvaSession::RemoveLANSyncEngine(int index) {
    Lock();
    if (index == -1)
        m_LanEngineTable.clear();
    else if (index >= 0 && static_cast<size_t>(index) < m_LanEngineTable.size())
        m_LanEngineTable.erase(m_LanEngineTable.begin() + index);
    Unlock();
}

// Adds, renews or removes one peer's entry in the list of one share folder.
static void ApplyLanEntry(std::vector<LanEngineList>& table, const LanAnnouncement& peer, const CString& uid,
                          bool add, bool remove, int shareLimit, bool logAddress) {
    const LanEngineEntry fresh{peer.strLocalUserUID, peer.strAddress,
                               peer.strUserName,     peer.wPort,
                               peer.tLanSyncEpoch,   static_cast<INT32>(TelvaUtils::GetCurrentUnixTime()),
                               peer.nDeviceType,     peer.bBusy ? kPriorityBusy : kPriorityFree};
    for (LanEngineList& list : table) {
        if (list.strKey != uid)
            continue;
        for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
            if (it->strLocalUserUID != peer.strLocalUserUID)
                continue;
            if (!add && !remove && it->tLanSyncEpoch == peer.tLanSyncEpoch)
                return;
            list.entries.erase(it);
            break;
        }
        if (add) {
            auto at = list.entries.begin();
            while (at != list.entries.end() && at->nPriority <= fresh.nPriority)
                ++at;
            list.entries.insert(at, fresh);
        }
        return;
    }
    if (!add || (shareLimit != -1 && table.size() >= static_cast<size_t>(shareLimit)))
        return;
    table.push_back({uid, {fresh}});
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::UpdateUDPInfo Add Engine(%s)",
              logAddress ? peer.strAddress : CString());
}

void CTelvaSession::UpdateUDPInfo(const LanAnnouncement& announcement, const CString& shareFolderUID) {
    // Kind 3 takes share folders away; the other kinds add or renew them.
    const bool remove = announcement.nKind == 3;
    const int limit = m_pConnection ? m_pConnection->GetLanEngineShareLimit() : -1;
    const IMainWindowService* window = m_pMainDlg ? m_pMainDlg : TelvaGetMainWindow();
    const bool logAddress = window && window->IsAutoTestMode();
    Lock();
    ApplyLanEntry(m_LanEngineTable, announcement, shareFolderUID, !remove, remove, limit, logAddress);
    Unlock();
}

void CTelvaSession::UpdateLanEngines(const LanAnnouncement& announcement) {
    Lock();
    for (LanEngineList& list : m_LanEngineTable)
        for (size_t i = list.entries.size(); i-- > 0;)
            if (list.entries[i].strLocalUserUID == announcement.strLocalUserUID &&
                list.entries[i].tLanSyncEpoch != announcement.tLanSyncEpoch)
                list.entries.erase(list.entries.begin() + static_cast<std::ptrdiff_t>(i));
    Unlock();
    for (const CString& uid : announcement.texts) {
        const bool belongs = m_bHomeFolder ? IsInPathList(uid)
                                           : uid.CompareNoCase(m_strSyncingFolderHash) == 0 && !uid.IsEmpty();
        if (belongs)
            UpdateUDPInfo(announcement, uid);
    }
}

void CTelvaSession::ExpireLanEngines() {
    Lock();
    if (!m_LanEngineTable.empty()) {
        const LONGLONG now = TelvaUtils::GetCurrentUnixTime();
        for (LanEngineList& list : m_LanEngineTable)
            for (size_t i = list.entries.size(); i-- > 0;) {
                const LONGLONG age = now - list.entries[i].tLastSeen;
                if (age > kLanEngineLifetimeSeconds || age < 0)
                    list.entries.erase(list.entries.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }
    Unlock();
}
