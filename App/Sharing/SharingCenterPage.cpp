// The sharing centre's page: its controls, its views and the list it builds from the items
// the last refresh read.
#include "SharingCenterPage.h"

#include "CentreControls.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "SharingCenterResource.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "ShellInfo.h"
#include "WinApp.h"

using namespace telvaprompt;

namespace {

// The wait handed to the shared worker helper with the "please wait" text, in milliseconds.
constexpr DWORD kWorkerFirstWaitMs = 100;
constexpr COLORREF kText = RGB(47, 47, 47);
constexpr COLORREF kTitle = RGB(51, 51, 51);
constexpr COLORREF kLine = RGB(221, 221, 221);
constexpr COLORREF kUnderline = RGB(26, 100, 225);
// Widest a name may be drawn in the list, in the units of the device context's text extent;
// FitName shortens longer ones.
constexpr int kMaxNameWidth = 500;

// Returns what follows the last separator. Without one, ReverseFind gives -1 and the cut starts at
// 0, so the whole text comes back. "/home/docs" gives "docs", while a text ending in the separator
// gives an empty string, which the callers treat as no name.
CString AfterLast(const CString& text, wchar_t separator) {
    return text.Mid(text.ReverseFind(separator) + 1);
}

} // namespace

// ---- the title row

BEGIN_MESSAGE_MAP(CTitleCtrl, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CTitleCtrl::OnCustomDraw)
END_MESSAGE_MAP()

void CTitleCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    CDC* dc = CDC::FromHandle(draw->nmcd.hdc);
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: {
        CRect client;
        GetClientRect(&client);
        dc->FillSolidRect(&client, RGB(255, 255, 255));
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    }
    case CDDS_ITEMPREPAINT:
        *pResult = CDRF_NOTIFYSUBITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const int row = static_cast<int>(draw->nmcd.dwItemSpec);
        CRect cell;
        GetSubItemRect(row, draw->iSubItem, LVIR_BOUNDS, cell);
        // For sub-item 0 the list control reports the bounds of the entire row, so the cell is
        // ended where column 1 begins. Otherwise the heading's fill and its ellipsis would reach
        // across the actions column.
        if (draw->iSubItem == 0) {
            CRect next;
            if (GetSubItemRect(row, 1, LVIR_BOUNDS, next))
                cell.right = next.left;
        }
        dc->FillSolidRect(&cell, RGB(255, 255, 255));
        dc->SetTextColor(RGB(102, 102, 102));
        dc->SetBkMode(TRANSPARENT);
        CRect text(cell.left + 10, cell.top + Scaled(1), cell.right - 5, cell.bottom);
        dc->DrawText(GetItemText(row, draw->iSubItem), &text,
                     DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        *pResult = CDRF_DODEFAULT;
    }
}

// ---- the page

BEGIN_MESSAGE_MAP(CSharingCenterPage, CTelvaPage)
ON_MESSAGE(WM_SHARING_FIRST_REFRESH, &CSharingCenterPage::OnFirstRefresh)
ON_MESSAGE(WM_SHARING_FULL_REFRESH, &CSharingCenterPage::OnFullRefresh)
ON_MESSAGE(WM_SHARING_FILL_LIST, &CSharingCenterPage::OnFillList)
ON_MESSAGE(WM_SHARING_CLOSE_WAIT, &CSharingCenterPage::OnCloseWaitDlg)
ON_MESSAGE(WM_SHARING_SHOW_WAIT, &CSharingCenterPage::OnShowWaitDlg)
ON_MESSAGE(WM_SHARING_REMOVE_REQUEST, &CSharingCenterPage::OnRemoveRequest)
ON_MESSAGE(WM_SHARING_EVENT_ACTION, &CSharingCenterPage::OnEventAction)
ON_BN_CLICKED(IDC_SHARING_TAB_TEAM, &CSharingCenterPage::OnTeamFolderTab)
ON_BN_CLICKED(IDC_SHARING_TAB_LINK, &CSharingCenterPage::OnShareLinkTab)
ON_BN_CLICKED(IDC_SHARING_WITH_PEOPLE, &CSharingCenterPage::OnSharingWithPeople)
ON_BN_CLICKED(IDC_SHARING_WITH_ME, &CSharingCenterPage::OnSharedWithMe)
ON_BN_CLICKED(IDC_SHARING_REFRESH, &CSharingCenterPage::OnRefresh)
ON_CBN_SELCHANGE(IDC_SHARING_NAS, &CSharingCenterPage::OnNasChange)
ON_NOTIFY(LVN_DELETEITEM, IDC_SHARING_LIST, &CSharingCenterPage::OnDeleteItem)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSharingCenterPage::CSharingCenterPage(IConnectionService* connection, BOOL sharedWithMe, CWnd* host,
                                       IPromptDialogService* dialogs)
    : CTelvaPage(IDD_SHARING_CENTER_PAGE, host), m_pConnection(connection), m_bSharedWithMe(sharedWithMe),
      m_pHost(host), m_pDialogs(dialogs) {
    // The worker gets a pointer to this block and nothing else, so the way back to the page has to
    // be inside it.
    m_ItemInfoParam.pPage = this;
}

