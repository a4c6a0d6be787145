// The counting pass beside a copy: CalcThread, a user-interface thread, makes an unseen
// window (dialog 188, off the screen) that runs a counting job of the application's job
// manager over the copy's source and target. Every engine report of that job is forwarded
// at once to a listener window (the copy window), and the window keeps the counted folder,
// file and byte totals. When counting ends the window hands the totals to its owner and
// goes; the thread tells the listener the result (WM_USER+2114) and ends, telling the owner
// its exit code (WM_USER+2113). The starter deletes the thread object.
#pragma once

#include "DialogFontScaler.h"

#include "Afx.h"
#include "Dialog.h"
#include "Norb.h"

#include <atomic>

class CBackJob;

#include "CopyResource.h"

// The engine's report of a job, sent to its window (wParam the code, lParam the job's
// BackJobProgressRecord).
#define WM_JOB_PROGRESS (WM_USER + 1100)
// To the counting thread: cancel; the listener (lParam, 0 the owner); the window has gone.
#define WM_CALC_CANCEL (WM_USER + 3001)
#define WM_CALC_SET_LISTENER (WM_USER + 3002)
#define WM_CALC_WINDOW_ENDED (WM_USER + 3004)
// To the listener: counting ended (wParam 1 complete, 2 cancelled or not started); to the
// owner: the thread's exit (wParam its exit code).
#define WM_CALC_ENDED (WM_USER + 2114)
#define WM_CALC_THREAD_EXIT (WM_USER + 2113)
// The counting window to itself: end with wParam; start the counting job.
#define WM_CALC_END (WM_USER + 2112)
#define WM_CALC_START (WM_USER + 2200)

// The totals a counting pass found, written into the owner's record on success.
struct CalcCountResult {
    DWORD dwFolders = 0;
    DWORD dwFiles = 0;
    LONGLONG llBytes = 0;
};

class CalcThread;

class CCalcFileDlg : public CDialog {
public:
    explicit CCalcFileDlg(CWnd* pParent = nullptr);
    ~CCalcFileDlg() override;

    // Copied from the thread before the window is made.
    void* m_pJobContext = nullptr;
    const SyncPathInfo* m_pSource = nullptr;
    const SyncPathInfo* m_pTarget = nullptr;
    NorbProgressProc m_pfnProgress = nullptr;
    CalcCountResult* m_pOwnerResult = nullptr;
    CalcThread* m_pOwnerThread = nullptr;
    std::atomic<CCalcFileDlg*>* m_ppThreadWindow = nullptr;

    CBackJob* m_pJob = nullptr;
    BOOL m_bCancelRequested = FALSE;
    BOOL m_bDone = FALSE;
    CalcCountResult m_Result;
    int m_nResult = 2; // 1 complete, 2 cancelled

    // The listener, under the window's lock (the thread changes it).
    void SetListener(HWND listener);

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;

    afx_msg LRESULT OnStartCounting(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnJobProgress(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    CRITICAL_SECTION m_listenerLock;
    HWND m_hListener = nullptr;
    DialogFontScaler m_fontScaler;
};

class CCalcFileModlessDlg : public CCalcFileDlg {
public:
    using CCalcFileDlg::CCalcFileDlg;

protected:
    void PostNcDestroy() override;
    void OnOK() override;
    void OnCancel() override;
    virtual LRESULT EndWithResult(WPARAM wParam, LPARAM lParam);

    afx_msg LRESULT OnEnd(WPARAM wParam, LPARAM lParam) { return EndWithResult(wParam, lParam); }
    DECLARE_MESSAGE_MAP()
};

class CalcThread : public CWinThread {
    DECLARE_DYNCREATE(CalcThread)
public:
    CalcThread() = default;

    // Set by the starter before the thread runs.
    void* m_pJobContext = nullptr;
    const SyncPathInfo* m_pSource = nullptr;
    const SyncPathInfo* m_pTarget = nullptr;
    HWND m_hOwner = nullptr;
    CalcCountResult* m_pCountResult = nullptr;
    NorbProgressProc m_pfnProgress = nullptr;

    std::atomic<CCalcFileDlg*> m_pWindow{nullptr};
    HWND m_hListener = nullptr;
    int m_nExitCode = 2;

    BOOL InitInstance() override;
    int ExitInstance() override;

protected:
    afx_msg void OnCancelCounting(WPARAM wParam, LPARAM lParam);
    afx_msg void OnSetListener(WPARAM wParam, LPARAM lParam);
    afx_msg void OnWindowEnded(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
