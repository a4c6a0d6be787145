#include "ReporttoVornDlg.h"

#include "ApplicationService.h"
#include "CentreResource.h"
#include "LogCenterResource.h"
#include "PromptDialogSupport.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "Norb.h"
#include "ShellItems.h"
#include "WinApp.h"

#include <memory>

using namespace telvaprompt;

namespace {

constexpr COLORREF kPanelFill = RGB(247, 248, 249);
constexpr COLORREF kPanelFrame = RGB(227, 227, 227);

} // namespace

BEGIN_MESSAGE_MAP(CReporttoVornDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_SEND_LOGS_SAVE, &CReporttoVornDlg::OnSaveAndView)
ON_BN_CLICKED(IDC_SEND_LOGS_OPEN_FOLDER, &CReporttoVornDlg::OnOpenFolder)
ON_BN_CLICKED(IDC_SEND_LOGS_CLOSE_BOX, &CReporttoVornDlg::OnCloseBox)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CReporttoVornDlg::OnHelpdesk)
ON_MESSAGE(WM_TELVA_SEND_LOGS_DONE, &CReporttoVornDlg::OnWorkerDone)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CReporttoVornDlg::CReporttoVornDlg(CWnd* pParent)
    : CTelvaPopupDlg(IDD_SEND_LOGS, pParent), m_collect(&TelvaUtils::CollectDebugLogs) {}

CReporttoVornDlg::~CReporttoVornDlg() {
    m_fontIntro.DeleteObject();
    m_fontText.DeleteObject();
}

CString CReporttoVornDlg::HelpdeskTicketPage() {
    const IApplicationService* app = TelvaGetApp();
    if (!app)
        return CString();
    WCHAR site[1024] = {};
    GetPrivateProfileStringW(L"Help", L"HelpdeskSite", L"", site, 1024,
                             app->GetProgramFolder() + L"Config\\Main.ini");
    const CString text(site);
    // Only a web site is opened: the setting never names a program.
    if (text.Left(8).CompareNoCase(L"https://") != 0 && text.Left(7).CompareNoCase(L"http://") != 0)
        return CString();
    return text + L"/index.php?/Tickets/Submit";
}

void CReporttoVornDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SEND_LOGS_STEP2, m_linkHelpdesk);
    DDX_Control(pDX, IDC_SEND_LOGS_CLOSE_BOX, m_btnCloseBox);
    DDX_Control(pDX, IDC_SEND_LOGS_SAVE, m_btnSave);
    DDX_Control(pDX, IDC_SEND_LOGS_OPEN_FOLDER, m_btnOpenFolder);
    DDX_Control(pDX, IDOK, m_btnClose);
}

BOOL CReporttoVornDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    const int side = Scaled(8);
    const auto icon = [side](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, side,
                                               side, LR_DEFAULTCOLOR));
    };
    m_btnCloseBox.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnCloseBox.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnCloseBox.m_bTransparent = TRUE;
    for (CKestButton* button : {&m_btnSave, &m_btnOpenFolder, &m_btnClose})
        button->SizeToText();
    if (const IApplicationService* app = TelvaGetApp())
        m_strLogFolder = app->GetDataFolder();
    MakeTahoma(m_fontIntro, 14);
    MakeTahoma(m_fontText, 12);
    if (CWnd* intro = GetDlgItem(IDC_SEND_LOGS_INTRO))
        intro->SetFont(&m_fontIntro);
    for (int id : {IDC_SEND_LOGS_TITLE, IDC_SEND_LOGS_STEP1, IDC_SEND_LOGS_STEP2})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText);
    if (CWnd* title = GetDlgItem(IDC_SEND_LOGS_TITLE)) {
        CString caption;
        title->GetWindowText(caption);
        SetWindowText(caption);
    }
    Layout();
    CenterWindow();
    return TRUE;
}

void CReporttoVornDlg::Layout() {
    CRect client;
    GetClientRect(&client);
    // Close at the right, Open folder and Save && View to its left on its bottom line.
    CRect close = RectOf(*this, IDOK);
    close.OffsetRect(client.right - Scaled(35) - close.right, client.bottom - Scaled(25) - close.bottom);
    Place(*this, IDOK, close);
    int right = close.left - Scaled(8);
    for (int id : {IDC_SEND_LOGS_OPEN_FOLDER, IDC_SEND_LOGS_SAVE}) {
        CRect button = RectOf(*this, id);
        button.OffsetRect(right - button.right, close.bottom - button.bottom);
        Place(*this, id, button);
        right = button.left - Scaled(8);
    }
    const int box = Scaled(10);
    const int top = static_cast<int>((Scaled(28) + 2 - 10) / 2);
    Place(*this, IDC_SEND_LOGS_CLOSE_BOX,
          CRect(client.right - Scaled(12) - box, top, client.right - Scaled(12), top + box));
    // The two steps as high as their wrapped texts, the panel ending 20 pixels below them.
    int last = 0;
    for (int id : {IDC_SEND_LOGS_STEP1, IDC_SEND_LOGS_STEP2}) {
        CWnd* step = GetDlgItem(id);
        if (!step)
            continue;
        CRect r = RectOf(*this, id);
        CString text;
        step->GetWindowText(text);
        text.Replace(L"<a>", L"");
        text.Replace(L"</a>", L"");
        CClientDC dc(step);
        CFont* old = dc.SelectObject(step->GetFont());
        CRect measured(0, 0, r.Width(), 0);
        dc.DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
        dc.SelectObject(old);
        if (id == IDC_SEND_LOGS_STEP2 && last > 0 && r.top < last)
            r.OffsetRect(0, last - r.top + Scaled(4));
        r.bottom = r.top + measured.Height();
        Place(*this, id, r);
        last = r.bottom;
    }
    CRect panel = RectOf(*this, IDC_SEND_LOGS_PANEL);
    panel.bottom = last + 20;
    Place(*this, IDC_SEND_LOGS_PANEL, panel);
}

