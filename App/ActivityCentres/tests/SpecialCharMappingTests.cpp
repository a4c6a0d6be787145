// The list of files whose names on the NAS hold special characters, for a connection with
// two pairs: empty with the option off or a NAS without it, the pager over 150 rows, the
// rows per page, sorting by each column with its header's mark, what a click on each cell
// opens, the Path column's width and the dialog service.
#include "CentreFixture.h"

#include "PolicyResource.h"
#include "SpecialCharMappingDlg.h"

#include <algorithm>

namespace centretest {
namespace {

// Runs the dialog on the Office connection. The rows come from the fake pairs docs and photos,
// which the tests fill before the dialog is made.
class SpecialCharList : public CentreTest {
protected:
    void SetUp() override {
        CentreTest::SetUp();
        // Both settings are needed for the list to fill. The first test takes away one at a time.
        office.m_strSyncServiceVersion = L"5.0.1";
        office.m_bSpecialCharFileSetting = TRUE;
    }
    static SpecialCharFileInfo Row(const std::wstring& folder, const std::wstring& nasName) {
        std::wstring windowsName = nasName;
        // Windows does not allow a colon in a file name, so the local name has the full-width
        // colon U+FF1A in its place. The NAS name keeps the plain one.
        std::replace(windowsName.begin(), windowsName.end(), L':', wchar_t(0xFF1A));
        SpecialCharFileInfo row;
        row.strShownPath = (L"Sync\\" + folder).c_str();
        row.strNasName = nasName.c_str();
        row.strWindowsName = windowsName.c_str();
        row.strLocalPath = (L"C:\\Users\\Ann\\Sync\\" + folder + windowsName).c_str();
        return row;
    }
    // Passes on the dialog's modal result, which the test of the ways out compares. Each call
    // makes a new dialog, so a second call is a reopened window.
    INT_PTR Run(const std::function<void(CSpecialCharMappingDlg&)>& step) {
        CSpecialCharMappingDlg dialog(&office);
        return telvatest::RunModal(dialog, [&] {
            Pump();
            step(dialog);
        });
    }
    // Reads what the list control holds, so the result is the page on show; d.Rows() has the rows
    // of all pages.
    static std::vector<std::wstring> Column(CSpecialCharMappingDlg& d, int column) {
        std::vector<std::wstring> out;
        for (int row = 0; row < d.List().GetItemCount(); ++row)
            out.push_back(d.List().GetItemText(row, column).GetString());
        return out;
    }
    static void ClickHeader(CSpecialCharMappingDlg& d, int column) {
        HWND header = d.List().GetHeaderCtrl()->GetSafeHwnd();
        // The rectangle is asked for by column index, so the click lands on the right header
        // whatever the column widths are.
        RECT r{};
        ::SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
        UiDriver().Click(header, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        Pump();
    }
    static void ClickCell(CSpecialCharMappingDlg& d, int item, int column) {
        CRect cell;
        d.List().GetCellRect(item, column, cell);
        UiDriver().Click(d.List().GetSafeHwnd(),
                         POINT{cell.left + cell.Width() / 2, cell.top + cell.Height() / 2});
        Pump();
    }
    // Adds to the rows docs already has, so a test that wants a fresh count clears them first.
    // Numbering from 1001 keeps the names equally long, so text order and number order agree.
    void Many(int count) {
        for (int i = 1; i <= count; ++i)
            docs->m_specialCharRows.push_back(Row(L"", L"f:" + std::to_wstring(1000 + i)));
    }
};

TEST_F(SpecialCharList, WithTheOptionOffOrANasWithoutItTheListIsEmpty) {
    // There is a row to show, so an empty list can only come from the setting under test.
    docs->m_specialCharRows = {Row(L"", L"a:b.txt")};
    struct Case {
        const char* what;
        const wchar_t* version;
        BOOL option;
    } cases[] = {{"option off", L"5.0.1", FALSE}, {"a NAS without it", L"5.0.0", TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both settings are written in each round, so the second case does not inherit the option
        // switched off by the first.
        office.m_strSyncServiceVersion = c.version;
        office.m_bSpecialCharFileSetting = c.option;
        Run([&](CSpecialCharMappingDlg& d) {
            EXPECT_EQ(d.List().GetItemCount(), 0);
            EXPECT_EQ(Text(d, IDC_CENTRE_COUNTER), L"No data to display");
            EXPECT_EQ(Text(d, IDC_CENTRE_PAGE_COUNT), L"/ 1");
            for (int id : {IDC_CENTRE_FIRST, IDC_CENTRE_PREVIOUS, IDC_CENTRE_NEXT, IDC_CENTRE_LAST})
                EXPECT_FALSE(Enabled(d, id)) << id;
        });
    }
}

TEST_F(SpecialCharList, OneHundredAndFiftyRowsMakeTwoPagesAndTwentyPerPageGoesBackToPageOne) {
    Many(120);
    // The second pair continues the numbering with 1121 to 1150, which tells its rows from the 120
    // of the first pair.
    for (int i = 121; i <= 150; ++i)
        photos->m_specialCharRows.push_back(Row(L"", L"f:" + std::to_wstring(1000 + i)));
    Run([&](CSpecialCharMappingDlg& d) {
        EXPECT_EQ(d.Rows().size(), 150u) << "both pairs, in their order";
        EXPECT_EQ(Text(d, IDC_CENTRE_COUNTER), L"Display item: 1-100, Total: 150");
        Press(d, IDC_CENTRE_NEXT);
        EXPECT_EQ(Text(d, IDC_CENTRE_COUNTER), L"Display item: 101-150, Total: 150");
        EXPECT_EQ(Text(d, IDC_CENTRE_PAGE), L"2");
        EXPECT_EQ(Text(d, IDC_CENTRE_PAGE_COUNT), L"/ 2");
        // Page 2 starts with row 101, and 1000 + 101 gives f:1101. It still belongs to the first
        // pair, which reaches up to row 120.
        EXPECT_EQ(Column(d, 1).front(), L"f:1101");
        EXPECT_FALSE(Enabled(d, IDC_CENTRE_NEXT));
        EXPECT_FALSE(Enabled(d, IDC_CENTRE_LAST));
        EXPECT_TRUE(Enabled(d, IDC_CENTRE_FIRST));
        // Chosen from page 2, where keeping the page would show rows 21-40. The list has to start
        // again at row 1.
        UiDriver().Select(Item(d, IDC_CENTRE_PER_PAGE), std::wstring_view(L"20"));
        Pump();
        EXPECT_EQ(Text(d, IDC_CENTRE_PAGE), L"1");
        EXPECT_EQ(Text(d, IDC_CENTRE_COUNTER), L"Display item: 1-20, Total: 150");
    });
    // Reopened: 100 rows a page again.
    Run([&](CSpecialCharMappingDlg& d) {
        // The choice of 20 lasted as long as its window; unlike in the log centre, it is not
        // remembered.
        EXPECT_EQ(UiDriver::Text(Item(d, IDC_CENTRE_PER_PAGE)), L"100");
        EXPECT_EQ(d.List().GetItemCount(), 100);
    });
}

TEST_F(SpecialCharList, EachColumnSortsIgnoringCaseUpThenDownAndOnlyItsHeaderShowsAMark) {
    // The names start in an order that is sorted neither way, so each click has to move rows.
    docs->m_specialCharRows = {Row(L"b\\", L"b:2"), Row(L"C\\", L"A:3"), Row(L"a\\", L"c:1")};
    Run([&](CSpecialCharMappingDlg& d) {
        EXPECT_EQ(Column(d, 1), (std::vector<std::wstring>{L"b:2", L"A:3", L"c:1"})) << "the pairs' order";
        ClickHeader(d, 1);
        EXPECT_EQ(Column(d, 1), (std::vector<std::wstring>{L"A:3", L"b:2", L"c:1"}));
        ClickHeader(d, 1);
        EXPECT_EQ(Column(d, 1), (std::vector<std::wstring>{L"c:1", L"b:2", L"A:3"}));
        // Kept for the failure message alone, to tell which mark was left standing.
        const int secondMark = d.List().SortMarkOf(1);
        ClickHeader(d, 0);
        // This is the column that proves case is ignored: compared by character code, the capital
        // C would come before a and b. It also starts upwards, although the other column was last
        // sorted downwards.
        EXPECT_EQ(Column(d, 0), (std::vector<std::wstring>{L"Sync\\a\\", L"Sync\\b\\", L"Sync\\C\\"}));
        EXPECT_NE(d.List().SortMarkOf(0), 0);
        EXPECT_EQ(d.List().SortMarkOf(1), 0) << "was " << secondMark;
        EXPECT_EQ(d.List().SortMarkOf(2), 0);
    });
}

TEST_F(SpecialCharList, PathOpensTheFolderTheWindowsNameTheFileAndTheNasNameOnlySelects) {
    docs->m_specialCharRows = {Row(L"docs\\", L"a:b.txt"), Row(L"docs\\", L"run:me.exe")};
    Run([&](CSpecialCharMappingDlg& d) {
        // The launches are counted from here, so the checks look at what each click adds.
        const size_t before = win32test::ShellExecuteCalls().size();
        ClickCell(d, 0, 1);
        EXPECT_EQ(win32test::ShellExecuteCalls().size(), before) << "the NAS name opens nothing";
        EXPECT_EQ(d.List().GetNextItem(-1, LVNI_SELECTED), 0) << "it selects the row";
        ClickCell(d, 0, 0);
        ASSERT_EQ(win32test::ShellExecuteCalls().size(), before + 1);
        // The folder is opened without the trailing backslash it had in the row.
        EXPECT_EQ(win32test::ShellExecuteCalls().back().file, L"C:\\Users\\Ann\\Sync\\docs");
        ClickCell(d, 0, 2);
        ASSERT_EQ(win32test::ShellExecuteCalls().size(), before + 2);
        EXPECT_EQ(win32test::ShellExecuteCalls().back().file,
                  std::wstring(L"C:\\Users\\Ann\\Sync\\docs\\a") + wchar_t(0xFF1A) + L"b.txt");
        // A program from the NAS is not started: its folder opens with it selected.
        for (const wchar_t* folder :
             {L"C:\\Users", L"C:\\Users\\Ann", L"C:\\Users\\Ann\\Sync", L"C:\\Users\\Ann\\Sync\\docs"})
            ::CreateDirectoryW(folder, nullptr);
        // The program has to exist on disk for this check, so it is created under the row's local
        // path. CreateDirectoryW makes one level at a time, hence the folders from the top down.
        // CREATE_NEW fails if the file is already there.
        HANDLE program = ::CreateFileW(d.Rows()[1].strLocalPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(program, INVALID_HANDLE_VALUE);
        ::CloseHandle(program);
        const size_t selections = win32test::FolderSelectionCalls().size();
        ClickCell(d, 1, 2);
        // Still the two launches from before: the click on the program added a folder selection
        // and no start.
        EXPECT_EQ(win32test::ShellExecuteCalls().size(), before + 2);
        EXPECT_EQ(win32test::FolderSelectionCalls().size(), selections + 1);
    });
}

TEST_F(SpecialCharList, ThePathColumnTakesTheWidthTheNamesLeaveLessTwentyWithAScrollBar) {
    Many(3);
    Run([&](CSpecialCharMappingDlg& d) {
        const RECT r = UiDriver::Rect(d.List().GetSafeHwnd());
        // The full width of the list. The two name columns take 400 of it and Path gets the rest.
        const int width = r.right - r.left;
        EXPECT_FALSE(d.List().GetStyle() & WS_VSCROLL);
        EXPECT_EQ(d.List().GetColumnWidth(0), width - 400);
    });
    // Many appends, so the three rows must go first. 100 rows fill one page and are more than the
    // list can show without scrolling.
    docs->m_specialCharRows.clear();
    Many(100);
    Run([&](CSpecialCharMappingDlg& d) {
        const RECT r = UiDriver::Rect(d.List().GetSafeHwnd());
        // Fatal, because the width expected next holds only with a scroll bar, which costs Path
        // another 20.
        ASSERT_TRUE(d.List().GetStyle() & WS_VSCROLL);
        EXPECT_EQ(d.List().GetColumnWidth(0), r.right - r.left - 400 - 20);
    });
}

TEST_F(SpecialCharList, EveryWayOutEndsWithCancelAndLeavesTheOpenDialogList) {
    // 0 is not a button: it stands for the message by which the main window closes its open
    // dialogs.
    for (int way : {IDCANCEL, IDC_SPECIAL_CLOSE, 0}) {
        SCOPED_TRACE(way);
        // Remembers the handle beyond the dialog's life. Afterwards it is just compared with the
        // list's entries, not used as a window.
        HWND seen = nullptr;
        const INT_PTR result = Run([&](CSpecialCharMappingDlg& d) {
            seen = d.GetSafeHwnd();
            const auto open = window.OpenDialogs();
            // Shows that the dialog was entered in the list while open; without this, its absence
            // afterwards would prove nothing.
            EXPECT_NE(std::find(open.begin(), open.end(), seen), open.end());
            if (way == 0)
                d.SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS);
            else
                Press(d, way);
        });
        EXPECT_EQ(result, IDCANCEL);
        // Read again after the dialog has ended, since the earlier list was taken while it was
        // still open.
        const auto open = window.OpenDialogs();
        EXPECT_EQ(std::find(open.begin(), open.end(), seen), open.end());
    }
}

} // namespace
} // namespace centretest
