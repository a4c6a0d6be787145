#include "LogCenterPage.h"

#include "ApplicationService.h"
#include "CentreControls.h"
#include "DBLog.h"
#include "DpiScale.h"
#include "LogCenterResource.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "WinApp.h"

#include <cstring>
#include <memory>

using namespace centreui;

namespace {

constexpr DWORD kQueryFirstWaitMs = 100;
constexpr COLORREF kLineColour = RGB(221, 221, 221);
constexpr COLORREF kListFrame = RGB(201, 204, 207);
constexpr COLORREF kDarkText = RGB(47, 47, 47);
constexpr COLORREF kGreyText = RGB(102, 102, 102);
constexpr COLORREF kTitleText = RGB(51, 51, 51);
constexpr COLORREF kPlaceholder = RGB(192, 192, 192);

const CentrePagerIds kPagerIds{IDC_LOG_FIRST, IDC_LOG_PREVIOUS,   IDC_LOG_NEXT,    IDC_LOG_LAST,
                               IDC_LOG_PAGE,  IDC_LOG_PAGE_COUNT, IDC_LOG_COUNTER, IDC_LOG_PAGER_LINE_RIGHT};

// The Action box: text and the history's action code, in the box's order.
struct ActionEntry {
    UINT text;
    int code;
};
constexpr ActionEntry kActions[] = {
    {IDS_LOG_ACTION_ALL, 0},
    {IDS_LOG_ACTION_UPLOADED, 1},
    {IDS_LOG_ACTION_DOWNLOADED, 2},
    {IDS_LOG_ACTION_DELETED, 3},
    {IDS_LOG_ACTION_MOVED, 5},
    {IDS_LOG_ACTION_RENAMED, 4},
    {IDS_LOG_ACTION_CREATED_FOLDER, 6},
    {IDS_LOG_ACTION_FREED_SPACE, 7},
    {IDS_LOG_ACTION_MADE_AVAILABLE, 8},
};

constexpr int kDefaultWidths[8] = {90, 90, 150, 150, 100, 100, 71, 71};
constexpr int kFallbackWidths[8] = {90, 90, 150, 150, 100, 110, 71, 80};

CString KeyPath() {
    return TelvaGetRegistryRoot() + L"\\NotificationCenter";
}

// A REG_DWORD of the key, read as four bytes whatever its type; FALSE when it cannot be read.
BOOL ReadNumber(HKEY key, LPCWSTR name, DWORD& value) {
    DWORD size = sizeof(value);
    BYTE bytes[sizeof(DWORD)] = {};
    if (RegQueryValueExW(key, name, nullptr, nullptr, bytes, &size) != ERROR_SUCCESS || size != sizeof(DWORD))
        return FALSE;
    std::memcpy(&value, bytes, sizeof(value));
    return TRUE;
}

HKEY OpenKey() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

int ReadSelLogNumber() {
    DWORD value = 100;
    if (HKEY key = OpenKey()) {
        if (!ReadNumber(key, L"SelLogNumber", value))
            value = 100;
        RegCloseKey(key);
    }
    return static_cast<int>(value);
}

void WriteSelLogNumber(int rows) {
    HKEY key = OpenKey();
    if (!key)
        return;
    const DWORD value = static_cast<DWORD>(rows);
    RegSetValueExW(key, L"SelLogNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

} // namespace

BEGIN_MESSAGE_MAP(CLogCenterPage, CTelvaPage)
ON_MESSAGE(WM_TELVA_LOG_RELOAD, &CLogCenterPage::OnRefresh)
ON_MESSAGE(WM_TELVA_CENTRE_WORKER_DONE, &CLogCenterPage::OnWorkerDone)
ON_MESSAGE(WM_TELVA_LOG_RESTORE, &CLogCenterPage::OnRestore)
ON_MESSAGE(WM_TELVA_LOG_ITEM_GONE, &CLogCenterPage::OnItemGone)
ON_MESSAGE(WM_TELVA_LOG_SYNC_AGAIN, &CLogCenterPage::OnSyncAgain)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_SEARCH, &CLogCenterPage::OnSearch)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_CLEAR, &CLogCenterPage::OnClearSearch)
ON_EN_SETFOCUS(IDC_LOG_SEARCH, &CLogCenterPage::OnSearchFocus)
ON_EN_KILLFOCUS(IDC_LOG_SEARCH, &CLogCenterPage::OnSearchLeft)
ON_BN_CLICKED(IDC_LOG_FIRST, &CLogCenterPage::OnFirst)
ON_BN_CLICKED(IDC_LOG_PREVIOUS, &CLogCenterPage::OnPrevious)
ON_BN_CLICKED(IDC_LOG_NEXT, &CLogCenterPage::OnNext)
ON_BN_CLICKED(IDC_LOG_LAST, &CLogCenterPage::OnLast)
ON_BN_CLICKED(IDC_LOG_REFRESH, &CLogCenterPage::OnRefreshButton)
ON_BN_CLICKED(IDC_LOG_ERRORS_ONLY, &CLogCenterPage::OnRefreshButton)
ON_CBN_SELCHANGE(IDC_LOG_PER_PAGE, &CLogCenterPage::OnRowsPerPage)
ON_CBN_SELCHANGE(IDC_LOG_NAS, &CLogCenterPage::OnFilterChanged)
ON_CBN_SELCHANGE(IDC_LOG_ACTION, &CLogCenterPage::OnFilterChanged)
ON_BN_CLICKED(IDC_LOG_CLEAR, &CLogCenterPage::OnClearLog)
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CLogCenterPage::CLogCenterPage(IConnectionService* connection, CWnd* host, IPromptDialogService* dialogs)
    : CTelvaPage(IDD_LOG_CENTER_PAGE, host), m_pHost(host), m_pConnection(connection), m_pDialogs(dialogs) {
    m_pager.m_nRowsPerPage = 100;
}

