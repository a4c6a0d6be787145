// Painting: update regions, WM_PAINT and WM_ERASEBKGND, the device contexts of windows,
// scroll bars and scrolling.
#include "UserInternal.h"

#include "LastError.h"

#include <algorithm>

namespace win32::user {

// Keeps the queue's paintPending equal to the number of its windows that are due a WM_PAINT. The
// paintCounted flag remembers whether this window is in that number, so only a change of state
// moves it: two invalidations in a row add one, not two. It must run, with the manager lock held,
// after a change to the update region, internalPaint, redraw, visibility or the destroyed flag;
// otherwise the thread waits with a paint pending, or wakes for one that isn't there.
void UpdatePaintCountLocked(Window& w) {
    if (!w.queue)
        return;
    bool needs = (!w.update.Empty() || w.internalPaint) && w.redraw && !w.destroyed && IsVisibleLocked(w);
    if (needs == w.paintCounted)
        return;
    w.paintCounted = needs;
    if (needs) {
        w.queue->paintPending.fetch_add(1);
        // The change is empty: it serves to have a thread parked on this queue look again, since
        // IsSignaledFor reads paintPending. The count must be raised before it. Lowering the count
        // needs no such step, as it gives nobody a reason to wake.
        w.queue->Change([] {});
    } else {
        w.queue->paintPending.fetch_sub(1);
    }
}

// Adds a rectangle in client coordinates, or the whole client area for null, to the update region,
// clipped to the client area. An invisible window gathers nothing, and neither do its children,
// because the return comes before the walk over them.
void InvalidateLocked(Window& w, const RECT* rect, bool erase, bool children) {
    if (!IsVisibleLocked(w))
        return;
    RECT client{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
    RECT r = client;
    if (rect && !IntersectRect(&r, rect, &client))
        return;
    // IntersectRect has already turned away an empty overlap; this catches the null rectangle of a
    // window whose client area has no size.
    if (IsRectEmpty(&r))
        return;
    w.update = gdi::Union(w.update, gdi::Region::FromRect(r));
    // The flag is only ever raised here: a later invalidation without erase doesn't cancel an
    // earlier request to erase.
    if (erase)
        w.erase = true;
    UpdatePaintCountLocked(w);
    if (!children)
        return;
    for (uint32_t id : w.children) {
        Window* c = FindLocked(id);
        if (!c || !(c->style & WS_VISIBLE))
            continue;
        RECT cr;
        if (!IntersectRect(&cr, &r, &c->rect))
            continue;
        // From the parent's client coordinates to the child's: c->rect is the child's place in the
        // parent, and c->client lies inside that rectangle. With rect.left 10 and client.left 2,
        // an x of 15 becomes 3. A part that touches only the child's frame, say x 10 to 11,
        // becomes -2 to -1 and is clipped away in the recursive call.
        OffsetRect(&cr, -(c->rect.left + c->client.left), -(c->rect.top + c->client.top));
        InvalidateLocked(*c, &cr, erase, true);
    }
}

} // namespace win32::user

using namespace win32;
using namespace win32::user;

namespace {

// Each rectangle goes through the clipping and the walk over the children by itself; the union in
// InvalidateLocked joins them again. An empty region changes nothing.
void InvalidateRegionLocked(Window& w, const gdi::Region& rgn, bool erase, bool children) {
    for (const RECT& r : rgn.rects)
        InvalidateLocked(w, &r, erase, children);
}

// Null wipes all that makes a paint due, the internal paint request included. A rectangle only
// takes its part out of the region and leaves internalPaint alone, so the window can still be due
// a WM_PAINT with nothing left to update.
void ValidateLocked(Window& w, const RECT* rect) {
    if (!rect) {
        w.update = gdi::Region{};
        w.erase = false;
        w.internalPaint = false;
    } else {
        w.update = gdi::Subtract(w.update, gdi::Region::FromRect(*rect));
        // With no area left there is no background to erase; a flag left standing would make the
        // next BeginPaint send WM_ERASEBKGND for it.
        if (w.update.Empty())
            w.erase = false;
    }
    UpdatePaintCountLocked(w);
}

// Paints the window now (and its descendants when asked) when it has something to paint.
void PaintNow(HWND hwnd, bool children) {
    bool due = false;
    std::vector<uint32_t> kids;
    {
        // State is read under the lock and the message is sent after its release, because the
        // window procedure runs arbitrary code and BeginPaint takes the same lock. The child list
        // is copied for the same reason: the handler may create or destroy children, and an id
        // that is gone by then ends at the lookup above.
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (!w)
            return;
        due = (!w->update.Empty() || w->internalPaint) && w->redraw && IsVisibleLocked(*w);
        if (children)
            kids = w->children;
    }
    if (due)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    // The children are visited even if this window had nothing to paint, since each has an update
    // region of its own.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        PaintNow(H(*it), true);
}

// Gives a copy of the region, so callers can use it under the manager lock without touching the
// GDI object again. A handle that is no region yields an empty one.
gdi::Region RegionOf(HRGN h) {
    auto r = gdi::LookupAs<gdi::RegionObj>(h, gdi::Kind::Region);
    return r ? r->rgn : gdi::Region{};
}

// The last position is the one at which the page still ends at nMax: for a range of 0 to 99 and a
// page of 10 it is 99 - 9 = 90. A page of 0 counts like a page of 1 and leaves 99. The inner max
// keeps the upper bound from falling below nMin, which std::clamp requires.
int ClampPos(const SCROLLINFO& si, int pos) {
    int maxPos = si.nMax - std::max(static_cast<int>(si.nPage) - 1, 0);
    return std::clamp(pos, si.nMin, std::max(si.nMin, maxPos));
}

} // namespace

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    std::lock_guard guard(M().lock);
    if (!hWnd) {
        // The whole screen: every top-level window of the process.
        for (uint32_t id : M().topLevel)
            if (Window* w = FindLocked(id))
                InvalidateLocked(*w, nullptr, bErase != FALSE, true);
        return TRUE;
    }
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window with WS_CLIPCHILDREN does not draw over its children, so they keep what they show
    // and are not invalidated with it.
    InvalidateLocked(*w, lpRect, bErase != FALSE, !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

BOOL InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase) {
    if (!hRgn)
        return InvalidateRect(hWnd, nullptr, bErase);
    // The region is copied out before the manager lock is taken, so the GDI lookup doesn't happen
    // under it.
    gdi::Region rgn = RegionOf(hRgn);
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateRegionLocked(*w, rgn, bErase != FALSE, !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ValidateLocked(*w, lpRect);
    return TRUE;
}

BOOL ValidateRgn(HWND hWnd, HRGN hRgn) {
    if (!hRgn)
        return ValidateRect(hWnd, nullptr);
    gdi::Region rgn = RegionOf(hRgn);
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->update = gdi::Subtract(w->update, rgn);
    UpdatePaintCountLocked(*w);
    return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT box = w->update.Box();
    if (lpRect)
        *lpRect = box;
    return !w->update.Empty();
}

// Copies the update region under the manager lock and stores it in the caller's region object
// after the release. The window's own region stays as it is, so asking doesn't validate anything.
int GetUpdateRgn(HWND hWnd, HRGN hRgn, BOOL) {
    gdi::Region update;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return ERROR;
        update = w->update;
    }
    auto r = gdi::LookupAs<gdi::RegionObj>(hRgn, gdi::Kind::Region);
    if (!r)
        return ERROR;
    r->rgn = update;
    return update.Complexity();
}

// Paints this window alone and before returning, past the message queue. Without an update region
// or an internal paint request no message is sent, yet the call succeeds.
BOOL UpdateWindow(HWND hWnd) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PaintNow(hWnd, false);
    return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags) {
    if (!hWnd) {
        std::vector<uint32_t> tops;
        {
            std::lock_guard guard(M().lock);
            // The list is copied because each nested call takes the lock itself and may send
            // WM_PAINT, whose handler can open or close top-level windows.
            tops = M().topLevel;
        }
        for (uint32_t id : tops)
            RedrawWindow(H(id), lprcUpdate, hrgnUpdate, flags | RDW_ALLCHILDREN);
        return TRUE;
    }
    gdi::Region rgn;
    if (hrgnUpdate)
        rgn = RegionOf(hrgnUpdate);
    bool children = false;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // RDW_ALLCHILDREN wins over RDW_NOCHILDREN; with neither, the WS_CLIPCHILDREN style
        // decides. The answer serves both the invalidation below and the immediate painting at the
        // end.
        children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
        if (flags & RDW_INVALIDATE) {
            bool erase = (flags & RDW_ERASE) != 0;
            if (hrgnUpdate)
                InvalidateRegionLocked(*w, rgn, erase, children);
            else
                InvalidateLocked(*w, lprcUpdate, erase, children);
            if (flags & RDW_FRAME)
                w->frameDirty = true;
        }
        // Makes a WM_PAINT due even with an empty update region. The count has to be refreshed
        // here because InvalidateLocked may not have run.
        if (flags & RDW_INTERNALPAINT) {
            w->internalPaint = true;
            UpdatePaintCountLocked(*w);
        }
        if (flags & RDW_VALIDATE)
            ValidateLocked(*w, hrgnUpdate ? nullptr : lprcUpdate);
        // Comes after the invalidation so that it also cancels an erase requested by the same
        // call.
        if (flags & RDW_NOERASE)
            w->erase = false;
    }
    // Runs after the lock is released, since the paint handlers take it again. RDW_ERASENOW alone
    // also leads to a full WM_PAINT here.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        PaintNow(hWnd, children);
    return TRUE;
}

