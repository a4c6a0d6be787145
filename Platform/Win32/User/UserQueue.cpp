// Thread message queues: posting, sending (also between threads), retrieving, timers on the
// clock, hooks, registered messages, and the calls carried to a window's owner thread.
#include "UserInternal.h"
#include "UserTestHooks.h"

#include "LastError.h"
#include "Text.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace win32::user {

// Allocated once and never freed, so threads that end while the process shuts down can still reach
// it from the destructor of their ThreadState.
Manager& M() {
    static Manager* manager = new Manager;
    return *manager;
}

namespace {

struct Hook {
    HHOOK handle = nullptr;
    int kind = 0;
    HOOKPROC proc = nullptr;
};

// Waiters of the test driver for a thread to go idle.
std::mutex& IdleLock() {
    // Never freed either, so a thread reporting itself idle late in the process's life still finds
    // the mutex.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::condition_variable& IdleChanged() {
    static std::condition_variable* cv = new std::condition_variable;
    return *cv;
}

void TearDown(const std::shared_ptr<ThreadQueue>& q);

// What a thread keeps for itself and uses without a lock. Its destructor runs as the thread ends
// and is what starts TearDown, so a thread that never got a queue has nothing to undo.
struct ThreadState {
    std::shared_ptr<ThreadQueue> queue;
    // Works as a stack: a handler that waits for an answer may handle another sent message, so the
    // innermost is at the back. The raw pointers hold because HandleSent's caller keeps a shared
    // pointer for as long as the entry is here.
    std::vector<SentMessage*> inSend; // the sent messages this thread handles now
    MSG last{};
    uint64_t taken = 0; // messages this thread has taken from its queue
    std::vector<Hook> hooks;
    ~ThreadState() {
        if (queue)
            TearDown(queue);
    }
};
thread_local ThreadState t_state;

// Hook handles are plain numbers, not addresses: 0x100, 0x104 and so on. The counter is shared by
// all threads, so a handle never matches another thread's hook.
std::atomic<uintptr_t> g_nextHook{0x100};

// The filter value for a window handle of -1: only messages without a window match it.
constexpr uint32_t kThreadOnly = 0xFFFFFFFFu;

// The system messages whose parameters carry pointers: they cannot be posted.
bool CarriesPointer(UINT msg) {
    // Posting or notifying returns at once, and the memory a parameter points to may be gone
    // before the receiver looks at it. PostMessageW, PostThreadMessageW and the cross-thread path
    // of SendNotifyMessageW refuse these messages for that reason.
    switch (msg) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_COPYDATA:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_NCCALCSIZE:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_MOVING:
    case WM_SIZING:
    case 0x0143: // CB_ADDSTRING
    case 0x014A: // CB_INSERTSTRING
    case 0x014C: // CB_FINDSTRING
    case 0x014D: // CB_SELECTSTRING
    case 0x0148: // CB_GETLBTEXT
    case 0x0158: // CB_FINDSTRINGEXACT
    case 0x0180: // LB_ADDSTRING
    case 0x0181: // LB_INSERTSTRING
    case 0x0189: // LB_GETTEXT
    case 0x018F: // LB_FINDSTRING
    case 0x018C: // LB_SELECTSTRING
    case 0x01A2: // LB_FINDSTRINGEXACT
    case 0x00C2: // EM_REPLACESEL
    case 0x00C4: // EM_GETLINE
    case 0x00B2: // EM_GETRECT
    case 0x00B3: // EM_SETRECT
        return true;
    default:
        return false;
    }
}

// Both bounds 0 means no filter. A maximum of 0 with a minimum set leaves the range open at the
// top: min 0x100 and max 0 accepts 0x100 and everything above.
bool InRange(UINT msg, UINT min, UINT max) {
    if (min == 0 && max == 0)
        return true;
    if (max == 0)
        max = 0xFFFFFFFFu;
    return msg >= min && msg <= max;
}

// The window or one of its ancestors is `filter` (manager lock held).
bool MatchesWindow(uint32_t hwnd, uint32_t filter) {
    if (filter == 0)
        return true;
    if (filter == kThreadOnly)
        return hwnd == 0;
    // Climbs from the message's window towards the top and stops at the first one that isn't
    // WS_CHILD. A control in a dialog therefore matches the dialog, while a popup doesn't match
    // the window that its parent field names.
    for (uint32_t id = hwnd; id;) {
        if (id == filter)
            return true;
        Window* w = FindLocked(id);
        if (!w || (w->style & WS_CHILD) == 0)
            return false;
        id = w->parent;
    }
    return false;
}

// Idle only when nothing waits for the thread: a message that came in since it last
// looked keeps it busy, so a driver never sees it idle with work pending.
void MarkIdle(ThreadQueue& q) {
    // The check and the flag change happen under the queue's lock, so no message can slip in
    // between them. The count rises each time the thread goes idle, which lets WaitIdle tell a new
    // idle phase from an old one.
    q.LockState();
    if (!q.IsSignaledFor(CurrentThread())) {
        q.idle.store(true, std::memory_order_release);
        q.idleEpoch.fetch_add(1, std::memory_order_acq_rel);
    }
    q.UnlockState();
    // The lock is taken after the flag is set and held for the notification. A waiter that has
    // just tested its condition is then already asleep when the signal comes, and can't miss it.
    std::lock_guard guard(IdleLock());
    IdleChanged().notify_all();
}

void ClearIdle(ThreadQueue& q) {
    q.idle.store(false, std::memory_order_release);
}

// Parks the calling thread on its queue until something for it arrives or the deadline;
// false on a killed thread (last error 995).
enum class Park { Ready, TimedOut, Killed };
Park ParkOn(ThreadQueue& q, Deadline deadline) {
    // The queue itself is the object waited on, and IsSignaledFor decides when it is ready. A
    // result that is neither ready nor timed out counts as a killed thread.
    Waitable* objects[1] = {&q};
    DWORD r = WaitForWaitables(objects, 1, false, deadline, false);
    if (r == WAIT_OBJECT_0)
        return Park::Ready;
    if (r == WAIT_TIMEOUT)
        return Park::TimedOut;
    return Park::Killed;
}

// Takes out one message and releases the lock before it is handled, so a handler may send, post or
// wait itself.
std::shared_ptr<SentMessage> PopSent(ThreadQueue& q) {
    std::shared_ptr<SentMessage> s;
    q.LockState();
    if (!q.sent.empty()) {
        s = q.sent.front();
        q.sent.pop_front();
    }
    q.UnlockState();
    return s;
}

// Delivers the answer once: the first one sets `replied` and later ones are ignored. That covers a
// handler that called ReplyMessage before returning, and a sender that gave up waiting and set the
// flag itself.
void Reply(SentMessage& s, LRESULT result, DWORD error) {
    auto sender = s.sender;
    if (!sender) {
        s.replied = true;
        return;
    }
    // Written through the sender's queue, not the receiver's, because the sender reads `done`
    // under its own queue's lock and is parked there. The result and the error are in place when
    // `done` becomes visible.
    sender->Change([&] {
        if (s.replied)
            return;
        s.replied = true;
        s.result = result;
        s.lastError = error;
        s.done = true;
    });
}

