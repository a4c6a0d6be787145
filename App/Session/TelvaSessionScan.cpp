// The pair's scanning thread: it takes the queued scan and build-cache actions one slot at a
// time, runs each as an engine job, waits until the jobs and the sync work they cause are
// done, then runs the cycle's after-passes; with nothing to do it sleeps on its event for
// at most 20 seconds. Also the root-folder check, the conflict count and the entry of a
// selective-sync change.
#include "TelvaSession.h"

#include "DirMonitor.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

using namespace sessionpath;

namespace {

constexpr DWORD kScanningStack = 100000;
constexpr DWORD kIdleWaitMs = 20000;
constexpr DWORD kNoSlotRetryMs = 500;
constexpr DWORD kUnansweredStepMs = 500;
constexpr DWORD kUnansweredRounds = 10;
constexpr DWORD kUnansweredTickMs = 100;
constexpr int kSyncSignalStop = 6;
constexpr DWORD kShareAll = 7;

CScanPathContext* ScanContextOf(const CFileAction* action) {
    return action ? dynamic_cast<CScanPathContext*>(action->pContext) : nullptr;
}

LONGLONG ElapsedMs(const LARGE_INTEGER& start) {
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart ? (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart : 0;
}

} // namespace

DWORD CTelvaSession::StartScanningThread() {
    if (m_hScanningThread)
        return ERROR_INVALID_HANDLE;
    m_hScanningEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hScanningEvent) {
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR, L"StartScanningThread::Create scanning event failed(%d)!", error);
        return error;
    }
    InterlockedExchange(&m_bStopScanningThread, 0);
    m_bFirstScanCycle = 1;
    m_hScanningThread = CreateThread(nullptr, kScanningStack, m_ThreadProcs.pfnScanning, this, 0, nullptr);
    if (!m_hScanningThread) {
        const DWORD error = GetLastError();
        CloseHandle(m_hScanningEvent);
        m_hScanningEvent = nullptr;
        TELVA_LOG(TELVA_LOG_ERROR, L"StartScanningThread::Create scanning thread failed(%d)", error);
        return error;
    }
    return 0;
}

DWORD WINAPI CTelvaSession::ScanningThread(LPVOID pParam) {
    static_cast<CTelvaSession*>(pParam)->RunScanningThread();
    return 1;
}

BOOL CTelvaSession::IsSyncSignalStop() {
    return m_pConnection && m_pConnection->IsSupportCheckSyncSingalNum() &&
           m_pConnection->GetSyncSignalLevel() == kSyncSignalStop;
}

BOOL CTelvaSession::IsScanStopCondition() {
    return CheckStopAction(0) || m_bStopScanningThread || IsSyncSignalStop();
}

void CTelvaSession::ReleaseSlot(CFileAction* slot, int reason) {
    if (!slot)
        return;
    if (m_pMainDlg && m_pMainDlg->ReleaseScanSlot(slot))
        return;
    // Not one of the pool's: this thread made it and frees it.
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s) !FreeScanFileActionInstance(%d)",
              m_strNasRootPath, reason);
    delete slot->pContext;
    slot->pContext = nullptr;
    slot->Delete();
}

void CTelvaSession::RunScanningThread() {
    for (;;) {
        const BOOL waitOnly = CheckStopAction(0) || m_bStopScanningThread || IsSyncSignalStop();
        if (!waitOnly)
            QueueRequestedLocalScan(); // the change monitor lost changes
        if (!waitOnly && RunScanCycle())
            continue; // new scan work: the next cycle begins at once
        if (m_bStopScanningThread)
            return;
        m_bScanningIdle = 1;
        ResetEvent(m_hScanningEvent);
        // Work queued while the cycle ended woke the thread before this reset took the
        // wake-up away: it would wait out the whole idle time. A look a job's end owes counts
        // too (the cycle may have passed its after-pass before the job ended).
        if (!waitOnly && !IsScanStopCondition() && (HasScanWork() || HasOwedLooks()))
            continue;
        WaitForSingleObject(m_hScanningEvent, kIdleWaitMs);
        if (m_bStopScanningThread)
            return;
    }
}

