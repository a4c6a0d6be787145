// After each cycle of the scanning thread the engine compares the view's working areas
// (".synchronizing", and in the first cycle ".error" and ".archive") with the NAS, so that
// leftovers of interrupted or failed transfers are settled; paths whose synchronising mark
// could not be written are sent to be synchronised again. Failed paths are retried on a
// schedule that grows with their count of failures. Also the starts of the retry and
// free-up-space threads and the sync status of one item between its two sides.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

using namespace sessionpath;

namespace {

// Initial stack commit in bytes. CreateThread is called with flags 0, so this sets the committed
// size and not the reserve, and the system rounds it up to whole pages.
constexpr DWORD kWorkerStack = 100000;
constexpr DWORD kShareAll = 7;
// Counts of failures share one interval per this many; beyond the table's reach the
// longest wait holds.
constexpr UINT kFailuresPerInterval = 30;
// Inclusive: 270 / 30 gives index 9, so at most ten table entries are ever used. Counts 271 to 299
// would also give index 9, but they already get the longest wait.
constexpr UINT kLastTabledCount = 270;
// Eight hours.
constexpr UINT kLongestRetrySeconds = 28800;
// Floor for the measured wait, so a tabled interval of 60 seconds or less is due on every pass.
constexpr UINT kShortestElapsedSeconds = 60;
// FILETIME counts in units of 100 nanoseconds, so ten million of them make one second.
constexpr LONGLONG kSecondTicks = 10000000;

// Length in characters of the record's root path, used as the part to cut off when a path is moved
// to another tree. A null record gives 0.
int RootLength(const SyncPathInfo* record) {
    return record ? static_cast<int>(wcslen(record->szConnectPath)) : 0;
}

} // namespace

// Integer division picks the table entry: 29 failures give index 0, 30 give index 1, 270 give
// index 9. A count above 270, or an index past the end of a shorter table, gives 28800, so an
// empty table means eight hours for every count. An entry of 0 is handed back as it is, and
// ProcessRetryFile then retries without waiting.
UINT CTelvaSession::RetryIntervalOf(const std::vector<UINT>& intervals, UINT count) {
    const UINT index = count / kFailuresPerInterval;
    if (count <= kLastTabledCount && index < intervals.size())
        return intervals[index];
    return kLongestRetrySeconds;
}

