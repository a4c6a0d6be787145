// CRegionDlg: the question of the first start for the user's region, "Global" or "China",
// which selects the maker's service hosts and the relay site. Apply ends it with IDOK and
// the chosen region in m_nRegion (1 or 2; 0 when no row was selected); Escape and the main
// window's close of its dialogs (WM_USER+2112) end it with IDCANCEL and choose nothing. The
// caller stores the choice. Made with CreateModeless, it is shown without an owner and, when
// it ends, posts the answer to the window it was given and destroys its window.
#pragma once

#include "KestComboBox.h"
#include "PopupDialog.h"
#include "SysLinkCtrl.h"

class CRegionDlg : public CTelvaPopupDlg {
public:
    explicit CRegionDlg(CWnd* pParent = nullptr);
    ~CRegionDlg() override;

    // The culture name of the program's language, for the help page's address.
    CString m_strCulture = L"en-us";
    // The region chosen with Apply: 1 Global, 2 China; 0 none.
    int m_nRegion = 0;

    // Makes and shows the question modeless; its end posts message(m_nRegion, 0) to
    // notifyWnd. False when the window could not be made.
    BOOL CreateModeless(HWND notifyWnd, UINT message);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void EndPopup(INT_PTR result) override;
    afx_msg LRESULT OnLinkClick(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();

    CKestComboBox m_boxRegion;
    CSysLinkCtrl m_link;
    CFont m_fontHeading, m_fontText;
    HWND m_hNotifyWnd = nullptr;
    UINT m_unNotifyMessage = 0;
};
