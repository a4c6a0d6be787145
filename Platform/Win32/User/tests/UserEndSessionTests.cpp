// The end of the session: SIGTERM and SIGINT reach a program that asked for them as
// WM_ENDSESSION to each top-level window, on the window's own thread; a second signal
// during the shut-down sends nothing more; a window whose thread has stopped taking messages
// holds up no other, and still gets its message once its thread takes messages again; a
// signal that comes before the first top-level window waits for it.
#include "UserTestSupport.h"

#include "TestEnv.h"
#include "UserTestHooks.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using usertest::MakeWindow;
using usertest::Received;
using usertest::Recorder;
using usertest::UiThread;

class UserEndSession : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Recorder::Get().Reset();
        win32::EnableEndSessionSignals();
        win32test::RearmEndSessionSignals();
    }
    void TearDown() override {
        win32test::RearmEndSessionSignals();
        TelvaTest::TearDown();
    }
    // Waits (bounded) until the window has received `count` WM_ENDSESSION messages.
    static bool WaitForEndSessions(HWND window, size_t count) {
        for (int i = 0; i < 3000; ++i) {
            if (Recorder::Get().Of(window, WM_ENDSESSION).size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(UserEndSession, TheFirstSignalIsAnEndSessionOnEachTopLevelWindowsOwnThread) {
    UiThread first, second;
    HWND a = nullptr, b = nullptr;
    first.Run([&] { a = MakeWindow(WS_POPUP); });
    second.Run([&] { b = MakeWindow(WS_POPUP); });
    HWND child = nullptr;
    first.Run([&] { child = MakeWindow(WS_CHILD, a); });

    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(WaitForEndSessions(a, 1)) << "SIGTERM should reach the first window";
    ASSERT_TRUE(WaitForEndSessions(b, 1)) << "and the second";
    const Received onA = Recorder::Get().Of(a, WM_ENDSESSION)[0];
    EXPECT_EQ(onA.thread, first.Id()) << "handled on the window's own thread";
    EXPECT_EQ(onA.wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(onA.lParam, static_cast<LPARAM>(ENDSESSION_LOGOFF));
    EXPECT_EQ(Recorder::Get().Of(b, WM_ENDSESSION)[0].thread, second.Id());
    EXPECT_TRUE(Recorder::Get().Of(child, WM_ENDSESSION).empty()) << "child windows are not told";

    // During the shut-down another signal changes nothing.
    ASSERT_EQ(raise(SIGINT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Recorder::Get().Of(a, WM_ENDSESSION).size(), 1u);

    // SIGINT counts as much as SIGTERM.
    win32test::RearmEndSessionSignals();
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(WaitForEndSessions(a, 2));
    first.Run([&] { DestroyWindow(a); });
    second.Run([&] { DestroyWindow(b); });
}

TEST_F(UserEndSession, ASignalBeforeTheFirstTopLevelWindowIsKeptUntilThereIsOne) {
    UiThread ui;
    HWND messageOnly = nullptr;
    ui.Run([&] { messageOnly = MakeWindow(0, HWND_MESSAGE); });
    ASSERT_NE(messageOnly, nullptr);

    // Before, the signal ended the process as its default action does.
    ASSERT_EQ(raise(SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Recorder::Get().Of(messageOnly, WM_ENDSESSION).empty())
        << "a message-only window is not told of the end of the session";
    HWND window = nullptr;
    ui.Run([&] { window = MakeWindow(WS_POPUP); });
    EXPECT_TRUE(WaitForEndSessions(window, 1)) << "the kept signal reaches the first top-level window";
    ASSERT_EQ(raise(SIGINT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Recorder::Get().Of(window, WM_ENDSESSION).size(), 1u) << "and counts as the first signal";
    ui.Run([&] {
        DestroyWindow(window);
        DestroyWindow(messageOnly);
    });
}

TEST_F(UserEndSession, AWindowWhoseThreadTakesNoMessagesHoldsUpNoOtherAndIsToldWhenItTakesThemAgain) {
    UiThread pumping;
    HWND told = nullptr;
    pumping.Run([&] { told = MakeWindow(WS_POPUP); });
    // The stuck window comes last, so it is on top: the first the watcher comes to.
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND stuck = nullptr;
    DWORD stuckThread = 0;
    std::thread blocked([&] {
        stuck = MakeWindow(WS_POPUP);
        stuckThread = GetCurrentThreadId();
        SetEvent(made);
        WaitForSingleObject(release, 30000); // takes no messages meanwhile
        MSG m;
        for (int i = 0; i < 3000 && Recorder::Get().Of(stuck, WM_ENDSESSION).empty(); ++i) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            Sleep(1);
        }
        DestroyWindow(stuck);
    });
    ASSERT_EQ(WaitForSingleObject(made, 10000), WAIT_OBJECT_0);

    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(WaitForEndSessions(told, 1)) << "the other window is told without waiting for the stuck one";
    EXPECT_TRUE(Recorder::Get().Of(stuck, WM_ENDSESSION).empty()) << "its thread takes no messages yet";
    SetEvent(release);
    blocked.join();
    const auto received = Recorder::Get().Of(stuck, WM_ENDSESSION);
    ASSERT_EQ(received.size(), 1u) << "the stuck window gets the message once its thread takes messages";
    EXPECT_EQ(received[0].thread, stuckThread);
    pumping.Run([&] { DestroyWindow(told); });
    CloseHandle(made);
    CloseHandle(release);
}

} // namespace
