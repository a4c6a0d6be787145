/*
 * Shows the wizard's list of folder pairs, each joining a NAS folder to a local one, and hands the
 * selected pairs to the main window when the wizard finishes. m_Items owns the pairs while the
 * list's rows hold raw pointers to them, so a row must not outlive its item. Showing the page
 * seeds the home folder, then posted messages check the pair limit and refill the rows. A row
 * without a known size starts a worker thread, which measures the folder over the setup connection
 * and posts its record back. The record list, guarded by m_sizeLock, decides whether that result
 * still counts. The workers use both the page and the connection, so they are stopped before
 * either is given up.
 */
#include "InitConfig1_2.h"

#include "AddSyncPairDlg.h"
#include "ApplicationService.h"
#include "DpiScale.h"
#include "FolderPairResource.h"
#include "LocalFolderChecks.h"
#include "MainWindowService.h"
#include "PasswordPages.h"
#include "SessionService.h"
#include "SetupResource.h"
#include "TelvaDebugLog.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "Norb.h"
#include "WinApp.h"

#include <algorithm>

namespace {

// The one NAS folder the page offers by itself; OnShowWindow compares it without regard to case
// and passes over the other entries.
const wchar_t kHomeFolder[] = L"/home/.Telva";

// Columns of the pair list and their widths at scale 1.
enum { ColNas = 0, ColSize = 1, ColMode = 2, ColLocal = 3, ColRemove = 4, ColEdit = 5 };
// Indexed by the column enum above, so both must change together. The sum is 764, and the title
// list's three columns are built from the same numbers.
constexpr int kColumnWidths[] = {282, 80, 40, 282, 40, 40};

// Returns the profile folder with a closing backslash, so callers append a name directly.
// ExpandEnvironmentStringsW leaves an unknown variable as written and reports a length above
// MAX_PATH when the buffer is too small; both cases count as no folder, and the result is then a
// lone backslash.
CString ProfileFolder() {
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(L"%userprofile%", buffer, MAX_PATH);
    CString folder = length > 0 && length <= MAX_PATH && buffer[0] != L'%' ? CString(buffer) : CString();
    if (folder.Right(1) != L"\\")
        folder += L"\\";
    return folder;
}

// The lists' pictures are 32 pixels square (times the scale): they also give the rows their
// height, which the cells' text, drawn 9 pixels below a row's top, needs.
int AddIcon(CImageList& images, UINT id, int size = TelvaScaled(32)) {
    HICON icon = static_cast<HICON>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    return icon ? images.Add(icon) : -1;
}

} // namespace

BEGIN_MESSAGE_MAP(CInitConfig1_2, CTelvaPage)
ON_BN_CLICKED(IDC_INIT2_ADD, &CInitConfig1_2::OnAddFolderPair)
ON_BN_CLICKED(IDC_INIT2_BACK, &CInitConfig1_2::OnBack)
ON_BN_CLICKED(IDC_INIT2_FINISH, &CInitConfig1_2::OnFinish)
ON_MESSAGE(WM_TELVA_INIT2_UPDATE_LIST, &CInitConfig1_2::OnUpdateList)
ON_MESSAGE(WM_TELVA_INIT2_SIZE_RESULT, &CInitConfig1_2::OnFolderSizeResult)
ON_MESSAGE(WM_TELVA_INIT2_FIT_COLUMNS, &CInitConfig1_2::FitListColumns)
ON_MESSAGE(WM_TELVA_INIT2_CHECK_LIMIT, &CInitConfig1_2::CheckFolderPairLimit)
ON_MESSAGE(WM_TELVA_FOLDER_PAIR_HOVER, &CInitConfig1_2::OnHoverCell)
ON_MESSAGE(WM_TELVA_LIST_CLICK, &CInitConfig1_2::OnListClick)
ON_WM_SHOWWINDOW()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CInitConfig1_2::CInitConfig1_2(CTelvaPageDlg* container) : CTelvaPage(IDD_INIT_FOLDER_PAIRS, container) {
    // May be null: PostToContainer then turns to the main window, and Dialogs returns null.
    m_pContainer = container;
}

CInitConfig1_2::~CInitConfig1_2() {
    // Comes first because the workers hold a pointer to this page and call it until they end.
    StopFolderSizeThreads();
    FreeItems();
    m_fontTitle.DeleteObject();
    m_fontDescription.DeleteObject();
}

