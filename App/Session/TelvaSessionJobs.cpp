// What the controller reads and raises of a pair for the shared transfer budget, and the
// callbacks its change monitor is started with.
#include "TelvaSession.h"

#include "ApplicationService.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>

using namespace sessionpath;

SessionJobCounters CTelvaSession::GetJobCounters() const {
    // The places lent by admitted actions that wait (LendPlace) are free for the budget.
    const auto less = [](UINT value, UINT lent) { return value > lent ? value - lent : 0u; };
    const UINT up = m_unLentUploadPlaces.load(), down = m_unLentDownloadPlaces.load(),
               folder = m_unLentFolderFirstPlaces.load();
    SessionJobCounters counters;
    counters.unChecked = less(m_unCheckedJobs.load(), up + down + folder);
    counters.unCheckedUpload = less(m_unCheckedUploadJobs.load(), up);
    counters.unCheckedDownload = less(m_unCheckedDownloadJobs.load(), down);
    counters.unCheckedDownloadFolderFirst = less(m_unCheckedDownloadFolderFirstJobs.load(), folder);
    counters.unRunning = m_unRunningJobs.load();
    counters.unRunningUpload = m_unRunningUploadJobs.load();
    counters.unRunningDownload = m_unRunningDownloadJobs.load();
    return counters;
}

void CTelvaSession::AddCheckedJob(int direction, BOOL folderFirst) {
    // A lent place taken back (TakePlaceBack): the action was counted all along.
    if (m_bTakingPlaceBack) {
        std::atomic<UINT>& lent = LentPlaces(direction, folderFirst);
        if (lent > 0)
            --lent;
        return;
    }
    ++m_unCheckedJobs;
    if (direction == 1)
        ++m_unCheckedUploadJobs;
    else if (folderFirst)
        ++m_unCheckedDownloadFolderFirstJobs;
    else
        ++m_unCheckedDownloadJobs;
}

namespace {

int OnMonitorPreStartAction(ISessionService* session, BOOL force, int type, BOOL processFolderFirst,
                            BOOL small) {
    return CTelvaSession::MonitorPreStartAction(static_cast<CTelvaSession*>(session), force, type,
                                                processFolderFirst, small);
}

} // namespace

SessionMonitorCallbacks CTelvaSession::GetMonitorCallbacks() {
    SessionMonitorCallbacks callbacks;
    callbacks.pfnResolveAction = OnMonitorResolveAction;
    callbacks.pfnStartAction = CTelvaSession::MonitorStartAction;
    callbacks.pfnPreStartAction = OnMonitorPreStartAction;
    return callbacks;
}

// ---------------------------------------------------------------------------------------
// Engine jobs of the pair: the one place they are handed to the job manager, the counters
// they keep, and their end.

namespace {

constexpr DWORD kLowScan = 0x10;
constexpr DWORD kLowSyncAction = 0x800;
constexpr DWORD kLowWithView = 0x10000;
constexpr DWORD kLowUpload = 0x400000;
constexpr DWORD kLowDownload = 0x800000;
constexpr DWORD kHighFreeUpSpace = 0x100;
// A job with one of these may run while the pair is paused and without a destination path.
constexpr DWORD kHighRunsWhilePaused = 0x1 | 0x2 | 0x4 | kHighFreeUpSpace;
constexpr DWORD kTransferWithConflictCopy = 0x40000;
// How long a folder's move made here waits at most for each half of its report.
constexpr DWORD kFolderMoveReportWaitMs = 250;
// The high bits of a job that carries out the user's conversion requests (keep on this
// device, free up space, make available).
constexpr DWORD kHighConversionTriggers = 0x1 | 0x2 | 0x4;

void DecrementAboveZero(std::atomic<UINT>& counter) {
    if (counter > 0)
        --counter;
}

// A job that removes its destination and does nothing else.
bool IsRemovalOnly(DWORD low) {
    return (low & (NORB_JOB_DELETE | NORB_JOB_RENAME | NORB_JOB_SCAN | NORB_JOB_COPY)) == NORB_JOB_DELETE;
}

bool IsEmptyPath(const SyncPathInfo* record) {
    return !record || record->szPath[0] == 0;
}

// One move noted at the start of a rename job into dest (session mutex held).
void DropStartedMove(std::vector<std::pair<const void*, CString>>& moves, const CString& dest) {
    if (dest.IsEmpty())
        return;
    const auto noted = std::find_if(moves.begin(), moves.end(), [&](const auto& move) {
        return move.first == nullptr && move.second == dest;
    });
    if (noted != moves.end())
        moves.erase(noted);
}

} // namespace

