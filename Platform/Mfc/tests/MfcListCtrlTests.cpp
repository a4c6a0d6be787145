// CListCtrl over the list-view control: a report view sorted by the owner's comparison with
// item data, custom drawing that colours a row (read back from the recorded drawing), hit
// tests of items and sub-items, a virtual list that asks its owner for every text, and the
// notifications that reach the parent while the control keeps its own.
#include "Afx.h"
#include "TestEnv.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives real list-view windows under a parent and checks what they answer, draw and report. The
// test bodies build a host and a child list with the id the host's map listens for, fill it, and
// paint it into a recorded list of drawing operations. Painting calls back into the list
// subclasses through reflected custom-draw notifications, so a handler's settings must be in place
// before the drawing is taken. Handlers leave counters, stages and codes in public fields, which
// the tests read afterwards. Each test ends by destroying the host, which takes the child list
// with it.
class MfcListCtrl : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        AfxDeleteTempObjects();
        TelvaTest::TearDown();
    }
};

constexpr UINT kListId = 1468;
constexpr COLORREF kRowFace = RGB(223, 231, 241);
constexpr COLORREF kRowText = RGB(47, 47, 47);

// Paints the row whose item data is `marked` in its own colours, from the reflected
// custom-draw stages, and records the stages it saw.
class MarkingList : public CListCtrl {
public:
    // No row in the test carries -1 as item data, so nothing is coloured until the test sets a
    // mark.
    LPARAM marked = -1;
    std::vector<DWORD> stages;

protected:
    // The reply to each stage decides whether the next one comes: without CDRF_NOTIFYITEMDRAW at
    // CDDS_PREPAINT the item stage would not be sent and no row could be coloured.
    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
        stages.push_back(cd->nmcd.dwDrawStage);
        *pResult = CDRF_DODEFAULT;
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
            *pResult = CDRF_NOTIFYITEMDRAW;
        } else if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.lItemlParam == marked) {
            // The match is on item data, not on the row index, so the mark follows its row through
            // a sort. The colours written here are used by the control's own painting, which
            // CDRF_DODEFAULT lets go on.
            cd->clrText = kRowText;
            cd->clrTextBk = kRowFace;
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MarkingList, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &MarkingList::OnCustomDraw)
END_MESSAGE_MAP()

// The list's parent: the notifications its map receives, and the texts of a virtual list.
class ListHost : public CWnd {
public:
    std::vector<UINT> codes;
    // Counts requests, whether or not they ask for a text.
    int asked = 0;

protected:
    void OnGetDispInfo(NMHDR* pNMHDR, LRESULT*) {
        auto* di = reinterpret_cast<NMLVDISPINFOW*>(pNMHDR);
        ++asked;
        // The mask names the fields the control wants; pszText is only a buffer to fill when
        // LVIF_TEXT is set.
        if (di->item.mask & LVIF_TEXT) {
            std::wstring text =
                L"row " + std::to_wstring(di->item.iItem) + L"." + std::to_wstring(di->item.iSubItem);
            // The buffer belongs to the control and holds cchTextMax characters. wcsncpy fills
            // what a shorter text leaves over with zeros, which also ends the string.
            wcsncpy(di->item.pszText, text.c_str(), static_cast<size_t>(di->item.cchTextMax) - 1);
        }
    }
    void OnListNotify(NMHDR* pNMHDR, LRESULT*) { codes.push_back(pNMHDR->code); }
    DECLARE_MESSAGE_MAP()
};

// Entries match on code and control id, so a list created with another id than kListId would go
// unheard. NM_CUSTOMDRAW is listed so that its absence from the codes proves something.
BEGIN_MESSAGE_MAP(ListHost, CWnd)
ON_NOTIFY(LVN_GETDISPINFOW, kListId, &ListHost::OnGetDispInfo)
ON_NOTIFY(LVN_ITEMCHANGED, kListId, &ListHost::OnListNotify)
ON_NOTIFY(NM_CLICK, kListId, &ListHost::OnListNotify)
ON_NOTIFY(NM_CUSTOMDRAW, kListId, &ListHost::OnListNotify)
END_MESSAGE_MAP()

// Larger item data first.
int CALLBACK ByDataDescending(LPARAM a, LPARAM b, LPARAM sortParam) {
    // The control passes the two rows' item data as a and b, not their indexes or texts.
    EXPECT_EQ(sortParam, 77) << "the sort's own value reaches the comparison";
    // Comparing rather than subtracting avoids narrowing a 64-bit difference to int. With a = 3
    // and b = 1 the result is -1, so 3 goes first.
    return a > b ? -1 : (a < b ? 1 : 0);
}