// Runs the phases strictly one after another, each draining its work before the next begins. Once
// the pair is stopped, the remaining phases start no marker sync and their waits end at once. The
// result is 0 in every case, so it doesn't tell a full pass from one that was skipped or cut
// short.
int CTelvaSession::RefreshView(BOOL bFirstCycle, LONG* pStop) {
    if (!m_bRefreshView || m_unRunningJobs > 0)
        return 0;
    const CString name = GetSessionName();
    // Asked again before each start and on every round of a wait, so an exit, a switched-off sync
    // status or the caller's stop flag ends the refresh at the next check.
    const auto going = [&] { return !m_bExit && m_bSyncStatus && !FlagSet(pStop); };
    // Each phase waits until the jobs it started and the work they queued are done.
    const auto waitForIdle = [&] {
        // The loop pumps the calling thread's messages, since windows owned by this thread would
        // otherwise hang during a long wait. At most five are handled per round, so a flood of
        // messages can't keep the idle test from being reached.
        while (going()) {
            MSG msg;
            for (int i = 0; i < 5 && going() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            // All three must be clear together: a finished scan can leave queued work behind that
            // no job has picked up yet.
            if (m_unScanningJobs == 0 && m_unRunningSyncJobs == 0 && !HasSyncWork())
                return;
            Sleep(1);
        }
    };
    const DWORD specialChars = m_pConnection && m_pConnection->IsSpecialCharFileEnabled() ? 0x200 : 0;
    // Works on a copy of the view's record, so m_ViewPathInfo keeps its own paths while the copy
    // has the marker folder as both its path and its root. The folder is synchronised only if the
    // presence check succeeds and finds it. The wait at the end runs even when nothing was
    // started, so work queued earlier is drained too.
    const auto refreshMarkers = [&](const CString& folder, DWORD low) {
        SyncPathInfo source = m_ViewPathInfo;
        SetSyncPathText(source.szPath, folder);
        SetSyncPathText(source.szConnectPath, folder);
        BOOL present = FALSE;
        if (going() && !folder.IsEmpty() &&
            NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, folder, TRUE, TRUE, L"",
                              nullptr, &present) == 0 &&
            present)
            StartSync(&source, nullptr, &m_DestPathInfo, nullptr, nullptr, CString(), CString(), CString(),
                      CString(), CString(), low, specialChars, TRUE);
        waitForIdle();
    };

    TELVA_LOG(0x100, L"CTelvaSession::RefreshView(%s)(refresh syncing)(start)", name);
    Lock();
    m_mapProcessingFile.clear();
    Unlock();
    refreshMarkers(m_strSynchronizingMarkerPath, 0x4211);
    TELVA_LOG(0x100, L"CTelvaSession::RefreshView(%s)(refresh syncing)(complete)", name);

    // Paths whose synchronising mark could not be written: synchronised again from both sides.
    Lock();
    // Only a look under the lock. Entries that arrive between here and the copy below are still
    // taken along, and later ones wait for the next call.
    const bool errorSyncing = !m_mapSynchronizingAddFailed.empty() || !m_ErrorSyncingPaths.empty();
    Unlock();
    if (errorSyncing) {
        TELVA_LOG(0x100, L"CTelvaSession::RefreshView(%s)(refresh ErrorSyncingPath)(start)", name);
        std::vector<CString> folders, files;
        const CString& marker = m_strSynchronizingMarkerPath;
        Lock();
        std::vector<std::pair<CString, BOOL>> entries;
        for (const auto& [path, isDir] : m_mapSynchronizingAddFailed)
            entries.emplace_back(CString(path.c_str()), isDir);
        // These paths come without a folder flag and are treated as files.
        for (const CString& path : m_ErrorSyncingPaths)
            entries.emplace_back(path, FALSE);
        // Cleared under the same lock that covered the copying, so an entry added by another
        // thread can't be wiped without having been read. Entries rejected in the loop below are
        // not put back.
        m_mapSynchronizingAddFailed.clear();
        m_ErrorSyncingPaths.clear();
        for (auto& [path, isDir] : entries) {
            if (marker.IsEmpty() || path.GetLength() < marker.GetLength() ||
                path.Left(marker.GetLength()).CompareNoCase(marker) != 0)
                continue; // not an entry of the synchronising area
            // A file's entry carries ".file" after its real name: "a.txt.file" becomes "a.txt".
            // Folders are left alone, so a folder really named "x.file" keeps its name.
            if (!isDir && path.GetLength() > 5 && path.Right(5) == L".file")
                path = path.Left(path.GetLength() - 5);
            std::vector<CString>& list = isDir ? folders : files;
            // The mark doesn't say which side was being written, so one entry can yield two paths,
            // one in the local tree and one on the NAS.
            for (SyncPathInfo* tree : {&m_MonitoredPathInfo, &m_DestPathInfo}) {
                const CString translated = TranslateBackDir(
                    path, marker.GetLength(), CString(tree->szConnectPath), tree->hConnection, 0);
                if (!translated.IsEmpty())
                    list.push_back(translated);
            }
        }
        Unlock();
        if (!folders.empty() || !files.empty()) {
            // The empty work root turns off the lookup of the working item, and with it the
            // failure count and the interval, so these paths are queued straight away. The lists
            // are locals: what can't be queued is not carried over to a later cycle.
            ProcessRetryFile(&folders, CString(), TRUE, pStop, FALSE);
            ProcessRetryFile(&files, CString(), FALSE, pStop, FALSE);
            waitForIdle();
        }
        TELVA_LOG(0x100, L"CTelvaSession::RefreshView(%s)(refresh ErrorSyncingPath)(complete)", name);
    }

    // The error and archive areas are settled once, after the synchronising area has drained. The
    // archive pass uses a different flag value from the other two.
    if (bFirstCycle) {
        TELVA_LOG(0x100, L"CTelvaSession::RefreshView(%s)(refresh error)(start)", name);
        refreshMarkers(m_strErrorMarkerPath, 0x4211);
        TELVA_LOG(0x100, L"CTelvaSession::RefreshView(%s)(refresh error)(complete)", name);
        TELVA_LOG(0x100, L"CTelvaSession::RefreshView(%s)(refresh archive)(start)", name);
        refreshMarkers(m_strArchivePath, 0x8211);
        TELVA_LOG(0x100, L"CTelvaSession::RefreshView(%s)(refresh archive)(complete)", name);
    }
    return 0;
}

