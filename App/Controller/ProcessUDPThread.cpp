/*
 * Lets other threads hand work to the one thread that calls the controller's sockets. QueuePacket
 * stores a request under the lock and posts a message, whose handler sends until the queue is
 * empty. Received datagrams wait in a second queue under the same lock until TakeReceived fetches
 * them.
 */
#include "ProcessUDPThread.h"

#include "TelvaDlg.h"

#include "Win32.h"

IMPLEMENT_DYNCREATE(CProcessUDPThread, CWinThread)

BEGIN_MESSAGE_MAP(CProcessUDPThread, CWinThread)
ON_THREAD_MESSAGE(WM_TELVA_UDP_INIT_NET, &CProcessUDPThread::OnInitNet)
ON_THREAD_MESSAGE(WM_TELVA_UDP_UNINIT_NET, &CProcessUDPThread::OnUninitNet)
ON_THREAD_MESSAGE(WM_TELVA_UDP_SEND, &CProcessUDPThread::OnSendQueued)
ON_THREAD_MESSAGE(WM_TELVA_UDP_QUIT, &CProcessUDPThread::OnQuit)
END_MESSAGE_MAP()

CProcessUDPThread::CProcessUDPThread() {
    InitializeCriticalSection(&m_csQueue);
}

CProcessUDPThread::~CProcessUDPThread() {
    DeleteCriticalSection(&m_csQueue);
}

BOOL CProcessUDPThread::InitInstance() {
    // The thread's message queue exists before anyone posts to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // A stop asked before the queue existed lost its quit message; one asked from now on
    // finds the queue.
    return !m_bStopAsked;
}

int CProcessUDPThread::ExitInstance() {
    // Raised before the sockets close, so that both queues turn away what arrives during the
    // close.
    m_bExiting = TRUE;
    if (m_pController)
        m_pController->UninitNet();
    const int code = CWinThread::ExitInstance();
    if (m_hMainWnd)
        ::PostMessageW(m_hMainWnd, WM_TELVA_UDP_THREAD_END, static_cast<WPARAM>(code), 0);
    return code;
}

BOOL CProcessUDPThread::QueuePacket(IConnectionService* connection, int type,
                                    const std::vector<CString>& shareFolderUIDs) {
    if (m_bExiting)
        return FALSE;
    EnterCriticalSection(&m_csQueue);
    m_SendQueue.push_back({connection, type, shareFolderUIDs});
    LeaveCriticalSection(&m_csQueue);
    PostThreadMessage(WM_TELVA_UDP_SEND, 0, 0);
    return TRUE;
}

void CProcessUDPThread::QueueReceived(const CString& address, const BYTE* bytes, int length) {
    if (m_bExiting || !bytes || length <= 0)
        return;
    EnterCriticalSection(&m_csQueue);
    // With 1024 datagrams waiting, the next one pushes out the oldest and the count stays at 1024.
    if (m_ReceiveQueue.size() >= kMaxReceived)
        m_ReceiveQueue.erase(m_ReceiveQueue.begin());
    m_ReceiveQueue.push_back(
        {address, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))});
    LeaveCriticalSection(&m_csQueue);
}

void CProcessUDPThread::TakeReceived(std::vector<ReceivedDatagram>& out) {
    out.clear();
    EnterCriticalSection(&m_csQueue);
    // The swap leaves the emptied vector as the new queue, so the lock is held only briefly and no
    // datagram is copied.
    out.swap(m_ReceiveQueue);
    LeaveCriticalSection(&m_csQueue);
}

BOOL CProcessUDPThread::HasReceived() {
    EnterCriticalSection(&m_csQueue);
    const BOOL any = !m_ReceiveQueue.empty();
    LeaveCriticalSection(&m_csQueue);
    return any;
}

void CProcessUDPThread::OnInitNet(WPARAM wParam, LPARAM lParam) {
    if (!m_pController || m_bExiting)
        return;
    // The window is told only after a successful build that asked for it. The exchange takes the
    // kept value and leaves 0, so a later build does not pass on the same value again.
    if (m_pController->InitNet(static_cast<BOOL>(lParam)) && wParam && m_hMainWnd)
        ::PostMessageW(m_hMainWnd, WM_TELVA_START_LAN_SEARCH, 0,
                       m_pController->m_lLanSyncSavedValue.exchange(0));
}

void CProcessUDPThread::OnUninitNet(WPARAM, LPARAM) {
    if (m_pController)
        m_pController->UninitNet();
}

void CProcessUDPThread::OnSendQueued(WPARAM, LPARAM) {
    if (!m_pController)
        return;
    // One message may send several requests; the messages posted for the others then find the
    // queue empty and return. The lock is released before the send, so QueuePacket does not wait
    // for the network.
    while (!m_bExiting) {
        SendRequest request;
        EnterCriticalSection(&m_csQueue);
        const bool any = !m_SendQueue.empty();
        if (any) {
            request = std::move(m_SendQueue.front());
            m_SendQueue.erase(m_SendQueue.begin());
        }
        LeaveCriticalSection(&m_csQueue);
        if (!any)
            return;
        if (request.pConnection)
            m_pController->SendUDPCommand(request.pConnection, request.nType, request.shareFolderUIDs);
    }
}

void CProcessUDPThread::Stop() {
    // Set before the post: if the thread has no queue yet, the message is lost, but InitInstance
    // then reads the flag and ends the thread.
    m_bStopAsked = TRUE;
    PostThreadMessage(WM_TELVA_UDP_QUIT, 0, 0);
}

void CProcessUDPThread::OnQuit(WPARAM, LPARAM) {
    PostQuitMessage(2);
}
