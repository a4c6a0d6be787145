/*
 * Runs the password step of a sign-in in two wizards. CPasswordPageBody and CTwoStepPasswordBody
 * hold the logic; each drives two thin page classes, one for the setup wizard and one for the edit
 * wizard, which forward their messages. Next or Enter copies the text of the CPasswordBox and
 * passes the command to the host through the context. ShowConnecting and ShowLoginResult show how
 * the attempt goes, and NextPage says which page follows, with -1 to stay. CPasswordBox shows its
 * prompt inside the edit control itself, so m_bTyped decides whether the text there is a password.
 */
#include "PasswordPages.h"

#include "DpiScale.h"
#include "NewImportWizDialog.h"
#include "SignInResource.h"
#include "SysLinkCtrl.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

using namespace signinpage;

namespace {

// The result codes are also string ids: ResultText and the status calls load the message under the
// code itself, so a new number here changes the text as well.
constexpr int kResultBadCredentials = 314;
constexpr int kResultNotConnected = 138;
constexpr int kResultTwoStep = 751;
constexpr int kResultFirmware = 376;
constexpr int kResultClient = 381;
constexpr UINT kClientUpgradeLink = 377;
constexpr int kResultSignInOzid = 777;
constexpr UINT kWhatIsOzid = 780;
constexpr UINT_PTR kLinkTimer = 1;

constexpr COLORREF kTitle = RGB(47, 47, 47);
constexpr COLORREF kNasLine = RGB(54, 62, 136);
constexpr COLORREF kTyped = RGB(54, 62, 136);
constexpr COLORREF kPlaceholder = RGB(192, 192, 192);

// The page after a two-step result by the method used last and the sign-in options.
int TwoStepPage(ISignInPageContext& context) {
    // The method used last counts only while its option bit is set. Method 16 with options 0x30
    // gives the QR code page; method 32 with options 0x10 falls through to the verify page with
    // method 4. The verify method is set before the page is returned, since several methods share
    // that page.
    const int method = context.LastTwoStepMethod();
    const int options = context.SignInOptions();
    if (method == 16 && (options & 0x10))
        return context.QrCodePage();
    if (method == 32 && (options & 0x20))
        return context.ApprovePage();
    context.SetVerifyMethod(method == 128 && (options & 0x80) ? 128 : 4);
    return context.VerifyPage();
}

} // namespace