BOOL CInitConfig1_2::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    m_lstPairs.SubclassDlgItem(IDC_INIT2_PAIR_LIST, this);
    m_lstTitles.SubclassDlgItem(IDC_INIT2_TITLE_LIST, this);
    m_lstPairs.m_pOwnerWnd = this;
    m_lstPairs.m_nActionColumnSet = CFolderPairTableCtl::ActionsWizard;
    m_lstPairs.SetExtendedStyle(m_lstPairs.GetExtendedStyle() | LVS_EX_INFOTIP | LVS_EX_TRACKSELECT);
    m_images.Create(TelvaScaled(32), TelvaScaled(32), ILC_COLOR32 | ILC_MASK, 10, 10);
    m_nIconReadOnly = AddIcon(m_images, IDI_HEADER_CHEVRON_DOWN);
    m_nIconTwoWay = AddIcon(m_images, IDI_TRAY_STATUS_RESUME);
    m_nIconRemove = AddIcon(m_images, IDI_MESSAGE_BOX_CLOSE);
    m_nIconRemoveHot = AddIcon(m_images, IDI_MESSAGE_BOX_CLOSE_HOT);
    m_nIconEdit = AddIcon(m_images, IDI_MAIN_EDIT);
    m_nIconEditHot = AddIcon(m_images, IDI_MAIN_EDIT_HOT);
    m_lstPairs.SetImageList(&m_images, m_lstPairs.m_nCellImageList);
    // The cells draw their icons themselves: the small list only sets the rows' height.
    m_rowHeight.Create(1, TelvaScaled(32), ILC_COLOR32 | ILC_MASK, 10, 10);
    m_lstPairs.SetImageList(&m_rowHeight, LVSIL_SMALL);
    // The columns are made in the order of the enum, so ColNas to ColEdit are valid indexes from
    // here on.
    for (int column = 0; column < 6; ++column)
        m_lstPairs.InsertColumn(column, L"", TelvaScaled(kColumnWidths[column]), ListCtrlEx::CellText,
                                LVCFMT_LEFT, column);
    // The title row draws its two icons from its normal list, in a square as high as its row.
    m_titleImages.Create(TelvaScaled(16), TelvaScaled(16), ILC_COLOR32 | ILC_MASK, 2, 2);
    m_lstTitles.m_nImageColumn0 = AddIcon(m_titleImages, IDI_TREE_NAS, TelvaScaled(16));
    m_lstTitles.m_nImageColumn2 = AddIcon(m_titleImages, IDI_TREE_FOLDER_NEW, TelvaScaled(16));
    m_lstTitles.SetImageList(&m_titleImages, LVSIL_NORMAL);
    // The first title spans the NAS and size columns, 282 + 80 = 362, and the third spans 282 + 40
    // + 40 = 362. With the 40 between them this is again 764, the width of the pair list's
    // columns.
    m_lstTitles.InsertColumn(0, L"", LVCFMT_LEFT, TelvaScaled(kColumnWidths[0] + kColumnWidths[1]));
    m_lstTitles.InsertColumn(1, L"", LVCFMT_LEFT, TelvaScaled(kColumnWidths[2]));
    // Over the local folder and the action columns: both lists share their spare width alike,
    // so the titles stay above their columns.
    m_lstTitles.InsertColumn(2, L"", LVCFMT_LEFT, TelvaScaled(kColumnWidths[3] + kColumnWidths[4] + kColumnWidths[5]));
    m_lstTitles.InsertItem(0, TelvaLoadString(IDS_FOLDER_PAIR_NAS_COLUMN));
    m_lstTitles.SetItemText(0, 2, TelvaLoadString(IDS_FOLDER_PAIR_LOCAL_COLUMN));

    SignInPageFont(m_fontTitle, 24);
    SignInPageFont(m_fontDescription, 16);
    if (CWnd* title = GetDlgItem(IDC_INIT2_TITLE)) {
        title->SetFont(&m_fontTitle, TRUE);
        title->SetWindowText(TelvaLoadString(IDS_FOLDER_PAIR_TITLE));
    }
    if (CWnd* description = GetDlgItem(IDC_INIT2_DESCRIPTION))
        description->SetFont(&m_fontDescription, TRUE);
    m_Refused = RefusedLocalLocations();
    // Must follow the fonts: the description's height is measured with the font the control has at
    // that moment.
    LayoutControls();
    // The name columns take the lists' spare width from the start, not only after a resize.
    PostMessage(WM_TELVA_INIT2_FIT_COLUMNS);
    return TRUE;
}

// Places the controls from their present rectangles, once at the start and again on each resize.
// The list itself is not moved; Add, Back, Finish and the line are set relative to the list, the
// client area or the description.
void CInitConfig1_2::LayoutControls() {
    CRect client;
    GetClientRect(&client);
    // The description's height follows its wrapped text; the line sits 20 pixels below.
    if (CWnd* description = GetDlgItem(IDC_INIT2_DESCRIPTION)) {
        CRect rect;
        description->GetWindowRect(&rect);
        ScreenToClient(&rect);
        // A fresh device context carries the system font, so the control's own font is selected
        // for the measuring. The old one goes back before the context is released.
        CClientDC dc(description);
        CFont* old = dc.SelectObject(description->GetFont());
        CString text;
        description->GetWindowText(text);
        CRect measure(0, 0, rect.Width(), 0);
        dc.DrawText(text, &measure, DT_WORDBREAK | DT_CALCRECT);
        dc.SelectObject(old);
        // The box grows but never shrinks: a text 60 high in a box of 40 makes it 60, while a text
        // of 20 leaves it at 40.
        rect.bottom = rect.top + std::max<int>(measure.Height(), rect.Height());
        description->MoveWindow(&rect);
        if (CWnd* line = GetDlgItem(IDC_INIT2_LINE)) {
            CRect lineRect;
            line->GetWindowRect(&lineRect);
            ScreenToClient(&lineRect);
            const int top = rect.bottom + TelvaScaled(20);
            line->MoveWindow(lineRect.left, top, lineRect.Width(), std::max<int>(1, lineRect.Height()));
        }
    }
    // Back and Finish 35 x 25 pixels from the lower corners.
    const auto place = [&](int id, bool left) {
        // At scale 1, in a client area of 800 x 500, a button of 90 x 30 on the right lands at x =
        // 800 - 35 - 90 = 675 and y = 500 - 25 - 30 = 445. The left one takes x = 35 and the same
        // y.
        CWnd* button = GetDlgItem(id);
        if (!button)
            return;
        CRect rect;
        button->GetWindowRect(&rect);
        const int x = left ? TelvaScaled(35) : client.right - TelvaScaled(35) - rect.Width();
        button->MoveWindow(x, client.bottom - TelvaScaled(25) - rect.Height(), rect.Width(), rect.Height());
    };
    place(IDC_INIT2_BACK, true);
    place(IDC_INIT2_FINISH, false);
    // Add stays under the list.
    if (CWnd* add = GetDlgItem(IDC_INIT2_ADD)) {
        CRect list, rect;
        m_lstPairs.GetWindowRect(&list);
        ScreenToClient(&list);
        add->GetWindowRect(&rect);
        add->MoveWindow(list.left, list.bottom + TelvaScaled(6), rect.Width(), rect.Height());
    }
    m_bLaidOut = TRUE;
}

