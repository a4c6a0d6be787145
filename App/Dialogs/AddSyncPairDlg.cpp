/*
 * Lets the user pair a NAS folder with a local folder, or change an existing pair, and shows a
 * notice before a new pair is stored. The opener fills the members, OnInitDialog shows them and
 * keeps a copy of the changeable ones, and the pickers then update members and enable Apply. OnOK
 * checks the space-saving choice against that copy, then either applies the edits or tests the
 * file count and stores the pair. A size query runs beside the dialog on a record the dialog owns
 * and frees after joining the thread. The longer jobs run through RunWorker, hand their results
 * back in members and end with a posted message that closes the wait dialog.
 */
#include "AddSyncPairDlg.h"
#include "FolderPairStore.h"

#include "AddNASSyncFolderDlg.h"
#include "ApplicationService.h"
#include "FolderPairResource.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "Norb.h"
#include "WinApp.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

// Name of a DWORD value below the client's key in HKEY_CURRENT_USER. The notice writes 1 when its
// box is ticked, and the pair dialog reads it on opening; any value but 0 suppresses the notice.
constexpr wchar_t kNotShowNotifyValue[] = L"NotShowAddSessionNotifyMsg";
constexpr wchar_t kSpaceSavingTutorial[] = L"/go/how-to/tutorial/con_show.php?cid=501";
constexpr COLORREF kGreyText = RGB(174, 174, 174);
// Shared by OnEraseBkgnd and OnCtlColor, so that the texts' background merges with the area
// painted behind them.
constexpr COLORREF kAreaFill = RGB(247, 248, 249);

// Creates the brush on first use and hands out the same handle afterwards. The colour counts only
// on that first call, so one CBrush must stay with one colour. The CBrush keeps ownership of the
// handle.
HBRUSH BrushOf(CBrush& brush, COLORREF colour) {
    if (!brush.GetSafeHandle())
        brush.CreateSolidBrush(colour);
    return static_cast<HBRUSH>(brush.GetSafeHandle());
}

// Gives an empty string when the path can't be had. The API returns the length it needs, so a
// value above MAX_PATH means the buffer was too small, and an undefined variable is copied
// unexpanded, which the test for a leading percent sign catches.
CString ProfileFolder() {
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(L"%userprofile%", buffer, MAX_PATH);
    return length > 0 && length <= MAX_PATH && buffer[0] != L'%' ? CString(buffer) : CString();
}

// Stops at three characters so that a drive root keeps its backslash: "C:\Users\me\" becomes
// "C:\Users\me", while "C:\" stays as it is.
CString WithoutBackslash(CString path) {
    while (path.GetLength() > 3 && path.Right(1) == L"\\")
        path = path.Left(path.GetLength() - 1);
    return path;
}

} // namespace

// The mouse press on the two browse buttons and the selective-sync button is taken in
// PreTranslateMessage, so their click entries here serve the keyboard.
BEGIN_MESSAGE_MAP(CAddSyncPairDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_ADDPAIR_ENABLE, &CAddSyncPairDlg::OnSpaceSavingRadio)
ON_BN_CLICKED(IDC_ADDPAIR_DISABLE, &CAddSyncPairDlg::OnSpaceSavingRadio)
ON_BN_CLICKED(IDC_ADDPAIR_CLOSE, &CAddSyncPairDlg::OnCloseButton)
ON_BN_CLICKED(IDC_ADDPAIR_NAS_BROWSE, &CAddSyncPairDlg::SelectNASFolder)
ON_BN_CLICKED(IDC_ADDPAIR_LOCAL_BROWSE, &CAddSyncPairDlg::OnBnClickedAddLocalFolder)
ON_BN_CLICKED(IDC_ADDPAIR_SELECT, &CAddSyncPairDlg::SelectSelectiveSync)
ON_STN_CLICKED(IDC_ADDPAIR_NAS_TEXT, &CAddSyncPairDlg::OnNasTextClicked)
ON_STN_CLICKED(IDC_ADDPAIR_LOCAL_TEXT, &CAddSyncPairDlg::OnLocalTextClicked)
ON_MESSAGE(WM_TELVA_ADDPAIR_SIZE_RESULT, &CAddSyncPairDlg::OnFolderSizeResult)
ON_MESSAGE(WM_USER + 620, &CAddSyncPairDlg::OnClickControl)
ON_MESSAGE(WM_USER + 705, &CAddSyncPairDlg::OnHelpLink)
ON_MESSAGE(WM_USER + 2119, &CAddSyncPairDlg::OnEndWaitDialog)
ON_NOTIFY(NM_CLICK, IDC_ADDPAIR_SPACE_LINK, &CAddSyncPairDlg::OnHelpLinkClicked)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAddSyncPairDlg::CAddSyncPairDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_ADD_SYNC_PAIR, pParent) {}

// OnDestroy has normally stopped the query already. Calling StopSizeQuery again does nothing then,
// but a thread must not outlive the dialog it points to.
CAddSyncPairDlg::~CAddSyncPairDlg() {
    StopSizeQuery();
    m_fontTitle.DeleteObject();
    m_fontSection.DeleteObject();
    m_fontText.DeleteObject();
    m_brBand.DeleteObject();
    m_brArea.DeleteObject();
}

// A member is attached to its control at the first exchange. Before that the buttons and radios
// have no window, so nothing may call them earlier.
void CAddSyncPairDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnApply);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_ADDPAIR_ENABLE, m_radioEnable);
    DDX_Control(pDX, IDC_ADDPAIR_DISABLE, m_radioDisable);
    DDX_Control(pDX, IDC_ADDPAIR_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_ADDPAIR_NAS_ICON, m_btnNasIcon);
    DDX_Control(pDX, IDC_ADDPAIR_LOCAL_ICON, m_btnLocalIcon);
    DDX_Control(pDX, IDC_ADDPAIR_LOCAL_HELP, m_btnLocalHelp);
    DDX_Control(pDX, IDC_ADDPAIR_SPACE_ICON, m_btnSpaceIcon);
}

// Compares the lists without regard to order but with regard to case: {A, B} and {B, A} are equal,
// {A} and {a} are not. Looking in one direction is enough because the sizes match, provided that
// neither list holds duplicates.
bool CAddSyncPairDlg::IsStringListChanged(const std::vector<CString>& before, const std::vector<CString>& after) {
    if (before.size() != after.size())
        return true;
    for (const CString& text : before)
        if (std::find(after.begin(), after.end(), text) == after.end())
            return true;
    return false;
}

// Joins root, share and subfolder with no separators of its own, so the share path must bring its
// leading slash. One trailing slash of the root is dropped: "//nas/" with "/Public" and "/Docs"
// gives "//nas/Public/Docs". Without a connection the root stays empty.
CString CAddSyncPairDlg::NasFolderPath() const {
    CString root;
    if (m_pConnection)
        if (const SyncPathInfo* nas = m_pConnection->GetNasPathInfo())
            root = nas->szConnectPath;
    if (root.Right(1) == L"/")
        root = root.Left(root.GetLength() - 1);
    CString path;
    path.Format(L"%s%s%s", root, m_strShareFolderPath, m_strShareSubFolderPath);
    return path;
}