void HandleSent(const std::shared_ptr<SentMessage>& s) {
    t_state.inSend.push_back(s.get());
    LRESULT result = 0;
    DWORD error = 0;
    if (s->call) {
        // Cleared first so that the error carried back belongs to this call and is not one left
        // over on the receiving thread.
        SetLastError(0);
        result = s->call();
        error = GetLastError();
    } else {
        WNDPROC proc = nullptr;
        {
            // The procedure is looked up now, not when the message was sent: meanwhile the window
            // may have been destroyed or given another procedure. The lock is released before the
            // call.
            std::lock_guard guard(M().lock);
            if (Window* w = FindLocked(s->hwnd))
                proc = w->proc;
        }
        if (proc)
            result = CallProc(H(s->hwnd), proc, s->msg, s->wParam, s->lParam);
        else
            error = ERROR_INVALID_WINDOW_HANDLE;
    }
    t_state.inSend.pop_back();
    if (s->callback && s->sender) {
        // SendMessageCallback: the callback runs on the sender's thread when it next
        // takes messages.
        auto cb = s->callback;
        // The values are copied out because the closure runs later, on the sender's thread, when
        // this message may no longer exist.
        HWND hwnd = H(s->hwnd);
        UINT msg = s->msg;
        ULONG_PTR data = s->callbackData;
        PostCall(s->sender, [=] { cb(hwnd, msg, data, result); });
    }
    Reply(*s, result, error);
}

// Keeps going until the list is empty, so messages sent while an earlier one is handled are taken
// in the same pass.
void HandleAllSent(ThreadQueue& q) {
    while (auto s = PopSent(q))
        HandleSent(s);
}

// The message's window was destroyed before its thread got to it: the send fails as one to a
// destroyed window does (a message handler's own last error never reaches the sender).
bool WindowWent(const SentMessage& s) {
    // Carried calls are left out since this error may be their own result. For a window message it
    // is set only when no procedure was found or the receiving thread ended.
    return !s.call && s.lastError == ERROR_INVALID_WINDOW_HANDLE;
}

// Hands a sent message to its queue; false when the queue's thread has ended.
bool QueueSent(ThreadQueue& q, const std::shared_ptr<SentMessage>& s) {
    // The alive test and the insertion form one change. TearDown clears the flag in the same way,
    // so a message is either refused here or found and answered by TearDown; none is left with a
    // sender waiting forever.
    bool accepted = false;
    q.Change([&] {
        accepted = q.alive;
        if (accepted)
            q.sent.push_back(s);
    });
    return accepted;
}

// Likewise a posted message.
bool QueuePosted(ThreadQueue& q, const MSG& m) {
    bool accepted = false;
    q.Change([&] {
        accepted = q.alive;
        if (accepted)
            q.posted.push_back(m);
    });
    return accepted;
}

// A message sent to a window of another thread, to be queued there.
std::shared_ptr<SentMessage> WindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto s = std::make_shared<SentMessage>();
    s->hwnd = Id(hwnd);
    s->msg = msg;
    s->wParam = wParam;
    s->lParam = lParam;
    return s;
}

