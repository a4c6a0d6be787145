// The smart-delete and sync-error centres as a user meets them, on canned rows of the shared
// fakes: the pager, the rows per page both centres share, the columns' orders, what a row
// shows and what a click on it does, the search, the ticks and the buttons that count them,
// and the actions, which hand exactly the counted rows to their pairs.
#include "CentreFixture.h"

#include "CentreRows.h"
#include "SmartDeleteCenterPage.h"
#include "SyncErrorCenterPage.h"

#include "ApplicationService.h"

namespace {

using namespace centretest;

// The primary template has no body, so a typed test run with a third dialog does not compile until
// that dialog gets a specialization with its own button ids.
template <class Window> struct Kind;
// count must match the number of ids in actions, since ActionsEnabled loops up to count and
// indexes the array with it.
template <> struct Kind<SmartDeleteDlg> {
    static constexpr int actions[2] = {IDC_CENTRE_RESTORE, IDC_CENTRE_DELETE};
    static constexpr int count = 2;
};
template <> struct Kind<SyncErrorDlg> {
    static constexpr int actions[1] = {IDC_CENTRE_RESYNC};
    static constexpr int count = 1;
};

// Holds the cases that both dialogs must pass alike; what differs between them is picked at
// compile time from Window. The base of a typed test depends on its type parameter, so the tests
// have to reach inherited members through this->, and Run, a member template, through
// this->template.
template <class Window> class BothCentres : public CentreTest {
protected:
    // The tests call this before Run, so the rows are already there when the page first loads.
    // Every Window other than SmartDeleteDlg takes the failed-rows branch.
    void Rows(int count) {
        if constexpr (std::is_same_v<Window, SmartDeleteDlg>)
            ManyDeleted(count);
        else
            ManyFailed(count);
    }
    // Puts a row straight into the fake's entries behind an open page. The page has to load again
    // to count it, which is how a test can tell a reload from a mere redisplay.
    void MoreRows(int count) {
        if constexpr (std::is_same_v<Window, SmartDeleteDlg>)
            docs->m_smartDeleteEntries.push_back(Deleted(*docs, 1, L"late", 999));
        else
            docs->m_syncErrorEntries.push_back(Failed(*docs, 1, L"late"));
        (void)count;
    }
    // True as soon as one action button is enabled. An expected false therefore proves that all of
    // them are disabled, while an expected true says nothing about which one is usable.
    bool ActionsEnabled(CWnd& page) {
        bool any = false;
        for (int i = 0; i < Kind<Window>::count; ++i)
            any = Enabled(page, Kind<Window>::actions[i]) || any;
        return any;
    }
};
using Windows = testing::Types<SmartDeleteDlg, SyncErrorDlg>;
// Each TYPED_TEST below is run twice, once with TypeParam as SmartDeleteDlg and once as
// SyncErrorDlg.
TYPED_TEST_SUITE(BothCentres, Windows);

TYPED_TEST(BothCentres, WithoutRowsThePagerSaysSoAndNothingCanBeUsed) {
    this->template Run<TypeParam>([&](TypeParam&, CActivityCentrePage& page) {
        EXPECT_EQ(this->Text(page, IDC_CENTRE_COUNTER), L"No data to display");
        // Zero rows still make one page, so neither the count nor the page box ever drops to 0
        // here.
        EXPECT_EQ(this->Text(page, IDC_CENTRE_PAGE_COUNT), L"/ 1");
        EXPECT_EQ(this->Text(page, IDC_CENTRE_PAGE), L"1");
        // With a single page there is nowhere to go in either direction, so all four buttons are
        // off; a failure prints the id of the one that is not.
        for (int id : {IDC_CENTRE_FIRST, IDC_CENTRE_PREVIOUS, IDC_CENTRE_NEXT, IDC_CENTRE_LAST})
            EXPECT_FALSE(this->Enabled(page, id)) << id;
        EXPECT_FALSE(this->ActionsEnabled(page));
    });
}

TYPED_TEST(BothCentres, TheLastOfThreePagesShowsItsRowsAndThePageBoxGoesWithinTheCount) {
    // At 100 rows a page, 250 rows make three pages of 100, 100 and 50, so the last page runs from
    // 201 to 250 and its list holds 50 items.
    this->Rows(250);
    this->template Run<TypeParam>([&](TypeParam&, CActivityCentrePage& page) {
        EXPECT_EQ(this->Text(page, IDC_CENTRE_COUNTER), L"Display item: 1-100, Total: 250");
        this->Press(page, IDC_CENTRE_LAST);
        EXPECT_EQ(this->Text(page, IDC_CENTRE_COUNTER), L"Display item: 201-250, Total: 250");
        EXPECT_EQ(this->Text(page, IDC_CENTRE_PAGE_COUNT), L"/ 3");
        EXPECT_EQ(page.List().GetItemCount(), 50);
        EXPECT_FALSE(this->Enabled(page, IDC_CENTRE_NEXT));
        EXPECT_FALSE(this->Enabled(page, IDC_CENTRE_LAST));
        EXPECT_TRUE(this->Enabled(page, IDC_CENTRE_FIRST));

        // Text without a number counts as 0 and goes to page 1, and 99 stops at page 3. -3 ends on
        // the last page, not the first. The entry for page 2 has to stay last, because the
        // empty-box check after the loop expects to find the pager still on 2.
        const struct {
            const wchar_t* text;
            int page;
        } typed[] = {{L"0", 1}, {L"99", 3}, {L"abc", 1}, {L"-3", 3}, {L"2", 2}};
        for (const auto& t : typed) {
            this->Enter(page, IDC_CENTRE_PAGE, t.text);
            EXPECT_EQ(page.Pager().m_nCurrentPage, t.page) << std::wstring(t.text).size();
            // The box is rewritten with the page really reached: after typing 99 it reads 3.
            EXPECT_EQ(this->Text(page, IDC_CENTRE_PAGE), std::to_wstring(t.page));
        }
        // Unlike abc, an empty text is not read as a number at all: the page stays 2 and the box
        // gets its 2 back.
        this->Enter(page, IDC_CENTRE_PAGE, L"");
        EXPECT_EQ(page.Pager().m_nCurrentPage, 2) << "an empty box changes nothing";
        EXPECT_EQ(this->Text(page, IDC_CENTRE_PAGE), L"2");

        // Refresh with an empty box goes to page 1 and loads again.
        this->MoreRows(1);
        ::SetWindowTextW(this->Item(page, IDC_CENTRE_PAGE), L"");
        // The empty text was set without Enter, so it is Refresh that reads it. The pager stood on
        // page 2 and the fake has one row more than the page loaded, so page 1 and a total of 251
        // show the jump and the reload separately.
        this->Press(page, IDC_CENTRE_REFRESH);
        EXPECT_EQ(page.Pager().m_nCurrentPage, 1);
        EXPECT_EQ(this->Text(page, IDC_CENTRE_COUNTER), L"Display item: 1-100, Total: 251");
    });
}

TYPED_TEST(BothCentres, RowsPerPageGoBackToPageOneAndTheOtherCentreOpensWithThem) {
    this->Rows(45);
    this->template Run<TypeParam>([&](TypeParam&, CActivityCentrePage& page) {
        this->Press(page, IDC_CENTRE_LAST);
        // With 45 rows, 20 a page gives pages of 20, 20 and 5, and the counter must start again at
        // 1-20.
        UiDriver().Select(this->Item(page, IDC_CENTRE_PER_PAGE), L"20");
        this->Pump();
        EXPECT_EQ(page.Pager().m_nCurrentPage, 1);
        EXPECT_EQ(this->Text(page, IDC_CENTRE_COUNTER), L"Display item: 1-20, Total: 45");
    });
    // RegGetValueW takes the buffer size in and writes the stored size back, so size has to be set
    // first. RRF_RT_REG_DWORD makes the call fail for a value of another type.
    DWORD stored = 0, size = sizeof(stored);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, TelvaGetRegistryRoot() + L"\\SmartDeleteCenter",
                           L"SelFileNumber", RRF_RT_REG_DWORD, nullptr, &stored, &size),
              ERROR_SUCCESS);
    // The number of rows itself is stored, not its position in the drop-down. The
    // SmartDeleteCenter key is used even when the choice was made in the sync-error centre.
    EXPECT_EQ(stored, 20u);
    // The other centre shares the choice.
    using Other = std::conditional_t<std::is_same_v<TypeParam, SmartDeleteDlg>, SyncErrorDlg, SmartDeleteDlg>;
    // The first dialog has ended by now, so this one can only learn the 20 from what was kept
    // outside the window. Both the box and the pager are checked, as the box could show 20 while
    // the pager still counted with another number.
    this->template Run<Other>([&](Other&, CActivityCentrePage& page) {
        EXPECT_EQ(this->Text(page, IDC_CENTRE_PER_PAGE), L"20");
        EXPECT_EQ(page.Pager().m_nRowsPerPage, 20);
    });
}

