/*
 * Puts one file conflict to the user and leaves the answer, a number from 1 to 4, in
 * m_nConflictAction. OnInitDialog builds the path, fills in the texts, preselects a radio button
 * and then calls AdjustLayout, which measures the finished texts and moves the controls to suit.
 * OnOK turns the checked button into the action and, if the don't-ask box is checked and there is
 * a connection, calls SaveAsPolicy before the dialog ends. SaveAsPolicy starts a worker and waits
 * for it, and the settings-saved message ends the wait dialog through OnSettingsUpdated. The
 * arrays of control ids and the member arrays share their indexes, so an entry moved in one must
 * move in the others.
 */
#include "ConflictFileCheckDlg.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "NasSettingItems.h"
#include "PolicyResource.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "TelvaPageDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "Norb.h"
#include "ShellItems.h"
#include "UserShell.h"
#include "Win32.h"
#include "WinApp.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// The radio buttons in the order OK tests them, each with its action.
constexpr int kRadioIds[4] = {IDC_CONFLICT_RENAME_LOCAL, IDC_CONFLICT_RENAME_NAS, IDC_CONFLICT_REPLACE_NAS,
                              IDC_CONFLICT_REPLACE_LOCAL};
// Parallel to kRadioIds: button i stands for action i + 1. OnInitDialog relies on that when it
// turns a stored policy into an index by subtracting 1, so the values must stay consecutive.
constexpr int kRadioActions[4] = {1, 2, 3, 4};
// Time then size, first for the local copy and then for the NAS's. OnInitDialog fills the slots by
// number, 0 and 1 for the local copy, 2 and 3 for the other.
constexpr int kInfoIds[4] = {IDC_CONFLICT_LOCAL_TIME, IDC_CONFLICT_LOCAL_SIZE, IDC_CONFLICT_NAS_TIME,
                             IDC_CONFLICT_NAS_SIZE};
constexpr DWORD kPinOnlineOnly = 2;

// GetWindowRect gives screen coordinates, while MoveWindow on a child expects the parent's client
// coordinates, so each rectangle is converted before it is changed or painted.
CRect ChildRect(CWnd& parent, CWnd& child) {
    CRect r;
    child.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
}

// An empty value is shown as a dash, so an unknown time reads as its label followed by ": -". The
// label goes through GetString because Format takes its arguments as plain pointers.
CString InfoText(UINT label, const CString& value) {
    CString text;
    text.Format(L"%s: %s", TelvaLoadString(label).GetString(), value.IsEmpty() ? L"-" : value.GetString());
    return text;
}

} // namespace

void MoveControlDown(CWnd* parent, CWnd* child, int pixels) {
    if (!parent || !child || !child->GetSafeHwnd() || pixels == 0)
        return;
    CRect r = ChildRect(*parent, *child);
    // Both edges move by the same amount, which keeps the height. The rectangle is read afresh on
    // each call, so several moves of one control add up.
    r.top += pixels;
    r.bottom += pixels;
    child->MoveWindow(&r, TRUE);
}

BEGIN_MESSAGE_MAP(CConflictFileCheckDlg, CTelvaPopupDlg)
ON_MESSAGE(WM_TELVA_SETTINGS_SAVED, &CConflictFileCheckDlg::OnSettingsUpdated)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CConflictFileCheckDlg::OnLinkClicked)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CConflictFileCheckDlg::CConflictFileCheckDlg(CWnd* parent) : CTelvaPopupDlg(IDD_CONFLICT_FILE_CHECK, parent) {
    m_brOptions.CreateSolidBrush(RGB(247, 248, 249));
}

CConflictFileCheckDlg::~CConflictFileCheckDlg() {
    m_fontTitle.DeleteObject();
    m_fontText.DeleteObject();
    m_brOptions.DeleteObject();
}

