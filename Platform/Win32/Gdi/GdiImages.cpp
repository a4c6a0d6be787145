// Images: bitmaps and DIB sections, copies between device contexts, icons and cursors,
// image lists.
#include "GdiInternal.h"

#include "LastError.h"
#include "UserInternal.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace win32::gdi {

// Negative sizes are clamped only for the pixel count, so they give an empty pixel vector while
// width and height keep the values passed in. A 4 by 2 request fills 8 pixels.
std::shared_ptr<const ImagePixels> SolidImage(int width, int height, uint32_t bgra, std::wstring name) {
    auto p = std::make_shared<ImagePixels>();
    p->width = width;
    p->height = height;
    p->bgra.assign(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)), bgra);
    p->name = std::move(name);
    return p;
}

// Wraps shared pixels in an icon or cursor object and enters it in the handle table. Null pixels
// are accepted and give a 0 by 0 icon. A shared icon survives DestroyIcon; other icons go away
// with it.
HICON MakeIcon(std::shared_ptr<const ImagePixels> pixels, bool isIcon, bool shared, POINT hotspot,
               std::shared_ptr<const std::vector<std::shared_ptr<const ImagePixels>>> group) {
    auto icon = std::make_shared<IconObj>();
    icon->group = std::move(group);
    icon->isIcon = isIcon;
    icon->shared = shared;
    icon->hotspot = hotspot;
    // The size must be read before pixels is moved into the object below, since the pointer is
    // empty after the move.
    icon->width = pixels ? pixels->width : 0;
    icon->height = pixels ? pixels->height : 0;
    icon->pixels = std::move(pixels);
    return static_cast<HICON>(Insert(icon));
}

// Picks the best source in order: the whole group when there is one, otherwise the icon's own
// pixels, otherwise those pixels with alpha worked out from the mask. A bad handle or an icon
// without pixels gives an empty list.
std::vector<std::shared_ptr<const ImagePixels>> IconImages(HICON handle) {
    auto icon = LookupAs<IconObj>(handle, Kind::Icon);
    if (!icon)
        return {};
    if (icon->group && !icon->group->empty())
        return *icon->group;
    if (!icon->pixels)
        return {};
    if (!icon->mask)
        return {icon->pixels};
    // Colours without alpha: the AND mask tells which pixels are transparent.
    auto p = std::make_shared<ImagePixels>(*icon->pixels);
    for (size_t i = 0; i < p->bgra.size(); ++i) {
        // Only the colour bits of the mask count, so a mask pixel of 0xFF000000 is opaque and one
        // of 0x00FFFFFF is transparent. Pixels past the end of a smaller mask count as opaque.
        const bool clear = i < icon->mask->bgra.size() && (icon->mask->bgra[i] & 0x00FFFFFFu) != 0;
        // Opaque pixels get full alpha, for example 0x00102030 becomes 0xFF102030. The work is
        // done on a copy, so the icon keeps its original colours for drawing through the mask.
        p->bgra[i] = clear ? 0u : (p->bgra[i] | 0xFF000000u);
    }
    return {p};
}

// The bitmap only points at the pixels and has no bits memory of its own. As it is not marked as a
// DIB, DrawIconPixels leaves it alone and PixelsOf hands back the same pointer.
HBITMAP MakeBitmapFromPixels(std::shared_ptr<const ImagePixels> pixels) {
    auto b = std::make_shared<BitmapObj>();
    b->width = pixels ? pixels->width : 0;
    b->height = pixels ? pixels->height : 0;
    b->bitsPixel = 32;
    b->pixels = std::move(pixels);
    return static_cast<HBITMAP>(Insert(b));
}

