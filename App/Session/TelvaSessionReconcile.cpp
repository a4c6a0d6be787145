// One sync-log entry that passed the intake, set against the NAS as it is now. The entry
// says what happened some time ago; the NAS may look different by the time it is read, so
// each path is probed, the action is turned into the one that matches what the NAS shows,
// a rename is applied to the destination cache where the cached entry still matches, the
// pair's filters are applied, the cache is brought up to date and only then download work
// is queued. An entry whose NAS state cannot be read stops the pass below it, so that the
// next pass reads it again.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaSessionSyncLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>
#include <vector>

using namespace sessionpath;

bool CTelvaSession::HeldOnNasSpeltOtherwise(const CString& nasPath, const CString& viewPath, BOOL isDir) {
    CString onDisk;
    if (!isDir || nasPath.IsEmpty() || viewPath.IsEmpty() || !OwnNameSpeltOtherwise(viewPath, onDisk))
        return false;
    const CString parent = ParentOf(nasPath, L'/');
    if (parent.IsEmpty())
        return false;
    BOOL there = FALSE;
    return NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType,
                             parent + L"/" + FileNameOf(onDisk), TRUE, TRUE, m_strSlaveID, &m_bExit,
                             &there) == 0 &&
           there;
}

namespace {

constexpr int kProbeAttempts = 3;
constexpr DWORD kProbeRetryMs = 200;
// A NAS that fails the probe of one entry this many passes in a row is not waited for.
constexpr int kStuckPassesLimit = 10;
// How long an entry waits for a move of the user's that takes its item away.
constexpr ULONGLONG kMoveAwayWaitMs = 60000;
constexpr DWORD kNasStatInfo = 0x180;
constexpr int kShareTo = 7, kAccept = 8, kLeave = 16, kUnshare = 17;

bool IsAnswer(int state) {
    return state == 0 || IsNotFound(state) || state == ERROR_ACCESS_DENIED;
}

// Drops the built mark of a mirror folder and of every folder below it, so that a build
// compares each of them with the NAS again rather than taking its mirror as whole. A folder
// that cannot be listed keeps the marks below it.
void RemoveBuiltMarksBelow(HANDLE cache, const CString& folder, WCHAR separator, int depth = 0) {
    constexpr int kMaxDepth = 64;
    NorbRemoveBuiltFile(cache, folder, 1);
    if (depth >= kMaxDepth)
        return;
    HANDLE handle = nullptr;
    if (NorbOpenFile4(folder, 2, GENERIC_READ, 7, OPEN_EXISTING, 0, cache, TRUE, FALSE, L"", nullptr,
                      &handle) != 0)
        return;
    std::vector<CString> below;
    auto entry = std::make_unique<NorbFileInfo>();
    constexpr DWORD kFields = NORB_INFO_NAME | NORB_INFO_ATTRIBUTES;
    for (int answer = NorbFindFirstFile(handle, kFields, L"*", 0, 0, nullptr, entry.get()); answer == 0;
         answer = NorbFindNextFile(handle, kFields, 0, 0, nullptr, entry.get()))
        if ((entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) && _wcsicmp(entry->szName, L".telva") != 0)
            below.push_back(JoinPath(folder, separator, CString(entry->szName)));
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    for (const CString& sub : below)
        RemoveBuiltMarksBelow(cache, sub, separator, depth + 1);
}

ULONGLONG Ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A local file with the NAS file's size, and its time within 2 seconds.
bool LocalMatches(const NorbFileInfo& local, const NorbFileInfo& nas) {
    if ((local.dwAttributes & FILE_ATTRIBUTE_DIRECTORY) || local.llFileSize != nas.llFileSize)
        return false;
    const LONGLONG here = TelvaUtils::FileTimeToTime(local.ftLastWriteTime);
    const LONGLONG there = TelvaUtils::FileTimeToTime(nas.ftLastWriteTime);
    return (here > there ? here - there : there - here) <= 2;
}

} // namespace

bool CTelvaSession::FolderAboveGone(const CString& nasPath, LONG* pStop) {
    const CString folder = WithoutTrailing(TelvaUtils::GetParentPath(nasPath, L'/'), L'/');
    const CString root = WithoutTrailing(CString(m_DestPathInfo.szPath), L'/');
    // Only a folder below the pair's root: the root's own absence is the root check's.
    if (root.IsEmpty() || folder.GetLength() <= root.GetLength() || !PrefixNoCase(folder, root + L"/"))
        return false;
    BOOL present = TRUE;
    const int asked = NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, folder, TRUE,
                                        TRUE, m_strSlaveID, pStop, &present);
    return asked == 0 && !present;
}

namespace {

// The files the log removed lately that are kept for a later look (NoteNasFileGone).
constexpr size_t kFilesGoneKept = 32;
// The files of a folder's mirror looked at for a file come into it while a full pass reads
// the log, and the most of them with its size and time that the NAS is asked about
// (DropNamesMovedOnFrom): files alike by the hundred, as an archive unpacked there leaves
// them, are not each asked about for each other.
constexpr int kFolderFilesLooked = 256;
constexpr size_t kFolderFilesAlikeTaken = 4;

// Seconds between two times, either way.
LONGLONG SecondsApart(const FILETIME& a, const FILETIME& b) {
    const LONGLONG x = TelvaUtils::FileTimeToTime(a);
    const LONGLONG y = TelvaUtils::FileTimeToTime(b);
    return x > y ? x - y : y - x;
}

} // namespace

void CTelvaSession::NoteNasFileGone(const CString& nasPath, const CString& cachePath) {
    const SyncPathInfo& cache = m_DestCachePathInfo;
    auto cached = std::make_unique<NorbViewFileInfo>();
    BOOL present = FALSE;
    if (cachePath.IsEmpty() ||
        NorbIsPathPresent(cache.hConnection, cache.nPathType, cachePath, FALSE, TRUE, L"", nullptr, &present) !=
            0 ||
        !present ||
        !NorbGetViewFileInfoByPath(cache.hConnection, cache.nPathType, cachePath, NORB_VIEW_TIME | NORB_VIEW_SIZE,
                                   TRUE, cached.get()))
        return;
    NasFileGone gone;
    gone.strName = TelvaUtils::GetLeafName(nasPath, L'/');
    gone.llSize = cached->llFileSize;
    gone.llSeconds = TelvaUtils::FileTimeToTime(cached->ftLastWriteTime);
    if (gone.strName.IsEmpty())
        return;
    Lock();
    m_NasFilesGoneLately.push_back(gone);
    if (m_NasFilesGoneLately.size() > kFilesGoneKept)
        m_NasFilesGoneLately.erase(m_NasFilesGoneLately.begin());
    Unlock();
}

void CTelvaSession::DropNamesMovedOnFrom(const CString& nasPath, const CString& cachePath,
                                         const NorbFileInfo& nas, const CString& cameFrom, BOOL bDuringInit,
                                         LONG* pStop) {
    const SyncPathInfo& cache = m_DestCachePathInfo;
    const CString name = TelvaUtils::GetLeafName(nasPath, L'/');
    const CString folder = WithoutTrailing(TelvaUtils::GetParentPath(nasPath, L'/'), L'/');
    if (cachePath.IsEmpty() || name.IsEmpty() || folder.IsEmpty())
        return;
    std::vector<CString> names;
    const auto add = [&](const CString& other) {
        if (other.IsEmpty() || other.CompareNoCase(name) == 0)
            return;
        for (const CString& known : names)
            if (known.CompareNoCase(other) == 0)
                return;
        names.push_back(other);
    };
    add(TelvaUtils::GetLeafName(cameFrom, L'/'));
    const LONGLONG seconds = TelvaUtils::FileTimeToTime(nas.ftLastWriteTime);
    Lock();
    for (const NasFileGone& gone : m_NasFilesGoneLately)
        if (gone.llSize == nas.llFileSize &&
            (gone.llSeconds > seconds ? gone.llSeconds - seconds : seconds - gone.llSeconds) <= 2)
            add(gone.strName);
    Unlock();
    // The removals are known from this run only: read by the run before, which ended before
    // the file's own entry, the name the file came with is found among the files of its
    // folder's mirror that have its size and time.
    if (bDuringInit)
        for (const CString& other : MirrorFilesAlike(cachePath, nas, pStop))
            add(other);

    for (const CString& other : names) {
        const CString otherNas = folder + L"/" + other;
        const CString otherCache = NasPathInTree(otherNas, cache);
        if (otherCache.IsEmpty() || otherCache.CompareNoCase(cachePath) == 0)
            continue;
        BOOL present = FALSE;
        auto cached = std::make_unique<NorbViewFileInfo>();
        if (NorbIsPathPresent(cache.hConnection, cache.nPathType, otherCache, FALSE, TRUE, L"", nullptr,
                              &present) != 0 ||
            !present ||
            !NorbGetViewFileInfoByPath(cache.hConnection, cache.nPathType, otherCache,
                                       NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, cached.get()) ||
            cached->llFileSize != nas.llFileSize || SecondsApart(cached->ftLastWriteTime, nas.ftLastWriteTime) > 2)
            continue;
        // Only the NAS's own word that the name is gone lets the entry go.
        BOOL held = TRUE;
        if (NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, otherNas, FALSE, TRUE,
                              m_strSlaveID, pStop, &held) != 0 ||
            held)
            continue;
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) the NAS moved on from the name the file came with(%s)(%s)",
                  m_strNasRootPath, otherNas, nasPath);
        BOOL processed = FALSE;
        if (UpdateCache(otherCache, otherNas, nullptr, CString(), CString(), 0, FALSE, FILE_ACTION_REMOVED,
                        bDuringInit, FALSE, pStop, CString(), &processed) != 0)
            continue;
        // The first pass's comparison finds the entry gone; afterwards the removal is queued as
        // the log's own would be, and its job holds the file here to its record.
        if (!bDuringInit)
            AddSyncAction(otherNas, CString(), otherCache, CString(), FALSE, 0, FILE_ACTION_REMOVED, 2,
                          &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr,
                          FALSE, FALSE, -1, CString(), 0);
    }
}