BOOL CTelvaSession::RunScanCycle() {
    LONG* const stop = &m_bStopScanningThread;
    BOOL timer = FALSE;
    LARGE_INTEGER start{};
    if (HasScanWork()) {
        TELVA_LOG(TELVA_LOG_INFO, L"[%s][%s] Full Scan Start",
                  m_pConnection ? m_pConnection->GetServerName() : CString(),
                  m_strShareFolderPath + m_strShareSubPath);
        m_bScanningIdle = 0;
        timer = TRUE;
        QueryPerformanceCounter(&start);
        RunScanPass(timer, start);
    } else if (HasSyncWork()) {
        timer = TRUE;
        QueryPerformanceCounter(&start);
    }

    // The end of scanning.
    if (IsSyncSignalStop())
        return TRUE;
    if (!m_bStopScanningThread) {
        TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::ScanningThread(%s)(WaitforSyncActionsComplete(2) Start)",
                  m_strNasRootPath);
        if (WaitforSyncActionsComplete(stop) == 1 && HasScanWork()) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ScanningThread(%s)(WaitforSyncActionsComplete(2) Continue)",
                      m_strNasRootPath);
            return TRUE;
        }
        TELVA_LOG(TELVA_LOG_DETAIL,
                  L"CTelvaSession::ScanningThread(%s)(WaitforSyncActionsComplete(2) Finish)",
                  m_strNasRootPath);
        // The pair's first pass is over: the shell no longer shows its root as synchronising.
        m_bFirstSyncPass = 0;
    }
    m_bResyncStarted = 0;

    // The after-passes. To settle is to wait for the sync work; scan work that arrived
    // meanwhile starts the next cycle.
    if (IsSyncSignalStop())
        return TRUE;
    const auto stopped = [this] { return m_bStopScanningThread != 0; };
    const auto settle = [&] {
        if (WaitforSyncActionsComplete(stop) == 1 && HasScanWork())
            return true;
        m_unCheckedSyncNum = 0;
        return false;
    };
    if (!stopped() && settle()) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ScanningThread(%s)(WaitforSyncActionsComplete(3) Continue)",
                  m_strNasRootPath);
        return TRUE;
    }
    if (!m_bScanning && !stopped()) {
        if (HasScanWork()) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ScanningThread(%s)(WaitforSyncActionsComplete(5) Continue)",
                      m_strNasRootPath);
            return TRUE;
        }
        if (settle())
            return TRUE;
    }
    if (!stopped() && settle())
        return TRUE;
    if (RunSettlingPasses())
        return TRUE;
    if (m_bCheckRootFolder) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ScanningThread(%s) Check root folder existed",
                  m_strNasRootPath);
        m_bCheckRootFolder = 0;
        CheckRootFolderPrivilege(stop);
    }
    RunCycleEnd(stopped(), timer, start);
    return FALSE;
}

