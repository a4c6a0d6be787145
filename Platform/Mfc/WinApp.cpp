/*
 * Runs the program's threads and their message loops. A CWinApp registers itself on construction;
 * AfxWinMain finds it, fills in its start-up fields, then calls InitApplication, InitInstance and
 * Run. Other threads come from AfxBeginThread and enter through ThreadEntry, which runs either a
 * plain routine or InitInstance and Run. Each records its object in afx::State().thread, from
 * which the Afx functions find the caller's thread, with g_app as the process-wide fallback.
 * Resource lookups try the handle set by AfxSetResourceHandle, then the program's own module.
 */
#include "WinApp.h"

#include "AfxInternal.h"
#include "UserShell.h"
#include "UserTestDriver.h"

#include <atomic>
#include <string>

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

namespace {

// Atomic because worker threads read it through AfxGetApp while the application's thread sets or
// clears it.
std::atomic<CWinApp*> g_app{nullptr};
// Null means no separate resource module is set, and lookups go to the program's own.
std::atomic<HINSTANCE> g_resourceHandle{nullptr};

// What the idle test of a thread without a thread object remembers.
thread_local POINT t_lastCursor{-1, -1};
thread_local UINT t_lastMouseMessage = 0;

bool IdleMessage(const MSG* msg, POINT& lastCursor, UINT& lastMessage) {
    // A mouse move that did not move, a paint or a caret blink does not end the idle time.
    if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
        // All three must match: a second WM_MOUSEMOVE at (10, 20) is ignored, but a WM_NCMOUSEMOVE
        // at the same point counts, since the message differs.
        if (lastCursor.x == msg->pt.x && lastCursor.y == msg->pt.y && msg->message == lastMessage)
            return false;
        lastCursor = msg->pt;
        lastMessage = msg->message;
        return true;
    }
    return msg->message != WM_PAINT && msg->message != 0x0118;
}

} // namespace

// ---- CWinThread ----

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

// Closing the handle does not stop the thread. With m_bAutoDelete set, this runs as the thread
// ends, so code that wants to wait on m_hThread must clear that flag before the thread starts.
CWinThread::~CWinThread() {
    if (m_hThread)
        CloseHandle(m_hThread);
    if (afx::State().thread == this)
        afx::State().thread = nullptr;
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    // Always made suspended: the thread reads this object, which is complete only when
    // CreateThread has stored the handle and the id.
    m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, &ThreadEntry, this,
                               dwCreateFlags | CREATE_SUSPENDED, &m_nThreadID);
    if (!m_hThread)
        return FALSE;
    // Once resumed, the thread may finish and delete this object at any moment, so no member is
    // touched afterwards.
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        ::ResumeThread(m_hThread);
    return TRUE;
}

DWORD WINAPI CWinThread::ThreadEntry(LPVOID pThread) {
    auto* thread = static_cast<CWinThread*>(pThread);
    // Recorded first, so that AfxGetThread and AfxGetMainWnd already work inside the routine or
    // InitInstance.
    afx::State().thread = thread;
    // A worker's main window is the application's, as MFC gives it.
    if (thread->m_pfnThreadProc && !thread->m_pMainWnd) {
        if (CWinApp* app = AfxGetApp())
            thread->m_pMainWnd = app->m_pMainWnd;
    }
    DWORD result;
    // A routine marks a worker thread, which gets no message loop. Otherwise InitInstance decides:
    // FALSE goes straight to ExitInstance, TRUE enters Run, which calls ExitInstance itself.
    if (thread->m_pfnThreadProc)
        result = thread->m_pfnThreadProc(thread->m_pThreadParams);
    else if (!thread->InitInstance())
        result = static_cast<DWORD>(thread->ExitInstance());
    else
        result = static_cast<DWORD>(thread->Run());
    // The order matters: the object is unregistered and temporary objects are dropped while it
    // still exists. Delete may then free it, which is why the result is kept in a local variable.
    afx::State().thread = nullptr;
    AfxDeleteTempObjects();
    thread->Delete();
    return result;
}

CWnd* CWinThread::GetMainWnd() {
    // An active window, when set, takes precedence over the main window.
    return m_pActiveWnd ? m_pActiveWnd : m_pMainWnd;
}

