// The photo preview and the connection test's gauge: a photo scaled to fill the control and
// centred, the placeholder for files that are no photo, an empty path keeping the picture;
// the gauge's ring, its percentage and the two speed panels as the dialog leaves them.
#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "GdiPlus.h"
#include "ImagePreviewStatic.h"
#include "PictureBytes.h"
#include "TestConnectionStatic.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32::DrawOp;

// Each test gets its own GDI+ session and a control with a 100 x 100 client area, the size from
// which the expected rectangles are worked out.
class PreviewTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        // GDI+ has to be running before InitGraphics can make a graphics object, and the token
        // kept here is what TearDown needs to end the session.
        ASSERT_EQ(GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
        Put(m_preview, L"STATIC", L"", SS_OWNERDRAW, RECT{10, 10, 110, 110}, 1600);
        ASSERT_TRUE(m_preview.InitGraphics());
        ASSERT_NE(m_preview.m_pGraphics, nullptr);
    }
    void TearDown() override {
        m_preview.DestroyWindow();
        // GDI+ objects must be deleted before GdiplusShutdown. The control is a member and
        // outlives TearDown, so its pointer is cleared to keep it from naming a deleted object.
        if (m_preview.m_pGraphics) {
            GdipDeleteGraphics(m_preview.m_pGraphics);
            m_preview.m_pGraphics = nullptr;
        }
        GdiplusShutdown(m_token);
        ControlTest::TearDown();
    }
    // Writes a JPEG of the given size and returns its path with a drive letter in front. The path
    // is widened byte by byte, which holds for plain ASCII names. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    CString WritePhoto(const char* name, int width, int height) {
        const std::vector<uint8_t> bytes = telvatest::MakeJpeg(width, height, 0x4080C0);
        const std::string path = ScratchFolder("photos") + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return CString((L"Z:" + std::wstring(path.begin(), path.end())).c_str());
    }
    // The images drawn since the last look.
    std::vector<DrawOp> Drawn() {
        // The drawing is read before it is cleared, so two calls in a row give the new images and
        // then none. This hides the base class's Drawn, which takes a window.
        std::vector<DrawOp> images = OfKind(win32::WindowDrawing(m_preview.m_hWnd), DrawKind::Image);
        win32::ClearWindowDrawing(m_preview.m_hWnd);
        return images;
    }

    telvatest::FakeApplication m_app;
    ULONG_PTR m_token = 0;
    CImagePreviewStatic m_preview;
};

TEST_F(PreviewTest, APhotoFillsTheControlCentredWithItsOverflowCut) {
    // The larger of the two ratios sets the scale. For 400 x 200 these are 100/400 and 100/200, so
    // 0.5 wins and the photo becomes 200 x 100; the spare width is split as (100 - 200) / 2 = -50.
    // The 30 x 30 photo is enlarged, and the upper-case extension must count as a photo too.
    struct Case {
        const char* name;
        int width, height;
        RECT drawn;
    } cases[] = {
        {"wide.jpg", 400, 200, RECT{-50, 0, 150, 100}},
        {"tall.JPEG", 200, 400, RECT{0, -50, 100, 150}},
        {"square.jpg", 30, 30, RECT{0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        win32::ClearWindowDrawing(m_preview.m_hWnd);
        const CString path = WritePhoto(c.name, c.width, c.height);
        // No paint is asked for between this call and the look at the drawing, so setting the path
        // must itself draw the photo.
        m_preview.SetImagePath(path);
        const std::vector<DrawOp> images = Drawn();
        ASSERT_EQ(images.size(), 1u) << c.name;
        EXPECT_EQ(images[0].rect.left, c.drawn.left) << c.name;
        EXPECT_EQ(images[0].rect.top, c.drawn.top) << c.name;
        EXPECT_EQ(images[0].rect.right, c.drawn.right) << c.name;
        EXPECT_EQ(images[0].rect.bottom, c.drawn.bottom) << c.name;
        ASSERT_TRUE(images[0].image);
        // The image is known by the full path it was loaded from, which shows that this case's
        // file was drawn and not the previous one.
        EXPECT_EQ(images[0].image->name, L"file:" + std::wstring(path.GetString())) << c.name;
    }
    EXPECT_EQ(m_preview.m_lastStatus, Gdiplus::Ok);
}

TEST_F(PreviewTest, AFileThatIsNoPhotoShowsThePlaceholderAndAnEmptyPathKeepsThePicture) {
    // One name has no extension and the other has one that is no photo's. The test writes neither
    // file, so the path is what decides here.
    for (const wchar_t* path : {L"Z:/photos/README", L"Z:/photos/notes.txt"}) {
        m_preview.SetImagePath(path);
        const std::vector<DrawOp> images = Drawn();
        ASSERT_EQ(images.size(), 1u);
        ASSERT_TRUE(images[0].image);
        EXPECT_EQ(images[0].image->name, L"#464");
        EXPECT_EQ(images[0].rect.left, 0);
        EXPECT_EQ(images[0].rect.right, 101) << "stretched one pixel past the client area";
        EXPECT_EQ(images[0].rect.bottom, 101);
        EXPECT_EQ(images[0].sourceRect.right, images[0].image->width) << "the whole placeholder";
    }
    // The empty path must neither replace the remembered path nor cause a redraw, so the last path
    // of the loop is still there.
    m_preview.SetImagePath(L"");
    EXPECT_EQ(m_preview.m_strImagePath, L"Z:/photos/notes.txt");
    EXPECT_TRUE(Drawn().empty());

    // A photo's name whose file cannot be read draws nothing and keeps GDI+'s answer.
    m_preview.SetImagePath(L"Z:/photos/missing.png");
    EXPECT_TRUE(Drawn().empty());
    // The extension passes as a photo's, so loading is tried and fails. The placeholder does not
    // step in for this case; the failure shows in the status alone.
    EXPECT_EQ(m_preview.m_lastStatus, Gdiplus::Win32Error);
}

class GaugeTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Put(m_gauge, L"STATIC", L"", 0, RECT{0, 0, 500, 100}, 1601);
    }
    // Invalidate marks the whole control and UpdateWindow paints it at once, so the result shows
    // the members as they are set at the time of the call.
    win32::Drawing Paint() {
        m_gauge.Invalidate();
        m_gauge.UpdateWindow();
        return ControlTest::Drawn(m_gauge.m_hWnd);
    }
    // Returns a reference into the drawing passed in, so the caller must keep that drawing alive
    // while using it. With no pie the test is marked as failed, and the static empty entry still
    // gives a valid reference whose missing points stop the caller at its size check.
    const DrawOp& ThePie(const win32::Drawing& d) {
        static const DrawOp none;
        for (const DrawOp& op : d)
            if (op.kind == DrawKind::Pie)
                return op;
        ADD_FAILURE() << "no pie";
        return none;
    }

    CTestConnectionStatic m_gauge;
};

