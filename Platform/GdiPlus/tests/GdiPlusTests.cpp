// The GDI+ stand-in as callers use it: starting the library, bitmaps from streams of GIF and
// BMP data, their size, formats and frames, the pixels of each frame as GDI+ composes an
// animation, locked pixel rectangles, GDI bitmaps made of them, and what damaged or
// oversized data answers.
#include "GdiPlus.h"
#include "GdiPlusImage.h"

#include "GdiPlusTestSupport.h"
#include "GdiRecord.h"
#include "PictureBytes.h"
#include "Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using telvatest::GifFrameSpec;
using telvatest::GifSpec;

// Pixels are written as alpha, red, green, blue from the top byte down. kClear has zero colour as
// well as zero alpha, so a cleared pixel must compare equal as a whole number.
constexpr Gdiplus::ARGB kRed = 0xFFFF0000u;
constexpr Gdiplus::ARGB kGreen = 0xFF00FF00u;
constexpr Gdiplus::ARGB kBlue = 0xFF0000FFu;
constexpr Gdiplus::ARGB kClear = 0;

using gdiplustest::GdiPlusTest;

// Colours 0 black, 1 red, 2 green, 3 blue.
GifSpec FourColours(int width, int height) {
    // Table colours carry no alpha; a decoded opaque pixel gains FF on top, so 0xFF0000 is
    // compared with kRed. Four entries take 12 bytes, which later offsets into the GIF bytes count
    // on.
    GifSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    return spec;
}

// A one-row frame of a single colour index at the top of the canvas. The disposal numbers are the
// GIF ones: 0 unspecified, 1 leave in place, 2 clear the frame's area, 3 put back what was there
// before.
GifFrameSpec Frame(int left, int width, uint8_t fill, int disposal) {
    GifFrameSpec f;
    f.left = left;
    f.width = width;
    f.fill = fill;
    f.disposal = disposal;
    return f;
}

TEST_F(GdiPlusTest, EveryCallWantsTheLibraryStartedAndAVersionItKnows) {
    // SetUp has already started the library, so it must be shut down to see the answer of an
    // unstarted one.
    GdiplusShutdown(m_token);
    GpBitmap* bitmap = nullptr;
    IStream* stream = StreamOf(telvatest::MakeBmp(2, 2, 0xFF0000));
    // The same stream is handed in again after the start, so this refusal must leave it usable.
    EXPECT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), Gdiplus::GdiplusNotInitialized)
        << "nothing works before GdiplusStartup";

    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    // Both sides of the accepted range are tried. The refused starts write to a separate token, so
    // m_token is only replaced by the start that succeeds.
    for (UINT32 version : {0u, 4u}) {
        input.GdiplusVersion = version;
        EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), Gdiplus::UnsupportedGdiplusVersion) << version;
    }
    input.GdiplusVersion = 1;
    EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), Gdiplus::InvalidParameter);
    // Restarting into m_token gives TearDown a running library in which to dispose of the bitmap,
    // and a token to shut down.
    ASSERT_EQ(GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
    EXPECT_NE(m_token, 0u);
    EXPECT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), Gdiplus::Ok);
    stream->Release();
    // This bitmap did not come through Load, so it is queued by hand.
    m_bitmaps.push_back(bitmap);
}

