#include "ProcessInfo.h"

#include "FileTimeConv.h"
#include "Handles.h"
#include "LastError.h"
#include "Modules.h"
#include "TestHooks.h"
#include "Text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::optional<ULONGLONG> g_availableVirtual;

const bool kReset = win32test::RegisterResetHook([] {
    std::lock_guard guard(g_lock);
    g_availableVirtual.reset();
});

// A word as Windows' command-line parsing reads it back: quoted when it holds a blank or
// a tab or is empty, with the backslashes before a quote doubled and the quote escaped.
std::wstring QuoteWord(const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos)
        return word;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"')
            slashes = slashes * 2 + 1;
        out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

std::wstring BuildCommandLine() {
    wchar_t program[4096] = {};
    GetModuleFileNameW(nullptr, program, 4096);
    std::wstring line = L"\"" + std::wstring(program) + L"\"";
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = all.find('\0'); // the first word is the program, given above
    while (start != std::string::npos && start + 1 < all.size()) {
        const size_t end = all.find('\0', start + 1);
        const std::string arg = all.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        line += L" " + QuoteWord(win32::Utf8ToWide(arg));
        start = end;
    }
    return line;
}

ULONGLONG TicksOfTimeval(const timeval& tv) {
    return static_cast<ULONGLONG>(tv.tv_sec) * 10000000ull + static_cast<ULONGLONG>(tv.tv_usec) * 10ull;
}

// A "Name:   <n> kB" line of /proc/self/status in bytes; 0 when absent.
SIZE_T StatusBytes(const std::string& status, const char* name) {
    const std::string key = std::string("\n") + name + ":";
    const size_t at = status.find(key);
    if (at == std::string::npos)
        return 0;
    return static_cast<SIZE_T>(std::strtoull(status.c_str() + at + key.size(), nullptr, 10)) * 1024;
}

} // namespace

LPWSTR GetCommandLineW() {
    (void)kReset;
    static std::wstring* line = new std::wstring(BuildCommandLine());
    return line->data();
}

BOOL GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                     LPFILETIME lpUserTime) {
    if (hProcess != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpCreationTime || !lpExitTime || !lpKernelTime || !lpUserTime) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The start: the boot time plus the process's start in clock ticks after boot.
    ULONGLONG created = 0;
    {
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        std::istringstream fields(close == std::string::npos ? std::string() : text.substr(close + 2));
        std::string field;
        unsigned long long startTicks = 0;
        for (int i = 3; fields >> field; ++i)
            if (i == 22) {
                startTicks = std::strtoull(field.c_str(), nullptr, 10);
                break;
            }
        timespec now{}, sinceBoot{};
        clock_gettime(CLOCK_REALTIME, &now);
        clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
        const long hz = sysconf(_SC_CLK_TCK);
        const LONGLONG bootNs = (static_cast<LONGLONG>(now.tv_sec) - sinceBoot.tv_sec) * 1000000000LL +
                                (now.tv_nsec - sinceBoot.tv_nsec);
        const LONGLONG startNs = bootNs + static_cast<LONGLONG>(startTicks) * (1000000000LL / (hz > 0 ? hz : 100));
        created = win32::FileTimeToU64(win32::FileTimeFromUnixNanos(startNs));
    }
    *lpCreationTime = win32::U64ToFileTime(created);
    *lpExitTime = win32::U64ToFileTime(0);
    *lpKernelTime = win32::U64ToFileTime(TicksOfTimeval(usage.ru_stime));
    *lpUserTime = win32::U64ToFileTime(TicksOfTimeval(usage.ru_utime));
    return TRUE;
}

BOOL GetSystemTimes(LPFILETIME lpIdleTime, LPFILETIME lpKernelTime, LPFILETIME lpUserTime) {
    FILE* f = fopen("/proc/stat", "re");
    if (!f) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    const int n = fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait,
                         &irq, &softirq, &steal);
    fclose(f);
    if (n < 4) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const long hz = sysconf(_SC_CLK_TCK);
    const ULONGLONG tick = 10000000ull / static_cast<ULONGLONG>(hz > 0 ? hz : 100);
    const ULONGLONG idleTicks = (idle + iowait) * tick;
    if (lpIdleTime)
        *lpIdleTime = win32::U64ToFileTime(idleTicks);
    if (lpKernelTime)
        *lpKernelTime = win32::U64ToFileTime((system + irq + softirq + steal) * tick + idleTicks);
    if (lpUserTime)
        *lpUserTime = win32::U64ToFileTime((user + nice) * tick);
    return TRUE;
}

BOOL GetProcessMemoryInfo(HANDLE Process, PPROCESS_MEMORY_COUNTERS ppsmemCounters, DWORD cb) {
    if (Process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!ppsmemCounters || cb < sizeof(PROCESS_MEMORY_COUNTERS)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::ifstream in("/proc/self/status");
    const std::string status = "\n" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const SIZE_T privateBytes = StatusBytes(status, "RssAnon") + StatusBytes(status, "VmSwap");
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = cb >= sizeof(PROCESS_MEMORY_COUNTERS_EX) ? sizeof(PROCESS_MEMORY_COUNTERS_EX)
                                                          : sizeof(PROCESS_MEMORY_COUNTERS);
    counters.PageFaultCount = static_cast<DWORD>(usage.ru_minflt + usage.ru_majflt);
    counters.PeakWorkingSetSize = StatusBytes(status, "VmHWM");
    counters.WorkingSetSize = StatusBytes(status, "VmRSS");
    counters.PagefileUsage = privateBytes;
    counters.PeakPagefileUsage = privateBytes;
    counters.PrivateUsage = privateBytes;
    std::memcpy(ppsmemCounters, &counters, counters.cb);
    return TRUE;
}

namespace win32test {

void SetAvailableVirtualMemory(std::optional<ULONGLONG> bytes) {
    std::lock_guard guard(g_lock);
    g_availableVirtual = bytes;
}

std::optional<ULONGLONG> AvailableVirtualMemoryOverride() {
    std::lock_guard guard(g_lock);
    return g_availableVirtual;
}

} // namespace win32test

namespace {
const bool kRegistered =
    win32::RegisterSystemProc(L"kernel32.dll", "GetCommandLineW", &GetCommandLineW) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetProcessTimes", &GetProcessTimes) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetSystemTimes", &GetSystemTimes) &&
    win32::RegisterSystemProc(L"kernel32.dll", "K32GetProcessMemoryInfo", &GetProcessMemoryInfo) &&
    win32::RegisterSystemProc(L"psapi.dll", "GetProcessMemoryInfo", &GetProcessMemoryInfo);
} // namespace
