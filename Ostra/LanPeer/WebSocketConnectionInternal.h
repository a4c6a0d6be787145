// What the LAN-peer connection's two sources share: its mutex guard, the processing count,
// the log texts of identifiers and the root-path rule.
#pragma once

#include "OstraLog.h"
#include "WebSocketConnection.h"

#include <string>

// Holds the connection's mutex (a Win32 mutex: its waits follow the stand-in's threads).
class CVWebSocketConnection::Lock {
public:
    explicit Lock(CVWebSocketConnection& c) : m_hMutex(c.m_hMutex) {
        WaitForSingleObject(m_hMutex, INFINITE);
    }
    ~Lock() { ReleaseMutex(m_hMutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    HANDLE m_hMutex;
};

// A request in progress, counted under the mutex, so that Close can wait for it.
class CVWebSocketConnection::Processing {
public:
    explicit Processing(CVWebSocketConnection& c) : m_c(c) {
        Lock lock(m_c);
        ++m_c.m_nProcessing;
    }
    ~Processing() {
        Lock lock(m_c);
        --m_c.m_nProcessing;
    }
    Processing(const Processing&) = delete;
    Processing& operator=(const Processing&) = delete;

private:
    CVWebSocketConnection& m_c;
};

namespace lanpeer {

// Share-folder UIDs and paths show in the log lines only with the LAN-sync detail flag.
inline LPCWSTR Shown(LPCWSTR text) {
    return VGetLANSyncLogFlag() && text ? text : L"";
}
inline LPCWSTR Shown(const std::wstring& text) {
    return Shown(text.c_str());
}
inline LPCSTR Shown(LPCSTR text) {
    return VGetLANSyncLogFlag() && text ? text : "";
}

// A text copied into a fixed field of a record, cut to the field less one unit.
template <size_t N> void CopyCut(WCHAR (&field)[N], const std::wstring& text) {
    const size_t n = text.size() < N ? text.size() : N - 1;
    wmemcpy(field, text.c_str(), n);
    field[n] = 0;
}

// A path that includes the root: what follows the first `length` characters of the root,
// which the path must begin with (compared without case); false when it does not.
inline bool BelowRoot(const std::wstring& path, const std::wstring& root, size_t length,
                      std::wstring& below) {
    if (length > root.size() || path.size() < length || _wcsnicmp(path.c_str(), root.c_str(), length) != 0)
        return false;
    below = path.substr(length);
    return true;
}

} // namespace lanpeer