TEST_F(GdiPlusTest, AGifBitmapHasTheCanvasSizeAndOneTimeFramePerImage) {
    GifSpec spec = FourColours(4, 1);
    // The loop extension and the comment are blocks of their own in the file; the decoder has to
    // step over them without counting them as frames.
    spec.loopExtension = true;
    spec.comment = "made by a test";
    // The later frames are 2 and 1 pixels wide, so the width of 4 expected below can only be that
    // of the canvas, not of the last frame.
    spec.frames = {Frame(0, 4, 1, 0), Frame(1, 2, 2, 0), Frame(2, 1, 3, 0)};
    GpBitmap* b = nullptr;
    ASSERT_EQ(Load(telvatest::MakeGif(spec), &b), Gdiplus::Ok);

    UINT width = 0, height = 0, count = 0;
    EXPECT_EQ(GdipGetImageWidth(Image(b), &width), Gdiplus::Ok);
    EXPECT_EQ(GdipGetImageHeight(Image(b), &height), Gdiplus::Ok);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 1u);
    Gdiplus::PixelFormat format = 0;
    EXPECT_EQ(GdipGetImagePixelFormat(Image(b), &format), Gdiplus::Ok);
    EXPECT_EQ(format, PixelFormat8bppIndexed);
    GUID raw{};
    EXPECT_EQ(GdipGetImageRawFormat(Image(b), &raw), Gdiplus::Ok);
    EXPECT_EQ(memcmp(&raw, &Gdiplus::ImageFormatGIF, sizeof(GUID)), 0);

    EXPECT_EQ(GdipImageGetFrameDimensionsCount(Image(b), &count), Gdiplus::Ok);
    EXPECT_EQ(count, 1u);
    GUID dimension{};
    // Room for no entries is too little for the one dimension reported above.
    EXPECT_EQ(GdipImageGetFrameDimensionsList(Image(b), &dimension, 0), Gdiplus::InsufficientBuffer);
    EXPECT_EQ(GdipImageGetFrameDimensionsList(Image(b), &dimension, 1), Gdiplus::Ok);
    EXPECT_EQ(memcmp(&dimension, &Gdiplus::FrameDimensionTime, sizeof(GUID)), 0);
    EXPECT_EQ(GdipImageGetFrameCount(Image(b), &Gdiplus::FrameDimensionTime, &count), Gdiplus::Ok);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(GdipImageGetFrameCount(Image(b), &Gdiplus::FrameDimensionPage, &count),
              Gdiplus::InvalidParameter)
        << "an animation has no pages";
    // Frames count from 0, so with three frames the index 3 is the first one out of range.
    EXPECT_EQ(GdipImageSelectActiveFrame(Image(b), &Gdiplus::FrameDimensionTime, 3),
              Gdiplus::InvalidParameter)
        << "there is no fourth frame";
}

TEST_F(GdiPlusTest, EachFrameShowsTheCanvasAfterTheEarlierFramesAndTheirDisposal) {
    GifSpec spec = FourColours(4, 1);
    // Disposal takes effect before the next frame is drawn. Red fills the row and stays; green
    // covers columns 1 and 2 and is then cleared; blue covers column 0 and is then undone; the
    // last frame adds green at column 3.
    GifFrameSpec keep = Frame(0, 4, 1, 1);
    GifFrameSpec cleared = Frame(1, 2, 2, 2);
    GifFrameSpec restored = Frame(0, 2, 0, 3);
    // Explicit indexes take the place of the fill: the first pixel is blue, the second has the
    // transparent index and leaves the canvas as it is.
    restored.indexes = {3, 0};
    restored.transparent = 0;
    GifFrameSpec last = Frame(3, 1, 2, 0);
    spec.frames = {keep, cleared, restored, last};
    GpBitmap* b = nullptr;
    ASSERT_EQ(Load(telvatest::MakeGif(spec), &b), Gdiplus::Ok);

    const std::vector<std::vector<Gdiplus::ARGB>> expected = {
        {kRed, kRed, kRed, kRed},
        {kRed, kGreen, kGreen, kRed},
        // Frame 1 cleared its place; frame 2's second pixel lets that show through.
        {kBlue, kClear, kClear, kRed},
        // Frame 2 put back what lay under it.
        {kRed, kClear, kClear, kGreen},
    };
    for (UINT i = 0; i < expected.size(); ++i) {
        // An assertion, since after a failed selection the row would be read from the wrong frame.
        ASSERT_EQ(GdipImageSelectActiveFrame(Image(b), &Gdiplus::FrameDimensionTime, i), Gdiplus::Ok);
        EXPECT_EQ(Row(b, 0, 4), expected[i]) << "frame " << i;
    }
    Gdiplus::ARGB c = 0;
    // On a canvas 4 wide and 1 high, x = 4 is one past the last column and y = -1 lies above the
    // first row.
    EXPECT_EQ(GdipBitmapGetPixel(b, 4, 0, &c), Gdiplus::InvalidParameter);
    EXPECT_EQ(GdipBitmapGetPixel(b, 0, -1, &c), Gdiplus::InvalidParameter);
}

