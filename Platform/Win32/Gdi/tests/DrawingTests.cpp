// The recording device context and the screen a test plays: text measured by the one
// provider (the deterministic built-in one or an installed one) for extents, metrics and
// DrawText's layout; resolution, system colours, metrics, work area, cursor and task bar
// from the screen record; shapes, text and fills recorded with their pens, brushes, fonts
// and colours; a memory bitmap's drawing copied into a window; pixels drawn stretched for
// the picture libraries.
#include "GdiInternal.h"
#include "UserTestSupport.h"

#include "TestEnv.h"

namespace {

using telvatest::TelvaTest;
using usertest::MakeWindow;
using usertest::Recorder;

// Plays the drawing calls against a fixed screen and then reads back what was measured or
// recorded. Most tests draw into a window or memory bitmap, fetch its list of operations and
// compare kinds, order and attributes; no pixels are compared. Expected numbers follow from the
// font height or from the provider a test installs. The fixture resets the shared recorder before
// a test and puts the built-in text provider back after it, since both outlive a single test.
class UserDrawing : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Recorder::Get().Reset();
    }
    void TearDown() override {
        win32::SetTextMetricsProvider(nullptr);
        TelvaTest::TearDown();
    }
};

// The sign of the height does not affect the built-in measurements, but the recorded font keeps
// it.
HFONT Font(int height, int weight = FW_NORMAL) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
}

// Every character is 10 pixels wide but "i", which is 3; lines are 20 high.
class FixedMetrics : public win32::TextMetricsProvider {
public:
    void Metrics(const LOGFONTW&, TEXTMETRICW& tm) override {
        tm = TEXTMETRICW{};
        tm.tmHeight = 20;
        tm.tmAscent = 16;
        tm.tmDescent = 4;
        tm.tmAveCharWidth = 10;
        tm.tmMaxCharWidth = 10;
    }
    // The narrow "i" shows up code that multiplies a count by an average width instead of adding
    // up each character.
    int Advance(const LOGFONTW&, wchar_t ch) override { return ch == L'i' ? 3 : 10; }
};

TEST_F(UserDrawing, TextIsMeasuredByTheOneProvider) {
    HDC dc = GetDC(nullptr);
    HFONT font = Font(-14);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, L"Telva", 5, &size));
    EXPECT_EQ(size.cx, 5 * 7) << "the built-in provider: (14 + 1) / 2 pixels a character";
    EXPECT_EQ(size.cy, 14);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 14);

    // DT_CALCRECT: one line, then words wrapped into a width, then a cut with an ellipsis.
    RECT r{0, 0, 0, 0};
    // The rectangle starts without width, but a single line is neither wrapped nor cut, so right
    // becomes 11 characters of 7 pixels, 77.
    EXPECT_EQ(DrawTextW(dc, L"New sharing", -1, &r, DT_CALCRECT | DT_SINGLELINE), 14);
    EXPECT_EQ(r.right, 11 * 7);
    r = RECT{0, 0, 60, 0};
    // "one two" takes 49 pixels and a third word would make it 91. "three four" would take 70, so
    // "four" gets its own line.
    DrawTextW(dc, L"one two three four", -1, &r, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(r.bottom, 3 * 14) << "\"one two\", \"three\", \"four\" in 60 pixels";
    EXPECT_LE(r.right, 60);

    // The font and DC stay the same, so the new numbers can come only from the provider.
    win32::SetTextMetricsProvider(std::make_shared<FixedMetrics>());
    ASSERT_TRUE(GetTextExtentPoint32W(dc, L"list", 4, &size));
    EXPECT_EQ(size.cx, 10 + 3 + 10 + 10) << "an installed provider answers every measure";
    EXPECT_EQ(size.cy, 20);
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmAveCharWidth, 10);
    // The font has to leave the DC before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
}

