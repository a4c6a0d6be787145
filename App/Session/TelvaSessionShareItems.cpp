// The share items of the home pair: the team folders the user shares, those shared with the
// user and joined, and the invitations not answered yet. A check thread refreshes them from
// the NAS every CheckWaitedShareItems ms, other parts on demand. Each refresh also rebuilds
// the team-folder lists the log passes use, tells the engine which paths are team folders,
// marks joined team folders and unmarks left ones, and keeps the count of invitations the
// tray shows over all connections.
//
// The refresh holds the session mutex while it changes the lists; NAS requests, engine
// calls, share-manager calls, marker writes and notices run after it let go of it.
#include "TelvaSession.h"

#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Registry.h"
#include "Win32.h"

#include <vector>

namespace {

// Status an own share must carry to count as a share item. A record of that type with another
// status is put on neither list.
constexpr INT32 kOwnStatus = 512;
// What follows this prefix in a link path, less the closing slash, is the team folder's name. Its
// length is used as the offset when the name is cut out.
constexpr wchar_t kHomeLinkPrefix[] = L"/home/.Telva/";
// With the wait below, an engine that keeps refusing holds up the refresh for about 300 ms, since
// the pause also follows the last try.
constexpr int kEngineClearTries = 3;
constexpr DWORD kEngineClearWaitMs = 100;

// The type and the status must fit together: an own share needs kOwnStatus, a share from someone
// else needs to be accepted. Other combinations do not enter m_ShareItemList.
bool IsShareItem(INT32 type, INT32 status) {
    return (type == NRX_EVENT_TYPE_SHARE && status == kOwnStatus) ||
           (type == NRX_EVENT_TYPE_SHARED && status == TEAM_FOLDER_STATUS_ACCEPTED);
}
bool IsInvitation(INT32 type, INT32 status) {
    return type == NRX_EVENT_TYPE_SHARED && status == TEAM_FOLDER_STATUS_INVITED;
}

// Finds the first entry whose key is exactly equal, case included, and returns a pointer into the
// list itself. The pointer dies with the next change of the list, so for the session's lists it
// may be used only while the mutex is held.
template <class List> auto FindKey(List& list, const CString& key) -> decltype(&list.front()) {
    for (auto& entry : list)
        if (entry.first == key)
            return &entry;
    return nullptr;
}

// A link path of a team folder inside the home sync folder, "/home/.Telva/<name>/".
bool IsHomeTeamFolderLink(const CString& link) {
    // The prefix has 13 characters, so a link needs at least 15: "/home/.Telva/a/" passes, while
    // "/home/.Telva//" with its 14 has no name and is refused.
    const int prefix = static_cast<int>(wcslen(kHomeLinkPrefix));
    return link.GetLength() > prefix + 1 && link.Left(prefix) == kHomeLinkPrefix &&
           link[link.GetLength() - 1] == L'/';
}

bool Contains(const std::vector<CString>& list, const CString& text) {
    for (const CString& entry : list)
        if (entry == text)
            return true;
    return false;
}

} // namespace

// Gives the key under which LAN sync knows a share. An ID of 40 characters serves as it stands
// when there is no slave ID; otherwise the key is a hash of the ID followed by the slave ID, so
// that the same share gets different keys under different slave IDs. A failed hash gives an empty
// key, which the users of the key take as "no key".
CStringA CTelvaSession::MakeShareKey(const CString& strShareID) const {
    if (strShareID.GetLength() == 40 && m_strSlaveID.IsEmpty())
        return CStringA(strShareID);
    std::string hash;
    if (!TelvaUtils::CreateHashValue(strShareID + m_strSlaveID, hash))
        return CStringA();
    return CStringA(hash.c_str());
}

// Fetches the current state from the NAS and hands it to one of two appliers:
// UpdateWaitedShareItemsNum when the connection has the max log cache enabled, else
// UpdateWaitedShareItems. Returns 0 on success, ERROR_REQUEST_ABORTED when already cancelled, -1
// when there is nothing to do here, or the failed request's own result. After a failed request
// neither applier runs.
int CTelvaSession::UpdateShareItem(LONG* pCancel, int bForce) {
    // Cleared ahead of the early returns, so that 1 afterwards means this very call fetched the
    // team folders.
    m_bTeamFolderInfoUpdated = 0;
    // Without a flag of the caller's own, the session's exit flag cancels the work, so the calls
    // below get a usable pointer in both cases.
    if (!pCancel)
        pCancel = &m_bExit;
    if (FlagSet(pCancel))
        return ERROR_REQUEST_ABORTED;
    // A forced refresh skips the CheckShareReady test; an unforced one stops here when that test
    // answers nonzero.
    if (!m_bHomeFolder || !m_pConnection || (!bForce && CheckShareReady()))
        return -1;
    if (m_pConnection->IsMaxLogCacheEnabled()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::UpdateShareItem UpdateTeamFolderInfo");
        // Both statuses start as failed. The applier takes over a half of the answer only when its
        // status is 0, so a half the request did not get to leaves the old lists standing.
        int waited = 0, shareStatus = -1, sharedStatus = -1;
        std::vector<TeamFolderRecord> items;
        std::vector<CString> links, keys, engine1, engine2;
        const int result =
            TelvaUtils::UpdateTeamFolderInfo(m_pConnection, pCancel, waited, items, links, keys, engine1,
                                             engine2, shareStatus, sharedStatus, this);
        if (result == 0) {
            m_bTeamFolderInfoUpdated = 1;
            UpdateWaitedShareItemsNum(waited, items, links, keys, engine1, engine2, shareStatus, sharedStatus,
                                      pCancel, bForce);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareItem UpdateTeamFolderInfo(failed)");
        }
        return result;
    }
    // This route brings no team-folder lists, so what an earlier refresh left in them is dropped
    // before the request. They stay empty even if the request then fails.
    Lock();
    m_TeamFolderList.clear();
    m_TeamFolderLinkPaths.clear();
    m_EngineTeamFolderInfo[0].clear();
    m_EngineTeamFolderInfo[1].clear();
    Unlock();
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::UpdateShareItem UpdateEventInfo");
    int waited = 0;
    std::vector<ShareEventFolder> events;
    const int result = TelvaUtils::UpdateEventInfo(m_pConnection, pCancel, waited, events);
    if (result == 0)
        UpdateWaitedShareItems(waited, events);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareItem UpdateEventInfo(failed)");
    return result;
}

