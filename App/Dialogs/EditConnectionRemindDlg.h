// CEditConnectionRemindDlg: the reminder shown before a connected connection is edited: a
// change made in the wizard reconnects it. OK stores "Don't show this message again" when it
// is ticked (NotShowEditConnectionWarningMsg, REG_DWORD 1 under the program's key) and ends
// with IDOK; the close button ends with IDOK and stores nothing; the main window's close of
// its dialogs ends it with IDCANCEL. The wizard opens after it whatever it answered.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"

class CEditConnectionRemindDlg : public CTelvaPopupDlg {
public:
    explicit CEditConnectionRemindDlg(CWnd* pParent = nullptr);
    ~CEditConnectionRemindDlg() override;

    // The box's state: shown when the dialog opens, read by OK.
    BOOL m_bNotShowAgain = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnCloseButton();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();

    CKestButton m_btnOK;
    CBCGPButton m_btnClose;
    CFont m_fontText;
};
