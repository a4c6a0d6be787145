// Window geometry: rectangles and coordinates, moving and sizing, showing and hiding,
// enabling, the frame that styles give, finding windows by point, window regions.
#include "UserInternal.h"

#include "LastError.h"

#include <algorithm>

namespace win32::user {

// Internal WINDOWPOS flags, as Windows passes them with WM_WINDOWPOSCHANGED.
constexpr UINT kNoClientSize = 0x0800;
constexpr UINT kNoClientMove = 0x1000;

// A child's rect lies in its parent's client coordinates, so the offsets are summed up to the
// first window that is not a child. A child at (10,20) with its client at (1,1), in a top-level
// window at (100,100) with its client at (8,30), gives (119,151).
POINT ClientOriginOnScreenLocked(const Window& w) {
    POINT p{w.rect.left + w.client.left, w.rect.top + w.client.top};
    const Window* cur = &w;
    while (cur->style & WS_CHILD) {
        const Window* parent = FindLocked(cur->parent);
        // A missing parent ends the walk with the sum so far.
        if (!parent)
            break;
        p.x += parent->rect.left + parent->client.left;
        p.y += parent->rect.top + parent->client.top;
        cur = parent;
    }
    return p;
}

// Only a child's rect needs shifting; any other window's rect is kept in screen coordinates
// already.
RECT WindowRectOnScreenLocked(const Window& w) {
    RECT r = w.rect;
    if (w.style & WS_CHILD) {
        if (const Window* parent = FindLocked(w.parent)) {
            POINT o = ClientOriginOnScreenLocked(*parent);
            OffsetRect(&r, o.x, o.y);
        }
    }
    return r;
}

// A child is visible only if every window up to its top-level one has WS_VISIBLE. A child whose
// parent cannot be found counts as hidden.
bool IsVisibleLocked(const Window& w) {
    const Window* cur = &w;
    for (;;) {
        if (!(cur->style & WS_VISIBLE))
            return false;
        if (!(cur->style & WS_CHILD))
            return true;
        cur = FindLocked(cur->parent);
        if (!cur)
            return false;
    }
}

// Looks at the whole chain of parents, unlike IsWindowEnabled, which answers for the window's own
// style bit alone.
bool IsEnabledChainLocked(const Window& w) {
    const Window* cur = &w;
    for (;;) {
        if (cur->style & WS_DISABLED)
            return false;
        if (!(cur->style & WS_CHILD))
            return true;
        cur = FindLocked(cur->parent);
        if (!cur)
            return false;
    }
}

RECT FrameInsets(DWORD style, DWORD exStyle, bool menu) {
    int b = 0;
    // Only the first matching border counts, the sizing frame before the others. WS_CAPTION
    // contains the WS_DLGFRAME bit, so a captioned window without a sizing frame gets the dialog
    // border.
    if (style & WS_THICKFRAME)
        b = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        b = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        b = GetSystemMetrics(SM_CXBORDER);
    // The edge styles add to whatever border was chosen above, and both may apply at once.
    if (exStyle & WS_EX_CLIENTEDGE)
        b += GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE)
        b += GetSystemMetrics(SM_CXBORDER);
    RECT in{b, b, b, b};
    // WS_CAPTION is two bits, so the whole mask is compared; WS_BORDER alone must not add a
    // caption's height.
    if ((style & WS_CAPTION) == WS_CAPTION)
        in.top += GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    if (menu)
        in.top += GetSystemMetrics(SM_CYMENU);
    return in;
}

// Asks the window procedure for the client area: it gets the window's rect and shrinks it in
// place. For a window at (100,100,300,200) an answer of (108,130,292,192) is stored as
// (8,30,192,92), relative to the window's corner.
void RecalcClient(HWND hwnd) {
    RECT r{};
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (!w)
            return;
        r = w->rect;
    }
    SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    std::lock_guard guard(M().lock);
    // Looked up again, because the procedure ran without the lock and may have destroyed the
    // window.
    Window* w = FindLocked(hwnd);
    if (!w)
        return;
    w->client = {r.left - w->rect.left, r.top - w->rect.top, r.right - w->rect.left, r.bottom - w->rect.top};
}

} // namespace win32::user

