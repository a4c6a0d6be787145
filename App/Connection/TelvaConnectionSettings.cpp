// The connection's sync settings and their exchange with the NAS: the read of the NAS's
// configuration into a settings record, the save of a record's items to the NAS, the
// application of a record to the connection, its registry key and its sessions, the merge
// after each login and the worker thread of the settings dialogs.
//
// Items the user changed while the NAS could not take them stay pending in
// m_dwSetNASConfigFlags (and "SetNASConfigFlags") until the NAS accepted them or the
// user chose the NAS's values instead; the configuration-event thread pushes them later.
#include "TelvaConnection.h"

#include "ConfigKey.h"
#include "NRXSyncRequests.h"
#include "StoredSecret.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "User.h"
#include "Win32.h"

namespace {

// The NAS items a mail bit names, in the order "\Mail" is written.
const DWORD kMailBits = 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0100 | 0x0200 | 0x0400 | 0x0800;

// The registry key of the connection's settings, opened for writing; logs when it cannot.
bool OpenSettingsKey(CConfigKey& key, const CString& path, const CString& server) {
    const LSTATUS status = key.Create(path, KEY_WRITE);
    if (status == ERROR_SUCCESS)
        return true;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::UpdateSettingsInfo RegCreateKeyEx(%s) Failed(%d)",
              server, path, static_cast<int>(status));
    return false;
}

void Written(LSTATUS status, LPCWSTR failureLine, const CString& server) {
    if (status != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR, failureLine, server, static_cast<int>(status));
}

} // namespace

BOOL IsSameStringSet(const CString& a, const CString& b) {
    if (a.IsEmpty() && b.IsEmpty())
        return 0;
    if (a.GetLength() != b.GetLength())
        return 1;
    std::vector<CString> pa, pb;
    TelvaUtils::SplitString(a, L'\t', pa);
    TelvaUtils::SplitString(b, L'\t', pb);
    if (pa.size() != pb.size())
        return 1;
    const auto holds = [](const std::vector<CString>& list, const CString& pattern) {
        for (const CString& p : list)
            if (p.CompareNoCase(pattern) == 0)
                return true;
        return false;
    };
    for (const CString& p : pa)
        if (!holds(pb, p))
            return 1;
    for (const CString& p : pb)
        if (!holds(pa, p))
            return 1;
    return 0;
}

NasSettingInfo CTelvaConnection::SettingsSnapshot() {
    Lock();
    const NasSettingInfo copy = m_NasSettings;
    Unlock();
    return copy;
}

HANDLE CTelvaConnection::ConfigRequestEvent() {
    Lock();
    if (!m_hConfigRequestEvent && !m_bClosing.Get())
        m_hConfigRequestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE event = m_hConfigRequestEvent;
    Unlock();
    return event;
}

bool CTelvaConnection::UseOwnShareEndpoint(HANDLE& engine, CString& host, USHORT& port) {
    engine = GetNasEngineConnection();
    if (m_bEnabled || !engine) {
        engine = nullptr;
        host.Empty();
        port = 0;
        return true;
    }
    host = m_strLoginAddress;
    port = m_wPort;
    return false;
}

// ---------------------------------------------------------------------------------------
// Reading and writing the NAS's configuration

DWORD CTelvaConnection::UpdateDefaultConfig(NasSettingInfo* record, DWORD* mask, int readMode, int checkExist,
                                            const CString& deviceUID, LONG* cancel) {
    if (!record || !m_bSupportSetNASConfig || deviceUID.IsEmpty() || readMode < NRX_CONFIG_READ_TEMPLATE ||
        readMode > NRX_CONFIG_READ_ALL)
        return 0;
    if (!m_pShareManager)
        return ERROR_NOT_SUPPORTED;
    HANDLE engine;
    CString host;
    USHORT port;
    UseOwnShareEndpoint(engine, host, port);
    std::vector<NasConfigItem> items;
    const int result = m_pShareManager->GetDeviceConfigInfo(deviceUID, readMode, checkExist, items, cancel,
                                                            engine, host, port);
    if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::UpdateDefaultConfig GetDeviceConfigInfo failed(%d)",
                  m_strServerName, result);
        return static_cast<DWORD>(result);
    }
    if (!items.empty()) {
        LONGLONG index = record->llConfigIndex;
        const DWORD read = NasSettingsFromConfigItems(items, *record, index, m_strServerName);
        record->llConfigIndex = index;
        if (mask)
            *mask = read;
    }
    return 0;
}

