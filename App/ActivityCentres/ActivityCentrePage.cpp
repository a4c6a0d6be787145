/*
 * Shows the rows of a centre in a paged list and keeps them in step with the search, the sort
 * order, the ticks and the chosen NAS; subclasses supply the rows through calls such as RowCount,
 * RowName and FillItem. Handlers change this state and then either call Redisplay or ask for a
 * reload, with TRUE where the rows themselves may have changed and FALSE where just the view has.
 * OnReload collects rows through a worker if asked to, then Redisplay sorts, filters, pages and
 * fills the list. Ticks belong to the rows, not to the list items, and each item's data holds the
 * index of its row, which ties the two together.
 */
#include "ActivityCentrePage.h"

#include "CentreResource.h"
#include "CentreControls.h"
#include "CentreRows.h"
#include "DialogFontScaler.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "WinApp.h"

#include <memory>

namespace {

constexpr DWORD kWorkerFirstWaitMs = 100;
constexpr COLORREF kLineColour = RGB(221, 221, 221);
constexpr COLORREF kListFrame = RGB(201, 204, 207);
constexpr COLORREF kDarkText = RGB(47, 47, 47);
constexpr COLORREF kGreyText = RGB(102, 102, 102);
constexpr COLORREF kHelpText = RGB(51, 51, 51);
constexpr COLORREF kPlaceholder = RGB(192, 192, 192);

const CentrePagerIds kPagerIds{
    IDC_CENTRE_FIRST, IDC_CENTRE_PREVIOUS,   IDC_CENTRE_NEXT,    IDC_CENTRE_LAST,
    IDC_CENTRE_PAGE,  IDC_CENTRE_PAGE_COUNT, IDC_CENTRE_COUNTER, IDC_CENTRE_PAGER_LINE_RIGHT};

} // namespace

using namespace centreui;

BEGIN_MESSAGE_MAP(CActivityCentrePage, CTelvaPage)
ON_MESSAGE(WM_TELVA_CENTRE_WORKER_DONE, &CActivityCentrePage::OnWorkerDone)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_SEARCH, &CActivityCentrePage::OnSearch)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_CLEAR, &CActivityCentrePage::OnClearSearch)
ON_MESSAGE(WM_TELVA_CENTRE_SORT, &CActivityCentrePage::OnSort)
ON_MESSAGE(WM_TELVA_CENTRE_ROW_CHECK, &CActivityCentrePage::OnRowCheck)
ON_MESSAGE(WM_TELVA_HEADER_CHECK, &CActivityCentrePage::OnHeaderCheck)
ON_EN_SETFOCUS(IDC_CENTRE_SEARCH, &CActivityCentrePage::OnSearchFocus)
ON_EN_KILLFOCUS(IDC_CENTRE_SEARCH, &CActivityCentrePage::OnSearchLeft)
ON_BN_CLICKED(IDC_CENTRE_FIRST, &CActivityCentrePage::OnFirst)
ON_BN_CLICKED(IDC_CENTRE_PREVIOUS, &CActivityCentrePage::OnPrevious)
ON_BN_CLICKED(IDC_CENTRE_NEXT, &CActivityCentrePage::OnNext)
ON_BN_CLICKED(IDC_CENTRE_LAST, &CActivityCentrePage::OnLast)
ON_BN_CLICKED(IDC_CENTRE_REFRESH, &CActivityCentrePage::OnRefresh)
ON_CBN_SELCHANGE(IDC_CENTRE_PER_PAGE, &CActivityCentrePage::OnRowsPerPage)
ON_CBN_SELCHANGE(IDC_CENTRE_NAS, &CActivityCentrePage::OnNasChosen)
ON_NOTIFY(NM_CLICK, IDC_CENTRE_HELP, &CActivityCentrePage::OnHelpLink)
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CActivityCentrePage::CActivityCentrePage(UINT templateId, IConnectionService* connection, CWnd* host,
                                         UINT reloadMessage, UINT listId)
    : CTelvaPage(templateId, host), m_pHost(host), m_pConnection(connection),
      m_unReloadMessage(reloadMessage), m_unListId(listId) {
    // A starting value; OnInitDialog replaces it with the one FillRowsPerPage returns.
    m_pager.m_nRowsPerPage = 100;
}

