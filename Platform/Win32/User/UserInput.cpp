// Input state: focus, activation and the foreground window, mouse capture, the keyboard
// state, and mouse tracking (WM_MOUSELEAVE and WM_MOUSEHOVER).
#include "UserInternal.h"

#include "LastError.h"

#include <algorithm>
#include <array>

namespace win32::user {

namespace {

// Guards both key tables, which are shared by the whole process rather than kept per thread.
// Functions that need several key changes call SetKeyDown repeatedly, so the lock covers one key
// at a time.
std::mutex g_keyLock;
std::array<bool, 256> g_keyDown{};
// Flips on each fresh press and is what GetKeyState reports in its low bit.
std::array<bool, 256> g_keyToggled{};

// Last pointer position and the window it was over, written together by MouseMovedTo so that a
// reader holding g_mouseLock gets a matching pair.
struct MouseState {
    uint32_t window = 0; // the window under the mouse
    POINT screen{};
};
std::mutex g_mouseLock;
MouseState g_mouse;

// One running hover wait. Timers made without a window belong to the thread that set them, so an
// entry is matched by thread as well as by id or window.
struct HoverTimer {
    UINT_PTR timer = 0;
    uint32_t hwnd = 0;
    DWORD thread = 0;
};
std::mutex g_hoverLock;
// The vector is on the heap and never deleted, so it stays valid while static objects are being
// destroyed at exit.
std::vector<HoverTimer>* g_hovers = new std::vector<HoverTimer>;

// Ends a hover wait. It takes the entry off the list, clears the window's TME_HOVER request, and
// posts WM_MOUSEHOVER only if the request was still set and the mouse is still over that window.
// Each lock is released before the next is taken.
void CALLBACK HoverFired(HWND, UINT, UINT_PTR id, DWORD) {
    uint32_t hwnd = 0;
    {
        std::lock_guard guard(g_hoverLock);
        for (auto it = g_hovers->begin(); it != g_hovers->end(); ++it) {
            if (it->timer == id && it->thread == GetCurrentThreadId()) {
                hwnd = it->hwnd;
                g_hovers->erase(it);
                break;
            }
        }
    }
    // SetTimer timers repeat until killed, while a hover is reported once per request.
    KillTimer(nullptr, id);
    if (!hwnd)
        return;
    bool tracking = false;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (w && (w->trackFlags & TME_HOVER)) {
            // Clearing the flag makes the request one-shot: the window must call TrackMouseEvent
            // again to get another hover.
            w->trackFlags &= ~TME_HOVER;
            tracking = true;
        }
    }
    MouseState m;
    {
        std::lock_guard guard(g_mouseLock);
        m = g_mouse;
    }
    if (!tracking || m.window != hwnd)
        return;
    POINT c = m.screen;
    ScreenToClient(H(hwnd), &c);
    PostMessageW(H(hwnd), WM_MOUSEHOVER, 0, MAKELPARAM(c.x, c.y));
}

// Starts the wait for a window, replacing one already running on this thread so that a window has
// at most one per thread. The callback runs from the message loop of the thread that calls this,
// which is why MouseMovedTo hands the call to the window's own queue.
void StartHover(uint32_t hwnd, DWORD time) {
    {
        std::lock_guard guard(g_hoverLock);
        for (auto it = g_hovers->begin(); it != g_hovers->end(); ++it)
            if (it->hwnd == hwnd && it->thread == GetCurrentThreadId()) {
                KillTimer(nullptr, it->timer);
                g_hovers->erase(it);
                break;
            }
    }
    UINT_PTR id = SetTimer(nullptr, 0, time, HoverFired);
    std::lock_guard guard(g_hoverLock);
    g_hovers->push_back(HoverTimer{id, hwnd, GetCurrentThreadId()});
}

} // namespace

void SetKeyDown(int vk, bool down) {
    if (vk < 0 || vk > 255)
        return;
    std::lock_guard guard(g_keyLock);
    // Only a change from up to down flips the toggle, so auto-repeat has no effect on it: down,
    // down, up flips once, and the next down flips it back.
    if (down && !g_keyDown[static_cast<size_t>(vk)])
        g_keyToggled[static_cast<size_t>(vk)] = !g_keyToggled[static_cast<size_t>(vk)];
    g_keyDown[static_cast<size_t>(vk)] = down;
}

void ResetKeys() {
    std::lock_guard guard(g_keyLock);
    g_keyDown.fill(false);
    g_keyToggled.fill(false);
}

