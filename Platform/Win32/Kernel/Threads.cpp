/*
 * Runs Win32 threads on pthreads, with a reference-counted ThreadRecord per thread for its id,
 * exit code, suspend count and kill flag. CreateThread makes the record and its handle, then
 * starts ThreadMain, which adopts the record, passes a checkpoint and calls the start routine; a
 * thread made elsewhere gets its record on its first CurrentThread call. Suspending and killing
 * are cooperative: they set state that the target acts on at a checkpoint or a wait. Blocking goes
 * through Park, with a ticket taken before the condition is checked. Finish abandons owned
 * mutexes, publishes the exit code and wakes waiters.
 */
#include "Threads.h"

#include "Debug.h"
#include "RunningThreads.h"
#include "TestHooks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace win32 {

namespace {

constexpr size_t kMinimumStack = 8u << 20;

// Borrowed pointer, valid while the pthread key holds this thread's reference; null until Adopt
// sets it.
thread_local ThreadRecord* t_current = nullptr;
// Nonzero while this thread reports a crash for the thread of that id.
thread_local DWORD t_onBehalfOf = 0;
// The code ExitThread gives, for the end of the record.
thread_local DWORD t_exitRequest = 0;

struct ThreadTable {
    std::mutex lock;
    // Weak, so the table does not keep a record alive; the record's destructor removes its entry
    // here and in created.
    std::unordered_map<DWORD, std::weak_ptr<ThreadRecord>> byId;
    // The threads CreateThread made, by id, with their start routines (for the tests' report
    // of what still runs).
    std::unordered_map<DWORD, void*> created;
    DWORD nextId = 0;
};

ThreadTable& Table() {
    static ThreadTable* table = new ThreadTable;
    return *table;
}

struct TerminateLimit {
    std::atomic<DWORD> ms{30000};
    // False until a reset: ResetPlatform runs the hook below and turns it on, so from then on a
    // thread that outlives the limit aborts the process.
    std::atomic<bool> fatal{false};
};

TerminateLimit& Limit() {
    static TerminateLimit* limit = new TerminateLimit;
    return *limit;
}

const bool kResetRegistered = win32test::RegisterResetHook([] { win32test::SetTerminateLimit(30000, true); });

std::shared_ptr<ThreadRecord> NewRecord() {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    DWORD id;
    do {
        // Multiples of 4, as on Windows, never 0.
        table.nextId = (table.nextId + 1) & 0x3FFFFFFF;
        // The mask keeps four times the counter within 32 bits. After 0xFFFFFFFC the counter wraps
        // to 0, the loop skips that id and goes on from 4, passing over ids still in the table.
        id = table.nextId * 4;
    } while (id == 0 || table.byId.count(id));
    auto record = std::make_shared<ThreadRecord>(id);
    table.byId.emplace(id, record);
    return record;
}

// The thread's own reference to its record, released after every thread_local destructor
// has run (pthread keys are destroyed last), so stand-in calls made from those still work.
pthread_key_t RecordKey();

// Runs when a thread that has a record exits. A thread started by ThreadMain has already finished
// its record; an adopted one is finished here, with the code given to ExitThread or 0. t_current
// is cleared before the reference goes, as the record may die with it.
void ReleaseRecord(void* p) {
    auto* holder = static_cast<std::shared_ptr<ThreadRecord>*>(p);
    if (!(*holder)->Ended())
        (*holder)->Finish(t_exitRequest);
    if (t_current == holder->get())
        t_current = nullptr;
    delete holder;
}

pthread_key_t RecordKey() {
    static pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, ReleaseRecord);
        return k;
    }();
    return key;
}

void Adopt(const std::shared_ptr<ThreadRecord>& record) {
    pthread_setspecific(RecordKey(), new std::shared_ptr<ThreadRecord>(record));
    t_current = record.get();
}

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const struct timespec* timeout) {
    // Shared (not private) futexes: the words of named objects sit in shared memory.
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

// Belongs to ThreadMain once pthread_create succeeds; on failure CreateThread deletes it.
struct StartBlock {
    std::shared_ptr<ThreadRecord> record;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
};

// Ends the record when the thread function returns or the thread unwinds (ExitThread).
struct FinishGuard {
    ThreadRecord* record;
    DWORD code = 0;
    bool returned = false;
    ~FinishGuard();
};

void* ThreadMain(void* p) {
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(p));
    Adopt(block->record);
    FinishGuard guard{block->record.get()};
    // Holds a thread created suspended until it is resumed. If it is killed before that, the start
    // routine never runs and Finish reports the kill code.
    if (block->record->Checkpoint()) {
        guard.code = block->start(block->parameter);
        guard.returned = true;
    }
    return nullptr;
}

