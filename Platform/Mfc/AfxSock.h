// CAsyncSocket: a socket whose notifications arrive on the message loop of the thread that
// asked for them, as MFC's do. A process-wide watcher waits on every asynchronous socket
// and posts each ready one to a hidden window of its owning thread; that window's
// procedure calls the socket's handler on the owner's own loop. So every call on a socket
// stays on the thread that made it. Only the read notification is delivered (FD_READ):
// after a handler runs, the socket is watched again.
//
// A datagram socket bound to a unicast address also receives the datagrams sent to the
// limited broadcast address (255.255.255.255) at its port that arrive on that address's
// interface, as on Windows: a companion socket bound to the broadcast address carries them.
// While TELVA_HOME is set, a datagram sent to the limited broadcast address never goes to
// a real interface: it goes as a datagram of its own at that port to each address of the
// machine record's broadcast group, or to nobody without one.
//
// The socket names and options are the system's own (SOCK_DGRAM, SOL_SOCKET, SO_REUSEADDR,
// SO_BROADCAST, SO_DONTROUTE); errors are the Windows socket codes (WSAEADDRINUSE...) of
// the Winsock subset (Winsock.h).
#pragma once

#include "AfxCore.h"
#include "CString.h"
#include "WinTypes.h"

#include "Winsock.h"

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

class CAsyncSocket : public CObject {
public:
    enum { receives = 0, sends = 1, both = 2 };

    CAsyncSocket();
    ~CAsyncSocket() override;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    SOCKET m_hSocket = INVALID_SOCKET;

    // A socket of the type (IPv4), its notifications asked for on the calling thread.
    BOOL Socket(int nSocketType = SOCK_STREAM,
                long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                int nProtocolType = 0, int nAddressFormat = PF_INET);
    // Socket and Bind in one.
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM,
                long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCWSTR lpszSocketAddress = nullptr);
    // Binds to the dotted IPv4 address (any address without one).
    BOOL Bind(UINT nSocketPort, LPCWSTR lpszSocketAddress = nullptr);
    BOOL SetSockOpt(int nOptionName, const void* lpOptionValue, int nOptionLen, int nLevel = SOL_SOCKET);
    // The bound address as dotted text and the port.
    BOOL GetSockName(CString& rSocketAddress, UINT& rSocketPort);
    // The bytes sent, or SOCKET_ERROR.
    int SendTo(const void* lpBuf, int nBufLen, UINT nHostPort, LPCWSTR lpszHostAddress = nullptr,
               int nFlags = 0);
    int SendTo(const void* lpBuf, int nBufLen, const SOCKADDR* lpSockAddr, int nSockAddrLen, int nFlags = 0);
    // One datagram (cut to the buffer) with its sender, or SOCKET_ERROR (WSAEWOULDBLOCK when
    // none waits).
    int ReceiveFrom(void* lpBuf, int nBufLen, SOCKADDR* lpSockAddr, int* lpSockAddrLen, int nFlags = 0);
    // The notifications asked for from now on, on the calling thread; 0 stops them.
    BOOL AsyncSelect(long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    BOOL ShutDown(int nHow = sends);
    virtual void Close();

    static int GetLastError() { return WSAGetLastError(); }

    virtual void OnReceive(int nErrorCode);

private:
    UINT_PTR m_nNotifyId = 0; // the socket's entry with the watcher; 0 without notifications
    // The companion that receives limited broadcasts (with its interface), and its entry.
    int m_nBroadcastFd = -1;
    unsigned m_nBroadcastIfIndex = 0;
    UINT_PTR m_nBroadcastNotifyId = 0;
    void OpenBroadcastCompanion(const sockaddr_in& local, int type);
    int ReceiveBroadcast(void* lpBuf, int nBufLen, SOCKADDR* lpSockAddr, int* lpSockAddrLen);
};
