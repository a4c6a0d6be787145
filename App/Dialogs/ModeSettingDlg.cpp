/*
 * Shows the stored smart delete setting of one connection as a check box and greys the box while
 * the NAS locks it. Opening the page asks the main window whether the connection still exists,
 * then fills the title, the tick and the enabled state from it. A click merely marks the page
 * dirty. A permissions message repeats the lock test on the open page.
 */
#include "ModeSettingDlg.h"

#include "MainWindowService.h"
#include "SessionService.h"
#include "SettingsResource.h"
#include "TelvaPageDlg.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"

namespace {

constexpr int kActiveTab = 0;

} // namespace

BEGIN_MESSAGE_MAP(CModeSettingDlg, CTelvaBaseSettingPage)
ON_BN_CLICKED(IDC_MODE_SMART_DELETE, &CModeSettingDlg::OnSmartDeleteClicked)
ON_MESSAGE(WM_TELVA_CONFIG_PERMISSIONS_CHANGED, &CModeSettingDlg::OnPermissionsChanged)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CModeSettingDlg::CModeSettingDlg(CWnd* pParent) : CTelvaBaseSettingPage(IDD_MODE_SETTING, pParent) {
    m_unTabMessage = WM_USER + 1526;
}

CModeSettingDlg::~CModeSettingDlg() = default;

void CModeSettingDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaBaseSettingPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_OK, m_btnOK);
    DDX_Control(pDX, IDC_SETTINGS_APPLY, m_btnApply);
    DDX_Control(pDX, IDC_SETTINGS_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_SETTINGS_SEPARATOR, m_lineSeparator);
}

BOOL CModeSettingDlg::OnInitDialog() {
    CTelvaBaseSettingPage::OnInitDialog();
    for (CKestButton* button : {&m_btnOK, &m_btnApply, &m_btnCancel})
        button->SizeToText();
    m_lineSeparator.m_clrLine = RGB(221, 221, 221);
    // The Sync tab shows this page; the Policy tab the other one.
    telvasettings::SetUpPage(*this, m_fonts, {IDC_TAB_SYNC, IDC_TAB_POLICY}, {0, 4}, kActiveTab,
                             {IDC_MODE_LABEL, IDC_MODE_SMART_DELETE, IDC_MODE_TEXT});
    IMainWindowService* window = TelvaGetMainWindow();
    // Settled once, when the page opens. StoredMode relies on it, so it must be set before the
    // tick below is worked out.
    m_bValid = m_pConnection && window && window->IsConnectionValid(m_pConnection);
    CString title;
    if (m_bValid)
        title.Format(TelvaLoadString(IDS_SETTINGS_CONNECTION_TITLE),
                     m_pConnection->GetDisplayName().GetString());
    else
        title.Format(TelvaLoadString(IDS_SETTINGS_CONNECTION_TITLE), L"");
    SetDlgItemText(IDC_SETTINGS_TITLE, title);
    // Mode 2 alone ticks the box; 1, a never-set 0 and a lost connection all leave it clear.
    CheckDlgButton(IDC_MODE_SMART_DELETE, StoredMode() == 2 ? BST_CHECKED : BST_UNCHECKED);
    // m_bValid is tested first because IsLocked calls into the connection whenever the pointer is
    // not null.
    if (CWnd* box = GetDlgItem(IDC_MODE_SMART_DELETE))
        box->EnableWindow(!(m_bValid && IsLocked()));
    return TRUE;
}

BOOL CModeSettingDlg::IsLocked() const {
    if (!m_pConnection)
        return FALSE;
    const NasConfigPermissions p = m_pConnection->GetNasConfigPermissions();
    // All three must hold: 1, 0, 0 locks the box, while 1, 1, 0 leaves it free because a manager
    // password is in use.
    return p.nManagerMode == 1 && p.nUseManagerPassword == 0 && p.nSmartSync == 0;
}

int CModeSettingDlg::StoredMode() const {
    if (!m_bValid)
        return 0;
    const int mode = m_pConnection->GetNasSettingValues().nSyncModeType;
    return mode == 0 ? 1 : mode;
}

void CModeSettingDlg::OnSmartDeleteClicked() {
    MarkDirty();
}

LRESULT CModeSettingDlg::OnPermissionsChanged(WPARAM, LPARAM) {
    CWnd* box = GetDlgItem(IDC_MODE_SMART_DELETE);
    if (!box)
        return 0;
    // A connection that went meanwhile is none: its object may be gone.
    IMainWindowService* window = TelvaGetMainWindow();
    const BOOL valid = m_pConnection && window && window->IsConnectionValid(m_pConnection);
    // An unlocked box is just enabled; its tick stays as the user left it.
    if (!valid || !IsLocked()) {
        box->EnableWindow(TRUE);
        return 0;
    }
    box->EnableWindow(FALSE);
    // A locked box goes back to the stored value, so an unsaved tick does not stay on show. The
    // mode is read directly because m_bValid dates from the page's opening.
    CheckDlgButton(IDC_MODE_SMART_DELETE,
                   m_pConnection->GetNasSettingValues().nSyncModeType == 2 ? BST_CHECKED : BST_UNCHECKED);
    return 0;
}

HBRUSH CModeSettingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (HBRUSH brush = telvasettings::ControlColour(*this, pDC, pWnd, {IDC_MODE_LABEL}, {IDC_MODE_TEXT}))
        return brush;
    return CTelvaBaseSettingPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL CModeSettingDlg::OnEraseBkgnd(CDC* pDC) {
    // The base class erases first; the tab lines would otherwise be painted over.
    CTelvaBaseSettingPage::OnEraseBkgnd(pDC);
    telvasettings::PaintTabLines(*this, *pDC, kActiveTab);
    return TRUE;
}
