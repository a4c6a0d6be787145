// The main window's timers: the end of a LAN NAS search, the login retry, the tray
// refresh, the LAN announcements and peer queries, the free-up check, the resource sample
// with the memory check, and the page refresh. Each does a short piece of work on the
// window's thread; every WM_TIMER then goes on to the tray window, which shares the ids.
#include "TelvaApp.h"
#include "TelvaDlg.h"

#include "EnumNasShare.h"

#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "TrayPopupDialog.h"

#include "Clock.h"
#include "Handles.h"
#include "ProcessInfo.h"
#include "SystemInfo.h"

#include <cstdlib>
#include <ctime>

namespace {

// A connection whose login failed for a reason that can pass, or that waits in a state
// the NAS leaves again.
bool WaitsForLoginRetry(const ConnectionTrayValues& v) {
    switch (v.nLastError) {
    case -3:
    case -23:
    case -24:
    case -12:
    case -11:
    case -5:
    case -4:
        return true;
    default:
        break;
    }
    return v.nStateCode == 6 || v.nStateCode == 7 || v.nStateCode == 4 || v.nStateCode == 8;
}

} // namespace

UINT CTelvaDlg::RetryLoginPeriod() {
    return static_cast<UINT>((5000 + rand() % 1000) * 600);
}

void CTelvaDlg::OnTimer(UINT_PTR nIDEvent) {
    switch (nIDEvent) {
    case TELVA_TIMER_NAS_ENUMERATION:
        // The search stays marked started, so that a later request starts no second one.
        KillTimer(TELVA_TIMER_NAS_ENUMERATION);
        if (m_pEnumNasShare) {
            delete m_pEnumNasShare;
            m_pEnumNasShare = nullptr;
        }
        break;
    case TELVA_TIMER_RETRY_LOGIN: {
        KillTimer(TELVA_TIMER_RETRY_LOGIN);
        ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections())
            if (connection && WaitsForLoginRetry(connection->GetTrayValues()))
                connection->WakeForLoginRetry();
        srand(static_cast<unsigned>(time(nullptr)));
        const UINT elapse = RetryLoginPeriod();
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnTimer Next check retry login time (%d min)", elapse / 60000);
        SetTimer(TELVA_TIMER_RETRY_LOGIN, elapse, nullptr);
        break;
    }
    case TELVA_TIMER_UI_REFRESH:
        RetryPipeThread();
        if (m_bTrayTextDirty.exchange(FALSE))
            UpdateTrayState();
        if (m_bTrayIconDirty.exchange(FALSE))
            UpdateTrayIconState();
        if (m_bPopupListDirty.exchange(FALSE)) {
            HWND popup = m_pTray ? m_pTray->GetTrayPopupWindow() : nullptr;
            if (popup && ::IsWindowVisible(popup))
                ::PostMessageW(popup, WM_TELVA_TRAY_RECENT_FILES, 0, 0);
        }
        break;
    case TELVA_TIMER_IP_CHANGE:
        KillTimer(TELVA_TIMER_IP_CHANGE);
        RunLanAnnouncePass(TELVA_TIMER_IP_CHANGE);
        break;
    case TELVA_TIMER_LAN_ANNOUNCE:
    case TELVA_TIMER_LAN_PEER_QUERY:
        RunLanAnnouncePass(static_cast<UINT>(nIDEvent));
        break;
    case TELVA_TIMER_FREE_UP_CHECK:
        KillTimer(TELVA_TIMER_FREE_UP_CHECK);
        if (IMainWindowService* services = TelvaGetMainWindow())
            services->GetCheckFreeUpSpaceMSTime(0);
        break;
    case TELVA_TIMER_SAMPLING:
        if (TelvaDebugMask() >= 0x107F) {
            CpuUsageSampler& sampler = CpuUsageSampler::Instance();
            sampler.BindSystemTimes();
            MEMORYSTATUSEX memory{};
            memory.dwLength = sizeof(memory);
            GlobalMemoryStatusEx(&memory);
            PROCESS_MEMORY_COUNTERS_EX counters{};
            GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                                 sizeof(counters));
            int processCpu = 0, systemCpu = 0;
            for (int attempt = 0; attempt < 5; ++attempt) {
                Sleep(200);
                ULONGLONG busy = 0;
                processCpu = sampler.GetProcessCpuUsage(&systemCpu, &busy, nullptr);
                if (systemCpu >= 1)
                    break;
            }
            TELVA_LOG(TELVA_LOG_INFO, L"CPU(process=%d/total=%d) Virtual Memory(process=%d/total=%d)",
                      processCpu, systemCpu, static_cast<int>(counters.PrivateUsage / 1024),
                      static_cast<int>(memory.ullTotalPageFile / 1024));
            CheckMemory(nullptr);
        }
        break;
    case TELVA_TIMER_PAGE_REFRESH:
        KillTimer(TELVA_TIMER_PAGE_REFRESH);
        break;
    default:
        break;
    }
    CTrayDialog::OnTimer(nIDEvent);
}

void CTelvaDlg::CheckMemory(int* pRelaunched) {
    if (pRelaunched)
        *pRelaunched = 0;
    if (m_bSlientRelaunch)
        return;
    ULONGLONG available = 0, total = 0;
    if (!TelvaUtils::GetAvailableVirtualMemSize(available, total)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::CheckMemory GetAvailableVirtualMemSize failed(%d)",
                  GetLastError());
        return;
    }
    const CString availableText = TelvaUtils::FormatSizeWithUnit(FALSE, static_cast<LONGLONG>(available));
    const CString totalText = TelvaUtils::FormatSizeWithUnit(FALSE, static_cast<LONGLONG>(total));
    if (available < TELVA_MIN_VIRTUAL_MEMORY) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaDlg::CheckMemory Remaining virtual memory (%s)(%lld bytes)/(%s)(%lld bytes) too low",
            availableText, available, totalText, total);
        SlientRelaunch(FALSE);
        if (pRelaunched)
            *pRelaunched = 1;
        return;
    }
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaDlg::CheckMemory Remaining virtual memory (%s)(%lld bytes)/(%s)(%lld bytes)",
              availableText, available, totalText, total);
}

HWND CTelvaDlg::GetSelfTestDialog() const {
    return IsSelfTestMode() ? m_hSelfTestDialog.load() : nullptr;
}

void CTelvaDlg::PostStatusChanged(IConnectionService* connection) {
    const HWND dialog = GetSelfTestDialog();
    if (dialog && connection && m_ConnectionArray.GetCount() > 0 && m_ConnectionArray.GetAt(0) == connection)
        ::PostMessageW(dialog, WM_TELVA_SELF_TEST_STATUS, 0, 0);
}

void CTelvaDlg::SlientRelaunch(BOOL bForce) {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SlientRelaunch");
    if (!bForce && m_bSlientRelaunch)
        return;
    // A running self-test decides: its adding-paired-folder run stops, any other page has
    // the program relaunched.
    if (!bForce) {
        if (const HWND dialog = GetSelfTestDialog()) {
            ::PostMessageW(dialog, WM_TELVA_SELF_TEST_RELAUNCH, 0, 0);
            return;
        }
    }
    m_bSlientRelaunch = TRUE;
    if (RelaunchProgram(L"slient_launch_telva"))
        ExitProgram();
}