// Finds the tree that holds the path and returns the path in that tree, the tree's root and the
// side. A path in the NAS cache is translated to the NAS itself, so callers deal with two sides
// only. On false, base is left untouched and must not be used.
bool CTelvaSession::RetryPathInTree(const CString& path, CString* treePath, CString* base, bool* nas) {
    // GetRootPathInfo's result is compared by address with the session's own records, so it is the
    // identity of the record that counts and not its contents.
    SyncPathInfo* tree = path.IsEmpty() ? nullptr : GetRootPathInfo(path);
    *treePath = path;
    *nas = tree == &m_DestPathInfo || tree == &m_DestCachePathInfo;
    if (tree == &m_MonitoredPathInfo) {
        *base = m_strLocalRootPath;
    } else if (tree == &m_DestPathInfo) {
        *base = m_strNasRootPath;
    } else if (tree == &m_DestCachePathInfo) {
        *treePath = TranslateBackDir(path, RootLength(&m_DestCachePathInfo),
                                     CString(m_DestPathInfo.szConnectPath), m_DestPathInfo.hConnection, 0);
        *base = m_strNasRootPath;
    } else {
        return false;
    }
    return true;
}

// Saves the marks of files still waiting for a retry at or below a folder's mark, for
// RestoreRetryMarks to put back later. It reads the mark files themselves, so it has to run before
// the folder's marks are removed.
std::vector<CTelvaSession::KeptRetryMark> CTelvaSession::RetryMarksBelow(const CString& folderMark) {
    std::vector<KeptRetryMark> kept;
    Lock();
    // A copy, so that the presence checks and file opens below run without holding the session
    // lock.
    const std::vector<CString> waiting = m_ErrorOthersFiles;
    Unlock();
    if (waiting.empty() || folderMark.IsEmpty())
        return kept;
    const WCHAR sep = SeparatorOf(m_ViewPathInfo);
    const CString root = WithTrailing(m_strSynchronizingMarkerPath, sep);
    const CString view = WithTrailing(CString(m_ViewPathInfo.szConnectPath), sep);
    for (const CString& path : waiting) {
        CString treePath, base;
        bool nas = false;
        if (!RetryPathInTree(path, &treePath, &base, &nas))
            continue;
        const auto in = [&](const CString& tree) {
            const CString item =
                TranslateBackDir(treePath, base.GetLength(), tree, m_ViewPathInfo.hConnection, 0);
            // An empty translation stays empty. With the suffix added it would become ".file" and
            // pass the caller's test for an empty path.
            return item.IsEmpty() ? item : item + L".file";
        };
        // The same item twice: first its place in the view, which UpdateView is given on
        // restoring, then its mark in the synchronising area, which is opened to read and write
        // the record.
        KeptRetryMark mark{in(view), in(root), std::make_unique<NorbViewFileInfo>()};
        if (mark.view.IsEmpty() || !IsAtOrBelow(mark.mark, folderMark, sep))
            continue;
        // A file gone from its side meanwhile (its folder removed or moved) has nothing left
        // to retry: its mark goes with the folder's.
        const SyncPathInfo& tree = nas ? m_DestPathInfo : m_MonitoredPathInfo;
        BOOL present = FALSE;
        // A check that fails is treated like a missing file: the mark is not kept.
        if (NorbIsPathPresent(tree.hConnection, tree.nPathType, treePath, FALSE, TRUE,
                              nas ? m_strSlaveID : CString(), nullptr, &present) != 0 ||
            !present)
            continue;
        HANDLE entry = nullptr;
        if (NorbOpenFile4(mark.mark, m_ViewPathInfo.nPathType, GENERIC_READ, kShareAll, OPEN_EXISTING, 0,
                          m_ViewPathInfo.hConnection, FALSE, TRUE, L"", nullptr, &entry) != 0)
            continue;
        const BOOL known = NorbGetViewFileInfo(entry, NORB_VIEW_ALL, nullptr, mark.info.get());
        NorbCloseFile(&entry);
        // A mark whose record couldn't be read is left out, as there would be no count to write
        // back.
        if (known)
            kept.push_back(std::move(mark));
    }
    return kept;
}

