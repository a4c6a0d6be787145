// The dialog and page bases: anchors following the client area, scroll bars for a client
// area smaller than the layout with their steps, the sizing corner and minimum size, white
// pages that cannot be resized or closed by Esc, and the settings pages' header and tabs.
#include "ControlTestSupport.h"
#include "MainWindowTestResource.h"
#include "TelvaPage.h"

#include <gtest/gtest.h>

namespace {

using telvatest::ControlTest;
using win32test::UiDriver;

// Must equal the message number the dialog base posts to itself, or the count in Form stays at
// nought.
constexpr UINT kScrolled = WM_USER + 1040;

// A form that counts the note it posts itself after each scroll step.
class Form : public CResizableDialog {
public:
    Form() : CResizableDialog(IDD_RESIZE_FORM, nullptr) {}
    int scrolledNotes = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kScrolled)
            ++scrolledNotes;
        // Counting only listens in: the message still goes to the base class, so the dialog
        // behaves as it would without the counter.
        return CResizableDialog::WindowProc(message, wParam, lParam);
    }
};

// Every test starts from a modeless form at its template size; m_layout keeps that client area as
// the measure for later growth and overflow.
class ResizableDialogTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(m_form.Create(IDD_RESIZE_FORM, nullptr));
        m_form.GetClientRect(&m_layout);
    }
    void TearDown() override {
        if (m_form.m_hWnd)
            m_form.DestroyWindow();
        ControlTest::TearDown();
    }
    // Grows (or shrinks) the client area by dx, dy.
    void Resize(int dx, int dy) {
        CRect rc;
        m_form.GetWindowRect(&rc);
        // The frame keeps its thickness, so the client area changes by the same dx and dy as long
        // as no scroll bar comes or goes. SWP_NOMOVE makes the two zeros for the position count
        // for nothing.
        m_form.SetWindowPos(nullptr, 0, 0, rc.Width() + dx, rc.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
    }
    // Scroll bars on, and no minimum size, so that the client area can become smaller than the layout.
    void AllowScrolling() {
        // With the minimum size still on, the form could be held at its template size and would
        // never overflow.
        m_form.m_bMinTrack = FALSE;
        m_form.m_bHorzScroll = TRUE;
        m_form.m_bVertScroll = TRUE;
    }
    // Client coordinates leave out where the window stands on the screen, so rectangles taken
    // before and after a resize can be compared directly.
    CRect Child(int id) {
        CRect rc;
        m_form.GetDlgItem(id)->GetWindowRect(&rc);
        m_form.ScreenToClient(&rc);
        return rc;
    }
    void Scroll(UINT message, UINT code, UINT pos = 0) {
        m_form.SendMessage(message, MAKEWPARAM(code, pos));
        // The note after a scroll step is posted and not sent, so the queue has to be emptied
        // before the count is right.
        UiDriver().Settle();
    }

    Form m_form;
    CRect m_layout;
};