DWORD CTelvaConnection::UpdateConfigtoNAS(const NasSettingInfo* record, DWORD mask, const CString& deviceUID,
                                          const CString& userName, const CString& password, LONG* cancel) {
    if (!record || !m_bSupportSetNASConfig || mask == 0)
        return 0;
    DWORD sent = 0;
    const std::vector<NasConfigItem> items = NasSettingsToConfigItems(*record, mask, sent);
    if (items.empty()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::UpdateConfigtoNAS Update item num is 0",
                  m_strServerName);
        return 0;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::UpdateConfigtoNAS UpdateFlags(%d)", m_strServerName,
              sent);
    if (!m_pShareManager)
        return ERROR_NOT_SUPPORTED;
    HANDLE engine;
    CString host;
    USHORT port;
    UseOwnShareEndpoint(engine, host, port);
    // Template flag 2: the items are this device's own configuration.
    return static_cast<DWORD>(m_pShareManager->SetDeviceConfigInfo(deviceUID, userName, password, 2, items,
                                                                   cancel, engine, host, port));
}

// ---------------------------------------------------------------------------------------
// Applying a record

BOOL CTelvaConnection::UpdateSettingsInfo(const NasSettingInfo* record, DWORD mask, BOOL bWriteRegistry,
                                          BOOL bPushToNAS, LONG* cancel, const CString& password) {
    if (!record || mask == 0)
        return 0;
    const CString k = SubKeyPath(L"\\Settings");
    const NasSettingInfo current = SettingsSnapshot();

    if (mask & NAS_SETTING_PHOTO_THUMBNAIL) {
        CConfigKey key;
        if (bWriteRegistry && OpenSettingsKey(key, k + L"\\Advanced", m_strServerName))
            Written(key.SetDword(L"CreatePhotoThumbnail", record->nCreatePhotoThumbnail == 1 ? 1 : 0),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update create photo thumbnail to "
                    L"registry(%d)",
                    m_strServerName);
        Lock();
        m_NasSettings.nCreatePhotoThumbnail = record->nCreatePhotoThumbnail;
        Unlock();
    }

    if (mask & NAS_SETTING_SPECIAL_CHAR_FILE) {
        CConfigKey key;
        if (bWriteRegistry && OpenSettingsKey(key, k + L"\\Advanced", m_strServerName))
            Written(
                key.SetDword(L"SpecialCharFile", static_cast<DWORD>(record->nSpecialCharFile)),
                L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update space char file to registry(%d)",
                m_strServerName);
        const int value = record->nSpecialCharFile;
        if (value != current.nSpecialCharFile) {
            Lock();
            m_NasSettings.nSpecialCharFile = value;
            Unlock();
            ForEachSession([value](ISessionService* session) {
                if (session->CheckStopAction(0))
                    return;
                session->Lock();
                session->SetSpecialCharFileSetting(value);
                session->Unlock();
                // Names the NAS cannot hold are synced now, or taken out again.
                if (value)
                    session->OnTraymenuSyncNow();
                else
                    session->RemoveSpecialCharFiles(0);
            });
        }
    }

    if (mask & NAS_SETTING_SYNC_MODE) {
        CConfigKey key;
        if (bWriteRegistry && OpenSettingsKey(key, k + L"\\Mode", m_strServerName))
            Written(key.SetDword(L"SyncModeType", static_cast<DWORD>(record->nSyncModeType)),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update sync mode type to registry(%d)",
                    m_strServerName);
        if (record->nSyncModeType != current.nSyncModeType) {
            if (record->nSyncModeType == 2)
                TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Smart Delete Enable", m_strServerName);
            else
                TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Smart Delete Disable", m_strServerName);
            Lock();
            m_NasSettings.nSyncModeType = record->nSyncModeType;
            Unlock();
        }
    }

    if (mask & kMailBits) {
        CConfigKey key;
        if (bWriteRegistry && OpenSettingsKey(key, k + L"\\Mail", m_strServerName)) {
            const CString& s = m_strServerName;
            if (mask & NAS_SETTING_NAS_SENT_EMAIL)
                Written(
                    key.SetDword(L"NasSentEmail", static_cast<DWORD>(record->nNasSentEmail)),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update NasSentEmail to registry(%d)",
                    s);
            if (mask & NAS_SETTING_SMTP_SERVER)
                Written(
                    key.SetText(L"SMTPServer", record->strSMTPServer),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update SMTP server to registry(%d)",
                    s);
            if (mask & NAS_SETTING_SMTP_PORT)
                Written(key.SetDword(L"SMTPPort", static_cast<DWORD>(record->nSMTPPort)),
                        L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update SMTP server port to "
                        L"registry(%d)",
                        s);
            if (mask & NAS_SETTING_AUTH_ENABLE)
                Written(
                    key.SetDword(L"AuthEnable", static_cast<DWORD>(record->nAuthEnable)),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update auth enable to registry(%d)",
                    s);
            if (mask & NAS_SETTING_SECURE_ENABLE)
                Written(
                    key.SetDword(L"SecureEnable", static_cast<DWORD>(record->nSecureEnable)),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update secure enable to registry(%d)",
                    s);
            if (mask & NAS_SETTING_SECURE_TYPE)
                Written(
                    key.SetDword(L"SecureType", static_cast<DWORD>(record->nSecureType)),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update secure type to registry(%d)",
                    s);
            if (mask & NAS_SETTING_SENDER_ADDRESS)
                Written(key.SetText(L"SenderAddress", record->strSenderAddress),
                        L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update sender mail address to "
                        L"registry(%d)",
                        s);
            if (mask & NAS_SETTING_AUTH_USER_NAME)
                Written(
                    key.SetText(L"AuthUserName", record->strAuthUserName),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update auth user name to registry(%d)",
                    s);
            if (mask & (NAS_SETTING_AUTH_USER_NAME | NAS_SETTING_AUTH_PASSWORD)) {
                // The password is sealed under the mail user name it belongs with, so a new
                // name seals it again; an item the mask leaves out keeps its current value.
                const CString& name =
                    mask & NAS_SETTING_AUTH_USER_NAME ? record->strAuthUserName : current.strAuthUserName;
                const CString& secret = mask & NAS_SETTING_AUTH_PASSWORD ? record->strAuthUserPassword
                                                                         : current.strAuthUserPassword;
                std::vector<BYTE> sealed;
                if (TelvaSealSecret(secret, name, sealed))
                    Written(
                        key.SetBinary(L"AuthUserPassword", sealed.data(), static_cast<DWORD>(sealed.size())),
                        L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update auth user password to "
                        L"registry(%d)",
                        s);
            }
        }
        Lock();
        NasSettingInfo& m = m_NasSettings;
        if (mask & NAS_SETTING_NAS_SENT_EMAIL)
            m.nNasSentEmail = record->nNasSentEmail;
        if (mask & NAS_SETTING_SMTP_SERVER)
            m.strSMTPServer = record->strSMTPServer;
        if (mask & NAS_SETTING_SMTP_PORT)
            m.nSMTPPort = record->nSMTPPort;
        if (mask & NAS_SETTING_AUTH_ENABLE)
            m.nAuthEnable = record->nAuthEnable;
        if (mask & NAS_SETTING_SECURE_ENABLE)
            m.nSecureEnable = record->nSecureEnable;
        if (mask & NAS_SETTING_SECURE_TYPE)
            m.nSecureType = record->nSecureType;
        if (mask & NAS_SETTING_SENDER_ADDRESS)
            m.strSenderAddress = record->strSenderAddress;
        if (mask & NAS_SETTING_AUTH_USER_NAME)
            m.strAuthUserName = record->strAuthUserName;
        if (mask & NAS_SETTING_AUTH_PASSWORD)
            m.strAuthUserPassword = record->strAuthUserPassword;
        Unlock();
    }

    if (mask & (NAS_SETTING_FILE_FILTER | NAS_SETTING_CONFLICT_POLICY)) {
        CConfigKey key;
        if (bWriteRegistry && OpenSettingsKey(key, k + L"\\Policy", m_strServerName)) {
            if (mask & NAS_SETTING_FILE_FILTER)
                Written(key.SetText(L"FileFilterPolicy", record->strFileFilterPolicy),
                        L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update FileFilterPolicy to "
                        L"registry(%d)",
                        m_strServerName);
            if (mask & NAS_SETTING_CONFLICT_POLICY)
                Written(
                    key.SetDword(L"ConflictPolicy", static_cast<DWORD>(record->nConflictPolicy)),
                    L"CTelvaConnection(%s)::UpdateSettingsInfo Fail to update ConflictPolicy to registry(%d)",
                    m_strServerName);
        }
        if (mask & NAS_SETTING_FILE_FILTER) {
            const BOOL changed = IsSameStringSet(record->strFileFilterPolicy, current.strFileFilterPolicy);
            Lock();
            m_NasSettings.strFileFilterPolicy = record->strFileFilterPolicy;
            Unlock();
            SetFileFilter(record->strFileFilterPolicy);
            if (changed) {
                // What the filter kept out may now be synced, and the other way round.
                if (!IsNotReady()) {
                    CheckSyncingFolderStatus(m_bClosing.Cancel());
                    ForEachSession([](ISessionService* session) { session->OnTraymenuSyncNow(); });
                }
                TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] File Filter (%s)", m_strServerName,
                          record->strFileFilterPolicy);
            }
        }
        if (mask & NAS_SETTING_CONFLICT_POLICY) {
            Lock();
            m_NasSettings.nConflictPolicy = record->nConflictPolicy;
            Unlock();
            if (m_pOwner)
                m_pOwner->UpdateAskMeConflictPolicy();
        }
    }

    if (bPushToNAS && m_bSupportSetNASConfig) {
        if (!m_bIsValidConnection.load() && (m_bEnabled || !GetNasEngineConnection())) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection(%s)::UpdateSettingsInfo UpdateConfigtoNAS m_bIsValidConnection(%d)",
                      m_strServerName, 0);
            UpdateSetNASConfigFlags(GetSetNASConfigFlags() | mask);
            return 1;
        }
        const DWORD result =
            UpdateConfigtoNAS(record, mask, m_strLocalUserUID, m_strUserName, password, cancel);
        if (result != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::UpdateSettingsInfo UpdateConfigtoNAS failed(%d)",
                      m_strServerName, static_cast<int>(result));
            UpdateSetNASConfigFlags(GetSetNASConfigFlags() | mask);
            return 0;
        }
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::UpdateSettingsInfo UpdateConfigtoNAS success(dwUpdateFlags=%d)",
                  m_strServerName, mask);
        if (const DWORD pending = GetSetNASConfigFlags())
            UpdateSetNASConfigFlags(ClearConfigFlags(pending, mask));
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// The merge after a login