// Works in four steps: redraw the frame if it is dirty, take over and clear the update region,
// make a device context limited to that region, and have the background erased. The lock is
// dropped before each message, as the handlers call back into this code.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    if (!lpPaint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool frame = false;
    std::shared_ptr<gdi::Surface> frameSurface;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        frame = w->frameDirty;
        // Cleared before WM_NCPAINT goes out, so a frame made dirty again by the handler is kept
        // for the next paint instead of being lost.
        w->frameDirty = false;
        frameSurface = w->surface;
    }
    if (frame) {
        // The frame is drawn anew, so what was drawn on it before goes.
        if (frameSurface) {
            std::lock_guard guard(frameSurface->lock);
            std::erase_if(frameSurface->ops, [](const DrawOp& op) { return op.frame; });
            frameSurface->Changed();
        }
        SendMessageW(hWnd, WM_NCPAINT, 1, 0);
    }
    gdi::Region region;
    bool erase = false;
    std::shared_ptr<gdi::Surface> surface;
    RECT client{};
    {
        // The window is looked up anew because the WM_NCPAINT handler may have destroyed it.
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return nullptr;
        region = w->update;
        erase = w->erase;
        client = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
        // Clearing the state is what ends the WM_PAINT messages: TakeNext hands them out for as
        // long as the region or the internal request stands. Since it happens before the program
        // draws, an invalidation made while painting causes another WM_PAINT.
        w->update = gdi::Region{};
        w->erase = false;
        w->internalPaint = false;
        UpdatePaintCountLocked(*w);
        surface = w->surface;
    }
    // A paint that covers the whole client area starts the client's drawing afresh; the
    // frame keeps what was drawn on it.
    if (!region.Empty() && gdi::Subtract(gdi::Region::FromRect(client), region).Empty()) {
        // The surface keeps a list of drawing operations, which would grow with each paint. When
        // nothing of the client area remains outside the region, the old client operations can go.
        // A partial paint keeps them, as they still show outside the region. The empty region is
        // excluded above because a client area without size would pass the subtraction test.
        std::lock_guard guard(surface->lock);
        std::erase_if(surface->ops, [](const DrawOp& op) { return !op.frame; });
        surface->Changed();
    }
    HDC hdc = gdi::MakeWindowDC(Id(hWnd), surface, false, POINT{});
    if (auto dc = gdi::LookupDC(hdc)) {
        dc->fromPaint = true;
        dc->paintClipped = true;
        dc->paintRegion = region;
    }
    SelectControlFont(hWnd, hdc);
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = region.Box();
    lpPaint->fErase = FALSE;
    // fErase tells the program whether it still has to erase: a zero answer to WM_ERASEBKGND gives
    // TRUE, a non-zero one FALSE. The message comes last because its handler draws through the
    // finished device context.
    if (erase)
        lpPaint->fErase = SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

