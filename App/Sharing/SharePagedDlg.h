// What the share-to-users dialog and the sharing-status dialog share: a paged list of NAS
// users with a search box, the four paging buttons, the page-number box, the refresh button
// and the page-size list, loaded one page at a time by a worker thread behind the
// please-wait box, and the folder's name above it. Each dialog says how a page is loaded
// and how its rows are shown; the paging, the search and the worker's life are kept here.
//
// The worker reports only through posted messages, each tagged with the number of its
// load, so the answer of a load that a newer one replaced neither ends the newer one's
// wait box nor fills the list. While a worker runs, the dialog's thread changes nothing it
// reads but the flags that stop it.
#pragma once

#include "KestButton.h"
#include "KestComboBox.h"
#include "KestEditVC.h"
#include "LineStaticCtrl.h"
#include "PopupDialog.h"
#include "SearchEdit.h"
#include "ShareManagerService.h"
#include "UserListCtrl.h"

#include "MFCButton.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class CWaitDlg;
class IConnectionService;
class ISessionService;

// The paged lists' messages: fill the list (wParam the load's number), the first load at
// the end of the set-up, and the end of the wait box (wParam the load's number).
#define WM_SHARE_FILL_PAGE (WM_USER + 1800)
#define WM_SHARE_REBUILD_FILTERS (WM_USER + 1801)
#define WM_SHARE_FIRST_LOAD (WM_USER + 1802)
#define WM_SHARE_CLOSE_WAIT (WM_USER + 2119)

class CSharePagedDlg : public CTelvaPopupDlg {
public:
    // Set before DoModal: the local folders (one), the pair that holds them.
    std::vector<CString> m_Paths;
    ISessionService* m_pSession = nullptr;

    int GetPage() const { return m_nPage; }
    int GetPageCount() const { return m_nPageCount; }
    int GetPageSize() const { return m_nPageSize; }
    // Whether a load's worker still runs, and whether its wait box shows.
    BOOL IsLoading() const;
    BOOL IsWaiting() const { return m_pWaitDlg != nullptr; }
    HWND WaitBoxWindow() const;
    CUserListCtrl& UserList() { return m_list; }
    // Stops what the running worker does at its next test.
    void Abort() { __atomic_store_n(&m_lAbort, 1, __ATOMIC_RELEASE); }

    // The folder's name as the dialog shows it: 40 bytes or more (in the program's code
    // page) are cut to the characters of the first 36 bytes and get "...", and each "&" is
    // doubled.
    static CString ShownFolderName(const CString& path);
    // The pages of `total` users in pages of `size`.
    static int PageCountFor(int total, int size);
    // The page Enter in the page box goes to: an empty box keeps the page; otherwise the
    // number read, 0 being page 1 and a number past the page count the last page.
    static int PageFromBox(const CString& text, int page, int pageCount);

protected:
    CSharePagedDlg(UINT templateId, CWnd* pParent);
    ~CSharePagedDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Starts a load of the current page (refresh 1 from the refresh button).
    virtual void StartLoad(int refresh) = 0;
    // Fills the list from what the last load fetched.
    virtual void FillPage() = 0;
    // The first load, at the end of the set-up.
    virtual void FirstLoad() { StartLoad(0); }
    // Before the refresh button's reload: FALSE when nothing may be loaded.
    virtual BOOL PrepareRefresh() { return TRUE; }

    // Runs `work` on a worker thread, given the load's number; when it has not ended after
    // `firstWaitMs`, the wait box ("Waiting...", with Cancel) until its end message comes.
    // Cancel (when shown) sets the abort and the user-cancel flags and returns at once.
    // FALSE when nothing was started (the dialog is closing, or no thread could be made).
    BOOL RunLoad(std::function<void(int)> work, DWORD firstWaitMs, BOOL showCancel = TRUE);
    // Stops the running worker and waits for its end.
    void StopWorker();
    void WaitForWorker();
    // Posted by a worker at its end: the wait box goes, and unless the load was replaced by
    // another (aborted, not by the user), the list is filled.
    void PostLoadEnd(int load, BOOL fill);
    BOOL Aborted() const { return __atomic_load_n(&m_lAbort, __ATOMIC_ACQUIRE) != 0; }
    BOOL UserCancelled() const { return __atomic_load_n(&m_lUserCancel, __ATOMIC_ACQUIRE) != 0; }

    void UpdatePagingControls();
    void SetSearchButton(int kind);
    // Goes to the page (stopping any load) and loads it.
    void GoToPage(int page);
    IConnectionService* Connection() const;
    // The pair is still one of a connection's.
    BOOL SessionValid() const;
    // The name is the signed-in NAS user's (any case).
    BOOL IsCurrentUser(const CString& name) const;
    // A directory domain's item in the user-type box: its NetBIOS name and "Users".
    static CString DomainTypeText(const ShareDomainEntry& domain);
    // The user-type box after the domains were read: the items after "Local Users" (at
    // `localIndex`, -1 when the box has none) give way to one item per domain that has both
    // names, at its place after "Local Users", or, without domains, to "Domain Users". The
    // item selected before keeps the selection by its text; with `remembered` the
    // connection's remembered type takes it (2 "Domain Users", 3 the domain of its NetBIOS
    // name); item 0 when nothing matches. Each domain item's box index and NetBIOS name go to
    // `positions`, in order. The domains are read under m_cacheLock.
    void RebuildUserTypes(CKestComboBox& box, int localIndex, const std::vector<ShareDomainEntry>& domains,
                          bool remembered, std::vector<std::pair<int, CString>>& positions);

    afx_msg void OnFirstPage();
    afx_msg void OnPrevPage();
    afx_msg void OnNextPage();
    afx_msg void OnLastPage();
    afx_msg void OnRefresh();
    afx_msg void OnPageSizeChange();
    afx_msg void OnSearchFocus();
    afx_msg void OnSearchBlur();
    afx_msg void OnCloseBox();
    afx_msg void OnListItemChanging(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnSearch(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearchClear(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseWaitBox(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFillPage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFirstLoad(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    CUserListCtrl m_list;
    CSearchEdit m_editSearch;
    CKestEditVC m_editPage;
    CKestComboBox m_comboPageSize;
    CMFCButton m_btnFirst, m_btnPrevious, m_btnNext, m_btnLast, m_btnRefresh, m_btnCloseBox;
    CLineStaticCtrl m_lineTop, m_lineBottom;
    CKestButton m_btnCancel;
    CFont m_fontText, m_fontHeading, m_fontRows, m_fontHeader;

    // Written by the dialog's thread while no worker runs (or before one starts); the
    // worker writes the total and the page count under m_cacheLock.
    int m_nPage = 1;
    int m_nPageCount = 0;
    int m_nTotal = 0;
    int m_nPageSize = 10;
    int m_nRefresh = 0;
    CString m_strSearch;
    BOOL m_bSearchHasText = FALSE;
    // The flags the worker and the sharing manager read.
    LONG m_lAbort = 0;
    LONG m_lUserCancel = 0;
    // What a worker fetched, and its counts.
    std::mutex m_cacheLock;

private:
    HANDLE m_hWorker = nullptr;
    CWaitDlg* m_pWaitDlg = nullptr;
    int m_nLoad = 0; // the number of the newest load
    CBrush m_brWhiteBack, m_brBand;
};
