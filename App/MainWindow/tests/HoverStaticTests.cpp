// The hover static as the tray pop-up's icon uses it: hover inside the inner area, leaving
// after the mouse crossed the edge band, the click that goes no further, narrow controls
// and the hand cursor.
#include "ControlTestSupport.h"
#include "HoverStatic.h"

namespace {

using telvatest::ControlTest;
using win32test::UiDriver;

constexpr int kId = 1556;
// The three codes must stay next to each other in this order, because Posted asks the host for
// everything from kHover to kClick.
constexpr UINT kHover = WM_USER + 560;
constexpr UINT kLeave = WM_USER + 561;
constexpr UINT kClick = WM_USER + 562;

class HoverStaticTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Put(m_static, L"Static", L"", SS_NOTIFY | SS_ICON, RECT{100, 100, 140, 132}, kId);
    }
    // Gives the codes in the order they came and empties the record, so each call covers one step
    // of a test.
    std::vector<UINT> Posted() {
        m_ui.Settle();
        std::vector<UINT> out = m_host.Of(kHover, kClick);
        m_host.messages.clear();
        return out;
    }
    // The static ends at (140, 132) in the host, so this point is well outside it.
    bool Away() { return m_ui.Hover(m_host.m_hWnd, POINT{400, 300}); }

    CHoverStatic m_static;
    UiDriver m_ui;
};

TEST_F(HoverStaticTest, HoverIsReportedInsideTheBandAndLeavingOnlyAfterCrossingIt) {
    // The centre of the 40 by 32 control, reached without a move over its edge band.
    ASSERT_TRUE(m_ui.Hover(m_static, POINT{20, 16}));
    EXPECT_EQ(Posted(), std::vector<UINT>{kHover});
    ASSERT_TRUE(m_ui.Hover(m_static, POINT{21, 16}));
    EXPECT_EQ(Posted(), std::vector<UINT>{kHover}) << "on every move inside";
    ASSERT_TRUE(Away());
    EXPECT_TRUE(Posted().empty()) << "a mouse that jumped in and out was never tracked";

    // x = 3 lies in the edge band. The move asks Windows for the leave message that makes kLeave
    // possible.
    ASSERT_TRUE(m_ui.Hover(m_static, POINT{3, 16}));
    EXPECT_TRUE(Posted().empty()) << "the edge band asks for leave tracking and posts nothing";
    ASSERT_TRUE(m_ui.Hover(m_static, POINT{20, 16}));
    ASSERT_TRUE(Away());
    EXPECT_EQ(Posted(), (std::vector<UINT>{kHover, kLeave}));
    for (const auto& m : m_host.messages)
        EXPECT_TRUE(m.wParam == 0 && m.lParam == 0);
}

TEST_F(HoverStaticTest, AClickIsPostedAndGoesNoFurther) {
    ASSERT_TRUE(m_ui.Click(m_static));
    m_ui.Settle();
    // Read straight from the host and not through Posted, which would empty the record that the
    // loop below goes through.
    std::vector<UINT> posted = m_host.Of(kClick, kClick);
    EXPECT_EQ(posted.size(), 1u);
    for (const auto& m : m_host.messages)
        EXPECT_FALSE(m.message == WM_COMMAND && HIWORD(m.wParam) == STN_CLICKED)
            << "the static's own click notice does not come";
}

// The band is 8 pixels wide on each side and the inner area runs from 8 to width - 8, both
// included. A width of 15 leaves nothing, 16 leaves x = 8, and 17 leaves 8 and 9.
TEST_F(HoverStaticTest, ANarrowControlHasNoInnerArea) {
    struct Case {
        int width;
        std::vector<int> hovering; // the columns that report hover
    } cases[] = {{15, {}}, {16, {8}}, {17, {8, 9}}};
    for (const Case& c : cases) {
        m_static.MoveWindow(100, 100, c.width, 40);
        // Drops whatever the move itself caused, so that seen holds only what the hovering brings.
        Posted();
        std::vector<int> seen;
        for (int x = 0; x < c.width; ++x) {
            // The control is 40 high, so y = 20 is clear of the band above and below and the width
            // alone decides.
            ASSERT_TRUE(m_ui.Hover(m_static, POINT{x, 20}));
            if (!Posted().empty())
                seen.push_back(x);
        }
        EXPECT_EQ(seen, c.hovering) << c.width << " pixels wide";
    }
}

TEST_F(HoverStaticTest, TheHandCursorIsForTheOwnerToTurnOn) {
    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    ASSERT_TRUE(m_ui.Hover(m_static, POINT{20, 16}));
    EXPECT_NE(::GetCursor(), hand);
    EXPECT_EQ(Posted(), std::vector<UINT>{kHover}) << "the messages come without the hand";
    m_static.m_bHandCursor = TRUE;
    // One pixel further on, so that the mouse really moves and the cursor is chosen again.
    ASSERT_TRUE(m_ui.Hover(m_static, POINT{21, 16}));
    EXPECT_EQ(::GetCursor(), hand);
}

} // namespace
