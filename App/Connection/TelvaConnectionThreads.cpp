// The worker threads of a connection: each has a slot (handle, auto-reset event, stop
// flag), is refused a second start with 6, and is stopped by its flag and event, a bounded
// wait and, where the wait fails, termination.
#include "TelvaConnection.h"

#include "TelvaDebugLog.h"

#include "Win32.h"

namespace {

const LPCWSTR kStarterNames[] = {L"StartConnectThread",
                                 L"StartKeepConnectAliveThread",
                                 L"StartPollingThread",
                                 L"StartGetNASStatusThread",
                                 L"StartProcessConfigEventThread",
                                 L"StartProcessGlobalEventThread",
                                 L"RetryConnect"};
static_assert(sizeof(kStarterNames) / sizeof(kStarterNames[0]) ==
              static_cast<size_t>(ConnectionWorker::Count));

} // namespace

DWORD CTelvaConnection::StartWorker(ConnectionWorker worker, LPCWSTR name) {
    ConnectionThread& slot = Worker(worker);
    Lock();
    if (slot.hThread) {
        Unlock();
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::%s ERROR_INVALID_HANDLE!", m_strServerName, name);
        return ERROR_INVALID_HANDLE;
    }
    // Stop takes each handle under the mutex once the connection is closing: a thread started
    // after that, by a login finishing at the same time, would outlive the stop and run on
    // against closed sessions and a closed engine connection.
    if (m_bClosing.Get()) {
        Unlock();
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::%s thread failed(%d)", m_strServerName, name,
                  ERROR_OPERATION_ABORTED);
        return ERROR_OPERATION_ABORTED;
    }
    const ConnectionThreadProc body = m_WorkerBodies[static_cast<int>(worker)];
    if (!body) {
        // This build has no such thread yet: the start fails rather than pretending to run.
        Unlock();
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::%s thread failed(%d)", m_strServerName, name,
                  ERROR_CALL_NOT_IMPLEMENTED);
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
    slot.bStop = FALSE;
    if (!slot.hEvent) {
        slot.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!slot.hEvent) {
            const DWORD error = GetLastError();
            Unlock();
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::%s event failed(%d)!", m_strServerName, name,
                      error);
            return error;
        }
    }
    // The handle is stored under the mutex before the thread can look at its own slot.
    slot.hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, body, this, 0, nullptr));
    if (!slot.hThread) {
        const DWORD error = GetLastError();
        CloseHandle(slot.hEvent);
        slot.hEvent = nullptr;
        Unlock();
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::%s thread failed(%d)", m_strServerName, name,
                  error);
        return error ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    Unlock();
    return 0;
}

void CTelvaConnection::SignalWorker(ConnectionWorker worker) {
    ConnectionThread& slot = Worker(worker);
    slot.bStop = TRUE;
    Lock();
    if (slot.hEvent)
        SetEvent(slot.hEvent);
    Unlock();
}

void CTelvaConnection::JoinWorker(ConnectionWorker worker, DWORD waitMs, LPCWSTR name) {
    ConnectionThread& slot = Worker(worker);
    // The handle is taken out of the slot under the mutex, so a thread that ends by itself
    // and forgets its own handle finds nothing to close; the wait runs without the mutex.
    Lock();
    HANDLE thread = slot.hThread;
    slot.hThread = nullptr;
    Unlock();
    bool ended = true;
    if (thread) {
        slot.bStop = TRUE;
        if (WaitForSingleObject(thread, waitMs) != WAIT_OBJECT_0 && !TerminateThread(thread, 0)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::Stop(TerminateThread %s thread failed(%x))",
                      m_strServerName, name, GetLastError());
            ended = false;
        }
        if (ended)
            CloseHandle(thread);
        else {
            // A thread that could not be ended keeps its handle and its event.
            Lock();
            slot.hThread = thread;
            Unlock();
        }
    }
    if (ended) {
        Lock();
        if (slot.hEvent) {
            CloseHandle(slot.hEvent);
            slot.hEvent = nullptr;
        }
        Unlock();
    }
}