CActivityCentrePage::~CActivityCentrePage() {
    for (CFont* font : {&m_fontTitle, &m_fontHelp, &m_fontLabel, &m_fontList, &m_fontHeader})
        font->DeleteObject();
}

void CActivityCentrePage::DoDataExchange(CDataExchange* pDX) {
    CTelvaPage::DoDataExchange(pDX);
    // The list's ID comes from the constructor, because it may differ from one centre to another,
    // while the other controls share fixed IDs.
    DDX_Control(pDX, static_cast<int>(m_unListId), m_list);
    DDX_Control(pDX, IDC_CENTRE_NAS, m_comboNas);
    DDX_Control(pDX, IDC_CENTRE_PER_PAGE, m_comboRowsPerPage);
    DDX_Control(pDX, IDC_CENTRE_SEARCH, m_editSearch);
    DDX_Control(pDX, IDC_CENTRE_PAGE, m_editPage);
    DDX_Control(pDX, IDOK, m_btnClose);
    DDX_Control(pDX, IDC_CENTRE_FIRST, m_btnFirst);
    DDX_Control(pDX, IDC_CENTRE_PREVIOUS, m_btnPrevious);
    DDX_Control(pDX, IDC_CENTRE_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_CENTRE_LAST, m_btnLast);
    DDX_Control(pDX, IDC_CENTRE_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_CENTRE_HELP_LINE, m_lineHelp);
    DDX_Control(pDX, IDC_CENTRE_PAGER_LINE_LEFT, m_linePagerLeft);
    DDX_Control(pDX, IDC_CENTRE_PAGER_LINE_RIGHT, m_linePagerRight);
    DDX_Control(pDX, IDC_CENTRE_HELP, m_linkHelp);
}

BOOL CActivityCentrePage::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    // The main window knows the page by this handle until OnDestroy takes it out again, so the two
    // calls must stay a pair.
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->RegisterOpenDialog(m_hWnd);

    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, static_cast<int>(m_nDialogId), dpi);

    // The rows are as high as the image list's pictures.
    const int rowSide = TelvaScaled(32);
    m_rowImages.Create(rowSide, rowSide, ILC_COLOR32 | ILC_MASK, 10, 10);
    m_list.SetImageList(&m_rowImages, LVSIL_SMALL);

    SetPagerButtons(m_btnRefresh, m_btnFirst, m_btnPrevious, m_btnNext, m_btnLast);

    m_pager.m_nCurrentPage = 1;
    m_editPage.SetWindowText(L"1");
    SetSearchButton(CBtnCtrl::KindSearch);
    m_strFilter.Empty();
    m_linkHelp.SetWindowText(TelvaLoadString(HelpTextId()));

    m_pager.m_nRowsPerPage =
        CActivityPager::FillRowsPerPage(m_comboRowsPerPage, CActivityPager::ReadSelFileNumber());
    m_comboRowsPerPage.AdjustItemHeights();
    // No rows have been collected yet, so the pager controls first show the state for an empty
    // list.
    m_pager.Count(0);
    m_pager.ShowOn(*this, kPagerIds);
    // The hint stands in the box as ordinary text. m_bUserText set to FALSE marks it as not typed:
    // Passes then lets every row through and OnCtlColor paints the text pale.
    m_editSearch.SetWindowText(TelvaLoadString(IDS_CENTRE_SEARCH));
    m_bUserText = FALSE;

    InitColumns();
    m_list.m_bSortMarks = TRUE;
    m_list.EnableHeaderCheckBox();
    m_list.m_checkHeader.m_pNotifyWnd = this;
    ApplyColumnWidths();
    FillNasBox();

    m_linePagerLeft.m_nOrientation = CLineStaticCtrl::kVertical;
    m_linePagerRight.m_nOrientation = CLineStaticCtrl::kVertical;
    m_lineHelp.m_nOrientation = CLineStaticCtrl::kHorizontal;
    for (CLineStaticCtrl* line : {&m_lineHelp, &m_linePagerLeft, &m_linePagerRight})
        line->m_clrLine = kLineColour;

    MakeFont(m_fontTitle, 18);
    MakeFont(m_fontHelp, 14);
    MakeFont(m_fontLabel, 13);
    MakeFont(m_fontList, 13);
    MakeFont(m_fontHeader, 13, FW_BOLD);
    if (CWnd* title = GetDlgItem(IDC_CENTRE_TITLE))
        title->SetFont(&m_fontTitle);
    m_linkHelp.SetFont(&m_fontHelp);
    for (UINT id : {IDC_CENTRE_SEARCH_LABEL, IDC_CENTRE_NAS_LABEL, IDC_CENTRE_PAGE_LABEL,
                    IDC_CENTRE_PAGE_COUNT, IDC_CENTRE_COUNTER, IDC_CENTRE_SHOW_LABEL})
        if (CWnd* label = GetDlgItem(id))
            label->SetFont(&m_fontLabel);
    m_list.SetFont(&m_fontList);
    if (m_list.m_checkHeader.GetSafeHwnd())
        m_list.m_checkHeader.SetFont(&m_fontHeader);

    ResetScrollPosition();
    // Close gets its width from its text before Layout runs, since Layout keeps that width and
    // just moves the button to the right margin. The fonts are set earlier for the same reason:
    // Layout measures texts with them.
    m_btnClose.SizeToText();
    EnableActions(FALSE);
    Layout();
    m_pager.ShowOn(*this, kPagerIds);
    // Asked for last, because filling the list relies on the columns, the pager and the
    // rows-per-page box prepared above.
    PostReload(TRUE);
    return TRUE;
}

