// Set-up and tear-down of the library, its two log layers, and the process-wide state the
// transports read.
#include "Ostra.h"
#include "OstraLog.h"
#include "OstraState.h"
#include "VCloudFileBinder.h"
#include "VHelpers.h"
#include "VNetShareRegistry.h"
#include "VWin32Connection.h"

#include "NRXLayer.h"
#include "NRXPathQuery.h"
#include "Scrivlog.h"

#include <atomic>
#include <mutex>

namespace {

constexpr size_t kNarrowSettingMax = 32767;

struct TransportSettings {
    std::mutex lock;
    std::string trustFile;
    std::string clientName = "Vorn Telva for Windows";
};

TransportSettings& Settings() {
    static TransportSettings* settings = new TransportSettings;
    return *settings;
}

std::atomic<HANDLE> g_hFreeSpaceMutex{nullptr};
// Whether the NAS request layer was asked to keep a log file.
std::atomic<bool> g_bNasLayerLog{false};

// The one default connection, made at load and gone at unload.
CVWin32Connection g_DefaultLocalConnection;

std::string Bounded(const char* text) {
    return std::string(text, strnlen(text, kNarrowSettingMax - 1));
}

// The NAS layer's answer to the log exports: 0 when it keeps no log, its logger id when
// it was to keep one and has none.
int NasLayerLogResult() {
    if (!g_bNasLayerLog.load())
        return 0;
    const int id = NRXGetLogId();
    return id < 0 ? id : 0;
}

void DestroyFileLog() {
    const int id = VGetFileLogId();
    VSetFileLogId(-1);
    if (id >= 0)
        vDestroyAsyncLogger(id);
}

} // namespace

std::string VGetTrustFile() {
    auto& s = Settings();
    std::lock_guard guard(s.lock);
    return s.trustFile;
}

std::string VGetClientName() {
    auto& s = Settings();
    std::lock_guard guard(s.lock);
    return s.clientName;
}

void VSetTrustFileAndClientName(const char* trustFile, const char* clientName) {
    auto& s = Settings();
    std::lock_guard guard(s.lock);
    s.trustFile = trustFile ? Bounded(trustFile) : std::string();
    s.clientName = clientName && clientName[0] ? Bounded(clientName) : std::string("Vorn Telva for Windows");
}

HANDLE VGetFreeSpaceMutex() {
    return g_hFreeSpaceMutex.load(std::memory_order_acquire);
}

void VCreateFreeSpaceMutex() {
    HANDLE old = g_hFreeSpaceMutex.exchange(CreateMutexW(nullptr, FALSE, nullptr), std::memory_order_acq_rel);
    if (old)
        CloseHandle(old);
}

void VCloseFreeSpaceMutex() {
    HANDLE old = g_hFreeSpaceMutex.exchange(nullptr, std::memory_order_acq_rel);
    if (old)
        CloseHandle(old);
}

CVConnection* VDefaultLocalConnection() {
    return &g_DefaultLocalConnection;
}

OSTRA_API int OstraInitialize(int nLevel, LPCWSTR lpLogFolder, int nMaxRecordNum, int bEnableLog, int bAppend,
                              LPCSTR lpTrustFile, LPCSTR lpClientName, int bLANSyncLog) {
    // A second set-up starts anew; what the first one opened is released first.
    DestroyFileLog();
    VSetAutoTestLogId(-1);
    VRebuildIllegalNameList();
    VCreateFreeSpaceMutex();
    VBindCloudFileLibrary();

    const DWORD mask = VLevelToLogMask(nLevel, bLANSyncLog);
    VSetFileLogMask(mask);
    VSetLANSyncLogFlag(bLANSyncLog);

    if (lpLogFolder && lpLogFolder[0] && bEnableLog) {
        std::wstring path = lpLogFolder;
        if (path.back() != L'\\')
            path += L'\\';
        path += L"TelvaFileDllLog.log";
        if (path.size() < MAX_PATH)
            VSetFileLogId(vCreateAsyncLogger(path.c_str(), nMaxRecordNum, bAppend != 0 ? 1 : 0));
    }

    g_bNasLayerLog.store(lpLogFolder && lpLogFolder[0] && bEnableLog);
    NRXInitialization(nLevel, lpLogFolder, nMaxRecordNum, bEnableLog, bAppend, bLANSyncLog);
    NRXRegisterPathQueries();

    VSetTrustFileAndClientName(lpTrustFile, lpClientName);

    if (NRXGetLogMask() & NRX_LOG_START)
        NRXLogWebSocket(NRX_LOG_START,
                        L"WebSocketInitialization: DebugLevel=%d, MaxRecordNum=%d, Append=%d, NRXLevel=%d",
                        nLevel, nMaxRecordNum, bAppend, NRXGetLogMask());
    OSTRA_LOG(OSTRA_LOG_TRACE, L"OstraInitialize: DebugLevel=%d, MaxRecordNum=%d, Append=%d, OstraLevel=%d",
              nLevel, nMaxRecordNum, bAppend, mask);
    return 0;
}

OSTRA_API int OstraUninitialize() {
    OSTRA_LOG(OSTRA_LOG_TRACE, L"OstraUninitialize");
    const int result = static_cast<int>(VNetDriveRelease());
    DestroyFileLog();
    VSetAutoTestLogId(-1);
    NRXUnInitialization();
    g_bNasLayerLog.store(false);
    VCloseFreeSpaceMutex();
    return result;
}

OSTRA_API int OstraClearLog() {
    OSTRA_LOG(OSTRA_LOG_TRACE, L"OstraClearLog");
    const int id = VGetFileLogId();
    if (id >= 0)
        vClearLogs(id);
    NRXClearLog();
    return NasLayerLogResult();
}

OSTRA_API int OstraReOpenLogFile() {
    OSTRA_LOG(OSTRA_LOG_TRACE, L"OstraReOpenLogFile");
    const int id = VGetFileLogId();
    if (id >= 0)
        vReopen(id);
    NRXReOpenLogFile();
    return NasLayerLogResult();
}

OSTRA_API int OstraUpdateDebugLevel(int nLevel, int nMaxRecordNum, int bLANSyncLog) {
    OSTRA_LOG(OSTRA_LOG_TRACE, L"OstraUpdateDebugLevel DebugLevel=%d, MaxRecordNum=%d, bLANSyncLevel=%d",
              nLevel, nMaxRecordNum, bLANSyncLog);
    VSetFileLogMask(VLevelToLogMask(nLevel, bLANSyncLog));
    const int id = VGetFileLogId();
    if (id >= 0)
        vUpdateMaxRecordNum(id, nMaxRecordNum);
    VSetLANSyncLogFlag(bLANSyncLog);
    NRXUpdateDebugLevel(nLevel, nMaxRecordNum, bLANSyncLog);
    return NasLayerLogResult();
}

OSTRA_API int OstraSetAutoTestLog(int nLogId) {
    VSetAutoTestLogId(nLogId);
    NRXSetAutoTestLog(nLogId);
    return nLogId;
}