// Expects the opener to have set the folders, the connection, the permissions and the cloud
// functions before DoModal, since the whole first state is derived from them here.
BOOL CAddSyncPairDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_pMainWnd = TelvaGetMainWindow();
    m_bNewBrowseUI = TelvaUtils::IsNewBrowseUI();
    SetWindowText(TelvaLoadString(IDS_FOLDER_PAIR_LIMIT_CAPTION));
    MakeTahoma(m_fontTitle, 18);
    MakeTahoma(m_fontSection, 14);
    MakeTahoma(m_fontText, 13);
    if (CWnd* title = GetDlgItem(IDC_ADDPAIR_TITLE))
        title->SetFont(&m_fontTitle, TRUE);
    for (int id : {IDC_ADDPAIR_SYNC_FOLDER, IDC_ADDPAIR_SELECTIVE_TITLE, IDC_ADDPAIR_SPACE_TITLE})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontSection, TRUE);
    for (int id : {IDC_ADDPAIR_CAPTION, IDC_ADDPAIR_DESCRIPTION, IDC_ADDPAIR_NAS_LABEL, IDC_ADDPAIR_LOCAL_LABEL,
                   IDC_ADDPAIR_NAS_TEXT, IDC_ADDPAIR_LOCAL_TEXT, IDC_ADDPAIR_SIZE, IDC_ADDPAIR_SELECTIVE_TEXT,
                   IDC_ADDPAIR_SPACE_LINK, IDC_ADDPAIR_ENABLE, IDC_ADDPAIR_DISABLE})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    SetDlgItemText(IDC_ADDPAIR_SPACE_LINK, TelvaLoadString(IDS_ADDPAIR_SPACE_SAVING_LINK));
    if (CWnd* help = GetDlgItem(IDC_ADDPAIR_LOCAL_HELP)) {
        CRect rect;
        help->GetClientRect(&rect);
        m_hLocalTip = TelvaUtils::CreateToolTip(help->GetSafeHwnd(), Scaled(350),
                                                TelvaLoadString(IDS_ADDPAIR_NETWORK_DRIVE_TIP), nullptr, rect);
        // The delay is in milliseconds, so the tip stays up for 30 seconds.
        if (m_hLocalTip)
            ::SendMessageW(m_hLocalTip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    }

    // Both folders given means that an existing choice is being shown again, so the captions speak
    // of settings instead of adding a pair.
    const bool both = !m_strShareFolderPath.IsEmpty() && !m_strLocalFolder.IsEmpty();
    if (both) {
        BOOL present = FALSE;
        // Outside the wizard the arrow appears only if the local folder is really there. In the
        // wizard the check is skipped.
        if (m_bWizard ||
            (NorbIsPathPresent(nullptr, 2, m_strLocalFolder, TRUE, FALSE, nullptr, nullptr, &present) == 0 && present))
            ShowArrow(TRUE);
        SetDlgItemText(IDC_ADDPAIR_CAPTION, TelvaLoadString(IDS_ADDPAIR_SETTINGS));
        SetDlgItemText(IDC_ADDPAIR_TITLE, TelvaLoadString(IDS_ADDPAIR_SETTINGS));
    }
    SetBrowseButton(IDC_ADDPAIR_NAS_BROWSE, m_bMayChangeNas);
    SetBrowseButton(IDC_ADDPAIR_LOCAL_BROWSE, m_bMayChangeLocal);
    // Selective sync needs a NAS folder to list. Without one its button stays grey until
    // SelectNASFolder enables it.
    if (!m_strShareFolderPath.IsEmpty()) {
        ShowNasFolder();
        // Started only now that the window exists, because the thread posts its result to it.
        StartSizeQuery();
    } else if (CWnd* select = GetDlgItem(IDC_ADDPAIR_SELECT)) {
        select->EnableWindow(FALSE);
    }
    if (!m_strLocalFolder.IsEmpty()) {
        ShowLocalFolder();
        ShowSize(TRUE);
    }
    // With the description hidden, the title moves down by 15 scaled pixels to use the freed
    // space.
    if (both) {
        if (CWnd* description = GetDlgItem(IDC_ADDPAIR_DESCRIPTION))
            description->ShowWindow(SW_HIDE);
        CRect title = RectOf(*this, IDC_ADDPAIR_TITLE);
        title.OffsetRect(0, Scaled(15));
        Place(*this, IDC_ADDPAIR_TITLE, title);
    }
    // The state as opened. OnOK compares against it to find real changes, and its refusal path
    // puts the space-saving values back from it, so it must be taken before the user can act.
    m_OpenedNotSyncFolders = m_NotSyncFolders;
    m_bOpenedUseSpaceSaving = m_bUseSpaceSaving;
    m_nOpenedSpaceSavingSetting = m_nSpaceSavingSetting;
    m_Refused = RefusedLocalLocations();
    // Adds the local folders of the connection's existing sessions to those the opener passed in,
    // so that CheckLocalFolder can weigh a new choice against them. Sessions without a share
    // folder don't count.
    if (m_pMainWnd && m_pConnection && m_pMainWnd->IsConnectionValid(m_pConnection)) {
        std::vector<UINT32> ids;
        m_pConnection->GetSessionIDList(ids);
        for (UINT32 id : ids)
            if (ISessionService* session = m_pConnection->GetSessionByID(id))
                if (!session->GetShareFolderPath().IsEmpty())
                    m_PendingLocalFolders.push_back(session->GetLocalSyncPath());
    }
    HKEY root = nullptr;
    // A missing key, a missing value or one of another type leaves m_dwNotShowNotify as it was.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, TelvaGetRegistryRoot(), 0, KEY_READ, &root) == ERROR_SUCCESS) {
        DWORD value = 0, size = sizeof(value), type = 0;
        if (RegQueryValueExW(root, kNotShowNotifyValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            m_dwNotShowNotify = value;
        RegCloseKey(root);
    }
    // Apply starts grey even when both folders are given; a change made in the dialog enables it.
    m_btnApply.EnableWindow(FALSE);
    // Must follow the font setup, since the tip button's place depends on the label's text as
    // measured in its font.
    Layout();

    // isBound may itself be unset, so it is tested before it is called. The space-saving choice is
    // open only when the cloud functions are bound.
    if (m_pMainWnd && m_cloud.isBound && m_cloud.isBound()) {
        m_radioEnable.SetCheck(m_bUseSpaceSaving ? BST_CHECKED : BST_UNCHECKED);
        m_radioDisable.SetCheck(m_bUseSpaceSaving ? BST_UNCHECKED : BST_CHECKED);
        // Space saving is offered on NTFS alone. Only Enable is greyed here, so OnOK still takes
        // the radios as the user's choice, and a pair opened with space saving on then counts as
        // changed.
        if (!m_strLocalFolder.IsEmpty() && TelvaUtils::GetFileSysName(m_strLocalFolder).CompareNoCase(L"NTFS") != 0) {
            m_radioEnable.EnableWindow(FALSE);
            m_radioEnable.SetCheck(BST_UNCHECKED);
            m_radioDisable.SetCheck(BST_CHECKED);
        }
    } else {
        // Both radios are disabled in this branch, which is how OnOK knows that the Disable shown
        // here is not a decision of the user.
        m_radioEnable.SetCheck(BST_UNCHECKED);
        m_radioDisable.SetCheck(BST_CHECKED);
        for (int id : {IDC_ADDPAIR_SPACE_ICON, IDC_ADDPAIR_ENABLE, IDC_ADDPAIR_DISABLE})
            if (CWnd* control = GetDlgItem(id))
                control->EnableWindow(FALSE);
    }
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CAddSyncPairDlg::Layout() {
    SetUpCloseButton(*this, m_btnClose, IDC_ADDPAIR_CLOSE);
    // The labels' and marks' pictures, flat, as large as their buttons.
    const struct {
        CBCGPButton& button;
        int id;
        UINT icon;
    } marks[] = {{m_btnNasIcon, IDC_ADDPAIR_NAS_ICON, IDI_TREE_NAS},
                 {m_btnLocalIcon, IDC_ADDPAIR_LOCAL_ICON, IDI_TREE_FOLDER_NEW},
                 {m_btnLocalHelp, IDC_ADDPAIR_LOCAL_HELP, IDI_MESSAGE_BOX_INFORMATION},
                 {m_btnSpaceIcon, IDC_ADDPAIR_SPACE_ICON, IDI_MESSAGE_BOX_INFORMATION}};
    for (const auto& mark : marks) {
        const CRect rect = RectOf(*this, mark.id);
        // The smaller side keeps the icon square and inside a button that isn't.
        const int side = std::min(rect.Width(), rect.Height());
        // The TRUE passed to SetImage lets the button destroy the icon, so the handle isn't kept
        // here.
        mark.button.SetImage(static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(mark.icon),
                                                             IMAGE_ICON, side, side, LR_DEFAULTCOLOR)),
                             TRUE);
        mark.button.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        mark.button.m_bTransparent = TRUE;
    }
    // The tip button sits 5 pixels right of its label.
    const CRect label = RectOf(*this, IDC_ADDPAIR_LOCAL_LABEL);
    const CRect help = RectOf(*this, IDC_ADDPAIR_LOCAL_HELP);
    if (CWnd* control = GetDlgItem(IDC_ADDPAIR_LOCAL_LABEL)) {
        CClientDC dc(control);
        // A fresh device context holds the system font, so the label's own font must be selected
        // or the measured width would be wrong. The old font goes back before the context is
        // released.
        CFont* old = dc.SelectObject(control->GetFont());
        CString text;
        control->GetWindowText(text);
        const CSize extent = dc.GetTextExtent(text);
        dc.SelectObject(old);
        // With the label at 20, a text 80 wide and Scaled(5) giving 5, the tip button starts at
        // 105 and the label ends at 101 at the latest.
        const int left = label.left + extent.cx + Scaled(5);
        // The label ends with its text, so that it does not lie under the tip button.
        Place(*this, IDC_ADDPAIR_LOCAL_LABEL,
              CRect(label.left, label.top, std::min<int>(label.right, label.left + extent.cx + 1), label.bottom));
        Place(*this, IDC_ADDPAIR_LOCAL_HELP, CRect(left, help.top, left + help.Width(), help.bottom));
    }
    PlaceOkCancel(*this, IDOK, IDCANCEL);
}

