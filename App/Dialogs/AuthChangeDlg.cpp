#include "AuthChangeDlg.h"

#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "EditLoginPage.h"
#include "MainWindowService.h"
#include "SetupPageService.h"
#include "SignInResource.h"
#include "TelvaDebugLog.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "WinApp.h"

namespace {

// The buttons in bit order, each with its description.
struct MethodButton {
    int bit;
    int id;
    UINT description;
};
constexpr MethodButton kMethods[] = {
    {AUTH_METHOD_TOTP, IDC_AUTHCHANGE_TOTP, IDS_AUTHCHANGE_TOTP_TEXT},
    {AUTH_METHOD_QR_CODE, IDC_AUTHCHANGE_QR_CODE, IDS_AUTHCHANGE_QR_TEXT},
    {AUTH_METHOD_APPROVAL, IDC_AUTHCHANGE_APPROVAL, IDS_AUTHCHANGE_APPROVAL_TEXT},
    {AUTH_METHOD_ONLINE_CODE, IDC_AUTHCHANGE_ONLINE_CODE, IDS_AUTHCHANGE_ONLINE_CODE_TEXT},
    {AUTH_METHOD_EMAIL, IDC_AUTHCHANGE_EMAIL, IDS_AUTHCHANGE_EMAIL_TEXT},
    {AUTH_METHOD_PASSWORD, IDC_AUTHCHANGE_PASSWORD, IDS_AUTHCHANGE_PASSWORD_TEXT},
};
constexpr wchar_t kAuthenticatorApp[] = L"Vorn Authenticator";
constexpr DWORD kMailWaitMs = 500;

} // namespace

BEGIN_MESSAGE_MAP(CAuthChangeDlg, CDialog)
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CAuthChangeDlg::OnCloseOpenDialogs)
ON_MESSAGE(WM_TELVA_AUTHCHANGE_MAIL_DONE, &CAuthChangeDlg::OnMailDone)
END_MESSAGE_MAP()

CAuthChangeDlg::CAuthChangeDlg(int nOfferedMethods, int, CWnd* pParent)
    : CDialog(IDD_AUTH_CHANGE, pParent), m_nOfferedMethods(nOfferedMethods) {}

CAuthChangeDlg::~CAuthChangeDlg() = default;

int CAuthChangeDlg::ButtonOf(int bit) {
    for (const MethodButton& m : kMethods)
        if (m.bit == bit)
            return m.id;
    return 0;
}

BOOL CAuthChangeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        window->RegisterOpenDialog(m_hWnd);
        m_bRegistered = true;
    }
    int dpi = 96;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_AUTH_CHANGE, dpi);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    for (size_t i = 0; i < std::size(kMethods); ++i) {
        CDescriptionButton& button = m_buttons[i];
        if (!button.SubclassDlgItem(kMethods[i].id, this))
            continue;
        CString description = TelvaLoadString(kMethods[i].description);
        if (description.Find(L"%s") >= 0)
            description.Replace(L"%s", kAuthenticatorApp);
        button.m_strDescription = description;
        button.m_bDescriptionStyle = TRUE;
    }
    m_fontTitle.CreateFont(TelvaScaled(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           L"Tahoma");
    if (CWnd* title = GetDlgItem(IDC_AUTHCHANGE_TITLE))
        title->SetFont(&m_fontTitle, TRUE);
    m_nShownMethods = LayoutMethodButtons();
    if (m_nShownMethods < 2) {
        // One method or none: nothing to choose between.
        for (const MethodButton& m : kMethods) {
            if (!(m_nOfferedMethods & m.bit))
                continue;
            if (m.bit == AUTH_METHOD_EMAIL)
                OnSendEmail();
            else
                Choose(m.bit);
            return TRUE;
        }
        TELVA_LOG(TELVA_LOG_ERROR, L"CAuthChangeDlg Unknown type(%d) cancel change", m_nOfferedMethods);
        m_bEnded = true;
        EndDialog(IDOK);
    }
    return TRUE;
}