CSharingCenterPage::~CSharingCenterPage() {
    for (CFont* font : {&m_fontText, &m_fontBold, &m_fontTitle, &m_fontHeadline})
        font->DeleteObject();
    m_brWhite.DeleteObject();
}

void CSharingCenterPage::DoDataExchange(CDataExchange* pDX) {
    CTelvaPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SHARING_LIST, m_list);
    DDX_Control(pDX, IDC_SHARING_TITLE_ROW, m_title);
    DDX_Control(pDX, IDC_SHARING_NAS, m_comboNas);
    DDX_Control(pDX, IDOK, m_btnClose);
    DDX_Control(pDX, IDC_SHARING_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_SHARING_TAB_TEAM, m_btnTeamTab);
    DDX_Control(pDX, IDC_SHARING_TAB_LINK, m_btnLinkTab);
    DDX_Control(pDX, IDC_SHARING_EMPTY_PICTURE, m_btnEmptyPicture);
    DDX_Control(pDX, IDC_SHARING_EMPTY_LINE, m_lineEmpty);
}

// Null while no wait box is up, and also while the box object exists but its window has not been
// created.
HWND CSharingCenterPage::WaitBoxWindow() const {
    return m_pWaitDlg ? m_pWaitDlg->GetSafeHwnd() : nullptr;
}

BOOL CSharingCenterPage::OnInitDialog() {
    // The base call runs the data exchange that attaches the control members, so it has to come
    // before any use of m_list, m_title or the buttons.
    CTelvaPage::OnInitDialog();
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    // The radio choice must be set early: the width adjustment below, the empty view and the first
    // refresh take their direction from it or from the same flag.
    CheckDlgButton(m_bSharedWithMe ? IDC_SHARING_WITH_ME : IDC_SHARING_WITH_PEOPLE, BST_CHECKED);

    m_btnEmptyPicture.SetImage(
        static_cast<HBITMAP>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_SHARING_NOTHING),
                                          IMAGE_BITMAP, Scaled(40), Scaled(37), 0)));
    m_btnEmptyPicture.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnEmptyPicture.m_bTransparent = TRUE;
    m_btnClose.SizeToText();
    m_btnRefresh.SizeToText();
    // Fills the NAS box before MemberDetails is asked, because that answer depends on the
    // connection selected in the box.
    RefreshConnectionList();

    // Width before DPI scaling: 125 when the connection lists folder members, else 90. The title
    // row's second column and the list's button area share this number and must stay equal, or
    // heading and buttons drift apart.
    m_nActionColumnWidth = MemberDetails() ? 125 : 90;
    m_title.SetExtendedStyle(m_title.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    CRect titleRect;
    m_title.GetClientRect(&titleRect);
    m_title.InsertColumn(0, L"", LVCFMT_LEFT, titleRect.Width() - Scaled(m_nActionColumnWidth));
    m_title.InsertColumn(1, L"", LVCFMT_LEFT, Scaled(m_nActionColumnWidth));
    // One inserted row carries both headings; the tab handlers later replace just the text of its
    // first cell.
    m_title.InsertItem(0, TelvaLoadString(IDS_SHARING_SHARED_TEAM_FOLDERS));
    m_title.SetItemText(0, 1, TelvaLoadString(IDS_SHARING_ACTIONS));

    const int side = Scaled(48);
    m_images.Create(side, side, ILC_COLOR32 | ILC_MASK, 10, 10);
    m_list.InsertColumn(0, TelvaLoadString(IDS_SHARING_FOLDER_NAME), LVCFMT_LEFT, 80);
    m_list.InsertColumn(1, TelvaLoadString(IDS_SHARING_DESCRIPTION), LVCFMT_LEFT, 50);
    m_list.InsertColumn(2, TelvaLoadString(IDS_SHARE_COLUMN_STATUS), LVCFMT_LEFT, 50);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // In tile view the columns are not laid out side by side, so the widths given above matter
    // little; a tile shows the name and below it the columns that OnFillList names for the row.
    m_list.SetView(LV_VIEW_TILE);
    CRect listRect;
    m_list.GetClientRect(&listRect);
    LVTILEVIEWINFO tile{};
    tile.cbSize = sizeof(tile);
    tile.dwMask = LVTVIM_TILESIZE | LVTVIM_COLUMNS;
    tile.dwFlags = LVTVIF_FIXEDSIZE;
    // Tiles have a fixed size and are 150 pixels narrower than the list, which leaves room at the
    // right.
    tile.sizeTile = {listRect.Width() - 150, Scaled(80)};
    tile.cLines = 3;
    m_list.SetTileViewInfo(&tile);
    m_list.SetImageList(&m_images, LVSIL_NORMAL);
    m_list.m_nActionColumnWidth = m_nActionColumnWidth;
    m_list.m_bHideScrollBars = 0;
    m_list.m_nBarsToHide = 3;

    m_btnTeamTab.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnLinkTab.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_nViewMode = 0;
    SetDlgItemText(IDC_SHARING_EMPTY_HEADLINE, TelvaLoadString(IDS_SHARING_NO_TEAM_FOLDER));
    SetDlgItemText(IDC_SHARING_EMPTY_TEXT, TelvaLoadString(IDS_SHARING_TEAM_FOLDER_HINT));

    // The fonts have to exist and be assigned before Layout, which measures the texts with them to
    // size the radio buttons and tabs.
    MakeTahoma(m_fontText, 13);
    centreui::MakeFont(m_fontBold, 13, FW_BOLD);
    MakeTahoma(m_fontTitle, 18);
    centreui::MakeFont(m_fontHeadline, 14, FW_BOLD);
    for (UINT id : {IDC_SHARING_WITH_PEOPLE, IDC_SHARING_WITH_ME, IDC_SHARING_EMPTY_TEXT,
                    IDC_SHARING_TYPE_LABEL, IDC_SHARING_TAB_LINK})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText);
    m_title.SetFont(&m_fontText);
    m_list.SetFont(&m_fontBold);
    m_btnTeamTab.SetFont(&m_fontBold);
    if (CWnd* title = GetDlgItem(IDC_SHARING_TITLE))
        title->SetFont(&m_fontTitle);
    if (CWnd* headline = GetDlgItem(IDC_SHARING_EMPTY_HEADLINE))
        headline->SetFont(&m_fontHeadline);
    m_lineEmpty.m_clrLine = kLine;

    Layout();
    UpdateEmptyView();
    // The width was chosen above from the connection alone. The "shared with me" view uses the
    // narrow column even where member details are supported, so it is corrected here once the
    // title row exists.
    if (m_bSharedWithMe && MemberDetails())
        ApplyActionColumnWidth(90);
    // Posted rather than called, so that the dialog finishes its initialisation before the read
    // starts.
    PostMessage(WM_SHARING_FIRST_REFRESH);
    return TRUE;
}