// Records the new pointer position, sends the leave notice to the window just left, then restarts
// the hover wait of the window now under the mouse.
void MouseMovedTo(HWND window, POINT screen) {
    uint32_t previous = 0;
    {
        std::lock_guard guard(g_mouseLock);
        previous = g_mouse.window;
        g_mouse.window = Id(window);
        g_mouse.screen = screen;
    }
    SetCursorPosition(screen);
    if (previous && previous != Id(window)) {
        bool leave = false;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(previous);
            if (w && (w->trackFlags & TME_LEAVE)) {
                // Leaving ends the hover request too, so a hover timer still running for this
                // window will find its flag cleared and post nothing.
                w->trackFlags &= ~(TME_LEAVE | TME_HOVER);
                leave = true;
            }
        }
        if (leave)
            PostMessageW(H(previous), WM_MOUSELEAVE, 0, 0);
    }
    // Each move restarts the wait, so a hover needs the mouse to rest. With a hover time of 400,
    // moves at 0 and 300 ms give a hover at about 700 ms, not 400.
    DWORD hover = 0;
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(window);
        if (w && (w->trackFlags & TME_HOVER)) {
            hover = w->hoverTime;
            q = w->queue;
        }
    }
    if (hover && q) {
        uint32_t id = Id(window);
        PostCall(q, [id, hover] { StartHover(id, hover); });
    }
}

HWND MouseWindow() {
    std::lock_guard guard(g_mouseLock);
    return H(g_mouse.window);
}

// Finds the window that should receive the mouse at a screen point, starting from the one found
// there. It returns null if nothing may receive it. The hit code is written only once a window has
// been asked, so callers should use it only with a non-null result.
HWND PointerTarget(HWND hwnd, POINT screen, LRESULT& hit) {
    if (!IsWindow(hwnd) || !IsWindowVisible(hwnd))
        return nullptr;
    HWND target = hwnd;
    // A disabled window disables all that is in it: the mouse reaches at most the parent of
    // the outermost disabled window, and nothing in a disabled top-level window (the owner
    // of a modal dialog).
    std::vector<HWND> chain;
    for (HWND h = hwnd; h && chain.size() < 64;
         h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
        chain.push_back(h);
    // The chain runs from the window up to its top-level window, so scanning from the back meets
    // the outermost disabled one first. For {button, group, dialog} with the group disabled, i is
    // 1 and the target becomes chain[2], the dialog.
    for (size_t i = chain.size(); i-- > 0;)
        if (!IsWindowEnabled(chain[i])) {
            if (i + 1 == chain.size())
                return nullptr;
            target = chain[i + 1];
            break;
        }
    // The hit test runs window code that may change the tree or enabled states, so these are
    // checked again at each step. The count bounds the climb at 64 steps.
    for (int guard = 0; guard < 64 && target; ++guard) {
        bool child = (GetWindowLongW(target, GWL_STYLE) & WS_CHILD) != 0;
        if (!IsWindowEnabled(target)) {
            if (!child)
                return nullptr;
            target = GetParent(target);
            continue;
        }
        hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        // A transparent child passes the mouse to its parent. A top-level window has nowhere to
        // pass it, so its answer is kept as it is.
        if (hit == HTTRANSPARENT && child) {
            target = GetParent(target);
            continue;
        }
        break;
    }
    return target;
}

// Delivers a group of pointer messages that share one position and hit code: position first, then
// activation on a button press, then WM_SETCURSOR, then the posted messages in order.
void PlayPointer(HWND target, POINT screen, LRESULT hit, UINT setCursorMessage,
                 const std::vector<PointerMessage>& messages) {
    SetCursorPosition(screen);
    MouseMovedTo(target, screen);
    const bool press = std::any_of(messages.begin(), messages.end(), [](const PointerMessage& m) {
        return m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN;
    });
    if (press) {
        HWND root = GetAncestor(target, GA_ROOT);
        // Raising the window before the press is posted lets activation start first. A root that
        // is already in the foreground is left alone, and a disabled one is not activated.
        if (root && GetForegroundWindow() != root && IsWindowEnabled(root))
            SetForegroundWindow(root);
    }
    if (setCursorMessage)
        SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(hit, setCursorMessage));
    const bool client = hit == HTCLIENT;
    POINT at = screen;
    if (client)
        ScreenToClient(target, &at);
    // Non-client parts get the NC messages, in screen coordinates with the hit code.
    const LPARAM where = MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y));
    for (const PointerMessage& m : messages) {
        // Client and non-client mouse messages lie a fixed distance apart: 0x200 - 0xA0 = 0x160.
        // WM_LBUTTONDOWN, 0x201, thus becomes 0xA1, WM_NCLBUTTONDOWN.
        const UINT id = client ? m.message : m.message - (WM_MOUSEMOVE - WM_NCMOUSEMOVE);
        PostMessageW(target, id, client ? m.keys : static_cast<WPARAM>(hit), where);
    }
}

// Builds the MK_ mask for a mouse message's wParam from the key table. Mouse buttons count only if
// they were recorded there through SetKeyDown.
WPARAM HeldKeys() {
    WPARAM keys = 0;
    if (GetKeyState(VK_LBUTTON) & 0x8000)
        keys |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) & 0x8000)
        keys |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) & 0x8000)
        keys |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        keys |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        keys |= MK_CONTROL;
    return keys;
}

