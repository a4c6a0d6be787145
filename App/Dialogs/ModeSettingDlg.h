// CModeSettingDlg: the "Sync" page of a connection's NAS settings: smart delete, with which
// files deleted on this computer stay on the NAS. The container saves it with Apply or OK
// (asking the management password first when the NAS wants it). A NAS that keeps the
// setting for itself and offers no management password locks the box at the stored value.
#pragma once

#include "KestButton.h"
#include "LineStaticCtrl.h"
#include "SettingsPageSupport.h"

// Posted to the page (no parameters) when the NAS's access list changed.
#define WM_TELVA_CONFIG_PERMISSIONS_CHANGED (WM_USER + 2127)

class CModeSettingDlg : public CTelvaBaseSettingPage {
public:
    explicit CModeSettingDlg(CWnd* pParent = nullptr);
    ~CModeSettingDlg() override;

    IConnectionService* m_pConnection = nullptr;

    IConnectionService* GetPageConnection() const override { return m_pConnection; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { PostOK(); }
    void OnCancel() override { PostCancel(); }
    afx_msg void OnSmartDeleteClicked();
    afx_msg LRESULT OnPermissionsChanged(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    // The NAS locks the setting: manager mode without a management password, and smart
    // sync kept by the administrator.
    BOOL IsLocked() const;
    // The stored value (0, never set, counts as 1); 0 when the connection is gone.
    int StoredMode() const;

    CKestButton m_btnOK, m_btnApply, m_btnCancel;
    CLineStaticCtrl m_lineSeparator;
    telvasettings::PageFonts m_fonts;
    BOOL m_bValid = FALSE;
};