namespace signinpage {

void SetItemFont(CDialog& page, int id, CFont& font) {
    if (CWnd* w = page.GetDlgItem(id))
        w->SetFont(&font, TRUE);
}

void Enable(CDialog& page, int id, BOOL enable) {
    if (CWnd* w = page.GetDlgItem(id))
        w->EnableWindow(enable);
}

void Show(CDialog& page, int id, BOOL show) {
    if (CWnd* w = page.GetDlgItem(id))
        w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

BOOL IsEnabled(CDialog& page, int id) {
    CWnd* w = page.GetDlgItem(id);
    return w && w->IsWindowEnabled();
}

// A login result with its second line: the firmware's and the program's upgrade links, and
// on the password page the account service's help.
CString ResultText(int code, bool accountHelp) {
    // 376 gives its own message, a line break and the firmware link text. 777 gets its second line
    // just when the caller asks for the account help; the message box of the two-step page leaves
    // it out.
    CString text = TelvaLoadString(static_cast<UINT>(code));
    if (accountHelp && code == kResultSignInOzid)
        text += L"\n" + TelvaLoadString(kWhatIsOzid);
    else if (code == kResultFirmware)
        text += L"\n" + TelvaLoadString(IDS_SIGNIN_FW_UPGRADE_LINK);
    else if (code == kResultClient)
        text += L"\n" + TelvaLoadString(kClientUpgradeLink);
    return text;
}

bool IsEnterKey(const MSG* msg) {
    return msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN;
}

} // namespace signinpage

void SignInPageFont(CFont& font, int pixels) {
    // The font is made once and a later call keeps it. The height is positive, so it is that of
    // the character cell, scaled to the screen.
    if (!font.GetSafeHandle())
        font.CreateFont(TelvaScaled(pixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
}

// ---- the password box

void CPasswordBox::Attach(CDialog* page, UINT placeholderId) {
    m_pPage = page;
    m_nPlaceholder = placeholderId;
    if (CWnd* box = page->GetDlgItem(IDC_SIGNIN_PASSWORD)) {
        // The mask is read here, before ShowPlaceholder first sets it to 0; later it could no
        // longer be found in the control. A box that reports none leaves m_chMask as it is.
        const LRESULT mask = box->SendMessage(EM_GETPASSWORDCHAR);
        if (mask)
            m_chMask = static_cast<WPARAM>(mask);
        static_cast<CEdit*>(box)->LimitText(64);
    }
}

void CPasswordBox::ShowPlaceholder() {
    CWnd* box = m_pPage ? m_pPage->GetDlgItem(IDC_SIGNIN_PASSWORD) : nullptr;
    if (!box)
        return;
    // A box that has the focus is typed into: the placeholder would be typed after.
    if (::GetFocus() == box->GetSafeHwnd()) {
        // m_bTyped goes up although the box is empty: Read then gives an empty text, and the next
        // character is masked.
        box->SetWindowText(L"");
        box->SendMessage(EM_SETPASSWORDCHAR, m_chMask);
        m_bTyped = TRUE;
        return;
    }
    // Without a mask character the prompt is readable. m_bTyped goes down with it, which keeps
    // Read from giving the prompt out as a password.
    box->SendMessage(EM_SETPASSWORDCHAR, 0);
    box->SetWindowText(TelvaLoadString(m_nPlaceholder));
    m_bTyped = FALSE;
    box->Invalidate();
}

void CPasswordBox::OnFocus() {
    CWnd* box = m_pPage ? m_pPage->GetDlgItem(IDC_SIGNIN_PASSWORD) : nullptr;
    // A box that already holds typed text keeps it when the focus comes back.
    if (!box || m_bTyped)
        return;
    box->SetWindowText(L"");
    box->SendMessage(EM_SETPASSWORDCHAR, m_chMask);
    m_bTyped = TRUE;
    box->Invalidate();
}

void CPasswordBox::OnBlur() {
    CWnd* box = m_pPage ? m_pPage->GetDlgItem(IDC_SIGNIN_PASSWORD) : nullptr;
    if (!box)
        return;
    CString text;
    box->GetWindowText(text);
    if (text.IsEmpty())
        ShowPlaceholder();
}

CString CPasswordBox::Read() const {
    CString text;
    if (m_bTyped && m_pPage)
        m_pPage->GetDlgItemText(IDC_SIGNIN_PASSWORD, text);
    return text;
}

// ---- the password page

void CPasswordPageBody::Init() {
    // The controls must exist by now. Attach has to come before ShowPlaceholder, which does
    // nothing without the page and takes its prompt from the id given here.
    SignInPageFont(m_fontTitle, 24);
    SignInPageFont(m_fontDescription, 16);
    SignInPageFont(m_fontText, 13);
    SetItemFont(m_page, IDC_SIGNIN_TITLE, m_fontTitle);
    SetItemFont(m_page, IDC_SIGNIN_DESCRIPTION, m_fontDescription);
    SetItemFont(m_page, IDC_SIGNIN_PASSWORD, m_fontText);
    m_box.Attach(&m_page, IDS_SIGNIN_ENTER_PASSWORD);
    ShowBusy(FALSE);
    m_box.ShowPlaceholder();
}

void CPasswordPageBody::ShowBusy(BOOL show) {
    Show(m_page, IDC_SIGNIN_BUSY, show);
}

void CPasswordPageBody::OnShown() {
    m_context.ResetLoginInfo();
    // The animation goes first, because ShowStatusText places the line by whether it is visible.
    ShowBusy(FALSE);
    for (int id : {IDC_SIGNIN_BACK, IDC_SIGNIN_NEXT}) {
        Show(m_page, id, TRUE);
        Enable(m_page, id, TRUE);
    }
    m_strPassword.Empty();
    ShowStatus(0, TRUE);
    m_page.SetDlgItemText(IDC_SIGNIN_NAS_LINE, SignInNasLine(m_context.Address(), m_context.SecondName(),
                                                             m_context.AddressLosesSuffix()));
    m_page.SetDlgItemText(IDC_SIGNIN_USER, m_context.UserName());
    m_box.ShowPlaceholder();
}

void CPasswordPageBody::Apply() {
    m_context.ResetBeforeApply();
    // The password is stored before the command is posted, as the host handles the command later
    // and must find it in the member.
    m_strPassword = m_box.Read();
    m_context.PostCommand(IDC_SIGNIN_NEXT);
}

void CPasswordPageBody::OnEnter() {
    m_strPassword = m_box.Read();
    // ShowConnecting disables Next while a login runs, so a second Enter does not start another
    // one.
    if (IsEnabled(m_page, IDC_SIGNIN_NEXT))
        m_context.RunNextFromEnter();
}

void CPasswordPageBody::Back() {
    ShowStatus(0, TRUE);
    m_page.SetDlgItemText(IDC_SIGNIN_PASSWORD, L"");
    m_box.ShowPlaceholder();
    m_strPassword.Empty();
    m_context.PostCommand(IDC_SIGNIN_BACK);
}

void CPasswordPageBody::ShowLoginResult(int code) {
    Enable(m_page, IDC_SIGNIN_NEXT, TRUE);
    ShowBusy(FALSE);
    // A code of 0 or less leaves the status text as it was.
    if (code > 0)
        ShowStatusText(ResultText(code, true), FALSE);
    if (CWnd* box = m_page.GetDlgItem(IDC_SIGNIN_PASSWORD))
        box->SetFocus();
}

void CPasswordPageBody::ShowConnecting(BOOL started) {
    ShowBusy(started);
    // Next stays disabled until a result comes in through ShowLoginResult. A start that failed
    // shows message 138 and enables Next at once for another try.
    if (started) {
        ShowStatus(IDS_SIGNIN_LOGGING_IN, TRUE);
        Enable(m_page, IDC_SIGNIN_NEXT, FALSE);
    } else {
        ShowStatus(kResultNotConnected, FALSE);
        Enable(m_page, IDC_SIGNIN_NEXT, TRUE);
    }
}

void CPasswordPageBody::ShowStatus(UINT id, BOOL informational) {
    ShowStatusText(id ? TelvaLoadString(id) : CString(), informational);
}

void CPasswordPageBody::ShowStatusText(const CString& text, BOOL informational) {
    m_strStatus = text;
    m_bStatusInfo = informational;
    CWnd* status = m_page.GetDlgItem(IDC_SIGNIN_STATUS);
    if (!status)
        return;
    status->SetWindowText(text);
    // Beside the animation while it shows, else where it stands; at least as wide as to the
    // password box's right edge and as high as its text.
    CRect rc, busy, box;
    status->GetWindowRect(&rc);
    m_page.ScreenToClient(&rc);
    if (CWnd* b = m_page.GetDlgItem(IDC_SIGNIN_BUSY)) {
        b->GetWindowRect(&busy);
        m_page.ScreenToClient(&busy);
        // With the animation visible and its right edge at 40, the text starts at 50 if
        // TelvaScaled(10) gives 10; with it hidden the text takes over the animation's own left
        // edge.
        rc.left = b->IsWindowVisible() ? busy.right + TelvaScaled(10) : busy.left;
    }
    if (CWnd* p = m_page.GetDlgItem(IDC_SIGNIN_PASSWORD)) {
        p->GetWindowRect(&box);
        m_page.ScreenToClient(&box);
        // The right edge can only grow here: 200 with a box that ends at 260 becomes 260, and 300
        // stays 300.
        rc.right = std::max<LONG>(rc.right, box.right);
    }
    CClientDC dc(status);
    // A new device context holds the system font; measured with that, the height would not fit the
    // text the control draws.
    CFont* old = dc.SelectObject(status->GetFont());
    CRect measure(0, 0, rc.Width(), 0);
    // DT_CALCRECT draws nothing and sets the rectangle to the size of the wrapped text. An empty
    // text is measured as a space, so the line keeps the height of one row.
    dc.DrawText(text.IsEmpty() ? CString(L" ") : text, &measure, DT_WORDBREAK | DT_CALCRECT);
    dc.SelectObject(old);
    rc.bottom = rc.top + measure.Height() + TelvaScaled(5);
    status->MoveWindow(&rc);
    status->Invalidate();
}

int CPasswordPageBody::NextPage() {
    Enable(m_page, IDC_SIGNIN_NEXT, TRUE);
    // Without a two-step result the connection decides: connected goes to the finish page, else
    // the page stays. Result 751 skips that test and goes to TwoStepPage.
    if (m_nLastResult != kResultTwoStep)
        return m_context.IsConnected() ? m_context.FinishPage() : -1;
    return TwoStepPage(m_context);
}

void CPasswordPageBody::OnStatusLink(const CString& id) {
    // Link ids that begin with "3" start the update check; the rest just move the focus. An empty
    // id is tested first, as it has no first character.
    if (!id.IsEmpty() && id[0] == L'3')
        m_context.CheckUpdateNow();
    if (CWnd* title = m_page.GetDlgItem(IDC_SIGNIN_TITLE))
        title->SetFocus();
}

HBRUSH CPasswordPageBody::CtlColor(CDC* pDC, CWnd* pWnd, HBRUSH brush) {
    // Just the text colour changes here; the brush the page's base class chose is handed back. A
    // null window counts as id 0 and falls to the default.
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_SIGNIN_TITLE:
        pDC->SetTextColor(kTitle);
        break;
    case IDC_SIGNIN_NAS_LINE:
    case IDC_SIGNIN_USER:
        pDC->SetTextColor(kNasLine);
        break;
    case IDC_SIGNIN_PASSWORD:
        pDC->SetTextColor(m_box.m_bTyped ? kTyped : kPlaceholder);
        break;
    case IDC_SIGNIN_STATUS:
        pDC->SetTextColor(StatusColour());
        break;
    default:
        break;
    }
    return brush;
}

// ---- the two-step password page

int CTwoStepPasswordBody::OfferedMethods(int options, BOOL passwordless) {
    // Translates the sign-in options into the chooser's own bits: 0x04 to 1, 0x10 to 2, 0x20 to 4
    // and 0x80 to 8, while 16 is offered in every case. Options 0x94 give 16 + 2 + 1 + 8 = 27, or
    // 16 + 2 = 18 for a passwordless login, which leaves out 1 and 8. OnLinkClicked turns the
    // chosen bit back into a method number.
    int mask = 16;
    if (options & 0x10)
        mask |= 2;
    if (options & 0x20)
        mask |= 4;
    if (!passwordless) {
        if (options & 0x04)
            mask |= 1;
        if (options & 0x80)
            mask |= 8;
    }
    return mask;
}

void CTwoStepPasswordBody::Init(int titlePixels) {
    SignInPageFont(m_fontTitle, titlePixels);
    SignInPageFont(m_fontText, 13);
    SetItemFont(m_page, IDC_SIGNIN_TITLE, m_fontTitle);
    for (int id : {IDC_SIGNIN_LINK, IDC_SIGNIN_LABEL, IDC_SIGNIN_PASSWORD})
        SetItemFont(m_page, id, m_fontText);
    m_box.Attach(&m_page, IDS_SIGNIN_PASSWORD_PLACEHOLDER);
    m_box.ShowPlaceholder();
    ShowBusy(FALSE);
    Enable(m_page, IDC_SIGNIN_BACK, TRUE);
    Enable(m_page, IDC_SIGNIN_NEXT, TRUE);
}

void CTwoStepPasswordBody::ShowBusy(BOOL show) {
    Show(m_page, IDC_SIGNIN_BUSY, show);
}

void CTwoStepPasswordBody::ResetPage() {
    // An m_bDialogOpen left set would keep NextPage on this page and hide the login results, and
    // an old m_nChosenMethod would send this visit to a page the user did not choose.
    m_bDialogOpen = FALSE;
    m_bConnecting = FALSE;
    m_nChosenMethod = 0;
    m_nLastResult = 0;
    m_context.ResetLoginInfo();
    ShowBusy(FALSE);
    for (int id : {IDC_SIGNIN_BACK, IDC_SIGNIN_NEXT}) {
        Show(m_page, id, TRUE);
        Enable(m_page, id, TRUE);
    }
    m_box.ShowPlaceholder();
    m_strPassword.Empty();
    SetStatus(0, TRUE);
}

void CTwoStepPasswordBody::Apply() {
    m_context.ResetBeforeApply();
    m_strPassword = m_box.Read();
    m_context.PostCommand(IDC_SIGNIN_NEXT);
}

void CTwoStepPasswordBody::OnEnter() {
    m_strPassword = m_box.Read();
    if (IsEnabled(m_page, IDC_SIGNIN_NEXT))
        m_context.RunNextFromEnter();
}

void CTwoStepPasswordBody::Back() {
    SetStatus(0, TRUE);
    m_page.SetDlgItemText(IDC_SIGNIN_PASSWORD, L"");
    m_box.ShowPlaceholder();
    m_strPassword.Empty();
    m_context.PostCommand(IDC_SIGNIN_BACK);
}

void CTwoStepPasswordBody::ShowConnecting(BOOL started) {
    if (started) {
        m_bConnecting = TRUE;
        ShowBusy(TRUE);
        SetStatus(IDS_SIGNIN_LOGGING_IN, TRUE);
        Enable(m_page, IDC_SIGNIN_NEXT, FALSE);
    } else {
        ShowBusy(FALSE);
        SetStatus(kResultNotConnected, FALSE);
        Enable(m_page, IDC_SIGNIN_NEXT, TRUE);
    }
}

void CTwoStepPasswordBody::SetStatus(UINT id, BOOL informational) {
    m_nStatus = id;
    m_bStatusInfo = informational;
    CWnd* status = m_page.GetDlgItem(IDC_SIGNIN_STATUS);
    if (!status)
        return;
    status->SetWindowText(id ? TelvaLoadString(id) : CString());
    CRect rc, busy;
    status->GetWindowRect(&rc);
    m_page.ScreenToClient(&rc);
    if (CWnd* b = m_page.GetDlgItem(IDC_SIGNIN_BUSY)) {
        b->GetWindowRect(&busy);
        m_page.ScreenToClient(&busy);
        // Only the left edge moves here; the line keeps its right edge and its height, because the
        // longer result texts go to a message box instead.
        rc.left = b->IsWindowVisible() ? busy.right + TelvaScaled(10) : busy.left;
    }
    status->MoveWindow(&rc);
    status->Invalidate();
}

void CTwoStepPasswordBody::ShowLoginResult(int code) {
    Enable(m_page, IDC_SIGNIN_NEXT, TRUE);
    // Next and this flag are set back before the test below, so Next works again even when the
    // result itself is not shown.
    m_bConnecting = FALSE;
    // A result while the chooser or an error box is open is not shown.
    if (m_bDialogOpen)
        return;
    ShowBusy(FALSE);
    // Stored before the message box opens: OnMessageBoxLink reads it while the box is up.
    m_nLastResult = code;
    SetStatus(0, TRUE);
    if (code > 0) {
        // Wrong credentials stay on the page for another try. For other positive codes a box shows
        // the reason and the wizard then goes back.
        if (code == kResultBadCredentials) {
            SetStatus(kResultBadCredentials, FALSE);
        } else {
            // Messages are still handled while the box is open, so another result could arrive
            // here; the flag makes that call return early.
            m_bDialogOpen = TRUE;
            TelvaUtils::ShowMessageBox(ResultText(code, false), IDS_STATUS_ERROR, MB_OK | MB_ICONERROR,
                                       &m_page);
            m_bDialogOpen = FALSE;
            m_context.PostCommand(IDC_SIGNIN_BACK);
        }
    }
    if (CWnd* box = m_page.GetDlgItem(IDC_SIGNIN_PASSWORD))
        box->SetFocus();
}

void CTwoStepPasswordBody::OnMessageBoxLink(HWND box) {
    // The box is closed as its own Cancel would do it. The message is posted, so the link's
    // handler can return before the box goes.
    if (box)
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (m_nLastResult == kResultFirmware || m_nLastResult == kResultClient)
        m_context.CheckUpdateNow();
}

void CTwoStepPasswordBody::OnLinkClicked() {
    if (!m_context.HasLogin())
        return;
    // While the chooser is open the flag keeps NextPage at -1 and login results off the page.
    m_bDialogOpen = TRUE;
    m_nChosenMethod = 0;
    const int offered = OfferedMethods(m_context.SignInOptions(), m_context.IsPasswordless());
    int method = 0;
    const INT_PTR answer = m_context.RunMethodChooser(offered, &method, &m_page);
    // The chooser's bit becomes a method number: 1 to 4, 2 to 16, 4 to 32, 8 to 128 and 16 to 8.
    // Another value leaves 0, which stands for no choice.
    if (answer == IDOK)
        switch (method) {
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
        default:
            break;
        }
    // Cleared before the command is posted, since NextPage stays on this page while it is set.
    m_bDialogOpen = FALSE;
    // Leaving the chooser without OK goes back. OK with no known method moves on just when a
    // connection already exists; otherwise the page stays as it is.
    if (answer != IDOK)
        m_context.PostCommand(IDC_SIGNIN_BACK);
    else if (m_nChosenMethod != 0 || m_context.IsConnected())
        m_context.PostCommand(IDC_SIGNIN_NEXT);
}

int CTwoStepPasswordBody::NextPage() {
    if (m_bDialogOpen)
        return -1;
    Enable(m_page, IDC_SIGNIN_BACK, TRUE);
    Enable(m_page, IDC_SIGNIN_NEXT, TRUE);
    // A connection wins over a chosen method, as there is nothing left to verify.
    if (m_context.IsConnected())
        return m_context.FinishPage();
    switch (m_nChosenMethod) {
    case 4:
    case 8:
    case 128:
        // Methods 4, 8 and 128 share the verify page, so the method is set before that page is
        // returned. A chooser answer of 8 arrives here as 128.
        m_context.SetVerifyMethod(m_nChosenMethod);
        return m_context.VerifyPage();
    case 16:
        return m_context.QrCodePage();
    case 32:
        return m_context.ApprovePage();
    default:
        return -1;
    }
}

HBRUSH CTwoStepPasswordBody::CtlColor(CDC* pDC, CWnd* pWnd, HBRUSH brush) {
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_SIGNIN_TITLE:
    case IDC_SIGNIN_LINK:
    case IDC_SIGNIN_LABEL:
        pDC->SetTextColor(kTitle);
        break;
    case IDC_SIGNIN_PASSWORD:
        pDC->SetTextColor(m_box.m_bTyped ? kTyped : kPlaceholder);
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

namespace {

CString LinkId(NMHDR* pNMHDR) {
    // NM_CLICK from a link control carries an NMLINK, which begins with the NMHDR, so the cast
    // reaches the id of the clicked link. A null header gives an empty id, for which OnStatusLink
    // just moves the focus.
    const auto* link = reinterpret_cast<NMLINK*>(pNMHDR);
    return link ? CString(link->item.szID) : CString();
}

} // namespace

// The setup wizard's password page.

BEGIN_MESSAGE_MAP(CInitPasswordConfig, CTelvaPage)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_SIGNIN_NEXT, &CInitPasswordConfig::OnApply)
ON_BN_CLICKED(IDC_SIGNIN_BACK, &CInitPasswordConfig::OnBackClicked)
ON_BN_CLICKED(IDC_SIGNIN_CANCEL, &CInitPasswordConfig::OnCancelClicked)
ON_EN_SETFOCUS(IDC_SIGNIN_PASSWORD, &CInitPasswordConfig::OnPasswordFocus)
ON_EN_KILLFOCUS(IDC_SIGNIN_PASSWORD, &CInitPasswordConfig::OnPasswordBlur)
ON_EN_CHANGE(IDC_SIGNIN_PASSWORD, &CInitPasswordConfig::OnPasswordChange)
ON_NOTIFY(NM_CLICK, IDC_SIGNIN_STATUS, &CInitPasswordConfig::OnStatusClick)
END_MESSAGE_MAP()

CInitPasswordConfig::CInitPasswordConfig(CTelvaPageDlg* container)
    : CTelvaPage(IDD_INIT_PASSWORD, container), m_context(container), m_body(*this, m_context) {
    m_pContainer = container;
}

CInitPasswordConfig::~CInitPasswordConfig() = default;

BOOL CInitPasswordConfig::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    m_body.Init();
    // The focus stays off the box, so its placeholder shows.
    return FALSE;
}

void CInitPasswordConfig::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPage::OnShowWindow(bShow, nStatus);
    // Showing resets the page each time, also on the way back from a later page; hiding it leaves
    // the fields alone.
    if (bShow)
        m_body.OnShown();
}

