// The controls as a user drives them through the test driver: buttons (check boxes, radio
// groups, disabled buttons), edits (typing, read-only, limit, password), list and combo
// boxes, the tree view with check boxes, tooltips over the clock, the progress bar; and the
// notification-area icon and scripted message boxes.
#include "UserTestSupport.h"

#include "LastError.h"
#include "Memory.h"
#include "TestEnv.h"
#include "Time.h"
#include "UserControls.h"
#include "UserShell.h"

#include <cstring>
#include <tuple>

namespace {

using telvatest::TelvaTest;
using usertest::MakeWindow;
using usertest::Recorder;
using win32test::UiDriver;

// A test makes its controls with Child under one top-level parent, acts on them through UiDriver,
// and then reads what reached the parent from the Recorder. The record is shared by the whole
// program, so it has to be emptied before a test counts anything.
class UserControls : public TelvaTest {
protected:
    // The record is emptied before the window exists, so what the parent receives while it is
    // being created is already part of this test's record. A failed ASSERT here makes the test
    // body be skipped, while TearDown still runs.
    void SetUp() override {
        TelvaTest::SetUp();
        Recorder::Get().Reset();
        parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        ASSERT_NE(parent, nullptr);
    }
    // Destroying the parent destroys its child controls too, so tests don't destroy what Child
    // gave them. The fixture's members outlive this call, so a handler that still appends to
    // `notified` while the windows go has a live vector to write to.
    void TearDown() override {
        DestroyWindow(parent);
        TelvaTest::TearDown();
    }
    // `r` holds edges in the parent's client area, not a size: the default {10, 10, 210, 40}
    // becomes a control 200 wide and 30 high. For a child window the menu argument carries the
    // control id, which comes back in WM_COMMAND and is what Commands filters by.
    HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, int id, RECT r = {10, 10, 210, 40}) {
        return CreateWindowExW(0, cls, text, style | WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               nullptr, nullptr);
    }
    // The WM_COMMAND notifications the parent got from control `id`, by code.
    std::vector<WORD> Commands(int id) {
        std::vector<WORD> out;
        // A control packs its id in the low word of wParam and the notification code in the high
        // word. The codes keep the order in which they were recorded.
        for (auto& r : Recorder::Get().Of(parent, WM_COMMAND))
            if (LOWORD(r.wParam) == id)
                out.push_back(HIWORD(r.wParam));
        return out;
    }
    // Counts from the last reset of the record, not from the last action, so expected numbers add
    // up within a test: a second click on the same check box gives 2.
    size_t Count(int id, WORD code) {
        auto all = Commands(id);
        return static_cast<size_t>(std::count(all.begin(), all.end(), code));
    }
    // The codes of the WM_NOTIFY messages the parent gets (read while the record lives).
    void RecordNotifications() {
        // The NMHDR belongs to the sender and is good only during the call, so its code is copied
        // here and not looked up later through the recorded lParam. Returning false leaves the
        // answer to the message alone.
        Recorder::Get().On(WM_NOTIFY, [this](HWND, UINT, WPARAM, LPARAM l, LRESULT&) {
            notified.push_back(reinterpret_cast<NMHDR*>(l)->code);
            return false;
        });
    }
    // Tells whether a code came at least once, not how often or in which order. Nothing empties
    // the list during a test.
    bool Notified(UINT code) const {
        return std::find(notified.begin(), notified.end(), code) != notified.end();
    }
    // Stays empty until a test calls RecordNotifications.
    std::vector<UINT> notified;
    HWND parent = nullptr;
};

