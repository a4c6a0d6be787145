// What a program learns of itself and of the machine's load: its command line
// (GetCommandLineW), the processor time spent by the process and by the whole machine
// (GetProcessTimes, GetSystemTimes) and its memory use (GetProcessMemoryInfo). The
// figures come from /proc and getrusage, in Windows' units (100-ns ticks, bytes).
#pragma once

#include "WinTypes.h"

#include <optional>

// The process's command line as Windows gives it: the program's Windows path, quoted,
// then the arguments, each quoted when it holds a blank or a tab. The same buffer every
// call; the program must not write to it.
LPWSTR GetCommandLineW();

// The process's creation time (a FILETIME of the system time), its exit time (zero while
// it runs) and its kernel and user times (100-ns ticks). Only the calling process's
// pseudo handle (GetCurrentProcess) is answered; any other handle fails with 6.
BOOL GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                     LPFILETIME lpUserTime);
// The machine's idle, kernel and user times since boot, summed over its processors; as on
// Windows the kernel time includes the idle time. Each output may be null.
BOOL GetSystemTimes(LPFILETIME lpIdleTime, LPFILETIME lpKernelTime, LPFILETIME lpUserTime);

typedef struct _PROCESS_MEMORY_COUNTERS {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
} PROCESS_MEMORY_COUNTERS, *PPROCESS_MEMORY_COUNTERS;

typedef struct _PROCESS_MEMORY_COUNTERS_EX : _PROCESS_MEMORY_COUNTERS {
    SIZE_T PrivateUsage;
} PROCESS_MEMORY_COUNTERS_EX, *PPROCESS_MEMORY_COUNTERS_EX;

// The calling process's memory: the working set is its resident memory, the page-file and
// private usage its anonymous memory (resident or swapped out), which is what Windows
// counts as the process's private commit. cb is the size of the record given: either
// form; a smaller one fails with 24 (ERROR_BAD_LENGTH).
// Only GetCurrentProcess is answered, as above.
BOOL GetProcessMemoryInfo(HANDLE Process, PPROCESS_MEMORY_COUNTERS ppsmemCounters, DWORD cb);

namespace win32test {
// Makes GlobalMemoryStatusEx report this much available virtual memory (the total stays);
// none reads it from the process again. The platform reset clears it.
void SetAvailableVirtualMemory(std::optional<ULONGLONG> bytes);
std::optional<ULONGLONG> AvailableVirtualMemoryOverride();
} // namespace win32test
