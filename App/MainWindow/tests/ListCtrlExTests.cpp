// The list with cell records as its owners use it: records made on demand, clicks that
// toggle check boxes (and the ones that must not), the header check box and its fixed
// column, sorting that keeps records with their rows, deleting a row, and the user list's
// own drawing.
#include "ControlTestSupport.h"
#include "ListCtrlEx.h"
#include "UserListCtrl.h"

#include <array>

namespace {

using ListCtrlEx::CCellInfo;
using ListCtrlEx::CListCtrlEx;
using telvatest::ControlTest;
using win32::DrawKind;
using win32::DrawOp;
using win32test::UiDriver;

// The list's parent: it reads the integers the list's messages point at while they are
// valid, during the call.
class CellHost : public CWnd {
public:
    // The integers are copied out, so a test can still read them when the call is over. The third
    // value is 0 for messages that carry only two.
    struct Message {
        UINT message;
        std::array<int, 3> values;
    };
    // Kept in order of arrival; the tests rely on that order.
    std::vector<Message> messages;
    // Just the codes, so that a test can compare a whole sequence of messages at once.
    std::vector<UINT> Codes() const {
        std::vector<UINT> out;
        for (const auto& m : messages)
            out.push_back(m.message);
        return out;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The range test relies on the list's message codes lying between these two; the rest goes
        // to CWnd.
        if (message >= WM_TELVA_LIST_CLICK && message <= WM_TELVA_LIST_ROW_DISABLED) {
            const int* v = reinterpret_cast<const int*>(lParam);
            // The third integer is read only for the messages that have one. Reading v[2] for a
            // plain click would go past the two integers counted on for it.
            const bool three = message == WM_TELVA_LIST_CHECK_SET || message == WM_TELVA_LIST_CHECK_CLICK ||
                               message == WM_TELVA_LIST_ROW_DISABLED;
            messages.push_back(Message{message, {v[0], v[1], three ? v[2] : 0}});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

constexpr UINT kClick = WM_TELVA_LIST_CLICK;
constexpr UINT kCheckSet = WM_TELVA_LIST_CHECK_SET;
constexpr UINT kCheckClick = WM_TELVA_LIST_CHECK_CLICK;

// The same rows, columns and helpers serve both list classes, so a test picks its list by the
// alias it is written for.
template <class List> class CellListTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // The list is a child of m_cells and not of the host, so its messages arrive where they
        // are recorded.
        ASSERT_TRUE(m_cells.CreateEx(0, nullptr, L"Cells", WS_CHILD | WS_VISIBLE, 0, 0, 500, 300,
                                     m_host.m_hWnd, nullptr));
        HWND h = ::CreateWindowExW(0, L"SysListView32", L"",
                                   WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 10, 10, 460, 250,
                                   m_cells.m_hWnd, reinterpret_cast<HMENU>(1081), nullptr, nullptr);
        // Subclassed while still empty, so all columns and rows are added through the list class.
        ASSERT_TRUE(m_list.SubclassWindow(h));
        // The widths fix the coordinates used in the tests: the columns span 0 to 40, 40 to 140
        // and 140 to 240.
        m_list.InsertColumn(0, L"", 40, ListCtrlEx::CellCheckBox, LVCFMT_LEFT, -1);
        m_list.InsertColumn(1, L"Name", 100, ListCtrlEx::CellText, LVCFMT_LEFT, -1);
        m_list.InsertColumn(2, L"Size", 100, ListCtrlEx::CellText, LVCFMT_RIGHT, -1);
        int row = 0;
        // The names are deliberately neither ascending nor descending, so both sort directions
        // change the order. The item data 100, 101 and 102 stays tied to beta, gamma and alpha and
        // shows where each row went.
        for (const wchar_t* name : {L"beta", L"gamma", L"alpha"}) {
            m_list.InsertItem(row, L"");
            m_list.SetItemText(row, 1, name);
            m_list.SetItemData(row, 100 + row);
            ++row;
        }
    }
    CPoint CellCentre(int row, int column) {
        CRect r;
        EXPECT_TRUE(m_list.GetCellRect(row, column, r));
        return r.CenterPoint();
    }
    // Messages from earlier steps are dropped first, so afterwards the host holds those of this
    // press alone. The button-up carries no MK_LBUTTON, since the button is no longer down by
    // then.
    void Press(CPoint at, UINT keys = 0) {
        m_cells.messages.clear();
        m_list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(at.x, at.y));
        m_list.SendMessage(WM_LBUTTONUP, keys, MAKELPARAM(at.x, at.y));
    }
    // Column 1 is read because column 0 holds only check boxes with empty text.
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> out;
        for (int i = 0; i < m_list.GetItemCount(); ++i)
            out.push_back(static_cast<const wchar_t*>(m_list.GetItemText(i, 1)));
        return out;
    }
    // The header is a window of its own, and GetItemRect answers in its client coordinates, so the
    // click goes to the header and not to the list.
    void ClickColumn(int column) {
        CHeaderCtrl* header = m_list.GetHeaderCtrl();
        CRect r;
        ASSERT_TRUE(header->GetItemRect(column, &r));
        ASSERT_TRUE(m_ui.Click(header->m_hWnd, r.CenterPoint()));
    }

