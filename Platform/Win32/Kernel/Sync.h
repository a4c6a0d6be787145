// Waitable objects and waits: events, mutexes, semaphores, WaitForSingleObject and
// WaitForMultipleObjects, critical sections, slim reader/writer locks, condition
// variables, one-time initialisation and the Interlocked family.
//
// Every time-out runs on the one clock (Clock.h). A thread that TerminateThread has marked
// killed fails every wait at once with 995. There are no asynchronous procedure calls, so
// an alertable wait is an ordinary one. Named events, mutexes and semaphores are shared
// with the other processes of the user (NamedObjects.h).
//
// Adding a waitable object (the extension point): derive from win32::Waitable, keep the
// object's state under LockState(), answer IsSignaledFor() and Acquire() from that state,
// and call SignalWaiters() with the lock held whenever the state may have become
// signalled. The waits then work on the object unchanged (any, all, time-outs, kills).
// An object whose state another process changes also answers WakeWord() and LockOrder()
// (see there). To wait on such objects together with something that has no handle (a
// thread's message queue for MsgWaitForMultipleObjects), resolve the handles with
// LookupWaitable() and call WaitForWaitables() with the extra object last in the list.
// Handles of the kinds Event, Mutex and Semaphore always hold an EventObject, MutexObject
// or SemaphoreObject: SetEvent and the others rely on it.
#pragma once

#include "Clock.h"
#include "Handles.h"

#include <atomic>
#include <memory>
#include <mutex>

#define MAXIMUM_WAIT_OBJECTS 64

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x001F0003u

#define CREATE_EVENT_MANUAL_RESET 0x00000001u
#define CREATE_EVENT_INITIAL_SET 0x00000002u

// Waits. Results: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i (an abandoned mutex, now owned),
// WAIT_TIMEOUT, or WAIT_FAILED with last error 6 (a bad handle), 87 (no handles, more than
// 64, or the same object twice in a wait for all) or 995 (the thread was killed).
// A wait for all takes every object at once or none of them.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                               BOOL bAlertable);
// Signals one object (an event is set, a mutex released, a semaphore released by one) and
// waits for another.
DWORD SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds,
                          BOOL bAlertable);

// Events. Creating with the name of an existing event opens it (its state unchanged) with
// last error 183; a name held by another kind of object fails with 6.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCWSTR lpName);
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags,
                      DWORD dwDesiredAccess);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// Releases the threads waiting now (one for an auto-reset event) and leaves the event reset.
BOOL PulseEvent(HANDLE hEvent);

// Mutexes: re-entrant (each wait that gets it needs its ReleaseMutex). When the owner
// thread ends without releasing, the next wait gets WAIT_ABANDONED and the ownership.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
// 288 when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE hMutex);

// Semaphores: 87 for a negative or too large initial count or a maximum below 1.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName);
// 298 (and no change) when the count would pass the maximum; 87 for a count below 1.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// Critical sections: re-entrant locks of one process. Entering never fails, also on a
// killed thread.
typedef struct _RTL_CRITICAL_SECTION {
    PVOID DebugInfo;
    LONG LockCount;      // 0 free, 1 held, 2 held with threads waiting
    LONG RecursionCount; // entries of the owner
    HANDLE OwningThread; // the owner's thread id
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Slim reader/writer locks (not re-entrant), condition variables and one-time
// initialisation: one pointer each, zero when initialised statically.
typedef struct _RTL_SRWLOCK {
    PVOID Ptr;
} SRWLOCK, *PSRWLOCK;
#define SRWLOCK_INIT                                                                                         \
    { nullptr }

void InitializeSRWLock(PSRWLOCK SRWLock);
void AcquireSRWLockExclusive(PSRWLOCK SRWLock);
void AcquireSRWLockShared(PSRWLOCK SRWLock);
BOOL TryAcquireSRWLockExclusive(PSRWLOCK SRWLock);
BOOL TryAcquireSRWLockShared(PSRWLOCK SRWLock);
void ReleaseSRWLockExclusive(PSRWLOCK SRWLock);
void ReleaseSRWLockShared(PSRWLOCK SRWLock);

typedef struct _RTL_CONDITION_VARIABLE {
    PVOID Ptr;
} CONDITION_VARIABLE, *PCONDITION_VARIABLE;
#define CONDITION_VARIABLE_INIT                                                                              \
    { nullptr }
#define CONDITION_VARIABLE_LOCKMODE_SHARED 0x1u

void InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable);
// FALSE with last error 1460 (ERROR_TIMEOUT) when the time-out passes, 995 on a killed
// thread; the lock is held again on return in every case.
BOOL SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable, PCRITICAL_SECTION CriticalSection,
                              DWORD dwMilliseconds);
BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE ConditionVariable, PSRWLOCK SRWLock, DWORD dwMilliseconds,
                               ULONG Flags);
void WakeConditionVariable(PCONDITION_VARIABLE ConditionVariable);
void WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable);

typedef union _RTL_RUN_ONCE {
    PVOID Ptr;
} INIT_ONCE, *PINIT_ONCE, *LPINIT_ONCE;
#define INIT_ONCE_STATIC_INIT                                                                                \
    { nullptr }
