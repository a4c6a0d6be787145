#include "ResizableDialog.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr UINT kScrolledMessage = WM_USER + 1040; // told to the dialog after each scroll step
constexpr int kSizeBoxId = 0xEA20;

} // namespace

BEGIN_MESSAGE_MAP(CResizableDialog, CDialog)
ON_WM_NCHITTEST()
ON_WM_GETMINMAXINFO()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CResizableDialog::CResizableDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : CDialog(nIDTemplate, pParentWnd),
      m_sizeGrip(::GetSystemMetrics(SM_CXVSCROLL), ::GetSystemMetrics(SM_CYHSCROLL)) {}

CResizableDialog::~CResizableDialog() = default;

CRect CResizableDialog::ChildRect(HWND hChild) const {
    CRect rc;
    ::GetWindowRect(hChild, &rc);
    ScreenToClient(&rc);
    return rc;
}

BOOL CResizableDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    m_nHorzPos = 0;
    m_nVertPos = 0;
    GetClientRect(&m_rcLayout);
    m_rcGrip = CRect(m_rcLayout.right - m_sizeGrip.cx, m_rcLayout.bottom - m_sizeGrip.cy, m_rcLayout.right,
                     m_rcLayout.bottom);
    CRect rcWindow;
    GetWindowRect(&rcWindow);
    m_sizeMinTrack = CSize(rcWindow.Width(), rcWindow.Height());
    m_bInitDone = TRUE;
    return TRUE;
}

void CResizableDialog::AddAnchor(UINT nID, int tlx, int tly, int brx, int bry, BOOL bAlways, BOOL bKeepSize) {
    HWND hWnd = nullptr;
    GetDlgItem(static_cast<int>(nID), &hWnd);
    if (hWnd)
        AddAnchor(hWnd, tlx, tly, brx, bry, bAlways, bKeepSize);
}

void CResizableDialog::AddAnchor(HWND hWnd, int tlx, int tly, int brx, int bry, BOOL bAlways,
                                 BOOL bKeepSize) {
    if (!hWnd)
        return;
    std::erase_if(m_anchors, [hWnd](const std::unique_ptr<Anchor>& a) { return a->hWnd == hWnd; });

    auto anchor = std::make_unique<Anchor>();
    anchor->hWnd = hWnd;
    anchor->bAlways = bAlways;
    anchor->bKeepSize = bKeepSize;

    WCHAR className[261] = {};
    ::GetClassNameW(hWnd, className, 260);
    for (WCHAR* p = className; *p; ++p)
        *p = static_cast<WCHAR>(std::towupper(static_cast<wint_t>(*p)));
    const CString name(className);
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_STYLE));
    if (name == L"BUTTON") {
        // Check boxes, radio buttons and group boxes overlap their neighbours when they move.
        if (style & 0x7)
            ::SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>(style | WS_CLIPSIBLINGS));
    } else if (name == L"LISTBOX") {
        anchor->bListBox = TRUE;
    } else if (name == L"STATIC") {
        const DWORD type = style & 0x1F;
        if (type != SS_SIMPLE)
            anchor->bRefresh = TRUE;
        else
            anchor->bRefresh =
                (style & SS_CENTERIMAGE) || type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    }

    CRect rcClient;
    GetClientRect(&rcClient);
    const int W = rcClient.Width();
    const int H = rcClient.Height();
    const CRect rc = ChildRect(hWnd);
    if (brx == -1 && bry == -1) {
        brx = tlx;
        bry = tly;
    }
    anchor->tlx = tlx;
    anchor->tly = tly;
    anchor->brx = brx;
    anchor->bry = bry;
    anchor->tlMarginX = rc.left - tlx * W / 100;
    anchor->tlMarginY = rc.top - tly * H / 100;
    anchor->brMarginX = rc.right - brx * W / 100;
    anchor->brMarginY = rc.bottom - bry * H / 100;
    anchor->rcClient = rcClient;
    m_anchors.push_back(std::move(anchor));
}

