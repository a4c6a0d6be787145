#include "SelectiveSyncDlg.h"

#include "PromptDialogSupport.h"
#include "SelectiveSyncResource.h"
#include "SessionService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "Norb.h"

#include <algorithm>
#include <memory>

using namespace telvaprompt;

namespace {

// What a listing asks of each entry: its path, attributes and share kind.
constexpr DWORD kListInfo = 1601;
constexpr DWORD kFolderBit = 0x10;

bool Cancelled(const LONG* flag) {
    return ::InterlockedCompareExchange(const_cast<LONG*>(flag), 0, 0) != 0;
}

CString WithoutTrailing(CString path, WCHAR separator) {
    while (!path.IsEmpty() && path[path.GetLength() - 1] == separator)
        path.Delete(path.GetLength() - 1);
    return path;
}

bool ContainsNoCase(const std::vector<CString>& list, const CString& path) {
    return std::any_of(list.begin(), list.end(),
                       [&path](const CString& entry) { return entry.CompareNoCase(path) == 0; });
}

// Whether `head` is the beginning of `text`, ignoring case.
bool BeginsNoCase(const CString& text, const CString& head) {
    return text.GetLength() >= head.GetLength() && text.Left(head.GetLength()).CompareNoCase(head) == 0;
}

// A name a folder of the pair can have: not ".", "..", nor one with a backslash. The NAS
// sends its names as they are; such a name would make an exclusion or a chosen folder that
// names another folder (".." the pair's parent, a\b the folder b in a) once it is a path.
bool IsFolderName(const CString& name) {
    return !name.IsEmpty() && name != L"." && name != L".." && name.Find(L'\\') < 0;
}

} // namespace

// What the worker lists: read on the window's thread before it starts.
struct CSelectiveSyncDlg::ListRequest {
    CSelectiveSyncDlg* pDialog = nullptr;
    HTREEITEM hItem = nullptr;
    CString strItemPath; // without a trailing separator; empty for the root
    CString strFolder;   // the NAS folder to list
    int nItemState = 0;
    bool bRoot = false;
};

BEGIN_MESSAGE_MAP(CSelectiveSyncDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_SELSYNC_CLOSE, &CSelectiveSyncDlg::OnCloseButton)
ON_MESSAGE(WM_TELVA_SELSYNC_LISTED, &CSelectiveSyncDlg::OnChildrenListed)
ON_MESSAGE(WM_TELVA_SELSYNC_LIST_ROOT, &CSelectiveSyncDlg::OnListRoot)
ON_MESSAGE(WM_TELVA_TREE_LOAD_CHILDREN, &CSelectiveSyncDlg::OnLoadChildren)
ON_MESSAGE(WM_TELVA_TREE_CHECK_CLICK, &CSelectiveSyncDlg::OnCheckClicked)
ON_MESSAGE(WM_TELVA_SELSYNC_END_WAIT, &CSelectiveSyncDlg::OnWorkerDone)
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CSelectiveSyncDlg::CSelectiveSyncDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_SELECTIVE_SYNC, pParent) {}

CSelectiveSyncDlg::~CSelectiveSyncDlg() {
    StopListing();
    for (CFont* font : {&m_fontHeading, &m_fontCaption, &m_fontTree})
        font->DeleteObject();
}

void CSelectiveSyncDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SELSYNC_TREE, m_tree);
    DDX_Control(pDX, IDOK, m_btnApply);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_SELSYNC_CLOSE, m_btnClose);
}

WCHAR CSelectiveSyncDlg::Separator() const {
    const SyncPathInfo* nas = m_pConnection ? m_pConnection->GetNasPathInfo() : nullptr;
    return nas && nas->wPathSymbol ? nas->wPathSymbol : L'/';
}

const std::vector<CString>& CSelectiveSyncDlg::OpenerList() const {
    static const std::vector<CString> kNone;
    return m_pOpenerList ? *m_pOpenerList : kNone;
}

bool CSelectiveSyncDlg::OpenerListIsRoot() const {
    const std::vector<CString>& list = OpenerList();
    return list.size() == 1 && list[0] == CString(Separator());
}