void CInitPasswordConfig::OnApply() {
    m_body.Apply();
}

void CInitPasswordConfig::OnBackClicked() {
    m_body.Back();
}

void CInitPasswordConfig::OnCancelClicked() {
    // The Cancel button has an id of its own in this wizard, so it is led into OnCancel, where the
    // dialog's own cancel arrives too.
    OnCancel();
}

void CInitPasswordConfig::OnCancel() {
    CTelvaPage::OnCancel();
    m_context.PostCancel();
}

void CInitPasswordConfig::OnPasswordFocus() {
    m_body.m_box.OnFocus();
}

void CInitPasswordConfig::OnPasswordBlur() {
    m_body.m_box.OnBlur();
}

void CInitPasswordConfig::OnStatusClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    m_body.OnStatusLink(LinkId(pNMHDR));
}

BOOL CInitPasswordConfig::PreTranslateMessage(MSG* pMsg) {
    // Enter is taken before the dialog can turn it into a press of its default button. TRUE ends
    // the handling, so it runs Next whichever control of the page has the focus.
    if (IsEnterKey(pMsg)) {
        m_body.OnEnter();
        return TRUE;
    }
    return CTelvaPage::PreTranslateMessage(pMsg);
}

HBRUSH CInitPasswordConfig::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The base class runs first, as the argument, so a text colour it sets is replaced by the
    // body's.
    return m_body.CtlColor(pDC, pWnd, CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor));
}

