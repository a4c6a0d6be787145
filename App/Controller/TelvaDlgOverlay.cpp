// The controller's side of the overlay-icon refresh thread: the pairs' requests, and the
// thread's start, stop and end.
#include "TelvaDlg.h"

#include "RefreshOverlayIconThread.h"
#include "TelvaDebugLog.h"
#include "WorkerThread.h"

#include "Win32.h"

namespace {

// How long the stop moves messages while it waits for the thread's end.
constexpr int kStopRounds = 30000;

} // namespace

void CTelvaDlg::RequestOverlayRefresh(const CString& localPath, const CString& synchronizingPath,
                                      const CString& localRoot, int flag, UINT connectionId, UINT sessionId) {
    if (m_Globals.dwUpdateOverlayIcon == 0)
        return;
    // Held while the request is queued: the thread object is deleted only under it.
    std::lock_guard guard(m_OverlayThreadLock);
    if (CRefreshOverlayIconThread* thread = m_pRefreshOverlayIconThread.load())
        thread->AddPath(connectionId, sessionId, flag, localPath, localRoot, synchronizingPath);
}

void CTelvaDlg::RemoveOverlayRequests(UINT connectionId) {
    std::lock_guard guard(m_OverlayThreadLock);
    if (CRefreshOverlayIconThread* thread = m_pRefreshOverlayIconThread.load())
        thread->RemoveConnection(connectionId);
}

BOOL CTelvaDlg::StartOverlayRefreshThread() {
    if (m_pRefreshOverlayIconThread.load())
        return TRUE;
    auto* thread = static_cast<CRefreshOverlayIconThread*>(AfxBeginThread(
        RUNTIME_CLASS(CRefreshOverlayIconThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (!thread) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::ProcessOverlayIcon Failed to create refresh overlay icon thread");
        return FALSE;
    }
    thread->m_bAutoDelete = FALSE;
    thread->m_hMainWnd = GetSafeHwnd();
    {
        std::lock_guard guard(m_OverlayThreadLock);
        m_pRefreshOverlayIconThread = thread;
    }
    thread->ResumeThread();
    return TRUE;
}

LRESULT CTelvaDlg::OnOverlayThreadEnded(WPARAM wParam, LPARAM) {
    CRefreshOverlayIconThread* thread = nullptr;
    {
        std::lock_guard guard(m_OverlayThreadLock);
        thread = m_pRefreshOverlayIconThread.exchange(nullptr);
    }
    if (!thread)
        return 0;
    telvaworker::JoinEnded(thread->m_hThread, static_cast<DWORD>(wParam));
    delete thread;
    return 0;
}

void CTelvaDlg::StopOverlayRefreshThread() {
    CRefreshOverlayIconThread* thread = m_pRefreshOverlayIconThread.load();
    if (!thread)
        return;
    thread->Stop();
    if (!GetSafeHwnd()) {
        // No window takes its end message: the thread is joined here.
        OnOverlayThreadEnded(0, 0);
        return;
    }
    for (int round = 0; m_pRefreshOverlayIconThread.load() && round < kStopRounds; ++round) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
    }
    if (m_pRefreshOverlayIconThread.load())
        OnOverlayThreadEnded(0, 0);
}