TEST_F(UserControls, ClicksToggleCheckBoxesMoveRadioGroupsAndMissDisabledButtons) {
    // An automatic check box flips its own state on a click, so the parent needs no code for the
    // state checks below to hold.
    HWND check = Child(L"Button", L"&Remember me", BS_AUTOCHECKBOX | WS_TABSTOP, 101);
    // WS_GROUP starts a group here, and the second radio button, which lacks the style, belongs to
    // the same one. Without a shared group, choosing one would not clear the other.
    HWND radio1 = Child(L"Button", L"One", BS_AUTORADIOBUTTON | WS_GROUP, 102, {10, 50, 210, 70});
    HWND radio2 = Child(L"Button", L"Two", BS_AUTORADIOBUTTON, 103, {10, 80, 210, 100});
    HWND push = Child(L"Button", L"Go", BS_PUSHBUTTON, 104, {10, 110, 110, 140});
    UiDriver ui(parent);
    EXPECT_EQ(ui.FindText(L"Remember me"), check) << "found by its caption without the mnemonic mark";
    EXPECT_EQ(ui.Find(104), push);

    ASSERT_TRUE(ui.Click(check));
    EXPECT_EQ(UiDriver::Checked(check), BST_CHECKED);
    EXPECT_EQ(Count(101, BN_CLICKED), 1u) << "the click reaches the parent as BN_CLICKED";
    ASSERT_TRUE(ui.Click(check));
    EXPECT_EQ(UiDriver::Checked(check), BST_UNCHECKED);
    EXPECT_EQ(Count(101, BN_CLICKED), 2u);

    // The first button has to be chosen before the second: a button that was not checked before
    // would prove nothing by being unchecked afterwards.
    ASSERT_TRUE(ui.Click(radio1));
    ASSERT_TRUE(ui.Click(radio2));
    EXPECT_EQ(UiDriver::Checked(radio1), BST_UNCHECKED) << "an automatic radio button clears its group";
    EXPECT_EQ(UiDriver::Checked(radio2), BST_CHECKED);

    ASSERT_TRUE(ui.Click(push));
    EXPECT_EQ(Count(104, BN_CLICKED), 1u);
    // The check box is unchecked at this point, after two clicks, so a click that wrongly got
    // through would show as BST_CHECKED.
    EnableWindow(push, FALSE);
    EnableWindow(check, FALSE);
    // Drops the earlier counts (one click on the push button, two on the check box), so that zero
    // below means no click since the controls were disabled.
    Recorder::Get().Reset();
    ui.Click(push);
    ui.Click(check);
    EXPECT_EQ(Count(104, BN_CLICKED), 0u) << "a disabled button ignores clicks";
    EXPECT_EQ(Count(101, BN_CLICKED), 0u);
    EXPECT_EQ(UiDriver::Checked(check), BST_UNCHECKED);
    // Windows gives mouse input over a disabled child to its parent, so the button press turns up
    // in the parent's own record.
    EXPECT_FALSE(Recorder::Get().Of(parent, WM_LBUTTONDOWN).empty())
        << "the click goes to the parent instead";
    ShowWindow(push, SW_HIDE);
    EXPECT_FALSE(ui.Click(push)) << "a hidden control cannot be clicked";
}

TEST_F(UserControls, TypingIntoEditsFollowsTheirStyles) {
    // One row for each edit: `limit` 0 leaves the control's own limit, `text` is what must stand
    // in it after `typed`, and `changes` is the number of EN_CHANGE expected. Rows that leave out
    // the last two members are plain Edit controls without an event mask. In the backspace row,
    // two letters and one deletion make 3 changes and leave "a".
    struct Case {
        const char* what;
        DWORD style;
        int limit;
        const wchar_t* typed;
        const wchar_t* text;
        size_t changes;
        const wchar_t* cls = L"Edit";
        DWORD eventMask = 0;
    } cases[] = {
        {"plain", ES_AUTOHSCROLL, 0, L"abc", L"abc", 3},
        {"read-only", ES_AUTOHSCROLL | ES_READONLY, 0, L"abc", L"", 0},
        {"limited", ES_AUTOHSCROLL, 2, L"abc", L"ab", 2},
        {"password", ES_AUTOHSCROLL | ES_PASSWORD, 0, L"pw", L"pw", 2},
        {"backspace", ES_AUTOHSCROLL, 0, L"ab\b", L"a", 3},
        // Rich text boxes (kept as plain text) report changes only when asked to.
        {"rich, no event mask", ES_MULTILINE, 0, L"ab", L"ab", 0, RICHEDIT_CLASSW, 0},
        {"rich, ENM_CHANGE", ES_MULTILINE, 0, L"ab", L"ab", 2, RICHEDIT_CLASSW, ENM_CHANGE},
    };
    // Each case gets an id of its own, 201 to 207, because the record is not reset between cases
    // and counts under a shared id would run together.
    int id = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND edit = Child(c.cls, L"", c.style | WS_BORDER, ++id);
        // The row with mask 0 sends nothing, so it tests the mask a rich edit starts with, under
        // which typing "ab" gives no EN_CHANGE.
        if (c.eventMask)
            SendMessageW(edit, EM_SETEVENTMASK, 0, static_cast<LPARAM>(c.eventMask));
        if (c.limit)
            SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
        ASSERT_TRUE(UiDriver().Type(edit, c.typed));
        // For the password row too this is the real text "pw"; the masking is a matter of drawing
        // and is checked further down.
        EXPECT_EQ(UiDriver::Text(edit), c.text);
        EXPECT_EQ(Count(id, EN_CHANGE), c.changes) << "one EN_CHANGE for each change typed";
        if (c.limit) {
            // With limit 2 and "abc", the first two letters are two changes and the third is the
            // one refusal, hence exactly one EN_MAXTEXT.
            EXPECT_EQ(Count(id, EN_MAXTEXT), 1u) << "a character past the limit is refused with EN_MAXTEXT";
        }
        if (c.style & ES_PASSWORD) {
            bool masked = false, clear = false;
            // Looks at the text the control draws. A run of two characters without "pw" counts as
            // the mask, one character for each typed, whatever the mask character is; a run that
            // contains "pw" counts as the password showing.
            for (const auto& op : UiDriver().Drawing(edit, false)) {
                masked |= op.kind == win32::DrawKind::Text && op.text.find(L"pw") == std::wstring::npos &&
                          op.text.size() == 2;
                clear |= op.kind == win32::DrawKind::Text && op.text.find(L"pw") != std::wstring::npos;
            }
            EXPECT_TRUE(masked) << "a password edit shows its mask characters";
            EXPECT_FALSE(clear) << "and never the password";
        }
    }
    // Typing replaces the selection; SetWindowText is a change too, but not typed.
    HWND edit = Child(L"Edit", L"hello", ES_AUTOHSCROLL, 300);
    // Positions 1 to 4 of "hello" select "ell", the end being exclusive, so typing X leaves "hXo"
    // with the caret behind the X, at 2.
    SendMessageW(edit, EM_SETSEL, 1, 4);
    ASSERT_TRUE(UiDriver().Type(edit, L"X"));
    EXPECT_EQ(UiDriver::Text(edit), L"hXo");
    DWORD start = 0, end = 0;
    // Equal start and end mean that nothing is selected and the value is the caret's position.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 2u) << "the caret follows what was typed";
}