void CTelvaSession::RunScanPass(BOOL timer, const LARGE_INTEGER& start) {
    LONG* const stop = &m_bStopScanningThread;
    UINT passedOver = 0;
    ULONGLONG earliestDue = 0;
    for (;;) {
        while (HasScanWork()) {
            if (IsScanStopCondition())
                return;
            CFileAction* slot = PreScanningAction();
            while (!slot && !IsScanStopCondition() && HasScanWork()) {
                Sleep(kNoSlotRetryMs);
                slot = PreScanningAction();
            }
            if (!slot)
                continue; // back to the test of scan work and the stop conditions
            if (IsScanStopCondition()) {
                // The action in hand goes back with the rest, which stays queued: dropped, it
                // would never run once the stop lifts, and when it ends the first scan the
                // pair would stay marked as scanning, holding back the after-passes, the
                // retry thread and the tray's state until the next re-sync.
                ReturnScanAction(slot);
                ReleaseSlot(slot, 3);
                continue;
            }
            const CScanPathContext* context = ScanContextOf(slot);
            if (!context || !context->SrcPathInfo.szPath[0]) {
                ReleaseSlot(slot, 2);
                continue;
            }
            ULONGLONG due = 0;
            if (!IsScanDue(slot, &due)) {
                // Passed over, back at the tail: once every queued scan has been passed over
                // since the last that ran, all of them wait for their time.
                ReleaseSlot(slot, 3);
                earliestDue = passedOver == 0 ? due : std::min(earliestDue, due);
                const UINT queued = QueuedScanCount();
                if (++passedOver >= queued) {
                    WaitForScanDue(earliestDue, queued);
                    passedOver = 0;
                }
                continue;
            }
            passedOver = 0;
            if (!WaitForRenamesAskedAgainAround(CString(slot->FileName))) {
                ReleaseSlot(slot, 3);
                continue;
            }
            RunScanAction(slot);
        }

        TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::ScanningThread(%s)(WaitforScanActionsComplete(2) Start)",
                  m_strNasRootPath);
        WaitforScanActionsComplete(stop);
        TELVA_LOG(TELVA_LOG_DETAIL,
                  L"CTelvaSession::ScanningThread(%s)(WaitforScanActionsComplete(2) Finish)",
                  m_strNasRootPath);
        TELVA_LOG(TELVA_LOG_INFO, L"[%s][%s] Full Scan Finish(Folder=%d, File=%d)",
                  m_pConnection ? m_pConnection->GetServerName() : CString(),
                  m_strShareFolderPath + m_strShareSubPath, m_unScannedFolderCount, m_unScannedFileCount);
        if (timer)
            TELVA_LOG(TELVA_LOG_TIMING,
                      L"CTelvaSession::ScanningThread(%s) TotalScanningTime = %lld ms (%d files/%d folders "
                      L"scanned)",
                      m_strNasRootPath, ElapsedMs(start), m_unScannedFileCount, m_unScannedFolderCount);
        m_unScannedFileCount = m_unScannedFolderCount = 0;
        TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::ScanningThread(%s)(WaitforSyncActionsComplete(1) Start)",
                  m_strNasRootPath);
        if (WaitforSyncActionsComplete(stop) == 1 && HasScanWork()) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ScanningThread(%s)(WaitforSyncActionsComplete(1) Continue)",
                      m_strNasRootPath);
            continue;
        }
        TELVA_LOG(TELVA_LOG_DETAIL,
                  L"CTelvaSession::ScanningThread(%s)(WaitforSyncActionsComplete(1) Finish)",
                  m_strNasRootPath);
        m_bClearErrorStatus = 0;
        m_bKeepErrorMarker = 0;
        SetCloudErrorTypeVersion();
        Lock();
        m_SyncErrorRetryFiles.clear();
        m_SyncErrorRetryFolders.clear();
        Unlock();
        if (!HasScanWork() || IsScanStopCondition())
            return;
    }
}

BOOL CTelvaSession::RunSettlingPasses() {
    LONG* const stop = &m_bStopScanningThread;
    const auto stopped = [this] { return m_bStopScanningThread != 0; };
    // Each pass may queue scans: they run in the next cycle before the later passes.
    if (!stopped() && m_unScanningJobs == 0 && IsSpecialCharHandlingActive() &&
        GetPendingPostProcessCount() != 0) {
        ProcessSpecialCharPath(stop);
        if (HasScanWork() && !stopped())
            return TRUE;
    }
    // Uploads that timed out may have arrived after all: the NAS is asked once the pass has
    // settled, as the polling thread does after a full polling.
    ProcessErrorFileInDB(stop);
    Lock();
    const bool processing = !m_PostProcessProcessingPaths.empty();
    Unlock();
    if (processing && !stopped()) {
        PostProcessProcessingPath(stop);
        if (HasScanWork() && !stopped())
            return TRUE;
    }
    Lock();
    const bool removed = !m_PostProcessPaths.empty();
    Unlock();
    if (removed && !stopped()) {
        PostProcessPath(stop);
        if (HasScanWork() && !stopped())
            return TRUE;
    }
    if (stopped() || !m_pMainDlg)
        return FALSE;
    // The user settles names that differ only in case, then conflicting files, one prompt at
    // a time on the prompt thread; this thread waits for its answer.
    if (HasCaseConflictPaths() && m_hWaitProcessUIEvent && m_pMainDlg->IsEnginePromptServed(2)) {
        ResetEvent(m_hWaitProcessUIEvent);
        if (m_pMainDlg->QueueEnginePrompt(2, this))
            while (!stopped() && !CheckStopAction(0) && m_pMainDlg->IsEnginePromptThreadRunning() &&
                   WaitForSingleObject(m_hWaitProcessUIEvent, 500) == WAIT_TIMEOUT) {
            }
        if (HasScanWork() && !stopped())
            return TRUE;
    }
    const BOOL conflictsAsked = m_pMainDlg->IsEnginePromptServed(1);
    // A conflict recorded once the pass had looked at the store (the job that settled one
    // found the file changed again) is left to another pass; one the pass kept because nobody
    // answered it waits for the next change.
    const UINT recorded = m_unConflictsRecorded;
    const UINT passesEnded = m_unConflictPassesEnded;
    if (!stopped() && GetConflictFileCount(0) != 0 && conflictsAsked && m_pMainDlg->QueueEnginePrompt(1, this)) {
        if (WaitforProcessConflictFileComplete(stop, passesEnded) == 1 &&
            (HasScanWork() || (m_unConflictsRecorded != recorded && GetConflictFileCount(0) != 0)))
            return TRUE;
    } else if (!stopped() && GetConflictFileCount(0) != 0 && !conflictsAsked) {
        // A program without a prompt thread, or whose prompt thread has no conflict dialog,
        // asks nobody: each conflict is settled here by the policy, as the pass does when it
        // has no dialog to fill, so that neither copy waits for ever.
        for (UINT pending = GetConflictFileCount(0); pending != 0 && !stopped() && !CheckStopAction(0);
             --pending) {
            auto srcInfo = std::make_unique<NorbFileInfo>();
            auto destInfo = std::make_unique<NorbFileInfo>();
            int id = -1;
            delete PreProcessConflictFiles(nullptr, srcInfo.get(), destInfo.get(), &id);
        }
        if (!stopped() &&
            (HasScanWork() || (m_unConflictsRecorded != recorded && GetConflictFileCount(0) != 0)))
            return TRUE;
    }
    return FALSE;
}

