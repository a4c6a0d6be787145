#include "BackManager.h"

#include "ApplicationService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <functional>

namespace {

// The engine's limits from the application's settings, or the defaults without one.
struct EngineLimits {
    int folderDepth = BACKMANAGER_DEFAULT_FOLDER_DEPTH;
    ULONGLONG maxFileSize = BACKMANAGER_DEFAULT_MAX_FILE_SIZE;
    ULONGLONG diskReserve = BACKMANAGER_DEFAULT_DISK_RESERVE;
};

EngineLimits ReadEngineLimits() {
    EngineLimits limits;
    if (const IApplicationService* app = TelvaGetApp()) {
        limits.folderDepth = app->GetFolderDepth();
        limits.maxFileSize = app->GetMaxFileSize();
        limits.diskReserve = app->GetMaxDiskReserveSize();
    }
    return limits;
}

void DecrementNotBelowZero(UINT& counter) {
    if (counter > 0)
        --counter;
}

} // namespace

CBackManager::MapLock::MapLock(const CBackManager& manager)
    : m_hMutex(manager.m_hSyncMutex ? manager.m_hSyncMutex : manager.m_hMutex) {
    if (m_hMutex)
        WaitForSingleObject(m_hMutex, INFINITE);
}

CBackManager::MapLock::~MapLock() {
    if (m_hMutex)
        ReleaseMutex(m_hMutex);
}

CBackManager::CBackManager()
    : m_hMutex(CreateMutexW(nullptr, FALSE, nullptr)),
      m_hJobEndedEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    LoadPhotoExtList();
    LoadVideoExtList();
}

CBackManager::~CBackManager() {
    DrainJobs();
    if (m_hJobEndedEvent)
        CloseHandle(m_hJobEndedEvent);
    if (m_hMutex)
        CloseHandle(m_hMutex);
    FreePhotoExtList();
    FreeVideoExtList();
}

void CBackManager::SetOwner(ISessionService* session, HANDLE hSyncMutex) {
    m_pSession = session;
    m_hSyncMutex = hSyncMutex;
}

// ---------------------------------------------------------------------------------------
// Starting jobs

DWORD CBackManager::CreateWithRetries(LPCWSTR failureFormat, const std::function<DWORD()>& create) {
    DWORD result = 0;
    for (int attempt = 0; attempt < BACKMANAGER_CREATE_ATTEMPTS; ++attempt) {
        {
            MapLock lock(*this);
            ++m_unLiveEngineJobs;
        }
        result = create();
        // Once the engine has the job, it may already be over and deleted: nothing of it
        // is touched from here on.
        if (result == 0)
            return 0;
        {
            MapLock lock(*this);
            DecrementNotBelowZero(m_unLiveEngineJobs);
        }
        if (result == ERROR_INVALID_PARAMETER)
            break;
        if (m_pSession && m_pSession->CheckStopAction(FALSE))
            break;
        TELVA_LOG(TELVA_LOG_INFO, failureFormat, result);
        Sleep(BACKMANAGER_CREATE_RETRY_MS);
    }
    return result;
}

