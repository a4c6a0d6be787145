// The team folders of the home pair and their sync logs: each team folder keeps the highest
// index its NAS reported and the highest one applied (kept in the registry below the pair's
// "TeamFolder" key); each polling cycle reads a team folder's new entries through the pair's
// own sync-log processing, or empties its part of the destination cache and rebuilds it.
//
// The lists are read and written only under the session mutex. The passes work on a
// snapshot and write back after finding an entry again by its key, so that a share-item
// refresh that rebuilds the lists meanwhile cannot make them write into another folder's
// entry. Cache lookups, NAS requests and engine calls run without the mutex.
#include "TelvaSession.h"

#include "NRXSyncRequests.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Registry.h"
#include "Win32.h"

#include <vector>

namespace {

constexpr wchar_t kTeamFolderKey[] = L"TeamFolder";
// Both the registry write and the load use this name, so under a new name the indexes already
// stored would no longer be found.
constexpr wchar_t kProcessedValue[] = L"ProcessedMaxLogIdx64";
// TeamFolderRegKey cuts this prefix with a literal length of 6, so a scheme of another length
// needs that number changed too.
constexpr wchar_t kTeamScheme[] = L"vtf://";
// An index of -1 in the cache means the connection has not asked the NAS yet: asked again
// this often, this far apart.
constexpr int kMaxLogLookups = 14;
// There is no wait after the last lookup, so one folder can hold its caller for 13 waits of 500
// ms, about 6.5 seconds, plus the lookups themselves.
constexpr DWORD kMaxLogLookupWaitMs = 500;
// A backward step of a team folder's index up to this far is taken for a late answer.
constexpr LONGLONG kIgnoredBackStep = 10;

bool Cancelled(const LONG* cancel) {
    return FlagSet(cancel);
}

// Drops the last character whatever it is, so it fits only paths known to end in a slash, as those
// in the keys of m_TeamFolderList do.
CString WithoutFinalChar(const CString& text) {
    return text.IsEmpty() ? text : text.Left(text.GetLength() - 1);
}

// A copy of one list entry. The key leads back to the live entry; the info is as old as the
// snapshot, and code that needs the present index has to ask the list again.
struct TeamSnapshotEntry {
    CString key;
    TeamFolderSyncInfo info;
};

} // namespace

// Splits a list key into node and path. A session that has a slave id of its own refuses a key
// without a node, the same rule by which SetTeamFolderProcessedLogInxReg refuses an empty slave
// id.
BOOL CTelvaSession::SplitTeamFolderKey(const CString& strKey, CString& strSlaveID, CString& strPath) const {
    if (!TelvaUtils::SplitNasPath(strKey, strSlaveID, strPath))
        return FALSE;
    return m_strSlaveID.IsEmpty() || !strSlaveID.IsEmpty();
}

CString CTelvaSession::TeamFolderRegKey(const CString& strSlaveID, const CString& strPath) const {
    CString path = strPath;
    if (path.Left(6) == kTeamScheme)
        path = path.Mid(6);
    if (!path.IsEmpty() && path[path.GetLength() - 1] == L'/')
        path.Delete(path.GetLength() - 1);
    CString key;
    if (!strSlaveID.IsEmpty())
        key.Format(L"%s\\%s\\%s%c%s", m_strRegPath, kTeamFolderKey, strSlaveID, L'\t', path);
    else
        key.Format(L"%s\\%s\\%s", m_strRegPath, kTeamFolderKey, path);
    return key;
}

