#include "CompletionPorts.h"
#include "NamedPipes.h"

#include "DirectoryChanges.h"
#include "FileObject.h"
#include "Sync.h"

namespace win32 {

// One queued completion.
struct Packet {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    DWORD error = 0;
};

namespace {

// Requests without an event are waited for here (GetOverlappedResult of a request whose
// record has no event, the synchronous forms of the calls).
std::mutex& DoneLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
ClockCondition& DoneCondition() {
    static ClockCondition* condition = new ClockCondition;
    return *condition;
}

// The status a record keeps for a Win32 error, and back. Only the statuses the callers
// look at have their Windows value; the others carry the error in their low word.
ULONG_PTR StatusOf(DWORD error) {
    if (error == ERROR_SUCCESS)
        return 0;
    if (error == ERROR_OPERATION_ABORTED)
        return static_cast<ULONG_PTR>(static_cast<DWORD>(STATUS_CANCELLED));
    return 0xC0070000u | (error & 0xFFFFu);
}
DWORD ErrorOf(ULONG_PTR status) {
    const DWORD s = static_cast<DWORD>(status);
    if (s == 0)
        return ERROR_SUCCESS;
    if (s == static_cast<DWORD>(STATUS_CANCELLED))
        return ERROR_OPERATION_ABORTED;
    return s & 0xFFFFu;
}

ULONG_PTR LoadStatus(LPOVERLAPPED overlapped) {
    return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
}

} // namespace

class CompletionPort : public KernelObject {
public:
    CompletionPort() : KernelObject(ObjectKind::CompletionPort) {}

    void Post(const Packet& packet) {
        {
            std::lock_guard guard(m_lock);
            if (m_closed)
                return; // nobody can take it any more
            m_packets.push_back(packet);
        }
        m_changed.NotifyOne();
    }

    // Ready with a packet, TimedOut, Killed, or Ready without one once the port is closed.
    WaitStatus Take(Deadline deadline, Packet& out, bool& closed) {
        std::unique_lock guard(m_lock);
        WaitStatus status = m_changed.Wait(guard, deadline, [&] { return m_closed || !m_packets.empty(); });
        closed = m_closed;
        if (status == WaitStatus::Ready && !m_closed) {
            out = m_packets.front();
            m_packets.pop_front();
        }
        return status;
    }

    void OnHandleClosed() override {
        {
            std::lock_guard guard(m_lock);
            m_closed = true;
            m_packets.clear();
        }
        m_changed.NotifyAll();
    }

private:
    std::mutex m_lock;
    ClockCondition m_changed;
    std::deque<Packet> m_packets;
    bool m_closed = false;
};

bool IoPortBinding::Bind(std::shared_ptr<CompletionPort> port, ULONG_PTR key) {
    std::lock_guard guard(m_lock);
    if (m_target.port)
        return false;
    m_target.port = std::move(port);
    m_target.key = key;
    return true;
}

IoTarget IoPortBinding::Target() const {
    std::lock_guard guard(m_lock);
    return m_target;
}

void StartOverlapped(LPOVERLAPPED overlapped) {
    overlapped->InternalHigh = 0;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING), __ATOMIC_RELEASE);
}

void CompleteOverlapped(const IoTarget& target, LPOVERLAPPED overlapped, DWORD error, DWORD bytes) {
    // The record may belong to a caller that frees it once it has seen the outcome, so the
    // event and the packet are read from it first.
    const uintptr_t event = reinterpret_cast<uintptr_t>(overlapped->hEvent);
    overlapped->InternalHigh = bytes;
    {
        std::lock_guard guard(DoneLock());
        __atomic_store_n(&overlapped->Internal, StatusOf(error), __ATOMIC_RELEASE);
    }
    DoneCondition().NotifyAll();
    if (event)
        SetEvent(reinterpret_cast<HANDLE>(event & ~static_cast<uintptr_t>(1)));
    // An event handle with its low bit set asks that the port hear nothing of the request.
    if (target.port && !(event & 1))
        target.port->Post({bytes, target.key, overlapped, error});
}

