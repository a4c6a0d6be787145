// The sharing-request library's own log ("TelvaNRXShareLibLog.log" in the per-user data
// folder): its mask and logger, set when the library is set up, and its flush.
#pragma once

#include "TelvaDebugLog.h"

extern TelvaLibraryLog g_NRXShareLog;

// Sets the library's mask from the program's coarse level (below 1 nothing, 1 failures
// alone, 2 0x4D, 3 and above everything but the LAN-sync bit 0x20, whose switch is reset)
// and, with a folder and the save-log switch on, opens "TelvaNRXShareLibLog.log" in that
// folder. Called once at start-up, before any request runs.
void NRXShareInitialization(int level, LPCWSTR lpLogFolder, int maxRecords, int bSaveLog, int bAppend);

// Empties the library's log file (after the logs went into a report).
void NRXShareClearLog();

// Writes "NRXShareReOpenLogFile" when the library's mask has bit 0x4, then asks its logger
// (when one exists) to push what it has written to the file.
void NRXShareReOpenLogFile();

// The program's coarse level (1 to 3), record limit and LAN-sync log switch for the
// library's own log.
void NRXShareUpdateDebugLevel(int level, int maxRecords, BOOL lanSyncSwitch);

// The program's end of the library: "NRXShareUnInitialization" (bit 0x4), then its log
// file is closed; later lines reach only the debugger.
void NRXShareUnInitialization();
