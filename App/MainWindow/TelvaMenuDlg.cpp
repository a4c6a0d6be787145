#include "TelvaMenuDlg.h"

#include "DpiScale.h"
#include "TelvaUtils.h"

#include "WinApp.h"

#include <algorithm>

CTelvaMenuDlg* g_pTelvaMenuDlg = nullptr;

BOOL TelvaOpenMenu(CTelvaMenuDlg* menu, UINT flags, const POINT* anchor, CWnd* target, LPARAM value) {
    // The menu takes the activation as it opens: it is the open menu from then on, or the
    // window it opens over would hide itself under it.
    g_pTelvaMenuDlg = menu;
    if (menu->m_arrCommands.GetSize() == 0 || !menu->Popup(flags, anchor, target, value)) {
        if (g_pTelvaMenuDlg == menu)
            g_pTelvaMenuDlg = nullptr;
        delete menu;
        return FALSE;
    }
    return TRUE;
}

IMPLEMENT_DYNAMIC(CTelvaMenuBtnCtrl, CBCGPButton)
IMPLEMENT_DYNAMIC(CTelvaMenuDlg, CDialog)

BEGIN_MESSAGE_MAP(CTelvaMenuBtnCtrl, CBCGPButton)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CTelvaMenuDlg, CDialog)
ON_WM_NCHITTEST()
ON_WM_PAINT()
ON_WM_ACTIVATE()
ON_WM_CTLCOLOR()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_MESSAGE(WM_TELVA_MENU_BUTTON_COMMAND, &CTelvaMenuDlg::OnChoose)
ON_MESSAGE(WM_TELVA_MENU_DEACTIVATED, &CTelvaMenuDlg::OnChoose)
END_MESSAGE_MAP()

namespace {

// Rows are 25 pixels high and their texts 25 pixels in from either side, below a margin of
// 16 pixels at the top and above one at the bottom; the icon of a row is 16 pixels.
constexpr double kRow = 25;
constexpr double kMargin = 16;
constexpr double kIcon = 16;

} // namespace

// ---- CTelvaMenuBtnCtrl ----

void CTelvaMenuBtnCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    CRect client;
    GetClientRect(&client);
    if (m_nCommand != -1 && client.PtInRect(point) && AfxGetMainWnd()) {
        if (CWnd* parent = GetParent())
            parent->PostMessage(WM_TELVA_MENU_BUTTON_COMMAND, 0, m_nCommand);
    }
    CBCGPButton::OnLButtonUp(nFlags, point);
}

// ---- CTelvaMenuDlg ----

CTelvaMenuDlg::CTelvaMenuDlg(CWnd* pParent) : CDialog(IDD_TELVA_MENU, pParent) {
    m_brHot.CreateSolidBrush(RGB(228, 239, 255));
    m_brBack.CreateSolidBrush(RGB(255, 255, 255));
    m_penNull.CreatePen(PS_NULL, 0, RGB(0, 0, 0));
    m_penFrame.CreatePen(PS_SOLID, 1, RGB(204, 204, 204));
}

CTelvaMenuDlg::~CTelvaMenuDlg() {
    m_brHot.DeleteObject();
    m_brBack.DeleteObject();
    m_penNull.DeleteObject();
    m_penFrame.DeleteObject();
    for (INT_PTR i = 0; i < m_arrCommands.GetSize(); ++i) {
        CommandParam* item = m_arrCommands[i];
        if (item->m_pButton) {
            if (item->m_pButton->GetSafeHwnd())
                item->m_pButton->DestroyWindow();
            delete item->m_pButton;
        }
        if (item->m_hToolTip && ::IsWindow(item->m_hToolTip))
            ::DestroyWindow(item->m_hToolTip);
        delete item;
    }
    m_arrCommands.RemoveAll();
}

BOOL CTelvaMenuDlg::AddCommand(int nCommandID, CString strText, int nState, CString strToolTip) {
    for (INT_PTR i = 0; i < m_arrCommands.GetSize(); ++i)
        if (m_arrCommands[i]->m_nCommandID == nCommandID)
            return FALSE;
    auto* item = new CommandParam;
    item->m_nCommandID = nCommandID;
    item->m_strText = strText;
    item->m_nState = nState;
    item->m_strToolTip = strToolTip;
    m_arrCommands.Add(item);
    return TRUE;
}

