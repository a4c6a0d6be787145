// Space-saving mode on the controller's side: the schedule that decides when a free-up pass
// starts (timer 7), the thread that starts a pass on every connection and notices its end,
// the bookkeeping of a finished pass, and the two workers that make the sessions' online-only
// placeholders and carry out the shell extension's pin requests.
#include "TelvaDlg.h"

#include "CloudFileMan.h"
#include "ConfigKey.h"
#include "DialogLock.h"
#include "MainWindowService.h"
#include "PageFactoryService.h"
#include "PinStateText.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"
#include "WorkerThread.h"

#include "Win32.h"

#include <algorithm>

namespace {

// Two flags and one event drive a free-up pass: m_bTriggerFreeUpSpace means a pass is wanted,
// m_bDuringFreeUpSpace that one runs. GetCheckFreeUpSpaceMSTime raises the first and signals the
// event; RunFreeUpSpaceStep, on the free-up thread, turns it into the second or, while a pass
// runs, counts the sessions still busy. When none is left, FreeUpSpaceFinished stores the times
// from which the next check measures. The other two workers drain lists guarded by m_hDialogMutex
// and sleep on events of their own, which the queue methods signal after adding an entry.
// StopSpaceSavingThreads ends all three threads.
constexpr LPCWSTR kSpaceSavingKey = L"\\Settings\\SpaceSaving";
// Tells the space-saving page that a pass started or ended.
constexpr UINT kFreeUpStateChanged = WM_USER + 2151;
// FILETIME counts in units of 100 ns: 86,400 seconds of 10,000,000 units each make 864,000,000,000
// units a day.
constexpr LONGLONG kDayUnits = 864000000000LL;
constexpr LONGLONG kSecondUnits = 10000000LL;
constexpr DWORD kPassRecountMs = 60000;
constexpr DWORD kSynchronisingWaitMs = 2000;
constexpr unsigned kFreeUpThreadStack = 10240;
constexpr DWORD kWorkerStopWaitMs = 500;
constexpr DWORD kCreateUnpinnedStopWaitMs = 5000;

// An all-zero FILETIME stands for a time that was never set, so both halves have to be zero for it
// to count as missing.
bool HasTime(const FILETIME& t) {
    return t.dwLowDateTime != 0 || t.dwHighDateTime != 0;
}

// Joins the two halves into one signed number so that times can be subtracted and compared
// directly. The high half is widened before the shift; shifted as a 32-bit value it would be lost.
// High 1 and low 0 give 4,294,967,296.
LONGLONG Units(const FILETIME& t) {
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

FILETIME FromUnits(LONGLONG units) {
    FILETIME t{};
    t.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFF);
    t.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(units) >> 32);
    return t;
}

CString TimeText(LONGLONG units) {
    const FILETIME t = FromUnits(units);
    return TelvaUtils::FormatTime(&t);
}

CString Decimal(LONGLONG value) {
    CString text;
    text.Format(L"%lld", value);
    return text;
}

} // namespace

// Length of the period in days for the chosen mode. Mode 4 shares the one-day period of mode 1,
// but its daily check also looks at the disks before it starts a pass. An unknown mode gives 0,
// which the schedule check and the end of a pass test for, so no pass starts by the calendar.
int CTelvaDlg::GetFreeUpSpaceDays() const {
    switch (m_CurrentSettings.nFreeUpSpaceMode) {
    case 1:
    case 4:
        return 1;
    case 2:
        return 7;
    case 3:
        return 30;
    default:
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::GetCheckFreeUpSpaceMSTime Unknown Mode(%d)",
                  m_CurrentSettings.nFreeUpSpaceMode);
        return 0;
    }
}

// A round counts as active from the trigger on, before the first session has begun, so that
// callers also see a pass that is still waiting for the thread.
BOOL CTelvaDlg::IsFreeUpSpaceRoundActive() const {
    return m_bDuringFreeUpSpace || m_bTriggerFreeUpSpace;
}

BOOL CTelvaDlg::ArmFreeUpCheckTimer(ULONGLONG ms) {
    // Longer periods than the platform's timers take fire at its largest one; the check
    // then arms the timer again with what is left.
    const UINT capped = static_cast<UINT>(std::min<ULONGLONG>(ms, 0x7FFFFFFF));
    // Monthly mode shows the cap at work: 30 days are 2,592,000,000 ms, but the timer gets
    // 2,147,483,647 ms, about 24.9 days. The check that follows finds 24 full days gone by, starts
    // no pass and arms the remaining 5.1 days. The result is FALSE when there is no window to own
    // the timer.
    return GetSafeHwnd() && SetTimer(TELVA_TIMER_FREE_UP_CHECK, capped, nullptr) != 0;
}