namespace {

// The pixels of a bitmap as they are now: a resource's, a DIB's memory, or none.
std::shared_ptr<const ImagePixels> PixelsOf(const BitmapObj& b) {
    // Stored pixels win over the bits memory. SetDIBits relies on this: once it has set them, they
    // are what readers get.
    if (b.pixels)
        return b.pixels;
    // Below 24 bits there are no direct colours to read, so the answer is null and each caller
    // must deal with it. Bitmaps made without initial bits end here too.
    if (b.bits.empty() || b.bitsPixel < 24)
        return nullptr;
    auto p = std::make_shared<ImagePixels>();
    p->width = b.width;
    p->height = b.height;
    p->bgra.resize(static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
    const int bpp = b.bitsPixel / 8;
    // DIB rows are padded to 4 bytes. A 24-bit row of 3 pixels uses 9 bytes, but (72 + 31) / 32 *
    // 4 gives a stride of 12.
    const size_t stride = static_cast<size_t>(((b.width * b.bitsPixel + 31) / 32) * 4);
    for (int y = 0; y < b.height; ++y) {
        // The result is top row first whatever the memory order. In a bottom-up bitmap of height
        // 10, image row 0 is read from memory row 9.
        int srcRow = b.topDown ? y : b.height - 1 - y;
        const uint8_t* row = b.bits.data() + static_cast<size_t>(srcRow) * stride;
        for (int x = 0; x < b.width; ++x) {
            const uint8_t* px = row + static_cast<size_t>(x) * static_cast<size_t>(bpp);
            // Bytes lie in blue, green, red order. A 32-bit pixel keeps its fourth byte as alpha,
            // while a 24-bit pixel has none and is made opaque.
            uint32_t v = static_cast<uint32_t>(px[0]) | (static_cast<uint32_t>(px[1]) << 8) |
                         (static_cast<uint32_t>(px[2]) << 16) |
                         (bpp == 4 ? (static_cast<uint32_t>(px[3]) << 24) : 0xFF000000u);
            p->bgra[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)] = v;
        }
    }
    return p;
}

// Draws an icon into the memory of a 32-bit DIB, as GDI does into a DIB section: colours
// with alpha are blended over what is there (premultiplied, as a PARGB buffer keeps
// them); colours without alpha go through the icon's mask (the AND mask keeps the
// background, the colours are then XORed in). Scaled to the rectangle by nearest pixel.
void DrawIconPixels(BitmapObj& target, const RECT& at, const IconObj& icon) {
    // Only 32-bit DIB memory can be addressed as whole uint32_t pixels. Such rows need no padding,
    // so the width serves as the row stride further down.
    if (!target.dib || target.bitsPixel != 32 || target.bits.empty())
        return;
    const ImagePixels& src = *icon.pixels;
    const int w = at.right - at.left, h = at.bottom - at.top;
    if (w <= 0 || h <= 0 || src.width <= 0 || src.height <= 0)
        return;
    auto* bits = reinterpret_cast<uint32_t*>(target.bits.data());
    for (int y = 0; y < h; ++y) {
        const int ty = at.top + y;
        if (ty < 0 || ty >= target.height)
            continue;
        const int row = target.topDown ? ty : target.height - 1 - ty;
        // Scaling is based on the full rectangle, not its visible part, so clipping does not shift
        // the picture. With a source height of 16 and h of 32, y = 31 reads source row 15.
        const int sy = y * src.height / h;
        for (int x = 0; x < w; ++x) {
            const int tx = at.left + x;
            if (tx < 0 || tx >= target.width)
                continue;
            const size_t from = static_cast<size_t>(sy) * static_cast<size_t>(src.width) +
                                static_cast<size_t>(x * src.width / w);
            uint32_t& dst =
                bits[static_cast<size_t>(row) * static_cast<size_t>(target.width) + static_cast<size_t>(tx)];
            const uint32_t c = src.bgra[from];
            if (icon.mask) {
                // A mask that is too short reads as 0, which means the pixel is replaced and not
                // combined with the background.
                const uint32_t m = from < icon.mask->bgra.size() ? icon.mask->bgra[from] & 0x00FFFFFFu : 0;
                // Mask set and colour 0 leaves the background as it was; mask clear writes the
                // colour itself; mask set with a white colour inverts the background's colour
                // bits.
                dst = ((m ? dst : 0u) ^ c);
                continue;
            }
            // The source is multiplied by its alpha here, while the target counts as premultiplied
            // already. With a = 128, a source channel of 200 over a target of 100 gives 200 * 128
            // / 255 = 100 plus 100 * 127 / 255 = 49, so 149.
            const uint32_t a = c >> 24, keep = 255 - a;
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t channel =
                    ((c >> shift) & 0xFF) * a / 255 + ((dst >> shift) & 0xFF) * keep / 255;
                out |= std::min<uint32_t>(channel, 255) << shift;
            }
            // Alpha builds up the same way: a source alpha of 128 over an opaque target gives 128
            // + 127 = 255, so an opaque background stays opaque.
            out |= std::min<uint32_t>(a + (dst >> 24) * keep / 255, 255) << 24;
            dst = out;
        }
    }
}

// Cuts one cx by cy cell starting at column x0. Parts of the cell beyond the source stay 0, so a
// source smaller than the cell is padded at the right and bottom, and a taller one is cropped.
std::shared_ptr<const ImagePixels> Slice(const ImagePixels& src, int x0, int cx, int cy) {
    auto p = std::make_shared<ImagePixels>();
    p->width = cx;
    p->height = cy;
    p->name = src.name;
    p->bgra.assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
    for (int y = 0; y < cy && y < src.height; ++y)
        for (int x = 0; x < cx && x0 + x < src.width; ++x)
            p->bgra[static_cast<size_t>(y * cx + x)] = src.bgra[static_cast<size_t>(y * src.width + x0 + x)];
    // The cell number goes into the name so that images cut from one strip can be told apart: x0 =
    // 32 with cx = 16 gives the suffix [2].
    if (!src.name.empty())
        p->name = src.name + L"[" + std::to_wstring(cx ? x0 / cx : 0) + L"]";
    return p;
}

std::mutex g_systemLock;
// Handles already made for system icons and cursors, guarded by g_systemLock. The map is allocated
// once and not deleted, so it is not torn down with the static objects at exit.
std::map<uintptr_t, HANDLE>* g_system = new std::map<uintptr_t, HANDLE>;

} // namespace

