#include "AutoTestDlg.h"

#include "ApplicationService.h"
#include "AutoTestResource.h"
#include "DebugLogSettings.h"
#include "DialogTitleStrip.h"
#include "ImportResource.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaMessageBoxDlg.h"

#include "WinApp.h"

#include <algorithm>

namespace {

constexpr UINT kProgramIcon = 128;

} // namespace

BEGIN_MESSAGE_MAP(CAutoTestDlg, CNewImportWizDialog)
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_AUTOTEST_INIT_BUTTONS, &CAutoTestDlg::OnInitButtons)
ON_MESSAGE(WM_AUTOTEST_CONNECT_STATUS, &CAutoTestDlg::OnUpdateAutoTestConnectStatus)
ON_MESSAGE(WM_AUTOTEST_STATUS_CHANGED, &CAutoTestDlg::OnAutoTestStatusChanged)
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CAutoTestDlg::OnCloseRequest)
ON_MESSAGE(WM_AUTOTEST_LOW_MEMORY, &CAutoTestDlg::OnAutoTestLowMemory)
END_MESSAGE_MAP()

CAutoTestDlg::CAutoTestDlg(CWnd* pParent) : CNewImportWizDialog(IDD_AUTOTEST, pParent) {}

CAutoTestDlg::~CAutoTestDlg() {
    // The base forgets the list without deleting; the pages are this wizard's.
    m_pageList.clear();
    m_ownedPages.clear();
    m_brWhite.DeleteObject();
    m_fontHeading.DeleteObject();
    m_fontTitle.DeleteObject();
    if (m_hIcon)
        ::DestroyIcon(m_hIcon);
}

void CAutoTestDlg::AppendPage(std::unique_ptr<CNewImportWizPage> page) {
    if (!page)
        return;
    m_pageList.push_back(page.get());
    m_ownedPages.push_back(std::move(page));
}

void CAutoTestDlg::DropPage(UINT nResourceID) {
    CNewImportWizPage* page = GetPageByResourceID(nResourceID);
    if (!page)
        return;
    RemovePage(nResourceID);
    // A page whose window refused to go keeps its object: the window still uses it.
    if (page->GetSafeHwnd())
        return;
    std::erase_if(m_ownedPages,
                  [page](const std::unique_ptr<CNewImportWizPage>& p) { return p.get() == page; });
}

CNewImportWizPage* CAutoTestDlg::ActiveTestPage(UINT nResourceID) const {
    CNewImportWizPage* page = GetPageByResourceID(nResourceID);
    if (!page || GetActivePageIndex() != GetPageIndex(page) || GetActivePageIndex() < 0)
        return nullptr;
    return page;
}

IConnectionService* CAutoTestDlg::GetConnection() {
    if (m_pConnection && m_pMainDlg && m_pMainDlg->FindConnection(m_unConnectionID) != m_pConnection)
        m_pConnection = nullptr;
    return m_pConnection;
}

