/*
 * Lets the user choose no proxy, an automatic one or a manual one, and keeps a separate set of
 * values for each of the last two. OnInitDialog posts a message to itself, and OnShowStored then
 * loads both sets and ends the loading state. From there on the radio handlers switch which set
 * the boxes show, OnFieldChange writes typed text into that set, and Changed refreshes the Apply
 * button. On saving, ValidateInput checks the address and GetProxyValues copies both sets out.
 */
#include "ProxySettingDlg.h"

#include "MainWindowService.h"
#include "PreferenceResource.h"
#include "PromptDialogSupport.h"
#include "SettingsResource.h"
#include "TelvaPageDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "ConfigKey.h"
#include "DataExchange.h"

#include <algorithm>
#include <cstdlib>

using namespace telvaprompt;

namespace {

constexpr int kActiveTab = 0;
// Also the values written to and read from nProxyMode, so they cannot be renumbered freely.
constexpr int kModeNone = 0, kModeAuto = 1, kModeManual = 2;

// A part of the address read as the C library's string-to-long reads it.
long ReadPart(const CString& part) {
    // Reading stops at the first character that is no digit: "12ab" gives 12, while "abc" and an
    // empty text give 0.
    return std::wcstol(static_cast<LPCWSTR>(part), nullptr, 10);
}

CString PortText(int port) {
    CString text;
    text.Format(L"%d", port);
    return text;
}

} // namespace

// The edit boxes use ON_CONTROL_RANGE, even for a single id, because it passes the id on and one
// OnFieldChange can serve all four. The first range relies on the user and password ids being
// neighbours.
BEGIN_MESSAGE_MAP(CProxySettingDlg, CTelvaBaseSettingPage)
ON_MESSAGE(WM_TELVA_PROXY_SHOW_STORED, &CProxySettingDlg::OnShowStored)
ON_BN_CLICKED(IDC_PROXY_NONE, &CProxySettingDlg::OnNoProxy)
ON_BN_CLICKED(IDC_PROXY_AUTO, &CProxySettingDlg::OnAutoDetect)
ON_BN_CLICKED(IDC_PROXY_MANUAL, &CProxySettingDlg::OnManual)
ON_BN_CLICKED(IDC_PROXY_AUTH, &CProxySettingDlg::OnAuthClicked)
ON_CONTROL_RANGE(EN_CHANGE, IDC_PROXY_USER, IDC_PROXY_PASSWORD, &CProxySettingDlg::OnFieldChange)
ON_CONTROL_RANGE(EN_CHANGE, IDC_PROXY_PORT, IDC_PROXY_PORT, &CProxySettingDlg::OnFieldChange)
ON_CONTROL_RANGE(EN_CHANGE, IDC_PROXY_SERVER, IDC_PROXY_SERVER, &CProxySettingDlg::OnFieldChange)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CProxySettingDlg::CProxySettingDlg(CWnd* pParent) : CTelvaBaseSettingPage(IDD_PROXY_SETTING, pParent) {}

CProxySettingDlg::~CProxySettingDlg() = default;

BOOL CProxySettingDlg::IsValidProxyAddress(const CString& address) {
    if (address.IsEmpty() || address.Find(L'.') < 0)
        return TRUE;
    if (address[0] == L'.')
        return FALSE;
    std::vector<long> parts;
    int start = 0;
    // The "<=" lets a text ending in a dot come round once more with an empty part, which ends the
    // loop.
    while (start <= address.GetLength()) {
        const int dot = address.Find(L'.', start);
        const CString part = dot < 0 ? address.Mid(start) : address.Mid(start, dot - start);
        // Two dots in a row: the parts read so far decide.
        if (part.IsEmpty() && dot >= 0)
            break;
        if (part.IsEmpty())
            break;
        const long value = ReadPart(part);
        // A part that reads as 0 without being "0" makes the text a host name.
        if (value == 0 && part != L"0")
            return TRUE;
        parts.push_back(value);
        if (dot < 0)
            break;
        start = dot + 1;
    }
    if (parts.size() != 4 || address[address.GetLength() - 1] == L'.')
        return FALSE;
    if (std::any_of(parts.begin(), parts.end(), [](long v) { return v < 0 || v > 255; }))
        return FALSE;
    return !std::all_of(parts.begin(), parts.end(), [](long v) { return v == 0; });
}

