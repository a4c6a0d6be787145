// CProxySettingDlg: the preferences' "Proxy" page. The proxy is one setting of the whole
// program: no proxy, the system's proxy (auto-detect) or a server entered by hand, the last
// two each with its own optional user name and password, kept apart so that switching
// between them loses nothing. The page holds the user's choice; the container checks it and
// stores what changed with Apply or OK. While the entry is incomplete (a manual proxy without
// server or port, or a password asked for without user name or password) the page's Apply
// stays greyed and a save stores the other pages, keeping the proxy in force.
#pragma once

#include "KestButton.h"
#include "LineStaticCtrl.h"
#include "SettingsPageSupport.h"
#include "TelvaPage.h"

// Posted by the page to itself at the end of its set-up: shows the proxy in force.
#define WM_TELVA_PROXY_SHOW_STORED (WM_USER + 1804)

class CProxySettingDlg : public CTelvaBaseSettingPage {
public:
    explicit CProxySettingDlg(CWnd* pParent = nullptr);
    ~CProxySettingDlg() override;

    // A server text the proxy may be: empty, a host name, or a dotted IPv4 address of four
    // parts of 0 to 255, not all zero.
    static BOOL IsValidProxyAddress(const CString& address);

    // The container's save: TRUE lets it go on. A manual server that is no address shows the
    // warning and stops it; an incomplete entry lets the save go on without the proxy.
    BOOL ValidateInput() override;
    BOOL CheckProxySettings() { return ValidateInput(); }
    // The mode and both sets, once the entry is complete; the values in force otherwise.
    void GetProxyValues(GlobalSettingInfo& values) const override;

    // One mode's values.
    struct ProxySet {
        CString strServer;
        int nPort = 8080;
        BOOL bAuth = FALSE;
        CString strUserName, strPassword;
    };
    int m_nMode = 0;
    ProxySet m_manual, m_auto;
    BOOL m_bComplete = FALSE;
    BOOL m_bLoading = TRUE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override { PostOK(); }
    void OnCancel() override { PostCancel(); }
    afx_msg LRESULT OnShowStored(WPARAM wParam, LPARAM lParam);
    afx_msg void OnNoProxy();
    afx_msg void OnAutoDetect();
    afx_msg void OnManual();
    afx_msg void OnAuthClicked();
    afx_msg void OnFieldChange(UINT nID);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    ProxySet* ModeSet();
    const ProxySet* ModeSet() const;
    // Puts a set's values into the boxes (the server only when `server`), without taking
    // them as the user's edits.
    void ShowSet(const ProxySet& set, BOOL server);
    void SetBox(int id, const CString& text);
    CString BoxText(int id) const;
    // The radios, the boxes' states and the password tick from the mode.
    void UpdateControlStates();
    // Whether the entry is complete, from the boxes' texts.
    BOOL EntryComplete() const;
    // The user changed something: the container's changed flag is set, Apply follows the
    // entry.
    void Changed();
    void UpdateApply();
    void LayoutControls();

    CKestButton m_btnOK, m_btnApply, m_btnCancel;
    CLineStaticCtrl m_lineSeparator;
    telvasettings::PageFonts m_fonts;
    BOOL m_bFilling = FALSE;
};
