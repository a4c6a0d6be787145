// The progress of the cache watchdog's engine jobs: the session's handlers do their usual
// work on each entry, and the cache phase carries what a rebuild job produces in the
// temporary tree over into the destination cache, or corrects the destination cache
// against the temporary tree and the NAS in a repair job.
#include "WatchDogThread.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaSession.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>

using namespace sessionpath;

namespace {

constexpr ULONGLONG kRebuild = NORB_BUILD_FULL_CACHE;
constexpr ULONGLONG kRepair = NORB_FIX_CACHE;
constexpr ULONGLONG kNoOverlay = NORB_REFRESH_VIEW | 0x4000 | 0x8000;
constexpr DWORD kShareAll = 7;
constexpr DWORD kNasInfoFlags = 384;
constexpr DWORD kDebugCountMask = 0x103F;
constexpr int32_t kVerdictEqual = NORB_SYNC_EQUAL;
constexpr int32_t kVerdictRemoved = NORB_SYNC_REMOVE;
constexpr DWORD kStatusListLimit = 50;

CString Text(LPCWSTR text) {
    return text ? CString(text) : CString();
}

} // namespace

CString CWatchDogThread::Translate(const CString& path, const SyncPathInfo& from, const SyncPathInfo& to) {
    if (path.IsEmpty())
        return CString();
    return m_pSession->TranslateBackDir(path, static_cast<int>(wcslen(from.szConnectPath)),
                                        CString(to.szConnectPath), to.hConnection, 0);
}

BOOL CWatchDogThread::InTempTree(const CString& path) {
    return PrefixNoCase(path, CString(m_pSession->m_TmpDestCachePathInfo.szPath));
}

CString CWatchDogThread::BuiltMarkerOf(const CString& folder, WCHAR separator) {
    return WithTrailing(folder, separator) + L".telva\\.built";
}

void CWatchDogThread::QueueCacheRebuild(const CString& nasPath, BOOL isDir) {
    CTelvaSession& s = *m_pSession;
    AddBuildCacheAction(nasPath, isDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, static_cast<LONGLONG>(kRebuild),
                        &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, &s.m_DestCachePathInfo,
                        nullptr, FALSE);
}

BOOL CWatchDogThread::CopyIntoCache(const CString& from, const CString& to, LONG* pbCancel) {
    CTelvaSession& s = *m_pSession;
    BOOL cancel = FALSE;
    if (!CopyFileExW(L"\\\\?\\" + from, L"\\\\?\\" + to, nullptr, nullptr, &cancel, 0))
        return FALSE;
    // A cache entry is its view record (the NAS file's size and time), which the engine
    // keeps beside the tree and a file copy does not carry.
    auto record = std::make_unique<NorbViewFileInfo>();
    const SyncPathInfo& tmp = s.m_TmpDestCachePathInfo;
    if (!NorbGetViewFileInfoByPath(tmp.hConnection, tmp.nPathType, from, NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE,
                                   record.get()))
        return TRUE;
    HANDLE file = nullptr;
    const SyncPathInfo& cache = s.m_DestCachePathInfo;
    if (NorbOpenFile4(to, cache.nPathType, GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                      cache.hConnection, FALSE, TRUE, L"", pbCancel, &file) == 0) {
        NorbSetViewFileInfo(record.get(), file, NORB_VIEW_TIME | NORB_VIEW_SIZE);
        NorbCloseFile(&file);
    }
    return TRUE;
}

void CWatchDogThread::DropFromBothTrees(const CString& tmpPath, const CString& cachePath, LONG* pbCancel) {
    NorbDeleteFileByPath(nullptr, tmpPath, TRUE, L"", pbCancel);
    NorbDeleteFileByPath(m_pSession->m_DestCachePathInfo.hConnection, cachePath, TRUE, L"", pbCancel);
}

void CWatchDogThread::JobComplete(CBackJob* pJob) {
    EnterCriticalSection(&m_csLock);
    const ULONGLONG flags = pJob->m_ullFlags;
    if (m_BackManager.RemoveJob(pJob) && (flags & NORB_JOB_SCAN)) {
        if (m_unScanningJobs > 0)
            --m_unScanningJobs;
        if ((flags & kRebuild) && m_unBuildFullCacheJobs > 0)
            --m_unBuildFullCacheJobs;
    }
    LeaveCriticalSection(&m_csLock);
}

