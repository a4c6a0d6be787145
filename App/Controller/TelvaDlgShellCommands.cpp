// What the shell's commands end in on the controller: the sharing dialogs' and the camera
// import's threads, the smart-delete operations on a path, the smart-delete warning and the
// NAS's recycle bin. The message handlers run on the controller's thread; the starters on
// their caller's (a pipe worker for the shell's requests).
#include "TelvaDlg.h"

#include "CameraImportThread.h"
#include "CopyDlg.h"

#include "ConfigKey.h"
#include "DialogLock.h"
#include "InstanceThread.h"
#include "ShellDialogService.h"
#include "ShellRequestText.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "TrayPopupDialog.h"

#include "Win32.h"

#include <memory>

namespace {

// How long a start waits for the share thread it replaces.
constexpr int kReplaceWaitRounds = 30000;

// Takes a heap text a poster made with new[]; it is freed with the holder.
std::unique_ptr<WCHAR[]> TakeText(LPARAM lParam) {
    return std::unique_ptr<WCHAR[]>(reinterpret_cast<WCHAR*>(lParam));
}

// Brings the calling thread's main window forward, as a started dialog is about to show.
void RaiseCallersWindow() {
    CWinThread* thread = AfxGetThread();
    CWnd* main = thread ? thread->GetMainWnd() : nullptr;
    ::SetForegroundWindow(main ? main->GetSafeHwnd() : nullptr);
}

// Sets the flag for a scope, and clears it after.
class BusyFlag {
public:
    explicit BusyFlag(std::atomic<BOOL>& flag) : m_flag(flag) { m_flag = TRUE; }
    ~BusyFlag() { m_flag = FALSE; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    std::atomic<BOOL>& m_flag;
};

// Stores a new suspended thread and runs it.
void Launch(std::atomic<CWinThread*>& member, CWinThread* thread) {
    if (!thread)
        return;
    thread->m_bAutoDelete = FALSE;
    member = thread;
    RaiseCallersWindow();
    thread->ResumeThread();
}

// The end of a thread the controller started: joined, deleted, forgotten. An end message
// that names another thread (one already joined when its message came late) is no end of
// the one that runs now.
void JoinThread(std::atomic<CWinThread*>& member, WPARAM exitCode, DWORD threadId = 0) {
    CWinThread* running = member.load();
    if (!running || (threadId != 0 && running->m_nThreadID != threadId))
        return;
    CWinThread* thread = member.exchange(nullptr);
    if (!thread)
        return;
    if (thread->m_hThread) {
        if (WaitForSingleObject(thread->m_hThread, INFINITE) != WAIT_OBJECT_0)
            TerminateThread(thread->m_hThread, static_cast<DWORD>(exitCode));
        CloseHandle(thread->m_hThread);
        thread->m_hThread = nullptr;
    }
    delete thread;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The dialogs' threads

void CTelvaDlg::ShowShareDialogForPath(const CString& path) {
    if (m_bShareBusy || path.IsEmpty())
        return;
    BusyFlag busy(m_bShareBusy);
    if (CWinThread* running = m_pShareUserUIThread.load()) {
        // One share dialog at a time: the open one closes for the new one; on the main
        // thread its end message is handled within this loop.
        // A thread that has only just started may have no message queue yet: the request
        // is made again until it is taken.
        BOOL asked = FALSE;
        for (int round = 0; m_pShareUserUIThread.load() && round < kReplaceWaitRounds; ++round) {
            if (!asked)
                asked = running->PostThreadMessage(TELVA_SHARE_THREAD_MSG_CLOSE, 0, 0);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(1);
        }
        if (m_pShareUserUIThread.load())
            return;
    }
    IShellDialogService* dialogs = TelvaGetShellDialogs();
    if (!dialogs)
        return;
    ISessionService* session = FindSessionByPath(path);
    m_pShareUserConnection = session ? session->GetConnection() : nullptr;
    Launch(m_pShareUserUIThread, dialogs->NewShareUserThread(path, GetSafeHwnd(), session));
}

void CTelvaDlg::ShowShareLinkDialogForPath(const CString& path) {
    if (m_bShareLinkBusy || m_pShareFileUserUIThread.load() || path.IsEmpty())
        return;
    const int slash = path.ReverseFind(L'\\');
    if (slash < 0)
        return;
    BusyFlag busy(m_bShareLinkBusy);
    // The folder keeps its backslash: a file at the top of a drive is in "C:\".
    const CString folder = path.Left(slash + 1);
    const CString name = path.Mid(slash + 1);
    IShellDialogService* dialogs = TelvaGetShellDialogs();
    if (folder.IsEmpty() || name.IsEmpty() || !dialogs)
        return;
    ISessionService* session = FindSessionByPath(folder);
    m_pShareFileUserConnection = session ? session->GetConnection() : nullptr;
    Launch(m_pShareFileUserUIThread,
           dialogs->NewShareFileUserThread({name}, {}, folder, GetSafeHwnd(), session));
}

void CTelvaDlg::ShowCameraImport(const CString& drive, int fromMenu) {
    if ((!m_CurrentSettings.bEnableCameraImport && !fromMenu) || m_bCameraBusy)
        return;
    if (m_pCameraImportUIThread.load()) {
        RaiseCallersWindow();
        return;
    }
    BusyFlag busy(m_bCameraBusy);
    IShellDialogService* dialogs = TelvaGetShellDialogs();
    if (!dialogs)
        return;
    ISessionService* session = FindDefaultFolderSession();
    m_pCameraImportConnection = session ? session->GetConnection() : nullptr;
    Launch(m_pCameraImportUIThread, dialogs->NewCameraImportThread(session, drive, fromMenu, GetSafeHwnd()));
}

LRESULT CTelvaDlg::OnShareFileRequest(WPARAM, LPARAM lParam) {
    const auto owned = TakeText(lParam);
    if (!owned)
        return 0;
    const ShellShareList list = ParseShellShareList(CString(owned.get()));
    if (list.nCount > 999) {
        TelvaUtils::ShowMessageBox(TelvaLoadString(IDS_SHARE_LINK_TOO_MANY), IDS_STATUS_WARNING, 0x50030,
                                   nullptr);
        return 0;
    }
    const CString& folder = list.strFolder;
    if (folder.IsEmpty() || list.names.empty())
        return 0;
    ISessionService* session = FindSessionByPath(folder);
    IConnectionService* connection = session ? session->GetConnection() : nullptr;
    int multiPath = 0;
    if (!connection || !connection->PipeQueryPathState1(folder, &multiPath) || !multiPath)
        return 0;
    if (session->CheckShareReady() != 0 || m_bShareLinkBusy || m_pShareFileUserUIThread.load())
        return 0;
    IShellDialogService* dialogs = TelvaGetShellDialogs();
    if (!dialogs)
        return 0;
    BusyFlag busy(m_bShareLinkBusy);
    m_pShareFileUserConnection = connection;
    Launch(m_pShareFileUserUIThread,
           dialogs->NewShareFileUserThread(list.names, list.others, folder, GetSafeHwnd(), session));
    return 0;
}

LRESULT CTelvaDlg::OnHelperThreadFinished(WPARAM wParam, LPARAM) {
    {
        std::lock_guard guard(m_copyWindowLock);
        m_hActiveCopyWindow = nullptr;
    }
    JoinThread(m_pCameraImportUIThread, wParam);
    return 0;
}

LRESULT CTelvaDlg::OnShowCopyWindow(WPARAM, LPARAM lParam) {
    auto* window = reinterpret_cast<CCopyModelessDlg*>(lParam);
    if (!window)
        return 0;
    if (window->Create(IDD_COPY_PROGRESS, nullptr)) {
        window->ShowWindow(SW_SHOW);
        return 0;
    }
    // The worker counts on every copy window telling it it has gone.
    if (window->m_pWindowOwner)
        window->m_pWindowOwner->CopyWindowGone(window);
    if (window->m_pJobContext)
        ::PostThreadMessageW(window->m_pJobContext->m_nThreadID, WM_COPY_WINDOW_CLOSED, 0,
                             COPY_RESULT_CANCELLED);
    delete window;
    return 0;
}

LRESULT CTelvaDlg::OnActiveCopyWindow(WPARAM wParam, LPARAM lParam) {
    std::lock_guard guard(m_copyWindowLock);
    auto* window = reinterpret_cast<CWnd*>(lParam);
    m_hActiveCopyWindow = wParam && window ? window->GetSafeHwnd() : nullptr;
    return 0;
}

LRESULT CTelvaDlg::OnShareThreadFinished(WPARAM wParam, LPARAM lParam) {
    JoinThread(m_pShareUserUIThread, wParam, static_cast<DWORD>(lParam));
    return 0;
}

LRESULT CTelvaDlg::OnShareLinkThreadFinished(WPARAM wParam, LPARAM lParam) {
    JoinThread(m_pShareFileUserUIThread, wParam, static_cast<DWORD>(lParam));
    return 0;
}

void CTelvaDlg::CloseShareLinkThread(IConnectionService* connection, LPCWSTR operation) {
    // The import worker copies into its pair through the connection and ends once its copy
    // windows, which live on this thread, have ended with the cancel.
    const struct {
        std::atomic<CWinThread*>& thread;
        std::atomic<IConnectionService*>& owner;
        UINT message;
        LPCWSTR name;
    } threads[] = {
        {m_pCameraImportUIThread, m_pCameraImportConnection, WM_TELVA_CLOSE_CAMERA_IMPORT, L"CameraImportThread"},
        {m_pShareFileUserUIThread, m_pShareFileUserConnection, TELVA_SHARE_THREAD_MSG_CLOSE, L"ShareFileUserThread"},
        {m_pShareUserUIThread, m_pShareUserConnection, TELVA_SHARE_THREAD_MSG_CLOSE, L"ShareUserThread"}};
    for (const auto& share : threads) {
        CWinThread* running = share.thread.load();
        if (!running || (connection && share.owner.load() != connection))
            continue;
        // The dialog and its requests use the pair and its connection: both stay until the
        // thread has ended.
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::%s(Close %s)", operation, share.name);
        // A thread that has only just started may have no message queue yet: the request is
        // made again until it is taken. Its end message joins it; a thread that ended without
        // that message being handled (the window going) is joined here.
        BOOL asked = FALSE;
        while (share.thread.load() == running) {
            if (!asked)
                asked = running->PostThreadMessage(share.message, 0, 0);
            MSG msg;
            while (share.thread.load() == running && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (share.thread.load() == running && running->m_hThread &&
                WaitForSingleObject(running->m_hThread, 1) == WAIT_OBJECT_0)
                JoinThread(share.thread, 0);
        }
    }
}

LRESULT CTelvaDlg::OnWatchDogEnded(WPARAM wParam, LPARAM lParam) {
    {
        ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections())
            if (ISessionService* session = connection->GetSessionByID(static_cast<UINT32>(lParam))) {
                session->OnWatchDogEnded(wParam);
                break;
            }
    }
    m_bWatchDogRunning = FALSE;
    if (m_hSyncNowEvent) {
        ResetEvent(m_hSyncNowEvent);
        SetEvent(m_hSyncNowEvent);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// The smart-delete operations on a path

LRESULT CTelvaDlg::OnDeleteArchived(WPARAM, LPARAM lParam) {
    const auto owned = TakeText(lParam);
    const CString path = owned ? CString(owned.get()) : CString();
    if (path.IsEmpty())
        return 0;
    if (ISessionService* session = FindSessionByPath(path))
        session->DeleteArchivedPath(path, CString(), FALSE);
    return 0;
}

LRESULT CTelvaDlg::OnRestoreArchived(WPARAM, LPARAM lParam) {
    const auto owned = TakeText(lParam);
    const CString path = owned ? CString(owned.get()) : CString();
    if (path.IsEmpty())
        return 0;
    // The shell restores folders only.
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    if (ISessionService* session = FindSessionByPath(path))
        session->RestoreArchivedPath(path, CString(), FALSE);
    return 0;
}

LRESULT CTelvaDlg::OnShellPathCommand(WPARAM wParam, LPARAM lParam) {
    const auto owned = TakeText(lParam);
    const CString path = owned ? CString(owned.get()) : CString();
    if (path.IsEmpty())
        return 0;
    if (ISessionService* session = FindSessionByPath(path))
        session->HandleShellPathCommand(static_cast<int>(wParam), path);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The smart-delete warning and the NAS's recycle bin

LRESULT CTelvaDlg::OnShowSmartDeleteWarningMsg(WPARAM wParam, LPARAM) {
    if (m_bSmartWarningShowing.exchange(TRUE))
        return 0;
    IShellDialogService* dialogs = TelvaGetShellDialogs();
    if (wParam == 0 && m_Globals.dwNotShowSmartWarningMsg == 0 && dialogs) {
        ++m_nOpenModalCount;
        const BOOL doNotRemind = dialogs->RunSmartDeleteWarning(TelvaLoadString(IDS_SMART_DELETE_WARNING));
        --m_nOpenModalCount;
        if (doNotRemind) {
            m_Globals.dwNotShowSmartWarningMsg = 1;
            CConfigKey key;
            if (!OpenSettingsKey(key, L"") || key.SetDword(L"NotShowSmartWarningMsg", 1) != ERROR_SUCCESS)
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnShowSmartDeleteWarningMsg RegSetValueEx "
                                           L"TELVA_NOT_SHOW_SMART_WARNING_MSG(Failed)");
        }
    }
    m_bSmartWarningShowing = FALSE;
    return 0;
}

CString CTelvaDlg::GetNasRecycleBinAddress(IConnectionService* connection) {
    // The program's own folder needs the NAS's web session; the main page's button picks
    // the folder by the same version rule, so both open the same recycle bin.
    const CString folder = HasNasWebSession(connection, connection->GetStopFlag())
                               ? NasRecycleBinFolder(connection->GetNasFirmwareVersion())
                               : CString(L"@Recycle");
    return BuildWebFileManagerUrl(connection->GetNasAddress(), folder);
}

LRESULT CTelvaDlg::OpenNasRecycleBin(WPARAM, LPARAM lParam) {
    auto* connection = reinterpret_cast<IConnectionService*>(lParam);
    if (!connection || !IsConnectionValid(connection))
        return 0;
    // Only a web address goes to the shell, which would run any other kind.
    const CString address = GetNasRecycleBinAddress(connection);
    if (address.IsEmpty())
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OpenNasRecycleBin not a web address(%s)",
                  connection->GetNasAddress().GetString());
    else
        ::ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}
