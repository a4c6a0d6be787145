// The LAN peer pool's lock for a scope (the controller's pool mutex). Unlike DialogLock it
// is also taken while the program exits: the pool and the search hold it only for a few
// list operations, never across an engine or network call, so no thread waits long for it.
#pragma once

#include "Sync.h"
#include "WinTypes.h"

class LanPoolLock {
public:
    explicit LanPoolLock(HANDLE mutex) { Take(mutex); }
    ~LanPoolLock() { Release(); }
    void Take(HANDLE mutex) {
        m_mutex = mutex;
        if (m_mutex)
            WaitForSingleObject(m_mutex, INFINITE);
    }
    void Release() {
        if (m_mutex)
            ReleaseMutex(m_mutex);
        m_mutex = nullptr;
    }
    LanPoolLock(const LanPoolLock&) = delete;
    LanPoolLock& operator=(const LanPoolLock&) = delete;

private:
    HANDLE m_mutex = nullptr;
};
