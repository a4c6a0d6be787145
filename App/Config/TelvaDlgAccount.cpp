// Switching a connection to another NAS, removing a connection with what it stored,
// the account-service tokens and the list of open dialogs.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "ConfigKey.h"
#include "DBLog.h"
#include "DialogLock.h"
#include "MainWindowService.h"
#include "OzidAPI.h"
#include "ProgramVersion.h"
#include "TelvaDebugLog.h"
#include "TelvaServiceDomains.h"
#include "TelvaUtils.h"

#include "Files.h"
#include "Ini.h"
#include "Norb.h"
#include "Sync.h"
#include "User.h"
#include "UserResources.h"
#include "Modules.h"

#include <algorithm>

namespace {

// The full, normalised form of a Windows path ("." and ".." resolved, one separator);
// empty when it has none.
CString FullPath(const CString& path) {
    if (path.IsEmpty())
        return CString();
    CString normal = path;
    normal.Replace(L'/', L'\\');
    WCHAR buffer[4096] = {};
    const DWORD length = GetFullPathNameW(normal, 4096, buffer, nullptr);
    if (length == 0 || length >= 4096)
        return CString();
    CString full(buffer);
    while (full.GetLength() > 3 && full[full.GetLength() - 1] == L'\\')
        full.Delete(full.GetLength() - 1);
    return full;
}

// The path lies below the folder (not the folder itself), after both are normalised.
bool IsBelow(const CString& path, const CString& folder) {
    const CString full = FullPath(path);
    CString root = FullPath(folder);
    if (full.IsEmpty() || root.IsEmpty())
        return false;
    if (root[root.GetLength() - 1] != L'\\')
        root += L'\\';
    return full.GetLength() > root.GetLength() && full.Left(root.GetLength()).CompareNoCase(root) == 0;
}

// A name that stays a single file name in its folder.
bool IsPlainName(const CString& name) {
    if (name.IsEmpty() || name == L"." || name == L"..")
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const wchar_t c = name[i];
        if (c < 0x20 || wcschr(L"\\/:*?\"<>|", c))
            return false;
    }
    return true;
}