// Asks the connection's cache for a folder's highest log index. The return value tells only
// whether the lookup got a handle: 0 can come with an index of -1 or 0, so callers must test the
// number as well. A refused call returns -1 and leaves *pMaxLog and the per-link record as they
// were.
int CTelvaSession::GetTeamFolderMaxLogIndex(LONGLONG* pMaxLog, const CString& strPath,
                                            const CString& strSlaveID, const CString& strLinkPath,
                                            LONG* pCancel) {
    if (!m_bHomeFolder || !m_pConnection || !m_pConnection->IsMaxLogCacheEnabled() || Cancelled(pCancel) ||
        strPath.IsEmpty())
        return -1;
    // The caller's value is the starting point and is handed back unchanged when the connection is
    // down, since no lookup runs then.
    LONGLONG index = pMaxLog ? *pMaxLog : 0;
    int handle = 0;
    if (m_pConnection->IsConnectedFlag()) {
        for (int lookup = 1;; ++lookup) {
            handle = m_pConnection->GetCachedMaxLog(strSlaveID, m_unFolderPairID, strPath, &index, nullptr,
                                                    nullptr);
            // Only an index of -1 is worth another try. A failed lookup, a real index, the last
            // attempt, a cancel or a lost connection ends the loop before the next wait.
            if (!handle || index != -1 || lookup == kMaxLogLookups || Cancelled(pCancel) ||
                !m_pConnection->IsConnectedFlag())
                break;
            Sleep(kMaxLogLookupWaitMs);
        }
    }
    if (pMaxLog)
        *pMaxLog = index;
    if (!handle)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession(%s)::GetTeamFolderMaxLogIndex(%s) failed to get max log info",
                  CString(m_DestPathInfo.szPath), strPath);
    if (index <= 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::GetTeamFolderMaxLogIndex(%s) Invalid n64MaxLog(%lld)",
                  CString(m_DestPathInfo.szPath), strPath, index);
    // Records the outcome of the lookup by link path. A link enters the record only on a failure,
    // with 0; once listed, its value follows later successes and failures. Callers that pass no
    // link path leave the record alone.
    if (!strLinkPath.IsEmpty()) {
        Lock();
        bool known = false;
        for (auto& [link, value] : m_TeamFolderMaxLogCache)
            if (link == strLinkPath) {
                value = handle;
                known = true;
                break;
            }
        if (!known && !handle)
            m_TeamFolderMaxLogCache.emplace_back(strLinkPath, 0);
        Unlock();
    }
    return handle ? 0 : -1;
}

// Returns 1 as soon as one team folder has a highest index of 0. A fresh answer replaces the
// remembered index, but a failed lookup or an answer of -1 does not, so a folder remembered at 57
// still passes when the NAS cannot be asked.
int CTelvaSession::IsTeamFolderDBFailed(LONG* pCancel) {
    if (!m_bHomeFolder || !m_pConnection || !m_pConnection->IsMaxLogCacheEnabled())
        return 0;
    // The cache may be asked fourteen times per team folder, half a second apart: the
    // lookups run on a copy so that the session mutex is not held across those waits.
    std::vector<TeamSnapshotEntry> entries;
    std::vector<CString> links;
    Lock();
    for (const TeamFolderEntry& entry : m_TeamFolderList)
        entries.push_back({entry.first, entry.second});
    links = m_TeamFolderLinkPaths;
    Unlock();
    for (size_t i = 0; i < entries.size(); ++i) {
        // The lists match by position and may differ in length for a moment. A missing link
        // becomes an empty one, which also keeps the lookup from recording its outcome.
        const CString link = i < links.size() ? links[i] : CString();
        LONGLONG value = entries[i].info.n64MaxLogNumber;
        CString slave, path;
        if (SplitTeamFolderKey(entries[i].key, slave, path)) {
            LONGLONG answer = 0;
            if (GetTeamFolderMaxLogIndex(&answer, WithoutFinalChar(path), slave, link, pCancel) == 0 &&
                answer != -1)
                value = answer;
        }
        if (value == 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::IsTeamFolderDBFailed(%s) (GetTelvaTeamFolderMaxLog unMaxLog == 0)(%s)",
                      CString(m_DestPathInfo.szPath), link);
            return 1;
        }
    }
    return 0;
}

