// The controller's global settings: the program-wide values of the registry root, the
// user's preferences with their defaults and bounds, storing a change and applying it at
// once (debug levels, proxy, space saving, camera import, LAN peer sync, region), the
// recently changed files, the sign-in methods and the reset of stored data.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "ConfigKey.h"
#include "DebugLogSettings.h"
#include "DialogLock.h"
#include "MainWindowService.h"
#include "NRXShareLog.h"
#include "RelayLibraryService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "VHttpServerLog.h"

#include "Crt.h"
#include "LastError.h"
#include "Sync.h"
#include "Threads.h"
#include "Time.h"

#include <algorithm>
#include <cwchar>
#include <memory>

// The please-wait text of the wait dialog.
#define IDS_PLEASE_WAIT 1174

namespace {

// Key names below the registry root.
constexpr LPCWSTR kSettings = L"\\Settings";
constexpr LPCWSTR kMode = L"\\Settings\\Mode";
constexpr LPCWSTR kAdvanced = L"\\Settings\\Advanced";
constexpr LPCWSTR kPolicy = L"\\Settings\\Policy";
constexpr LPCWSTR kProxy = L"\\Settings\\Proxy";
constexpr LPCWSTR kSpaceSaving = L"\\Settings\\SpaceSaving";
constexpr LPCWSTR kHistory = L"\\ChangedFileHistory";

constexpr UINT32 kProxyBits = 0x7FF0;
constexpr UINT32 kSpaceSavingBits = 0x100000 | 0x200000 | 0x800000;
constexpr int kRecordLimit = TELVA_LOG_DEFAULT_MAX_RECORDS;

// A value of the root with the range it must lie in (inclusive) to be taken.
struct RootValue {
    LPCWSTR name;
    DWORD TelvaGlobalValues::*field;
    DWORD low, high;
};
constexpr DWORD kAny = 0xFFFFFFFFu;
const RootValue kRootValues[] = {
    {L"PasswordlessAuthType", &TelvaGlobalValues::dwPasswordlessAuthType, 1, kAny},
    {L"2SVAuthType", &TelvaGlobalValues::dw2SVAuthType, 1, kAny},
    {L"UseDestCache", &TelvaGlobalValues::dwUseDestCache, 0, kAny},
    {L"ShowMaximum", &TelvaGlobalValues::dwShowMaximum, 1, 1},
    {L"UpdateOverlayIcon", &TelvaGlobalValues::dwUpdateOverlayIcon, 0, kAny},
    {L"NotShowQuickStart", &TelvaGlobalValues::dwNotShowQuickStart, 0, kAny},
    {L"MultiPartUploadFileNum", &TelvaGlobalValues::dwMultiPartUploadFileNum, 0, kAny},
    {L"MultiPartDownloadFileNum", &TelvaGlobalValues::dwMultiPartDownloadFileNum, 0, kAny},
    {L"MultiPartDeleteFileNum", &TelvaGlobalValues::dwMultiPartDeleteFileNum, 0, kAny},
    {L"ForceSkyrel", &TelvaGlobalValues::dwForceSkyrel, 0, kAny},
    {L"PeriodRefreshCacheHourTime", &TelvaGlobalValues::dwPeriodRefreshCacheHourTime, 1, kAny},
    {L"PeriodCheckRecycleBinHourTime", &TelvaGlobalValues::dwPeriodCheckRecycleBinHourTime, 1, kAny},
    {L"ScanningThreadNum", &TelvaGlobalValues::dwScanningThreadNum, 1, 10},
    {L"DownloadingFolderThreadNum", &TelvaGlobalValues::dwDownloadingFolderThreadNum, 1, 5},
    {L"UploadingThreadNum", &TelvaGlobalValues::dwUploadingThreadNum, 1, 5},
    {L"DownloadingThreadNum", &TelvaGlobalValues::dwDownloadingThreadNum, 1, 5},
    {L"MaxDiffLogNum", &TelvaGlobalValues::dwMaxDiffLogNum, 0, kAny},
    {L"NotShowSmartWarningMsg", &TelvaGlobalValues::dwNotShowSmartWarningMsg, 0, kAny},
    {L"SmartWarningConfirm", &TelvaGlobalValues::dwSmartWarningConfirm, 0, kAny},
    {L"MinResumeSupportSize", &TelvaGlobalValues::dwMinResumeSupportSize, 0, kAny},
    {L"TelvaResumeEnable", &TelvaGlobalValues::dwTelvaResumeEnable, 0, kAny},
    {L"DisableDeltaSync", &TelvaGlobalValues::dwDisableDeltaSync, 0, kAny},
};

// Root values a reset forgets.
const LPCWSTR kResetValues[] = {
    L"ProcessedMaxLogIdx",
    L"ProcessedMaxLogIdx64",
    L"ProcessedMaxNotifyLogIdx64",
    L"ProcessedMaxConfigLogIdx64",
    L"ProcessedMaxGlobalNotifyLogIdx64",
    L"LastRefreshCacheTime",
    L"ShowOverlayPathList",
    L"UserTelvaFolderPath",
    L"LastCheckRecycleBinTime",
    L"NotShowEditConnectionWarningMsg",
    L"NotShowAppUpdateWarningMsg",
    L"NotShowAddSessionNotifyMsg",
    L"NotShowSmartWarningMsg",
};

int ProxyPort(const CConfigKey& key, LPCWSTR name) {
    DWORD value = 0;
    return key.QueryDword(name, value) && value >= 1 && value <= 65535 ? static_cast<int>(value)
                                                                       : TELVA_DEFAULT_PROXY_PORT;
}

// One stored entry "path,session,seconds": the session and time follow the last two commas,
// so a path that holds commas keeps them. False for a text without two commas.
bool ParseHistoryEntry(const CString& text, CString& path, int& session, LONGLONG& seconds) {
    const int last = text.ReverseFind(L',');
    if (last < 0)
        return false;
    const int middle = text.Left(last).ReverseFind(L',');
    if (middle < 0)
        return false;
    path = text.Left(middle);
    session = _wtoi(text.Mid(middle + 1, last - middle - 1));
    seconds = _wtoi64(text.Mid(last + 1));
    return true;
}

struct LanSyncSwitch {
    int connectionId;
    CTelvaDlg* dialog;
    HWND window;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Loading

void CTelvaDlg::LoadGlobalSettings() {
    CConfigKey root;
    if (root.Create(m_strRegRoot, KEY_READ) != ERROR_SUCCESS)
        return;

    DWORD value = 0;
    m_dwEnableAutoTest = root.QueryDword(L"EnableAutoTest", value) ? value : 0;
    if (m_dwEnableAutoTest && TelvaGetApp() && !TelvaDebugLogSettings().strAutoTestPath.IsEmpty())
        TelvaCreateAutoTestLog();
    const TelvaGlobalValues defaults;
    for (const RootValue& v : kRootValues) {
        m_Globals.*v.field =
            root.QueryDword(v.name, value) && value >= v.low && value <= v.high ? value : defaults.*v.field;
        if (v.field == &TelvaGlobalValues::dwShowMaximum && m_Globals.dwShowMaximum) {
            CString text;
            RECT rect{};
            if (root.QueryText(L"RestoreDialogSize", text) && ReadDialogSize(text, rect)) {
                m_Globals.rcRestore = rect;
                m_Globals.bHasRestoreRect = TRUE;
            }
        }
    }
    LONGLONG size = 0;
    m_Globals.llMultiPartFileSize =
        root.QueryInt64Text(L"MultiPartFileSize", size) ? size : defaults.llMultiPartFileSize;
    m_Globals.dwTotalTransferThreadNum = m_Globals.dwUploadingThreadNum + m_Globals.dwDownloadingThreadNum;
    if (root.QueryDword(L"PingTime", value))
        m_Globals.dwPingTime = value;

    GlobalSettingInfo& s = m_CurrentSettings;
    const GlobalSettingInfo& d = m_DefaultSettings;
    CConfigKey key;
    if (key.Open(m_strRegRoot + kSettings) == ERROR_SUCCESS)
        s.nFirstPage = key.QueryDword(L"FirstPage", value) ? static_cast<int>(value) : 0;
    if (key.Open(m_strRegRoot + kMode) == ERROR_SUCCESS) {
        if (!key.QueryText(L"DefaultFolder", s.strDefaultFolder))
            s.strDefaultFolder.Empty();
        s.nRegion =
            key.QueryDword(L"Region", value) && (value == 1 || value == 2) ? static_cast<int>(value) : 0;
    }
    if (key.Open(m_strRegRoot + kSpaceSaving) == ERROR_SUCCESS) {
        if (key.QueryDword(L"EnableFreeUpSpace", value))
            s.bEnableFreeUpSpace = value == 1;
        if (key.QueryDword(L"DuringFreeUpSpace", value))
            s.bDuringFreeUpSpace = value == 1;
        if (key.QueryDword(L"DiskReservedPercentage", value) && value >= 5 && value <= 30)
            s.nDiskReservedPercentage = static_cast<int>(value);
        if (key.QueryDword(L"FreeUpSpaceMode", value) && value >= 1 && value <= 4)
            s.nFreeUpSpaceMode = static_cast<int>(value);
        LONGLONG seconds = 0;
        if (key.QueryInt64Text(L"LastFreeUpSpaceTime", seconds) && seconds > 0)
            s.ftLastFreeUpSpaceTime = TelvaSecondsToFileTime(seconds);
        if (key.QueryInt64Text(L"EnableFreeUpSpaceTime", seconds) && seconds > 0)
            s.ftEnableFreeUpSpaceTime = TelvaSecondsToFileTime(seconds);
        LONGLONG freed = 0;
        if (key.QueryInt64Text(L"FreeUpSize", freed))
            s.llFreeUpSize = freed;
    }
    if (key.Open(m_strRegRoot + kAdvanced) == ERROR_SUCCESS) {
        s.bLaunchAtStartup = key.QueryDword(L"NotLaunchAtStartup", value) ? value == 0 : 1;
        s.nSkyrelType = key.QueryDword(L"MyVornSkyrelType", value) ? static_cast<int>(value) : 0;
        s.bEnableNotification = key.QueryDword(L"EnableNotification", value) ? value == 1 : 1;
        s.bCheckForUpdate = key.QueryDword(L"EnableCheckforUpdate", value) ? value == 1 : 1;
    }
    if (key.Open(m_strRegRoot + kPolicy) == ERROR_SUCCESS) {
        m_Globals.dwShowAskMeConflictPolicy = key.QueryDword(L"ShowAskMeConflictPolicy", value) ? value : 0;
        if (!key.QueryFlag(L"EnableCameraImport", s.bEnableCameraImport))
            s.bEnableCameraImport = d.bEnableCameraImport;
    }
    if (key.Open(m_strRegRoot + kProxy) == ERROR_SUCCESS) {
        s.nProxyMode = key.QueryDword(L"Mode", value) ? static_cast<int>(value) : d.nProxyMode;
        if (!key.QueryText(L"ProxyServer", s.strProxyServer))
            s.strProxyServer = d.strProxyServer;
        if (!key.QueryText(L"AutoProxyServer", s.strAutoProxyServer))
            s.strAutoProxyServer = d.strAutoProxyServer;
        s.nProxyPort = ProxyPort(key, L"ProxyPort");
        s.nAutoProxyPort = ProxyPort(key, L"AutoProxyPort");

        TelvaActiveProxy& a = m_ActiveProxy;
        a = TelvaActiveProxy();
        a.nMode = s.nProxyMode;
        if (a.nMode == TELVA_PROXY_MANUAL) {
            a.strHost = s.strProxyServer;
            a.nPort = s.nProxyPort;
        } else if (a.nMode == TELVA_PROXY_AUTOMATIC) {
            a.strHost = s.strAutoProxyServer;
            a.nPort = s.nAutoProxyPort;
        }
        if (a.nMode == TELVA_PROXY_MANUAL && !a.strHost.IsEmpty())
            a.strAddress.Format(L"%s:%d", a.strHost, a.nPort);
        else if (a.nMode == TELVA_PROXY_MANUAL)
            s.nProxyMode = TELVA_PROXY_AUTOMATIC; // a manual proxy without a server

        s.bProxyAuth = key.QueryDword(L"ProxyAuth", value) ? value == 1 : d.bProxyAuth;
        s.bAutoProxyAuth = key.QueryDword(L"AutoProxyAuth", value) ? value == 1 : d.bAutoProxyAuth;
        if (!key.QueryText(L"ProxyUsername", s.strProxyUserName))
            s.strProxyUserName = d.strProxyUserName;
        if (!key.QueryText(L"AutoProxyUsername", s.strAutoProxyUserName))
            s.strAutoProxyUserName = d.strAutoProxyUserName;
        if (!key.QuerySecret(L"ProxyPassword", s.strProxyUserName, s.strProxyPassword))
            s.strProxyPassword = d.strProxyPassword;
        if (!key.QuerySecret(L"AutoProxyPassword", s.strAutoProxyUserName, s.strAutoProxyPassword))
            s.strAutoProxyPassword = d.strAutoProxyPassword;

        a.nMode = s.nProxyMode;
        if (a.nMode == TELVA_PROXY_MANUAL) {
            a.bAuth = s.bProxyAuth;
            a.strUserName = s.strProxyUserName;
            a.strPassword = s.strProxyPassword;
        } else if (a.nMode == TELVA_PROXY_AUTOMATIC) {
            a.bAuth = s.bAutoProxyAuth;
            a.strUserName = s.strAutoProxyUserName;
            a.strPassword = s.strAutoProxyPassword;
        }
        if (!a.bAuth) {
            a.strUserName.Empty();
            a.strPassword.Empty();
        }
    }
    LoadChangedFileHistory();
}

void CTelvaDlg::LoadChangedFileHistory() {
    CConfigKey key;
    if (key.Open(m_strRegRoot + kHistory, KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS)
        return;
    DWORD maxCount = 10, count = 0;
    if (!key.QueryDword(L"MaxCount", maxCount))
        maxCount = 10;
    if (!key.QueryDword(L"Count", count))
        count = 0;
    if (count > maxCount)
        count = maxCount;
    m_dwHistoryMaxCount = maxCount;
    for (DWORD i = 1; i <= maxCount && i != 0; ++i) {
        CString name;
        name.Format(L"%s%d", L"Path", i);
        if (i > count) {
            key.DeleteValue(name);
            continue;
        }
        CString text, path;
        int session = 0;
        LONGLONG seconds = 0;
        if (!key.QueryText(name, text) || !ParseHistoryEntry(text, path, session, seconds))
            continue;
        BOOL present = FALSE;
        if (session <= 0 || path.IsEmpty() || seconds <= 0 ||
            NorbIsPathPresent(nullptr, 2, path, FALSE, FALSE, L"", nullptr, &present) != 0 || !present)
            continue;
        PathEventRecord record;
        record.unSessionID = static_cast<UINT32>(session);
        record.ftTime = TelvaSecondsToFileTime(seconds);
        record.strPath = path;
        auto same = std::find_if(m_ChangedFileHistory.begin(), m_ChangedFileHistory.end(),
                                 [&](const PathEventRecord& r) { return r.strPath == path; });
        if (same != m_ChangedFileHistory.end())
            *same = record;
        else
            m_ChangedFileHistory.push_back(record);
    }
}

BOOL CTelvaDlg::ReadDialogSize(const CString& text, RECT& rect) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (swscanf(text.GetString(), L"%d,%d,%d,%d", &left, &top, &right, &bottom) != 4)
        return FALSE;
    rect = RECT{left, top, right, bottom};
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Storing and applying a change

bool CTelvaDlg::OpenSettingsKey(CConfigKey& key, LPCWSTR name) {
    const CString path = m_strRegRoot + name;
    const LSTATUS created = key.Create(path);
    if (created == ERROR_SUCCESS)
        return true;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpdateSettingsInfo RegCreateKeyEx(%s) Failed(%d)", path, created);
    return false;
}

void CTelvaDlg::WriteSettingsDword(LPCWSTR keyName, LPCWSTR name, DWORD value, LPCWSTR failure) {
    CConfigKey key;
    if (!OpenSettingsKey(key, keyName))
        return;
    if (LSTATUS written = key.SetDword(name, value))
        TELVA_LOG(TELVA_LOG_ERROR, failure, written);
}

BOOL CTelvaDlg::UpdateSettingsInfo(int firstPage, const GlobalSettingInfo* settings, UINT32 mask) {
    GlobalSettingInfo& current = m_CurrentSettings;
    if (mask & 0x1) {
        WriteSettingsDword(kSettings, L"FirstPage", static_cast<DWORD>(firstPage),
                           L"CTelvaDlg::UpdateSettingsInfo Fail to update FirstPage to registry(%d)");
        current.nFirstPage = firstPage;
    }
    if (!settings)
        return FALSE;
    if (mask == 0)
        return TRUE;
    const GlobalSettingInfo& s = *settings;
    IMainWindowService* services = TelvaGetMainWindow();

    if (mask & 0x8000) {
        CString folder = s.strDefaultFolder;
        TelvaUtils::RemoveTrailingSeparator(folder);
        CConfigKey key;
        if (OpenSettingsKey(key, kMode))
            if (LSTATUS written = key.SetText(L"DefaultFolder", folder))
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::UpdateSettingsInfo Fail to update default folder to registry(%d)",
                          written);
        current.strDefaultFolder = folder;
    }
    if (mask & 0x8) {
        WriteSettingsDword(kAdvanced, L"EnableDebugLog", s.bEnableDebugLog ? 1 : 0,
                           L"CTelvaDlg::UpdateSettingsInfo Fail to update debug log to registry(%d)");
        current.bEnableDebugLog = s.bEnableDebugLog;
        TelvaApplyEnableDebugLog(current.bEnableDebugLog);
        if (m_bLANSyncLogSwitch)
            SetTelvaDebugMask(TelvaDebugMask() | 0x800);
        UpdateDebugLevel();
    }
    if (mask & 0x10000) {
        WriteSettingsDword(
            kAdvanced, L"EnableNotification", s.bEnableNotification ? 1 : 0,
            L"CTelvaDlg::UpdateSettingsInfo Fail to update enable notification to registry(%d)");
        current.bEnableNotification = s.bEnableNotification;
    }
    if (mask & 0x80000) {
        WriteSettingsDword(
            kAdvanced, L"EnableCheckforUpdate", s.bCheckForUpdate ? 1 : 0,
            L"CTelvaDlg::UpdateSettingsInfo Fail to update enable check for update to registry(%d)");
        current.bCheckForUpdate = s.bCheckForUpdate;
        if (current.bCheckForUpdate && services)
            services->CheckUpdateNow(0);
    }
    if (mask & 0x1000000) {
        WriteSettingsDword(kAdvanced, L"MyVornSkyrelType", static_cast<DWORD>(s.nSkyrelType),
                           L"CTelvaDlg::UpdateSettingsInfo Fail to update MyVornSkyrelType to registry(%d)");
        current.nSkyrelType = s.nSkyrelType;
    }
    if (mask & 0x4) {
        WriteSettingsDword(kAdvanced, L"NotLaunchAtStartup", s.bLaunchAtStartup ? 0 : 1,
                           L"CTelvaDlg::UpdateSettingsInfo Fail to update launch at startup to registry(%d)");
        current.bLaunchAtStartup = s.bLaunchAtStartup;
    }
    if (mask & kSpaceSavingBits)
        ApplySpaceSaving(s, mask);
    if (mask & kProxyBits)
        ApplyProxy(s, mask);
    if (mask & 0x2) {
        WriteSettingsDword(kPolicy, L"EnableCameraImport", s.bEnableCameraImport ? 1 : 0,
                           L"CTelvaDlg::UpdateSettingsInfo Fail to update CameraImport to registry(%d)");
        if ((s.bEnableCameraImport != 0) != (current.bEnableCameraImport != 0)) {
            if (s.bEnableCameraImport)
                RegisterAutoPlayChoices(1);
            else
                RemoveAutoPlayChoices();
        }
        current.bEnableCameraImport = s.bEnableCameraImport;
    }
    if (mask & 0x20000)
        SwitchLANSync(s.nLanSyncConnectionID);
    if (mask & 0x40000) {
        WriteSettingsDword(kMode, L"Region", static_cast<DWORD>(s.nRegion),
                           L"CTelvaDlg::UpdateSettingsInfo Fail to update Region to registry(%d)");
        current.nRegion = s.nRegion;
        if (IRelayLibraryService* relay = TelvaGetRelayLibrary())
            relay->SetSite(current.nRegion == 2 ? 8 : 4);
        for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
            if (IConnectionService* connection = m_ConnectionArray.GetAt(i))
                NorbSetRegion(connection->GetNasPathInfo()->hConnection, current.nRegion == 2 ? 1 : 0);
    }
    return TRUE;
}

void CTelvaDlg::UpdateDebugLevel() {
    const int limit = m_CurrentSettings.bEnableDebugLog ? -1 : kRecordLimit;
    const int level = TelvaCoarseLogLevel(TelvaDebugMask());
    if (GetSafeHwnd()) {
        KillTimer(TELVA_TIMER_SAMPLING);
        if (TelvaDebugMask() >= 0x107F)
            SetTimer(TELVA_TIMER_SAMPLING, TELVA_SAMPLING_INTERVAL_MS, nullptr);
    }
    NorbUpdateDebugLevel(level, limit, m_bLANSyncLogSwitch);
    NRXShareUpdateDebugLevel(level, limit, m_bLANSyncLogSwitch);
    VHttpServerUpdateDebugLevel(level, limit, m_bLANSyncLogSwitch);
}

void CTelvaDlg::ApplySpaceSaving(const GlobalSettingInfo& s, UINT32 mask) {
    GlobalSettingInfo& current = m_CurrentSettings;
    {
        CConfigKey key;
        if (OpenSettingsKey(key, kSpaceSaving)) {
            auto write = [&](UINT32 bit, LPCWSTR name, DWORD value, LPCWSTR failure) {
                if (mask & bit)
                    if (LSTATUS written = key.SetDword(name, value))
                        TELVA_LOG(TELVA_LOG_ERROR, failure, written);
            };
            write(0x100000, L"EnableFreeUpSpace", s.bEnableFreeUpSpace ? 1 : 0,
                  L"CTelvaDlg::UpdateSettingsInfo RegSetValueEx(TELVA_SETTINGS_SPACE_SAVING_FREE_UP_SPACE) "
                  L"failed(%d)");
            write(0x200000, L"FreeUpSpaceMode", static_cast<DWORD>(s.nFreeUpSpaceMode),
                  L"CTelvaDlg::UpdateSettingsInfo "
                  L"RegSetValueEx(TELVA_SETTINGS_SPACE_SAVING_FREE_UP_SPACE_MODE) failed(%d)");
            write(0x800000, L"DiskReservedPercentage", static_cast<DWORD>(s.nDiskReservedPercentage),
                  L"CTelvaDlg::UpdateSettingsInfo "
                  L"RegSetValueEx(TELVA_SETTINGS_SPACE_SAVING_DISK_PERCENTAGE) failed(%d)");
        }
    }
    if (mask & 0x800000)
        current.nDiskReservedPercentage = s.nDiskReservedPercentage;
    if (mask & 0x200000)
        current.nFreeUpSpaceMode = s.nFreeUpSpaceMode;

    IMainWindowService* services = TelvaGetMainWindow();
    bool newTime = false;
    if (mask & 0x100000) {
        const bool supported = services && services->IsCloudFilesSupported();
        if (s.bEnableFreeUpSpace && supported) {
            if (!current.bEnableFreeUpSpace) {
                GetSystemTimeAsFileTime(&current.ftEnableFreeUpSpaceTime);
                newTime = true;
                const LONGLONG seconds = TelvaFileTimeToSeconds(current.ftEnableFreeUpSpaceTime);
                CString text;
                text.Format(L"%lld", seconds);
                CConfigKey key;
                if (seconds <= 0) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaDlg::UpdateSettingsInfo "
                              L"convert_file_time(TELVA_SETTINGS_SPACE_SAVING_ENABLE_FREE_UP_SPACE_TIME)("
                              L"Failed)(%d)",
                              GetLastError());
                } else if (OpenSettingsKey(key, kSpaceSaving)) {
                    if (LSTATUS written = key.SetText(L"EnableFreeUpSpaceTime", text))
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CTelvaDlg::UpdateSettingsInfo "
                                  L"RegSetValueEx(TELVA_SETTINGS_SPACE_SAVING_ENABLE_FREE_UP_SPACE_TIME)(%s) "
                                  L"failed(%d)",
                                  text, written);
                    else
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CTelvaDlg::UpdateSettingsInfo "
                                  L"RegSetValueEx(TELVA_SETTINGS_SPACE_SAVING_ENABLE_FREE_UP_SPACE_TIME)(%s)",
                                  text);
                }
            }
        } else {
            CConfigKey key;
            if (OpenSettingsKey(key, kSpaceSaving)) {
                const LSTATUS deleted = key.DeleteValue(L"EnableFreeUpSpaceTime");
                if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
                    TELVA_LOG(
                        TELVA_LOG_ERROR,
                        L"CTelvaDlg::UpdateSettingsInfo "
                        L"RegDeleteValue(TELVA_SETTINGS_SPACE_SAVING_ENABLE_FREE_UP_SPACE_TIME) failed(%d)",
                        deleted);
            }
            if (GetSafeHwnd())
                KillTimer(TELVA_TIMER_FREE_UP_CHECK);
        }
        current.bEnableFreeUpSpace = s.bEnableFreeUpSpace;
    }
    if (services && !services->IsFreeUpSpaceRoundActive() &&
        (newTime || (current.bEnableFreeUpSpace && (mask & 0x200000))))
        services->GetCheckFreeUpSpaceMSTime(0);
}