using namespace win32;
using namespace win32::user;

namespace {

// The front of each list is the top of the z-order. Children are ordered within their parent's
// list, all other windows in the top-level list.
void PlaceInZOrderLocked(Window& w, HWND after) {
    std::vector<uint32_t>* list = nullptr;
    if (w.style & WS_CHILD) {
        Window* p = FindLocked(w.parent);
        if (!p)
            return;
        list = &p->children;
    } else {
        list = &M().topLevel;
    }
    // Taken out first, so the id stands in the list once whatever place it gets.
    std::erase(*list, w.id);
    // All three go to the front; they differ in the WS_EX_TOPMOST bit set or cleared below, which
    // HWND_TOP leaves as it was.
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        list->insert(list->begin(), w.id);
    } else if (after == HWND_BOTTOM) {
        list->push_back(w.id);
    } else {
        // Goes right behind `after`: with 9 taken out of 5, 7, 9 and `after` 5, the list becomes
        // 5, 9, 7. If `after` is not in this list, the window goes to the end.
        auto it = std::find(list->begin(), list->end(), Id(after));
        list->insert(it == list->end() ? list->end() : it + 1, w.id);
    }
    if (after == HWND_TOPMOST)
        w.exStyle |= WS_EX_TOPMOST;
    else if (after == HWND_NOTOPMOST)
        w.exStyle &= ~WS_EX_TOPMOST;
}

// The rect is in the parent's client coordinates, the ones a child's own rect uses. For a window
// that is not a child nothing is done.
void InvalidateParentArea(Window& w, const RECT& rectInParent) {
    if (!(w.style & WS_CHILD))
        return;
    Window* p = FindLocked(w.parent);
    if (!p)
        return;
    RECT r = rectInParent;
    InvalidateLocked(*p, &r, true, true);
}