TEST_F(UserControls, ChoosingListAndComboItemsNotifiesTheParent) {
    // A list box sends its parent LBN_SELCHANGE only with LBS_NOTIFY. There is no sort style, so
    // the items keep the order of adding and "gamma" has index 2.
    HWND list = Child(L"ListBox", L"", LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 401, {10, 10, 210, 110});
    for (const wchar_t* s : {L"alpha", L"beta", L"gamma"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // The height given to a combo box covers its dropped list as well, which is why this rectangle
    // is 180 high for a one-line control.
    HWND combo = Child(L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL, 402, {10, 120, 210, 300});
    for (const wchar_t* s : {L"Daily", L"Weekly", L"Never"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    UiDriver ui(parent);
    EXPECT_EQ(UiDriver::Items(list), (std::vector<std::wstring>{L"alpha", L"beta", L"gamma"}));

    ASSERT_TRUE(ui.Select(list, L"gamma"));
    EXPECT_EQ(UiDriver::Selection(list), 2);
    EXPECT_EQ(Count(401, LBN_SELCHANGE), 1u);

    ASSERT_TRUE(ui.Select(combo, 1));
    EXPECT_EQ(UiDriver::Selection(combo), 1);
    // A CBS_DROPDOWNLIST combo has no free text: its window text is that of the chosen item, so it
    // follows the selection.
    EXPECT_EQ(UiDriver::Text(combo), L"Weekly");
    EXPECT_EQ(Count(402, CBN_SELCHANGE), 1u);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) << "choosing closes the list";
    // The valid indexes are 0 to 2. An index outside them makes Select answer false.
    EXPECT_FALSE(ui.Select(combo, 7)) << "no such item";

    // CB_SETCURSEL moves the selection without CBN_SELCHANGE, so the count stays at the 1 left by
    // the user's choice, while the shown text does change.
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    EXPECT_EQ(Count(402, CBN_SELCHANGE), 1u) << "a change by the program is not reported";
    EXPECT_EQ(UiDriver::Text(combo), L"Never");
}

TEST_F(UserControls, TreeItemsExpandCheckAndSelect) {
    HWND tree = Child(WC_TREEVIEWW, L"", TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES | WS_BORDER, 501,
                      {10, 10, 310, 310});
    // With TVIF_CHILDREN, cChildren = 1 declares that an item has children whether or not some
    // were inserted, so "Music" counts as a parent too although nothing is put under it.
    auto insert = [&](HTREEITEM parentItem, const wchar_t* text) {
        TVINSERTSTRUCTW is{};
        is.hParent = parentItem;
        is.hInsertAfter = TVI_LAST;
        is.item.mask = TVIF_TEXT | TVIF_CHILDREN;
        is.item.pszText = const_cast<LPWSTR>(text);
        is.item.cChildren = 1;
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
    };
    RecordNotifications();
    HTREEITEM photos = insert(TVI_ROOT, L"Photos");
    HTREEITEM y2024 = insert(photos, L"2024");
    insert(TVI_ROOT, L"Music");
    ASSERT_TRUE(photos && y2024);
    // Items lists a parent, then its children, then the next sibling, and includes children of a
    // collapsed item. That makes "2024" index 1, the index given to ItemChecked below.
    EXPECT_EQ(UiDriver::Items(tree), (std::vector<std::wstring>{L"Photos", L"2024", L"Music"}));

    RECT r{};
    // TVM_GETITEMRECT reads the item's handle from the start of the RECT it is to fill, so the
    // handle is copied in before each call; the previous answer has overwritten it. TRUE asks for
    // the label's rectangle instead of the whole row.
    std::memcpy(&r, &y2024, sizeof(y2024));
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)))
        << "a child of a collapsed item is not shown";
    EXPECT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(photos)));
    std::memcpy(&r, &y2024, sizeof(y2024));
    EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));

    UiDriver ui(parent);
    ASSERT_TRUE(ui.Select(tree, L"2024"));
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), y2024);
    // Selecting an item leaves its check box alone; 0 here is also the starting point for the
    // click that follows.
    EXPECT_EQ(UiDriver::ItemChecked(tree, 1), 0);
    // The check box sits left of the label: a click there toggles it.
    std::memcpy(&r, &y2024, sizeof(y2024));
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
    TVHITTESTINFO hit{};
    // The rectangle is that of the label, so 8 pixels left of it, at half the row's height, falls
    // on the state image. The hit test confirms this before the click, so that a wrong position
    // shows up apart from a check box that fails to toggle.
    hit.pt = POINT{r.left - 8, (r.top + r.bottom) / 2};
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))),
              y2024);
    EXPECT_TRUE(hit.flags & TVHT_ONITEMSTATEICON);
    ASSERT_TRUE(ui.Click(tree, hit.pt));
    EXPECT_EQ(UiDriver::ItemChecked(tree, 1), 1) << "a click on the state image checks the item";

    // Collapsing takes the child's rectangle away again, so the same request that worked after
    // expanding must now fail.
    EXPECT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(photos)));
    std::memcpy(&r, &y2024, sizeof(y2024));
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
    EXPECT_TRUE(Notified(TVN_ITEMEXPANDINGW) && Notified(TVN_ITEMEXPANDEDW)) << "expanding is reported";
    EXPECT_TRUE(Notified(TVN_SELCHANGEDW)) << "so is the user's choice";
    EXPECT_TRUE(Notified(NM_CLICK));
}