// Decides between three outcomes: start a pass now, wait for the rest of the current period, or
// begin a new period. With bForce set the calendar, the disk check and bEnableFreeUpSpace are all
// bypassed; only a round already active still prevents the pass.
void CTelvaDlg::GetCheckFreeUpSpaceMSTime(int bForce) {
    const int days = GetFreeUpSpaceDays();
    // A second trigger during a round would make the thread start another pass right after the
    // present one, so the schedule is left alone until the round has ended.
    if (m_bDuringFreeUpSpace || m_bTriggerFreeUpSpace) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaDlg::GetCheckFreeUpSpaceMSTime m_bDuringFreeUpSpace(%d)||m_bTriggerFreeUpSpace(%d)",
                  static_cast<BOOL>(m_bDuringFreeUpSpace), static_cast<BOOL>(m_bTriggerFreeUpSpace));
        return;
    }
    GlobalSettingInfo& s = m_CurrentSettings;
    FILETIME nowTime{};
    GetSystemTimeAsFileTime(&nowTime);
    const LONGLONG now = Units(nowTime);
    // The reference is the later of the last pass's end and the current period's start.
    LONGLONG reference = 0;
    if (HasTime(s.ftLastFreeUpSpaceTime))
        reference = Units(s.ftLastFreeUpSpaceTime);
    if (HasTime(s.ftEnableFreeUpSpaceTime))
        reference = std::max(reference, Units(s.ftEnableFreeUpSpaceTime));

    BOOL trigger = bForce ? TRUE : FALSE;
    if (!bForce && s.bEnableFreeUpSpace && days != 0 && reference != 0) {
        // The division drops the part of a day: in weekly mode 6 days and 23 hours give 6 and are
        // ignored, while exactly 7 days give 7 and trigger. A reference in the future counts as 0
        // days rather than as a negative number.
        const LONGLONG diff = reference < now ? (now - reference) / kDayUnits : 0;
        if (diff < days) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaDlg::GetCheckFreeUpSpaceMSTime TriggerFreeUpSpace ignored (Day=%d)(diff=%d)", days,
                      static_cast<int>(diff));
        } else {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaDlg::GetCheckFreeUpSpaceMSTime TriggerFreeUpSpace Trigger (Day=%d)(diff=%d)", days,
                      static_cast<int>(diff));
            if (s.nFreeUpSpaceMode != 4) {
                trigger = TRUE;
            } else {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaDlg::GetCheckFreeUpSpaceMSTime TriggerFreeUpSpace Check FREE_UP_SPACE_BY_DISK_SIZE");
                // A stored percentage of 0 means that none was chosen, and 5 is used instead.
                const int reserve = s.nDiskReservedPercentage ? s.nDiskReservedPercentage : 5;
                ConnectionWalk walk(*this);
                for (IConnectionService* connection : walk.Connections()) {
                    // One connection whose disk is below the reserve is enough, since the pass is
                    // then started on the connections together. If none is, trigger stays FALSE
                    // and the code below begins a new one-day period, so the disks are looked at
                    // again a day later.
                    if (connection->IsDiskBelowReserve(reserve)) {
                        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::GetCheckFreeUpSpaceMSTime TriggerFreeUpSpace Check "
                                                  L"FREE_UP_SPACE_BY_DISK_SIZE(Trigger)");
                        trigger = TRUE;
                        break;
                    }
                }
            }
        }
    }
    if (trigger) {
        // The flag is set before the event is signalled, because the thread reads it as soon as it
        // wakes. If the thread has no event yet the flag simply stays set, and the first step of
        // the thread, which comes before its first wait, picks it up.
        m_bTriggerFreeUpSpace = TRUE;
        if (m_hFreeUpSpaceEvent) {
            ResetEvent(m_hFreeUpSpaceEvent);
            SetEvent(m_hFreeUpSpaceEvent);
        }
        return;
    }

    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::GetCheckFreeUpSpaceMSTime !bTrigger");
    // With the mode switched off or no cloud file manager there is nothing to schedule, and a
    // timer left from earlier settings is removed.
    if (!s.bEnableFreeUpSpace || !g_pCloudFileMan) {
        if (GetSafeHwnd())
            KillTimer(TELVA_TIMER_FREE_UP_CHECK);
        return;
    }
    const LONGLONG period = static_cast<LONGLONG>(days) * 86400;
    const LONGLONG elapsed = reference != 0 && reference < now ? (now - reference) / kSecondUnits : 0;
    // Inside a running period only the rest is armed, so that restarts of the program or repeated
    // checks do not push the pass further away. Weekly mode with 2 days gone: 604,800 - 172,800 =
    // 432,000 seconds, armed as 432,000,000 ms.
    if (reference != 0 && elapsed > 0 && elapsed < period) {
        const LONGLONG rest = period - elapsed;
        ArmFreeUpCheckTimer(static_cast<ULONGLONG>(rest) * 1000);
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::GetCheckFreeUpSpaceMSTime SetTimer(TIMER_CHECK_FREE_UP_SPACE)(2) Next trigger time(%s)",
                  TimeText(now + rest * kSecondUnits));
        return;
    }
    // No reference, a full period gone by without a pass, or a reference in the future (the
    // clock was set back): a new period starts now.
    s.ftEnableFreeUpSpaceTime = nowTime;
    // The settings in memory keep the FILETIME, while the registry gets whole seconds as decimal
    // text. A result of 0 or less counts as a failed conversion: the stored value then stays as it
    // was, though the new period already applies in memory.
    const LONGLONG seconds = TelvaFileTimeToSeconds(nowTime);
    if (seconds > 0) {
        CConfigKey key;
        if (OpenSettingsKey(key, kSpaceSavingKey))
            key.SetText(L"EnableFreeUpSpaceTime", Decimal(seconds));
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::GetCheckFreeUpSpaceMSTime UpdateEnableFreeUpSpaceTime(%s)",
                  Decimal(seconds));
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::GetCheckFreeUpSpaceMSTime convert_file_time(Failed)(%d)",
                  GetLastError());
    }
    TELVA_LOG(TELVA_LOG_ERROR,
              L"CTelvaDlg::GetCheckFreeUpSpaceMSTime SetTimer(TIMER_CHECK_FREE_UP_SPACE) Next trigger time(%s)",
              TimeText(now + period * kSecondUnits));
    ArmFreeUpCheckTimer(static_cast<ULONGLONG>(period) * 1000);
}