CLogCenterPage::~CLogCenterPage() {
    for (CFont* font : {&m_fontTitle, &m_fontSubtitle, &m_fontLabel, &m_fontList, &m_fontHeader})
        font->DeleteObject();
}

void CLogCenterPage::DoDataExchange(CDataExchange* pDX) {
    CTelvaPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LOG_LIST, m_list);
    DDX_Control(pDX, IDC_LOG_NAS, m_comboNas);
    DDX_Control(pDX, IDC_LOG_ACTION, m_comboAction);
    DDX_Control(pDX, IDC_LOG_PER_PAGE, m_comboRowsPerPage);
    DDX_Control(pDX, IDC_LOG_SEARCH, m_editSearch);
    DDX_Control(pDX, IDC_LOG_PAGE, m_editPage);
    DDX_Control(pDX, IDOK, m_btnClose);
    DDX_Control(pDX, IDC_LOG_CLEAR, m_btnClear);
    DDX_Control(pDX, IDC_LOG_FIRST, m_btnFirst);
    DDX_Control(pDX, IDC_LOG_PREVIOUS, m_btnPrevious);
    DDX_Control(pDX, IDC_LOG_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_LOG_LAST, m_btnLast);
    DDX_Control(pDX, IDC_LOG_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_LOG_TITLE_LINE, m_lineTitle);
    DDX_Control(pDX, IDC_LOG_PAGER_LINE_LEFT, m_linePagerLeft);
    DDX_Control(pDX, IDC_LOG_PAGER_LINE_RIGHT, m_linePagerRight);
}

CDBLog* CLogCenterPage::History() const {
    IMainWindowService* window = TelvaGetMainWindow();
    return window ? window->GetFileUpdateHistory() : nullptr;
}

