// The NAS folder tree of the selective-sync window and of the NAS folder picker: one root,
// folders loaded as they are expanded, and where the owner gives items state images a
// three-state check box (1 unchecked, 2 checked, 3 partly checked) or the fixed state 4.
// Checking or clearing a folder applies to its subtree, fixed items and theirs excepted,
// and recomputes every ancestor.
#pragma once

#include "ImageList.h"
#include "TreeCtrl.h"

class IConnectionService;

// Posted to the parent (wParam 0, lParam the item) after a click on an item's check box,
// and after a click elsewhere on an item when the tree has no TVS_CHECKBOXES.
#define WM_TELVA_TREE_CHECK_CLICK (WM_USER + 2141)
// Posted to the parent (wParam 0, lParam the item) for a click on the expand button of a
// folder whose children are not loaded: the owner inserts them, sets the item's
// children-loaded flag and expands it.
#define WM_TELVA_TREE_LOAD_CHILDREN (WM_USER + 2144)

// The item data of every item, made by InsertFolder and freed with the item.
struct SelectiveSyncTreeItem {
    static constexpr int kPathChars = 2048;
    WCHAR szPath[kPathChars] = {}; // the folder's NAS path
    int nExpanded = -1;            // 1 expanded by the tree, 0 collapsed by it, -1 neither yet
    int bChildrenLoaded = 0;       // set by the owner once it inserted the children
};

// The check states of the state image list.
enum { TreeUnchecked = 1, TreeChecked = 2, TreePartlyChecked = 3, TreeFixed = 4 };

class CSelectiveSyncTreeCtrl : public CBCGPTreeCtrl {
public:
    CSelectiveSyncTreeCtrl() = default;
    ~CSelectiveSyncTreeCtrl() override;

    // The image lists and, with a connection, the root: the last component of the root
    // path (".Telva" shown as "Telva") as a home folder, or the NAS's name when the path is
    // empty; path "/" and an expand button in both cases.
    void InitImageList(const CString& strRootPath, IConnectionService* pConnection);
    // Icon kinds: 1 home folder, 2 shared folder, 3 NAS, anything else a plain folder. A
    // path that does not fit the record (2047 characters and its end) is refused: null,
    // and nothing is inserted. A longer display text is cut.
    HTREEITEM InsertFolder(HTREEITEM hParent, HTREEITEM hInsertAfter, LPCWSTR lpszText, LPCWSTR lpszPath,
                           BOOL bHasChildren, int nIconKind);
    void UpdateParentChecks(HTREEITEM hItem);
    void SetSubtreeCheck(HTREEITEM hItem, int nState);

    // The state image of an item: 0 none, else one of the check states.
    int GetStateImage(HTREEITEM hItem) const;
    void SetStateImage(HTREEITEM hItem, int nState);
    SelectiveSyncTreeItem* GetRecord(HTREEITEM hItem) const;

    int m_nIconHome = -1;
    int m_nIconShared = -1;
    int m_nIconNas = -1;
    int m_nIconFolder = -1;
    IConnectionService* m_pConnection = nullptr;

protected:
    afx_msg void OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    // The button-down steps; false when they end in the tree's own handling.
    bool HandleButtonDown(CPoint point);
    void PostToParent(UINT message, HTREEITEM hItem);

    CImageList m_normalImages;
    CImageList m_stateImages;
};
