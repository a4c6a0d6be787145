// Inside the drawing layer: the table of GDI objects, regions as rectangle lists, the
// recorded surfaces and the device context's state. Shared by the Gdi*.cpp and User*.cpp
// files of the stand-in; nothing outside them includes it.
#pragma once

#include "GdiRecord.h"
#include "User.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32::gdi {

// A region: non-overlapping rectangles. Elliptic and rounded regions are kept as their
// bounding rectangle.
struct Region {
    std::vector<RECT> rects;

    static Region FromRect(const RECT& r);
    bool Empty() const { return rects.empty(); }
    RECT Box() const;
    void Offset(int dx, int dy);
    bool Contains(int x, int y) const;
    bool Touches(const RECT& r) const;
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Complexity() const;
};
Region Union(const Region& a, const Region& b);
Region Intersect(const Region& a, const Region& b);
Region Subtract(const Region& a, const Region& b);
Region Xor(const Region& a, const Region& b);
bool Equal(const Region& a, const Region& b);

enum class Kind { Pen, Brush, Font, Bitmap, Region, DC, Icon, ImageList };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    const Kind kind;
    bool stock = false;
};

struct PenObj : Object {
    PenObj() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool extended = false;
};

struct BitmapObj;

struct BrushObj : Object {
    BrushObj() : Object(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    ULONG_PTR hatch = 0;
    std::shared_ptr<BitmapObj> pattern;
};

struct FontObj : Object {
    FontObj() : Object(Kind::Font) {}
    LOGFONTW lf{};
};

// Moves on with every change to what the windows show (a drawing recorded or cleared, a
// window moved, shown, renamed, raised, activated or destroyed): the display looks at a
// thread's windows again only when it moved on since the last look.
inline std::atomic<uint64_t> g_shownEpoch{0};
inline void NoteShownChange() {
    g_shownEpoch.fetch_add(1, std::memory_order_release);
}

// What is drawn on a window or a bitmap; read by other threads, so it has its own lock.
// `generation` moves on with each change to `ops`.
struct Surface {
    std::mutex lock;
    Drawing ops;
    std::atomic<uint64_t> generation{0};
    void Changed() {
        generation.fetch_add(1, std::memory_order_relaxed);
        NoteShownChange();
    }
};

struct BitmapObj : Object {
    BitmapObj() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bitsPixel = 32;
    int planes = 1;
    bool dib = false;
    bool topDown = false;
    // The pixel memory of a DIB section (the program writes it directly) or of a bitmap
    // made from bits; empty for a compatible bitmap, which has only its drawing.
    std::vector<uint8_t> bits;
    std::shared_ptr<const ImagePixels> pixels; // resource bitmaps
    std::shared_ptr<Surface> surface = std::make_shared<Surface>();
    std::vector<std::pair<POINT, COLORREF>> setPixels; // SetPixel on a memory DC
};

struct IconObj : Object {
    IconObj() : Object(Kind::Icon) {}
    bool isIcon = true;
    int width = 0;
    int height = 0;
    POINT hotspot{};
    bool shared = false; // LR_SHARED and system icons: DestroyIcon leaves it
    std::shared_ptr<const ImagePixels> pixels;
    // The AND mask of an icon made from a colour and a mask bitmap (a pixel not zero is
    // transparent), for colour bitmaps without alpha; null when the colours carry alpha.
    std::shared_ptr<const ImagePixels> mask;
    // Every image of the resource group the icon was loaded from, each at its own size (the
    // tray hands a desktop all of them); null for an icon made otherwise.
    std::shared_ptr<const std::vector<std::shared_ptr<const ImagePixels>>> group;
};

struct ImageListObj : Object {
    ImageListObj() : Object(Kind::ImageList) {}
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    int grow = 4;
    COLORREF bk = CLR_NONE;
    std::vector<std::shared_ptr<const ImagePixels>> images;
};

struct RegionObj : Object {
    RegionObj() : Object(Kind::Region) {}
    Region rgn;
};

struct DcState {
    std::shared_ptr<FontObj> font;
    std::shared_ptr<BrushObj> brush;
    std::shared_ptr<PenObj> pen;
    std::shared_ptr<BitmapObj> bitmap;
    HGDIOBJ fontHandle = nullptr;
    HGDIOBJ brushHandle = nullptr;
    HGDIOBJ penHandle = nullptr;
    HGDIOBJ bitmapHandle = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    POINT brushOrg{};
    COLORREF dcBrushColor = 0xFFFFFF;
    COLORREF dcPenColor = 0;
    int mapMode = MM_TEXT;
    POINT viewportOrg{};
    POINT windowOrg{};
    DWORD layout = 0;
    POINT position{};
    bool hasClip = false;
    Region clip; // device coordinates
};

struct DcObj : Object {
    DcObj() : Object(Kind::DC) {}
    enum class Target { Window, Memory, Screen };
    Target target = Target::Screen;
    uint32_t hwnd = 0;
    bool windowFrame = false;  // GetWindowDC: device (0,0) is the window's top-left
    POINT frameOffset{};       // for a frame DC: the client origin in window coordinates
    bool fromPaint = false;    // made by BeginPaint
    bool paintClipped = false; // the update region limits drawing
    Region paintRegion;        // device coordinates
    std::shared_ptr<Surface> surface;
    DcState s;
    std::vector<DcState> saved;
};

// The object table.
HGDIOBJ Insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(HGDIOBJ handle);
template <class T> std::shared_ptr<T> LookupAs(HGDIOBJ handle, Kind kind) {
    auto o = Lookup(handle);
    if (!o || o->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(o);
}
std::shared_ptr<DcObj> LookupDC(HDC hdc);
bool Remove(HGDIOBJ handle);
size_t ObjectCount();

// A device context drawing on a window (BeginPaint, GetDC, GetWindowDC).
HDC MakeWindowDC(uint32_t hwnd, std::shared_ptr<Surface> surface, bool frame, POINT frameOffset);
// The font, pen and brush a fresh context starts with.
void ResetDcState(DcState& s);

// The default GUI font's description (what a control draws with before WM_SETFONT).
LOGFONTW DefaultGuiFont();
LOGFONTW SystemFont();
// The font a context draws with now.
LOGFONTW CurrentFont(const DcObj& dc);

// Text measuring with the current provider.
void MetricsOf(const LOGFONTW& font, TEXTMETRICW& tm);
SIZE Extent(const LOGFONTW& font, std::wstring_view text);
int CharAdvance(const LOGFONTW& font, wchar_t ch);

// Makes an icon object from pixels; shared icons are never destroyed.
HICON MakeIcon(std::shared_ptr<const ImagePixels> pixels, bool isIcon, bool shared, POINT hotspot = {},
               std::shared_ptr<const std::vector<std::shared_ptr<const ImagePixels>>> group = nullptr);
// The images of an icon with straight (not premultiplied) alpha: those of its resource group
// at their own sizes, or else the one it shows (a mask made into alpha). Empty for a handle
// that is not an icon.
std::vector<std::shared_ptr<const ImagePixels>> IconImages(HICON icon);
HBITMAP MakeBitmapFromPixels(std::shared_ptr<const ImagePixels> pixels);
// The shared icons and cursors of the system (IDI_*, IDC_*).
HANDLE SystemImage(LPCWSTR id, bool cursor);
// Pixels of a solid placeholder image, for system icons and cursors.
std::shared_ptr<const ImagePixels> SolidImage(int width, int height, uint32_t bgra, std::wstring name);

// A record keeps every operation, in order, until it holds this many; from then on an
// opaque copy or solid fill drops the operations before it that it paints over completely,
// so that a picture redrawn in one place (an animation's frames) keeps what can be seen,
// not every frame it ever showed.
constexpr size_t kDrawingKeptWhole = 256;

// Appends an operation to what a device context draws on, with its clip. Past
// kDrawingKeptWhole operations, one that paints every pixel of its area (`opaque`, or a
// solid fill) drops the operations before it that lie wholly inside that area: nothing of
// them can be seen any more.
void Record(DcObj& dc, DrawOp op, bool opaque = false);
// Logical to device coordinates.
POINT ToDevice(const DcObj& dc, POINT p);
RECT ToDevice(const DcObj& dc, RECT r);

} // namespace win32::gdi
