// CWinThread and CWinApp: threads with a message loop of their own (Run, PumpMessage,
// OnIdle, PreTranslateMessage, ON_THREAD_MESSAGE handlers), worker threads started by
// AfxBeginThread, and the application object whose InitInstance, Run and ExitInstance
// AfxWinMain calls. The loop waits for messages without polling: a thread with nothing to
// do sleeps in GetMessage.
#pragma once

#include "Wnd.h"

typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    ~CWinThread() override;

    CWnd* m_pMainWnd = nullptr;
    CWnd* m_pActiveWnd = nullptr;
    BOOL m_bAutoDelete = TRUE;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    MSG m_msgCur{};
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;
    operator HANDLE() const { return m_hThread; }

    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                      LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
    BOOL SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
    int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
    }

    virtual CWnd* GetMainWnd();
    virtual BOOL InitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // FALSE when the loop is to end (WM_QUIT, or GetMessage failed).
    virtual BOOL PumpMessage();
    // Called while the queue is empty, with the count of calls since the last message;
    // TRUE asks for more idle time. Count 1 and above delete the thread's temporary objects.
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual int ExitInstance();
    virtual void Delete();

    // The thread routine of every CWinThread.
    static DWORD WINAPI ThreadEntry(LPVOID pThread);

protected:
    // ON_THREAD_MESSAGE entries of the message map, for messages posted to the thread.
    BOOL DispatchThreadMessageEx(MSG* pMsg);
    DECLARE_MESSAGE_MAP()

private:
    MSG m_msgLast{};
};

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    LPCWSTR m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCWSTR m_pszExeName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName = nullptr;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG lCount) override;

    HICON LoadIcon(UINT nIDResource) const;
    HICON LoadIcon(LPCWSTR lpszResourceName) const;
    HICON LoadStandardIcon(LPCWSTR lpszIconName) const { return ::LoadIconW(nullptr, lpszIconName); }
    HCURSOR LoadCursor(UINT nIDResource) const;
    HCURSOR LoadCursor(LPCWSTR lpszResourceName) const;
    HCURSOR LoadStandardCursor(LPCWSTR lpszCursorName) const {
        return ::LoadCursorW(nullptr, lpszCursorName);
    }
    void SetRegistryKey(LPCWSTR lpszRegistryKey);

    // The framework's command handlers (ID_HELP and its kin): there is no help system.
    afx_msg void OnHelp() {}
    afx_msg void OnHelpFinder() {}
    afx_msg void OnHelpIndex() {}

protected:
    DECLARE_MESSAGE_MAP()

private:
    CString m_appName;
    CString m_exeName;
    CString m_registryKey;
};

#define ID_HELP_INDEX 0xE142
#define ID_HELP_FINDER 0xE143
#define ID_HELP_USING 0xE144
#define ID_CONTEXT_HELP 0xE145
#define ID_HELP 0xE146
#define ID_DEFAULT_HELP 0xE147

CWinApp* AfxGetApp();
// The thread object of the calling thread (the application for its own thread), or null.
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// Where resources are looked for first (a satellite language file, for one); null sets the
// program's own module back.
void AfxSetResourceHandle(HINSTANCE hInstResource);
// The module whose resources hold lpszName of lpszType: the resource handle's, else the
// program's.
HINSTANCE AfxFindResourceHandle(LPCWSTR lpszName, LPCWSTR lpszType);

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// One message of the calling thread's loop: GetMessage, PreTranslateMessage,
// TranslateMessage, DispatchMessage. FALSE on WM_QUIT.
BOOL AfxPumpMessage();
void AfxPostQuitMessage(int nExitCode);
BOOL AfxIsIdleMessage(MSG* pMsg);
// What CWinThread::PreTranslateMessage does for a thread without a thread object.
BOOL AfxPreTranslateMessage(MSG* pMsg);

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

BOOL AfxLoadString(UINT nIDS, CString& rString);
// A message box owned by the main window, with the application's name as caption.
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
// The window container of OLE controls: nothing to set up here.
inline void AfxEnableControlContainer() {}
// The socket layer of a thread: this platform's sockets need no start-up, so it is ready
// on every thread (the Winsock record, when given, is left as it is).
inline BOOL AfxSocketInit(void* = nullptr) {
    return TRUE;
}