TEST_F(UserDrawing, TheScreenComesFromItsRecord) {
    // The parts fit together: the task bar fills the 40 rows between the bottom of the work area,
    // 760, and that of the screen, 800.
    win32test::ScreenConfig screen;
    screen.dpi = 120;
    screen.bounds = RECT{0, 0, 1280, 800};
    screen.workArea = RECT{0, 0, 1280, 760};
    screen.taskbar = RECT{0, 760, 1280, 800};
    screen.cursor = POINT{640, 400};
    win32test::SetScreen(screen);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    // 16 pixels at 96 dpi scale to 16 * 120 / 96 = 20.
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 20) << "small icons follow the resolution";
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.bottom, 760);
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 640);
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    ASSERT_NE(tray, nullptr) << "the task bar is there to be found";
    RECT bar{};
    GetWindowRect(tray, &bar);
    EXPECT_EQ(bar.top, 760);
    MONITORINFO monitor{};
    // The size has to be filled in first, since GetMonitorInfoW uses it to recognise the
    // structure.
    monitor.cbSize = sizeof(monitor);
    HMONITOR nearest = MonitorFromRect(&bar, MONITOR_DEFAULTTONEAREST);
    ASSERT_TRUE(GetMonitorInfoW(nearest, &monitor));
    EXPECT_EQ(monitor.rcWork.bottom, 760) << "the monitor's work area is the screen's";
    EXPECT_EQ(monitor.rcMonitor.right, 1280);
    // Lies wholly outside the screen, so the two flags must give different answers: none, or the
    // nearest monitor.
    RECT away{-5000, -5000, -4000, -4000};
    EXPECT_EQ(MonitorFromRect(&away, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromRect(&away, MONITOR_DEFAULTTONEAREST), nearest);
    win32test::SetSysColor(COLOR_HIGHLIGHT, RGB(1, 2, 3));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(1, 2, 3));
    win32test::SetSystemMetric(SM_CXVSCROLL, 21);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 21);
}

