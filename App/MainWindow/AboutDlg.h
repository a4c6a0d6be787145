// CAboutDlg: the program's about box. A borderless box the size of its background picture
// with the title, the program's version and build, the maker's notice, a link to the
// maker's web site and a small close button; it is dragged by its top strip and ends
// (IDCANCEL) on the close button, on Escape and when the main window closes its dialogs.
#pragma once

#include "DialogFontScaler.h"
#include "TextHyperlink.h"

#include "AfxGdi.h"
#include "Dialog.h"
#include "MFCButton.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* pParent = nullptr);
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnCloseButton();
    afx_msg LRESULT OnCloseOpenDialogs(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void LoadBackground(double scale);
    void SetUpCloseButton(double scale);
    void FitLinkToText();
    void LayoutControls();

    DialogFontScaler m_fontScaler;
    CBitmap m_bmpBack;
    CBCGPButton m_btnClose;
    TextHyperlink m_link;
    CFont m_fontVersion;
    CFont m_fontNotice;
    CFont m_fontTitle;
    CBrush m_brWhite;
    bool m_bRegistered = false;
};
