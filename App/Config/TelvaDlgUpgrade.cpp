// The upgrade of the layout of earlier versions, which kept one NAS connection without a
// number, into numbered connection and pair keys, with the oldest form's cache files moved
// into the pair's information folder and the old change history moved into the database.
//
// The legacy data is the only copy of the user's link and pairs until the new keys are
// written: it is removed only after the migration succeeded. A migration that fails half
// way removes what this run created and leaves the legacy keys and files for a later run.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "ConfigKey.h"
#include "DBLog.h"
#include "LegacyHistoryUpgrade.h"
#include "LegacySettingsInfo.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Crt.h"
#include "Norb.h"
#include "Registry.h"
#include "Threads.h"

namespace {

// The oldest form's per-pair files in the data folder, in the order they move.
const LPCWSTR kPairFiles[] = {L".view", L".destcache", L".destcachetmp", L"LogEventInfo.db"};
// Files of earlier versions that no version reads any more.
const LPCWSTR kLeftoverFiles[] = {L".view",           L".destcache",   L".destcachetmp",
                                  L"LogEventInfo.db", L"TelvaLog.log", L"TelvaSysLog.log"};

void DeleteLocal(const CString& path) {
    NorbDeleteFileByPath(nullptr, path, FALSE, L"", nullptr);
}

// Moves a local file through the engine: 0, the code of the failed open or move, or -1
// when there was nothing to move. A file that is there but does not open is a failed
// move: the caller would otherwise delete it as a source that was never there.
int MoveLocalFile(const CString& source, const CString& destination) {
    HANDLE file = nullptr;
    const int opened = NorbOpenFile(source, 2, 0, 7, 3, 0, nullptr, FALSE, FALSE, L"", nullptr, &file);
    if (opened != 0 || !file) {
        if (file)
            NorbCloseFile(&file);
        BOOL present = TRUE;
        if (NorbIsPathPresent(nullptr, 2, source, FALSE, FALSE, L"", nullptr, &present) == 0 && !present)
            return -1;
        return opened != 0 ? opened : ERROR_INVALID_HANDLE;
    }
    TelvaUtils::CreateFolder(TelvaUtils::GetParentPath(destination, L'\\'), FALSE, nullptr);
    const int code = NorbMoveFileToPath(file, nullptr, destination, 0, FALSE, L"", nullptr);
    NorbCloseFile(&file);
    return code;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reading the legacy layout

BOOL CTelvaDlg::LoadOldReg(LegacySettingsInfo* info) {
    if (!info)
        return 0;
    info->Reset();
    BOOL result = 0;
    CConfigKey root;
    if (root.Create(m_strRegRoot, KEY_READ) != ERROR_SUCCESS)
        return 0;
    root.QueryInt64Text(L"ProcessedMaxNotifyLogIdx64", info->llProcessedMaxNotifyLogIdx);
    root.QueryInt64Text(L"ProcessedMaxGlobalNotifyLogIdx64", info->llProcessedMaxGlobalNotifyLogIdx);
    root.QueryInt64Text(L"ProcessedMaxConfigLogIdx64", info->llProcessedMaxConfigLogIdx);
    root.QueryTime(L"LastCheckRecycleBinTime", info->ftLastCheckRecycleBinTime);

    const CString linkPath = KeyPath(L"\\LinkInfo");
    CConfigKey link;
    DWORD value = 0;
    if (link.Open(linkPath) == ERROR_SUCCESS && link.QueryDword(L"Enabled", value) && value != 0) {
        result = static_cast<BOOL>(value);
        auto required = [&](bool present) {
            if (!present)
                result = 0;
        };
        if (link.QueryDword(L"SecureConnect", value))
            info->nSecureConnect = static_cast<int>(value);
        required(link.QueryText(L"PCName", info->strPCName));
        link.QueryText(L"ServerName", info->strServerName);
        required(link.QueryText(L"IPAddress", info->strIPAddress));
        link.QueryText(L"MACAddress", info->strMACAddress);
        CConfigKey nas;
        if (nas.Open(linkPath + L"\\NASInfo") == ERROR_SUCCESS) {
            const struct {
                LPCWSTR name;
                int& port;
            } ports[] = {{L"InternalHttpPort", info->nInternalHttpPort},
                         {L"InternalHttpsPort", info->nInternalHttpsPort},
                         {L"ExternalHttpPort", info->nExternalHttpPort},
                         {L"ExternalHttpsPort", info->nExternalHttpsPort}};
            for (const auto& port : ports)
                if (nas.QueryDword(port.name, value))
                    port.port = static_cast<int>(value);
            // Every stored address is carried over, equal ones too: the loader of the new
            // layout keeps one of each.
            TelvaReadAddresses(nas, info->Addresses, true);
        }
        required(link.QueryText(L"NasID", info->strNasID) && !info->strNasID.IsEmpty());
        required(link.QueryText(L"NasSUID", info->strNasSUID));
        required(link.QueryText(L"LocalUserID", info->strLocalUserID) && !info->strLocalUserID.IsEmpty());
        const bool port = link.QueryDword(L"Port", value);
        if (port)
            info->usPort = static_cast<USHORT>(value & 0xFFFF);
        required(port);
        required(link.QueryText(L"UserName", info->strUserName));
        required(link.QuerySecret(L"Password", info->strUserName, info->strPassword));
        if (!result)
            info->bIncomplete = true;

        info->FolderPairs.clear();
        CConfigKey pairTree;
        CString monitored;
        if (pairTree.Open(linkPath + L"\\FolderPairInfo") == ERROR_SUCCESS) {
            info->nLayout = LEGACY_LAYOUT_PAIR_KEYS;
            std::vector<CString> names;
            if (!pairTree.SubkeyNames(names)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::LoadRegistry RegQueryInfoKey failed(%d)",
                          pairTree.LastStatus());
                info->bIncomplete = true;
            } else if (names.empty()) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::LoadOldReg No folder pair information");
            }
            for (const CString& name : names) {
                if (name.IsEmpty())
                    continue;
                const CString pairPath = linkPath + L"\\FolderPairInfo\\" + name;
                FolderPairInfo pair;
                BOOL opened = FALSE;
                if (ReadFolderPairKey(pairPath, &pair, FALSE, &opened)) {
                    pair.unConnectionID = 0;
                    info->FolderPairs.push_back(pair);
                    continue;
                }
                info->bIncomplete = true;
                if (opened)
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaDlg::LoadOldReg Invalid sync "
                              L"info(regpath=%s)(enable=%d)(syncinfopath=%s)(srcpath=%s)",
                              pairPath, pair.nEnable, pair.strSyncInfoPath, pair.strMonitoredPath);
            }
        } else if (link.QueryText(L"MonitoredPath", monitored)) {
            info->nLayout = LEGACY_LAYOUT_ONE_PAIR;
            FolderPairInfo pair;
            pair.nEnable = 1;
            pair.nSyncStatus = 1;
            pair.strRegPath = GetNewFolderPairRegPath(TRUE);
            // The history records of this pair carry the number of its new key.
            pair.unSessionID = static_cast<UINT32>(_wtoi(TelvaUtils::GetLeafName(pair.strRegPath, L'\\')));
            pair.strSyncInfoPath.Format(L"%s\\%d", m_strInfoRoot, ScanNumberedDataFolders());
            pair.strShareFolderPath.Format(L"/%s/%s", L"home", L".Telva");
            if (!monitored.IsEmpty() && monitored[monitored.GetLength() - 1] == L'\\')
                monitored.Delete(monitored.GetLength() - 1);
            pair.strMonitoredPath = monitored;
            if (!root.QueryInt64Text(L"ProcessedMaxLogIdx64", pair.llProcessedMaxLogIdx)) {
                pair.llProcessedMaxLogIdx = root.QueryDword(L"ProcessedMaxLogIdx", value)
                                                ? static_cast<LONGLONG>(static_cast<UINT32>(value))
                                                : -1;
            }
            root.QueryTime(L"LastRefreshCacheTime", pair.ftLastRefreshCacheTime);
            CConfigKey advanced;
            CString excluded;
            if (advanced.Open(KeyPath(L"\\Settings\\Advanced")) == ERROR_SUCCESS &&
                advanced.QueryText(L"NotSyncFolders", excluded, TELVA_REG_LONG_TEXT_CHARS)) {
                std::vector<CString> parts;
                TelvaUtils::SplitString(excluded, L'\t', parts);
                for (const CString& part : parts)
                    if (!part.IsEmpty())
                        pair.NotSyncFolders.push_back(part);
            }
            info->FolderPairs.push_back(pair);
        }
        if (info->FolderPairs.empty())
            result = 0;
    }
    link.Close();

    // The per-connection layout keeps the thumbnail choice in "Settings\Advanced"; earlier
    // versions kept it in "Settings", and either may be found.
    CConfigKey settings;
    int flag = 0;
    if (settings.Open(KeyPath(L"\\Settings"), KEY_QUERY_VALUE) == ERROR_SUCCESS) {
        if (settings.QueryDword(L"CreatePhotoThumbnail", value))
            info->nCreatePhotoThumbnail = value == 1 ? 1 : 0;
        if (settings.QueryDword(L"SetNASConfig", value)) {
            info->nSetNASConfig = value == 1 ? 1 : 0;
            if (info->nSetNASConfig && settings.QueryDword(L"SetNASConfigFlags", value))
                info->unSetNASConfigFlags = value;
        }
    }
    CConfigKey advanced;
    if (info->nCreatePhotoThumbnail < 0 &&
        advanced.Open(KeyPath(L"\\Settings\\Advanced"), KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        advanced.QueryDword(L"CreatePhotoThumbnail", value))
        info->nCreatePhotoThumbnail = value == 1 ? 1 : 0;
    CConfigKey mode;
    if (mode.Open(KeyPath(L"\\Settings\\Mode"), KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        mode.QueryDword(L"SyncModeType", value))
        info->nSyncModeType = static_cast<int>(value);

    m_Globals.dwShowAskMeConflictPolicy = 1;
    CConfigKey policy;
    if (policy.Open(KeyPath(L"\\Settings\\Policy"), KEY_QUERY_VALUE) == ERROR_SUCCESS) {
        if (policy.QueryDword(L"ConflictPolicy", value)) {
            if (value >= 1 && value <= 5) {
                info->nConflictPolicy = static_cast<int>(value);
                DWORD askMe = 0;
                policy.QueryDword(L"ShowAskMeConflictPolicy", askMe);
                m_Globals.dwShowAskMeConflictPolicy = askMe;
            } else {
                info->nConflictPolicy = 5;
            }
        }
        policy.QueryText(L"FileFilterPolicy", info->strFileFilterPolicy);
    }

    CConfigKey mail;
    if (mail.Open(KeyPath(L"\\Settings\\Mail"), KEY_QUERY_VALUE) == ERROR_SUCCESS) {
        if (mail.QueryDword(L"NasSentEmail", value))
            info->nNasSentEmail = value <= 2 ? static_cast<int>(value) : 0;
        bool matched = false;
        if (mail.QueryText(L"SenderAddress", info->strSenderAddress)) {
            int port = 0;
            int secure = 0;
            int secureType = info->nSecureType;
            matched =
                TelvaUtils::UpdateSMTPInfowithMailAddr(info->strAuthUserName, info->strSMTPServer,
                                                       info->strSenderAddress, port, secure, secureType) == 1;
            info->nSMTPPort = port;
            info->nSecureEnable = secure;
            info->nSecureType = secureType;
        }
        // A stored value replaces the derived one; without either the default holds.
        CString text;
        if (mail.QueryText(L"SMTPServer", text))
            info->strSMTPServer = text;
        else if (!matched)
            info->strSMTPServer.Empty();
        if (mail.QueryDword(L"SMTPPort", value))
            info->nSMTPPort = static_cast<int>(value);
        else if (!matched)
            info->nSMTPPort = 0;
        if (mail.QueryFlag(L"AuthEnable", flag))
            info->nAuthEnable = flag;
        else if (!matched)
            info->nAuthEnable = 1;
        if (mail.QueryText(L"AuthUserName", text))
            info->strAuthUserName = text;
        else if (!matched)
            info->strAuthUserName.Empty();
        if (mail.QueryFlag(L"SecureEnable", flag))
            info->nSecureEnable = flag;
        else if (!matched)
            info->nSecureEnable = 0;
        if (mail.QueryDword(L"SecureType", value))
            info->nSecureType = static_cast<int>(value);
        else if (!matched)
            info->nSecureType = 2;
        if (!mail.QuerySecret(L"AuthUserPassword", info->strAuthUserName, info->strAuthUserPassword))
            info->strAuthUserPassword.Empty();
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// The upgrade thread

BOOL CTelvaDlg::StartUpgradeThread() {
    unsigned id = 0;
    // The handle is the controller's before the thread can run, so that the thread's
    // clearing of it is never overtaken.
    m_hUpgradeThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTelvaDlg::UpgradeThread, this, CREATE_SUSPENDED, &id));
    if (!m_hUpgradeThread.load())
        return FALSE;
    ResumeThread(m_hUpgradeThread.load());
    return TRUE;
}

unsigned __stdcall CTelvaDlg::UpgradeThread(void* param) {
    auto* self = static_cast<CTelvaDlg*>(param);
    if (self->m_bLegacyHistoryOnly)
        self->FinishLegacyHistory();
    else
        self->RunUpgrade();
    HANDLE handle = self->m_hUpgradeThread.exchange(nullptr);
    if (handle)
        CloseHandle(handle);
    return 0;
}

void CTelvaDlg::FinishLegacyHistory() {
    const IApplicationService* app = TelvaGetApp();
    if (!app || !m_pFileUpdateLog)
        return;
    std::vector<FolderPairInfo> pairs;
    LoadFolderPairInfo(pairs);
    // Without a pair the items have nowhere to go; the file waits.
    if (!pairs.empty())
        TelvaImportLegacyHistory(*m_pFileUpdateLog, app->GetDataFolder(), app->GetMaxLogCount(),
                                 pairs.front());
}

void CTelvaDlg::RunUpgrade() {
    const IApplicationService* app = TelvaGetApp();
    const CString dataFolder = app ? app->GetDataFolder() : CString();
    // The trees this run may create; a failed run leaves them as it found them, so that
    // the next start runs the upgrade again.
    auto exists = [this](LPCWSTR tree) {
        CConfigKey key;
        return key.Open(KeyPath(tree)) == ERROR_SUCCESS;
    };
    const bool hadConnectionTree = exists(L"\\ConnectionInfo");
    const bool hadPairTree = exists(L"\\FolderPairInfo");
    LegacySettingsInfo info;
    const BOOL found = LoadOldReg(&info);

    BOOL linked = 0;
    bool pairsWritten = true;
    UINT32 n = 0;
    CString connectionPath;
    std::vector<CString> pairPaths; // the pair keys this run wrote
    // A link read only in part (a pair that did not read) is not migrated: removing the
    // legacy layout afterwards would take the pairs left out with it.
    if (found && !info.bIncomplete) {
        connectionPath = GetNewConnectionRegPath();
        CConfigKey connection;
        const LSTATUS created =
            connectionPath.IsEmpty() ? ERROR_INVALID_PARAMETER : connection.Create(connectionPath);
        if (created != ERROR_SUCCESS) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread(%s) RegCreateKeyEx Failed(%d)",
                      connectionPath, created);
            connectionPath.Empty();
        } else {
            n = static_cast<UINT32>(_wtoi(TelvaUtils::GetLeafName(connectionPath, L'\\')));
            auto index = [&](LPCWSTR name, LONGLONG value, LPCWSTR constant) {
                if (value == -1)
                    return;
                CString text;
                text.Format(L"%lld", value);
                if (LSTATUS written = connection.SetText(name, text))
                    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread to update %s registry(%d)",
                              constant, written);
            };
            index(L"ProcessedMaxNotifyLogIdx64", info.llProcessedMaxNotifyLogIdx,
                  L"TELVA_PROCESSED_MAX_NOTIFY_LOG_INDEX_64");
            index(L"ProcessedMaxGlobalNotifyLogIdx64", info.llProcessedMaxGlobalNotifyLogIdx,
                  L"TELVA_PROCESSED_MAX_GLOBAL_NOTIFY_LOG_INDEX_64");
            index(L"ProcessedMaxConfigLogIdx64", info.llProcessedMaxConfigLogIdx,
                  L"TELVA_PROCESSED_MAX_CONFIG_LOG_INDEX_64");
            const FILETIME& recycle = info.ftLastCheckRecycleBinTime;
            const LONGLONG recycleSeconds = TelvaFileTimeToSeconds(recycle);
            if (recycle.dwHighDateTime != 0 && recycle.dwLowDateTime != 0 && recycleSeconds > 0)
                index(L"LastCheckRecycleBinTime", recycleSeconds, L"TELVA_LAST_CHECK_RECYCLE_BIN_TIME");
            if (info.nSetNASConfig) {
                if (LSTATUS written = connection.SetDword(L"SetNASConfig", 1))
                    TELVA_LOG(
                        TELVA_LOG_ERROR,
                        L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_SET_NAS_CONFIG) Failed(%d)",
                        written);
                if (info.unSetNASConfigFlags != 0)
                    if (LSTATUS written = connection.SetDword(L"SetNASConfigFlags", info.unSetNASConfigFlags))
                        TELVA_LOG(
                            TELVA_LOG_ERROR,
                            L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_SET_NAS_CONFIG_FLAGS) "
                            L"Failed(%d)",
                            written);
            }
            connection.Close();

            CConfigKey link;
            if (link.Create(connectionPath + L"\\LinkInfo") == ERROR_SUCCESS) {
                linked = 1;
                auto logged = [&](LSTATUS written, LPCWSTR constant, bool counts) {
                    if (written == ERROR_SUCCESS)
                        return;
                    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread RegSetValueEx(%s) Failed(%d)",
                              constant, written);
                    if (counts)
                        linked = 0;
                };
                logged(link.SetDword(L"SecureConnect", static_cast<DWORD>(info.nSecureConnect)),
                       L"TELVA_LINK_SECURE", true);
                logged(link.SetText(L"PCName", info.strPCName), L"TELVA_LINK_PC_NAME", true);
                logged(link.SetText(L"ServerName", info.strServerName), L"TELVA_LINK_SERVER_NAME", false);
                logged(link.SetText(L"IPAddress", info.strIPAddress), L"TELVA_LINK_IP_ADDRESS", true);
                logged(link.SetText(L"MACAddress", info.strMACAddress), L"TELVA_LINK_MAC_ADDR", false);
                logged(link.SetDword(L"Port", info.usPort), L"TELVA_LINK_PORT", true);
                logged(link.SetText(L"UserName", info.strUserName), L"TELVA_LINK_USER_NAME", true);
                // The loader refuses a link without its password: one that cannot be stored
                // leaves the migration undone rather than the connection lost.
                std::vector<BYTE> sealed;
                if (!TelvaSealSecret(info.strPassword, info.strUserName, sealed)) {
                    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread EncryptString Failed");
                    linked = 0;
                } else {
                    logged(link.SetBinary(L"Password", sealed.data(), static_cast<DWORD>(sealed.size())),
                           L"TELVA_LINK_USER_PASSWORD", true);
                }
                logged(link.SetText(L"NasID", info.strNasID), L"TELVA_LINK_NAS_ID", true);
                logged(link.SetText(L"NasSUID", info.strNasSUID), L"TELVA_LINK_NAS_SUID", true);
                logged(link.SetText(L"LocalUserID", info.strLocalUserID), L"TELVA_LINK_LOCAL_USER_ID", true);

                CConfigKey nas;
                const DWORD ports[4] = {
                    static_cast<DWORD>(info.nInternalHttpPort), static_cast<DWORD>(info.nInternalHttpsPort),
                    static_cast<DWORD>(info.nExternalHttpPort), static_cast<DWORD>(info.nExternalHttpsPort)};
                if (nas.Create(connectionPath + L"\\LinkInfo\\NASInfo") == ERROR_SUCCESS &&
                    !TelvaWriteNasPortsAndAddresses(nas, ports, info.Addresses))
                    linked = 0;
                if (LSTATUS written = link.SetDword(L"Enabled", static_cast<DWORD>(linked)))
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_LINK_ENABLED) Failed(%d)",
                              written);
            }
        }
    }

    if (linked && n != 0) {
        for (FolderPairInfo& pair : info.FolderPairs) {
            const BOOL written = UpdateSessionReg(&pair, n);
            CString path;
            path.Format(L"%s%s\\%s", m_strRegRoot, L"\\FolderPairInfo",
                        TelvaUtils::GetLeafName(pair.strRegPath, L'\\'));
            pairPaths.push_back(path);
            if (!written) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread UpdateSessionReg Failed(%s)(%d)",
                          pair.strShareFolderPath, n);
                pairsWritten = false;
            }
        }
        WriteLegacyConnectionSettings(connectionPath, info);
    }

    // The oldest form's caches belong to its one pair; they move before anything of the
    // legacy layout goes, and a move that fails brings back what was moved.
    bool moved = true;
    std::vector<std::pair<CString, CString>> movedFiles;
    const bool onePair = info.nLayout == LEGACY_LAYOUT_ONE_PAIR && info.FolderPairs.size() == 1;
    if (linked && pairsWritten && onePair) {
        const FolderPairInfo& pair = info.FolderPairs.front();
        for (LPCWSTR name : kPairFiles) {
            CString source, destination;
            source.Format(L"%s%s", dataFolder, name);
            destination.Format(L"%s\\%s", pair.strSyncInfoPath, name);
            const int code = MoveLocalFile(source, destination);
            if (code == -1)
                continue;
            if (code != 0) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDlg::OnUpgradeSettings NorbMoveFileToPath(%s) to (%s) failed", source,
                          destination);
                moved = false;
                break;
            }
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnUpgradeSettings NorbMoveFileToPath(%s) to (%s)", source,
                      destination);
            movedFiles.emplace_back(source, destination);
        }
        if (!moved)
            for (const auto& [source, destination] : movedFiles)
                if (MoveLocalFile(destination, source) != 0)
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaDlg::OnUpgradeSettings NorbMoveFileToPath(%s) to (%s) failed",
                              destination, source);
    }

    const bool migrated = linked && n != 0 && pairsWritten && moved;
    if (!migrated && (found || info.bIncomplete)) {
        // Only what this run made goes; the legacy keys and files stay for a later run.
        for (const CString& path : pairPaths)
            DeleteKeyTree(path);
        if (!connectionPath.IsEmpty())
            DeleteKeyTree(connectionPath);
        if (!hadConnectionTree)
            DeleteKeyTree(KeyPath(L"\\ConnectionInfo"));
        if (!hadPairTree)
            DeleteKeyTree(KeyPath(L"\\FolderPairInfo"));
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread migration failed, legacy settings kept");
    } else {
        RemoveLegacyLayout();
        if (!migrated) {
            // Nothing to migrate: what earlier runs left has no connection to serve.
            DeleteLocal(m_strInfoRoot);
            const CString history = dataFolder + L"FileUpdateLog.db";
            if (m_pFileUpdateLog && m_pFileUpdateLog->IsOpen() &&
                m_pFileUpdateLog->m_strFilePath.CompareNoCase(history) == 0) {
                // The controller already writes into it: deleting the file would leave the
                // open history writing into a file no one can find again, and this run's
                // changes would be lost with it. Its rows go instead.
                m_pFileUpdateLog->ClearAll();
            } else {
                // The history keeps a write-ahead log beside it: one left behind would be
                // read into the next history made under that name.
                for (LPCWSTR suffix : {L"", L"-wal", L"-shm"})
                    DeleteLocal(history + suffix);
            }
            DeleteLocal(dataFolder + L"TelvaSystem.log");
        } else if (onePair) {
            for (LPCWSTR name : kPairFiles)
                DeleteLocal(dataFolder + name);
            if (m_pFileUpdateLog)
                TelvaUpgradeLegacyHistory(*m_pFileUpdateLog, dataFolder, app ? app->GetMaxLogCount() : 0,
                                          info.FolderPairs);
        } else if (info.nLayout == LEGACY_LAYOUT_PAIR_KEYS && m_pFileUpdateLog &&
                   !m_pFileUpdateLog->UpdateIDbyFolderPairInfo(&info.FolderPairs)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread failed(UpdateIDbyFolderPairInfo)!");
        }
        for (LPCWSTR name : kLeftoverFiles)
            DeleteLocal(dataFolder + name);
    }
}