// Sizes a tab to its text and places it at x, then moves x to the tab's right edge for the next
// one. With x = 35 and a text 60 wide, the tab runs from 35 to 125 and x becomes 125. The button's
// own font is measured, so a caller changing the bold tab must set the fonts first.
void CSharingCenterPage::LayoutTabButton(UINT id, int& x, BOOL underline) {
    CWnd* button = GetDlgItem(id);
    if (!button)
        return;
    CString text;
    button->GetWindowText(text);
    CClientDC dc(button);
    CFont* old = dc.SelectObject(button->GetFont());
    const CSize extent = dc.GetTextExtent(text);
    dc.SelectObject(old);
    CRect at = RectOf(*this, static_cast<int>(id));
    const int top = at.top;
    at = CRect(x, top, x + extent.cx + 30, top + extent.cy + 30);
    button->MoveWindow(&at);
    // Just the selected tab passes underline; the line control takes that tab's left edge and
    // width but keeps its own height and position. OnPaint fills the rectangle found there.
    if (underline)
        if (CWnd* line = GetDlgItem(IDC_SHARING_TAB_LINE)) {
            CRect bar = RectOf(*this, IDC_SHARING_TAB_LINE);
            line->SetWindowPos(nullptr, at.left, bar.top, at.Width(), bar.Height(),
                               SWP_NOZORDER | SWP_NOACTIVATE);
        }
    x = at.right;
}

// Places the bottom buttons, the type row and the tabs from measured texts. It can be run again
// after each tab change, since positions are computed from the client area or from the controls'
// present rectangles and do not add up over repeated calls.
void CSharingCenterPage::Layout() {
    CRect client;
    GetClientRect(&client);
    const int margin = Scaled(35);
    CRect close = RectOf(*this, IDOK);
    // The offset is the wanted edge minus the present one, which keeps the button's size. With a
    // client width of 800, a margin of 35 and a right edge at 700, the button moves 65 to the
    // right.
    close.OffsetRect(client.right - margin - close.right, client.bottom - Scaled(25) - close.bottom);
    m_btnClose.MoveWindow(&close);
    CRect refresh = RectOf(*this, IDC_SHARING_REFRESH);
    refresh.OffsetRect(margin - refresh.left, close.top - refresh.top);
    m_btnRefresh.MoveWindow(&refresh);
    // The type row.
    int x = margin;
    for (UINT id : {IDC_SHARING_TYPE_LABEL, IDC_SHARING_WITH_PEOPLE, IDC_SHARING_WITH_ME}) {
        CWnd* control = GetDlgItem(id);
        if (!control)
            continue;
        CString text;
        control->GetWindowText(text);
        CClientDC dc(control);
        CFont* old = dc.SelectObject(&m_fontText);
        const CSize extent = dc.GetTextExtent(text);
        dc.SelectObject(old);
        CRect at = RectOf(*this, static_cast<int>(id));
        // The radio buttons get extra width beyond their text for the check circle; the label has
        // none and takes its text width alone.
        const int width = id == IDC_SHARING_TYPE_LABEL ? extent.cx : extent.cx + Scaled(40);
        at = CRect(x, at.top, x + width, at.top + Scaled(20));
        control->MoveWindow(&at);
        x = at.right + Scaled(10);
    }
    // The first tab is put back at its own left edge, so it stays in place on repeated calls, and
    // the second follows it with a gap of one pixel.
    int tab = RectOf(*this, IDC_SHARING_TAB_TEAM).left;
    LayoutTabButton(IDC_SHARING_TAB_TEAM, tab, m_nViewMode == 0);
    tab += 1;
    LayoutTabButton(IDC_SHARING_TAB_LINK, tab, m_nViewMode == 1);
}

