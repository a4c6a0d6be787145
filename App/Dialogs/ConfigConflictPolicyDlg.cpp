/*
 * Offers two choices for a settings conflict and turns the checked one into m_nChoice when OK is
 * pressed. OnInitDialog sets texts and fonts first, then LayoutControls measures the texts and
 * sizes the dialog around them. Select is the one place that changes the check marks, and
 * OnCtlColor reads them back to grey the choice not taken.
 */
#include "ConfigConflictPolicyDlg.h"

#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"
#include "Menu.h"

using namespace telvaprompt;

BEGIN_MESSAGE_MAP(CConfigConflictPolicyDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_POLICY_USE_NAS, &CConfigConflictPolicyDlg::OnUseNas)
ON_BN_CLICKED(IDC_POLICY_USE_LOCAL, &CConfigConflictPolicyDlg::OnUseLocal)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CConfigConflictPolicyDlg::CConfigConflictPolicyDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_CONFLICT_POLICY, pParent) {}

CConfigConflictPolicyDlg::~CConfigConflictPolicyDlg() {
    m_fontText.DeleteObject();
}

void CConfigConflictPolicyDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDC_POLICY_USE_NAS, m_btnUseNas);
    DDX_Control(pDX, IDC_POLICY_USE_LOCAL, m_btnUseLocal);
}

BOOL CConfigConflictPolicyDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    CString heading;
    GetDlgItemText(IDC_POLICY_HEADING, heading);
    // A heading "Conflict" gives the window title "Telva - Conflict"; without a heading the title
    // is just "Telva".
    SetWindowText(heading.IsEmpty() ? CString(L"Telva") : L"Telva - " + heading);
    SetDlgItemText(IDC_POLICY_TEXT, TelvaLoadString(IDS_POLICY_TEXT));
    // One choice is checked from the start, so OK has something to store even when the user clicks
    // nothing else.
    Select(IDC_POLICY_USE_NAS);
    // Alt+F4 does nothing: the system menu's Close is greyed.
    if (CMenu* menu = GetSystemMenu(FALSE))
        menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    MakeTahoma(m_fontText, 13);
    for (int id : {IDC_POLICY_HEADING, IDC_POLICY_TEXT, IDC_POLICY_USE_NAS, IDC_POLICY_USE_LOCAL})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    // Runs after the texts and fonts are set, since the widths are measured with the font each
    // button has by then.
    LayoutControls();
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CConfigConflictPolicyDlg::LayoutControls() {
    // Each choice as wide as its text plus 40 pixels and 20 high, the second 10 below the
    // first; OK 40 below them and 35 from the right edge; the dialog ends 25 below OK.
    const auto textWidth = [this](CWnd& button) {
        CString text;
        button.GetWindowText(text);
        CClientDC dc(&button);
        CFont* old = dc.SelectObject(button.GetFont());
        const int width = dc.GetTextExtent(text).cx;
        // The old font goes back before the device context is destroyed, as GDI requires; the
        // button's font must not stay selected in it.
        dc.SelectObject(old);
        return width;
    };
    CRect nas = RectOf(*this, IDC_POLICY_USE_NAS);
    nas.right = nas.left + textWidth(m_btnUseNas) + Scaled(40);
    nas.bottom = nas.top + Scaled(20);
    Place(*this, IDC_POLICY_USE_NAS, nas);
    // Unscaled example: a first choice from 100 to 120 puts the second at 130 to 150 and OK at
    // 190. With an OK 25 high, the client area ends at 240.
    CRect local(nas.left, nas.bottom + Scaled(10), nas.left + textWidth(m_btnUseLocal) + Scaled(40),
                nas.bottom + Scaled(10) + Scaled(20));
    Place(*this, IDC_POLICY_USE_LOCAL, local);
    CRect client;
    GetClientRect(&client);
    const CRect ok = RectOf(*this, IDOK);
    const int top = local.bottom + Scaled(40);
    MoveTo(*this, IDOK, client.right - Scaled(35) - ok.Width(), top);
    SetClientBottom(*this, top + ok.Height() + Scaled(25));
}

// Sets both marks on each call, so exactly one is checked. The repaint is needed because
// OnCtlColor picks the text colour by the check state, which changes for both buttons.
void CConfigConflictPolicyDlg::Select(int id) {
    m_btnUseNas.SetCheck(id == IDC_POLICY_USE_NAS ? BST_CHECKED : BST_UNCHECKED);
    m_btnUseLocal.SetCheck(id == IDC_POLICY_USE_LOCAL ? BST_CHECKED : BST_UNCHECKED);
    m_btnUseNas.Invalidate();
    m_btnUseLocal.Invalidate();
}

void CConfigConflictPolicyDlg::OnUseNas() {
    Select(IDC_POLICY_USE_NAS);
}

void CConfigConflictPolicyDlg::OnUseLocal() {
    Select(IDC_POLICY_USE_LOCAL);
}

// m_nChoice is written here and nowhere else in the dialog, so it stays 0 if the dialog ends any
// other way.
void CConfigConflictPolicyDlg::OnOK() {
    if (m_btnUseNas.GetCheck() == BST_CHECKED)
        m_nChoice = CONFIG_CONFLICT_USE_NAS;
    else if (m_btnUseLocal.GetCheck() == BST_CHECKED)
        m_nChoice = CONFIG_CONFLICT_USE_LOCAL;
    EndPopup(IDOK);
}

BOOL CConfigConflictPolicyDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

// The checked choice is drawn dark and the other grey. The control ids are compared before the
// cast to CButton, so GetCheck is asked of the two choices alone.
HBRUSH CConfigConflictPolicyDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    COLORREF colour = RGB(47, 47, 47);
    if (id == IDC_POLICY_HEADING)
        colour = RGB(51, 51, 51);
    else if (id == IDC_POLICY_USE_NAS || id == IDC_POLICY_USE_LOCAL)
        colour = static_cast<CButton*>(pWnd)->GetCheck() == BST_CHECKED ? RGB(47, 47, 47) : RGB(119, 119, 119);
    pDC->SetTextColor(colour);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}
