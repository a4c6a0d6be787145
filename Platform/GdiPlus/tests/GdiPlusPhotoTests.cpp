// The GDI+ stand-in's photos and drawing: JPEG and PNG bitmaps from streams and files,
// bitmaps copied from GDI bitmaps, what damaged or oversized photos answer, and a window's
// drawing surface that records each picture drawn as one stretched image.
#include "GdiPlus.h"

#include "Files.h"
#include "GdiPlusTestSupport.h"
#include "GdiRecord.h"
#include "PictureBytes.h"
#include "User.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Adds scratch files to the shared fixture. Load queues its bitmaps for disposal by itself, but a
// bitmap a test opens by another call has to be passed to Keep, or TearDown never disposes of it.
class GdiPlusPhotoTest : public gdiplustest::GdiPlusTest {
protected:
    // The bytes written to a scratch file; its Windows path.
    std::wstring WriteFile(const std::vector<uint8_t>& bytes, const char* name) {
        const std::string path = ScratchFolder() + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        // EXPECT_NE does not stop the function, so this guard keeps a failed open from writing
        // through null; the path is still returned and the caller's own open then reports the
        // trouble.
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        // Each byte becomes one wide character, so folder and name must be plain ASCII for both
        // paths to mean the same file.
        return L"Z:" + std::wstring(path.begin(), path.end());
    }
};

// Within a few steps of each other, as a lossy photo keeps a colour.
bool Near(Gdiplus::ARGB a, Gdiplus::ARGB b) {
    // The shifts 0, 8, 16 and 24 compare blue, green, red and alpha in turn. The casts to int let
    // a difference go negative instead of wrapping. C0 against C4 still passes, C0 against C5 does
    // not.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 4)
            return false;
    return true;
}

// The four bytes of a big-endian number at `at`.
void PutBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // The highest byte goes first: 5000 is 0x1388 and is written as 00 00 13 88. The caller must
    // leave four bytes from `at` on.
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The bit-by-bit CRC-32 that PNG chunks carry, lowest bit first. The register starts as all ones
// and is inverted at the end, so empty input gives 0.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST_F(GdiPlusPhotoTest, JpegIsOpaqueAndPngKeepsItsTransparency) {
    GpBitmap* jpeg = nullptr;
    ASSERT_EQ(Load(telvatest::MakeJpeg(6, 4, 0xC03020), &jpeg), Gdiplus::Ok);
    GpBitmap* png = nullptr;
    ASSERT_EQ(Load(telvatest::MakePng(3, 2, 0x8000FF00u), &png), Gdiplus::Ok);

    // The JPEG was made from a colour without alpha, so its expected corner has FF on top; the
    // PNG's half-transparent 80 must come back as it was.
    struct Case {
        const char* what;
        GpBitmap* bitmap;
        UINT width, height;
        GUID format;
        Gdiplus::PixelFormat pixelFormat;
        Gdiplus::ARGB corner;
    } cases[] = {
        {"jpeg", jpeg, 6, 4, Gdiplus::ImageFormatJPEG, PixelFormat24bppRGB, 0xFFC03020u},
        {"png", png, 3, 2, Gdiplus::ImageFormatPNG, PixelFormat32bppARGB, 0x8000FF00u},
    };
    for (const Case& c : cases) {
        UINT w = 0, h = 0;
        EXPECT_EQ(GdipGetImageWidth(Image(c.bitmap), &w), Gdiplus::Ok);
        EXPECT_EQ(GdipGetImageHeight(Image(c.bitmap), &h), Gdiplus::Ok);
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
        GUID format{};
        EXPECT_EQ(GdipGetImageRawFormat(Image(c.bitmap), &format), Gdiplus::Ok);
        EXPECT_EQ(memcmp(&format, &c.format, sizeof(GUID)), 0) << c.what;
        Gdiplus::PixelFormat pixelFormat = 0;
        EXPECT_EQ(GdipGetImagePixelFormat(Image(c.bitmap), &pixelFormat), Gdiplus::Ok);
        EXPECT_EQ(pixelFormat, c.pixelFormat) << c.what;
        // Samples the far edge of the picture: (5,0) and (5,3) in the JPEG, (2,0) and (2,1) in the
        // PNG.
        for (INT y : {0, static_cast<INT>(c.height) - 1}) {
            Gdiplus::ARGB colour = 0;
            EXPECT_EQ(GdipBitmapGetPixel(c.bitmap, static_cast<INT>(c.width) - 1, y, &colour), Gdiplus::Ok);
            EXPECT_TRUE(Near(colour, c.corner)) << c.what << " " << std::hex << colour;
            // Near would let an alpha of FC pass for FF, so alpha is compared again without
            // tolerance.
            EXPECT_EQ(colour >> 24, c.corner >> 24) << c.what << ": alpha is exact";
        }
    }
}

