// The UDP thread of the LAN announcements: it owns the broadcast sockets (their
// notifications arrive on its message loop, so every socket call happens here), sends the
// queued announcements and takes in received datagrams for the datagram-processing thread.
//
// The controller makes it suspended and not auto-deleting, sets the controller and its
// window, and resumes it. Its thread messages build and close the sockets, send the queue
// and end it; at its end it closes the sockets and tells the controller (WM_USER+1533).
#pragma once

#include "Afx.h"
#include "CString.h"
#include "WinTypes.h"

#include <atomic>
#include <string>
#include <vector>

class CTelvaDlg;
class IConnectionService;

// Thread messages: build the sockets (wParam: tell the window when built, lParam: force),
// close them, send the queue, end the loop (exit code 2).
#define WM_TELVA_UDP_INIT_NET (WM_USER + 870)
#define WM_TELVA_UDP_UNINIT_NET (WM_USER + 871)
#define WM_TELVA_UDP_SEND (WM_USER + 872)
#define WM_TELVA_UDP_QUIT (WM_USER + 873)
// To the controller: LAN sync starts (lParam the value for the sockets' build) and stops.
#ifndef WM_TELVA_INIT_LAN_SYNC
#define WM_TELVA_INIT_LAN_SYNC (WM_USER + 1530)
#define WM_TELVA_UNINIT_LAN_SYNC (WM_USER + 1531)
#endif
// To the controller: the sockets are built (lParam the value kept for it), the thread ended.
#define WM_TELVA_START_LAN_SEARCH (WM_USER + 1532)
#define WM_TELVA_UDP_THREAD_END (WM_USER + 1533)

class CProcessUDPThread : public CWinThread {
    DECLARE_DYNCREATE(CProcessUDPThread)
public:
    CProcessUDPThread();
    ~CProcessUDPThread() override;

    // Set before the thread runs.
    CTelvaDlg* m_pController = nullptr;
    HWND m_hMainWnd = nullptr;

    struct SendRequest {
        IConnectionService* pConnection = nullptr;
        int nType = 0;
        std::vector<CString> shareFolderUIDs;
    };
    struct ReceivedDatagram {
        CString strAddress;
        std::string bytes;
    };

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Queues an announcement (the list is copied) and asks the thread to send it; 0 without
    // queuing once the thread is ending.
    BOOL QueuePacket(IConnectionService* connection, int type, const std::vector<CString>& shareFolderUIDs);
    // Appends a received datagram for the processing thread, unless the thread is ending.
    void QueueReceived(const CString& address, const BYTE* bytes, int length);
    // Moves every received datagram out, in arrival order.
    void TakeReceived(std::vector<ReceivedDatagram>& out);
    BOOL HasReceived();
    BOOL IsExiting() const { return m_bExiting.load(); }
    // Asks the thread to end (exit code 2).
    void Stop();

    // Received datagrams beyond this many wait for none: the oldest are dropped, so that a
    // flood on the LAN cannot fill the memory.
    static constexpr size_t kMaxReceived = 1024;

protected:
    void OnInitNet(WPARAM wParam, LPARAM lParam);
    void OnUninitNet(WPARAM wParam, LPARAM lParam);
    void OnSendQueued(WPARAM wParam, LPARAM lParam);
    void OnQuit(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    CRITICAL_SECTION m_csQueue;
    std::vector<SendRequest> m_SendQueue;
    std::vector<ReceivedDatagram> m_ReceiveQueue;

private:
    std::atomic<BOOL> m_bExiting{FALSE};
    std::atomic<BOOL> m_bStopAsked{FALSE};
};
