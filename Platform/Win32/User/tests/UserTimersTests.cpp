// Window timers on the one clock: periods over a manually advanced clock, KillTimer inside
// the handler, replacement, thread timers with procedures, the owner rule.
#include "UserTestSupport.h"

#include "LastError.h"
#include "TestEnv.h"

namespace {

using telvatest::TelvaTest;
using usertest::MakeWindow;
using usertest::Recorder;
using usertest::UiThread;

// Timers run on a manual clock here, so they come due only when a test advances it, and counts are
// exact without real waiting. Windows on a UiThread get their WM_TIMER through its loop, and the
// recorder is asked afterwards; for windows and timers of the test's own thread, which runs no
// loop, the test fetches the messages with PeekMessageW. The clock mode is set before a test sets
// its first timer.
class UserTimers : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Recorder::Get().Reset();
        win32test::SetClockMode(win32test::ClockMode::Manual());
    }
};

// Counts the WM_TIMER messages that reached the window procedure, by the timer id in wParam.
// Messages still waiting in a queue are not included.
size_t Fired(HWND w, UINT_PTR id) {
    size_t n = 0;
    for (auto& r : Recorder::Get().Of(w, WM_TIMER))
        if (r.wParam == id)
            ++n;
    return n;
}

TEST_F(UserTimers, TwoPeriodsOverSixtySecondsOfClock) {
    UiThread ui;
    HWND w = nullptr;
    // The timers are set on the window's own thread, as SetTimer refuses any other.
    ui.Run([&] {
        w = MakeWindow(WS_POPUP);
        EXPECT_EQ(SetTimer(w, 1522, 2000, nullptr), 1522u);
        EXPECT_EQ(SetTimer(w, 1523, 60000, nullptr), 1523u);
    });
    // 59999 / 2000 gives 29 full periods with 1999 ms over, and the long timer is 1 ms short of
    // its first. The single millisecond added next completes a period of both.
    ASSERT_TRUE(win32test::UiDriver().AdvanceClock(59999));
    EXPECT_EQ(Fired(w, 1522), 29u);
    EXPECT_EQ(Fired(w, 1523), 0u) << "nothing before its period";
    ASSERT_TRUE(win32test::UiDriver().AdvanceClock(1));
    EXPECT_EQ(Fired(w, 1522), 30u) << "a 2,000 ms timer fires 30 times in 60 s";
    EXPECT_EQ(Fired(w, 1523), 1u) << "a 60,000 ms timer fires once in 60 s";
    for (auto& r : Recorder::Get().Of(w, WM_TIMER))
        EXPECT_EQ(r.thread, ui.Id());
    ui.Run([&] { DestroyWindow(w); });
}

TEST_F(UserTimers, KillTimerInsideItsHandlerStopsIt) {
    UiThread ui;
    HWND w = nullptr;
    // The handler gets the messages of both timers and tells them apart by the id in wParam.
    // Returning true keeps them from DefWindowProcW.
    Recorder::Get().On(WM_TIMER, [](HWND h, UINT, WPARAM id, LPARAM, LRESULT& r) {
        if (id == 1) {
            EXPECT_TRUE(KillTimer(h, 1));
        }
        r = 0;
        return true;
    });
    ui.Run([&] {
        w = MakeWindow(WS_POPUP);
        SetTimer(w, 1, 1000, nullptr);
        SetTimer(w, 2, 1000, nullptr);
    });
    // Five periods of 1000 ms pass: timer 2 fires in each, timer 1 only in the first.
    ASSERT_TRUE(win32test::UiDriver().AdvanceClock(5000));
    EXPECT_EQ(Fired(w, 1), 1u) << "killed by its own first WM_TIMER";
    EXPECT_EQ(Fired(w, 2), 5u) << "the other timer goes on";
    ui.Run([&] {
        SetLastError(0);
        EXPECT_FALSE(KillTimer(w, 1)) << "a killed timer is gone";
        DestroyWindow(w);
    });
}

TEST_F(UserTimers, SettingAnIdAgainRestartsIt) {
    HWND w = MakeWindow(WS_POPUP);
    SetTimer(w, 7, 1000, nullptr);
    win32test::AdvanceClock(900);
    // Set again at 900 ms, the timer is due at 1900 instead of 1000. At 1800 there must be
    // nothing, and the last 100 ms bring it due.
    SetTimer(w, 7, 1000, nullptr); // restarts the period
    win32test::AdvanceClock(900);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE))
        << "the period starts again from the new SetTimer";
    win32test::AdvanceClock(100);
    ASSERT_TRUE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 7u);
    // A thread that is late by many periods gets one message, not a burst.
    win32test::AdvanceClock(10000);
    EXPECT_TRUE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    DestroyWindow(w);
    win32test::AdvanceClock(5000);
    // The null window filter looks at the whole thread's queue, so a message left over from the
    // destroyed window would be found too.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        << "a destroyed window's timers end";
}

// A timer procedure gets no context pointer, so the count is a global, which the test sets to 0
// first. It needs no lock: DispatchMessageW calls the procedure on the test's own thread.
int g_procCalls = 0;
void CALLBACK CountingProc(HWND, UINT msg, UINT_PTR, DWORD) {
    if (msg == WM_TIMER)
        ++g_procCalls;
}

TEST_F(UserTimers, ThreadTimersCallTheirProcedure) {
    g_procCalls = 0;
    // Without a window the id passed in does not name the timer: both calls pass 0, and each gets
    // a new number, which KillTimer needs later.
    UINT_PTR id = SetTimer(nullptr, 0, 500, CountingProc);
    EXPECT_NE(id, 0u) << "a thread timer gets a number of its own";
    UINT_PTR other = SetTimer(nullptr, 0, 500, CountingProc);
    EXPECT_NE(other, id);
    // Killed before the clock moves, so only one timer comes due at 500 ms.
    KillTimer(nullptr, other);
    win32test::AdvanceClock(500);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.hwnd, nullptr);
    DispatchMessageW(&m);
    EXPECT_EQ(g_procCalls, 1) << "DispatchMessage calls the timer's procedure";
    KillTimer(nullptr, id);
}

TEST_F(UserTimers, OnlyTheOwnerThreadSetsAWindowTimer) {
    HWND w = MakeWindow(WS_POPUP);
    // Starts at 1, so that the 0 must come from the refused call. The error is fetched inside the
    // worker because each thread has its own.
    UINT_PTR r = 1;
    DWORD error = 0;
    std::thread([&] {
        r = SetTimer(w, 1, 100, nullptr);
        error = GetLastError();
    }).join();
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(0);
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x7FFFFFF0), 1, 100, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(w);
}

} // namespace
