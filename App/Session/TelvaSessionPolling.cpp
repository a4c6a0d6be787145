// The polling thread: the pair's only way of learning what changed on the NAS. Each cycle
// compares the NAS's highest sync-log index with what the pair learnt and processed, then
// does nothing, reads the new entries (an incremental pass), or runs a full polling, which
// fixes or rebuilds the destination cache and queues full scans. Around that choice it keeps
// the pair's readiness current: the local disk, the local root folder, the connection, the
// share folder's state and space-saving changes.
//
// Log indexes are 64-bit throughout: a NAS whose log passed 2^32 entries must not look as if
// its log had gone back.
#include "TelvaSession.h"

#include "ApplicationService.h"
#include "CacheSetAside.h"
#include "DirMonitor.h"
#include "NRXSyncRequests.h"
#include "SessionPathText.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// This is 100 * 1024 * 1024 bytes, the least free space a pair needs before it leaves session
// error 5 again.
constexpr LONGLONG kMinLocalFreeBytes = 104857600;
// Serves twice in PollingPeriod: as the period when there is no application object, and as the
// floor under a configured one.
constexpr DWORD kMinPollingPeriod = 5000;
// Counts the asks after the first one, so RunFullPolling asks for a fresh index at most 14 times
// and waits 13 times in between, about 6.5 seconds at kFreshIndexRetryMs.
constexpr int kFreshIndexRetries = 13;
constexpr DWORD kFreshIndexRetryMs = 500;
// A NAS index at most this far below the learnt one is taken for a late answer.
constexpr ULONGLONG kIgnoredStepBack = 10;
// Bounds one round of message pumping, so that a thread flooded with messages still gets back to
// reading the log.
constexpr int kPumpedMessages = 5;

// The indexes start at -1, not 0, because the two mean different things to the callers: 0 is an
// answer that the log is empty, -1 says that no index is known.
NRXMaxLogInfo PresetMaxLog() {
    NRXMaxLogInfo info{};
    info.llMaxLogIndex = info.llNotifyIndex = info.llGlobalNotifyIndex = -1;
    info.nSyncSignal = -1;
    info.nSlowDownSeconds = 0;
    return info;
}

// These three send the polling to a forced connection check. A missing log (-21) is handled apart
// from them, as it also resets the processed index.
bool IsDatabaseFailure(int status) {
    return status == -16 || status == -17 || status == -18;
}

} // namespace

DWORD WINAPI CTelvaSession::PollingThread(LPVOID pParam) {
    static_cast<CTelvaSession*>(pParam)->RunPollingThread();
    return 1;
}

// Spreads the waits so that several pairs do not all ask the NAS at the same moment. With a period
// of 5000 the random part is at most 4999 / 2 = 2499, so the wait lies between 5000 and 7499 ms.
DWORD CTelvaSession::PollingPeriod() {
    const IApplicationService* app = TelvaGetApp();
    DWORD period = app ? app->GetPeriodPollingTime() : kMinPollingPeriod;
    // The floor also keeps the period from being 0, which the modulo below could not take.
    if (period < kMinPollingPeriod)
        period = kMinPollingPeriod;
    return period + (static_cast<DWORD>(rand()) % period) / 2;
}

// Saves the pair's state as it is at the start, then runs cycles until one returns End or the stop
// flag is set. The saved values in m_PollState are what each later cycle is compared with to
// notice a change.
void CTelvaSession::RunPollingThread() {
    // The C runtime on Windows keeps the seed of rand per thread, so it has to be set on this
    // thread for the waits of PollingPeriod to differ between runs.
    srand(static_cast<unsigned>(time(nullptr)));
    PollingLoopState& st = m_PollState;
    // The state is a member and outlives the thread, so what an earlier run left in it must go
    // before the first cycle.
    st = PollingLoopState{};
    st.nPrivilege = m_nPrivilege;
    st.bReadDeletable = m_bReadDeletable;
    st.bIsLocked = m_bIsLocked;
    st.dwErrorCode = m_dwSessionErrorCode;
    st.strVolumePath = GetVolumeTexts().nas;
    st.bSyncStatus = m_bSyncStatus;
    st.bNASStatus = m_pConnection && m_pConnection->GetNASStatusFlag();
    st.bUseSpaceSaving = m_bUseSpaceSaving;
    while (!m_bStopPollingThread) {
        ++m_unPollingCycles;
        ReleaseOverdueUploadHolds();
        AskDueFolderRemovalsAgain();
        // A pair shown in error only for items set aside: once the list has emptied (the NAS's
        // item went, another pass took it), its state is decided again, as nothing else may
        // ask on a quiet pair.
        if (m_bIdleWithIgnoredItems && !HasErrorIgnoredItems())
            UpdateStatus(TRUE);
        const PollStep next = RunPollingCycle();
        // The flag is looked at again because a cycle may have been stopped halfway and still
        // return AtOnce or a wait.
        if (next == PollStep::End || m_bStopPollingThread)
            break;
        if (next == PollStep::AtOnce)
            continue;
        // WaitInterval follows the connection's own interval, used when the NAS could not be
        // reached. WaitPeriod, and a connection that is gone by now, take the randomized period.
        const DWORD wait = next == PollStep::WaitInterval && m_pConnection
                               ? m_pConnection->GetPollingInterval()
                               : PollingPeriod();
        m_bConnecting = 0;
        // A signal on the event ends the wait early. The result is not looked at, as a timeout and
        // a wake-up both lead to the next cycle.
        WaitForSingleObject(m_hPollingEvent, wait);
    }
}

// Tells whether this cycle may deal with the NAS at all; otherwise it stays idle. A privilege of
// -1 is tolerated only for a pair below the share folder's root, while 0 is refused for both.
BOOL CTelvaSession::IsPollingReady() {
    if (!m_bSyncStatus || !m_bIsSyncingPath || m_bExit || m_dwSessionErrorCode != 0 || m_nPrivilege == 0 ||
        (m_nPrivilege == -1 && m_strShareSubPath.IsEmpty()) || m_bReadDeletable || m_bIsLocked ||
        IsVolumeMoved() || !m_pConnection)
        return FALSE;
    // Asked last, because the test above has to rule out a missing connection first.
    return m_pConnection->GetSyncStatus(FALSE) && m_pConnection->GetNASStatusFlag() &&
           m_pConnection->GetConnectStatus() == 0;
}