// The low bits of a context that InitOnce keeps for itself.
#define INIT_ONCE_CTX_RESERVED_BITS 2
typedef BOOL(CALLBACK* PINIT_ONCE_FN)(PINIT_ONCE InitOnce, PVOID Parameter, PVOID* Context);

void InitOnceInitialize(PINIT_ONCE InitOnce);
// Runs InitFn once; concurrent callers wait for it. When it fails, FALSE (with the last
// error it left) and the next call runs it again.
BOOL InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, LPVOID* Context);

// The Interlocked family: full barriers, the result as Windows gives it (the new value for
// Increment, Decrement and Add; the old value for the others).
inline LONG InterlockedIncrement(LONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedAdd(LONG volatile* p, LONG v) {
    return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONG InterlockedAnd(LONG volatile* p, LONG v) {
    return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedOr(LONG volatile* p, LONG v) {
    return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedXor(LONG volatile* p, LONG v) {
    return __atomic_fetch_xor(p, v, __ATOMIC_SEQ_CST);
}

inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchange64(LONGLONG volatile* p, LONGLONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* p, LONGLONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedAdd64(LONGLONG volatile* p, LONGLONG v) {
    return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* p, LONGLONG exchange, LONGLONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONGLONG InterlockedAnd64(LONGLONG volatile* p, LONGLONG v) {
    return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedOr64(LONGLONG volatile* p, LONGLONG v) {
    return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedXor64(LONGLONG volatile* p, LONGLONG v) {
    return __atomic_fetch_xor(p, v, __ATOMIC_SEQ_CST);
}

inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

namespace win32 {

class ThreadRecord;
struct WaitBlock;

// One object of one wait, linked into the object's list while its thread waits. It lives
// on the waiting thread's stack.
struct WaitLink {
    WaitBlock* block = nullptr;
    DWORD index = 0;
    WaitLink* prev = nullptr;
    WaitLink* next = nullptr;
};

class Waitable : public KernelObject {
public:
    explicit Waitable(ObjectKind kind) : KernelObject(kind) {}
    Waitable* AsWaitable() final { return this; }

    // The lock of the object's state and of its list of waiters. Everything below but
    // WakeWord and LockOrder is called with it held.
    virtual void LockState() { m_lock.lock(); }
    virtual void UnlockState() { m_lock.unlock(); }

    // Whether a wait by `thread` is satisfied now (a mutex is, for its owner).
    virtual bool IsSignaledFor(ThreadRecord& thread) = 0;
    // Takes the object for `thread` once a wait is satisfied (resets an auto-reset event,
    // takes a count, gives ownership): WAIT_OBJECT_0, or WAIT_ABANDONED_0 for a mutex that
    // was abandoned.
    virtual DWORD Acquire(ThreadRecord& thread) { return WAIT_OBJECT_0; }

    // For an object whose state other processes change (a named object): a futex word in
    // shared memory that changes with every change of state. A wait on that object alone
    // sleeps on it; a wait on several looks at such objects again after each wake (in short
    // slices). Null for objects only this process changes.
    virtual std::atomic<uint32_t>* WakeWord() { return nullptr; }
    // The order in which a wait for all objects takes their locks. Objects shared between
    // processes answer one order for every process (above 2^63); the others their address.
    virtual uint64_t LockOrder() const { return reinterpret_cast<uintptr_t>(this); }

    // Used by the waits.
    void Link(WaitLink& link);
    void Unlink(WaitLink& link);

protected:
    // With the state lock held, after the state may have become signalled: hands the
    // object to the waiting threads in the order they came while it stays signalled for
    // them, and wakes the waits for all objects to look again.
    void SignalWaiters();
    // With the state lock held: satisfies the waiting threads (the first one, or all)
    // without the object becoming signalled.
    void PulseWaiters(bool firstOnly);

private:
    std::mutex m_lock;
    WaitLink* m_head = nullptr;
    WaitLink* m_tail = nullptr;
};

// The interfaces behind each kind of handle, shared by the objects of this process and the
// named ones.
class EventObject : public Waitable {
public:
    EventObject() : Waitable(ObjectKind::Event) {}
    virtual void Set() = 0;
    virtual void Reset() = 0;
    virtual void Pulse() = 0;
};

class MutexObject : public Waitable {
public:
    MutexObject() : Waitable(ObjectKind::Mutex) {}
    // False when `thread` does not own it.
    virtual bool Release(ThreadRecord& thread) = 0;
    // `thread` ends while owning it.
    virtual void Abandon(ThreadRecord& thread) = 0;
};

class SemaphoreObject : public Waitable {
public:
    SemaphoreObject() : Waitable(ObjectKind::Semaphore) {}
    // 0, or 298 (no change) when the count would pass the maximum.
    virtual DWORD Release(LONG count, LONG* previous) = 0;
};

// The waitable object of a handle (the pseudo handle of GetCurrentThread included), or
// null with last error 6.
std::shared_ptr<Waitable> LookupWaitable(HANDLE handle);

// The wait behind WaitForMultipleObjectsEx on resolved objects (at most 64, no nulls):
// the same results and last errors.
DWORD WaitForWaitables(Waitable* const* objects, DWORD count, bool waitAll, Deadline deadline,
                       bool alertable);

} // namespace win32