// Puts back what RetryMarksBelow saved, so a file keeps its place in the retry schedule: one with
// 65 failures stays at interval index 2. A mark that can't be opened again is skipped and the rest
// still get their turn.
void CTelvaSession::RestoreRetryMarks(const std::vector<KeptRetryMark>& kept) {
    for (const KeptRetryMark& mark : kept) {
        TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s) mark kept for the retry(%s)(RetryCount=%d)",
                  GetSessionName(), mark.mark, mark.info->dwRetryCount);
        // Has to come before the open below, which uses OPEN_EXISTING and so can't create the mark
        // itself.
        UpdateView(&m_ViewPathInfo, mark.view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, FALSE);
        HANDLE entry = nullptr;
        if (NorbOpenFile4(mark.mark, 2, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0,
                          m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry) != 0)
            continue;
        NorbSetViewFileInfo(mark.info.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_RETRY_COUNT);
        NorbCloseFile(&entry);
    }
}

// True if the file's name, its parent folder or the selective filter excludes it. The tests run in
// that order and stop at the first hit. Without a connection nothing counts as filtered, and the
// selective filter isn't asked either.
bool CTelvaSession::IsRetryFileFilteredOut(const CString& treePath, bool nas) {
    if (!m_pConnection)
        return false;
    SyncPathInfo* tree = nas ? &m_DestPathInfo : &m_MonitoredPathInfo;
    return m_pConnection->IsIgnoredFileName(this, treePath) ||
           m_pConnection->IsFilterPath(this, ParentOf(treePath, SeparatorOf(*tree)), tree, TRUE, nullptr,
                                       nullptr) ||
           IsSelectiveFilter(treePath, FALSE, tree);
}

