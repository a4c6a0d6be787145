// Dialogs: layout from the template's font at each screen resolution, WM_INITDIALOG before
// the modal loop, EndDialog from a handler, the dialog keys (Esc, Enter, Tab, mnemonics) and
// the item helpers.
#include "UserTestSupport.h"

#include "LastError.h"
#include "TestEnv.h"
#include "UserControls.h"

#include <atomic>

namespace {

using telvatest::TelvaTest;
using usertest::MakeWindow;
using usertest::Recorder;
using usertest::TemplateBuilder;
using win32test::UiDriver;

// Class ordinals that a dialog template may hold in place of a window class name.
constexpr WORD kButton = 0x80;
constexpr WORD kEdit = 0x81;
constexpr WORD kStatic = 0x82;
// The command that makes the logging dialog below end with -2 (a watchdog's way out).
constexpr WORD kGiveUp = 0x7FF0;

// The recorder is reached through a static accessor and so outlives a single test. Resetting it in
// SetUp keeps what one test recorded from showing up in the next.
class UserDialogs : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Recorder::Get().Reset();
    }
};

TemplateBuilder MessageBoxLike() {
    // The message box's template: 288 x 125 units, Tahoma 9.
    TemplateBuilder t(WS_POPUP | DS_MODALFRAME, 0, 0, 288, 125, L"Box", 9, L"Tahoma");
    // The order of the Add calls is the order of the controls, and so the tab order: OK, Cancel,
    // then the edit. The static lacks WS_TABSTOP and is skipped. The tab and default-button tests
    // depend on this order.
    t.Add(BS_DEFPUSHBUTTON | WS_TABSTOP, 207, 96, 50, 14, IDOK, kButton, L"OK");
    t.Add(BS_PUSHBUTTON | WS_TABSTOP, 144, 96, 50, 14, IDCANCEL, kButton, L"Cancel");
    t.Add(SS_LEFT, 47, 36, 220, 44, 1136, kStatic, L"text");
    t.Add(ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 2, 4, 283, 11, 1138, kEdit, L"");
    return t;
}

// Answers TRUE to WM_INITDIALOG, which leaves the choice of the first focus to the dialog manager,
// and FALSE to the rest, which leaves them to default handling.
INT_PTR CALLBACK NothingProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

TEST_F(UserDialogs, ControlsSitAtTheTemplateRectanglesAtEachResolution) {
    struct Case {
        int dpi;
        int baseX;
        int baseY;
    } cases[] = {{96, 6, 12}, {120, 8, 15}, {144, 9, 18}};
    for (const auto& c : cases) {
        // The resolution has to be set before the dialog is created, since the template's units
        // are turned into pixels at creation.
        win32test::SetDpi(c.dpi);
        TemplateBuilder t = MessageBoxLike();
        HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, NothingProc, 0);
        ASSERT_NE(dlg, nullptr) << "dpi " << c.dpi << ", last error " << GetLastError();
        // Four horizontal units make one base width and eight vertical units one base height, so
        // mapping a 4 x 8 rectangle reads both base units back directly: 6 and 12 at 96 dpi.
        RECT unit{0, 0, 4, 8};
        ASSERT_TRUE(MapDialogRect(dlg, &unit));
        EXPECT_EQ(unit.right, c.baseX) << "the template font's average width at " << c.dpi << " dpi";
        EXPECT_EQ(unit.bottom, c.baseY) << "the template font's height at " << c.dpi << " dpi";
        RECT client;
        GetClientRect(dlg, &client);
        EXPECT_EQ(client.right, MulDiv(288, c.baseX, 4));
        // MulDiv rounds halves up here: at 96 dpi 125 * 12 / 8 is 187.5 and gives 188, where plain
        // integer division would give 187.
        EXPECT_EQ(client.bottom, MulDiv(125, c.baseY, 8));
        struct Item {
            int id, x, y, cx, cy;
        } items[] = {{IDOK, 207, 96, 50, 14}, {1136, 47, 36, 220, 44}, {1138, 2, 4, 283, 11}};
        for (const auto& it : items) {
            HWND ctl = GetDlgItem(dlg, it.id);
            ASSERT_NE(ctl, nullptr);
            RECT r;
            GetWindowRect(ctl, &r);
            // GetWindowRect answers in screen coordinates. Mapping both corners to the dialog's
            // client area makes them comparable with the template's positions.
            MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
            // Position and size are each converted, as the dialog manager and the font scaler do.
            int x = MulDiv(it.x, c.baseX, 4), y = MulDiv(it.y, c.baseY, 8);
            // Rounding the size apart from the position can move an edge by a pixel. At 120 dpi
            // the static's top is 36 * 15 / 8 = 68 and its height 44 * 15 / 8 = 83, so its bottom
            // is 151, while converting the bottom edge, 80 units, in one go would give 150.
            RECT want{x, y, x + MulDiv(it.cx, c.baseX, 4), y + MulDiv(it.cy, c.baseY, 8)};
            EXPECT_TRUE(EqualRect(&r, &want))
                << "control " << it.id << " at " << c.dpi << " dpi: " << r.left << "," << r.top << ","
                << r.right << "," << r.bottom << " instead of " << want.left << "," << want.top << ","
                << want.right << "," << want.bottom;
        }
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
        LOGFONTW lf{};
        ASSERT_TRUE(GetObjectW(font, sizeof(lf), &lf));
        // A negative lfHeight asks for the character height without internal leading. Nine points
        // come to -12, -15 and -18 at the three resolutions.
        EXPECT_EQ(lf.lfHeight, -MulDiv(9, c.dpi, 72)) << "9 points at " << c.dpi << " dpi";
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dlg, IDOK), WM_GETFONT, 0, 0)), font)
            << "every control gets the dialog's font";
        DestroyWindow(dlg);
    }
}

