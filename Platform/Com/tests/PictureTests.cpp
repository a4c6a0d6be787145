// Streams over global memory and the OLE pictures loaded from them: reading, seeking and
// the fixed size of a memory stream; a picture's HIMETRIC size at the screen's resolution,
// what it is made of for BMP and GIF data, how Render draws it, and what other data answers.
#include "OlePicture.h"
#include "Stream.h"

#include "GdiRecord.h"
#include "Memory.h"
#include "PictureBytes.h"
#include "TestEnv.h"
#include "UserTestHooks.h"
#include "Win32.h"

#include <cstring>
#include <vector>

namespace {

// Also the base of PictureTest, which uses BlockOf to build the streams its pictures load from.
class StreamTest : public telvatest::TelvaTest {
protected:
    // The new block belongs to the caller until a stream created with TRUE takes it over.
    static HGLOBAL BlockOf(const std::vector<uint8_t>& bytes) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        // The data pointer of an empty vector may be null, so nothing is copied then.
        if (!bytes.empty())
            memcpy(GlobalLock(block), bytes.data(), bytes.size());
        return block;
    }
    // LARGE_INTEGER is a union that takes no 64-bit number directly, and Seek wants one by value.
    static LARGE_INTEGER Offset(LONGLONG v) {
        LARGE_INTEGER l;
        l.QuadPart = v;
        return l;
    }
};

TEST_F(StreamTest, AMemoryStreamReadsSeeksAndWritesWithinItsBlock) {
    HGLOBAL block = BlockOf({1, 2, 3, 4, 5});
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), E_INVALIDARG);
    // FALSE leaves the block with the test, which frees it at the end, after both streams are
    // released.
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);

    uint8_t buf[8] = {};
    ULONG n = 0;
    EXPECT_EQ(stream->Read(buf, 3, &n), S_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buf[2], 3);
    // Three of the five bytes are gone, so a request for eight gives the last two. The next read,
    // at the end, gives zero bytes and still succeeds.
    EXPECT_EQ(stream->Read(buf, 8, &n), S_OK) << "a short read is no failure";
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(stream->Read(buf, 8, &n), S_OK);
    EXPECT_EQ(n, 0u);

    ULARGE_INTEGER at{};
    // Two back from the end of five bytes is position 3. Going four back from there would give -1,
    // which is refused.
    EXPECT_EQ(stream->Seek(Offset(-2), STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 3u);
    EXPECT_EQ(stream->Seek(Offset(-4), STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION) << "before the start";
    EXPECT_EQ(stream->Seek(Offset(0), 7, &at), STG_E_INVALIDFUNCTION);
    // From position 1 the two-byte write below covers bytes 1 and 2 and leaves the stream at 3.
    EXPECT_EQ(stream->Seek(Offset(1), STREAM_SEEK_SET, &at), S_OK);
    const uint8_t nine[] = {9, 9};
    EXPECT_EQ(stream->Write(nine, 2, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(static_cast<uint8_t*>(block)[1], 9) << "the stream writes the block in place";
    // Three bytes from position 3 would need a block of six. The whole write is refused; the two
    // bytes that would fit are not written either.
    EXPECT_EQ(stream->Write(nine, 3, &n), STG_E_MEDIUMFULL) << "the block cannot grow";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(block)[3], 4) << "a refused write changes nothing";
    ULARGE_INTEGER size{};
    size.QuadPart = 9;
    EXPECT_EQ(stream->SetSize(size), STG_E_MEDIUMFULL);

    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));

    IStream* clone = nullptr;
    // The refused write and SetSize did not move the stream, so both streams stand at 3. The clone
    // reads bytes 3 and 4 to the end, yet the original can still read one.
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Read(buf, 8, &n), S_OK);
    EXPECT_EQ(n, 2u) << "the clone starts where the stream was";
    EXPECT_EQ(stream->Read(buf, 1, &n), S_OK);
    EXPECT_EQ(n, 1u) << "and keeps a position of its own";
    HGLOBAL under = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(clone, &under), S_OK);
    EXPECT_EQ(under, block);
    clone->Release();
    stream->Release();
    GlobalFree(block);
}

class PictureTest : public StreamTest {
protected:
    // Loads a picture from a copy of the bytes and checks the result code. A size of 0 here means
    // the length of the bytes, so a test that wants to pass 0 to OleLoadPicture itself has to call
    // it directly. The caller releases the picture it gets.
    IPicture* Load(const std::vector<uint8_t>& bytes, HRESULT expected = S_OK, LONG size = 0) {
        IStream* stream = nullptr;
        // TRUE hands the block to the stream, which frees it with its last reference; the test
        // must not free it.
        EXPECT_EQ(CreateStreamOnHGlobal(BlockOf(bytes), TRUE, &stream), S_OK);
        IPicture* picture = nullptr;
        EXPECT_EQ(OleLoadPicture(stream, size ? size : static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&picture)),
                  expected);
        // The tests use the picture after this release, so it must not count on the caller keeping
        // the stream.
        stream->Release();
        return picture;
    }
    static SIZE Himetric(IPicture* p) {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        EXPECT_EQ(p->get_Width(&w), S_OK);
        EXPECT_EQ(p->get_Height(&h), S_OK);
        return SIZE{w, h};
    }
    // Renders the picture upright into a memory bitmap and gives back what was drawn.
    static win32::Drawing Rendered(IPicture* p, RECT to) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        // 64 by 64 has room for the rectangles the tests draw, the largest of which ends at 36,
        // 21.
        HBITMAP target = CreateCompatibleBitmap(screen, 64, 64);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, target);
        const SIZE him = Himetric(p);
        // HIMETRIC heights count upwards from the bottom. The source therefore starts at the full
        // height and runs by a negative height, which puts the top row at the top of the target; a
        // positive height from 0 would turn the picture over.
        EXPECT_EQ(p->Render(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, him.cy, him.cx,
                            -him.cy, nullptr),
                  S_OK);
        // The bitmap has to leave the device context before it can be deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        win32::Drawing d = win32::BitmapDrawing(target);
        DeleteObject(target);
        return d;
    }
};

