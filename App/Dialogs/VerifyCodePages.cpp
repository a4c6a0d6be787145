/*
 * Drives the page where the user types a verification code or answers a security question, shared
 * by the setup and edit wizards. CVerifyCodeBody holds the logic and the two window classes
 * forward their messages to it, while a context object supplies the login and the page numbers.
 * Showing the page calls ResetForMethod; Apply posts Next, ShowConnecting reports the attempt's
 * start, ShowLoginResult its outcome, and NextPage picks the following page. m_nAuthType selects
 * the method, m_bLoginRunning marks an open attempt, and m_bBusy marks an open modal box, during
 * which results and expiry must not navigate.
 */
#include "VerifyCodePages.h"

#include "DpiScale.h"
#include "PasswordPages.h"
#include "SignInResource.h"
#include "SysLinkCtrl.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "TelvaDebugLog.h"

using namespace signinpage;

namespace {

// Both timers belong to the page window, so the ids must differ. The window classes start the link
// timer and the body the countdown; the body's OnTimer handles both.
constexpr UINT_PTR kLinkTimer = 1;
constexpr UINT_PTR kCountdownTimer = 2;
constexpr int kResultBadCredentials = 314;
// Also serves as a string id: ShowConnecting passes it to SetStatusId.
constexpr int kResultNotConnected = 138;
constexpr int kResultFirmware = 376;
constexpr int kResultClient = 381;
// Seconds left when the resend link appears. The online code starts at 179, so the link shows
// after 119 ticks.
constexpr int kResendFrom = 60;

constexpr COLORREF kText = RGB(47, 47, 47);
constexpr COLORREF kTyped = RGB(54, 62, 136);
constexpr COLORREF kLoading = RGB(0, 50, 125);
constexpr wchar_t kAuthenticatorApp[] = L"Vorn Authenticator";

// The seconds a code of the method lives.
int CountdownOf(int method) {
    // One second short of five and of three minutes, so the clock starts at 04:59 or 02:59.
    return method == 8 || method == 2 ? 299 : 179;
}

} // namespace

// Builds the mask for the method chooser from the account's option bits, leaving out the method in
// use. Method 4 with options 0x94 and a password gives 8 for 0x80, 2 for 0x10 and 16 because the
// method is not 8, so 26; bit 1 is left out as method 4 is already active. OnLinkClicked
// translates the chosen bit back.
int CVerifyCodeBody::OfferedMethods(int method, int options, BOOL passwordless) {
    // From the security question the only way offered is back to the code of method 4, whatever
    // the options say.
    if (method == 2)
        return 1;
    int mask = 0;
    // A passwordless sign-in is not offered bits 1 and 8; it gets 32 instead.
    if (passwordless) {
        if (options & 0x40)
            mask |= 32;
    } else {
        if ((options & 0x04) && method != 4)
            mask |= 1;
        if ((options & 0x80) && method != 128)
            mask |= 8;
    }
    if (options & 0x10)
        mask |= 2;
    if (options & 0x20)
        mask |= 4;
    // Offered without an option bit: mail is left out only while it is the current method.
    if (method != 8)
        mask |= 16;
    return mask;
}

// Needs the dialog's controls to exist, so the pages call it from OnInitDialog. The fonts are
// members because a control does not own the font it is given and they must outlive its use. The
// title size is the one difference between the two pages.
void CVerifyCodeBody::Init(int titlePixels) {
    SignInPageFont(m_fontTitle, titlePixels);
    SignInPageFont(m_fontCountdown, 22);
    SignInPageFont(m_fontLoading, 16);
    SignInPageFont(m_fontText, 13);
    SetItemFont(m_page, IDC_SIGNIN_TITLE, m_fontTitle);
    SetItemFont(m_page, IDC_SIGNIN_COUNTDOWN, m_fontCountdown);
    SetItemFont(m_page, IDC_SIGNIN_LOADING_TEXT, m_fontLoading);
    for (int id : {IDC_SIGNIN_LINK, IDC_SIGNIN_LABEL, IDC_SIGNIN_VERIFY_CODE, IDC_SIGNIN_VERIFY_RESEND,
                   IDC_SIGNIN_STATUS})
        SetItemFont(m_page, id, m_fontText);
    // The pointer can be treated as a CEdit because that class merely wraps the window handle with
    // edit messages.
    if (CWnd* box = m_page.GetDlgItem(IDC_SIGNIN_VERIFY_CODE))
        static_cast<CEdit*>(box)->LimitText(64);
}

