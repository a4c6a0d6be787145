#include "AddNASSyncFolderDlg.h"

#include "FolderPairResource.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "Norb.h"
#include "WinApp.h"

#include <memory>

using namespace telvaprompt;

namespace {

const wchar_t kHomeFolder[] = L"/home/.Telva";

CString WithSlash(const CString& path) {
    CString out = path;
    if (out.Right(1) != L"/")
        out += L"/";
    return out;
}

CString WithoutSlash(const CString& path) {
    CString out = path;
    if (out.GetLength() > 1 && out.Right(1) == L"/")
        out = out.Left(out.GetLength() - 1);
    return out;
}

bool BeginsWithNoCase(const CString& text, const CString& prefix) {
    return text.GetLength() >= prefix.GetLength() && text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

// The engine record of an open or a listing; large, so kept on the heap.
std::unique_ptr<NorbFileInfo> NewRecord() {
    auto record = std::make_unique<NorbFileInfo>();
    *record = NorbFileInfo{};
    return record;
}

} // namespace

BEGIN_MESSAGE_MAP(CAddNASSyncFolderDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_NASFOLDER_REFRESH, &CAddNASSyncFolderDlg::OnRefresh)
ON_BN_CLICKED(IDC_NASFOLDER_CLOSE, &CAddNASSyncFolderDlg::OnCloseButton)
ON_MESSAGE(WM_TELVA_NASFOLDER_CHILDREN, &CAddNASSyncFolderDlg::OnChildren)
ON_MESSAGE(WM_TELVA_NASFOLDER_LIST_ROOT, &CAddNASSyncFolderDlg::OnListRoot)
ON_MESSAGE(WM_TELVA_NASFOLDER_CANCEL, &CAddNASSyncFolderDlg::OnCancelRequest)
ON_MESSAGE(WM_USER + 2119, &CAddNASSyncFolderDlg::OnWorkerDone)
ON_MESSAGE(WM_TELVA_TREE_CHECK_CLICK, &CAddNASSyncFolderDlg::OnItemClicked)
ON_MESSAGE(WM_TELVA_TREE_LOAD_CHILDREN, &CAddNASSyncFolderDlg::OnLoadChildren)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_NASFOLDER_TREE, &CAddNASSyncFolderDlg::OnTreeCustomDraw)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAddNASSyncFolderDlg::CAddNASSyncFolderDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_ADD_NAS_SYNC_FOLDER, pParent) {}

CAddNASSyncFolderDlg::~CAddNASSyncFolderDlg() {
    m_fontHeading.DeleteObject();
    m_fontCaption.DeleteObject();
    m_fontTree.DeleteObject();
    m_brBand.DeleteObject();
}

void CAddNASSyncFolderDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NASFOLDER_TREE, m_tree);
    DDX_Control(pDX, IDOK, m_btnApply);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_NASFOLDER_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_NASFOLDER_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_NASFOLDER_HELP, m_btnHelp);
}