// Updates the key table from a key message that carries the kFromKeyboard mark. Unmarked messages
// leave the table alone, and so do character messages, which fall within the same range.
void ApplyKeyboardMessage(const MSG& msg) {
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || !(msg.lParam & kFromKeyboard))
        return;
    const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    const bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
    if (!down && !up)
        return;
    const int vk = static_cast<int>(msg.wParam);
    // Bit 24 is the extended-key flag, which tells right Ctrl and Alt from left. Shift does not
    // use it, so its side comes from the scan code in bits 16 to 23, where 0x36 is right Shift.
    const bool extended = (msg.lParam & (LPARAM{1} << 24)) != 0;
    SetKeyDown(vk, down);
    // Either side's key holds the shared one: its own as well.
    if (vk == VK_SHIFT)
        SetKeyDown(((msg.lParam >> 16) & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT, down);
    else if (vk == VK_CONTROL)
        SetKeyDown(extended ? VK_RCONTROL : VK_LCONTROL, down);
    else if (vk == VK_MENU)
        SetKeyDown(extended ? VK_RMENU : VK_LMENU, down);
}

} // namespace win32::user

using namespace win32;
using namespace win32::user;

// Moves the calling thread's focus and returns the previous holder, or null on refusal. The lock
// is dropped before hooks and messages run, because handlers may call back into these functions.
HWND SetFocus(HWND hWnd) {
    auto q = CurrentQueue();
    uint32_t old = 0;
    {
        std::lock_guard guard(M().lock);
        old = q->focus;
        if (hWnd) {
            Window* w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (w->thread != GetCurrentThreadId() || !IsEnabledChainLocked(*w))
                return nullptr;
        }
        // A destroyed window may still be recorded as the focus. It is treated as none, so no
        // message goes to it.
        if (old && !FindLocked(old))
            old = 0;
    }
    if (old == Id(hWnd))
        return H(old);
    // A nonzero answer from a CBT hook vetoes the change before any state has been touched.
    if (CallCbtHooks(HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hWnd), static_cast<LPARAM>(old)))
        return nullptr;
    if (hWnd) {
        HWND root = GetAncestor(hWnd, GA_ROOT);
        // Focus on a child first activates its top-level window. This happens before q->focus is
        // written, so a focus set by an activation handler is overwritten by this call.
        if (root && root != GetActiveWindow() && root != hWnd)
            SetActiveWindow(root);
    }
    {
        std::lock_guard guard(M().lock);
        q->focus = Id(hWnd);
    }
    if (old)
        SendMessageW(H(old), WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd) {
        bool still = false;
        {
            std::lock_guard guard(M().lock);
            // The WM_KILLFOCUS handler may itself have moved the focus. In that case this window
            // no longer has it and gets no WM_SETFOCUS.
            still = q->focus == Id(hWnd);
        }
        if (still)
            SendMessageW(hWnd, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
    }
    return H(old);
}

HWND GetFocus() {
    auto q = CurrentQueue();
    std::lock_guard guard(M().lock);
    return FindLocked(q->focus) ? H(q->focus) : nullptr;
}

// Activates a top-level window of the calling thread; child windows and those of other threads are
// refused. Null clears the active window but leaves the foreground record as it was.
HWND SetActiveWindow(HWND hWnd) {
    auto q = CurrentQueue();
    uint32_t old = 0;
    {
        std::lock_guard guard(M().lock);
        if (hWnd) {
            Window* w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (w->thread != GetCurrentThreadId() || (w->style & WS_CHILD))
                return nullptr;
        }
        old = FindLocked(q->active) ? q->active : 0;
        if (old == Id(hWnd))
            return H(old);
        // Stored before any message is sent, so handlers that ask GetActiveWindow already see the
        // new window. The old window is told first, then the new one.
        q->active = Id(hWnd);
        if (hWnd)
            M().foreground = Id(hWnd);
    }
    gdi::NoteShownChange();
    if (old) {
        SendMessageW(H(old), WM_NCACTIVATE, FALSE, 0);
        SendMessageW(H(old), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(H(old)) ? 1 : 0),
                     reinterpret_cast<LPARAM>(hWnd));
    }
    if (hWnd) {
        SendMessageW(hWnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hWnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hWnd) ? 1 : 0),
                     static_cast<LPARAM>(old));
    }
    return H(old);
}

HWND GetActiveWindow() {
    auto q = CurrentQueue();
    std::lock_guard guard(M().lock);
    return FindLocked(q->active) ? H(q->active) : nullptr;
}

