// The local LAN-sync server's own log ("TelvaHttpServerDllLog.log" in the per-user data
// folder): its mask and logger, set when the server is set up, and its flush.
#pragma once

#include "TelvaDebugLog.h"

extern TelvaLibraryLog g_VHttpServerLog;

// Writes "VHttpServerReOpenLogFile" when the server's mask has bit 0x4, then asks its
// logger (when one exists) to push what it has written to the file.
void VHttpServerReOpenLogFile();
// Empties the log file (the debug-log archiver's fresh start).
void VHttpServerClearLog();

// The program's coarse level (1 to 3), record limit and LAN-sync log switch for the
// server's own log.
void VHttpServerUpdateDebugLevel(int level, int maxRecords, BOOL lanSyncSwitch);
