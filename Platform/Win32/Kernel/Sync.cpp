/*
 * Carries out waits on kernel objects, and the event, mutex and semaphore calls on top of them. A
 * waiting thread either takes an object at once or links a WaitLink from its own stack into the
 * object's list and parks. The signalling side changes the object under its lock and calls
 * SignalWaiters, which claims the object for waiters through the atomic state of their WaitBlock
 * and wakes them. A wait for all objects is only woken that way and then takes them itself, with
 * their locks held. Creation with a non-empty name goes to the named-object functions instead.
 */
#include "Sync.h"

#include "NamedObjects.h"
#include "Threads.h"

#include <algorithm>

namespace win32 {

namespace {

// States of one wait. A claim (by the waiter itself or by a thread that signals one of
// its objects) moves Waiting to Claiming under the object's lock, takes the object for the
// waiter and stores the object's index; a time-out or a kill moves Waiting to its own
// state. Exactly one of them wins, so an object is never taken for a wait that has ended.
constexpr int32_t kWaiting = -1;
constexpr int32_t kClaiming = -2;
constexpr int32_t kTimedOut = -3;
constexpr int32_t kKilled = -4;

// How often a wait on several objects looks again at those that other processes change.
constexpr int64_t kRemoteSliceNs = 10 * 1000000;

} // namespace

// The shared record of one wait, on the waiter's stack. Signalling threads reach it through the
// links, so it must not go away before all links are taken out of their lists.
struct WaitBlock {
    WaitBlock(ThreadRecord* t, bool a) : thread(t), all(a) {}
    ThreadRecord* thread;
    bool all;
    std::atomic<int32_t> state{kWaiting};
    // Written by the claimer under the claimed object's lock; read after that lock.
    DWORD result = WAIT_FAILED;