void CVerifyCodeBody::SetStatusId(UINT id, BOOL informational) {
    SetStatus(id ? TelvaLoadString(id) : CString(), informational);
}

// The informational flag picks more than the colour: OnCodeChange clears an error as soon as the
// user types but leaves an informational text. The line's position depends on the spinner's
// visibility, so callers switch the spinner before they set the text.
void CVerifyCodeBody::SetStatus(const CString& text, BOOL informational) {
    m_strStatus = text;
    m_bStatusInfo = informational;
    CWnd* status = m_page.GetDlgItem(IDC_SIGNIN_STATUS);
    if (!status)
        return;
    status->SetWindowText(text);
    // Beside the spinner while it shows, else where the spinner stands.
    CRect rc, busy;
    status->GetWindowRect(&rc);
    m_page.ScreenToClient(&rc);
    if (CWnd* b = m_page.GetDlgItem(IDC_SIGNIN_BUSY)) {
        b->GetWindowRect(&busy);
        m_page.ScreenToClient(&busy);
        const LONG width = rc.Width();
        // The width is kept and only the left edge changes. With the spinner from 40 to 56 and
        // 100% scaling, the text starts at 66 while it spins and at 40 otherwise.
        rc.left = b->IsWindowVisible() ? busy.right + TelvaScaled(10) : busy.left;
        rc.right = rc.left + width;
    }
    status->MoveWindow(&rc);
    status->Invalidate();
}

CString CVerifyCodeBody::BoxText() const {
    CString text;
    m_page.GetDlgItemText(IDC_SIGNIN_VERIFY_CODE, text);
    return text;
}

// Reads the box itself, not m_strCode, which can lag behind while OnCodeChange runs.
void CVerifyCodeBody::EnableNextForBox() {
    Enable(m_page, IDC_SIGNIN_NEXT, !BoxText().IsEmpty() && !m_bLoginRunning);
}

void CVerifyCodeBody::ShowCountdown() {
    CString text;
    text.Format(L"%02d:%02d", m_nCountdown / 60, m_nCountdown % 60);
    m_page.SetDlgItemText(IDC_SIGNIN_COUNTDOWN, text);
    if (CWnd* countdown = m_page.GetDlgItem(IDC_SIGNIN_COUNTDOWN))
        countdown->Invalidate();
}