// A send to another thread's queue; the caller handles what is sent to it meanwhile.
LRESULT SendAcross(const std::shared_ptr<ThreadQueue>& target, const std::shared_ptr<SentMessage>& s,
                   Deadline deadline, bool* timedOut, bool carryError) {
    if (timedOut)
        *timedOut = false;
    auto me = CurrentQueue();
    s->sender = me;
    if (!QueueSent(*target, s)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Each turn first serves what other threads sent to this one. Without that, two threads
    // sending to each other, or a receiver that sends back while handling the message, would wait
    // for each other without end.
    for (;;) {
        HandleAllSent(*me);
        me->LockState();
        bool done = s->done;
        if (!done) {
            // Narrows what wakes this thread: while waitingReply is set, IsSignaledFor looks only
            // at sent messages and the awaited answer. Posted messages, paints and timers stay
            // queued until the send is over.
            me->waitingReply = true;
            me->awaited = s.get();
        }
        me->UnlockState();
        if (done)
            break;
        Park p = ParkOn(*me, deadline);
        me->LockState();
        me->waitingReply = false;
        me->awaited = nullptr;
        // Read again after the wait, because the answer may have come just as the time ran out; it
        // then counts as answered.
        bool doneNow = s->done;
        me->UnlockState();
        if (doneNow)
            break;
        if (p == Park::Killed || p == Park::TimedOut) {
            // If the receiver hasn't begun with the message, it is withdrawn and never runs. If it
            // has, the handler goes on to its end, and `replied`, set under this thread's queue,
            // makes Reply drop the late answer.
            target->Change([&] {
                auto it = std::find(target->sent.begin(), target->sent.end(), s);
                if (it != target->sent.end())
                    target->sent.erase(it);
            });
            me->Change([&] { s->replied = true; });
            if (p == Park::TimedOut && timedOut)
                *timedOut = true;
            SetLastError(p == Park::Killed ? ERROR_OPERATION_ABORTED : ERROR_TIMEOUT);
            return 0;
        }
    }
    // A handler's last error stays on its own thread for window messages. It is passed on for
    // carried calls, which should look to the caller as if run in place, and for a window that
    // vanished.
    if (carryError || WindowWent(*s))
        SetLastError(s->lastError);
    return s->result;
}

// ---- retrieving ----

enum class Got { Message, Quit, Nothing };

// Finds the next message in a fixed order: sent messages are handled first, then come posted ones,
// quit, paint and timers. Paints and timers aren't stored as messages; they are made up here from
// the state of the windows and timers, so they appear only when nothing posted matches. With
// `remove` false, a found message stays available.
Got TakeNext(ThreadQueue& q, MSG& out, uint32_t filter, UINT min, UINT max, bool remove) {
    HandleAllSent(q);
    // The manager lock is taken before the queue's lock, as the loops need both windows and
    // messages. Code that holds a queue's lock must not then wait for the manager lock, or the two
    // orders could block each other.
    std::lock_guard guard(M().lock);
    q.LockState();
    // Declared after the guard, so on each return the queue is unlocked first and the manager
    // afterwards.
    struct Unlock {
        ThreadQueue& q;
        ~Unlock() { q.UnlockState(); }
    } unlock{q};
    for (auto it = q.posted.begin(); it != q.posted.end();) {
        uint32_t hwnd = Id(it->hwnd);
        if (hwnd && !FindLocked(hwnd)) {
            // The window is gone: Windows drops its messages, yet a key still went up.
            if (remove)
                ApplyKeyboardMessage(*it);
            it = q.posted.erase(it);
            continue;
        }
        if (MatchesWindow(hwnd, filter) && InRange(it->message, min, max)) {
            out = *it;
            if (remove)
                q.posted.erase(it);
            return Got::Message;
        }
        ++it;
    }
    // Quit is a flag, not an entry in the list, and is reached once no posted message matches. It
    // isn't tested against the filter, so a loop that asks for a narrow range still learns that it
    // should end.
    if (q.quit) {
        out = MSG{};
        out.message = WM_QUIT;
        out.wParam = static_cast<WPARAM>(q.quitCode);
        out.time = GetTickCount();
        if (remove)
            q.quit = false;
        return Got::Quit;
    }
    // The count avoids a search through all windows when none needs painting. The message isn't
    // used up by being taken: it returns until BeginPaint or a validation clears the window's
    // state, which is why a handler that does neither gets it again and again.
    if (q.paintPending.load() > 0 && InRange(WM_PAINT, min, max)) {
        // Parents paint before their children: the lowest number was made first.
        uint32_t best = 0;
        for (auto& [id, w] : M().windows) {
            if (w->thread != q.threadId || w->destroyed || !w->redraw)
                continue;
            if (w->update.Empty() && !w->internalPaint)
                continue;
            if (!IsVisibleLocked(*w) || !MatchesWindow(id, filter))
                continue;
            if (!best || id < best)
                best = id;
        }
        if (best) {
            out = MSG{};
            out.hwnd = H(best);
            out.message = WM_PAINT;
            out.time = GetTickCount();
            return Got::Message;
        }
    }
    if (!q.timers.empty() && InRange(WM_TIMER, min, max)) {
        int64_t now = ClockNowNs();
        Timer* best = nullptr;
        for (auto& t : q.timers) {
            // A timer's window is matched like that of a message. For the thread-only filter the
            // test is made with 0, which lets all through, and the next one then drops the timers
            // that belong to a window.
            if (t.due > now || !MatchesWindow(t.hwnd, filter == kThreadOnly ? 0 : filter))
                continue;
            if (filter == kThreadOnly && t.hwnd)
                continue;
            // The timer that has been due longest wins; on a tie, the one created first.
            if (!best || t.due < best->due || (t.due == best->due && t.order < best->order))
                best = &t;
        }
        if (best) {
            out = MSG{};
            out.hwnd = H(best->hwnd);
            out.message = WM_TIMER;
            out.wParam = best->id;
            out.lParam = reinterpret_cast<LPARAM>(best->proc);
            out.time = static_cast<DWORD>(now / 1000000);
            if (remove) {
                int64_t period = static_cast<int64_t>(best->period) * 1000000;
                // The next time counts from the planned one, not from now, so small delays don't
                // add up. With a period of 100 ms, a due time of 1000 and the clock at 1030, the
                // next is 1100. At 1350, 1100 is already past, and the next becomes 1450.
                best->due += period;
                // A thread that was busy past several periods gets one message, as on
                // Windows, and the timer counts on from now.
                if (best->due <= now)
                    best->due = now + period;
            }
            return Got::Message;
        }
    }
    return Got::Nothing;
}

// Turns the caller's handle into a filter: null accepts everything of the thread, -1 only messages
// without a window. Another window is accepted only if it belongs to the calling thread, since a
// queue holds no messages for windows of others.
bool ResolveFilter(HWND hwnd, uint32_t& filter) {
    if (!hwnd) {
        filter = 0;
        return true;
    }
    if (reinterpret_cast<intptr_t>(hwnd) == -1) {
        filter = kThreadOnly;
        return true;
    }
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    if (!w || w->thread != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    filter = w->id;
    return true;
}

// The message is remembered for GetMessagePos and GetMessageTime even if only peeked at. The
// keyboard state moves only on removal, so GetKeyState reflects the keys as of the last message
// taken, and peeking at a key twice doesn't press it twice.
void Remember(const MSG& msg, bool removed) {
    t_state.last = msg;
    if (removed) {
        ++t_state.taken;
        ApplyKeyboardMessage(msg);
    }
}

// Ends a thread's part in the system: it closes the queue, answers the senders still waiting,
// takes the thread's windows out of the tables and then cleans up after them. Closing comes first,
// so nothing new arrives during the rest.
void TearDown(const std::shared_ptr<ThreadQueue>& q) {
    std::vector<std::shared_ptr<SentMessage>> pending;
    q->Change([&] {
        q->alive = false;
        pending.assign(q->sent.begin(), q->sent.end());
        q->sent.clear();
        q->posted.clear();
        q->timers.clear();
        q->idleActions.clear();
    });
    // Answered outside the change above, because Reply makes a change on the sender's queue, and
    // two queues would otherwise be locked at once.
    for (auto& s : pending)
        Reply(*s, 0, ERROR_INVALID_WINDOW_HANDLE);
    // The thread's windows end with it; nothing runs their procedures any more.
    std::vector<std::shared_ptr<Window>> gone;
    {
        std::lock_guard guard(M().lock);
        for (auto it = M().windows.begin(); it != M().windows.end();) {
            if (it->second->thread == q->threadId) {
                gone.push_back(it->second);
                // Others may still hold a shared pointer to the window; the flag tells them that
                // it is no longer alive.
                it->second->destroyed = true;
                it = M().windows.erase(it);
            } else {
                ++it;
            }
        }
        // Runs after all of the thread's windows have left the map, so the lookup finds only
        // parents that survive, such as a window of another thread with a child here.
        for (auto& w : gone) {
            if (Window* p = FindLocked(w->parent))
                std::erase(p->children, w->id);
            std::erase(M().topLevel, w->id);
        }
        M().queues.erase(q->threadId);
    }
    // The display, the window list and GDI are told after the manager lock is released; `gone`
    // keeps the windows alive until then.
    for (auto& w : gone) {
        DisplayForget(w->id);
        if (w->listed)
            list::Withdraw(H(w->id));
        if (w->region)
            DeleteObject(w->region);
    }
}

} // namespace

// Decides whether a wait on the queue ends; the caller holds the queue's lock. Sent messages
// always count. While the thread waits for an answer, only that answer counts besides them, or a
// posted message would end the wait of SendAcross over and over.
bool ThreadQueue::IsSignaledFor(ThreadRecord&) {
    if (!sent.empty())
        return true;
    if (waitingReply)
        return awaited && awaited->done;
    if (!posted.empty() || quit || !idleActions.empty())
        return true;
    if (paintPending.load(std::memory_order_acquire) > 0)
        return true;
    return TimerDueLocked(ClockNowNs());
}

// INT64_MAX stands for no timer; the waiting loops turn it into a wait without a deadline.
int64_t ThreadQueue::NextTimerDueLocked() const {
    int64_t next = INT64_MAX;
    for (auto& t : timers)
        next = std::min(next, t.due);
    return next;
}

bool ThreadQueue::TimerDueLocked(int64_t now) const {
    for (auto& t : timers)
        if (t.due <= now)
            return true;
    return false;
}

// Creates the queue on the thread's first use and enters it in the manager's table, so a thread
// that has done no user work has none, and other threads can't post to it yet.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_state.queue) {
        CurrentThread();
        auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        std::lock_guard guard(M().lock);
        M().queues[q->threadId] = q;
        t_state.queue = q;
    }
    return t_state.queue;
}

// The shared pointer keeps the queue object usable even if its thread ends right after; the
// `alive` flag then has the posting refused.
std::shared_ptr<ThreadQueue> QueueOf(DWORD thread) {
    std::lock_guard guard(M().lock);
    auto it = M().queues.find(thread);
    return it == M().queues.end() ? nullptr : it->second;
}

