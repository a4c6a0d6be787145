// The log centre as a user meets it, over a real history file and the shared fakes: the rows
// per page and the pager, the search (literal, never the placeholder), the column widths, what
// the list draws and what a click on a cell does (open, gone, restore, the help pop-up and its
// "here"), the header's sort, the restore from the NAS recycle bin on the scripted sharing
// manager, and the window's place on the screen.
#include "CentreFixture.h"

#include "DBLog.h"
#include "FakeNorb.h"
#include "HelpDlg.h"
#include "LogCenterDlg.h"
#include "LogCenterPage.h"
#include "LogCenterResource.h"
#include "MessageBoxAnswer.h"
#include "PromptDialogService.h"
#include "ScriptedShareManager.h"

#include "ApplicationService.h"
#include "PathMap.h"

#include <atomic>

namespace {

using namespace centretest;

// A text the page takes over, as the list hands it.
wchar_t* OwnedText(const wchar_t* text) {
    // length leaves out the terminating null, so both the allocation and the copy take one more
    // character. The copy comes from new[], so whoever takes it over has to release it with
    // delete[].
    const size_t length = wcslen(text);
    auto* copy = new wchar_t[length + 1];
    wmemcpy(copy, text, length + 1);
    return copy;
}

// Puts a real history database behind the fake main window and one scripted sharing manager behind
// both NAS connections, so a recovery call lands in the same call list whichever connection it
// came through.
class LogCentre : public CentreTest {
protected:
    void SetUp() override {
        CentreTest::SetUp();
        // The scratch folder is a POSIX path while InitDBLog is given a Windows one, hence the
        // conversion. The database has to be open before a test writes rows, so a failure here is
        // fatal.
        const std::string data = ScratchFolder("data");
        m_history.InitDBLog((win32::PosixToWindowsPath(data) + L"\\FileUpdateLog.db").c_str(), 0);
        ASSERT_TRUE(m_history.IsOpen());
        // The window gets a plain pointer to a member of this fixture, so TearDown has to take it
        // back before the members are destroyed.
        window.m_pHistory = &m_history;
        office.m_pShareManager = &m_manager;
        home.m_pShareManager = &m_manager;
        // This name comes back as the slaveId of the progress request in the restore test.
        docs->m_strSessionName = L"docs-pair";
        m_dialogs.m_bAskWithoutDisplay = true;
    }
    void TearDown() override {
        // Cleared ahead of the base class's TearDown, so nothing that runs there can reach the
        // history through the window.
        window.m_pHistory = nullptr;
        CentreTest::TearDown();
    }

    // One history row of a pair: the item `name` in its folder `folder` ("\" the pair's top).
    FileUpdateRecord Row(telvatest::FakeSession& pair, UINT connection, const CString& name, int operation,
                         int result = 0, int from = 1, const CString& folder = L"\\") {
        // The ids tie the row to a connection and a pair. The NAS filter, the sync-again link and
        // the restore find their target through them, so they must match the pair passed in.
        FileUpdateRecord r;
        r.nConnectionID = static_cast<int>(connection);
        r.nSessionID = static_cast<int>(pair.GetSessionID());
        r.nResult = result;
        r.strSrcDir = pair.GetLocalSyncPath();
        r.strShareFolder = L"/home/Sync";
        r.strFolderPath = folder;
        r.strFileName = name;
        r.nOperation = operation;
        r.nUpdateFrom = from;
        // Each row is stamped one second after the one made before it, counted over the whole
        // test: row 0 gets 08:00:00 and row 75 gets 08:01:15. Newest first is therefore the
        // reverse of the order of creation. After 3600 rows the stamps would start again.
        r.strDateTime.Format(L"2026-05-01 08:%02d:%02d", (m_nRows / 60) % 60, m_nRows % 60);
        ++m_nRows;
        return r;
    }
    // A fatal assertion leaves just this helper. The test goes on, with the failure recorded.
    void Write(const std::vector<FileUpdateRecord>& rows) { ASSERT_TRUE(m_history.WriteLog(rows)); }
    // Names start again at f000.txt on each call, so two calls for one pair give equal names that
    // differ in their time stamps. The rows all carry operation 1, which the Action filter test
    // relies on.
    void Many(telvatest::FakeSession& pair, UINT connection, int count) {
        std::vector<FileUpdateRecord> rows;
        for (int i = 0; i < count; ++i) {
            CString name;
            name.Format(L"f%03d.txt", i);
            rows.push_back(Row(pair, connection, name, 1));
        }
        // The rows go to the history in one batch, not one write per row.
        Write(rows);
    }

