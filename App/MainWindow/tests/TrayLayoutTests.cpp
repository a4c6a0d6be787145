// The balloon's cut title and text, and the tray pop-up's place beside the clicked point
// for each taskbar edge and near the screen's edges.
#include "TrayLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring Repeat(size_t n) {
    std::wstring s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<wchar_t>(L'a' + i % 26);
    return s;
}

TEST(TrayBalloonText, LongTitlesAndTextsKeepTheirHeadAndTail) {
    EXPECT_EQ(std::wstring(TrayCutBalloonText(nullptr, 64)), L"");
    EXPECT_EQ(std::wstring(TrayCutBalloonText(L"", 64)), L"");
    struct Case {
        size_t length, limit, tail;
    };
    for (const Case c :
         {Case{63, 64, 0}, Case{64, 64, 52}, Case{100, 64, 52}, Case{255, 256, 0}, Case{256, 256, 244}}) {
        const std::wstring in = Repeat(c.length);
        const std::wstring out(TrayCutBalloonText(in.c_str(), c.limit));
        if (!c.tail) {
            EXPECT_EQ(out, in) << c.length;
            continue;
        }
        EXPECT_EQ(out.size(), c.limit - 1) << c.length;
        EXPECT_EQ(out, in.substr(0, 8) + L"..." + in.substr(in.size() - c.tail)) << c.length;
    }
    const std::wstring chinese(40, L'\u540C');
    EXPECT_EQ(std::wstring(TrayCutBalloonText(chinese.c_str(), 64)), chinese);
}

TEST(TrayPopupPlace, BesideThePointWhereItFits) {
    const RECT screen{0, 0, 1920, 1080};
    const int W = 300, H = 400;
    // Taskbar at the bottom: the work area ends above it; a click on it opens the pop-up above and left.
    const RECT bottomWork{0, 0, 1920, 1040};
    const RECT bottomBar{0, 1040, 1920, 1080};
    EXPECT_EQ(TrayPopupRect(1800, 1060, W, H, bottomWork, &bottomBar), CRect(1495, 655, 1795, 1055));
    // Taskbar on the right: the pop-up goes left of the point.
    const RECT rightWork{0, 0, 1860, 1080};
    const RECT rightBar{1860, 0, 1920, 1080};
    EXPECT_EQ(TrayPopupRect(1890, 1000, W, H, rightWork, &rightBar), CRect(1585, 595, 1885, 995));
    // Taskbar at the top or left (edge 0): the work area is used as it is, so a click near
    // the top puts the pop-up below the point, near the left to its right.
    const RECT topWork{0, 40, 1920, 1080};
    const RECT topBar{0, 0, 1920, 40};
    EXPECT_EQ(TrayPopupRect(1800, 20, W, H, topWork, &topBar), CRect(1495, 25, 1795, 425));
    const RECT leftWork{60, 0, 1920, 1080};
    const RECT leftBar{0, 0, 60, 1080};
    EXPECT_EQ(TrayPopupRect(30, 1000, W, H, leftWork, &leftBar), CRect(35, 595, 335, 995));
    // Without a taskbar window the work area alone counts.
    EXPECT_EQ(TrayPopupRect(10, 10, W, H, screen, nullptr), CRect(15, 15, 315, 415));
    // Room to the left and above, but not for the pop-up and its gap: clamped at 0.
    EXPECT_EQ(TrayPopupRect(304, 404, W, H, screen, nullptr), CRect(0, 0, 299, 399));
}

} // namespace
