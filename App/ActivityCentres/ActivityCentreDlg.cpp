/*
 * Runs a modal centre window as a frame around one page, which a subclass supplies through
 * MakePage. OnInitDialog dresses the title band and posts a message; OnCreatePage answers it by
 * making, placing, showing and activating the page, and FitToScreen then fits the window to its
 * monitor and to the page. From then on OnSize keeps the page filling the area under the band.
 * m_bPageCreated tells the sizing and destruction code whether there is a page window to work on.
 * OnDestroy takes the page down before the base class handles the message.
 */
#include "ActivityCentreDlg.h"

#include "CentreControls.h"
#include "CentreResource.h"
#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "PromptDialogSupport.h"
#include "SmartDeleteCenterPage.h"
#include "SyncErrorCenterPage.h"
#include "TelvaResource.h"

#include "DataExchange.h"
#include "WinApp.h"

using namespace telvaprompt;

BEGIN_MESSAGE_MAP(CActivityCentreDlg, CTelvaPopupDlg)
ON_MESSAGE(WM_TELVA_CENTRE_CREATE_PAGE, &CActivityCentreDlg::OnCreatePage)
ON_BN_CLICKED(IDC_CENTRE_WINDOW_CLOSE, &CActivityCentreDlg::OnCloseBox)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CActivityCentreDlg::CActivityCentreDlg(UINT templateId, IConnectionService* connection, CWnd* parent)
    : CTelvaPopupDlg(templateId, parent), m_pConnection(connection) {}

CActivityCentreDlg::~CActivityCentreDlg() {
    m_fontTitle.DeleteObject();
}

// Null before a page is made and also when the page is not a CActivityCentrePage, so a caller has
// to test the result.
CActivityCentrePage* CActivityCentreDlg::Page() const {
    return dynamic_cast<CActivityCentrePage*>(m_pPage.get());
}

BOOL CActivityCentreDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_btnClose.SubclassDlgItem(IDC_CENTRE_WINDOW_CLOSE, this);
    const int side = Scaled(8);
    const auto icon = [side](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, side,
                                               side, LR_DEFAULTCOLOR));
    };
    // TRUE hands both icons to the button, which destroys them itself; they are loaded without
    // LR_SHARED, so somebody has to.
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    MakeTahoma(m_fontTitle, 13);
    if (CWnd* title = GetDlgItem(IDC_CENTRE_WINDOW_TITLE)) {
        title->SetFont(&m_fontTitle);
        CString caption;
        title->GetWindowText(caption);
        SetWindowText(caption);
    }
    CenterWindow();
    SetForegroundWindow();
    // Posted, not sent, so this function returns before OnCreatePage starts to build the page.
    PostMessage(WM_TELVA_CENTRE_CREATE_PAGE);
    return TRUE;
}

LRESULT CActivityCentreDlg::OnCreatePage(WPARAM, LPARAM) {
    if (m_pPage)
        return 0;
    m_pPage = MakePage();
    if (!m_pPage->GetSafeHwnd()) {
        if (!m_pPage->Create(m_pPage->m_nDialogId, this))
            return 0;
    }
    // Both flags are set before OnPageCreate, so a size message that comes while the page fills
    // itself already places it.
    m_bPageCreated = TRUE;
    m_pPage->m_bCreated = TRUE;
    if (!m_pPage->OnPageCreate())
        return 0;
    PlacePage();
    m_pPage->EnableWindow(TRUE);
    m_pPage->ShowWindow(SW_SHOW);
    m_pPage->UpdateWindow();
    m_pPage->OnPageActivated();
    m_pPage->m_bActive = TRUE;
    FitToScreen();
    return 0;
}

