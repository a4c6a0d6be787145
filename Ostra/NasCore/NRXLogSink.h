// Where the lines of a request library go. The file-access library and the main program
// each keep their own log of their NAS requests; the frame they share writes through the
// sink its program hands it.
#pragma once

#include "Format.h"
#include "WinTypes.h"

#include <cstddef>

// Bits of a request library's log mask.
#define NRX_LOG_ERROR 0x01
#define NRX_LOG_START 0x04
#define NRX_LOG_DETAIL 0x08
#define NRX_LOG_LANSYNC 0x20
#define NRX_LOG_AUTOTEST 0x40

// The mask a line's bit is tested against, the writer of the request log and that of
// the sharing-request log. The writers never test the mask themselves.
struct NRXLogSink {
    DWORD (*mask)();
    void (*write)(DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args, size_t count);
    void (*writeShare)(DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args, size_t count);
};
