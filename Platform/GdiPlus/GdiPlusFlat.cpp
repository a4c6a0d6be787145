/*
 * Loads images from a stream, a file or an HBITMAP into GpBitmap objects, then answers queries
 * about them, copies their pixels out and draws them to windows, all through GDI+'s C-style calls.
 * A shared start count gates the Gdip calls: while it is zero they return GdiplusNotInitialized
 * before looking at their arguments. Creation calls build in a unique_ptr and release the raw
 * pointer only on success, so the caller owns it and gives it back through GdipDisposeImage or
 * GdipDeleteGraphics. Pixel reads, locks, bitmap conversion and drawing all take the active frame
 * from Canvas(), so GdipImageSelectActiveFrame decides what they see.
 */
#include "GdiPlus.h"

#include "Files.h"
#include "GdiPlusInternal.h"
#include "GdiRecord.h"
#include "Stream.h"
#include "User.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

namespace Gdiplus {
const GUID ImageFormatBMP = {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatGIF = {0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatJPEG = {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatPNG = {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID FrameDimensionTime = {
    0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
const GUID FrameDimensionPage = {
    0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};
} // namespace Gdiplus

using namespace Gdiplus;

namespace {

// A file the decoders would refuse anyway: BMP sides stop at 8192, and compressed GIF data
// this long expands past the pixel limit.
constexpr size_t kMaxStreamBytes = size_t(256) << 20;

// Startups not yet matched by a shutdown. Atomic because startup and shutdown may run on different
// threads.
std::atomic<int> g_started{0};
// Starts at 1 because GdiplusShutdown ignores a zero token.
std::atomic<ULONG_PTR> g_nextToken{1};

bool Started() {
    return g_started.load() > 0;
}

// A bytewise compare is exact here: a GUID's fields add up to 16 bytes with no padding between
// them.
bool SameGuid(const GUID& a, const GUID& b) {
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Each image has exactly one frame dimension: time for GIF, page for the rest. The list, count and
// select calls all use this choice, so an ID taken from the list is accepted by the other two.
const GUID& DimensionOf(const GpImage& image) {
    return image.decoded.format == gdiplus::ImageFormat::Gif ? FrameDimensionTime : FrameDimensionPage;
}

} // namespace

// Gives code outside this file the same test the flat calls use, since Started() has internal
// linkage.
bool gdiplus::IsStarted() {
    return Started();
}

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input)
        return InvalidParameter;
    // Versions 1 to 3 are accepted, and nothing is written or counted for a refused one.
    if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3)
        return UnsupportedGdiplusVersion;
    if (output)
        *output = GdiplusStartupOutput{};
    *token = g_nextToken.fetch_add(1);
    g_started.fetch_add(1);
    return Ok;
}

// Drops one start for any nonzero token; the token is not matched to the startup that issued it.
void GdiplusShutdown(ULONG_PTR token) {
    if (!token)
        return;
    int now = g_started.load();
    // A plain fetch_sub could take the count below zero on a surplus shutdown. On failure the
    // exchange reloads now, so if two threads race to end a count of 1, one stores 0 and the other
    // sees 0 and stops.
    while (now > 0 && !g_started.compare_exchange_weak(now, now - 1)) {
    }
}

// Reads from the stream's current position to its end, then decodes the whole buffer. The result
// gets neither a name nor properties, unlike one loaded from a file.
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!stream || !bitmap)
        return InvalidParameter;
    *bitmap = nullptr;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        ULONG read = 0;
        // FAILED is false for S_FALSE, so a short read still counts as data; only a read of zero
        // bytes ends the loop.
        if (FAILED(stream->Read(chunk, sizeof(chunk), &read)))
            return Win32Error;
        if (read == 0)
            break;
        // Checked before the insert, so the buffer never grows past the limit. A total of exactly
        // the limit is accepted.
        if (bytes.size() + read > kMaxStreamBytes)
            return OutOfMemory;
        bytes.insert(bytes.end(), chunk, chunk + read);
    }
    auto image = std::make_unique<GpBitmap>();
    GpStatus status = gdiplus::DecodeImage(bytes.data(), bytes.size(), image->decoded);
    // On a decode error the unique_ptr frees the half-filled image, and *bitmap stays null from
    // the reset above.
    if (status != Ok)
        return status;
    *bitmap = image.release();
    return Ok;
}

GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!filename || !bitmap)
        return InvalidParameter;
    *bitmap = nullptr;
    // Sharing for read and write lets the open succeed while another process has the file open for
    // writing.
    HANDLE file = CreateFileW(filename, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Win32Error;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    GpStatus status = Ok;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof(chunk), &read, nullptr)) {
            // Failures leave the loop with break, not return, so that CloseHandle below is always
            // reached.
            status = Win32Error;
            break;
        }
        if (read == 0)
            break;
        if (bytes.size() + read > kMaxStreamBytes) {
            status = OutOfMemory;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + read);
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (status != Ok) {
        SetLastError(error); // the read's error, not the close's
        return status;
    }
    auto image = std::make_unique<GpBitmap>();
    status = gdiplus::DecodeImage(bytes.data(), bytes.size(), image->decoded);
    if (status != Ok)
        return status;
    image->name = std::wstring(L"file:") + filename;
    // Properties are read for JPEG only, and must be read now because the file's bytes are freed
    // when this function returns.
    if (image->decoded.format == gdiplus::ImageFormat::Jpeg)
        image->properties = gdiplus::ReadProperties(bytes.data(), bytes.size());
    *bitmap = image.release();
    return Ok;
}

// Copies the bitmap's pixels into a single-frame image, so later queries and draws work from that
// copy. The palette argument is ignored.
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE, GpBitmap** bitmap) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!bitmap)
        return InvalidParameter;
    *bitmap = nullptr;
    auto pixels = win32::ImageOf(hbm);
    if (!hbm || !pixels || pixels->width <= 0 || pixels->height <= 0)
        return InvalidParameter;
    auto image = std::make_unique<GpBitmap>();
    gdiplus::ImageFrame frame;
    frame.width = pixels->width;
    frame.height = pixels->height;
    frame.argb = pixels->bgra;
    // Makes each pixel opaque whatever its top byte held: 0x00112233 becomes 0xFF112233.
    for (uint32_t& p : frame.argb)
        p |= 0xFF000000u;
    image->decoded.format = gdiplus::ImageFormat::Bmp;
    image->decoded.width = frame.width;
    image->decoded.height = frame.height;
    // With the Bmp format set above, 32 makes GdipGetImagePixelFormat report PixelFormat32bppRGB,
    // whatever the depth of the source bitmap.
    image->decoded.bitsPerPixel = 32;
    image->decoded.frames.push_back(std::move(frame));
    image->name = pixels->name;
    *bitmap = image.release();
    return Ok;
}

// Must run before the last shutdown; once the start count is zero it returns without deleting.
// Pixels handed out by GdipBitmapLockBits die with the image.
GpStatus GdipDisposeImage(GpImage* image) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!image)
        return InvalidParameter;
    delete image;
    return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!image || !width)
        return InvalidParameter;
    *width = static_cast<UINT>(image->decoded.width);
    return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!image || !height)
        return InvalidParameter;
    *height = static_cast<UINT>(image->decoded.height);
    return Ok;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!image || !format)
        return InvalidParameter;
    // Reports the depth recorded for the image, not how the canvas holds it; canvas pixels are
    // 32-bit ARGB words even for a 1-bit image.
    switch (image->decoded.bitsPerPixel) {
    case 1:
        *format = PixelFormat1bppIndexed;
        break;
    case 4:
        *format = PixelFormat4bppIndexed;
        break;
    case 8:
        *format = PixelFormat8bppIndexed;
        break;
    case 24:
        *format = PixelFormat24bppRGB;
        break;
    // Every other depth is reported as 32 bits, and only PNG is said to carry alpha.
    default:
        *format =
            image->decoded.format == gdiplus::ImageFormat::Png ? PixelFormat32bppARGB : PixelFormat32bppRGB;
        break;
    }
    return Ok;
}

GpStatus GdipGetImageRawFormat(GpImage* image, GUID* format) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!image || !format)
        return InvalidParameter;
    switch (image->decoded.format) {
    case gdiplus::ImageFormat::Gif:
        *format = ImageFormatGIF;
        break;
    case gdiplus::ImageFormat::Jpeg:
        *format = ImageFormatJPEG;
        break;
    case gdiplus::ImageFormat::Png:
        *format = ImageFormatPNG;
        break;
    // Also covers images made from an HBITMAP, which are marked Bmp.
    default:
        *format = ImageFormatBMP;
        break;
    }
    return Ok;
}

GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, UINT* count) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!image || !count)
        return InvalidParameter;
    *count = 1;
    return Ok;
}

GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensionIDs, UINT count) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!image || !dimensionIDs)
        return InvalidParameter;
    // One entry is enough, matching the count of 1 above. With a larger array only the first
    // element is written.
    if (count < 1)
        return InsufficientBuffer;
    dimensionIDs[0] = DimensionOf(*image);
    return Ok;
}

GpStatus GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, UINT* count) {
    if (!Started())
        return GdiplusNotInitialized;
    // The ID must be the image's own dimension: asking a GIF for its page count gives
    // InvalidParameter, not 1.
    if (!image || !dimensionID || !count || !SameGuid(*dimensionID, DimensionOf(*image)))
        return InvalidParameter;
    *count = static_cast<UINT>(image->decoded.frames.size());
    return Ok;
}

