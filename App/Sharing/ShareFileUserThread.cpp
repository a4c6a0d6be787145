/*
 * Runs the share-link dialog on a thread of its own and makes the threads that the shell's
 * requests need. The thread's start posts one message to itself, and its handler does the work in
 * a row: with a valid session it probes the NAS for the first picked item, then it sorts the item
 * lists by kind, publishes the dialog's address, shows the dialog and quits with its result.
 * m_lCancel and the published pointer are shared with the close request, the pointer under
 * m_dialogLock. The creators hand their threads back suspended, with the members already filled
 * in.
 */
#include "ShareFileUserThread.h"

#include "CameraImportThread.h"

#include "MainWindowService.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "ShareFileAndEmail.h"
#include "ShareFileMainDlg.h"
#include "ShareSettingsUpdate.h"
#include "ShareUserThread.h"
#include "SmartDeleteWarningDlg.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Files.h"
#include "Norb.h"
#include "Sync.h"
#include "Text.h"
#include "User.h"

#include <cstdio>
#include <cwchar>
#include <string>

IMPLEMENT_DYNCREATE(CShareFileUserThread, CWinThread)

BEGIN_MESSAGE_MAP(CShareFileUserThread, CWinThread)
ON_THREAD_MESSAGE(WM_SHARE_THREAD_CONTINUE, &CShareFileUserThread::OnShareInitContinue)
ON_THREAD_MESSAGE(TELVA_SHARE_THREAD_MSG_CLOSE, &CShareFileUserThread::OnCloseRequest)
END_MESSAGE_MAP()

CShareFileUserThread::CShareFileUserThread() {
    ::InitializeCriticalSection(&m_dialogLock);
}

CShareFileUserThread::~CShareFileUserThread() {
    ::DeleteCriticalSection(&m_dialogLock);
}

BOOL CShareFileUserThread::InitInstance() {
    if (!m_hMainWnd) {
        PostQuitMessage(2);
        return FALSE;
    }
    // Posted rather than called, so that InitInstance returns first and the work runs from the
    // thread's message loop, which PostQuitMessage can then end.
    PostThreadMessageW(m_nThreadID, WM_SHARE_THREAD_CONTINUE, 0, 0);
    return TRUE;
}

// The notice goes out while this thread is still finishing, so the receiver has to wait for the
// thread to end before it deletes the object; the thread id in lParam tells it which one.
int CShareFileUserThread::ExitInstance() {
    ::PostMessageW(m_hMainWnd, WM_TELVA_SHARE_FILE_USER_ENDED, 0, static_cast<LPARAM>(m_nThreadID));
    return CWinThread::ExitInstance();
}

CShareFileMainDlg* CShareFileUserThread::GetDialog() {
    ::EnterCriticalSection(&m_dialogLock);
    CShareFileMainDlg* dialog = m_pDialog;
    ::LeaveCriticalSection(&m_dialogLock);
    return dialog;
}

void CShareFileUserThread::OnCloseRequest(WPARAM, LPARAM) {
    ::InterlockedExchange(&m_lCancel, 1);
    ::EnterCriticalSection(&m_dialogLock);
    // The pointer is published before DoModal makes the window, so the handle may still be null;
    // then only the flag set above carries the request. Posting returns at once and keeps the lock
    // short.
    if (m_pDialog && m_pDialog->GetSafeHwnd())
        m_pDialog->PostMessage(WM_COMMAND, IDCANCEL);
    ::LeaveCriticalSection(&m_dialogLock);
}

namespace {

// Sorts the items into the dialog's list by what they are on the disk; an item without
// attributes is left out with its log line.
void SortItems(const std::vector<CString>& items, const CString& folder, ShareItemList& list, int& folders,
               int& files, LPCWSTR logFormat) {
    // The lists keep the order of the input, and the counters are added to, not reset. Of three
    // items, a folder, a file and one that is gone, the list gets two entries and each counter
    // rises by one.
    for (const CString& item : items) {
        const CString path = folder + item;
        const DWORD attributes = ::GetFileAttributesW(path);
        // Tested before the directory bit, because INVALID_FILE_ATTRIBUTES has every bit set and
        // would pass for a folder.
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            TELVA_LOG(TELVA_LOG_ERROR, logFormat, path);
            continue;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            list.Add(item, SHARE_ITEM_FOLDER);
            ++folders;
        } else {
            list.Add(item, SHARE_ITEM_FILE);
            ++files;
        }
    }
}

} // namespace