// The base OnInitDialog triggers this exchange, so the member controls are attached to their
// windows only after that call returns. Nothing may use them earlier.
void CConflictFileCheckDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CONFLICT_PATH, m_linkPath);
    DDX_Control(pDX, IDC_CONFLICT_LOCAL_ICON, m_btnLocal);
    DDX_Control(pDX, IDC_CONFLICT_NAS_ICON, m_btnNas);
    DDX_Control(pDX, IDC_CONFLICT_DONT_ASK, m_checkDontAsk);
    for (int i = 0; i < 4; ++i) {
        DDX_Control(pDX, kRadioIds[i], m_radios[i]);
        DDX_Control(pDX, kInfoIds[i], m_infos[i]);
    }
    DDX_Control(pDX, IDOK, m_btnOK);
}

// Both callers need the same two conditions, manager mode 1 and conflict policy 0, and differ only
// in the password value: OnInitDialog passes 0 to grey the don't-ask box, SaveAsPolicy passes 1 to
// decide whether to prompt. Without a connection or a main window the answer is false, so the box
// stays usable and no prompt appears.
bool CConflictFileCheckDlg::PolicyKeptByNas(int usePassword) const {
    if (!m_pConnection || !TelvaGetMainWindow())
        return false;
    const NasConfigPermissions p = m_pConnection->GetNasConfigPermissions();
    return p.nManagerMode == 1 && p.nUseManagerPassword == usePassword && p.nConflictPolicy == 0;
}

