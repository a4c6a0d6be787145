#include "InitTwoStepAuth.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "SignInResource.h"
#include "SysLinkCtrl.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "WinApp.h"

namespace {

constexpr UINT_PTR kLayoutTimer = 1;
constexpr int kResultNotConnected = 138;

} // namespace

BEGIN_MESSAGE_MAP(CInitTwoStepAuth, CTelvaPage)
ON_WM_SHOWWINDOW()
ON_WM_TIMER()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_SIGNIN_NEXT, &CInitTwoStepAuth::OnOK)
ON_BN_CLICKED(IDC_SIGNIN_BACK, &CInitTwoStepAuth::OnBackClicked)
ON_BN_CLICKED(IDC_SIGNIN_CANCEL, &CInitTwoStepAuth::OnCancelClicked)
ON_EN_CHANGE(IDC_SIGNIN_CODE, &CInitTwoStepAuth::OnCodeChange)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CInitTwoStepAuth::OnLink)
ON_NOTIFY(NM_CLICK, IDC_SIGNIN_LINK, &CInitTwoStepAuth::OnLinkNotify)
ON_MESSAGE(WM_TELVA_TWOSTEP_END_WAIT, &CInitTwoStepAuth::OnEndWait)
END_MESSAGE_MAP()

CInitTwoStepAuth::CInitTwoStepAuth(CTelvaPageDlg* container) : CTelvaPage(IDD_INIT_TWO_STEP, container) {
    m_pContainer = container;
}

CInitTwoStepAuth::~CInitTwoStepAuth() = default;

ISetupConfigPage* CInitTwoStepAuth::Login() const {
    return m_pContainer ? dynamic_cast<ISetupConfigPage*>(m_pContainer->GetSetupConfigPage()) : nullptr;
}

BOOL CInitTwoStepAuth::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    SignInPageFont(m_fontTitle, 24);
    SignInPageFont(m_fontLink, 16);
    SignInPageFont(m_fontText, 13);
    if (CWnd* w = GetDlgItem(IDC_SIGNIN_TITLE))
        w->SetFont(&m_fontTitle, TRUE);
    if (CWnd* w = GetDlgItem(IDC_SIGNIN_LINK))
        w->SetFont(&m_fontLink, TRUE);
    for (int id : {IDC_SIGNIN_LABEL, IDC_SIGNIN_CODE})
        if (CWnd* w = GetDlgItem(id))
            w->SetFont(&m_fontText, TRUE);
    return TRUE;
}

void CInitTwoStepAuth::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPage::OnShowWindow(bShow, nStatus);
    if (!bShow)
        return;
    ISetupConfigPage* login = Login();
    m_nAltOptions = login ? login->GetSignInOptions() : 0;
    m_bLoginRunning = FALSE;
    if (CWnd* back = GetDlgItem(IDC_SIGNIN_BACK))
        back->ShowWindow(SW_HIDE);
    SetStatus(CString(), TRUE);
    SetDlgItemText(IDC_SIGNIN_CODE, L"");
    m_strLastText.Empty();
    SetDlgItemText(IDC_SIGNIN_LINK, TelvaLoadString(IDS_TWOSTEP_CODE_LINK));
    SetDlgItemText(IDC_SIGNIN_LABEL, TelvaLoadString(IDS_TWOSTEP_CODE_LABEL));
    m_nAuthType = 4;
    m_strCode.Empty();
    if (CWnd* ok = GetDlgItem(IDC_SIGNIN_NEXT))
        ok->EnableWindow(FALSE);
    SetTimer(kLayoutTimer, 0, nullptr);
    SetFocus();
}

void CInitTwoStepAuth::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kLayoutTimer)
        return;
    KillTimer(kLayoutTimer);
    LayoutControls();
}

void CInitTwoStepAuth::LayoutControls() {
    const int gap = TelvaScaled(15);
    CRect previous;
    bool first = true;
    for (int id : {IDC_SIGNIN_LINK, IDC_SIGNIN_LABEL, IDC_SIGNIN_CODE, IDC_SIGNIN_STATUS}) {
        CWnd* w = GetDlgItem(id);
        if (!w)
            continue;
        CRect r;
        w->GetWindowRect(&r);
        ScreenToClient(&r);
        if (!first)
            r.OffsetRect(0, previous.bottom + gap - r.top);
        w->MoveWindow(&r);
        previous = r;
        first = false;
    }
}