// The edit wizard's password page.

BEGIN_MESSAGE_MAP(CCEditConnectionDlg_2, CNewImportWizPage)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_SIGNIN_NEXT, &CCEditConnectionDlg_2::OnApply)
ON_BN_CLICKED(IDC_SIGNIN_BACK, &CCEditConnectionDlg_2::OnBackClicked)
ON_BN_CLICKED(IDCANCEL, &CCEditConnectionDlg_2::OnCancelClicked)
ON_EN_SETFOCUS(IDC_SIGNIN_PASSWORD, &CCEditConnectionDlg_2::OnPasswordFocus)
ON_EN_KILLFOCUS(IDC_SIGNIN_PASSWORD, &CCEditConnectionDlg_2::OnPasswordBlur)
ON_EN_CHANGE(IDC_SIGNIN_PASSWORD, &CCEditConnectionDlg_2::OnPasswordChange)
ON_NOTIFY(NM_CLICK, IDC_SIGNIN_STATUS, &CCEditConnectionDlg_2::OnStatusClick)
END_MESSAGE_MAP()

CCEditConnectionDlg_2::CCEditConnectionDlg_2()
    : CNewImportWizPage(IDD_EDIT_PASSWORD), m_context(this), m_body(*this, m_context) {}

CCEditConnectionDlg_2::~CCEditConnectionDlg_2() = default;

