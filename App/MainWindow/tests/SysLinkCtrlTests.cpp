// The dialogs' link control: a press reported to the dialog and kept from the SysLink
// window, Space and Enter swallowed, sizing to the text without its tags, and the timer
// that gives the arrow back once the mouse has left.
#include "ControlTestSupport.h"
#include "SysLinkCtrl.h"

#include "UserControls.h"

namespace {

using telvatest::ControlTest;
using win32test::UiDriver;

// A host that also notes the notices its links send.
class LinkHost : public telvatest::RecordingHost {
public:
    std::vector<UINT> notices;

protected:
    // Notes the code while the sender's NMHDR is still valid, then lets the recording host handle
    // the message as usual.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY)
            notices.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        return RecordingHost::WindowProc(message, wParam, lParam);
    }
};

// The links are made as plain SysLink windows on a host of their own, and most are then subclassed
// by the control under test. That shows both what the control tells its parent and what still gets
// through to the SysLink window.
class SysLinkCtrlTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(m_links.CreateEx(0, nullptr, L"Links", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                                     nullptr, nullptr));
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, and then there is no window
        // to destroy.
        if (m_links.m_hWnd)
            m_links.DestroyWindow();
        ControlTest::TearDown();
    }
    // For a child window the menu argument carries the control id.
    HWND Link(const wchar_t* text, RECT r, int id) {
        return ::CreateWindowExW(0, WC_LINK, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, m_links.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
    // The underlined GUI font's line height under the ten-pixel metrics.
    static int LineHeight() {
        LOGFONTW lf{};
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        // A font height is negative when it gives the character height and positive for the cell
        // height, so the sign is dropped. Zero asks for a default, taken as 12 here.
        return lf.lfHeight ? std::abs(static_cast<int>(lf.lfHeight)) : 12;
    }

    LinkHost m_links;
    UiDriver m_ui;
};

TEST_F(SysLinkCtrlTest, APressIsPostedToTheDialogAndGoesNoFurther) {
    CSysLinkCtrl link;
    ASSERT_TRUE(link.SubclassWindow(Link(L"<a>Learn more about this</a>", RECT{10, 10, 310, 40}, 1648)));
    ASSERT_TRUE(m_ui.Click(link, POINT{20, 8}));
    m_ui.Settle();
    // Exactly one message must come from the whole click, press and release together.
    ASSERT_EQ(m_links.Of(WM_TELVA_LINK_CLICKED, WM_TELVA_LINK_CLICKED).size(), 1u);
    EXPECT_EQ(m_links.messages.back().lParam, reinterpret_cast<LPARAM>(&link));
    EXPECT_TRUE(m_links.notices.empty()) << "the SysLink window never saw the press";
    EXPECT_TRUE(win32test::ShellExecuteCalls().empty());
}

TEST_F(SysLinkCtrlTest, SpaceAndEnterDoNothing) {
    // A SysLink that is not subclassed shows that the key does raise a notice, so the silence of
    // the subclassed one below means something.
    HWND plain = Link(L"<a>Plain</a>", RECT{10, 50, 310, 80}, 1649);
    ASSERT_TRUE(m_ui.PressKey(plain, VK_RETURN));
    ASSERT_EQ(m_links.notices, std::vector<UINT>{static_cast<UINT>(NM_RETURN)})
        << "a SysLink of its own answers";
    // Otherwise the plain link's notice would still be in the list when it is checked for being
    // empty.
    m_links.notices.clear();

    CSysLinkCtrl link;
    ASSERT_TRUE(link.SubclassWindow(Link(L"<a>Learn more about this</a>", RECT{10, 10, 310, 40}, 1648)));
    for (int key : {VK_RETURN, VK_SPACE})
        ASSERT_TRUE(m_ui.PressKey(link, key));
    m_ui.Settle();
    EXPECT_TRUE(m_links.notices.empty());
    EXPECT_TRUE(m_links.Of(WM_TELVA_LINK_CLICKED, WM_TELVA_LINK_CLICKED).empty());
}

TEST_F(SysLinkCtrlTest, TheControlTakesTheSizeOfItsTextWithoutTheFirstTags) {
    // Height and width both get 6 pixels on top of the text: 21 characters measure 21 * 10 + 6 =
    // 216.
    const int h = LineHeight() + 6;
    struct Case {
        const wchar_t* text;
        int chars; // what is measured, 10 pixels each
    } cases[] = {
        {L"<a>Learn more about this</a>", 21},
        {L"See <a>the help</a> now", 16},
        {L"<a>A</a> and <a>B</a>", 14}, // only the first two tags go
        {L"No link at all", 14},
    };
    for (const Case& c : cases) {
        CSysLinkCtrl link;
        ASSERT_TRUE(link.SubclassWindow(Link(c.text, RECT{10, 10, 310, 40}, 1650)));
        const CSize size = link.SizeToContent(FALSE, FALSE);
        EXPECT_EQ(size.cx, c.chars * 10 + 6) << c.text;
        EXPECT_EQ(size.cy, h) << c.text;
        const RECT r = UiDriver::Rect(link.m_hWnd);
        EXPECT_EQ(r.left, 10) << "in its place";
        EXPECT_EQ(r.top, 10);
        EXPECT_EQ(r.right - r.left, size.cx);
        EXPECT_EQ(r.bottom - r.top, size.cy);
        link.DestroyWindow();
    }

    CSysLinkCtrl centred;
    ASSERT_TRUE(centred.SubclassWindow(Link(L"<a>Learn more about this</a>", RECT{10, 10, 310, 40}, 1651)));
    // The first argument centres down, the second across. With a measure of 216 the left edge is
    // 10 + (300 - 216) / 2 = 52. The window is 236 wide, so the extra 20 pixels all go to the
    // right of the centred place.
    const CSize size = centred.SizeToContent(TRUE, TRUE);
    const RECT r = UiDriver::Rect(centred.m_hWnd);
    EXPECT_EQ(r.left, 10 + (300 - size.cx) / 2);
    EXPECT_EQ(r.top, 10 + (30 - size.cy) / 2);
    EXPECT_EQ(r.right - r.left, size.cx + 20) << "20 pixels wider than the measure";
    EXPECT_EQ(r.bottom - r.top, size.cy);

    CSysLinkCtrl across;
    ASSERT_TRUE(across.SubclassWindow(Link(L"<a>Learn more about this</a>", RECT{10, 50, 310, 80}, 1652)));
    across.SizeToContent(FALSE, TRUE);
    EXPECT_EQ(UiDriver::Rect(across.m_hWnd).top, 50) << "centred across only";
}

TEST_F(SysLinkCtrlTest, TheArrowComesBackOnceTheMouseHasMovedBothWays) {
    // With the clock set by hand the link's timer runs only inside AdvanceClock, so the cursor can
    // be checked between its ticks.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CSysLinkCtrl link;
    ASSERT_TRUE(link.SubclassWindow(Link(L"<a>Learn more about this</a>", RECT{10, 10, 310, 40}, 1648)));
    const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    auto moveTo = [&](POINT client) {
        ::ClientToScreen(link.m_hWnd, &client);
        ::SetCursorPos(client.x, client.y);
    };
    // The hover stores the position that the timer later compares the mouse with.
    ASSERT_TRUE(m_ui.Hover(link, POINT{20, 10}));
    EXPECT_EQ(link.m_ptLastMouse.x, 20);
    EXPECT_EQ(link.m_ptLastMouse.y, 10);

    ::SetCursor(hand);
    // x goes from 20 to 400, past the link's right edge, but y is still 10. Both must differ from
    // the stored position, so the hand stays however long the clock runs.
    moveTo(POINT{400, 10}); // straight to the side
    ASSERT_TRUE(m_ui.AdvanceClock(50));
    EXPECT_EQ(::GetCursor(), hand) << "only x has changed";
    ASSERT_TRUE(m_ui.AdvanceClock(200));
    EXPECT_EQ(::GetCursor(), hand);

    // Now y differs too, 90 against 10, and the next tick sets the arrow.
    moveTo(POINT{400, 90});
    ASSERT_TRUE(m_ui.AdvanceClock(50));
    EXPECT_EQ(::GetCursor(), arrow) << "the timer still ran";
    ::SetCursor(hand);
    // The hand was put back just before, so a timer still running would turn it into the arrow
    // again.
    ASSERT_TRUE(m_ui.AdvanceClock(200));
    EXPECT_EQ(::GetCursor(), hand) << "and is gone now";

    link.EnableWindow(FALSE);
    // A disabled link does not store the 30, 12 of this move but resets the position to 0, 0. The
    // cursor was still the hand, so the arrow below comes from this message, with no timer
    // involved.
    link.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(30, 12));
    EXPECT_EQ(link.m_ptLastMouse.x, 0);
    EXPECT_EQ(link.m_ptLastMouse.y, 0);
    EXPECT_EQ(::GetCursor(), arrow) << "a disabled link shows the arrow at once";
}

} // namespace