BOOL CConflictFileCheckDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    CString title;
    GetDlgItemText(IDC_CONFLICT_TITLE, title);
    SetWindowText(title.IsEmpty() ? CString(L"Telva") : L"Telva - " + title);

    for (CMFCButton* side : {&m_btnLocal, &m_btnNas}) {
        side->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        side->m_bTransparent = TRUE;
    }
    m_btnOK.SizeToText();

    // The name is split at its last dot and joined again below, so the path is the folder plus the
    // unchanged name: "a.tar.gz" becomes "a.tar" and ".gz". A name without a dot has an empty
    // extension.
    int dot = m_strFileName.ReverseFind(L'.');
    const CString base = dot >= 0 ? m_strFileName.Left(dot) : m_strFileName;
    const CString extension = dot >= 0 ? m_strFileName.Mid(dot) : CString();
    // The folder member itself gets the missing backslash, so a caller that reads it after the
    // dialog may find it one character longer.
    if (m_strLocalFolder.Right(1) != L"\\")
        m_strLocalFolder += L"\\";
    m_strFullPath = m_strLocalFolder + base + extension;

    CString context;
    context.Format(TelvaLoadString(IDS_CONFLICT_FILE_UPLOADING), m_strFileName.GetString());
    SetDlgItemText(IDC_CONFLICT_CONTEXT, context);
    CString link;
    link.Format(TelvaLoadString(IDS_CONFLICT_FILE_PATH), m_strFullPath.GetString());
    m_linkPath.SetWindowText(link);
    m_linkPath.SetTooltip(m_strFullPath);

    // A missing record leaves its two controls as the template has them. A time whose two halves
    // are both 0 counts as unknown, and it is shown as a dash, as is a size of 0 or less.
    const auto fill = [this](const NorbFileInfo* info, int timeIndex, int sizeIndex) {
        if (!info)
            return;
        const FILETIME none{};
        const bool hasTime = info->ftLastWriteTime.dwLowDateTime != none.dwLowDateTime ||
                             info->ftLastWriteTime.dwHighDateTime != none.dwHighDateTime;
        const CString time = hasTime ? TelvaUtils::FormatLocalFileTime(&info->ftLastWriteTime) : CString();
        const CString size =
            info->llFileSize > 0 ? TelvaUtils::FormatSpeed(FALSE, info->llFileSize) : CString();
        // The whole text is also the controls' own, which the tooltip shows when it is cut.
        for (const auto& [index, text] : {std::pair{timeIndex, InfoText(IDS_CONFLICT_FILE_MODIFY_TIME, time)},
                                          std::pair{sizeIndex, InfoText(IDS_CONFLICT_FILE_SIZE, size)}}) {
            m_infos[index].SetWindowText(text);
            m_infos[index].SetText(text);
        }
    };
    fill(m_pLocalInfo, 0, 1);
    fill(m_pNasInfo, 2, 3);

    // The index and the action are two forms of one choice and must change together: index 0 goes
    // with action 1.
    int checked = 0;
    m_nConflictAction = 1;
    if (m_bFirstNotice && TelvaGetMainWindow()) {
        m_checkDontAsk.SetCheck(BST_CHECKED);
        m_checkDontAsk.EnableWindow(!PolicyKeptByNas(0));
        // Only policies 2 to 4 change the preselection. Policy 3, for example, gives index 2, the
        // button for replacing the NAS's copy, and action 3. Any other value, or no connection,
        // keeps the first button.
        const int policy = m_pConnection ? m_pConnection->GetNasSettingValues().nConflictPolicy : 1;
        if (policy >= 2 && policy <= 4) {
            checked = policy - 1;
            m_nConflictAction = policy;
        }
    }
    for (int i = 0; i < 4; ++i)
        m_radios[i].SetCheck(i == checked ? BST_CHECKED : BST_UNCHECKED);

    if (CMenu* menu = GetSystemMenu(FALSE))
        menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    const double scale = TelvaGetDpiScale();
    // The negative height asks for a character height rather than a cell height. At a scale of 1.5
    // the 12 becomes -18.
    m_fontTitle.CreateFont(-static_cast<int>(12 * scale), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0,
                           L"Tahoma");
    if (CWnd* t = GetDlgItem(IDC_CONFLICT_TITLE))
        t->SetFont(&m_fontTitle);
    // The layout is adjusted only when this font exists and has been given to the controls,
    // because AdjustLayout measures each text with the font its control has at that moment.
    if (m_fontText.CreateFont(-static_cast<int>(13 * scale), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0,
                              L"Tahoma")) {
        for (int id : {IDC_CONFLICT_LOCAL_TIME, IDC_CONFLICT_NAS_TIME, IDC_CONFLICT_LOCAL_SIZE,
                       IDC_CONFLICT_NAS_SIZE, IDC_CONFLICT_PATH, IDC_CONFLICT_DONT_ASK,
                       IDC_CONFLICT_RENAME_LOCAL, IDC_CONFLICT_RENAME_NAS, IDC_CONFLICT_REPLACE_NAS,
                       IDC_CONFLICT_REPLACE_LOCAL, IDC_CONFLICT_LOCAL_LABEL, IDC_CONFLICT_NAS_LABEL,
                       IDC_CONFLICT_QUESTION, IDC_CONFLICT_HINT, IDC_CONFLICT_TITLE, IDC_CONFLICT_CONTEXT})
            if (CWnd* control = GetDlgItem(id))
                control->SetFont(&m_fontText);
        AdjustLayout();
    }

    // An online-only file of a space-saving pair: the NAS's copy comes down, nobody is asked.
    DWORD pin = 0;
    // This test needs the full path built above and comes after the normal setup, whose selection
    // it then overrides.
    if (m_pSession && m_pSession->IsSpaceSaving() &&
        TelvaUtils::GetPlaceholderState(&pin, nullptr, m_strFullPath) && pin == kPinOnlineOnly) {
        // Clearing the box keeps OnOK from saving this automatic answer as the policy for later
        // conflicts.
        m_checkDontAsk.SetCheck(BST_UNCHECKED);
        for (int i = 0; i < 3; ++i)
            m_radios[i].SetCheck(BST_UNCHECKED);
        m_radios[3].SetCheck(BST_CHECKED);
        // Posted rather than called, so OnOK runs after the initialisation has returned. It then
        // finds button 3 checked and takes action 4 by the normal route.
        PostMessage(WM_COMMAND, IDOK);
    }
    return TRUE;
}

