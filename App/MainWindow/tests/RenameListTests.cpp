// The folder-conflict dialog's lists: each row's edit box placed in the third cell at most
// 20 high and 150 wide, starting with the new name; the box asking the dialog about each
// change and turning light red while the name is refused; scrolling and the wheel hiding
// the boxes until their cells are drawn again; the title row stretched to the right edge.
#include "ControlTestSupport.h"
#include "RenameList.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using telvatest::ControlTest;
using win32test::UiDriver;

// One call of the validator as it arrived. The text is copied, so it can be compared after the
// caller's buffer has changed or gone.
struct Validation {
    void* context;
    int row;
    std::wstring text;
};
// Shared by the validator and the tests, and emptied in SetUp so that one test's calls are not
// counted in the next.
std::vector<Validation> g_validations;

// Refuses every name that holds a colon.
int RefuseColons(void* context, int row, const wchar_t* text) {
    // The call is noted before the name is judged, so refused names are recorded as well.
    g_validations.push_back({context, row, text});
    // Non-zero means the name is accepted: "a:b" has its colon at index 1, which is not npos, so
    // the result is 0.
    return std::wstring(text).find(L':') == std::wstring::npos;
}

// A list with two rows and three columns. Row 0 has a new name and a validator, row 1 has neither,
// so the tests can set the two side by side.
class RenameListTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        g_validations.clear();
        Put(m_list, L"SysListView32", L"", LVS_REPORT | LVS_NOCOLUMNHEADER, RECT{0, 0, 560, 300}, 1200);
        m_list.InsertColumn(0, L"", 120, ListCtrlEx::CellText, LVCFMT_LEFT, -1);
        m_list.InsertColumn(1, L"", 120, ListCtrlEx::CellText, LVCFMT_LEFT, -1);
        m_list.InsertColumn(2, L"", 300, ListCtrlEx::CellText, LVCFMT_LEFT, -1);
        wcscpy(m_rows[0].szOldName, L"Report");
        wcscpy(m_rows[0].szNewName, L"Report (2)");
        m_rows[0].pfnValidate = RefuseColons;
        m_rows[0].pContext = this;
        wcscpy(m_rows[1].szOldName, L"report");
        for (int r = 0; r < 2; ++r) {
            m_list.InsertItem(r, m_rows[r].szOldName);
            // The list holds bare pointers to m_rows, so the records must stay in place for as
            // long as the list's window exists.
            m_list.SetItemData(r, reinterpret_cast<DWORD_PTR>(&m_rows[r]));
        }
        RowHeight(40);
    }
    void TearDown() override {
        // The window goes first, because its items point to the records and its edit boxes are
        // still in use. After that the fixture frees the edit objects; a row that was never
        // painted may have a null pointer, which delete accepts.
        if (m_list.m_hWnd)
            m_list.DestroyWindow();
        for (RenameRowItem& row : m_rows)
            delete row.pEdit;
        m_images.DeleteImageList();
        ControlTest::TearDown();
    }
    // Rows `height` pixels high, through the list's small images.
    void RowHeight(int height) {
        // The old image list is detached before it is deleted, so the control never refers to
        // images that are gone.
        m_list.SetImageList(nullptr, LVSIL_SMALL);
        m_images.DeleteImageList();
        // A report row comes out one pixel higher than its small image, so a height of 40 needs an
        // image of 39.
        ASSERT_TRUE(m_images.Create(1, height - 1, ILC_COLOR32, 0, 1));
        m_list.SetImageList(&m_images, LVSIL_SMALL);
    }
    // Drawing the third cell is what makes, places and shows a row's edit box, so a test has to
    // paint before it uses pEdit.
    void Paint() {
        m_list.Invalidate();
        m_list.UpdateWindow();
    }
    // Gives the box in the list's client coordinates, the same ones GetCellRect uses. The row must
    // have been painted, as pEdit is used without a check.
    CRect EditRect(int row) {
        CRect r;
        m_rows[row].pEdit->GetWindowRect(&r);
        m_list.ScreenToClient(&r);
        return r;
    }
    bool Shown(int row) { return m_rows[row].pEdit && m_rows[row].pEdit->IsWindowVisible(); }
    // The background an edit box asks its parent for.
    COLORREF EditBack(int row) {
        // Sends the list the message an edit box sends its parent before painting, then reads the
        // colour the list left in the device context.
        CRenameEditCtrl* edit = m_rows[row].pEdit;
        HDC dc = ::GetDC(edit->m_hWnd);
        m_list.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(edit->m_hWnd));
        const COLORREF back = ::GetBkColor(dc);
        ::ReleaseDC(edit->m_hWnd, dc);
        return back;
    }

    CShareFolderListCtl m_list;
    CImageList m_images;
    RenameRowItem m_rows[2];
    UiDriver m_ui;
};

