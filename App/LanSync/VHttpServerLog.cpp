#include "VHttpServerLog.h"

TelvaLibraryLog g_VHttpServerLog(L"[TelvaHttpServer]");

void VHttpServerReOpenLogFile() {
    g_VHttpServerLog.ReOpen(L"VHttpServerReOpenLogFile");
}

void VHttpServerUpdateDebugLevel(int level, int maxRecords, BOOL lanSyncSwitch) {
    g_VHttpServerLog.Write(0x4, L"VHttpServerUpdateDebugLevel DebugLevel=%d, MaxRecordNum=%d, LANSync=%d",
                           level, maxRecords, lanSyncSwitch);
    g_VHttpServerLog.SetLevel(level, 0xD, maxRecords, lanSyncSwitch);
}
