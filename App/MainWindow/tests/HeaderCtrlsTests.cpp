// The flat headers on a report list's header window: the check header's box and its codes,
// the chevron codes of the list header, the look of all three and their extra height at
// the screen's scale.
#include "ControlTestSupport.h"
#include "HeaderCtrls.h"

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32::DrawOp;
using win32test::UiDriver;

// The colour of the column dividers and of the line along the bottom.
constexpr COLORREF kLine = RGB(201, 204, 207);

// Every test subclasses the header window that a report list already owns, so the header object
// under test is separate from the list's own CHeaderCtrl.
class HeaderTest : public ControlTest {
protected:
    // A report list with three columns of 100 pixels; the header is the list's.
    void MakeList(CListCtrl& list, int id, int top) {
        // The middle title is longer than its 100 pixels, which the test of cut titles relies on.
        // The other two columns are both called Name.
        Put(list, L"SysListView32", L"", LVS_REPORT, RECT{10, top, 410, top + 150}, id);
        for (int c = 0; c < 3; ++c)
            list.InsertColumn(c, c == 1 ? L"A title far too long for its column" : L"Name", LVCFMT_LEFT, 100);
    }
    static int HeaderHeight(CListCtrl& list) {
        RECT r = UiDriver::Rect(list.GetHeaderCtrl()->m_hWnd);
        return r.bottom - r.top;
    }
    // The list lays its header out again when its size changes.
    static void Relayout(CListCtrl& list) {
        CRect r;
        list.GetWindowRect(&r);
        // One more pixel of width is enough to count as a new size. The position and the z-order
        // stay as they are.
        list.SetWindowPos(nullptr, 0, 0, r.Width() + 1, r.Height(), SWP_NOMOVE | SWP_NOZORDER);
    }
    // The headers keep their state in the item's image index. It is a code and not the index of a
    // picture: the check header stores its box there, the list header its chevron.
    static int Code(CHeaderCtrl& header, int item) {
        HDITEMW hdi{};
        hdi.mask = HDI_IMAGE;
        header.GetItem(item, &hdi);
        return hdi.iImage;
    }
    static void SetCode(CHeaderCtrl& header, int item, int code) {
        HDITEMW hdi{};
        hdi.mask = HDI_IMAGE;
        hdi.iImage = code;
        header.SetItem(item, &hdi);
    }
    std::vector<LPARAM> Posted() {
        m_ui.Settle();
        std::vector<LPARAM> out;
        for (const auto& m : m_host.messages)
            if (m.message == WM_TELVA_HEADER_CHECK) {
                // wParam must be 0 in every notice; the new state is in lParam alone.
                EXPECT_EQ(m.wParam, 0u);
                out.push_back(m.lParam);
            }
        m_host.messages.clear();
        return out;
    }
    static std::vector<DrawOp> Rectangles(const win32::Drawing& d) { return OfKind(d, DrawKind::Rectangle); }
    // Counts lines by their dark pen, which leaves out the lighter dividers. The box's frame has
    // the same pen but is recorded as a rectangle, so it is not counted either.
    static size_t TickStrokes(const win32::Drawing& d) {
        size_t n = 0;
        for (const auto& op : OfKind(d, DrawKind::Line))
            if (op.penColor == RGB(47, 47, 47))
                ++n;
        return n;
    }

    CListCtrl m_list;
    UiDriver m_ui;
};

