#include "MFCButton.h"

#include "UserShell.h"
#include "WinApp.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CMFCButton, CButton)
IMPLEMENT_DYNCREATE(CBCGPButton, CMFCButton)
IMPLEMENT_DYNCREATE(CMFCLinkCtrl, CMFCButton)

BEGIN_MESSAGE_MAP(CMFCButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_SETCURSOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

SIZE ImageSizeOf(HANDLE image, bool icon) {
    if (!image)
        return SIZE{0, 0};
    if (icon) {
        ICONINFO info{};
        if (!GetIconInfo(static_cast<HICON>(image), &info))
            return SIZE{0, 0};
        BITMAP bm{};
        HBITMAP colour = info.hbmColor ? info.hbmColor : info.hbmMask;
        GetObjectW(colour, sizeof(bm), &bm);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        // A mask-only icon holds its image and mask one above the other.
        return SIZE{bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
    }
    BITMAP bm{};
    GetObjectW(image, sizeof(bm), &bm);
    return SIZE{bm.bmWidth, bm.bmHeight};
}

void Destroy(HANDLE image, bool icon) {
    if (!image)
        return;
    if (icon)
        DestroyIcon(static_cast<HICON>(image));
    else
        DeleteObject(image);
}

HANDLE LoadButtonBitmap(UINT id) {
    if (!id)
        return nullptr;
    return LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
}

} // namespace

void CMFCButton::ImageSet::Clear() {
    if (owned) {
        Destroy(normal, icons);
        Destroy(hot, icons);
        Destroy(disabled, icons);
    }
    *this = ImageSet{};
}

CMFCButton::CMFCButton() = default;

CMFCButton::~CMFCButton() {
    m_image.Clear();
    m_checked.Clear();
}

void CMFCButton::Set(ImageSet& set, HANDLE normal, HANDLE hot, HANDLE disabled, bool icons, bool owned) {
    set.Clear();
    set.normal = normal;
    set.hot = hot;
    set.disabled = disabled;
    set.icons = icons;
    set.owned = owned;
    if (m_hWnd)
        Invalidate();
}

void CMFCButton::SetImage(HICON hIcon, BOOL bAutoDestroy, HICON hIconHot, HICON hIconDisabled, BOOL) {
    Set(m_image, hIcon, hIconHot, hIconDisabled, true, bAutoDestroy != FALSE);
}

void CMFCButton::SetImage(HBITMAP hBitmap, BOOL bAutoDestroy, HBITMAP hBitmapHot, BOOL,
                          HBITMAP hBitmapDisabled) {
    Set(m_image, hBitmap, hBitmapHot, hBitmapDisabled, false, bAutoDestroy != FALSE);
}

void CMFCButton::SetImage(UINT uiBmpResId, UINT uiBmpHotResId, UINT uiBmpDsblResID) {
    Set(m_image, LoadButtonBitmap(uiBmpResId), LoadButtonBitmap(uiBmpHotResId),
        LoadButtonBitmap(uiBmpDsblResID), false, true);
}

void CMFCButton::SetCheckedImage(HICON hIcon, BOOL bAutoDestroy, HICON hIconHot, HICON hIconDisabled, BOOL) {
    Set(m_checked, hIcon, hIconHot, hIconDisabled, true, bAutoDestroy != FALSE);
}

void CMFCButton::SetCheckedImage(HBITMAP hBitmap, BOOL bAutoDestroy, HBITMAP hBitmapHot, BOOL,
                                 HBITMAP hBitmapDisabled) {
    Set(m_checked, hBitmap, hBitmapHot, hBitmapDisabled, false, bAutoDestroy != FALSE);
}

void CMFCButton::SetCheckedImage(UINT uiBmpResId, UINT uiBmpHotResId, UINT uiBmpDsblResID) {
    Set(m_checked, LoadButtonBitmap(uiBmpResId), LoadButtonBitmap(uiBmpHotResId),
        LoadButtonBitmap(uiBmpDsblResID), false, true);
}

CSize CMFCButton::GetImageSize() const {
    return CSize(ImageSizeOf(m_image.normal, m_image.icons));
}

void CMFCButton::SetFaceColor(COLORREF crFace, BOOL bRedraw) {
    m_clrFace = crFace;
    if (bRedraw && m_hWnd)
        Invalidate();
}

void CMFCButton::SetMouseCursorHand() {
    m_hCursor = ::LoadCursorW(nullptr, IDC_HAND);
}

void CMFCButton::SetTooltip(LPCWSTR lpszToolTipText) {
    m_strTooltip = lpszToolTipText ? lpszToolTipText : L"";
    if (!m_hWnd)
        return;
    if (m_strTooltip.IsEmpty()) {
        if (m_wndToolTip.GetSafeHwnd())
            m_wndToolTip.DelTool(this);
        return;
    }
    if (!m_wndToolTip.GetSafeHwnd()) {
        if (!m_wndToolTip.Create(this, TTS_ALWAYSTIP))
            return;
        m_wndToolTip.Activate(TRUE);
    }
    TTTOOLINFOW existing{};
    if (m_wndToolTip.GetToolInfo(existing, this))
        m_wndToolTip.UpdateTipText(m_strTooltip, this);
    else
        m_wndToolTip.AddTool(this, m_strTooltip);
}

CSize CMFCButton::SizeToContent(BOOL bCalcOnly) {
    CClientDC dc(this);
    CFont* old = SelectFont(&dc);
    CString text;
    GetWindowText(text);
    CRect rectText(0, 0, 0, 0);
    dc.DrawText(text, &rectText, DT_SINGLELINE | DT_CALCRECT);
    dc.SelectObject(old);
    const CSize image = GetImageSize();
    const int iw = image.cx, ih = image.cy;
    CSize size;
    if (m_bTopImage) {
        size.cx = std::max<int>(rectText.Width(), iw) + 2 * GetImageHorzMargin();
        size.cy = rectText.Height() + ih + 3 * GetVertMargin();
    } else {
        size.cx = rectText.Width() + iw + GetImageHorzMargin() * (iw ? 3 : 2);
        size.cy = std::max<int>(rectText.Height(), ih) + 2 * GetVertMargin();
    }
    if (!bCalcOnly)
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return size;
}

// ---- drawing ----

void CMFCButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
    CDC* pDC = CDC::FromHandle(lpDIS->hDC);
    CRect rectClient(lpDIS->rcItem);
    UINT uiState = lpDIS->itemState;
    // The button's own pushed state is the one the drawing shows (also while the mouse is
    // away from it with the button held, where the window's own state says released).
    if (m_bPushed && m_bHighlighted)
        uiState |= ODS_SELECTED;
    int saved = pDC->SaveDC();
    OnFillBackground(pDC, rectClient);
    OnDrawBorder(pDC, rectClient, uiState);
    // A check box or radio button that is not push-like has its box or circle at the left;
    // the content gets what lies beside it.
    if ((m_bCheckButton || m_bRadioButton) && !(GetStyle() & BS_PUSHLIKE))
        rectClient = DrawCheckGlyph(pDC, rectClient, uiState);
    OnDraw(pDC, rectClient, uiState);
    if (m_bDrawFocus && (uiState & ODS_FOCUS))
        OnDrawFocusRect(pDC, rectClient);
    pDC->RestoreDC(saved);
}