// Puts the page into the starting state for m_nAuthType. It runs when the page is shown, on resend
// and after a change of method, so it must undo whatever an earlier method left visible. Callers
// that may have an attempt running wait for it first.
void CVerifyCodeBody::ResetForMethod() {
    m_bBusy = FALSE;
    m_bLoginRunning = FALSE;
    m_nNextPage = 0;
    m_nLastResult = 0;
    // Emptied before the box is: clearing the box sends a change notification, and OnCodeChange
    // then finds equal texts and returns.
    m_strCode.Empty();
    m_strSessionID.Empty();
    m_context.ResetLoginInfo();
    // A countdown of the previous method would otherwise keep ticking, for instance under the
    // online code's loading display.
    m_page.KillTimer(kCountdownTimer);

    Show(m_page, IDC_SIGNIN_VERIFY_RESEND, FALSE);
    Show(m_page, IDC_SIGNIN_BACK, TRUE);
    Show(m_page, IDC_SIGNIN_NEXT, TRUE);
    Enable(m_page, IDC_SIGNIN_BACK, TRUE);
    Enable(m_page, IDC_SIGNIN_NEXT, FALSE);
    m_page.SetDlgItemText(IDC_SIGNIN_VERIFY_CODE, L"");
    Show(m_page, IDC_SIGNIN_LOADING, FALSE);
    Show(m_page, IDC_SIGNIN_LOADING_TEXT, FALSE);

    m_page.SetDlgItemText(IDC_SIGNIN_TITLE,
                          TelvaLoadString(m_context.IsPasswordless() ? IDS_SIGNIN_PASSWORDLESS_TITLE
                                                                     : IDS_SIGNIN_TWO_STEP_TITLE));
    CString link, label;
    switch (m_nAuthType) {
    case 8:
        link = TelvaLoadString(IDS_SIGNIN_MAIL_CODE_TEXT);
        label = TelvaLoadString(IDS_SIGNIN_VERIFY_CODE_LABEL);
        break;
    case 128:
        link = TelvaLoadString(IDS_SIGNIN_ONLINE_CODE_TEXT);
        // Replaced as plain text, so the resource string is not interpreted as a format.
        link.Replace(L"%s", kAuthenticatorApp);
        label = TelvaLoadString(IDS_SIGNIN_VERIFY_CODE_LABEL);
        break;
    case 2:
        link = TelvaLoadString(IDS_SIGNIN_QUESTION_TEXT);
        label = m_context.SecurityQuestion();
        break;
    default:
        link = TelvaLoadString(IDS_SIGNIN_TOTP_TEXT);
        label = TelvaLoadString(IDS_TWOSTEP_CODE_LABEL);
        break;
    }
    m_page.SetDlgItemText(IDC_SIGNIN_LINK, link);
    m_page.SetDlgItemText(IDC_SIGNIN_LABEL, label);
    Show(m_page, IDC_SIGNIN_BUSY, FALSE);
    SetStatus(CString(), TRUE);

    // Set for the online code too, although its clock is not started yet: ShowLoginResult takes a
    // zero as expired and would leave the page.
    m_nCountdown = CountdownOf(m_nAuthType);
    if (m_nAuthType == 128) {
        // The NAS is asked for a sign-in session first; the box comes with its id.
        for (int id : {IDC_SIGNIN_VERIFY_CODE, IDC_SIGNIN_COUNTDOWN, IDC_SIGNIN_LABEL})
            Show(m_page, id, FALSE);
        Show(m_page, IDC_SIGNIN_LOADING, TRUE);
        Show(m_page, IDC_SIGNIN_LOADING_TEXT, TRUE);
        // Posts Next with an empty box, which Apply would refuse. ShowLoginResult reveals the box
        // and starts the clock once the session id has arrived.
        m_context.PostCommand(IDC_SIGNIN_NEXT);
    } else {
        Show(m_page, IDC_SIGNIN_VERIFY_CODE, TRUE);
        Show(m_page, IDC_SIGNIN_LABEL, TRUE);
        ShowCountdown();
        Show(m_page, IDC_SIGNIN_COUNTDOWN, TRUE);
        m_page.SetTimer(kCountdownTimer, 1000, nullptr);
    }
}

// The link timer fires once and redraws both links after a click. The countdown ticks every
// second; at zero it stops, forgets the code and session and goes back.
void CVerifyCodeBody::OnTimer(UINT_PTR id) {
    if (id == kLinkTimer) {
        m_page.KillTimer(kLinkTimer);
        for (int link : {IDC_SIGNIN_LINK, IDC_SIGNIN_VERIFY_RESEND})
            if (CWnd* w = m_page.GetDlgItem(link))
                w->RedrawWindow();
        return;
    }
    if (id != kCountdownTimer)
        return;
    if (m_nCountdown > 0)
        --m_nCountdown;
    ShowCountdown();
    if (m_nCountdown == 0) {
        m_page.KillTimer(kCountdownTimer);
        m_strCode.Empty();
        m_strSessionID.Empty();
        // Going back now would pull the page away under an open box or a running attempt. For the
        // attempt, ShowLoginResult sees the zero at its end and posts Back itself.
        if (!m_bBusy && !m_bLoginRunning)
            m_context.PostCommand(IDC_SIGNIN_BACK);
        return;
    }
    CWnd* resend = m_page.GetDlgItem(IDC_SIGNIN_VERIFY_RESEND);
    // The style bit tells whether the link itself has been shown, even while its parent is hidden,
    // so it is shown once and not on every tick.
    if (m_nCountdown <= kResendFrom && m_nAuthType == 128 && resend && !(resend->GetStyle() & WS_VISIBLE))
        resend->ShowWindow(SW_SHOW);
}