BOOL CSelectiveSyncDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    CString caption;
    GetDlgItemText(IDC_SELSYNC_CAPTION, caption);
    SetWindowText(caption);

    m_tree.InitImageList(m_strNasFolder, m_pConnection);
    ::SetWindowTheme(m_tree.m_hWnd, L"Explorer", nullptr);

    m_btnApply.SizeToText();
    m_btnCancel.SizeToText();
    SetUpCloseButton(*this, m_btnClose, IDC_SELSYNC_CLOSE);
    m_line.SubclassDlgItem(IDC_SELSYNC_LINE, this);
    m_line.m_clrLine = RGB(221, 221, 221);

    MakeTahoma(m_fontHeading, 18);
    MakeTahoma(m_fontCaption, 13);
    MakeTahoma(m_fontTree, 14);
    GetDlgItem(IDC_SELSYNC_HEADING)->SetFont(&m_fontHeading, TRUE);
    GetDlgItem(IDC_SELSYNC_CAPTION)->SetFont(&m_fontCaption, TRUE);
    m_tree.SetFont(&m_fontTree, TRUE);
    Layout();

    m_arrExcluded = OpenerList();
    m_arrSelected.clear();

    PostMessage(WM_TELVA_SELSYNC_LIST_ROOT);
    m_btnApply.EnableWindow(FALSE);
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CSelectiveSyncDlg::Layout() {
    CRect client;
    GetClientRect(&client);
    const double scale = static_cast<double>(Scaled(1000)) / 1000.0;

    // The explanation grows to its wrapped height; the tree gives up the difference at its top.
    if (CWnd* text = GetDlgItem(IDC_SELSYNC_TEXT)) {
        const CRect rc = RectOf(*this, IDC_SELSYNC_TEXT);
        const int needed = WrappedHeight(*text);
        if (needed > rc.Height()) {
            const int grow = needed - rc.Height();
            Place(*this, IDC_SELSYNC_TEXT, CRect(rc.left, rc.top, rc.right, rc.top + needed));
            CRect tree = RectOf(*this, IDC_SELSYNC_TREE);
            tree.top = std::min(tree.top + grow, tree.bottom);
            Place(*this, IDC_SELSYNC_TREE, tree);
        }
    }
    PlaceOkCancel(*this, IDOK, IDCANCEL);
    // The close mark: a square of 10 px, 12 px from the right edge, in the middle of the band.
    const int side = Scaled(10);
    const int top = static_cast<int>((28 * scale + 2 - 10) / 2);
    Place(*this, IDC_SELSYNC_CLOSE,
          CRect(client.right - Scaled(12) - side, top, client.right - Scaled(12), top + side));
}

// ---- listing

bool CSelectiveSyncDlg::IsPathInList(const CString& path, const std::vector<CString>& list, bool exact) {
    if (path.IsEmpty() || list.empty())
        return false;
    for (const CString& entry : list) {
        if (exact ? entry.GetLength() == path.GetLength() && entry.CompareNoCase(path) == 0
                  : BeginsNoCase(entry, path))
            return true;
    }
    return false;
}

bool CSelectiveSyncDlg::CompareFolderEntries(const NasFolderEntry& a, const NasFolderEntry& b) {
    if ((a.bIsFolder != 0) != (b.bIsFolder != 0))
        return a.bIsFolder != 0;
    return TelvaUtils::GetLeafName(a.strPath, L'/').CompareNoCase(TelvaUtils::GetLeafName(b.strPath, L'/')) <
           0;
}

int CSelectiveSyncDlg::StateOfListed(const CString& path, bool root, int parentState) const {
    const std::vector<CString>& list = OpenerList();
    const CString below = path + Separator();
    if (root) {
        if (list.empty())
            return TreeChecked;
        if (OpenerListIsRoot())
            return TreeUnchecked;
    } else {
        if (parentState == TreeUnchecked || parentState == TreeChecked)
            return parentState;
        if (list.empty())
            return TreeChecked;
    }
    if (IsPathInList(path, list, true))
        return TreeUnchecked;
    if (IsPathInList(below, list, false))
        return TreePartlyChecked;
    return TreeChecked;
}

LRESULT CSelectiveSyncDlg::OnListRoot(WPARAM, LPARAM) {
    LoadChildren(m_tree.GetRootItem());
    return 0;
}

LRESULT CSelectiveSyncDlg::OnLoadChildren(WPARAM, LPARAM lParam) {
    LoadChildren(reinterpret_cast<HTREEITEM>(lParam));
    return 0;
}