// Runs one cycle in a fixed order: local disk, readiness, the choice by log index, connection and
// local root, re-sync or cache check, then one pass. Steps that return early skip EndPollingCycle,
// so the saved state and a pending full polling stay for the next cycle.
PollStep CTelvaSession::RunPollingCycle() {
    PollingLoopState& st = m_PollState;
    PollingCycle cycle;
    // Taken before DecidePolling raises the learnt index. With 100 learnt and the NAS at 105, this
    // stays 101, the first entry the incremental pass has to read.
    cycle.ullLower = static_cast<ULONGLONG>(m_un64MaxLogNumber) + 1;

    // The local disk, while files wait for space or the pair stopped for it.
    Lock();
    // The lists are read under the pair's lock, but the disk is asked after it is released, so
    // other threads are not held up by the disk.
    const bool waitingForSpace = !m_ErrorDownloadFiles.empty() || !m_ErrorDownloadCloudFiles.empty();
    Unlock();
    // Error 5 alone is reason enough to ask: with both lists empty nothing else in this cycle
    // would clear it once space is free again.
    if (waitingForSpace || m_dwSessionErrorCode == 5) {
        const CString local = m_MonitoredPathInfo.szPath;
        // The first three characters name the drive, such as "C:\" for "C:\Sync\Docs". Code 5
        // marks too little space and 0 marks enough.
        const DWORD code =
            TelvaUtils::LocalDiskSizeAvail(local.IsEmpty() ? CString() : local.Left(3), kMinLocalFreeBytes)
                ? 0
                : 5;
        if (code != m_dwSessionErrorCode) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::PollingThread(%s) m_dwSessionErrorCode(%d->%d) m_bDuringConvertFiles(%d)",
                m_strNasRootPath, m_dwSessionErrorCode.Get(), code, m_bDuringConvertFiles.Get());
            // While files are being converted, a full disk is not made an error of the pair. The
            // cycle only waits, as the next test shows.
            if (!(m_bDuringConvertFiles && code == 5)) {
                SetSessionErrorCode(code);
                UpdateStatus(TRUE);
            }
        }
        // Nothing else runs on a full disk during a conversion, not even EndPollingCycle, so the
        // saved state is the same when polling goes on.
        if (m_bDuringConvertFiles && code == 5)
            return m_bStopPollingThread ? PollStep::End : PollStep::WaitPeriod;
    }

    if (!IsPollingReady()) {
        // An idle cycle: only space-saving changes and the saved state follow.
        ApplySpaceSavingOnly();
        // Each code is logged once, as the saved copy then equals it. The copy has a second use:
        // when the pair is ready again, a value other than 0 makes the cache count as out of
        // reach, which leads to a full polling.
        if (m_dwSessionErrorCode != 0 && m_dwSessionErrorCode != st.dwErrorCode) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(%s) dwSessionErrorCode(%d->%d)",
                      m_strNasRootPath, st.dwErrorCode, m_dwSessionErrorCode.Get());
            st.dwErrorCode = m_dwSessionErrorCode;
        }
        const VolumeTexts volumes = GetVolumeTexts();
        // The saved path keeps a volume change from being logged in each idle cycle; only a
        // further change of the NAS volume is logged again.
        if (volumes.nas != volumes.applied && !volumes.applied.IsEmpty() && st.strVolumePath != volumes.nas) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(%s) unVolumeID(%s->%s)",
                      m_strNasRootPath, volumes.applied, volumes.nas);
            st.strVolumePath = volumes.nas;
        }
        // Whatever stopped the pair is remembered here, either as a saved 0 or as an invalid
        // session. Each of these makes the first ready cycle afterwards go through ResyncPair.
        if (!m_bSyncStatus)
            st.bSyncStatus = 0;
        else if (m_pConnection && !m_pConnection->GetNASStatusFlag())
            st.bNASStatus = 0;
        else if (m_pConnection && m_pConnection->GetConnectStatus() != 0)
            SetValidSession(FALSE);
        return EndPollingCycle(cycle);
    }

    // Anything but Continue ends the cycle here, without the saved state being brought up to date.
    PollStep step = DecidePolling(cycle);
    if (step != PollStep::Continue)
        return step;
    if (m_bStopPollingThread)
        return PollStep::End;

    bool checkConnection = false;
    // A requested reconnect takes the connection's word alone. The local root is not looked at and
    // no check is waited for, as ResyncPair follows if the connection is up.
    if (m_bReconnect) {
        cycle.bCanRun = m_pConnection->IsConnectedFlag();
    } else if (!m_pConnection->IsConnectedFlag()) {
        // Without a connection the queued scans are dropped and a check is only requested, not
        // waited for. The cycle then ends without a pass and marks the session invalid.
        FlushAllScanActions();
        cycle.bCanRun = 0;
        m_pConnection->RequestCheckConnection(st.bForceCheck);
    } else {
        cycle.bCanRun = 1;
        BOOL present = FALSE;
        const int asked = NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType,
                                            m_MonitoredPathInfo.szPath, TRUE, TRUE, L"", nullptr, &present);
        // A failed question counts as an absent folder, so the pair stops instead of taking an
        // unreadable root for an emptied one.
        if (asked == 0 && present) {
            // Set before the re-sync decision further down. The return of a lost root is still
            // noticed there, because FinishPollingCycle made the session invalid while the root
            // was away.
            m_bLocalRootFolder = 1;
            // The pointer is exchanged under its own mutex, so a thread that holds it finds either
            // the whole monitor or none. A monitor destroyed while the root was away is created
            // again here.
            std::lock_guard<std::mutex> swap(m_DirMonitorSwap);
            if (!m_pDirMonitor && m_pMainDlg && m_pMainDlg->CreateDirMonitor(this))
                m_pDirMonitor = m_pMainDlg->GetDirMonitor(this);
            // The costly check is left out in quiet cycles; it runs when DecidePolling asked for
            // it or an earlier cycle forced it.
            checkConnection = cycle.bNeedCheck || st.bForceCheck;
        } else {
            cycle.bCanRun = 0;
            // Keeps the old value, so that the status is updated once when the root goes missing
            // and not in each cycle while it stays away.
            const BOOL was = m_bLocalRootFolder;
            m_bLocalRootFolder = 0;
            {
                std::lock_guard<std::mutex> swap(m_DirMonitorSwap);
                if (m_pDirMonitor && m_pMainDlg)
                    m_pMainDlg->DestroyDirMonitor(this);
                m_pDirMonitor = nullptr;
            }
            if (m_bSyncRootConnected)
                DisonnectSyncRoot();
            if (was)
                UpdateStatus(TRUE);
        }
    }
    if (checkConnection) {
        step = CheckPollingConnection(cycle);
        if (step != PollStep::Continue)
            return step;
    }

    // The connection's NAS path must still cover the pair's folder.
    auto information = std::make_unique<NorbConnectionInformation>();
    // If the question fails there is no verdict, and the record of the pair is left as it is.
    if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_ROOT, m_strSlaveID, &m_bExit,
                                     information.get()) == 0) {
        const CString root = information->szPathName;
        // Compared without the web address, which either side may carry.
        const CString bareRoot = sessionpath::WithoutWebAddress(root);
        // A root of "/Team" covers a pair at "/Team/Docs" but not one at "/Home/Docs". An empty
        // root says nothing and is skipped.
        if (!root.IsEmpty() &&
            !sessionpath::PrefixNoCase(sessionpath::WithoutWebAddress(CString(m_DestPathInfo.szPath)),
                                       bareRoot)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(dest path not match)(%s)(%s)(%s)",
                      m_strNasRootPath, root, CString(m_DestPathInfo.szPath));
            // The cycle goes on: with the session invalid, a cycle that can run enters ResyncPair,
            // where RefreshShareFolderState makes the NAS record anew.
            SetValidSession(FALSE);
        }
    }

    // Cleared before the passes, so that a 1 which EndPollingCycle finds after them was set by
    // this cycle's incremental pass and asks for a new check.
    st.bForceCheck = 0;
    bool spaceSavingOnly = m_bStopPollingThread || !m_bSyncStatus;
    // The quiet case: no new index, no waiting rows, no team folders, and each saved value agrees
    // with the pair as it is now. One difference is enough to go on to the re-sync decision.
    if (!spaceSavingOnly && !cycle.bFullPolling && !cycle.bGetSyncLog &&
        m_bUseSpaceSaving == st.bUseSpaceSaving && !m_bResyncRequest && !m_bSpaceSavingChange &&
        m_TeamFolderList.empty() && GetWaitSyncLogNumber() == 0 && m_bIsValidSession && m_bLocalRootFolder &&
        st.bSyncStatus && st.nPrivilege != -1 && st.nPrivilege != 0 && !st.bReadDeletable && !m_bReconnect &&
        !st.bIsLocked && st.dwErrorCode == 0 && st.strVolumePath == GetVolumeTexts().nas)
        spaceSavingOnly = true;
    // No pass can run without the NAS and the local root. Space-saving changes are still applied,
    // as they are also applied to an idle pair.
    if (!spaceSavingOnly && !cycle.bCanRun)
        spaceSavingOnly = true;
    if (spaceSavingOnly) {
        ApplySpaceSavingOnly();
        FinishPollingCycle(cycle);
        return EndPollingCycle(cycle);
    }

    // Stays 0 through a re-sync and becomes 1 otherwise. RunFullPolling uses it for pairs without
    // a destination cache, where a stable pair gets one more scan of the NAS.
    cycle.bStateStable = 0;
    // IsPollingReady has already passed, so a saved lock, a saved "NAS off" or a saved privilege
    // of 0 means that the hindrance has just gone. A change between privileges 1 and 2 does not
    // count, only a return from -1 or 0.
    const bool resync = !m_bIsValidSession || !m_bLocalRootFolder || !st.bSyncStatus || !st.bNASStatus ||
                        m_bUseSpaceSaving != st.bUseSpaceSaving || m_bResyncRequest || m_bSpaceSavingChange ||
                        m_bSyncNow || m_bReconnect ||
                        (m_nPrivilege != st.nPrivilege && (st.nPrivilege == -1 || st.nPrivilege == 0)) ||
                        st.bReadDeletable || st.bIsLocked || st.strVolumePath != GetVolumeTexts().nas;
    if (resync) {
        ResyncPair(cycle);
    } else {
        cycle.bStateStable = 1;
        const ULONGLONG learnt = static_cast<ULONGLONG>(m_un64MaxLogNumber);
        const ULONGLONG processed = static_cast<ULONGLONG>(m_n64ProcessedMaxLogIdx);
        // The cache can be caught up only if the log entries between it and the NAS are few
        // enough. If m_unMaxDiffLogNum were 1000, a processed index of 500 would be in reach with
        // 1500 learnt but not with 1501. A processed index above the learnt one, 0 or -1 rules it
        // out too.
        const bool cacheInReach = IsDestCacheBuilt() && st.dwErrorCode == 0 && learnt != 0 &&
                                  m_n64ProcessedMaxLogIdx != -1 && m_n64ProcessedMaxLogIdx != 0 &&
                                  processed <= learnt && learnt <= processed + m_unMaxDiffLogNum;
        if (!cacheInReach) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::PollingThread(%s) Build Full Cache(FlushandStopAllActions)",
                      m_strNasRootPath);
            // Running actions may still work from the old cache, so the queue is flushed and the
            // last action awaited before the full pass replaces or fixes it.
            SetScanningState(TRUE);
            FlushAllScanActions();
            WaitforSyncActionsComplete(nullptr);
            cycle.bFullPolling = 1;
            // Tells RunFullPolling that the pair itself had not changed, only its cache; this
            // decides whether the build is flagged as a first one.
            cycle.bFromCacheCheck = 1;
        }
    }

    // Saved only now, as the reach test above still needed the code of the cycle before.
    st.dwErrorCode = m_dwSessionErrorCode;
    // EndPollingCycle pauses the monitor's thread while actions are stopped. It has to run again
    // before a pass, or local changes made during the pass would not be picked up.
    if (m_bUseSpaceSaving && m_pDirMonitor && m_pDirMonitor->m_bPaused)
        m_pDirMonitor->ResumeChangeThread();
    // The privilege is read again because ResyncPair may have refreshed it. With -1 a wanted full
    // polling is left out and only the incremental pass runs.
    if (cycle.bFullPolling && m_nPrivilege != -1) {
        step = RunFullPolling(cycle);
        if (step != PollStep::Continue)
            return step;
    } else {
        RunIncrementalPass(cycle);
    }
    FinishPollingCycle(cycle);
    return EndPollingCycle(cycle);
}

