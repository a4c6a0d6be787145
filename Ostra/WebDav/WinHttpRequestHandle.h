// The request handle of one WebDAV request, closed on every path out of the request.
#pragma once

#include "WinHttpConnection.h"

struct CVWinHttpConnection::Request {
    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() {
        if (hRequest)
            WinHttpCloseHandle(hRequest);
    }
    HINTERNET hRequest = nullptr;
};

namespace webdav {

// The last platform error as a result (never 0: a call that failed without telling why
// still failed).
inline int PlatformError() {
    const DWORD error = GetLastError();
    return error ? static_cast<int>(error) : -1;
}

// The caller's cancel flag, which another thread sets while a transfer runs.
inline bool Cancelled(LONG* flag) {
    return flag && __atomic_load_n(flag, __ATOMIC_RELAXED) != 0;
}

} // namespace webdav