void CSelectiveSyncDlg::LoadChildren(HTREEITEM item) {
    const SelectiveSyncTreeItem* record = m_tree.GetRecord(item);
    if (!item || !record || m_hThread || m_bCloseAsked)
        return;
    const WCHAR sep = Separator();
    auto request = std::make_unique<ListRequest>();
    request->pDialog = this;
    request->hItem = item;
    request->bRoot = item == m_tree.GetRootItem();
    request->strItemPath = WithoutTrailing(record->szPath, sep);
    request->nItemState = m_tree.GetStateImage(item);
    // The root lists the pair's NAS folder itself; without one there is nothing to list.
    request->strFolder = m_strNasFolder.IsEmpty() ? CString() : m_strNasFolder + request->strItemPath;

    m_Entries.clear();
    ::InterlockedExchange(&m_bCancel, 0);
    HANDLE thread = ::CreateThread(nullptr, 0, &CSelectiveSyncDlg::ListFolderThreadProc, request.get(),
                                   CREATE_SUSPENDED, nullptr);
    if (!thread) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CSelectiveSyncDlg::LoadChildren CreateThread failed(%d)",
                  static_cast<int>(::GetLastError()));
        return;
    }
    request.release(); // the worker's from now on
    m_hThread = thread;
    CWaitDlg wait(this, nullptr, FALSE);
    wait.SetMessage(TelvaLoadString(IDS_PLEASE_WAIT));
    m_pWaitDlg = &wait;
    ::ResumeThread(thread);
    wait.DoModal();
    m_pWaitDlg = nullptr;
    // The worker's last step was its message: it ends at once.
    StopListing();
}

void CSelectiveSyncDlg::StopListing() {
    if (!m_hThread)
        return;
    ::InterlockedExchange(&m_bCancel, 1);
    ::WaitForSingleObject(m_hThread, INFINITE);
    ::CloseHandle(m_hThread);
    m_hThread = nullptr;
}

DWORD WINAPI CSelectiveSyncDlg::ListFolderThreadProc(LPVOID param) {
    std::unique_ptr<ListRequest> request(static_cast<ListRequest*>(param));
    request->pDialog->ListFolder(*request);
    return 0;
}

void CSelectiveSyncDlg::ListFolder(const ListRequest& request) {
    IConnectionService* connection = m_pConnection;
    SyncPathInfo* nas = connection ? connection->GetNasPathInfo() : nullptr;
    const WCHAR sep = Separator();

    // Editing a pair, its root shows the team folders as the NAS has them now.
    if (request.bRoot && m_bEditMode && connection && connection->IsTeamFolderEnabled()) {
        int count = 0, own = -1, shared = -1;
        std::vector<TeamFolderRecord> folders;
        std::vector<CString> acceptedHomes, acceptedLinks, allHomes, allLinks;
        if (TelvaUtils::UpdateTeamFolderInfo(connection, &m_bCancel, count, folders, acceptedHomes,
                                             acceptedLinks, allHomes, allLinks, own, shared, nullptr) == 0 &&
            shared == 0)
            connection->UpdateTeamFolderInfo(connection->GetMaxLogCacheKey(), &allHomes, &allLinks);
    }

    std::vector<NasFolderEntry> entries;
    bool opened = false;
    if (connection && nas && !request.strFolder.IsEmpty() && !Cancelled(&m_bCancel)) {
        HANDLE folder = nullptr;
        const int code = NorbOpenFile(request.strFolder, nas->nPathType, 0, 7, OPEN_EXISTING, 0,
                                      connection->GetNasEngineConnection(), TRUE, TRUE, m_strShareKey,
                                      &m_bCancel, &folder);
        opened = code == 0;
        if (!opened) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CSelectiveSyncDlg::ListFolderThreadProc NorbOpenFile(%s) failed(%d)",
                      request.strFolder.GetString(), code);
        } else {
            auto info = std::make_unique<NorbFileInfo>();
            *info = NorbFileInfo{};
            int found = NorbFindFirstFile(folder, kListInfo, L"*", -1, 0, &m_bCancel, info.get());
            while (found == 0 && !Cancelled(&m_bCancel)) {
                const CString name = TelvaUtils::GetLeafName(info->szPathName, sep);
                if ((info->dwAttributes & kFolderBit) && IsFolderName(name) &&
                    !connection->IsNASSymbolicLink(info->szPathName, nas)) {
                    NasFolderEntry entry;
                    entry.strPath = WithoutTrailing(request.strItemPath + sep + name, sep);
                    entry.strDisplayName = TelvaUtils::GetLeafName(entry.strPath, sep);
                    entry.nImageKind = info->nFolderType == 4 || info->nFolderType == 8 ? 2 : 4;
                    entry.nCheckState = StateOfListed(entry.strPath, request.bRoot, request.nItemState);
                    entries.push_back(entry);
                }
                found = NorbFindNextFile(folder, kListInfo, -1, 0, &m_bCancel, info.get());
            }
            NorbFindClose(folder);
        }
        NorbCloseFile(&folder);
    }

    HWND window = m_hWnd;
    if (Cancelled(&m_bCancel)) {
        ::PostMessageW(window, WM_TELVA_SELSYNC_END_WAIT, 0, 0);
        return;
    }
    std::sort(entries.begin(), entries.end(), &CSelectiveSyncDlg::CompareFolderEntries);
    m_Entries = std::move(entries);
    ::PostMessageW(window, WM_TELVA_SELSYNC_END_WAIT, 0, 0);
    ++m_nListedPosts;
    ::PostMessageW(window, WM_TELVA_SELSYNC_LISTED, opened ? 1 : 0, reinterpret_cast<LPARAM>(request.hItem));
}

