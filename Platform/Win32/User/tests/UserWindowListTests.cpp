// The user's list of top-level windows across processes: a second process finds the first
// one's window by a property and posts to it (the single-instance pattern of start-up),
// FindWindow and GetWindowText reach other processes, a dead process's windows are gone.
#include "UserTestSupport.h"

#include "LastError.h"
#include "TestEnv.h"

#include <string>
#include <unistd.h>

namespace {

using telvatest::TelvaTest;
using usertest::MakeWindow;
using usertest::Recorder;

// Checks the window list from two processes, with the bodies under TELVA_CHILD running in
// processes begun by StartChild. A test prepares its window and property first and then starts the
// child, because the child walks the list once and does not retry. The child reports through its
// exit code, and what it posts comes back through the test's own message loop into the Recorder.
constexpr wchar_t kInstanceProp[] = L"AFX_TELVA_H__86EB98CB_026F_4871_9B7A_B5D8FABDAD52__INCLUDED_";
constexpr UINT kExitMessage = WM_USER + 2149;

// The walk a second instance makes: every top-level window, the first one carrying the
// property gets the message.
HWND FindByProperty() {
    // The walk ends at a null handle or at one that is no longer a window, which can happen when
    // another process destroys its window between two steps.
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w && IsWindow(w); w = GetWindow(w, GW_HWNDNEXT))
        if (GetPropW(w, kInstanceProp))
            return w;
    return nullptr;
}

// The exit code tells which step stopped the child: 2 no property found, 3 title, 4 owner process,
// 5 FindWindowW, 6 the post. RemovingThePropertyHidesTheWindowFromTheWalk relies on the 2.
TELVA_CHILD(PostToFirstInstance) {
    HWND w = FindByProperty();
    if (!w)
        return 2;
    wchar_t title[64] = {};
    GetWindowTextW(w, title, 64);
    if (std::wstring(title) != L"Telva")
        return 3;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (static_cast<int>(pid) == getpid() || pid == 0)
        return 4;
    if (FindWindowW(L"UserTestRecorder", L"Telva") != w)
        return 5;
    return PostMessageW(w, kExitMessage, 7, 9) ? 0 : 6;
}

TELVA_CHILD(MakeWindowAndDie) {
    HWND w = MakeWindow(WS_POPUP, nullptr, 0, RECT{0, 0, 10, 10}, L"Doomed");
    // With the property set, FindByProperty would return this window if it outlived its process.
    SetPropW(w, kInstanceProp, reinterpret_cast<HANDLE>(1));
    _exit(0); // no clean-up: as a crash
}

class UserWindowList : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Recorder::Get().Reset();
    }
};

TEST_F(UserWindowList, ASecondProcessFindsTheWindowByItsPropertyAndPostsToIt) {
    HWND first = MakeWindow(WS_POPUP, nullptr, 0, RECT{0, 0, 100, 100}, L"Telva");
    ASSERT_TRUE(SetPropW(first, kInstanceProp, reinterpret_cast<HANDLE>(1)));
    auto child = telvatest::StartChild("PostToFirstInstance");
    MSG m{};
    bool got = false;
    // At most 200 waits of 100 ms, so about 20 seconds before the test gives up.
    for (int i = 0; i < 200 && !got; ++i) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0)
            continue;
        // The queue is emptied after each wake-up, since the wait reports new input and not
        // messages already seen.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
            if (m.message == kExitMessage)
                got = true;
        }
    }
    EXPECT_EQ(child.Wait(30000), 0) << "the second instance found the window by its property and posted";
    ASSERT_TRUE(got) << "the posted message arrived in the first process";
    auto received = Recorder::Get().Of(first, kExitMessage);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wParam, 7u);
    EXPECT_EQ(received[0].lParam, 9);
    EXPECT_EQ(received[0].thread, GetCurrentThreadId());
    DestroyWindow(first);
}

TEST_F(UserWindowList, ADeadProcessLosesItsWindows) {
    auto child = telvatest::StartChild("MakeWindowAndDie");
    ASSERT_EQ(child.Wait(30000), 0);
    EXPECT_EQ(FindByProperty(), nullptr) << "the windows of a process that died are not listed";
    EXPECT_EQ(FindWindowW(nullptr, L"Doomed"), nullptr);
}

TEST_F(UserWindowList, RemovingThePropertyHidesTheWindowFromTheWalk) {
    HWND first = MakeWindow(WS_POPUP, nullptr, 0, RECT{0, 0, 100, 100}, L"Telva");
    SetPropW(first, kInstanceProp, reinterpret_cast<HANDLE>(1));
    RemovePropW(first, kInstanceProp);
    auto child = telvatest::StartChild("PostToFirstInstance");
    EXPECT_EQ(child.Wait(30000), 2) << "without the property no window is found";
    DestroyWindow(first);
    // The test makes no window of this class, yet the search must find one.
    EXPECT_NE(FindWindowW(L"Shell_TrayWnd", nullptr), nullptr) << "the task bar is a window too";
}

} // namespace
