// The NAS's sync signal (slow down or stop), the volume and quota figures the main page
// shows with their warnings, and the comparison of two NAS settings records.
#include "TelvaConnection.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "NRXSyncRequests.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <algorithm>

namespace {

// The warning thresholds of the used quota, in percent.
bool CrossesWarning(float before, float after) {
    // Only a rise through a mark counts: 88 to 91 passes the 90 mark, 91 to 94 passes none, and 80
    // to 99.5 passes all three but still yields a single true. A fall never does.
    return (before < 90 && after >= 90) || (before < 95 && after >= 95) || (before < 99 && after >= 99);
}

// A session's wait before each transfer, in ms, at the stored level and seconds.
UINT WaitingTimeFor(BOOL supported, int level, int seconds) {
    // The comparison relies on SYNC_LEVEL_NO_LIMIT ordering below the limiting levels; anything at
    // or under it means no wait.
    if (!supported || level <= SYNC_LEVEL_NO_LIMIT)
        return 0;
    const IApplicationService* app = TelvaGetApp();
    // The stored seconds play no part in a stop. Without an application object the wait is 180000
    // ms, three minutes.
    if (level == SYNC_LEVEL_STOP)
        return app ? app->GetSyncStopPeriodPollingTime() : 180000;
    // The cast turns a negative number into a huge one, so -1 ends up in the capped branch below
    // instead of giving a negative wait.
    const unsigned s = static_cast<unsigned>(seconds);
    // The wait is capped at one minute: 60 seconds gives 60000 ms through the multiplication, and
    // 61 or more gives the same 60000.
    if (s >= 61)
        return 60000;
    if (s >= 1)
        return s * 1000;
    // Reached with zero seconds, a slow-down without a length: the application's polling period is
    // used, or 10 seconds without an application object.
    return app ? app->GetSpeedLimitPeriodPollingTime() : 10000;
}

} // namespace

// Turns the NAS's answer into a level and a number of seconds, compares both with the stored pair,
// and tells the sessions, the tray icon and the user only what changed.
void CTelvaConnection::UpdateSyncSignal(const NRXMaxLogInfo* info) {
    // These defaults also serve a null answer and a NAS without the feature, so either one lifts a
    // limit that was set before.
    int level = SYNC_LEVEL_NO_LIMIT, seconds = 0;
    if (info && m_bSupportCheckSyncSingalNum) {
        // Signal 0 stops and 2 slows down; any other value leaves the no-limit default. The
        // seconds are read for a slow-down alone.
        if (info->nSyncSignal == 0) {
            level = SYNC_LEVEL_STOP;
        } else if (info->nSyncSignal == 2) {
            level = SYNC_LEVEL_SLOW_DOWN;
            seconds = info->nSlowDownSeconds;
        }
    }
    // Both old values are taken once here, because the members are overwritten below while the
    // later steps still compare against the old state.
    const int oldLevel = m_nSyncSignalLevel.load(), oldSeconds = m_nSyncSlowDownSeconds.load();
    if (level == oldLevel && seconds == oldSeconds)
        return;
    if (level != oldLevel)
        TELVA_LOG(TELVA_LOG_ERROR, L"[%s] Sync Signal Change(%s->%s)", m_strServerName,
                  TelvaUtils::GetSyncSpeedModeName(oldLevel), TelvaUtils::GetSyncSpeedModeName(level));
    if (seconds != oldSeconds)
        TELVA_LOG(TELVA_LOG_ERROR, L"[%s] Sync Signal SlowDown Change(Second)(%d->%d)", m_strServerName,
                  oldSeconds, seconds);
    // True on entering or leaving a stop, but not on a switch between no limit and slow-down.
    const bool stopChange = level != oldLevel && (level == SYNC_LEVEL_STOP || oldLevel == SYNC_LEVEL_STOP);
    m_nSyncSlowDownSeconds = level == SYNC_LEVEL_SLOW_DOWN ? seconds : 0;
    // The busy notice goes out on entering the stop, not on each later answer that repeats it.
    if (level == SYNC_LEVEL_STOP && oldLevel != SYNC_LEVEL_STOP && m_pOwner)
        m_pOwner->PostPathNotification(IDS_STATUS_SYSTEM_BUSY);
    // Paused threads run at once when the NAS lets them go.
    if (oldLevel == SYNC_LEVEL_STOP && level != SYNC_LEVEL_STOP)
        ForEachSession([](ISessionService* session) { session->SignalSyncThreads(); });
    m_nSyncSignalLevel = level;
    if (seconds != oldSeconds) {
        // The wait is worked out once and captured by value, so each session gets the same figure.
        // A slow-down of 5 seconds gives 5000 ms.
        const UINT waiting =
            WaitingTimeFor(m_bSupportCheckSyncSingalNum, level, m_nSyncSlowDownSeconds.load());
        ForEachSession([waiting](ISessionService* session) { session->UpdateSyncFileWaitingTime(waiting); });
    }
    // This follows the store of the new level, so whatever reads the level from here on finds the
    // new one.
    if (stopChange) {
        UpdateTrayIcon(1);
        ForEachSession([](ISessionService* session) { session->UpdateSyncLevel(); });
    }
}