FinishGuard::~FinishGuard() {
    record->Finish(returned ? code : t_exitRequest);
}

} // namespace

// ---- ThreadRecord ----

ThreadRecord::ThreadRecord(DWORD id) : Waitable(ObjectKind::Thread), m_id(id) {
    m_parkEntry.thread = this;
}

ThreadRecord::~ThreadRecord() {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.byId.find(m_id);
    if (it != table.byId.end() && it->second.expired()) {
        table.byId.erase(it);
        table.created.erase(m_id);
    }
}

bool ThreadRecord::IsSignaledFor(ThreadRecord&) {
    return Ended();
}

// Sleeps until the ticket is out of date, the deadline passes, the slice ends or, if
// interruptible, the thread is killed. The caller takes the ticket first, then checks its
// condition: a Wake in between changes m_parkSeq, and Park returns at once instead of missing it.
// The reason for returning is not reported, so callers check again.
void ThreadRecord::Park(uint64_t ticket, Deadline deadline, const ParkOptions& options) {
    detail::RegisterPark(m_parkEntry, deadline.ClockNs());
    {
        std::unique_lock lock(m_parkLock);
        int64_t sliceEnd = options.sliceNs > 0 ? detail::SteadyNowNs() + options.sliceNs : -1;
        for (;;) {
            if (m_parkSeq.load(std::memory_order_acquire) != ticket)
                break;
            if (options.interruptible && Killed())
                break;
            // Read anew on every pass, because Nudge wakes the thread without touching the ticket
            // and the deadline must then be measured against the present clock.
            detail::ClockReading r = detail::ReadClock();
            if (!deadline.IsNever() && r.now >= deadline.ClockNs())
                break;
            // A negative time means no limit, here and for the slice; when both limits exist the
            // earlier one is used.
            int64_t until = detail::SteadyTimeOf(r, deadline.ClockNs());
            if (sliceEnd >= 0) {
                if (r.steady >= sliceEnd)
                    break;
                until = until < 0 ? sliceEnd : std::min(until, sliceEnd);
            }
            if (options.futex) {
                // Published before the lock is released, so a waker from here on finds the word
                // and changes it. FUTEX_WAIT sleeps only while the word equals futexValue, so it
                // returns at once if the waker came first.
                m_parkFutex = options.futex;
                lock.unlock();
                struct timespec rel;
                const struct timespec* timeout = nullptr;
                if (until >= 0) {
                    int64_t left = std::max<int64_t>(0, until - detail::SteadyNowNs());
                    rel.tv_sec = static_cast<time_t>(left / 1000000000);
                    rel.tv_nsec = static_cast<long>(left % 1000000000);
                    timeout = &rel;
                }
                Futex(options.futex, FUTEX_WAIT, options.futexValue, timeout);
                lock.lock();
                m_parkFutex = nullptr;
                // The caller looks at the object again.
                break;
            }
            if (until < 0)
                m_parkCv.wait(lock);
            else
                m_parkCv.wait_until(lock,
                                    std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
        }
    }
    detail::UnregisterPark(m_parkEntry);
}

void ThreadRecord::WakeFutexLocked() {
    if (m_parkFutex) {
        // Changing the word makes a sleeper that has not gone to sleep yet return at once;
        // other sleepers on the same object only wake and look again.
        m_parkFutex->fetch_add(1, std::memory_order_acq_rel);
        Futex(m_parkFutex, FUTEX_WAKE, INT_MAX, nullptr);
    }
}

void ThreadRecord::Wake() {
    std::lock_guard guard(m_parkLock);
    // Advanced under m_parkLock, which Park holds from its check until it sleeps on the condition
    // variable, so the notify cannot fall in between.
    m_parkSeq.fetch_add(1, std::memory_order_acq_rel);
    m_parkCv.notify_all();
    WakeFutexLocked();
}

// Leaves the ticket alone: a thread asleep on the condition variable reads the clock again and may
// go back to sleep, while a futex sleeper returns to its caller.
void ThreadRecord::Nudge() {
    std::lock_guard guard(m_parkLock);
    m_parkCv.notify_all();
    WakeFutexLocked();
}

void ThreadRecord::AddOwned(std::shared_ptr<MutexObject> mutex) {
    std::lock_guard guard(m_ownedLock);
    m_owned.push_back(std::move(mutex));
}

// Searches from the newest entry and hands the list's reference to the caller, so the mutex stays
// alive while it is being released; null means the thread does not own it.
std::shared_ptr<MutexObject> ThreadRecord::RemoveOwned(MutexObject* mutex) {
    std::lock_guard guard(m_ownedLock);
    for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it)
        if (it->get() == mutex) {
            std::shared_ptr<MutexObject> released = std::move(*it);
            m_owned.erase(std::next(it).base());
            return released;
        }
    return nullptr;
}

