#include "TelvaUtils.h"

#include "ApplicationService.h"
#include "NRXShareLog.h"
#include "Norb.h"
#include "ProgramVersion.h"
#include "TelvaDebugLog.h"
#include "VHttpServerLog.h"
#include "Zip.h"

#include "Scrivlog.h"
#include "Time.h"

namespace {

// The system's log files in the data folder, in the order they go into the archive. The
// history's newest rows wait in its write-ahead log until they are folded into the file:
// the log goes with it while there is one.
const wchar_t* const kCollectedFiles[] = {
    L"TelvaLog.log",         L"TelvaSysLog.log",      L"TelvaDllLog.log",
    L"TelvaFileDllLog.log",  L"TelvaNRXLibLog.log",   L"TelvaNRXShareLibLog.log",
    L"FileUpdateLog.db",     L"FileUpdateLog.db-wal", L"TelvaHttpServerDllLog.log",
    L"TelvaAutoTestLog.log",
};

void ReopenHolder(const std::atomic<CTelvaLogHandle*>& holder) {
    const CTelvaLogHandle* h = holder.load(std::memory_order_acquire);
    if (h && h->m_nLogId >= 0)
        vReopen(h->m_nLogId);
}

void ClearHolder(const std::atomic<CTelvaLogHandle*>& holder) {
    const CTelvaLogHandle* h = holder.load(std::memory_order_acquire);
    if (h && h->m_nLogId >= 0)
        vClearLogs(h->m_nLogId);
}

} // namespace

void TelvaUtils::ClearDebugLogs(bool withSelfTestLog) {
    ClearHolder(g_pTelvaMainLog);
    ClearHolder(g_pTelvaSysInfoLog);
    if (withSelfTestLog)
        ClearHolder(g_pTelvaAutoTestLog);
    NorbClearLog();
    NRXShareClearLog();
    VHttpServerClearLog();
}

void TelvaUtils::RestartDebugLogs(LPCWSTR tag, bool withSelfTestLog) {
    // What the fresh log tells is read first, so no line of its reading goes in with it.
    CString version, os;
    TelvaReadProgramVersion(version, nullptr);
    GetOSName(os);
    const OSVERSIONINFOEXW v = GetCachedOSVersion();
    ClearDebugLogs(withSelfTestLog);
    TELVA_LOG(TELVA_LOG_ERROR, L"%s Telva Version(%s)", tag, version);
    if (!os.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s OS(%s)", tag, os);
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s OS(PlatformId=%d)(ProductType=%d)(MajorVer=%d)(MinorVer=%d)", tag,
                  v.dwPlatformId, v.wProductType, v.dwMajorVersion, v.dwMinorVersion);
    }
}

bool TelvaUtils::CollectDebugLogs(CString& archivePath) {
    const IApplicationService* app = TelvaGetApp();
    const CString dataFolder = app ? app->GetDataFolder() : CString();
    if (dataFolder.IsEmpty())
        return false;

    // The writers push their files on their own threads; whatever reached a file by the
    // time it is read goes into the archive.
    ReopenHolder(g_pTelvaMainLog);
    ReopenHolder(g_pTelvaSysInfoLog);
    ReopenHolder(g_pTelvaAutoTestLog);
    NorbReOpenLogFile();
    NRXShareReOpenLogFile();
    VHttpServerReOpenLogFile();

    SYSTEMTIME st;
    GetLocalTime(&st);
    archivePath.Format(L"%s%s_%04d%02d%02d_%02d%02d%02d%s", dataFolder, L"Telva_debug_logs", st.wYear,
                       st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, L".zip");
    NorbDeleteFileByPath(nullptr, archivePath, FALSE, L"", nullptr);

    bool added = false;
    HZIP zip = ZipCreate(archivePath);
    if (zip) {
        for (const wchar_t* name : kCollectedFiles) {
            const CString source = dataFolder + name;
            BOOL present = FALSE;
            if (NorbIsPathPresent(nullptr, 2, source, FALSE, FALSE, L"", nullptr, &present) == 0 && present &&
                ZipAddFile(zip, name, source) == 0)
                added = true;
        }
        // The archive's directory is written last: without it nothing opens the archive.
        if (ZipClose(zip) != 0)
            added = false;
    }
    if (!added)
        NorbDeleteFileByPath(nullptr, archivePath, FALSE, L"", nullptr);
    return added;
}
