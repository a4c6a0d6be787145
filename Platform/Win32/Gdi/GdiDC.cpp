// Device contexts: their state (colours, modes, origins, clipping), the recording of what is
// drawn, the shape and fill calls, and the recorded drawing of windows and bitmaps.
#include "GdiInternal.h"

#include "LastError.h"
#include "Text.h"
#include "UserInternal.h"

#include <algorithm>
#include <cmath>

namespace win32::gdi {

namespace {

constexpr size_t kMaxOps = 20000;

// Resolves a brush to the colour that gets recorded. The stock DC_BRUSH has no fixed colour of its
// own: it is recognised by comparing object identity and takes the colour set with
// SetDCBrushColor. No brush or a null brush gives CLR_NONE, which Record reads as nothing to fill.
COLORREF BrushColorOf(const DcObj& dc, const BrushObj* b) {
    if (!b || b->style == BS_NULL)
        return CLR_NONE;
    if (b->stock && b == LookupAs<BrushObj>(GetStockObject(DC_BRUSH), Kind::Brush).get())
        return dc.s.dcBrushColor;
    return b->color;
}

// Works like BrushColorOf: the stock DC_PEN takes its colour from the context, and a missing or
// null pen gives CLR_NONE.
COLORREF PenColorOf(const DcObj& dc, const PenObj* p) {
    if (!p || p->style == PS_NULL)
        return CLR_NONE;
    if (p->stock && p == LookupAs<PenObj>(GetStockObject(DC_PEN), Kind::Pen).get())
        return dc.s.dcPenColor;
    return p->color;
}

// Orders the edges so that left <= right and top <= bottom; the containment and overlap tests
// below rely on that.
RECT Normal(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The area an opaque operation paints over: its rectangle within its clip (a clip of
// several rectangles is left alone). False when it covers nothing for certain.
bool CoveredArea(const DrawOp& op, RECT& area) {
    // Example: a fill of 0,0,100,100 clipped to 20,20,50,200 covers 20,20,50,100. If fill and clip
    // do not meet, the result has no width or height and the test at the end fails.
    area = Normal(op.rect);
    if (op.clipped) {
        if (op.clip.size() != 1)
            return false;
        const RECT c = Normal(op.clip[0]);
        area = RECT{std::max(area.left, c.left), std::max(area.top, c.top), std::min(area.right, c.right),
                    std::min(area.bottom, c.bottom)};
    }
    return area.right > area.left && area.bottom > area.top;
}

// Whether everything an earlier operation drew lies within the area. Text may run outside
// its rectangle, so it is never taken as covered; pens are allowed their width on every side.
bool DrawnWithin(const DrawOp& op, const RECT& area) {
    // A width of 0 still counts as one pixel, so the margin around an outline is never empty.
    const int pen = std::max(op.penWidth, 1);
    switch (op.kind) {
    case DrawKind::Text:
        return false;
    case DrawKind::Polygon:
    case DrawKind::Polyline:
    case DrawKind::Line:
    case DrawKind::Pixel: {
        if (op.points.empty())
            return true;
        // The box runs over all points and is then widened by the pen. A line from 10,10 to 20,10
        // with pen width 1 needs 9,9,21,11 to lie inside the area.
        RECT box{op.points[0].x, op.points[0].y, op.points[0].x, op.points[0].y};
        for (const POINT& p : op.points)
            box = RECT{std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x),
                       std::max(box.bottom, p.y)};
        return Inside(RECT{box.left - pen, box.top - pen, box.right + pen, box.bottom + pen}, area);
    }
    case DrawKind::Rectangle:
    case DrawKind::RoundRect:
    case DrawKind::Ellipse:
    case DrawKind::Pie:
    case DrawKind::Arc: {
        // Pie and Arc go by their rectangle, not by their points, since those points only give the
        // directions of the two ends and may lie far outside the shape.
        const RECT r = Normal(op.rect);
        return Inside(RECT{r.left - pen, r.top - pen, r.right + pen, r.bottom + pen}, area);
    }
    default:
        return Inside(Normal(op.rect), area);
    }
}

} // namespace

// Maps logical to recorded coordinates: minus the window origin, plus the viewport origin. With a
// window origin of 10 and a viewport origin of 3, x = 25 becomes 18. A context for the whole
// window also subtracts its frame offset, so that its drawing shares the coordinates of client
// drawing on the same surface.
POINT ToDevice(const DcObj& dc, POINT p) {
    POINT d{p.x - dc.s.windowOrg.x + dc.s.viewportOrg.x, p.y - dc.s.windowOrg.y + dc.s.viewportOrg.y};
    if (dc.windowFrame) {
        d.x -= dc.frameOffset.x;
        d.y -= dc.frameOffset.y;
    }
    return d;
}

// Moves the two corners separately and does not reorder them, so a reversed rectangle stays
// reversed.
RECT ToDevice(const DcObj& dc, RECT r) {
    POINT a = ToDevice(dc, POINT{r.left, r.top});
    POINT b = ToDevice(dc, POINT{r.right, r.bottom});
    return RECT{a.x, a.y, b.x, b.y};
}

// Every drawing call in this file ends here, with coordinates already in device form. The
// operation is stamped with the context's mode and clip, older operations it hides may be dropped,
// and it is appended to the surface. A context without a surface drops the operation silently,
// while the calling function still reports success.
void Record(DcObj& dc, DrawOp op, bool opaque) {
    if (!dc.surface)
        return;
    if (op.penColor == CLR_NONE && op.brushColor == CLR_NONE && op.kind != DrawKind::Text &&
        op.kind != DrawKind::Image && op.kind != DrawKind::Blit && op.kind != DrawKind::Gradient &&
        op.kind != DrawKind::Edge && op.kind != DrawKind::FrameControl && op.kind != DrawKind::FocusRect &&
        op.kind != DrawKind::InvertRect && op.kind != DrawKind::Pixel)
        return; // a null pen and a null brush draw nothing
    // Copied now, so that later changes to the context leave operations already recorded as they
    // were.
    op.rop2 = dc.s.rop2;
    op.frame = dc.windowFrame;
    if (dc.paintClipped || dc.s.hasClip) {
        // Up to three limits are intersected: the paint region, the clip selected by the caller,
        // and a clip the operation brought along. The huge rectangle stands for no limit when
        // there is no paint region. The result may be empty; the operation is then still recorded,
        // with a clip of no rectangles.
        Region clip =
            dc.paintClipped ? dc.paintRegion : Region::FromRect(RECT{-1000000, -1000000, 1000000, 1000000});
        if (dc.s.hasClip)
            clip = Intersect(clip, dc.s.clip);
        if (op.clipped) {
            Region own;
            own.rects = op.clip;
            clip = Intersect(clip, own);
        }
        op.clipped = true;
        op.clip = clip.rects;
    }
    // Held to the end, because the surface can be shared, for instance by contexts that use the
    // same bitmap, and pruning, appending and the change notice must be seen as one step.
    std::lock_guard guard(dc.surface->lock);
    auto& ops = dc.surface->ops;
    // Without this a picture drawn over and over in one place (an animation on its memory
    // bitmap) would keep every frame it ever showed; a short record stays whole, as what
    // was drawn in order.
    const bool solidFill = op.kind == DrawKind::FillRect && op.rop == SRCCOPY && op.brushStyle == BS_SOLID &&
                           op.brushColor != CLR_NONE;
    // Old operations go only when the new one surely hides them: it must be opaque or a solid copy
    // fill, its covered area must be known, and the old one must lie wholly inside that area and
    // belong to the same part of the window, frame or client.
    RECT area{};
    if (ops.size() >= kDrawingKeptWhole && (opaque || solidFill) && CoveredArea(op, area))
        std::erase_if(ops,
                      [&](const DrawOp& old) { return old.frame == op.frame && DrawnWithin(old, area); });
    // A hard limit for drawing that never covers itself: at 20000 operations the oldest 10000 are
    // dropped at once, so that the costly shift of the vector happens rarely and not on every
    // call.
    if (ops.size() >= kMaxOps)
        ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(kMaxOps / 2));
    ops.push_back(std::move(op));
    dc.surface->Changed();
}

// Fills an operation's pen and brush from the context.
void Paint(const DcObj& dc, DrawOp& op, bool brush, bool pen) {
    if (brush) {
        op.brushColor = BrushColorOf(dc, dc.s.brush.get());
        op.brushStyle = dc.s.brush ? dc.s.brush->style : BS_SOLID;
    }
    if (pen) {
        op.penColor = PenColorOf(dc, dc.s.pen.get());
        op.penStyle = dc.s.pen ? dc.s.pen->style : PS_SOLID;
        // A width of 0 means a one pixel pen in GDI, hence the minimum of 1.
        op.penWidth = dc.s.pen ? std::max(dc.s.pen->width, 1) : 1;
    }
}

// Accepts what FillRect accepts on Windows: a real brush handle, or a system colour index plus one
// in its place. COLOR_WINDOW is 5, so the value 6 leads to GetSysColorBrush(5). The added one
// keeps index 0 apart from a null handle.
std::shared_ptr<BrushObj> BrushFromHandle(HBRUSH hbr) {
    uintptr_t v = reinterpret_cast<uintptr_t>(hbr);
    if (v && v <= COLOR_MENUBAR + 1)
        hbr = GetSysColorBrush(static_cast<int>(v) - 1);
    return LookupAs<BrushObj>(hbr, Kind::Brush);
}

} // namespace win32::gdi

