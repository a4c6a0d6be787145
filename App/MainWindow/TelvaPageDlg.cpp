#include "TelvaPageDlg.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "PageFactoryService.h"
#include "PromptDialogs.h"
#include "WaitDlg.h"
#include "SessionService.h"
#include "SetupPageService.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace {

struct PageEntry {
    int type;
    UINT dialogId;
};

// Each map's pages in the order they are made, which is also their order in the map.
constexpr PageEntry kSetupPages[] = {
    {TELVA_PAGE_SETUP_FIRST, 319},          {TELVA_PAGE_SETUP_PASSWORD, 849},
    {TELVA_PAGE_SETUP_2AUTH_PASSWORD, 853}, {TELVA_PAGE_SETUP_VERIFY_CODE, 854},
    {TELVA_PAGE_SETUP_QR_CODE, 850},        {TELVA_PAGE_SETUP_TWO_STEP, 832},
    {TELVA_PAGE_SETUP_APPROVE, 851},        {TELVA_PAGE_SETUP_FOLDER_PAIRS, 512},
};
constexpr PageEntry kNASSettingPages[] = {{TELVA_PAGE_NAS_MODE, 254}, {TELVA_PAGE_NAS_POLICY, 171}};
constexpr PageEntry kPreferencePages[] = {
    {TELVA_PAGE_PROXY, 425},
    {TELVA_PAGE_PERSONAL, 162},
    {TELVA_PAGE_ADVANCED, 175},
    {TELVA_PAGE_FREE_UP_SPACE, 819},
};

constexpr UINT kMoveOnly = SWP_NOZORDER | SWP_NOACTIVATE;

CTelvaPage* FindActive(const CDualPtrArray<CTelvaPage>& map) {
    for (int i = 0; i < map.GetCount(); ++i)
        if (CTelvaPage* page = map.GetAt(i); page && page->m_bActive)
            return page;
    return nullptr;
}

int PositionOf(const CDualPtrArray<CTelvaPage>& map, int pageType) {
    for (int i = 0; i < map.GetCount(); ++i)
        if (map.GetKeyAt(i) == static_cast<UINT_PTR>(pageType))
            return i;
    return -1;
}

} // namespace

BEGIN_MESSAGE_MAP(CTelvaPageDlg, CResizableDialog)
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_CONTAINER_BACK, &CTelvaPageDlg::DoBack)
ON_BN_CLICKED(IDC_CONTAINER_FINISH, &CTelvaPageDlg::DoFinish)
ON_BN_CLICKED(IDC_CONTAINER_CANCEL, &CTelvaPageDlg::OnCancel)
ON_BN_CLICKED(IDC_CONTAINER_APPLY, &CTelvaPageDlg::DoNext)
ON_BN_CLICKED(IDC_CONTAINER_OK, &CTelvaPageDlg::DoOK)
ON_MESSAGE(WM_TELVA_SETTINGS_SAVED, &CTelvaPageDlg::OnSettingsSaved)
END_MESSAGE_MAP()

CTelvaPageDlg::CTelvaPageDlg(UINT nIDTemplate, CWnd* pParentWnd)
    : CResizableDialog(nIDTemplate, pParentWnd) {}

CTelvaPageDlg::~CTelvaPageDlg() {
    // Destroyed here, the window still reaches this class's teardown, which deletes the
    // pages it owns.
    if (GetSafeHwnd())
        DestroyWindow();
    DestroyPages(m_SetupPages);
    DestroyPages(m_NASSettingPages);
    DestroyPages(m_PreferencePages);
    m_MainPages.RemoveAll();
}

void CTelvaPageDlg::DoDataExchange(CDataExchange* pDX) {
    CResizableDialog::DoDataExchange(pDX);
    const std::pair<int, CKestButton*> buttons[] = {
        {IDC_CONTAINER_CANCEL, &m_btnCancel}, {IDC_CONTAINER_APPLY, &m_btnApply},
        {IDC_CONTAINER_BACK, &m_btnBack},     {IDC_CONTAINER_OK, &m_btnOK},
        {IDC_CONTAINER_FINISH, &m_btnFinish},
    };
    for (const auto& [id, button] : buttons)
        if (::GetDlgItem(m_hWnd, id))
            DDX_Control(pDX, id, *button);
}

BOOL CTelvaPageDlg::OnInitDialog() {
    CResizableDialog::OnInitDialog();
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    for (CKestButton* button : {&m_btnBack, &m_btnOK, &m_btnFinish, &m_btnApply, &m_btnCancel})
        if (button->GetSafeHwnd())
            button->SizeToText();
    for (CKestButton* button : {&m_btnFinish, &m_btnApply, &m_btnBack, &m_btnCancel, &m_btnOK})
        if (button->GetSafeHwnd())
            button->ShowWindow(SW_HIDE);
    LayoutButtons();
    SetMainPage();
    return TRUE;
}

void CTelvaPageDlg::LayoutButtons() {
    if (!m_btnCancel.GetSafeHwnd() || !m_btnApply.GetSafeHwnd() || !m_btnBack.GetSafeHwnd())
        return;
    const double s = TelvaGetDpiScale();
    CRect window;
    GetWindowRect(&window);
    ScreenToClient(&window);
    const int right = static_cast<int>(window.right - 35 * s);
    const int bottom = static_cast<int>(window.bottom - 25 * s);

    CRect cancel = ChildRect(m_btnCancel.m_hWnd);
    cancel = CRect(right - cancel.Width(), bottom - cancel.Height(), right, bottom);
    CRect apply = ChildRect(m_btnApply.m_hWnd);
    const int applyRight = static_cast<int>(cancel.left - 8 * s);
    apply = CRect(applyRight - apply.Width(), cancel.top, applyRight, cancel.bottom);
    CRect back = ChildRect(m_btnBack.m_hWnd);
    const int backRight = static_cast<int>(apply.left - 8 * s);
    back = CRect(backRight - back.Width(), bottom - back.Height(), backRight, bottom);

    auto place = [](CWnd& button, const CRect& rc) {
        if (button.GetSafeHwnd())
            button.SetWindowPos(nullptr, rc.left, rc.top, rc.Width(), rc.Height(), kMoveOnly);
    };
    place(m_btnCancel, cancel);
    place(m_btnFinish, cancel);
    place(m_btnApply, apply);
    place(m_btnBack, back);
    place(m_btnOK, back);
}