// Changes no size itself. It wakes the free-up thread, which counts the busy sessions again and
// ends the pass if none is left, without waiting for the next recount. Outside a pass there is
// nothing to count, so the call is only logged.
void CTelvaDlg::UpdateFreeUpSpaceSize() {
    if (!m_bDuringFreeUpSpace) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpdateFreeUpSpaceSize !m_bDuringFreeUpSpace");
        return;
    }
    if (m_hFreeUpSpaceEvent) {
        ResetEvent(m_hFreeUpSpaceEvent);
        SetEvent(m_hFreeUpSpaceEvent);
    }
}

void CTelvaDlg::PostToSpaceSavingPage() {
    // The message is posted rather than sent: the free-up thread calls this too, and it must not
    // wait for the window's thread. Without a main window service or an open page nothing happens.
    if (IMainWindowService* services = TelvaGetMainWindow())
        if (HWND page = services->GetPageWindow(TELVA_PAGE_FREE_UP_SPACE))
            ::PostMessageW(page, kFreeUpStateChanged, 0, 0);
}

// Runs on the free-up thread, both when the last session is done and when a trigger found no
// connection willing to start. The second case is recorded as a finished pass too, so the schedule
// measures a full period from it instead of triggering again at once.
void CTelvaDlg::FreeUpSpaceFinished() {
    GlobalSettingInfo& s = m_CurrentSettings;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Both times get the same value, so the check, which takes the later of the two, measures the
    // next period from the end of this pass.
    s.ftLastFreeUpSpaceTime = now;
    s.ftEnableFreeUpSpaceTime = now;
    // The freed bytes are copied here because the counter is set back to 0 further down. Moving
    // that reset above this line would store 0 as the size of the pass.
    s.llFreeUpSize = static_cast<LONGLONG>(m_un64FreedBytes.load());
    const LONGLONG seconds = TelvaFileTimeToSeconds(now);
    CConfigKey key;
    const bool opened = OpenSettingsKey(key, kSpaceSavingKey);
    if (seconds > 0) {
        if (opened) {
            key.SetText(L"LastFreeUpSpaceTime", Decimal(seconds));
            key.SetText(L"EnableFreeUpSpaceTime", Decimal(seconds));
            key.SetText(L"FreeUpSize", Decimal(s.llFreeUpSize));
        }
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::FreeUpSpaceFinished update time and size");
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::FreeUpSpaceFinished convert_file_time(Failed)(%d)", GetLastError());
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::FreeUpSpaceFinished Free up space finished(%s)",
              TelvaUtils::FormatTime(&now));

    // The flags are cleared before the page is told, so that a page which asks for the state on
    // receiving the message finds the round ended.
    m_bTriggerFreeUpSpace = FALSE;
    m_bDuringFreeUpSpace = FALSE;
    m_un64FreedBytes = 0;
    if (GetSafeHwnd())
        KillTimer(TELVA_TIMER_FREE_UP_CHECK);
    PostToSpaceSavingPage();
    // The mark of an interrupted pass is taken back in memory and in the registry. Left in place,
    // it would make the next pass count on from the size of this one.
    s.bDuringFreeUpSpace = 0;
    if (opened)
        key.DeleteValue(L"DuringFreeUpSpace");

    const int days = GetFreeUpSpaceDays();
    if (s.bEnableFreeUpSpace && g_pCloudFileMan && days != 0) {
        const LONGLONG period = static_cast<LONGLONG>(days) * 86400;
        ArmFreeUpCheckTimer(static_cast<ULONGLONG>(period) * 1000);
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::FreeUpSpaceFinished SetTimer(TIMER_CHECK_FREE_UP_SPACE) Next trigger time(%s)",
                  TimeText(Units(now) + period * kSecondUnits));
    }
}