// Only the device context is given back; the update region was already cleared in BeginPaint.
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    if (!lpPaint)
        return FALSE;
    ReleaseDC(hWnd, lpPaint->hdc);
    return TRUE;
}

HDC GetDCEx(HWND hWnd, HRGN hrgnClip, DWORD flags) {
    if (!hWnd)
        return gdi::MakeWindowDC(0, nullptr, false, POINT{});
    std::shared_ptr<gdi::Surface> surface;
    POINT offset{};
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        surface = w->surface;
        // The client area's origin within the window, handed on with the frame flag so the two
        // kinds of device context can share one surface.
        offset = {w->client.left, w->client.top};
    }
    bool frame = (flags & DCX_WINDOW) != 0;
    HDC hdc = gdi::MakeWindowDC(Id(hWnd), surface, frame, offset);
    if (hrgnClip && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))) {
        if (auto dc = gdi::LookupDC(hdc)) {
            gdi::Region rgn = RegionOf(hrgnClip);
            // Intersecting wins if both flags are set. Exclusion is expressed as a clip too: a
            // very large rectangle minus the region, so drawing beyond 100000 units in any
            // direction is cut off as well.
            if (flags & DCX_INTERSECTRGN) {
                dc->s.hasClip = true;
                dc->s.clip = rgn;
            } else {
                RECT big{-100000, -100000, 100000, 100000};
                dc->s.hasClip = true;
                dc->s.clip = gdi::Subtract(gdi::Region::FromRect(big), rgn);
            }
        }
    }
    if (!frame)
        SelectControlFont(hWnd, hdc);
    return hdc;
}