DWORD WINAPI CReporttoVornDlg::ZipLogThreadProc(LPVOID parameter) {
    auto* param = static_cast<ZipLogParam*>(parameter);
    param->bResult = param->collect && param->collect(param->strArchivePath);
    // Only a written archive lets the logs start afresh.
    if (param->bResult)
        TelvaUtils::RestartDebugLogs(L"CReporttoVornDlg::ZipLogThreadProc", true);
    ::PostMessageW(param->hDialog, WM_TELVA_SEND_LOGS_DONE, 0, 0);
    return 0;
}

void CReporttoVornDlg::OnSaveAndView() {
    // The parameter lives here until the worker has ended, whatever ends the wait.
    ZipLogParam param;
    param.hDialog = GetSafeHwnd();
    param.collect = m_collect;
    HANDLE thread = ::CreateThread(nullptr, 0, &CReporttoVornDlg::ZipLogThreadProc, &param, 0, nullptr);
    if (thread) {
        TelvaWaitForWorker(thread, this, m_pWaitDlg);
        ::CloseHandle(thread);
    }
    if (!thread || !param.bResult) {
        m_strArchivePath.Empty();
        TelvaUtils::ShowMessageBoxEx(IDS_SEND_LOGS_FAILED, IDS_STATUS_ERROR, MB_ICONERROR | MB_OK, 0);
        return;
    }
    m_strArchivePath = param.strArchivePath;
    TelvaUtils::ShowMessageBoxEx(IDS_SEND_LOGS_SAVED, IDS_HISTORY_COLUMN_RESULT, MB_ICONINFORMATION | MB_OK,
                                 0);
    ShowArchive();
}

void CReporttoVornDlg::ShowArchive() {
    BOOL found = FALSE;
    int asked = NorbIsPathPresent(nullptr, 2, m_strArchivePath, FALSE, TRUE, L"", nullptr, &found);
    if (asked != 0)
        asked = NorbIsPathPresent(nullptr, 2, m_strArchivePath, TRUE, TRUE, L"", nullptr, &found);
    if (asked == 0 && found) {
        if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(m_strArchivePath)) {
            const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            ILFree(item);
            if (SUCCEEDED(shown))
                return;
        }
    }
    OnOpenFolder();
}

void CReporttoVornDlg::OnOpenFolder() {
    ::ShellExecuteW(nullptr, L"open", m_strLogFolder, nullptr, nullptr, SW_SHOWNORMAL);
}

void CReporttoVornDlg::OnCloseBox() {
    EndDialog(IDCANCEL);
}

LRESULT CReporttoVornDlg::OnHelpdesk(WPARAM, LPARAM) {
    const CString page = HelpdeskTicketPage();
    if (!page.IsEmpty())
        ::ShellExecuteW(nullptr, L"open", page, nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}

LRESULT CReporttoVornDlg::OnWorkerDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

void CReporttoVornDlg::OnPaint() {
    CPaintDC dc(this);
    CRect panel = RectOf(*this, IDC_SEND_LOGS_PANEL);
    dc.FillSolidRect(&panel, kPanelFill);
    CBrush frame(kPanelFrame);
    dc.FrameRect(&panel, &frame);
}

BOOL CReporttoVornDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

HBRUSH CReporttoVornDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    const HBRUSH hollow = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    switch (id) {
    case IDC_SEND_LOGS_INTRO:
    case IDC_SEND_LOGS_TITLE:
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    case IDC_SEND_LOGS_STEP2:
        pDC->SetTextColor(RGB(47, 47, 47));
        pDC->SetBkColor(kPanelFill);
        return hollow;
    default:
        break;
    }
    switch (nCtlColor) {
    case CTLCOLOR_STATIC:
        pDC->SetTextColor(RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkColor(RGB(206, 206, 195));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    default:
        return m_brWhite.GetSafeHandle() ? static_cast<HBRUSH>(m_brWhite.GetSafeHandle()) : base;
    }
}