// The model is changed in short locked steps with the messages sent between them unlocked, since
// the handlers call back into this layer. Any handler may destroy the window, so each step looks
// it up again.
BOOL SetWindowPosOwner(HWND hWnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS wp{hWnd, after, x, y, cx, cy, flags};
    RECT oldRect{}, oldClient{};
    DWORD oldStyle = 0;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        oldRect = w->rect;
        oldClient = w->client;
        oldStyle = w->style;
    }
    // The unused values are filled with the present ones, so the WM_WINDOWPOSCHANGING handler sees
    // real numbers and newRect can be built without asking the flags.
    if (flags & SWP_NOMOVE) {
        wp.x = oldRect.left;
        wp.y = oldRect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = oldRect.right - oldRect.left;
        wp.cy = oldRect.bottom - oldRect.top;
    }
    // The handler may rewrite wp, so the new rect and the show and hide decisions below are taken
    // from wp and not from the arguments.
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessageW(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    // A negative size becomes 0, so the rect is never inverted.
    wp.cx = std::max(wp.cx, 0);
    wp.cy = std::max(wp.cy, 0);
    RECT newRect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    const bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
    const bool sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left) ||
                       (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
    // Only a real change counts: SWP_SHOWWINDOW on a window already shown does not cause the full
    // repaint below.
    const bool show = (wp.flags & SWP_SHOWWINDOW) && !(oldStyle & WS_VISIBLE);
    const bool hide = (wp.flags & SWP_HIDEWINDOW) && (oldStyle & WS_VISIBLE);
    bool topLevel = false, listed = false;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return FALSE;
        w->rect = newRect;
        if (!(wp.flags & SWP_NOZORDER))
            PlaceInZOrderLocked(*w, wp.hwndInsertAfter);
        if (show)
            w->style |= WS_VISIBLE;
        if (hide)
            w->style &= ~WS_VISIBLE;
        topLevel = !(w->style & WS_CHILD);
        listed = w->listed;
    }
    // A plain move skips this, because the client rect is kept relative to the window's corner and
    // stays right.
    if (sized || (wp.flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS p{};
        p.rgrc[0] = newRect;
        p.rgrc[1] = oldRect;
        p.rgrc[2] = oldClient;
        // oldClient is relative to the old window's corner, while the message wants all three
        // rects in the same coordinates as the window's rect, so it is shifted by that corner.
        OffsetRect(&p.rgrc[2], oldRect.left, oldRect.top);
        p.lppos = &wp;
        SendMessageW(hWnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
        std::lock_guard guard(M().lock);
        // The procedure has replaced rgrc[0] with the new client area; it is turned back into an
        // offset from the window's corner.
        if (Window* w = FindLocked(hWnd))
            w->client = {p.rgrc[0].left - newRect.left, p.rgrc[0].top - newRect.top,
                         p.rgrc[0].right - newRect.left, p.rgrc[0].bottom - newRect.top};
    }
    RECT newClient{};
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return FALSE;
        newClient = w->client;
        if (!(wp.flags & SWP_NOREDRAW)) {
            if (show) {
                InvalidateLocked(*w, nullptr, true, true);
                w->frameDirty = true;
            } else if (hide) {
                // What a hidden child covered has to be painted by its parent.
                InvalidateParentArea(*w, oldRect);
            } else {
                if (sized || (wp.flags & SWP_FRAMECHANGED)) {
                    InvalidateLocked(*w, nullptr, true, false);
                    w->frameDirty = true;
                }
                // The parent repaints both the place the child left and the one it took.
                if (moved || sized) {
                    InvalidateParentArea(*w, oldRect);
                    InvalidateParentArea(*w, newRect);
                }
            }
        }
    }
    // The flags sent on tell what really happened, not what was asked: a call without SWP_NOMOVE
    // that names the present position goes out with SWP_NOMOVE set.
    UINT changed = wp.flags;
    // The client rect is relative to the window, so a move of the window alone already moves the
    // client area on the screen.
    bool clientMoved = moved || newClient.left != oldClient.left || newClient.top != oldClient.top;
    bool clientSized = (newClient.right - newClient.left) != (oldClient.right - oldClient.left) ||
                       (newClient.bottom - newClient.top) != (oldClient.bottom - oldClient.top);
    if (!clientMoved)
        changed |= kNoClientMove;
    if (!clientSized)
        changed |= kNoClientSize;
    if (!moved)
        changed |= SWP_NOMOVE;
    if (!sized)
        changed |= SWP_NOSIZE;
    wp.flags = changed;
    SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    // Published only after WM_WINDOWPOSCHANGED, so the entry includes whatever the handlers did to
    // the window.
    if (listed) {
        list::Publish(hWnd);
        if (!(flags & SWP_NOZORDER) && (after == HWND_TOP || after == HWND_TOPMOST))
            list::Raise(hWnd);
    }
    // Activation comes last, when the window has its final place and visibility. Moving a hidden
    // window does not activate it, as IsWindowVisible is then false.
    if (topLevel && !(flags & SWP_NOACTIVATE) && (show || !(flags & SWP_HIDEWINDOW)) && IsWindowVisible(hWnd))
        SetActiveWindow(hWnd);
    return TRUE;
}

// The moves gathered between BeginDeferWindowPos and EndDeferWindowPos, in the order they were
// added.
struct Deferred {
    std::vector<WINDOWPOS> moves;
};
// Guards the map and the counter below. It is separate from the manager lock and is not held while
// windows are moved.
std::mutex g_deferLock;
std::map<uintptr_t, Deferred>* g_deferred = new std::map<uintptr_t, Deferred>;
// Handles are plain numbers used as map keys, not pointers: the first one given out is 0x2004, the
// next 0x2008.
uintptr_t g_nextDefer = 0x2000;

