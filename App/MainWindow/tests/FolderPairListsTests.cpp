// The folder-pair tables of the manager and of the setup wizard: which cells are actions,
// the owner told once when the mouse enters and once when it leaves one, the hand cursor,
// greyed rows that offer nothing, the tooltips made once per row and destroyed with it,
// and the title list whose last column reaches the right edge.
#include "ControlTestSupport.h"
#include "FolderPairItem.h"
#include "FolderPairLists.h"

#include <array>
#include <vector>

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32test::UiDriver;

// The tables' owner: it notes each hover message with the list's flag at that moment.
class HoverOwner : public CWnd {
public:
    std::vector<std::array<int, 3>> hovers; // row, column, the list's hover flag
    // While this is null the owner notes -1 as the flag, which can't be mistaken for entering or
    // leaving.
    const CFolderPairTableCtl* table = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TELVA_FOLDER_PAIR_HOVER) {
            // The flag is read while the message is being handled. That is what tells entering, 1,
            // from leaving, 0, as the message itself carries only the row and the column.
            hovers.push_back(
                {static_cast<int>(wParam), static_cast<int>(lParam), table ? table->m_bHover : -1});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Runs the same three records through either table class, so a difference between the manager's
// and the wizard's tests comes from the class or from the action set chosen.
template <class Table> class FolderPairTableTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(m_owner.CreateEx(0, nullptr, L"Owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        Put(m_table, L"SysListView32", L"", LVS_REPORT, RECT{0, 0, 560, 200}, 1190);
        for (int c = 0; c < 7; ++c)
            m_table.InsertColumn(c, L"", 70, ListCtrlEx::CellText, LVCFMT_LEFT, -1);
        // The rows differ on purpose. Row 0 is in use and has both texts, row 1 is not in use and
        // has a mode text only, and row 2 is in use but greyed.
        m_records[0].m_nSelected = 1;
        m_records[0].m_strModeText = L"Two-way synchronization";
        m_records[0].m_strStatusText = L"Synchronized";
        m_records[1].m_strModeText = L"Download only";
        m_records[2].m_bReadDeletable = 1;
        m_records[2].m_nSelected = 1;
        for (int r = 0; r < 3; ++r) {
            m_table.InsertItem(r, L"");
            m_table.SetItemText(r, 1, r == 2 ? L"Greyed" : L"Folder");
            // The item data is a plain pointer to the fixture's record. The table writes tooltip
            // handles through it, so the records must outlive the rows.
            m_table.SetItemData(r, reinterpret_cast<DWORD_PTR>(&m_records[r]));
        }
        // Hover messages go to this window and not to the table's parent, so they are read from
        // m_owner and not from the host's record.
        m_table.m_pOwnerWnd = &m_owner;
        m_owner.table = &m_table;
    }
    // The table goes first, while its owner window and the records behind its rows still exist.
    void TearDown() override {
        if (m_table.m_hWnd)
            m_table.DestroyWindow();
        m_owner.DestroyWindow();
        ControlTest::TearDown();
    }
    // An ASSERT in a helper leaves only the helper, so a failed hover is reported but the test
    // runs on.
    void HoverOver(int row, int column) {
        CRect cell;
        ASSERT_TRUE(m_table.GetCellRect(row, column, cell));
        ASSERT_TRUE(m_ui.Hover(m_table.m_hWnd, cell.CenterPoint()));
    }
    static HCURSOR Hand() { return ::LoadCursorW(nullptr, IDC_HAND); }
    static HCURSOR Arrow() { return ::LoadCursorW(nullptr, IDC_ARROW); }

    HoverOwner m_owner;
    Table m_table;
    FolderPairItem m_records[3];
    UiDriver m_ui;
};

using ManagerTable = FolderPairTableTest<CManageFolderPairListCtl>;
using WizardTable = FolderPairTableTest<CInitManageFolderPairListCtl>;

// In the manager's set columns 3 and 6 are actions on a row not in use, and column 2 is none. In
// the wizard's set column 4 is an action on row 1, while column 5 needs a row in use. Greying wins
// over being in use, as row 2 shows. An empty set and a row that does not exist give false.
TEST_F(ManagerTable, ActionCellsDependOnTheSetTheRowInUseAndItsGreying) {
    struct Case {
        int set;
        int row;
        int column;
        bool action;
    } cases[] = {
        {CFolderPairTableCtl::ActionsManager, 0, 2, false},
        {CFolderPairTableCtl::ActionsManager, 1, 3, true},
        {CFolderPairTableCtl::ActionsManager, 1, 6, true},
        {CFolderPairTableCtl::ActionsManager, 2, 4, false},
        {CFolderPairTableCtl::ActionsWizard, 1, 4, true},
        {CFolderPairTableCtl::ActionsWizard, 1, 5, false},
        {CFolderPairTableCtl::ActionsWizard, 0, 5, true},
        {CFolderPairTableCtl::ActionsWizard, 0, 3, false},
        {CFolderPairTableCtl::ActionsWizard, 2, 4, false},
        {0, 0, 4, false},
        {CFolderPairTableCtl::ActionsManager, 7, 3, false},
    };
    for (const Case& c : cases) {
        // The set is read at each call, so it can be changed without filling the table again.
        m_table.m_nActionColumnSet = c.set;
        EXPECT_EQ(m_table.IsActionCell(c.row, c.column), c.action)
            << c.set << " " << c.row << "," << c.column;
    }
}

TEST_F(ManagerTable, TheOwnerHearsOnceOfEnteringAndOnceOfLeavingAnActionCell) {
    m_table.m_nActionColumnSet = CFolderPairTableCtl::ActionsManager;
    ::SetCursor(Arrow());
    HoverOver(0, 3);
    HoverOver(0, 3);
    // Two moves over the same cell give one message: row 0, column 3, with the flag set.
    ASSERT_EQ(m_owner.hovers, (std::vector<std::array<int, 3>>{{0, 3, 1}}));
    EXPECT_EQ(::GetCursor(), Hand());

    // From one action cell to the next: the first is left, the next move enters the second.
    HoverOver(0, 4);
    // The message for leaving names the cell that was left, not the one the mouse is now over, and
    // the flag is already cleared by then.
    EXPECT_EQ(m_owner.hovers.back(), (std::array<int, 3>{0, 3, 0}));
    EXPECT_EQ(::GetCursor(), Arrow());
    HoverOver(0, 4);
    EXPECT_EQ(m_owner.hovers.back(), (std::array<int, 3>{0, 4, 1}));
    HoverOver(0, 1);
    HoverOver(0, 1);
    // The four are entering and leaving (0, 3), then entering and leaving (0, 4). The two moves
    // over column 1 add just the last of them.
    EXPECT_EQ(m_owner.hovers.size(), 4u) << "a text cell is entered by nobody";
    EXPECT_EQ(m_owner.hovers.back(), (std::array<int, 3>{0, 4, 0}));
    EXPECT_EQ(m_table.m_nHoverRow, -1);

    // A greyed row offers nothing and leaves the cursor alone; so does a disabled cell.
    ::SetCursor(Arrow());
    HoverOver(2, 3);
    // Clears the enabled bit of one cell in a row that is otherwise active, so this refusal comes
    // from the cell and not from its row.
    m_table.GetCell(1, 5).m_nState &= ~ListCtrlEx::CellEnabled;
    HoverOver(1, 5);
    EXPECT_EQ(m_owner.hovers.size(), 4u);
    EXPECT_EQ(::GetCursor(), Arrow());
}

TEST_F(WizardTable, ItsLastActionIsOnlyForRowsInUse) {
    m_table.m_nActionColumnSet = CFolderPairTableCtl::ActionsWizard;
    HoverOver(1, 5);
    EXPECT_TRUE(m_owner.hovers.empty()) << "row 1 is not in use";
    HoverOver(1, 4);
    // Column 6 is no action in the wizard's set, so this move only leaves (1, 4). Without it the
    // move to (0, 5) would be spent on leaving and a further move would be needed to enter.
    HoverOver(1, 6);
    HoverOver(0, 5);
    EXPECT_EQ(m_owner.hovers, (std::vector<std::array<int, 3>>{{1, 4, 1}, {1, 4, 0}, {0, 5, 1}}));
}

TEST_F(ManagerTable, GreyedRowsAreDrawnInTheirGreyAndOthersInTheListsColour) {
    m_table.m_clrText = RGB(10, 20, 30);
    m_table.SetColumnWidth(1, 100); // room for the names
    m_table.Invalidate();
    m_table.UpdateWindow();
    const win32::Drawing drawn = Drawn(m_table.m_hWnd);
    // The pointer leads into drawn, so the recorded drawing must stay alive while the operations
    // are read.
    const win32::DrawOp* greyed = TextOp(drawn, L"Greyed");
    const win32::DrawOp* plain = TextOp(drawn, L"Folder");
    ASSERT_TRUE(greyed);
    ASSERT_TRUE(plain);
    // The greyed row keeps its own colour although the list's text colour was set to another one.
    EXPECT_EQ(greyed->textColor, RGB(206, 206, 195));
    EXPECT_EQ(plain->textColor, RGB(10, 20, 30));
}

TEST_F(ManagerTable, TooltipsAreMadeOncePerRowAndDestroyedWithIt) {
    // The tooltips are made while a row is painted, so a paint has to come before the handles can
    // be read from the records.
    m_table.Invalidate();
    m_table.UpdateWindow();
    const HWND status = m_records[0].m_hStatusTip, mode = m_records[0].m_hModeTip;
    EXPECT_TRUE(::IsWindow(status));
    EXPECT_TRUE(::IsWindow(mode));
    EXPECT_EQ(m_records[1].m_hStatusTip, nullptr) << "no status text, no tooltip";
    EXPECT_TRUE(::IsWindow(m_records[1].m_hModeTip));
    // A second paint must find the handles in the record and keep them. New windows at each paint
    // would pile up.
    m_table.Invalidate();
    m_table.UpdateWindow();
    EXPECT_EQ(m_records[0].m_hStatusTip, status);
    EXPECT_EQ(m_records[0].m_hModeTip, mode);

    // The handles in the record must be set to null as well as destroyed, or a later paint would
    // take a dead window for a tooltip that is already there.
    ASSERT_TRUE(m_table.DeleteItem(0));
    EXPECT_FALSE(::IsWindow(status));
    EXPECT_FALSE(::IsWindow(mode));
    EXPECT_EQ(m_records[0].m_hStatusTip, nullptr);
    EXPECT_EQ(m_records[0].m_hModeTip, nullptr);
}

TEST_F(WizardTable, OnlyTheModeHasATooltip) {
    m_table.Invalidate();
    m_table.UpdateWindow();
    // Row 0 does have a status text, so the missing tooltip is the wizard table's rule and not a
    // lack of text.
    EXPECT_EQ(m_records[0].m_hStatusTip, nullptr);
    const HWND mode = m_records[0].m_hModeTip;
    EXPECT_TRUE(::IsWindow(mode));
    // Clearing the whole list is a different path from deleting one row and must destroy the
    // tooltips too.
    m_table.DeleteAllItems();
    EXPECT_FALSE(::IsWindow(mode));
}

class TitleListTest : public ControlTest {};

TEST_F(TitleListTest, TheLastColumnReachesTheRightEdgeAfterTheListWidens) {
    CFolderPairTitleListCtl titles;
    Put(titles, L"SysListView32", L"", LVS_REPORT | LVS_NOCOLUMNHEADER, RECT{0, 0, 400, 40}, 1191);
    for (int c = 0; c < 3; ++c) {
        titles.InsertColumn(c, L"");
        titles.SetColumnWidth(c, 100);
    }
    titles.InsertItem(0, L"");
    titles.SetItemText(0, 1, L"Folder");
    titles.UpdateWindow();
    CRect client;
    titles.GetClientRect(&client);
    // The first two columns keep their 100 pixels each and the last takes what is left. A client
    // area 400 wide gives it 200.
    EXPECT_EQ(titles.GetColumnWidth(2), client.right - 200);

    titles.SetWindowPos(nullptr, 0, 0, 550, 40, SWP_NOMOVE | SWP_NOZORDER);
    // The width is checked after another paint, as the columns need to follow the list's new size
    // by the time it is drawn.
    titles.Invalidate();
    titles.UpdateWindow();
    titles.GetClientRect(&client);
    EXPECT_EQ(titles.GetColumnWidth(2), client.right - 200);
    const win32::Drawing drawn = Drawn(titles.m_hWnd);
    const win32::DrawOp* text = TextOp(drawn, L"Folder");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textColor, RGB(102, 102, 102));
    // The list is a local object. Its window is destroyed while the object is still whole, because
    // in the base class's destructor the derived class's overrides no longer run.
    titles.DestroyWindow();
}

} // namespace