// Returns the same handle for each repeated request. The image is a plain coloured square whose
// name carries the id, and it is made as shared so that DestroyIcon cannot invalidate the cached
// handle.
HANDLE SystemImage(LPCWSTR id, bool cursor) {
    uintptr_t n = reinterpret_cast<uintptr_t>(id);
    // Integer resource ids fit in 16 bits, so bit 16 is free to keep icons and cursors apart. Id
    // 0x7F00 is stored as 0x7F00 for an icon and as 0x17F00 for a cursor.
    uintptr_t key = n | (cursor ? 0x10000 : 0);
    // The lock is held from the lookup to the insertion, otherwise two threads could each create a
    // handle for the same id.
    std::lock_guard guard(g_systemLock);
    auto it = g_system->find(key);
    if (it != g_system->end())
        return it->second;
    int size = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
    std::wstring name = (cursor ? L"cursor:" : L"icon:") + std::to_wstring(n);
    HANDLE h = MakeIcon(SolidImage(size, size, cursor ? 0xFF000000u : 0xFF2060C0u, name), !cursor, true);
    (*g_system)[key] = h;
    return h;
}

} // namespace win32::gdi

using namespace win32;
using namespace win32::gdi;

namespace {

HBITMAP NewBitmap(int w, int h, int bpp, bool dib, bool topDown) {
    auto b = std::make_shared<BitmapObj>();
    b->width = w;
    b->height = h;
    b->bitsPixel = bpp;
    b->dib = dib;
    b->topDown = topDown;
    // Only DIBs get zeroed memory up front. Other bitmaps start without bits, so PixelsOf reports
    // no pixels for them until some are supplied.
    if (dib) {
        size_t stride = static_cast<size_t>(((w * bpp + 31) / 32) * 4);
        b->bits.assign(stride * static_cast<size_t>(h), 0);
    }
    return static_cast<HBITMAP>(Insert(b));
}

// `seeThrough`: the source colour that leaves the target as it is (TransparentBlt).
BOOL Blit(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs, DWORD rop,
          UINT flags, const COLORREF* seeThrough = nullptr) {
    auto dst = LookupDC(hdcDest);
    if (!dst) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DrawOp op;
    op.kind = DrawKind::Blit;
    op.rect = ToDevice(*dst, RECT{xd, yd, xd + wd, yd + hd});
    op.rop = rop;
    op.flags = flags;
    if (seeThrough)
        op.colorFrom = *seeThrough;
    if (hdcSrc) {
        auto src = LookupDC(hdcSrc);
        if (!src) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        op.sourceRect = ToDevice(*src, RECT{xs, ys, xs + ws, ys + hs});
        // The source's operations are copied as they stand now, so drawing into the source later
        // does not change this blit. The lock covers just the copy and is released before Record
        // runs on the target.
        if (src->surface) {
            std::lock_guard guard(src->surface->lock);
            op.source = std::make_shared<const Drawing>(src->surface->ops);
        }
        // A memory DC also supplies the pixels of its selected bitmap, since these may have been
        // written directly and then appear in no recorded operation.
        if (src->target == DcObj::Target::Memory && src->s.bitmap)
            op.image = PixelsOf(*src->s.bitmap);
    } else {
        // A blit without a source is a pattern operation.
        op.kind = DrawKind::FillRect;
        // CLR_NONE stands for no brush or a null brush. BLACKNESS and WHITENESS ignore the brush,
        // so they override the colour afterwards.
        op.brushColor = dst->s.brush && dst->s.brush->style != BS_NULL ? dst->s.brush->color : CLR_NONE;
        if (rop == BLACKNESS)
            op.brushColor = 0;
        if (rop == WHITENESS)
            op.brushColor = RGB(255, 255, 255);
    }
    // A plain copy sets every pixel of its rectangle; a blend or a see-through colour does not.
    const bool opaque = hdcSrc && rop == SRCCOPY && flags == 0 && !seeThrough;
    Record(*dst, std::move(op), opaque);
    return TRUE;
}

std::shared_ptr<ImageListObj> List(HIMAGELIST h) {
    return LookupAs<ImageListObj>(h, Kind::ImageList);
}

std::shared_ptr<const ImagePixels> IconPixels(HICON h) {
    auto icon = LookupAs<IconObj>(h, Kind::Icon);
    return icon ? icon->pixels : nullptr;
}

} // namespace