// Looks at direct children only, topmost first, and returns the first that fits. The point is in
// the parent's client coordinates, so it compares directly with each child's rect.
HWND ChildAt(HWND parent, POINT clientPt, UINT flags, bool askTransparent) {
    std::vector<uint32_t> kids;
    {
        std::lock_guard guard(M().lock);
        Window* p = FindLocked(parent);
        if (!p)
            return nullptr;
        // Copied, because the hit test below sends messages that may change the parent's list
        // during the loop.
        kids = p->children;
    }
    for (uint32_t id : kids) {
        RECT r{};
        DWORD style = 0;
        DWORD thread = 0;
        {
            std::lock_guard guard(M().lock);
            Window* c = FindLocked(id);
            if (!c)
                continue;
            r = c->rect;
            style = c->style;
            thread = c->thread;
        }
        if ((flags & CWP_SKIPINVISIBLE) && !(style & WS_VISIBLE))
            continue;
        if ((flags & CWP_SKIPDISABLED) && (style & WS_DISABLED))
            continue;
        // PtInRect leaves out the right and bottom edges: a child at (10,10,20,20) is hit at 10
        // but not at 20, so two adjoining children never both claim a point.
        if (!PtInRect(&r, clientPt))
            continue;
        // Only windows of the calling thread are asked, so the search never waits for another
        // thread; a window of another thread is taken as solid.
        if (askTransparent && thread == GetCurrentThreadId()) {
            POINT screen = clientPt;
            ClientToScreen(parent, &screen);
            // HTTRANSPARENT passes the point on to the next sibling below.
            if (SendMessageW(H(id), WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == HTTRANSPARENT)
                continue;
        }
        return H(id);
    }
    return nullptr;
}

} // namespace

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        // An id unknown to this process's model may still be in the window list, which then
        // supplies the rect.
        list::Remote r;
        if (list::Find(Id(hWnd), r)) {
            *lpRect = r.rect;
            return TRUE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The taskbar and the desktop take their rects from the screen at each question, so they
    // follow a change made by the display.
    if (Id(hWnd) == M().taskbar)
        w->rect = Screen().taskbar;
    if (Id(hWnd) == M().desktop)
        w->rect = Screen().bounds;
    *lpRect = WindowRectOnScreenLocked(*w);
    return TRUE;
}

// The result starts at (0,0) and carries only the size: a client of (8,30,192,92) gives
// (0,0,184,62).
BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpRect = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w || !lpPoint) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // With the client origin at (108,130), the client point (5,5) becomes (113,135);
    // ScreenToClient takes the same origin off again.
    POINT o = ClientOriginOnScreenLocked(*w);
    lpPoint->x += o.x;
    lpPoint->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w || !lpPoint) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT o = ClientOriginOnScreenLocked(*w);
    lpPoint->x -= o.x;
    lpPoint->y -= o.y;
    return TRUE;
}

