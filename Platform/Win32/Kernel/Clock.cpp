/*
 * Derives one adjustable nanosecond clock from the steady clock and runs tick counts, sleeps and
 * condition waits on it. Readers combine a consistent snapshot of the base values with the steady
 * time; mode changes and advances rewrite those values under the registry lock. Parked threads are
 * listed in the registry and each arrival or departure is announced, so an advance can wake due
 * threads one by one and tests can wait for a thread to block. System time is kept apart, as an
 * offset that advances also move. Waits loop around Park, because a nudge can end a park before
 * its deadline.
 */
#include "Clock.h"

#include "FileTimeConv.h"
#include "LastError.h"
#include "TestHooks.h"
#include "Threads.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <sched.h>

namespace win32 {

namespace {

constexpr int kReal = 0;
constexpr int kScaled = 1;
constexpr int kManual = 2;
constexpr int64_t kNsPerMs = 1000000;

// The clock's parameters, written rarely (mode changes, advances) and read on every tick
// query, so they sit behind a sequence lock: readers never block. In real and scaled mode
// clock = baseClock + (steady - baseSteady) * factor; in manual mode clock = manualNow.
struct ClockState {
    // Even while the fields are stable, odd while a ClockWrite is alive.
    std::atomic<uint32_t> seq{0};
    std::atomic<int> mode{kReal};
    std::atomic<int64_t> baseSteady{0};
    std::atomic<int64_t> baseClock{0};
    std::atomic<double> factor{1.0};
    std::atomic<int64_t> manualNow{0};
};

ClockState& State() {
    // Allocated once and never deleted, so a thread still running at process exit, or a static
    // initializer elsewhere, can use it.
    static ClockState* state = new ClockState;
    return *state;
}

// The threads parked on the clock (every blocked stand-in call), in the order they came.
struct ParkRegistry {
    std::mutex lock;
    // Notified by both RegisterPark and UnregisterPark, since some waiters look for a thread that
    // arrives and WakeDueLocked looks for one that leaves.
    std::condition_variable changed;
    detail::ParkEntry* head = nullptr;
    detail::ParkEntry* tail = nullptr;
    size_t count = 0;
};

ParkRegistry& Registry() {
    static ParkRegistry* registry = new ParkRegistry;
    return *registry;
}

// System time = real time + offset, or a fixed value + offset; the advances of the clock
// add to the offset.
struct SystemTimeState {
    // In ticks of 100 ns, which is why advances divide their nanoseconds by 100 before adding.
    std::atomic<int64_t> offset{0};
    std::atomic<bool> fixed{false};
    std::atomic<int64_t> fixedBase{0};
};

SystemTimeState& SysTime() {
    static SystemTimeState* state = new SystemTimeState;
    return *state;
}

// Writers hold the registry lock.
class ClockWrite {
public:
    ClockWrite() : m_state(State()) {
        // Makes the count odd, say 4 to 5, and the destructor makes it 6. A reader that began at 4
        // then sees another value and retries. Two writers at once would make the count even in
        // the middle of a write, hence the registry lock. The fence keeps the field stores from
        // becoming visible ahead of the odd count.
        m_state.seq.fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    ~ClockWrite() { m_state.seq.fetch_add(1, std::memory_order_release); }
    ClockState* operator->() { return &m_state; }

private:
    ClockState& m_state;
};

void SetManualNowLocked(int64_t value) {
    auto& s = State();
    int64_t old = s.manualNow.load(std::memory_order_relaxed);
    // Keeps the clock from going back: a thread woken by an advance may park again with a deadline
    // already behind the clock, and stepping to that must change nothing.
    if (value <= old)
        return;
    {
        ClockWrite w;
        w->manualNow.store(value, std::memory_order_relaxed);
    }
    SysTime().offset.fetch_add((value - old) / 100, std::memory_order_relaxed);
}

// The registered entry with the earliest deadline up to `limit` (the first one that came
// among equals), or null.
detail::ParkEntry* EarliestDueLocked(int64_t limit) {
    // The strict comparison below keeps the earlier arrival among equal deadlines. With deadlines
    // 30, 10, 10 and a limit of 20, the second entry is returned.
    detail::ParkEntry* best = nullptr;
    for (auto* e = Registry().head; e; e = e->next)
        if (e->deadline <= limit && (!best || e->deadline < best->deadline))
            best = e;
    return best;
}

// Whether `entry` (which may have been freed) is still parked in the park with this epoch.
bool StillParkedLocked(const detail::ParkEntry* entry, uint64_t epoch) {
    // Looks for the pointer in the list before reading through it, so an entry that is gone is
    // never dereferenced. A match with another epoch means the thread left and has parked again,
    // which counts as having left.
    for (auto* e = Registry().head; e; e = e->next)
        if (e == entry)
            return e->epoch == epoch;
    return false;
}

// Wakes the entries due by `limit` one after the other in deadline order, each time
// waiting until the woken thread has left its park. `step` moves the clock to a deadline.
template <class Step> void WakeDueLocked(std::unique_lock<std::mutex>& lock, int64_t limit, Step step) {
    auto& reg = Registry();
    // Bounded: a thread leaves its park as soon as it runs; the bound only keeps a test
    // from hanging when something is badly wrong.
    for (int rounds = 0; rounds < 100000; ++rounds) {
        detail::ParkEntry* e = EarliestDueLocked(limit);
        if (!e)
            return;
        // In manual mode this puts the clock on the deadline before the thread runs. With the
        // clock at 0, deadlines of 30 and 10 ms and a limit of 50, the first thread wakes at 10
        // and the second at 30.
        step(e->deadline);
        // Copied while the lock is still held, because the entry may change or vanish once the
        // wait below releases it.
        uint64_t epoch = e->epoch;
        e->thread->Nudge();
        // The wait must release the registry lock, since the woken thread needs it in
        // UnregisterPark. The ten seconds are real time; if the thread is still parked after them,
        // the whole pass ends.
        reg.changed.wait_for(lock, std::chrono::seconds(10), [&] { return !StillParkedLocked(e, epoch); });
        if (StillParkedLocked(e, epoch))
            return;
    }
}

void NudgeAllLocked() {
    for (auto* e = Registry().head; e; e = e->next)
        e->thread->Nudge();
}

const bool kResetRegistered = win32test::RegisterResetHook([] {
    // Returns to real mode without setting clock time back; only the system time adjustments are
    // cleared.
    win32test::SetClockMode(win32test::ClockMode::Real());
    auto& st = SysTime();
    st.fixed.store(false);
    st.offset.store(0);
});

} // namespace

namespace detail {

int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ClockReading ReadClock() {
    auto& s = State();
    ClockReading r;
    int64_t baseSteady, baseClock, manualNow;
    for (;;) {
        uint32_t before = s.seq.load(std::memory_order_acquire);
        // An odd count means a write is under way. Yielding gives a preempted writer the chance to
        // finish. For the same reason ReadClock must not be called by a thread that holds a
        // ClockWrite: it would spin forever.
        if (before & 1) {
            sched_yield();
            continue;
        }
        r.mode = s.mode.load(std::memory_order_relaxed);
        baseSteady = s.baseSteady.load(std::memory_order_relaxed);
        baseClock = s.baseClock.load(std::memory_order_relaxed);
        r.factor = s.factor.load(std::memory_order_relaxed);
        manualNow = s.manualNow.load(std::memory_order_relaxed);
        // Keeps the field loads above from moving past the second look at the count, which is what
        // proves that no write overlapped them.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s.seq.load(std::memory_order_relaxed) == before)
            break;
    }
    r.steady = SteadyNowNs();
    if (r.mode == kManual)
        r.now = manualNow;
    else if (r.mode == kReal)
        r.now = baseClock + (r.steady - baseSteady);
    else
        r.now = baseClock + static_cast<int64_t>(static_cast<double>(r.steady - baseSteady) * r.factor);
    return r;
}

int64_t SteadyTimeOf(const ClockReading& reading, int64_t deadline) {
    // Neither case has an end in real time: the first never ends and the second depends on an
    // advance.
    if (deadline == INT64_MAX || reading.mode == kManual)
        return -1;
    int64_t left = deadline - reading.now;
    if (left <= 0)
        return reading.steady;
    if (reading.mode == kReal)
        return reading.steady + left;
    // Rounded up so the clock has reached the deadline at that moment. With 1000 ns left at factor
    // 3, 333 ns would give only 999, so the result is 334 ns ahead.
    return reading.steady + static_cast<int64_t>(std::ceil(static_cast<double>(left) / reading.factor));
}

void RegisterPark(ParkEntry& entry, int64_t deadline) {
    auto& reg = Registry();
    std::lock_guard guard(reg.lock);
    entry.deadline = deadline;
    // Raised here and again in UnregisterPark, so a first park has epoch 1, leaving makes it 2 and
    // the next park has 3. A remembered epoch therefore fits one park only.
    ++entry.epoch;
    entry.linked = true;
    entry.next = nullptr;
    entry.prev = reg.tail;
    if (reg.tail)
        reg.tail->next = &entry;
    else
        reg.head = &entry;
    reg.tail = &entry;
    ++reg.count;
    reg.changed.notify_all();
}

void UnregisterPark(ParkEntry& entry) {
    auto& reg = Registry();
    std::lock_guard guard(reg.lock);
    // A second call for the same park does nothing, which keeps the count and the links right.
    if (!entry.linked)
        return;
    if (entry.prev)
        entry.prev->next = entry.next;
    else
        reg.head = entry.next;
    if (entry.next)
        entry.next->prev = entry.prev;
    else
        reg.tail = entry.prev;
    entry.prev = entry.next = nullptr;
    entry.linked = false;
    ++entry.epoch;
    --reg.count;
    reg.changed.notify_all();
}

} // namespace detail

int64_t ClockNowNs() {
    return detail::ReadClock().now;
}

ULONGLONG SystemTimeTicks() {
    auto& st = SysTime();
    int64_t offset = st.offset.load(std::memory_order_relaxed);
    // Pairs with the release store in FixSystemTime: a reader that sees the flag set also sees the
    // fixed value stored before it.
    if (st.fixed.load(std::memory_order_acquire))
        return static_cast<ULONGLONG>(st.fixedBase.load(std::memory_order_relaxed) + offset);
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    LONGLONG ns = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    LONGLONG ticks = static_cast<LONGLONG>(FileTimeToU64(FileTimeFromUnixNanos(ns))) + offset;
    // A negative offset larger than the time itself gives 0 instead of wrapping to a huge unsigned
    // value.
    return ticks < 0 ? 0 : static_cast<ULONGLONG>(ticks);
}

Deadline Deadline::After(DWORD ms) {
    // Must be tested first, or INFINITE would count as an ordinary time-out of about 49.7 days.
    if (ms == INFINITE)
        return Never();
    // Widened before multiplying, as a 32-bit product would overflow from 4295 ms on.
    return At(ClockNowNs() + static_cast<int64_t>(ms) * kNsPerMs);
}

Deadline Deadline::AfterNs(int64_t ns) {
    return At(ClockNowNs() + (ns < 0 ? 0 : ns));
}

DWORD Deadline::RemainingMs() const {
    if (IsNever())
        return INFINITE;
    int64_t left = m_at - ClockNowNs();
    if (left <= 0)
        return 0;
    // With 1 ns left this gives 1 ms, and with 1,500,000 ns it gives 2, so a caller passing it on
    // does not wake early. The cap at INFINITE - 1 keeps a very distant deadline from reading as
    // one without end.
    int64_t ms = (left + kNsPerMs - 1) / kNsPerMs;
    return ms >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// ---- ClockCondition ----

struct ClockCondition::Waiter {
    ThreadRecord* thread = nullptr;
    Waiter* prev = nullptr;
    Waiter* next = nullptr;
    // Guarded by the condition's m_lock. A notify clears it when it takes the waiter off the list,
    // which tells WaitOnce whether it still has to unlink itself.
    bool linked = false;
};

WaitStatus ClockCondition::WaitOnce(std::unique_lock<std::mutex>& lock, Deadline deadline) {
    ThreadRecord& me = CurrentThread();
    // Tested before the deadline, so a killed thread reports Killed even when its time is also up.
    if (me.Killed())
        return WaitStatus::Killed;
    if (deadline.Passed())
        return WaitStatus::TimedOut;
    Waiter w;
    w.thread = &me;
    // Taken before the waiter is listed and the caller's lock released, so a Wake that arrives
    // before Park begins comes after the ticket.
    uint64_t ticket = me.ParkTicket();
    {
        // Listed while the caller's lock is still held: a notifier that changes the state under
        // that lock and then notifies will find this waiter.
        std::lock_guard guard(m_lock);
        w.prev = m_tail;
        if (m_tail)
            m_tail->next = &w;
        else
            m_head = &w;
        m_tail = &w;
        w.linked = true;
    }
    lock.unlock();
    me.Park(ticket, deadline, {});
    {
        std::lock_guard guard(m_lock);
        // Still linked means no notify took it, as after a time-out or a nudge. The waiter lives
        // on this stack frame, so leaving it listed would leave a dangling pointer behind.
        if (w.linked) {
            if (w.prev)
                w.prev->next = w.next;
            else
                m_head = w.next;
            if (w.next)
                w.next->prev = w.prev;
            else
                m_tail = w.prev;
        }
    }
    // Retaken only after m_lock is released. Callers may notify while holding their own lock, so
    // taking the two in the opposite order here could deadlock.
    lock.lock();
    // A park that ended by time-out also gives Ready. Wait then tests its predicate again, and the
    // next call finds the deadline passed and returns TimedOut.
    return me.Killed() ? WaitStatus::Killed : WaitStatus::Ready;
}

void ClockCondition::NotifyOne() {
    std::lock_guard guard(m_lock);
    Waiter* w = m_head;
    if (!w)
        return;
    m_head = w->next;
    if (m_head)
        m_head->prev = nullptr;
    else
        m_tail = nullptr;
    // Cleared and woken under m_lock, which the waiter must take before it returns, so its stack
    // frame stays alive until this is done.
    w->linked = false;
    w->thread->Wake();
}

void ClockCondition::NotifyAll() {
    std::lock_guard guard(m_lock);
    for (Waiter* w = m_head; w;) {
        // Read ahead so the walk does not depend on the waiter after it has been woken.
        Waiter* next = w->next;
        w->linked = false;
        w->thread->Wake();
        w = next;
    }
    m_head = m_tail = nullptr;
}

} // namespace win32

// ---- Win32 calls ----

ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(win32::ClockNowNs() / win32::kNsPerMs);
}

DWORD GetTickCount() {
    // Keeps the low 32 bits, so the value wraps to 0 every 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(GetTickCount64());
}

DWORD timeGetTime() {
    return static_cast<DWORD>(GetTickCount64());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (!lpPerformanceCount) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Fits the frequency reported below: one second is 1,000,000,000 ns, or 10,000,000 counts.
    lpPerformanceCount->QuadPart = win32::ClockNowNs() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (!lpFrequency) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    lpFrequency->QuadPart = 10000000;
    return TRUE;
}

DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable) {
    win32::ThreadRecord& me = win32::CurrentThread();
    if (!me.Checkpoint()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return 0;
    }
    if (dwMilliseconds == 0) {
        sched_yield();
        return 0;
    }
    // Fixed once before the loop, so parks that end early do not lengthen the sleep. With INFINITE
    // it never passes and only a kill ends the loop.
    win32::Deadline deadline = win32::Deadline::After(dwMilliseconds);
    for (;;) {
        if (me.Killed()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return 0;
        }
        if (deadline.Passed())
            return 0;
        me.Park(me.ParkTicket(), deadline, {});
    }
}