BOOL CCEditConnectionDlg_2::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    m_body.Init();
    // The focus stays off the box, so its placeholder shows.
    return FALSE;
}

void CCEditConnectionDlg_2::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (bShow)
        m_body.OnShown();
}

void CCEditConnectionDlg_2::OnApply() {
    m_body.Apply();
}

void CCEditConnectionDlg_2::OnBackClicked() {
    m_body.Back();
}

void CCEditConnectionDlg_2::OnCancelClicked() {
    // Here the Cancel button carries IDCANCEL itself; the map entry sends its click to this
    // handler, which passes it to the host without the base class's OnCancel.
    m_context.PostCancel();
}

void CCEditConnectionDlg_2::OnPasswordFocus() {
    m_body.m_box.OnFocus();
}

void CCEditConnectionDlg_2::OnPasswordBlur() {
    m_body.m_box.OnBlur();
}

void CCEditConnectionDlg_2::OnStatusClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    m_body.OnStatusLink(LinkId(pNMHDR));
}

BOOL CCEditConnectionDlg_2::PreTranslateMessage(MSG* pMsg) {
    if (IsEnterKey(pMsg)) {
        m_body.OnEnter();
        return TRUE;
    }
    return CNewImportWizPage::PreTranslateMessage(pMsg);
}

