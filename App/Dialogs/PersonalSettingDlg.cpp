#include "PersonalSettingDlg.h"

#include "ApplicationService.h"
#include "GuideResource.h"
#include "LanguageSupport.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SettingsResource.h"
#include "TelvaPageDlg.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "ConfigKey.h"
#include "DataExchange.h"
#include "UserShell.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

constexpr int kActiveTab = 1;
// The main window restarts the program ("--Restart") and ends.
constexpr UINT kRelaunch = WM_USER + 1511;
// Language rows carry their index plus this base.
constexpr int kLanguageItemBase = 0x6F00;
// The maker's page that says why the region is asked.
constexpr wchar_t kRegionHelpPath[] =
    L"/go/how-to/faq/article/why-do-vorn-mobile-apps-and-utilities-need-to-confirm-my-current-location";

CLanguageSupport* Languages() {
    IApplicationService* app = TelvaGetApp();
    return app ? app->GetLanguageSupport() : nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CPersonalSettingDlg, CTelvaBaseSettingPage)
ON_BN_CLICKED(IDC_PERS_LAUNCH, &CPersonalSettingDlg::OnSettingClicked)
ON_BN_CLICKED(IDC_PERS_IMPORT, &CPersonalSettingDlg::OnSettingClicked)
ON_CBN_SELCHANGE(IDC_PERS_FOLDER, &CPersonalSettingDlg::OnSettingClicked)
ON_CBN_SELCHANGE(IDC_PERS_REGION, &CPersonalSettingDlg::OnSettingClicked)
ON_CBN_SELCHANGE(IDC_PERS_LANGUAGE, &CPersonalSettingDlg::OnLanguageChange)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CPersonalSettingDlg::OnLinkClicked)
ON_MESSAGE(WM_TELVA_RELOAD_DEFAULT_FOLDERS, &CPersonalSettingDlg::OnReloadDefaultFolders)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPersonalSettingDlg::CPersonalSettingDlg(CWnd* pParent)
    : CTelvaBaseSettingPage(IDD_PERSONAL_SETTING, pParent) {}

CPersonalSettingDlg::~CPersonalSettingDlg() {
    for (HWND tip : {m_hRegionTip, m_hImportTip})
        if (tip && ::IsWindow(tip))
            ::DestroyWindow(tip);
}

void CPersonalSettingDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaBaseSettingPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_OK, m_btnOK);
    DDX_Control(pDX, IDC_SETTINGS_APPLY, m_btnApply);
    DDX_Control(pDX, IDC_SETTINGS_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_PERS_REGION_HELP, m_btnRegionHelp);
    DDX_Control(pDX, IDC_PERS_IMPORT_HELP, m_btnImportHelp);
    DDX_Control(pDX, IDC_PERS_LANGUAGE, m_boxLanguage);
    DDX_Control(pDX, IDC_PERS_REGION, m_boxRegion);
    DDX_Control(pDX, IDC_PERS_FOLDER, m_boxFolder);
    DDX_Control(pDX, IDC_PERS_REGION_LINK, m_linkRegion);
    DDX_Control(pDX, IDC_PERS_AUTOPLAY_LINK, m_linkAutoPlay);
    DDX_Control(pDX, IDC_SETTINGS_SEPARATOR, m_lineSeparator);
}