using namespace win32;
using namespace win32::gdi;

namespace {

// Lookup used by the API functions below. It sets the last error itself, so callers need only
// return their failure value, and the shared pointer keeps the context alive for the whole call
// even if its handle is removed meanwhile.
std::shared_ptr<DcObj> DC(HDC hdc) {
    auto dc = LookupDC(hdc);
    if (!dc)
        SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

// Combines a region, already in recorded coordinates, with the selected clip. Having no clip means
// no limit, so a first RGN_AND simply yields the region. Whatever the mode, a clip is set
// afterwards, possibly an empty one that hides everything.
void AddClipLocked(DcObj& dc, const Region& r, int mode) {
    switch (mode) {
    case RGN_AND:
        dc.s.clip = dc.s.hasClip ? Intersect(dc.s.clip, r) : r;
        break;
    case RGN_OR:
        dc.s.clip = dc.s.hasClip ? Union(dc.s.clip, r) : r;
        break;
    case RGN_DIFF: {
        // Cutting a hole needs something to cut from, so without a clip a rectangle far larger
        // than any real surface is used.
        Region base = dc.s.hasClip ? dc.s.clip : Region::FromRect(RECT{-1000000, -1000000, 1000000, 1000000});
        dc.s.clip = Subtract(base, r);
        break;
    }
    case RGN_XOR:
        dc.s.clip = dc.s.hasClip ? Xor(dc.s.clip, r) : r;
        break;
    default:
        dc.s.clip = r;
        break;
    }
    dc.s.hasClip = true;
}

// Return value of the clip functions: the complexity of the paint region and the selected clip
// together, as Record would apply them. With neither in place the answer is SIMPLEREGION.
int ClipComplexity(const DcObj& dc) {
    if (!dc.s.hasClip && !dc.paintClipped)
        return SIMPLEREGION;
    Region r =
        dc.paintClipped ? dc.paintRegion : Region::FromRect(RECT{-1000000, -1000000, 1000000, 1000000});
    if (dc.s.hasClip)
        r = Intersect(r, dc.s.clip);
    return r.Complexity();
}

RECT Normal(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// Common path of the shapes that need only a rectangle. The outline pen is taken in either case,
// the brush only when the shape is filled.
BOOL Shape(HDC hdc, DrawKind kind, int l, int t, int r, int b, bool filled) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    DrawOp op;
    op.kind = kind;
    op.rect = ToDevice(*dc, Normal(l, t, r, b));
    Paint(*dc, op, filled, true);
    Record(*dc, std::move(op));
    return TRUE;
}

// Vertex colours have 16 bits per channel and only the high byte is kept: 0xFF00 becomes 255,
// 0x80FF becomes 128.
COLORREF Color16(const TRIVERTEX& v) {
    return RGB(v.Red >> 8, v.Green >> 8, v.Blue >> 8);
}

} // namespace

// ---- contexts ----

HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_shared<DcObj>();
    dc->target = DcObj::Target::Memory;
    ResetDcState(dc->s);
    // A new memory context holds a 1 x 1 monochrome bitmap, as on Windows.
    auto mono = std::make_shared<BitmapObj>();
    mono->width = mono->height = 1;
    mono->bitsPixel = 1;
    // The stock mark together with the width of 1 is how DeleteDC later recognises this bitmap as
    // one to remove.
    mono->stock = true;
    dc->s.bitmap = mono;
    dc->s.bitmapHandle = Insert(mono);
    // Drawing is recorded on the surface of the selected bitmap, not on the context itself, so it
    // outlives the context for as long as the bitmap does.
    dc->surface = mono->surface;
    return static_cast<HDC>(Insert(dc));
}

