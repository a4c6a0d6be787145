// The recorded drawing replayed with cairo. Each operation is drawn as the system's GDI
// would draw it closely enough for a person to judge a window: pens stroke on pixel centres
// (a one-pixel line covers exactly the pixels GDI sets), the last point of a line is left
// out, text goes glyph by glyph at the advances the metrics provider gave the layout (so a
// line ends where the layout thought it would), and what a clip leaves out stays untouched.
#include "Render.h"

#include "UserTypes.h"
#include "User.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace render {

namespace {

// The one face that measuring and drawing both select. The face name in a LOGFONTW is never read
// here, so advances and drawn glyphs agree as long as both go through SelectFace.
constexpr char kFace[] = "DejaVu Sans";

// The face's extents at size 1, for turning a cell height (positive lfHeight) into a size.
struct FaceExtents {
    // These two defaults stay in force when cairo reports no positive extents for the face; they
    // keep SizeOf's divisor above zero.
    double ascent = 0.93;
    double descent = 0.24;
};

// Measured once: the extents of the face at size 1.
const FaceExtents& UnitExtents() {
    // A function-local static: the lambda runs on the first call, and the language makes other
    // threads wait until it is done.
    static const FaceExtents unit = [] {
        FaceExtents e;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(s);
        cairo_select_font_face(cr, kFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        // Measured at 1000 and divided back, so that any rounding of the extents to whole units
        // hardly shows in the unit values.
        cairo_set_font_size(cr, 1000);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        if (fe.ascent > 0 && fe.descent > 0) {
            e.ascent = fe.ascent / 1000;
            e.descent = fe.descent / 1000;
        }
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return e;
    }();
    return unit;
}

// The size cairo draws a font at: a negative height is the character height, a positive one
// the cell height (ascent and descent), 0 the usual dialog size.
double SizeOf(const LOGFONTW& font) {
    // With the default extents a height of -12 gives size 12, while +12 gives 12 / (0.93 + 0.24),
    // about 10.3, since the ascent and descent must then fit into the 12 pixels.
    long h = font.lfHeight;
    if (h < 0)
        return static_cast<double>(-h);
    if (h == 0)
        h = 12;
    return static_cast<double>(h) / (UnitExtents().ascent + UnitExtents().descent);
}

// Cairo's font selection used here knows two weights, so the weight is cut at 600: 500 draws as
// normal, 700 as bold. The metrics cache uses the same answer in its key.
bool IsBold(const LOGFONTW& font) {
    return font.lfWeight >= FW_SEMIBOLD;
}

// Sets slant and weight but not the size; callers follow it with cairo_set_font_size, as both are
// needed before measuring or showing text.
void SelectFace(cairo_t* cr, const LOGFONTW& font) {
    cairo_select_font_face(cr, kFace, font.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           IsBold(font) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

// Encodes one character for cairo, which takes UTF-8. U+00E9 becomes C3 A9 and U+20AC becomes E2
// 82 AC. Values from 0x10000 up arrive whole in one wchar_t where that type is 32 bits wide, and
// take four bytes.
std::string Utf8(wchar_t ch) {
    std::string out;
    auto c = static_cast<uint32_t>(ch);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xE000) {
        out = "\xEF\xBF\xBD"; // a lone surrogate half: the replacement character
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

// One cairo context on a scratch surface measures every font; the cache keeps what was
// measured, since the layout asks for the same characters again and again.
struct RendererMetrics::State {
    // Guards the shared context and the font map. State's own methods don't take it: Metrics and
    // Advance lock it before calling them, and locking again inside would deadlock, as the mutex
    // is not recursive.
    std::mutex lock;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    using Key = std::tuple<long, bool, bool>;
    // What is known of one height, weight class and slant. The advances fill up as characters are
    // asked for, so a Font changes after it is stored.
    struct Font {
        double size = 0;
        TEXTMETRICW tm{};
        std::map<wchar_t, int> advances;
    };
    std::map<Key, Font> fonts;

    State() {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cr = cairo_create(surface);
    }
    ~State() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    // Finds or measures the font. The reference stays valid while other fonts are added, because a
    // std::map does not move its elements; the caller must hold the lock while using it.
    Font& Of(const LOGFONTW& font) {
        Key key{font.lfHeight, IsBold(font), font.lfItalic != 0};
        auto it = fonts.find(key);
        if (it != fonts.end())
            return it->second;
        Font f;
        f.size = SizeOf(font);
        SelectFace(cr, font);
        cairo_set_font_size(cr, f.size);
        cairo_font_extents_t e;
        cairo_font_extents(cr, &e);
        TEXTMETRICW& tm = f.tm;
        // Ascent and descent are rounded up separately so that no part of a glyph's line is cut.
        // At size 12 with extents of 0.93 and 0.24, 11.16 becomes 12 and 2.88 becomes 3: a height
        // of 15 and an internal leading of 15 - 12 = 3.
        tm.tmAscent = static_cast<LONG>(std::ceil(e.ascent));
        tm.tmDescent = static_cast<LONG>(std::ceil(e.descent));
        tm.tmHeight = tm.tmAscent + tm.tmDescent;
        tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(f.size)));
        tm.tmMaxCharWidth = static_cast<LONG>(std::ceil(e.max_x_advance));
        tm.tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
        tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
        tm.tmFirstChar = 0x20;
        tm.tmLastChar = 0xFFFC;
        tm.tmDefaultChar = 0x1F;
        tm.tmBreakChar = 0x20;
        tm.tmItalic = font.lfItalic;
        tm.tmUnderlined = font.lfUnderline;
        tm.tmStruckOut = font.lfStrikeOut;
        tm.tmPitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE;
        tm.tmCharSet = font.lfCharSet;
        // Stored before the average width is measured, since AdvanceIn writes the advance of 'x'
        // into the Font it is given and that must be the one in the map. The local f is moved from
        // here on.
        auto& stored = fonts.emplace(key, std::move(f)).first->second;
        stored.tm.tmAveCharWidth = AdvanceIn(stored, font, L'x');
        return stored;
    }

    // Gives the whole-pixel advance of one character. Control characters take no room, except the
    // tab, which counts as a space and shares its cache entry. The Font must be the one Of
    // returned for the same LOGFONTW.
    int AdvanceIn(Font& f, const LOGFONTW& font, wchar_t ch) {
        if (ch < 0x20 && ch != L'\t')
            return 0;
        if (ch == L'\t')
            ch = L' ';
        auto it = f.advances.find(ch);
        if (it != f.advances.end())
            return it->second;
        // The context may still hold another font from an earlier call, so face and size are set
        // again before each new measurement.
        SelectFace(cr, font);
        cairo_set_font_size(cr, f.size);
        cairo_text_extents_t e;
        cairo_text_extents(cr, Utf8(ch).c_str(), &e);
        // Rounded to whole pixels once and cached, so a line's width is the plain sum of its
        // characters' advances and no fraction builds up along it.
        int advance = static_cast<int>(std::lround(e.x_advance));
        f.advances.emplace(ch, advance);
        return advance;
    }
};

RendererMetrics::RendererMetrics() : m_state(std::make_unique<State>()) {}
RendererMetrics::~RendererMetrics() = default;

// Copies the metrics out under the lock, so the caller holds nothing that a later measurement
// could change.
void RendererMetrics::Metrics(const LOGFONTW& font, TEXTMETRICW& metrics) {
    std::lock_guard guard(m_state->lock);
    metrics = m_state->Of(font).tm;
}

int RendererMetrics::Advance(const LOGFONTW& font, wchar_t ch) {
    std::lock_guard guard(m_state->lock);
    auto& f = m_state->Of(font);
    return m_state->AdvanceIn(f, font, ch);
}

// Makes this renderer's advances the ones the provider hands out. DrawText asks the current
// provider again when it places glyphs, so layout and drawing then use the same numbers.
void UseRendererMetrics() {
    win32::SetTextMetricsProvider(std::make_shared<RendererMetrics>());
}

namespace {

using win32::Drawing;
using win32::DrawKind;
using win32::DrawOp;

// A COLORREF carries no alpha here, so the source is opaque; each channel is scaled from 0..255 to
// cairo's 0..1.
void SetColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

// A pen counts when it has both a colour and a visible style. Shapes use this to decide whether to
// stroke and, for rectangles, how far to draw the outline in.
bool HasPen(const DrawOp& op) {
    return op.penColor != CLR_NONE && op.penStyle != PS_NULL;
}
bool HasBrush(const DrawOp& op) {
    return op.brushColor != CLR_NONE && op.brushStyle != BS_NULL;
}

// Leaves colour, width and dash set on the context; Replay's save and restore around the operation
// undo them. A pen width of 0 or less becomes one pixel. The dash lengths are in pixels and don't
// grow with the width.
void SetPen(cairo_t* cr, const DrawOp& op) {
    SetColor(cr, op.penColor);
    cairo_set_line_width(cr, std::max(1, op.penWidth));
    static const double dash[] = {4.0, 2.0};
    static const double dot[] = {1.0, 1.0};
    if (op.penStyle == PS_DASH)
        cairo_set_dash(cr, dash, 2, 0);
    else if (op.penStyle == PS_DOT || op.penStyle == PS_ALTERNATE)
        cairo_set_dash(cr, dot, 2, 0);
    else
        cairo_set_dash(cr, nullptr, 0, 0);
}

// The pen's mixes that are not a plain copy come out as an inversion, which is what the
// program uses them for (rubber bands, hover frames).
void SetMix(cairo_t* cr, const DrawOp& op) {
    bool invert = op.rop2 == R2_NOT || op.rop2 == R2_XORPEN || op.rop2 == R2_NOTXORPEN;
    // Difference stores the absolute difference of source and target per channel: a white pen
    // turns 240 into 15, and a black one leaves the target as it is.
    cairo_set_operator(cr, invert ? CAIRO_OPERATOR_DIFFERENCE : CAIRO_OPERATOR_OVER);
}

// Uses the path the caller has built. The fill comes first so that the pen's inner half lies on
// top of it, and both calls preserve the path for the next step.
void FillThenStroke(cairo_t* cr, const DrawOp& op) {
    if (HasBrush(op)) {
        SetColor(cr, op.brushColor);
        cairo_fill_preserve(cr);
    }
    if (HasPen(op)) {
        SetPen(cr, op);
        cairo_stroke_preserve(cr);
    }
    // Cairo's save and restore do not cover the path, so a path left here would become part of the
    // next operation's shape.
    cairo_new_path(cr);
}

// GDI's outline of a rectangle lies inside it: the pen's centre line half a pixel in.
void InsetRectPath(cairo_t* cr, const RECT& r, double inset) {
    // For a rectangle from 0 to 10 and an inset of 0.5, the path runs from 0.5 to 9.5 and a
    // one-pixel stroke fills pixels 0 and 9 exactly. A rectangle smaller than twice the inset
    // shrinks to zero size instead of turning inside out.
    cairo_rectangle(cr, r.left + inset, r.top + inset, std::max(0.0, Width(r) - 2 * inset),
                    std::max(0.0, Height(r) - 2 * inset));
}

void EllipsePath(cairo_t* cr, double left, double top, double w, double h) {
    // A scale of zero would put the cairo context into an error state, after which it draws
    // nothing more, so an empty box adds no path.
    if (w <= 0 || h <= 0)
        return;
    // The unit circle is stretched by the matrix, and the matrix is restored before anyone
    // strokes; otherwise the pen would be stretched too. The path keeps its points through the
    // restore. Callers start from an empty path, as cairo_arc joins itself to a current point with
    // a line.
    cairo_save(cr);
    cairo_translate(cr, left + w / 2, top + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, double left, double top, double w, double h, double cw, double ch) {
    // The corner sizes are full widths and heights of the corner ellipse, hence the halving: a
    // corner of 6 by 6 has radii of 3. They are held to half the box so that opposite corners
    // cannot overlap, and a zero radius gives a plain rectangle.
    double rx = std::min(cw / 2, w / 2), ry = std::min(ch / 2, h / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, left, top, w, h);
        return;
    }
    auto corner = [&](double cx, double cy, double from) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, from + M_PI / 2);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    // Clockwise from the top right corner. Each arc starts where a straight side must end, and
    // cairo_arc draws that side itself as the line from the current point; changing the order
    // would cross the sides.
    corner(left + w - rx, top + ry, -M_PI / 2);
    corner(left + w - rx, top + h - ry, 0);
    corner(left + rx, top + h - ry, M_PI / 2);
    corner(left + rx, top + ry, M_PI);
    cairo_close_path(cr);
}

// The angle of a point seen from the rectangle's centre, in cairo's sense with y downward. For a
// rectangle from 0 to 10, the point (10, 5) gives 0 and (5, 0) gives -pi/2, which is straight up.
double AngleOf(const RECT& r, const POINT& p) {
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    return std::atan2(p.y - cy, p.x - cx);
}

// Pie and arc go counter-clockwise on screen: with y growing downward, that is cairo's
// negative direction.
void ArcPath(cairo_t* cr, const DrawOp& op, bool pie) {
    if (op.points.size() < 2)
        return;
    const RECT& r = op.rect;
    // One pixel less than the rectangle, and the centre half a pixel in, so a one-pixel outline
    // stays inside it. Sizes of one pixel or less are left out, as they would scale by zero.
    double w = Width(r) - 1, h = Height(r) - 1;
    if (w <= 0 || h <= 0)
        return;
    double cx = r.left + 0.5 + w / 2, cy = r.top + 0.5 + h / 2;
    double a0 = AngleOf(r, op.points[0]), a1 = AngleOf(r, op.points[1]);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, w / 2, h / 2);
    if (pie)
        cairo_move_to(cr, 0, 0);
    // The end angle must not lie above the start for a sweep in the negative direction. From 0
    // (right) to pi/2 (bottom), the end becomes -3*pi/2: three quarters of a turn, by way of the
    // top and the left.
    cairo_arc_negative(cr, 0, 0, 1, a0, a1 <= a0 ? a1 : a1 - 2 * M_PI);
    if (pie)
        cairo_close_path(cr);
    cairo_restore(cr);
}

// Makes a cairo surface that the caller owns, from pixels with separate alpha. When the surface
// cannot be made, it is returned in its error state rather than as null.
cairo_surface_t* ConvertedSurface(const win32::ImagePixels& pixels) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.width, pixels.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return s;
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Pixels without any alpha are a plain bitmap's: opaque.
    bool anyAlpha =
        std::any_of(pixels.bgra.begin(), pixels.bgra.end(), [](uint32_t p) { return (p >> 24) != 0; });
    for (int y = 0; y < pixels.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < pixels.width; ++x) {
            size_t i = static_cast<size_t>(y) * static_cast<size_t>(pixels.width) + static_cast<size_t>(x);
            // Pixels beyond the end of the array read as 0: transparent in an image with alpha,
            // black in one without.
            uint32_t p = i < pixels.bgra.size() ? pixels.bgra[i] : 0;
            uint32_t a = anyAlpha ? (p >> 24) : 0xFF;
            // Cairo's ARGB32 wants the colours multiplied by alpha: a channel of 255 at alpha 128
            // is stored as 128. Unmultiplied values would come out too bright along soft edges.
            uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255,
                     b = (p & 0xFF) * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Cairo must be told of pixels written behind its back, or it may go on using what it had
    // cached of the surface.
    cairo_surface_mark_dirty(s);
    return s;
}

// The surface of some pixels, converted once: a window draws the same icons and pictures in
// every frame, and an image's pixels never change once made. An entry goes with its pixels.
// Each thread keeps its own, as cairo does not share a source between threads drawing at
// once.
class SurfaceCache {
public:
    SurfaceCache() = default;
    SurfaceCache(const SurfaceCache&) = delete;
    SurfaceCache& operator=(const SurfaceCache&) = delete;
    ~SurfaceCache() {
        for (auto& [key, entry] : m_entries)
            cairo_surface_destroy(entry.surface);
    }
    // Returns a reference that the caller must release with cairo_surface_destroy. The cache holds
    // one of its own, so a surface in use outlives its removal from the cache.
    cairo_surface_t* Get(const std::shared_ptr<const win32::ImagePixels>& pixels) {
        auto it = m_entries.find(pixels.get());
        // The address alone is not proof: a new image can be allocated where a freed one lay. Only
        // when the weak pointer still leads to this same object does the stored surface belong to
        // it; otherwise the entry is dropped and made anew.
        if (it != m_entries.end() && it->second.pixels.lock() == pixels)
            return cairo_surface_reference(it->second.surface);
        if (it != m_entries.end()) {
            cairo_surface_destroy(it->second.surface);
            m_entries.erase(it);
        }
        if (m_entries.size() >= kPruneAt)
            Prune();
        cairo_surface_t* made = ConvertedSurface(*pixels);
        // The reference from creation goes to the caller, the extra one taken here to the entry.
        // The weak pointer lets the image die while its surface is still cached.
        m_entries[pixels.get()] = Entry{pixels, cairo_surface_reference(made)};
        return made;
    }

private:
    static constexpr size_t kPruneAt = 512;
    struct Entry {
        std::weak_ptr<const win32::ImagePixels> pixels;
        cairo_surface_t* surface = nullptr;
    };
    // Removes the entries of images that are gone, and only if that frees no room does it drop
    // living ones, in the map's key order. With 512 living entries exactly one goes, and it is
    // converted again when next drawn.
    void Prune() {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.pixels.expired()) {
                cairo_surface_destroy(it->second.surface);
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        // Every one still alive: some of them make room.
        while (m_entries.size() >= kPruneAt) {
            cairo_surface_destroy(m_entries.begin()->second.surface);
            m_entries.erase(m_entries.begin());
        }
    }
    std::map<const win32::ImagePixels*, Entry> m_entries;
};

// Each thread has its own cache, released when the thread ends. The reference rule of Get holds
// here too.
cairo_surface_t* SurfaceOf(const std::shared_ptr<const win32::ImagePixels>& pixels) {
    thread_local SurfaceCache cache;
    return cache.Get(pixels);
}

// Draws part of a surface (source, in its pixels; empty: all of it) stretched into dest.
void PaintSurface(cairo_t* cr, cairo_surface_t* s, const RECT& dest, RECT source, bool smooth) {
    int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    if (Width(source) <= 0 || Height(source) <= 0)
        source = RECT{0, 0, sw, sh};
    // Checked again after the replacement, since the surface itself may be empty. It also keeps
    // zero out of the divisions and the scale below.
    if (Width(source) <= 0 || Height(source) <= 0 || Width(dest) <= 0 || Height(dest) <= 0)
        return;
    cairo_save(cr);
    // The clip is set in target pixels before the matrix changes. cairo_paint fills whatever the
    // clip allows, so without it parts of the surface outside the source rectangle would show
    // around dest.
    cairo_rectangle(cr, dest.left, dest.top, Width(dest), Height(dest));
    cairo_clip(cr);
    cairo_translate(cr, dest.left, dest.top);
    cairo_scale(cr, static_cast<double>(Width(dest)) / Width(source),
                static_cast<double>(Height(dest)) / Height(source));
    // The offset counts in source pixels because the scale is already in force. To draw the cell
    // from 16 to 32 of an icon strip into 32 pixels, the scale is 2 and the strip is moved by -16,
    // which puts the cell at dest.left.
    cairo_set_source_surface(cr, s, -source.left, -source.top);
    // The filter belongs to the pattern that the line above has just created, so it has to be set
    // after it.
    cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Declared ahead because the two call each other: Replay reaches DrawBlit through DrawOne, and
// DrawBlit replays the drawing of its source bitmap.
void Replay(cairo_t* cr, const Drawing& drawing);

// Splits the text at line feeds, places each line, then draws its background, glyphs and underline
// or strike-out in that order, so that the background covers none of the others.
void DrawText(cairo_t* cr, const DrawOp& op) {
    win32::TextMetricsProvider& metrics = *win32::CurrentTextMetricsProvider();
    TEXTMETRICW tm{};
    metrics.Metrics(op.font, tm);
    SelectFace(cr, op.font);
    cairo_set_font_size(cr, SizeOf(op.font));
    std::vector<std::wstring> lines{std::wstring{}};
    for (wchar_t ch : op.text) {
        if (ch == L'\n')
            lines.emplace_back();
        else
            lines.back() += ch;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // The layout's own points come first; a line without one is stacked below the rectangle's
        // top. With a top of 10 and a height of 15, the line with index 2 starts at 40.
        POINT at = i < op.points.size()
                       ? op.points[i]
                       : POINT{op.rect.left, op.rect.top + static_cast<LONG>(i) * tm.tmHeight};
        // Each visible character at the place the layout's advances give it.
        std::string visible;
        std::vector<double> places;
        int width = 0;
        for (wchar_t ch : lines[i]) {
            // Spaces and control characters are not drawn, but their advance still counts toward
            // the next place and the line's width, so a background or underline spans them as
            // well.
            if (ch > 0x20) {
                visible += Utf8(ch);
                places.push_back(at.x + width);
            }
            width += metrics.Advance(op.font, ch);
        }
        if (op.bkMode == OPAQUE && op.bkColor != CLR_NONE) {
            SetColor(cr, op.bkColor);
            cairo_rectangle(cr, at.x, at.y, width, tm.tmHeight);
            cairo_fill(cr);
        }
        SetColor(cr, op.textColor);
        const double baseline = at.y + tm.tmAscent;
        if (!places.empty()) {
            // One run of glyphs for the line (the face gives one glyph per character); one
            // character at a time when it does not.
            cairo_glyph_t* glyphs = nullptr;
            int count = 0;
            const cairo_status_t made = cairo_scaled_font_text_to_glyphs(
                cairo_get_scaled_font(cr), 0, 0, visible.data(), static_cast<int>(visible.size()), &glyphs,
                &count, nullptr, nullptr, nullptr);
            // places has one entry per visible character and is indexed by glyph. If the face
            // joined or split characters, the counts would differ and the places would no longer
            // match, so the line is then drawn character by character.
            if (made == CAIRO_STATUS_SUCCESS && count == static_cast<int>(places.size())) {
                for (int g = 0; g < count; ++g) {
                    // Cairo's own positions are overwritten with those of the layout; glyph
                    // coordinates are absolute, so no current point is needed.
                    glyphs[g].x = places[static_cast<size_t>(g)];
                    glyphs[g].y = baseline;
                }
                cairo_show_glyphs(cr, glyphs, count);
            } else {
                size_t k = 0;
                for (wchar_t ch : lines[i])
                    if (ch > 0x20) {
                        // k moves on only for characters that pass the same test as above, which
                        // keeps it in step with places.
                        cairo_move_to(cr, places[k++], baseline);
                        cairo_show_text(cr, Utf8(ch).c_str());
                    }
            }
            // Cairo allocated the array, as glyphs was null on entry. Freeing null is allowed, so
            // this also serves a failed conversion.
            cairo_glyph_free(glyphs);
        }
        if (op.font.lfUnderline || op.font.lfStrikeOut) {
            // The half pixel puts the one-pixel stroke on a whole row. With the baseline at 12 and
            // an ascent of 12, an underline at 13.5 fills row 13, and a strike-out at 8.5 fills
            // row 8.
            double y = op.font.lfUnderline ? baseline + 1.5 : baseline - tm.tmAscent / 3.0 + 0.5;
            cairo_set_line_width(cr, 1);
            cairo_move_to(cr, at.x, y);
            cairo_line_to(cr, at.x + width, y);
            cairo_stroke(cr);
        }
    }
}

// The 3-D borders of the classic look.
constexpr COLORREF kHighlight = RGB(255, 255, 255);
constexpr COLORREF kLight = RGB(227, 227, 227);
constexpr COLORREF kShadow = RGB(160, 160, 160);
constexpr COLORREF kDarkShadow = RGB(105, 105, 105);
// Also the ground that Frame paints under every drawing, and the fill of inactive check boxes and
// radio buttons.
constexpr COLORREF kFace3D = RGB(240, 240, 240);

// Draws one ring of a border and shrinks r by a pixel on each side drawn, so the next call lands
// just inside. Lines are filled rectangles, which cover whole pixels. Bottom and right come after
// top and left and so own the corners they share.
void EdgeLines(cairo_t* cr, RECT& r, UINT borders, COLORREF topLeft, COLORREF bottomRight) {
    auto hline = [&](int y, int x0, int x1, COLORREF c) {
        SetColor(cr, c);
        cairo_rectangle(cr, x0, y, x1 - x0, 1);
        cairo_fill(cr);
    };
    auto vline = [&](int x, int y0, int y1, COLORREF c) {
        SetColor(cr, c);
        cairo_rectangle(cr, x, y0, 1, y1 - y0);
        cairo_fill(cr);
    };
    if (borders & BF_TOP)
        hline(r.top, r.left, r.right, topLeft);
    if (borders & BF_LEFT)
        vline(r.left, r.top, r.bottom, topLeft);
    if (borders & BF_BOTTOM)
        hline(r.bottom - 1, r.left, r.right, bottomRight);
    if (borders & BF_RIGHT)
        vline(r.right - 1, r.top, r.bottom, bottomRight);
    // The rectangle shrinks only after all four lines are drawn, as each of them needs the full
    // length.
    if (borders & BF_LEFT)
        ++r.left;
    if (borders & BF_TOP)
        ++r.top;
    if (borders & BF_RIGHT)
        --r.right;
    if (borders & BF_BOTTOM)
        --r.bottom;
}

void DrawEdgeOp(cairo_t* cr, const DrawOp& op) {
    RECT r = op.rect;
    // For this kind of operation, flags holds the edge's rings and format the sides to draw. Outer
    // and inner ring are separate: a raised edge with both on a rectangle from 0 to 20 leaves 2 to
    // 18 for the middle.
    UINT edge = op.flags, borders = op.format;
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER))
        EdgeLines(cr, r, borders, (edge & BDR_RAISEDOUTER) ? kLight : kShadow,
                  (edge & BDR_RAISEDOUTER) ? kDarkShadow : kHighlight);
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER))
        EdgeLines(cr, r, borders, (edge & BDR_RAISEDINNER) ? kHighlight : kDarkShadow,
                  (edge & BDR_RAISEDINNER) ? kShadow : kLight);
    if (borders & BF_MIDDLE) {
        SetColor(cr, kFace3D);
        cairo_rectangle(cr, r.left, r.top, std::max(0, Width(r)), std::max(0, Height(r)));
        cairo_fill(cr);
    }
}