LRESULT CSelectiveSyncDlg::OnWorkerDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

LRESULT CSelectiveSyncDlg::OnChildrenListed(WPARAM wParam, LPARAM lParam) {
    HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
    SelectiveSyncTreeItem* record = m_tree.GetRecord(item);
    if (!item || !record)
        return 0;
    const bool root = item == m_tree.GetRootItem();
    int inserted = 0, checked = 0;
    for (const NasFolderEntry& entry : m_Entries) {
        if (entry.strPath.IsEmpty())
            continue;
        const CString text = entry.strDisplayName.IsEmpty() ? TelvaUtils::GetLeafName(entry.strPath, L'/')
                                                            : entry.strDisplayName;
        HTREEITEM child =
            m_tree.InsertFolder(item, TVI_LAST, text, entry.strPath, entry.bHasChildren, entry.nImageKind);
        if (!child)
            continue;
        m_tree.SetStateImage(child, TreeUnchecked);
        if (entry.nCheckState == TreeChecked || entry.nCheckState == TreePartlyChecked)
            m_tree.SetStateImage(child, entry.nCheckState);
        ++inserted;
        if (m_tree.GetStateImage(child) == TreeChecked)
            ++checked;
    }
    m_Entries.clear();
    if (inserted) {
        if (m_tree.Expand(item, TVE_EXPAND))
            record->nExpanded = 1;
        if (root) {
            const int state = OpenerListIsRoot()    ? TreeUnchecked
                              : checked == inserted ? TreeChecked
                                                    : TreePartlyChecked;
            if (state != m_tree.GetStateImage(item))
                m_tree.SetStateImage(item, state);
        }
    } else {
        // Nobody answers the children's count: the expand button goes.
        TVITEMW info{};
        info.mask = TVIF_CHILDREN;
        info.hItem = item;
        info.cChildren = I_CHILDRENCALLBACK;
        m_tree.SetItem(&info);
        if (root)
            m_tree.SetStateImage(item, OpenerListIsRoot() ? TreeUnchecked : TreeChecked);
    }
    record->bChildrenLoaded = wParam == 1 ? 1 : 0;
    m_tree.SetFocus();
    return 0;
}

LRESULT CSelectiveSyncDlg::OnCheckClicked(WPARAM, LPARAM) {
    m_btnApply.EnableWindow(TRUE);
    return 0;
}

// ---- Apply

bool CSelectiveSyncDlg::KeepsExclusion(const CString& entry) const {
    return KeepsExclusionFrom(m_tree.GetRootItem(), entry);
}

bool CSelectiveSyncDlg::KeepsExclusionFrom(HTREEITEM item, const CString& entry) const {
    const SelectiveSyncTreeItem* record = m_tree.GetRecord(item);
    if (!item || !record || !record->szPath[0])
        return true;
    const CString path = record->szPath;
    if (path.GetLength() >= entry.GetLength())
        return true;
    const int state = m_tree.GetStateImage(item);
    if (item == m_tree.GetRootItem() ? state == TreeUnchecked
                                     : state == TreeUnchecked || state == TreeChecked)
        return false;
    // The folder the entry names in its own letter case decides. Only without one do the
    // folders whose names differ from it in case alone decide, and the entry stays when any
    // of them keeps it out: the NAS may hold both /Photos and /photos, and ticking one of
    // them says nothing of the other.
    const WCHAR sep = Separator();
    std::vector<std::pair<HTREEITEM, bool>> alike; // the child, and whether it is the entry's folder
    for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child)) {
        const SelectiveSyncTreeItem* own = m_tree.GetRecord(child);
        if (!own)
            continue;
        const CString childPath = own->szPath;
        const CString below = childPath + sep;
        if (childPath == entry)
            return m_tree.GetStateImage(child) == TreeUnchecked;
        if (entry.Left(below.GetLength()) == below)
            return KeepsExclusionFrom(child, entry);
        if (childPath.CompareNoCase(entry) == 0)
            alike.emplace_back(child, true);
        else if (BeginsNoCase(entry, below))
            alike.emplace_back(child, false);
    }
    if (alike.empty())
        return true; // its folder was never listed
    return std::any_of(alike.begin(), alike.end(), [this, &entry](const std::pair<HTREEITEM, bool>& c) {
        return c.second ? m_tree.GetStateImage(c.first) == TreeUnchecked : KeepsExclusionFrom(c.first, entry);
    });
}