bool Has(const std::vector<UINT>& codes, UINT code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST_F(MfcListCtrl, SortedReportViewWithARowColouredByCustomDrawAndHitTests) {
    ListHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                              nullptr));
    MarkingList list;
    ASSERT_TRUE(
        list.Create(WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(10, 10, 410, 310), &host, kListId));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list.InsertColumn(0, L"Name", LVCFMT_LEFT, 150), 0);
    EXPECT_EQ(list.InsertColumn(1, L"Size", LVCFMT_RIGHT, 100), 1);
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);

    const wchar_t* names[] = {L"Cherry", L"Apple", L"Banana"};
    const LPARAM data[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(list.InsertItem(i, names[i]), i);
        // Gives "300", "100" and "200", so each size can be traced back to its row's item data.
        list.SetItemText(i, 1, std::to_wstring(data[i] * 100).c_str());
        list.SetItemData(i, static_cast<DWORD_PTR>(data[i]));
    }
    // Data 3, 1, 2 becomes 3, 2, 1: Banana moves from index 2 to 1 and Apple from 1 to 2. The
    // checks below use these new indexes.
    ASSERT_TRUE(list.SortItems(&ByDataDescending, 77));
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(win32test::UiDriver::Items(list), (std::vector<std::wstring>{L"Cherry", L"Banana", L"Apple"}));
    EXPECT_EQ(list.GetItemData(1), 2u) << "item data moves with its row";
    EXPECT_EQ(list.GetItemText(1, 1), CString(L"200")) << "sub-items move with their row";

    list.marked = 2; // Banana
    // Taking the drawing is what runs OnCustomDraw, so the mark has to be set before it.
    win32::Drawing drawing = win32test::UiDriver().Drawing(list, false);
    EXPECT_TRUE(std::find(list.stages.begin(), list.stages.end(), static_cast<DWORD>(CDDS_ITEMPREPAINT)) !=
                list.stages.end());
    CRect banana, apple;
    ASSERT_TRUE(list.GetItemRect(1, &banana, LVIR_BOUNDS));
    ASSERT_TRUE(list.GetItemRect(2, &apple, LVIR_BOUNDS));
    bool faced = false, otherFaced = false, textColoured = false;
    for (const win32::DrawOp& op : drawing) {
        if (op.kind == win32::DrawKind::FillRect && op.brushColor == kRowFace) {
            CRect r(op.rect);
            // One fill inside the row's band is enough. A fill of the whole list in this colour
            // would not count, as it reaches beyond the row.
            faced |= r.top >= banana.top && r.bottom <= banana.bottom && r.Width() > 0;
            otherFaced |= r.top >= apple.top && r.bottom <= apple.bottom;
        }
        // "200" is Banana's size, from item data 2 times 100.
        if (op.kind == win32::DrawKind::Text && (op.text == L"Banana" || op.text == L"200"))
            textColoured =
                op.textColor == kRowText && op.rect.top >= banana.top && op.rect.bottom <= banana.bottom;
    }
    EXPECT_TRUE(faced) << "the row the handler marked is filled with its colour";
    EXPECT_FALSE(otherFaced) << "the other rows keep the list's colours";
    EXPECT_TRUE(textColoured) << "the marked row's texts are drawn in the handler's text colour";

    // Hit tests: the middle of Banana's size cell, its label, and the empty space below.
    CRect sizeCell;
    ASSERT_TRUE(list.GetSubItemRect(1, 1, LVIR_BOUNDS, sizeCell));
    LVHITTESTINFO hit{};
    // The cell's rectangle and the hit point are both in the list's client coordinates, so no
    // conversion is needed.
    hit.pt = sizeCell.CenterPoint();
    EXPECT_EQ(list.SubItemHitTest(&hit), 1);
    EXPECT_EQ(hit.iItem, 1);
    EXPECT_EQ(hit.iSubItem, 1);
    CRect label;
    ASSERT_TRUE(list.GetItemRect(2, &label, LVIR_LABEL));
    UINT flags = 0;
    EXPECT_EQ(list.HitTest(label.CenterPoint(), &flags), 2);
    EXPECT_EQ(flags, static_cast<UINT>(LVHT_ONITEMLABEL));
    // 40 pixels under the last row is still inside the 300-pixel list. Beyond the client area the
    // control would report a direction such as LVHT_BELOW instead of LVHT_NOWHERE.
    EXPECT_EQ(list.HitTest(CPoint(label.left + 5, apple.bottom + 40), &flags), -1);
    EXPECT_EQ(flags, static_cast<UINT>(LVHT_NOWHERE));

    // A click selects the row and the parent hears of it; the custom drawing stays the list's.
    ASSERT_TRUE(win32test::UiDriver().Click(list, banana.CenterPoint()));
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    // GetNextSelectedItem returns the item at the position and moves the position on; nullptr
    // after the first call means that no second row is selected.
    POSITION pos = list.GetFirstSelectedItemPosition();
    EXPECT_EQ(list.GetNextSelectedItem(pos), 1);
    EXPECT_EQ(pos, nullptr);
    EXPECT_TRUE(Has(host.codes, LVN_ITEMCHANGED));
    EXPECT_TRUE(Has(host.codes, NM_CLICK));
    EXPECT_FALSE(Has(host.codes, NM_CUSTOMDRAW)) << "a reflected notification does not reach the parent";
    host.DestroyWindow();
}