// ---- bitmaps ----

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
    if (nWidth < 0 || nHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP h = NewBitmap(nWidth, nHeight, static_cast<int>(nBitCount ? nBitCount : 1), false, true);
    auto b = LookupAs<BitmapObj>(h, Kind::Bitmap);
    b->planes = static_cast<int>(nPlanes);
    if (lpBits && nBitCount >= 24) {
        // Device-dependent bits are rows of WORD-aligned pixels, top row first.
        size_t stride = static_cast<size_t>(((nWidth * static_cast<int>(nBitCount) + 15) / 16) * 2);
        // Rows are repacked from WORD to DWORD alignment because PixelsOf expects the latter. For
        // 3 pixels of 24 bits the input stride is 10 bytes and the stored stride 12, so each row
        // copies 10 bytes and leaves 2 zero.
        size_t dibStride = static_cast<size_t>(((nWidth * static_cast<int>(nBitCount) + 31) / 32) * 4);
        b->bits.assign(dibStride * static_cast<size_t>(nHeight), 0);
        for (int y = 0; y < nHeight; ++y)
            memcpy(b->bits.data() + static_cast<size_t>(y) * dibStride,
                   static_cast<const uint8_t*>(lpBits) + static_cast<size_t>(y) * stride,
                   std::min(stride, dibStride));
        b->topDown = true;
    }
    return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* pbm) {
    if (!pbm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateBitmap(pbm->bmWidth, pbm->bmHeight, pbm->bmPlanes, pbm->bmBitsPixel, pbm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    auto dc = LookupDC(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The new bitmap takes the depth of the bitmap selected into a memory DC, and 32 bits for
    // other targets. Negative sizes become 0 instead of failing.
    int bpp = dc->target == DcObj::Target::Memory && dc->s.bitmap ? dc->s.bitmap->bitsPixel : 32;
    return NewBitmap(std::max(cx, 0), std::max(cy, 0), bpp, false, false);
}

// Creates a bitmap whose memory the caller writes directly. A negative biHeight means rows run top
// down, so -10 gives a height of 10 with topDown set. On failure the caller's pointer is cleared.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT, void** ppvBits, HANDLE, DWORD) {
    if (!pbmi || pbmi->bmiHeader.biWidth <= 0 || pbmi->bmiHeader.biHeight == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        if (ppvBits)
            *ppvBits = nullptr;
        return nullptr;
    }
    const auto& h = pbmi->bmiHeader;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    HBITMAP bm = NewBitmap(h.biWidth, height, h.biBitCount ? h.biBitCount : 32, true, h.biHeight < 0);
    auto b = LookupAs<BitmapObj>(bm, Kind::Bitmap);
    if (ppvBits)
        *ppvBits = b->bits.data();
    return bm;
}

// Goes through CreateDIBSection for the memory and SetDIBits for the content. The content is set
// only when CBM_INIT, the bits and their format are all given; otherwise the bitmap stays zeroed.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                       const BITMAPINFO* pbmi, UINT iUsage) {
    if (!pbmih) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BITMAPINFO info{};
    info.bmiHeader = *pbmih;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(hdc, &info, iUsage, &bits, nullptr, 0);
    if (bm && (flInit & CBM_INIT) && pjBits && pbmi)
        SetDIBits(hdc, bm, 0, static_cast<UINT>(std::abs(pbmih->biHeight)), pjBits, pbmi, iUsage);
    return bm;
}

// Has two uses: without a buffer it fills in the header and returns the height, and with one it
// copies scan lines. Callers usually ask for the format first and then allocate. Copying needs a
// 32-bit header of the bitmap's exact width.
int GetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT) {
    auto b = LookupAs<BitmapObj>(hbm, Kind::Bitmap);
    if (!b || !lpbmi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& h = lpbmi->bmiHeader;
    if (!lpvBits) {
        // Only the format is asked for.
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bitsPixel);
        h.biCompression = BI_RGB;
        // The size includes row padding: 3 by 2 pixels at 24 bits need 12 * 2 = 24 bytes.
        h.biSizeImage = static_cast<DWORD>(((b->width * b->bitsPixel + 31) / 32) * 4 * b->height);
        return b->height;
    }
    if (h.biBitCount != 32 || h.biWidth != b->width) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto pixels = PixelsOf(*b);
    bool topDown = h.biHeight < 0;
    // Clamping at 0 before the cast keeps a start beyond the bitmap from turning into a huge
    // unsigned count. With height 10, start 8 and cLines 5, two rows are copied.
    UINT rows = std::min<UINT>(cLines, static_cast<UINT>(std::max(b->height - static_cast<int>(start), 0)));
    auto* out = static_cast<uint32_t*>(lpvBits);
    for (UINT i = 0; i < rows; ++i) {
        // Row i of the output is the start+i'th scan line counted in the output's order.
        int line = static_cast<int>(start + i);
        int imageRow = topDown ? line : b->height - 1 - line;
        for (int x = 0; x < b->width; ++x) {
            uint32_t v = 0;
            if (pixels && imageRow >= 0 && imageRow < pixels->height)
                v = pixels->bgra[static_cast<size_t>(imageRow * pixels->width + x)];
            out[static_cast<size_t>(i) * static_cast<size_t>(b->width) + static_cast<size_t>(x)] = v;
        }
    }
    return static_cast<int>(rows);
}