HBRUSH CCEditConnectionDlg_2::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    return m_body.CtlColor(pDC, pWnd, CNewImportWizPage::OnCtlColor(pDC, pWnd, nCtlColor));
}

// The setup wizard's two-step password page.

BEGIN_MESSAGE_MAP(CInit2AuthPWDConfig, CTelvaPage)
ON_WM_SHOWWINDOW()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_SIGNIN_NEXT, &CInit2AuthPWDConfig::OnApply)
ON_BN_CLICKED(IDC_SIGNIN_BACK, &CInit2AuthPWDConfig::OnBackClicked)
ON_BN_CLICKED(IDC_SIGNIN_CANCEL, &CInit2AuthPWDConfig::OnCancelClicked)
ON_EN_SETFOCUS(IDC_SIGNIN_PASSWORD, &CInit2AuthPWDConfig::OnPasswordFocus)
ON_EN_KILLFOCUS(IDC_SIGNIN_PASSWORD, &CInit2AuthPWDConfig::OnPasswordBlur)
ON_EN_CHANGE(IDC_SIGNIN_PASSWORD, &CInit2AuthPWDConfig::OnPasswordChange)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CInit2AuthPWDConfig::OnLink)
ON_NOTIFY(NM_CLICK, IDC_SIGNIN_LINK, &CInit2AuthPWDConfig::OnLinkNotify)
ON_MESSAGE(WM_TELVA_MESSAGE_BOX_LINK, &CInit2AuthPWDConfig::OnBoxLink)
END_MESSAGE_MAP()