void CActivityCentrePage::FillNasBox() {
    // The namespace has to be named here: inside the class the plain name finds this member, which
    // hides the shared function.
    centreui::FillNasBox(m_comboNas, m_pConnection, false);
    m_comboNas.AdjustItemHeights();
}

// ---- the rows shown

bool CActivityCentrePage::Passes(int row) const {
    // With the hint in the box, or with an empty filter, every row passes. Otherwise the row's
    // name is tested against the filter, which OnSearch stores in lower case.
    return !m_bUserText || m_strFilter.IsEmpty() || centrerows::NamePasses(RowName(row), m_strFilter);
}

// Counts over all pages, not just the one on show. Of five rows with three ticked, one of them
// hidden by the search, it returns 2.
int CActivityCentrePage::CountedRows() const {
    int counted = 0;
    for (int row = 0; row < RowCount(); ++row)
        if (RowChecked(row) && Passes(row))
            ++counted;
    return counted;
}

void CActivityCentrePage::Redisplay() {
    m_pager.m_nRowsPerPage = CActivityPager::SelectedRowsPerPage(m_comboRowsPerPage);
    // Sorting comes before the indexes are gathered, as a later change of order would leave them
    // pointing at other rows. A key outside 1 to LastSortKey leaves the rows in the order they
    // have.
    if (m_nSortKey >= 1 && m_nSortKey <= LastSortKey())
        SortRows(m_nSortKey, m_sortFlags[m_nSortKey]);
    // Holds the indexes of the passing rows of all pages. It stays empty when the rows per page
    // are zero or less, so nothing is listed then.
    std::vector<int> shown;
    if (m_pager.m_nRowsPerPage > 0)
        for (int row = 0; row < RowCount(); ++row)
            if (Passes(row))
                shown.push_back(row);
    // The pager needs the number of passing rows before the loop below asks it for the page's
    // bounds, which must stay within shown. If FirstRow is 200 and EndRow 250, items 0 to 49 take
    // shown[200] to shown[249].
    m_pager.Count(static_cast<int>(shown.size()));

    // Redrawing is off while the items are replaced, so the list doesn't paint itself after each
    // insertion.
    m_list.SetRedraw(FALSE);
    m_list.ResetItems();
    int item = 0;
    for (int position = m_pager.FirstRow(); position < m_pager.EndRow(); ++position, ++item) {
        const int row = shown[static_cast<size_t>(position)];
        if (m_list.InsertItem(item, L"") < 0)
            break;
        // The row's index is kept, not its position on the page, so that the tick handlers find
        // the right row under any sort order, search or page. The tick is then set from the row,
        // which is how it survives paging.
        m_list.SetItemData(item, static_cast<DWORD_PTR>(row));
        m_list.AddItemCheck(item, RowChecked(row));
        FillItem(item, row);
    }
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
    UpdateHeaderCheck();
    UpdateActions();
    m_pager.Settle();
    m_pager.ShowOn(*this, kPagerIds);
}

