#include "EditConnectionDlg.h"

#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "EditConnectionResource.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaResource.h"
#include "TelvaMessageBoxDlg.h"

#include "WinApp.h"

BEGIN_MESSAGE_MAP(CCEditConnectionDlg, CNewImportWizDialog)
ON_BN_CLICKED(IDC_EDITHOST_CLOSE, &CCEditConnectionDlg::OnCloseButton)
ON_WM_DESTROY()
ON_WM_NCHITTEST()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CCEditConnectionDlg::OnCloseRequest)
ON_MESSAGE(WM_USER + 850, &CCEditConnectionDlg::OnIgnored)
ON_MESSAGE(WM_USER + 851, &CCEditConnectionDlg::OnIgnored)
END_MESSAGE_MAP()

CCEditConnectionDlg::CCEditConnectionDlg(IConnectionService* connection, void* queryContext, CWnd* pParent)
    : CNewImportWizDialog(IDD_EDIT_CONNECTION, pParent), m_pConnection(connection), m_pQueryContext(queryContext) {}

CCEditConnectionDlg::~CCEditConnectionDlg() {
    m_brWhite.DeleteObject();
}

BOOL CCEditConnectionDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    if (m_onWindow)
        m_onWindow(m_hWnd);
    CString title;
    GetDlgItemText(IDC_EDITHOST_TITLE, title);
    SetWindowText(title);
    // The pages begin 2 pixels below the 28-pixel title strip.
    m_nPlaceholderId = IDC_EDITHOST_PLACEHOLDER;
    if (CWnd* placeholder = GetDlgItem(IDC_EDITHOST_PLACEHOLDER)) {
        CRect rc;
        placeholder->GetWindowRect(&rc);
        ScreenToClient(&rc);
        rc.MoveToY(telvaprompt::Scaled(28) + 2);
        placeholder->MoveWindow(&rc);
        placeholder->ShowWindow(SW_HIDE);
    }
    CreateEditConnPages(m_pConnection, m_pQueryContext);
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        window->RegisterOpenDialog(m_hWnd);
        m_bRegistered = TRUE;
    }
    int dpi = 96;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_EDIT_CONNECTION, dpi);
    const int side = telvaprompt::Scaled(10);
    const auto icon = [](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               telvaprompt::Scaled(8), telvaprompt::Scaled(8), LR_DEFAULTCOLOR));
    };
    if (m_btnClose.SubclassDlgItem(IDC_EDITHOST_CLOSE, this)) {
        m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
        m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        m_btnClose.m_bTransparent = TRUE;
    }
    CRect client;
    GetClientRect(&client);
    const int top = (telvaprompt::Scaled(28) - side) / 2;
    telvaprompt::Place(*this, IDC_EDITHOST_CLOSE,
                       CRect(client.right - telvaprompt::Scaled(12) - side, top, client.right - telvaprompt::Scaled(12),
                             top + side));
    CenterWindow();
    return TRUE;
}

void CCEditConnectionDlg::OnCloseButton() {
    EndDialog(IDCANCEL);
}

LRESULT CCEditConnectionDlg::OnCloseRequest(WPARAM, LPARAM) {
    // The login page ends its login first and then asks for the wizard's Cancel.
    if (CNewImportWizPage* login = FindLoginPage(); login && login->GetSafeHwnd())
        login->SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS);
    else
        EndDialog(IDCANCEL);
    return 0;
}

LRESULT CCEditConnectionDlg::OnIgnored(WPARAM, LPARAM) {
    return 0;
}

LRESULT CCEditConnectionDlg::OnNcHitTest(CPoint point) {
    if (TelvaIsInTitleStrip(*this, point))
        return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

BOOL CCEditConnectionDlg::OnEraseBkgnd(CDC* pDC) {
    telvaprompt::DrawFrame(*this, *pDC);
    return TRUE;
}

HBRUSH CCEditConnectionDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_EDITHOST_TITLE) {
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return brush;
}

void CCEditConnectionDlg::OnDestroy() {
    if (m_bRegistered) {
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->UnregisterOpenDialog(m_hWnd);
        m_bRegistered = FALSE;
    }
    if (m_onWindow)
        m_onWindow(nullptr);
    CNewImportWizDialog::OnDestroy();
}