void CProxySettingDlg::DoDataExchange(CDataExchange* pDX) {
    // The base class's OnInitDialog leads here, so the button members have their windows only
    // after that call; SizeToText and EnableWindow depend on it.
    CTelvaBaseSettingPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_OK, m_btnOK);
    DDX_Control(pDX, IDC_SETTINGS_APPLY, m_btnApply);
    DDX_Control(pDX, IDC_SETTINGS_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_SETTINGS_SEPARATOR, m_lineSeparator);
}

BOOL CProxySettingDlg::OnInitDialog() {
    CTelvaBaseSettingPage::OnInitDialog();
    for (CKestButton* button : {&m_btnOK, &m_btnApply, &m_btnCancel})
        button->SizeToText();
    m_lineSeparator.m_clrLine = RGB(221, 221, 221);
    // A stand-by choice for the moment until OnShowStored has run, which sets all three radios
    // from the stored mode.
    CheckDlgButton(IDC_PROXY_AUTO, BST_CHECKED);
    telvasettings::SetUpPage(
        *this, m_fonts, {IDC_TAB_PROXY, IDC_TAB_PERSONAL, IDC_TAB_ADVANCED, IDC_TAB_FREE_UP_SPACE},
        {0, 16, 17, 18}, kActiveTab,
        {IDC_PROXY_NONE, IDC_PROXY_AUTO, IDC_PROXY_MANUAL, IDC_PROXY_AUTH, IDC_PROXY_LABEL,
         IDC_PROXY_SERVER_LABEL, IDC_PROXY_USER_LABEL, IDC_PROXY_PASSWORD_LABEL, IDC_PROXY_COLON});
    // The boxes take no more than the store gives back: texts of its length, a password
    // whose UTF-8 form (three bytes at most for each character of the box) can be sealed.
    for (int id : {IDC_PROXY_SERVER, IDC_PROXY_USER})
        SendDlgItemMessage(id, EM_LIMITTEXT, TELVA_REG_TEXT_CHARS, 0);
    // The division rounds down: a maximum of 100 bytes would allow 33 characters. The limit holds
    // for typing and pasting, not for text set by SetBox.
    SendDlgItemMessage(IDC_PROXY_PASSWORD, EM_LIMITTEXT, TELVA_SECRET_PLAIN_MAX / 3, 0);
    m_bComplete = TRUE;
    LayoutControls();
    // Nothing can be applied before the stored settings are shown.
    m_btnApply.EnableWindow(FALSE);
    // Posted and not called, so the stored values are filled in after this set-up has finished.
    PostMessage(WM_TELVA_PROXY_SHOW_STORED, 0, 0);
    return TRUE;
}

void CProxySettingDlg::LayoutControls() {
    // Each radio as wide as its text and 40 px, 20 px high; the next one 10 px right of it.
    int x = -1;
    for (int id : {IDC_PROXY_NONE, IDC_PROXY_AUTO, IDC_PROXY_MANUAL}) {
        CWnd* radio = GetDlgItem(id);
        if (!radio)
            continue;
        CRect rc = RectOf(*this, id);
        const int width = telvasettings::TextWidth(*radio);
        // x is -1 until a radio has been placed, so the first one found keeps its own left edge.
        // At scale 1, a left edge of 20 and a text of 50 give a right edge of 110, and the next
        // radio starts at 120.
        if (x >= 0)
            rc.MoveToX(x);
        rc.right = rc.left + width + Scaled(40);
        rc.bottom = rc.top + Scaled(20);
        Place(*this, id, rc);
        x = rc.right + Scaled(10);
    }
}