TEST_F(UserDrawing, ShapesTextAndCopiesAreRecordedWithTheirLooks) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 300, 200});
    ASSERT_NE(w, nullptr);
    // The first paint is done and its record cleared, so that the indexes used below start at this
    // test's own drawing.
    UpdateWindow(w);
    win32::ClearWindowDrawing(w);
    HDC dc = GetDC(w);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(170, 165, 0));
    HBRUSH brush = CreateSolidBrush(RGB(255, 204, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    RoundRect(dc, 10, 10, 28, 23, 8, 5);
    // Moving records nothing by itself; the line that follows carries both end points.
    MoveToEx(dc, 0, 50, nullptr);
    LineTo(dc, 100, 50);
    // The old pen and brush go back in, yet the recorded shape must still have the looks it was
    // drawn with.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    HFONT font = Font(-10, FW_BOLD);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(47, 47, 47));
    SetBkMode(dc, TRANSPARENT);
    RECT box{10, 10, 28, 23};
    DrawTextW(dc, L"9+", -1, &box, DT_CENTER | DT_SINGLELINE);
    // The font is still 10 high, so a character takes 5 pixels and the 19 characters need 95. In
    // 40 pixels, five characters and the dots fit: "A nam...".
    RECT cut{0, 100, 40, 120};
    DrawTextW(dc, L"A name far too long", -1, &cut, DT_SINGLELINE | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);

    // Drawn into a memory bitmap, then copied into the window.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 50, 20);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    RECT all{0, 0, 50, 20};
    // The memory bitmap needs drawing of its own, since the copy is checked by what it brings
    // along.
    FillRect(mem, &all, brush);
    BitBlt(dc, 200, 150, 50, 20, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBitmap);
    // The memory DC is gone before the record is read, so the copy cannot depend on it.
    DeleteDC(mem);
    ReleaseDC(w, dc);

    win32::Drawing drawing = win32::WindowDrawing(w);
    // Round rectangle, line, two texts and the copy. The checks below would read past the end of a
    // shorter record.
    ASSERT_GE(drawing.size(), 5u);
    const win32::DrawOp& round = drawing[0];
    EXPECT_EQ(round.kind, win32::DrawKind::RoundRect);
    EXPECT_EQ(round.rect.right, 28);
    EXPECT_EQ(round.corner.cx, 8);
    EXPECT_EQ(round.corner.cy, 5);
    EXPECT_EQ(round.penColor, RGB(170, 165, 0));
    EXPECT_EQ(round.penWidth, 2);
    EXPECT_EQ(round.brushColor, RGB(255, 204, 0));
    const win32::DrawOp& line = drawing[1];
    EXPECT_EQ(line.kind, win32::DrawKind::Line);
    ASSERT_EQ(line.points.size(), 2u);
    EXPECT_EQ(line.points[1].x, 100) << "the end point is kept; a renderer leaves it out";
    const win32::DrawOp& text = drawing[2];
    EXPECT_EQ(text.kind, win32::DrawKind::Text);
    EXPECT_EQ(text.text, L"9+");
    EXPECT_EQ(text.textColor, RGB(47, 47, 47));
    EXPECT_EQ(text.bkMode, TRANSPARENT);
    EXPECT_EQ(text.font.lfHeight, -10);
    EXPECT_EQ(text.font.lfWeight, FW_BOLD);
    EXPECT_STREQ(text.font.lfFaceName, L"Tahoma");
    EXPECT_TRUE(text.format & DT_CENTER);
    const win32::DrawOp& ellipsis = drawing[3];
    ASSERT_EQ(ellipsis.kind, win32::DrawKind::Text);
    // The exact cut is left open; it only has to be shorter and end in dots.
    EXPECT_LT(ellipsis.text.size(), std::wstring(L"A name far too long").size());
    EXPECT_EQ(ellipsis.text.substr(ellipsis.text.size() - 3), L"...") << "what is drawn, after the cut";
    // Taken from the end, as the last thing drawn into the window.
    const win32::DrawOp& copy = drawing.back();
    ASSERT_EQ(copy.kind, win32::DrawKind::Blit);
    EXPECT_EQ(copy.rect.left, 200);
    // Both are asserted because the next checks dereference the source and read its first entry.
    ASSERT_TRUE(copy.source);
    ASSERT_FALSE(copy.source->empty());
    EXPECT_EQ(copy.source->front().kind, win32::DrawKind::FillRect);
    EXPECT_EQ(copy.source->front().brushColor, RGB(255, 204, 0))
        << "the copy carries the bitmap's own drawing";

    // A paint of the whole client area starts the record again.
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    // Looks only for the old shape, so whatever the repaint itself draws does not matter.
    for (const auto& op : win32::WindowDrawing(w))
        EXPECT_NE(op.kind, win32::DrawKind::RoundRect);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(font);
    DeleteObject(bitmap);
    DestroyWindow(w);
}

TEST_F(UserDrawing, PixelsDrawnForAPictureLibraryAreOneImageWithTheirSourcePart) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 100, 100});
    ASSERT_NE(w, nullptr);
    UpdateWindow(w);
    win32::ClearWindowDrawing(w);
    auto pixels = std::make_shared<win32::ImagePixels>();
    pixels->width = 4;
    pixels->height = 2;
    // Eight values for 4 x 2 pixels.
    pixels->bgra.assign(8, 0xFF0000FFu);
    pixels->name = L"file:Z:/a.png";
    HDC dc = GetDC(w);
    // Shifts everything by 5, which shows that the record is in device pixels: -50 becomes -45 and
    // 150 becomes 155.
    SetViewportOrgEx(dc, 5, 0, nullptr);
    // The source part is the two middle columns, while the target reaches beyond the window on
    // both sides. Neither rectangle may be clipped in the record.
    EXPECT_TRUE(win32::DrawImagePixels(dc, RECT{-50, 0, 150, 100}, pixels, RECT{1, 0, 3, 2}));
    // Cleared first, so that the code read afterwards comes from the failing call.
    SetLastError(0);
    EXPECT_FALSE(win32::DrawImagePixels(dc, RECT{0, 0, 1, 1}, nullptr, RECT{}));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ReleaseDC(w, dc);
    SetLastError(0);
    // The pixels are valid this time, so the released DC is the only reason to fail.
    EXPECT_FALSE(win32::DrawImagePixels(dc, RECT{0, 0, 1, 1}, pixels, RECT{})) << "a released DC is no DC";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    win32::Drawing drawing = win32::WindowDrawing(w);
    // Exactly one entry: the two failed calls left nothing behind.
    ASSERT_EQ(drawing.size(), 1u);
    EXPECT_EQ(drawing[0].kind, win32::DrawKind::Image);
    EXPECT_EQ(drawing[0].rect.left, -45) << "in device pixels, past the window's edge";
    EXPECT_EQ(drawing[0].rect.right, 155);
    EXPECT_EQ(drawing[0].sourceRect.left, 1);
    EXPECT_EQ(drawing[0].sourceRect.right, 3);
    // Compares pointers: the record shares the caller's image instead of holding a copy.
    EXPECT_EQ(drawing[0].image, pixels);
    DestroyWindow(w);
}

} // namespace