// Runs one cycle over the team folders: compares the NAS index with the remembered and the
// processed one, then reads the log, rebuilds the folder's cache or does nothing. Returns 0, or
// the first nonzero result of ProcessLogEvent, which also ends the pass and leaves the remaining
// folders to a later call.
int CTelvaSession::UpdateTeamfolderLog(LONG* pCancel, BOOL bDuringInit, BOOL bReset) {
    if (!m_bHomeFolder || !m_pConnection || !m_pConnection->IsMaxLogCacheEnabled())
        return 0;
    const CString session = m_DestPathInfo.szPath;
    std::vector<TeamSnapshotEntry> entries;
    std::vector<CString> links;
    Lock();
    for (const TeamFolderEntry& entry : m_TeamFolderList)
        entries.push_back({entry.first, entry.second});
    links = m_TeamFolderLinkPaths;
    Unlock();
    if (entries.empty())
        return 0;

    // The entry of the key as it is now, found again under the mutex.
    auto findEntry = [this](const CString& key) -> TeamFolderEntry* {
        // The pointer returned leads into m_TeamFolderList, which a refresh may rebuild, so it may
        // be followed only while the caller holds the mutex.
        for (TeamFolderEntry& entry : m_TeamFolderList)
            if (entry.first == key)
                return &entry;
        return nullptr;
    };
    auto stillListed = [&](const CString& key, LONGLONG* maxLog) {
        Lock();
        const TeamFolderEntry* entry = findEntry(key);
        if (entry && maxLog)
            *maxLog = entry->second.n64MaxLogNumber;
        Unlock();
        // After the unlock the pointer is only compared with null, not followed.
        return entry != nullptr;
    };
    auto storeMaxLog = [&](const CString& key, LONGLONG value) {
        Lock();
        if (TeamFolderEntry* entry = findEntry(key))
            entry->second.n64MaxLogNumber = value;
        Unlock();
    };

    // A key's node and path (without its final slash); a key that does not split is logged.
    const auto splitKey = [&](const CString& key, LPCWSTR step, CString& slave, CString& path) {
        if (!SplitTeamFolderKey(key, slave, path))
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateTeamfolderLog(%s) GetTeamFolderSlaveIDandPath%s failed(%s)",
                      session, step, key);
        else
            path = WithoutFinalChar(path);
    };
    // A reset takes the present NAS index as both the remembered and the processed one, so entries
    // logged up to now are not read in later cycles. A folder whose lookup fails keeps its old
    // numbers. Without bDuringInit, bReset has no effect.
    if (bDuringInit && bReset) {
        for (const TeamSnapshotEntry& entry : entries) {
            if (!stillListed(entry.key, nullptr))
                continue;
            if (Cancelled(pCancel))
                break;
            CString slave, path;
            splitKey(entry.key, L"", slave, path);
            LONGLONG index = 0;
            if (GetTeamFolderMaxLogIndex(&index, path, slave, CString(), pCancel) != 0)
                continue;
            storeMaxLog(entry.key, index);
            SetTeamFolderProcessedLogInxReg(path, slave, index, TRUE);
        }
        return 0;
    }

    // The link paths belong to the keys by position: lists of two lengths are a rebuild
    // caught half-way, and nothing of them is used this cycle.
    if (links.size() != entries.size())
        return 0;
    int result = 0;
    const SyncPathInfo& cache = m_DestCachePathInfo;
    const SyncPathInfo& view = m_ViewPathInfo;
    // Empties a team folder's folder of a tree: deleted when present, then made again.
    auto emptyFolder = [&](const SyncPathInfo& tree, const CString& folder, const CString& teamPath) {
        BOOL present = FALSE;
        if (NorbIsPathPresent(tree.hConnection, tree.nPathType, folder, TRUE, TRUE, L"", pCancel, &present) ==
                0 &&
            present) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateTeamfolderLog(%s) delete team folder's(%s) view path(%s)",
                      session, teamPath, folder);
            NorbDeleteFileByPath(tree.hConnection, folder, TRUE, m_strSlaveID, pCancel);
            TelvaUtils::CreateFolder(folder, TRUE, pCancel);
        }
    };
    for (size_t i = 0; i < entries.size() && result == 0 && !Cancelled(pCancel); ++i) {
        const TeamSnapshotEntry& entry = entries[i];
        // The remembered index is read from the live entry, while the processed one further down
        // comes from the snapshot.
        LONGLONG remembered = -1;
        if (!stillListed(entry.key, &remembered))
            continue;
        CString slave, path;
        splitKey(entry.key, L"(1)", slave, path);
        const CString& link = links[i];
        CString nasPath;
        // The folder's place in the pair's trees follows from the leaf name of its link path; the
        // team path itself serves for the NAS requests and the registry.
        nasPath.Format(L"%s%s", m_strNasRootPath, TelvaUtils::GetLeafName(link, L'/'));
        const CString cachePath = NasPathInTree(nasPath, cache);
        const CString viewPath = NasPathInTree(nasPath, view);
        const CString localPath = NasPathInTree(nasPath, m_MonitoredPathInfo);
        // A folder without a place in one of the trees is passed over, which keeps an empty path
        // away from the deletions below.
        if (cachePath.IsEmpty() || viewPath.IsEmpty() || localPath.IsEmpty())
            continue;

        LONGLONG nas = 0;
        if (GetTeamFolderMaxLogIndex(&nas, path, slave, link, pCancel) != 0)
            continue;
        LONGLONG learnt = remembered;
        const LONGLONG processed = entry.info.n64ProcessedMaxLogIdx;
        bool readLog = false, rebuild = false;
        if (bDuringInit) {
            learnt = nas;
            // The first cycle catches up from the log only if the cache folder is built, both
            // indexes are known and the gap is small enough. With a limit of 1000 and 500
            // processed, a NAS index of 900 is read from 501 on, while 1600 (too far ahead) and
            // 400 (behind) lead to a rebuild.
            if (IsDestCacheFolderBuilt(cachePath + L"\\*", pCancel) && nas != 0 && processed != -1 &&
                processed != 0 && nas >= processed &&
                nas - processed <= static_cast<LONGLONG>(m_unMaxDiffLogNum)) {
                readLog = true;
            } else {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::UpdateTeamfolderLog(%s) Build Full "
                          L"Cache(%s)(n64ProcessedMaxLogIdx=%lld)(un64MaxLogNumber=%lld)",
                          session, cachePath + L"\\*", processed, nas);
                emptyFolder(cache, cachePath, path);
                rebuild = true;
            }
        } else if (nas <= 0 || (nas == learnt && processed >= learnt)) {
            // Up to date, or no answer worth acting on.
        } else if (nas < learnt) {
            // With 100 remembered, an answer of 90 is ignored and 100 stays remembered; 89 is a
            // step of 11, so the folder is rebuilt and 89 becomes the remembered index.
            if (learnt - nas > kIgnoredBackStep) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateTeamfolderLog(%s)(unMaxLog < "
                          L"TeamFolderSyncInfo(%s).n64MaxLogNumber)(%lld)(%lld)(full polling)",
                          session, path, nas, learnt);
                // Only this case empties the view as well; a rebuild after too large a step
                // forward leaves the view folder in place.
                emptyFolder(view, viewPath, path);
                rebuild = true;
                learnt = nas;
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateTeamfolderLog(%s)(unMaxLog < "
                          L"TeamFolderSyncInfo(%s).n64MaxLogNumber)(%lld)(%lld)(Ignore)",
                          session, path, nas, learnt);
            }
        } else {
            // The gap is measured from the remembered index, not from the processed one, so a
            // processed index lagging further behind does not by itself cause a rebuild here.
            if (nas - learnt > static_cast<LONGLONG>(m_unMaxDiffLogNum)) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::UpdateTeamfolderLog(%s)(unMaxLog >= "
                          L"TeamFolderSyncInfo(%s).n64MaxLogNumber)(%lld)(%lld)(full polling)",
                          session, path, nas, learnt);
                rebuild = true;
            } else if (nas == learnt) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::UpdateTeamfolderLog(%s)(unMaxLog == "
                          L"TeamFolderSyncInfo(%s).n64MaxLogNumber)(%lld)(%lld)(%lld)(get sync log)",
                          session, path, nas, learnt, processed);
                // An unchanged index gets here only while the processed one is below it, so
                // entries an earlier cycle did not get through are asked for again.
                readLog = true;
            } else {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::UpdateTeamfolderLog(%s)(unMaxLog != "
                          L"TeamFolderSyncInfo(%s).n64MaxLogNumber)(%lld)(%lld)(get sync log)",
                          session, path, nas, learnt);
                readLog = true;
            }
            learnt = nas;
        }
        // Stored before the log is read. If processing then falls short, the next cycle finds the
        // NAS index unchanged but the processed one behind it, and reads again.
        if (learnt != remembered)
            storeMaxLog(entry.key, learnt);

        if (rebuild) {
            BOOL present = FALSE;
            if (NorbIsPathPresent(cache.hConnection, cache.nPathType, cachePath, TRUE, TRUE, L"", pCancel,
                                  &present) == 0 &&
                present)
                NorbDeleteFileByPath(cache.hConnection, cachePath, TRUE, m_strSlaveID, pCancel);
            TelvaUtils::CreateFolder(cachePath, TRUE, pCancel);
            // The index was asked before the rebuild, so changes made during it carry higher
            // numbers and are still read later. The write is forced because after a backward step,
            // say from 100 to 89, the new index is lower than the stored one and would otherwise
            // be refused.
            SetTeamFolderProcessedLogInxReg(path, slave, learnt, TRUE);
            // During the first cycle the pair's own first build covers its team folders.
            if (!bDuringInit) {
                AddBuildCacheAction(nasPath, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, 0x1000000,
                                    &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                                    &m_DestCachePathInfo, nullptr, FALSE);
                AddScanAction(localPath, TRUE, TRUE, FALSE, FALSE, FALSE, 0, &m_MonitoredPathInfo,
                              &m_ViewPathInfo, &m_DestPathInfo, nullptr, &m_DestCachePathInfo, FALSE, FALSE,
                              TRUE, FALSE, FALSE, FALSE, 0);
            }
        } else if (readLog) {
            // The lower index stays 64-bit: a team folder's log may pass 2^32 entries too.
            ULONGLONG maxLog = static_cast<ULONGLONG>(learnt);
            // ProcessLogEvent gets pointers to local copies, so it cannot write into a list entry
            // without the mutex through them. It starts one past the processed index: 500 gives
            // 501, and an unknown -1 gives 0.
            LONGLONG processedCopy = processed;
            result = ProcessLogEvent(static_cast<ULONGLONG>(processed + 1), bDuringInit, TRUE, pCancel,
                                     &maxLog, &processedCopy, path, link, slave);
            // With the processed index forced to 0, a later polling cycle reads the log from entry
            // 1, or a first cycle rebuilds the folder, since 0 counts there as unknown.
            if (result == -21)
                SetTeamFolderProcessedLogInxReg(path, slave, 0, TRUE);
        }
    }
    return result;
}