void CActivityCentrePage::SetItemLink(int item, const CString& localPath) {
    auto* link = new CLinkItem;
    link->m_strLinkPath = centrerows::LinkTarget(localPath);
    link->m_strLocalPath = centrerows::ParentFolder(localPath);
    m_list.SetPathLink(item, link);
}

// The header is ticked when there is at least one item and each item on this page is ticked. An
// empty list leaves it clear, and an item whose tick can't be read counts as not ticked. The loop
// stops at the first such item.
void CActivityCentrePage::UpdateHeaderCheck() {
    const int items = m_list.GetItemCount();
    bool all = items > 0;
    for (int item = 0; item < items && all; ++item) {
        BOOL checked = FALSE;
        all = m_list.GetItemCheck(item, checked) && checked;
    }
    if (m_list.m_checkHeader.GetSafeHwnd())
        m_list.m_checkHeader.SetCheckState(all ? 1 : 0);
}

LRESULT CActivityCentrePage::OnReload(WPARAM, LPARAM lParam) {
    // Other values of lParam skip the collecting and just refill the list from the rows already
    // held.
    if (lParam == 1) {
        // A page that is being destroyed must not start another worker.
        if (m_bClosing)
            return 0;
        // The choice is read here and captured by value, so the work itself doesn't have to touch
        // the combo box. No selection gives 0, which stands for all connections.
        const int item = m_comboNas.GetCurSel();
        const UINT id = item == CB_ERR ? 0 : static_cast<UINT>(m_comboNas.GetItemData(item));
        RunWorker([this, id] {
            IMainWindowService* window = TelvaGetMainWindow();
            if (!window)
                return;
            // The walk keeps each connection while it is read, also if it is removed meanwhile.
            window->AskConnections([&](IConnectionService* connection) {
                // With an ID chosen, other connections are passed over and the match returns TRUE
                // once it is read. With 0, FALSE is returned after each connection, so the walk
                // goes on through all of them.
                if (id && connection->GetConnectionID() != id)
                    return FALSE;
                CollectFrom(*connection);
                return id ? TRUE : FALSE;
            });
        });
        // CollectFrom gathers inside the worker; the result is taken over here, outside it, before
        // Redisplay reads the rows.
        TakeCollected();
    }
    Redisplay();
    return 0;
}

void CActivityCentrePage::RunWorker(const std::function<void()>& work) {
    // m_pWaitDlg is passed along so that OnWorkerDone and OnDestroy can reach the wait box and end
    // it.
    centreui::RunWorker(*this, work, kWorkerFirstWaitMs, TelvaLoadString(IDS_PLEASE_WAIT), m_pWaitDlg);
}

