// CAdvSettingDlg: the preferences' "Advanced" page. Its check boxes hold the page's copy of
// the debug log, desktop notification and update check switches, its box the connection
// that does LAN sync; the container reads them when the user presses Apply or OK. It also
// sends the logs (the problem report), clears every log at once, and opens the self-test
// wizard when its "Debug log" label is clicked while the self-test switch and the debug log
// are both on.
#pragma once

#include "KestButton.h"
#include "KestComboBox.h"
#include "LineStaticCtrl.h"
#include "SettingsPageSupport.h"
#include "TelvaPage.h"
#include "ToolTipStatic.h"

class CAdvSettingDlg : public CTelvaBaseSettingPage {
public:
    explicit CAdvSettingDlg(CWnd* pParent = nullptr);
    ~CAdvSettingDlg() override;

    // The row of the LAN-sync box chosen for LAN sync; -1 while LAN sync is off.
    int m_nLanSyncChoice = -1;

    BOOL GetLanSyncChoice(int& connectionId) const override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { PostOK(); }
    void OnCancel() override { PostCancel(); }
    afx_msg void OnSettingClicked();
    afx_msg void OnLanSyncCheck();
    afx_msg void OnLanSyncSelChange();
    afx_msg void OnSendLogs();
    afx_msg void OnClearLogs();
    afx_msg LRESULT OnOpenSelfTest(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    void FillLanSyncRows();
    void LayoutControls();

    CKestButton m_btnOK, m_btnApply, m_btnCancel, m_btnSendLogs, m_btnClearLogs;
    CKestComboBox m_boxLanSync;
    CToolTipStatic m_labelDebug;
    CLineStaticCtrl m_lineSeparator;
    telvasettings::PageFonts m_fonts;
};