CRect CMFCButton::DrawCheckGlyph(CDC* pDC, const CRect& rect, UINT uiState) {
    int side = GetSystemMetrics(SM_CXMENUCHECK);
    CRect box(rect.left, rect.top + (rect.Height() - side) / 2, rect.left + side, 0);
    box.bottom = box.top + side;
    UINT state = (m_bRadioButton ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) | (m_bChecked ? DFCS_CHECKED : 0) |
                 ((uiState & ODS_DISABLED) ? DFCS_INACTIVE : 0) | (IsPressed() ? DFCS_PUSHED : 0);
    pDC->DrawFrameControl(&box, DFC_BUTTON, state);
    CRect beside = rect;
    beside.left = box.right + 3;
    return beside;
}

void CMFCButton::OnFillBackground(CDC* pDC, const CRect& rectClient) {
    if (m_bTransparent) {
        OnDrawParentBackground(pDC, rectClient);
    } else {
        pDC->FillSolidRect(&rectClient,
                           m_clrFace == static_cast<COLORREF>(-1) ? GetSysColor(COLOR_BTNFACE) : m_clrFace);
    }
    // A checked push button (one that is not a box or circle beside its caption) that is
    // not held down shows the highlight.
    bool glyph = (m_bCheckButton || m_bRadioButton) && !(GetStyle() & BS_PUSHLIKE);
    if (m_bChecked && !IsPressed() && !glyph) {
        CRect r = rectClient;
        r.DeflateRect(1, 1);
        pDC->FillSolidRect(&r, GetSysColor(COLOR_3DLIGHT));
    }
}