BOOL CLogCenterPage::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->RegisterOpenDialog(m_hWnd);
    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, static_cast<int>(m_nDialogId), dpi);

    CheckDlgButton(IDC_LOG_ERRORS_ONLY, BST_UNCHECKED);
    SetPagerButtons(m_btnRefresh, m_btnFirst, m_btnPrevious, m_btnNext, m_btnLast);
    m_pager.m_nCurrentPage = 1;
    m_editPage.SetWindowText(L"1");
    SetSearchButton(m_editSearch, CBtnCtrl::KindSearch);
    m_strSearch.Empty();
    m_pager.m_nRowsPerPage = CActivityPager::FillRowsPerPage(m_comboRowsPerPage, ReadSelLogNumber());
    m_comboRowsPerPage.AdjustItemHeights();
    SetDlgItemText(IDC_LOG_COUNTER, TelvaLoadString(IDS_CENTRE_NO_DATA));
    m_editSearch.SetWindowText(TelvaLoadString(IDS_CENTRE_SEARCH));
    m_bUserText = FALSE;

    CDBLog* history = History();
    m_list.m_pDialogs = m_pDialogs;
    m_list.Initialise(history, this);
    if (history)
        history->InsertListColumns(&m_list);
    ApplyColumnWidths();
    centreui::FillNasBox(m_comboNas, m_pConnection, true);
    m_comboNas.AdjustItemHeights();
    FillActionBox();

    m_linePagerLeft.m_nOrientation = CLineStaticCtrl::kVertical;
    m_linePagerRight.m_nOrientation = CLineStaticCtrl::kVertical;
    m_lineTitle.m_nOrientation = CLineStaticCtrl::kHorizontal;
    for (CLineStaticCtrl* line : {&m_lineTitle, &m_linePagerLeft, &m_linePagerRight})
        line->m_clrLine = kLineColour;

    MakeFont(m_fontTitle, 18);
    MakeFont(m_fontSubtitle, 14);
    MakeFont(m_fontLabel, 13);
    MakeFont(m_fontList, 26);
    MakeFont(m_fontHeader, 13, FW_BOLD);
    if (CWnd* title = GetDlgItem(IDC_LOG_TITLE))
        title->SetFont(&m_fontTitle);
    if (CWnd* subtitle = GetDlgItem(IDC_LOG_SUBTITLE))
        subtitle->SetFont(&m_fontSubtitle);
    for (UINT id : {IDC_LOG_SEARCH_LABEL, IDC_LOG_ACTION_LABEL, IDC_LOG_NAS_LABEL, IDC_LOG_PAGE_LABEL,
                    IDC_LOG_PAGE_COUNT, IDC_LOG_COUNTER, IDC_LOG_SHOW_LABEL})
        if (CWnd* label = GetDlgItem(id))
            label->SetFont(&m_fontLabel);
    m_list.SetFont(&m_fontList);
    if (m_list.m_header.GetSafeHwnd())
        m_list.m_header.SetFont(&m_fontHeader);

    ResetScrollPosition();
    m_btnClose.SizeToText();
    m_btnClear.SizeToText();
    Layout();
    PostRefresh();
    return TRUE;
}

void CLogCenterPage::FillActionBox() {
    m_comboAction.ResetContent();
    for (const ActionEntry& entry : kActions) {
        const int item = m_comboAction.AddString(TelvaLoadString(entry.text));
        if (item >= 0)
            m_comboAction.SetItemData(item, static_cast<DWORD_PTR>(entry.code));
    }
    m_comboAction.SetCurSel(0);
    AdjustComboDropWidth(&m_comboAction);
    m_comboAction.AdjustItemHeights();
}

std::array<int, 7> CLogCenterPage::ColumnWidths(int room, const std::array<int, 8>& read) {
    long long total = 0;
    for (int w : read)
        total += w;
    const double factor =
        room > total && total > 0 ? static_cast<double>(room) / static_cast<double>(total) : 1.0;
    std::array<int, 7> widths{};
    for (size_t c = 0; c < widths.size(); ++c) {
        const int w = read[c] > 0 ? read[c] : kFallbackWidths[c];
        widths[c] = static_cast<short>(static_cast<int>(w * factor));
    }
    return widths;
}

void CLogCenterPage::ApplyColumnWidths() {
    // Column 7 (Result) is stored as "Column8Width"; "Column7Width" is only counted.
    static const wchar_t* const kNames[8] = {L"Column1Width", L"Column2Width", L"Column3Width",
                                             L"Column4Width", L"Column5Width", L"Column6Width",
                                             L"Column8Width", L"Column7Width"};
    std::array<int, 8> read{};
    HKEY key = OpenKey();
    for (size_t i = 0; i < read.size(); ++i) {
        DWORD value = 0;
        read[i] = key && ReadNumber(key, kNames[i], value) ? static_cast<int>(value) : kDefaultWidths[i];
    }
    if (key)
        RegCloseKey(key);
    CRect list;
    m_list.GetWindowRect(&list);
    const std::array<int, 7> widths = ColumnWidths(list.Width() - ::GetSystemMetrics(SM_CXVSCROLL), read);
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        m_list.SetColumnWidth(c, widths[static_cast<size_t>(c)]);
}

int CLogCenterPage::SelectedConnectionId() const {
    const int item = m_comboNas.GetCurSel();
    if (item <= 0)
        return -1;
    const auto id = static_cast<UINT>(m_comboNas.GetItemData(item));
    return id ? static_cast<int>(id) : -1;
}

