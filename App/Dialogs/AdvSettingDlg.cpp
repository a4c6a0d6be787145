#include "AdvSettingDlg.h"

#include "HoverStatic.h"
#include "MainWindowService.h"
#include "PageFactoryService.h"
#include "PromptDialogSupport.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "SettingsResource.h"
#include "TelvaPageDlg.h"
#include "TelvaUtils.h"

#include "DataExchange.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

constexpr int kActiveTab = 2;

} // namespace

BEGIN_MESSAGE_MAP(CAdvSettingDlg, CTelvaBaseSettingPage)
ON_BN_CLICKED(IDC_ADV_DEBUG_LOG, &CAdvSettingDlg::OnSettingClicked)
ON_BN_CLICKED(IDC_ADV_NOTIFY, &CAdvSettingDlg::OnSettingClicked)
ON_BN_CLICKED(IDC_ADV_CHECK_UPDATE, &CAdvSettingDlg::OnSettingClicked)
ON_BN_CLICKED(IDC_ADV_LAN_SYNC, &CAdvSettingDlg::OnLanSyncCheck)
ON_CBN_SELCHANGE(IDC_ADV_LAN_BOX, &CAdvSettingDlg::OnLanSyncSelChange)
ON_BN_CLICKED(IDC_ADV_SEND_LOGS, &CAdvSettingDlg::OnSendLogs)
ON_BN_CLICKED(IDC_ADV_CLEAR_LOGS, &CAdvSettingDlg::OnClearLogs)
ON_MESSAGE(WM_TELVA_HOVER_STATIC_CLICK, &CAdvSettingDlg::OnOpenSelfTest)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CAdvSettingDlg::CAdvSettingDlg(CWnd* pParent) : CTelvaBaseSettingPage(IDD_ADVANCED_SETTING, pParent) {}

CAdvSettingDlg::~CAdvSettingDlg() = default;

void CAdvSettingDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaBaseSettingPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_OK, m_btnOK);
    DDX_Control(pDX, IDC_SETTINGS_APPLY, m_btnApply);
    DDX_Control(pDX, IDC_SETTINGS_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_ADV_SEND_LOGS, m_btnSendLogs);
    DDX_Control(pDX, IDC_ADV_CLEAR_LOGS, m_btnClearLogs);
    DDX_Control(pDX, IDC_ADV_LAN_BOX, m_boxLanSync);
    DDX_Control(pDX, IDC_ADV_DEBUG_LABEL, m_labelDebug);
    DDX_Control(pDX, IDC_SETTINGS_SEPARATOR, m_lineSeparator);
}

BOOL CAdvSettingDlg::OnInitDialog() {
    CTelvaBaseSettingPage::OnInitDialog();
    for (CKestButton* button : {&m_btnOK, &m_btnApply, &m_btnCancel, &m_btnSendLogs, &m_btnClearLogs})
        button->SizeToText();
    // Clear Logs 8 px right of Send Logs.
    const CRect send = RectOf(*this, IDC_ADV_SEND_LOGS);
    MoveTo(*this, IDC_ADV_CLEAR_LOGS, send.right + Scaled(8), send.top);
    m_lineSeparator.m_clrLine = RGB(221, 221, 221);

    telvasettings::SetUpPage(
        *this, m_fonts, {IDC_TAB_PROXY, IDC_TAB_PERSONAL, IDC_TAB_ADVANCED, IDC_TAB_FREE_UP_SPACE},
        {15, 16, 17, 18}, kActiveTab,
        {IDC_ADV_DEBUG_LABEL, IDC_ADV_NOTIFY_LABEL, IDC_ADV_LAN_LABEL, IDC_ADV_NOTIFY, IDC_ADV_CHECK_UPDATE,
         IDC_ADV_DEBUG_LOG, IDC_ADV_LAN_SYNC, IDC_ADV_DEBUG_TEXT, IDC_ADV_LAN_TEXT});
    m_labelDebug.SetTextFont(&m_fonts.text);
    m_labelDebug.m_clrText = RGB(102, 102, 102);
    m_labelDebug.m_clrBack = RGB(255, 255, 255);
    CString label;
    m_labelDebug.GetWindowText(label);
    m_labelDebug.SetText(label);

    const IMainWindowService* window = TelvaGetMainWindow();
    const GlobalSettingInfo current = window ? window->GetCurrentSettings() : GlobalSettingInfo();
    CheckDlgButton(IDC_ADV_DEBUG_LOG, current.bEnableDebugLog ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_ADV_NOTIFY, current.bEnableNotification ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_ADV_CHECK_UPDATE, current.bCheckForUpdate ? BST_CHECKED : BST_UNCHECKED);
    FillLanSyncRows();
    LayoutControls();
    return TRUE;
}