LRESULT CActivityCentrePage::OnWorkerDone(WPARAM, LPARAM) {
    // There may be no wait box on screen at this point, so both the pointer and its window are
    // tested.
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

void CActivityCentrePage::RunAction(
    const std::function<void(ISessionService&, const CentreActionItem&)>& act) {
    // Exactly the rows the button counted: ticked and passing the search, on any page.
    std::vector<CentreActionItem> items;
    for (int row = 0; row < RowCount(); ++row)
        if (RowChecked(row) && Passes(row))
            items.push_back(ActionItem(row));
    // The worker gets its own copy of the items, so it doesn't depend on the page's rows or ticks
    // while it runs. Each item names its connection and session by ID, and both are looked up
    // afresh; if either is no longer found, that item is passed over and the next one follows.
    RunWorker([items, act] {
        IMainWindowService* window = TelvaGetMainWindow();
        if (!window)
            return;
        for (const CentreActionItem& item : items) {
            // The walk keeps the connection and AskSessions the pair while it acts, also if
            // either is taken out meanwhile.
            window->AskConnections([&](IConnectionService* connection) {
                if (connection->GetConnectionID() != item.unConnectionID)
                    return FALSE;
                connection->AskSessions([&](ISessionService* session) {
                    if (!session || session->GetSessionID() != item.unSessionID)
                        return FALSE;
                    act(*session, item);
                    return TRUE;
                });
                return TRUE;
            });
        }
    });
    // The action may have changed what the centre should list, so the rows are collected again
    // rather than just redrawn.
    PostReload(TRUE);
}

// ---- the search

void CActivityCentrePage::SetSearchButton(int kind) {
    centreui::SetSearchButton(m_editSearch, kind);
}

LRESULT CActivityCentrePage::OnSearch(WPARAM, LPARAM) {
    // The hint with no filter in force means that there is nothing to search for.
    if (!m_editSearch.GetSafeHwnd() || (!m_bUserText && m_strFilter.IsEmpty()))
        return 0;
    CString text = TelvaSearchBoxText(m_editSearch, m_bUserText);
    // The filter is kept in lower case, so "Report" after "report" counts as the same search and
    // causes no reload.
    text.MakeLower();
    if (text == m_strFilter)
        return 0;
    m_strFilter = text;
    SetSearchButton(m_strFilter.IsEmpty() ? CBtnCtrl::KindSearch : CBtnCtrl::KindClear);
    PostReload(FALSE);
    return 0;
}

LRESULT CActivityCentrePage::OnClearSearch(WPARAM wParam, LPARAM lParam) {
    if (m_strFilter.IsEmpty())
        return 0;
    CString text = TelvaSearchBoxText(m_editSearch, m_bUserText);
    text.MakeLower();
    // Text that differs from the filter in force is a new search, not a wish to clear. With the
    // filter "abc", a box holding "abcd" searches for "abcd", while one still holding "abc" is
    // cleared.
    if (text != m_strFilter)
        return OnSearch(wParam, lParam);
    m_strFilter.Empty();
    SetSearchButton(CBtnCtrl::KindSearch);
    TelvaSearchBoxCleared(m_editSearch, m_bUserText);
    PostReload(FALSE);
    return 0;
}

void CActivityCentrePage::OnSearchFocus() {
    TelvaSearchBoxEnter(m_editSearch, m_bUserText);
}

void CActivityCentrePage::OnSearchLeft() {
    TelvaSearchBoxLeave(m_editSearch, m_bUserText);
}

BOOL CActivityCentrePage::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        if (pMsg->hwnd == m_editPage.GetSafeHwnd()) {
            if (m_pager.EnterPageBox(m_editPage))
                PostReload(FALSE);
            // Return is used up here even when EnterPageBox gives false; passed on, it could press
            // the dialog's default button and close the centre.
            return TRUE;
        }
        if (pMsg->hwnd == m_editSearch.GetSafeHwnd()) {
            // Return does what the button in the box would do at that moment. While it is the
            // clear button, OnClearSearch still turns to a search if the text has been edited.
            const bool clear =
                m_editSearch.m_pButton && m_editSearch.m_pButton->m_nKind == CBtnCtrl::KindClear;
            PostMessage(clear ? WM_TELVA_SEARCH_EDIT_CLEAR : WM_TELVA_SEARCH_EDIT_SEARCH, 0, clear ? 2 : 1);
            return TRUE;
        }
    }
    return CTelvaPage::PreTranslateMessage(pMsg);
}

// ---- sorting and ticks

LRESULT CActivityCentrePage::OnSort(WPARAM, LPARAM lParam) {
    const int key = static_cast<int>(lParam);
    // The key also indexes m_sortFlags, so a value out of range must stop here.
    if (key < 1 || key > LastSortKey())
        return 0;
    m_nSortKey = key;
    // Each column keeps its own direction. Choosing column 2, then 3, then 2 again turns column 2
    // twice, which brings it back to its first direction, and column 3 once.
    m_sortFlags[key] = !m_sortFlags[key];
    Redisplay();
    return 0;
}

LRESULT CActivityCentrePage::OnRowCheck(WPARAM, LPARAM lParam) {
    // lParam points to an int array: element 0 is the list item and element 2 its new tick. The
    // array is read during this call, so the sender has to keep it alive until the handler
    // returns.
    const auto* values = reinterpret_cast<const int*>(lParam);
    if (!values || values[0] < 0 || values[0] >= m_list.GetItemCount())
        return 0;
    const int row = static_cast<int>(m_list.GetItemData(values[0]));
    if (row >= 0 && row < RowCount())
        SetRowChecked(row, values[2] ? TRUE : FALSE);
    // One tick can complete or break the full set on the page, so the header follows it, as do the
    // action buttons.
    UpdateHeaderCheck();
    UpdateActions();
    return 0;
}

