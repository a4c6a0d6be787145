#include "DebugLogSettings.h"

#include "TelvaDebugLog.h"

#include "Files.h"
#include "Norb.h"
#include "Registry.h"
#include "Scrivlog.h"

#include <string>

namespace {

TelvaDebugLogState g_state;

bool ReadDword(LPCWSTR keyPath, LPCWSTR name, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, data = 0, size = sizeof(data);
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD))
        return false;
    value = data;
    return true;
}

// Lines of an existing log file, counting at most `stop`; a missing or unreadable file
// counts none. A last line without a line end counts too.
int CountLines(const CString& path, int stop) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int lines = 0;
    bool partial = false;
    char buffer[65536];
    DWORD read = 0;
    while (lines < stop && ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        for (DWORD i = 0; i < read && lines < stop; ++i) {
            if (buffer[i] == '\n') {
                ++lines;
                partial = false;
            } else {
                partial = true;
            }
        }
    }
    CloseHandle(file);
    if (partial && lines < stop)
        ++lines;
    return lines;
}

// Makes each missing folder of a path that ends with its separator, from the top down.
void MakeFolders(const CString& folder) {
    for (int at = folder.Find(L'\\'); at >= 0; at = folder.Find(L'\\', at + 1))
        if (at > 2)
            CreateDirectoryW(folder.Left(at), nullptr);
}

void DestroyHolder(std::atomic<CTelvaLogHandle*>& holder) {
    CTelvaLogHandle* handle = holder.exchange(nullptr);
    delete handle;
}

} // namespace

void TelvaOpenDebugLogs(LPCWSTR registryRoot, LPCWSTR dataFolder) {
    g_state = TelvaDebugLogState();
    DWORD mask = 0x0003;
    CString root = registryRoot ? registryRoot : L"";
    DWORD value = 0;
    if (ReadDword(root, L"DebugLevel", value)) {
        mask = DebugLevelToMask(static_cast<int>(value));
        g_state.bHasLevel = TRUE;
        g_state.dwLevelMask = mask;
    }
    if (ReadDword(root, L"SaveLog", value))
        g_state.bSaveLog = value != 0;
    if (ReadDword(root + L"\\Settings\\Advanced", L"EnableDebugLog", value))
        g_state.bEnableDebugLog = value != 0;
    if (g_state.bEnableDebugLog) {
        g_state.nMaxRecords = -1;
        if (!g_state.bHasLevel)
            mask = 0x103F;
    }
    SetTelvaDebugMask(mask);
    if (!g_state.bSaveLog)
        return;

    CString folder = dataFolder ? dataFolder : L"";
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\')
        folder += L'\\';
    // On a first start the folder is not there yet (the start makes the data folder later),
    // and a logger whose file cannot be opened drops its records: the whole run's lines.
    MakeFolders(folder);
    CString mainPath = folder + L"TelvaLog.log";
    CString sysPath = folder + L"TelvaSysLog.log";
    g_state.strAutoTestPath = folder + L"TelvaAutoTestLog.log";
    if (g_state.nMaxRecords != -1) {
        // A file already past the limit is started over rather than appended to; both
        // files follow the same choice so their lines stay in step.
        const int stop = g_state.nMaxRecords + 1;
        if (CountLines(mainPath, stop) > g_state.nMaxRecords ||
            CountLines(sysPath, stop) > g_state.nMaxRecords)
            g_state.bAppend = FALSE;
    }
    g_pTelvaMainLog.store(new CTelvaLogHandle(mainPath, g_state.nMaxRecords, g_state.bAppend),
                          std::memory_order_release);
    g_pTelvaSysInfoLog.store(new CTelvaLogHandle(sysPath, g_state.nMaxRecords, g_state.bAppend),
                             std::memory_order_release);
}

void TelvaApplyEnableDebugLog(BOOL bEnable) {
    g_state.bEnableDebugLog = bEnable;
    g_state.nMaxRecords = bEnable ? -1 : TELVA_LOG_DEFAULT_MAX_RECORDS;
    SetTelvaDebugMask(g_state.bHasLevel ? g_state.dwLevelMask : (bEnable ? 0x103F : 0x0003));
    for (auto* holder : {&g_pTelvaMainLog, &g_pTelvaSysInfoLog}) {
        CTelvaLogHandle* handle = holder->load(std::memory_order_acquire);
        if (handle && handle->m_nLogId >= 0)
            vUpdateMaxRecordNum(handle->m_nLogId, g_state.nMaxRecords);
    }
}

void TelvaCreateAutoTestLog() {
    if (g_pTelvaAutoTestLog.load(std::memory_order_acquire))
        return;
    auto* handle = new CTelvaLogHandle(g_state.strAutoTestPath, -1, g_state.bAppend);
    CTelvaLogHandle* expected = nullptr;
    if (!g_pTelvaAutoTestLog.compare_exchange_strong(expected, handle, std::memory_order_acq_rel)) {
        delete handle; // another thread published one first
        return;
    }
    if (handle->m_nLogId >= 0)
        NorbSetAutoTestLog(handle->m_nLogId);
}

void TelvaCloseDebugLogs() {
    DestroyHolder(g_pTelvaMainLog);
    DestroyHolder(g_pTelvaSysInfoLog);
    if (g_pTelvaAutoTestLog.load(std::memory_order_acquire)) {
        NorbSetAutoTestLog(-1);
        DestroyHolder(g_pTelvaAutoTestLog);
    }
}

int TelvaCoarseLogLevel(DWORD mask) {
    if (mask <= 0x3)
        return 1;
    if (mask <= 0x103F)
        return 2;
    return 3;
}

const TelvaDebugLogState& TelvaDebugLogSettings() {
    return g_state;
}