// Looks the connection up by id in the main window's present list at each call instead of keeping
// a pointer from the box. A connection that has left that list therefore yields null, and callers
// must be ready for it.
IConnectionService* CSharingCenterPage::SelectedConnection() const {
    const UINT id = SelectedConnectionID();
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window)
        return nullptr;
    for (IConnectionService* connection : window->GetConnections())
        if (connection && connection->GetConnectionID() == id)
            return connection;
    return nullptr;
}

// Returns 0 when nothing is selected in the box; the worker's parameter block then carries that 0
// as its connection id.
UINT CSharingCenterPage::SelectedConnectionID() const {
    const int item = m_comboNas.GetCurSel();
    return item == CB_ERR ? 0 : static_cast<UINT>(m_comboNas.GetItemData(item));
}

BOOL CSharingCenterPage::MemberDetails() const {
    IConnectionService* connection = SelectedConnection();
    return connection && connection->IsSupportSyncServer402();
}

// Decides which of the two record lists feeds the team-folder view: m_TeamFolders when true,
// m_Events when false. BuildItemImages and OnFillList must reach the same answer, since images and
// rows are matched by index.
BOOL CSharingCenterPage::NewerInterface() const {
    IConnectionService* connection = SelectedConnection();
    return connection && connection->IsTeamFolderEnabled();
}

void CSharingCenterPage::RefreshConnectionList() {
    centreui::FillNasBox(m_comboNas, m_pConnection, false);
    m_comboNas.AdjustItemHeights();
}

// Takes an unscaled width and gives it to the list and the title row together. The two fields are
// set even if the title row has no window yet; the columns are changed only when it has one.
// Column 0 gets the rest of the row, so both columns together fill it.
void CSharingCenterPage::ApplyActionColumnWidth(int width) {
    m_nActionColumnWidth = width;
    m_list.m_nActionColumnWidth = width;
    if (!m_title.GetSafeHwnd())
        return;
    CRect row;
    m_title.GetClientRect(&row);
    m_title.SetColumnWidth(0, row.Width() - Scaled(width));
    m_title.SetColumnWidth(1, Scaled(width));
}

// ---- refresh

void CSharingCenterPage::RunWorker(const std::function<void()>& work) {
    // The flag covers the whole helper call, during which m_pWaitDlg may be set through the
    // reference passed in.
    m_bBusy = TRUE;
    centreui::RunWorker(*this, work, kWorkerFirstWaitMs, TelvaLoadString(IDS_PLEASE_WAIT), m_pWaitDlg);
    m_bBusy = FALSE;
}

void CSharingCenterPage::StartItemInfoThread() {
    // A refresh message can still be waiting in the queue when the page starts to close; it must
    // not start a new read then.
    if (m_bClosing)
        return;
    // Both marks are cleared before each read. UpdateEmptyView uses them to tell "read, and there
    // is nothing" from "nothing could be read".
    m_ItemInfoParam.bTeamFolderRead = 0;
    m_ItemInfoParam.bLinksRead = 0;
    // The selector uses the same numbers as a row's type: 8 for items shared with the user, 4 for
    // those the user shares.
    m_ItemInfoParam.nViewSelector = IsDlgButtonChecked(IDC_SHARING_WITH_ME) == BST_CHECKED ? 8 : 4;
    m_ItemInfoParam.pPage = this;
    m_ItemInfoParam.unConnectionID = SelectedConnectionID();
    ::InterlockedExchange(&m_bStop, 0);
    ++m_nRefreshes;
    // The lambda copies a pointer to a member of the page, not to a local, so the block does not
    // go away when this method returns.
    ItemInfoThreadParam* param = &m_ItemInfoParam;
    RunWorker([param] { GetItemInfoThreadProc(param); });
}

LRESULT CSharingCenterPage::OnFirstRefresh(WPARAM, LPARAM) {
    StartItemInfoThread();
    return 0;
}

// Differs from the first refresh in marking the links as pending before the same read is started.
LRESULT CSharingCenterPage::OnFullRefresh(WPARAM, LPARAM) {
    ::InterlockedExchange(&m_bLinksPending, 1);
    ::InterlockedExchange(&m_bStop, 1);
    StartItemInfoThread();
    return 0;
}

LRESULT CSharingCenterPage::OnCloseWaitDlg(WPARAM, LPARAM) {
    // The wait box ends as soon as there is one; a worker that ended before any was made
    // leaves nothing to end.
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd()) {
        ++m_nWaitBoxes;
        m_pWaitDlg->EndDialog(IDOK);
    }
    return 0;
}