LRESULT CallProc(HWND hwnd, WNDPROC proc, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc)
        return 0;
    return proc(hwnd, msg, wParam, lParam);
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hwnd, msg, wParam, lParam);
}

// On the queue's own thread the function runs at once. From another thread the caller waits
// without limit, still serves messages sent to it, and gets the function's result and last error.
LRESULT RunOn(const std::shared_ptr<ThreadQueue>& queue, std::function<LRESULT()> fn) {
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    if (queue->threadId == GetCurrentThreadId())
        return fn();
    auto s = std::make_shared<SentMessage>();
    s->call = std::move(fn);
    return SendAcross(queue, s, Deadline::Never(), nullptr, true);
}

// Doesn't wait: the function runs when the target thread next handles its sent messages. There is
// no sender, so the result goes nowhere; false means only that the function wasn't queued.
bool PostCall(const std::shared_ptr<ThreadQueue>& queue, std::function<void()> fn) {
    if (!queue)
        return false;
    auto s = std::make_shared<SentMessage>();
    s->notify = true;
    s->call = [f = std::move(fn)]() -> LRESULT {
        f();
        return 0;
    };
    return QueueSent(*queue, s);
}

// The list is swapped out under the lock and run without it. Actions may therefore use the queue,
// and one that adds another leaves it for the next round instead of changing the list being
// walked.
void RunIdleActions(ThreadQueue& q) {
    std::vector<std::function<void()>> actions;
    q.LockState();
    actions.swap(q.idleActions);
    q.UnlockState();
    for (auto& a : actions)
        a();
}

// Runs the thread's idle actions; true when they took messages from the queue themselves
// (a test driving a dialog runs the messages of its input). One of those may have been the
// very message that would have woken the loop that waits here (EndDialog's), so the wait
// returns and that loop looks at its state again.
bool IdleActionsTookMessages(ThreadQueue& q) {
    const uint64_t before = t_state.taken;
    RunIdleActions(q);
    return t_state.taken != before;
}

} // namespace win32::user

using namespace win32;
using namespace win32::user;

// ---- sending ----

namespace {

// The window's procedure when the window is this thread's, else its thread's queue; false
// (ERROR_INVALID_WINDOW_HANDLE) when there is no such window.
bool ReceiverOf(HWND hWnd, WNDPROC& proc, std::shared_ptr<ThreadQueue>& target) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Callers tell the two cases apart by `target`: null means that they call the procedure
    // themselves. A window without a queue also leaves it null, and CallProc answers 0 if there is
    // no procedure.
    if (w->thread == GetCurrentThreadId())
        proc = w->proc;
    else
        target = w->queue;
    return true;
}

} // namespace

// A window of the calling thread gets its procedure called directly, past the queue; any other
// goes through SendAcross. A broadcast sends to a copy of the list of this process's top-level
// windows one after the other, so one that goes away in between merely fails its own send.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == HWND_BROADCAST) {
        std::vector<uint32_t> targets;
        {
            std::lock_guard guard(M().lock);
            targets = M().topLevel;
        }
        for (uint32_t id : targets)
            SendMessageW(H(id), Msg, wParam, lParam);
        return 0;
    }
    WNDPROC proc = nullptr;
    std::shared_ptr<ThreadQueue> target;
    bool local = false;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            list::Remote remote;
            // A window that exists in another process can be posted to but not sent to, so the
            // error separates it from a handle that names nothing.
            SetLastError(list::Find(Id(hWnd), remote) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (!w->queue)
            return 0; // the desktop and the task bar answer nothing
        if (w->thread == GetCurrentThreadId()) {
            local = true;
            proc = w->proc;
        } else {
            target = w->queue;
        }
    }
    // A killed thread runs no more window procedures and starts no new wait.
    if (IsCurrentThreadKilled()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return 0;
    }
    if (local)
        return CallProc(hWnd, proc, Msg, wParam, lParam);
    auto s = WindowMessage(hWnd, Msg, wParam, lParam);
    return SendAcross(target, s, Deadline::Never(), nullptr, false);
}

// The time limit applies only to another thread's window; a window of this thread is called
// directly and takes as long as it takes.
LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            PDWORD_PTR lpdwResult) {
    std::shared_ptr<ThreadQueue> target;
    WNDPROC proc = nullptr;
    if (!ReceiverOf(hWnd, proc, target))
        return 0;
    LRESULT r;
    if (!target) {
        r = CallProc(hWnd, proc, Msg, wParam, lParam);
    } else {
        auto s = WindowMessage(hWnd, Msg, wParam, lParam);
        bool timedOut = false;
        r = SendAcross(target, s, Deadline::After(uTimeout), &timedOut, false);
        // `done` is still false if the queue refused the message or the thread was killed, so all
        // failures end here with a result of 0.
        if (timedOut || !s->done || WindowWent(*s)) {
            if (lpdwResult)
                *lpdwResult = 0;
            return 0;
        }
    }
    if (lpdwResult)
        *lpdwResult = static_cast<DWORD_PTR>(r);
    // 1 means that the window answered; the answer itself, which may well be 0, is in lpdwResult.
    return 1;
}

BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> target;
    WNDPROC proc = nullptr;
    if (!ReceiverOf(hWnd, proc, target))
        return FALSE;
    if (!target) {
        CallProc(hWnd, proc, Msg, wParam, lParam);
        return TRUE;
    }
    // Checked only for another thread's window: the direct call above ends before this function
    // returns, so pointers stay valid there.
    if (CarriesPointer(Msg)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    auto s = WindowMessage(hWnd, Msg, wParam, lParam);
    s->notify = true;
    if (!QueueSent(*target, s)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL SendMessageCallbackW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, SENDASYNCPROC lpResultCallBack,
                          ULONG_PTR dwData) {
    std::shared_ptr<ThreadQueue> target;
    WNDPROC proc = nullptr;
    if (!ReceiverOf(hWnd, proc, target))
        return FALSE;
    if (!target) {
        LRESULT r = CallProc(hWnd, proc, Msg, wParam, lParam);
        if (lpResultCallBack)
            lpResultCallBack(hWnd, Msg, dwData, r);
        return TRUE;
    }
    auto s = WindowMessage(hWnd, Msg, wParam, lParam);
    // The sender is named although it doesn't wait: HandleSent needs its queue to post the
    // callback to. The callback thus runs once this thread handles its sent messages, while for a
    // window of this thread it runs before the function returns.
    s->sender = CurrentQueue();
    s->callback = lpResultCallBack;
    s->callbackData = dwData;
    s->notify = true;
    if (!QueueSent(*target, s)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Only the innermost entry counts, and a function carried over by RunOn or PostCall is not a sent
// message to the program.
BOOL InSendMessage() {
    return !t_state.inSend.empty() && !t_state.inSend.back()->call;
}

DWORD InSendMessageEx(LPVOID) {
    if (t_state.inSend.empty())
        return ISMEX_NOSEND;
    SentMessage* s = t_state.inSend.back();
    DWORD r = s->notify ? ISMEX_NOTIFY : ISMEX_SEND;
    // SendMessageCallbackW also sets `notify`, so the callback has to be looked at afterwards to
    // replace ISMEX_NOTIFY.
    if (s->callback)
        r = ISMEX_CALLBACK;
    if (s->replied)
        r |= ISMEX_REPLIED;
    return r;
}

// Frees the waiting sender while the handler goes on; what the handler returns later is ignored by
// Reply. Messages that nobody waits for, and ones already answered, give FALSE.
BOOL ReplyMessage(LRESULT lResult) {
    if (t_state.inSend.empty())
        return FALSE;
    SentMessage* s = t_state.inSend.back();
    if (s->notify || s->replied)
        return FALSE;
    Reply(*s, lResult, 0);
    return TRUE;
}

// ---- posting ----

namespace {

// A message for a queue, stamped with the time and the cursor's place as it is posted.
MSG PostedMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hWnd;
    m.message = Msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    m.pt = Screen().cursor;
    return m;
}

} // namespace

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!hWnd)
        return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
    if (CarriesPointer(Msg)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    if (hWnd == HWND_BROADCAST) {
        // The list covers all processes. Windows of this process take the normal path, the others
        // go through list::Post; failures of single windows don't change the result.
        for (auto& r : list::All()) {
            if (r.pid == getpid())
                PostMessageW(H(r.hwnd), Msg, wParam, lParam);
            else
                list::Post(r, Msg, wParam, lParam);
        }
        return TRUE;
    }
    std::shared_ptr<ThreadQueue> target;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (w) {
            target = w->queue;
            // A window without a queue, such as the desktop, takes the message and drops it, and
            // the caller sees success.
            if (!target)
                return TRUE;
        }
    }
    // No window here has this handle, so it may belong to another process; the list knows those.
    if (!target) {
        list::Remote remote;
        if (!list::Find(Id(hWnd), remote)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (DWORD err = list::Post(remote, Msg, wParam, lParam)) {
            SetLastError(err);
            return FALSE;
        }
        return TRUE;
    }
    // The window was found a moment ago, but its thread may have ended since; the queue then
    // refuses, and the error is that of a window that is gone.
    if (!QueuePosted(*target, PostedMessage(hWnd, Msg, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (CarriesPointer(Msg)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    // The calling thread gets its queue created if needed. Another thread must already have one,
    // or the post fails.
    auto q = idThread == GetCurrentThreadId() ? CurrentQueue() : QueueOf(idThread);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    if (!QueuePosted(*q, PostedMessage(nullptr, Msg, wParam, lParam))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

// Sets a flag instead of posting a message, so what was posted before is still delivered ahead of
// the quit. A second call before it is taken replaces the exit code.
void PostQuitMessage(int nExitCode) {
    auto q = CurrentQueue();
    q->Change([&] {
        q->quit = true;
        q->quitCode = nExitCode;
    });
}

// ---- retrieving ----

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    // Errors give -1, which is non-zero, so a loop that tests only for truth would go on with an
    // unfilled message.
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    uint32_t filter = 0;
    if (!ResolveFilter(hWnd, filter))
        return -1;
    auto q = CurrentQueue();
    for (;;) {
        if (!ThreadCheckpoint()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return -1;
        }
        Got g = TakeNext(*q, *lpMsg, filter, wMsgFilterMin, wMsgFilterMax, true);
        if (g != Got::Nothing) {
            ClearIdle(*q);
            Remember(*lpMsg, true);
            // A WM_QUIT that somebody posted as an ordinary message ends the loop as well as the
            // one made from the flag.
            return g == Got::Quit || lpMsg->message == WM_QUIT ? FALSE : TRUE;
        }
        q->LockState();
        bool actions = !q->idleActions.empty();
        int64_t next = q->NextTimerDueLocked();
        q->UnlockState();
        if (actions) {
            // The empty WM_NULL exists so that the caller's loop gets control and can test its own
            // condition again. It is given only if the caller's filters would let it through;
            // otherwise the loop here just starts over.
            if (IdleActionsTookMessages(*q) && (filter == 0 || filter == kThreadOnly) &&
                InRange(WM_NULL, wMsgFilterMin, wMsgFilterMax)) {
                *lpMsg = MSG{};
                lpMsg->message = WM_NULL;
                lpMsg->time = GetTickCount();
                ClearIdle(*q);
                return TRUE;
            }
            continue;
        }
        // The display is brought up to date before the thread is reported idle, so whoever waits
        // for idleness finds the result already shown.
        MirrorToDisplay(*q);
        MarkIdle(*q);
        // The nearest timer limits the wait, because no change on the queue announces that its
        // time has come. After a timeout the loop turns once more, and TakeNext finds the timer
        // due.
        Park p = ParkOn(*q, next == INT64_MAX ? Deadline::Never() : Deadline::At(next));
        ClearIdle(*q);
        if (p == Park::Killed) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return -1;
        }
    }
}

// Never waits. Without PM_REMOVE the message stays in the queue and the keyboard state is
// untouched, so the next call can return the same message.
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint32_t filter = 0;
    if (!ResolveFilter(hWnd, filter))
        return FALSE;
    auto q = CurrentQueue();
    if (IsCurrentThreadKilled()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    Got g = TakeNext(*q, *lpMsg, filter, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
    if (g == Got::Nothing)
        return FALSE;
    Remember(*lpMsg, (wRemoveMsg & PM_REMOVE) != 0);
    return TRUE;
}

// Returns when there is something to retrieve but takes nothing out. Sent messages are handled
// inside and don't end the wait.
BOOL WaitMessage() {
    auto q = CurrentQueue();
    for (;;) {
        HandleAllSent(*q);
        q->LockState();
        bool actions = !q->idleActions.empty();
        bool something =
            !q->posted.empty() || q->quit || q->paintPending.load() > 0 || q->TimerDueLocked(ClockNowNs());
        int64_t next = q->NextTimerDueLocked();
        q->UnlockState();
        if (something)
            return TRUE;
        if (actions) {
            if (IdleActionsTookMessages(*q))
                return TRUE;
            continue;
        }
        MirrorToDisplay(*q);
        MarkIdle(*q);
        Park p = ParkOn(*q, next == INT64_MAX ? Deadline::Never() : Deadline::At(next));
        ClearIdle(*q);
        if (p == Park::Killed) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
        q->LockState();
        // The wake may have come from a sent message alone; the loop then goes round to handle it
        // and sleeps again. Another cause, idle actions included, returns to the caller.
        bool onlySent = q->posted.empty() && !q->quit && q->paintPending.load() == 0 &&
                        !q->TimerDueLocked(ClockNowNs()) && q->idleActions.empty();
        q->UnlockState();
        if (!onlySent)
            return TRUE;
    }
}

DWORD GetQueueStatus(UINT flags) {
    auto q = CurrentQueue();
    DWORD status = 0;
    q->LockState();
    if (!q->posted.empty())
        status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    for (auto& m : q->posted) {
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)
            status |= QS_KEY;
        if (m.message == WM_MOUSEMOVE)
            status |= QS_MOUSEMOVE;
        else if (m.message > WM_MOUSEMOVE && m.message <= WM_MOUSELAST)
            status |= QS_MOUSEBUTTON;
    }
    if (!q->sent.empty())
        status |= QS_SENDMESSAGE;
    if (q->paintPending.load() > 0)
        status |= QS_PAINT;
    if (q->TimerDueLocked(ClockNowNs()))
        status |= QS_TIMER;
    q->UnlockState();
    status &= flags;
    // Both halves hold the same bits, as no difference is kept between new and already seen input:
    // QS_PAINT, 0x20, gives 0x00200020.
    return (status << 16) | status;
}

BOOL GetInputState() {
    return (HIWORD(GetQueueStatus(QS_INPUT)) & (QS_KEY | QS_MOUSEBUTTON)) != 0;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                  DWORD dwWakeMask, DWORD dwFlags) {
    // One place is needed for the thread's queue, so with MAXIMUM_WAIT_OBJECTS at 64, at most 63
    // handles are accepted.
    if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount && !pHandles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Keeps the objects alive for the whole wait even if another thread closes a handle meanwhile.
    std::vector<std::shared_ptr<Waitable>> held;
    std::vector<Waitable*> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        auto w = LookupWaitable(pHandles[i]);
        if (!w)
            return WAIT_FAILED;
        held.push_back(w);
        objects.push_back(w.get());
    }
    auto q = CurrentQueue();
    // The queue goes last, so its index equals nCount, which gives the documented result
    // WAIT_OBJECT_0 + nCount for input. With three handles it is index 3.
    objects.push_back(q.get());
    // Fixed once before the loop, so rounds spent on sent messages don't extend the caller's time
    // limit.
    Deadline user = Deadline::After(dwMilliseconds);
    const bool all = (dwFlags & MWMO_WAITALL) != 0;
    for (;;) {
        HandleAllSent(*q);
        q->LockState();
        bool input =
            !q->posted.empty() || q->quit || q->paintPending.load() > 0 || q->TimerDueLocked(ClockNowNs());
        int64_t next = q->NextTimerDueLocked();
        q->UnlockState();
        if (input && !all && (dwWakeMask & (QS_ALLINPUT | QS_ALLPOSTMESSAGE)))
            return WAIT_OBJECT_0 + nCount;
        if (!input)
            MirrorToDisplay(*q);
        // Waits until the caller's limit or the next timer, whichever comes first. A timeout can
        // thus mean either, and the check of user.Passed() below tells them apart.
        Deadline d = user;
        if (next != INT64_MAX && (d.IsNever() || next < d.ClockNs()))
            d = Deadline::At(next);
        DWORD r;
        if (all) {
            // Every object and then input: the objects first, as Windows waits for all.
            r = WaitForWaitables(objects.data(), nCount, true, d, false);
            if (r < WAIT_OBJECT_0 + nCount || (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + nCount)) {
                if (input)
                    return WAIT_OBJECT_0;
                continue;
            }
        } else {
            r = WaitForWaitables(objects.data(), nCount + 1, false, d, false);
        }
        if (r == WAIT_FAILED)
            return WAIT_FAILED;
        if (r == WAIT_TIMEOUT) {
            if (user.Passed())
                return WAIT_TIMEOUT;
            continue; // a timer is due: input
        }
        if (r == WAIT_OBJECT_0 + nCount) {
            // Only sent messages or an idle action: handle them and wait on.
            HandleAllSent(*q);
            q->LockState();
            bool inputNow = !q->posted.empty() || q->quit || q->paintPending.load() > 0 ||
                            q->TimerDueLocked(ClockNowNs());
            q->UnlockState();
            // Idle actions run only when no input is there, since the first test cuts the second
            // short. If they took messages, the caller is woken as if input had come, so that its
            // loop can test its state.
            if (inputNow || (IdleActionsTookMessages(*q) && (dwWakeMask & (QS_ALLINPUT | QS_ALLPOSTMESSAGE))))
                return WAIT_OBJECT_0 + nCount;
            continue;
        }
        return r;
    }
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
    return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask,
                                       fWaitAll ? MWMO_WAITALL : 0);
}

DWORD GetMessagePos() {
    // x goes into the low word and y into the high one: 10 and 20 give 0x0014000A. The casts to
    // short keep negative coordinates readable through a signed extraction.
    return static_cast<DWORD>(
        MAKELONG(static_cast<short>(t_state.last.pt.x), static_cast<short>(t_state.last.pt.y)));
}

LONG GetMessageTime() {
    return static_cast<LONG>(t_state.last.time);
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A timer with a procedure bypasses the window procedure. The lParam is called only if a timer
    // of this thread has both that procedure and that id, so a timer killed after its message was
    // taken no longer runs. The queue's lock is released before the call, since the procedure may
    // set or kill timers.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        // Only a timer of the thread carries its procedure.
        auto q = CurrentQueue();
        bool known = false;
        q->LockState();
        for (auto& t : q->timers)
            if (reinterpret_cast<LPARAM>(t.proc) == lpMsg->lParam && t.id == lpMsg->wParam)
                known = true;
        q->UnlockState();
        if (known) {
            auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
            proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        }
        return 0;
    }
    if (!lpMsg->hwnd)
        return 0;
    WNDPROC proc = nullptr;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(lpMsg->hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window procedure runs only on the thread that owns the window; a message copied over
        // to another thread isn't dispatched there.
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_MESSAGE_SYNC_ONLY);
            return 0;
        }
        proc = w->proc;
    }
    // The tooltips that watch the window (TTF_SUBCLASS tools) see its mouse first.
    if ((lpMsg->message >= WM_MOUSEFIRST && lpMsg->message <= WM_MOUSELAST) ||
        lpMsg->message == WM_MOUSELEAVE || lpMsg->message == WM_NCMOUSEMOVE)
        RelayToTooltips(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    return CallProc(lpMsg->hwnd, proc, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

namespace {

// The character a key gives with the shift state, for a US layout.
wchar_t CharOfKey(UINT vk, bool shift) {
    // The letter and digit key codes equal their ASCII capitals and digits, so arithmetic does for
    // them.
    if (vk >= 'A' && vk <= 'Z')
        return shift ? static_cast<wchar_t>(vk) : static_cast<wchar_t>(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9') {
        // Indexed by the digit: Shift+2 takes entry 2, which is '@', and Shift+0 takes entry 0,
        // ')'.
        static const wchar_t shifted[] = L")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : static_cast<wchar_t>(vk);
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return static_cast<wchar_t>(L'0' + (vk - VK_NUMPAD0));
    switch (vk) {
    case VK_SPACE:
        return L' ';
    case VK_RETURN:
        return L'\r';
    case VK_BACK:
        return L'\b';
    case VK_TAB:
        return L'\t';
    case VK_ESCAPE:
        return 0x1B;
    case VK_MULTIPLY:
        return L'*';
    case VK_ADD:
        return L'+';
    case VK_SUBTRACT:
        return L'-';
    case VK_DECIMAL:
        return L'.';
    case VK_DIVIDE:
        return L'/';
    case 0xBA:
        return shift ? L':' : L';';
    case 0xBB:
        return shift ? L'+' : L'=';
    case 0xBC:
        return shift ? L'<' : L',';
    case 0xBD:
        return shift ? L'_' : L'-';
    case 0xBE:
        return shift ? L'>' : L'.';
    case 0xBF:
        return shift ? L'?' : L'/';
    case 0xC0:
        return shift ? L'~' : L'`';
    case 0xDB:
        return shift ? L'{' : L'[';
    case 0xDC:
        return shift ? L'|' : L'\\';
    case 0xDD:
        return shift ? L'}' : L']';
    case 0xDE:
        return shift ? L'"' : L'\'';
    default:
        // 0 means that the key gives no character, and TranslateMessage then posts nothing.
        return 0;
    }
}

} // namespace

// Turns a key press into character messages, which go to the end of the queue; the key message
// itself is unchanged and still has to be dispatched.
BOOL TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg)
        return FALSE;
    if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN)
        return FALSE;
    const UINT charMessage = lpMsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // A key of the display's keyboard: its layout gives the text (a whole character per
    // message, as a wchar_t holds one).
    std::wstring text;
    // Bits 16 to 23 of lParam hold the scan code: 0x001E0001 gives 0x1E. If the flag is missing or
    // the display has no text for the key, the US table below is used.
    if ((lpMsg->lParam & kFromKeyboard) && DisplayKeyText((lpMsg->lParam >> 16) & 0xFF, text)) {
        // Delete and the other control characters a layout may give are no characters on
        // Windows; Ctrl+letter, Backspace, Tab, Enter and Escape are.
        std::erase_if(text, [](wchar_t c) { return c == 0x7F || (c >= 0x80 && c < 0xA0); });
        for (wchar_t c : text)
            PostMessageW(lpMsg->hwnd, charMessage, static_cast<WPARAM>(c), lpMsg->lParam);
        return text.empty() ? FALSE : TRUE;
    }
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    wchar_t ch = CharOfKey(static_cast<UINT>(lpMsg->wParam), shift);
    // Ctrl with a letter gives its control code whatever Shift is: Ctrl+C is 'C' - 'A' + 1 = 3.
    // With other keys Ctrl changes nothing.
    if (ctrl && lpMsg->wParam >= 'A' && lpMsg->wParam <= 'Z')
        ch = static_cast<wchar_t>(lpMsg->wParam - 'A' + 1);
    if (!ch)
        return FALSE;
    PostMessageW(lpMsg->hwnd, charMessage, ch, lpMsg->lParam);
    return TRUE;
}

// The inverse of CharOfKey: the key code is in the low byte and 0x100 means Shift. 'a' gives 0x41,
// 'A' 0x141 and '!' 0x131; -1 means that no key gives the character.
SHORT VkKeyScanW(WCHAR ch) {
    if (ch >= L'a' && ch <= L'z')
        return static_cast<SHORT>(ch - L'a' + 'A');
    if (ch >= L'A' && ch <= L'Z')
        return static_cast<SHORT>(0x100 | ch);
    // The lowest key code wins if several keys give the character: '*' is found as Shift+8 before
    // the keypad's multiply key, and '5' on the main row before the keypad.
    for (UINT vk = 0; vk < 0xFF; ++vk) {
        if (CharOfKey(vk, false) == ch)
            return static_cast<SHORT>(vk);
        if (CharOfKey(vk, true) == ch)
            return static_cast<SHORT>(0x100 | vk);
    }
    return -1;
}

UINT MapVirtualKeyW(UINT uCode, UINT uMapType) {
    if (uMapType == MAPVK_VK_TO_CHAR) {
        // The unshifted character is wanted, but letters are returned as capitals, as the Windows
        // function does.
        wchar_t c = CharOfKey(uCode, false);
        return c >= L'a' && c <= L'z' ? static_cast<UINT>(c - 'a' + 'A') : static_cast<UINT>(c);
    }
    return uCode; // scan codes are the key codes here
}

// ---- timers ----

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    std::shared_ptr<ThreadQueue> q;
    if (hWnd) {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Only the owning thread may set a timer on a window, because the timer lives in that
        // thread's queue and fires from its message loop.
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    if (uElapse < USER_TIMER_MINIMUM)
        uElapse = USER_TIMER_MINIMUM;
    if (uElapse > USER_TIMER_MAXIMUM)
        uElapse = USER_TIMER_MAXIMUM;
    uint32_t hwnd = Id(hWnd);
    UINT_PTR id = nIDEvent;
    int64_t now = ClockNowNs();
    q->Change([&] {
        Timer* found = nullptr;
        for (auto& t : q->timers)
            if (t.hwnd == hwnd && t.id == id && (hwnd || id))
                found = &t;
        if (!hwnd && !found) {
            // A thread timer gets a number of its own, unless the caller names one it has.
            for (;;) {
                // Counts up and skips numbers that are still in use by a thread timer. The number
                // passed by the caller is replaced, so only the return value names the new timer.
                id = ++q->nextThreadTimer;
                bool taken = false;
                for (auto& t : q->timers)
                    taken = taken || (!t.hwnd && t.id == id);
                if (!taken)
                    break;
            }
        }
        if (!found) {
            q->timers.push_back(Timer{});
            found = &q->timers.back();
            found->hwnd = hwnd;
            found->id = id;
            found->order = ++q->timerOrder;
        }
        found->period = uElapse;
        // Milliseconds to the clock's nanoseconds: 50 becomes 50000000. The cast comes before the
        // multiplication, which would overflow 32 bits from about 4.3 seconds on.
        found->due = now + static_cast<int64_t>(uElapse) * 1000000;
        found->proc = lpTimerFunc;
    });
    // A window timer with id 0 is stored under 0, but the function returns 1 for it, as 0 would
    // mean failure.
    return hwnd ? (nIDEvent ? nIDEvent : 1) : id;
}

// Takes effect at once for messages too: WM_TIMER is made from the timer list when asked for, so
// none waits in the queue after its timer is gone.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::shared_ptr<ThreadQueue> q;
    if (hWnd) {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    uint32_t hwnd = Id(hWnd);
    bool removed = false;
    q->Change([&] {
        auto n = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == uIDEvent; });
        removed = n > 0;
    });
    if (!removed)
        SetLastError(ERROR_INVALID_PARAMETER);
    return removed;
}

