/*
 * Carries the tree control's longer operations, which pack their arguments into a Win32 structure,
 * send one message to the control's window and unpack the answer. The getters fill a TVITEMW whose
 * mask names the fields wanted, and go through GetItem. The setters take the same road back, the
 * mask deciding which arguments count. No tree data is kept on this side, so the window must exist
 * before any item call.
 */
#include "TreeCtrl.h"

#include "CommonControls.h"
#include "Controls.h"

#include <cstring>
#include <vector>

IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CBCGPTreeCtrl, CTreeCtrl)

BOOL CTreeCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // CWnd:: is spelled out because CTreeCtrl::CreateEx hides the base's longer one. WS_CHILD is
    // added whatever the caller passes.
    return CWnd::CreateEx(0, WC_TREEVIEWW, nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

BOOL CTreeCtrl::CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::CreateEx(dwExStyle, WC_TREEVIEWW, nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

CEdit* CTreeCtrl::GetEditControl() const {
    return CWnd::FromHandleAs<CEdit>(reinterpret_cast<HWND>(SendMessage(TVM_GETEDITCONTROL)));
}

CToolTipCtrl* CTreeCtrl::GetToolTips() const {
    return CWnd::FromHandleAs<CToolTipCtrl>(reinterpret_cast<HWND>(SendMessage(TVM_GETTOOLTIPS)));
}

CToolTipCtrl* CTreeCtrl::SetToolTips(CToolTipCtrl* pWndTip) {
    HWND old =
        reinterpret_cast<HWND>(SendMessage(TVM_SETTOOLTIPS, reinterpret_cast<WPARAM>(AfxSafeHwnd(pWndTip))));
    return CWnd::FromHandleAs<CToolTipCtrl>(old);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM hItem) const {
    TVITEMW item{};
    item.mask = TVIF_CHILDREN | TVIF_HANDLE;
    item.hItem = hItem;
    if (!GetItem(&item))
        return FALSE;
    // This is the item's own children flag, not a count, and it can be set before any child is
    // inserted.
    return item.cChildren != 0;
}

BOOL CTreeCtrl::SetItem(HTREEITEM hItem, UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage,
                        UINT nState, UINT nStateMask, LPARAM lParam) {
    TVITEMW item{};
    // TVIF_HANDLE is added here, so callers name only the fields to change; arguments outside the
    // mask are ignored.
    item.mask = nMask | TVIF_HANDLE;
    item.hItem = hItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    item.iImage = nImage;
    item.iSelectedImage = nSelectedImage;
    item.state = nState;
    item.stateMask = nStateMask;
    item.lParam = lParam;
    return SetItem(&item);
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const {
    // Grow the buffer until the text fits.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        TVITEMW item{};
        item.mask = TVIF_TEXT | TVIF_HANDLE;
        item.hItem = hItem;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        if (!GetItem(&item))
            return CString();
        // A full buffer may mean cut text, so it doubles and asks again: 300 characters fill 255
        // of 256, then fit in 512. Growth stops at 1,048,576 characters, where whatever fitted is
        // returned.
        size_t n = wcsnlen(buffer.data(), buffer.size());
        if (n < buffer.size() - 1 || buffer.size() >= (1u << 20))
            return CString(buffer.data());
        buffer.assign(buffer.size() * 2, L'\0');
    }
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
    TVITEMW item{};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = hItem;
    if (!GetItem(&item))
        return 0;
    return static_cast<DWORD_PTR>(item.lParam);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const {
    TVITEMW item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    item.hItem = hItem;
    if (!GetItem(&item))
        return FALSE;
    nImage = item.iImage;
    nSelectedImage = item.iSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const {
    if (!lpRect)
        return FALSE;
    // The item goes in where the rectangle comes back.
    std::memcpy(lpRect, &hItem, sizeof(hItem));
    // On FALSE the rectangle must not be used: its first bytes still hold the handle written
    // above.
    return static_cast<BOOL>(
        SendMessage(TVM_GETITEMRECT, static_cast<WPARAM>(bTextOnly), reinterpret_cast<LPARAM>(lpRect)));
}

HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                                UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    TVINSERTSTRUCTW is{};
    is.hParent = hParent;
    is.hInsertAfter = hInsertAfter;
    // No TVIF_HANDLE here, unlike SetItem: the item has no handle until the control returns one.
    is.item.mask = nMask;
    is.item.pszText = const_cast<LPWSTR>(lpszItem);
    is.item.iImage = nImage;
    is.item.iSelectedImage = nSelectedImage;
    is.item.state = nState;
    is.item.stateMask = nStateMask;
    is.item.lParam = lParam;
    return InsertItem(&is);
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM hItem) {
    return CWnd::FromHandleAs<CEdit>(
        reinterpret_cast<HWND>(SendMessage(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(hItem))));
}

HTREEITEM CTreeCtrl::HitTest(CPoint pt, UINT* pFlags) const {
    TVHITTESTINFO info{};
    info.pt = pt;
    HTREEITEM item = HitTest(&info);
    // The flags are written on a miss too, and tell where the point fell when the returned item is
    // null.
    if (pFlags)
        *pFlags = info.flags;
    return item;
}
