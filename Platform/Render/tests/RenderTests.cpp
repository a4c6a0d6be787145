// The renderer: what a window recorded lands on the image where it was drawn, in its
// colours, inside its clip; the face's metrics are the widths the text is drawn with; a
// memory bitmap's copy and the window frame come out at the window's size; the PNG file
// reads back as the image.
#include "Render.h"

#include "TestEnv.h"
#include "User.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

using telvatest::TelvaTest;

constexpr COLORREF kRed = RGB(220, 30, 30);
constexpr COLORREF kBlue = RGB(20, 40, 200);

uint32_t Argb(COLORREF c) {
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

bool IsDark(uint32_t p) {
    return ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128;
}

class RenderTest : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"RenderTestWindow";
        RegisterClassW(&wc);
    }
    void TearDown() override {
        if (m_window)
            DestroyWindow(m_window);
        win32::SetTextMetricsProvider(nullptr);
        TelvaTest::TearDown();
    }
    HWND Window(DWORD style, int width, int height) {
        m_window = CreateWindowExW(0, L"RenderTestWindow", L"Render", style | WS_VISIBLE, 0, 0, width, height,
                                   nullptr, nullptr, nullptr, nullptr);
        UpdateWindow(m_window);
        win32::ClearWindowDrawing(m_window);
        return m_window;
    }
    static HFONT Font(int height) {
        return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    }
    // The columns of an image row range that hold a dark pixel: first and last, or -1.
    static std::pair<int, int> DarkColumns(const render::Image& image, RECT area) {
        int first = -1, last = -1;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (IsDark(image.Pixel(x, y))) {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
        return {first, last};
    }

    HWND m_window = nullptr;
};

TEST_F(RenderTest, ShapesLandWhereTheyWereDrawnInsideTheirClip) {
    HWND w = Window(WS_POPUP, 200, 120);
    HDC dc = GetDC(w);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT box{10, 10, 30, 30};
    FillRect(dc, &box, red);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, 0, 50, nullptr);
    LineTo(dc, 100, 50);
    SelectObject(dc, oldPen);
    // Clipped to its left half: the right half stays as it was.
    HRGN clip = CreateRectRgn(100, 80, 130, 110);
    SelectClipRgn(dc, clip);
    RECT wide{100, 80, 160, 110};
    FillRect(dc, &wide, red);
    SelectClipRgn(dc, nullptr);
    ReleaseDC(w, dc);

    render::Image image = render::RenderWindow(w);
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 120);
    EXPECT_EQ(image.Pixel(10, 10), Argb(kRed));
    EXPECT_EQ(image.Pixel(29, 29), Argb(kRed));
    EXPECT_NE(image.Pixel(30, 30), Argb(kRed)) << "a rectangle's right and bottom edges are outside it";
    EXPECT_EQ(image.Pixel(0, 50), Argb(kBlue));
    EXPECT_EQ(image.Pixel(99, 50), Argb(kBlue));
    EXPECT_NE(image.Pixel(100, 50), Argb(kBlue)) << "a line's last point is not drawn";
    EXPECT_NE(image.Pixel(50, 49), Argb(kBlue)) << "a one-pixel pen covers one row";
    EXPECT_EQ(image.Pixel(129, 95), Argb(kRed));
    EXPECT_NE(image.Pixel(130, 95), Argb(kRed)) << "the clip keeps the fill out";
    DeleteObject(red);
    DeleteObject(pen);
    DeleteObject(clip);
}

TEST_F(RenderTest, TextIsDrawnWithinTheWidthTheMetricsGaveTheLayout) {
    render::UseRendererMetrics();
    HWND w = Window(WS_POPUP, 300, 100);
    HDC dc = GetDC(w);
    HFONT font = Font(-14);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SIZE narrow{}, wide{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, L"iiii", 4, &narrow));
    ASSERT_TRUE(GetTextExtentPoint32W(dc, L"WWWW", 4, &wide));
    EXPECT_LT(narrow.cx * 2, wide.cx) << "the face's own widths, not one width for every character";
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_GE(tm.tmHeight, 14);

    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    RECT line{20, 10, 280, 40};
    DrawTextW(dc, L"Telva keeps", -1, &line, DT_SINGLELINE | DT_LEFT | DT_TOP);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, L"Telva keeps", 11, &extent));
    RECT empty{20, 60, 280, 90};
    DrawTextW(dc, L"", -1, &empty, DT_SINGLELINE);
    SelectObject(dc, oldFont);
    ReleaseDC(w, dc);

    render::Image image = render::RenderWindow(w);
    auto [first, last] = DarkColumns(image, RECT{0, 10, 300, 10 + tm.tmHeight});
    ASSERT_GE(first, 0) << "the text is drawn";
    EXPECT_GE(first, 20);
    EXPECT_LE(first, 23);
    EXPECT_LE(last, 20 + extent.cx) << "the last glyph ends where the layout measured";
    EXPECT_GE(last, 20 + extent.cx - 4);
    EXPECT_EQ(DarkColumns(image, RECT{0, 10 + tm.tmHeight, 300, 100}).first, -1) << "nothing below the line";
    DeleteObject(font);
}

TEST_F(RenderTest, AFramedWindowWithACopiedBitmapIsWrittenAsPng) {
    HWND w = Window(WS_OVERLAPPEDWINDOW, 240, 160);
    RECT window{}, client{};
    GetWindowRect(w, &window);
    GetClientRect(w, &client);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    HDC dc = GetDC(w);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 20);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{0, 0, 40, 20};
    FillRect(mem, &all, red);
    BitBlt(dc, 5, 5, 40, 20, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
    ReleaseDC(w, dc);

    render::Image image = render::RenderWindow(w);
    ASSERT_EQ(image.width, window.right - window.left);
    ASSERT_EQ(image.height, window.bottom - window.top);
    const int x0 = origin.x - window.left, y0 = origin.y - window.top;
    EXPECT_EQ(image.Pixel(x0 + 5, y0 + 5), Argb(kRed)) << "the copy lies in client coordinates";
    EXPECT_EQ(image.Pixel(x0 + 44, y0 + 24), Argb(kRed));
    EXPECT_NE(image.Pixel(x0 + 45, y0 + 25), Argb(kRed));

    const std::string file = ScratchFolder("png") + "/window.png";
    std::string error;
    ASSERT_TRUE(render::WritePng(image, file, error)) << error;
    cairo_surface_t* back = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), image.width);
    EXPECT_EQ(cairo_image_surface_get_height(back), image.height);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(back) +
                                                        (y0 + 5) * cairo_image_surface_get_stride(back));
    EXPECT_EQ(row[x0 + 5], Argb(kRed));
    cairo_surface_destroy(back);
    EXPECT_FALSE(render::WritePng(image, ScratchFolder("png") + "/no/such/folder/x.png", error));
    EXPECT_FALSE(error.empty());
    DeleteObject(bitmap);
    DeleteObject(red);
}

} // namespace
