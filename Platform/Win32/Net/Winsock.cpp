#include "Winsock.h"

#include "LastError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

thread_local int t_lastSocketError = 0;

int WsaError(int err) {
    switch (err) {
    case EINTR:
        return WSAEINTR;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case ENOTCONN:
        return WSAENOTCONN;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

} // namespace

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    if (lpWSAData) {
        std::memset(lpWSAData, 0, sizeof(*lpWSAData));
        lpWSAData->wVersion = wVersionRequested;
        lpWSAData->wHighVersion = MAKEWORD(2, 2);
        std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
        std::strcpy(lpWSAData->szSystemStatus, "Running");
    }
    return 0;
}

int WSACleanup() {
    return 0;
}

int closesocket(SOCKET s) {
    // A listening or reading thread blocked on the socket wakes at the shutdown; close
    // alone would leave it waiting.
    ::shutdown(s, SHUT_RDWR);
    if (::close(s) != 0) {
        WSASetErrorFromErrno(errno);
        return SOCKET_ERROR;
    }
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    if (cmd != static_cast<long>(FIONREAD) || !argp) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    int waiting = 0;
    if (::ioctl(s, FIONREAD, &waiting) != 0) {
        WSASetErrorFromErrno(errno);
        return SOCKET_ERROR;
    }
    *argp = static_cast<u_long>(waiting);
    return 0;
}

int WSAGetLastError() {
    return t_lastSocketError;
}

void WSASetLastError(int error) {
    t_lastSocketError = error;
}

int WSASetErrorFromErrno(int err) {
    t_lastSocketError = WsaError(err);
    SetLastError(static_cast<DWORD>(t_lastSocketError));
    return t_lastSocketError;
}