BOOL CTelvaMenuDlg::MarkCommand() {
    for (INT_PTR i = 0; i < m_arrCommands.GetSize(); ++i) {
        if (m_arrCommands[i]->m_nCommandID == TELVA_MENU_CHECK_UPDATES) {
            m_arrCommands[i]->m_nIconID = IDI_MENU_UPDATE_MARK;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CTelvaMenuDlg::Show(UINT nFlags, const POINT* pAnchor, CWnd* pTarget, LPARAM lParam, UINT uTextFormat) {
    m_hWndTarget = pTarget ? pTarget->GetSafeHwnd() : nullptr;
    m_lParam = lParam;
    m_nPopupFlags = static_cast<int>(nFlags);
    m_uTextFormat = uTextFormat;
    if (pAnchor)
        m_ptAnchor = *pAnchor;
    if (!Create(IDD_TELVA_MENU, pTarget))
        return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CTelvaMenuDlg::Popup(UINT nFlags, const POINT* pAnchor, CWnd* pTarget, LPARAM lParam) {
    return Show(nFlags, pAnchor, pTarget, lParam, 0);
}

BOOL CTelvaMenuDlg::PopupForWindow(const POINT* pAnchor, const SIZE* pMinSize, CWnd* pTarget) {
    if (pMinSize)
        m_sizeMin = *pMinSize;
    return Show(0, pAnchor, pTarget, 0, DT_CENTER);
}

BOOL CTelvaMenuDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_bWindowMade = TRUE;
    const double s = TelvaGetDpiScale();

    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_TELVA_MENU, dpi);
    m_font.CreateFont(TelvaScaled(-12, s), 0, 0, 0, 0, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");

    int widest = 0;
    if (HDC hdc = ::GetDC(m_hWnd)) {
        CDC* dc = CDC::FromHandle(hdc);
        CFont* old = dc->SelectObject(&m_font);
        for (INT_PTR i = 0; i < m_arrCommands.GetSize(); ++i) {
            CRect measured(0, 0, 0, 0);
            dc->DrawText(m_arrCommands[i]->m_strText, &measured, DT_CALCRECT | DT_SINGLELINE);
            widest = std::max<int>(widest, measured.Width());
        }
        dc->SelectObject(old);
        ::ReleaseDC(m_hWnd, hdc);
    }
    const int count = static_cast<int>(m_arrCommands.GetSize());
    const int height = static_cast<int>(count * kRow * s + 2 * kMargin * s);
    const int width = static_cast<int>(widest + 2 * kRow * s + 2);

    POINT anchor = m_ptAnchor;
    if (anchor.x == -1 || anchor.y == -1)
        ::GetCursorPos(&anchor);
    int x = anchor.x;
    if (m_nPopupFlags & kRightEdge)
        x -= width;
    else if (m_nPopupFlags & kCentre)
        x -= width / 2;
    int y = anchor.y;
    if (m_nPopupFlags & kBottomEdge)
        y -= height;
    // A larger minimum size enlarges the window, never the offsets from the anchor.
    SetWindowPos(nullptr, x, y, std::max<int>(width, m_sizeMin.cx), std::max<int>(height, m_sizeMin.cy),
                 SWP_SHOWWINDOW);

    CRect client;
    GetClientRect(&client);
    const int left = static_cast<int>(kRow * s + 1 + client.left);
    const int right = static_cast<int>(client.right - kRow * s);
    int top = static_cast<int>(client.top + kMargin * s);
    for (INT_PTR i = 0; i < m_arrCommands.GetSize(); ++i) {
        CommandParam* item = m_arrCommands[i];
        const int bottom = static_cast<int>(top + kRow * s);
        item->m_rcItem = RECT{left, top, right, bottom};
        if (!item->m_strToolTip.IsEmpty() && !item->m_hToolTip)
            item->m_hToolTip = TelvaUtils::CreateToolTip(m_hWnd, 0, item->m_strToolTip, nullptr,
                                                         RECT{client.left, top, client.right, bottom});
        if (item->m_nCommandID == TELVA_MENU_CHECK_UPDATES && item->m_nIconID > 0 && !item->m_pButton) {
            // The icon sits in the row's left margin, centred in the row's height.
            const int k = static_cast<int>((kRow * s - kIcon * s) * 0.5);
            const int t = static_cast<int>(top + (kRow * s - kIcon * s) * 0.5 - 2);
            const CRect place(k, t, static_cast<int>(k + kIcon * s), static_cast<int>(t + kIcon * s + 2));
            auto* button = new CTelvaMenuBtnCtrl;
            button->m_nCommand = item->m_nIconID;
            if (button->Create(L"", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_ICON, place, this,
                               TELVA_MENU_CHECK_UPDATES)) {
                const int size = TelvaScaled(kIcon, s);
                auto icon =
                    static_cast<HICON>(::LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(item->m_nIconID),
                                                    IMAGE_ICON, size, size, LR_SHARED));
                button->SetImage(icon, TRUE);
                button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
                button->m_bTransparent = TRUE;
                button->m_bDrawFocus = FALSE;
                button->SetMouseCursorHand();
                button->SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(),
                                     SWP_NOZORDER | SWP_NOACTIVATE);
                button->ShowWindow(SW_SHOW);
                item->m_pButton = button;
            } else {
                delete button;
            }
        }
        top = bottom;
    }
    return TRUE;
}

LRESULT CTelvaMenuDlg::OnNcHitTest(CPoint point) {
    const double s = TelvaGetDpiScale();
    CPoint pt = point;
    ScreenToClient(&pt);
    bool onButtonRow = false;
    for (INT_PTR i = 0; i < m_arrCommands.GetSize(); ++i) {
        CommandParam* item = m_arrCommands[i];
        const CRect row(item->m_rcItem);
        if (!CRect(1, row.top, static_cast<int>(row.right + kRow * s), row.bottom).PtInRect(pt))
            continue;
        m_rcOldHot = m_rcHot;
        m_rcHot = CRect(row.left > kRow * s ? static_cast<int>(row.left - kRow * s) : 1, row.top,
                        static_cast<int>(row.right + kRow * s), row.bottom);
        if (item->m_pButton) {
            m_pHotButton = item->m_pButton;
            onButtonRow = true;
        }
        if (m_rcHot != m_rcOldHot) {
            RedrawWindow(&m_rcOldHot, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            RedrawWindow(&m_rcHot, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
    }
    if (!onButtonRow && m_pHotButton) {
        // The button takes the white background again.
        CTelvaMenuBtnCtrl* button = m_pHotButton;
        m_pHotButton = nullptr;
        button->Invalidate(TRUE);
    }
    return CDialog::OnNcHitTest(point);
}

void CTelvaMenuDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CBrush* oldBrush = dc.SelectObject(&m_brBack);
    CPen* oldPen = dc.SelectObject(&m_penFrame);
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.Rectangle(&client);
    if (!m_rcHot.IsRectEmpty()) {
        dc.SelectObject(&m_penNull);
        dc.SelectObject(&m_brHot);
        dc.Rectangle(&m_rcHot);
    }
    dc.SetBkMode(TRANSPARENT);
    for (INT_PTR i = 0; i < m_arrCommands.GetSize(); ++i) {
        CommandParam* item = m_arrCommands[i];
        dc.SetTextColor((item->m_nState & (kStateGrey | kStateInactive)) ? RGB(192, 192, 192)
                                                                         : RGB(51, 51, 51));
        CRect text(item->m_rcItem);
        dc.DrawText(item->m_strText, &text, m_uTextFormat | DT_SINGLELINE | DT_VCENTER);
    }
    dc.SelectObject(oldFont);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void CTelvaMenuDlg::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CDialog::OnActivate(nState, pWndOther, bMinimized);
    if (nState == WA_INACTIVE)
        PostMessage(WM_TELVA_MENU_DEACTIVATED, 0, 0);
}

HBRUSH CTelvaMenuDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor == CTLCOLOR_DLG)
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    return static_cast<HBRUSH>(m_pHotButton ? m_brHot.GetSafeHandle() : m_brBack.GetSafeHandle());
}

void CTelvaMenuDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    CDialog::OnLButtonDown(nFlags, point);
    ChooseAtCursor();
}