BOOL CTelvaPageDlg::AnchorRect(CRect& rc) const {
    HWND anchor = m_nAnchorId ? ::GetDlgItem(m_hWnd, static_cast<int>(m_nAnchorId)) : nullptr;
    if (!anchor)
        return FALSE;
    rc = ChildRect(anchor);
    return TRUE;
}

BOOL CTelvaPageDlg::LeaveActivePage() {
    CTelvaPage* active = GetActivePage();
    if (!active)
        return TRUE;
    if (!active->CanLeavePage())
        return FALSE;
    active->ShowWindow(SW_HIDE);
    active->m_bActive = FALSE;
    return TRUE;
}

BOOL CTelvaPageDlg::DeactivateActivePage() {
    return LeaveActivePage();
}

BOOL CTelvaPageDlg::ActivatePage(CTelvaPage* page) {
    if (!page || !GetSafeHwnd())
        return FALSE;
    if (!page->GetSafeHwnd()) {
        if (!page->Create(page->m_nDialogId, this))
            return FALSE;
        page->m_bCreated = TRUE;
        page->m_pContainer = this;
        page->m_rcPage = ChildRect(page->m_hWnd);
        if (!page->OnPageCreate())
            return FALSE;
    }
    if (!LeaveActivePage())
        return FALSE;
    CRect anchor;
    if (AnchorRect(anchor))
        page->SetWindowPos(nullptr, anchor.left + 1, anchor.bottom, 0, 0, kMoveOnly | SWP_NOSIZE);
    page->EnableWindow(TRUE);
    page->ShowWindow(SW_SHOW);
    page->Invalidate(TRUE);
    page->UpdateWindow();
    page->OnPageActivated();
    page->m_bActive = TRUE;
    LayoutActivePage();
    return TRUE;
}

CTelvaPage* CTelvaPageDlg::GetActivePage() const {
    for (const CDualPtrArray<CTelvaPage>* map :
         {&m_PreferencePages, &m_MainPages, &m_SetupPages, &m_NASSettingPages})
        if (CTelvaPage* page = FindActive(*map))
            return page;
    return nullptr;
}

void CTelvaPageDlg::LayoutActivePage() {
    CWnd* main = AfxGetMainWnd();
    CRect anchor;
    if (!main || !main->GetSafeHwnd() || !AnchorRect(anchor))
        return;
    CRect mainRect;
    main->GetWindowRect(&mainRect);
    ScreenToClient(&mainRect);
    const CRect area(anchor.left + 1, anchor.bottom, mainRect.right - 1, mainRect.bottom - 1);
    const CRect placed(area.left + 2, area.top, area.left + 2 + area.Width() - 4,
                       area.top + area.Height() - 2);
    for (const CDualPtrArray<CTelvaPage>* map :
         {&m_SetupPages, &m_NASSettingPages, &m_PreferencePages, &m_MainPages}) {
        for (int i = 0; i < map->GetCount(); ++i) {
            CTelvaPage* page = map->GetAt(i);
            if (!page || !page->m_bCreated || !page->GetSafeHwnd())
                continue;
            // Activation puts a page at the anchor's edge again, so a page whose area did
            // not change is still moved back into its place.
            if (CRect(page->m_rcPage) == area && ChildRect(page->m_hWnd) == placed)
                continue;
            page->m_rcPage = area;
            page->MoveWindow(&placed, TRUE);
        }
    }
    CRect client;
    main->GetClientRect(&client);
    const CRect strips[] = {
        CRect(client.left, client.top, client.left + 3, client.bottom),
        CRect(client.left, client.bottom - 3, client.right, client.bottom),
        CRect(client.right - 3, client.top, client.right, client.bottom),
    };
    for (const CRect& strip : strips)
        main->InvalidateRect(&strip, TRUE);
}

void CTelvaPageDlg::SetMainPage() {
    if (CTelvaPage* page = GetMainPage()) {
        DeactivateActivePage();
        if (ActivatePage(page)) {
            page->PostMessage(WM_TELVA_MAIN_PAGE_SHOWN);
            SetWindowTextFromStringId(AfxGetMainWnd(), IDS_TITLE_MAIN_PAGE);
            if (IMainWindowService* window = TelvaGetMainWindow(); window && !window->IsQuickStartFlagSet())
                window->ShowQuickStartGuide(TRUE);
        } else {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaPageDlg::SetMainPage ActivatePage failed");
        }
    }
    for (CKestButton* button : {&m_btnFinish, &m_btnApply, &m_btnBack, &m_btnCancel, &m_btnOK})
        if (button->GetSafeHwnd())
            button->ShowWindow(SW_HIDE);
}

CTelvaPage* CTelvaPageDlg::GetMainPage() const {
    return m_MainPages.Lookup(TELVA_PAGE_MAIN);
}

CTelvaPage* CTelvaPageDlg::GetSetupConfigPage() const {
    return m_SetupPages.Lookup(TELVA_PAGE_SETUP_FIRST);
}

CTelvaPage* CTelvaPageDlg::GetPage(int pageType) const {
    const UINT_PTR key = static_cast<UINT_PTR>(pageType);
    if (pageType >= TELVA_PAGE_NAS_MODE && pageType <= 5)
        return m_NASSettingPages.Lookup(key);
    if (pageType >= TELVA_PAGE_SETUP_FIRST && pageType <= TELVA_PAGE_SETUP_FOLDER_PAIRS)
        return m_SetupPages.Lookup(key);
    if (pageType >= TELVA_PAGE_PROXY && pageType <= TELVA_PAGE_FREE_UP_SPACE)
        return m_PreferencePages.Lookup(key);
    return m_MainPages.Lookup(key);
}

CTelvaPage* CTelvaPageDlg::GetPageByResourceID(UINT nDialogId) const {
    for (const CDualPtrArray<CTelvaPage>* map : {&m_MainPages, &m_SetupPages, &m_NASSettingPages})
        for (int i = 0; i < map->GetCount(); ++i)
            if (CTelvaPage* page = map->GetAt(i); page && page->m_nDialogId == nDialogId)
                return page;
    return nullptr;
}

BOOL CTelvaPageDlg::MakePages(CDualPtrArray<CTelvaPage>& map, IConnectionService* connection) {
    std::span<const PageEntry> entries;
    if (&map == &m_SetupPages)
        entries = kSetupPages;
    else if (&map == &m_NASSettingPages)
        entries = kNASSettingPages;
    else
        entries = kPreferencePages;
    ITelvaPageFactory* factory = TelvaGetPageFactory();
    for (size_t i = 0; i < entries.size(); ++i) {
        CTelvaPage* page = factory ? factory->NewPage(entries[i].type, this) : nullptr;
        if (!page) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPageDlg::MakePages page %d cannot be made", entries[i].type);
            return FALSE;
        }
        map.Add(static_cast<UINT_PTR>(entries[i].type), page);
        page->m_nDialogId = entries[i].dialogId;
        if (connection)
            factory->SetPageConnection(page, connection);
    }
    return TRUE;
}

