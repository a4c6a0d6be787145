#include "VHttpServerLog.h"

#include "Scrivlog.h"

TelvaLibraryLog g_VHttpServerLog(L"[TelvaHttpServer]");

void VHttpServerReOpenLogFile() {
    g_VHttpServerLog.ReOpen(L"VHttpServerReOpenLogFile");
}

void VHttpServerClearLog() {
    g_VHttpServerLog.Write(0x4, L"VHttpServerClearLog");
    const CTelvaLogHandle* h = g_VHttpServerLog.holder.load(std::memory_order_acquire);
    if (h && h->m_nLogId >= 0)
        vClearLogs(h->m_nLogId);
}

void VHttpServerUpdateDebugLevel(int level, int maxRecords, BOOL lanSyncSwitch) {
    g_VHttpServerLog.Write(0x4, L"VHttpServerUpdateDebugLevel DebugLevel=%d, MaxRecordNum=%d, LANSync=%d",
                           level, maxRecords, lanSyncSwitch);
    g_VHttpServerLog.SetLevel(level, 0xD, maxRecords, lanSyncSwitch);
}