// Body of the check thread; pParam is the session, which must outlive the thread. The loop ends
// once the exit flag or the thread's own stop flag is set, and the stop flag also serves as the
// cancel flag of the refresh, so that stopping the thread can cut a running request short.
DWORD WINAPI CTelvaSession::CheckShareItemExistedThread(LPVOID pParam) {
    auto* self = static_cast<CTelvaSession*>(pParam);
    if (!self)
        return 0;
    bool first = true;
    do {
        // The first pass goes straight to the wait, so the first refresh from this thread comes
        // one interval after its start, or sooner if the event is set.
        if (!first && !self->CheckShareReady()) {
            // The old values are kept to compare with after the refresh, so that the tray is
            // redrawn only when the count or the flag really changed.
            const BOOL hadWaited = self->m_bHasWaitedShareItems;
            const UINT waited = self->m_unWaitedShareItemsNum;
            self->UpdateShareItem(&self->m_bStopCheckShareItemThread, 0);
            self->m_bHasWaitedShareItems = self->m_unWaitedShareItemsNum != 0;
            if ((waited != self->m_unWaitedShareItemsNum || hadWaited != self->m_bHasWaitedShareItems) &&
                self->m_pMainDlg)
                self->m_pMainDlg->RequestTrayRefresh();
        }
        first = false;
        if (self->m_hCheckShareItemEvent) {
            ResetEvent(self->m_hCheckShareItemEvent);
            // The wait ends after the interval or as soon as the event is set. The loop condition
            // then decides between another refresh and the end of the thread.
            WaitForSingleObject(self->m_hCheckShareItemEvent, self->m_unCheckWaitedShareItems);
        } else {
            // With no event there is nothing to wait on, and the loop would spin. Setting the stop
            // flag ends it after this pass.
            InterlockedExchange(&self->m_bStopCheckShareItemThread, 1);
        }
    } while (!self->m_bExit && !self->m_bStopCheckShareItemThread);
    return 0;
}

