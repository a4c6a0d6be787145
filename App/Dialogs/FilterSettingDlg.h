// CFilterSettingDlg: the "Filter Setting" dialog of a connection: the file-name patterns
// whose files are left out of synchronisation, on one page at a time below the page
// buttons. Its opener adds the pages (the name page, then the type page) and says which is
// which. Apply joins the name page's rows with tabs and, when that differs from the
// connection's filter, has the connection store it and send it to the NAS on a worker,
// after the management password when the NAS wants it; a password the user does not give
// leaves the dialog open with nothing sent.
#pragma once

#include "FilterSettingPage.h"
#include "KestButton.h"
#include "PopupDialog.h"

#include <vector>

class IConnectionService;
class IPromptDialogService;

class CFilterSettingDlg : public CTelvaPopupDlg {
public:
    explicit CFilterSettingDlg(CWnd* pParent = nullptr);
    ~CFilterSettingDlg() override;

    // The pages in the order the opener added them; the opener owns them.
    std::vector<CFilterSettingPage*> m_Pages;
    int m_nByNameIndex = -1;
    int m_nByTypeIndex = -1;
    IConnectionService* m_pConnection = nullptr;
    // Runs the management-password prompt (none: it counts as cancelled).
    IPromptDialogService* m_pDialogs = nullptr;
    BOOL m_bClosing = FALSE;

    void AddPage(CFilterSettingPage* page) { m_Pages.push_back(page); }
    BOOL ActivatePage(CFilterSettingPage* page);
    BOOL DeactivateActivePage();
    // The patterns of the name page's list joined by tabs, empty rows left out.
    CString ReadNamePatterns() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { OnApply(); }
    afx_msg void OnApply();
    afx_msg void OnClose();
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CFilterSettingPage* PageAt(int index) const;
    void LayoutTabs(UINT activeTab);

    CKestButton m_btnApply, m_btnCancel;
    CBCGPButton m_btnClose;
    CDialog* m_pWaitDlg = nullptr;
    CFont m_fontHeading, m_fontText, m_fontCaption, m_fontTabBold, m_fontTab;
};