// Lives on the test's stack and reaches LoggingProc through the lParam of WM_INITDIALOG, so it
// must outlive the dialog. The handle stays in it after the window is gone, which lets a test ask
// IsWindow whether the dialog was destroyed.
struct ModalLog {
    std::vector<std::string> events;
    HWND dlg = nullptr;
};

INT_PTR CALLBACK LoggingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    // DWLP_USER is zero until WM_INITDIALOG stores the log there, and a dialog procedure gets
    // messages such as WM_SETFONT earlier than that. Hence the null check before a command is
    // logged.
    auto* log = reinterpret_cast<ModalLog*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        log = reinterpret_cast<ModalLog*>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        log->dlg = dlg;
        // The visibility is sampled at this moment because it can't be told afterwards whether the
        // dialog was already shown when it was initialised.
        log->events.push_back(IsWindowVisible(dlg) ? "init (visible)" : "init");
        return TRUE;
    case WM_COMMAND:
        if (log)
            log->events.push_back("command " + std::to_string(LOWORD(wParam)));
        // EndDialog stores the result and marks the dialog as ended; the window is destroyed once
        // the modal loop notices, after this handler returns. The -2 can't be mistaken for IDOK
        // (1), IDCANCEL (2) or the -1 of a DialogBox call that fails.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dlg, LOWORD(wParam));
        else if (LOWORD(wParam) == kGiveUp)
            EndDialog(dlg, -2);
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(UserDialogs, InitDialogComesBeforeTheModalLoopAndEndDialogEndsIt) {
    HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // The modal loop sends WM_ENTERIDLE to the owner when its queue is empty, with the dialog's
    // handle in lParam. The handler has to be registered first, because DialogBox doesn't return
    // until the dialog has ended.
    Recorder::Get().On(WM_ENTERIDLE, [&](HWND, UINT, WPARAM, LPARAM l, LRESULT& r) {
        auto dlg = reinterpret_cast<HWND>(l);
        EXPECT_FALSE(IsWindowEnabled(owner)) << "the owner is disabled while the dialog runs";
        // A click on OK, as the user makes it.
        HWND ok = GetDlgItem(dlg, IDOK);
        // The click is posted, not sent, so the modal loop fetches it from the queue itself after
        // this handler has returned.
        PostMessageW(ok, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        PostMessageW(ok, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        r = 0;
        return true;
    });
    TemplateBuilder t = MessageBoxLike();
    ModalLog log;
    INT_PTR result =
        DialogBoxIndirectParamW(nullptr, t.Get(), owner, LoggingProc, reinterpret_cast<LPARAM>(&log));
    EXPECT_EQ(result, IDOK) << "EndDialog(IDOK) from the button's handler ends the dialog with IDOK";
    // Stops the test before the two entries below are indexed. More events than two are allowed,
    // since other control notifications are logged as commands as well.
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], "init") << "WM_INITDIALOG runs before the dialog is shown and its loop runs";
    EXPECT_EQ(log.events[1], "command 1");
    EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
    EXPECT_FALSE(IsWindow(log.dlg)) << "the dialog is destroyed when DialogBox returns";
    DestroyWindow(owner);
}

