/*
 * Paints the rows itself and lays real button windows over them. Each row's pre-paint stage
 * creates the row's buttons the first time and moves them into place after that; scrolling hides
 * them all and invalidates the list, and the next paint puts them back. The button pointers are
 * kept in the SharingCenterItem that the row's item data points to. A click travels as a posted
 * message from the button to the list and from there to the list's parent, with the row and the
 * action unchanged.
 */
#include "ShareListCtrl.h"

#include "PromptDialogSupport.h"
#include "SharingCenterItems.h"
#include "TelvaStringTable.h"

#include "WinApp.h"

using namespace telvaprompt;

namespace {

// Id 0 means no icon. The icon is loaded unshared at the wanted size, so it belongs to the caller;
// SetImage takes it over through its auto-destroy argument.
HICON RowIcon(UINT id, int side) {
    return id ? static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                side, side, LR_DEFAULTCOLOR))
              : nullptr;
}

} // namespace

// ---- the row button

BEGIN_MESSAGE_MAP(CSharingEditBtnCtrl, CMFCButton)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CSharingEditBtnCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_nRow >= 0) {
        CWnd* parent = GetParent();
        HWND target = parent ? parent->GetSafeHwnd() : nullptr;
        if (target) {
            ::PostMessageW(target, WM_NULL, 0, 0);
            // Releasing the mouse outside the button gives the click up. The message is posted, so
            // the list acts on it only after the button has finished its own handling.
            CRect client;
            GetClientRect(&client);
            if (client.PtInRect(point))
                ::PostMessageW(target, m_nClass == 2 ? WM_SHARING_REMOVE_REQUEST : WM_SHARING_EVENT_ACTION,
                               static_cast<WPARAM>(m_nRow), static_cast<LPARAM>(m_nAction));
        }
    }
    CMFCButton::OnLButtonUp(nFlags, point);
}

// ---- the list

BEGIN_MESSAGE_MAP(CShareListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CShareListCtrl::OnCustomDraw)
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_TIMER()
ON_WM_NCCALCSIZE()
ON_MESSAGE(WM_SHARING_REMOVE_REQUEST, &CShareListCtrl::OnButtonMessage)
ON_MESSAGE(WM_SHARING_EVENT_ACTION, &CShareListCtrl::OnButtonEvent)
END_MESSAGE_MAP()

SharingCenterItem* CShareListCtrl::ItemOf(int row) const {
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<SharingCenterItem*>(GetItemData(row));
}

void CShareListCtrl::HideRowButtons() {
    for (int row = 0; row < GetItemCount(); ++row)
        if (SharingCenterItem* item = ItemOf(row))
            for (CSharingEditBtnCtrl* button : item->pButtons)
                if (button && button->GetSafeHwnd() && button->IsWindowVisible())
                    button->ShowWindow(SW_HIDE);
    Invalidate();
}

BOOL CShareListCtrl::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_MOUSEWHEEL && pMsg->hwnd == m_hWnd) {
        const BOOL result = CListCtrl::PreTranslateMessage(pMsg);
        HideRowButtons();
        return result;
    }
    return CListCtrl::PreTranslateMessage(pMsg);
}

LRESULT CShareListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The list itself cannot be clicked or selected: its buttons take the clicks.
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL &&
        message != WM_MOUSEMOVE)
        return 0;
    return CListCtrl::WindowProc(message, wParam, lParam);
}

void CShareListCtrl::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    // The base class scrolls first, so the paint that HideRowButtons asks for finds the rows at
    // their new places.
    CListCtrl::OnVScroll(nSBCode, nPos, pScrollBar);
    HideRowButtons();
}

void CShareListCtrl::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    CListCtrl::OnHScroll(nSBCode, nPos, pScrollBar);
    HideRowButtons();
}

void CShareListCtrl::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == SHARE_LIST_TIMER_HIDE_BUTTONS)
        HideRowButtons();
    CListCtrl::OnTimer(nIDEvent);
}

void CShareListCtrl::OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp) {
    if (m_bHideScrollBars) {
        const DWORD bars = m_nBarsToHide == 0   ? WS_HSCROLL
                           : m_nBarsToHide == 1 ? WS_VSCROLL
                                                : WS_HSCROLL | WS_VSCROLL;
        // Done before the base class works out the client area, so no room is kept for a bar. The
        // style is written only when one of the bars is present.
        if (GetStyle() & bars)
            ModifyStyle(bars, 0);
    }
    CListCtrl::OnNcCalcSize(bCalcValidRects, lpncsp);
}

LRESULT CShareListCtrl::OnButtonMessage(WPARAM wParam, LPARAM lParam) {
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_SHARING_REMOVE_REQUEST, wParam, lParam);
    return 0;
}

LRESULT CShareListCtrl::OnButtonEvent(WPARAM wParam, LPARAM lParam) {
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_SHARING_EVENT_ACTION, wParam, lParam);
    return 0;
}

