/*
 * Checks a NAS's management password through one path, Verify, which hands a request to a worker
 * thread and waits for its end, so both callers get the verdict as a plain return. OnInitDialog
 * tries the held password there before the window appears, and OnOK tries the typed one.
 * OnCloseAtExit raises m_lCancel, which the worker reads through a pointer and both callers test
 * once Verify is back, before they use the verdict. m_bTyped tells the user's own text from a grey
 * preset and steers both what OK sends and the colour of the box.
 */
#include "ConfigAuthDlg.h"

#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SettingsResource.h"
#include "TelvaConnection.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "Threads.h"

using namespace telvaprompt;

BEGIN_MESSAGE_MAP(CConfigAuthDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_AUTH_CLOSE, &CConfigAuthDlg::OnClose)
ON_EN_CHANGE(IDC_AUTH_PASSWORD, &CConfigAuthDlg::OnPasswordChange)
ON_EN_SETFOCUS(IDC_AUTH_PASSWORD, &CConfigAuthDlg::OnPasswordSetFocus)
ON_EN_KILLFOCUS(IDC_AUTH_PASSWORD, &CConfigAuthDlg::OnPasswordKillFocus)
ON_MESSAGE(WM_TELVA_SETTINGS_DONE, &CConfigAuthDlg::OnCheckDone)
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CConfigAuthDlg::OnCloseAtExit)
ON_WM_SHOWWINDOW()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CConfigAuthDlg::CConfigAuthDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_CONFIG_AUTH, pParent) {}

CConfigAuthDlg::~CConfigAuthDlg() {
    m_fontText.DeleteObject();
}

void CConfigAuthDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_AUTH_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_AUTH_PASSWORD, m_editPassword);
}

BOOL CConfigAuthDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    CString title;
    GetDlgItemText(IDC_AUTH_TITLE, title);
    SetWindowText(title);
    m_btnOK.SizeToText();
    m_btnCancel.SizeToText();
    m_editPassword.m_clrText = RGB(192, 192, 192);
    if (!m_strPassword.IsEmpty())
        m_editPassword.SetWindowText(m_strPassword);
    MakeTahoma(m_fontText, 13);
    for (int id : {IDC_AUTH_TITLE, IDC_AUTH_TEXT})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    SetUpCloseButton(*this, m_btnClose, IDC_AUTH_CLOSE);
    PlaceOkCancel(*this, IDOK, IDCANCEL);
    // Has to follow the preset text above: setting an edit's text raises EN_CHANGE, and
    // OnPasswordChange would enable OK again.
    m_btnOK.EnableWindow(FALSE);
    CenterWindow();

    if (!m_strVerifiedPassword.IsEmpty()) {
        int verdict = -1;
        const BOOL checked = Verify(m_strVerifiedPassword, verdict);
        // The main window closed its dialogs while the check ran: the dialog has ended, and
        // nothing counts as accepted whatever the NAS said.
        if (m_lCancel) {
            m_strVerifiedPassword.Empty();
            return TRUE;
        }
        // When the worker could not start, Verify returns FALSE and the verdict stays -1, so that
        // case takes the same way as a refusal.
        if (checked && verdict == 0) {
            m_nResult = 0;
            // Ending the dialog inside OnInitDialog makes DoModal return without showing it.
            // m_strVerifiedPassword keeps the accepted password for the caller.
            EndDialog(IDOK);
            return TRUE;
        }
        // Refused (or not checked): the user is asked, without a word about the held one.
        m_strVerifiedPassword.Empty();
        m_nResult = -1;
    }
    // Also reached when no held password was given at all, so an unattended dialog does not stay
    // open waiting for input.
    if (m_bNoPerson)
        EndDialog(IDCANCEL);
    return TRUE;
}

