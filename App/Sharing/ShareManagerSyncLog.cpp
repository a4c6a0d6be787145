// The sync-log operations: the newest indexes that drive remote polling (of one folder, or
// of many in one request), the pages of the log itself, the entries the client writes into
// it and the notices of a sync run.
#include "NRXResult.h"
#include "NRXShareRequests.h"
#include "ShareManager.h"
#include "ShareManagerCall.h"
#include "TelvaDebugLog.h"
#include "Win32.h"

#include <memory>

namespace {

// The NAS no longer takes the session id.
constexpr int kStatusAuthFail = -29;

void PresetMaxLog(NRXMaxLogInfo& info) {
    info.llMaxLogIndex = -1;
    info.llNotifyIndex = -1;
    info.llGlobalNotifyIndex = -1;
    info.nSyncSignal = -1;
    info.nSlowDownSeconds = 0;
}

// Activates the clone's session id again at the sync server of the node the prefix names;
// true when the NAS took it.
bool ActivateSid(const ShareManagerCall& call, const CString& pathPrefix) {
    int status = -1;
    return ShareActivateSid(call.clone, call.host.GetString(), call.port, pathPrefix.GetString(), &status) ==
               0 &&
           status == 0;
}

} // namespace

int CShareManager::GetTelvaMaxLog(NRXMaxLogInfo& info, const CString& folder, const CString& pathPrefix,
                                  LONG* cancel) {
    if (const int r = CheckEnabled(L"GetTelvaMaxLog"))
        return r;
    Call call(*this, L"GetTelvaMaxLog", cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(
        call, Retry::Standard, 2,
        [&] {
            return NRXTelvaGetMaxLog(call.clone, call.host.GetString(), call.port, folder.GetString(),
                                     pathPrefix.GetString(), call.Cancel(), &info, &call.status);
        },
        [&] { PresetMaxLog(info); });
    call.Release();
    if (call.parse == 0 && call.status == 0)
        return 0;
    int result = 0;
    if (call.parse == 2 || call.alive == 0)
        result = UnreachableResult();
    else if (call.parse == 12)
        result = SHARE_RESULT_SERVICE_UNAVAILABLE;
    // Only a rejected session id is passed on; the caller signs in again for it.
    if (call.status == kStatusAuthFail)
        result = ERROR_INVALID_SID;
    else if (result == 0)
        result = Cancelled(cancel) ? ERROR_REQUEST_ABORTED : kFailed;
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetTelvaMaxLog Failed(dwParsingRet=%d)", call.parse);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetTelvaMaxLog Failed(dwStatus=%d)", result);
    return result;
}

int CShareManager::GetOrvelTelvaMaxLog(const CString& pathPrefix, NRXMaxLogInfo& info,
                                       std::vector<MaxLogFolderRequest>& folders, LONG* cancel) {
    if (const int r = CheckArguments(L"GetOrvelTelvaMaxLog", !folders.empty()))
        return r;
    if (const int r = CheckEnabled(L"GetOrvelTelvaMaxLog"))
        return r;
    std::vector<std::unique_ptr<NRXFolderMaxLogEntry>> entries;
    std::vector<NRXFolderMaxLogEntry*> pointers;
    for (const MaxLogFolderRequest& f : folders) {
        // A name the request's field cannot hold whole is not asked for under another name.
        if (f.strFolder.IsEmpty() || f.strFolder.GetLength() >= NRX_FOLDER_PATH_CHARS) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetOrvelTelvaMaxLog invalid folder(%s)", f.strFolder);
            return kFailed;
        }
        auto entry = std::make_unique<NRXFolderMaxLogEntry>();
        lstrcpynW(entry->szFolderPath, f.strFolder.GetString(), NRX_FOLDER_PATH_CHARS);
        entry->llMaxLogIndex = -1;
        pointers.push_back(entry.get());
        entries.push_back(std::move(entry));
    }
    NRXFolderMaxLogList list{};
    list.unFolderCount = static_cast<uint32_t>(pointers.size());
    list.ppEntries = pointers.data();

    Call call(*this, L"GetOrvelTelvaMaxLog", cancel);
    if (!call.Clone())
        return kFailed;
    bool activated = false;
    auto request = [&] {
        return NRXTelvaOrvelGetMaxLog(call.clone, call.host.GetString(), call.port, pathPrefix.GetString(),
                                      call.Cancel(), &list, &call.status);
    };
    RunTries(
        call, Retry::Standard, 2,
        [&] {
            int parse = request();
            // A node of a cluster forgets the session after its restart: one activation per
            // call, and its repeat costs no try.
            if (!pathPrefix.IsEmpty() && call.status == kStatusAuthFail && !activated) {
                activated = true;
                TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetOrvelTelvaMaxLog NRX_AUTH_FAIL");
                if (ActivateSid(call, pathPrefix))
                    parse = request();
                else
                    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetOrvelTelvaMaxLog TelvaActivateSid failed");
            }
            return parse;
        },
        [&] {
            list.llNotifyIndex = -1;
            list.llGlobalNotifyIndex = -1;
            list.nSyncSignal = -1;
            list.nSlowDownSeconds = 0;
        });
    call.Release();
    int result;
    if (call.parse != 0) {
        if (call.parse == 2 || call.alive == 0)
            result = UnreachableResult();
        else if (call.parse == 12)
            result = SHARE_RESULT_SERVICE_UNAVAILABLE;
        else if (call.status != 0)
            result = call.status;
        else
            result = Cancelled(cancel) ? ERROR_REQUEST_ABORTED : kFailed;
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetOrvelTelvaMaxLog Failed(dwParsingRet=%d)", call.parse);
    } else {
        result = call.status;
    }
    if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetOrvelTelvaMaxLog Failed(dwStatus=%d)", result);
        return result;
    }
    if (list.llGlobalNotifyIndex != -1)
        info.llGlobalNotifyIndex = list.llGlobalNotifyIndex;
    if (list.llNotifyIndex != -1)
        info.llNotifyIndex = list.llNotifyIndex;
    if (list.nSyncSignal != -1)
        info.nSyncSignal = list.nSyncSignal;
    if (list.nSlowDownSeconds > 0)
        info.nSlowDownSeconds = list.nSlowDownSeconds;
    for (size_t i = 0; i < folders.size(); ++i)
        if (entries[i]->llMaxLogIndex != -1)
            folders[i].llMaxLogIndex = entries[i]->llMaxLogIndex;
    return 0;
}

