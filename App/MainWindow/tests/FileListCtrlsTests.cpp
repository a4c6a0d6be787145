// The tray pop-up's two list controls on their own: the transfer list's tiles and bars, the
// bar's drawing, the copy dialog's remaining-time text, and the recent list's tiles, its
// row buttons and what their clicks do.
#include "ChangedFileListCtrl.h"
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "SyncingFileListCtrl.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32test::UiDriver;

class FileListTest : public ControlTest {
protected:
    void TearDown() override {
        TelvaSetMainWindow(&m_window);
        ControlTest::TearDown();
    }
    // Puts the list on the host in icon view, as the pop-up's template makes it.
    template <class List> void PutList(List& list) {
        Put(list, L"SysListView32", L"", LVS_SINGLESEL | LVS_SHAREIMAGELISTS, RECT{0, 0, 540, 330}, 1561);
    }
    static std::vector<win32::DrawOp> Fills(const win32::Drawing& drawing) {
        std::vector<win32::DrawOp> out;
        for (const auto& op : drawing) {
            if (op.kind == DrawKind::FillRect)
                out.push_back(op);
            if (op.kind == DrawKind::Blit && op.source)
                for (const auto& inner : *op.source)
                    if (inner.kind == DrawKind::FillRect)
                        out.push_back(inner);
        }
        return out;
    }

    telvatest::FakeMainWindow m_window;
};

class SyncingListTest : public FileListTest {
protected:
    void TearDown() override {
        for (auto& record : m_records)
            if (record->pProgress) {
                record->pProgress->DestroyWindow();
                delete record->pProgress;
            }
        if (m_list.m_hWnd)
            m_list.DestroyWindow();
        FileListTest::TearDown();
    }
    // A row as the pop-up adds it: the name, a blank line (where the bar goes) and the
    // status text.
    void AddRow(const wchar_t* name, double progress) {
        UINT columns[] = {1, 2, 3};
        int formats[3] = {};
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_COLUMNS | LVIF_COLFMT;
        item.iItem = m_list.GetItemCount();
        item.pszText = const_cast<LPWSTR>(name);
        item.cColumns = 3;
        item.puColumns = columns;
        item.piColFmt = formats;
        const int row = m_list.InsertItem(&item);
        m_list.SetItemText(row, 1, L" ");
        m_list.SetItemText(row, 2, L"Uploading");
        m_records.push_back(std::make_unique<SyncingFileItem>());
        m_records.back()->transfer.dProgress = progress;
        m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(m_records.back().get()));
    }

    CSyncingFileListCtrl m_list;
    std::vector<std::unique_ptr<SyncingFileItem>> m_records;
};

TEST_F(SyncingListTest, TilesAreScaledAndASelectedRowIsDrawnAsAnyOther) {
    Scale(1.5);
    PutList(m_list);
    AddRow(L"a.txt", 0);
    AddRow(L"b.txt", 0);
    CRect tile;
    ASSERT_TRUE(m_list.GetItemRect(0, &tile, LVIR_BOUNDS));
    EXPECT_EQ(tile.Size(), CSize(600, 90));
    EXPECT_TRUE(m_list.m_bSuppressHScroll);

    m_list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SetFocus();
    const win32::Drawing drawing = Drawn(m_list.m_hWnd);
    EXPECT_EQ(m_list.GetItemState(1, LVIS_SELECTED), 0u) << "the selection is taken away as the row is drawn";
    for (const auto& op : Fills(drawing))
        EXPECT_NE(op.brushColor, ::GetSysColor(COLOR_HIGHLIGHT));
    const win32::DrawOp* name = TextOp(drawing, L"b.txt");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textColor, RGB(47, 47, 47));
    const win32::DrawOp* status = TextOp(drawing, L"Uploading");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->textColor, RGB(119, 119, 119));
}

TEST_F(SyncingListTest, EachRowGetsAFlatBarUnderItsFirstLine) {
    Scale(1.25);
    PutList(m_list);
    AddRow(L"a.txt", 37.9);
    Drawn(m_list.m_hWnd);
    CSyncingFileProgressCtrl* bar = m_records[0]->pProgress;
    ASSERT_NE(bar, nullptr);
    LVITEMINDEX index{0, 0};
    CRect label;
    ASSERT_TRUE(m_list.GetItemIndexRect(&index, 1, LVIR_LABEL, &label));
    EXPECT_EQ(CRect(UiDriver::Rect(bar->m_hWnd)),
              CRect(label.left, label.top + 4, label.left + 375, label.top + 14));
    EXPECT_EQ(bar->GetPos(), 37) << "the progress is cut to whole percent";
    EXPECT_TRUE(UiDriver::Visible(bar->m_hWnd));
    // The next drawing moves the same bar.
    m_records[0]->transfer.dProgress = 80;
    m_list.Invalidate();
    Drawn(m_list.m_hWnd);
    EXPECT_EQ(m_records[0]->pProgress, bar);
    EXPECT_EQ(bar->GetPos(), 80);

    // The bar itself: a light track and the part done in blue.
    bar->SetPos(50);
    const auto fills = Fills(Drawn(bar->m_hWnd));
    ASSERT_GE(fills.size(), 2u);
    const CRect inner(1, 1, 374, 9);
    EXPECT_EQ(CRect(fills[fills.size() - 2].rect), inner);
    EXPECT_EQ(fills[fills.size() - 2].brushColor, RGB(227, 229, 232));
    EXPECT_EQ(CRect(fills.back().rect), CRect(1, 1, 1 + 373 / 2, 9));
    EXPECT_EQ(fills.back().brushColor, RGB(41, 121, 255));
}