void CResizableDialog::Overflow(const CRect& rcClient, int& horz, int& vert) const {
    horz = (m_rcLayout.Width() - rcClient.Width() + 1) / kHorzUnit;
    vert = (m_rcLayout.Height() - rcClient.Height() + 1) / kVertUnit;
}

void CResizableDialog::UpdateScrollRange() {
    CRect rcClient;
    GetClientRect(&rcClient);
    int horz = 0;
    int vert = 0;
    Overflow(rcClient, horz, vert);
    m_nVertOverflow = vert;
    m_nHorzMax = std::max(horz, 0);
    m_nVertMax = std::max(vert, 0);

    if (m_bHorzScroll) {
        const int lowered = m_nHorzPos > m_nHorzMax ? m_nHorzPos - m_nHorzMax : 0;
        m_nHorzPos -= lowered;
        SetScrollRange(SB_HORZ, 0, m_nHorzMax, FALSE);
        if (lowered)
            ScrollWindow(lowered * kHorzUnit, 0);
        SetScrollPos(SB_HORZ, m_nHorzPos, TRUE);
    } else if (m_nHorzPos > m_nHorzMax) {
        m_nHorzPos = m_nHorzMax;
    }
    if (m_bVertScroll) {
        const int lowered = m_nVertPos > m_nVertMax ? m_nVertPos - m_nVertMax : 0;
        m_nVertPos -= lowered;
        SetScrollRange(SB_VERT, 0, m_nVertMax, FALSE);
        if (lowered)
            ScrollWindow(0, lowered * kVertUnit);
        SetScrollPos(SB_VERT, m_nVertPos, TRUE);
    } else if (m_nVertPos > m_nVertMax) {
        m_nVertPos = m_nVertMax;
    }

    if (!IsZoomed()) {
        if (CWnd* sizeBox = GetDlgItem(kSizeBoxId)) {
            CRect rc;
            sizeBox->GetWindowRect(&rc);
            sizeBox->SetWindowPos(nullptr, rcClient.right - rc.Width(), rcClient.bottom - rc.Height(), 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

void CResizableDialog::ScrollToOrigin(BOOL bHorizontal, BOOL bVertical) {
    if (bHorizontal) {
        if (m_nHorzPos)
            ScrollWindow(m_nHorzPos * kHorzUnit, 0);
        m_nHorzPos = 0;
        SetScrollPos(SB_HORZ, 0, TRUE);
    }
    if (bVertical) {
        if (m_nVertPos)
            ScrollWindow(0, m_nVertPos * kVertUnit);
        m_nVertPos = 0;
        SetScrollPos(SB_VERT, 0, TRUE);
    }
}

void CResizableDialog::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    if (nType == SIZE_MAXSHOW || nType == SIZE_MAXHIDE || !m_bInitDone)
        return;
    CRect rcClient;
    GetClientRect(&rcClient);
    int horz = 0;
    int vert = 0;
    Overflow(rcClient, horz, vert);
    const BOOL horzToggled = (m_nHorzMax == 0) != (std::max(horz, 0) == 0);
    const BOOL vertToggled = (m_nVertMax == 0) != (std::max(vert, 0) == 0);
    if (horzToggled || vertToggled)
        ScrollToOrigin(horzToggled, vertToggled);
    UpdateScrollRange();
    LayoutChildren();
    if (horzToggled || vertToggled) {
        Invalidate(TRUE);
        UpdateData(TRUE);
    }
}

void CResizableDialog::LayoutChildren() {
    CRect rcClient;
    GetClientRect(&rcClient);
    const int W = rcClient.Width();
    const int H = rcClient.Height();
    const bool bothScroll = m_nHorzMax > 0 && m_nVertMax > 0;
    HDWP hdwp = ::BeginDeferWindowPos(static_cast<int>(m_anchors.size()));
    for (const std::unique_ptr<Anchor>& a : m_anchors) {
        if (bothScroll && !a->bAlways && !a->bKeepSize)
            continue;
        const CRect rcOld = ChildRect(a->hWnd);
        CRect rc = rcOld;
        if (m_nVertMax == 0 || a->bAlways) {
            rc.top = H * a->tly / 100 + a->tlMarginY;
            rc.bottom = H * a->bry / 100 + a->brMarginY;
        } else if (a->bKeepSize) {
            const int h0 = a->rcClient.Height();
            rc.bottom = rc.top + (h0 * a->bry / 100 + a->brMarginY - h0 * a->tly / 100 - a->tlMarginY);
        }
        if (m_nHorzMax == 0 || a->bAlways) {
            rc.left = W * a->tlx / 100 + a->tlMarginX;
            rc.right = W * a->brx / 100 + a->brMarginX;
        } else if (a->bKeepSize) {
            const int w0 = a->rcClient.Width();
            rc.right = rc.left + (w0 * a->brx / 100 + a->brMarginX - w0 * a->tlx / 100 - a->tlMarginX);
        }
        if (rc == rcOld)
            continue;
        UINT flags = SWP_NOCOPYBITS | SWP_SHOWWINDOW;
        if (a->bKeepSize)
            flags |= SWP_NOMOVE;
        bool moveNow = a->bRefresh;
        if (a->bListBox) {
            CWnd* list = CWnd::FromHandle(a->hWnd);
            const int limit = list->GetScrollLimit(SB_HORZ);
            const int pos = ::GetScrollPos(a->hWnd, SB_HORZ);
            if (limit > 0 && pos > limit - (rc.Width() - rcOld.Width()))
                moveNow = true;
        }
        if (moveNow) {
            ::ShowWindow(a->hWnd, SW_HIDE);
            ::SetWindowPos(a->hWnd, nullptr, rc.left, rc.top, rc.Width(), rc.Height(), flags);
        }
        if (hdwp)
            hdwp = ::DeferWindowPos(hdwp, a->hWnd, nullptr, rc.left, rc.top, rc.Width(), rc.Height(),
                                    flags | SWP_NOZORDER);
    }
    InvalidateRect(&m_rcGrip, TRUE);
    m_rcGrip = CRect(rcClient.right - m_sizeGrip.cx, rcClient.bottom - m_sizeGrip.cy, rcClient.right,
                     rcClient.bottom);
    InvalidateRect(&m_rcGrip, TRUE);
    if (hdwp)
        ::EndDeferWindowPos(hdwp);
}

LRESULT CResizableDialog::OnNcHitTest(CPoint point) {
    CPoint client = point;
    ScreenToClient(&client);
    if (m_bGrip && client.x >= 0 && client.y >= 0 && m_rcGrip.PtInRect(client))
        return HTBOTTOMRIGHT;
    return CDialog::OnNcHitTest(point);
}

void CResizableDialog::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    if (m_bInitDone && m_bMinTrack) {
        lpMMI->ptMinTrackSize.x = m_sizeMinTrack.cx;
        lpMMI->ptMinTrackSize.y = m_sizeMinTrack.cy;
    }
}

void CResizableDialog::OnDestroy() {
    CDialog::OnDestroy();
}

void CResizableDialog::OnPaint() {
    // Nothing is drawn: the corner acts as a grip without showing one.
    CPaintDC dc(this);
}

void CResizableDialog::Scroll(int nBar, UINT nSBCode, UINT nPos) {
    const bool vert = nBar == SB_VERT;
    int& pos = vert ? m_nVertPos : m_nHorzPos;
    const int max = vert ? m_nVertMax : m_nHorzMax;
    const int page = vert ? std::max(m_nVertOverflow, 1) : 8;
    int step = 0;
    switch (nSBCode) {
    case SB_LINEUP:
        step = -1;
        break;
    case SB_LINEDOWN:
        step = 1;
        break;
    case SB_PAGEUP:
        step = -page;
        break;
    case SB_PAGEDOWN:
        step = page;
        break;
    case SB_THUMBTRACK:
        step = static_cast<int>(nPos) - pos;
        break;
    case SB_TOP:
        step = -pos;
        break;
    case SB_BOTTOM:
        step = max - pos;
        break;
    default:
        break;
    }
    step = std::clamp(pos + step, 0, std::max(max, 0)) - pos;
    if (step) {
        pos += step;
        if (vert)
            ScrollWindow(0, -step * kVertUnit);
        else
            ScrollWindow(-step * kHorzUnit, 0);
        SetScrollPos(nBar, pos, TRUE);
    }
}

void CResizableDialog::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    Scroll(SB_HORZ, nSBCode, nPos);
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
    PostMessage(kScrolledMessage);
}

void CResizableDialog::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    Scroll(SB_VERT, nSBCode, nPos);
    CDialog::OnVScroll(nSBCode, nPos, pScrollBar);
    PostMessage(kScrolledMessage);
}

