#include "RenameList.h"

BEGIN_MESSAGE_MAP(CTitleListCtl, CListCtrl)
ON_WM_PAINT()
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CShareFolderListCtl, ListCtrlEx::CListCtrlEx)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
ON_WM_SETCURSOR()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_NCCALCSIZE()
ON_WM_TIMER()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CRenameEditCtrl, CEdit)
ON_WM_CTLCOLOR_REFLECT()
ON_CONTROL_REFLECT_EX(EN_CHANGE, &ThisClass::OnChange)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kBand = RGB(248, 248, 248);
constexpr COLORREF kBandText = RGB(64, 64, 64);
constexpr COLORREF kSeparator = RGB(201, 204, 207);
// The list view's own timer that the edit boxes are hidden on as well.
constexpr UINT_PTR kListViewScrollTimer = 43;
// The edit boxes are at most this high and wide.
constexpr int kEditHeight = 20;
constexpr int kEditWidth = 150;

// Asks for each sub-item at the earlier stages of a custom draw; at a sub-item's own stage,
// its cell, after which the list draws nothing of it. Null for every other stage and for a
// cell it cannot place.
CDC* SubItemToDraw(const CListCtrl& list, NMLVCUSTOMDRAW* cd, LRESULT* pResult, CRect& cell) {
    *pResult = 0;
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT || cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        *pResult = CDRF_NOTIFYSUBITEMDRAW;
        return nullptr;
    }
    if (cd->nmcd.dwDrawStage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM))
        return nullptr;
    if (!ListCtrlEx::CellRectOf(list, static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem, cell))
        return nullptr;
    *pResult = CDRF_SKIPDEFAULT;
    return CDC::FromHandle(cd->nmcd.hdc);
}

} // namespace

void CTitleListCtl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    CRect cell;
    CDC* dc = SubItemToDraw(*this, cd, pResult, cell);
    if (!dc)
        return;
    const CString text = GetItemText(static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem);
    dc->FillSolidRect(&cell, kBand);
    const COLORREF old = dc->SetTextColor(kBandText);
    CRect r(cell.left + 10, cell.top + 8, cell.right - 10, cell.bottom - 8);
    // Format 0: a title too long for its cell is cut, without an ellipsis.
    dc->DrawText(text, &r, 0);
    dc->SetTextColor(old);
}

void CTitleListCtl::OnPaint() {
    Default();
    if ((GetStyle() & LVS_TYPEMASK) == LVS_REPORT) {
        CClientDC dc(this);
        CPen pen(PS_SOLID, 1, kSeparator);
        CPen* oldPen = dc.SelectObject(&pen);
        int top = 0;
        if (CWnd* header = GetDlgItem(0)) {
            CRect headerClient;
            header->GetClientRect(&headerClient);
            top = headerClient.Height();
        }
        CRect client;
        GetClientRect(&client);
        CHeaderCtrl* header = GetHeaderCtrl();
        const int columns = header ? header->GetItemCount() : 0;
        int x = -GetScrollPos(SB_HORZ);
        for (int c = 0; c < columns; ++c) {
            int w = GetColumnWidth(c);
            if (c == columns - 1 && x + w < client.right && SetColumnWidth(c, client.right - x))
                w = GetColumnWidth(c);
            x += w;
            if (x >= client.right)
                break;
            dc.MoveTo(x - 2, top + 5);
            dc.LineTo(x - 2, client.bottom - 7);
        }
        dc.SelectObject(oldPen);
    }
    if (GetItemCount() == 0)
        return;
    CRect bounds, label;
    if (GetItemRect(0, &bounds, LVIR_BOUNDS) && GetItemRect(0, &label, LVIR_LABEL)) {
        CWindowDC dc(this);
        dc.FillSolidRect(CRect(bounds.left, bounds.top, label.left, bounds.bottom), kBand);
    }
}

void CShareFolderListCtl::HideEdits() {
    bool any = false;
    const int rows = GetItemCount();
    for (int i = 0; i < rows; ++i) {
        auto* record = reinterpret_cast<RenameRowItem*>(GetItemData(i));
        if (record && record->pEdit && record->pEdit->GetSafeHwnd()) {
            record->pEdit->ShowWindow(SW_HIDE);
            any = true;
        }
    }
    if (any)
        Invalidate(TRUE);
}

BOOL CShareFolderListCtl::PreTranslateMessage(MSG* pMsg) {
    if (pMsg && pMsg->message == WM_MOUSEWHEEL)
        HideEdits();
    return ListCtrlEx::CListCtrlEx::PreTranslateMessage(pMsg);
}

void CShareFolderListCtl::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kListViewScrollTimer)
        HideEdits();
    Default();
}