// Only the display can be opened, by name or with a null driver; any other driver name fails.
HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR, LPCWSTR, const void*) {
    if (pwszDriver && !EqualsNoCase(pwszDriver, L"DISPLAY")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return MakeWindowDC(0, nullptr, false, POINT{});
}

BOOL DeleteDC(HDC hdc) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    // The 1 x 1 bitmap from CreateCompatibleDC has its own handle, which must go with the context.
    // It is found here only while selected, so callers put it back before deleting, as
    // EndBufferedPaint does.
    if (dc->target == DcObj::Target::Memory && dc->s.bitmap && dc->s.bitmap->stock &&
        dc->s.bitmap->width == 1)
        Remove(dc->s.bitmapHandle);
    // It may also sit in a saved state when another bitmap was selected after SaveDC. The handle
    // comparison avoids removing the current one a second time.
    for (auto& saved : dc->saved)
        if (saved.bitmap && saved.bitmap->stock && saved.bitmap->width == 1 &&
            saved.bitmapHandle != dc->s.bitmapHandle)
            Remove(saved.bitmapHandle);
    Remove(hdc);
    return TRUE;
}

int SaveDC(HDC hdc) {
    auto dc = DC(hdc);
    if (!dc)
        return 0;
    // The whole state is copied, including the selected objects, and the returned level counts
    // from 1.
    dc->saved.push_back(dc->s);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int nSavedDC) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Negative values count back from the newest state. With three saved states, -1 gives level 3
    // and -3 gives level 1, while 0 stays 0 and is refused below.
    int level = nSavedDC < 0 ? n + nSavedDC + 1 : nSavedDC;
    if (level < 1 || level > n) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->s = dc->saved[static_cast<size_t>(level - 1)];
    // The restored state and every newer one are dropped: going back to level 2 of 3 leaves only
    // level 1.
    dc->saved.resize(static_cast<size_t>(level - 1));
    // The surface is not part of the saved state, so it has to follow the bitmap that was just
    // restored; otherwise drawing would go on into the bitmap selected before.
    if (dc->target == DcObj::Target::Memory && dc->s.bitmap)
        dc->surface = dc->s.bitmap->surface;
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    auto dc = DC(hdc);
    if (!dc)
        return 0;
    user::ScreenState screen = user::Screen();
    int w = screen.bounds.right - screen.bounds.left, h = screen.bounds.bottom - screen.bounds.top;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return screen.dpi;
    case HORZRES:
    case DESKTOPHORZRES:
        return w;
    case VERTRES:
    case DESKTOPVERTRES:
        return h;
    case HORZSIZE:
        // Size in millimetres, at 25.4 to the inch. Both factors are multiplied by ten to stay in
        // integers: 1920 pixels at 96 dpi give 1920 * 254 / 960 = 508.
        return MulDiv(w, 254, screen.dpi * 10);
    case VERTSIZE:
        return MulDiv(h, 254, screen.dpi * 10);
    case BITSPIXEL:
        // Follows the selected bitmap, so a fresh memory context reports 1 bit until a deeper
        // bitmap is selected.
        return dc->target == DcObj::Target::Memory && dc->s.bitmap ? dc->s.bitmap->bitsPixel : 32;
    case PLANES:
        return 1;
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_STRETCHBLT;
    case SIZEPALETTE:
        return 0;
    case VREFRESH:
        return 60;
    case DRIVERVERSION:
        return 0x4000;
    default:
        return 0;
    }
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    auto dc = DC(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->s.textColor;
    // The high byte holds no colour. With it cleared, a stored colour can never equal CLR_INVALID,
    // which the getter returns for a bad handle. The other colour setters mask in the same way.
    dc->s.textColor = color & 0x00FFFFFF;
    return old;
}

