// The NAS-information operations: the sync service's status, the NAS's internal
// configuration and system id, the user's quota and the volume sizes, the folders the NAS
// syncs for the user, the user's NAS-side identity and the NAS's address list.
#include "NRXConfigRequests.h"
#include "NRXResult.h"
#include "ShareManager.h"
#include "ShareManagerCall.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "Win32.h"

#include <memory>

namespace {

// The user's home sync folder: its item names it by its share, the list by its path.
constexpr const wchar_t* kHomeFolderItem = L"Telva";
constexpr const wchar_t* kHomeFolderPath = L"/home/.Telva";
// A folder of the NAS's backup service, never offered for sync.
constexpr const wchar_t* kTimeMachineSuffix = L"/.timemachine";

bool EndsWithNoCase(const CString& text, const wchar_t* suffix) {
    const int n = static_cast<int>(wcslen(suffix));
    return text.GetLength() >= n && text.Right(n).CompareNoCase(suffix) == 0;
}

// What the NAS's folder item tells of a folder's state.
void TakeFolderState(SyncingFolderEntry& e, const NRXSyncingFolderInfo& f) {
    e.nPrivilege = f.nPrivilege;
    e.nReadDeletable = f.bReadDeletable;
    e.nShareFolderLock = f.bLocked;
    e.nVolumeLock = f.bVolumeLocked;
    e.nVolumeID = f.nVolumeID;
    e.llUsedSize = f.llUsedSize;
    e.llFreeSize = f.llFreeSize;
    e.strVolumePath = f.szVolumePath;
}

} // namespace

int CShareManager::GetNASStatus(BOOL homeFolderDetail, NRXNASStatusInfo& reply, LONG* cancel) {
    // The status thread asks before sharing is up, so only the retries test availability.
    Call call(*this, L"GetNASStatus", cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Standard, 3, [&] {
        return NRXTelvaGetNASStatus(call.clone, call.host.GetString(), call.port, L"",
                                    homeFolderDetail ? 1 : 0, call.Cancel(), &call.status, &reply);
    });
    call.Release();
    if (call.parse == 0 && call.status == 0)
        return 0;
    const int result = FailureResult(call, 0);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetNASStatus Failed(dwStatus=%d)(dwNRXStatus=%d)", result,
              call.status);
    return result;
}

int CShareManager::GetInternalConfigInfo(HANDLE engineConnection, std::vector<std::pair<int, CString>>& items,
                                         LONG* cancel) {
    if (!engineConnection) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CShareManager::GetInternalConfigInfo ERROR_INVALID_PARAMETER(connection info)");
        return ERROR_NOT_SUPPORTED;
    }
    Call call(*this, L"GetInternalConfigInfo", cancel, engineConnection);
    if (!call.Clone())
        return kFailed;
    NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST list{};
    RunTries(
        call, Retry::Standard, 3,
        [&] {
            return NRXGetInternalConfigInfo(call.clone, call.host.GetString(), call.port, call.Cancel(),
                                            &list);
        },
        [&] { NRXFreeInternalConfigItemList(&list); });
    call.Release();
    int result = 0;
    if (call.parse != 0) {
        result = FailureResult(call, 0);
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetInternalConfigInfo Failed(dwParsingRet=%d)",
                  call.parse);
    } else {
        for (uint32_t i = 0; i < list.unCount; ++i) {
            const NRX_TELVA_INTERNAL_CONFIG_ITEM_INFO* item = list.ppItems ? list.ppItems[i] : nullptr;
            if (item && item->nKey != 0 && item->lpValue)
                items.emplace_back(item->nKey, CString(item->lpValue));
        }
    }
    NRXFreeInternalConfigItemList(&list);
    if (result == 0 && Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    return result;
}

