#include "SelectiveSyncTreeCtrl.h"

#include "DpiScale.h"
#include "SessionService.h"
#include "TelvaResource.h"
#include "TelvaUtils.h"
#include "WinApp.h"

#include <cwchar>

BEGIN_MESSAGE_MAP(CSelectiveSyncTreeCtrl, CBCGPTreeCtrl)
ON_NOTIFY_REFLECT(TVN_DELETEITEMW, &ThisClass::OnDeleteItem)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

namespace {

// The first build number of the system whose folder icons the tree follows.
constexpr DWORD kNewIconsBuild = 22000;

// Null when the icon is not there; `size` 0 takes the system's icon size.
HICON LoadTreeIcon(UINT id, int size) {
    return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size,
                                           size, size ? LR_DEFAULTCOLOR : LR_DEFAULTSIZE));
}

int AddIcon(CImageList& images, UINT id, int size) {
    HICON icon = LoadTreeIcon(id, size);
    if (!icon)
        return -1;
    const int index = images.Add(icon);
    ::DestroyIcon(icon);
    return index;
}

} // namespace

CSelectiveSyncTreeCtrl::~CSelectiveSyncTreeCtrl() {
    m_normalImages.DeleteImageList();
    m_stateImages.DeleteImageList();
}

void CSelectiveSyncTreeCtrl::InitImageList(const CString& strRootPath, IConnectionService* pConnection) {
    ModifyStyle(0, TVS_HASBUTTONS | TVS_INFOTIP);

    const double scale = TelvaGetDpiScale();
    const int side = TelvaScaled(18, scale);
    m_normalImages.DeleteImageList();
    m_normalImages.Create(side, side, ILC_COLOR32 | ILC_MASK, 4, 4);
    SetItemHeight(static_cast<SHORT>(TelvaScaled(25, scale)));
    const bool newIcons = TelvaUtils::IsWin10Later() && TelvaUtils::GetCurrentBuildNumber() >= kNewIconsBuild;
    const int small = TelvaScaled(16, scale);
    m_nIconHome = AddIcon(m_normalImages, newIcons ? IDI_TREE_HOME_NEW : IDI_TREE_HOME_OLD, small);
    m_nIconShared = AddIcon(m_normalImages, newIcons ? IDI_TREE_SHARED_NEW : IDI_TREE_SHARED_OLD, small);
    m_nIconNas = AddIcon(m_normalImages, IDI_TREE_NAS, 0);
    m_nIconFolder = AddIcon(m_normalImages, newIcons ? IDI_TREE_FOLDER_NEW : IDI_TREE_FOLDER_OLD, 0);
    SetImageList(&m_normalImages, TVSIL_NORMAL);

    const UINT states = TelvaPickByDpi<UINT>(scale, IDB_TREE_STATES_100, IDB_TREE_STATES_125,
                                             IDB_TREE_STATES_150, IDB_TREE_STATES_200);
    m_stateImages.DeleteImageList();
    if (m_stateImages.Create(states, static_cast<int>(16 * scale), 1, RGB(32, 0, 0)))
        SetImageList(&m_stateImages, TVSIL_STATE);

    if (!pConnection)
        return;
    if (!strRootPath.IsEmpty()) {
        const SyncPathInfo* nas = pConnection->GetNasPathInfo();
        CString leaf =
            TelvaUtils::GetLeafName(strRootPath, nas && nas->wPathSymbol ? nas->wPathSymbol : L'/');
        if (leaf.CompareNoCase(L".Telva") == 0)
            leaf = L"Telva";
        InsertFolder(TVI_ROOT, TVI_FIRST, leaf, L"/", TRUE, 1);
    } else {
        InsertFolder(TVI_ROOT, TVI_FIRST, pConnection->GetServerName(), L"/", TRUE, 3);
    }
    m_pConnection = pConnection;
}

HTREEITEM CSelectiveSyncTreeCtrl::InsertFolder(HTREEITEM hParent, HTREEITEM hInsertAfter, LPCWSTR lpszText,
                                               LPCWSTR lpszPath, BOOL bHasChildren, int nIconKind) {
    const wchar_t* path = lpszPath ? lpszPath : L"";
    // A cut path would name another folder, and the owner would include or exclude that.
    if (wcslen(path) >= SelectiveSyncTreeItem::kPathChars)
        return nullptr;
    auto* record = new SelectiveSyncTreeItem;
    wcsncpy(record->szPath, path, SelectiveSyncTreeItem::kPathChars - 1);
    WCHAR text[SelectiveSyncTreeItem::kPathChars] = {};
    wcsncpy(text, lpszText ? lpszText : L"", SelectiveSyncTreeItem::kPathChars - 1);

    const int image = nIconKind == 1   ? m_nIconHome
                      : nIconKind == 2 ? m_nIconShared
                      : nIconKind == 3 ? m_nIconNas
                                       : m_nIconFolder;
    TVINSERTSTRUCTW insert{};
    insert.hParent = hParent;
    insert.hInsertAfter = hInsertAfter;
    insert.item.mask =
        TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | (bHasChildren ? TVIF_CHILDREN : 0);
    insert.item.pszText = text;
    insert.item.iImage = image;
    insert.item.iSelectedImage = image;
    insert.item.lParam = reinterpret_cast<LPARAM>(record);
    insert.item.cChildren = bHasChildren ? 1 : 0;
    HTREEITEM item = InsertItem(&insert);
    if (!item)
        delete record;
    return item;
}

