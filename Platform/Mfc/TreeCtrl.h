// CTreeCtrl: the tree-view control as MFC wraps it. Every operation is the control's message;
// notifications reach the object's ON_NOTIFY_REFLECT entries before the parent's map.
#pragma once

#include "AfxTypes.h"
#include "CString.h"
#include "ImageList.h"
#include "Wnd.h"

class CEdit;
class CToolTipCtrl;

// Holds no data of its own: each call is a synchronous message to the window, so answers are
// current but nothing works before Create. The many small setters funnel into the long SetItem,
// and the walking calls into GetNextItem.
class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    CTreeCtrl() = default;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    BOOL CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    // ---- looks ----
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    UINT GetIndent() const { return static_cast<UINT>(SendMessage(TVM_GETINDENT)); }
    // The control does not go below its own minimum indent, so GetIndent may answer more than was
    // set.
    void SetIndent(UINT nIndent) { SendMessage(TVM_SETINDENT, nIndent); }
    // nImageList is TVSIL_NORMAL for the item pictures or TVSIL_STATE for the state pictures,
    // check boxes among them.
    CImageList* GetImageList(int nImageList) const {
        return CImageList::FromHandle(
            reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, static_cast<WPARAM>(nImageList))));
    }
    // Returns the list used before; a null pImageList takes the pictures away. The control does
    // not destroy its image lists, so the caller keeps the new one alive while the tree uses it
    // and disposes of the old one.
    CImageList* SetImageList(CImageList* pImageList, int nImageListType) {
        return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
            SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                        reinterpret_cast<LPARAM>(pImageList ? pImageList->GetSafeHandle() : nullptr))));
    }
    // The answer is 0xFFFFFFFF, not a real colour, while the control uses the system's window
    // colour.
    COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(TVM_GETBKCOLOR)); }
    COLORREF SetBkColor(COLORREF clr) {
        return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(clr)));
    }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(SendMessage(TVM_GETTEXTCOLOR)); }
    COLORREF SetTextColor(COLORREF clr) {
        return static_cast<COLORREF>(SendMessage(TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(clr)));
    }
    COLORREF GetLineColor() const { return static_cast<COLORREF>(SendMessage(TVM_GETLINECOLOR)); }
    // CLR_DEFAULT, the default argument, goes back to the system's line colour.
    COLORREF SetLineColor(COLORREF clrNew = CLR_DEFAULT) {
        return static_cast<COLORREF>(SendMessage(TVM_SETLINECOLOR, 0, static_cast<LPARAM>(clrNew)));
    }
    SHORT GetItemHeight() const { return static_cast<SHORT>(SendMessage(TVM_GETITEMHEIGHT)); }
    // Returns the former height. A height of -1 restores the default; without TVS_NONEVENHEIGHT an
    // odd height is rounded down, so 21 becomes 20.
    SHORT SetItemHeight(SHORT cyHeight) {
        return static_cast<SHORT>(SendMessage(TVM_SETITEMHEIGHT, static_cast<WPARAM>(cyHeight)));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(TVM_GETEXTENDEDSTYLE)); }
    // Only the bits in dwExMask change; the former extended styles come back.
    DWORD SetExtendedStyle(DWORD dwExMask, DWORD dwExStyles) {
        return static_cast<DWORD>(
            SendMessage(TVM_SETEXTENDEDSTYLE, dwExMask, static_cast<LPARAM>(dwExStyles)));
    }
    // How many items fit fully in the window, which can exceed the number of items in the tree.
    UINT GetVisibleCount() const { return static_cast<UINT>(SendMessage(TVM_GETVISIBLECOUNT)); }
    CEdit* GetEditControl() const;
    CToolTipCtrl* GetToolTips() const;
    CToolTipCtrl* SetToolTips(CToolTipCtrl* pWndTip);

    // ---- walking the items ----
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_GETNEXTITEM, nCode, reinterpret_cast<LPARAM>(hItem)));
    }
    // Reads the children flag, so it can be TRUE while GetChildItem still answers null.
    BOOL ItemHasChildren(HTREEITEM hItem) const;
    // To visit the children of an item, start here and follow GetNextSiblingItem until it answers
    // null. When deleting on the way, fetch the next sibling first, since the deleted handle is no
    // longer valid.
    HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    // Visible here means not hidden under a collapsed parent; the item may be scrolled out of the
    // window.
    HTREEITEM GetNextVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXTVISIBLE); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUSVISIBLE); }
    // The last item of the expanded tree, not the last one showing in the window.
    HTREEITEM GetLastVisibleItem() const { return GetNextItem(nullptr, TVGN_LASTVISIBLE); }
    // TVGN_CARET, like the root and drop highlight codes, belongs to the whole tree, so no
    // starting item is needed.
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }

    // ---- items ----
    BOOL GetItem(TVITEMW* pItem) const {
        return static_cast<BOOL>(SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    BOOL SetItem(TVITEMW* pItem) {
        return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    BOOL SetItem(HTREEITEM hItem, UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                 UINT nStateMask, LPARAM lParam);
    CString GetItemText(HTREEITEM hItem) const;
    BOOL SetItemText(HTREEITEM hItem, LPCWSTR lpszItem) {
        return SetItem(hItem, TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0);
    }
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    // The control only stores the value. Memory it points to stays the caller's to free, for
    // instance when the item is deleted.
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
        return SetItem(hItem, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(dwData));
    }
    // There is no separate failure answer: 0 also means that none of the asked bits is set.
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const {
        return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(hItem), nStateMask));
    }
    // Only bits in nStateMask change: nState 0 with mask TVIS_BOLD clears bold and leaves
    // selection and expansion alone.
    BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask) {
        return SetItem(hItem, TVIF_STATE, nullptr, 0, 0, nState, nStateMask, 0);
    }
    BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const;
    BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage) {
        return SetItem(hItem, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, nImage, nSelectedImage, 0, 0, 0);
    }
    // TVS_CHECKBOXES: state image 2 is checked, 1 clear.
    BOOL GetCheck(HTREEITEM hItem) const {
        // The state image index sits in bits 12 to 15. 0x2000 gives 2 - 1 = 1, checked; 0x1000
        // gives 0, clear. With no state image, 0 - 1 wraps to a huge unsigned value, so the answer
        // is FALSE too.
        return ((GetItemState(hItem, TVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
    }
    BOOL SetCheck(HTREEITEM hItem, BOOL fCheck = TRUE) {
        // The mask confines the change to the image index: checking writes 0x2000, clearing writes
        // 0x1000.
        return SetItemState(hItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), TVIS_STATEIMAGEMASK);
    }
    BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const;

    HTREEITEM InsertItem(LPTVINSERTSTRUCTW lpInsertStruct) {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(lpInsertStruct)));
    }
    HTREEITEM InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                         UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
    HTREEITEM InsertItem(LPCWSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST) {
        return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
    }
    // The argument types pick the overload: InsertItem(text, 0, 0) lands here, as literal zeros
    // match int better than a handle, and adds the item under the root with image 0.
    HTREEITEM InsertItem(LPCWSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST) {
        return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage, 0, 0,
                          0, hParent, hInsertAfter);
    }
    // The item's whole subtree goes with it, and all handles into that subtree become invalid.
    BOOL DeleteItem(HTREEITEM hItem) {
        return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(hItem)));
    }
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL Expand(HTREEITEM hItem, UINT nCode) {
        return static_cast<BOOL>(SendMessage(TVM_EXPAND, nCode, reinterpret_cast<LPARAM>(hItem)));
    }
    // One message serves three purposes, chosen by nCode: moving the selection, marking a drop
    // target, or scrolling an item to the top. Only TVGN_CARET changes the selection; a null item
    // with it leaves nothing selected.
    BOOL Select(HTREEITEM hItem, UINT nCode) {
        return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, nCode, reinterpret_cast<LPARAM>(hItem)));
    }
    BOOL SelectItem(HTREEITEM hItem) { return Select(hItem, TVGN_CARET); }
    BOOL SelectDropTarget(HTREEITEM hItem) { return Select(hItem, TVGN_DROPHILITE); }
    BOOL SelectSetFirstVisible(HTREEITEM hItem) { return Select(hItem, TVGN_FIRSTVISIBLE); }
    // The tree must have the focus before this is called. The edit control belongs to the tree and
    // lives only until editing ends, so its pointer must not be kept.
    CEdit* EditLabel(HTREEITEM hItem);
    HTREEITEM HitTest(CPoint pt, UINT* pFlags = nullptr) const;
    // pHitTestInfo->pt must be in the tree's client coordinates; flags and hItem are filled in by
    // the control.
    HTREEITEM HitTest(TVHITTESTINFO* pHitTestInfo) const {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
    }
    // Sorts by item text, and only the direct children of hItem, not their descendants.
    BOOL SortChildren(HTREEITEM hItem) {
        return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(hItem)));
    }
    // The comparison function receives the two items' lParam values, not their handles, so the
    // item data must be set before sorting.
    BOOL SortChildrenCB(LPTVSORTCB pSort) {
        return static_cast<BOOL>(SendMessage(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(pSort)));
    }
    // Expands parents or scrolls as needed. FALSE is not a failure: it also comes back when
    // parents were expanded or no scrolling was needed.
    BOOL EnsureVisible(HTREEITEM hItem) {
        return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(hItem)));
    }
};

// The tree control of the program's folder trees; it behaves as the plain tree control.
class CBCGPTreeCtrl : public CTreeCtrl {
    DECLARE_DYNAMIC(CBCGPTreeCtrl)
public:
    CBCGPTreeCtrl() = default;
};
