// Saving: a newly linked connection with its pairs, one pair's values, the default folder,
// and the folder list with the change stamp for the shell extension.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "ConfigKey.h"
#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Crt.h"
#include "Sync.h"
#include "User.h"

#include <algorithm>

namespace {

// How a link value counts for a new connection.
enum class LinkValue {
    Mandatory,           // a failed write makes the connection fail
    MandatoryNotEmpty,   // also an empty text, which is logged
    OptionalEmptyLogged, // only logged, also when empty
    Optional,            // only a failed write is logged
};

bool Counts(LinkValue kind) {
    return kind == LinkValue::Mandatory || kind == LinkValue::MandatoryNotEmpty;
}

// `code` is what the write answered (0 for a value not written because it is empty).
void LogLinkFailure(LPCWSTR constant, LSTATUS code) {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::AddConnection RegSetValueEx(%s) Failed(%d)", constant, code);
}

UINT32 KeyNumber(const CString& name) {
    const int number = _wtoi(name);
    return number > 0 ? static_cast<UINT32>(number) : 0;
}

bool KeyExists(const CString& path) {
    CConfigKey key;
    return key.Open(path) == ERROR_SUCCESS;
}

} // namespace

bool TelvaWriteNasPortsAndAddresses(CConfigKey& nas, const DWORD (&ports)[4],
                                    const std::vector<PingAddressEntry>& addresses) {
    bool written = true;
    const LPCWSTR names[4] = {L"InternalHttpPort", L"InternalHttpsPort", L"ExternalHttpPort",
                              L"ExternalHttpsPort"};
    for (int i = 0; i < 4; ++i)
        if (nas.SetDword(names[i], ports[i]) != ERROR_SUCCESS)
            written = false;
    if (nas.SetDword(L"AddressNUM", static_cast<DWORD>(addresses.size())) != ERROR_SUCCESS)
        return false;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const PingAddressEntry& entry = addresses[i];
        CString name, value;
        name.Format(L"Address%d", static_cast<int>(i + 1));
        value.Format(L"%s,%d,%d", entry.strAddress, entry.nKind, entry.nType);
        if (nas.SetText(name, value) != ERROR_SUCCESS)
            written = false;
    }
    return written;
}

