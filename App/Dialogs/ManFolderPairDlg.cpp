/*
 * Lists the folder pairs of one connection and lets the user open, pause, resume, edit, remove or
 * add them. BuildRows reads the connection's sessions into m_Items, which owns the pair data, and
 * OnUpdateList fills the list from there; the rows hold bare pointers to those items, so a row
 * must lose its pointer before its item is freed. A click comes back as a posted cell action.
 * Pausing, resuming and removing run on a worker thread while RunWorker waits, and the handlers
 * check afterwards that the dialog and the row still exist. OnPairChanged refreshes the row of a
 * single session.
 */
#include "ManFolderPairDlg.h"

#include "AddSyncPairDlg.h"
#include "ApplicationService.h"
#include "DpiScale.h"
#include "FolderPairResource.h"
#include "MainWindowService.h"
#include "ManageDialogsResource.h"
#include "PromptDialogSupport.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "WinApp.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

constexpr COLORREF kCaptionText = RGB(0x33, 0x33, 0x33);
constexpr COLORREF kHeadingText = RGB(0x2F, 0x2F, 0x2F);
constexpr COLORREF kDescriptionText = RGB(0x61, 0x61, 0x61);
constexpr COLORREF kListText = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kListFrame = RGB(0xC9, 0xCC, 0xCF);
constexpr COLORREF kLine = RGB(0xDD, 0xDD, 0xDD);
constexpr COLORREF kBand = RGB(0xF0, 0xF0, 0xF0);

// A worker that ended within this time shows no please-wait window.
constexpr DWORD kQuietWaitMs = 500;

// The pictures of the pair list's roles, in the order of CManFolderPairDlg::Icon.
const UINT kIconResources[CManFolderPairDlg::IconCount] = {
    IDI_NAS_STATE_IDLE,        IDI_NAS_STATE_ERROR,     IDI_NAS_STATE_DISCONNECTED, IDI_NAS_STATE_PAUSED,
    IDI_NAS_STATE_BUSY,        IDI_NAS_STATE_MAX_FILES, IDI_MAIN_EDIT_HOT,          IDI_MAIN_EDIT,
    IDI_MESSAGE_BOX_CLOSE_HOT, IDI_MESSAGE_BOX_CLOSE,   IDI_TRAY_STATUS_PAUSE,      IDI_MAIN_STATE_PAUSED,
    IDI_TRAY_STATUS_RESUME,    IDI_MAIN_STATE_RESUME,   IDI_HEADER_CHEVRON_DOWN,    IDI_TRAY_STATUS_RESUME,
};

// Returns the picture's index in the image list, or -1 when the icon cannot be loaded; -1 is also
// what SetModeCell stores for a cell without a picture.
int AddIcon(CImageList& images, UINT id, int side) {
    HICON icon = static_cast<HICON>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
    return icon ? images.Add(icon) : -1;
}

} // namespace

BEGIN_MESSAGE_MAP(CManFolderPairDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_MANPAIR_ADD, &CManFolderPairDlg::OnAdd)
ON_BN_CLICKED(IDC_MANPAIR_CLOSE_BOX, &CManFolderPairDlg::OnCloseBox)
ON_MESSAGE(WM_TELVA_MANPAIR_UPDATE_LIST, &CManFolderPairDlg::OnUpdateList)
ON_MESSAGE(WM_TELVA_LIST_CLICK, &CManFolderPairDlg::OnListClick)
ON_MESSAGE(WM_TELVA_MANPAIR_CELL_ACTION, &CManFolderPairDlg::OnCellAction)
ON_MESSAGE(WM_TELVA_FOLDER_PAIR_HOVER, &CManFolderPairDlg::OnHoverCell)
ON_MESSAGE(WM_TELVA_MANPAIR_WORK_DONE, &CManFolderPairDlg::OnWorkDone)
ON_MESSAGE(WM_TELVA_MANPAIR_PAIR_CHANGED, &CManFolderPairDlg::OnPairChanged)
ON_NOTIFY(LVN_ITEMCHANGING, IDC_MANPAIR_LIST, &CManFolderPairDlg::OnListItemChanging)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CManFolderPairDlg::CManFolderPairDlg(IConnectionService* connection, BOOL* stopFlag,
                                     IPromptDialogService* dialogs, CWnd* pParent)
    : CTelvaPopupDlg(IDD_MAN_FOLDER_PAIR, pParent), m_pConnection(connection), m_pStopFlag(stopFlag),
      m_pDialogs(dialogs) {}

// m_hWorker is set only while RunWorker is at work, so normally there is nothing to wait for here.
// If a worker were still running, the wait would keep it from outliving the dialog.
CManFolderPairDlg::~CManFolderPairDlg() {
    if (m_hWorker) {
        ::WaitForSingleObject(m_hWorker, INFINITE);
        ::CloseHandle(m_hWorker);
    }
    for (CFont* font : {&m_fontCaption, &m_fontHeading, &m_fontDescription, &m_fontList})
        font->DeleteObject();
    m_brBand.DeleteObject();
}

// The wait dialog is a local of RunWorker, so this gives a handle only while that dialog is up and
// null otherwise.
HWND CManFolderPairDlg::WaitWindow() const {
    return m_pWaitDlg ? m_pWaitDlg->GetSafeHwnd() : nullptr;
}

void CManFolderPairDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MANPAIR_LIST, m_lstPairs);
    DDX_Control(pDX, IDC_MANPAIR_TITLE_LIST, m_lstTitles);
    DDX_Control(pDX, IDC_MANPAIR_CLOSE_BOX, m_btnCloseBox);
}