// One round of the free-up thread. While a pass runs it counts the sessions still busy and closes
// the pass at zero; otherwise it starts a pass if one was triggered. The result is that count,
// from which the thread chooses how long to sleep.
UINT CTelvaDlg::RunFreeUpSpaceStep() {
    UINT sum = 0;
    if (m_bDuringFreeUpSpace) {
        // The pass is over once no session of any connection is still in its part of it.
        ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections()) {
            UINT count = 0;
            connection->ForEachSession([&](ISessionService* session) {
                // A disabled session is left out even if it still claims to be in the pass, so it
                // cannot keep the pass open.
                if (session->IsEnabled() && session->IsDuringFreeUpSpace())
                    ++count;
            });
            if (count != 0) {
                sum += count;
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaDlg::FreeUpSpaceThread(%s) DuringFreeUpSpace(%d) totoal DuringFreeUpSpace(%d)",
                          connection->GetServerName(), count, sum);
            }
        }
        if (sum == 0)
            FreeUpSpaceFinished();
        return sum;
    }
    if (!m_bTriggerFreeUpSpace)
        return 0;
    // A pass interrupted by the end of the program counts on from what it had freed.
    m_un64FreedBytes = m_CurrentSettings.bDuringFreeUpSpace ? static_cast<ULONGLONG>(m_CurrentSettings.llFreeUpSize)
                                                            : 0;
    {
        ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections()) {
            // TriggerFreeUpSpace stands first in the condition on purpose: every connection has to
            // be asked, also after one has started. With the operands swapped, the short circuit
            // would skip all connections behind the first that agreed. Only the first success goes
            // on to set the flag and the registry value.
            if (!connection->TriggerFreeUpSpace() || m_bDuringFreeUpSpace)
                continue;
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::FreeUpSpaceThread Start Free Up Space");
            m_bDuringFreeUpSpace = TRUE;
            CConfigKey key;
            // Preset to an error so that a key that cannot be opened is logged like a failed
            // write. The pass goes on either way; what is lost is the mark that tells a later
            // start that this pass was interrupted.
            LSTATUS written = ERROR_INVALID_HANDLE;
            if (OpenSettingsKey(key, kSpaceSavingKey))
                written = key.SetDword(L"DuringFreeUpSpace", 1);
            if (written != ERROR_SUCCESS)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::FreeUpSpaceThread RegSetValueEx(TELVA_SETTINGS_SPACE_SAVING_FREE_UP_SPACE) "
                          L"failed(%d)",
                          written);
        }
    }
    // Cleared only after m_bDuringFreeUpSpace has been set. In the other order there would be a
    // moment with both flags down, in which a schedule check could trigger a second pass.
    m_bTriggerFreeUpSpace = FALSE;
    if (!m_bDuringFreeUpSpace) {
        FreeUpSpaceFinished();
        PostToSpaceSavingPage();
    }
    return sum;
}

