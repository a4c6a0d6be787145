// The GDI+ stand-in's bitmaps made by the program: empty bitmaps, a picture drawn scaled
// into one, quarter turns, the encoders and the files they write (read back), and a JPEG's
// EXIF entries as property items.
#include "GdiPlus.h"

#include "GdiPlusTestSupport.h"
#include "PictureBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bitmap helpers pass what they create to Keep together with its status, and the tests do not
// dispose of bitmaps themselves. Graphics objects are different: each test deletes those it opens.
class GdiPlusEncodeTest : public gdiplustest::GdiPlusTest {
protected:
    std::string Path(const char* name) const { return ScratchFolder() + "/" + name; }
    // Gives the GDI+ calls a drive-letter name for a file that the tests themselves open by its
    // plain path with fopen. Characters are widened one by one, which is right for ASCII paths
    // only.
    static std::wstring Windows(const std::string& path) {
        return L"Z:" + std::wstring(path.begin(), path.end());
    }
    // A file that cannot be opened yields an empty vector, so callers check the size before they
    // look at the content.
    static std::vector<uint8_t> Read(const std::string& path) {
        std::vector<uint8_t> bytes;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return bytes;
        // An int, not a char: the byte 0xFF has to stay distinct from EOF, or reading would stop
        // at the first one.
        int c;
        while ((c = fgetc(f)) != EOF)
            bytes.push_back(static_cast<uint8_t>(c));
        fclose(f);
        return bytes;
    }
    // Passes no pixels and a stride of 0, leaving the library to provide the storage.
    GpBitmap* Empty(int width, int height, Gdiplus::PixelFormat format = PixelFormat32bppARGB) {
        GpBitmap* b = nullptr;
        const GpStatus status = GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &b);
        EXPECT_EQ(status, Gdiplus::Ok);
        Keep(status, b);
        return b;
    }
    // A bitmap with a left half of one colour and a right half of another.
    GpBitmap* Halves(int width, int height, uint32_t left, uint32_t right) {
        std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Integer division gives the odd column to the right half: a width of 5 has 2
                // columns on the left and 3 on the right.
                const uint32_t c = x < width / 2 ? left : right;
                uint8_t* p = &rows[(static_cast<size_t>(y) * width + x) * 4];
                // In memory a 32bpp ARGB pixel is blue, green, red, alpha. The colours are given
                // without alpha, so 0xFF0000 is stored as 00 00 FF FF and reads back as
                // 0xFFFF0000.
                p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = 0xFF;
            }
        GpBitmap* b = nullptr;
        const GpStatus status =
            GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB, rows.data(), &b);
        EXPECT_EQ(status, Gdiplus::Ok);
        Keep(status, b);
        return b;
    }
    static Gdiplus::ARGB Pixel(GpBitmap* b, int x, int y) {
        Gdiplus::ARGB c = 0;
        // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function
        // that returns a value. After a failed read the test goes on.
        EXPECT_EQ(GdipBitmapGetPixel(b, x, y, &c), Gdiplus::Ok);
        return c;
    }
    static std::pair<UINT, UINT> Size(GpBitmap* b) {
        UINT w = 0, h = 0;
        GdipGetImageWidth(Image(b), &w);
        GdipGetImageHeight(Image(b), &h);
        return {w, h};
    }
};

// Compares the four channels one at a time, alpha included, and a difference of exactly `steps`
// still passes. 0xFF7F007F against 0xFF800080 differs by 1 in red and in blue, so it is near at 2.
// The casts to int keep a negative difference from wrapping.
bool Near(Gdiplus::ARGB a, Gdiplus::ARGB b, int steps = 4) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > steps)
            return false;
    return true;
}