TEST_F(GdiPlusTest, InterlacedRowsLocalTablesAndFramesPastTheCanvasAreReadInPlace) {
    GifSpec spec = FourColours(2, 9);
    GifFrameSpec rows;
    rows.width = 1;
    rows.height = 9;
    // GIF stores interlaced rows in four passes: 0 and 8, then 4, then 2 and 6, then 1, 3, 5 and
    // 7. Nine rows is the least height that gives the first pass a second row. The indexes above
    // are in display order, top to bottom.
    rows.interlace = true;
    rows.indexes = {0, 1, 2, 3, 0, 1, 2, 3, 0};
    // A second frame with a table of its own, reaching one column past the canvas.
    GifFrameSpec local;
    // Covers columns 1 and 2 of a canvas that has only 0 and 1, so one pixel must be dropped and
    // not wrapped into the next row. Index 1 is blue in this frame's table but red in the shared
    // one, which shows which table was used.
    local.left = 1;
    local.width = 2;
    local.height = 1;
    local.fill = 1;
    local.colours = {0x000000, 0x0000FF};
    spec.frames = {rows, local};
    GpBitmap* b = nullptr;
    ASSERT_EQ(Load(telvatest::MakeGif(spec), &b), Gdiplus::Ok);
    const Gdiplus::ARGB black = 0xFF000000u;
    const Gdiplus::ARGB column[] = {black, kRed, kGreen, kBlue, black, kRed, kGreen, kBlue, black};
    for (int y = 0; y < 9; ++y) {
        Gdiplus::ARGB c = 0;
        ASSERT_EQ(GdipBitmapGetPixel(b, 0, y, &c), Gdiplus::Ok);
        EXPECT_EQ(c, column[y]) << "row " << y;
    }
    ASSERT_EQ(GdipImageSelectActiveFrame(Image(b), &Gdiplus::FrameDimensionTime, 1), Gdiplus::Ok);
    // Column 0 still holds the black of the first frame, because the second one starts at column
    // 1.
    EXPECT_EQ(Row(b, 0, 2), (std::vector<Gdiplus::ARGB>{black, kBlue}));
}

TEST_F(GdiPlusTest, ABmpBitmapIsOneOpaquePageOfItsOwnDepth) {
    GpBitmap* b = nullptr;
    ASSERT_EQ(Load(telvatest::MakeBmp(3, 2, 0x102030), &b), Gdiplus::Ok);
    UINT width = 0, height = 0, count = 0;
    // The statuses of these calls go unchecked; the zero start values make a call that wrote
    // nothing fail the comparisons instead.
    GdipGetImageWidth(Image(b), &width);
    GdipGetImageHeight(Image(b), &height);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    Gdiplus::PixelFormat format = 0;
    GdipGetImagePixelFormat(Image(b), &format);
    EXPECT_EQ(format, PixelFormat24bppRGB);
    GUID raw{}, dimension{};
    GdipGetImageRawFormat(Image(b), &raw);
    EXPECT_EQ(memcmp(&raw, &Gdiplus::ImageFormatBMP, sizeof(GUID)), 0);
    GdipImageGetFrameDimensionsList(Image(b), &dimension, 1);
    // A still picture lists its frames as pages, where a GIF lists them by time.
    EXPECT_EQ(memcmp(&dimension, &Gdiplus::FrameDimensionPage, sizeof(GUID)), 0);
    EXPECT_EQ(GdipImageGetFrameCount(Image(b), &Gdiplus::FrameDimensionPage, &count), Gdiplus::Ok);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Row(b, 1, 3), std::vector<Gdiplus::ARGB>(3, 0xFF102030u));
}

