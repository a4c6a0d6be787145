// Start-up loading of connections, folder pairs and account tokens, and the numbering of
// new keys and information folders.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "ConfigKey.h"
#include "LegacyHistoryUpgrade.h"
#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Crt.h"
#include "Norb.h"
#include "Threads.h"
#include "User.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

// A key's number: the decimal value of its name; 0 for a name that is no positive number.
UINT32 KeyNumber(const CString& name) {
    const int number = _wtoi(name);
    return number > 0 ? static_cast<UINT32>(number) : 0;
}

// Reads a text that replaces `value` only when it is there and not empty.
void ReadText(const CConfigKey& key, LPCWSTR name, CString& value, int maxChars = TELVA_REG_TEXT_CHARS) {
    CString text;
    if (key.QueryText(name, text, maxChars) && !text.IsEmpty())
        value = text;
}

bool ReadPort(const CConfigKey& key, LPCWSTR name, USHORT& port) {
    DWORD value = 0;
    if (!key.QueryDword(name, value))
        return false;
    port = static_cast<USHORT>(value);
    return true;
}

// A user-specified port, taken only when it is one.
void ReadSpecifiedPort(const CConfigKey& key, LPCWSTR name, USHORT& port) {
    DWORD value = 0;
    if (key.QueryDword(name, value) && value >= 1 && value <= 65535)
        port = static_cast<USHORT>(value);
}

} // namespace

bool TelvaParseAddressValue(const CString& value, PingAddressEntry& entry) {
    const int comma = value.Find(L',');
    if (comma <= 0)
        return false;
    const CString rest = value.Mid(comma + 1);
    if (rest.IsEmpty())
        return false;
    entry = PingAddressEntry();
    entry.strAddress = value.Left(comma);
    const int second = rest.Find(L',');
    if (second >= 0) {
        entry.nKind = _wtoi(rest.Left(second)) == 1 ? 1 : 2;
        int type = _wtoi(rest.Mid(second + 1));
        if (type == 1 && entry.strAddress.Find(L'.') < 0)
            type = 8;
        else if (type == 3 && !TelvaUtils::IsCloudDeviceName(entry.strAddress))
            type = 9;
        else if (type != 1 && type != 3 && (type < 2 || type > 9))
            type = 0;
        entry.nType = type;
    } else if (rest.GetLength() == 1) {
        entry.nKind = _wtoi(rest) == 1 ? 1 : 2;
        entry.nType = 0;
    } else {
        entry.nKind = 1;
        entry.nType = 0;
    }
    entry.dwRoundTripTime = TELVA_PING_NOT_MEASURED;
    return true;
}

void TelvaReadAddresses(const CConfigKey& nas, std::vector<PingAddressEntry>& addresses, bool keepEqual) {
    DWORD count = 0;
    nas.QueryDword(L"AddressNUM", count);
    for (DWORD i = 1; i <= count; ++i) {
        CString name, stored;
        name.Format(L"Address%d", i);
        PingAddressEntry entry;
        if (!nas.QueryText(name, stored) || stored.IsEmpty() || !TelvaParseAddressValue(stored, entry))
            continue;
        if (keepEqual || TelvaUtils::FindAddressEntry(entry.strAddress, &addresses) < 0)
            addresses.push_back(entry);
    }
}

// ---------------------------------------------------------------------------------------
// The start-up stage