// Widens the two name columns until the six columns fill the list. It starts from the present
// widths and gives out only positive spare width, so a list that became narrower keeps its wide
// columns here.
LRESULT CInitConfig1_2::FitListColumns(WPARAM, LPARAM) {
    if (!m_lstPairs.GetSafeHwnd())
        return 0;
    CRect client;
    m_lstPairs.GetClientRect(&client);
    int used = 0;
    for (int column = 0; column < 6; ++column)
        used += m_lstPairs.GetColumnWidth(column);
    const int spare = client.Width() - used;
    if (spare > 0) {
        // A list 901 wide with columns of 764 has 137 to spare: the NAS column gets 68 and the
        // local one 69. Taking the second share as the remainder keeps the odd pixel from being
        // lost.
        m_lstPairs.SetColumnWidth(ColNas, m_lstPairs.GetColumnWidth(ColNas) + spare / 2);
        m_lstPairs.SetColumnWidth(ColLocal, m_lstPairs.GetColumnWidth(ColLocal) + spare - spare / 2);
    }
    if (m_lstTitles.GetSafeHwnd()) {
        CRect titles;
        m_lstTitles.GetClientRect(&titles);
        int titleUsed = 0;
        for (int column = 0; column < 3; ++column)
            titleUsed += m_lstTitles.GetColumnWidth(column);
        const int rest = titles.Width() - titleUsed;
        if (rest > 0) {
            // The same split as for the pairs keeps the edges in line: with 68 added, the first
            // title is 362 + 68 = 430, equal to the NAS and size columns at 350 + 80. This holds
            // as long as both lists are equally wide.
            m_lstTitles.SetColumnWidth(0, m_lstTitles.GetColumnWidth(0) + rest / 2);
            m_lstTitles.SetColumnWidth(2, m_lstTitles.GetColumnWidth(2) + rest - rest / 2);
        }
    }
    if (m_lstPairs.GetStyle() & WS_VSCROLL)
        m_lstPairs.SetColumnWidth(ColLocal, std::max(0, m_lstPairs.GetColumnWidth(ColLocal) - 20));
    return 0;
}

void CInitConfig1_2::OnSize(UINT nType, int cx, int cy) {
    CTelvaPage::OnSize(nType, cx, cy);
    // WM_SIZE can arrive while the dialog is still being created, before the lists are subclassed.
    // LayoutControls raises the flag at its end, so earlier sizes do nothing here.
    if (m_bLaidOut) {
        LayoutControls();
        PostMessage(WM_TELVA_INIT2_FIT_COLUMNS);
    }
}

IPromptDialogService* CInitConfig1_2::Dialogs() const {
    return m_pContainer ? m_pContainer->m_pDialogs : nullptr;
}

// Sends the container the command one of its own buttons would. It is posted, not sent, so the
// handler that asked for it has returned before the container acts on the page.
void CInitConfig1_2::PostToContainer(UINT command) {
    CWnd* target = m_pContainer ? static_cast<CWnd*>(m_pContainer) : AfxGetMainWnd();
    if (target && target->GetSafeHwnd())
        target->PostMessage(WM_COMMAND, command, 0);
}

// Rows still showing keep pointers to the deleted items, so a caller with a filled list deletes
// the rows first, as ClearFolderPairs does.
void CInitConfig1_2::FreeItems() {
    for (FolderPairItem* item : m_Items)
        delete item;
    m_Items.clear();
}

// ---- showing the page

void CInitConfig1_2::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPage::OnShowWindow(bShow, nStatus);
    if (!bShow)
        return;
    if (CWnd* link = GetDlgItem(IDC_INIT2_LINK))
        link->ShowWindow(SW_HIDE);
    // Seeds only an empty page: pairs the user added or edited survive hiding and showing it
    // again. Without a setup connection nothing is seeded and the list starts empty.
    if (m_Items.empty()) {
        FreeItems();
        IMainWindowService* window = TelvaGetMainWindow();
        IConnectionService* connection = window ? window->GetSetupConnection() : nullptr;
        const CString profile = ProfileFolder();
        if (connection)
            for (const SyncingFolderEntry& entry : connection->GetSyncingFolderEntries()) {
                if (entry.strFolderPath.IsEmpty() || entry.strFolderPath.CompareNoCase(kHomeFolder) != 0)
                    continue;
                auto* item = new FolderPairItem;
                item->Reset();
                item->m_strShareFolderPath = entry.strFolderPath;
                item->m_strShareFolderFullPath = entry.strRealPath;
                item->m_strShareFolderAlias = entry.strFolderName;
                item->m_strSlaveID = entry.strSlaveID;
                item->m_bHomeFolder = 1;
                item->m_nPrivilege = entry.nPrivilege;
                item->m_bReadDeletable = entry.nReadDeletable;
                // Either lock marks the item, and InsertFolderPairList then refuses to give it a
                // row.
                item->m_bLocked = entry.nShareFolderLock || entry.nVolumeLock ? 1 : 0;
                CString local;
                // The profile path already ends with a backslash, so the name follows it directly.
                // A cancel ends the numbering below, and the last name tried is kept.
                local.Format(L"%s%s", profile, L"Telva");
                // A taken name gets the next number: "Telva (1)", "Telva (2)"...
                for (int counter = 1; window->IsLocalFolderSelected(local) && !Cancelled(); ++counter)
                    local.Format(L"%s%s (%d)", profile, L"Telva", counter);
                item->m_strMonitoredPath = local;
                item->m_nSelected = 1;
                m_Items.push_back(item);
            }
    }
    // Begins the chain that fills the list: the limit check runs first and posts the refill only
    // if the user may go on. Posting keeps its modal question out of the show handling.
    PostMessage(WM_TELVA_INIT2_CHECK_LIMIT);
    SetFocus();
}