unsigned __stdcall CTelvaDlg::FreeUpSpaceThread(void* parameter) {
    auto* dlg = static_cast<CTelvaDlg*>(parameter);
    // The step comes before the wait, so a trigger raised before the thread ran is not missed. The
    // flags are tested again after the step, since a stop may be asked for while it works and the
    // wait might then have no end.
    while (!dlg->m_bExiting && !dlg->m_bStopFreeUpSpace) {
        const UINT sum = dlg->RunFreeUpSpaceStep();
        if (!dlg->m_hFreeUpSpaceEvent) {
            dlg->m_bStopFreeUpSpace = 1;
            break;
        }
        if (dlg->m_bExiting || dlg->m_bStopFreeUpSpace)
            break;
        // During a pass the sessions are counted again at least every minute.
        WaitForSingleObject(dlg->m_hFreeUpSpaceEvent, sum > 0 ? kPassRecountMs : INFINITE);
    }
    return 0;
}

DWORD CTelvaDlg::StartFreeUpSpaceThread() {
    // One free-up thread at a time: a second start is refused with ERROR_INVALID_HANDLE, as is a
    // start without the cloud file manager.
    if (m_hFreeUpSpaceThread || !g_pCloudFileMan)
        return ERROR_INVALID_HANDLE;
    return telvaworker::Start(m_hFreeUpSpaceThread, m_hFreeUpSpaceEvent, m_bStopFreeUpSpace, kFreeUpThreadStack,
                              &CTelvaDlg::FreeUpSpaceThread, this,
                              L"CTelvaDlg::StartFreeUpSpaceThread Create event failed(%d)!",
                              L"CTelvaDlg::StartFreeUpSpaceThread Create thread failed(%d)");
}

// ---------------------------------------------------------------------------------------
// The create-unpinned-file worker

void CTelvaDlg::QueueCreateUnpinnedFile(BOOL add, ISessionService* session) {
    if (!session)
        return;
    bool appended = false;
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        auto listed = std::find(m_CreateUnpinnedSessions.begin(), m_CreateUnpinnedSessions.end(), session);
        if (add && listed == m_CreateUnpinnedSessions.end()) {
            m_CreateUnpinnedSessions.push_back(session);
            appended = true;
        } else if (!add && listed != m_CreateUnpinnedSessions.end()) {
            m_CreateUnpinnedSessions.erase(listed);
        }
    }
    // Signalled after the mutex is released, so that the woken worker does not run straight into
    // it. A removal or a duplicate gives the worker nothing new and wakes nobody.
    if (appended && m_hCreateUnpinnedEvent)
        SetEvent(m_hCreateUnpinnedEvent);
}

unsigned __stdcall CTelvaDlg::CreateUnpinnedFileWorker(void* parameter) {
    auto* dlg = static_cast<CTelvaDlg*>(parameter);
    {
        DialogLock lock(dlg->m_hDialogMutex, dlg->m_bExiting);
        // The worker begins with an empty list; entries from before this point are dropped.
        dlg->m_CreateUnpinnedSessions.clear();
    }
    while (!dlg->m_bExiting && !dlg->m_bStopCreateUnpinned) {
        ISessionService* session = nullptr;
        {
            DialogLock lock(dlg->m_hDialogMutex, dlg->m_bExiting);
            if (!dlg->m_CreateUnpinnedSessions.empty()) {
                // Only the removal from the list happens under the mutex. The session's work runs
                // after the lock is gone, so others can queue and remove sessions meanwhile, and
                // the continue below empties the list before the thread sleeps.
                session = dlg->m_CreateUnpinnedSessions.front();
                dlg->m_CreateUnpinnedSessions.erase(dlg->m_CreateUnpinnedSessions.begin());
            }
        }
        if (session) {
            // A session leaves the list (under the mutex) before it goes: one taken here is
            // still there, and it stops its own work once it closes.
            session->CreateUnpinnedFileThread();
            continue;
        }
        if (!dlg->m_hCreateUnpinnedEvent) {
            dlg->m_bStopCreateUnpinned = 1;
            break;
        }
        WaitForSingleObject(dlg->m_hCreateUnpinnedEvent,
                            dlg->m_nTrayState == 1 ? kSynchronisingWaitMs : INFINITE);
    }
    return 0;
}

