// The picture of the connection-test dialog: a green progress ring with the percentage in
// its middle and two small panels, "Upload" and "Download", with the speed measured in
// each direction. The dialog writes the percentage and the speed texts and redraws the
// control; the control only paints.
#pragma once

#include "AfxGdi.h"
#include "Controls.h"

class CTestConnectionStatic : public CStatic {
    DECLARE_DYNAMIC(CTestConnectionStatic)
public:
    CTestConnectionStatic();
    ~CTestConnectionStatic() override;

    BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff) {
        return CStatic::Create(lpszText, dwStyle, rect, pParentWnd, nID);
    }
    // Draws one panel in its rectangle; its right edge.
    int DrawSpeedPanel(CDC& dc, CRect rect, bool upload);

    CFont* m_pFontPercent = nullptr; // null when the font could not be made
    CFont* m_pFontSpeed = nullptr;
    CFont* m_pFontTitle = nullptr;
    CFont* m_pFontUnit = nullptr;
    CFont* m_pFontPercentSign = nullptr;
    CPen m_penLight;
    CPen m_penDark;
    CPen m_penPanel;
    CBrush m_brLight;
    CBrush m_brDark;
    CBrush m_brPanel;
    CBrush m_brWhite;
    double m_dPercent = 0; // 0 to 100
    CString m_strUpload = L"- KB/s";
    CString m_strDownload = L"- KB/s";

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};