// The folder customisation file is the program's when its icon comes from the program's
// own resources: that is what the program writes into the folders it marks.
bool IsProgramDesktopIni(const CString& path) {
    const IApplicationService* app = TelvaGetApp();
    if (!app || app->GetProgramFolder().IsEmpty() || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return false;
    WCHAR icon[2048] = {};
    GetPrivateProfileStringW(L".ShellClassInfo", L"IconFile", L"", icon, 2048, path);
    return IsBelow(icon, app->GetProgramFolder() + L"Res");
}

// The key of an account's tokens, "<root>\OzidInformation\<account>"; empty for a name that
// is no single key name. The name comes from the account service: a separator in it would
// name another account's key, and a trailing one the tree of every account.
CString AccountKeyPath(const CString& root, const CString& account) {
    if (account.IsEmpty() || account.Find(L'\\') >= 0)
        return CString();
    CString path;
    path.Format(L"%s%s\\%s", root, L"\\OzidInformation", account);
    return path;
}

CString VersionText() {
    CString text;
    GetFileVersionText(text, FALSE);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Shared steps

BOOL CTelvaDlg::IsRemoteWipeRunning(IConnectionService* connection) {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    return std::any_of(m_RemoteWipeList.begin(), m_RemoteWipeList.end(),
                       [&](const RemoteWipeEntry& entry) { return entry.pConnection == connection; });
}

void CTelvaDlg::CloseConnectionUIThreads(IConnectionService* connection, LPCWSTR operation) {
    const struct {
        std::atomic<IConnectionUIThread*>& ref;
        UINT message;
        LPCWSTR name;
    } threads[] = {{m_pCameraImportThread, WM_TELVA_CLOSE_CAMERA_IMPORT, L"CameraImportThread"},
                   {m_pShareUserThread, WM_TELVA_CLOSE_SHARE_THREAD, L"ShareUserThread"},
                   {m_pShareFileUserThread, WM_TELVA_CLOSE_SHARE_THREAD, L"ShareFileUserThread"}};
    for (const auto& thread : threads) {
        IConnectionUIThread* running = thread.ref.load();
        if (!running || running->GetCurrentConnection() != connection)
            continue;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::%s(Close %s)", operation, thread.name);
        // A thread that can no longer take the message is gone without clearing its
        // reference: waiting for it would never end.
        if (!PostThreadMessageW(running->GetThreadId(), thread.message, 0, 0)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::%s PostThreadMessage(%s) failed(%d)", operation,
                      thread.name, GetLastError());
            continue;
        }
        while (thread.ref.load() == running) {
            MSG msg;
            while (thread.ref.load() == running && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(1);
        }
    }
    CloseShareLinkThread(connection, operation);
}

void CTelvaDlg::RemoveSyncNowRequests(IConnectionService* connection) {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    std::erase_if(m_SyncNowList,
                  [&](const SyncNowRequest& request) { return request.pConnection == connection; });
}

BOOL CTelvaDlg::HasPendingWorker(const IConnectionService* connection) {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    return std::any_of(m_SyncNowList.begin(), m_SyncNowList.end(),
                       [&](const SyncNowRequest& request) { return request.pConnection == connection; });
}

void CTelvaDlg::DeletePairFiles(const FolderPairInfo& pair, BOOL customisation, LPCWSTR operation) {
    // Each path comes from the registry: only what is the program's own is deleted, and
    // anything else is left where it is.
    if (!pair.strSyncInfoPath.IsEmpty()) {
        if (IsBelow(pair.strSyncInfoPath, m_strInfoRoot))
            NorbDeleteFileByPath(nullptr, FullPath(pair.strSyncInfoPath), FALSE, L"", nullptr);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaDlg::%s information folder outside the information root kept(%s)", operation,
                      pair.strSyncInfoPath);
    }
    const IApplicationService* app = TelvaGetApp();
    const CString shortcuts =
        app && !app->GetDataFolder().IsEmpty() ? app->GetDataFolder() + L"Quick Access" : CString();
    if (!shortcuts.IsEmpty() && !pair.strQuickAccessName.IsEmpty()) {
        if (IsPlainName(pair.strQuickAccessName)) {
            CString shortcut;
            shortcut.Format(L"%s\\%s.lnk", shortcuts, pair.strQuickAccessName);
            NorbDeleteFileByPath(nullptr, shortcut, FALSE, L"", nullptr);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::%s shortcut name that is no plain name kept(%s)",
                      operation, pair.strQuickAccessName);
        }
    }
    if (customisation && !pair.strMonitoredPath.IsEmpty()) {
        CString ini;
        if (pair.strMonitoredPath[pair.strMonitoredPath.GetLength() - 1] == L'\\')
            ini.Format(L"%s%s", pair.strMonitoredPath, L"desktop.ini");
        else
            ini.Format(L"%s\\%s", pair.strMonitoredPath, L"desktop.ini");
        if (IsProgramDesktopIni(ini))
            NorbDeleteFileByPath(nullptr, ini, FALSE, L"", nullptr);
        else if (GetFileAttributesW(ini) != INVALID_FILE_ATTRIBUTES)
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::%s folder customisation not the program's kept(%s)",
                      operation, ini);
    }
}

void CTelvaDlg::DeleteFileUpdateRecords(UINT32 connectionId) {
    if (m_pFileUpdateLog && m_pFileUpdateLog->m_pTable)
        m_pFileUpdateLog->m_pTable->DeleteRecordByConnectionID(static_cast<int>(connectionId));
}

// ---------------------------------------------------------------------------------------
// Switching a connection to another NAS

