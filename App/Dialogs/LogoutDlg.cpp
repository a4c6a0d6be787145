/*
 * Asks a confirmation question whose wording depends on the kind given to the constructor.
 * OnInitDialog settles the texts first, then the fonts, and then calls Layout, which measures the
 * wrapped texts and so depends on both. Layout works from top to bottom, placing the warning and
 * the buttons by what stands above them, and ends by setting the dialog's height. The painting
 * handlers draw the frame and colour the texts.
 */
#include "LogoutDlg.h"

#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"
#include "WinApp.h"

using namespace telvaprompt;

BEGIN_MESSAGE_MAP(CLogoutDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_LOGOUT_CLOSE, &CLogoutDlg::OnClose)
ON_WM_CLOSE()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CLogoutDlg::CLogoutDlg(int kind, const CString& name, CWnd* pParent)
    : CTelvaPopupDlg(IDD_LOGOUT, pParent), m_nKind(kind), m_strName(name) {}

CLogoutDlg::~CLogoutDlg() {
    m_fontCaption.DeleteObject();
    m_fontText.DeleteObject();
}

void CLogoutDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_LOGOUT_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_LOGOUT_ICON, m_icon);
}

BOOL CLogoutDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    if (m_nKind == 0) {
        SetDlgItemText(IDC_LOGOUT_CAPTION, TelvaLoadString(IDS_LOGOUT_PAIR_CAPTION));
        SetDlgItemText(IDC_LOGOUT_QUESTION, TelvaLoadString(IDS_LOGOUT_PAIR_QUESTION));
    } else if (!m_strName.IsEmpty()) {
        CString question;
        GetDlgItemText(IDC_LOGOUT_QUESTION, question);
        // A plain replacement rather than a format call, so a percent sign in the name is copied
        // as it stands: the name "A%d" appears as "A%d" in the question.
        question.Replace(L"%s", m_strName);
        SetDlgItemText(IDC_LOGOUT_QUESTION, question);
    }
    CString caption;
    // The caption is read back from its control, so the window title matches it for either kind.
    GetDlgItemText(IDC_LOGOUT_CAPTION, caption);
    SetWindowText(caption);

    m_icon.SetIcon(IDI_MESSAGE_BOX_QUESTION, Scaled(32), Scaled(32));
    const int closeSize = Scaled(8);
    const auto icon = [closeSize](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               closeSize, closeSize, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;

    MakeTahoma(m_fontCaption, 14);
    MakeTahoma(m_fontText, 13);
    if (CWnd* control = GetDlgItem(IDC_LOGOUT_CAPTION))
        control->SetFont(&m_fontCaption, TRUE);
    for (int id : {IDC_LOGOUT_QUESTION, IDC_LOGOUT_WARNING})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    Layout();
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

// With a scale of 1, a client width of 400 and buttons 80 wide and 30 high, Cancel starts at 400 -
// 35 - 80 = 285 and OK at 285 - 8 - 80 = 197; a warning ending at 150 puts both tops at 175 and
// the client bottom at 175 + 30 + 25 = 230.
void CLogoutDlg::Layout() {
    CRect client;
    GetClientRect(&client);
    // The close button: a 10-pixel square 12 pixels from the right edge, in the caption strip.
    const int closeSide = Scaled(10);
    Place(*this, IDC_LOGOUT_CLOSE,
          CRect(client.right - Scaled(12) - closeSide, Scaled(9), client.right - Scaled(12), Scaled(9) + closeSide));
    // The question and the warning below it take their wrapped texts' heights.
    CRect question = RectOf(*this, IDC_LOGOUT_QUESTION);
    if (CWnd* control = GetDlgItem(IDC_LOGOUT_QUESTION))
        question.bottom = question.top + WrappedHeight(*control);
    Place(*this, IDC_LOGOUT_QUESTION, question);
    CRect warning = RectOf(*this, IDC_LOGOUT_WARNING);
    warning.MoveToY(question.bottom + Scaled(15));
    if (CWnd* control = GetDlgItem(IDC_LOGOUT_WARNING))
        warning.bottom = warning.top + WrappedHeight(*control);
    Place(*this, IDC_LOGOUT_WARNING, warning);
    // Cancel 35 pixels from the right and 25 below the warning, OK 8 to its left.
    const CRect cancel = RectOf(*this, IDCANCEL);
    const CRect ok = RectOf(*this, IDOK);
    const int top = warning.bottom + Scaled(25);
    const int cancelLeft = client.right - Scaled(35) - cancel.Width();
    MoveTo(*this, IDCANCEL, cancelLeft, top);
    MoveTo(*this, IDOK, cancelLeft - Scaled(8) - ok.Width(), top);
    SetClientBottom(*this, top + cancel.Height() + Scaled(25));
}

// Serves the close button as well as WM_CLOSE, so both end the dialog the way Cancel does.
void CLogoutDlg::OnClose() {
    OnCancel();
}

BOOL CLogoutDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    // TRUE tells Windows that the background is done, so it is not erased again over the frame.
    return TRUE;
}

HBRUSH CLogoutDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    // The dialog's own background arrives here too, with pWnd equal to this; it gets the id 0 and
    // goes on to OtherControlColor.
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_LOGOUT_QUESTION || id == IDC_LOGOUT_CAPTION) {
        pDC->SetTextColor(id == IDC_LOGOUT_CAPTION ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return base;
    }
    return OtherControlColor(pDC, nCtlColor, base);
}
