// I/O completion ports and overlapped I/O: CreateIoCompletionPort, GetQueuedCompletionStatus,
// PostQueuedCompletionStatus, GetOverlappedResult and CancelIo.
//
// An overlapped request reports in the OVERLAPPED record it was given: Internal holds
// STATUS_PENDING until it ends, then the request's status; InternalHigh the bytes it moved.
// When it ends, the record's event (if any) is set and, when the handle is bound to a port
// and the event's low bit is clear, a packet goes to the port, as on Windows. Waits on a
// port run on the one clock and end with 995 on a killed thread. A port is closed with its
// (one) handle: threads waiting on it then get 735.
//
// Adding overlapped I/O to a kind of handle (the extension point): keep an IoPortBinding
// in the object, copy its target when a request is issued, and end the request with
// CompleteOverlapped.
#pragma once

#include "Clock.h"
#include "FileTypes.h"
#include "Handles.h"

#include <deque>
#include <memory>
#include <mutex>

typedef LONG NTSTATUS;

#ifndef STATUS_PENDING
#define STATUS_PENDING 0x00000103L
#endif
#ifndef STATUS_CANCELLED
#define STATUS_CANCELLED (static_cast<NTSTATUS>(0xC0000120u))
#endif
#ifndef ERROR_ABANDONED_WAIT_0
#define ERROR_ABANDONED_WAIT_0 735L
#endif

// Read as the completing thread writes it, so a poll from another thread is no race.
#define HasOverlappedIoCompleted(lpOverlapped)                                                               \
    (static_cast<DWORD>(__atomic_load_n(&(lpOverlapped)->Internal, __ATOMIC_ACQUIRE)) != STATUS_PENDING)

typedef ULONG_PTR* PULONG_PTR;

typedef void(CALLBACK* LPOVERLAPPED_COMPLETION_ROUTINE)(DWORD dwErrorCode, DWORD dwNumberOfBytesTransfered,
                                                        LPOVERLAPPED lpOverlapped);

// With FileHandle INVALID_HANDLE_VALUE (and no existing port): a new port. Otherwise binds
// the file or folder handle to the existing port, or to a new one, under the key, and
// answers that port; a handle binds once (87 the second time). The thread count is kept
// for the record only.
HANDLE CreateIoCompletionPort(HANDLE FileHandle, HANDLE ExistingCompletionPort, ULONG_PTR CompletionKey,
                              DWORD NumberOfConcurrentThreads);
// Takes the oldest packet: TRUE for a request that succeeded (or a posted packet); FALSE
// with *lpOverlapped set and the request's error for one that failed; FALSE with
// *lpOverlapped null and 258 when the time-out passed, 735 when the port was closed, 995
// on a killed thread.
BOOL GetQueuedCompletionStatus(HANDLE CompletionPort, LPDWORD lpNumberOfBytesTransferred,
                               PULONG_PTR lpCompletionKey, LPOVERLAPPED* lpOverlapped, DWORD dwMilliseconds);
BOOL PostQueuedCompletionStatus(HANDLE CompletionPort, DWORD dwNumberOfBytesTransferred,
                                ULONG_PTR dwCompletionKey, LPOVERLAPPED lpOverlapped);
// The outcome of an overlapped request: 996 while it runs and bWait is FALSE; with bWait
// it waits (on the record's event when it has one).
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                         BOOL bWait);
// Ends the handle's pending requests with 995 (each reports as it would have).
BOOL CancelIo(HANDLE hFile);

namespace win32 {

class CompletionPort;

// Where an overlapped request reports: the port and key of its handle (no port: none).
struct IoTarget {
    std::shared_ptr<CompletionPort> port;
    ULONG_PTR key = 0;
};

// The port binding of one handle's object, set once by CreateIoCompletionPort.
class IoPortBinding {
public:
    // False when the object is bound already.
    bool Bind(std::shared_ptr<CompletionPort> port, ULONG_PTR key);
    IoTarget Target() const;

private:
    mutable std::mutex m_lock;
    IoTarget m_target;
};

// Marks a request issued: Internal STATUS_PENDING, nothing moved yet.
void StartOverlapped(LPOVERLAPPED overlapped);
// Ends a request with a Win32 error (0 for success) and a byte count: fills the record,
// sets its event and queues the packet on the target's port.
void CompleteOverlapped(const IoTarget& target, LPOVERLAPPED overlapped, DWORD error, DWORD bytes);
// Waits for a request to end (the synchronous form of a call): false on a killed thread.
bool WaitForOverlapped(LPOVERLAPPED overlapped);

} // namespace win32
