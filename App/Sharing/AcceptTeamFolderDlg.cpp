/*
 * Lets the user choose the local name of an offered team folder, checks it while it is typed and
 * accepts the share under it. Typing restarts a timer, the timer starts a check thread, and that
 * thread posts its result back to the dialog. Accept ends any running check and does the work on a
 * worker, with the session kept for as long as it runs. The check thread reads the dialog's
 * members directly, so it has to be joined before they are reused or the dialog goes away.
 */
#include "AcceptTeamFolderDlg.h"

#include "CentreControls.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "ShareManagerService.h"
#include "SharingCenterItems.h"
#include "SharingCenterPage.h"
#include "SharingCenterResource.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "Norb.h"
#include "WinApp.h"

using namespace telvaprompt;

namespace {

// The pause after the last change before the NAS is asked: a name typed without longer stops costs
// one check, not one per letter.
constexpr UINT kCheckDelayMs = 1000;
// With the one-second sleep after each miss, the wait for the new NAS folder lasts about five
// seconds plus the time of the calls.
constexpr int kPresenceRounds = 5;

// Reads the flag atomically: exchanging 0 for 0 never changes the value. The cast is there only
// because the function takes a non-const pointer.
bool Set(const LONG* flag) {
    return ::InterlockedCompareExchange(const_cast<LONG*>(flag), 0, 0) != 0;
}

// Carries the name to the worker and the outcome back. It lives on OnOK's stack and is read as
// soon as RunWorker returns, so the worker must be done by then. Both flags at 0 mean a failure
// other than a taken name.
struct AcceptTeamFolderParam {
    int bSuccess = 0;
    int bNameExists = 0;
    CAcceptTeamFolderDlg* pDialog = nullptr;
    CString strName;
};

} // namespace

BEGIN_MESSAGE_MAP(CAcceptTeamFolderDlg, CTelvaPopupDlg)
ON_WM_TIMER()
ON_EN_CHANGE(IDC_ACCEPT_NAME, &CAcceptTeamFolderDlg::OnNameChange)
ON_MESSAGE(WM_ACCEPT_NAME_CHECKED, &CAcceptTeamFolderDlg::OnNameCheckResult)
ON_MESSAGE(WM_ACCEPT_CLOSE_WAIT, &CAcceptTeamFolderDlg::OnCloseWaitBox)
ON_BN_CLICKED(IDC_ACCEPT_CLOSE, &CAcceptTeamFolderDlg::OnCloseBox)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAcceptTeamFolderDlg::CAcceptTeamFolderDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_ACCEPT_TEAM_FOLDER, pParent) {}

// Joins the thread here too, in case the window was never destroyed through OnDestroy; without a
// thread the call returns at once.
CAcceptTeamFolderDlg::~CAcceptTeamFolderDlg() {
    StopCheckThread();
    m_fontTitle.DeleteObject();
    m_brWhite2.DeleteObject();
}

void CAcceptTeamFolderDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ACCEPT_NAME, m_editName);
    DDX_Control(pDX, IDC_ACCEPT_LOCAL_PATH, m_labelPath);
    DDX_Control(pDX, IDC_ACCEPT_WARNING, m_btnWarning);
    DDX_Control(pDX, IDC_ACCEPT_CLOSE, m_btnClose);
    DDX_Control(pDX, IDOK, m_btnAccept);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_ACCEPT_LINE, m_line);
}

// A wait of zero only polls. A thread that has ended but whose handle is still open counts as not
// checking.
BOOL CAcceptTeamFolderDlg::Checking() const {
    return m_hCheckThread && ::WaitForSingleObject(m_hCheckThread, 0) == WAIT_TIMEOUT;
}

