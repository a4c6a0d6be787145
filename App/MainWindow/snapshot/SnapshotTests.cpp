// tools/snapshot's pictures: each window comes out at the size the window layer gives it,
// at both resolutions, and every text a window drew can be seen in its colour inside the
// rectangle it was drawn in.
#include "SnapshotWindows.h"

#include "DpiScale.h"
#include "Render.h"
#include "TelvaResource.h"
#include "TestEnv.h"

#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdlib>

namespace {

bool Near(uint32_t argb, COLORREF c) {
    auto close = [](int a, int b) { return std::abs(a - b) <= 40; };
    return close(static_cast<int>((argb >> 16) & 0xFF), GetRValue(c)) &&
           close(static_cast<int>((argb >> 8) & 0xFF), GetGValue(c)) &&
           close(static_cast<int>(argb & 0xFF), GetBValue(c));
}

// The part of a text operation's rectangle its clip lets through, in image coordinates.
RECT Visible(const win32::DrawOp& op, POINT origin, const render::Image& image) {
    RECT r = op.rect;
    if (op.clipped) {
        RECT any{0, 0, 0, 0};
        for (const RECT& c : op.clip) {
            RECT part{};
            if (IntersectRect(&part, &r, &c))
                UnionRect(&any, &any, &part);
        }
        r = any;
    }
    OffsetRect(&r, origin.x, origin.y);
    RECT bounds{0, 0, image.width, image.height};
    RECT out{};
    IntersectRect(&out, &r, &bounds);
    return out;
}

class SnapshotTest : public telvatest::TelvaTest, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        win32::SetTextMetricsProvider(nullptr);
        TelvaSetDpiScale(1.0);
        win32test::SetDpi(96);
        TelvaTest::TearDown();
    }
};

TEST_P(SnapshotTest, EachWindowAtItsSizeWithEveryTextVisible) {
    const int dpi = GetParam();
    render::UseRendererMetrics();
    TelvaSetDpiScale(dpi / 96.0);
    win32test::SetDpi(dpi);
    std::vector<std::string> shot;
    const bool ok = snapshot::ShootWindows([&](const std::string& name, HWND window) {
        shot.push_back(name);
        render::Image image = render::RenderWindow(window);
        RECT frame{};
        GetWindowRect(window, &frame);
        EXPECT_EQ(image.width, frame.right - frame.left) << name;
        EXPECT_EQ(image.height, frame.bottom - frame.top) << name;
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        origin.x -= frame.left;
        origin.y -= frame.top;
        int texts = 0;
        std::wstring drawn;
        for (const win32::DrawOp& op : win32::WindowDrawing(window, true))
            if (op.kind == win32::DrawKind::Text)
                drawn += op.text + L"|";
        // Each prompt shows what it is about.
        const std::map<std::string, std::wstring> about = {
            {"logout", L"Remove NAS from Telva"}, {"conflict-policy", L"Conflicts in Settings"},
            {"empty-folder", L"Check again"},     {"region", L"Select your region."},
            {"whats-new", L"What's New"},
        };
        if (const auto it = about.find(name); it != about.end())
            EXPECT_NE(drawn.find(it->second), std::wstring::npos) << name;
        for (const win32::DrawOp& op : win32::WindowDrawing(window, true)) {
            if (op.kind != win32::DrawKind::Text ||
                std::all_of(op.text.begin(), op.text.end(), [](wchar_t c) { return c <= L' '; }))
                continue;
            RECT r = Visible(op, origin, image);
            if (IsRectEmpty(&r))
                continue;
            ++texts;
            bool seen = false;
            for (int y = r.top; y < r.bottom && !seen; ++y)
                for (int x = r.left; x < r.right && !seen; ++x)
                    seen = Near(image.Pixel(x, y), op.textColor);
            EXPECT_TRUE(seen) << name << ": \"" << std::string(op.text.begin(), op.text.end()) << "\" at "
                              << r.left << "," << r.top;
        }
        EXPECT_GT(texts, 1) << name << " draws its texts";
        // And no text colour where no text is: the main page's empty second status line.
        if (name == "main-page") {
            HWND empty = win32test::UiDriver(window).Find(IDC_MAIN_STATUS_LINE2);
            EXPECT_TRUE(empty);
            if (!empty)
                return false;
            EXPECT_EQ(win32test::UiDriver::Text(empty), L"");
            RECT r{};
            GetWindowRect(empty, &r);
            OffsetRect(&r, -frame.left, -frame.top);
            int inked = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    inked += Near(image.Pixel(x, y), RGB(51, 51, 51)) ? 1 : 0;
            EXPECT_EQ(inked, 0);
        }
        return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(shot, (std::vector<std::string>{"main-page", "tray-popup", "message-box", "logout", "conflict-policy",
                                              "empty-folder", "region", "quick-start", "whats-new", "help-popup"}));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SnapshotTest, ::testing::Values(96, 144));

} // namespace
