// Threads: CreateThread and _beginthreadex, exit codes, ids, priorities, suspension and
// TerminateThread.
//
// Every thread has a record, also those the stand-in did not start (the main thread, a
// std::thread): it is made on the thread's first stand-in call. A thread handle is
// waitable and signalled once the thread has ended.
//
// TerminateThread does not end a thread by force, which would leave its locks held and its
// memory in use. It marks the thread killed and waits for it: from then on every stand-in
// wait, sleep and blocking call on that thread fails at once with 995 (ERROR_OPERATION_
// ABORTED), so the thread runs out. Families that block outside the clock's waits (pipes,
// sockets, HTTP) look at IsCurrentThreadKilled() and register a ScopedInterrupt to be woken.
// A thread still running 30 s later is a fault: the program logs it and leaves what the
// thread holds in place; in tests the program stops with a message.
//
// SuspendThread takes effect at the thread's next stand-in wait, sleep, lock or signal;
// the other families' blocking calls call ThreadCheckpoint() for the same.
#pragma once

#include "Clock.h"
#include "Sync.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define THREAD_TERMINATE 0x0001u
#define THREAD_SUSPEND_RESUME 0x0002u
#define THREAD_SET_INFORMATION 0x0020u
#define THREAD_QUERY_INFORMATION 0x0040u
#define THREAD_QUERY_LIMITED_INFORMATION 0x0800u
#define THREAD_ALL_ACCESS 0x001FFFFFu

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
#define THREAD_MODE_BACKGROUND_BEGIN 0x00010000
#define THREAD_MODE_BACKGROUND_END 0x00020000

// The stack is the size asked, but never under 8 MiB: Windows reserves at least 1 MiB
// whatever is asked, and our texts are twice as wide as there.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
// 0 (and errno) on failure.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* startAddress)(void*),
                         void* argList, unsigned initFlag, unsigned* threadId);
// Both unwind the calling thread's stack (destructors run) and end it with the code.
[[noreturn]] void _endthreadex(unsigned retval);
[[noreturn]] void ExitThread(DWORD dwExitCode);

// STILL_ACTIVE (259) while the thread runs.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
DWORD GetThreadId(HANDLE Thread);
// 87 when no thread of this process has that id.
HANDLE OpenThread(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwThreadId);
// Priorities are recorded (the scheduler is left alone); 87 for a value Windows refuses.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
// The previous suspend count, or (DWORD)-1 with the last error.
DWORD SuspendThread(HANDLE hThread);
DWORD ResumeThread(HANDLE hThread);
BOOL SwitchToThread();
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);

namespace win32 {

class ScopedInterrupt;

// The record of one thread: its id, exit code, suspension, kill mark, the mutexes it owns,
// and the place it parks while it waits. The thread handle's object.
class ThreadRecord final : public Waitable {
public:
    explicit ThreadRecord(DWORD id);
    ~ThreadRecord() override;

    DWORD Id() const { return m_id; }
    bool Ended() const { return m_ended.load(std::memory_order_acquire); }
    bool Killed() const { return m_killed.load(std::memory_order_acquire); }

    // Waitable: signalled once the thread has ended.
    bool IsSignaledFor(ThreadRecord& thread) override;

    // --- parking (the one way a stand-in call blocks) ---
    struct ParkOptions {
        bool interruptible = true;              // a kill ends the park
        int64_t sliceNs = 0;                    // > 0: return after this long (real time)
        std::atomic<uint32_t>* futex = nullptr; // sleep on this shared word instead
        uint32_t futexValue = 0;                // ...while it holds this value
    };
    // Read before looking at the state a park waits for; a wake after it ends the park.
    uint64_t ParkTicket() const { return m_parkSeq.load(std::memory_order_acquire); }
    // Blocks the calling thread (which must be this one) until Wake() after the ticket
    // was taken, the deadline, a kill, or the end of a slice. Spurious returns are allowed.
    void Park(uint64_t ticket, Deadline deadline, const ParkOptions& options);
    // Ends the thread's park (or its next one, when it has taken its ticket already).
    void Wake();
    // Makes a parked thread look at the clock and its kill mark again.
    void Nudge();