TEST_F(RenameListTest, EachRowsEditBoxIsCentredInItsCellAtMostTwentyHighAndHundredFiftyWide) {
    // Half of the spare height goes above the box. A row of 40 has 20 to spare, so the box starts
    // at 10 and is 20 high; a row of 31 has 11 to spare, 11 / 2 gives 5 on either side, and 31 -
    // 10 leaves 21. The width is 150 or the column's width, whichever is smaller.
    struct Case {
        int rowHeight;
        int columnWidth;
        int editTop; // below the cell's top
        int editHeight;
        int editWidth;
    } cases[] = {
        {40, 300, 10, 20, 150},
        {31, 300, 5, 21, 150}, // an odd spare pixel stays in the box
        {31, 100, 5, 21, 100},
    };
    for (const Case& c : cases) {
        // From the second case on the rows have been painted before, so the loop also checks that
        // the boxes follow a changed row height and column width.
        RowHeight(c.rowHeight);
        m_list.SetColumnWidth(2, c.columnWidth);
        Paint();
        for (int row = 0; row < 2; ++row) {
            ASSERT_TRUE(Shown(row)) << c.rowHeight;
            CRect cell;
            ASSERT_TRUE(m_list.GetCellRect(row, 2, cell));
            const CRect edit = EditRect(row);
            EXPECT_EQ(edit.Height(), c.editHeight) << c.rowHeight;
            EXPECT_EQ(edit.top - cell.top, c.editTop) << c.rowHeight;
            EXPECT_EQ(edit.left, cell.left + 5);
            EXPECT_EQ(edit.Width(), c.editWidth) << c.columnWidth;
        }
    }
    // The starting text has to survive the repeated painting, and a record without a new name
    // gives an empty box.
    CString text;
    m_rows[0].pEdit->GetWindowText(text);
    EXPECT_EQ(text, L"Report (2)");
    m_rows[1].pEdit->GetWindowText(text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(m_rows[0].pEdit->m_nRow, 0);
    EXPECT_EQ(m_rows[1].pEdit->m_nRow, 1);
}

TEST_F(RenameListTest, ANameOfTwoHundredFiftyFiveCharactersFitsTheRecordAndTheBox) {
    // With its terminator this takes 256 characters, which szNewName must have room for, since
    // wcscpy does not check. It is filled in before the first paint, when the box takes its
    // starting text.
    const std::wstring longest(255, L'n');
    wcscpy(m_rows[1].szNewName, longest.c_str());
    Paint();
    CString text;
    m_rows[1].pEdit->GetWindowText(text);
    EXPECT_EQ(std::wstring(text.GetString()), longest);
    EXPECT_EQ(m_rows[1].pEdit->GetLimitText(), 255u);
}

TEST_F(RenameListTest, TheBoxTurnsLightRedWhileItsValidatorRefusesTheName) {
    Paint();
    EXPECT_EQ(EditBack(0), RGB(255, 255, 255));
    ASSERT_TRUE(m_ui.Type(m_rows[0].pEdit->m_hWnd, L":"));
    ASSERT_FALSE(g_validations.empty());
    EXPECT_EQ(g_validations.back().context, this);
    EXPECT_EQ(g_validations.back().row, 0);
    EXPECT_EQ(g_validations.back().text, L":Report (2)") << "typed where the caret starts";
    EXPECT_EQ(EditBack(0), RGB(255, 225, 225));
    // The caret stands just after the typed colon, so Backspace removes it. The validator must be
    // asked again for the white background to return.
    ASSERT_TRUE(m_ui.PressKey(m_rows[0].pEdit->m_hWnd, VK_BACK));
    EXPECT_EQ(g_validations.back().text, L"Report (2)");
    EXPECT_EQ(EditBack(0), RGB(255, 255, 255));

    // Without a validator every name is taken.
    const size_t asked = g_validations.size();
    ASSERT_TRUE(m_ui.Type(m_rows[1].pEdit->m_hWnd, L"a:b"));
    EXPECT_EQ(g_validations.size(), asked);
    EXPECT_EQ(EditBack(1), RGB(255, 255, 255));
}

TEST_F(RenameListTest, ScrollingTheWheelAndTheListsTimerHideTheBoxesUntilTheyAreDrawnAgain) {
    const std::vector<std::pair<const char*, std::function<void()>>> hiders = {
        {"vertical scroll", [&] { m_list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0); }},
        {"horizontal scroll", [&] { m_list.SendMessage(WM_HSCROLL, SB_LINERIGHT, 0); }},
        {"wheel",
         [&] {
             // The message goes straight to PreTranslateMessage, where MFC's message loop would
             // offer it first; SendMessage would go past that. The wheel's distance travels in the
             // high word, and the cast keeps the negative value within 16 bits.
             MSG wheel{
                 m_list.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0, 0, {}};
             m_list.PreTranslateMessage(&wheel);
         }},
        {"the list's scroll timer", [&] { m_list.SendMessage(WM_TIMER, 43, 0); }},
    };
    for (const auto& [what, hide] : hiders) {
        // Each round starts by painting, which must bring back the boxes that the previous round
        // hid; otherwise the next check would pass without anything being hidden.
        Paint();
        ASSERT_TRUE(Shown(0)) << what;
        hide();
        EXPECT_FALSE(Shown(0)) << what;
        EXPECT_FALSE(Shown(1)) << what;
    }
    Paint();
    m_list.SendMessage(WM_TIMER, 44, 0);
    EXPECT_TRUE(Shown(0)) << "another timer leaves them as they are";
}

TEST_F(RenameListTest, TheTitleRowsLastColumnReachesTheRightEdge) {
    CTitleListCtl titles;
    Put(titles, L"SysListView32", L"", LVS_REPORT | LVS_NOCOLUMNHEADER, RECT{0, 310, 500, 350}, 1201);
    for (int c = 0; c < 3; ++c) {
        titles.InsertColumn(c, L"");
        titles.SetColumnWidth(c, 100);
    }
    titles.InsertItem(0, L"Name");
    titles.UpdateWindow();
    CRect client;
    titles.GetClientRect(&client);
    // The first two columns keep their 100 pixels each and the last takes the rest, so a client
    // area 500 wide gives it 300 in place of the 100 set above.
    EXPECT_EQ(titles.GetColumnWidth(2), client.right - 200);
    const win32::Drawing drawn = Drawn(titles.m_hWnd);
    const win32::DrawOp* text = TextOp(drawn, L"Name");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textColor, RGB(64, 64, 64));
    titles.DestroyWindow();
}

} // namespace
