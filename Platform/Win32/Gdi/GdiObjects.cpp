// The GDI object table and the objects themselves: pens, brushes, fonts, stock objects,
// selection into device contexts, GetObject and DeleteObject.
#include "GdiInternal.h"

#include "LastError.h"
#include "UserInternal.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace win32::gdi {

namespace {

// One lock covers both the map and the counter. A handle is a number, not a pointer; the counter
// only moves forward, so a deleted handle finds nothing instead of naming a newer object.
struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x00100000;
};

// Allocated once and never freed, so handles still resolve while other static objects are being
// destroyed at exit.
Table& T() {
    static Table* table = new Table;
    return *table;
}

// Declared ahead of its definition because ResetDcState needs it.
HGDIOBJ Stock(int i);

// The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the face name
// stays terminated even when it is cut.
LOGFONTW MakeFont(int height, int weight, const wchar_t* face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

} // namespace

// The table becomes one owner of the object. The first handle is 0x00100000, the next 0x00100004.
// An object should be filled in before it comes here, since any thread can look it up afterwards.
HGDIOBJ Insert(std::shared_ptr<Object> object) {
    auto& t = T();
    std::lock_guard guard(t.lock);
    uintptr_t id = t.next;
    t.next += 4;
    t.objects[id] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(id);
}

// Hands out a shared owner, so the object outlives a Remove on another thread for as long as the
// caller holds it. The lock protects the table only, not the fields of the object.
std::shared_ptr<Object> Lookup(HGDIOBJ handle) {
    auto& t = T();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<DcObj> LookupDC(HDC hdc) {
    return LookupAs<DcObj>(hdc, Kind::DC);
}

bool Remove(HGDIOBJ handle) {
    // Must be declared before the guard: locals are destroyed in reverse order, so the mutex is
    // released first and the object's destructor runs without blocking other lookups.
    std::shared_ptr<Object> gone; // released outside the lock
    auto& t = T();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end())
        return false;
    gone = std::move(it->second);
    t.objects.erase(it);
    return true;
}

// Walks the whole table under the lock. Stock objects are left out because they appear on first
// use and stay, which would make the count drift without anything having been created by the
// program.
size_t ObjectCount() {
    auto& t = T();
    std::lock_guard guard(t.lock);
    size_t n = 0;
    for (auto& [id, o] : t.objects)
        if (!o->stock)
            ++n;
    return n;
}

LOGFONTW DefaultGuiFont() {
    // A negative height asks for character height rather than cell height. Eight points at 96 dpi
    // give (768 + 36) / 72 = 11, so lfHeight is -11.
    return MakeFont(-MulDiv(8, user::Screen().dpi, 72), FW_NORMAL, L"MS Shell Dlg");
}

LOGFONTW SystemFont() {
    return MakeFont(16, FW_BOLD, L"System");
}

void ResetDcState(DcState& s) {
    // The assignment has to come first, as it wipes every field, selected bitmap and clip
    // included. Each handle is then set together with its object: the handle is what SelectObject
    // gives back, the object is what drawing uses.
    s = DcState{};
    s.fontHandle = Stock(SYSTEM_FONT);
    s.font = LookupAs<FontObj>(s.fontHandle, Kind::Font);
    s.brushHandle = Stock(WHITE_BRUSH);
    s.brush = LookupAs<BrushObj>(s.brushHandle, Kind::Brush);
    s.penHandle = Stock(BLACK_PEN);
    s.pen = LookupAs<PenObj>(s.penHandle, Kind::Pen);
}

LOGFONTW CurrentFont(const DcObj& dc) {
    return dc.s.font ? dc.s.font->lf : SystemFont();
}

// A zero hwnd means the screen. Without a surface the context gets a private one, so there is
// always something to record on. The state is complete before Insert publishes the context.
HDC MakeWindowDC(uint32_t hwnd, std::shared_ptr<Surface> surface, bool frame, POINT frameOffset) {
    auto dc = std::make_shared<DcObj>();
    dc->target = hwnd ? DcObj::Target::Window : DcObj::Target::Screen;
    dc->hwnd = hwnd;
    dc->windowFrame = frame;
    dc->frameOffset = frameOffset;
    dc->surface = surface ? surface : std::make_shared<Surface>();
    ResetDcState(dc->s);
    return static_cast<HDC>(Insert(dc));
}

