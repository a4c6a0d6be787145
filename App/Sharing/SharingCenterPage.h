// CSharingCenterPage: the page of the sharing centre. It keeps what the NAS of the chosen
// connection tells of the user's sharing (the team folders, or on a NAS without them the
// share events, and the share links, with the table that turns team-folder links into
// paths), shows one view of it as rows with their action buttons, and runs the buttons'
// actions. Everything the NAS is asked runs on a worker thread while the page waits (100
// ms, then the please-wait box); the worker writes the collections, and the page reads them
// only once the worker has ended. CTitleCtrl is the row of headings above the list.
#pragma once

#include "KestButton.h"
#include "KestComboBox.h"
#include "LineStaticCtrl.h"
#include "ShareListCtrl.h"
#include "ShareManagerService.h"
#include "SharingCenterItems.h"
#include "TelvaPage.h"
#include "TelvaUtils.h"

#include "ImageList.h"
#include "MFCButton.h"

#include <atomic>
#include <functional>
#include <vector>

class CDialog;
class IPromptDialogService;
class ISessionService;

// The page's messages: the first refresh, the list rebuild, the row buttons (ShareListCtrl.h),
// a full refresh, the end of a worker's wait box, a wait box asked for.
#define WM_SHARING_FIRST_REFRESH (WM_USER + 300)
#define WM_SHARING_FILL_LIST (WM_USER + 606)
#define WM_SHARING_FULL_REFRESH (WM_USER + 609)
#define WM_SHARING_CLOSE_WAIT (WM_USER + 2119)
#define WM_SHARING_SHOW_WAIT (WM_USER + 3303)

class CTitleCtrl : public CListCtrl {
protected:
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()
};

// What a refresh read: whether the team folders (or events) and at least one link page
// were read, and the view it was started for (8 "Shared with me", else 4).
struct ItemInfoThreadParam {
    int bTeamFolderRead = 0;
    int bLinksRead = 0;
    int nViewSelector = 4;
    class CSharingCenterPage* pPage = nullptr;
    UINT unConnectionID = 0; // the connection chosen when the refresh started
};

// One row action, from the click until the page has weighed its result.
struct ShareActionRequest {
    int nResult = -1;
    int nRow = -1;
    int nAction = 0;
    int nEventID = 0;
    CString strShareID, strPath, strShortName, strDownloadLink, strSsid, strNasID, strLocalName;
    class CSharingCenterPage* pPage = nullptr;
    UINT unConnectionID = 0;
};

class CSharingCenterPage : public CTelvaPage {
public:
    CSharingCenterPage(IConnectionService* connection, BOOL sharedWithMe, CWnd* host,
                       IPromptDialogService* dialogs);
    ~CSharingCenterPage() override;

    // ---- what the window and the tests read
    CShareListCtrl& List() { return m_list; }
    int ViewMode() const { return m_nViewMode; }
    int ActionColumnWidth() const { return m_nActionColumnWidth; }
    const ItemInfoThreadParam& LastRefresh() const { return m_ItemInfoParam; }
    int RefreshCount() const { return m_nRefreshes; }
    int FillCount() const { return m_nFills; }
    BOOL IsWaiting() const { return m_pWaitDlg != nullptr; }
    BOOL IsBusy() const { return m_bBusy; }
    HWND WaitBoxWindow() const;
    // A refresh's wait box was shown (for tests).
    int WaitBoxesShown() const { return m_nWaitBoxes; }
    // What each image of the list was made from: a picture's resource id, 0 the shell's
    // icon of the item's kind, -1 none (for tests).
    const std::vector<int>& ImageSources() const { return m_imageSources; }
    // The row's share id, path and name the action of a row reads.
    SharingCenterItem* ItemOf(int row) const { return m_list.ItemOf(row); }

    // ---- Sharing centre items and refresh
    void StartItemInfoThread();
    static DWORD GetItemInfoThreadProc(ItemInfoThreadParam* param);
    // The synchronous reload an action thread runs after a change: 1.
    int ReloadItems();
    void RefreshConnectionList();
    // ---- the actions' threads
    static DWORD RemoveRequestThreadProc(ShareActionRequest* request);
    static DWORD ActionRequestThreadProc(ShareActionRequest* request);

    // The collections (read by the page's thread only while no worker runs).
    std::vector<ShareEventFolder> m_Events;
    std::vector<TeamFolderRecord> m_TeamFolders;
    std::vector<ShareLinkRecord> m_ShareLinks;
    sharingcentre::LinkTable m_LinkTable;
    LONG m_bStop = 0;
    LONG m_bLinksPending = 1;

    // The proposed name the accept dialog gets and its answer (for tests).
    std::function<INT_PTR(class CAcceptTeamFolderDlg&)> m_runAcceptDialog;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnPageDestroy() override;

    // One pass of the refresh or the reload, on the worker: FALSE when it was stopped.
    BOOL ReadItems(IConnectionService* connection, BOOL refresh, int viewSelector,
                   ItemInfoThreadParam* param);
    // Runs the work on a worker while the page waits.
    void RunWorker(const std::function<void()>& work);
    IConnectionService* SelectedConnection() const;
    UINT SelectedConnectionID() const;
    BOOL MemberDetails() const;
    BOOL NewerInterface() const;
    void ApplyActionColumnWidth(int width);
    void BuildItemImages();
    void UpdateEmptyView();
    void LayoutTabButton(UINT id, int& x, BOOL underline);
    void Layout();
    CString FitName(const CString& text);
    CString ShortName(const CString& path, BOOL removal) const;
    void ShowError(UINT textId, const CString& name);

    afx_msg LRESULT OnFirstRefresh(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFullRefresh(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFillList(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseWaitDlg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowWaitDlg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRemoveRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEventAction(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTeamFolderTab();
    afx_msg void OnShareLinkTab();
    afx_msg void OnSharingWithPeople();
    afx_msg void OnSharedWithMe();
    afx_msg void OnRefresh();
    afx_msg void OnNasChange();
    afx_msg void OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    IConnectionService* m_pConnection;
    BOOL m_bSharedWithMe;
    CWnd* m_pHost;
    IPromptDialogService* m_pDialogs;
    int m_nViewMode = 0;
    int m_nActionColumnWidth = 90;
    ItemInfoThreadParam m_ItemInfoParam;
    CDialog* m_pWaitDlg = nullptr;
    BOOL m_bBusy = FALSE;
    BOOL m_bClosing = FALSE;
    int m_nRefreshes = 0, m_nFills = 0, m_nWaitBoxes = 0;

    CShareListCtrl m_list;
    CTitleCtrl m_title;
    CKestComboBox m_comboNas;
    CKestButton m_btnClose, m_btnRefresh;
    CMFCButton m_btnTeamTab, m_btnLinkTab, m_btnEmptyPicture;
    CLineStaticCtrl m_lineEmpty;
    CImageList m_images;
    std::vector<int> m_imageSources;
    CFont m_fontText, m_fontBold, m_fontTitle, m_fontHeadline;
    CBrush m_brWhite;
};