COLORREF GetTextColor(HDC hdc) {
    auto dc = DC(hdc);
    return dc ? dc->s.textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    auto dc = DC(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->s.bkColor;
    dc->s.bkColor = color & 0x00FFFFFF;
    return old;
}

COLORREF GetBkColor(HDC hdc) {
    auto dc = DC(hdc);
    return dc ? dc->s.bkColor : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
    auto dc = DC(hdc);
    // Unlike the neighbouring setters this one checks its value, because GDI defines just two
    // background modes. 0 is neither of them, so it can serve as the failure result.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = dc->s.bkMode;
    dc->s.bkMode = mode;
    return old;
}

int GetBkMode(HDC hdc) {
    auto dc = DC(hdc);
    return dc ? dc->s.bkMode : 0;
}

UINT SetTextAlign(HDC hdc, UINT align) {
    auto dc = DC(hdc);
    if (!dc)
        return 0xFFFFFFFF; // GDI_ERROR
    UINT old = dc->s.textAlign;
    dc->s.textAlign = align;
    return old;
}

UINT GetTextAlign(HDC hdc) {
    auto dc = DC(hdc);
    // 0 is a valid alignment (TA_LEFT with TA_TOP), so failure needs a value of its own,
    // GDI_ERROR.
    return dc ? dc->s.textAlign : 0xFFFFFFFF;
}

int SetROP2(HDC hdc, int rop2) {
    auto dc = DC(hdc);
    if (!dc)
        return 0;
    int old = dc->s.rop2;
    dc->s.rop2 = rop2;
    return old;
}

int GetROP2(HDC hdc) {
    auto dc = DC(hdc);
    return dc ? dc->s.rop2 : 0;
}

int SetStretchBltMode(HDC hdc, int mode) {
    auto dc = DC(hdc);
    if (!dc)
        return 0;
    int old = dc->s.stretchMode;
    dc->s.stretchMode = mode;
    return old;
}

int GetStretchBltMode(HDC hdc) {
    auto dc = DC(hdc);
    return dc ? dc->s.stretchMode : 0;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    if (lppt)
        *lppt = dc->s.brushOrg;
    dc->s.brushOrg = {x, y};
    return TRUE;
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    auto dc = DC(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->s.dcBrushColor;
    dc->s.dcBrushColor = color & 0x00FFFFFF;
    return old;
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    auto dc = DC(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->s.dcPenColor;
    dc->s.dcPenColor = color & 0x00FFFFFF;
    return old;
}

int SetMapMode(HDC hdc, int iMode) {
    auto dc = DC(hdc);
    if (!dc)
        return 0;
    int old = dc->s.mapMode;
    dc->s.mapMode = iMode; // only MM_TEXT scales 1:1; the others are kept, not applied
    return old;
}

int GetMapMode(HDC hdc) {
    auto dc = DC(hdc);
    return dc ? dc->s.mapMode : 0;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    // The old origin is written out before the new one is stored, so the caller can restore it
    // later. The other origin functions keep the same order.
    if (lppt)
        *lppt = dc->s.viewportOrg;
    dc->s.viewportOrg = {x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppoint) {
    auto dc = DC(hdc);
    if (!dc || !lppoint)
        return FALSE;
    *lppoint = dc->s.viewportOrg;
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    if (lppt)
        *lppt = dc->s.viewportOrg;
    dc->s.viewportOrg.x += x;
    dc->s.viewportOrg.y += y;
    return TRUE;
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    if (lppt)
        *lppt = dc->s.windowOrg;
    dc->s.windowOrg = {x, y};
    return TRUE;
}

BOOL GetWindowOrgEx(HDC hdc, LPPOINT lppoint) {
    auto dc = DC(hdc);
    if (!dc || !lppoint)
        return FALSE;
    *lppoint = dc->s.windowOrg;
    return TRUE;
}

BOOL OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    if (lppt)
        *lppt = dc->s.windowOrg;
    dc->s.windowOrg.x += x;
    dc->s.windowOrg.y += y;
    return TRUE;
}

// Shifts the points in place by viewport origin minus window origin; DPtoLP subtracts the same
// amount, so the two undo each other. The frame offset that ToDevice also applies plays no part
// here. A null array or a count of 0 changes nothing and still succeeds.
BOOL LPtoDP(HDC hdc, LPPOINT lppt, int c) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    for (int i = 0; lppt && i < c; ++i) {
        lppt[i].x += dc->s.viewportOrg.x - dc->s.windowOrg.x;
        lppt[i].y += dc->s.viewportOrg.y - dc->s.windowOrg.y;
    }
    return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT lppt, int c) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    for (int i = 0; lppt && i < c; ++i) {
        lppt[i].x -= dc->s.viewportOrg.x - dc->s.windowOrg.x;
        lppt[i].y -= dc->s.viewportOrg.y - dc->s.windowOrg.y;
    }
    return TRUE;
}

DWORD SetLayout(HDC hdc, DWORD l) {
    auto dc = DC(hdc);
    if (!dc)
        return 0xFFFFFFFF;
    DWORD old = dc->s.layout;
    dc->s.layout = l;
    return old;
}

DWORD GetLayout(HDC hdc) {
    auto dc = DC(hdc);
    return dc ? dc->s.layout : 0xFFFFFFFF;
}

// ---- clipping ----

int SelectClipRgn(HDC hdc, HRGN hrgn) {
    return ExtSelectClipRgn(hdc, hrgn, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
    auto dc = DC(hdc);
    if (!dc)
        return ERROR;
    // A null region means removing the clip, which makes sense only for RGN_COPY; the combining
    // modes need a region and fail without one.
    if (!hrgn) {
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        dc->s.hasClip = false;
        dc->s.clip = Region{};
        return ClipComplexity(*dc);
    }
    auto r = LookupAs<RegionObj>(hrgn, Kind::Region);
    if (!r)
        return ERROR;
    // Works on a copy, so the shift below leaves the caller's region object untouched and later
    // changes to that object do not reach the clip.
    Region rgn = r->rgn; // device coordinates
    // Recorded coordinates of a whole-window context are moved by the frame offset, as in
    // ToDevice, and the clip must use the same ones to meet the drawing.
    if (dc->windowFrame)
        rgn.Offset(-dc->frameOffset.x, -dc->frameOffset.y);
    AddClipLocked(*dc, rgn, mode);
    return ClipComplexity(*dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = DC(hdc);
    if (!dc)
        return ERROR;
    // The rectangle is logical, unlike the region given to ExtSelectClipRgn, so it goes through
    // ToDevice first. IntersectClipRect does the same.
    AddClipLocked(*dc, Region::FromRect(ToDevice(*dc, Normal(left, top, right, bottom))), RGN_DIFF);
    return ClipComplexity(*dc);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = DC(hdc);
    if (!dc)
        return ERROR;
    AddClipLocked(*dc, Region::FromRect(ToDevice(*dc, Normal(left, top, right, bottom))), RGN_AND);
    return ClipComplexity(*dc);
}

int OffsetClipRgn(HDC hdc, int x, int y) {
    auto dc = DC(hdc);
    if (!dc)
        return ERROR;
    // Without a clip there is no limit to move, so the call only reports the complexity.
    if (dc->s.hasClip)
        dc->s.clip.Offset(x, y);
    return ClipComplexity(*dc);
}

// Starts from the full extent of the target (window, bitmap or screen), narrows it by the paint
// region and the selected clip, and returns the bounding box in logical coordinates.
int GetClipBox(HDC hdc, LPRECT lprect) {
    auto dc = DC(hdc);
    if (!dc || !lprect)
        return ERROR;
    Region r;
    if (dc->target == DcObj::Target::Window) {
        RECT client{};
        if (dc->windowFrame) {
            RECT wr{};
            GetWindowRect(user::H(dc->hwnd), &wr);
            client = {0, 0, wr.right - wr.left, wr.bottom - wr.top};
            // The window's own rectangle starts at 0,0, but its drawing is recorded from minus the
            // frame offset; the shift brings both into the same coordinates before intersecting.
            OffsetRect(&client, -dc->frameOffset.x, -dc->frameOffset.y);
        } else {
            GetClientRect(user::H(dc->hwnd), &client);
        }
        r = Region::FromRect(client);
    } else if (dc->target == DcObj::Target::Memory && dc->s.bitmap) {
        r = Region::FromRect(RECT{0, 0, dc->s.bitmap->width, dc->s.bitmap->height});
    } else {
        r = Region::FromRect(user::Screen().bounds);
    }
    if (dc->paintClipped)
        r = Intersect(r, dc->paintRegion);
    if (dc->s.hasClip)
        r = Intersect(r, dc->s.clip);
    RECT box = r.Box();
    // Back to logical coordinates.
    POINT o = ToDevice(*dc, POINT{0, 0});
    // ToDevice only shifts, so the image of 0,0 is the whole difference. With a viewport origin of
    // 5, a device box from 0 to 100 becomes -5 to 95.
    OffsetRect(&box, -o.x, -o.y);
    *lprect = box;
    return r.Complexity();
}

int GetClipRgn(HDC hdc, HRGN hrgn) {
    auto dc = DC(hdc);
    auto r = LookupAs<RegionObj>(hrgn, Kind::Region);
    if (!dc || !r)
        return -1;
    // The three results differ: -1 for a bad handle, 0 for no clip with the caller's region left
    // alone, and 1 after a copy. Only the selected clip counts, not the paint region.
    if (!dc->s.hasClip)
        return 0;
    r->rgn = dc->s.clip;
    return 1;
}

// ---- lines and shapes ----

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    if (lppt)
        *lppt = dc->s.position;
    // Kept in logical coordinates; LineTo converts it when it draws, so an origin changed in
    // between also moves the start of the line.
    dc->s.position = {x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::Line;
    op.points = {ToDevice(*dc, dc->s.position), ToDevice(*dc, POINT{x, y})};
    Paint(*dc, op, false, true);
    op.rect = Normal(op.points[0].x, op.points[0].y, op.points[1].x, op.points[1].y);
    Record(*dc, std::move(op));
    // Moves on even when a null pen recorded nothing, so a chain of LineTo calls stays connected.
    dc->s.position = {x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
    auto dc = DC(hdc);
    if (!dc || !lppt)
        return FALSE;
    *lppt = dc->s.position;
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
    auto dc = DC(hdc);
    if (!dc || !apt || cpt < 2)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::Polyline;
    // Each point is converted on its own and no rectangle is filled in; DrawnWithin works out the
    // extent of such operations from the points.
    for (int i = 0; i < cpt; ++i)
        op.points.push_back(ToDevice(*dc, apt[i]));
    Paint(*dc, op, false, true);
    Record(*dc, std::move(op));
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
    auto dc = DC(hdc);
    if (!dc || !apt || cpt < 2)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::Polygon;
    for (int i = 0; i < cpt; ++i)
        op.points.push_back(ToDevice(*dc, apt[i]));
    Paint(*dc, op, true, true);
    Record(*dc, std::move(op));
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return Shape(hdc, DrawKind::Rectangle, left, top, right, bottom, true);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::RoundRect;
    op.rect = ToDevice(*dc, Normal(left, top, right, bottom));
    // The corner is a size, not a position, so it is not passed through ToDevice.
    op.corner = {width, height};
    Paint(*dc, op, true, true);
    Record(*dc, std::move(op));
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return Shape(hdc, DrawKind::Ellipse, left, top, right, bottom, true);
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::Pie;
    op.rect = ToDevice(*dc, Normal(left, top, right, bottom));
    // The two points fix the radial lines that bound the slice and need not lie on the ellipse.
    op.points = {ToDevice(*dc, POINT{xr1, yr1}), ToDevice(*dc, POINT{xr2, yr2})};
    Paint(*dc, op, true, true);
    Record(*dc, std::move(op));
    return TRUE;
}

BOOL Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::Arc;
    op.rect = ToDevice(*dc, Normal(x1, y1, x2, y2));
    op.points = {ToDevice(*dc, POINT{x3, y3}), ToDevice(*dc, POINT{x4, y4})};
    // An arc is an open curve, so it takes the pen and no brush.
    Paint(*dc, op, false, true);
    Record(*dc, std::move(op));
    return TRUE;
}

// Uses the brush passed in, not the one selected in the context; the context matters only for its
// origins, its clip and the DC_BRUSH colour. With a solid brush this is the operation that lets
// Record discard what it covers.
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    auto dc = DC(hDC);
    auto brush = BrushFromHandle(hbr);
    if (!dc || !lprc || !brush)
        return 0;
    DrawOp op;
    op.kind = DrawKind::FillRect;
    op.rect = ToDevice(*dc, *lprc);
    op.brushColor = BrushColorOf(*dc, brush.get());
    op.brushStyle = brush->style;
    Record(*dc, std::move(op));
    return 1;
}

int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    auto dc = DC(hDC);
    auto brush = BrushFromHandle(hbr);
    if (!dc || !lprc || !brush)
        return 0;
    DrawOp op;
    op.kind = DrawKind::FrameRect;
    op.rect = ToDevice(*dc, *lprc);
    op.brushColor = BrushColorOf(*dc, brush.get());
    op.brushStyle = brush->style;
    Record(*dc, std::move(op));
    return 1;
}

BOOL InvertRect(HDC hDC, const RECT* lprc) {
    auto dc = DC(hDC);
    if (!dc || !lprc)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::InvertRect;
    op.rect = ToDevice(*dc, *lprc);
    Record(*dc, std::move(op));
    return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
    auto r = LookupAs<RegionObj>(hrgn, Kind::Region);
    if (!r)
        return FALSE;
    // Fills the region rectangle by rectangle, so each becomes an operation of its own and is
    // converted by FillRect. An empty region records nothing and succeeds.
    for (auto& rect : r->rgn.rects)
        FillRect(hdc, &rect, hbr);
    return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int, int) {
    auto r = LookupAs<RegionObj>(hrgn, Kind::Region);
    if (!r)
        return FALSE;
    // Frames the bounding box of the region; the two width arguments are not used.
    RECT box = r->rgn.Box();
    return FrameRect(hdc, &box, hbr) != 0;
}

BOOL PaintRgn(HDC hdc, HRGN hrgn) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    // Passes on the handle of the selected brush, so the context is looked up again for each
    // rectangle in FillRect.
    return FillRgn(hdc, hrgn, static_cast<HBRUSH>(dc->s.brushHandle));
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    auto dc = DC(hdc);
    if (!dc)
        return FALSE;
    DrawOp op;
    // Normal allows negative sizes: x = 10 with w = -4 gives the span from 6 to 10.
    op.rect = ToDevice(*dc, Normal(x, y, x + w, y + h));
    op.rop = rop;
    switch (rop) {
    case BLACKNESS:
        op.kind = DrawKind::FillRect;
        // The two constant fills ignore the selected brush, whereas the default case takes colour
        // and style from it, without a pen.
        op.brushColor = RGB(0, 0, 0);
        break;
    case WHITENESS:
        op.kind = DrawKind::FillRect;
        op.brushColor = RGB(255, 255, 255);
        break;
    case DSTINVERT:
    case PATINVERT:
        op.kind = DrawKind::InvertRect;
        break;
    default:
        op.kind = DrawKind::FillRect;
        Paint(*dc, op, true, false);
        break;
    }
    Record(*dc, std::move(op));
    return TRUE;
}

