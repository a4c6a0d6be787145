// Opening a folder pair from its stored record, building its paths and tree roots, the
// databases it needs before any connection, and closing it again; the move of a disabled
// pair to another local folder.
#include "TelvaSession.h"

#include "CloudFileMan.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "FileTimeConv.h"
#include "Norb.h"
#include "Registry.h"
#include "Win32.h"

#include <sqlite3.h>

namespace {

constexpr DWORD kShareAll = 7;
constexpr DWORD kShareReadWrite = 3;
constexpr DWORD kReadWrite = 0xC0000000;
// How long closing waits for the pair's running hydrations to stop.
constexpr DWORD kFetchDrainMs = 30000;
constexpr ULONGLONG kTicksPerSecond = 10000000ull;

// The pair's last refresh in FILETIME ticks as its key holds it now, else as in the record the
// pair is opened from (which a pair started again in the same run of the program loaded
// before); 0 when neither tells.
ULONGLONG LastRefreshTicks(const CString& regPath, const FILETIME& opened) {
    WCHAR text[32] = {};
    DWORD size = sizeof(text);
    if (!regPath.IsEmpty() && RegGetValueW(HKEY_CURRENT_USER, regPath, L"LastRefreshCacheTime", RRF_RT_REG_SZ,
                                           nullptr, text, &size) == ERROR_SUCCESS) {
        WCHAR* end = nullptr;
        const long long seconds = wcstoll(text, &end, 10);
        // Seconds since 1970; what is no such time tells nothing.
        if (end != text && *end == 0 && seconds > 0 && seconds < 100000000000LL)
            return static_cast<ULONGLONG>(seconds) * kTicksPerSecond + win32::kUnixEpochAsFileTime;
    }
    return win32::FileTimeToU64(opened);
}

CString JoinPath(const CString& root, WCHAR separator, LPCWSTR name) {
    CString joined = root;
    if (joined.IsEmpty() || joined[joined.GetLength() - 1] != separator)
        joined += separator;
    joined += name;
    return joined;
}

bool PrefixNoCase(const CString& text, const CString& prefix) {
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           _wcsnicmp(text.GetString(), prefix.GetString(), static_cast<size_t>(prefix.GetLength())) == 0;
}

// The path is the folder or lies inside it, whichever way the two are written.
bool IsInside(CString path, CString folder) {
    TelvaUtils::RemoveTrailingSeparator(path);
    TelvaUtils::RemoveTrailingSeparator(folder);
    if (path.IsEmpty() || folder.IsEmpty())
        return false;
    path.Replace(L'/', L'\\');
    folder.Replace(L'/', L'\\');
    return path.CompareNoCase(folder) == 0 || PrefixNoCase(path, folder + L'\\');
}

bool FoldersOverlap(const CString& a, const CString& b) {
    return IsInside(a, b) || IsInside(b, a);
}

// A drive's root ("C:", "C:\"), the file system's root, a share's root, or no path.
bool IsRootPath(CString path) {
    path.Replace(L'/', L'\\');
    while (path.GetLength() > 1 && path[path.GetLength() - 1] == L'\\')
        path.Delete(path.GetLength() - 1);
    if (path.IsEmpty() || path == L"\\")
        return true;
    if (path.GetLength() == 2 && path[1] == L':')
        return true;
    if (path.Left(2) == L"\\\\") {
        // "\\server\share" is the root of the share.
        const int server = path.Find(L'\\', 2);
        return server < 0 || path.Find(L'\\', server + 1) < 0;
    }
    return false;
}

// Fills a local-form record: path and root the folder, kinds local disk.
void FillLocalRecord(SyncPathInfo& record, const CString& folder) {
    record = SyncPathInfo{};
    SetSyncPathText(record.szPath, folder);
    SetSyncPathText(record.szConnectPath, folder);
    record.nConnectionType = 0;
    record.nPathType = 2;
    record.nScheme = 0;
    record.nReserved = 2;
    record.wPathSymbol = L'\\';
}

} // namespace

void CTelvaSession::TakeKeptFolderStoodBy(const FILETIME& opened) {
    // The last refresh ran against the folder at the local folder's path. Its time is kept in
    // whole seconds, cut down, so only the start of that second is sure to be no later than it:
    // a folder made anew within the rest of that second is born after it. The pair's own folder
    // made within that second before the refresh is born after it too and is asked about once.
    if (const ULONGLONG refreshed = LastRefreshTicks(m_strRegPath, opened))
        m_ullKeptFolderStoodBy = refreshed;
}

