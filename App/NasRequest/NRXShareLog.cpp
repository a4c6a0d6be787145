#include "NRXShareLog.h"

TelvaLibraryLog g_NRXShareLog(L"[TelvaNRXShare]");

void NRXShareReOpenLogFile() {
    g_NRXShareLog.ReOpen(L"NRXShareReOpenLogFile");
}

void NRXShareUpdateDebugLevel(int level, int maxRecords, BOOL lanSyncSwitch) {
    g_NRXShareLog.Write(0x4, L"NRXShareUpdateDebugLevel DebugLevel=%d, MaxRecordNum=%d bLANSyncLevel=%d",
                        level, maxRecords, lanSyncSwitch);
    g_NRXShareLog.SetLevel(level, 0x4D, maxRecords, lanSyncSwitch);
}