// Works from top to bottom: a text that needs more lines than its control has room for grows, and
// everything listed below it moves down by the same amount. Later steps read the positions left by
// the earlier ones, so the order of the steps matters.
void CConflictFileCheckDlg::AdjustLayout() {
    const double scale = TelvaGetDpiScale();
    const auto grow = [this](int id, std::initializer_list<int> below) {
        CWnd* text = GetDlgItem(id);
        if (!text)
            return;
        CRect place = ChildRect(*this, *text);
        CString words;
        text->GetWindowText(words);
        // The link tags are not part of the visible text. Left in, they would make the text
        // measure longer than it appears and could add a line.
        words.Replace(L"<a>", L"");
        words.Replace(L"</a>", L"");
        // The width is fixed and DT_CALCRECT extends only the height. A control 14 high whose text
        // wraps to 28 gives a difference of 14. Without a device context the height stays 0 and
        // nothing moves.
        CRect measured(0, 0, place.Width(), 0);
        if (CDC* dc = text->GetDC()) {
            // A fresh device context does not carry the control's font, so it is selected for
            // measuring, and the old one is put back before the context is released.
            CFont* old = dc->SelectObject(text->GetFont());
            dc->DrawText(words, &measured, DT_CALCRECT | DT_WORDBREAK);
            dc->SelectObject(old);
            text->ReleaseDC(dc);
        }
        const int more = measured.Height() - place.Height();
        // Controls only grow here. A text that needs less room keeps the space the template gave
        // it.
        if (more <= 0)
            return;
        place.bottom += more;
        text->MoveWindow(&place);
        for (int other : below)
            MoveControlDown(this, GetDlgItem(other), more);
    };
    // Each control lower than the path must be listed here, otherwise it stays put and is
    // overlapped when the path or the context line grows.
    const std::initializer_list<int> belowPath = {IDC_CONFLICT_LINE,          IDC_CONFLICT_LOCAL_ICON,
                                                  IDC_CONFLICT_LOCAL_LABEL,   IDC_CONFLICT_NAS_ICON,
                                                  IDC_CONFLICT_NAS_LABEL,     IDC_CONFLICT_LOCAL_BOX,
                                                  IDC_CONFLICT_NAS_BOX,       IDC_CONFLICT_LOCAL_TIME,
                                                  IDC_CONFLICT_LOCAL_SIZE,    IDC_CONFLICT_NAS_TIME,
                                                  IDC_CONFLICT_NAS_SIZE,      IDC_CONFLICT_OPTIONS_BOX,
                                                  IDC_CONFLICT_QUESTION,      IDC_CONFLICT_RENAME_LOCAL,
                                                  IDC_CONFLICT_RENAME_NAS,    IDC_CONFLICT_REPLACE_NAS,
                                                  IDC_CONFLICT_REPLACE_LOCAL, IDC_CONFLICT_DONT_ASK,
                                                  IDC_CONFLICT_HINT,          IDOK};
    std::vector<int> belowContext = {IDC_CONFLICT_PATH};
    belowContext.insert(belowContext.end(), belowPath.begin(), belowPath.end());
    // The context line moves everything from the path on.
    if (CWnd* text = GetDlgItem(IDC_CONFLICT_CONTEXT)) {
        // The same measuring as in grow, written out because grow takes an initializer_list and
        // the list for this line is a vector built at run time.
        CRect place = ChildRect(*this, *text);
        CString words;
        text->GetWindowText(words);
        CRect measured(0, 0, place.Width(), 0);
        if (CDC* dc = text->GetDC()) {
            CFont* old = dc->SelectObject(text->GetFont());
            dc->DrawText(words, &measured, DT_CALCRECT | DT_WORDBREAK);
            dc->SelectObject(old);
            text->ReleaseDC(dc);
        }
        if (const int more = measured.Height() - place.Height(); more > 0) {
            place.bottom += more;
            text->MoveWindow(&place);
            for (int other : belowContext)
                MoveControlDown(this, GetDlgItem(other), more);
        }
    }
    grow(IDC_CONFLICT_PATH, belowPath);
    grow(IDC_CONFLICT_QUESTION, {IDC_CONFLICT_RENAME_LOCAL, IDC_CONFLICT_RENAME_NAS, IDC_CONFLICT_REPLACE_NAS,
                                 IDC_CONFLICT_REPLACE_LOCAL, IDC_CONFLICT_DONT_ASK, IDC_CONFLICT_HINT, IDOK});

    // The radio buttons as wide as their text, one under the other.
    int top = -1, previousTextHeight = 0;
    // A top of -1 marks the first button, which keeps its vertical position. The others are placed
    // from the one before.
    for (CButton& radio : m_radios) {
        CRect r = ChildRect(*this, radio);
        CString words;
        radio.GetWindowText(words);
        CSize text(0, 0);
        if (CDC* dc = radio.GetDC()) {
            CFont* old = dc->SelectObject(radio.GetFont());
            text = dc->GetTextExtent(words);
            dc->SelectObject(old);
            radio.ReleaseDC(dc);
        }
        // With a scale of 1, a previous top of 200 and a text height of 16, the next button starts
        // at 226. The buttons are 20 high, which leaves a gap of 6.
        if (top >= 0)
            r.top = top + previousTextHeight + static_cast<int>(10 * scale);
        // The extent covers the words alone, so the extra 40 scaled pixels must hold the button's
        // circle and its spacing.
        r.right = r.left + text.cx + static_cast<int>(40 * scale);
        r.bottom = r.top + static_cast<int>(20 * scale);
        radio.MoveWindow(&r);
        top = r.top;
        previousTextHeight = text.cy;
    }
    if (CWnd* box = GetDlgItem(IDC_CONFLICT_OPTIONS_BOX)) {
        CRect r = ChildRect(*this, *box);
        r.bottom = ChildRect(*this, m_radios[3]).bottom + 10;
        box->MoveWindow(&r);
    }
    // The window keeps its width and ends 35 pixels below OK.
    CRect ok = ChildRect(*this, m_btnOK);
    CRect window;
    GetWindowRect(&window);
    CRect client;
    GetClientRect(&client);
    // SetWindowPos takes the outer height, while the position of OK is in client coordinates, so
    // the height of the window's frame is added.
    const int frame = window.Height() - client.Height();
    SetWindowPos(nullptr, 0, 0, window.Width(), ok.bottom + 35 + frame,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CConflictFileCheckDlg::OnOK() {
    // If no button is checked, the action set in OnInitDialog stands.
    for (int i = 0; i < 4; ++i)
        if (m_radios[i].GetCheck() == BST_CHECKED) {
            m_nConflictAction = kRadioActions[i];
            break;
        }
    // The policy is saved while the dialog still exists, because the worker gets its window handle
    // and the waiting uses it as the parent.
    if (m_checkDontAsk.GetCheck() == BST_CHECKED && m_pConnection)
        SaveAsPolicy();
    CTelvaPopupDlg::OnOK();
}

void CConflictFileCheckDlg::SaveAsPolicy() {
    CString password;
    if (PolicyKeptByNas(1)) {
        ConfigAuthPrompt prompt;
        prompt.pConnection = m_pConnection;
        prompt.strText = m_pConnection->GetConfigRequestText();
        IMainWindowService* window = TelvaGetMainWindow();
        // The count of open boxes goes up before the prompt and down after it whatever the answer,
        // so the two calls stay balanced.
        if (window)
            window->IncreaseOpenBoxCount();
        // Without a prompt service the result counts as a cancel, and the save goes on with an
        // empty password.
        const INT_PTR answer = m_pDialogs ? m_pDialogs->DoModal(prompt) : IDCANCEL;
        if (window)
            window->DecreaseOpenBoxCount();
        // Without the password the NAS refuses the change; the chosen action still applies.
        if (answer == IDOK) {
            // The entered text is kept on the connection in either case, but it is sent as the
            // password only when the prompt's value is 0.
            m_pConnection->SetConfigRequest(prompt.strText, prompt.nValue);
            if (prompt.nValue == 0)
                password = prompt.strText;
        }
    }
    NasSettingInfo record;
    // Only the conflict policy is filled in after the reset, and the NAS_SETTING_CONFLICT_POLICY
    // argument names that one setting to the worker.
    record.Reset();
    record.nConflictPolicy = m_nConflictAction;
    HANDLE thread =
        TelvaStartNasSettingsWorker(m_pConnection, record, NAS_SETTING_CONFLICT_POLICY, -1, password, m_hWnd);
    // If the worker can't start, the policy is not saved, but OnOK still closes the dialog with
    // the chosen action.
    if (!thread)
        return;
    TelvaWaitForWorker(thread, this, m_pWaitDlg);
    ::CloseHandle(thread);
}

LRESULT CConflictFileCheckDlg::OnSettingsUpdated(WPARAM, LPARAM) {
    // The message can arrive when no wait dialog is on screen, so both the pointer and its window
    // are tested before it is ended.
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

LRESULT CConflictFileCheckDlg::OnLinkClicked(WPARAM, LPARAM) {
    POINT cursor{};
    if (::GetCursorPos(&cursor))
        ::SetCursorPos(cursor.x, cursor.y + 10);
    // With no child items given, the shell opens the parent folder and selects the file itself. A
    // path that can't be turned into an item list opens nothing, and the list must be freed here.
    if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(m_strFullPath)) {
        SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ILFree(item);
    }
    return 0;
}

HBRUSH CConflictFileCheckDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The dialog itself gets id 0, so it falls through to the default case.
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    const HBRUSH white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    const auto colour = [pDC](COLORREF c) {
        pDC->SetTextColor(c);
        pDC->SetBkMode(TRANSPARENT);
    };
    switch (id) {
    case IDC_CONFLICT_TITLE:
    case IDC_CONFLICT_LOCAL_TIME:
    case IDC_CONFLICT_LOCAL_SIZE:
    case IDC_CONFLICT_NAS_TIME:
    case IDC_CONFLICT_NAS_SIZE:
    case IDC_CONFLICT_QUESTION:
        colour(RGB(51, 51, 51));
        // These texts get a null brush, so what OnEraseBkgnd painted beneath them, such as the
        // grey options box, stays visible. A white brush would leave a white patch there.
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    case IDC_CONFLICT_LOCAL_LABEL:
    case IDC_CONFLICT_NAS_LABEL:
        colour(RGB(102, 102, 102));
        return white;
    case IDC_CONFLICT_PATH:
    case IDC_CONFLICT_CONTEXT:
        colour(RGB(47, 47, 47));
        return white;
    case IDC_CONFLICT_HINT:
        colour(RGB(153, 153, 153));
        return white;
    default:
        break;
    }
    // Controls not named above get the dark text colour here. The returned brush is a member,
    // since Windows goes on using it after the handler returns.
    if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_BTN || nCtlColor == CTLCOLOR_SCROLLBAR ||
        nCtlColor == CTLCOLOR_STATIC)
        colour(RGB(47, 47, 47));
    return white;
}