void CTelvaConnection::MergeConfig(LONG* cancel) {
    const CString& s = m_strServerName;
    if (!m_bSupportSetNASConfig) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::MergeConfig not support set nas config", s);
        return;
    }
    // The pending items stay pending until the NAS took them or the user chose the NAS's
    // values: a failed push, an open question or a stop must not lose the user's changes.
    const DWORD local = GetSetNASConfigFlags();
    DWORD done = 0;

    GetNASConfigACLSettings();
    Lock();
    const int managerMode = m_ConfigACL.bManagerMode;
    Unlock();

    const auto readInto = [&](NasSettingInfo& record, DWORD& mask, int mode, int checkExist) {
        record.Reset();
        mask = 0;
        return UpdateDefaultConfig(&record, &mask, mode, checkExist, m_strLocalUserUID, cancel);
    };
    const auto readFailed = [&](DWORD result) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaConnection(%s)::MergeConfig UpdateConfig(NRX_CONFIG_FILE_TYPE_DEFAULT_ALL) failed(%d)", s,
            static_cast<int>(result));
    };
    const auto push = [&](const NasSettingInfo& record, DWORD mask) {
        Lock();
        const CString password = m_strConfigPassword;
        Unlock();
        return UpdateConfigtoNAS(&record, mask, m_strLocalUserUID, m_strUserName, password, cancel);
    };

    // The user's configuration on the NAS; 2: none yet for this device.
    NasSettingInfo r;
    DWORD userMask = 0, nasMask = 0;
    LONGLONG configIndex = 0;
    bool userRead = false;
    DWORD result = readInto(r, userMask, NRX_CONFIG_READ_DEVICE, 1);
    if (result == ERROR_FILE_NOT_FOUND)
        readInto(r, userMask, NRX_CONFIG_READ_DEVICE, 0);
    if (result == 0 || result == ERROR_FILE_NOT_FOUND) {
        configIndex = r.llConfigIndex;
        userRead = true;
    } else {
        readFailed(result);
    }

    if (userRead && (userMask != NAS_SETTING_ALL_ITEMS || managerMode == 1)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::MergeConfig UpdateConfig merge default config to user config(user "
                  L"config=%d)",
                  s, userMask);
        NasSettingInfo d;
        DWORD defaultMask = 0;
        if (readInto(d, defaultMask, NRX_CONFIG_READ_TEMPLATE, 0) == 0) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection(%s)::MergeConfig UpdateConfig merge default config to user "
                      L"config(default config=%d)",
                      s, defaultMask);
            const DWORD missing = ClearConfigFlags(defaultMask, userMask);
            if (missing != 0) {
                TELVA_LOG(
                    TELVA_LOG_INFO,
                    L"CTelvaConnection(%s)::MergeConfig UpdateConfigtoNAS merge defualt configs to NAS(%d)",
                    s, missing);
                if (const DWORD pushed = push(d, missing))
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaConnection(%s)::MergeConfig UpdateConfigtoNAS merge defualt configs to "
                              L"NAS failed(%d)",
                              s, static_cast<int>(pushed));
            }
        }
    }

    NRXMaxLogInfo maxLog{};
    bool maxLogRead = false;
    if (m_pShareManager) {
        const int logResult = m_pShareManager->GetTelvaMaxLog(maxLog, CString(), m_strSlaveID, cancel);
        if (logResult == 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::MergeConfig notify(%lld), globalnotify(%lld)",
                      s, maxLog.llNotifyIndex, maxLog.llGlobalNotifyIndex);
            maxLogRead = true;
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::MergeConfig GetTelvaMaxLog failed(%d)", s,
                      logResult);
        }
    }

    result = readInto(r, nasMask, NRX_CONFIG_READ_ALL, 0);
    if (result != 0)
        readFailed(result);
    else if (!userRead)
        configIndex = r.llConfigIndex;

    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaConnection(%s)::MergeConfig "
              L"dwLocalConfigFlags(%d)dwNASUpdatedConfigFlags(%d)un64ConfigMaxIdx(%lld)"
              L"m_bSetConfigtoNAS(%d)",
              s, local, nasMask, configIndex, m_bSetConfigtoNAS);

    enum class Direction { NasToClient, ClientToNas, Neither } direction;
    DWORD applyMask = nasMask;
    if (!m_bSetConfigtoNAS || configIndex == 0 || configIndex == m_n64ProcessedMaxConfigLogIdx.load()) {
        direction = local != 0 ? Direction::ClientToNas : Direction::NasToClient;
    } else if (local == 0) {
        direction = Direction::NasToClient;
    } else {
        const NasSettingInfo mine = SettingsSnapshot();
        const DWORD differing = CompareNasSettings(&mine, &r, nasMask);
        const BOOL conflict = differing != 0 && (differing & local) != 0;
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaConnection(%s)::MergeConfig Client and NAS config conflict(dwTmpNASUpdatedConfigFlags=%d)"
            L"(bCheckConflict=%d)",
            s, differing, conflict);
        if (conflict) {
            direction = Direction::Neither;
            HANDLE event = ConfigRequestEvent();
            if (m_pOwner && event && !m_pOwner->IsPromptQueued(this, TELVA_PROMPT_CONFLICT_POLICY)) {
                // The answer may come before QueuePrompt returns: it must find the wait ready.
                ResetEvent(event);
                m_nConfigPromptAnswer = 0;
                m_nConfigWaitState = TELVA_WAIT_CONFIG_CONFLICT;
                if (m_pOwner->QueuePrompt(this, TELVA_PROMPT_CONFLICT_POLICY)) {
                    WaitForSingleObject(event, INFINITE);
                    const int answer = m_nConfigPromptAnswer.load();
                    if (answer == 1)
                        direction = Direction::ClientToNas;
                    else if (answer == 2) {
                        direction = Direction::NasToClient;
                        done |= local; // the user gave the local changes up
                    }
                }
                m_nConfigWaitState = 0;
            }
        } else {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection(%s)::MergeConfig UpdateConfigtoNAS(dwLocalConfigFlags=%d)", s,
                      local);
            const NasSettingInfo mine2 = SettingsSnapshot();
            const DWORD pushed = push(mine2, local);
            if (pushed != 0) {
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaConnection(%s)::MergeConfig UpdateConfigtoNAS(dwLocalConfigFlags=%d) failed(%d)",
                    s, local, static_cast<int>(pushed));
                // The NAS's values must not overwrite the changes that are still to go.
                applyMask = ClearConfigFlags(nasMask, local);
            } else {
                done |= local;
                if ((result = readInto(r, nasMask, NRX_CONFIG_READ_ALL, 0)) != 0)
                    readFailed(result);
                applyMask = nasMask;
            }
            direction = Direction::NasToClient;
        }
    }

    if (m_bClosing.Get() || (cancel && __atomic_load_n(cancel, __ATOMIC_SEQ_CST)))
        return;

    const auto apply = [&](DWORD mask) {
        if (!UpdateSettingsInfo(&r, mask, 1, 0, cancel, CString()))
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::MergeConfig UpdateSettingsInfo(user config) failed", s);
    };
    if (direction == Direction::NasToClient) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::MergeConfig NAS->Client dwNASUpdatedConfigFlags(%d)", s, applyMask);
        apply(applyMask);
    } else if (direction == Direction::ClientToNas) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::MergeConfig Client->NAS dwLocalConfigFlags(%d)", s,
                  local);
        const NasSettingInfo mine = SettingsSnapshot();
        // The first merge sends every item in which the client differs from the NAS.
        const DWORD send = m_bSetConfigtoNAS ? local : CompareNasSettings(&mine, &r, NAS_SETTING_ALL_ITEMS);
        if (send == 0) {
            done |= local;
        } else if (const DWORD pushed = push(mine, send)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::MergeConfig UpdateConfigtoNAS failed(%d)", s,
                      static_cast<int>(pushed));
        } else {
            done |= local | send;
            if ((result = readInto(r, nasMask, NRX_CONFIG_READ_ALL, 0)) != 0)
                readFailed(result);
            else
                apply(nasMask);
        }
    }

    if (maxLogRead) {
        UpdateProcessedNotifyLogIndex(maxLog.llNotifyIndex);
        UpdateProcessedGlobalLogIndex(maxLog.llGlobalNotifyIndex);
    }
    UpdateProcessedConfigLogIndex(r.llConfigIndex);
    UpdateSetNASConfigFlags(ClearConfigFlags(GetSetNASConfigFlags(), done));
    UpdateSetNASConfig();
}