// Hands the pointer to the main window for checking and does not use the connection itself, since
// the connection can go away while this dialog is open. Without a main window the answer is false.
bool CManFolderPairDlg::ConnectionValid() const {
    return m_pMainWnd && m_pConnection && m_pMainWnd->IsConnectionValid(m_pConnection);
}

// The order matters: the icons and fonts are in place before the columns are inserted, the title
// row takes its widths from the pair list's columns, and the rows come last.
BOOL CManFolderPairDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_pMainWnd = TelvaGetMainWindow();
    m_bConnectionValid = ConnectionValid();
    const double scale = TelvaGetDpiScale();
    m_brBand.CreateSolidBrush(kBand);

    SetDlgItemText(IDC_MANPAIR_HEADING, TelvaLoadString(IDS_MANPAIR_HEADING));
    SetWindowText(L"Telva - " + TelvaLoadString(IDS_MANPAIR_HEADING));
    MakeTahoma(m_fontCaption, 13);
    MakeTahoma(m_fontHeading, 18);
    MakeTahoma(m_fontDescription, 14);
    MakeTahoma(m_fontList, 13);
    const struct {
        int id;
        CFont* font;
    } fonts[] = {{IDC_MANPAIR_CAPTION, &m_fontCaption},
                 {IDC_MANPAIR_HEADING, &m_fontHeading},
                 {IDC_MANPAIR_DESCRIPTION, &m_fontDescription}};
    for (const auto& f : fonts)
        if (CWnd* control = GetDlgItem(f.id))
            control->SetFont(f.font, TRUE);
    SetUpCloseButton(*this, m_btnCloseBox, IDC_MANPAIR_CLOSE_BOX);

    // The pair list: no selection, hot tracking for the action cells, its icons.
    m_lstPairs.m_pOwnerWnd = this;
    m_lstPairs.m_nActionColumnSet = CFolderPairTableCtl::ActionsManager;
    m_lstPairs.m_clrText = kListText;
    m_lstPairs.SetExtendedStyle((m_lstPairs.GetExtendedStyle() & ~LVS_EX_HEADERDRAGDROP) | LVS_EX_INFOTIP |
                                LVS_EX_TRACKSELECT);
    m_lstPairs.SetFont(&m_fontList, TRUE);
    const int side = TelvaScaled(32, scale);
    m_images.Create(side, side, ILC_COLOR32 | ILC_MASK, IconCount, 10);
    // m_icons translates a role into an image index. The two can differ: an icon that fails to
    // load leaves -1 for its role, and the pictures after it move down by one.
    for (int i = 0; i < IconCount; ++i)
        m_icons[i] = AddIcon(m_images, kIconResources[i], side);
    m_lstPairs.SetImageList(&m_images, m_lstPairs.m_nCellImageList);
    // The cells draw their icons themselves: the small list only gives the rows their height.
    m_rowHeight.Create(1, side, ILC_COLOR32 | ILC_MASK, 1, 1);
    m_lstPairs.SetImageList(&m_rowHeight, LVSIL_SMALL);

    CRect client;
    m_lstPairs.GetClientRect(&client);
    const int icon = TelvaScaled(40, scale);
    // The two text columns share what five icon columns leave over. With a client width of 800 and
    // icon = 40, half is (800 - 200) / 2 - 20 = 280; the widths 40, 280, 60, 281, 40, 40 and 40
    // add up to 781, so 19 pixels stay free. A list too narrow for this falls back to a fixed
    // width.
    int half = (client.Width() - 5 * icon) / 2 - 20;
    if (half < 1)
        half = TelvaScaled(260, scale);
    const int widths[ColCount] = {icon, half, icon + 20, half + 1, icon, icon, icon};
    const UINT headings[ColCount] = {0, IDS_FOLDER_PAIR_NAS_COLUMN, 0, IDS_FOLDER_PAIR_LOCAL_COLUMN, 0, 0, 0};
    for (int c = 0; c < ColCount; ++c)
        m_lstPairs.InsertColumn(c, headings[c] ? TelvaLoadString(headings[c]).GetString() : L"", widths[c],
                                ListCtrlEx::CellText, LVCFMT_LEFT, c);
    // The full width is remembered because FitColumn2 works out the narrowed width from it each
    // time; taking the current width instead would shrink the column further with each refill.
    m_nModeColumnWidth = m_lstPairs.GetColumnWidth(ColMode);

    // The title row above it, at its left edge.
    m_titleImages.Create(TelvaScaled(16, scale), TelvaScaled(16, scale), ILC_COLOR32 | ILC_MASK, 2, 10);
    m_lstTitles.m_nImageColumn0 = AddIcon(m_titleImages, IDI_TREE_NAS, TelvaScaled(16, scale));
    m_lstTitles.m_nImageColumn2 = AddIcon(m_titleImages, IDI_TREE_FOLDER_NEW, TelvaScaled(16, scale));
    // The title row draws its two icons from its normal list.
    m_lstTitles.SetImageList(&m_titleImages, LVSIL_NORMAL);
    // As wide as the first two columns of the pair list together (40 + 280 = 320 in the example
    // above), so the titles follow the columns below.
    m_lstTitles.InsertColumn(0, L"", LVCFMT_LEFT, icon + half);
    m_lstTitles.InsertColumn(1, L"", LVCFMT_LEFT, TelvaScaled(10, scale));
    m_lstTitles.InsertColumn(2, L"", LVCFMT_LEFT, TelvaScaled(310, scale));
    m_lstTitles.InsertItem(0, TelvaLoadString(IDS_FOLDER_PAIR_NAS_COLUMN));
    m_lstTitles.SetItemText(0, 2, TelvaLoadString(IDS_FOLDER_PAIR_LOCAL_COLUMN));
    const CRect list = RectOf(*this, IDC_MANPAIR_LIST);
    const CRect titles = RectOf(*this, IDC_MANPAIR_TITLE_LIST);
    // Takes the left and right edges from the pair list and keeps its own top and bottom.
    Place(*this, IDC_MANPAIR_TITLE_LIST, CRect(list.left, titles.top, list.right, titles.bottom));

    // Add at the lower left under the list, Close at the lower right.
    CRect dialog;
    GetClientRect(&dialog);
    const CRect add = RectOf(*this, IDC_MANPAIR_ADD);
    MoveTo(*this, IDC_MANPAIR_ADD, list.left, dialog.bottom - TelvaScaled(25, scale) - add.Height());
    const CRect close = RectOf(*this, IDCANCEL);
    MoveTo(*this, IDCANCEL, dialog.right - TelvaScaled(35, scale) - close.Width(),
           dialog.bottom - TelvaScaled(25, scale) - close.Height());

    if (m_bConnectionValid)
        BuildRows();
    // The pair data is ready now, but the list is filled by a posted message, after this
    // initialisation has returned to the message loop.
    PostMessage(WM_TELVA_MANPAIR_UPDATE_LIST);
    return TRUE;
}