void CTelvaDlg::ApplyProxy(const GlobalSettingInfo& s, UINT32 mask) {
    GlobalSettingInfo& current = m_CurrentSettings;
    // Each field of its bit is written and then taken into the current record, also when
    // the key could not be opened.
    CConfigKey key;
    const bool opened = OpenSettingsKey(key, kProxy);
    auto dword = [&](UINT32 bit, LPCWSTR name, int GlobalSettingInfo::*field, LPCWSTR failure) {
        if (!(mask & bit))
            return;
        if (opened)
            if (LSTATUS written = key.SetDword(name, static_cast<DWORD>(s.*field)))
                TELVA_LOG(TELVA_LOG_ERROR, failure, written);
        current.*field = s.*field;
    };
    auto text = [&](UINT32 bit, LPCWSTR name, CString GlobalSettingInfo::*field, LPCWSTR failure) {
        if (!(mask & bit))
            return;
        if (opened)
            if (LSTATUS written = key.SetText(name, s.*field))
                TELVA_LOG(TELVA_LOG_ERROR, failure, written);
        current.*field = s.*field;
    };
    // A password is sealed under its user name, so a new user name seals it again.
    auto secret = [&](UINT32 userBit, UINT32 passwordBit, LPCWSTR name, CString GlobalSettingInfo::*password,
                      CString GlobalSettingInfo::*userName, LPCWSTR failure, LPCWSTR sealFailure) {
        if (!(mask & (userBit | passwordBit)))
            return;
        std::vector<BYTE> sealed;
        if (opened && !TelvaSealSecret(s.*password, s.*userName, sealed))
            TELVA_LOG(TELVA_LOG_ERROR, sealFailure);
        else if (opened)
            if (LSTATUS written = key.SetBinary(name, sealed.data(), static_cast<DWORD>(sealed.size())))
                TELVA_LOG(TELVA_LOG_ERROR, failure, written);
        if (mask & passwordBit)
            current.*password = s.*password;
    };
    using G = GlobalSettingInfo;
    dword(0x10, L"Mode", &G::nProxyMode,
          L"CTelvaDlg::UpdateSettingsInfo Fail to update Proxy Mode to registry(%d)");
    text(0x400, L"ProxyServer", &G::strProxyServer,
         L"CTelvaDlg::UpdateSettingsInfo Fail to update manual proxy server to registry(%d)");
    dword(0x800, L"ProxyPort", &G::nProxyPort,
          L"CTelvaDlg::UpdateSettingsInfo Fail to update manual proxy server port to registry(%d)");
    dword(0x1000, L"ProxyAuth", &G::bProxyAuth,
          L"CTelvaDlg::UpdateSettingsInfo Fail to update manual auth enable to registry(%d)");
    text(0x2000, L"ProxyUsername", &G::strProxyUserName,
         L"CTelvaDlg::UpdateSettingsInfo Fail to update manual user name to registry(%d)");
    secret(0x2000, 0x4000, L"ProxyPassword", &G::strProxyPassword, &G::strProxyUserName,
           L"CTelvaDlg::UpdateSettingsInfo Fail to update manual user password to registry(%d)",
           L"CTelvaDlg::UpdateSettingsInfo Fail to seal manual user password");
    text(0x20, L"AutoProxyServer", &G::strAutoProxyServer,
         L"CTelvaDlg::UpdateSettingsInfo Fail to update Auto proxy server to registry(%d)");
    dword(0x40, L"AutoProxyPort", &G::nAutoProxyPort,
          L"CTelvaDlg::UpdateSettingsInfo Fail to update Auto proxy server port to registry(%d)");
    dword(0x80, L"AutoProxyAuth", &G::bAutoProxyAuth,
          L"CTelvaDlg::UpdateSettingsInfo Fail to update Auto auth enable to registry(%d)");
    text(0x100, L"AutoProxyUsername", &G::strAutoProxyUserName,
         L"CTelvaDlg::UpdateSettingsInfo Fail to update Auto user name to registry(%d)");
    secret(0x100, 0x200, L"AutoProxyPassword", &G::strAutoProxyPassword, &G::strAutoProxyUserName,
           L"CTelvaDlg::UpdateSettingsInfo Fail to update Auto user password to registry(%d)",
           L"CTelvaDlg::UpdateSettingsInfo Fail to seal Auto user password");
    key.Close();

    TelvaActiveProxy& a = m_ActiveProxy;
    a = TelvaActiveProxy();
    a.nMode = current.nProxyMode;
    const bool manual = a.nMode == TELVA_PROXY_MANUAL;
    if (manual || a.nMode == TELVA_PROXY_AUTOMATIC) {
        a.strHost = manual ? current.strProxyServer : current.strAutoProxyServer;
        a.nPort = manual ? current.nProxyPort : current.nAutoProxyPort;
        a.bAuth = manual ? current.bProxyAuth : current.bAutoProxyAuth;
        a.strUserName = manual ? current.strProxyUserName : current.strAutoProxyUserName;
        a.strPassword = manual ? current.strProxyPassword : current.strAutoProxyPassword;
        if (!a.strHost.IsEmpty() && a.nPort != 0)
            a.strAddress.Format(L"%s:%d", a.strHost, a.nPort);
        if (!a.bAuth) {
            a.strUserName.Empty();
            a.strPassword.Empty();
        }
    }
    SetSkyrelProxy();
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
        if (IConnectionService* connection = m_ConnectionArray.GetAt(i))
            connection->ApplyProxySettings(a.nMode, a.strAddress, a.strUserName, a.strPassword);
}