void CInitTwoStepAuth::SetStatus(const CString& text, BOOL informational) {
    m_strStatus = text;
    m_bStatusInfo = informational;
    SetDlgItemText(IDC_SIGNIN_STATUS, text);
    if (CWnd* status = GetDlgItem(IDC_SIGNIN_STATUS))
        status->Invalidate();
}

void CInitTwoStepAuth::OnCodeChange() {
    CString text;
    GetDlgItemText(IDC_SIGNIN_CODE, text);
    if (text == m_strLastText)
        return;
    m_strLastText = text;
    if (CWnd* ok = GetDlgItem(IDC_SIGNIN_NEXT))
        ok->EnableWindow(!text.IsEmpty() && !m_bLoginRunning);
    if (!m_bStatusInfo)
        SetStatus(CString(), TRUE);
}

void CInitTwoStepAuth::Submit() {
    CString text;
    GetDlgItemText(IDC_SIGNIN_CODE, text);
    if (text.IsEmpty())
        return;
    m_strCode = text;
    // A mailed code is signed in with as a security code.
    if (m_nAltOptions & 0x08)
        m_nAuthType = 4;
    if (m_pContainer)
        m_pContainer->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_CONTAINER_APPLY, BN_CLICKED), 0);
}

void CInitTwoStepAuth::OnOK() {
    Submit();
}

BOOL CInitTwoStepAuth::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        CWnd* ok = GetDlgItem(IDC_SIGNIN_NEXT);
        if (ok && ok->IsWindowEnabled())
            Submit();
        return TRUE;
    }
    return CTelvaPage::PreTranslateMessage(pMsg);
}

void CInitTwoStepAuth::OnBackClicked() {
    BackToCode();
}

void CInitTwoStepAuth::BackToCode() {
    SetStatus(CString(), TRUE);
    SetDlgItemText(IDC_SIGNIN_CODE, L"");
    m_strCode.Empty();
    m_nAuthType = 4;
    SetDlgItemText(IDC_SIGNIN_LABEL, TelvaLoadString(IDS_TWOSTEP_CODE_LABEL));
    SetDlgItemText(IDC_SIGNIN_LINK, TelvaLoadString(IDS_TWOSTEP_CODE_LINK_BACK));
    if (CWnd* back = GetDlgItem(IDC_SIGNIN_BACK))
        back->ShowWindow(SW_HIDE);
    LayoutControls();
}

void CInitTwoStepAuth::OnCancelClicked() {
    OnCancel();
}

void CInitTwoStepAuth::OnCancel() {
    CTelvaPage::OnCancel();
    if (m_pContainer)
        m_pContainer->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_CONTAINER_CANCEL, BN_CLICKED), 0);
}

LRESULT CInitTwoStepAuth::OnLink(WPARAM, LPARAM lParam) {
    if (CWnd* link = GetDlgItem(IDC_SIGNIN_LINK);
        link && reinterpret_cast<HWND>(lParam) == link->GetSafeHwnd())
        OnAlternativeLink();
    return 0;
}

void CInitTwoStepAuth::OnLinkNotify(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    OnAlternativeLink();
}

void CInitTwoStepAuth::OnAlternativeLink() {
    if (m_bLoginRunning)
        return;
    ISetupConfigPage* login = Login();
    const BOOL mail = (m_nAltOptions & 0x08) != 0;
    if (login && login->IsAttemptLimitReached()) {
        TelvaUtils::ShowMessageBoxEx(mail ? IDS_TWOSTEP_MAIL_LIMIT : IDS_TWOSTEP_ANSWER_LIMIT,
                                     IDS_STATUS_WARNING, MB_OK | MB_ICONWARNING, 0);
        return;
    }
    if (mail) {
        if (TelvaUtils::ShowMessageBoxEx(IDS_TWOSTEP_SEND_MAIL_QUESTION, IDS_STATUS_WARNING,
                                         MB_OKCANCEL | MB_ICONWARNING, 0) == IDOK) {
            m_nAuthType = 8;
            if (m_pContainer)
                m_pContainer->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_CONTAINER_APPLY, BN_CLICKED), 0);
        }
        return;
    }
    const CString question = login ? login->GetSecurityQuestion() : CString();
    if (!question.IsEmpty()) {
        SetDlgItemText(IDC_SIGNIN_CODE, L"");
        m_nAuthType = 2;
        SetDlgItemText(IDC_SIGNIN_LABEL, question);
        SetDlgItemText(IDC_SIGNIN_LINK, TelvaLoadString(IDS_TWOSTEP_ANSWER_LINK));
        if (CWnd* back = GetDlgItem(IDC_SIGNIN_BACK)) {
            back->EnableWindow(TRUE);
            back->ShowWindow(SW_SHOW);
        }
        LayoutControls();
        SetStatus(CString(), TRUE);
        return;
    }
    TelvaUtils::ShowMessageBoxEx(IDS_TWOSTEP_NO_ALTERNATIVE, IDS_STATUS_WARNING, MB_OK | MB_ICONWARNING, 0);
}

