// What a device context records, and the seams of the drawing layer: the provider that
// measures text, and the recorded drawing of a window that a renderer replays onto an
// image (or a test reads back).
//
// Every drawing call appends one operation to the drawing of its target: a window (in the
// window's client coordinates; what is drawn through GetWindowDC lies at negative offsets)
// or a bitmap selected into a memory DC (in the bitmap's coordinates). An operation holds
// everything needed to draw it again: coordinates in the target's pixels, colours, the pen
// and brush, the font, the text and its layout flags, the image's pixels, and the clip that
// was in force. A window's client drawing is cleared when a paint covers its whole client
// area, and its frame drawing when the frame is painted again, so replaying the
// operations in order gives what the window shows.
#pragma once

#include "Gdi.h"
#include "UserTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

// The pixels of an image (a resource icon or bitmap, or a DIB), 32-bit BGRA, top row first.
struct ImagePixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> bgra;
    // Where it came from, for tests to tell images apart: "#583" for resource 583,
    // "file:<path>" for a file, empty for one made by the program.
    std::wstring name;
};

struct DrawOp;
using Drawing = std::vector<DrawOp>;

enum class DrawKind {
    FillRect,     // rect filled with the brush (FillRect, PatBlt, ExtTextOut's ETO_OPAQUE)
    FrameRect,    // one-pixel frame of the brush's colour inside rect
    InvertRect,   // rect inverted
    Rectangle,    // pen outline, brush inside
    RoundRect,    // the same with corner ellipse `corner`
    Ellipse,      // in rect
    Pie,          // in rect, from points[0] to points[1] counter-clockwise
    Arc,          // the same, outline only
    Polygon,      // points, closed, filled with the brush
    Polyline,     // points joined by the pen
    Line,         // points[0] to points[1]; the last point is not drawn
    Text,         // text in rect with `format`, font and colours
    Image,        // an icon, a bitmap or an image-list entry drawn into rect
    Blit,         // the drawing of another bitmap copied (source, sourceRect) into rect
    Gradient,     // rect from colorFrom to colorTo, horizontally or vertically (format)
    Edge,         // DrawEdge: edge kind in `flags`, borders in `format`
    FrameControl, // DrawFrameControl: type in `format`, state in `flags`
    FocusRect,    // dotted focus rectangle
    Pixel,        // points[0] in penColor
};

struct DrawOp {
    DrawKind kind = DrawKind::FillRect;
    RECT rect{};
    std::vector<POINT> points;
    SIZE corner{};
    // The brush (CLR_NONE for a null brush) and the pen (CLR_NONE for a null pen).
    COLORREF brushColor = CLR_NONE;
    UINT brushStyle = BS_SOLID;
    COLORREF penColor = CLR_NONE;
    int penStyle = PS_SOLID;
    int penWidth = 1;
    int rop2 = R2_COPYPEN;
    // Text: what is drawn (after prefix and ellipsis processing), the layout flags
    // (DT_* for DrawText; for TextOut/ExtTextOut, TA_* and ETO_* in `flags`).
    std::wstring text;
    UINT format = 0;
    UINT flags = 0;
    LOGFONTW font{};
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    // Images, gradients, copies.
    std::shared_ptr<const ImagePixels> image;
    int imageIndex = -1; // the entry of an image list
    DWORD rop = SRCCOPY;
    COLORREF colorFrom = 0;
    COLORREF colorTo = 0;
    std::shared_ptr<const Drawing> source;
    // A copy's source rectangle; for an image, the part of its pixels stretched into rect
    // (empty: all of them).
    RECT sourceRect{};
    // The part of the target the operation could change: empty `clip` with `clipped`
    // false means unclipped; otherwise the union of these rectangles.
    bool clipped = false;
    std::vector<RECT> clip;
    // Drawn on the window's frame (through GetWindowDC): a paint of the client area leaves
    // it, the next frame paint replaces it.
    bool frame = false;
};

// Measures text for every call that needs it (GetTextExtentPoint32, GetTextMetrics,
// DrawText's layout and DT_CALCRECT, the controls' own layout). The built-in provider is
// deterministic: for a font of height h (|lfHeight|, 12 when 0) every character is
// (h + 1) / 2 pixels wide and a line is h pixels high (tmHeight = h, no leading); a bold
// font is as wide. A renderer installs one that measures the font it draws with.
class TextMetricsProvider {
public:
    virtual ~TextMetricsProvider() = default;
    virtual void Metrics(const LOGFONTW& font, TEXTMETRICW& metrics) = 0;
    // The advance of one character.
    virtual int Advance(const LOGFONTW& font, wchar_t ch) = 0;
};

// Null puts back the built-in provider.
void SetTextMetricsProvider(std::shared_ptr<TextMetricsProvider> provider);
std::shared_ptr<TextMetricsProvider> CurrentTextMetricsProvider();

// A copy of a window's recorded drawing, in its client coordinates. With children, the
// drawing of each visible child follows its parent's, moved to the parent's coordinates,
// in paint order (bottom of the z-order first), as a renderer composes the window.
Drawing WindowDrawing(HWND hwnd, bool withChildren = false);
// Forgets what a window has recorded.
void ClearWindowDrawing(HWND hwnd);
// The drawing recorded on a bitmap (through a memory DC).
Drawing BitmapDrawing(HBITMAP bitmap);
// The pixels behind an icon or a bitmap handle (null when it has none).
std::shared_ptr<const ImagePixels> ImageOf(HANDLE iconOrBitmap);
// Draws part of some pixels (source, in their pixels) stretched into dest, as one image
// operation: how the picture libraries above GDI draw. FALSE with ERROR_INVALID_HANDLE for
// a DC that is none, ERROR_INVALID_PARAMETER without pixels.
BOOL DrawImagePixels(HDC hdc, const RECT& dest, std::shared_ptr<const ImagePixels> pixels,
                     const RECT& source);

} // namespace win32