BOOL CWinThread::InitInstance() {
    return FALSE; // a user-interface thread's class says what it does
}

int CWinThread::Run() {
    // Starts true so that idle work is done the first time the queue is empty, before any message
    // has come.
    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        // With the base OnIdle, call 0 answers TRUE and call 1 FALSE; idle then goes false and
        // PumpMessage sleeps until a message arrives.
        while (idle && !::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                idle = false;
        }
        // Drains the queue without idle work in between. Only a message that IsIdleMessage accepts
        // restarts the idle count, so a lone repaint sends the loop back to sleep.
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    // A message without a window was posted to the thread itself, so it is offered to the thread's
    // message map first.
    if (!pMsg->hwnd && DispatchThreadMessageEx(pMsg))
        return TRUE;
    CWnd* main = AfxGetMainWnd();
    if (CWnd::WalkPreTranslateTree(AfxSafeHwnd(main), pMsg))
        return TRUE;
    if (main && pMsg->hwnd) {
        CWnd* wnd = CWnd::FromHandle(pMsg->hwnd);
        // A message for a window outside the main window's family did not pass the main window in
        // the walk above, so it is offered here, for instance for its accelerator keys.
        if (wnd->GetTopLevelParent() != main)
            return main->PreTranslateMessage(pMsg);
    }
    return FALSE;
}

BOOL CWinThread::PumpMessage() {
    BOOL r = ::GetMessageW(&m_msgCur, nullptr, 0, 0);
    // GetMessage answers 0 for WM_QUIT and -1 on an error, so a plain truth test would take the
    // error for a message.
    if (r == 0 || r == -1)
        return FALSE;
    // WM_KICKIDLE is taken from the queue but not dispatched. A TRUE from PreTranslateMessage
    // means the message is already handled.
    if (m_msgCur.message != WM_KICKIDLE && !PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::OnIdle(LONG lCount) {
    if (lCount <= 0)
        return TRUE;
    // Wrappers that FromHandle made for the moment go here, so such pointers must not be kept from
    // one message to the next.
    AfxDeleteTempObjects();
    return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
    static_assert(sizeof(m_msgLast.pt) == sizeof(POINT));
    // Only the pt and message fields of m_msgLast are used; they hold the last mouse move that
    // counted.
    return IdleMessage(pMsg, m_msgLast.pt, m_msgLast.message);
}

int CWinThread::ExitInstance() {
    // After WM_QUIT, wParam is the code given to PostQuitMessage. If no message was ever read, the
    // zeroed m_msgCur gives 0.
    return static_cast<int>(m_msgCur.wParam);
}

void CWinThread::Delete() {
    // The object may be gone when this returns, so callers must not touch it afterwards.
    if (m_bAutoDelete)
        delete this;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* pMsg) {
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), pMsg->message, 0, 0);
    if (!e)
        return FALSE;
    LRESULT result = 0;
    // Any matching entry counts as handled; the handler's own result is dropped.
    e->pfn(this, 0, pMsg->wParam, pMsg->lParam, nullptr, &result);
    return TRUE;
}

// ---- CWinApp ----

CWinApp::CWinApp(LPCWSTR lpszAppName) {
    if (lpszAppName) {
        m_appName = lpszAppName;
        // Points into m_appName's text, so m_appName must stay unchanged while the pointer is in
        // use.
        m_pszAppName = m_appName;
    }
    m_nThreadID = GetCurrentThreadId();
    // The application object is commonly a global, not made with new, so Delete must not free it.
    m_bAutoDelete = FALSE;
    g_app.store(this);
    afx::State().thread = this;
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    // Clears the global only if it still names this object; an application constructed later stays
    // registered.
    g_app.compare_exchange_strong(self, nullptr);
    // The thread that ran the application must not keep a pointer to it.
    if (afx::State().thread == this)
        afx::State().thread = nullptr;
}

BOOL CWinApp::InitApplication() {
    return TRUE;
}

BOOL CWinApp::InitInstance() {
    // Lets AfxWinMain go on to Run, where the base class's FALSE would end the thread.
    return TRUE;
}

