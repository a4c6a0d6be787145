#include "FolderPairLists.h"

#include "DpiScale.h"
#include "FolderPairItem.h"
#include "TelvaUtils.h"

BEGIN_MESSAGE_MAP(CFolderPairTitleListCtl, CListCtrl)
ON_WM_PAINT()
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CFolderPairTableCtl, ListCtrlEx::CListCtrlEx)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_DELETEITEM, &ThisClass::OnDeleteItem)
ON_WM_SETCURSOR()
ON_WM_NCCALCSIZE()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kTitleText = RGB(102, 102, 102);
constexpr COLORREF kGrid = RGB(201, 204, 207);
constexpr COLORREF kGreyedText = RGB(206, 206, 195);

// The last column reaches the client area's right edge.
void StretchLastColumn(CListCtrl& list) {
    if ((list.GetStyle() & LVS_TYPEMASK) != LVS_REPORT)
        return;
    CHeaderCtrl* header = list.GetHeaderCtrl();
    const int columns = header ? header->GetItemCount() : 0;
    if (columns == 0)
        return;
    CRect client;
    list.GetClientRect(&client);
    int x = -list.GetScrollPos(SB_HORZ);
    for (int c = 0; c < columns - 1; ++c)
        x += list.GetColumnWidth(c);
    if (x + list.GetColumnWidth(columns - 1) < client.right)
        list.SetColumnWidth(columns - 1, client.right - x);
}

} // namespace

void CFolderPairTitleListCtl::OnPaint() {
    Default();
    StretchLastColumn(*this);
    if (GetItemCount() == 0)
        return;
    CRect bounds, label;
    if (!GetItemRect(0, &bounds, LVIR_BOUNDS) || !GetItemRect(0, &label, LVIR_LABEL))
        return;
    CClientDC dc(this);
    dc.FillSolidRect(CRect(bounds.left, bounds.top, label.left, bounds.bottom), kWhite);
}

void CFolderPairTitleListCtl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    CDC* dc = CDC::FromHandle(cd->nmcd.hdc);
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: {
        CRect client;
        GetClientRect(&client);
        if (dc)
            dc->FillSolidRect(&client, kWhite);
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    }
    case CDDS_ITEMPREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        break;
    default:
        return;
    }
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    const int column = cd->iSubItem;
    const CString text = GetItemText(row, column);
    CRect cell;
    if (!ListCtrlEx::CellRectOf(*this, row, column, cell))
        return;
    *pResult = CDRF_SKIPDEFAULT;
    cd->clrText = kTitleText;
    cd->clrTextBk = kWhite;
    if (!dc)
        return;
    dc->FillSolidRect(&cell, kWhite);
    const double scale = TelvaGetDpiScale();
    int textLeft = cell.left;
    CImageList* images = GetImageList(LVSIL_NORMAL);
    if (images && images->GetSafeHandle()) {
        const CRect square(cell.left, cell.top, cell.left + static_cast<int>(cell.Height() * scale),
                           cell.bottom);
        dc->FillSolidRect(&square, kWhite);
        const int image = column == 0 ? m_nImageColumn0 : column == 2 ? m_nImageColumn2 : -1;
        if (image >= 0) {
            images->SetBkColor(kWhite);
            images->Draw(dc, image, square.TopLeft(), ILD_TRANSPARENT);
        }
        textLeft = square.right;
    }
    const int down = TelvaScaled(8, scale);
    CRect r(textLeft, cell.top + down, cell.right - 5, cell.bottom + down);
    const COLORREF old = dc->SetTextColor(kTitleText);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->DrawText(text, &r, DT_END_ELLIPSIS);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(old);
}

FolderPairItem* CFolderPairTableCtl::RecordOf(int nRow) const {
    if (nRow < 0 || nRow >= GetItemCount())
        return nullptr;
    return reinterpret_cast<FolderPairItem*>(GetItemData(nRow));
}

bool CFolderPairTableCtl::IsActionCell(int nRow, int nColumn) const {
    const FolderPairItem* record = RecordOf(nRow);
    if (!record || record->m_bReadDeletable)
        return false;
    if (m_nActionColumnSet == ActionsManager)
        return nColumn >= 3 && nColumn <= 6;
    if (m_nActionColumnSet == ActionsWizard)
        return nColumn == 4 || (nColumn == 5 && record->m_nSelected != 0);
    return false;
}

bool CFolderPairTableCtl::HasRightLine(int nColumn) const {
    if (m_bManager)
        return nColumn != 4 && nColumn != 5;
    return nColumn != 0 && nColumn != 4;
}

void CFolderPairTableCtl::MakeTooltips(int nRow, FolderPairItem& record) {
    if (m_bManager && !record.m_hStatusTip && !record.m_strStatusText.IsEmpty()) {
        CRect icon;
        if (GetSubItemRect(nRow, 0, LVIR_ICON, icon))
            record.m_hStatusTip = TelvaUtils::CreateToolTip(m_hWnd, 0, record.m_strStatusText, nullptr, icon);
    }
    if (!record.m_hModeTip && !record.m_strModeText.IsEmpty()) {
        CRect bounds;
        if (GetSubItemRect(nRow, 2, LVIR_BOUNDS, bounds))
            record.m_hModeTip = TelvaUtils::CreateToolTip(m_hWnd, 0, record.m_strModeText, nullptr, bounds);
    }
}

