// A hover static that paints its text on one line with an end ellipsis and shows the whole
// text in a tooltip while the text does not fit (the tray pop-up's status lines).
#pragma once

#include "CommonControls.h"
#include "HoverStatic.h"

class CToolTipStatic : public CHoverStatic {
    DECLARE_DYNAMIC(CToolTipStatic)
public:
    CToolTipStatic();
    ~CToolTipStatic() override;

    // A copy of the font becomes the text's font (null changes nothing).
    void SetTextFont(CFont* pFont);
    // FALSE for a null text.
    BOOL SetText(LPCTSTR lpszText);
    // Gives the tooltip the whole text and turns it on while the text is wider than the
    // control, else empties it and turns it off.
    BOOL UpdateToolTip();

    CString m_strText;
    COLORREF m_clrText = RGB(0, 0, 0);
    COLORREF m_clrBack;
    CToolTipCtrl m_tipCtrl;
    BOOL m_bTipReady = FALSE;
    CFont m_font;
    BOOL m_bOwnFont = FALSE;

protected:
    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    void CopyFont(HFONT font);
};
