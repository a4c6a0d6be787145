// SetupSpaceSavingDlg: what space-saving mode is (the introduction, with a link to the
// maker's tutorial), then the acknowledgement that smart delete is off under it. OK on the
// introduction turns to the acknowledgement; there OK, once its box is ticked, stores
// "SmartWarningConfirm" and tells the main window, so the prompt does not come back. Esc and
// the main window's close of its dialogs store nothing.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "TransparentStatic.h"

class SetupSpaceSavingDlg : public CTelvaPopupDlg {
public:
    explicit SetupSpaceSavingDlg(CWnd* pParent = nullptr);
    ~SetupSpaceSavingDlg() override;

    // 1 the introduction, 2 or more the acknowledgement.
    int m_nStep = 1;
    // Opened for the acknowledgement alone.
    BOOL m_bPromptOnly = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnConfirmClicked();
    afx_msg void OnClickText(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    void ShowAcknowledgementButton();
    void Layout();

    CKestButton m_btnOK;
    CTransparentPic m_iconWarning;
    CFont m_fontText, m_fontHeading, m_fontBold;
};