// Returns the size the NAS reports for the synced share root, or 0 when there is no such session,
// the open fails or the size cannot be read. A caller cannot tell those cases from an empty
// folder.
LONGLONG CTelvaConnection::HomeFolderSize(LONG* cancel) {
    // The pairs are read without the connection mutex: a pair's state is taken under its
    // own lock, which a pair's admission holds while it visits the connections.
    std::shared_ptr<ISessionService> home;
    // The first matching session wins; the shared pointer keeps it alive while its path record is
    // used below.
    for (const auto& session : SessionSnapshot())
        if (!home && session->IsShareRoot() && session->GetStateValues().IsSyncingPath)
            home = session;
    if (!home)
        return 0;
    const SyncPathInfo* nas = home->GetDestPathInfo();
    if (!nas)
        return 0;
    HANDLE folder = nullptr;
    // A zero result with a null handle is treated as a failure too, so the calls below have a real
    // handle.
    if (NorbOpenFile(nas->szPath, nas->nPathType, GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0,
                     nas->hConnection, TRUE, FALSE, m_strSlaveID, cancel, &folder) != 0 ||
        !folder)
        return 0;
    LONGLONG size = 0;
    // A failed or negative size becomes 0 without returning, so the handle is still closed.
    if (NorbGetFileSize(folder, cancel, &size) != 0 || size < 0)
        size = 0;
    NorbCloseFile(&folder);
    return size;
}

// Asks the NAS for volume and quota figures, derives used and free space from them and passes them
// on through UpdateQuotaInfo. A return of 0 can also mean that another run was under way or that
// the answer was dropped on cancel, so it does not prove fresh figures.
DWORD CTelvaConnection::UpdateVolumeInfo(LONG* cancel, BOOL bFolderList, BOOL bFallback) {
    // After this the pointer can be read without a test; with no flag of the caller's, closing the
    // connection cancels the work.
    if (!cancel)
        cancel = m_bClosing.Cancel();
    Lock();
    // The flag is tested and set under one lock, so two threads cannot both start an update. The
    // later one leaves at once.
    if (m_bVolumeUpdateRunning) {
        Unlock();
        return 0;
    }
    m_bVolumeUpdateRunning = TRUE;
    Unlock();
    // Called once after the running flag is set and once after it is cleared, so the page can show
    // both states. It stays silent after a cancel or when the page shows another connection.
    auto tellMainPage = [&] {
        if (!*cancel && m_pOwner && m_pOwner->GetMainPageConnection() == this)
            PostMainPage(WM_TELVA_QUOTA_REFRESH_STATE, reinterpret_cast<LPARAM>(this));
    };
    tellMainPage();

    // This result stands when the connection is not valid and the NAS is not asked.
    DWORD result = ERROR_INVALID_PARAMETER;
    if (m_bIsValidConnection.load()) {
        NasVolumeInformation answer;
        result = m_pShareManager
                     ? static_cast<DWORD>(m_pShareManager->GetNASVolumeInformation(
                           m_DestPathInfo.hConnection, m_strSlaveID, m_bSupportFolderQuota, answer, cancel))
                     : ERROR_NOT_SUPPORTED;
        if (result == 0 && !*cancel) {
            Lock();
            m_QuotaState.nQuotaEnabled = answer.nQuotaEnabled;
            m_QuotaState.llVolumeFree = answer.llVolumeFree;
            m_QuotaState.llVolumeTotal = answer.llVolumeTotal;
            // Entries are replaced only by a non-empty list with quotas on; otherwise the earlier
            // entries stay beside the new volume figures.
            if (answer.nQuotaEnabled && !answer.entries.empty())
                m_QuotaState.entries = answer.entries;
            m_bQuotaEnabled = answer.nQuotaEnabled != 0;
            Unlock();
            // If the NAS reports more free space than total, used becomes 0 rather than negative.
            LONGLONG used =
                answer.llVolumeTotal >= answer.llVolumeFree ? answer.llVolumeTotal - answer.llVolumeFree : 0;
            LONGLONG free = answer.llVolumeFree;
            const bool builtInAdmin = m_bAdminUser && m_strUserName.CompareNoCase(L"admin") == 0;
            // The quota can replace the volume figures only for a user other than the built-in
            // admin, with exactly one entry of a positive size, on a NAS without folder quotas.
            if (answer.nQuotaEnabled && !builtInAdmin && !m_bSupportFolderQuota &&
                answer.entries.size() == 1 && answer.entries[0].llQuotaSize > 0) {
                const NasQuotaEntry& quota = answer.entries[0];
                // The tighter limit counts. With a quota of 100 GB, 30 GB available and 500 GB
                // free on the volume, free becomes 30 and used 70. With 600 GB available the
                // volume figures stay.
                if (quota.llAvailableSize < answer.llVolumeFree) {
                    free = quota.llAvailableSize;
                    if (quota.llAvailableSize <= quota.llQuotaSize)
                        used = quota.llQuotaSize - quota.llAvailableSize;
                }
            }
            m_llQuotaFree = free;
            m_bQuotaKnown = TRUE;
            // A NAS that reports no volume at all: the home folder's own size stands for the
            // space used.
            if (!m_bSupportFolderQuota && bFallback && used == 0 && !answer.nQuotaEnabled &&
                answer.llVolumeTotal == 0)
                used = HomeFolderSize(cancel);
            m_llQuotaUsed = used;
            // This must come before UpdateQuotaInfo: with folder quotas, GetQuotaUsed and
            // GetQuotaFree read their figures from the syncing-folder list.
            if (bFolderList && m_bSupportFolderQuota)
                UpdateNASSyncingFolderList(cancel, 0, bFallback);
            UpdateQuotaInfo(1);
        }
    }

    // No path returns between setting the flag and this point. An early return added above would
    // leave the flag set and block later updates.
    Lock();
    m_bVolumeUpdateRunning = FALSE;
    Unlock();
    tellMainPage();
    return result;
}