BOOL CAcceptTeamFolderDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_brWhite2.CreateSolidBrush(RGB(255, 255, 255));
    MakeTahoma(m_fontTitle, 13);
    if (CWnd* title = GetDlgItem(IDC_ACCEPT_TITLE)) {
        title->SetFont(&m_fontTitle);
        CString caption;
        title->GetWindowText(caption);
        SetWindowText(caption);
    }
    // Setting the text raises a change notification. OnNameChange finds it equal to m_strName, so
    // a proposed name that is not empty starts no check until the user edits it.
    m_editName.SetWindowText(m_strName);
    m_btnWarning.SetImage(centreui::LoadIconAt(IDI_MESSAGE_BOX_WARNING, Scaled(16), Scaled(16)));
    m_btnWarning.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnWarning.m_bTransparent = TRUE;
    m_btnWarning.SetTooltip(TelvaLoadString(IDS_ACCEPT_NAME_EXISTS));
    m_btnWarning.ShowWindow(SW_HIDE);
    m_btnClose.SetImage(centreui::LoadIconAt(IDI_MESSAGE_BOX_CLOSE, Scaled(8), Scaled(8)), TRUE,
                        centreui::LoadIconAt(IDI_MESSAGE_BOX_CLOSE_HOT, Scaled(8), Scaled(8)));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    m_line.m_clrLine = RGB(221, 221, 221);
    UpdateLocalPathLabel();
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

// Also blocks Accept. It is enabled again only in OnNameCheckResult, when a check finds the name
// free.
void CAcceptTeamFolderDlg::ShowWarning(UINT textId) {
    m_unWarning = textId;
    m_btnWarning.SetTooltip(TelvaLoadString(textId));
    m_btnWarning.ShowWindow(SW_SHOW);
    m_btnAccept.EnableWindow(FALSE);
}

void CAcceptTeamFolderDlg::OnNameChange() {
    CString text;
    m_editName.GetWindowText(text);
    if (text.IsEmpty()) {
        KillTimer(ACCEPT_TIMER_NAME_CHECK);
        ShowWarning(IDS_ACCEPT_NAME_EMPTY);
        // The empty text is remembered too, so typing the former name again counts as a change and
        // is checked anew.
        m_strName = text;
    } else if (text != m_strName) {
        // Stopping the timer first starts the delay afresh for the new text, and leaves none
        // running if the name is refused below.
        KillTimer(ACCEPT_TIMER_NAME_CHECK);
        m_strName = text;
        // Names refused by rule are reported at once, without asking the NAS. For the others a
        // warning already on show stays until the check has answered.
        if (const UINT warning = sharingcentre::TeamFolderNameWarning(text, SpecialCharsSupported()))
            ShowWarning(warning);
        else
            SetTimer(ACCEPT_TIMER_NAME_CHECK, kCheckDelayMs, nullptr);
    }
    UpdateLocalPathLabel();
}

// Ends a running check and waits for it without a time limit. The thread sees the abort flag
// through its NAS call and before it posts.
void CAcceptTeamFolderDlg::StopCheckThread() {
    if (!m_hCheckThread)
        return;
    ::InterlockedExchange(&m_bCheckAbort, 1);
    ::WaitForSingleObject(m_hCheckThread, INFINITE);
    ::CloseHandle(m_hCheckThread);
    // The flag goes back to 0 only after the wait; cleared earlier, the thread could miss it. The
    // next check, and the accept that shares the flag, then start with it clear.
    m_hCheckThread = nullptr;
    ::InterlockedExchange(&m_bCheckAbort, 0);
}

// Runs the callback only if the session is still among the live ones. The stored pointer may be
// stale, so it is merely compared until the match is found. False means that the callback did not
// run.
bool CAcceptTeamFolderDlg::WithSession(const std::function<void(ISessionService*)>& use) const {
    ISessionService* const wanted = m_pSession;
    IMainWindowService* window = TelvaGetMainWindow();
    if (!wanted || !window)
        return false;
    // The callback is called from inside both queries, so the session is used only while they
    // last; pointers taken from it should not be kept beyond that.
    return window->AskConnections([&](IConnectionService* connection) {
        return connection && connection->AskSessions([&](ISessionService* session) {
                   if (session != wanted)
                       return FALSE;
                   use(session);
                   return TRUE;
               });
    }) != FALSE;
}