BOOL CTelvaDlg::AddConnection(IConnectionService** ppConnection, std::vector<FolderPairInfo>* pairs) {
    if (!ppConnection || !*ppConnection)
        return 0;
    IConnectionService* connection = *ppConnection;
    const CString keyPath = GetNewConnectionRegPath();
    CConfigKey link;
    if (keyPath.IsEmpty() || link.Create(keyPath + L"\\LinkInfo") != ERROR_SUCCESS)
        return 0;
    const UINT32 n = KeyNumber(TelvaUtils::GetLeafName(keyPath, L'\\'));

    std::vector<CString> writtenPairs; // pair keys this call made
    std::vector<FolderPairInfo> loaded;
    // Nothing of a connection that could not be added stays behind: neither its key nor
    // the pair keys written for it, which would otherwise attach themselves to the next
    // connection given the same number.
    auto failure = [&]() -> BOOL {
        link.Close();
        for (const FolderPairInfo& pair : loaded)
            DeleteKeyTree(pair.strRegPath);
        for (const CString& path : writtenPairs)
            DeleteKeyTree(path);
        DeleteKeyTree(keyPath);
        delete connection;
        *ppConnection = nullptr;
        return 0;
    };
    if (n == 0)
        return failure();

    const ConnectionLoginValues login = connection->GetLoginInfo();
    BOOL success = 1;
    auto number = [&](LPCWSTR name, DWORD value, LPCWSTR constant, LinkValue kind) {
        if (LSTATUS written = link.SetDword(name, value)) {
            LogLinkFailure(constant, written);
            if (Counts(kind))
                success = 0;
        }
    };
    auto text = [&](LPCWSTR name, const CString& value, LPCWSTR constant, LinkValue kind) {
        if (value.IsEmpty()) {
            if (kind == LinkValue::MandatoryNotEmpty || kind == LinkValue::OptionalEmptyLogged)
                LogLinkFailure(constant, ERROR_SUCCESS);
            if (kind == LinkValue::MandatoryNotEmpty)
                success = 0;
            return;
        }
        if (LSTATUS written = link.SetText(name, value)) {
            LogLinkFailure(constant, written);
            if (Counts(kind))
                success = 0;
        }
    };
    // Secrets are sealed under the user name stored beside them; false when nothing could
    // be written.
    auto secret = [&](CConfigKey& key, LPCWSTR name, const CString& value, LPCWSTR constant,
                      LPCWSTR sealFailure) -> bool {
        std::vector<BYTE> sealed;
        if (!TelvaSealSecret(value, login.strUserName, sealed)) {
            TELVA_LOG(TELVA_LOG_ERROR, sealFailure);
            return false;
        }
        if (LSTATUS written = key.SetBinary(name, sealed.data(), static_cast<DWORD>(sealed.size()))) {
            LogLinkFailure(constant, written);
            return false;
        }
        return true;
    };

    number(L"SecureConnect", login.nSecureConnect, L"TELVA_LINK_SECURE", LinkValue::Mandatory);
    number(L"UseSpecifyHttpPort", login.nUseSpecifyHttpPort, L"TELVA_LINK_USE_SPECIFY_HTTP_PORT",
           LinkValue::Mandatory);
    number(L"UseSpecifyHttpsPort", login.nUseSpecifyHttpsPort, L"TELVA_LINK_USE_SPECIFY_HTTPS_PORT",
           LinkValue::Mandatory);
    if (login.nUseSpecifyHttpPort && login.usSpecifyLANHttpPort)
        number(L"SpecifyLANHttpPort", login.usSpecifyLANHttpPort, L"TELVA_LINK_SPECIFY_LAN_HTTP_PORT",
               LinkValue::Mandatory);
    if (login.nUseSpecifyHttpPort && login.usSpecifyInternetHttpPort)
        number(L"SpecifyInternetHttpPort", login.usSpecifyInternetHttpPort,
               L"TELVA_LINK_SPECIFY_INTERNET_HTTP_PORT", LinkValue::Mandatory);
    if (login.nUseSpecifyHttpsPort && login.usSpecifyLANHttpsPort)
        number(L"SpecifyLANHttpsPort", login.usSpecifyLANHttpsPort, L"TELVA_LINK_SPECIFY_LAN_HTTPS_PORT",
               LinkValue::Mandatory);
    if (login.nUseSpecifyHttpsPort && login.usSpecifyInternetHttpsPort)
        number(L"SpecifyInternetHttpsPort", login.usSpecifyInternetHttpsPort,
               L"TELVA_LINK_SPECIFY_INTERNET_HTTPS_PORT", LinkValue::Mandatory);
    number(L"AutoConnect", login.nAutoConnect, L"TELVA_LINK_AUTO_CONNECT", LinkValue::Mandatory);
    text(L"PCName", login.strPCName, L"TELVA_LINK_PC_NAME", LinkValue::MandatoryNotEmpty);
    text(L"ServerName", login.strServerName, L"TELVA_LINK_SERVER_NAME", LinkValue::OptionalEmptyLogged);
    // Reached through the local end of a tunnel: what is stored is how the NAS is found
    // again, its cloud device name when it has one, else the address the user gave.
    CString loginAddress = login.strLoginAddress;
    CString defaultAddress = login.strDefaultAddress;
    if (loginAddress == L"127.0.0.1" && !defaultAddress.IsEmpty()) {
        if (!login.strCloudDeviceName.IsEmpty())
            defaultAddress = login.strCloudDeviceName;
        loginAddress = defaultAddress;
    }
    text(L"IPAddress", loginAddress, L"TELVA_LINK_IP_ADDRESS", LinkValue::MandatoryNotEmpty);
    text(L"DefaultIPAddress", defaultAddress, L"TELVA_LINK_DEFAULT_IP_ADDRESS",
         LinkValue::OptionalEmptyLogged);
    if (login.nDefaultAddressType != 0)
        number(L"DefaultIPAddressType", static_cast<DWORD>(login.nDefaultAddressType),
               L"TELVA_LINK_DEFAULT_IP_ADDRESS_TYPE", LinkValue::Optional);
    else
        LogLinkFailure(L"TELVA_LINK_DEFAULT_IP_ADDRESS_TYPE", ERROR_SUCCESS);
    text(L"MACAddress", login.strMACAddress, L"TELVA_LINK_MAC_ADDR", LinkValue::OptionalEmptyLogged);
    text(L"SlaveID", login.strSlaveID, L"TELVA_LINK_SLAVE_ID", LinkValue::Mandatory);
    number(L"Port", login.usPort, L"TELVA_LINK_PORT", LinkValue::Mandatory);
    text(L"UserName", login.strUserName, L"TELVA_LINK_USER_NAME", LinkValue::MandatoryNotEmpty);
    // The loader refuses a connection without its password, so one that cannot be stored
    // fails the connection now rather than losing it at the next start.
    if (!secret(link, L"Password", login.strPassword, L"TELVA_LINK_USER_PASSWORD",
                L"CTelvaDlg::AddConnection EncryptString Failed"))
        success = 0;
    if (login.nVTokenValid == 1 && !login.strVToken.IsEmpty())
        secret(link, L"VToken", login.strVToken, L"TELVA_LINK_USER_VTOKEN",
               L"CTelvaDlg::AddConnection EncryptString(TELVA_LINK_USER_VTOKEN) Failed");
    text(L"NasID", login.strNasID, L"TELVA_LINK_NAS_ID", LinkValue::MandatoryNotEmpty);
    text(L"NasSUID", login.strNasSUID, L"TELVA_LINK_NAS_SUID", LinkValue::MandatoryNotEmpty);
    text(L"NasCUID", login.strNasCUID, L"TELVA_LINK_NAS_CUID", LinkValue::Mandatory);
    text(L"NasUserCUID", login.strNasUserCUID, L"TELVA_LINK_NAS_USER_CUID", LinkValue::Mandatory);
    text(L"LocalUserID", login.strLocalUserID, L"TELVA_LINK_LOCAL_USER_ID", LinkValue::MandatoryNotEmpty);
    text(L"DeviceID", login.strDeviceID, L"TELVA_LINK_NAS_DEVICE_ID", LinkValue::Optional);

    CConfigKey nas;
    if (nas.Create(keyPath + L"\\LinkInfo\\NASInfo") == ERROR_SUCCESS) {
        if (!login.strOzidEmail.IsEmpty()) {
            if (LSTATUS written = nas.SetText(L"OzidEmail", login.strOzidEmail))
                LogLinkFailure(L"TELVA_LINK_NAS_OZID_EMAIL", written);
        } else if (!login.strAccessToken.IsEmpty()) {
            secret(nas, L"AccessToken", login.strAccessToken, L"TELVA_LINK_NAS_OZID_ACCESS_TOKEN",
                   L"CTelvaDlg::AddConnection EncryptString Failed");
        }
        const DWORD ports[4] = {login.usInternalHttpPort, login.usInternalHttpsPort, login.usExternalHttpPort,
                                login.usExternalHttpsPort};
        if (!TelvaWriteNasPortsAndAddresses(nas, ports, login.Addresses))
            success = 0;
        nas.Close();
    }
    if (LSTATUS written = link.SetDword(L"Enabled", success))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::AddConnection RegSetValueEx(TELVA_LINK_ENABLED) Failed(%d)",
                  written);
    link.Close();
    // A connection whose link values are not all stored is not kept.
    if (!success)
        return failure();

    std::vector<FolderPairInfo> none;
    for (FolderPairInfo& pair : pairs ? *pairs : none) {
        const CString pairPath =
            KeyPath(L"\\FolderPairInfo") + L"\\" + TelvaUtils::GetLeafName(pair.strRegPath, L'\\');
        const bool existed = KeyExists(pairPath);
        if (!UpdateSessionReg(&pair, n))
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::AddConnection UpdateSessionReg Failed(%s)(%d)",
                      pair.strShareFolderPath, n);
        if (!existed && KeyExists(pairPath))
            writtenPairs.push_back(pairPath);
    }
    if (!connection->Open(n, keyPath))
        return failure();

    LoadFolderPairInfoByConnectionID(n, loaded);
    TELVA_LOG(TELVA_LOG_SYSINFO,
              L"[%s] Add NAS (UseSSL=%d)(Auto Connect=%d)(Ozid=%d)(Paired Folder=%d)(PCName=%s)",
              login.strServerName, login.nSecureConnect, login.nAutoConnect,
              login.strOzidEmail.IsEmpty() ? 0 : 1, static_cast<int>(loaded.size()), login.strPCName);
    for (FolderPairInfo& pair : loaded) {
        TELVA_LOG(TELVA_LOG_SYSINFO,
                  L"[%s] Add Sync Pair(NAS Path=%s)(Local Path=%s)(SpaceSaving=%d)(SpaceSavingSetting=%s)"
                  L"(SelectiveSync=%d)",
                  login.strServerName, pair.strShareFolderFullPath + pair.strShareSubFolderPath,
                  pair.strMonitoredPath, pair.nUseSpaceSaving,
                  !pair.nUseSpaceSaving           ? L"--"
                  : pair.nSpaceSavingSetting == 1 ? L"Local available"
                                                  : L"Online-only",
                  pair.NotSyncFolders.empty() ? 0 : 1);
        pair.nNewlyAdded = 1;
        if (!connection->AddSession(pair)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::AddConnection: AddSession failed(share folder=%s)",
                      pair.strShareFolderPath);
            return failure();
        }
    }
    if (loaded.empty() && !IsSelfTestMode())
        return failure();

    m_ConnectionArray.Add(n, connection);
    IMainWindowService* services = TelvaGetMainWindow();
    std::vector<UINT32> ids;
    connection->GetSessionIDList(ids);
    for (UINT32 id : ids) {
        ISessionService* session = connection->GetSessionByID(id);
        if (!session || !services || !services->CreateDirMonitor(session))
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaDlg::AddConnection pTelvaSession || !CreateDirMonitor(pTelvaSession(%x)(%d))",
                      reinterpret_cast<UINT_PTR>(session), id);
    }
    SaveMonitoredPathRegistry();
    if (!FindDefaultFolderSession())
        UpdateDefaultFolder();
    if (services)
        services->UpdateConnectionActivityFlag();
    connection->Start(FALSE);
    if (HWND page = services ? services->GetPageWindow(TELVA_PAGE_MAIN) : nullptr)
        PostMessageW(page, WM_TELVA_CONNECTION_ADDED, 0, static_cast<LPARAM>(n));
    if (IApplicationService* app = TelvaGetApp())
        if (HANDLE trigger = app->GetClientTriggerEvent())
            SetEvent(trigger);
    *ppConnection = nullptr;
    return 1;
}