bool CTelvaSession::IsCloudFileLibraryBound() {
    const VCloudFileBinder* binder = VGetCloudFileBinder();
    return binder && binder->IsLoaded();
}

HANDLE CTelvaSession::OpenTreeConnection(SyncPathInfo& record) {
    HANDLE connection = nullptr;
    if (NorbOpenConnection(record.nConnectionType, record.nReserved, record.szConnectPath, L"", L"", 0, L"",
                           L"", L"", L"", L"", L"", 0, 0, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"",
                           L"", L"", L"", L"", nullptr, FALSE, nullptr, FALSE, nullptr, 0, &connection,
                           nullptr, nullptr) != 0)
        return nullptr;
    return connection;
}

WCHAR CTelvaSession::LocalSeparatorOf(const CString& path) {
    return path.Find(L'/') >= 0 ? L'/' : L'\\';
}

template <class Table>
void CTelvaSession::OpenKeptDatabase(SessionDatabase& database, Table*& table, int typeCode, LPCWSTR name,
                                     LPCWSTR useText, LPCWSTR notUseText, DWORD useLevel) {
    (void)name;
    database.bInUse = FALSE;
    if (!database.strPath.IsEmpty()) {
        BOOL present = FALSE;
        if (NorbIsPathPresent(nullptr, 2, database.strPath, FALSE, FALSE, L"", nullptr, &present) == 0 &&
            database.db.DBConnect(database.strPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 8, nullptr)) {
            if (table) {
                CTelvaDBTable* old = table;
                database.db.ReleaseTable(&old);
                table = nullptr;
            }
            CTelvaDBTable* created = nullptr;
            if (database.db.CreateTable(typeCode, &created)) {
                table = static_cast<Table*>(created);
                database.bInUse = table->Initialize() ? TRUE : FALSE;
            }
        }
    }
    const CString nasPath = m_strShareFolderPath + m_strShareSubPath;
    if (database.bInUse)
        TELVA_LOG(useLevel, useText, nasPath);
    else
        TELVA_LOG(TELVA_LOG_ERROR, notUseText, nasPath);
}

void CTelvaSession::ReleaseNasCaseTwinTable() {
    const std::lock_guard<std::mutex> stored(m_NasCaseTwinsStoreLock);
    if (m_pNasCaseTwinTable) {
        CTelvaDBTable* twins = m_pNasCaseTwinTable;
        m_PostProcessFileDB.db.ReleaseTable(&twins);
        m_pNasCaseTwinTable = nullptr;
    }
}

void CTelvaSession::OpenPostProcessFileDB() {
    // Before the file is connected again, which would delete the table under the pointer.
    ReleaseNasCaseTwinTable();
    OpenKeptDatabase(m_PostProcessFileDB, m_pPostProcessFileTable, 11, L"PostProcessFileInfo",
                     L"CTelvaSession::OpenPostProcessFileDB(%s) Use PostProcessFileDB",
                     L"CTelvaSession::OpenPostProcessFileDB(%s) Not to use PostProcessFileDB",
                     TELVA_LOG_INFO);
    // The twins' note lives in the same file, in a table of its own: a file written before
    // it existed gains it here.
    CTelvaDBTable* twins = nullptr;
    if (m_PostProcessFileDB.bInUse && m_PostProcessFileDB.db.CreateTable(12, &twins)) {
        if (twins->Initialize()) {
            const std::lock_guard<std::mutex> stored(m_NasCaseTwinsStoreLock);
            m_pNasCaseTwinTable = static_cast<CTelvaNasCaseTwinTable*>(twins);
        } else {
            m_PostProcessFileDB.db.ReleaseTable(&twins);
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::OpenPostProcessFileDB(%s) Not to use NasCaseTwinInfo",
                      m_strShareFolderPath + m_strShareSubPath);
        }
    }
    LoadNasCaseTwins();
}

void CTelvaSession::OpenErrorFileDB() {
    OpenKeptDatabase(m_ErrorFileDB, m_pErrorFileTable, 8, L"ErrorFileInfo",
                     L"CTelvaSession::ConnectFinish(%s) Use ErrorFileDB",
                     L"CTelvaSession::ConnectFinish(%s) Not to use ErrorFileDB", TELVA_LOG_INFO);
}

