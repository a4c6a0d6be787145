// The Winsock subset of a blocking stream listener: start-up and clean-up, the socket
// handle and its error codes, closing that also wakes a thread blocked in accept or recv
// on the socket, the count of bytes waiting, and the calling thread's last socket error.
// socket, bind, listen, accept, recv, send and shutdown are the system's own calls with
// the same names; their failures are told as errno, which WSASetErrorFromErrno turns into
// the thread's socket error. CAsyncSocket (AfxSock.h) shares these names and codes.
#pragma once

#include "WinTypes.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>

typedef int SOCKET;
typedef sockaddr SOCKADDR;
typedef sockaddr_in SOCKADDR_IN;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

#define SD_RECEIVE SHUT_RD
#define SD_SEND SHUT_WR
#define SD_BOTH SHUT_RDWR

#define WSAEINTR 10004L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAENOTSOCK 10038L
#define WSAEMSGSIZE 10040L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETUNREACH 10051L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAENOTCONN 10057L
#define WSAECONNREFUSED 10061L
#define WSAEHOSTUNREACH 10065L
#define WSANOTINITIALISED 10093L

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};
typedef WSADATA* LPWSADATA;

// Nothing to start on this system: 0, with the version asked for.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();

// Closes the socket; a thread blocked in accept or recv on it returns (with an error).
int closesocket(SOCKET s);
// FIONREAD: the bytes waiting to be read. 0, or SOCKET_ERROR.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// The calling thread's last socket error (WSAE*).
int WSAGetLastError();
void WSASetLastError(int error);
// The socket error of an errno value, made the thread's last socket error (and its last
// error); the code.
int WSASetErrorFromErrno(int err);
