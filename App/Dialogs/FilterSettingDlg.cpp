/*
 * Hosts the filter pages one at a time and turns the name page's rows into the connection's stored
 * filter. OnInitDialog activates a page, which makes the page's window on first use, and a page
 * enables Apply when it is edited. OnApply joins the rows, compares them with the stored policy
 * and starts a worker only for a difference, and OnWorkerDone ends the wait dialog. The page
 * indexes and the connection must be set before the dialog opens, and the page objects must
 * outlive its window, because OnDestroy still calls them.
 */
#include "FilterSettingDlg.h"

#include "ConnectionLinkInfo.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "SettingsResource.h"
#include "TelvaDebugLog.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "WaitDlg.h"

#include "DataExchange.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

// The longest pattern a row gives.
constexpr int kMaxPattern = 2047;
// The same bit goes to the password check and to the worker, so both speak of the same setting.
constexpr DWORD kFileFilterItem = 0x1;

} // namespace

BEGIN_MESSAGE_MAP(CFilterSettingDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_FILTER_CLOSE, &CFilterSettingDlg::OnClose)
ON_MESSAGE(WM_TELVA_SETTINGS_SAVED, &CFilterSettingDlg::OnWorkerDone)
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CFilterSettingDlg::CFilterSettingDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_FILTER_SETTING, pParent) {}

CFilterSettingDlg::~CFilterSettingDlg() {
    for (CFont* font : {&m_fontHeading, &m_fontText, &m_fontCaption, &m_fontTabBold, &m_fontTab})
        font->DeleteObject();
}

void CFilterSettingDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnApply);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_FILTER_CLOSE, m_btnClose);
}

// An index of -1 means there is no such page and gives null, as does one past the end. A stored
// entry may be null too, so callers test the result.
CFilterSettingPage* CFilterSettingDlg::PageAt(int index) const {
    return index >= 0 && index < static_cast<int>(m_Pages.size()) ? m_Pages[static_cast<size_t>(index)]
                                                                  : nullptr;
}

BOOL CFilterSettingDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    CString caption;
    GetDlgItemText(IDC_FILTER_CAPTION, caption);
    // The caption label's text also serves as the window title.
    SetWindowText(caption);
    m_btnApply.SizeToText();
    m_btnCancel.SizeToText();
    SetUpCloseButton(*this, m_btnClose, IDC_FILTER_CLOSE);
    PlaceOkCancel(*this, IDOK, IDCANCEL);

    MakeTahoma(m_fontHeading, 18);
    MakeTahoma(m_fontText, 14);
    MakeTahoma(m_fontCaption, 13);
    MakeTahoma(m_fontTab, 14);
    // The negative height asks for a character height and not a cell height, in pixels after
    // scaling.
    m_fontTabBold.CreateFont(-Scaled(14), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    for (const auto& [id, font] : {std::pair<int, CFont*>{IDC_FILTER_HEADING, &m_fontHeading},
                                   {IDC_FILTER_TEXT, &m_fontText},
                                   {IDC_FILTER_CAPTION, &m_fontCaption}})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(font, TRUE);

    UINT active = IDC_FILTER_TAB_NAME;
    // The type page is tried only when there is no name page or it could not be activated. The tab
    // to mark follows the same choice.
    if (!ActivatePage(PageAt(m_nByNameIndex))) {
        active = IDC_FILTER_TAB_TYPE;
        ActivatePage(PageAt(m_nByTypeIndex));
    }
    if (CWnd* tab = GetDlgItem(IDC_FILTER_TAB_NAME))
        tab->SetFont(active == IDC_FILTER_TAB_NAME ? &m_fontTabBold : &m_fontTab, TRUE);
    if (CWnd* tab = GetDlgItem(IDC_FILTER_TAB_TYPE))
        tab->SetFont(active == IDC_FILTER_TAB_TYPE ? &m_fontTabBold : &m_fontTab, TRUE);
    // Comes after the tab fonts are set, because the name tab is measured in its current font, and
    // bold text is wider.
    LayoutTabs(active);
    // Apply stays off until an edit on a page enables it.
    m_btnApply.EnableWindow(FALSE);
    CenterWindow();
    return TRUE;
}