// Applies one NAS answer in two independent halves: the share items if nShareStatus is 0, the team
// folders if nSharedStatus is 0. linkPaths and keys belong together index by index. The caller
// must not hold the session mutex, since the method lets go of it several times midway and counts
// on it being free then. Work that must wait for the end is gathered in the local lists below, and
// the share items come first because the marker step looks up share IDs in the new list.
void CTelvaSession::UpdateWaitedShareItemsNum(int nWaitedCount, const std::vector<TeamFolderRecord>& items,
                                              const std::vector<CString>& linkPaths,
                                              const std::vector<CString>& keys,
                                              const std::vector<CString>& engineList1,
                                              const std::vector<CString>& engineList2, int nShareStatus,
                                              int nSharedStatus, LONG* pCancel, BOOL bForce) {
    const CString session = m_DestPathInfo.szPath;
    // What is done once the mutex is let go: the team folders joined (1) and left (0) by
    // link path, the links whose folder may hold the pair's own, and the balloons.
    std::vector<std::pair<CString, int>> changedLinks;
    std::vector<CString> privilegeLinks;
    // Names of own folders whose share this refresh ended, for the balloons at the end.
    std::vector<CString> leftNotices;
    // The engine's team-folder lists are cleared, on this engine connection.
    bool clearEngineLists = false;
    HANDLE engine = nullptr;

    Lock();
    // Without a connection, or with one that does not support share items, what earlier refreshes
    // built up is dropped, registry included. The two statuses are not looked at in this case.
    if (!m_pConnection || !m_pConnection->IsSupportShareItem()) {
        m_ShareItemList.clear();
        m_WaitedShareItemList.clear();
        // The engine needs clearing only if it may still hold lists from before, which the
        // remembered copies tell. They are emptied further down, so the test has to come first.
        if (m_pConnection && (!m_EngineTeamFolderInfo[0].empty() || !m_EngineTeamFolderInfo[1].empty())) {
            clearEngineLists = true;
            // The handle is copied while the mutex is held, because the engine call that uses it
            // comes after the release.
            engine = m_DestPathInfo.hConnection;
        }
        CString key;
        key.Format(L"%s\\%s", m_strRegPath, L"TeamFolder");
        // SHDeleteKeyW removes the key with its whole subtree.
        SHDeleteKeyW(HKEY_CURRENT_USER, key);
        m_TeamFolderLinkPaths.clear();
        m_TeamFolderList.clear();
        m_EngineTeamFolderInfo[0].clear();
        m_EngineTeamFolderInfo[1].clear();
    } else {
        // ---- the share items
        if (nShareStatus == 0) {
            const BOOL lanReady = m_pConnection->IsLANSyncReady();
            // Share keys whose LAN sync data is out of date: 0 when only the folder key changed, 1
            // when the share is gone. For 0 the SID is removed and the LAN engine stays; for 1 the
            // engine goes too.
            std::vector<std::pair<CStringA, int>> keyChanges;
            std::vector<std::pair<CString, CString>> unmark; // local path, share id
            // Compares the old list with the answer. A share counts as the same when type, status
            // and share ID agree; the local path plays no part, so a share that shows up under
            // another path is not taken for gone.
            for (const auto& [localPath, r] : m_ShareItemList) {
                if (!IsShareItem(r.nType, r.nStatus))
                    continue;
                const TeamFolderRecord* item = nullptr;
                for (const TeamFolderRecord& candidate : items)
                    if (candidate.nType == r.nType && candidate.nStatus == r.nStatus &&
                        candidate.strShareID == r.strShareID) {
                        item = &candidate;
                        break;
                    }
                if (item) {
                    if (lanReady && !r.strShareKey.IsEmpty() && r.strFolderKey != item->strFolderKey)
                        keyChanges.emplace_back(r.strShareKey, 0);
                    continue;
                }
                if (lanReady && !r.strShareKey.IsEmpty())
                    keyChanges.emplace_back(r.strShareKey, 1);
                if (r.nType == NRX_EVENT_TYPE_SHARE) {
                    // The removed list holds one record per local path, compared without case as
                    // Windows paths are. An older record for the same path makes way for the new
                    // one. TranslateShareItemLogPath still reads this list, so log paths of a
                    // share that has ended can be mapped.
                    for (auto it = m_RemovedShareItemList.begin(); it != m_RemovedShareItemList.end(); ++it)
                        if (it->first.CompareNoCase(localPath) == 0) {
                            m_RemovedShareItemList.erase(it);
                            break;
                        }
                    m_RemovedShareItemList.emplace_back(localPath, r);
                    unmark.emplace_back(localPath, r.strShareID);
                }
            }
            // What the next steps need was copied into the two local vectors, so nothing refers to
            // m_ShareItemList once the mutex is free.
            Unlock();
            for (const auto& [path, id] : unmark)
                UpdateShareID(path, id, FALSE, pCancel);
            for (const auto& [shareKey, gone] : keyChanges) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateWaitedShareItemsNum Key change(%s)",
                          CString(shareKey));
                if (m_pMainDlg)
                    m_pMainDlg->RemoveShareFolderSid(m_pConnection->GetNASUID(), m_pConnection->GetNASCUID(),
                                                     shareKey);
                if (gone)
                    for (size_t i = 0; i < m_LanEngineTable.size(); ++i)
                        if (CStringA(m_LanEngineTable[i].strKey) == shareKey) {
                            // The scan ends with the removal, so the index is not used again on a
                            // table that may have shifted.
                            RemoveLANSyncEngine(static_cast<int>(i));
                            break;
                        }
            }

            // The new records; an own folder gone from the NAS is unshared first.
            std::vector<std::pair<CString, ShareItemRecord>> records;
            const CString userName = m_pConnection->GetUserName();
            // The records are built without the mutex because the presence test and the share
            // manager may wait for the NAS. Until the lists are replaced further down, other
            // threads go on seeing the old ones.
            for (const TeamFolderRecord& item : items) {
                ShareItemRecord record;
                record.nType = item.nType;
                record.nStatus = item.nStatus;
                record.strShareID = item.strShareID;
                record.strNasID = item.strNasID;
                record.strItemText = item.strItemText;
                record.strFolderKey = item.strFolderKey;
                record.strName = item.strName;
                // The display name is the one listed for the connection's own user. If that user
                // is not among the receivers it stays empty, and OtherJoinedNames falls back to
                // the folder's name.
                for (const TeamFolderReceiver& receiver : item.receivers)
                    if (receiver.strName.CompareNoCase(userName) == 0) {
                        record.strDisplayName = receiver.strDisplayName;
                        break;
                    }
                bool keep = true;
                // Only own shares with a local path are checked against the NAS; other items are
                // kept as they came.
                if (item.nType == NRX_EVENT_TYPE_SHARE && item.nStatus == kOwnStatus &&
                    !item.strLocalPath.IsEmpty()) {
                    const CString nasPath =
                        TranslateBackDir(item.strLocalPath, CString(m_MonitoredPathInfo.szPath).GetLength(),
                                         CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
                    BOOL present = FALSE;
                    // The NAS is asked only if the mapped path still ends in the share's name. A
                    // different name, an empty path or a failed request leads to neither branch
                    // below: the item is kept and its mark is not touched.
                    if (!nasPath.IsEmpty() && TelvaUtils::GetLeafName(nasPath, L'/') == item.strName &&
                        NorbIsPhyPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nasPath,
                                             TRUE, TRUE, m_strSlaveID, pCancel, &present) == 0) {
                        if (present) {
                            TELVA_LOG(
                                TELVA_LOG_ERROR,
                                L"CTelvaSession(%s)::UpdateWaitedShareItemsNum UpdateShareID(Add)(%s)(%s)",
                                session, item.strLocalPath, item.strShareID);
                            UpdateShareID(item.strLocalPath, item.strShareID, TRUE, pCancel);
                        } else if (IShareManagerService* manager = m_pConnection->GetShareManager()) {
                            // One presence test is no proof: the share stops only once the
                            // NAS says it keeps no share of that id.
                            CString sharePath;
                            // ERROR_FILE_NOT_FOUND alone counts as "no such share". Success and
                            // every other error, a lost connection for instance, keep the record.
                            const int known = manager->GetSharePath(item.strShareID, sharePath, pCancel);
                            CString answer;
                            // The unshare must also succeed before the record is dropped. If it
                            // fails, the record stays, and a later refresh that still finds the
                            // folder absent can try again.
                            if (known == ERROR_FILE_NOT_FOUND &&
                                manager->UnShare(this, item.strNasID, item.strShareID, answer, pCancel,
                                                 item.strLocalPath) == 0) {
                                TELVA_LOG(TELVA_LOG_ERROR,
                                          L"CTelvaSession(%s)::UpdateWaitedShareItemsNum "
                                          L"UpdateShareID(Remove)(%s)(%s)",
                                          session, item.strLocalPath, item.strShareID);
                                // The record is left out of the new list, while the mark is taken
                                // off and the user is told at the end.
                                keep = false;
                                UpdateShareID(item.strLocalPath, item.strShareID, FALSE, pCancel);
                                leftNotices.push_back(item.strName);
                            } else if (known != ERROR_FILE_NOT_FOUND) {
                                TELVA_LOG(
                                    TELVA_LOG_ERROR,
                                    L"CTelvaSession(%s)::UpdateWaitedShareItemsNum share kept, the NAS still "
                                    L"knows it or did not answer(%s)(%s)(%d)",
                                    session, item.strLocalPath, item.strShareID, known);
                            }
                        }
                    }
                }
                if (keep)
                    records.emplace_back(item.strLocalPath, record);
            }
            // Clearing and refilling happen within one hold of the mutex, so no other holder of it
            // finds the lists empty or half filled.
            Lock();
            m_ShareItemList.clear();
            m_WaitedShareItemList.clear();
            for (size_t i = 0; i < records.size(); ++i) {
                ShareItemRecord& record = records[i].second;
                // Invitations are keyed by share ID, since they have no joined folder yet, and
                // share items by local path. If two share items have the same local path, the
                // first one wins; FindKey would not reach the second anyway.
                if (IsInvitation(record.nType, record.nStatus)) {
                    m_WaitedShareItemList.emplace_back(record.strShareID, record);
                } else if (IsShareItem(record.nType, record.nStatus) &&
                           !FindKey(m_ShareItemList, records[i].first)) {
                    // The LAN sync key is added here and not with the other fields, so the key
                    // comparison of the next refresh has something to work with.
                    record.strShareKey = MakeShareKey(record.strShareID);
                    m_ShareItemList.emplace_back(records[i].first, record);
                }
            }
        }

        // ---- the team folders
        if (nSharedStatus == 0) {
            // The code below uses one index for both lists. With unequal lengths a key would be
            // paired with the wrong link path, so the team-folder half is skipped and its old
            // lists stay.
            if (linkPaths.size() != keys.size()) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateWaitedShareItemsNum(%s) size not match(%d)(%d)", session,
                          static_cast<int>(linkPaths.size()), static_cast<int>(keys.size()));
            } else {
                bool changed = false;
                // A forced refresh rebuilds in any case, so the comparison is spared. Otherwise
                // length and membership count, not order: with A and B known, an answer of B and A
                // is no change, while A and C is one.
                if (!bForce) {
                    changed = m_TeamFolderList.size() != keys.size() ||
                              m_TeamFolderLinkPaths.size() != linkPaths.size();
                    for (const CString& key : keys)
                        changed = changed || !FindKey(m_TeamFolderList, key);
                    for (const CString& link : linkPaths)
                        changed = changed || !Contains(m_TeamFolderLinkPaths, link);
                }
                // The engine lists can differ while the team folders are the same. This is looked
                // for only in a pair with a share subpath, and only when the first engine list is
                // not as long as the link paths. Such a difference alone sends the engine update
                // but rebuilds nothing.
                bool engineChanged = false;
                if ((!changed || bForce) && !m_strShareSubPath.IsEmpty() &&
                    linkPaths.size() != engineList1.size()) {
                    engineChanged = engineList2.size() != m_EngineTeamFolderInfo[1].size() ||
                                    engineList1.size() != m_EngineTeamFolderInfo[0].size();
                    for (const CString& text : engineList1)
                        engineChanged = engineChanged || !Contains(m_EngineTeamFolderInfo[0], text);
                    for (const CString& text : engineList2)
                        engineChanged = engineChanged || !Contains(m_EngineTeamFolderInfo[1], text);
                }
                if (changed || bForce || engineChanged) {
                    // The connection gets the caller's vectors, not the members, so nothing shared
                    // is read while the mutex is free.
                    Unlock();
                    m_pConnection->UpdateTeamFolderInfo(m_strSlaveID, &engineList1, &engineList2);
                    Lock();
                }
                // The next refresh compares with these copies, and if share-item support goes away
                // they tell whether the engine has lists to clear.
                m_EngineTeamFolderInfo[0] = engineList1;
                m_EngineTeamFolderInfo[1] = engineList2;

                if (changed || bForce) {
                    std::vector<CString> newKeys = keys;
                    // Team folders no longer listed.
                    for (size_t i = m_TeamFolderList.size(); i-- > 0;) {
                        // The mutex is let go further down in this loop, so the list may have
                        // become shorter and the index is tested again. Counting down matters too:
                        // after an erase at i the lower entries still match their link paths,
                        // which are not erased here. With three folders and the middle one gone,
                        // index 0 still finds its own link.
                        if (i >= m_TeamFolderList.size())
                            continue;
                        // A copy, because the entry is erased before its key has served its
                        // purpose.
                        const CString key = m_TeamFolderList[i].first;
                        CString slave, path;
                        if (TelvaUtils::IsPathRelatedToList(key, &newKeys, FALSE, FALSE, FALSE, TRUE) ||
                            !SplitTeamFolderKey(key, slave, path))
                            continue;
                        // Read before the list changes. If there is no link path for this index
                        // the link is empty, and the later steps pass over an empty link.
                        const CString link =
                            i < m_TeamFolderLinkPaths.size() ? m_TeamFolderLinkPaths[i] : CString();
                        m_TeamFolderList.erase(m_TeamFolderList.begin() + static_cast<std::ptrdiff_t>(i));
                        // For other kinds of path, dropping the entry is enough: they get no
                        // registry, cache, privilege or marker work.
                        if (path.Left(6) != L"vtf://")
                            continue;
                        // The registry key and the cache entry are named by the path without its
                        // closing slash.
                        if (!path.IsEmpty() && path[path.GetLength() - 1] == L'/')
                            path.Delete(path.GetLength() - 1);
                        const CString subkey = TeamFolderRegKey(slave, path);
                        SHDeleteKeyW(HKEY_CURRENT_USER, subkey);
                        Unlock();
                        m_pConnection->RemoveMaxLogCacheEntry(slave, m_unFolderPairID, path);
                        Lock();
                        privilegeLinks.push_back(link);
                        changedLinks.emplace_back(link, 0);
                        TELVA_LOG(
                            TELVA_LOG_ERROR,
                            L"CTelvaSession(%s)::UpdateWaitedShareItemsNum Delete team folder reg(%s)(%s)",
                            session, link, subkey);
                    }

                    std::vector<CString> newLinks = linkPaths;
                    // Entries whose link path is no longer listed are set to 1 and stay in the
                    // cache; listed ones keep their value.
                    for (auto& [link, value] : m_TeamFolderMaxLogCache)
                        if (!TelvaUtils::IsPathRelatedToList(link, &newLinks, FALSE, FALSE, FALSE, TRUE))
                            value = 1;

                    // The lists are rebuilt in the NAS's order, each key with its link path; a
                    // key that cannot be used leaves its link path out too, so the two stay
                    // index-parallel.
                    std::vector<TeamFolderEntry> old = std::move(m_TeamFolderList);
                    m_TeamFolderList.clear();
                    std::vector<CString> links;
                    for (size_t i = 0; i < keys.size(); ++i) {
                        // A folder already known keeps its old entry with whatever it carries
                        // besides the key, and is not reported as joined again.
                        if (const TeamFolderEntry* known = FindKey(old, keys[i])) {
                            m_TeamFolderList.push_back(*known);
                            links.push_back(linkPaths[i]);
                            continue;
                        }
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CTelvaSession(%s)::UpdateWaitedShareItemsNum Add team folder(%s)(%s)",
                                  session, linkPaths[i], keys[i]);
                        CString slave, path;
                        // For the keys A, a bad one and C this leaves A and C in the list with the
                        // first and third link paths, so both end up with two entries in step.
                        if (!SplitTeamFolderKey(keys[i], slave, path))
                            continue;
                        Unlock();
                        // The last character is cut off without a test, so the path in the key has
                        // to end in a slash. The entry then has the same form of name as the one
                        // removed for a folder that was left.
                        m_pConnection->UpdateMaxLogCacheEntry(slave, m_unFolderPairID,
                                                              path.Left(path.GetLength() - 1));
                        Lock();
                        m_TeamFolderList.emplace_back(keys[i]);
                        links.push_back(linkPaths[i]);
                        changedLinks.emplace_back(linkPaths[i], 1);
                        privilegeLinks.push_back(linkPaths[i]);
                    }
                    m_TeamFolderLinkPaths = links;

                    // The shell gives a team folder the pair has left no overlay: its
                    // folder may still be on the disk but is no team folder any more. The
                    // flag stays until a later refresh joins or leaves that folder again.
                    for (const auto& [link, joined] : changedLinks)
                        if (IsHomeTeamFolderLink(link))
                            m_TeamFolderFlagMap[link.GetString()] = joined;
                }
            }
        }
    }
    // The count is taken over whatever the two statuses say, and the change is remembered because
    // the total is worked out only after the release.
    bool waitedChanged = false;
    if (static_cast<UINT>(nWaitedCount) != m_unWaitedShareItemsNum) {
        m_unWaitedShareItemsNum = static_cast<UINT>(nWaitedCount);
        waitedChanged = true;
    }
    GetSystemTimeAsFileTime(&m_ftShareItemsUpdated);
    Unlock();

    // The engine is told with the mutex released: the connection takes its own mutex for
    // the update, and a busy engine is waited for between the tries.
    for (int attempt = 0; clearEngineLists && attempt < kEngineClearTries; ++attempt) {
        // A count of zero with null lists empties the engine's team folders; 0 as the answer means
        // it was accepted and ends the tries.
        if (m_pConnection->SetTeamFolderInfo(engine, 0, nullptr, nullptr, nullptr) == 0)
            break;
        Sleep(kEngineClearWaitMs);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::UpdateWaitedShareItemsNum(%s) SetTeamFolderInfo(Retry)",
                  session);
    }

    // The pair's own folder may lie inside a team folder that came or went.
    if (!m_strShareSubPath.IsEmpty()) {
        CString own;
        // Ends in a slash just as the link paths do, which makes the prefix test below respect
        // whole names: for "/home/.Telva/Plans/Sub/" the link "/home/.Telva/Plans/" matches and
        // "/home/.Telva/Plan/" does not.
        own.Format(L"%s%s/", m_strShareFolderPath, m_strShareSubPath);
        for (const CString& link : privilegeLinks) {
            if (link.IsEmpty() ||
                !(link == own || (own.GetLength() > link.GetLength() && own.Left(link.GetLength()) == link)))
                continue;
            // The privilege is asked for again because joining or leaving the surrounding team
            // folder can change it. The session is updated only if the answer differs.
            const int privilege = GetNRXPrivilege(pCancel, TRUE);
            if (privilege != m_nPrivilege)
                UpdatePrivilege(privilege);
        }
    }

    // Markers, notices and the new folders' starting index.
    const SyncPathInfo& cache = m_DestCachePathInfo;
    for (const auto& [link, joined] : changedLinks) {
        const int prefix = static_cast<int>(wcslen(kHomeLinkPrefix));
        // Only folders inside the home sync folder have a place in this pair's tree; other links
        // get no marker and no notice.
        if (link.Left(prefix) != kHomeLinkPrefix || link.GetLength() <= prefix + 1)
            continue;
        // For "/home/.Telva/Plans/", 19 characters long, this takes 19 - 13 - 1 = 5 characters
        // from offset 13, which is "Plans".
        const CString name = link.Mid(prefix, link.GetLength() - prefix - 1);
        const CString nasPath = m_strNasRootPath + name;
        const CString localPath = NasPathInTree(nasPath, m_MonitoredPathInfo);
        const CString cachePath = NasPathInTree(nasPath, cache);
        // An empty result from either mapping means that the folder has no usable place in that
        // tree, so there is nothing to mark.
        if (localPath.IsEmpty() || cachePath.IsEmpty())
            continue;
        // The marker file in the destination cache shows whether the change was already carried
        // out. A joined folder that has it, or a left folder that lacks it, is passed over, so the
        // notice does not come twice. If the test itself fails, the folder is left alone.
        BOOL present = FALSE;
        if (NorbIsPathPresent(cache.hConnection, cache.nPathType, cachePath + L"\\.telva_sn", FALSE, TRUE,
                              L"", nullptr, &present) != 0)
            continue;
        const CString leaf = TelvaUtils::GetLeafName(localPath, L'\\');
        if (joined) {
            if (present)
                continue;
            // The ID is copied under the mutex, since the pointer from FindKey must not be used
            // after it. A folder without a share item in the list just rebuilt has no ID to write
            // and is skipped.
            CString shareId;
            Lock();
            if (const auto* item = FindKey(m_ShareItemList, localPath))
                shareId = item->second.strShareID;
            Unlock();
            if (shareId.IsEmpty())
                continue;
            // A failed write is only logged; the local share info, the index and the notice still
            // follow.
            const int written =
                TelvaUtils::WriteShareID(this, cachePath, &m_DestCachePathInfo, shareId, pCancel);
            if (written != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession(%s)::UpdateWaitedShareItemsNum WriteShareID(%s)(%s) Failed(%d)",
                          session, cachePath, shareId, written);
            // A path the connection filters out gets no local share info, though the rest of the
            // joining goes on.
            if (!m_pConnection->IsFilterPath(this, localPath, &m_MonitoredPathInfo, TRUE, nullptr, nullptr))
                TelvaUtils::WriteLocalShareInfo(this, localPath, shareId, pCancel);
            RefreshTeamFolderMaxLog(name, pCancel);
            // During a scan the user is not told, and the other connection paths are not visited
            // either.
            if (!m_bScanning && m_pMainDlg) {
                m_pMainDlg->PostFileNotification(IDS_TEAM_FOLDER_JOINED_TITLE, IDS_TEAM_FOLDER_JOINED,
                                                 localPath, leaf, 1, 1);
                m_pMainDlg->ForEachConnectionPath(localPath, 1, pCancel);
            }
        } else {
            if (!present)
                continue;
            const int deleted = TelvaUtils::DeleteShareIDFile(cachePath, &m_DestCachePathInfo, L"");
            if (deleted != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession(%s)::UpdateWaitedShareItemsNum DeleteShareIDFile(%s) Failed(%d)",
                          session, cachePath, deleted);
            TelvaUtils::DeleteLocalShareInfo(this, localPath);
            ResetRootFolderIcon(localPath, L"UpdateWaitedShareItemsNum");
            // Outside a scan the user is told that the folder was left. During one there is no
            // notice, and the folder's path in the destination cache is deleted instead.
            if (!m_bScanning) {
                if (m_pMainDlg) {
                    m_pMainDlg->PostFileNotification(IDS_TEAM_FOLDER_LEFT_TITLE, IDS_TEAM_FOLDER_LEFT,
                                                     localPath, leaf, 1, 1);
                    m_pMainDlg->ForEachConnectionPath(localPath, 2, pCancel);
                }
            } else if (NorbDeleteFileByPath(cache.hConnection, cachePath, TRUE, m_strSlaveID, pCancel) == 0) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession(%s)::UpdateWaitedShareItemsNum delete destcache path(%s)", session,
                          cachePath);
            }
        }
    }
    for (const CString& name : leftNotices) {
        CString text;
        text.Format(TelvaLoadString(IDS_TEAM_FOLDER_LEFT), name);
        if (m_pMainDlg)
            m_pMainDlg->ShowBalloon(TelvaLoadString(IDS_TEAM_FOLDER_LEFT_TITLE), text, L"", 1, 1);
    }
    if (waitedChanged)
        m_pConnection->UpdateWaitedShareItemsTotal();
}

