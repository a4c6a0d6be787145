// The program's message box as a user meets it: its buttons by style, what each ends it
// with, the countdown on the clock, the link and the main window's closing message.
#include "TelvaMessageBoxDlg.h"

#include "DpiScale.h"
#include "FakeMainWindow.h"
#include "TelvaResource.h"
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
    static std::vector<win32::DrawOp> Ops(HWND h, win32::DrawKind kind) {
        std::vector<win32::DrawOp> out;
        for (const auto& op : UiDriver().Drawing(h, false))
            if (op.kind == kind)
                out.push_back(op);
        return out;
    }
    void TearDown() override {
        TelvaSetDpiScale(1.0);
        win32test::SetDpi(96);
        telvatest::TelvaTest::TearDown();
    }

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

    CTelvaMessageBoxDlg pressed(IDS_SELECT_FOLDER, L"See <a>the help</a>", MB_OK, nullptr, 0, &link);
    int step = 0; // outside the step: the loop runs copies of it
    Run(pressed, std::function<bool()>([&] {
            if (step++ == 0) {
                UiDriver().Click(pressed.GetDlgItem(IDC_MESSAGE_BOX_TEXT)->m_hWnd);
                return true; // the press is posted: the box opens the link at its next idle
            }
            pressed.EndDialog(IDOK);
            return false;
        }));
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), 2u) << "a press on the text control opens the link";
}

TEST_F(MessageBoxTest, TheIconFollowsTheKindAtTheScreensScale) {
    struct Case {
        UINT type;
        const wchar_t* icon;
    } cases[] = {
        {MB_ICONHAND, L"#671"},        {MB_ICONQUESTION, L"#673"}, {MB_ICONEXCLAMATION, L"#670"},
        {MB_ICONINFORMATION, L"#672"}, {MB_OK, L"#672"},
    };
    for (double scale : {1.0, 1.5}) {
        TelvaSetDpiScale(scale);
        win32test::SetDpi(static_cast<int>(96 * scale));
        for (const Case& c : cases) {
            CTelvaMessageBoxDlg box(IDS_SELECT_FOLDER, L"x", c.type, nullptr, 0);
            Run(box, [&] {
                const auto images = Ops(box.GetDlgItem(IDC_MESSAGE_BOX_ICON)->m_hWnd, win32::DrawKind::Image);
                ASSERT_EQ(images.size(), 1u) << c.type;
                ASSERT_TRUE(images[0].image);
                EXPECT_EQ(images[0].image->name, c.icon) << c.type;
                EXPECT_EQ(images[0].rect.right - images[0].rect.left, static_cast<int>(32 * scale)) << c.type;
                EXPECT_EQ(images[0].rect.bottom - images[0].rect.top, static_cast<int>(32 * scale)) << c.type;
                box.EndDialog(IDOK);
            });
        }
    }
}

TEST_F(MessageBoxTest, TheBoxIsFramedWithAGreyTitleStripThatDragsIt) {
    CTelvaMessageBoxDlg box(IDS_SELECT_FOLDER, L"The message", MB_OK, nullptr, 0);
    Run(box, [&] {
        RECT client{};
        ::GetClientRect(box.m_hWnd, &client);
        const auto frames = Ops(box.m_hWnd, win32::DrawKind::Rectangle);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().penColor, RGB(176, 176, 176));
        EXPECT_EQ(frames.back().brushColor, CLR_NONE);
        EXPECT_TRUE(::EqualRect(&frames.back().rect, &client)) << "along the four edges";
        const auto lines = Ops(box.m_hWnd, win32::DrawKind::Line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().penColor, RGB(221, 221, 221));
        EXPECT_EQ(lines.back().points[0].y, 29);
        EXPECT_EQ(lines.back().points[1].y, 29);
        bool strip = false;
        for (const auto& fill : Ops(box.m_hWnd, win32::DrawKind::FillRect))
            if (fill.brushColor == RGB(240, 240, 240)) {
                strip = true;
                const RECT expected{1, 1, client.right - 1, 29};
                EXPECT_TRUE(::EqualRect(&fill.rect, &expected));
            }
        EXPECT_TRUE(strip) << "the title strip";
        bool title = false;
        for (const auto& text : Ops(box.GetDlgItem(IDC_MESSAGE_BOX_TITLE)->m_hWnd, win32::DrawKind::Text))
            if (text.text == L"Please select a folder") {
                title = true;
                EXPECT_EQ(text.textColor, RGB(51, 51, 51));
            }
        EXPECT_TRUE(title);

        auto hit = [&](int x, int y) {
            POINT p{x, y};
            ::ClientToScreen(box.m_hWnd, &p);
            return box.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
        };
        EXPECT_EQ(hit(100, 0), HTCAPTION);
        EXPECT_EQ(hit(100, 29), HTCAPTION) << "down to 28 x scale + 1";
        EXPECT_EQ(hit(100, 40), HTCLIENT);
        box.EndDialog(IDOK);
    });
}

TEST_F(MessageBoxTest, ALongTextGrowsTheTextTheBoxAndMovesTheButtonsByTheSameAmount) {
    struct Layout {
        RECT text, window, client, ok, cancel;
    };
    auto layout = [&](const CString& message) {
        Layout l{};
        CTelvaMessageBoxDlg box(IDS_SELECT_FOLDER, message, MB_OKCANCEL, nullptr, 0);
        Run(box, [&] {
            UiDriver().Drawing(box.m_hWnd); // the first paint fits the text
            l.text = Rect(box, IDC_MESSAGE_BOX_TEXT);
            l.window = UiDriver::ScreenRect(box.m_hWnd);
            ::GetClientRect(box.m_hWnd, &l.client);
            l.ok = Rect(box, IDOK);
            l.cancel = Rect(box, IDCANCEL);
            box.EndDialog(IDOK);
        });
        return l;
    };
    CString longText;
    for (int i = 0; i < 100; ++i)
        longText += L"lorem ";
    const Layout shortBox = layout(L"Short"), longBox = layout(longText);
    const int grow = (longBox.text.bottom - longBox.text.top) - (shortBox.text.bottom - shortBox.text.top);
    ASSERT_GT(grow, 0);
    EXPECT_EQ(longBox.text.top, shortBox.text.top);
    EXPECT_EQ(longBox.text.right - longBox.text.left, shortBox.text.right - shortBox.text.left);
    EXPECT_EQ((longBox.window.bottom - longBox.window.top) - (shortBox.window.bottom - shortBox.window.top),
              grow);
    EXPECT_EQ(longBox.window.right - longBox.window.left, shortBox.window.right - shortBox.window.left);
    EXPECT_EQ(longBox.ok.top - shortBox.ok.top, grow);
    EXPECT_EQ(longBox.cancel.top - shortBox.cancel.top, grow);
    EXPECT_EQ(longBox.ok.left, shortBox.ok.left);

    // A short text keeps the template's size: 288 x 125 units of 9-point Tahoma, whose
    // base units are 6 x 12 pixels at 96 dpi under the built-in text metrics.
    EXPECT_EQ(shortBox.client.right, (288 * 6 + 2) / 4);
    EXPECT_EQ(shortBox.client.bottom, (125 * 12 + 4) / 8);
}

} // namespace