// Chooses the kind of pass by comparing the NAS's index with the learnt and the processed one, and
// leaves the choice in the cycle's flags. Continue with no flag set means that the log brought
// nothing new.
PollStep CTelvaSession::DecidePolling(PollingCycle& cycle) {
    PollingLoopState& st = m_PollState;
    // No index is asked for here: these cases lead to a re-sync, whose full polling fetches a
    // fresh one itself.
    if (!m_bIsValidSession || !m_bLocalRootFolder || m_bReconnect) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::PollingThread(%s)(m_bIsValidSession(%d)(m_bLocalRootFolder(%d))",
                  m_strNasRootPath, m_bIsValidSession.Get(), m_bLocalRootFolder.Get());
        cycle.bNeedCheck = 1;
        return PollStep::Continue;
    }
    if (st.bForceFullPolling || st.bFirstCycle) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(%s)(Full polling)", m_strNasRootPath);
        cycle.bFullPolling = 1;
        cycle.bNeedCheck = 1;
        return PollStep::Continue;
    }
    if (!m_pConnection || !m_pConnection->IsConnectedFlag())
        return PollStep::Continue;
    NRXMaxLogInfo info = PresetMaxLog();
    const DWORD result = GetTelvaMaxLog(&info, &m_bStopPollingThread);
    if (result != 0) {
        if (m_bStopPollingThread)
            return PollStep::Continue;
        // An unreachable NAS is not treated as a failed session. The cycle ends and the question
        // comes again after the connection's interval.
        if (result == ERROR_CONNECTION_UNAVAIL) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::PollingThread(%s)(!FullPolling)(GetTelvaMaxLog ERROR_CONNECTION_UNAVAIL "
                L"retry(%d))",
                m_strNasRootPath, 0);
            return PollStep::WaitInterval;
        }
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::PollingThread(%s)(!FullPolling)(GetTelvaMaxLog failed (%d))",
                  m_strNasRootPath, result);
        // With this flag CheckPollingConnection does not validate the current connection first but
        // counts it as down.
        cycle.bMaxLogFailed = 1;
        cycle.bNeedCheck = 1;
        return PollStep::Continue;
    }
    const LONGLONG answer = info.llMaxLogIndex;
    if (answer <= 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(%s) Invalid n64MaxLog(%lld)",
                  m_strNasRootPath, answer);
    // The team folder question is asked only for an answer other than 0, as 0 leads into the
    // handler by itself.
    if (answer == 0 || IsTeamFolderDBFailed(&m_bStopPollingThread)) {
        BOOL goOn = FALSE;
        const PollStep zero = HandleZeroMaxLog(cycle, answer, &goOn);
        if (!goOn)
            return zero;
    }
    // Must come before the unsigned comparisons: -1 would turn into 2^64 - 1, look like a huge
    // jump of the log and start a full polling.
    if (answer == -1)
        return PollStep::Continue;
    // An answer other than 0 starts the count again, so HandleZeroMaxLog gives up only on zero
    // answers without such an answer between them. An answer of -1 has returned above and leaves
    // the count alone.
    st.nZeroAnswers = answer == 0 ? st.nZeroAnswers : 0;
    const ULONGLONG nas = static_cast<ULONGLONG>(answer);
    const ULONGLONG learnt = static_cast<ULONGLONG>(m_un64MaxLogNumber);
    const ULONGLONG processed = static_cast<ULONGLONG>(m_n64ProcessedMaxLogIdx);
    // A processed index of -1 is the largest unsigned value and passes as caught up, so a pair
    // that keeps no such index is not sent into a pass each cycle.
    if (nas == learnt && processed >= learnt)
        return PollStep::Continue;
    if (nas < learnt) {
        // With 1000 learnt, an answer of 990 is ignored and the learnt index stays 1000, while 989
        // counts as a log that started over.
        if (learnt - nas > kIgnoredStepBack) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::PollingThread(%s)(unMaxLog < pThis->m_un64MaxLogNumber)(%lld)(%lld)(full "
                L"polling)",
                m_strNasRootPath, answer, m_un64MaxLogNumber);
            // The NAS's log started over: what the view remembers of it is void.
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_ViewPathInfo.szPath, TRUE, L"", nullptr);
            cycle.bFullPolling = 1;
            // The lower index is adopted at once; measured against the old one, each later answer
            // would look like another step back.
            m_un64MaxLogNumber = answer;
        } else {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaSession::PollingThread(%s)(unMaxLog < pThis->m_un64MaxLogNumber)(%lld)(%lld)(Ignore)",
                m_strNasRootPath, answer, m_un64MaxLogNumber);
        }
        return PollStep::Continue;
    }
    // The difference cannot wrap, as the smaller answers have returned above. A gap wider than the
    // limit is cheaper or only possible to close by a full polling, so the entries are not read
    // one by one.
    if (nas - learnt > m_unMaxDiffLogNum) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::PollingThread(%s)(unMaxLog >= pThis->m_un64MaxLogNumber)(%lld)(%lld)(full "
                  L"polling)",
                  m_strNasRootPath, answer, m_un64MaxLogNumber);
        cycle.bFullPolling = 1;
    } else if (nas == learnt) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::PollingThread(%s)(unMaxLog >= pThis->m_un64MaxLogNumber)(%lld)(%lld)(%lld)(get "
            L"sync log)",
            m_strNasRootPath, answer, m_un64MaxLogNumber, m_n64ProcessedMaxLogIdx.Get());
        // The NAS has nothing new, but entries learnt earlier are not processed yet, for example
        // 100 learnt and 97 processed, so another pass takes up the rest.
        cycle.bGetSyncLog = 1;
    } else {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::PollingThread(%s)(unMaxLog >= pThis->m_un64MaxLogNumber)(%lld)(%lld)(get "
                  L"sync log)",
                  m_strNasRootPath, answer, m_un64MaxLogNumber);
        cycle.bGetSyncLog = 1;
    }
    // Raised before the entries are read. If the pass then fails, the processed index stays
    // behind, and the next equal answer starts a pass again.
    m_un64MaxLogNumber = answer;
    return PollStep::Continue;
}

// Looks for the reason of an empty log or a failed team folder database: a lost privilege, a NAS
// that went off, or a broken sign-in. The caller goes on with the answer only if goOn is TRUE;
// otherwise the returned step ends the cycle.
PollStep CTelvaSession::HandleZeroMaxLog(PollingCycle& cycle, LONGLONG answer, BOOL* goOn) {
    PollingLoopState& st = m_PollState;
    *goOn = FALSE;
    TELVA_LOG(TELVA_LOG_ERROR,
              L"CTelvaSession::PollingThread(%s) UpdateNASSyncingFolderList n64MaxLog(%lld) "
              L"bIsTeamFolderFailed(%d)",
              m_strNasRootPath, answer, answer != 0);
    if (m_pConnection->UpdateNASSyncingFolderList(&m_bStopPollingThread, TRUE, FALSE) == 0) {
        // The root of a home folder gets privilege 2 without asking. Other pairs need the NAS's
        // answer, and the share list has just been updated for it.
        const int privilege =
            m_bHomeFolder && m_strShareSubPath.IsEmpty() ? 2 : GetNRXPrivilege(&m_bStopPollingThread, TRUE);
        m_nPrivilege = privilege;
        UpdatePrivilegeReg(privilege);
        m_bReadDeletable = m_pConnection->GetReadDeletable(m_strSlaveID, m_strShareFolderPath);
        m_bIsLocked = m_pConnection->GetIsLocked(m_strSlaveID, m_strShareFolderPath);
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(%s) UpdateNASSyncingFolderList failed",
                  m_strNasRootPath);
    }
    if (m_nPrivilege == -1)
        return PollStep::AtOnce;
    TELVA_LOG(TELVA_LOG_ERROR,
              L"CTelvaSession::PollingThread(%s)(!FullPolling)(GetTelvaMaxLog unMaxLog == 0)",
              m_strNasRootPath);
    // The NAS status is refreshed first, since the flag and the connect status tested next would
    // otherwise be those of before the empty answer.
    m_pConnection->GetNASStatus(&m_bStopPollingThread);
    if (!m_pConnection->GetNASStatusFlag() || m_pConnection->GetConnectStatus() == -6) {
        if (m_pMainDlg)
            m_pMainDlg->RequestTrayRefresh();
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::PollingThread(%s)(!FullPolling)(GetTelvaMaxLog unMaxLog == "
                  L"0(GetNASStatus=%d, m_dwConnectStatus=%d))",
                  m_strNasRootPath, m_pConnection->GetNASStatusFlag(), m_pConnection->GetConnectStatus());
        // The next cycle starts without a wait and idles, because IsPollingReady refuses a NAS
        // that is off and a connect status other than 0.
        return PollStep::AtOnce;
    }
    // The first zero answer brings the count to 1 and forces a check; a second one in a row ends
    // up here.
    if (st.nZeroAnswers >= 1) {
        // A NAS that keeps answering no log while it is otherwise fine is not signed in to
        // again and again.
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::PollingThread(%s) Get %d times max log == 0, stop retry login",
                  m_strNasRootPath, st.nZeroAnswers + 1);
        st.nZeroAnswers = 0;
        SetValidSession(FALSE);
        // A connect status other than 0 keeps IsPollingReady false, so the cycles from here on are
        // idle until the status is set back to 0.
        m_pConnection->SetConnectStatus(-24);
        return PollStep::AtOnce;
    }
    ++st.nZeroAnswers;
    // The invalid session and the forced check work together: this same cycle asks for a new
    // sign-in check and, if the pair can run afterwards, re-syncs it.
    st.bForceCheck = 1;
    SetValidSession(FALSE);
    UpdateStatus(TRUE);
    (void)cycle;
    *goOn = TRUE;
    return PollStep::Continue;
}