CString CTelvaDlg::BuildSkyrelProxyUrl(const CString& proxyText, const CString& userName,
                                       const CString& password, CString* shown) {
    if (shown)
        shown->Empty();
    // "host:port", split at the first colon; a text without one (or ending in it) names
    // no proxy.
    const int colon = proxyText.Find(L':');
    if (colon < 0 || colon == proxyText.GetLength() - 1)
        return CString();
    const CString host = proxyText.Left(colon);
    const CString port = proxyText.Mid(colon + 1);
    if (host.IsEmpty() || port.IsEmpty())
        return CString();
    const CString encodedHost = TelvaUtils::UrlEncode(host);
    CString url;
    if (!userName.IsEmpty() && !password.IsEmpty())
        url.Format(L"http://%s:%s@%s:%s", TelvaUtils::UrlEncode(userName), TelvaUtils::UrlEncode(password),
                   encodedHost, port);
    else
        url.Format(L"http://%s:%s", encodedHost, port);
    // What the log may show: the address without the user's name and password.
    if (shown)
        shown->Format(L"http://%s:%s", encodedHost, port);
    return url;
}

void CTelvaDlg::SetSkyrelProxy() {
    IRelayLibraryService* relay = TelvaGetRelayLibrary();
    if (!relay)
        return;
    const int mode = m_ActiveProxy.nMode;
    if (mode != TELVA_PROXY_MANUAL && mode != TELVA_PROXY_AUTOMATIC) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::SetSkyrelProxy Skyrel_p2p_unset_proxy");
        relay->UnsetProxy();
        return;
    }
    const CString text = m_ActiveProxy.strAddress;
    if (text.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SetSkyrelProxy empty proxy server and port");
        return;
    }
    CString shown;
    const CString url =
        BuildSkyrelProxyUrl(text, m_ActiveProxy.strUserName, m_ActiveProxy.strPassword, &shown);
    if (url.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SetSkyrelProxy empty URL");
        return;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::SetSkyrelProxy Skyrel_p2p_set_proxy(%s)(%s)", shown, text);
    relay->SetProxy(text, m_ActiveProxy.strUserName, m_ActiveProxy.strPassword);
}

