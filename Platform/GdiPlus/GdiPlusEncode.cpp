// Bitmaps the program makes and saves: an empty bitmap of a size and format, a drawing
// surface on it that draws a picture scaled into it, rotation by quarter turns, the
// picture's property items (its EXIF entries), and the image encoders (BMP of our own,
// JPEG, PNG, TIFF and GIF over their libraries) that write a bitmap to a file.
#include "GdiPlus.h"

#include "Files.h"
#include "GdiPlusInternal.h"

#include <gif_lib.h>
// The Windows types already name INT32, as X11's do.
#define XMD_H
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace Gdiplus {
// The encoders' class ids, as GDI+ names its built-in ones.
const CLSID EncoderBMP = {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// These are const objects at namespace scope, which would normally stay private to this file; the
// extern declarations in GdiPlus.h give them external linkage. SameId compares an id byte for
// byte, so a changed digit makes GdipSaveImageToFile answer FileNotFound for callers that pass the
// old id.
const CLSID EncoderJPEG = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const CLSID EncoderGIF = {0x557CF402, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const CLSID EncoderTIFF = {0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const CLSID EncoderPNG = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatTIFF = {0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
} // namespace Gdiplus

namespace {

// An observer and the context it is to be called with. They are kept as a pair so that one lock
// covers both and a save cannot meet one observer with another's context.
struct SaveWatch {
    gdiptest::SaveObserver observer = nullptr;
    void* context = nullptr;
};
std::mutex g_saveWatchLock;
SaveWatch g_saveWatch;

// Returns a copy, so the lock is released before the observer runs. An observer may therefore call
// SetSaveObserver itself without a deadlock on g_saveWatchLock.
SaveWatch CurrentSaveWatch() {
    std::lock_guard guard(g_saveWatchLock);
    return g_saveWatch;
}

// The pixels encoders read: the active frame as the canvas shows it, ARGB, top row first.
struct Pixels {
    // The index i of the accessors is y * width + x, with no padding between rows. No range is
    // checked there, so a caller keeps i below width * height.
    int width = 0;
    int height = 0;
    // Borrowed, not owned: it points at the image's own canvas, so the image must stay unchanged
    // while an encoder reads. For the value 0xFF112233, R gives 0x11, G 0x22, B 0x33 and A 0xFF.
    const std::vector<uint32_t>* argb = nullptr;
    uint8_t R(size_t i) const { return static_cast<uint8_t>((*argb)[i] >> 16); }
    uint8_t G(size_t i) const { return static_cast<uint8_t>((*argb)[i] >> 8); }
    uint8_t B(size_t i) const { return static_cast<uint8_t>((*argb)[i]); }
    uint8_t A(size_t i) const { return static_cast<uint8_t>((*argb)[i] >> 24); }
};

using Bytes = std::vector<uint8_t>;

// Low byte first, whatever the byte order of the machine: 0x1234 is appended as 34 12. The BMP
// headers need this order.
void Put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Writes 24-bit rows without compression, so alpha is dropped. The 54 bytes ahead of the pixels
// are the 14-byte file header and the 40-byte info header; their fields are appended in file
// order, so none can be moved or left out without shifting the rest.
bool EncodeBmp(const Pixels& p, Bytes& out) {
    // BMP rows fill whole groups of four bytes. A width of 5 needs 15 bytes: (15 + 3) & ~3 gives
    // 16, so one zero byte ends the row. With a height of 2 the image takes 32 bytes and the file
    // 86.
    const uint32_t stride = (static_cast<uint32_t>(p.width) * 3 + 3) & ~3u;
    const uint32_t image = stride * static_cast<uint32_t>(p.height);
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + image);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(p.width));
    Put32(out, static_cast<uint32_t>(p.height)); // bottom-up
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, image);
    // The resolution across and down in pixels per metre; 2835 is about 72 dots per inch.
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // A positive height in the header means that the bottom row comes first, so the rows are
    // walked backwards. Within a pixel the order is blue, green, red.
    for (int y = p.height - 1; y >= 0; --y) {
        const size_t row = static_cast<size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x) {
            out.push_back(p.B(row + x));
            out.push_back(p.G(row + x));
            out.push_back(p.R(row + x));
        }
        for (uint32_t pad = static_cast<uint32_t>(p.width) * 3; pad < stride; ++pad)
            out.push_back(0);
    }
    return true;
}

// The manager must stay the first member: libjpeg hands back a pointer to it, and JpegFail casts
// that pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default one ends the process. The jump
// goes back to the setjmp in EncodeJpeg, which turns the error into a false result.
void JpegFail(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Compresses at quality 90 into a memory buffer that libjpeg allocates, then copies it to out.
// JPEG has no alpha, so just red, green and blue are passed on.
bool EncodeJpeg(const Pixels& p, Bytes& out) {
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Made before setjmp on purpose: a longjmp must not skip the construction or destruction of a
    // C++ object, and this way the row is destroyed by the ordinary return on either path.
    std::vector<JSAMPLE> row(static_cast<size_t>(p.width) * 3);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(p.width);
    info.image_height = static_cast<JDIMENSION>(p.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first, and they would overwrite a
    // quality set earlier, so jpeg_set_quality comes after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg advances next_scanline itself with each row written, which is why the loop has no
    // counter of its own.
    while (info.next_scanline < info.image_height) {
        const size_t base = static_cast<size_t>(info.next_scanline) * p.width;
        for (int x = 0; x < p.width; ++x) {
            row[x * 3] = p.R(base + x);
            row[x * 3 + 1] = p.G(base + x);
            row[x * 3 + 2] = p.B(base + x);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing flushes the last data and sets buffer and size to their final values, so the copy
    // into out has to come after it. The buffer came from malloc and is released with free.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out.assign(buffer, buffer + size);
    free(buffer);
    return true;
}

// The io pointer is the one EncodePng gave to png_set_write_fn, the output vector. libpng calls
// this many times for one picture, so the data is appended.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The one encoder here that writes alpha: rows go out as RGBA with 8 bits a channel, which is four
// bytes per pixel.
bool EncodePng(const Pixels& p, Bytes& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<size_t>(p.width) * 4);
    // With no error function given, libpng reports an error by jumping to this point. The same
    // branch serves a failed png_create_info_struct, where info is null and must not be passed on
    // for destruction.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, PngWrite, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y) {
        const size_t base = static_cast<size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x) {
            row[x * 4] = p.R(base + x);
            row[x * 4 + 1] = p.G(base + x);
            row[x * 4 + 2] = p.B(base + x);
            row[x * 4 + 3] = p.A(base + x);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// libtiff writes through these over a growing buffer.
struct TiffBuffer {
    // The file as written so far; its size is the end of the file for TiffSeek and TiffSize. The
    // position is separate, since libtiff goes back to fill in earlier bytes.
    Bytes bytes;
    toff_t position = 0;
};
tsize_t TiffRead(thandle_t, tdata_t, tsize_t) {
    return 0;
}
// Grows the buffer just when the write passes its end, so a write at an earlier position replaces
// bytes in place. With 100 bytes held, 8 bytes at position 4 leave the size at 100, while 8 bytes
// at 96 make it 104.
tsize_t TiffWrite(thandle_t handle, tdata_t data, tsize_t size) {
    auto* b = static_cast<TiffBuffer*>(handle);
    if (b->position + static_cast<toff_t>(size) > b->bytes.size())
        b->bytes.resize(static_cast<size_t>(b->position + size));
    memcpy(b->bytes.data() + b->position, data, static_cast<size_t>(size));
    b->position += static_cast<toff_t>(size);
    return size;
}
// Moves the position without growing the buffer. A position past the end is allowed: the next
// TiffWrite resizes the vector, which fills the gap with zeros.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* b = static_cast<TiffBuffer*>(handle);
    const toff_t base = whence == SEEK_CUR ? b->position : whence == SEEK_END ? b->bytes.size() : 0;
    b->position = base + offset;
    return b->position;
}
// Nothing to close: the buffer is a local of EncodeTiff and must outlive TIFFClose, because its
// bytes are taken afterwards.
int TiffClose(thandle_t) {
    return 0;
}
toff_t TiffSize(thandle_t handle) {
    return static_cast<TiffBuffer*>(handle)->bytes.size();
}
// Zero tells libtiff that the data cannot be mapped, so TiffUnmap has nothing to undo.
int TiffMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// Writes RGB rows with LZW compression, alpha dropped, through the Tiff callbacks above.
bool EncodeTiff(const Pixels& p, Bytes& out) {
    TiffBuffer buffer;
    // These handlers belong to libtiff as a whole, not to this one picture: after the first call,
    // other users of libtiff in the process that rely on the global handlers get no messages
    // either.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFClientOpen("memory", "w", &buffer, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap);
    if (!tiff)
        return false;
    // The layout tags must be set before the first scanline, as libtiff works out its strip and
    // row sizes from them.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
    bool ok = true;
    for (int y = 0; y < p.height && ok; ++y) {
        const size_t base = static_cast<size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x) {
            row[x * 3] = p.R(base + x);
            row[x * 3 + 1] = p.G(base + x);
            row[x * 3 + 2] = p.B(base + x);
        }
        ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    // Closing writes the strip still held and the directory, so buffer.bytes is complete just
    // after this call. It also runs when a row failed, to release the handle.
    TIFFClose(tiff);
    if (ok)
        out = std::move(buffer.bytes);
    return ok;
}

// giflib takes a returned count that differs from length as a failed write, so the full length is
// given back.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Reduces the picture to at most 256 colours, then writes it as a single image that uses the
// global palette. Alpha is not carried over: a see-through pixel is written with the colour it
// holds.
bool EncodeGif(const Pixels& p, Bytes& out) {
    const size_t n = static_cast<size_t>(p.width) * p.height;
    // The quantizer wants each channel as a plane of its own, so the pixels are split first. It
    // fills indexes with one palette number per pixel.
    std::vector<GifByteType> red(n), green(n), blue(n), indexes(n);
    for (size_t i = 0; i < n; ++i) {
        red[i] = p.R(i);
        green[i] = p.G(i);
        blue[i] = p.B(i);
    }
    // In and out: the quantizer may lower it to the number of colours it used. The map keeps 256
    // entries all the same, because giflib takes palettes whose size is a power of two.
    int colours = 256;
    std::vector<GifColorType> map(256);
    if (GifQuantizeBuffer(static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), &colours,
                          red.data(), green.data(), blue.data(), indexes.data(), map.data()) != GIF_OK)
        return false;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (!gif)
        return false;
    ColorMapObject* colourMap = GifMakeMapObject(256, map.data());
    bool ok = colourMap && EGifPutScreenDesc(gif, p.width, p.height, 8, 0, colourMap) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < p.height; ++y)
        ok = EGifPutLine(gif, indexes.data() + static_cast<size_t>(y) * p.width, p.width) == GIF_OK;
    // The screen descriptor made its own copy of the palette, so this one can go before the file
    // is closed. Freeing null, after a failed allocation, does nothing.
    GifFreeMapObject(colourMap);
    // The close stands left of && so that it runs even when an earlier step failed; otherwise the
    // handle would leak. It also writes the GIF trailer, so its own failure counts too.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok;
}

// One row of the encoder table: the ids and texts that are reported to callers, and the function
// that GdipSaveImageToFile runs.
struct Encoder {
    const CLSID* clsid;
    const GUID* format;
    const wchar_t* name;
    const wchar_t* extensions;
    const wchar_t* mime;
    bool (*encode)(const Pixels&, Bytes&);
};

// The order here is the order of the records GdipGetImageEncoders gives. A new row is picked up by
// the count, the size calculation and the save lookup without further changes; its class id must
// differ from the others.
const Encoder kEncoders[] = {
    {&EncoderBMP, &ImageFormatBMP, L"Built-in BMP Codec", L"*.BMP;*.DIB;*.RLE", L"image/bmp", EncodeBmp},
    {&EncoderJPEG, &ImageFormatJPEG, L"Built-in JPEG Codec", L"*.JPG;*.JPEG;*.JPE;*.JFIF", L"image/jpeg",
     EncodeJpeg},
    {&EncoderGIF, &ImageFormatGIF, L"Built-in GIF Codec", L"*.GIF", L"image/gif", EncodeGif},
    {&EncoderTIFF, &ImageFormatTIFF, L"Built-in TIFF Codec", L"*.TIF;*.TIFF", L"image/tiff", EncodeTiff},
    {&EncoderPNG, &ImageFormatPNG, L"Built-in PNG Codec", L"*.PNG", L"image/png", EncodePng},
};
constexpr UINT kEncoderCount = sizeof(kEncoders) / sizeof(kEncoders[0]);

// Counts the terminating zero as well, so an empty text still takes one WCHAR.
size_t TextBytes(const wchar_t* text) {
    return (wcslen(text) + 1) * sizeof(WCHAR);
}

// Must agree with what GdipGetImageEncoders places: five texts per record, two of them empty
// (DllName and FormatDescription). A text added there without being counted here would be written
// past the end of the caller's buffer.
size_t EncoderBytes() {
    size_t total = kEncoderCount * sizeof(ImageCodecInfo);
    for (const Encoder& e : kEncoders)
        total += TextBytes(e.name) + TextBytes(e.extensions) + TextBytes(e.mime) + TextBytes(L"") * 2;
    return total;
}

bool SameId(const GUID& a, const GUID& b) {
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The one frame of a bitmap made or changed here.
gdiplus::ImageFrame& OnlyFrame(GpImage& image) {
    // A bitmap with no frame gets an empty one first, as front() needs an element.
    if (image.decoded.frames.empty())
        image.decoded.frames.emplace_back();
    return image.decoded.frames.front();
}

// A bitmap's picture replaced by `argb` (width x height), as one frame.
void SetPixels(GpImage& image, int width, int height, std::vector<uint32_t> argb) {
    // A copy, not a reference, because the next line destroys the frames; the delay is read from
    // it afterwards.
    const gdiplus::ImageFrame first = OnlyFrame(image);
    image.decoded.frames.clear();
    gdiplus::ImageFrame frame;
    frame.width = width;
    frame.height = height;
    frame.delay = first.delay;
    frame.argb = std::move(argb);
    image.decoded.frames.push_back(std::move(frame));
    // The image's size must match its frame, since the encoders and the drawing code index the
    // canvas by decoded.width and decoded.height. The active frame goes back to 0, the one index
    // left, and canvasReady is cleared because the picture has changed. Format and bit depth are
    // left alone.
    image.decoded.width = width;
    image.decoded.height = height;
    image.activeFrame = 0;
    image.canvasReady = false;
}

int BitsOf(PixelFormat format) {
    // The bit depth sits in the second byte of a pixel format: PixelFormat24bppRGB is 0x21808, and
    // shifted right by 8 and masked that gives 0x18, which is 24.
    return (format >> 8) & 0xFF;
}

} // namespace

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    if (!bitmap || width <= 0 || height <= 0)
        return InvalidParameter;
    *bitmap = nullptr;
    // Multiplied as size_t because two valid INT sizes can overflow an INT: 65536 x 65536 is 2^32.
    // This test comes before the format test, so a picture too large in an unsupported format gets
    // OutOfMemory.
    if (static_cast<size_t>(width) * static_cast<size_t>(height) > gdiplus::kMaxPixels)
        return OutOfMemory;
    const int bits = BitsOf(format);
    if (format & PixelFormatIndexed || (bits != 24 && bits != 32))
        return NotImplemented;
    auto made = std::make_unique<GpBitmap>();
    const bool alpha = (format & PixelFormatAlpha) != 0;
    // The start value is what remains when no rows are given: zero is see-through, 0xFF000000 is
    // opaque black.
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height, alpha ? 0u : 0xFF000000u);
    if (scan0) {
        // The stride matters just when there are rows to copy, so zero is accepted without scan0.
        if (stride == 0)
            return InvalidParameter;
        for (INT y = 0; y < height; ++y) {
            // The offset is signed, so a negative stride works: scan0 then points at the top row
            // and the later rows lie at lower addresses.
            const BYTE* row = scan0 + static_cast<ptrdiff_t>(y) * stride;
            for (INT x = 0; x < width; ++x) {
                const BYTE* px = row + x * (bits / 8);
                // The fourth byte of a 32-bit pixel counts as alpha just when the format has the
                // alpha flag. In 32bppRGB it is filler, and the pixel is made opaque.
                const uint32_t a = bits == 32 && alpha ? px[3] : 0xFF;
                argb[static_cast<size_t>(y) * width + x] = (a << 24) | (px[2] << 16) | (px[1] << 8) | px[0];
            }
        }
    }
    // A made bitmap was decoded from no file, so it is given a format: PNG where alpha has to be
    // kept, BMP otherwise.
    made->decoded.format = alpha ? gdiplus::ImageFormat::Png : gdiplus::ImageFormat::Bmp;
    made->decoded.bitsPerPixel = bits;
    SetPixels(*made, width, height, std::move(argb));
    *bitmap = made.release();
    return Ok;
}

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    if (!image || !graphics)
        return InvalidParameter;
    auto made = std::make_unique<GpGraphics>();
    // The surface holds a plain pointer to the image and does not own it, so the image must live
    // as long as anything is drawn through it. A set target is also what tells GdipDrawImageRectI
    // that this is no window surface.
    made->target = image;
    *graphics = made.release();
    return Ok;
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    if (!graphics || !image)
        return InvalidParameter;
    if (!graphics->target)
        return GdipDrawImageRect(graphics, image, static_cast<REAL>(x), static_cast<REAL>(y),
                                 static_cast<REAL>(width), static_cast<REAL>(height));
    GpImage& target = *graphics->target;
    // An empty rectangle or source draws nothing and counts as success.
    if (width <= 0 || height <= 0 || image->decoded.width <= 0 || image->decoded.height <= 0)
        return Ok;
    // Both canvases are copied: the target's because SetPixels replaces its frame at the end, the
    // source's so that an image drawn onto itself is read as it was before.
    const std::vector<uint32_t> source = image->Canvas();
    std::vector<uint32_t> pixels = target.Canvas();
    const int tw = target.decoded.width, th = target.decoded.height;
    const int sw = image->decoded.width, sh = image->decoded.height;
    // Each target pixel takes the average of the source pixels it covers.
    for (int ty = std::max(0, y); ty < std::min(th, y + height); ++ty) {
        // The source rows this target row covers, from sy0 up to but not including sy1. Shrinking
        // 4 rows to 2, offset 0 gives 0 to 2 and offset 1 gives 2 to 4. Enlarging 2 to 4, offset 1
        // gives 0 and 1. Where both ends fall on the same row, max keeps one row. The product is
        // taken in long long so that it does not overflow.
        const int sy0 = static_cast<int>(static_cast<long long>(ty - y) * sh / height);
        const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<long long>(ty - y + 1) * sh / height));
        for (int tx = std::max(0, x); tx < std::min(tw, x + width); ++tx) {
            const int sx0 = static_cast<int>(static_cast<long long>(tx - x) * sw / width);
            const int sx1 =
                std::max(sx0 + 1, static_cast<int>(static_cast<long long>(tx - x + 1) * sw / width));
            // One sum for each byte of the pixel, alpha included, in the order blue, green, red,
            // alpha.
            uint64_t sum[4] = {0, 0, 0, 0};
            uint64_t count = 0;
            for (int sy = sy0; sy < std::min(sy1, sh); ++sy)
                for (int sx = sx0; sx < std::min(sx1, sw); ++sx) {
                    const uint32_t p = source[static_cast<size_t>(sy) * sw + sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (c * 8)) & 0xFF;
                    ++count;
                }
            if (count == 0)
                continue;
            // Adding half the count before dividing rounds to the nearest value: a sum of 3 over 2
            // pixels gives (3 + 1) / 2 = 2. The result replaces the target pixel.
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
                out |= static_cast<uint32_t>((sum[c] + count / 2) / count) << (c * 8);
            pixels[static_cast<size_t>(ty) * tw + tx] = out;
        }
    }
    // Stores the result as the target's single frame, so other frames it had are gone.
    SetPixels(target, tw, th, std::move(pixels));
    return Ok;
}

