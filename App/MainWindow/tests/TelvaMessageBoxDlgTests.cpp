// The program's message box as a user meets it: its buttons by style, what each ends it
// with, the countdown on the clock, the link and the main window's closing message.
#include "TelvaMessageBoxDlg.h"

#include "FakeMainWindow.h"
#include "TelvaStringTable.h"
#include "TestEnv.h"

#include "Clock.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <functional>
#include <memory>

namespace {

using win32test::UiDriver;

class MessageBoxTest : public telvatest::TelvaTest {
protected:
    // Runs the box with `step` inside its modal loop, again at each idle while it answers
    // true (a step that moves the clock lets the box handle its timer in between). A box the
    // steps leave open ends with -2, so a fault fails the test instead of hanging it.
    INT_PTR Run(CTelvaMessageBoxDlg& box, std::function<bool()> step) {
        auto alive = std::make_shared<bool>(true);
        auto remaining = std::make_shared<int>(20);
        std::function<void()> once;
        once = [&box, &once, step, alive, remaining] {
            if (!*alive || !box.m_hWnd || !(box.m_nFlags & WF_CONTINUEMODAL))
                return;
            if (step() && --*remaining > 0)
                win32test::WhenIdle(GetCurrentThreadId(), once);
            else if (box.m_hWnd && (box.m_nFlags & WF_CONTINUEMODAL))
                box.EndDialog(-2);
        };
        win32test::WhenIdle(GetCurrentThreadId(), once);
        const INT_PTR result = box.DoModal();
        *alive = false;
        return result;
    }
    INT_PTR Run(CTelvaMessageBoxDlg& box, std::function<void()> step) {
        return Run(box, std::function<bool()>([step] {
                       step();
                       return false;
                   }));
    }
    static bool Shown(CTelvaMessageBoxDlg& box, int id) {
        return UiDriver::Visible(box.GetDlgItem(id)->m_hWnd);
    }
    static RECT Rect(CTelvaMessageBoxDlg& box, int id) { return UiDriver::Rect(box.GetDlgItem(id)->m_hWnd); }

    telvatest::FakeMainWindow m_window;
};

TEST_F(MessageBoxTest, TheButtonSetsAndWhatEachButtonAnswers) {
    struct Case {
        UINT type;
        int button;
        INT_PTR result;
    } cases[] = {
        {MB_YESNO, IDYES, IDYES},
        {MB_YESNO, IDNO, IDNO},
        {MB_YESNO, IDC_MESSAGE_BOX_CLOSE, IDNO},
        {MB_OKCANCEL, IDOK, IDOK},
        {MB_OKCANCEL, IDCANCEL, IDCANCEL},
        {MB_OKCANCEL, IDC_MESSAGE_BOX_CLOSE, IDCANCEL},
        {MB_OK | MB_ICONINFORMATION, IDOK, IDOK},
        {MB_OK, IDC_MESSAGE_BOX_CLOSE, IDOK},
    };
    for (const Case& c : cases) {
        CTelvaMessageBoxDlg box(IDS_SELECT_FOLDER, L"The message", c.type, nullptr, 0);
        const INT_PTR result = Run(box, [&] {
            const UINT set = c.type & MB_TYPEMASK;
            EXPECT_EQ(UiDriver::Text(box.m_hWnd), L"Telva - Please select a folder");
            EXPECT_EQ(UiDriver::Text(box.GetDlgItem(IDC_MESSAGE_BOX_TITLE)->m_hWnd),
                      L"Please select a folder");
            EXPECT_EQ(UiDriver::Text(box.GetDlgItem(IDC_MESSAGE_BOX_TEXT)->m_hWnd), L"The message");
            EXPECT_EQ(Shown(box, IDYES), set == MB_YESNO);
            EXPECT_EQ(Shown(box, IDNO), set == MB_YESNO);
            EXPECT_EQ(Shown(box, IDOK), set != MB_YESNO);
            EXPECT_EQ(Shown(box, IDCANCEL), set == MB_OKCANCEL);
            if (set == MB_OKCANCEL) {
                // OK stands where Yes would, 8 units left of Cancel, on the same line.
                EXPECT_EQ(Rect(box, IDOK).right + 8, Rect(box, IDCANCEL).left);
                EXPECT_EQ(Rect(box, IDOK).bottom, Rect(box, IDCANCEL).bottom);
            }
            EXPECT_EQ(m_window.OpenDialogs(), std::vector<HWND>{box.m_hWnd}) << "registered while open";
            box.GetDlgItem(c.button)->SendMessage(BM_CLICK);
        });
        EXPECT_EQ(result, c.result) << c.type << " " << c.button;
        EXPECT_TRUE(m_window.OpenDialogs().empty()) << "unregistered when destroyed";
    }
}

TEST_F(MessageBoxTest, EscapeAndTheMainWindowsCloseMessageCancel) {
    CTelvaMessageBoxDlg escaped(IDS_SELECT_FOLDER, L"x", MB_YESNO, nullptr, 0);
    EXPECT_EQ(Run(escaped, [&] { escaped.SendMessage(WM_COMMAND, IDCANCEL); }), IDCANCEL) << "the Esc key";
    CTelvaMessageBoxDlg closed(IDS_SELECT_FOLDER, IDS_FOLDER_INFO_TIP, MB_OK, 0, 0);
    EXPECT_EQ(Run(closed,
                  [&] {
                      EXPECT_EQ(UiDriver::Text(closed.GetDlgItem(IDC_MESSAGE_BOX_TEXT)->m_hWnd),
                                L"A secure place to store your important files.")
                          << "the message by string id";
                      closed.SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS);
                  }),
              IDCANCEL);
}