TEST_F(GdiPlusEncodeTest, AnEmptyBitmapIsClearAndItsSizeAndFormatAreKept) {
    GpBitmap* b = Empty(7, 3);
    EXPECT_EQ(Size(b), std::make_pair(7u, 3u));
    // (6, 2) is the last pixel of a 7 x 3 bitmap. Untouched pixels read as 0 with an alpha
    // channel, but as 0xFF000000 in the 24-bit format, which has none.
    EXPECT_EQ(Pixel(b, 6, 2), 0u) << "see-through";
    GpBitmap* rgb = Empty(2, 2, PixelFormat24bppRGB);
    EXPECT_EQ(Pixel(rgb, 1, 1), 0xFF000000u) << "opaque black";
    GpBitmap* none = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(0, 3, 0, PixelFormat32bppARGB, nullptr, &none),
              Gdiplus::InvalidParameter);
    EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat8bppIndexed, nullptr, &none),
              Gdiplus::NotImplemented);
}

TEST_F(GdiPlusEncodeTest, APictureDrawnIntoASmallerBitmapAveragesWhatEachPixelCovers) {
    // Shrinking 40 x 20 to 4 x 2 makes each target pixel cover 10 x 10 source pixels. The colour
    // seam at column 20 falls between target columns 1 and 2, so no pixel mixes colours and the
    // comparisons can be exact.
    GpBitmap* source = Halves(40, 20, 0xFF0000, 0x0000FF);
    GpBitmap* target = Empty(4, 2);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(Image(target), &g), Gdiplus::Ok);
    EXPECT_EQ(GdipDrawImageRectI(g, Image(source), 0, 0, 4, 2), Gdiplus::Ok);
    GdipDeleteGraphics(g);
    EXPECT_EQ(Pixel(target, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(target, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(target, 2, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(target, 3, 1), 0xFF0000FFu);

    // Target pixel 1 covers source columns 10 to 19, five red and five blue. The mean of 127.5 may
    // round either way, hence the tolerance.
    GpBitmap* narrow = Halves(30, 10, 0xFF0000, 0x0000FF);
    GpBitmap* odd = Empty(3, 1); // the middle pixel covers both halves alike
    ASSERT_EQ(GdipGetImageGraphicsContext(Image(odd), &g), Gdiplus::Ok);
    GdipDrawImageRectI(g, Image(narrow), 0, 0, 3, 1);
    GdipDeleteGraphics(g);
    EXPECT_TRUE(Near(Pixel(odd, 1, 0), 0xFF800080u, 2)) << std::hex << Pixel(odd, 1, 0);

    // Enlarging is checked only at two opposite corners, well away from the seam, where the method
    // of interpolation does not matter.
    GpBitmap* larger = Empty(80, 40);
    ASSERT_EQ(GdipGetImageGraphicsContext(Image(larger), &g), Gdiplus::Ok);
    GdipDrawImageRectI(g, Image(source), 0, 0, 80, 40);
    GdipDeleteGraphics(g);
    EXPECT_EQ(Pixel(larger, 0, 39), 0xFFFF0000u);
    EXPECT_EQ(Pixel(larger, 79, 0), 0xFF0000FFu);
}

TEST_F(GdiPlusEncodeTest, QuarterTurnsGoClockwise) {
    GpBitmap* b = Halves(4, 2, 0xFF0000, 0x0000FF); // red left, blue right
    // The turns change the bitmap in place, so each step below starts from the result of the one
    // before. Here width and height swap and the red left columns become the top rows.
    ASSERT_EQ(GdipImageRotateFlip(Image(b), Gdiplus::Rotate90FlipNone), Gdiplus::Ok);
    EXPECT_EQ(Size(b), std::make_pair(2u, 4u));
    EXPECT_EQ(Pixel(b, 0, 0), 0xFFFF0000u) << "the left side is now on top";
    EXPECT_EQ(Pixel(b, 1, 3), 0xFF0000FFu);
    ASSERT_EQ(GdipImageRotateFlip(Image(b), Gdiplus::Rotate180FlipNone), Gdiplus::Ok);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFF0000FFu);
    // Red is at the bottom after the half turn. 270 degrees clockwise equals a quarter turn back,
    // which brings the blue top to the left side and restores 4 x 2.
    ASSERT_EQ(GdipImageRotateFlip(Image(b), Gdiplus::Rotate270FlipNone), Gdiplus::Ok);
    EXPECT_EQ(Size(b), std::make_pair(4u, 2u));
    EXPECT_EQ(Pixel(b, 0, 0), 0xFF0000FFu) << "three turns and one back: blue on the left";
    ASSERT_EQ(GdipImageRotateFlip(Image(b), Gdiplus::RotateNoneFlipX), Gdiplus::Ok);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFFFF0000u);
}