// ---- the query

void CLogCenterPage::RunQuery(CDBLog* history, LogQueryRequest& request) {
    request.unTotal = 0;
    request.rows.clear();
    request.bQueried = FALSE;
    CString search = request.strSearch;
    if (!search.IsEmpty()) {
        search.MakeLower();
        // No file name holds these: nothing is found, and the history is not asked.
        if (search.FindOneOf(L"\\/:*?\"<>|") >= 0)
            return;
        search.Replace(L"'", L"''");
    }
    if (!history)
        return;
    request.bQueried = TRUE;
    const int total = history->GetData(request.nFirstRow, request.nLastRow, request.nConnectionID, search,
                                       request.nAction, request.bErrorsOnly, request.rows);
    request.unTotal = total > 0 ? static_cast<UINT>(total) : 0;
}

LRESULT CLogCenterPage::OnRefresh(WPARAM, LPARAM) {
    // The NAS box on the first entry of the chosen connection, else on "All".
    const int chosen = m_comboNas.GetCurSel();
    const DWORD_PTR data = chosen > 0 ? m_comboNas.GetItemData(chosen) : 0;
    int normal = 0;
    for (int item = 1; data && item < m_comboNas.GetCount(); ++item)
        if (m_comboNas.GetItemData(item) == data) {
            normal = item;
            break;
        }
    m_comboNas.SetCurSel(normal);

    UINT total = 0;
    const int rows = CActivityPager::SelectedRowsPerPage(m_comboRowsPerPage);
    if (rows > 0)
        m_pager.m_nRowsPerPage = rows;
    CDBLog* history = History();
    while (rows > 0 && !m_closing) {
        LogQueryRequest request;
        request.nFirstRow = rows * (m_pager.m_nCurrentPage - 1) + 1;
        request.nLastRow = rows * m_pager.m_nCurrentPage;
        request.nConnectionID = SelectedConnectionId();
        request.strSearch = m_bUserText ? m_strSearch : CString();
        request.bErrorsOnly = IsDlgButtonChecked(IDC_LOG_ERRORS_ONLY) == BST_CHECKED;
        const int action = m_comboAction.GetCurSel();
        request.nAction = action >= 0 ? static_cast<int>(m_comboAction.GetItemData(action)) : 0;
        const BOOL started = RunWorker(
            *this, [history, &request] { RunQuery(history, request); }, kQueryFirstWaitMs,
            TelvaLoadString(IDS_PLEASE_WAIT), m_pWaitDlg);
        if (!started)
            request = LogQueryRequest();
        if (history)
            history->FillListView(request.rows);
        total = request.unTotal;
        const int pages = static_cast<int>((total + static_cast<UINT>(rows) - 1) / static_cast<UINT>(rows));
        // A page past the last (rows were deleted meanwhile) is replaced by the last.
        if (pages >= m_pager.m_nCurrentPage || pages == 0)
            break;
        m_pager.m_nCurrentPage = pages;
    }
    m_pager.m_nTotal = static_cast<int>(total);
    m_pager.m_nPageCount = rows > 0 ? static_cast<int>((total + rows - 1) / rows) : 0;
    if (CWnd* subtitle = GetDlgItem(IDC_LOG_SUBTITLE)) {
        subtitle->SetWindowText(
            TelvaLoadString(m_pager.m_nPageCount > 0 ? IDS_LOG_CENTER_SUBTITLE : IDS_LOG_CENTER_NO_UPDATES));
        subtitle->Invalidate();
    }
    ShowPaging();
    return 0;
}

void CLogCenterPage::ShowPaging() {
    m_pager.Settle();
    m_pager.ShowOn(*this, kPagerIds);
}

LRESULT CLogCenterPage::OnWorkerDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

// ---- restore, a gone item, sync again