LRESULT CProxySettingDlg::OnShowStored(WPARAM, LPARAM) {
    const IMainWindowService* window = TelvaGetMainWindow();
    // Without a main window the page shows the default-made settings.
    const GlobalSettingInfo s = window ? window->GetCurrentSettings() : GlobalSettingInfo();
    m_nMode = s.nProxyMode;
    m_manual = {s.strProxyServer, s.nProxyPort, s.bProxyAuth ? TRUE : FALSE, s.strProxyUserName,
                s.strProxyPassword};
    m_auto = {s.strAutoProxyServer, s.nAutoProxyPort, s.bAutoProxyAuth ? TRUE : FALSE, s.strAutoProxyUserName,
              s.strAutoProxyPassword};
    // Any stored mode other than none or manual is read as automatic, so m_nMode holds one of the
    // three known values from here on.
    if (m_nMode != kModeNone && m_nMode != kModeManual)
        m_nMode = kModeAuto;
    if (const ProxySet* set = ModeSet()) {
        // With an empty stored server the box is left as it is instead of being blanked.
        ShowSet(*set, !set->strServer.IsEmpty());
    } else {
        SetBox(IDC_PROXY_USER, L"");
        SetBox(IDC_PROXY_PASSWORD, L"");
    }
    UpdateControlStates();
    // Cleared only after all boxes are filled; until then Changed, OnFieldChange, ValidateInput
    // and GetProxyValues do nothing, so loading does not count as the user's change.
    m_bLoading = FALSE;
    m_bComplete = EntryComplete();
    UpdateApply();
    return 0;
}

// The set that the boxes stand for at the moment, or null when no proxy is used. Callers write
// through the pointer straight into m_manual or m_auto.
CProxySettingDlg::ProxySet* CProxySettingDlg::ModeSet() {
    return m_nMode == kModeManual ? &m_manual : m_nMode == kModeAuto ? &m_auto : nullptr;
}

const CProxySettingDlg::ProxySet* CProxySettingDlg::ModeSet() const {
    return m_nMode == kModeManual ? &m_manual : m_nMode == kModeAuto ? &m_auto : nullptr;
}

void CProxySettingDlg::SetBox(int id, const CString& text) {
    // Setting the text sends EN_CHANGE before SetDlgItemText returns. Without the flag
    // OnFieldChange would take it for typing, mark the settings changed and write blanked boxes
    // into the set.
    m_bFilling = TRUE;
    SetDlgItemText(id, text);
    m_bFilling = FALSE;
}

CString CProxySettingDlg::BoxText(int id) const {
    CString text;
    if (CWnd* box = GetDlgItem(id))
        box->GetWindowText(text);
    return text;
}

void CProxySettingDlg::ShowSet(const ProxySet& set, BOOL server) {
    if (server)
        SetBox(IDC_PROXY_SERVER, set.strServer);
    SetBox(IDC_PROXY_PORT, PortText(set.nPort));
    // A password is shown only along with a user name. One stored without a name stays in the set
    // but leaves the box empty.
    const BOOL named = !set.strUserName.IsEmpty();
    SetBox(IDC_PROXY_USER, named ? set.strUserName : CString());
    SetBox(IDC_PROXY_PASSWORD, named ? set.strPassword : CString());
}

// Brings the radios, the check box and the enabled state in line with m_nMode and the current set.
// The server and port open only in manual mode, the check box in both proxy modes, and the user
// and password only while it is ticked.
void CProxySettingDlg::UpdateControlStates() {
    CheckDlgButton(IDC_PROXY_NONE, m_nMode == kModeNone ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PROXY_AUTO, m_nMode == kModeAuto ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PROXY_MANUAL, m_nMode == kModeManual ? BST_CHECKED : BST_UNCHECKED);
    const BOOL manual = m_nMode == kModeManual;
    for (int id : {IDC_PROXY_SERVER_LABEL, IDC_PROXY_SERVER, IDC_PROXY_COLON, IDC_PROXY_PORT})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(manual);
    const ProxySet* set = ModeSet();
    CheckDlgButton(IDC_PROXY_AUTH, set && set->bAuth ? BST_CHECKED : BST_UNCHECKED);
    if (CWnd* auth = GetDlgItem(IDC_PROXY_AUTH))
        auth->EnableWindow(set != nullptr);
    const BOOL credentials = set && set->bAuth;
    for (int id : {IDC_PROXY_USER, IDC_PROXY_PASSWORD, IDC_PROXY_USER_LABEL, IDC_PROXY_PASSWORD_LABEL})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(credentials);
    for (int id : {IDC_PROXY_SERVER_LABEL, IDC_PROXY_COLON, IDC_PROXY_USER_LABEL, IDC_PROXY_PASSWORD_LABEL})
        if (CWnd* control = GetDlgItem(id))
            control->Invalidate();
}