// ---------------------------------------------------------------------------------------
// LAN peer sync

IConnectionService* CTelvaDlg::LanSyncConnectionOf(const std::vector<IConnectionService*>& connections) {
    IConnectionService* found = nullptr;
    for (IConnectionService* connection : connections)
        if (connection && connection->IsLANSyncActive())
            found = connection;
    return found;
}

DWORD WINAPI CTelvaDlg::SwitchLANSyncThread(LPVOID parameter) {
    std::unique_ptr<LanSyncSwitch> job(static_cast<LanSyncSwitch*>(parameter));
    CTelvaDlg* dialog = job->dialog;
    {
        // The walk keeps both connections from deletion while LAN sync moves between them.
        const ConnectionWalk walk(*dialog);
        dialog->Lock();
        IConnectionService* active = LanSyncConnectionOf(walk.Connections());
        dialog->Unlock();
        if (active)
            active->DisableLANSync();
        if (job->connectionId >= 0) {
            // The list's number; a connection listed only after the walk began is not kept
            // by it, and is left alone.
            IConnectionService* chosen = nullptr;
            {
                DialogLock lock(dialog->m_hDialogMutex, dialog->m_bExiting);
                for (int i = 0; i < dialog->m_ConnectionArray.GetCount() && !chosen; ++i)
                    if (dialog->m_ConnectionArray.GetKeyAt(i) == static_cast<UINT>(job->connectionId))
                        chosen = dialog->m_ConnectionArray.GetAt(i);
            }
            const auto& listed = walk.Connections();
            if (chosen && std::find(listed.begin(), listed.end(), chosen) != listed.end()) {
                dialog->Lock();
                chosen->SetLANSyncSettings();
                dialog->Unlock();
            }
        }
    }
    if (job->window)
        ::PostMessageW(job->window, WM_TELVA_END_MODAL_CHILD, 0, 0);
    return 0;
}