// Accepts a child too and climbs to its top-level window. The foreground record changes at once,
// while activation may follow later on another thread.
BOOL SetForegroundWindow(HWND hWnd) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w || !w->queue)
            return FALSE;
        while (w && (w->style & WS_CHILD))
            w = FindLocked(w->parent);
        if (!w)
            return FALSE;
        hWnd = H(w->id);
        q = w->queue;
        M().foreground = w->id;
    }
    gdi::NoteShownChange();
    // SetActiveWindow refuses windows of other threads, so the call is queued to run on the
    // owner's thread.
    if (q->threadId == GetCurrentThreadId())
        SetActiveWindow(hWnd);
    else
        PostCall(q, [hWnd] { SetActiveWindow(hWnd); });
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard guard(M().lock);
    return FindLocked(M().foreground) ? H(M().foreground) : nullptr;
}

BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL) {
    if (idAttach == idAttachTo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Gives the calling thread's mouse capture to one of its own windows. The previous holder hears of
// it after the change, and not at all if it is the same window.
HWND SetCapture(HWND hWnd) {
    auto q = CurrentQueue();
    uint32_t old = 0;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w || w->thread != GetCurrentThreadId())
            return nullptr;
        old = FindLocked(q->capture) ? q->capture : 0;
        q->capture = w->id;
    }
    if (old && old != Id(hWnd))
        SendMessageW(H(old), WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return H(old);
}

BOOL ReleaseCapture() {
    auto q = CurrentQueue();
    uint32_t old = 0;
    {
        std::lock_guard guard(M().lock);
        // A holder that has been destroyed counts as none: the record is still cleared, but no
        // message is sent.
        old = FindLocked(q->capture) ? q->capture : 0;
        q->capture = 0;
    }
    if (old)
        SendMessageW(H(old), WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    auto q = CurrentQueue();
    std::lock_guard guard(M().lock);
    return FindLocked(q->capture) ? H(q->capture) : nullptr;
}

SHORT GetKeyState(int nVirtKey) {
    if (nVirtKey < 0 || nVirtKey > 255)
        return 0;
    std::lock_guard guard(g_keyLock);
    SHORT r = 0;
    auto k = static_cast<size_t>(nVirtKey);
    // The shared Shift, Ctrl and Alt codes also read as down while either side's key is down, even
    // if only the sided code was recorded.
    bool down = g_keyDown[k];
    if (nVirtKey == VK_SHIFT)
        down = down || g_keyDown[VK_LSHIFT] || g_keyDown[VK_RSHIFT];
    if (nVirtKey == VK_CONTROL)
        down = down || g_keyDown[VK_LCONTROL] || g_keyDown[VK_RCONTROL];
    if (nVirtKey == VK_MENU)
        down = down || g_keyDown[VK_LMENU] || g_keyDown[VK_RMENU];
    // The high bit means down and the low bit toggled, so a key that is both gives 0x8001.
    if (down)
        r = static_cast<SHORT>(0x8000);
    if (g_keyToggled[k])
        r |= 1;
    return r;
}

// Reads the same table as GetKeyState and drops the toggle bit.
SHORT GetAsyncKeyState(int vKey) {
    return static_cast<SHORT>(GetKeyState(vKey) & 0x8000);
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT e) {
    if (!e || e->cbSize < sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A query writes the flags, window and hover time of the window under the mouse back into the
    // caller's structure and changes no request.
    if (e->dwFlags & TME_QUERY) {
        HWND over = MouseWindow();
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(over);
        e->dwFlags = w ? w->trackFlags : 0;
        e->hwndTrack = w && w->trackFlags ? over : nullptr;
        e->dwHoverTime = w ? w->hoverTime : 0;
        return TRUE;
    }
    DWORD hover = e->dwHoverTime == HOVER_DEFAULT ? 400 : e->dwHoverTime;
    bool startHover = false;
    bool leaveNow = false;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(e->hwndTrack);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        DWORD flags = e->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
        if (e->dwFlags & TME_CANCEL) {
            // Only the named requests are dropped. A hover timer already running is left to fire,
            // and HoverFired then finds the flag cleared and posts nothing.
            w->trackFlags &= ~flags;
            return TRUE;
        }
        w->trackFlags |= flags;
        w->hoverTime = hover;
        startHover = (flags & TME_HOVER) != 0;
        // A window the mouse is not over gets its leave at once, as Windows does.
        leaveNow = (flags & TME_LEAVE) && MouseWindow() != e->hwndTrack;
        // The immediate leave uses up the request, and the early return below means no hover wait
        // is started.
        if (leaveNow)
            w->trackFlags &= ~(TME_LEAVE | TME_HOVER);
    }
    if (leaveNow) {
        PostMessageW(e->hwndTrack, WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    if (startHover)
        StartHover(Id(e->hwndTrack), hover);
    return TRUE;
}

BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack) {
    return TrackMouseEvent(lpEventTrack);
}