int CTelvaSession::StartSync(SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                             SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                             SyncPathInfo* pDestCachePathInfo, const CString& strSynchronizingPath,
                             const CString& strErrorPath, const CString& strErrorIgnorePath,
                             const CString& strArchivePath, const CString& strResumePath, DWORD dwFlagsLo,
                             DWORD dwFlagsHi, BOOL bCaseSensitive) {
    const bool runsWhilePaused = (dwFlagsHi & kHighRunsWhilePaused) != 0;
    // Jobs not attempted count as started and change no counter.
    if (m_bExit || (!m_bSyncStatus && !runsWhilePaused) || !TelvaGetApp() || !pSrcPathInfo ||
        !pDestPathInfo || IsEmptyPath(pSrcPathInfo) || (IsEmptyPath(pDestPathInfo) && !runsWhilePaused) ||
        ((dwFlagsLo & kLowWithView) && IsEmptyPath(pViewPathInfo)) ||
        ((dwFlagsLo & NORB_BUILD_FULL_CACHE) && IsEmptyPath(pSrcCachePathInfo)))
        return 1;

    const bool freeUpSpace = (dwFlagsHi & kHighFreeUpSpace) != 0;
    const bool scan = !freeUpSpace && (dwFlagsLo & kLowScan);
    const bool sync = !freeUpSpace && !scan;
    Lock();
    if (freeUpSpace) {
        m_bDuringFreeUpSpace = 1;
        m_n64FreeUpSpaceDone = m_n64FreeUpSpaceTotal = 0;
    } else if (scan) {
        ++m_unScanningJobs;
        if (dwFlagsLo & NORB_BUILD_FULL_CACHE)
            ++m_unBuildFullCacheJobs;
    } else {
        ++m_unRunningJobs;
        if (dwFlagsLo & kLowUpload)
            ++m_unRunningUploadJobs;
        else if (dwFlagsLo & kLowDownload)
            ++m_unRunningDownloadJobs;
        if (dwFlagsLo & kLowSyncAction)
            ++m_unRunningSyncJobs;
    }
    ++m_unStartingJobs;
    Unlock();
    // A rename job that moves an item into the local folder is noted before it can run, until
    // it ends (JobComplete): the action that starts it stops noting it once it is started.
    const bool movesIntoLocal =
        sync && (dwFlagsLo & (NORB_JOB_RENAME | NORB_JOB_SCAN | NORB_JOB_COPY)) == NORB_JOB_RENAME;
    if (movesIntoLocal)
        NoteMoveIntoLocal(nullptr, pDestPathInfo->szPath, pDestPathInfo->szAuxPath);
    // So is a removal job, until it ends: a rename of a folder above what it removes waits.
    const bool removes = sync && IsRemovalOnly(dwFlagsLo);
    if (removes) {
        Lock();
        m_RemovalsUnderWay.emplace_back(nullptr, CString(pDestPathInfo->szPath));
        Unlock();
    }

    const HWND window = m_pMainDlg ? m_pMainDlg->GetMainWindowHandle() : nullptr;
    const ULONGLONG flags = static_cast<ULONGLONG>(dwFlagsLo) | (static_cast<ULONGLONG>(dwFlagsHi) << 32);
    const DWORD answer = m_BackManager.StartBackupJob(
        this, window, pSrcPathInfo, pViewPathInfo, pDestPathInfo, pSrcCachePathInfo, pDestCachePathInfo,
        strSynchronizingPath, strErrorPath, strErrorIgnorePath, strArchivePath, strResumePath, flags,
        m_unMinResumeSupportSize, bCaseSensitive, m_strSlaveID, m_pfnProgressCallback,
        m_localWatchBreaks.load());
    if (answer == 0) {
        Lock();
        DecrementAboveZero(m_unStartingJobs);
        Unlock();
        return 1;
    }

    Lock();
    DecrementAboveZero(m_unStartingJobs);
    if (movesIntoLocal) {
        DropStartedMove(m_MovesIntoLocal, CString(pDestPathInfo->szPath));
        DropStartedMove(m_MovesOutOf, CString(pDestPathInfo->szAuxPath));
    }
    if (removes)
        DropStartedMove(m_RemovalsUnderWay, CString(pDestPathInfo->szPath));
    int room = 0; // the direction whose transfer ended
    if (freeUpSpace) {
        m_bDuringFreeUpSpace = 0;
    } else if (scan) {
        DecrementAboveZero(m_unScanningJobs);
        if (dwFlagsLo & NORB_BUILD_FULL_CACHE)
            DecrementAboveZero(m_unBuildFullCacheJobs);
    } else if (sync) {
        DecrementAboveZero(m_unRunningJobs);
        if (dwFlagsLo & kLowUpload) {
            DecrementAboveZero(m_unRunningUploadJobs);
            room = 1;
        } else if (dwFlagsLo & kLowDownload) {
            DecrementAboveZero(m_unRunningDownloadJobs);
            room = 2;
        }
        if (dwFlagsLo & kLowSyncAction)
            DecrementAboveZero(m_unRunningSyncJobs);
    }
    Unlock();
    SignalSyncWork();
    if (freeUpSpace && m_pMainDlg)
        m_pMainDlg->UpdateFreeUpSpaceSize();
    if (room)
        SignalRoom(room);
    if (answer == ERROR_NOT_ENOUGH_MEMORY) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::StartSync ERROR_NOT_ENOUGH_MEMORY(SlientRelaunch)");
        if (m_pMainDlg)
            m_pMainDlg->SlientRelaunch();
    }
    return 0;
}