int CWatchDogThread::WatchDogProgressCallback(
    int32_t nEngineTag, void* pContext, UINT nCode, DWORD dwStatus, int32_t nKind, int32_t, int32_t,
    LPCWSTR lpszSrcPath, LPWSTR lpszViewPath, LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath,
    LPCWSTR lpszDestCachePath, LPWSTR, NorbProgressInfo* pProgress, int32_t*, int32_t nDirEnterArg, NorbResumeInfo*,
    NorbResumeInfo*, int32_t, LONG* pbCancel, int32_t nEntryArg, int32_t nActionArg, int32_t, int32_t, int32_t*,
    DWORD* pdwFileDelay, NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t* pnSpaceSavingMode, int32_t*,
    int32_t nMaxFileListCount, LPWSTR lpszNameOut) {
    auto* job = static_cast<CBackJob*>(pContext);
    auto* watchDog = job ? static_cast<CWatchDogThread*>(job->m_pOwner) : nullptr;
    if (!watchDog || !watchDog->m_pSession)
        return NORB_PROGRESS_CONTINUE;
    CWatchDogThread& w = *watchDog;
    CTelvaSession& s = *w.m_pSession;
    if (s.CheckStopAction(0)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::WatchDogProgressCallback(%s)(NORB_PROGRESS_ABORT)(dwStatus=%d)",
                  s.m_strNasRootPath, dwStatus);
        InterlockedExchange(&w.m_bAborted, 1);
        if (nCode == NORB_JOB_END)
            w.JobComplete(job);
        return NORB_PROGRESS_ABORT;
    }

    const ULONGLONG flags = job->m_ullFlags;
    const bool rebuild = (flags & kRebuild) != 0;
    const bool repair = (flags & kRepair) != 0;
    const CString path1 = Text(lpszSrcPath), path4 = Text(lpszSrcCachePath);
    // The progress mirror names the destination cache where the job works in the temporary tree.
    CString mirror1 = path1, mirror4 = path4;
    bool mirrored = true;
    if (rebuild && !path4.IsEmpty() && job->HasPathInfo4()) {
        mirror4 = w.Translate(path4, *job->GetPathInfo4(), s.m_DestCachePathInfo);
        mirrored = !mirror4.IsEmpty();
    } else if (repair && !path1.IsEmpty()) {
        mirror1 = w.Translate(path1, job->m_PathInfo1, s.m_DestCachePathInfo);
        mirrored = !mirror1.IsEmpty();
    }
    if (mirrored)
        job->UpdateProgress(nEngineTag, nCode, mirror1, lpszViewPath, lpszDestPath, mirror4, lpszDestCachePath,
                            pProgress);

    if (pdwFileDelay && s.m_pConnection && s.m_pConnection->IsSupportCheckSyncSingalNum())
        *pdwFileDelay = s.m_pConnection->GetSyncLevelDelay();
    if (pnSpaceSavingMode) {
        const DWORD high = static_cast<DWORD>(flags >> 32);
        int kind = 0;
        if (high & 0x1)
            kind = 1;
        else if (high & 0x20)
            kind = (flags & 0x1) ? 3 : 1;
        else if (high & 0x2)
            kind = 2;
        else if (high & 0x4)
            kind = 3;
        else if (high & 0x8)
            kind = 4;
        else
            kind = s.GetSpaceSavingMode();
        *pnSpaceSavingMode = kind;
    }

    // The blocks the session's scan handler is given: the destination cache stands for the
    // temporary tree the job works in.
    SyncPathInfo* blockA = repair ? &s.m_DestCachePathInfo : &job->m_PathInfo1;
    SyncPathInfo* blockB = (flags & NORB_JOB_VIEW) ? job->ViewBlock() : nullptr;
    SyncPathInfo* blockC = job->DestBlock();
    SyncPathInfo* blockD = rebuild ? &s.m_DestCachePathInfo : (job->HasPathInfo4() ? job->GetPathInfo4() : nullptr);
    SyncPathInfo* blockE = job->HasPathInfo5() ? job->GetPathInfo5() : nullptr;
    const auto scanComplete = [&](BOOL isDir) {
        return CTelvaSession::ScanCompleteAction(job, &s, dwStatus, static_cast<DWORD>(nKind), isDir, pProgress,
                                                 nEntryArg, blockA, blockB, blockC, blockD, blockE, pbCancel,
                                                 pnSpaceSavingMode);
    };
    const bool refresh = (flags & NORB_REFRESH_VIEW) && !rebuild && !repair;
    const auto deleteView = [&](LPCWSTR codeName) {
        const int result = NorbDeleteFileByPath(job->m_PathInfo1.hConnection, path1, TRUE, s.m_strSlaveID, pbCancel);
        CString text;
        text.Format(result == 0
                        ? L"CWatchDogThread::WatchDogProgressCallback(%s) (%s)(NORB_REFRESH_VIEW) DeleteView(%s))"
                        : L"CWatchDogThread::WatchDogProgressCallback(%s) (%s)(NORB_REFRESH_VIEW) DeleteView(%s) "
                          L"failed)",
                    s.m_strNasRootPath, codeName, path1);
        TELVA_LOG(TELVA_LOG_INFO, L"%s", text);
    };
    const bool counting = (TelvaDebugMask() & kDebugCountMask) == kDebugCountMask && (flags & 0x400);

    switch (nCode) {
    case NORB_SCAN_DIR_ENTER: {
        const int result = CTelvaSession::BackupJobDirEnterAction(
            job, &s, const_cast<LPWSTR>(lpszSrcPath), lpszViewPath, const_cast<LPWSTR>(lpszDestPath),
            const_cast<LPWSTR>(lpszSrcCachePath), const_cast<LPWSTR>(lpszDestCachePath), nActionArg, nDirEnterArg,
            pnSpaceSavingMode, pbCancel);
        if (counting && result == 0 && path1 != CString(job->m_PathInfo1.szPath))
            ++w.m_nScannedFolders;
        return result;
    }
    case NORB_SCAN_FILE_ENTER: {
        int result = w.BackupJobFileStartAction(job, path1, path4, pbCancel);
        if (result == 0)
            result = CTelvaSession::BackupJobFileStartAction(job, &s, lpszSrcPath, lpszViewPath, lpszDestPath,
                                                             lpszDestCachePath, pnSpaceSavingMode, pbCancel);
        if (counting && result == 0)
            ++w.m_nScannedFiles;
        return result;
    }
    case NORB_SCAN_DIR_COMPLETE: {
        if (dwStatus == kStatusListLimit && nMaxFileListCount != 0)
            s.UpdateMaxFileListCount(static_cast<UINT>(nMaxFileListCount));
        BOOL notBuilt = FALSE;
        if (nKind != kVerdictEqual) {
            if (rebuild && nEntryArg != 0 && !path4.IsEmpty() && job->HasPathInfo4()) {
                const SyncPathInfo& tmp = *job->GetPathInfo4();
                BOOL present = FALSE;
                const int tested = NorbIsPathPresent(tmp.hConnection, tmp.nPathType,
                                                     BuiltMarkerOf(path4, SeparatorOf(tmp)), FALSE, TRUE, L"",
                                                     nullptr, &present);
                notBuilt = (tested == 0 && !present) || dwStatus == WATCHDOG_STATUS_STALE_CACHE;
            } else if (repair && nEntryArg == 0 && !path1.IsEmpty()) {
                const SyncPathInfo& first = job->m_PathInfo1;
                BOOL present = FALSE;
                const int tested = NorbIsPathPresent(first.hConnection, first.nPathType,
                                                     BuiltMarkerOf(path1, SeparatorOf(first)), FALSE, TRUE,
                                                     s.m_strSlaveID, pbCancel, &present);
                notBuilt = tested == 0 && !present;
            }
        }
        int result = 0;
        bool handled = false;
        if (refresh) {
            if (nKind == kVerdictRemoved)
                deleteView(L"NORB_SCAN_DIR_COMPLETE");
        } else if (const int answer =
                       w.ScanDirCompleteAction(job, path1, path4, nEntryArg, notBuilt, pbCancel, dwStatus)) {
            result = answer;
            handled = true;
        }
        if (!handled)
            result = scanComplete(TRUE);
        if (nKind != kVerdictEqual && result == 0 && notBuilt) {
            const CString folder = repair ? w.Translate(path1, job->m_PathInfo1, s.m_DestPathInfo) : path1;
            w.AddBuildCacheAction(folder, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, static_cast<LONGLONG>(kRebuild),
                                  &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo,
                                  &s.m_TmpDestCachePathInfo, nullptr, (flags & 0x2000000) ? TRUE : FALSE);
        }
        if (!(flags & kNoOverlay) && s.m_bScanning && (flags & NORB_JOB_VIEW) && lpszViewPath && lpszViewPath[0] &&
            nEntryArg == 0 && !s.m_bScanFolderFirstRunning) {
            const bool localThird = job->DestBlock()->hConnection == s.m_MonitoredPathInfo.hConnection;
            s.MapToPeerPath(localThird ? Text(lpszDestPath) : path1, 1, &job->m_PathInfo1);
        }
        return result;
    }
    case NORB_SCAN_FILE_COMPLETE:
        if (refresh && nKind == kVerdictRemoved) {
            deleteView(L"NORB_SCAN_FILE_COMPLETE");
            return 0;
        }
        return scanComplete(FALSE);
    case 137:
        if (lpszNameOut && SeparatorOf(job->m_PathInfo1) != SeparatorOf(*job->DestBlock()) && lpszDestPath) {
            const CString translated = w.Translate(Text(lpszDestPath), *job->DestBlock(), job->m_PathInfo1);
            const CString leaf = TelvaUtils::GetLeafName(translated, SeparatorOf(*job->DestBlock()));
            wcsncpy(lpszNameOut, leaf.GetString(), NORB_NAME_OUT_CHARS - 1);
            lpszNameOut[NORB_NAME_OUT_CHARS - 1] = 0;
        }
        return 0;
    case NORB_JOB_END:
        w.JobComplete(job);
        return 0;
    default:
        return 0;
    }
}

