#include "PolicySettingDlg.h"

#include "FilterByName.h"
#include "FilterSettingDlg.h"
#include "MainWindowService.h"
#include "PolicyResource.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "SettingsResource.h"
#include "SpecialCharMappingDlg.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "WinApp.h"

#include "Win32.h"

using namespace telvaprompt;

namespace {

constexpr int kActiveTab = 1;

struct ConflictEntry {
    UINT text;
    int value;
};
// Inserted each at the top, so the list shows them in the other order.
constexpr ConflictEntry kConflictEntries[] = {{IDS_POLICY_REPLACE_LOCAL, 4},
                                              {IDS_POLICY_REPLACE_NAS, 3},
                                              {IDS_POLICY_RENAME_LOCAL, 1},
                                              {IDS_POLICY_RENAME_NAS, 2},
                                              {IDS_POLICY_ASK_EACH_FILE, 5}};

UINT ConflictText(int value) {
    for (const ConflictEntry& e : kConflictEntries)
        if (e.value == value)
            return e.text;
    return IDS_POLICY_RENAME_LOCAL;
}

CRect ChildRectOf(CWnd& page, CWnd& control) {
    CRect r;
    control.GetWindowRect(&r);
    page.ScreenToClient(&r);
    return r;
}

// The rectangle a text needs in the control's font, wrapped at `right` (page coordinates).
CRect Measured(CWnd& page, CWnd& control, int right) {
    CRect place = ChildRectOf(page, control);
    CString text;
    control.GetWindowText(text);
    CRect measured(place.left, place.top, right, place.top);
    if (CDC* dc = control.GetDC()) {
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(control.SendMessage(WM_GETFONT));
        HGDIOBJ old = font ? ::SelectObject(dc->GetSafeHdc(), font) : nullptr;
        dc->DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
        if (old)
            ::SelectObject(dc->GetSafeHdc(), old);
        control.ReleaseDC(dc);
    }
    return measured;
}

} // namespace

BEGIN_MESSAGE_MAP(CPolicySettingDlg, CTelvaBaseSettingPage)
ON_CBN_SELCHANGE(IDC_POLICY_CONFLICT, &CPolicySettingDlg::OnConflictChanged)
ON_CBN_SELCHANGE(IDC_POLICY_SHARING, &CPolicySettingDlg::OnSharingChanged)
ON_BN_CLICKED(IDC_POLICY_THUMBNAIL, &CPolicySettingDlg::OnCheckClicked)
ON_BN_CLICKED(IDC_POLICY_SPECIAL, &CPolicySettingDlg::OnCheckClicked)
ON_BN_CLICKED(IDC_POLICY_FILTER, &CPolicySettingDlg::OnFilterSettings)
ON_BN_CLICKED(IDC_POLICY_SPECIAL_LIST, &CPolicySettingDlg::OnSpecialCharList)
ON_MESSAGE(WM_TELVA_POLICY_QUERY, &CPolicySettingDlg::OnStartQuery)
ON_MESSAGE(WM_TELVA_POLICY_QUERY_DONE, &CPolicySettingDlg::OnQueryDone)
ON_MESSAGE(WM_TELVA_SETTINGS_SAVED, &CPolicySettingDlg::OnWorkerDone)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPolicySettingDlg::CPolicySettingDlg(CWnd* pParent) : CTelvaBaseSettingPage(IDD_POLICY_SETTING, pParent) {
    m_unTabMessage = WM_USER + 1526;
}

CPolicySettingDlg::~CPolicySettingDlg() {
    *m_alive = false;
    // A worker that outlived the page's wait keeps its own share of the query.
    if (m_query) {
        std::lock_guard guard(m_query->lock);
        m_query->hPage = nullptr;
    }
    if (m_hQueryThread)
        ::CloseHandle(m_hQueryThread);
}

void CPolicySettingDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaBaseSettingPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_OK, m_btnOK);
    DDX_Control(pDX, IDC_SETTINGS_APPLY, m_btnApply);
    DDX_Control(pDX, IDC_SETTINGS_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_POLICY_FILTER, m_btnFilter);
    DDX_Control(pDX, IDC_POLICY_SPECIAL_LIST, m_btnSpecialList);
    DDX_Control(pDX, IDC_POLICY_CONFLICT, m_comboConflict);
    DDX_Control(pDX, IDC_POLICY_SHARING, m_comboSharing);
    DDX_Control(pDX, IDC_SETTINGS_BACK, m_btnBack);
    DDX_Control(pDX, IDC_POLICY_THUMBNAIL_HELP, m_btnThumbnailHelp);
    DDX_Control(pDX, IDC_POLICY_SPECIAL_HELP, m_btnSpecialHelp);
    DDX_Control(pDX, IDC_SETTINGS_SEPARATOR, m_lineSeparator);
}