// Asks the share manager directly, not the connection's cache, for one folder's highest index and
// takes it as processed, so entries up to it are skipped. An unknown name or a failed request
// changes nothing.
void CTelvaSession::RefreshTeamFolderMaxLog(const CString& strName, LONG* pCancel) {
    if (strName.IsEmpty())
        return;
    CString link;
    link.Format(L"/home/.Telva/%s/", strName);
    CString slave, path;
    bool found = false;
    Lock();
    // Keys and links belong together by position, so the shorter list bounds the search.
    for (size_t i = 0; i < m_TeamFolderLinkPaths.size() && i < m_TeamFolderList.size(); ++i)
        if (m_TeamFolderLinkPaths[i] == link) {
            found = SplitTeamFolderKey(m_TeamFolderList[i].first, slave, path) != FALSE;
            break;
        }
    Unlock();
    if (!found || !m_pConnection)
        return;
    if (!path.IsEmpty() && path[path.GetLength() - 1] == L'/')
        path.Delete(path.GetLength() - 1);
    IShareManagerService* manager = m_pConnection->GetShareManager();
    if (!manager)
        return;
    NRXMaxLogInfo info{};
    std::vector<MaxLogFolderRequest> folders{{path, -1}};
    if (manager->GetOrvelTelvaMaxLog(slave, info, folders, pCancel) == 0)
        SetTeamFolderProcessedLogInxReg(path, slave, folders[0].llMaxLogIndex, TRUE);
}