TEST_F(UserDialogs, DialogKeysGoToTheRightButtons) {
    struct Case {
        UINT vk;
        INT_PTR result;
    } cases[] = {{VK_ESCAPE, IDCANCEL}, {VK_RETURN, IDOK}};
    for (const auto& c : cases) {
        TemplateBuilder t = MessageBoxLike();
        ModalLog log;
        UINT vk = c.vk;
        // Queued ahead of the blocking DialogBox call. By the time the thread is idle
        // WM_INITDIALOG has filled in log.dlg, which is why the log is captured by reference and
        // read inside the step.
        win32test::WhenIdle(GetCurrentThreadId(), [&log, vk] {
            HWND edit = GetDlgItem(log.dlg, 1138);
            SetFocus(edit); // a key in the edit field, as typed there
            // Posting matters: the dialog manager translates Esc and Enter as the modal loop takes
            // them from the queue, and a key sent straight to the edit would bypass that.
            PostMessageW(edit, WM_KEYDOWN, vk, 1);
        });
        EXPECT_EQ(
            DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, LoggingProc, reinterpret_cast<LPARAM>(&log)),
            c.result)
            << "key " << c.vk;
    }
}

// The driver's own input, aimed at a modal dialog from a step of the dialog's own thread, ends
// the dialog: the messages the driver runs itself leave the modal loop able to see it ended.
TEST_F(UserDialogs, DriverInputFromAnIdleStepEndsTheModalDialog) {
    struct Case {
        const char* what;
        std::function<bool(HWND)> act;
        INT_PTR result;
    } cases[] = {
        {"click on OK", [](HWND dlg) { return UiDriver().Click(GetDlgItem(dlg, IDOK)); }, IDOK},
        {"click on Cancel", [](HWND dlg) { return UiDriver().Click(GetDlgItem(dlg, IDCANCEL)); }, IDCANCEL},
        {"Enter in the edit", [](HWND dlg) { return UiDriver().PressKey(GetDlgItem(dlg, 1138), VK_RETURN); },
         IDOK},
        {"Esc, no window named", [](HWND dlg) { return UiDriver(dlg).PressKey(nullptr, VK_ESCAPE); },
         IDCANCEL},
        {"typed Enter", [](HWND dlg) { return UiDriver().Type(GetDlgItem(dlg, 1138), L"ab\n"); }, IDOK},
    };
    for (const auto& c : cases) {
        TemplateBuilder t = MessageBoxLike();
        ModalLog log;
        bool acted = false;
        // Set by the idle step and read by the watchdog's action. It stays null until the step has
        // run, so the action posts only to a dialog that had reached its loop.
        std::atomic<HWND> running{nullptr};
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            running = log.dlg;
            acted = c.act(log.dlg);
        });
        // A dialog the step leaves open is ended by the watchdog with -2, so the fault fails
        // the case instead of hanging the test.
        usertest::Watchdog watchdog(std::chrono::seconds(10), [&] {
            // The command is posted so that LoggingProc calls EndDialog on the dialog's own
            // thread.
            if (HWND dlg = running.load())
                PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(kGiveUp, 0), 0);
        });
        INT_PTR result =
            DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, LoggingProc, reinterpret_cast<LPARAM>(&log));
        EXPECT_FALSE(watchdog.Stop()) << c.what << ": the dialog was left open";
        EXPECT_TRUE(acted) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_FALSE(IsWindow(log.dlg)) << c.what;
        MSG m;
        // A key or character message left behind by the driver would be picked up by the next
        // case's dialog.
        EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << c.what << ": nothing is left queued";
    }
}