TYPED_TEST(BothCentres, TheHeaderBoxTicksThePageAndTheButtonsCountTicksOnEveryPage) {
    // 25 rows at 10 a page give pages of 10, 10 and 5, so page 2 is a full page with other pages
    // on both sides.
    this->Rows(25);
    this->template Run<TypeParam>([&](TypeParam&, CActivityCentrePage& page) {
        UiDriver().Select(this->Item(page, IDC_CENTRE_PER_PAGE), L"10");
        this->Pump();
        this->ClickCell(page, 0, 0);
        EXPECT_TRUE(this->Ticked(page, 0));
        EXPECT_TRUE(this->ActionsEnabled(page));
        // Shift or Ctrl with the click selects but leaves the box.
        for (UINT modifier : {static_cast<UINT>(MK_SHIFT), static_cast<UINT>(MK_CONTROL)}) {
            ::SendMessageW(page.List().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON | modifier,
                           MAKELPARAM(this->CellPoint(page, 1, 0).x, this->CellPoint(page, 1, 0).y));
            ::SendMessageW(page.List().GetSafeHwnd(), WM_LBUTTONUP, modifier,
                           MAKELPARAM(this->CellPoint(page, 1, 0).x, this->CellPoint(page, 1, 0).y));
            // The clicks were sent by hand to the box cell of row 1, with the modifier in wParam.
            // Row 1 has to stay clear for both modifiers, or the counts further down would be off.
            this->Pump();
            EXPECT_FALSE(this->Ticked(page, 1));
        }
        // A click elsewhere in the row only selects it.
        this->ClickCell(page, 1, 1);
        EXPECT_FALSE(this->Ticked(page, 1));

        this->Press(page, IDC_CENTRE_NEXT);
        EXPECT_FALSE(this->Ticked(page, 0)) << "page 2 shows its own rows";
        // Ticks belong to rows, not to list positions: position 0 is clear on page 2, yet the tick
        // made on page 1 keeps the buttons on.
        EXPECT_TRUE(this->ActionsEnabled(page)) << "the tick on page 1 still counts";
        EXPECT_EQ(page.List().m_checkHeader.GetSafeHwnd() != nullptr, true);
        // Column 0 of the header is the box that ticks the shown page; the other columns sort on a
        // click.
        this->ClickHeader(page, 0);
        for (int item = 0; item < page.List().GetItemCount(); ++item)
            EXPECT_TRUE(this->Ticked(page, item));
        // One tick from page 1 and the ten rows of page 2 make 11.
        EXPECT_EQ(page.CountedRows(), 11);
        // Going back shows that page 1 kept its single tick: row 0 is still ticked, and row 1 was
        // not caught by the header box.
        this->Press(page, IDC_CENTRE_FIRST);
        EXPECT_TRUE(this->Ticked(page, 0));
        EXPECT_FALSE(this->Ticked(page, 1)) << "the header box ticked page 2 only";
        this->Press(page, IDC_CENTRE_NEXT);
        // Unticking one row unticks the header box; the others stay.
        this->ClickCell(page, 3, 0);
        EXPECT_FALSE(this->Ticked(page, 3));
        // 11 less the row just cleared is 10: nine on page 2 and one on page 1.
        EXPECT_EQ(page.CountedRows(), 10);
        // The mask asks the header for the image index alone. Any index other than 2 passes as a
        // clear box.
        HDITEMW head{};
        head.mask = HDI_IMAGE;
        page.List().m_checkHeader.GetItem(0, &head);
        EXPECT_NE(head.iImage, 2) << "the header box is clear";
    });
}