int CShareManager::NRXGetSystemSid(CString& systemId, LONG* cancel, HANDLE engineConnection) {
    if (!engineConnection && !IsShareEnable()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::getSystemSid !IsShareEnable()");
        return ERROR_NOT_SUPPORTED;
    }
    Call call(*this, L"NRXGetSystemSid", cancel, engineConnection);
    // Without a clone nothing was asked: never reported as answered.
    if (!call.Clone())
        return kFailed;
    WCHAR sid[NRX_TEXT] = {};
    uint32_t capacity = NRX_TEXT;
    RunTries(call, Retry::Single, 1, [&] {
        return ::NRXGetSystemSid(call.clone, call.host.GetString(), call.port, call.Cancel(), &call.status,
                                 &capacity, sid);
    });
    call.Release();
    if (call.parse == 0 && call.status == 0) {
        systemId = sid;
        return 0;
    }
    const int result = call.status == -3 ? ERROR_ACCESS_DENIED : FailureResult(call, kReportCancel);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::NRXGetSystemSid Failed(dwParsingRet=%d)(dwStatus=%d)",
              call.parse, call.status);
    return result;
}

int CShareManager::GetNASVolumeInformation(HANDLE engineConnection, const CString& slaveId, BOOL getAll,
                                           NasVolumeInformation& answer, LONG* cancel) {
    answer = NasVolumeInformation();
    if (!engineConnection)
        if (const int r = CheckEnabled(L"GetNASVolumeInformation"))
            return r;
    Call call(*this, L"GetNASVolumeInformation", cancel, engineConnection);
    if (!call.Clone())
        return kFailed;
    int quotaEnabled = 0;
    int64_t freeSize = -1, totalSize = -1;
    uint32_t count = 0;
    UserQuotaEntry** entries = nullptr;
    RunTries(
        call, Retry::AliveOnly, 3,
        [&] {
            return DorviManGetQuotaInformation(
                call.clone, call.host.GetString(), call.port, slaveId.GetString(), getAll ? 1 : 0,
                call.Cancel(), &quotaEnabled, &freeSize, &totalSize, &count, &entries, &call.status);
        },
        [&] {
            NRXFreeUserQuotaList(count, entries);
            count = 0;
            entries = nullptr;
        });
    call.Release();
    for (uint32_t i = 0; entries && i < count; ++i)
        if (const UserQuotaEntry* q = entries[i])
            answer.entries.push_back({q->nVolumeID, q->llQuotaSize, q->llUsedSize, q->llAvailableSize});
    NRXFreeUserQuotaList(count, entries);
    if (call.parse == 0 && call.status == 0) {
        answer.nQuotaEnabled = quotaEnabled;
        answer.llVolumeFree = freeSize;
        answer.llVolumeTotal = totalSize;
        return 0;
    }
    const int result = FailureResult(call, kReportUnavailable);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetNASVolumeInformation Failed(dwParsingRet=%d)(%d)",
              call.parse, call.status);
    return result;
}