// Setting the same text again changes nothing, which keeps the code's own clearing of the box from
// touching the status or the button. m_strCode is updated last.
void CVerifyCodeBody::OnCodeChange() {
    const CString text = BoxText();
    if (text == m_strCode)
        return;
    EnableNextForBox();
    if (!m_bStatusInfo)
        SetStatus(CString(), TRUE);
    m_strCode = text;
}

// Stores the code where the login can pick it up, then asks the wizard to go on. The login itself
// does not start here.
void CVerifyCodeBody::Apply() {
    const CString text = BoxText();
    if (text.IsEmpty())
        return;
    m_strCode = text;
    m_context.PostCommand(IDC_SIGNIN_NEXT);
}

// Enter obeys the same conditions as the button: text in the box and no attempt running.
void CVerifyCodeBody::OnEnter() {
    if (IsEnabled(m_page, IDC_SIGNIN_NEXT))
        Apply();
}

// The security question is dropped, so a later visit does not show one from this attempt. Without
// a login page there is nothing to clear and just the command is posted.
void CVerifyCodeBody::Back() {
    if (m_context.HasLogin()) {
        m_strCode.Empty();
        m_context.ClearSecurityQuestion();
        SetStatus(CString(), TRUE);
        m_page.SetDlgItemText(IDC_SIGNIN_VERIFY_CODE, L"");
    }
    m_context.PostCommand(IDC_SIGNIN_BACK);
}

void CVerifyCodeBody::OnLinkClicked(HWND link) {
    CWnd* another = m_page.GetDlgItem(IDC_SIGNIN_LINK);
    CWnd* resend = m_page.GetDlgItem(IDC_SIGNIN_VERIFY_RESEND);
    if (resend && link == resend->GetSafeHwnd()) {
        // A new login request: the old one is withdrawn on the NAS first.
        if (!m_strSessionID.IsEmpty()) {
            // Copied because the member is emptied before the cancel call; the page thus no longer
            // refers to a session that is being withdrawn.
            const CString session = m_strSessionID;
            m_strSessionID.Empty();
            m_context.CancelPendingLogin(128, session);
        }
        // The old attempt has to end before the reset, or its state could mix with that of the new
        // request.
        m_context.WaitForLogin();
        ResetForMethod();
        return;
    }
    if (!another || link != another->GetSafeHwnd())
        return;
    const int options = m_context.SignInOptions();
    // If the NAS has supplied a question and the options allow it, the link leads straight from
    // the code to the question, without the chooser.
    if (m_nAuthType == 4 && (options & 0x02) && !m_context.SecurityQuestion().IsEmpty()) {
        m_nAuthType = 2;
        m_context.WaitForLogin();
        ResetForMethod();
        return;
    }
    // The chooser runs its own message loop, so ticks and login results still arrive. With this
    // flag set, expiry posts no Back, ShowLoginResult does not act on the result, and NextPage
    // returns -1.
    m_bBusy = TRUE;
    m_nNextPage = 0;
    const int offered = OfferedMethods(m_nAuthType, options, m_context.IsPasswordless());
    int choice = 0;
    const INT_PTR answer = m_context.RunMethodChooser(offered, &choice, &m_page);
    const int before = m_nAuthType;
    // Bits 1, 8 and 16 stay on this page as methods 4, 128 and 8. Bits 2, 4 and 32 belong to other
    // pages and set m_nNextPage to 16, 32 or 64, which NextPage turns into page numbers.
    if (answer == IDOK)
        switch (choice) {
        case 1:
            m_nAuthType = 4;
            break;
        case 8:
            m_nAuthType = 128;
            break;
        case 16:
            m_nAuthType = 8; // the code has been mailed
            break;
        case 2:
            m_nNextPage = 16;
            break;
        case 4:
            m_nNextPage = 32;
            break;
        case 32:
            m_nNextPage = 64;
            break;
        default:
            break;
        }
    // Cleared before a command is posted, since NextPage refuses to move while it is set.
    m_bBusy = FALSE;
    if (answer != IDOK) {
        m_context.PostCommand(IDC_SIGNIN_BACK);
        return;
    }
    const bool chose = choice == 1 || choice == 8 || choice == 16;
    // No choice was made, and the online code has neither a session nor a request under way: the
    // page would have nothing to wait for, so it goes back.
    if (choice == 0 && m_nAuthType == 128 && m_strSessionID.IsEmpty() && !m_bLoginRunning) {
        m_context.PostCommand(IDC_SIGNIN_BACK);
    } else if (m_nNextPage == 0 && !m_context.IsConnected()) {
        // Choosing the method already in use also restarts it, with a fresh countdown and an empty
        // box.
        if (chose || m_nAuthType != before) {
            m_context.WaitForLogin();
            ResetForMethod();
        }
    } else {
        // Another page was chosen, or the connection came up while the chooser was open; either
        // way the page is to be left through Next.
        m_context.WaitForLogin();
        m_context.PostCommand(IDC_SIGNIN_NEXT);
    }
}

