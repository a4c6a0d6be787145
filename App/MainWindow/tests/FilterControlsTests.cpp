// The filter settings' controls: the pattern list edited in place (the first click selects,
// the second edits; what ends an edit and what it changes), its column hit test, the check
// box and radio button drawn by the program, and the search box's button.
#include "ButtonTrans.h"
#include "ControlTestSupport.h"
#include "FilterListCtrl.h"
#include "SearchEdit.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using telvatest::ControlTest;
using win32test::UiDriver;

// Rows are *.tmp, ~* and *.bak, all of kind File. Both columns are 100 pixels wide, and the tests
// read cell positions straight from that: column 0 runs to 100, column 1 to 200.
class FilterListTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Put(m_list, L"SysListView32", L"", LVS_REPORT | LVS_EDITLABELS | LVS_SHOWSELALWAYS,
            RECT{0, 0, 400, 200}, 1300);
        m_list.InsertColumn(0, L"Pattern", LVCFMT_LEFT, 100);
        m_list.InsertColumn(1, L"Kind", LVCFMT_LEFT, 100);
        for (int r = 0; r < 3; ++r) {
            m_list.InsertItem(r, r == 0 ? L"*.tmp" : r == 1 ? L"~*" : L"*.bak");
            m_list.SetItemText(r, 1, L"File");
        }
    }
    // The x comes from the fixed column width and not from the rectangle, because for column 0 a
    // list view returns the bounds of the whole row. Column 1 gives 1 * 100 + 50 = 150. The result
    // is right only while the columns keep their 100 pixels.
    CPoint CellPoint(int row, int column) {
        CRect r;
        EXPECT_TRUE(m_list.GetSubItemRect(row, column, LVIR_BOUNDS, r));
        return CPoint(column * 100 + 50, r.CenterPoint().y);
    }
    // The editor is looked up anew at each call as a child of the list, so null means that no edit
    // is running.
    HWND Editor() { return ::GetDlgItem(m_list.m_hWnd, IDC_FILTER_LIST_EDIT); }
    // Settles the window first so that notices still on their way are counted, then empties the
    // host's whole record. Each call therefore counts what came since the one before.
    size_t Changes() {
        m_ui.Settle();
        size_t n = m_host.Of(WM_TELVA_FILTER_LIST_CHANGED, WM_TELVA_FILTER_LIST_CHANGED).size();
        m_host.messages.clear();
        return n;
    }

    CFilterListCtrl m_list;
    UiDriver m_ui;
};

TEST_F(FilterListTest, TheFirstClickSelectsARowAndTheSecondEditsTheClickedCell) {
    // Row 1 is not selected yet, so this click may select it but must not open an editor.
    ASSERT_TRUE(m_ui.Click(m_list.m_hWnd, CellPoint(1, 1)));
    EXPECT_EQ(m_list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(Editor(), nullptr);
    ASSERT_TRUE(m_ui.Click(m_list.m_hWnd, CellPoint(1, 1)));
    const HWND editor = Editor();
    ASSERT_NE(editor, nullptr);
    wchar_t text[32] = {};
    ::GetWindowTextW(editor, text, 32);
    EXPECT_STREQ(text, L"File");
    CRect r;
    ::GetWindowRect(editor, &r);
    // The window rectangle is in screen coordinates. In the list's own coordinates the left edge
    // is column 1's start at 100 plus the inset of 4.
    m_list.ScreenToClient(&r);
    EXPECT_EQ(r.left, 104) << "four pixels into the cell";
    EXPECT_EQ(::GetFocus(), editor);

    ASSERT_TRUE(m_ui.Type(editor, L"Folder"));
    m_list.SetFocus();
    EXPECT_EQ(Editor(), nullptr) << "losing the focus ends the edit";
    EXPECT_EQ(m_list.GetItemText(1, 1), L"Folder");
    // One edit gives one notice, even though selecting, opening and committing all happened since
    // the start.
    EXPECT_EQ(Changes(), 1u);
}

// Each case opens the editor on the same cell, ends the edit in its own way and names the text and
// the number of notices expected. The three that leave *.tmp must stay silent; the last one types
// a new text whose closing newline ends the edit.
TEST_F(FilterListTest, EscapeTheSameTextOrAnEmptyOneChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(HWND)> end;
        const wchar_t* after;
        size_t changes;
    } cases[] = {
        {"escape after typing",
         [&](HWND e) {
             m_ui.Type(e, L"*.log");
             m_ui.PressKey(e, VK_ESCAPE);
         },
         L"*.tmp", 0},
        {"the same text", [&](HWND e) { m_ui.PressKey(e, VK_RETURN); }, L"*.tmp", 0},
        {"an empty text",
         [&](HWND e) {
             // One backspace has to empty the whole text, so the editor must open with its text
             // selected. With the caret merely at the end the text would become *.tm, which is a
             // real change, and the case would fail.
             m_ui.PressKey(e, VK_BACK);
             m_list.SetFocus();
         },
         L"*.tmp", 0},
        {"a new text", [&](HWND e) { m_ui.Type(e, L"*.log\n"); }, L"*.log", 1},
    };
    for (const Case& c : cases) {
        // Puts the cell back before each case, since a case may have changed it. The cases that
        // expect 0 also show that setting the text from code sends no notice.
        m_list.SetItemText(0, 0, L"*.tmp");
        // The editor is opened from code here, without the two clicks, so the cases test only how
        // an edit ends.
        ASSERT_NE(m_list.EditSubItem(0, 0), nullptr) << c.what;
        const HWND editor = Editor();
        ASSERT_NE(editor, nullptr) << c.what;
        c.end(editor);
        EXPECT_EQ(Editor(), nullptr) << c.what;
        EXPECT_EQ(m_list.GetItemText(0, 0), c.after) << c.what;
        EXPECT_EQ(Changes(), c.changes) << c.what;
    }
}