GpStatus GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID, UINT frameIndex) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!image || !dimensionID || !SameGuid(*dimensionID, DimensionOf(*image)) ||
        frameIndex >= image->decoded.frames.size())
        return InvalidParameter;
    // Refused for as long as a lock is held, even when the requested frame is already the active
    // one.
    if (image->isLocked)
        return WrongState;
    // Selecting the current frame again keeps the finished canvas; a real change marks it stale by
    // clearing canvasReady.
    if (frameIndex != image->activeFrame) {
        image->activeFrame = frameIndex;
        image->canvasReady = false;
    }
    return Ok;
}

GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!bitmap || !color || x < 0 || y < 0 || x >= bitmap->decoded.width || y >= bitmap->decoded.height)
        return InvalidParameter;
    // The canvas is row by row without padding, so the index is y * width + x: in a 10-pixel-wide
    // image, (3, 2) is element 23.
    const auto& canvas = bitmap->Canvas();
    *color =
        canvas[static_cast<size_t>(y) * static_cast<size_t>(bitmap->decoded.width) + static_cast<size_t>(x)];
    return Ok;
}

// Read-only lock: copies the requested area of the active frame into bitmap->locked and points
// Scan0 at that copy. The memory belongs to the bitmap and is valid until GdipBitmapUnlockBits.
// All checks come before the first change, so a refused call leaves both the bitmap and the
// caller's struct untouched.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* lockedBitmapData) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!bitmap || !lockedBitmapData)
        return InvalidParameter;
    GpRect area{0, 0, bitmap->decoded.width, bitmap->decoded.height};
    if (rect)
        area = *rect;
    // Subtracting instead of adding X and Width keeps huge values from overflowing. With a width
    // of 100, X = 90 and Width = 20 fail because 20 > 10; an X past the edge makes the right side
    // negative and fails too.
    if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 ||
        area.Width > bitmap->decoded.width - area.X || area.Height > bitmap->decoded.height - area.Y)
        return InvalidParameter;
    // Tested before the read flag, so a read-write request gets NotImplemented, not a read-only
    // lock.
    if (flags & (ImageLockModeWrite | ImageLockModeUserInputBuf))
        return NotImplemented;
    if (!(flags & ImageLockModeRead))
        return InvalidParameter;
    int bytesPerPixel = 0;
    if (format == PixelFormat32bppARGB || format == PixelFormat32bppRGB)
        bytesPerPixel = 4;
    else if (format == PixelFormat24bppRGB)
        bytesPerPixel = 3;
    else
        return NotImplemented;
    // There is one buffer per bitmap, and a second lock would overwrite the pixels behind the
    // first Scan0.
    if (bitmap->isLocked)
        return WrongState;
    const auto& canvas = bitmap->Canvas();
    // Rows are padded to four bytes, as GDI+ lays them out.
    const size_t stride =
        (static_cast<size_t>(area.Width) * static_cast<size_t>(bytesPerPixel) + 3) & ~size_t(3);
    // Zero-filling also gives the padding bytes a fixed value. At 24 bits a 5-pixel row needs 15
    // bytes, so the stride is (15 + 3) & ~3 = 16 and one byte is padding.
    bitmap->locked.assign(stride * static_cast<size_t>(area.Height), 0);
    for (int y = 0; y < area.Height; ++y) {
        uint8_t* row = bitmap->locked.data() + stride * static_cast<size_t>(y);
        for (int x = 0; x < area.Width; ++x) {
            uint32_t p = canvas[static_cast<size_t>(area.Y + y) * static_cast<size_t>(bitmap->decoded.width) +
                                static_cast<size_t>(area.X + x)];
            // This format has no alpha, so the fourth byte is set to 0xFF. Colours are copied as
            // they are, not blended.
            if (format == PixelFormat32bppRGB)
                p |= 0xFF000000u;
            uint8_t* out = row + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
            // Low byte first gives blue, green, red, then alpha: 0xFF112233 is stored as 33 22 11
            // FF. The 24-bit form stops after red.
            out[0] = static_cast<uint8_t>(p);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p >> 16);
            if (bytesPerPixel == 4)
                out[3] = static_cast<uint8_t>(p >> 24);
        }
    }
    bitmap->isLocked = true;
    lockedBitmapData->Width = static_cast<UINT>(area.Width);
    lockedBitmapData->Height = static_cast<UINT>(area.Height);
    lockedBitmapData->Stride = static_cast<INT>(stride);
    lockedBitmapData->PixelFormat = format;
    lockedBitmapData->Scan0 = bitmap->locked.data();
    lockedBitmapData->Reserved = 0;
    return Ok;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!bitmap || !lockedBitmapData)
        return InvalidParameter;
    // Scan0 identifies the lock, so the caller must pass back the pointer it received. Nothing is
    // copied back to the canvas, since only read locks exist.
    if (!bitmap->isLocked || lockedBitmapData->Scan0 != bitmap->locked.data())
        return WrongState;
    bitmap->isLocked = false;
    bitmap->locked.clear();
    // clear() alone keeps the capacity; this asks for the memory back, which can be as large as
    // the whole image.
    bitmap->locked.shrink_to_fit();
    return Ok;
}

