/*
 * Runs the preference page for freeing up space, from filling its controls to starting a round by
 * hand. OnInitDialog turns the stored settings into check boxes and combo rows, sizes the texts,
 * then lets Layout stack the controls from top to bottom. Edits change the controls' state and
 * call MarkDirty; storing them happens elsewhere. RefreshFreeUpStatus derives the button, spinner
 * and status lines from the main window service, and runs again around a manual start and whenever
 * the state-changed message arrives. A missing main window is tolerated throughout, with default
 * settings standing in.
 */
#include "SpaceSavingSettingDlg.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "PreferenceResource.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "SettingsResource.h"
#include "TelvaMain.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "UserShell.h"

using namespace telvaprompt;

namespace {

// Zero-based place of this page in the tab list given to SetUpPage: IDC_TAB_FREE_UP_SPACE is the
// fourth entry, hence 3. OnEraseBkgnd passes the same number, so reordering the tabs means
// changing this too.
constexpr int kActiveTab = 3;
constexpr int kModeBySpace = 4;

// A control absent from the template is skipped silently, as in Enable below.
void Show(CWnd& page, int id, bool show) {
    if (CWnd* control = page.GetDlgItem(id))
        control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void Enable(CWnd& page, int id, bool enable) {
    if (CWnd* control = page.GetDlgItem(id))
        control->EnableWindow(enable);
}

bool IsChecked(const CWnd& page, int id) {
    return page.IsDlgButtonChecked(id) == BST_CHECKED;
}

} // namespace

BEGIN_MESSAGE_MAP(SpaceSavingSettingDlg, CTelvaBaseSettingPage)
ON_BN_CLICKED(IDC_SPACE_FREE_NOW, &SpaceSavingSettingDlg::OnFreeUpSpaceNow)
ON_BN_CLICKED(IDC_SPACE_AUTO, &SpaceSavingSettingDlg::OnAutoFreeUpToggled)
ON_BN_CLICKED(IDC_SPACE_BY_FREQUENCY, &SpaceSavingSettingDlg::OnByFrequency)
ON_BN_CLICKED(IDC_SPACE_BY_SPACE, &SpaceSavingSettingDlg::OnBySpace)
ON_CBN_SELCHANGE(IDC_SPACE_FREQUENCY, &SpaceSavingSettingDlg::OnComboChange)
ON_CBN_SELCHANGE(IDC_SPACE_PERCENT, &SpaceSavingSettingDlg::OnComboChange)
ON_NOTIFY(NM_CLICK, IDC_SPACE_INTRO_LINK, &SpaceSavingSettingDlg::OnClickIntroLink)
ON_NOTIFY(NM_CLICK, IDC_SPACE_PAIRS_LINK, &SpaceSavingSettingDlg::OnClickPairedFoldersLink)
ON_MESSAGE(WM_TELVA_FREE_UP_STATE_CHANGED, &SpaceSavingSettingDlg::OnFreeUpStateChanged)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

SpaceSavingSettingDlg::SpaceSavingSettingDlg(CWnd* pParent)
    : CTelvaBaseSettingPage(IDD_SPACE_SAVING_SETTING, pParent) {}

// The window test covers a tooltip that has already been destroyed by the time the page object
// goes; the handle alone does not tell.
SpaceSavingSettingDlg::~SpaceSavingSettingDlg() {
    if (m_hInfoTip && ::IsWindow(m_hInfoTip))
        ::DestroyWindow(m_hInfoTip);
}

// Attaches the members to their controls. The base OnInitDialog triggers this exchange, so
// m_boxPercent, m_busy and the others are usable only after that call.
void SpaceSavingSettingDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaBaseSettingPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_OK, m_btnOK);
    DDX_Control(pDX, IDC_SETTINGS_APPLY, m_btnApply);
    DDX_Control(pDX, IDC_SETTINGS_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_SPACE_FREE_NOW, m_btnFreeNow);
    DDX_Control(pDX, IDC_SPACE_PERCENT, m_boxPercent);
    DDX_Control(pDX, IDC_SPACE_FREQUENCY, m_boxFrequency);
    DDX_Control(pDX, IDC_SPACE_BUSY, m_busy);
    DDX_Control(pDX, IDC_SETTINGS_SEPARATOR, m_lineSeparator);
}

