#include "KestEditVC.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CKestEditVC, CEdit)

BEGIN_MESSAGE_MAP(CKestEditVC, CEdit)
ON_WM_NCCALCSIZE()
ON_WM_NCPAINT()
ON_WM_GETDLGCODE()
ON_WM_ENABLE()
ON_WM_CTLCOLOR_REFLECT()
ON_WM_LBUTTONDOWN()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

namespace {

void KeepOnce(int& member, int value) {
    if (member == 0)
        member = value;
}

} // namespace

CKestEditVC::CKestEditVC() {
    m_brBack.CreateSolidBrush(RGB(255, 255, 255));
}

CKestEditVC::~CKestEditVC() {
    m_brBack.DeleteObject();
}

void CKestEditVC::RecalcFrame() {
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
}

void CKestEditVC::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* lpncsp) {
    int textHeight = 0;
    if (HDC dc = ::GetDC(m_hWnd)) {
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
        HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
        RECT sample{0, 0, 0, 0};
        ::DrawTextW(dc, L"Ky", 2, &sample, DT_CALCRECT);
        textHeight = sample.bottom - sample.top;
        if (old)
            ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
    }
    CRect client, window;
    GetClientRect(&client);
    ClientToScreen(&client);
    GetWindowRect(&window);
    // A box lower than its text gets no margin rather than a negative one.
    const int pad = std::max(0, (client.Height() - textHeight) / 2);
    const int borderX = ((window.right - client.right) + (client.left - window.left)) / 2;
    const int borderY = ((window.bottom - client.bottom) + (client.top - window.top)) / 2;
    KeepOnce(m_nTextHeight, textHeight);
    KeepOnce(m_nPadY, pad);
    KeepOnce(m_nBorderX, borderX);
    KeepOnce(m_nBorderY, borderY);

    RECT& r = lpncsp->rgrc[0];
    r.top += m_nPadY;
    r.bottom -= m_nPadY;
    r.left += m_nBorderX;
    r.right -= m_nBorderX;
}

void CKestEditVC::OnNcPaint() {
    Default();
    CRect window;
    GetWindowRect(&window);
    window.OffsetRect(-window.left, -window.top);
    const int w = window.Width(), h = window.Height(), t = m_nTextHeight;
    m_rcNcUpper = RECT{m_nBorderX, m_nBorderY, w - 2, h - t - m_nBorderY - m_nPadY};
    m_rcNcLower = RECT{m_nBorderX, t + m_nBorderY + m_nPadY, w - 2, h - m_nBorderY};
    HDC dc = ::GetWindowDC(m_hWnd);
    if (!dc)
        return;
    ::FillRect(dc, &m_rcNcUpper, static_cast<HBRUSH>(m_brBack.GetSafeHandle()));
    ::FillRect(dc, &m_rcNcLower, static_cast<HBRUSH>(m_brBack.GetSafeHandle()));
    HBRUSH frame = ::CreateSolidBrush(m_clrFrame);
    ::FrameRect(dc, &window, frame);
    ::DeleteObject(frame);
    ::ReleaseDC(m_hWnd, dc);
}

UINT CKestEditVC::OnGetDlgCode() {
    if (::IsRectEmpty(&m_rcNcUpper))
        RecalcFrame();
    return static_cast<UINT>(Default());
}

void CKestEditVC::OnEnable(BOOL) {
    Default();
    RecalcFrame();
}

HBRUSH CKestEditVC::CtlColor(CDC* pDC, UINT) {
    pDC->SetTextColor(m_clrText);
    pDC->SetBkColor(m_clrBack);
    return static_cast<HBRUSH>(m_brBack.GetSafeHandle());
}

void CKestEditVC::OnLButtonDown(UINT, CPoint) {
    Default();
    if (HWND parent = ::GetParent(m_hWnd))
        ::PostMessageW(parent, WM_TELVA_EDIT_CLICKED, 0, GetDlgCtrlID());
}

void CKestEditVC::OnSetFocus(CWnd*) {
    Default();
    Invalidate(FALSE);
}

void CKestEditVC::OnKillFocus(CWnd*) {
    Default();
    Invalidate(FALSE);
}