LONG CTelvaSession::SetTeamFolderProcessedLogInxReg(const CString& strPath, const CString& strSlaveID,
                                                    LONGLONG n64Index, BOOL bForce) {
    CString path = strPath;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != L'/')
        path += L'/';
    CString key;
    if (!m_strSlaveID.IsEmpty() && strSlaveID.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SetTeamFolderProcessedLogInxReg(%s) Invalid SlaveID(%s)",
                  CString(m_DestPathInfo.szPath), m_strSlaveID);
        return -1;
    }
    if (!strSlaveID.IsEmpty())
        key.Format(L"%s%c%s", strSlaveID, L'\t', path);
    else
        key = path;
    const LONG result = SetTeamFolderProcessedLogInxReg(key, n64Index, bForce);
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::SetTeamFolderProcessedLogInxReg(%s) "
              L"(m_n64ProcessedMaxLogIdx=%lld)(un64MaxLogIdx=%lld)",
              CString(m_DestPathInfo.szPath), m_n64ProcessedMaxLogIdx.Get(), n64Index);
    return result;
}

// Moves a folder's processed index in the registry and in memory, under one lock so that no other
// holder sees them halfway. Returns -1 when nothing was written because the destination cache is
// off, the key is not listed or the index is not higher; otherwise the registry's result code.
LONG CTelvaSession::SetTeamFolderProcessedLogInxReg(const CString& strKey, LONGLONG n64Index, BOOL bForce) {
    Lock();
    CString key = strKey;
    if (!key.IsEmpty() && key[key.GetLength() - 1] != L'/')
        key += L'/';
    LONG result = -1;
    TeamFolderEntry* entry = nullptr;
    if (m_bUseDestCache && !key.IsEmpty())
        for (TeamFolderEntry& e : m_TeamFolderList)
            if (e.first == key) {
                entry = &e;
                break;
            }
    const LONGLONG stored = entry ? entry->second.n64ProcessedMaxLogIdx : -1;
    // The stored -1 needs its own test: compared as unsigned it is the largest value there is, and
    // no first index would ever pass it.
    if (entry &&
        (stored == -1 || static_cast<ULONGLONG>(n64Index) > static_cast<ULONGLONG>(stored) || bForce)) {
        // A cluster key names its node before a tab: its subkey is the one the other form
        // writes and the load reads back.
        CString slave, path;
        if (!TelvaUtils::SplitAtFirstTab(key, slave, path)) {
            slave.Empty();
            path = key;
        }
        HKEY hKey = nullptr;
        result = RegCreateKeyExW(HKEY_CURRENT_USER, TeamFolderRegKey(slave, path), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &hKey, nullptr);
        if (result != ERROR_SUCCESS) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::SetTeamFolderProcessedLogInxReg(%s) RegCreateKeyEx Failed(%d)",
                      CString(m_DestPathInfo.szPath), result);
        } else {
            CString text;
            text.Format(L"%lld", n64Index);
            // The size is in bytes and includes the closing null: "1234" takes 5 characters, 10
            // bytes.
            result = RegSetValueExW(hKey, kProcessedValue, 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(text.GetString()),
                                    static_cast<DWORD>((text.GetLength() + 1) * sizeof(WCHAR)));
            if (result != ERROR_SUCCESS)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::SetTeamFolderProcessedLogInxReg(%s) "
                          L"RegSetValueEx(TELVA_PROCESSED_MAX_LOG_INDEX_64 Failed(%d))",
                          CString(m_DestPathInfo.szPath), result);
            RegCloseKey(hKey);
        }
        // This runs after a failed registry write too; the session goes on from the new index, and
        // the returned code tells that the registry did not follow.
        entry->second.n64ProcessedMaxLogIdx = n64Index;
    }
    Unlock();
    return result;
}

