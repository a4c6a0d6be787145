// CPersonalSettingDlg: the preferences' "Personal" page: start at logon, the language, the
// region, the import of photos and videos from removable devices and the folder they go
// to. The container saves all but the language with Apply or OK; a new language is stored
// at once once the user agrees to restart, and the program restarts to take it.
#pragma once

#include "KestButton.h"
#include "KestComboBox.h"
#include "LineStaticCtrl.h"
#include "SettingsPageSupport.h"
#include "SysLinkCtrl.h"
#include "TextHyperlink.h"

// Posted to the page (no parameters) when the pairs' local folders changed.
#define WM_TELVA_RELOAD_DEFAULT_FOLDERS (WM_USER + 2124)

class CPersonalSettingDlg : public CTelvaBaseSettingPage {
public:
    explicit CPersonalSettingDlg(CWnd* pParent = nullptr);
    ~CPersonalSettingDlg() override;

    // Starts at 1; "NotLaunchAtStartup" other than 0 makes it 0.
    int m_nLaunchAtStartup = 1;
    // The language box's row of the language in use (-1 until known).
    int m_nLanguageIndex = -1;

    // Reads "NotLaunchAtStartup" into m_nLaunchAtStartup.
    void ReadLaunchAtStartup();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { PostOK(); }
    void OnCancel() override { PostCancel(); }
    afx_msg void OnSettingClicked();
    afx_msg void OnLanguageChange();
    afx_msg LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnReloadDefaultFolders(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    void FillLanguages();
    // Fills the folder box; FALSE when the default folder is not among its rows.
    BOOL FillDefaultFolders();
    void LayoutControls();

    CKestButton m_btnOK, m_btnApply, m_btnCancel, m_btnRegionHelp, m_btnImportHelp;
    CKestComboBox m_boxLanguage, m_boxRegion, m_boxFolder;
    CSysLinkCtrl m_linkRegion;
    TextHyperlink m_linkAutoPlay;
    CLineStaticCtrl m_lineSeparator;
    telvasettings::PageFonts m_fonts;
    HWND m_hRegionTip = nullptr, m_hImportTip = nullptr;
};