TEST_F(MfcListCtrl, VirtualListAsksItsOwnerAndPaintsOnlyThePage) {
    ListHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                              nullptr));
    CListCtrl list;
    // With LVS_OWNERDATA the control stores no texts, and SetItemCount below only tells it how
    // many rows to show.
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, CRect(0, 0, 400, 300), &host, kListId));
    list.InsertColumn(0, L"File", LVCFMT_LEFT, 200);
    list.InsertColumn(1, L"Action", LVCFMT_LEFT, 150);
    list.SetItemCount(200000);
    EXPECT_EQ(list.GetItemCount(), 200000);
    EXPECT_EQ(list.GetItemText(150000, 1), CString(L"row 150000.1"))
        << "every column's text comes from the owner";

    // Reading the text above already asked the owner, so the count restarts to cover the painting
    // alone.
    host.asked = 0;
    win32::Drawing drawing = win32test::UiDriver().Drawing(list, false);
    int rows = list.GetCountPerPage();
    ASSERT_GT(rows, 0);
    // Two columns, one extra row for a partly visible one, and up to two requests for each cell:
    // 10 full rows would allow 2 * 11 * 2 = 44, far from the 200000 rows.
    EXPECT_LE(host.asked, 2 * (rows + 1) * 2) << "only the rows on the page are asked for";
    bool firstShown = false;
    for (const win32::DrawOp& op : drawing)
        firstShown |= op.kind == win32::DrawKind::Text && op.text == L"row 0.1";
    EXPECT_TRUE(firstShown);

    // Selection is the control's own, also for a virtual list.
    list.SetItemState(123456, LVIS_SELECTED, LVIS_SELECTED);
    // Starting from -1 includes row 0 in the search.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 123456);
    list.SetItemCount(10);
    EXPECT_EQ(list.GetItemCount(), 10);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1) << "a shorter count drops the items past its end";
    // Sent as a raw message to read the control's own answer; the count checked next must still be
    // 10.
    EXPECT_FALSE(list.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(-1)))
        << "a negative count is refused";
    EXPECT_EQ(list.GetItemCount(), 10);
    host.DestroyWindow();
}

// The tile view of the device list: the owner clears a row's selection in the item stage,
// so that the list paints none of its own, and draws beside the label at the sub-item
// stages. The control sends those stages for each line of a tile, answers the lines'
// rectangles, and does not paint again because of the owner's state changes.
class TileList : public CListCtrl {
public:
    int current = -1;
    std::vector<int> postPaintedColumns;

protected:
    // Each reply opens the next level: item stages, then sub-item stages, then the post-paint of
    // each sub-item. Leaving out one reply would end the chain there.
    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
        int row = static_cast<int>(cd->nmcd.dwItemSpec);
        switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            *pResult = CDRF_NOTIFYITEMDRAW;
            return;
        case CDDS_ITEMPREPAINT:
            if (row == current) {
                cd->clrTextBk = kRowFace;
                // Clearing the state now, before the control paints the item, keeps the system
                // highlight away. The sub-item stage must set it again, or painting would lose the
                // user's selection.
                SetItemState(row, 0, LVIS_SELECTED);
            }
            *pResult = CDRF_NOTIFYSUBITEMDRAW;
            return;
        // Sub-item stages are the item stage with CDDS_SUBITEM added, so they need their own case
        // labels.
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            if (row == current)
                SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            *pResult = CDRF_NOTIFYPOSTPAINT;
            return;
        case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
            postPaintedColumns.push_back(cd->iSubItem);
            *pResult = CDRF_SKIPDEFAULT;
            return;
        default:
            *pResult = CDRF_DODEFAULT;
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TileList, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &TileList::OnCustomDraw)
END_MESSAGE_MAP()