// Applier for the event route. It rebuilds both lists from the events in one hold of the mutex.
// Share key, NAS ID and item text are not filled in here, so HasShareItemKey, GetShareItemKeys and
// TranslateShareItemLogPath find nothing to use in these records.
void CTelvaSession::UpdateWaitedShareItems(int nWaitedCount, const std::vector<ShareEventFolder>& events) {
    Lock();
    m_ShareItemList.clear();
    m_WaitedShareItemList.clear();
    // Without support for share items both lists simply stay empty, but the count is still taken
    // over.
    if (m_pConnection && m_pConnection->IsSupportShareItem()) {
        for (const ShareEventFolder& event : events) {
            ShareItemRecord record;
            record.nEventID = static_cast<INT32>(event.unEventID);
            record.nType = event.nEventType;
            record.nStatus = event.nEventStatus;
            record.strShareID = event.strShareID;
            record.strName = event.strTargetName;
            if (IsInvitation(record.nType, record.nStatus))
                m_WaitedShareItemList.emplace_back(record.strShareID, record);
            else if (IsShareItem(record.nType, record.nStatus))
                m_ShareItemList.emplace_back(event.strLocalPath, record);
        }
    }
    const bool changed = static_cast<UINT>(nWaitedCount) != m_unWaitedShareItemsNum;
    if (changed)
        m_unWaitedShareItemsNum = static_cast<UINT>(nWaitedCount);
    // The total is refreshed after the release and only if this session's count changed.
    Unlock();
    if (changed && m_pConnection)
        m_pConnection->UpdateWaitedShareItemsTotal();
}