void CTelvaSession::EndStartedMoveOf(CBackJob* pJob) {
    const DWORD low = static_cast<DWORD>(pJob->m_ullFlags & 0xFFFFFFFF);
    const DWORD high = static_cast<DWORD>(pJob->m_ullFlags >> 32);
    // StartSync notes the pair's sync jobs alone.
    if ((high & kHighFreeUpSpace) || (low & kLowScan) ||
        (low & (NORB_JOB_RENAME | NORB_JOB_SCAN | NORB_JOB_COPY)) != NORB_JOB_RENAME)
        return;
    // The move this rename job's start noted, once: at the job's end, or at its failure, which
    // ends the move before the job does.
    Lock();
    if (!pJob->m_bStartedMoveEnded) {
        pJob->m_bStartedMoveEnded = true;
        DropStartedMove(m_MovesIntoLocal, CString(pJob->DestBlock()->szPath));
        DropStartedMove(m_MovesOutOf, CString(pJob->DestBlock()->szAuxPath));
    }
    Unlock();
}

void CTelvaSession::SettleConversionAtJobEnd(CBackJob* pJob) {
    const DWORD low = static_cast<DWORD>(pJob->m_ullFlags & 0xFFFFFFFF);
    const DWORD high = static_cast<DWORD>(pJob->m_ullFlags >> 32);
    if (!m_pConvertFileTable || CheckStopAction(FALSE) || pJob->m_bCanceled || !(low & 0x1) ||
        !(high & kHighConversionTriggers))
        return;
    const LONGLONG trigger = (high & 0x1) ? 1 : (high & 0x2) ? 2 : 4;
    const CString root = m_strLocalRootPath;
    const auto isLocal = [&](const CString& path) {
        return !root.IsEmpty() &&
               (PrefixNoCase(path, root) || path.CompareNoCase(root.Left(root.GetLength() - 1)) == 0);
    };
    CString local = pJob->GetCurrentPath(0);
    if (!isLocal(local))
        local = isLocal(pJob->GetCurrentPath(2)) ? pJob->GetCurrentPath(2) : CString();

    if (pJob->m_ullFlags & NORB_JOB_VIEW) {
        // A folder with entries still synchronizing is converted once they are done.
        const SyncPathInfo& view = *pJob->ViewBlock();
        const CString marked =
            TranslateBackDir(pJob->GetCurrentPath(1), static_cast<int>(wcslen(view.szConnectPath)),
                             m_strSynchronizingMarkerPath, view.hConnection, 0);
        BOOL present = FALSE;
        if (!marked.IsEmpty() &&
            NorbIsPathPresent(view.hConnection, 2, marked, TRUE, FALSE, L"", nullptr, &present) == 0 &&
            present) {
            if (!local.IsEmpty()) {
                Lock();
                if (!TelvaUtils::IsPathRelatedToList(local, &m_ConvertPendingPathList, FALSE, FALSE, FALSE,
                                                     TRUE))
                    m_ConvertPendingPathList.push_back(local);
                Unlock();
            }
            return;
        }
    }
    if (local.IsEmpty())
        return;
    // The table keeps a row's trigger in the high half of its flags.
    const LONGLONG rowTrigger = trigger << 32;
    m_pConvertFileTable->DeleteRecordByPath(local, TRUE, &rowTrigger);
    TELVA_LOG(0x20, L"CTelvaSession::JobComplete DeleteRecordByInfo(%s)(%d)(%lld)", local, 1, trigger);
}