    // Members are destroyed in reverse order, so the list goes before the window that is its
    // parent.
    CellHost m_cells;
    List m_list;
    UiDriver m_ui;
};

using CellList = CellListTest<CListCtrlEx>;

TEST_F(CellList, RecordsAreMadeWithTheirDefaultsWhenFirstAskedFor) {
    const CCellInfo info = m_list.GetCellInfo(1, 2);
    EXPECT_TRUE(info.IsEnabled());
    EXPECT_FALSE(info.IsChecked());
    EXPECT_EQ(info.m_nImage, -1);
    // GetCell gives a reference to write through, while the tests use GetCellInfo for reading.
    m_list.GetCell(2, 1).m_nImage = 4;
    EXPECT_EQ(m_list.GetCellInfo(2, 1).m_nImage, 4) << "the reference is the record itself";
    // There are three rows and three columns, yet asking far outside them gives the default record
    // and no failure. An unknown column likewise counts as text.
    EXPECT_EQ(m_list.GetCellInfo(9, 7).m_nImage, -1) << "beyond the rows and columns too";
    EXPECT_EQ(m_list.GetColumnKind(0), ListCtrlEx::CellCheckBox);
    EXPECT_EQ(m_list.GetColumnKind(5), ListCtrlEx::CellText);

    CRect cell, check;
    ASSERT_TRUE(m_list.GetCellRect(0, 0, cell));
    // For subitem 0 a list view itself reports the rectangle of the whole row, so the right edge
    // has to be cut back to the column.
    EXPECT_EQ(cell.right, 40) << "column 0 ends where column 1 begins";
    ASSERT_TRUE(m_list.GetCheckRect(0, 0, check));
    EXPECT_EQ(check.left, cell.left + 7);
    // The check box area is a square as high as the cell, 7 pixels in from the left.
    EXPECT_EQ(check.Width(), cell.Height());
    EXPECT_FALSE(m_list.GetCellRect(7, 1, cell));
    // The point is right of the last column, which ends at 240, and below the three rows; both
    // indexes then become -1.
    const ListCtrlEx::CellIndex none = m_list.HitTestCell(CPoint(450, 200));
    EXPECT_EQ(none.nRow, -1);
    EXPECT_EQ(none.nColumn, -1);
}