void CTelvaSession::OpenSpecialCharFileDB() {
    OpenKeptDatabase(m_SpecialCharFileDB, m_pSpecialCharFileTable, 10, L"SpecialCharInfo",
                     L"CTelvaSession::OpenSpecialCharFileDB(%s) Use SpecialCharFileDB",
                     L"CTelvaSession::OpenSpecialCharFileDB(%s) Not to use SpecialCharFileDB",
                     TELVA_LOG_INFO);
}

void CTelvaSession::OpenConvertFileDB() {
    OpenKeptDatabase(m_ConvertFileDB, m_pConvertFileTable, 9, L"ConvertFileInfo",
                     L"CTelvaSession::OpenConvertFileDB(%s) Use ConvertFileDB",
                     L"CTelvaSession::OpenConvertFileDB(%s) Not to use ConvertFileDB", TELVA_LOG_INFO);
    if (!m_ConvertFileDB.bInUse || m_bUseSpaceSaving)
        return;
    // Outside space-saving mode nothing waits to become online-only.
    m_pConvertFileTable->DeleteAllRecord();
    if (m_pConvertFileTable->GetCachedRecordNumber(1) == 0)
        m_pConvertFileTable->ResetTable();
}

void CTelvaSession::OpenSelectiveSyncDB(const std::vector<CString>& oldList) {
    SessionDatabase& database = m_SelectiveSyncDB;
    database.bInUse = FALSE;
    if (database.strPath.IsEmpty())
        return;
    TelvaUtils::CreateFolder(TelvaUtils::GetParentPath(database.strPath, L'\\'), 1, nullptr);
    BOOL present = FALSE;
    if (NorbIsPathPresent(nullptr, 2, database.strPath, FALSE, FALSE, L"", nullptr, &present) != 0 ||
        !database.db.DBConnect(database.strPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5, nullptr))
        return;
    CTelvaDBTable* created = nullptr;
    if (!database.db.CreateTable(7, &created))
        return;
    m_pSelectiveSyncTable = static_cast<CTelvaSelectiveSyncTable*>(created);
    if (!m_pSelectiveSyncTable->Initialize())
        return;
    if (!oldList.empty()) {
        std::vector<SelectiveSyncFolderRecord> records;
        for (const CString& folder : oldList)
            records.push_back({0, 1, folder});
        // The old list moves only as a whole: on failure the table keeps what it held,
        // and the old registry values stay for the next open.
        if (!m_pSelectiveSyncTable->ReplaceAllRecords(records))
            return;
    }
    std::vector<SelectiveSyncFolderRecord> rows;
    if (!m_pSelectiveSyncTable->GetDataInfo(rows))
        return;
    m_SelectiveSyncFolders.clear();
    for (const SelectiveSyncFolderRecord& row : rows)
        if (row.Valid && !row.Path.IsEmpty())
            m_SelectiveSyncFolders.push_back(row.Path);
    database.bInUse = TRUE;
}

void CTelvaSession::ReadCloudErrorTypeVersion() {
    m_bCloudErrorTypeVersion = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"CloudErrorTypeVersion", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && value == 1)
        m_bCloudErrorTypeVersion = 1;
    RegCloseKey(key);
}

void CTelvaSession::DeleteOldSelectiveSyncValues() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, L"NotSyncFolders");
    RegDeleteValueW(key, L"NotSyncFiles");
    RegCloseKey(key);
}

