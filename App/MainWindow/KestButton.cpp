#include "KestButton.h"

#include "DpiScale.h"
#include "GdiPlus.h"
#include "Stream.h"
#include "TelvaResource.h"
#include "WinApp.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CKestButton, CBCGPButton)
IMPLEMENT_DYNAMIC(CKestMenuButton, CKestButton)
IMPLEMENT_DYNAMIC(CKestButtonIcon, CBCGPButton)

namespace {

constexpr COLORREF kRegular = RGB(47, 47, 47);
constexpr COLORREF kHover = RGB(112, 112, 112);
constexpr COLORREF kDisabledFrame = RGB(174, 174, 174);
constexpr COLORREF kUncheckedRadio = RGB(119, 119, 119);
constexpr COLORREF kUnset = static_cast<COLORREF>(-1);

// Tahoma of the pixel height at the screen's scale, or null when it cannot be made.
CFont* MakeTahoma(int height) {
    auto* font = new CFont;
    if (!font->CreateFont(TelvaScaled(height), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma")) {
        delete font;
        return nullptr;
    }
    return font;
}

void DeleteFont(CFont*& font) {
    if (!font)
        return;
    font->DeleteObject();
    delete font;
    font = nullptr;
}

// The resource module that holds a resource: the language file, else the program.
HINSTANCE ModuleWith(LPCWSTR name, LPCWSTR type) {
    HINSTANCE found = AfxFindResourceHandle(name, type);
    return found ? found : AfxGetResourceHandle();
}

// A PNG resource as a bitmap, through GDI+; null when there is none or it cannot be read.
HBITMAP LoadPngResource(UINT id) {
    LPCWSTR name = MAKEINTRESOURCEW(id);
    HINSTANCE module = ModuleWith(name, L"PNG");
    HRSRC found = FindResourceW(module, name, L"PNG");
    HGLOBAL data = found ? LoadResource(module, found) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    if (!bytes || !size)
        return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy)
        return nullptr;
    memcpy(GlobalLock(copy), bytes, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
        GlobalFree(copy);
        return nullptr;
    }
    HBITMAP bitmap = nullptr;
    GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromStream(stream, &image) == Gdiplus::Ok) {
        const COLORREF face = GetSysColor(COLOR_3DFACE);
        const Gdiplus::ARGB background =
            0xFF000000u | (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
        if (GdipCreateHBITMAPFromBitmap(image, &bitmap, background) != Gdiplus::Ok)
            bitmap = nullptr;
        GdipDisposeImage(reinterpret_cast<GpImage*>(image));
    }
    stream->Release();
    return bitmap;
}

} // namespace

void DrawKestButtonBorder(CMFCButton& button, CDC* pDC, CRect& rectClient, UINT uiState) {
    if ((button.IsCheckBox() || button.IsRadioButton()) && (button.GetStyle() & BS_PUSHLIKE))
        return;
    const bool pushed = (uiState & ODS_SELECTED) != 0;
    const int width = pushed ? 2 : 1;
    COLORREF colour = pushed ? kRegular : kHover;
    if ((uiState & ODS_DISABLED) && button.m_bGrayDisabled)
        colour = kDisabledFrame;
    // Under the mouse the caption turns lighter, and dark again while the button is held.
    button.m_clrHover = pushed ? kRegular : kHover;
    CPen pen(PS_SOLID, width, colour);
    CPen* oldPen = pDC->SelectObject(&pen);
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    rectClient.DeflateRect(width, width);
    pDC->Rectangle(&rectClient);
    pDC->SetBkMode(oldMode);
    pDC->SelectObject(oldPen);
}

// ---- CKestButton ----

CKestButton::CKestButton() {
    m_fontNormal = MakeTahoma(-14);
    m_fontSmall = MakeTahoma(-13);
    m_clrRegular = kRegular;
    m_clrHover = kHover;
    m_clrFace = RGB(255, 255, 255);
    m_bDrawFocus = FALSE;
    SetMouseCursorHand();
}

CKestButton::~CKestButton() {
    DeleteFont(m_fontNormal);
    DeleteFont(m_fontSmall);
}

