// The owner-drawn push button of the program's dialogs (CMFCButton, and CBCGPButton, the
// name most windows know it by) and the link button built on it (CMFCLinkCtrl).
//
// The button keeps the states its drawing depends on: pushed (the left button is down on
// it), highlighted (the mouse is over it), checked (a check box or radio button turned into
// this button keeps its check here, as the owner-drawn window keeps none), and disabled. It
// draws in a fixed order that derived classes change one step at a time: the background
// (OnFillBackground), the border (OnDrawBorder, which may shrink the rectangle the rest
// gets), the box or circle of a check box or radio button, the content beside it (OnDraw:
// image and caption, the caption through OnDrawText), then the focus rectangle
// (OnDrawFocusRect) when m_bDrawFocus is on. Images come in sets by state
// (normal, hot, disabled, checked) and are drawn at their own size: the program loads each
// image at the size the screen's scale asks for.
// The caption's colours are the regular and hover colours (-1: not set), the face colour
// fills the background unless the button is transparent, and the hand cursor, a tooltip
// and a tooltip of the whole caption when it does not fit are there for the asking.
#pragma once

#include "AfxGdi.h"
#include "CommonControls.h"
#include "Controls.h"

class CMFCButton : public CButton {
    DECLARE_DYNCREATE(CMFCButton)
public:
    enum FlatStyle { BUTTONSTYLE_3D, BUTTONSTYLE_FLAT, BUTTONSTYLE_SEMIFLAT, BUTTONSTYLE_NOBORDERS };
    enum AlignStyle { ALIGN_LEFT, ALIGN_RIGHT, ALIGN_CENTER };

    CMFCButton();
    ~CMFCButton() override;

    // ---- looks, written by owners directly ----
    FlatStyle m_nFlatStyle = BUTTONSTYLE_3D;
    AlignStyle m_nAlignStyle = ALIGN_CENTER;
    BOOL m_bTransparent = FALSE;
    BOOL m_bDrawFocus = TRUE;
    BOOL m_bGrayDisabled = TRUE;
    BOOL m_bRightImage = FALSE;
    BOOL m_bTopImage = FALSE;
    BOOL m_bResponseOnButtonDown = FALSE;

    // ---- the states the drawing reads ----
    BOOL m_bPushed = FALSE;
    BOOL m_bHighlighted = FALSE;
    BOOL m_bChecked = FALSE;
    BOOL m_bCaptured = FALSE;
    // What the button was before it became owner-drawn.
    BOOL m_bCheckButton = FALSE;
    BOOL m_bRadioButton = FALSE;
    BOOL m_bAutoCheck = FALSE;

    BOOL IsPressed() const { return m_bPushed && m_bHighlighted; }
    BOOL IsPushed() const { return m_bPushed; }
    BOOL IsHighlighted() const { return m_bHighlighted; }
    BOOL IsChecked() const { return m_bChecked; }
    BOOL IsCheckBox() const { return m_bCheckButton; }
    BOOL IsRadioButton() const { return m_bRadioButton; }

    // ---- images ----
    void SetImage(HICON hIcon, BOOL bAutoDestroy = TRUE, HICON hIconHot = nullptr,
                  HICON hIconDisabled = nullptr, BOOL bAlphaBlend = FALSE);
    void SetImage(HBITMAP hBitmap, BOOL bAutoDestroy = TRUE, HBITMAP hBitmapHot = nullptr,
                  BOOL bMap3dColors = TRUE, HBITMAP hBitmapDisabled = nullptr);
    void SetImage(UINT uiBmpResId, UINT uiBmpHotResId = 0, UINT uiBmpDsblResID = 0);
    void SetCheckedImage(HICON hIcon, BOOL bAutoDestroy = TRUE, HICON hIconHot = nullptr,
                         HICON hIconDisabled = nullptr, BOOL bAlphaBlend = FALSE);
    void SetCheckedImage(HBITMAP hBitmap, BOOL bAutoDestroy = TRUE, HBITMAP hBitmapHot = nullptr,
                         BOOL bMap3dColors = TRUE, HBITMAP hBitmapDisabled = nullptr);
    void SetCheckedImage(UINT uiBmpResId, UINT uiBmpHotResId = 0, UINT uiBmpDsblResID = 0);
    // The normal image's own size, the size it is drawn at.
    CSize GetImageSize() const;
    BOOL HasImage() const { return GetImageSize().cx > 0; }

    // ---- colours, cursor and tooltips ----
    COLORREF m_clrRegular = static_cast<COLORREF>(-1);
    COLORREF m_clrHover = static_cast<COLORREF>(-1);
    COLORREF m_clrFace = static_cast<COLORREF>(-1);
    void SetTextColor(COLORREF clr) { m_clrRegular = clr; }
    void SetTextHotColor(COLORREF clr) { m_clrHover = clr; }
    void SetFaceColor(COLORREF crFace, BOOL bRedraw = TRUE);
    COLORREF GetTextColor() const { return m_clrRegular; }
    COLORREF GetTextHotColor() const { return m_clrHover; }
    COLORREF GetFaceColor() const { return m_clrFace; }
    void SetMouseCursor(HCURSOR hcursor) { m_hCursor = hcursor; }
    void SetMouseCursorHand();
    HCURSOR GetMouseCursor() const { return m_hCursor; }
    // A tooltip over the button (null or empty removes it).
    void SetTooltip(LPCWSTR lpszToolTipText);
    CToolTipCtrl& GetToolTipCtrl() { return m_wndToolTip; }
    CString GetTooltip() const { return m_strTooltip; }
    // The whole caption as the tooltip whenever a one-line caption is cut.
    void EnableFullTextTooltip(BOOL bOn = TRUE) { m_bFullTextTooltip = bOn; }

