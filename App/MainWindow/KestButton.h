// The program's push buttons, one flat look for every dialog: a white face, a thin grey
// frame that turns thick and dark while the button is held down, a Tahoma caption in dark
// grey that turns lighter under the mouse, the hand cursor and no focus rectangle.
//
// CKestButton is the button of the dialogs (they subclass their push buttons with it and
// may size it to its caption); CKestMenuButton adds a small drop-down arrow right of the
// caption; CKestButtonIcon is a button with an image that sizes itself at the screen's
// scale. Owner dialogs write their public members directly.
#pragma once

#include "MFCButton.h"

class CKestButton : public CBCGPButton {
    DECLARE_DYNAMIC(CKestButton)
public:
    CKestButton();
    ~CKestButton() override;

    // Resizes the button to its caption, keeping its place, and shows it.
    void SizeToText();

    // The hover colour is used under the mouse; FALSE keeps the caption's colour.
    BOOL m_bUseHoverColor = TRUE;
    // A font the owner chose (it outlives the button); the button does not own it.
    CFont* m_pTextFont = nullptr;
    // Tahoma of -14 and -13 pixels at the screen's scale; null when one cannot be made.
    CFont* m_fontNormal = nullptr;
    CFont* m_fontSmall = nullptr; // check boxes and radio buttons

protected:
    void OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState) override;
    void OnDraw(CDC* pDC, const CRect& rect, UINT uiState) override;

    // The caption's font: the small one for check boxes and radio buttons, else the owner's,
    // else the normal one; null when none of them exists.
    CFont* CaptionFont() const;
    bool IsGlyphButton() const; // a check box or radio button that is not push-like
    // The DrawText format of the caption in rectText, which it adjusts for that format (the
    // multi-line and alignment rules); `arrowRoom` is kept free right of a centred or right
    // aligned caption.
    UINT CaptionFormat(CDC* pDC, const CString& text, CRect& rectText, int arrowRoom = 0) const;
    enum class Align { Left, Center, Right };
    Align CaptionAlign() const;
    COLORREF KestCaptionColor(UINT uiState) const;
    // The caption drawn as the program's buttons draw it: colour, tooltip, check-box shift.
    void DrawCaption(CDC* pDC, CRect rectText, const CString& text, UINT format, UINT uiState);
};

class CKestMenuButton : public CKestButton {
    DECLARE_DYNAMIC(CKestMenuButton)
public:
    // Loads the arrow: the PNG resource 766, or the bitmap resource 766.
    CKestMenuButton();

    BOOL m_bShowArrow = TRUE;

protected:
    void OnDraw(CDC* pDC, const CRect& rect, UINT uiState) override;
};

class CKestButtonIcon : public CBCGPButton {
    DECLARE_DYNAMIC(CKestButtonIcon)
public:
    CKestButtonIcon();
    ~CKestButtonIcon() override;

    // Resizes the button to its caption at the screen's scale, keeping its place, and
    // shows it.
    void SizeToText();

    CFont* m_pFont = nullptr; // Tahoma of -14 pixels at the screen's scale, owned

protected:
    void OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState) override;
};

// The frame of the program's buttons: none for a push-like check box or radio button;
// else one pixel of RGB(112,112,112), two of RGB(47,47,47) while held down,
// RGB(174,174,174) when disabled. It also sets the hover colour for the caption (dark while
// held down) and shrinks the rectangle by the frame's width.
void DrawKestButtonBorder(CMFCButton& button, CDC* pDC, CRect& rectClient, UINT uiState);