// The hit test returns the row and writes the column through its pointer.
TEST_F(FilterListTest, ABorderCountsForTheLeftColumnAndANarrowColumnIsNotEdited) {
    const int y = CellPoint(0, 0).y;
    struct Case {
        // x = 100 still belongs to column 0 and x = 101 is the first pixel of column 1, so a
        // border counts for the column on its left.
        int x;
        int column;
    } cases[] = {{0, 0}, {100, 0}, {101, 1}, {199, 1}};
    for (const Case& c : cases) {
        // Starts at -1, a value no case expects, so a column that was never written shows up.
        int column = -1;
        EXPECT_EQ(m_list.HitTestEx(CPoint(c.x, y), &column), 0) << c.x;
        EXPECT_EQ(column, c.column) << c.x;
    }
    int column = -1;
    // The columns end at 200. At 300 the y still lies on row 0, yet the answer is no row at all.
    EXPECT_EQ(m_list.HitTestEx(CPoint(300, y), &column), -1) << "past the last column";

    // The editor begins four pixels into its cell, so a column of 4 leaves it no width and one of
    // 5 leaves a single pixel. These two widths pin down the limit.
    m_list.SetColumnWidth(1, 4);
    EXPECT_EQ(m_list.EditSubItem(0, 1), nullptr);
    EXPECT_EQ(m_list.EditSubItem(0, 2), nullptr) << "no such column";
    m_list.SetColumnWidth(1, 5);
    EXPECT_NE(m_list.EditSubItem(0, 1), nullptr);
    // Ends the edit that was just opened, as losing the focus does, before the fixture takes the
    // list down.
    m_list.SetFocus();
}

class ButtonTransTest : public ControlTest {
protected:
    // Both kinds are created with the check box style. What makes a button a radio button is
    // m_nGlyph, together with the group that a test fills in.
    void Make(CButtonTrans& button, int id, UINT glyph, int top) {
        Put(button, L"BUTTON", L"Option", BS_AUTOCHECKBOX, RECT{10, top, 200, top + 20}, id);
        button.m_nGlyph = glyph;
    }
    // Returns the control ids in the order in which the notices came, then empties the record so
    // that the next call starts afresh.
    std::vector<WPARAM> Changed() {
        m_ui.Settle();
        std::vector<WPARAM> ids;
        for (const auto& m : m_host.messages)
            if (m.message == WM_TELVA_BUTTON_TRANS_CHANGED)
                ids.push_back(m.wParam);
        m_host.messages.clear();
        return ids;
    }
    // The key message is handed straight to PreTranslateMessage, where the button handles the
    // space bar. A message that is merely sent to the window would not pass through that method.
    void Space(CButtonTrans& button) {
        MSG down{button.m_hWnd, WM_KEYDOWN, VK_SPACE, 0, 0, {}};
        button.PreTranslateMessage(&down);
    }
    UiDriver m_ui;
};

TEST_F(ButtonTransTest, ACheckBoxTogglesOnAClickAndOnSpaceAndTellsItsParentEachTime) {
    CButtonTrans box;
    Make(box, 1401, DFCS_BUTTONCHECK, 10);
    // The owner-draw type replaces the check box type, so Windows no longer keeps a check state
    // for the button and m_bChecked is the state to read.
    EXPECT_EQ(box.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_OWNERDRAW));
    ASSERT_TRUE(m_ui.Click(box.m_hWnd));
    EXPECT_TRUE(box.m_bChecked);
    Space(box);
    // The click turned the box on and the space bar turned it off again, with one notice for each.
    EXPECT_EQ(Changed(), (std::vector<WPARAM>{1401, 1401}));
    EXPECT_FALSE(box.m_bChecked);
}

