// The window layer on an X display (an Xvfb of the test's own): the model's top-level
// windows are X windows that follow it, what they show is what the renderer draws, and a
// person's input (played by xdotool, or by the test as a window manager) comes back as the
// messages a click or a key sends.
#include "Render.h"
#include "UserDisplay.h"
#include "UserTestSupport.h"
#include "XServer.h"

#include "Debug.h"
#include "Memory.h"
#include "TestEnv.h"
#include "TestHooks.h"
#include "UserControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using telvatest::XServer;
using usertest::TemplateBuilder;

class Display : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        usertest::Recorder::Get().Reset();
        if (!XServer::Available())
            GTEST_SKIP() << "Xvfb is not installed";
        m_server = std::make_unique<XServer>(1600, 1000);
        ASSERT_TRUE(m_server->Running()) << m_server->Error();
        std::string error;
        ASSERT_TRUE(win32::display::Open(m_server->Name(), error)) << error;
    }
    void TearDown() override {
        win32::display::Close();
        m_server.reset();
        win32::SetTextMetricsProvider(nullptr);
        TelvaTest::TearDown();
    }

    // The X window of a window, once it has one that is mapped.
    uint32_t Shown(HWND hwnd) {
        uint32_t x = 0;
        m_server->WaitFor([&] {
            x = win32test::DisplayWindowOf(hwnd);
            return x && m_server->Mapped(x);
        });
        return x;
    }

    std::unique_ptr<XServer> m_server;
};

// A window of the recorder's class that fills its client area with one colour.
HWND Painted(COLORREF colour, DWORD style, RECT r, HWND owner = nullptr, const wchar_t* title = L"Painted") {
    usertest::Recorder::Get().On(WM_PAINT, [colour](HWND h, UINT, WPARAM, LPARAM, LRESULT&) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT c;
        GetClientRect(h, &c);
        HBRUSH b = CreateSolidBrush(colour);
        FillRect(dc, &c, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return true;
    });
    return usertest::MakeWindow(style, owner, 0, r, title);
}

TEST_F(Display, TheXWindowFollowsTheModelsPlaceShowingOwnerAndOrder) {
    HWND main = Painted(RGB(200, 30, 40), WS_POPUP, RECT{100, 80, 500, 380}, nullptr, L"Main window");
    ShowWindow(main, SW_SHOWNORMAL);
    ASSERT_TRUE(win32test::FlushDisplay());
    const uint32_t x = Shown(main);
    ASSERT_NE(x, 0u);
    auto g = m_server->GeometryOf(x);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->x, g->y, g->width, g->height}), (std::vector<int>{100, 80, 400, 300}));
    EXPECT_EQ(m_server->ClassOf(x), (std::pair<std::string, std::string>{"UserTestRecorder", "telva"}));
    EXPECT_EQ(m_server->TitleOf(x), "Main window");
    // What it shows is its drawing.
    const std::vector<uint32_t> pixels = m_server->Pixels(x, 400, 300);
    ASSERT_EQ(pixels.size(), 400u * 300u);
    EXPECT_EQ(pixels[150 * 400 + 200], 0xC81E28u);

    SetWindowPos(main, nullptr, 300, 200, 250, 150, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(main, L"Moved");
    ASSERT_TRUE(win32test::FlushDisplay());
    g = m_server->GeometryOf(x);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->x, g->y, g->width, g->height}), (std::vector<int>{300, 200, 250, 150}));
    EXPECT_EQ(m_server->TitleOf(x), "Moved");

    ShowWindow(main, SW_HIDE);
    ASSERT_TRUE(win32test::FlushDisplay());
    EXPECT_FALSE(m_server->Mapped(x));
    ShowWindow(main, SW_SHOWNORMAL);
    ASSERT_TRUE(win32test::FlushDisplay());
    EXPECT_TRUE(m_server->Mapped(x));

    // An owned window is transient for its owner, and the order is the model's.
    HWND dialog = Painted(RGB(20, 160, 60), WS_POPUP | WS_CAPTION, RECT{350, 220, 550, 320}, main, L"Owned");
    ShowWindow(dialog, SW_SHOWNORMAL);
    ASSERT_TRUE(win32test::FlushDisplay());
    const uint32_t xd = Shown(dialog);
    ASSERT_NE(xd, 0u);
    EXPECT_EQ(m_server->TransientFor(xd), x);
    EXPECT_EQ(m_server->Stacking(), (std::vector<uint32_t>{x, xd}));
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_TRUE(win32test::FlushDisplay());
    EXPECT_EQ(m_server->Stacking(), (std::vector<uint32_t>{xd, x}));

    DestroyWindow(dialog);
    ASSERT_TRUE(win32test::FlushDisplay());
    EXPECT_EQ(m_server->Stacking(), (std::vector<uint32_t>{x}));
    DestroyWindow(main);
    ASSERT_TRUE(win32test::FlushDisplay());
    EXPECT_TRUE(m_server->Stacking().empty());
}