void CTelvaSession::NoteUnansweredScan(const CString& path, bool answered) {
    if (answered && !m_bUnansweredScans)
        return;
    Lock();
    if (answered) {
        m_UnansweredScans.erase(path);
        m_UnansweredScanDue.erase(path);
    } else {
        // Half a second more for each such scan in a row, five seconds at most; the first
        // scan again goes at once. Without a wait a scan queued again at once asks a NAS that
        // refuses the pair's session hundreds of times a second, until the connection finds
        // the session gone and signs in again.
        const DWORD failed = ++m_UnansweredScans[path];
        m_UnansweredScanDue[path] = GetTickCount64() + UnansweredWaitMs(failed);
    }
    m_bUnansweredScans = !m_UnansweredScans.empty();
    Unlock();
}

DWORD CTelvaSession::UnansweredWaitMs(DWORD failed) {
    return std::min<DWORD>(failed > 1 ? failed - 1 : 0, kUnansweredRounds) * kUnansweredStepMs;
}

// A folder asked again after a look that got no answer waits as a file does.
BOOL CTelvaSession::IsScanDue(CFileAction* slot, ULONGLONG* pDue) {
    if (!m_bUnansweredScans || m_pScanSlotQueue != &m_ScanFileActQue)
        return TRUE;
    const ULONGLONG now = GetTickCount64();
    Lock();
    const auto found = m_UnansweredScanDue.find(CString(slot->FileName));
    const ULONGLONG due = found == m_UnansweredScanDue.end() ? 0 : found->second;
    Unlock();
    if (due <= now)
        return TRUE;
    // The action goes to the tail of the scans (the stored ones when there are), where the
    // pass takes it again after the others; it is not scanned before its time.
    CScanPathContext* context = nullptr;
    CFileAction* action = NewScanAction(&context);
    action->CopyFrom(slot); // keeps the new record's own context
    context->CopyFrom(ScanContextOf(slot));
    if (!StoreScanAction(m_pScanActionTable, m_ScanFileActQue, action))
        return TRUE; // not queued again: it is scanned now rather than lost
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s)(%s) scanned again in %llu ms",
              m_strNasRootPath, slot->FileName, due - now);
    *pDue = due;
    return FALSE;
}

UINT CTelvaSession::QueuedScanCount() {
    const int stored = m_pScanActionTable ? m_pScanActionTable->GetCachedRecordNumber(false) : 0;
    const int building = m_pBuildCacheTable ? m_pBuildCacheTable->GetCachedRecordNumber(false) : 0;
    return m_ScanFileActQue.GetCount() + m_BuildFullCacheActQue.GetCount() +
           static_cast<UINT>(std::max(stored, 0)) + static_cast<UINT>(std::max(building, 0));
}

void CTelvaSession::WaitForScanDue(ULONGLONG due, UINT queued) {
    // New scan work (it may be due now), a flush of the queues or a stop ends the wait too.
    while (GetTickCount64() < due && !IsScanStopCondition() && QueuedScanCount() == queued)
        Sleep(kUnansweredTickMs);
}

