// SmartDeleteWarningDlg: the reminder after an item deleted on this device was kept on the
// NAS by smart delete, pointing the user to the smart-delete centre, with "Do not remind me
// again.". Whichever way it closes, m_bDoNotRemind tells whether the box was ticked at its
// last click; the main window stores that.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "TransparentStatic.h"

#include "MFCButton.h"

class SmartDeleteWarningDlg : public CTelvaPopupDlg {
public:
    explicit SmartDeleteWarningDlg(CWnd* parent = nullptr);
    ~SmartDeleteWarningDlg() override;

    CString m_strMessage;        // set before DoModal
    BOOL m_bDoNotRemind = FALSE; // read after it

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnDoNotRemind();
    afx_msg void OnCloseBox();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();

    CTransparentPic m_icon;
    CMFCButton m_btnClose;
    CButton m_checkDoNotRemind; // a plain check box: the program's button would frame it
    CKestButton m_btnOK;
    CFont m_fontText;
};