int CShareManager::GetSyncingFolderList(HANDLE engineConnection, std::vector<SyncingFolderEntry>& list,
                                        BOOL cluster, BOOL refresh, const CString&, int* adminFlag,
                                        const CString&, CStringA& clientKey, LONG* cancel) {
    if (!engineConnection)
        if (const int r = CheckEnabled(L"GetSyncingFolderList"))
            return r;
    Call call(*this, L"GetSyncingFolderList", cancel, engineConnection);
    if (!call.Clone())
        return kFailed;
    char* key = nullptr;
    int admin = -1;
    uint32_t count = 0;
    NRXSyncingFolderInfo** folders = nullptr;
    auto release = [&] {
        NRXFreeSyncingFolderList(count, folders);
        NRXFreeClientKey(key);
        count = 0;
        folders = nullptr;
        key = nullptr;
    };
    RunTries(
        call, Retry::AliveOnly, 3,
        [&] {
            return NRXTelvaGetNASSyncingolderList(call.clone, call.host.GetString(), call.port,
                                                  cluster ? 1 : 0, refresh ? 1 : 0, call.Cancel(), &key,
                                                  &admin, &count, &folders);
        },
        release);
    call.Release();
    if (call.parse != 0) {
        release();
        const int result = FailureResult(call, kReportUnavailable);
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetSyncingFolderList Failed(dwParsingRet=%d)",
                  call.parse);
        return result;
    }
    if (adminFlag && admin != -1)
        *adminFlag = admin == 1 ? 1 : 0;
    if (key && key[0]) {
        // The LAN-sync key travels as hexadecimal text; its bytes encrypt the announcements.
        const std::string bytes = TelvaUtils::HexTextToBytes(key);
        clientKey = CStringA(bytes.data(), static_cast<int>(bytes.size()));
    }
    for (uint32_t i = 0; folders && i < count; ++i) {
        const NRXSyncingFolderInfo* f = folders[i];
        if (!f)
            continue;
        const CString location = f->szPath;
        if (EndsWithNoCase(location, kTimeMachineSuffix))
            continue;
        const CString name = f->szName;
        if (name.CompareNoCase(kHomeFolderItem) == 0) {
            for (SyncingFolderEntry& e : list)
                if (e.strFolderPath.CompareNoCase(kHomeFolderPath) == 0)
                    TakeFolderState(e, *f);
            continue;
        }
        SyncingFolderEntry e;
        e.strSlaveID = f->szSlaveID;
        e.strFolderPath = name.Left(1) == L"/" ? name : L"/" + name;
        e.strRealPath = location;
        e.strFolderName = name;
        if (f->szHostName[0])
            e.strFolderName.Format(L"%s (%s)", name, f->szHostName);
        TakeFolderState(e, *f);
        if (f->lpFileKey)
            e.strFolderKey = f->lpFileKey;
        // The folder's identity among LAN peers: the same on every client of the NAS.
        std::string hash;
        if (TelvaUtils::CreateHashValue(e.strFolderPath + e.strSlaveID, hash))
            e.strClientKey = hash.c_str();
        list.push_back(std::move(e));
    }
    release();
    return 0;
}

int CShareManager::GetNASUserUID(HANDLE engineConnection, const CString& host, USHORT port, LONG* cancel,
                                 NasUserIdentity& identity) {
    if (const int r = CheckArguments(L"GetNASUserUID", engineConnection && !host.IsEmpty()))
        return r;
    Call call(*this, L"GetNASUserUID", cancel, engineConnection);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Standard, 2, [&] {
        return ShareQueryUID(call.clone, host.GetString(), port, call.Cancel(), &call.status, identity);
    });
    call.Release();
    // The identity is what the caller needs; the NAS's status is not consulted.
    if (call.parse == 0)
        return 0;
    const int result = FailureResult(call, kReportUnavailable);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetNASUserUID Failed(dwParsingRet=%d)", call.parse);
    return result;
}

BOOL CShareManager::GetNASUserUID(USHORT port, NasUserIdentity& identity) {
    HANDLE engine;
    CString host;
    {
        ShareMutexLock lock;
        engine = m_hEngine;
        host = m_strServer;
    }
    return GetNASUserUID(engine, host, port, nullptr, identity) == 0 ? TRUE : FALSE;
}

int CShareManager::GetDomainIPList(HANDLE engineConnection, const CString& host, USHORT port, LONG* cancel,
                                   NasDomainAddressList& list) {
    if (!engineConnection || host.IsEmpty() || port == 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CShareManager::GetDomainIPList ERROR_INVALID_PARAMETER(connection info)");
        return ERROR_NOT_SUPPORTED;
    }
    Call call(*this, L"GetDomainIPList", cancel, engineConnection);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Standard, 2, [&] {
        return ShareGetDomainIPList(call.clone, host.GetString(), port, call.Cancel(), &call.status, list);
    });
    call.Release();
    const int result = MapQueryResult(call);
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetDomainIPList Failed(dwParsingRet=%d)", call.parse);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetDomainIPList Failed(dwStatus=%d)", result);
    return result;
}