bool WaitForOverlapped(LPOVERLAPPED overlapped) {
    std::unique_lock guard(DoneLock());
    return DoneCondition().Wait(guard, Deadline::Never(), [&] {
        return LoadStatus(overlapped) != static_cast<ULONG_PTR>(STATUS_PENDING);
    }) == WaitStatus::Ready;
}

} // namespace win32

using win32::CompletionPort;

HANDLE CreateIoCompletionPort(HANDLE FileHandle, HANDLE ExistingCompletionPort, ULONG_PTR CompletionKey,
                              DWORD) {
    std::shared_ptr<CompletionPort> port;
    if (ExistingCompletionPort) {
        port =
            win32::LookupHandleAs<CompletionPort>(ExistingCompletionPort, win32::ObjectKind::CompletionPort);
        if (!port)
            return nullptr;
    }
    if (FileHandle == INVALID_HANDLE_VALUE) {
        if (ExistingCompletionPort) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        return win32::InsertHandle(std::make_shared<CompletionPort>());
    }
    auto file = win32::LookupFile(FileHandle);
    if (!file)
        return nullptr;
    const bool fresh = !port;
    if (fresh)
        port = std::make_shared<CompletionPort>();
    if (!file->port.Bind(port, CompletionKey)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return fresh ? win32::InsertHandle(port) : ExistingCompletionPort;
}

BOOL GetQueuedCompletionStatus(HANDLE CompletionPort, LPDWORD lpNumberOfBytesTransferred,
                               PULONG_PTR lpCompletionKey, LPOVERLAPPED* lpOverlapped, DWORD dwMilliseconds) {
    if (!lpNumberOfBytesTransferred || !lpCompletionKey || !lpOverlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpOverlapped = nullptr;
    auto port =
        win32::LookupHandleAs<win32::CompletionPort>(CompletionPort, win32::ObjectKind::CompletionPort);
    if (!port)
        return FALSE;
    win32::Packet packet;
    bool closed = false;
    const win32::WaitStatus status = port->Take(win32::Deadline::After(dwMilliseconds), packet, closed);
    if (status == win32::WaitStatus::Killed) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    if (closed) {
        SetLastError(ERROR_ABANDONED_WAIT_0);
        return FALSE;
    }
    if (status == win32::WaitStatus::TimedOut) {
        SetLastError(WAIT_TIMEOUT);
        return FALSE;
    }
    *lpNumberOfBytesTransferred = packet.bytes;
    *lpCompletionKey = packet.key;
    *lpOverlapped = packet.overlapped;
    if (packet.error != ERROR_SUCCESS) {
        SetLastError(packet.error);
        return FALSE;
    }
    return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE CompletionPort, DWORD dwNumberOfBytesTransferred,
                                ULONG_PTR dwCompletionKey, LPOVERLAPPED lpOverlapped) {
    auto port =
        win32::LookupHandleAs<win32::CompletionPort>(CompletionPort, win32::ObjectKind::CompletionPort);
    if (!port)
        return FALSE;
    port->Post({dwNumberOfBytesTransferred, dwCompletionKey, lpOverlapped, ERROR_SUCCESS});
    return TRUE;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                         BOOL bWait) {
    if (!lpOverlapped || !lpNumberOfBytesTransferred) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!win32::LookupHandle(hFile))
        return FALSE;
    if (win32::LoadStatus(lpOverlapped) == static_cast<ULONG_PTR>(STATUS_PENDING)) {
        if (!bWait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (lpOverlapped->hEvent) {
            HANDLE event = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(lpOverlapped->hEvent) &
                                                    ~static_cast<uintptr_t>(1));
            if (WaitForSingleObject(event, INFINITE) == WAIT_FAILED)
                return FALSE;
        }
        if (!win32::WaitForOverlapped(lpOverlapped)) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
    }
    *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
    const DWORD error = win32::ErrorOf(win32::LoadStatus(lpOverlapped));
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CancelIo(HANDLE hFile) {
    if (win32::pipes::CancelPipeIo(hFile))
        return TRUE;
    auto file = win32::LookupFile(hFile);
    if (!file)
        return FALSE;
    win32::CancelDirectoryWatch(*file);
    return TRUE;
}