// ---- CBkDialogST ----

BEGIN_MESSAGE_MAP(CBkDialogST, CResizableDialog)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CBkDialogST::~CBkDialogST() {
    if (m_hRegion) {
        if (m_hWnd)
            SetWindowRgn(nullptr, FALSE);
        ::DeleteObject(m_hRegion);
    }
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
}

BOOL CBkDialogST::OnEraseBkgnd(CDC* pDC) {
    const BOOL result = CResizableDialog::OnEraseBkgnd(pDC);
    if (!m_hBitmap)
        return result;
    CRect rc;
    GetClientRect(&rc);
    CDC memDC;
    memDC.CreateCompatibleDC(pDC);
    CBitmap offscreen;
    offscreen.CreateCompatibleBitmap(pDC, rc.Width(), rc.Height());
    CBitmap* oldOffscreen = memDC.SelectObject(&offscreen);
    memDC.FillSolidRect(&rc, pDC->GetBkColor());
    DrawBitmap(&memDC, rc);
    pDC->BitBlt(0, 0, rc.Width(), rc.Height(), &memDC, 0, 0, SRCCOPY);
    OnBackgroundDrawn(&memDC);
    memDC.SelectObject(oldOffscreen);
    return result;
}

void CBkDialogST::DrawBitmap(CDC* pDC, const CRect& rc) {
    const int bw = m_nBitmapWidth;
    const int bh = m_nBitmapHeight;
    if (bw <= 0 || bh <= 0)
        return;
    CDC bmpDC;
    bmpDC.CreateCompatibleDC(pDC);
    HGDIOBJ old = ::SelectObject(bmpDC.GetSafeHdc(), m_hBitmap);
    auto put = [&](int x, int y) { pDC->BitBlt(x, y, bw, bh, &bmpDC, 0, 0, SRCCOPY); };
    const int W = rc.Width();
    const int H = rc.Height();
    switch (m_byMode) {
    case 0:
        for (int y = 0; y < H; y += bh)
            for (int x = 0; x < W; x += bw)
                put(x, y);
        break;
    case 1:
        put((W - bw) / 2, (H - bh) / 2);
        break;
    case 2:
        pDC->StretchBlt(0, 0, W, H, &bmpDC, 0, 0, bw, bh, SRCCOPY);
        break;
    case 3:
        for (int x = 0; x < W; x += bw)
            put(x, 0);
        break;
    case 4:
        for (int x = 0; x < W; x += bw)
            put(x, H - bh);
        break;
    case 5:
        for (int y = 0; y < H; y += bh)
            put(0, y);
        break;
    case 6:
        for (int y = 0; y < H; y += bh)
            put(W - bw, y);
        break;
    case 7:
        put(0, 0);
        break;
    case 8:
        put(W - bw, 0);
        break;
    case 9:
        put((W - bw) / 2, 0);
        break;
    case 10:
        put(0, H - bh);
        break;
    case 11:
        put(W - bw, H - bh);
        break;
    case 12:
        put((W - bw) / 2, H - bh);
        break;
    default:
        break;
    }
    ::SelectObject(bmpDC.GetSafeHdc(), old);
}

void CBkDialogST::OnSize(UINT nType, int cx, int cy) {
    CResizableDialog::OnSize(nType, cx, cy);
    if (m_hBitmap)
        Invalidate(TRUE);
}

void CBkDialogST::OnLButtonDown(UINT nFlags, CPoint point) {
    if (m_bEasyMove)
        PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    CResizableDialog::OnLButtonDown(nFlags, point);
}