BOOL CTelvaDlg::UpdateSessionReg(FolderPairInfo* pair, UINT32 connectionId) {
    if (!pair || connectionId == 0)
        return 0;
    pair->unConnectionID = connectionId;
    BOOL result = 1;
    const CString leaf = TelvaUtils::GetLeafName(pair->strRegPath, L'\\');
    // Without a pair number the values would land in the tree's own key.
    if (leaf.IsEmpty())
        return 0;
    CString path;
    path.Format(L"%s%s\\%s", m_strRegRoot, L"\\FolderPairInfo", leaf);
    CConfigKey key;
    if (key.Create(path) != ERROR_SUCCESS)
        return 0;
    auto check = [&](LSTATUS written, LPCWSTR constant, bool decides) {
        if (written == ERROR_SUCCESS)
            return;
        if (constant)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpdateSessionReg RegSetValueEx(%s Failed)", constant);
        if (decides)
            result = 0;
    };
    check(key.SetDword(L"Enable", static_cast<DWORD>(pair->nEnable)), L"TELVA_FOLDERPAIR_ENABLE", false);
    check(key.SetDword(L"SyncStatus", static_cast<DWORD>(pair->nSyncStatus)), L"TELVA_FOLDERPAIR_SYNC_STATUS",
          false);
    check(key.SetDword(L"UseSpaceSaving", static_cast<DWORD>(pair->nUseSpaceSaving)),
          L"TELVA_FOLDERPAIR_USE_SPACE_SAVING", false);
    check(key.SetDword(L"SpaceSavingSetting", static_cast<DWORD>(pair->nSpaceSavingSetting)),
          L"TELVA_FOLDERPAIR_SPACE_SAVING_SETTING", false);
    check(key.SetDword(L"Privilege", static_cast<DWORD>(pair->nPrivilege)), L"TELVA_FOLDERPAIR_PRIVILEGE",
          false);
    if (!pair->strVolumePath.IsEmpty())
        check(key.SetText(L"VolumePath", pair->strVolumePath), L"TELVA_FOLDERPAIR_VOLUME_PATH", false);
    CString index;
    index.Format(L"%lld", pair->llProcessedMaxLogIdx);
    check(key.SetText(L"ProcessedMaxLogIdx64", index), L"TELVA_PROCESSED_MAX_LOG_INDEX_64", false);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(pair->ftLastRefreshCacheTime.dwHighDateTime) << 32) |
                            pair->ftLastRefreshCacheTime.dwLowDateTime;
    const LONGLONG seconds = TelvaFileTimeToSeconds(pair->ftLastRefreshCacheTime);
    if (seconds > 0) {
        CString text;
        text.Format(L"%lld", seconds);
        check(key.SetText(L"LastRefreshCacheTime", text), L"TELVA_LAST_REFRESH_CACHE_TIME", false);
    } else if (ticks != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateSessionReg convert_file_time failed");
    }
    check(key.SetText(L"SyncInfoPath", pair->strSyncInfoPath), L"TELVA_FOLDERPAIR_SYNCINFO_FOLDER", false);
    check(key.SetText(L"MonitoredPath", pair->strMonitoredPath), L"TELVA_FOLDERPAIR_MONITORED_FOLDER", false);
    check(key.SetText(L"ShareFolderPath", pair->strShareFolderPath), L"TELVA_FOLDERPAIR_SHARE_FOLDER", false);
    if (!pair->strShareSubFolderPath.IsEmpty())
        check(key.SetText(L"ShareSubFolderPath", pair->strShareSubFolderPath),
              L"TELVA_FOLDERPAIR_SHARE_SUB_FOLDER", false);
    if (!pair->strShareFolderFullPath.IsEmpty())
        check(key.SetText(L"ShareFolderFullPath", pair->strShareFolderFullPath),
              L"TELVA_FOLDERPAIR_SHARE_FOLDER_PATH", false);
    check(key.SetText(L"ShareFolderAlias", pair->strShareFolderAlias), L"TELVA_FOLDERPAIR_SHARE_FOLDER_ALIAS",
          false);
    if (!pair->strSlaveID.IsEmpty())
        check(key.SetText(L"SlaveID", pair->strSlaveID), L"TELVA_FOLDERPAIR_SLAVE_ID", false);
    CString excluded;
    for (const CString& folder : pair->NotSyncFolders) {
        if (!excluded.IsEmpty())
            excluded += L'\t';
        excluded += folder;
    }
    check(key.SetText(L"NotSyncFolders", excluded), L"TELVA_FOLDERPAIR_NOT_SYNC_FOLDERS", true);
    check(key.SetText(L"NotSyncFiles", CString()), L"TELVA_FOLDERPAIR_NOT_SYNC_FILES", true);
    check(key.SetDword(L"ConnectionID", connectionId), nullptr, true);
    check(key.SetDword(L"CloudErrorTypeVersion", 1), L"TELVA_FOLDERPAIR_CLOUD_ERROR_TYPE_VERSION", false);
    return result;
}