// Stepping along siblings while items come and go in between (a step starts where the
// last one ended when it can).
TEST_F(UserControls, TreeSiblingStepsFollowInsertsAndDeletes) {
    HWND tree = Child(WC_TREEVIEWW, L"", TVS_HASBUTTONS, 502, {10, 10, 310, 310});
    // Unlike the insert of the test above, this one takes the sibling to insert after, and it
    // makes no claim about children.
    auto insert = [&](HTREEITEM parentItem, HTREEITEM after, const wchar_t* text) {
        TVINSERTSTRUCTW is{};
        is.hParent = parentItem;
        is.hInsertAfter = after;
        is.item.mask = TVIF_TEXT;
        is.item.pszText = const_cast<LPWSTR>(text);
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
    };
    // TVM_GETNEXTITEM takes the direction in wParam and the starting item in lParam; the answer is
    // null where there is nothing further that way.
    auto step = [&](UINT code, HTREEITEM item) {
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    };
    auto remove = [&](HTREEITEM item) {
        SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
    };
    // The declarators are evaluated from left to right, so `a` is ready when D is inserted under
    // it. D is last in the tree's insertion order but has no siblings.
    HTREEITEM a = insert(TVI_ROOT, TVI_LAST, L"A"), b = insert(TVI_ROOT, TVI_LAST, L"B"),
              c = insert(TVI_ROOT, TVI_LAST, L"C"), d = insert(a, TVI_LAST, L"D");
    EXPECT_EQ(step(TVGN_NEXT, a), b);
    EXPECT_EQ(step(TVGN_NEXT, b), c);
    EXPECT_EQ(step(TVGN_NEXT, c), nullptr);
    EXPECT_EQ(step(TVGN_NEXT, d), nullptr) << "another folder's children";
    EXPECT_EQ(step(TVGN_PREVIOUS, c), b);
    // Leaves the last step at B just before A goes. Removing A moves B from place 1 to place 0
    // among the roots, so a remembered place that was not adjusted would give a wrong neighbour
    // below.
    EXPECT_EQ(step(TVGN_NEXT, a), b);
    // Deleting an item deletes its children with it, so `d` is no valid handle from here on and is
    // not used again.
    remove(a);
    EXPECT_EQ(step(TVGN_NEXT, b), c) << "the items after a deleted one moved up";
    EXPECT_EQ(step(TVGN_PREVIOUS, b), nullptr);
    // The roots are now B, X, C. B and C were neighbours a moment ago, so steps from both sides
    // have to find the new item between them.
    HTREEITEM x = insert(TVI_ROOT, b, L"X");
    EXPECT_EQ(step(TVGN_NEXT, b), x);
    EXPECT_EQ(step(TVGN_NEXT, x), c);
    EXPECT_EQ(step(TVGN_PREVIOUS, c), x);
    EXPECT_EQ(step(TVGN_NEXTVISIBLE, x), c);
}