TYPED_TEST(BothCentres, ColumnZeroKeepsItsWidthAndTheOthersCanBeDragged) {
    this->template Run<TypeParam>([&](TypeParam&, CActivityCentrePage& page) {
        HWND list = page.List().GetSafeHwnd();
        HWND header = page.List().GetHeaderCtrl()->GetSafeHwnd();
        // No rows are needed here, as the columns exist as soon as the page is open.
        EXPECT_EQ(page.List().GetColumnWidth(0), 40);
        // A header reports to its parent, the list, before a width changes, and a nonzero answer
        // refuses the change. The notification is built by hand in place of a mouse drag, so only
        // the answer is checked and no column really gets 90 pixels.
        for (int column : {0, 1}) {
            HDITEMW item{};
            item.mask = HDI_WIDTH;
            item.cxy = 90;
            NMHEADERW notify{};
            notify.hdr.hwndFrom = header;
            notify.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(header));
            notify.hdr.code = HDN_ITEMCHANGINGW;
            notify.iItem = column;
            notify.pitem = &item;
            const LRESULT refused =
                ::SendMessageW(list, WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
            // Column 0 must refuse and column 1 must let the change through; testing both keeps a
            // handler that refuses everything from passing.
            EXPECT_EQ(refused != 0, column == 0) << column;
        }
    });
}

