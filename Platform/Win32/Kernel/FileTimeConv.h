// FILETIME (100 ns ticks since 1601-01-01 UTC) to and from Unix time.
#pragma once

#include "WinTypes.h"

#include <ctime>

namespace win32 {

// 1601-01-01 to 1970-01-01 in FILETIME ticks.
constexpr LONGLONG kUnixEpochAsFileTime = 116444736000000000LL;

inline ULONGLONG FileTimeToU64(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME U64ToFileTime(ULONGLONG v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

// Times before 1601 clamp to 0.
inline FILETIME FileTimeFromUnixNanos(LONGLONG ns) {
    LONGLONG ticks = ns / 100;
    if (ns < 0 && ns % 100)
        --ticks;
    ticks += kUnixEpochAsFileTime;
    return U64ToFileTime(ticks < 0 ? 0 : static_cast<ULONGLONG>(ticks));
}

// Whole seconds and nanoseconds, so that every FILETIME (1601 to 30828) is represented:
// nanoseconds in 64 bits reach back only to 1677. Values past the largest signed one are
// not times and take that one.
inline timespec TimespecFromFileTime(const FILETIME& ft) {
    const ULONGLONG raw = FileTimeToU64(ft);
    const LONGLONG ticks = (raw > 0x7FFFFFFFFFFFFFFFULL ? 0x7FFFFFFFFFFFFFFFLL : static_cast<LONGLONG>(raw)) -
                           kUnixEpochAsFileTime;
    LONGLONG sec = ticks / 10000000LL;
    LONGLONG rem = ticks % 10000000LL;
    if (rem < 0) {
        rem += 10000000LL;
        --sec;
    }
    timespec ts;
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem * 100);
    return ts;
}

} // namespace win32