BOOL CShareFolderListCtl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The list view shows no tooltip texts of its own.
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == TTN_GETDISPINFOW)
        return TRUE;
    return ListCtrlEx::CListCtrlEx::OnNotify(wParam, lParam, pResult);
}

BOOL CShareFolderListCtl::OnSetCursor(CWnd*, UINT, UINT) {
    return TRUE;
}

void CShareFolderListCtl::OnVScroll(UINT, UINT, CScrollBar*) {
    Default();
    HideEdits();
}

void CShareFolderListCtl::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
    HideEdits();
}

void CShareFolderListCtl::OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp) {
    if (m_bHideScrollBars) {
        const DWORD bars = m_nHiddenScrollBars == 0   ? WS_HSCROLL
                           : m_nHiddenScrollBars == 1 ? WS_VSCROLL
                           : m_nHiddenScrollBars == 3 ? WS_HSCROLL | WS_VSCROLL
                                                      : 0;
        ModifyStyle(bars, 0, 0);
        SetScrollRange(SB_HORZ, 1, 1, FALSE);
    }
    ListCtrlEx::CListCtrlEx::OnNcCalcSize(bCalcValidRects, lpncsp);
}

void CShareFolderListCtl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    CRect cell;
    CDC* dc = SubItemToDraw(*this, cd, pResult, cell);
    if (!dc)
        return;
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    const int column = cd->iSubItem;
    const CString text = GetItemText(row, column);
    const COLORREF window = ::GetSysColor(COLOR_WINDOW);
    dc->FillSolidRect(&cell, window);
    int imageRight = cell.left;
    const ListCtrlEx::CCellInfo info = GetCell(row, column);
    CImageList* images = GetImageList(m_nCellImageList);
    if (info.m_nImage >= 0 && images && images->GetSafeHandle()) {
        const CRect area(cell.left + 2, cell.top, cell.left + 2 + cell.Height(), cell.bottom);
        dc->FillSolidRect(&area, window);
        images->Draw(dc, info.m_nImage, area.TopLeft(), ILD_TRANSPARENT);
        imageRight = area.right;
    }
    const COLORREF old = dc->SetTextColor(m_clrText);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    CRect r(imageRight + 5, cell.top + 9, cell.right - 5, cell.bottom - 9);
    dc->DrawText(text, &r, DT_END_ELLIPSIS);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(old);
    if (column == 2)
        PlaceEdit(row, cell);
}

void CShareFolderListCtl::PlaceEdit(int nRow, const CRect& cell) {
    auto* record = reinterpret_cast<RenameRowItem*>(GetItemData(nRow));
    if (!record)
        return;
    CRect r = cell;
    if (r.Height() > kEditHeight) {
        const int spare = (r.Height() - kEditHeight) / 2;
        r.top += spare;
        r.bottom -= spare;
    }
    r.OffsetRect(5, 0);
    if (r.Width() > kEditWidth)
        r.right = r.left + kEditWidth;

    if (record->pEdit) {
        record->pEdit->MoveWindow(&r, TRUE);
        record->pEdit->ShowWindow(SW_SHOW);
        return;
    }
    auto* edit = new CRenameEditCtrl;
    if (!edit->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r, this, 1)) {
        delete edit;
        return;
    }
    record->pEdit = edit;
    edit->SetFont(GetFont(), TRUE);
    edit->SetLimitText(RenameRowItem::kNameChars - 1);
    if (record->szNewName[0])
        edit->SetWindowText(record->szNewName);
    edit->m_nRow = nRow;
    edit->m_pContext = record->pContext;
    edit->m_pfnValidate = record->pfnValidate;
}

CRenameEditCtrl::CRenameEditCtrl() {
    m_brInvalid.CreateSolidBrush(m_clrInvalid);
    m_brValid.CreateSolidBrush(m_clrValid);
}

CRenameEditCtrl::~CRenameEditCtrl() {
    m_brInvalid.DeleteObject();
    m_brValid.DeleteObject();
}

HBRUSH CRenameEditCtrl::CtlColor(CDC* pDC, UINT) {
    pDC->SetBkColor(m_bInvalid ? m_clrInvalid : m_clrValid);
    pDC->SetTextColor(RGB(64, 64, 64));
    return static_cast<HBRUSH>(m_bInvalid ? m_brInvalid.GetSafeHandle() : m_brValid.GetSafeHandle());
}

BOOL CRenameEditCtrl::OnChange() {
    if (m_pfnValidate) {
        CString text;
        GetWindowText(text);
        const BOOL invalid = m_pfnValidate(m_pContext, m_nRow, text) == 0;
        if (invalid != m_bInvalid) {
            m_bInvalid = invalid;
            Invalidate(TRUE);
        }
    }
    // The list does not hear of the change.
    return TRUE;
}