void ThreadRecord::Finish(DWORD exitCode) {
    // A mutex the thread still owns is abandoned: the next wait gets it with
    // WAIT_ABANDONED, so a thread that died in its critical region never blocks the others.
    for (;;) {
        std::vector<std::shared_ptr<MutexObject>> owned;
        {
            std::lock_guard guard(m_ownedLock);
            owned.swap(m_owned);
        }
        if (owned.empty())
            break;
        for (auto& m : owned)
            m->Abandon(*this);
    }
    LockState();
    // A kill code wins over the thread's own: killed with 5 and returning 0, it ends with 5. The
    // code is stored before m_ended, so the flag never announces a code that is not there yet.
    m_exitCode.store(Killed() ? m_killCode.load() : exitCode, std::memory_order_release);
    m_ended.store(true, std::memory_order_release);
    SignalWaiters();
    UnlockState();
    { std::lock_guard guard(m_endLock); }
    // m_endLock was taken and dropped after the flag was set, so a WaitEnded caller has either
    // seen the flag or is already asleep. Without that, this notify could fall between its check
    // and its sleep and be lost.
    m_endCv.notify_all();
}

// Stops nothing by itself: the target parks when it next reaches Checkpoint. Suspensions nest, and
// the count before this one is returned.
DWORD ThreadRecord::Suspend() {
    int previous = m_suspendCount.fetch_add(1, std::memory_order_acq_rel);
    return static_cast<DWORD>(previous);
}

DWORD ThreadRecord::Resume() {
    int previous = m_suspendCount.load(std::memory_order_acquire);
    // The exchange loop never takes the count below zero, even with several resumers. From 2 it
    // returns 2 and the thread stays parked; from 1 it returns 1 and wakes it; from 0 it returns 0
    // and changes nothing.
    while (previous > 0 &&
           !m_suspendCount.compare_exchange_weak(previous, previous - 1, std::memory_order_acq_rel)) {
    }
    if (previous == 1)
        Wake();
    return static_cast<DWORD>(previous);
}

bool ThreadRecord::Checkpoint() {
    while (m_suspendCount.load(std::memory_order_acquire) > 0 && !Killed()) {
        uint64_t ticket = ParkTicket();
        // Checked again after the ticket is taken: a Resume before the ticket shows here, a later
        // one makes Park return at once.
        if (m_suspendCount.load(std::memory_order_acquire) == 0)
            break;
        Park(ticket, Deadline::Never(), {});
    }
    return !Killed();
}

void ThreadRecord::Kill(DWORD exitCode) {
    m_killCode.store(exitCode);
    m_killed.store(true, std::memory_order_release);
    std::lock_guard guard(m_parkLock);
    m_parkSeq.fetch_add(1, std::memory_order_acq_rel);
    m_parkCv.notify_all();
    WakeFutexLocked();
    // Called under m_parkLock, which the ScopedInterrupt destructor also takes, so an entry cannot
    // go away during its call.
    for (ScopedInterrupt* i = m_interrupts; i; i = i->m_next)
        i->m_fn(i->m_context);
}

bool ThreadRecord::WaitEnded(int64_t timeoutMs) {
    std::unique_lock lock(m_endLock);
    return m_endCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return Ended(); });
}

// ---- lookups ----

ThreadRecord& CurrentThread() {
    if (t_current)
        return *t_current;
    auto record = NewRecord();
    Adopt(record);
    return *record;
}

