// FILETIME (100 ns ticks since 1601-01-01 UTC) to and from Unix time.
#pragma once

#include "WinTypes.h"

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

inline LONGLONG UnixNanosFromFileTime(const FILETIME& ft) {
    return (static_cast<LONGLONG>(FileTimeToU64(ft)) - kUnixEpochAsFileTime) * 100;
}

} // namespace win32