// The input must be 32-bit, and its rows are read at the bitmap's own width, so the caller's
// buffer has to be laid out that way. Returns the number of rows taken, 0 on bad arguments.
int SetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi, UINT) {
    auto b = LookupAs<BitmapObj>(hbm, Kind::Bitmap);
    if (!b || !lpBits || !lpbmi || lpbmi->bmiHeader.biBitCount != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto p = std::make_shared<ImagePixels>();
    p->width = b->width;
    p->height = b->height;
    p->bgra.assign(static_cast<size_t>(b->width) * static_cast<size_t>(b->height), 0);
    bool topDown = lpbmi->bmiHeader.biHeight < 0;
    UINT rows = std::min<UINT>(cLines, static_cast<UINT>(std::max(b->height - static_cast<int>(start), 0)));
    auto* in = static_cast<const uint32_t*>(lpBits);
    for (UINT i = 0; i < rows; ++i) {
        int line = static_cast<int>(start + i);
        int imageRow = topDown ? line : b->height - 1 - line;
        memcpy(&p->bgra[static_cast<size_t>(imageRow * b->width)],
               in + static_cast<size_t>(i) * static_cast<size_t>(b->width),
               static_cast<size_t>(b->width) * 4);
    }
    // The pointer is swapped and the old pixels are not edited, so draw operations and icons
    // already holding them keep their picture.
    b->pixels = p;
    return static_cast<int>(rows);
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    return Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop, 0);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
    return Blit(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop, 0);
}

BOOL TransparentBlt(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
                    UINT crTransparent) {
    // Blit copies the colour out of this local before returning, so passing its address is enough.
    // Passing it also keeps the blit from being recorded as opaque.
    const COLORREF seeThrough = crTransparent;
    return Blit(hdcDest, xd, yd, wd, hd, hdcSrc, xs, ys, ws, hs, SRCCOPY, 0, &seeThrough);
}

BOOL AlphaBlend(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
                BLENDFUNCTION ftn) {
    // The constant alpha goes in the low byte and the format in the next: 255 with AC_SRC_ALPHA
    // gives 0x1FF, then 0x101FF with the extra bit. That bit keeps flags nonzero even when both
    // bytes are 0, so Blit does not take a blend for a plain copy.
    UINT flags = static_cast<UINT>(ftn.SourceConstantAlpha) | (static_cast<UINT>(ftn.AlphaFormat) << 8);
    return Blit(hdcDest, xd, yd, wd, hd, hdcSrc, xs, ys, ws, hs, SRCCOPY, flags | 0x10000);
}

// Copies a bitmap or, for any other type, an icon or cursor. A size of 0 keeps the original one.
// When the size is unchanged, original and copy share the same constant pixels; otherwise a new
// picture is made by nearest pixel.
HANDLE CopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags) {
    std::shared_ptr<const ImagePixels> pixels;
    bool isIcon = true;
    if (type == IMAGE_BITMAP) {
        auto b = LookupAs<BitmapObj>(h, Kind::Bitmap);
        if (!b) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        pixels = PixelsOf(*b);
        int w = cx ? cx : b->width, hh = cy ? cy : b->height;
        // A bitmap without readable pixels also comes this way and gets a zeroed picture of the
        // wanted size, so the copy always has pixels.
        if (!pixels || pixels->width != w || pixels->height != hh) {
            auto scaled = std::make_shared<ImagePixels>();
            scaled->width = w;
            scaled->height = hh;
            scaled->name = pixels ? pixels->name : L"";
            scaled->bgra.assign(static_cast<size_t>(w) * static_cast<size_t>(hh), 0);
            // Multiplying before dividing keeps the index inside the source. Going from 16 to 32
            // columns, x = 31 reads 31 * 16 / 32 = 15, the last one.
            for (int y = 0; pixels && y < hh; ++y)
                for (int x = 0; x < w; ++x)
                    scaled->bgra[static_cast<size_t>(y * w + x)] = pixels->bgra[static_cast<size_t>(
                        (y * pixels->height / hh) * pixels->width + x * pixels->width / w)];
            pixels = scaled;
        }
        HBITMAP copy = MakeBitmapFromPixels(pixels);
        if (flags & LR_COPYDELETEORG)
            DeleteObject(h);
        return copy;
    }
    auto icon = LookupAs<IconObj>(h, Kind::Icon);
    if (!icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    isIcon = icon->isIcon;
    pixels = icon->pixels;
    if (pixels && ((cx && cx != pixels->width) || (cy && cy != pixels->height))) {
        int w = cx ? cx : pixels->width, hh = cy ? cy : pixels->height;
        auto scaled = std::make_shared<ImagePixels>();
        scaled->width = w;
        scaled->height = hh;
        scaled->name = pixels->name;
        scaled->bgra.resize(static_cast<size_t>(w) * static_cast<size_t>(hh));
        for (int y = 0; y < hh; ++y)
            for (int x = 0; x < w; ++x)
                scaled->bgra[static_cast<size_t>(y * w + x)] = pixels->bgra[static_cast<size_t>(
                    (y * pixels->height / hh) * pixels->width + x * pixels->width / w)];
        pixels = scaled;
    }
    HICON copy = MakeIcon(pixels, isIcon, false, icon->hotspot);
    // A shared icon stays even when deletion of the original is requested, the same rule
    // DestroyIcon follows.
    if ((flags & LR_COPYDELETEORG) && !icon->shared)
        Remove(h);
    return copy;
}

// ---- icons ----

BOOL DestroyIcon(HICON hIcon) {
    auto icon = LookupAs<IconObj>(hIcon, Kind::Icon);
    if (!icon) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    // Destroying a shared icon reports success but keeps the handle, since others such as the
    // SystemImage cache still hand it out.
    if (!icon->shared)
        Remove(hIcon);
    return TRUE;
}

BOOL DestroyCursor(HCURSOR hCursor) {
    // Cursors are icon objects with isIcon cleared, so they share the handle kind and the way they
    // are destroyed.
    return DestroyIcon(hCursor);
}

HICON CopyIcon(HICON hIcon) {
    auto icon = LookupAs<IconObj>(hIcon, Kind::Icon);
    if (!icon) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return nullptr;
    }
    return MakeIcon(icon->pixels, icon->isIcon, false, icon->hotspot);
}