// Returns TRUE when another step may follow. The limit is a warning, not a bar: OK in the message
// box lets the user go past it.
BOOL CInitConfig1_2::AskFolderPairLimit() {
    IApplicationService* app = TelvaGetApp();
    IMainWindowService* window = TelvaGetMainWindow();
    // A limit of 0 means no limit, and 32 applies without an application object. The count adds
    // this page's pairs to those the main window has: with a limit of 32, a total of 31 passes
    // silently and 32 brings up the question.
    const int limit = app ? app->GetMaxFolderPairNum() : 32;
    const int count = static_cast<int>(m_Items.size()) + (window ? window->GetFolderPairCount() : 0);
    if (limit == 0 || count < limit)
        return TRUE;
    CString text;
    text.Format(TelvaLoadString(IDS_FOLDER_PAIR_LIMIT), count, limit);
    return TelvaUtils::ShowMessageBox(text, IDS_FOLDER_PAIR_LIMIT_CAPTION, MB_OKCANCEL | MB_ICONWARNING, this) ==
           IDOK;
}

LRESULT CInitConfig1_2::CheckFolderPairLimit(WPARAM, LPARAM) {
    // Refusing acts like the Back button, and the list is not refilled.
    if (!AskFolderPairLimit()) {
        PostToContainer(IDC_INIT2_BACK);
        return 0;
    }
    PostMessage(WM_TELVA_INIT2_UPDATE_LIST);
    return 0;
}

LRESULT CInitConfig1_2::OnUpdateList(WPARAM, LPARAM) {
    ++m_nListRefills;
    m_lstPairs.DeleteAllItems();
    for (FolderPairItem* item : m_Items) {
        // Cleared before the insert, so an item that gets no row keeps -1 and OnFolderSizeResult
        // passes it over instead of writing into another pair's row.
        item->m_nListRow = -1;
        if (!InsertFolderPairList(m_lstPairs.GetItemCount(), item))
            TELVA_LOG(TELVA_LOG_INFO, L"CInitConfig1_2::OnUpdateList (InsertFolderPairList failed (%s))",
                      item->m_strShareFolderPath);
    }
    if (m_lstPairs.GetStyle() & WS_VSCROLL)
        m_lstPairs.SetColumnWidth(ColLocal, std::max(0, m_lstPairs.GetColumnWidth(ColLocal) - 20));
    UpdateFinishButton();
    if (CWnd* link = GetDlgItem(IDC_INIT2_LINK))
        link->ShowWindow(SW_HIDE);
    return 0;
}

// Finish needs at least one row and at least one selected item; items refused by
// InsertFolderPairList give no row and so cannot enable it alone.
void CInitConfig1_2::UpdateFinishButton() {
    const bool chosen =
        std::any_of(m_Items.begin(), m_Items.end(), [](const FolderPairItem* item) { return item->m_nSelected; });
    if (CWnd* finish = GetDlgItem(IDC_INIT2_FINISH))
        finish->EnableWindow(m_lstPairs.GetItemCount() > 0 && chosen);
}

void CInitConfig1_2::SetRowTexts(int row, const FolderPairItem& item) {
    CString nas = item.m_strShareFolderAlias + item.m_strShareSubFolderPath;
    // Privilege 1 means read-only: the name gets a suffix and the mode cell its own icon, and
    // other values count as two-way. New and edited rows both come through here, so an edit that
    // changes the privilege updates both.
    if (item.m_nPrivilege == 1)
        nas.Format(L"%s (%s)", CString(item.m_strShareFolderAlias + item.m_strShareSubFolderPath),
                   TelvaLoadString(IDS_FOLDER_PAIR_READ_ONLY));
    m_lstPairs.SetItemText(row, ColNas, nas);
    m_lstPairs.SetItemText(row, ColLocal, item.m_strMonitoredPath);
    m_lstPairs.GetCell(row, ColMode).m_nImage = item.m_nPrivilege == 1 ? m_nIconReadOnly : m_nIconTwoWay;
}