TEST_F(ResizableDialogTest, AnchorsFollowTheClientAreaByTheirPercentages) {
    const CRect push = Child(IDC_RESIZE_PUSH);
    const CRect group = Child(IDC_RESIZE_GROUP);
    const CRect edit = Child(IDC_RESIZE_EDIT);
    // The four numbers are percentages of the client area for the left, top, right and bottom
    // edges. The group's first corner stays and its second follows the whole growth; -1 for the
    // button's right and bottom makes it move without changing size.
    m_form.AddAnchor(IDC_RESIZE_GROUP, 0, 0, 100, 100);
    m_form.AddAnchor(IDC_RESIZE_PUSH, 100, 100, -1, -1);
    m_form.AddAnchor(IDC_RESIZE_EDIT, 50, 0, 50, 0);
    Resize(100, 60);
    CRect client;
    m_form.GetClientRect(&client);
    // If the client area had not grown by exactly this much, the distances checked below would say
    // nothing about the anchors.
    ASSERT_EQ(client.Width(), m_layout.Width() + 100);

    const CRect g = Child(IDC_RESIZE_GROUP);
    EXPECT_EQ(g.TopLeft(), group.TopLeft());
    EXPECT_EQ(g.right, group.right + 100);
    EXPECT_EQ(g.bottom, group.bottom + 60);

    const CRect p = Child(IDC_RESIZE_PUSH);
    EXPECT_EQ(client.right - p.right, m_layout.right - push.right);
    EXPECT_EQ(client.bottom - p.bottom, m_layout.bottom - push.bottom);
    EXPECT_EQ(p.Size(), push.Size());

    // Centred: the left edge moves by half the growth, the width stays.
    const CRect e = Child(IDC_RESIZE_EDIT);
    // The edge keeps its distance to the 50 percent line, which is cut to whole pixels: a width of
    // 301 growing to 401 moves that line from 150 to 200.
    EXPECT_EQ(e.left, client.Width() * 50 / 100 + (edit.left - m_layout.Width() * 50 / 100));
    EXPECT_EQ(e.Width(), edit.Width());
    EXPECT_EQ(e.top, edit.top);
}

TEST_F(ResizableDialogTest, AnchoringAgainReplacesTheFirstAnchor) {
    const CRect group = Child(IDC_RESIZE_GROUP);
    m_form.AddAnchor(IDC_RESIZE_GROUP, 0, 0, 100, 100);
    // Anchoring all edges to 0 percent pins the group. Were the first anchor still in force, the
    // group would grow by 80 and 40.
    m_form.AddAnchor(IDC_RESIZE_GROUP, 0, 0, 0, 0);
    Resize(80, 40);
    EXPECT_EQ(Child(IDC_RESIZE_GROUP), group);
}

TEST_F(ResizableDialogTest, OnlyButtonsOtherThanPushButtonsClipTheirSiblings) {
    for (int id : {IDC_RESIZE_PUSH, IDC_RESIZE_CHECK, IDC_RESIZE_RADIO, IDC_RESIZE_GROUP})
        m_form.AddAnchor(id, 0, 0);
    // The style is read after AddAnchor, which is the call expected to set it. All four controls
    // are buttons to Windows, so they can be told apart by their button style and not by their
    // class.
    auto clips = [this](int id) { return (m_form.GetDlgItem(id)->GetStyle() & WS_CLIPSIBLINGS) != 0; };
    EXPECT_FALSE(clips(IDC_RESIZE_PUSH));
    EXPECT_TRUE(clips(IDC_RESIZE_CHECK));
    EXPECT_TRUE(clips(IDC_RESIZE_RADIO));
    EXPECT_TRUE(clips(IDC_RESIZE_GROUP));
}

TEST_F(ResizableDialogTest, ShrinkingBelowTheLayoutGivesScrollBarsAndGrowingBackScrollsHome) {
    AllowScrolling();
    Resize(-50, -30);
    CRect client;
    m_form.GetClientRect(&client);
    // A step is 8 pixels across and 4 down, and the overflow plus one is divided by it with the
    // rest dropped: 67 pixels too few across give 68 / 8 = 8 steps. The client area is measured
    // after the resize, so the room the bars take is counted as overflow too.
    const int horz = (m_layout.Width() - client.Width() + 1) / 8;
    const int vert = (m_layout.Height() - client.Height() + 1) / 4;
    ASSERT_GT(horz, 0);
    EXPECT_EQ(m_form.GetHorzScrollMax(), horz);
    EXPECT_EQ(m_form.GetVertScrollMax(), vert);
    int minPos = -1, maxPos = -1;
    // The range is also read from the window's own scroll bar, which has to agree with the form's
    // figure.
    m_form.GetScrollRange(SB_VERT, &minPos, &maxPos);
    EXPECT_EQ(maxPos, vert);

    Scroll(WM_VSCROLL, SB_LINEDOWN);
    // SB_LINEDOWN and SB_LINERIGHT have the same value, so this is one step to the right.
    Scroll(WM_HSCROLL, SB_LINEDOWN);
    ASSERT_EQ(m_form.GetVertScrollPos(), 1);
    // Taken while the content is shifted 8 pixels left and 4 up, to measure the way back below.
    const CRect pushScrolled = Child(IDC_RESIZE_PUSH);
    // Back past the template size and the bars' own width.
    Resize(50 + 40, 30 + 40);
    EXPECT_EQ(m_form.GetHorzScrollMax(), 0);
    EXPECT_EQ(m_form.GetVertScrollMax(), 0);
    EXPECT_EQ(m_form.GetHorzScrollPos(), 0);
    EXPECT_EQ(m_form.GetVertScrollPos(), 0);
    // Besides the form's own position, the bar's thumb must have returned to the start.
    EXPECT_EQ(m_form.GetScrollPos(SB_VERT), 0);
    // The content came back by the one step of each direction.
    EXPECT_EQ(Child(IDC_RESIZE_PUSH).left, pushScrolled.left + 8);
    EXPECT_EQ(Child(IDC_RESIZE_PUSH).top, pushScrolled.top + 4);
}