LRESULT CSharingCenterPage::OnShowWaitDlg(WPARAM, LPARAM) {
    // One wait box at a time: the pointer is set exactly while a box is shown, so a second request
    // finds it and returns.
    if (m_pWaitDlg)
        return 0;
    CWaitDlg wait(this, nullptr, FALSE);
    wait.SetMessage(TelvaLoadString(IDS_WAITING));
    // The box lives on this stack frame. The pointer is published before DoModal, whose message
    // loop lets OnCloseWaitDlg or OnDestroy end the box, and is cleared straight after, before the
    // object goes out of scope.
    m_pWaitDlg = &wait;
    wait.DoModal();
    m_pWaitDlg = nullptr;
    return 0;
}

void CSharingCenterPage::OnRefresh() {
    // The id is remembered before the box is refilled, because the refill may change entries and
    // selection. Afterwards the entry with that id is selected again; if it is gone, the selection
    // made by the refill stands.
    const UINT id = SelectedConnectionID();
    if (IConnectionService* connection = SelectedConnection())
        m_pConnection = connection;
    RefreshConnectionList();
    for (int i = 0; i < m_comboNas.GetCount(); ++i)
        if (static_cast<UINT>(m_comboNas.GetItemData(i)) == id)
            m_comboNas.SetCurSel(i);
    PostMessage(WM_SHARING_FULL_REFRESH);
}

void CSharingCenterPage::OnNasChange() {
    // The visibility test matters in the link view: that view hides the radio buttons but leaves
    // them checked, so the check alone would wrongly choose the wide column there.
    const BOOL people = GetDlgItem(IDC_SHARING_WITH_PEOPLE)->IsWindowVisible() &&
                        IsDlgButtonChecked(IDC_SHARING_WITH_PEOPLE) == BST_CHECKED;
    ApplyActionColumnWidth(people && MemberDetails() ? 125 : 90);
    // Another NAS needs its own data, hence a full refresh, whereas changing a tab or a radio
    // button merely fills the list again from what was read.
    PostMessage(WM_SHARING_FULL_REFRESH);
}

// ---- views

void CSharingCenterPage::OnTeamFolderTab() {
    for (UINT id : {IDC_SHARING_TYPE_LABEL, IDC_SHARING_WITH_PEOPLE, IDC_SHARING_WITH_ME})
        GetDlgItem(id)->ShowWindow(SW_SHOW);
    if (MemberDetails())
        ApplyActionColumnWidth(IsDlgButtonChecked(IDC_SHARING_WITH_ME) == BST_CHECKED ? 90 : 125);
    // View mode and tab fonts are set before Layout, which reads the mode for the underline and
    // the fonts for the tab widths.
    m_nViewMode = 0;
    m_btnTeamTab.SetFont(&m_fontBold);
    m_btnLinkTab.SetFont(&m_fontText);
    Layout();
    m_title.SetItemText(0, 0, TelvaLoadString(IDS_SHARING_SHARED_TEAM_FOLDERS));
    SetDlgItemText(IDC_SHARING_EMPTY_HEADLINE, TelvaLoadString(IDS_SHARING_NO_TEAM_FOLDER));
    SetDlgItemText(IDC_SHARING_EMPTY_TEXT, TelvaLoadString(IDS_SHARING_TEAM_FOLDER_HINT));
    // Frame, separator and underline are painted by the page itself, so moving the underline needs
    // a repaint of the page.
    Invalidate();
    PostMessage(WM_SHARING_FILL_LIST);
}

void CSharingCenterPage::OnShareLinkTab() {
    for (UINT id : {IDC_SHARING_TYPE_LABEL, IDC_SHARING_WITH_PEOPLE, IDC_SHARING_WITH_ME})
        GetDlgItem(id)->ShowWindow(SW_HIDE);
    // Link rows use the narrow action column. Where member details are missing the width is
    // already 90 and nothing has to change.
    if (MemberDetails())
        ApplyActionColumnWidth(90);
    m_nViewMode = 1;
    m_btnLinkTab.SetFont(&m_fontBold);
    m_btnTeamTab.SetFont(&m_fontText);
    Layout();
    m_title.SetItemText(0, 0, TelvaLoadString(IDS_SHARING_SHARED_LINKS));
    SetDlgItemText(IDC_SHARING_EMPTY_HEADLINE, TelvaLoadString(IDS_SHARING_NO_LINK));
    SetDlgItemText(IDC_SHARING_EMPTY_TEXT, TelvaLoadString(IDS_SHARING_LINK_HINT));
    Invalidate();
    PostMessage(WM_SHARING_FILL_LIST);
}

void CSharingCenterPage::OnSharingWithPeople() {
    // Both buttons are set explicitly, so exactly one is checked when the posted fill reads them
    // to filter the rows.
    CheckDlgButton(IDC_SHARING_WITH_PEOPLE, BST_CHECKED);
    CheckDlgButton(IDC_SHARING_WITH_ME, BST_UNCHECKED);
    if (MemberDetails())
        ApplyActionColumnWidth(125);
    PostMessage(WM_SHARING_FILL_LIST);
}

