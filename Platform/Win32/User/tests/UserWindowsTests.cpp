// Windows: classes, creation and destruction, window data, text, properties, the window
// tree, geometry, visibility and the enabled state.
#include "UserTestSupport.h"

#include "LastError.h"
#include "TestEnv.h"

#include <algorithm>

namespace {

using telvatest::TelvaTest;
using usertest::MakeWindow;
using usertest::Recorder;

// Exercises the window calls of one process and checks their answers together with the messages
// they cause. MakeWindow creates windows whose messages land in the Recorder, and a handler added
// with On can answer a message in place of the normal processing. The Recorder is shared by the
// tests, so SetUp resets it, and a test resets it again before a step whose messages it counts.
// Destroying a parent also destroys its children, which is why several tests clean up with one
// call.
class UserWindows : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Recorder::Get().Reset();
    }
};

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

TEST_F(UserWindows, ClassRegistration) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"UserWindows.Plain";
    // Sixteen bytes hold two pointer-sized values, at offsets 0 and 8; offset 16 is the first one
    // out of range.
    wc.cbWndExtra = 16;
    ATOM atom = RegisterClassExW(&wc);
    EXPECT_NE(atom, 0) << "RegisterClassExW should succeed, last error " << GetLastError();
    // Cleared so that the code checked below can only come from the call that follows.
    SetLastError(0);
    EXPECT_EQ(RegisterClassExW(&wc), 0) << "a second registration of the name should fail";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), L"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr) << "a class is also named by its atom";
    wchar_t name[64];
    EXPECT_EQ(GetClassNameW(byAtom, name, 64), 17);
    EXPECT_STREQ(name, L"UserWindows.Plain");
    // The answer is the previous value, and extra bytes start as zero.
    EXPECT_EQ(SetWindowLongPtrW(byAtom, 8, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(byAtom, 8), 0x1234) << "window extra bytes keep what is stored";
    // A stored zero and a failed read both answer 0; only the last error tells them apart.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(byAtom, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << "past the extra bytes is 1413";

    SetLastError(0);
    EXPECT_FALSE(UnregisterClassW(L"UserWindows.Plain", nullptr)) << "a class with windows stays";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    // The window has to go first, because the class cannot be unregistered while one exists.
    EXPECT_TRUE(DestroyWindow(byAtom));
    EXPECT_TRUE(UnregisterClassW(L"UserWindows.Plain", nullptr));

    SetLastError(0);
    EXPECT_EQ(
        CreateWindowExW(0, L"No.Such.Class", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS))
        << "an unknown class gives 1407";
}

TEST_F(UserWindows, CreationSendsItsMessagesInWindowsOrder) {
    HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    auto msgs = Recorder::Get().MessagesOf(w);
    // The min keeps the range inside a log of fewer than six messages, so a short log fails the
    // comparison and is not read past its end.
    std::vector<UINT> first(msgs.begin(), msgs.begin() + std::min<size_t>(msgs.size(), 6));
    EXPECT_EQ(first,
              (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), WM_SHOWWINDOW), msgs.end())
        << "WS_VISIBLE shows the window";
    EXPECT_TRUE(IsWindowVisible(w));

    wchar_t text[32];
    EXPECT_EQ(GetWindowTextW(w, text, 32), 8);
    EXPECT_STREQ(text, L"Recorder") << "DefWindowProc's WM_NCCREATE keeps the title";
    // Room for four characters gives "Rec" and the terminator.
    EXPECT_EQ(GetWindowTextW(w, text, 4), 3) << "a short buffer gets max - 1 characters";
    EXPECT_STREQ(text, L"Rec");
    EXPECT_TRUE(SetWindowTextW(w, L"Telva - Main Page"));
    EXPECT_EQ(GetWindowTextLengthW(w), 17);

    // The frame of an overlapped window: borders, caption.
    RECT wr, cr;
    ASSERT_TRUE(GetWindowRect(w, &wr));
    ASSERT_TRUE(GetClientRect(w, &cr));
    // The client rectangle starts at 0,0, so it is moved to its screen position before the frame
    // is added; otherwise it could not equal the window rectangle, which is in screen coordinates.
    RECT adjusted = cr;
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    OffsetRect(&adjusted, origin.x, origin.y);
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_TRUE(EqualRect(&adjusted, &wr))
        << "AdjustWindowRectEx of the client area gives the window rectangle";
    // MakeWindow was given no rectangle here, so the 10 and the 400 are its defaults and change
    // with them.
    EXPECT_EQ(wr.left, 10);
    EXPECT_EQ(wr.right - wr.left, 400);
    EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(UserWindows, CreateReturningMinusOneFailsTheCreation) {
    // Returning true makes r the answer to the message.
    Recorder::Get().On(WM_CREATE, [](HWND, UINT, WPARAM, LPARAM, LRESULT& r) {
        r = -1;
        return true;
    });
    HWND w = MakeWindow(WS_POPUP);
    EXPECT_EQ(w, nullptr) << "WM_CREATE answering -1 makes CreateWindowEx fail";
    // No handle came back, so the log is asked with a null window, which matches the messages of
    // every window.
    auto destroyed = Recorder::Get().Of(nullptr, WM_NCDESTROY);
    EXPECT_EQ(destroyed.size(), 1u) << "the half-made window is destroyed";
}