void CTelvaDlg::WriteLegacyConnectionSettings(const CString& connectionPath, const LegacySettingsInfo& info) {
    auto failed = [](LSTATUS written, LPCWSTR format) {
        if (written != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR, format, written);
    };
    CConfigKey settings;
    if (info.nSetNASConfig && settings.Create(connectionPath + L"\\Settings") == ERROR_SUCCESS) {
        failed(settings.SetDword(L"SetNASConfig", 1),
               L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_SET_NAS_CONFIG) Failed(%d)");
        failed(settings.SetDword(L"SetNASConfigFlags", info.unSetNASConfigFlags),
               L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_SET_NAS_CONFIG_FLAGS) Failed(%d)");
    }
    CConfigKey mode;
    if (info.nSyncModeType != 0 && mode.Create(connectionPath + L"\\Settings\\Mode") == ERROR_SUCCESS)
        failed(mode.SetDword(L"SyncModeType", static_cast<DWORD>(info.nSyncModeType)),
               L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_MODE_SYNC_TYPE) Failed(%d)");
    CConfigKey policy;
    if (policy.Create(connectionPath + L"\\Settings\\Policy") == ERROR_SUCCESS) {
        if (info.nConflictPolicy != 0)
            failed(policy.SetDword(L"ConflictPolicy", static_cast<DWORD>(info.nConflictPolicy)),
                   L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_CONFLICT_POLICY) Failed(%d)");
        if (!info.strFileFilterPolicy.IsEmpty())
            failed(policy.SetText(L"FileFilterPolicy", info.strFileFilterPolicy),
                   L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_FILE_FILTER_POLICY) Failed(%d)");
    }
    CConfigKey advanced;
    if (advanced.Create(connectionPath + L"\\Settings\\Advanced") == ERROR_SUCCESS)
        failed(
            advanced.SetDword(L"CreatePhotoThumbnail", info.nCreatePhotoThumbnail == 1 ? 1 : 0),
            L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_ADV_CREATE_PHOTO_THUMBNAIL) Failed(%d)");
    CConfigKey mail;
    if (mail.Create(connectionPath + L"\\Settings\\Mail") == ERROR_SUCCESS) {
        failed(mail.SetDword(L"NasSentEmail", static_cast<DWORD>(info.nNasSentEmail)),
               L"CTelvaDlg::UpgradeThread RegSetValueEx(TELVA_SETTINGS_MAIL_INFO_SMTP_NAS_SENT) Failed(%d)");
        failed(mail.SetText(L"SMTPServer", info.strSMTPServer),
               L"CTelvaDlg::UpgradeThread Fail to update SMTP server to registry(%d)");
        failed(mail.SetDword(L"SMTPPort", static_cast<DWORD>(info.nSMTPPort)),
               L"CTelvaDlg::UpgradeThread Fail to update SMTP server port to registry(%d)");
        failed(mail.SetDword(L"AuthEnable", static_cast<DWORD>(info.nAuthEnable)),
               L"CTelvaDlg::UpgradeThread Fail to update auth enable to registry(%d)");
        failed(mail.SetDword(L"SecureEnable", static_cast<DWORD>(info.nSecureEnable)),
               L"CTelvaDlg::UpgradeThread Fail to update secure enable to registry(%d)");
        failed(mail.SetDword(L"SecureType", static_cast<DWORD>(info.nSecureType)),
               L"CTelvaDlg::UpgradeThread Fail to update secure type to registry(%d)");
        failed(mail.SetText(L"SenderAddress", info.strSenderAddress),
               L"CTelvaDlg::UpgradeThread Fail to update sender mail address to registry(%d)");
        failed(mail.SetText(L"AuthUserName", info.strAuthUserName),
               L"CTelvaDlg::UpgradeThread Fail to update auth user name to registry(%d)");
        std::vector<BYTE> sealed;
        if (TelvaSealSecret(info.strAuthUserPassword, info.strAuthUserName, sealed))
            failed(mail.SetBinary(L"AuthUserPassword", sealed.data(), static_cast<DWORD>(sealed.size())),
                   L"CTelvaDlg::UpgradeThread Fail to update auth user password to registry(%d)");
    }
}