BOOL CPolicySettingDlg::IsValid() const {
    IMainWindowService* window = TelvaGetMainWindow();
    return m_pConnection && window && window->IsConnectionValid(m_pConnection);
}

BOOL CPolicySettingDlg::OnInitDialog() {
    CTelvaBaseSettingPage::OnInitDialog();
    m_bValid = IsValid();
    for (CKestButton* button : {&m_btnOK, &m_btnApply, &m_btnCancel})
        button->SizeToText();
    for (CMFCButton* icon : {&m_btnBack, &m_btnThumbnailHelp, &m_btnSpecialHelp}) {
        icon->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        icon->m_bTransparent = TRUE;
    }
    m_btnFilter.SizeToText();
    m_btnSpecialList.SizeToText();

    // The conflict policies, the one held selected.
    for (const ConflictEntry& e : kConflictEntries)
        if (const CString text = TelvaLoadString(e.text); !text.IsEmpty())
            m_comboConflict.InsertString(0, text);
    if (m_bValid) {
        m_nConflictPolicy = m_pConnection->GetNasSettingValues().nConflictPolicy;
        if (m_nConflictPolicy < 1 || m_nConflictPolicy > 5)
            m_nConflictPolicy = 1;
        m_comboConflict.SelectString(-1, TelvaLoadString(ConflictText(m_nConflictPolicy)));
    }

    // The sharing policies; the NAS's own one is selected when its answer comes.
    const auto add = [this](UINT id) {
        const CString text = TelvaLoadString(id);
        return text.IsEmpty() ? -1 : m_comboSharing.AddString(text);
    };
    m_nAcceptIndex = add(IDS_SHARING_POLICY_ACCEPT);
    m_nRejectIndex = add(IDS_SHARING_POLICY_REJECT);
    m_nNotifyIndex = add(IDS_SHARING_POLICY_NOTIFY);
    if (m_nNotifyIndex >= 0)
        m_comboSharing.SetCurSel(m_nNotifyIndex);
    if (m_comboSharing.GetCount() > 0 && m_comboSharing.GetCurSel() < 0)
        m_comboSharing.SetCurSel(0);
    m_nSharingIndex = m_comboSharing.GetCurSel();
    if (m_comboConflict.GetCount() > 0 && m_comboConflict.GetCurSel() < 0)
        m_comboConflict.SetCurSel(0);
    if (!m_bValid && m_comboConflict.GetCurSel() >= 0) {
        CString first;
        m_comboConflict.GetLBText(m_comboConflict.GetCurSel(), first);
        m_nConflictPolicy = PolicyOfText(first);
    }
    m_comboConflict.AdjustItemHeights();
    m_comboSharing.AdjustItemHeights();

    BOOL thumbnails = FALSE, specialChars = FALSE;
    if (m_bValid) {
        const NasSettingInfo values = m_pConnection->GetNasSettingValues();
        if (values.nCreatePhotoThumbnail == 1) {
            thumbnails = TRUE;
        } else if (values.nCreatePhotoThumbnail == -1) {
            CString model = m_pConnection->GetNASModel();
            model.MakeLower();
            for (const wchar_t* marker : kEntryLevelMarkers)
                thumbnails = thumbnails || model.Find(marker) >= 0;
        }
        specialChars = values.nSpecialCharFile != 0;
    }
    CheckDlgButton(IDC_POLICY_THUMBNAIL, thumbnails ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_POLICY_SPECIAL, specialChars ? BST_CHECKED : BST_UNCHECKED);
    m_btnSpecialList.EnableWindow(specialChars);

    m_btnThumbnailHelp.SetTooltip(TelvaLoadString(IDS_POLICY_THUMBNAIL_HELP));
    m_btnSpecialHelp.SetTooltip(TelvaLoadString(IDS_POLICY_SPECIAL_CHAR_HELP));

    CString title;
    title.Format(TelvaLoadString(IDS_SETTINGS_CONNECTION_TITLE),
                 m_bValid ? m_pConnection->GetDisplayName().GetString() : L"");
    SetDlgItemText(IDC_SETTINGS_TITLE, title);

    telvasettings::SetUpPage(*this, m_fonts, {IDC_TAB_SYNC, IDC_TAB_POLICY}, {3, 0}, kActiveTab,
                             {IDC_POLICY_THUMBNAIL, IDC_POLICY_SPECIAL, IDC_POLICY_CONFLICT_LABEL,
                              IDC_POLICY_SHARING_LABEL, IDC_POLICY_FILTER_LABEL, IDC_POLICY_CONFLICT_TEXT,
                              IDC_POLICY_FILTER_TEXT, IDC_POLICY_SHARING_TEXT, IDC_POLICY_THUMBNAIL_LABEL,
                              IDC_POLICY_SPECIAL_LABEL});

    // The NAS answers the sharing policy first; a NAS that keeps the conflict policy for
    // itself and offers no management password locks it.
    m_comboSharing.EnableWindow(FALSE);
    BOOL locked = FALSE;
    if (m_bValid) {
        const NasConfigPermissions p = m_pConnection->GetNasConfigPermissions();
        locked = p.nManagerMode == 1 && p.nUseManagerPassword == 0 && p.nConflictPolicy == 0;
    }
    m_comboConflict.EnableWindow(!locked);

    LayoutSectionTitle(kActiveTab);
    m_lineSeparator.m_clrLine = RGB(221, 221, 221);
    Layout();
    ResetScrollPosition();

    const BOOL special = m_bValid && m_pConnection->IsSupportSpecialCharFile();
    for (int id :
         {IDC_POLICY_SPECIAL_LIST, IDC_POLICY_SPECIAL, IDC_POLICY_SPECIAL_HELP, IDC_POLICY_SPECIAL_LABEL})
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(special ? SW_SHOW : SW_HIDE);

    PostMessage(WM_TELVA_POLICY_QUERY);
    return TRUE;
}