    // Makes a new dialog for each call and runs step inside its modal loop. A test that calls this
    // twice therefore sees the window reopened, with stored settings and history rows read afresh.
    void RunLog(const std::function<void(CLogCenterDlg&, CLogCenterPage&)>& step,
                IConnectionService* connection = nullptr) {
        CLogCenterDlg dialog(connection, nullptr, &m_dialogs);
        telvatest::RunModal(dialog, [&] {
            Pump();
            // The assertion leaves the callback before the page pointer is dereferenced, so step
            // can rely on a valid page.
            ASSERT_TRUE(dialog.LogPage()) << "the page was made";
            step(dialog, *dialog.LogPage());
        });
    }
    // Reads the texts from the list control, so the result covers the page on show and not the
    // whole history: 50 entries for rows 201-250 of 250.
    static std::vector<std::wstring> LogColumn(CLogCenterPage& page, int column) {
        std::vector<std::wstring> out;
        for (int row = 0; row < page.List().GetItemCount(); ++row)
            out.push_back(page.List().GetItemText(row, column).GetString());
        return out;
    }
    // The middle of the cell in the list's client coordinates. A caller that needs a screen
    // position has to convert it, as the help pop-up test does.
    static POINT LogCell(CLogCenterPage& page, int row, int column) {
        CRect cell;
        page.List().GetCellRect(row, column, cell);
        return POINT{cell.left + cell.Width() / 2, cell.top + cell.Height() / 2};
    }
    static void ClickLogCell(CLogCenterPage& page, int row, int column) {
        UiDriver().Click(page.List().GetSafeHwnd(), LogCell(page, row, column));
        Pump();
    }
    // Chooses by position in the box, not by text or code. In the NAS box 0 is "All", 1 "Office"
    // and 2 "Home".
    static void Choose(CWnd& page, int id, int index) {
        UiDriver().Select(Item(page, id), index);
        Pump();
    }
    static void StoreNumber(const wchar_t* name, DWORD value) {
        HKEY key = nullptr;
        // Creates the key when it is not there yet, so a test can store a setting before any
        // dialog has run.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TelvaGetRegistryRoot() + L"\\NotificationCenter", 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
    static void ForgetNumber(const wchar_t* name) {
        HKEY key = nullptr;
        // Opens without creating: when the key does not exist there is no value to remove, and
        // that counts as done.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, TelvaGetRegistryRoot() + L"\\NotificationCenter", 0, KEY_WRITE,
                          &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, name);
            RegCloseKey(key);
        }
    }
    static DWORD StoredNumber(const wchar_t* name) {
        // Stays 0 when the value is missing, because the status of the read is not looked at. A
        // result of 0 thus does not tell a stored 0 from no value.
        DWORD value = 0, size = sizeof(value);
        RegGetValueW(HKEY_CURRENT_USER, TelvaGetRegistryRoot() + L"\\NotificationCenter", name,
                     RRF_RT_REG_DWORD, nullptr, &value, &size);
        return value;
    }
    std::pair<std::wstring, std::wstring> AnswerBox(int answer, const std::function<void()>& press) {
        // The first text of the returned pair is what the box said. Pump runs after the box was
        // answered, so what follows the answer is done before the caller checks it.
        auto seen = telvatest::AnswerBoxWhenShown(window, answer, press);
        Pump();
        return seen;
    }
    // The row whose File Name is `name` (-1 none).
    static int RowOf(CLogCenterPage& page, const wchar_t* name) {
        // Compares column 3 with case and returns the first match, so "old.txt" and "Old" are
        // different rows. Rows on other pages are not found.
        for (int row = 0; row < page.List().GetItemCount(); ++row)
            if (page.List().GetItemText(row, 3) == name)
                return row;
        return -1;
    }

    // Declared ahead of m_history, so it is constructed before the database object and destroyed
    // after it.
    fakenorb::Script m_script;
    CDBLog m_history;
    telvatest::ScriptedShareManager m_manager;
    CTelvaPromptDialogs m_dialogs;
    // Counts the rows made in this test and drives their time stamps. It is not reset between
    // writes, so later batches are newer than earlier ones.
    int m_nRows = 0;
};