LRESULT CTelvaDlg::OnLoadData(WPARAM, LPARAM) {
    CConfigKey existing;
    const bool upgrade = existing.Open(KeyPath(L"\\ConnectionInfo")) != ERROR_SUCCESS;
    existing.Close();
    // An upgrade whose history writes failed left the earlier history file: each start
    // moves what it still holds.
    const IApplicationService* app = TelvaGetApp();
    const bool historyLeft = !upgrade && app && TelvaLegacyHistoryLeft(app->GetDataFolder());
    m_bLegacyHistoryOnly = historyLeft;
    if (upgrade || historyLeft) {
        if (!StartUpgradeThread()) {
            // Without the upgrade the older layout cannot be read; the history file only
            // waits for the next start.
            if (upgrade)
                ResetStoredData();
        } else {
            // The window thread keeps serving its messages (timers, the exit request) while
            // the upgrade runs; the thread clears its handle when it ends.
            while (m_hUpgradeThread.load() && !m_bExiting) {
                MSG msg;
                while (m_hUpgradeThread.load() && !m_bExiting &&
                       PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                Sleep(1);
            }
        }
    }
    if (m_bExiting)
        return 0;

    LoadSyncInfo();
    IMainWindowService* services = TelvaGetMainWindow();
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i) {
        IConnectionService* connection = m_ConnectionArray.GetAt(i);
        std::vector<UINT32> ids;
        connection->GetSessionIDList(ids);
        for (UINT32 id : ids) {
            ISessionService* session = connection->GetSessionByID(id);
            if (!session || !services || !services->CreateDirMonitor(session))
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::OnLoadData pTelvaSession || !CreateDirMonitor(pTelvaSession(%x)(%d))",
                          reinterpret_cast<UINT_PTR>(session), id);
        }
    }
    if (m_CurrentSettings.nRegion == 0 && services) {
        services->IncreaseOpenBoxCount();
        services->RunRegionDialog();
        services->DecreaseOpenBoxCount();
    }
    PostMessage(WM_TELVA_AFTER_LOAD, 0, 0);
    return 0;
}

LRESULT CTelvaDlg::OnStartUpgrade(WPARAM, LPARAM) {
    if (!StartUpgradeThread())
        PostMessage(WM_TELVA_AFTER_LOAD, 0, 0);
    return 0;
}

void CTelvaDlg::LoadSyncInfo() {
    LoadOzidTokens();
    std::vector<FolderPairInfo> pairs;
    LoadFolderPairInfo(pairs);

    // The connection numbers that pair keys carry, valid pairs or not: a connection that one
    // of them names is kept even when none of its pairs can be loaded now, so that one
    // unreadable value never costs the user a connection. Unknown when the pairs cannot be
    // listed: then nothing is deleted.
    std::set<UINT32> named;
    bool namesKnown = false;
    {
        CConfigKey tree;
        const LSTATUS opened = tree.Open(KeyPath(L"\\FolderPairInfo"));
        std::vector<CString> names;
        if (opened == ERROR_FILE_NOT_FOUND) {
            namesKnown = true;
        } else if (opened == ERROR_SUCCESS && tree.SubkeyNames(names)) {
            namesKnown = true;
            for (const CString& name : names) {
                CConfigKey pairKey;
                DWORD id = 0;
                if (pairKey.Open(KeyPath(L"\\FolderPairInfo") + L"\\" + name) != ERROR_SUCCESS)
                    namesKnown = false;
                else if (pairKey.QueryDword(L"ConnectionID", id))
                    named.insert(id);
            }
        }
    }

    CConfigKey connections;
    std::vector<CString> names;
    if (connections.Open(KeyPath(L"\\ConnectionInfo")) != ERROR_SUCCESS || !connections.SubkeyNames(names))
        return;
    connections.Close();
    IMainWindowService* services = TelvaGetMainWindow();
    const BOOL selfTest = IsSelfTestMode();
    for (const CString& name : names) {
        if (name.IsEmpty())
            continue;
        const UINT32 n = KeyNumber(name);
        std::vector<FolderPairInfo> collected;
        if (n != 0)
            for (const FolderPairInfo& pair : pairs)
                if (pair.unConnectionID == n)
                    collected.push_back(pair);
        if (!selfTest && collected.empty()) {
            if (namesKnown && (n == 0 || !named.count(n))) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::LoadSyncInfo No sync pair existed by ConnectionID(%d)", n);
                DeleteKeyTree(KeyPath(L"\\ConnectionInfo") + L"\\" + name);
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::LoadSyncInfo No valid sync pair by ConnectionID(%d), kept", n);
            }
            continue;
        }
        ConnectionLinkInfo info;
        if (!LoadConnectionInfo(n, &info))
            continue;
        IConnectionService* connection = services ? services->NewConnection() : nullptr;
        if (!connection)
            continue;
        if (!connection->Open(&info, n)) {
            delete connection;
            continue;
        }
        bool listMaximum = false;
        for (const FolderPairInfo& pair : collected) {
            if (pair.unSessionID == 0)
                continue;
            if (!connection->AddSession(pair))
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::LoadSyncInfo AddSession "
                          L"(src=%s)(dest=%s)(connectionid=%d)(sessionid=%d) failed",
                          pair.strMonitoredPath, pair.strShareFolderPath, n, pair.unSessionID);
            else if (pair.unMaxFileListCount > 0)
                listMaximum = true;
        }
        if (listMaximum)
            connection->UpdateMaxFileListCount();
        m_ConnectionArray.Add(n, connection);
    }
}