void Sleep(DWORD dwMilliseconds) {
    SleepEx(dwMilliseconds, FALSE);
}

// ---- test hooks ----

namespace win32test {

void SetClockMode(ClockMode mode) {
    auto& reg = win32::Registry();
    std::lock_guard guard(reg.lock);
    // Read before the ClockWrite opens, because ReadClock waits for the count to be even.
    win32::detail::ClockReading r = win32::detail::ReadClock();
    {
        win32::ClockWrite w;
        switch (mode.kind) {
        case ClockMode::Kind::Manual:
            w->manualNow.store(r.now, std::memory_order_relaxed);
            w->mode.store(win32::kManual, std::memory_order_relaxed);
            break;
        case ClockMode::Kind::Scaled:
            // Zero, negative, NaN and infinite factors fail this test and fall through to real
            // mode; SteadyTimeOf divides by the factor.
            if (mode.factor > 0 && std::isfinite(mode.factor)) {
                // Rebasing on the present reading keeps the clock continuous. Switching at clock
                // time 5 s to factor 10 gives 5 s at that moment and 15 s one real second later.
                w->baseSteady.store(r.steady, std::memory_order_relaxed);
                w->baseClock.store(r.now, std::memory_order_relaxed);
                w->factor.store(mode.factor, std::memory_order_relaxed);
                w->mode.store(win32::kScaled, std::memory_order_relaxed);
                break;
            }
            [[fallthrough]];
        case ClockMode::Kind::Real:
            w->baseSteady.store(r.steady, std::memory_order_relaxed);
            w->baseClock.store(r.now, std::memory_order_relaxed);
            w->factor.store(1.0, std::memory_order_relaxed);
            w->mode.store(win32::kReal, std::memory_order_relaxed);
            break;
        }
    }
    // Waits in progress compute their end in real time again.
    win32::NudgeAllLocked();
}

void AdvanceClock(ULONGLONG ms) {
    auto& reg = win32::Registry();
    std::unique_lock lock(reg.lock);
    int64_t step = static_cast<int64_t>(ms) * win32::kNsPerMs;
    win32::detail::ClockReading r = win32::detail::ReadClock();
    if (r.mode == win32::kManual) {
        int64_t target = r.now + step;
        // Each step also moves system time by the same distance, so a woken thread sees both
        // clocks at its deadline.
        win32::WakeDueLocked(lock, target, [](int64_t deadline) { win32::SetManualNowLocked(deadline); });
        // Covers the rest of the way from the last deadline to the target, or all of it when
        // nothing was due.
        win32::SetManualNowLocked(target);
        // A thread woken above may have parked again with a deadline inside the step.
        win32::WakeDueLocked(lock, target, [](int64_t) {});
        return;
    }
    {
        win32::ClockWrite w;
        w->baseClock.fetch_add(step, std::memory_order_relaxed);
    }
    // An advance of 5 ms is 5,000,000 ns and adds 50,000 ticks.
    win32::SysTime().offset.fetch_add(step / 100, std::memory_order_relaxed);
    // The clock has already jumped, so the step has nothing to move; overdue threads are still
    // woken in deadline order.
    win32::WakeDueLocked(lock, win32::detail::ReadClock().now, [](int64_t) {});
}

bool WaitersBlocked(size_t count, DWORD timeoutMs) {
    auto& reg = win32::Registry();
    std::unique_lock lock(reg.lock);
    // Uses the standard library's real time, so the time-out also runs out while a manual clock
    // stands still. A count of 0 is met at once.
    return reg.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return reg.count >= count; });
}

