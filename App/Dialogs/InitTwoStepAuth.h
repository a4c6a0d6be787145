// CInitTwoStepAuth: the setup wizard's classic two-step page. The user types the security
// code of a generator app; by the page's link the NAS can instead mail the code (when that
// is the account's alternative) or ask the account's security question. The page runs no
// login itself: the container's Next starts it on the first page with the page's login type
// and code, and shows its outcome here.
#pragma once

#include "PasswordPages.h"

// Posted to itself when a login's outcome came: the wait dialog of a code mail ends.
#define WM_TELVA_TWOSTEP_END_WAIT (WM_USER + 2119)

class CInitTwoStepAuth : public CTelvaPage, public CSignInPageCalls {
public:
    explicit CInitTwoStepAuth(CTelvaPageDlg* container);
    ~CInitTwoStepAuth() override;

    // ---- what the container's Next asks
    void RecordLoginResult(int) override {}
    CString GetPassword() const override { return CString(); }
    int GetMethod() const override { return m_nAuthType; }
    CString GetCode() const override { return m_strCode; }
    void ShowLoginResult(int result, const CString&, int signInOptions) override;
    void OnConnectStarted(BOOL started) override { ShowConnecting(started); }
    void ShowConnecting(BOOL started);
    // Signed in: the folder-pair page (the next in the container's order would be the
    // approval page).
    int GetNextPageId() override { return 512; }
    int GetBackPageId() override { return 319; }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The alternative method of the link: the mail, the question, or neither.
    void OnAlternativeLink();
    // From the question back to the code (the page's Back never leaves the page).
    void BackToCode();
    // Lays the link, the label, the box and the status out below each other.
    void LayoutControls();
    COLORREF StatusColour() const { return m_bStatusInfo ? RGB(0, 36, 255) : RGB(255, 0, 0); }

    // 4 security code, 2 the question's answer, 8 the code mail.
    int m_nAuthType = 4;
    int m_nAltOptions = 0;
    CString m_strCode;
    CString m_strLastText;
    CString m_strStatus;
    BOOL m_bStatusInfo = TRUE;
    BOOL m_bLoginRunning = FALSE;
    CDialog* m_pWaitDlg = nullptr;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnOK();
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg void OnCodeChange();
    afx_msg LRESULT OnLink(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnEndWait(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void SetStatus(const CString& text, BOOL informational);
    void Submit();
    ISetupConfigPage* Login() const;
    CFont m_fontTitle, m_fontLink, m_fontText;
};