// Works out the used percentage and reacts to it. The percentage is kept in either case; bStore
// decides whether the main page is told now or a differing value is only marked as pending.
void CTelvaConnection::UpdateQuotaInfo(BOOL bStore) {
    const LONGLONG used = GetQuotaUsed(), free = GetQuotaFree();
    float percent;
    // The two guards keep the division from a zero sum: nothing used and nothing free counts as 0
    // percent, any other sum of zero or less as full. Used 70 and free 30 gives 70.
    if (used == 0 && free == 0)
        percent = 0;
    else if (used + free <= 0)
        percent = 100;
    else
        percent = static_cast<float>(static_cast<double>(used) / static_cast<double>(used + free) * 100.0);
    const float old = m_fQuotaPercent.load();
    if (CrossesWarning(old, percent)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::UpdateQuotaInfo Quota warning(%f)(%f)",
                  m_strServerName, static_cast<double>(old), static_cast<double>(percent));
        if (m_pOwner) {
            CString text;
            text.Format(TelvaLoadString(IDS_QUOTA_ALMOST_USED_UP), m_strServerName,
                        static_cast<double>(percent));
            m_pOwner->PostSessionNotification(TelvaLoadString(IDS_STATUS_WARNING), text, 2, 1);
        }
        // The new value is in place before the tray icon is updated.
        if (bStore)
            m_fQuotaPercent = percent;
        // Falling back under 90 refreshes the icon without a notice: 92 to 85 does so, 97 to 92
        // does not.
        UpdateTrayIcon(bStore);
    } else if (old >= 90 && percent < 90) {
        if (bStore)
            m_fQuotaPercent = percent;
        UpdateTrayIcon(bStore);
    }
    if (bStore) {
        m_fQuotaPercent = percent;
        if (m_pOwner && m_pOwner->GetMainPageConnection() == this)
            PostMainPage(WM_TELVA_QUOTA_CHANGED, reinterpret_cast<LPARAM>(this));
        Lock();
        m_bQuotaRefreshPending = FALSE;
        Unlock();
    } else {
        Lock();
        // The comparison must come before the assignment below, which would make both sides equal
        // and leave the change unmarked.
        if (m_fQuotaPercent != percent)
            m_bQuotaRefreshPending = TRUE;
        Unlock();
        m_fQuotaPercent = percent;
    }
}

