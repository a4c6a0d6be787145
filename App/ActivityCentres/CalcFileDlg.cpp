/*
 * Counts the folders, files and bytes of a copy on a thread of its own, through a window that
 * receives the job's reports. InitInstance hands the thread's settings to the window, and creating
 * the window starts the job from OnInitDialog. OnJobProgress keeps the totals and, at the job's
 * end, posts WM_CALC_END, which destroys the window. PostNcDestroy then clears the thread's
 * pointer and posts WM_CALC_WINDOW_ENDED, on which the thread tells the listener and quits.
 */
#include "CalcFileDlg.h"

#include "ApplicationService.h"
#include "BackJob.h"
#include "BackManager.h"
#include "DpiScale.h"
#include "TelvaDebugLog.h"

#include "Gdi.h"
#include "Sync.h"
#include "User.h"

namespace {

constexpr DWORD kCountingJobFlags = 0x10205;

} // namespace

// ---------------------------------------------------------------------------------------
// The counting window

BEGIN_MESSAGE_MAP(CCalcFileDlg, CDialog)
ON_MESSAGE(WM_CALC_START, &CCalcFileDlg::OnStartCounting)
ON_MESSAGE(WM_JOB_PROGRESS, &CCalcFileDlg::OnJobProgress)
END_MESSAGE_MAP()

CCalcFileDlg::CCalcFileDlg(CWnd* pParent) : CDialog(IDD_CALC_FILE, pParent) {
    ::InitializeCriticalSection(&m_listenerLock);
}

CCalcFileDlg::~CCalcFileDlg() {
    ::DeleteCriticalSection(&m_listenerLock);
}

void CCalcFileDlg::SetListener(HWND listener) {
    ::EnterCriticalSection(&m_listenerLock);
    m_hListener = listener;
    ::LeaveCriticalSection(&m_listenerLock);
}

BOOL CCalcFileDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_CALC_FILE, TelvaReadScreenDpi());
    // Never seen: it only carries the counting job's reports.
    SetWindowPos(nullptr, -1000, -1000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    // Called directly rather than posted, so the job is asked for before Create returns; the
    // fields it reads must be set by then.
    OnStartCounting(0, 0);
    return TRUE;
}

LRESULT CCalcFileDlg::OnStartCounting(WPARAM, LPARAM) {
    IApplicationService* app = TelvaGetApp();
    CBackManager* manager = app ? app->GetBackManager() : nullptr;
    // No job: the window waits for a cancel.
    if (manager)
        manager->StartBackupJob(&m_pJob, m_pJobContext, m_hWnd, m_pSource, nullptr, m_pTarget,
                                kCountingJobFlags, 0, 0, CString(), m_pfnProgress);
    return 0;
}

LRESULT CCalcFileDlg::OnJobProgress(WPARAM wParam, LPARAM lParam) {
    // A report that comes while any of the four controls is missing is neither forwarded nor
    // counted.
    if (!GetDlgItem(IDC_CALC_STATUS) || !GetDlgItem(IDC_CALC_FOLDERS) || !GetDlgItem(IDC_CALC_FILES) ||
        !GetDlgItem(IDC_CALC_SIZE))
        return ERROR_INVALID_WINDOW_HANDLE;
    auto* record = reinterpret_cast<BackJobProgressRecord*>(lParam);
    if (!record)
        return 0;
    ::EnterCriticalSection(&m_listenerLock);
    // nForwarded is set before the send so that the listener sees it. The send returns once the
    // listener has handled the report, and the lock is held until then.
    if (m_hListener) {
        record->nForwarded = 1;
        ::SendMessageW(m_hListener, WM_JOB_PROGRESS, wParam, lParam);
    }
    ::LeaveCriticalSection(&m_listenerLock);
    const UINT code = static_cast<UINT>(wParam);
    if (code == NORB_JOB_END) {
        // Cleared so that a later OnCancel does not reach for a job that has ended. The window's
        // end is posted, not run here, so the window outlives this handler.
        m_pJob = nullptr;
        m_Result = {record->dwFolderCount, record->dwFileCount, record->llTotalBytes};
        if (m_bCancelRequested) {
            PostMessage(WM_CALC_END, 2);
        } else {
            PostMessage(WM_CALC_END, 1);
            m_bDone = TRUE;
        }
    } else if (code == NORB_COUNT_FILE_ENTER || code == NORB_COUNT_TOTALS) {
        m_Result = {record->dwFolderCount, record->dwFileCount, record->llTotalBytes};
    }
    return 0;
}

void CCalcFileDlg::OnCancel() {
    CDialog::OnCancel();
}

BEGIN_MESSAGE_MAP(CCalcFileModlessDlg, CCalcFileDlg)
ON_MESSAGE(WM_CALC_END, &CCalcFileModlessDlg::OnEnd)
END_MESSAGE_MAP()

LRESULT CCalcFileModlessDlg::EndWithResult(WPARAM wParam, LPARAM) {
    // Set before DestroyWindow, because PostNcDestroy posts it to the thread. The owner's record
    // is written for 1 alone; with 2 it keeps what it held.
    m_nResult = static_cast<int>(wParam);
    if (m_nResult == 1 && m_pOwnerResult)
        *m_pOwnerResult = m_Result;
    DestroyWindow();
    // DestroyWindow has led to PostNcDestroy, which deletes this object, so the parameter is
    // returned and no member is read.
    return static_cast<LRESULT>(wParam);
}