// ---- the smart-delete centre

class SmartDeleteCentre : public CentreTest {};

TEST_F(SmartDeleteCentre, RowsShowWhereAndWhatTheItemIsAndAPathClickOpensItsFolder) {
    // The fourth argument sets the deletion time, falling from 5 to 2, so the opening order,
    // newest first, is the order written here.
    docs->m_smartDeleteEntries = {Deleted(*docs, 1, L"docs\\a.txt", 5, 2048),
                                  Deleted(*docs, 1, L"root.txt", 4, 0), Deleted(*docs, 1, L"Old", 3, 0, TRUE),
                                  Deleted(*docs, 1, L"a&b", 2, 1)};
    Run<SmartDeleteDlg>([&](SmartDeleteDlg&, CActivityCentrePage& page) {
        EXPECT_EQ(Column(page, 1), (std::vector<std::wstring>{L"a.txt", L"root.txt", L"Old", L"a&&b"}));
        // An item directly in the pair's root shows the folder name with a trailing backslash; one
        // in a subfolder shows the path without it.
        EXPECT_EQ(Column(page, 2),
                  (std::vector<std::wstring>{L"Sync\\docs", L"Sync\\", L"Sync\\", L"Sync\\"}));
        // 2048 bytes divided by 1024 give 2.00 KB, while a folder shows no size.
        EXPECT_EQ(Column(page, 3)[0], L"File (2.00 KB)");
        EXPECT_EQ(Column(page, 3)[2], L"Folder");
        // The 5 given to a.txt comes back as the minute of its deletion, and its modified time
        // lies one hour earlier.
        EXPECT_EQ(Column(page, 5)[0], L"2026-05-01 08:05:00");
        EXPECT_EQ(Column(page, 4)[0], L"2026-05-01 07:05:00");
        // A redisplay keeps one "&" on the screen.
        ClickHeader(page, 1);
        ClickHeader(page, 1);
        // Sorting twice filled the cells twice. Were the doubling applied to text already doubled,
        // the name would have grown to a&&&&b.
        for (const std::wstring& name : Column(page, 1))
            if (name.find(L'&') != std::wstring::npos)
                EXPECT_EQ(name, L"a&&b");

        // Calls are compared with this starting count, so any recorded earlier do not matter.
        const size_t before = win32test::ShellExecuteCalls().size();
        ClickCell(page, 0, 1);
        EXPECT_EQ(win32test::ShellExecuteCalls().size(), before) << "a name cell only selects";
        // The row of a.txt, wherever the order put it.
        int row = 0;
        // Without a match the loop stops with row equal to the item count, which is no valid row,
        // so the checks after it fail rather than use the wrong one.
        while (row < page.List().GetItemCount() && page.List().GetItemText(row, 1) != L"a.txt")
            ++row;
        ClickCell(page, row, 2);
        const auto calls = win32test::ShellExecuteCalls();
        ASSERT_EQ(calls.size(), before + 1);
        // The path click opens the parent folder and not the file, and like a click on the name it
        // leaves the tick alone.
        EXPECT_EQ(calls.back().file, L"C:\\Users\\Ann\\Sync\\docs");
        EXPECT_FALSE(Ticked(page, row));
    });
}