std::shared_ptr<ThreadRecord> CurrentThreadShared() {
    ThreadRecord& me = CurrentThread();
    auto* holder = static_cast<std::shared_ptr<ThreadRecord>*>(pthread_getspecific(RecordKey()));
    if (holder && holder->get() == &me)
        return *holder;
    // While ReleaseRecord runs, pthreads has already cleared the key but t_current is still set;
    // the table then supplies the reference.
    return FindThread(me.Id());
}

std::shared_ptr<ThreadRecord> FindThread(DWORD id) {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.byId.find(id);
    return it == table.byId.end() ? nullptr : it->second.lock();
}

bool IsCurrentThreadKilled() {
    return t_current && t_current->Killed();
}

bool ThreadCheckpoint() {
    if (!CurrentThread().Checkpoint()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    return true;
}

DWORD CurrentThreadIdIfAny() {
    return t_current ? t_current->Id() : 0;
}

ScopedThreadIdOnBehalf::ScopedThreadIdOnBehalf(DWORD id) : m_id(id), m_previous(t_onBehalfOf) {
    if (m_id == 0) {
        // With no id to speak for, a fresh record supplies one; m_made keeps it so that no other
        // thread gets the same id meanwhile.
        m_made = NewRecord();
        m_id = m_made->Id();
    }
    t_onBehalfOf = m_id;
}

ScopedThreadIdOnBehalf::~ScopedThreadIdOnBehalf() {
    t_onBehalfOf = m_previous;
}

ScopedInterrupt::ScopedInterrupt(Fn fn, void* context)
    : m_thread(&CurrentThread()), m_fn(fn), m_context(context) {
    std::lock_guard guard(m_thread->m_parkLock);
    // Linked and checked under m_parkLock, while Kill sets its flag before taking that lock, so
    // either Kill finds this entry or the check below sees the flag. Both can happen, so m_fn must
    // stand being called twice.
    m_next = m_thread->m_interrupts;
    m_thread->m_interrupts = this;
    // Killed before the call blocked: wake it at once.
    if (m_thread->Killed())
        m_fn(m_context);
}

ScopedInterrupt::~ScopedInterrupt() {
    std::lock_guard guard(m_thread->m_parkLock);
    for (ScopedInterrupt** p = &m_thread->m_interrupts; *p; p = &(*p)->m_next)
        if (*p == this) {
            *p = m_next;
            break;
        }
}

} // namespace win32

// ---- Win32 calls ----

namespace {

// The returned reference keeps the record alive for the caller, even if another thread closes the
// handle.
std::shared_ptr<win32::ThreadRecord> LookupThread(HANDLE h) {
    return win32::LookupHandleAs<win32::ThreadRecord>(h, win32::ObjectKind::Thread);
}

} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto record = win32::NewRecord();
    // Counted before the thread exists, so its first checkpoint already sees the suspension.
    if (dwCreationFlags & CREATE_SUSPENDED)
        record->Suspend();
    HANDLE handle = win32::InsertHandle(record);
    auto* block = new win32::StartBlock{record, lpStartAddress, lpParameter};

    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t stack = std::max(win32::kMinimumStack, static_cast<size_t>(dwStackSize));
    // Rounded up to whole pages: 10000000 bytes with 4096-byte pages become 10002432. Requests
    // under 8 MB get 8 MB.
    stack = (stack + page - 1) / page * page;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, win32::ThreadMain, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        win32::RemoveHandle(handle);
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        auto& table = win32::Table();
        std::lock_guard guard(table.lock);
        // The local reference keeps the record alive even if the thread has already ended, so its
        // destructor, which erases this entry, cannot run before the entry is made.
        table.created[record->Id()] = reinterpret_cast<void*>(lpStartAddress);
    }
    if (lpThreadId)
        *lpThreadId = record->Id();
    return handle;
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* startAddress)(void*),
                         void* argList, unsigned initFlag, unsigned* threadId) {
    if (!startAddress) {
        errno = EINVAL;
        return 0;
    }
    DWORD id = 0;
    HANDLE h = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize, startAddress, argList,
                            initFlag, &id);
    if (!h) {
        errno = EAGAIN;
        return 0;
    }
    if (threadId)
        *threadId = id;
    return reinterpret_cast<uintptr_t>(h);
}