namespace {

// The quota folder's own figure in the syncing-folder list, or -1 when no entry of it has one.
LONGLONG FolderQuotaFigure(const std::vector<SyncingFolderEntry>& folders, const CString& folder,
                           LONGLONG SyncingFolderEntry::*figure) {
    // Without a folder name there is nothing to look up; -1 sends the caller to the volume figure.
    if (folder.IsEmpty())
        return -1;
    // An entry of the right name whose figure is -1 is passed over, so a later entry of the same
    // name can still supply it. The member pointer lets one search serve both used and free.
    for (const SyncingFolderEntry& entry : folders)
        if (entry.strFolderName.CompareNoCase(folder) == 0 && entry.*figure != -1)
            return entry.*figure;
    return -1;
}

} // namespace

// With folder quotas the quota folder's own figure comes first; the figure UpdateVolumeInfo stored
// is the fallback. Zero is a valid answer, since only -1 means unknown.
LONGLONG CTelvaConnection::GetQuotaUsed() {
    if (m_bSupportFolderQuota) {
        Lock();
        const LONGLONG used =
            FolderQuotaFigure(*SyncingFoldersSnapshot(), m_strQuotaFolder, &SyncingFolderEntry::llUsedSize);
        Unlock();
        if (used != -1)
            return used;
    }
    return m_llQuotaUsed.load();
}

// Mirrors GetQuotaUsed. Each falls back by itself, so used may come from the folder while free
// comes from the volume.
LONGLONG CTelvaConnection::GetQuotaFree() {
    if (m_bSupportFolderQuota) {
        Lock();
        const LONGLONG free =
            FolderQuotaFigure(*SyncingFoldersSnapshot(), m_strQuotaFolder, &SyncingFolderEntry::llFreeSize);
        Unlock();
        if (free != -1)
            return free;
    }
    return m_llQuotaFree.load();
}

UINT CompareNasSettings(const NasSettingInfo* a, const NasSettingInfo* b, UINT mask) {
    // The result holds the bits of the asked settings that differ. With a record absent everything
    // asked for counts as different, the unreported bit included.
    if (!a || !b)
        return mask;
    UINT r = mask & ~static_cast<UINT>(NAS_SETTING_UNREPORTED);
    // A bit is only ever cleared, so a setting outside the mask cannot appear in the result.
    auto clearWhen = [&r](UINT bit, bool equal) {
        if ((r & bit) && equal)
            r &= ~bit;
    };
    // Empty pieces are dropped, so a doubled or trailing tab does not make two filter lists
    // differ.
    auto patterns = [](const CString& text) {
        std::vector<CString> parts, list;
        TelvaUtils::SplitString(text, L'\t', parts);
        for (const CString& part : parts)
            if (!part.IsEmpty())
                list.push_back(part);
        return list;
    };
    if (r & NAS_SETTING_FILE_FILTER) {
        const std::vector<CString> pa = patterns(a->strFileFilterPolicy);
        std::vector<CString> pb = patterns(b->strFileFilterPolicy);
        // Lists of different length differ at once; otherwise each pattern of the first is looked
        // up in the whole second list, not just at the same position.
        bool equal = pa.size() == pb.size();
        for (size_t i = 0; equal && i < pa.size(); ++i)
            equal = TelvaUtils::IsPathRelatedToList(pa[i], &pb, FALSE, FALSE, TRUE, FALSE);
        clearWhen(NAS_SETTING_FILE_FILTER, equal);
    }
    // Each bit stands for one field. With mask 0x0006, equal conflict policies and different sync
    // modes, the result is 0x0004.
    clearWhen(0x0002, a->nConflictPolicy == b->nConflictPolicy);
    clearWhen(0x0004, a->nSyncModeType == b->nSyncModeType);
    clearWhen(0x0008, a->nNasSentEmail == b->nNasSentEmail);
    clearWhen(0x0010, a->strSenderAddress == b->strSenderAddress);
    clearWhen(0x0020, a->strSMTPServer == b->strSMTPServer);
    clearWhen(0x0040, a->nSMTPPort == b->nSMTPPort);
    clearWhen(0x0080, a->nAuthEnable == b->nAuthEnable);
    clearWhen(0x0100, a->strAuthUserName == b->strAuthUserName);
    clearWhen(0x0200, a->strAuthUserPassword == b->strAuthUserPassword);
    clearWhen(0x0400, a->nSecureEnable == b->nSecureEnable);
    clearWhen(0x0800, a->nSecureType == b->nSecureType);
    return r;
}
