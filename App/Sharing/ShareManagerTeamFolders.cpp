// The lists of team folders and share events, page by page, the NAS path of a share, the
// recycle-bin state, the repair of a team folder's link, the restore of an item from the
// NAS recycle bin and the NAS job that carries the restore out.
#include "MainWindowService.h"
#include "NRXMaintenanceRequests.h"
#include "NRXShareQueries.h"
#include "NRXShareRequests.h"
#include "ShareManager.h"
#include "ShareManagerCall.h"
#include "ShareManagerTexts.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "Win32.h"

namespace {

// Share events are asked ten at a time.
constexpr int kEventPage = 10;
constexpr uint32_t kSharePathChars = 2048;
constexpr uint32_t kProcessIdChars = 260;
// The NAS's status for an item it does not have.
constexpr int kStatusNotFound = -4;

template <class Item> std::vector<Item*> Slots(std::vector<Item>& items) {
    std::vector<Item*> slots;
    for (Item& item : items)
        slots.push_back(&item);
    slots.push_back(nullptr);
    return slots;
}

TeamFolderRecord ToRecord(const TeamFolderItem& item) {
    TeamFolderRecord r;
    r.nType = item.nType;
    r.nStatus = item.nStatus;
    r.strOwner = item.strOwner.c_str();
    r.strShareID = item.strShareID.c_str();
    r.strNasID = item.strNasID.c_str();
    r.strLabel = item.strNasID.c_str();
    r.strName = item.strName.c_str();
    r.strTeamFolderPath = item.strPath.c_str();
    r.strItemText = item.strPath.c_str();
    r.strPath = item.strOriginalPath.c_str();
    // The NAS sends the folder's key as hexadecimal text; the LAN peers use its bytes.
    const std::string key = TelvaUtils::HexTextToBytes(item.strFileKey);
    r.strFolderKey = CStringA(key.data(), static_cast<int>(key.size()));
    r.receivers = item.Receivers;
    return r;
}

} // namespace

int CShareManager::GetTeamFolders(int eventType, const CString& path, const CString& targetUser, int first,
                                  int end, std::vector<TeamFolderRecord>& folders, LONG* cancel,
                                  HANDLE engineConnection) {
    constexpr LPCWSTR name = L"GetTeamFolders";
    folders.clear();
    if (const int r =
            CheckArguments(name, (eventType == NRX_EVENT_TYPE_SHARE || eventType == NRX_EVENT_TYPE_SHARED) &&
                                     first >= 0 && end > first))
        return r;
    HANDLE own;
    {
        ShareMutexLock lock;
        own = m_hEngine;
    }
    if (own)
        if (const int r = CheckEnabled(name))
            return r;
    const int pageSize = end - first;
    std::vector<TeamFolderItem> items(static_cast<size_t>(pageSize));
    std::vector<TeamFolderItem*> slots = Slots(items);
    for (int lower = first; !Cancelled(cancel);) {
        Call call(*this, name, cancel, own ? nullptr : engineConnection);
        if (!call.Clone())
            return kFailed;
        int total = 0;
        uint32_t count = 0;
        RunTries(call, Retry::Standard, 3, [&] {
            for (TeamFolderItem& item : items)
                item = TeamFolderItem();
            total = 0;
            count = static_cast<uint32_t>(pageSize);
            return DorviManOrvelGetTeamFolder(call.clone, call.host.GetString(), call.port, eventType,
                                              targetUser.GetString(), path.GetString(), lower,
                                              lower + pageSize, call.Cancel(), &total, &count, slots.data(),
                                              &call.status);
        });
        call.Release();
        if (call.parse != 0 || call.status != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CShareManager::GetTeamFolders(%d) Failed(dwParsingRet=%d)(dwStatus=%d)", eventType,
                      call.parse, call.status);
            return kFailed;
        }
        for (uint32_t i = 0; i < count && i < items.size() && !Cancelled(cancel); ++i) {
            const TeamFolderItem& item = items[i];
            if (item.strShareID.empty() || item.strPath.empty())
                continue;
            TeamFolderRecord record = ToRecord(item);
            // The folder's paths become local folders of the pair: a "." or ".." in them
            // would lead out of it.
            if (!sharetexts::StaysInsideItsFolder(record.strTeamFolderPath) ||
                !sharetexts::StaysInsideItsFolder(record.strPath)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetTeamFolders(%d) invalid path(%s)(%s)", eventType,
                          record.strTeamFolderPath, record.strPath);
                continue;
            }
            folders.push_back(std::move(record));
        }
        lower += pageSize;
        // A page that brings nothing, or a window past the NAS's count, ends the list even
        // when entries were passed over.
        if (total <= 0 || total <= static_cast<int>(folders.size()) || count == 0 || lower >= total)
            break;
    }
    return 0;
}

