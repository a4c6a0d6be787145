// The space-saving prompt as a user meets it: the introduction and the acknowledgement, what
// its OK stores and tells the main window, the ways out that store nothing, its link, its OK
// button's place, and the space-saving guide's thread that shows it.
#include "PreferenceResource.h"
#include "QuickStartDlg.h"
#include "QuickStartThread.h"
#include "SetupSpaceSavingDlg.h"

#include "ApplicationService.h"
#include "ConfigKey.h"
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

#include "Debug.h"
#include "Registry.h"
#include "Threads.h"

#include <gtest/gtest.h>

namespace {

using win32test::UiDriver;

// The steps run against a live prompt inside its modal loop, and the checks after RunModal look at
// what it left behind. OK leaves its mark in two places, the registry value read by Stored() and
// the field in m_window, and the tests check them separately because they can differ when a write
// fails.
class SpaceSavingPromptTest : public telvatest::ControlTest {
protected:
    static bool Shown(CDialog& dialog, int id) { return UiDriver::Visible(dialog.GetDlgItem(id)->m_hWnd); }
    static bool Enabled(CDialog& dialog, int id) { return UiDriver::Enabled(dialog.GetDlgItem(id)->m_hWnd); }
    static std::wstring Text(CDialog& dialog, int id) {
        return UiDriver::Text(dialog.GetDlgItem(id)->m_hWnd);
    }
    static void Click(CDialog& dialog, int id) {
        EXPECT_TRUE(UiDriver().Click(dialog.GetDlgItem(id)->m_hWnd)) << id;
    }
    // The stored acknowledgement (-1: none).
    static long Stored() {
        // A missing key and a missing value both give -1, so a test can tell "never written" from
        // a stored 0.
        CConfigKey root;
        DWORD value = 0;
        if (root.Open(TelvaGetRegistryRoot()) != ERROR_SUCCESS ||
            !root.QueryDword(L"SmartWarningConfirm", value))
            return -1;
        return static_cast<long>(value);
    }
    static void ClickLink(CDialog& dialog) {
        // The notification is built by hand and sent straight to the dialog, so it arrives even
        // when the text on show has no link. That lets the second page prove that the dialog's own
        // handler ignores it.
        NMLINK link{};
        link.hdr.hwndFrom = dialog.GetDlgItem(IDC_SSPROMPT_TEXT)->m_hWnd;
        link.hdr.idFrom = IDC_SSPROMPT_TEXT;
        link.hdr.code = NM_CLICK;
        dialog.SendMessage(WM_NOTIFY, IDC_SSPROMPT_TEXT, reinterpret_cast<LPARAM>(&link));
    }
    telvatest::FakeMainWindow m_window;
};

TEST_F(SpaceSavingPromptTest, TheIntroductionTurnsToTheAcknowledgementWhoseOkStoresIt) {
    SetupSpaceSavingDlg prompt;
    const INT_PTR result = telvatest::RunModal(prompt, [&] {
        EXPECT_EQ(Text(prompt, IDOK), L"Next >");
        EXPECT_EQ(Text(prompt, IDC_SSPROMPT_HEADING),
                  L"How Do I Synchronize Files on My NAS to This Device?");
        EXPECT_EQ(Text(prompt, IDC_SSPROMPT_FIRST_TITLE), L"Online-only");
        EXPECT_EQ(Text(prompt, IDC_SSPROMPT_SECOND_TITLE), L"Locally available");
        EXPECT_FALSE(Shown(prompt, IDC_SSPROMPT_CONFIRM));
        EXPECT_FALSE(Shown(prompt, IDC_SSPROMPT_WARNING));
        // "Learn more" opens the tutorial.
        ClickLink(prompt);
        auto calls = win32test::ShellExecuteCalls();
        // Stops here if the call is missing, because calls[0] below would read past the end of the
        // list.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].verb, L"open");
        EXPECT_EQ(calls[0].file, L"https://www.vorn.com/go/how-to/tutorial/con_show.php?cid=501");

        Click(prompt, IDOK);
        // MFC clears WF_CONTINUEMODAL when a modal loop is told to end, so a set flag shows that
        // this OK only changed the page. The same controls then carry the second page's texts, and
        // OK is disabled until the box is ticked.
        EXPECT_TRUE(prompt.m_hWnd && (prompt.m_nFlags & WF_CONTINUEMODAL)) << "OK turns the page";
        EXPECT_EQ(Text(prompt, IDOK), L"OK");
        EXPECT_EQ(Text(prompt, IDC_SSPROMPT_HEADING),
                  L"Smart Delete Has Been Disabled Under New Space-Saving Mode");
        EXPECT_EQ(Text(prompt, IDC_SSPROMPT_FIRST_TITLE), L"Space-Saving Mode (Default)");
        EXPECT_EQ(Text(prompt, IDC_SSPROMPT_SECOND_TITLE), L"Smart Delete (Disabled)");
        EXPECT_TRUE(Shown(prompt, IDC_SSPROMPT_CONFIRM));
        EXPECT_TRUE(Shown(prompt, IDC_SSPROMPT_WARNING));
        EXPECT_FALSE(Enabled(prompt, IDOK));
        // The acknowledgement's text has no link.
        ClickLink(prompt);
        // Reading the recorded calls does not empty the list, so the count stays at 1 from the
        // first page's link and a second call would make it 2.
        EXPECT_EQ(win32test::ShellExecuteCalls().size(), 1u);
        // Turning the page must not store anything; only the OK on the second page may.
        EXPECT_EQ(Stored(), -1);
        Click(prompt, IDC_SSPROMPT_CONFIRM);
        EXPECT_TRUE(Enabled(prompt, IDOK));
        Click(prompt, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Stored(), 1);
    EXPECT_EQ(m_window.m_dwSmartWarningConfirm, 1u);
}

TEST_F(SpaceSavingPromptTest, PromptOnlyOpensAtTheAcknowledgementAndItsOkFollowsTheBox) {
    Scale(1.5);
    SetupSpaceSavingDlg prompt;
    prompt.m_bPromptOnly = TRUE;
    const INT_PTR result = telvatest::RunModal(prompt, [&] {
        EXPECT_EQ(Text(prompt, IDOK), L"OK");
        EXPECT_TRUE(Shown(prompt, IDC_SSPROMPT_CONFIRM));
        EXPECT_FALSE(Enabled(prompt, IDOK));
        Click(prompt, IDC_SSPROMPT_CONFIRM);
        EXPECT_TRUE(Enabled(prompt, IDOK));
        // The second click clears the box again, which shows that OK follows the box in both
        // directions and is not just enabled once.
        Click(prompt, IDC_SSPROMPT_CONFIRM);
        EXPECT_FALSE(Enabled(prompt, IDOK));
        // OK's bottom 35 px above the bottom, unscaled; its right edge 35 px at the scale.
        CRect client;
        prompt.GetClientRect(&client);
        const RECT ok = UiDriver::Rect(prompt.GetDlgItem(IDOK)->m_hWnd);
        EXPECT_EQ(client.bottom - ok.bottom, 35);
        // At a scale of 1.5 the right margin is 35 * 1.5 = 52.5, cut to 52, while the bottom
        // margin above stays at 35.
        EXPECT_EQ(client.right - ok.right, 52);
        // Enter while the box is not ticked does not get round it.
        prompt.SendMessage(WM_COMMAND, IDOK, 0);
        // The command was sent to the dialog itself, so the disabled button could not stop it. The
        // OK handler has to check the box on its own.
        EXPECT_TRUE(prompt.m_nFlags & WF_CONTINUEMODAL);
        Click(prompt, IDC_SSPROMPT_CONFIRM);
        Click(prompt, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Stored(), 1);
}

TEST_F(SpaceSavingPromptTest, EscAndTheMainWindowsCloseStoreNothingAndAFailedWriteStillCloses) {
    // Zero stands for the Esc key and any other value is the message to post. The value also
    // labels a failed check with the way that caused it.
    for (UINT way : {0u, static_cast<UINT>(WM_TELVA_CLOSE_OPEN_DIALOGS)}) {
        SetupSpaceSavingDlg prompt;
        prompt.m_bPromptOnly = TRUE;
        const INT_PTR result = telvatest::RunModal(prompt, [&] {
            // The box is ticked first, so OK would have been ready to store. What is checked is
            // that leaving another way discards the tick.
            Click(prompt, IDC_SSPROMPT_CONFIRM);
            if (way == 0)
                EXPECT_TRUE(UiDriver().PressKey(prompt.m_hWnd, VK_ESCAPE));
            else
                EXPECT_TRUE(UiDriver().Post(prompt.m_hWnd, way));
        });
        EXPECT_EQ(result, IDCANCEL) << way;
        EXPECT_EQ(Stored(), -1) << way;
        EXPECT_EQ(m_window.m_dwSmartWarningConfirm, 0u) << way;
    }

    // The mask is kept and put back below, so that error logging, which the last check needs, does
    // not stay switched on for later tests.
    const DWORD mask = TelvaDebugMask();
    SetTelvaDebugMask(TELVA_LOG_ERROR);
    win32test::CaptureDebugOutput(true);
    // Writes under the program's root fail from here until they are cleared after the prompt
    // closes. This comes after the loop, so the -1 results there owe nothing to it.
    win32test::FailRegistryWrites(std::wstring(TelvaGetRegistryRoot()), ERROR_DISK_FULL);
    SetupSpaceSavingDlg prompt;
    prompt.m_bPromptOnly = TRUE;
    const INT_PTR result = telvatest::RunModal(prompt, [&] {
        Click(prompt, IDC_SSPROMPT_CONFIRM);
        Click(prompt, IDOK);
    });
    win32test::ClearRegistryWriteFailures();
    SetTelvaDebugMask(mask);
    win32test::CaptureDebugOutput(false);
    // A failed write does not hold the user in the prompt: the result is still IDOK and the main
    // window's field becomes 1, while the registry keeps no value.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Stored(), -1);
    EXPECT_EQ(m_window.m_dwSmartWarningConfirm, 1u) << "not asked again in this run";
    EXPECT_TRUE(telvatest::DebugOutputHas(
        L"SetupSpaceSavingDlg::OnOK RegSetValueEx TELVA_SMART_WARNING_CONFIRM(Failed)"));
}

// The space-saving guide's thread shows the prompt only with cloud files: after the guide
// when the main window asked for it, alone in mode 1; its request is cleared afterwards.
class SpaceSavingPromptThreadTest : public SpaceSavingPromptTest {
protected:
    // The thread is created suspended so that its mode and notify window are in place before any
    // of its code runs. Automatic deletion is off because the tests go on using the object, and
    // its handle, after the thread may have ended; each Start therefore needs an End.
    CCloudQuickStartThread* Start(int mode) {
        auto* thread = static_cast<CCloudQuickStartThread*>(AfxBeginThread(
            RUNTIME_CLASS(CCloudQuickStartThread), THREAD_PRIORITY_NORMAL, 100000, CREATE_SUSPENDED));
        EXPECT_NE(thread, nullptr);
        thread->m_bAutoDelete = FALSE;
        thread->m_hNotifyWnd = m_host.m_hWnd;
        thread->m_nMode = mode;
        thread->ResumeThread();
        return thread;
    }
    // Polls for about ten seconds, 5000 rounds of 2 ms, and asks once more at the end, so a
    // condition that comes true during the last sleep still counts. The condition is run many
    // times and must not change anything.
    static bool Eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i)
            Sleep(2);
        return done();
    }
    // The prompt once it is shown: its window is there before its set-up has run.
    static HWND OpenPrompt(CCloudQuickStartThread& thread) {
        // Both the dialog and its window can still be missing while the other thread is starting.
        // The result is a plain HWND, since MFC's window maps are kept per thread.
        CDialog* prompt = thread.GetOpenPrompt();
        HWND window = prompt ? prompt->GetSafeHwnd() : nullptr;
        return window && UiDriver::Visible(window) ? window : nullptr;
    }
    void End(CCloudQuickStartThread* thread) {
        // Waits for the thread to finish before freeing the object, which MFC leaves to the caller
        // when automatic deletion is off.
        EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
        delete thread;
    }
};

TEST_F(SpaceSavingPromptThreadTest, ThePromptFollowsTheGuideWhenAskedForOrComesAloneInModeOne) {
    // Both fields are set before the thread starts, because it may read them as soon as it runs.
    m_window.m_bCloudFilesSupported = TRUE;
    m_window.m_bSpaceSavingPromptRequested = TRUE;
    CCloudQuickStartThread* thread = Start(0);
    ASSERT_TRUE(Eventually([&] { return thread->GetOpenGuide() && thread->GetOpenGuide()->GetSafeHwnd(); }));
    EXPECT_EQ(OpenPrompt(*thread), nullptr) << "the guide first";
    // Closing the guide this way does not end the thread; it moves on to the prompt.
    thread->GetOpenGuide()->PostMessage(WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    ASSERT_TRUE(Eventually([&] { return OpenPrompt(*thread) != nullptr; }));
    HWND prompt = OpenPrompt(*thread);
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(prompt, IDOK)), L"Next >");
    // Only the prompt counts as open now, so the guide has already been taken off the count.
    EXPECT_EQ(m_window.GetOpenBoxCount(), 1);
    EXPECT_TRUE(UiDriver().Click(::GetDlgItem(prompt, IDOK)));
    EXPECT_TRUE(UiDriver().Click(::GetDlgItem(prompt, IDC_SSPROMPT_CONFIRM)));
    // The last click ends the prompt's thread: posted, not waited for.
    ::PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(prompt, IDOK)));
    End(thread);
    EXPECT_EQ(m_window.m_dwSmartWarningConfirm, 1u);
    EXPECT_FALSE(m_window.m_bSpaceSavingPromptRequested) << "the request is cleared";
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);

    // Mode 1: the acknowledgement alone; the thread's close request ends it, storing nothing.
    m_window.m_dwSmartWarningConfirm = 0;
    // The field was put back to 0 because the first run left 1 there, and the check after this run
    // would otherwise prove nothing.
    thread = Start(1);
    ASSERT_TRUE(Eventually([&] { return OpenPrompt(*thread) != nullptr; }));
    EXPECT_EQ(thread->GetOpenGuide(), nullptr);
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(OpenPrompt(*thread), IDOK)), L"OK");
    thread->RequestClose();
    End(thread);
    EXPECT_EQ(m_window.m_dwSmartWarningConfirm, 0u);

    // Without cloud files no prompt at all, not even in mode 1.
    m_window.m_bCloudFilesSupported = FALSE;
    thread = Start(1);
    // No close request is made here. The thread has to end by itself, which it could not do if a
    // prompt were waiting for the user.
    End(thread);
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
}

} // namespace
