// Buffered painting as programs load it from uxtheme.dll, and icons drawn into a 32-bit
// DIB: blended by their alpha, or through their mask when they have none.
#include "BufferedPaint.h"
#include "LastError.h"
#include "Modules.h"
#include "User.h"

#include "TestEnv.h"

#include <vector>

namespace {

// Checks buffered painting and icon drawing pixel by pixel on a bitmap two pixels wide. Target
// gives direct access to the pixels of a selected DIB, and Icon builds an icon from two colours
// and two mask values, so each test can give its two pixels opposite roles. The first test follows
// a buffer from begin through drawing and editing to the copy at its end; the second draws
// straight to the target through the mask.
class BufferedPaint : public telvatest::TelvaTest {
protected:
    // A 2 x 1 DIB selected into a new memory DC.
    struct Target {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = nullptr;
        uint32_t* bits = nullptr;
        HGDIOBJ previous = nullptr;
        Target() {
            BITMAPINFO info{};
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
            // bits points into the bitmap's own memory, so tests see drawing without copying it
            // out. It is valid only as long as the bitmap.
            bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
            previous = SelectObject(dc, bitmap);
        }
        ~Target() {
            // The bitmap is taken out of the DC before it is deleted, and the DC goes last.
            SelectObject(dc, previous);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
    };
    static HICON Icon(std::vector<uint32_t> colours, std::vector<uint32_t> mask) {
        // Both vectors must hold two values, one for each pixel of the 2 x 1 bitmaps.
        HBITMAP colour = CreateBitmap(2, 1, 1, 32, colours.data());
        HBITMAP andMask = CreateBitmap(2, 1, 1, 32, mask.data());
        ICONINFO info{TRUE, 1, 0, andMask, colour};
        HICON icon = CreateIconIndirect(&info);
        // The icon has its own copies of the bitmaps, so these can go. The caller destroys the
        // icon.
        DeleteObject(colour);
        DeleteObject(andMask);
        return icon;
    }
};

TEST_F(BufferedPaint, TheBufferIsDrawnIntoFixedUpAndCopiedToItsTarget) {
    // The upper-case spelling has to find the module too.
    HMODULE uxtheme = LoadLibraryW(L"UXTHEME.DLL");
    ASSERT_NE(uxtheme, nullptr);
    EXPECT_EQ(GetProcAddress(uxtheme, "BeginBufferedPaint"), reinterpret_cast<FARPROC>(&BeginBufferedPaint))
        << "the three functions are found by name";
    EXPECT_NE(GetProcAddress(uxtheme, "GetBufferedPaintBits"), nullptr);
    EXPECT_NE(GetProcAddress(uxtheme, "EndBufferedPaint"), nullptr);
    FreeLibrary(uxtheme);

    Target target;
    // A pattern that must not show up in the buffer: the zero expected below for the second pixel
    // proves that the buffer was erased and does not start from the target.
    target.bits[0] = target.bits[1] = 0x12345678u;
    const RECT rect = {0, 0, 2, 1};
    BP_PAINTPARAMS params = {sizeof(params), BPPF_ERASE, nullptr, nullptr};
    HDC paint = nullptr;
    HPAINTBUFFER buffer = BeginBufferedPaint(target.dc, &rect, BPBF_DIB, &params, &paint);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(paint, nullptr);
    // One opaque and one fully transparent pixel. The mask is clear for both, so only the alpha
    // can keep the second one from being drawn.
    HICON icon = Icon({0xFF102030u, 0x00000000u}, {0, 0});
    EXPECT_TRUE(DrawIconEx(paint, 0, 0, icon, 2, 1, 0, nullptr, DI_NORMAL));
    RGBQUAD* pixels = nullptr;
    int row = 0;
    ASSERT_EQ(GetBufferedPaintBits(buffer, &pixels, &row), S_OK);
    // The row length is in pixels, not bytes.
    EXPECT_EQ(row, 2);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(pixels)[0], 0xFF102030u) << "an opaque pixel as it is";
    EXPECT_EQ(reinterpret_cast<uint32_t*>(pixels)[1], 0u) << "a transparent one over the erased buffer";
    // Only the alpha byte changes, turning 0 into 0x80000000. Finding that value in the target
    // shows that direct edits are copied as well.
    pixels[1].rgbReserved = 0x80;
    EXPECT_EQ(EndBufferedPaint(buffer, TRUE), S_OK);
    EXPECT_EQ(target.bits[0], 0xFF102030u) << "copied into the target's bitmap";
    EXPECT_EQ(target.bits[1], 0x80000000u);
    EXPECT_EQ(EndBufferedPaint(buffer, TRUE), E_INVALIDARG) << "a buffer ends once";
    DestroyIcon(icon);

    const RECT empty = {0, 0, 0, 0};
    // paint still holds the earlier DC, so the null expected below shows that a failed call clears
    // it.
    EXPECT_EQ(BeginBufferedPaint(target.dc, &empty, BPBF_DIB, &params, &paint), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(paint, nullptr);
}

TEST_F(BufferedPaint, AnIconWithoutAlphaIsDrawnThroughItsMask) {
    Target target;
    target.bits[0] = target.bits[1] = 0x00AABBCCu;
    // Neither colour has alpha, so the mask decides: zero draws the pixel and white keeps the
    // background.
    HICON icon = Icon({0x00102030u, 0x00000000u}, {0, 0x00FFFFFFu});
    EXPECT_TRUE(DrawIconEx(target.dc, 0, 0, icon, 2, 1, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(target.bits[0], 0x00102030u) << "the mask clear: the icon's colour, no alpha of its own";
    EXPECT_EQ(target.bits[1], 0x00AABBCCu) << "the mask set: the background stays";
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    uint32_t mask[2] = {};
    BITMAPINFO format{};
    // The negative height asks for rows from the top down.
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_EQ(GetDIBits(nullptr, info.hbmMask, 0, 1, mask, &format, DIB_RGB_COLORS), 1);
    // The top byte is masked off because only the colour part tells whether the mask is set.
    EXPECT_EQ(mask[0] & 0xFFFFFFu, 0u);
    EXPECT_NE(mask[1] & 0xFFFFFFu, 0u) << "the icon gives its mask back";
    // GetIconInfo hands out new bitmaps, which the caller must delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

} // namespace