BOOL GradientFill(HDC hdc, PTRIVERTEX pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh, ULONG ulMode) {
    auto dc = DC(hdc);
    if (!dc || !pVertex || !pMesh || ulMode == GRADIENT_FILL_TRIANGLE)
        return FALSE;
    auto* rects = static_cast<GRADIENT_RECT*>(pMesh);
    for (ULONG i = 0; i < nMesh; ++i) {
        // The mesh holds indices into the vertex array, and both must be in range before they are
        // used. The check runs per rectangle, so gradients before a bad entry are already recorded
        // when the call fails.
        if (rects[i].UpperLeft >= nVertex || rects[i].LowerRight >= nVertex)
            return FALSE;
        const TRIVERTEX& a = pVertex[rects[i].UpperLeft];
        const TRIVERTEX& b = pVertex[rects[i].LowerRight];
        DrawOp op;
        op.kind = DrawKind::Gradient;
        op.rect = ToDevice(*dc, Normal(a.x, a.y, b.x, b.y));
        op.colorFrom = Color16(a);
        op.colorTo = Color16(b);
        op.format = ulMode;
        Record(*dc, std::move(op));
    }
    return TRUE;
}

// Records the pixel as an operation and, for a memory context, also notes it in the bitmap, where
// GetPixel looks it up.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto dc = DC(hdc);
    if (!dc)
        return CLR_INVALID;
    DrawOp op;
    op.kind = DrawKind::Pixel;
    POINT p = ToDevice(*dc, POINT{x, y});
    op.points = {p};
    op.rect = {p.x, p.y, p.x + 1, p.y + 1};
    op.penColor = color & 0x00FFFFFF;
    Record(*dc, std::move(op));
    if (dc->target == DcObj::Target::Memory && dc->s.bitmap)
        dc->s.bitmap->setPixels.push_back({p, color & 0x00FFFFFF});
    return color & 0x00FFFFFF;
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
    // SetPixel returns the colour without its high byte, which can never be CLR_INVALID, so this
    // fails only for a bad handle.
    return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