void CTelvaMenuDlg::OnRButtonDown(UINT nFlags, CPoint point) {
    CDialog::OnRButtonDown(nFlags, point);
    ChooseAtCursor();
}

void CTelvaMenuDlg::ChooseAtCursor() {
    const double s = TelvaGetDpiScale();
    POINT pt{};
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    for (INT_PTR i = 0; i < m_arrCommands.GetSize(); ++i) {
        CommandParam* item = m_arrCommands[i];
        const CRect row(item->m_rcItem);
        const CRect hit(row.left > kRow * s ? static_cast<int>(row.left - kRow * s) : 0, row.top,
                        static_cast<int>(row.right + kRow * s), row.bottom);
        if (!hit.PtInRect(pt))
            continue;
        if (item->m_nState & kStateInactive)
            return;
        m_nChosenCommand = item->m_nCommandID;
        break;
    }
    DestroyWindow();
}

LRESULT CTelvaMenuDlg::OnChoose(WPARAM, LPARAM lParam) {
    m_nChosenCommand = static_cast<int>(lParam);
    DestroyWindow();
    return 0;
}

void CTelvaMenuDlg::PostNcDestroy() {
    if (!m_bWindowMade)
        return;
    const int chosen = m_nChosenCommand;
    const HWND target = m_hWndTarget;
    const LPARAM lParam = m_lParam;
    m_font.DeleteObject();
    if (g_pTelvaMenuDlg == this)
        g_pTelvaMenuDlg = nullptr;
    delete this;
    // Only now, so the target may open another menu when it handles the result.
    if (target)
        ::PostMessageW(target, WM_TELVA_MENU_COMMAND, static_cast<WPARAM>(chosen), lParam);
}