// The notices of the places the model asked for can come after the model has moved on (a
// window manager tells of each move it made): they are the model's own moves, and the
// window stays where the model put it last. A place nobody asked for is the window
// manager's, and the model follows it.
TEST_F(Display, NoticesOfTheModelsOwnMovesLeaveItWhereItIsAndOthersMoveIt) {
    HWND main = Painted(RGB(200, 30, 40), WS_POPUP, RECT{100, 100, 300, 300});
    ShowWindow(main, SW_SHOWNORMAL);
    ASSERT_TRUE(win32test::FlushDisplay());
    const uint32_t x = Shown(main);
    ASSERT_NE(x, 0u);
    // The thread hands the display its windows as when it waits for messages, and the
    // display applies them (the server may be held meanwhile: nothing waits for it).
    const auto handOver = [&] {
        const uint64_t before = win32test::DisplayStatesApplied();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        return m_server->WaitFor([&] { return win32test::DisplayStatesApplied() > before; });
    };
    const auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            win32test::UiDriver().Settle();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    // The server serves none of the moves until the window manager has told of the first.
    m_server->Grab(true);
    SetWindowPos(main, nullptr, 150, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(handOver());
    SetWindowPos(main, nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(handOver());
    m_server->TellPlace(x, 150, 150, 200, 200);
    m_server->Grab(false);
    usertest::Recorder::Get().Reset();
    settle();
    EXPECT_EQ(win32test::UiDriver::ScreenRect(main).left, 400);
    EXPECT_TRUE(usertest::Recorder::Get().Of(main, WM_WINDOWPOSCHANGED).empty()) << "the model was moved";
    ASSERT_TRUE(win32test::FlushDisplay());
    auto g = m_server->GeometryOf(x);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->x, g->y}), (std::vector<int>{400, 300}));

    m_server->TellPlace(x, 20, 30, 200, 200);
    settle();
    EXPECT_EQ(win32test::UiDriver::ScreenRect(main).left, 20) << "moved by the window manager";
    EXPECT_EQ(win32test::UiDriver::ScreenRect(main).top, 30);
    DestroyWindow(main);
}

TEST_F(Display, TheScreenAndItsResolutionComeFromTheDisplay) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1600);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1000);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ((std::vector<LONG>{work.left, work.top, work.right, work.bottom}),
              (std::vector<LONG>{0, 0, 1600, 1000}));
    MONITORINFO mi{sizeof(mi)};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &mi));
    EXPECT_EQ(mi.rcMonitor.right, 1600);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96) << "no Xft.dpi: 96";
    ReleaseDC(nullptr, screen);

    win32::display::Close();
    ASSERT_TRUE(m_server->SetResources("Xft.antialias:\t1\nXft.dpi:\t192\n"));
    std::string error;
    ASSERT_TRUE(win32::display::Open(m_server->Name(), error)) << error;
    screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 192);
    ReleaseDC(nullptr, screen);
}