CInit2AuthPWDConfig::CInit2AuthPWDConfig(CTelvaPageDlg* container)
    : CTelvaPage(IDD_INIT_2AUTH_PASSWORD, container), m_context(container), m_body(*this, m_context) {
    m_pContainer = container;
}

CInit2AuthPWDConfig::~CInit2AuthPWDConfig() = default;

BOOL CInit2AuthPWDConfig::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    m_body.Init(24);
    // The focus stays off the box, so its placeholder shows.
    return FALSE;
}

void CInit2AuthPWDConfig::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPage::OnShowWindow(bShow, nStatus);
    if (bShow) {
        m_body.ResetPage();
        // A timer message comes after the other waiting messages, so the link is drawn once more
        // when the page has come up.
        SetTimer(kLinkTimer, 0, nullptr);
    }
}

void CInit2AuthPWDConfig::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kLinkTimer) {
        // A timer repeats until it is killed; this one is for a single redraw.
        KillTimer(kLinkTimer);
        if (CWnd* link = GetDlgItem(IDC_SIGNIN_LINK))
            link->RedrawWindow();
    }
}

void CInit2AuthPWDConfig::OnDestroy() {
    KillTimer(kLinkTimer);
    CTelvaPage::OnDestroy();
}

void CInit2AuthPWDConfig::OnApply() {
    m_body.Apply();
}

void CInit2AuthPWDConfig::OnBackClicked() {
    m_body.Back();
}

void CInit2AuthPWDConfig::OnCancelClicked() {
    OnCancel();
}

void CInit2AuthPWDConfig::OnCancel() {
    CTelvaPage::OnCancel();
    m_context.PostCancel();
}

void CInit2AuthPWDConfig::OnPasswordFocus() {
    m_body.m_box.OnFocus();
}

void CInit2AuthPWDConfig::OnPasswordBlur() {
    m_body.m_box.OnBlur();
}

LRESULT CInit2AuthPWDConfig::OnLink(WPARAM, LPARAM lParam) {
    // The timer is set before the click is handled, because OnLinkClicked returns only after the
    // chooser has closed; the redraw can then happen while it is open.
    SetTimer(kLinkTimer, 0, nullptr);
    // The message names the link's window in lParam, and one that names another window is ignored.
    if (CWnd* link = GetDlgItem(IDC_SIGNIN_LINK);
        link && reinterpret_cast<HWND>(lParam) == link->GetSafeHwnd())
        m_body.OnLinkClicked();
    return 0;
}

void CInit2AuthPWDConfig::OnLinkNotify(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    SetTimer(kLinkTimer, 0, nullptr);
    m_body.OnLinkClicked();
}

LRESULT CInit2AuthPWDConfig::OnBoxLink(WPARAM, LPARAM lParam) {
    // lParam is the window of the message box, which the body asks to close before it starts an
    // update check.
    m_body.OnMessageBoxLink(reinterpret_cast<HWND>(lParam));
    return 0;
}