BOOL CPersonalSettingDlg::OnInitDialog() {
    CTelvaBaseSettingPage::OnInitDialog();
    for (CKestButton* button : {&m_btnOK, &m_btnApply, &m_btnCancel})
        button->SizeToText();
    m_lineSeparator.m_clrLine = RGB(221, 221, 221);
    m_linkAutoPlay.m_nLinkKind = TEXT_LINK_AUTOPLAY_SETTINGS;
    telvasettings::SetUpPage(*this, m_fonts,
                             {IDC_TAB_PROXY, IDC_TAB_PERSONAL, IDC_TAB_ADVANCED, IDC_TAB_FREE_UP_SPACE},
                             {15, 16, 17, 18}, kActiveTab,
                             {IDC_PERS_STARTUP_LABEL, IDC_PERS_LANGUAGE_LABEL, IDC_PERS_REGION_LABEL,
                              IDC_PERS_IMPORT_LABEL, IDC_PERS_FOLDER_LABEL, IDC_PERS_LAUNCH, IDC_PERS_IMPORT,
                              IDC_PERS_FOLDER_TEXT, IDC_PERS_REGION_LINK, IDC_PERS_AUTOPLAY_LINK});

    // The help buttons' tooltips, up to 350 px wide.
    const auto tip = [this](int id, UINT text) -> HWND {
        CWnd* button = GetDlgItem(id);
        if (!button)
            return nullptr;
        CRect rc;
        button->GetClientRect(&rc);
        return TelvaUtils::CreateToolTip(button->m_hWnd, Scaled(350), TelvaLoadString(text), nullptr, rc);
    };
    m_hImportTip = tip(IDC_PERS_IMPORT_HELP, IDS_IMPORT_HELP_TIP);
    m_hRegionTip = tip(IDC_PERS_REGION_HELP, IDS_REGION_EXPLANATION);

    const IMainWindowService* window = TelvaGetMainWindow();
    const GlobalSettingInfo current = window ? window->GetCurrentSettings() : GlobalSettingInfo();
    CheckDlgButton(IDC_PERS_IMPORT, current.bEnableCameraImport ? BST_CHECKED : BST_UNCHECKED);
    FillLanguages();
    m_boxRegion.SetItemData(m_boxRegion.AddString(TelvaLoadString(IDS_REGION_GLOBAL)), 1);
    m_boxRegion.SetItemData(m_boxRegion.AddString(TelvaLoadString(IDS_REGION_CHINA)), 2);
    m_boxRegion.SetCurSel(current.nRegion == 2 ? 1 : 0);
    m_boxRegion.SetDropDownItemCount(10);
    ReadLaunchAtStartup();
    CheckDlgButton(IDC_PERS_LAUNCH, m_nLaunchAtStartup ? BST_CHECKED : BST_UNCHECKED);

    if (!FillDefaultFolders()) {
        // The default folder is no longer a paired folder: a new one is chosen, and the
        // next Apply stores it.
        if (IMainWindowService* main = TelvaGetMainWindow()) {
            const CString chosen = main->UpdateDefaultFolder();
            m_boxFolder.SetCurSel(chosen.IsEmpty() ? -1 : m_boxFolder.FindString(-1, chosen));
        }
        MarkDirty();
    }
    m_boxFolder.SetDropDownItemCount(6);
    for (CKestComboBox* box : {&m_boxLanguage, &m_boxRegion, &m_boxFolder})
        box->AdjustItemHeights();
    LayoutControls();
    return TRUE;
}

void CPersonalSettingDlg::FillLanguages() {
    CLanguageSupport* languages = Languages();
    if (!languages)
        return;
    languages->GetAvailableLanguages();
    const std::vector<LANGID>& list = languages->m_AvailableLanguages;
    for (size_t i = 0; i < list.size(); ++i) {
        const int row = m_boxLanguage.AddString(CLanguageSupport::GetLocaleDisplayName(list[i]));
        m_boxLanguage.SetItemData(row, static_cast<DWORD_PTR>(i + kLanguageItemBase));
        if (list[i] == languages->m_wCurrentLangId && m_nLanguageIndex == -1)
            m_nLanguageIndex = row;
    }
    if (m_nLanguageIndex == -1 && m_boxLanguage.GetCount() > 0)
        m_nLanguageIndex = 0;
    m_boxLanguage.SetCurSel(m_nLanguageIndex);
    m_boxLanguage.SetDropDownItemCount(10);
}

BOOL CPersonalSettingDlg::FillDefaultFolders() {
    IMainWindowService* window = TelvaGetMainWindow();
    m_boxFolder.ResetContent();
    if (!window)
        return TRUE;
    for (const CString& folder : window->CollectLocalFolders())
        m_boxFolder.AddString(folder);
    const CString current = window->GetCurrentSettings().strDefaultFolder;
    m_boxFolder.SetCurSel(m_boxFolder.FindStringExact(-1, current));
    // No folder and none to offer: nothing is missing.
    return m_boxFolder.GetCurSel() >= 0 || (current.IsEmpty() && m_boxFolder.GetCount() == 0);
}

void CPersonalSettingDlg::ReadLaunchAtStartup() {
    m_nLaunchAtStartup = 1;
    // Read only: a missing key holds no value, and nothing is written by opening the page.
    CConfigKey key;
    if (key.Open(TelvaGetRegistryRoot() + L"\\Settings\\Advanced") != ERROR_SUCCESS)
        return;
    DWORD value = 0;
    if (key.QueryDword(L"NotLaunchAtStartup", value) && value != 0)
        m_nLaunchAtStartup = 0;
}