void CTelvaPageDlg::CreateSetupPages() {
    if (m_bSetupWizardOpen)
        return;
    DestroySetupPages();
    if (MakePages(m_SetupPages, nullptr))
        StartSetupWizard();
    else
        DestroySetupPages();
}

BOOL CTelvaPageDlg::StartSetupWizard() {
    CTelvaPage* first = m_SetupPages.GetCount() ? m_SetupPages.GetAt(0) : nullptr;
    if (!LeaveActivePage())
        return FALSE;
    m_pReturnPage = first;
    if (!ActivatePage(first)) {
        m_pReturnPage = nullptr;
        return FALSE;
    }
    m_bSetupWizardOpen = TRUE;
    SetWizardTitle();
    return TRUE;
}

void CTelvaPageDlg::SetWizardTitle() {
    CString title;
    title.Format(L"%s - %s", L"Telva", TelvaLoadString(IDS_TITLE_ADD_NAS).GetString());
    SetWindowTextIfNotEmpty(AfxGetMainWnd(), title);
}

void CTelvaPageDlg::CreatePreferencePages(int pageType) {
    if (m_bPreferenceOpen)
        return;
    if (m_bSetupWizardOpen)
        if (CTelvaPage* active = GetActivePage())
            m_pReturnPage = active;
    DestroyPreferencePages();
    if (!MakePages(m_PreferencePages, nullptr)) {
        DestroyPreferencePages();
        return;
    }
    m_bSettingsChanged = FALSE;
    ShowPreferencePage(pageType == -1 ? -1 : PositionOf(m_PreferencePages, pageType));
}

BOOL CTelvaPageDlg::ShowPreferencePage(int position) {
    if (position == -1) {
        const IMainWindowService* window = TelvaGetMainWindow();
        position = window ? window->GetFirstPreferencePage() : -1;
    }
    if (position < 0 || position >= m_PreferencePages.GetCount())
        position = 0;
    CTelvaPage* page = m_PreferencePages.GetCount() ? m_PreferencePages.GetAt(position) : nullptr;
    if (!page || !LeaveActivePage() || !ActivatePage(page))
        return FALSE;
    m_bPreferenceOpen = TRUE;
    m_nPreferenceIndex = position;
    SetWindowTextFromStringId(AfxGetMainWnd(), IDS_TITLE_SETTINGS);
    return TRUE;
}

void CTelvaPageDlg::CreateNASSettingPages(IConnectionService* connection) {
    if (m_bNASSettingOpen || !connection)
        return;
    DestroyNASSettingPages();
    if (!MakePages(m_NASSettingPages, connection)) {
        DestroyNASSettingPages();
        return;
    }
    m_bSettingsChanged = FALSE;
    // A page that refuses to be left keeps its place; the new pages wait hidden.
    if (!LeaveActivePage() || !ActivatePage(m_NASSettingPages.GetAt(0)))
        return;
    m_bNASSettingOpen = TRUE;
    SetWindowTextFromStringId(AfxGetMainWnd(), IDS_TITLE_NAS_SETTINGS);
}

LRESULT CTelvaPageDlg::SwitchPreferencePage(WPARAM, LPARAM lParam) {
    const int pageType = static_cast<int>(lParam);
    if (!m_bPreferenceOpen || pageType < TELVA_PAGE_PROXY || pageType > TELVA_PAGE_FREE_UP_SPACE)
        return 0;
    CTelvaPage* page = GetPage(pageType);
    if (!page || !DeactivateActivePage())
        return 0;
    if (ActivatePage(page))
        m_nPreferenceIndex = pageType - TELVA_PAGE_PROXY;
    else
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaPageDlg::SwitchPreferencePage ActivatePage failed");
    return 0;
}

LRESULT CTelvaPageDlg::SwitchNASSettingPage(WPARAM, LPARAM lParam) {
    const int pageType = static_cast<int>(lParam);
    if (!m_bNASSettingOpen || pageType < TELVA_PAGE_NAS_MODE || pageType > 5)
        return 0;
    CTelvaPage* page = GetPage(pageType);
    if (!page || !DeactivateActivePage())
        return 0;
    if (!ActivatePage(page))
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaPageDlg::SwitchNASSettingPage ActivatePage failed");
    return 0;
}

void CTelvaPageDlg::DestroyPages(CDualPtrArray<CTelvaPage>& map) {
    while (map.GetCount()) {
        CTelvaPage* page = map.GetAt(0);
        map.RemoveAt(0);
        if (!page)
            continue;
        // The object goes whatever the page answers, so its window goes with it: a window
        // left behind would reach a deleted object with its next message.
        if (page->GetSafeHwnd()) {
            page->OnPageDestroy();
            page->DestroyWindow();
        }
        page->m_bCreated = FALSE;
        page->m_bActive = FALSE;
        delete page;
    }
}

void CTelvaPageDlg::DestroySetupPages() {
    // The folder-pairs page's size queries use the setup connection, which the sign-in page
    // releases as it goes (it goes first): they end before any page does.
    for (int i = 0; i < m_SetupPages.GetCount(); ++i)
        if (auto* pairs = dynamic_cast<ISetupFolderPairsPage*>(m_SetupPages.GetAt(i)))
            pairs->ClearFolderPairs();
    DestroyPages(m_SetupPages);
    m_pReturnPage = nullptr;
    m_bSetupWizardOpen = FALSE;
}

void CTelvaPageDlg::DestroyPreferencePages() {
    DestroyPages(m_PreferencePages);
    m_bPreferenceOpen = FALSE;
    m_nPreferenceIndex = -1;
}

void CTelvaPageDlg::DestroyNASSettingPages() {
    DestroyPages(m_NASSettingPages);
    m_bNASSettingOpen = FALSE;
    // The password belongs to the NAS of the pages that went: the next pages may edit
    // another connection, whose NAS must neither get it nor be saved without its own.
    m_strConfigPassword.Empty();
    m_nConfigPasswordValue = 0;
}