GpStatus GdipImageRotateFlip(GpImage* image, RotateFlipType type) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    if (!image)
        return InvalidParameter;
    const std::vector<uint32_t> pixels = image->Canvas();
    const int w = image->decoded.width, h = image->decoded.height;
    // The enum packs two things: the low two bits are the number of quarter turns, and bit 4 asks
    // for the mirroring. Rotate270FlipX is 7, so three turns and then the flip.
    const int quarter = static_cast<int>(type) & 3;
    const bool flip = (static_cast<int>(type) & 4) != 0;
    // An odd number of quarter turns swaps width and height.
    const int nw = quarter % 2 ? h : w, nh = quarter % 2 ? w : h;
    std::vector<uint32_t> out(pixels.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = x, ny = y;
            switch (quarter) { // clockwise
            case 1:
                // For a picture 3 wide and 2 high the result is 2 wide and 3 high, and the top
                // left pixel (0, 0) goes to x = 2 - 1 - 0 = 1, y = 0, the top right corner.
                nx = h - 1 - y;
                ny = x;
                break;
            case 2:
                nx = w - 1 - x;
                ny = h - 1 - y;
                break;
            case 3:
                nx = y;
                ny = w - 1 - x;
                break;
            default:
                break;
            }
            // Mirrors after the turn, so it uses the new width nw; with the old width a turned
            // picture that is not square would be indexed wrongly.
            if (flip)
                nx = nw - 1 - nx;
            out[static_cast<size_t>(ny) * nw + nx] = pixels[static_cast<size_t>(y) * w + x];
        }
    SetPixels(*image, nw, nh, std::move(out));
    return Ok;
}