// Greys the button only. Clicks on the folder texts are governed by m_bMayChangeNas and
// m_bMayChangeLocal, while OnOK reads the two buttons' state to tell whether the pair's folders
// could be chosen.
void CAddSyncPairDlg::SetBrowseButton(int id, BOOL enabled) {
    if (CWnd* button = GetDlgItem(id))
        button->EnableWindow(enabled ? TRUE : FALSE);
}

// Call this only with a folder set. Other methods take a non-empty text control as a sign that a
// folder is chosen, and the padding blanks alone would already make it non-empty.
void CAddSyncPairDlg::ShowNasFolder() {
    SetDlgItemText(IDC_ADDPAIR_NAS_TEXT, L"  " + m_strShareFolderPath + m_strShareSubFolderPath + L"  ");
}

// Reads m_strLocalFolder, so the member must be assigned first. The rule about the padding in
// ShowNasFolder holds here too.
void CAddSyncPairDlg::ShowLocalFolder() {
    SetDlgItemText(IDC_ADDPAIR_LOCAL_TEXT, L"  " + m_strLocalFolder + L"  ");
}

// A running query shows "--", a size of 0 or more is shown formatted, and a negative size means
// unknown and hides the control.
void CAddSyncPairDlg::ShowSize(BOOL querying) {
    CWnd* size = GetDlgItem(IDC_ADDPAIR_SIZE);
    if (!size)
        return;
    CString text;
    if (querying) {
        text.Format(TelvaLoadString(IDS_ADDPAIR_SIZE), L"--");
    } else if (m_llFolderSize >= 0) {
        text.Format(TelvaLoadString(IDS_ADDPAIR_SIZE), TelvaUtils::FormatSpeed(TRUE, m_llFolderSize));
    } else {
        size->ShowWindow(SW_HIDE);
        return;
    }
    size->SetWindowText(text);
    size->ShowWindow(SW_SHOW);
}

// The text is chosen from m_nPrivilege at the time of the call, so call it again after the
// privilege changes. Any value other than 1 gives the two-way arrow.
void CAddSyncPairDlg::ShowArrow(BOOL show) {
    CWnd* arrow = GetDlgItem(IDC_ADDPAIR_ARROW);
    if (!arrow)
        return;
    // Download only, or both ways.
    arrow->SetWindowText(m_nPrivilege == 1 ? L"\u2190" : L"\u2194");
    arrow->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// ---- the size of the NAS folder

void CAddSyncPairDlg::StartSizeQuery() {
    // There is room for one record and one thread handle, so an earlier query must be joined
    // before they are replaced.
    StopSizeQuery();
    m_pSizeQuery = std::make_unique<SizeQuery>();
    m_pSizeQuery->dialog = this;
    // Path and key are copied into the record, so the thread works on fixed values even if the
    // user picks another folder meanwhile.
    m_pSizeQuery->path = NasFolderPath();
    m_pSizeQuery->slave = m_strSlaveID;
    m_hSizeThread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &FolderSizeThread, m_pSizeQuery.get(), 0, nullptr));
    if (!m_hSizeThread) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CAddSyncPairDlg::OnInitDialog _beginthreadex failed(%d)", GetLastError());
        // Without a thread nobody would ever finish this record, and it would look like a running
        // query.
        m_pSizeQuery.reset();
    }
}

// The order is fixed: raise the flag, wait for the thread, then free the record it reads. It
// blocks the calling thread until the query has ended, and does nothing when none is running.
void CAddSyncPairDlg::StopSizeQuery() {
    if (m_pSizeQuery)
        m_pSizeQuery->cancel = 1;
    // The record stays the dialog's until the thread has ended: the engine's cancel flag
    // ends the query early.
    if (m_hSizeThread) {
        ::WaitForSingleObject(m_hSizeThread, INFINITE);
        ::CloseHandle(m_hSizeThread);
        // Cleared so that a second call, as from the destructor after OnDestroy, doesn't wait on a
        // closed handle.
        m_hSizeThread = nullptr;
    }
    m_pSizeQuery.reset();
}