namespace {
// Waits until the thread is parked in a wait of the clock (with a deadline, when `timedOnly`).
bool WaitForParkedThread(DWORD threadId, DWORD timeoutMs, bool timedOnly) {
    auto thread = win32::FindThread(threadId);
    if (!thread)
        return false;
    auto& reg = win32::Registry();
    std::unique_lock lock(reg.lock);
    auto& entry = thread->ParkEntryForClock();
    // The entry's fields are written under the registry lock, which is held while the predicate
    // runs. A deadline of INT64_MAX marks a wait without limit.
    return reg.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return entry.linked && (!timedOnly || entry.deadline != INT64_MAX); });
}
} // namespace

bool ThreadBlocked(DWORD threadId, DWORD timeoutMs) {
    return WaitForParkedThread(threadId, timeoutMs, false);
}

bool ThreadInTimedWait(DWORD threadId, DWORD timeoutMs) {
    return WaitForParkedThread(threadId, timeoutMs, true);
}

size_t BlockedWaiterCount() {
    auto& reg = win32::Registry();
    std::lock_guard guard(reg.lock);
    return reg.count;
}

void SetSystemTimeOffset(LONGLONG offset100ns) {
    auto& st = win32::SysTime();
    st.fixed.store(false, std::memory_order_release);
    // Replaces the whole offset, including what earlier advances added: after an advance of one
    // second, setting 0 returns to the real time of day.
    st.offset.store(offset100ns, std::memory_order_relaxed);
}

void FixSystemTime(const FILETIME& ft) {
    auto& st = win32::SysTime();
    st.fixedBase.store(static_cast<int64_t>(win32::FileTimeToU64(ft)), std::memory_order_relaxed);
    st.offset.store(0, std::memory_order_relaxed);
    // Set last, so that a reader seeing the flag finds the base value in place.
    st.fixed.store(true, std::memory_order_release);
}

} // namespace win32test