namespace {

TEST_F(UserDrawing, TheFramesDrawingOutlivesClientPaintsUntilTheFrameIsPaintedAgain) {
    COLORREF frameColour = RGB(1, 2, 3);
    // The colour is captured by reference, so changing the variable later changes what the next
    // frame paint draws.
    Recorder::Get().On(WM_NCPAINT, [&frameColour](HWND h, UINT, WPARAM, LPARAM, LRESULT& result) {
        // A window DC covers the frame as well as the client area. What is drawn through it must
        // be marked as frame, which the lambda below checks.
        HDC dc = GetWindowDC(h);
        HBRUSH brush = CreateSolidBrush(frameColour);
        RECT all{0, 0, 100, 50};
        FrameRect(dc, &all, brush);
        // The brush goes at once; the record keeps its colour, not the handle.
        DeleteObject(brush);
        ReleaseDC(h, dc);
        result = 0;
        return true;
    });
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE | WS_BORDER, nullptr, 0, RECT{0, 0, 100, 50});
    ASSERT_NE(w, nullptr);
    auto frames = [w] {
        // Collects the colours in order, so a frame that was added instead of replaced would show
        // up as a second entry.
        std::vector<COLORREF> out;
        for (const auto& op : win32::WindowDrawing(w))
            if (op.kind == win32::DrawKind::FrameRect) {
                EXPECT_TRUE(op.frame);
                out.push_back(op.brushColor);
            }
        return out;
    };
    UpdateWindow(w);
    EXPECT_EQ(frames(), std::vector<COLORREF>{RGB(1, 2, 3)});
    // Marks the client area alone, so the frame is not painted again and its earlier drawing has
    // to survive.
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(frames(), std::vector<COLORREF>{RGB(1, 2, 3)})
        << "a paint of the whole client area leaves the frame";
    // Takes effect only when the frame is next painted, which the call below brings about without
    // moving or resizing the window.
    frameColour = RGB(4, 5, 6);
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    UpdateWindow(w);
    EXPECT_EQ(frames(), std::vector<COLORREF>{RGB(4, 5, 6)}) << "the frame painted again replaces it";
    DestroyWindow(w);
}

