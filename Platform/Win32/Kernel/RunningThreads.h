// What a test asks of the thread table: the threads CreateThread made that have not ended.
#pragma once

#include "WinTypes.h"

#include <vector>

namespace win32test {

struct RunningThread {
    DWORD id;
    void* start; // the thread's start routine
};

std::vector<RunningThread> RunningCreatedThreads();

} // namespace win32test
