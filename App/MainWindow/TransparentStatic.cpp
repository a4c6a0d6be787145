#include "TransparentStatic.h"

#include "TelvaUtils.h"

#include "UserControls.h"
#include "WinApp.h"

IMPLEMENT_DYNAMIC(CTransparentStatic, CStatic)
IMPLEMENT_DYNAMIC(CTransparentPic, CStatic)
IMPLEMENT_DYNAMIC(CTransparentProgressCtrl, CStatic)

BEGIN_MESSAGE_MAP(CTransparentStatic, CStatic)
ON_WM_LBUTTONDOWN()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CTransparentPic, CStatic)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CTransparentProgressCtrl, CStatic)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

// The flat statics draw themselves whatever type their template gave them.
bool MakeOwnerDrawn(CREATESTRUCT& cs) {
    cs.style =
        static_cast<LONG>((static_cast<DWORD>(cs.style) & ~static_cast<DWORD>(SS_TYPEMASK)) | SS_OWNERDRAW);
    return true;
}

void InvalidateIfShown(CWnd& wnd, BOOL erase) {
    if (wnd.GetSafeHwnd())
        wnd.Invalidate(erase);
}

} // namespace

// ---- CTransparentStatic ----

CTransparentStatic::CTransparentStatic()
    : m_clrText(::GetSysColor(COLOR_BTNHIGHLIGHT)), m_clrFrame(::GetSysColor(COLOR_BTNSHADOW)) {}

CTransparentStatic::~CTransparentStatic() {
    if (m_hToolTip && ::IsWindow(m_hToolTip))
        ::DestroyWindow(m_hToolTip);
    m_hToolTip = nullptr;
}

BOOL CTransparentStatic::PreCreateWindow(CREATESTRUCT& cs) {
    return CStatic::PreCreateWindow(cs) && MakeOwnerDrawn(cs);
}

void CTransparentStatic::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW);
}

void CTransparentStatic::SetTextColor(COLORREF clr) {
    m_clrText = clr == CLR_DEFAULT ? ::GetSysColor(COLOR_BTNHIGHLIGHT) : clr;
    InvalidateIfShown(*this, FALSE);
}

void CTransparentStatic::SetFrameColor(COLORREF clr) {
    m_clrFrame = clr == CLR_DEFAULT ? ::GetSysColor(COLOR_BTNSHADOW) : clr;
    InvalidateIfShown(*this, FALSE);
}

void CTransparentStatic::SetText(LPCTSTR lpszText, BOOL bTip, const RECT* pTipRect) {
    m_strTip = lpszText ? lpszText : L"";
    if (!GetSafeHwnd())
        return;
    // One repaint for the new text, not one for the erase and one for the text.
    SendMessage(WM_SETREDRAW, FALSE);
    SetWindowText(m_strTip);
    SendMessage(WM_SETREDRAW, TRUE);
    Invalidate(FALSE);
    if (bTip && pTipRect)
        UpdateToolTip(bTip, pTipRect);
}

void CTransparentStatic::UpdateToolTip(BOOL bTip, const RECT* rect) {
    if (!bTip || !rect || !GetSafeHwnd())
        return;
    CRect measured(0, 0, 0, 0);
    {
        CClientDC dc(this);
        CFont* old = dc.SelectObject(GetFont());
        dc.DrawText(m_strTip, &measured, DT_CALCRECT);
        dc.SelectObject(old);
    }
    CRect client;
    GetClientRect(&client);
    if (measured.Width() <= client.Width()) {
        if (m_hToolTip) {
            ::DestroyWindow(m_hToolTip);
            m_hToolTip = nullptr;
        }
        return;
    }
    if (m_hToolTip)
        ::SendMessageW(m_hToolTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&m_tiTip));
    if (!m_hToolTip) {
        CWnd* parent = GetParent();
        m_hToolTip =
            TelvaUtils::CreateToolTip(parent ? parent->GetSafeHwnd() : nullptr, 0, m_strTip, &m_tiTip, *rect);
        return;
    }
    m_tiTip.lpszText = const_cast<LPWSTR>(m_strTip.GetString());
    ::SendMessageW(m_hToolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&m_tiTip));
    m_tiTip.rect = *rect;
    ::SendMessageW(m_hToolTip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&m_tiTip));
}