TEST_F(ResizableDialogTest, WhileBothDirectionsScrollOnlyAlwaysAnchorsFollow) {
    AllowScrolling();
    const CRect push = Child(IDC_RESIZE_PUSH);
    m_form.AddAnchor(IDC_RESIZE_GROUP, 0, 0, 100, 100);
    m_form.AddAnchor(IDC_RESIZE_PUSH, 100, 100, -1, -1, TRUE);
    // Taken after the anchor is added but before the resize, so it shows that the group does not
    // move while both directions scroll, although its anchor would follow the corner.
    const CRect group = Child(IDC_RESIZE_GROUP);
    Resize(-40, -40);
    // Both overflows are needed, since the rule under test applies when the form scrolls in both
    // directions at once.
    ASSERT_GT(m_form.GetHorzScrollMax(), 0);
    ASSERT_GT(m_form.GetVertScrollMax(), 0);
    EXPECT_EQ(Child(IDC_RESIZE_GROUP), group);
    // The always anchor keeps its distance to the client area's corner (the bars included).
    CRect client;
    m_form.GetClientRect(&client);
    EXPECT_EQ(client.right - Child(IDC_RESIZE_PUSH).right, m_layout.right - push.right);
    EXPECT_EQ(client.bottom - Child(IDC_RESIZE_PUSH).bottom, m_layout.bottom - push.bottom);
}