LONG CTelvaDlg::UpdateDefaultFolder() {
    m_strDefaultFolder.Empty();
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i) {
        IConnectionService* connection = m_ConnectionArray.GetAt(i);
        CString candidate;
        connection->BuildShareSubPath(candidate, CString());
        std::vector<CString> folders;
        connection->CollectMonitoredPaths(folders, FALSE);
        TelvaUtils::RemoveTrailingSeparator(candidate);
        for (CString& folder : folders)
            TelvaUtils::RemoveTrailingSeparator(folder);
        if (folders.empty())
            continue;
        if (!candidate.IsEmpty() &&
            TelvaUtils::IsPathRelatedToList(candidate, &folders, FALSE, FALSE, TRUE, FALSE)) {
            m_strDefaultFolder = candidate;
            break;
        }
        m_strDefaultFolder = folders.front();
    }
    if (!m_strDefaultFolder.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::UpdateDefaultFolder SaveDefaultFolderRegistry(%s).",
                  m_strDefaultFolder);
        return SaveDefaultFolderRegistry();
    }
    SHDeleteValueW(HKEY_CURRENT_USER, m_strRegRoot + L"\\Settings\\Mode", L"DefaultFolder");
    return 0;
}

LONG CTelvaDlg::SaveDefaultFolderRegistry() {
    if (m_strDefaultFolder.IsEmpty())
        return -1;
    CString path;
    path.Format(L"%s%s%s", m_strRegRoot, L"\\Settings", L"\\Mode");
    CConfigKey key;
    LSTATUS result = key.Create(path);
    if (result != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SaveDefaultFolderRegistry RegCreateKeyEx Failed(%d)", result);
        return result;
    }
    CString folder = m_strDefaultFolder;
    TelvaUtils::RemoveTrailingSeparator(folder);
    result = key.SetText(L"DefaultFolder", folder);
    if (result != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::SaveDefaultFolderRegistry RegSetValueEx(TELVA_DEFAULT_FOLDER Failed(%d))",
                  result);
    return result;
}

