// A static control that paints one straight line instead of a text: the thin grey
// separator between groups of controls in many of the program's dialogs. Owners set the
// colour, width and orientation when they make it; a change shows at the next repaint.
#pragma once

#include "AfxGdi.h"
#include "Controls.h"

class CLineStaticCtrl : public CStatic {
public:
    enum { kHorizontal = 1, kVertical = 2 };

    CLineStaticCtrl() = default;
    ~CLineStaticCtrl() override = default;

    COLORREF m_clrLine = RGB(214, 214, 214);
    int m_nLineWidth = 1;
    // Horizontal runs along the top edge, vertical down the left edge.
    int m_nOrientation = kHorizontal;

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};