BOOL CAddNASSyncFolderDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_tree.InitImageList(CString(), m_pConnection);
    SetWindowText(TelvaLoadString(IDS_FOLDER_PAIR_LIMIT_CAPTION));
    MakeTahoma(m_fontHeading, 18);
    MakeTahoma(m_fontCaption, 13);
    MakeTahoma(m_fontTree, 14);
    if (CWnd* heading = GetDlgItem(IDC_NASFOLDER_HEADING))
        heading->SetFont(&m_fontHeading, TRUE);
    if (CWnd* caption = GetDlgItem(IDC_NASFOLDER_CAPTION))
        caption->SetFont(&m_fontCaption, TRUE);
    m_tree.SetFont(&m_fontTree, TRUE);
    if (CWnd* help = GetDlgItem(IDC_NASFOLDER_HELP)) {
        CRect rect;
        help->GetClientRect(&rect);
        m_hHelpTip = TelvaUtils::CreateToolTip(help->GetSafeHwnd(), Scaled(350), TelvaLoadString(IDS_NASFOLDER_HELP_TIP),
                                               nullptr, rect);
        if (m_hHelpTip)
            ::SendMessageW(m_hHelpTip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    }
    Layout();

    // The pairs of the connection are taken too.
    if (m_pConnection) {
        std::vector<UINT32> ids;
        m_pConnection->GetSessionIDList(ids);
        for (UINT32 id : ids)
            if (ISessionService* session = m_pConnection->GetSessionByID(id))
                m_PairedPaths.push_back(session->GetShareFolderPath() + session->GetShareSubPath());
    }
    PostMessage(WM_TELVA_NASFOLDER_LIST_ROOT);
    m_btnApply.EnableWindow(FALSE);
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CAddNASSyncFolderDlg::Layout() {
    SetUpCloseButton(*this, m_btnClose, IDC_NASFOLDER_CLOSE);
    // The help mark: a flat picture as large as its button.
    const CRect help = RectOf(*this, IDC_NASFOLDER_HELP);
    const int side = std::min(help.Width(), help.Height());
    m_btnHelp.SetImage(static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(),
                                                       MAKEINTRESOURCEW(IDI_MESSAGE_BOX_INFORMATION), IMAGE_ICON,
                                                       side, side, LR_DEFAULTCOLOR)),
                       TRUE);
    m_btnHelp.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnHelp.m_bTransparent = TRUE;
    // A hint that needs more room grows, and the tree's top goes down by as much.
    if (CWnd* hint = GetDlgItem(IDC_NASFOLDER_HINT)) {
        const CRect rect = RectOf(*this, IDC_NASFOLDER_HINT);
        const int needed = WrappedHeight(*hint);
        if (needed > rect.Height()) {
            const int grow = needed - rect.Height();
            Place(*this, IDC_NASFOLDER_HINT, CRect(rect.left, rect.top, rect.right, rect.bottom + grow));
            CRect tree = RectOf(*this, IDC_NASFOLDER_TREE);
            tree.top += grow;
            Place(*this, IDC_NASFOLDER_TREE, tree);
        }
    }
}

std::vector<SyncingFolderEntry> CAddNASSyncFolderDlg::SyncingFolders() const {
    return m_pConnection ? m_pConnection->GetSyncingFolderEntries() : std::vector<SyncingFolderEntry>();
}

LRESULT CAddNASSyncFolderDlg::OnListRoot(WPARAM, LPARAM) {
    ListItem(m_tree.GetRootItem());
    return 0;
}

LRESULT CAddNASSyncFolderDlg::OnLoadChildren(WPARAM, LPARAM lParam) {
    if (lParam)
        ListItem(reinterpret_cast<HTREEITEM>(lParam));
    return 0;
}

void CAddNASSyncFolderDlg::OnRefresh() {
    const HTREEITEM root = m_tree.GetRootItem();
    if (!root)
        return;
    for (HTREEITEM child = m_tree.GetChildItem(root); child;) {
        const HTREEITEM next = m_tree.GetNextSiblingItem(child);
        m_tree.DeleteItem(child);
        child = next;
    }
    ListItem(root);
}

void CAddNASSyncFolderDlg::RunBehindWait(HANDLE thread) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (CDialog* wait = window ? window->NewWaitDialog(this, TelvaLoadString(IDS_PLEASE_WAIT)) : nullptr) {
        m_pWaitDlg = wait;
        window->IncreaseOpenBoxCount();
        wait->DoModal();
        window->DecreaseOpenBoxCount();
        m_pWaitDlg = nullptr;
        delete wait;
    }
    // The dialog's members outlive the worker: it is joined before they are read again.
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
}

