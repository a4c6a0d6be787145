// CFilterByName: the "By file name" page of the filter setting dialog: the connection's
// file-name patterns, one row a pattern, kept sorted, edited in place. "+" adds an empty row
// to type into (none while one is empty), "-" removes the selected row, "Default" puts back
// the program's patterns. Every change enables the dialog's Apply; the page itself stores
// nothing: the dialog reads its rows. A NAS that keeps the file filter for itself and offers
// no management password locks the page.
#pragma once

#include "DialogFontScaler.h"
#include "FilterListCtrl.h"
#include "FilterSettingPage.h"

#include "MFCButton.h"

class CFilterByName : public CFilterSettingPage {
public:
    explicit CFilterByName(CWnd* pParent = nullptr);
    ~CFilterByName() override;

    // Appends the patterns of a tab-joined text as rows (empty pieces add nothing); 1.
    int FillFilterList(const CString& strText);

    CFilterListCtrl m_listFilter;
    CBCGPButton m_btnAdd, m_btnRemove, m_btnDefault;
    int m_bFilterChanged = 0;
    // The patterns shown when the page opens, set before its window is made.
    CString m_strFilterText;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnAddFilter();
    afx_msg void OnRemoveFilter();
    afx_msg void OnFilterListItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDefaultFilter();
    afx_msg LRESULT OnFilterEdited(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    void EnableHostApply();

    DialogFontScaler m_fontScaler;
    CFont m_fontLabel;
};
