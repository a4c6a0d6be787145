// A list's header replaced by a subclass of CHeaderCtrl, as the program's lists do: its
// layout answer moves the rows down, its image fields hold codes of the owner's own, a
// column click reaches the list's parent, and the list can refuse a divider drag.
#include "Afx.h"
#include "TestEnv.h"
#include "UserTestDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MfcHeader : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        AfxDeleteTempObjects();
        TelvaTest::TearDown();
    }
};

constexpr UINT kListId = 1300;
constexpr int kExtra = 10;

// A header that is kExtra pixels taller than the default one.
class TallHeader : public CHeaderCtrl {
protected:
    LRESULT OnLayout(WPARAM, LPARAM lParam) {
        LRESULT result = Default();
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        layout->pwpos->cy += kExtra;
        layout->prc->top += kExtra;
        return result;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TallHeader, CHeaderCtrl)
ON_MESSAGE(HDM_LAYOUT, &TallHeader::OnLayout)
END_MESSAGE_MAP()

// A list whose first column keeps its width: it answers the header's width changes itself.
class LockedList : public CListCtrl {
public:
    TallHeader header;
    bool locked = true;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        auto* nm = reinterpret_cast<NMHEADERW*>(lParam);
        if (locked && (nm->hdr.code == HDN_ITEMCHANGINGW || nm->hdr.code == HDN_ENDTRACKW) &&
            nm->iItem == 0 && nm->pitem && (nm->pitem->mask & HDI_WIDTH)) {
            *pResult = 1;
            return TRUE;
        }
        return CListCtrl::OnNotify(wParam, lParam, pResult);
    }
};

class Host : public CWnd {
public:
    std::vector<int> clickedColumns;

protected:
    void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
        clickedColumns.push_back(reinterpret_cast<NMLISTVIEW*>(pNMHDR)->iSubItem);
        *pResult = 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Host, CWnd)
ON_NOTIFY(LVN_COLUMNCLICK, kListId, &Host::OnColumnClick)
END_MESSAGE_MAP()

void Drag(CWnd& header, int fromX, int toX) {
    CRect r;
    header.GetClientRect(&r);
    int y = r.Height() / 2;
    header.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fromX, y));
    header.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(toX, y));
    header.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(toX, y));
}

TEST_F(MfcHeader, ASubclassedHeaderLaysOutTheRowsAndTheListLocksAColumn) {
    Host host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                              nullptr));
    LockedList list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 500, 300), &host, kListId));
    list.InsertColumn(0, L"", LVCFMT_LEFT, 30);
    list.InsertColumn(1, L"Name", LVCFMT_LEFT, 200);
    list.InsertItem(0, L"first");
    CRect before;
    ASSERT_TRUE(list.GetItemRect(0, &before, LVIR_BOUNDS));
    int defaultHeight = 0;
    {
        CRect h;
        list.GetHeaderCtrl()->GetWindowRect(&h);
        defaultHeight = h.Height();
    }
    ASSERT_TRUE(list.header.SubclassWindow(list.GetHeaderCtrl()->GetSafeHwnd()));
    EXPECT_EQ(list.GetHeaderCtrl(), &list.header) << "the list's header is now the object";
    list.SetWindowPos(nullptr, 0, 0, 500, 301, SWP_NOMOVE | SWP_NOZORDER); // the list lays out again
    CRect headerRect, after;
    list.header.GetWindowRect(&headerRect);
    EXPECT_EQ(headerRect.Height(), defaultHeight + kExtra);
    ASSERT_TRUE(list.GetItemRect(0, &after, LVIR_BOUNDS));
    EXPECT_EQ(after.top, before.top + kExtra) << "the rows start below the taller header";

    // The image field holds the owner's code even without an image list.
    HDITEMW item{};
    item.mask = HDI_IMAGE;
    item.iImage = 2;
    ASSERT_TRUE(list.header.SetItem(0, &item));
    item.iImage = -7;
    ASSERT_TRUE(list.header.GetItem(0, &item));
    EXPECT_EQ(item.iImage, 2);

    // Dragging the first divider changes nothing while the list refuses it.
    Drag(list.header, 30, 80);
    EXPECT_EQ(list.GetColumnWidth(0), 30) << "the list refused the first column's new width";
    list.locked = false;
    Drag(list.header, 30, 80);
    EXPECT_EQ(list.GetColumnWidth(0), 80) << "the same drag moves an unlocked divider";

    // A click on a title reaches the list's parent as a column click.
    CRect name;
    ASSERT_TRUE(list.header.GetItemRect(1, &name));
    EXPECT_EQ(name.left, 80);
    ASSERT_TRUE(win32test::UiDriver().Click(list.header, name.CenterPoint()));
    EXPECT_EQ(host.clickedColumns, std::vector<int>{1});
    host.DestroyWindow();
}

} // namespace
