// The sharing-request library's own log ("TelvaNRXShareLibLog.log" in the per-user data
// folder): its mask and logger, set when the library is set up, and its flush.
#pragma once

#include "TelvaDebugLog.h"

extern TelvaLibraryLog g_NRXShareLog;

// Writes "NRXShareReOpenLogFile" when the library's mask has bit 0x4, then asks its logger
// (when one exists) to push what it has written to the file.
void NRXShareReOpenLogFile();

// The program's coarse level (1 to 3), record limit and LAN-sync log switch for the
// library's own log.
void NRXShareUpdateDebugLevel(int level, int maxRecords, BOOL lanSyncSwitch);