bool CKestButton::IsGlyphButton() const {
    return (IsCheckBox() || IsRadioButton()) && !(GetStyle() & BS_PUSHLIKE);
}

CFont* CKestButton::CaptionFont() const {
    if ((IsCheckBox() || IsRadioButton()) && m_fontSmall)
        return m_fontSmall;
    if (m_pTextFont)
        return m_pTextFont;
    return m_fontNormal;
}

void CKestButton::SizeToText() {
    CFont* font = CaptionFont();
    if (font)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), TRUE);
    HDC dc = ::GetDC(m_hWnd);
    if (!dc)
        return;
    HGDIOBJ chosen = font ? font->GetSafeHandle() : reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    HGDIOBJ old = chosen ? ::SelectObject(dc, chosen) : nullptr;
    CString text;
    GetWindowText(text);
    const double s = TelvaGetDpiScale();
    const CSize image = GetImageSize();
    int width = 0, height = 0;
    if ((IsCheckBox() || IsRadioButton()) && (GetStyle() & BS_PUSHLIKE)) {
        CRect r;
        GetClientRect(&r);
        const int imageRight = static_cast<int>(image.cx * s + GetImageHorzMargin());
        r.left = imageRight;
        r.DeflateRect(GetVertMargin(), GetVertMargin());
        ::DrawTextW(dc, text, text.GetLength(), &r,
                    DT_CALCRECT | ((GetStyle() & BS_MULTILINE) ? DT_WORDBREAK : 0));
        width = imageRight + GetVertMargin() + r.Width();
        height = std::max<int>(r.Height(), static_cast<int>(image.cy * s)) + GetVertMargin();
    } else {
        CRect r(0, 0, 0, 0);
        ::DrawTextW(dc, text, text.GetLength(), &r, DT_CALCRECT | DT_SINGLELINE);
        // The 44 and the 80 stay as they are at every scale; only the height grows.
        width = std::max<int>(r.Width() + 44, 80);
        height = TelvaScaled(30, s) + 2;
    }
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    SetWindowPos(nullptr, 0, 0, width, height, SWP_SHOWWINDOW | SWP_NOMOVE);
}

void CKestButton::OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState) {
    DrawKestButtonBorder(*this, pDC, rectClient, uiState);
}

CKestButton::Align CKestButton::CaptionAlign() const {
    if (IsCheckBox() || IsRadioButton()) {
        const DWORD h = GetStyle() & BS_CENTER;
        return h == BS_CENTER ? Align::Center : h == BS_RIGHT ? Align::Right : Align::Left;
    }
    return m_nAlignStyle == ALIGN_CENTER  ? Align::Center
           : m_nAlignStyle == ALIGN_RIGHT ? Align::Right
                                          : Align::Left;
}

UINT CKestButton::CaptionFormat(CDC* pDC, const CString& text, CRect& rectText, int arrowRoom) const {
    const DWORD style = GetStyle();
    const bool glyph = IsGlyphButton();
    const double s = TelvaGetDpiScale();
    UINT format = DT_END_ELLIPSIS;
    if (glyph && !(style & BS_MULTILINE)) {
        format |= DT_SINGLELINE | DT_VCENTER;
    } else if (style & BS_MULTILINE) {
        format |= DT_WORDBREAK;
        if (!glyph) {
            rectText.DeflateRect(2, 2);
            rectText.OffsetRect(TelvaScaled(2, s), 0);
        }
        CRect measured = rectText;
        pDC->DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
        const DWORD vertical = style & BS_VCENTER;
        if (vertical == BS_TOP) {
            rectText.bottom = rectText.top + measured.Height();
        } else if (vertical == BS_BOTTOM) {
            rectText.top = rectText.bottom - measured.Height();
        } else {
            rectText.top += (rectText.Height() - measured.Height()) / 2;
            rectText.bottom = rectText.top + measured.Height();
        }
    } else if (text.Find(L'\n') >= 0) {
        rectText.DeflateRect(0, 2);
    } else {
        format |= DT_SINGLELINE;
        if (!IsCheckBox() && !IsRadioButton())
            format |= DT_VCENTER;
    }
    switch (CaptionAlign()) {
    case Align::Center:
        format |= DT_CENTER;
        rectText.right -= arrowRoom;
        break;
    case Align::Right:
        format |= DT_RIGHT;
        if (!glyph)
            rectText.right -= 5;
        rectText.right -= arrowRoom;
        break;
    case Align::Left:
        if (!glyph)
            rectText.left += 5;
        break;
    }
    if (GetExStyle() & WS_EX_LAYOUTRTL)
        format |= DT_RTLREADING;
    return format;
}