// Judges the boxes and not the stored sets, so an emptied port counts as missing although the set
// reads it as 0. Automatic mode asks only for user and password, and only with authentication on.
BOOL CProxySettingDlg::EntryComplete() const {
    const ProxySet* set = ModeSet();
    if (!set)
        return TRUE;
    if (m_nMode == kModeManual && (BoxText(IDC_PROXY_SERVER).IsEmpty() || BoxText(IDC_PROXY_PORT).IsEmpty()))
        return FALSE;
    if (set->bAuth && (BoxText(IDC_PROXY_USER).IsEmpty() || BoxText(IDC_PROXY_PASSWORD).IsEmpty()))
        return FALSE;
    return TRUE;
}

void CProxySettingDlg::UpdateApply() {
    // All four have to hold: loading is over, the entry is complete, there is a container, and
    // something on its pages has changed.
    m_btnApply.EnableWindow(!m_bLoading && m_bComplete && m_pContainer && m_pContainer->m_bSettingsChanged);
}

void CProxySettingDlg::Changed() {
    if (m_bLoading)
        return;
    m_bComplete = EntryComplete();
    // The page's change marks the settings changed and never unmarks them: what the user
    // changed on the other pages stays to be saved.
    if (m_pContainer)
        m_pContainer->m_bSettingsChanged = TRUE;
    UpdateApply();
}

void CProxySettingDlg::OnNoProxy() {
    // A click on the radio that is already chosen only puts the controls right again and does not
    // mark the settings changed.
    if (m_nMode == kModeNone) {
        UpdateControlStates();
        return;
    }
    // Only the boxes are blanked. m_manual and m_auto keep their values, so going back to either
    // mode brings them up again.
    m_nMode = kModeNone;
    for (int id : {IDC_PROXY_SERVER, IDC_PROXY_PORT, IDC_PROXY_USER, IDC_PROXY_PASSWORD})
        SetBox(id, L"");
    UpdateControlStates();
    Changed();
}

void CProxySettingDlg::OnAutoDetect() {
    if (m_nMode == kModeAuto) {
        UpdateControlStates();
        return;
    }
    m_nMode = kModeAuto;
    // The server box is replaced even by an empty text, so a manual address does not stay on view
    // in automatic mode.
    ShowSet(m_auto, TRUE);
    UpdateControlStates();
    Changed();
}

void CProxySettingDlg::OnManual() {
    if (m_nMode == kModeManual) {
        UpdateControlStates();
        return;
    }
    m_nMode = kModeManual;
    // Without a manual server of its own the box keeps what it shows, which then is it.
    if (m_manual.strServer.IsEmpty())
        m_manual.strServer = BoxText(IDC_PROXY_SERVER);
    ShowSet(m_manual, !m_manual.strServer.IsEmpty());
    UpdateControlStates();
    Changed();
}

void CProxySettingDlg::OnAuthClicked() {
    if (ProxySet* set = ModeSet())
        set->bAuth = IsDlgButtonChecked(IDC_PROXY_AUTH) == BST_CHECKED;
    UpdateControlStates();
    Changed();
}

