// The connection's pulse: one polling thread asks the NAS, in one request per cycle, for
// the highest sync-log index of every folder its sessions registered and keeps the answers
// in the max-log cache, which the sessions' own polling threads read instead of asking the
// NAS themselves. The same reply carries the NAS's notify indexes, which wake the event
// threads, and its sync signal, which slows polling down or stops it.
#include "TelvaConnection.h"

#include "ApplicationService.h"
#include "NRXSyncRequests.h"
#include "TelvaDebugLog.h"

#include "Win32.h"

#include <cstdlib>

int (*CTelvaConnection::s_pfnRand)() = &rand;

namespace {

// Polls answered "service unavailable" that pass without a connection check: a relay
// tunnel's end is let through more of them, as its NAS is slower to come back.
int UnavailableAllowance(int connectType) {
    return IsRelayEnd(connectType) ? 6 : 3;
}

NRXMaxLogInfo FreshMaxLogInfo() {
    NRXMaxLogInfo info{};
    info.llMaxLogIndex = -1;
    info.llNotifyIndex = -1;
    info.llGlobalNotifyIndex = -1;
    info.nSyncSignal = -1;
    info.nSlowDownSeconds = 0;
    return info;
}

MaxLogCacheRecord* FindRecord(std::vector<std::pair<CString, MaxLogCacheRecord>>& cache, const CString& key) {
    for (auto& [name, record] : cache)
        if (name == key)
            return &record;
    return nullptr;
}

std::vector<MaxLogFolderEntry>::iterator FindEntry(MaxLogCacheRecord& record, UINT32 sessionId,
                                                   const CString& folder) {
    auto it = record.entries.begin();
    for (; it != record.entries.end(); ++it)
        if (it->unSessionID == sessionId && it->strFolder.CompareNoCase(folder) == 0)
            break;
    return it;
}

} // namespace

unsigned __stdcall CTelvaConnection::GetMaxLogInfo(void* param) {
    auto* self = static_cast<CTelvaConnection*>(param);
    const int allowance = UnavailableAllowance(self->m_nCurrentAddressType);
    int unavailable = 0;
    // The stop flag as the requests' cancel flag: set with the slot's stop flag by Stop.
    LONG* cancel = self->m_bClosing.Cancel();
    do {
        if (!self->m_bSupportSetNASConfig || self->IsNotReady())
            continue;
        LONGLONG notify = -1, global = -1;
        DWORD result = static_cast<DWORD>(-1);
        self->GetTelvaMaxLog(&notify, &global, &result, cancel);
        if (result == SHARE_RESULT_SERVICE_UNAVAILABLE && unavailable <= allowance) {
            ++unavailable;
            continue;
        }
        unavailable = 0;
        if (result != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::GetMaxLogInfo Get GetTelvaMaxLog failed(%d)) CheckConnection",
                      self->m_strServerName, static_cast<int>(result));
            self->RequestCheckConnection(1);
            continue;
        }
        if (notify > 0) {
            self->m_un64MaxNotifyNumber = notify;
            const LONGLONG processed = self->m_n64ProcessedMaxNotifyLogIdx.load();
            // The NAS's log was reset: the processed index follows it down.
            if (processed != -1 && notify < processed)
                self->UpdateProcessedNotifyLogIndex(notify);
        }
        if (global > 0) {
            // The whole 64-bit index is kept; its low half alone would wrap at 2^32 and make
            // the event thread process the global log again from the start.
            self->m_un64MaxGlobalNotifyNumber = global;
            const LONGLONG processed = self->m_n64ProcessedMaxGlobalNotifyLogIdx.load();
            if (processed != -1 && global < processed)
                self->UpdateProcessedGlobalLogIndex(global);
        }
        const LONGLONG maxGlobal = self->m_un64MaxGlobalNotifyNumber.load();
        const LONGLONG maxNotify = self->m_un64MaxNotifyNumber.load();
        self->Lock();
        HANDLE globalEvent = self->Worker(ConnectionWorker::GlobalEvent).hEvent;
        if (maxGlobal != 0 && maxGlobal != self->m_n64ProcessedMaxGlobalNotifyLogIdx.load() && globalEvent)
            SetEvent(globalEvent);
        HANDLE configEvent = self->Worker(ConnectionWorker::ConfigEvent).hEvent;
        if (((maxNotify != 0 && maxNotify != self->m_n64ProcessedMaxNotifyLogIdx.load()) ||
             self->m_dwSetNASConfigFlags != 0) &&
            configEvent)
            SetEvent(configEvent);
        self->Unlock();
    } while (self->WaitWorkerEvent(ConnectionWorker::Polling, self->GetPollingInterval()));
    return 0;
}