LRESULT CActivityCentrePage::OnHeaderCheck(WPARAM, LPARAM lParam) {
    // Acts on the items of the page on show; rows on other pages keep their ticks. Items already
    // in the wanted state are skipped, and for the rest both the item and its row are changed so
    // that they stay equal.
    const BOOL wanted = lParam == 1;
    for (int item = 0; item < m_list.GetItemCount(); ++item) {
        BOOL checked = FALSE;
        if (!m_list.GetItemCheck(item, checked) || checked == wanted)
            continue;
        m_list.SetItemCheck(item, wanted);
        const int row = static_cast<int>(m_list.GetItemData(item));
        if (row >= 0 && row < RowCount())
            SetRowChecked(row, wanted);
    }
    UpdateActions();
    return 0;
}

// ---- the pager

void CActivityCentrePage::OnFirst() {
    // The four pager buttons ask for a reload when the pager's call returns true; otherwise the
    // list stays as it is.
    if (m_pager.GoFirst())
        PostReload(FALSE);
}

void CActivityCentrePage::OnPrevious() {
    if (m_pager.GoPrevious())
        PostReload(FALSE);
}

void CActivityCentrePage::OnNext() {
    if (m_pager.GoNext())
        PostReload(FALSE);
}

void CActivityCentrePage::OnLast() {
    if (m_pager.GoLast())
        PostReload(FALSE);
}

void CActivityCentrePage::OnRefresh() {
    CString text;
    m_editPage.GetWindowText(text);
    // A number typed into the page box but not confirmed with Return is also taken into account,
    // measured against the page count of the last display.
    m_pager.m_nCurrentPage = CActivityPager::RefreshPageFromBox(text, m_pager.m_nPageCount);
    PostReload(TRUE);
}

void CActivityCentrePage::OnRowsPerPage() {
    const int rows = CActivityPager::SelectedRowsPerPage(m_comboRowsPerPage);
    m_pager.m_nRowsPerPage = rows;
    // Another page size moves rows to other pages, so the old page number loses its meaning. The
    // 150th row is on page 2 at 100 rows per page but on page 3 at 50.
    m_pager.m_nCurrentPage = 1;
    m_editPage.SetWindowText(L"1");
    PostReload(FALSE);
    CActivityPager::WriteSelFileNumber(rows);
}

void CActivityCentrePage::OnNasChosen() {
    PostReload(TRUE);
}

void CActivityCentrePage::OnHelpLink(NMHDR*, LRESULT* pResult) {
    ::ShellExecuteW(m_hWnd, L"open", HelpAddress(), nullptr, nullptr, SW_SHOWNORMAL);
    if (pResult)
        *pResult = 0;
}

void CActivityCentrePage::OnOK() {
    // The page doesn't end itself: the host receives IDOK as if its own button had been pressed
    // and ends with that result. Posting lets this handler return before the host starts to take
    // the page down.
    if (m_pHost && m_pHost->GetSafeHwnd())
        m_pHost->PostMessage(WM_COMMAND, IDOK, 0);
}

void CActivityCentrePage::OnDestroy() {
    // Set before anything else, so that a reload arriving during the steps below doesn't begin
    // collecting.
    m_bClosing = TRUE;
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->UnregisterOpenDialog(m_hWnd);
    // The child windows still exist while the page handles WM_DESTROY, so the list can be emptied
    // here, before the pictures it uses are deleted.
    m_list.ResetItems();
    m_rowImages.DeleteImageList();
    CTelvaPage::OnDestroy();
}

// ---- layout and drawing