DWORD CTelvaDlg::StartCreateUnpinnedFileThread() {
    const DWORD started =
        telvaworker::Start(m_hCreateUnpinnedThread, m_hCreateUnpinnedEvent, m_bStopCreateUnpinned, 0,
                           &CTelvaDlg::CreateUnpinnedFileWorker, this,
                           L"CTelvaDlg::StartCreateUnpinnedFileThread Create event failed(%d)!",
                           L"CTelvaDlg::StartCreateUnpinnedFileThread Create thread failed(%d)");
    // After a failed start an event without a worker may be left over. It is closed and set to
    // null, which makes QueueCreateUnpinnedFile skip the signal. ERROR_INVALID_HANDLE is excepted
    // and leaves the event as it is.
    if (started != 0 && started != ERROR_INVALID_HANDLE && m_hCreateUnpinnedEvent) {
        CloseHandle(m_hCreateUnpinnedEvent);
        m_hCreateUnpinnedEvent = nullptr;
    }
    if (started == 0) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::StartCreateUnpinnedFileThread CreateUnpinnedFileThread(Success)");
        SetThreadPriority(m_hCreateUnpinnedThread, THREAD_PRIORITY_HIGHEST);
    }
    return started;
}

// ---------------------------------------------------------------------------------------
// The pin-state worker

void CTelvaDlg::QueuePinStatePath(const CString& text, LONGLONG request) {
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        // Requests are kept in order of arrival and, unlike the sessions above, are not checked
        // for duplicates: the same path may be queued with different request values, and the later
        // one has to be carried out last.
        m_PinStateQueue.push_back({text, request});
    }
    if (m_hConvertPinStateEvent)
        SetEvent(m_hConvertPinStateEvent);
}

void CTelvaDlg::QueuePinStateListFile(const CString& text, LONGLONG request) {
    QueuePinStatePath(text, request);
}

// Empties the queue one request at a time and holds the mutex just for taking it out, so parsing
// and the connections' work do not block the shell extension's next request.
void CTelvaDlg::RunPinStateRequests() {
    for (;;) {
        std::pair<CString, LONGLONG> item;
        {
            DialogLock lock(m_hDialogMutex, m_bExiting);
            if (m_PinStateQueue.empty())
                return;
            item = m_PinStateQueue.front();
            m_PinStateQueue.pop_front();
        }
        const std::vector<CString> paths = ParsePinStateText(item.first);
        // Text without a path, or a request value of 0 or less, is dropped without asking a
        // connection.
        if (paths.empty() || item.second <= 0)
            continue;
        ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections())
            if (connection->SyncFileWithFlag(paths, item.second))
                break;
    }
}

unsigned __stdcall CTelvaDlg::ConvertPinStateThread(void* parameter) {
    auto* dlg = static_cast<CTelvaDlg*>(parameter);
    while (!dlg->m_bExiting && !dlg->m_bStopConvertPinState) {
        dlg->RunPinStateRequests();
        if (!dlg->m_hConvertPinStateEvent) {
            dlg->m_bStopConvertPinState = 1;
            break;
        }
        if (dlg->m_bExiting || dlg->m_bStopConvertPinState)
            break;
        WaitForSingleObject(dlg->m_hConvertPinStateEvent, INFINITE);
    }
    return 0;
}

DWORD CTelvaDlg::StartConvertPinStateThread() {
    // Without the binder no worker is started, and the 0 returned is the same as for a successful
    // start, so a caller does not see this as an error.
    if (!VGetCloudFileBinder())
        return 0;
    return telvaworker::Start(m_hConvertPinStateThread, m_hConvertPinStateEvent, m_bStopConvertPinState, 0,
                              &CTelvaDlg::ConvertPinStateThread, this,
                              L"CTelvaDlg::StartConvertPinStateThread Create event failed(%d)!",
                              L"CTelvaDlg::StartConvertPinStateThread Create thread failed(%d)");
}

void CTelvaDlg::StopSpaceSavingThreads() {
    telvaworker::Stop(m_hFreeUpSpaceThread, m_hFreeUpSpaceEvent, m_bStopFreeUpSpace, kWorkerStopWaitMs);
    telvaworker::Stop(m_hConvertPinStateThread, m_hConvertPinStateEvent, m_bStopConvertPinState, kWorkerStopWaitMs);
    // This worker gets ten times the wait of the others, because it may be in the middle of a
    // session's CreateUnpinnedFileThread when the stop arrives. The three limits add up to 6
    // seconds.
    telvaworker::Stop(m_hCreateUnpinnedThread, m_hCreateUnpinnedEvent, m_bStopCreateUnpinned,
                      kCreateUnpinnedStopWaitMs);
}