void CTelvaPageDlg::OnDestroy() {
    DestroySetupPages();
    DestroyNASSettingPages();
    DestroyPreferencePages();
    // The main pages belong to the program's start-up: only their windows go.
    for (int i = 0; i < m_MainPages.GetCount(); ++i) {
        CTelvaPage* page = m_MainPages.GetAt(i);
        if (page && page->GetSafeHwnd() && page->CanLeavePage()) {
            page->OnPageDestroy();
            page->DestroyWindow();
            page->m_bCreated = FALSE;
        }
    }
    m_MainPages.RemoveAll();
    CResizableDialog::OnDestroy();
}

// ---- Next, Back, Finish and Cancel

int CTelvaPageDlg::SetupPosition(const CTelvaPage* page) const {
    for (int i = 0; page && i < m_SetupPages.GetCount(); ++i)
        if (m_SetupPages.GetAt(i) == page)
            return i;
    return -1;
}

BOOL CTelvaPageDlg::DoWizardNext() {
    CTelvaPage* active = GetActivePage();
    if (!active)
        return FALSE;
    const int next = active->GetNextPageId();
    CTelvaPage* target = nullptr;
    if (next == -1) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPageDlg::DoWizardNext(result=%d)", next);
        return FALSE;
    }
    if (next != 0) {
        target = GetPageByResourceID(static_cast<UINT>(next));
        if (!target) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPageDlg::DoWizardNext GetPageByResourceID get null page");
            return FALSE;
        }
    } else {
        const int position = SetupPosition(active);
        if (position < 0 || position + 1 >= m_SetupPages.GetCount()) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPageDlg::DoWizardNext the current page was the last page");
            return FALSE;
        }
        target = m_SetupPages.GetAt(position + 1);
    }
    if (!ActivatePage(target)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPageDlg::DoWizardNext ActivatePage failed");
        return FALSE;
    }
    return TRUE;
}

void CTelvaPageDlg::DoBack() {
    CTelvaPage* active = GetActivePage();
    const int position = SetupPosition(active);
    if (position < 0)
        return;
    const int back = active->GetBackPageId();
    if (back == -1)
        return;
    CTelvaPage* target = back != 0 ? GetPageByResourceID(static_cast<UINT>(back))
                                   : m_SetupPages.GetAt(position > 0 ? position - 1 : 0);
    if (!target)
        return;
    // A sign-in page's connect attempt ends before its page is left; the first page
    // finishes a pending login before it is shown again.
    ISetupConfigPage* first = SetupConfigPage();
    switch (static_cast<int>(m_SetupPages.GetKeyAt(position))) {
    case TELVA_PAGE_SETUP_PASSWORD:
    case TELVA_PAGE_SETUP_QR_CODE:
    case TELVA_PAGE_SETUP_APPROVE:
    case TELVA_PAGE_SETUP_2AUTH_PASSWORD:
    case TELVA_PAGE_SETUP_VERIFY_CODE:
    case TELVA_PAGE_SETUP_FOLDER_PAIRS:
        if (first)
            first->WaitForConnectThread();
        break;
    default:
        break;
    }
    if (target == GetSetupConfigPage() && first)
        first->RunWorkerWithWait();
    ActivatePage(target);
}

void CTelvaPageDlg::DoFinish() {
    CTelvaPage* active = GetActivePage();
    if (!active || !active->CanLeavePage())
        return;
    IMainWindowService* window = TelvaGetMainWindow();
    if (m_bSetupWizardOpen) {
        BOOL again = FALSE;
        const ISetupConfigPage* first = SetupConfigPage();
        if (window && !window->GetAccountSignInText().IsEmpty() && first &&
            first->GetAccountDeviceCount() > 1)
            again = TelvaUtils::ShowMessageBoxEx(IDS_ADD_MORE_NAS_QUESTION, IDS_HISTORY_COLUMN_RESULT,
                                                 MB_YESNO | MB_ICONINFORMATION, 0) == IDYES;
        for (int i = 0; i < m_SetupPages.GetCount(); ++i)
            if (CTelvaPage* page = m_SetupPages.GetAt(i); page && page->m_bCreated && !page->OnWizardFinish())
                return;
        DestroySetupPages();
        if (again) {
            CreateSetupPages();
        } else {
            if (window)
                window->SetTitleMenuButtons(TRUE);
            SetMainPage();
        }
    }
    UpdateData(TRUE);
    PostNasEnumerationIfPending();
}

void CTelvaPageDlg::OnCancel() {
    if (m_bPreferenceOpen) {
        ClosePreferencePages();
    } else if (m_bSetupWizardOpen) {
        IMainWindowService* window = TelvaGetMainWindow();
        // Leaving the wizard with any connection, linked or not, goes back to the main
        // page; without one it ends the program.
        const BOOL hasConnection = window && !window->GetConnections().empty();
        const UINT question = hasConnection ? IDS_LEAVE_SETUP_QUESTION : IDS_TRAY_EXIT_QUESTION;
        if (TelvaUtils::ShowMessageBoxEx(question, IDS_STATUS_WARNING, MB_YESNO | MB_ICONQUESTION, 0) !=
            IDYES)
            return;
        for (int i = 0; i < m_SetupPages.GetCount(); ++i) {
            CTelvaPage* page = m_SetupPages.GetAt(i);
            if (page && !page->OnWizardCancel())
                return;
            // The first page's connect attempt ends before its login goes.
            if (i == 0)
                if (ISetupConfigPage* first = SetupConfigPage())
                    first->WaitForConnectThread();
        }
        if (hasConnection) {
            DestroySetupPages();
            SetMainPage();
        } else {
            EndDialog(IDCANCEL);
            DestroySetupPages();
        }
    } else if (m_bNASSettingOpen) {
        DestroyNASSettingPages();
        SetMainPage();
    }
    PostNasEnumerationIfPending();
}

void CTelvaPageDlg::ClosePreferencePages() {
    DestroyPreferencePages();
    if (m_bNASSettingOpen)
        DestroyNASSettingPages();
    if (m_pReturnPage) {
        ActivatePage(m_pReturnPage);
        if (m_bSetupWizardOpen)
            SetWizardTitle();
    } else {
        SetMainPage();
    }
}

// ---- the setup wizard's Next

