// The rules the centres' lists are made of, as tables: the page a typed number goes to, the
// counter, where an item lies in its pair, its type and time texts, the orders of the
// columns, and the column widths with and without stored values.
#include "CentrePager.h"
#include "CentreRows.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace centrerows;

class CentreRules : public telvatest::TelvaTest {};

TEST_F(CentreRules, ThePageBoxGoesToTheTypedPageWithinTheCount) {
    const struct {
        const wchar_t* text;
        bool typed;
        int page; // of three
    } cases[] = {{L"0", true, 1},  {L"abc", true, 1},       {L"99", true, 3}, {L"-3", true, 3},
                 {L"2", true, 2},  {L"3", true, 3},         {L"", false, 0},  {L"2x", true, 2},
                 {L" 1", true, 1}, {L"4294967298", true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << std::wstring(c.text).size() << "\" chars");
        int page = 0;
        EXPECT_EQ(CActivityPager::PageFromBox(c.text, 3, page) != FALSE, c.typed);
        if (c.typed) {
            EXPECT_EQ(page, c.page);
        }
    }
    // Refresh reads an empty box as page 1.
    EXPECT_EQ(CActivityPager::RefreshPageFromBox(L"", 3), 1);
    EXPECT_EQ(CActivityPager::RefreshPageFromBox(L"7", 3), 3);
}

TEST_F(CentreRules, TheCounterAndTheButtonsFollowThePage) {
    CActivityPager pager;
    pager.Count(0);
    pager.Settle();
    EXPECT_EQ(pager.CounterText(), L"No data to display");
    EXPECT_EQ(pager.PageCountText(), L"/ 1");
    EXPECT_EQ(pager.m_nCurrentPage, 1);
    EXPECT_FALSE(pager.CanGoBack());
    EXPECT_FALSE(pager.CanGoOn());

    pager.m_nCurrentPage = 3;
    pager.Count(250);
    pager.Settle();
    EXPECT_EQ(pager.CounterText(), L"Display item: 201-250, Total: 250");
    EXPECT_EQ(pager.PageCountText(), L"/ 3");
    EXPECT_EQ(pager.FirstRow(), 200);
    EXPECT_EQ(pager.EndRow(), 250);
    EXPECT_TRUE(pager.CanGoBack());
    EXPECT_FALSE(pager.CanGoOn());
    // Fewer rows keep the page within the new count.
    pager.Count(120);
    EXPECT_EQ(pager.m_nCurrentPage, 2);
    EXPECT_EQ(pager.CounterText(), L"Display item: 101-120, Total: 120");
}