TEST_F(UserWindows, DestroyedWindowsAreGoneAndTheirNumbersNeverReturn) {
    HWND parent = MakeWindow(WS_POPUP);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 5, RECT{0, 0, 10, 10});
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(DestroyWindow(parent));
    // WM_DESTROY goes to the parent first, WM_NCDESTROY last.
    std::vector<std::pair<HWND, UINT>> order;
    for (auto& r : Recorder::Get().Of(nullptr))
        if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY)
            order.push_back({r.hwnd, r.msg});
    // WM_DESTROY runs from parent to child and WM_NCDESTROY from child to parent, so the parent's
    // handle is still valid while its child is being taken down.
    EXPECT_EQ(order,
              (std::vector<std::pair<HWND, UINT>>{
                  {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
    for (HWND h : {parent, child}) {
        EXPECT_FALSE(IsWindow(h));
        SetLastError(0);
        // Zero is also an ordinary answer to a message, so the last error is what shows the
        // failure.
        EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE))
            << "SendMessage to a destroyed window fails with 1400";
        SetLastError(0);
        EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE))
            << "PostMessage to a destroyed window fails with 1400";
        SetLastError(0);
        EXPECT_FALSE(DestroyWindow(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
    // The next window gets neither of the old handles, so a stale handle kept by a caller does not
    // reach it.
    HWND again = MakeWindow(WS_POPUP);
    EXPECT_NE(again, parent);
    EXPECT_NE(again, child);
    DestroyWindow(again);
}

TEST_F(UserWindows, DestroyingFromAnotherThreadIsRefused) {
    HWND w = MakeWindow(WS_POPUP);
    // Both start with the values of a success, so the checks below pass only if the thread has
    // written its own.
    BOOL result = TRUE;
    DWORD error = 0;
    std::thread([&] {
        result = DestroyWindow(w);
        // The last error belongs to the thread, so it is read inside the lambda, before the thread
        // ends.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "only the owner thread destroys a window";
    EXPECT_TRUE(IsWindow(w));
    DestroyWindow(w);
}

TEST_F(UserWindows, ChildOrderFollowsCreationAndSetWindowPos) {
    HWND parent = MakeWindow(WS_POPUP);
    HWND a = MakeWindow(WS_CHILD, parent, 1, RECT{0, 0, 5, 5});
    HWND b = MakeWindow(WS_CHILD, parent, 2, RECT{0, 0, 5, 5});
    HWND c = MakeWindow(WS_CHILD, parent, 3, RECT{0, 0, 5, 5});
    EXPECT_EQ(GetWindow(parent, GW_CHILD), a)
        << "children keep creation order, as dialog controls keep template order";
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), GetTopWindow(parent));
    // The flags make the zero position and size ignored, so only the order changes: a, b, c
    // becomes c, a, b.
    SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), c);
    // Inserting c after b turns c, a, b back into a, b, c.
    SetWindowPos(c, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c) << "insert after b";
    EXPECT_EQ(GetDlgCtrlID(b), 2);
    EXPECT_EQ(GetParent(b), parent);
    EXPECT_TRUE(IsChild(parent, b));
    EXPECT_EQ(GetAncestor(b, GA_ROOT), parent);
    DestroyWindow(parent);
}