TEST_F(UserControls, ALinkShowsItsTextWithoutTheMarkupAndReportsAClickOnTheLink) {
    HWND link =
        Child(WC_LINK, L"Need help? <a href=\"https://example.invalid/help\">Learn more about this</a>", 0,
              801, {10, 10, 400, 30});
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(UiDriver::Text(link),
              L"Need help? <a href=\"https://example.invalid/help\">Learn more about this</a>")
        << "the window text keeps the markup";
    // iLink goes in and szUrl comes out: the mask names both the index that selects the link and
    // the field to fill. Links are counted without the plain text between them, so the first is 0.
    LITEM item{};
    item.mask = LIF_ITEMINDEX | LIF_URL;
    item.iLink = 0;
    ASSERT_TRUE(SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(item.szUrl, L"https://example.invalid/help");
    RECT linkRect{};
    std::wstring shown;
    for (const auto& op : UiDriver().Drawing(link, false))
        if (op.kind == win32::DrawKind::Text) {
            // The text can be drawn in several pieces, so they are joined before looking for
            // markup, and the piece with "Learn" gives the place of the link.
            shown += op.text;
            if (op.text.find(L"Learn") != std::wstring::npos) {
                linkRect = op.rect;
                EXPECT_TRUE(op.font.lfUnderline) << "the link is underlined";
            }
        }
    EXPECT_EQ(shown.find(L"<a"), std::wstring::npos) << "no markup is shown";
    EXPECT_NE(shown.find(L"Learn more about this"), std::wstring::npos);
    // If no link was drawn the rectangle is still empty, and the click positions worked out from
    // it would mean nothing, so the test stops here.
    ASSERT_GT(linkRect.right, linkRect.left);

    // -1 stands for no link click so far, since 0 is the index of a real link.
    struct Clicked {
        int link = -1;
        std::wstring url;
    } clicked;
    Recorder::Get().On(WM_NOTIFY, [&](HWND, UINT, WPARAM, LPARAM l, LRESULT&) {
        auto* nm = reinterpret_cast<NMLINK*>(l);
        if (nm->hdr.code == NM_CLICK) {
            // Copied out during the call, because the NMLINK is the sender's and need not outlive
            // it.
            clicked.link = nm->item.iLink;
            clicked.url = nm->item.szUrl;
        }
        return false;
    });
    // This point has the same height as the link and differs in x alone, so what is tested is that
    // the control tells link from plain text within a line.
    ASSERT_TRUE(UiDriver().Click(link, POINT{2, (linkRect.top + linkRect.bottom) / 2}));
    EXPECT_EQ(clicked.link, -1) << "a click on the plain text is no link click";
    const LPARAM onLink =
        MAKELPARAM((linkRect.left + linkRect.right) / 2, (linkRect.top + linkRect.bottom) / 2);
    // The release is sent by hand because Click makes a press and a release together. It hits the
    // middle of the link, the very point at which the full click below does count.
    SendMessageW(link, WM_LBUTTONUP, 0, onLink);
    EXPECT_EQ(clicked.link, -1) << "a release without its press is no click";
    ASSERT_TRUE(UiDriver().Click(
        link, POINT{(linkRect.left + linkRect.right) / 2, (linkRect.top + linkRect.bottom) / 2}));
    EXPECT_EQ(clicked.link, 0);
    EXPECT_EQ(clicked.url, L"https://example.invalid/help");
}

TEST_F(UserControls, ATooltipShowsItsTextAfterTheDelayOfTheClock) {
    // With a manual clock, time passes when AdvanceClock is called, so the check before the delay
    // doesn't depend on how fast the test runs.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    HWND button = Child(L"Button", L"Share", BS_PUSHBUTTON, 601);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               parent, nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the
    // tooltip watch that window's mouse messages itself, so nobody has to relay them to it.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(button);
    ti.lpszText = const_cast<LPWSTR>(L"New sharing (3)");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));

    UiDriver ui;
    ASSERT_TRUE(ui.Hover(button));
    EXPECT_FALSE(UiDriver::Visible(tip)) << "not before the initial delay";
    // The delay is asked of the control and not assumed; 10 ms more take the clock clearly past
    // it.
    int initial = static_cast<int>(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0));
    ASSERT_GT(initial, 0);
    ASSERT_TRUE(ui.AdvanceClock(static_cast<ULONGLONG>(initial) + 10));
    EXPECT_TRUE(UiDriver::Visible(tip));
    bool shown = false;
    for (const auto& op : ui.Drawing(tip, false))
        shown |= op.kind == win32::DrawKind::Text && op.text == L"New sharing (3)";
    EXPECT_TRUE(shown) << "the tooltip draws its tool's text";
    DestroyWindow(tip);
}