int CAuthChangeDlg::LayoutMethodButtons() {
    CWnd* first = GetDlgItem(kMethods[0].id);
    if (!first)
        return 0;
    CRect place;
    first->GetWindowRect(&place);
    ScreenToClient(&place);
    int top = place.top, bottom = place.top, shown = 0;
    for (const MethodButton& m : kMethods) {
        CWnd* button = GetDlgItem(m.id);
        if (!button)
            continue;
        if (!(m_nOfferedMethods & m.bit)) {
            button->ShowWindow(SW_HIDE);
            continue;
        }
        CRect r;
        button->GetWindowRect(&r);
        ScreenToClient(&r);
        button->MoveWindow(r.left, top, r.Width(), r.Height());
        button->ShowWindow(SW_SHOW);
        bottom = top + r.Height();
        top = bottom + TelvaScaled(8);
        ++shown;
    }
    // The close box: a 10-pixel square in the title strip, 12 pixels from the right.
    CRect client;
    GetClientRect(&client);
    if (CWnd* close = GetDlgItem(IDC_AUTHCHANGE_CLOSE)) {
        const int side = TelvaScaled(10);
        close->MoveWindow(client.right - TelvaScaled(12) - side, (TelvaTitleStripBottom() - side) / 2, side,
                          side);
    }
    CRect window;
    GetWindowRect(&window);
    const int frame = window.Height() - client.Height();
    SetWindowPos(nullptr, 0, 0, window.Width(), bottom + TelvaScaled(35) + frame, SWP_NOMOVE | SWP_NOZORDER);
    return shown;
}

void CAuthChangeDlg::Choose(int bit) {
    m_nSelectedMethod = bit;
    m_bEnded = true;
    EndDialog(IDOK);
}

BOOL CAuthChangeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        if (id == IDC_AUTHCHANGE_EMAIL) {
            OnSendEmail();
            return TRUE;
        }
        if (id == IDC_AUTHCHANGE_CLOSE) {
            m_bEnded = true;
            EndDialog(IDOK);
            return TRUE;
        }
        for (const MethodButton& m : kMethods)
            if (m.id == id) {
                Choose(m.bit);
                return TRUE;
            }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CAuthChangeDlg::OnCancel() {
    m_bEnded = true;
    EndDialog(IDCANCEL);
}

LRESULT CAuthChangeDlg::OnCloseOpenDialogs(WPARAM, LPARAM) {
    // A mail request under way is cut short, and its wait ends with it.
    __atomic_store_n(&m_lCancel, 1, __ATOMIC_RELEASE);
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDCANCEL);
    OnCancel();
    return 0;
}

// ---- the code mail