// ---- the rows

void CManFolderPairDlg::BuildItem(ISessionService* session, FolderPairItem& item) const {
    item.Reset();
    item.m_strShareSubFolderPath.Empty();
    // One snapshot of the session's state serves the privilege, lock and folder fields below, so
    // they belong to the same moment.
    const SessionStateValues v = session->GetStateValues();
    item.m_nSessionID = static_cast<int>(session->GetSessionID());
    item.m_nSelected = session->IsEnabled() ? 1 : 0;
    item.m_bSyncEnabled = session->GetSyncStatus() ? 1 : 0;
    item.m_bHomeFolder = session->IsShareRoot() ? 1 : 0;
    item.m_nPrivilege = v.nPrivilege;
    item.m_bReadDeletable = v.nReadDeletable ? 1 : 0;
    item.m_bLocked = v.nIsLocked ? 1 : 0;
    // The pair reaches its folder while its local root is there.
    item.m_bFolderReachable = v.m_bLocalRootFolder ? 1 : 0;
    item.m_strMonitoredPath = session->GetLocalSyncPath();
    item.m_strShareFolderPath = session->GetShareFolderPath();
    item.m_strShareSubFolderPath = session->GetPathString();
    item.m_strShareFolderAlias = session->GetShareFolderAlias();
    // InsertFolderPairList refuses a pair with an empty alias, so the share path stands in for a
    // missing one and the pair still gets its row.
    if (item.m_strShareFolderAlias.IsEmpty())
        item.m_strShareFolderAlias = item.m_strShareFolderPath;
    item.m_strShareFolderFullPath = session->GetShareFolderFullPath();
    item.m_strSlaveID = session->GetSlaveID();
    item.m_vecNotSyncFolders = session->GetNotSyncFolders();
    item.m_bUseSpaceSaving = session->IsSpaceSaving() ? 1 : 0;
    item.m_nSpaceSavingSetting = session->GetSpaceSavingSetting();
}

// Rebuilds the pair data without touching the list. Clearing m_Items frees the old items, so the
// list must hold no rows that point to them: it is still empty when OnInitDialog calls this, and
// OnAdd empties it first.
void CManFolderPairDlg::BuildRows() {
    m_Items.clear();
    if (!m_pConnection)
        return;
    std::vector<UINT32> ids;
    m_pConnection->GetSessionIDList(ids);
    for (UINT32 id : ids) {
        ISessionService* session = m_pConnection->GetSessionByID(id);
        // A session can be gone between the fetching of the ids and this lookup; its id is then
        // passed over.
        if (!session)
            continue;
        auto item = std::make_unique<FolderPairItem>();
        BuildItem(session, *item);
        m_Items.push_back(std::move(item));
    }
}

// Throws all rows away and fills the list again from m_Items, without asking the connection for
// its sessions anew. A pair that cannot be inserted is logged and stays in m_Items without a row;
// RowOf gives -1 for it.
LRESULT CManFolderPairDlg::OnUpdateList(WPARAM, LPARAM) {
    m_lstPairs.DeleteAllItems();
    for (const auto& item : m_Items)
        if (!InsertFolderPairList(m_lstPairs.GetItemCount(), item.get()))
            TELVA_LOG(TELVA_LOG_INFO, L"CManFolderPairDlg::OnUpdateList (InsertFolderPairList failed (%s))",
                      CString(item->m_strShareFolderPath + item->m_strShareSubFolderPath));
    FitColumn2();
    return 0;
}

void CManFolderPairDlg::FitColumn2() {
    // Narrower while the vertical scroll bar takes its room.
    const int width = (m_lstPairs.GetStyle() & WS_VSCROLL) ? m_nModeColumnWidth - 20 : m_nModeColumnWidth;
    // With a stored width of 60 the column gets 40 while the scroll bar shows and 60 again once it
    // is gone. The lower bound of 0 keeps a very narrow column from getting a negative width.
    m_lstPairs.SetColumnWidth(ColMode, std::max(0, width));
}