// Answers from the pixels noted by SetPixel, not from shapes or fills; a place never set that way
// gives CLR_INVALID.
COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = DC(hdc);
    if (!dc || dc->target != DcObj::Target::Memory || !dc->s.bitmap)
        return CLR_INVALID;
    POINT p = ToDevice(*dc, POINT{x, y});
    auto& px = dc->s.bitmap->setPixels;
    // Searched from the newest entry back, so that of several values set at one place the last one
    // wins.
    for (auto it = px.rbegin(); it != px.rend(); ++it)
        if (it->first.x == p.x && it->first.y == p.y)
            return it->second;
    return CLR_INVALID;
}

BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags) {
    auto dc = DC(hdc);
    if (!dc || !qrc)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::Edge;
    op.rect = ToDevice(*dc, *qrc);
    op.flags = edge;
    op.format = grfFlags;
    Record(*dc, std::move(op));
    if (grfFlags & BF_ADJUST) {
        // One pixel each for an outer and an inner edge. EDGE_RAISED has both, so with BF_RECT a
        // rectangle from 0 to 50 shrinks to 2 to 48. The edge was recorded before this, at its
        // full size.
        int w = ((edge & BDR_OUTER) ? 1 : 0) + ((edge & BDR_INNER) ? 1 : 0);
        if (grfFlags & BF_FLAT)
            w = 1;
        if (grfFlags & BF_LEFT)
            qrc->left += w;
        if (grfFlags & BF_TOP)
            qrc->top += w;
        if (grfFlags & BF_RIGHT)
            qrc->right -= w;
        if (grfFlags & BF_BOTTOM)
            qrc->bottom -= w;
    }
    return TRUE;
}