// Makes two new bitmaps on each successful call, which the caller owns and must delete. The icon
// itself does not change.
BOOL GetIconInfo(HICON hIcon, PICONINFO info) {
    auto icon = LookupAs<IconObj>(hIcon, Kind::Icon);
    if (!icon || !info) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    info->fIcon = icon->isIcon;
    // An icon reports its centre as the hotspot, 16, 16 for a 32 by 32 one, whereas a cursor
    // reports the stored point.
    info->xHotspot = icon->isIcon ? static_cast<DWORD>(icon->width / 2) : static_cast<DWORD>(icon->hotspot.x);
    info->yHotspot =
        icon->isIcon ? static_cast<DWORD>(icon->height / 2) : static_cast<DWORD>(icon->hotspot.y);
    info->hbmColor = MakeBitmapFromPixels(icon->pixels);
    info->hbmMask = icon->mask ? MakeBitmapFromPixels(icon->mask)
                               : CreateBitmap(icon->width, icon->height, 1, 1, nullptr);
    return TRUE;
}

// Needs at least one of the two bitmaps. The colour bitmap decides size and pixels when present,
// and the mask gives the size otherwise. The bitmaps remain the caller's, as the icon holds only
// the pixels.
HICON CreateIconIndirect(PICONINFO info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto color = LookupAs<BitmapObj>(info->hbmColor, Kind::Bitmap);
    auto mask = LookupAs<BitmapObj>(info->hbmMask, Kind::Bitmap);
    if (!color && !mask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<const ImagePixels> pixels = color ? PixelsOf(*color) : nullptr;
    // A bitmap without readable pixels is replaced by a fully zero picture of the same size, so
    // pixels is not null from here on.
    if (!pixels) {
        int w = color ? color->width : mask->width, h = color ? color->height : mask->height;
        pixels = SolidImage(w, h, 0, L"");
    }
    HICON made = MakeIcon(pixels, info->fIcon != FALSE, false,
                          POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)});
    // Colours without any alpha are drawn through their mask, as GDI draws old icons.
    const bool anyAlpha =
        std::any_of(pixels->bgra.begin(), pixels->bgra.end(), [](uint32_t v) { return v >> 24; });
    if (made && !anyAlpha && mask)
        if (auto maskPixels = PixelsOf(*mask))
            LookupAs<IconObj>(made, Kind::Icon)->mask = maskPixels;
    return made;
}