TEST_F(CellList, AClickTogglesACheckBoxUnlessAModifierIsHeldOrTheRowIsDisabled) {
    Press(CellCentre(0, 0));
    // One click gives three messages in this order: the check was set, the check box was clicked,
    // the cell was clicked.
    EXPECT_EQ(m_cells.Codes(), (std::vector<UINT>{kCheckSet, kCheckClick, kClick}));
    // Row, column and the new check as 0 or 1. The message after it carries the state bit instead,
    // so there a checked box reads 2.
    EXPECT_EQ(m_cells.messages[0].values, (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(m_cells.messages[1].values, (std::array<int, 3>{0, 0, 2}));
    EXPECT_EQ(m_cells.messages[2].values, (std::array<int, 3>{0, 0, 0}));
    EXPECT_TRUE(m_list.GetCellInfo(0, 0).IsChecked());
    Press(CellCentre(0, 0));
    EXPECT_FALSE(m_list.GetCellInfo(0, 0).IsChecked());
    EXPECT_EQ(m_cells.messages[1].values[2], 0) << "the bit after the toggle";

    // With Shift or Ctrl held even the plain click message stays away, and the box keeps its
    // state.
    for (UINT keys : {static_cast<UINT>(MK_SHIFT), static_cast<UINT>(MK_CONTROL)}) {
        Press(CellCentre(1, 0), keys);
        EXPECT_TRUE(m_cells.messages.empty()) << keys;
        EXPECT_FALSE(m_list.GetCellInfo(1, 0).IsChecked()) << keys;
    }

    // A check box in a further column, on a row whose first record is disabled.
    m_list.InsertColumn(3, L"Sync", 60, ListCtrlEx::CellCheckBox, LVCFMT_CENTER, -1);
    // This disables the first record of row 1. That record decides for the entire row, so the
    // check box in column 3 does not toggle either, though the click is still reported with its
    // own column.
    m_list.ClearCellHot(1);
    EXPECT_FALSE(m_list.GetCellInfo(1, 0).IsEnabled());
    Press(CellCentre(1, 3));
    EXPECT_EQ(m_cells.Codes(), std::vector<UINT>{kClick});
    EXPECT_EQ(m_cells.messages[0].values, (std::array<int, 3>{1, 3, 0}));
    EXPECT_FALSE(m_list.GetCellInfo(1, 3).IsChecked());

    Press(CPoint(450, 200));
    ASSERT_EQ(m_cells.Codes(), std::vector<UINT>{kClick}) << "outside every cell";
    // A click that hits no cell is still reported, so the parent must be ready for a row and
    // column of -1.
    EXPECT_EQ(m_cells.messages[0].values, (std::array<int, 3>{-1, -1, 0}));

    m_cells.messages.clear();
    m_list.SetCellCheck(2, 1, 1);
    // Setting a check on a text column is ignored without a message, so the parent does not hear
    // of a change that did not happen.
    EXPECT_TRUE(m_cells.messages.empty()) << "a text column has no check";
    EXPECT_FALSE(m_list.GetCellInfo(2, 1).IsChecked());
}

TEST_F(CellList, WithTheHeaderCheckBoxATextCellTogglesItsRowAndTheFirstColumnKeepsItsWidth) {
    m_list.EnableHeaderCheckBox();
    CHeaderCtrl* header = m_list.GetHeaderCtrl();
    // The list hands back its own header object, not a temporary wrapper, so the header's clicks
    // and drags can be handled there.
    ASSERT_EQ(header, &m_list.m_checkHeader);
    HDITEMW hdi{};
    // Only the fields named in the mask are filled in. The structure is used again after the click
    // with the same mask.
    hdi.mask = HDI_IMAGE | HDI_FORMAT;
    ASSERT_TRUE(header->GetItem(0, &hdi));
    EXPECT_EQ(hdi.iImage, 1) << "the unchecked box";
    EXPECT_TRUE(hdi.fmt & HDF_IMAGE);

    // The click lands on the name in column 1, but it is the check in column 0 of that row that
    // changes.
    Press(CellCentre(2, 1));
    EXPECT_EQ(m_cells.Codes(), (std::vector<UINT>{kCheckSet, kCheckClick, kClick}));
    EXPECT_TRUE(m_list.GetCellInfo(2, 0).IsChecked());
    // Only the enabled bit is cleared; the record's other bits stay as they are.
    m_list.GetCell(1, 0).m_nState &= ~ListCtrlEx::CellEnabled;
    Press(CellCentre(1, 2));
    EXPECT_FALSE(m_list.GetCellInfo(1, 0).IsChecked()) << "a disabled row stays as it is";

    // Dragging the divider of the first column leaves it as it was; the second one moves.
    HWND h = header->m_hWnd;
    // Each x is one pixel inside the right edge of its column, at 40 and at 140, where the header
    // takes hold of the divider. The second position holds only because the first column has not
    // moved.
    for (int divider : {39, 139}) {
        const int column = divider == 39 ? 0 : 1;
        const int before = m_list.GetColumnWidth(column);
        ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(divider, 5));
        ::SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(divider + 30, 5));
        ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(divider + 30, 5));
        if (column == 0)
            EXPECT_EQ(m_list.GetColumnWidth(0), before);
        else
            EXPECT_EQ(m_list.GetColumnWidth(1), before + 30);
    }

    // A click on the first column's head toggles the box and tells the list's parent.
    ClickColumn(0);
    ASSERT_TRUE(header->GetItem(0, &hdi));
    // Image 2 is the checked box, 1 the unchecked one.
    EXPECT_EQ(hdi.iImage, 2);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"beta", L"gamma", L"alpha"})) << "no sorting there";
}

