// The pair's side of the cache watchdog: whether a background pass is due, starting and
// cancelling a pass, its end, and the record of the last refresh of the destination cache.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "WatchDogThread.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

namespace {

constexpr UINT kWatchDogStack = 20000000;
constexpr LONGLONG kTicksPerHour = 36000000000ll;
constexpr ULONGLONG kTicksPerSecond = 10000000ull;
// Seconds from 1601 to 1970.
constexpr ULONGLONG kEpochSeconds = 11644473600ull;

ULONGLONG TicksOf(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

BOOL CTelvaSession::LaunchWatchDog() {
    // A tree left by an interrupted pass is repaired at once, whatever the period says.
    if (!m_pWatchDogThread && m_TmpDestCachePathInfo.szPath[0]) {
        BOOL present = FALSE;
        if (NorbIsPathPresent(m_TmpDestCachePathInfo.hConnection, m_TmpDestCachePathInfo.nPathType,
                              m_TmpDestCachePathInfo.szPath, TRUE, TRUE, L"", nullptr, &present) == 0 &&
            present) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::LaunchWatchDog(%s) PathExist", m_strNasRootPath);
            return TRUE;
        }
    }
    // A period of 0 switches the periodic passes off.
    if (m_unPeriodRefreshCacheHourTime == 0 || TicksOf(m_ftLastRefreshCache) == 0)
        return FALSE;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (TicksOf(m_ftLastRefreshCache) >= TicksOf(now)) {
        // A time ahead of the clock (the clock was set back) would hold every pass off for
        // as long: the period starts again now.
        SaveRefreshCacheTime();
        return FALSE;
    }
    const LONGLONG hours = TelvaUtils::CountTimeUnitsBetween(&m_ftLastRefreshCache, &now, kTicksPerHour);
    if (hours > static_cast<LONGLONG>(m_unPeriodRefreshCacheHourTime)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::LaunchWatchDog(%s) ElapsedHours(%lld) Period(%d)",
                  m_strNasRootPath, hours, m_unPeriodRefreshCacheHourTime);
        return TRUE;
    }
    return FALSE;
}

void CTelvaSession::SaveRefreshCacheTime() {
    GetSystemTimeAsFileTime(&m_ftLastRefreshCache);
    const ULONGLONG seconds = TicksOf(m_ftLastRefreshCache) / kTicksPerSecond;
    if (seconds < kEpochSeconds) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::SaveRefreshCacheTime convert_file_time(Failed)(%d)",
                  m_strNasRootPath, GetLastError());
        return;
    }
    CString text;
    text.Format(L"%lld", static_cast<LONGLONG>(seconds - kEpochSeconds));
    if (const LONG result = SetPairText(L"LastRefreshCacheTime", text))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::SaveRefreshCacheTime RegSetValueEx Failed(%d)",
                  m_strNasRootPath, result);
    else
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::SaveRefreshCacheTime UpdateRefreshCacheTIme(%s)",
                  m_strNasRootPath, text);

    // The temporary tree is the work area of a pass: a running pass keeps it.
    const CString tree(m_TmpDestCachePathInfo.szConnectPath);
    if (tree.IsEmpty() || m_pWatchDogThread)
        return;
    const int result = NorbDeleteFileByPath(m_TmpDestCachePathInfo.hConnection, tree, FALSE, L"", nullptr);
    if (result == 0)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::SaveRefreshCacheTime delete cache(%s)",
                  m_strNasRootPath, tree);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::SaveRefreshCacheTime delete cache(%s) failed(%d)",
                  m_strNasRootPath, tree, result);
}

UINT CTelvaSession::GetWatchDogScanningJobs() const {
    CWatchDogThread* thread = m_pWatchDogThread;
    if (!thread)
        return 0;
    EnterCriticalSection(&thread->m_csLock);
    const UINT jobs = thread->m_unScanningJobs;
    LeaveCriticalSection(&thread->m_csLock);
    return jobs;
}

void CTelvaSession::WatchDog(BOOL background) {
    // The main window joins and deletes the thread at its end: without one nothing starts.
    if (m_pWatchDogThread || !m_pMainDlg || !m_pMainDlg->GetMainWindowHandle())
        return;
    if (background && m_pMainDlg->IsWatchDogRunning())
        return;
    if (!m_pMainDlg->BeginWatchDogLaunch())
        return; // another pair is creating its thread
    if (!(background && m_pMainDlg->IsWatchDogRunning())) {
        if (!CheckEmptyFolder(&m_bExit)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::WatchDog CheckEmptyFolder(%s)(%s) FALSE",
                      CString(m_MonitoredPathInfo.szPath), m_strNasRootPath);
            SetValidSession(FALSE);
        } else if (auto* thread = static_cast<CWatchDogThread*>(AfxBeginThread(
                       RUNTIME_CLASS(CWatchDogThread), THREAD_PRIORITY_NORMAL, kWatchDogStack, CREATE_SUSPENDED))) {
            thread->m_bAutoDelete = FALSE;
            thread->m_pSession = this;
            thread->m_pMainDlg = m_pMainDlg;
            thread->m_hMainWnd = m_pMainDlg->GetMainWindowHandle();
            thread->m_bBackground = background;
            m_pWatchDogThread = thread;
            SetForegroundWindow(thread->m_hMainWnd);
            if (thread->ResumeThread() != static_cast<DWORD>(-1))
                m_pMainDlg->SetWatchDogRunning(TRUE);
        }
    }
    m_pMainDlg->EndWatchDogLaunch();
}

void CTelvaSession::OnTraymenuSyncNow() {
    // The NAS's log is read at once as well.
    m_bSyncNow = 1;
    m_bConnecting = 1;
    if (m_hPollingEvent)
        SetEvent(m_hPollingEvent);
    if (CheckStopAction(0))
        return;
    if (CWatchDogThread* thread = m_pWatchDogThread) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::OnTraymenuSyncNow(%s)(Close WatchDogThread)", m_strNasRootPath);
        thread->PostThreadMessage(WM_WATCHDOG_CANCEL, 0, 0);
        m_bRestartWatchDog = 1;
        return;
    }
    WatchDog(FALSE);
}

namespace {

// Joins a watchdog thread that has ended or is ending and deletes it.
void JoinWatchDogThread(CWatchDogThread* thread) {
    const HANDLE handle = thread->m_hThread;
    for (;;) {
        if (!handle || WaitForSingleObject(handle, 10) == WAIT_OBJECT_0)
            break;
        // The thread may post to this thread's windows while it ends.
        MSG msg;
        for (int i = 0; i < 5 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    delete thread;
}

} // namespace

void CTelvaSession::OnWatchDogEnded(WPARAM outcome) {
    CWatchDogThread* thread = m_pWatchDogThread;
    if (thread) {
        if (outcome == 1)
            SaveRefreshCacheTime();
        JoinWatchDogThread(thread);
        m_pWatchDogThread = nullptr;
    }
    if (m_bExit)
        return;
    m_bDuringWatchDogScan = 0;
    UpdateStatus(TRUE);
    if (m_bRestartWatchDog) {
        m_bRestartWatchDog = 0;
        WatchDog(FALSE);
    }
}

void CTelvaSession::StopWatchDog() {
    CWatchDogThread* thread = m_pWatchDogThread;
    if (!thread)
        return;
    // The pair's stop makes every report of the pass's jobs answer "abort"; the pass then
    // ends by itself and keeps its temporary tree for the repair that follows.
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(Stop watchdog thread)(%s)", m_strNasRootPath);
    JoinWatchDogThread(thread);
    m_pWatchDogThread = nullptr;
    m_bRestartWatchDog = 0;
}