// Runs beside the dialog's thread and touches the dialog only for its connection and for posting.
// It must post and not send: StopSizeQuery waits for this thread without handling messages, so a
// send could block both for good.
unsigned __stdcall CAddSyncPairDlg::FolderSizeThread(void* param) {
    auto* query = static_cast<SizeQuery*>(param);
    IConnectionService* connection = query->dialog->m_pConnection;
    const SyncPathInfo* nas = connection ? connection->GetNasPathInfo() : nullptr;
    // The engine wants a plain LONG pointer, so the cast relies on the flag having the same size
    // and layout as a LONG. The engine and the load() calls below thus look at one flag.
    LONG* cancel = reinterpret_cast<LONG*>(&query->cancel);
    HANDLE file = nullptr;
    // The size is asked for only if the folder opened and nobody cancelled during the opening,
    // which may take a while over the network.
    if (connection &&
        NorbOpenFile(query->path, nas ? nas->nPathType : 0, 0, 7, OPEN_EXISTING, 0, connection->GetNasEngineConnection(),
                     TRUE, TRUE, query->slave, cancel, &file) == 0 &&
        !query->cancel.load()) {
        // Read into a local first, so that a failed call can't leave a half-valid number in the
        // record.
        LONGLONG size = -1;
        if (NorbGetFileSize(file, cancel, &size) == 0)
            query->size = size;
    }
    NorbCloseFile(&file);
    // The record's address serves as the query's identity. A cancel can still arrive between this
    // test and the post, which is why the receiver compares the address before using it.
    if (!query->cancel.load())
        query->dialog->PostMessage(WM_TELVA_ADDPAIR_SIZE_RESULT, 0, reinterpret_cast<LPARAM>(query));
    return 0;
}

LRESULT CAddSyncPairDlg::OnFolderSizeResult(WPARAM, LPARAM lParam) {
    // Only the query still running counts: one replaced since has been joined and freed.
    if (!m_pSizeQuery || reinterpret_cast<SizeQuery*>(lParam) != m_pSizeQuery.get())
        return 0;
    // Copied before StopSizeQuery frees the record. A negative size leaves the displayed text as
    // it was. The thread posts as its last step, so the wait below is short.
    m_llFolderSize = m_pSizeQuery->size;
    if (m_llFolderSize >= 0)
        ShowSize(FALSE);
    StopSizeQuery();
    return 0;
}

// ---- the user's choices

BOOL CAddSyncPairDlg::PreTranslateMessage(MSG* pMsg) {
    // Acts on the press itself and returns TRUE, so the button never sees it. If the press were
    // passed on, the button would also report a click and the picker would open a second time.
    if (pMsg->message == WM_LBUTTONDOWN) {
        const auto on = [&](int id) {
            CWnd* control = GetDlgItem(id);
            return control && pMsg->hwnd == control->GetSafeHwnd();
        };
        if (on(IDC_ADDPAIR_NAS_BROWSE)) {
            if (m_bMayChangeNas)
                SelectNASFolder();
            return TRUE;
        }
        if (on(IDC_ADDPAIR_LOCAL_BROWSE)) {
            if (m_bMayChangeLocal)
                OnBnClickedAddLocalFolder();
            return TRUE;
        }
        if (on(IDC_ADDPAIR_SELECT)) {
            // GetDlgItem can't give null here, because the test above has just matched this
            // control's window.
            if (GetDlgItem(IDC_ADDPAIR_SELECT)->IsWindowEnabled())
                SelectSelectiveSync();
            return TRUE;
        }
    }
    return CTelvaPopupDlg::PreTranslateMessage(pMsg);
}

// Second way to the text clicks, beside the STN_CLICKED entries: the sender passes the clicked
// control as a CWnd pointer. Null and other controls are ignored.
LRESULT CAddSyncPairDlg::OnClickControl(WPARAM, LPARAM lParam) {
    auto* control = reinterpret_cast<CWnd*>(lParam);
    if (!control)
        return 0;
    if (control->GetDlgCtrlID() == IDC_ADDPAIR_NAS_TEXT)
        OnNasTextClicked();
    else if (control->GetDlgCtrlID() == IDC_ADDPAIR_LOCAL_TEXT)
        OnLocalTextClicked();
    return 0;
}

// The text stays clickable when the browse button is greyed, so the permission must be tested
// here.
void CAddSyncPairDlg::OnNasTextClicked() {
    if (m_bMayChangeNas)
        SelectNASFolder();
}

void CAddSyncPairDlg::OnLocalTextClicked() {
    if (m_bMayChangeLocal)
        OnBnClickedAddLocalFolder();
}

// Serves both radios. Any click enables Apply once both folders are shown, even one that returns
// to the opened choice; OnOK finds out whether something really changed.
void CAddSyncPairDlg::OnSpaceSavingRadio() {
    CString nas, local;
    GetDlgItemText(IDC_ADDPAIR_NAS_TEXT, nas);
    GetDlgItemText(IDC_ADDPAIR_LOCAL_TEXT, local);
    if (!nas.IsEmpty() && !local.IsEmpty())
        m_btnApply.EnableWindow(TRUE);
}

void CAddSyncPairDlg::OnCloseButton() {
    EndDialog(IDCANCEL);
}

// The path constant begins with a slash and is appended to the site address as it stands. The page
// opens in the user's default browser.
LRESULT CAddSyncPairDlg::OnHelpLink(WPARAM, LPARAM) {
    ShellExecuteW(nullptr, L"open", CString(TELVA_WEB_SITE_URL) + kSpaceSavingTutorial, nullptr, nullptr,
                  SW_SHOWNORMAL);
    return 0;
}

void CAddSyncPairDlg::OnHelpLinkClicked(NMHDR*, LRESULT* pResult) {
    OnHelpLink(0, 0);
    *pResult = 0;
}

