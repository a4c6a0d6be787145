/*
 * Draws a button with an image, a title and an optional description. OnDraw places the image
 * first, derives the text box from it and, with a description, measures the title to find where
 * the description starts. OnDrawBorder adds the frame in description style only. The two fonts are
 * made at the first drawing that needs them and kept until the destructor.
 */
#include "DescriptionButton.h"

#include "ControlFonts.h"
#include "DpiScale.h"

IMPLEMENT_DYNAMIC(CDescriptionButton, CBCGPButton)

namespace {

constexpr COLORREF kFrame = RGB(234, 234, 234);
constexpr COLORREF kFrameHot = RGB(8, 88, 216);
constexpr COLORREF kDescription = RGB(119, 119, 119);
// This value means that no colour was set, so the title falls back to the system's button text
// colour.
constexpr COLORREF kUnset = static_cast<COLORREF>(-1);

} // namespace

CDescriptionButton::CDescriptionButton() {
    m_clrFace = RGB(255, 255, 255);
}

CDescriptionButton::~CDescriptionButton() {
    // DeleteOwnedFont accepts null, which is what a button that was never drawn still holds.
    DeleteOwnedFont(m_pTitleFont);
    DeleteOwnedFont(m_pDescriptionFont);
}

void CDescriptionButton::OnDrawBorder(CDC* pDC, CRect& rectClient, UINT) {
    if (!m_bDescriptionStyle)
        return;
    CPen pen(PS_SOLID, 1, m_bHighlighted ? kFrameHot : kFrame);
    CPen* oldPen = pDC->SelectObject(&pen);
    const CRect& r = rectClient;
    if (m_bRoundCorners) {
        pDC->RoundRect(&r, CPoint(10, 10));
    } else {
        pDC->MoveTo(r.left, r.top);
        // A rectangle's right and bottom edges lie just outside it, hence the - 1. LineTo leaves
        // out its end point, which the next line then draws as its start.
        pDC->LineTo(r.left, r.bottom - 1);
        pDC->LineTo(r.right - 1, r.bottom - 1);
        pDC->LineTo(r.right - 1, r.top);
        pDC->LineTo(r.left, r.top);
    }
    pDC->SelectObject(oldPen);
}

void CDescriptionButton::OnDraw(CDC* pDC, const CRect& rect, UINT uiState) {
    CString title;
    GetWindowText(title);
    const double s = TelvaGetDpiScale();
    const CSize image = GetImageSize();
    const bool described = m_bDescriptionStyle && !m_strDescription.IsEmpty();

    CPoint at;
    if (m_bDescriptionStyle) {
        at.x = static_cast<int>(rect.left + 20 * s);
        at.y = described ? static_cast<int>(rect.top + 18 * s) : rect.top + (rect.Height() - image.cy) / 2;
    } else {
        at.y = rect.top + (rect.Height() - image.cy) / 2;
        // Without a title the image is centred: 32 pixels in a width of 100 start at 34. With a
        // title it starts at 0.
        at.x = title.IsEmpty() ? rect.left + (rect.Width() - image.cx) / 2 : 0;
    }
    CRect rectText = rect;
    if (described) {
        // At scale 1, with rect.left 0 and an image 32 wide, at.x is 20 and the text starts at 72.
        rectText.left = static_cast<int>(at.x + 20 * s + image.cx);
        rectText.top = static_cast<int>(rect.top + 14 * s);
    } else {
        rectText.left = static_cast<int>(at.x + 15 * s + image.cx);
    }
    if (!rect.IsRectEmpty() && image.cx > 0)
        DrawImage(pDC, CRect(at, image), uiState);

    if (!title.IsEmpty()) {
        // The font selected before is kept so that the end of the block can put it back. If a
        // Tahoma cannot be made, the font already selected stays in use.
        CFont* baseFont = SelectFont(pDC);
        pDC->SetBkMode(TRANSPARENT);
        if (!m_pTitleFont)
            m_pTitleFont = NewScaledTahoma(-13);
        if (m_pTitleFont)
            pDC->SelectObject(m_pTitleFont);
        UINT format = DT_END_ELLIPSIS | DT_SINGLELINE;
        if (!described) {
            // A title alone wraps and sits in the middle of the button.
            format = DT_END_ELLIPSIS | DT_WORDBREAK | DT_VCENTER;
            CRect measured = rectText;
            pDC->DrawText(title, &measured, DT_CALCRECT | DT_WORDBREAK | DT_VCENTER);
            // DT_VCENTER works only with DT_SINGLELINE, so a wrapped title is centred by hand:
            // text 26 high in a box of 60 moves down by 17.
            rectText.OffsetRect(0, (rectText.Height() - measured.Height()) / 2);
        }
        COLORREF colour = m_clrRegular != kUnset ? m_clrRegular : GetSysColor(COLOR_BTNTEXT);
        if (m_bHighlighted && m_clrHover != kUnset)
            colour = m_clrHover;
        pDC->SetTextColor(colour);
        rectText.right -= 5;
        OnDrawText(pDC, rectText, title, format, uiState);
        if (described) {
            CRect titleRect = rectText;
            // Measures the title on a copy, as its bottom edge decides where the description
            // begins.
            pDC->DrawText(title, &titleRect, format | DT_CALCRECT);
            CRect window;
            GetWindowRect(&window);
            // Brings the window's rectangle into client coordinates, so the description can end 10
            // pixels above the button's lower edge.
            ScreenToClient(&window);
            CRect rectDescription = rectText;
            rectDescription.right -= 20;
            rectDescription.top = static_cast<int>(titleRect.bottom + 10 * s);
            rectDescription.bottom = window.bottom - 10;
            if (!m_pDescriptionFont)
                m_pDescriptionFont = NewScaledTahoma(-13);
            if (m_pDescriptionFont)
                pDC->SelectObject(m_pDescriptionFont);
            pDC->SetTextColor(kDescription);
            OnDrawText(pDC, rectDescription, m_strDescription, DT_END_ELLIPSIS | DT_WORDBREAK, uiState);
        }
        pDC->SelectObject(baseFont);
    }
    // Set again at every drawing, so an owner's TRUE lasts only until the next one.
    m_bDrawFocus = FALSE;
}
