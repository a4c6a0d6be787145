#include "PendingSignInPages.h"

#include "AtlImage.h"
#include "DpiScale.h"
#include "PasswordPages.h"
#include "SignInResource.h"
#include "Stream.h"
#include "SysLinkCtrl.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "TelvaDebugLog.h"

#include <cstring>

using namespace signinpage;

namespace {

constexpr UINT_PTR kLinkTimer = 1;
constexpr UINT_PTR kCountdownTimer = 2;
constexpr UINT_PTR kPollTimer = 3;
constexpr UINT kPollPeriodMs = 3000;
constexpr unsigned kResendFrom = 60;
constexpr int kQrSide = 250;
constexpr int kQrBelowCountdown = 15;

constexpr COLORREF kText = RGB(47, 47, 47);
constexpr COLORREF kLoading = RGB(0, 50, 125);
constexpr COLORREF kEditLine = RGB(201, 204, 207);
constexpr wchar_t kAuthenticatorApp[] = L"Vorn Authenticator";

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

CRect ChildRect(const CDialog& page, int id) {
    CRect rc(0, 0, 0, 0);
    if (CWnd* w = page.GetDlgItem(id)) {
        w->GetWindowRect(&rc);
        page.ScreenToClient(&rc);
    }
    return rc;
}

// "4837" as "4 8 3 7".
CString Spaced(const CString& number) {
    CString out;
    for (int i = 0; i < number.GetLength(); ++i) {
        if (i)
            out += L' ';
        out += number[i];
    }
    return out;
}

} // namespace

bool IsAcceptedQrImage(const std::string& bytes) {
    return bytes.size() > sizeof(kPngSignature) && bytes.size() <= kQrImageMaxBytes &&
           memcmp(bytes.data(), kPngSignature, sizeof(kPngSignature)) == 0;
}

int CPendingSignInBody::OfferedMethods(int loginType, int options, BOOL passwordless) {
    int mask = 16;
    if (passwordless) {
        if (options & 0x40)
            mask |= 32;
    } else {
        if (options & 0x04)
            mask |= 1;
        if (options & 0x80)
            mask |= 8;
    }
    // The page's own method is not offered.
    if (loginType == 16 && (options & 0x20))
        mask |= 4;
    if (loginType == 32 && (options & 0x10))
        mask |= 2;
    return mask;
}

void CPendingSignInBody::Init(int titlePixels) {
    SignInPageFont(m_fontTitle, titlePixels);
    SignInPageFont(m_fontCountdown, 22);
    SignInPageFont(m_fontLoading, 16);
    SignInPageFont(m_fontText, 13);
    SignInPageFont(m_fontNumber, 48);
    SetItemFont(m_page, IDC_SIGNIN_TITLE, m_fontTitle);
    SetItemFont(m_page, IDC_SIGNIN_COUNTDOWN, m_fontCountdown);
    SetItemFont(m_page, IDC_SIGNIN_LOADING_TEXT, m_fontLoading);
    SetItemFont(m_page, IDC_SIGNIN_LINK, m_fontText);
    SetItemFont(m_page, IDC_SIGNIN_APPROVE_RESEND, m_fontText);
    SetItemFont(m_page, IDC_SIGNIN_APPROVE_NUMBER, m_fontNumber);
    CString link = TelvaLoadString(IsQrCode() ? IDS_SIGNIN_QR_TEXT : IDS_SIGNIN_APPROVE_TEXT);
    link.Replace(L"%s", kAuthenticatorApp);
    m_page.SetDlgItemText(IDC_SIGNIN_LINK, link);
}

void CPendingSignInBody::SetTitle() {
    m_page.SetDlgItemText(IDC_SIGNIN_TITLE,
                          TelvaLoadString(m_context.IsPasswordless() ? IDS_SIGNIN_PASSWORDLESS_TITLE
                                                                     : IDS_SIGNIN_TWO_STEP_TITLE));
}

void CPendingSignInBody::OnShown() {
    SetTitle();
    RestartRequest();
    m_page.SetFocus();
}

void CPendingSignInBody::ClearRequest() {
    m_qrImage.clear();
    m_strNumber.Empty();
    m_strSessionID.Empty();
}

void CPendingSignInBody::ShowLoading() {
    Show(m_page, IDC_SIGNIN_LOADING_TEXT, TRUE);
    Show(m_page, IDC_SIGNIN_BUSY, TRUE);
}