BOOL CInit2AuthPWDConfig::PreTranslateMessage(MSG* pMsg) {
    if (IsEnterKey(pMsg)) {
        m_body.OnEnter();
        return TRUE;
    }
    return CTelvaPage::PreTranslateMessage(pMsg);
}

HBRUSH CInit2AuthPWDConfig::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    return m_body.CtlColor(pDC, pWnd, CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor));
}

// The edit wizard's two-step password page.

BEGIN_MESSAGE_MAP(CEdit2AuthPWDConnDlg, CNewImportWizPage)
ON_WM_SHOWWINDOW()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_SIGNIN_NEXT, &CEdit2AuthPWDConnDlg::OnApply)
ON_BN_CLICKED(IDC_SIGNIN_BACK, &CEdit2AuthPWDConnDlg::OnBackClicked)
ON_BN_CLICKED(IDCANCEL, &CEdit2AuthPWDConnDlg::OnCancelClicked)
ON_EN_SETFOCUS(IDC_SIGNIN_PASSWORD, &CEdit2AuthPWDConnDlg::OnPasswordFocus)
ON_EN_KILLFOCUS(IDC_SIGNIN_PASSWORD, &CEdit2AuthPWDConnDlg::OnPasswordBlur)
ON_EN_CHANGE(IDC_SIGNIN_PASSWORD, &CEdit2AuthPWDConnDlg::OnPasswordChange)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CEdit2AuthPWDConnDlg::OnLink)
ON_NOTIFY(NM_CLICK, IDC_SIGNIN_LINK, &CEdit2AuthPWDConnDlg::OnLinkNotify)
ON_MESSAGE(WM_TELVA_MESSAGE_BOX_LINK, &CEdit2AuthPWDConnDlg::OnBoxLink)
END_MESSAGE_MAP()

CEdit2AuthPWDConnDlg::CEdit2AuthPWDConnDlg()
    : CNewImportWizPage(IDD_EDIT_2AUTH_PASSWORD), m_context(this), m_body(*this, m_context) {}

CEdit2AuthPWDConnDlg::~CEdit2AuthPWDConnDlg() = default;

BOOL CEdit2AuthPWDConnDlg::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    m_body.Init(18);
    // The focus stays off the box, so its placeholder shows.
    return FALSE;
}

void CEdit2AuthPWDConnDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (bShow) {
        // ResetPage also forgets a method chosen on an earlier visit, so the user must choose
        // again.
        m_body.ResetPage();
        SetTimer(kLinkTimer, 0, nullptr);
    }
}

void CEdit2AuthPWDConnDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kLinkTimer) {
        KillTimer(kLinkTimer);
        // The page base has a helper for this redraw; the setup page looks the control up itself.
        RedrawControl(IDC_SIGNIN_LINK);
    }
}

void CEdit2AuthPWDConnDlg::OnDestroy() {
    KillTimer(kLinkTimer);
    CNewImportWizPage::OnDestroy();
}

void CEdit2AuthPWDConnDlg::OnApply() {
    m_body.Apply();
}

void CEdit2AuthPWDConnDlg::OnBackClicked() {
    m_body.Back();
}

void CEdit2AuthPWDConnDlg::OnCancelClicked() {
    // Just the host is told. m_bCancelled is not set here, as the base class's OnCancel is not
    // called.
    m_context.PostCancel();
}

void CEdit2AuthPWDConnDlg::OnPasswordFocus() {
    m_body.m_box.OnFocus();
}

void CEdit2AuthPWDConnDlg::OnPasswordBlur() {
    m_body.m_box.OnBlur();
}

LRESULT CEdit2AuthPWDConnDlg::OnLink(WPARAM, LPARAM lParam) {
    SetTimer(kLinkTimer, 0, nullptr);
    if (CWnd* link = GetDlgItem(IDC_SIGNIN_LINK);
        link && reinterpret_cast<HWND>(lParam) == link->GetSafeHwnd())
        m_body.OnLinkClicked();
    return 0;
}

void CEdit2AuthPWDConnDlg::OnLinkNotify(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    SetTimer(kLinkTimer, 0, nullptr);
    m_body.OnLinkClicked();
}

LRESULT CEdit2AuthPWDConnDlg::OnBoxLink(WPARAM, LPARAM lParam) {
    m_body.OnMessageBoxLink(reinterpret_cast<HWND>(lParam));
    return 0;
}

BOOL CEdit2AuthPWDConnDlg::PreTranslateMessage(MSG* pMsg) {
    if (IsEnterKey(pMsg)) {
        m_body.OnEnter();
        return TRUE;
    }
    return CNewImportWizPage::PreTranslateMessage(pMsg);
}

HBRUSH CEdit2AuthPWDConnDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The base class call is evaluated before CtlColor runs, so the body's text colour is the one
    // that stays.
    return m_body.CtlColor(pDC, pWnd, CNewImportWizPage::OnCtlColor(pDC, pWnd, nCtlColor));
}