void CTelvaSession::JobComplete(CBackJob* pJob) {
    if (!pJob)
        return;
    SettleConversionAtJobEnd(pJob);
    // A folder move the job began and never completed: its marks would hide the user's own
    // moves of those folders for good.
    ReleaseFolderMovePaths(pJob, false);
    ReleaseFolderRemovalPath(pJob, false);
    const DWORD low = static_cast<DWORD>(pJob->m_ullFlags & 0xFFFFFFFF);
    const DWORD high = static_cast<DWORD>(pJob->m_ullFlags >> 32);
    int room = 0; // the direction whose transfer ended
    bool freedUpSpace = false;
    // Only what this job's start noted goes (StartSync notes the pair's sync jobs alone): another
    // kind of job of the same path would take away the note of a sync job still running.
    const bool sync = !(high & kHighFreeUpSpace) && !(low & kLowScan);
    if (sync && (low & (NORB_JOB_RENAME | NORB_JOB_SCAN | NORB_JOB_COPY)) == NORB_JOB_RENAME) {
        TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::JobComplete(%s) rename ends(%s)", GetSessionName(),
                  pJob->DestBlock()->szPath);
        // A folder the NAS respelt, renamed here to its spelling: what was added in it meanwhile
        // is looked at again under the folder's new name (its old one would make the folder
        // again on the NAS).
        const CString old(pJob->DestBlock()->szAuxPath);
        if (!old.IsEmpty() && EndNasRespelling(old))
            ReleaseUploadsHeldFor(old, true, true);
    }
    // The job is freed once the manager lets it go below; what is wanted of it after that is
    // copied now.
    const CString removedPath = sync && IsRemovalOnly(low) ? CString(pJob->DestBlock()->szPath) : CString();
    Lock();
    std::erase_if(m_MovesIntoLocal, [pJob](const auto& move) { return move.first == pJob; });
    EndStartedMoveOf(pJob);
    if (sync && IsRemovalOnly(low))
        DropStartedMove(m_RemovalsUnderWay, removedPath);
    if (m_BackManager.RemoveJob(pJob)) {
        if (high & kHighFreeUpSpace) {
            m_bDuringFreeUpSpace = 0;
            freedUpSpace = true;
        } else if (low & kLowScan) {
            DecrementAboveZero(m_unScanningJobs);
            if (low & NORB_BUILD_FULL_CACHE)
                DecrementAboveZero(m_unBuildFullCacheJobs);
        } else {
            if ((low & kLowUpload) && m_unRunningUploadJobs > 0) {
                --m_unRunningUploadJobs;
                room = 1;
            } else if ((low & kLowDownload) && m_unRunningDownloadJobs > 0) {
                --m_unRunningDownloadJobs;
                room = 2;
            }
            DecrementAboveZero(m_unRunningJobs);
            if (low & kLowSyncAction)
                DecrementAboveZero(m_unRunningSyncJobs);
        }
        // A job another thread is starting is counted before the job manager lists it; the
        // counters are not reset under it.
        if (m_BackManager.m_SyncJobMap.empty() && m_unStartingJobs == 0) {
            m_unScanningJobs = m_unBuildFullCacheJobs = m_unRunningJobs = 0;
            m_unRunningUploadJobs = m_unRunningDownloadJobs = m_unRunningSyncJobs = 0;
        }
    }
    Unlock();
    // An upload left for this removal (QueueUploadsAfterRemoval) goes now whatever became of
    // the removal: one that kept the NAS's file (changed there since) left the upload waiting
    // for good. The upload's start looks again at what it waits for and is left again while
    // that still stands (a removal held back again, or one the NAS never answered).
    if (sync && IsRemovalOnly(low))
        QueueUploadsAfterRemoval(removedPath, false);
    SignalSyncWork();
    if (freedUpSpace && m_pMainDlg)
        m_pMainDlg->UpdateFreeUpSpaceSize();
    if (room)
        SignalRoom(room);
    // A path this job held was left to be looked at again once it is done (a file the user
    // saved where this job's rename was taking it away from): the look is owed now, and the
    // scanning thread, its round long over, would otherwise leave it to its next round.
    if (HasOwedLooks())
        WakeScanningThread();

    // The pair may have become idle: the tray status is computed again and the scanning
    // thread looks at its stores.
    if (m_unScanningJobs != 0 || m_unRunningSyncJobs != 0 || m_SyncUploadFileActQue.GetCount() > 0 ||
        m_SyncUploadTmpFileActQue.GetCount() > 0 || m_SyncDownloadFileActQue.GetCount() > 0 ||
        m_SyncDownloadFolderActQue.GetCount() > 0 || m_unCheckedJobs != 0 || IsIdleState() || m_bScanning)
        return;
    for (CTelvaSyncFileLogTable* table :
         {m_pUploadActionTable, m_pDownloadActionTable, m_pDownloadFolderActionTable})
        if (table && table->GetCachedRecordNumber(false) > 0)
            return;
    const auto present = [this](const CString& path) {
        BOOL found = FALSE;
        return !path.IsEmpty() &&
               NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, path, TRUE, FALSE, L"",
                                 nullptr, &found) == 0 &&
               found;
    };
    if ((!present(m_strErrorMarkerPath) || m_dwTrayIconType != 2) && !present(m_strSynchronizingMarkerPath))
        UpdateStatus(TRUE);
    if (m_unScanningJobs == 0)
        WakeScanningThread();
}