void CSharingCenterPage::OnSharedWithMe() {
    CheckDlgButton(IDC_SHARING_WITH_ME, BST_CHECKED);
    CheckDlgButton(IDC_SHARING_WITH_PEOPLE, BST_UNCHECKED);
    if (MemberDetails())
        ApplyActionColumnWidth(90);
    PostMessage(WM_SHARING_FILL_LIST);
}

// ---- the list

CString CSharingCenterPage::FitName(const CString& text) {
    CClientDC dc(this);
    return sharingcentre::FitTextWidth(
        text, kMaxNameWidth, [&dc](const CString& candidate) { return dc.GetTextExtent(candidate).cx; });
}

// Makes one image for each record of the present view, in record order, including records that
// OnFillList will skip. A row uses its record's index as its image index, so leaving out a single
// image would shift the icons of the rows after it.
void CSharingCenterPage::BuildItemImages() {
    m_images.SetImageCount(0);
    m_imageSources.clear();
    const int side = Scaled(48);
    // Adds an icon, or grows the image list by an empty slot when there is none, so the numbering
    // holds. The image list keeps its own copy, which is why the icon is destroyed here.
    // m_imageSources runs in parallel: a resource id, 0 for a shell icon, -1 for an empty slot.
    const auto addIcon = [this](HICON icon, int source) {
        m_imageSources.push_back(icon ? source : -1);
        if (icon) {
            m_images.Add(icon);
            ::DestroyIcon(icon);
        } else {
            m_images.SetImageCount(static_cast<UINT>(m_images.GetImageCount() + 1));
        }
    };
    if (m_nViewMode == 1) {
        HIMAGELIST shell = nullptr;
        ::SHGetImageList(SHIL_JUMBO, IID_IImageList, reinterpret_cast<void**>(&shell));
        for (const ShareLinkRecord& link : m_ShareLinks) {
            CString name = link.strLinkName.IsEmpty() ? AfterLast(link.strItemPath, L'/') : link.strLinkName;
            if (name.IsEmpty() || link.strItemPath.IsEmpty()) {
                addIcon(nullptr, -1);
            } else if (link.nMultiple) {
                addIcon(centreui::LoadIconAt(IDI_SHARING_MULTIPLE_LINK, Scaled(32), Scaled(32)),
                        IDI_SHARING_MULTIPLE_LINK);
            } else {
                SHFILEINFOW info{};
                const int dot = name.ReverseFind(L'.');
                // The shell is asked by file type alone, since the linked item need not exist
                // locally: "report.pdf" becomes "*.pdf", a name without a dot becomes "*".
                // SHGFI_USEFILEATTRIBUTES makes it go by this pattern and the given attribute
                // without looking at the disk.
                const CString pattern =
                    link.bIsFolder ? CString(L"folder") : L"*" + (dot >= 0 ? name.Mid(dot) : CString());
                ::SHGetFileInfoW(pattern, link.bIsFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL,
                                 &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
                addIcon(shell ? ::ImageList_GetIcon(shell, info.iIcon, ILD_NORMAL) : nullptr, 0);
            }
        }
        return;
    }
    const UINT folderIcon = TelvaUtils::IsWin11() ? IDI_SHARING_TEAM_FOLDER_11 : IDI_SHARING_TEAM_FOLDER;
    const size_t count = NewerInterface() ? m_TeamFolders.size() : m_Events.size();
    for (size_t i = 0; i < count; ++i)
        addIcon(centreui::LoadIconAt(folderIcon, side, side), static_cast<int>(folderIcon));
}

// Rebuilds the list from the records already in memory, without reading from the NAS. Images come
// first because rows refer to them by index; deleting the old rows frees their item records
// through OnDeleteItem.
LRESULT CSharingCenterPage::OnFillList(WPARAM, LPARAM) {
    ++m_nFills;
    BuildItemImages();
    m_list.DeleteAllItems();
    m_list.SetRedraw(FALSE);
    IConnectionService* connection = SelectedConnection();
    const BOOL memberDetails = connection && connection->IsSupportSyncServer402();
    // Inserts a row at the end and hands it the item record. Once the pointer is stored as item
    // data the row owns it, so the caller must not delete it afterwards.
    const auto addRow = [this](int image, const CString& name, const CString& second, const CString& third,
                               SharingCenterItem* item) {
        const int row = m_list.InsertItem(m_list.GetItemCount(), FitName(name), image);
        m_list.SetItemText(row, 1, second);
        m_list.SetItemText(row, 2, third);
        // Tells the tile to show columns 1 and 2, description and status, below the name.
        UINT columns[] = {1, 2};
        LVTILEINFO tile{sizeof(LVTILEINFO), row, 2, columns, nullptr};
        m_list.SetTileInfo(&tile);
        m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(item));
    };
    if (m_nViewMode == 1) {
        for (size_t i = 0; i < m_ShareLinks.size(); ++i) {
            const ShareLinkRecord& link = m_ShareLinks[i];
            const CString name =
                link.strLinkName.IsEmpty() ? AfterLast(link.strItemPath, L'/') : link.strLinkName;
            // The same test as in BuildItemImages, where such a link received an empty image. The
            // record is skipped before an item is allocated, so there is nothing to free.
            if (link.strItemPath.IsEmpty() || name.IsEmpty())
                continue;
            auto* item = new SharingCenterItem;
            item->nKind = 1;
            item->strSsid = link.strSsid;
            item->strDownloadLink = link.strDownloadLink;
            item->strCreator = link.strCreator;
            item->strNasID = link.strNodeID;
            item->strName = name;
            item->strPath = link.strItemPath;
            // Passes the record index, not the row number: if record 1 is skipped, record 2
            // becomes row 1 and still uses image 2.
            addRow(static_cast<int>(i), name, sharingcentre::LinkDescription(link.nMultiple),
                   sharingcentre::LinkStatusText(link.strDownloadLink), item);
        }
    } else if (m_nViewMode == 0) {
        const BOOL people = IsDlgButtonChecked(IDC_SHARING_WITH_PEOPLE) == BST_CHECKED;
        const BOOL me = IsDlgButtonChecked(IDC_SHARING_WITH_ME) == BST_CHECKED;
        const BOOL newer = connection && connection->IsTeamFolderEnabled();
        const CString slave = connection ? connection->GetSlaveID() : CString();
        const size_t count = newer ? m_TeamFolders.size() : m_Events.size();
        for (size_t i = 0; i < count; ++i) {
            auto* item = new SharingCenterItem;
            CString display, local;
            if (newer) {
                const TeamFolderRecord& f = m_TeamFolders[i];
                item->nType = f.nType;
                item->nStatus = f.nStatus;
                // Here the member count is the number of receivers. The person is the owner for a
                // folder shared with the user, otherwise the first receiver, or empty if there are
                // none.
                item->nMembers = static_cast<int>(f.receivers.size());
                item->strShareID = f.strShareID;
                item->strNasID = f.strNasID;
                item->strPerson = f.nType == 8
                                      ? f.strOwner
                                      : (f.receivers.empty() ? CString() : f.receivers.front().strName);
                display = f.strPath;
                local = f.strLocalPath;
            } else {
                const ShareEventFolder& e = m_Events[i];
                item->nEventID = static_cast<int>(e.unEventID);
                item->nType = e.nEventType;
                item->nStatus = e.nEventStatus;
                item->nMembers = e.nEventCount;
                item->strShareID = e.strShareID;
                // The older event records are given the connection's own id as NAS id, while the
                // newer records bring theirs along.
                item->strNasID = slave;
                item->strPerson = e.strTargetName;
                display = e.strRelativePath;
                local = e.strLocalPath;
            }
            item->bMemberDetails = memberDetails;
            item->strPath = local;
            // The radio buttons filter by type: 4 shows under "with people", 8 under "with me".
            // Records of another type get no row.
            const bool shown = (people && item->nType == 4) || (me && item->nType == 8);
            CString name = display;
            // For type 8 with status 8 the name is reduced to its last component: "/team/Plans"
            // gives "Plans". A display path without '/' is replaced by the last component of the
            // local path, split at '\'.
            if (item->nType == 8 && item->nStatus == 8)
                name = display.Find(L'/') >= 0 ? AfterLast(display, L'/') : AfterLast(local, L'\\');
            item->strName = name;
            if (!shown || local.IsEmpty() || name.IsEmpty()) {
                // This item was never handed to a row, so OnDeleteItem will not see it and it has
                // to be freed here.
                delete item;
                continue;
            }
            // The limits fit together: a text of 80 bytes or more keeps at most 77, and the three
            // dots bring it to 80 at most. A text of 79 bytes stays whole. The status below
            // follows the same rule.
            const CString description = sharingcentre::CutToBytes(
                sharingcentre::TeamFolderDescription(item->nType, item->strPerson, item->nMembers), 80, 77,
                L"...");
            const CString status = sharingcentre::CutToBytes(
                sharingcentre::TeamFolderStatusText(item->nType, item->nStatus), 80, 77, L"...");
            addRow(static_cast<int>(i), name, description, status, item);
        }
    }
    UpdateEmptyView();
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
    return 0;
}