// Receives the last message of a worker and ends the wait dialog's modal loop. With no wait dialog
// on screen the message has no effect.
LRESULT CAddSyncPairDlg::OnEndWaitDialog(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

// Takes over the picker's answer only on OK; until then no member of the dialog changes, so
// cancelling leaves the pair as it was.
void CAddSyncPairDlg::SelectNASFolder() {
    CAddNASSyncFolderDlg picker(this);
    if (m_pConnection)
        if (const SyncPathInfo* nas = m_pConnection->GetNasPathInfo()) {
            CString root = nas->szConnectPath;
            if (root.Right(1) == L"/")
                root = root.Left(root.GetLength() - 1);
            picker.m_strRootPrefix = root;
        }
    picker.m_pConnection = m_pConnection;
    picker.m_bWizard = m_bWizard;
    picker.m_PairedPaths = m_PendingNasPaths;
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    const INT_PTR result = picker.DoModal();
    // Lowered before the result is looked at, so that the count stays balanced on cancel too.
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
    if (result != IDOK)
        return;
    // The excluded folders belong to the old NAS folder and mean nothing below another one.
    // Picking the same folder again keeps them. The test must come before the members are
    // overwritten.
    if (picker.m_strSharePath != m_strShareFolderPath || picker.m_strSubPath != m_strShareSubFolderPath)
        m_NotSyncFolders.clear();
    // These members describe one folder and must change together: the size query, the file count
    // and StoreNewPair combine them. The privilege must also be in place before the arrow is drawn
    // below.
    m_strShareFolderPath = picker.m_strSharePath;
    m_strShareSubFolderPath = picker.m_strSubPath;
    m_nPrivilege = picker.m_nAccessLevel;
    m_bReadDeletable = picker.m_bReadDeletable;
    m_bLocked = picker.m_bLocked;
    m_bHomeFolder = picker.m_bHomeFolder;
    m_strShareFolderFullPath = picker.m_strRealPath;
    m_strShareFolderAlias = picker.m_strDisplayName;
    m_strSlaveID = picker.m_strSlaveID;
    ShowNasFolder();
    ShowArrow(FALSE);
    if (CWnd* select = GetDlgItem(IDC_ADDPAIR_SELECT))
        select->EnableWindow(TRUE);
    // The arrow and Apply need both ends of the pair, so without a local folder the arrow stays
    // hidden.
    if (!m_strLocalFolder.IsEmpty()) {
        m_btnApply.EnableWindow(TRUE);
        ShowArrow(TRUE);
    }
    // The picker's answer replaces a query still running.
    StopSizeQuery();
    // With the record gone, a result still waiting in the message queue fails the test in
    // OnFolderSizeResult and can't overwrite this size.
    m_llFolderSize = picker.m_llSize;
    ShowSize(FALSE);
}

// Asks again until a folder passes CheckLocalFolder or the user cancels. The member is assigned
// last, so cancelling after a rejected folder keeps the earlier one.
void CAddSyncPairDlg::OnBnClickedAddLocalFolder() {
    const CString previous = m_strLocalFolder;
    CString start = m_strLocalFolder;
    for (;;) {
        // The opener's flag, if given, is looked at before each round, so a cancelled operation
        // doesn't bring the folder browser up again.
        if (m_pCancel && *m_pCancel)
            return;
        CString chosen;
        const CString answer =
            TelvaUtils::BrowseForFolder(start, chosen, GetParent() ? GetParent()->GetSafeHwnd() : GetSafeHwnd());
        if (answer.IsEmpty())
            return;
        CString folder = answer;
        TelvaUtils::RemoveTrailingSeparator(folder);
        // A rejected folder becomes the starting point of the next round, so the user goes on from
        // there.
        start = folder;
        const LocalFolderVerdict verdict = CheckLocalFolder(folder, m_PendingLocalFolders, m_Refused, m_cloud,
                                                            L"CAddSyncPairDlg::OnBnClickedAddLocalFolder");
        if (!verdict) {
            TelvaUtils::ShowMessageBoxEx(verdict.unMessageId, IDS_FOLDER_CHECK_CAPTION, MB_OK | MB_ICONERROR, 0);
            continue;
        }
        if (!m_strShareFolderPath.IsEmpty()) {
            // Windows paths ignore case: going from "D:\Data" to "d:\data" is no change and
            // doesn't enable Apply, although the new spelling is still stored.
            if (folder.CompareNoCase(previous) != 0)
                m_btnApply.EnableWindow(TRUE);
            ShowArrow(TRUE);
        } else {
            ShowArrow(FALSE);
        }
        if (folder.CompareNoCase(previous) != 0 && m_pMainWnd && m_cloud.isBound && m_cloud.isBound()) {
            if (TelvaUtils::GetFileSysName(folder).CompareNoCase(L"NTFS") != 0) {
                // The warning appears only if Disable wasn't already chosen, since otherwise
                // nothing is taken from the user.
                if (m_radioDisable.GetCheck() != BST_CHECKED)
                    TelvaUtils::ShowMessageBoxEx(IDS_ADDPAIR_NOT_NTFS, IDS_FOLDER_CHECK_CAPTION,
                                                 MB_OK | MB_ICONWARNING, 0);
                m_radioEnable.EnableWindow(FALSE);
                m_radioEnable.SetCheck(BST_UNCHECKED);
                m_radioDisable.SetCheck(BST_CHECKED);
            } else if (!m_radioEnable.IsWindowEnabled()) {
                // Enable was greyed by an earlier folder that wasn't NTFS, so the move to NTFS
                // frees it and selects it. Going from one NTFS folder to another doesn't come here
                // and leaves the choice alone.
                m_radioEnable.SetCheck(BST_CHECKED);
                m_radioDisable.SetCheck(BST_UNCHECKED);
                m_radioEnable.EnableWindow(TRUE);
            }
        }
        m_strLocalFolder = folder;
        ShowLocalFolder();
        return;
    }
}

// The connection is checked again at the time of the click, as it may have gone while the dialog
// was open.
void CAddSyncPairDlg::SelectSelectiveSync() {
    if (!m_pMainWnd || !m_pConnection || !m_pMainWnd->IsConnectionValid(m_pConnection) || !m_pDialogs)
        return;
    SelectiveSyncPrompt prompt;
    prompt.pConnection = m_pConnection;
    prompt.strNasFolder = NasFolderPath();
    prompt.strShareKey = m_strSlaveID;
    prompt.bEditMode = IsEditMode() ? TRUE : FALSE;
    // The prompt works on a copy of the list, which is taken back only after OK.
    prompt.Excluded = m_NotSyncFolders;
    m_SelectedFolders.clear();
    m_pMainWnd->IncreaseOpenBoxCount();
    const INT_PTR result = m_pDialogs->DoModal(prompt);
    m_pMainWnd->DecreaseOpenBoxCount();
    if (result != IDOK)
        return;
    // Kept to tell whether this visit changed the list, which is all that Apply needs. OnOK makes
    // its own comparison with the list as opened.
    const std::vector<CString> before = m_NotSyncFolders;
    m_NotSyncFolders = prompt.Excluded;
    m_SelectedFolders = prompt.Selected;
    CString nas, local;
    GetDlgItemText(IDC_ADDPAIR_NAS_TEXT, nas);
    GetDlgItemText(IDC_ADDPAIR_LOCAL_TEXT, local);
    if (nas.IsEmpty() || local.IsEmpty())
        m_btnApply.EnableWindow(FALSE);
    else if (IsStringListChanged(before, m_NotSyncFolders))
        m_btnApply.EnableWindow(TRUE);
}

// ---- Apply

bool CAddSyncPairDlg::SpaceSavingChosen() const {
    // A hidden radio counts as not chosen, whatever its check state; OnOK likewise uses 0 in that
    // case.
    return m_radioEnable.IsWindowVisible() && m_radioEnable.GetCheck() == BST_CHECKED;
}

// Runs a thread procedure on this dialog while the user sees a wait dialog. Nothing is returned: a
// worker leaves its outcome in members such as m_nFileCountResult. The dialog must stay alive
// until the wait is over, because the worker gets a bare pointer to it.
void CAddSyncPairDlg::RunWorker(unsigned(__stdcall* proc)(void*)) {
    // Reset first, or a stop left over from earlier would end the new worker at once.
    m_lStop = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, this, 0, nullptr));
    if (!thread)
        return;
    ++m_nWorkersStarted;
    TelvaWaitForWorker(thread, this, m_pWaitDlg);
    ::CloseHandle(thread);
}