// Passes an empty NAS ID on, which makes the other overload match by share ID alone.
void CTelvaSession::UpdateShareItemFromConfig(const CString& user, const CString& modifier,
                                              const CString& value) {
    // A configuration event names who acted and the share it concerns.
    UpdateShareItemFromConfig(user, modifier, CString(), value);
}

// Tells the user about an invitation, but only if it is already on the waiting list, so a refresh
// must have fetched it before this call. The notice gets the folder's name from that list and the
// inviter from the caller.
void CTelvaSession::UpdateShareItemFromConfig(const CString& strUnused, const CString& strInviter,
                                              const CString& strNasID, const CString& strShareID) {
    (void)strUnused;
    if (!m_bHomeFolder || strInviter.IsEmpty() || strShareID.IsEmpty())
        return;
    CString name;
    bool invited = false;
    Lock();
    // The name is copied out under the mutex, because the notice is shown after its release. A
    // match with another NAS ID or status ends the search without a notice.
    for (const auto& [key, record] : m_WaitedShareItemList)
        if (key == strShareID) {
            invited = record.strShareID.CompareNoCase(strShareID) == 0 &&
                      (strNasID.IsEmpty() || strNasID == record.strNasID) &&
                      record.nStatus == TEAM_FOLDER_STATUS_INVITED;
            name = record.strName;
            break;
        }
    Unlock();
    if (!invited || !m_pMainDlg)
        return;
    CString text;
    text.Format(TelvaLoadString(IDS_TEAM_FOLDER_INVITATION), strInviter, name);
    m_pMainDlg->PostSessionNotification(TelvaLoadString(IDS_TEAM_FOLDER_INVITATION_TITLE), text, 3, 1);
    m_pMainDlg->RequestTrayRefresh();
}