void CMFCButton::OnDrawParentBackground(CDC* pDC, CRect rectClient) {
    // The parent paints its background under the button, as it lies there.
    CWnd* parent = GetParent();
    if (!parent) {
        pDC->FillSolidRect(&rectClient, GetSysColor(COLOR_BTNFACE));
        return;
    }
    CRect inParent = rectClient;
    MapWindowPoints(parent, &inParent);
    CPoint old = pDC->OffsetViewportOrg(rectClient.left - inParent.left, rectClient.top - inParent.top);
    int saved = pDC->SaveDC();
    pDC->IntersectClipRect(&inParent);
    parent->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(pDC->GetSafeHdc()));
    pDC->RestoreDC(saved);
    pDC->SetViewportOrg(old);
}

void CMFCButton::OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState) {
    if (m_nFlatStyle == BUTTONSTYLE_NOBORDERS)
        return;
    bool pushed = (uiState & ODS_SELECTED) || (m_bChecked && (GetStyle() & BS_PUSHLIKE));
    if (pushed) {
        pDC->Draw3dRect(&rectClient, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
    } else if (m_nFlatStyle == BUTTONSTYLE_3D || (m_bHighlighted && m_nFlatStyle != BUTTONSTYLE_NOBORDERS) ||
               m_nFlatStyle == BUTTONSTYLE_SEMIFLAT) {
        pDC->Draw3dRect(&rectClient, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
    }
    rectClient.DeflateRect(2, 2);
}

void CMFCButton::OnDrawFocusRect(CDC* pDC, const CRect& rectClient) {
    CRect r = rectClient;
    r.DeflateRect(1, 1);
    pDC->DrawFocusRect(&r);
}

CFont* CMFCButton::SelectFont(CDC* pDC) {
    CFont* font = GetFont();
    if (!font)
        return CFont::FromHandle(
            static_cast<HFONT>(::SelectObject(pDC->GetSafeHdc(), ::GetStockObject(DEFAULT_GUI_FONT))));
    return pDC->SelectObject(font);
}

COLORREF CMFCButton::CaptionColor(UINT uiState) const {
    if ((uiState & ODS_DISABLED) && m_bGrayDisabled)
        return GetSysColor(COLOR_GRAYTEXT);
    constexpr COLORREF kUnset = static_cast<COLORREF>(-1);
    if (m_bHighlighted && m_clrHover != kUnset)
        return m_clrHover;
    return m_clrRegular != kUnset ? m_clrRegular : GetSysColor(COLOR_BTNTEXT);
}

void CMFCButton::DrawImage(CDC* pDC, const CRect& rectImage, UINT uiState, CSize drawnSize) {
    const ImageSet& set = (m_bChecked && m_checked.normal) ? m_checked : m_image;
    if (!set.normal)
        return;
    bool disabled = (uiState & ODS_DISABLED) && m_bGrayDisabled;
    HANDLE image = set.normal;
    UINT flags = DSS_NORMAL;
    if (disabled) {
        if (set.disabled)
            image = set.disabled;
        else
            flags = DSS_DISABLED; // the normal image, greyed
    } else if (m_bHighlighted && set.hot) {
        image = set.hot;
    }
    const CSize size = drawnSize.cx > 0 && drawnSize.cy > 0 ? drawnSize : CSize(ImageSizeOf(image, set.icons));
    if (set.icons)
        pDC->DrawState(rectImage.TopLeft(), size, static_cast<HICON>(image), flags | DST_ICON);
    else
        pDC->DrawState(rectImage.TopLeft(), size, static_cast<HBITMAP>(image), flags | DST_BITMAP);
}

void CMFCButton::UpdateFullTextTooltip(CDC* pDC, const CRect& rectText, const CString& strText) {
    if (!m_bFullTextTooltip)
        return;
    CSize extent = pDC->GetTextExtent(strText);
    bool cut = strText.Find(L'\n') < 0 && extent.cx > rectText.Width();
    CString wanted = cut ? strText : CString();
    if (wanted == m_fullTextTip)
        return;
    m_fullTextTip = wanted;
    SetTooltip(wanted);
}

CRect CMFCButton::LayoutImage(const CString& text, CRect& rectText, const CRect& rect, int leftMargin) const {
    const CSize image = GetImageSize();
    CRect rectImage = rect;
    if (image.cx <= 0) {
        rectImage.SetRectEmpty();
        return rectImage;
    }
    const int half = GetImageHorzMargin() / 2;
    if (!text.IsEmpty()) {
        if (m_bTopImage) {
            rectImage.bottom = rectImage.top + image.cy + GetVertMargin();
            rectText.top = rectImage.bottom;
            rectText.bottom -= GetVertMargin();
        } else if (m_bRightImage) {
            rectText.right -= image.cx + half;
            rectImage.left = rectText.right;
            rectImage.right -= half;
        } else {
            rectText.left += image.cx + leftMargin;
            rectImage.left += leftMargin;
            rectImage.right = rectText.left;
        }
    }
    // The image sits in the middle of its part.
    rectImage.left += std::max<int>(0, (rectImage.Width() - image.cx) / 2);
    rectImage.top += std::max<int>(0, (rectImage.Height() - image.cy) / 2);
    rectImage.right = rectImage.left + image.cx;
    rectImage.bottom = rectImage.top + image.cy;
    return rectImage;
}

void CMFCButton::OnDraw(CDC* pDC, const CRect& rect, UINT uiState) {
    CString text;
    GetWindowText(text);
    CRect rectText = rect;
    bool glyph = (m_bCheckButton || m_bRadioButton) && !(GetStyle() & BS_PUSHLIKE);
    const CRect rectImage = LayoutImage(text, rectText, rect, GetImageHorzMargin() / 2);
    if (!text.IsEmpty()) {
        CFont* old = SelectFont(pDC);
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(CaptionColor(uiState));
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
        AlignStyle align = glyph ? ALIGN_LEFT : m_nAlignStyle;
        if (align == ALIGN_CENTER)
            format |= DT_CENTER;
        else if (align == ALIGN_RIGHT)
            format |= DT_RIGHT;
        UpdateFullTextTooltip(pDC, rectText, text);
        OnDrawText(pDC, rectText, text, format, uiState);
        pDC->SelectObject(old);
    }
    if (!rectImage.IsRectEmpty())
        DrawImage(pDC, rectImage, uiState);
}

void CMFCButton::OnDrawText(CDC* pDC, const CRect& rect, const CString& strText, UINT uiDTFlags, UINT) {
    CRect r = rect;
    pDC->DrawText(strText, &r, uiDTFlags);
}

// ---- behaviour ----

void CMFCButton::PreSubclassWindow() {
    // Only a button becomes owner-drawn; other windows (a link control, say) keep their
    // own styles and their own painting.
    wchar_t cls[32] = {};
    ::GetClassNameW(m_hWnd, cls, 32);
    if (_wcsicmp(cls, L"Button") == 0) {
        UINT kind = GetStyle() & BS_TYPEMASK;
        m_bCheckButton =
            kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
        m_bRadioButton = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
        m_bAutoCheck = kind == BS_AUTOCHECKBOX || kind == BS_AUTO3STATE || kind == BS_AUTORADIOBUTTON;
        if (m_bCheckButton || m_bRadioButton)
            m_bChecked = static_cast<BOOL>(SendMessage(BM_GETCHECK) == BST_CHECKED);
        if (m_bCheckButton || m_bRadioButton)
            m_nAlignStyle = ALIGN_LEFT;
        ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    }
    CButton::PreSubclassWindow();
}

LRESULT CMFCButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // An owner-drawn window keeps no check state: the button keeps it.
    if (message == BM_GETCHECK)
        return m_bChecked ? BST_CHECKED : BST_UNCHECKED;
    if (message == BM_SETCHECK) {
        BOOL checked = wParam != BST_UNCHECKED;
        if (checked != m_bChecked) {
            m_bChecked = checked;
            Invalidate();
        }
        return 0;
    }
    if (message == WM_GETDLGCODE && m_bRadioButton)
        return DLGC_RADIOBUTTON | DLGC_BUTTON;
    return CButton::WindowProc(message, wParam, lParam);
}

void CMFCButton::OnClicked() {
    if (!m_bAutoCheck)
        return;
    if (m_bRadioButton) {
        if (m_bChecked)
            return;
        // The other buttons of the group lose their check.
        if (HWND parent = ::GetParent(m_hWnd)) {
            HWND w = m_hWnd;
            for (int guard = 0; guard < 256; ++guard) {
                w = ::GetNextDlgGroupItem(parent, w, FALSE);
                if (!w || w == m_hWnd)
                    break;
                ::SendMessageW(w, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
        m_bChecked = TRUE;
    } else {
        m_bChecked = !m_bChecked;
    }
    Invalidate();
}

void CMFCButton::OnMouseMove(UINT nFlags, CPoint point) {
    CRect client;
    GetClientRect(&client);
    BOOL over = client.PtInRect(point);
    if (over != m_bHighlighted) {
        m_bHighlighted = over;
        Invalidate();
    }
    if (over && !m_bTracking) {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        m_bTracking = ::TrackMouseEvent(&tme);
    }
    CButton::OnMouseMove(nFlags, point);
}

void CMFCButton::OnMouseLeave() {
    m_bTracking = FALSE;
    if (m_bHighlighted && !m_bCaptured) {
        m_bHighlighted = FALSE;
        Invalidate();
    }
    CButton::OnMouseLeave();
}

void CMFCButton::OnLButtonDown(UINT nFlags, CPoint point) {
    m_bPushed = TRUE;
    m_bCaptured = TRUE;
    m_bHighlighted = TRUE;
    Invalidate();
    if (m_bResponseOnButtonDown) {
        // Acts at once, without waiting for the button to come up.
        m_bPushed = FALSE;
        m_bCaptured = FALSE;
        OnClicked();
        CWnd* parent = GetParent();
        if (parent)
            parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                                reinterpret_cast<LPARAM>(m_hWnd));
        return;
    }
    CButton::OnLButtonDown(nFlags, point);
}

void CMFCButton::OnLButtonUp(UINT nFlags, CPoint point) {
    bool wasPushed = m_bPushed;
    m_bPushed = FALSE;
    m_bCaptured = FALSE;
    CRect client;
    GetClientRect(&client);
    m_bHighlighted = client.PtInRect(point);
    Invalidate();
    // The check changes before the window reports the click, so the parent reads the new state.
    if (wasPushed && m_bHighlighted && IsWindowEnabled())
        OnClicked();
    CButton::OnLButtonUp(nFlags, point);
}

void CMFCButton::OnCancelMode() {
    CButton::OnCancelMode();
    m_bPushed = FALSE;
    m_bCaptured = FALSE;
    m_bHighlighted = FALSE;
    Invalidate();
}

BOOL CMFCButton::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (m_hCursor) {
        ::SetCursor(m_hCursor);
        return TRUE;
    }
    return CButton::OnSetCursor(pWnd, nHitTest, message);
}

BOOL CMFCButton::OnEraseBkgnd(CDC*) {
    return TRUE; // the drawing fills the whole button
}

// ---- CMFCLinkCtrl ----

CMFCLinkCtrl::CMFCLinkCtrl() {
    m_nFlatStyle = BUTTONSTYLE_NOBORDERS;
    m_bTransparent = TRUE;
    m_nAlignStyle = ALIGN_LEFT;
    SetMouseCursorHand();
}

void CMFCLinkCtrl::OnDraw(CDC* pDC, const CRect& rect, UINT uiState) {
    CString text;
    GetWindowText(text);
    CFont* font = GetFont();
    LOGFONTW lf{};
    if (font)
        font->GetLogFont(&lf);
    else
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    if (m_bAlwaysUnderlineText || m_bHighlighted)
        lf.lfUnderline = TRUE;
    CFont link;
    link.CreateFontIndirect(&lf);
    CFont* old = pDC->SelectObject(&link);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor((uiState & ODS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT)
                                               : (m_bVisited ? m_clrVisited : m_clrLink));
    UINT format = m_bMultilineText ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
    if (m_nAlignStyle == ALIGN_CENTER)
        format |= DT_CENTER;
    else if (m_nAlignStyle == ALIGN_RIGHT)
        format |= DT_RIGHT;
    OnDrawText(pDC, rect, text, format, uiState);
    pDC->SelectObject(old);
}

void CMFCLinkCtrl::OnDrawFocusRect(CDC* pDC, const CRect& rectClient) {
    CMFCButton::OnDrawFocusRect(pDC, rectClient);
}

CSize CMFCLinkCtrl::SizeToContent(BOOL bVCenter, BOOL bHCenter) {
    CClientDC dc(this);
    CFont* old = SelectFont(&dc);
    CString text;
    GetWindowText(text);
    CRect r(0, 0, 0, 0);
    dc.DrawText(text, &r, DT_SINGLELINE | DT_CALCRECT);
    dc.SelectObject(old);
    r.InflateRect(3, 3);
    CSize size = r.Size();
    CRect place;
    GetWindowRect(&place);
    if (CWnd* parent = GetParent())
        parent->ScreenToClient(&place);
    int x = place.left + (bHCenter ? (place.Width() - size.cx) / 2 : 0);
    int y = place.top + (bVCenter ? (place.Height() - size.cy) / 2 : 0);
    SetWindowPos(nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    return size;
}

void CMFCLinkCtrl::OnClicked() {
    if (!m_bDefaultClickProcess)
        return;
    CString url = m_strURL;
    if (url.IsEmpty())
        GetWindowText(url);
    if (url.IsEmpty())
        return;
    CString target = m_strPrefix + url;
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(result) > 32) {
        m_bVisited = TRUE;
        Invalidate();
    }
}