// Counts the texts the static is given, so a redraw for an unchanged text would show.
class CountingEstimate : public CEstimateTimeStatic {
public:
    int m_nTextsSet = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SETTEXT)
            ++m_nTextsSet;
        return CEstimateTimeStatic::WindowProc(message, wParam, lParam);
    }
};

TEST_F(FileListTest, TheRemainingTimeWaitsTwoSecondsAndShowsHoursWithinTheDay) {
    win32test::FixSystemTime(FILETIME{0, 0x01DA0000});
    CountingEstimate estimate;
    Put(estimate, L"Static", L"", 0, RECT{0, 0, 100, 20}, 1);
    // A copy of `total` that began `secondsAgo`.
    const auto begin = [&estimate](double total, LONGLONG secondsAgo) {
        estimate.m_dTotal = total;
        estimate.m_dDone = 0;
        estimate.m_llStartTime = CEstimateTimeStatic::NowSeconds() - secondsAgo;
        estimate.Reset();
    };
    begin(100, 1);
    estimate.UpdateEstimate(50);
    EXPECT_EQ(UiDriver::Text(estimate.m_hWnd), L"") << "one second in";

    // One unit of 9001 in ten seconds: 25 hours left, shown within the day.
    begin(9001, 10);
    estimate.UpdateEstimate(1);
    EXPECT_EQ(UiDriver::Text(estimate.m_hWnd), L"01:00:00");

    begin(69, 10);
    estimate.UpdateEstimate(10);
    EXPECT_EQ(UiDriver::Text(estimate.m_hWnd), L"00:00:59");
    // Within the same second there is no new estimate.
    estimate.UpdateEstimate(50);
    EXPECT_EQ(UiDriver::Text(estimate.m_hWnd), L"00:00:59");
    estimate.m_dDone = 10;

    // A second later the same time is left (the owner raised the total): not set again.
    const int texts = estimate.m_nTextsSet;
    estimate.m_dTotal = 70;
    estimate.m_dSinceLast = 0;
    win32test::AdvanceClock(1000);
    estimate.UpdateEstimate(1);
    EXPECT_EQ(estimate.m_llLastElapsed, 11) << "estimated again";
    EXPECT_EQ(UiDriver::Text(estimate.m_hWnd), L"00:00:59");
    EXPECT_EQ(estimate.m_nTextsSet, texts);
    estimate.DestroyWindow();
}

class ChangedListTest : public FileListTest {
protected:
    void SetUp() override {
        FileListTest::SetUp();
        m_window.m_sessionStates = {{1, 1}, {2, 0}};
    }
    void TearDown() override {
        for (auto& record : m_records)
            for (CChangedFileBtnCtrl* button : {record->pShareBtn, record->pOpenBtn})
                if (button) {
                    button->DestroyWindow();
                    delete button;
                }
        if (m_list.m_hWnd)
            m_list.DestroyWindow();
        FileListTest::TearDown();
    }
    void AddRow(const wchar_t* path, int session) {
        UINT columns[] = {1, 2};
        int formats[2] = {};
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_COLUMNS | LVIF_COLFMT;
        item.iItem = m_list.GetItemCount();
        item.pszText = const_cast<LPWSTR>(path);
        item.cColumns = 2;
        item.puColumns = columns;
        item.piColFmt = formats;
        const int row = m_list.InsertItem(&item);
        m_records.push_back(std::make_unique<ChangedFileItem>());
        m_records.back()->strPath = path;
        m_records.back()->nSessionKey = session;
        m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(m_records.back().get()));
    }
    // The list with three rows: a working pair, a stopping one and one that is gone.
    void Fill() {
        PutList(m_list);
        AddRow(L"C:\\A\\b.txt", 1);
        AddRow(L"\\\\srv\\share\\a.txt", 2);
        AddRow(L"C:\\A\\Folder\\", 3);
        Drawn(m_list.m_hWnd);
    }
    void Release(CChangedFileBtnCtrl* button, POINT at) {
        button->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        button->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        UiDriver().Settle();
    }

    CChangedFileListCtrl m_list;
    std::vector<std::unique_ptr<ChangedFileItem>> m_records;
};

