// The guides stage of the start-up and the two picture guides' threads: which guide a start
// shows, the start of a guide's thread (one of each kind at a time), its end with the
// stored notice version and the start-up's next stage, and the region question that the
// loading stage asks first.
#include "TelvaApp.h"
#include "TelvaDlg.h"

#include "ConfigKey.h"
#include "MainWindowService.h"
#include "QuickStartDlg.h"
#include "QuickStartThread.h"
#include "RegionDlg.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Threads.h"
#include "User.h"

namespace {

// The thread of a guide, made suspended and not auto-deleting, with the main window to tell
// at its end.
template <class Thread> Thread* NewGuideThread(HWND notify) {
    auto* thread = static_cast<Thread*>(
        AfxBeginThread(RUNTIME_CLASS(Thread), THREAD_PRIORITY_NORMAL, 100000, CREATE_SUSPENDED));
    if (!thread)
        return nullptr;
    thread->m_bAutoDelete = FALSE;
    thread->m_hNotifyWnd = notify;
    return thread;
}

void BringCallersWindowToFront() {
    CWinThread* current = AfxGetThread();
    CWnd* main = current ? current->GetMainWnd() : nullptr;
    ::SetForegroundWindow(main ? main->GetSafeHwnd() : nullptr);
}

// A guide's start: nothing while one is being started (the flag is shared by both guides);
// with its thread running only the caller's window comes to the front.
template <class Thread, class Fill>
void StartGuideThread(HWND notify, Thread*& member, std::atomic<BOOL>& starting, Fill fill) {
    if (starting)
        return;
    if (member) {
        BringCallersWindowToFront();
        return;
    }
    starting = TRUE;
    if (Thread* thread = NewGuideThread<Thread>(notify)) {
        fill(*thread);
        member = thread;
        BringCallersWindowToFront();
        thread->ResumeThread();
    }
    starting = FALSE;
}

// Waits for a guide's thread and frees it; a wait that fails ends the thread.
template <class Thread> void JoinGuideThread(Thread*& member, WPARAM exitCode) {
    Thread* thread = member;
    if (!thread)
        return;
    if (thread->m_hThread && WaitForSingleObject(thread->m_hThread, INFINITE) != WAIT_OBJECT_0)
        TerminateThread(thread->m_hThread, static_cast<DWORD>(exitCode));
    delete thread;
    member = nullptr;
}

} // namespace

LRESULT CTelvaDlg::OnShowWhatsNew(WPARAM, LPARAM) {
    if (!m_pCloudQuickStartThread && m_Globals.dwNotShowQuickStart == 0)
        ShowQuickStartGuide(TRUE);
    if (!m_pQuickStartThread) {
        CConfigKey root;
        DWORD shown = 0;
        const bool stored = root.Create(m_strRegRoot, KEY_READ | KEY_WRITE) == ERROR_SUCCESS &&
                            root.QueryDword(L"ShowWhatsNewVer", shown);
        // The notice of this version: 1 for a version with release notes, else none.
        const DWORD notice = TelvaUtils::GetWhatsNewVersion(m_strVersion) ? 1 : 0;
        if (stored && notice != 0) {
            if (shown < notice)
                ShowCloudQuickStartGuide(1, 0);
            else if (m_Globals.dwSmartWarningConfirm == 0)
                ShowCloudQuickStartGuide(1, 1);
        } else {
            if (m_ConnectionArray.GetCount() > 0)
                m_bExistingUser = TRUE;
            ShowCloudQuickStartGuide(1, 0);
        }
    }
    // The last stage does not wait for a guide: a guide nobody closes (there may be no one to
    // see it) must not keep every pair from starting. Its end handler finds the stage run.
    PostMessage(WM_TELVA_INIT_CONTINUE, 0, 0);
    return 0;
}

void CTelvaDlg::ShowQuickStartGuide(BOOL bAuto) {
    // The shut-down has closed the guides already; one started now (a message still queued
    // when the shut-down pumps) would outlive the window.
    if (m_bExiting)
        return;
    const BOOL show = bAuto && m_Globals.dwNotShowQuickStart ? FALSE : TRUE;
    StartGuideThread(GetSafeHwnd(), m_pQuickStartThread, m_bGuideStarting,
                     [show](CQuickStartThread& thread) { thread.m_bShow = show; });
}

void CTelvaDlg::ShowCloudQuickStartGuide(int nArg1, int nArg2) {
    if (m_bExiting)
        return;
    // The start-up and the quick start's end ask for the prompt after the guide while it has
    // not been acknowledged; the release notes' guide does not.
    StartGuideThread(GetSafeHwnd(), m_pCloudQuickStartThread, m_bGuideStarting,
                     [this, nArg1, nArg2](CCloudQuickStartThread& thread) {
                         m_bSpaceSavingPromptRequested = nArg1 != 0 && m_Globals.dwSmartWarningConfirm == 0;
                         thread.m_nMode = nArg2;
                     });
}

