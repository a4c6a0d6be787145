// CheckUpdateDlg: the notice of the update check, in its three uses as the prompt thread
// fills it: a newer version (Update and Cancel, and the "Don't ask me again" box preset from
// "NotShowAppUpdateWarningMsg" and stored as 1 when it is ticked at closing), a failed check
// (OK only; its message's link opens the maker's support-ticket page) and no update (OK
// only). Update and OK end it with IDOK; Cancel, the close button and the main window's close
// of its dialogs with IDCANCEL.
#pragma once

#include "KestButton.h"
#include "PopupDialog.h"
#include "SysLinkCtrl.h"
#include "TransparentStatic.h"

class CheckUpdateDlg : public CTelvaPopupDlg {
public:
    explicit CheckUpdateDlg(CWnd* pParent = nullptr);
    ~CheckUpdateDlg() override;

    void SetVersionInfo(const CString& headline, const CString& message, const CString& productName);

    // 1: Update and Cancel; 0: OK only.
    int m_nUpdateMode = 0;
    // 1: no "Don't ask me again" box (and no note about the settings).
    int m_bHideCheckBox = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnUpdate();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnShow(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    // WM_DESTROY: the box's state kept when it is ticked.
    void SetNotShowAppUpdateMsg();

    CString m_strHeadline, m_strMessage, m_strProductName;
    BOOL m_bCheckBoxState = FALSE;
    CKestButton m_btnOK, m_btnCancel, m_btnUpdate;
    CBCGPButton m_btnClose;
    CButton m_chkDontAsk;
    CSysLinkCtrl m_link;
    CTransparentPic m_icon;
    CFont m_fontHeadline, m_fontSmall, m_fontLink;
};