// Queues a scan or cache build for each path in the list. A path leaves the list once it is
// queued, or when nothing remains to be retried for it; one that is not yet due or couldn't be
// queued stays for a later call. An empty work root or bRetryNow switches off the waiting
// interval. The list may be a session member, so it is touched only under the lock.
void CTelvaSession::ProcessRetryFile(std::vector<CString>* pRetryList, const CString& strWorkRoot,
                                     BOOL bIsDir, LONG* pStop, BOOL bRetryNow) {
    if (!pRetryList)
        return;
    const CString name = GetSessionName();
    Lock();
    // The loop runs over a copy because drop changes the list while it is being worked through.
    // Paths added meanwhile are seen by the next call.
    const std::vector<CString> paths = *pRetryList;
    Unlock();
    CString workRoot = strWorkRoot;
    const WCHAR viewSep = SeparatorOf(m_ViewPathInfo);
    if (!workRoot.IsEmpty())
        workRoot = WithTrailing(workRoot, viewSep);
    TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s) Start TempRetryFilesList(%d)", name,
              static_cast<int>(paths.size()));
    const auto drop = [&](const CString& path) {
        Lock();
        TelvaUtils::IsPathUnderListItem(path, pRetryList, TRUE, TRUE, FALSE);
        Unlock();
    };

    for (const CString& path : paths) {
        // Paths not reached yet remain in the list.
        if (FlagSet(pStop) || m_bExit)
            break;
        TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s) strRetryFile(%s)", name, path);
        if (path.IsEmpty())
            continue;
        CString treePath, base;
        bool nas = false;
        if (!RetryPathInTree(path, &treePath, &base, &nas)) {
            TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s) Remove Retry File(%s)", name, path);
            drop(path);
            continue;
        }

        // A file the name filters now leave out: the scan asked for it would skip it and
        // leave its synchronizing mark, and the pair busy, for good. Its mark goes with it.
        if (!bIsDir && IsRetryFileFilteredOut(treePath, nas)) {
            TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s) filtered out(%s)", name, path);
            const CString view = TranslateBackDir(
                treePath, base.GetLength(), WithTrailing(CString(m_ViewPathInfo.szConnectPath), viewSep),
                m_ViewPathInfo.hConnection, 0);
            if (!view.IsEmpty())
                UpdateView(&m_ViewPathInfo, view + L".file", m_strSynchronizingMarkerPath,
                           FILE_ACTION_REMOVED, FALSE);
            drop(path);
            continue;
        }

        // The working item of a failed file keeps its count of failures; the next retry
        // waits the interval of that count.
        HANDLE item = nullptr;
        // Both flags end the work on this path without queuing it. With skipRetry the path stays
        // in the list, with dropped it has already been taken out.
        bool skipRetry = false, dropped = false;
        if (!workRoot.IsEmpty() && !bIsDir) {
            const CString itemPath =
                TranslateBackDir(treePath, base.GetLength(), workRoot, m_ViewPathInfo.hConnection, 0) +
                L".file";
            TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s)(ViewFile=%s)", name, itemPath);
            FILETIME written{};
            // Opened through the view connection: the engine keeps an item's view record
            // with the tree it belongs to.
            int result =
                NorbOpenFile4(itemPath, m_ViewPathInfo.nPathType, GENERIC_READ, kShareAll, OPEN_EXISTING, 0,
                              m_ViewPathInfo.hConnection, FALSE, TRUE, L"", nullptr, &item);
            if (result == 0)
                result = NorbGetFileTime(item, nullptr, nullptr, &written, pStop);
            if (result != 0) {
                TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s) OpenViewFile Failed(%s)(%s)(%d)", name,
                          path, itemPath, result);
                // Other errors, such as a sharing violation, set neither flag, so the path goes on
                // to be queued without a check of its interval.
                if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) {
                    if (bRetryNow) {
                        // Asked at a job's end for the failure it has just counted: the item
                        // can be gone already with its folder's marks (a folder's own job
                        // clears them all as it ends, those of the files still under way in
                        // it too), which settled nothing. The path is looked at again.
                        TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s) retry without its item(%s)",
                                  name, path);
                    } else {
                        // Nothing is left to retry.
                        drop(path);
                        dropped = true;
                    }
                }
            } else if (!bRetryNow) {
                auto info = std::make_unique<NorbViewFileInfo>();
                // If the count can't be read, the file isn't held back: it is retried now.
                if (!NorbGetViewFileInfo(item, NORB_VIEW_RETRY_COUNT, nullptr, info.get())) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::ProcessRetryFile(%s) Fail to get view file info(%s)", name,
                              itemPath);
                } else {
                    const UINT count = info->dwRetryCount;
                    TELVA_LOG(0x20,
                              L"CTelvaSession::ProcessRetryFile(%s) Get view file info(%s)(RetryCount=%d)",
                              name, itemPath, count);
                    const UINT interval = RetryIntervalOf(m_RetryIntervals, count);
                    if (interval == 0) {
                        TELVA_LOG(0x20,
                                  L"CTelvaSession::ProcessRetryFile(%s) get view file "
                                  L"info(%s)(nErrorCount=%d)(unRetryTime=%d)",
                                  name, itemPath, count, interval);
                    } else {
                        FILETIME now{};
                        GetSystemTimeAsFileTime(&now);
                        LONGLONG elapsed = TelvaUtils::CompareFileTimeTolerant(written, now, kSecondTicks);
                        // Anything shorter, even a negative difference, counts as 60 seconds. With
                        // an interval of 60 the file is therefore due, while with 300 it still
                        // waits until 300 seconds have passed since the item was last written.
                        elapsed = std::max<LONGLONG>(elapsed, kShortestElapsedSeconds);
                        if (elapsed < static_cast<LONGLONG>(interval))
                            skipRetry = true; // not due yet: the path stays in the list
                        else
                            TELVA_LOG(0x20,
                                      L"CTelvaSession::ProcessRetryFile(%s) Get view file "
                                      L"info(%s)(RetryCount=%d)(un64Diff=%d)(unRetryTime=%d)",
                                      name, itemPath, count, elapsed, interval);
                    }
                }
            }
        }
        if (dropped || skipRetry) {
            NorbCloseFile(&item);
            continue;
        }

        TELVA_LOG(0x20, L"CTelvaSession::ProcessRetryFile(%s) Get view file info(%s)", name, path);
        int queued = 0;
        // The order of these tests matters. A local path takes the first branch whichever list it
        // came from, and a path from the cloud download list is scanned directly even when the NAS
        // cache is in use.
        if (!nas) {
            queued = AddScanAction(treePath, bIsDir, TRUE, FALSE, FALSE, FALSE, 0, &m_MonitoredPathInfo,
                                   &m_ViewPathInfo, &m_DestPathInfo, nullptr, &m_DestCachePathInfo, FALSE,
                                   FALSE, TRUE, FALSE, FALSE, FALSE, 0);
        } else if (pRetryList == &m_ErrorDownloadCloudFiles) {
            // The list is recognised by its address, so a caller passing a copy of it would end up
            // in one of the branches below. The call differs from the last branch only in its
            // final argument, bit 32, which is why that value is built in 64 bits.
            queued =
                AddScanAction(treePath, bIsDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                              &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, FALSE, FALSE, TRUE, FALSE,
                              FALSE, FALSE, static_cast<LONGLONG>(0x1ull << 32));
        } else if (m_bUseDestCache) {
            queued = AddBuildCacheAction(treePath, bIsDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE,
                                         NORB_BUILD_FULL_CACHE, &m_DestPathInfo, &m_ViewPathInfo,
                                         &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, FALSE);
        } else {
            queued = AddScanAction(treePath, bIsDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo,
                                   &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr,
                                   FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, 0);
        }
        // Dropped only after the action was accepted. If queuing fails, the path is still in the
        // list for the next pass.
        if (queued) {
            TELVA_LOG(0x20,
                      L"CTelvaSession::ProcessRetryFile(%s) Get view file info(%s)(AddScanAction) Success",
                      name, path);
            drop(path);
            // The first path queued sets the flag and refreshes the status; later ones find it set
            // and skip this. Only error code 5 is cleared here, any other code stays.
            if (!m_bDuringConvertFiles) {
                m_bDuringConvertFiles = 1;
                if (m_dwSessionErrorCode == 5) {
                    Lock();
                    m_dwSessionErrorCode = 0;
                    Unlock();
                }
                UpdateStatus(TRUE);
            }
        } else {
            TELVA_LOG(0x20,
                      L"CTelvaSession::ProcessRetryFile(%s) Get view file info(%s)(AddScanAction) Failed",
                      name, path);
        }
        // The working item is held open until the action has been queued.
        NorbCloseFile(&item);
    }
}