HDC GetDC(HWND hWnd) {
    return GetDCEx(hWnd, nullptr, 0);
}

HDC GetWindowDC(HWND hWnd) {
    return GetDCEx(hWnd, nullptr, DCX_WINDOW);
}

// A memory device context is refused with 0 and stays alive, since it doesn't come from GetDC. The
// window argument isn't looked at.
int ReleaseDC(HWND, HDC hDC) {
    auto dc = gdi::LookupDC(hDC);
    if (!dc || dc->target == gdi::DcObj::Target::Memory)
        return 0;
    gdi::Remove(hDC);
    return 1;
}

HWND WindowFromDC(HDC hDC) {
    auto dc = gdi::LookupDC(hDC);
    return dc && dc->hwnd ? H(dc->hwnd) : nullptr;
}

BOOL LockWindowUpdate(HWND) {
    return TRUE;
}

// ---- scroll bars ----

int SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
    if (!lpsi || (nBar != SB_HORZ && nBar != SB_VERT && nBar != SB_CTL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (nBar == SB_CTL)
        return static_cast<int>(
            SendMessageW(hwnd, 0x00E9 /* SBM_SETSCROLLINFO */, redraw, reinterpret_cast<LPARAM>(lpsi)));
    // The structure is copied so that the closure carries the values themselves to the window's
    // owner thread.
    SCROLLINFO in = *lpsi;
    return static_cast<int>(OnOwner(hwnd, "SetScrollInfo", [=]() -> LRESULT {
        bool frameChange = false;
        int pos = 0;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            SCROLLINFO& si = w->scroll[nBar];
            if (in.fMask & SIF_RANGE) {
                si.nMin = in.nMin;
                si.nMax = in.nMax;
            }
            // The page can't exceed the number of positions: for a range of 0 to 99, a page of 150
            // becomes 100. The range must be stored first, as the limit is computed from it.
            if (in.fMask & SIF_PAGE)
                si.nPage = std::min<UINT>(in.nPage, static_cast<UINT>(std::max(si.nMax - si.nMin + 1, 0)));
            if (in.fMask & SIF_POS)
                si.nPos = in.nPos;
            // Clamped even when no position was passed, because a new range or page can push the
            // old one out. At position 95 in 0 to 99, setting a page of 10 moves it to 90.
            si.nPos = ClampPos(si, si.nPos);
            si.nTrackPos = si.nPos;
            pos = si.nPos;
            // Only a new range or page can show or hide the bar; a plain position change leaves
            // the style alone. For 0 to 99, a page of 100 hides it and a page of 99 shows it.
            if (in.fMask & (SIF_RANGE | SIF_PAGE)) {
                // A range the page covers needs no bar, unless the caller keeps it.
                bool need = si.nMax - si.nMin + 1 > static_cast<int>(si.nPage) && si.nMax > si.nMin;
                if (in.fMask & SIF_DISABLENOSCROLL)
                    need = true;
                DWORD bit = nBar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
                bool had = (w->style & bit) != 0;
                if (need != had) {
                    w->style = need ? (w->style | bit) : (w->style & ~bit);
                    w->scrollShown[nBar] = need;
                    frameChange = true;
                }
            }
        }
        // Done outside the lock, since a frame change can reach the window procedure. It is needed
        // because showing or hiding a bar alters the room left for the client area.
        if (frameChange)
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The caller gets the position after clamping, which can differ from the one it passed.
        return pos;
    }));
}

