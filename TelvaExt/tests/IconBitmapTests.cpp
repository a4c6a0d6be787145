// Menu bitmaps made from icons: the premultiplied pixels of an icon with and without its
// own alpha, one bitmap per icon id, and none where the menus cannot show them.
#include "IconBitmapCache.h"

#include "TestEnv.h"
#include "User.h"

#include <vector>

namespace {

constexpr uint32_t kBlue = 0xFF2060C0u;

class IconBitmapTest : public telvatest::TelvaTest {
protected:
    // A 16 x 16 icon from colours and an AND mask (a pixel not zero: transparent).
    static HICON MakeIcon(const std::vector<uint32_t>& colours, const std::vector<uint32_t>& mask) {
        HBITMAP colour = CreateBitmap(16, 16, 1, 32, colours.data());
        HBITMAP andMask = CreateBitmap(16, 16, 1, 32, mask.data());
        ICONINFO info{TRUE, 8, 8, andMask, colour};
        HICON icon = CreateIconIndirect(&info);
        DeleteObject(colour);
        DeleteObject(andMask);
        return icon;
    }
    // The bitmap's pixels, top row first.
    static std::vector<uint32_t> Pixels(HBITMAP bitmap) {
        std::vector<uint32_t> pixels(16 * 16);
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        format.bmiHeader.biWidth = 16;
        format.bmiHeader.biHeight = -16;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 16, pixels.data(), &format, DIB_RGB_COLORS), 16);
        return pixels;
    }
};

TEST_F(IconBitmapTest, AnIconsOwnAlphaIsKeptAndAnIconWithoutItGetsItFromItsMask) {
    IconBitmapCache cache;
    std::vector<uint32_t> colours(256, 0), clear(256, 0);
    for (int i = 0; i < 256; i += 2)
        colours[static_cast<size_t>(i)] = kBlue; // every other pixel opaque, the rest transparent
    HICON withAlpha = MakeIcon(colours, clear);
    HBITMAP bitmap = cache.ConvertIcon(withAlpha);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Pixels(bitmap), colours) << "copied unchanged";
    DeleteObject(bitmap);
    DestroyIcon(withAlpha);

    std::vector<uint32_t> plain(256, 0x00336699u), mask(256, 0), expected(256, 0xFF336699u);
    for (int i = 0; i < 16; ++i) {
        mask[static_cast<size_t>(i)] = 0x00FFFFFFu; // the top row is masked out
        plain[static_cast<size_t>(i)] = 0;
        expected[static_cast<size_t>(i)] = 0;
    }
    HICON withoutAlpha = MakeIcon(plain, mask);
    bitmap = cache.ConvertIcon(withoutAlpha);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Pixels(bitmap), expected) << "opaque where the mask is clear, nothing where it is set";
    DeleteObject(bitmap);
    DestroyIcon(withoutAlpha);
}

TEST_F(IconBitmapTest, EachIconIsMadeOnceAndNothingWithoutMenusThatShowAlpha) {
    IconBitmapCache cache;
    HMODULE self = GetModuleHandleW(nullptr);
    HBITMAP first = cache.GetIconBitmap(self, 205);
    ASSERT_NE(first, nullptr) << "the library's sync symbol";
    EXPECT_EQ(cache.GetIconBitmap(self, 205), first) << "the same bitmap again";
    EXPECT_NE(cache.GetIconBitmap(self, 206), first);
    EXPECT_EQ(cache.GetIconBitmap(self, 999), nullptr) << "no such icon";

    win32test::MachineRecordForTest().majorVersion = 5;
    IconBitmapCache old;
    EXPECT_EQ(old.GetIconBitmap(self, 205), nullptr) << "no buffered painting before Vista";
    EXPECT_EQ(old.GetIconBitmap(self, 205), nullptr) << "and no failure kept";
}

} // namespace
