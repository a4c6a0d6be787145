// The NAS sync log of the pair: ProcessLogEvent reads it page by page from a lower index on
// (or takes the entries an earlier read put aside while a cache build ran), and takes each
// entry in: stale entries, share-id markers, team-folder paths, the pair's membership,
// entries of folders whose cache is not built yet. What passes goes on to the
// reconciliation with the NAS as it is now (TelvaSessionReconcile.cpp).
//
// A log path becomes a path of the local folder, the cache and the view; a path with a "."
// or ".." component (either separator: a NAS name may hold "\") could reach outside the
// pair there, so such an entry is dropped.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaSessionSyncLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace sessionpath;

namespace {

constexpr int kLogRetries = 3;
constexpr DWORD kBusyRetryMs = 200;
constexpr DWORD kDatabaseRetryMs = 500;

bool IsDatabaseFailure(int status) {
    return status == -16 || status == -17 || status == -18;
}

bool StartsWithNoCase(const CString& text, const CString& prefix) {
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           _wcsnicmp(text.GetString(), prefix.GetString(), prefix.GetLength()) == 0;
}

// A path none of whose components (between "/" or "\") is "." or "..".
bool HasNoDotComponent(const CString& path) {
    int start = 0;
    const int length = path.GetLength();
    for (int i = 0; i <= length; ++i) {
        if (i < length && path[i] != L'/' && path[i] != L'\\')
            continue;
        const int n = i - start;
        if ((n == 1 && path[start] == L'.') || (n == 2 && path[start] == L'.' && path[start + 1] == L'.'))
            return false;
        start = i + 1;
    }
    return true;
}

void CopyText(WCHAR* field, size_t chars, const CString& text) {
    const size_t n = std::min(static_cast<size_t>(text.GetLength()), chars - 1);
    wmemcpy(field, text.GetString(), n);
    field[n] = 0;
}

void RemoveOneTrailingSlash(WCHAR* field) {
    const size_t n = wcslen(field);
    if (n > 0 && field[n - 1] == L'/')
        field[n - 1] = 0;
}

// The index an entry passed over takes the pass to: the target once the entry lies beyond
// it, else the entry's own. The entries between the two may be on pages not read yet, and
// an index stored past them would leave them unread for good after a kill.
ULONGLONG PassedOverUpTo(ULONGLONG logId, ULONGLONG target) {
    return logId > target ? target : logId;
}

CString LastComponent(const CString& path, WCHAR separator) {
    const CString text = WithoutTrailing(path, separator);
    const int slash = text.ReverseFind(separator);
    return slash < 0 ? text : text.Mid(slash + 1);
}

} // namespace

void CTelvaSession::ClearLogPageBuffer() {
    if (!m_LogPageBuffers)
        return;
    for (UINT i = 0; i < m_unLogPageBufferCount; ++i)
        if (m_LogPageBuffers[i])
            std::memset(m_LogPageBuffers[i], 0, TELVA_LOG_PAGE_BUFFER_BYTES);
}

BOOL CTelvaSession::MatchPairPath(const CString& strPath, int* pPrefixLength) {
    if (!m_strNasSyncingFolderPrefix.IsEmpty()) {
        const CString& prefix = m_strNasSyncingFolderPrefix;
        if (StartsWithNoCase(strPath, prefix)) {
            if (pPrefixLength)
                *pPrefixLength = prefix.GetLength();
            return TRUE;
        }
        // The pair's own folder, written without its closing "/".
        if (!m_strShareSubPath.IsEmpty() && strPath.GetLength() == prefix.GetLength() - 1 &&
            StartsWithNoCase(strPath + L"/", prefix)) {
            if (pPrefixLength)
                *pPrefixLength = prefix.GetLength() - 1;
            return TRUE;
        }
        return FALSE;
    }
    if (StartsWithNoCase(strPath, m_strNasVolumeLogPrefix)) {
        if (pPrefixLength)
            *pPrefixLength = m_strNasVolumeLogPrefix.GetLength();
        return TRUE;
    }
    // The same folder reported on another volume: "/share/<volume>" and then the path
    // relative to the volume.
    if (StartsWithNoCase(strPath, L"/share/")) {
        const int further = strPath.Find(L'/', 7);
        if (further > 7 && StartsWithNoCase(strPath.Mid(further), m_strNasLogPrefix)) {
            if (pPrefixLength)
                *pPrefixLength = further + m_strNasLogPrefix.GetLength();
            return TRUE;
        }
    }
    return FALSE;
}

bool CTelvaSession::LearnNasLogPrefix() {
    CString volumeFolder;
    const bool listed = m_pConnection &&
                        m_pConnection->GetSyncingFolderVolumePath(m_strShareFolderPath, m_strSlaveID, volumeFolder);
    if (listed)
        m_strNasSyncingFolderPrefix = volumeFolder + m_strShareSubPath + L"/";
    m_strShareRootPath = m_strShareRoot + L"/";
    if (m_strShareRoot == L"/home") {
        const int homes = m_strNasSyncingFolderPrefix.Find(L"/homes");
        const int telva = homes < 0 ? -1 : m_strNasSyncingFolderPrefix.Find(L".Telva", homes);
        if (telva > homes)
            m_strShareRootPath = m_strNasSyncingFolderPrefix.Mid(homes, telva - homes);
    }
    return listed;
}

bool CTelvaSession::EnsureNasLogPrefix(LONG* pStop) {
    if (!m_strNasSyncingFolderPrefix.IsEmpty() || m_bNasLogPrefixSettled || !m_pConnection)
        return true;
    // The start found the pair's folder in no syncing-folder entry: the list may not have
    // been read yet (the sign-in's read refused or failed). It is read again before the log,
    // whose paths only the entry's form names; until the NAS answers the read, the log
    // waits, as its entries would otherwise be taken for another folder's and dropped.
    if (LearnNasLogPrefix())
        return true;
    const DWORD listed = m_pConnection->UpdateNASSyncingFolderList(pStop, FALSE, FALSE);
    if (LearnNasLogPrefix()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessLogEvent(%s) log prefix learnt(%s)", m_strNasRootPath,
                  m_strNasSyncingFolderPrefix);
        return true;
    }
    if (listed == 0 || listed == ERROR_NOT_SUPPORTED) {
        // The NAS listed its folders without this one: its log names it by the volume's forms.
        m_bNasLogPrefixSettled = true;
        return true;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessLogEvent(%s) syncing-folder list not read(%u): log held",
              m_strNasRootPath, listed);
    return false;
}

