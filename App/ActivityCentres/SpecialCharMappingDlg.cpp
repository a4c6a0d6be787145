#include "SpecialCharMappingDlg.h"

#include "CentreControls.h"
#include "CentreResource.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "PolicyResource.h"
#include "SessionService.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "WinApp.h"

#include <algorithm>
#include <memory>

namespace {

constexpr DWORD kWorkerFirstWaitMs = 100;
constexpr COLORREF kLineColour = RGB(221, 221, 221);
constexpr COLORREF kListFrame = RGB(201, 204, 207);

const CentrePagerIds kPagerIds{
    IDC_CENTRE_FIRST, IDC_CENTRE_PREVIOUS,   IDC_CENTRE_NEXT,    IDC_CENTRE_LAST,
    IDC_CENTRE_PAGE,  IDC_CENTRE_PAGE_COUNT, IDC_CENTRE_COUNTER, IDC_CENTRE_PAGER_LINE_RIGHT};

const CString& KeyOf(const SpecialCharFileInfo& row, int key) {
    return key == 0 ? row.strShownPath : key == 1 ? row.strNasName : row.strWindowsName;
}

} // namespace

using namespace centreui;

BEGIN_MESSAGE_MAP(CSpecialCharMappingDlg, CTelvaPopupDlg)
ON_MESSAGE(WM_TELVA_SPECIAL_CHAR_RELOAD, &CSpecialCharMappingDlg::OnReload)
ON_MESSAGE(WM_TELVA_CENTRE_WORKER_DONE, &CSpecialCharMappingDlg::OnWorkerDone)
ON_MESSAGE(WM_TELVA_SPECIAL_CHAR_SORT, &CSpecialCharMappingDlg::OnSort)
ON_BN_CLICKED(IDC_CENTRE_FIRST, &CSpecialCharMappingDlg::OnFirst)
ON_BN_CLICKED(IDC_CENTRE_PREVIOUS, &CSpecialCharMappingDlg::OnPrevious)
ON_BN_CLICKED(IDC_CENTRE_NEXT, &CSpecialCharMappingDlg::OnNext)
ON_BN_CLICKED(IDC_CENTRE_LAST, &CSpecialCharMappingDlg::OnLast)
ON_BN_CLICKED(IDC_CENTRE_REFRESH, &CSpecialCharMappingDlg::OnRefresh)
ON_BN_CLICKED(IDC_SPECIAL_CLOSE, &CSpecialCharMappingDlg::OnCloseBox)
ON_CBN_SELCHANGE(IDC_CENTRE_PER_PAGE, &CSpecialCharMappingDlg::OnRowsPerPage)
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSpecialCharMappingDlg::CSpecialCharMappingDlg(IConnectionService* connection, CWnd* parent)
    : CTelvaPopupDlg(IDD_SPECIAL_CHAR_MAPPING, parent), m_pConnection(connection) {
    m_pager.m_nRowsPerPage = 100;
}

CSpecialCharMappingDlg::~CSpecialCharMappingDlg() {
    for (CFont* font : {&m_fontTitle, &m_fontHeading, &m_fontText, &m_fontLabel, &m_fontList, &m_fontHeader})
        font->DeleteObject();
}

void CSpecialCharMappingDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SPECIAL_LIST, m_list);
    DDX_Control(pDX, IDC_CENTRE_PER_PAGE, m_comboRowsPerPage);
    DDX_Control(pDX, IDC_CENTRE_PAGE, m_editPage);
    DDX_Control(pDX, IDCANCEL, m_btnClose);
    DDX_Control(pDX, IDC_SPECIAL_CLOSE, m_btnCloseBox);
    DDX_Control(pDX, IDC_CENTRE_FIRST, m_btnFirst);
    DDX_Control(pDX, IDC_CENTRE_PREVIOUS, m_btnPrevious);
    DDX_Control(pDX, IDC_CENTRE_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_CENTRE_LAST, m_btnLast);
    DDX_Control(pDX, IDC_CENTRE_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_SPECIAL_LINE, m_lineText);
    DDX_Control(pDX, IDC_CENTRE_PAGER_LINE_LEFT, m_linePagerLeft);
    DDX_Control(pDX, IDC_CENTRE_PAGER_LINE_RIGHT, m_linePagerRight);
}