// Passes through a row of checks whose order matters, since the later steps rely on the members
// set by the earlier ones. A return without EndDialog keeps the dialog open, so that the user can
// correct the choice and press Apply again.
void CAddSyncPairDlg::OnOK() {
    if (m_pMainWnd && !m_pMainWnd->IsConnectionValid(m_pConnection)) {
        EndDialog(IDCANCEL);
        return;
    }
    // The space-saving choice, confirmed outside the wizard when it changed.
    bool choiceChanged = false;
    if (m_radioEnable.IsWindowVisible()) {
        const int chosen = m_radioEnable.GetCheck() == BST_CHECKED ? 1 : 0;
        // Only a choice the user could make is a change: without the cloud-files library the
        // radios are disabled and show Disable whatever the pair had.
        const bool userChoice = m_radioDisable.IsWindowEnabled() != FALSE;
        // The chosen value is 0 or 1, so the comparison needs the opened value in the same form.
        // The wizard is never asked to confirm.
        if (!m_bWizard && userChoice && chosen != m_bOpenedUseSpaceSaving) {
            const CString text = chosen ? TelvaLoadString(IDS_ADDPAIR_ENABLE_SPACE_SAVING) + L"\n\n" +
                                              TelvaLoadString(IDS_ADDPAIR_ENABLE_SPACE_SAVING_TEXT)
                                        : TelvaLoadString(IDS_ADDPAIR_DISABLE_SPACE_SAVING) + L"\n\n" +
                                              TelvaLoadString(IDS_ADDPAIR_DISABLE_SPACE_SAVING_TEXT);
            if (TelvaUtils::ShowMessageBox(text, IDS_ADDPAIR_SPACE_SAVING_CAPTION, MB_YESNO | MB_ICONWARNING, this) !=
                IDYES)
                return;
        }
        choiceChanged = userChoice && chosen != m_bOpenedUseSpaceSaving;
        // This becomes 0 when the radios are disabled, even for a pair that had space saving on.
        // An edit doesn't write it then, because choiceChanged is false and ApplyPairChangesThread
        // skips the setting.
        m_bUseSpaceSaving = chosen;
    } else {
        m_bUseSpaceSaving = 0;
    }

    // A folder that is to hold placeholders must be able to be a sync root.
    const bool browsable = GetDlgItem(IDC_ADDPAIR_NAS_BROWSE)->IsWindowEnabled() &&
                           GetDlgItem(IDC_ADDPAIR_LOCAL_BROWSE)->IsWindowEnabled();
    // Applies when both folders could still be chosen or when the choice was changed. An edit that
    // leaves space saving as it was needs no new test of its folder.
    if ((browsable || choiceChanged) && m_cloud.isBound && m_cloud.isBound() && m_radioEnable.IsWindowVisible() &&
        m_radioEnable.IsWindowEnabled() && m_radioEnable.GetCheck() == BST_CHECKED) {
        // Returns the members and radios to the opened state together. If only one of them went
        // back, the next Apply would judge a choice the user doesn't see.
        const auto refuse = [&] {
            TelvaUtils::ShowMessageBoxEx(IDS_ADDPAIR_SYNC_ROOT_FAILED, IDS_FOLDER_CHECK_CAPTION, MB_OK | MB_ICONERROR,
                                         0);
            m_bUseSpaceSaving = m_bOpenedUseSpaceSaving;
            m_nSpaceSavingSetting = m_nOpenedSpaceSavingSetting;
            m_radioEnable.SetCheck(m_bUseSpaceSaving ? BST_CHECKED : BST_UNCHECKED);
            m_radioDisable.SetCheck(m_bUseSpaceSaving ? BST_UNCHECKED : BST_CHECKED);
        };
        // Refuses the profile folder itself but not those below it: "C:\Users\me" is turned down,
        // "C:\Users\me\Docs" goes on. The profile path is trimmed first, as a trailing backslash
        // would defeat the comparison.
        if (m_strLocalFolder.CompareNoCase(WithoutBackslash(ProfileFolder())) == 0) {
            refuse();
            return;
        }
        LONG state = 0;
        if (m_cloud.isRegisteredSyncRoot && m_cloud.isRegisteredSyncRoot(m_strLocalFolder, &state)) {
            // A folder already registered is refused outright when state isn't 0. With 0 the user
            // may have it reverted and go on.
            if (state != 0) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CAddSyncPairDlg::OnOK vcIsRegisteredSyncRoot(%s)(%d)", m_strLocalFolder,
                          state);
                refuse();
                return;
            }
            if (TelvaUtils::ShowMessageBoxEx(IDS_ADDPAIR_LEFT_OVER_ROOT, IDS_FOLDER_PAIR_LOCAL_COLUMN,
                                             MB_YESNO | MB_ICONQUESTION, 0) != IDYES) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CAddSyncPairDlg::OnOK Click cancel to ignore revert placeholder folder(%s)",
                          m_strLocalFolder);
                return;
            }
            TELVA_LOG(TELVA_LOG_INFO, L"CAddSyncPairDlg::OnOK Revert placeholder folder(%s)", m_strLocalFolder);
            // A missing function is treated like a failed call, because going on with the old
            // registration in place is not wanted either way.
            if (!m_cloud.revertPlaceholders || m_cloud.revertPlaceholders(m_strLocalFolder) != 0) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CAddSyncPairDlg::OnOK RevertToPlaceholder(%s) failed", m_strLocalFolder);
                TELVA_LOG(TELVA_LOG_ERROR, L"CAddSyncPairDlg::OnOK vcIsRegisteredSyncRoot(%s)(%d)", m_strLocalFolder,
                          state);
                refuse();
                return;
            }
            TELVA_LOG(TELVA_LOG_INFO, L"CAddSyncPairDlg::OnOK RevertToPlaceholder(%s) successfully",
                      m_strLocalFolder);
        }
        // A trial registration under the id of the next pair key, taken back at once: the
        // pair's session registers its root itself when it starts.
        const CString id = TelvaUtils::GetSessionKeyName(m_pMainWnd ? m_pMainWnd->GetNewFolderPairRegPath(FALSE)
                                                                     : CString());
        CString name;
        name.Format(L"Vorn Telva Client: %s (%s)", L"", TelvaUtils::GetLeafName(m_strLocalFolder, L'\\'));
        // The -1 makes a missing function look like a failed registration. Negative results are
        // failures; 0 and above pass.
        const int registered = m_cloud.registerSyncRoot ? m_cloud.registerSyncRoot(m_strLocalFolder, id, name) : -1;
        if (registered < 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CAddSyncPairDlg::OnBnClickedAddLocalFolder RegisterSyncRoot failed(%x)(%s)",
                      registered, m_strLocalFolder);
            refuse();
            return;
        }
        if (m_cloud.unregisterSyncRoot)
            m_cloud.unregisterSyncRoot(m_strLocalFolder, id);
    }

    // A pair needs both folders and a privilege of 1 or 2. Anything else closes the dialog as
    // cancelled, with nothing stored.
    if (m_strLocalFolder.IsEmpty() || m_strShareFolderPath.IsEmpty() || (m_nPrivilege != 1 && m_nPrivilege != 2)) {
        EndDialog(IDCANCEL);
        return;
    }

    if (IsEditMode()) {
        // Both flags must be set before the worker starts, because it reads them. The comparison
        // is with the list as opened, so excluding a folder and taking it back again causes no
        // work.
        m_bListChanged = IsStringListChanged(m_OpenedNotSyncFolders, m_NotSyncFolders);
        m_bSpaceSavingChanged = choiceChanged;
        if (m_bListChanged || m_bSpaceSavingChanged)
            RunWorker(&ApplyPairChangesThread);
        // The shell extension's list follows the pair's mode.
        if (m_bSpaceSavingChanged && m_pMainWnd)
            m_pMainWnd->SaveMonitoredPathRegistry();
        // An edit ends here and never reaches the file count, the notice or StoreNewPair, which
        // concern new pairs.
        EndDialog(IDOK);
        return;
    }

    RunWorker(&CountNASFilesThread);
    // Only this answer stops the pair. A folder that couldn't be opened leaves another value, and
    // the dialog goes on. The limit is passed twice because the message takes two numbers.
    if (m_nFileCountResult == ERROR_NOT_SUPPORTED) {
        CString text;
        text.Format(TelvaLoadString(IDS_ADDPAIR_TOO_MANY_FILES), m_nFileCountLimit, m_nFileCountLimit);
        TelvaUtils::ShowMessageBox(text, IDS_FOLDER_CHECK_CAPTION, MB_OK | MB_ICONERROR, this);
        return;
    }
    // The flag was read when the dialog opened. Cancelling the notice returns to this dialog with
    // nothing stored, so the user can still change the pair.
    if (m_dwNotShowNotify == 0 && !m_bWizard) {
        CAddSessionNotifyDlg notice(this);
        if (m_pMainWnd)
            m_pMainWnd->IncreaseOpenBoxCount();
        const INT_PTR answer = notice.DoModal();
        if (m_pMainWnd)
            m_pMainWnd->DecreaseOpenBoxCount();
        if (answer != IDOK)
            return;
    }
    // In the wizard nothing is stored here; the choices stay in the members for the opener to read
    // after IDOK.
    if (m_bWizard) {
        EndDialog(IDOK);
        return;
    }
    if (!StoreNewPair()) {
        // The pair does not exist: said so, and the opener learns it.
        TelvaUtils::ShowMessageBoxEx(IDS_ADDPAIR_NOT_ADDED, IDS_STATUS_ERROR, MB_OK | MB_ICONERROR, 0);
        EndDialog(IDCANCEL);
        return;
    }
    EndDialog(IDOK);
}