// Restores the processed indexes after the team folder list is filled. The order matters: with an
// empty list, or a pair without a home folder or max-log cache, the whole "TeamFolder" key is
// deleted and the stored indexes with it.
void CTelvaSession::LoadTeamFolderProcessedLogInxReg() {
    Lock();
    CString keyPath;
    keyPath.Format(L"%s\\%s", m_strRegPath, kTeamFolderKey);
    if (m_pConnection && m_pConnection->IsMaxLogCacheEnabled() && m_bHomeFolder &&
        !m_TeamFolderList.empty()) {
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
            DWORD count = 0;
            RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
            // The names are gathered first because subkeys are deleted below, and deleting during
            // an enumeration by number would shift the rest and skip some.
            std::vector<CString> names;
            for (DWORD i = 0; i < count; ++i) {
                WCHAR name[2048];
                // The call overwrites the length with that of the name found, so it is set to the
                // full buffer size for each subkey.
                DWORD length = 2048;
                if (RegEnumKeyExW(hKey, i, name, &length, nullptr, nullptr, nullptr, nullptr) ==
                        ERROR_SUCCESS &&
                    name[0])
                    names.emplace_back(name);
            }
            RegCloseKey(hKey);
            for (const CString& name : names) {
                CString slave, path;
                if (!TelvaUtils::SplitAtFirstTab(name, slave, path)) {
                    slave.Empty();
                    path = name;
                }
                CString key, subkey;
                if (!slave.IsEmpty()) {
                    key.Format(L"%s%c%s%s/", slave, L'\t', kTeamScheme, path);
                    subkey.Format(L"%s\\%s%c%s", keyPath, slave, L'\t', path);
                } else {
                    key.Format(L"%s%s/", kTeamScheme, path);
                    subkey.Format(L"%s\\%s", keyPath, path);
                }
                TeamFolderEntry* entry = nullptr;
                for (TeamFolderEntry& e : m_TeamFolderList)
                    if (e.first == key) {
                        entry = &e;
                        break;
                    }
                if (!entry) {
                    // A subkey whose folder is no longer listed is removed, so a folder that
                    // returns later starts without an old index.
                    SHDeleteKeyW(HKEY_CURRENT_USER, subkey);
                    continue;
                }
                HKEY hSub = nullptr;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_QUERY_VALUE, &hSub) != ERROR_SUCCESS)
                    continue;
                BYTE data[2048] = {};
                // One character of the zeroed buffer is held back, since a registry string may be
                // stored without its closing null and _wtoi64 needs one.
                DWORD size = sizeof(data) - sizeof(WCHAR);
                DWORD type = 0;
                if (RegQueryValueExW(hSub, kProcessedValue, nullptr, &type, data, &size) == ERROR_SUCCESS &&
                    type == REG_SZ)
                    entry->second.n64ProcessedMaxLogIdx = _wtoi64(reinterpret_cast<const WCHAR*>(data));
                RegCloseKey(hSub);
            }
        }
    } else {
        SHDeleteKeyW(HKEY_CURRENT_USER, keyPath);
    }
    Unlock();
}