TEST_F(CellList, SortingGoesDescendingThenAscendingAndTheRecordsFollowTheirRows) {
    // Sorting needs this style bit; the end of the test clears it to show the opposite.
    m_list.m_dwStyle |= ListCtrlEx::StyleSortOnClick;
    // A check on alpha and an image on beta mark two records, so it shows whether they travel with
    // their rows.
    m_list.SetCellCheck(2, 0, 1);      // alpha
    m_list.GetCell(0, 1).m_nImage = 7; // beta

    ClickColumn(1);
    // The first click sorts descending. Beta moves from row 0 to row 1 and its image must follow;
    // alpha stays in row 2 with its check.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"gamma", L"beta", L"alpha"}));
    EXPECT_TRUE(m_list.GetCellInfo(2, 0).IsChecked());
    EXPECT_EQ(m_list.GetCellInfo(1, 1).m_nImage, 7);
    EXPECT_EQ(m_list.GetItemData(0), 101u) << "each row gets its own item data back";

    ClickColumn(1);
    // Now alpha moves from row 2 to row 0 and takes its check along, and gamma, in row 2, must not
    // inherit it. Beta stays in the middle.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"alpha", L"beta", L"gamma"}));
    EXPECT_TRUE(m_list.GetCellInfo(0, 0).IsChecked());
    EXPECT_FALSE(m_list.GetCellInfo(2, 0).IsChecked());
    EXPECT_EQ(m_list.GetCellInfo(1, 1).m_nImage, 7);
    EXPECT_EQ(m_list.GetItemData(0), 102u);
    EXPECT_EQ(m_list.GetItemData(2), 101u);

    // A list without the style does not sort.
    m_list.m_dwStyle = 0;
    ClickColumn(1);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"alpha", L"beta", L"gamma"}));
}

TEST_F(CellList, AfterADeletionTheRecordsOfTheRowsBelowMoveUpWithThem) {
    // Alpha, below the row to be deleted, and beta, above it, both get marks: alpha's must move up
    // one row and beta's must stay.
    m_list.SetCellCheck(2, 0, 1);
    m_list.GetCell(2, 1).m_nImage = 3;
    m_list.GetCell(0, 1).m_nImage = 5;
    ASSERT_TRUE(m_list.DeleteItem(1));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"beta", L"alpha"}));
    EXPECT_TRUE(m_list.GetCellInfo(1, 0).IsChecked());
    EXPECT_EQ(m_list.GetCellInfo(1, 1).m_nImage, 3);
    EXPECT_EQ(m_list.GetCellInfo(0, 1).m_nImage, 5);
    EXPECT_FALSE(m_list.GetCellInfo(2, 0).IsChecked()) << "nothing is left below";
    // There is no row 9. If the records were shifted before the list view's answer was known, a
    // failed call would separate them from their rows.
    EXPECT_FALSE(m_list.DeleteItem(9));
    EXPECT_TRUE(m_list.GetCellInfo(1, 0).IsChecked()) << "a failed deletion changes no record";
    ASSERT_TRUE(m_list.DeleteAllItems());
    m_list.InsertItem(0, L"");
    EXPECT_FALSE(m_list.GetCellInfo(0, 0).IsChecked());
    // Beta's image 5 was stored at this very place, so a -1 proves that emptying the list also
    // drops the records.
    EXPECT_EQ(m_list.GetCellInfo(0, 1).m_nImage, -1);
}

