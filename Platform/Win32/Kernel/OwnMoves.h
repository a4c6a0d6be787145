// The moves this process makes itself, as the directory-change watches of the process know
// them: by the path each move ends at.
#pragma once

#include "FileTypes.h"

#include <string>

namespace win32 {

// A move of this process's own to `posix`, made known for the length of its lifetime (from
// before the rename to a little after it): a watch that reads that move delivers what it
// gathered at once rather than after the quiet time, so that a caller waiting for the report
// of its own move hears of it sooner. What is reported, and in what order, stays the same.
class OwnMove {
public:
    explicit OwnMove(const std::string& posix);
    ~OwnMove();
    OwnMove(const OwnMove&) = delete;
    OwnMove& operator=(const OwnMove&) = delete;

private:
    std::string m_posix;
};

} // namespace win32

namespace win32test {
// The longest a change waits in a burst before a read gets it (default 50 ms; the platform
// reset restores it).
void SetDirectoryChangeGatherLimit(DWORD ms);
} // namespace win32test
