// CSpecialCharMappingDlg: the files of a connection's folder pairs whose names on the NAS
// hold characters Windows does not allow (| \ : ? < > * "), where each lies and its name on
// the NAS and on Windows, page by page and sortable by column; the Path cell opens the
// file's folder, the Windows name the file. It changes nothing. The rows are collected once
// when it opens (and again on Refresh) by a worker, behind the please-wait dialog after
// 100 ms; with the option off or a NAS without it the list is empty.
#pragma once

#include "CentrePager.h"
#include "KestButton.h"
#include "KestComboBox.h"
#include "KestEditVC.h"
#include "LineStaticCtrl.h"
#include "PopupDialog.h"
#include "SpecialCharFileInfo.h"
#include "SpecialCharFileListCtrl.h"

#include "MFCButton.h"

#include <vector>

class IConnectionService;

// Posted to itself: lParam 1 collects the rows again, 0 shows those it holds.
#define WM_TELVA_SPECIAL_CHAR_RELOAD (WM_USER + 1800)

class CSpecialCharMappingDlg : public CTelvaPopupDlg {
public:
    explicit CSpecialCharMappingDlg(IConnectionService* connection, CWnd* parent = nullptr);
    ~CSpecialCharMappingDlg() override;

    // ---- what the tests read
    SpecialCharFileListCtrl& List() { return m_list; }
    const CActivityPager& Pager() const { return m_pager; }
    int SortKey() const { return m_nSortKey; }
    const std::vector<SpecialCharFileInfo>& Rows() const { return m_rows; }

    // Sorts the rows by a column (0 path, 1 NAS name, 2 Windows name) ignoring case: a set
    // flag ascending, a clear one descending.
    static void SortRows(std::vector<SpecialCharFileInfo>& rows, int key, bool ascending);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter ends nothing but Close

    afx_msg LRESULT OnReload(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSort(WPARAM wParam, LPARAM lParam);
    afx_msg void OnFirst();
    afx_msg void OnPrevious();
    afx_msg void OnNext();
    afx_msg void OnLast();
    afx_msg void OnRefresh();
    afx_msg void OnRowsPerPage();
    afx_msg void OnCloseBox();
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    void Redisplay();
    void Layout();
    void PostReload(BOOL collect) { PostMessage(WM_TELVA_SPECIAL_CHAR_RELOAD, 0, collect ? 1 : 0); }

    IConnectionService* m_pConnection;
    std::vector<SpecialCharFileInfo> m_rows;
    int m_nSortKey = 3; // 3: the order the pairs gave
    bool m_sortFlags[3] = {};
    CActivityPager m_pager;
    CDialog* m_pWaitDlg = nullptr;

    SpecialCharFileListCtrl m_list;
    CKestComboBox m_comboRowsPerPage;
    CKestEditVC m_editPage;
    CKestButton m_btnClose;
    CMFCButton m_btnCloseBox, m_btnFirst, m_btnPrevious, m_btnNext, m_btnLast, m_btnRefresh;
    CLineStaticCtrl m_lineText, m_linePagerLeft, m_linePagerRight;
    CFont m_fontTitle, m_fontHeading, m_fontText, m_fontLabel, m_fontList, m_fontHeader;
};