// Adds the row for one item and returns FALSE, with the list unchanged, for an item with a missing
// path or alias, no privilege, or one of the two blocking flags. The row keeps the pointer but
// does not own the item.
BOOL CInitConfig1_2::InsertFolderPairList(int row, FolderPairItem* item) {
    if (!item || item->m_strShareFolderPath.IsEmpty() || item->m_strShareFolderFullPath.IsEmpty() ||
        item->m_strShareFolderAlias.IsEmpty() || item->m_nPrivilege == 0 || item->m_bReadDeletable ||
        item->m_bLocked)
        return FALSE;
    const int inserted = m_lstPairs.InsertItem(row, L"");
    if (inserted < 0)
        return FALSE;
    item->m_nListRow = inserted;
    item->m_strModeText =
        TelvaLoadString(item->m_nPrivilege == 1 ? IDS_FOLDER_PAIR_DOWNLOAD_ONLY : IDS_FOLDER_PAIR_TWO_WAY);
    SetRowTexts(inserted, *item);
    m_lstPairs.GetCell(inserted, ColRemove).m_nImage = m_nIconRemove;
    m_lstPairs.GetCell(inserted, ColEdit).m_nImage = m_nIconEdit;
    m_lstPairs.SetItemData(inserted, reinterpret_cast<DWORD_PTR>(item));
    // A negative size means not known yet, while 0 is a real size and is shown. A measured size
    // goes only into the cell and not into the item, so a later refill of the list measures the
    // folder again.
    if (item->m_llFolderSize >= 0)
        m_lstPairs.SetItemText(inserted, ColSize, TelvaUtils::FormatSpeed(TRUE, item->m_llFolderSize));
    else
        StartSizeQuery(*item);
    return TRUE;
}

// ---- the sizes of the NAS folders

void CInitConfig1_2::StartSizeQuery(const FolderPairItem& item) {
    auto record = std::make_unique<SizeRecord>();
    record->page = this;
    // The paths are copied because the item may be edited or deleted while the thread runs; the
    // thread never reads the item.
    record->nasPath = item.m_strShareFolderPath;
    record->subPath = item.m_strShareSubFolderPath;
    SizeRecord* raw = record.get();
    std::lock_guard guard(m_sizeLock);
    // Created suspended and resumed only after the record is listed and its handle stored, since
    // the thread's result is accepted only for a listed record. If no thread can be made, the
    // record is freed on return and the size cell stays empty.
    raw->hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &FolderSizeThread, raw, CREATE_SUSPENDED, nullptr));
    if (!raw->hThread)
        return;
    m_SizeRecords.push_back(std::move(record));
    ++m_nSizeQueries;
    ::ResumeThread(raw->hThread);
}

unsigned __stdcall CInitConfig1_2::FolderSizeThread(void* param) {
    auto* record = static_cast<SizeRecord*>(param);
    CInitConfig1_2* page = record->page;
    if (!page)
        return 0;
    // Two things end the work early: the record's own flag, raised by StopFolderSizeThreads, and
    // the cancel of the page.
    const auto stopped = [&] { return record->cancel.load() != 0 || page->Cancelled(); };
    if (!record->nasPath.IsEmpty()) {
        IMainWindowService* window = TelvaGetMainWindow();
        IConnectionService* connection = window ? window->GetSetupConnection() : nullptr;
        const SyncPathInfo* nas = connection ? connection->GetNasPathInfo() : nullptr;
        if (connection && nas && !stopped()) {
            CString root = nas->szConnectPath;
            // The share path brings its own leading slash: a root of "x/" and "/home/.Telva" must
            // give "x/home/.Telva", not a double slash.
            if (root.Right(1) == L"/")
                root = root.Left(root.GetLength() - 1);
            CString path;
            path.Format(L"%s%s", root, record->nasPath);
            if (!record->subPath.IsEmpty())
                path += record->subPath;
            HANDLE file = nullptr;
            // The calls are given the record's flag itself, so a stop can reach them while they
            // run; the page's cancel is checked only between them. A result of 0 means success,
            // and only a successful size read sets record->size.
            if (NorbOpenFile(path, nas->nPathType, 0, 7, OPEN_EXISTING, 0, connection->GetNasEngineConnection(), TRUE,
                             TRUE, record->nodeId, reinterpret_cast<LONG*>(&record->cancel), &file) == 0 &&
                !stopped()) {
                LONGLONG size = -1;
                if (NorbGetFileSize(file, reinterpret_cast<LONG*>(&record->cancel), &size) == 0)
                    record->size = size;
            }
            NorbCloseFile(&file);
        }
    }
    // Failed queries are posted too, so that their record is collected. After a stop nothing is
    // posted: the record then belongs to StopFolderSizeThreads, or stays listed until that method
    // takes it.
    if (!stopped())
        page->PostMessage(WM_TELVA_INIT2_SIZE_RESULT, 0, reinterpret_cast<LPARAM>(record));
    return 0;
}

LRESULT CInitConfig1_2::OnFolderSizeResult(WPARAM, LPARAM lParam) {
    std::unique_ptr<SizeRecord> record;
    {
        // A result counts only while its record is listed: one the stop freed is ignored.
        std::lock_guard guard(m_sizeLock);
        // The address in lParam is only compared, never followed, until it matches a listed
        // record, because it may point to freed memory.
        auto it = std::find_if(m_SizeRecords.begin(), m_SizeRecords.end(),
                               [&](const auto& r) { return reinterpret_cast<LPARAM>(r.get()) == lParam; });
        if (it == m_SizeRecords.end())
            return 0;
        // Taking the record out under the lock makes this handler its only owner. The wait that
        // follows happens outside the lock and is short, as posting was the thread's last act.
        record = std::move(*it);
        m_SizeRecords.erase(it);
    }
    ::WaitForSingleObject(record->hThread, INFINITE);
    ::CloseHandle(record->hThread);
    // Rows are found by path, not by item: a pair edited since the query no longer matches and the
    // old size is dropped, while two rows with the same folder both get it. A negative size leaves
    // the cell as it is.
    if (record->size >= 0)
        for (const FolderPairItem* item : m_Items)
            if (item->m_nListRow >= 0 && item->m_strShareFolderPath == record->nasPath &&
                item->m_strShareSubFolderPath == record->subPath)
                m_lstPairs.SetItemText(item->m_nListRow, ColSize, TelvaUtils::FormatSpeed(TRUE, record->size));
    return 0;
}

