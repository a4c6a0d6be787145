#include "NRXShareLog.h"

TelvaLibraryLog g_NRXShareLog(L"[TelvaNRXShare]");

void NRXShareReOpenLogFile() {
    g_NRXShareLog.ReOpen(L"NRXShareReOpenLogFile");
}