void DrawFrameControlOp(cairo_t* cr, const DrawOp& op) {
    const RECT& r = op.rect;
    UINT state = op.flags;
    bool checked = (state & DFCS_CHECKED) != 0;
    bool inactive = (state & DFCS_INACTIVE) != 0;
    // The mask keeps the button's type and drops state bits such as pushed and checked, which
    // would otherwise spoil the comparison.
    if (op.format == DFC_BUTTON && (state & 0x1F) == DFCS_BUTTONPUSH) {
        // A push button is just an edge with its middle filled, so it is handed on as an operation
        // of that kind; only the fields DrawEdgeOp reads are set.
        DrawOp edge;
        edge.rect = r;
        edge.flags = (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED;
        edge.format = BF_RECT | BF_MIDDLE;
        DrawEdgeOp(cr, edge);
        return;
    }
    if (op.format == DFC_BUTTON && (state & DFCS_BUTTONRADIO)) {
        // The circle takes the shorter side and sits at the top left of the rectangle, one pixel
        // smaller so that its outline stays inside.
        double d = std::min(Width(r), Height(r)) - 1;
        EllipsePath(cr, r.left + 0.5, r.top + 0.5, d, d);
        SetColor(cr, inactive ? kFace3D : kHighlight);
        cairo_fill_preserve(cr);
        SetColor(cr, kDarkShadow);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        if (checked) {
            // The dot is two fifths of the circle and shares its centre. For a 13-pixel button d
            // is 12: the dot starts at 4.1 and is 4.8 wide, so its centre is at 6.5.
            EllipsePath(cr, r.left + d / 2 - d / 5 + 0.5, r.top + d / 2 - d / 5 + 0.5, 2 * d / 5, 2 * d / 5);
            SetColor(cr, RGB(0, 0, 0));
            cairo_fill(cr);
        }
        return;
    }
    // A check box, and the other kinds drawn as a plain box.
    InsetRectPath(cr, r, 0.5);
    SetColor(cr, inactive ? kFace3D : kHighlight);
    cairo_fill_preserve(cr);
    SetColor(cr, kDarkShadow);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (checked) {
        double w = Width(r), h = Height(r);
        SetColor(cr, RGB(0, 0, 0));
        // The tick is laid out in fractions of the box so that it grows with it; the pen is a
        // seventh of the width but at least 1.5 pixels, to stay visible in small boxes.
        cairo_set_line_width(cr, std::max(1.5, w / 7));
        cairo_move_to(cr, r.left + w * 0.22, r.top + h * 0.52);
        cairo_line_to(cr, r.left + w * 0.42, r.top + h * 0.72);
        cairo_line_to(cr, r.left + w * 0.78, r.top + h * 0.28);
        cairo_stroke(cr);
    }
}

void DrawBlit(cairo_t* cr, const DrawOp& op) {
    // The source bitmap as it stood: its own pixels, then what was drawn on it.
    int w = std::max<int>(op.sourceRect.right, op.image ? op.image->width : 0);
    // The scratch surface must reach as far as both the image and the part to be copied, since the
    // part may lie where only later drawing has been.
    int h = std::max<int>(op.sourceRect.bottom, op.image ? op.image->height : 0);
    if (w <= 0 || h <= 0)
        return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* scr = cairo_create(s);
    if (op.image) {
        cairo_surface_t* pixels = SurfaceOf(op.image);
        cairo_set_source_surface(scr, pixels, 0, 0);
        cairo_paint(scr);
        cairo_surface_destroy(pixels);
    }
    // After the image, so that what was drawn on the bitmap covers its first pixels. The source
    // may itself contain blits, each of which gets a scratch surface of its own.
    if (op.source)
        Replay(scr, *op.source);
    cairo_destroy(scr);
    // Not smoothed: pixels are repeated or skipped when stretched, and a copy at the same size
    // stays exact.
    PaintSurface(cr, s, op.rect, op.sourceRect, false);
    cairo_surface_destroy(s);
}

// Expects the clip and mix that Replay has set and may change any drawing state, as Replay
// restores it afterwards. The path is the exception: each case has to leave it empty.
void DrawOne(cairo_t* cr, const DrawOp& op) {
    const RECT& r = op.rect;
    switch (op.kind) {
    case DrawKind::FillRect:
        if (HasBrush(op)) {
            SetColor(cr, op.brushColor);
            cairo_rectangle(cr, r.left, r.top, Width(r), Height(r));
            cairo_fill(cr);
        }
        break;
    case DrawKind::FrameRect:
        if (op.brushColor != CLR_NONE) {
            SetColor(cr, op.brushColor);
            cairo_set_line_width(cr, 1);
            InsetRectPath(cr, r, 0.5);
            cairo_stroke(cr);
        }
        break;
    case DrawKind::InvertRect:
        // Replaces the mix from SetMix. White under difference inverts each channel, 240 becoming
        // 15, and a second inversion brings 240 back.
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, r.left, r.top, Width(r), Height(r));
        cairo_fill(cr);
        break;
    case DrawKind::Rectangle:
        // Half the pen's width keeps the whole stroke inside: a pen of 3 is drawn in by 1.5.
        // Without a pen the fill takes the full rectangle.
        InsetRectPath(cr, r, HasPen(op) ? std::max(1, op.penWidth) / 2.0 : 0.0);
        FillThenStroke(cr, op);
        break;
    case DrawKind::RoundRect: {
        double inset = HasPen(op) ? 0.5 : 0.0;
        RoundRectPath(cr, r.left + inset, r.top + inset, Width(r) - 2 * inset, Height(r) - 2 * inset,
                      op.corner.cx, op.corner.cy);
        FillThenStroke(cr, op);
        break;
    }
    case DrawKind::Ellipse:
        EllipsePath(cr, r.left + 0.5, r.top + 0.5, Width(r) - 1, Height(r) - 1);
        FillThenStroke(cr, op);
        break;
    case DrawKind::Pie:
        ArcPath(cr, op, true);
        FillThenStroke(cr, op);
        break;
    case DrawKind::Arc:
        if (HasPen(op)) {
            ArcPath(cr, op, false);
            SetPen(cr, op);
            cairo_stroke(cr);
        }
        break;
    case DrawKind::Polygon:
    case DrawKind::Polyline:
        if (op.points.empty())
            break;
        // Points name pixels, and a pixel's centre lies half a unit in from its corner. On whole
        // coordinates a one-pixel stroke would be smeared over two rows.
        cairo_move_to(cr, op.points[0].x + 0.5, op.points[0].y + 0.5);
        for (size_t i = 1; i < op.points.size(); ++i)
            cairo_line_to(cr, op.points[i].x + 0.5, op.points[i].y + 0.5);
        if (op.kind == DrawKind::Polygon) {
            cairo_close_path(cr);
            FillThenStroke(cr, op);
        } else if (HasPen(op)) {
            SetPen(cr, op);
            cairo_stroke(cr);
        }
        // A polyline without a pen is never stroked, so its path would otherwise still be there
        // for the next operation.
        cairo_new_path(cr);
        break;
    case DrawKind::Line:
        if (op.points.size() >= 2 && HasPen(op)) {
            POINT a = op.points[0], b = op.points[1];
            // The last point is not drawn: stop half a pixel short along the main axis.
            double dx = b.x - a.x, dy = b.y - a.y;
            double len = std::hypot(dx, dy);
            double ex = b.x + 0.5, ey = b.y + 0.5;
            // Two equal points have no direction, and the division would be by zero.
            if (len > 0) {
                ex -= dx / len * 0.5;
                ey -= dy / len * 0.5;
            }
            SetPen(cr, op);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
            cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
            cairo_line_to(cr, ex, ey);
            cairo_stroke(cr);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        }
        break;
    case DrawKind::Text:
        DrawText(cr, op);
        break;
    case DrawKind::Image:
        if (op.image) {
            cairo_surface_t* s = SurfaceOf(op.image);
            PaintSurface(cr, s, r, op.sourceRect, true);
            cairo_surface_destroy(s);
        }
        break;
    case DrawKind::Blit:
        DrawBlit(cr, op);
        break;
    case DrawKind::Gradient: {
        // Any format other than the vertical one runs from left to right. The two colours sit at
        // the rectangle's opposite edges.
        bool vertical = op.format == GRADIENT_FILL_RECT_V;
        cairo_pattern_t* p = vertical ? cairo_pattern_create_linear(0, r.top, 0, r.bottom)
                                      : cairo_pattern_create_linear(r.left, 0, r.right, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, GetRValue(op.colorFrom) / 255.0,
                                         GetGValue(op.colorFrom) / 255.0, GetBValue(op.colorFrom) / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, GetRValue(op.colorTo) / 255.0, GetGValue(op.colorTo) / 255.0,
                                         GetBValue(op.colorTo) / 255.0);
        cairo_set_source(cr, p);
        cairo_rectangle(cr, r.left, r.top, Width(r), Height(r));
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so ours can go while it is still the
        // source.
        cairo_pattern_destroy(p);
        break;
    }
    case DrawKind::Edge:
        DrawEdgeOp(cr, op);
        break;
    case DrawKind::FrameControl:
        DrawFrameControlOp(cr, op);
        break;
    case DrawKind::FocusRect: {
        static const double dot[] = {1.0, 1.0};
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1);
        cairo_set_dash(cr, dot, 2, 0);
        InsetRectPath(cr, r, 0.5);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        break;
    }
    case DrawKind::Pixel:
        if (!op.points.empty() && op.penColor != CLR_NONE) {
            SetColor(cr, op.penColor);
            cairo_rectangle(cr, op.points[0].x, op.points[0].y, 1, 1);
            cairo_fill(cr);
        }
        break;
    }
}