void CTelvaSession::RunScanAction(CFileAction* slot) {
    LONG* const stop = &m_bStopScanningThread;
    CScanPathContext* context = ScanContextOf(slot);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s)(Path=%s)", m_strNasRootPath,
              slot->FileName);
    if (context->ScanFolderFirst)
        m_bScanFolderFirstRunning = 1;
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::ScanningThread(%s)(scan)(%s)(start)", m_strNasRootPath,
              slot->FileName);
    const DWORD specialChars = m_pConnection && m_pConnection->IsSpecialCharFileEnabled() ? 0x200 : 0;
    if (context->RefreshViewFlag != 0) {
        // A view refresh: no view tree and no source cache take part.
        StartSync(&context->SrcPathInfo, nullptr, &context->DestPathInfo, nullptr,
                  context->UseDestCache ? &context->DestCachePathInfo : nullptr, CString(), CString(),
                  CString(), CString(), CString(), static_cast<DWORD>(context->RefreshViewFlag) | 0x211,
                  specialChars, TRUE);
    } else {
        const bool capabilities52 =
            m_pConnection && m_pConnection->GetNASCapability5() && m_pConnection->GetNASCapability2();
        DWORD low = 0x10;
        low |= capabilities52 ? 0x10000000 : 0;
        low |= m_bResumeEnable ? 0x100000 : 0;
        low |= context->IgnoreCompare ? 0x20000000 : 0;
        low |= context->IsDuringRestore ? 0x400 : 0x200;
        low |= context->SyncFolderFirst ? 0x2000000 : 0;
        low |= context->IgnoreMultipartUpload ? 0x20000 : 0;
        low |= context->IsDir ? 0x1 : 0x2;
        low |= context->ScanFolderFirst ? 0x200000 : 0;
        low |= m_pConnection && m_pConnection->IsSupportCheckProfile() ? 0x8000000 : 0;
        low |= m_pConnection && m_pConnection->GetNASCapability1() ? 0x80 : 0;
        low |= context->UpdateView ? 0x10000 : 0;
        low |= context->IgnoreSmartDeleteCheck ? 0x80000000 : 0;
        low |= static_cast<DWORD>(context->BuildCacheFlag & 0xFFFFFFFF);
        const DWORD high =
            static_cast<DWORD>(static_cast<ULONGLONG>(context->BuildCacheFlag) >> 32) | specialChars;
        const bool view = context->UpdateView != 0;
        StartSync(&context->SrcPathInfo, view ? &context->ViewPathInfo : nullptr, &context->DestPathInfo,
                  context->UseSrcCache ? &context->SrcCachePathInfo : nullptr,
                  context->UseDestCache ? &context->DestCachePathInfo : nullptr,
                  view ? m_strSynchronizingMarkerPath : CString(), view ? m_strErrorMarkerPath : CString(),
                  view ? m_strErrorIgnoreMarkerPath : CString(), view ? m_strArchivePath : CString(),
                  view ? m_strResumePath : CString(), low, high, context->CaseSensitive);
    }

    if (context->BuildFullCacheComplete || m_bDuringBuildFullCache) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ScanningThread(%s)(WaitforBuildFullCacheActionsComplete start)",
                  m_strNasRootPath);
        if (WaitforBuildFullCacheActionsComplete(stop) == 1 && HasBuildCacheWork()) {
            // The next build job starts while this one still runs.
            ReleaseSlot(slot, 1);
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ScanningThread(%s)(WaitforBuildFullCacheActionsComplete continue)",
                      m_strNasRootPath);
            return;
        }
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ScanningThread(%s)(WaitforBuildFullCacheActionsComplete Finish)",
                  m_strNasRootPath);
        if (m_bBuildingFullCache && !CheckStopAction(0)) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s)(SaveRefreshCacheTime)",
                      m_strNasRootPath);
            m_bBuildingFullCache = 0;
            SaveRefreshCacheTime();
        }
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s)(Build Full Scan Action Complete)",
                  m_strNasRootPath);
        if (m_bMonitorRunning && m_pDirMonitor)
            m_pDirMonitor->ResumeChangeThread();
        m_bDuringBuildFullCache = 0;
        if (m_hDownloadEvent && HasDownloadWork())
            SetEvent(m_hDownloadEvent);
        if (m_hUploadEvent && HasUploadWork())
            SetEvent(m_hUploadEvent);
    }
    if (context->WaitforScanComplete) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s)(WaitforScanActionsComplete(1) Start)",
                  m_strNasRootPath);
        WaitforScanActionsComplete(stop);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s)(WaitforScanActionsComplete(1) Finish)",
                  m_strNasRootPath);
    }
    if (context->ScanFolderFirst)
        m_bScanFolderFirstRunning = 0;
    if (context->IsInitComplete) {
        // The first scan after the start is over.
        SetScanningState(FALSE);
        UpdateStatus(TRUE);
    }
    ReleaseSlot(slot, 2);
}