// Once a record is long, what a later operation paints over completely is no longer kept: a
// picture redrawn in one place, as an animation's frames are, keeps only what can still be
// seen. A short record keeps everything in order.
TEST_F(UserDrawing, WhatIsPaintedOverIsNoLongerKept) {
    HDC screen = GetDC(nullptr);
    HDC frame = CreateCompatibleDC(screen);
    HBITMAP frameBitmap = CreateCompatibleBitmap(screen, 40, 40);
    HGDIOBJ oldFrame = SelectObject(frame, frameBitmap);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 255));
    const RECT all{0, 0, 40, 40};
    // Gives the source some drawing of its own before it is copied in the cases below.
    FillRect(frame, &all, red);

    using Draw = void (*)(HDC target, HDC source, HBRUSH red, HBRUSH hatch);
    struct Case {
        const char* what;
        Draw draw;
        // Whether the operation covers the line and the square drawn before it, so that both are
        // dropped.
        bool hides;
    } cases[] = {
        {"a copy over all of it",
         [](HDC t, HDC s, HBRUSH, HBRUSH) { BitBlt(t, 0, 0, 40, 40, s, 0, 0, SRCCOPY); }, true},
        {"a solid fill over all of it",
         [](HDC t, HDC, HBRUSH r, HBRUSH) {
             // Reaches past the bitmap on every side: covering means containing the earlier
             // drawing, not matching its bounds.
             RECT a{-5, -5, 45, 45};
             FillRect(t, &a, r);
         },
         true},
        {"a copy over part of it",
         [](HDC t, HDC s, HBRUSH, HBRUSH) { BitBlt(t, 0, 0, 40, 8, s, 0, 0, SRCCOPY); }, false},
        {"a copy with a see-through colour",
         [](HDC t, HDC s, HBRUSH, HBRUSH) {
             // The see-through colour is the red that fills the source, so this copy hides
             // nothing.
             TransparentBlt(t, 0, 0, 40, 40, s, 0, 0, 40, 40, RGB(255, 0, 0));
         },
         false},
        {"a blend",
         [](HDC t, HDC s, HBRUSH, HBRUSH) {
             // At a constant alpha of 128 the old drawing shines through.
             BLENDFUNCTION blend{AC_SRC_OVER, 0, 128, 0};
             AlphaBlend(t, 0, 0, 40, 40, s, 0, 0, 40, 40, blend);
         },
         false},
        {"an inverting copy",
         [](HDC t, HDC s, HBRUSH, HBRUSH) { BitBlt(t, 0, 0, 40, 40, s, 0, 0, SRCINVERT); }, false},
        {"a hatched fill",
         [](HDC t, HDC, HBRUSH, HBRUSH h) {
             RECT a{0, 0, 40, 40};
             FillRect(t, &a, h);
         },
         false},
        {"a copy clipped to part of it",
         [](HDC t, HDC s, HBRUSH, HBRUSH) {
             // The copy names the full area, but the clip lets only 8 columns through. The clip,
             // and not just the rectangle, has to count.
             HRGN part = CreateRectRgn(0, 0, 8, 40);
             SelectClipRgn(t, part);
             BitBlt(t, 0, 0, 40, 40, s, 0, 0, SRCCOPY);
             // The clip is removed again, so the rest of the case draws unclipped.
             SelectClipRgn(t, nullptr);
             DeleteObject(part);
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh bitmap, so its record starts empty and the counts do not carry
        // over.
        HDC target = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
        HGDIOBJ old = SelectObject(target, bitmap);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
        HGDIOBJ oldPen = SelectObject(target, pen);
        // Text is never taken as covered: these make the record long.
        for (size_t i = 0; i < win32::gdi::kDrawingKeptWhole; ++i)
            TextOutW(target, 2, 2, L"kept", 4);
        // These two are what a covering operation should remove: a line and a filled square, both
        // well inside the bitmap.
        MoveToEx(target, 5, 5, nullptr);
        LineTo(target, 30, 30);
        RECT square{10, 10, 20, 20};
        FillRect(target, &square, red);
        SelectObject(target, oldPen);
        c.draw(target, frame, red, hatch);
        const win32::Drawing drawing = win32::BitmapDrawing(bitmap);
        std::vector<win32::DrawKind> kinds;
        for (const auto& op : drawing)
            kinds.push_back(op.kind);
        const size_t texts = win32::gdi::kDrawingKeptWhole;
        // A covering operation leaves the texts and itself, hence 1. Otherwise line, square and
        // operation all stay, hence 3. Asserted, because the indexes below rely on it.
        ASSERT_EQ(kinds.size(), texts + (c.hides ? 1u : 3u)) << c.what;
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), win32::DrawKind::Text), static_cast<long>(texts))
            << c.what << ": text may run outside its box, so it stays";
        if (!c.hides) {
            // What remains keeps its order, right behind the texts.
            EXPECT_EQ(kinds[texts], win32::DrawKind::Line) << c.what;
            EXPECT_EQ(kinds[texts + 1], win32::DrawKind::FillRect) << c.what;
        }
        SelectObject(target, old);
        DeleteObject(pen);
        DeleteObject(bitmap);
        DeleteDC(target);
    }

    // An animation's frames, each copied over the one before: only the last is kept.
    HDC picture = CreateCompatibleDC(screen);
    HBITMAP pictureBitmap = CreateCompatibleBitmap(screen, 40, 40);
    HGDIOBJ oldPicture = SelectObject(picture, pictureBitmap);
    // Fills the record exactly up to the limit. Each copy covers the one before, yet nothing is
    // dropped until the limit is passed.
    for (size_t i = 0; i < win32::gdi::kDrawingKeptWhole; ++i)
        StretchBlt(picture, 0, 0, 40, 40, frame, 0, 0, 40, 40, SRCCOPY);
    EXPECT_EQ(win32::BitmapDrawing(pictureBitmap).size(), win32::gdi::kDrawingKeptWhole)
        << "kept whole so far";
    for (int i = 0; i < 2000; ++i) {
        StretchBlt(picture, 0, 0, 40, 40, frame, 0, 0, 40, 40, SRCCOPY);
        // Checked in every round, so that growth in between is noticed and the failing round is
        // named.
        ASSERT_LE(win32::BitmapDrawing(pictureBitmap).size(), win32::gdi::kDrawingKeptWhole) << i;
    }
    SelectObject(picture, oldPicture);
    DeleteObject(pictureBitmap);
    DeleteDC(picture);

    SelectObject(frame, oldFrame);
    DeleteObject(frameBitmap);
    DeleteDC(frame);
    // Deleted last, since each case above was handed these brushes.
    DeleteObject(red);
    DeleteObject(hatch);
    ReleaseDC(nullptr, screen);
}

} // namespace