// Draws the operations in recorded order, later ones over earlier ones. Save and restore around
// each keep its clip, mix, pen and font from reaching the next.
void Replay(cairo_t* cr, const Drawing& drawing) {
    for (const DrawOp& op : drawing) {
        cairo_save(cr);
        if (op.clipped) {
            // All rectangles go into one path, and under cairo's default winding rule the clip is
            // their union, with overlaps still inside.
            for (const RECT& c : op.clip)
                cairo_rectangle(cr, c.left, c.top, Width(c), Height(c));
            // Clipped with no rectangles means that nothing is visible: an area of zero leaves
            // nothing to draw on, unlike no clip at all.
            if (op.clip.empty())
                cairo_rectangle(cr, 0, 0, 0, 0);
            // Clipping also empties the path; otherwise the clip's rectangles would be filled
            // along with the operation's shape.
            cairo_clip(cr);
        }
        SetMix(cr, op);
        DrawOne(cr, op);
        cairo_restore(cr);
    }
}

// Copies the pixels row by row, as cairo's rows can be longer than the width; the result has no
// gaps. The values stay multiplied by alpha, which makes no difference for the opaque pictures
// Render draws.
Image ImageOf(cairo_surface_t* s) {
    Image image;
    cairo_surface_flush(s);
    image.width = cairo_image_surface_get_width(s);
    image.height = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    image.argb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        std::copy(row, row + image.width, image.argb.begin() + static_cast<ptrdiff_t>(y) * image.width);
    }
    return image;
}