// The same input from the test's thread, aimed at a dialog that runs modally on a window
// thread, waits until that thread has handled it: the dialog has ended when it returns.
TEST_F(UserDialogs, DriverInputFromAnotherThreadEndsTheModalDialog) {
    usertest::UiThread ui;
    TemplateBuilder t = MessageBoxLike();
    ModalLog log;
    // Starts at 0, which neither button yields, so the last check can't pass unless DialogBox
    // returned IDCANCEL.
    std::atomic<INT_PTR> result{0};
    // The count is taken before the work is posted. Taken later, it could already include the
    // dialog's first idle moment, and the wait below would then look for another one.
    uint64_t idle = win32test::IdleCount(ui.Id());
    ASSERT_TRUE(win32test::PostToThread(ui.Id(), [&] {
        result =
            DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, LoggingProc, reinterpret_cast<LPARAM>(&log));
    }));
    ASSERT_TRUE(win32test::WaitIdle(ui.Id(), idle, 10000)) << "the dialog's loop waits for input";
    HWND dlg = nullptr;
    // The window thread writes the log, so the handle is fetched through that thread instead of
    // being read across threads.
    ui.Run([&] { dlg = log.dlg; });
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(UiDriver().Type(GetDlgItem(dlg, 1138), L"x"));
    EXPECT_EQ(UiDriver::Text(GetDlgItem(dlg, 1138)), L"x");
    EXPECT_TRUE(UiDriver(dlg).PressKey(nullptr, VK_ESCAPE));
    EXPECT_FALSE(IsWindow(dlg)) << "the dialog ended before PressKey returned";
    EXPECT_EQ(result.load(), IDCANCEL);
}

TEST_F(UserDialogs, TabMovesTheFocusAlongTheTabStops) {
    TemplateBuilder t = MessageBoxLike();
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, NothingProc, 0);
    HWND ok = GetDlgItem(dlg, IDOK), cancel = GetDlgItem(dlg, IDCANCEL), edit = GetDlgItem(dlg, 1138);
    EXPECT_EQ(GetFocus(), ok) << "WM_INITDIALOG answering TRUE focuses the first tab stop";
    EXPECT_EQ(GetNextDlgTabItem(dlg, ok, FALSE), cancel);
    EXPECT_EQ(GetNextDlgTabItem(dlg, cancel, FALSE), edit) << "the static is no tab stop";
    EXPECT_EQ(GetNextDlgTabItem(dlg, edit, FALSE), ok) << "the walk wraps around";
    EXPECT_EQ(GetNextDlgTabItem(dlg, ok, TRUE), edit);
    // The message is built by hand and given to IsDialogMessageW directly, with no queue involved.
    // The dialog manager consumes Tab itself, so the call has to return TRUE.
    MSG m{ok, WM_KEYDOWN, VK_TAB, 1, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(dlg, &m));
    EXPECT_EQ(GetFocus(), cancel);
    // The focus is on Cancel by now, yet the stored default ID still has to be that of OK.
    EXPECT_EQ(LOWORD(SendMessageW(dlg, DM_GETDEFID, 0, 0)), IDOK) << "the DEFPUSHBUTTON is the default";
    EXPECT_EQ(HIWORD(SendMessageW(dlg, DM_GETDEFID, 0, 0)), DC_HASDEFID);
    DestroyWindow(dlg);
}

// Points to the running test's local vector, because ClicksProc is given no state of its own. It
// must be null again before that vector goes away.
std::vector<int>* g_clicked = nullptr;

INT_PTR CALLBACK ClicksProc(HWND, UINT msg, WPARAM w, LPARAM) {
    // BN_CLICKED in the high word keeps out the edit's notifications, which also arrive as
    // WM_COMMAND. Check box clicks pass the filter and are recorded like those of push buttons.
    if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED && g_clicked)
        g_clicked->push_back(LOWORD(w));
    return msg == WM_INITDIALOG;
}