namespace {

// Guards both handle caches below. It is taken before the table's lock (Insert and LookupAs run
// under it); the table functions never take it, and that order must stay so to avoid a deadlock.
std::mutex g_stockLock;
// Indexed directly by the stock object number, 0 to DC_PEN (19); a null entry has not been asked
// for yet.
HGDIOBJ g_stock[20]{};
// Indexed by COLOR_* number, 0 to COLOR_MENUBAR (30).
HGDIOBJ g_sysBrushes[31]{};

// Runs with g_stockLock held, so nothing here may call Stock or GetStockObject: the mutex is not
// recursive. Numbers without an object, such as DEFAULT_PALETTE, give null.
std::shared_ptr<Object> MakeStock(int i) {
    switch (i) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case DC_BRUSH: {
        static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                          RGB(64, 64, 64), RGB(0, 0, 0)};
        auto b = std::make_shared<BrushObj>();
        // The table covers WHITE_BRUSH (0) to BLACK_BRUSH (4) only; DC_BRUSH (18) would index past
        // its end, so it is tested first.
        b->color = i == DC_BRUSH ? RGB(255, 255, 255) : colors[i];
        return b;
    }
    case NULL_BRUSH: {
        auto b = std::make_shared<BrushObj>();
        b->style = BS_NULL;
        return b;
    }
    case WHITE_PEN:
    case BLACK_PEN:
    case DC_PEN: {
        auto p = std::make_shared<PenObj>();
        p->color = i == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
        return p;
    }
    case NULL_PEN: {
        auto p = std::make_shared<PenObj>();
        p->style = PS_NULL;
        return p;
    }
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: {
        auto f = std::make_shared<FontObj>();
        f->lf = MakeFont(12, FW_NORMAL, L"Courier");
        f->lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        return f;
    }
    case ANSI_VAR_FONT: {
        auto f = std::make_shared<FontObj>();
        f->lf = MakeFont(12, FW_NORMAL, L"MS Sans Serif");
        return f;
    }
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: {
        auto f = std::make_shared<FontObj>();
        f->lf = SystemFont();
        return f;
    }
    case DEFAULT_GUI_FONT: {
        auto f = std::make_shared<FontObj>();
        // The screen's dpi is read at the first request only; the cached font keeps that height
        // afterwards.
        f->lf = DefaultGuiFont();
        return f;
    }
    default:
        return nullptr;
    }
}

// Creates each object on first request and returns the same handle from then on. A number out of
// range or without an object gives null, and no error is set.
HGDIOBJ Stock(int i) {
    if (i < 0 || i >= 20)
        return nullptr;
    std::lock_guard guard(g_stockLock);
    if (!g_stock[i]) {
        auto o = MakeStock(i);
        if (!o)
            return nullptr;
        // Marked before Insert, so that no other thread can see it in the table as an ordinary
        // object that may be counted or deleted.
        o->stock = true;
        g_stock[i] = Insert(o);
    }
    return g_stock[i];
}

} // namespace

} // namespace win32::gdi

using namespace win32;
using namespace win32::gdi;

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0)
        return -1;
    // The product is formed in 64 bits, so two large int factors cannot overflow before the
    // division.
    long long p = static_cast<long long>(nNumber) * nNumerator;
    long long d = nDenominator;
    // Rounded half away from zero, as Windows rounds.
    long long q = ((p < 0) != (d < 0)) ? (p - d / 2) / d : (p + d / 2) / d;
    // Failure is reported as -1, which is also a valid quotient (MulDiv(-1, 1, 1)), so a caller
    // cannot tell the two apart from the result alone.
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<int>(q);
}

HGDIOBJ GetStockObject(int i) {
    return Stock(i);
}

HBRUSH GetSysColorBrush(int nIndex) {
    if (nIndex < 0 || nIndex > COLOR_MENUBAR)
        return nullptr;
    // Fetched before the lock is taken, which keeps GetSysColor out of the locked section.
    COLORREF color = GetSysColor(nIndex);
    std::lock_guard guard(g_stockLock);
    // The new brush still has colour 0; the update below gives it the real one before the handle
    // is returned. Each index keeps one handle for good, and the stock mark makes DeleteObject
    // leave it alone.
    if (!g_sysBrushes[nIndex]) {
        auto b = std::make_shared<BrushObj>();
        b->stock = true;
        g_sysBrushes[nIndex] = Insert(b);
    }
    // Follows a colour a test changes. Written only when it changed: other threads paint
    // with this brush and read its colour without the stock lock.
    if (auto b = LookupAs<BrushObj>(g_sysBrushes[nIndex], Kind::Brush); b && b->color != color)
        b->color = color;
    return static_cast<HBRUSH>(g_sysBrushes[nIndex]);
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<FontObj>();
    f->lf = *lplf;
    // A caller's array may be filled to its last character without a terminator, so one is forced
    // here.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Insert(f));
}

HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                  DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
    LOGFONTW lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    // Reduced to 0 or 1 before narrowing: a plain cast to BYTE would turn a true value such as
    // 0x100 into 0.
    lf.lfItalic = static_cast<BYTE>(bItalic ? 1 : 0);
    lf.lfUnderline = static_cast<BYTE>(bUnderline ? 1 : 0);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut ? 1 : 0);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    if (pszFaceName)
        wcsncpy(lf.lfFaceName, pszFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<BrushObj>();
    // Keeps the three colour bytes only. CLR_NONE (0xFFFFFFFF) would become plain white, so a
    // solid brush can never carry the value that marks a null brush in a recorded operation.
    b->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(Insert(b));
}

HBRUSH CreateHatchBrush(int iHatch, COLORREF color) {
    auto b = std::make_shared<BrushObj>();
    b->style = BS_HATCHED;
    b->hatch = static_cast<ULONG_PTR>(iHatch);
    b->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(Insert(b));
}

HBRUSH CreatePatternBrush(HBITMAP hbm) {
    auto bitmap = LookupAs<BitmapObj>(hbm, Kind::Bitmap);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto b = std::make_shared<BrushObj>();
    b->style = BS_PATTERN;
    // The brush shares the bitmap rather than copying it: deleting the bitmap's handle leaves the
    // brush usable, and later changes to the bitmap reach it.
    b->pattern = bitmap;
    return static_cast<HBRUSH>(Insert(b));
}