// Tells whether a LAN sync key belongs to a current share item, ignoring case. An empty key is
// refused at once: a share whose key could not be made has an empty one and would otherwise match.
BOOL CTelvaSession::HasShareItemKey(const CStringA& strShareKey) {
    if (strShareKey.IsEmpty())
        return FALSE;
    Lock();
    BOOL found = FALSE;
    for (const auto& [path, record] : m_ShareItemList)
        if (record.strShareKey.CompareNoCase(strShareKey) == 0) {
            found = TRUE;
            break;
        }
    Unlock();
    return found;
}

// Adds to the caller's list without clearing it. Keys that are not 40 characters long are left
// out, and with them the empty ones.
void CTelvaSession::GetShareItemKeys(std::vector<CStringA>& list) {
    Lock();
    for (const auto& [path, record] : m_ShareItemList)
        if (record.strShareKey.GetLength() == 40)
            list.push_back(record.strShareKey);
    Unlock();
}

namespace {

// The names of the joined team folders other than the share: the name each shows the user,
// else its folder's name.
std::vector<CString> OtherJoinedNames(const std::vector<std::pair<CString, ShareItemRecord>>& items,
                                      const CString& shareId) {
    // The caller holds the session mutex, since the items are the session's own list; the returned
    // names are copies and may be used after the release. Leaving out the given share keeps a
    // folder from clashing with its own name.
    std::vector<CString> names;
    for (const auto& [path, record] : items)
        if (record.nType == NRX_EVENT_TYPE_SHARED && record.strShareID != shareId)
            names.push_back(record.strDisplayName.IsEmpty() ? TelvaUtils::GetLeafName(path, L'\\')
                                                            : record.strDisplayName);
    return names;
}

} // namespace