void Frame(cairo_t* cr, const Drawing& drawing, int originX, int originY) {
    cairo_save(cr);
    // The source operator replaces whatever the surface held, alpha included, so the picture
    // starts opaque. It must go back to normal before the replay.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetColor(cr, kFace3D);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Comes after the ground is painted. The drawing's own (0, 0) lands on the origin, and
    // everything in it, clips included, moves along.
    cairo_translate(cr, originX, originY);
    Replay(cr, drawing);
    cairo_restore(cr);
}

// Draws on a surface of its own and returns a copy of the pixels; a size without area gives an
// empty Image.
Image Render(const Drawing& drawing, int width, int height, int originX, int originY) {
    if (width <= 0 || height <= 0)
        return {};
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    Frame(cr, drawing, originX, originY);
    cairo_destroy(cr);
    Image image = ImageOf(s);
    cairo_surface_destroy(s);
    return image;
}

} // namespace

// Draws on the caller's context, whose surface or clip bounds the ground that is painted; its
// state is restored afterwards. Here width and height only decide whether there is anything to
// draw.
void DrawWindowFrame(cairo_t* cr, const Drawing& drawing, int width, int height, POINT client) {
    if (!cr || width <= 0 || height <= 0)
        return;
    Frame(cr, drawing, client.x, client.y);
}