TEST_F(LogCentre, RowsPerPageComeFromTheStoredNumberAndTheFiltersKeepThePage) {
    // The stored number chooses its entry; one the box does not hold, or none, is "100".
    for (const auto& [stored, shown] :
         std::vector<std::pair<int, std::wstring>>{{75, L"75"}, {30, L"100"}, {-1, L"100"}}) {
        // -1 stands for no stored value, and then the value is removed. Otherwise a number left
        // from the previous round would still be read.
        if (stored >= 0)
            StoreNumber(L"SelLogNumber", static_cast<DWORD>(stored));
        else
            ForgetNumber(L"SelLogNumber");
        // The structured bindings are copied by init-capture, since C++17 does not let a lambda
        // capture them directly.
        RunLog([&, stored = stored, shown = shown](CLogCenterDlg&, CLogCenterPage& page) {
            EXPECT_EQ(Text(page, IDC_LOG_PER_PAGE), shown) << stored;
            // The box and the pager are compared with the same number, so a box that shows 100
            // over a pager still at 30 would fail.
            EXPECT_EQ(page.Pager().m_nRowsPerPage, std::stoi(shown));
        });
    }
    // 300 rows make three pages of 100, and either NAS alone has 150, so page 2 exists with and
    // without the filter. That is what lets the test see the page being kept.
    StoreNumber(L"SelLogNumber", 100);
    Many(*docs, 1, 150);
    Many(*homePair, 2, 150);
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        // The Action box's codes in its order ("Moved" before "Renamed").
        std::vector<int> codes;
        for (int i = 0; i < static_cast<int>(::SendMessageW(Item(page, IDC_LOG_ACTION), CB_GETCOUNT, 0, 0));
             ++i)
            codes.push_back(
                static_cast<int>(::SendMessageW(Item(page, IDC_LOG_ACTION), CB_GETITEMDATA, i, 0)));
        // The position in the box is not the code: position 4 holds code 5 and position 5 holds
        // code 4. Code that needs the operation must read the item data.
        EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3, 5, 4, 6, 7, 8}));
        EXPECT_EQ(UiDriver::Items(Item(page, IDC_LOG_NAS)),
                  (std::vector<std::wstring>{L"All", L"Office", L"Home"}));

        Press(page, IDC_LOG_NEXT);
        EXPECT_EQ(page.Pager().m_nCurrentPage, 2);
        // Office alone has 150 rows, so page 2 goes from 101-200 of 300 to 101-150 of 150.
        Choose(page, IDC_LOG_NAS, 1);
        EXPECT_EQ(page.Pager().m_nCurrentPage, 2) << "another NAS keeps the page";
        EXPECT_EQ(Text(page, IDC_LOG_COUNTER), L"Display item: 101-150, Total: 150");
        // Position 1 holds code 1, the operation that Many writes, so no row drops out and the
        // page count stays at two.
        Choose(page, IDC_LOG_ACTION, 1);
        EXPECT_EQ(page.Pager().m_nCurrentPage, 2) << "another action keeps the page";
        // Position 1 of this box is 20 rows. Kept at page 2, the list would show rows 21-40, so
        // the return to page 1 is a step of its own.
        Choose(page, IDC_LOG_PER_PAGE, 1);
        EXPECT_EQ(page.Pager().m_nCurrentPage, 1) << "other rows per page start at page 1";
        EXPECT_EQ(Text(page, IDC_LOG_PAGE), L"1");
        // The choice is stored while the window is still open, not when it closes.
        EXPECT_EQ(StoredNumber(L"SelLogNumber"), 20u);
        EXPECT_EQ(page.List().GetItemCount(), 20);
    });
}