int CPolicySettingDlg::PolicyOfText(const CString& text) const {
    for (const ConflictEntry& e : kConflictEntries)
        if (TelvaLoadString(e.text) == text)
            return e.value;
    return m_nConflictPolicy;
}

void CPolicySettingDlg::Layout() {
    CRect window;
    GetWindowRect(&window);
    ScreenToClient(&window);
    const int right = window.right - 50;
    // Each description takes the height its text needs; what follows it moves below.
    const auto below = [this](int id, int y) {
        if (CWnd* control = GetDlgItem(id)) {
            CRect r = ChildRectOf(*this, *control);
            r.OffsetRect(0, y + 10 - r.top);
            control->MoveWindow(&r);
        }
    };
    const auto bottomOf = [this](int id) {
        CWnd* control = GetDlgItem(id);
        return control ? ChildRectOf(*this, *control).bottom : 0;
    };
    const auto wrap = [&](int id) {
        if (CWnd* text = GetDlgItem(id))
            text->MoveWindow(Measured(*this, *text, right));
    };
    wrap(IDC_POLICY_CONFLICT_TEXT);
    below(IDC_POLICY_CONFLICT, bottomOf(IDC_POLICY_CONFLICT_TEXT));
    below(IDC_POLICY_SHARING_LABEL, bottomOf(IDC_POLICY_CONFLICT) + 10);
    below(IDC_POLICY_SHARING_TEXT, bottomOf(IDC_POLICY_CONFLICT) + 10);
    wrap(IDC_POLICY_SHARING_TEXT);
    below(IDC_POLICY_SHARING, bottomOf(IDC_POLICY_SHARING_TEXT));
    below(IDC_POLICY_FILTER_LABEL, bottomOf(IDC_POLICY_SHARING) + 10);
    below(IDC_POLICY_FILTER_TEXT, bottomOf(IDC_POLICY_SHARING) + 10);
    wrap(IDC_POLICY_FILTER_TEXT);
    below(IDC_POLICY_FILTER, bottomOf(IDC_POLICY_FILTER_TEXT));
    for (int id : {IDC_POLICY_THUMBNAIL_LABEL, IDC_POLICY_THUMBNAIL, IDC_POLICY_THUMBNAIL_HELP})
        below(id, bottomOf(IDC_POLICY_FILTER) + 10);
    const auto besides = [this](int id, int of) {
        CWnd* control = GetDlgItem(id);
        CWnd* left = GetDlgItem(of);
        if (!control || !left)
            return;
        CRect r = ChildRectOf(*this, *control);
        r.OffsetRect(ChildRectOf(*this, *left).right + Scaled(3) - r.left, 0);
        control->MoveWindow(&r);
    };
    besides(IDC_POLICY_THUMBNAIL_HELP, IDC_POLICY_THUMBNAIL);
    for (int id :
         {IDC_POLICY_SPECIAL_LABEL, IDC_POLICY_SPECIAL, IDC_POLICY_SPECIAL_HELP, IDC_POLICY_SPECIAL_LIST})
        below(id, bottomOf(IDC_POLICY_THUMBNAIL) + 10);
    besides(IDC_POLICY_SPECIAL_HELP, IDC_POLICY_SPECIAL);
    below(IDC_POLICY_SPECIAL_LIST, bottomOf(IDC_POLICY_SPECIAL));
}

