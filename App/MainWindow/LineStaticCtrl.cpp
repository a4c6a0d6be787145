#include "LineStaticCtrl.h"

BEGIN_MESSAGE_MAP(CLineStaticCtrl, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CLineStaticCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect rect;
    GetWindowRect(&rect);
    ScreenToClient(&rect);
    CPen pen(PS_SOLID, m_nLineWidth, m_clrLine);
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(0, 0);
    if (m_nOrientation == kVertical)
        dc.LineTo(0, rect.bottom);
    else
        dc.LineTo(rect.right, rect.top);
    dc.SelectObject(old);
}
