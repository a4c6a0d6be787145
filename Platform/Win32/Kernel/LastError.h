// The per-thread last error, and errno mapped to the Win32 codes the system tests.
#pragma once

#include "WinError.h"

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

namespace win32 {

// What a failed POSIX call's errno means as a Win32 error. `pathMissing` selects
// 3 (a folder on the way is missing) instead of 2 for ENOENT, as Windows tells the two apart.
DWORD ErrorFromErrno(int err, bool pathMissing = false);

// Sets the last error from errno and returns it.
DWORD SetLastErrorFromErrno(bool pathMissing = false);

// Keeps the last error of the calling thread across a block that may change it.
class LastErrorKeeper {
public:
    LastErrorKeeper() : m_saved(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(m_saved); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

private:
    DWORD m_saved;
};

} // namespace win32