// Tries the cheapest proof of a working connection first: validating it with the pair's own key,
// then with the connection's key, and last a requested check this thread waits for. Only the last
// one can hold the cycle up for long.
PollStep CTelvaSession::CheckPollingConnection(PollingCycle& cycle) {
    PollingLoopState& st = m_PollState;
    // A failed index query or a forced check already speaks against the connection, so validating
    // it would prove nothing.
    if (!cycle.bMaxLogFailed && !st.bForceCheck && TelvaUtils::IsConnectionAlive()) {
        int32_t status = 0;
        cycle.bCanRun = NorbValidateConnection(m_DestPathInfo.hConnection, 0, 0, m_strSlaveID,
                                               &m_bStopPollingThread, &status, nullptr) != FALSE;
        if (cycle.bCanRun)
            return PollStep::Continue;
    } else {
        cycle.bCanRun = 0;
    }
    const CString key = m_pConnection->GetMaxLogCacheKey();
    if (!m_strSlaveID.IsEmpty() && m_strSlaveID != key) {
        int32_t status = 0;
        if (NorbValidateConnection(m_DestPathInfo.hConnection, 0, 0, key, &m_bStopPollingThread, &status,
                                   nullptr) == 1)
            return PollStep::Continue;
    }
    // The reset has to come before the request. Otherwise an old signal would end the wait too
    // early, and a reset after the request could wipe out the answer itself.
    if (m_hCheckConnectionEvent)
        ResetEvent(m_hCheckConnectionEvent);
    m_pConnection->RequestCheckConnection(st.bForceCheck);
    if (!m_hCheckConnectionEvent)
        return PollStep::Continue;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(%s)(Wait check event (IN))", m_strNasRootPath);
    // Resembles IsPollingReady but refuses privilege -1 for all pairs and a closing connection as
    // well. It is evaluated again after each wait, so a pair paused meanwhile does not wait on.
    const auto pairMayRun = [this] {
        return m_bSyncStatus && m_bIsSyncingPath && !m_bExit && m_dwSessionErrorCode == 0 &&
               m_nPrivilege != 0 && m_nPrivilege != -1 && !m_bReadDeletable && !m_bIsLocked &&
               !m_pConnection->IsClosing() && m_pConnection->GetSyncStatus(TRUE) &&
               m_pConnection->GetNASStatusFlag() && m_pConnection->GetConnectStatus() == 0;
    };
    do {
        m_bConnecting = 0;
        // The timeout matters as much as the signal: it lets the loop notice a change of the pair
        // that does not signal this event.
        WaitForSingleObject(m_hCheckConnectionEvent, PollingPeriod());
        if (m_bStopPollingThread)
            break;
        // Runs once a finished check has left the connection down. The session is invalid
        // afterwards, so later rounds do not flush the queues again.
        if (m_bIsValidSession && !m_pConnection->GetForceCheckFlag() && !m_pConnection->IsConnectedFlag()) {
            SetValidSession(FALSE);
            FlushAllScanActions();
        }
    } while (pairMayRun() && (m_pConnection->GetForceCheckFlag() || !m_pConnection->IsConnectedFlag()));
    // After such a wait the session counts as invalid even if the connection is back, which makes
    // the cycle re-sync the pair: changes may have been missed meanwhile.
    SetValidSession(FALSE);
    FlushAllScanActions();
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(%s)(connection=%d)(Wait check event (OUT))",
              m_strNasRootPath, m_pConnection->IsConnectedFlag());
    if (m_bStopPollingThread)
        return PollStep::End;
    if (pairMayRun()) {
        // Read again instead of taken for granted, as the connection may have dropped since the
        // loop's last test.
        cycle.bCanRun = m_pConnection->IsConnectedFlag();
        return PollStep::Continue;
    }
    // A pair that may not run has no use for the forced check. The next cycle starts at once and
    // finds out in IsPollingReady why it has to idle.
    st.bForceCheck = 0;
    return PollStep::AtOnce;
}

// What a cycle without a pass still has to do. It also notes a paused pair or a NAS that is off,
// so that the next ready cycle re-syncs.
void CTelvaSession::ApplySpaceSavingOnly() {
    PollingLoopState& st = m_PollState;
    // Two signs of a change are looked at: a mode other than the saved one, and an explicit
    // request, which also counts when the mode has been switched back meanwhile.
    if (m_bUseSpaceSaving != st.bUseSpaceSaving || m_bSpaceSavingChange) {
        SpaceSavingModeChange();
        st.bUseSpaceSaving = m_bUseSpaceSaving;
    }
    m_bSpaceSavingChange = 0;
    if (!m_bSyncStatus)
        st.bSyncStatus = 0;
    else if (m_pConnection && !m_pConnection->GetNASStatusFlag())
        st.bNASStatus = 0;
}

// Brings the pair to a known state before a full polling: work is stopped, the share folder's
// state is read again, the space-saving mode is applied and the session is set valid. The order
// matters, as each step relies on the one before.
void CTelvaSession::ResyncPair(PollingCycle& cycle) {
    PollingLoopState& st = m_PollState;
    TELVA_LOG(
        TELVA_LOG_ERROR,
        L"CTelvaSession::PollingThread(%s)(FlushandStopAllActions and "
        L"re-sync)(IsValidSession=%d)(SyncStatus=%d)(NASStatus=%d)(SyncNow=%d)(Reconnect=%d)(NRXPrivilege=%d)"
        L"(bReadDeletable=%d)",
        m_strNasRootPath, m_bIsValidSession.Get(), st.bSyncStatus, st.bNASStatus, m_bSyncNow.load(),
        m_bReconnect.load(), st.nPrivilege, st.bReadDeletable);
    // Cleared before the work starts, so a request that arrives during the re-sync stays for the
    // next cycle. m_bSyncNow is left alone here, as RunFullPolling still has to see it.
    m_bResyncRequest = 0;
    m_bReconnect = 0;
    RemoveLANSyncEngine(-1);
    SetScanningState(TRUE);
    FlushAllScanActions();
    // The running actions must have ended before RefreshShareFolderState replaces the NAS record
    // of the pair.
    WaitforSyncActionsComplete(nullptr);
    RefreshShareFolderState();
    if (m_bUseSpaceSaving != st.bUseSpaceSaving || m_bSpaceSavingChange) {
        SpaceSavingModeChange();
        st.bUseSpaceSaving = m_bUseSpaceSaving;
    }
    m_bSpaceSavingChange = 0;
    BOOL empty = FALSE;
    // If the view cannot be read, the last known answer stays.
    if (IsFolderEmpty(&m_ViewPathInfo, nullptr, &empty) == 0)
        m_bIsViewFolderEmpty = empty;
    // These saved values become nonzero again only here, so a pause noted in an idle cycle lasts
    // until a re-sync has really run.
    st.bSyncStatus = m_bSyncStatus;
    st.bNASStatus = m_pConnection && m_pConnection->GetNASStatusFlag();
    m_bResyncStarted = 1;
    // bCanRun is nonzero at this point, as RunPollingCycle ends cycles that cannot run before
    // calling this.
    m_bLocalRootFolder = cycle.bCanRun;
    SetValidSession(cycle.bCanRun);
    UpdateShareItem(&m_bStopPollingThread, 0);
    UpdateStatus(TRUE);
    // Read after RefreshShareFolderState, which may have found the share on another volume; the
    // older text would cause a second re-sync.
    st.strVolumePath = GetVolumeTexts().nas;
    cycle.bFullPolling = 1;
}