namespace {

// The later pages' timers and controls the sign-in steps use: the countdown, the poll of a
// pending passwordless request, the countdown's label and the "Loading..." label.
constexpr UINT_PTR kCountdownTimer = 2;
constexpr UINT_PTR kPollTimer = 3;
constexpr UINT kPollPeriodMs = 3000;
constexpr int kCountdownLabel = 1739;
constexpr int kLoadingLabel = 1737;

// Results of the first page's login that the steps tell apart.
constexpr int kResultTwoStep = 751;
constexpr int kResultPending = 848;

// Starts the first page's connect attempt; TRUE when it started.
BOOL Connect(ISetupConfigPage& login, int loginType, const CString& text, BOOL logFirst) {
    if (logFirst)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaPageDlg::DoSetupNext DoConnect");
    return login.ApplyRegionHostSuffix(loginType, text);
}

// After a failed step the next Next starts from the beginning.
void ResetLogin(ISetupConfigPage& login) {
    login.SetLoginType(0);
    login.SetLoginText(CString());
    login.SetLoginResult(0);
}

} // namespace

void CTelvaPageDlg::DoSetupNext() {
    CTelvaPage* active = GetActivePage();
    const int position = SetupPosition(active);
    if (position < 0)
        return;
    const int type = static_cast<int>(m_SetupPages.GetKeyAt(position));
    if (type == TELVA_PAGE_SETUP_FOLDER_PAIRS) {
        if (auto* pairs = dynamic_cast<ISetupFolderPairsPage*>(active))
            pairs->ClearFolderPairs();
        return;
    }
    ISetupConfigPage* login = SetupConfigPage();
    if (!login)
        return;
    IMainWindowService* window = TelvaGetMainWindow();
    IConnectionService* setup = window ? window->GetSetupConnection() : nullptr;
    const BOOL linked = setup && setup->GetNasEngineConnection();
    const int result = login->GetLoginResult();

    if (type == TELVA_PAGE_SETUP_FIRST) {
        // A login that succeeded leaves its connection linked and runs Next again: it moves
        // on, where connecting again would replace the linked connection by a new attempt
        // that ends the same way, over and over.
        if (linked || result != 0)
            DoWizardNext();
        else
            Connect(*login, 0, CString(), TRUE);
        return;
    }
    auto* page = dynamic_cast<ISetupSignInPage*>(active);
    if (!page)
        return;
    // The password pages: a result the page shows (and the login starts over), or none yet
    // and the page's password goes to the first page's attempt.
    const auto showResultOrConnect = [&] {
        if (result != 0) {
            page->ShowLoginResult(result, CString(), 0);
            ResetLogin(*login);
        } else if (login->IsLoginRunning()) {
            // A Next that came before the running login's start was handled (a double click,
            // Enter after Next): that login's end runs Next again; starting another would be
            // refused and shown as the NAS not reached while the first one still runs.
        } else {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaPageDlg::DoSetupNext DoConnect");
            login->SetPassword(page->GetPassword());
            page->OnConnectStarted(Connect(*login, 0, CString(), FALSE));
        }
    };
    switch (type) {
    case TELVA_PAGE_SETUP_PASSWORD:
        page->RecordLoginResult(result);
        if (linked) {
            DoWizardNext();
        } else if (result != 0 && (setup || result == kResultTwoStep)) {
            TELVA_LOG(TELVA_LOG_INFO, result == kResultTwoStep ? L"CTelvaPageDlg::DoSetupNext Two Step Verify"
                                                               : L"CTelvaPageDlg::DoSetupNext DoWizardNext");
            DoWizardNext();
        } else {
            showResultOrConnect();
        }
        break;
    case TELVA_PAGE_SETUP_2AUTH_PASSWORD:
        if (linked || page->IsStepDone()) {
            DoWizardNext();
        } else {
            showResultOrConnect();
        }
        break;
    case TELVA_PAGE_SETUP_VERIFY_CODE: {
        const int method = page->GetMethod();
        const CString session = page->GetRequestText();
        if (linked) {
            window->SetAuthTypeReg(login->IsPasswordless(), method);
            DoWizardNext();
        } else if (page->IsStepDone()) {
            DoWizardNext();
        } else if (result != 0) {
            page->ShowLoginResult(result, session, 0);
            ResetLogin(*login);
        } else if (!session.IsEmpty() && method == 128) {
            CString text = session;
            if (const CString code = page->GetCode(); !code.IsEmpty())
                text.Format(L"%s\t%s", session.GetString(), code.GetString());
            page->OnConnectStarted(Connect(*login, 128, text, FALSE));
        } else if (login->GetLoginType() == 128) {
            page->ShowLoginResult(result, login->GetSessionId(), 0);
        } else {
            // An e-mailed code is signed in with as a security code.
            page->OnConnectStarted(Connect(*login, method == 8 ? 4 : method, page->GetCode(), TRUE));
        }
        break;
    }
    case TELVA_PAGE_SETUP_QR_CODE:
        PasswordlessNext(active, *page, *login, linked, 16);
        break;
    case TELVA_PAGE_SETUP_APPROVE:
        PasswordlessNext(active, *page, *login, linked, 32);
        break;
    case TELVA_PAGE_SETUP_TWO_STEP:
        if (linked) {
            DoWizardNext();
        } else if (login->GetLoginType() == 0) {
            page->OnConnectStarted(Connect(*login, page->GetMethod(), page->GetCode(), FALSE));
        } else {
            login->SetLoginType(0);
            login->SetLoginText(CString());
            page->ShowLoginResult(login->GetLoginResult(), CString(), login->GetSignInOptions());
        }
        break;
    default:
        break;
    }
}