void CTelvaSession::NoteLogPageEntries(UINT first, UINT count) {
    std::vector<CString> from, added;
    for (UINT i = first; i < count && i < m_unLogPageBufferCount; ++i) {
        const auto* entry = static_cast<const SyncLogInfo*>(m_LogPageBuffers[i]);
        if (!entry)
            continue;
        const bool move = (entry->dwAction == 1 || entry->dwAction == 4) && entry->szOldFilePath[0];
        // The NAS's additions of a folder (the row codes its intake takes as added). Only a
        // folder's removal waits for its other spelling, and a file is no respelling of a
        // folder: another device that replaced the folder by a file of that name in another
        // case had its removal undone here, the folder given the file's spelling.
        const bool addition = !entry->szOldFilePath[0] && entry->nIsFolder != NRX_LOG_INFO_ISFOLDER_FILE &&
                              (entry->dwAction == 2 || entry->dwAction == 5 || entry->dwAction == 6 ||
                               entry->dwAction == 18 || entry->dwAction == 19 || entry->dwAction == 21);
        if (!move && !addition)
            continue;
        CString path = move ? entry->szOldFilePath : entry->szFilePath;
        if (path.GetLength() > 0 && path[path.GetLength() - 1] == L'/')
            path = path.Left(path.GetLength() - 1);
        while (path.Replace(L"//", L"/") > 0) {
        }
        CString lower = path;
        lower.MakeLower();
        int prefix = 0;
        if (!MatchPairPath(lower, &prefix))
            continue;
        const CString full = FullNasPathOf(path, prefix);
        if (!full.IsEmpty())
            (move ? from : added).push_back(full);
    }
    Lock();
    m_LogPageMovesFrom = std::move(from);
    m_LogPageAdditions = std::move(added);
    Unlock();
}

bool CTelvaSession::IsNasRespeltLaterInPage(const CString& nasPath) {
    const CString path = WithoutTrailing(nasPath, L'/');
    if (path.IsEmpty())
        return false;
    Lock();
    const bool respelt =
        std::any_of(m_LogPageAdditions.begin(), m_LogPageAdditions.end(), [&](const CString& added) {
            return added.GetLength() == path.GetLength() && added != path && added.CompareNoCase(path) == 0;
        });
    Unlock();
    return respelt;
}

void CTelvaSession::ForgetLogPageMove(const CString& oldNasPath) {
    if (oldNasPath.IsEmpty())
        return;
    Lock();
    const auto noted = std::find(m_LogPageMovesFrom.begin(), m_LogPageMovesFrom.end(), oldNasPath);
    if (noted != m_LogPageMovesFrom.end())
        m_LogPageMovesFrom.erase(noted);
    Unlock();
}

CString CTelvaSession::FullNasPathOf(const CString& logPath, int prefixLength) {
    const WCHAR sep = m_DestPathInfo.wPathSymbol ? m_DestPathInfo.wPathSymbol : L'/';
    const CString root = WithoutTrailing(CString(m_DestPathInfo.szPath), sep);
    if (root.IsEmpty() || prefixLength <= 0)
        return CString();
    if (logPath.GetLength() <= prefixLength)
        return root;
    CString rest = logPath.Mid(prefixLength - 1);
    if (rest.IsEmpty() || rest[0] != L'/')
        rest = CString(L"/") + rest;
    return root + rest;
}

CString CTelvaSession::NasPathInTree(const CString& nasPath, const SyncPathInfo& target) {
    const CString nasRoot = m_DestPathInfo.szPath;
    const CString targetRoot = target.szPath;
    if (nasRoot.IsEmpty() || targetRoot.IsEmpty())
        return CString();
    const CString path = TranslateBackDir(nasPath, nasRoot.GetLength(), targetRoot, target.hConnection, 0);
    const WCHAR sep = target.wPathSymbol ? target.wPathSymbol : L'\\';
    // The result must be the tree's root or lie below it, with no component that climbs out.
    const CString base = WithoutTrailing(targetRoot, sep);
    if (path.IsEmpty() || !HasNoDotComponent(path.Mid(base.GetLength())) ||
        (path.CompareNoCase(base) != 0 && !StartsWithNoCase(path, base + sep)))
        return CString();
    return path;
}

void CTelvaSession::AdvanceProcessedIndex(SessionLogCall& call, ULONGLONG index) {
    if (index == 0)
        return;
    if (!call.bTeam) {
        if (NoteProcessedLogIndex(static_cast<LONGLONG>(index)))
            call.bProcessedUnwritten = TRUE;
        return;
    }
    // Team folders keep their own processed index, in the registry and in the caller's copy.
    SetTeamFolderProcessedLogInxReg(call.strTeamFolderPath, call.strTeamSlaveID, static_cast<LONGLONG>(index),
                                    FALSE);
    // The session's own index is read by other threads.
    __atomic_store_n(call.pProcessed, static_cast<LONGLONG>(index), __ATOMIC_SEQ_CST);
}

// The registry keeps the index a restart reads the log from. Written once a page rather than
// once an entry: a crash in between reads at most that page's entries again, and an entry
// read again finds its own work done (the cache shows the NAS state it wrote) and changes
// nothing. The work an entry queued here is gone with a crash (a start makes the action
// tables anew), so the index stored stays below the oldest entry whose work has not ended
// (NoteLogEntryWork); read again, such an entry finds the mirror as it left it, and the start's
// comparison or the entry itself carries what the NAS changed.
// Entries put aside while a cache build runs wait in the LogEventInfo table, which a restart
// keeps; a pair without the table keeps them in memory alone, gone with the process, so the
// index stored stays below the oldest of those and a restart reads them from the NAS again.
void CTelvaSession::WriteProcessedIndex(SessionLogCall& call) {
    if (!call.bProcessedUnwritten)
        return;
    call.bProcessedUnwritten = FALSE;
    LONGLONG stored = m_n64ProcessedMaxLogIdx.Get();
    if (!m_pLogEventInfoTable) {
        Lock();
        for (const SyncLogInfo* row : m_LogEventInfoRows)
            if (row && row->unLogID != 0 && static_cast<LONGLONG>(row->unLogID) <= stored)
                stored = static_cast<LONGLONG>(row->unLogID) - 1;
        Unlock();
    }
    WriteProcessedLogIndex(stored);
}

void CTelvaSession::NoteLogEntryWork(const SessionLogCall& call, ULONGLONG logId) {
    // A team folder's log counts its own entries; its index is kept apart.
    if (call.bTeam || logId == 0)
        return;
    ULONGLONG oldest = m_ullOldestLogEntryWork.load();
    while ((oldest == 0 || logId < oldest) && !m_ullOldestLogEntryWork.compare_exchange_weak(oldest, logId)) {
    }
}