// Clears what earlier passes left behind, learns a fresh log index, then either queues plain scans
// (no destination cache) or fixes or rebuilds the cache and scans the local side. A failure
// returns AtOnce, mostly with the session invalid, so that the next cycle checks the connection
// and re-syncs.
PollStep CTelvaSession::RunFullPolling(PollingCycle& cycle) {
    PollingLoopState& st = m_PollState;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(bFullPolling)(%s)", m_strNasRootPath);
    // A side that lost all its files is settled with the user before a full pass could
    // carry the loss over to the other side.
    BOOL unasked = FALSE;
    if (m_bSyncStatus && !m_bExit && !CheckEmptyFolder(&m_bStopPollingThread, &unasked)) {
        SetValidSession(FALSE);
        // A question no prompt could take is asked again after a polling period (or when
        // the pair is woken), not measured again at once: until then the pair stays unsynced.
        return unasked ? PollStep::WaitPeriod : PollStep::AtOnce;
    }

    // The queues are emptied before the lists and counters below, so that no queued scan refers to
    // notes already dropped.
    ClearScanQueues();
    // All the notes go under one lock, so another thread cannot see some lists from the old pass
    // and some from the new one.
    Lock();
    m_unCheckedJobs = 0;
    m_unCheckedUploadJobs = 0;
    m_unCheckedDownloadJobs = 0;
    m_PostProcessPaths.clear();
    m_PostProcessProcessingPaths.clear();
    m_HeldBackRemovals.clear();
    m_HeldBackFolderRemovals.clear();
    m_HeldBackRenames.clear();
    m_RemovalsOnceRenamed.clear();
    m_CaseRenamesAwaited.clear();
    m_CaseRenamesMade.clear();
    m_RemovalsFoundGone.clear();
    m_RemovalFailures.clear();
    m_FolderRemovalsAskedLater.clear();
    // Asked again below with the folder removals kept (AskKeptFolderRemovalsAgain).
    m_FolderRemovalsAwaited.clear();
    m_RefusedWhileNotReady.clear();
    m_bRefusedOverflow = 0;
    m_CaseConflictPathList.clear();
    m_RetriedFileList.clear();
    m_RetriedFolderList.clear();
    m_SpecialCharPathList.clear();
    m_PostProcessSpecialCharPathList.clear();
    Unlock();
    // The twins' note is history no pass can read again (the mirror and the view keep one
    // spelling): it stays for what the NAS still holds, also from the run before.
    DropNasCaseTwinsGone();

    // Has to precede the choice between fix and rebuild, as it may delete the marker of a built
    // cache.
    SettleSpecialCharSupport();
    const SyncPathInfo& cache = m_DestCachePathInfo;

    if (m_bSyncNow) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::PollingThread(%s) SyncNow(FullScan), UpdateProcessedLogIndex(0)",
                  m_strNasRootPath);
        // A processed index of 0 makes the fix test below fail, so "sync now" rebuilds the whole
        // cache. It must be forced, since the index otherwise moves only upwards.
        UpdateProcessedLogIndex(0, TRUE);
        if (m_pConnection && m_pConnection->IsMaxLogCacheEnabled()) {
            Lock();
            // Copied under the lock, so that the registry is written without holding it.
            const std::vector<TeamFolderEntry> teams = m_TeamFolderList;
            Unlock();
            for (const TeamFolderEntry& team : teams)
                if (!team.first.IsEmpty())
                    SetTeamFolderProcessedLogInxReg(team.first.Left(team.first.GetLength() - 1), 0, TRUE);
        }
    }
    // Cleared so that EndPollingCycle does not order another full pass for the same request. One
    // made from here on stays set and does get its own.
    m_bSyncNow = 0;
    m_bReconnect = 0;

    // A fresh index before the pass.
    bool answered = false;
    // The loop ends with an index, after the last retry, on a stop or when the connection drops;
    // the test behind it tells these apart.
    for (int retry = 0; m_pConnection && m_pConnection->IsConnectedFlag() && !m_bExit;) {
        NRXMaxLogInfo info = PresetMaxLog();
        const DWORD result = GetTelvaMaxLog(&info, &m_bStopPollingThread);
        // An index of 0 is accepted, as an empty log is an answer. Only a failure or -1 leads to
        // another ask.
        if (result == 0 && info.llMaxLogIndex != -1) {
            if (info.llMaxLogIndex <= 0)
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(%s) Invalid(2) n64MaxLog(%lld)",
                          m_strNasRootPath, info.llMaxLogIndex);
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(%s)(%lld)(%lld)(full polling)",
                      m_strNasRootPath, info.llMaxLogIndex, m_un64MaxLogNumber);
            // Learnt before anything is scanned: what changes on the NAS during the pass gets a
            // higher index and is read by a later incremental pass.
            m_un64MaxLogNumber = info.llMaxLogIndex;
            answered = true;
            break;
        }
        if (m_bStopPollingThread || ++retry > kFreshIndexRetries)
            break;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(%s)(%d) (GetTelvaMaxLog retry(%d))",
                  m_strNasRootPath, result, retry);
        // An unreachable NAS is given its usual interval, other failures only half a second. A
        // signal on the polling event cuts either wait short.
        WaitForSingleObject(m_hPollingEvent, result == ERROR_CONNECTION_UNAVAIL
                                                 ? m_pConnection->GetPollingInterval()
                                                 : kFreshIndexRetryMs);
    }
    // Without a fresh index there is no telling which changes the pass covers, so none is started.
    if (!answered || !m_pConnection || !m_pConnection->IsConnectedFlag()) {
        if (m_bStopPollingThread)
            return PollStep::End;
        SetValidSession(FALSE);
        return PollStep::AtOnce;
    }
    // What the last run sent to the NAS as it ended, its answer never come back, is recorded
    // before the pass (its log read, cache builds and scans) compares anything with the NAS:
    // taken for the NAS's new items, a folder renamed here meanwhile came back under its old
    // name. What the NAS gives no answer about now is settled at the next full pass.
    if (const int left = NorbSettleSentNotes(m_ViewPathInfo.hConnection, m_DestPathInfo.hConnection,
                                             m_MonitoredPathInfo.hConnection, m_strSlaveID, &m_bStopPollingThread))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(%s) NorbSettleSentNotes(%d)",
                  m_strNasRootPath, left);
    FollowSettledMoves();
    SettleRenamesAskedAgain();
    // The re-sync's flush dropped the renames the resume asked again; the full pass's scans
    // would take each for a new item beside a recorded one gone.
    AskCutShortRenamesAgain();
    AskKeptFolderRemovalsAgain();
    AskKeptUploadsAgain();

    if (m_pMainDlg && m_pMainDlg->IsCloudFilesSupported() && m_bUseSpaceSaving &&
        m_bCloudErrorTypeVersion != 1) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(%s) SetConvertErrorIgnoreFiles",
                  m_strNasRootPath);
        if (!m_strErrorIgnoreMarkerPath.IsEmpty())
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_strErrorIgnoreMarkerPath, TRUE, nullptr,
                                 nullptr);
        SetPendingFlag(0);
    }

    const CString nasRoot = m_DestPathInfo.szPath;
    const CString localRoot = m_MonitoredPathInfo.szPath;
    const CString viewRoot = m_ViewPathInfo.szPath;
    const CString cacheRoot = cache.szPath;
    CString setAside;
    // Without a destination cache no processed index is kept. The NAS, the local folder and the
    // view are scanned directly, in the order they are queued.
    if (!m_bUseDestCache) {
        DeleteProcessedMaxLogIdxReg();
        // Only a pair that was not re-synced in this cycle gets this extra first scan of the NAS;
        // the last scan is told so by the same flag.
        if (cycle.bStateStable)
            AddScanAction(nasRoot, TRUE, TRUE, FALSE, TRUE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                          &m_MonitoredPathInfo, nullptr, nullptr, TRUE, FALSE, TRUE, FALSE, FALSE, FALSE, 0);
        AddScanAction(localRoot, TRUE, TRUE, FALSE, TRUE, FALSE, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                      &m_DestPathInfo, nullptr, nullptr, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, 0);
        AddScanAction(viewRoot, TRUE, FALSE, TRUE, TRUE, FALSE, 0x2000, &m_ViewPathInfo, nullptr,
                      &m_DestPathInfo, nullptr, nullptr, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, 0);
        AddScanAction(nasRoot, TRUE, TRUE, FALSE, TRUE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                      &m_MonitoredPathInfo, nullptr, nullptr, FALSE, cycle.bStateStable, TRUE, FALSE, FALSE,
                      FALSE, 0);
    } else {
        const ULONGLONG learnt = static_cast<ULONGLONG>(m_un64MaxLogNumber);
        const ULONGLONG processed = static_cast<ULONGLONG>(m_n64ProcessedMaxLogIdx);
        const BOOL built = IsDestCacheBuilt();
        // The same test as in RunPollingCycle, made again because the learnt index is fresh, the
        // processed one may have been set to 0 and the built marker may be gone.
        const bool fix = built && learnt != 0 && m_n64ProcessedMaxLogIdx != -1 &&
                         m_n64ProcessedMaxLogIdx != 0 && processed <= learnt &&
                         learnt <= processed + m_unMaxDiffLogNum;
        if (fix) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::PollingThread(%s) Fix "
                      L"Cache(bIsDestCacheBuilt=%d)(m_n64ProcessedMaxLogIdx=%lld)(m_un64MaxLogNumber=%lld)",
                      m_strNasRootPath, built, m_n64ProcessedMaxLogIdx.Get(), m_un64MaxLogNumber);
            // Reading a long log keeps this thread busy, so its window messages are handled in
            // between, a few at a time. The short sleep lets other threads run.
            const auto pump = [this] {
                MSG msg;
                for (int i = 0; i < kPumpedMessages && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                    if (CheckStopAction(FALSE) || m_bStopPollingThread)
                        break;
                }
                Sleep(1);
            };
            ULONGLONG lower = static_cast<ULONGLONG>(m_n64ProcessedMaxLogIdx) + 1;
            // Rows left from an earlier pass come first, without new entries being fetched, so
            // that the log is applied in its order.
            while (GetWaitSyncLogNumber() > 0 && MayDrainWaitingRows()) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::PollingThread(%s) ProcessLogEvent(DuringInit)(WaitSyncLogInfo > "
                          L"0)(1)(%d)",
                          m_strNasRootPath, GetWaitSyncLogNumber());
                pump();
                // A failure ends only the draining. It does not count as the result, which the
                // fetching call below sets.
                if (ProcessLogEvent(lower, TRUE, FALSE, &m_bStopPollingThread, nullptr, nullptr, CString(),
                                    CString(), CString()) != 0)
                    break;
            }
            // Computed again, as the drained rows may have moved the processed index: from 90 to
            // 95, for example, the first entry to fetch becomes 96 instead of 91.
            lower = static_cast<ULONGLONG>(m_n64ProcessedMaxLogIdx) + 1;
            int status = ProcessLogEvent(lower, TRUE, TRUE, &m_bStopPollingThread, nullptr, nullptr,
                                         CString(), CString(), CString());
            // Takes up the rows that the fetching call put off, until none wait, one fails or
            // MayDrainWaitingRows ends it.
            while (status == 0 && GetWaitSyncLogNumber() > 0 && MayDrainWaitingRows()) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::PollingThread(%s) ProcessLogEvent(DuringInit)(WaitSyncLogInfo > "
                          L"0)(2)(%d)",
                          m_strNasRootPath, GetWaitSyncLogNumber());
                pump();
                status = ProcessLogEvent(lower, TRUE, FALSE, &m_bStopPollingThread, nullptr, nullptr,
                                         CString(), CString(), CString());
            }
            if (status == 0) {
                const int team = UpdateTeamfolderLog(&m_bStopPollingThread, TRUE, FALSE);
                // Only a database failure of the team folders counts against the pass; their other
                // failures leave it going.
                if (IsDatabaseFailure(team))
                    status = team;
            }
            if (status == -21 || IsDatabaseFailure(status)) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::PollingThread(%s) "
                          L"ProcessLogEvent(DuringInit)(dwNRXStatus=%d)(ForcePolling)(Checkconnection)",
                          m_strNasRootPath, status);
                // The return below bypasses EndPollingCycle, which would clear this flag, so the
                // full polling is still due in the next cycle.
                st.bForceFullPolling = 1;
                SetValidSession(FALSE);
                UpdateStatus(TRUE);
                if (IsDatabaseFailure(status))
                    st.bForceCheck = 1;
                if (status == -21) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::PollingThread(%s) NRX_TELVA_LOG_MISSING(FullScan), "
                              L"UpdateProcessedLogIndex(0)",
                              m_strNasRootPath);
                    // The entries needed to catch up are gone from the NAS's log. With 0 as
                    // processed index the next full polling rebuilds the cache instead of trying
                    // to fix it again.
                    UpdateProcessedLogIndex(0, TRUE);
                }
                return PollStep::AtOnce;
            }
            // A status of -1 is let through like 0: the pass goes on with the cache as far as it
            // was brought.
            if (status != 0 && status != -1) {
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaSession::PollingThread(%s) GetTelvaSyncLog(dwNRXStatus=%d)(Checkconnection)",
                    m_strNasRootPath, status);
                SetValidSession(FALSE);
                return PollStep::AtOnce;
            }
            if (m_bStopPollingThread)
                return PollStep::End;
            // The actions started by the log entries have to be finished before the cache is read
            // by the build queued below.
            WaitforSyncActionsComplete(&m_bStopPollingThread);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::PollingThread(%s) Build Full "
                      L"Cache(bIsDestCacheBuilt=%d)(m_n64ProcessedMaxLogIdx=%lld)(m_un64MaxLogNumber=%lld)",
                      m_strNasRootPath, built, m_n64ProcessedMaxLogIdx.Get(), m_un64MaxLogNumber);
            // Log rows still waiting describe steps from the old cache to a newer state. A cache
            // built from the NAS itself already holds them, so they go, whether kept in the table
            // or in memory.
            if (m_pLogEventInfoTable) {
                if (!m_pLogEventInfoTable->DeleteAllRecord())
                    TELVA_LOG(
                        TELVA_LOG_ERROR,
                        L"CTelvaSession::PollingThread(%s) m_pLogEventInfoTable->DeleteAllRecord() failed",
                        m_strNasRootPath);
            } else {
                Lock();
                // The list owns its rows through plain pointers, so each is deleted before the
                // list is cleared.
                for (SyncLogInfo* row : m_LogEventInfoRows)
                    delete row;
                m_LogEventInfoRows.clear();
                Unlock();
            }
            UpdateShareItem(&m_bStopPollingThread, 1);
            if (!cacheRoot.IsEmpty()) {
                // The old tree leaves the root in a few renames; what did not move goes here,
                // with the records of the whole root.
                setAside = sessioncache::SetEntriesAside(cacheRoot);
                NorbDeleteFileByPath(nullptr, cacheRoot, FALSE, L"", nullptr);
            }
            // The index learnt before the build is recorded, not one taken after it, so changes
            // made while the build runs are still read from the log. Forced, because the NAS's log
            // may have started over at a lower index.
            UpdateProcessedLogIndex(m_un64MaxLogNumber, TRUE);
            UpdateTeamfolderLog(&m_bStopPollingThread, TRUE, TRUE);
        }

        ProcessErrorFileInDB(&m_bStopPollingThread);
        m_bDuringBuildFullCache = 1;
        // A cycle that came only from the cache check counts as a first build just once in a run
        // of this thread; for other causes the flag is set each time.
        const BOOL firstFlag = cycle.bFromCacheCheck ? st.bFirstFullBuild : TRUE;
        // The two marks are 0x20 for a pending space-saving setting and 0x80 for a first build,
        // and 0xA0 is both.
        LONGLONG high = 0;
        if (m_bSpaceSavingSettingPending && firstFlag)
            high = 0xA0;
        else if (m_bSpaceSavingSettingPending)
            high = 0x20;
        else if (firstFlag)
            high = 0x80;
        // The marks go into the upper 32 bits and the kind of build into the lower ones. A first
        // build with a pending setting that fixes the cache gives 0xA004000000.
        const LONGLONG buildFlag = (high << 32) | (fix ? 0x4000000 : 0x1000000);
        if (!fix) {
            m_bBuildingFullCache = 1;
            // A rebuild walks the NAS and is given the cache's record as well, while a fix walks
            // the cache that the log has just brought up to date.
            AddBuildCacheAction(nasRoot, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, buildFlag,
                                &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                                nullptr, TRUE);
        } else {
            AddBuildCacheAction(cacheRoot, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, buildFlag,
                                &m_DestCachePathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, nullptr, nullptr,
                                TRUE);
        }
        // Queued after the build, and given the cache's record, so that local items can be
        // compared with the NAS without asking it for each.
        AddScanAction(localRoot, TRUE, TRUE, TRUE, TRUE, FALSE, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                      &m_DestPathInfo, nullptr, &m_DestCachePathInfo, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE,
                      m_bSpaceSavingSettingPending ? (0x20LL << 32) : 0);
        st.bFirstFullBuild = 0;
    }
    // The log's read is over: what it did not take of an earlier run's kept places goes.
    DropMovedOutPlacesOfEarlierRun();
    // Cleared only after the build and the local scan have both taken it into their flags.
    m_bSpaceSavingSettingPending = 0;
    // Woken last, when the whole set of actions is in the queue.
    WakeScanningThread();
    // Removed while the build runs, nothing reading it: the poll's wait begins after it, as
    // it did after the removal in place.
    sessioncache::RemoveSetAside(setAside);
    return PollStep::Continue;
}