BOOL CSpecialCharMappingDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    // No taskbar button of its own.
    ModifyStyleEx(WS_EX_APPWINDOW, 0);
    EnableToolTips(TRUE);

    // Rows per page start at 100 each time; the choice is not kept.
    m_pager.m_nRowsPerPage = CActivityPager::FillRowsPerPage(m_comboRowsPerPage, 100);
    m_comboRowsPerPage.AdjustItemHeights();

    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    m_list.InsertColumn(0, TelvaLoadString(IDS_HISTORY_COLUMN_PATH), 280, ListCtrlEx::CellText, LVCFMT_LEFT,
                        0);
    m_list.InsertColumn(1, TelvaLoadString(IDS_SPECIAL_CHAR_NAS_NAME), 200, ListCtrlEx::CellText, LVCFMT_LEFT,
                        1);
    m_list.InsertColumn(2, TelvaLoadString(IDS_SPECIAL_CHAR_WINDOWS_NAME), 200, ListCtrlEx::CellText,
                        LVCFMT_LEFT, 2);
    if (CHeaderCtrl* header = m_list.GetHeaderCtrl(); header && header->GetSafeHwnd())
        m_list.m_header.SubclassWindow(header->GetSafeHwnd());

    SetPagerButtons(m_btnRefresh, m_btnFirst, m_btnPrevious, m_btnNext, m_btnLast);
    m_pager.m_nCurrentPage = 1;
    m_editPage.SetWindowText(L"1");

    m_linePagerLeft.m_nOrientation = CLineStaticCtrl::kVertical;
    m_linePagerRight.m_nOrientation = CLineStaticCtrl::kVertical;
    m_lineText.m_nOrientation = CLineStaticCtrl::kHorizontal;
    for (CLineStaticCtrl* line : {&m_lineText, &m_linePagerLeft, &m_linePagerRight})
        line->m_clrLine = kLineColour;

    const int side = TelvaScaled(8);
    const auto icon = [side](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, side,
                                               side, LR_DEFAULTCOLOR));
    };
    m_btnCloseBox.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnCloseBox.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnCloseBox.m_bTransparent = TRUE;
    m_btnClose.SizeToText();

    MakeFont(m_fontTitle, 13);
    MakeFont(m_fontLabel, 13);
    MakeFont(m_fontHeading, 18);
    MakeFont(m_fontList, 26);
    MakeFont(m_fontHeader, 13, FW_BOLD);
    MakeFont(m_fontText, 14);
    if (CWnd* title = GetDlgItem(IDC_SPECIAL_CAPTION)) {
        title->SetFont(&m_fontTitle);
        CString caption;
        title->GetWindowText(caption);
        SetWindowText(caption);
    }
    for (UINT id : {IDC_CENTRE_PAGE_LABEL, IDC_CENTRE_PAGE_COUNT, IDC_CENTRE_COUNTER})
        if (CWnd* label = GetDlgItem(id))
            label->SetFont(&m_fontLabel);
    if (CWnd* heading = GetDlgItem(IDC_SPECIAL_HEADING))
        heading->SetFont(&m_fontHeading);
    if (CWnd* text = GetDlgItem(IDC_SPECIAL_TEXT))
        text->SetFont(&m_fontText);
    m_list.SetFont(&m_fontList);
    if (m_list.m_header.GetSafeHwnd())
        m_list.m_header.SetFont(&m_fontHeader);

    m_pager.Count(0);
    m_pager.Settle();
    m_pager.ShowOn(*this, kPagerIds);
    Layout();
    PostReload(TRUE);
    return TRUE;
}