// ---------------------------------------------------------------------------------------
// The settings dialogs' worker

unsigned __stdcall CTelvaConnection::UpdateSettingsThreadProc(void* param) {
    auto* request = static_cast<UpdateSettingsRequest*>(param);
    if (!request)
        return 0;
    if (CTelvaConnection* c = request->pConnection) {
        request->bResult = 1;
        if (!c->UpdateSettingsInfo(request->pSettings, request->dwMask, request->bWriteRegistry,
                                   request->bPushToNAS, request->pCancel, request->strConfigPassword)) {
            request->bResult = 0;
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::UpdateSettingsThreadProc UpdateSettingsInfo(%d) failed",
                      c->m_strServerName, request->dwMask);
        } else {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection(%s)::UpdateSettingsThreadProc UpdateSettingsInfo(%d) success",
                      c->m_strServerName, request->dwMask);
        }
        if (request->bSetUserPolicy &&
            (!c->m_pShareManager ||
             c->m_pShareManager->SetUserPolicy(request->nUserPolicy, request->pCancel) != 0))
            request->bResult = 0;
    }
    if (request->hNotifyWnd)
        PostMessageW(request->hNotifyWnd, WM_TELVA_SETTINGS_DONE, 0, 0);
    return 0;
}

BOOL CTelvaConnection::SaveNasSettings(const NasSettingInfo& record, DWORD mask, int sharingPolicy,
                                       const CString& password) {
    NasSettingInfo settings = record;
    UpdateSettingsRequest request;
    request.pSettings = &settings;
    request.dwMask = mask;
    request.bWriteRegistry = TRUE;
    request.bPushToNAS = TRUE;
    request.bSetUserPolicy = sharingPolicy == 16 || sharingPolicy == 32 || sharingPolicy == 64;
    request.nUserPolicy = sharingPolicy;
    request.pCancel = m_bClosing.Cancel();
    request.strConfigPassword = password;
    request.pConnection = this;
    // Only the sharing policy may be asked for: the settings themselves then stay.
    if (mask == 0) {
        if (!request.bSetUserPolicy)
            return TRUE;
        return m_pShareManager && m_pShareManager->SetUserPolicy(sharingPolicy, request.pCancel) == 0;
    }
    UpdateSettingsThreadProc(&request);
    return request.bResult;
}