BOOL CTelvaSession::Open(const FolderPairInfo& pair) {
    if (pair.unSessionID == 0 || pair.unConnectionID == 0 || !m_pConnection ||
        pair.unConnectionID != m_pConnection->GetConnectionID() || pair.strMonitoredPath.IsEmpty() ||
        pair.strShareFolderPath.IsEmpty() || pair.strSyncInfoPath.IsEmpty() || pair.strRegPath.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::Open failed Invalid parameters (strMonitoredPath=%s)(strShareFolder=%s)!",
                  pair.strMonitoredPath, pair.strShareFolderPath);
        return FALSE;
    }
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s][%s] ACL(%s)", m_pConnection->GetServerName(),
              pair.strShareFolderPath + pair.strShareSubFolderPath,
              TelvaUtils::GetPermissionName(pair.nPrivilege));
    ResetConfiguration();

    const bool bound = IsCloudFileLibraryBound();
    m_unPairConnectionID = pair.unConnectionID;
    m_unFolderPairID = pair.unSessionID;
    m_bIsSyncingPath = pair.nEnable ? 1 : 0;
    m_bSyncStatus = pair.nSyncStatus ? 1 : 0;
    m_bUseSpaceSaving = pair.nUseSpaceSaving == 1 && bound ? 1 : 0;
    m_nSpaceSavingSetting = pair.nSpaceSavingSetting;
    m_n64ProcessedMaxLogIdx = pair.llProcessedMaxLogIdx;
    m_unMaxFileListCount = pair.unMaxFileListCount;
    m_nPrivilege = pair.nPrivilege;
    m_strRegPath = pair.strRegPath;
    m_strSyncInfoPath = pair.strSyncInfoPath;
    m_strShareFolderPath = pair.strShareFolderPath;
    m_strShareSubPath = pair.strShareSubFolderPath;
    m_strShareFolderFullPath = pair.strShareFolderFullPath;
    m_strShareFolderAlias = pair.strShareFolderAlias;
    m_strSlaveID = pair.strSlaveID;
    m_strQuickAccessName = pair.strQuickAccessName;
    m_SelectiveSyncFolders = pair.NotSyncFolders;
    m_strRegVolumePath = m_strVolumePath = pair.strVolumePath;
    m_ftLastRefreshCache = pair.ftLastRefreshCacheTime;
    TakeKeptFolderStoodBy(pair.ftLastRefreshCacheTime);

    ReadCloudErrorTypeVersion();
    ReadMovedOutPlaces();
    ReadKeptFolderRemovals();
    ReadKeptUploadsLeft();
    if (pair.nFlags & FOLDER_PAIR_FLAG_SPACE_SAVING_UNSET)
        m_bSpaceSavingSettingPending = 1;
    for (CString& folder : m_SelectiveSyncFolders)
        if (folder.IsEmpty() || folder[0] != L'/')
            folder = L"/" + folder;
    CString homeFolder;
    homeFolder.Format(L"/%s/%s", L"home", TELVA_HOME_FOLDER_NAME);
    m_bHomeFolder = m_strShareFolderPath == homeFolder ? 1 : 0;

    FillLocalRecord(m_MonitoredPathInfo, pair.strMonitoredPath);
    CString tree;
    tree.Format(L"%s\\%s", m_strSyncInfoPath, L".view");
    FillLocalRecord(m_ViewPathInfo, tree);
    if (m_bUseDestCache) {
        tree.Format(L"%s\\%s", m_strSyncInfoPath, L".destcache");
        FillLocalRecord(m_DestCachePathInfo, tree);
        tree.Format(L"%s\\%s", m_strSyncInfoPath, L".destcachetmp");
        FillLocalRecord(m_TmpDestCachePathInfo, tree);
    }

    const std::pair<SessionDatabase*, LPCWSTR> files[] = {
        {&m_LogEventInfoDB, L"LogEventInfo.db"},       {&m_UploadActionDB, L"UploadFileLog.db"},
        {&m_DownloadActionDB, L"DownloadFileLog.db"},  {&m_DownloadFolderActionDB, L"DownloadFolderLog.db"},
        {&m_ScanActionDB, L"ScanFileLog.db"},          {&m_BuildCacheDB, L"BuildCacheLog.db"},
        {&m_ConflictFileDB, L"ConflictFile.db"},       {&m_ErrorFileDB, L"ErrorFile.db"},
        {&m_SelectiveSyncDB, L"SelectiveSync.db"},     {&m_ConvertFileDB, L"ConvertFile.db"},
        {&m_SpecialCharFileDB, L"SpecialCharFile.db"}, {&m_PostProcessFileDB, L"PostProcessFile.db"},
    };
    for (const auto& [database, name] : files)
        database->strPath.Format(L"%s\\%s", m_strSyncInfoPath, name);

    const std::vector<CString> oldList = m_SelectiveSyncFolders;
    OpenSelectiveSyncDB(oldList);
    if (m_SelectiveSyncDB.bInUse)
        DeleteOldSelectiveSyncValues();

    if (m_strShareFolderPath.GetLength() < 2) {
        m_strShareRoot = m_strShareFolderPath;
        m_strShareRelPath.Empty();
    } else {
        const int cut = m_strShareFolderPath.Find(L'/', 1);
        m_strShareRoot = cut < 0 ? m_strShareFolderPath : m_strShareFolderPath.Left(cut);
        // A share folder without a second "/" is its own share root: nothing lies between.
        m_strShareRelPath = cut < 0 ? CString() : m_strShareFolderPath.Mid(cut + 1);
    }
    m_strShareRelPath += m_strShareSubPath;
    if (!m_strShareRelPath.IsEmpty() && m_strShareRelPath[0] == L'/')
        m_strShareRelPath.Delete(0);

    // A folder that is gone answers 2 when its parent is there, 3 when that is gone too.
    HANDLE root = nullptr;
    const int opened = NorbOpenFile(pair.strMonitoredPath, 2, 0, kShareAll, OPEN_EXISTING, 0,
                                    m_MonitoredPathInfo.hConnection, TRUE, TRUE, L"", nullptr, &root);
    if (opened == ERROR_PATH_NOT_FOUND || opened == ERROR_FILE_NOT_FOUND)
        m_bLocalRootMissing = 1;
    NorbCloseFile(&root);

    const WCHAR localSep = LocalSeparatorOf(pair.strMonitoredPath);
    m_MonitoredPathInfo.wPathSymbol = localSep;
    m_strLocalRootPath = pair.strMonitoredPath;
    if (m_strLocalRootPath[m_strLocalRootPath.GetLength() - 1] != localSep)
        m_strLocalRootPath += localSep;

    if (!m_hWaitProcessUIEvent)
        m_hWaitProcessUIEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    if (!m_hUnregisterEvent)
        m_hUnregisterEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_bUnregisterWaitEnded = 0;
    if (m_bSpaceSavingSettingPending) {
        UpdateSpaceSavingSetting(nullptr, m_bUseSpaceSaving, static_cast<DWORD>(m_nSpaceSavingSetting),
                                 FALSE);
        m_bSpaceSavingSettingPending = 0;
    }
    m_bAppliedUseSpaceSaving = m_bUseSpaceSaving;

    if (m_bIsSyncingPath) {
        InitSessionPaths();
        if (RegisterSyncRoot(TRUE))
            ConnectSyncRoot();
        UpdateQuickAccessReg(FALSE);
        OpenConvertFileDB();
        OpenSpecialCharFileDB();
        OpenPostProcessFileDB();
        StartFreeUpSpaceThread();
    }
    return TRUE;
}