void CAddNASSyncFolderDlg::ListItem(HTREEITEM item) {
    if (!item)
        return;
    SelectiveSyncTreeItem* record = m_tree.GetRecord(item);
    m_lCancel = 0;
    m_lStop = 0;
    auto* request = new ListRequest{this, item, record ? CString(record->szPath) : CString(L"/"),
                                    item == m_tree.GetRootItem()};
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ListFolderThreadProc, request, 0, nullptr));
    if (!thread) {
        delete request;
        return;
    }
    ++m_nListings;
    RunBehindWait(thread);
}

unsigned __stdcall CAddNASSyncFolderDlg::ListFolderThreadProc(void* param) {
    std::unique_ptr<ListRequest> request(static_cast<ListRequest*>(param));
    CAddNASSyncFolderDlg* self = request->dialog;
    IConnectionService* connection = self->m_pConnection;
    LONG* cancel = reinterpret_cast<LONG*>(&self->m_lCancel);
    self->m_entries.clear();
    int listed = 0;
    const auto stopped = [&] {
        self->PostMessage(WM_USER + 2119);
        return 0u;
    };

    // The team folders first, for a wizard on a NAS with team folders.
    if (request->root && self->m_bWizard && connection && connection->IsTeamFolderEnabled()) {
        int count = 0, own = 0, shared = 0;
        std::vector<TeamFolderRecord> folders;
        std::vector<CString> acceptedHomes, acceptedLinks, allHomes, allLinks;
        if (TelvaUtils::UpdateTeamFolderInfo(connection, cancel, count, folders, acceptedHomes, acceptedLinks,
                                             allHomes, allLinks, own, shared, nullptr) == 0 &&
            own == 0 && shared == 0)
            connection->UpdateTeamFolderInfo(connection->GetSlaveID(), &allHomes, &allLinks);
    }
    if (self->Stopped())
        return stopped();

    CString path = request->path;
    if (path.GetLength() > 1 && path.Right(1) == L"/")
        path = path.Left(path.GetLength() - 1);

    if (request->root) {
        if (connection)
            connection->UpdateNASSyncingFolderList(cancel, FALSE, FALSE);
        for (const SyncingFolderEntry& entry : self->SyncingFolders()) {
            if (entry.nPrivilege == 0 || entry.nPrivilege == -1 || entry.nShareFolderLock || entry.nVolumeLock ||
                entry.strFolderPath.IsEmpty())
                continue;
            NasFolderListEntry child;
            child.strPath = entry.strFolderPath;
            if (entry.strFolderPath.CompareNoCase(kHomeFolder) == 0) {
                child.strName = L"Telva";
                child.nImageKind = 1;
            } else {
                child.strName = TelvaUtils::GetLeafName(self->m_strRootPrefix + entry.strFolderPath, L'/');
                child.nImageKind = 4;
            }
            self->m_entries.push_back(child);
        }
        listed = 1;
    } else if (!path.IsEmpty() && TelvaGetMainWindow() && connection) {
        const CString full = self->m_strRootPrefix + path;
        // The node of the shared folder the path lies in: the longest entry that holds it.
        CString slave;
        int longest = -1;
        for (const SyncingFolderEntry& entry : self->SyncingFolders()) {
            const CString share = WithoutSlash(self->m_strRootPrefix + entry.strFolderPath);
            if (share.GetLength() > longest &&
                (full.CompareNoCase(share) == 0 || BeginsWithNoCase(full, WithSlash(share)))) {
                longest = share.GetLength();
                slave = entry.strSlaveID;
            }
        }
        const SyncPathInfo* nas = connection->GetNasPathInfo();
        HANDLE file = nullptr;
        const int opened = NorbOpenFile(full, nas ? nas->nPathType : 0, 0, 7, OPEN_EXISTING, 0,
                                        connection->GetNasEngineConnection(), TRUE, TRUE, slave, cancel, &file);
        if (self->Stopped()) {
            NorbCloseFile(&file);
            return stopped();
        }
        if (opened == 0 && file) {
            listed = 1;
            auto record = NewRecord();
            for (int result = NorbFindFirstFile(file, 1601, L"*", -1, 0, cancel, record.get());
                 result == 0 && !self->Stopped();
                 result = NorbFindNextFile(file, 1601, -1, 0, cancel, record.get())) {
                const bool folder = (record->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                CString name = record->szName[0] ? CString(record->szName) : CString(record->szPathName);
                const int folderType = record->nFolderType;
                *record = NorbFileInfo{};
                if (!folder)
                    continue;
                name = TelvaUtils::GetLeafName(name, L'/');
                if (name.IsEmpty())
                    continue;
                CString childPath = path == L"/" ? L"/" + name : path + L"/" + name;
                if (connection->IsNASSymbolicLink(self->m_strRootPrefix + childPath, nas))
                    continue;
                NasFolderListEntry child;
                child.strPath = WithoutSlash(childPath);
                child.strName = name;
                child.nListingMark = 8192;
                child.nImageKind = folderType == 4 || folderType == 8 ? 2 : 4;
                self->m_entries.push_back(child);
            }
            NorbFindClose(file);
        }
        NorbCloseFile(&file);
    }
    if (self->Stopped())
        return stopped();
    self->PostMessage(WM_USER + 2119);
    self->PostMessage(WM_TELVA_NASFOLDER_CHILDREN, static_cast<WPARAM>(listed),
                      reinterpret_cast<LPARAM>(request->item));
    return 0;
}

LRESULT CAddNASSyncFolderDlg::OnChildren(WPARAM wParam, LPARAM lParam) {
    const HTREEITEM parent = reinterpret_cast<HTREEITEM>(lParam);
    if (!parent)
        return 0;
    if (!m_entries.empty()) {
        for (const NasFolderListEntry& entry : m_entries) {
            if (entry.strPath.IsEmpty())
                continue;
            const CString text =
                entry.strName.IsEmpty() ? TelvaUtils::GetLeafName(entry.strPath, L'/') : entry.strName;
            const HTREEITEM item =
                m_tree.InsertFolder(parent, TVI_LAST, text, entry.strPath, entry.bHasChildren, entry.nImageKind);
            if (!item)
                continue;
            // Equal to, holding or lying in a paired folder, compared with "/" on both ends.
            const CString folder = WithSlash(entry.strPath);
            for (const CString& pairedPath : m_PairedPaths) {
                const CString paired = WithSlash(pairedPath);
                if (folder.CompareNoCase(paired) == 0 || BeginsWithNoCase(paired, folder) ||
                    BeginsWithNoCase(folder, paired)) {
                    m_disabledItems.insert(item);
                    m_tree.SetItemState(item, TVIS_CUT, TVIS_CUT);
                    break;
                }
            }
        }
        if (m_tree.Expand(parent, TVE_EXPAND))
            if (SelectiveSyncTreeItem* record = m_tree.GetRecord(parent))
                record->nExpanded = 1;
    } else {
        TVITEMW item{};
        item.mask = TVIF_CHILDREN;
        item.hItem = parent;
        item.cChildren = I_CHILDRENCALLBACK;
        m_tree.SetItem(&item);
    }
    if (SelectiveSyncTreeItem* record = m_tree.GetRecord(parent))
        record->bChildrenLoaded = wParam == 1 ? 1 : 0;
    m_entries.clear();
    return 0;
}

LRESULT CAddNASSyncFolderDlg::OnWorkerDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

LRESULT CAddNASSyncFolderDlg::OnCancelRequest(WPARAM, LPARAM) {
    OnWorkerDone(0, 0);
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CAddNASSyncFolderDlg::OnItemClicked(WPARAM, LPARAM lParam) {
    const HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
    if (item)
        m_btnApply.EnableWindow(!IsItemDisabled(item));
    return 0;
}

void CAddNASSyncFolderDlg::OnCloseButton() {
    EndDialog(IDCANCEL);
}

void CAddNASSyncFolderDlg::OnOK() {
    const HTREEITEM item = m_tree.GetSelectedItem();
    SelectiveSyncTreeItem* record = item ? m_tree.GetRecord(item) : nullptr;
    if (!record) {
        EndDialog(IDCANCEL);
        return;
    }
    // A greyed folder is never taken, however Apply was reached.
    if (IsItemDisabled(item))
        return;
    const CString path = record->szPath;
    m_strSelectedPath = path;
    m_nAccessLevel = -1;
    m_bReadDeletable = m_bLocked = m_bHomeFolder = 0;
    m_bSharedFolder = 0;
    m_nOwnerLevel = -1;
    m_strSharePath.Empty();
    m_strRealPath.Empty();
    m_strSubPath.Empty();
    m_strDisplayName.Empty();
    m_strSlaveID.Empty();
    const std::vector<SyncingFolderEntry> entries = SyncingFolders();
    const auto take = [&](const SyncingFolderEntry& entry) {
        m_bReadDeletable = entry.nReadDeletable;
        m_bLocked = entry.nShareFolderLock || entry.nVolumeLock ? 1 : 0;
        m_bHomeFolder = entry.strFolderPath.CompareNoCase(kHomeFolder) == 0 ? 1 : 0;
        m_strSharePath = entry.strFolderPath;
        m_strRealPath = entry.strRealPath;
        m_strDisplayName = entry.strFolderName;
        m_strSlaveID = entry.strSlaveID;
    };
    const bool subFolder = path.GetLength() > 1 && path.Find(L'/', 1) > 0 && path.CompareNoCase(kHomeFolder) != 0;
    if (subFolder) {
        // The shared folder it lies in: of the entries that hold it, the longest.
        const SyncingFolderEntry* owner = nullptr;
        for (const SyncingFolderEntry& entry : entries) {
            const CString share = WithSlash(entry.strFolderPath);
            if (share.GetLength() < path.GetLength() && BeginsWithNoCase(path, share) &&
                (!owner || entry.strFolderPath.GetLength() > owner->strFolderPath.GetLength()))
                owner = &entry;
        }
        if (owner) {
            take(*owner);
            m_strSubPath = path.Mid(owner->strFolderPath.GetLength());
            m_nOwnerLevel = owner->nPrivilege;
        }
        if (owner && m_nOwnerLevel == 0)
            m_nAccessLevel = 0;
        else
            m_bSharedFolder = 1;
    } else {
        for (const SyncingFolderEntry& entry : entries)
            if (entry.strFolderPath.CompareNoCase(path) == 0) {
                take(entry);
                m_nAccessLevel = entry.nPrivilege;
                break;
            }
    }
    const auto denied = [] {
        TelvaUtils::ShowMessageBoxEx(IDS_STATUS_ACCESS_DENIED, IDS_STATUS_ERROR, MB_OK | MB_ICONERROR, 0);
    };
    if (!m_bSharedFolder && m_nAccessLevel != 1 && m_nAccessLevel != 2) {
        denied();
        return;
    }
    m_lCancel = 0;
    m_lStop = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &GetNodeInfoThreadProc, this, 0, nullptr));
    if (thread)
        RunBehindWait(thread);
    if (m_bSharedFolder) {
        if (m_nOwnerLevel == 1 && m_nAccessLevel == 2)
            m_nAccessLevel = 1;
        if (m_nAccessLevel != 1 && m_nAccessLevel != 2) {
            denied();
            return;
        }
    }
    EndDialog(IDOK);
}