// Fits the name tab to its text, then lines up the underline and the separator with the active
// tab. If the name tab starts at 20, its text is 80 wide and Scaled(30) gives 30, the tab ends at
// 130; when it is active the underline runs from 20 to 130 and the separator starts at 131. The
// separator's right end does not move.
void CFilterSettingDlg::LayoutTabs(UINT activeTab) {
    CWnd* tab = GetDlgItem(IDC_FILTER_TAB_NAME);
    if (!tab)
        return;
    CString text;
    tab->GetWindowText(text);
    CClientDC dc(tab);
    CFont* old = dc.SelectObject(tab->GetFont());
    const int width = dc.GetTextExtent(text).cx + Scaled(30);
    dc.SelectObject(old);
    CRect rc = RectOf(*this, IDC_FILTER_TAB_NAME);
    rc.right = rc.left + width;
    Place(*this, IDC_FILTER_TAB_NAME, rc);
    const CRect activeRect = RectOf(*this, static_cast<int>(activeTab));
    CRect underline = RectOf(*this, IDC_SETTINGS_UNDERLINE);
    underline = CRect(activeRect.left, underline.top, activeRect.left + activeRect.Width(), underline.bottom);
    Place(*this, IDC_SETTINGS_UNDERLINE, underline);
    CRect separator = RectOf(*this, IDC_SETTINGS_SEPARATOR);
    separator.left = underline.right + 1;
    Place(*this, IDC_SETTINGS_SEPARATOR, separator);
}

BOOL CFilterSettingDlg::ActivatePage(CFilterSettingPage* page) {
    if (!page)
        return FALSE;
    // The new page is made before the old one is hidden, so a page that cannot be made leaves the
    // current one on screen.
    if (!page->m_bCreated) {
        // Must be set before Create, which runs the page's OnInitDialog, where the pages look up
        // the connection through this pointer.
        page->m_pHost = this;
        if (!page->Create(page->m_nTemplateId, this))
            return FALSE;
        // Set before OnCreatePage is asked, so that OnDestroy also handles a page that refused
        // there.
        page->m_bCreated = TRUE;
        if (!page->OnCreatePage())
            return FALSE;
    }
    // The active page may refuse to go; the new page then keeps its window but is not shown.
    if (!DeactivateActivePage())
        return FALSE;
    const CRect anchor = RectOf(*this, IDC_FILTER_PLACEHOLDER);
    // The page hangs from the placeholder's lower left corner and keeps the size it was created
    // with.
    page->SetWindowPos(nullptr, anchor.left, anchor.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    page->EnableWindow(TRUE);
    page->ShowWindow(SW_SHOW);
    page->Invalidate(TRUE);
    page->UpdateWindow();
    page->OnSetActive();
    page->m_bActive = TRUE;
    return TRUE;
}

// ActivatePage leaves at most one page active, so the search stops at the first. With no active
// page the result is TRUE and the new page can be shown at once.
BOOL CFilterSettingDlg::DeactivateActivePage() {
    for (CFilterSettingPage* page : m_Pages) {
        if (!page || !page->m_bActive)
            continue;
        if (!page->OnKillActive())
            return FALSE;
        page->ShowWindow(SW_HIDE);
        page->m_bActive = FALSE;
        break;
    }
    return TRUE;
}

// Reads the list through window messages, so the dialog needs only the control's ID and not the
// page's class. Gives an empty text when the page or its window does not exist. The joined form is
// the one FillFilterList splits, so untouched rows can be compared with the stored text.
CString CFilterSettingDlg::ReadNamePatterns() const {
    CString patterns;
    const CFilterSettingPage* page = PageAt(m_nByNameIndex);
    HWND list = page && page->GetSafeHwnd() ? ::GetDlgItem(page->m_hWnd, IDC_FNAME_LIST) : nullptr;
    if (!list)
        return patterns;
    const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        wchar_t text[kMaxPattern + 1] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        // The size counts the terminator: 2048 characters of buffer hold a pattern of up to 2047,
        // and a longer one is cut there.
        item.cchTextMax = kMaxPattern + 1;
        ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        if (text[0] == L'\0')
            continue;
        if (!patterns.IsEmpty())
            patterns += L'\t';
        patterns += text;
    }
    return patterns;
}