TEST_F(UserWindows, PropertiesIgnoreCaseAndAtomsAreNumbers) {
    HWND w = MakeWindow(WS_POPUP);
    // The value must not be null, because a null answer from GetPropW stands for a missing
    // property.
    HANDLE v = reinterpret_cast<HANDLE>(static_cast<intptr_t>(42));
    EXPECT_TRUE(SetPropW(w, L"AFX_Telva_Instance", v));
    EXPECT_EQ(GetPropW(w, L"afx_telva_instance"), v) << "property names compare without case";
    EXPECT_EQ(GetPropW(w, L"Other"), nullptr);
    // MAKEINTATOM puts the number itself in the pointer, so this name must be recognised as an
    // atom and not read as a string.
    EXPECT_TRUE(SetPropW(w, MAKEINTATOM(0xC123), v));
    EXPECT_EQ(GetPropW(w, MAKEINTATOM(0xC123)), v);
    // Removal answers the value that was stored, and it too finds the name in another case.
    EXPECT_EQ(RemovePropW(w, L"AFX_TELVA_INSTANCE"), v);
    EXPECT_EQ(GetPropW(w, L"AFX_Telva_Instance"), nullptr) << "a removed property is gone";
    EXPECT_EQ(RemovePropW(w, L"AFX_Telva_Instance"), nullptr);
    DestroyWindow(w);
}

TEST_F(UserWindows, WindowDataAndSubclassing) {
    HWND w = MakeWindow(WS_POPUP);
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 77);

    // Static because sub becomes a plain function pointer, which a lambda with captures cannot.
    static WNDPROC previous = nullptr;
    static int seen = 0;
    // The static outlives the test body, so a repeated run in the same process would otherwise
    // start from the old count.
    seen = 0;
    auto sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 1) {
            ++seen;
            // The class procedure answers 0 and 5 is added, so a result of 5 shows that the
            // subclass ran and that its answer reached the sender.
            return 5 + CallWindowProcW(previous, h, m, wp, lp);
        }
        return CallWindowProcW(previous, h, m, wp, lp);
    };
    previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+sub)));
    EXPECT_NE(previous, nullptr);
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 5) << "a subclassing procedure sees messages first";
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(Recorder::Get().Of(w, WM_USER + 1).size(), 1u) << "and passes them on to the class procedure";

    // Leaves just the messages of the style change in the log for the exact comparison below.
    Recorder::Get().Reset();
    LONG old = GetWindowLongW(w, GWL_STYLE);
    SetWindowLongW(w, GWL_STYLE, old | WS_BORDER);
    auto msgs = Recorder::Get().MessagesOf(w);
    // Changing the style does not recalculate the frame, so no WM_NCCALCSIZE is expected here.
    EXPECT_EQ(msgs, (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_BORDER);
    // The class procedure is put back before destruction, so the final messages go to it directly.
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    DestroyWindow(w);
}

TEST_F(UserWindows, ShowEnableAndVisibilityThroughParents) {
    HWND parent = MakeWindow(WS_POPUP);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 7, RECT{5, 5, 50, 30});
    // The child has WS_VISIBLE itself; the hidden parent alone makes the answer FALSE.
    EXPECT_FALSE(IsWindowVisible(child)) << "a child is visible only when its parent is";
    EXPECT_FALSE(ShowWindow(parent, SW_SHOW)) << "ShowWindow answers the previous visibility";
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(parent));
    ShowWindow(parent, SW_SHOW);

    // The child needs the focus before it is disabled, or the later check for a lost focus would
    // prove nothing.
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    Recorder::Get().Reset();
    EXPECT_FALSE(EnableWindow(child, FALSE)) << "EnableWindow answers whether it was disabled";
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_EQ(Recorder::Get().Of(child, WM_ENABLE).size(), 1u);
    EXPECT_EQ(GetFocus(), nullptr) << "a window loses the focus when it is disabled";
    EXPECT_EQ(SetFocus(child), nullptr) << "a disabled window cannot take the focus";
    // TRUE here means that the window was disabled before the call, not that enabling it
    // succeeded.
    EXPECT_TRUE(EnableWindow(child, TRUE));
    DestroyWindow(parent);
}