// Shows the share's alias and subfolder, followed by at most one remark in brackets. The first
// condition that holds wins, so a pair that is both locked and without access is marked as access
// denied.
void CManFolderPairDlg::SetNasText(int row, const FolderPairItem& item) {
    const CString path = item.m_strShareFolderAlias + item.m_strShareSubFolderPath;
    UINT suffix = 0;
    if (!HasAccess(item))
        suffix = IDS_STATUS_ACCESS_DENIED;
    else if (item.m_bReadDeletable)
        suffix = IDS_MANPAIR_READ_DELETE;
    else if (item.m_bLocked)
        suffix = IDS_STATUS_LOCKED;
    else if (item.m_nPrivilege == 1)
        suffix = IDS_FOLDER_PAIR_READ_ONLY;
    CString text = path;
    if (suffix)
        text.Format(L"%s (%s)", path.GetString(), TelvaLoadString(suffix).GetString());
    m_lstPairs.SetItemText(row, ColNas, text);
}

void CManFolderPairDlg::SetModeCell(int row, FolderPairItem& item) {
    ListCtrlEx::CCellInfo& cell = m_lstPairs.GetCell(row, ColMode);
    // The mode cell of a pair that is not enabled is left as it is.
    if (!item.m_nSelected)
        return;
    // No direction is shown for a pair that cannot sync: the text is emptied and -1 takes the
    // picture away, which also clears what an earlier state had put there.
    if (!HasAccess(item) || item.m_bReadDeletable || item.m_bLocked) {
        item.m_strModeText.Empty();
        cell.m_nImage = -1;
    } else if (item.m_nPrivilege == 1) {
        item.m_strModeText = TelvaLoadString(IDS_FOLDER_PAIR_DOWNLOAD_ONLY);
        cell.m_nImage = m_icons[IconDownloadOnly];
    } else {
        item.m_strModeText = TelvaLoadString(IDS_FOLDER_PAIR_TWO_WAY);
        cell.m_nImage = m_icons[IconTwoWay];
    }
    m_lstPairs.SetItemText(row, ColMode, item.m_strModeText);
}

// Adds one row and fills its cells. FALSE means that one of the three share names is empty or that
// the list refused the row. The status and mode cells are filled only for an enabled pair.
BOOL CManFolderPairDlg::InsertFolderPairList(int row, FolderPairItem* item) {
    if (!item || item->m_strShareFolderPath.IsEmpty() || item->m_strShareFolderAlias.IsEmpty() ||
        item->m_strShareFolderFullPath.IsEmpty())
        return FALSE;
    const int inserted = m_lstPairs.InsertItem(row, L"");
    if (inserted < 0)
        return FALSE;
    // The list returns the index it really used, and the cells below are addressed by that one and
    // not by the requested row.
    item->m_nListRow = inserted;
    SetNasText(inserted, *item);
    // The picture a row starts with; ComputeStatus leaves it in place when it can tell nothing
    // about the pair.
    int icon = m_icons[IconUpToDate];
    if (item->m_nSelected) {
        if (item->m_bSyncEnabled) {
            ComputeStatus(*item, icon);
        } else {
            item->m_strStatusText = TelvaLoadString(IDS_STATUS_PAUSED);
            icon = m_icons[IconPaused];
        }
        m_lstPairs.GetCell(inserted, ColStatus).m_nImage = icon;
        SetModeCell(inserted, *item);
    }
    m_lstPairs.SetItemText(inserted, ColLocal, item->m_strMonitoredPath);
    m_lstPairs.GetCell(inserted, ColPause).m_nImage = m_icons[item->m_bSyncEnabled ? IconPause : IconResume];
    m_lstPairs.GetCell(inserted, ColRemove).m_nImage = m_icons[IconRemove];
    m_lstPairs.GetCell(inserted, ColEdit).m_nImage = m_icons[IconEdit];
    // The row keeps a plain pointer that m_Items owns. Whoever frees the item has to clear this
    // value or delete the row first.
    m_lstPairs.SetItemData(inserted, reinterpret_cast<DWORD_PTR>(item));
    return TRUE;
}