void CTelvaSession::RunCycleEnd(BOOL stopped, BOOL timer, const LARGE_INTEGER& start) {
    if (!stopped && timer)
        TELVA_LOG(TELVA_LOG_TIMING,
                  L"CTelvaSession::ScanningThread(%s) Total Sync and Scan Time = %lld ms (%d file processed)",
                  m_strNasRootPath, ElapsedMs(start), m_unProcessedFileCount);
    m_bDuringConvertFiles = 0;
    if (!stopped)
        PostSyncSummary();
    if (!stopped && !CheckStopAction(0)) {
        RefreshView(m_bFirstScanCycle, &m_bStopScanningThread);
        m_bFirstScanCycle = 0;
    }

    if (m_unProcessedFileCount > 0 && !stopped && m_pMainDlg)
        m_pMainDlg->SetTrayTextDirty();
    if (!CheckStopAction(0) && !m_bScanning) {
        const bool convert = m_pConvertFileTable && m_pConvertFileTable->GetCachedRecordNumber(false) > 0;
        if (convert && m_hFreeUpSpaceEvent) {
            m_bProcessConvertFileDB = 1;
            ResetEvent(m_hFreeUpSpaceEvent);
            SetEvent(m_hFreeUpSpaceEvent);
        } else if (!convert) {
            Lock();
            m_ConvertPendingPathList.clear();
            Unlock();
        }
    }
    const bool refreshing = !stopped && (m_dwTrayIconType != 0 || m_bSyncStatus);
    if (m_dwTrayIconType != 3 && !m_bScanning && refreshing && m_pMainDlg)
        m_pMainDlg->SetTrayIconDirty();
    if (m_pMainDlg && m_pMainDlg->IsSlientRelaunch() && !m_bExit) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::ScanningThread(%s) slient relaunch Telva (memory is not enougth)",
                  m_strNasRootPath);
        m_pMainDlg->SlientRelaunch();
    }
    if (m_dwTrayIconType != 3 && !m_bScanning && refreshing) {
        // The view tree's ".synchronizing" folder goes once nothing in it is being synced.
        BOOL present = FALSE, empty = FALSE;
        if (!m_strSynchronizingMarkerPath.IsEmpty() &&
            NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType,
                              m_strSynchronizingMarkerPath, TRUE, FALSE, L"", nullptr, &present) == 0 &&
            present && IsFolderEmpty(&m_ViewPathInfo, m_strSynchronizingMarkerPath, nullptr, &empty) == 0 &&
            empty)
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_strSynchronizingMarkerPath, FALSE,
                                 m_strSlaveID, nullptr);
        UpdateStatus(TRUE);
    }
    if (!m_bScanning && !m_hRetryThread)
        StartRetryFileThread();
    // An up-to-date pair whose cache is due for its refresh starts the background pass.
    if (IsIdleState() && LaunchWatchDog())
        WatchDog(TRUE);
}

void CTelvaSession::PostSyncSummary() {
    std::unique_ptr<SyncSummaryRecord> copy;
    UINT lanFiles = 0;
    Lock();
    if (m_SyncSummary.unDownloadedFiles > 0 || m_SyncSummary.unDeletedLocalFiles > 0 ||
        m_SyncSummary.unModifiedDownloadedFiles > 0) {
        copy = std::make_unique<SyncSummaryRecord>(m_SyncSummary);
        lanFiles = m_SyncSummary.unLanDownloadedFiles;
        m_SyncSummary = SyncSummaryRecord{};
    }
    Unlock();
    if (!copy)
        return;
    // The window takes over the copy once the message is posted.
    const HWND window = m_pMainDlg ? m_pMainDlg->GetMainWindowHandle() : nullptr;
    if (window && PostMessageW(window, WM_TELVA_SYNC_SUMMARY, 0, reinterpret_cast<LPARAM>(copy.get())))
        copy.release();
    if (lanFiles != 0)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s) LAN Sync totoal files(%d)",
                  m_strNasRootPath, lanFiles);
}