int CShareManager::GetMyShareEvent(std::vector<ShareEventRecord>& events, LONG* cancel) {
    constexpr LPCWSTR name = L"GetMyShareEvent";
    if (const int r = CheckEnabled(name))
        return r;
    std::vector<ShareEventItem> items(kEventPage);
    std::vector<ShareEventItem*> slots = Slots(items);
    size_t collected = 0;
    for (int lower = 0; !Cancelled(cancel); lower += kEventPage) {
        Call call(*this, name, cancel);
        if (!call.Clone())
            return kFailed;
        int total = 0;
        uint32_t count = 0;
        RunTries(call, Retry::DatabaseOpening, 3, [&] {
            for (ShareEventItem& item : items)
                item = ShareEventItem();
            total = 0;
            count = kEventPage;
            return DorviManGetMyEvent(call.clone, call.host.GetString(), call.port, lower, lower + kEventPage,
                                      call.Cancel(), &call.status, &total, &count, slots.data());
        });
        call.Release();
        if (call.parse != 0 || call.status != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CShareManager::GetMyShareEvent Failed(dwParsingRet=%d)(dwZEZStatus=%d)", call.parse,
                      call.status);
            // The events read so far stay; the caller learns that the list is not whole.
            return MapResult(call);
        }
        for (uint32_t i = 0; i < count && i < items.size(); ++i) {
            const ShareEventItem& item = items[i];
            if (item.nEventID == 0 || item.strFile.empty())
                continue;
            ShareEventRecord e;
            e.unEventID = static_cast<UINT32>(item.nEventID);
            e.strTargetName = item.strTargetName.c_str();
            e.nEventType = item.nEventType;
            e.nEventStatus = item.nEventStatus;
            e.strShareID = item.strShareID.c_str();
            e.strFile = item.strFile.c_str();
            e.strDate = item.strDate.c_str();
            e.strTime = item.strTime.c_str();
            events.push_back(std::move(e));
            ++collected;
        }
        if (total == 0 || static_cast<size_t>(total) == collected || count == 0 ||
            lower + kEventPage >= total)
            break;
    }
    return 0;
}

int CShareManager::GetSharePath(const CString& shareId, CString& path, LONG* cancel) {
    constexpr LPCWSTR name = L"GetSharePath";
    if (const int r = CheckArguments(name, !shareId.IsEmpty()))
        return r;
    std::vector<WCHAR> buffer(kSharePathChars, 0);
    const int result = RunPlain(name, cancel, Retry::DatabaseOpening, 3, [&](Call& call) {
        // The share path is known only to the web file manager, which serves the session
        // a sync-CGI login handed over as well: the clone of such a connection asks there.
        // On a cluster it answers for its own node alone, while the share may lie on
        // another: a "not found" from there would end the share for every receiver, so a
        // cluster node's connection is not asked.
        if (!call.clone->szSlaveID[0])
            call.clone->bSyncCGI = 0;
        return DorviManGetSharePath(call.clone, call.host.GetString(), call.port, shareId.GetString(),
                                    kSharePathChars, call.Cancel(), buffer.data(), &call.status);
    });
    if (result == 0) {
        path = buffer.data();
        return 0;
    }
    // The home pair ends a share for good only on this answer: the NAS keeps no share of
    // that id.
    return result == kStatusNotFound ? ERROR_FILE_NOT_FOUND : result;
}