TEST_F(MessageBoxTest, ACountdownShowsOnOkAndEndsTheBoxAfterItsLastSecond) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaMessageBoxDlg box(IDS_SELECT_FOLDER, L"Closing soon", MB_OKCANCEL, nullptr, 5);
    std::vector<std::wstring> captions;
    const INT_PTR result = Run(box, std::function<bool()>([&] {
                                   HWND ok = box.GetDlgItem(IDOK)->m_hWnd;
                                   captions.push_back(UiDriver::Text(ok));
                                   EXPECT_EQ(UiDriver::Rect(ok).right + 8, Rect(box, IDCANCEL).left);
                                   win32test::AdvanceClock(1000);
                                   return true;
                               }));
    EXPECT_EQ(result, IDOK) << "after six seconds";
    EXPECT_EQ(captions,
              (std::vector<std::wstring>{L"OK", L"OK (4)", L"OK (3)", L"OK (2)", L"OK (1)", L"OK (0)"}));
}

TEST_F(MessageBoxTest, WithOkAloneTheCountStandsWhereOkWouldBeBesideCancel) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaMessageBoxDlg box(IDS_SELECT_FOLDER, L"Closing soon", MB_OK, nullptr, 1);
    int seconds = 0;
    const INT_PTR result = Run(box, std::function<bool()>([&] {
                                   if (seconds == 1) {
                                       HWND ok = box.GetDlgItem(IDOK)->m_hWnd;
                                       EXPECT_EQ(UiDriver::Text(ok), L"OK (0)");
                                       EXPECT_EQ(UiDriver::Rect(ok).right + 8, Rect(box, IDCANCEL).left)
                                           << "left of the hidden Cancel button";
                                       EXPECT_FALSE(Shown(box, IDCANCEL));
                                   }
                                   ++seconds;
                                   win32test::AdvanceClock(1000);
                                   return true;
                               }));
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seconds, 2);
}

TEST_F(MessageBoxTest, TheLinkOpensItsTarget) {
    const CString link = L"https://example.com/help";
    CTelvaMessageBoxDlg box(IDS_SELECT_FOLDER, L"See <a>the help</a>", MB_OK, nullptr, 0, &link);
    EXPECT_EQ(Run(box,
                  [&] {
                      box.SendMessage(WM_TELVA_LINK_CLICKED);
                      box.EndDialog(IDOK);
                  }),
              IDOK);
    const auto launches = win32test::ShellExecuteCalls();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].verb, L"open");
    EXPECT_EQ(launches[0].file, L"https://example.com/help");
    EXPECT_EQ(launches[0].show, SW_SHOWNORMAL);

    CTelvaMessageBoxDlg plain(IDS_SELECT_FOLDER, L"No link", MB_OK, nullptr, 0);
    Run(plain, [&] {
        plain.SendMessage(WM_TELVA_LINK_CLICKED);
        plain.EndDialog(IDOK);
    });
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), 1u) << "nothing to open";
}

} // namespace