TEST_F(GdiPlusEncodeTest, TheEncodersAndTheFilesTheyWrite) {
    UINT count = 0, size = 0;
    ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
    ASSERT_EQ(count, 5u);
    // A byte buffer, not an array of `count` structures: the reported size also covers the strings
    // the entries point to. The buffer must therefore outlive each use of MimeType.
    std::vector<uint8_t> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    // A buffer size one byte short of the reported one is refused.
    EXPECT_EQ(GdipGetImageEncoders(count, size - 1, codecs), Gdiplus::GenericError);
    ASSERT_EQ(GdipGetImageEncoders(count, size, codecs), Gdiplus::Ok);
    std::vector<std::wstring> mimes;
    for (UINT i = 0; i < count; ++i)
        mimes.push_back(codecs[i].MimeType);
    EXPECT_EQ(mimes, (std::vector<std::wstring>{L"image/bmp", L"image/jpeg", L"image/gif", L"image/tiff",
                                                L"image/png"}));

    GpBitmap* picture = Halves(30, 10, 0xFF0000, 0x00FF00);
    const struct {
        const char* name;
        const CLSID* encoder;
        // A std::string because the TIFF signature ends in a zero byte; its length of 4 is given
        // explicitly, since a plain literal would be cut to 3.
        std::string magic;
        // False for TIFF, which DecodeImage does not recognise: that file is checked by its
        // signature alone and never loaded back.
        bool readable;
    } cases[] = {{"a.bmp", &Gdiplus::EncoderBMP, "BM", true},
                 {"a.jpg", &Gdiplus::EncoderJPEG, "\xFF\xD8\xFF", true},
                 {"a.png", &Gdiplus::EncoderPNG, "\x89PNG", true},
                 {"a.gif", &Gdiplus::EncoderGIF, "GIF8", true},
                 {"a.tif", &Gdiplus::EncoderTIFF, std::string("II*\0", 4), false}};
    for (const auto& c : cases) {
        const std::string path = Path(c.name);
        ASSERT_EQ(GdipSaveImageToFile(Image(picture), Windows(path).c_str(), c.encoder, nullptr), Gdiplus::Ok)
            << c.name;
        const std::vector<uint8_t> bytes = Read(path);
        // Fatal, because the next check forms an iterator magic.size() bytes in, which must not
        // pass the end of a short file.
        ASSERT_GE(bytes.size(), c.magic.size()) << c.name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + c.magic.size()), c.magic) << c.name;
        if (!c.readable)
            continue;
        GpBitmap* back = nullptr;
        ASSERT_EQ(GdipCreateBitmapFromFile(Windows(path).c_str(), &back), Gdiplus::Ok) << c.name;
        Keep(Gdiplus::Ok, back);
        EXPECT_EQ(Size(back), std::make_pair(30u, 10u)) << c.name;
        // The tolerance of 12 allows for JPEG's losses. Columns 2 and 27 lie far from the seam at
        // column 15, where compression would smear the two colours together.
        EXPECT_TRUE(Near(Pixel(back, 2, 5), 0xFFFF0000u, 12)) << c.name << std::hex << Pixel(back, 2, 5);
        EXPECT_TRUE(Near(Pixel(back, 27, 5), 0xFF00FF00u, 12)) << c.name << std::hex << Pixel(back, 27, 5);
    }
    // An encoder id that matches none of the encoders gives FileNotFound, while a known encoder
    // with a folder that does not exist gives Win32Error.
    const CLSID unknown = {1, 2, 3, {4}};
    EXPECT_EQ(GdipSaveImageToFile(Image(picture), Windows(Path("b.x")).c_str(), &unknown, nullptr),
              Gdiplus::FileNotFound);
    EXPECT_EQ(
        GdipSaveImageToFile(Image(picture), L"Z:\\no\\such\\folder\\b.bmp", &Gdiplus::EncoderBMP, nullptr),
        Gdiplus::Win32Error);
}