    // With the lock of object `index` held.
    bool Claim(Waitable& object, DWORD index) {
        int32_t expected = kWaiting;
        if (!state.compare_exchange_strong(expected, kClaiming, std::memory_order_acq_rel))
            return false;
        // The index is added to whatever Acquire answers, so an abandoned mutex at index 3 gives
        // WAIT_ABANDONED_0 + 3. The result is written before the release store that publishes the
        // index.
        result = object.Acquire(*thread) + index;
        state.store(static_cast<int32_t>(index), std::memory_order_release);
        return true;
    }
    bool End(int32_t how) {
        int32_t expected = kWaiting;
        return state.compare_exchange_strong(expected, how, std::memory_order_acq_rel);
    }
    bool Waiting() const { return state.load(std::memory_order_acquire) == kWaiting; }
};

// ---- Waitable ----

void Waitable::Link(WaitLink& link) {
    // Appending at the tail keeps the list in order of arrival, which is the order SignalWaiters
    // serves.
    link.next = nullptr;
    link.prev = m_tail;
    if (m_tail)
        m_tail->next = &link;
    else
        m_head = &link;
    m_tail = &link;
}

void Waitable::Unlink(WaitLink& link) {
    if (link.prev)
        link.prev->next = link.next;
    else
        m_head = link.next;
    if (link.next)
        link.next->prev = link.prev;
    else
        m_tail = link.prev;
    link.prev = link.next = nullptr;
}

void Waitable::SignalWaiters() {
    // IsSignaledFor is asked again for each waiter, because a claim may have used the signal up.
    // With a semaphore count of 2 and three single waits, the first two claim and the third stays
    // linked. The walk still goes on to the end, so that later waits for all are woken too.
    for (WaitLink* link = m_head; link;) {
        WaitLink* next = link->next;
        WaitBlock* block = link->block;
        if (block->all) {
            // A wait for all takes every object itself, with all their locks held.
            block->thread->Wake();
        } else if (block->Waiting() && IsSignaledFor(*block->thread) && block->Claim(*this, link->index)) {
            block->thread->Wake();
        }
        link = next;
    }
}

// Satisfies waits without calling Acquire, so the object's own state is not consulted or changed.
// Waits for all are passed over, and firstOnly stops after the first wait really satisfied, not
// after one that had already ended.
void Waitable::PulseWaiters(bool firstOnly) {
    for (WaitLink* link = m_head; link; link = link->next) {
        WaitBlock* block = link->block;
        if (block->all || !block->Waiting())
            continue;
        int32_t expected = kWaiting;
        if (!block->state.compare_exchange_strong(expected, kClaiming, std::memory_order_acq_rel))
            continue;
        block->result = WAIT_OBJECT_0 + link->index;
        block->state.store(static_cast<int32_t>(link->index), std::memory_order_release);
        block->thread->Wake();
        if (firstOnly)
            break;
    }
}

// ---- the waits ----

namespace {

DWORD Finished(const WaitBlock& block) {
    switch (block.state.load(std::memory_order_acquire)) {
    case kTimedOut:
        return WAIT_TIMEOUT;
    case kKilled:
        SetLastError(ERROR_OPERATION_ABORTED);
        return WAIT_FAILED;
    default:
        return block.result;
    }
}

// Waits until one object can be taken. It looks at the objects in index order, linking those not
// signalled, then parks until a signaller claims the block or the wait ends by kill or time-out.
// If objects 1 and 3 are both signalled at the start, 1 is the one taken.
DWORD WaitAny(Waitable* const* objects, DWORD count, Deadline deadline, ThreadRecord& me) {
    if (count == 1) {
        // The common case, an object that is signalled already: one lock, no set-up.
        Waitable* object = objects[0];
        object->LockState();
        if (object->IsSignaledFor(me)) {
            DWORD result = object->Acquire(me);
            object->UnlockState();
            return result;
        }
        object->UnlockState();
        if (deadline.Passed())
            return WAIT_TIMEOUT;
    }

    WaitBlock block(&me, false);
    WaitLink links[MAXIMUM_WAIT_OBJECTS];
    // Fixed once for the whole call, so that the linking loop and the loop below agree. A poll
    // links nothing and ends after one look at the objects.
    const bool poll = deadline.Passed();
    bool remote = false;
    for (DWORD i = 0; i < count; ++i)
        remote = remote || objects[i]->WakeWord();
    // Only a wait on a single object can sleep on that object's own word; with several, the wait
    // parks in slices and looks again.
    std::atomic<uint32_t>* futex = count == 1 ? objects[0]->WakeWord() : nullptr;
    uint32_t futexValue = 0;

    // Taken before the objects are looked at, so that a Wake arriving between that look and Park
    // comes after the ticket and can be told from an older one.
    uint64_t ticket = me.ParkTicket();
    DWORD linked = 0;
    for (DWORD i = 0; i < count; ++i) {
        Waitable* object = objects[i];
        object->LockState();
        // An object linked in an earlier round may have claimed the block meanwhile; linking more
        // would be pointless.
        if (!block.Waiting()) {
            object->UnlockState();
            break;
        }
        if (object->IsSignaledFor(me)) {
            // The claim can lose to a signaller of an object linked earlier. This object is then
            // left untouched, because Claim calls Acquire only after winning.
            block.Claim(*object, i);
            object->UnlockState();
            break;
        }
        if (!poll) {
            links[i].block = &block;
            links[i].index = i;
            object->Link(links[i]);
            linked = i + 1;
            // Read under the object's lock, right after the object was found not signalled, so the
            // value belongs to that state and a later change shows as a different one.
            if (futex)
                futexValue = futex->load(std::memory_order_acquire);
        }
        object->UnlockState();
    }

    while (block.Waiting()) {
        if (poll) {
            block.End(kTimedOut);
            break;
        }
        ThreadRecord::ParkOptions options;
        if (futex) {
            options.futex = futex;
            options.futexValue = futexValue;
        } else if (remote) {
            options.sliceNs = kRemoteSliceNs;
        }
        me.Park(ticket, deadline, options);
        ticket = me.ParkTicket();
        // Looked at before kill and time-out, so an object already handed over is reported rather
        // than lost. Should a claim slip in after this line, End fails and the loop still finishes
        // with the claimed result.
        if (!block.Waiting())
            break;
        if (me.Killed()) {
            block.End(kKilled);
            continue;
        }
        if (deadline.Passed()) {
            block.End(kTimedOut);
            continue;
        }
        // Another process cannot reach this wait's links, so objects with a wake word have to be
        // examined here after each wake or slice.
        if (remote) {
            for (DWORD i = 0; i < count; ++i) {
                Waitable* object = objects[i];
                if (!object->WakeWord())
                    continue;
                object->LockState();
                bool stop = !block.Waiting() || (object->IsSignaledFor(me) && block.Claim(*object, i));
                // Refreshed under the lock together with the look at the state, or the next Park
                // would compare against an outdated value.
                if (futex)
                    futexValue = futex->load(std::memory_order_acquire);
                object->UnlockState();
                if (stop)
                    break;
            }
        }
    }

    // Taking each lock also waits for a signaller that is still between Claiming and its Wake
    // call. After this loop the result is complete and nobody refers to the block or links on this
    // stack.
    for (DWORD i = 0; i < linked; ++i) {
        objects[i]->LockState();
        objects[i]->Unlink(links[i]);
        objects[i]->UnlockState();
    }
    return Finished(block);
}

// Takes all objects in one step or none. Signallers only wake this thread; each round it locks
// every object, tests them all and acquires them before unlocking.
DWORD WaitAll(Waitable* const* objects, DWORD count, Deadline deadline, ThreadRecord& me) {
    // The same object twice would have its state lock taken twice by this thread, so duplicates
    // are refused before any locking.
    for (DWORD i = 0; i < count; ++i)
        for (DWORD j = i + 1; j < count; ++j)
            if (objects[i] == objects[j]) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
    // One order of locks for every wait, so two waits for all never deadlock.
    DWORD order[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order, order + count,
              [&](DWORD a, DWORD b) { return objects[a]->LockOrder() < objects[b]->LockOrder(); });

    WaitBlock block(&me, true);
    WaitLink links[MAXIMUM_WAIT_OBJECTS];
    const bool poll = deadline.Passed();
    bool remote = false;
    for (DWORD i = 0; i < count; ++i)
        remote = remote || objects[i]->WakeWord();
    // Linked before the first look, so that a signal arriving after that look finds the links and
    // wakes the thread.
    if (!poll)
        for (DWORD i = 0; i < count; ++i) {
            links[i].block = &block;
            links[i].index = i;
            objects[i]->LockState();
            objects[i]->Link(links[i]);
            objects[i]->UnlockState();
        }

    DWORD result;
    for (;;) {
        // A new ticket for each round, taken before the look for the same reason as in WaitAny.
        uint64_t ticket = me.ParkTicket();
        for (DWORD k = 0; k < count; ++k)
            objects[order[k]]->LockState();
        bool ready = true;
        for (DWORD i = 0; i < count && ready; ++i)
            ready = objects[i]->IsSignaledFor(me);
        if (ready) {
            result = WAIT_OBJECT_0;
            // Acquire stands first in the condition so that it runs for every object, even after
            // an abandoned one was found. The lowest abandoned index is reported: with mutexes 1
            // and 2 abandoned, the result is WAIT_ABANDONED_0 + 1.
            for (DWORD i = 0; i < count; ++i)
                if (objects[i]->Acquire(me) == WAIT_ABANDONED_0 && result == WAIT_OBJECT_0)
                    result = WAIT_ABANDONED_0 + i;
        }
        for (DWORD k = count; k-- > 0;)
            objects[order[k]]->UnlockState();
        if (ready)
            break;
        // Tested only after the look, so a time-out of zero still takes the objects when all are
        // ready.
        if (poll || deadline.Passed()) {
            result = WAIT_TIMEOUT;
            break;
        }
        if (me.Killed()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            result = WAIT_FAILED;
            break;
        }
        ThreadRecord::ParkOptions options;
        if (remote)
            options.sliceNs = kRemoteSliceNs;
        me.Park(ticket, deadline, options);
    }

    if (!poll)
        for (DWORD i = 0; i < count; ++i) {
            objects[i]->LockState();
            objects[i]->Unlink(links[i]);
            objects[i]->UnlockState();
        }
    return result;
}

} // namespace

// The common entry of the waits. A thread whose Checkpoint answers false fails here before
// touching any object. A wait for all on one object is the same as a wait for any, so it takes the
// simpler path; the alertable flag is ignored.
DWORD WaitForWaitables(Waitable* const* objects, DWORD count, bool waitAll, Deadline deadline, bool) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !objects) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    ThreadRecord& me = CurrentThread();
    if (!me.Checkpoint()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return WAIT_FAILED;
    }
    if (waitAll && count > 1)
        return WaitAll(objects, count, deadline, me);
    return WaitAny(objects, count, deadline, me);
}

