// The engine library's interface: the Norb* calls the main program makes, and the records
// it shares with the engine. Results follow the Win32 convention (0 success, else an
// error code) unless a call says otherwise.
#pragma once

#include "WinTypes.h"

#define NORB_API extern "C" __attribute__((visibility("default")))

// Shares the self-test log: the engine writes its own lines into the logger with this id
// as well; -1 stops that.
NORB_API void NorbSetAutoTestLog(int32_t logId);

// Makes the engine's own log file ("TelvaDllLog.log") push what it has written.
NORB_API void NorbReOpenLogFile();

// Sets the engine's coarse log level (1 errors, 2 information, 3 everything) and the
// record limit of its log (-1 unlimited).
NORB_API void NorbUpdateDebugLevel(int32_t level, int32_t maxRecords, int32_t reserved);