BOOL CTelvaDlg::SwitchNAS(IConnectionService* connection) {
    if (!connection || IsRemoteWipeRunning(connection))
        return 0;
    // The pairs are what the switch keeps: without one there is nothing to switch, and
    // nothing of the connection is deleted.
    const UINT32 n = connection->GetConnectionID();
    std::vector<FolderPairInfo> pairs;
    LoadFolderPairInfoByConnectionID(n, pairs);
    if (pairs.empty())
        return 0;

    if (connection->IsLANSyncActive())
        connection->DisableLANSync();
    CloseConnectionUIThreads(connection, L"SwitchNAS");
    RemoveSyncNowRequests(connection);
    std::vector<UINT32> ids;
    connection->GetSessionIDList(ids);
    for (UINT32 id : ids)
        if (ISessionService* session = connection->GetSessionByID(id))
            session->UpdateVolumePathReg(CString(), TRUE);
    connection->Close(TRUE);

    const CString keyPath = connection->GetRegPath();
    if (!keyPath.IsEmpty()) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            std::vector<CString> names;
            DWORD count = 0;
            if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                                 nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                for (DWORD i = 0; i < count; ++i) {
                    WCHAR name[2048] = {};
                    DWORD chars = 2048;
                    if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) ==
                            ERROR_SUCCESS &&
                        name[0])
                        names.emplace_back(name);
                }
            RegCloseKey(key);
            for (const CString& name : names)
                SHDeleteValueW(HKEY_CURRENT_USER, keyPath, name);
        }
        DeleteKeyTree(keyPath + L"\\LinkInfo\\NASInfo");
        DeleteKeyTree(keyPath + L"\\Settings");
    }

    std::set<UINT32> numbers;
    for (const FolderPairInfo& pair : pairs) {
        for (LPCWSTR name :
             {L"LastRefreshCacheTime", L"ProcessedMaxLogIdx", L"ProcessedMaxLogIdx64", L"QuickAccessName",
              L"NotShowEmptyFolderCheck", L"SlaveID", L"NotSyncFolders", L"NotSyncFiles"})
            SHDeleteValueW(HKEY_CURRENT_USER, pair.strRegPath, name);
        DeleteKeyTree(pair.strRegPath + L"\\TeamFolder");
        DeletePairFiles(pair, FALSE, L"SwitchNAS");
        numbers.insert(pair.unSessionID);
    }
    RemoveChangedFilesOfPairs(numbers);
    DeleteFileUpdateRecords(n);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Removing a connection

BOOL CTelvaDlg::LogoutConnection(IConnectionService* connection, BOOL force) {
    m_nRemovalKind = TELVA_REMOVAL_NAS;
    struct Reset {
        std::atomic<int>& kind;
        ~Reset() { kind = TELVA_REMOVAL_NONE; }
    } reset{m_nRemovalKind};
    if (!connection || (!force && IsRemoteWipeRunning(connection)))
        return 0;
    const UINT32 n = connection->GetConnectionID();
    const CString keyPath = connection->GetRegPath();
    const CString nasName = connection->GetServerName();
    const CString account = connection->GetOzidEmail();

    if (connection->IsLANSyncActive())
        connection->DisableLANSync();
    CloseConnectionUIThreads(connection, L"LogoutConnection");
    RemoveSyncNowRequests(connection);
    connection->Close(TRUE);

    if (connection->IsSyncRootNotReleased()) {
        // The NAS stays while a sync root of it is still registered: the connection runs
        // again with its pairs.
        std::vector<FolderPairInfo> pairs;
        LoadFolderPairInfoByConnectionID(n, pairs);
        if (!pairs.empty() && connection->Open(n, keyPath)) {
            for (const FolderPairInfo& pair : pairs)
                if (!connection->AddSession(pair)) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaDlg::LogoutConnection: AddSession failed(share folder=%s)",
                              pair.strShareFolderPath);
                    break;
                }
            connection->Start(TRUE);
        }
        return 0;
    }

    bool accountUsed = false;
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
            if (m_ConnectionArray.GetAt(i) == connection) {
                m_ConnectionArray.RemoveAt(i);
                break;
            }
        for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
            accountUsed = accountUsed || m_ConnectionArray.GetAt(i)->GetOzidEmail() == account;
    }
    if (const CString path = AccountKeyPath(m_strRegRoot, account); !path.IsEmpty() && !accountUsed) {
        DeleteKeyTree(path);
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::LogoutConnection(reference == 0 delete Ozid reg(%s))", path);
    }
    // A walk over the connections that began before it left the list may still use it.
    WaitForConnectionWalks();
    delete connection;
    if (!keyPath.IsEmpty())
        DeleteKeyTree(keyPath);

    std::vector<FolderPairInfo> pairs;
    LoadFolderPairInfoByConnectionID(n, pairs);
    std::set<UINT32> numbers;
    for (const FolderPairInfo& pair : pairs) {
        DeleteKeyTree(pair.strRegPath);
        DeletePairFiles(pair, TRUE, L"LogoutConnection");
        numbers.insert(pair.unSessionID);
    }
    if (!numbers.empty())
        RemoveChangedFilesOfPairs(numbers);
    if (!FindDefaultFolderSession())
        UpdateDefaultFolder();
    SaveMonitoredPathRegistry();
    DeleteFileUpdateRecords(n);
    if (IMainWindowService* services = TelvaGetMainWindow())
        services->UpdateConnectionActivityFlag();
    if (const IApplicationService* app = TelvaGetApp(); app && app->GetClientTriggerEvent())
        SetEvent(app->GetClientTriggerEvent());
    m_nStatusRefresh = 1;
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Remove NAS ", nasName);
    return 1;
}

