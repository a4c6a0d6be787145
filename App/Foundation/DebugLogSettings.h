// How the debug logs are opened at start-up, changed when "EnableDebugLog" changes, and
// closed at exit. The application object and the settings store call these; they keep
// the choices of the start-up that later changes depend on.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#define TELVA_LOG_DEFAULT_MAX_RECORDS 10000

struct TelvaDebugLogState {
    BOOL bSaveLog = TRUE;
    BOOL bAppend = TRUE;
    BOOL bEnableDebugLog = FALSE;
    int nMaxRecords = TELVA_LOG_DEFAULT_MAX_RECORDS; // -1 unlimited
    BOOL bHasLevel = FALSE;                          // "DebugLevel" was present at start-up
    DWORD dwLevelMask = 0;                           // its mask, remembered
    CString strAutoTestPath;                         // the self-test log's path
};

// Reads "DebugLevel" and "SaveLog" under the registry root (a path under
// HKEY_CURRENT_USER) and "EnableDebugLog" under root\Settings\Advanced, sets the mask and
// opens the main and system-information logs in the data folder. Runs before any other
// thread of the program starts.
void TelvaOpenDebugLogs(LPCWSTR registryRoot, LPCWSTR dataFolder);

// After the settings store wrote a new "EnableDebugLog": new record limit and mask, passed
// on to the main and system-information loggers.
void TelvaApplyEnableDebugLog(BOOL bEnable);

// Creates the self-test log holder unless one exists (unlimited, the start-up's append
// choice) and shares its id with the engine library.
void TelvaCreateAutoTestLog();

// The application object's destruction: main and system-information holders, then the
// self-test holder after the engine has been told to stop using it.
void TelvaCloseDebugLogs();

// The coarse level passed to the libraries: 1 up to 0x3, 2 up to 0x103F, else 3.
int TelvaCoarseLogLevel(DWORD mask);

const TelvaDebugLogState& TelvaDebugLogSettings();