// ---------------------------------------------------------------------------------------
// The paths a job is changing now

void CTelvaSession::AddPostProcessPath(CBackJob* pJob, int nCode, const CString& strPath, BOOL bFlag) {
    const WCHAR separator = m_MonitoredPathInfo.wPathSymbol ? m_MonitoredPathInfo.wPathSymbol : L'\\';
    CString path = strPath;
    if (path.IsEmpty() || path[path.GetLength() - 1] != separator)
        path += separator;
    int value = 0;
    if (nCode == 55)
        value = 2;
    else if (nCode == 83)
        value = bFlag ? 2 : 4;
    else if (nCode == 81)
        value = bFlag ? 1 : 5;
    else if (nCode == 25)
        value = 3;
    // An entry of value 0 could never be found, and so never removed: it is not added.
    if (value == 0)
        return;
    if (pJob) {
        CBackJob::InFlightSlot& slot = pJob->m_PostProcessSlots[nCode == 83 ? 1 : 0];
        slot.strPath = path;
        slot.nValue = value;
    }
    Lock();
    m_ProcessFolderList.push_back(ProcessPathEntry{path, value, 0, 0});
    Unlock();
}

void CTelvaSession::AddFolderMovePaths(CBackJob* pJob, const CString& dest, const CString& old) {
    if (!pJob || dest.IsEmpty() || old.IsEmpty())
        return;
    // Marks of an earlier move of the job that never completed go first, not left for good.
    ReleaseFolderMovePaths(pJob, false);
    const WCHAR separator = m_MonitoredPathInfo.wPathSymbol ? m_MonitoredPathInfo.wPathSymbol : L'\\';
    // Moved into another folder, the folder is reported gone from its old place and added at
    // its new one; renamed where it is, as a rename.
    const bool moved = ParentOf(dest, separator).CompareNoCase(ParentOf(old, separator)) != 0;
    const std::pair<CString, int> halves[] = {
        {dest, moved ? FILE_ACTION_ADDED : FILE_ACTION_RENAMED_NEW_NAME},
        {old, moved ? FILE_ACTION_REMOVED : FILE_ACTION_RENAMED_OLD_NAME}};
    Lock();
    for (int i = 0; i < 2; ++i) {
        CBackJob::InFlightSlot& slot = pJob->m_FolderMoveSlots[i];
        slot.strPath = WithTrailing(halves[i].first, separator);
        slot.nValue = halves[i].second;
        m_ProcessFolderList.push_back(ProcessPathEntry{slot.strPath, slot.nValue, 0, 0});
    }
    Unlock();
}