// Works out the status text and picture of a pair. `icon` comes in as the present picture and
// keeps its value wherever no state applies, while the text is emptied at the start. The
// connection is judged before the pair: a paused or disconnected connection hides whatever the
// session would report, and a missing right or a lock comes before the session's state code.
void CManFolderPairDlg::ComputeStatus(FolderPairItem& item, int& icon) {
    item.m_strStatusText.Empty();
    if (!m_pConnection)
        return;
    const ConnectionPairStateFacts facts = m_pConnection->GetPairStateFacts();
    // Replaces text and picture whatever the session reported; `fallback` further down keeps a
    // text the session supplied.
    const auto set = [&](UINT text, int role) {
        item.m_strStatusText = TelvaLoadString(text);
        icon = m_icons[role];
    };
    // A connection that has not started gives no text and leaves the picture unchanged.
    if (!facts.bStarted)
        return;
    if (facts.nState == 5) {
        set(IDS_STATUS_PAUSED, IconPaused);
        return;
    }
    if (facts.nState == 6 || facts.nState == 7 || facts.bOffline) {
        set(IDS_STATUS_DISCONNECTED, IconDisconnected);
        return;
    }
    if (!facts.bNasStatusNormal) {
        set(IDS_MANPAIR_NAS_ABNORMAL, IconError);
        return;
    }
    // Connecting and disconnected share one picture and differ in the text alone.
    if (!facts.bConnected) {
        set(facts.bConnecting ? IDS_STATUS_CONNECTING : IDS_STATUS_DISCONNECTED, IconDisconnected);
        return;
    }
    ISessionService* session = m_pConnection->GetSessionByID(static_cast<UINT32>(item.m_nSessionID));
    if (!session)
        return;
    const SessionStateValues v = session->GetStateValues();
    // The session's own wording is the starting point; the checks and the switch below keep it or
    // put a standard text in its place.
    item.m_strStatusText = v.strStatusText;
    if (!HasAccess(item)) {
        set(IDS_STATUS_ACCESS_DENIED, IconError);
        return;
    }
    if (item.m_bReadDeletable) {
        set(IDS_MANPAIR_READ_DELETE_STATUS, IconError);
        return;
    }
    if (item.m_bLocked) {
        set(IDS_STATUS_LOCKED, IconError);
        return;
    }
    // Sets the picture in any case but the text only if the session gave none. A session in state
    // 2 with the text "Disk full" keeps that text beside the error picture; with an empty text it
    // gets the standard error text.
    const auto fallback = [&](UINT text, int role) {
        icon = m_icons[role];
        if (item.m_strStatusText.IsEmpty())
            item.m_strStatusText = TelvaLoadString(text);
    };
    switch (v.dwStateCode) {
    case 1:
        fallback(IDS_STATUS_SYNCHRONIZING, IconSyncing);
        break;
    case 2:
        fallback(IDS_STATUS_ERROR, IconError);
        break;
    case 3:
        // State 3 counts as up to date unless the session has entries in its max-file count; even
        // one turns it into a warning.
        if (v.unMaxFileListCount != 0)
            set(IDS_STATUS_WARNING, IconWarning);
        else
            set(IDS_STATUS_UP_TO_DATE, IconUpToDate);
        break;
    case 4:
        fallback(IDS_STATUS_DISCONNECTED, IconDisconnected);
        break;
    case 5:
        set(IDS_STATUS_PAUSED, IconPaused);
        break;
    default:
        break;
    }
    // Catches state codes the switch does not handle. A new row starts with the up-to-date
    // picture, so a session with such a code and some text of its own ends with the standard
    // up-to-date text; an empty text stays empty.
    if (icon == m_icons[IconUpToDate] && !item.m_strStatusText.IsEmpty())
        item.m_strStatusText = TelvaLoadString(IDS_STATUS_UP_TO_DATE);
}

// Takes the handle by reference and sets it to null, so a second call does nothing. The IsWindow
// test covers a tip window that is already gone.
void CManFolderPairDlg::DestroyTip(HWND& tip) {
    if (tip && ::IsWindow(tip))
        ::DestroyWindow(tip);
    tip = nullptr;
}

void CManFolderPairDlg::RedrawCell(int row, int column) {
    CRect cell;
    if (m_lstPairs.GetSafeHwnd() && m_lstPairs.GetCellRect(row, column, cell))
        m_lstPairs.InvalidateRect(&cell, FALSE);
    // Counts requests for these two columns, also when the cell has no rectangle and nothing was
    // invalidated.
    if (column == ColStatus || column == ColMode)
        ++m_nCellRedraws;
}

// Compares addresses and does not read through them, so it can also tell whether an item still has
// a row. Returns -1 when it has none.
int CManFolderPairDlg::RowOf(const FolderPairItem* item) const {
    for (int row = 0; row < m_lstPairs.GetItemCount(); ++row)
        if (reinterpret_cast<const FolderPairItem*>(m_lstPairs.GetItemData(row)) == item)
            return row;
    return -1;
}

// Brings one existing row up to date from its session. Without a session id, a connection, a valid
// row or a living session, the row stays as it is.
void CManFolderPairDlg::UpdatePairItem(int row, FolderPairItem* item) {
    if (!item || item->m_nSessionID == 0 || !m_pConnection || row < 0 || row >= m_lstPairs.GetItemCount())
        return;
    ISessionService* session = m_pConnection->GetSessionByID(static_cast<UINT32>(item->m_nSessionID));
    if (!session)
        return;
    const SessionStateValues v = session->GetStateValues();
    item->m_nPrivilege = v.nPrivilege;
    item->m_bReadDeletable = v.nReadDeletable ? 1 : 0;
    item->m_bLocked = v.nIsLocked ? 1 : 0;
    item->m_bFolderReachable = v.m_bLocalRootFolder ? 1 : 0;
    ListCtrlEx::CCellInfo& pause = m_lstPairs.GetCell(row, ColPause);
    if (session->IsEnabled()) {
        item->m_nSelected = 1;
        // The old text, mode and picture are kept for comparison, because ComputeStatus and
        // SetModeCell overwrite them in the item and the cell.
        const CString oldText = item->m_strStatusText;
        const CString oldMode = item->m_strModeText;
        const int oldIcon = m_lstPairs.GetCell(row, ColStatus).m_nImage;
        int icon = oldIcon;
        ComputeStatus(*item, icon);
        const CString newText = item->m_strStatusText;
        // Cells are written and redrawn only when the status picture or text has changed, so
        // frequent messages about an unchanged pair do not repaint it. A tip goes only when the
        // text of its own cell has changed.
        if (icon != oldIcon || newText != oldText) {
            SetNasText(row, *item);
            SetModeCell(row, *item);
            if (item->m_strModeText != oldMode)
                DestroyTip(item->m_hModeTip);
            if (newText != oldText)
                DestroyTip(item->m_hStatusTip);
            m_lstPairs.GetCell(row, ColStatus).m_nImage = icon;
            RedrawCell(row, ColStatus);
            RedrawCell(row, ColMode);
        }
        if (pause.m_nImage == m_icons[IconResume])
            PostMessage(WM_TELVA_FOLDER_PAIR_HOVER, static_cast<WPARAM>(row), ColPause);
    } else if (item->m_nSelected) {
        DestroyTip(item->m_hStatusTip);
        // Clearing the flag makes this branch run once per change: the next message for a pair
        // that is still disabled finds 0 here and does nothing.
        item->m_nSelected = 0;
        item->m_strStatusText = TelvaLoadString(IDS_STATUS_PAUSED);
        m_lstPairs.GetCell(row, ColStatus).m_nImage = m_icons[IconPaused];
        RedrawCell(row, ColStatus);
        RedrawCell(row, ColMode);
        if (pause.m_nImage == m_icons[IconPause])
            PostMessage(WM_TELVA_FOLDER_PAIR_HOVER, static_cast<WPARAM>(row), ColPause);
    }
}