DWORD CBackManager::StartBackupJob(void* owner, HWND hWnd, const SyncPathInfo* block1,
                                   const SyncPathInfo* block2, const SyncPathInfo* block3,
                                   const SyncPathInfo* block4, const SyncPathInfo* block5,
                                   const CString& synchronizingPath, const CString& errorPath,
                                   const CString& errorIgnorePath, const CString& archivePath,
                                   const CString& resumePath, ULONGLONG flags, DWORD minResumeSize,
                                   int jobValue, const CString& slaveId, NorbProgressProc callback,
                                   ULONG ownerMark) {
    auto* job = new CBackJob;
    job->m_pManager = this;
    job->m_ulOwnerMark = ownerMark;
    const SyncPathInfo* view = (flags & BACKJOB_FLAG_VIEW) ? block2 : nullptr;
    if (const DWORD prepared = job->Prepare(
            owner, hWnd, block1, view, block3, block4, block5, synchronizingPath, errorPath, errorIgnorePath,
            archivePath, resumePath, flags, callback, job, jobValue, slaveId, L"No Name")) {
        delete job;
        return prepared;
    }
    const bool convert = CBackJob::IsConvertFileFlags(flags);
    // Registered before the engine knows it, so that a cancel finds it from the first report
    // on, and only once it is filled: cancels read it under the map's lock, which the engine's
    // start does not hold.
    {
        MapLock lock(*this);
        if (convert) {
            m_ConvertFileJobMap.insert(job);
            ++m_unConvertFileJobs;
        } else {
            m_SyncJobMap.insert(job);
            if (flags & BACKJOB_FLAG_SCAN)
                ++m_unScanJobs;
        }
    }
    EngineLimits limits = ReadEngineLimits();
    if (flags & BACKJOB_FLAG_DEPTH_ONE)
        limits.folderDepth = 1;
    CString pcName;
    if (m_pSession && m_pSession->GetConnection())
        pcName = m_pSession->GetConnection()->GetPCName();

    const DWORD result = CreateWithRetries(L"CBackManager::StartBackupJob(2) (Create failure)(%d)", [&] {
        return job->StartEngineJob(limits.folderDepth, limits.maxFileSize, limits.diskReserve, minResumeSize,
                                   pcName);
    });
    if (result == 0)
        return 0;
    {
        MapLock lock(*this);
        if (convert) {
            m_ConvertFileJobMap.erase(job);
            DecrementNotBelowZero(m_unConvertFileJobs);
        } else {
            m_SyncJobMap.erase(job);
            if (flags & BACKJOB_FLAG_SCAN)
                DecrementNotBelowZero(m_unScanJobs);
        }
    }
    delete job;
    return result;
}

BOOL CBackManager::StartBackupJob(CBackJob** ppJob, void* owner, HWND hWnd, const SyncPathInfo* block1,
                                  const SyncPathInfo* block2, const SyncPathInfo* block3, ULONGLONG flags,
                                  int, int, const CString& slaveId, NorbProgressProc callback) {
    if (ppJob)
        *ppJob = nullptr;
    auto* job = new CBackJob;
    job->m_pManager = this;
    // These jobs have no pair, hence no connection whose PC name the engine could be given.
    if (job->Prepare(owner, hWnd, block1, block2, block3, nullptr, nullptr, CString(), CString(), CString(),
                     CString(), CString(), flags, callback, job, 0, slaveId, L"No Name")) {
        delete job;
        return FALSE;
    }
    // Registered whole before the engine starts it: the end-of-job handling takes it out of
    // the map, and may run before the start returns.
    {
        MapLock lock(*this);
        m_FileJobMap.insert(job);
    }
    const EngineLimits limits = ReadEngineLimits();
    const DWORD result = CreateWithRetries(L"CBackManager::StartBackupJob (Create failure)(%d)", [&] {
        return job->StartEngineJob(limits.folderDepth, limits.maxFileSize, limits.diskReserve, 0, CString());
    });
    if (result == 0) {
        if (ppJob)
            *ppJob = job;
        return TRUE;
    }
    {
        MapLock lock(*this);
        m_FileJobMap.erase(job);
    }
    delete job;
    return FALSE;
}

// ---------------------------------------------------------------------------------------
// Ending jobs

BOOL CBackManager::RemoveJob(CBackJob* job) {
    if (!job)
        return FALSE;
    {
        MapLock lock(*this);
        if (m_SyncJobMap.erase(job)) {
            if (job->m_ullFlags & BACKJOB_FLAG_SCAN)
                DecrementNotBelowZero(m_unScanJobs);
        } else if (m_ConvertFileJobMap.erase(job)) {
            if (CBackJob::IsConvertFileFlags(job->m_ullFlags))
                DecrementNotBelowZero(m_unConvertFileJobs);
        } else {
            return FALSE;
        }
    }
    delete job;
    return TRUE;
}