TEST_F(ResizableDialogTest, ScrollStepsByCodeAreClampedAndEachIsTold) {
    AllowScrolling();
    Resize(-120, -60);
    const int hmax = m_form.GetHorzScrollMax();
    const int vmax = m_form.GetVertScrollMax();
    CRect client;
    m_form.GetClientRect(&client);
    // A vertical page is the overflow in steps, but at least one, so that paging always moves when
    // there is somewhere to go.
    const int vpage = std::max((m_layout.Height() - client.Height() + 1) / 4, 1);
    // The steps below pass through 8 and 9 across before they reach the end, and stop at 1 on the
    // way down. With smaller maxima those positions would be clamped and the table would no longer
    // hold.
    ASSERT_GT(hmax, 9);
    ASSERT_GT(vmax, 1);

    struct Step {
        UINT message;
        UINT code;
        UINT thumb;
        int expected;
    };
    // The position carries over from one row to the next, so the order matters: across, a page
    // from 0 gives 8, a line gives 9, and a page back gives 9 - 8 = 1. A row put in between
    // changes what the later ones expect.
    const Step steps[] = {
        {WM_VSCROLL, SB_LINEUP, 0, 0},          // clamped at 0
        {WM_VSCROLL, SB_LINEDOWN, 0, 1},        //
        {WM_VSCROLL, SB_PAGEDOWN, 0, vmax},     // the page is the whole overflow
        {WM_VSCROLL, SB_LINEDOWN, 0, vmax},     // clamped at the maximum
        {WM_VSCROLL, SB_PAGEUP, 0, 0},          //
        {WM_VSCROLL, SB_THUMBTRACK, 1, 1},      //
        {WM_VSCROLL, SB_THUMBPOSITION, 0, 1},   // no step
        {WM_VSCROLL, SB_BOTTOM, 0, vmax},       //
        {WM_VSCROLL, SB_TOP, 0, 0},             //
        {WM_HSCROLL, SB_PAGEDOWN, 0, 8},        // eight units across
        {WM_HSCROLL, SB_LINEDOWN, 0, 9},        //
        {WM_HSCROLL, SB_PAGEUP, 0, 1},          //
        {WM_HSCROLL, SB_THUMBTRACK, 999, hmax}, // clamped
        {WM_HSCROLL, SB_ENDSCROLL, 0, hmax},    //
        {WM_HSCROLL, SB_TOP, 0, 0},             //
    };
    // This is why one page down from position 1 ends at the maximum: 1 + vmax is clamped to vmax.
    EXPECT_EQ(vpage, vmax);
    int notes = 0;
    for (const Step& s : steps) {
        const CRect before = Child(IDC_RESIZE_PUSH);
        const int old = s.message == WM_VSCROLL ? m_form.GetVertScrollPos() : m_form.GetHorzScrollPos();
        Scroll(s.message, s.code, s.thumb);
        const int now = s.message == WM_VSCROLL ? m_form.GetVertScrollPos() : m_form.GetHorzScrollPos();
        EXPECT_EQ(now, s.expected) << "code " << s.code;
        EXPECT_EQ(m_form.GetScrollPos(s.message == WM_VSCROLL ? SB_VERT : SB_HORZ), s.expected);
        const CRect after = Child(IDC_RESIZE_PUSH);
        // The content moves against the scroll position: going from 0 to 8 across shifts the
        // button by -(8 - 0) * 8 = -64 pixels. A clamped step has to leave it where it was.
        if (s.message == WM_VSCROLL)
            EXPECT_EQ(after.top - before.top, -(now - old) * 4);
        else
            EXPECT_EQ(after.left - before.left, -(now - old) * 8);
        // The note comes once for each message, even for the codes that leave the position
        // unchanged, such as SB_ENDSCROLL.
        EXPECT_EQ(m_form.scrolledNotes, ++notes);
    }
}

TEST_F(ResizableDialogTest, TheCornerIsAGripAndTheTemplateSizeTheMinimum) {
    CRect window;
    m_form.GetWindowRect(&window);
    MINMAXINFO mmi{};
    // The form has not been resized yet, so its present window size is the template's and must
    // come back as the smallest size allowed.
    m_form.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, window.Width());
    EXPECT_EQ(mmi.ptMinTrackSize.y, window.Height());

    CPoint corner(m_layout.right - 2, m_layout.bottom - 2);
    m_form.ClientToScreen(&corner);
    // The point lies inside the client area. Answering with the corner's code is what lets Windows
    // start sizing from there.
    EXPECT_EQ(m_form.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTBOTTOMRIGHT);
    CPoint inside(20, 20);
    m_form.ClientToScreen(&inside);
    EXPECT_EQ(m_form.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCLIENT);
    // The same point is asked again with the grip off, so the earlier answer is shown to depend on
    // this switch.
    m_form.m_bGrip = FALSE;
    EXPECT_NE(m_form.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTBOTTOMRIGHT);
}

// ---- pages ----

class Page : public CTelvaPage {
public:
    explicit Page(CWnd* parent, UINT id = IDD_RESIZE_PAGE) : CTelvaPage(id, parent) {}
};

class TelvaPageTest : public ControlTest {};