TEST_F(GdiPlusTest, LockedBitsAreTheActiveFrameInTheAskedFormatOnFourByteRows) {
    GifSpec spec = FourColours(3, 2);
    GifFrameSpec f;
    f.width = 3;
    f.height = 2;
    // With index 2 transparent, the rows are red, clear, blue and then blue, clear, red.
    f.indexes = {1, 2, 3, 3, 2, 1};
    f.transparent = 2;
    spec.frames = {f};
    GpBitmap* b = nullptr;
    ASSERT_EQ(Load(telvatest::MakeGif(spec), &b), Gdiplus::Ok);

    Gdiplus::BitmapData data;
    // Leaves out column 0, so the locked pixels are clear, blue and then clear, red. A row is 2 x
    // 4 = 8 bytes with no padding, so argb[2] begins the second row.
    GpRect part{1, 0, 2, 2};
    ASSERT_EQ(GdipBitmapLockBits(b, &part, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data),
              Gdiplus::Ok);
    EXPECT_EQ(data.Width, 2u);
    EXPECT_EQ(data.Height, 2u);
    EXPECT_EQ(data.Stride, 8);
    EXPECT_EQ(data.PixelFormat, PixelFormat32bppARGB);
    const auto* argb = static_cast<const uint32_t*>(data.Scan0);
    EXPECT_EQ(argb[0], kClear) << "the see-through index keeps its alpha 0";
    EXPECT_EQ(argb[1], kBlue);
    EXPECT_EQ(argb[2], kClear);
    EXPECT_EQ(argb[3], kRed);
    Gdiplus::BitmapData again;
    EXPECT_EQ(GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &again),
              Gdiplus::WrongState)
        << "a locked bitmap is locked once";
    ASSERT_EQ(GdipBitmapUnlockBits(b, &data), Gdiplus::Ok);
    // Unlocking is strictly paired with locking: a second unlock of the same data is an error.
    EXPECT_EQ(GdipBitmapUnlockBits(b, &data), Gdiplus::WrongState);

    // A null rectangle stands for the whole bitmap, three pixels wide here.
    ASSERT_EQ(GdipBitmapLockBits(b, nullptr, Gdiplus::ImageLockModeRead, PixelFormat24bppRGB, &data),
              Gdiplus::Ok);
    EXPECT_EQ(data.Stride, 12) << "nine bytes padded to twelve";
    const auto* rgb = static_cast<const uint8_t*>(data.Scan0);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0xFF) << "red, as blue, green, red";
    // Unlocked before the refusals below, because a lock still held would bring WrongState into
    // their answers.
    GdipBitmapUnlockBits(b, &data);

    // The rectangles fail by being 4 wide on 3 columns, by starting left of the bitmap and by
    // being empty. The last two rows have a good rectangle, so only the mode or the format can be
    // what is refused.
    struct Refused {
        GpRect rect;
        UINT flags;
        Gdiplus::PixelFormat format;
        GpStatus status;
    } refused[] = {
        {{0, 0, 4, 1}, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, Gdiplus::InvalidParameter},
        {{-1, 0, 1, 1}, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, Gdiplus::InvalidParameter},
        {{0, 0, 0, 1}, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, Gdiplus::InvalidParameter},
        {{0, 0, 1, 1}, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, Gdiplus::NotImplemented},
        {{0, 0, 1, 1}, Gdiplus::ImageLockModeRead, PixelFormat8bppIndexed, Gdiplus::NotImplemented},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(GdipBitmapLockBits(b, &r.rect, r.flags, r.format, &data), r.status)
            << r.rect.X << "," << r.rect.Y << " " << r.rect.Width << "x" << r.rect.Height;
}

TEST_F(GdiPlusTest, AGdiBitmapShowsTheFrameOverTheBackground) {
    GifSpec spec = FourColours(2, 1);
    GifFrameSpec f;
    f.width = 2;
    f.indexes = {1, 0};
    f.transparent = 0;
    spec.frames = {f};
    GpBitmap* b = nullptr;
    ASSERT_EQ(Load(telvatest::MakeGif(spec), &b), Gdiplus::Ok);
    HBITMAP hbm = nullptr;
    // The background is an ARGB colour, here opaque white; it must replace the transparent second
    // pixel, while the opaque red one hides it.
    ASSERT_EQ(GdipCreateHBITMAPFromBitmap(b, &hbm, 0xFFFFFFFFu), Gdiplus::Ok);
    auto pixels = win32::ImageOf(hbm);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->width, 2);
    EXPECT_EQ(pixels->bgra[0], kRed);
    EXPECT_EQ(pixels->bgra[1], 0xFFFFFFFFu) << "the see-through pixel shows the white background";
    // The GDI bitmap belongs to the caller and is not in the fixture's list, so the test deletes
    // it.
    DeleteObject(hbm);
}