void CTelvaPageDlg::PasswordlessNext(CTelvaPage* page, ISetupSignInPage& signIn, ISetupConfigPage& login,
                                     BOOL linked, int loginType) {
    const BOOL qrCode = loginType == 16;
    const int result = login.GetLoginResult();
    if (linked) {
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->SetAuthTypeReg(login.IsPasswordless(), loginType);
        DoWizardNext();
        return;
    }
    if (signIn.IsStepDone()) {
        DoWizardNext();
        return;
    }
    if (const CString session = signIn.GetRequestText(); !session.IsEmpty()) {
        // A session is pending: ask the NAS again, unless an attempt is still running or
        // has an answer the page has not been given yet.
        if (!login.IsLoginRunning() && result == 0) {
            Connect(login, loginType, session, FALSE);
            return;
        }
        TELVA_LOG(TELVA_LOG_INFO, qrCode ? L"CTelvaPageDlg::DoSetupNext PollingStatus(QRCode)"
                                         : L"CTelvaPageDlg::DoSetupNext PollingStatus(ApproveLogin)");
        if (result == kResultPending)
            page->SetTimer(kPollTimer, kPollPeriodMs, nullptr);
        else
            signIn.ShowLoginResult(result, CString(), 0);
        return;
    }
    if (login.GetLoginType() == loginType) {
        // The answer to the request for a new session.
        if (result == 0) {
            if (qrCode)
                signIn.ShowQRCode(login.GetQRCodeContent(), login.GetSessionId());
            else
                signIn.ShowVerifyCode(login.GetCodeToDisplay(), login.GetSessionId());
            return;
        }
        TELVA_LOG(TELVA_LOG_ERROR,
                  qrCode ? L"CTelvaPageDlg::DoSetupNext Get Passwordless QRCode failed(%d)"
                         : L"CTelvaPageDlg::DoSetupNext Get Passwordless Verify Code failed(%d)",
                  result);
        login.SetLoginType(0);
        login.SetLoginText(CString());
        signIn.ShowLoginResult(result, CString(), 0);
        return;
    }
    if (!Connect(login, loginType, CString(), FALSE))
        return;
    page->KillTimer(kCountdownTimer);
    page->KillTimer(kPollTimer);
    signIn.ClearRequest();
    if (HWND countdown = ::GetDlgItem(page->m_hWnd, kCountdownLabel))
        ::ShowWindow(countdown, SW_HIDE);
    if (HWND loading = ::GetDlgItem(page->m_hWnd, kLoadingLabel))
        ::ShowWindow(loading, SW_SHOW);
    signIn.ShowLoadingAnimation();
}

ISetupConfigPage* CTelvaPageDlg::SetupConfigPage() const {
    return dynamic_cast<ISetupConfigPage*>(GetSetupConfigPage());
}

void CTelvaPageDlg::PostNasEnumerationIfPending() {
    if (IMainWindowService* window = TelvaGetMainWindow(); window && window->IsNasEnumerationPending())
        window->PostMainMessage(WM_TELVA_START_NAS_ENUMERATION, 0, 0);
}

// ---- Apply, OK and the settings' save

