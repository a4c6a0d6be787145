// Critical sections, slim reader/writer locks, condition variables and one-time
// initialisation. Their state lives in the caller's structure (a pointer or two words), as
// on Windows, so they need no set-up and no clean-up; a thread that has to wait parks on
// the structure's address in a small table of waiters, on the clock like every wait.
#include "Sync.h"
#include "Threads.h"

#include <cstring>

namespace win32 {

namespace {

// ---- waiting on an address ----

struct AddressWaiter {
    const void* address;
    ThreadRecord* thread;
    bool woken = false;
    AddressWaiter* prev = nullptr;
    AddressWaiter* next = nullptr;
};

struct Bucket {
    std::mutex lock;
    AddressWaiter* head = nullptr;
    AddressWaiter* tail = nullptr;

    void Link(AddressWaiter& w) {
        w.prev = tail;
        if (tail)
            tail->next = &w;
        else
            head = &w;
        tail = &w;
    }
    void Unlink(AddressWaiter& w) {
        if (w.prev)
            w.prev->next = w.next;
        else
            head = w.next;
        if (w.next)
            w.next->prev = w.prev;
        else
            tail = w.prev;
        w.prev = w.next = nullptr;
    }
};

constexpr size_t kBuckets = 256;

Bucket& BucketOf(const void* address) {
    static Bucket* buckets = new Bucket[kBuckets];
    uintptr_t h = reinterpret_cast<uintptr_t>(address);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return buckets[(h >> 32) % kBuckets];
}

enum class AddressWait { Woken, Changed, TimedOut, Killed };

// Parks the calling thread on `address` when stillBlocked() holds, which is asked under
// the bucket's lock, so a wake after the state changed is never lost.
template <class Check>
AddressWait WaitOnAddress(const void* address, Check stillBlocked, Deadline deadline, bool interruptible) {
    ThreadRecord& me = CurrentThread();
    Bucket& bucket = BucketOf(address);
    AddressWaiter waiter{address, &me};
    uint64_t ticket;
    {
        std::lock_guard guard(bucket.lock);
        if (!stillBlocked())
            return AddressWait::Changed;
        ticket = me.ParkTicket();
        bucket.Link(waiter);
    }
    ThreadRecord::ParkOptions options;
    options.interruptible = interruptible;
    for (;;) {
        me.Park(ticket, deadline, options);
        std::lock_guard guard(bucket.lock);
        if (waiter.woken)
            return AddressWait::Woken;
        bool killed = interruptible && me.Killed();
        if (killed || deadline.Passed()) {
            bucket.Unlink(waiter);
            return killed ? AddressWait::Killed : AddressWait::TimedOut;
        }
        ticket = me.ParkTicket();
    }
}

void WakeAddress(const void* address, bool all) {
    Bucket& bucket = BucketOf(address);
    std::lock_guard guard(bucket.lock);
    for (AddressWaiter* w = bucket.head; w;) {
        AddressWaiter* next = w->next;
        if (w->address == address) {
            bucket.Unlink(*w);
            w->woken = true;
            w->thread->Wake();
            if (!all)
                break;
        }
        w = next;
    }
}

// ---- pointer-sized state words ----

uintptr_t Load(PVOID* word) {
    return reinterpret_cast<uintptr_t>(std::atomic_ref<PVOID>(*word).load(std::memory_order_acquire));
}

bool Exchange(PVOID* word, uintptr_t& expected, uintptr_t desired) {
    PVOID e = reinterpret_cast<PVOID>(expected);
    bool done = std::atomic_ref<PVOID>(*word).compare_exchange_weak(e, reinterpret_cast<PVOID>(desired),
                                                                    std::memory_order_acq_rel);
    expected = reinterpret_cast<uintptr_t>(e);
    return done;
}

// SRW lock word: a writer bit, a waiters bit, and the number of readers above them.
constexpr uintptr_t kWriter = 1;
constexpr uintptr_t kWaiters = 2;
constexpr uintptr_t kReader = 4;

// Under the bucket lock: whether the lock is still held in a way that blocks us; marks
// that someone waits, so the release wakes us.
template <class Blocked> bool MarkWaiting(PVOID* word, Blocked blocked) {
    uintptr_t s = Load(word);
    for (;;) {
        if (!blocked(s))
            return false;
        if (s & kWaiters)
            return true;
        if (Exchange(word, s, s | kWaiters))
            return true;
    }
}

bool ExclusiveBlocked(uintptr_t s) {
    return (s & ~kWaiters) != 0;
}
bool SharedBlocked(uintptr_t s) {
    return (s & kWriter) != 0;
}

void AcquireExclusive(PVOID* word) {
    for (;;) {
        uintptr_t s = Load(word);
        while (!ExclusiveBlocked(s))
            if (Exchange(word, s, s | kWriter))
                return;
        WaitOnAddress(
            word, [&] { return MarkWaiting(word, ExclusiveBlocked); }, Deadline::Never(), false);
    }
}

void AcquireShared(PVOID* word) {
    for (;;) {
        uintptr_t s = Load(word);
        while (!SharedBlocked(s))
            if (Exchange(word, s, s + kReader))
                return;
        WaitOnAddress(
            word, [&] { return MarkWaiting(word, SharedBlocked); }, Deadline::Never(), false);
    }
}

void ReleaseExclusive(PVOID* word) {
    uintptr_t s = Load(word);
    while (!Exchange(word, s, 0)) {
    }
    if (s & kWaiters)
        WakeAddress(word, true);
}

void ReleaseShared(PVOID* word) {
    uintptr_t s = Load(word);
    uintptr_t next;
    do {
        next = s - kReader;
        if (next == kWaiters)
            next = 0;
    } while (!Exchange(word, s, next));
    if (next == 0 && (s & kWaiters))
        WakeAddress(word, true);
}

// Critical section: LockCount is 0 free, 1 held, 2 held with waiters.
std::atomic_ref<LONG> CsState(LPCRITICAL_SECTION cs) {
    return std::atomic_ref<LONG>(cs->LockCount);
}
std::atomic_ref<HANDLE> CsOwner(LPCRITICAL_SECTION cs) {
    return std::atomic_ref<HANDLE>(cs->OwningThread);
}
HANDLE OwnerValue(ThreadRecord& t) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(t.Id()));
}

