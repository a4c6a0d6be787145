// What the smart-delete and sync-error centre pages share: the NAS box, the name search,
// the list of one page of rows with their ticks, the pager and the rows per page, the
// reload on a worker (the please-wait dialog after 100 ms), the action on the rows its
// button counts, the layout and the colours. A page holds no data of its own: each reload
// asks the connections for their rows, and an action hands the counted rows back to their
// pairs. Everything runs on the page's thread but the workers, which read only what they
// were handed.
#pragma once

#include "CentreControls.h"
#include "CentrePager.h"
#include "DialogFontScaler.h"
#include "KestButton.h"
#include "KestComboBox.h"
#include "KestEditVC.h"
#include "LineStaticCtrl.h"
#include "SearchEdit.h"
#include "SmartDeleteListCtrl.h"
#include "SysLinkCtrl.h"
#include "TelvaPage.h"

#include "MFCButton.h"

#include <functional>
#include <vector>

class IConnectionService;
class ISessionService;

// One row an action hands to its pair: the pair by its ids, and the item.
struct CentreActionItem {
    UINT32 unConnectionID = 0;
    UINT32 unSessionID = 0;
    CString strPairRoot, strFullPath;
    BOOL bIsFolder = FALSE;
};

class CActivityCentrePage : public CTelvaPage {
public:
    ~CActivityCentrePage() override;

    // ---- what the tests and the window read
    SmartDeleteListCtrl& List() { return m_list; }
    const CActivityPager& Pager() const { return m_pager; }
    int SortKey() const { return m_nSortKey; }
    // The rows the action buttons count: ticked and passing the search, on any page.
    int CountedRows() const;

    // The host window (the centre's window), told of Close.
    CWnd* m_pHost = nullptr;

protected:
    CActivityCentrePage(UINT templateId, IConnectionService* connection, CWnd* host, UINT reloadMessage,
                        UINT listId);

    // ---- the kind's own part
    virtual void InitColumns() = 0;
    virtual void ApplyColumnWidths() = 0;
    virtual int RowCount() const = 0;
    virtual const CString& RowName(int row) const = 0;
    virtual BOOL RowChecked(int row) const = 0;
    virtual void SetRowChecked(int row, BOOL checked) = 0;
    virtual int LastSortKey() const = 0;
    virtual void SortRows(int key, bool flag) = 0;
    // Fills list item `item` from row `row` (the item, its data and check box exist).
    virtual void FillItem(int item, int row) = 0;
    virtual CentreActionItem ActionItem(int row) const = 0;
    // On the reload worker: appends the connection's rows to the kind's own collected rows.
    virtual void CollectFrom(IConnectionService& connection) = 0;
    // After the worker has ended: the collected rows become the page's rows.
    virtual void TakeCollected() = 0;
    // The controls that sit at the right of the search row: moved with the layout.
    virtual void LayoutActionButtons() = 0;
    virtual const wchar_t* HelpAddress() const = 0;
    virtual UINT HelpTextId() const = 0;
    // The action buttons follow the counted rows.
    virtual void EnableActions(BOOL enable) = 0;

    // Runs `act` for every row the action buttons count, in row order, on a worker, each
    // handed to the pair it names (pairs gone are passed over), then reloads.
    void RunAction(const std::function<void(ISessionService&, const CentreActionItem&)>& act);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override;

    afx_msg LRESULT OnReload(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearch(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnClearSearch(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSort(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRowCheck(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHeaderCheck(WPARAM wParam, LPARAM lParam);
    afx_msg void OnSearchFocus();
    afx_msg void OnSearchLeft();
    afx_msg void OnFirst();
    afx_msg void OnPrevious();
    afx_msg void OnNext();
    afx_msg void OnLast();
    afx_msg void OnRefresh();
    afx_msg void OnRowsPerPage();
    afx_msg void OnNasChosen();
    afx_msg void OnHelpLink(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

    // Whether a row passes the search now.
    bool Passes(int row) const;
    void Redisplay();
    void PostReload(BOOL fromNas) { PostMessage(m_unReloadMessage, 0, fromNas ? 1 : 0); }
    // Starts the worker and waits for it: 100 ms, then inside the please-wait dialog.
    void RunWorker(const std::function<void()>& work);
    void FillNasBox();
    void Layout();
    void SetSearchButton(int kind);
    void UpdateHeaderCheck();
    void UpdateActions() { EnableActions(CountedRows() > 0); }
    // The item's name cell links to the file at `localPath`, and opens the folder it is in.
    void SetItemLink(int item, const CString& localPath);

    IConnectionService* m_pConnection;
    const UINT m_unReloadMessage;
    const UINT m_unListId;

    SmartDeleteListCtrl m_list;
    CKestComboBox m_comboNas, m_comboRowsPerPage;
    CSearchEdit m_editSearch;
    CKestEditVC m_editPage;
    CKestButton m_btnClose;
    CMFCButton m_btnFirst, m_btnPrevious, m_btnNext, m_btnLast, m_btnRefresh;
    CLineStaticCtrl m_lineHelp, m_linePagerLeft, m_linePagerRight;
    CSysLinkCtrl m_linkHelp;
    CImageList m_rowImages;
    DialogFontScaler m_fontScaler;
    CFont m_fontTitle, m_fontHelp, m_fontLabel, m_fontList, m_fontHeader;

    CActivityPager m_pager;
    int m_nSortKey = 5;
    bool m_sortFlags[6] = {};
    CString m_strFilter; // lower case
    BOOL m_bUserText = FALSE;
    BOOL m_bClosing = FALSE;
    CDialog* m_pWaitDlg = nullptr;
};

// A kind whose rows are the connections' records of type Row, each with its name, its pair
// and its item, and its tick in nReserved: the page's rows and the reload worker's, and
// what the page reads of a row.
template <class Row> class CActivityCentreRowsPage : public CActivityCentrePage {
public:
    const std::vector<Row>& Rows() const { return m_rows; }

protected:
    using CActivityCentrePage::CActivityCentrePage;

    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    const CString& RowName(int row) const override { return m_rows[static_cast<size_t>(row)].strFileName; }
    BOOL RowChecked(int row) const override { return m_rows[static_cast<size_t>(row)].nReserved != 0; }
    void SetRowChecked(int row, BOOL checked) override {
        m_rows[static_cast<size_t>(row)].nReserved = checked ? 1 : 0;
    }
    CentreActionItem ActionItem(int row) const override {
        const Row& r = m_rows[static_cast<size_t>(row)];
        return CentreActionItem{r.unConnectionID, r.unFolderPairID, r.strLocalRootPath, r.strLocalPath,
                                r.bIsFolder};
    }
    // The collected rows become the page's, none of them ticked.
    void TakeCollected() override {
        m_rows = std::move(m_collected);
        m_collected.clear();
        for (Row& row : m_rows)
            row.nReserved = 0;
    }

    std::vector<Row> m_rows;
    std::vector<Row> m_collected; // the reload worker's
};