TEST_F(GdiPlusPhotoTest, DamagedOrOversizedPhotosAreRefused) {
    const std::vector<uint8_t> jpeg = telvatest::MakeJpeg(64, 64, 0x336699);
    const std::vector<uint8_t> png = telvatest::MakePng(16, 16, 0xFF336699u);
    // The cuts and patches below use fixed offsets, up to byte 40 of the JPEG and byte 32 of the
    // PNG, which these sizes keep inside the data.
    ASSERT_GT(jpeg.size(), 200u);
    ASSERT_GT(png.size(), 60u);

    // The frame header's height and width (after FF C0, its length and the precision).
    std::vector<uint8_t> hugeJpeg = jpeg;
    // The search starts after the two-byte start marker and stops early enough that the writes at
    // sof + 5 to sof + 8 stay in the buffer.
    size_t sof = 2;
    while (sof + 9 < hugeJpeg.size() && !(hugeJpeg[sof] == 0xFF && hugeJpeg[sof + 1] == 0xC0))
        ++sof;
    // Tells a found marker from a search that ran into its bound.
    ASSERT_LT(sof + 9, hugeJpeg.size());
    const uint8_t side[2] = {0x13, 0x88}; // 5000 x 5000
    memcpy(&hugeJpeg[sof + 5], side, 2);
    memcpy(&hugeJpeg[sof + 7], side, 2);
    // A 5000 x 5000 header with its checksum put right: past the pixel limit only.
    std::vector<uint8_t> hugePng = png;
    // Eight signature bytes and a four-byte length come before the chunk type at 12, so width is
    // at 16, height at 20 and the checksum at 29.
    ASSERT_EQ(memcmp(hugePng.data() + 12, "IHDR", 4), 0);
    PutBig32(hugePng, 16, 5000);
    PutBig32(hugePng, 20, 5000);
    // The checksum covers the type and the 13 data bytes, 17 in all. Left stale, it would earn the
    // InvalidParameter of a damaged header and the pixel limit would go untested.
    PutBig32(hugePng, 29, Crc32(hugePng.data() + 12, 17));
    std::vector<uint8_t> badCrcPng = png;
    // This turns the width 16 into 16777232, which is past the limit too. InvalidParameter is
    // expected all the same, so the checksum has to be judged before the size.
    badCrcPng[16] ^= 1;

    // A short JPEG scan still gives a picture, while a short PNG does not. Cutting 20 bytes takes
    // more than the PNG's 12-byte end chunk, so the chunk before it is damaged as well.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        GpStatus status;
    } cases[] = {
        {"jpeg signature alone", {0xFF, 0xD8, 0xFF}, Gdiplus::InvalidParameter},
        {"jpeg cut inside its tables", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40),
         Gdiplus::InvalidParameter},
        {"jpeg past the pixel limit", hugeJpeg, Gdiplus::OutOfMemory},
        {"jpeg cut inside the scan: the rest filled in", std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 6),
         Gdiplus::Ok},
        {"png signature alone", std::vector<uint8_t>(png.begin(), png.begin() + 8),
         Gdiplus::InvalidParameter},
        {"png header of a wrong checksum", badCrcPng, Gdiplus::InvalidParameter},
        {"png past the pixel limit", hugePng, Gdiplus::OutOfMemory},
        {"png cut inside its data", std::vector<uint8_t>(png.begin(), png.end() - 20),
         Gdiplus::InvalidParameter},
    };
    for (const Case& c : cases) {
        GpBitmap* b = nullptr;
        EXPECT_EQ(Load(c.bytes, &b), c.status) << c.what;
        if (c.status != Gdiplus::Ok) {
            EXPECT_EQ(b, nullptr) << c.what;
        }
    }
}

TEST_F(GdiPlusPhotoTest, AFileIsReadWholeOrAnswersItsWindowsError) {
    const std::wstring path = WriteFile(telvatest::MakePng(5, 7, 0xFF102030u), "Photo.png");
    GpBitmap* bitmap = nullptr;
    GpStatus status = GdipCreateBitmapFromFile(path.c_str(), &bitmap);
    Keep(status, bitmap);
    ASSERT_EQ(status, Gdiplus::Ok);
    UINT h = 0;
    EXPECT_EQ(GdipGetImageHeight(Image(bitmap), &h), Gdiplus::Ok);
    EXPECT_EQ(h, 7u);

    // A non-null start value makes the null check below prove that the failed call cleared its
    // output.
    GpBitmap* none = reinterpret_cast<GpBitmap*>(1);
    SetLastError(0);
    EXPECT_EQ(GdipCreateBitmapFromFile((path + L".missing").c_str(), &none), Gdiplus::Win32Error);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(none, nullptr);
    const std::wstring text = WriteFile({'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'}, "Notes.jpg");
    EXPECT_EQ(GdipCreateBitmapFromFile(text.c_str(), &none), Gdiplus::UnknownImageFormat)
        << "the bytes decide, not the name";
    EXPECT_EQ(GdipCreateBitmapFromFile(nullptr, &none), Gdiplus::InvalidParameter);
}

