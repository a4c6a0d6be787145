// The centres' windows and the smart-delete reminder: where the page sits and the close box
// at the display's scale, the fitting on the monitor's work area, the wheel, the main
// window's close of its dialogs, the reminder's answer however it closes, and the dialog
// services that open them.
#include "CentreFixture.h"

#include "PromptDialogService.h"
#include "ShareFileUserThread.h"
#include "SmartDeleteWarningDlg.h"
#include "TelvaStringTable.h"

namespace {

using namespace centretest;

// Besides the window tests it carries the one for the dialog service that opens the centres.
class CentreWindows : public CentreTest {
protected:
    // Gives a control's place in the client area of window, even when the control sits deeper,
    // such as a button on the page inside the dialog. Going through screen coordinates makes the
    // parent in between irrelevant.
    static RECT InWindow(HWND window, HWND child) {
        RECT r = UiDriver::ScreenRect(child);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ::ScreenToClient(window, &a);
        ::ScreenToClient(window, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }
};

TEST_F(CentreWindows, AtOneAndAHalfThePageSitsBelowTheBandAndTheCloseBoxAtItsEnd) {
    // The scale is set before Run, so the dialog is built and laid out with it.
    Scale(1.5);
    Run<SmartDeleteDlg>([&](SmartDeleteDlg& dialog, CActivityCentrePage& page) {
        const RECT pageRect = InWindow(dialog.GetSafeHwnd(), page.GetSafeHwnd());
        // These are pixels at the scale of 1.5, so they change with the scale as well as with the
        // layout.
        EXPECT_EQ(pageRect.top, 44);
        EXPECT_EQ(pageRect.left, 1);
        CRect client;
        dialog.GetClientRect(&client);
        const RECT close =
            InWindow(dialog.GetSafeHwnd(), ::GetDlgItem(dialog.GetSafeHwnd(), IDC_CENTRE_WINDOW_CLOSE));
        EXPECT_EQ(close.right - close.left, 15);
        // Measured from the right edge of the client area, so the check holds whatever width the
        // window gets.
        EXPECT_EQ(client.right - close.right, 18);
        // The window ends 35 pixels below the page's Close button.
        const RECT button = InWindow(dialog.GetSafeHwnd(), ::GetDlgItem(page.GetSafeHwnd(), IDOK));
        EXPECT_EQ(client.bottom, button.bottom + 35);
    });
}

TEST_F(CentreWindows, AWindowTallerThanTheWorkAreaIsCutToItAndTheWheelScrollsThePage) {
    win32test::ScreenConfig screen;
    screen.bounds = RECT{0, 0, 800, 500};
    // The work area is 40 pixels shorter than the screen; a window fitted to the bounds by mistake
    // would end at 500 and not at 460.
    screen.workArea = RECT{0, 0, 800, 460};
    win32test::SetScreen(screen);
    Run<SyncErrorDlg>([&](SyncErrorDlg& dialog, CActivityCentrePage& page) {
        const RECT window = UiDriver::ScreenRect(dialog.GetSafeHwnd());
        EXPECT_EQ(window.left, 0);
        EXPECT_EQ(window.top, 0);
        EXPECT_EQ(window.right, 800);
        EXPECT_EQ(window.bottom, 460) << "cut to the work area";
        // One wheel message is one line of the page, which is now taller than its window.
        ASSERT_GT(page.GetVertScrollMax(), 0);
        const int before = page.GetVertScrollPos();
        // The wheel distance sits in the high word of wParam, and 120 is one notch. The cast to
        // WORD keeps the sign bits of -120 within that word. The message is addressed to the
        // dialog, yet the page has to scroll.
        MSG wheel{dialog.GetSafeHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0, 0, {}};
        dialog.PreTranslateMessage(&wheel);
        EXPECT_EQ(page.GetVertScrollPos(), before + 1);
        // One notch the other way must undo the first exactly.
        wheel.wParam = MAKEWPARAM(0, 120);
        dialog.PreTranslateMessage(&wheel);
        EXPECT_EQ(page.GetVertScrollPos(), before);
    });
    // The screen setting outlives the dialog, so it is put back for the tests that follow. A
    // failed ASSERT inside the step leaves only the lambda, and this line still runs.
    win32test::SetScreen(win32test::ScreenConfig{});
}

TEST_F(CentreWindows, TheMainWindowsCloseEndsTheWindowAndThePagesCloseEndsItWithOk) {
    // Run returns the result of the modal dialog. The message is posted rather than sent, so it is
    // handled from the message loop and not inside the call.
    EXPECT_EQ(Run<SmartDeleteDlg>([&](SmartDeleteDlg& dialog, CActivityCentrePage&) {
                  ::PostMessageW(dialog.GetSafeHwnd(), WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
                  Pump();
              }),
              IDCANCEL);
    EXPECT_EQ(Run<SyncErrorDlg>([&](SyncErrorDlg&, CActivityCentrePage& page) { Press(page, IDOK); }), IDOK);
    // The close box of the window counts as a cancel, unlike the page's own Close button, which
    // has the id IDOK.
    EXPECT_EQ(Run<SyncErrorDlg>([&](SyncErrorDlg& dialog, CActivityCentrePage&) {
                  UiDriver().Click(::GetDlgItem(dialog.GetSafeHwnd(), IDC_CENTRE_WINDOW_CLOSE));
                  Pump();
              }),
              IDCANCEL);
    EXPECT_TRUE(window.OpenDialogs().empty()) << "the window and its page left the list";
}

// ---- the reminder

class SmartDeleteReminder : public CentreTest {
protected:
    // Runs the reminder with `step`; its do-not-remind answer.
    BOOL Remind(const CString& text, const std::function<void(SmartDeleteWarningDlg&)>& step) {
        SmartDeleteWarningDlg dialog;
        // The text is set before the dialog opens, because the layout depends on its length.
        dialog.m_strMessage = text;
        telvatest::RunModal(dialog, [&] {
            Pump();
            step(dialog);
        });
        // The dialog object outlives its window, so the answer can be read after closing. It does
        // not depend on which button ended the dialog.
        return dialog.m_bDoNotRemind;
    }
    static HWND Box(SmartDeleteWarningDlg& d) {
        return ::GetDlgItem(d.GetSafeHwnd(), IDC_WARNING_DO_NOT_REMIND);
    }
};

TEST_F(SmartDeleteReminder, ATickHoldsHoweverTheReminderClosesAndASecondClickTakesItBack) {
    const CString text = TelvaLoadString(IDS_SMART_DELETE_WARNING);
    // One click holds with either way of closing, two clicks cancel out, and no click leaves the
    // answer FALSE.
    const struct {
        int clicks;
        int closeWith; // a control of the dialog
        BOOL answer;
    } cases[] = {{1, IDOK, TRUE}, {1, IDC_WARNING_CLOSE, TRUE}, {2, IDOK, FALSE}, {0, IDOK, FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clicks << " clicks, closed by " << c.closeWith);
        EXPECT_EQ(Remind(text,
                         [&](SmartDeleteWarningDlg& d) {
                             EXPECT_EQ(
                                 UiDriver::Text(::GetDlgItem(d.GetSafeHwnd(), IDC_WARNING_TEXT)),
                                 L"If you want to restore files and folders to your device or delete files "
                                 L"and folders from the NAS, go to Smart Delete File Management.");
                             EXPECT_EQ(UiDriver::Text(Box(d)), L"Do not remind me again.");
                             // Pumping after each click lets the first be handled before the
                             // second arrives.
                             for (int i = 0; i < c.clicks; ++i) {
                                 UiDriver().Click(Box(d));
                                 Pump();
                             }
                             UiDriver().Click(::GetDlgItem(d.GetSafeHwnd(), c.closeWith));
                             Pump();
                         }),
                  c.answer);
    }
}

TEST_F(SmartDeleteReminder, ALongTextPushesTheBoxDownAndTheDialogEndsBelowOk) {
    RECT shortBox{}, longBox{};
    int shortBottom = 0, longBottom = 0;
    // Makes a step that writes its measurements into the caller's variables, since the window is
    // gone by the time the two runs are compared.
    const auto measure = [&](RECT& box, int& bottom) {
        return [&](SmartDeleteWarningDlg& d) {
            box = UiDriver::Rect(Box(d));
            CRect client;
            d.GetClientRect(&client);
            bottom = client.bottom - UiDriver::Rect(::GetDlgItem(d.GetSafeHwnd(), IDOK)).bottom;
            EXPECT_GE(UiDriver::Rect(::GetDlgItem(d.GetSafeHwnd(), IDOK)).top, box.bottom)
                << "OK below the box";
            // The step has to end the dialog itself, as Remind returns only after it has closed.
            d.EndDialog(IDOK);
        };
    };
    Remind(L"Short.", measure(shortBox, shortBottom));
    CString text;
    // Thirty times 40 characters make a text of 1200, far more than fits where the short one did.
    for (int i = 0; i < 30; ++i)
        text += L"A much longer translated reminder text. ";
    Remind(text, measure(longBox, longBottom));
    EXPECT_GT(longBox.top, shortBox.top);
    // The same 35 pixels under OK in both runs mean that the dialog grew along with its text.
    EXPECT_EQ(shortBottom, 35);
    EXPECT_EQ(longBottom, 35);
}

// ---- the dialog services

TEST_F(CentreWindows, TheDialogServiceRunsBothCentresAndWithoutADisplayClosesThemAtOnce) {
    CTelvaPromptDialogs dialogs;
    EXPECT_TRUE(dialogs.Serves(TELVA_PROMPT_DIALOG_SMART_DELETE));
    EXPECT_TRUE(dialogs.Serves(TELVA_PROMPT_DIALOG_SYNC_ERRORS));
    ConnectionDialogPrompt prompt(TELVA_PROMPT_DIALOG_SMART_DELETE);
    prompt.pConnection = &office;
    // By default the service does not show a dialog when there is no display; the flag set next
    // lets the loop below run the real windows.
    EXPECT_EQ(dialogs.DoModal(prompt), IDCANCEL) << "no display: closed";
    dialogs.m_bAskWithoutDisplay = true;
    for (int kind : {TELVA_PROMPT_DIALOG_SMART_DELETE, TELVA_PROMPT_DIALOG_SYNC_ERRORS}) {
        ConnectionDialogPrompt centre(kind);
        centre.pConnection = &office;
        std::wstring title;
        // Queued before DoModal, which blocks: the callback runs once the thread is idle inside
        // the modal loop.
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            Pump();
            const std::vector<HWND> open = window.OpenDialogs();
            if (open.empty())
                return;
            // The title is copied while the window exists and compared after it has closed.
            title = UiDriver::Text(::GetDlgItem(open.front(), IDC_CENTRE_WINDOW_TITLE));
            // The service finds the running dialog by the same prompt object that DoModal gets
            // below, so both calls must use centre.
            dialogs.Close(centre);
        });
        EXPECT_EQ(dialogs.DoModal(centre), IDCANCEL);
        EXPECT_EQ(title, kind == TELVA_PROMPT_DIALOG_SMART_DELETE ? L"Smart Delete File Management"
                                                                  : L"Sync Errors");
    }
}

TEST_F(SmartDeleteReminder, TheShellDialogServiceAnswersWithTheTickAndWithoutADisplayRemindsAgain) {
    CTelvaPromptDialogs prompts;
    // The shell service keeps a pointer to prompts, so the flag set further down still reaches it
    // although it was built earlier.
    CTelvaShellDialogs dialogs(&prompts);
    EXPECT_FALSE(dialogs.RunSmartDeleteWarning(L"text")) << "no display: nobody ticked";
    prompts.m_bAskWithoutDisplay = true;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        Pump();
        const std::vector<HWND> open = window.OpenDialogs();
        if (open.empty())
            return;
        // The tick has to come before OK, which ends the dialog and fixes the answer.
        UiDriver().Click(::GetDlgItem(open.back(), IDC_WARNING_DO_NOT_REMIND));
        UiDriver().Click(::GetDlgItem(open.back(), IDOK));
    });
    EXPECT_TRUE(dialogs.RunSmartDeleteWarning(L"text"));
}

} // namespace