void CFilterSettingDlg::OnApply() {
    const CFilterSettingPage* namePage = PageAt(m_nByNameIndex);
    // A name page that was never created has no rows to read; going on would compare an empty text
    // with the stored filter and could clear it.
    if (!namePage || !namePage->m_bCreated || !m_pConnection) {
        EndDialog(IDOK);
        return;
    }
    // A connection that went while the dialog was open has nothing to save, and its object
    // may be gone.
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || !window->IsConnectionValid(m_pConnection)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CFilterSettingDlg::OnApply the connection is gone");
        EndDialog(IDCANCEL);
        return;
    }
    const CString patterns = ReadNamePatterns();
    // The record is a local copy of all the settings, of which only the filter text is replaced
    // further down, so the others go to the worker as they were read.
    NasSettingInfo record = m_pConnection->GetNasSettingValues();
    // The comparison is exact: a different order of rows or a change of case counts as a change.
    if (patterns == record.strFileFilterPolicy) {
        EndDialog(IDOK);
        return;
    }
    // Goes to the worker as it is when the check below asks for no password, and otherwise fills
    // the prompt at first.
    CString password = m_pConnection->GetConfigPassword();
    if (m_pConnection->CheckNASConfigFlags(kFileFilterItem)) {
        ConfigAuthPrompt prompt;
        prompt.pConnection = m_pConnection;
        prompt.strText = password;
        // Raised only while the prompt is up. The decrease comes before any return below, so the
        // count stays balanced on a cancel as well.
        if (window)
            window->IncreaseOpenBoxCount();
        const INT_PTR answer = m_pDialogs ? m_pDialogs->DoModal(prompt) : IDCANCEL;
        if (window)
            window->DecreaseOpenBoxCount();
        // The NAS would refuse the filter without its password: nothing is sent, and the
        // user's patterns stay in the dialog.
        if (answer != IDOK || prompt.nValue != 0 || prompt.strText.IsEmpty())
            return;
        m_pConnection->SetConfigRequest(prompt.strText, prompt.nValue);
        password = prompt.strText;
    }
    record.strFileFilterPolicy = patterns;
    HANDLE thread = TelvaStartNasSettingsWorker(m_pConnection, record, kFileFilterItem, -1, password, m_hWnd);
    // The thread handle belongs to this method and is closed only after the wait has ended.
    if (thread) {
        TelvaWaitForWorker(thread, this, m_pWaitDlg);
        ::CloseHandle(thread);
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CFilterSettingDlg::OnApply the worker cannot start(%d)",
                  static_cast<int>(::GetLastError()));
    }
    EndDialog(IDOK);
}

void CFilterSettingDlg::OnClose() {
    EndDialog(IDCANCEL);
}

LRESULT CFilterSettingDlg::OnWorkerDone(WPARAM, LPARAM) {
    // Without a wait dialog on screen the message has no effect.
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

// Takes the pages down while the dialog's window still exists, so the base call comes last.
// Clearing the flags lets the same page object get a new window if it is activated again.
void CFilterSettingDlg::OnDestroy() {
    m_bClosing = TRUE;
    for (CFilterSettingPage* page : m_Pages) {
        if (!page || !page->m_bCreated || !page->OnKillActive())
            continue;
        // Called while the page's window is still there, so a page can still read its controls.
        page->OnDestroyPage();
        if (page->GetSafeHwnd())
            page->DestroyWindow();
        page->m_bCreated = FALSE;
        page->m_bActive = FALSE;
    }
    CTelvaPopupDlg::OnDestroy();
}

BOOL CFilterSettingDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    const CRect underline = RectOf(*this, IDC_SETTINGS_UNDERLINE);
    // Drawn after the frame, which would otherwise paint over it.
    pDC->FillSolidRect(&underline, RGB(26, 100, 225));
    return TRUE;
}

HBRUSH CFilterSettingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    // A request for the dialog's own background arrives with the dialog as pWnd; it gets 0 so that
    // it is not taken for one of the labels.
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_FILTER_CAPTION || id == IDC_FILTER_HEADING || id == IDC_FILTER_TEXT) {
        pDC->SetTextColor(id == IDC_FILTER_TEXT ? RGB(119, 119, 119) : RGB(47, 47, 47));
        // Lets the background show behind the letters instead of a box in the text background
        // colour.
        pDC->SetBkMode(TRANSPARENT);
        // The caption lies on the grey caption strip.
        return static_cast<HBRUSH>(id == IDC_FILTER_CAPTION ? ::GetStockObject(NULL_BRUSH)
                                                            : m_brWhite.GetSafeHandle());
    }
    return OtherControlColor(pDC, nCtlColor, base);
}