void CActivityCentrePage::Layout() {
    // A help text longer than its place moves everything below it down.
    if (CWnd* help = GetDlgItem(IDC_CENTRE_HELP)) {
        CRect place = ChildRectOf(*this, help);
        CString text;
        help->GetWindowText(text);
        // The link tags are not displayed, so they are removed before measuring; left in, they
        // would make the text seem longer than it is.
        text.Replace(L"<a>", L"");
        text.Replace(L"</a>", L"");
        CClientDC dc(help);
        CFont* old = dc.SelectObject(help->GetFont());
        CRect measured(0, 0, place.Width(), 0);
        // With these flags nothing is drawn: the text is wrapped at the given width and the
        // rectangle's height grows to fit. This needs the control's own font in the DC.
        dc.DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
        dc.SelectObject(old);
        // If the place is 40 high and the text needs 56, grow is 16: the help text becomes 16
        // taller and each other child except the title moves down by 16. A text that fits changes
        // nothing.
        const int grow = measured.Height() - place.Height();
        if (grow > 0) {
            place.bottom += grow;
            help->MoveWindow(&place);
            for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
                const int id = child->GetDlgCtrlID();
                if (id == IDC_CENTRE_HELP || id == IDC_CENTRE_TITLE)
                    continue;
                CRect r = ChildRectOf(*this, child);
                r.OffsetRect(0, grow);
                child->MoveWindow(&r);
            }
        }
    }
    CRect client;
    GetClientRect(&client);
    LayoutActionButtons();
    // The search label as wide as its text, the box right beside it.
    if (CWnd* label = GetDlgItem(IDC_CENTRE_SEARCH_LABEL)) {
        CString text;
        label->GetWindowText(text);
        CClientDC dc(label);
        CFont* old = dc.SelectObject(label->GetFont());
        const int width = dc.GetTextExtent(text).cx;
        dc.SelectObject(old);
        CRect r = ChildRectOf(*this, label);
        // At scale 1 a text 50 wide puts the label from 35 to 85 and starts the box at 95; the box
        // keeps its width.
        r.left = TelvaScaled(35);
        r.right = r.left + width;
        label->MoveWindow(&r);
        CRect box = ChildRectOf(*this, &m_editSearch);
        const int boxWidth = box.Width();
        box.left = r.right + TelvaScaled(10);
        box.right = box.left + boxWidth;
        m_editSearch.MoveWindow(&box);
    }
    // Read after the help text may have pushed the controls down, so the page height set from it
    // below includes that shift.
    CRect close = ChildRectOf(*this, &m_btnClose);
    const int width = close.Width();
    close.right = client.right - TelvaScaled(35);
    close.left = close.right - width;
    m_btnClose.MoveWindow(&close);
    // The page ends 35 pixels below Close.
    CRect page;
    GetWindowRect(&page);
    SetWindowPos(nullptr, 0, 0, page.Width(), close.bottom + 35, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HBRUSH CActivityCentrePage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor);
    // The page's own background request comes with the page itself as pWnd; 0 sends it to the
    // default case, whatever ID the page window has.
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    const HBRUSH hollow = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    switch (id) {
    case IDC_CENTRE_SEARCH:
        // The colour follows m_bUserText, so the hint looks paler than typed text. The edit box
        // gets a real brush, not the hollow one of the labels, because it must wipe out old
        // characters as its text changes.
        pDC->SetTextColor(m_bUserText ? kDarkText : kPlaceholder);
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    case IDC_CENTRE_TITLE:
    case IDC_CENTRE_SEARCH_LABEL:
        pDC->SetTextColor(kDarkText);
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    case IDC_CENTRE_PAGE_LABEL:
    case IDC_CENTRE_PAGE_COUNT:
    case IDC_CENTRE_NAS_LABEL:
    case IDC_CENTRE_SHOW_LABEL:
    case IDC_CENTRE_COUNTER:
        pDC->SetTextColor(kGreyText);
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    case IDC_CENTRE_HELP:
        pDC->SetTextColor(kHelpText);
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    default:
        break;
    }
    return ControlColours(pDC, nCtlColor, RGB(0, 0, 0), m_brBackground, base);
}

BOOL CActivityCentrePage::OnEraseBkgnd(CDC* pDC) {
    CTelvaPage::OnEraseBkgnd(pDC);
    CRect list = ChildRectOf(*this, &m_list);
    // The frame is drawn on the page, one pixel outside the list, where the list's own painting
    // doesn't cover it. A list from (35, 120) to (735, 420) gets a frame from (34, 119) to (736,
    // 421).
    list.InflateRect(1, 1);
    CBrush frame(kListFrame);
    pDC->FrameRect(&list, &frame);
    return TRUE;
}