void CLogCenterPage::RunRecovery(TrashRecoveryRequest& request, LONG* cancel) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || request.strLocalPath.IsEmpty())
        return;
    CString restored;
    BOOL done = FALSE;
    // The walk keeps the connection, the reference the pair, while the NAS works.
    window->AskConnections([&](IConnectionService* connection) {
        const std::shared_ptr<ISessionService> session =
            connection->FindSessionByLocalPath(request.strLocalPath);
        if (!session)
            return FALSE;
        if (session->IsSharedTeamFolder(request.strLocalPath, request.bIsFolder)) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CLogCenterPage::TrashRecoveryThreadProc Skip(is shared team folder)(%s)",
                      request.strLocalPath);
            return TRUE;
        }
        IShareManagerService* manager = connection->GetShareManager();
        if (!manager)
            return TRUE;
        const CString sessionName = session->GetSessionName();
        CString task;
        request.nResult = manager->TrashRecovery(request.strLocalPath, request.strSource, task, sessionName,
                                                 cancel, restored);
        if (request.nResult == 0 && !task.IsEmpty() && !FlagSet(cancel))
            request.nResult = manager->GetFileProgress(
                task, TelvaUtils::GetLeafName(request.strLocalPath, L'\\'), sessionName, cancel);
        done = request.nResult == 0;
        return TRUE;
    });
    if (!done || FlagSet(cancel))
        return;
    CString text;
    text.Format(TelvaLoadString(request.bIsFolder ? IDS_LOG_FOLDER_RESTORED : IDS_LOG_FILE_RESTORED),
                TelvaUtils::GetLeafName(request.strLocalPath, L'\\'));
    window->PostSessionNotification(TelvaLoadString(IDS_HISTORY_COLUMN_RESTORE), text, 1, 1);
    window->RecoverTrashPathForSession(cancel, request.bIsFolder, request.strLocalPath, restored);
}

LRESULT CLogCenterPage::OnRestore(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<wchar_t[]> owned(reinterpret_cast<wchar_t*>(lParam));
    if (!owned || !owned[0] || m_closing)
        return 0;
    TrashRecoveryRequest request;
    request.bIsFolder = wParam ? TRUE : FALSE;
    const CString text(owned.get());
    const int tab = text.Find(L'\t');
    if (tab >= 0 && tab < text.GetLength() - 1) {
        request.strLocalPath = text.Left(tab);
        request.strSource = text.Mid(tab + 1);
    } else {
        request.strLocalPath = text;
    }
    LONG* cancel = &m_closing;
    if (!RunWorker(
            *this, [&request, cancel] { RunRecovery(request, cancel); }, 0, TelvaLoadString(IDS_WAITING),
            m_pWaitDlg))
        request.nResult = -1;
    if (m_closing || request.nResult == 0)
        return 0;
    UINT format = 0;
    if (request.nResult == 3)
        format = request.bIsFolder ? IDS_LOG_FOLDER_MISSING : IDS_LOG_FILE_MISSING;
    else
        format = request.bIsFolder ? IDS_LOG_RECOVER_FOLDER_FAILED : IDS_LOG_RECOVER_FILE_FAILED;
    CString message;
    message.Format(TelvaLoadString(format), TelvaUtils::GetLeafName(request.strLocalPath, L'\\'));
    TelvaUtils::ShowMessageBox(message, IDS_STATUS_ERROR, MB_ICONERROR | MB_OK, this);
    return 0;
}

LRESULT CLogCenterPage::OnItemGone(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<wchar_t[]> owned(reinterpret_cast<wchar_t*>(lParam));
    if (!owned)
        return 0;
    CString path(owned.get());
    TelvaUtils::RemoveTrailingSeparator(path);
    CString message;
    message.Format(TelvaLoadString(wParam ? IDS_LOG_FOLDER_DELETED : IDS_LOG_FILE_DELETED),
                   TelvaUtils::GetLeafName(path, L'\\'));
    TelvaUtils::ShowMessageBox(message, IDS_STATUS_ERROR, MB_ICONERROR | MB_OK, this);
    return 0;
}

LRESULT CLogCenterPage::OnSyncAgain(WPARAM, LPARAM) {
    const LogHoverState& hover = m_list.Hover();
    CString path = hover.strLocalPath;
    if (path.IsEmpty() && hover.strLinkPath.Left(7).CompareNoCase(L"file:\\\\") == 0)
        path = hover.strLinkPath.Mid(7);
    if (path.IsEmpty() || hover.nUpdateFrom == 0)
        return 0;
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->RetrySyncPath(path, hover.strOldPath, hover.bIsFolder, hover.nUpdateFrom != 1,
                              hover.nConnectionID, hover.nSessionID);
    return 0;
}

// ---- the search

