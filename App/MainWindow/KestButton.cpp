/*
 * Draws and sizes flat push buttons, check boxes and radio buttons, with one border routine shared
 * by both class families. In CKestButton a drawing goes from CaptionFont to CaptionFormat, which
 * adjusts the text rectangle and picks the flags, and on to DrawCaption, which sets the colour;
 * CKestMenuButton runs the same steps and places an arrow by the resulting rectangle. The
 * SizeToText methods need an existing window, because they send it messages and measure on its
 * device context. Fonts are made in the constructors and released in the destructors.
 */
#include "KestButton.h"

#include "ControlFonts.h"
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

// The resource module that holds a resource: the language file, else the program.
HINSTANCE ModuleWith(LPCWSTR name, LPCWSTR type) {
    HINSTANCE found = AfxFindResourceHandle(name, type);
    return found ? found : AfxGetResourceHandle();
}

// A PNG resource as a bitmap, through GDI+; null when there is none or it cannot be read.
HBITMAP LoadPngResource(UINT id) {
    LPCWSTR name = MAKEINTRESOURCEW(id);
    // The same module has to serve finding, loading and sizing, since a resource handle belongs to
    // the module it was found in.
    HINSTANCE module = ModuleWith(name, L"PNG");
    HRSRC found = FindResourceW(module, name, L"PNG");
    HGLOBAL data = found ? LoadResource(module, found) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    if (!bytes || !size)
        return nullptr;
    // The stream works on a movable global block, which locked resource data is not, so the bytes
    // are copied.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy)
        return nullptr;
    memcpy(GlobalLock(copy), bytes, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    // TRUE hands the copy to the stream, whose release frees it; when no stream is made, the copy
    // is still owned here and is freed by hand.
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
        GlobalFree(copy);
        return nullptr;
    }
    HBITMAP bitmap = nullptr;
    GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromStream(stream, &image) == Gdiplus::Ok) {
        // Transparent parts of the PNG are blended onto the button face colour. COLORREF keeps red
        // in the low byte and ARGB keeps blue there, so the channels are put together anew:
        // RGB(255, 128, 0) becomes 0xFFFF8000.
        const COLORREF face = GetSysColor(COLOR_3DFACE);
        const Gdiplus::ARGB background =
            0xFF000000u | (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
        if (GdipCreateHBITMAPFromBitmap(image, &bitmap, background) != Gdiplus::Ok)
            bitmap = nullptr;
        GdipDisposeImage(reinterpret_cast<GpImage*>(image));
    }
    // Comes after the image is disposed of, because GDI+ needs the stream for as long as the image
    // lives.
    stream->Release();
    return bitmap;
}

// The caption measured with `font` on the button's device context: in `within` (wrapped
// for a multi-line button) when given, else as one line. FALSE without a device context.
BOOL MeasureCaption(CWnd& button, HGDIOBJ font, const CRect* within, CRect& measured) {
    HDC dc = ::GetDC(button.m_hWnd);
    if (!dc)
        return FALSE;
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    CString text;
    button.GetWindowText(text);
    measured = within ? *within : CRect(0, 0, 0, 0);
    // DT_CALCRECT draws nothing and changes measured instead; with DT_WORDBREAK it keeps the width
    // given and grows the height, so the starting rectangle matters.
    const UINT format =
        within ? ((button.GetStyle() & BS_MULTILINE) ? DT_WORDBREAK : 0) : static_cast<UINT>(DT_SINGLELINE);
    ::DrawTextW(dc, text, text.GetLength(), &measured, DT_CALCRECT | format);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(button.m_hWnd, dc);
    return TRUE;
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
    // rectClient belongs to the caller, which gets it back smaller by the pen's width on every
    // side.
    rectClient.DeflateRect(width, width);
    pDC->Rectangle(&rectClient);
    pDC->SetBkMode(oldMode);
    pDC->SelectObject(oldPen);
}

// ---- CKestButton ----

CKestButton::CKestButton() {
    m_fontNormal = NewScaledTahoma(-14);
    m_fontSmall = NewScaledTahoma(-13);
    m_clrRegular = kRegular;
    m_clrHover = kHover;
    m_clrFace = RGB(255, 255, 255);
    m_bDrawFocus = FALSE;
    SetMouseCursorHand();
}