// Builds the record from the members as they stand, so OnOK must have settled the space-saving
// choice first. TRUE means that the store reported Stored; any other result is a failure to the
// caller, and a missing key is also logged.
BOOL CAddSyncPairDlg::StoreNewPair() {
    IMainWindowService* window = m_pMainWnd;
    if (!window || !m_pConnection)
        return FALSE;
    FolderPairInfo pair;
    pair.unConnectionID = m_pConnection->GetConnectionID();
    pair.nEnable = 1;
    pair.nPrivilege = m_nPrivilege;
    pair.strMonitoredPath = m_strLocalFolder;
    pair.strShareFolderPath = m_strShareFolderPath;
    pair.strShareSubFolderPath = m_strShareSubFolderPath;
    pair.strShareFolderFullPath = m_strShareFolderFullPath;
    pair.strShareFolderAlias = m_strShareFolderAlias;
    pair.strSlaveID = m_strSlaveID;
    pair.nUseSpaceSaving = m_bUseSpaceSaving;
    pair.nSpaceSavingSetting = m_nSpaceSavingSetting;
    pair.NotSyncFolders = m_NotSyncFolders;
    const FolderPairStoreOutcome stored = TelvaStoreFolderPair(window, m_pConnection, pair);
    if (stored.result == FolderPairStoreResult::NoKey)
        TELVA_LOG(TELVA_LOG_ERROR, L"CAddSyncPairDlg::StoreNewPair no pair key(%s)", pair.strRegPath);
    return stored.result == FolderPairStoreResult::Stored;
}

unsigned __stdcall CAddSyncPairDlg::CountNASFilesThread(void* param) {
    auto* self = static_cast<CAddSyncPairDlg*>(param);
    // Set before any work, so that a stop or a failed opening leaves -1 and not the outcome of an
    // earlier run.
    self->m_nFileCountResult = -1;
    self->m_nFileCountLimit = 0;
    IConnectionService* connection = self->m_pConnection;
    const SyncPathInfo* nas = connection ? connection->GetNasPathInfo() : nullptr;
    LONG* stop = reinterpret_cast<LONG*>(&self->m_lStop);
    HANDLE file = nullptr;
    // A missing connection is given an error code instead of a call, so the single test below
    // covers both cases.
    const int opened = connection ? NorbOpenFile(self->NasFolderPath(), nas ? nas->nPathType : 0, 0, 7, OPEN_EXISTING,
                                                 0, connection->GetNasEngineConnection(), TRUE, TRUE,
                                                 self->m_strSlaveID, stop, &file)
                                  : ERROR_INVALID_PARAMETER;
    if (!self->m_lStop.load() && opened == 0 && file) {
        auto record = std::make_unique<NorbFileInfo>();
        *record = NorbFileInfo{};
        // One call is enough: the listing itself isn't wanted, only whether the engine accepts the
        // folder. When it answers ERROR_NOT_SUPPORTED, the record carries the limit that OnOK
        // shows.
        const int result = NorbFindFirstFile(file, 1, L"*", -1, 0, stop, record.get());
        self->m_nFileCountResult = result;
        if (result == ERROR_NOT_SUPPORTED)
            self->m_nFileCountLimit = record->nMaxFileList;
        // The search is closed before the folder handle it was opened on.
        NorbFindClose(file);
    }
    NorbCloseFile(&file);
    // Posted on every path, failures included, since OnEndWaitDialog closes the wait dialog on
    // this message. The results must be in the members before it.
    self->PostMessage(WM_USER + 2119);
    return 0;
}

unsigned __stdcall CAddSyncPairDlg::ApplyPairChangesThread(void* param) {
    auto* self = static_cast<CAddSyncPairDlg*>(param);
    IMainWindowService* window = self->m_pMainWnd;
    IConnectionService* connection = self->m_pConnection;
    // Validity is checked again in the thread, because the connection may have ended since OnOK
    // looked at it.
    if (window && connection && window->IsConnectionValid(connection)) {
        // The path without the NAS root, such as "/Public/Docs", unlike the full one from
        // NasFolderPath. Together with the slave ID it tells the connection which pair is meant.
        const CString nasPath = self->m_strShareFolderPath + self->m_strShareSubFolderPath;
        // A cancel flag supplied by the opener takes the place of the dialog's own m_lStop.
        LONG* cancel = self->m_pCancel ? self->m_pCancel : reinterpret_cast<LONG*>(&self->m_lStop);
        // The list goes first and is told whether a space-saving change follows. Either step is
        // skipped when its flag is off.
        if (self->m_bListChanged)
            connection->ApplySelectiveSyncChangeByPath(cancel, nasPath, self->m_strSlaveID, self->m_NotSyncFolders,
                                                       self->m_SelectedFolders, self->m_bSpaceSavingChanged);
        if (self->m_bSpaceSavingChanged) {
            int done = 0;
            connection->UpdateSpaceSavingSettingByPath(&done, nasPath, self->m_strSlaveID, self->m_bUseSpaceSaving,
                                                       static_cast<DWORD>(self->m_nSpaceSavingSetting), TRUE);
        }
    }
    self->PostMessage(WM_USER + 2119);
    return 0;
}