    // --- ownership of mutexes, for abandonment when the thread ends ---
    void AddOwned(std::shared_ptr<MutexObject> mutex);
    // Answers the list's reference, for the caller to drop once it has let go of the
    // mutex's lock (it may be the last one).
    std::shared_ptr<MutexObject> RemoveOwned(MutexObject* mutex);

    // --- used by the thread functions ---
    void Finish(DWORD exitCode);
    DWORD ExitCode() const { return m_exitCode.load(std::memory_order_acquire); }
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
    // Suspend count changes; answer the previous count.
    DWORD Suspend();
    DWORD Resume();
    // Blocks while suspended; false when the thread is killed.
    bool Checkpoint();
    // Marks the thread killed with its exit code and wakes it from any stand-in wait.
    void Kill(DWORD exitCode);
    // Waits in real time until the thread has ended.
    bool WaitEnded(int64_t timeoutMs);

    detail::ParkEntry& ParkEntryForClock() { return m_parkEntry; }

private:
    friend class ScopedInterrupt;
    void WakeFutexLocked();

    const DWORD m_id;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_killed{false};
    std::atomic<DWORD> m_exitCode{STILL_ACTIVE};
    std::atomic<DWORD> m_killCode{0};
    std::atomic<int> m_suspendCount{0};

    // Leaf lock: nothing else is taken while it is held, but a ScopedInterrupt's function.
    std::mutex m_parkLock;
    std::condition_variable m_parkCv;
    std::atomic<uint64_t> m_parkSeq{0};
    std::atomic<uint32_t>* m_parkFutex = nullptr;
    ScopedInterrupt* m_interrupts = nullptr;
    detail::ParkEntry m_parkEntry;

    std::mutex m_ownedLock;
    std::vector<std::shared_ptr<MutexObject>> m_owned;

    std::mutex m_endLock;
    std::condition_variable m_endCv;
};

// The calling thread's record (made on first use).
ThreadRecord& CurrentThread();
std::shared_ptr<ThreadRecord> CurrentThreadShared();
// The record of a thread of this process by id, or null.
std::shared_ptr<ThreadRecord> FindThread(DWORD id);

// Whether TerminateThread has marked the calling thread killed.
bool IsCurrentThreadKilled();
// Call at the start of each blocking stand-in call: waits while the thread is suspended
// and answers false (last error 995) when it is killed.
bool ThreadCheckpoint();

// The id of the calling thread's record, or 0 while it has none; makes nothing and takes no
// lock, so a signal handler may ask.
DWORD CurrentThreadIdIfAny();

// While it lives, GetCurrentThreadId() on the calling thread answers another thread's id: the
// crash reporter runs the program's filter for the thread that faulted, which waits. A thread
// that had no record yet (id 0) is given an id of its own here.
class ScopedThreadIdOnBehalf {
public:
    explicit ScopedThreadIdOnBehalf(DWORD id);
    ~ScopedThreadIdOnBehalf();
    ScopedThreadIdOnBehalf(const ScopedThreadIdOnBehalf&) = delete;
    ScopedThreadIdOnBehalf& operator=(const ScopedThreadIdOnBehalf&) = delete;
    DWORD Id() const { return m_id; }

private:
    std::shared_ptr<ThreadRecord> m_made;
    DWORD m_id;
    DWORD m_previous;
};

// While it lives, TerminateThread on the calling thread also calls fn(context), so a
// blocking call that does not use the clock's waits (poll on a socket or pipe) can be
// woken (write to an eventfd, shut a socket down). fn must not block.
class ScopedInterrupt {
public:
    using Fn = void (*)(void* context);
    ScopedInterrupt(Fn fn, void* context);
    ~ScopedInterrupt();
    ScopedInterrupt(const ScopedInterrupt&) = delete;
    ScopedInterrupt& operator=(const ScopedInterrupt&) = delete;

private:
    friend class ThreadRecord;
    ThreadRecord* m_thread;
    Fn m_fn;
    void* m_context;
    ScopedInterrupt* m_next = nullptr;
};

} // namespace win32

namespace win32test {
// How long TerminateThread waits for a killed thread, and whether one still running then
// stops the program (tests) or is only logged (the product). The platform reset sets
// 30 s and stopping.
void SetTerminateLimit(DWORD ms, bool stuckIsFatal);
} // namespace win32test