BOOL CPolicySettingDlg::PreTranslateMessage(MSG* pMsg) {
    // Enter triggers no button anywhere on the page.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN)
        return TRUE;
    return CTelvaBaseSettingPage::PreTranslateMessage(pMsg);
}

// ---- the user's choices

void CPolicySettingDlg::OnConflictChanged() {
    const int index = m_comboConflict.GetCurSel();
    if (index < 0)
        return;
    CString text;
    m_comboConflict.GetLBText(index, text);
    const int value = PolicyOfText(text);
    if (value != m_nConflictPolicy)
        MarkDirty();
    m_nConflictPolicy = value;
}

void CPolicySettingDlg::OnSharingChanged() {
    const int index = m_comboSharing.GetCurSel();
    if (index == m_nSharingIndex)
        return;
    m_bSharingChanged = TRUE;
    m_nSharingIndex = index;
    MarkDirty();
}

void CPolicySettingDlg::OnCheckClicked() {
    MarkDirty();
}

void CPolicySettingDlg::OnFilterSettings() {
    if (!IsValid())
        return;
    CFilterSettingDlg dialog(this);
    dialog.m_pConnection = m_pConnection;
    if (m_pContainer)
        dialog.m_pDialogs = m_pContainer->m_pDialogs;
    CFilterByName names;
    names.m_strFilterText = m_pConnection->GetNasSettingValues().strFileFilterPolicy;
    CFilterByType types;
    dialog.AddPage(&names);
    dialog.AddPage(&types);
    dialog.m_nByNameIndex = 0;
    dialog.m_nByTypeIndex = 1;
    IMainWindowService* window = TelvaGetMainWindow();
    if (window)
        window->IncreaseOpenBoxCount();
    dialog.DoModal();
    if (window)
        window->DecreaseOpenBoxCount();
}

void CPolicySettingDlg::OnSpecialCharList() {
    CSpecialCharMappingDlg dialog(m_pConnection);
    IMainWindowService* window = TelvaGetMainWindow();
    if (window)
        window->IncreaseOpenBoxCount();
    dialog.DoModal();
    if (window)
        window->DecreaseOpenBoxCount();
}

BOOL CPolicySettingDlg::ConfirmSave() {
    const BOOL turningOff = IsDlgButtonChecked(IDC_POLICY_SPECIAL) != BST_CHECKED && m_bValid && IsValid() &&
                            m_pConnection->GetNasSettingValues().nSpecialCharFile != 0;
    if (!turningOff)
        return TRUE;
    return TelvaUtils::ShowMessageBoxEx(IDS_POLICY_SPECIAL_CHAR_OFF, IDS_TELVA_PRODUCT,
                                        MB_YESNO | MB_ICONQUESTION, 0) == IDYES;
}

BOOL CPolicySettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        switch (LOWORD(wParam)) {
        case IDC_SETTINGS_APPLY:
            if (!ConfirmSave())
                return TRUE;
            OnApply();
            // The list follows the option as it is now stored.
            m_btnSpecialList.EnableWindow(IsValid() &&
                                          m_pConnection->GetNasSettingValues().nSpecialCharFile != 0);
            return TRUE;
        case IDC_SETTINGS_OK:
            if (ConfirmSave())
                PostOK();
            return TRUE;
        default:
            break;
        }
    }
    return CTelvaBaseSettingPage::OnCommand(wParam, lParam);
}

// ---- the user-policy query

LRESULT CPolicySettingDlg::OnStartQuery(WPARAM, LPARAM) {
    if (m_bQueryStarted)
        return 0;
    m_bQueryStarted = TRUE;
    m_query = std::make_shared<QueryState>();
    m_query->hPage = m_hWnd;
    m_query->pConnection = m_pConnection;
    auto* share = new std::shared_ptr<QueryState>(m_query);
    m_hQueryThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CPolicySettingDlg::UserPolicyThreadProc, share, 0, nullptr));
    if (!m_hQueryThread) {
        delete share;
        m_query.reset();
        return 0;
    }
    SetTimer(kQueryWaitTimer, kQueryWaitMs, nullptr);
    return 0;
}