BOOL CConflictFileCheckDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    TelvaPaintPopupFrame(pDC, client);
    // The three boxes under their controls: the options grey, the two copies white.
    const auto box = [&](int id, COLORREF fill) {
        CWnd* frame = GetDlgItem(id);
        if (!frame)
            return;
        // The box is drawn on the dialog at the place of its control, so it follows the moves made
        // by AdjustLayout. The outline comes after the fill, which would otherwise cover it.
        const CRect r = ChildRect(*this, *frame);
        pDC->FillSolidRect(&r, fill);
        CBrush outline(RGB(227, 227, 227));
        pDC->FrameRect(&r, &outline);
    };
    box(IDC_CONFLICT_OPTIONS_BOX, RGB(247, 248, 249));
    box(IDC_CONFLICT_LOCAL_BOX, RGB(255, 255, 255));
    box(IDC_CONFLICT_NAS_BOX, RGB(255, 255, 255));
    if (CWnd* line = GetDlgItem(IDC_CONFLICT_LINE)) {
        const CRect r = ChildRect(*this, *line);
        // Only the top pixel row of the control's rectangle is painted, whatever its height.
        pDC->FillSolidRect(CRect(r.left, r.top, r.right, r.top + 1), RGB(221, 221, 221));
    }
    return TRUE;
}