TEST_F(ButtonTransTest, ACheckedRadioIgnoresClickAndSpaceAndAnUncheckedOneTakesTheGroup) {
    CButtonTrans first, second;
    Make(first, 1402, DFCS_BUTTONRADIO, 10);
    Make(second, 1403, DFCS_BUTTONRADIO, 40);
    // Each group lists the button itself as well as the other one. The buttons are held by
    // pointer, so both must live as long as either can be clicked.
    first.m_radioGroup = {&first, &second};
    second.m_radioGroup = {&first, &second};
    // Set directly, without a click, so no notice comes from it.
    first.m_bChecked = TRUE;

    ASSERT_TRUE(m_ui.Click(first.m_hWnd));
    Space(first);
    EXPECT_TRUE(Changed().empty());
    EXPECT_TRUE(first.m_bChecked);

    ASSERT_TRUE(m_ui.Click(second.m_hWnd));
    // Only the button that was clicked sends a notice. The first one loses its check silently, so
    // an owner learns of the change from id 1403 alone.
    EXPECT_EQ(Changed(), std::vector<WPARAM>{1403});
    EXPECT_TRUE(second.m_bChecked);
    EXPECT_FALSE(first.m_bChecked);
}

// CreateIconIndirect makes its own copies of the two bitmaps, so both are deleted here. The icon
// passes to the caller.
HICON MakeIcon() {
    const uint32_t pixels[16 * 16] = {};
    HBITMAP colour = ::CreateBitmap(16, 16, 1, 32, pixels);
    HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    return icon;
}

class SearchEditTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Put(m_edit, L"EDIT", L"", WS_BORDER, RECT{10, 10, 210, 34}, 1500);
    }
    // Pairs each message with its lParam, which carries the kind of the button: 1 with the search
    // message and 2 with the clear message.
    std::vector<std::pair<UINT, LPARAM>> Heard() {
        m_ui.Settle();
        std::vector<std::pair<UINT, LPARAM>> out;
        for (const auto& m : m_host.messages)
            if (m.message == WM_TELVA_SEARCH_EDIT_SEARCH || m.message == WM_TELVA_SEARCH_EDIT_CLEAR)
                out.emplace_back(m.message, m.lParam);
        m_host.messages.clear();
        return out;
    }

    CSearchEdit m_edit;
    UiDriver m_ui;
};

TEST_F(SearchEditTest, TheButtonTellsItsKindOnlyWhenReleasedInsideAndStaysOneWindow) {
    m_edit.SetButtonImage(CBtnCtrl::KindSearch, MakeIcon(), MakeIcon(), MakeIcon());
    ASSERT_NE(m_edit.m_pButton, nullptr);
    // Kept to compare with the handle after the image is set a second time.
    const HWND button = m_edit.m_pButton->m_hWnd;
    CRect client, r;
    m_edit.GetClientRect(&client);
    ::GetWindowRect(button, &r);
    // Brings the button's screen rectangle into the edit box's coordinates, so that it can be
    // compared with the client area.
    m_edit.ScreenToClient(&r);
    EXPECT_EQ(r.right, client.right);
    EXPECT_EQ(r.Width(), client.Height()) << "a square at the right end";

    ASSERT_TRUE(m_ui.Click(button));
    EXPECT_EQ(Heard(), (std::vector<std::pair<UINT, LPARAM>>{{WM_TELVA_SEARCH_EDIT_SEARCH, 1}}));
    ::SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(-5, 5));
    // The press was inside at x = 5 and the release at x = -5, left of the button. Neither the
    // press nor such a release may send anything.
    EXPECT_TRUE(Heard().empty()) << "released outside";

    // Changing the kind must reuse the button's window: the handle stays the same, no sibling
    // follows it, and the next click reports the new kind.
    m_edit.SetButtonImage(CBtnCtrl::KindClear, MakeIcon(), MakeIcon(), MakeIcon());
    EXPECT_EQ(m_edit.m_pButton->m_hWnd, button);
    EXPECT_EQ(::GetWindow(button, GW_HWNDNEXT), nullptr) << "the edit box has one child";
    EXPECT_TRUE(::IsWindowVisible(button));
    ASSERT_TRUE(m_ui.Click(button));
    EXPECT_EQ(Heard(), (std::vector<std::pair<UINT, LPARAM>>{{WM_TELVA_SEARCH_EDIT_CLEAR, 2}}));
}

} // namespace
