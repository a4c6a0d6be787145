#include "FilterListCtrl.h"

#include "AfxGdi.h"

#include <algorithm>
#include <string>

IMPLEMENT_DYNAMIC(CFilterListCtrl, CListCtrl)
IMPLEMENT_DYNAMIC(CInPlaceEdit, CEdit)

BEGIN_MESSAGE_MAP(CFilterListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_ENDLABELEDITW, &ThisClass::OnEndLabelEdit)
ON_WM_LBUTTONDOWN()
ON_WM_HSCROLL()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CInPlaceEdit, CEdit)
ON_WM_CREATE()
ON_WM_CHAR()
ON_WM_KILLFOCUS()
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kHotBack = RGB(239, 246, 254);
constexpr COLORREF kText = RGB(47, 47, 47);
constexpr int kNarrowestColumn = 5;

int ColumnCount(const CListCtrl& list) {
    const CHeaderCtrl* header = list.GetHeaderCtrl();
    return header ? header->GetItemCount() : 0;
}

} // namespace

int CFilterListCtrl::HitTestEx(CPoint pt, int* pCol) const {
    int row = HitTest(pt, nullptr);
    if (pCol)
        *pCol = 0;
    if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT)
        return row;
    const int top = GetTopIndex();
    const int last = std::min(top + GetCountPerPage(), GetItemCount() - 1);
    const int columns = ColumnCount(*this);
    for (row = top; row <= last; ++row) {
        CRect bounds;
        if (!GetItemRect(row, &bounds, LVIR_BOUNDS) || !bounds.PtInRect(pt))
            continue;
        int left = bounds.left;
        for (int c = 0; c < columns; ++c) {
            const int width = GetColumnWidth(c);
            if (pt.x >= left && pt.x <= left + width) {
                if (pCol)
                    *pCol = c;
                return row;
            }
            left += width;
        }
    }
    return -1;
}

CInPlaceEdit* CFilterListCtrl::EditSubItem(int nItem, int nCol) {
    if (!EnsureVisible(nItem, FALSE))
        return nullptr;
    if (nCol < 0 || nCol >= ColumnCount(*this) || GetColumnWidth(nCol) < kNarrowestColumn)
        return nullptr;
    int offset = 0;
    for (int c = 0; c < nCol; ++c)
        offset += GetColumnWidth(c);
    CRect row, client;
    if (!GetItemRect(nItem, &row, LVIR_BOUNDS))
        return nullptr;
    GetClientRect(&client);
    if (offset + row.left < 0 || offset + row.left > client.right) {
        const int by = offset + row.left;
        Scroll(CSize(by, 0));
        row.left -= by;
    }
    LVCOLUMNW column{};
    column.mask = LVCF_FMT;
    GetColumn(nCol, &column);
    const int fmt = column.fmt & LVCFMT_JUSTIFYMASK;
    const DWORD align = fmt == LVCFMT_LEFT ? ES_LEFT : fmt == LVCFMT_RIGHT ? ES_RIGHT : ES_CENTER;
    CRect r(row.left + offset + 4, row.top, 0, row.bottom);
    r.right = std::min<LONG>(r.left + GetColumnWidth(nCol) - 3, client.right);

    auto* edit = new CInPlaceEdit(nItem, nCol, GetItemText(nItem, nCol));
    // A window that was made and then failed deletes its object as it goes; one that was
    // never made leaves it to us.
    bool deleted = false;
    edit->m_pDeleted = &deleted;
    if (!edit->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | align, r, this,
                      IDC_FILTER_LIST_EDIT)) {
        if (!deleted)
            delete edit;
        return nullptr;
    }
    if (deleted)
        return nullptr;
    edit->m_pDeleted = nullptr;
    return edit;
}

void CFilterListCtrl::OnLButtonDown(UINT, CPoint point) {
    // Whether the row had the focus before this click: the list's own handling gives it.
    const int focused = GetNextItem(-1, LVNI_FOCUSED);
    Default();
    int column = 0;
    const int row = HitTestEx(point, &column);
    if (row < 0)
        return;
    if (row != focused)
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    else if (GetStyle() & LVS_EDITLABELS)
        EditSubItem(row, column);
}

void CFilterListCtrl::OnHScroll(UINT, UINT, CScrollBar*) {
    // Taking the focus ends an open edit before the cells move.
    if (CWnd::GetFocus() != this)
        SetFocus();
    Default();
}

void CFilterListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    if (cd->nmcd.dwDrawStage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        *pResult = CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        return;
    }
    if (cd->nmcd.uItemState & CDIS_HOT) {
        if (CDC* dc = CDC::FromHandle(cd->nmcd.hdc)) {
            CRect cell = cd->nmcd.rc;
            dc->FillSolidRect(&cell, kHotBack);
            const COLORREF old = dc->SetTextColor(kText);
            const int oldMode = dc->SetBkMode(TRANSPARENT);
            dc->DrawText(GetItemText(static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem), &cell,
                         DT_SINGLELINE | DT_VCENTER);
            dc->SetBkMode(oldMode);
            dc->SetTextColor(old);
        }
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    cd->clrText = kText;
    *pResult = CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
}

void CFilterListCtrl::OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(pNMHDR);
    *pResult = 0;
    const LPCWSTR text = info->item.pszText;
    if (!text || !*text)
        return;
    if (GetItemText(info->item.iItem, info->item.iSubItem) != text) {
        if (CWnd* parent = GetParent())
            parent->PostMessage(WM_TELVA_FILTER_LIST_CHANGED, 0, 0);
    }
    SetItemText(info->item.iItem, info->item.iSubItem, text);
}

CInPlaceEdit::CInPlaceEdit(int iItem, int iSubItem, const CString& sInitText)
    : m_iItem(iItem), m_iSubItem(iSubItem), m_sInitText(sInitText) {}

int CInPlaceEdit::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CEdit::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (CWnd* list = GetParent())
        SetFont(list->GetFont(), TRUE);
    SetWindowText(m_sInitText);
    SetFocus();
    SetSel(0, -1);
    SendMessage(EM_SCROLLCARET);
    return 0;
}

BOOL CInPlaceEdit::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE ||
                                        pMsg->wParam == VK_DELETE || ::GetKeyState(VK_CONTROL) < 0)) {
        // Straight to the box, so the dialog does not take Return, Escape or Delete.
        ::TranslateMessage(pMsg);
        ::DispatchMessageW(pMsg);
        return TRUE;
    }
    return CEdit::PreTranslateMessage(pMsg);
}

void CInPlaceEdit::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (nChar == VK_ESCAPE || nChar == VK_RETURN) {
        if (nChar == VK_ESCAPE)
            m_bESC = TRUE;
        if (CWnd* list = GetParent())
            list->SetFocus();
        return;
    }
    CEdit::OnChar(nChar, nRepCnt, nFlags);
    CWnd* list = GetParent();
    if (!list)
        return;
    CString text;
    GetWindowText(text);
    CWindowDC dc(this);
    CFont* old = dc.SelectObject(list->GetFont());
    const int wanted = dc.GetTextExtent(text).cx + 5;
    dc.SelectObject(old);
    CRect r, client;
    GetWindowRect(&r);
    list->ScreenToClient(&r);
    list->GetClientRect(&client);
    // The box grows to the right as the text does, up to the list's edge, and never shrinks.
    if (r.Width() < wanted) {
        const int right = std::min<LONG>(r.left + wanted, client.right);
        if (right > r.right)
            MoveWindow(r.left, r.top, right - r.left, r.Height(), TRUE);
    }
}

void CInPlaceEdit::OnKillFocus(CWnd* pNewWnd) {
    CEdit::OnKillFocus(pNewWnd);
    CString typed;
    GetWindowText(typed);
    std::wstring text = static_cast<const wchar_t*>(typed);
    CWnd* list = GetParent();
    if (list) {
        NMLVDISPINFOW info{};
        info.hdr.hwndFrom = list->m_hWnd;
        info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        info.hdr.code = LVN_ENDLABELEDITW;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = m_iItem;
        info.item.iSubItem = m_iSubItem;
        info.item.pszText = m_bESC ? nullptr : text.data();
        info.item.cchTextMax = static_cast<int>(text.size());
        if (CWnd* owner = list->GetParent())
            owner->SendMessage(WM_NOTIFY, static_cast<WPARAM>(list->GetDlgCtrlID()),
                               reinterpret_cast<LPARAM>(&info));
    }
    DestroyWindow();
}

void CInPlaceEdit::OnNcDestroy() {
    CEdit::OnNcDestroy();
    if (m_pDeleted)
        *m_pDeleted = true;
    delete this;
}