TEST_F(CentreRules, ThePathColumnShowsThePairsFolderAndTheItemsPlaceInIt) {
    const struct {
        const wchar_t *root, *item, *location, *parent;
    } cases[] = {
        {L"C:\\Users\\Ann\\Sync\\", L"C:\\Users\\Ann\\Sync\\docs\\a.txt", L"Sync\\docs",
         L"C:\\Users\\Ann\\Sync\\docs"},
        {L"C:\\Users\\Ann\\Sync\\", L"C:\\Users\\Ann\\Sync\\a.txt", L"Sync\\", L"C:\\Users\\Ann\\Sync"},
        {L"C:\\Users\\Ann\\Sync\\", L"C:\\Users\\Ann\\Sync\\d\\e\\Old\\", L"Sync\\d\\e",
         L"C:\\Users\\Ann\\Sync\\d\\e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Location(c.root, c.item), c.location) << c.item;
        EXPECT_EQ(ParentFolder(c.item), c.parent);
        EXPECT_EQ(LinkTarget(c.item), CString(L"file:\\\\") + c.parent);
    }
    EXPECT_EQ(TypeText(TRUE, 0), L"Folder");
    EXPECT_EQ(std::wstring(TypeText(FALSE, 2048).GetString()), L"File (2.00 KB)");
    EXPECT_EQ(DoubledAmpersands(L"a&b&&c"), L"a&&b&&&&c");
    // 2026-03-04 05:06:07 UTC; the tests run in UTC.
    SYSTEMTIME st{2026, 3, 0, 4, 5, 6, 7, 0};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(TimeText(ft), L"2026-03-04 05:06:07");
    EXPECT_TRUE(NamePasses(L"Report ABC.txt", L"abc"));
    EXPECT_TRUE(NamePasses(L"a&b", L"a&b"));
    EXPECT_FALSE(NamePasses(L"abd", L"abc"));
}

SmartDeleteFileInfo Item(const wchar_t* name, LONGLONG size, BOOL folder, int modified, int deleted) {
    SmartDeleteFileInfo row;
    row.strFileName = name;
    row.strLocalPath = CString(L"C:\\Sync\\") + name;
    row.n64FileSize = size;
    row.bIsFolder = folder;
    row.ftModifiedTime.dwLowDateTime = static_cast<DWORD>(modified);
    row.ftDeletedTime.dwLowDateTime = static_cast<DWORD>(deleted);
    return row;
}

std::vector<std::wstring> Names(const std::vector<SmartDeleteFileInfo>& rows) {
    std::vector<std::wstring> names;
    for (const auto& r : rows)
        names.push_back(r.strFileName.GetString());
    return names;
}

TEST_F(CentreRules, EachColumnSortsByItsOwnRuleAndDirection) {
    const std::vector<SmartDeleteFileInfo> rows = {
        Item(L"file10", 30, FALSE, 3, 1),
        Item(L"File2", 0, FALSE, 1, 3),
        Item(L"abc", 0, TRUE, 2, 2),
        Item(L"Zed", 10, FALSE, 4, 4),
    };
    using Names_ = std::vector<std::wstring>;
    const struct {
        int key;
        bool flag;
        Names_ order;
    } cases[] = {
        // The opening order: newest deletion first (key 5, flag clear).
        {5, false, {L"Zed", L"File2", L"abc", L"file10"}},
        {5, true, {L"file10", L"abc", L"File2", L"Zed"}},
        // Names: a first click (flag set) is descending; digits by value, else without case.
        {1, true, {L"Zed", L"file10", L"File2", L"abc"}},
        {1, false, {L"abc", L"File2", L"file10", L"Zed"}},
        // Type ascending (flag set): folders, empty files, then files by size.
        {3, true, {L"abc", L"File2", L"Zed", L"file10"}},
        {3, false, {L"file10", L"Zed", L"File2", L"abc"}},
        {4, true, {L"File2", L"abc", L"file10", L"Zed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " flag " << c.flag);
        std::vector<SmartDeleteFileInfo> sorted = rows;
        SortSmartDeleteRows(sorted, c.key, c.flag);
        EXPECT_EQ(Names(sorted), c.order);
    }
    // "abc" against "File10": no digit in one of them, compared without case.
    EXPECT_LT(CompareNames(L"abc", L"File10"), 0);
    EXPECT_LT(CompareNames(L"file2", L"file10"), 0);

    std::vector<SyncErrorFileInfo> errors(3);
    const wchar_t* origins[] = {L"NAS", L"Local", L"NAS"};
    const wchar_t* names[] = {L"b", L"c", L"a"};
    for (int i = 0; i < 3; ++i) {
        errors[static_cast<size_t>(i)].strErrorOrigin = origins[i];
        errors[static_cast<size_t>(i)].strFileName = names[i];
    }
    // Origin: a first click (flag set) is ascending; equal values keep their order.
    SortSyncErrorRows(errors, 3, true);
    EXPECT_EQ(errors[0].strFileName, L"c");
    EXPECT_EQ(errors[1].strFileName, L"b");
    EXPECT_EQ(errors[2].strFileName, L"a");
}

TEST_F(CentreRules, ColumnWidthsSpreadOverTheListAndNeverGoNegative) {
    using W5 = std::array<int, 5>;
    EXPECT_EQ(SmartDeleteColumnWidths(1000, {40, 160, 160, 100, 120, 120}), (W5{228, 228, 145, 171, 171}));
    // Stored widths wider than the list: Type keeps its default rather than a negative width.
    EXPECT_EQ(SmartDeleteColumnWidths(600, {40, 300, 300, 100, 120, 120}), (W5{300, 300, 100, 120, 120}));
    // A value stored as 0 takes its default, spread like the others (700 / 540 of 160).
    EXPECT_EQ(SmartDeleteColumnWidths(700, {40, 0, 160, 100, 120, 120})[0], 207);
    using W4 = std::array<int, 4>;
    EXPECT_EQ(SyncErrorColumnWidths(1200 - 17, {40, 250, 250, 140, 470}), (W4{257, 257, 140, 488}));
    EXPECT_EQ(SyncErrorColumnWidths(600, {40, 400, 400, 140, 470})[3], 470);
}

} // namespace