CKestButton::~CKestButton() {
    DeleteOwnedFont(m_fontNormal);
    DeleteOwnedFont(m_fontSmall);
}

bool CKestButton::IsGlyphButton() const {
    return (IsCheckBox() || IsRadioButton()) && !(GetStyle() & BS_PUSHLIKE);
}

CFont* CKestButton::CaptionFont() const {
    // Check boxes and radio buttons take the small font even when m_pTextFont is set; that one
    // counts only for the other buttons, or when the small font is missing.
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
    HGDIOBJ chosen = font ? font->GetSafeHandle() : reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    const double s = TelvaGetDpiScale();
    const CSize image = GetImageSize();
    CRect measured;
    int width = 0, height = 0;
    // A push-like box is measured inside its present client area, right of the image, so with
    // BS_MULTILINE the present width decides where the caption wraps.
    if ((IsCheckBox() || IsRadioButton()) && (GetStyle() & BS_PUSHLIKE)) {
        CRect within;
        GetClientRect(&within);
        const int imageRight = static_cast<int>(image.cx * s + GetImageHorzMargin());
        within.left = imageRight;
        within.DeflateRect(GetVertMargin(), GetVertMargin());
        if (!MeasureCaption(*this, chosen, &within, measured))
            return;
        width = imageRight + GetVertMargin() + measured.Width();
        height = std::max<int>(measured.Height(), static_cast<int>(image.cy * s)) + GetVertMargin();
    } else {
        // One line: a caption of 30 pixels gives 74 and so the minimum of 80, one of 100 gives
        // 144.
        if (!MeasureCaption(*this, chosen, nullptr, measured))
            return;
        // The 44 and the 80 stay as they are at every scale; only the height grows.
        width = std::max<int>(measured.Width() + 44, 80);
        height = TelvaScaled(30, s) + 2;
    }
    SetWindowPos(nullptr, 0, 0, width, height, SWP_SHOWWINDOW | SWP_NOMOVE);
}

void CKestButton::OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState) {
    DrawKestButtonBorder(*this, pDC, rectClient, uiState);
}

CKestButton::Align CKestButton::CaptionAlign() const {
    if (IsCheckBox() || IsRadioButton()) {
        // BS_CENTER is BS_LEFT and BS_RIGHT together, so the two bits are compared as a whole; a
        // test of the right bit alone would also match centred text.
        const DWORD h = GetStyle() & BS_CENTER;
        return h == BS_CENTER ? Align::Center : h == BS_RIGHT ? Align::Right : Align::Left;
    }
    return m_nAlignStyle == ALIGN_CENTER  ? Align::Center
           : m_nAlignStyle == ALIGN_RIGHT ? Align::Right
                                          : Align::Left;
}

// Returns the DrawText flags and also moves rectText, so the caption has to be drawn with both.
// arrowRoom is kept free at the right of centred and right-aligned captions.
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
        // DT_VCENTER works for single lines only, so wrapped text is placed by its measured
        // height: 26 in a rectangle of 40 moves the top down by 7.
        CRect measured = rectText;
        pDC->DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
        // BS_VCENTER is the top and bottom bits together; both or neither lead to the centred
        // case.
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
        // A caption with its own line breaks goes without DT_SINGLELINE, which would draw it on
        // one line.
        rectText.DeflateRect(0, 2);
    } else {
        format |= DT_SINGLELINE;
        // Check boxes and radio buttons that come here are push-like, as the others were handled
        // above; their caption stays at the top.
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
    // Tested before the hover colour, so an unchecked radio button keeps its grey under the mouse.
    if (IsRadioButton() && SendMessage(BM_GETCHECK) == BST_UNCHECKED)
        return kUncheckedRadio;
    const COLORREF regular = m_clrRegular != kUnset ? m_clrRegular : GetSysColor(COLOR_BTNTEXT);
    if (m_bHighlighted && m_bUseHoverColor && m_clrHover != kUnset)
        return m_clrHover;
    return regular;
}