void CTelvaDlg::LoadOzidTokens() {
    CConfigKey tree;
    std::vector<CString> names;
    if (tree.Open(KeyPath(L"\\OzidInformation")) != ERROR_SUCCESS || !tree.SubkeyNames(names))
        return;
    for (const CString& name : names) {
        if (name.IsEmpty())
            continue;
        CConfigKey key;
        if (key.Open(KeyPath(L"\\OzidInformation") + L"\\" + name) != ERROR_SUCCESS)
            continue;
        auto tokens = std::make_unique<OzidTokenInfo>();
        tokens->strAccount = name;
        key.QuerySecret(L"AccessToken", name, tokens->strAccessToken);
        key.QuerySecret(L"RefreshToken", name, tokens->strRefreshToken);
        m_OzidTokens.push_back(std::move(tokens));
    }
}

// ---------------------------------------------------------------------------------------
// Connections

BOOL CTelvaDlg::LoadConnectionInfo(UINT32 connectionId, ConnectionLinkInfo* info) {
    const CString path = ConnectionKeyPath(connectionId);
    CConfigKey key;
    if (!info || key.Open(path) != ERROR_SUCCESS)
        return 0;
    info->Reset();
    info->unConnectionID = connectionId;
    info->strRegPath = path;
    BOOL valid = 1;

    key.QueryInt64Text(L"ProcessedMaxNotifyLogIdx64", info->llProcessedMaxNotifyLogIdx);
    key.QueryInt64Text(L"ProcessedMaxGlobalNotifyLogIdx64", info->llProcessedMaxGlobalNotifyLogIdx);
    key.QueryInt64Text(L"ProcessedMaxConfigLogIdx64", info->llProcessedMaxConfigLogIdx);
    key.QueryText(L"ShareLinkAddr", info->strShareLinkAddr);
    DWORD value = 0;
    if (key.QueryDword(L"ShareLinkAddrType", value))
        info->nShareLinkAddrType = static_cast<int>(value);
    key.QueryFlag(L"ShareLinkUseSSL", info->nShareLinkUseSSL);
    CString userType;
    if (key.QueryText(L"TeamFolderUserType", userType)) {
        const int tab = userType.Find(L'\t');
        info->nTeamFolderUserType = _wtoi(tab < 0 ? userType : userType.Left(tab));
        if (tab >= 0)
            info->strTeamFolderUserText = userType.Mid(tab + 1);
    }
    key.QueryTime(L"LastCheckRecycleBinTime", info->ftLastCheckRecycleBinTime);
    // The connection manager keeps these in "Settings"; stores made by the upgrade of an
    // older layout have them in the connection's own key.
    {
        CConfigKey settings;
        const CConfigKey* holder = &key;
        int setConfig = 0;
        if (settings.Open(path + L"\\Settings") == ERROR_SUCCESS &&
            settings.QueryFlag(L"SetNASConfig", setConfig))
            holder = &settings;
        if (holder->QueryFlag(L"SetNASConfig", info->nSetNASConfig) && info->nSetNASConfig &&
            holder->QueryDword(L"SetNASConfigFlags", value))
            info->unSetNASConfigFlags = value;
    }

    CConfigKey link;
    if (link.Open(path + L"\\LinkInfo") == ERROR_SUCCESS) {
        if (link.QueryDword(L"Enabled", value))
            info->nEnabled = static_cast<int>(value);
        if (link.QueryDword(L"SecureConnect", value))
            info->nSecureConnect = static_cast<int>(value);
        if (link.QueryDword(L"AutoConnect", value))
            info->nAutoConnect = static_cast<int>(value);
        if (link.QueryDword(L"UseSpecifyHttpPort", value))
            info->nUseSpecifyHttpPort = static_cast<int>(value);
        if (link.QueryDword(L"UseSpecifyHttpsPort", value))
            info->nUseSpecifyHttpsPort = static_cast<int>(value);
        if (info->nUseSpecifyHttpPort) {
            ReadSpecifiedPort(link, L"SpecifyLANHttpPort", info->usSpecifyLANHttpPort);
            ReadSpecifiedPort(link, L"SpecifyInternetHttpPort", info->usSpecifyInternetHttpPort);
        }
        if (info->nUseSpecifyHttpsPort) {
            ReadSpecifiedPort(link, L"SpecifyLANHttpsPort", info->usSpecifyLANHttpsPort);
            ReadSpecifiedPort(link, L"SpecifyInternetHttpsPort", info->usSpecifyInternetHttpsPort);
        }
        valid &= link.QueryText(L"PCName", info->strPCName) ? 1 : 0;
        link.QueryText(L"ServerName", info->strServerName);
        valid &= link.QueryText(L"IPAddress", info->strIPAddress) ? 1 : 0;
        link.QueryText(L"DefaultIPAddress", info->strDefaultIPAddress);
        if (link.QueryDword(L"DefaultIPAddressType", value))
            info->nDefaultIPAddressType = static_cast<int>(value);
        link.QueryText(L"MACAddress", info->strMACAddress);
        link.QueryText(L"DisplayName", info->strDisplayName);
        valid &= link.QueryText(L"NasID", info->strNasID) && !info->strNasID.IsEmpty() ? 1 : 0;
        valid &= link.QueryText(L"NasSUID", info->strNasSUID) && !info->strNasSUID.IsEmpty() ? 1 : 0;
        link.QueryText(L"NasCUID", info->strNasCUID);
        link.QueryText(L"NasUserCUID", info->strNasUserCUID);
        valid &=
            link.QueryText(L"LocalUserID", info->strLocalUserID) && !info->strLocalUserID.IsEmpty() ? 1 : 0;
        valid &= ReadPort(link, L"Port", info->usPort) ? 1 : 0;
        valid &= link.QueryText(L"UserName", info->strUserName) ? 1 : 0;
        // Every secret of the connection is sealed under its user name.
        const CString& keyText = info->strUserName;
        valid &= link.QuerySecret(L"Password", keyText, info->strPassword) ? 1 : 0;
        std::vector<BYTE> sealed;
        if (link.QueryBinary(L"VToken", sealed) && !TelvaOpenSecret(sealed, keyText, info->strVToken))
            valid = 0;
        link.QuerySecret(L"AuthToken", keyText, info->strAuthToken);
        link.QueryText(L"SlaveID", info->strSlaveID);

        CConfigKey nas;
        if (nas.Open(path + L"\\LinkInfo\\NASInfo") == ERROR_SUCCESS) {
            ReadPort(nas, L"InternalHttpPort", info->usInternalHttpPort);
            ReadPort(nas, L"InternalHttpsPort", info->usInternalHttpsPort);
            ReadPort(nas, L"ExternalHttpPort", info->usExternalHttpPort);
            ReadPort(nas, L"ExternalHttpsPort", info->usExternalHttpsPort);
            nas.QueryText(L"OzidEmail", info->strOzidEmail);
            nas.QuerySecret(L"AccessToken", keyText, info->strAccessToken);
            TelvaReadAddresses(nas, info->Addresses, false);
        }
    }

    NasSettingInfo& settings = info->NasSettings;
    CConfigKey advanced;
    if (advanced.Open(path + L"\\Settings\\Advanced") == ERROR_SUCCESS) {
        advanced.QueryFlag(L"CreatePhotoThumbnail", settings.nCreatePhotoThumbnail);
        advanced.QueryFlag(L"SpecialCharFile", settings.nSpecialCharFile);
    }
    CConfigKey mode;
    if (mode.Open(path + L"\\Settings\\Mode") == ERROR_SUCCESS) {
        if (mode.QueryDword(L"SyncModeType", value))
            settings.nSyncModeType = static_cast<int>(value);
        mode.QueryFlag(L"LANSync", settings.nLANSync);
    }
    CConfigKey policy;
    if (policy.Open(path + L"\\Settings\\Policy") == ERROR_SUCCESS) {
        if (policy.QueryDword(L"ConflictPolicy", value))
            settings.nConflictPolicy = value >= 1 && value <= 5 ? static_cast<int>(value) : 5;
        policy.QueryText(L"FileFilterPolicy", settings.strFileFilterPolicy);
    }
    CConfigKey mail;
    if (mail.Open(path + L"\\Settings\\Mail", KEY_QUERY_VALUE) == ERROR_SUCCESS) {
        if (mail.QueryDword(L"NasSentEmail", value))
            settings.nNasSentEmail = value <= 2 ? static_cast<int>(value) : 0;
        mail.QueryText(L"SenderAddress", settings.strSenderAddress);
        mail.QueryText(L"SMTPServer", settings.strSMTPServer);
        if (mail.QueryDword(L"SMTPPort", value))
            settings.nSMTPPort = static_cast<int>(value);
        mail.QueryFlag(L"AuthEnable", settings.nAuthEnable);
        mail.QueryText(L"AuthUserName", settings.strAuthUserName);
        mail.QuerySecret(L"AuthUserPassword", settings.strAuthUserName, settings.strAuthUserPassword);
        mail.QueryFlag(L"SecureEnable", settings.nSecureEnable);
        if (mail.QueryDword(L"SecureType", value))
            settings.nSecureType = static_cast<int>(value);
    }
    return valid;
}