// wParam is a session id. An id that no item has is ignored, and so is an item without a row.
LRESULT CManFolderPairDlg::OnPairChanged(WPARAM wParam, LPARAM) {
    for (const auto& item : m_Items)
        if (static_cast<WPARAM>(item->m_nSessionID) == wParam) {
            const int row = RowOf(item.get());
            if (row >= 0)
                UpdatePairItem(row, item.get());
        }
    return 0;
}

// ---- the cells

LRESULT CManFolderPairDlg::OnHoverCell(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(wParam);
    const int column = static_cast<int>(lParam);
    if (row < 0 || row >= m_lstPairs.GetItemCount() || column < ColPause || column > ColEdit)
        return 0;
    const auto* item = reinterpret_cast<const FolderPairItem*>(m_lstPairs.GetItemData(row));
    if (!item)
        return 0;
    // Compared with the cell under the pointer when the message is handled, not when it was sent,
    // so a late message still picks the right picture.
    const bool hot =
        m_lstPairs.m_bHover && m_lstPairs.m_nHoverRow == row && m_lstPairs.m_nHoverColumn == column;
    // The pause cell shows what a click would do: pause while the pair syncs, resume while it is
    // paused.
    int role = 0;
    if (column == ColPause)
        role = item->m_bSyncEnabled ? (hot ? IconPauseHot : IconPause) : (hot ? IconResumeHot : IconResume);
    else if (column == ColRemove)
        role = hot ? IconRemoveHot : IconRemove;
    else
        role = hot ? IconEditHot : IconEdit;
    m_lstPairs.GetCell(row, column).m_nImage = m_icons[role];
    RedrawCell(row, column);
    return 0;
}

// lParam points to two ints, row and column. They are copied into the posted message because the
// sender's memory need not last until that message is handled.
LRESULT CManFolderPairDlg::OnListClick(WPARAM wParam, LPARAM lParam) {
    if (reinterpret_cast<CWnd*>(wParam) != &m_lstPairs || !lParam)
        return 0;
    const int* cell = reinterpret_cast<const int*>(lParam);
    // A row without item data is ignored; OnRemove leaves such a row behind until the list is
    // refilled.
    if (cell[0] < 0 || cell[0] >= m_lstPairs.GetItemCount() || !m_lstPairs.GetItemData(cell[0]))
        return 0;
    // The action may run a modal window: it runs once the list has done with the click.
    PostMessage(WM_TELVA_MANPAIR_CELL_ACTION, static_cast<WPARAM>(cell[0]), static_cast<LPARAM>(cell[1]));
    return 0;
}

LRESULT CManFolderPairDlg::OnCellAction(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(wParam);
    // The row is checked again because the list may have changed since the click was posted. While
    // a worker runs, actions are dropped: the wait dialog keeps messages flowing, and RunWorker
    // has room for one thread only.
    if (row < 0 || row >= m_lstPairs.GetItemCount() || m_hWorker)
        return 0;
    auto* item = reinterpret_cast<FolderPairItem*>(m_lstPairs.GetItemData(row));
    // The pointer is used only if m_Items still owns it.
    if (!item || std::none_of(m_Items.begin(), m_Items.end(), [&](const auto& i) { return i.get() == item; }))
        return 0;
    switch (static_cast<int>(lParam)) {
    case ColLocal:
        OnOpenLocal(*item);
        break;
    case ColPause:
        OnPauseResume(row, *item);
        break;
    case ColRemove:
        OnRemove(row, *item);
        break;
    case ColEdit:
        OnEdit(row, *item);
        break;
    default:
        break;
    }
    return 0;
}

void CManFolderPairDlg::OnOpenLocal(const FolderPairItem& item) {
    CString folder = item.m_strMonitoredPath;
    // The final separator makes the path name a folder and not a file of a similar name:
    // "D:\Photos" becomes "D:\Photos\", while "D:\" stays as it is.
    if (folder.Right(1) != L"\\")
        folder += L"\\";
    ::ShellExecuteW(m_hWnd, nullptr, folder, nullptr, nullptr, SW_SHOWNORMAL);
}

// Runs on the worker thread and works through the Work block and the services, not through the
// dialog's members. Mode 1 removes the pair, 2 pauses it and 3 resumes it. The closing message is
// posted on each path, also when the connection is no longer valid, because the wait dialog relies
// on it to end.
unsigned __stdcall CManFolderPairDlg::PairWorker(void* param) {
    auto* work = static_cast<Work*>(param);
    IMainWindowService* window = TelvaGetMainWindow();
    if (window && work->connection && window->IsConnectionValid(work->connection)) {
        const UINT id = work->connection->GetConnectionID();
        if (work->mode == 1) {
            work->result = window->RemoveSessionBySharePath(id, work->sharePath, work->localPath);
        } else {
            // The connection is kept from deletion while it is asked.
            window->AskConnections([&](IConnectionService* c) {
                if (c != work->connection)
                    return FALSE;
                // Mode 3 passes TRUE to switch syncing on, mode 2 passes FALSE to switch it off.
                work->result = c->SetSessionSyncStatus(work->sharePath + work->subPath, work->mode == 3);
                return TRUE;
            });
        }
    }
    ::PostMessageW(work->notify, WM_TELVA_MANPAIR_WORK_DONE, 0, 0);
    return 0;
}