void CTelvaSession::EndLogEntryWorkOnceQuiet() {
    if (m_ullOldestLogEntryWork.load() == 0)
        return;
    // Read in the order the work moves: an action is admitted (counted) before it leaves its
    // store, and its job is counted before the action's own count goes.
    if (HasDownloadWork() || m_unCheckedJobs != 0 || m_unRunningSyncJobs != 0 ||
        m_BackManager.GetLiveEngineJobs() != 0)
        return;
    m_ullOldestLogEntryWork = 0;
    if (!m_bUseDestCache || m_n64ProcessedMaxLogIdx.Get() <= 0)
        return;
    SessionLogCall call;
    call.bProcessedUnwritten = TRUE;
    WriteProcessedIndex(call);
}

void CTelvaSession::DropLogEntry(SessionLogCall& call, LONGLONG rowId, int place) {
    (void)call;
    if (rowId < 0 || !m_pLogEventInfoTable)
        return;
    if (!m_pLogEventInfoTable->DeleteRecordByID(static_cast<int>(rowId)))
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::ProcessLogEvent(%s) m_pLogEventInfoTable->DeleteRecordByID Failed(%d)(%lld)",
            m_strNasRootPath, place, rowId);
}

std::vector<std::pair<CString, CString>> CTelvaSession::FollowSettledMoves() {
    // A folder move of the pair's own whose answer an earlier run never got, the NAS having
    // made it: the settling of the run's notes moved its view records to the new place, but
    // the mirror still held the folder at the old one. The NAS log's entry of the move was
    // then taken for a NAS rename to carry here, which moved whatever the user had at the old
    // place since (the folder moved back while the program was down) to the NAS's name, or
    // fetched the NAS's folder beside the one the user had moved on. With the mirror at the
    // new place the entry is known for the pair's own, as that of a move this run carried,
    // and the comparison carries what the user did here as changes of the records. The
    // mirror moves while the engine hands the move over: the engine keeps each until then, so
    // that a run ended in between hands it over again.
    struct Taking {
        CTelvaSession* session;
        std::vector<std::pair<CString, CString>> moves;
    } taking{this, {}};
    NorbTakeSettledMoves(
        m_ViewPathInfo.hConnection,
        [](void* context, LPCWSTR from, LPCWSTR to) {
            auto* taking = static_cast<Taking*>(context);
            taking->moves.emplace_back(from, to);
            taking->session->FollowSettledMove(from, to);
        },
        &taking);
    return std::move(taking.moves);
}

void CTelvaSession::FollowSettledMove(const CString& from, const CString& to) {
    if (!m_bUseDestCache)
        return;
    const SyncPathInfo& cache = m_DestCachePathInfo;
    const WCHAR sep = cache.wPathSymbol ? cache.wPathSymbol : L'\\';
    const WCHAR nasSep = m_DestPathInfo.wPathSymbol ? m_DestPathInfo.wPathSymbol : L'/';
    const CString nasRoot = WithoutTrailing(CString(m_DestPathInfo.szPath), nasSep) + nasSep;
    const auto present = [&](const CString& path, BOOL& there) {
        there = FALSE;
        return NorbIsPathPresent(cache.hConnection, cache.nPathType, path, TRUE, TRUE, L"", nullptr, &there) == 0;
    };
    // A rename in letter case only is left to the entry, as before.
    if (!StartsWithNoCase(from, nasRoot) || !StartsWithNoCase(to, nasRoot) || from.CompareNoCase(to) == 0)
        return;
    const CString mirrorFrom = NasPathInTree(from, cache);
    const CString mirrorTo = NasPathInTree(to, cache);
    BOOL fromThere = FALSE, toThere = TRUE;
    if (mirrorFrom.IsEmpty() || mirrorTo.IsEmpty() || !present(mirrorFrom, fromThere) || !fromThere ||
        !present(mirrorTo, toThere) || toThere)
        return;
    const CString parent = TelvaUtils::GetParentPath(mirrorTo, sep);
    BOOL parentThere = FALSE;
    if (!parent.IsEmpty() && present(parent, parentThere) && !parentThere)
        TelvaUtils::CreateFolder(parent, 1, nullptr);
    const int moved = NorbRenamePath(mirrorFrom, mirrorTo, cache.hConnection, 2, FALSE, L"", &m_bExit, 0);
    TELVA_LOG(moved == 0 ? TELVA_LOG_INFO : TELVA_LOG_ERROR,
              L"CTelvaSession::ProcessLogEvent(%s) the pair's own move settled, mirror moved(%s)(%s)(%d)",
              m_strNasRootPath, from, to, moved);
}