// Also FALSE when the session has gone or has no connection; such names then get the stricter
// check.
BOOL CAcceptTeamFolderDlg::SpecialCharsSupported() const {
    BOOL special = FALSE;
    WithSession([&](ISessionService* session) {
        IConnectionService* connection = session->GetConnection();
        special = connection && connection->IsSpecialCharFileEnabled();
    });
    return special;
}

// The name is appended to the result directly, so either path has to end with a separator.
CString CAcceptTeamFolderDlg::CheckBase(ISessionService* session) {
    const CString base = session->GetTeamFolderBasePath();
    return base.IsEmpty() ? session->GetNasSyncPath() : base;
}

void CAcceptTeamFolderDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != ACCEPT_TIMER_NAME_CHECK) {
        CTelvaPopupDlg::OnTimer(nIDEvent);
        return;
    }
    // A window timer repeats until it is killed; this makes it fire once per pause in typing.
    KillTimer(ACCEPT_TIMER_NAME_CHECK);
    // The old thread reads m_strCheckName and owns the handle, so it must have ended before both
    // are overwritten below.
    StopCheckThread();
    m_editName.GetWindowText(m_strCheckName);
    m_hCheckThread = ::CreateThread(
        nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(&NameCheckThreadProc), this, 0, nullptr);
}

UINT CAcceptTeamFolderDlg::NameCheckThreadProc(LPVOID dialog) {
    auto* self = static_cast<CAcceptTeamFolderDlg*>(dialog);
    BOOL present = FALSE;
    // Stays -1 if the session is gone, so the check then posts nothing.
    int r = -1;
    self->WithSession([&](ISessionService* session) {
        const CString full = CheckBase(session) + self->m_strCheckName;
        const SyncPathInfo* nas = session->GetDestPathInfo();
        // Three places can hold the name: the NAS folder, the pair's share list and the local
        // folder. The later two are asked only while the name still seems free.
        r = NorbIsPhyPathPresent(nas ? nas->hConnection : nullptr, nas ? nas->nPathType : 0, full, 1, 1,
                                 session->GetSlaveID(), &self->m_bCheckAbort, &present);
        if (!present)
            present = session->LookupShareItem(full, self->m_strShareID, 0) ? TRUE : FALSE;
        if (!present)
            present = sharingcentre::LocalNameTaken(session, self->m_strCheckName);
    });
    // If the NAS could not be asked, nothing is posted, whatever the other two lookups found: the
    // dialog keeps its state instead of calling the name free.
    if (r == 0 && !Set(&self->m_bCheckAbort)) {
        ++self->m_nChecksPosted;
        // Controls are changed only on the window's own thread, so the result travels as a
        // message: 1 for taken, 0 for free.
        self->PostMessage(WM_ACCEPT_NAME_CHECKED, 0, present ? 1 : 0);
    }
    return 0;
}

LRESULT CAcceptTeamFolderDlg::OnNameCheckResult(WPARAM, LPARAM lParam) {
    if (Set(&m_bCheckAbort))
        return 0;
    // OnOK posts the same message with 1 when the accept finds the name taken, so both ways end in
    // the same warning.
    if (lParam) {
        ShowWarning(IDS_ACCEPT_NAME_EXISTS);
    } else {
        m_unWarning = 0;
        m_btnWarning.ShowWindow(SW_HIDE);
        m_btnAccept.EnableWindow(TRUE);
    }
    return 0;
}

void CAcceptTeamFolderDlg::UpdateLocalPathLabel() {
    if (!m_labelPath.GetSafeHwnd())
        return;
    CString local;
    wchar_t separator = L'\\';
    if (!WithSession([&](ISessionService* session) {
            local = session->GetLocalSyncPath();
            const SyncPathInfo* record = session->GetMonitoredPathInfo();
            if (record && record->wPathSymbol)
                separator = record->wPathSymbol;
        }))
        return;
    CString text = local + m_strName;
    CClientDC dc(&m_labelPath);
    // The text has to be measured in the label's own font; a new device context would use the
    // system font and give another width.
    CFont* old = dc.SelectObject(m_labelPath.GetFont());
    CRect label;
    m_labelPath.GetClientRect(&label);
    // Too long a path keeps its first three characters, the sync folder's leaf and the name. With
    // the leaf "Sync", "D:\Data\Work\Sync\Docs" becomes "D:\Sync\Docs".
    if (dc.GetTextExtent(text).cx > label.Width())
        text = local.Left(3) + TelvaUtils::GetLeafName(local, separator) + L"\\" + m_strName;
    // The old font goes back before the device context is released, since the label's font must
    // not stay selected in it.
    dc.SelectObject(old);
    m_labelPath.SetText(text);
}