std::shared_ptr<Waitable> LookupWaitable(HANDLE handle) {
    auto object = LookupHandle(handle);
    if (!object)
        return nullptr;
    Waitable* waitable = object->AsWaitable();
    if (!waitable) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The returned pointer addresses the Waitable but shares ownership of the handle's object, so
    // the object lives at least as long as the caller keeps it.
    return std::shared_ptr<Waitable>(std::move(object), waitable);
}

// ---- the objects of this process ----

namespace {

class LocalEvent final : public EventObject {
public:
    LocalEvent(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signaled(initialState) {}

    bool IsSignaledFor(ThreadRecord&) override { return m_signaled; }
    DWORD Acquire(ThreadRecord&) override {
        // An auto-reset event is used up by the first wait that takes it, which also makes
        // SignalWaiters hand one Set to a single waiter. A manual-reset event stays signalled
        // until Reset or Pulse.
        if (!m_manualReset)
            m_signaled = false;
        return WAIT_OBJECT_0;
    }
    void Set() override {
        LockState();
        m_signaled = true;
        SignalWaiters();
        UnlockState();
    }
    void Reset() override {
        LockState();
        m_signaled = false;
        UnlockState();
    }
    void Pulse() override {
        LockState();
        // The event is never set here, so a thread not yet linked misses the pulse.
        PulseWaiters(!m_manualReset);
        m_signaled = false;
        UnlockState();
    }

private:
    const bool m_manualReset;
    bool m_signaled;
};

// A re-entrant mutex: m_count is the number of waits the owner has been granted, so two waits need
// two Release calls. Instances must be held by a shared_ptr, because Acquire calls
// shared_from_this.
class LocalMutex final : public MutexObject, public std::enable_shared_from_this<LocalMutex> {
public:
    bool IsSignaledFor(ThreadRecord& thread) override { return !m_owner || m_owner == &thread; }
    DWORD Acquire(ThreadRecord& thread) override {
        if (m_owner == &thread) {
            ++m_count;
            return WAIT_OBJECT_0;
        }
        m_owner = &thread;
        m_count = 1;
        thread.AddOwned(shared_from_this());
        // The flag is cleared as it is reported, so only the first new owner learns of the
        // abandonment.
        if (m_abandoned) {
            m_abandoned = false;
            return WAIT_ABANDONED_0;
        }
        return WAIT_OBJECT_0;
    }
    bool Release(ThreadRecord& thread) override {
        // Declared outside the locked part so that the reference handed back by RemoveOwned is
        // dropped only on return. Were it the last one, dropping it earlier would destroy the
        // mutex while its lock is held.
        std::shared_ptr<MutexObject> owned;
        LockState();
        if (m_owner != &thread) {
            UnlockState();
            return false;
        }
        if (--m_count == 0) {
            // Cleared before SignalWaiters, which may make a waiter the new owner within that very
            // call.
            m_owner = nullptr;
            owned = thread.RemoveOwned(this);
            SignalWaiters();
        }
        UnlockState();
        return true;
    }
    void Abandon(ThreadRecord& thread) override {
        LockState();
        if (m_owner == &thread) {
            m_owner = nullptr;
            m_count = 0;
            // Set before SignalWaiters, because the next owner's Acquire can run inside it and
            // must see the flag. The count is dropped whole, however often the owner had entered.
            m_abandoned = true;
            SignalWaiters();
        }
        UnlockState();
    }

private:
    ThreadRecord* m_owner = nullptr;
    DWORD m_count = 0;
    bool m_abandoned = false;
};

class LocalSemaphore final : public SemaphoreObject {
public:
    LocalSemaphore(LONG initial, LONG maximum) : m_count(initial), m_maximum(maximum) {}