TEST_F(GdiPlusEncodeTest, AJpegsExifEntriesAreItsPropertyItems) {
    std::vector<uint8_t> jpeg = telvatest::MakeJpeg(8, 4, 0x808080);
    // EXIF: little-endian TIFF, one IFD of the orientation (SHORT 6) and a camera make.
    const std::vector<uint8_t> tiff = {'I', 'I', 0x2A, 0, 8,   0,   0,   0, 2, 0,    0x12, 0x01, 3,
                                       0,   1,   0,    0, 0,   6,   0,   0, 0, 0x0F, 0x01, 2,    0,
                                       4,   0,   0,    0, 'A', 'c', 'e', 0, 0, 0,    0,    0};
    // The APP1 segment: its marker, a two-byte big-endian length filled in below, and the "Exif"
    // identifier with two zero bytes, followed by the TIFF block.
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // Has to follow the insertion above. The length counts its own two bytes but not the marker:
    // 10 + 38 bytes make 48, so 46 is stored. That fits the low byte, and the high byte stays 0.
    app1[3] = static_cast<uint8_t>(app1.size() - 2);
    // Goes right behind the two-byte start-of-image marker, so the file still begins FF D8 FF and
    // is recognised as a JPEG.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    const std::string path = Path("exif.jpg");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(jpeg.data(), 1, jpeg.size(), f);
    fclose(f);

    GpBitmap* b = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromFile(Windows(path).c_str(), &b), Gdiplus::Ok);
    Keep(Gdiplus::Ok, b);
    UINT size = 0, count = 0;
    ASSERT_EQ(GdipGetPropertySize(Image(b), &size, &count), Gdiplus::Ok);
    ASSERT_EQ(count, 2u);
    // As with the encoders, the size takes in the value bytes that the items point to, so the
    // buffer has to stay alive while they are read.
    std::vector<uint8_t> buffer(size);
    auto* items = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
    // The size must match what GdipGetPropertySize reported; even one byte more is refused.
    EXPECT_EQ(GdipGetAllPropertyItems(Image(b), size + 1, count, items), Gdiplus::InvalidParameter);
    ASSERT_EQ(GdipGetAllPropertyItems(Image(b), size, count, items), Gdiplus::Ok);
    // Items are found by id and ticked off here, so the test does not depend on their order.
    bool orientation = false, make = false;
    for (UINT i = 0; i < count; ++i) {
        if (items[i].id == PropertyTagOrientation) {
            orientation = true;
            EXPECT_EQ(items[i].type, PropertyTagTypeShort);
            ASSERT_EQ(items[i].length, 2u);
            EXPECT_EQ(*static_cast<const WORD*>(items[i].value), 6);
        }
        if (items[i].id == 0x010F) {
            make = true;
            EXPECT_EQ(items[i].type, PropertyTagTypeASCII);
            // The length includes the terminating zero, three letters and one byte, which is what
            // lets the value be compared as a C string.
            ASSERT_EQ(items[i].length, 4u);
            EXPECT_STREQ(static_cast<const char*>(items[i].value), "Ace");
        }
    }
    EXPECT_TRUE(orientation);
    EXPECT_TRUE(make);

    // A PNG has no property items. Both variables still hold the JPEG's non-zero results, so the
    // zeros below show that the call wrote them.
    GpBitmap* plain = nullptr;
    ASSERT_EQ(Load(telvatest::MakePng(3, 3, 0xFF000000), &plain), Gdiplus::Ok);
    ASSERT_EQ(GdipGetPropertySize(Image(plain), &size, &count), Gdiplus::Ok);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(size, 0u);
}

TEST_F(GdiPlusEncodeTest, AllocationFollowsTheLibrarysStart) {
    // Memory from GdipAlloc goes back through GdipFree, not through free or delete.
    void* block = GdipAlloc(16);
    EXPECT_NE(block, nullptr);
    GdipFree(block);
}

} // namespace