TEST_F(GdiPlusPhotoTest, AWindowsSurfaceRecordsEachPictureAsOneStretchedImage) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    // Showing and updating the window may itself draw; clearing the record here lets the count of
    // two below stand for this test's calls alone.
    win32::ClearWindowDrawing(window);

    GpGraphics* graphics = nullptr;
    EXPECT_EQ(GdipCreateFromHWND(window, nullptr), Gdiplus::InvalidParameter);
    SetLastError(0);
    EXPECT_EQ(GdipCreateFromHWND(reinterpret_cast<HWND>(0x7777), &graphics), Gdiplus::Win32Error);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    ASSERT_EQ(GdipCreateFromHWND(window, &graphics), Gdiplus::Ok);

    const std::wstring path = WriteFile(telvatest::MakeJpeg(400, 200, 0x00FF00), "Wide.jpg");
    GpBitmap* photo = nullptr;
    GpStatus status = GdipCreateBitmapFromFile(path.c_str(), &photo);
    Keep(status, photo);
    ASSERT_EQ(status, Gdiplus::Ok);
    // The edges are rounded, not the width: -50.4 becomes -50, and -50.4 + 200 = 149.6 becomes
    // 150.
    EXPECT_EQ(GdipDrawImageRect(graphics, Image(photo), -50.4f, 0.0f, 200.0f, 100.0f), Gdiplus::Ok);

    const uint32_t blue[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    HBITMAP gdi = CreateBitmap(2, 2, 1, 32, blue);
    GpBitmap* copy = nullptr;
    // A live handle of the wrong kind, a window where a bitmap is wanted, must be refused.
    EXPECT_EQ(GdipCreateBitmapFromHBITMAP(reinterpret_cast<HBITMAP>(window), nullptr, &copy),
              Gdiplus::InvalidParameter);
    status = GdipCreateBitmapFromHBITMAP(gdi, nullptr, &copy);
    Keep(status, copy);
    ASSERT_EQ(status, Gdiplus::Ok);
    // Deleted before the pixel is read, so the copy must hold pixels of its own.
    DeleteObject(gdi);
    Gdiplus::ARGB colour = 0;
    EXPECT_EQ(GdipBitmapGetPixel(copy, 1, 1, &colour), Gdiplus::Ok);
    EXPECT_EQ(colour, 0xFF0000FFu) << "a copy outlives the GDI bitmap";
    EXPECT_EQ(GdipDrawImageRectRectI(graphics, Image(copy), 0, 0, 101, 101, 0, 0, 2, 2, Gdiplus::UnitPixel,
                                     nullptr, nullptr, nullptr),
              Gdiplus::Ok);
    // A refused unit must leave no trace in the record, which is why two drawings are expected and
    // not three.
    EXPECT_EQ(GdipDrawImageRectRectI(graphics, Image(copy), 0, 0, 1, 1, 0, 0, 2, 2, Gdiplus::UnitInch,
                                     nullptr, nullptr, nullptr),
              Gdiplus::NotImplemented);

    const win32::Drawing drawing = win32::WindowDrawing(window);
    ASSERT_EQ(drawing.size(), 2u);
    const win32::DrawOp& wide = drawing[0];
    EXPECT_EQ(wide.kind, win32::DrawKind::Image);
    EXPECT_EQ(wide.rect.left, -50);
    EXPECT_EQ(wide.rect.right, 150) << "rounded to whole pixels";
    EXPECT_EQ(wide.rect.bottom, 100);
    EXPECT_EQ(wide.sourceRect.right, 400);
    ASSERT_TRUE(wide.image);
    EXPECT_EQ(wide.image->name, L"file:" + path);
    EXPECT_EQ(wide.image->width, 400);
    EXPECT_TRUE(Near(wide.image->bgra[0], 0xFF00FF00u));
    EXPECT_EQ(drawing[1].rect.right, 101);
    EXPECT_EQ(drawing[1].sourceRect.bottom, 2);

    // The graphics object outlives its window here: drawing on it then fails, yet it still has to
    // be deleted.
    DestroyWindow(window);
    EXPECT_EQ(GdipDrawImageRect(graphics, Image(photo), 0, 0, 1, 1), Gdiplus::Win32Error)
        << "the window has gone";
    EXPECT_EQ(GdipDeleteGraphics(graphics), Gdiplus::Ok);
}

} // namespace