int CShareManager::GetRecycleBin(int* state, LONG* cancel) {
    constexpr LPCWSTR name = L"GetRecycleBin";
    if (const int r = CheckArguments(name, state != nullptr))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    int enabled = 0;
    RunTries(call, Retry::Standard, 3, [&] {
        return DorviManGetRecycleBin(call.clone, call.host.GetString(), call.port, call.Cancel(), &enabled);
    });
    call.Release();
    if (call.parse == 0) {
        *state = enabled;
        return 0;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetRecycleBin Failed(dwParsingRet=%d)", call.parse);
    return FailureResult(call, kReportCancel);
}

int CShareManager::FixTeamFolderLink(const CString& linkPath, int type, LONG* cancel, BOOL* fixed) {
    constexpr LPCWSTR name = L"FixTeamFolderLink";
    if (fixed)
        *fixed = FALSE;
    if (const int r = CheckArguments(name, !linkPath.IsEmpty() && fixed))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    int repaired = 0;
    RunTries(call, Retry::Standard, 3, [&] {
        repaired = 0;
        return NRXFixTeamFolderLink(call.clone, call.host.GetString(), call.port, call.Cancel(), type,
                                    linkPath.GetString(), &repaired);
    });
    call.Release();
    if (call.parse == 0) {
        *fixed = repaired ? TRUE : FALSE;
        return 0;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::FixTeamFolderLink Failed(dwParsingRet=%d)", call.parse);
    return FailureResult(call, 0);
}

int CShareManager::TrashRecovery(const CString& localPath, const CString& nasPath, CString& processId,
                                 const CString& slaveId, LONG* cancel, CString& nasItemPath) {
    constexpr LPCWSTR name = L"TrashRecovery";
    nasItemPath.Empty();
    processId.Empty();
    CString recycleFolder, recycleName;
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->GetNasRecyclePath(localPath, nasPath, recycleFolder, recycleName, nasItemPath);
    if (const int r =
            CheckArguments(name, !localPath.IsEmpty() && !recycleFolder.IsEmpty() && !recycleName.IsEmpty()))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    // Without a request description nothing was restored: never a success.
    if (!call.Clone())
        return Cancelled(cancel) ? ERROR_REQUEST_ABORTED : kFailed;
    WCHAR pid[kProcessIdChars] = {};
    RunTries(call, Retry::Single, 1, [&] {
        return NRXTrashRecovery(call.clone, call.host.GetString(), call.port, slaveId.GetString(),
                                recycleFolder.GetString(), recycleName.GetString(), call.Cancel(), pid,
                                kProcessIdChars, &call.status);
    });
    call.Release();
    int result = 0;
    if (call.parse != 0 || call.status != 0) {
        if (call.status == kStatusNotFound)
            result = ERROR_PATH_NOT_FOUND;
        else if (call.parse == 2)
            result = UnreachableResult();
        else
            result = kFailed;
    }
    if (Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CShareManager::TrashRecovery Failed(dwStatus=%d)(dwParsingRet=%d)(dwZEZStatus=%d)",
                  result, call.parse, call.status);
    else
        processId = pid;
    return result;
}

int CShareManager::GetFileProgress(const CString& jobId, const CString& name, const CString& slaveId,
                                   LONG* cancel) {
    constexpr LPCWSTR log = L"GetFileProgress";
    // The NAS numbers its jobs: the id is decimal digits, nothing else.
    int pid = 0;
    bool digits = !jobId.IsEmpty() && jobId.GetLength() <= 9;
    for (int i = 0; digits && i < jobId.GetLength(); ++i)
        digits = jobId[i] >= L'0' && jobId[i] <= L'9';
    if (digits)
        pid = _wtoi(jobId.GetString());
    if (const int r = CheckArguments(log, pid > 0))
        return r;
    if (const int r = CheckEnabled(log))
        return r;
    Call call(*this, log, cancel);
    if (!call.Clone())
        return kFailed;
    const CString item = name.IsEmpty() ? jobId : name;
    RunTries(call, Retry::Standard, 3, [&] {
        return NRXGetMoveProgress(call.clone, call.host.GetString(), call.port, slaveId.GetString(),
                                  item.GetString(), pid, call.Cancel(), &call.status);
    });
    call.Release();
    int result = call.status;
    if (call.parse != 0)
        result = call.parse == 2 || call.alive == 0 ? UnreachableResult() : call.status;
    if (Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetFileProgress Failed(dwParsingRet=%d)", call.parse);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetFileProgress Failed(dwStatus=%d)", result);
    return result;
}