unsigned __stdcall CAddNASSyncFolderDlg::GetNodeInfoThreadProc(void* param) {
    auto* self = static_cast<CAddNASSyncFolderDlg*>(param);
    IConnectionService* connection = self->m_pConnection;
    LONG* cancel = reinterpret_cast<LONG*>(&self->m_lCancel);
    const CString path = self->m_strRootPrefix + self->m_strSelectedPath;
    self->m_llSize = -1;
    const SyncPathInfo* nas = connection ? connection->GetNasPathInfo() : nullptr;
    HANDLE engine = connection ? connection->GetNasEngineConnection() : nullptr;
    const int type = nas ? nas->nPathType : 0;
    HANDLE file = nullptr;
    if (self->m_bSharedFolder) {
        auto record = NewRecord();
        BOOL found = FALSE;
        // The user's right on the folder is its privilege, which the engine reads from the
        // NAS's listing of its parent and gives only beside the attributes (the access
        // right is no field of a NAS folder: asked for it, the engine opens nothing).
        const int result = NorbOpenFile5(path, type, 0, 7, OPEN_EXISTING, 0, engine, TRUE,
                                         NORB_INFO_PRIVILEGE | NORB_INFO_ATTRIBUTES, TRUE, self->m_strSlaveID, cancel,
                                         record.get(), &found, &file);
        if (result == 0 && found) {
            const int level = record->nPrivilege;
            if (level >= 0 && level <= 2)
                self->m_nAccessLevel = level;
            if (self->m_nAccessLevel == 1 || self->m_nAccessLevel == 2) {
                LONGLONG size = -1;
                if (NorbGetFileSize(file, cancel, &size) == 0)
                    self->m_llSize = size;
            }
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CAddNASSyncFolderDlg::GetNodeInfoThreadProc NorbOpenFile5(%d)(%d)", result,
                      found);
        }
    } else {
        const int result = NorbOpenFile(path, type, 0, 7, OPEN_EXISTING, 0, engine, TRUE, TRUE, self->m_strSlaveID,
                                        cancel, &file);
        if (result == 0) {
            LONGLONG size = -1;
            if (NorbGetFileSize(file, cancel, &size) == 0)
                self->m_llSize = size;
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CAddNASSyncFolderDlg::GetNodeInfoThreadProc NorbOpenFile(%d)(%d)", result, 0);
        }
    }
    NorbCloseFile(&file);
    self->PostMessage(WM_USER + 2119);
    return 0;
}