// The one place where a row's item is freed, reached for single deletions as well as for
// DeleteAllItems. The item data is then set to 0, so the row holds no pointer to freed memory
// while its removal finishes.
void CSharingCenterPage::OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* view = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    delete reinterpret_cast<SharingCenterItem*>(m_list.GetItemData(view->iItem));
    m_list.SetItemData(view->iItem, 0);
    *pResult = 0;
}

// Shows either the list or the group of picture, line and texts, depending on whether the list has
// rows; it must therefore run after the rows are in. With no rows, it chooses the message from the
// view, the read marks and the state of the connection.
void CSharingCenterPage::UpdateEmptyView() {
    const UINT group[] = {IDC_SHARING_EMPTY_HEADLINE, IDC_SHARING_EMPTY_TEXT, IDC_SHARING_EMPTY_PICTURE,
                          IDC_SHARING_EMPTY_LINE};
    if (m_list.GetItemCount() > 0) {
        m_list.ShowWindow(SW_SHOW);
        for (UINT id : group)
            GetDlgItem(id)->ShowWindow(SW_HIDE);
        return;
    }
    m_list.ShowWindow(SW_HIDE);
    for (UINT id : group)
        GetDlgItem(id)->ShowWindow(SW_SHOW);
    IConnectionService* connection = SelectedConnection();
    const BOOL me = IsDlgButtonChecked(IDC_SHARING_WITH_ME) == BST_CHECKED;
    const BOOL paired = connection && !connection->GetHomeSyncFolderPath().IsEmpty();
    const BOOL root = connection && connection->GetFirstFlaggedSession();
    BOOL nothingRead;
    UINT headline, text = 0;
    if (m_nViewMode == 1) {
        nothingRead = !m_ItemInfoParam.bLinksRead;
        headline = nothingRead ? IDS_SHARING_NO_INFORMATION : IDS_SHARING_NO_LINK;
        text = nothingRead ? IDS_SHARING_CHECK_CONNECTION : IDS_SHARING_LINK_HINT;
    } else {
        nothingRead = !m_ItemInfoParam.bTeamFolderRead;
        headline = nothingRead ? IDS_SHARING_NO_INFORMATION : IDS_SHARING_NO_TEAM_FOLDER;
        // For "with me" a missing pairing outranks a failed read. If the connection is paired and
        // the read succeeded, text stays 0 and the explanation is left blank under the headline.
        if (me)
            text = !paired ? IDS_SHARING_NOT_PAIRED : (nothingRead ? IDS_SHARING_CHECK_CONNECTION : 0);
        else
            text = nothingRead ? (!root ? IDS_SHARING_NOT_BELOW_TELVA : IDS_SHARING_CHECK_CONNECTION)
                               : IDS_SHARING_TEAM_FOLDER_HINT;
    }
    const UINT picture = nothingRead ? IDB_SHARING_NO_INFORMATION : IDB_SHARING_NOTHING;
    const CSize size = nothingRead ? CSize(48, 34) : CSize(40, 37);
    m_btnEmptyPicture.SetImage(
        static_cast<HBITMAP>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(picture), IMAGE_BITMAP,
                                          Scaled(size.cx), Scaled(size.cy), 0)));
    SetDlgItemText(IDC_SHARING_EMPTY_HEADLINE, TelvaLoadString(headline));
    SetDlgItemText(IDC_SHARING_EMPTY_TEXT, text ? TelvaLoadString(text) : CString());
}