void CAcceptTeamFolderDlg::OnOK() {
    // No new check may start while the accept is running, as it would use the same abort flag.
    KillTimer(ACCEPT_TIMER_NAME_CHECK);
    CString name;
    m_editName.GetWindowText(name);
    if (name.IsEmpty()) {
        m_editName.SetFocus();
        ShowWarning(IDS_ACCEPT_NAME_EMPTY);
        return;
    }
    // A name refused as it was typed is refused here too, also when Accept was pressed at once.
    if (const UINT warning = sharingcentre::TeamFolderNameWarning(name, SpecialCharsSupported())) {
        m_editName.SetFocus();
        ShowWarning(warning);
        return;
    }
    StopCheckThread();
    m_strName = name;
    // Takes the text as shown, so this can be the shortened form and is not a path to open.
    m_strLocalPathText = m_labelPath.m_strText;
    AcceptTeamFolderParam param;
    param.pDialog = this;
    param.strName = name;
    // The accept runs while the pair and its connection are kept; a pair gone meanwhile
    // accepts nothing (the opener tells the failure).
    centreui::RunWorker(
        *this, [this, &param] { WithSession([&](ISessionService*) { AcceptTeamFolderThread(&param); }); }, 0,
        TelvaLoadString(IDS_WAITING), m_pWaitDlg);
    if (param.bSuccess) {
        m_bAccepted = 1;
        EndDialog(IDOK);
    } else if (param.bNameExists) {
        // The dialog stays open, so the user can choose another name.
        m_editName.SetFocus();
        PostMessage(WM_ACCEPT_NAME_CHECKED, 0, 1);
    } else {
        // Other failures close the dialog with IDOK as well. The caller has to look at
        // m_bAccepted, which is set only on success.
        EndDialog(IDOK);
    }
}