void CTransparentStatic::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* dc = CDC::FromHandle(lpDrawItemStruct->hDC);
    const CRect rect(lpDrawItemStruct->rcItem);
    CPen pen(PS_SOLID, 1, m_clrFrame);
    CBrush fill;
    if (m_clrBack != CLR_DEFAULT)
        fill.CreateSolidBrush(m_clrBack);
    CPen* oldPen = dc->SelectObject(&pen);
    CGdiObject* oldBrush =
        m_clrBack != CLR_DEFAULT ? dc->SelectObject(&fill) : dc->SelectStockObject(NULL_BRUSH);
    if (m_bLine) {
        dc->MoveTo(rect.left, rect.top);
        if (m_bVertical)
            dc->LineTo(rect.left, rect.bottom);
        else
            dc->LineTo(rect.right, rect.top);
    } else {
        dc->RoundRect(rect.left, rect.top, rect.right, rect.bottom, 0, 0);
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);

    CFont* oldFont = dc->SelectObject(GetFont());
    dc->SetTextColor(m_clrText);
    dc->SetBkMode(TRANSPARENT);
    UINT format = m_bSingleLine ? (m_uEllipsis | DT_SINGLELINE) : DT_WORDBREAK;
    // The window style carries the owner-drawn type (13), so a control without its own
    // alignment shows its text centred both ways.
    const int align = m_nAlign == -1 ? static_cast<int>(GetStyle()) : m_nAlign;
    if (align & 1)
        format |= DT_CENTER;
    else if (align & 2)
        format |= DT_RIGHT;
    if (align & 4)
        format |= DT_VCENTER;
    CString text;
    GetWindowText(text);
    CRect textRect = rect;
    dc->DrawText(text, &textRect, format);
    dc->SelectObject(oldFont);
}

void CTransparentStatic::OnLButtonDown(UINT, CPoint) {
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_TELVA_STATIC_CLICKED, 0, reinterpret_cast<LPARAM>(this));
}

BOOL CTransparentStatic::OnEraseBkgnd(CDC*) {
    Invalidate(FALSE);
    if (m_bNotifyErase) {
        if (CWnd* parent = GetParent())
            parent->PostMessage(WM_TELVA_STATIC_ERASE, 0, reinterpret_cast<LPARAM>(this));
        return FALSE;
    }
    return TRUE;
}

// ---- CTransparentPic ----

void CTransparentPic::SetIcon(UINT nIconID, int cx, int cy) {
    const bool changed = m_nIconID != static_cast<int>(nIconID);
    if (GetSafeHwnd())
        ModifyStyle(SS_ICON, 0);
    m_nIconID = static_cast<int>(nIconID);
    m_cxIcon = cx;
    m_cyIcon = cy;
    if (GetSafeHwnd() && changed)
        Invalidate(TRUE);
}

BOOL CTransparentPic::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CTransparentPic::OnPaint() {
    CPaintDC dc(this);
    if (!m_nIconID)
        return;
    auto icon = static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIconID),
                                                IMAGE_ICON, m_cxIcon, m_cyIcon, LR_DEFAULTCOLOR));
    if (!icon)
        return;
    CRect client;
    GetClientRect(&client);
    dc.DrawState(client.TopLeft(), CSize(m_cxIcon, m_cyIcon), icon, DST_ICON);
    ::DestroyIcon(icon);
}

// ---- CTransparentProgressCtrl ----

BOOL CTransparentProgressCtrl::PreCreateWindow(CREATESTRUCT& cs) {
    return CStatic::PreCreateWindow(cs) && MakeOwnerDrawn(cs);
}

void CTransparentProgressCtrl::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW);
}

void CTransparentProgressCtrl::SetBarColor(COLORREF clr) {
    m_clrBar = clr;
    InvalidateIfShown(*this, FALSE);
}

void CTransparentProgressCtrl::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* dc = CDC::FromHandle(lpDrawItemStruct->hDC);
    const CRect rect(lpDrawItemStruct->rcItem);
    const int width = rect.Width();
    const int split = m_nPos < 1 ? 0 : m_nPos * width / 100;
    CPen pen(PS_SOLID, 1, m_clrTrack);
    CPen* oldPen = dc->SelectObject(&pen);
    if (split > 0) {
        CBrush bar(m_clrBar);
        CBrush* old = dc->SelectObject(&bar);
        dc->RoundRect(rect.left, rect.top, rect.left + split, rect.bottom, 0, 0);
        dc->SelectObject(old);
    }
    if (width - split > 0) {
        CBrush track(m_clrTrack);
        CBrush* old = dc->SelectObject(&track);
        dc->RoundRect(rect.left + split, rect.top, rect.right, rect.bottom, 0, 0);
        dc->SelectObject(old);
    }
    dc->SelectObject(oldPen);
}

BOOL CTransparentProgressCtrl::OnEraseBkgnd(CDC*) {
    Invalidate(FALSE);
    return TRUE;
}
