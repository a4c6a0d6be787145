// The one clock of the stand-ins. Tick counts, the performance counter, Sleep and the
// time-out of every wait (window timers, HTTP, sockets and pipes included) run on it, so a
// test can run threaded code faster (scaled) or move time itself (manual) and the long
// waits of the program need no special constants.
//
// Clock time is a count of nanoseconds that never goes back, also across mode changes:
// real mode follows CLOCK_MONOTONIC, scaled mode runs it `factor` times as fast, manual
// mode stands still until a test advances it. System time is the real time of day plus an
// offset a test may set, or a fixed value a test gives.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <mutex>

DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();
// The counter runs at 10 MHz (100 ns units), as on current Windows.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
// A killed thread (TerminateThread) returns at once with last error 995. Sleep(0) yields.
void Sleep(DWORD dwMilliseconds);
// There are no asynchronous procedure calls, so an alertable sleep never ends early: 0.
DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable);

namespace win32 {

class ThreadRecord;

// Now on the clock, in nanoseconds.
int64_t ClockNowNs();

// System time now as FILETIME ticks (100 ns since 1601-01-01 UTC).
ULONGLONG SystemTimeTicks();

// A point on the clock a wait ends at, or never.
class Deadline {
public:
    static Deadline Never() { return Deadline(kNever); }
    // A Windows time-out: INFINITE never ends.
    static Deadline After(DWORD ms);
    static Deadline AfterNs(int64_t ns);
    static Deadline At(int64_t clockNs) { return Deadline(clockNs); }

    bool IsNever() const { return m_at == kNever; }
    int64_t ClockNs() const { return m_at; }
    bool Passed() const { return !IsNever() && ClockNowNs() >= m_at; }
    // What is left, rounded up, as a Windows time-out (INFINITE for never), for passing on.
    DWORD RemainingMs() const;

private:
    static constexpr int64_t kNever = INT64_MAX;
    explicit Deadline(int64_t at) : m_at(at) {}
    int64_t m_at;
};

enum class WaitStatus { Ready, TimedOut, Killed };

// The wait primitive for the other families (timers, sockets, pipes, HTTP): a condition
// variable whose time-outs run on the clock in all three modes, that a manual clock's
// advance wakes, and that TerminateThread interrupts (Killed). An idle wait uses no CPU.
// Notify it after changing the state the predicate reads, as with std::condition_variable.
class ClockCondition {
public:
    ClockCondition() = default;
    ClockCondition(const ClockCondition&) = delete;
    ClockCondition& operator=(const ClockCondition&) = delete;

    // Waits until pred() holds (Ready), the deadline passes (TimedOut) or the thread is
    // killed (Killed). `lock` is held on entry and on return, and while pred() runs.
    template <class Pred> WaitStatus Wait(std::unique_lock<std::mutex>& lock, Deadline deadline, Pred pred) {
        for (;;) {
            if (pred())
                return WaitStatus::Ready;
            WaitStatus s = WaitOnce(lock, deadline);
            if (s != WaitStatus::Ready)
                return pred() ? WaitStatus::Ready : s;
        }
    }
    void NotifyOne();
    void NotifyAll();

    struct Waiter;

private:
    // Blocks until a notify (Ready, possibly spurious), the deadline or a kill.
    WaitStatus WaitOnce(std::unique_lock<std::mutex>& lock, Deadline deadline);

    std::mutex m_lock;
    Waiter* m_head = nullptr;
    Waiter* m_tail = nullptr;
};

namespace detail {
// A parked thread's entry in the clock's list of waiters (one per thread: a thread parks
// at most once at a time). Kept by the clock; see ThreadRecord::Park.
struct ParkEntry {
    ThreadRecord* thread = nullptr;
    int64_t deadline = INT64_MAX;
    uint64_t epoch = 0; // counts the parks, so an advance can tell that a waiter left
    bool linked = false;
    ParkEntry* prev = nullptr;
    ParkEntry* next = nullptr;
};

// What the clock is doing, read consistently in one go.
struct ClockReading {
    int mode;       // 0 real, 1 scaled, 2 manual
    int64_t now;    // clock time
    int64_t steady; // CLOCK_MONOTONIC of the reading
    double factor;  // scaled: clock time per real time
};
ClockReading ReadClock();
// The CLOCK_MONOTONIC time (ns) at which the clock reaches `deadline`, or -1 when only an
// advance can get it there (manual mode) or it is never.
int64_t SteadyTimeOf(const ClockReading& reading, int64_t deadline);
int64_t SteadyNowNs();
void RegisterPark(ParkEntry& entry, int64_t deadline);
void UnregisterPark(ParkEntry& entry);
} // namespace detail

} // namespace win32

namespace win32test {

struct ClockMode {
    enum class Kind { Real, Scaled, Manual };
    Kind kind = Kind::Real;
    double factor = 1.0;
    static ClockMode Real() { return {Kind::Real, 1.0}; }
    // The clock runs `factor` times as fast as real time (factor > 0).
    static ClockMode Scaled(double factor) { return {Kind::Scaled, factor}; }
    // The clock stands still until AdvanceClock.
    static ClockMode Manual() { return {Kind::Manual, 1.0}; }
};

// Changes the mode from now on; clock time goes on from where it is. Waits in progress
// follow the new mode.
void SetClockMode(ClockMode mode);

// Moves the clock (and system time) forward. Every waiter whose deadline falls within the
// step is woken in deadline order, the clock reading that waiter's deadline as it wakes,
// and the call returns once each has left its wait. In real and scaled mode it is a jump.
void AdvanceClock(ULONGLONG ms);

// Waits (in real time, at most timeoutMs) until at least `count` threads are blocked in
// a stand-in wait, sleep or suspension; true when they are.
bool WaitersBlocked(size_t count, DWORD timeoutMs);
// Waits (in real time, at most timeoutMs) until the thread with this id is blocked in a
// stand-in wait, sleep or suspension.
bool ThreadBlocked(DWORD threadId, DWORD timeoutMs);
// As ThreadBlocked, but only a wait or sleep with a time-out counts: a thread held for a
// moment by a lock (a wait without limit) is not taken for one in its timed wait.
bool ThreadInTimedWait(DWORD threadId, DWORD timeoutMs);
size_t BlockedWaiterCount();

// System time = real time + offset (100 ns units, may be negative).
void SetSystemTimeOffset(LONGLONG offset100ns);
// System time is `ft` from now on and moves only when AdvanceClock moves the clock.
void FixSystemTime(const FILETIME& ft);

} // namespace win32test