// Brings the pair in line with what the connection supports now. A switch to support deletes the
// cache's marker, which is why RunFullPolling calls this before it looks at the cache.
void CTelvaSession::SettleSpecialCharSupport() {
    const SyncPathInfo& cache = m_DestCachePathInfo;
    const WCHAR cacheSep = cache.wPathSymbol ? cache.wPathSymbol : L'\\';
    const BOOL specialChars = m_pConnection && m_pConnection->IsSpecialCharFileEnabled();
    if (!specialChars) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(%s) Not support SpecialCharFile",
                  m_strNasRootPath);
        Lock();
        m_bSpecialCharFileSupported = 0;
        Unlock();
        // The local copies under substitute names go where the NAS holds the same file, and
        // with them the rows: nothing stands for those NAS names any more.
        RemoveSpecialCharFiles(&m_bStopPollingThread);
    } else {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(%s) Support SpecialCharFile",
                  m_strNasRootPath);
        // The cache is given up only when the setting differs from the one last seen; otherwise
        // each full polling would rebuild it.
        if (specialChars != m_bSpecialCharFileSupported) {
            Lock();
            m_bSpecialCharFileSupported = specialChars;
            Unlock();
            // The cache was built under the other naming: its next build starts over.
            CString marker = cache.szMarkerPath;
            if (!marker.IsEmpty()) {
                // The path may name the folder or the marker itself: "D:\Cache" becomes
                // "D:\Cache\.built", while "D:\Cache\.built" is used as it is. The test for an
                // empty path above also keeps the index of the last character from being -1.
                if (marker.Right(6).CompareNoCase(L".built") != 0) {
                    if (marker[marker.GetLength() - 1] != cacheSep)
                        marker += cacheSep;
                    marker += L".built";
                }
                NorbDeleteFileByPath(cache.hConnection, marker, TRUE, nullptr, nullptr);
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::PollingThread(%s) Enable SpecialCharFile delete built file(%s)",
                          m_strNasRootPath, marker);
            }
            // The rows were recorded under the other naming too, so they go together with the
            // cache.
            if (m_pSpecialCharFileTable)
                m_pSpecialCharFileTable->ClearData();
        }
    }
}