BOOL CAutoTestDlg::OnInitDialog() {
    m_nPlaceholderId = IDC_AUTOTEST_PAGE_AREA;
    if (m_pConnection)
        m_unConnectionID = m_pConnection->GetConnectionID();
    CNewImportWizDialog::OnInitDialog();
    if (m_onWindow)
        m_onWindow(m_hWnd);

    m_strLogPath = TelvaDebugLogSettings().strAutoTestPath;
    m_pMainDlg = TelvaGetMainWindow();
    if (m_pMainDlg) {
        m_pMainDlg->RegisterOpenDialog(m_hWnd);
        m_bRegistered = TRUE;
    }
    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_AUTOTEST, dpi);

    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    m_hIcon = static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kProgramIcon),
                                              IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    if (m_hIcon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
    if (CWnd* area = GetDlgItem(IDC_AUTOTEST_PAGE_AREA))
        area->ShowWindow(SW_HIDE);
    telvaprompt::MakeTahoma(m_fontHeading, 18);
    if (CWnd* heading = GetDlgItem(IDC_AUTOTEST_HEADING))
        heading->SetFont(&m_fontHeading);
    telvaprompt::MakeTahoma(m_fontTitle, 13);
    if (CWnd* title = GetDlgItem(IDC_AUTOTEST_TITLE))
        title->SetFont(&m_fontTitle);
    CString caption;
    GetDlgItemText(IDC_AUTOTEST_TITLE, caption);
    SetWindowText(caption);
    m_btnBack.SubclassDlgItem(IDC_WIZARD_BACK, this);
    m_btnNext.SubclassDlgItem(IDC_WIZARD_NEXT, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    LayoutButtons();

    // The self-test log: once per program run, shared with the engine.
    if (!m_strLogPath.IsEmpty() && TelvaGetApp())
        TelvaCreateAutoTestLog();
    PostMessage(WM_AUTOTEST_INIT_BUTTONS, 0, 0);
    return TRUE;
}

void CAutoTestDlg::LayoutButtons() {
    CRect client;
    GetClientRect(&client);
    const int bottom = client.bottom - telvaprompt::Scaled(25);
    const CRect cancel = telvaprompt::RectOf(*this, IDCANCEL);
    const int cancelLeft = client.right - telvaprompt::Scaled(35) - cancel.Width();
    telvaprompt::MoveTo(*this, IDCANCEL, cancelLeft, bottom - cancel.Height());
    const CRect next = telvaprompt::RectOf(*this, IDC_WIZARD_NEXT);
    telvaprompt::MoveTo(*this, IDC_WIZARD_NEXT, cancelLeft - telvaprompt::Scaled(8) - next.Width(),
                        bottom - next.Height());
    const CRect back = telvaprompt::RectOf(*this, IDC_WIZARD_BACK);
    telvaprompt::MoveTo(*this, IDC_WIZARD_BACK, telvaprompt::Scaled(35), bottom - back.Height());
}

void CAutoTestDlg::OnDestroy() {
    if (m_bRegistered) {
        if (m_pMainDlg)
            m_pMainDlg->UnregisterOpenDialog(m_hWnd);
        m_bRegistered = FALSE;
    }
    if (m_onWindow)
        m_onWindow(nullptr);
    CNewImportWizDialog::OnDestroy();
}

LRESULT CAutoTestDlg::OnInitButtons(WPARAM, LPARAM) {
    if (CWnd* import = GetDlgItem(IDC_WIZARD_IMPORT))
        import->ShowWindow(SW_HIDE);
    if (CWnd* back = GetDlgItem(IDC_WIZARD_BACK))
        back->ShowWindow(SW_HIDE);
    if (CWnd* next = GetDlgItem(IDC_WIZARD_NEXT))
        next->ShowWindow(SW_SHOW);
    return 0;
}

void CAutoTestDlg::PostToActivePage(UINT nResourceID, UINT message, WPARAM wParam, LPARAM lParam) {
    if (CNewImportWizPage* page = ActiveTestPage(nResourceID); page && page->GetSafeHwnd())
        page->PostMessage(message, wParam, lParam);
}

LRESULT CAutoTestDlg::OnUpdateAutoTestConnectStatus(WPARAM wParam, LPARAM lParam) {
    PostToActivePage(IDD_AUTOTEST_LOGIN_RUN, WM_AUTOTEST_CONNECT_STATUS, wParam, lParam);
    return 0;
}

LRESULT CAutoTestDlg::OnAutoTestStatusChanged(WPARAM wParam, LPARAM lParam) {
    PostToActivePage(IDD_AUTOTEST_PAIR_RUN, WM_AUTOTEST_STATUS_CHANGED, wParam, lParam);
    return 0;
}

LRESULT CAutoTestDlg::OnCloseRequest(WPARAM, LPARAM) {
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CAutoTestDlg::OnAutoTestLowMemory(WPARAM wParam, LPARAM lParam) {
    // The adding-paired-folder run stops instead; the program is not relaunched under it.
    if (ActiveTestPage(IDD_AUTOTEST_PAIR_RUN)) {
        PostToActivePage(IDD_AUTOTEST_PAIR_RUN, WM_AUTOTEST_LOW_MEMORY, wParam, lParam);
        return 0;
    }
    // The forced relaunch writes "CTelvaDlg::SlientRelaunch", marks the relaunch pending and
    // ends this instance once the new one started.
    if (m_pMainDlg)
        m_pMainDlg->SlientRelaunch(TRUE);
    return 0;
}

LRESULT CAutoTestDlg::OnNcHitTest(CPoint point) {
    if (TelvaIsInTitleStrip(*this, point))
        return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

BOOL CAutoTestDlg::OnEraseBkgnd(CDC* pDC) {
    telvaprompt::DrawFrame(*this, *pDC);
    if (CWnd* line = GetDlgItem(IDC_AUTOTEST_LINE)) {
        CRect r;
        line->GetWindowRect(&r);
        ScreenToClient(&r);
        CPen pen(PS_SOLID, 1, RGB(221, 221, 221));
        CPen* old = pDC->SelectObject(&pen);
        pDC->MoveTo(r.left, r.bottom);
        pDC->LineTo(r.right, r.bottom);
        pDC->SelectObject(old);
    }
    return TRUE;
}

HBRUSH CAutoTestDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    const HBRUSH white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    const HBRUSH hollow = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_AUTOTEST_TITLE || id == IDC_AUTOTEST_HEADING) {
        pDC->SetTextColor(id == IDC_AUTOTEST_TITLE ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    }
    switch (nCtlColor) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkColor(RGB(206, 206, 195));
        return white;
    case CTLCOLOR_STATIC:
        pDC->SetBkMode(TRANSPARENT);
        return hollow;
    default:
        return white;
    }
}
