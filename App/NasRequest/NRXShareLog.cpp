#include "NRXShareLog.h"

#include "Scrivlog.h"

#include <string>

TelvaLibraryLog g_NRXShareLog(L"[TelvaNRXShare]");

namespace {

constexpr size_t kPathChars = 32767;

DWORD MaskOfLevel(int level) {
    if (level < 1)
        return 0;
    if (level == 1)
        return 0x08;
    if (level == 2)
        return 0x4D;
    return 0xFFFFFFDFu;
}

} // namespace

void NRXShareInitialization(int level, LPCWSTR lpLogFolder, int maxRecords, int bSaveLog, int bAppend) {
    const DWORD mask = MaskOfLevel(level);
    g_NRXShareLog.lanSync.store(FALSE);
    g_NRXShareLog.mask.store(mask, std::memory_order_relaxed);
    if (lpLogFolder && bSaveLog) {
        std::wstring path = lpLogFolder;
        if (!path.empty() && path.back() != L'\\')
            path += L'\\';
        path += L"TelvaNRXShareLibLog.log";
        // A folder too long for any path gets no file; lines still reach the debugger.
        auto* handle = new CTelvaLogHandle(path.size() < kPathChars ? path.c_str() : nullptr, maxRecords,
                                           bAppend ? TRUE : FALSE);
        // No request runs yet, so nothing writes through the handle this replaces.
        delete g_NRXShareLog.holder.exchange(handle, std::memory_order_acq_rel);
    }
    g_NRXShareLog.Write(0x4,
                        L"NRXShareInitialization: DebugLevel=%d, MaxRecordNum=%d, Append=%d, NRXLevel=%d",
                        level, maxRecords, bAppend, static_cast<int>(mask));
}

void NRXShareClearLog() {
    g_NRXShareLog.Write(0x4, L"NRXShareClearLog");
    const CTelvaLogHandle* h = g_NRXShareLog.holder.load(std::memory_order_acquire);
    if (h && h->m_nLogId >= 0)
        vClearLogs(h->m_nLogId);
}

void NRXShareReOpenLogFile() {
    g_NRXShareLog.ReOpen(L"NRXShareReOpenLogFile");
}

void NRXShareUpdateDebugLevel(int level, int maxRecords, BOOL lanSyncSwitch) {
    g_NRXShareLog.Write(0x4, L"NRXShareUpdateDebugLevel DebugLevel=%d, MaxRecordNum=%d bLANSyncLevel=%d",
                        level, maxRecords, lanSyncSwitch);
    g_NRXShareLog.SetLevel(level, 0x4D, maxRecords, lanSyncSwitch);
}

void NRXShareUnInitialization() {
    g_NRXShareLog.Write(0x4, L"NRXShareUnInitialization");
    // No request runs any more: nothing writes through the handle that goes here.
    delete g_NRXShareLog.holder.exchange(nullptr, std::memory_order_acq_rel);
}