    // The size the caption and image need (and, unless bCalcOnly, the button takes it).
    virtual CSize SizeToContent(BOOL bCalcOnly = FALSE);
    // The margins around images: 10 across, 5 up and down.
    virtual int GetImageHorzMargin() const { return 10; }
    virtual int GetVertMargin() const { return 5; }

protected:
    // ---- the drawing steps ----
    virtual void OnFillBackground(CDC* pDC, const CRect& rectClient);
    virtual void OnDrawParentBackground(CDC* pDC, CRect rectClient);
    virtual void OnDrawBorder(CDC* pDC, CRect& rectClient, UINT uiState);
    virtual void OnDrawFocusRect(CDC* pDC, const CRect& rectClient);
    virtual void OnDraw(CDC* pDC, const CRect& rect, UINT uiState);
    virtual void OnDrawText(CDC* pDC, const CRect& rect, const CString& strText, UINT uiDTFlags,
                            UINT uiState);
    // Where the image goes beside a caption in rect (on top, at the right, or at the left
    // `leftMargin` in from the edge; centred when there is no caption), at the image's own
    // size; the caption's rectangle gives it the room. Empty without an image.
    CRect LayoutImage(const CString& text, CRect& rectText, const CRect& rect, int leftMargin) const;
    // The box or circle of a check box or radio button that is not push-like, at the left
    // of rect (drawn between the border and the content); the part of rect beside it.
    CRect DrawCheckGlyph(CDC* pDC, const CRect& rect, UINT uiState);
    // The font the caption is drawn in (the window's), selected into pDC; the old one back.
    virtual CFont* SelectFont(CDC* pDC);
    // The image for the state (hot, disabled, checked), with its top-left corner at
    // rectImage's: at its own size, or stretched to drawnSize when one is given (a button
    // whose picture is made for 96 dpi scales it so).
    void DrawImage(CDC* pDC, const CRect& rectImage, UINT uiState, CSize drawnSize = CSize(0, 0));
    // The caption's colour for the state.
    COLORREF CaptionColor(UINT uiState) const;
    // Shows the whole caption as the tooltip when it does not fit one line of rectText.
    void UpdateFullTextTooltip(CDC* pDC, const CRect& rectText, const CString& strText);

    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void OnClicked(); // toggles an automatic check box or radio button

    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnCancelMode();
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

    HCURSOR m_hCursor = nullptr;
    CToolTipCtrl m_wndToolTip;
    CString m_strTooltip;
    BOOL m_bFullTextTooltip = FALSE;
    BOOL m_bTracking = FALSE;

private:
    struct ImageSet {
        HANDLE normal = nullptr, hot = nullptr, disabled = nullptr;
        bool icons = false;
        bool owned = false;
        void Clear();
    };
    void Set(ImageSet& set, HANDLE normal, HANDLE hot, HANDLE disabled, bool icons, bool owned);
    ImageSet m_image;
    ImageSet m_checked;
    CString m_fullTextTip; // the caption the full-text tooltip shows, empty when off
};

class CBCGPButton : public CMFCButton {
    DECLARE_DYNCREATE(CBCGPButton)
public:
    CBCGPButton() = default;
};

// A button that shows an address as a link: underlined, transparent, without border, the
// hand cursor; a click opens the address unless m_bDefaultClickProcess is off.
class CMFCLinkCtrl : public CMFCButton {
    DECLARE_DYNCREATE(CMFCLinkCtrl)
public:
    CMFCLinkCtrl();
    void SetURL(LPCWSTR lpszURL) { m_strURL = lpszURL; }
    void SetURLPrefix(LPCWSTR lpszPrefix) { m_strPrefix = lpszPrefix; }
    const CString& GetURL() const { return m_strURL; }
    // Sizes the button to its caption, centred in its old place when asked.
    virtual CSize SizeToContent(BOOL bVCenter = FALSE, BOOL bHCenter = FALSE);

    BOOL m_bVisited = FALSE;
    BOOL m_bMultilineText = FALSE;
    BOOL m_bAlwaysUnderlineText = TRUE;
    BOOL m_bDefaultClickProcess = TRUE;
    COLORREF m_clrLink = RGB(0, 0, 255);
    COLORREF m_clrVisited = RGB(128, 0, 128);

protected:
    void OnDraw(CDC* pDC, const CRect& rect, UINT uiState) override;
    void OnDrawFocusRect(CDC* pDC, const CRect& rectClient) override;
    void OnClicked() override;

    CString m_strURL;
    CString m_strPrefix;
};