namespace {

// The preference pages' controls the save reads.
constexpr int kCameraImportCheck = 1088;
constexpr int kLaunchAtStartupCheck = 1099;
constexpr int kDefaultFolderCombo = 1142;
constexpr int kRegionCombo = 1652;
constexpr int kDebugLogCheck = 1393;
constexpr int kNotificationCheck = 1457;
constexpr int kCheckUpdateCheck = 1459;
constexpr int kLanSyncCombo = 1646;
constexpr int kFreeUpSpaceCheck = 1687;
constexpr int kByFrequencyRadio = 1692;
constexpr int kFrequencyCombo = 1693;
constexpr int kReservedPercentCombo = 1695;
// The NAS-setting pages' controls.
constexpr int kKeepNasFilesCheck = 1182;
constexpr int kConflictPolicyCombo = 1084;
constexpr int kThumbnailsCheck = 1456;
constexpr int kSpecialCharsCheck = 1458;
constexpr int kSharingPolicyCombo = 1086;

constexpr UINT32 kPrefFirstPage = 0x1, kPrefCameraImport = 0x2, kPrefLaunchAtStartup = 0x4,
                 kPrefDebugLog = 0x8, kPrefProxyMode = 0x10, kPrefAutoProxyServer = 0x20,
                 kPrefAutoProxyPort = 0x40, kPrefAutoProxyAuth = 0x80, kPrefAutoProxyUserName = 0x100,
                 kPrefAutoProxyPassword = 0x200, kPrefProxyServer = 0x400, kPrefProxyPort = 0x800,
                 kPrefProxyAuth = 0x1000, kPrefProxyUserName = 0x2000, kPrefProxyPassword = 0x4000,
                 kPrefDefaultFolder = 0x8000, kPrefNotification = 0x10000, kPrefLanSync = 0x20000,
                 kPrefRegion = 0x40000, kPrefCheckUpdate = 0x80000, kPrefFreeUpSpace = 0x100000,
                 kPrefFreeUpMode = 0x200000, kPrefReservedPercent = 0x800000, kPrefSkyrelType = 0x1000000;
constexpr UINT32 kPrefProxyBits = 0x7FF0; // 0x10 to 0x4000

constexpr DWORD kNasConflictPolicy = 0x2, kNasSyncMode = 0x4, kNasThumbnails = 0x2000,
                kNasSpecialChars = 0x4000;

int Checked(HWND page, int id) {
    return ::IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0;
}

// The item data of the combo box's selection; FALSE when nothing is selected.
BOOL SelectionData(HWND page, int id, LRESULT& data) {
    const LRESULT index = ::SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
    if (index < 0)
        return FALSE;
    data = ::SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return TRUE;
}

BOOL SelectionText(HWND page, int id, CString& text) {
    const LRESULT index = ::SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
    if (index < 0)
        return FALSE;
    const LRESULT length = ::SendDlgItemMessageW(page, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return FALSE;
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    ::SendDlgItemMessageW(page, id, CB_GETLBTEXT, static_cast<WPARAM>(index),
                          reinterpret_cast<LPARAM>(buffer.data()));
    text = buffer.data();
    return TRUE;
}

// Records a value that differs from the one in force, with its bit.
template <typename T> void Differ(const T& value, const T& current, T& field, UINT32 bit, UINT32& mask) {
    if (value != current) {
        field = value;
        mask |= bit;
    }
}

} // namespace

CTelvaBaseSettingPage* CTelvaPageDlg::SettingPage(int pageType) const {
    return dynamic_cast<CTelvaBaseSettingPage*>(GetPage(pageType));
}

HWND CTelvaPageDlg::PageWindow(int pageType) const {
    CTelvaPage* page = GetPage(pageType);
    return page ? page->GetSafeHwnd() : nullptr;
}

void CTelvaPageDlg::DoNext() {
    // The preferences can be open over the wizard: their Apply comes first.
    if (!m_bPreferenceOpen && m_bSetupWizardOpen) {
        DoSetupNext();
        return;
    }
    BOOL saved = FALSE;
    if (m_bPreferenceOpen)
        saved = SavePreferenceSettings();
    else if (m_bNASSettingOpen)
        saved = SaveNASSettingInfo();
    if (saved) {
        m_bSettingsChanged = FALSE;
        if (m_btnApply.GetSafeHwnd())
            m_btnApply.EnableWindow(FALSE);
    }
}

void CTelvaPageDlg::DoOK() {
    if (m_bPreferenceOpen) {
        if (SavePreferenceSettings())
            ClosePreferencePages();
    } else if (m_bNASSettingOpen) {
        if (!SaveNASSettingInfo())
            return;
        DestroyNASSettingPages();
        SetMainPage();
    }
}

BOOL CTelvaPageDlg::SavePreferenceSettings() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window)
        return FALSE;
    if (!m_bSettingsChanged) {
        window->UpdateSettingsInfo(m_nPreferenceIndex, nullptr, kPrefFirstPage);
        return TRUE;
    }
    const GlobalSettingInfo current = window->GetCurrentSettings();
    GlobalSettingInfo record;
    UINT32 mask = 0;

    if (HWND page = PageWindow(TELVA_PAGE_PERSONAL)) {
        Differ(Checked(page, kCameraImportCheck), current.bEnableCameraImport ? 1 : 0,
               record.bEnableCameraImport, kPrefCameraImport, mask);
        Differ(Checked(page, kLaunchAtStartupCheck), current.bLaunchAtStartup ? 1 : 0,
               record.bLaunchAtStartup, kPrefLaunchAtStartup, mask);
        // An empty box, or one without a selection, stands for no default folder.
        if (CString folder; ::GetDlgItem(page, kDefaultFolderCombo)) {
            SelectionText(page, kDefaultFolderCombo, folder);
            Differ(folder, current.strDefaultFolder, record.strDefaultFolder, kPrefDefaultFolder, mask);
        }
        if (LRESULT region = 0; SelectionData(page, kRegionCombo, region))
            Differ(region == 2 ? 2 : 1, current.nRegion, record.nRegion, kPrefRegion, mask);
    }
    if (HWND page = PageWindow(TELVA_PAGE_ADVANCED)) {
        Differ(Checked(page, kDebugLogCheck), current.bEnableDebugLog ? 1 : 0, record.bEnableDebugLog,
               kPrefDebugLog, mask);
        Differ(Checked(page, kNotificationCheck), current.bEnableNotification ? 1 : 0,
               record.bEnableNotification, kPrefNotification, mask);
        Differ(Checked(page, kCheckUpdateCheck), current.bCheckForUpdate ? 1 : 0, record.bCheckForUpdate,
               kPrefCheckUpdate, mask);
        // A cloud-link choice counts only once one is made.
        const CTelvaBaseSettingPage* values = SettingPage(TELVA_PAGE_ADVANCED);
        const int cloudLink = values ? values->GetCloudLinkChoice() : -1;
        if (cloudLink != -1)
            Differ(cloudLink, current.nSkyrelType, record.nSkyrelType, kPrefSkyrelType, mask);
        LRESULT data = -1;
        int choice = SelectionData(page, kLanSyncCombo, data) ? static_cast<int>(data) : -1;
        if (int own = -1; values && values->GetLanSyncChoice(own))
            choice = own;
        int inForce = -1;
        std::vector<int> capable;
        window->GetLanSyncChoices(&inForce, &capable);
        if (choice != inForce) {
            if (choice != -1 && std::find(capable.begin(), capable.end(), choice) == capable.end()) {
                TelvaUtils::ShowMessageBox(window->GetLanSyncErrorText(choice), IDS_LAN_SYNC_ERROR_TITLE,
                                           MB_OK | MB_ICONEXCLAMATION, this);
                return FALSE;
            }
            record.nLanSyncConnectionID = choice;
            mask |= kPrefLanSync;
        }
    }
    if (HWND page = PageWindow(TELVA_PAGE_FREE_UP_SPACE)) {
        Differ(Checked(page, kFreeUpSpaceCheck), current.bEnableFreeUpSpace ? 1 : 0,
               record.bEnableFreeUpSpace, kPrefFreeUpSpace, mask);
        int mode = TELVA_DEFAULT_FREE_UP_MODE;
        if (LRESULT data = 0; Checked(page, kByFrequencyRadio) &&
                              SelectionData(page, kFrequencyCombo, data) && data >= 1 && data <= 3)
            mode = static_cast<int>(data);
        Differ(mode, current.nFreeUpSpaceMode, record.nFreeUpSpaceMode, kPrefFreeUpMode, mask);
        int percent = current.nDiskReservedPercentage;
        if (LRESULT data = 0; SelectionData(page, kReservedPercentCombo, data) && data >= 5 && data <= 30)
            percent = static_cast<int>(data);
        Differ(percent, current.nDiskReservedPercentage, record.nDiskReservedPercentage, kPrefReservedPercent,
               mask);
    }
    if (CTelvaBaseSettingPage* proxy = SettingPage(TELVA_PAGE_PROXY); proxy && proxy->GetSafeHwnd()) {
        if (!proxy->ValidateInput())
            return FALSE;
        GlobalSettingInfo page = current;
        proxy->GetProxyValues(page);
        Differ(page.nProxyMode, current.nProxyMode, record.nProxyMode, kPrefProxyMode, mask);
        Differ(page.strAutoProxyServer, current.strAutoProxyServer, record.strAutoProxyServer,
               kPrefAutoProxyServer, mask);
        Differ(page.nAutoProxyPort, current.nAutoProxyPort, record.nAutoProxyPort, kPrefAutoProxyPort, mask);
        Differ(page.bAutoProxyAuth, current.bAutoProxyAuth, record.bAutoProxyAuth, kPrefAutoProxyAuth, mask);
        Differ(page.strProxyServer, current.strProxyServer, record.strProxyServer, kPrefProxyServer, mask);
        Differ(page.nProxyPort, current.nProxyPort, record.nProxyPort, kPrefProxyPort, mask);
        Differ(page.bProxyAuth, current.bProxyAuth, record.bProxyAuth, kPrefProxyAuth, mask);
        // A user name and its password are stored as a pair: either changed takes both.
        const auto credentials = [&](const CString& user, const CString& password, const CString& userNow,
                                     const CString& passwordNow, CString& userField, CString& passwordField,
                                     UINT32 userBit, UINT32 passwordBit) {
            const UINT32 changed =
                (user != userNow ? userBit : 0) | (password != passwordNow ? passwordBit : 0);
            if (!changed)
                return;
            userField = user;
            passwordField = password;
            mask |= changed;
        };
        credentials(page.strAutoProxyUserName, page.strAutoProxyPassword, current.strAutoProxyUserName,
                    current.strAutoProxyPassword, record.strAutoProxyUserName, record.strAutoProxyPassword,
                    kPrefAutoProxyUserName, kPrefAutoProxyPassword);
        credentials(page.strProxyUserName, page.strProxyPassword, current.strProxyUserName,
                    current.strProxyPassword, record.strProxyUserName, record.strProxyPassword,
                    kPrefProxyUserName, kPrefProxyPassword);
    }
    if (mask != 0) {
        window->UpdateSettingsInfo(m_nPreferenceIndex, &record, mask);
        if (mask & kPrefProxyBits)
            for (IConnectionService* connection : window->GetConnections())
                if (connection)
                    connection->WakeAfterProxyChange();
    }
    return TRUE;
}