// Draws in two ways: it records an operation on the DC and, if a bitmap is selected, also writes
// into its memory, so that code reading a DIB section directly sees the icon.
BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT,
                HBRUSH hbrFlickerFreeDraw, UINT diFlags) {
    auto dc = LookupDC(hdc);
    auto icon = LookupAs<IconObj>(hIcon, Kind::Icon);
    if (!dc || !icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // An explicit size wins, then the system icon size if DI_DEFAULTSIZE is set, then the icon's
    // own size. Width and height are decided separately.
    int w = cxWidth ? cxWidth : ((diFlags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : icon->width);
    int h = cyWidth ? cyWidth : ((diFlags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : icon->height);
    // The background has to be filled before the icon is recorded and drawn, or it would cover it.
    if (hbrFlickerFreeDraw) {
        RECT r{xLeft, yTop, xLeft + w, yTop + h};
        FillRect(hdc, &r, hbrFlickerFreeDraw);
    }
    DrawOp op;
    op.kind = DrawKind::Image;
    op.rect = ToDevice(*dc, RECT{xLeft, yTop, xLeft + w, yTop + h});
    op.image = icon->pixels;
    op.flags = diFlags;
    // The device rectangle is copied out because op is moved away on the next line and
    // DrawIconPixels still needs it.
    const RECT at = op.rect;
    Record(*dc, std::move(op));
    if (dc->s.bitmap && icon->pixels && (diFlags & DI_IMAGE))
        DrawIconPixels(*dc->s.bitmap, at, *icon);
    return TRUE;
}

namespace win32 {

// Records part of a picture, given by source in the picture's own pixels, stretched to dest, which
// is converted to device coordinates. The operation shares ownership of the pixels, so the caller
// may drop its pointer.
BOOL DrawImagePixels(HDC hdc, const RECT& dest, std::shared_ptr<const ImagePixels> pixels,
                     const RECT& source) {
    auto dc = LookupDC(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!pixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawOp op;
    op.kind = DrawKind::Image;
    op.rect = ToDevice(*dc, dest);
    op.image = std::move(pixels);
    op.sourceRect = source;
    Record(*dc, std::move(op));
    return TRUE;
}

} // namespace win32

BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
    return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

BOOL DrawStateW(HDC hdc, HBRUSH, DRAWSTATEPROC proc, LPARAM lData, WPARAM wData, int x, int y, int cx, int cy,
                UINT uFlags) {
    auto dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    // The low four bits say what kind of thing is drawn and the rest how it should look, so the
    // image cases pass the full uFlags on with the operation.
    UINT type = uFlags & 0x000F;
    switch (type) {
    case DST_ICON: {
        auto icon = LookupAs<IconObj>(reinterpret_cast<HICON>(lData), Kind::Icon);
        if (!icon)
            return FALSE;
        DrawOp op;
        op.kind = DrawKind::Image;
        op.rect = ToDevice(*dc, RECT{x, y, x + (cx ? cx : icon->width), y + (cy ? cy : icon->height)});
        op.image = icon->pixels;
        op.flags = uFlags;
        Record(*dc, std::move(op));
        return TRUE;
    }
    case DST_BITMAP: {
        auto b = LookupAs<BitmapObj>(reinterpret_cast<HBITMAP>(lData), Kind::Bitmap);
        if (!b)
            return FALSE;
        DrawOp op;
        op.kind = DrawKind::Image;
        op.rect = ToDevice(*dc, RECT{x, y, x + (cx ? cx : b->width), y + (cy ? cy : b->height)});
        op.image = PixelsOf(*b);
        op.flags = uFlags;
        Record(*dc, std::move(op));
        return TRUE;
    }
    case DST_TEXT:
    case DST_PREFIXTEXT: {
        auto* text = reinterpret_cast<LPCWSTR>(lData);
        if (!text)
            return FALSE;
        // A length of 0 means the text ends at its terminator, which DrawTextW expects as -1.
        int n = wData ? static_cast<int>(wData) : -1;
        // Without a size the text gets a box 10000 wide and high, in effect unlimited. DT_NOCLIP
        // keeps a given size from cutting the text off.
        RECT r{x, y, x + (cx ? cx : 10000), y + (cy ? cy : 10000)};
        UINT fmt = DT_SINGLELINE | DT_NOCLIP | (type == DST_TEXT ? DT_NOPREFIX : 0);
        return DrawTextW(hdc, text, n, &r, fmt) != 0;
    }
    default:
        // Every other type, DST_COMPLEX included, is left to the caller's callback, and without
        // one the call fails.
        return proc ? proc(hdc, lData, wData, cx, cy) : FALSE;
    }
}

// ---- image lists ----

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow) {
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto l = std::make_shared<ImageListObj>();
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    l->grow = std::max(cGrow, 1);
    // This only reserves room. The new list is empty and its image count starts at 0.
    l->images.reserve(static_cast<size_t>(std::max(cInitial, 0)));
    return static_cast<HIMAGELIST>(Insert(l));
}

BOOL ImageList_Destroy(HIMAGELIST himl) {
    if (!List(himl))
        return FALSE;
    Remove(himl);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST himl) {
    auto l = List(himl);
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST himl, UINT n) {
    auto l = List(himl);
    if (!l)
        return FALSE;
    // Growing fills the new slots with one blank image they all share. That works because list
    // images are constant and a slot is changed by replacing its pointer. Shrinking drops images
    // from the end.
    l->images.resize(n, SolidImage(l->cx, l->cy, 0, L""));
    return TRUE;
}

// Cuts the bitmap into cells of the list's width, appends them and returns the index of the first
// one, or -1 for a bad handle.
int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP) {
    auto l = List(himl);
    auto b = LookupAs<BitmapObj>(hbmImage, Kind::Bitmap);
    if (!l || !b)
        return -1;
    auto pixels = PixelsOf(*b);
    if (!pixels)
        pixels = SolidImage(b->width, b->height, 0, L"");
    int first = static_cast<int>(l->images.size());
    // With cells 16 wide, an 80 wide bitmap gives 5 images, and a 40 wide one gives 2 with the
    // last 8 columns left out. A bitmap narrower than a cell still gives one, padded with zeros.
    int count = std::max(b->width / l->cx, 1);
    for (int i = 0; i < count; ++i)
        l->images.push_back(Slice(*pixels, i * l->cx, l->cx, l->cy));
    return first;
}

int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF) {
    return ImageList_Add(himl, hbmImage, nullptr);
}

// A negative index appends, any other must name an existing image. Returns the index used, or -1
// on failure. An icon of another size is scaled to the cell, unlike bitmaps, which are cut or
// padded.
int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
    auto l = List(himl);
    auto pixels = IconPixels(hicon);
    if (!l || !pixels)
        return -1;
    auto image = pixels;
    if (pixels->width != l->cx || pixels->height != l->cy) {
        auto scaled = std::make_shared<ImagePixels>();
        scaled->width = l->cx;
        scaled->height = l->cy;
        scaled->name = pixels->name;
        scaled->bgra.resize(static_cast<size_t>(l->cx) * static_cast<size_t>(l->cy));
        for (int y = 0; y < l->cy; ++y)
            for (int x = 0; x < l->cx; ++x)
                scaled->bgra[static_cast<size_t>(y * l->cx + x)] = pixels->bgra[static_cast<size_t>(
                    (y * pixels->height / l->cy) * pixels->width + x * pixels->width / l->cx)];
        image = scaled;
    }
    if (i < 0) {
        l->images.push_back(image);
        return static_cast<int>(l->images.size()) - 1;
    }
    if (static_cast<size_t>(i) >= l->images.size())
        return -1;
    l->images[static_cast<size_t>(i)] = image;
    return i;
}