TEST_F(MfcListCtrl, TileLinesAreSubItemsAndOwnerStateChangesDoNotRepaint) {
    ListHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 500, nullptr,
                              nullptr));
    TileList list;
    // The client area has room for one 250-pixel tile across and both 100-pixel tiles down, so a
    // single paint covers both.
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_SINGLESEL, CRect(0, 0, 282, 477), &host, kListId));
    list.InsertColumn(0, L"NAS", LVCFMT_LEFT, 250);
    list.InsertColumn(1, L"IP Address", LVCFMT_LEFT, 120);
    list.InsertColumn(2, L"Username", LVCFMT_LEFT, 120);
    list.SetView(LV_VIEW_TILE);
    LVTILEVIEWINFO tvi{};
    tvi.cbSize = sizeof(tvi);
    tvi.dwMask = LVTVIM_TILESIZE | LVTVIM_COLUMNS;
    tvi.dwFlags = LVTVIF_FIXEDSIZE;
    tvi.sizeTile = CSize(250, 100);
    // Counts the lines below the label; the tiles here use two of the three.
    tvi.cLines = 3;
    ASSERT_TRUE(list.SetTileViewInfo(&tvi));
    for (int i = 0; i < 2; ++i) {
        // The columns shown under the label, in order. Column 0 is the label itself and is not
        // listed.
        UINT columns[] = {1, 2};
        int formats[] = {LVCFMT_LEFT, LVCFMT_LEFT};
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_COLUMNS | LVIF_COLFMT;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(i ? L"Office" : L"Home");
        item.cColumns = 2;
        item.puColumns = columns;
        item.piColFmt = formats;
        ASSERT_EQ(list.InsertItem(&item), i);
        list.SetItemText(i, 1, L"192.168.1.10");
        list.SetItemText(i, 2, L"ann");
    }
    CRect tile, line1, line2;
    ASSERT_TRUE(list.GetItemRect(1, &tile, LVIR_BOUNDS));
    EXPECT_EQ(tile.Size(), CSize(250, 100));
    ASSERT_TRUE(list.GetSubItemRect(1, 1, LVIR_BOUNDS, line1));
    ASSERT_TRUE(list.GetSubItemRect(1, 2, LVIR_BOUNDS, line2));
    EXPECT_GT(line1.top, tile.top);
    EXPECT_EQ(line2.top, line1.bottom) << "the tile's lines follow each other";
    CRect none;
    EXPECT_FALSE(list.GetSubItemRect(1, 5, LVIR_BOUNDS, none))
        << "a column the tile does not show has no line";

    list.current = 1;
    // The row must be selected before the paint, otherwise the handler's clearing would change
    // nothing and the highlight check would prove little.
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    host.codes.clear();
    win32::Drawing drawing = win32test::UiDriver().Drawing(list, false);
    EXPECT_EQ(list.postPaintedColumns, (std::vector<int>{0, 1, 2, 0, 1, 2}))
        << "each line of each tile passes the sub-item stages";
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    bool systemSelection = false;
    for (const win32::DrawOp& op : drawing)
        systemSelection |=
            op.kind == win32::DrawKind::FillRect && op.brushColor == GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_FALSE(systemSelection) << "the row the owner unselected for the paint gets no system highlight";
    RECT update{};
    // GetUpdateRect returns zero when no part of the window waits for painting; FALSE keeps the
    // query from erasing the background.
    EXPECT_FALSE(::GetUpdateRect(list, &update, FALSE))
        << "state changes during the paint ask for no new paint";
    host.DestroyWindow();
}

// The program's lists keep their horizontal scroll bar away by taking the style off
// whenever the frame is computed; the list and the window must settle, not trade the bar
// back and forth.
class NoHorizontalBar : public CListCtrl {
public:
    int calcs = 0;

protected:
    void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp) {
        ++calcs;
        // Taken off before the base class computes the client area, so no room is reserved for a
        // bar. Without frame flags ModifyStyle changes only the style bits and does not itself ask
        // for another frame computation.
        ModifyStyle(WS_HSCROLL, 0);
        SetScrollRange(SB_HORZ, 1, 1, FALSE);
        CListCtrl::OnNcCalcSize(bCalcValidRects, lpncsp);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NoHorizontalBar, CListCtrl)
ON_WM_NCCALCSIZE()
END_MESSAGE_MAP()

TEST_F(MfcListCtrl, AListThatRemovesItsHorizontalBarSettles) {
    ListHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                              nullptr));
    NoHorizontalBar list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 200), &host, kListId));
    // Two columns of 300 pixels in a 200-pixel list would normally call for a horizontal bar.
    list.InsertColumn(0, L"Local folder", LVCFMT_LEFT, 300);
    list.InsertColumn(1, L"NAS folder", LVCFMT_LEFT, 300);
    for (int i = 0; i < 3; ++i)
        list.InsertItem(i, L"row");
    // The new width makes the window compute its frame again with the columns already in place.
    list.SetWindowPos(nullptr, 0, 0, 180, 200, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_FALSE(list.GetStyle() & WS_HSCROLL) << "the columns are wider than the list, yet no bar";
    EXPECT_LT(list.calcs, 50) << "the frame was computed a few times, not without end";
    CRect row;
    ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
    // A row spans its columns, 300 + 300, and not the 180 pixels of the window.
    EXPECT_EQ(row.Width(), 600);
    host.DestroyWindow();
}

} // namespace