void CAuthChangeDlg::OnSendEmail() {
    if (TelvaUtils::ShowMessageBoxEx(IDS_TWOSTEP_SEND_MAIL_QUESTION, IDS_STATUS_WARNING,
                                     MB_OKCANCEL | MB_ICONWARNING, 0) != IDOK) {
        if (!m_bEnded) {
            m_bEnded = true;
            EndDialog(IDOK);
        }
        return;
    }
    // Closed while the question was open: no mail.
    if (m_bEnded)
        return;
    m_nMailResult = 762;
    // No login of the first page may run beside the request on the same record; its wait
    // may show the wait dialog, so it is waited for here rather than on the worker.
    if (m_pSetupLoginPage)
        m_pSetupLoginPage->WaitForConnectThread();
    else if (m_pEditLoginPage)
        m_pEditLoginPage->WaitForLogin();
    HANDLE worker = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CAuthChangeDlg::SendSecurityCodeThreadProc, this, 0, nullptr));
    if (worker) {
        if (::WaitForSingleObject(worker, kMailWaitMs) == WAIT_TIMEOUT) {
            IMainWindowService* window = TelvaGetMainWindow();
            if (CDialog* wait = window
                                    ? window->NewWaitDialog(this, TelvaLoadString(IDS_TWOSTEP_MAIL_SENDING))
                                    : nullptr) {
                m_pWaitDlg = wait;
                window->IncreaseOpenBoxCount();
                // The worker's end may have come before the dialog ran: it ends it at once then.
                if (::WaitForSingleObject(worker, 0) == WAIT_TIMEOUT)
                    wait->DoModal();
                window->DecreaseOpenBoxCount();
                m_pWaitDlg = nullptr;
                delete wait;
            }
        }
        ::WaitForSingleObject(worker, INFINITE);
        ::CloseHandle(worker);
    }
    // Closed while the request ran: it ended cancelled, and nothing more is shown or chosen.
    if (m_bEnded)
        return;
    const BOOL limit = m_pSetupLoginPage ? m_pSetupLoginPage->IsAttemptLimitReached()
                                         : m_pEditLoginPage && m_pEditLoginPage->IsAttemptLimitReached();
    if (m_nMailResult == 0) {
        TelvaUtils::ShowMessageBoxEx(IDS_TWOSTEP_MAIL_SENT, IDS_TELVA_PRODUCT, MB_OK | MB_ICONINFORMATION, 0);
        Choose(AUTH_METHOD_EMAIL);
        return;
    }
    if (limit || m_nMailResult == 762) {
        TelvaUtils::ShowMessageBoxEx(limit ? IDS_TWOSTEP_MAIL_LIMIT : IDS_TWOSTEP_MAIL_FAILED,
                                     IDS_STATUS_WARNING, MB_OK | MB_ICONWARNING, 0);
        // With other methods shown the user picks one of them.
        if (m_nShownMethods < 2) {
            m_bEnded = true;
            EndDialog(IDOK);
        }
        return;
    }
    TelvaUtils::ShowMessageBoxEx(static_cast<UINT>(m_nMailResult), IDS_STATUS_WARNING, MB_OK | MB_ICONWARNING,
                                 0);
    m_bEnded = true;
    EndDialog(IDCANCEL);
}

unsigned __stdcall CAuthChangeDlg::SendSecurityCodeThreadProc(void* param) {
    auto* self = static_cast<CAuthChangeDlg*>(param);
    DWORD result = 762;
    if (self->m_pSetupLoginPage)
        result = self->m_pSetupLoginPage->SendSecurityCode(&self->m_lCancel);
    else if (self->m_pEditLoginPage)
        result = self->m_pEditLoginPage->SendSecurityCode(&self->m_lCancel);
    self->m_nMailResult = static_cast<int>(result);
    self->PostMessage(WM_TELVA_AUTHCHANGE_MAIL_DONE);
    return 0;
}

LRESULT CAuthChangeDlg::OnMailDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

// ---- look

BOOL CAuthChangeDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    const int strip = TelvaTitleStripBottom();
    pDC->FillSolidRect(CRect(1, 1, client.right - 1, strip), RGB(240, 240, 240));
    CPen line(PS_SOLID, 1, RGB(221, 221, 221));
    CPen* oldPen = pDC->SelectObject(&line);
    pDC->MoveTo(0, strip);
    pDC->LineTo(client.right, strip);
    CPen frame(PS_SOLID, 1, RGB(176, 176, 176));
    pDC->SelectObject(&frame);
    CGdiObject* oldBrush = pDC->SelectStockObject(NULL_BRUSH);
    pDC->Rectangle(&client);
    pDC->SelectObject(oldPen);
    pDC->SelectObject(oldBrush);
    return TRUE;
}

HBRUSH CAuthChangeDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor != CTLCOLOR_STATIC)
        return brush;
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(pWnd && pWnd->GetDlgCtrlID() == IDC_AUTHCHANGE_TITLE ? RGB(51, 51, 51)
                                                                           : RGB(102, 102, 102));
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

LRESULT CAuthChangeDlg::OnNcHitTest(CPoint point) {
    if (TelvaIsInTitleStrip(*this, point))
        return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

void CAuthChangeDlg::OnDestroy() {
    if (m_bRegistered)
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->UnregisterOpenDialog(m_hWnd);
    m_bRegistered = false;
    CDialog::OnDestroy();
}