// ---------------------------------------------------------------------------------------
// Folder pairs

BOOL CTelvaDlg::ReadFolderPairKey(const CString& regPath, FolderPairInfo* pair, BOOL logMissing,
                                  BOOL* opened) {
    CConfigKey key;
    *opened = key.Open(regPath) == ERROR_SUCCESS;
    if (!*opened)
        return 0;
    pair->strRegPath = regPath;
    pair->unSessionID = KeyNumber(TelvaUtils::GetLeafName(regPath, L'\\'));
    DWORD value = 0;
    if (key.QueryDword(L"ConnectionID", value))
        pair->unConnectionID = value;
    BOOL valid = 1;
    auto missing = [&](LPCWSTR constant) {
        valid = 0;
        if (logMissing)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::LoadFolderPairInfoByRegPath QueryRegister(%s) Failed(%d)",
                      constant, key.LastStatus());
    };
    if (!key.QueryFlag(L"Enable", pair->nEnable))
        missing(L"TELVA_FOLDERPAIR_ENABLE");
    key.QueryFlag(L"SyncStatus", pair->nSyncStatus);
    if (!key.QueryFlag(L"UseSpaceSaving", pair->nUseSpaceSaving)) {
        pair->nUseSpaceSaving = 1;
        pair->nFlags |= FOLDER_PAIR_FLAG_SPACE_SAVING_UNSET;
    }
    if (!key.QueryFlag(L"SpaceSavingSetting", pair->nSpaceSavingSetting))
        pair->nSpaceSavingSetting = 0;
    if (key.QueryDword(L"Privilege", value))
        pair->nPrivilege = value == 1 || value == 2 ? static_cast<int>(value) : 0;
    else
        missing(L"TELVA_FOLDERPAIR_PRIVILEGE");
    if (key.QueryDword(L"MaxFileListCount", value))
        pair->unMaxFileListCount = value;
    key.QueryInt64Text(L"ProcessedMaxLogIdx64", pair->llProcessedMaxLogIdx);
    key.QueryTime(L"LastRefreshCacheTime", pair->ftLastRefreshCacheTime);
    ReadText(key, L"QuickAccessName", pair->strQuickAccessName);
    ReadText(key, L"VolumePath", pair->strVolumePath);
    ReadText(key, L"SyncInfoPath", pair->strSyncInfoPath);
    if (pair->strSyncInfoPath.IsEmpty())
        missing(L"TELVA_FOLDERPAIR_SYNCINFO_FOLDER");
    ReadText(key, L"MonitoredPath", pair->strMonitoredPath);
    if (pair->strMonitoredPath.IsEmpty())
        valid = 0;
    ReadText(key, L"ShareFolderPath", pair->strShareFolderPath);
    if (pair->strShareFolderPath.IsEmpty())
        missing(L"TELVA_FOLDERPAIR_SHARE_FOLDER");
    ReadText(key, L"ShareSubFolderPath", pair->strShareSubFolderPath);
    ReadText(key, L"ShareFolderFullPath", pair->strShareFolderFullPath);
    ReadText(key, L"ShareFolderAlias", pair->strShareFolderAlias);
    ReadText(key, L"SlaveID", pair->strSlaveID);
    CString excluded;
    if (key.QueryText(L"NotSyncFolders", excluded, TELVA_REG_LONG_TEXT_CHARS))
        TelvaUtils::SplitString(excluded, L'\t', pair->NotSyncFolders);
    return valid;
}