void CTelvaSession::InitSessionPaths() {
    const bool bound = IsCloudFileLibraryBound();
    // Opens a tree's root (hidden) and its ".telva" folder; both are made when missing.
    auto openTreeRoot = [this](SyncPathInfo& record, HANDLE& rootFile) {
        if (!rootFile &&
            NorbOpenFile(record.szConnectPath, record.nPathType, kReadWrite, kShareReadWrite, OPEN_ALWAYS, 0,
                         record.hConnection, TRUE, TRUE, L"", &m_bExit, &rootFile) == 0) {
            DWORD attributes = 0;
            if (NorbGetFileAttributes(rootFile, &attributes) == 0)
                NorbSetFileAttributes(rootFile, attributes | FILE_ATTRIBUTE_HIDDEN);
        }
        HANDLE marker = nullptr;
        if (NorbOpenFile(JoinPath(record.szConnectPath, L'\\', L".telva"), record.nPathType, 0, kShareAll,
                         OPEN_ALWAYS, 0, record.hConnection, TRUE, TRUE, L"", &m_bExit, &marker) == 0)
            NorbCloseFile(&marker);
    };

    if (!m_bExit && m_bUseDestCache) {
        openTreeRoot(m_DestCachePathInfo, m_hDestCacheBaseFile);
        if (!m_DestCachePathInfo.hConnection)
            m_DestCachePathInfo.hConnection = OpenTreeConnection(m_DestCachePathInfo);
    }
    if (!m_bExit)
        openTreeRoot(m_ViewPathInfo, m_hViewRootFile);
    if (!m_bExit) {
        WCHAR symbol[2] = {};
        NorbGetConnectionPathSymbol(m_ViewPathInfo.hConnection, 2, symbol);
        const WCHAR sep = symbol[0] ? symbol[0] : L'\\';
        m_ViewPathInfo.wPathSymbol = sep;
        const CString marker = JoinPath(m_ViewPathInfo.szConnectPath, sep, L".telva");
        SetSyncPathText(m_ViewPathInfo.szMarkerPath, marker);
        m_strSynchronizingMarkerPath = JoinPath(marker, sep, L".synchronizing");
        m_strErrorMarkerPath = JoinPath(marker, sep, L".error");
        m_strErrorIgnoreMarkerPath = JoinPath(marker, sep, L".errorignore");
        m_strArchivePath = JoinPath(marker, sep, L".archive");
        m_strResumePath = JoinPath(marker, sep, L".resume");
        ClearViewMarkers();
    }
    if (!m_bExit) {
        m_strViewRootPath = JoinPath(m_ViewPathInfo.szConnectPath, m_ViewPathInfo.wPathSymbol, L"");
        if (!m_ViewPathInfo.hConnection)
            m_ViewPathInfo.hConnection = OpenTreeConnection(m_ViewPathInfo);
    }
    if (!m_bExit && m_bUseDestCache) {
        WCHAR symbol[2] = {};
        NorbGetConnectionPathSymbol(m_DestCachePathInfo.hConnection, 2, symbol);
        const WCHAR sep = symbol[0] ? symbol[0] : L'\\';
        m_DestCachePathInfo.wPathSymbol = m_TmpDestCachePathInfo.wPathSymbol = sep;
        SetSyncPathText(m_DestCachePathInfo.szMarkerPath,
                        JoinPath(m_DestCachePathInfo.szConnectPath, sep, L".telva"));
        SetSyncPathText(m_TmpDestCachePathInfo.szMarkerPath,
                        JoinPath(m_TmpDestCachePathInfo.szConnectPath, sep, L".telva"));
        m_strDestCacheBasePath = JoinPath(m_DestCachePathInfo.szConnectPath, sep, L"");
        m_strTmpDestCacheBasePath = JoinPath(m_TmpDestCachePathInfo.szConnectPath, sep, L"");
    }
    if (!m_bExit) {
        // The separator the local folder is written with, until its connection is open:
        // then the connection's.
        if (m_MonitoredPathInfo.hConnection) {
            WCHAR symbol[2] = {};
            NorbGetConnectionPathSymbol(m_MonitoredPathInfo.hConnection, 2, symbol);
            if (symbol[0])
                m_MonitoredPathInfo.wPathSymbol = symbol[0];
        }
        const WCHAR sep = m_MonitoredPathInfo.wPathSymbol ? m_MonitoredPathInfo.wPathSymbol : L'\\';
        const CString client = JoinPath(m_MonitoredPathInfo.szConnectPath, sep, L".telvaclient");
        SetSyncPathText(m_MonitoredPathInfo.szMarkerPath, client);
        HANDLE marker = nullptr;
        if (NorbOpenFile6(client, m_MonitoredPathInfo.nPathType, kReadWrite, kShareAll, OPEN_ALWAYS, 0,
                          m_MonitoredPathInfo.hConnection, TRUE, TRUE, L"", &m_bExit,
                          m_bUseSpaceSaving && bound ? 4 : 0, &marker) == 0) {
            DWORD attributes = 0;
            if (NorbGetFileAttributes(marker, &attributes) == 0)
                NorbSetFileAttributes(marker, attributes | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            NorbCloseFile(&marker);
        }
        m_strLocalRootPath = JoinPath(m_MonitoredPathInfo.szConnectPath, sep, L"");
    }
    if (!m_bExit) {
        CString user = m_pConnection ? m_pConnection->GetUserName() : CString();
        const CString share =
            m_strShareFolderPath.Left(1) == L"/" ? m_strShareFolderPath.Mid(1) : m_strShareFolderPath;
        const bool domain = user.Find(L'\\') >= 0 || user.Find(L'+') >= 0;
        if (user.Find(L'\\') >= 0)
            user.Replace(L'\\', L'/');
        else
            user.Replace(L'+', L'/');
        if (domain && m_bHomeFolder) {
            m_strNasVolumeLogPrefix.Format(L"/share/homes/Domain=%s/%s/", user, TELVA_HOME_FOLDER_NAME);
            m_strNasLogPrefix.Format(L"/homes/Domain=%s/%s/", user, TELVA_HOME_FOLDER_NAME);
        } else if (domain) {
            m_strNasVolumeLogPrefix.Format(L"/share/%s/Domain=%s/", share, user);
            m_strNasLogPrefix.Format(L"/%s/Domain=%s/", share, user);
        } else if (m_bHomeFolder) {
            m_strNasVolumeLogPrefix.Format(L"/share/homes/%s/%s/", user, TELVA_HOME_FOLDER_NAME);
            m_strNasLogPrefix.Format(L"/homes/%s/%s/", user, TELVA_HOME_FOLDER_NAME);
        } else {
            m_strNasVolumeLogPrefix.Format(L"/share/%s/", share);
            m_strNasLogPrefix.Format(L"/%s/", share);
        }
        if (!m_strShareSubPath.IsEmpty()) {
            CString sub = m_strShareSubPath.Left(1) == L"/" ? m_strShareSubPath.Mid(1) : m_strShareSubPath;
            sub += L'/';
            m_strNasVolumeLogPrefix += sub;
            m_strNasLogPrefix += sub;
        }
    }
    if (!m_bExit) {
        const WCHAR sep = m_DestPathInfo.wPathSymbol ? m_DestPathInfo.wPathSymbol : L'/';
        m_strNasRootPath = m_DestPathInfo.szPath;
        if (!m_strNasRootPath.IsEmpty() && m_strNasRootPath[m_strNasRootPath.GetLength() - 1] != sep)
            m_strNasRootPath += sep;
    }
}

void CTelvaSession::CloseTreeConnections() {
    NorbCloseFile(&m_hLocalRootFile);
    struct Tree {
        SyncPathInfo* record;
        HANDLE* rootFile;
        LPCWSTR text;
    };
    const Tree trees[] = {
        {&m_MonitoredPathInfo, nullptr,
         L"CTelvaSession(%s)::Stop(Close connection m_MonitoredPathInfo.hConnection)"},
        {&m_ViewPathInfo, &m_hViewRootFile,
         L"CTelvaSession(%s)::Stop(Close connection m_ViewPathInfo.hConnection)"},
        {&m_DestCachePathInfo, &m_hDestCacheBaseFile,
         L"CTelvaSession(%s)::Stop(Close connection m_DestCachePathInfo.hConnection)"},
        {&m_TmpDestCachePathInfo, nullptr,
         L"CTelvaSession(%s)::OnDestroy(Close connection m_TmpDestCachePathInfo.hConnection)"},
    };
    for (const Tree& tree : trees) {
        if (tree.rootFile)
            NorbCloseFile(tree.rootFile);
        TELVA_LOG(TELVA_LOG_INFO, tree.text, m_strNasRootPath);
        if (tree.record->hConnection && NorbCloseConnection(&tree.record->hConnection, 1) == 0)
            tree.record->hConnection = nullptr;
    }
}

void CTelvaSession::ClearViewMarkers() {
    NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_strSynchronizingMarkerPath, TRUE, L"", nullptr);
    // In space-saving mode the error records also drive the placeholders' error marks,
    // which must survive a restart.
    if (m_bUseSpaceSaving && IsCloudFileLibraryBound())
        m_bKeepErrorMarker = 1;
    else
        NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_strErrorMarkerPath, TRUE, L"", nullptr);
}