TEST_F(TelvaPageTest, APageIsWhiteCannotBeResizedAndOnlyNotesEsc) {
    Page page(&m_host);
    ASSERT_TRUE(page.Create(IDD_RESIZE_PAGE, &m_host));
    page.ShowWindow(SW_SHOW);
    CRect window;
    page.GetWindowRect(&window);
    CRect client;
    page.GetClientRect(&client);
    // Without a frame the points below could fall in the client area anyway, and HTCLIENT would
    // prove nothing.
    ASSERT_LT(client.Width(), window.Width()) << "the page has a sizing frame";
    // The left edge, the lower right corner and the bottom edge: places where a sizing frame would
    // normally answer with a sizing code. HTCLIENT instead keeps Windows from starting to resize
    // the page.
    const POINT points[] = {{window.left + 1, window.top + window.Height() / 2},
                            {window.right - 2, window.bottom - 2},
                            {window.left + window.Width() / 2, window.bottom - 1}};
    for (POINT pt : points)
        EXPECT_EQ(page.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)), HTCLIENT);

    // Esc reaches a dialog as the command IDCANCEL. The page is to set its flag for others to read
    // and stay open, where a plain dialog would end.
    page.SendMessage(WM_COMMAND, IDCANCEL);
    UiDriver().Settle();
    EXPECT_TRUE(page.m_bCancelled);
    EXPECT_TRUE(page.m_hWnd && page.IsWindowVisible());

    // The same button's handle goes with both messages, so the different brushes show that the
    // answer follows the message and not the control: the null brush for static text, the page's
    // own brush for edit boxes.
    CClientDC dc(&page);
    EXPECT_EQ(reinterpret_cast<HBRUSH>(
                  page.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.m_hDC),
                                   reinterpret_cast<LPARAM>(page.GetDlgItem(IDC_RESIZE_PUSH)->m_hWnd))),
              static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(
                  page.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.m_hDC),
                                   reinterpret_cast<LPARAM>(page.GetDlgItem(IDC_RESIZE_PUSH)->m_hWnd))),
              static_cast<HBRUSH>(page.m_brBackground.GetSafeHandle()));
    EXPECT_EQ(dc.GetBkColor(), RGB(255, 255, 255));
    page.DestroyWindow();
}

class SettingPage : public CTelvaBaseSettingPage {
public:
    // The order of the ids gives the tabs their numbers, so LayoutSectionTitle(1) selects 1536.
    SettingPage(CWnd* parent, UINT id) : CTelvaBaseSettingPage(id, parent) { m_tabIds = {1535, 1536}; }
};

// A snapshot of the parts that the layout may move, taken before and after it so that the two can
// be compared.
struct Header {
    CRect title, separator, label, tab1, tab2, underline;
};

class SettingPageTest : public ControlTest {
protected:
    // The control must exist on the page, because the result of GetDlgItem is used without a
    // check.
    static CRect Of(CWnd& page, int id) {
        CRect rc;
        page.GetDlgItem(id)->GetWindowRect(&rc);
        page.ScreenToClient(&rc);
        return rc;
    }
    static Header Read(CWnd& page, bool withTitle) {
        Header h;
        // The template without a title has no control 1542 to measure, so the title then stays an
        // empty rectangle.
        if (withTitle)
            h.title = Of(page, 1542);
        h.separator = Of(page, 1509);
        h.label = Of(page, 1515);
        h.tab1 = Of(page, 1535);
        h.tab2 = Of(page, 1536);
        h.underline = Of(page, 1511);
        return h;
    }
    static int FontHeight(CWnd& control) {
        LOGFONTW lf{};
        ::GetObjectW(reinterpret_cast<HGDIOBJ>(control.SendMessage(WM_GETFONT)), sizeof(lf), &lf);
        // A font's lfHeight is negative when it gives the character height and positive for the
        // cell height, so the size is taken without its sign.
        return std::abs(static_cast<int>(lf.lfHeight));
    }
};