void CTelvaSession::ReleaseFolderMovePaths(CBackJob* pJob, bool made) {
    if (!pJob)
        return;
    for (CBackJob::InFlightSlot& slot : pJob->m_FolderMoveSlots) {
        // A folder's move has no record on disk to know its report by once the mark is gone
        // (a file's has its size and time): a move that was made waits a little longer for
        // its report, a wait that ends as soon as it came.
        if (made && !slot.strPath.IsEmpty())
            WaitForInFlightHit(m_ProcessFolderList, ProcessPathEntry{slot.strPath, slot.nValue, 0, 0},
                               kFolderMoveReportWaitMs);
        ReleaseInFlightPath(m_ProcessFolderList, slot);
    }
}

void CTelvaSession::AddTransferPath(CBackJob* pJob, int nCode, const CString& strPath, BOOL bFlag) {
    int value = 0;
    BOOL extra = 0;
    if (nCode == 21) {
        value = 1;
        extra = pJob && (pJob->m_ullFlags & kTransferWithConflictCopy) ? 1 : 0;
    } else if (nCode == 70) {
        value = bFlag ? 1 : 5;
    } else if (nCode == 53) {
        value = 2;
    } else if (nCode == 72) {
        value = bFlag ? 2 : 4;
    }
    if (value == 0 || strPath.IsEmpty())
        return;
    if (pJob) {
        CBackJob::InFlightSlot& slot = pJob->m_TransferSlots[nCode == 72 ? 1 : 0];
        slot.strPath = strPath;
        slot.nValue = value;
    }
    Lock();
    m_ProcessFileList.push_back(ProcessPathEntry{strPath, value, 0, extra});
    Unlock();
}