void CInitConfig1_2::StopFolderSizeThreads() {
    std::vector<std::unique_ptr<SizeRecord>> records;
    {
        std::lock_guard guard(m_sizeLock);
        // Emptying the list first means that results already in the message queue find no record
        // and are ignored. A second call finds nothing to do, so the callers need not know whether
        // another stop came before.
        records.swap(m_SizeRecords);
    }
    // Every flag is raised before the first wait, so the threads wind down side by side and not
    // one after another. The workers post their results and do not send them, so waiting here on
    // the window's own thread cannot deadlock with them.
    for (auto& record : records)
        record->cancel = 1;
    // Each record is freed only once its thread has ended.
    for (auto& record : records) {
        ::WaitForSingleObject(record->hThread, INFINITE);
        ::CloseHandle(record->hThread);
    }
}

// Counts the listed records: a query whose thread has ended still counts until its posted result
// is handled.
size_t CInitConfig1_2::RunningSizeQueries() {
    std::lock_guard guard(m_sizeLock);
    return m_SizeRecords.size();
}

// ---- the buttons and the list

void CInitConfig1_2::OnAddFolderPair() {
    if (!AskFolderPairLimit())
        return;
    IMainWindowService* window = TelvaGetMainWindow();
    CAddSyncPairDlg dialog(this);
    dialog.m_pCancel = reinterpret_cast<LONG*>(&m_bCancelled);
    dialog.m_pConnection = window ? window->GetSetupConnection() : nullptr;
    dialog.m_bWizard = 1;
    dialog.m_bMayChangeLocal = 1;
    dialog.m_bMayChangeNas = 1;
    dialog.m_pDialogs = Dialogs();
    // The main window does not have these pairs until the wizard finishes, so the dialog has to
    // learn of them from here.
    for (const FolderPairItem* item : m_Items) {
        dialog.m_PendingLocalFolders.push_back(item->m_strMonitoredPath);
        dialog.m_PendingNasPaths.push_back(item->m_strShareFolderPath + item->m_strShareSubFolderPath);
    }
    if (dialog.DoModal() == IDOK) {
        auto* item = new FolderPairItem;
        // Gives the item its start values before the dialog's answers are copied over them.
        item->Reset();
        item->m_strShareFolderPath = dialog.m_strShareFolderPath;
        item->m_strShareSubFolderPath = dialog.m_strShareSubFolderPath;
        item->m_strShareFolderFullPath = dialog.m_strShareFolderFullPath;
        item->m_strShareFolderAlias = dialog.m_strShareFolderAlias;
        item->m_strSlaveID = dialog.m_strSlaveID;
        item->m_strMonitoredPath = dialog.m_strLocalFolder;
        item->m_bHomeFolder = dialog.m_bHomeFolder;
        item->m_nPrivilege = dialog.m_nPrivilege;
        item->m_bReadDeletable = dialog.m_bReadDeletable;
        item->m_bLocked = dialog.m_bLocked;
        item->m_llFolderSize = dialog.m_llFolderSize;
        item->m_vecNotSyncFolders = dialog.m_NotSyncFolders;
        item->m_bUseSpaceSaving = dialog.m_bUseSpaceSaving;
        item->m_nSpaceSavingSetting = dialog.m_nSpaceSavingSetting;
        item->m_nSelected = 1;
        // The item must be in m_Items for its row to work: OnFolderPairCellClick ignores a row
        // whose item is not found there.
        m_Items.push_back(item);
        if (InsertFolderPairList(m_lstPairs.GetItemCount(), item)) {
            if (CWnd* finish = GetDlgItem(IDC_INIT2_FINISH))
                finish->EnableWindow(TRUE);
        } else {
            TELVA_LOG(TELVA_LOG_INFO, L"CInitConfig1_2::OnUpdateList (InsertFolderPairList failed (%s))",
                      item->m_strShareFolderPath);
        }
    }
    // Finish gets the focus however the dialog ended, also after a cancel.
    if (CWnd* finish = GetDlgItem(IDC_INIT2_FINISH))
        finish->SetFocus();
}

LRESULT CInitConfig1_2::OnListClick(WPARAM wParam, LPARAM lParam) {
    // Clicks from a list other than the pair list are ignored.
    if (reinterpret_cast<CWnd*>(wParam) != &m_lstPairs || !lParam)
        return 0;
    // lParam points to two numbers, row then column: {2, 5} is a click on the edit cell of the
    // third row.
    const int* cell = reinterpret_cast<const int*>(lParam);
    OnFolderPairCellClick(cell[0], cell[1]);
    return 0;
}