// A null window stands for the screen, whose origin is (0,0). Both origins are read under one
// lock, so no move can fall between them.
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
    POINT from{}, to{};
    {
        std::lock_guard guard(M().lock);
        if (hWndFrom) {
            Window* w = FindLocked(hWndFrom);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            from = ClientOriginOnScreenLocked(*w);
        }
        if (hWndTo) {
            Window* w = FindLocked(hWndTo);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            to = ClientOriginOnScreenLocked(*w);
        }
    }
    // From an origin of (108,130) to one of (50,60) the offset is (58,70), so the point (1,1)
    // becomes (59,71).
    int dx = from.x - to.x, dy = from.y - to.y;
    for (UINT i = 0; lpPoints && i < cPoints; ++i) {
        lpPoints[i].x += dx;
        lpPoints[i].y += dy;
    }
    // Two windows with the same origin give a result of 0, just as a failure does; the cleared
    // error lets the caller tell them apart.
    SetLastError(0);
    return MAKELONG(static_cast<short>(dx), static_cast<short>(dy));
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    // The work is handed to OnOwner with the arguments captured by value, so the messages go out
    // from the window's own thread.
    return static_cast<BOOL>(OnOwner(hWnd, "SetWindowPos", [=]() -> LRESULT {
        return SetWindowPosOwner(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
    }));
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

HDWP BeginDeferWindowPos(int nNumWindows) {
    if (nNumWindows < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(g_deferLock);
    // The count given only reserves room; a batch may take more moves than announced, and 0 is
    // accepted.
    uintptr_t id = g_nextDefer += 4;
    (*g_deferred)[id].moves.reserve(static_cast<size_t>(nNumWindows));
    return reinterpret_cast<HDWP>(id);
}

HDWP DeferWindowPos(HDWP hWinPosInfo, HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                    UINT uFlags) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard guard(g_deferLock);
    auto it = g_deferred->find(reinterpret_cast<uintptr_t>(hWinPosInfo));
    if (it == g_deferred->end()) {
        SetLastError(ERROR_INVALID_DWP_HANDLE);
        return nullptr;
    }
    // Nothing moves yet, and the flags are not looked at until EndDeferWindowPos. The handle stays
    // the same however large the batch grows.
    it->second.moves.push_back(WINDOWPOS{hWnd, hWndInsertAfter, x, y, cx, cy, uFlags});
    return hWinPosInfo;
}

BOOL EndDeferWindowPos(HDWP hWinPosInfo) {
    Deferred d;
    {
        std::lock_guard guard(g_deferLock);
        auto it = g_deferred->find(reinterpret_cast<uintptr_t>(hWinPosInfo));
        if (it == g_deferred->end()) {
            SetLastError(ERROR_INVALID_DWP_HANDLE);
            return FALSE;
        }
        // The batch leaves the map before any window moves, so its handle is used up at once, and
        // a handler may open a batch of its own while the moves run unlocked.
        d = std::move(it->second);
        g_deferred->erase(it);
    }
    // Applied one after another in the order added; a move that fails, say because its window is
    // gone, does not stop the rest or change the result.
    for (auto& m : d.moves)
        SetWindowPos(m.hwnd, m.hwndInsertAfter, m.x, m.y, m.cx, m.cy, m.flags);
    return TRUE;
}

// Returns whether the window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    return static_cast<BOOL>(OnOwner(hWnd, "ShowWindow", [=]() -> LRESULT {
        bool wasVisible = false, child = false, minimized = false, maximized = false;
        RECT rect{}, normal{};
        DWORD style = 0, exStyle = 0;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            wasVisible = (w->style & WS_VISIBLE) != 0;
            child = (w->style & WS_CHILD) != 0;
            minimized = w->minimized;
            maximized = w->maximized;
            rect = w->rect;
            normal = w->normal;
            style = w->style;
            exStyle = w->exStyle;
        }
        // Hiding a hidden window sends no messages at all.
        if (nCmdShow == SW_HIDE) {
            if (!wasVisible)
                return FALSE;
            SendMessageW(hWnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // A hidden window must not stay the active one.
            if (GetActiveWindow() == hWnd)
                SetActiveWindow(nullptr);
            return TRUE;
        }
        // Children are never activated here, and commands not named, such as SW_SHOWNOACTIVATE and
        // SW_MINIMIZE, show the window without activating it.
        bool activate = !child && (nCmdShow == SW_SHOW || nCmdShow == SW_SHOWNORMAL ||
                                   nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWMAXIMIZED ||
                                   nCmdShow == SW_SHOWDEFAULT || nCmdShow == SW_SHOWMINIMIZED);
        bool toMin = nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED ||
                     nCmdShow == SW_SHOWMINNOACTIVE || nCmdShow == SW_FORCEMINIMIZE;
        bool toMax = nCmdShow == SW_SHOWMAXIMIZED;
        bool toNormal = nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOWDEFAULT;
        RECT target = rect;
        bool stateChange = false;
        if (toMin && !minimized) {
            // The restore rect is taken only from the normal state. A window normal at
            // (100,100,500,400), then maximized, then minimized, still keeps (100,100,500,400) and
            // not its maximized rect.
            if (!maximized)
                normal = rect;
            // A minimized window is parked far off the screen, with a size of 160 by 28.
            target = {-32000, -32000, -32000 + 160, -32000 + 28};
            minimized = true;
            stateChange = true;
        } else if (toMax && !maximized) {
            if (!minimized)
                normal = rect;
            RECT wa = Screen().workArea;
            RECT in = FrameInsets(style, exStyle, false);
            // A maximized child fills its parent's client area, in the coordinates its own rect
            // uses, and not the screen's work area.
            if (child) {
                RECT pc{};
                GetClientRect(GetParent(hWnd), &pc);
                wa = pc;
            }
            target = {wa.left - in.left, wa.top - in.top, wa.right + in.right, wa.bottom + in.bottom};
            maximized = true;
            minimized = false;
            stateChange = true;
        } else if (toNormal && (minimized || maximized)) {
            target = normal;
            minimized = maximized = false;
            stateChange = true;
        }
        {
            // Stored before the messages below go out, so a handler that asks IsIconic or IsZoomed
            // gets the new state.
            std::lock_guard guard(M().lock);
            if (Window* w = FindLocked(hWnd)) {
                w->minimized = minimized;
                w->maximized = maximized;
                w->normal = normal;
            }
        }
        if (!wasVisible)
            SendMessageW(hWnd, WM_SHOWWINDOW, TRUE, 0);
        UINT flags = SWP_SHOWWINDOW | SWP_NOZORDER | (activate ? 0 : SWP_NOACTIVATE);
        // SWP_FRAMECHANGED has the client area worked out again even if the size comes out the
        // same. Without a change of state, place and size are left alone.
        if (stateChange)
            flags |= SWP_FRAMECHANGED;
        else
            flags |= SWP_NOMOVE | SWP_NOSIZE;
        SetWindowPos(hWnd, nullptr, target.left, target.top, target.right - target.left,
                     target.bottom - target.top, flags);
        return wasVisible;
    }));
}