BOOL CTelvaDlg::LoadFolderPairInfoByRegPath(CString regPath, FolderPairInfo* pair) {
    if (!pair)
        return 0;
    BOOL opened = FALSE;
    const BOOL valid = ReadFolderPairKey(regPath, pair, TRUE, &opened);
    if (opened && !valid)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::LoadFolderPairInfoByRegPath Invalid sync "
                  L"info(regpath=%s)(enable=%d)(syncinfopath=%s)"
                  L"(srcpath=%s)",
                  regPath, pair->nEnable, pair->strSyncInfoPath, pair->strMonitoredPath);
    return valid;
}

namespace {

// Calls visit with the registry path of each pair key under "FolderPairInfo"; the log
// lines of an unreadable or empty tree carry the caller's name.
template <typename Visit>
void ForEachFolderPairKey(const CString& treePath, const wchar_t* caller, Visit visit) {
    CConfigKey tree;
    if (tree.Open(treePath) != ERROR_SUCCESS)
        return;
    std::vector<CString> names;
    if (!tree.SubkeyNames(names)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::%s RegQueryInfoKey failed(%d)", caller, tree.LastStatus());
        return;
    }
    if (names.empty())
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::%s No folder pair information", caller);
    for (const CString& name : names)
        if (!name.IsEmpty())
            visit(treePath + L"\\" + name);
}

} // namespace