void CTelvaDlg::RemoveLegacyLayout() {
    for (LPCWSTR name :
         {L"ProcessedMaxLogIdx", L"ProcessedMaxLogIdx64", L"ProcessedMaxNotifyLogIdx64",
          L"ProcessedMaxGlobalNotifyLogIdx64", L"ProcessedMaxConfigLogIdx64", L"LastCheckRecycleBinTime"})
        SHDeleteValueW(HKEY_CURRENT_USER, m_strRegRoot, name);
    DeleteKeyTree(KeyPath(L"\\LinkInfo"));
    DeleteKeyTree(KeyPath(L"\\NotificationCenter"));
    const struct {
        LPCWSTR key;
        LPCWSTR value;
    } values[] = {{L"\\Settings", L"SetNASConfig"},
                  {L"\\Settings", L"SetNASConfigFlags"},
                  {L"\\Settings", L"CreatePhotoThumbnail"},
                  {L"\\Settings\\Mode", L"SyncModeType"},
                  {L"\\Settings\\Mode", L"LANSync"},
                  {L"\\Settings\\Policy", L"ConflictPolicy"},
                  {L"\\Settings\\Policy", L"FileFilterPolicy"},
                  {L"\\Settings\\Advanced", L"NotSyncFiles"},
                  {L"\\Settings\\Advanced", L"NotSyncFolders"},
                  {L"\\Settings\\Advanced", L"CreatePhotoThumbnail"}};
    for (const auto& entry : values)
        SHDeleteValueW(HKEY_CURRENT_USER, KeyPath(entry.key), entry.value);
    DeleteKeyTree(KeyPath(L"\\Settings\\Mail"));
    ClearChangedFileHistory();
}