// lbHatch depends on the style: a hatch number for BS_HATCHED, a bitmap handle for BS_PATTERN.
// BS_NULL returns the shared stock brush instead of a new object, which a caller may still pass to
// DeleteObject without effect.
HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush) {
    if (!plbrush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (plbrush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(plbrush->lbColor);
    case BS_NULL:
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
        return CreateHatchBrush(static_cast<int>(plbrush->lbHatch), plbrush->lbColor);
    case BS_PATTERN:
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(plbrush->lbHatch));
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
    auto p = std::make_shared<PenObj>();
    // Only the dash style survives the mask; type, end cap and join bits are dropped, so
    // PS_GEOMETRIC | PS_DASH is stored as PS_DASH. A negative width becomes 0.
    p->style = iStyle & PS_STYLE_MASK;
    p->width = std::max(cWidth, 0);
    p->color = color & 0x00FFFFFF;
    return static_cast<HPEN>(Insert(p));
}

HPEN CreatePenIndirect(const LOGPEN* plpen) {
    if (!plpen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

// The brush supplies only its colour, and the custom dash lengths are ignored. CreatePen returns
// just a handle, so the object is looked up again to mark it; the mark makes GetObjectType answer
// OBJ_EXTPEN.
HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD, const DWORD*) {
    if (!plbrush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HPEN h =
        CreatePen(static_cast<int>(iPenStyle & PS_STYLE_MASK), static_cast<int>(cWidth), plbrush->lbColor);
    if (auto p = LookupAs<PenObj>(h, Kind::Pen))
        p->extended = true;
    return h;
}

int GetObjectW(HANDLE h, int c, LPVOID pv) {
    auto o = Lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // With no buffer this answers the size needed. Otherwise it copies as much as fits and returns
    // that count, so a short buffer receives a truncated structure, and a size of zero or less
    // copies nothing.
    auto copy = [&](const void* data, int size) -> int {
        if (!pv)
            return size;
        int n = std::min(c, size);
        if (n <= 0)
            return 0;
        memcpy(pv, data, static_cast<size_t>(n));
        return n;
    };
    switch (o->kind) {
    case Kind::Pen: {
        auto* p = static_cast<PenObj*>(o.get());
        LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
        return copy(&lp, sizeof(lp));
    }
    case Kind::Brush: {
        auto* b = static_cast<BrushObj*>(o.get());
        LOGBRUSH lb{b->style, b->color, b->hatch};
        return copy(&lb, sizeof(lb));
    }
    case Kind::Font:
        return copy(&static_cast<FontObj*>(o.get())->lf, sizeof(LOGFONTW));
    case Kind::Bitmap: {
        auto* b = static_cast<BitmapObj*>(o.get());
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b->width;
        ds.dsBm.bmHeight = b->height;
        // Rows are rounded up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, (72 + 31) /
        // 32 = 3 units, so 12 bytes.
        ds.dsBm.bmWidthBytes = ((b->width * b->bitsPixel + 31) / 32) * 4;
        ds.dsBm.bmPlanes = static_cast<WORD>(b->planes);
        ds.dsBm.bmBitsPixel = static_cast<WORD>(b->bitsPixel);
        // Points straight into the bitmap's own vector. The program may keep writing through it,
        // so that vector must not be resized while the bitmap is in use.
        ds.dsBm.bmBits = b->dib && !b->bits.empty() ? b->bits.data() : nullptr;
        // A DIB section fills the larger structure only if the buffer can hold it, or when just
        // the size is asked for; a smaller buffer gets the plain BITMAP, like any other bitmap.
        if (b->dib && (c >= static_cast<int>(sizeof(DIBSECTION)) || !pv)) {
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = b->width;
            ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = static_cast<WORD>(b->bitsPixel);
            ds.dsBmih.biSizeImage = static_cast<DWORD>(ds.dsBm.bmWidthBytes * b->height);
            return copy(&ds, sizeof(ds));
        }
        return copy(&ds.dsBm, sizeof(BITMAP));
    }
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

DWORD GetObjectType(HGDIOBJ h) {
    auto o = Lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind) {
    case Kind::Pen:
        return static_cast<PenObj*>(o.get())->extended ? OBJ_EXTPEN : OBJ_PEN;
    case Kind::Brush:
        return OBJ_BRUSH;
    case Kind::Font:
        return OBJ_FONT;
    case Kind::Bitmap:
        return OBJ_BITMAP;
    case Kind::Region:
        return OBJ_REGION;
    case Kind::DC:
        return static_cast<DcObj*>(o.get())->target == DcObj::Target::Memory ? OBJ_MEMDC : OBJ_DC;
    // Icons and image lists exist in the table but have no OBJ_* type; they give 0 without setting
    // an error, unlike an unknown handle.
    default:
        return 0;
    }
}

BOOL DeleteObject(HGDIOBJ ho) {
    auto o = Lookup(ho);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reports success but keeps the object, since its handle is cached and shared by all users.
    if (o->stock)
        return TRUE;
    if (o->kind == Kind::DC || o->kind == Kind::Icon || o->kind == Kind::ImageList) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the table's ownership ends. A context or pattern brush that still holds the object goes
    // on using it, but the handle no longer resolves and cannot be selected again.
    Remove(ho);
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    auto dc = LookupDC(hdc);
    auto o = Lookup(h);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto& s = dc->s;
    HGDIOBJ old = nullptr;
    switch (o->kind) {
    case Kind::Font:
        old = s.fontHandle;
        s.fontHandle = h;
        s.font = std::static_pointer_cast<FontObj>(o);
        return old;
    case Kind::Brush:
        old = s.brushHandle;
        s.brushHandle = h;
        s.brush = std::static_pointer_cast<BrushObj>(o);
        return old;
    case Kind::Pen:
        old = s.penHandle;
        s.penHandle = h;
        s.pen = std::static_pointer_cast<PenObj>(o);
        return old;
    case Kind::Bitmap: {
        // Only a memory context can take a bitmap; the others draw on the surface they were made
        // with.
        if (dc->target != DcObj::Target::Memory) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        old = s.bitmapHandle;
        s.bitmapHandle = h;
        s.bitmap = std::static_pointer_cast<BitmapObj>(o);
        // Redirects later recording to the bitmap's own drawing; without this, operations would
        // still land on the previous surface.
        dc->surface = s.bitmap->surface;
        return old;
    }
    // A region becomes the clip and does not stay selected, so the result is the code from
    // SelectClipRgn cast to a handle, not a previous object to restore.
    case Kind::Region:
        return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(h))));
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Returns the stored handle without looking it up, so it may name an object deleted since it was
// selected.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = LookupDC(hdc);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_FONT:
        return dc->s.fontHandle;
    case OBJ_BRUSH:
        return dc->s.brushHandle;
    case OBJ_PEN:
        return dc->s.penHandle;
    case OBJ_BITMAP:
        return dc->s.bitmapHandle;
    default:
        return nullptr;
    }
}

// Drawing calls append their operation at once, so there is no batch to push out.
BOOL GdiFlush() {
    return TRUE;
}