TEST_F(SmartDeleteCentre, TheSearchFindsNamesInAnyCaseAndTheClearButtonShowsAllAgain) {
    // The numbers make the opening order a&b, Report ABC.txt, abc-2.txt, other.txt; the search
    // only drops rows and keeps that order.
    docs->m_smartDeleteEntries = {Deleted(*docs, 1, L"Report ABC.txt", 3), Deleted(*docs, 1, L"abc-2.txt", 2),
                                  Deleted(*docs, 1, L"other.txt", 1), Deleted(*docs, 1, L"a&b", 4)};
    Run<SmartDeleteDlg>([&](SmartDeleteDlg&, CActivityCentrePage& page) {
        HWND search = Item(page, IDC_CENTRE_SEARCH);
        // The unused box holds the word Search as its text, yet the list is not filtered by it.
        EXPECT_EQ(UiDriver::Text(search), L"Search");
        // The newline at the end acts as Enter, which starts the search.
        UiDriver().Type(search, L"ABC\n");
        Pump();
        EXPECT_EQ(Column(page, 1), (std::vector<std::wstring>{L"Report ABC.txt", L"abc-2.txt"}));
        // Enter again with the same text clears the search, also while the box shows ABC.
        UiDriver().PressKey(search, VK_RETURN);
        Pump();
        EXPECT_EQ(page.List().GetItemCount(), 4);
        ::SetWindowTextW(search, L"a&b");
        UiDriver().PressKey(search, VK_RETURN);
        Pump();
        // The search compares the file name with its single ampersand, not the doubled text of the
        // cell, in which a&b would not be found.
        EXPECT_EQ(Column(page, 1), (std::vector<std::wstring>{L"a&&b"}));
    });
}

TEST_F(SmartDeleteCentre, TheListOpensNewestDeletionFirstAndEachColumnKeepsItsDirection) {
    // Times and sizes are chosen so that the orders by name, type and deletion all differ; an
    // order left over from the click before would be noticed.
    docs->m_smartDeleteEntries = {Deleted(*docs, 1, L"file10", 1, 30), Deleted(*docs, 1, L"file2", 3, 0),
                                  Deleted(*docs, 1, L"Folder", 2, 0, TRUE),
                                  Deleted(*docs, 1, L"big", 4, 900)};
    Run<SmartDeleteDlg>([&](SmartDeleteDlg&, CActivityCentrePage& page) {
        using Names = std::vector<std::wstring>;
        EXPECT_EQ(Column(page, 1), (Names{L"big", L"file2", L"Folder", L"file10"}));
        ClickHeader(page, 1);
        // Digits compare by value, so file10 ranks above file2 and comes first when descending;
        // compared as plain text they would swap.
        EXPECT_EQ(Column(page, 1), (Names{L"Folder", L"file10", L"file2", L"big"}))
            << "first click: descending";
        ClickHeader(page, 3);
        // Folders come first, then files by size: 0, 30, 900.
        EXPECT_EQ(Column(page, 1), (Names{L"Folder", L"file2", L"file10", L"big"})) << "Type ascending";
        ClickHeader(page, 1);
        // The click on Type in between did not reset the name column, which turns from its own
        // last direction, descending, to ascending.
        EXPECT_EQ(Column(page, 1), (Names{L"big", L"file2", L"file10", L"Folder"}))
            << "second click: ascending";
        ClickHeader(page, 5);
        // The list opened newest first by this column, so the first click on it already turns the
        // order round.
        EXPECT_EQ(Column(page, 1), (Names{L"file10", L"Folder", L"file2", L"big"}))
            << "oldest deletion first";
    });
}

TEST_F(SmartDeleteCentre, WithoutStoredWidthsTheColumnsShareTheList) {
    Run<SmartDeleteDlg>([&](SmartDeleteDlg&, CActivityCentrePage& page) {
        CRect list;
        page.List().GetWindowRect(&list);
        // The expected widths come from the same function the rules tests check with fixed
        // numbers. It is given the window width of the list and the six defaults, of which the
        // first, 40, is the box column.
        const auto widths = centrerows::SmartDeleteColumnWidths(list.Width(), {40, 160, 160, 100, 120, 120});
        // The result leaves out column 0, so column 1 is compared with widths[0] and column 5 with
        // widths[4].
        for (int c = 1; c <= 5; ++c)
            EXPECT_EQ(page.List().GetColumnWidth(c), widths[static_cast<size_t>(c - 1)]) << c;
    });
}

