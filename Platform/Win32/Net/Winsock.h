// The Winsock subset of a blocking stream listener and of a client that connects without
// blocking: start-up and clean-up, the socket handle and its error codes, closing that also
// wakes a thread blocked in accept or recv on the socket, the count of bytes waiting and the
// non-blocking mode, the calling thread's last socket error, a select whose time-out runs on
// the one clock, and the look-ups of a service's port and of a host's IPv4 addresses.
// socket, bind, listen, accept, connect, recv, send, shutdown, inet_addr, gethostname and
// getpeername are the system's own calls with the same names; their failures are told as
// errno, which WSASetErrorFromErrno turns into the thread's socket error. CAsyncSocket
// (AfxSock.h) shares these names and codes.
//
// select, getservbyname and gethostbyname behave as Windows' in namespace winsock, since
// the system's calls of those names cannot be replaced: the system's select waits in real
// time, and its look-ups answer from a static record any thread may overwrite.
#pragma once

#include "WinTypes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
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
#define WSAETIMEDOUT 10060L
#define WSANOTINITIALISED 10093L
#define WSAHOST_NOT_FOUND 11001L
#define WSANO_DATA 11004L

typedef timeval TIMEVAL;
typedef hostent HOSTENT;
typedef servent SERVENT;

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
// FIONREAD: the bytes waiting to be read; FIONBIO: non-blocking mode on (*argp non-zero)
// or off. 0, or SOCKET_ERROR (WSAEINVAL for another command or no argument).
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// The calling thread's last socket error (WSAE*).
int WSAGetLastError();
void WSASetLastError(int error);
// The socket error of an errno value, made the thread's last socket error (and its last
// error); the code.
int WSASetErrorFromErrno(int err);

namespace winsock {

// Waits until a socket of readfds can be read (data, or the peer closed or reset the
// connection), one of writefds can be written (a connect in progress has succeeded), or one
// of exceptfds reports an error (a connect in progress has failed), or until the time-out
// (null: none) has passed on the one clock. Each set keeps only its ready sockets; the count
// of them, 0 on time-out (every set emptied), or SOCKET_ERROR: WSAEINVAL when the three
// sets are empty or hold a descriptor outside fd_set's range, WSAEINTR when TerminateThread
// ends the wait. nfds is ignored, as on Windows.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const TIMEVAL* timeout);

// The entry of a service in the services database (proto null: any protocol); the record
// belongs to the calling thread until its next call. Null with WSANO_DATA when there is none.
SERVENT* getservbyname(const char* name, const char* proto);

// The IPv4 addresses of a host name or a dotted address; the record belongs to the calling
// thread until its next call. Null with WSAHOST_NOT_FOUND when the name does not resolve.
HOSTENT* gethostbyname(const char* name);

} // namespace winsock

namespace win32test {
// Answers getservbyname for the name (any protocol) with the port (host order), or with no
// entry when the port is negative, instead of the system's database. Reset clears them.
void SetServiceEntry(const std::string& name, int port);
} // namespace win32test