TEST_F(GdiPlusTest, DamagedOrOversizedDataIsRefusedWithoutReadingPastIt) {
    GifSpec spec = FourColours(8, 8);
    GifFrameSpec f;
    f.width = 8;
    f.height = 8;
    for (int i = 0; i < 64; ++i)
        f.indexes.push_back(static_cast<uint8_t>(i % 4));
    spec.frames = {f, f};
    const std::vector<uint8_t> good = telvatest::MakeGif(spec);
    ASSERT_FALSE(good.empty());

    std::vector<uint8_t> huge = good;
    // Bytes 6 to 9 hold the canvas width and height. The product is 4294836225, which just fits 32
    // bits, while four bytes for each pixel would not.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF; // a 65535 x 65535 canvas
    // Drops only the closing byte, so both frames are still complete.
    std::vector<uint8_t> noTrailer(good.begin(), good.end() - 1);
    // The first image's data cut in the middle: the bytes stop inside its sub-blocks.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 46);
    std::vector<uint8_t> notPicture = {'G', 'I', 'F', '9', '9', 'a', 0, 0};

    // The three errors are told apart: UnknownImageFormat when no signature matches,
    // InvalidParameter when a known format is broken or cut short, and OutOfMemory when the
    // claimed size is past the limit.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        GpStatus status;
    } cases[] = {
        {"empty", {}, Gdiplus::UnknownImageFormat},
        {"unknown signature", notPicture, Gdiplus::UnknownImageFormat},
        {"canvas past the limit", huge, Gdiplus::OutOfMemory},
        {"cut inside the first image", cut, Gdiplus::InvalidParameter},
        {"only the header", std::vector<uint8_t>(good.begin(), good.begin() + 13), Gdiplus::InvalidParameter},
        {"bitmap header alone", std::vector<uint8_t>{'B', 'M', 0, 0}, Gdiplus::InvalidParameter},
        {"whole frames without the trailer", noTrailer, Gdiplus::Ok},
    };
    for (const Case& c : cases) {
        GpBitmap* b = nullptr;
        EXPECT_EQ(Load(c.bytes, &b), c.status) << c.what;
        if (c.status != Gdiplus::Ok) {
            EXPECT_EQ(b, nullptr) << c.what;
        }
    }

    // An image descriptor claiming more pixels than the limit is refused before its data.
    GifSpec wide = FourColours(1, 1);
    wide.frames = {f};
    std::vector<uint8_t> bytes = telvatest::MakeGif(wide);
    ASSERT_FALSE(bytes.empty());
    gdiplus::DecodedImage image;
    // Decoded directly, because the bitmap calls show only the canvas and would hide the frame's
    // own size.
    EXPECT_EQ(gdiplus::DecodeImage(bytes.data(), bytes.size(), image), Gdiplus::Ok)
        << "an 8 x 8 image on a 1 x 1 canvas is kept whole, drawn clipped";
    ASSERT_EQ(image.frames.size(), 1u);
    EXPECT_EQ(image.frames[0].width, 8);
    // This comes to 33, where the image descriptor starts; the check on its 2C marker guards the
    // patch if the layout of the made GIF changes.
    const size_t at = 13 + 12 + 8; // after the header, the 4-colour table, the control extension
    ASSERT_EQ(bytes[at], 0x2C);
    // After the marker come two bytes each for left and top, so width is at +5 and height at +7;
    // both become 65535.
    bytes[at + 5] = bytes[at + 6] = bytes[at + 7] = bytes[at + 8] = 0xFF;
    // `image` still holds the frame of the successful call, so the check after this proves that a
    // refusal empties it.
    EXPECT_EQ(gdiplus::DecodeImage(bytes.data(), bytes.size(), image), Gdiplus::OutOfMemory);
    EXPECT_TRUE(image.frames.empty()) << "nothing half-read is handed on";
}

TEST_F(GdiPlusTest, ADecodedImageKeepsEachFramesOwnPictureDelayAndDisposal) {
    GifSpec spec = FourColours(4, 4);
    GifFrameSpec a = Frame(1, 2, 1, 2);
    a.top = 3;
    a.delay = 50;
    GifFrameSpec b = Frame(0, 1, 2, 0);
    // Leaves out the block that carries delay and disposal. The decoder marks this with a delay of
    // -1, which stays distinct from a stored delay of 0, and falls back to disposal 0.
    b.control = false;
    spec.frames = {a, b};
    const std::vector<uint8_t> bytes = telvatest::MakeGif(spec);
    gdiplus::DecodedImage image;
    ASSERT_EQ(gdiplus::DecodeImage(bytes.data(), bytes.size(), image), Gdiplus::Ok);
    EXPECT_EQ(image.format, gdiplus::ImageFormat::Gif);
    ASSERT_EQ(image.frames.size(), 2u);
    EXPECT_EQ(image.frames[0].left, 1);
    EXPECT_EQ(image.frames[0].top, 3);
    EXPECT_EQ(image.frames[0].width, 2);
    EXPECT_EQ(image.frames[0].height, 1);
    EXPECT_EQ(image.frames[0].delay, 50);
    EXPECT_EQ(image.frames[0].disposal, 2);
    // Two pixels, the frame's own 2 x 1 picture, not the 16 of the canvas.
    EXPECT_EQ(image.frames[0].argb, std::vector<uint32_t>(2, kRed));
    EXPECT_EQ(image.frames[1].delay, -1) << "no graphic control extension";
    EXPECT_EQ(image.frames[1].disposal, 0);
    // Index 2 is one past the last frame, and composing it gives no pixels at all.
    EXPECT_TRUE(gdiplus::ComposeFrame(image, 2).empty());
}

} // namespace