BOOL CTelvaConnection::WaitWorkerEvent(ConnectionWorker worker, DWORD waitMs) {
    ConnectionThread& slot = Worker(worker);
    if (slot.bStop.load() || m_bClosing.Get())
        return FALSE;
    if (slot.hEvent)
        WaitForSingleObject(slot.hEvent, waitMs);
    return !slot.bStop.load() && !m_bClosing.Get();
}

DWORD CTelvaConnection::StartConnectThread() {
    return StartWorker(ConnectionWorker::Connect, kStarterNames[0]);
}

DWORD CTelvaConnection::StopConnectThread(BOOL bWait) {
    ConnectionThread& slot = Worker(ConnectionWorker::Connect);
    DWORD result = 0;
    if (bWait) {
        // Waits for the thread without the mutex: the login thread takes it to end.
        Lock();
        HANDLE thread = slot.hThread;
        slot.hThread = nullptr;
        slot.bStop = TRUE;
        if (slot.hEvent)
            SetEvent(slot.hEvent);
        Unlock();
        if (thread) {
            if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0 && !TerminateThread(thread, 0)) {
                result = GetLastError();
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::StopConnectThread TerminateThread failed(%d)!",
                          m_strServerName, result);
                Lock();
                slot.hThread = thread;
                Unlock();
                return result;
            }
            CloseHandle(thread);
        }
    } else {
        // The login thread forgets itself as it ends.
        Lock();
        if (slot.hThread) {
            CloseHandle(slot.hThread);
            slot.hThread = nullptr;
        }
        Unlock();
    }
    Lock();
    if (slot.hEvent) {
        CloseHandle(slot.hEvent);
        slot.hEvent = nullptr;
    }
    Unlock();
    return result;
}

DWORD CTelvaConnection::StartKeepConnectAliveThread() {
    return StartWorker(ConnectionWorker::KeepAlive, kStarterNames[1]);
}

DWORD CTelvaConnection::StartPollingThread() {
    return StartWorker(ConnectionWorker::Polling, kStarterNames[2]);
}

DWORD CTelvaConnection::StartGetNASStatusThread() {
    return StartWorker(ConnectionWorker::NASStatus, kStarterNames[3]);
}

DWORD CTelvaConnection::StartProcessConfigEventThread() {
    return StartWorker(ConnectionWorker::ConfigEvent, kStarterNames[4]);
}

DWORD CTelvaConnection::StartProcessGlobalEventThread() {
    return StartWorker(ConnectionWorker::GlobalEvent, kStarterNames[5]);
}

void CTelvaConnection::WakeIdleKeepAlive() {
    ConnectionThread& keepAlive = Worker(ConnectionWorker::KeepAlive);
    if (m_dwKeepAliveWait.load() == INFINITE && keepAlive.hEvent) {
        m_bForceCheckMarker = TRUE;
        SetEvent(keepAlive.hEvent);
    }
}

void CTelvaConnection::RequestCheckConnection(BOOL bForce) {
    // Only a keep-alive thread that idles without limit is woken; one in a timed wait checks
    // when its wait ends.
    Lock();
    if (bForce)
        m_bCheckConnectionNow = TRUE;
    WakeIdleKeepAlive();
    Unlock();
}

void CTelvaConnection::ForceReconnect() {
    m_nConnectError = 0;
    m_nNASStatus = 0;
    m_bNASServiceReady = TRUE;
    ConnectionThread& login = Worker(ConnectionWorker::Connect);
    Lock();
    if (login.hThread) {
        m_bCheckConnectionNow = FALSE;
        m_bSettingsRecheck = FALSE;
        if (login.hEvent)
            SetEvent(login.hEvent);
        Unlock();
        return;
    }
    m_bCheckConnectionNow = TRUE;
    WakeIdleKeepAlive();
    Unlock();
}

BOOL CTelvaConnection::MustSignInAgain() const {
    if (m_DestPathInfo.hConnection)
        return FALSE;
    const int error = m_nConnectError.load();
    return IsNewNASDetected() || m_bAccountRenewal.load() || error == -10 || error == -36 || error == -37 ||
           error == -40 || error == -41;
}

void CTelvaConnection::ResetRetryCounters() {
    m_unRetryBackoff = 1;
    m_unReopenCount = 0;
    m_dwRetryConnectDelay = 0;
    m_bReopenAllowed = TRUE;
}