GpStatus GdipGetPropertySize(GpImage* image, UINT* totalBufferSize, UINT* numProperties) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    if (!image || !totalBufferSize || !numProperties)
        return InvalidParameter;
    // The same layout GdipGetAllPropertyItems fills: a record per item plus the bytes of its
    // value. An image without properties gives 0 and 0, which is a success.
    size_t total = 0;
    for (const auto& item : image->properties)
        total += sizeof(PropertyItem) + item.value.size();
    *totalBufferSize = static_cast<UINT>(total);
    *numProperties = static_cast<UINT>(image->properties.size());
    return Ok;
}

GpStatus GdipGetAllPropertyItems(GpImage* image, UINT totalBufferSize, UINT numProperties,
                                 PropertyItem* allItems) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    UINT needed = 0, count = 0;
    // Size and number are worked out afresh and must match exactly, so a buffer measured before
    // the properties changed is refused instead of being overrun.
    if (!image || !allItems || GdipGetPropertySize(image, &needed, &count) != Ok)
        return InvalidParameter;
    if (numProperties != count || totalBufferSize != needed)
        return InvalidParameter;
    // The items first, their values behind them in the same buffer.
    BYTE* values = reinterpret_cast<BYTE*>(allItems + count);
    for (UINT i = 0; i < count; ++i) {
        const auto& item = image->properties[i];
        allItems[i].id = item.id;
        allItems[i].type = item.type;
        allItems[i].length = static_cast<ULONG>(item.value.size());
        // The value pointers lead into the caller's own buffer, so the items are valid as long as
        // that buffer is, and must not be freed one by one. An empty value gets null.
        allItems[i].value = item.value.empty() ? nullptr : values;
        if (!item.value.empty())
            memcpy(values, item.value.data(), item.value.size());
        values += item.value.size();
    }
    return Ok;
}

GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    if (!numEncoders || !size)
        return InvalidParameter;
    *numEncoders = kEncoderCount;
    *size = static_cast<UINT>(EncoderBytes());
    return Ok;
}

GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    // A wrong size is refused before anything is written, so place needs no bounds check of its
    // own.
    if (!encoders || numEncoders != kEncoderCount || size != EncoderBytes())
        return GenericError;
    BYTE* texts = reinterpret_cast<BYTE*>(encoders + kEncoderCount);
    // Copies a text with its terminating zero to the next free place behind the records and
    // returns where it now stands. The pointers in the records therefore point into the caller's
    // buffer.
    const auto place = [&](const wchar_t* text) {
        const size_t bytes = TextBytes(text);
        memcpy(texts, text, bytes);
        const auto* placed = reinterpret_cast<const WCHAR*>(texts);
        texts += bytes;
        return placed;
    };
    for (UINT i = 0; i < kEncoderCount; ++i) {
        const Encoder& e = kEncoders[i];
        ImageCodecInfo& info = encoders[i];
        // Clears the record first, so the signature fields, which are not filled here, read as
        // zero and null.
        info = ImageCodecInfo{};
        info.Clsid = *e.clsid;
        info.FormatID = *e.format;
        info.CodecName = place(e.name);
        info.DllName = place(L"");
        info.FormatDescription = place(L"");
        info.FilenameExtension = place(e.extensions);
        info.MimeType = place(e.mime);
        info.Flags = 0x10007; // encoder, decoder, supports bitmaps, built in
        info.Version = 1;
    }
    return Ok;
}

GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                             const EncoderParameters*) {
    if (!gdiplus::IsStarted())
        return GdiplusNotInitialized;
    if (!image || !filename || !clsidEncoder)
        return InvalidParameter;
    const Encoder* encoder = nullptr;
    for (const Encoder& e : kEncoders)
        if (SameId(*e.clsid, *clsidEncoder))
            encoder = &e;
    if (!encoder)
        return FileNotFound; // no encoder of that class id
    if (image->decoded.width <= 0 || image->decoded.height <= 0)
        return InvalidParameter;
    Pixels pixels;
    pixels.width = image->decoded.width;
    pixels.height = image->decoded.height;
    // Canvas gives the active frame as shown, so a save of an animated GIF writes that one frame.
    // The pointer stays good because the encoders just read.
    pixels.argb = &image->Canvas();
    Bytes bytes;
    // The picture is encoded in memory before the file is opened. CREATE_ALWAYS empties an
    // existing file, so a failed encoding must come first to leave it untouched.
    if (!encoder->encode(pixels, bytes))
        return GenericError;
    HANDLE file =
        CreateFileW(filename, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Win32Error;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Read before CloseHandle, which may change the last error; it is put back below so that the
    // caller sees the write's error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok || written != bytes.size()) {
        SetLastError(error);
        return Win32Error;
    }
    // Reached just after a complete write and a closed handle, so an observer can open the file
    // itself.
    const SaveWatch watch = CurrentSaveWatch();
    if (watch.observer)
        watch.observer(filename, watch.context);
    return Ok;
}

void* GdipAlloc(size_t size) {
    // Refused while the library is not started. GdipFree has no such test, so memory can still be
    // given back after the shutdown, and null is accepted.
    return gdiplus::IsStarted() ? malloc(size) : nullptr;
}

void GdipFree(void* pointer) {
    free(pointer);
}

void gdiptest::SetSaveObserver(SaveObserver observer, void* context) {
    // Replaces both fields under one lock. A save that took its copy earlier can still call the
    // previous observer after this returns, so the old context has to outlive the saves in
    // progress.
    std::lock_guard guard(g_saveWatchLock);
    g_saveWatch = {observer, context};
}