bool CTelvaSession::SettleOwnMoveUndoneHere(const CString& oldPath, const CString& path,
                                            const CString& device, BOOL duringInit) {
    // A folder move this PC asked of the NAS whose answer never came, the NAS having made it,
    // and the folder since moved back here by the user: here at the old place, gone from the
    // new one, while the mirror still holds it at the old place (or, rebuilt from the NAS since,
    // at neither). Carried as the NAS's move, the entry moved the folder here to the new place
    // again and undid the user's move. The mirror follows the NAS to the new place instead, as
    // for a move found made (FollowSettledMove), and nothing here moves: the folder at the old
    // place is the user's, and the comparison carries the user's move back as the user's
    // changes.
    const CString own = m_pConnection ? m_pConnection->GetLocalUserUID() : CString();
    if (!m_bUseDestCache || own.IsEmpty() || own.CompareNoCase(device) != 0 ||
        oldPath.CompareNoCase(path) == 0)
        return false;
    const CString oldHere = NasPathInTree(oldPath, m_MonitoredPathInfo);
    const CString newHere = NasPathInTree(path, m_MonitoredPathInfo);
    // A folder the pair itself is making or moving at the old place (an earlier entry of this
    // read brought it down) is not the user's: the entry goes on as the NAS's move.
    const WCHAR sep = SeparatorOf(m_MonitoredPathInfo);
    Lock();
    const bool pairs =
        std::any_of(m_ProcessFolderList.begin(), m_ProcessFolderList.end(), [&](const auto& entry) {
            return entry.action != 0 &&
                   WithoutTrailing(entry.path, sep).CompareNoCase(WithoutTrailing(oldHere, sep)) == 0;
        });
    Unlock();
    BOOL newThere = TRUE;
    if (pairs || oldHere.IsEmpty() || newHere.IsEmpty() || !TelvaUtils::IsFolderHere(oldHere) ||
        NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, newHere, TRUE,
                          FALSE, L"", &m_bExit, &newThere) != 0 ||
        newThere)
        return false;
    const CString oldView = NasPathInTree(oldPath, m_ViewPathInfo);
    const CString newView = NasPathInTree(path, m_ViewPathInfo);
    const auto viewed = [&](const CString& view, BOOL& there) {
        there = FALSE;
        return !view.IsEmpty() && NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType,
                                                    view, TRUE, TRUE, L"", nullptr, &there) == 0;
    };
    // The view's records at the old place go along, or, where the new place has records of its
    // own (a look there after the lost answer), go: kept there with the mirror gone, they took
    // the folder's files here for ones the NAS had removed. Without them the files go up as new.
    BOOL oldViewed = TRUE, newViewed = TRUE;
    if (!viewed(oldView, oldViewed))
        return false;
    if (oldViewed) {
        if (viewed(newView, newViewed) && !newViewed)
            MoveRecordsOfRename(oldView, newView, CString(), CString());
        else
            DropRecordsBelowNewFolder(oldView, oldHere);
        if (!viewed(oldView, oldViewed) || oldViewed)
            return false;
    }
    FollowSettledMove(oldPath, path);
    // A mirror that holds the new place already keeps it; its old place, which the NAS lacks, goes.
    const SyncPathInfo& cache = m_DestCachePathInfo;
    const CString oldCache = NasPathInTree(oldPath, cache);
    const auto cached = [&] {
        BOOL there = TRUE;
        return oldCache.IsEmpty() ||
               NorbIsPathPresent(cache.hConnection, cache.nPathType, oldCache, TRUE, TRUE, L"", nullptr,
                                 &there) != 0 ||
               there;
    };
    if (cached() && !oldCache.IsEmpty())
        NorbDeleteFileByPath(cache.hConnection, oldCache, TRUE, L"", nullptr);
    const bool followed = !cached();
    TELVA_LOG(followed ? TELVA_LOG_INFO : TELVA_LOG_ERROR,
              L"CTelvaSession::ProcessLogEvent(%s) own folder move moved back here, records follow the "
              L"NAS(%s)(%s)(%d)",
              m_strNasRootPath, oldPath, path, followed);
    if (!followed)
        return false;
    // The NAS has answered for the folder's place: an addition of it left unsettled holds no
    // removal up any more (kept, the removal of the place beside waited out the note's minute).
    // A start's comparison looks at the folder; a later read has it looked at here, which sends
    // its files up (its report of the move back may be gone with a restart or a re-sync).
    EndFolderAddUnsettled(oldHere);
    if (!duringInit)
        AddRescan(oldHere, TRUE, m_MonitoredPathInfo.hConnection, 0);
    return true;
}

bool CTelvaSession::IsOwnSettledMove(const CString& oldPath, const CString& path) {
    // The entry may be the proof of a move whose note the settling left (the NAS holding the
    // folder at neither place, or back at the old one, once another device moved it on), and
    // a job's start may have settled a note since this read began.
    NorbSettleLoggedMove(m_ViewPathInfo.hConnection, oldPath, path, m_strSlaveID, &m_bExit);
    const auto followed = FollowSettledMoves();
    return std::any_of(followed.begin(), followed.end(), [&](const std::pair<CString, CString>& move) {
        return move.first == oldPath && move.second == path;
    });
}