HBRUSH CAddSyncPairDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    // The dialog's own background gets id 0 and so passes by the control colours below.
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    // Radio buttons report as static controls as well, so they get the default text colour and the
    // white brush here.
    if (nCtlColor == CTLCOLOR_STATIC && id) {
        // Without this the text would be drawn on a box in the device context's own background
        // colour, which may differ from the brush returned.
        pDC->SetBkMode(TRANSPARENT);
        COLORREF colour = RGB(47, 47, 47);
        switch (id) {
        case IDC_ADDPAIR_CAPTION:
        case IDC_ADDPAIR_TITLE:
        case IDC_ADDPAIR_SYNC_FOLDER:
        case IDC_ADDPAIR_SELECTIVE_TITLE:
        case IDC_ADDPAIR_SPACE_TITLE:
            colour = RGB(51, 51, 51);
            break;
        case IDC_ADDPAIR_NAS_LABEL:
        case IDC_ADDPAIR_LOCAL_LABEL:
        case IDC_ADDPAIR_SELECTIVE_TEXT:
        case IDC_ADDPAIR_SPACE_LINK:
            colour = RGB(102, 102, 102);
            break;
        case IDC_ADDPAIR_NAS_TEXT:
            // Grey tells the user that this folder is fixed, matching the disabled browse button.
            colour = m_bMayChangeNas ? RGB(47, 47, 47) : kGreyText;
            break;
        case IDC_ADDPAIR_LOCAL_TEXT:
            colour = m_bMayChangeLocal ? RGB(47, 47, 47) : kGreyText;
            break;
        default:
            break;
        }
        pDC->SetTextColor(colour);
        // Each text on what lies behind it: the caption on the title band, the folder
        // area's texts on the area's fill, the others on white.
        switch (id) {
        case IDC_ADDPAIR_CAPTION:
            return BrushOf(m_brBand, RGB(240, 240, 240));
        case IDC_ADDPAIR_NAS_LABEL:
        case IDC_ADDPAIR_LOCAL_LABEL:
        case IDC_ADDPAIR_NAS_TEXT:
        case IDC_ADDPAIR_LOCAL_TEXT:
        case IDC_ADDPAIR_SIZE:
            return BrushOf(m_brArea, kAreaFill);
        default:
            return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
        }
    }
    return OtherControlColor(pDC, nCtlColor, base);
}

// Returning TRUE tells Windows that the background is done, so it doesn't paint over the frame and
// the area.
BOOL CAddSyncPairDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    // The folder area: framed and filled.
    CRect area = RectOf(*this, IDC_ADDPAIR_NAS_LABEL);
    // The area is computed from the controls it has to enclose, so it follows them when the layout
    // or the scaling changes. Six scaled pixels are added on each side.
    area.UnionRect(area, RectOf(*this, IDC_ADDPAIR_LOCAL_BROWSE));
    area.UnionRect(area, RectOf(*this, IDC_ADDPAIR_SIZE));
    area.InflateRect(Scaled(6), Scaled(6));
    CBrush fill, frame;
    fill.CreateSolidBrush(kAreaFill);
    frame.CreateSolidBrush(RGB(227, 227, 227));
    // Filled before it is framed: the border lies inside the same rectangle, and the fill would
    // cover it.
    pDC->FillRect(&area, &fill);
    pDC->FrameRect(&area, &frame);
    fill.DeleteObject();
    frame.DeleteObject();
    return TRUE;
}

// The flag asks a running worker to stop, and the size query is joined while the window still
// exists, as its thread may yet post to it. The base class comes last.
void CAddSyncPairDlg::OnDestroy() {
    m_lStop = 1;
    StopSizeQuery();
    if (m_hLocalTip)
        ::DestroyWindow(m_hLocalTip);
    m_hLocalTip = nullptr;
    CTelvaPopupDlg::OnDestroy();
}

// ---- the notice before a new pair is stored

BEGIN_MESSAGE_MAP(CAddSessionNotifyDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_NOTIFY_CLOSE, &CAddSessionNotifyDlg::OnCloseButton)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CAddSessionNotifyDlg::CAddSessionNotifyDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_ADD_SESSION_NOTIFY, pParent) {}

CAddSessionNotifyDlg::~CAddSessionNotifyDlg() {
    m_fontTitle.DeleteObject();
    m_fontText.DeleteObject();
}

void CAddSessionNotifyDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NOTIFY_DONT_SHOW, m_checkDontShow);
    DDX_Control(pDX, IDC_NOTIFY_CLOSE, m_btnClose);
}

BOOL CAddSessionNotifyDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    CString title;
    GetDlgItemText(IDC_NOTIFY_TITLE, title);
    // The window's caption is taken from the title control, so the text is kept in one place.
    SetWindowText(title);
    MakeTahoma(m_fontTitle, 14);
    MakeTahoma(m_fontText, 13);
    if (CWnd* control = GetDlgItem(IDC_NOTIFY_TITLE))
        control->SetFont(&m_fontTitle, TRUE);
    for (int id : {IDC_NOTIFY_TEXT, IDC_NOTIFY_DONT_SHOW})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    SetUpCloseButton(*this, m_btnClose, IDC_NOTIFY_CLOSE);
    PlaceOkCancel(*this, IDOK, IDCANCEL);
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

// The tick is saved only on OK. If the registry can't be written, this is merely logged and the
// notice still counts as accepted; it will then appear again another time.
void CAddSessionNotifyDlg::OnOK() {
    if (m_checkDontShow.GetCheck() == BST_CHECKED) {
        HKEY root = nullptr;
        // Creates the key if it doesn't exist yet, so the setting can be saved before anything
        // else has made the key.
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, TelvaGetRegistryRoot(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                         &root, nullptr);
        if (status == ERROR_SUCCESS) {
            const DWORD one = 1;
            status = RegSetValueExW(root, kNotShowNotifyValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                    sizeof(one));
            RegCloseKey(root);
        }
        if (status != ERROR_SUCCESS) {
            // Registry functions return their error and don't promise to set the thread's last
            // error, which the log line reads.
            SetLastError(static_cast<DWORD>(status));
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CAddSessionNotifyDlg::OnOK() RegSetValueEx(TELVA_NOT_SHOW_ADD_SESSION_NOTIFY) failed (%d)",
                      GetLastError());
        }
    }
    EndDialog(IDOK);
}

// The pair dialog takes this as a refusal: it stores nothing and stays open.
void CAddSessionNotifyDlg::OnCloseButton() {
    EndDialog(IDCANCEL);
}

HBRUSH CAddSessionNotifyDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_NOTIFY_TITLE || id == IDC_NOTIFY_DONT_SHOW) {
        pDC->SetBkMode(TRANSPARENT);
        // The check box's text is dark when ticked and grey otherwise, so the colour follows the
        // state at each repaint.
        pDC->SetTextColor(id == IDC_NOTIFY_TITLE                      ? RGB(51, 51, 51)
                          : m_checkDontShow.GetCheck() == BST_CHECKED ? RGB(47, 47, 47)
                                                                      : RGB(119, 119, 119));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return OtherControlColor(pDC, nCtlColor, base);
}

BOOL CAddSessionNotifyDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}