COLORREF CKestButton::KestCaptionColor(UINT uiState) const {
    if ((uiState & ODS_DISABLED) && m_bGrayDisabled)
        return GetSysColor(COLOR_GRAYTEXT);
    if (IsRadioButton() && SendMessage(BM_GETCHECK) == BST_UNCHECKED)
        return kUncheckedRadio;
    const COLORREF regular = m_clrRegular != kUnset ? m_clrRegular : GetSysColor(COLOR_BTNTEXT);
    if (m_bHighlighted && m_bUseHoverColor && m_clrHover != kUnset)
        return m_clrHover;
    return regular;
}

void CKestButton::DrawCaption(CDC* pDC, CRect rectText, const CString& text, UINT format, UINT uiState) {
    pDC->SetTextColor(KestCaptionColor(uiState));
    UpdateFullTextTooltip(pDC, rectText, text);
    if (IsCheckBox())
        rectText.top -= 1;
    OnDrawText(pDC, rectText, text, format, uiState);
}

void CKestButton::OnDraw(CDC* pDC, const CRect& rect, UINT uiState) {
    CString text;
    GetWindowText(text);
    CRect rectText = rect;
    CRect rectImage = rect;
    const double s = TelvaGetDpiScale();
    const CSize own = GetImageSize();
    const CSize image(static_cast<int>(own.cx * GetImageScale()), static_cast<int>(own.cy * GetImageScale()));
    if (image.cx > 0) {
        if (!text.IsEmpty()) {
            // The image takes its room from the caption.
            if (m_bTopImage) {
                rectImage.bottom = rectImage.top + image.cy + GetVertMargin();
                rectText.top = rectImage.bottom;
                rectText.bottom -= GetVertMargin();
            } else if (m_bRightImage) {
                rectText.right -= image.cx + GetImageHorzMargin() / 2;
                rectImage.left = rectText.right;
                rectImage.right -= GetImageHorzMargin() / 2;
            } else {
                const int margin = static_cast<int>(GetImageHorzMargin() * s * 0.5);
                rectText.left += image.cx + margin;
                rectImage.left += margin;
                rectImage.right = rectImage.left + image.cx;
            }
        }
        rectImage.left += std::max<int>(0, (rectImage.Width() - image.cx) / 2);
        rectImage.top += std::max<int>(0, (rectImage.Height() - image.cy) / 2);
        rectImage.right = rectImage.left + image.cx;
        rectImage.bottom = rectImage.top + image.cy;
    } else {
        rectImage.SetRectEmpty();
    }
    CFont* font = CaptionFont();
    CFont* oldFont = font ? pDC->SelectObject(font) : SelectFont(pDC);
    pDC->SetBkMode(TRANSPARENT);
    if (!text.IsEmpty()) {
        const UINT format = CaptionFormat(pDC, text, rectText);
        DrawCaption(pDC, rectText, text, format, uiState);
    }
    pDC->SelectObject(oldFont);
    if (!rectImage.IsRectEmpty())
        DrawImage(pDC, rectImage, uiState);
}

// ---- CKestMenuButton ----

CKestMenuButton::CKestMenuButton() {
    HBITMAP arrow = LoadPngResource(IDB_MENU_ARROW);
    if (!arrow) {
        LPCWSTR name = MAKEINTRESOURCEW(IDB_MENU_ARROW);
        arrow = static_cast<HBITMAP>(::LoadImageW(ModuleWith(name, RT_BITMAP), name, IMAGE_BITMAP, 0, 0,
                                                  LR_CREATEDIBSECTION | LR_LOADMAP3DCOLORS));
    }
    if (arrow)
        SetImage(arrow, TRUE, nullptr, TRUE);
}

