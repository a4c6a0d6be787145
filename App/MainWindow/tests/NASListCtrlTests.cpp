// The main page's NAS list on its own: its scaled tiles and icons, the share-invitation
// badge (its number, colours, tooltip and when it goes), the badge click, the right click,
// the hand cursor and the current row that a click on empty space never clears.
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "NASListCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32test::UiDriver;

HANDLE const kEngine = reinterpret_cast<HANDLE>(0x10);

class NASListTest : public ControlTest {
protected:
    void TearDown() override {
        if (m_list.m_hWnd) {
            for (int i = 0; i < m_list.GetItemCount(); ++i)
                if (auto* record = reinterpret_cast<NASListItemData*>(m_list.GetItemData(i));
                    record && record->hToolTip)
                    ::DestroyWindow(record->hToolTip);
            m_list.DestroyWindow();
        }
        for (auto& connection : m_connections)
            connection->GetNasPathInfo()->hConnection = nullptr;
        TelvaSetMainWindow(&m_window);
        ControlTest::TearDown();
    }
    void PutList() { Put(m_list, L"SysListView32", L"", LVS_SINGLESEL, RECT{0, 0, 420, 480}, 1468); }
    // A row as the main page adds it: name, address and user name, the state icon, the record.
    telvatest::FakeConnection& AddRow(const wchar_t* name, LONG invitations,
                                      NASListIcon icon = kNasIconIdle) {
        m_connections.push_back(std::make_unique<telvatest::FakeConnection>());
        telvatest::FakeConnection& connection = *m_connections.back();
        connection.m_strDisplayName = name;
        connection.m_nWaitedShareItems = invitations;
        connection.GetNasPathInfo()->hConnection = kEngine;
        m_window.m_connections.push_back(&connection);
        UINT columns[] = {1, 2};
        int formats[2] = {};
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT | LVIF_COLUMNS | LVIF_COLFMT;
        item.iItem = m_list.GetItemCount();
        item.pszText = const_cast<LPWSTR>(name);
        item.iImage = m_list.IconIndex(icon);
        item.iIndent = 1;
        item.cColumns = 2;
        item.puColumns = columns;
        item.piColFmt = formats;
        const int row = m_list.InsertItem(&item);
        m_list.SetItemText(row, 1, L"192.168.1.20");
        m_list.SetItemText(row, 2, L"ann");
        m_records.push_back(std::make_unique<NASListItemData>());
        m_records.back()->pConnection = &connection;
        m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(m_records.back().get()));
        return connection;
    }
    win32::Drawing Redrawn() {
        m_list.Invalidate();
        return Drawn(m_list.m_hWnd);
    }
    // The badge boxes drawn, each once (a row draws its badge at each of its lines).
    static std::vector<win32::DrawOp> Boxes(const win32::Drawing& drawing) {
        std::vector<win32::DrawOp> out;
        for (const auto& op : OfKind(drawing, DrawKind::RoundRect))
            if (std::none_of(out.begin(), out.end(),
                             [&](const win32::DrawOp& seen) { return CRect(seen.rect) == CRect(op.rect); }))
                out.push_back(op);
        return out;
    }
    static CRect Badge(const NASListItemData& record) {
        return CRect(record.nBadgeLeft, record.nBadgeTop, record.nBadgeRight, record.nBadgeBottom);
    }
    static std::wstring TipText(HWND tip, HWND owner) {
        wchar_t text[128] = {};
        TOOLINFOW info{};
        info.cbSize = sizeof(info);
        info.hwnd = owner;
        info.lpszText = text;
        if (!::SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&info)))
            return L"";
        info.lpszText = text;
        ::SendMessageW(tip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&info));
        return text;
    }
    std::vector<UINT> Posted(UINT message) const {
        std::vector<UINT> out;
        for (const auto& m : m_host.messages)
            if (m.message == message)
                out.push_back(static_cast<UINT>(m.lParam));
        return out;
    }

    telvatest::FakeMainWindow m_window;
    CNASListCtrl m_list;
    std::vector<std::unique_ptr<telvatest::FakeConnection>> m_connections;
    std::vector<std::unique_ptr<NASListItemData>> m_records;
};

TEST_F(NASListTest, TilesIconsAndTheBadgeAreScaled) {
    Scale(1.5);
    PutList();
    for (int i = 0; i < kNasIconCount; ++i)
        EXPECT_GE(m_list.IconIndex(static_cast<NASListIcon>(i)), 0) << i;
    int cx = 0, cy = 0;
    ASSERT_TRUE(::ImageList_GetIconSize(m_list.m_imgNormal.GetSafeHandle(), &cx, &cy));
    EXPECT_EQ(cx, 78);
    EXPECT_EQ(cy, 78);
    AddRow(L"Office", 3);
    CRect tile;
    ASSERT_TRUE(m_list.GetItemRect(0, &tile, LVIR_BOUNDS));
    EXPECT_EQ(tile.Size(), CSize(375, 150));
    const win32::Drawing drawing = Redrawn();
    const auto boxes = Boxes(drawing);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(CRect(boxes[0].rect).Size(), CSize(27, 19));
    EXPECT_EQ(boxes[0].brushColor, RGB(255, 204, 0));
    EXPECT_EQ(boxes[0].penColor, RGB(170, 165, 0));
    const win32::DrawOp* number = TextOp(drawing, L"3");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->textColor, RGB(47, 47, 47));
    EXPECT_EQ(CRect(number->rect), CRect(boxes[0].rect));
}