int CTelvaSession::ProcessLogEvent(ULONGLONG unLower, BOOL bDuringInit, BOOL bFetch, LONG* pStop,
                                   ULONGLONG* pMaxLog, LONGLONG* pProcessed, const CString& strTeamFolderPath,
                                   const CString& strLinkPath, const CString& strTeamFolderSlaveID) {
    if (unLower == 0)
        return -1;
    struct ReadUnderWay {
        std::atomic<int>& reads;
        explicit ReadUnderWay(std::atomic<int>& count) : reads(count) { ++reads; }
        ~ReadUnderWay() { --reads; }
    } const underWay(m_nLogReadsUnderWay);
    const bool team =
        !strTeamFolderPath.IsEmpty() || !strLinkPath.IsEmpty() || !strTeamFolderSlaveID.IsEmpty();
    if (team && (strTeamFolderPath.IsEmpty() || strLinkPath.IsEmpty() ||
                 (strTeamFolderSlaveID.IsEmpty() && !m_strSlaveID.IsEmpty())))
        return -1;
    if (!team)
        (void)FollowSettledMoves();
    if (!team && !EnsureNasLogPrefix(pStop)) {
        // Nothing after the processed index has been read: the next poll reads from there.
        const LONGLONG processed = m_n64ProcessedMaxLogIdx.Get();
        if (processed > 0 && processed < m_un64MaxLogNumber)
            m_un64MaxLogNumber = processed;
        return -1;
    }
    SessionLogCall call;
    call.bDuringInit = bDuringInit;
    call.pStop = pStop;
    // The learnt index is kept signed; it is read and written here as the unsigned value it is.
    call.pMaxLog = pMaxLog ? pMaxLog : reinterpret_cast<ULONGLONG*>(&m_un64MaxLogNumber);
    call.pProcessed = pProcessed ? pProcessed : &m_n64ProcessedMaxLogIdx;
    call.bUseSpaceSavingAtEntry = m_bUseSpaceSaving;
    call.bTeam = team;
    call.strTeamFolderPath = strTeamFolderPath;
    call.strLinkPath = strLinkPath;
    call.strTeamSlaveID = strTeamFolderSlaveID;
    if (team) {
        call.strTeamMarker.Format(L"/.team_folder/%s/", strTeamFolderPath.Mid(6));
        call.strTeamLocalPart = LastComponent(strLinkPath, L'/') + L"/";
    }
    struct WrittenAtEnd {
        CTelvaSession* session;
        SessionLogCall* call;
        ~WrittenAtEnd() { session->WriteProcessedIndex(*call); }
    } writtenAtEnd{this, &call};
    int retries = kLogRetries;
    int status = -1;
    bool fetch = bFetch != FALSE;
    IShareManagerService* manager = m_pConnection ? m_pConnection->GetShareManager() : nullptr;
    // `advance`: the log has been read up to its end, so the index may move to the target.
    // A pass over the wait list alone has read nothing after its rows: the entries after
    // the processed index are still to be read (a start takes the wait list before it reads
    // the log), and the index stays for that read.
    auto noEntries = [&](bool advance) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) pn64TmpProcessedMaxLogIdx(%lld) => "
                  L"pun64TmpMaxLogNumber(%lld)",
                  m_strNasRootPath, *call.pProcessed,
                  advance ? static_cast<LONGLONG>(*call.pMaxLog) : *call.pProcessed);
        if (advance && static_cast<LONGLONG>(*call.pMaxLog) > 0)
            AdvanceProcessedIndex(call, *call.pMaxLog);
    };
    auto entryStop = [&]() {
        return FlagSet(pStop) || m_bUseSpaceSaving != call.bUseSpaceSavingAtEntry || m_bSyncNow ||
               m_bSpaceSavingChange || m_bReconnect;
    };
    auto refreshTray = [this] {
        if (m_pMainDlg)
            m_pMainDlg->RequestTrayRefresh();
    };

    for (;;) {
        if (pStop && (FlagSet(pStop) ||
                      (CheckStopAction(FALSE) && !(m_nPrivilege == -1 && !m_strShareSubPath.IsEmpty())) ||
                      retries < 1 || m_bSyncNow || m_bSpaceSavingChange || m_bReconnect || IsVolumeMoved())) {
            // Stopped before the next page was asked for: the next pass starts with it. Left at
            // the NAS's newest index, that pass found nothing after it and took the entries it
            // never read for read.
            if (fetch && unLower > 0 && unLower - 1 < *call.pMaxLog)
                *call.pMaxLog = unLower - 1;
            break;
        }
        status = 0;

        if (!fetch) {
            UINT number = 0;
            if (m_unBuildFullCacheJobs == 0 && m_BuildFullCacheActQue.GetCount() == 0 &&
                !(m_pBuildCacheTable && GetBuildCacheActionCount() != 0))
                number = GetWaitSyncLogNumber();
            if (number == 0) {
                noEntries(false);
                break;
            }
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s)(ProcessWaitSyncLog)(bDuringInit=%d)(unLower=%lld)("
                      L"unNumber=%d)",
                      m_strNasRootPath, bDuringInit, unLower, number);
            retries = kLogRetries;
            for (UINT i = 0; i < number; ++i) {
                Sleep(1);
                if (m_unBuildFullCacheJobs != 0 || m_BuildFullCacheActQue.GetCount() != 0 ||
                    GetWaitSyncLogNumber() == 0 || GetBuildCacheActionCount() != 0)
                    break;
                auto entry = std::make_unique<SyncLogInfo>();
                NRXResetSyncLogInfo(*entry);
                LONGLONG rowId = -1;
                if (m_pLogEventInfoTable) {
                    auto row = std::make_unique<LogEventRecord>();
                    BOOL empty = FALSE;
                    const int id = m_pLogEventInfoTable->GetDataAtHead(row.get(), &empty, FALSE);
                    if (id < 0) {
                        TELVA_LOG(
                            TELVA_LOG_ERROR,
                            L"CTelvaSession::ProcessLogEvent(%s) m_pLogEventInfoTable->GetDataAtHead Failed",
                            m_strNasRootPath);
                        // The rows stay for the next pass; this one must not read them again
                        // and again.
                        return -1;
                    }
                    if (empty) {
                        TELVA_LOG(
                            TELVA_LOG_INFO,
                            L"CTelvaSession::ProcessLogEvent(%s) m_pLogEventInfoTable->GetDataAtHead End",
                            m_strNasRootPath);
                        break;
                    }
                    rowId = id;
                    CopyText(entry->szFilePath, SYNC_LOG_PATH_CHARS, row->szPathName);
                    CopyText(entry->szOldFilePath, SYNC_LOG_PATH_CHARS, row->szOldPathName);
                    CopyText(entry->szDeviceUID, SYNC_LOG_DEVICE_CHARS, row->szDeviceName);
                    entry->dwAction = row->Action;
                    entry->unLogID = static_cast<uint64_t>(row->Log_ID);
                    entry->nIsFolder = row->IsFolder;
                } else {
                    Lock();
                    if (!m_LogEventInfoRows.empty()) {
                        std::unique_ptr<SyncLogInfo> head(m_LogEventInfoRows.front());
                        m_LogEventInfoRows.erase(m_LogEventInfoRows.begin());
                        entry = std::move(head);
                    }
                    Unlock();
                    // The index stored may rise now that the row is out of the list.
                    call.bProcessedUnwritten = TRUE;
                }
                // A row of the in-memory list that this pass does not carry goes back to its
                // head as it was given (the intake rewrites its paths); a table row stays in
                // the table until it is dropped.
                std::unique_ptr<SyncLogInfo> given;
                if (!m_pLogEventInfoTable && entry->unLogID != 0)
                    given = std::make_unique<SyncLogInfo>(*entry);
                const auto putBack = [&] {
                    if (!given)
                        return;
                    Lock();
                    m_LogEventInfoRows.insert(m_LogEventInfoRows.begin(), given.release());
                    Unlock();
                };
                if (entryStop()) {
                    if (entry->unLogID != 0)
                        *call.pMaxLog = entry->unLogID - 1;
                    putBack();
                    return -1;
                }
                if (entry->unLogID > call.ullGotMax)
                    call.ullGotMax = entry->unLogID;
                if (IntakeLogEntry(call, *entry, rowId, FALSE) == LogEntryOutcome::Stop) {
                    putBack();
                    return -1;
                }
                if ((i + 1) % m_unLogPageBufferCount == 0)
                    WriteProcessedIndex(call);
            }
            WriteProcessedIndex(call);
            continue;
        }

        ClearLogPageBuffer();
        UINT count = m_unLogPageBufferCount;
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ProcessLogEvent(%s)(NRX_LOG_INFO_ALL)(bDuringInit=%d)(unLower=%lld)(unNumber=%d)"
            L"(n64ProcessedMaxLogIdx=%lld)(un64MaxLogNumber=%lld)",
            m_strNasRootPath, bDuringInit, unLower, count, *call.pProcessed,
            static_cast<LONGLONG>(*call.pMaxLog));
        CString subFolder = m_strShareSubPath;
        if (m_bHomeFolder && !subFolder.IsEmpty()) {
            const CString folder = m_strShareFolderPath + m_strShareSubPath + L"/";
            if (team) {
                if (folder == strLinkPath) {
                    subFolder.Empty();
                    call.strTeamLocalPart.Empty();
                } else if (folder.GetLength() > strLinkPath.GetLength() &&
                           folder.Left(strLinkPath.GetLength()) == strLinkPath) {
                    const int slash = subFolder.Find(L'/', 1);
                    subFolder = slash < 0 ? CString() : subFolder.Mid(slash);
                    call.strTeamLocalPart.Empty();
                }
            } else {
                bool insideTeamFolder = false;
                Lock();
                for (const CString& link : m_TeamFolderLinkPaths)
                    insideTeamFolder =
                        insideTeamFolder || folder == link ||
                        (folder.GetLength() > link.GetLength() && folder.Left(link.GetLength()) == link);
                Unlock();
                if (insideTeamFolder) {
                    // The team folder's own log serves this pair.
                    fetch = false;
                    noEntries(true);
                    break;
                }
            }
        }
        if (m_nPrivilege == -1)
            subFolder.Empty();
        call.strSubFolder = subFolder;
        const CString syncingFolder =
            m_bHomeFolder ? (team ? strTeamFolderPath : CString()) : m_strShareFolderPath;
        int end = 0;
        int nasStatus = 0;
        const int result =
            manager ? manager->GetTelvaSyncLog(-1, static_cast<LONGLONG>(unLower), 0, syncingFolder,
                                               subFolder, team ? strTeamFolderSlaveID : m_strSlaveID, &count,
                                               reinterpret_cast<SyncLogInfo**>(m_LogPageBuffers), &end,
                                               &nasStatus, pStop)
                    : ERROR_NOT_SUPPORTED;
        status = nasStatus != 0 ? nasStatus : result;
        if (result != 0 && nasStatus == 0)
            count = 0;
        if ((count > 0 || status == -19 || status == -20) && !m_bGotSyncLogRows) {
            m_bGotSyncLogRows = 1;
            refreshTray();
        }
        if (status == -19 || status == -20) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaSession::ProcessLogEvent(%s) "
                L"GetTelvaSyncLog(dwNRXStatus=%d)(dwStatus=%d)(NRX_TELVA_FILE_LOCK/NRX_TELVA_MERGE_REQUIRED)",
                m_strNasRootPath, nasStatus, result);
            Sleep(kBusyRetryMs);
            continue;
        }
        if (IsDatabaseFailure(status)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) "
                      L"GetTelvaSyncLog(dwNRXStatus=%d)(dwStatus=%d)(NRX_TELVA_DB_OPEN/"
                      L"NRX_TELVA_SQL_EXEC)(ForceReLogin)",
                      m_strNasRootPath, nasStatus, result);
            Sleep(kDatabaseRetryMs);
            if (--retries < 1)
                break;
            continue;
        }
        if (status == -21) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) "
                      L"GetTelvaSyncLog(dwNRXStatus=%d)(dwStatus=%d)(NRX_TELVA_LOG_MISSING)(ForcePolling)",
                      m_strNasRootPath, nasStatus, result);
            return -21;
        }
        if (status != 0) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog Failed(dwNRXStatus=%d)(dwStatus=%d)",
                m_strNasRootPath, nasStatus, result);
            *call.pMaxLog = unLower - 1;
            return status;
        }
        retries = kLogRetries;
        if (count == 0) {
            noEntries(true);
            break;
        }
        if (count > m_unLogPageBufferCount)
            count = m_unLogPageBufferCount;
        const ULONGLONG metBefore = call.ullGotMax;
        // Until its entry is taken, a look here that finds an item gone from the NAS may meet
        // one that a move of this page took elsewhere: noted, that move carries the item
        // (IsNasMoveTakingAway). Once taken, the move is queued, or was carried otherwise; an
        // intake that carries it otherwise cuts its note first (ForgetLogPageMove), as it may
        // itself ask a look at the old place. The page's additions are noted as long, so that a
        // removal of the NAS's may learn that the NAS made its item again in another letter
        // case further on (IsNasRespeltLaterInPage).
        NoteLogPageEntries(0, count);
        struct PageEntriesNoted {
            CTelvaSession* session;
            ~PageEntriesNoted() { session->NoteLogPageEntries(0, 0); }
        } pageEntries{this};
        for (UINT i = 0; i < count; ++i) {
            Sleep(1);
            SyncLogInfo* entry = static_cast<SyncLogInfo*>(m_LogPageBuffers[i]);
            if (entryStop()) {
                if (entry && entry->unLogID != 0)
                    *call.pMaxLog = entry->unLogID - 1;
                return -1;
            }
            if (!entry)
                continue;
            if (entry->unLogID > call.ullGotMax)
                call.ullGotMax = entry->unLogID;
            if (IntakeLogEntry(call, *entry, -1, TRUE) == LogEntryOutcome::Stop)
                return -1;
            NoteLogPageEntries(i + 1, count);
        }
        WriteProcessedIndex(call);
        if (m_bStopPollingThread || end || call.ullGotMax >= *call.pMaxLog)
            break;
        // A page that brought nothing new (a NAS repeating itself) must not hold the thread.
        if (call.ullGotMax == metBefore || call.ullGotMax + 1 <= unLower)
            break;
        unLower = call.ullGotMax + 1;
    }
    if (m_bGotSyncLogRows) {
        m_bGotSyncLogRows = 0;
        refreshTray();
    }
    return status;
}