void CPendingSignInBody::RestartRequest() {
    m_bDialogOpen = FALSE;
    m_nChosenMethod = 0;
    m_page.KillTimer(kCountdownTimer);
    m_page.KillTimer(kPollTimer);
    for (int id : {IDC_SIGNIN_COUNTDOWN, IDC_SIGNIN_APPROVE_NUMBER, IDC_SIGNIN_APPROVE_RESEND})
        Show(m_page, id, FALSE);
    m_context.ResetLoginInfo();
    m_nCountdown = 180;
    ClearRequest();
    m_context.PostCommand(IDC_SIGNIN_NEXT);
    ShowLoading();
    m_page.Invalidate();
    m_page.SetTimer(kLinkTimer, 0, nullptr);
}

void CPendingSignInBody::ShowCountdown() {
    CString text;
    text.Format(L"%02u:%02u", m_nCountdown / 60, m_nCountdown % 60);
    m_page.SetDlgItemText(IDC_SIGNIN_COUNTDOWN, text);
    if (CWnd* countdown = m_page.GetDlgItem(IDC_SIGNIN_COUNTDOWN))
        countdown->Invalidate();
}

void CPendingSignInBody::ShowQRCode(const std::string& image, const CString& sessionId) {
    m_strSessionID = sessionId;
    if (image.empty())
        return;
    Show(m_page, IDC_SIGNIN_LOADING_TEXT, FALSE);
    Show(m_page, IDC_SIGNIN_BUSY, FALSE);
    m_qrImage = image;
    if (!IsAcceptedQrImage(image))
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"%s::ShowQRCode the QR code is no PNG picture of at most %u bytes (%u bytes)", m_pszName,
                  static_cast<unsigned>(kQrImageMaxBytes), static_cast<unsigned>(image.size()));
    m_nCountdown = 179;
    ShowCountdown();
    Show(m_page, IDC_SIGNIN_COUNTDOWN, TRUE);
    m_page.Invalidate();
    m_page.SetTimer(kCountdownTimer, 1000, nullptr);
    if (!m_bDialogOpen)
        m_page.SetTimer(kPollTimer, kPollPeriodMs, nullptr);
}

void CPendingSignInBody::ShowApproveCode(const CString& number, const CString& sessionId) {
    m_strSessionID = sessionId;
    if (number.IsEmpty())
        return;
    Show(m_page, IDC_SIGNIN_LOADING_TEXT, FALSE);
    Show(m_page, IDC_SIGNIN_BUSY, FALSE);
    m_strNumber = number;
    const CString spaced = Spaced(number);
    if (CWnd* label = m_page.GetDlgItem(IDC_SIGNIN_APPROVE_NUMBER)) {
        label->SetWindowText(spaced);
        // As wide and high as the text on one line, its top-left corner kept.
        CRect rc = ChildRect(m_page, IDC_SIGNIN_APPROVE_NUMBER);
        CClientDC dc(label);
        CFont* old = dc.SelectObject(&m_fontNumber);
        const CSize extent = dc.GetTextExtent(spaced);
        dc.SelectObject(old);
        label->MoveWindow(rc.left, rc.top, extent.cx, extent.cy);
        label->ShowWindow(SW_SHOW);
    }
    m_nCountdown = 179;
    ShowCountdown();
    Show(m_page, IDC_SIGNIN_COUNTDOWN, TRUE);
    m_page.SetTimer(kCountdownTimer, 1000, nullptr);
    if (!m_bDialogOpen)
        m_page.SetTimer(kPollTimer, kPollPeriodMs, nullptr);
}

void CPendingSignInBody::ShowLoginResult(int result) {
    m_page.KillTimer(kCountdownTimer);
    m_page.KillTimer(kPollTimer);
    // A request that failed before any code came ends as one that failed later: the page
    // would otherwise keep showing "Loading..." with nothing coming.
    ClearRequest();
    m_page.Invalidate();
    if (m_bDialogOpen)
        return;
    if (result > 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s::ShowLoginResult(%d)", m_pszName, result);
        m_bDialogOpen = TRUE;
        if (result == IDS_SIGNIN_REQUEST_DENIED) {
            CString text = TelvaLoadString(IDS_SIGNIN_REQUEST_DENIED);
            text.Replace(L"%s", kAuthenticatorApp);
            TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, MB_OK | MB_ICONERROR, &m_page);
        } else {
            TelvaUtils::ShowMessageBoxEx(static_cast<UINT>(result), IDS_STATUS_ERROR, MB_OK | MB_ICONERROR,
                                         0);
        }
        m_bDialogOpen = FALSE;
    }
    m_context.PostCommand(IDC_SIGNIN_BACK);
}