// ---- hooks ----

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
    // Only CBT hooks are accepted, and only for the calling thread, named by its id or by 0.
    if (!lpfn || (dwThreadId && dwThreadId != GetCurrentThreadId()) || idHook != WH_CBT) {
        SetLastError(idHook != WH_CBT ? ERROR_INVALID_PARAMETER : ERROR_INVALID_THREAD_ID);
        return nullptr;
    }
    Hook h;
    h.handle = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(4));
    h.kind = idHook;
    h.proc = lpfn;
    t_state.hooks.insert(t_state.hooks.begin(), h); // the newest runs first
    return h.handle;
}

// Looks only at the calling thread's hooks, so a hook has to be removed on the thread that set it.
BOOL UnhookWindowsHookEx(HHOOK hhk) {
    auto n = std::erase_if(t_state.hooks, [&](const Hook& h) { return h.handle == hhk; });
    if (!n) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Finds the given hook in the thread's list and calls the next older one of the same kind. At the
// end of the chain, or for an unknown handle, the answer is 0, which lets the action go ahead.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
    auto& hooks = t_state.hooks;
    for (size_t i = 0; i < hooks.size(); ++i) {
        if (hooks[i].handle == hhk) {
            for (size_t j = i + 1; j < hooks.size(); ++j)
                if (hooks[j].kind == hooks[i].kind)
                    return hooks[j].proc(nCode, wParam, lParam);
            return 0;
        }
    }
    return 0;
}