TEST_F(HeaderTest, AClickInTheFirstColumnTogglesTheCodeAndTellsTheNotifyWindow) {
    MakeList(m_list, 1001, 10);
    CCheckHeadCtrl header;
    ASSERT_TRUE(header.SubclassWindow(m_list.GetHeaderCtrl()->m_hWnd));
    // Zeroed, so iSubItem is 0 and the click counts as one in the first column.
    NMLISTVIEW click{};
    // Any value but 0, to show that the handler writes the result.
    LRESULT result = 7;

    // Without a notify window the code still changes and nothing is posted.
    SetCode(header, 0, 0);
    header.OnColumnClick(&click, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Code(header, 0), 1);
    EXPECT_TRUE(Posted().empty());

    header.m_pNotifyWnd = &m_host;
    struct Case {
        // Code 1 is the empty box and code 2 the checked one. Only 1 turns into 2; 0, 2 and even
        // an unknown 5 become 1. The posted value is the new state, 0 for code 1 and 1 for code 2.
        int before, after;
        LPARAM posted;
    } cases[] = {{0, 1, 0}, {1, 2, 1}, {2, 1, 0}, {5, 1, 0}};
    for (const Case& c : cases) {
        SetCode(header, 0, c.before);
        header.OnColumnClick(&click, &result);
        EXPECT_EQ(Code(header, 0), c.after) << c.before;
        EXPECT_EQ(Posted(), std::vector<LPARAM>{c.posted}) << c.before;
    }

    click.iSubItem = 1;
    SetCode(header, 1, 0);
    header.OnColumnClick(&click, &result);
    EXPECT_EQ(Code(header, 1), 0) << "another column is no check box";
    // Still 1 from the last case above, so a click in another column left the first one alone as
    // well.
    EXPECT_EQ(Code(header, 0), 1);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(HeaderTest, OnlyStateOneChecksTheBoxAndTheBoxHasItsTick) {
    MakeList(m_list, 1001, 10);
    CCheckHeadCtrl header;
    ASSERT_TRUE(header.SubclassWindow(m_list.GetHeaderCtrl()->m_hWnd));
    // The argument is a state and not a code. State 2 gives an empty box, although code 2 is the
    // checked one.
    for (int state : {2, -1, 0}) {
        header.SetCheckState(state);
        EXPECT_EQ(Code(header, 0), 1) << state;
        header.Invalidate();
        win32::Drawing d = Drawn(header.m_hWnd);
        EXPECT_EQ(Rectangles(d).size(), 1u) << state;
        EXPECT_EQ(TickStrokes(d), 0u) << "only the box frame: " << state;
    }
    header.SetCheckState(1);
    EXPECT_EQ(Code(header, 0), 2);
    header.Invalidate();
    win32::Drawing d = Drawn(header.m_hWnd);
    // At scale 1 a 12-pixel box, a long arm of 4 strokes and a short one of 3, 3 pixels tall.
    ASSERT_EQ(Rectangles(d).size(), 1u);
    // Copied, because Rectangles returns a temporary list.
    const DrawOp box = Rectangles(d)[0];
    EXPECT_EQ(box.rect.right - box.rect.left, 12);
    EXPECT_EQ(box.penColor, RGB(47, 47, 47));
    // 4 strokes of the long arm and 3 of the short one.
    EXPECT_EQ(TickStrokes(d), 7u);
    for (const auto& op : OfKind(d, DrawKind::Line)) {
        if (op.penColor == RGB(47, 47, 47)) {
            // Each stroke is a short upright line, so the arms of the tick come from strokes set
            // side by side.
            EXPECT_EQ(op.points[1].y - op.points[0].y, 3);
        }
    }
    for (const auto& op : OfKind(d, DrawKind::Text)) {
        // Column 0 ends at x = 100. A title starting further left would belong to the check box's
        // column.
        EXPECT_GE(op.rect.left, 100) << "the first column shows no title";
    }
}

TEST_F(HeaderTest, TheFlatLookDividersBottomLineAndTitlesCutWithoutEllipsis) {
    MakeList(m_list, 1001, 10);
    CCustomHeadCtrl header;
    ASSERT_TRUE(header.SubclassWindow(m_list.GetHeaderCtrl()->m_hWnd));
    header.Invalidate();
    win32::Drawing d = Drawn(header.m_hWnd);
    CRect client;
    header.GetClientRect(&client);
    ASSERT_FALSE(d.empty());
    // The background has to come first, or it would cover the lines and titles.
    EXPECT_EQ(d[0].kind, DrawKind::FillRect);
    EXPECT_EQ(d[0].brushColor, RGB(240, 240, 240));
    EXPECT_EQ(CRect(d[0].rect), client);

    std::vector<DrawOp> lines = OfKind(d, DrawKind::Line);
    ASSERT_EQ(lines.size(), 4u) << "three dividers and the bottom line";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].penColor, kLine);
        // A divider sits on the last pixel inside its column: 99, 199 and 299.
        EXPECT_EQ(lines[i].points[0].x, 100 * (i + 1) - 1);
        EXPECT_EQ(lines[i].points[1].y, client.bottom);
    }
    EXPECT_EQ(lines[3].penColor, kLine);
    EXPECT_EQ(CPoint(lines[3].points[0]), CPoint(-1, client.bottom - 1));
    // LineTo does not draw its end point, so ending at client.right still paints the last visible
    // pixel.
    EXPECT_EQ(CPoint(lines[3].points[1]), CPoint(client.right, client.bottom - 1));

    const DrawOp* title = TextOp(d, L"A title far too long for its column");
    ASSERT_NE(title, nullptr) << "the whole title, cut by the clip alone";
    // Without DT_END_ELLIPSIS the text is recorded whole and is cut by its rectangle.
    EXPECT_EQ(title->format, 0u);
    // Column 1 starts at 100 and the margin is 10. The text may run up to the column's end at 200.
    EXPECT_EQ(title->rect.left, 110);
    EXPECT_EQ(title->rect.right, 200);
    EXPECT_EQ(title->bkMode, TRANSPARENT);

    // With no columns only the band and the bottom line are left.
    while (m_list.DeleteColumn(0)) {
    }
    header.Invalidate();
    d = Drawn(header.m_hWnd);
    EXPECT_EQ(OfKind(d, DrawKind::Line).size(), 1u);
    EXPECT_TRUE(OfKind(d, DrawKind::Text).empty());
}