TEST_F(CellList, CellsAreDrawnByTheList) {
    m_list.SetCellCheck(0, 0, 1);
    m_list.ClearCellHot(1);
    m_list.Invalidate();
    win32::Drawing d = Drawn(m_list.m_hWnd);
    std::vector<DrawOp> boxes = OfKind(d, DrawKind::FrameControl);
    // One box per row, drawn from the top down, so the index is the row: checked, disabled and
    // plain.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[0].flags & DFCS_CHECKED);
    EXPECT_TRUE(boxes[1].flags & DFCS_INACTIVE);
    EXPECT_FALSE(boxes[2].flags & (DFCS_CHECKED | DFCS_INACTIVE));
    const DrawOp* size = nullptr;
    // Kept in a named vector because size points into it; a temporary would be gone after the
    // loop.
    const std::vector<DrawOp> texts = OfKind(d, DrawKind::Text);
    for (const auto& op : texts)
        if (op.rect.left == 143)
            size = &op;
    ASSERT_NE(size, nullptr) << "a text cell's text starts 3 pixels in";
    EXPECT_EQ(size->format & (DT_RIGHT | DT_CENTER), static_cast<UINT>(DT_RIGHT)) << "by the column's format";
    // Column 2 spans 140 to 240, so a margin of 3 on both sides gives 143 and 237.
    EXPECT_EQ(size->rect.right, 237);
}

using UserList = CellListTest<CUserListCtrl>;

TEST_F(UserList, HalfHeightTextGridLinesAndATickOfStrokesByTheScale) {
    // The font is deliberately large: at a height of 26 the list has to draw its text at half of
    // it, 13.
    CFont big;
    ASSERT_TRUE(big.CreateFont(-26, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma"));
    m_list.SetFont(&big);
    m_list.m_bGreyDisabled = TRUE;
    m_list.m_clrGreyText = RGB(192, 192, 192);
    // Row 2, alpha, is the disabled row whose text and box must turn grey; row 0 has the only
    // tick.
    m_list.ClearCellHot(2);
    m_list.SetCellCheck(0, 0, 1);

    // A tick is two groups of strokes, and both grow by one at each of these steps: 7, 9 and 11
    // strokes.
    for (const auto& [scale, strokes] :
         std::vector<std::pair<double, size_t>>{{1.0, 4 + 3}, {1.1, 5 + 4}, {1.5, 6 + 5}}) {
        Scale(scale);
        m_list.Invalidate();
        win32::Drawing d = Drawn(m_list.m_hWnd);
        // The tick's strokes are told from the other lines by the dark colour and a drop of
        // exactly 3 pixels.
        size_t tick = 0;
        for (const auto& op : OfKind(d, DrawKind::Line))
            if (op.penColor == RGB(47, 47, 47) && op.points[1].y - op.points[0].y == 3)
                ++tick;
        EXPECT_EQ(tick, strokes) << scale;
    }
    // The loop ended at scale 1.5; the sizes checked from here on are those of scale 1.
    Scale(1.0);
    m_list.Invalidate();
    win32::Drawing d = Drawn(m_list.m_hWnd);
    const DrawOp* beta = TextOp(d, L"beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->font.lfHeight, -13);
    EXPECT_TRUE(beta->format & DT_END_ELLIPSIS);
    // Column 1 starts at 40, and this list leaves 10 pixels before the text where the base list
    // leaves 3.
    EXPECT_EQ(beta->rect.left, 40 + 10);
    const DrawOp* alpha = TextOp(d, L"alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->textColor, RGB(192, 192, 192)) << "the disabled row is grey";
    EXPECT_NE(beta->textColor, RGB(192, 192, 192));

    // Grid lines are picked out by their colour: 9 cells with 2 lines each make 18.
    size_t grid = 0;
    for (const auto& op : OfKind(d, DrawKind::Line))
        if (op.penColor == RGB(201, 204, 207))
            ++grid;
    EXPECT_EQ(grid, 3u * 3u * 2u) << "a bottom and a right line per cell";
    for (const auto& op : OfKind(d, DrawKind::Rectangle))
        EXPECT_EQ(op.rect.right - op.rect.left, 12);
    std::vector<DrawOp> boxes = OfKind(d, DrawKind::Rectangle);
    // Again one box per row in row order, so box 2 belongs to the disabled row and box 0 to the
    // checked one.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].penColor, RGB(192, 192, 192)) << "a disabled box";
    EXPECT_EQ(boxes[0].penColor, RGB(47, 47, 47));
}

} // namespace