int CWinApp::ExitInstance() {
    return static_cast<int>(m_msgCur.wParam);
}

int CWinApp::Run() {
    return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG lCount) {
    return CWinThread::OnIdle(lCount);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return LoadIcon(MAKEINTRESOURCEW(nIDResource));
}

HICON CWinApp::LoadIcon(LPCWSTR lpszResourceName) const {
    // LoadIcon looks a name up among the icon groups, so the search for the module uses
    // RT_GROUP_ICON, not RT_ICON.
    return ::LoadIconW(AfxFindResourceHandle(lpszResourceName, RT_GROUP_ICON), lpszResourceName);
}

HCURSOR CWinApp::LoadCursor(UINT nIDResource) const {
    return LoadCursor(MAKEINTRESOURCEW(nIDResource));
}

HCURSOR CWinApp::LoadCursor(LPCWSTR lpszResourceName) const {
    return ::LoadCursorW(AfxFindResourceHandle(lpszResourceName, RT_GROUP_CURSOR), lpszResourceName);
}

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
    m_registryKey = lpszRegistryKey;
    m_pszRegistryKey = m_registryKey;
    // Copies the name as it stands now. AfxWinMain fills in a missing name before InitInstance, so
    // a call from there gets one; an earlier call may store null.
    m_pszProfileName = m_pszAppName;
}

// ---- the application's globals ----

CWinApp* AfxGetApp() {
    return g_app.load();
}

CWinThread* AfxGetThread() {
    if (CWinThread* t = afx::State().thread)
        return t;
    CWinApp* app = AfxGetApp();
    // Without a recorded object, the application is still the answer on its own thread, recognised
    // by id; other threads get null.
    return app && app->m_nThreadID == GetCurrentThreadId() ? app : nullptr;
}

CWnd* AfxGetMainWnd() {
    if (CWinThread* t = AfxGetThread())
        return t->GetMainWnd();
    // A thread the library did not start sees the application's main window.
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_hInstance)
        return app->m_hInstance;
    return reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
}

HINSTANCE AfxGetResourceHandle() {
    HINSTANCE h = g_resourceHandle.load();
    return h ? h : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE hInstResource) {
    g_resourceHandle.store(hInstResource);
}

HINSTANCE AfxFindResourceHandle(LPCWSTR lpszName, LPCWSTR lpszType) {
    HINSTANCE res = g_resourceHandle.load();
    // The resource module is chosen only if it really holds the item. The program's module is
    // returned unchecked, so the load that follows can still fail.
    if (res && FindResourceW(res, lpszName, lpszType))
        return res;
    return AfxGetInstanceHandle();
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    auto* thread = new CWinThread(pfnThreadProc, pParam);
    // Created suspended whatever the caller asked, so that the priority is set before the thread
    // runs any code.
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        thread->Delete();
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    // After this the object may delete itself. A caller that wants to use the returned pointer
    // should pass CREATE_SUSPENDED, clear m_bAutoDelete, and then resume the thread.
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    // The cast is unchecked: pThreadClass must describe a class derived from CWinThread. A null
    // class or a failed creation gives null.
    auto* thread = static_cast<CWinThread*>(pThreadClass ? pThreadClass->CreateObject() : nullptr);
    if (!thread)
        return nullptr;
    thread->m_pThreadParams = nullptr;
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        thread->Delete();
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}

BOOL AfxPreTranslateMessage(MSG* pMsg) {
    if (CWinThread* t = AfxGetThread())
        return t->PreTranslateMessage(pMsg);
    // Without a thread object there is no message map or main window to consult, so a message
    // posted to the thread is left for dispatching.
    return pMsg->hwnd ? CWnd::WalkPreTranslateTree(nullptr, pMsg) : FALSE;
}

namespace {
// The test driver pumps messages of its own: they take the program's road through here.
const bool kDriverPreTranslate = (win32test::SetPreTranslateHook(&AfxPreTranslateMessage), true);
} // namespace