void CTelvaSession::ReleaseActionDatabases() {
    ReleaseDatabase(m_ScanActionDB, m_pScanActionTable);
    ReleaseDatabase(m_BuildCacheDB, m_pBuildCacheTable);
    ReleaseDatabase(m_ConflictFileDB, m_pConflictFileTable);
    ReleaseDatabase(m_UploadActionDB, m_pUploadActionTable);
    ReleaseDatabase(m_DownloadActionDB, m_pDownloadActionTable);
    if (m_DownloadFolderActionDB.bInUse && m_pDownloadFolderActionTable)
        m_pDownloadFolderActionTable->DeleteAllRecord();
    ReleaseDatabase(m_DownloadFolderActionDB, m_pDownloadFolderActionTable);
    ReleaseDatabase(m_ErrorFileDB, m_pErrorFileTable);
}

void CTelvaSession::ReleaseKeptDatabases() {
    // Opened by Open alone: a pair stopped and started again without a Close still writes
    // its substitute names and post-process folders here.
    ReleaseDatabase(m_SpecialCharFileDB, m_pSpecialCharFileTable);
    ReleaseNasCaseTwinTable();
    ReleaseDatabase(m_PostProcessFileDB, m_pPostProcessFileTable);
}

void CTelvaSession::ReleaseDatabases() {
    ReleaseActionDatabases();
    ReleaseKeptDatabases();
    ReleaseDatabase(m_LogEventInfoDB, m_pLogEventInfoTable);
}

