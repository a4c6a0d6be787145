// The writers of the program's NAS request library and the sinks its request frame writes
// through. Both test the library's mask before they are called (the frame's Log does it).
//
// - NRXLogShare: "[TelvaNRXShare]" lines into the sharing-request log
//   ("TelvaNRXShareLibLog.log", when it is open) and to the debugger output.
// - NRXLog: "[TelvaNRX]" lines. The program keeps no log file of its own for them, so they
//   reach only the debugger output.
// With the self-test flag (0x40) the tag gains "[AutoTest]".
#pragma once

#include "Format.h"
#include "NRXLogSink.h"
#include "WinTypes.h"

#include <cstddef>

// The library's log mask (set from the debug level by NRXShareUpdateDebugLevel).
DWORD NRXGetRequestLogMask();

void NRXLogV(DWORD dwFlags, LPCWSTR format, const win32::FormatArg* args, size_t count);
void NRXLogShareV(DWORD dwFlags, LPCWSTR format, const win32::FormatArg* args, size_t count);

#define NRX_DEFINE_REQUEST_WRITER(name)                                                                      \
    template <class... Args> void name(DWORD dwFlags, LPCWSTR format, const Args&... args) {                 \
        if constexpr (sizeof...(Args) == 0) {                                                                \
            name##V(dwFlags, format, nullptr, 0);                                                            \
        } else {                                                                                             \
            const win32::FormatArg packed[] = {win32::MakeFormatArg(args)...};                               \
            name##V(dwFlags, format, packed, sizeof...(Args));                                               \
        }                                                                                                    \
    }
NRX_DEFINE_REQUEST_WRITER(NRXLog)
NRX_DEFINE_REQUEST_WRITER(NRXLogShare)
#undef NRX_DEFINE_REQUEST_WRITER

// Writes the line only when its bit is set in the library's mask.
#define NRX_REQUEST_LOG(bit, ...)                                                                            \
    do {                                                                                                     \
        if (NRXGetRequestLogMask() & (bit))                                                                  \
            NRXLog((bit), __VA_ARGS__);                                                                      \
    } while (0)
#define NRX_REQUEST_LOG_SHARE(bit, ...)                                                                      \
    do {                                                                                                     \
        if (NRXGetRequestLogMask() & (bit))                                                                  \
            NRXLogShare((bit), __VA_ARGS__);                                                                 \
    } while (0)

// A request whose lines go to the sharing-request log, and one whose lines reach only the
// debugger output (the quota and syncing-folder requests).
const NRXLogSink& NRXShareLogSink();
const NRXLogSink& NRXDebugLogSink();