// Runs one operation on a thread and returns its result, 0 if the thread could not be started. The
// Work block lives on this stack, so the function must not return before the thread has ended;
// hence the wait without a limit after the dialog closes.
int CManFolderPairDlg::RunWorker(int mode, const FolderPairItem& item) {
    Work work;
    work.mode = mode;
    work.connection = m_pConnection;
    work.sharePath = item.m_strShareFolderPath;
    work.subPath = item.m_strShareSubFolderPath;
    work.localPath = item.m_strMonitoredPath;
    work.notify = m_hWnd;
    m_hWorker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &PairWorker, &work, 0, nullptr));
    if (!m_hWorker)
        return 0;
    // This wait handles no messages, so the dialog stands still for up to half a second. Work of
    // 200 ms shows no window; work of 3 seconds shows one after the first 500 ms.
    if (::WaitForSingleObject(m_hWorker, kQuietWaitMs) == WAIT_TIMEOUT) {
        CWaitDlg wait(this, nullptr, FALSE);
        wait.SetMessage(TelvaLoadString(IDS_PLEASE_WAIT));
        // Set before DoModal so that OnWorkDone finds the dialog, even if the worker finished just
        // before the window came up: its message is still queued and is delivered by the modal
        // loop.
        m_pWaitDlg = &wait;
        ++m_nWaitWindowsShown;
        wait.DoModal();
        m_pWaitDlg = nullptr;
    }
    ::WaitForSingleObject(m_hWorker, INFINITE);
    ::CloseHandle(m_hWorker);
    // Null lets OnCellAction accept the next action.
    m_hWorker = nullptr;
    return work.result;
}

// Ends the wait dialog if there is one; after quick work there is none and only the connection is
// checked. If the connection has gone meanwhile, this dialog closes too, and the handler that
// started the work notices it by the cleared WF_CONTINUEMODAL flag.
LRESULT CManFolderPairDlg::OnWorkDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    if (!ConnectionValid())
        EndDialog(IDCANCEL);
    return 0;
}

void CManFolderPairDlg::OnPauseResume(int row, FolderPairItem& item) {
    // The state the pair will have afterwards. It goes into the item only once the worker reports
    // success.
    const int enabled = item.m_bSyncEnabled ? 0 : 1;
    if (!RunWorker(item.m_bSyncEnabled ? 2 : 3, item) || !m_hWnd || !(m_nFlags & WF_CONTINUEMODAL))
        return;
    // Messages handled during the wait may have rebuilt or moved the rows, so the row number from
    // the click is looked up again.
    const int at = RowOf(&item);
    if (at < 0)
        return;
    row = at;
    item.m_bSyncEnabled = enabled;
    // The hot pictures are used because the click has just been made on this cell; the picture
    // offers the opposite action, pause after resuming.
    m_lstPairs.GetCell(row, ColPause).m_nImage = m_icons[enabled ? IconPauseHot : IconResumeHot];
    if (enabled) {
        // The present picture goes in, so it stays if ComputeStatus finds no state to show.
        int icon = m_lstPairs.GetCell(row, ColStatus).m_nImage;
        ComputeStatus(item, icon);
        if (!item.m_strStatusText.IsEmpty())
            DestroyTip(item.m_hStatusTip);
        m_lstPairs.GetCell(row, ColStatus).m_nImage = icon;
    } else {
        item.m_strStatusText = TelvaLoadString(IDS_STATUS_PAUSED);
        m_lstPairs.GetCell(row, ColStatus).m_nImage = m_icons[IconPaused];
        DestroyTip(item.m_hStatusTip);
    }
    m_lstPairs.Invalidate(FALSE);
    if (m_pMainWnd)
        m_pMainWnd->UpdateConnectionActivityFlag();
}

void CManFolderPairDlg::OnRemove(int, FolderPairItem& item) {
    if (!m_pDialogs)
        return;
    // Nothing is removed unless the prompt returns IDOK. The open-box count is raised and lowered
    // around the prompt and has to stay balanced on each way out.
    ConnectionDialogPrompt confirm(TELVA_PROMPT_DIALOG_LOGOUT);
    confirm.pConnection = m_pConnection;
    confirm.nMode = 0;
    confirm.hOwner = m_hWnd;
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    const INT_PTR answer = m_pDialogs->DoModal(confirm);
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
    if (answer != IDOK)
        return;
    if (!RunWorker(1, item) || !m_hWnd || !(m_nFlags & WF_CONTINUEMODAL))
        return;
    // The tip handles live in the item, so their windows are destroyed before the item is freed.
    DestroyTip(item.m_hStatusTip);
    DestroyTip(item.m_hModeTip);
    const int row = RowOf(&item);
    // The row outlives its item until the posted refill; without its pointer, clicks and hover
    // messages on it are ignored.
    if (row >= 0)
        m_lstPairs.SetItemData(row, 0);
    // Frees the item, so `item` must not be used after this statement.
    std::erase_if(m_Items, [&](const auto& i) { return i.get() == &item; });
    PostMessage(WM_TELVA_MANPAIR_UPDATE_LIST);
}