void CVerifyCodeBody::OnMessageBoxLink(HWND box) {
    // Closes the message box as though Cancel had been clicked. Posting lets the box finish
    // handling its link first.
    if (box)
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (m_nLastResult == kResultFirmware || m_nLastResult == kResultClient)
        m_context.CheckUpdateNow();
}

// Reports whether the attempt could be started. On failure the error shows and Next follows the
// box again. On success Next stays off, so the same code cannot be submitted twice.
void CVerifyCodeBody::ShowConnecting(BOOL started) {
    if (!started) {
        Show(m_page, IDC_SIGNIN_BUSY, FALSE);
        SetStatusId(kResultNotConnected, FALSE);
        EnableNextForBox();
        return;
    }
    m_bLoginRunning = TRUE;
    // An online code with a session id is an ordinary code submission; only its first request,
    // still without an id, uses the loading display.
    if (m_nAuthType != 128 || !m_strSessionID.IsEmpty()) {
        Show(m_page, IDC_SIGNIN_COUNTDOWN, TRUE);
        Show(m_page, IDC_SIGNIN_BUSY, TRUE);
        SetStatusId(IDS_SIGNIN_LOGGING_IN, TRUE);
    } else {
        // The first request of the online code: the session is being asked for.
        Show(m_page, IDC_SIGNIN_BUSY, FALSE);
        SetStatus(CString(), TRUE);
        for (int id : {IDC_SIGNIN_COUNTDOWN, IDC_SIGNIN_VERIFY_CODE, IDC_SIGNIN_LABEL})
            Show(m_page, id, FALSE);
        Show(m_page, IDC_SIGNIN_LOADING, TRUE);
        Show(m_page, IDC_SIGNIN_LOADING_TEXT, TRUE);
    }
    Enable(m_page, IDC_SIGNIN_NEXT, FALSE);
}