void CTelvaDlg::ClearUnsedOzid(CString account) {
    const CString path = AccountKeyPath(m_strRegRoot, account);
    if (path.IsEmpty())
        return;
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
            if (m_ConnectionArray.GetAt(i)->GetOzidEmail() == account)
                return;
    }
    DeleteKeyTree(path);
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ClearUnsedOzid(reference == 0 delete Ozid reg(%s))", path);
}

// ---------------------------------------------------------------------------------------
// Account tokens

void CTelvaDlg::LoadOzidServiceSettings() {
    const IApplicationService* app = TelvaGetApp();
    const CString ini = (app ? app->GetProgramFolder() : CString()) + L"Config\\Main.ini";
    auto read = [&](LPCWSTR name, LPCWSTR fallback) {
        WCHAR value[1024] = {};
        GetPrivateProfileStringW(L"Account", name, fallback, value, 1024, ini);
        return CString(value);
    };
    m_OzidService.strHost[0] = read(L"Region1Host", TELVA_ACCOUNT_HOST_REGION_1);
    m_OzidService.strHost[1] = read(L"Region2Host", TELVA_ACCOUNT_HOST_REGION_2);
    m_OzidService.strSignInPage[0] = read(L"Region1SignIn", TELVA_ACCOUNT_SIGNIN_REGION_1);
    m_OzidService.strSignInPage[1] = read(L"Region2SignIn", TELVA_ACCOUNT_SIGNIN_REGION_2);
    OzidClientSettings client;
    client.strClientId = read(L"ClientID", TELVA_ACCOUNT_CLIENT_ID);
    client.strClientSecret = read(L"ClientSecret", L"");
    client.strCAFile = read(L"CAFile", L"");
    OzidAPISetClientSettings(client);
}

CString CTelvaDlg::OzidHost() const {
    const int index = m_CurrentSettings.nRegion == 2 ? 1 : 0;
    if (!m_OzidService.strHost[index].IsEmpty())
        return m_OzidService.strHost[index];
    return index == 1 ? TELVA_ACCOUNT_HOST_REGION_2 : TELVA_ACCOUNT_HOST_REGION_1;
}

CString CTelvaDlg::OzidSignInPage() const {
    const int index = m_CurrentSettings.nRegion == 2 ? 1 : 0;
    if (!m_OzidService.strSignInPage[index].IsEmpty())
        return m_OzidService.strSignInPage[index];
    return index == 1 ? TELVA_ACCOUNT_SIGNIN_REGION_2 : TELVA_ACCOUNT_SIGNIN_REGION_1;
}

bool CTelvaDlg::GetOzidTokenByCode(const CString& code, const CString& verifier, const CString& redirect,
                                   LONG* stopFlag, CString& accessToken, CString& refreshToken) {
    const CString endpoint = OzidHost() + L"/oauth/token";
    accessToken.Empty();
    refreshToken.Empty();
    OzidTokenReply reply;
    if (OzidAPIGetTokenByCode(endpoint, VersionText(), code, verifier, stopFlag, m_ActiveProxy.nMode,
                              m_ActiveProxy.strAddress, m_ActiveProxy.strUserName, m_ActiveProxy.strPassword,
                              redirect, &reply) != OZID_RESULT_OK)
        return false;
    accessToken = reply.access_token;
    refreshToken = reply.refresh_token;
    return true;
}

CString CTelvaDlg::GetOzidTokenInfo(const CString& accessToken, LONG* stopFlag) {
    OzidTokenReply reply;
    if (OzidAPIGetTokenInfo(OzidHost(), accessToken, VersionText(), m_ActiveProxy.nMode,
                            m_ActiveProxy.strAddress, m_ActiveProxy.strUserName, m_ActiveProxy.strPassword,
                            stopFlag, &reply) == OZID_RESULT_OK)
        return reply.email;
    return CString();
}

