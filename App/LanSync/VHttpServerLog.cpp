#include "VHttpServerLog.h"

TelvaLibraryLog g_VHttpServerLog(L"[TelvaHttpServer]");

void VHttpServerReOpenLogFile() {
    g_VHttpServerLog.ReOpen(L"VHttpServerReOpenLogFile");
}