TEST_F(UserControls, ProgressBarKeepsItsRangeAndFillsItsShare) {
    HWND bar = Child(PROGRESS_CLASSW, L"", PBS_SMOOTH, 701, {0, 0, 200, 20});
    // PBM_SETRANGE32 takes the low end in wParam and the high end in lParam, so the full range is
    // 1000 and position 250 is a quarter of it.
    SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 250, 0), 0) << "answers the previous position";
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 250);
    SendMessageW(bar, PBM_SETPOS, 5000, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 1000) << "a position past the range stops at its end";
    SendMessageW(bar, PBM_SETPOS, 250, 0);
    // A colour of its own lets the fill be told from the background among the recorded rectangles.
    SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(0, 128, 0));
    // Widths are summed, so a fill drawn in several pieces counts in full. At 250 of 1000, a
    // client area 200 wide gives 50, with 2 pixels allowed for rounding.
    int filled = 0;
    for (const auto& op : UiDriver().Drawing(bar, false))
        if (op.kind == win32::DrawKind::FillRect && op.brushColor == RGB(0, 128, 0))
            filled += op.rect.right - op.rect.left;
    RECT client;
    GetClientRect(bar, &client);
    EXPECT_NEAR(filled, (client.right - client.left) / 4, 2) << "a quarter of the range fills a quarter";
}

TEST_F(UserControls, ADatePickerHoldsTheTimeItWasGivenAndRefusesADayNoCalendarHas) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    HWND picker = Child(DATETIMEPICK_CLASSW, L"", 0, 702, {0, 0, 120, 20});
    SYSTEMTIME held{};
    EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&held)), GDT_VALID);
    // Just the year is compared, so the moments that pass between reading the clock and making the
    // picker don't matter.
    EXPECT_EQ(held.wYear, now.wYear) << "a new picker holds the local time";
    // The third member of SYSTEMTIME is the day of the week, ahead of the day: this is Thursday
    // (4), 29 February 2024, at 23:59:58.
    SYSTEMTIME leapDay{2024, 2, 4, 29, 23, 59, 58, 0};
    EXPECT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&leapDay)));
    SYSTEMTIME notADay{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&notADay)))
        << "29 February of a common year is refused";
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0))
        << "a picker without a check box holds a date";
    // Read after the two refused calls, so it also shows that a refusal leaves the held time as it
    // was.
    SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&held));
    EXPECT_EQ(std::make_tuple(held.wYear, held.wMonth, held.wDay, held.wHour, held.wMinute, held.wSecond),
              std::make_tuple(2024, 2, 29, 23, 59, 58));
    // With nowhere to put the time, the picker answers GDT_ERROR, which is distinct from both
    // GDT_VALID and GDT_NONE.
    EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
    bool shown = false;
    for (const auto& op : UiDriver().Drawing(picker, false))
        shown = shown || (op.kind == win32::DrawKind::Text && op.text == L"2024/02/29");
    EXPECT_TRUE(shown) << "the picker shows the day it holds";
}

TEST_F(UserControls, NotificationIconRecordsWhatTheUserSees) {
    // One structure serves all the calls: hWnd and uID together name the icon, and uFlags says
    // which of the other members a call is to use.
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = parent;
    nid.uID = 1;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_USER + 2111;
    nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wcscpy(nid.szTip, L"Telva");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid)) << "an icon is added once";

    // NIF_MESSAGE and NIF_ICON are left out, so this call changes the tip and the balloon, while
    // the callback message and the icon stay as added.
    nid.uFlags = NIF_TIP | NIF_INFO;
    wcscpy(nid.szTip, L"Telva - synchronising");
    wcscpy(nid.szInfo, L"3 files updated");
    wcscpy(nid.szInfoTitle, L"Telva");
    nid.dwInfoFlags = NIIF_INFO;
    nid.uTimeout = 30000;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    auto icons = win32test::NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, L"Telva - synchronising");
    EXPECT_EQ(icons[0].info, L"3 files updated");
    EXPECT_EQ(icons[0].infoTitle, L"Telva");
    EXPECT_EQ(icons[0].icon, LoadIconW(nullptr, IDI_APPLICATION))
        << "a modify without NIF_ICON keeps the icon";

    ASSERT_TRUE(win32test::PostNotifyIconEvent(parent, 1, WM_LBUTTONDBLCLK));
    // The event is posted, not sent, so the message queue has to be worked off before the callback
    // can be in the record.
    UiDriver().Settle();
    auto got = Recorder::Get().Of(parent, WM_USER + 2111);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, static_cast<LPARAM>(WM_LBUTTONDBLCLK))
        << "the user's action comes as the callback";

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    EXPECT_TRUE(win32test::NotifyIcons().empty());
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid)) << "a deleted icon cannot be changed";
    auto calls = win32test::NotifyIconCalls();
    // Refused calls are recorded too: add, second add, modify, delete, modify after the delete.
    // Hence index 2 is the modify that worked and index 3 the delete.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(calls[2].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(calls[2].data.info, L"3 files updated");
    EXPECT_EQ(calls[3].message, static_cast<DWORD>(NIM_DELETE));

    // One scripted answer serves one box: the first MessageBoxW takes IDNO, and the second finds
    // none left and answers with its default button, OK.
    win32test::ScriptMessageBox(IDNO);
    EXPECT_EQ(MessageBoxW(parent, L"Remove the NAS?", L"Telva", MB_YESNO | MB_ICONQUESTION), IDNO)
        << "the scripted answer is the function's result";
    EXPECT_EQ(MessageBoxW(parent, L"Done", L"Telva", MB_OKCANCEL), IDOK) << "unscripted: the default button";
    auto boxes = win32test::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"Remove the NAS?");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