// The return value says whether a check ran, the verdict what came of it. FALSE covers a missing
// connection as well as a thread that could not start, and OnOK then gives up instead of asking
// again.
BOOL CConfigAuthDlg::Verify(const CString& password, int& verdict) {
    verdict = -1;
    if (!m_pConnection)
        return FALSE;
    // The request lives here while the worker runs: this thread waits for the worker's end
    // below, in the half-second wait or in the please-wait window.
    AuthConfigRequest request;
    // Starts as a refusal, so a worker that leaves without an answer is not taken for an
    // acceptance.
    request.nResult = -1;
    request.strPassword = password;
    // The address of the member, not its value, so that OnCloseAtExit reaches a check already
    // running.
    request.pCancel = &m_lCancel;
    request.hNotifyWnd = m_hWnd;
    request.pConnection = m_pConnection;
    HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTelvaConnection::AuthConfigThreadProc, &request, 0, nullptr));
    if (!thread)
        return FALSE;
    // Must not return before the worker is done: the request is a local variable that the worker
    // still uses.
    TelvaWaitForWorker(thread, this, m_pWaitDlg);
    ::CloseHandle(thread);
    verdict = request.nResult;
    return TRUE;
}

// A refusal leaves the dialog open for another try. An accepted password, or a check that could
// not run, ends it.
void CConfigAuthDlg::OnOK() {
    // Without a main window nothing can be checked, and nothing counts as accepted.
    if (!TelvaGetMainWindow()) {
        EndDialog(IDCANCEL);
        return;
    }
    m_strPassword.Empty();
    if (m_bTyped)
        m_editPassword.GetWindowText(m_strPassword);
    int verdict = -1;
    if (!Verify(m_strPassword, verdict)) {
        EndDialog(IDCANCEL);
        return;
    }
    // The main window closed its dialogs while the check ran: the dialog has ended.
    if (m_lCancel)
        return;
    if (verdict != 0) {
        TelvaUtils::ShowMessageBoxEx(IDS_INVALID_PASSWORD, IDS_STATUS_ERROR, MB_OK | MB_ICONERROR, 0);
        m_strVerifiedPassword.Empty();
        m_nResult = -1;
        return;
    }
    m_strVerifiedPassword = m_strPassword;
    m_nResult = 0;
    EndDialog(IDOK);
}

void CConfigAuthDlg::OnClose() {
    EndDialog(IDCANCEL);
}

void CConfigAuthDlg::OnPasswordChange() {
    m_btnOK.EnableWindow(TRUE);
}

// The first focus wipes the preset, later ones keep what was typed. The flag is set before a key
// is pressed, so OK on a box left empty still reads the box.
void CConfigAuthDlg::OnPasswordSetFocus() {
    if (m_bTyped)
        return;
    m_editPassword.SetWindowText(L"");
    m_editPassword.m_clrText = RGB(54, 62, 136);
    m_bTyped = TRUE;
}

// A box left empty goes back to the grey, untouched state, and the next focus starts over. A box
// with text stays marked as typed.
void CConfigAuthDlg::OnPasswordKillFocus() {
    if (m_editPassword.GetWindowTextLength() != 0)
        return;
    m_bTyped = FALSE;
    m_editPassword.m_clrText = RGB(192, 192, 192);
}

// A check that ends within the short first wait has no please-wait window to end, hence both
// tests.
LRESULT CConfigAuthDlg::OnCheckDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

LRESULT CConfigAuthDlg::OnCloseAtExit(WPARAM, LPARAM) {
    // A check under way gives up at once.
    ::InterlockedExchange(&m_lCancel, 1);
    EndDialog(IDCANCEL);
    return 0;
}

void CConfigAuthDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPopupDlg::OnShowWindow(bShow, nStatus);
    if (bShow)
        m_bWasShown = TRUE;
}

BOOL CConfigAuthDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

// The title gets a null brush so that the band painted by DrawFrame shows through, while the text
// below it lies on white. The password colours repeat those put into m_clrText.
HBRUSH CConfigAuthDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_AUTH_TITLE || id == IDC_AUTH_TEXT) {
        pDC->SetTextColor(id == IDC_AUTH_TITLE ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        // The title lies on the grey title band.
        return static_cast<HBRUSH>(id == IDC_AUTH_TITLE ? ::GetStockObject(NULL_BRUSH)
                                                        : m_brWhite.GetSafeHandle());
    }
    if (id == IDC_AUTH_PASSWORD) {
        pDC->SetTextColor(m_bTyped ? RGB(54, 62, 136) : RGB(192, 192, 192));
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return OtherControlColor(pDC, nCtlColor, base);
}