template <class Match> void CBackManager::CancelJobsOf(std::unordered_set<CBackJob*>& map, Match match) {
    // The lock keeps the jobs alive while they are asked; the engine's cancel never waits,
    // so holding it cannot stall an end report for long.
    MapLock lock(*this);
    for (CBackJob* job : map)
        if (match(*job))
            job->CancelEngineJob();
}

template <class Remaining> UINT CBackManager::WaitPasses(int& passes, Remaining remaining) {
    while (remaining() > 0 && passes > 0) {
        MSG msg;
        while (remaining() > 0 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
        if (remaining() == 0)
            break;
        Sleep(200);
        --passes;
    }
    return remaining();
}

void CBackManager::CancelAllJobs(BOOL wait, BOOL skipConvertJobs) {
    const auto all = [](const CBackJob&) { return true; };
    const auto count = [this](const std::unordered_set<CBackJob*>& map) {
        return [this, &map] {
            MapLock lock(*this);
            return static_cast<UINT>(map.size());
        };
    };
    // One budget of passes serves both maps: what the sync jobs use up, the convert-file
    // jobs do not get.
    int passes = BACKMANAGER_CANCEL_PASSES;
    CancelJobsOf(m_SyncJobMap, all);
    UINT left = wait ? WaitPasses(passes, count(m_SyncJobMap)) : count(m_SyncJobMap)();
    if (left > 0)
        TELVA_LOG(TELVA_LOG_INFO, L"CBackManager::CancelAllJobs() Failed to cancel m_SyncJobMap jobs (%d)",
                  left);
    if (skipConvertJobs)
        return;
    CancelJobsOf(m_ConvertFileJobMap, all);
    left = wait ? WaitPasses(passes, count(m_ConvertFileJobMap)) : count(m_ConvertFileJobMap)();
    if (left > 0)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CBackManager::CancelAllJobs() Failed to cancel m_ConvertFileJobMap jobs (%d)", left);
}

void CBackManager::CancelAllScanJobs() {
    CancelJobsOf(m_SyncJobMap, [](const CBackJob& job) { return (job.m_ullFlags & BACKJOB_FLAG_SCAN) != 0; });
    int passes = BACKMANAGER_CANCEL_PASSES;
    const UINT left = WaitPasses(passes, [this] {
        MapLock lock(*this);
        return m_unScanJobs;
    });
    if (left > 0)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CBackManager::CancelAllScanJobs() Failed to cancel m_unScanJobs jobs (%d)", left);
}

DWORD CBackManager::PauseSync(BOOL pause) {
    MapLock lock(*this);
    for (CBackJob* job : m_SyncJobMap)
        if (HANDLE handle = job->m_hJob.load())
            NorbPauseJob(handle, pause);
    return 0;
}

void CBackManager::CancelJobByPath(LPCWSTR, const CString& firstPath, LPCWSTR, const CString& thirdPath) {
    CancelJobsOf(m_SyncJobMap, [&](const CBackJob& job) {
        const CString first = job.GetCurrentPath(0);
        const CString third = job.GetCurrentPath(2);
        return !first.IsEmpty() && !third.IsEmpty() && first.CompareNoCase(firstPath) == 0 &&
               third.CompareNoCase(thirdPath) == 0;
    });
}

void CBackManager::DrainJobs() {
    {
        MapLock lock(*this);
        for (auto* map : {&m_SyncJobMap, &m_ConvertFileJobMap, &m_FileJobMap})
            for (CBackJob* job : *map)
                job->CancelEngineJob();
    }
    // The engine reports the end of every job it started, cancelled ones too; until the
    // last report the job's callback may still run with this owner's objects.
    for (DWORD waited = 0; GetLiveEngineJobs() > 0; waited += 200) {
        if (waited > 0 && waited % 30000 == 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CBackManager::DrainJobs waits for the end of %d jobs",
                      GetLiveEngineJobs());
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (m_hJobEndedEvent)
            WaitForSingleObject(m_hJobEndedEvent, 200);
    }
    std::vector<CBackJob*> left;
    {
        MapLock lock(*this);
        for (auto* map : {&m_SyncJobMap, &m_ConvertFileJobMap, &m_FileJobMap}) {
            left.insert(left.end(), map->begin(), map->end());
            map->clear();
        }
        m_unScanJobs = 0;
        m_unConvertFileJobs = 0;
    }
    for (CBackJob* job : left)
        delete job;
}

void CBackManager::EngineJobEnded() {
    // Signalled under the lock the drain reads the count under: once the drain sees the
    // last job ended, its owner may free the manager, so nothing of it is touched after.
    MapLock lock(*this);
    DecrementNotBelowZero(m_unLiveEngineJobs);
    if (m_hJobEndedEvent)
        SetEvent(m_hJobEndedEvent);
}

UINT CBackManager::GetLiveEngineJobs() {
    MapLock lock(*this);
    return m_unLiveEngineJobs;
}

// ---------------------------------------------------------------------------------------
// Photo and video names

void CBackManager::LoadPatternList(std::vector<CString>& list, LPCWSTR patterns) {
    list.clear();
    CString rest(patterns);
    for (;;) {
        const int tab = rest.Find(L'\t');
        if (tab < 0) {
            list.push_back(rest);
            break;
        }
        list.push_back(rest.Left(tab));
        rest = rest.Mid(tab + 1);
    }
}

void CBackManager::LoadPhotoExtList() {
    LoadPatternList(m_PhotoExtList, BACKMANAGER_PHOTO_PATTERNS);
}

void CBackManager::LoadVideoExtList() {
    LoadPatternList(m_VideoExtList, BACKMANAGER_VIDEO_PATTERNS);
}

BOOL CBackManager::MatchesPatternList(const std::vector<CString>& list, const CString& name) {
    if (name.IsEmpty())
        return FALSE;
    CString lowered = name;
    lowered.MakeLower();
    for (const CString& pattern : list)
        if (TelvaUtils::WildcardMatch(pattern, lowered))
            return TRUE;
    return FALSE;
}

BOOL CBackManager::IsPhotoFile(const CString& name) const {
    return MatchesPatternList(m_PhotoExtList, name);
}

BOOL CBackManager::IsVideoFile(const CString& name) const {
    return MatchesPatternList(m_VideoExtList, name);
}

// ---------------------------------------------------------------------------------------
// Paths

CString CBackManager::BuildEnginePath(int startIndex, const CString& sourcePath, const CString& basePath,
                                      HANDLE hConnection) {
    if (basePath.IsEmpty())
        return CString();
    WCHAR symbol[2] = {};
    NorbGetConnectionPathSymbol(hConnection, 2, symbol);
    const WCHAR separator = symbol[0] ? symbol[0] : L'\\';
    const WCHAR other = separator == L'\\' ? L'/' : L'\\';
    int baseLength = basePath.GetLength();
    if (basePath[baseLength - 1] == separator)
        --baseLength;
    const int tailLength =
        startIndex >= 0 && startIndex < sourcePath.GetLength() ? sourcePath.GetLength() - startIndex : 0;
    if (tailLength == 0)
        return basePath.Left(baseLength);
    // Written once into a buffer of its length: every entry of a scan makes its paths here
    // (and each of its marks), and a formatted or grown join cost more than the rest of the
    // call.
    const LPCWSTR tail = sourcePath.GetString() + startIndex;
    const bool joined = tail[0] == separator || tail[0] == other;
    const int length = baseLength + (joined ? 0 : 1) + tailLength;
    CString result;
    LPWSTR out = result.GetBufferSetLength(length);
    std::copy_n(basePath.GetString(), baseLength, out);
    out += baseLength;
    if (!joined)
        *out++ = separator;
    for (int i = 0; i < tailLength; ++i)
        out[i] = tail[i] == other ? separator : tail[i];
    result.ReleaseBuffer(length);
    return result;
}