// ---- painting and the end

void CSharingCenterPage::OnPaint() {
    CPaintDC dc(this);
    CPen pen(PS_SOLID, 1, kLine);
    CPen* old = dc.SelectObject(&pen);
    if (m_list.IsWindowVisible()) {
        CRect frame = RectOf(*this, IDC_SHARING_LIST);
        // Drawn one pixel outside the list, since the list window paints over its own area. The
        // null brush leaves the inside untouched.
        frame.InflateRect(1, 1);
        dc.SelectStockObject(NULL_BRUSH);
        dc.Rectangle(&frame);
    }
    const CRect separator = RectOf(*this, IDC_SHARING_SEPARATOR);
    dc.MoveTo(separator.left, separator.bottom);
    dc.LineTo(separator.right, separator.bottom);
    dc.SelectObject(old);
    const CRect underline = RectOf(*this, IDC_SHARING_TAB_LINE);
    dc.FillSolidRect(&underline, kUnderline);
}

HBRUSH CSharingCenterPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor);
    // Until OnInitDialog has created the white brush its handle is null, and the base class's
    // brush is returned instead.
    if (nCtlColor == CTLCOLOR_DLG)
        return m_brWhite.GetSafeHandle() ? static_cast<HBRUSH>(m_brWhite.GetSafeHandle()) : base;
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(
        id == IDC_SHARING_TITLE || id == IDC_SHARING_TAB_TEAM || id == IDC_SHARING_TAB_LINK ? kTitle : kText);
    // The title gets a hollow brush, so its background is not filled and what the page painted
    // stays visible behind the text.
    if (id == IDC_SHARING_TITLE)
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    return m_brWhite.GetSafeHandle() ? static_cast<HBRUSH>(m_brWhite.GetSafeHandle()) : base;
}

// Does not call the base class, so the page does not end itself; the close request is posted to
// the host window as its own OK command.
void CSharingCenterPage::OnOK() {
    if (m_pHost && m_pHost->GetSafeHwnd())
        m_pHost->PostMessage(WM_COMMAND, IDOK, 0);
}

// Marks the page as closing and signals the worker to stop, without touching any window; OnDestroy
// repeats both steps, so it does not rely on this call.
void CSharingCenterPage::OnPageDestroy() {
    m_bClosing = TRUE;
    ::InterlockedExchange(&m_bStop, 1);
}

void CSharingCenterPage::OnDestroy() {
    m_bClosing = TRUE;
    ::InterlockedExchange(&m_bStop, 1);
    // Ends a wait box that is still up, so that the DoModal showing it can return.
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    // The rows are deleted while the list window still exists and can notify the page, which is
    // what frees their item records. The image list goes after the rows that refer to it.
    m_list.DeleteAllItems();
    m_images.DeleteImageList();
    CTelvaPage::OnDestroy();
}