// Ends an attempt. The controls are restored first, then the result is judged: positive values are
// errors, others leave the page ready for input. A wrong code keeps the user here with a status
// text; an exhausted answer limit or any other error shows a box and goes back.
void CVerifyCodeBody::ShowLoginResult(int result, const CString& sessionId) {
    m_strSessionID = sessionId;
    // Cleared before EnableNextForBox, which would otherwise keep Next off.
    m_bLoginRunning = FALSE;
    if (m_nAuthType == 128 && m_strSessionID.IsEmpty()) {
        Show(m_page, IDC_SIGNIN_VERIFY_CODE, FALSE);
        Show(m_page, IDC_SIGNIN_LABEL, FALSE);
        Enable(m_page, IDC_SIGNIN_NEXT, FALSE);
    } else {
        Show(m_page, IDC_SIGNIN_VERIFY_CODE, TRUE);
        Show(m_page, IDC_SIGNIN_LABEL, TRUE);
        Show(m_page, IDC_SIGNIN_LOADING, FALSE);
        Show(m_page, IDC_SIGNIN_LOADING_TEXT, FALSE);
        // Next stays off for an empty box.
        EnableNextForBox();
    }
    Show(m_page, IDC_SIGNIN_BUSY, FALSE);
    SetStatus(CString(), TRUE);
    // Stored before any box opens, because OnMessageBoxLink reads it while the box is still up.
    m_nLastResult = result;
    if (!m_bBusy) {
        if (result > 0) {
            // The limit counts for the security question alone, and comes before the wrong-answer
            // text so the user is not invited to try again.
            if (m_context.IsAttemptLimitReached() && m_nAuthType == 2) {
                m_bBusy = TRUE;
                TelvaUtils::ShowMessageBox(TelvaLoadString(IDS_TWOSTEP_ANSWER_LIMIT), IDS_STATUS_WARNING,
                                           MB_OK | MB_ICONWARNING, &m_page);
                m_bBusy = FALSE;
                m_context.PostCommand(IDC_SIGNIN_BACK);
            } else if (result == IDS_TWOSTEP_WRONG_CODE || result == IDS_TWOSTEP_WRONG_ANSWER) {
                // The two results are themselves string ids and can be shown directly; the mailed
                // code uses the general failure text instead.
                SetStatusId(m_nAuthType == 8 ? IDS_SIGNIN_VERIFY_FAILED : static_cast<UINT>(result), FALSE);
            } else if (result == kResultBadCredentials) {
                SetStatusId(IDS_SIGNIN_VERIFY_FAILED, FALSE);
            } else {
                TELVA_LOG(TELVA_LOG_ERROR, L"%s::ShowLoginResult(%d)", m_pszName, result);
                m_bBusy = TRUE;
                TelvaUtils::ShowMessageBox(ResultText(result, false), IDS_STATUS_ERROR, MB_OK | MB_ICONERROR,
                                           &m_page);
                m_bBusy = FALSE;
                m_context.PostCommand(IDC_SIGNIN_BACK);
            }
        } else if (m_nAuthType == 128 && !m_strSessionID.IsEmpty()) {
            // The online code's clock starts from 179 here, when the session exists, so the time
            // spent asking for it does not count.
            m_nCountdown = CountdownOf(128);
            ShowCountdown();
            Show(m_page, IDC_SIGNIN_COUNTDOWN, TRUE);
            m_page.SetTimer(kCountdownTimer, 1000, nullptr);
        }
        if (CWnd* box = m_page.GetDlgItem(IDC_SIGNIN_VERIFY_CODE))
            box->SetFocus();
    }
    // The time ran out during the attempt and OnTimer held the Back command; it is made up for
    // here.
    if (m_nCountdown == 0)
        m_context.PostCommand(IDC_SIGNIN_BACK);
}