LRESULT CLogCenterPage::OnSearch(WPARAM, LPARAM) {
    if (!m_editSearch.GetSafeHwnd() || (!m_bUserText && m_strSearch.IsEmpty()))
        return 0;
    const CString text = TelvaSearchBoxText(m_editSearch, m_bUserText);
    if (text == m_strSearch)
        return 0;
    m_strSearch = text;
    SetSearchButton(m_editSearch, m_strSearch.IsEmpty() ? CBtnCtrl::KindSearch : CBtnCtrl::KindClear);
    PostRefresh();
    return 0;
}

LRESULT CLogCenterPage::OnClearSearch(WPARAM wParam, LPARAM lParam) {
    if (m_strSearch.IsEmpty())
        return 0;
    if (TelvaSearchBoxText(m_editSearch, m_bUserText) != m_strSearch)
        return OnSearch(wParam, lParam);
    m_strSearch.Empty();
    SetSearchButton(m_editSearch, CBtnCtrl::KindSearch);
    TelvaSearchBoxCleared(m_editSearch, m_bUserText);
    PostRefresh();
    return 0;
}

void CLogCenterPage::OnSearchFocus() {
    TelvaSearchBoxEnter(m_editSearch, m_bUserText);
}

void CLogCenterPage::OnSearchLeft() {
    TelvaSearchBoxLeave(m_editSearch, m_bUserText);
}

BOOL CLogCenterPage::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        if (pMsg->hwnd == m_editPage.GetSafeHwnd()) {
            if (m_pager.EnterPageBox(m_editPage))
                PostRefresh();
            return TRUE;
        }
        if (pMsg->hwnd == m_editSearch.GetSafeHwnd()) {
            const bool clear =
                m_editSearch.m_pButton && m_editSearch.m_pButton->m_nKind == CBtnCtrl::KindClear;
            PostMessage(clear ? WM_TELVA_SEARCH_EDIT_CLEAR : WM_TELVA_SEARCH_EDIT_SEARCH, 0, clear ? 2 : 1);
            return TRUE;
        }
    }
    return CTelvaPage::PreTranslateMessage(pMsg);
}

// ---- the pager and the filters

void CLogCenterPage::OnFirst() {
    if (m_pager.GoFirst())
        PostRefresh();
}

void CLogCenterPage::OnPrevious() {
    if (m_pager.GoPrevious())
        PostRefresh();
}

void CLogCenterPage::OnNext() {
    if (m_pager.GoNext())
        PostRefresh();
}

void CLogCenterPage::OnLast() {
    if (m_pager.GoLast())
        PostRefresh();
}

void CLogCenterPage::OnRefreshButton() {
    CString text;
    m_editPage.GetWindowText(text);
    m_pager.m_nCurrentPage = CActivityPager::RefreshPageFromBox(text, m_pager.m_nPageCount);
    PostRefresh();
}

void CLogCenterPage::OnRowsPerPage() {
    const int rows = CActivityPager::SelectedRowsPerPage(m_comboRowsPerPage);
    m_pager.m_nRowsPerPage = rows;
    m_pager.m_nCurrentPage = 1;
    m_editPage.SetWindowText(L"1");
    PostRefresh();
    WriteSelLogNumber(rows);
}

void CLogCenterPage::OnFilterChanged() {
    PostRefresh();
}

void CLogCenterPage::OnClearLog() {
    CDBLog* history = History();
    if (history) {
        if (m_comboNas.GetCurSel() > 0) {
            const int id = SelectedConnectionId();
            if (history->m_pTable && history->IsOpen() && id > 0)
                history->m_pTable->DeleteRecordByConnectionID(id);
        } else {
            history->ClearAll();
        }
    }
    PostRefresh();
}

void CLogCenterPage::OnOK() {
    if (m_pHost && m_pHost->GetSafeHwnd())
        m_pHost->PostMessage(WM_COMMAND, IDOK, 0);
}

void CLogCenterPage::BeginClose() {
    m_closing = 1;
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
}

void CLogCenterPage::OnDestroy() {
    BeginClose();
    // No later fill may reach the list that goes now.
    if (CDBLog* history = History()) {
        const DWORD wait = history->m_hMutex ? WaitForSingleObject(history->m_hMutex, INFINITE) : WAIT_FAILED;
        if (history->m_pListCtrl == &m_list)
            history->m_pListCtrl = nullptr;
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0)
            ReleaseMutex(history->m_hMutex);
    }
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->UnregisterOpenDialog(m_hWnd);
    CTelvaPage::OnDestroy();
}

