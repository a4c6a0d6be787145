// CAddNASDlg: the "Search NAS" dialog the setup and edit pages open to pick the NAS to
// connect to. In LAN mode it lists the devices that answer the LAN search, in account mode
// the devices of the signed-in account (the access token it was opened with). The devices
// arrive one by one as WM_TELVA_NAS_FINDER_ENTRY and are shown in arrival order until the
// user sorts a column. Select (or a double click) checks the firmware, fills m_ChosenHost
// and ends with IDOK; a NAS whose firmware is older than 4 cannot be chosen.
#pragma once

#include "EnumNasShare.h"
#include "HeaderCtrls.h"
#include "KestButton.h"
#include "LineStaticCtrl.h"
#include "NasFinderEntry.h"
#include "NasHostInfo.h"
#include "PopupDialog.h"

#include "ListCtrl.h"

#include <memory>
#include <vector>

// Posted by the list to its parent when a column header is clicked: lParam the column.
#define WM_TELVA_ADDNAS_SORT (WM_USER + 650)

// The dialog's list: owner-drawn rows (selected rows in a light blue, a thin line under
// each row and at the right of each cell) under the program's list header, which tells the
// parent of a click on a column.
class CAddNasListCtrl : public CListCtrl {
public:
    CAddNasListCtrl() = default;
    ~CAddNasListCtrl() override = default;

    CListHeaderCtrl m_header;
    // The row font (a copy of the list's, made by the owner); null: the list's own.
    CFont* m_pRowFont = nullptr;

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()
};

class CAddNASDlg : public CTelvaPopupDlg {
public:
    explicit CAddNASDlg(CWnd* pParent = nullptr);
    ~CAddNASDlg() override;

    // Set before DoModal: account mode with the access token it lists the devices of, and
    // the MAC address of the NAS the page knows (selected when it arrives).
    BOOL m_bAccountMode = FALSE;
    CString m_strAccessToken; // never logged
    CString m_strPreselectMac;
    // The NAS chosen, after IDOK.
    NasHostInfo m_ChosenHost;

    // The rows' records and the hosts made from them (for tests and the pages).
    const std::vector<std::unique_ptr<NasFinderEntry>>& Entries() const { return m_entries; }
    const std::vector<NasHostInfo>& Hosts() const { return m_hosts; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnRefresh();
    afx_msg void OnClose();
    afx_msg LRESULT OnFinderEntry(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSortColumn(WPARAM wParam, LPARAM lParam);
    afx_msg void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Search();
    void ClearRows();
    void AddEntry(std::unique_ptr<NasFinderEntry> entry);
    void ShowSelection();
    int SelectedRow() const;
    // The columns of a mode: the LAN mode has no device-type column.
    int ColumnOf(int accountColumn) const;
    void LayoutLabels();

    CAddNasListCtrl m_list;
    CKestButton m_btnRefresh, m_btnOK, m_btnCancel;
    CMFCButton m_btnClose;
    CLineStaticCtrl m_line;
    std::unique_ptr<CEnumNasShare> m_pEnum;
    std::vector<std::unique_ptr<NasFinderEntry>> m_entries;
    std::vector<NasHostInfo> m_hosts;
    int m_nSortColumn = -1;
    BOOL m_bAscending = TRUE;
    CFont m_fontCaption, m_fontHeading, m_fontPrompt, m_fontList, m_fontHeader;
};

// The major number of a firmware text after its leading letters ("h5.0.0" gives 5, "10.1"
// 10); 0 when it has none.
int FirmwareMajorNumber(const CString& firmware);
