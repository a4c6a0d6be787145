// The controller's dialog mutex for a scope. Once the program exits the mutex is no longer
// taken: the threads that still run must not wait for a controller that is going away.
#pragma once

#include "Sync.h"
#include "WinTypes.h"

#include <atomic>

class DialogLock {
public:
    DialogLock(HANDLE mutex, const std::atomic<BOOL>& exiting)
        : m_mutex(!exiting && mutex ? mutex : nullptr) {
        if (m_mutex)
            WaitForSingleObject(m_mutex, INFINITE);
    }
    ~DialogLock() {
        if (m_mutex)
            ReleaseMutex(m_mutex);
    }
    DialogLock(const DialogLock&) = delete;
    DialogLock& operator=(const DialogLock&) = delete;

private:
    HANDLE m_mutex;
};