void CCalcFileModlessDlg::OnOK() {
    // Ends as complete with the totals counted so far. The base OnOK is not called: it would hide
    // a modeless dialog without destroying it.
    if (m_pOwnerResult)
        *m_pOwnerResult = m_Result;
    m_nResult = 1;
    DestroyWindow();
}

void CCalcFileModlessDlg::OnCancel() {
    if (m_bDone) {
        // The finish came first: counting is complete and ends as a success.
        PostMessage(WM_CALC_END, 1);
        return;
    }
    if (m_pJob) {
        // Set before the cancel goes out, so that the job's end report, however soon it comes,
        // ends the window with 2.
        m_bCancelRequested = TRUE;
        IApplicationService* app = TelvaGetApp();
        CBackManager* manager = app ? app->GetBackManager() : nullptr;
        if (manager) {
            // The job is touched under the manager's lock and after its map is seen to hold it;
            // the pointer alone does not prove the job still exists.
            CBackManager::MapLock lock(*manager);
            if (manager->m_FileJobMap.count(m_pJob))
                m_pJob->CancelEngineJob();
        }
        // The job's finish ends the window with 2.
        return;
    }
    // With no job there is no end report to wait for, so the window ends at once.
    m_nResult = 2;
    DestroyWindow();
}

void CCalcFileModlessDlg::PostNcDestroy() {
    // Cleared before the post: OnWindowEnded returns without quitting while the pointer is still
    // set.
    if (m_ppThreadWindow)
        m_ppThreadWindow->store(nullptr);
    if (m_pOwnerThread)
        ::PostThreadMessageW(m_pOwnerThread->m_nThreadID, WM_CALC_WINDOW_ENDED,
                             static_cast<WPARAM>(m_nResult), 0);
    delete this;
}

// ---------------------------------------------------------------------------------------
// The counting thread

IMPLEMENT_DYNCREATE(CalcThread, CWinThread)

BEGIN_MESSAGE_MAP(CalcThread, CWinThread)
ON_THREAD_MESSAGE(WM_CALC_CANCEL, &CalcThread::OnCancelCounting)
ON_THREAD_MESSAGE(WM_CALC_SET_LISTENER, &CalcThread::OnSetListener)
ON_THREAD_MESSAGE(WM_CALC_WINDOW_ENDED, &CalcThread::OnWindowEnded)
END_MESSAGE_MAP()

BOOL CalcThread::InitInstance() {
    // The job context and the progress callback may be null, these four may not. Returning FALSE
    // takes MFC straight to ExitInstance, which still posts the code 2 if there is an owner.
    if (!m_hOwner || !m_pCountResult || !m_pSource || !m_pTarget) {
        m_nExitCode = 2;
        ::PostQuitMessage(2);
        return FALSE;
    }
    auto* window = new CCalcFileModlessDlg;
    window->SetListener(m_hOwner);
    window->m_pSource = m_pSource;
    window->m_pTarget = m_pTarget;
    window->m_pfnProgress = m_pfnProgress;
    window->m_pOwnerThread = this;
    window->m_pOwnerResult = m_pCountResult;
    window->m_ppThreadWindow = &m_pWindow;
    window->m_pJobContext = m_pJobContext;
    m_pWindow = window;
    m_hListener = m_hOwner;
    if (!window->Create(IDD_CALC_FILE, nullptr)) {
        m_pWindow = nullptr;
        delete window;
        m_nExitCode = 2;
        ::PostQuitMessage(2);
        return FALSE;
    }
    window->ShowWindow(SW_SHOW);
    return TRUE;
}

int CalcThread::ExitInstance() {
    if (m_hOwner)
        ::PostMessageW(m_hOwner, WM_CALC_THREAD_EXIT, static_cast<WPARAM>(m_nExitCode), 0);
    // The base's return value is dropped, so the thread's exit code matches the one posted to the
    // owner.
    CWinThread::ExitInstance();
    return m_nExitCode;
}

void CalcThread::OnCancelCounting(WPARAM, LPARAM) {
    if (CCalcFileDlg* window = m_pWindow.load()) {
        // Runs the window's OnCancel before returning. The thread does not quit here, as the
        // window's end brings WM_CALC_WINDOW_ENDED later.
        window->SendMessage(WM_COMMAND, IDCANCEL, 0);
        return;
    }
    m_nExitCode = 2;
    ::PostQuitMessage(2);
}

void CalcThread::OnSetListener(WPARAM, LPARAM lParam) {
    if (CCalcFileDlg* window = m_pWindow.load()) {
        // Both copies change together: the window's receives the job's reports, the thread's
        // receives the final WM_CALC_ENDED.
        const HWND listener = lParam ? reinterpret_cast<HWND>(lParam) : m_hOwner;
        window->SetListener(listener);
        m_hListener = listener;
    }
}

void CalcThread::OnWindowEnded(WPARAM wParam, LPARAM) {
    m_nExitCode = static_cast<int>(wParam);
    if (m_pWindow.load())
        return;
    if (m_hListener)
        ::PostMessageW(m_hListener, WM_CALC_ENDED, wParam, 0);
    ::PostQuitMessage(m_nExitCode);
}