unsigned __stdcall CPolicySettingDlg::UserPolicyThreadProc(void* param) {
    std::unique_ptr<std::shared_ptr<QueryState>> share(static_cast<std::shared_ptr<QueryState>*>(param));
    QueryState& query = **share;
    int value = -1;
    BOOL success = FALSE;
    IMainWindowService* window = TelvaGetMainWindow();
    IConnectionService* connection = query.pConnection;
    if (window && connection && window->IsConnectionValid(connection))
        if (IShareManagerService* manager = connection->GetShareManager())
            success = manager->GetUserPolicy(&value, &query.nCancel) == 0;
    // The page's answer, unless it went meanwhile.
    std::lock_guard guard(query.lock);
    if (query.hPage)
        ::PostMessageW(query.hPage, WM_TELVA_POLICY_QUERY_DONE, success ? 1 : 0, static_cast<LPARAM>(value));
    return 0;
}

void CPolicySettingDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kQueryWaitTimer) {
        KillTimer(kQueryWaitTimer);
        if (m_hQueryThread && ::WaitForSingleObject(m_hQueryThread, 0) == WAIT_TIMEOUT) {
            CWaitDlg wait(this, nullptr, TRUE);
            wait.SetMessage(TelvaLoadString(IDS_WAITING));
            m_pWaitDlg = &wait;
            // The pages may go while the wait runs (another connection's settings, the
            // program's end): what follows it touches this page only while it is there.
            const std::shared_ptr<bool> alive = m_alive;
            const std::shared_ptr<QueryState> query = m_query;
            const INT_PTR result = wait.DoModal();
            if (result == IDCANCEL && query)
                InterlockedExchange(&query->nCancel, 1);
            if (!*alive)
                return;
            m_pWaitDlg = nullptr;
        }
    }
    CTelvaBaseSettingPage::OnTimer(nIDEvent);
}

LRESULT CPolicySettingDlg::OnQueryDone(WPARAM wParam, LPARAM lParam) {
    SendMessage(WM_TELVA_SETTINGS_SAVED);
    if (m_hQueryThread) {
        ::CloseHandle(m_hQueryThread);
        m_hQueryThread = nullptr;
    }
    if (wParam == 0)
        return 0;
    const int index = lParam == 64   ? m_nAcceptIndex
                      : lParam == 32 ? m_nRejectIndex
                      : lParam == 16 ? m_nNotifyIndex
                                     : -2;
    if (index >= 0)
        m_comboSharing.SetCurSel(index);
    m_nSharingIndex = m_comboSharing.GetCurSel();
    m_comboSharing.EnableWindow(TRUE);
    return 0;
}

LRESULT CPolicySettingDlg::OnWorkerDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

void CPolicySettingDlg::OnDestroy() {
    // A wait still up ends with the page.
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDCANCEL);
    if (m_hQueryThread) {
        if (m_query)
            InterlockedExchange(&m_query->nCancel, 1);
        ::WaitForSingleObject(m_hQueryThread, kQueryJoinMs);
        ::CloseHandle(m_hQueryThread);
        m_hQueryThread = nullptr;
    }
    if (m_query) {
        std::lock_guard guard(m_query->lock);
        m_query->hPage = nullptr;
    }
    KillTimer(kQueryWaitTimer);
    CTelvaBaseSettingPage::OnDestroy();
}

// ---- drawing

HBRUSH CPolicySettingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    const HBRUSH white = static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    switch (id) {
    case IDC_POLICY_CONFLICT_LABEL:
    case IDC_POLICY_SHARING_LABEL:
    case IDC_POLICY_FILTER_LABEL:
    case IDC_POLICY_THUMBNAIL_LABEL:
    case IDC_POLICY_SPECIAL_LABEL:
        pDC->SetTextColor(RGB(102, 102, 102));
        return white;
    case IDC_POLICY_THUMBNAIL:
        pDC->SetTextColor(IsDlgButtonChecked(id) == BST_CHECKED ? RGB(47, 47, 47) : RGB(119, 119, 119));
        pDC->SetBkMode(TRANSPARENT);
        return white;
    case IDC_SETTINGS_TITLE:
    case IDC_POLICY_CONFLICT_TEXT:
    case IDC_POLICY_SHARING_TEXT:
        pDC->SetTextColor(RGB(47, 47, 47));
        return white;
    case IDC_TAB_SYNC:
    case IDC_TAB_POLICY:
        pDC->SetTextColor(RGB(51, 51, 51));
        return white;
    default: {
        const HBRUSH base = CTelvaBaseSettingPage::OnCtlColor(pDC, pWnd, nCtlColor);
        return white ? white : base;
    }
    }
}

BOOL CPolicySettingDlg::OnEraseBkgnd(CDC* pDC) {
    CTelvaBaseSettingPage::OnEraseBkgnd(pDC);
    telvasettings::PaintTabLines(*this, *pDC, kActiveTab);
    return TRUE;
}