// Returns 0 when the thread runs or when no thread procedure is set, ERROR_INVALID_HANDLE when a
// thread handle already exists, and otherwise the Windows error of the step that failed.
DWORD CTelvaSession::StartRetryFileThread() {
    if (m_hRetryThread)
        return ERROR_INVALID_HANDLE;
    if (!m_ThreadProcs.pfnRetry)
        return 0; // this build runs the pair without the retry thread
    // Auto-reset and initially unsignalled: each signal releases a single wait, and the thread
    // doesn't find the event set at its start.
    m_hRetryEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hRetryEvent) {
        // Fetched before logging, since calls made there could overwrite the thread's last error.
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::StartRetryFileThread Create retry error files event failed(%d)!", error);
        return error;
    }
    // Cleared before the thread exists. A flag left over from an earlier stop would otherwise be
    // visible to the new thread.
    InterlockedExchange(&m_bStopRetryThread, 0);
    // The thread can run before CreateThread returns, so the event and the stop flag must be ready
    // by now, and the procedure can't count on m_hRetryThread being filled in yet.
    m_hRetryThread = CreateThread(nullptr, kWorkerStack, m_ThreadProcs.pfnRetry, this, 0, nullptr);
    if (!m_hRetryThread) {
        const DWORD error = GetLastError();
        // Leaves both handles null after a failure, so a later call can start afresh without
        // leaking the event.
        CloseHandle(m_hRetryEvent);
        m_hRetryEvent = nullptr;
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::StartRetryFileThread Create retry error files thread failed(%d)", error);
        return error;
    }
    TELVA_LOG(0x20, L"CTelvaSession::StartRetryFileThread StartRetryFileThread(Success)");
    return 0;
}