// Returns 1 if the last part of the NAS path is already the name of another joined team folder,
// else 0. An empty share ID or name counts as no clash.
int CTelvaSession::LookupShareItem(const CString& strPath, const CString& strShareID, int nUnused) {
    (void)nUnused;
    const CString candidate = TelvaUtils::GetLeafName(strPath, L'/');
    if (strShareID.IsEmpty() || candidate.IsEmpty())
        return 0;
    Lock();
    std::vector<CString> names = OtherJoinedNames(m_ShareItemList, strShareID);
    Unlock();
    return TelvaUtils::IsPathRelatedToList(candidate, &names, FALSE, FALSE, FALSE, FALSE) ? 1 : 0;
}

// Returns strPath unchanged if its folder name is free, and otherwise the NAS root path with the
// first free numbered name. With base "Projects", first number 1, and both "Projects" and
// "Projects (1)" taken, the loop tries those two and stops at "Projects (2)". When cancelled it
// stops with the candidate it has reached, which may still be taken.
CString CTelvaSession::GetUniqueLocalSharePath(const CString& strBaseName, int nFirstNumber,
                                               const CString& strPath, const CString& strShareID,
                                               LONG* pCancel) {
    const CString original = TelvaUtils::GetLeafName(strPath, L'\\');
    CString candidate = original;
    if (strShareID.IsEmpty() || strBaseName.IsEmpty() || candidate.IsEmpty())
        return strPath;
    Lock();
    std::vector<CString> names = OtherJoinedNames(m_ShareItemList, strShareID);
    Unlock();
    if (names.empty())
        return strPath;
    // A name that merely begins with a taken one is free ("Projects (1)" beside "Projects").
    for (int n = nFirstNumber;
         TelvaUtils::IsPathRelatedToList(candidate, &names, FALSE, FALSE, FALSE, FALSE) && !FlagSet(pCancel);
         ++n)
        candidate.Format(L"%s (%d)", strBaseName, n);
    if (candidate == original)
        return strPath;
    return m_strNasRootPath + candidate;
}