TEST_F(LogCentre, TheEmptyStateThreePagesAndAPageThatIsNoLongerThere) {
    // The history has no rows yet. An empty list still counts as page 1 of 1, not 0 of 0, and the
    // four pager buttons are off.
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        EXPECT_EQ(Text(page, IDC_LOG_SUBTITLE), L"There are no updates.");
        EXPECT_EQ(Text(page, IDC_LOG_COUNTER), L"No data to display");
        EXPECT_EQ(Text(page, IDC_LOG_PAGE), L"1");
        EXPECT_EQ(Text(page, IDC_LOG_PAGE_COUNT), L"/ 1");
        for (int id : {IDC_LOG_FIRST, IDC_LOG_PREVIOUS, IDC_LOG_NEXT, IDC_LOG_LAST})
            EXPECT_FALSE(Enabled(page, id)) << id;
    });
    // 250 rows at 100 a page make three pages, the last with 50 rows.
    Many(*docs, 1, 250);
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        EXPECT_EQ(Text(page, IDC_LOG_SUBTITLE), L"View the logs of updated files and folders.");
        EXPECT_EQ(Text(page, IDC_LOG_COUNTER), L"Display item: 1-100, Total: 250");
        EXPECT_FALSE(Enabled(page, IDC_LOG_FIRST));
        EXPECT_FALSE(Enabled(page, IDC_LOG_PREVIOUS));
        EXPECT_TRUE(Enabled(page, IDC_LOG_NEXT));
        Press(page, IDC_LOG_LAST);
        EXPECT_EQ(Text(page, IDC_LOG_COUNTER), L"Display item: 201-250, Total: 250");
        EXPECT_FALSE(Enabled(page, IDC_LOG_NEXT));
        EXPECT_FALSE(Enabled(page, IDC_LOG_LAST));
        EXPECT_EQ(page.List().GetItemCount(), 50);
        // The page box: past the count is the last page, 0 the first, empty keeps it.
        Press(page, IDC_LOG_FIRST);
        // 9 lies past the third page and becomes 3. The box is rewritten too, so it does not go on
        // showing the number typed.
        Enter(page, IDC_LOG_PAGE, L"9");
        EXPECT_EQ(page.Pager().m_nCurrentPage, 3);
        EXPECT_EQ(Text(page, IDC_LOG_PAGE), L"3");
        Enter(page, IDC_LOG_PAGE, L"0");
        EXPECT_EQ(page.Pager().m_nCurrentPage, 1);
        Press(page, IDC_LOG_NEXT);
        // Pressing Next first puts the pager on page 2, so that an empty box read as 0 would show
        // up as a jump to page 1.
        Enter(page, IDC_LOG_PAGE, L"");
        EXPECT_EQ(page.Pager().m_nCurrentPage, 2);
    });

    // Page 5 of 5; the rows of one NAS go (its Clear log), two pages remain: page 2.
    Many(*homePair, 2, 250);
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        // Office and Home have 250 rows each, 500 in all, so the last page is the fifth.
        Press(page, IDC_LOG_LAST);
        ASSERT_EQ(page.Pager().m_nCurrentPage, 5);
        // The filter is changed while page 5 is on show. Home's 250 rows fill three pages, so the
        // page falls to the last one that exists.
        Choose(page, IDC_LOG_NAS, 2);
        ASSERT_EQ(page.Pager().m_nCurrentPage, 3) << "Home alone has three pages";
        // Clear takes the rows of the NAS chosen in the filter. The list is then empty and the
        // pager falls to 1, which is why going back to "All" starts at rows 1-100.
        Press(page, IDC_LOG_CLEAR);
        EXPECT_EQ(Text(page, IDC_LOG_COUNTER), L"No data to display");
        Choose(page, IDC_LOG_NAS, 0);
        EXPECT_EQ(page.Pager().m_nCurrentPage, 1);
        EXPECT_EQ(Text(page, IDC_LOG_COUNTER), L"Display item: 1-100, Total: 250") << "Office's rows stay";
    });
    // Home's rows were cleared above, so they are written again to get back to 500 rows and five
    // pages.
    Many(*homePair, 2, 250);
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        Press(page, IDC_LOG_LAST);
        ASSERT_EQ(page.Pager().m_nCurrentPage, 5);
        // Deletes straight in the table, without the page being told, so the rows disappear under
        // a pager that stands on page 5.
        ASSERT_TRUE(m_history.m_pTable->DeleteRecordByConnectionID(2));
        Enter(page, IDC_LOG_PAGE, L"5");
        Press(page, IDC_LOG_REFRESH);
        // 250 rows are left. The page asked for, 5, is brought down to 3, the last that holds
        // rows, instead of showing an empty list.
        EXPECT_EQ(page.Pager().m_nCurrentPage, 3);
        EXPECT_EQ(Text(page, IDC_LOG_COUNTER), L"Display item: 201-250, Total: 250");
    });
}

TEST_F(LogCentre, TheSearchFindsNamesAsTheyStandAndNeverThePlaceholder) {
    // The names are picked to expose a search that reads its text as a pattern or as SQL: a quote,
    // a percent sign, an underscore next to "axb.txt", which an underscore wildcard would also
    // match, and "Search.txt", which equals the placeholder.
    Write({Row(*docs, 1, L"it's.txt", 1), Row(*docs, 1, L"100%.txt", 1), Row(*docs, 1, L"abc.txt", 1),
           Row(*docs, 1, L"a_b.txt", 1), Row(*docs, 1, L"axb.txt", 1), Row(*docs, 1, L"a:b.txt", 1),
           Row(*docs, 1, L"Search.txt", 1)});
    // Sends the focus notification before typing, as happens when a user enters the box. The names
    // are sorted, so the comparison does not depend on the order of the list.
    const auto search = [&](CLogCenterPage& page, const wchar_t* text) {
        ::SendMessageW(page.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_LOG_SEARCH, EN_SETFOCUS),
                       reinterpret_cast<LPARAM>(Item(page, IDC_LOG_SEARCH)));
        Enter(page, IDC_LOG_SEARCH, text);
        std::vector<std::wstring> names = LogColumn(page, 3);
        std::sort(names.begin(), names.end());
        return names;
    };
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        // The placeholder shows and is never searched: Enter on it lists everything.
        EXPECT_EQ(Text(page, IDC_LOG_SEARCH), L"Search");
        UiDriver().PressKey(Item(page, IDC_LOG_SEARCH), VK_RETURN);
        Pump();
        // Were the placeholder searched, "Search.txt" alone would be listed instead of the seven
        // rows.
        EXPECT_EQ(page.List().GetItemCount(), 7);

        EXPECT_EQ(search(page, L"it's"), (std::vector<std::wstring>{L"it's.txt"}));
        // As a SQL wildcard the percent sign would match all seven names; taken literally it is in
        // one.
        EXPECT_EQ(search(page, L"%"), (std::vector<std::wstring>{L"100%.txt"}));
        EXPECT_EQ(search(page, L"a_b"), (std::vector<std::wstring>{L"a_b.txt"})) << "no wildcard";
        // No file name holds ":": nothing is found, though a row of that name was stored.
        EXPECT_TRUE(search(page, L"a:b").empty());
        EXPECT_EQ(Text(page, IDC_LOG_SUBTITLE), L"There are no updates.");
        EXPECT_EQ(Text(page, IDC_LOG_COUNTER), L"No data to display");
    });
}