LogEntryOutcome CTelvaSession::IntakeLogEntry(SessionLogCall& call, SyncLogInfo& entry, LONGLONG rowId,
                                              BOOL fetched) {
    const ULONGLONG logId = entry.unLogID;
    const ULONGLONG target = *call.pMaxLog;
    // What the NAS gave, for the wait list: its intake runs again when the entry is taken.
    const CString givenPath = entry.szFilePath;
    const CString givenOldPath = entry.szOldFilePath;
    const int givenAction = entry.dwAction;
    if (entry.dwAction == -3 || logId > target) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s)(dwAction=%d)(%s)(%s)(unLogID=%lld)("
                  L"n64ProcessedMaxLogIdx=%lld)"
                  L"(un64MaxLogNumber=%lld)",
                  m_strNasRootPath, entry.dwAction, entry.szFilePath, entry.szOldFilePath, logId,
                  *call.pProcessed, static_cast<LONGLONG>(target));
        if (static_cast<LONGLONG>(target) > 0)
            AdvanceProcessedIndex(call, PassedOverUpTo(logId, target));
        DropLogEntry(call, rowId, 1);
        return LogEntryOutcome::Next;
    }
    if (!entry.szFilePath[0]) {
        DropLogEntry(call, rowId, 1);
        return LogEntryOutcome::Next;
    }
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::ProcessLogEvent(%s)(dwAction=%d)(%s)(%s)(pSyncLogInfo->unLogID=%lld)"
              L"(n64ProcessedMaxLogIdx=%lld)(unGotMaxLogID=%lld)",
              m_strNasRootPath, entry.dwAction, entry.szFilePath, entry.szOldFilePath, logId,
              *call.pProcessed, call.ullGotMax);
    RemoveOneTrailingSlash(entry.szFilePath);
    RemoveOneTrailingSlash(entry.szOldFilePath);
    CString path = entry.szFilePath;
    CString oldPath = entry.szOldFilePath;

    // A team folder's paths name it by its own marker: they become paths of the pair's folder.
    if (call.bTeam) {
        const CString base =
            m_strNasSyncingFolderPrefix.IsEmpty() ? m_strNasVolumeLogPrefix : m_strNasSyncingFolderPrefix;
        for (CString* p : {&path, &oldPath}) {
            const int at = p->Find(call.strTeamMarker);
            if (at < 0)
                continue;
            CString rest = p->Mid(at + call.strTeamMarker.GetLength());
            rest = rest.Mid(std::min(rest.GetLength(), call.strSubFolder.GetLength()));
            *p = base + call.strTeamLocalPart + rest;
        }
    } else {
        // A team folder in the pair's own log is named by the share item that holds it; the
        // items are asked of the NAS once more when none does. A path no item holds stays
        // as it is and the membership rules below settle it.
        bool refreshed = false;
        bool rewritten = false;
        for (CString* p : {&path, &oldPath}) {
            if (p->Find(L"/.team_folder/") < 0)
                continue;
            int found = TranslateShareItemLogPath(*p);
            if (found == 0 && !refreshed) {
                refreshed = true;
                UpdateShareItem(call.pStop, 0);
                found = TranslateShareItemLogPath(*p);
            }
            if (found == 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          p == &path
                              ? L"CTelvaSession::ProcessLogEvent(%s) Not Found path in Team Folder "
                                L"DB(dwAction=%d)(%s)"
                              : L"CTelvaSession::ProcessLogEvent(%s) Not Found old path in Team Folder "
                                L"DB(dwAction=%d)(%s)",
                          m_strNasRootPath, entry.dwAction, *p);
            rewritten = rewritten || found > 0;
        }
        if (rewritten)
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaSession::ProcessLogEvent(%s) Team folder transfer path to (dwAction=%d)(%s)(%s)",
                m_strNasRootPath, entry.dwAction, path, oldPath);
    }

    if (path.GetLength() >= 9 && path.Right(9) == L".telva_sn") {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s)(dwAction=%d)(%s)(%s)(unLogID=%lld)Ignore Path",
                  m_strNasRootPath, entry.dwAction, path, oldPath, logId);
        if (static_cast<LONGLONG>(target) > 0)
            AdvanceProcessedIndex(call, PassedOverUpTo(logId, target));
        DropLogEntry(call, rowId, 1);
        return LogEntryOutcome::Next;
    }
    while (path.Replace(L"//", L"/") > 0) {
    }
    while (oldPath.Replace(L"//", L"/") > 0) {
    }
    if (!HasNoDotComponent(path) || !HasNoDotComponent(oldPath)) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::ProcessLogEvent(%s) Unsafe path dropped(dwAction=%d)(%s)(%s)(unLogID=%lld)",
            m_strNasRootPath, entry.dwAction, path, oldPath, logId);
        AdvanceProcessedIndex(call, logId);
        DropLogEntry(call, rowId, 3);
        return LogEntryOutcome::Next;
    }
    CString lower = path;
    lower.MakeLower();
    CString oldLower = oldPath;
    oldLower.MakeLower();

    int prefix = 0;
    int oldPrefix = 0;
    const bool inPair = MatchPairPath(lower, &prefix) != FALSE;
    const bool oldInPair = !oldLower.IsEmpty() && MatchPairPath(oldLower, &oldPrefix);
    if (!inPair && !oldInPair && entry.dwAction != 20) {
        AdvanceProcessedIndex(call, logId);
        DropLogEntry(call, rowId, 3);
        return LogEntryOutcome::Next;
    }
    BOOL isDir = entry.nIsFolder == NRX_LOG_INFO_ISFOLDER_DIR;

    if (entry.dwAction == 20) {
        if (m_pConnection && m_pConnection->IsMaxLogCacheEnabled())
            return LogEntryOutcome::Next;
        const int telva = path.Find(L"/.Telva");
        if (m_bHomeFolder && isDir && telva > 0) {
            const CString owner = LastComponent(path.Left(telva), L'/');
            const CString name = LastComponent(path, L'/');
            if (!owner.IsEmpty() && !name.IsEmpty()) {
                UpdateShareItem(&m_bExit, 0);
                m_bHasWaitedShareItems = TRUE;
                if (m_pMainDlg) {
                    CString text;
                    text.Format(L"%s has invited you to use the team folder (%s).", owner, name);
                    m_pMainDlg->PostSessionNotification(L"Team folder invitation", text, 3, 1);
                    m_pMainDlg->RequestTeamFolderRefresh();
                }
            }
        }
        AdvanceProcessedIndex(call, logId);
        DropLogEntry(call, rowId, 2);
        return LogEntryOutcome::Next;
    }

    BOOL rebuild = FALSE;
    const bool moving = entry.dwAction == 1 || entry.dwAction == 4;
    const auto consume = [&](int place) {
        AdvanceProcessedIndex(call, logId);
        DropLogEntry(call, rowId, place);
        return LogEntryOutcome::Next;
    };
    if (!inPair) {
        if (!moving || oldPath.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) (nPos == "
                      L"-1)(dwAction=%d)(%s)(%s)(pSyncLogInfo->unLogID=%lld)(n64ProcessedMaxLogIdx=%lld)("
                      L"unGotMaxLogID=%lld)",
                      m_strNasRootPath, entry.dwAction, path, oldPath, logId, *call.pProcessed,
                      call.ullGotMax);
            return consume(4);
        }
        // Moved out of the pair: the old place is a removal.
        const CString full = FullNasPathOf(oldPath, oldPrefix);
        if (full.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) (strOldTemp.Find .telva "
                      L"failure)(dwAction=%d)(%s)(%s)(pSyncLogInfo->unLogID=%lld)(unGotMaxLogID=%lld)",
                      m_strNasRootPath, entry.dwAction, path, oldPath, logId, call.ullGotMax);
            return consume(5);
        }
        path = full;
        oldPath.Empty();
        entry.nExist = -1;
        entry.dwAction = 3;
    } else {
        const CString full = FullNasPathOf(path, prefix);
        if (full.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessLogEvent(%s) !IsSyncFolderInNAS(%s)",
                      m_strNasRootPath, path);
            return consume(6);
        }
        if (entry.dwAction == 1 && !oldPath.IsEmpty()) {
            if (oldInPair) {
                const CString oldFull = FullNasPathOf(oldPath, oldPrefix);
                if (oldFull.IsEmpty()) {
                    entry.dwAction = -1;
                    entry.nExist = -1;
                }
                oldPath = oldFull;
            } else {
                // Moved into the pair: a creation; a folder's cache is built anew.
                entry.dwAction = 2;
                entry.nExist = -1;
                oldPath.Empty();
                rebuild = isDir;
            }
        } else {
            oldPath = oldInPair ? FullNasPathOf(oldPath, oldPrefix) : CString();
        }
        path = full;
    }
    CopyText(entry.szFilePath, SYNC_LOG_PATH_CHARS, path);
    CopyText(entry.szOldFilePath, SYNC_LOG_PATH_CHARS, oldPath);

    // Every tree the entry's paths reach must hold them.
    for (const CString* p : {&path, &oldPath}) {
        if (p->IsEmpty())
            continue;
        const bool escapes = NasPathInTree(*p, m_MonitoredPathInfo).IsEmpty() ||
                             (m_bUseDestCache && m_DestCachePathInfo.szPath[0] &&
                              NasPathInTree(*p, m_DestCachePathInfo).IsEmpty()) ||
                             (m_ViewPathInfo.szPath[0] && NasPathInTree(*p, m_ViewPathInfo).IsEmpty());
        if (escapes) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::ProcessLogEvent(%s) Unsafe path dropped(dwAction=%d)(%s)(%s)(unLogID=%lld)",
                m_strNasRootPath, entry.dwAction, path, oldPath, logId);
            return consume(6);
        }
    }

    if (entry.nIsFolder == NRX_LOG_INFO_ISFOLDER_NA) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessLogEvent(%s)(NRX_LOG_INFO_ISFOLDER_NA)(%s)",
                  m_strNasRootPath, path);
        int answer = -1;
        for (const CString* p : {&path, &oldPath}) {
            if (p->IsEmpty() || answer == 0)
                continue;
            BOOL dir = FALSE;
            answer = NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, *p, TRUE,
                                         m_strSlaveID, call.pStop, &dir);
            if (answer == ERROR_FILE_NOT_FOUND || answer == ERROR_PATH_NOT_FOUND) {
                const CString local = NasPathInTree(*p, m_MonitoredPathInfo);
                answer = NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType,
                                             local, TRUE, L"", call.pStop, &dir);
                if (answer == 0 && m_bUseDestCache) {
                    BOOL processed = FALSE;
                    UpdateCache(NasPathInTree(*p, m_DestCachePathInfo), *p, nullptr, CString(), CString(), 0,
                                dir, FILE_ACTION_REMOVED, call.bDuringInit, FALSE, call.pStop,
                                CString(entry.szDeviceUID), &processed);
                }
            }
            if (answer == 0)
                isDir = dir;
        }
        if (answer != 0) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) NorbIsPathDirectory failure "
                      L"(%d)(NRX_LOG_INFO_ISFOLDER_NA)(dwAction=%d)(%s)(pSyncLogInfo->unLogID=%lld)("
                      L"unGotMaxLogID=%lld)",
                      m_strNasRootPath, answer, entry.dwAction, path, logId, call.ullGotMax);
            return consume(7);
        }
    }

    // While a cache build runs or waits, entries of folders not built yet wait for it.
    const auto rowsWaiting = [&] {
        if (call.llWaitingRows < 0)
            call.llWaitingRows = GetWaitSyncLogNumber();
        return call.llWaitingRows != 0;
    };
    if (fetched && m_nPrivilege != -1 &&
        (m_unBuildFullCacheJobs != 0 || m_BuildFullCacheActQue.GetCount() != 0 || rowsWaiting() ||
         GetBuildCacheActionCount() != 0)) {
        const SyncPathInfo& cache = m_DestCachePathInfo;
        const WCHAR sep = cache.wPathSymbol ? cache.wPathSymbol : L'\\';
        const CString cachePath = NasPathInTree(path, cache);
        const CString parent = TelvaUtils::GetParentPath(cachePath, sep);
        BOOL present = FALSE;
        CString marker;
        marker.Format(L"%s\\%s\\%s", parent, L".telva", L".built");
        if (!parent.IsEmpty() &&
            NorbIsPathPresent(cache.hConnection, cache.nPathType, marker, FALSE, TRUE, L"", nullptr,
                              &present) == 0 &&
            !present) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) During build cache (Add to DB "
                      L"(pSyncLogInfo->unLogID=%lld))",
                      m_strNasRootPath, logId);
            // The row keeps the entry as the NAS gave it, its full paths made again on intake.
            if (m_pLogEventInfoTable) {
                auto row = std::make_unique<LogEventRecord>();
                CopyText(row->szPathName, LOG_EVENT_PATH_CHARS, givenPath);
                CopyText(row->szOldPathName, LOG_EVENT_PATH_CHARS, givenOldPath);
                CopyText(row->szDeviceName, LOG_EVENT_DEVICE_CHARS, CString(entry.szDeviceUID));
                row->Action = givenAction;
                row->Log_ID = static_cast<int64_t>(logId);
                row->IsFolder = isDir ? NRX_LOG_INFO_ISFOLDER_DIR : NRX_LOG_INFO_ISFOLDER_FILE;
                if (m_pLogEventInfoTable->InsertDataAtTail(row.get()) < 0) {
                    TELVA_LOG(
                        TELVA_LOG_ERROR,
                        L"CTelvaSession::ProcessLogEvent(%s) m_pLogEventInfoTable->InsertDataAtTail Failed",
                        m_strNasRootPath);
                    // Not kept anywhere: the pass stops below the entry, which the next
                    // pass reads again, rather than let the index pass it.
                    if (logId != 0)
                        *call.pMaxLog = logId - 1;
                    return LogEntryOutcome::Stop;
                }
                call.llWaitingRows = std::max<LONGLONG>(call.llWaitingRows, 0) + 1;
            } else {
                auto copy = std::make_unique<SyncLogInfo>(entry);
                CopyText(copy->szFilePath, SYNC_LOG_PATH_CHARS, givenPath);
                CopyText(copy->szOldFilePath, SYNC_LOG_PATH_CHARS, givenOldPath);
                copy->dwAction = givenAction;
                // What the entry says the NAS held then is not kept, as the table keeps none
                // of it: by the time the entry is taken again the build may have met a later
                // rename or removal of the path, and the name, taken for still there, went
                // back into the cache and was brought down again.
                copy->nExist = -1;
                copy->nOldExist = -1;
                copy->nIsFolder = isDir ? NRX_LOG_INFO_ISFOLDER_DIR : NRX_LOG_INFO_ISFOLDER_FILE;
                Lock();
                m_LogEventInfoRows.push_back(copy.release());
                Unlock();
                call.llWaitingRows = std::max<LONGLONG>(call.llWaitingRows, 0) + 1;
            }
            return LogEntryOutcome::Deferred;
        }
    }
    return ReconcileLogEntry(call, entry, rowId, isDir, rebuild);
}