void CAdvSettingDlg::FillLanSyncRows() {
    IMainWindowService* window = TelvaGetMainWindow();
    const bool known = TelvaUtils::GetCachedOSVersion().dwMajorVersion != 0 || TelvaUtils::GetOSVersion();
    const OSVERSIONINFOEXW os = TelvaUtils::GetCachedOSVersion();
    const bool osFits = known && os.dwPlatformId == VER_PLATFORM_WIN32_NT && os.dwMajorVersion >= 6;
    const std::vector<std::pair<int, CString>> all =
        window ? window->GetLanSyncConnectionNames() : std::vector<std::pair<int, CString>>();
    if (!osFits || all.empty()) {
        for (int id : {IDC_ADV_LAN_LABEL, IDC_ADV_LAN_SYNC, IDC_ADV_LAN_TEXT, IDC_ADV_LAN_BOX})
            if (CWnd* control = GetDlgItem(id))
                control->ShowWindow(SW_HIDE);
        return;
    }
    int current = -1;
    std::vector<int> capable;
    window->GetLanSyncChoices(&current, &capable);
    int select = -1;
    for (const auto& [key, name] : all) {
        const int row = m_boxLanSync.AddString(name);
        m_boxLanSync.SetItemData(row, static_cast<DWORD_PTR>(key));
        if (key == current)
            select = row;
    }
    // Without a connection in LAN sync the first one that may take it is offered.
    if (current == -1)
        for (int row = 0; row < m_boxLanSync.GetCount() && select == -1; ++row)
            if (std::find(capable.begin(), capable.end(), static_cast<int>(m_boxLanSync.GetItemData(row))) !=
                capable.end())
                select = row;
    m_boxLanSync.SetCurSel(select == -1 ? 0 : select);
    if (current != -1 && static_cast<int>(m_boxLanSync.GetItemData(m_boxLanSync.GetCurSel())) == current) {
        m_nLanSyncChoice = m_boxLanSync.GetCurSel();
        CheckDlgButton(IDC_ADV_LAN_SYNC, BST_CHECKED);
    }
    m_boxLanSync.AdjustItemHeights();
    // One connection needs no choice: the check box alone turns its LAN sync on or off.
    if (m_boxLanSync.GetCount() <= 1)
        m_boxLanSync.ShowWindow(SW_HIDE);
}

void CAdvSettingDlg::LayoutControls() {
    // The descriptions take their wrapped texts' heights; what is below them follows.
    const auto grow = [this](int id) {
        CWnd* control = GetDlgItem(id);
        if (!control)
            return 0;
        CRect rc = RectOf(*this, id);
        const int needed = WrappedHeight(*control);
        const int extra = needed > rc.Height() ? needed - rc.Height() : 0;
        rc.bottom = rc.top + std::max(needed, rc.Height());
        Place(*this, id, rc);
        return extra;
    };
    if (const int extra = grow(IDC_ADV_DEBUG_TEXT))
        for (int id : {IDC_ADV_SEND_LOGS, IDC_ADV_CLEAR_LOGS, IDC_ADV_LAN_LABEL, IDC_ADV_LAN_SYNC,
                       IDC_ADV_LAN_TEXT, IDC_ADV_LAN_BOX})
            MoveControlBy(static_cast<UINT>(id), 0, extra);
    grow(IDC_ADV_LAN_TEXT);
    const CRect text = RectOf(*this, IDC_ADV_LAN_TEXT);
    MoveTo(*this, IDC_ADV_LAN_BOX, text.left, text.bottom + Scaled(10));
}

BOOL CAdvSettingDlg::GetLanSyncChoice(int& connectionId) const {
    connectionId = -1;
    if (m_nLanSyncChoice >= 0 && m_boxLanSync.GetSafeHwnd() && m_nLanSyncChoice < m_boxLanSync.GetCount())
        connectionId = static_cast<int>(m_boxLanSync.GetItemData(m_nLanSyncChoice));
    return TRUE;
}

void CAdvSettingDlg::OnSettingClicked() {
    MarkDirty();
}

void CAdvSettingDlg::OnLanSyncCheck() {
    m_nLanSyncChoice = IsDlgButtonChecked(IDC_ADV_LAN_SYNC) == BST_CHECKED ? m_boxLanSync.GetCurSel() : -1;
    MarkDirty();
}

void CAdvSettingDlg::OnLanSyncSelChange() {
    if (IsDlgButtonChecked(IDC_ADV_LAN_SYNC) != BST_CHECKED)
        return;
    m_nLanSyncChoice = m_boxLanSync.GetCurSel();
    MarkDirty();
}

void CAdvSettingDlg::OnSendLogs() {
    IMainWindowService* window = TelvaGetMainWindow();
    IPromptDialogService* dialogs = m_pContainer ? m_pContainer->m_pDialogs : nullptr;
    if (!dialogs)
        return;
    PromptDialog report(TELVA_PROMPT_DIALOG_SEND_LOGS);
    if (window)
        window->IncreaseOpenBoxCount();
    dialogs->DoModal(report);
    if (window)
        window->DecreaseOpenBoxCount();
}

void CAdvSettingDlg::OnClearLogs() {
    TelvaUtils::ClearDebugLogs(true);
}

LRESULT CAdvSettingDlg::OnOpenSelfTest(WPARAM, LPARAM) {
    IMainWindowService* window = TelvaGetMainWindow();
    IPromptDialogService* dialogs = m_pContainer ? m_pContainer->m_pDialogs : nullptr;
    // The self-test switch and the debug log both on, and a first connection to test.
    if (!window || !dialogs || !window->IsAutoTestMode())
        return 0;
    const std::vector<IConnectionService*> connections = window->GetConnections();
    if (connections.empty() || !connections.front())
        return 0;
    ConnectionDialogPrompt wizard(TELVA_PROMPT_DIALOG_SELF_TEST);
    wizard.pConnection = connections.front();
    wizard.hOwner = window->GetMainWindowHandle();
    window->IncreaseOpenBoxCount();
    dialogs->DoModal(wizard);
    window->DecreaseOpenBoxCount();
    return 0;
}

HBRUSH CAdvSettingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (HBRUSH brush = telvasettings::ControlColour(
            *this, pDC, pWnd, {IDC_ADV_DEBUG_LABEL, IDC_ADV_NOTIFY_LABEL, IDC_ADV_LAN_LABEL},
            {IDC_ADV_DEBUG_TEXT, IDC_ADV_LAN_TEXT}))
        return brush;
    return CTelvaBaseSettingPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL CAdvSettingDlg::OnEraseBkgnd(CDC* pDC) {
    CTelvaBaseSettingPage::OnEraseBkgnd(pDC);
    telvasettings::PaintTabLines(*this, *pDC, kActiveTab);
    return TRUE;
}