void CSpecialCharMappingDlg::Layout() {
    // A description longer than its place moves everything below it down.
    if (CWnd* text = GetDlgItem(IDC_SPECIAL_TEXT)) {
        CRect place = ChildRectOf(*this, text);
        CString words;
        text->GetWindowText(words);
        CClientDC dc(text);
        CFont* old = dc.SelectObject(text->GetFont());
        CRect measured(0, 0, place.Width(), 0);
        dc.DrawText(words, &measured, DT_CALCRECT | DT_WORDBREAK);
        dc.SelectObject(old);
        if (const int grow = measured.Height() - place.Height(); grow > 0) {
            place.bottom += grow;
            text->MoveWindow(&place);
            for (UINT id :
                 {IDC_CENTRE_PAGER_LINE_RIGHT, IDC_SPECIAL_LINE, IDC_SPECIAL_LIST, IDC_CENTRE_FIRST,
                  IDC_CENTRE_PREVIOUS, IDC_CENTRE_PAGE_LABEL, IDC_CENTRE_PAGE, IDC_CENTRE_PAGE_COUNT,
                  IDC_CENTRE_NEXT, IDC_CENTRE_LAST, IDC_CENTRE_PAGER_LINE_LEFT, IDC_CENTRE_REFRESH,
                  IDC_CENTRE_COUNTER, IDC_CENTRE_SHOW_LABEL, IDC_CENTRE_PER_PAGE})
                if (CWnd* child = GetDlgItem(id)) {
                    CRect r = ChildRectOf(*this, child);
                    r.OffsetRect(0, grow);
                    child->MoveWindow(&r);
                }
        }
    }
    CRect client;
    GetClientRect(&client);
    CRect close = ChildRectOf(*this, &m_btnClose);
    const CSize size = close.Size();
    close.right = client.right - TelvaScaled(35);
    close.bottom = client.bottom - TelvaScaled(25);
    close.left = close.right - size.cx;
    close.top = close.bottom - size.cy;
    m_btnClose.MoveWindow(&close);
    const int box = TelvaScaled(10);
    const int top = (TelvaScaled(28) + 2 - 10) / 2;
    CRect mark(client.right - TelvaScaled(12) - box, top, client.right - TelvaScaled(12), top + box);
    m_btnCloseBox.MoveWindow(&mark);
}

// ---- the rows

void CSpecialCharMappingDlg::SortRows(std::vector<SpecialCharFileInfo>& rows, int key, bool ascending) {
    if (key < 0 || key > 2)
        return;
    std::stable_sort(rows.begin(), rows.end(), [key, ascending](const auto& a, const auto& b) {
        const int order = KeyOf(a, key).CompareNoCase(KeyOf(b, key));
        return ascending ? order < 0 : order > 0;
    });
}

LRESULT CSpecialCharMappingDlg::OnReload(WPARAM, LPARAM lParam) {
    if (lParam == 1) {
        // The worker fills its own rows; the dialog takes them once it has ended.
        auto collected = std::make_shared<std::vector<SpecialCharFileInfo>>();
        IConnectionService* connection = m_pConnection;
        const BOOL started = centreui::RunWorker(
            *this,
            [collected, connection] {
                IMainWindowService* window = TelvaGetMainWindow();
                if (!connection || !window || !window->IsConnectionValid(connection) ||
                    !connection->IsSpecialCharFileEnabled())
                    return;
                connection->ForEachSession([&](ISessionService* session) {
                    if (session)
                        session->GetSpecialCharFileList(*collected);
                });
            },
            kWorkerFirstWaitMs, TelvaLoadString(IDS_PLEASE_WAIT), m_pWaitDlg);
        m_rows = started ? std::move(*collected) : std::vector<SpecialCharFileInfo>();
    }
    Redisplay();
    return 0;
}

LRESULT CSpecialCharMappingDlg::OnWorkerDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