void CInitConfig1_2::OnFolderPairCellClick(int row, int column) {
    if (row < 0 || row >= m_lstPairs.GetItemCount())
        return;
    auto* item = reinterpret_cast<FolderPairItem*>(m_lstPairs.GetItemData(row));
    // The row's pointer is looked up among the owned items before anything is read through it.
    const auto found = std::find(m_Items.begin(), m_Items.end(), item);
    if (!item || found == m_Items.end())
        return;
    IMainWindowService* window = TelvaGetMainWindow();
    if (column == ColEdit) {
        // The dialog works on copies of the item's fields, and the item is written only after OK,
        // so a cancel leaves the pair untouched.
        CAddSyncPairDlg dialog(this);
        dialog.m_pCancel = reinterpret_cast<LONG*>(&m_bCancelled);
        dialog.m_pConnection = window ? window->GetSetupConnection() : nullptr;
        dialog.m_bWizard = 1;
        dialog.m_bMayChangeLocal = 1;
        dialog.m_bMayChangeNas = 1;
        dialog.m_pDialogs = Dialogs();
        dialog.m_strLocalFolder = item->m_strMonitoredPath;
        dialog.m_strShareFolderPath = item->m_strShareFolderPath;
        dialog.m_strShareSubFolderPath = item->m_strShareSubFolderPath;
        dialog.m_strShareFolderFullPath = item->m_strShareFolderFullPath;
        dialog.m_strShareFolderAlias = item->m_strShareFolderAlias;
        dialog.m_strSlaveID = item->m_strSlaveID;
        dialog.m_bHomeFolder = item->m_bHomeFolder;
        dialog.m_nPrivilege = item->m_nPrivilege;
        dialog.m_bReadDeletable = item->m_bReadDeletable;
        dialog.m_bLocked = item->m_bLocked;
        dialog.m_NotSyncFolders = item->m_vecNotSyncFolders;
        dialog.m_bUseSpaceSaving = item->m_bUseSpaceSaving;
        dialog.m_nSpaceSavingSetting = item->m_nSpaceSavingSetting;
        // The pair being edited is left out, since its own folders may stay as they are.
        for (const FolderPairItem* other : m_Items)
            if (other != item) {
                dialog.m_PendingLocalFolders.push_back(other->m_strMonitoredPath);
                dialog.m_PendingNasPaths.push_back(other->m_strShareFolderPath + other->m_strShareSubFolderPath);
            }
        if (window)
            window->IncreaseOpenBoxCount();
        const INT_PTR result = dialog.DoModal();
        // Lowered before the result is looked at, so that a cancelled dialog leaves the count
        // balanced too.
        if (window)
            window->DecreaseOpenBoxCount();
        if (result != IDOK)
            return;
        item->m_strMonitoredPath = dialog.m_strLocalFolder;
        item->m_strShareFolderPath = dialog.m_strShareFolderPath;
        item->m_strShareSubFolderPath = dialog.m_strShareSubFolderPath;
        item->m_strShareFolderFullPath = dialog.m_strShareFolderFullPath;
        item->m_strShareFolderAlias = dialog.m_strShareFolderAlias;
        item->m_strSlaveID = dialog.m_strSlaveID;
        item->m_bHomeFolder = dialog.m_bHomeFolder;
        item->m_nPrivilege = dialog.m_nPrivilege;
        item->m_bReadDeletable = dialog.m_bReadDeletable;
        item->m_bLocked = dialog.m_bLocked;
        item->m_vecNotSyncFolders = dialog.m_NotSyncFolders;
        item->m_bUseSpaceSaving = dialog.m_bUseSpaceSaving;
        item->m_nSpaceSavingSetting = dialog.m_nSpaceSavingSetting;
        item->m_llFolderSize = dialog.m_llFolderSize;
        SetRowTexts(row, *item);
        // The item already holds the new paths here, so the query measures the new folder. One
        // still running for a former path no longer matches in OnFolderSizeResult.
        if (item->m_llFolderSize < 0)
            StartSizeQuery(*item);
        else
            m_lstPairs.SetItemText(row, ColSize, TelvaUtils::FormatSpeed(TRUE, item->m_llFolderSize));
    } else if (column == ColRemove) {
        // The row goes first, then the entry, then the item, so nothing listed points to freed
        // memory. The iterator is still valid because this branch has not changed m_Items since
        // the search.
        m_lstPairs.DeleteItem(row);
        m_Items.erase(found);
        delete item;
        // The rows below the removed one move up: removing row 1 of four turns rows 2 and 3 into 1
        // and 2. Without new numbers, a size arriving later would land in the wrong row.
        for (int i = 0; i < m_lstPairs.GetItemCount(); ++i)
            if (auto* listed = reinterpret_cast<FolderPairItem*>(m_lstPairs.GetItemData(i)))
                listed->m_nListRow = i;
        const bool chosen =
            std::any_of(m_Items.begin(), m_Items.end(), [](const FolderPairItem* i) { return i->m_nSelected; });
        // In auto test mode the button stays as it is even with no pair left, which fits
        // OnWizardFinish accepting an empty list in that mode.
        if (!chosen && !(window && window->IsAutoTestMode()))
            if (CWnd* finish = GetDlgItem(IDC_INIT2_FINISH))
                finish->EnableWindow(FALSE);
    }
}

LRESULT CInitConfig1_2::OnHoverCell(WPARAM wParam, LPARAM) {
    const int row = static_cast<int>(wParam);
    if (row < 0 || row >= m_lstPairs.GetItemCount())
        return 0;
    // One flag serves the whole row: the remove and edit icons change together, whichever of them
    // the pointer is over.
    const bool over = m_lstPairs.m_bHover != FALSE;
    m_lstPairs.GetCell(row, ColRemove).m_nImage = over ? m_nIconRemoveHot : m_nIconRemove;
    m_lstPairs.GetCell(row, ColEdit).m_nImage = over ? m_nIconEditHot : m_nIconEdit;
    m_lstPairs.Invalidate(FALSE);
    return 0;
}