TEST_F(ChangedListTest, ScaledTilesCarryTheirButtonsAtTheRightEnd) {
    Scale(1.25);
    Fill();
    CRect tile, client;
    ASSERT_TRUE(m_list.GetItemRect(0, &tile, LVIR_BOUNDS));
    EXPECT_EQ(tile.Size(), CSize(500, 75));
    m_list.GetClientRect(&client);
    const ChangedFileItem& first = *m_records[0];
    ASSERT_NE(first.pOpenBtn, nullptr);
    ASSERT_NE(first.pShareBtn, nullptr);
    const int top = tile.top + (75 - 40) / 2;
    EXPECT_EQ(CRect(UiDriver::Rect(first.pOpenBtn->m_hWnd)),
              CRect(client.right - 51, top, client.right - 11, top + 40));
    EXPECT_EQ(CRect(UiDriver::Rect(first.pShareBtn->m_hWnd)),
              CRect(client.right - 94, top, client.right - 54, top + 40));
    EXPECT_EQ(first.pOpenBtn->m_nAction, CHANGED_FILE_ACTION_OPEN_LOCATION);
    EXPECT_EQ(first.pShareBtn->m_nAction, CHANGED_FILE_ACTION_SHARE);
    EXPECT_EQ(first.pOpenBtn->GetImageSize(), CSize(22, 20));
    EXPECT_EQ(first.pShareBtn->GetImageSize(), CSize(22, 20));

    // The share button only while the pair works; the open button always.
    for (size_t i = 0; i < m_records.size(); ++i) {
        EXPECT_TRUE(UiDriver::Visible(m_records[i]->pOpenBtn->m_hWnd)) << i;
        EXPECT_EQ(UiDriver::Visible(m_records[i]->pShareBtn->m_hWnd), i == 0) << i;
    }
    TelvaSetMainWindow(nullptr);
    m_list.Invalidate();
    Drawn(m_list.m_hWnd);
    EXPECT_FALSE(UiDriver::Visible(first.pShareBtn->m_hWnd)) << "no main window";
}

TEST_F(ChangedListTest, RowsAreNeverSelected) {
    Fill();
    m_list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(m_list.GetItemState(0, LVIS_SELECTED), 0u);
    UiDriver().Select(m_list.m_hWnd, 1);
    EXPECT_EQ(UiDriver::Selection(m_list.m_hWnd), -1);
    m_list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(m_list.GetItemState(0, LVIS_FOCUSED), static_cast<UINT>(LVIS_FOCUSED)) << "other states change";
}

TEST_F(ChangedListTest, TheButtonsOpenTheLocationOrTheShareDialogOnlyWhenReleasedOverThem) {
    // The shell opens only what exists.
    ASSERT_TRUE(::CreateDirectoryW(L"C:\\A", nullptr));
    ASSERT_TRUE(::CreateDirectoryW(L"C:\\A\\Folder", nullptr));
    HANDLE file = ::CreateFileW(L"C:\\A\\b.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    Fill();
    // A tile away from its buttons: the file opens (a document, with its program).
    CRect label;
    m_list.GetItemRect(0, &label, LVIR_LABEL);
    UiDriver().Click(m_list.m_hWnd, label.CenterPoint());
    ASSERT_EQ(win32test::ShellExecuteCalls().size(), 1u);
    EXPECT_EQ(win32test::ShellExecuteCalls()[0].file, L"C:\\A\\b.txt");

    Release(m_records[0]->pOpenBtn, POINT{5, 5});
    ASSERT_EQ(win32test::FolderSelectionCalls().size(), 1u);
    EXPECT_EQ(win32test::FolderSelectionCalls()[0].folder, L"C:\\A");
    EXPECT_EQ(win32test::FolderSelectionCalls()[0].items, std::vector<std::wstring>{L"C:\\A\\b.txt"});
    Release(m_records[1]->pOpenBtn, POINT{5, 5});
    EXPECT_EQ(win32test::FolderSelectionCalls().size(), 1u) << "a network path opens nothing";
    Release(m_records[2]->pOpenBtn, POINT{5, 5});
    ASSERT_EQ(win32test::FolderSelectionCalls().size(), 2u);
    EXPECT_EQ(win32test::FolderSelectionCalls()[1].folder, L"C:\\A") << "a folder is selected in its parent";

    // Released outside the button: nothing.
    Release(m_records[0]->pShareBtn, POINT{-5, 5});
    EXPECT_TRUE(m_window.m_shareLinkPaths.empty());
    Release(m_records[0]->pShareBtn, POINT{5, 5});
    EXPECT_EQ(m_window.m_shareLinkPaths, std::vector<CString>{L"C:\\A\\b.txt"});
}

TEST_F(ChangedListTest, ScrollingHidesTheButtonsUntilTheRowsAreDrawnAgain) {
    Fill();
    MSG wheel{m_list.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0};
    m_list.PreTranslateMessage(&wheel);
    for (auto& record : m_records)
        EXPECT_FALSE(UiDriver::Visible(record->pOpenBtn->m_hWnd));
    m_list.Invalidate();
    Drawn(m_list.m_hWnd);
    EXPECT_TRUE(UiDriver::Visible(m_records[0]->pOpenBtn->m_hWnd));
    m_list.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_FALSE(UiDriver::Visible(m_records[0]->pOpenBtn->m_hWnd));
}

} // namespace