void ExitThread(DWORD dwExitCode) {
    // Makes sure the thread has a record, so that its release can finish it with the code stored
    // next.
    win32::CurrentThread();
    win32::t_exitRequest = dwExitCode;
    // The unwind runs the destructors on the way; the record ends in the start routine's
    // guard (threads we started) or in the release of the thread's record (the others).
    pthread_exit(nullptr);
}

void _endthreadex(unsigned retval) {
    ExitThread(retval);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto record = LookupThread(hThread);
    if (!record)
        return FALSE;
    if (!lpExitCode) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *lpExitCode = record->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    if (win32::t_onBehalfOf)
        return win32::t_onBehalfOf;
    return win32::CurrentThread().Id();
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

DWORD GetThreadId(HANDLE Thread) {
    auto record = LookupThread(Thread);
    return record ? record->Id() : 0;
}

HANDLE OpenThread(DWORD, BOOL, DWORD dwThreadId) {
    auto record = win32::FindThread(dwThreadId);
    if (!record) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win32::InsertHandle(record);
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    auto record = LookupThread(hThread);
    if (!record)
        return FALSE;
    switch (nPriority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        // Kept in the record for GetThreadPriority; the Linux scheduler is not told.
        record->priority.store(nPriority);
        return TRUE;
    case THREAD_MODE_BACKGROUND_BEGIN:
    case THREAD_MODE_BACKGROUND_END:
        // Only a thread itself may enter or leave background mode.
        if (record.get() != &win32::CurrentThread()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

int GetThreadPriority(HANDLE hThread) {
    auto record = LookupThread(hThread);
    if (!record)
        return THREAD_PRIORITY_ERROR_RETURN;
    return record->priority.load();
}

DWORD SuspendThread(HANDLE hThread) {
    auto record = LookupThread(hThread);
    if (!record)
        return static_cast<DWORD>(-1);
    if (record->Ended()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return static_cast<DWORD>(-1);
    }
    DWORD previous = record->Suspend();
    // Suspending oneself takes effect before the call returns.
    if (record.get() == &win32::CurrentThread())
        record->Checkpoint();
    return previous;
}

DWORD ResumeThread(HANDLE hThread) {
    auto record = LookupThread(hThread);
    if (!record)
        return static_cast<DWORD>(-1);
    return record->Resume();
}

BOOL SwitchToThread() {
    sched_yield();
    return TRUE;
}

BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode) {
    auto record = LookupThread(hThread);
    if (!record)
        return FALSE;
    // ExitThread does not return, so a thread never waits below for its own end.
    if (record.get() == &win32::CurrentThread())
        ExitThread(dwExitCode);
    if (record->Ended())
        return TRUE;
    record->Kill(dwExitCode);
    auto& limit = win32::Limit();
    DWORD ms = limit.ms.load();
    // The target ends only once it notices the kill at a checkpoint or in a wait, so this allows
    // it time: 30000 ms unless SetTerminateLimit changed it.
    if (record->WaitEnded(ms))
        return TRUE;
    // The thread did not run out: it spins without calling the stand-in, or blocks where
    // no kill reaches. Its stack, locks and objects stay as they are; freeing them under a
    // running thread would turn one fault into many.
    std::wstring text = L"TerminateThread: thread " + std::to_wstring(record->Id()) + L" still runs " +
                        std::to_wstring(ms) + L" ms after it was killed; what it holds is left in place\n";
    OutputDebugStringW(text.c_str());
    if (limit.fatal.load()) {
        fprintf(stderr,
                "FATAL: thread %u still runs %u ms after TerminateThread (it never calls a stand-in wait)\n",
                static_cast<unsigned>(record->Id()), static_cast<unsigned>(ms));
        fflush(stderr);
        abort();
    }
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
}

namespace win32test {
std::vector<RunningThread> RunningCreatedThreads() {
    std::vector<RunningThread> running;
    auto& table = win32::Table();
    std::lock_guard guard(table.lock);
    for (const auto& [id, start] : table.created) {
        const auto it = table.byId.find(id);
        const auto record = it == table.byId.end() ? nullptr : it->second.lock();
        // An ended thread stays in created while a handle holds its record, hence the second test.
        if (record && !record->Ended())
            running.push_back({id, start});
    }
    return running;
}

void SetTerminateLimit(DWORD ms, bool stuckIsFatal) {
    win32::Limit().ms.store(ms);
    win32::Limit().fatal.store(stuckIsFatal);
}
} // namespace win32test