void CPendingSignInBody::OnTimer(UINT_PTR id) {
    switch (id) {
    case kLinkTimer:
        m_page.KillTimer(kLinkTimer);
        for (int link : {IDC_SIGNIN_LINK, IDC_SIGNIN_APPROVE_RESEND})
            if (CWnd* w = m_page.GetDlgItem(link))
                w->RedrawWindow();
        break;
    case kCountdownTimer: {
        if (m_nCountdown > 0)
            --m_nCountdown;
        ShowCountdown();
        if (m_nCountdown == 0) {
            m_page.KillTimer(kCountdownTimer);
            m_page.KillTimer(kPollTimer);
            m_strSessionID.Empty();
            if (!m_bDialogOpen)
                m_context.PostCommand(IDC_SIGNIN_BACK);
            break;
        }
        CWnd* resend = m_page.GetDlgItem(IDC_SIGNIN_APPROVE_RESEND);
        if (!IsQrCode() && m_nCountdown <= kResendFrom && resend && !(resend->GetStyle() & WS_VISIBLE)) {
            // Beside the number: 20 px right of it, its top 25 px above the number's bottom.
            const CRect number = ChildRect(m_page, IDC_SIGNIN_APPROVE_NUMBER);
            const CRect rc = ChildRect(m_page, IDC_SIGNIN_APPROVE_RESEND);
            resend->MoveWindow(number.right + TelvaScaled(20), number.bottom - TelvaScaled(25), rc.Width(),
                               rc.Height());
            resend->ShowWindow(SW_SHOW);
        }
        break;
    }
    case kPollTimer:
        m_page.KillTimer(kPollTimer);
        m_context.ClearLoginResult();
        if (!m_bDialogOpen)
            m_context.PostCommand(IDC_SIGNIN_NEXT);
        break;
    default:
        break;
    }
}

void CPendingSignInBody::OnLinkClicked(HWND link) {
    m_page.KillTimer(kPollTimer);
    CWnd* resend = m_page.GetDlgItem(IDC_SIGNIN_APPROVE_RESEND);
    if (!IsQrCode() && resend && link == resend->GetSafeHwnd()) {
        m_page.KillTimer(kCountdownTimer);
        if (!m_strSessionID.IsEmpty()) {
            const CString session = m_strSessionID;
            m_strSessionID.Empty();
            m_context.CancelPendingLogin(m_nLoginType, session);
        }
        m_context.WaitForLogin();
        RestartRequest();
        return;
    }
    CWnd* another = m_page.GetDlgItem(IDC_SIGNIN_LINK);
    if (!another || link != another->GetSafeHwnd() || !m_context.HasLogin())
        return;
    m_bDialogOpen = TRUE;
    m_nChosenMethod = 0;
    const int offered = OfferedMethods(m_nLoginType, m_context.SignInOptions(), m_context.IsPasswordless());
    int choice = 0;
    const INT_PTR answer = m_context.RunMethodChooser(offered, &choice, &m_page);
    if (answer == IDOK)
        switch (choice) {
        case 1:
            m_nChosenMethod = 4;
            break;
        case 2:
            m_nChosenMethod = 16;
            break;
        case 4:
            m_nChosenMethod = 32;
            break;
        case 8:
            m_nChosenMethod = 128;
            break;
        case 16:
            m_nChosenMethod = 8;
            break;
        case 32:
            m_nChosenMethod = 64;
            break;
        default:
            break;
        }
    m_bDialogOpen = FALSE;
    const bool shown = IsQrCode() ? !m_qrImage.empty() : !m_strNumber.IsEmpty();
    if (answer != IDOK) {
        m_context.PostCommand(IDC_SIGNIN_BACK);
    } else if (m_nChosenMethod == 0 && m_strSessionID.IsEmpty() && shown) {
        // The code ran out while the chooser was open.
        m_context.PostCommand(IDC_SIGNIN_BACK);
    } else if (m_nChosenMethod == 0 && !m_context.IsConnected()) {
        m_page.SetTimer(kPollTimer, 0, nullptr);
    } else {
        m_context.WaitForLogin();
        m_context.PostCommand(IDC_SIGNIN_NEXT);
    }
}

int CPendingSignInBody::NextPage() {
    if (m_bDialogOpen)
        return -1;
    m_page.KillTimer(kCountdownTimer);
    m_page.KillTimer(kPollTimer);
    if (m_context.IsConnected())
        return m_context.FinishPage();
    switch (m_nChosenMethod) {
    case 4:
    case 8:
    case 128:
        m_context.SetVerifyMethod(m_nChosenMethod);
        return m_context.VerifyPage();
    case 16:
        return m_context.QrCodePage();
    case 32:
        return m_context.ApprovePage();
    case 64:
        return m_context.TwoStepPasswordPage();
    default:
        return -1;
    }
}