namespace win32::user {
// Runs the thread's CBT hooks; a non-zero answer refuses the action.
LRESULT CallCbtHooks(int code, WPARAM wParam, LPARAM lParam) {
    if (t_state.hooks.empty())
        return 0;
    for (auto& h : t_state.hooks)
        if (h.kind == WH_CBT)
            return h.proc(code, wParam, lParam); // the chain continues through CallNextHookEx
    return 0;
}
} // namespace win32::user

// ---- registered messages ----

UINT RegisterWindowMessageW(LPCWSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The same name gives the same number in every process: a hash of the name without
    // case, with a per-process probe past a clash.
    static std::mutex lock;
    // The two maps belong together and change under the same lock: one finds a known name, the
    // other shows which numbers are taken. They are never freed, so late callers still find them.
    static std::map<std::wstring, UINT>* byName = new std::map<std::wstring, UINT>;
    static std::map<UINT, std::wstring>* byNumber = new std::map<UINT, std::wstring>;
    // Names are compared in upper case, so "Refresh" and "REFRESH" get one number.
    std::wstring key = ToUpper(lpString);
    std::lock_guard guard(lock);
    auto it = byName->find(key);
    if (it != byName->end())
        return it->second;
    uint32_t h = 2166136261u;
    for (wchar_t c : key) {
        h ^= static_cast<uint32_t>(c);
        h *= 16777619u;
    }
    // Brings the hash into 0xC000 to 0xFFFF, the range Windows uses for registered messages: a
    // remainder of 0x3FFF gives 0xFFFF.
    UINT n = 0xC000 + (h % 0x4000);
    // On a clash the next free number is taken, going from 0xFFFF back to 0xC000. Such a number
    // depends on which names this process registered before.
    while (byNumber->count(n))
        n = n == 0xFFFF ? 0xC000 : n + 1;
    (*byName)[key] = n;
    (*byNumber)[n] = key;
    return n;
}