TEST_F(LogCentre, ColumnWidthsSpreadOverTheListAndNeverShrink) {
    const std::array<int, 8> defaults{90, 90, 150, 150, 100, 100, 71, 71};
    auto w = CLogCenterPage::ColumnWidths(1000, defaults);
    // The defaults add up to 822, and the expected widths are each default times 1000 / 822,
    // rounded down: 90 gives 109, 100 gives 121 and 71 gives 86.
    EXPECT_EQ(w[0], 109);
    EXPECT_EQ(w[5], 121) << "Operation";
    EXPECT_EQ(w[6], 86) << "Result";
    std::array<int, 8> noOperation = defaults;
    noOperation[5] = 0; // a stored 0 counts as 0 and falls back to 110
    w = CLogCenterPage::ColumnWidths(1000, noOperation);
    // The 0 is left out of the sum, which becomes 722, while the column itself counts as 110: 110
    // * 1000 / 722 gives 152. The smaller sum also widens the others, so 90 now gives 124.
    EXPECT_EQ(w[5], 152);
    EXPECT_EQ(w[0], 124);
    // 500 is less than the 822 the columns need. Scaling would make them narrower, so they keep
    // their widths.
    w = CLogCenterPage::ColumnWidths(500, defaults);
    EXPECT_EQ(w[0], 90) << "a narrower list shrinks nothing";
    EXPECT_EQ(w[6], 71);

    // The number in the value's name is not the list's column index: Column8Width belongs to
    // column 6, and column 7 stays at 80. The width may exceed 200 because the spreading can widen
    // it.
    StoreNumber(L"Column8Width", 200);
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        EXPECT_EQ(page.List().GetColumnWidth(7), 80) << "Restore keeps its width";
        EXPECT_GE(page.List().GetColumnWidth(6), 200) << "Result is Column8Width";
    });
}

TEST_F(LogCentre, TheListDrawsLinksSelectionAndGridAndItsClicksAct) {
    std::vector<FileUpdateRecord> rows{Row(*docs, 1, L"Gone", 5, 0, 1, L"\\Gone"),
                                       Row(*docs, 1, L"old.txt", 2), Row(*docs, 1, L"Old", 6, 0, 2)};
    // Gives the deleted folder a NAS-side name that differs from its Windows name. The recovery
    // call has to carry both.
    rows[2].strDestSpecialCharFilePath = L"/home/Sync/Old?";
    Write(rows);
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        CLogListCtrl& list = page.List();
        ASSERT_EQ(list.GetItemCount(), 3);
        // Rows are looked up by name, so the clicks below do not depend on the order in which the
        // list sorts them.
        const int gone = RowOf(page, L"Gone"), deleted = RowOf(page, L"old.txt"),
                  folder = RowOf(page, L"Old");
        // A row has to be selected before the drawing is taken, or the selection colour would not
        // appear in it.
        list.SetItemState(deleted, LVIS_SELECTED, LVIS_SELECTED);
        list.Invalidate();
        const win32::Drawing d = UiDriver().Drawing(list.GetSafeHwnd(), false);
        bool link = false, selected = false, grid = false;
        // Each flag stays set once one operation has matched. The check is thus that the three
        // colours occur somewhere in the drawing, not where they do.
        for (const win32::DrawOp& op : d) {
            link = link || (op.kind == win32::DrawKind::Text && op.textColor == RGB(26, 100, 225));
            selected =
                selected || (op.kind == win32::DrawKind::FillRect && op.brushColor == RGB(239, 246, 254));
            grid = grid || (op.kind == win32::DrawKind::Line && op.penColor == RGB(201, 204, 207));
        }
        EXPECT_TRUE(link && selected && grid);

        // The Path cell of a folder that is gone tells so.
        const auto seen = Answer(IDOK, [&] { ClickLogCell(page, gone, 2); });
        EXPECT_EQ(seen.first, L"The folder (Gone) has been deleted.");
        EXPECT_EQ(seen.second, L"Error");
        // The File Name of a deleted file does nothing.
        const size_t launches = win32test::ShellExecuteCalls().size();
        // Both counts are taken just before the click, because earlier steps may have left
        // entries. What matters is that the click adds none.
        const size_t boxes = window.OpenDialogs().size();
        ClickLogCell(page, deleted, 3);
        EXPECT_EQ(win32test::ShellExecuteCalls().size(), launches);
        EXPECT_EQ(window.OpenDialogs().size(), boxes);

        // Restore of a deleted folder renamed for its special characters: the folder, with
        // its NAS-side path after a tab.
        m_manager.SetResult(L"TrashRecovery", 50);
        const auto failed = AnswerBox(IDOK, [&] { ClickLogCell(page, folder, 7); });
        EXPECT_EQ(failed.first, L"Recovering folder (Old) failed.");
        const auto calls = m_manager.RecoveryCalls();
        // Exactly one call: the recovery request failed, so no progress request follows it.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, L"C:\\Users\\Ann\\Sync\\Old");
        EXPECT_EQ(calls[0].second, L"/home/Sync/Old?");
    });
}