// Flattens the active frame onto the background colour and returns a new, fully opaque 32-bit
// bitmap. The caller owns the handle. The background's own alpha is ignored.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!bitmap || !hbmReturn)
        return InvalidParameter;
    *hbmReturn = nullptr;
    const auto& canvas = bitmap->Canvas();
    std::vector<uint32_t> pixels(canvas.size());
    for (size_t i = 0; i < canvas.size(); ++i) {
        const uint32_t p = canvas[i];
        const uint32_t a = p >> 24;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t fg = (p >> shift) & 0xFF, bg = (background >> shift) & 0xFF;
            // Weighted mean per channel, with 127 added to round to nearest. For fg 200, bg 100
            // and a 128: (25600 + 12700 + 127) / 255 = 150. Alpha 255 gives exactly fg and alpha 0
            // exactly bg.
            out |= ((fg * a + bg * (255 - a) + 127) / 255) << shift;
        }
        pixels[i] = out;
    }
    HBITMAP result = CreateBitmap(bitmap->decoded.width, bitmap->decoded.height, 1, 32, pixels.data());
    if (!result)
        return OutOfMemory;
    *hbmReturn = result;
    return Ok;
}

GpStatus GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!graphics)
        return InvalidParameter;
    *graphics = nullptr;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return Win32Error;
    }
    auto made = std::make_unique<GpGraphics>();
    // Only the window handle is kept. Each draw gets and releases its own DC, so a window
    // destroyed in the meantime shows up as a failure there, not here.
    made->hwnd = hwnd;
    *graphics = made.release();
    return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!graphics)
        return InvalidParameter;
    delete graphics;
    return Ok;
}

namespace {

// Draws part of the active frame into dest through the window's DC.
GpStatus DrawFrameInto(GpGraphics& graphics, GpImage& image, const RECT& dest, const RECT& source) {
    // The full frame is put into a fresh shared object on each draw, however small the source
    // part, and shared ownership passes to the draw call.
    auto pixels = std::make_shared<win32::ImagePixels>();
    pixels->width = image.decoded.width;
    pixels->height = image.decoded.height;
    pixels->bgra = image.Canvas(); // ARGB words are BGRA bytes
    pixels->name = image.name;
    HDC dc = GetDC(graphics.hwnd);
    if (!dc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return Win32Error;
    }
    const BOOL drawn = win32::DrawImagePixels(dc, dest, std::move(pixels), source);
    // Released before the result is examined, so a failed draw gives the DC back too.
    ReleaseDC(graphics.hwnd, dc);
    return drawn ? Ok : Win32Error;
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
LONG Round(REAL value) {
    return static_cast<LONG>(std::lround(value));
}

} // namespace

GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height) {
    if (!Started())
        return GdiplusNotInitialized;
    // NaN and infinities have no integer value. The 1e9 bound keeps x + width within 2e9, which
    // still fits a 32-bit LONG.
    if (!graphics || !image || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) ||
        !std::isfinite(height) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f || std::fabs(width) > 1e9f ||
        std::fabs(height) > 1e9f)
        return InvalidParameter;
    // Rounds the edges, not the size, so images that share an edge meet without a gap: one from 0
    // with width 10.5 ends at 11, and one starting at 10.5 begins at 11.
    const RECT dest{Round(x), Round(y), Round(x + width), Round(y + height)};
    return DrawFrameInto(*graphics, *image, dest, RECT{0, 0, image->decoded.width, image->decoded.height});
}

// Draws the given source part, in pixels only. The attributes, abort callback and its data are
// accepted but ignored.
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty, INT dstwidth,
                                INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight, Unit srcUnit,
                                const GpImageAttributes*, DrawImageAbort, VOID*) {
    if (!Started())
        return GdiplusNotInitialized;
    if (!graphics || !image)
        return InvalidParameter;
    if (srcUnit != UnitPixel)
        return NotImplemented;
    // RECT holds edges, not sizes: a start of 10 and a width of 20 become left 10 and right 30.
    // The sum is formed in 64 bits before it is narrowed to LONG.
    const RECT dest{dstx, dsty, static_cast<LONG>(static_cast<long long>(dstx) + dstwidth),
                    static_cast<LONG>(static_cast<long long>(dsty) + dstheight)};
    const RECT source{srcx, srcy, static_cast<LONG>(static_cast<long long>(srcx) + srcwidth),
                      static_cast<LONG>(static_cast<long long>(srcy) + srcheight)};
    return DrawFrameInto(*graphics, *image, dest, source);
}