std::vector<CString> CTelvaSession::MirrorFilesAlike(const CString& cachePath, const NorbFileInfo& nas,
                                                     LONG* pStop) {
    const SyncPathInfo& cache = m_DestCachePathInfo;
    const WCHAR sep = SeparatorOf(cache);
    const CString path = WithoutTrailing(cachePath, sep);
    const int cut = path.ReverseFind(sep);
    std::vector<CString> names;
    HANDLE handle = nullptr;
    if (cut <= 0 || NorbOpenFile(path.Left(cut), cache.nPathType, GENERIC_READ, 7, OPEN_EXISTING, 0,
                                 cache.hConnection, TRUE, TRUE, L"", pStop, &handle) != 0)
        return names;
    const CString folder = path.Left(cut), own = path.Mid(cut + 1);
    constexpr DWORD kFields = NORB_INFO_NAME | NORB_INFO_ATTRIBUTES;
    auto entry = std::make_unique<NorbFileInfo>();
    auto record = std::make_unique<NorbViewFileInfo>();
    int looked = 0;
    for (int answer = NorbFindFirstFile(handle, kFields, L"*", 0, 0, pStop, entry.get());
         answer == 0 && looked < kFolderFilesLooked && names.size() < kFolderFilesAlikeTaken &&
         !FlagSet(pStop);
         answer = NorbFindNextFile(handle, kFields, 0, 0, pStop, entry.get())) {
        const CString name(entry->szName);
        if ((entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.IsEmpty() ||
            name.CompareNoCase(own) == 0)
            continue;
        ++looked;
        const CString other = JoinPath(folder, sep, name);
        if (!NorbGetViewFileInfoByPath(cache.hConnection, cache.nPathType, other,
                                       NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, record.get()) ||
            record->llFileSize != nas.llFileSize ||
            SecondsApart(record->ftLastWriteTime, nas.ftLastWriteTime) > 2)
            continue;
        const CString otherNas = TranslateBetween(other, cache, m_DestPathInfo);
        const CString leaf = TelvaUtils::GetLeafName(otherNas, L'/');
        if (!leaf.IsEmpty())
            names.push_back(leaf);
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    return names;
}

LogEntryOutcome CTelvaSession::ReconcileLogEntry(SessionLogCall& call, SyncLogInfo& entry, LONGLONG rowId,
                                                 BOOL bIsDir, BOOL bRebuild) {
    const ULONGLONG logId = entry.unLogID;
    const int rowCode = entry.dwAction;
    const CString path = entry.szFilePath;
    const CString oldPath = entry.szOldFilePath;
    const CString device = entry.szDeviceUID;
    const auto finish = [&](int place) {
        AdvanceProcessedIndex(call, logId);
        DropLogEntry(call, rowId, place);
        return LogEntryOutcome::Next;
    };
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog(Action=%d)(%s)(%s)",
              m_strNasRootPath, rowCode, path, oldPath);

    int action = -1;
    int oldAction = 0;
    BOOL restore = 1;
    BOOL rebuild = bRebuild;
    BOOL oldRebuild = 0;
    switch (rowCode) {
    case 5:
    case 6:
    case 19:
        action = FILE_ACTION_ADDED;
        break;
    case 2:
    case 18:
    case 21:
        action = FILE_ACTION_ADDED;
        rebuild = rebuild || bIsDir;
        break;
    case 3:
        action = FILE_ACTION_REMOVED;
        restore = 0;
        break;
    case 1:
    case 4:
        action = FILE_ACTION_RENAMED_NEW_NAME;
        break;
    default:
        break;
    }
    const bool shareEvent =
        bIsDir && (rowCode == kShareTo || rowCode == kAccept || rowCode == kLeave || rowCode == kUnshare);
    if (action == -1 && !shareEvent)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) Set dwAction=-1(pSyncLogInfo->dwAction=%d)(%s)(%s)",
                  m_strNasRootPath, rowCode, path, oldPath);

    const CString localPath = NasPathInTree(path, m_MonitoredPathInfo);
    // A removed folder this user shares may only have lost its link on the NAS: once the
    // NAS repairs it, the folder is brought back instead.
    if (rowCode == 3 && entry.nIsFolder != 0 && !localPath.IsEmpty() && m_pConnection &&
        m_pConnection->IsMaxLogCacheEnabled() && RepairOwnTeamFolderLink(localPath, call.pStop)) {
        action = FILE_ACTION_ADDED;
        restore = 1;
        rebuild = 1;
    }
    if (shareEvent) {
        if (!m_bHomeFolder || (m_pConnection && m_pConnection->IsMaxLogCacheEnabled()))
            return finish(8);
        bool done = false;
        bool leaveRemoves = false;
        if (!localPath.IsEmpty()) {
            ShareFolderRecord record;
            const int answer =
                TelvaUtils::GetShareFolderInfo(this, path, CString(), &m_DestPathInfo, &record, call.pStop);
            const CString cachePath = m_bUseDestCache ? NasPathInTree(path, m_DestCachePathInfo) : CString();
            if (rowCode == kShareTo || rowCode == kAccept) {
                if (answer != 0) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              rowCode == kShareTo
                                  ? L"CTelvaSession::ProcessLogEvent(%s) GetShareInfoInDB "
                                    L"failed(dwStatus=%d)(dwAction(NRX_SYNC_EVENT_ACTION_SHARE_TO))(%s)"
                                  : L"CTelvaSession::ProcessLogEvent(%s) GetShareInfoInDB "
                                    L"failed(dwStatus=%d)(dwAction(NRX_SYNC_EVENT_ACTION_ACCEPT))(%s)",
                              m_strNasRootPath, answer, path);
                } else {
                    if (!cachePath.IsEmpty()) {
                        const int written = TelvaUtils::WriteShareID(this, cachePath, &m_DestCachePathInfo,
                                                                     record.strShareID, call.pStop);
                        if (written != 0)
                            TELVA_LOG(TELVA_LOG_INFO,
                                      L"CTelvaSession::ProcessLogEvent(%s) WriteShareID(%s)(%s)(dwAction=%d) "
                                      L"failed(dwTemp=%d)",
                                      m_strNasRootPath, cachePath, record.strShareID, rowCode, written);
                    }
                    if (TelvaUtils::WriteLocalShareInfo(this, localPath, record.strShareID, call.pStop) ==
                        0) {
                        if (m_pMainDlg)
                            m_pMainDlg->PostFileNotification(IDS_TEAM_FOLDER_JOINED_TITLE,
                                                             IDS_TEAM_FOLDER_JOINED, localPath,
                                                             TelvaUtils::GetLeafName(localPath, L'\\'), 1, 1);
                        done = true;
                    }
                }
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ProcessLogEvent(%s) GetShareInfoInDB "
                          L"NRX_SYNC_EVENT_ACTION_LEAVE/NRX_SYNC_EVENT_ACTION_UNSHARE(%d(%s))",
                          m_strNasRootPath, rowCode, path);
                const int expected = rowCode == kLeave ? 2 : 13;
                if (answer != expected) {
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::ProcessLogEvent(%s) GetShareInfoInDB "
                              L"failed(dwStatus=%d)(dwAction(NRX_SYNC_EVENT_ACTION_LEAVE))(%s)",
                              m_strNasRootPath, answer, path);
                } else {
                    if (!cachePath.IsEmpty()) {
                        const int deleted =
                            TelvaUtils::DeleteShareIDFile(cachePath, &m_DestCachePathInfo, L"");
                        if (deleted != 0 && !IsNotFound(deleted))
                            TELVA_LOG(TELVA_LOG_INFO,
                                      L"CTelvaSession::ProcessLogEvent(%s) "
                                      L"DeleteShareIDFile(%s)(dwAction=%d) failed(dwTemp=%d)",
                                      m_strNasRootPath, cachePath, rowCode, deleted);
                    }
                    if (TelvaUtils::DeleteLocalShareInfo(this, localPath) == 0) {
                        done = true;
                        if (rowCode == kLeave) {
                            action = FILE_ACTION_REMOVED;
                            restore = 0;
                            rebuild = 0;
                            leaveRemoves = true;
                        }
                        if (localPath.CompareNoCase(GetLocalSyncPath()) == 0) {
                            TELVA_LOG(TELVA_LOG_INFO,
                                      L"CTelvaSession::ProcessLogEvent(%s) WriteLocalInitFile(%s)(%d)",
                                      m_strNasRootPath, localPath, m_bUseSpaceSaving.Get());
                            const bool win11 = TelvaUtils::IsWin11();
                            TelvaUtils::SetFolderIcon(
                                localPath,
                                m_bUseSpaceSaving ? (win11 ? L"TelvaFolder_space_saving_mode_win11.ico"
                                                           : L"TelvaFolder_space_saving_mode.ico")
                                                  : (win11 ? L"TelvaFolder_win11.ico" : L"TelvaFolder.ico"),
                                0);
                        }
                        TelvaUtils::NotifyShellChange(TelvaUtils::GetParentPath(localPath, L'\\'));
                    }
                }
            }
        }
        if (!done && !call.bDuringInit)
            AddScanAction(path, TRUE, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                          &m_MonitoredPathInfo, m_bUseDestCache ? &m_DestCachePathInfo : nullptr, nullptr,
                          FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, 0);
        if (!leaveRemoves)
            return finish(8);
    }
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::ProcessLogEvent(%s) "
              L"GetTelvaSyncLog(AddSyncAction)(NRXdwAction=%d)(dwAction=%d)(%s)(%s)",
              m_strNasRootPath, rowCode, action, path, oldPath);

    // A pair below a share folder learns its privilege once its folder answers.
    if (!m_strShareSubPath.IsEmpty()) {
        if (m_nPrivilege == -1) {
            HANDLE folder = nullptr;
            const int opened =
                NorbOpenFile(m_DestPathInfo.szPath, m_DestPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0,
                             m_DestPathInfo.hConnection, TRUE, TRUE, m_strSlaveID, call.pStop, &folder);
            NorbCloseFile(&folder);
            if (opened == 0) {
                const int privilege = GetNRXPrivilege(call.pStop, TRUE);
                if (privilege != m_nPrivilege)
                    UpdatePrivilege(privilege);
            }
        } else if (rowCode == 3 && path.CompareNoCase(m_DestPathInfo.szPath) == 0) {
            m_bCheckRootFolder = 1;
        }
    }

    const CString cachePath = m_bUseDestCache ? NasPathInTree(path, m_DestCachePathInfo) : CString();
    if (cachePath.IsEmpty()) {
        // A pair without a cache tree queues the entry's action as it stands.
        if (action == FILE_ACTION_ADDED || action == FILE_ACTION_REMOVED ||
            action == FILE_ACTION_RENAMED_NEW_NAME)
            AddSyncAction(path, oldPath, CString(), CString(), bIsDir, restore, static_cast<DWORD>(action), 2,
                          &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, nullptr, nullptr, rebuild,
                          FALSE, -1, CString(), 0);
        WakeScanningThread();
        return finish(8);
    }
    const CString oldCachePath = oldPath.IsEmpty() ? CString() : NasPathInTree(oldPath, m_DestCachePathInfo);
    const SyncPathInfo& cache = m_DestCachePathInfo;

    // 3. What the NAS shows of each path now.
    // The records are large (three long paths each), so the old path's is made only for an
    // entry that has one.
    auto nasInfo = std::make_unique<NorbFileInfo>();
    std::unique_ptr<NorbFileInfo> oldNasInfo = oldPath.IsEmpty() ? nullptr : std::make_unique<NorbFileInfo>();
    // `asked` tells whether the state is the NAS's: a probe that the stop test cut short
    // before its first attempt asked nothing.
    const auto probe = [&](const CString& nasPath, NorbFileInfo* info, LPCWSTR failText, bool& asked) {
        int state = -1;
        asked = false;
        for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
            if ((call.pStop && *call.pStop) || CheckStopAction(FALSE))
                break;
            asked = true;
            HANDLE file = nullptr;
            state = NorbOpenFile3(nasPath, m_DestPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0,
                                  m_DestPathInfo.hConnection, bIsDir, kNasStatInfo, TRUE, m_strSlaveID, 1, 0,
                                  call.pStop, info, &file);
            NorbCloseFile(&file);
            if (IsAnswer(state))
                break;
            TELVA_LOG(TELVA_LOG_ERROR, failText, m_strNasRootPath, state, nasPath);
            Sleep(kProbeRetryMs);
        }
        return state;
    };
    const auto known = [](int exist, LONGLONG size, const FILETIME& time) {
        return exist != -1 && size != -1 && Ticks(time) != 0;
    };
    // Whether the mirror is known not to hold `p` (a folder, or an item of the entry's kind).
    const auto mirrorLacks = [&](const CString& p, BOOL folder) {
        BOOL present = TRUE;
        return !p.IsEmpty() &&
               NorbIsPathPresent(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, p, folder,
                                 TRUE, L"", nullptr, &present) == 0 &&
               !present;
    };
    // An item made, as the entry tells, in a place the mirror does not hold (a folder's own, a
    // file's folder): another device's, or the pair's own read after a later change of the
    // pair's own took it away (the mirror follows each as it goes up). Whether the NAS still
    // holds it is asked. Taken from the entry, the folder went back into the mirror after the
    // pair's own rename had moved it on there; the rename's entry then found the mirror at both
    // places and was taken for the NAS's folder made at the new name, which came down here
    // again while the user's removal of it waited for a job in it.
    const auto madeWhereMirrorHasNoFolder = [&] {
        if (action != FILE_ACTION_ADDED || entry.nExist != 1 || call.bDuringInit)
            return false;
        const WCHAR sep = SeparatorOf(m_DestCachePathInfo);
        return mirrorLacks(
            bIsDir ? cachePath : WithoutTrailing(TelvaUtils::GetParentPath(cachePath, sep), sep), TRUE);
    };
    // A move, as the entry tells, whose two places the mirror holds neither of: the pair's own
    // read after a later move of the pair's own took the item on from its new place (the
    // mirror follows each as it goes up), or another device's. Whether the NAS still holds the
    // new place is asked. Taken from the entry, an inner folder's move read after the outer
    // folder's went back into the mirror under the outer folder's old name, which came back
    // here empty beside the user's rename.
    const auto movedWhereMirrorHasNeither = [&] {
        return action == FILE_ACTION_RENAMED_NEW_NAME && entry.nExist == 1 &&
               mirrorLacks(cachePath, bIsDir) && mirrorLacks(oldCachePath, bIsDir);
    };
    // A removal whose item is here is looked at on the NAS as well: the entry may be read after
    // the pair put the item there again (the user's new files in a folder another device removed
    // went up and made it again). Taken as it said, the folder's removal took from here the
    // user's files that had gone up, and they stayed on the NAS alone. An item gone from here
    // needs no look: the entry can only clean up after it.
    const auto removedButHere = [&] {
        if (rowCode != 3 || entry.nExist != 0 || localPath.IsEmpty())
            return false;
        BOOL here = FALSE;
        return NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, localPath,
                                 bIsDir, FALSE, L"", nullptr, &here) == 0 &&
               here;
    };
    int state = -1;
    bool asked = false, oldAsked = false;
    const bool factsTold = known(entry.nExist, entry.llSize, entry.ftMTime) &&
                           !(entry.nExist == 1 && rowCode == 3) && !madeWhereMirrorHasNoFolder() &&
                           !movedWhereMirrorHasNeither();
    const bool lookedPastFacts = factsTold && removedButHere();
    const auto takeTheFacts = [&] {
        state = entry.nExist == 0 ? ERROR_FILE_NOT_FOUND : 0;
        nasInfo->llFileSize = entry.llSize;
        nasInfo->ftLastWriteTime = entry.ftMTime;
    };
    if (factsTold && !lookedPastFacts) {
        takeTheFacts();
    } else {
        state = probe(path, nasInfo.get(),
                      L"CTelvaSession::ProcessLogEvent(%s) NorbOpenFile failed(%d)(strPath=%s),retry", asked);
    }
    int oldState = 0;
    if (!oldPath.IsEmpty()) {
        if (known(entry.nOldExist, entry.llOldSize, entry.ftOldMTime)) {
            oldState = entry.nOldExist == 0 ? ERROR_FILE_NOT_FOUND : 0;
            oldNasInfo->llFileSize = entry.llOldSize;
            oldNasInfo->ftLastWriteTime = entry.ftOldMTime;
        } else {
            oldState =
                probe(oldPath, oldNasInfo.get(),
                      L"CTelvaSession::ProcessLogEvent(%s) NorbOpenFile failed(%d)(strOldPath=%s), retry",
                      oldAsked);
        }
    }
    if (!IsAnswer(state) || !IsAnswer(oldState)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog dwTemp(%d)(%s),dwOldTemp(%d)(%s)",
                  m_strNasRootPath, state, path, oldState, oldPath);
        // Only a NAS that was asked and failed counts against the entry: a pass that the
        // stop test held back (a sub-folder pair that has not learnt its privilege yet) tried
        // nothing, and the entry waits for the next pass as it is.
        if (!(!IsAnswer(state) && asked) && !(!IsAnswer(oldState) && oldAsked)) {
            if (logId != 0)
                *call.pMaxLog = logId - 1;
            return LogEntryOutcome::Stop;
        }
        m_nProbeStuckPasses = m_ullProbeStuckLogId == logId ? m_nProbeStuckPasses + 1 : 1;
        m_ullProbeStuckLogId = logId;
        if (m_nProbeStuckPasses < kStuckPassesLimit) {
            if (logId != 0)
                *call.pMaxLog = logId - 1;
            return LogEntryOutcome::Stop;
        }
        m_nProbeStuckPasses = 0;
        m_ullProbeStuckLogId = 0;
        if (lookedPastFacts && !IsAnswer(state) && IsAnswer(oldState)) {
            // The look was only asked past what the entry tells: with no answer, the entry
            // is taken as it says (the removal here still keeps what the NAS is seen to hold).
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessLogEvent(%s) NAS probe keeps failing, taken as told(%s)(unLogID=%lld)",
                      m_strNasRootPath, path, logId);
            takeTheFacts();
        } else {
            // The NAS will not answer for this entry: the folder's next cache build repairs
            // what it changed, and the log goes on past it.
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessLogEvent(%s) NAS probe keeps failing, skipped(%s)(unLogID=%lld)",
                      m_strNasRootPath, path, logId);
            const WCHAR sep = cache.wPathSymbol ? cache.wPathSymbol : L'\\';
            NorbRemoveBuiltFile(cache.hConnection, bIsDir ? cachePath : TelvaUtils::GetParentPath(cachePath, sep),
                                1);
            return finish(8);
        }
    }
    if (m_ullProbeStuckLogId == logId) {
        m_nProbeStuckPasses = 0;
        m_ullProbeStuckLogId = 0;
    }

    const CString viewPath = [&] {
        const CString view = NasPathInTree(path, m_ViewPathInfo);
        return view.IsEmpty() || bIsDir ? view : view + L".file";
    }();
    const auto dropView = [&](const CString& view) {
        if (view.IsEmpty())
            return;
        BOOL present = FALSE;
        if (NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, view, bIsDir, FALSE, L"",
                              nullptr, &present) == 0 &&
            present)
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, view, TRUE, L"", nullptr);
        ClearViewMarks(&m_ViewPathInfo, view, bIsDir);
    };
    const auto cachePresent = [&](const CString& p) {
        BOOL present = FALSE;
        return !p.IsEmpty() &&
               NorbIsPathPresent(cache.hConnection, cache.nPathType, p, bIsDir, TRUE, L"", nullptr,
                                 &present) == 0 &&
               present;
    };
    // Whether the item is here and whether the view holds its record, each under this very
    // spelling or any (`exact`): false unless both were asked and answered.
    const auto lookHere = [&](const CString& local, const CString& view, BOOL localExact, BOOL viewExact,
                              BOOL& here, BOOL& viewed) {
        here = viewed = FALSE;
        return !local.IsEmpty() && !view.IsEmpty() &&
               NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, local,
                                 bIsDir, localExact, L"", nullptr, &here) == 0 &&
               NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, view, bIsDir, viewExact,
                                 L"", nullptr, &viewed) == 0;
    };
    // The item is here under this very spelling, and so is the view's record of it: the pair
    // synced it, and nothing here has removed or renamed it since.
    const auto inStepHere = [&](const CString& local, const CString& view) {
        BOOL here = FALSE, viewed = FALSE;
        return lookHere(local, view, TRUE, TRUE, here, viewed) && here && viewed;
    };
    // The item is gone from here, under any spelling, while the view's record of it is still
    // here: the user removed it, and the removal has not reached the NAS yet.
    const auto removedHereWithItsRecord = [&](const CString& local, const CString& view) {
        BOOL here = TRUE, viewed = FALSE;
        return lookHere(local, view, FALSE, TRUE, here, viewed) && !here && viewed;
    };
    // Neither the item nor the view's record of it is here, under any spelling (both asked
    // and answered).
    const auto nowhereHere = [&](const CString& local, const CString& view) {
        BOOL here = TRUE, viewed = TRUE;
        return lookHere(local, view, FALSE, FALSE, here, viewed) && !here && !viewed;
    };
    // The NAS names the device whose session made a change by its local user UID; one made
    // behind the NAS's sessions (its own file monitor's) names none. Either is not this PC's.
    // Without a UID of this PC's own, neither is known.
    const auto changedByThisPcIs = [&](bool thisPc) {
        const CString own = m_pConnection ? m_pConnection->GetLocalUserUID() : CString();
        return !own.IsEmpty() && (own.CompareNoCase(device) == 0) == thisPc;
    };
    const auto changedByAnotherDevice = [&] { return changedByThisPcIs(false); };
    // The NAS names this PC's session as the one that made the change.
    const auto changedByThisPc = [&] { return changedByThisPcIs(true); };

    // A folder the NAS holds at a place whose synced items went since (removed there, or moved
    // away with the folder they were in) and made again: its records here stay, and the folder
    // here is compared with them and with the NAS as it is now. What is here as it was synced
    // and gone from the NAS goes from here, what the NAS made anew comes down, and what the user
    // changed or made here since goes up. Taken for an addition alone, the old items stayed here
    // in step with nothing, and a file made anew under an old name kept its old bytes here. So
    // it is at a start (the log read before the first comparison): with the records dropped and
    // the old items in the mirror, that comparison found them in step, and a folder another
    // device moved on while the program was down stayed here at its old place, its files in it.
    // The start's comparison looks at the folder then; no look of its own is asked.
    const auto compareFolderThereAgain = [&](const CString& nasPath, const CString& local,
                                             const CString& view, const CString& cached, LPCWSTR text) {
        BOOL localPresent = FALSE;
        if (!bIsDir || local.IsEmpty() || view.IsEmpty() ||
            IsArchiveFilter(nasPath, &m_DestPathInfo, FALSE) ||
            (m_pConnection &&
             m_pConnection->IsFilterPath(this, nasPath, &m_DestPathInfo, TRUE, nullptr, nullptr)) ||
            NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, local, TRUE,
                              FALSE, L"", nullptr, &localPresent) != 0 ||
            !localPresent)
            return false;
        TELVA_LOG(TELVA_LOG_INFO, text, m_strNasRootPath, nasPath);
        // The records here may be those of a folder of the pair's own moved out, which the
        // rename above brought back after the move (an upload's retry made the place again on
        // the NAS): nothing below is in step, and the comparison took the folder's files for
        // ones the NAS had removed. They go, so that a file on both sides is compared and one
        // here only goes up.
        if (TakeMovedOutPlace(local))
            DropRecordsBelowNewFolder(view, local);
        // The mirror below the folder still holds the old folder's items, and the comparison
        // would take them for the NAS's: it goes, and the folder's build makes it again from
        // the NAS.
        if (cachePresent(cached))
            NorbDeleteFileByPath(cache.hConnection, cached, TRUE, L"", nullptr);
        if (!call.bDuringInit)
            AddRescan(local, TRUE, m_MonitoredPathInfo.hConnection, 0);
        return true;
    };

    // A folder gone from here, with its records still here, and the NAS holding just what they
    // hold: the user removed it here since the pair synced it, and the removal has not reached
    // the NAS yet (or a move of the user's takes it away). What the NAS holds there is what the
    // user removed, and an entry that finds it there (the entry of a rename of it, read after
    // it was renamed back) brings nothing down: taken for the NAS's addition, the folder came
    // down again over the removal and stood on both sides. A NAS folder holding anything else
    // (another device's change since) comes down as ever, and what it holds newer with it.
    const auto removedHereAsSynced = [&](const CString& nasPath) {
        if (!bIsDir || call.bDuringInit)
            return false;
        const CString local = NasPathInTree(nasPath, m_MonitoredPathInfo);
        const CString view = NasPathInTree(nasPath, m_ViewPathInfo);
        BOOL here = TRUE, viewed = FALSE;
        if (local.IsEmpty() || view.IsEmpty() ||
            NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, local, TRUE,
                              FALSE, L"", nullptr, &here) != 0 ||
            here ||
            NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, view, TRUE, TRUE, L"",
                              nullptr, &viewed) != 0 ||
            !viewed)
            return false;
        bool same = false;
        if (HoldsWhatItsRecordsHold(m_DestPathInfo, nasPath, m_ViewPathInfo.hConnection, view, m_strSlaveID,
                                    call.pStop, &same, false) != 0 ||
            !same)
            return false;
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog(OriAction=FILE_ACTION_RENAMED_NEW_NAME) "
            L"the folder there is the one removed here, not brought down(%s)",
            m_strNasRootPath, nasPath);
        return true;
    };

    // The file here (at the entry's place unless told), its size and time; null when it cannot
    // be read.
    const auto readLocalFile = [&](const CString& at = CString()) -> std::unique_ptr<NorbFileInfo> {
        const CString& place = at.IsEmpty() ? localPath : at;
        if (place.IsEmpty())
            return nullptr;
        auto local = std::make_unique<NorbFileInfo>();
        HANDLE file = nullptr;
        if (NorbOpenFile3(place, m_MonitoredPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0,
                          m_MonitoredPathInfo.hConnection, FALSE, kNasStatInfo, TRUE, L"", 1, 0, call.pStop,
                          local.get(), &file) != 0)
            return nullptr;
        NorbCloseFile(&file);
        return local;
    };
    const auto localIsNasCopy = [&](const NorbFileInfo* local) {
        return local && LocalMatches(*local, *nasInfo);
    };
    // The file here is as its view record (the entry's unless told) says: the record is written
    // from the file as the disk holds it, so only its very size and time count.
    const auto localAsRecorded = [&](const NorbFileInfo* local, const CString& at = CString()) {
        const CString& view = at.IsEmpty() ? viewPath : at;
        auto record = std::make_unique<NorbViewFileInfo>();
        return local && !(local->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) && !view.IsEmpty() &&
               NorbGetViewFileInfoByPath(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, view,
                                         NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, record.get()) &&
               local->llFileSize == record->llFileSize &&
               Ticks(local->ftLastWriteTime) == Ticks(record->ftLastWriteTime);
    };

    // An addition or change at a place that a move of the user's, queued here or under way,
    // takes the item away from: logged before the move and read late (put aside while a cache
    // build ran), the entry finds the item still there on the NAS only because the move has
    // not reached it yet. Carried, it made the item here again at its old place, and the look
    // at that folder, its records still there, took what the move carries for removed here
    // and removed it from the NAS. The entry waits for the move, a minute at most: made, the
    // move has carried the item and the entry finds it gone; a move that fails for good
    // leaves the NAS's item to come down, and the full pass that follows compares both sides.
    if (action == FILE_ACTION_ADDED && state == 0 && !call.bDuringInit && !localPath.IsEmpty()) {
        if (IsLocalMoveTakingAway(path, localPath)) {
            const ULONGLONG now = GetTickCount64();
            if (m_ullMoveAwayWaitLogId != logId) {
                m_ullMoveAwayWaitLogId = logId;
                m_ullMoveAwayWaitSince = now;
            }
            if (now - m_ullMoveAwayWaitSince < kMoveAwayWaitMs) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::ProcessLogEvent(%s) "
                          L"GetTelvaSyncLog(dwAction=FILE_ACTION_ADDED) waits for a move away(%s)(%s)",
                          m_strNasRootPath, path, localPath);
                // Read afresh, the entry is where the next read begins; put aside, it stays at
                // the head of the wait list, below the processed index.
                if (logId != 0 && static_cast<LONGLONG>(logId) > *call.pProcessed)
                    *call.pMaxLog = logId - 1;
                return LogEntryOutcome::Stop;
            }
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessLogEvent(%s) "
                      L"GetTelvaSyncLog(dwAction=FILE_ACTION_ADDED) the move away is not done, goes on(%s)",
                      m_strNasRootPath, path);
        }
        if (m_ullMoveAwayWaitLogId == logId) {
            m_ullMoveAwayWaitLogId = 0;
            m_ullMoveAwayWaitSince = 0;
        }
    }

    // The pair's own addition, read while the NAS still holds the item and the user has removed
    // it here since (its view record still here: the removal has not reached the NAS yet, or a
    // move of the user's is taking it away). The item went up as the user made it, and the
    // user's later change carries it on: the entry has nothing to bring here. Carried as an
    // addition, it made the folder here again just before the removal went up, and the folder
    // stayed here alone for good.
    if (action == FILE_ACTION_ADDED && state == 0 && !call.bDuringInit && changedByThisPc() &&
        removedHereWithItsRecord(localPath, viewPath)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog(dwAction=FILE_ACTION_ADDED) the pair's own "
                  L"addition, removed here since, not brought here(%s)",
                  m_strNasRootPath, path);
        return finish(8);
    }

    // A file gone from the NAS: its name, size and time are kept a while, for a file that
    // turns up elsewhere with them (DropNamesMovedOnFrom).
    if (!bIsDir && IsNotFound(state) && (action == FILE_ACTION_REMOVED || action == FILE_ACTION_ADDED))
        NoteNasFileGone(path, cachePath);

    // 4. Actions that the NAS no longer bears out.
    if (action == FILE_ACTION_ADDED && IsNotFound(state) && FolderAboveGone(path, call.pStop)) {
        // Made, and gone with the folder it was made in: that folder was moved or removed
        // since, and the NAS's own entry for it tells which. Taken for a removal here, the
        // local copy went, and a move of the folder then carried it nowhere: the NAS kept the
        // file at the folder's new place, the PC had it nowhere, and no record was left to
        // bring it down. The folder's entry carries it as it carries the rest of the folder.
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog(dwAction=FILE_ACTION_ADDED) "
                  L"the folder above is gone, left to its own entry(%s)",
                  m_strNasRootPath, path);
        return finish(8);
    }
    if (action == FILE_ACTION_ADDED) {
        if (IsNotFound(state)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) "
                      L"GetTelvaSyncLog(ActionNotMatch)(dwAction=FILE_ACTION_ADDED)(dwUpdatedAction=FILE_"
                      L"ACTION_REMOVED)(%s)(%s)",
                      m_strNasRootPath, path, oldPath);
            action = FILE_ACTION_REMOVED;
            restore = 0;
            rebuild = 0;
        } else if (state == ERROR_ACCESS_DENIED) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) "
                      L"GetTelvaSyncLog(ActionNotMatch)(dwAction=FILE_ACTION_ADDED)(dwUpdatedAction=FILE_"
                      L"ACTION_UNKNOWN)(%d)(%s)(%s)",
                      m_strNasRootPath, state, path, oldPath);
            action = -1;
        }
    } else if (action == FILE_ACTION_REMOVED) {
        if (state == 0) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) "
                      L"GetTelvaSyncLog(ActionNotMatch)(dwAction=FILE_ACTION_REMOVED)(dwUpdatedAction=FILE_"
                      L"ACTION_ADDED)(%d)(%s)(%s)",
                      m_strNasRootPath, state, path, oldPath);
            action = FILE_ACTION_ADDED;
            restore = 1;
            rebuild = rebuild || bIsDir;
            if (compareFolderThereAgain(path, localPath, viewPath, cachePath,
                                        L"CTelvaSession::ProcessLogEvent(%s) "
                                        L"GetTelvaSyncLog(dwAction=FILE_ACTION_REMOVED) the folder is "
                                        L"there again(%s)")) {
                // Its records stay for the comparison.
            } else if (const auto local = bIsDir ? nullptr : readLocalFile(); localIsNasCopy(local.get())) {
                // The file here is the one the NAS holds now: it went up after the NAS removed
                // it (the user's edit, carried as a new file). The view's record of it stands;
                // dropped, the file stayed here in step with nothing to tell it from one the
                // user made, and a later removal of its folder on the NAS left it here and sent
                // the folder up again.
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::ProcessLogEvent(%s) "
                          L"GetTelvaSyncLog(dwAction=FILE_ACTION_REMOVED) the file here is the NAS's(%s)",
                          m_strNasRootPath, path);
            } else if (localAsRecorded(local.get())) {
                // The file here is the pair's old copy, as last synced, and the NAS holds other
                // bytes under its name: another device removed it and made it anew. The record
                // stands, and the new file comes down over the old copy as any change of the
                // NAS's does (the download first checks that the file here is still as
                // recorded). With the record dropped, the download met a file it did not know
                // and held both as a conflict the user never made, the sides apart.
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::ProcessLogEvent(%s) "
                          L"GetTelvaSyncLog(dwAction=FILE_ACTION_REMOVED) the file here is the old copy(%s)",
                          m_strNasRootPath, path);
            } else {
                // The download must not be taken for a local deletion.
                if (!viewPath.IsEmpty())
                    NorbDeleteFileByPath(m_ViewPathInfo.hConnection, viewPath, TRUE, L"", nullptr);
                UpdateView(&m_ViewPathInfo, viewPath, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED,
                           bIsDir);
            }
        } else if (state == ERROR_ACCESS_DENIED) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) "
                      L"GetTelvaSyncLog(ActionNotMatch)(dwAction=FILE_ACTION_REMOVED)(dwUpdatedAction=FILE_"
                      L"ACTION_UNKNOWN)(%d)(%s)(%s)",
                      m_strNasRootPath, state, path, oldPath);
            action = -1;
        } else {
            // A rename job under way may be putting the item at its local path right now (the
            // NAS moved its folder, and then removed it from the folder's new place): its
            // absence says nothing yet, and the records it is about to carry along must not go.
            // The entry waits for the next pass; the look and the drop hold the session mutex,
            // under which a rename job notes itself before it moves anything. A move of the
            // folder above read before the entry and still queued counts as well: it has not
            // brought the item here yet, and the removal taken for one on both sides then
            // dropped the item's records, so that a new spelling of its name the NAS logged
            // next met the moved file and was taken for it, and stayed on the NAS alone.
            Lock();
            if (IsNasRenameQueued(path, true) || IsMovingIntoLocal(localPath)) {
                // Until the entry is through, the move's own report here must not take the
                // item's absence from the NAS for a lack and send it up again.
                const auto noted = std::find_if(m_NasRemovalsAwaitingMove.begin(), m_NasRemovalsAwaitingMove.end(),
                                                [&](const auto& removal) { return removal.second == logId; });
                if (noted == m_NasRemovalsAwaitingMove.end())
                    m_NasRemovalsAwaitingMove.emplace_back(localPath, logId);
                Unlock();
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::ProcessLogEvent(%s) "
                          L"GetTelvaSyncLog(dwAction=FILE_ACTION_REMOVED) waits for a move(%s)",
                          m_strNasRootPath, path);
                if (logId != 0)
                    *call.pMaxLog = logId - 1;
                return LogEntryOutcome::Stop;
            }
            BOOL localPresent = FALSE;
            const int asked =
                NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, localPath,
                                  bIsDir, FALSE, L"", nullptr, &localPresent);
            if (asked == 0 && !localPresent && HeldOnNasSpeltOtherwise(path, viewPath, bIsDir)) {
                // The records are the other folder's, which the NAS still holds: they stay.
                NoteRemovalFoundGone(localPath);
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::ProcessLogEvent(%s) "
                          L"GetTelvaSyncLog(ActionNotMatch)(dwAction=FILE_ACTION_REMOVED) records kept(%s)",
                          m_strNasRootPath, path);
                Unlock();
                return finish(8);
            }
            if (asked == 0 && !localPresent) {
                // Gone on both sides: only the pair's own records of it go.
                NoteRemovalFoundGone(localPath);
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::ProcessLogEvent(%s) "
                          L"GetTelvaSyncLog(ActionNotMatch)(dwAction=FILE_ACTION_REMOVED) Ignore(%s)",
                          m_strNasRootPath, path);
                if (cachePresent(cachePath)) {
                    TELVA_LOG(
                        TELVA_LOG_INFO,
                        L"CTelvaSession::ProcessLogEvent(%s) "
                        L"GetTelvaSyncLog(ActionNotMatch)(dwAction=FILE_ACTION_REMOVED) delete cache(%s)(%s)",
                        m_strNasRootPath, path, cachePath);
                    NorbDeleteFileByPath(cache.hConnection, cachePath, TRUE, L"", nullptr);
                }
                dropView(viewPath);
                Unlock();
                return finish(8);
            }
            Unlock();
        }
    }

    // 5. Renames: a clean one moves the cache entry while it still matches the NAS file.
    BOOL cacheUpdated = 0, oldCacheUpdated = 0, handledByCache = 0;
    bool cacheMoved = false;
    bool asAddition = false;
    // The cache did not take the move (an entry it holds at the new place refuses it).
    bool moveRefused = false;
    // The pair's own rename moved the item here and the view's record of it; a cache build
    // that listed the folder after the NAS's own rename leaves the cache as that does, but the
    // item still here under the old name, with its record, for the entry to carry. A rename
    // in letter case only finds nothing left under the old spelling.
    const auto oldInStepHere = [&] {
        CString viewOld = NasPathInTree(oldPath, m_ViewPathInfo);
        if (!viewOld.IsEmpty() && !bIsDir)
            viewOld += L".file";
        return inStepHere(NasPathInTree(oldPath, m_MonitoredPathInfo), viewOld);
    };
    // A record of the NAS's size and time, the time within two seconds.
    const auto asOnNas = [&](const NorbViewFileInfo& record) {
        const LONGLONG nasSeconds = TelvaUtils::FileTimeToTime(nasInfo->ftLastWriteTime);
        const LONGLONG seconds = TelvaUtils::FileTimeToTime(record.ftLastWriteTime);
        return record.llFileSize == nasInfo->llFileSize &&
               (nasSeconds > seconds ? nasSeconds - seconds : seconds - nasSeconds) <= 2;
    };
    // The old path is gone from the cache, and the cache holds the new one as the NAS has it
    // (a file: its size, and its time within 2 seconds).
    const auto cacheAlreadyRenamed = [&] {
        if (oldPath.IsEmpty() || oldPath == path || cachePresent(oldCachePath) || !cachePresent(cachePath) ||
            oldInStepHere())
            return false;
        if (bIsDir)
            return true;
        auto cached = std::make_unique<NorbViewFileInfo>();
        return NorbGetViewFileInfoByPath(cache.hConnection, cache.nPathType, cachePath,
                                         NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, cached.get()) &&
               asOnNas(*cached);
    };
    // A file move this PC asked of the NAS in an earlier run, the NAS having made it and the run
    // ended before the answer (its records and mirror entry still at the old place), read at the
    // start, while the file is not here at the new place: the move is the pair's own, and the
    // view's record follows the NAS to the new place as the mirror entry does. The start's
    // comparison then carries what happened here since (the folder moved on or removed, the file
    // removed or moved on, a file made at the old place, the folder made again) as changes of
    // those records. Carried as the NAS's rename, the move made the folder gone from here again
    // and brought the file down into it, a second copy beside the one the user moved on. The
    // file must be the one the pair synced (its record at the old place, none at the new one,
    // the mirror there as the NAS holds it, checked before this is asked), and its new folder one
    // the pair synced (recorded, so that its absence here goes up as a change). A file here at
    // the old place must be another one than the record's, and the record as the NAS holds the
    // file: a copy of the pair's own renamed on the NAS beside the one kept here (a conflict's
    // loser, a spelling twin) is the NAS's other file, not one the user moved. Else the entry is
    // carried as ever, and the NAS's file comes down.
    const auto settleOwnFileMove = [&] {
        const CString own = m_pConnection ? m_pConnection->GetLocalUserUID() : CString();
        if (!call.bDuringInit || call.bTeam || own.IsEmpty() || own.CompareNoCase(device) != 0 ||
            oldPath.CompareNoCase(path) == 0)
            return false;
        const WCHAR viewSep = SeparatorOf(m_ViewPathInfo);
        const CString oldLocal = NasPathInTree(oldPath, m_MonitoredPathInfo);
        const CString oldView = NasPathInTree(oldPath, m_ViewPathInfo);
        if (oldLocal.IsEmpty() || localPath.IsEmpty() || oldView.IsEmpty() || viewPath.IsEmpty())
            return false;
        const auto here = [&](const CString& local, BOOL isDir, bool& there) {
            BOOL found = TRUE;
            const bool asked = NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType,
                                                 local, isDir, FALSE, L"", call.pStop, &found) == 0;
            there = found != FALSE;
            return asked;
        };
        const auto viewed = [&](const CString& view, BOOL isDir) {
            BOOL found = FALSE;
            return NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, view, isDir, TRUE, L"",
                                     call.pStop, &found) == 0 &&
                   found;
        };
        const CString folderView = TelvaUtils::GetParentPath(viewPath, viewSep);
        bool oldThere = true, newThere = true;
        if (folderView.IsEmpty() || !here(oldLocal, FALSE, oldThere) || !here(localPath, FALSE, newThere) ||
            newThere || !viewed(oldView + L".file", FALSE) || viewed(viewPath, FALSE) ||
            !viewed(folderView, TRUE))
            return false;
        if (oldThere) {
            auto record = std::make_unique<NorbViewFileInfo>();
            const auto made = readLocalFile(oldLocal);
            if (!made || (made->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                localAsRecorded(made.get(), oldView + L".file") ||
                !NorbGetViewFileInfoByPath(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType,
                                           oldView + L".file", NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE,
                                           record.get()) ||
                !asOnNas(*record))
                return false;
        }
        MoveRecordsOfRename(oldView + L".file", viewPath, CString(), CString());
        return !viewed(oldView + L".file", FALSE) && viewed(viewPath, FALSE);
    };
    // The NAS's log of a move this PC's job is still carrying, read before the job has its
    // answer: the records have not gone to the new place yet, so the entry was not known for
    // this side's own, and the look at the new place it asked for took what the folder holds
    // for items this side had never seen, brought them down, and a removal made here meanwhile
    // came undone. The entry waits for the next pass, as a removal does for a move into its
    // place. So it does for a folder rename asked again while it waits in the queue for its
    // next round: no action or job notes it then.
    if (action == FILE_ACTION_RENAMED_NEW_NAME) {
        Lock();
        const bool moving =
            IsMovingIntoLocal(path) || IsCutShortRenameLanding(path) || IsRenameAskedAgainLanding(path);
        Unlock();
        if (moving) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) "
                      L"GetTelvaSyncLog(OriAction=FILE_ACTION_RENAMED_NEW_NAME) waits for a move(%s)",
                      m_strNasRootPath, path);
            if (logId != 0)
                *call.pMaxLog = logId - 1;
            return LogEntryOutcome::Stop;
        }
    }
    // The entry of a move of the pair's own, the cache and the records at the new place: nothing
    // is left to do here. A folder's items the NAS changed before the move are named in the log
    // at their old place, which is gone: those entries leave them to this one ("the folder above
    // is gone"), and the cache moved with the folder still holds them as they were. The folder's
    // cache is built again, which brings down what the NAS holds newer there. So too for the
    // folders below it: a tree still coming down when the user renamed it had its files in the
    // cache before they were here, and their downloads, begun under the old name, ended when it
    // went. With the marks of the folders below left, the build left each of them to a job of its
    // own that took its mirror as whole, and those files never came under the new name.
    const auto ownMoveDone = [&] {
        if (bIsDir && !call.bDuringInit && state == 0) {
            RemoveBuiltMarksBelow(cache.hConnection, cachePath, SeparatorOf(cache));
            AddBuildCacheAction(path, bIsDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, 0x1000000,
                                &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                                nullptr, FALSE);
            WakeScanningThread();
        }
        return finish(8);
    };
    // A folder move of the pair's own that the NAS made for an earlier run, its answer lost:
    // settled now, its records and mirror entry at the new place, the entry is passed over as
    // that of a move this run carried. The NAS may have moved the folder on since, or back: its
    // later entries carry that here as another device's move of the folder the pair moved.
    if (action == FILE_ACTION_RENAMED_NEW_NAME && bIsDir && !call.bTeam && !oldPath.IsEmpty() &&
        oldPath != path && IsOwnSettledMove(oldPath, path)) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog(OriAction=FILE_ACTION_RENAMED_NEW_NAME) "
            L"own move of an earlier run, settled(%s)(%s)",
            m_strNasRootPath, path, oldPath);
        return ownMoveDone();
    }
    if (action == FILE_ACTION_RENAMED_NEW_NAME && state == 0 && IsNotFound(oldState) &&
        cacheAlreadyRenamed()) {
        // A rename or move that this PC carried to the NAS (to another name, or in case
        // only), back in the NAS's log: the cache took the new path when the rename went up,
        // and the old one is gone from it. Nothing is left to do here. Taken for an addition,
        // the item was brought down again and raced what the user did to it next: a folder
        // removed here right after came back on both sides.
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog(OriAction=FILE_ACTION_RENAMED_NEW_NAME) "
            L"own rename, cache already renamed(%s)(%s)",
            m_strNasRootPath, path, oldPath);
        // A file another device changed on the NAS before this PC's rename in letter case only
        // reached it: the rename took the change along, while the records at the new name
        // still hold what both sides had before. Passed over, the change stayed on the NAS, as
        // this PC keeps one spelling only and has no other name to bring it down under.
        auto record = std::make_unique<NorbViewFileInfo>();
        if (!bIsDir && path.CompareNoCase(oldPath) == 0 && !viewPath.IsEmpty() &&
            NorbGetViewFileInfoByPath(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, viewPath,
                                      NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, record.get()) &&
            !asOnNas(*record)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) own rename, the NAS's file changed before it(%s)",
                      m_strNasRootPath, path);
            RescanReportedPath(path, FALSE);
        }
        return ownMoveDone();
    }
    // An earlier read took this rename into the mirror and queued it here, and that run ended
    // before the rename here ran (the entry is read again, the index stored below it): the
    // mirror holds the new place as the NAS has it and not the old one, while the item is here
    // at the old place as the pair synced it (a file: its record as the NAS holds it at the new
    // place), nothing here at the new one. Taken for a removal and an addition, a rename in
    // letter case only was never carried: the comparison takes both spellings for one name.
    // The pair's own moves keep to their own rules below (one undone here by the user stays).
    const auto mirrorTookTheRenameEarlier = [&] {
        if (!changedByAnotherDevice() || oldPath.IsEmpty() || oldPath == path || cachePresent(oldCachePath) ||
            !cachePresent(cachePath) || !oldInStepHere())
            return false;
        const CString newHere = NasPathInTree(path, m_MonitoredPathInfo);
        BOOL here = TRUE;
        if (newHere.IsEmpty() ||
            NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, newHere, bIsDir,
                              TRUE, L"", nullptr, &here) != 0 ||
            here)
            return false;
        if (bIsDir)
            return true;
        const CString oldView = NasPathInTree(oldPath, m_ViewPathInfo) + L".file";
        auto record = std::make_unique<NorbViewFileInfo>();
        return NorbGetViewFileInfoByPath(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, oldView,
                                         NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, record.get()) &&
               asOnNas(*record);
    };
    if (action == FILE_ACTION_RENAMED_NEW_NAME) {
        if (state == 0 && IsNotFound(oldState) && mirrorTookTheRenameEarlier()) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog(OriAction=FILE_ACTION_RENAMED_NEW_NAME) "
                L"the mirror took the rename earlier, the rename here is queued again(%s)(%s)",
                m_strNasRootPath, path, oldPath);
            cacheUpdated = 1;
            cacheMoved = true;
        } else if (state == 0 && IsNotFound(oldState)) {
            bool move = false;
            if (bIsDir) {
                move = cachePresent(oldCachePath);
                // The pair's own move, its answer lost, and the folder moved back here since:
                // the user's place stays. So it does where the mirror no longer holds the old
                // place: the rebuild of the folder above that an earlier entry of this read
                // asked for (the pair's own rename of it) may find the old place gone from the
                // NAS before this entry is read. Taken for an addition, the entry queued the
                // removal here of the folder the user moved back, and a kill before that ran
                // left its files in step in the records with no mirror below: the start's
                // comparison took them for ones the NAS had removed, and removed them here.
                // A start's read keeps to the mirror's old place: settled there without one, the
                // folder the NAS holds at the new place stayed on the NAS where the user's
                // removal of it had gone with a re-sync's flush.
                if ((move || !call.bDuringInit) && !call.bTeam &&
                    SettleOwnMoveUndoneHere(oldPath, path, device, call.bDuringInit))
                    return ownMoveDone();
                if (!move)
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::ProcessLogEvent(%s) "
                              L"GetTelvaSyncLog(ActionNotMatch)(OriAction=FILE_ACTION_RENAMED_NEW_NAME)(%s)(%"
                              L"s)(%s not exist)",
                              m_strNasRootPath, path, oldPath, oldCachePath);
            } else {
                auto cached = std::make_unique<NorbViewFileInfo>();
                const BOOL read =
                    NorbGetViewFileInfoByPath(cache.hConnection, cache.nPathType, oldCachePath,
                                              NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, cached.get());
                if (!read || cached->llFileSize != nasInfo->llFileSize) {
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::ProcessLogEvent(%s) "
                              L"GetTelvaSyncLog(ActionNotMatch)(OriAction=FILE_ACTION_RENAMED_NEW_NAME)(%s)(%"
                              L"s)(%s)(%d)(%lld/%lld)",
                              m_strNasRootPath, path, oldPath, oldCachePath, read, nasInfo->llFileSize,
                              read ? cached->llFileSize : -1);
                } else {
                    const LONGLONG nasSeconds = TelvaUtils::FileTimeToTime(nasInfo->ftLastWriteTime);
                    const LONGLONG cacheSeconds = TelvaUtils::FileTimeToTime(cached->ftLastWriteTime);
                    const LONGLONG apart =
                        nasSeconds > cacheSeconds ? nasSeconds - cacheSeconds : cacheSeconds - nasSeconds;
                    if (apart > 2)
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CTelvaSession::ProcessLogEvent(%s) "
                                  L"GetTelvaSyncLog(ActionNotMatch)(OriAction=FILE_ACTION_RENAMED_NEW_NAME)(%"
                                  L"s)(%s)(%s)(%lld)(%lld/%lld)",
                                  m_strNasRootPath, path, oldPath, oldCachePath, apart, nasSeconds,
                                  cacheSeconds);
                    move = apart <= 2;
                }
            }
            if (move) {
                // The moved entry always matches the NAS file, which says nothing of the
                // local side: the local rename is queued all the same.
                BOOL movedMatches = 0;
                const int moved = UpdateCache(cachePath, path, nasInfo.get(), oldCachePath, oldPath, 0,
                                              bIsDir, FILE_ACTION_RENAMED_NEW_NAME, call.bDuringInit, rebuild,
                                              call.pStop, device, &movedMatches);
                if (moved != 0) {
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::ProcessLogEvent(%s) "
                              L"GetTelvaSyncLog(ActionNotMatch)(OriAction=FILE_ACTION_RENAMED_NEW_NAME)("
                              L"UpdateCache failed)(%s)(%s)",
                              m_strNasRootPath, path, oldPath);
                    handledByCache = 0;
                    asAddition = true;
                    moveRefused = true;
                } else {
                    cacheUpdated = 1;
                    cacheMoved = true;
                    MoveNasCaseTwins(oldPath, path);
                    if (!bIsDir && settleOwnFileMove()) {
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CTelvaSession::ProcessLogEvent(%s) "
                                  L"GetTelvaSyncLog(OriAction=FILE_ACTION_RENAMED_NEW_NAME) own file move of an "
                                  L"earlier run, records follow the NAS(%s)(%s)",
                                  m_strNasRootPath, path, oldPath);
                        handledByCache = 1;
                    }
                }
            } else {
                asAddition = true;
            }
        } else {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaSession::ProcessLogEvent(%s) "
                L"GetTelvaSyncLog(ActionNotMatch)(OriAction=FILE_ACTION_RENAMED_NEW_NAME)(%s)(%d)(%s)(%d)",
                m_strNasRootPath, path, state, oldPath, oldState);
            // Carried as a change at each place, not as a move: no move takes anything from the
            // old place, and the look asked below at an old place made again must not leave
            // what it finds gone from the NAS to one (IsNasMoveTakingAway).
            ForgetLogPageMove(oldPath);
            if (state == 0) {
                action = FILE_ACTION_ADDED;
                rebuild = rebuild || bIsDir;
                if (bIsDir && call.bDuringInit && cachePresent(cachePath))
                    NorbDeleteFileByPath(cache.hConnection, cachePath, TRUE, L"", nullptr);
            } else if (IsNotFound(state)) {
                action = FILE_ACTION_REMOVED;
                restore = 0;
                rebuild = 0;
            } else {
                action = -1;
            }
            if (!oldPath.IsEmpty()) {
                if (oldState == 0 && removedHereAsSynced(oldPath)) {
                    // Left to the removal here.
                } else if (oldState == 0) {
                    oldAction = FILE_ACTION_ADDED;
                    oldRebuild = bIsDir;
                    if (bIsDir && call.bDuringInit && cachePresent(oldCachePath))
                        NorbDeleteFileByPath(cache.hConnection, oldCachePath, TRUE, L"", nullptr);
                    // The folder moved on and another made at its old place, both in one read
                    // of the log: the old folder's items are still recorded at the old place.
                    compareFolderThereAgain(
                        oldPath, NasPathInTree(oldPath, m_MonitoredPathInfo),
                        NasPathInTree(oldPath, m_ViewPathInfo), oldCachePath,
                        L"CTelvaSession::ProcessLogEvent(%s) "
                        L"GetTelvaSyncLog(OriAction=FILE_ACTION_RENAMED_NEW_NAME) the old "
                        L"place is there again(%s)");
                } else if (IsNotFound(oldState)) {
                    oldAction = FILE_ACTION_REMOVED;
                } else {
                    oldAction = -1;
                }
            }
        }
        if (asAddition) {
            ForgetLogPageMove(oldPath);
            // The old place still goes from the mirror.
            if (removedHereAsSynced(path)) {
                action = -1;
            } else {
                action = FILE_ACTION_ADDED;
                rebuild = rebuild || bIsDir;
            }
            oldAction = FILE_ACTION_REMOVED;
        }
        if (oldAction != 0 && !oldCachePath.IsEmpty()) {
            BOOL ignored = 0;
            const int updated = UpdateCache(oldCachePath, oldPath, oldNasInfo.get(), CString(), CString(), 0,
                                            bIsDir, static_cast<DWORD>(oldAction), call.bDuringInit,
                                            oldRebuild, call.pStop, device, &ignored);
            if (updated == 0)
                oldCacheUpdated = 1;
            else
                TELVA_LOG(
                    TELVA_LOG_INFO,
                    L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog UpdateCache failure "
                    L"(strOldDestCachePath=%s)(bIsDir=%d)(dwOldUpdatedAction=%d)(bDuringInit=%d)(dwTemp=%d)",
                    m_strNasRootPath, oldCachePath, bIsDir, oldAction, call.bDuringInit, updated);
        }
    }

    // 6. The pair's filters.
    const auto isFiltered = [&](const CString& p, int pathState, LPCWSTR text) {
        BOOL filtered = pathState == ERROR_ACCESS_DENIED || IsArchiveFilter(p, &m_DestPathInfo, FALSE);
        if (!filtered && m_pConnection) {
            if (bIsDir)
                filtered = m_pConnection->IsFilterPath(this, p, &m_DestPathInfo, TRUE, nullptr, nullptr);
            else
                filtered = m_pConnection->IsFilterPath(this, TelvaUtils::GetParentPath(p, L'/'),
                                                       &m_DestPathInfo, TRUE, nullptr, nullptr) ||
                           m_pConnection->IsIgnoredFileName(this, NasPathInTree(p, m_MonitoredPathInfo));
        }
        if (filtered)
            TELVA_LOG(TELVA_LOG_ERROR, text, m_strNasRootPath, p, bIsDir, pathState);
        if (pathState == ERROR_ACCESS_DENIED) {
            const CString view = NasPathInTree(p, m_ViewPathInfo);
            dropView(view.IsEmpty() || bIsDir ? view : view + L".file");
        }
        return filtered;
    };
    const BOOL filtered =
        isFiltered(path, state, L"CTelvaSession::ProcessLogEvent(%s) Filte Path (%s)(bIsDir=%d)(%d)");
    const BOOL oldFiltered =
        !oldPath.IsEmpty() &&
        isFiltered(oldPath, oldState,
                   L"CTelvaSession::ProcessLogEvent(%s) Filte Old Path (%s)(bIsDir=%d)(%d)");

    // 7. The cache follows the NAS.
    bool queuePath = true;
    if (!cacheMoved) {
        const bool renameForm = action == FILE_ACTION_RENAMED_NEW_NAME;
        const auto updateCache = [&] {
            handledByCache = 0;
            return UpdateCache(cachePath, path, state == 0 ? nasInfo.get() : nullptr,
                               renameForm ? oldCachePath : CString(), renameForm ? oldPath : CString(), 0,
                               bIsDir, static_cast<DWORD>(action), call.bDuringInit, rebuild, call.pStop,
                               device, &handledByCache);
        };
        const int updated = updateCache();
        if (updated == 0) {
            cacheUpdated = 1;
        } else if (updated == ERROR_DIR_NOT_EMPTY && action == FILE_ACTION_REMOVED && bIsDir &&
                   compareFolderThereAgain(path, localPath, viewPath, cachePath,
                                           L"CTelvaSession::ProcessLogEvent(%s) "
                                           L"GetTelvaSyncLog(dwUpdatedAction=FILE_ACTION_REMOVED) the mirror "
                                           L"took a record meanwhile(%s)")) {
            // The NAS removed the folder, and while its mirror was emptied one of the pair's own
            // jobs wrote a record into it: an upload of a file the user writes into the folder
            // here, which made the folder on the NAS again. Dropped, the removal left what the
            // other device removed here for good, in step with nothing on the NAS; queued, it
            // took from here the user's files that had gone up, held only to their records. The
            // folder is compared as one made again on the NAS, and its mirror built anew.
            rebuild = 1;
        } else {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessLogEvent(%s) GetTelvaSyncLog UpdateCache failure "
                      L"(strDestCachePath=%s)(bIsDir=%d)(dwUpdatedAction=%d)(bDuringInit=%d)(dwTemp=%d)",
                      m_strNasRootPath, cachePath, bIsDir, action, call.bDuringInit, updated);
            handledByCache = 0;
            if (updated == ERROR_TOO_MANY_NAMES) {
                // A name the cache cannot mirror: the path is settled after the scan, once.
                PostProcessFileRecord record;
                record.Reset();
                record.DestFullPath = path;
                record.IsDir = bIsDir ? 1 : 0;
                record.Type = 1;
                if (m_pPostProcessFileTable && m_pPostProcessFileTable->InsertDataAtTail(&record) >= 0) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::ProcessLogEvent(%s) Add (%s) in m_pPostProcessFileTable",
                              m_strNasRootPath, path);
                } else {
                    Lock();
                    bool listed = false;
                    for (const CString& known : m_SpecialCharPathList)
                        listed = listed || known == path;
                    if (!listed)
                        m_SpecialCharPathList.push_back(path);
                    Unlock();
                    TELVA_LOG(TELVA_LOG_ERROR,
                              listed
                                  ? L"CTelvaSession::ProcessLogEvent(%s) Existed in m_SpecialCharPathList "
                                    L"ignored(%s)"
                                  : L"CTelvaSession::ProcessLogEvent(%s) Add (%s) in m_SpecialCharPathList",
                              m_strNasRootPath, path);
                }
                WakeScanningThread();
                return finish(7);
            }
            CString onDisk;
            if (TelvaUtils::CheckCaseDisMatch(cachePath, onDisk)) {
                TELVA_LOG(
                    TELVA_LOG_INFO,
                    L"CTelvaSession::ProcessLogEvent(%s) CheckCaseDisMatch(strDestCachePath=%s)(strTemp=%s)",
                    m_strNasRootPath, cachePath, onDisk);
                // The topmost level where the NAS spelling and the one the cache shows part.
                CString original, display;
                const bool split = TelvaUtils::GetCommonPathPart(cachePath, onDisk, original, display) &&
                                   !original.IsEmpty() && !display.IsEmpty();
                const auto nasPathOf = [&](const CString& inCache) {
                    return TranslateBackDir(inCache, static_cast<int>(wcslen(cache.szPath)),
                                            CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
                };
                CString displayNas;
                bool displayOnNas = false;
                if (split) {
                    TELVA_LOG(
                        TELVA_LOG_INFO,
                        L"CTelvaSession::ProcessLogEvent(%s) "
                        L"GetCaseDisMatchPath(strCastDisMatchOriPath=%s)(strCastDisMatchDisplayPath=%s)",
                        m_strNasRootPath, original, display);
                    displayNas = nasPathOf(display);
                    // The level is the entry itself or one of its folders.
                    const BOOL displayIsDir = display.GetLength() < onDisk.GetLength() ? TRUE : bIsDir;
                    BOOL present = FALSE;
                    displayOnNas =
                        !displayNas.IsEmpty() &&
                        NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, displayNas,
                                          displayIsDir, TRUE, m_strSlaveID, call.pStop, &present) == 0 &&
                        present;
                    BOOL folder = FALSE;
                    // A folder whose case the NAS changed: its old spelling leaves the mirror,
                    // and the cache takes the entry again.
                    if (!displayOnNas && !displayNas.IsEmpty() &&
                        NorbIsPathDirectory(cache.hConnection, cache.nPathType, display, TRUE, L"",
                                            call.pStop, &folder) == 0 &&
                        folder) {
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CTelvaSession::ProcessLogEvent(%s) Delete cache "
                                  L"(strCastDisMatchDisplayPath=%s)",
                                  m_strNasRootPath, display);
                        if (NorbDeleteFileByPath(cache.hConnection, display, TRUE, L"", call.pStop) == 0 &&
                            updateCache() == 0)
                            cacheUpdated = 1;
                    }
                }
                if (!cacheUpdated) {
                    // The user settles it: the name the NAS spells in two ways, else the
                    // spelling the cache keeps; the path itself gets no action.
                    const CString conflict = !split ? path : displayOnNas ? nasPathOf(original) : displayNas;
                    AddCaseConflictPath(conflict);
                    // Both spellings on the NAS: two items, which a removal of the PC's one
                    // must not take for one renamed.
                    if (split && displayOnNas)
                        NoteNasCaseTwin(conflict);
                    TELVA_LOG(TELVA_LOG_INFO,
                              split && !displayOnNas
                                  ? L"CTelvaSession::ProcessLogEvent(%s) Add in "
                                    L"m_CaseConflictPathList(strCastDisMatchDisplayPath=%s)(strDestPath=%s)"
                                  : L"CTelvaSession::ProcessLogEvent(%s) Add in "
                                    L"m_CaseConflictPathList(strCastDisMatchOriPath=%s)(strDestPath=%s)",
                              m_strNasRootPath, conflict, path);
                    // The view and the mirror ignore case as the PC does: looked up under the
                    // new name they answer with the records of the item it collides with, the
                    // one the PC holds. Those stay; dropped, a later removal of that item on
                    // the NAS found no record of it here and was not carried (the file stayed,
                    // the folder went up again).
                    CString spelled;
                    if (!TelvaUtils::CheckCaseDisMatch(viewPath, spelled))
                        dropView(viewPath);
                    if (cachePresent(cachePath) && !TelvaUtils::CheckCaseDisMatch(cachePath, spelled))
                        NorbDeleteFileByPath(cache.hConnection, cachePath, TRUE, L"", nullptr);
                    // The file here spelt as this NAS name, its record under the other one the
                    // NAS holds: the pair's file of that other name, renamed here in letter case
                    // only. This NAS item is another file; brought down, it took the place of
                    // the user's (this disk holds one spelling), whose bytes were then kept at
                    // best under the old name on the NAS, lost if they were newer.
                    BOOL renamedHere = FALSE;
                    if (split && displayOnNas && !bIsDir && !localPath.IsEmpty() &&
                        original.GetLength() == cachePath.GetLength() && OwnNameSpeltOtherwise(viewPath, spelled) &&
                        NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType,
                                          localPath, FALSE, TRUE, L"", call.pStop, &renamedHere) != 0)
                        renamedHere = FALSE;
                    if (renamedHere)
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CTelvaSession::ProcessLogEvent(%s) the file here is the pair's of the other "
                                  L"spelling, renamed here; the NAS's is not brought over it(%s)(%s)",
                                  m_strNasRootPath, path, localPath);
                    else
                        AddScanAction(path, bIsDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo,
                                      &m_ViewPathInfo, &m_MonitoredPathInfo, nullptr, nullptr, FALSE, FALSE, TRUE,
                                      FALSE, FALSE, FALSE, 0);
                    queuePath = false;
                }
            }
        }
    }

    // A file come into its folder: a name it showed there before, taken into the cache by a
    // listing of the folder ahead of the log, goes once the NAS holds nothing under it.
    // Left, it stayed here beside the file's last name for good, in step with a cache entry
    // of a name the log never tells of again.
    if (!bIsDir && state == 0 && cacheUpdated && !filtered && queuePath &&
        (action == FILE_ACTION_ADDED || action == FILE_ACTION_RENAMED_NEW_NAME))
        DropNamesMovedOnFrom(path, cachePath, *nasInfo, action == FILE_ACTION_RENAMED_NEW_NAME ? oldPath : CString(),
                             call.bDuringInit, call.pStop);

    // A removal the cache shows already, while the item is still here as the pair last synced
    // it (its view record there): a cache build listed the folder after the NAS removed or
    // renamed the item, and a build never touches the local side. Taken as done, the item
    // stayed here for good, in step with nothing on the NAS. The removal's job holds the item
    // to its record, so one changed here since stays.
    if (action == FILE_ACTION_REMOVED && handledByCache && inStepHere(localPath, viewPath)) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ProcessLogEvent(%s) "
            L"GetTelvaSyncLog(dwUpdatedAction=FILE_ACTION_REMOVED) the cache is ahead of the item here(%s)",
            m_strNasRootPath, path);
        handledByCache = 0;
    }
    // Another device's file that kept the user's case-only rename here off (noted as the twin
    // of the pair's file, which the mirror keeps under the old spelling) is gone from its name
    // on the NAS, removed or renamed away: nothing stands in the rename's way now. The folder
    // here is looked at, which meets the file in step under the other spelling and asks for
    // its rename again. Left alone, the NAS kept the pair's file under the old spelling until
    // the next start.
    const auto askCaseRenameAgain = [&](const CString& gone, const CString& goneCache) {
        const CString here = NasPathInTree(gone, m_MonitoredPathInfo);
        CString spelled;
        BOOL present = FALSE;
        if (here.IsEmpty() || !TakeNasCaseTwin(gone) || !OwnNameSpeltOtherwise(goneCache, spelled) ||
            NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, here, FALSE, TRUE,
                              L"", call.pStop, &present) != 0 ||
            !present)
            return;
        const int queued =
            AddRescan(ParentOf(here, SeparatorOf(m_MonitoredPathInfo)), TRUE, m_MonitoredPathInfo.hConnection, 0);
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) the file that kept a case-only rename off is gone, the "
                  L"rename asked again(%s)(%s)(%d)",
                  m_strNasRootPath, gone, spelled, queued);
    };
    if (action == FILE_ACTION_REMOVED && !bIsDir && handledByCache && !filtered && IsNotFound(state))
        askCaseRenameAgain(path, cachePath);
    if (oldAction == FILE_ACTION_REMOVED && !bIsDir && oldCacheUpdated && !oldFiltered && IsNotFound(oldState))
        askCaseRenameAgain(oldPath, oldCachePath);
    // A NAS file another device wrote, while the user's removal of it here waits (the file
    // gone from here, its view record still here), that the cache shows already: at the size
    // the records hold and a time within their 2 s step, it cannot be told by those from the
    // version the user removed, and the removal, held to the record, took it from the NAS too.
    // The entry tells it apart: the NAS logged a change of the file by a session that is not
    // this PC's. The view's record goes, so that the removal leaves the file there as one
    // the records do not hold, and the change comes down as any other device's does. The
    // pair's own uploads are logged under its own UID and are passed over as before.
    if (action == FILE_ACTION_ADDED && handledByCache && !bIsDir && state == 0 && !filtered &&
        changedByAnotherDevice() && removedHereWithItsRecord(localPath, viewPath)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) "
                  L"GetTelvaSyncLog(dwAction=FILE_ACTION_ADDED) another device's change of a file removed "
                  L"here(%s)(%s)",
                  m_strNasRootPath, path, device);
        dropView(viewPath);
        handledByCache = 0;
    }
    // A clean move of a file the cache could not take because it holds an entry at the new
    // place already, while there is neither the file here nor its view record: that entry
    // stands for a file that never came down (the program was killed before the entry of a
    // move made here had left the old place, and the download the next start asked for from
    // there found nothing on the NAS). The move is carried as a removal and an addition; the
    // addition, taken as done because that entry shows the file as it is, left the file on
    // the NAS alone once the removal had taken it from here.
    if (action == FILE_ACTION_ADDED && handledByCache && moveRefused && !bIsDir && state == 0 &&
        nowhereHere(localPath, viewPath)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) "
                  L"GetTelvaSyncLog(dwUpdatedAction=FILE_ACTION_ADDED) the cache shows a file never brought "
                  L"here(%s)",
                  m_strNasRootPath, path);
        handledByCache = 0;
    }

    // 8. The work: in the first pass only what the cache could apply as a rename.
    if (call.bDuringInit && !(action == FILE_ACTION_RENAMED_NEW_NAME && oldAction == 0)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessLogEvent(%s) During init (strPath=%s)(strOldPath=%s)",
                  m_strNasRootPath, path, oldPath);
        return finish(8);
    }
    const LONGLONG build = 0x1000000;
    if (oldAction != 0) {
        const CString oldSide = oldPath;
        if (oldCacheUpdated) {
            if (!oldFiltered && (oldAction == FILE_ACTION_ADDED || oldAction == FILE_ACTION_REMOVED) &&
                AddSyncAction(oldSide, CString(), oldCachePath, CString(), bIsDir,
                              oldAction == FILE_ACTION_REMOVED ? 0 : 1, static_cast<DWORD>(oldAction), 2,
                              &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                              nullptr, FALSE, FALSE, -1, CString(), 0) > 0)
                NoteLogEntryWork(call, logId);
            if (oldRebuild) {
                NorbRemoveBuiltFile(cache.hConnection, oldCachePath, 1);
                if (!oldFiltered)
                    AddBuildCacheAction(oldSide, bIsDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, build,
                                        &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                                        &m_DestCachePathInfo, nullptr, FALSE);
            }
        } else if (!oldCachePath.IsEmpty()) {
            NorbRemoveBuiltFile(cache.hConnection, oldCachePath, 1);
            if (!oldFiltered)
                AddBuildCacheAction(oldSide, bIsDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, build,
                                    &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                                    &m_DestCachePathInfo, nullptr, FALSE);
        }
        if (oldFiltered)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessLogEvent(%s) Ignore old path(%s)",
                      m_strNasRootPath, oldSide);
    }
    const BOOL pathFiltered = action == FILE_ACTION_RENAMED_NEW_NAME ? (filtered && oldFiltered) : filtered;
    if (queuePath && cacheUpdated && !handledByCache && !pathFiltered &&
        (action == FILE_ACTION_ADDED || action == FILE_ACTION_REMOVED ||
         action == FILE_ACTION_RENAMED_NEW_NAME) &&
        AddSyncAction(path, action == FILE_ACTION_RENAMED_NEW_NAME ? oldPath : CString(), cachePath,
                      action == FILE_ACTION_RENAMED_NEW_NAME ? oldCachePath : CString(), bIsDir, restore,
                      static_cast<DWORD>(action), 2, &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                      &m_DestCachePathInfo, nullptr, FALSE, FALSE, bIsDir ? -1 : nasInfo->llFileSize, device,
                      0) > 0)
        NoteLogEntryWork(call, logId);
    if (queuePath && rebuild) {
        NorbRemoveBuiltFile(cache.hConnection, cachePath, 1);
        if (!filtered)
            AddBuildCacheAction(path, bIsDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, build, &m_DestPathInfo,
                                &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, FALSE);
    }
    WakeScanningThread();
    return finish(8);
}