// The pointer as the model's hit-testing, capture and tracking see it, the wheel, double
// clicks by the system's interval, and the activation a click or the server's focus gives.
TEST_F(Display, ThePointerAndTheFocusBecomeTheModelsMouseAndActivationMessages) {
    usertest::Recorder& recorder = usertest::Recorder::Get();
    HWND left = Painted(RGB(250, 250, 250), WS_POPUP, RECT{100, 100, 300, 300});
    HWND right = Painted(RGB(10, 10, 10), WS_POPUP, RECT{400, 100, 600, 300});
    ShowWindow(left, SW_SHOWNORMAL);
    ShowWindow(right, SW_SHOWNORMAL);
    ASSERT_TRUE(win32test::FlushDisplay());
    const uint32_t xl = Shown(left), xr = Shown(right);
    ASSERT_TRUE(xl && xr);
    const auto got = [&](HWND h, UINT msg) {
        return m_server->WaitFor([&] {
            win32test::UiDriver().Settle();
            return !recorder.Of(h, msg).empty();
        });
    };

    // Entering and leaving, with leave tracking asked for.
    ASSERT_TRUE(m_server->XDoTool({"mousemove", "--sync", "150", "160"}));
    ASSERT_TRUE(got(left, WM_MOUSEMOVE));
    EXPECT_EQ(recorder.Of(left, WM_MOUSEMOVE).back().lParam, MAKELPARAM(50, 60));
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, left, 0};
    ASSERT_TRUE(TrackMouseEvent(&track));
    ASSERT_TRUE(m_server->XDoTool({"mousemove", "--sync", "350", "160"}));
    EXPECT_TRUE(got(left, WM_MOUSELEAVE));

    // A double click within the system's interval, the wheel.
    ASSERT_TRUE(m_server->XDoTool(
        {"mousemove", "--sync", "450", "150", "click", "--repeat", "2", "--delay", "50", "1"}));
    EXPECT_TRUE(got(right, WM_LBUTTONDBLCLK));
    EXPECT_EQ(recorder.Of(right, WM_LBUTTONDOWN).size(), 1u);
    EXPECT_TRUE(got(right, WM_ACTIVATE)) << "a click activates";
    EXPECT_EQ(GetActiveWindow(), right);
    EXPECT_TRUE(m_server->WaitFor([&] { return m_server->InputFocus() == xr; })) << "and gives the keyboard";
    ASSERT_TRUE(m_server->XDoTool({"click", "5"}));
    ASSERT_TRUE(got(right, WM_MOUSEWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(recorder.Of(right, WM_MOUSEWHEEL).back().wParam), -WHEEL_DELTA);

    // With the capture the mouse goes to its window wherever it is.
    SetCapture(left);
    const size_t before = recorder.Of(left, WM_MOUSEMOVE).size();
    ASSERT_TRUE(m_server->XDoTool({"mousemove", "--sync", "500", "200"}));
    EXPECT_TRUE(m_server->WaitFor([&] {
        win32test::UiDriver().Settle();
        return recorder.Of(left, WM_MOUSEMOVE).size() > before;
    }));
    EXPECT_EQ(recorder.Of(left, WM_MOUSEMOVE).back().lParam, MAKELPARAM(400, 100));
    ReleaseCapture();

    // The server's focus given to a window (as a window manager or a pager does) activates it.
    ASSERT_TRUE(m_server->XDoTool({"windowfocus", "--sync", std::to_string(xl)}));
    EXPECT_TRUE(m_server->WaitFor([&] {
        win32test::UiDriver().Settle();
        return GetActiveWindow() == left;
    }));
    DestroyWindow(left);
    DestroyWindow(right);
}

// The dialog of the input tests: a button with a mnemonic, two edit boxes, OK and Cancel.
constexpr int kPress = 100, kFirst = 101, kSecond = 102;

TemplateBuilder InputDialog() {
    TemplateBuilder t(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 20, 20, 200, 120, L"Input", 9, L"Tahoma");
    t.Add(BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 60, 14, kPress, 0x80, L"&Press");
    t.Add(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 35, 120, 14, kFirst, 0x81, L"");
    t.Add(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 55, 120, 14, kSecond, 0x81, L"");
    t.Add(BS_DEFPUSHBUTTON | WS_TABSTOP, 80, 95, 50, 14, IDOK, 0x80, L"OK");
    t.Add(BS_PUSHBUTTON | WS_TABSTOP, 140, 95, 50, 14, IDCANCEL, 0x80, L"Cancel");
    return t;
}

struct DialogRun {
    std::atomic<HWND> dialog{nullptr};
    std::atomic<int> pressed{0};
    std::atomic<DWORD> thread{0};
    std::promise<INT_PTR> result;
};

INT_PTR CALLBACK InputProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* run = reinterpret_cast<DialogRun*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(h, DWLP_USER, l);
        reinterpret_cast<DialogRun*>(l)->dialog = h;
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == kPress && HIWORD(w) == BN_CLICKED) {
            ++run->pressed;
            return TRUE;
        }
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
            EndDialog(h, LOWORD(w));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Runs the dialog modally on a thread of its own, as a person meets it.