int CWatchDogThread::ScanDirCompleteAction(CBackJob* pJob, const CString& strPath1, const CString& strPath4,
                                           int nEntryArg, BOOL bNotBuilt, LONG* pbCancel, DWORD dwStatus) {
    CTelvaSession& s = *m_pSession;
    const ULONGLONG flags = pJob->m_ullFlags;
    const bool rebuild = (flags & kRebuild) != 0;
    const bool repair = (flags & kRepair) != 0;
    SyncPathInfo& cache = s.m_DestCachePathInfo;
    const auto cacheHas = [&](const CString& path) {
        BOOL present = FALSE;
        return NorbIsPathPresent(cache.hConnection, cache.nPathType, path, TRUE, TRUE, L"", nullptr, &present) == 0 &&
               present;
    };
    const auto createInCache = [&](const CString& folder, LPCWSTR kind) {
        if (TelvaUtils::CreateFolder(folder, TRUE, pbCancel))
            TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ScanDirCompleteAction(%s) (%s) CreateFolder(%s))",
                      s.m_strNasRootPath, kind, folder);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::ScanDirCompleteAction(%s) (%s) CreateFolder(%s) failed(%d))",
                      s.m_strNasRootPath, kind, folder, GetLastError());
    };

    if (nEntryArg != 0) {
        if (rebuild && pJob->HasPathInfo4() && InTempTree(strPath4)) {
            const CString folder = Translate(strPath4, *pJob->GetPathInfo4(), cache);
            if (!folder.IsEmpty() && !cacheHas(folder))
                createInCache(folder, L"NORB_BUILD_FULL_CACHE");
        } else if (repair && InTempTree(strPath1)) {
            const CString folder = Translate(strPath1, pJob->m_PathInfo1, cache);
            if (!folder.IsEmpty() && !cacheHas(folder)) {
                const CString nas = Translate(strPath1, pJob->m_PathInfo1, s.m_DestPathInfo);
                BOOL present = FALSE;
                const int tested = NorbIsPathPresent(s.m_DestPathInfo.hConnection, s.m_DestPathInfo.nPathType, nas,
                                                     TRUE, TRUE, s.m_strSlaveID, pbCancel, &present);
                if (tested != 0) {
                    TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::ScanDirCompleteAction(%s) NorbIsPathPresent(%s) failed(%d)",
                              s.m_strNasRootPath, nas, tested);
                    TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ScanDirCompleteAction(%s) (NORB_FIX_CACHE) AddBuildCacheAction(%s)",
                              s.m_strNasRootPath, nas);
                    QueueCacheRebuild(nas, TRUE);
                    return NORB_PROGRESS_SKIP;
                }
                if (present) {
                    createInCache(folder, L"NORB_FIX_CACHE");
                } else {
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CWatchDogThread::ScanDirCompleteAction(%s) (NORB_FIX_CACHE)(%s) not existed, delete "
                              L"cache(%s)(%s))",
                              s.m_strNasRootPath, nas, strPath1, folder);
                    DropFromBothTrees(strPath1, folder, pbCancel);
                }
            }
        }
        return 0;
    }
    if (bNotBuilt || dwStatus == kStatusListLimit || !repair || !InTempTree(strPath1))
        return 0;
    const CString cacheFolder = Translate(strPath1, pJob->m_PathInfo1, cache);
    return cacheFolder.IsEmpty() ? 0 : ReconcileCacheFolder(pJob, strPath1, cacheFolder, pbCancel);
}