// rectText is a copy, so the one-pixel lift for check boxes stays inside; the tooltip is given the
// rectangle before the lift.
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
    // A left image keeps half the image margin at the screen's scale.
    const CRect rectImage =
        LayoutImage(text, rectText, rect, static_cast<int>(GetImageHorzMargin() * TelvaGetDpiScale() * 0.5));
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
        // Without a usable PNG, the same id is tried as an ordinary bitmap resource, with its
        // greys mapped to the system's 3D colours.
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
        // Measured after CaptionFormat, which has already moved rectText, so the width belongs to
        // the rectangle the caption is drawn in.
        pDC->DrawText(text, &measured, format | DT_CALCRECT);
        DrawCaption(pDC, rectText, text, format, uiState);
    }
    pDC->SelectObject(oldFont);
    if (!arrow)
        return;

    // The arrow is a 96 dpi picture, drawn at the screen's scale.
    const CSize drawn(static_cast<int>(image.cx * s), static_cast<int>(image.cy * s));
    CRect rectArrow = rect;
    if (!text.IsEmpty()) {
        // The arrow follows the end of the caption, 5 pixels (at the scale) and one more.
        const int w = measured.Width();
        // In a rectangle from 0 to 80, a centred caption 40 wide ends at 60, so at scale 1 the
        // arrow starts at 66; a right-aligned one ends at the rectangle's edge, 80.
        int end = rectText.left + w;
        if (format & DT_CENTER)
            end = rectText.left + (rectText.Width() - w) / 2 + w;
        else if (format & DT_RIGHT)
            end = rectText.right;
        rectArrow.left = static_cast<int>(end + 5 * s + 1);
        rectArrow.right = rectArrow.left + drawn.cx;
        rectArrow.top = rect.top + (rect.Height() - drawn.cy) / 2;
        rectArrow.bottom = rectArrow.top + drawn.cy;
    }
    // The disabled bit is masked out, so a disabled button asks for the same arrow as an enabled
    // one.
    DrawImage(pDC, rectArrow, uiState & ~static_cast<UINT>(ODS_DISABLED), drawn);
}

// ---- CKestButtonIcon ----

CKestButtonIcon::CKestButtonIcon() {
    m_pFont = NewScaledTahoma(-14);
    m_clrFace = RGB(255, 255, 255);
    m_clrRegular = kRegular;
    m_clrHover = kHover;
    m_bDrawFocus = FALSE;
    SetMouseCursorHand();
}

CKestButtonIcon::~CKestButtonIcon() {
    DeleteOwnedFont(m_pFont);
}

void CKestButtonIcon::SizeToText() {
    if (m_pFont)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_pFont->GetSafeHandle()), TRUE);
    HGDIOBJ font = m_pFont ? m_pFont->GetSafeHandle() : nullptr;
    const double s = TelvaGetDpiScale();
    CRect measured;
    int width = 0, height = 0;
    if ((IsCheckBox() || IsRadioButton()) && (GetStyle() & BS_PUSHLIKE)) {
        CRect within;
        GetClientRect(&within);
        within.left = GetImageHorzMargin() + GetImageSize().cx;
        within.DeflateRect(GetVertMargin(), GetVertMargin());
        if (!MeasureCaption(*this, font, &within, measured))
            return;
        width = within.left + measured.Width();
        height = measured.Height() + 2;
    } else {
        // At scale 1.5 a caption of 30 pixels gives 74, then the minimum 80, then 120.
        if (!MeasureCaption(*this, font, nullptr, measured))
            return;
        // Unlike the program button, the 44 and the 80 grow with the scale here.
        width = TelvaScaled(std::max<int>(measured.Width() + 44, 80), s);
        height = TelvaScaled(30, s) + 2;
    }
    SetWindowPos(nullptr, 0, 0, width, height, SWP_SHOWWINDOW | SWP_NOMOVE);
}

void CKestButtonIcon::OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState) {
    // This also rewrites m_clrHover, except on push-like boxes, so a colour stored there elsewhere
    // lasts only until the next border is drawn.
    DrawKestButtonBorder(*this, pDC, rectClient, uiState);
}