TEST_F(LogCentre, TheResultCellExplainsAFailureAndItsLinkSyncsThePathAgain) {
    m_manager.m_strProgressId.Empty();
    // The limit belongs to connection 1, the one the rows carry. It turns up further down in the
    // text about too many files.
    window.m_maxFileListCounts[1] = 3000;
    // After the operation come the result and the side the update came from. "denied.txt" has
    // result 1 from side 2, "many" has result 5 and "eight.txt" has result 8, for which there is
    // no explanation.
    std::vector<FileUpdateRecord> rows{Row(*docs, 1, L"denied.txt", 1, 1, 2), Row(*docs, 1, L"many", 5, 5),
                                       Row(*docs, 1, L"eight.txt", 1, 8)};
    rows[0].strOldFilePath = L"C:\\Users\\Ann\\Sync\\was.txt";
    Write(rows);
    docs->m_bTakeIgnore = TRUE;
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        const int denied = RowOf(page, L"denied.txt");
        // Kept because the pop-up is placed by the click position, and the checks below need that
        // same point in screen coordinates.
        const POINT at = LogCell(page, denied, 6);
        ClickLogCell(page, denied, 6);
        const DetailsBalloonPrompt& help = page.List().HelpPrompt();
        EXPECT_EQ(help.strText,
                  L"Access denied.\n\nClick <a>here</a> to sync again after resolving the issue.");
        EXPECT_EQ(help.nLinkKind, HELP_LINK_SYNC_AGAIN);
        POINT cursor = at;
        ::ClientToScreen(page.List().GetSafeHwnd(), &cursor);
        // The pop-up extends to the left of the cursor: its right edge is at the cursor's x and
        // its top 2 pixels below the cursor, with a size of 282 by 134.
        EXPECT_EQ(help.rcPlace.right, cursor.x) << "the top-right corner at the cursor";
        EXPECT_EQ(help.rcPlace.top, cursor.y + 2);
        EXPECT_EQ(help.rcPlace.right - help.rcPlace.left, 282);
        EXPECT_EQ(help.rcPlace.bottom - help.rcPlace.top, 134);
        CHelpDlg* popup = m_dialogs.PopupOf(help);
        // The null check comes first, so the visibility is not asked of a pop-up that was not
        // found.
        ASSERT_TRUE(popup && popup->IsWindowVisible());

        // "here": the path, its former path, the file, NAS side, and the row's ids.
        popup->RunLinkAction(CString());
        Pump();
        ASSERT_EQ(window.m_retries.size(), 1u);
        const auto& retry = window.m_retries[0];
        EXPECT_EQ(retry.path, L"C:\\Users\\Ann\\Sync\\denied.txt");
        EXPECT_EQ(retry.oldPath, L"C:\\Users\\Ann\\Sync\\was.txt");
        EXPECT_FALSE(retry.isFolder);
        // Follows from the row's update source of 2. The path is the pair's local folder plus the
        // file name, and the former path is taken from the row as it was stored.
        EXPECT_TRUE(retry.nasSide);
        EXPECT_EQ(retry.connectionId, 1);
        EXPECT_EQ(retry.sessionId, 11);
        ASSERT_EQ(docs->m_ignoreRequestDetails.size(), 1u) << "the pair of the ids took it";

        // Too many files without a count of its own: the connection's limit.
        ClickLogCell(page, RowOf(page, L"many"), 6);
        EXPECT_NE(page.List().HelpPrompt().strText.Find(L"maximum of 3000 files"), -1);
        // A stored result the history does not know shows nothing.
        popup->ShowWindow(SW_HIDE);
        // Hidden first, so that a visible pop-up could only come from the next click. The text is
        // copied to show that the click leaves the prompt alone as well.
        const CString before = page.List().HelpPrompt().strText;
        ClickLogCell(page, RowOf(page, L"eight.txt"), 6);
        EXPECT_FALSE(popup->IsWindowVisible());
        EXPECT_EQ(page.List().HelpPrompt().strText, before);
    });
}