void CTelvaSession::Close(BOOL bNotifyOverlay, BOOL bUnregister, BOOL* pbResult) {
    if (!m_bExit) {
        const CString nasPath = m_strShareFolderPath + m_strShareSubPath;
        if (!nasPath.IsEmpty())
            TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Sync Pair Close(NAS Path=%s)(Local Path=%s)",
                      m_pConnection ? m_pConnection->GetServerName() : CString(), nasPath,
                      CString(m_MonitoredPathInfo.szPath));
    }
    if (pbResult)
        *pbResult = 1;
    // A prompt about unregistering no longer has a pair to answer for.
    m_bUnregisterWaitEnded = 1;
    if (m_hUnregisterEvent)
        SetEvent(m_hUnregisterEvent);
    if (m_hSyncRootKey)
        DisonnectSyncRoot();
    // No new hydration starts once the sync root is disconnected; those still running are
    // told to stop and waited for, as their workers use the session.
    Lock();
    for (auto& running : m_FetchDataRequests)
        __atomic_store_n(&running.second->bCancelled, 1, __ATOMIC_RELEASE);
    Unlock();
    if (!CloudFileMan::WaitForFetchWorkers(this, kFetchDrainMs))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Close(%s) hydrations still running", m_strNasRootPath);
    Stop(bNotifyOverlay);
    if (m_bMonitorRunning) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Close(Stop monitor)(%s) Start", m_strNasRootPath);
        {
            std::lock_guard<std::mutex> swap(m_DirMonitorSwap);
            if (m_pMainDlg)
                m_pMainDlg->DestroyDirMonitor(this);
            m_pDirMonitor = nullptr;
        }
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Close(Stop monitor)(%s) Finish", m_strNasRootPath);
        m_bMonitorRunning = 0;
    }
    // A change held back for the next one belongs to this opening: carried into the next,
    // it would be merged with changes of another configuration.
    Lock();
    CFileAction* held = m_pHeldAction;
    m_pHeldAction = nullptr;
    Unlock();
    CFileActionQueue::DeleteAction(held);
    ReleaseDatabase(m_ConvertFileDB, m_pConvertFileTable);
    ReleaseKeptDatabases();
    if (bUnregister) {
        m_bUnregisterWaitEnded = 0;
        const BOOL unregistered = UnRegisterSyncRoot();
        if (pbResult && m_bUseSpaceSaving)
            *pbResult = unregistered;
    }
    if (m_hUnregisterEvent) {
        SetEvent(m_hUnregisterEvent);
        CloseHandle(m_hUnregisterEvent);
        m_hUnregisterEvent = nullptr;
    }
    if (m_hWaitProcessUIEvent) {
        SetEvent(m_hWaitProcessUIEvent);
        CloseHandle(m_hWaitProcessUIEvent);
        m_hWaitProcessUIEvent = nullptr;
    }
    ReleaseDatabase(m_SelectiveSyncDB, m_pSelectiveSyncTable);
}