class ModalDialog {
public:
    explicit ModalDialog(const TemplateBuilder& t) : m_template(t) {
        m_thread = std::thread([this] {
            m_run.thread = GetCurrentThreadId();
            m_run.result.set_value(DialogBoxIndirectParamW(nullptr, m_template.Get(), nullptr, &InputProc,
                                                           reinterpret_cast<LPARAM>(&m_run)));
        });
        m_result = m_run.result.get_future();
        for (int i = 0; i < 500 && !m_run.dialog; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ModalDialog() {
        if (Result(0) == -2 && m_run.dialog)
            PostMessageW(m_run.dialog, WM_COMMAND, IDCANCEL, 0);
        m_thread.join();
    }
    HWND Dialog() const { return m_run.dialog; }
    HWND Item(int id) const { return GetDlgItem(m_run.dialog, id); }
    int Pressed() const { return m_run.pressed; }
    // The dialog's result once it ended within `ms`, else -2.
    INT_PTR Result(int ms = 5000) {
        if (m_ended < -1 && m_result.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready)
            m_ended = m_result.get();
        return m_ended;
    }
    HWND Focus() {
        HWND focus = nullptr;
        win32test::RunOnThread(m_run.thread, [&] { focus = GetFocus(); });
        return focus;
    }
    HWND NextTab(HWND from) {
        HWND next = nullptr;
        win32test::RunOnThread(m_run.thread, [&] { next = GetNextDlgTabItem(m_run.dialog, from, FALSE); });
        return next;
    }

private:
    const TemplateBuilder& m_template;
    DialogRun m_run;
    std::future<INT_PTR> m_result;
    INT_PTR m_ended = -2;
    std::thread m_thread;
};

std::string Centre(HWND control, bool x) {
    RECT r{};
    GetWindowRect(control, &r);
    return std::to_string(x ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2);
}

bool ClickOn(XServer& server, HWND control) {
    return server.XDoTool(
        {"mousemove", "--sync", Centre(control, true), Centre(control, false), "click", "1"});
}

TEST_F(Display, ClicksTypingTabAltLetterAndEscapeReachTheDialogAsAPersonsInput) {
    const TemplateBuilder t = InputDialog();
    ModalDialog dialog(t);
    ASSERT_TRUE(dialog.Dialog());
    const uint32_t x = Shown(dialog.Dialog());
    ASSERT_NE(x, 0u);

    ASSERT_TRUE(ClickOn(*m_server, dialog.Item(kPress)));
    EXPECT_TRUE(m_server->WaitFor([&] { return dialog.Pressed() == 1; })) << "the click's BN_CLICKED";

    ASSERT_TRUE(ClickOn(*m_server, dialog.Item(kFirst)));
    EXPECT_TRUE(m_server->WaitFor([&] { return dialog.Focus() == dialog.Item(kFirst); }));
    ASSERT_TRUE(m_server->XDoTool({"type", "--delay", "20", "abc"}));
    EXPECT_TRUE(m_server->WaitFor([&] { return win32test::UiDriver::Text(dialog.Item(kFirst)) == L"abc"; }))
        << "typed: \""
        << std::string(win32test::UiDriver::Text(dialog.Item(kFirst)).begin(),
                       win32test::UiDriver::Text(dialog.Item(kFirst)).end())
        << "\"";

    // Tab goes where the dialog's own navigation goes.
    const HWND next = dialog.NextTab(dialog.Item(kFirst));
    EXPECT_EQ(next, dialog.Item(kSecond));
    ASSERT_TRUE(m_server->XDoTool({"key", "Tab"}));
    EXPECT_TRUE(m_server->WaitFor([&] { return dialog.Focus() == next; }));
    ASSERT_TRUE(m_server->XDoTool({"type", "--delay", "20", "Xy"}));
    EXPECT_TRUE(m_server->WaitFor([&] { return win32test::UiDriver::Text(next) == L"Xy"; }))
        << "shifted text";

    // Alt and the underlined letter.
    ASSERT_TRUE(m_server->XDoTool({"key", "alt+p"}));
    EXPECT_TRUE(m_server->WaitFor([&] { return dialog.Pressed() == 2; })) << "Alt+P";
    EXPECT_EQ(win32test::UiDriver::Text(next), L"Xy") << "no character of Alt+P in the box";

    ASSERT_TRUE(m_server->XDoTool({"key", "Escape"}));
    EXPECT_EQ(dialog.Result(), IDCANCEL);
}

TEST_F(Display, TheWindowManagersCloseEndsAModalDialogWithCancel) {
    const TemplateBuilder t = InputDialog();
    ModalDialog dialog(t);
    ASSERT_TRUE(dialog.Dialog());
    const uint32_t x = Shown(dialog.Dialog());
    ASSERT_NE(x, 0u);
    m_server->Close(x);
    EXPECT_EQ(dialog.Result(), IDCANCEL);
    EXPECT_TRUE(m_server->WaitFor([&] { return !m_server->Mapped(x); }));
}

// While a modal dialog runs, its owner takes no input: a click on a button of the owner
// reaches neither the button nor the owner's command handler, as the owner and everything
// in it are disabled; the dialog's own button still works.
TEST_F(Display, AClickOnTheOwnerOfAModalDialogReachesNothingInIt) {
    constexpr int kOwnerButton = 300;
    const TemplateBuilder t = InputDialog();
    DialogRun run;
    std::atomic<HWND> owner{nullptr}, button{nullptr};
    std::thread thread([&] {
        run.thread = GetCurrentThreadId();
        HWND o = usertest::MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{600, 400, 1000, 700}, L"Owner");
        button =
            CreateWindowExW(0, L"BUTTON", L"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 250, 220, 120, 50, o,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(kOwnerButton)), nullptr, nullptr);
        owner = o;
        run.result.set_value(
            DialogBoxIndirectParamW(nullptr, t.Get(), o, &InputProc, reinterpret_cast<LPARAM>(&run)));
        DestroyWindow(o);
    });
    // However the test ends, the dialog ends and its thread is joined.
    struct Ender {
        DialogRun& run;
        std::thread& thread;
        ~Ender() {
            for (int i = 0; i < 500 && !run.dialog; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (run.dialog)
                PostMessageW(run.dialog, WM_COMMAND, IDCANCEL, 0);
            thread.join();
        }
    } ender{run, thread};
    ASSERT_TRUE(m_server->WaitFor([&] { return run.dialog.load() != nullptr; }));
    // The dialog away from the owner's button, so that the click lands on the owner.
    win32test::RunOnThread(run.thread, [&] {
        SetWindowPos(run.dialog, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    ASSERT_FALSE(IsWindowEnabled(owner)) << "the dialog disables its owner";
    ASSERT_NE(Shown(owner), 0u);
    ASSERT_NE(Shown(run.dialog), 0u);

    EXPECT_TRUE(ClickOn(*m_server, button));
    // The dialog's own button after it: once its click is handled, so is the one before it.
    EXPECT_TRUE(ClickOn(*m_server, GetDlgItem(run.dialog, kPress)));
    EXPECT_TRUE(m_server->WaitFor([&] { return run.pressed == 1; })) << "the dialog takes its click";
    const auto commands = usertest::Recorder::Get().Of(owner, WM_COMMAND);
    EXPECT_TRUE(commands.empty()) << "the owner's button was clicked under its modal dialog";
}

// A disabled window (the owner of a modal dialog that runs on another thread) takes no keys
// even with the server's focus on it: neither what is typed nor Alt+F4, which would close
// it under its dialog. Keys typed into an enabled window of the same thread afterwards
// arrive, so the earlier ones have been dealt with by then.
TEST_F(Display, KeysOnADisabledWindowReachNothing) {
    usertest::Recorder& recorder = usertest::Recorder::Get();
    HWND disabled = Painted(RGB(250, 250, 250), WS_POPUP, RECT{100, 100, 300, 300});
    HWND other = Painted(RGB(10, 10, 10), WS_POPUP, RECT{400, 100, 600, 300});
    ShowWindow(other, SW_SHOWNORMAL);
    ShowWindow(disabled, SW_SHOWNORMAL);
    SetActiveWindow(disabled);
    SetFocus(disabled);
    EnableWindow(disabled, FALSE);
    ASSERT_TRUE(win32test::FlushDisplay());
    const uint32_t xd = Shown(disabled), xo = Shown(other);
    ASSERT_TRUE(xd && xo);

    ASSERT_TRUE(m_server->XDoTool({"windowfocus", "--sync", std::to_string(xd)}));
    ASSERT_TRUE(m_server->XDoTool({"type", "--delay", "20", "abc"}));
    ASSERT_TRUE(m_server->XDoTool({"key", "alt+F4"}));
    ASSERT_TRUE(m_server->XDoTool({"windowfocus", "--sync", std::to_string(xo)}));
    EXPECT_TRUE(m_server->WaitFor([&] {
        win32test::UiDriver().Settle();
        return GetActiveWindow() == other;
    }));
    ASSERT_TRUE(m_server->XDoTool({"type", "--delay", "20", "z"}));
    EXPECT_TRUE(m_server->WaitFor([&] {
        win32test::UiDriver().Settle();
        return !recorder.Of(other, WM_CHAR).empty();
    })) << "the enabled window takes its key";
    EXPECT_TRUE(IsWindow(disabled)) << "Alt+F4 closed the disabled window";
    for (UINT msg : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_CHAR, WM_SYSCHAR, WM_CLOSE})
        EXPECT_TRUE(recorder.Of(disabled, msg).empty())
            << "message " << msg << " reached the disabled window";
    if (IsWindow(disabled))
        DestroyWindow(disabled);
    DestroyWindow(other);
}

TEST_F(Display, TheClipboardIsTheDisplaysClipboard) {
    HWND owner = Painted(RGB(1, 2, 3), WS_POPUP, RECT{0, 0, 50, 50});
    auto put = [&](const std::wstring& text) {
        ASSERT_TRUE(OpenClipboard(owner));
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(block);
        SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
    };
    put(L"Grüße from Telva");
    ASSERT_TRUE(win32test::FlushDisplay());
    EXPECT_EQ(m_server->ReadClipboard(), std::optional<std::string>("Gr\xC3\xBC\xC3\x9F"
                                                                    "e from Telva"));

    // Another program's text is what the program reads next.
    ASSERT_TRUE(m_server->OwnClipboard("from elsewhere \xE2\x82\xAC"));
    ASSERT_TRUE(OpenClipboard(owner));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(data)), L"from elsewhere \u20AC");
    CloseClipboard();
    DestroyWindow(owner);
}

TEST_F(Display, AServerThatGoesAwayLeavesTheWindowsHeadless) {
    HWND main = Painted(RGB(9, 9, 9), WS_POPUP, RECT{10, 10, 110, 110});
    ShowWindow(main, SW_SHOWNORMAL);
    ASSERT_TRUE(win32test::FlushDisplay());
    win32test::CaptureDebugOutput(true);
    m_server->Kill();
    EXPECT_TRUE(m_server->WaitFor([] { return !win32::display::Active(); }));
    // The model goes on: it paints, moves and answers as before.
    SetWindowPos(main, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    InvalidateRect(main, nullptr, TRUE);
    win32test::UiDriver().Settle();
    EXPECT_EQ(win32test::UiDriver::ScreenRect(main).left, 20);
    EXPECT_FALSE(win32test::FlushDisplay());
    int told = 0;
    for (const std::wstring& line : win32test::DebugOutput())
        told += line.find(L"went away") != std::wstring::npos ? 1 : 0;
    EXPECT_EQ(told, 1) << "said once";
    DestroyWindow(main);
}

// The server goes away just as a frame is sent: the write to its closed connection fails on
// the display's thread, which goes headless, and the process lives on.
TEST_F(Display, AServerGoneAsAFrameIsSentLeavesTheProcessRunning) {
    HWND main = Painted(RGB(9, 9, 9), WS_POPUP, RECT{10, 10, 510, 510});
    ShowWindow(main, SW_SHOWNORMAL);
    ASSERT_TRUE(win32test::FlushDisplay());
    std::atomic<bool> killed{false};
    XServer* server = m_server.get();
    win32test::SetDisplayBeforeSending([&] {
        if (!killed.exchange(true))
            server->Kill();
    });
    InvalidateRect(main, nullptr, TRUE);
    EXPECT_FALSE(win32test::FlushDisplay(5000));
    EXPECT_TRUE(killed);
    EXPECT_TRUE(m_server->WaitFor([] { return !win32::display::Active(); }));
    win32test::SetDisplayBeforeSending(nullptr);
    DestroyWindow(main);
}

} // namespace