    bool IsSignaledFor(ThreadRecord&) override { return m_count > 0; }
    DWORD Acquire(ThreadRecord&) override {
        --m_count;
        return WAIT_OBJECT_0;
    }
    DWORD Release(LONG count, LONG* previous) override {
        LockState();
        // Written as a subtraction because the sum of count and m_count could overflow. With a
        // maximum of 5 and a count of 3, releasing 2 is accepted and 3 is refused.
        if (count > m_maximum - m_count) {
            UnlockState();
            return ERROR_TOO_MANY_POSTS;
        }
        // Stored before the release is added and before waiters take their share, so it is the
        // count as the caller found it.
        if (previous)
            *previous = m_count;
        m_count += count;
        SignalWaiters();
        UnlockState();
        return ERROR_SUCCESS;
    }

private:
    LONG m_count;
    const LONG m_maximum;
};

HANDLE Created(std::shared_ptr<KernelObject> object) {
    HANDLE handle = InsertHandle(std::move(object));
    // Clears the last error, so a caller can tell a newly made object from an existing one opened
    // by name, which reports 183.
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool Named(LPCWSTR name) {
    return name && *name;
}

} // namespace

} // namespace win32

// ---- Win32 calls ----

using win32::ThreadRecord;

DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable) {
    auto object = win32::LookupWaitable(hHandle);
    if (!object)
        return WAIT_FAILED;
    win32::Waitable* raw = object.get();
    if (dwMilliseconds != INFINITE) {
        // An object that is signalled already needs no deadline, so no look at the clock.
        ThreadRecord& me = win32::CurrentThread();
        if (!me.Checkpoint()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return WAIT_FAILED;
        }
        raw->LockState();
        if (raw->IsSignaledFor(me)) {
            DWORD result = raw->Acquire(me);
            raw->UnlockState();
            return result;
        }
        raw->UnlockState();
    }
    // INFINITE comes straight here, since WaitAny makes the same first look at a single object.
    return win32::WaitForWaitables(&raw, 1, false, win32::Deadline::After(dwMilliseconds), bAlertable);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForSingleObjectEx(hHandle, dwMilliseconds, FALSE);
}

DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                               BOOL bAlertable) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Owns the objects for the length of the wait, while raw only points at them. One bad handle
    // fails the call before any object is taken.
    std::shared_ptr<win32::Waitable> held[MAXIMUM_WAIT_OBJECTS];
    win32::Waitable* raw[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < nCount; ++i) {
        held[i] = win32::LookupWaitable(lpHandles[i]);
        if (!held[i])
            return WAIT_FAILED;
        raw[i] = held[i].get();
    }
    return win32::WaitForWaitables(raw, nCount, bWaitAll, win32::Deadline::After(dwMilliseconds), bAlertable);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    return WaitForMultipleObjectsEx(nCount, lpHandles, bWaitAll, dwMilliseconds, FALSE);
}

DWORD SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds,
                          BOOL bAlertable) {
    auto signal = win32::LookupHandle(hObjectToSignal);
    if (!signal)
        return WAIT_FAILED;
    // Resolved before anything is signalled, so a bad second handle leaves the first object as it
    // was. A time-out in the wait that follows does not undo the signal.
    auto wait = win32::LookupWaitable(hObjectToWaitOn);
    if (!wait)
        return WAIT_FAILED;
    switch (signal->Kind()) {
    case win32::ObjectKind::Event:
        static_cast<win32::EventObject*>(signal.get())->Set();
        break;
    case win32::ObjectKind::Mutex:
        if (!static_cast<win32::MutexObject*>(signal.get())->Release(win32::CurrentThread())) {
            SetLastError(ERROR_NOT_OWNER);
            return WAIT_FAILED;
        }
        break;
    case win32::ObjectKind::Semaphore:
        if (DWORD err = static_cast<win32::SemaphoreObject*>(signal.get())->Release(1, nullptr)) {
            SetLastError(err);
            return WAIT_FAILED;
        }
        break;
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    win32::Waitable* raw = wait.get();
    return win32::WaitForWaitables(&raw, 1, false, win32::Deadline::After(dwMilliseconds), bAlertable);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    if (win32::Named(lpName))
        return win32::CreateNamedEvent(lpName, bManualReset != FALSE, bInitialState != FALSE);
    return win32::Created(std::make_shared<win32::LocalEvent>(bManualReset != FALSE, bInitialState != FALSE));
}

// Translates the flag bits into the two arguments of CreateEventW. An unknown bit is refused, and
// the access argument is ignored.
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags, DWORD) {
    if (dwFlags & ~(CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateEventW(lpEventAttributes, (dwFlags & CREATE_EVENT_MANUAL_RESET) != 0,
                        (dwFlags & CREATE_EVENT_INITIAL_SET) != 0, lpName);
}

namespace {

// Resolves the handle, which must be of the event kind, and runs f on the event. Unlike in the
// waits, the answer of Checkpoint does not stop the operation.
template <class F> BOOL WithEvent(HANDLE h, F f) {
    auto event = win32::LookupHandleAs<win32::EventObject>(h, win32::ObjectKind::Event);
    if (!event)
        return FALSE;
    win32::CurrentThread().Checkpoint();
    f(*event);
    return TRUE;
}

} // namespace

BOOL SetEvent(HANDLE hEvent) {
    return WithEvent(hEvent, [](win32::EventObject& e) { e.Set(); });
}

BOOL ResetEvent(HANDLE hEvent) {
    return WithEvent(hEvent, [](win32::EventObject& e) { e.Reset(); });
}

BOOL PulseEvent(HANDLE hEvent) {
    return WithEvent(hEvent, [](win32::EventObject& e) { e.Pulse(); });
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    if (win32::Named(lpName))
        return win32::CreateNamedMutex(lpName, bInitialOwner != FALSE);
    auto mutex = std::make_shared<win32::LocalMutex>();
    if (bInitialOwner) {
        ThreadRecord& me = win32::CurrentThread();
        // Acquire expects the state lock to be held, even though no handle to the mutex exists
        // yet. This counts as one entry, so the creator owes one ReleaseMutex.
        mutex->LockState();
        mutex->Acquire(me);
        mutex->UnlockState();
    }
    return win32::Created(std::move(mutex));
}

BOOL ReleaseMutex(HANDLE hMutex) {
    auto mutex = win32::LookupHandleAs<win32::MutexObject>(hMutex, win32::ObjectKind::Mutex);
    if (!mutex)
        return FALSE;
    ThreadRecord& me = win32::CurrentThread();
    me.Checkpoint();
    if (!mutex->Release(me)) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    // Checked ahead of the name, so bad counts fail for named semaphores too. An initial count
    // equal to the maximum is allowed, as is 0.
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (win32::Named(lpName))
        return win32::CreateNamedSemaphore(lpName, lInitialCount, lMaximumCount);
    return win32::Created(std::make_shared<win32::LocalSemaphore>(lInitialCount, lMaximumCount));
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    auto semaphore = win32::LookupHandleAs<win32::SemaphoreObject>(hSemaphore, win32::ObjectKind::Semaphore);
    if (!semaphore)
        return FALSE;
    // Rejected here because LocalSemaphore's Release only compares against the room left, and a
    // negative count would pass that test and lower the count.
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    win32::CurrentThread().Checkpoint();
    if (DWORD err = semaphore->Release(lReleaseCount, lpPreviousCount)) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}