TEST_F(SmartDeleteCentre, NoToEitherQuestionChangesNothingAndLoadsNothing) {
    ManyDeleted(3);
    Run<SmartDeleteDlg>([&](SmartDeleteDlg&, CActivityCentrePage& page) {
        // One tick is needed, as the buttons are disabled while nothing is counted.
        ClickCell(page, 0, 0);
        docs->m_smartDeleteEntries.clear(); // a reload would show no rows
        const struct {
            int button;
            const wchar_t* question;
        } cases[] = {{IDC_CENTRE_RESTORE, L"Are you sure you want to restore these files to your computer?"},
                     {IDC_CENTRE_DELETE, L"Are you sure you want to delete these files from the NAS?"}};
        // Both questions run on the same open page, so the first No has to leave the tick in place
        // for the second button to be usable.
        for (const auto& c : cases) {
            const auto box = Answer(IDNO, [&] { Press(page, c.button); });
            EXPECT_EQ(box.first, c.question);
            // The first part of the pair is the text of the message box, the second its caption.
            EXPECT_NE(box.second.find(L"Smart Delete File Management"), std::wstring::npos);
            EXPECT_EQ(page.List().GetItemCount(), 3) << "nothing was loaded again";
            EXPECT_TRUE(Ticked(page, 0));
        }
        // Declining must reach the pair with neither a restore nor a delete.
        EXPECT_TRUE(docs->CentreActions().empty());
    });
}

TEST_F(SmartDeleteCentre, YesHandsEachCountedRowToItsPairAndSkipsRowsTheSearchHides) {
    // Two pairs of the same NAS supply the rows, and a file in each has report in its name, so the
    // search leaves one row of each pair.
    docs->m_smartDeleteEntries = {Deleted(*docs, 1, L"keep\\report.txt", 4),
                                  Deleted(*docs, 1, L"Old", 3, 0, TRUE), Deleted(*docs, 1, L"hidden.txt", 2)};
    photos->m_smartDeleteEntries = {Deleted(*photos, 1, L"report.jpg", 1)};
    Run<SmartDeleteDlg>([&](SmartDeleteDlg&, CActivityCentrePage& page) {
        ClickHeader(page, 0); // all four ticked
        EXPECT_EQ(page.CountedRows(), 4);
        // The search hides hidden.txt and Old: the buttons count two, and only those two go.
        UiDriver().Type(Item(page, IDC_CENTRE_SEARCH), L"report\n");
        Pump();
        // The ticks on the two hidden rows no longer count.
        EXPECT_EQ(page.CountedRows(), 2);
        // Photos' pair is taken out meanwhile: its row is passed over.
        office.RemoveSyncPair(photos.get());
        const auto box = Answer(IDYES, [&] { Press(page, IDC_CENTRE_DELETE); });
        EXPECT_EQ(box.first, L"Are you sure you want to delete these files from the NAS?");
        const auto done = docs->CentreActions();
        // Two rows were counted, but the one from the removed pair gives no action, so a single
        // delete arrives. The ASSERT guards the access to done[0].
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].kind, telvatest::FakeSession::CentreAction::DeleteOnNas);
        EXPECT_EQ(done[0].strPairRoot, L"C:\\Users\\Ann\\Sync\\");
        // The pair gets the full local path of the item, with its root given separately.
        EXPECT_EQ(done[0].strItemPath, L"C:\\Users\\Ann\\Sync\\keep\\report.txt");
        EXPECT_FALSE(done[0].bIsFolder);
        // The fixture still holds the photos pair after its removal from the connection, so its
        // empty list can be read.
        EXPECT_TRUE(photos->CentreActions().empty());
        // The reload brings the rows back unticked.
        EXPECT_EQ(page.CountedRows(), 0);
        EXPECT_FALSE(Enabled(page, IDC_CENTRE_DELETE));

        // Restore of a ticked folder row, the search cleared.
        ::SetWindowTextW(Item(page, IDC_CENTRE_SEARCH), L"old");
        // The new text replaces the search for report. In lower case it still finds the folder
        // Old, the only row left and therefore row 0 for the click below.
        UiDriver().PressKey(Item(page, IDC_CENTRE_SEARCH), VK_RETURN);
        Pump();
        ClickCell(page, 0, 0);
        Answer(IDYES, [&] { Press(page, IDC_CENTRE_RESTORE); });
        const auto restored = docs->CentreActions();
        // The fake keeps its actions in one growing list: the delete stays at index 0 and the
        // restore follows at index 1.
        ASSERT_EQ(restored.size(), 2u);
        EXPECT_EQ(restored[1].kind, telvatest::FakeSession::CentreAction::Restore);
        EXPECT_EQ(restored[1].strItemPath, L"C:\\Users\\Ann\\Sync\\Old");
        // The folder flag has to travel with the path, and the delete above, of a file, carried it
        // as false.
        EXPECT_TRUE(restored[1].bIsFolder);
    });
}