BOOL DrawFrameControl(HDC hdc, LPRECT lprc, UINT uType, UINT uState) {
    auto dc = DC(hdc);
    if (!dc || !lprc)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::FrameControl;
    op.rect = ToDevice(*dc, *lprc);
    op.format = uType;
    op.flags = uState;
    Record(*dc, std::move(op));
    // Hands the caller the space left inside the border, after the control itself was recorded at
    // full size.
    if (uState & DFCS_ADJUSTRECT)
        InflateRect(lprc, -2, -2);
    return TRUE;
}

BOOL DrawFocusRect(HDC hDC, const RECT* lprc) {
    auto dc = DC(hDC);
    if (!dc || !lprc)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::FocusRect;
    op.rect = ToDevice(*dc, *lprc);
    Record(*dc, std::move(op));
    return TRUE;
}

// ---- the recorded drawing ----

namespace win32 {

// Builds a flat picture of a window: its own operations first, then those of each visible child,
// moved into this window's coordinates and clipped to the child's rectangle. The result is a copy,
// so it can be used without a lock.
Drawing WindowDrawing(HWND hwnd, bool withChildren) {
    std::shared_ptr<Surface> surface;
    std::vector<uint32_t> children;
    {
        // The window lock is released before the surface lock is taken, so the two are never held
        // together here. The shared pointer keeps the surface alive if the window goes away in
        // between.
        std::lock_guard guard(user::M().lock);
        user::Window* w = user::FindLocked(hwnd);
        if (!w)
            return {};
        surface = w->surface;
        children = w->children;
    }
    Drawing out;
    {
        std::lock_guard guard(surface->lock);
        out = surface->ops;
    }
    if (!withChildren)
        return out;
    // Runs from the last child to the first, so the first in the list is added last and ends up on
    // top.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        RECT area{};
        POINT origin{};
        {
            std::lock_guard guard(user::M().lock);
            user::Window* c = user::FindLocked(*it);
            // The list was copied earlier, so a child may be gone by now. A hidden child is
            // skipped together with everything inside it.
            if (!c || !(c->style & WS_VISIBLE))
                continue;
            // A child's drawing counts from its client area. With the child at x = 100 and its
            // client area 2 further in, its x = 5 lands at 107 in the parent.
            origin = {c->rect.left + c->client.left, c->rect.top + c->client.top};
            area = c->rect;
        }
        // Called with no lock held. Grandchildren come back already placed in the child's
        // coordinates, so one more shift per level is enough.
        Drawing child = WindowDrawing(user::H(*it), true);
        Region bound = Region::FromRect(area);
        for (auto& op : child) {
            OffsetRect(&op.rect, origin.x, origin.y);
            for (auto& p : op.points) {
                p.x += origin.x;
                p.y += origin.y;
            }
            Region clip = bound;
            if (op.clipped) {
                Region own;
                own.rects = op.clip;
                // The operation's own clip was recorded in the child's coordinates and has to move
                // along before it can be intersected with the child's rectangle.
                own.Offset(origin.x, origin.y);
                clip = Intersect(clip, own);
            }
            op.clipped = true;
            op.clip = clip.rects;
            out.push_back(std::move(op));
        }
    }
    return out;
}

void ClearWindowDrawing(HWND hwnd) {
    std::shared_ptr<Surface> surface;
    {
        std::lock_guard guard(user::M().lock);
        user::Window* w = user::FindLocked(hwnd);
        if (!w)
            return;
        surface = w->surface;
    }
    std::lock_guard guard(surface->lock);
    surface->ops.clear();
    // Called while the surface lock is still held, as in Record, so the emptied list and the
    // notice belong together.
    surface->Changed();
}

Drawing BitmapDrawing(HBITMAP bitmap) {
    auto b = LookupAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!b)
        return {};
    std::lock_guard guard(b->surface->lock);
    // The copy is made before the guard releases the lock, so drawing on another thread cannot
    // alter the list halfway through.
    return b->surface->ops;
}

} // namespace win32