HBRUSH CAddNASSyncFolderDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_STATIC && pWnd) {
        const int id = pWnd->GetDlgCtrlID();
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(id == IDC_NASFOLDER_CAPTION ? RGB(51, 51, 51) : RGB(47, 47, 47));
        // The caption lies on the title band.
        if (id == IDC_NASFOLDER_CAPTION) {
            if (!m_brBand.GetSafeHandle())
                m_brBand.CreateSolidBrush(RGB(240, 240, 240));
            return static_cast<HBRUSH>(m_brBand.GetSafeHandle());
        }
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return OtherControlColor(pDC, nCtlColor, base);
}

// A folder that may not be chosen is drawn in grey, as a tree draws its disabled items.
void CAddNASSyncFolderDlg::OnTreeCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        *pResult = CDRF_NOTIFYITEMDRAW;
    } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT &&
               IsItemDisabled(reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec))) {
        draw->clrText = ::GetSysColor(COLOR_GRAYTEXT);
        if (draw->nmcd.uItemState & CDIS_SELECTED)
            draw->clrTextBk = ::GetSysColor(COLOR_3DFACE);
    }
}

BOOL CAddNASSyncFolderDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    // The tree's frame, from 5 pixels above it.
    CRect tree = RectOf(*this, IDC_NASFOLDER_TREE);
    tree.InflateRect(1, 1);
    tree.top -= Scaled(5);
    CBrush frame;
    frame.CreateSolidBrush(RGB(201, 204, 207));
    pDC->FrameRect(&tree, &frame);
    frame.DeleteObject();
    return TRUE;
}

void CAddNASSyncFolderDlg::OnDestroy() {
    m_lCancel = 1;
    OnWorkerDone(0, 0);
    if (m_hHelpTip)
        ::DestroyWindow(m_hHelpTip);
    m_hHelpTip = nullptr;
    CTelvaPopupDlg::OnDestroy();
}
