// The log centre's file-update page: the history of what synchronisation changed, filtered by
// NAS, name, kind of action and failure, read one page at a time from the history's table on
// a worker (the please-wait dialog after 100 ms) and shown in the log list, sorted by the
// column clicked last. From the list the user opens an item, restores a deleted item from
// the NAS recycle bin, reads why a row failed and has a failed path synchronised again; the
// page also clears the history of one NAS or of all. It holds no rows itself: the list and
// the history do.
#pragma once

#include "CentrePager.h"
#include "DialogFontScaler.h"
#include "KestButton.h"
#include "KestComboBox.h"
#include "KestEditVC.h"
#include "LineStaticCtrl.h"
#include "LogListCtrl.h"
#include "SearchEdit.h"
#include "SharedFlag.h"
#include "TelvaFileUpdateLogTable.h"
#include "TelvaPage.h"

#include "MFCButton.h"

#include <array>

class CDBLog;
class IConnectionService;
class IPromptDialogService;

class CLogCenterPage : public CTelvaPage {
public:
    CLogCenterPage(IConnectionService* connection, CWnd* host, IPromptDialogService* dialogs);
    ~CLogCenterPage() override;

    // What one query asks and gets: filled on the page's thread, answered by the worker.
    struct LogQueryRequest {
        int nFirstRow = 0, nLastRow = 0;
        int nConnectionID = -1;
        CString strSearch;
        BOOL bErrorsOnly = FALSE;
        int nAction = 0;
        UINT unTotal = 0;
        std::vector<FileUpdateLogRecord> rows;
        BOOL bQueried = FALSE; // the history was asked (not a name it cannot hold)
    };
    // One restore from the recycle bin.
    struct TrashRecoveryRequest {
        CString strLocalPath, strSource;
        int nResult = -1;
        BOOL bIsFolder = FALSE;
    };
    // The query the worker runs: a name holding a character no file name can hold finds
    // nothing and asks nothing.
    static void RunQuery(CDBLog* history, LogQueryRequest& request);
    // The restore the worker runs; `cancel` is the page's closing flag.
    static void RunRecovery(TrashRecoveryRequest& request, LONG* cancel);
    // The widths of columns 1 to 7 from the eight values read (each a default when it could
    // not be read) on a list of `room` pixels: spread over the room, never shrunk.
    static std::array<int, 7> ColumnWidths(int room, const std::array<int, 8>& read);

    // ---- what the tests and the window read
    CLogListCtrl& List() { return m_list; }
    const CActivityPager& Pager() const { return m_pager; }
    // The closing flag, set when the window goes: the running restore stops at it.
    void BeginClose();

    CWnd* m_pHost = nullptr;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override;

    afx_msg LRESULT OnRefresh(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRestore(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnItemGone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSyncAgain(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearch(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnClearSearch(WPARAM wParam, LPARAM lParam);
    afx_msg void OnSearchFocus();
    afx_msg void OnSearchLeft();
    afx_msg void OnFirst();
    afx_msg void OnPrevious();
    afx_msg void OnNext();
    afx_msg void OnLast();
    afx_msg void OnRefreshButton();
    afx_msg void OnRowsPerPage();
    afx_msg void OnFilterChanged();
    afx_msg void OnClearLog();
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    void PostRefresh() { PostMessage(WM_TELVA_LOG_RELOAD); }
    void FillActionBox();
    void ApplyColumnWidths();
    void ShowPaging();
    void Layout();
    int SelectedConnectionId() const;
    CDBLog* History() const;

    IConnectionService* m_pConnection;
    IPromptDialogService* m_pDialogs;

    CLogListCtrl m_list;
    CKestComboBox m_comboNas, m_comboAction, m_comboRowsPerPage;
    CSearchEdit m_editSearch;
    CKestEditVC m_editPage;
    CKestButton m_btnClose, m_btnClear;
    CMFCButton m_btnFirst, m_btnPrevious, m_btnNext, m_btnLast, m_btnRefresh;
    CLineStaticCtrl m_lineTitle, m_linePagerLeft, m_linePagerRight;
    DialogFontScaler m_fontScaler;
    CFont m_fontTitle, m_fontSubtitle, m_fontLabel, m_fontList, m_fontHeader;

    CActivityPager m_pager;
    CString m_strSearch; // the committed search text
    BOOL m_bUserText = FALSE;
    SharedFlag m_closing;
    CDialog* m_pWaitDlg = nullptr;
};