int CPendingSignInBody::BackPage() {
    m_page.KillTimer(kCountdownTimer);
    m_page.KillTimer(kPollTimer);
    if (m_context.HasLogin() && !m_strSessionID.IsEmpty()) {
        const CString session = m_strSessionID;
        m_strSessionID.Empty();
        m_context.CancelPendingLogin(m_nLoginType, session);
    }
    return m_context.BackPage();
}

CRect CPendingSignInBody::QrCodeRect() const {
    const CRect countdown = ChildRect(m_page, IDC_SIGNIN_COUNTDOWN);
    const int top = countdown.bottom + TelvaScaled(kQrBelowCountdown);
    return CRect(countdown.left, top, countdown.left + TelvaScaled(kQrSide), top + TelvaScaled(kQrSide));
}

void CPendingSignInBody::DrawQRCode(CDC* pDC) {
    if (!IsQrCode() || m_qrImage.empty() || !pDC || !IsAcceptedQrImage(m_qrImage))
        return;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, m_qrImage.size());
    if (!block)
        return;
    memcpy(GlobalLock(block), m_qrImage.data(), m_qrImage.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return;
    }
    CImage image;
    if (SUCCEEDED(image.Load(stream)))
        image.Draw(pDC->GetSafeHdc(), QrCodeRect());
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"%s::DrawQRCode the QR code could not be read", m_pszName);
    stream->Release();
}

HBRUSH CPendingSignInBody::CtlColor(CDC* pDC, CWnd* pWnd, HBRUSH brush) {
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_SIGNIN_TITLE:
    case IDC_SIGNIN_LINK:
        pDC->SetTextColor(kText);
        break;
    case IDC_SIGNIN_COUNTDOWN:
        pDC->SetTextColor(CountdownColour());
        break;
    case IDC_SIGNIN_LOADING_TEXT:
    case IDC_SIGNIN_APPROVE_NUMBER:
        pDC->SetTextColor(kLoading);
        break;
    default:
        break;
    }
    return brush;
}

// ---- the pages' windows

namespace {

bool IsEnterOrEscape(const MSG* msg) {
    return msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE);
}

} // namespace

#define TELVA_PENDING_PAGE_MESSAGES(Page)                                                                    \
    ON_WM_SHOWWINDOW()                                                                                       \
    ON_WM_TIMER()                                                                                            \
    ON_WM_DESTROY()                                                                                          \
    ON_WM_ERASEBKGND()                                                                                       \
    ON_WM_CTLCOLOR()                                                                                         \
    ON_BN_CLICKED(IDC_SIGNIN_BACK, &Page::OnBackClicked)                                                     \
    ON_MESSAGE(WM_TELVA_LINK_CLICKED, &Page::OnLink)                                                         \
    ON_NOTIFY(NM_CLICK, IDC_SIGNIN_LINK, &Page::OnLinkNotify)                                                \
    ON_NOTIFY(NM_CLICK, IDC_SIGNIN_APPROVE_RESEND, &Page::OnLinkNotify)

// The setup wizard's pages.

BEGIN_MESSAGE_MAP(CInitPendingSignInPage, CTelvaPage)
TELVA_PENDING_PAGE_MESSAGES(CInitPendingSignInPage)
ON_BN_CLICKED(IDC_SIGNIN_CANCEL, &CInitPendingSignInPage::OnCancelClicked)
END_MESSAGE_MAP()

CInitPendingSignInPage::CInitPendingSignInPage(UINT dialogId, int loginType, const wchar_t* name,
                                               CTelvaPageDlg* container)
    : CTelvaPage(dialogId, container), CPendingSignInCalls(m_body), m_context(container),
      m_body(*this, m_context, loginType, name) {
    m_pContainer = container;
}

CInitPendingSignInPage::~CInitPendingSignInPage() = default;

CInitQRCodeConfig::CInitQRCodeConfig(CTelvaPageDlg* container)
    : CInitPendingSignInPage(IDD_INIT_QR_CODE, 16, L"CInitQRCodeConfig", container) {}

CInitApproveLoginConfig::CInitApproveLoginConfig(CTelvaPageDlg* container)
    : CInitPendingSignInPage(IDD_INIT_APPROVE_LOGIN, 32, L"CInitApproveLoginConfig", container) {}

BOOL CInitPendingSignInPage::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    m_body.Init(24);
    return TRUE;
}

void CInitPendingSignInPage::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPage::OnShowWindow(bShow, nStatus);
    if (bShow)
        m_body.OnShown();
}

void CInitPendingSignInPage::OnTimer(UINT_PTR nIDEvent) {
    m_body.OnTimer(nIDEvent);
}