void CsTake(LPCRITICAL_SECTION cs, ThreadRecord& me) {
    CsOwner(cs).store(OwnerValue(me), std::memory_order_relaxed);
    cs->RecursionCount = 1;
}

void CsLeaveFully(LPCRITICAL_SECTION cs) {
    cs->RecursionCount = 0;
    CsOwner(cs).store(nullptr, std::memory_order_relaxed);
    if (CsState(cs).exchange(0, std::memory_order_release) == 2)
        WakeAddress(&cs->LockCount, false);
}

void CsEnter(LPCRITICAL_SECTION cs, ThreadRecord& me) {
    auto state = CsState(cs);
    LONG expected = 0;
    if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        CsTake(cs, me);
        return;
    }
    // A short spin first, as the spin count asks: most sections are held for a moment.
    for (ULONG_PTR spin = std::min<ULONG_PTR>(cs->SpinCount, 4000); spin > 0; --spin) {
        expected = 0;
        if (state.load(std::memory_order_relaxed) == 0 &&
            state.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            CsTake(cs, me);
            return;
        }
    }
    while (state.exchange(2, std::memory_order_acquire) != 0)
        WaitOnAddress(
            &cs->LockCount, [&] { return state.load(std::memory_order_relaxed) == 2; }, Deadline::Never(),
            false);
    CsTake(cs, me);
}

BOOL Slept(AddressWait result) {
    switch (result) {
    case AddressWait::TimedOut:
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    case AddressWait::Killed:
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    default:
        return TRUE;
    }
}

void Bump(PVOID* word) {
    uintptr_t s = Load(word);
    while (!Exchange(word, s, s + 1)) {
    }
}

} // namespace

} // namespace win32

using win32::ThreadRecord;

// ---- critical sections ----

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    memset(lpCriticalSection, 0, sizeof(*lpCriticalSection));
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount) {
    InitializeCriticalSection(lpCriticalSection);
    lpCriticalSection->SpinCount = dwSpinCount;
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    ThreadRecord& me = win32::CurrentThread();
    if (win32::CsOwner(lpCriticalSection).load(std::memory_order_relaxed) == win32::OwnerValue(me)) {
        ++lpCriticalSection->RecursionCount;
        return;
    }
    me.Checkpoint();
    win32::CsEnter(lpCriticalSection, me);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    ThreadRecord& me = win32::CurrentThread();
    if (win32::CsOwner(lpCriticalSection).load(std::memory_order_relaxed) == win32::OwnerValue(me)) {
        ++lpCriticalSection->RecursionCount;
        return TRUE;
    }
    LONG expected = 0;
    if (!win32::CsState(lpCriticalSection).compare_exchange_strong(expected, 1, std::memory_order_acquire))
        return FALSE;
    win32::CsTake(lpCriticalSection, me);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (--lpCriticalSection->RecursionCount > 0)
        return;
    win32::CsLeaveFully(lpCriticalSection);
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    memset(lpCriticalSection, 0, sizeof(*lpCriticalSection));
}

// ---- slim reader/writer locks ----

void InitializeSRWLock(PSRWLOCK SRWLock) {
    SRWLock->Ptr = nullptr;
}

void AcquireSRWLockExclusive(PSRWLOCK SRWLock) {
    win32::CurrentThread().Checkpoint();
    win32::AcquireExclusive(&SRWLock->Ptr);
}

void AcquireSRWLockShared(PSRWLOCK SRWLock) {
    win32::CurrentThread().Checkpoint();
    win32::AcquireShared(&SRWLock->Ptr);
}