void CShareFileUserThread::OnShareInitContinue(WPARAM, LPARAM) {
    CShareFileMainDlg dialog;
    IMainWindowService* window = TelvaGetMainWindow();
    // If any of these is missing, both the NAS check and the sorting of the picked items are
    // skipped, and the dialog goes on with the filtered ones only.
    if (!m_Items.empty() && m_pSession && window && window->IsSessionValid(m_pSession)) {
        const CString first = m_strBaseFolder + m_Items.front();
        const DWORD attributes = ::GetFileAttributesW(first);
        const SyncPathInfo* local = m_pSession->GetMonitoredPathInfo();
        const SyncPathInfo* nas = m_pSession->GetDestPathInfo();
        CString nasPath;
        if (local && nas)
            m_pSession->TranslateBackDir(nasPath, first, static_cast<int>(wcslen(local->szConnectPath)),
                                         nas->szConnectPath, nas->hConnection, 0);
        IConnectionService* connection = m_pSession->GetConnection();
        HANDLE engine = connection ? connection->GetNasEngineConnection() : nullptr;
        HANDLE file = nullptr;
        const BOOL folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        const int opened = NorbOpenFile(nasPath, nas ? nas->nPathType : 0, 0, 7, OPEN_EXISTING, 0, engine,
                                        folder, FALSE, m_pSession->GetSlaveID(), &m_lCancel, &file);
        // The open only asks whether the item is there; the handle is closed at once, before any
        // of the returns below.
        if (file)
            NorbCloseFile(&file);
        if (m_lCancel) {
            PostQuitMessage(m_nExitCode);
            return;
        }
        // Only the first item is asked for, on behalf of the whole selection. Any error other than
        // these two lets the work go on to the dialog.
        if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) {
            // Not on the NAS yet: the name the NAS will give it.
            const int slash = nasPath.ReverseFind(L'/');
            // For /team/a.txt the last slash is at 5 and the name is a.txt. With no slash, as in
            // an empty nasPath, or one only at index 0, the leaf of the local item is used.
            const CString name =
                slash > 0 ? nasPath.Mid(slash + 1) : TelvaUtils::GetLeafName(m_Items.front(), L'\\');
            CString text;
            text.Format(TelvaLoadString(IDS_SHARE_STILL_SYNCING), name);
            TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST,
                                       nullptr);
            PostQuitMessage(m_nExitCode);
            return;
        }
        SortItems(m_Items, m_strBaseFolder, dialog.m_Items, dialog.m_nFolders, dialog.m_nFiles,
                  L"CShareFileUserThread::OnShareInitContinue ShareFile(%s) invalid attribute");
    }
    SortItems(m_FilteredItems, m_strBaseFolder, dialog.m_FilteredItems, dialog.m_nFilteredFolders,
              dialog.m_nFilteredFiles,
              L"CShareFileUserThread::OnShareInitContinue FilterFile(%s) invalid attribute");

    ::EnterCriticalSection(&m_dialogLock);
    // From here OnCloseRequest can reach the dialog. It is a local object, so the pointer has to
    // be cleared under the same lock before this method returns.
    m_pDialog = &dialog;
    ::LeaveCriticalSection(&m_dialogLock);

    CShareFileAndEmail mail(&dialog);
    CShareSettingsUpdate settings(&dialog);
    dialog.m_pSession = m_pSession;
    dialog.m_pDialogs = m_pDialogs;
    settings.m_pSession = m_pSession;
    // The pages are locals made after the dialog, so they outlive DoModal and are destroyed before
    // the dialog that points to them.
    dialog.m_Pages = {&mail, &settings};
    dialog.m_strBaseFolder = m_strBaseFolder;
    // A close asked before the dialog was published still closes it.
    if (m_lCancel)
        ::InterlockedExchange(&dialog.m_lClosing, 1);
    m_nExitCode = m_lCancel ? IDCANCEL : static_cast<int>(dialog.DoModal());

    ::EnterCriticalSection(&m_dialogLock);
    m_pDialog = nullptr;
    ::LeaveCriticalSection(&m_dialogLock);
    PostQuitMessage(m_nExitCode);
}