TEST_F(NASListTest, TheBadgeCountsToNineAndGoesWithTheConnectionOrItsInvitations) {
    PutList();
    telvatest::FakeConnection& office = AddRow(L"Office", 9);
    telvatest::FakeConnection& lab = AddRow(L"Lab", 12);
    AddRow(L"Home", 5, kNasIconNotEnabled);
    AddRow(L"Backup", 0);
    const win32::Drawing drawing = Redrawn();
    EXPECT_NE(TextOp(drawing, L"9"), nullptr);
    EXPECT_NE(TextOp(drawing, L"9+"), nullptr);
    EXPECT_EQ(Boxes(drawing).size(), 2u) << "none for a pair not enabled or without invitations";
    ASSERT_NE(m_records[1]->hToolTip, nullptr);
    EXPECT_EQ(TipText(m_records[1]->hToolTip, m_list.m_hWnd), L"New sharing (12)");
    EXPECT_EQ(Badge(*m_records[2]), CRect(0, 0, 0, 0));
    EXPECT_EQ(m_records[2]->hToolTip, nullptr);
    EXPECT_EQ(m_records[3]->hToolTip, nullptr);

    // Disconnected, or no longer one of the main window's connections.
    const CRect before = Badge(*m_records[0]);
    ASSERT_FALSE(before.IsRectEmpty());
    office.GetNasPathInfo()->hConnection = nullptr;
    m_window.m_connections.erase(m_window.m_connections.begin() + 1);
    lab.m_nWaitedShareItems = 0;
    Redrawn();
    EXPECT_EQ(Badge(*m_records[0]), CRect(0, 0, 0, 0));
    EXPECT_EQ(m_records[0]->hToolTip, nullptr);
    EXPECT_NE(m_records[1]->hToolTip, nullptr) << "a connection that is gone is left as it was";

    // A click where the badge was posts nothing.
    UiDriver().Click(m_list.m_hWnd, before.CenterPoint());
    EXPECT_TRUE(Posted(WM_TELVA_NAS_LIST_BADGE_CLICK).empty());
}

TEST_F(NASListTest, ClicksOnTheBadgeAndRightClicksOnARowTellTheParent) {
    PutList();
    AddRow(L"Office", 2);
    AddRow(L"Lab", 0);
    m_list.m_nCurrentRow = 1;
    Redrawn();
    const CRect badge = Badge(*m_records[0]);
    ASSERT_FALSE(badge.IsRectEmpty());

    // The hand over the badge, the arrow elsewhere.
    UiDriver().Hover(m_list.m_hWnd, badge.CenterPoint());
    EXPECT_TRUE(m_list.m_bHandCursor);
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
    UiDriver().Hover(m_list.m_hWnd, POINT{badge.left, badge.bottom + 30});
    EXPECT_FALSE(m_list.m_bHandCursor);

    UiDriver().Click(m_list.m_hWnd, badge.CenterPoint());
    EXPECT_EQ(Posted(WM_TELVA_NAS_LIST_BADGE_CLICK), std::vector<UINT>{1});

    CRect label;
    m_list.GetItemRect(1, &label, LVIR_LABEL);
    UiDriver().RightClick(m_list.m_hWnd, label.CenterPoint());
    EXPECT_EQ(Posted(WM_TELVA_NAS_LIST_RIGHT_CLICK).size(), 1u);
    UiDriver().DoubleClick(m_list.m_hWnd, label.CenterPoint());
    EXPECT_EQ(m_host.messages.size(), 2u) << "a double click tells the parent nothing";

    // Empty space: nothing for the parent, and the current row stays selected.
    CRect client;
    m_list.GetClientRect(&client);
    const POINT empty{client.right - 5, client.bottom - 5};
    UiDriver().RightClick(m_list.m_hWnd, empty);
    EXPECT_EQ(Posted(WM_TELVA_NAS_LIST_RIGHT_CLICK).size(), 1u);
    UiDriver().Click(m_list.m_hWnd, empty);
    EXPECT_EQ(m_list.m_nCurrentRow, 1);
    const win32::Drawing drawing = Redrawn();
    bool highlighted = false;
    for (const auto& op : OfKind(drawing, DrawKind::FillRect))
        highlighted = highlighted || op.brushColor == RGB(223, 231, 241);
    EXPECT_TRUE(highlighted) << "the current row keeps the list's highlight";
    for (const auto& op : OfKind(drawing, DrawKind::FillRect))
        EXPECT_NE(op.brushColor, ::GetSysColor(COLOR_HIGHLIGHT));
}

} // namespace