void CProxySettingDlg::OnFieldChange(UINT nID) {
    if (m_bFilling || m_bLoading)
        return;
    if (ProxySet* set = ModeSet()) {
        const CString text = BoxText(static_cast<int>(nID));
        switch (nID) {
        case IDC_PROXY_SERVER:
            set->strServer = text;
            break;
        case IDC_PROXY_PORT:
            // Text after the digits is dropped and an emptied box gives 0.
            set->nPort = static_cast<int>(ReadPart(text));
            break;
        case IDC_PROXY_USER:
            set->strUserName = text;
            break;
        case IDC_PROXY_PASSWORD:
            set->strPassword = text;
            break;
        default:
            break;
        }
    }
    Changed();
}

// FALSE, after a message to the user, only for a complete manual entry whose address is refused.
// An incomplete one passes here because GetProxyValues then leaves the proxy values alone.
BOOL CProxySettingDlg::ValidateInput() {
    if (m_bLoading || m_nMode != kModeManual)
        return TRUE;
    const CString server = BoxText(IDC_PROXY_SERVER);
    // An incomplete entry is not applied; the rest of the save goes on.
    if (!EntryComplete())
        return TRUE;
    if (IsValidProxyAddress(server))
        return TRUE;
    TelvaUtils::ShowMessageBoxEx(IDS_PROXY_INVALID_ADDRESS, IDS_STATUS_WARNING, MB_OK | MB_ICONERROR, 0);
    return FALSE;
}

// Writes both sets whichever mode is on, so saving one mode does not lose the other's values.
// While loading, or with an incomplete entry, values stays wholly untouched, the mode included.
void CProxySettingDlg::GetProxyValues(GlobalSettingInfo& values) const {
    if (m_bLoading || !EntryComplete())
        return;
    values.nProxyMode = m_nMode;
    values.strProxyServer = m_manual.strServer;
    values.nProxyPort = m_manual.nPort;
    values.bProxyAuth = m_manual.bAuth ? 1 : 0;
    values.strProxyUserName = m_manual.strUserName;
    values.strProxyPassword = m_manual.strPassword;
    values.strAutoProxyServer = m_auto.strServer;
    values.nAutoProxyPort = m_auto.nPort;
    values.bAutoProxyAuth = m_auto.bAuth ? 1 : 0;
    values.strAutoProxyUserName = m_auto.strUserName;
    values.strAutoProxyPassword = m_auto.strPassword;
}

BOOL CProxySettingDlg::PreTranslateMessage(MSG* pMsg) {
    // Enter triggers no button of the page.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN)
        return TRUE;
    return CTelvaBaseSettingPage::PreTranslateMessage(pMsg);
}

BOOL CProxySettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The base class handles the click first. The window is tested afterwards because that
    // handling may have closed the page, and UpdateApply needs a live button.
    const BOOL handled = CTelvaBaseSettingPage::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_SETTINGS_APPLY && GetSafeHwnd())
        UpdateApply();
    return handled;
}

void CProxySettingDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaBaseSettingPage::OnShowWindow(bShow, nStatus);
    if (!bShow)
        return;
    SetDlgItemText(IDC_PROXY_STATUS, L"");
    // The changed mark is shared through the container, so it may have altered while this page was
    // hidden.
    UpdateApply();
}

HBRUSH CProxySettingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // Windows also asks for the page's own colour, with pWnd being the page; 0 then keeps it out
    // of the test for the status text.
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_PROXY_STATUS) {
        pDC->SetTextColor(RGB(255, 0, 0));
        pDC->SetBkMode(TRANSPARENT);
        // A stock brush that paints nothing, so the page's background shows behind the red text;
        // it needs no deleting.
        return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
    }
    if (HBRUSH brush = telvasettings::ControlColour(
            *this, pDC, pWnd,
            {IDC_PROXY_LABEL, IDC_PROXY_SERVER_LABEL, IDC_PROXY_USER_LABEL, IDC_PROXY_PASSWORD_LABEL}, {}))
        return brush;
    return CTelvaBaseSettingPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL CProxySettingDlg::OnEraseBkgnd(CDC* pDC) {
    CTelvaBaseSettingPage::OnEraseBkgnd(pDC);
    // Drawn after the base class has filled the background, which would otherwise cover the lines.
    telvasettings::PaintTabLines(*this, *pDC, kActiveTab);
    return TRUE;
}