void CTelvaDlg::LoadFolderPairInfo(std::vector<FolderPairInfo>& pairs) {
    pairs.clear();
    ForEachFolderPairKey(KeyPath(L"\\FolderPairInfo"), L"LoadFolderPairInfo", [&](const CString& path) {
        FolderPairInfo pair;
        BOOL opened = FALSE;
        if (ReadFolderPairKey(path, &pair, FALSE, &opened))
            pairs.push_back(pair);
        else if (opened)
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaDlg::LoadFolderPairInfo Invalid sync info(regpath=%s)(enable=%d)(syncinfopath=%s)"
                L"(srcpath=%s)",
                path, pair.nEnable, pair.strSyncInfoPath, pair.strMonitoredPath);
    });
}

void CTelvaDlg::LoadFolderPairInfoByConnectionID(UINT32 connectionId, std::vector<FolderPairInfo>& pairs) {
    pairs.clear();
    if (connectionId == 0)
        return;
    ForEachFolderPairKey(KeyPath(L"\\FolderPairInfo"), L"LoadFolderPairInfoByConnectionID",
                         [&](const CString& path) {
                             FolderPairInfo pair;
                             if (!LoadFolderPairInfoByRegPath(path, &pair))
                                 TELVA_LOG(TELVA_LOG_ERROR,
                                           L"CTelvaDlg::LoadFolderPairInfoByConnectionID "
                                           L"LoadFolderPairInfoByRegPath failed Invalid sync "
                                           L"info(regpath=%s)(enable=%d)(syncinfopath=%s)(srcpath=%s)",
                                           path, pair.nEnable, pair.strSyncInfoPath, pair.strMonitoredPath);
                             else if (pair.unConnectionID == connectionId)
                                 pairs.push_back(pair);
                         });
}