BOOL ChangeWindowMessageFilter(UINT, DWORD dwFlag) {
    if (dwFlag != MSGFLT_ADD && dwFlag != MSGFLT_REMOVE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE; // every process of the user runs at one integrity level here
}

BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT, DWORD action, PCHANGEFILTERSTRUCT pChangeFilterStruct) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (action > MSGFLT_DISALLOW) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pChangeFilterStruct)
        pChangeFilterStruct->ExtStatus = 0;
    return TRUE;
}

// ---- test hooks ----

namespace win32test {

// Adding the action is a change on the queue, and a queue with idle actions counts as signaled, so
// a thread already waiting wakes and runs it. Without a queue for the thread the action is
// dropped.
void WhenIdle(DWORD threadId, std::function<void()> action) {
    auto q = threadId == GetCurrentThreadId() ? CurrentQueue() : QueueOf(threadId);
    if (!q)
        return;
    q->Change([&] { q->idleActions.push_back(std::move(action)); });
}

// Meant to be read before giving a thread work and passed to WaitIdle afterwards; 0 is also the
// answer for a thread without a queue.
uint64_t IdleCount(DWORD threadId) {
    auto q = QueueOf(threadId);
    return q ? q->idleEpoch.load(std::memory_order_acquire) : 0;
}

bool IsIdle(DWORD threadId) {
    auto q = QueueOf(threadId);
    return q && q->idle.load(std::memory_order_acquire);
}

// Asks for more than the idle flag: the count must have passed afterCount. With afterCount 4, a
// thread still idle from its fourth phase doesn't satisfy the wait; only the fifth does. False
// means a timeout or no queue.
bool WaitIdle(DWORD threadId, uint64_t afterCount, DWORD timeoutMs) {
    auto q = QueueOf(threadId);
    if (!q)
        return false;
    std::unique_lock lock(IdleLock());
    return IdleChanged().wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return q->idle.load(std::memory_order_acquire) &&
               q->idleEpoch.load(std::memory_order_acquire) > afterCount;
    });
}

// Thread 0 asks for the earliest timer of all threads. The queues are collected under the manager
// lock and locked one by one after its release. The result is a time on the clock, not a remaining
// span, and -1 means no timer.
LONGLONG NextTimerDueNs(DWORD threadId) {
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    {
        std::lock_guard guard(M().lock);
        for (auto& [id, q] : M().queues)
            if (!threadId || id == threadId)
                queues.push_back(q);
    }
    int64_t next = INT64_MAX;
    for (auto& q : queues) {
        q->LockState();
        next = std::min(next, q->NextTimerDueLocked());
        q->UnlockState();
    }
    return next == INT64_MAX ? -1 : next;
}

// Gives the period after SetTimer's limits were applied, which may differ from the one requested;
// -1 means no such window or timer.
LONGLONG WindowTimerPeriodMs(HWND hWnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return -1;
        q = w->queue;
    }
    const uint32_t hwnd = Id(hWnd);
    LONGLONG period = -1;
    q->LockState();
    for (auto& t : q->timers)
        if (t.hwnd == hwnd && t.id == id)
            period = t.period;
    q->UnlockState();
    return period;
}

// Lists threads that own a living window or have a timer. Those with windows are settled under the
// manager lock; the others' queues are looked at afterwards, each under its own lock.
std::vector<DWORD> UiThreads() {
    std::vector<DWORD> out;
    std::vector<std::pair<DWORD, std::shared_ptr<ThreadQueue>>> queues;
    {
        std::lock_guard guard(M().lock);
        for (auto& [id, q] : M().queues) {
            bool owns = false;
            for (auto& [wid, w] : M().windows)
                if (w->thread == id && !w->destroyed) {
                    owns = true;
                    break;
                }
            if (owns)
                out.push_back(id);
            else
                queues.emplace_back(id, q);
        }
    }
    for (auto& [id, q] : queues) {
        q->LockState();
        bool timers = !q->timers.empty();
        q->UnlockState();
        if (timers)
            out.push_back(id);
    }
    return out;
}

// Waits until the function has run, which is why the closure can refer to it instead of copying
// it. For a thread without a queue nothing runs, and RunOn sets ERROR_INVALID_THREAD_ID.
void RunOnThread(DWORD threadId, const std::function<void()>& fn) {
    auto q = threadId == GetCurrentThreadId() ? CurrentQueue() : QueueOf(threadId);
    RunOn(q, [&]() -> LRESULT {
        fn();
        return 0;
    });
}

// Returns without waiting, so the function is moved into the queued call. It runs when the thread
// next handles its sent messages, even while that thread waits for an answer itself.
bool PostToThread(DWORD threadId, std::function<void()> fn) {
    auto q = threadId == GetCurrentThreadId() ? CurrentQueue() : QueueOf(threadId);
    return PostCall(q, std::move(fn));
}

} // namespace win32test