BOOL GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
    if (!lpsi || (nBar != SB_HORZ && nBar != SB_VERT && nBar != SB_CTL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (nBar == SB_CTL)
        return static_cast<BOOL>(
            SendMessageW(hwnd, 0x00EA /* SBM_GETSCROLLINFO */, 0, reinterpret_cast<LPARAM>(lpsi)));
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A hidden bar still answers as long as it has a range, so a bar that vanished because its
    // page covers the range stays readable. Only a bar without the style and with a range of 0 to
    // 0 counts as absent.
    if (!(w->style & (nBar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) && w->scroll[nBar].nMax == 0 &&
        w->scroll[nBar].nMin == 0) {
        SetLastError(ERROR_NO_SCROLLBARS);
        return FALSE;
    }
    const SCROLLINFO& si = w->scroll[nBar];
    if (lpsi->fMask & SIF_RANGE) {
        lpsi->nMin = si.nMin;
        lpsi->nMax = si.nMax;
    }
    if (lpsi->fMask & SIF_PAGE)
        lpsi->nPage = si.nPage;
    if (lpsi->fMask & SIF_POS)
        lpsi->nPos = si.nPos;
    if (lpsi->fMask & SIF_TRACKPOS)
        lpsi->nTrackPos = si.nTrackPos;
    return TRUE;
}

int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
    int old = GetScrollPos(hWnd, nBar);
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, nPos, 0};
    SetScrollInfo(hWnd, nBar, &si, bRedraw);
    return old;
}

// Failure gives 0 as well, so a caller can't tell it from a real position of 0 by the result
// alone.
int GetScrollPos(HWND hWnd, int nBar) {
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hWnd, nBar, &si) ? si.nPos : 0;
}

// Goes through SetScrollInfo, so the call may also move the position into the new range and show
// or hide the bar.
BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
    SetScrollInfo(hWnd, nBar, &si, bRedraw);
    return IsWindow(hWnd);
}

BOOL GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, 0, 0, 0, 0, 0};
    BOOL ok = GetScrollInfo(hWnd, nBar, &si);
    if (lpMinPos)
        *lpMinPos = ok ? si.nMin : 0;
    if (lpMaxPos)
        *lpMaxPos = ok ? si.nMax : 0;
    return ok;
}

BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
    return static_cast<BOOL>(OnOwner(hWnd, "ShowScrollBar", [=]() -> LRESULT {
        bool change = false;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            DWORD bits = 0;
            if (wBar == SB_HORZ || wBar == SB_BOTH)
                bits |= WS_HSCROLL;
            if (wBar == SB_VERT || wBar == SB_BOTH)
                bits |= WS_VSCROLL;
            DWORD style = bShow ? (w->style | bits) : (w->style & ~bits);
            // The frame is recalculated only if the style really changed, which spares repeated
            // calls the layout and repaint.
            change = style != w->style;
            w->style = style;
        }
        if (change)
            SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }));
}

BOOL EnableScrollBar(HWND hWnd, UINT, UINT) {
    return IsWindow(hWnd);
}

// No drawn content is shifted. The children are moved if asked, and the scrolled area is reported
// and invalidated so that the program draws it at its new place.
int ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT*, HRGN hrgnUpdate,
                   LPRECT prcUpdate, UINT flags) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return ERROR;
    }
    if (flags & SW_SCROLLCHILDREN) {
        std::vector<uint32_t> kids;
        {
            std::lock_guard guard(M().lock);
            if (Window* w = FindLocked(hWnd))
                kids = w->children;
        }
        // Runs on a copy of the child list and takes the lock only to read each place, as
        // SetWindowPos can send messages. SWP_NOREDRAW leaves the painting to the invalidation
        // further down.
        for (uint32_t id : kids) {
            RECT r{};
            {
                std::lock_guard guard(M().lock);
                Window* c = FindLocked(id);
                if (!c)
                    continue;
                r = c->rect;
            }
            SetWindowPos(H(id), nullptr, r.left + dx, r.top + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
    }
    // What was drawn moves with the content: the window paints the whole area again.
    RECT client{};
    GetClientRect(hWnd, &client);
    RECT area = prcScroll ? *prcScroll : client;
    if (prcUpdate)
        *prcUpdate = area;
    if (hrgnUpdate)
        SetRectRgn(hrgnUpdate, area.left, area.top, area.right, area.bottom);
    if (flags & SW_INVALIDATE) {
        std::lock_guard guard(M().lock);
        if (Window* w = FindLocked(hWnd))
            InvalidateLocked(*w, &area, (flags & SW_ERASE) != 0, (flags & SW_SCROLLCHILDREN) != 0);
    }
    return SIMPLEREGION;
}

BOOL ScrollWindow(HWND hWnd, int XAmount, int YAmount, const RECT* lpRect, const RECT* lpClipRect) {
    // Children move only when the whole client area scrolls; with a rectangle given they stay
    // where they are.
    UINT flags = SW_INVALIDATE | SW_ERASE | (lpRect ? 0 : SW_SCROLLCHILDREN);
    return ScrollWindowEx(hWnd, XAmount, YAmount, lpRect, lpClipRect, nullptr, nullptr, flags) != ERROR;
}