TEST_F(GaugeTest, BeforeATestTheRingIsAllLightWithNoughtPercentAndNoSpeeds) {
    const win32::Drawing d = Paint();
    // The ring's square is 64 pixels at x 20, centred in the 100-pixel height.
    const DrawOp& pie = ThePie(d);
    ASSERT_EQ(pie.points.size(), 2u);
    EXPECT_EQ(pie.rect.left, 20);
    // (100 - 64) / 2 = 18 pixels are left above the ring.
    EXPECT_EQ(pie.rect.top, 18);
    EXPECT_EQ(pie.points[0].x, pie.points[1].x) << "from 12 o'clock round to itself: the whole ring";
    EXPECT_EQ(pie.points[0].y, pie.points[1].y);
    EXPECT_EQ(pie.brushColor, RGB(205, 241, 178));
    ASSERT_TRUE(TextOp(d, L"0"));
    EXPECT_EQ(TextOp(d, L"0")->textColor, RGB(81, 179, 8));
    ASSERT_TRUE(TextOp(d, L"%"));

    // Both panels draw the same dash and the same unit, so these are gathered by hand to check the
    // two of each. The pointers lead into d, which lives until the test ends.
    std::vector<const DrawOp*> dashes, units;
    for (const DrawOp& op : d) {
        if (op.kind == DrawKind::Text && op.text == L"-")
            dashes.push_back(&op);
        if (op.kind == DrawKind::Text && op.text == L" KB/s")
            units.push_back(&op);
    }
    ASSERT_EQ(dashes.size(), 2u);
    ASSERT_EQ(units.size(), 2u);
    for (const DrawOp* op : dashes)
        EXPECT_EQ(op->textColor, RGB(2, 192, 36));
    for (const DrawOp* op : units)
        EXPECT_EQ(op->textColor, RGB(102, 102, 102));
    const DrawOp* upload = TextOp(d, L"Upload");
    const DrawOp* download = TextOp(d, L"Download");
    ASSERT_TRUE(upload);
    ASSERT_TRUE(download);
    EXPECT_EQ(upload->rect.left, 109) << "20 + 64 + 25";
    EXPECT_GT(download->rect.left, upload->rect.right) << "the download panel follows";
}

// The end point is centre plus radius times sine across and minus cosine down, at 3.6 degrees for
// each percent: 25 gives 90 degrees and (52 + 32, 50). At 100 the end is one pixel left of the
// start, because equal points, as at nought percent, make GDI fill the whole ring again.
TEST_F(GaugeTest, ThePiesEndPointFollowsThePercentageClockwiseFromTwelve) {
    // The ring's centre is (52, 50) with a radius of 32.
    struct Case {
        double percent;
        POINT end;
        const wchar_t* shown;
    } cases[] = {
        {25, POINT{84, 50}, L"25"},
        {75, POINT{20, 50}, L"75"},
        {100, POINT{51, 18}, L"100"},
        {37.9, POINT{52 + 22, 50 + 23}, L"37"}, // 136.44 degrees, each offset cut towards 0
    };
    for (const Case& c : cases) {
        m_gauge.m_dPercent = c.percent;
        const win32::Drawing d = Paint();
        const DrawOp& pie = ThePie(d);
        ASSERT_EQ(pie.points.size(), 2u) << c.percent;
        EXPECT_EQ(pie.points[0].x, 52) << "it starts at 12 o'clock";
        EXPECT_EQ(pie.points[0].y, 18);
        EXPECT_EQ(pie.points[1].x, c.end.x) << c.percent;
        EXPECT_EQ(pie.points[1].y, c.end.y) << c.percent;
        // The number is cut and not rounded: 37.9 shows as 37.
        EXPECT_TRUE(TextOp(d, c.shown)) << c.percent;
    }
}

} // namespace