BOOL CTelvaConnection::GetTelvaMaxLog(LONGLONG* notifyIndex, LONGLONG* globalNotifyIndex, DWORD* result,
                                      LONG* cancel) {
    DWORD ignored = 0;
    DWORD& code = result ? *result : ignored;
    code = static_cast<DWORD>(-1);
    const CString key = m_strSlaveID;
    std::vector<MaxLogFolderEntry> entries;
    Lock();
    MaxLogCacheRecord* record = FindRecord(m_MaxLogCache, key);
    if (record)
        entries = record->entries;
    Unlock();
    if (!record)
        return FALSE;

    // Each distinct folder goes once into the request, however many sessions share it.
    std::vector<MaxLogFolderRequest> folders;
    for (const MaxLogFolderEntry& entry : entries) {
        bool listed = false;
        for (const MaxLogFolderRequest& f : folders)
            listed = listed || f.strFolder == entry.strFolder;
        if (!listed)
            folders.push_back({entry.strFolder, -1});
    }
    NRXMaxLogInfo info = FreshMaxLogInfo();
    DWORD requestResult;
    if (!folders.empty())
        requestResult = FetchFolderMaxLogs(key, info, &folders, cancel);
    else if (m_pShareManager)
        requestResult = static_cast<DWORD>(m_pShareManager->GetTelvaMaxLog(info, CString(), key, cancel));
    else
        requestResult = ERROR_NOT_SUPPORTED;
    if (requestResult != 0) {
        code = requestResult;
        return FALSE;
    }
    ApplyMaxLogResult(&info, folders.empty() ? nullptr : &folders, cancel);
    if (notifyIndex)
        *notifyIndex = info.llNotifyIndex;
    if (globalNotifyIndex)
        *globalNotifyIndex = info.llGlobalNotifyIndex;
    UpdateSyncSignal(&info);
    code = 0;
    return TRUE;
}

DWORD CTelvaConnection::FetchFolderMaxLogs(const CString& key, NRXMaxLogInfo& info,
                                           std::vector<MaxLogFolderRequest>* list, LONG* cancel) {
    // Without a sharing manager no request can be sent (sharing is not enabled).
    if (!m_pShareManager)
        return ERROR_NOT_SUPPORTED;
    if (list && m_bSyncCGI)
        return static_cast<DWORD>(m_pShareManager->GetOrvelTelvaMaxLog(key, info, *list, cancel));
    const int result = m_pShareManager->GetTelvaMaxLog(info, CString(), m_strSlaveID, cancel);
    // The old CGI answers for the whole log only: that is one folder's index when the
    // connection has only one.
    if (result == 0 && list && list->size() == 1)
        (*list)[0].llMaxLogIndex = info.llMaxLogIndex;
    return static_cast<DWORD>(result);
}

void CTelvaConnection::ApplyMaxLogResult(const NRXMaxLogInfo* info,
                                         const std::vector<MaxLogFolderRequest>* list, LONG* cancel) {
    if (!m_bSupportSetNASConfig || !info)
        return;
    bool refreshTeamFolders = false;
    Lock();
    if (MaxLogCacheRecord* record = FindRecord(m_MaxLogCache, m_strSlaveID)) {
        record->bValid = 1;
        if (info->nSyncSignal != -1)
            record->nSyncSignal = info->nSyncSignal;
        if (info->nSlowDownSeconds > 0)
            record->nSlowDownSeconds = info->nSlowDownSeconds;
        if (info->llGlobalNotifyIndex != -1 && info->llNotifyIndex != -1) {
            record->llGlobalNotifyIndex = info->llGlobalNotifyIndex;
            record->llNotifyIndex = info->llNotifyIndex;
        }
        if (m_bSyncCGI && list) {
            for (MaxLogFolderEntry& entry : record->entries) {
                for (const MaxLogFolderRequest& f : *list) {
                    if (f.strFolder != entry.strFolder || f.llMaxLogIndex == -1)
                        continue;
                    entry.llMaxLogIndex = f.llMaxLogIndex;
                    // A team folder whose log is empty may have been added or removed: the
                    // home pair looks at its share items again.
                    if (!refreshTeamFolders && f.llMaxLogIndex <= 0 &&
                        entry.strFolder.Left(6).CompareNoCase(L"vtf://") == 0)
                        refreshTeamFolders = true;
                    break;
                }
            }
        }
    }
    Unlock();
    if (refreshTeamFolders)
        if (ISessionService* home = GetFirstFlaggedSession())
            home->UpdateShareItem(cancel, 0);
}