int CShareManager::GetTelvaSyncLog(int, LONGLONG lower, LONGLONG, const CString& syncingFolder,
                                   const CString& subFolder, const CString& pathPrefix, UINT* count,
                                   SyncLogInfo** entries, int* end, int* nasStatus, LONG* cancel) {
    if (const int r = CheckArguments(L"GetTelvaSyncLog", entries && count && *count != 0))
        return r;
    if (const int r = CheckEnabled(L"GetTelvaSyncLog"))
        return r;
    Call call(*this, L"GetTelvaSyncLog", cancel);
    if (!call.Clone())
        return kFailed;
    static_assert(sizeof(UINT) == sizeof(uint32_t) && sizeof(int) == sizeof(int32_t));
    const UINT wanted = *count;
    int localEnd = 0;
    RunTries(
        call, Retry::Standard, 3,
        [&] {
            return NRXTelvaGetSyncLog(call.clone, call.host.GetString(), call.port, pathPrefix.GetString(),
                                      lower, syncingFolder.GetString(), subFolder.GetString(), call.Cancel(),
                                      count, entries, end ? end : &localEnd, &call.status);
        },
        [&] { *count = wanted; });
    call.Release();
    if (nasStatus)
        *nasStatus = call.status;
    if (call.parse == 0) {
        // The caller acts on the NAS's own verdicts (database opening, a locked file, no log).
        if (call.status != 0)
            TELVA_LOG(TELVA_LOG_INFO, L"CShareManager::GetTelvaSyncLog dwNRXStatus=%d", call.status);
        return 0;
    }
    *count = 0;
    const int result = FailureResult(call, kReportCancel);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetTelvaSyncLog Failed(dwParsingRet=%d)", call.parse);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetTelvaSyncLog Failed(dwStatus=%d)(dwNRXStatus=%d)", result,
              call.status);
    return result;
}

int CShareManager::WriteSyncLog(HANDLE engineConnection, const CString& filePath, int action, LONG* cancel) {
    if (!engineConnection) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::WriteSyncLog ERROR_INVALID_PARAMETER");
        return ERROR_NOT_SUPPORTED;
    }
    Call call(*this, L"WriteSyncLog", cancel, engineConnection);
    // Without a clone nothing was written: never reported as written.
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Standard, 3, [&] {
        return NRXWriteSyncLog(call.clone, call.host.GetString(), call.port, call.Cancel(),
                               filePath.GetString(), action, &call.status);
    });
    call.Release();
    if (call.parse == 0 && call.status == 0)
        return 0;
    const int result = FailureResult(call, kReportCancel);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::WriteSyncLog Failed(dwParsingRet=%d)(dwStatus=%d)",
              call.parse, call.status);
    return result;
}

int CShareManager::SetSyncStart(LONG* cancel, int channel) {
    return RunPlain(L"SetSyncStart", cancel, Retry::Single, 1, [&](Call& call) {
        return NRXGetTelvaSyncStart(call.clone, call.host.GetString(), call.port, call.Cancel(), channel,
                                    &call.status);
    });
}

int CShareManager::SetSyncStop(UINT completedFiles, LONG* cancel) {
    return RunPlain(L"SetSyncStop", cancel, Retry::Single, 1, [&](Call& call) {
        return NRXGetTelvaSyncStop(call.clone, call.host.GetString(), call.port,
                                   static_cast<int>(completedFiles), call.Cancel(), &call.status);
    });
}