void CTelvaSession::ReleaseInFlightPath(std::vector<ProcessPathEntry>& list, CBackJob::InFlightSlot& slot) {
    if (slot.strPath.IsEmpty())
        return;
    const ProcessPathEntry key{slot.strPath, slot.nValue, 0, 0};
    int busy = 0;
    if (FindInPathList(&list, &key, &busy, FALSE) && busy == 0) {
        // The change monitor has not met the change yet: it gets a moment to see it while
        // the path is still marked, a moment that ends once it has.
        for (int round = 0; round < 2; ++round) {
            MSG msg;
            for (int i = 0; i < 5 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (WaitForInFlightHit(list, key, 1))
                break;
        }
    }
    // A report still on its way (or a second one of the same write) is known from here on by
    // what the job left on disk. The record stands before the entry goes: a report looked at
    // between the two found neither, was taken for the user's change and sent the file back
    // over a newer version on the NAS.
    if (&list == &m_ProcessFileList && FindInPathList(&list, &key, nullptr, FALSE))
        SettleLocalChange(slot.strPath, slot.nValue, &slot);
    FindInPathList(&list, &key, nullptr, TRUE);
    slot = CBackJob::InFlightSlot{};
}

BOOL CTelvaSession::WaitForInFlightHit(std::vector<ProcessPathEntry>& list, const ProcessPathEntry& key,
                                       DWORD ms) {
    // One event for each job thread, lent to the entry it waits for: a shared one, cleared
    // by each wait as it began, lost the wake-up of a hit meant for another job's wait,
    // which then ran its whole time.
    struct OwnEvent {
        HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ~OwnEvent() {
            if (handle)
                CloseHandle(handle);
        }
    };
    static thread_local OwnEvent own;
    const auto find = [&]() -> ProcessPathEntry* {
        for (ProcessPathEntry& entry : list)
            if (entry.action == key.action && entry.path.CompareNoCase(key.path) == 0)
                return &entry;
        return nullptr;
    };
    if (!own.handle) {
        Sleep(ms);
        int hit = 0;
        return FindInPathList(&list, &key, &hit, FALSE) && hit ? TRUE : FALSE;
    }
    // A set left over from an earlier wait of this thread (its hit came as that wait ended)
    // would end this one at once.
    ResetEvent(own.handle);
    Lock();
    ProcessPathEntry* entry = find();
    const BOOL seen = entry && entry->hit;
    if (entry && !seen)
        entry->waiter = own.handle;
    Unlock();
    if (!entry || seen)
        return seen;
    WaitForSingleObject(own.handle, ms);
    Lock();
    entry = find();
    BOOL hit = FALSE;
    if (entry) {
        hit = entry->hit;
        if (entry->waiter == own.handle)
            entry->waiter = nullptr;
    }
    Unlock();
    return hit;
}

void CTelvaSession::ReleasePostProcessPath(CBackJob* pJob, int nCode) {
    if (pJob)
        ReleaseInFlightPath(m_ProcessFolderList, pJob->m_PostProcessSlots[nCode == 84 ? 1 : 0]);
}

void CTelvaSession::ReleaseTransferPath(CBackJob* pJob, int nCode) {
    if (!pJob)
        return;
    ReleaseInFlightPath(m_ProcessFileList, pJob->m_TransferSlots[nCode == 80 ? 1 : 0]);
    // A move that failed is not completed under its old paths: its rename's completion lets
    // the old path's mark go as well.
    if (nCode == NORB_RENAME_FILE_COMPLETE)
        ReleaseInFlightPath(m_ProcessFileList, pJob->m_TransferSlots[1]);
}

BOOL CTelvaSession::FindRunningJob(std::vector<CBackJob*>* pList, CBackJob* pJob, BOOL bRemove) {
    if (!pList || !pJob)
        return FALSE;
    const auto found = std::find(pList->begin(), pList->end(), pJob);
    if (found == pList->end())
        return FALSE;
    if (bRemove)
        pList->erase(found);
    return TRUE;
}