void CPersonalSettingDlg::LayoutControls() {
    // The import help button right after the import box's text.
    if (CWnd* import = GetDlgItem(IDC_PERS_IMPORT)) {
        CString text;
        import->GetWindowText(text);
        CClientDC dc(import);
        CFont* old = dc.SelectObject(import->GetFont());
        const int width = dc.GetTextExtent(text).cx;
        dc.SelectObject(old);
        const CRect box = RectOf(*this, IDC_PERS_IMPORT);
        const CRect help = RectOf(*this, IDC_PERS_IMPORT_HELP);
        // The check mark and its gap come before the text.
        MoveTo(*this, IDC_PERS_IMPORT_HELP, box.left + Scaled(16) + width + Scaled(3), help.top);
        const CRect link = RectOf(*this, IDC_PERS_AUTOPLAY_LINK);
        if (link.top - box.bottom < Scaled(10)) {
            const int down = Scaled(10) - (link.top - box.bottom);
            for (int id :
                 {IDC_PERS_AUTOPLAY_LINK, IDC_PERS_FOLDER_LABEL, IDC_PERS_FOLDER_TEXT, IDC_PERS_FOLDER})
                MoveControlBy(static_cast<UINT>(id), 0, down);
        }
    }
    if (CWnd* text = GetDlgItem(IDC_PERS_FOLDER_TEXT)) {
        CRect rc = RectOf(*this, IDC_PERS_FOLDER_TEXT);
        const int needed = WrappedHeight(*text);
        if (needed > rc.Height()) {
            const int extra = needed - rc.Height();
            rc.bottom = rc.top + needed;
            Place(*this, IDC_PERS_FOLDER_TEXT, rc);
            MoveControlBy(IDC_PERS_FOLDER, 0, extra);
        }
    }
}

void CPersonalSettingDlg::OnSettingClicked() {
    MarkDirty();
}

void CPersonalSettingDlg::OnLanguageChange() {
    const int row = m_boxLanguage.GetCurSel();
    if (row < 0 || row == m_nLanguageIndex)
        return;
    if (TelvaUtils::ShowMessageBoxEx(IDS_SETTINGS_RESTART_QUESTION, IDS_STATUS_WARNING,
                                     MB_YESNO | MB_ICONQUESTION, 0) != IDYES) {
        m_boxLanguage.SetCurSel(m_nLanguageIndex);
        return;
    }
    m_nLanguageIndex = row;
    CLanguageSupport* languages = Languages();
    const int index = static_cast<int>(m_boxLanguage.GetItemData(row)) - kLanguageItemBase;
    if (languages && index >= 0 && index < static_cast<int>(languages->m_AvailableLanguages.size())) {
        const DWORD id = languages->m_AvailableLanguages[static_cast<size_t>(index)];
        // Where the start-up looks for the choice: the key the languages were set up with,
        // else the program's own key.
        const HKEY root = languages->m_hRootKey ? languages->m_hRootKey : HKEY_CURRENT_USER;
        const CString path = languages->m_hRootKey ? languages->m_strRegistrySubKey : TelvaGetRegistryRoot();
        HKEY key = nullptr;
        if (::RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            ::RegSetValueExW(key, L"LanguageId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id);
            ::RegCloseKey(key);
        }
    }
    // The new language applies from the next start, which the main window makes now.
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->PostMainMessage(kRelaunch, 0, 0);
}

LRESULT CPersonalSettingDlg::OnLinkClicked(WPARAM, LPARAM lParam) {
    if (reinterpret_cast<CWnd*>(lParam) == &m_linkRegion) {
        CLanguageSupport* languages = Languages();
        const CString culture = languages ? languages->GetCultureName() : CString();
        ::ShellExecuteW(nullptr, L"open", CString(TELVA_WEB_SITE_URL) + kRegionHelpPath + L"?lang=" + culture,
                        nullptr, nullptr, SW_SHOWNORMAL);
    }
    return 0;
}

LRESULT CPersonalSettingDlg::OnReloadDefaultFolders(WPARAM, LPARAM) {
    // A folder the user picked and has not applied yet stays picked while it is still paired.
    CString picked;
    if (const int row = m_boxFolder.GetCurSel(); row >= 0)
        m_boxFolder.GetLBText(row, picked);
    const BOOL found = FillDefaultFolders();
    if (const int row = picked.IsEmpty() ? -1 : m_boxFolder.FindStringExact(-1, picked); row >= 0) {
        m_boxFolder.SetCurSel(row);
        return 0;
    }
    if (!found) {
        m_boxFolder.SetCurSel(-1);
        MarkDirty();
    }
    return 0;
}

HBRUSH CPersonalSettingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (HBRUSH brush = telvasettings::ControlColour(*this, pDC, pWnd,
                                                    {IDC_PERS_STARTUP_LABEL, IDC_PERS_LANGUAGE_LABEL,
                                                     IDC_PERS_REGION_LABEL, IDC_PERS_IMPORT_LABEL,
                                                     IDC_PERS_FOLDER_LABEL},
                                                    {IDC_PERS_FOLDER_TEXT}))
        return brush;
    return CTelvaBaseSettingPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL CPersonalSettingDlg::OnEraseBkgnd(CDC* pDC) {
    CTelvaBaseSettingPage::OnEraseBkgnd(pDC);
    telvasettings::PaintTabLines(*this, *pDC, kActiveTab);
    return TRUE;
}
