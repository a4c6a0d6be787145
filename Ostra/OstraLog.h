// The file-access layer's log: its mask, its log file "TelvaFileDllLog.log", the AutoTest
// log it shares with the NAS request layer, and VTelvaFileLog, the one writer of its lines.
//
// A line is "yyyy-mm-dd hh:mm:ss.mmm [TelvaFile] " (or "[TelvaFile][AutoTest] " for bit
// 0x40), the message (at most 8192 characters) and "\n", 8211 characters at most in all.
// It goes to the AutoTest log for bit 0x40 when one is set, else to the layer's log when
// it is open, and always to the debugger output. The writer does not test the mask:
// callers test their bit first (OSTRA_LOG does).
#pragma once

#include "Win32.h"

#include <cstddef>

// Bits of the layer's mask.
#define OSTRA_LOG_DETAIL 0x01
#define OSTRA_LOG_TRACE 0x04
#define OSTRA_LOG_FAILURE 0x08
#define OSTRA_LOG_LANSYNC 0x20
#define OSTRA_LOG_AUTOTEST 0x40

#define OSTRA_LOG_MESSAGE_MAX 8192
#define OSTRA_LOG_LINE_MAX 8211

// The mask of a debug level: 0 or below nothing, 1 failures, 2 0x4D, 3 and above every
// bit but the LAN-sync one; the LAN-sync flag adds 0x20.
DWORD VLevelToLogMask(int level, int lanSync);

DWORD VGetFileLogMask();
void VSetFileLogMask(DWORD mask);
// The logger id of the layer's file, -1 while none is open.
int VGetFileLogId();
void VSetFileLogId(int id);
int VGetAutoTestLogId();
void VSetAutoTestLogId(int id);
int VGetLANSyncLogFlag();
void VSetLANSyncLogFlag(int flag);

void VTelvaFileLogV(DWORD bit, LPCWSTR format, const win32::FormatArg* args, size_t count);

template <class... Args> void VTelvaFileLog(DWORD bit, LPCWSTR format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        VTelvaFileLogV(bit, format, nullptr, 0);
    } else {
        const win32::FormatArg packed[] = {win32::MakeFormatArg(args)...};
        VTelvaFileLogV(bit, format, packed, sizeof...(Args));
    }
}

// Writes the line only when the bit is set in the layer's mask.
#define OSTRA_LOG(bit, ...)                                                                                  \
    do {                                                                                                     \
        if (VGetFileLogMask() & (bit))                                                                       \
            VTelvaFileLog((bit), __VA_ARGS__);                                                               \
    } while (0)