void CInitPendingSignInPage::OnDestroy() {
    for (UINT_PTR timer : {kLinkTimer, kCountdownTimer, kPollTimer})
        KillTimer(timer);
    CTelvaPage::OnDestroy();
}

BOOL CInitPendingSignInPage::OnEraseBkgnd(CDC* pDC) {
    CTelvaPage::OnEraseBkgnd(pDC);
    m_body.DrawQRCode(pDC);
    return TRUE;
}

void CInitPendingSignInPage::OnBackClicked() {
    m_context.PostCommand(IDC_SIGNIN_BACK);
}

void CInitPendingSignInPage::OnCancelClicked() {
    OnCancel();
}

void CInitPendingSignInPage::OnCancel() {
    CTelvaPage::OnCancel();
    m_context.PostCancel();
}

LRESULT CInitPendingSignInPage::OnLink(WPARAM, LPARAM lParam) {
    m_body.OnLinkClicked(reinterpret_cast<HWND>(lParam));
    return 0;
}

void CInitPendingSignInPage::OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    m_body.OnLinkClicked(pNMHDR ? pNMHDR->hwndFrom : nullptr);
}

BOOL CInitPendingSignInPage::PreTranslateMessage(MSG* pMsg) {
    if (IsEnterOrEscape(pMsg))
        return TRUE;
    return CTelvaPage::PreTranslateMessage(pMsg);
}

HBRUSH CInitPendingSignInPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    return m_body.CtlColor(pDC, pWnd, CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor));
}

// The edit wizard's pages.

BEGIN_MESSAGE_MAP(CEditPendingSignInPage, CNewImportWizPage)
TELVA_PENDING_PAGE_MESSAGES(CEditPendingSignInPage)
ON_BN_CLICKED(IDCANCEL, &CEditPendingSignInPage::OnCancelClicked)
END_MESSAGE_MAP()

CEditPendingSignInPage::CEditPendingSignInPage(UINT dialogId, int loginType, const wchar_t* name)
    : CNewImportWizPage(dialogId), CPendingSignInCalls(m_body), m_context(this),
      m_body(*this, m_context, loginType, name) {}

CEditPendingSignInPage::~CEditPendingSignInPage() = default;

CEditQRCodeConnDlg::CEditQRCodeConnDlg()
    : CEditPendingSignInPage(IDD_EDIT_QR_CODE, 16, L"CEditQRCodeConnDlg") {}

CEditApproveLoginConnDlg::CEditApproveLoginConnDlg()
    : CEditPendingSignInPage(IDD_EDIT_APPROVE_LOGIN, 32, L"CEditApproveLoginConnDlg") {}

BOOL CEditPendingSignInPage::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    m_body.Init(18);
    return TRUE;
}

void CEditPendingSignInPage::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (bShow)
        m_body.OnShown();
}

void CEditPendingSignInPage::OnTimer(UINT_PTR nIDEvent) {
    m_body.OnTimer(nIDEvent);
}

void CEditPendingSignInPage::OnDestroy() {
    for (UINT_PTR timer : {kLinkTimer, kCountdownTimer, kPollTimer})
        KillTimer(timer);
    CNewImportWizPage::OnDestroy();
}

BOOL CEditPendingSignInPage::OnEraseBkgnd(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(255, 255, 255));
    // The separator's line along its bottom.
    CRect line = ChildRect(*this, IDC_SIGNIN_LINE);
    if (!line.IsRectEmpty())
        pDC->FillSolidRect(CRect(line.left, line.bottom - 1, line.right, line.bottom), kEditLine);
    m_body.DrawQRCode(pDC);
    return TRUE;
}

void CEditPendingSignInPage::OnBackClicked() {
    m_context.PostCommand(IDC_SIGNIN_BACK);
}

void CEditPendingSignInPage::OnCancelClicked() {
    m_context.PostCancel();
}

LRESULT CEditPendingSignInPage::OnLink(WPARAM, LPARAM lParam) {
    m_body.OnLinkClicked(reinterpret_cast<HWND>(lParam));
    return 0;
}

void CEditPendingSignInPage::OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    m_body.OnLinkClicked(pNMHDR ? pNMHDR->hwndFrom : nullptr);
}

BOOL CEditPendingSignInPage::PreTranslateMessage(MSG* pMsg) {
    if (IsEnterOrEscape(pMsg))
        return TRUE;
    return CNewImportWizPage::PreTranslateMessage(pMsg);
}

HBRUSH CEditPendingSignInPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    return m_body.CtlColor(pDC, pWnd, CNewImportWizPage::OnCtlColor(pDC, pWnd, nCtlColor));
}