int CSelectiveSyncTreeCtrl::GetStateImage(HTREEITEM hItem) const {
    return static_cast<int>((GetItemState(hItem, TVIS_STATEIMAGEMASK) & TVIS_STATEIMAGEMASK) >> 12);
}

void CSelectiveSyncTreeCtrl::SetStateImage(HTREEITEM hItem, int nState) {
    SetItemState(hItem, INDEXTOSTATEIMAGEMASK(nState), TVIS_STATEIMAGEMASK);
}

SelectiveSyncTreeItem* CSelectiveSyncTreeCtrl::GetRecord(HTREEITEM hItem) const {
    return hItem ? reinterpret_cast<SelectiveSyncTreeItem*>(GetItemData(hItem)) : nullptr;
}

void CSelectiveSyncTreeCtrl::UpdateParentChecks(HTREEITEM hItem) {
    for (HTREEITEM parent = GetParentItem(hItem); parent; parent = GetParentItem(parent)) {
        int counted = 0, checked = 0;
        for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
            const int state = GetStateImage(child);
            if (state == TreeFixed)
                continue;
            ++counted;
            if (state == TreeChecked)
                ++checked;
        }
        // A folder none of whose countable children is checked still reads partly checked.
        SetStateImage(parent, counted == checked ? TreeChecked : TreePartlyChecked);
    }
}

void CSelectiveSyncTreeCtrl::SetSubtreeCheck(HTREEITEM hItem, int nState) {
    for (HTREEITEM child = GetChildItem(hItem); child; child = GetNextSiblingItem(child)) {
        if (GetStateImage(child) == TreeFixed)
            continue;
        SetStateImage(child, nState);
        SetSubtreeCheck(child, nState);
    }
}

void CSelectiveSyncTreeCtrl::PostToParent(UINT message, HTREEITEM hItem) {
    if (CWnd* parent = GetParent())
        parent->PostMessage(message, 0, reinterpret_cast<LPARAM>(hItem));
}

bool CSelectiveSyncTreeCtrl::HandleButtonDown(CPoint point) {
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    if (!item)
        return false;
    if (flags & TVHT_ONITEMSTATEICON) {
        const int state = GetStateImage(item);
        const int next = (state == TreeUnchecked || state == TreePartlyChecked) ? TreeChecked
                         : state == TreeChecked                                 ? TreeUnchecked
                                                                                : 0;
        if (next) {
            SetStateImage(item, next);
            SetSubtreeCheck(item, next);
            UpdateParentChecks(item);
        }
        PostToParent(WM_TELVA_TREE_CHECK_CLICK, item);
        return true;
    }
    SelectiveSyncTreeItem* record = GetRecord(item);
    if ((flags & TVHT_ONITEMBUTTON) && record && record->szPath[0]) {
        if (record->nExpanded == 1) {
            if (Expand(item, TVE_COLLAPSE))
                record->nExpanded = 0;
        } else if (record->bChildrenLoaded) {
            if (Expand(item, TVE_EXPAND))
                record->nExpanded = 1;
        } else {
            PostToParent(WM_TELVA_TREE_LOAD_CHILDREN, item);
        }
        return true;
    }
    if (!(GetStyle() & TVS_CHECKBOXES))
        PostToParent(WM_TELVA_TREE_CHECK_CLICK, item);
    return false;
}

void CSelectiveSyncTreeCtrl::OnLButtonDown(UINT, CPoint point) {
    if (!HandleButtonDown(point))
        Default();
}

void CSelectiveSyncTreeCtrl::OnLButtonDblClk(UINT, CPoint point) {
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    if (!item || !(flags & TVHT_ONITEMLABEL) || item == GetRootItem())
        return;
    if (SelectiveSyncTreeItem* record = GetRecord(item);
        record && record->szPath[0] && record->nExpanded != -1)
        record->nExpanded = record->nExpanded == 1 ? 0 : 1;
    if (!HandleButtonDown(point))
        Default();
}

void CSelectiveSyncTreeCtrl::OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<NMTREEVIEWW*>(pNMHDR);
    delete reinterpret_cast<SelectiveSyncTreeItem*>(notify->itemOld.lParam);
    if (notify->itemOld.hItem) {
        TVITEMW item{};
        item.mask = TVIF_PARAM;
        item.hItem = notify->itemOld.hItem;
        item.lParam = 0;
        SetItem(&item);
    }
    *pResult = 0;
}
