// CSelectiveSyncDlg: which folders of a pair's NAS folder come to this PC. The NAS folder is
// shown as a tree of tri-state check boxes whose folders are listed one level at a time, on
// a worker behind the please-wait window, the first time each is expanded. Apply turns the
// ticks back into the pair's exclusion list (folders left out with all below them, "/" alone
// for everything, empty for nothing) and the list of folders chosen again; Cancel, Escape,
// the close mark and the main window's close leave the opener's list as it was.
//
// Every test of a folder against a list ignores letter case, the walk of Apply included, so
// a folder once excluded as "/photos" comes back when "/Photos" is ticked. Where the NAS
// holds both names, the walk goes by the one an exclusion names in its own case.
#pragma once

#include "KestButton.h"
#include "LineStaticCtrl.h"
#include "PopupDialog.h"
#include "SelectiveSyncTreeCtrl.h"

#include <atomic>
#include <vector>

class IConnectionService;

// Posted by the listing worker: wParam 1 when the folder could be opened, lParam the item.
#define WM_TELVA_SELSYNC_LISTED (WM_USER + 1250)
// Posted by the listing worker when it stops: ends the please-wait window.
#define WM_TELVA_SELSYNC_END_WAIT (WM_USER + 2119)
// Posted to itself at the end of its set-up: list the root.
#define WM_TELVA_SELSYNC_LIST_ROOT (WM_USER + 1251)

// One folder the worker listed, for the window's thread to insert.
struct NasFolderEntry {
    CString strPath;        // relative to the pair's NAS folder, beginning with "/"
    CString strDisplayName; // its last component
    int bIsFolder = 1;
    int bHasChildren = 1;
    int nImageKind = 4; // 2 a shared folder, 4 a plain one
    int nCheckState = 0;
};

class CSelectiveSyncDlg : public CTelvaPopupDlg {
public:
    explicit CSelectiveSyncDlg(CWnd* pParent = nullptr);
    ~CSelectiveSyncDlg() override;

    // Set by the opener before DoModal: the pair's connection, its NAS folder (an absolute
    // NAS path), the share key of that folder, whether an existing pair is edited, and its
    // exclusion list (none: everything comes).
    IConnectionService* m_pConnection = nullptr;
    CString m_strNasFolder;
    CString m_strShareKey;
    BOOL m_bEditMode = FALSE;
    const std::vector<CString>* m_pOpenerList = nullptr;

    // After IDOK: the exclusion list and the folders chosen again.
    std::vector<CString> m_arrExcluded;
    std::vector<CString> m_arrSelected;

    CSelectiveSyncTreeCtrl& Tree() { return m_tree; }
    // How many times the worker told the window a listing's end (WM_USER+1250).
    int ListedPosts() const { return m_nListedPosts.load(); }
    // Whether a listing worker is running.
    bool IsListing() const { return m_hThread != nullptr; }

    // The list tests: equal to an entry (exact), or the beginning of one (prefix), ignoring
    // case; false for an empty path or list.
    static bool IsPathInList(const CString& path, const std::vector<CString>& list, bool exact);
    // The order of the listed folders: folders first, then by name ignoring case.
    static bool CompareFolderEntries(const NasFolderEntry& a, const NasFolderEntry& b);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void EndPopup(INT_PTR result) override;

    afx_msg void OnCloseButton();
    afx_msg LRESULT OnChildrenListed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListRoot(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLoadChildren(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCheckClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    struct ListRequest;
    static DWORD WINAPI ListFolderThreadProc(LPVOID param);
    void ListFolder(const ListRequest& request);
    int StateOfListed(const CString& path, bool root, int parentState) const;
    void LoadChildren(HTREEITEM item);
    void Layout();
    void StopListing();
    bool OpenerListIsRoot() const;
    const std::vector<CString>& OpenerList() const;
    bool KeepsExclusion(const CString& entry) const;
    bool KeepsExclusionFrom(HTREEITEM item, const CString& entry) const;
    void CollectSelection(HTREEITEM item, bool flag);
    WCHAR Separator() const;

    CSelectiveSyncTreeCtrl m_tree;
    CKestButton m_btnApply, m_btnCancel;
    CBCGPButton m_btnClose;
    CLineStaticCtrl m_line;
    CFont m_fontHeading, m_fontCaption, m_fontTree;

    std::vector<NasFolderEntry> m_Entries; // filled by the worker, read after it ended
    CDialog* m_pWaitDlg = nullptr;
    HANDLE m_hThread = nullptr;
    LONG m_bCancel = 0; // read by the worker and the engine calls, set on the window's thread
    std::atomic<int> m_nListedPosts{0};
    bool m_bCloseAsked = false;
};