void CFolderPairTableCtl::DrawTableCell(CDC& dc, int nRow, int nColumn, const CRect& cell,
                                        const CString& text) {
    const bool selected = (GetItemState(nRow, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    const COLORREF window = ::GetSysColor(COLOR_WINDOW);
    dc.FillSolidRect(CRect(cell.left + 1, cell.top, cell.right, cell.bottom),
                     selected ? m_clrSelectedBack : window);

    const ListCtrlEx::CCellInfo info = GetCell(nRow, nColumn);
    CImageList* images = GetImageList(m_nCellImageList);
    if (info.m_nImage >= 0 && images && images->GetSafeHandle()) {
        images->SetBkColor(window);
        CPoint at(cell.left + 2, cell.top);
        if (m_bManager) {
            int cx = 0, cy = 0;
            if (images->GetIconSize(&cx, &cy))
                at.x = cell.left + 2 + ((cell.right - (cell.left + 2)) - cx) / 2;
        } else {
            dc.FillSolidRect(CRect(cell.left + 2, cell.top, cell.right, cell.bottom), window);
        }
        images->Draw(&dc, info.m_nImage, at, ILD_TRANSPARENT);
        images->SetBkColor(window);
        return;
    }

    const FolderPairItem* record = RecordOf(nRow);
    CRect r(cell.left + 10, cell.top + TelvaScaled(m_bManager ? 8 : 9), cell.right - 5, cell.bottom);
    const COLORREF old = dc.SetTextColor(record && record->m_bReadDeletable ? kGreyedText : m_clrText);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text, &r, ColumnAlignment(nColumn) | DT_END_ELLIPSIS);
    dc.SetBkMode(oldMode);
    dc.SetTextColor(old);
}

void CFolderPairTableCtl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT:
        if (FolderPairItem* record = RecordOf(row))
            MakeTooltips(row, *record);
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const int column = cd->iSubItem;
        CRect cell;
        if (!GetCellRect(row, column, cell))
            return;
        if (CDC* dc = CDC::FromHandle(cd->nmcd.hdc)) {
            DrawTableCell(*dc, row, column, cell, GetItemText(row, column));
            CPen grid(PS_SOLID, 1, kGrid);
            CPen* old = dc->SelectObject(&grid);
            dc->MoveTo(cell.left - 1, cell.bottom - 1);
            dc->LineTo(cell.right, cell.bottom - 1);
            if (HasRightLine(column)) {
                dc->MoveTo(cell.right, cell.top - 1);
                dc->LineTo(cell.right, cell.bottom - 1);
            }
            dc->SelectObject(old);
        }
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        return;
    }
}

void CFolderPairTableCtl::OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    *pResult = 0;
    auto* record = reinterpret_cast<FolderPairItem*>(notify->lParam);
    if (notify->iItem < 0 || !record)
        return;
    for (HWND* tip : {&record->m_hStatusTip, &record->m_hModeTip}) {
        if (*tip && (m_bManager || tip == &record->m_hModeTip)) {
            ::DestroyWindow(*tip);
            *tip = nullptr;
        }
    }
}

void CFolderPairTableCtl::SendHover() {
    if (m_pOwnerWnd && m_pOwnerWnd->GetSafeHwnd())
        m_pOwnerWnd->SendMessage(WM_TELVA_FOLDER_PAIR_HOVER, static_cast<WPARAM>(m_nHoverRow),
                                 static_cast<LPARAM>(m_nHoverColumn));
}

BOOL CFolderPairTableCtl::OnSetCursor(CWnd*, UINT, UINT) {
    CPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    const ListCtrlEx::CellIndex cell = HitTestCell(point);
    const bool enabled = cell.nRow >= 0 && cell.nColumn >= 0 && GetCell(cell.nRow, cell.nColumn).IsEnabled();
    LPCWSTR cursor = nullptr;
    if (m_bHover) {
        if (enabled && cell.nRow == m_nHoverRow && cell.nColumn == m_nHoverColumn)
            return TRUE;
        m_bHover = FALSE;
        if (m_nHoverRow >= 0)
            SendHover();
        m_nHoverRow = m_nHoverColumn = -1;
        cursor = IDC_ARROW;
    } else {
        const FolderPairItem* record = RecordOf(cell.nRow);
        if (!record || record->m_bReadDeletable || !enabled || !IsActionCell(cell.nRow, cell.nColumn))
            return TRUE;
        m_bHover = TRUE;
        m_nHoverRow = cell.nRow;
        m_nHoverColumn = cell.nColumn;
        SendHover();
        cursor = IDC_HAND;
    }
    m_hPrevCursor = ::SetCursor(::LoadCursorW(nullptr, cursor));
    return TRUE;
}

void CFolderPairTableCtl::OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp) {
    if (m_bHideHScroll) {
        ModifyStyle(WS_HSCROLL, 0, 0);
        SetScrollRange(SB_HORZ, 1, 1, FALSE);
    }
    ListCtrlEx::CListCtrlEx::OnNcCalcSize(bCalcValidRects, lpncsp);
}