void CSelectiveSyncDlg::CollectSelection(HTREEITEM item, bool flag) {
    const SelectiveSyncTreeItem* record = m_tree.GetRecord(item);
    if (!item || !record)
        return;
    const CString path = record->szPath;
    const int state = m_tree.GetStateImage(item);
    if (state == TreeUnchecked && !path.IsEmpty()) {
        if (!ContainsNoCase(m_arrExcluded, path))
            m_arrExcluded.push_back(path);
        return;
    }
    if (state == TreeChecked && !path.IsEmpty()) {
        if (flag && !ContainsNoCase(m_arrSelected, path))
            m_arrSelected.push_back(path);
        return;
    }
    if (flag && m_pOpenerList && state == TreePartlyChecked) {
        const WCHAR sep = Separator();
        const bool excludedBefore =
            std::any_of(m_pOpenerList->begin(), m_pOpenerList->end(), [&path, sep](const CString& entry) {
                return entry.CompareNoCase(path) == 0 ||
                       (entry.GetLength() + 2 <= path.GetLength() && BeginsNoCase(path, entry + sep));
            });
        if (excludedBefore) {
            m_arrSelected.push_back(path);
            flag = false;
        }
    }
    for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child))
        CollectSelection(child, flag);
}

void CSelectiveSyncDlg::OnOK() {
    const HTREEITEM root = m_tree.GetRootItem();
    if (m_arrExcluded.size() == 1 && m_arrExcluded[0] == CString(Separator()) &&
        m_tree.GetStateImage(root) != TreeUnchecked)
        m_arrExcluded.clear();
    for (size_t i = m_arrExcluded.size(); i-- > 0;)
        if (!KeepsExclusion(m_arrExcluded[i]))
            m_arrExcluded.erase(m_arrExcluded.begin() + static_cast<std::ptrdiff_t>(i));
    m_arrSelected.clear();
    CollectSelection(root, true);
    EndDialog(IDOK);
}

// ---- ending

void CSelectiveSyncDlg::EndPopup(INT_PTR result) {
    // A listing still running stops at its next entry; the dialog ends once it did.
    m_bCloseAsked = true;
    ::InterlockedExchange(&m_bCancel, 1);
    EndDialog(static_cast<int>(result));
}

void CSelectiveSyncDlg::OnCancel() {
    EndPopup(IDCANCEL);
}

void CSelectiveSyncDlg::OnCloseButton() {
    EndPopup(IDCANCEL);
}

void CSelectiveSyncDlg::OnDestroy() {
    ::InterlockedExchange(&m_bCancel, 1);
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    // The worker reads this window's settings: it ends before any of them goes.
    StopListing();
    m_tree.SetImageList(nullptr, TVSIL_NORMAL);
    m_tree.DeleteAllItems();
    CTelvaPopupDlg::OnDestroy();
}

// ---- drawing

BOOL CSelectiveSyncDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    CRect tree = RectOf(*this, IDC_SELSYNC_TREE);
    if (!tree.IsRectEmpty()) {
        CBrush frame;
        frame.CreateSolidBrush(RGB(201, 204, 207));
        CRect around(tree.left - 1, tree.top - 5, tree.right + 1, tree.bottom + 1);
        pDC->FrameRect(&around, &frame);
        frame.DeleteObject();
    }
    return TRUE;
}

HBRUSH CSelectiveSyncDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    switch (id) {
    case IDC_SELSYNC_CAPTION:
    case IDC_SELSYNC_HEADING:
    case IDC_SELSYNC_TEXT:
        pDC->SetTextColor(id == IDC_SELSYNC_CAPTION ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    case IDOK:
    case IDCANCEL:
    case 3:
    case 5:
    case 6:
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkMode(TRANSPARENT);
        break;
    default:
        break;
    }
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}