// Opens the pair dialog filled with the item's values, with both folders locked against change. On
// OK the folders left out of syncing and the space-saving choices are copied back, so the next
// edit starts from them.
void CManFolderPairDlg::OnEdit(int row, FolderPairItem& item) {
    CAddSyncPairDlg dialog(this);
    // BOOL and LONG are both 32 bits wide on Windows, so the dialog reads the same stop flag.
    dialog.m_pCancel = reinterpret_cast<LONG*>(m_pStopFlag);
    dialog.m_pConnection = m_pConnection;
    dialog.m_pDialogs = m_pDialogs;
    dialog.m_bMayChangeLocal = 0;
    dialog.m_bMayChangeNas = 0;
    dialog.m_strLocalFolder = item.m_strMonitoredPath;
    dialog.m_strShareFolderPath = item.m_strShareFolderPath;
    dialog.m_strShareSubFolderPath = item.m_strShareSubFolderPath;
    dialog.m_strShareFolderAlias = item.m_strShareFolderAlias;
    dialog.m_strShareFolderFullPath = item.m_strShareFolderFullPath;
    dialog.m_strSlaveID = item.m_strSlaveID;
    dialog.m_bHomeFolder = item.m_bHomeFolder;
    dialog.m_nPrivilege = item.m_nPrivilege;
    dialog.m_bReadDeletable = item.m_bReadDeletable;
    dialog.m_bLocked = item.m_bLocked;
    dialog.m_NotSyncFolders = item.m_vecNotSyncFolders;
    ISessionService* session =
        m_pConnection ? m_pConnection->GetSessionByID(static_cast<UINT32>(item.m_nSessionID)) : nullptr;
    // The flag is read fresh from the session; the item's copy serves only when the session is
    // gone.
    dialog.m_bUseSpaceSaving = session ? (session->IsSpaceSaving() ? 1 : 0) : item.m_bUseSpaceSaving;
    dialog.m_nSpaceSavingSetting = item.m_nSpaceSavingSetting;
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    const INT_PTR result = dialog.DoModal();
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
    // The item is touched again only if it still has the same row, since the modal dialog let
    // other messages run.
    if (result != IDOK || RowOf(&item) != row)
        return;
    item.m_vecNotSyncFolders = dialog.m_NotSyncFolders;
    item.m_bUseSpaceSaving = dialog.m_bUseSpaceSaving;
    item.m_nSpaceSavingSetting = dialog.m_nSpaceSavingSetting;
}

void CManFolderPairDlg::OnAdd() {
    IApplicationService* app = TelvaGetApp();
    const int limit = app ? app->GetMaxFolderPairNum() : 0;
    const int count = m_pMainWnd ? m_pMainWnd->GetFolderPairCount() : 0;
    // A limit of 0 means no limit. With a limit of 10, the tenth pair is added without a question;
    // with 10 pairs present the user is asked first, and OK still leads on to the dialog.
    if (limit != 0 && count >= limit) {
        CString text;
        text.Format(TelvaLoadString(IDS_FOLDER_PAIR_LIMIT), count, limit);
        if (TelvaUtils::ShowMessageBox(text, IDS_FOLDER_PAIR_LIMIT_CAPTION, MB_OKCANCEL | MB_ICONWARNING,
                                       this) != IDOK)
            return;
    }
    CAddSyncPairDlg dialog(this);
    dialog.m_pCancel = reinterpret_cast<LONG*>(m_pStopFlag);
    dialog.m_pConnection = m_pConnection;
    dialog.m_pDialogs = m_pDialogs;
    dialog.m_bMayChangeLocal = 1;
    dialog.m_bMayChangeNas = 1;
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    const INT_PTR result = dialog.DoModal();
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
    if (result != IDOK || !m_hWnd)
        return;
    // The rows go before BuildRows frees the items they point to. If the connection is no longer
    // valid, the old items stay and the posted refill shows them again.
    m_lstPairs.DeleteAllItems();
    if (ConnectionValid())
        BuildRows();
    if (m_pMainWnd)
        m_pMainWnd->UpdateConnectionActivityFlag();
    PostMessage(WM_TELVA_MANPAIR_UPDATE_LIST);
}

void CManFolderPairDlg::OnCloseBox() {
    EndDialog(IDCANCEL);
}

void CManFolderPairDlg::OnListItemChanging(NMHDR*, LRESULT* pResult) {
    // Rows are never selected.
    *pResult = TRUE;
}

BOOL CManFolderPairDlg::OnEraseBkgnd(CDC* pDC) {
    if (!pDC)
        return TRUE;
    DrawFrame(*this, *pDC);
    CRect list = RectOf(*this, IDC_MANPAIR_LIST);
    // One pixel outside the list, because the list window paints over its own area.
    list.InflateRect(1, 1);
    CBrush frame;
    frame.CreateSolidBrush(kListFrame);
    pDC->FrameRect(&list, &frame);
    frame.DeleteObject();
    return TRUE;
}

// The brushes returned here are used by Windows after the call, so they are members and not
// locals. The caption lies on the grey band; the other static controls lie on white.
HBRUSH CManFolderPairDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        if (id == IDC_MANPAIR_CAPTION) {
            pDC->SetTextColor(kCaptionText);
            return static_cast<HBRUSH>(m_brBand.GetSafeHandle());
        }
        pDC->SetTextColor(id == IDC_MANPAIR_HEADING ? kHeadingText : kDescriptionText);
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return OtherControlColor(pDC, nCtlColor, base);
}

// The rows are removed while their items still exist, and then the tip windows are closed. The
// items themselves are freed with the dialog object.
void CManFolderPairDlg::OnDestroy() {
    m_lstPairs.DeleteAllItems();
    for (const auto& item : m_Items) {
        DestroyTip(item->m_hStatusTip);
        DestroyTip(item->m_hModeTip);
    }
    CTelvaPopupDlg::OnDestroy();
}