int CWatchDogThread::ReconcileCacheFolder(CBackJob* pJob, const CString& tmpFolder, const CString& cacheFolder,
                                          LONG* pbCancel) {
    CTelvaSession& s = *m_pSession;
    SyncPathInfo& cache = s.m_DestCachePathInfo;
    const WCHAR cacheSep = SeparatorOf(cache);
    HANDLE folder = nullptr;
    if (const int opened = NorbOpenFile(cacheFolder, cache.nPathType, 0, kShareAll, OPEN_EXISTING, 0,
                                        cache.hConnection, TRUE, TRUE, L"", nullptr, &folder)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::ScanDirCompleteAction(%s) NorbOpenFile(%s) failed(%d)",
                  s.m_strNasRootPath, cacheFolder, opened);
        return 0;
    }
    int answer = 0;
    bool keepMarker = true;
    const SyncPathInfo& tmp = pJob->m_PathInfo1;
    auto entry = std::make_unique<NorbFileInfo>();
    for (int found = NorbFindFirstFile(folder, 65, L"*", 0, 0, pbCancel, entry.get()); found == 0;
         found = NorbFindNextFile(folder, 65, 0, 0, pbCancel, entry.get())) {
        // The listing gives each entry's full path (a folder's with its separator) and its
        // attributes.
        const CString cachePath = WithoutTrailing(CString(entry->szPathName), cacheSep);
        const CString name = TelvaUtils::GetLeafName(cachePath, cacheSep);
        const BOOL isDir = (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
        if (name.IsEmpty() || (isDir && name.CompareNoCase(L".telva") == 0))
            continue;
        BOOL inTmp = FALSE;
        if (NorbIsPathPresent(tmp.hConnection, tmp.nPathType, JoinPath(tmpFolder, SeparatorOf(tmp), name), isDir,
                              TRUE, L"", nullptr, &inTmp) != 0 ||
            inTmp)
            continue;
        const CString nas = Translate(cachePath, cache, s.m_DestPathInfo);
        BOOL onNas = TRUE;
        if (nas.IsEmpty() || NorbIsPathPresent(s.m_DestPathInfo.hConnection, s.m_DestPathInfo.nPathType, nas, isDir,
                                               TRUE, s.m_strSlaveID, pbCancel, &onNas) != 0 ||
            onNas)
            continue;
        const int removed = NorbDeleteFileByPath(cache.hConnection, cachePath, TRUE, L"", nullptr);
        if (removed == 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ScanDirCompleteAction(%s) Update cache NorbDeleteFileByPath(%s) success)",
                      s.m_strNasRootPath, cachePath);
            continue;
        }
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CWatchDogThread::ScanDirCompleteAction(%s) Update cache NorbDeleteFileByPath(%s) failed(%d)) "
                  L"NORB_PROGRESS_SKIP",
                  s.m_strNasRootPath, cachePath, removed);
        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ScanDirCompleteAction(%s) AddBuildCacheAction(%s)",
                  s.m_strNasRootPath, nas);
        QueueCacheRebuild(nas, isDir);
        answer = NORB_PROGRESS_SKIP;
        keepMarker = false;
    }
    NorbFindClose(folder);
    NorbCloseFile(&folder);

    if (!keepMarker)
        return answer;
    const CString tmpMarker = BuiltMarkerOf(tmpFolder, SeparatorOf(tmp));
    const CString cacheMarker = BuiltMarkerOf(cacheFolder, cacheSep);
    BOOL tmpBuilt = FALSE, cacheBuilt = TRUE;
    if (NorbIsPathPresent(tmp.hConnection, tmp.nPathType, tmpMarker, FALSE, TRUE, L"", nullptr, &tmpBuilt) == 0 &&
        tmpBuilt &&
        NorbIsPathPresent(cache.hConnection, cache.nPathType, cacheMarker, FALSE, TRUE, L"", nullptr, &cacheBuilt) ==
            0 &&
        !cacheBuilt) {
        TelvaUtils::CreateFolder(TelvaUtils::GetParentPath(cacheMarker, cacheSep), TRUE, pbCancel);
        BOOL cancel = FALSE;
        if (CopyFileExW(L"\\\\?\\" + tmpMarker, L"\\\\?\\" + cacheMarker, nullptr, nullptr, &cancel, 0))
            TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ScanDirCompleteAction(%s) update built file(%s)",
                      s.m_strNasRootPath, cacheMarker);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::ScanDirCompleteAction(%s) update built file failed(%s)(%s)(%d)",
                      s.m_strNasRootPath, tmpMarker, cacheMarker, GetLastError());
    }
    return answer;
}