// Asked before each further batch of rows. A sync now or a reconnect ends the draining early, as
// the full pass it brings makes the rest pointless.
BOOL CTelvaSession::MayDrainWaitingRows() {
    return !m_bStopPollingThread && !CheckStopAction(FALSE) && !m_bSyncNow && !m_bReconnect &&
           m_pConnection && m_pConnection->IsConnectedFlag();
}

// Reads and applies the new log entries, or only works on rows put off earlier. It starts no full
// polling itself but leaves marks that EndPollingCycle turns into one.
void CTelvaSession::RunIncrementalPass(PollingCycle& cycle) {
    PollingLoopState& st = m_PollState;
    // A lower bound of 1 means that nothing had been learnt before this cycle, so there is no
    // point to read on from and nothing is fetched.
    const bool fetch = cycle.bGetSyncLog && cycle.ullLower > 1;
    // Team folders keep logs of their own and are updated even when the pair's log has nothing to
    // offer.
    if (!fetch && GetWaitSyncLogNumber() == 0) {
        UpdateTeamfolderLog(&m_bStopPollingThread, FALSE, FALSE);
        return;
    }
    int status = ProcessLogEvent(cycle.ullLower, FALSE, fetch, &m_bStopPollingThread, nullptr, nullptr,
                                 CString(), CString(), CString());
    // One more round for put-off rows, without fetching. It is left out while a full cache build
    // runs or is queued, since the rows would then be applied to a cache still being filled.
    if (status == 0 && GetWaitSyncLogNumber() > 0 && !CheckStopAction(FALSE) && !m_bSyncNow &&
        !m_bReconnect && m_unBuildFullCacheJobs == 0 && m_BuildFullCacheActQue.GetCount() == 0 &&
        !m_bStopPollingThread && GetBuildCacheActionCount() == 0) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::PollingThread(%s) ProcessLogEvent(WaitSyncLogInfo > 0)(%d)",
                  m_strNasRootPath, GetWaitSyncLogNumber());
        status = ProcessLogEvent(cycle.ullLower, FALSE, FALSE, &m_bStopPollingThread, nullptr, nullptr,
                                 CString(), CString(), CString());
    }
    // Entries between the processed index and the NAS's log are missing. The mark brings a full
    // polling at once, and the index of 0 makes it rebuild the cache.
    if (status == -21) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::PollingThread(%s) "
                  L"GetTelvaSyncLog(dwNRXStatus=%d)(NRX_TELVA_LOG_MISSING)(ForcePolling), "
                  L"UpdateProcessedLogIndex(0)",
                  m_strNasRootPath, status);
        cycle.bLogMissing = 1;
        UpdateProcessedLogIndex(0, TRUE);
    } else if (IsDatabaseFailure(status)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::PollingThread(%s) "
                  L"GetTelvaSyncLog(dwNRXStatus=%d)(NRX_TELVA_DB_OPEN/NRX_TELVA_SQL_EXEC)(ForceReLogin)",
                  m_strNasRootPath, status);
        // EndPollingCycle sees this and starts the next cycle without a wait, which then has the
        // connection checked anew.
        st.bForceCheck = 1;
    }
    UpdateTeamfolderLog(&m_bStopPollingThread, FALSE, FALSE);
}

// Makes the session's validity follow what this cycle found out, and reports the local root only
// when that changed. Afterwards it works through the files still to be pinned.
void CTelvaSession::FinishPollingCycle(PollingCycle& cycle) {
    if (m_bSyncRootConnected)
        CheckWaitSetPinFile();
    // Has to be read before SetValidSession below, or no change could be noticed.
    const BOOL wasValid = m_bIsValidSession;
    const BOOL notifyFlag = !(m_bUseSpaceSaving && m_bSyncRootConnected);
    if (!cycle.bCanRun) {
        SetValidSession(FALSE);
        if (wasValid)
            NotifyPathChanged(CString(m_MonitoredPathInfo.szPath), notifyFlag);
    } else {
        SetValidSession(TRUE);
        if (!wasValid)
            NotifyPathChanged(CString(m_MonitoredPathInfo.szPath), notifyFlag);
    }
    Lock();
    if (cycle.bCanRun && !m_MSPinnedFilePathList.empty() && m_bUseSpaceSaving && m_bSyncRootConnected) {
        // Goes from the end to the start, so erasing an entry does not move those still to be
        // visited.
        for (size_t i = m_MSPinnedFilePathList.size(); i-- > 0;) {
            // A copy, because the path is still needed for the log and the notification after its
            // entry has been erased.
            const CString path = m_MSPinnedFilePathList[i];
            if (!PinListedFile(path))
                continue;
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PollingThread(%s) m_MSPinnedFilePathList Erase(%s)",
                      m_strNasRootPath, path);
            m_MSPinnedFilePathList.erase(m_MSPinnedFilePathList.begin() + static_cast<std::ptrdiff_t>(i));
            // The notification is sent without the lock, so a thread that reacts to it and needs
            // the lock is not blocked.
            Unlock();
            NotifyPathChanged(path, TRUE);
            Lock();
            // The list may have shrunk while the lock was open. If i was 5 and three entries are
            // left, it becomes 3 and the loop goes on with index 2, the last one.
            i = std::min(i, m_MSPinnedFilePathList.size());
        }
    } else {
        // A pair that cannot run, or no longer saves space through a connected sync root, has no
        // use for the waiting pins.
        m_MSPinnedFilePathList.clear();
    }
    Unlock();
}

// Decides how the cycle ends: at once with a full polling when something calls for one, or with a
// normal wait after the saved state was brought up to date.
PollStep CTelvaSession::EndPollingCycle(PollingCycle& cycle) {
    PollingLoopState& st = m_PollState;
    EndLogEntryWorkOnceQuiet();
    // Compares with the saved privilege, so it is true only in the first cycle after access came
    // back.
    const bool privilegeReturned =
        (st.nPrivilege == -1 || st.nPrivilege == 0) && (m_nPrivilege == 1 || m_nPrivilege == 2);
    // The other saved values are not touched on this path; the next cycle still sees what changed
    // since the last normal end.
    if (m_bSyncNow || cycle.bLogMissing || st.bForceCheck || privilegeReturned) {
        // Without this the same return would be found in the next cycle too, and polling would run
        // again and again without a wait.
        if (privilegeReturned)
            st.nPrivilege = m_nPrivilege;
        st.bForceFullPolling = 1;
        return m_bStopPollingThread ? PollStep::End : PollStep::AtOnce;
    }
    st.nPrivilege = m_nPrivilege;
    st.bReadDeletable = m_bReadDeletable;
    st.bIsLocked = m_bIsLocked;
    m_bResyncStarted = 0;
    // This flag and the next are cleared only at a normal end, so a cycle that broke off earlier
    // leaves its full polling pending.
    st.bFirstCycle = 0;
    st.bForceFullPolling = 0;
    m_bConnecting = 0;
    if (m_bStopPollingThread)
        return PollStep::End;
    // While actions are to be stopped, running jobs are cancelled and the local monitor is paused;
    // RunPollingCycle resumes it before the next pass.
    if (CheckStopAction(FALSE)) {
        m_BackManager.CancelAllJobs(TRUE, TRUE);
        if (m_bUseSpaceSaving && m_pDirMonitor && !m_pDirMonitor->m_bPaused) {
            if (m_pDirMonitor->PauseChangeThread() == 0) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::PollingThread(%s) (CheckStopAction)(PauseChangeThread)",
                          m_strNasRootPath);
                // Emptied only after the pause has worked, as a running thread would go on filling
                // the queue.
                m_pDirMonitor->ClearQueue();
            } else {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PollingThread(%s) PauseChangeThread failed",
                          m_strNasRootPath);
            }
        }
    }
    return PollStep::WaitPeriod;
}