// ---- the sync-error centre

class SyncErrorCentre : public CentreTest {};

TEST_F(SyncErrorCentre, RowsKeepTheCollectedOrderUntilAClickAndResyncGoesToEachPair) {
    docs->m_syncErrorEntries = {Failed(*docs, 1, L"b.txt", L"NAS"),
                                Failed(*docs, 1, L"docs\\a.txt", L"Local"),
                                Failed(*docs, 1, L"c.txt", L"NAS")};
    // This row belongs to the other NAS, so it may appear only after the box is switched to Home.
    homePair->m_syncErrorEntries = {Failed(*homePair, 2, L"home.txt")};
    Run<SyncErrorDlg>([&](SyncErrorDlg&, CActivityCentrePage& page) {
        using Names = std::vector<std::wstring>;
        EXPECT_EQ(Column(page, 1), (Names{L"b.txt", L"a.txt", L"c.txt"})) << "Office only, as collected";
        EXPECT_EQ(Column(page, 2)[1], L"Sync\\docs");
        EXPECT_EQ(Column(page, 3), (Names{L"NAS", L"Local", L"NAS"}));
        EXPECT_EQ(Column(page, 4)[0], L"Access denied");
        ClickHeader(page, 3);
        // Rows of equal origin keep their order, so the names now read a.txt, b.txt, c.txt. The
        // ticks on rows 0 and 2 rely on that.
        EXPECT_EQ(Column(page, 3), (Names{L"Local", L"NAS", L"NAS"}))
            << "first click on the origin: ascending";
        ClickCell(page, 0, 0);
        ClickCell(page, 2, 0);
        Press(page, IDC_CENTRE_RESYNC);
        const auto done = docs->CentreActions();
        // Only the ticked rows go, in the order the list shows them: a.txt, which was collected
        // second, comes before c.txt.
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0].kind, telvatest::FakeSession::CentreAction::Retry);
        EXPECT_EQ(done[0].strItemPath, L"C:\\Users\\Ann\\Sync\\docs\\a.txt");
        EXPECT_EQ(done[1].strItemPath, L"C:\\Users\\Ann\\Sync\\c.txt");
        EXPECT_TRUE(homePair->CentreActions().empty());
        // The ticks are gone after the resync, so a second press could not send the same rows
        // again.
        EXPECT_EQ(page.CountedRows(), 0);

        // The other NAS of the box.
        UiDriver().Select(Item(page, IDC_CENTRE_NAS), L"Home");
        Pump();
        EXPECT_EQ(Column(page, 1), (Names{L"home.txt"}));
    });
}

TEST_F(SyncErrorCentre, WithoutStoredWidthsTheDescriptionTakesWhatIsLeft) {
    Run<SyncErrorDlg>([&](SyncErrorDlg&, CActivityCentrePage& page) {
        CRect list;
        page.List().GetWindowRect(&list);
        // The width of a vertical scroll bar is taken off first, unlike in the smart-delete list.
        // With a list of 1200 and a bar of 17, the rules tests expect 257, 257, 140 and 488.
        const auto widths = centrerows::SyncErrorColumnWidths(list.Width() - ::GetSystemMetrics(SM_CXVSCROLL),
                                                              {40, 250, 250, 140, 470});
        // As above, the result starts at column 1, so widths[3] is the description.
        for (int c = 1; c <= 4; ++c)
            EXPECT_EQ(page.List().GetColumnWidth(c), widths[static_cast<size_t>(c - 1)]) << c;
    });
}

} // namespace