TEST_F(UserWindows, PositionsSizesAndCoordinates) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{100, 200, 500, 500});
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, parent, 3, RECT{10, 20, 110, 70});
    RECT cr;
    GetClientRect(child, &cr);
    // The child is 100 by 50, so a border of one pixel on each side leaves 98 by 48.
    EXPECT_EQ(cr.right, 98) << "WS_BORDER takes one pixel on each side";
    EXPECT_EQ(cr.bottom, 48);
    POINT p{0, 0};
    ClientToScreen(child, &p);
    // Parent position, child position and border add up to 111 and 221.
    EXPECT_EQ(p.x, 100 + 10 + 1);
    EXPECT_EQ(p.y, 200 + 20 + 1);
    POINT q{5, 5};
    MapWindowPoints(child, parent, &q, 1);
    // Both windows are on the same screen, so the parent cancels out: 5 + 10 + 1 is 16 and 5 + 20
    // + 1 is 26.
    EXPECT_EQ(q.x, 16);
    EXPECT_EQ(q.y, 26);

    // The reset comes before On and the move, so the WM_SIZE and WM_MOVE counts leave out those
    // sent at creation.
    Recorder::Get().Reset();
    // A window may change where it goes.
    Recorder::Get().On(WM_WINDOWPOSCHANGING, [](HWND, UINT, WPARAM, LPARAM l, LRESULT& r) {
        auto* wp = reinterpret_cast<WINDOWPOS*>(l);
        // lParam points to the structure the move itself uses, so writing cx changes the outcome:
        // the 300 asked for becomes 200.
        if (wp->cx > 200)
            wp->cx = 200;
        r = 0;
        return true;
    });
    EXPECT_TRUE(MoveWindow(child, 30, 40, 300, 60, TRUE));
    RECT wr;
    GetWindowRect(child, &wr);
    EXPECT_EQ(wr.left, 130);
    EXPECT_EQ(wr.right - wr.left, 200) << "WM_WINDOWPOSCHANGING limited the width";
    auto size = Recorder::Get().Of(child, WM_SIZE);
    ASSERT_EQ(size.size(), 1u);
    // WM_SIZE carries the client size, so the limited 200 by 60 arrives as 198 by 58.
    EXPECT_EQ(LOWORD(size[0].lParam), 198);
    EXPECT_EQ(HIWORD(size[0].lParam), 58);
    EXPECT_EQ(Recorder::Get().Of(child, WM_MOVE).size(), 1u);
    // In parent coordinates the child now covers 30,40 to 230,100. The point 35,45 lies inside it;
    // 5,5 lies outside and answers the parent.
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{35, 45}), child);
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{5, 5}), parent);
    DestroyWindow(parent);
}

TEST_F(UserWindows, ChangesFromAnotherThreadAreReported) {
    // In this mode a call from the wrong thread is noted in a list that the test can take and
    // inspect.
    win32test::SetUiThreadCheck(win32test::UiThreadCheck::Record);
    usertest::UiThread ui;
    HWND w = nullptr;
    ui.Run([&] { w = MakeWindow(WS_POPUP); });
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(SetWindowTextW(w, L"sent")) << "a text change travels as WM_SETTEXT to the owner thread";
    // The list is checked before SetWindowPos, so the single entry found later belongs to that
    // call.
    EXPECT_TRUE(win32test::TakeUiThreadViolations().empty()) << "sending a message is the right way";
    EXPECT_TRUE(SetWindowPos(w, nullptr, 1, 2, 30, 40, SWP_NOZORDER));
    RECT r;
    GetWindowRect(w, &r);
    // Left edge 1 plus width 30.
    EXPECT_EQ(r.right, 31) << "the change is carried out on the owner thread";
    auto violations = win32test::TakeUiThreadViolations();
    ASSERT_EQ(violations.size(), 1u) << "moving another thread's window is reported in tests";
    EXPECT_NE(violations[0].find("SetWindowPos"), std::string::npos) << violations[0];
    for (auto& r2 : Recorder::Get().Of(w))
        EXPECT_EQ(r2.thread, ui.Id()) << "every message ran on the owner thread";
    // The window belongs to the ui thread and only that thread may destroy it, so this runs there
    // while ui still exists.
    ui.Run([&] { DestroyWindow(w); });
}

} // namespace