BOOL CTelvaDlg::SaveMonitoredPathRegistry() {
    std::vector<CString> folders;
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
        m_ConnectionArray.GetAt(i)->CollectMonitoredPaths(folders, TRUE);
    CConfigKey root;
    LSTATUS error = root.Create(m_strRegRoot);
    if (error == ERROR_SUCCESS) {
        CString list;
        for (CString folder : folders) {
            if (folder.IsEmpty())
                continue;
            if (folder[folder.GetLength() - 1] == L'\\')
                folder.Delete(folder.GetLength() - 1);
            if (!list.IsEmpty())
                list += L',';
            list += folder;
        }
        error = root.SetText(L"ShowOverlayPathList", list);
    }
    const BOOL result = error == ERROR_SUCCESS ? 1 : 0;
    // Also after a failed write: the shell extension then reads the list again and finds
    // the one it had.
    WriteChangeStamp();
    if (!result)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SaveMonitoredPathRegistry Failed(%d)", error);
    return result;
}

void CTelvaDlg::WriteChangeStamp() {
    // The pipe's server renews the stamp at each client while the window's thread renews it
    // at each change of the list: one at a time, or both read the same stamp and write the
    // same next one.
    std::lock_guard guard(m_ChangeStampLock);
    if (!m_pMappedView)
        return;
    auto* block = static_cast<char16_t*>(m_pMappedView);
    // The shell extension compares stamps for equality: two changes within one second
    // must still give two stamps, so a stamp never repeats or goes back.
    LONGLONG last = 0;
    for (int i = 0; i < 19 && block[i] >= u'0' && block[i] <= u'9'; ++i)
        last = last * 10 + (block[i] - u'0');
    const LONGLONG stamp = std::max(TelvaUtils::GetCurrentUnixTime(), last + 1);
    CString digits;
    digits.Format(L"%lld", stamp);
    for (int i = 0; i < digits.GetLength(); ++i)
        block[i] = static_cast<char16_t>(digits[i]);
}