TEST_F(UserControls, ANewNotificationAreaHasNoIconsAndTellsEveryWindow) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = parent;
    nid.uID = 1;
    nid.uFlags = NIF_MESSAGE;
    nid.uCallbackMessage = WM_USER + 2111;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    // The icon was added just before, so the empty list and the failed modify below come from the
    // restart and not from an icon that was never there.
    win32test::RestartNotifyArea();
    EXPECT_TRUE(win32test::NotifyIcons().empty());
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid)) << "the icon is gone with the old notification area";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    UiDriver().Settle();
    // Registering the same name gives the same message number, so the test can look up the
    // announcement without sharing a constant with the sender.
    EXPECT_EQ(Recorder::Get().Of(parent, RegisterWindowMessageW(L"TaskbarCreated")).size(), 1u)
        << "every top-level window is told";
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid)) << "and may add its icon again";
}

TEST_F(UserControls, TheClipboardHoldsTextInBothForms) {
    // Each é is two bytes here and one wide character (00E9) in the expected text, so a
    // byte-by-byte widening would fail the comparison below. The escape before the t ends there
    // because t is no hex digit.
    const std::string link = "https://nas.example.invalid/s/\xC3\xA9t\xC3\xA9"; // UTF-8, the ANSI code page
    ASSERT_TRUE(OpenClipboard(parent));
    // Emptying also makes the window that opened the clipboard its owner, which GetClipboardOwner
    // confirms further down.
    ASSERT_TRUE(EmptyClipboard());
    // CF_TEXT data ends with a null character, so the block holds one byte more than the string's
    // length.
    HGLOBAL block = GlobalAlloc(GMEM_DDESHARE, link.size() + 1);
    ASSERT_NE(block, nullptr);
    memcpy(GlobalLock(block), link.c_str(), link.size() + 1);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalSize(block), link.size() + 1);
    // Once this succeeds the block belongs to the clipboard, so the test doesn't free it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(win32test::ClipboardText(),
              std::optional<std::wstring>(L"https://nas.example.invalid/s/\u00e9t\u00e9"));
    EXPECT_EQ(GetClipboardOwner(), parent);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "text is there in its wide form too";

    ASSERT_TRUE(OpenClipboard(nullptr));
    auto* wide = static_cast<const wchar_t*>(GetClipboardData(CF_UNICODETEXT));
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"https://nas.example.invalid/s/\u00e9t\u00e9");
    ASSERT_TRUE(CloseClipboard());

    // Clears the last error so that the code read below comes from the failed read and not from an
    // earlier call.
    SetLastError(0);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN)) << "reading needs it open";
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    win32test::SetClipboardHeldElsewhere(true);
    SetLastError(0);
    // A clipboard held by another program is a different failure from one not opened: the opening
    // itself is refused, with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(OpenClipboard(parent)) << "another program has it open";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(win32test::ClipboardText().has_value()) << "and what was there stays";
    // Format names are compared without regard to case, so both spellings give one id.
    EXPECT_EQ(RegisterClipboardFormatW(L"HTML Format"), RegisterClipboardFormatW(L"html format"));
}

} // namespace

namespace {

// 1 when the first item's data belongs after the second's, else 0: the list view moves an
// item after another only on a positive answer, so such a comparison sorts.
int CALLBACK AfterWhenGreater(LPARAM first, LPARAM second, LPARAM) {
    return first > second ? 1 : 0;
}
// Gives descending order. For equal values it answers 1 whichever comes first, so it is not a
// consistent ordering, and the sort has to finish all the same with the two 1s side by side.
int CALLBACK AfterWhenNotGreater(LPARAM first, LPARAM second, LPARAM) {
    return first <= second ? 1 : 0;
}

} // namespace