void CInitTwoStepAuth::ShowConnecting(BOOL started) {
    if (!started) {
        SetStatus(TelvaLoadString(kResultNotConnected), FALSE);
        return;
    }
    m_bLoginRunning = TRUE;
    if (m_nAuthType == 8) {
        IMainWindowService* window = TelvaGetMainWindow();
        CDialog* wait =
            window ? window->NewWaitDialog(this, TelvaLoadString(IDS_TWOSTEP_MAIL_SENDING)) : nullptr;
        if (!wait)
            return;
        m_pWaitDlg = wait;
        window->IncreaseOpenBoxCount();
        wait->DoModal();
        window->DecreaseOpenBoxCount();
        m_pWaitDlg = nullptr;
        delete wait;
        return;
    }
    SetStatus(TelvaLoadString(IDS_SIGNIN_LOGGING_IN), TRUE);
    for (int id : {IDC_SIGNIN_NEXT, IDC_SIGNIN_BACK})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(FALSE);
}

LRESULT CInitTwoStepAuth::OnEndWait(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

void CInitTwoStepAuth::ShowLoginResult(int result, const CString&, int signInOptions) {
    if (CWnd* back = GetDlgItem(IDC_SIGNIN_BACK))
        back->EnableWindow(TRUE);
    PostMessage(WM_TELVA_TWOSTEP_END_WAIT);
    SetDlgItemText(IDC_SIGNIN_CODE, L"");
    ISetupConfigPage* login = Login();
    if (signInOptions != 0 && signInOptions != m_nAltOptions && (m_nAuthType == 2 || m_nAuthType == 8)) {
        m_nAltOptions = signInOptions;
        if (signInOptions & 0x02) {
            OnAlternativeLink();
        } else if (signInOptions & 0x08) {
            BackToCode();
        }
        m_bLoginRunning = FALSE;
        return;
    }
    if (result <= 0) {
        if (m_nAuthType == 8)
            TelvaUtils::ShowMessageBoxEx(IDS_TWOSTEP_MAIL_SENT, IDS_TELVA_PRODUCT, MB_OK | MB_ICONINFORMATION,
                                         0);
        SetStatus(CString(), TRUE);
    } else if (login && login->IsAttemptLimitReached() && (m_nAuthType == 2 || m_nAuthType == 8)) {
        if (m_nAuthType == 2) {
            TelvaUtils::ShowMessageBoxEx(IDS_TWOSTEP_ANSWER_LIMIT, IDS_STATUS_WARNING, MB_OK | MB_ICONWARNING,
                                         0);
            BackToCode();
        } else {
            TelvaUtils::ShowMessageBoxEx(IDS_TWOSTEP_MAIL_LIMIT, IDS_STATUS_WARNING, MB_OK | MB_ICONWARNING,
                                         0);
        }
    } else if (result == IDS_TWOSTEP_WRONG_CODE || result == IDS_TWOSTEP_WRONG_ANSWER) {
        SetStatus(TelvaLoadString(static_cast<UINT>(result)), FALSE);
    } else if (result == IDS_TWOSTEP_MAIL_FAILED) {
        TelvaUtils::ShowMessageBoxEx(IDS_TWOSTEP_MAIL_FAILED, IDS_STATUS_WARNING, MB_OK | MB_ICONWARNING, 0);
    } else {
        TelvaUtils::ShowMessageBoxEx(static_cast<UINT>(result), IDS_STATUS_WARNING, MB_OK | MB_ICONWARNING,
                                     0);
        if (m_pContainer)
            m_pContainer->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_CONTAINER_BACK, BN_CLICKED), 0);
    }
    m_bLoginRunning = FALSE;
    if (CWnd* box = GetDlgItem(IDC_SIGNIN_CODE))
        box->SetFocus();
}

HBRUSH CInitTwoStepAuth::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor);
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_SIGNIN_TITLE:
    case IDC_SIGNIN_LINK:
    case IDC_SIGNIN_LABEL:
        pDC->SetTextColor(RGB(47, 47, 47));
        break;
    case IDC_SIGNIN_STATUS:
        pDC->SetTextColor(StatusColour());
        break;
    default:
        break;
    }
    return brush;
}