TEST_F(LogCentre, AHeaderClickedTwiceReversesTheOrderAndItsImage) {
    // The stamps rise in this order, so newest first gives a, c, b. That is neither alphabetical
    // nor its reverse, so both clicks have to change the list.
    Write({Row(*docs, 1, L"b.txt", 1), Row(*docs, 1, L"c.txt", 1), Row(*docs, 1, L"a.txt", 1)});
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        EXPECT_EQ(LogColumn(page, 3), (std::vector<std::wstring>{L"a.txt", L"c.txt", L"b.txt"}))
            << "newest first";
        HWND header = page.List().GetHeaderCtrl()->GetSafeHwnd();
        // Clicks the middle of the File Name header and returns the image the header item has
        // afterwards, so each call gives the mark that belongs to the new order.
        const auto click = [&] {
            RECT r{};
            ::SendMessageW(header, HDM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&r));
            UiDriver().Click(header, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            Pump();
            HDITEMW item{};
            // The mask asks for the image alone; the other fields of the structure are not filled
            // in.
            item.mask = HDI_IMAGE;
            ::SendMessageW(header, HDM_GETITEMW, 3, reinterpret_cast<LPARAM>(&item));
            return item.iImage;
        };
        const int first = click();
        // The first click sorts downwards, c to a, and the second upwards.
        EXPECT_EQ(LogColumn(page, 3), (std::vector<std::wstring>{L"c.txt", L"b.txt", L"a.txt"}));
        const int second = click();
        EXPECT_EQ(LogColumn(page, 3), (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt"}));
        EXPECT_NE(first, second);
        // The header item's image number is one above the index kept in the header control. The
        // down image goes with the descending order.
        EXPECT_EQ(first, page.List().m_header.m_nDownImage + 1);
        EXPECT_EQ(second, page.List().m_header.m_nUpImage + 1);
    });
}

TEST_F(LogCentre, RestoreFollowsTheNasJobAndTellsWhatCameOfIt) {
    // The job id and the restored path are set apart from the row's own data, so the checks can
    // show that the id reaches the progress request and the path reaches the window.
    m_manager.m_strProgressId = L"17";
    m_manager.m_strRestoredPath = L"/home/Sync/a.txt";
    Write({Row(*docs, 1, L"a.txt", 2)});
    RunLog([&](CLogCenterDlg&, CLogCenterPage& page) {
        const size_t boxes = window.OpenDialogs().size();
        ClickLogCell(page, 0, 7);
        EXPECT_EQ(window.OpenDialogs().size(), boxes) << "a restore that worked shows no box";
        const auto calls = m_manager.RecoveryCalls();
        // A restore takes two requests: one that starts the recovery and one that follows its job.
        // The second is given the job id, the file name and the pair's session name.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].op, L"GetFileProgress");
        EXPECT_EQ(calls[1].first, L"17");
        EXPECT_EQ(calls[1].second, L"a.txt");
        EXPECT_EQ(calls[1].slaveId, L"docs-pair");
        // The request needs a cancel flag to watch; closing the window during a restore ends the
        // wait through it.
        EXPECT_NE(calls[1].cancel, nullptr);
        const auto notices = window.Notifications();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].title, L"Restore");
        EXPECT_EQ(notices[0].text, L"\"a.txt\" file restored.");
        EXPECT_EQ(notices[0].kind, 1);
        EXPECT_EQ(notices[0].flag, 1);
        const auto recovered = window.TrashRecoveries();
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_EQ(recovered[0].restoredPath, L"/home/Sync/a.txt");
        ASSERT_EQ(docs->m_recoveredTrashPaths.size(), 1u) << "the pair takes the item in";

        // No longer in the recycle bin.
        m_manager.SetResult(L"TrashRecovery", 3);
        EXPECT_EQ(AnswerBox(IDOK, [&] { ClickLogCell(page, 0, 7); }).first,
                  L"This file (a.txt) does not exist.");
        // In a shared team folder: nothing is asked of the NAS.
        m_manager.SetResult(L"TrashRecovery", 0);
        // The folder listed here is the pair's top, where a.txt lies. With the scripted result
        // back at 0, the failure box can only come from the page's own check of the folder.
        docs->m_sharedTeamFolders = {L"C:\\Users\\Ann\\Sync\\"};
        const size_t asked = m_manager.RecoveryCalls().size();
        EXPECT_EQ(AnswerBox(IDOK, [&] { ClickLogCell(page, 0, 7); }).first,
                  L"Recovering file (a.txt) failed.");
        EXPECT_EQ(m_manager.RecoveryCalls().size(), asked);
    });
}