void CTelvaDlg::SwitchLANSync(int connectionId) {
    auto* job = new LanSyncSwitch{connectionId, this, GetSafeHwnd()};
    HANDLE thread = CreateThread(nullptr, 0, &CTelvaDlg::SwitchLANSyncThread, job, 0, nullptr);
    if (!thread) {
        delete job;
        return;
    }
    if (WaitForSingleObject(thread, 500) == WAIT_TIMEOUT) {
        IMainWindowService* services = TelvaGetMainWindow();
        CDialog* wait = GetSafeHwnd() && services
                            ? services->NewWaitDialog(this, TelvaLoadString(IDS_PLEASE_WAIT))
                            : nullptr;
        if (wait) {
            // The switch ends the dialog when it is done (WM_TELVA_END_MODAL_CHILD).
            m_pModalChild = wait;
            wait->DoModal();
            m_pModalChild = nullptr;
            delete wait;
        } else {
            WaitForSingleObject(thread, INFINITE);
        }
    } else if (HWND window = GetSafeHwnd();
               window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        // A quick switch showed no dialog: its end-of-wait message must not end whatever
        // modal child the controller opens next.
        MSG stale;
        while (PeekMessageW(&stale, window, WM_TELVA_END_MODAL_CHILD, WM_TELVA_END_MODAL_CHILD, PM_REMOVE)) {
        }
    }
    CloseHandle(thread);
}