LRESULT CTelvaDlg::OnQuickStartComplete(WPARAM wParam, LPARAM) {
    JoinGuideThread(m_pQuickStartThread, wParam);
    m_Globals.dwNotShowQuickStart = 1;
    CConfigKey root;
    const bool open = root.Create(m_strRegRoot, KEY_READ | KEY_WRITE) == ERROR_SUCCESS;
    for (LPCWSTR name : {L"NotShowQuickStart", L"ShowWhatsNewVer"})
        if (!open || root.SetDword(name, 1) != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnQuickStartComplete RegSetValueEx(Failed)");
    if (!m_bStartupContinued && !m_bExiting) {
        if (m_Globals.dwSmartWarningConfirm)
            PostMessage(WM_TELVA_INIT_CONTINUE, 0, 0);
        else
            ShowCloudQuickStartGuide(1, 1);
    }
    return 0;
}

LRESULT CTelvaDlg::OnCloudQuickStartComplete(WPARAM wParam, LPARAM) {
    JoinGuideThread(m_pCloudQuickStartThread, wParam);
    CConfigKey root;
    if (root.Create(m_strRegRoot, KEY_READ | KEY_WRITE) != ERROR_SUCCESS ||
        root.SetDword(L"ShowWhatsNewVer", 1) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnCloudQuickStartComplete RegSetValueEx(Failed)");
    if (!m_bStartupContinued && !m_bExiting)
        PostMessage(WM_TELVA_INIT_CONTINUE, 0, 0);
    return 0;
}

LRESULT CTelvaDlg::OnNotifyQuickStartWindow(WPARAM, LPARAM) {
    // The import's copy window comes back where it was hidden.
    {
        std::lock_guard guard(m_copyWindowLock);
        if (m_hActiveCopyWindow && ::IsWindow(m_hActiveCopyWindow))
            ::PostMessageW(m_hActiveCopyWindow, WM_USER + 1930, 0, 0);
    }
    if (m_pQuickStartThread)
        if (CGuideDlg* guide = m_pQuickStartThread->GetOpenGuide(); guide && guide->GetSafeHwnd())
            guide->PostMessage(WM_USER + 1930, 0, 0);
    return 0;
}

void CTelvaDlg::StopGuideThreads() {
    const auto stop = [this](CQuickStartThread* thread, LPCWSTR line) {
        if (!thread)
            return;
        TELVA_LOG(TELVA_LOG_INFO, line);
        thread->RequestClose();
    };
    stop(m_pQuickStartThread, L"CTelvaDlg::OnDestroy(Close m_pQuickStartThread)");
    PumpMessagesUntil([this] { return m_pQuickStartThread == nullptr; });
    stop(m_pCloudQuickStartThread, L"CTelvaDlg::OnDestroy(Close m_pCloudQuickStartThread)");
    PumpMessagesUntil([this] { return m_pCloudQuickStartThread == nullptr; });
}

void CTelvaDlg::RunRegionDialog() {
    if (m_pRegionDlg)
        return;
    auto region = std::make_unique<CRegionDlg>();
    if (auto* app = dynamic_cast<CTelvaApp*>(AfxGetApp()))
        region->m_strCulture = app->GetCultureName();
    if (!region->CreateModeless(m_hWnd, WM_TELVA_REGION_ANSWERED)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::RunRegionDialog the region dialog could not be made");
        return;
    }
    ++m_nOpenModalCount;
    m_pRegionDlg = std::move(region);
}

LRESULT CTelvaDlg::OnRegionAnswered(WPARAM wParam, LPARAM) {
    if (!m_pRegionDlg)
        return 0;
    m_pRegionDlg.reset();
    --m_nOpenModalCount;
    // Without Apply nothing is stored, and the next start asks again.
    const int region = static_cast<int>(wParam);
    if (region != 1 && region != 2)
        return 0;
    GlobalSettingInfo settings;
    settings.SetDefaults();
    settings.nRegion = region;
    UpdateSettingsInfo(-1, &settings, 0x40000);
    return 0;
}

void CTelvaDlg::CloseRegionDialog() {
    if (!m_pRegionDlg)
        return;
    if (m_pRegionDlg->GetSafeHwnd())
        m_pRegionDlg->DestroyWindow();
    m_pRegionDlg.reset();
    --m_nOpenModalCount;
}