// ---------------------------------------------------------------------------------------
// The root-folder check, the conflict count and a selective-sync change

void CTelvaSession::CheckRootFolderPrivilege(LONG* pStop) {
    if (m_strShareSubPath.IsEmpty() || m_nPrivilege == -1)
        return;
    HANDLE folder = nullptr;
    const int opened =
        NorbOpenFile(m_DestPathInfo.szPath, m_DestPathInfo.nPathType, 0, kShareAll, OPEN_EXISTING, 0,
                     m_DestPathInfo.hConnection, TRUE, TRUE, m_strSlaveID, pStop, &folder);
    NorbCloseFile(&folder);
    if (opened != ERROR_FILE_NOT_FOUND && opened != ERROR_PATH_NOT_FOUND)
        return;
    UpdatePrivilege(-1);
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CheckRootFolderPrivilege DestRootPath(%s) not exist",
              CString(m_DestPathInfo.szPath));
    for (const SyncPathInfo* tree : {&m_ViewPathInfo, &m_DestCachePathInfo})
        if (tree->szConnectPath[0])
            NorbDeleteFileByPath(nullptr, tree->szConnectPath, FALSE, L"", pStop);
}

UINT CTelvaSession::GetConflictFileCount(int) {
    UINT count =
        m_pConflictFileTable ? static_cast<UINT>(m_pConflictFileTable->GetCachedRecordNumber(false)) : 0;
    Lock();
    count += static_cast<UINT>(m_ConflictFileList.size());
    Unlock();
    return count;
}

namespace {

// A local path of a NAS-relative folder ("/a/b"): below the local root, with backslashes
// and without a trailing separator.
CString LocalFolderOf(const CString& localRoot, const CString& folder) {
    CString relative = folder.Mid(1);
    relative.Replace(L'/', L'\\');
    return WithoutTrailing(localRoot + relative, L'\\');
}

// `inner` lies below `outer` ("/a" and "/a/b"); a trailing "/" of `outer` is not doubled.
bool IsBelow(const CString& inner, const CString& outer) {
    if (inner.GetLength() <= outer.GetLength() + 1)
        return false;
    return inner.Left(WithTrailing(outer, L'/').GetLength()) == WithTrailing(outer, L'/');
}

} // namespace

int CTelvaSession::ApplySelectiveSyncChange(LONG* pStop, const std::vector<CString>& newExcludedFolders,
                                            const std::vector<CString>& changedFolders, BOOL bForce) {
    if (!m_bIsSyncingPath) {
        // A disabled pair only keeps the list: its next start scans as the list says.
        UpdateSelectiveSyncFolders(newExcludedFolders);
        return 1;
    }
    const std::vector<CString> oldExcluded = m_SelectiveSyncFolders;
    std::vector<CString> reIncluded, newlyExcluded;
    if (!changedFolders.empty() && !oldExcluded.empty()) {
        if (changedFolders.size() == 1 && changedFolders[0] == L"/") {
            for (const CString& folder : oldExcluded)
                reIncluded.push_back(LocalFolderOf(m_strLocalRootPath, folder));
        } else {
            for (const CString& changed : changedFolders) {
                const bool related =
                    std::any_of(oldExcluded.begin(), oldExcluded.end(), [&](const CString& old) {
                        return changed == old || IsBelow(changed, old) || changed == L"/" ||
                               IsBelow(old, changed);
                    });
                if (related)
                    reIncluded.push_back(LocalFolderOf(m_strLocalRootPath, changed));
            }
        }
    }
    if (m_bUseSpaceSaving && m_pMainDlg && m_pMainDlg->IsCloudFilesSupported())
        for (const CString& folder : newExcludedFolders) {
            const bool known = std::any_of(oldExcluded.begin(), oldExcluded.end(), [&](const CString& old) {
                return folder == old || IsBelow(folder, old);
            });
            if (!known)
                newlyExcluded.push_back(LocalFolderOf(m_strLocalRootPath, folder));
        }
    UpdateSelectiveSyncFolders(newExcludedFolders);
    if (bForce || !reIncluded.empty() || !newlyExcluded.empty())
        AddScanAction(reIncluded, newlyExcluded, pStop);
    return 1;
}