LRESULT CTelvaDlg::OnEndModalChild(WPARAM, LPARAM) {
    if (m_pModalChild && m_pModalChild->GetSafeHwnd())
        m_pModalChild->EndDialog(IDOK);
    // The page container's save waits on the same message.
    EndWaitDialog();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Recently changed files

BOOL CTelvaDlg::UpdateChangedFileHistory() {
    const CString path = m_strRegRoot + kHistory;
    CConfigKey key;
    if (key.Create(path) != ERROR_SUCCESS)
        return FALSE;
    IMainWindowService* services = TelvaGetMainWindow();
    Lock();
    const std::vector<PathEventRecord> entries = m_ChangedFileHistory;
    Unlock();
    if (entries.empty()) {
        key.Close();
        SHDeleteKeyW(HKEY_CURRENT_USER, path);
        if (services)
            services->RefreshTrayHistory();
        return TRUE;
    }
    DWORD written = 0;
    for (DWORD i = 1; i <= m_dwHistoryMaxCount && i != 0; ++i) {
        CString name;
        name.Format(L"%s%d", L"Path", i);
        if (i > entries.size()) {
            key.DeleteValue(name);
            continue;
        }
        const PathEventRecord& entry = entries[i - 1];
        const LONGLONG seconds = TelvaFileTimeToSeconds(entry.ftTime);
        if (seconds <= 0)
            continue;
        CString text;
        text.Format(L"%s,%d,%lld", entry.strPath, entry.unSessionID, seconds);
        if (key.SetText(name, text) != ERROR_SUCCESS) {
            key.Close();
            SHDeleteKeyW(HKEY_CURRENT_USER, path);
            return FALSE;
        }
        ++written;
    }
    if (key.SetDword(L"Count", written) != ERROR_SUCCESS) {
        key.Close();
        SHDeleteKeyW(HKEY_CURRENT_USER, path);
        return FALSE;
    }
    key.Close();
    if (services)
        services->RefreshTrayHistory();
    return TRUE;
}

void CTelvaDlg::ClearChangedFileHistory() {
    Lock();
    m_ChangedFileHistory.clear();
    Unlock();
    SHDeleteKeyW(HKEY_CURRENT_USER, m_strRegRoot + kHistory);
    if (IMainWindowService* services = TelvaGetMainWindow())
        services->RefreshTrayHistory();
}

// ---------------------------------------------------------------------------------------
// Sign-in methods, reset, list comparison

void CTelvaDlg::SetAuthTypeReg(BOOL passwordless, int method) {
    if (method != 4 && method != 16 && method != 32 && method != 128)
        return;
    DWORD& kept = passwordless ? m_Globals.dwPasswordlessAuthType : m_Globals.dw2SVAuthType;
    kept = static_cast<DWORD>(method);
    CConfigKey root;
    if (root.Create(m_strRegRoot) != ERROR_SUCCESS)
        return;
    if (root.SetDword(passwordless ? L"PasswordlessAuthType" : L"2SVAuthType", kept) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::SetAuthTypeReg passwordless(%d) authtype(%d) RegSetValueEx(Failed)",
                  passwordless, method);
}

void CTelvaDlg::ResetStoredData() {
    IApplicationService* app = TelvaGetApp();
    const CString dataFolder = app ? app->GetDataFolder() : CString();
    ClearChangedFileHistory();
    CConfigKey root;
    if (root.Open(m_strRegRoot, KEY_SET_VALUE) == ERROR_SUCCESS)
        for (LPCWSTR name : kResetValues)
            root.DeleteValue(name);
    root.Close();
    m_Globals.dwNotShowSmartWarningMsg = 0;
    m_Globals.dwSmartWarningConfirm = 0;
    for (LPCWSTR name : {L"\\LinkInfo", L"\\ConnectionInfo", L"\\FolderPairInfo"})
        SHDeleteKeyW(HKEY_CURRENT_USER, m_strRegRoot + name);
    if (!dataFolder.IsEmpty())
        for (LPCWSTR file : {L"Config.ini", L"TelvaSystem.log"})
            NorbDeleteFileByPath(nullptr, dataFolder + file, FALSE, L"", nullptr);
    if (IMainWindowService* services = TelvaGetMainWindow())
        services->ClearFileUpdateHistory();
}

BOOL IsStringSetChanged(CString first, CString second) {
    if (first.IsEmpty() && second.IsEmpty())
        return FALSE;
    if (first.GetLength() != second.GetLength())
        return TRUE;
    std::vector<CString> a, b;
    TelvaUtils::SplitString(first, L'\t', a);
    TelvaUtils::SplitString(second, L'\t', b);
    if (a.size() != b.size())
        return TRUE;
    auto covered = [](const std::vector<CString>& items, const std::vector<CString>& by) {
        return std::all_of(items.begin(), items.end(), [&](const CString& item) {
            return std::find(by.begin(), by.end(), item) != by.end();
        });
    };
    return covered(a, b) && covered(b, a) ? FALSE : TRUE;
}

BOOL CTelvaDlg::HasStoredConnections() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_strRegRoot + L"\\ConnectionInfo", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD subKeys = 0;
    const LONG status =
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && subKeys > 0;
}