// Does the whole accept on the worker. OnOK calls it inside WithSession, which is why m_pSession
// can be used directly here.
UINT CAcceptTeamFolderDlg::AcceptTeamFolderThread(LPVOID parameter) {
    auto* param = static_cast<AcceptTeamFolderParam*>(parameter);
    CAcceptTeamFolderDlg* self = param->pDialog;
    ISessionService* session = self->m_pSession;
    IConnectionService* connection = session ? session->GetConnection() : nullptr;
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    LONG* abort = &self->m_bCheckAbort;
    if (!manager)
        return 0;
    CString name = param->strName;
    // A folder of the pair's own of that name stays the user's (also when Accept came before
    // the check): the name is taken, nothing is accepted.
    if (sharingcentre::LocalNameTaken(session, name)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CAcceptTeamFolderDlg::AcceptTeamFolderThread local folder(%s) exists",
                  session->GetLocalSyncPath() + name);
        param->bNameExists = 1;
        return 0;
    }
    // The name goes in as the user's wish and is read again afterwards, because the call may put
    // the NAS's own choice into it.
    const int r =
        manager->AcceptShare(session, self->m_nEventID, self->m_strNasID, self->m_strShareID, name, abort);
    if (r == ERROR_INVALID_NAME)
        param->bNameExists = 1;
    // The name the NAS gives back becomes a folder of the pair: one folder name only.
    if (r != 0 || name.IsEmpty() || sharingcentre::TeamFolderNameWarning(name, TRUE) != 0)
        return 0;
    // From here on the returned name counts; the paths, markers and notification below are built
    // from it.
    self->m_strName = name;
    const CString nasPath = session->GetNasSyncPath() + name;
    const SyncPathInfo* localRecord = session->GetMonitoredPathInfo();
    const SyncPathInfo* nasRecord = session->GetDestPathInfo();
    const SyncPathInfo* cacheRecord = session->GetDestCachePathInfo();
    CString localPath, cachePath;
    session->TranslateBackDir(localPath, nasPath, session->GetNasSyncPath().GetLength(),
                              localRecord ? localRecord->szConnectPath : L"", nullptr, 0);
    // The cache path is derived from the local path, so it needs that path as well as a cache
    // root. Otherwise it stays empty and no marker is written there.
    if (cacheRecord && cacheRecord->szConnectPath[0] && localRecord && !localPath.IsEmpty())
        session->TranslateBackDir(cachePath, localPath, static_cast<int>(wcslen(localRecord->szConnectPath)),
                                  cacheRecord->szConnectPath, cacheRecord->hConnection, 0);
    if (!cachePath.IsEmpty()) {
        // A failed marker is only logged: the share has been accepted by now, and the remaining
        // steps still have to run.
        const int w = TelvaUtils::WriteShareID(session, cachePath, cacheRecord, self->m_strShareID, abort);
        if (w != 0)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CAcceptTeamFolderDlg::AcceptTeamFolderThread WriteShareID(%s)(%s) Failed(%d)",
                      cachePath, self->m_strShareID, w);
    }
    if (self->m_pCenterPage)
        self->m_pCenterPage->ReloadItems();
    if (!nasPath.IsEmpty() && !Set(abort)) {
        // Waits until the accepted folder shows up on the NAS. A failed query ends the wait just
        // as a found folder does, and after five misses the steps below run anyway.
        for (int round = kPresenceRounds; round > 0; --round) {
            BOOL present = FALSE;
            const int p = NorbIsPathPresent(nasRecord ? nasRecord->hConnection : nullptr,
                                            nasRecord ? nasRecord->nPathType : 0, nasPath, 1, 1,
                                            self->m_strNasID, abort, &present);
            if (p != 0 || present)
                break;
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CAcceptTeamFolderDlg::AcceptTeamFolderThread NorbIsPathPresent(%s) path is not present "
                L"(retry=%d)",
                nasPath, round - 1);
            ::Sleep(1000);
            // Looks again after the sleep, so an abort during it does not cost another query.
            if (Set(abort))
                break;
        }
    }
    // Comes after the wait, so the NAS folder has had its time to appear before the local side is
    // marked as shared.
    TelvaUtils::WriteLocalShareInfo(session, localPath, self->m_strShareID, abort);
    session->RefreshTeamFolderMaxLog(name, abort);
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        window->PostFileNotification(IDS_TEAM_FOLDER_JOINED_TITLE, IDS_TEAM_FOLDER_JOINED,
                                     TelvaUtils::GetParentPath(localPath, L'\\'),
                                     TelvaUtils::GetLeafName(localPath, L'\\'), 1, 1);
        window->ForEachConnectionPath(localPath, 1, abort);
    }
    // Set last, once the steps above have run. An abort cuts the wait short but does not turn an
    // accepted share into a failure.
    param->bSuccess = 1;
    return 0;
}

LRESULT CAcceptTeamFolderDlg::OnCloseWaitBox(WPARAM, LPARAM) {
    // The wait box may have closed already; without a window there is nothing to end.
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

void CAcceptTeamFolderDlg::OnCloseBox() {
    CTelvaPopupDlg::OnCancel();
}

BOOL CAcceptTeamFolderDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    // TRUE tells Windows that the background is done, so it does not paint over the frame.
    return TRUE;
}

HBRUSH CAcceptTeamFolderDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The base class goes first, so the other controls keep its colours and only the path label is
    // changed.
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_ACCEPT_LOCAL_PATH) {
        pDC->SetBkColor(RGB(255, 255, 255));
        // Windows uses the brush after this handler has returned, so it has to be a member and not
        // a local object.
        return static_cast<HBRUSH>(m_brWhite2.GetSafeHandle());
    }
    return base;
}

void CAcceptTeamFolderDlg::OnDestroy() {
    // The join comes before the base class, while the members and the window the thread posts to
    // are still there.
    StopCheckThread();
    CTelvaPopupDlg::OnDestroy();
}
