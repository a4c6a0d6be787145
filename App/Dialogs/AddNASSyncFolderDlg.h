// The NAS folder picker of a new folder pair: the NAS's folders as a tree filled level by
// level (the first level from the connection's syncing folders, every deeper one listed by
// the engine on a worker behind the please-wait window). Folders already paired, holding a
// paired folder or lying in one are greyed and cannot be chosen. After Apply the chosen
// folder, the shared folder it lies in with its flags, the user's access level there and
// the folder's size are read back.
#pragma once

#include "PopupDialog.h"
#include "SelectiveSyncTreeCtrl.h"

#include "AfxGdi.h"
#include "Controls.h"
#include "MFCButton.h"

#include <atomic>
#include <set>
#include <vector>

class IConnectionService;
struct SyncingFolderEntry;

// One listed child folder, handed from the listing thread to the dialog.
struct NasFolderListEntry {
    CString strPath; // without a final separator
    CString strName; // empty: the tree shows the path's last component
    int bIsFolder = 1;
    int bHasChildren = 1;
    int nImageKind = 4; // 1 home folder, 2 shared folder (engine entry type 4 or 8), 4 others
    int nListingMark = 0;
};

#define WM_TELVA_NASFOLDER_CHILDREN (WM_USER + 1250)
#define WM_TELVA_NASFOLDER_LIST_ROOT (WM_USER + 1251)
#define WM_TELVA_NASFOLDER_CANCEL (WM_USER + 1252)

class CAddNASSyncFolderDlg : public CTelvaPopupDlg {
public:
    explicit CAddNASSyncFolderDlg(CWnd* pParent = nullptr);
    ~CAddNASSyncFolderDlg() override;

    // Set by the opener.
    CString m_strRootPrefix; // put before every path handed to the engine
    IConnectionService* m_pConnection = nullptr;
    int m_bWizard = 0;
    std::vector<CString> m_PairedPaths; // the sessions' NAS paths are added when it opens

    // Read after IDOK.
    CString m_strSelectedPath;
    int m_nAccessLevel = -1;
    int m_bReadDeletable = 0;
    int m_bLocked = 0;
    int m_bHomeFolder = 0;
    CString m_strSharePath, m_strRealPath, m_strSubPath, m_strDisplayName, m_strSlaveID;
    LONGLONG m_llSize = -1;

    CSelectiveSyncTreeCtrl m_tree;
    // The item may not be chosen (it is paired, holds a pair or lies in one).
    bool IsItemDisabled(HTREEITEM item) const { return m_disabledItems.count(item) != 0; }
    // How many listings ran (root and deeper levels), for the tests.
    int m_nListings = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnRefresh();
    afx_msg void OnCloseButton();
    afx_msg LRESULT OnChildren(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListRoot(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCancelRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnItemClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLoadChildren(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTreeCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    struct ListRequest {
        CAddNASSyncFolderDlg* dialog;
        HTREEITEM item;
        CString path; // the item's path as the tree keeps it
        bool root;
    };
    static unsigned __stdcall ListFolderThreadProc(void* param);
    static unsigned __stdcall GetNodeInfoThreadProc(void* param);
    // Lists the item's children on a worker behind the please-wait window.
    void ListItem(HTREEITEM item);
    // Runs the worker (already started) behind the please-wait window until it ended.
    void RunBehindWait(HANDLE thread);
    bool Stopped() const { return m_lCancel.load() != 0 || m_lStop.load() != 0; }
    std::vector<SyncingFolderEntry> SyncingFolders() const;
    void Layout();

    std::atomic<LONG> m_lCancel{0}; // also the engine's cancel flag
    std::atomic<LONG> m_lStop{0};
    std::vector<NasFolderListEntry> m_entries; // the listing thread's, read after it posted
    std::set<HTREEITEM> m_disabledItems;
    CDialog* m_pWaitDlg = nullptr;
    HWND m_hHelpTip = nullptr;
    int m_bSharedFolder = 0; // the engine decides the access level
    int m_nOwnerLevel = -1;  // the owning shared folder's level, for a sub-folder
    CButton m_btnApply, m_btnCancel, m_btnRefresh;
    CBCGPButton m_btnClose, m_btnHelp;
    CBrush m_brBand;
    CFont m_fontHeading, m_fontCaption, m_fontTree;
};