BOOL ShowWindowAsync(HWND hWnd, int nCmdShow) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard guard(M().lock);
        if (Window* w = FindLocked(hWnd))
            q = w->queue;
    }
    // A window of the calling thread is shown at once. For another thread the call is queued and
    // not waited for, so the result then tells about the posting and not about the window.
    if (!q || q->threadId == GetCurrentThreadId())
        return ShowWindow(hWnd, nCmdShow);
    return PostCall(q, [=] { ShowWindow(hWnd, nCmdShow); });
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    return static_cast<BOOL>(OnOwner(hWnd, "EnableWindow", [=]() -> LRESULT {
        bool wasDisabled = false, listed = false;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            wasDisabled = (w->style & WS_DISABLED) != 0;
            listed = w->listed;
        }
        // Nothing is sent when the state already fits: a disabled window (true) with bEnable FALSE
        // (!bEnable is true) returns here. The result is always whether it was disabled before.
        if (wasDisabled == !bEnable)
            return wasDisabled;
        // Focus and capture are taken away while the window is still enabled. Focus is also taken
        // from anything inside it, capture only from the window itself.
        if (!bEnable) {
            HWND focus = GetFocus();
            if (focus && (focus == hWnd || IsChild(hWnd, focus)))
                SetFocus(nullptr);
            if (GetCapture() == hWnd)
                ReleaseCapture();
        }
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w)
                return wasDisabled;
            if (bEnable)
                w->style &= ~WS_DISABLED;
            else
                w->style |= WS_DISABLED;
            InvalidateLocked(*w, nullptr, true, false);
        }
        // Sent after the style has changed, so the handler finds the window already in its new
        // state.
        SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
        if (listed)
            list::Publish(hWnd);
        return wasDisabled;
    }));
}

BOOL IsWindowVisible(HWND hWnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        list::Remote r;
        // For a window found only in the list, just its own style bit is tested; there is no chain
        // of parents to walk.
        return list::Find(Id(hWnd), r) && (r.style & WS_VISIBLE);
    }
    return IsVisibleLocked(*w);
}

BOOL IsWindowEnabled(HWND hWnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        list::Remote r;
        return list::Find(Id(hWnd), r) && !(r.style & WS_DISABLED);
    }
    return !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND hWnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    return w && w->minimized;
}

BOOL IsZoomed(HWND hWnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    return w && w->maximized;
}