BOOL CTelvaDlg::UpdateOzidTokens(OzidTokenInfo record) {
    if (record.strAccount.IsEmpty())
        return 0;
    const CString path = AccountKeyPath(m_strRegRoot, record.strAccount);
    if (path.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpdateOzidTokens account name that is no key name(%s)",
                  record.strAccount);
        return 0;
    }
    if (record.strAccessToken.IsEmpty() || record.strRefreshToken.IsEmpty()) {
        DeleteKeyTree(path);
        return 1;
    }

    BOOL stored = 1;
    CConfigKey key;
    if (LSTATUS created = key.Create(path)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpdateOzidTokens RegCreateKeyEx failed(%d)", created);
        stored = 0;
    } else {
        const struct {
            LPCWSTR name;
            const CString& token;
            LPCWSTR failure;
        } tokens[] = {{L"AccessToken", record.strAccessToken,
                       L"CTelvaDlg::UpdateOzidTokens Fail to update Ozid access token to registry(%d)"},
                      {L"RefreshToken", record.strRefreshToken,
                       L"CTelvaDlg::UpdateOzidTokens Fail to update Ozid refresh token to registry(%d)"}};
        for (const auto& token : tokens) {
            std::vector<BYTE> sealed;
            if (!TelvaSealSecret(token.token, record.strAccount, sealed)) {
                stored = 0;
                continue;
            }
            if (LSTATUS written =
                    key.SetBinary(token.name, sealed.data(), static_cast<DWORD>(sealed.size()))) {
                TELVA_LOG(TELVA_LOG_ERROR, token.failure, written);
                stored = 0;
            }
        }
        key.Close();
    }

    {
        std::lock_guard guard(m_OzidTokenLock);
        auto found = std::find_if(m_OzidTokens.begin(), m_OzidTokens.end(),
                                  [&](const auto& entry) { return entry->strAccount == record.strAccount; });
        if (found != m_OzidTokens.end()) {
            (*found)->strAccessToken = record.strAccessToken;
            (*found)->strRefreshToken = record.strRefreshToken;
        } else {
            m_OzidTokens.push_back(std::make_unique<OzidTokenInfo>(record));
        }
    }
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        for (int i = 0; i < m_ConnectionArray.GetCount(); ++i) {
            IConnectionService* connection = m_ConnectionArray.GetAt(i);
            if (connection->GetOzidEmail().CompareNoCase(record.strAccount) == 0 &&
                connection->IsAccountRenewalPending())
                connection->ClearAccountRenewal();
        }
    }
    return stored;
}

BOOL CTelvaDlg::FindOzidTokens(OzidTokenInfo* record) {
    if (!record)
        return 0;
    std::lock_guard guard(m_OzidTokenLock);
    for (const auto& entry : m_OzidTokens)
        if (entry->strAccount == record->strAccount) {
            record->strAccessToken = entry->strAccessToken;
            record->strRefreshToken = entry->strRefreshToken;
            return 1;
        }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Open dialogs

void CTelvaDlg::RegisterOpenDialog(HWND dialog) {
    if (!dialog)
        return;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    std::lock_guard list(m_OpenDialogsLock);
    m_OpenDialogs.push_back(dialog);
}

void CTelvaDlg::UnregisterOpenDialog(HWND dialog) {
    if (!dialog)
        return;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    std::lock_guard list(m_OpenDialogsLock);
    auto found = std::find(m_OpenDialogs.begin(), m_OpenDialogs.end(), dialog);
    if (found != m_OpenDialogs.end())
        m_OpenDialogs.erase(found);
}

std::vector<HWND> CTelvaDlg::GetOpenDialogs() {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    std::lock_guard list(m_OpenDialogsLock);
    return m_OpenDialogs;
}

HBRUSH CTelvaDlg::OnCtlColor(CDC*, CWnd*, UINT) {
    return m_hBackgroundBrush;
}

void CTelvaDlg::RemoveChangedFilesOfPairs(const std::set<UINT32>& pairs) {
    // The history is kept under the controller lock wherever it is read or changed.
    Lock();
    const size_t before = m_ChangedFileHistory.size();
    std::erase_if(m_ChangedFileHistory,
                  [&](const PathEventRecord& entry) { return pairs.count(entry.unSessionID); });
    const bool removed = m_ChangedFileHistory.size() != before;
    Unlock();
    if (removed)
        UpdateChangedFileHistory();
}