BOOL AfxPumpMessage() {
    if (CWinThread* t = AfxGetThread())
        return t->PumpMessage();
    static thread_local MSG msg;
    BOOL r = ::GetMessageW(&msg, nullptr, 0, 0);
    if (r == 0 || r == -1)
        return FALSE;
    if (msg.message != WM_KICKIDLE && !AfxPreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return TRUE;
}

void AfxPostQuitMessage(int nExitCode) {
    ::PostQuitMessage(nExitCode);
}

BOOL AfxIsIdleMessage(MSG* pMsg) {
    if (CWinThread* t = AfxGetThread())
        return t->IsIdleMessage(pMsg);
    return IdleMessage(pMsg, t_lastCursor, t_lastMouseMessage);
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    app->m_hInstance = hInstance ? hInstance : reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
    // m_lpCmdLine is a writable pointer, so a missing command line becomes a static empty array,
    // not a literal or null.
    static wchar_t empty[1] = {0};
    app->m_lpCmdLine = lpCmdLine ? lpCmdLine : empty;
    app->m_nCmdShow = nCmdShow;
    // The application's thread is the one that runs this function, even if the object was
    // constructed on another.
    app->m_nThreadID = GetCurrentThreadId();
    afx::State().thread = app;
    // A program ends with the user's session: on Linux, by SIGTERM or SIGINT.
    win32::EnableEndSessionSignals();
    if (!app->m_pszExeName) {
        // Static because m_pszExeName, and perhaps m_pszAppName, point into its text for the rest
        // of the run.
        static CString exeName;
        wchar_t path[1024] = {};
        GetModuleFileNameW(nullptr, path, 1024);
        std::wstring p(path);
        size_t slash = p.find_last_of(L"\\/");
        std::wstring base = slash == std::wstring::npos ? p : p.substr(slash + 1);
        // Only the last dot counts: C:\Tools\my.app.exe gives my.app. A name without a dot is kept
        // whole.
        size_t dot = base.rfind(L'.');
        if (dot != std::wstring::npos)
            base.resize(dot);
        exeName = base.c_str();
        app->m_pszExeName = exeName;
        if (!app->m_pszAppName)
            app->m_pszAppName = exeName;
    }
    int code;
    if (!app->InitApplication() || !app->InitInstance()) {
        // Start-up may fail after the main window was made, so it is destroyed here. ExitInstance
        // is called on this path because Run, which otherwise calls it, is skipped.
        if (app->m_pMainWnd)
            app->m_pMainWnd->DestroyWindow();
        code = app->ExitInstance();
    } else {
        code = app->Run();
    }
    AfxDeleteTempObjects();
    return code;
}

bool afx::LoadResourceString(UINT nID, std::wstring& text) {
    LPCWSTR found = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself in found.
    // That text need not end in a null, so it is copied by its length n.
    int n = LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&found), 0);
    if (n <= 0)
        n = LoadStringW(AfxGetInstanceHandle(), nID, reinterpret_cast<LPWSTR>(&found), 0);
    // An empty string resource has length 0 and is reported as not found.
    if (n <= 0 || !found) {
        text.clear();
        return false;
    }
    text.assign(found, static_cast<size_t>(n));
    return true;
}

BOOL AfxLoadString(UINT nIDS, CString& rString) {
    return rString.LoadString(nIDS);
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT) {
    CWnd* owner = CWnd::GetSafeOwner(nullptr);
    CWinApp* app = AfxGetApp();
    // An empty caption is passed when there is no name, since MessageBoxW titles a box with a null
    // caption as an error.
    LPCWSTR caption = app && app->m_pszAppName ? app->m_pszAppName : L"";
    // An icon is picked only if the caller gave none: MB_YESNO gets the question mark, plain MB_OK
    // the exclamation mark, and other kinds such as MB_RETRYCANCEL stay without one.
    if (!(nType & MB_ICONMASK)) {
        UINT kind = nType & MB_TYPEMASK;
        if (kind == MB_OK || kind == MB_OKCANCEL)
            nType |= MB_ICONEXCLAMATION;
        else if (kind == MB_YESNO || kind == MB_YESNOCANCEL)
            nType |= MB_ICONQUESTION;
    }
    return MessageBoxW(AfxSafeHwnd(owner), lpszText, caption, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    AfxLoadString(nIDPrompt, text);
    // With nIDHelp left at -1, the prompt's own id serves as the help id.
    return AfxMessageBox(text, nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}