int CWatchDogThread::BackupJobFileStartAction(CBackJob* pJob, const CString& strPath1, const CString& strPath4,
                                              LONG* pbCancel) {
    CTelvaSession& s = *m_pSession;
    const ULONGLONG flags = pJob->m_ullFlags;
    SyncPathInfo& cache = s.m_DestCachePathInfo;
    if ((flags & kRebuild) && pJob->HasPathInfo4() && InTempTree(strPath4)) {
        const CString target = Translate(strPath4, *pJob->GetPathInfo4(), cache);
        if (!target.IsEmpty() && !CopyIntoCache(strPath4, target, pbCancel))
            TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::WatchDogProgressCallback(%s)(CopyFileEx(%s) failed)(dwStatus=%d)",
                      s.m_strNasRootPath, target, GetLastError());
        return 0;
    }
    if (!(flags & kRepair) || !InTempTree(strPath1))
        return 0;
    const SyncPathInfo& tmp = pJob->m_PathInfo1;
    const CString cachePath = Translate(strPath1, tmp, cache);
    if (cachePath.IsEmpty())
        return 0;

    // The two trees agree on the file: the session's handler compares it with the NAS.
    auto cached = std::make_unique<NorbViewFileInfo>();
    auto working = std::make_unique<NorbViewFileInfo>();
    if (NorbGetViewFileInfoByPath(cache.hConnection, cache.nPathType, cachePath, 3, FALSE, cached.get()) &&
        NorbGetViewFileInfoByPath(tmp.hConnection, tmp.nPathType, strPath1, 3, FALSE, working.get()) &&
        cached->llFileSize == working->llFileSize &&
        TelvaUtils::IsSameFileTime(cached->ftLastWriteTime, working->ftLastWriteTime))
        return 0;

    const CString nas = Translate(strPath1, tmp, s.m_DestPathInfo);
    if (nas.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::BackupJobFileStartAction(%s) (NORB_FIX_CACHE) get null dest path then CopyFileEx",
                  s.m_strNasRootPath);
        if (!CopyIntoCache(strPath1, cachePath, pbCancel))
            TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::BackupJobFileStartAction(%s)(CopyFileEx(%s) failed)(dwStatus=%d)",
                      s.m_strNasRootPath, cachePath, GetLastError());
        return 0;
    }
    const auto rebuild = [&] {
        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::BackupJobFileStartAction(%s) (NORB_FIX_CACHE) AddBuildCacheAction(%s)",
                  s.m_strNasRootPath, nas);
        QueueCacheRebuild(nas, FALSE);
        return NORB_PROGRESS_SKIP;
    };
    auto info = std::make_unique<NorbFileInfo>();
    HANDLE handle = nullptr;
    const int read = NorbOpenFile3(nas, s.m_DestPathInfo.nPathType, 0, kShareAll, OPEN_EXISTING, 0,
                                   s.m_DestPathInfo.hConnection, FALSE, kNasInfoFlags, TRUE, s.m_strSlaveID, 1, 0,
                                   pbCancel, info.get(), &handle);
    NorbCloseFile(&handle);
    if (IsNotFound(read)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CWatchDogThread::BackupJobFileStartAction(%s) (NORB_FIX_CACHE)(%s) not existed, delete "
                  L"cache(%s)(%s)) NORB_PROGRESS_SKIP",
                  s.m_strNasRootPath, nas, strPath1, cachePath);
        DropFromBothTrees(strPath1, cachePath, pbCancel);
        return NORB_PROGRESS_SKIP;
    }
    if (read != 0) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CWatchDogThread::BackupJobFileStartAction(%s) NORB_SCAN_FILE_START (NORB_FIX_CACHE)(%s) open file "
                  L"failed NORB_PROGRESS_SKIP)",
                  s.m_strNasRootPath, nas);
        return rebuild();
    }
    if (!working->llFileSize && !working->ftLastWriteTime.dwLowDateTime && !working->ftLastWriteTime.dwHighDateTime)
        NorbGetViewFileInfoByPath(tmp.hConnection, tmp.nPathType, strPath1, 3, FALSE, working.get());
    if (info->llFileSize != working->llFileSize ||
        !TelvaUtils::IsSameFileTime(info->ftLastWriteTime, working->ftLastWriteTime)) {
        // The temporary tree is behind the NAS: its record takes the NAS file's size and time.
        HANDLE file = nullptr;
        const int opened = NorbOpenFile4(strPath1, tmp.nPathType, GENERIC_WRITE, kShareAll, CREATE_ALWAYS,
                                         FILE_FLAG_BACKUP_SEMANTICS, tmp.hConnection, FALSE, TRUE, s.m_strSlaveID,
                                         pbCancel, &file);
        if (opened != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CWatchDogThread::BackupJobFileStartAction(%s) NORB_FIX_CACHE)(OpenFile)(%s) failed(%d)) "
                      L"NORB_PROGRESS_SKIP",
                      s.m_strNasRootPath, strPath1, opened);
            return rebuild();
        }
        auto record = std::make_unique<NorbViewFileInfo>();
        record->llFileSize = info->llFileSize;
        record->ftLastWriteTime = info->ftLastWriteTime;
        const int set = NorbSetViewFileInfo(record.get(), file, NORB_VIEW_TIME | NORB_VIEW_SIZE);
        NorbCloseFile(&file);
        if (set != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CWatchDogThread::BackupJobFileStartAction(%s) NORB_FIX_CACHE)(NorbSetViewFileInfo)(%s) "
                      L"failed(%d)) NORB_PROGRESS_SKIP",
                      s.m_strNasRootPath, strPath1, set);
            return rebuild();
        }
    }
    TELVA_LOG(TELVA_LOG_INFO,
              L"CWatchDogThread::BackupJobFileStartAction(%s) (NORB_FIX_CACHE)(%s)(%s) replace cache "
              L"file(FileSize=%lld)(FileTime=%lld))",
              s.m_strNasRootPath, strPath1, cachePath, info->llFileSize,
              TelvaUtils::FileTimeToTime(info->ftLastWriteTime));
    if (!CopyIntoCache(strPath1, cachePath, pbCancel))
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CWatchDogThread::BackupJobFileStartAction(%s) (NORB_FIX_CACHE)(CopyFileEx(%s) failed)(dwStatus=%d)",
                  s.m_strNasRootPath, cachePath, GetLastError());
    return 0;
}