TEST_F(LogCentre, ClosingTheWindowDuringARestoreEndsItAtTheCancelFlagWithoutABox) {
    Write({Row(*docs, 1, L"a.txt", 2)});
    // Set in the recovery hook and read from the idle callbacks and the test body. They are atomic
    // so that this holds when the hook runs on another thread.
    std::atomic<bool> waiting{false}, sawCancel{false};
    // Holds up the progress request and lets the request that starts the recovery pass at once, so
    // the close arrives while the job is being followed.
    m_manager.m_onRecoveryCall = [&](const wchar_t* op, LONG* cancel) {
        if (std::wstring(op) != L"GetFileProgress")
            return;
        waiting = true;
        // The NAS job runs until the request is cancelled (bounded).
        for (int i = 0; i < 3000 && !FlagSet(cancel); ++i)
            ::Sleep(10);
        // The wait ends after 3000 steps of 10 ms, about 30 seconds. If the flag was not set by
        // then, this stays false and the test fails instead of hanging.
        sawCancel = FlagSet(cancel);
    };
    // A non-zero result, so the page has a failure on its hands that it would report in a box were
    // the window still open.
    m_manager.SetResult(L"GetFileProgress", 1235);
    const size_t boxes = window.OpenDialogs().size();
    CLogCenterDlg dialog(nullptr, nullptr, &m_dialogs);
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        Pump();
        if (!dialog.LogPage())
            return;
        // While the restore's wait runs, the main window closes its dialogs.
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            for (int i = 0; i < 500 && !waiting; ++i)
                ::Sleep(10);
            ::PostMessageW(dialog.GetSafeHwnd(), WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        });
        ::PostMessageW(dialog.LogPage()->GetSafeHwnd(), WM_TELVA_LOG_RESTORE, 0,
                       reinterpret_cast<LPARAM>(OwnedText(L"C:\\Users\\Ann\\Sync\\a.txt")));
    });
    // Returns once the close message has ended the dialog. The callbacks refer to locals of this
    // test, which stay alive until after this call.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(sawCancel) << "the running request saw the closing flag";
    EXPECT_EQ(window.OpenDialogs().size(), boxes) << "no box after the window closed";
    EXPECT_TRUE(window.Notifications().empty());
}

TEST_F(LogCentre, TheWindowFitsTheWorkAreaAndKeepsItsPageBelowTheBand) {
    Scale(1.5);
    RunLog([&](CLogCenterDlg& dialog, CLogCenterPage& page) {
        RECT r = UiDriver::ScreenRect(page.GetSafeHwnd());
        // The page's corner is converted to the dialog's client coordinates, so the checks do not
        // depend on where the window stands on the screen.
        POINT topLeft{r.left, r.top};
        ::ScreenToClient(dialog.GetSafeHwnd(), &topLeft);
        EXPECT_EQ(topLeft.x, 1);
        EXPECT_EQ(topLeft.y, 44);
        // SWP_NOMOVE makes the two zeros meaningless; only the size changes.
        dialog.SetWindowPos(nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
        Pump();
        CRect client;
        dialog.GetClientRect(&client);
        r = UiDriver::ScreenRect(page.GetSafeHwnd());
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ::ScreenToClient(dialog.GetSafeHwnd(), &a);
        ::ScreenToClient(dialog.GetSafeHwnd(), &b);
        EXPECT_EQ(a.x, 1);
        EXPECT_EQ(a.y, 44);
        // One pixel stays free at the right and bottom edges, as at the left, so the page has
        // followed the new size while its top left corner stayed put.
        EXPECT_EQ(b.x, client.right - 1);
        EXPECT_EQ(b.y, client.bottom - 1);
    });
    Scale(1.0);
    win32test::ScreenConfig screen;
    screen.bounds = RECT{0, 0, 800, 500};
    // The work area is 40 pixels lower than the screen, so a window fitted to the full screen
    // would end at 500 and fail. The screen is set before the dialog is made, since its place is
    // read as soon as it is open.
    screen.workArea = RECT{0, 0, 800, 460};
    win32test::SetScreen(screen);
    RunLog([&](CLogCenterDlg& dialog, CLogCenterPage& page) {
        // Hides the fixture's window inside this callback; here the name is the dialog's
        // rectangle.
        const RECT window = UiDriver::ScreenRect(dialog.GetSafeHwnd());
        EXPECT_EQ(window.left, 0);
        EXPECT_EQ(window.right, 800);
        EXPECT_EQ(window.top, 0);
        EXPECT_EQ(window.bottom, 460);
        // Without a scroll range the wheel could not move anything, and the comparisons below
        // would say nothing.
        ASSERT_GT(page.GetVertScrollMax(), 0);
        const int before = page.GetVertScrollPos();
        // The high word holds the wheel movement, -120 being one notch towards the user. The cast
        // to WORD keeps the bits of the negative number.
        MSG wheel{dialog.GetSafeHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0, 0, {}};
        // The message is addressed to the dialog and handed to it directly, yet it is the page
        // that has to scroll.
        dialog.PreTranslateMessage(&wheel);
        const int after = page.GetVertScrollPos();
        EXPECT_GT(after, before);
        dialog.PreTranslateMessage(&wheel);
        EXPECT_EQ(page.GetVertScrollPos() - after, after - before) << "one line a message";
    });
}

} // namespace