// Returns the page to go to, or -1 to stay. A finished connection takes precedence over a page
// chosen earlier. The countdown is stopped first, so it cannot expire behind the next page.
int CVerifyCodeBody::NextPage() {
    if (m_bBusy)
        return -1;
    m_page.KillTimer(kCountdownTimer);
    Enable(m_page, IDC_SIGNIN_BACK, TRUE);
    EnableNextForBox();
    if (m_context.IsConnected())
        return m_context.FinishPage();
    switch (m_nNextPage) {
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

// Only the text colour is changed; the caller's brush is returned untouched. A missing window
// counts as id 0 and matches no case.
HBRUSH CVerifyCodeBody::CtlColor(CDC* pDC, CWnd* pWnd, HBRUSH brush) {
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_SIGNIN_TITLE:
    case IDC_SIGNIN_LINK:
    case IDC_SIGNIN_LABEL:
        pDC->SetTextColor(kText);
        break;
    case IDC_SIGNIN_VERIFY_CODE:
        pDC->SetTextColor(kTyped);
        break;
    case IDC_SIGNIN_COUNTDOWN:
        pDC->SetTextColor(CountdownColour());
        break;
    case IDC_SIGNIN_LOADING_TEXT:
        pDC->SetTextColor(kLoading);
        break;
    case IDC_SIGNIN_STATUS:
        pDC->SetTextColor(StatusColour());
        break;
    default:
        break;
    }
    return brush;
}

// ---- the pages' windows

#define TELVA_VERIFY_PAGE_MESSAGES(Page)                                                                     \
    ON_WM_SHOWWINDOW()                                                                                       \
    ON_WM_TIMER()                                                                                            \
    ON_WM_DESTROY()                                                                                          \
    ON_WM_CTLCOLOR()                                                                                         \
    ON_BN_CLICKED(IDC_SIGNIN_NEXT, &Page::OnApply)                                                           \
    ON_BN_CLICKED(IDC_SIGNIN_BACK, &Page::OnBackClicked)                                                     \
    ON_EN_CHANGE(IDC_SIGNIN_VERIFY_CODE, &Page::OnCodeChange)                                                \
    ON_MESSAGE(WM_TELVA_LINK_CLICKED, &Page::OnLink)                                                         \
    ON_NOTIFY(NM_CLICK, IDC_SIGNIN_LINK, &Page::OnLinkNotify)                                                \
    ON_NOTIFY(NM_CLICK, IDC_SIGNIN_VERIFY_RESEND, &Page::OnLinkNotify)                                       \
    ON_MESSAGE(WM_TELVA_MESSAGE_BOX_LINK, &Page::OnBoxLink)

// The setup wizard's page.

BEGIN_MESSAGE_MAP(CInitVerifyCodeConfig, CTelvaPage)
TELVA_VERIFY_PAGE_MESSAGES(CInitVerifyCodeConfig)
ON_BN_CLICKED(IDC_SIGNIN_CANCEL, &CInitVerifyCodeConfig::OnCancelClicked)
END_MESSAGE_MAP()

CInitVerifyCodeConfig::CInitVerifyCodeConfig(CTelvaPageDlg* container)
    : CTelvaPage(IDD_INIT_VERIFY_CODE, container), CVerifyCodePageCalls(m_body), m_context(container),
      m_body(*this, m_context, L"CInitVerifyCodeConfig") {
    m_pContainer = container;
}

CInitVerifyCodeConfig::~CInitVerifyCodeConfig() = default;

BOOL CInitVerifyCodeConfig::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    m_body.Init(24);
    return TRUE;
}

// Each showing starts the method afresh, so coming back to the page never continues an old
// countdown. For the online code this also posts Next at once.
void CInitVerifyCodeConfig::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPage::OnShowWindow(bShow, nStatus);
    if (bShow) {
        m_body.ResetForMethod();
        SetFocus();
    }
}

void CInitVerifyCodeConfig::OnTimer(UINT_PTR nIDEvent) {
    m_body.OnTimer(nIDEvent);
}

// The timers are stopped while the window handle is still valid.
void CInitVerifyCodeConfig::OnDestroy() {
    KillTimer(kLinkTimer);
    KillTimer(kCountdownTimer);
    CTelvaPage::OnDestroy();
}

void CInitVerifyCodeConfig::OnApply() {
    m_body.Apply();
}

void CInitVerifyCodeConfig::OnBackClicked() {
    m_body.Back();
}

void CInitVerifyCodeConfig::OnCancelClicked() {
    OnCancel();
}

// The page's Cancel button and the dialog's own cancel both end here; the base class acts first,
// then the wizard is told.
void CInitVerifyCodeConfig::OnCancel() {
    CTelvaPage::OnCancel();
    m_context.PostCancel();
}

void CInitVerifyCodeConfig::OnCodeChange() {
    m_body.OnCodeChange();
}

LRESULT CInitVerifyCodeConfig::OnLink(WPARAM, LPARAM lParam) {
    // Started before the body handles the click: that may open the modal chooser, whose message
    // loop then still delivers the redraw.
    SetTimer(kLinkTimer, 0, nullptr);
    m_body.OnLinkClicked(reinterpret_cast<HWND>(lParam));
    return 0;
}

// The second route for a link click: the link's window comes from the notification header here,
// from lParam in OnLink. Both lead to the same body method.
void CInitVerifyCodeConfig::OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    SetTimer(kLinkTimer, 0, nullptr);
    m_body.OnLinkClicked(pNMHDR ? pNMHDR->hwndFrom : nullptr);
}