BOOL TryAcquireSRWLockExclusive(PSRWLOCK SRWLock) {
    uintptr_t s = win32::Load(&SRWLock->Ptr);
    while (!win32::ExclusiveBlocked(s))
        if (win32::Exchange(&SRWLock->Ptr, s, s | win32::kWriter))
            return TRUE;
    return FALSE;
}

BOOL TryAcquireSRWLockShared(PSRWLOCK SRWLock) {
    uintptr_t s = win32::Load(&SRWLock->Ptr);
    while (!win32::SharedBlocked(s))
        if (win32::Exchange(&SRWLock->Ptr, s, s + win32::kReader))
            return TRUE;
    return FALSE;
}

void ReleaseSRWLockExclusive(PSRWLOCK SRWLock) {
    win32::ReleaseExclusive(&SRWLock->Ptr);
}

void ReleaseSRWLockShared(PSRWLOCK SRWLock) {
    win32::ReleaseShared(&SRWLock->Ptr);
}

// ---- condition variables ----

void InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
    ConditionVariable->Ptr = nullptr;
}

BOOL SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable, PCRITICAL_SECTION CriticalSection,
                              DWORD dwMilliseconds) {
    ThreadRecord& me = win32::CurrentThread();
    if (!me.Checkpoint()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    win32::Deadline deadline = win32::Deadline::After(dwMilliseconds);
    PVOID* word = &ConditionVariable->Ptr;
    uintptr_t seq = win32::Load(word);
    // The section is left entirely and entered again with its recursion as it was.
    LONG recursion = CriticalSection->RecursionCount;
    win32::CsLeaveFully(CriticalSection);
    auto result = win32::WaitOnAddress(
        word, [&] { return win32::Load(word) == seq; }, deadline, true);
    win32::CsEnter(CriticalSection, me);
    CriticalSection->RecursionCount = recursion;
    return win32::Slept(result);
}

BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE ConditionVariable, PSRWLOCK SRWLock, DWORD dwMilliseconds,
                               ULONG Flags) {
    ThreadRecord& me = win32::CurrentThread();
    if (!me.Checkpoint()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    const bool shared = (Flags & CONDITION_VARIABLE_LOCKMODE_SHARED) != 0;
    win32::Deadline deadline = win32::Deadline::After(dwMilliseconds);
    PVOID* word = &ConditionVariable->Ptr;
    uintptr_t seq = win32::Load(word);
    if (shared)
        win32::ReleaseShared(&SRWLock->Ptr);
    else
        win32::ReleaseExclusive(&SRWLock->Ptr);
    auto result = win32::WaitOnAddress(
        word, [&] { return win32::Load(word) == seq; }, deadline, true);
    if (shared)
        win32::AcquireShared(&SRWLock->Ptr);
    else
        win32::AcquireExclusive(&SRWLock->Ptr);
    return win32::Slept(result);
}

void WakeConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
    win32::Bump(&ConditionVariable->Ptr);
    win32::WakeAddress(&ConditionVariable->Ptr, false);
}

void WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
    win32::Bump(&ConditionVariable->Ptr);
    win32::WakeAddress(&ConditionVariable->Ptr, true);
}

// ---- one-time initialisation ----
// The word: 0 not run, 1 running, else the context with 2 in its reserved low bits.

void InitOnceInitialize(PINIT_ONCE InitOnce) {
    InitOnce->Ptr = nullptr;
}

BOOL InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, LPVOID* Context) {
    constexpr uintptr_t kRunning = 1;
    constexpr uintptr_t kDone = 2;
    constexpr uintptr_t kMask = (1u << INIT_ONCE_CTX_RESERVED_BITS) - 1;
    PVOID* word = &InitOnce->Ptr;
    for (;;) {
        uintptr_t s = win32::Load(word);
        if ((s & kMask) == kDone) {
            if (Context)
                *Context = reinterpret_cast<PVOID>(s & ~kMask);
            return TRUE;
        }
        if (s == 0) {
            if (!win32::Exchange(word, s, kRunning))
                continue;
            PVOID context = nullptr;
            BOOL ok = InitFn(InitOnce, Parameter, &context);
            DWORD err = GetLastError();
            uintptr_t value = ok ? ((reinterpret_cast<uintptr_t>(context) & ~kMask) | kDone) : 0;
            std::atomic_ref<PVOID>(*word).store(reinterpret_cast<PVOID>(value), std::memory_order_release);
            win32::WakeAddress(word, true);
            if (!ok) {
                SetLastError(err);
                return FALSE;
            }
            if (Context)
                *Context = reinterpret_cast<PVOID>(value & ~kMask);
            return TRUE;
        }
        auto result = win32::WaitOnAddress(
            word, [&] { return win32::Load(word) == kRunning; }, win32::Deadline::Never(), true);
        if (result == win32::AddressWait::Killed) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
    }
}