void CShareListCtrl::PlaceRowButtons(int row, const CRect& rowRect) {
    SharingCenterItem* item = ItemOf(row);
    if (!item)
        return;
    CRect client;
    GetClientRect(&client);
    const int side = Scaled(32), gap = Scaled(2);
    // Buttons are laid from right to left. With Scaled leaving sizes as they are and a client
    // width of 400, the first spans 356 to 388, the second 322 to 354 and the third 288 to 320.
    int right = client.right - Scaled(12);
    const std::vector<SharingRowButton> buttons = sharingcentre::RowButtons(*item);
    for (size_t i = 0; i < buttons.size() && i < 3; ++i) {
        const SharingRowButton& b = buttons[i];
        // A reference into the item, so a button made here is stored there and the next paint
        // reuses it.
        CSharingEditBtnCtrl*& slot = item->pButtons[i];
        const CString tip = b.unTip ? TelvaLoadString(b.unTip) : CString();
        // The third button is made only when it has its tooltip.
        if (!slot && (b.nClass != 3 || !tip.IsEmpty())) {
            slot = new CSharingEditBtnCtrl(b.nClass);
            slot->m_nAction = b.nAction;
            const CRect at(right - side, rowRect.top, right, rowRect.top + side);
            // Four ids are set aside per row for at most three buttons, so rows never overlap: row
            // 2, button 1 gets 2009.
            if (!slot->Create(L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, at, this,
                              static_cast<UINT>(2000 + row * 4 + static_cast<int>(i)))) {
                // Emptying the slot lets the next paint try again instead of using a deleted
                // button.
                delete slot;
                slot = nullptr;
            } else {
                if (b.unIcon)
                    slot->SetImage(RowIcon(b.unIcon, Scaled(24)), TRUE, RowIcon(b.unHotIcon, Scaled(24)));
                slot->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
                slot->m_bTransparent = TRUE;
                if (!tip.IsEmpty())
                    slot->SetTooltip(tip);
            }
        }
        if (slot) {
            // Refreshed at every placing, because a click reports this number and the button may
            // have been made when its item stood in another row.
            slot->m_nRow = row;
            const int top = rowRect.top + (rowRect.Height() - side) / 2;
            slot->SetWindowPos(nullptr, right - side, top, side, side, SWP_NOZORDER | SWP_NOACTIVATE);
            if (!slot->IsWindowVisible())
                slot->ShowWindow(SW_SHOW);
        }
        right -= side + gap;
    }
}

void CShareListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    // Each stage has to ask for the next: without CDRF_NOTIFYITEMDRAW there would be no per-row
    // stage and no button would be placed.
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW;
        break;
    case CDDS_ITEMPREPAINT: {
        draw->clrText = RGB(47, 47, 47);
        const int row = static_cast<int>(draw->nmcd.dwItemSpec);
        CRect rowRect;
        if (GetItemRect(row, &rowRect, LVIR_BOUNDS))
            PlaceRowButtons(row, rowRect);
        *pResult = CDRF_NOTIFYSUBITEMDRAW | CDRF_NEWFONT;
        break;
    }
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        draw->clrText = draw->iSubItem == 0 ? m_clrFirstColumn : m_clrOtherColumns;
        if (draw->iSubItem != 0) {
            // Made once from the list's own font with the weight left open, and kept for later
            // paints. The first column keeps the font already selected.
            if (!m_fontNormal.GetSafeHandle()) {
                LOGFONTW font{};
                if (CFont* own = GetFont())
                    own->GetLogFont(&font);
                font.lfWeight = FW_DONTCARE;
                m_fontNormal.CreateFontIndirect(&font);
            }
            ::SelectObject(draw->nmcd.hdc, m_fontNormal.GetSafeHandle());
        }
        *pResult = CDRF_NOTIFYPOSTPAINT | CDRF_NEWFONT;
        break;
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM: {
        const int row = static_cast<int>(draw->nmcd.dwItemSpec);
        CRect rowRect, client;
        GetClientRect(&client);
        if (!GetItemRect(row, &rowRect, LVIR_BOUNDS))
            break;
        CDC* dc = CDC::FromHandle(draw->nmcd.hdc);
        CPen pen(PS_SOLID, 1, RGB(201, 204, 207));
        CPen* old = dc->SelectObject(&pen);
        const int x = client.right - Scaled(m_nActionColumnWidth);
        dc->MoveTo(x, rowRect.top - Scaled(1));
        dc->LineTo(x, rowRect.bottom);
        dc->MoveTo(rowRect.left, rowRect.bottom - 1);
        dc->LineTo(client.right + Scaled(4), rowRect.bottom - 1);
        // The pen is a local and cannot be deleted while selected, so the old one goes back first.
        dc->SelectObject(old);
        break;
    }
    default:
        break;
    }
}

// ---- the coloured text

BEGIN_MESSAGE_MAP(CVTextStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

HBRUSH CVTextStatic::CtlColor(CDC* pDC, UINT) {
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(m_clrText);
    // The hollow stock brush leaves the background as the parent painted it and needs no deleting.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}