// ---------------------------------------------------------------------------------------
// The small operations the polling thread owns

DWORD CTelvaSession::GetTelvaMaxLog(NRXMaxLogInfo* pResult, LONG* pCancel) {
    if (!pResult)
        return ERROR_INVALID_PARAMETER;
    *pResult = PresetMaxLog();
    if (!m_pConnection)
        return ERROR_CONNECTION_UNAVAIL;
    // There are two sources: values the connection has cached for several folders, and otherwise a
    // direct question to the NAS. In both cases a result of 0 only means that asking worked; the
    // index may still be -1.
    if (m_pConnection->IsMaxLogCacheEnabled()) {
        const CString folder = m_bHomeFolder ? m_pConnection->GetUserName() : m_strShareFolderPath;
        // The pair's own key comes first, followed by one for each different share among the team
        // folders.
        std::vector<std::pair<CString, CString>> keys{{m_strSlaveID, folder}};
        if (!folder.IsEmpty()) {
            Lock();
            for (const CString& team : m_TeamFolderList) {
                CString share, rest;
                if (!TelvaUtils::SplitNasPath(team, share, rest) ||
                    (!m_strSlaveID.IsEmpty() && share.IsEmpty()))
                    continue;
                bool known = false;
                for (const auto& [key, unused] : keys)
                    known = known || key == share;
                if (!known && !rest.IsEmpty())
                    keys.emplace_back(share, rest.Left(rest.GetLength() - 1));
            }
            Unlock();
        }
        for (const auto& [key, path] : keys) {
            if (FlagSet(pCancel))
                break;
            // Only the value of the pair's own key reaches the result; the other keys are asked
            // without taking their values over.
            LONGLONG value = -1;
            if (m_pConnection->GetCachedMaxLog(key, m_unFolderPairID, path, &value, nullptr, nullptr) &&
                key == m_strSlaveID)
                pResult->llMaxLogIndex = value;
        }
        // With nothing cached the index is still -1. DecidePolling then leaves the pair alone,
        // while RunFullPolling asks again.
        return 0;
    }
    IShareManagerService* manager = m_pConnection->GetShareManager();
    if (!manager)
        return ERROR_NOT_SUPPORTED;
    const int result = manager->GetTelvaMaxLog(*pResult, m_bHomeFolder ? CString() : m_strShareFolderPath,
                                               m_strSlaveID, pCancel);
    // Only a successful answer is passed on to the connection, so the preset -1 values of a failed
    // one do not get there.
    if (result == 0) {
        m_pConnection->ApplyMaxLogResult(pResult, pCancel);
        if (!m_pConnection->IsSupportCheckSyncSingalNum())
            m_pConnection->UpdateSyncSignal(pResult);
    }
    return static_cast<DWORD>(result);
}

// Keeps the processed index both in memory and in the registry. It moves only upwards unless
// forced: from 100, an index of 90 is refused, but a forced 0 resets it.
LONG CTelvaSession::UpdateProcessedLogIndex(LONGLONG n64Index, BOOL bForce) {
    if (!m_bUseDestCache)
        return -1;
    // The value -1 is tested apart, since as an unsigned number it would be above each index and
    // block the first update.
    if (m_n64ProcessedMaxLogIdx != -1 &&
        static_cast<ULONGLONG>(m_n64ProcessedMaxLogIdx) >= static_cast<ULONGLONG>(n64Index) && !bForce)
        return -1;
    const LONG result = WriteProcessedLogIndex(n64Index);
    // Memory takes the full index even where the stored one was held back or could not be written.
    m_n64ProcessedMaxLogIdx = n64Index;
    return result;
}

// Moves the index in memory only, by the same upward rule. The registry stays behind until the
// next write, so after a sudden end some entries are read again, but none are skipped.
BOOL CTelvaSession::NoteProcessedLogIndex(LONGLONG n64Index) {
    if (!m_bUseDestCache)
        return FALSE;
    if (m_n64ProcessedMaxLogIdx != -1 &&
        static_cast<ULONGLONG>(m_n64ProcessedMaxLogIdx) >= static_cast<ULONGLONG>(n64Index))
        return FALSE;
    m_n64ProcessedMaxLogIdx = n64Index;
    return TRUE;
}

LONG CTelvaSession::WriteProcessedLogIndex(LONGLONG n64Index) {
    // Entries may still be worked on when a later one is done. With 120 as the oldest of them, an
    // index of 150 is stored as 119, so that the next run reads entry 120 again; 100 or a reset to
    // 0 is stored unchanged.
    const ULONGLONG oldest = m_ullOldestLogEntryWork.load();
    if (oldest != 0 && n64Index > 0 && static_cast<ULONGLONG>(n64Index) >= oldest)
        n64Index = static_cast<LONGLONG>(oldest - 1);
    CString text;
    text.Format(L"%lld", n64Index);
    BOOL keyFailed = FALSE;
    const LONG result = SetPairText(L"ProcessedMaxLogIdx64", text, &keyFailed);
    if (result != ERROR_SUCCESS && keyFailed)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateProcessedLogIndex(%s) RegCreateKeyEx Failed(%d)",
                  m_strShareFolderPath, result);
    else if (result != ERROR_SUCCESS)
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::UpdateProcessedLogIndex(%s) RegSetValueEx(TELVA_PROCESSED_MAX_LOG_INDEX_64 "
            L"Failed(%d))",
            m_strShareFolderPath, result);
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaSession::UpdateProcessedLogIndex(%s) (m_n64ProcessedMaxLogIdx=%lld)(un64MaxLogIdx=%lld)",
        m_strShareFolderPath, m_n64ProcessedMaxLogIdx.Get(), n64Index);
    return result;
}

// Counts the rows put off by earlier passes, from the table if there is one and from memory
// otherwise.
UINT CTelvaSession::GetWaitSyncLogNumber() {
    if (m_pLogEventInfoTable) {
        int count = 0;
        // A count that cannot be read gives 0, so the loops that drain waiting rows end instead of
        // running on.
        if (!m_pLogEventInfoTable->GetRecordNumber(&count)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetWaitSyncLogNumber(%s) GetRecordNumber failed",
                      m_strNasRootPath);
            return 0;
        }
        return count > 0 ? static_cast<UINT>(count) : 0;
    }
    Lock();
    const UINT count = static_cast<UINT>(m_LogEventInfoRows.size());
    Unlock();
    return count;
}

// Reads again what may have changed on the NAS while the pair was away: its path, its privilege,
// its volume and the share's locks. ResyncPair calls it after all actions have ended, because the
// NAS record is replaced here.
void CTelvaSession::RefreshShareFolderState() {
    if (m_pConnection) {
        Lock();
        const SyncPathInfo* connection = m_pConnection->GetNasPathInfo();
        if (connection && connection->szConnectPath[0]) {
            // Made as the start makes it: a root above the pair's folder would translate every
            // path of the pair to the share folder above it.
            auto record = std::make_unique<SyncPathInfo>();
            CString path;
            if (MakePairNasRecord(*connection, *record, path)) {
                // Record and root path are replaced together under the lock, and only if a new
                // record could be made; otherwise both stay as they were.
                m_DestPathInfo = *record;
                m_strNasRootPath = path + (record->wPathSymbol ? record->wPathSymbol : L'/');
            }
        }
        Unlock();
    }
    UpdateShareItem(&m_bExit, 1);
    const int privilege = m_bHomeFolder && m_strShareSubPath.IsEmpty() ? 2 : GetNRXPrivilege(&m_bExit, TRUE);
    m_nPrivilege = privilege;
    UpdatePrivilegeReg(privilege);
    CString volume;
    // If the connection knows no volume for the share, the last one stays, so a missing answer is
    // not taken for a move.
    if (m_pConnection && m_pConnection->GetVolumePath(m_strShareFolderPath, m_strSlaveID, volume))
        UpdateVolumePath(volume);
    if (m_pConnection) {
        m_bReadDeletable = m_pConnection->GetReadDeletable(m_strSlaveID, m_strShareFolderPath);
        m_bIsLocked = m_pConnection->GetIsLocked(m_strSlaveID, m_strShareFolderPath);
    }
    LoadTeamFolderProcessedLogInxReg();
}

// A missing table and a negative count both give 0, so the incremental pass takes them for no
// build action waiting.
UINT CTelvaSession::GetBuildCacheActionCount() {
    if (!m_pBuildCacheTable)
        return 0;
    const int count = m_pBuildCacheTable->GetRecordNumber();
    return count > 0 ? static_cast<UINT>(count) : 0;
}

// The argument has no effect: a call with 0, as RunFullPolling makes it, sets the flag and does
// not clear it.
void CTelvaSession::SetPendingFlag(int nIgnored) {
    (void)nIgnored;
    m_bSetConvertErrorIgnore = 1;
}