// Follows the same steps, order and return values as StartRetryFileThread, with its own event,
// stop flag and handle, so the two threads can be started and stopped independently.
DWORD CTelvaSession::StartFreeUpSpaceThread() {
    if (m_hFreeUpSpaceThread)
        return ERROR_INVALID_HANDLE;
    if (!m_ThreadProcs.pfnFreeUpSpace)
        return 0; // this build runs the pair without the free-up-space thread
    m_hFreeUpSpaceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hFreeUpSpaceEvent) {
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::StartFreeUpSpaceThread Create retry error files event failed(%d)!", error);
        return error;
    }
    // Reset ahead of CreateThread, because the new thread may read it at once.
    InterlockedExchange(&m_bStopFreeUpSpaceThread, 0);
    m_hFreeUpSpaceThread =
        CreateThread(nullptr, kWorkerStack, m_ThreadProcs.pfnFreeUpSpace, this, 0, nullptr);
    if (!m_hFreeUpSpaceThread) {
        const DWORD error = GetLastError();
        // The event goes with the failed thread, so that the next attempt doesn't overwrite a live
        // handle.
        CloseHandle(m_hFreeUpSpaceEvent);
        m_hFreeUpSpaceEvent = nullptr;
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::StartFreeUpSpaceThread Create free up space thread failed(%d)", error);
        return error;
    }
    TELVA_LOG(0x20, L"CTelvaSession::StartFreeUpSpaceThread StartFreeUpSpaceThread(Success)");
    return 0;
}