TEST_F(PictureTest, ABmpPictureIsItsBitmapSizedInHimetricAtTheScreensResolution) {
    IPicture* p = Load(telvatest::MakeBmp(32, 16, 0x336699));
    ASSERT_TRUE(p);
    SHORT type = 0;
    EXPECT_EQ(p->get_Type(&type), S_OK);
    EXPECT_EQ(type, PICTYPE_BITMAP);
    const SIZE him = Himetric(p);
    // 846.67 rounds up to 847, and 16 pixels give 423.33, which rounds down to 423.
    EXPECT_EQ(him.cx, 847) << "32 pixels at 96 per inch: 32 / 96 * 2540";
    EXPECT_EQ(him.cy, 423);
    OLE_HANDLE handle = 0;
    EXPECT_EQ(p->get_Handle(&handle), S_OK);
    // OLE_HANDLE is a 32-bit integer, so it is widened to pointer size before it becomes a handle.
    // The bitmap remains the picture's, and the test does not delete it.
    auto pixels = win32::ImageOf(reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(handle)));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 32);
    EXPECT_EQ(pixels->bgra[0], 0xFF336699u);

    // The target is 32 by 16, the same as the bitmap, so source and target rectangles have equal
    // sizes.
    win32::Drawing drawn = Rendered(p, RECT{4, 5, 36, 21});
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].kind, win32::DrawKind::Blit);
    EXPECT_EQ(drawn[0].rect.left, 4);
    EXPECT_EQ(drawn[0].rect.bottom, 21);
    EXPECT_EQ(drawn[0].sourceRect.top, 0) << "the upright source starts at the top row";
    EXPECT_EQ(drawn[0].sourceRect.bottom, 16);
    EXPECT_EQ(drawn[0].sourceRect.right, 32);
    EXPECT_EQ(drawn[0].flags & 0x10000u, 0u) << "an opaque picture is copied, not blended";
    p->Release();

    // The resolution is changed before the load. 30 / 144 * 2540 is 529.17, while 96 per inch
    // would have given 794.
    win32test::SetDpi(144);
    p = Load(telvatest::MakeBmp(30, 30, 0));
    ASSERT_TRUE(p);
    EXPECT_EQ(Himetric(p).cx, 529) << "30 pixels at 144 per inch";
    p->Release();
}

TEST_F(PictureTest, AGifPictureIsItsFirstImageAtItsOwnSizeWithItsSeeThroughKept) {
    telvatest::GifSpec spec;
    spec.width = 20;
    spec.height = 20;
    spec.colours = {0x000000, 0xFF0000};
    telvatest::GifFrameSpec first;
    // This image covers only 4 by 2 of the 20 by 20 canvas, so a size taken from the canvas or
    // from the second frame would show up in the checks below.
    first.left = 5;
    first.top = 6;
    first.width = 4;
    first.height = 2;
    // Index 1 is red and index 0 is the transparent one, so the first pixel comes out as opaque
    // red, 0xFFFF0000, and the second as 0.
    first.indexes = {1, 0, 1, 0, 1, 0, 1, 0};
    first.transparent = 0;
    telvatest::GifFrameSpec second;
    second.width = 20;
    second.height = 20;
    spec.frames = {first, second};
    IPicture* p = Load(telvatest::MakeGif(spec));
    ASSERT_TRUE(p);
    EXPECT_EQ(Himetric(p).cx, MulDiv(4, 2540, 96));
    EXPECT_EQ(Himetric(p).cy, MulDiv(2, 2540, 96));
    win32::Drawing drawn = Rendered(p, RECT{5, 6, 9, 8});
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NE(drawn[0].flags & 0x10000u, 0u) << "see-through pixels are blended by their alpha";
    ASSERT_TRUE(drawn[0].image);
    EXPECT_EQ(drawn[0].image->bgra[0], 0xFFFF0000u);
    EXPECT_EQ(drawn[0].image->bgra[1], 0u);
    p->Release();
}

TEST_F(PictureTest, DataThatIsNoPictureOrAnotherInterfaceIsRefused) {
    Load({'h', 'e', 'l', 'l', 'o'}, CTL_E_INVALIDPICTURE);
    const std::vector<uint8_t> bmp = telvatest::MakeBmp(2, 2, 0);
    // The stated size is one byte more than the stream holds.
    Load(bmp, CTL_E_INVALIDPICTURE, static_cast<LONG>(bmp.size() + 1));
    // The last four bytes are dropped while the header stays as it was, so the data ends too
    // early. Load passes the shortened length.
    std::vector<uint8_t> cut(bmp.begin(), bmp.end() - 4);
    Load(cut, CTL_E_INVALIDPICTURE);
    Load(telvatest::MakePng(2, 2, 0xFF000000u), CTL_E_INVALIDPICTURE); // a photo, not a picture here

    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(BlockOf(bmp), TRUE, &stream), S_OK);
    // Starts as a non-null value, so the null check below proves that the refused call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleLoadPicture(stream, 0, FALSE, IID_IStream, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The same stream is used again, so the refusal before must leave it fit for loading.
    EXPECT_EQ(OleLoadPicture(stream, 0, FALSE, IID_IPicture, &object), S_OK) << "0 reads to the end";
    static_cast<IPicture*>(object)->Release();
    stream->Release();
}

} // namespace