void CActivityCentreDlg::PlacePage() {
    if (!m_pPage || !m_pPage->GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    // One pixel stays free on each side for the frame. With a client area of 600 by 400 and the
    // strip ending at 30, the page starts at (1, 31) and is 598 by 368.
    const int top = TelvaTitleStripBottom() + 1;
    m_pPage->SetWindowPos(nullptr, client.left + 1, top, client.Width() - 2, client.bottom - top - 1,
                          SWP_NOZORDER | SWP_NOACTIVATE);
}

void CActivityCentreDlg::FitToScreen() {
    CRect window;
    GetWindowRect(&window);
    RECT work{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (HMONITOR m = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
        m && ::GetMonitorInfoW(m, &monitor))
        work = monitor.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    bool widthChanged = false, cut = false;
    if (window.Width() > work.right - work.left) {
        window.left = work.left;
        window.right = work.right;
        widthChanged = true;
    }
    if (window.Height() > work.bottom - work.top) {
        window.top = work.top;
        window.bottom = work.bottom;
        cut = true;
        MoveWindow(&window);
    } else if (widthChanged) {
        MoveWindow(&window);
    }
    // The close box at the band's right end.
    CRect client;
    // Read again after the moves above, so the box follows the new width: at scale 1 a client
    // width of 600 puts it from 578 to 588.
    GetClientRect(&client);
    CRect box = RectOf(*this, IDC_CENTRE_WINDOW_CLOSE);
    box.right = client.right - Scaled(12);
    box.left = box.right - Scaled(10);
    m_btnClose.MoveWindow(&box);
    // The window ends 35 pixels below the page's Close button; one cut to the work area
    // stays within it, and its page scrolls.
    if (EndsBelowClose() && m_pPage && m_pPage->GetSafeHwnd()) {
        if (CWnd* close = m_pPage->GetDlgItem(IDOK)) {
            CRect button;
            close->GetWindowRect(&button);
            ScreenToClient(&button);
            GetWindowRect(&window);
            // A button ending at 565 gives a height of 600; if the window was cut to a work area
            // of 580, it stays at 580. The resize brings a size message, through which the page
            // gets its new area.
            int height = button.bottom + 35;
            if (cut && height > work.bottom - work.top)
                height = work.bottom - work.top;
            SetWindowPos(nullptr, 0, 0, window.Width(), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ShowWindow(SW_SHOW);
}

void CActivityCentreDlg::OnSize(UINT nType, int cx, int cy) {
    CTelvaPopupDlg::OnSize(nType, cx, cy);
    if (m_bPageCreated)
        PlacePage();
}

BOOL CActivityCentreDlg::PreTranslateMessage(MSG* pMsg) {
    // The wheel also scrolls the page a line, whatever control has the focus.
    if (pMsg->message == WM_MOUSEWHEEL && m_pPage && m_pPage->GetSafeHwnd()) {
        // The high word is signed. Without the cast a turn towards the user, -120, would read as
        // 65416 and scroll up.
        const short delta = static_cast<short>(HIWORD(pMsg->wParam));
        if (delta > 0)
            m_pPage->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
        else if (delta < 0)
            m_pPage->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    }
    return CTelvaPopupDlg::PreTranslateMessage(pMsg);
}

void CActivityCentreDlg::OnCloseBox() {
    EndCentre(IDCANCEL);
}

void CActivityCentreDlg::OnDestroy() {
    m_bClosing = TRUE;
    if (m_pPage) {
        // OnPageDestroy runs while the page still has its window. A page that refuses to leave
        // skips both calls, but its object is released all the same.
        if (m_bPageCreated && m_pPage->GetSafeHwnd() && m_pPage->CanLeavePage()) {
            m_pPage->OnPageDestroy();
            m_pPage->DestroyWindow();
            m_bPageCreated = FALSE;
        }
        m_pPage.reset();
    }
    CTelvaPopupDlg::OnDestroy();
}

BOOL CActivityCentreDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

HBRUSH CActivityCentreDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    // The hollow brush and transparent text let the band that DrawFrame painted show behind the
    // caption.
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_CENTRE_WINDOW_TITLE) {
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return centreui::ControlColours(pDC, nCtlColor, RGB(0, 0, 0), m_brWhite, base);
}

SmartDeleteDlg::SmartDeleteDlg(IConnectionService* connection, CWnd* parent)
    : CActivityCentreDlg(IDD_SMART_DELETE_WINDOW, connection, parent) {}

std::unique_ptr<CTelvaPage> SmartDeleteDlg::MakePage() {
    return std::make_unique<SmartDeleteCenterPage>(m_pConnection, this);
}

SyncErrorDlg::SyncErrorDlg(IConnectionService* connection, CWnd* parent)
    : CActivityCentreDlg(IDD_SYNC_ERROR_WINDOW, connection, parent) {}

std::unique_ptr<CTelvaPage> SyncErrorDlg::MakePage() {
    return std::make_unique<SyncErrorCenterPage>(m_pConnection, this);
}