int CTelvaConnection::GetCachedMaxLog(const CString& key, UINT32 sessionId, const CString& folder,
                                      LONGLONG* maxLog, int* syncSignal, int* slowDownSeconds) {
    if (sessionId == 0)
        return 0;
    int valid = 0;
    bool wake = false;
    Lock();
    if (MaxLogCacheRecord* record = FindRecord(m_MaxLogCache, key)) {
        const auto entry = FindEntry(*record, sessionId, folder);
        if (entry != record->entries.end()) {
            if (maxLog)
                *maxLog = entry->llMaxLogIndex;
            if (syncSignal)
                *syncSignal = record->nSyncSignal;
            if (slowDownSeconds)
                *slowDownSeconds = record->nSlowDownSeconds < 0 ? 0 : record->nSlowDownSeconds;
            valid = record->bValid;
            // A folder not known yet is polled at once rather than at the next cycle.
            wake = entry->llMaxLogIndex <= 0;
        }
    }
    HANDLE event = Worker(ConnectionWorker::Polling).hEvent;
    if (wake && event)
        SetEvent(event);
    Unlock();
    return valid;
}

void CTelvaConnection::UpdateMaxLogCacheEntry(const CString& key, UINT32 sessionId, const CString& folder) {
    const bool withEntry = sessionId != 0 && !folder.IsEmpty();
    Lock();
    MaxLogCacheRecord* record = FindRecord(m_MaxLogCache, key);
    if (!record) {
        MaxLogCacheRecord fresh;
        if (withEntry)
            fresh.entries.push_back({folder, sessionId, -1});
        m_MaxLogCache.emplace_back(key, std::move(fresh));
    } else if (withEntry && FindEntry(*record, sessionId, folder) == record->entries.end()) {
        record->entries.push_back({folder, sessionId, -1});
    }
    Unlock();
}

void CTelvaConnection::RemoveMaxLogCacheEntry(const CString& key, UINT32 sessionId, const CString& folder) {
    if (sessionId == 0 || folder.IsEmpty())
        return;
    Lock();
    if (MaxLogCacheRecord* record = FindRecord(m_MaxLogCache, key)) {
        const auto entry = FindEntry(*record, sessionId, folder);
        if (entry != record->entries.end())
            record->entries.erase(entry);
    }
    Unlock();
}

DWORD CTelvaConnection::GetPollingInterval(const CTelvaConnection* connection) {
    const unsigned r = static_cast<unsigned>(s_pfnRand()) & 0x7FFF;
    auto spread = [r](DWORD base, DWORD range) { return base + (range ? r % range : 0); };
    if (!connection)
        return spread(5000, 2500);
    const IApplicationService* app = TelvaGetApp();
    const DWORD period = app ? app->GetPeriodPollingTime() : 5000;
    const int level = connection->m_nSyncSignalLevel.load();
    if (!connection->m_bSupportCheckSyncSingalNum || level == SYNC_LEVEL_NO_LIMIT)
        return spread(period, period / 2);
    if (level == SYNC_LEVEL_STOP) {
        const DWORD stop = app ? app->GetSyncStopPeriodPollingTime() : 180000;
        return spread(stop, stop / 2);
    }
    const unsigned seconds = static_cast<unsigned>(connection->m_nSyncSlowDownSeconds.load());
    if (seconds > 60)
        return spread(60000, 30000);
    if (seconds >= 1)
        return spread(1000 * seconds, 500 * seconds);
    const DWORD slow = app ? app->GetSpeedLimitPeriodPollingTime() : 10000;
    return spread(slow, slow / 2);
}