namespace {

// What the NAS settings' worker hands the connection, and whom it tells at its end.
struct NasSettingsJob {
    IConnectionService* pConnection = nullptr;
    NasSettingInfo record;
    DWORD dwMask = 0;
    int nSharingPolicy = -1;
    CString strPassword;
    HWND hNotify = nullptr;
};

DWORD WINAPI NasSettingsWorker(LPVOID parameter) {
    std::unique_ptr<NasSettingsJob> job(static_cast<NasSettingsJob*>(parameter));
    job->pConnection->SaveNasSettings(job->record, job->dwMask, job->nSharingPolicy, job->strPassword);
    if (job->hNotify)
        ::PostMessageW(job->hNotify, WM_TELVA_SETTINGS_SAVED, 0, 0);
    return 0;
}

} // namespace

HANDLE TelvaStartNasSettingsWorker(IConnectionService* connection, const NasSettingInfo& record, DWORD mask,
                                   int sharingPolicy, const CString& password, HWND notify) {
    auto* job = new NasSettingsJob;
    job->pConnection = connection;
    job->record = record;
    job->dwMask = mask;
    job->nSharingPolicy = sharingPolicy;
    job->strPassword = password;
    job->hNotify = notify;
    HANDLE thread = ::CreateThread(nullptr, 0, &NasSettingsWorker, job, 0, nullptr);
    if (!thread)
        delete job;
    return thread;
}

BOOL CTelvaPageDlg::SaveNASSettingInfo() {
    if (!m_bSettingsChanged)
        return TRUE;
    IMainWindowService* window = TelvaGetMainWindow();
    CTelvaBaseSettingPage* modePage = SettingPage(TELVA_PAGE_NAS_MODE);
    CTelvaBaseSettingPage* policyPage = SettingPage(TELVA_PAGE_NAS_POLICY);
    const auto valid = [window](CTelvaBaseSettingPage* page) -> IConnectionService* {
        IConnectionService* c = page ? page->GetPageConnection() : nullptr;
        return c && window && window->IsConnectionValid(c) ? c : nullptr;
    };
    IConnectionService* connection = valid(modePage);
    if (IConnectionService* other = valid(policyPage); other != connection)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPageDlg::SaveNASSettingInfo Invalid Connection(%s)(%s)",
                  connection ? connection->GetServerName().GetString() : L"",
                  other ? other->GetServerName().GetString() : L"");
    if (!connection)
        return TRUE;

    const NasSettingInfo current = connection->GetNasSettingValues();
    NasSettingInfo record = current;
    DWORD mask = 0;
    // A greyed box is the NAS's locked value, shown as it stood when the page read it: it is
    // no edit, and the NAS may have changed the value since.
    if (HWND page = modePage->GetSafeHwnd();
        page && ::IsWindowEnabled(::GetDlgItem(page, kKeepNasFilesCheck))) {
        const int mode = Checked(page, kKeepNasFilesCheck) ? 2 : 1;
        if (mode != (current.nSyncModeType == 0 ? 1 : current.nSyncModeType)) {
            record.nSyncModeType = mode;
            mask |= kNasSyncMode;
        }
    }
    int sharingPolicy = -1;
    BOOL sharingShown = FALSE;
    if (HWND page = policyPage ? policyPage->GetSafeHwnd() : nullptr) {
        const int policy = policyPage->GetChosenConflictPolicy();
        if (::GetDlgItem(page, kConflictPolicyCombo) && policy != current.nConflictPolicy) {
            record.nConflictPolicy = policy;
            mask |= kNasConflictPolicy;
        }
        const int thumbnails = Checked(page, kThumbnailsCheck);
        if (thumbnails != (current.nCreatePhotoThumbnail == 1 ? 1 : 0)) {
            record.nCreatePhotoThumbnail = thumbnails;
            mask |= kNasThumbnails;
        }
        const int specialChars = Checked(page, kSpecialCharsCheck);
        if (specialChars != (current.nSpecialCharFile ? 1 : 0)) {
            record.nSpecialCharFile = specialChars;
            mask |= kNasSpecialChars;
        }
        sharingShown = policyPage->IsSharingPolicyShown();
        if (sharingShown) {
            int item16 = -1, item64 = -1, item32 = -1;
            policyPage->GetSharingPolicyItems(item16, item64, item32);
            const LRESULT index = ::SendDlgItemMessageW(page, kSharingPolicyCombo, CB_GETCURSEL, 0, 0);
            if (index >= 0)
                sharingPolicy = index == item64 ? 64 : index == item16 ? 16 : index == item32 ? 32 : -1;
        }
    }
    if (mask == 0 && !sharingShown)
        return TRUE;

    if (connection->CheckNASConfigFlags(mask)) {
        ConfigAuthPrompt prompt;
        prompt.pConnection = connection;
        prompt.strText = connection->GetConfigPassword();
        if (window)
            window->IncreaseOpenBoxCount();
        const INT_PTR answer = m_pDialogs ? m_pDialogs->DoModal(prompt) : IDCANCEL;
        if (window)
            window->DecreaseOpenBoxCount();
        if (answer == IDOK) {
            connection->SetConfigRequest(prompt.strText, prompt.nValue);
            m_strConfigPassword = prompt.strText;
            m_nConfigPasswordValue = prompt.nValue;
        }
        if (m_strConfigPassword.IsEmpty())
            return FALSE;
    }

    // The connection's own management password, else the one the user gave here.
    const CString own = connection->GetConfigPassword();
    HANDLE thread = TelvaStartNasSettingsWorker(connection, record, mask, sharingPolicy,
                                                own.IsEmpty() ? m_strConfigPassword : own, m_hWnd);
    if (!thread) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPageDlg::SaveNASSettingInfo the worker cannot start(%d)",
                  static_cast<int>(::GetLastError()));
        return FALSE;
    }
    TelvaWaitForWorker(thread, this, m_pWaitDlg);
    ::CloseHandle(thread);
    return TRUE;
}

LRESULT CTelvaPageDlg::OnSettingsSaved(WPARAM, LPARAM) {
    EndWaitDialog();
    return 0;
}

void CTelvaPageDlg::EndWaitDialog() {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
}