void CSpecialCharMappingDlg::Redisplay() {
    m_pager.m_nRowsPerPage = CActivityPager::SelectedRowsPerPage(m_comboRowsPerPage);
    if (m_nSortKey >= 0 && m_nSortKey <= 2)
        SortRows(m_rows, m_nSortKey, m_sortFlags[m_nSortKey]);
    m_pager.Count(m_pager.m_nRowsPerPage > 0 ? static_cast<int>(m_rows.size()) : 0);

    m_list.SetRedraw(FALSE);
    m_list.ResetItems();
    int item = 0;
    for (int position = m_pager.FirstRow(); position < m_pager.EndRow(); ++position, ++item) {
        const SpecialCharFileInfo& row = m_rows[static_cast<size_t>(position)];
        if (m_list.InsertItem(item, row.strShownPath) < 0)
            break;
        m_list.SetItemText(item, 1, row.strNasName);
        m_list.SetItemText(item, 2, row.strWindowsName);
        m_list.SetItemData(item, static_cast<DWORD_PTR>(position));
        m_list.SetCellLink(item, 0, L"file:\\\\" + TelvaUtils::GetParentPath(row.strLocalPath, L'\\'));
        m_list.SetCellLink(item, 2, L"file:\\\\" + row.strLocalPath);
    }
    m_list.SetRedraw(TRUE);
    // The Path column takes what the two name columns leave.
    CRect list;
    m_list.GetWindowRect(&list);
    int width = list.Width() - m_list.GetColumnWidth(1) - m_list.GetColumnWidth(2);
    if (m_list.GetStyle() & WS_VSCROLL)
        width -= 20;
    if (width >= 1)
        m_list.SetColumnWidth(0, width);
    m_list.Invalidate();
    m_pager.Settle();
    m_pager.ShowOn(*this, kPagerIds);
}

LRESULT CSpecialCharMappingDlg::OnSort(WPARAM, LPARAM lParam) {
    const int key = static_cast<int>(lParam);
    if (key < 0 || key > 2)
        return 0;
    m_nSortKey = key;
    m_sortFlags[key] = !m_sortFlags[key];
    Redisplay();
    return 0;
}

// ---- the pager

void CSpecialCharMappingDlg::OnFirst() {
    if (m_pager.GoFirst())
        PostReload(FALSE);
}

void CSpecialCharMappingDlg::OnPrevious() {
    if (m_pager.GoPrevious())
        PostReload(FALSE);
}

void CSpecialCharMappingDlg::OnNext() {
    if (m_pager.GoNext())
        PostReload(FALSE);
}

void CSpecialCharMappingDlg::OnLast() {
    if (m_pager.GoLast())
        PostReload(FALSE);
}

void CSpecialCharMappingDlg::OnRefresh() {
    CString text;
    m_editPage.GetWindowText(text);
    m_pager.m_nCurrentPage = CActivityPager::RefreshPageFromBox(text, m_pager.m_nPageCount);
    PostReload(TRUE);
}

void CSpecialCharMappingDlg::OnRowsPerPage() {
    m_pager.m_nRowsPerPage = CActivityPager::SelectedRowsPerPage(m_comboRowsPerPage);
    m_pager.m_nCurrentPage = 1;
    m_editPage.SetWindowText(L"1");
    PostReload(FALSE);
}

void CSpecialCharMappingDlg::OnCloseBox() {
    EndDialog(IDCANCEL);
}

void CSpecialCharMappingDlg::OnDestroy() {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    m_list.ResetItems();
    CTelvaPopupDlg::OnDestroy();
}

// ---- drawing

HBRUSH CSpecialCharMappingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    const HBRUSH hollow = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    const HBRUSH white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    switch (id) {
    case IDC_SPECIAL_CAPTION:
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    case IDC_SPECIAL_HEADING:
        pDC->SetTextColor(RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    case IDCANCEL:
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkMode(TRANSPARENT);
        return white;
    default:
        pDC->SetTextColor(RGB(0, 0, 0));
        return white ? white : base;
    }
}

BOOL CSpecialCharMappingDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    TelvaPaintPopupFrame(pDC, client);
    CRect list = ChildRectOf(*this, &m_list);
    list.InflateRect(1, 1);
    CBrush frame(kListFrame);
    pDC->FrameRect(&list, &frame);
    return TRUE;
}
