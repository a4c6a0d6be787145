// Named pipes: CreateNamedPipeW, ConnectNamedPipe, DisconnectNamedPipe, WaitNamedPipeW,
// TransactNamedPipe, PeekNamedPipe, the handle-state calls, and CreateFileW, ReadFile,
// WriteFile, CancelIo and CloseHandle on pipe ends.
//
// A pipe name ("\\.\pipe\<name>", without case) is a SOCK_SEQPACKET Unix-domain socket in
// the per-user runtime folder, named by a short hash of the Windows name (socket paths
// hold at most 108 bytes), mode 0600. Messages keep their boundaries; each connection is
// one server instance. The process that made the first instance owns the name; another
// process's CreateNamedPipeW then fails with 5, as Windows refuses a name another program
// owns. Instances are unlimited up to the count the first one asked for. A server accepts
// only clients of its own uid, and a client only a server of its own uid (5 otherwise).
//
// The answers the callers test:
//   CreateFileW of a missing name: 2; no free instance: 231 (ERROR_PIPE_BUSY).
//   ConnectNamedPipe with a client already there: FALSE with 535; overlapped: 997, then
//   the record completes when a client arrives (995 on CancelIo or close).
//   ReadFile of a message longer than the buffer: the first part and 234, the rest on
//   the next read; the peer gone: 109; a server end after DisconnectNamedPipe: 233.
//   WriteFile with the peer gone: 232.
//   TransactNamedPipe: needs message read mode (230 otherwise) and no unread message
//   (231); the peer gone: 233; overlapped it answers TRUE when the reply is already
//   there, else FALSE with 997, and CancelIo ends the request with 995.
//   GetNamedPipeHandleStateW on a client end whose server went: 233.
//   WaitNamedPipeW: 2 without the name; TRUE when an instance is free; else it waits the
//   time given (the server's default for NMPWAIT_USE_DEFAULT_WAIT) on the clock and
//   answers TRUE when one is free then, 121 when not. Windows may end the wait earlier.
// A killed thread's blocking pipe call ends with 995.
#pragma once

#include "FileTypes.h"
#include "Handles.h"

#include <string>

#define PIPE_ACCESS_INBOUND 0x00000001
#define PIPE_ACCESS_OUTBOUND 0x00000002
#define PIPE_ACCESS_DUPLEX 0x00000003

#define PIPE_TYPE_BYTE 0x00000000
#define PIPE_TYPE_MESSAGE 0x00000004
#define PIPE_READMODE_BYTE 0x00000000
#define PIPE_READMODE_MESSAGE 0x00000002
#define PIPE_WAIT 0x00000000
#define PIPE_NOWAIT 0x00000001
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#define PIPE_UNLIMITED_INSTANCES 255

#define PIPE_CLIENT_END 0x00000000
#define PIPE_SERVER_END 0x00000001

#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000
#define NMPWAIT_NOWAIT 0x00000001
#define NMPWAIT_WAIT_FOREVER 0xffffffff

#ifndef ERROR_BAD_PIPE
#define ERROR_BAD_PIPE 230L
#endif

HANDLE CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                        DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                        LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped);
BOOL DisconnectNamedPipe(HANDLE hNamedPipe);
BOOL WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut);
BOOL TransactNamedPipe(HANDLE hNamedPipe, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                       DWORD nOutBufferSize, LPDWORD lpBytesRead, LPOVERLAPPED lpOverlapped);
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
BOOL SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                             LPDWORD lpCollectDataTimeout);
// The user name is answered on a server end only (87 on a client end, as on Windows).
BOOL GetNamedPipeHandleStateW(HANDLE hNamedPipe, LPDWORD lpState, LPDWORD lpCurInstances,
                              LPDWORD lpMaxCollectionCount, LPDWORD lpCollectDataTimeout, LPWSTR lpUserName,
                              DWORD nMaxUserNameSize);
BOOL GetNamedPipeInfo(HANDLE hNamedPipe, LPDWORD lpFlags, LPDWORD lpOutBufferSize, LPDWORD lpInBufferSize,
                      LPDWORD lpMaxInstances);

namespace win32 {
namespace pipes {
// True for "\\.\pipe\..." (any case): CreateFileW hands such names to OpenClient.
bool IsPipeName(std::wstring_view name);
// The client's CreateFileW of a pipe name.
HANDLE OpenClient(std::wstring_view name, DWORD access, DWORD flagsAndAttributes);
// CancelIo of a pipe end: false when the handle is no pipe end.
bool CancelPipeIo(HANDLE handle);
} // namespace pipes
} // namespace win32

namespace win32test {
// How many times this process's CreateFileW has tried to open a pipe of that name (any
// outcome) since the platform reset.
size_t PipeOpenAttempts(const std::wstring& name);
} // namespace win32test