// ---- layout and drawing

void CLogCenterPage::Layout() {
    CRect client;
    GetClientRect(&client);
    const int side = TelvaScaled(35), below = TelvaScaled(25);
    CRect close = ChildRectOf(*this, &m_btnClose);
    close.OffsetRect(client.right - side - close.right, client.bottom - below - close.bottom);
    m_btnClose.MoveWindow(&close);
    CRect clear = ChildRectOf(*this, &m_btnClear);
    clear.OffsetRect(side - clear.left, client.bottom - below - clear.bottom);
    m_btnClear.MoveWindow(&clear);

    // The filter row from the left: each label as wide as its text.
    const auto textWidth = [](CWnd* control) {
        CString text;
        control->GetWindowText(text);
        CClientDC dc(control);
        CFont* old = dc.SelectObject(control->GetFont());
        const int width = dc.GetTextExtent(text).cx;
        dc.SelectObject(old);
        return width;
    };
    const auto placeAt = [this](CWnd* control, int left, int width) {
        CRect r = ChildRectOf(*this, control);
        r.left = left;
        r.right = left + (width < 0 ? r.Width() : width);
        control->MoveWindow(&r);
        return r.right;
    };
    CWnd* searchLabel = GetDlgItem(IDC_LOG_SEARCH_LABEL);
    CWnd* actionLabel = GetDlgItem(IDC_LOG_ACTION_LABEL);
    if (searchLabel && actionLabel) {
        int x = placeAt(searchLabel, side, textWidth(searchLabel));
        x = placeAt(&m_editSearch, x + TelvaScaled(10), -1);
        x = placeAt(actionLabel, x + TelvaScaled(15), textWidth(actionLabel));
        placeAt(&m_comboAction, x + TelvaScaled(10), -1);
    }
    // "Current NAS" as high as its text wrapped to its width.
    if (CWnd* nasLabel = GetDlgItem(IDC_LOG_NAS_LABEL)) {
        CRect r = ChildRectOf(*this, nasLabel);
        CString text;
        nasLabel->GetWindowText(text);
        CClientDC dc(nasLabel);
        CFont* old = dc.SelectObject(nasLabel->GetFont());
        CRect measured(0, 0, r.Width(), 0);
        dc.DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
        dc.SelectObject(old);
        r.bottom = r.top + measured.Height();
        nasLabel->MoveWindow(&r);
    }
}

HBRUSH CLogCenterPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    const HBRUSH hollow = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    switch (id) {
    case IDC_LOG_SEARCH:
        pDC->SetTextColor(m_bUserText ? kDarkText : kPlaceholder);
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    case IDC_LOG_TITLE:
    case IDC_LOG_SEARCH_LABEL:
    case IDC_LOG_ACTION_LABEL:
        pDC->SetTextColor(kDarkText);
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    case IDC_LOG_PAGE_LABEL:
    case IDC_LOG_PAGE_COUNT:
    case IDC_LOG_COUNTER:
    case IDC_LOG_NAS_LABEL:
    case IDC_LOG_SHOW_LABEL:
        pDC->SetTextColor(kGreyText);
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    case IDC_LOG_SUBTITLE:
        pDC->SetTextColor(kTitleText);
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    default:
        break;
    }
    return ControlColours(pDC, nCtlColor, RGB(0, 0, 0), m_brBackground, base);
}

BOOL CLogCenterPage::OnEraseBkgnd(CDC* pDC) {
    CTelvaPage::OnEraseBkgnd(pDC);
    CRect list = ChildRectOf(*this, &m_list);
    CPen pen(PS_SOLID, 1, kListFrame);
    CPen* old = pDC->SelectObject(&pen);
    pDC->MoveTo(list.left - 1, list.top - 1);
    pDC->LineTo(list.right, list.top - 1);
    pDC->MoveTo(list.left - 1, list.bottom);
    pDC->LineTo(list.right, list.bottom);
    pDC->MoveTo(list.left - 1, list.top - 1);
    pDC->LineTo(list.left - 1, list.bottom);
    pDC->MoveTo(list.right, list.top - 1);
    pDC->LineTo(list.right, list.bottom + 1);
    pDC->SelectObject(old);
    return TRUE;
}
