// The file check of a share link as a user meets it: the counts, the list of what was
// filtered out or failed, and the details part that collapses and expands.
#include "DlgShareFileCheck.h"
#include "ShareLinkResource.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"

#include <gtest/gtest.h>

namespace {

using win32test::UiDriver;

// A test fills the public members of m_dlg first and then calls Run, whose step reads the live
// controls through window messages from inside the modal loop.
class ShareFileCheckTest : public telvatest::ControlTest {
protected:
    // The handle is fetched inside the lambda because the window does not exist until the modal
    // run has created it.
    INT_PTR Run(const std::function<void(HWND)>& step) {
        return telvatest::RunModal(m_dlg, [&] { step(m_dlg.GetSafeHwnd()); });
    }
    static std::wstring Text(HWND dialog, int id) { return UiDriver::Text(::GetDlgItem(dialog, id)); }
    static HWND List(HWND dialog) { return ::GetDlgItem(dialog, IDC_CHECK_LIST); }
    static int Rows(HWND dialog) {
        return static_cast<int>(::SendMessageW(List(dialog), LVM_GETITEMCOUNT, 0, 0));
    }
    // The row travels in wParam and the column in iSubItem. The buffer starts zeroed, so a cell
    // that cannot be read compares as an empty string, and text beyond 259 characters would be
    // cut.
    static std::wstring Cell(HWND dialog, int row, int column) {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 260;
        ::SendMessageW(List(dialog), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // SendMessage returns after the dialog has handled the command, so a test can check the result
    // on the next line without waiting.
    static void Click(HWND dialog, int id) {
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    }
    static CRect WindowRect(HWND h) {
        CRect r;
        ::GetWindowRect(h, &r);
        return r;
    }

    // Declared before m_dlg, so the fake main window is built before the dialog and destroyed
    // after it.
    telvatest::FakeMainWindow m_window;
    CDlgShareFileCheck m_dlg;
};

TEST_F(ShareFileCheckTest, FilteredRowsStandBeforeFailedOnesUnderTheFolderWithItsBackslash) {
    m_dlg.m_strLocalFolder = L"Z:\\home\\ann\\Sync";
    m_dlg.m_FilteredItems.Add(L"a.tmp", SHARE_ITEM_FILE);
    m_dlg.m_FilteredItems.Add(L"cache", SHARE_ITEM_FOLDER);
    m_dlg.m_FailedItems.Add(L"Docs\\b.txt", SHARE_ITEM_FILE);
    // The counters are set by hand, apart from the lists. Three files in total against two listed
    // ones shows that the total text does not come from counting rows.
    m_dlg.m_nTotalFiles = 3;
    m_dlg.m_nTotalFolders = 1;
    m_dlg.m_nFilteredFiles = 1;
    m_dlg.m_nFilteredFolders = 1;
    m_dlg.m_nFailedFiles = 1;
    Run([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_CHECK_TOTAL), L"3 file(s), 1 folder(s)");
        EXPECT_EQ(Text(d, IDC_CHECK_FILTERED), L"1 file(s), 1 folder(s)");
        // A zero part is dropped when the other part is not zero: one file and no folders reads "1
        // file(s)".
        EXPECT_EQ(Text(d, IDC_CHECK_FAILED), L"1 file(s)");
        ASSERT_EQ(Rows(d), 3);
        EXPECT_EQ(Cell(d, 0, 0), L"Z:\\home\\ann\\Sync\\a.tmp");
        EXPECT_EQ(Cell(d, 0, 2), L"Filtered");
        EXPECT_EQ(Cell(d, 1, 1), L"Folder");
        EXPECT_EQ(Cell(d, 1, 2), L"Filtered");
        EXPECT_EQ(Cell(d, 2, 0), L"Z:\\home\\ann\\Sync\\Docs\\b.txt");
        EXPECT_EQ(Cell(d, 2, 1), L"File");
        EXPECT_EQ(Cell(d, 2, 2), L"Failed");
    });
}

// With both counters at zero the two kinds of text differ: the total goes blank, while filtered
// and failed spell out the zeros.
TEST_F(ShareFileCheckTest, ZeroTotalsLeaveTheTotalEmptyWhileTheOthersReadBothZeros) {
    Run([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_CHECK_TOTAL), L"");
        EXPECT_EQ(Text(d, IDC_CHECK_FILTERED), L"0 file(s), 0 folder(s)");
        EXPECT_EQ(Text(d, IDC_CHECK_FAILED), L"0 file(s), 0 folder(s)");
        EXPECT_EQ(Rows(d), 0);
    });
}

TEST_F(ShareFileCheckTest, TheFirstCollapseKeepsTheFullSizeWhichExpandingGivesBack) {
    m_dlg.m_FailedItems.Add(L"x.txt", SHARE_ITEM_FILE);
    m_dlg.m_nFailedFiles = 1;
    Run([&](HWND d) {
        HWND frame = ::GetDlgItem(d, IDC_CHECK_FRAME);
        // No button has been clicked yet, so a value here means the dialog collapsed itself while
        // opening.
        const LONG_PTR stored = ::GetWindowLongPtrW(frame, GWLP_USERDATA);
        ASSERT_NE(stored, 0) << "the full size is kept at the first collapse";
        // Width and height are packed into one number as height * 65536 + width. For 500 by 400
        // that is 26214900: the remainder gives 500, the quotient 400.
        const int fullWidth = static_cast<int>(stored % 65536), fullHeight = static_cast<int>(stored / 65536);
        CRect frameRect = WindowRect(frame);
        CRect collapsed = WindowRect(d);
        EXPECT_EQ(collapsed.Height(), frameRect.Height()) << "collapsed to the frame";
        EXPECT_LT(collapsed.Height(), fullHeight);
        EXPECT_FALSE(::IsWindowEnabled(List(d))) << "the list works only while it shows";
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, IDC_CHECK_LIST_LABEL)));
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDOK)));

        ::SetWindowPos(d, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER); // moved meanwhile
        // The same button expands and collapses. The size has to come back from the packed value
        // although the window has moved since it was stored.
        Click(d, IDC_CHECK_DETAILS);
        EXPECT_TRUE(m_dlg.IsExpanded());
        EXPECT_EQ(WindowRect(d).Width(), fullWidth);
        EXPECT_EQ(WindowRect(d).Height(), fullHeight);
        EXPECT_TRUE(::IsWindowEnabled(List(d)));
        Click(d, IDC_CHECK_DETAILS);
        EXPECT_EQ(::GetWindowLongPtrW(frame, GWLP_USERDATA), stored) << "stored once";
        EXPECT_EQ(WindowRect(d).Height(), frameRect.Height());
    });
}

} // namespace