// Opens both sides, and the view item if one is given, and lets the engine compare them. Each side
// needs a tree record or a cache record; where both are given the cache is used. The status is the
// return value and the error goes to pdwError, so a 0 has to be read together with the error.
int CTelvaSession::GetSyncStatus(SyncPathInfo* pSrcPathInfo, SyncPathInfo* pSrcCachePathInfo,
                                 SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                                 SyncPathInfo* pDestCachePathInfo, NorbFileInfo* pSrcInfo,
                                 NorbFileInfo* pDestInfo, DWORD* pdwError, LONG* pStop) {
    if ((!pSrcPathInfo && !pSrcCachePathInfo) || (!pDestPathInfo && !pDestCachePathInfo)) {
        if (pdwError)
            *pdwError = 0;
        return 0;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetSyncStatus(%s) Src(%s)Dest(%s)", GetSessionName(),
              CString(pSrcPathInfo ? pSrcPathInfo->szPath : pSrcCachePathInfo->szPath),
              CString(pDestPathInfo ? pDestPathInfo->szPath : pDestCachePathInfo->szPath));
    std::unique_ptr<NorbFileInfo> ownSrc, ownDest;
    // Callers that don't want the details may pass null and a local record stands in. Records
    // passed in are reset first, so after a failure they hold no values from an earlier call.
    if (!pSrcInfo)
        pSrcInfo = (ownSrc = std::make_unique<NorbFileInfo>()).get();
    if (!pDestInfo)
        pDestInfo = (ownDest = std::make_unique<NorbFileInfo>()).get();
    *pSrcInfo = NorbFileInfo{};
    *pDestInfo = NorbFileInfo{};
    // Source, destination and view, in that order. Starting as null lets the one closing loop at
    // the end serve every early failure.
    HANDLE handles[3] = {};
    int status = 0;
    DWORD error = 0;
    // One side: a cache entry's recorded time and size, else the item itself.
    const auto openSide = [&](SyncPathInfo* cache, SyncPathInfo* tree, NorbFileInfo* info, HANDLE* handle) {
        // From a cache entry only the write time and the size are filled in; the other fields keep
        // their defaults. A handle opened here is left to the closing loop even when reading the
        // record fails.
        if (cache) {
            int result = NorbOpenFile4(cache->szPath, cache->nPathType, GENERIC_READ, kShareAll,
                                       OPEN_EXISTING, 0, cache->hConnection, FALSE, TRUE, L"", pStop, handle);
            if (result != 0)
                return result;
            auto view = std::make_unique<NorbViewFileInfo>();
            if (!NorbGetViewFileInfo(*handle, NORB_VIEW_TIME | NORB_VIEW_SIZE, nullptr, view.get()))
                return -1;
            info->ftLastWriteTime = view->ftLastWriteTime;
            info->llFileSize = view->llFileSize;
            return 0;
        }
        return NorbOpenFile3(tree->szPath, tree->nPathType, 0, kShareAll, OPEN_EXISTING, 0, tree->hConnection,
                             FALSE, 0x180, TRUE, GetSlaveID(), TRUE, 0, pStop, info, handle);
    };
    int result = openSide(pSrcCachePathInfo, pSrcPathInfo, pSrcInfo, &handles[0]);
    // The destination is opened only if the source could be, so the error reported is that of the
    // first side that failed.
    if (result == 0)
        result = openSide(pDestCachePathInfo, pDestPathInfo, pDestInfo, &handles[1]);
    if (result == 0) {
        int32_t engineStatus = 0;
        if (pViewPathInfo) {
            const int opened = NorbOpenFile4(pViewPathInfo->szPath, pViewPathInfo->nPathType, GENERIC_READ,
                                             kShareAll, OPEN_EXISTING, 0, pViewPathInfo->hConnection, FALSE,
                                             TRUE, L"", pStop, &handles[2]);
            if (opened == 0) {
                result = NorbGetFileSyncStatus(handles[0], handles[1], handles[2], pSrcInfo, pDestInfo, pStop,
                                               &engineStatus);
                status = engineStatus;
            } else if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetSyncStatus ViewFile Not Found(%s)",
                          CString(pViewPathInfo->szPath));
                // A missing view item is reported twice over: status 5 together with error 2 or 3,
                // without asking the engine to compare the sides.
                status = 5;
                result = opened;
            } else {
                result = opened;
            }
        } else {
            // Without a view record the two sides are compared directly with each other.
            result = NorbGetFileSyncStatus(handles[0], handles[1], nullptr, pSrcInfo, pDestInfo, pStop,
                                           &engineStatus);
            status = engineStatus;
        }
    }
    // The -1 for an unreadable cache record reaches the caller as 0xFFFFFFFF.
    error = static_cast<DWORD>(result);
    for (HANDLE& handle : handles)
        NorbCloseFile(&handle);
    if (pdwError)
        *pdwError = error;
    return status;
}