TEST_F(UserControls, AListViewSortsByAComparisonThatAnswersOnlyOneOrZero) {
    HWND list = Child(L"SysListView32", L"", LVS_REPORT, 403, {10, 10, 310, 210});
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 100;
    column.pszText = const_cast<LPWSTR>(L"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // The value 1 occurs twice, so both comparisons meet a pair of equal rows.
    const LPARAM values[] = {3, 1, 4, 1, 5, 9, 2, 6};
    for (int i = 0; i < 8; ++i) {
        std::wstring text = std::to_wstring(values[i]);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = text.data();
        // LVM_SORTITEMS hands the comparison the lParam of two rows, not their text or index, so
        // this is the value that decides the order.
        item.lParam = values[i];
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Reads the lParam of rows 0 to 7, which shows where the sort has put the rows.
    auto order = [&] {
        std::vector<LPARAM> out;
        for (int i = 0; i < 8; ++i) {
            LVITEMW item{};
            item.mask = LVIF_PARAM;
            item.iItem = i;
            SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            out.push_back(item.lParam);
        }
        return out;
    };
    SetLastError(0);
    EXPECT_TRUE(SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&AfterWhenGreater)));
    // The sort is expected to leave the last error at the 0 set before it.
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(order(), (std::vector<LPARAM>{1, 1, 2, 3, 4, 5, 6, 9}));
    // Starts from the ascending rows that the first sort left, so the whole list has to be turned
    // round.
    EXPECT_TRUE(SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&AfterWhenNotGreater)));
    EXPECT_EQ(order(), (std::vector<LPARAM>{9, 6, 5, 4, 3, 2, 1, 1}));
    EXPECT_FALSE(SendMessageW(list, LVM_SORTITEMS, 0, 0)) << "no comparison, no sort";
    EXPECT_EQ(order(), (std::vector<LPARAM>{9, 6, 5, 4, 3, 2, 1, 1}));
}

TEST_F(UserControls, AListViewWithTrackSelectSelectsTheRowTheMouseRestsOnUnlessItsParentSaysNo) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    HWND list = Child(L"SysListView32", L"", LVS_REPORT | LVS_SINGLESEL, 404, {10, 10, 310, 210});
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    // In report view the rows are laid out in columns, so one is needed for them to have a width
    // that the mouse can rest on.
    column.cx = 200;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < 3; ++i) {
        std::wstring text = L"row " + std::to_wstring(i);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = text.data();
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(list, LVM_GETHOVERTIME, 0, 0)), static_cast<DWORD>(-1))
        << "the system's time until one is set";
    // Setting answers the previous time, still the -1 that stands for the system's default; 250 ms
    // is the limit the clock steps below are measured against.
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(list, LVM_SETHOVERTIME, 0, 250)), static_cast<DWORD>(-1));
    // Starting at -1 searches from the first row, and an answer of -1 means that no row is
    // selected.
    const auto selected = [list] {
        return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
    };
    const auto centreOf = [list](int row) {
        RECT r{};
        // The message reads from `left` which part of the row is wanted, then overwrites the
        // structure with the rectangle, so this has to be set just before the call.
        r.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    UiDriver ui;
    // Without the style, resting selects nothing.
    ASSERT_TRUE(ui.Hover(list, centreOf(1)));
    // Four times the hover time, so that nothing is selected here for lack of the style and not
    // for lack of time.
    ASSERT_TRUE(ui.AdvanceClock(1000));
    EXPECT_EQ(selected(), -1);

    // The first value is the mask of styles to change and the second their new state, so other
    // extended styles stay as they are.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_TRACKSELECT, LVS_EX_TRACKSELECT);
    ASSERT_TRUE(ui.Hover(list, centreOf(2)));
    // 249 ms is one short of the hover time; the 2 ms that follow bring the rest to 251 and the
    // selection to row 2.
    ASSERT_TRUE(ui.AdvanceClock(249));
    EXPECT_EQ(selected(), -1) << "not before the hover time";
    ASSERT_TRUE(ui.AdvanceClock(2));
    EXPECT_EQ(selected(), 2);

    // A parent that answers NM_HOVER with non-zero keeps the selection.
    Recorder::Get().On(WM_NOTIFY, [](HWND, UINT, WPARAM, LPARAM l, LRESULT& result) {
        // Other notifications go on with their usual answer; NM_HOVER alone is answered here, by
        // setting the result and returning true.
        if (reinterpret_cast<NMHDR*>(l)->code != static_cast<UINT>(NM_HOVER))
            return false;
        result = 1;
        return true;
    });
    ASSERT_TRUE(ui.Hover(list, centreOf(0)));
    // 300 ms is past the 250 of the hover time, so row 0 would be selected now but for the
    // parent's answer; row 2 stays selected instead.
    ASSERT_TRUE(ui.AdvanceClock(300));
    EXPECT_EQ(selected(), 2);
}