TEST_F(HeaderTest, AtScaleOneAndAHalfTheCheckHeaderAloneGrowsItsBoxMarginAndHeight) {
    // Set before the lists and headers are made, so that they are built at this scale.
    Scale(1.5);
    // The plain list keeps its own header and gives the height that the other three are measured
    // against.
    CListCtrl plain, custom, listed;
    MakeList(plain, 1001, 10);
    MakeList(m_list, 1002, 170);
    MakeList(custom, 1003, 10);
    MakeList(listed, 1004, 170);
    CCheckHeadCtrl check;
    CCustomHeadCtrl flat;
    CListHeaderCtrl chevrons;
    ASSERT_TRUE(check.SubclassWindow(m_list.GetHeaderCtrl()->m_hWnd));
    ASSERT_TRUE(flat.SubclassWindow(custom.GetHeaderCtrl()->m_hWnd));
    ASSERT_TRUE(chevrons.SubclassWindow(listed.GetHeaderCtrl()->m_hWnd));
    // A header's height is asked for when the list lays it out. Subclassing alone changes nothing
    // that is already on the screen, so each list is resized once.
    for (CListCtrl* l : {&plain, &m_list, &custom, &listed})
        Relayout(*l);
    const int base = HeaderHeight(plain);
    // The check header adds 10 * 1.5 = 15 pixels. The two others add 10 at any scale tested here.
    EXPECT_EQ(HeaderHeight(m_list), base + 15);
    EXPECT_EQ(HeaderHeight(custom), base + 10);
    EXPECT_EQ(HeaderHeight(listed), base + 10);
    EXPECT_EQ(UiDriver::Rect(m_list.GetHeaderCtrl()->m_hWnd).bottom, base + 15) << "the rows start lower";

    check.Invalidate();
    win32::Drawing d = Drawn(check.m_hWnd);
    ASSERT_EQ(Rectangles(d).size(), 1u);
    // 12 * 1.5.
    EXPECT_EQ(Rectangles(d)[0].rect.right - Rectangles(d)[0].rect.left, 18);
    const DrawOp* title = TextOp(d, L"Name");
    ASSERT_NE(title, nullptr);
    // The first column shows no title, so the first Name found is that of column 2, which starts
    // at 200. The margin is 10 * 1.5 = 15.
    EXPECT_EQ(title->rect.left, 200 + 15);
    for (CHeaderCtrl* h : {static_cast<CHeaderCtrl*>(&flat), static_cast<CHeaderCtrl*>(&chevrons)}) {
        h->Invalidate();
        const win32::Drawing drawn = Drawn(h->m_hWnd);
        const DrawOp* t = TextOp(drawn, L"Name");
        ASSERT_NE(t, nullptr);
        // These headers do show the first column's title, and their margin stays at 10.
        EXPECT_EQ(t->rect.left, 10);
    }
}

TEST_F(HeaderTest, TheListHeaderSetsChevronsOnlyForColumnsItHasAndDrawsThemMidColumn) {
    MakeList(m_list, 1001, 10);
    CListHeaderCtrl header;
    ASSERT_TRUE(header.SubclassWindow(m_list.GetHeaderCtrl()->m_hWnd));
    // Code 1 draws the down image, index 0, and code 2 the up image, index 1. Code 0 draws none,
    // so an image index is one less than its code.
    ASSERT_EQ(header.m_nDownImage, 0);
    ASSERT_EQ(header.m_nUpImage, 1);
    for (int c = 0; c < 3; ++c)
        SetCode(header, c, 0);

    // Refused in turn: a column past the last, a negative column, and a code above 2.
    header.SetColumnImage(3, 1);
    header.SetColumnImage(-1, 1);
    header.SetColumnImage(0, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Code(header, c), 0) << c;

    // Column 2 is set before column 0, yet the images are drawn from left to right, so images[0]
    // below belongs to column 0.
    header.SetColumnImage(2, 2);
    header.SetColumnImage(0, 1);
    EXPECT_EQ(Code(header, 0), 1);
    EXPECT_EQ(Code(header, 2), 2) << "setting one column clears no other";
    header.Invalidate();
    std::vector<DrawOp> images = OfKind(Drawn(header.m_hWnd), DrawKind::Image);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].imageIndex, 0);
    // Half of the 100-pixel column. For column 2 that is 200 + 50 = 250.
    EXPECT_EQ(images[0].rect.left, 50);
    EXPECT_EQ(images[0].rect.top, 0);
    EXPECT_EQ(images[1].imageIndex, 1);
    EXPECT_EQ(images[1].rect.left, 250);

    LRESULT result = 5;
    NMLISTVIEW click{};
    // Sets the result to 0 and leaves the chevron code as it was; the owner changes it through
    // SetColumnImage.
    header.SetSortImage(&click, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Code(header, 0), 1);
}

} // namespace