BOOL ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP) {
    auto l = List(himl);
    auto b = LookupAs<BitmapObj>(hbmImage, Kind::Bitmap);
    if (!l || !b || i < 0 || static_cast<size_t>(i) >= l->images.size())
        return FALSE;
    auto pixels = PixelsOf(*b);
    // Only the first cell of the bitmap is used, even if it is a wider strip. A bitmap without
    // readable pixels makes the slot blank.
    l->images[static_cast<size_t>(i)] =
        pixels ? Slice(*pixels, 0, l->cx, l->cy) : SolidImage(l->cx, l->cy, 0, L"");
    return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST himl, int i) {
    auto l = List(himl);
    if (!l)
        return FALSE;
    // Any negative index empties the whole list but keeps the handle usable.
    if (i < 0) {
        l->images.clear();
        return TRUE;
    }
    if (static_cast<size_t>(i) >= l->images.size())
        return FALSE;
    // Later images move down by one: after removing image 2, the former image 3 is found at 2.
    // Indexes kept by callers have to follow.
    l->images.erase(l->images.begin() + i);
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
    auto l = List(himl);
    if (!l)
        return FALSE;
    if (cx)
        *cx = l->cx;
    if (cy)
        *cy = l->cy;
    return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy) {
    auto l = List(himl);
    if (!l || cx <= 0 || cy <= 0)
        return FALSE;
    l->cx = cx;
    l->cy = cy;
    l->images.clear(); // Windows empties the list too
    return TRUE;
}

// Returns the previous colour so the caller can restore it. CLR_NONE comes back for a bad handle
// as well as for a list whose background was CLR_NONE.
COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk) {
    auto l = List(himl);
    if (!l)
        return CLR_NONE;
    COLORREF old = l->bk;
    l->bk = clrBk;
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST himl) {
    auto l = List(himl);
    return l ? l->bk : CLR_NONE;
}

// Records one image of the list. A dx or dy of 0 means the list's cell size, and an index out of
// range fails without recording anything.
BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                      COLORREF, UINT fStyle) {
    auto l = List(himl);
    auto dc = LookupDC(hdcDst);
    if (!l || !dc || i < 0 || static_cast<size_t>(i) >= l->images.size())
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::Image;
    op.rect = ToDevice(*dc, RECT{x, y, x + (dx ? dx : l->cx), y + (dy ? dy : l->cy)});
    // The operation holds the image itself, so replacing or removing it in the list afterwards
    // does not alter what was drawn.
    op.image = l->images[static_cast<size_t>(i)];
    op.imageIndex = i;
    op.flags = fStyle;
    // Only CLR_DEFAULT is resolved to the list's own colour, as it stands now; other values,
    // CLR_NONE among them, are passed through unchanged.
    op.bkColor = rgbBk == CLR_DEFAULT ? l->bk : rgbBk;
    Record(*dc, std::move(op));
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle) {
    return ImageList_DrawEx(himl, i, hdcDst, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, fStyle);
}

HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT) {
    auto l = List(himl);
    if (!l || i < 0 || static_cast<size_t>(i) >= l->images.size())
        return nullptr;
    // Makes a new icon on each call that shares the list's pixels. It is not marked shared, so the
    // caller has to destroy it, and it outlives the list.
    return MakeIcon(l->images[static_cast<size_t>(i)], true, false);
}

BOOL ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* pImageInfo) {
    auto l = List(himl);
    if (!l || !pImageInfo || i < 0 || static_cast<size_t>(i) >= l->images.size())
        return FALSE;
    *pImageInfo = IMAGEINFO{};
    // The rectangle treats the images as one horizontal strip: image 3 in a list 16 wide spans
    // columns 48 to 64. The other fields, bitmap handles included, stay zero.
    pImageInfo->rcImage = {i * l->cx, 0, (i + 1) * l->cx, l->cy};
    return TRUE;
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST himl) {
    auto l = List(himl);
    if (!l)
        return nullptr;
    // Copies the slots but not the pixels behind them. Adding, replacing or removing images in one
    // list leaves the other as it was, since images are not edited in place.
    auto copy = std::make_shared<ImageListObj>(*l);
    return static_cast<HIMAGELIST>(Insert(copy));
}

namespace win32 {

// Accepts either an icon or a bitmap handle and returns its current pixels. Null means the handle
// is neither of these or has no readable pixels.
std::shared_ptr<const ImagePixels> ImageOf(HANDLE h) {
    if (auto icon = LookupAs<IconObj>(h, Kind::Icon))
        return icon->pixels;
    if (auto b = LookupAs<BitmapObj>(h, Kind::Bitmap))
        return PixelsOf(*b);
    return nullptr;
}

} // namespace win32
