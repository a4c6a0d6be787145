// The start and stop every worker thread of the controller shares: an unnamed auto-reset
// wake event, the thread, and a stop flag that is cleared once the thread runs.
#pragma once

#include "TelvaDebugLog.h"

#include "Threads.h"
#include "Win32.h"

#include <atomic>

namespace telvaworker {

// 0, ERROR_INVALID_HANDLE (6) while the thread runs, or the error that kept it from
// starting (logged with `eventFailed` or `threadFailed`, each taking the code).
inline DWORD Start(HANDLE& thread, HANDLE& event, std::atomic<LONG>& stop, unsigned stack,
                   unsigned(__stdcall* body)(void*), void* argument, LPCWSTR eventFailed,
                   LPCWSTR threadFailed) {
    if (thread)
        return ERROR_INVALID_HANDLE;
    event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) {
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR, eventFailed, error);
        return error;
    }
    stop = 0;
    unsigned id = 0;
    thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, stack, body, argument, 0, &id));
    if (!thread) {
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR, threadFailed, error);
        return error;
    }
    return 0;
}

// Sets the stop flag, wakes the thread and waits `waitMs` for it (then ends it by force).
inline void Stop(HANDLE& thread, HANDLE& event, std::atomic<LONG>& stop, DWORD waitMs) {
    if (!thread)
        return;
    stop = 1;
    if (event)
        SetEvent(event);
    if (WaitForSingleObject(thread, waitMs) != WAIT_OBJECT_0)
        TerminateThread(thread, 0);
    CloseHandle(thread);
    thread = nullptr;
    if (event)
        CloseHandle(event);
    event = nullptr;
}

// Joins a UI thread that reported its end; a join that fails ends the thread by force
// (with `exitCode`) before its object goes. The handle is closed and emptied.
inline void JoinEnded(HANDLE& thread, DWORD exitCode) {
    if (!thread)
        return;
    if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0)
        TerminateThread(thread, exitCode);
    CloseHandle(thread);
    thread = nullptr;
}

} // namespace telvaworker