void CInitConfig1_2::OnBack() {
    PostToContainer(IDC_INIT2_BACK);
}

void CInitConfig1_2::OnFinish() {
    // The box is modal, so the container gets the command only after the user has closed it.
    TelvaUtils::ShowMessageBoxEx(IDS_FOLDER_PAIR_EXCLUDED_TYPES, IDS_TELVA_PRODUCT, MB_OK | MB_ICONINFORMATION, 0);
    PostToContainer(IDC_INIT2_FINISH);
}

BOOL CInitConfig1_2::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        CWnd* finish = GetDlgItem(IDC_INIT2_FINISH);
        if (finish && finish->IsWindowEnabled())
            OnFinish();
        // Enter is swallowed even while Finish is disabled; passed on, it would reach the dialog's
        // default handling, which treats it as OK.
        return TRUE;
    }
    return CTelvaPage::PreTranslateMessage(pMsg);
}

// Turns the selected items into pair records and gives them to the main window together with the
// setup connection. It returns TRUE in each case, even when nothing could be added, so the wizard
// is not held back.
BOOL CInitConfig1_2::OnWizardFinish() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window)
        return TRUE;
    std::vector<FolderPairInfo> pairs;
    for (const FolderPairItem* item : m_Items) {
        // A pair without a local folder or without either NAS path is left out silently.
        if (!item->m_nSelected || item->m_strMonitoredPath.IsEmpty() || item->m_strShareFolderPath.IsEmpty() ||
            item->m_strShareFolderFullPath.IsEmpty())
            continue;
        FolderPairInfo pair;
        pair.nEnable = 1;
        pair.nPrivilege = item->m_nPrivilege;
        pair.strMonitoredPath = item->m_strMonitoredPath;
        pair.strShareFolderPath = item->m_strShareFolderPath;
        pair.strShareSubFolderPath = item->m_strShareSubFolderPath;
        pair.strShareFolderFullPath = item->m_strShareFolderFullPath;
        pair.strShareFolderAlias = item->m_strShareFolderAlias;
        pair.strSlaveID = item->m_strSlaveID;
        pair.strRegPath = window->GetNewFolderPairRegPath(TRUE);
        // The session id is the last part of the registry path read as a decimal number: a path
        // ending in "\12" gives 12, and a last part that is not a number gives 0.
        pair.unSessionID =
            static_cast<UINT32>(wcstoul(TelvaUtils::GetLeafName(pair.strRegPath, L'\\'), nullptr, 10));
        pair.strSyncInfoPath.Format(L"%s\\%d", window->GetPairInfoRoot(), window->ScanNumberedDataFolders());
        pair.NotSyncFolders = item->m_vecNotSyncFolders;
        pair.nUseSpaceSaving = item->m_bUseSpaceSaving;
        pair.nSpaceSavingSetting = item->m_nSpaceSavingSetting;
        pairs.push_back(pair);
    }
    // With no pair to add, the setup connection stays where it is, except in auto test mode, which
    // adds the connection even without pairs.
    if (!pairs.empty() || window->IsAutoTestMode()) {
        // The size queries use the setup connection, which the main window takes now.
        StopFolderSizeThreads();
        // The setup slot is empty while AddConnection runs. If the pointer is still set
        // afterwards, the connection goes back into the slot, and whatever the exchange hands out
        // in return is deleted here.
        IConnectionService* connection = window->ExchangeSetupConnection(nullptr);
        if (!window->AddConnection(&connection, &pairs))
            TELVA_LOG(TELVA_LOG_ERROR, L"CInitConfig1_2::OnWizardFinish AddConnection failed(%d)",
                      static_cast<int>(pairs.size()));
        // A connection whose key could not be made stays the setup's.
        if (connection)
            delete window->ExchangeSetupConnection(connection);
    }
    // Only the rows go; the items stay until ClearFolderPairs or the destructor frees them.
    m_lstPairs.DeleteAllItems();
    return TRUE;
}

// Not a plain getter: asking for the previous page stops the size queries and discards all pairs,
// so the next showing of this page seeds the home folder anew.
int CInitConfig1_2::GetBackPageId() {
    ClearFolderPairs();
    return IDD_INIT_CONFIG_1;
}

// The order matters: first the threads, then the rows that point to the items, then the items. The
// list is checked because the page may never have had a window.
void CInitConfig1_2::ClearFolderPairs() {
    StopFolderSizeThreads();
    if (m_lstPairs.GetSafeHwnd())
        m_lstPairs.DeleteAllItems();
    FreeItems();
}

void CInitConfig1_2::OnDestroy() {
    // Runs while the window still exists; the destructor repeats it for a page whose window was
    // never made.
    StopFolderSizeThreads();
    CTelvaPage::OnDestroy();
}

HBRUSH CInitConfig1_2::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH base = CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor);
    // The page's own background comes through here as well and gets id 0, which matches neither
    // label.
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_INIT2_TITLE || id == IDC_INIT2_DESCRIPTION) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(id == IDC_INIT2_TITLE ? RGB(47, 47, 47) : RGB(119, 119, 119));
    }
    return base;
}