// Alt and a letter goes where the letter is underlined; the letter alone does too while a
// button has the focus.
TEST_F(UserDialogs, MnemonicsReachTheControlThatShowsThem) {
    TemplateBuilder t(WS_POPUP, 0, 0, 200, 100, L"Keys", 8, L"MS Shell Dlg");
    t.Add(BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14, 10, kButton, L"&Save");
    // The label has to stand directly before the edit: a static can't take the focus, so its
    // mnemonic passes on to the control that follows.
    t.Add(SS_LEFT, 5, 25, 40, 10, 11, kStatic, L"&Name:");
    t.Add(ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 50, 25, 100, 12, 12, kEdit, L"");
    t.Add(BS_AUTOCHECKBOX | WS_TABSTOP, 5, 45, 60, 10, 13, kButton, L"&Keep");
    t.Add(BS_PUSHBUTTON | WS_TABSTOP, 5, 60, 50, 14, 14, kButton, L"A&&B");
    std::vector<int> clicked;
    g_clicked = &clicked;
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, ClicksProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOWNORMAL);
    HWND save = GetDlgItem(dlg, 10), edit = GetDlgItem(dlg, 12), keep = GetDlgItem(dlg, 13);
    UiDriver driver(dlg);
    ASSERT_TRUE(driver.PressKey(edit, 'S', UiDriver::MK_ALT));
    EXPECT_EQ(clicked, std::vector<int>{10}) << "Alt+S clicks Save";
    ASSERT_TRUE(driver.PressKey(save, 'N', UiDriver::MK_ALT));
    EXPECT_EQ(GetFocus(), edit) << "a label's mnemonic focuses the control after it";
    ASSERT_TRUE(driver.PressKey(edit, 'K', UiDriver::MK_ALT));
    EXPECT_EQ(GetFocus(), keep);
    EXPECT_EQ(UiDriver::Checked(keep), BST_CHECKED);
    // Alt+K has added the check box's 13 to the 10 from Save. Emptying the list makes the next
    // check speak for Alt+B alone.
    clicked.clear();
    ASSERT_TRUE(driver.PressKey(edit, 'B', UiDriver::MK_ALT));
    EXPECT_TRUE(clicked.empty()) << "\"&&\" is an ampersand, no mnemonic";
    // The letter alone on a button; in the edit box it is text.
    ASSERT_TRUE(driver.PressKey(save, 'K'));
    EXPECT_EQ(UiDriver::Checked(keep), BST_UNCHECKED);
    ASSERT_TRUE(driver.Type(edit, L"k"));
    EXPECT_EQ(UiDriver::Text(edit), L"k");
    EXPECT_EQ(UiDriver::Checked(keep), BST_UNCHECKED);
    // Cleared before the dialog is destroyed, so no command sent during teardown is recorded.
    g_clicked = nullptr;
    DestroyWindow(dlg);
}

TEST_F(UserDialogs, ItemHelpers) {
    TemplateBuilder t(WS_POPUP, 0, 0, 100, 60, L"Items", 8, L"MS Shell Dlg");
    t.Add(ES_AUTOHSCROLL, 2, 2, 50, 12, 10, kEdit, L"");
    t.Add(BS_AUTOCHECKBOX, 2, 20, 50, 12, 11, kButton, L"Check");
    // WS_GROUP opens the radio group at 12, and 13 belongs to it because it has no WS_GROUP of its
    // own.
    t.Add(BS_AUTORADIOBUTTON | WS_GROUP, 2, 34, 40, 10, 12, kButton, L"A");
    t.Add(BS_AUTORADIOBUTTON, 50, 34, 40, 10, 13, kButton, L"B");
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, NothingProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(SetDlgItemInt(dlg, 10, static_cast<UINT>(-42), TRUE));
    BOOL ok = FALSE;
    // Both calls pass TRUE for signed. Read as unsigned, the same bits would be 4294967254.
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dlg, 10, &ok, TRUE)), -42);
    EXPECT_TRUE(ok);
    SetDlgItemTextW(dlg, 10, L"12x");
    // The leading 12 is not returned for partly numeric text. Zero is also a valid value, so only
    // the flag tells failure apart, and it was TRUE before this call.
    EXPECT_EQ(GetDlgItemInt(dlg, 10, &ok, FALSE), 0u);
    EXPECT_FALSE(ok) << "text that is not a number is not translated";
    EXPECT_TRUE(CheckDlgButton(dlg, 11, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 11), static_cast<UINT>(BST_CHECKED));
    // Checks 13 and clears the other buttons in the range 12 to 13.
    CheckRadioButton(dlg, 12, 13, 13);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 12), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 13), 1u);
    // Clears any earlier error, so the code checked below must come from the failed GetDlgItem.
    SetLastError(0);
    EXPECT_EQ(GetDlgItem(dlg, 99), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    DestroyWindow(dlg);
}

} // namespace