// Finds the joined team folder that holds a path, however deep the path lies. Returns 1 and fills
// pInfo if there is one; on 0 pInfo is left as it was. Own shares are not reported.
int CTelvaSession::GetShareUserPath(const CString& strPath, ShareFolderRecord* pInfo) {
    CString root = m_strLocalRootPath;
    if (!root.IsEmpty() && root[root.GetLength() - 1] != L'\\')
        root += L'\\';
    if (!pInfo || strPath.GetLength() <= root.GetLength() ||
        strPath.Left(root.GetLength()).CompareNoCase(root) != 0)
        return 0;
    // Cuts the path down to the folder directly below the root: with the root "D:\Telva\", both
    // "D:\Telva\Plans" and "D:\Telva\Plans\a\b.txt" give "Plans".
    CString rest = strPath.Mid(root.GetLength());
    const int cut = rest.Find(L'\\');
    if (cut >= 0)
        rest = rest.Left(cut);
    if (rest.IsEmpty())
        return 0;
    // Put together from the root as the session spells it, because the root was matched without
    // case while FindKey compares exactly.
    const CString folder = root + rest;
    int found = 0;
    Lock();
    if (const auto* item = FindKey(m_ShareItemList, folder);
        item && item->second.nType == NRX_EVENT_TYPE_SHARED) {
        pInfo->nEventID = item->second.nEventID;
        pInfo->bIsPathPresent = 1;
        pInfo->nEventStatus = item->second.nStatus;
        pInfo->nType = item->second.nType;
        // Both IDs are cut to at most 259 characters.
        pInfo->strShareID = item->second.strShareID.Left(259);
        pInfo->strNasID = item->second.strNasID.Left(259);
        found = 1;
    }
    Unlock();
    return found;
}

// Rewrites a log path that names a share by its item text into the path of the share's folder in
// the home tree. Returns 1 when rewritten, 0 when no item fits, and -1 when one fits but its local
// path has nothing below the root; strPath changes only for 1. With base "/home", item text
// "/.team_folder/ab/" and the folder "Plans" below the root, "/.team_folder/ab/x.txt" becomes
// "/home/Plans/x.txt".
int CTelvaSession::TranslateShareItemLogPath(CString& strPath) {
    const CString base =
        m_strNasSyncingFolderPrefix.IsEmpty() ? m_strNasVolumeLogPrefix : m_strNasSyncingFolderPrefix;
    CString root = m_strLocalRootPath;
    if (!root.IsEmpty() && root[root.GetLength() - 1] != L'\\')
        root += L'\\';
    int answer = 0;
    Lock();
    // Current items come first, so a removed share is used only if no current one fits.
    for (const auto* list : {&m_ShareItemList, &m_RemovedShareItemList}) {
        for (const auto& [localPath, record] : *list) {
            if (record.nType != NRX_EVENT_TYPE_SHARE && record.nType != NRX_EVENT_TYPE_SHARED)
                continue;
            CString text = record.strItemText;
            // Without its closing slash the text also matches a path that ends at the share folder
            // itself.
            text.TrimRight(L'/');
            if (text.IsEmpty())
                continue;
            // The text must name whole components: "/.team_folder/ab" is not inside
            // "/.team_folder/abc/".
            int at = -1;
            // A hit inside a longer name does not end the search. For the text "ab" in "abc/ab/x"
            // the hit at 0 is refused because "c" follows, and the one at 4 is taken.
            for (int from = strPath.Find(text); from >= 0; from = strPath.Find(text, from + 1)) {
                const int end = from + text.GetLength();
                if ((from == 0 || text[0] == L'/' || strPath[from - 1] == L'/') &&
                    (end == strPath.GetLength() || strPath[end] == L'/')) {
                    at = from;
                    break;
                }
            }
            if (at < 0)
                continue;
            if (localPath.GetLength() <= root.GetLength()) {
                answer = -1;
                break;
            }
            CString relative = localPath.Mid(root.GetLength());
            relative.Replace(L'\\', L'/');
            CString joined = base;
            if (!joined.IsEmpty() && joined[joined.GetLength() - 1] != L'/')
                joined += L'/';
            // What stood before the match is replaced by the base; what follows it keeps its
            // leading slash, so none is added.
            strPath = joined + relative + strPath.Mid(at + text.GetLength());
            answer = 1;
            break;
        }
        if (answer != 0)
            break;
    }
    Unlock();
    return answer;
}

// Asks the share manager to repair the link of an own shared folder that lies directly below the
// local root. TRUE means that the call succeeded and something was in fact fixed; a link that
// needed no repair gives FALSE, as a failure does.
BOOL CTelvaSession::RepairOwnTeamFolderLink(const CString& strLocalPath, LONG* pCancel) {
    IShareManagerService* manager = m_pConnection ? m_pConnection->GetShareManager() : nullptr;
    if (!manager || strLocalPath.IsEmpty())
        return FALSE;
    CString root = m_strLocalRootPath;
    if (!root.IsEmpty() && root[root.GetLength() - 1] != L'\\')
        root += L'\\';
    // Filled only for an own share below the root, so an empty string afterwards covers the other
    // cases. The path is looked up exactly as it is stored, case included.
    CString relative;
    Lock();
    if (const auto* item = FindKey(m_ShareItemList, strLocalPath);
        item && item->second.nType == NRX_EVENT_TYPE_SHARE && strLocalPath.GetLength() > root.GetLength() &&
        strLocalPath.Left(root.GetLength()).CompareNoCase(root) == 0)
        relative = strLocalPath.Mid(root.GetLength());
    Unlock();
    // A folder deeper down is refused, since the link is built from a single name below the share
    // folder path.
    if (relative.IsEmpty() || relative.Find(L'\\') >= 0)
        return FALSE;
    CString link;
    link.Format(L"%s/%s", m_strShareFolderPath, relative);
    BOOL fixed = FALSE;
    return manager->FixTeamFolderLink(link, NRX_EVENT_TYPE_SHARE, pCancel, &fixed) == 0 && fixed;
}