int CTelvaDlg::GetFolderPairCount() {
    CConfigKey tree;
    DWORD count = 0;
    if (tree.Open(KeyPath(L"\\FolderPairInfo")) != ERROR_SUCCESS ||
        RegQueryInfoKeyW(tree.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return static_cast<int>(count);
}

// ---------------------------------------------------------------------------------------
// Numbering

CString CTelvaDlg::NewNumberedKey(LPCWSTR tree, UINT32& cache, BOOL commit, BOOL continueAfterTaken) {
    const CString treePath = KeyPath(tree);
    auto pathOf = [&](UINT32 number) {
        CString path;
        path.Format(L"%s\\%d", treePath, number);
        return path;
    };
    auto isFree = [&](UINT32 number) {
        CConfigKey key;
        return key.Open(pathOf(number)) == ERROR_FILE_NOT_FOUND;
    };
    UINT32 start = 0;
    if (cache != 0) {
        if (const UINT32 next = cache + 1; isFree(next)) {
            if (commit)
                cache = next;
            return pathOf(next);
        }
        start = continueAfterTaken ? cache + 1 : 0;
    } else {
        CConfigKey key;
        std::vector<CString> names;
        if (key.Open(treePath) == ERROR_SUCCESS && key.SubkeyNames(names))
            for (const CString& name : names)
                start = std::max(start, KeyNumber(name));
    }
    for (UINT32 number = start + 1; number != 0; ++number) {
        // A number found after the exit began would not be checked again before use: it may
        // name a key that exists by then. No number is the safe answer.
        if (m_bExiting)
            return CString();
        if (isFree(number)) {
            if (commit)
                cache = number;
            return pathOf(number);
        }
    }
    return CString();
}

CString CTelvaDlg::GetNewConnectionRegPath() {
    return NewNumberedKey(L"\\ConnectionInfo", m_unLastConnectionID, TRUE, FALSE);
}

CString CTelvaDlg::GetNewFolderPairRegPath(BOOL commit) {
    return NewNumberedKey(L"\\FolderPairInfo", m_unLastFolderPairID, commit, TRUE);
}

UINT32 CTelvaDlg::ScanNumberedDataFolders() {
    const UINT32 last = m_unLastDataFolderID;
    if (last != 0) {
        CString next;
        next.Format(L"%s\\%d", m_strInfoRoot, last + 1);
        BOOL present = FALSE;
        if (NorbIsPathPresent(nullptr, 2, next, TRUE, FALSE, L"", nullptr, &present) == 0 && !present) {
            m_unLastDataFolderID = last + 1;
            return m_unLastDataFolderID;
        }
    }
    UINT32 highest = last != 0 ? last + 1 : 0;
    HANDLE folder = nullptr;
    if (NorbOpenFile(m_strInfoRoot, 2, 0, 7, 3, 0, nullptr, TRUE, FALSE, L"", nullptr, &folder) == 0 &&
        folder) {
        const DWORD fields = NORB_INFO_NAME | NORB_INFO_ATTRIBUTES;
        auto entry = std::make_unique<NorbFileInfo>();
        for (int result = NorbFindFirstFile(folder, fields, L"*", 0, 0, nullptr, entry.get()); result == 0;
             result = NorbFindNextFile(folder, fields, 0, 0, nullptr, entry.get())) {
            if (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                const LONGLONG number = _wtoi64(entry->szName);
                if (number > highest && number < 0xFFFFFFFFLL)
                    highest = static_cast<UINT32>(number);
            }
            entry->szName[0] = L'\0';
            entry->dwAttributes = 0;
        }
        NorbFindClose(folder);
        NorbCloseFile(&folder);
    }
    m_unLastDataFolderID = highest + 1;
    return m_unLastDataFolderID;
}