BOOL CTelvaSession::SetLocalFolderPath(const CString& strNewPath) {
    if (m_bIsSyncingPath || strNewPath.IsEmpty())
        return FALSE;
    // The path comes from another program through the shell extension's pipe: it must
    // name a folder the pair may own without touching what another pair or the pair's
    // own information folder holds.
    const DWORD attributes = GetFileAttributesW(strNewPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        IsRootPath(strNewPath))
        return FALSE;
    std::vector<CString> localFolders;
    std::vector<CString> infoFolders;
    if (m_pMainDlg)
        m_pMainDlg->CollectPairFolders(this, localFolders, infoFolders);
    infoFolders.push_back(m_strSyncInfoPath);
    for (const CString& info : infoFolders)
        if (IsInside(strNewPath, info))
            return FALSE;
    for (const CString& local : localFolders)
        if (FoldersOverlap(strNewPath, local))
            return FALSE;

    CString path = strNewPath;
    const WCHAR oldSep = m_MonitoredPathInfo.wPathSymbol ? m_MonitoredPathInfo.wPathSymbol : L'\\';
    if (path.GetLength() > 1 && path[path.GetLength() - 1] == oldSep)
        path.Delete(path.GetLength() - 1);
    if (path.GetLength() >= SYNC_PATH_INFO_PATH_CHARS)
        return FALSE;
    // The view tree describes the old folder; the next start builds it for the new one.
    if (m_ViewPathInfo.szPath[0])
        NorbDeleteFileByPath(nullptr, m_ViewPathInfo.szPath, TRUE, L"", nullptr);
    SetSyncPathText(m_MonitoredPathInfo.szPath, path);
    SetSyncPathText(m_MonitoredPathInfo.szConnectPath, path);
    const WCHAR sep = LocalSeparatorOf(path);
    m_MonitoredPathInfo.wPathSymbol = sep;
    m_strLocalRootPath = path;
    if (m_strLocalRootPath[m_strLocalRootPath.GetLength() - 1] != sep)
        m_strLocalRootPath += sep;
    return TRUE;
}