// ---- the program's windows of the shell's requests

CWinThread* CTelvaShellDialogs::NewShareUserThread(const CString& path, HWND mainWindow,
                                                   ISessionService* session) {
    auto* thread = static_cast<CShareUserThread*>(
        AfxBeginThread(RUNTIME_CLASS(CShareUserThread), THREAD_PRIORITY_NORMAL, 10000000, CREATE_SUSPENDED));
    if (!thread)
        return nullptr;
    // Has to be set while the thread is suspended: left on, the object would delete itself at its
    // end, and the caller could no longer join and delete it.
    thread->m_bAutoDelete = FALSE;
    thread->m_strPath = path;
    thread->m_hNotifyWnd = mainWindow;
    thread->m_pSession = session;
    thread->m_pDialogs = m_pDialogs;
    return thread;
}

CWinThread* CTelvaShellDialogs::NewShareFileUserThread(const std::vector<CString>& names,
                                                       const std::vector<CString>& second,
                                                       const CString& folder, HWND mainWindow,
                                                       ISessionService* session) {
    auto* thread = static_cast<CShareFileUserThread*>(AfxBeginThread(
        RUNTIME_CLASS(CShareFileUserThread), THREAD_PRIORITY_NORMAL, 10000000, CREATE_SUSPENDED));
    if (!thread)
        return nullptr;
    thread->m_bAutoDelete = FALSE;
    // Both vectors are copied, so the caller's may change or go away while the thread runs.
    thread->m_Items = names;
    thread->m_FilteredItems = second;
    thread->m_strBaseFolder = folder;
    thread->m_hMainWnd = mainWindow;
    thread->m_pSession = session;
    thread->m_pDialogs = m_pDialogs;
    return thread;
}

CWinThread* CTelvaShellDialogs::NewCameraImportThread(ISessionService* defaultSession, const CString& drive,
                                                      BOOL fromMenu, HWND mainWindow) {
    // No pair of the default folder: nothing is imported.
    if (!defaultSession)
        return nullptr;
    auto* thread = static_cast<CCameraImportThread*>(AfxBeginThread(
        RUNTIME_CLASS(CCameraImportThread), THREAD_PRIORITY_NORMAL, 20000000, CREATE_SUSPENDED));
    if (!thread)
        return nullptr;
    thread->m_bAutoDelete = FALSE;
    thread->m_hMainWnd = mainWindow;
    thread->m_pMainWindow = TelvaGetMainWindow();
    thread->m_strDrive = drive;
    thread->m_bDeviceImportRequest = fromMenu;
    thread->m_pImportSession = defaultSession;
    return thread;
}

BOOL CTelvaShellDialogs::RunSmartDeleteWarning(const CString& text) {
    // Without a person to answer, the reminder is answered as its close box answers it:
    // nothing ticked, so it comes again.
    if (m_pDialogs && !m_pDialogs->WaitsForPerson()) {
        CString line = L"Telva asked: " + text + L" - answered: OK, reminded again next time (no display)";
        // Line breaks become blanks so that the question and its answer stay on one line; a CR LF
        // pair leaves two blanks.
        line.Replace(L"\r", L" ");
        line.Replace(L"\n", L" ");
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaShellDialogs: %s", line.GetString());
        const std::string out = win32::WideToUtf8(line.GetString()) + "\n";
        fputs(out.c_str(), stderr);
        fflush(stderr);
        return FALSE;
    }
    SmartDeleteWarningDlg dialog(nullptr);
    dialog.m_strMessage = text;
    dialog.DoModal();
    return dialog.m_bDoNotRemind;
}