TEST_F(SettingPageTest, TheHeaderFollowsTheTitleAndTheTabsTheirTexts) {
    Scale(1.5);
    SettingPage page(&m_host, IDD_SETTING_PAGE);
    ASSERT_TRUE(page.Create(IDD_SETTING_PAGE, &m_host));
    const Header before = Read(page, true);
    // Called once between the two snapshots: the tabs are expected 15 pixels above where they
    // stood, so the checks hold for a single call after creation.
    page.LayoutSectionTitle(1);
    const Header after = Read(page, true);

    // "General" is 70 pixels of text.
    EXPECT_EQ(after.title.left, before.title.left);
    EXPECT_EQ(after.title.Width(), 70 + 30 - 1);
    EXPECT_EQ(after.title.Height(), before.title.Height());
    // The header is a chain from left to right: the title's width sets where the separator starts,
    // and the separator's old width plus 30 sets where the label starts. With the title at 20, its
    // width of 99 ends it at 119 and the separator begins at 120.
    const int x = after.title.right + 1;
    EXPECT_EQ(after.separator.left, x);
    EXPECT_EQ(after.separator.Width(), before.separator.Width() - 1);
    EXPECT_EQ(after.label.left, x + before.separator.Width() + 30);
    EXPECT_EQ(after.label.Size(), before.label.Size());

    // Tabs: 15 pixels above the template, text + 30 each way, one pixel apart.
    const int textHeight = FontHeight(*page.GetDlgItem(1535));
    EXPECT_EQ(after.tab1.left, before.tab1.left);
    EXPECT_EQ(after.tab1.top, before.tab1.top - 15);
    EXPECT_EQ(after.tab1.Width(), 50 + 30);
    EXPECT_EQ(after.tab1.Height(), textHeight + 30);
    // The second tab's place depends on the first one's text: 50 + 30 makes that tab 80 wide, and
    // the next starts one pixel after it with 80 + 30 = 110.
    EXPECT_EQ(after.tab2.left, after.tab1.right + 1);
    EXPECT_EQ(after.tab2.top, before.tab2.top - 15);
    EXPECT_EQ(after.tab2.Width(), 80 + 30);
    // The underline sits under the selected (second) tab.
    EXPECT_EQ(after.underline.left, after.tab2.left);
    EXPECT_EQ(after.underline.Width(), after.tab2.Width());
    EXPECT_EQ(after.underline.top, before.underline.top);
    // A control counts as visible only while its page is, so the underline has to be visible only
    // if the page is shown.
    EXPECT_TRUE(UiDriver::Visible(page.GetDlgItem(1511)->m_hWnd) || !page.IsWindowVisible());
    page.DestroyWindow();
}

TEST_F(SettingPageTest, WithoutATitleOnlyTheTabsMove) {
    SettingPage page(&m_host, IDD_SETTING_PAGE_NO_TITLE);
    ASSERT_TRUE(page.Create(IDD_SETTING_PAGE_NO_TITLE, &m_host));
    const Header before = Read(page, false);
    // With no title to follow, the separator and label keep their places. Index 0 selects the
    // first tab, so the underline is expected there this time.
    page.LayoutSectionTitle(0);
    const Header after = Read(page, false);
    EXPECT_EQ(after.separator, before.separator);
    EXPECT_EQ(after.label, before.label);
    EXPECT_EQ(after.tab1.top, before.tab1.top - 15);
    EXPECT_EQ(after.tab2.left, after.tab1.right + 1);
    EXPECT_EQ(after.underline.left, after.tab1.left);

    const CRect tab = Of(page, 1535);
    // Moving shifts the top and bottom alike, so the size stays: with dy of -7 both lie 7 pixels
    // higher.
    page.MoveControlBy(1535, 0, -7);
    EXPECT_EQ(Of(page, 1535), CRect(tab.left, tab.top - 7, tab.right, tab.bottom - 7));
    page.MoveControlBy(4242, 0, 5); // no such control: nothing happens
    page.DestroyWindow();
}

} // namespace