LRESULT CInitVerifyCodeConfig::OnBoxLink(WPARAM, LPARAM lParam) {
    m_body.OnMessageBoxLink(reinterpret_cast<HWND>(lParam));
    return 0;
}

BOOL CInitVerifyCodeConfig::PreTranslateMessage(MSG* pMsg) {
    // Enter is consumed even when Next is off, so the dialog's default button handling never sees
    // it.
    if (IsEnterKey(pMsg)) {
        m_body.OnEnter();
        return TRUE;
    }
    return CTelvaPage::PreTranslateMessage(pMsg);
}

HBRUSH CInitVerifyCodeConfig::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The base class runs first, as the argument of the call, so its text colour is overridden and
    // not the reverse.
    return m_body.CtlColor(pDC, pWnd, CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor));
}

// The edit wizard's page.

BEGIN_MESSAGE_MAP(CEditVerifyCodeConnDlg, CNewImportWizPage)
TELVA_VERIFY_PAGE_MESSAGES(CEditVerifyCodeConnDlg)
ON_BN_CLICKED(IDCANCEL, &CEditVerifyCodeConnDlg::OnCancelClicked)
END_MESSAGE_MAP()

CEditVerifyCodeConnDlg::CEditVerifyCodeConnDlg()
    : CNewImportWizPage(IDD_EDIT_VERIFY_CODE), CVerifyCodePageCalls(m_body), m_context(this),
      m_body(*this, m_context, L"CEditVerifyCodeConnDlg") {}

CEditVerifyCodeConnDlg::~CEditVerifyCodeConnDlg() = default;

BOOL CEditVerifyCodeConnDlg::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    // A smaller title than the setup page's 24 pixels; the rest of the set-up is the same.
    m_body.Init(18);
    return TRUE;
}

// Same restart on every showing as on the setup page; hiding the page resets nothing.
void CEditVerifyCodeConnDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (bShow) {
        m_body.ResetForMethod();
        SetFocus();
    }
}

void CEditVerifyCodeConnDlg::OnTimer(UINT_PTR nIDEvent) {
    m_body.OnTimer(nIDEvent);
}

void CEditVerifyCodeConnDlg::OnDestroy() {
    KillTimer(kLinkTimer);
    KillTimer(kCountdownTimer);
    CNewImportWizPage::OnDestroy();
}

void CEditVerifyCodeConnDlg::OnApply() {
    m_body.Apply();
}

void CEditVerifyCodeConnDlg::OnBackClicked() {
    m_body.Back();
}

// Unlike the setup page, this one tells the context directly, without a base class cancel in
// between.
void CEditVerifyCodeConnDlg::OnCancelClicked() {
    m_context.PostCancel();
}

void CEditVerifyCodeConnDlg::OnCodeChange() {
    m_body.OnCodeChange();
}

LRESULT CEditVerifyCodeConnDlg::OnLink(WPARAM, LPARAM lParam) {
    SetTimer(kLinkTimer, 0, nullptr);
    m_body.OnLinkClicked(reinterpret_cast<HWND>(lParam));
    return 0;
}

void CEditVerifyCodeConnDlg::OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    // As on the setup page, the redraw is queued before a modal chooser can open.
    SetTimer(kLinkTimer, 0, nullptr);
    m_body.OnLinkClicked(pNMHDR ? pNMHDR->hwndFrom : nullptr);
}

LRESULT CEditVerifyCodeConnDlg::OnBoxLink(WPARAM, LPARAM lParam) {
    m_body.OnMessageBoxLink(reinterpret_cast<HWND>(lParam));
    return 0;
}

BOOL CEditVerifyCodeConnDlg::PreTranslateMessage(MSG* pMsg) {
    // Consumed here for the same reason as on the setup page; all other keys go to the wizard
    // page's base class.
    if (IsEnterKey(pMsg)) {
        m_body.OnEnter();
        return TRUE;
    }
    return CNewImportWizPage::PreTranslateMessage(pMsg);
}

HBRUSH CEditVerifyCodeConnDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    return m_body.CtlColor(pDC, pWnd, CNewImportWizPage::OnCtlColor(pDC, pWnd, nCtlColor));
}
