#include "UserListCtrl.h"

#include "DpiScale.h"

BEGIN_MESSAGE_MAP(CUserListCtrl, ListCtrlEx::CListCtrlEx)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kGrid = RGB(201, 204, 207);
constexpr COLORREF kBoxEnabled = RGB(47, 47, 47);
constexpr COLORREF kBoxDisabled = RGB(192, 192, 192);

} // namespace

CUserListCtrl::~CUserListCtrl() {
    m_textFont.DeleteObject();
}

void CUserListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    ListCtrlEx::CustomDrawCells(
        *this, pNMHDR, pResult, CDRF_NOTIFYITEMDRAW,
        [this](CDC& dc, int row, int column, const CRect& cell) { PaintUserCell(dc, row, column, cell); });
}

void CUserListCtrl::PaintUserCell(CDC& dc, int row, int column, const CRect& cell) {
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    dc.FillSolidRect(&cell, ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const COLORREF oldText =
        dc.SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    DrawUserCell(dc, row, column, cell, GetItemText(row, column));
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldText);
    ListCtrlEx::DrawCellGrid(dc, cell, cell.left, kGrid);
}

void CUserListCtrl::DrawUserCell(CDC& dc, int nRow, int nColumn, const CRect& cell, const CString& text) {
    const ListCtrlEx::CCellInfo info = GetCell(nRow, nColumn);
    if (GetColumnKind(nColumn) == ListCtrlEx::CellCheckBox) {
        const double scale = TelvaGetDpiScale();
        const int side = TelvaScaled(12, scale);
        const int left = cell.left + (cell.Width() - side) / 2;
        const int top = cell.top + (cell.Height() - side) / 2;
        CPen pen(PS_SOLID, 1, info.IsEnabled() ? kBoxEnabled : kBoxDisabled);
        CPen* old = dc.SelectObject(&pen);
        dc.Rectangle(left, top, left + side, top + side);
        if (info.IsChecked()) {
            const int k = side / 4;
            TelvaDrawCheckTick(dc, left + 3 * k, top + k, scale, 3);
        }
        dc.SelectObject(old);
        CRect r(left + side + 3, cell.top, cell.right, cell.bottom);
        dc.DrawText(text, &r, DT_LEFT | DT_TOP);
        return;
    }

    const int iconRight = DrawCellIcon(dc, info, cell, false);
    CFont* listFont = GetFont();
    LOGFONTW lf{};
    CFont* oldFont = nullptr;
    int h = 0;
    if (listFont && listFont->GetLogFont(&lf)) {
        h = (static_cast<int>(lf.lfHeight) - 1) / 2;
        if (!m_textFont.GetSafeHandle() || m_nTextFontFrom != lf.lfHeight) {
            m_textFont.DeleteObject();
            LOGFONTW half = lf;
            half.lfHeight = h;
            m_textFont.CreateFontIndirect(&half);
            m_nTextFontFrom = lf.lfHeight;
        }
        if (m_textFont.GetSafeHandle())
            oldFont = dc.SelectObject(&m_textFont);
    }
    if (m_bGreyDisabled && !GetCell(nRow, 0).IsEnabled())
        dc.SetTextColor(m_clrGreyText);
    CRect r(iconRight + TelvaScaled(10), cell.top + 2 - ((h - 1) / 2), cell.right - 3, cell.bottom);
    dc.DrawText(text, &r, ColumnAlignment(nColumn) | DT_END_ELLIPSIS);
    if (oldFont)
        dc.SelectObject(oldFont);
}