// The order matters: the base call attaches the controls, the settings fill them, the texts and
// fonts are put in place, and only then can Layout measure. The enabling of the options comes
// after the radio buttons are checked, because it reads them back.
BOOL SpaceSavingSettingDlg::OnInitDialog() {
    CTelvaBaseSettingPage::OnInitDialog();
    const IMainWindowService* window = TelvaGetMainWindow();
    const GlobalSettingInfo s = window ? window->GetCurrentSettings() : GlobalSettingInfo();

    // The info button's tooltip, up to 350 px wide, shown for 30 seconds.
    if (CWnd* info = GetDlgItem(IDC_SPACE_INFO)) {
        CRect rc;
        info->GetClientRect(&rc);
        m_hInfoTip = TelvaUtils::CreateToolTip(info->m_hWnd, Scaled(350),
                                               TelvaLoadString(IDS_SPACE_CHECK_TIP), nullptr, rc);
        if (m_hInfoTip)
            ::SendMessageW(m_hInfoTip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    }
    // The spinner is loaded once here at the size for the current DPI; afterwards
    // RefreshFreeUpStatus merely shows or hides it.
    const int animation =
        TelvaPickByDpi(IDR_GIF_SPINNER_100, IDR_GIF_SPINNER_125, IDR_GIF_SPINNER_150, IDR_GIF_SPINNER_200);
    if (m_busy.LoadFromResource(AfxGetResourceHandle(), MAKEINTRESOURCEW(animation))) {
        m_busy.SetBkColor();
        m_busy.Draw();
    }

    // Modes 1 to 3 are the frequencies and double as the item data of the frequency box. Every
    // other value, 0 from unset settings included, selects the free-space option. Mode 2, for
    // example, checks the frequency button and selects the weekly row.
    const bool byFrequency = s.nFreeUpSpaceMode >= 1 && s.nFreeUpSpaceMode <= 3;
    CheckDlgButton(byFrequency ? IDC_SPACE_BY_FREQUENCY : IDC_SPACE_BY_SPACE, BST_CHECKED);
    CheckDlgButton(byFrequency ? IDC_SPACE_BY_SPACE : IDC_SPACE_BY_FREQUENCY, BST_UNCHECKED);
    int select = -1, fivePercent = -1;
    for (int percent : kPercentages) {
        CString text;
        text.Format(L"%d%%", percent);
        const int row = m_boxPercent.AddString(text);
        // The number travels as item data, so a reader of the selection need not parse the "%"
        // text.
        m_boxPercent.SetItemData(row, static_cast<DWORD_PTR>(percent));
        if (percent == s.nDiskReservedPercentage)
            select = row;
        if (percent == 5)
            fivePercent = row;
    }
    // A stored percentage that is not on offer falls back to the 5% row: with 12 stored, select
    // stays -1 and fivePercent is used. Row 0 is the last resort, so the box does not start
    // without a selection.
    m_boxPercent.SetCurSel(select >= 0 ? select : fivePercent >= 0 ? fivePercent : 0);
    select = -1;
    int month = 0;
    for (const auto& [text, data] : {std::pair{IDS_SPACE_EVERY_DAY, 1}, std::pair{IDS_SPACE_EVERY_WEEK, 2},
                                     std::pair{IDS_SPACE_EVERY_MONTH, 3}}) {
        const int row = m_boxFrequency.AddString(TelvaLoadString(text));
        m_boxFrequency.SetItemData(row, static_cast<DWORD_PTR>(data));
        if (data == s.nFreeUpSpaceMode)
            select = row;
        if (data == 3)
            month = row;
    }
    // With a free-space mode no row matches, and the monthly row is preselected. The box then has
    // a sensible value ready if the user switches to the frequency option.
    m_boxFrequency.SetCurSel(select >= 0 ? select : month);

    SetDlgItemText(IDC_SPACE_INTRO_LINK, TelvaLoadString(IDS_SPACE_SAVING_INTRO));
    IMainWindowService* services = TelvaGetMainWindow();
    // Only the text with the link is of use when a connection is linked. OnClickPairedFoldersLink
    // asks again at the click, since the connections can change while the page is open.
    const bool linked = services && services->HasAnyLinkedConnection();
    SetDlgItemText(IDC_SPACE_PAIRS_LINK,
                   TelvaLoadString(linked ? IDS_SPACE_SAVING_PAIRS_LINK : IDS_SPACE_SAVING_PAIRS));

    // Done before Layout, which moves the free-up button but keeps the size it finds.
    for (CKestButton* button : {&m_btnOK, &m_btnApply, &m_btnCancel, &m_btnFreeNow})
        button->SizeToText();
    m_lineSeparator.m_clrLine = RGB(221, 221, 221);
    telvasettings::SetUpPage(
        *this, m_fonts, {IDC_TAB_PROXY, IDC_TAB_PERSONAL, IDC_TAB_ADVANCED, IDC_TAB_FREE_UP_SPACE},
        {15, 16, 17, 0}, kActiveTab,
        {IDC_SPACE_INTRO_LINK, IDC_SPACE_PAIRS_LINK, IDC_SPACE_LAST_DATE, IDC_SPACE_STATUS,
         IDC_SPACE_MANUAL_LABEL, IDC_SPACE_AUTO_LABEL, IDC_SPACE_BY_FREQUENCY, IDC_SPACE_BY_SPACE,
         IDC_SPACE_FREE_NOW, IDC_SPACE_AUTO});
    // Runs after SetUpPage has been given the page's fonts, since item heights and drop widths
    // depend on the font in use.
    for (CKestComboBox* box : {&m_boxPercent, &m_boxFrequency}) {
        box->AdjustItemHeights();
        AdjustComboDropWidth(box);
    }

    // The box holds the setting also when it is hidden: the container's save reads it.
    m_bAutoFreeUp = s.bEnableFreeUpSpace ? TRUE : FALSE;
    CheckDlgButton(IDC_SPACE_AUTO, m_bAutoFreeUp ? BST_CHECKED : BST_UNCHECKED);
    if (window && window->IsCloudFilesSupported()) {
        // The two options follow the automatic check box; each combo box additionally needs its
        // own option to be the checked one, so at most one of them is enabled here.
        Enable(*this, IDC_SPACE_BY_SPACE, m_bAutoFreeUp);
        Enable(*this, IDC_SPACE_BY_FREQUENCY, m_bAutoFreeUp);
        Enable(*this, IDC_SPACE_PERCENT, m_bAutoFreeUp && IsChecked(*this, IDC_SPACE_BY_SPACE));
        Enable(*this, IDC_SPACE_FREQUENCY, m_bAutoFreeUp && IsChecked(*this, IDC_SPACE_BY_FREQUENCY));
        RefreshFreeUpStatus();
    } else {
        // The controls are hidden, not destroyed, so Layout can still place them and their values
        // can still be read.
        for (int id : {IDC_SPACE_BUSY, IDC_SPACE_AUTO_LABEL, IDC_SPACE_AUTO, IDC_SPACE_BY_SPACE,
                       IDC_SPACE_PERCENT, IDC_SPACE_INFO, IDC_SPACE_BY_FREQUENCY, IDC_SPACE_FREQUENCY,
                       IDC_SPACE_MANUAL_LABEL, IDC_SPACE_FREE_NOW, IDC_SPACE_STATUS, IDC_SPACE_LAST_DATE})
            Show(*this, id, false);
    }
    Layout();
    ResetScrollPosition();
    return TRUE;
}

// Works as a chain: each rectangle is computed from the one placed before it, so a longer
// translation or a wrapped link pushes down what follows. Moving a step ahead of the control it
// depends on would use a stale position.
void SpaceSavingSettingDlg::Layout() {
    // The links take their wrapped texts' heights, the second 10 px below the first.
    CRect intro = RectOf(*this, IDC_SPACE_INTRO_LINK);
    // At least one pixel, so a link without text still has a valid rectangle. With top 100 and a
    // wrapped height of 32 the bottom becomes 132, and at 100% scaling the second link starts at
    // 142.
    if (CWnd* link = GetDlgItem(IDC_SPACE_INTRO_LINK))
        intro.bottom = intro.top + std::max(WrappedHeight(*link), 1);
    Place(*this, IDC_SPACE_INTRO_LINK, intro);
    CRect pairs = RectOf(*this, IDC_SPACE_PAIRS_LINK);
    const int pairsHeight =
        GetDlgItem(IDC_SPACE_PAIRS_LINK) ? WrappedHeight(*GetDlgItem(IDC_SPACE_PAIRS_LINK)) : 0;
    pairs = CRect(pairs.left, intro.bottom + Scaled(10), pairs.right,
                  intro.bottom + Scaled(10) + std::max(pairsHeight, 1));
    Place(*this, IDC_SPACE_PAIRS_LINK, pairs);

    // Moves a control vertically only, keeping its left edge and size, and returns the new
    // rectangle for the next link of the chain.
    const auto at = [this](int id, int top) {
        CRect rc = RectOf(*this, id);
        rc.OffsetRect(0, top - rc.top);
        Place(*this, id, rc);
        return rc;
    };
    // An option sized to its text and 40 px, 20 px high.
    const auto option = [this](int id, int top) {
        CRect rc = RectOf(*this, id);
        if (CWnd* control = GetDlgItem(id))
            rc = CRect(rc.left, top, rc.left + telvasettings::TextWidth(*control) + Scaled(40),
                       top + Scaled(20));
        Place(*this, id, rc);
        return rc;
    };
    const CRect automatic = at(IDC_SPACE_AUTO_LABEL, pairs.bottom + Scaled(20));
    const CRect check = option(IDC_SPACE_AUTO, automatic.top - Scaled(2));
    const CRect bySpace = option(IDC_SPACE_BY_SPACE, check.bottom + Scaled(10));
    // The combo box starts where its option's text ends, which is why the option has to be sized
    // first.
    MoveTo(*this, IDC_SPACE_PERCENT, bySpace.right + Scaled(5), bySpace.top - Scaled(3));
    // Read again after the move: the info button is placed against the combo box's new position,
    // not its template one.
    const CRect percentNow = RectOf(*this, IDC_SPACE_PERCENT);
    MoveTo(*this, IDC_SPACE_INFO, percentNow.right + Scaled(10), percentNow.top - Scaled(1));
    const CRect byFrequency = option(IDC_SPACE_BY_FREQUENCY, bySpace.bottom + Scaled(15));
    MoveTo(*this, IDC_SPACE_FREQUENCY, byFrequency.right + Scaled(5), byFrequency.top - Scaled(5));
    const CRect manual = at(IDC_SPACE_MANUAL_LABEL, byFrequency.bottom + Scaled(15));
    const CRect now = at(IDC_SPACE_FREE_NOW, manual.top - Scaled(5));
    const CRect status = at(IDC_SPACE_STATUS, now.bottom + Scaled(20));
    // The spinner shares the status line's top and needs no room of its own in the chain.
    at(IDC_SPACE_BUSY, status.top);
    at(IDC_SPACE_LAST_DATE, status.bottom + Scaled(5));
}

// Rebuilds the whole status area from the current state, so it may be called at any time and in
// any order. While a round runs, the spinner and the progress text show; otherwise the last result
// shows, or nothing if there has been none.
void SpaceSavingSettingDlg::RefreshFreeUpStatus() {
    IMainWindowService* window = TelvaGetMainWindow();
    const bool running = window && window->IsFreeUpSpaceRoundActive();
    // A pair in space-saving mode anywhere makes a free-up worth starting.
    bool spaceSaving = false;
    if (window && !running)
        for (IConnectionService* connection : window->GetConnections()) {
            if (!connection || spaceSaving)
                continue;
            // The callback has no result with which to stop the walk, so once a pair is found the
            // flag makes the remaining calls, and the remaining connections, do nothing.
            connection->ForEachSession([&spaceSaving](ISessionService* session) {
                if (!spaceSaving && session && session->IsSpaceSaving())
                    spaceSaving = true;
            });
        }
    // The sessions are not searched during a round, as the button is off then anyway.
    m_btnFreeNow.EnableWindow(!running && spaceSaving);
    // Everything is blanked first, so the branches below only have to set what applies and no text
    // of an earlier state remains.
    Show(*this, IDC_SPACE_BUSY, false);
    SetDlgItemText(IDC_SPACE_STATUS, L"");
    SetDlgItemText(IDC_SPACE_LAST_DATE, L"");
    const GlobalSettingInfo s = window ? window->GetCurrentSettings() : GlobalSettingInfo();
    if (running) {
        SetDlgItemText(IDC_SPACE_STATUS, TelvaLoadString(IDS_SPACE_FREEING));
        // Both halves of the time being zero means that no free-up has been recorded, and both
        // lines stay empty.
        Show(*this, IDC_SPACE_BUSY, true);
    } else if (s.ftLastFreeUpSpaceTime.dwLowDateTime != 0 || s.ftLastFreeUpSpaceTime.dwHighDateTime != 0) {
        CString freed, date;
        // Format is variadic, so the string has to be passed as a plain pointer. The temporary it
        // points into lives until the end of the statement.
        freed.Format(TelvaLoadString(IDS_SPACE_FREED),
                     static_cast<LPCWSTR>(TelvaUtils::FormatSizeWithUnit(FALSE, s.llFreeUpSize)));
        date.Format(TelvaLoadString(IDS_SPACE_LAST_DATE),
                    static_cast<LPCWSTR>(TelvaUtils::FormatTime(&s.ftLastFreeUpSpaceTime)));
        SetDlgItemText(IDC_SPACE_STATUS, freed);
        SetDlgItemText(IDC_SPACE_LAST_DATE, date);
    }
    for (int id : {IDC_SPACE_STATUS, IDC_SPACE_LAST_DATE})
        if (CWnd* control = GetDlgItem(id))
            control->Invalidate();
}

// The button's enabled state doubles as the answer of the check: the refresh recomputes it, and
// the handler stops if it came out disabled, because a round is running or no pair is in
// space-saving mode.
void SpaceSavingSettingDlg::OnFreeUpSpaceNow() {
    // The pairs may have left space-saving mode since the page last looked.
    RefreshFreeUpStatus();
    if (!m_btnFreeNow.IsWindowEnabled())
        return;
    // Despite a name that reads like a query, this call is the handler's request to free up space.
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->GetCheckFreeUpSpaceMSTime(1);
    // Shows the round at once if it is already active; a later start is reported by
    // WM_TELVA_FREE_UP_STATE_CHANGED.
    RefreshFreeUpStatus();
}

void SpaceSavingSettingDlg::OnAutoFreeUpToggled() {
    // The member is updated before the options are enabled, since they take their state from it.
    m_bAutoFreeUp = IsChecked(*this, IDC_SPACE_AUTO);
    Enable(*this, IDC_SPACE_BY_SPACE, m_bAutoFreeUp);
    Enable(*this, IDC_SPACE_BY_FREQUENCY, m_bAutoFreeUp);
    Enable(*this, IDC_SPACE_PERCENT, IsChecked(*this, IDC_SPACE_BY_SPACE));
    Enable(*this, IDC_SPACE_FREQUENCY, IsChecked(*this, IDC_SPACE_BY_FREQUENCY));
    MarkDirty();
}

// Sets both buttons by hand, so exactly one option is checked whatever the grouping in the
// template, and hands the enabled state to the matching combo box. OnBySpace is its mirror image.
void SpaceSavingSettingDlg::OnByFrequency() {
    CheckDlgButton(IDC_SPACE_BY_FREQUENCY, BST_CHECKED);
    CheckDlgButton(IDC_SPACE_BY_SPACE, BST_UNCHECKED);
    Enable(*this, IDC_SPACE_PERCENT, false);
    Enable(*this, IDC_SPACE_FREQUENCY, true);
    MarkDirty();
}

void SpaceSavingSettingDlg::OnBySpace() {
    CheckDlgButton(IDC_SPACE_BY_SPACE, BST_CHECKED);
    CheckDlgButton(IDC_SPACE_BY_FREQUENCY, BST_UNCHECKED);
    Enable(*this, IDC_SPACE_PERCENT, true);
    Enable(*this, IDC_SPACE_FREQUENCY, false);
    MarkDirty();
}

void SpaceSavingSettingDlg::OnComboChange() {
    MarkDirty();
}

// The start command lets the shell resolve the settings address and open the system's Storage
// Sense page. SW_HIDE keeps the console window of the command out of sight.
void SpaceSavingSettingDlg::OpenStorageSense() {
    ::WinExec("cmd.exe /c Start ms-settings:storagesense", SW_HIDE);
}

void SpaceSavingSettingDlg::OnClickIntroLink(NMHDR*, LRESULT* pResult) {
    OpenStorageSense();
    if (pResult)
        *pResult = 0;
}

void SpaceSavingSettingDlg::OnClickPairedFoldersLink(NMHDR* pNMHDR, LRESULT* pResult) {
    if (pResult)
        *pResult = 0;
    // For a click on a SysLink control the notification header is the first part of an NMLINK,
    // whose szID tells which link within the text was clicked. The ids "1" and "2" must match
    // those in the page's text resources; others are ignored.
    const auto* link = reinterpret_cast<const NMLINK*>(pNMHDR);
    const CString id = link ? CString(link->item.szID) : CString();
    IMainWindowService* window = TelvaGetMainWindow();
    if (id == L"1") {
        // Posted, not sent, so this notification returns before the main page acts on the message.
        if (window && window->HasAnyLinkedConnection())
            if (HWND main = window->GetPageWindow(TELVA_PAGE_MAIN))
                ::PostMessageW(main, WM_TELVA_MAIN_FOLDER_PAIRS, 0, 0);
    } else if (id == L"2") {
        OpenStorageSense();
    }
}

LRESULT SpaceSavingSettingDlg::OnFreeUpStateChanged(WPARAM, LPARAM) {
    RefreshFreeUpStatus();
    return 0;
}

HBRUSH SpaceSavingSettingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // A null brush means the helper has no special colour for this control, and the base class
    // decides.
    if (HBRUSH brush =
            telvasettings::ControlColour(*this, pDC, pWnd, {IDC_SPACE_AUTO_LABEL, IDC_SPACE_MANUAL_LABEL},
                                         {IDC_SPACE_INTRO_LINK, IDC_SPACE_PAIRS_LINK}))
        return brush;
    return CTelvaBaseSettingPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL SpaceSavingSettingDlg::OnEraseBkgnd(CDC* pDC) {
    // The base paints the background first; the other way round it would cover the tab lines.
    CTelvaBaseSettingPage::OnEraseBkgnd(pDC);
    telvasettings::PaintTabLines(*this, *pDC, kActiveTab);
    return TRUE;
}
