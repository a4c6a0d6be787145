// CSelectAdddressDlg ("Mail To"): the user picks the recipients of a share link from the
// program's contact list, filters it by a search text, adds typed addresses to it and
// removes ticked ones from it. On Select the ticked rows shown are the result, in list
// order. The contact list is the controller's: additions and removals stay when the dialog
// is cancelled.
//
// The ticked count counts the ticks the user gave; a row the filter hides loses its tick at
// the next reload but stays counted, so Select and Remove stay enabled while it is above
// zero even when no shown row is ticked.
#pragma once

#include "KestButton.h"
#include "KestEditVC.h"
#include "PopupDialog.h"
#include "SearchEdit.h"
#include "UserListCtrl.h"

#include <vector>

// Fills the list again from the contact list (posted after every change).
#define WM_TELVA_RELOAD_ADDRESSES (WM_USER + 3600)

class CSelectAdddressDlg : public CTelvaPopupDlg {
public:
    explicit CSelectAdddressDlg(CWnd* pParent = nullptr);
    ~CSelectAdddressDlg() override;

    // The addresses of the ticked rows on Select, in list order.
    std::vector<CString> m_arrSelected;

    // The address shown in the e-mail box until the user types there.
    static CString ExampleAddress();
    CUserListCtrl& List() { return m_list; }
    int CheckedCount() const { return m_nCheckedCount; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnAdd();
    afx_msg void OnRemove();
    afx_msg void OnCloseBox();
    afx_msg LRESULT ReloadList(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearch(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnClearSearch(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRowCheck(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHeaderCheck(WPARAM wParam, LPARAM lParam);
    afx_msg void OnSearchFocus();
    afx_msg void OnSearchLeft();
    afx_msg void OnEmailFocus();
    afx_msg void OnEmailLeft();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    void SetSearchButton(int kind);
    // Select and Remove are enabled while the ticked count is above zero.
    void EnableActions();
    bool AllRowsChecked();

    CUserListCtrl m_list;
    CSearchEdit m_editSearch;
    CKestEditVC m_editEmail;
    CKestButton m_btnAdd, m_btnSelect, m_btnCancel, m_btnRemove;
    CBCGPButton m_btnClose;
    CString m_strFilter;
    BOOL m_bSearchActive = FALSE; // the search box holds the user's text, not its placeholder
    BOOL m_bEmailActive = FALSE;  // likewise the e-mail box
    int m_nCheckedCount = 0;
    CFont m_fontText, m_fontList, m_fontHeader;
};