Image RenderDrawing(const Drawing& drawing, int width, int height) {
    return Render(drawing, width, height, 0, 0);
}

Image RenderWindow(HWND hwnd) {
    RECT window{};
    if (!IsWindow(hwnd) || !GetWindowRect(hwnd, &window))
        return {};
    POINT client{0, 0};
    ClientToScreen(hwnd, &client);
    // The origin is the client area's place within the window. With the window at (100, 100) and
    // its client area at (104, 126), it is (4, 26), so parts drawn at negative coordinates fall on
    // the frame and caption.
    return Render(win32::WindowDrawing(hwnd, true), Width(window), Height(window), client.x - window.left,
                  client.y - window.top);
}

// Expects argb to hold width times height values, multiplied by alpha as ImageOf yields them. On
// failure error gets a message; on success it is left as it was.
bool WritePng(const Image& image, const std::string& path, std::string& error) {
    if (image.width <= 0 || image.height <= 0) {
        error = "the image is empty";
        return false;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // The target advances by cairo's stride, which counts bytes and not pixels, hence the cast
    // after the addition.
    for (int y = 0; y < image.height; ++y)
        std::copy(image.argb.begin() + static_cast<ptrdiff_t>(y) * image.width,
                  image.argb.begin() + static_cast<ptrdiff_t>(y + 1) * image.width,
                  reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride));
    cairo_surface_mark_dirty(s);
    cairo_status_t status = cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) {
        // The status is a value of its own, so its text can still be fetched after the surface is
        // gone.
        error = path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace render
