// CConfigConflictPolicyDlg: asked when a connection's settings were changed both on the
// computer and on the NAS: which side wins. OK ends it with IDOK and m_nChoice 2 (the NAS's
// settings replace the local ones, chosen when it opens) or 1 (the local settings are
// written to the NAS). Escape and Alt+F4 leave it open; only the main window's close of its
// dialogs (WM_USER+2112) ends it otherwise, with IDCANCEL and no choice.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"

#define CONFIG_CONFLICT_USE_LOCAL 1
#define CONFIG_CONFLICT_USE_NAS 2

class CConfigConflictPolicyDlg : public CTelvaPopupDlg {
public:
    explicit CConfigConflictPolicyDlg(CWnd* pParent = nullptr);
    ~CConfigConflictPolicyDlg() override;

    int m_nChoice = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override {}
    afx_msg void OnUseNas();
    afx_msg void OnUseLocal();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Select(int id);
    void LayoutControls();

    CKestButton m_btnOK;
    CButton m_btnUseNas, m_btnUseLocal;
    CFont m_fontText;
};