void CKestMenuButton::OnDraw(CDC* pDC, const CRect& rect, UINT uiState) {
    CString text;
    GetWindowText(text);
    const double s = TelvaGetDpiScale();
    const CSize image = GetImageSize();
    const bool arrow = m_bShowArrow && image.cx > 0;
    const int arrowRoom = arrow ? static_cast<int>((image.cx + GetImageHorzMargin()) * s) : 0;

    CFont* font = CaptionFont();
    CFont* oldFont = font ? pDC->SelectObject(font) : SelectFont(pDC);
    pDC->SetBkMode(TRANSPARENT);
    CRect rectText = rect;
    CRect measured(0, 0, 0, 0);
    UINT format = 0;
    if (!text.IsEmpty()) {
        format = CaptionFormat(pDC, text, rectText, arrowRoom);
        measured = rectText;
        pDC->DrawText(text, &measured, format | DT_CALCRECT);
        DrawCaption(pDC, rectText, text, format, uiState);
    }
    pDC->SelectObject(oldFont);
    if (!arrow)
        return;

    CRect rectArrow = rect;
    if (!text.IsEmpty()) {
        // The arrow follows the end of the caption, 5 pixels (at the scale) and one more.
        const int w = measured.Width();
        int end = rectText.left + w;
        if (format & DT_CENTER)
            end = rectText.left + (rectText.Width() - w) / 2 + w;
        else if (format & DT_RIGHT)
            end = rectText.right;
        const int h = static_cast<int>(image.cy * s);
        rectArrow.left = static_cast<int>(end + 5 * s + 1);
        rectArrow.right = rectArrow.left + static_cast<int>(image.cx * s);
        rectArrow.top = rect.top + (rect.Height() - h) / 2;
        rectArrow.bottom = rectArrow.top + h;
    }
    DrawImage(pDC, rectArrow, uiState & ~static_cast<UINT>(ODS_DISABLED));
}

// ---- CKestButtonIcon ----

CKestButtonIcon::CKestButtonIcon() {
    m_pFont = MakeTahoma(-14);
    m_clrFace = RGB(255, 255, 255);
    m_clrRegular = kRegular;
    m_clrHover = kHover;
    m_bDrawFocus = FALSE;
    SetMouseCursorHand();
}

CKestButtonIcon::~CKestButtonIcon() {
    DeleteFont(m_pFont);
}

void CKestButtonIcon::SizeToText() {
    if (m_pFont)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_pFont->GetSafeHandle()), TRUE);
    HDC dc = ::GetDC(m_hWnd);
    if (!dc)
        return;
    HGDIOBJ old = m_pFont ? ::SelectObject(dc, m_pFont->GetSafeHandle()) : nullptr;
    CString text;
    GetWindowText(text);
    const double s = TelvaGetDpiScale();
    int width = 0, height = 0;
    if ((IsCheckBox() || IsRadioButton()) && (GetStyle() & BS_PUSHLIKE)) {
        CRect r;
        GetClientRect(&r);
        r.left = GetImageHorzMargin() + GetImageSize().cx;
        r.DeflateRect(GetVertMargin(), GetVertMargin());
        ::DrawTextW(dc, text, text.GetLength(), &r,
                    DT_CALCRECT | ((GetStyle() & BS_MULTILINE) ? DT_WORDBREAK : 0));
        width = r.left + r.Width();
        height = r.Height() + 2;
    } else {
        CRect r(0, 0, 0, 0);
        ::DrawTextW(dc, text, text.GetLength(), &r, DT_CALCRECT | DT_SINGLELINE);
        // Unlike the program button, the 44 and the 80 grow with the scale here.
        width = TelvaScaled(std::max<int>(r.Width() + 44, 80), s);
        height = TelvaScaled(30, s) + 2;
    }
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    SetWindowPos(nullptr, 0, 0, width, height, SWP_SHOWWINDOW | SWP_NOMOVE);
}

void CKestButtonIcon::OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState) {
    DrawKestButtonBorder(*this, pDC, rectClient, uiState);
}