BOOL BringWindowToTop(HWND hWnd) {
    // Without SWP_NOACTIVATE, a visible top-level window is also activated by this.
    return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL FlashWindow(HWND hWnd, BOOL) {
    return IsWindow(hWnd) && GetActiveWindow() == hWnd;
}

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl) {
    if (!lpwndpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    lpwndpl->flags = 0;
    // Hidden comes first: a minimized window that is also hidden reports SW_HIDE.
    lpwndpl->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE
                       : w->minimized           ? SW_SHOWMINIMIZED
                       : w->maximized           ? SW_SHOWMAXIMIZED
                                                : SW_SHOWNORMAL;
    lpwndpl->ptMinPosition = {-1, -1};
    lpwndpl->ptMaxPosition = {-1, -1};
    // While minimized or maximized, rect holds the parked or enlarged place, so the saved normal
    // one is given.
    lpwndpl->rcNormalPosition = (w->minimized || w->maximized) ? w->normal : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl) {
    if (!lpwndpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT& r = lpwndpl->rcNormalPosition;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Saved first, since ShowWindow below restores to it. A minimized window given
        // (10,10,210,110) and SW_SHOWNORMAL is not moved by the next step and comes up at that
        // rect.
        w->normal = r;
    }
    if (!IsIconic(hWnd) && !IsZoomed(hWnd))
        SetWindowPos(hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hWnd, static_cast<int>(lpwndpl->showCmd));
    return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Grows a client rect into a window rect: with insets of 8 at the sides and bottom and 30 at
    // the top, (0,0,200,100) becomes (-8,-30,208,108).
    RECT in = FrameInsets(dwStyle, dwExStyle, bMenu != FALSE);
    lpRect->left -= in.left;
    lpRect->top -= in.top;
    lpRect->right += in.right;
    lpRect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
    return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

HWND ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags) {
    RECT cr{};
    if (!GetClientRect(hwnd, &cr))
        return nullptr;
    // CWP_SKIPTRANSPARENT is answered by asking the children with WM_NCHITTEST.
    HWND child = ChildAt(hwnd, pt, flags, (flags & CWP_SKIPTRANSPARENT) != 0);
    if (child)
        return child;
    // Inside the client area but on no child, the answer is the window itself; outside it, null.
    return PtInRect(&cr, pt) ? hwnd : nullptr;
}

HWND ChildWindowFromPoint(HWND hWndParent, POINT Point) {
    // CWP_ALL skips nothing, so hidden and disabled children are found too.
    return ChildWindowFromPointEx(hWndParent, Point, CWP_ALL);
}

HWND RealChildWindowFromPoint(HWND hwndParent, POINT pt) {
    return ChildWindowFromPointEx(hwndParent, pt, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
}

// Takes the topmost visible top-level window at the point, then goes down through its children.
HWND WindowFromPoint(POINT Point) {
    std::vector<uint32_t> tops;
    {
        std::lock_guard guard(M().lock);
        tops = M().topLevel;
    }
    for (uint32_t id : tops) {
        RECT r{};
        HRGN region = nullptr;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(id);
            if (!w || w->messageOnly || !(w->style & WS_VISIBLE))
                continue;
            r = w->rect;
            region = w->region;
        }
        if (!PtInRect(&r, Point))
            continue;
        // A region is in coordinates from the window's corner, hence the subtraction. A point cut
        // away by it goes on to the window below.
        if (region && !PtInRegion(region, Point.x - r.left, Point.y - r.top))
            continue;
        HWND cur = H(id);
        // Each round turns the screen point into the client coordinates of the window reached and
        // steps into the child there, until no child takes it. Disabled children are not skipped.
        for (;;) {
            POINT c = Point;
            ScreenToClient(cur, &c);
            HWND child = ChildAt(cur, c, CWP_SKIPINVISIBLE, true);
            if (!child)
                return cur;
            cur = child;
        }
    }
    return nullptr;
}

int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw) {
    return static_cast<int>(OnOwner(hWnd, "SetWindowRgn", [=]() -> LRESULT {
        HRGN old = nullptr;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            // The window owns its region from here on: the caller must not delete hRgn, and the
            // one it replaces is deleted below. A null hRgn takes the region away.
            old = w->region;
            w->region = hRgn;
            if (bRedraw)
                InvalidateLocked(*w, nullptr, true, true);
        }
        // Setting the same handle again must not delete the region just stored.
        if (old && old != hRgn)
            DeleteObject(old);
        return 1;
    }));
}

int GetWindowRgn(HWND hWnd, HRGN hRgn) {
    HRGN own = nullptr;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return ERROR;
        own = w->region;
    }
    // ERROR stands both for an unknown window and for one without a region.
    if (!own)
        return ERROR;
    // Copies into the caller's region, so the window's own handle is never given out.
    return CombineRgn(hRgn, own, nullptr, RGN_COPY);
}
