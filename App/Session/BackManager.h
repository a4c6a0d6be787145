// The job manager of one owner (a session, the watchdog, the application): the owner's
// live engine jobs in maps, the counts of scan and convert-file jobs, starting jobs with
// retries, cancelling, pausing and removing them, and the helpers that build the paths the
// engine is given. A session lends it the session mutex, so that job bookkeeping and
// session state share one lock; a manager without a lent mutex uses its own.
//
// The manager owns every job in its maps: a job leaves a map only to be deleted. The
// engine's end report of a job (code 1) is the last call the engine makes for it; the
// manager counts the engine jobs whose end report has not come, and an owner that goes
// first cancels its jobs and waits for those reports (DrainJobs), so that no callback
// reaches an owner that is gone.
#pragma once

#include "BackJob.h"

#include "CString.h"
#include "WinTypes.h"

#include <functional>
#include <unordered_set>
#include <vector>

class ISessionService;

// The built-in patterns of photo and video names, tab-separated.
#define BACKMANAGER_PHOTO_PATTERNS L"*.gif\t*.jpe\t*.jpg\t*.jpeg\t*.png\t*.tif\t*.tiff\t*.bmp"
#define BACKMANAGER_VIDEO_PATTERNS                                                                           \
    L"*.avi\t*.mnv\t*.mnb\t*.3gp\t*.mp4\t*.m4v\t*.odf\t*.o4v\t*.mov\t*.qt\t*.wmv\t*.flv"

// The engine's defaults when there is no application object to ask.
#define BACKMANAGER_DEFAULT_FOLDER_DEPTH (-1)
#define BACKMANAGER_DEFAULT_MAX_FILE_SIZE 536870912000ull
#define BACKMANAGER_DEFAULT_DISK_RESERVE 104857600ull

// Attempts at creating an engine job, and the pause between two.
#define BACKMANAGER_CREATE_ATTEMPTS 5
#define BACKMANAGER_CREATE_RETRY_MS 500
// The budget of a cancel wait: passes of about 200 ms.
#define BACKMANAGER_CANCEL_PASSES 50

class CBackManager {
public:
    CBackManager();
    // Drains the jobs that are still live (see DrainJobs), then frees what is left.
    ~CBackManager();
    CBackManager(const CBackManager&) = delete;
    CBackManager& operator=(const CBackManager&) = delete;

    // The owning session and the mutex it lends (null: the manager's own).
    void SetOwner(ISessionService* session, HANDLE hSyncMutex);
    ISessionService* GetOwner() const { return m_pSession; }

    // Starts a job for a session or the watchdog: 0 when it is registered and running,
    // else the last answer of CBackJob::Create. The job is registered before the engine
    // knows it; creation is tried five times, 500 ms apart, unless the answer is 87 or
    // the session must stop.
    DWORD StartBackupJob(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
                         const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
                         const CString& synchronizingPath, const CString& errorPath,
                         const CString& errorIgnorePath, const CString& archivePath,
                         const CString& resumePath, ULONGLONG flags, DWORD minResumeSize, int jobValue,
                         const CString& slaveId, NorbProgressProc callback, ULONG ownerMark = 0);
    // Starts a job of the copy and size-calculation windows (m_FileJobMap): TRUE with the
    // job in *ppJob (set to null first), FALSE when every attempt failed.
    BOOL StartBackupJob(CBackJob** ppJob, void* owner, HWND hWnd, const SyncPathInfo* block1,
                        const SyncPathInfo* block2, const SyncPathInfo* block3, ULONGLONG flags, int ignored1,
                        int ignored2, const CString& slaveId, NorbProgressProc callback);
    // Unregisters and deletes a finished sync, scan or convert-file job: FALSE (nothing
    // deleted) for a job in neither map.
    BOOL RemoveJob(CBackJob* job);
    // Cancels every sync job and, unless skipped, every convert-file job; with `wait`,
    // waits (about 10 s over both maps) for them to leave while the thread's window
    // messages keep moving.
    void CancelAllJobs(BOOL wait, BOOL skipConvertJobs);
    // Cancels every scan job and waits (about 10 s) for the scan count to drop to 0.
    void CancelAllScanJobs();
    // Holds or releases every sync job that has an engine job: 0.
    DWORD PauseSync(BOOL pause);
    // Cancels every sync job whose first and third current paths are these (ignoring case).
    void CancelJobByPath(LPCWSTR ignored1, const CString& firstPath, LPCWSTR ignored2,
                         const CString& thirdPath);
    BOOL IsPhotoFile(const CString& name) const;
    BOOL IsVideoFile(const CString& name) const;

    // The path below the base path of a tree: the part of `sourcePath` from `startIndex` on,
    // its separators turned into the one the engine reports for `hConnection`, after the
    // base path without its trailing separator. The base alone when that part is empty;
    // empty for an empty base.
    static CString BuildEnginePath(int startIndex, const CString& sourcePath, const CString& basePath,
                                   HANDLE hConnection);

    void LoadPhotoExtList();
    void LoadVideoExtList();
    void FreePhotoExtList() { m_PhotoExtList.clear(); }
    void FreeVideoExtList() { m_VideoExtList.clear(); }

    // Cancels every job of every map and waits, without a time limit, for the engine's end
    // report of each job it started; jobs still registered after that are deleted. What an
    // owner does before it goes (its callbacks would otherwise reach freed memory).
    void DrainJobs();
    // Told by a job's progress procedure once the engine's end report of the job was handled.
    void EngineJobEnded();
    // Engine jobs whose end report has not come.
    UINT GetLiveEngineJobs();

    // ---- fields (the maps and counters under the lent mutex, else the manager's own)
    ISessionService* m_pSession = nullptr;
    UINT m_unScanJobs = 0;
    UINT m_unConvertFileJobs = 0;
    HANDLE m_hMutex = nullptr;
    HANDLE m_hSyncMutex = nullptr;
    std::unordered_set<CBackJob*> m_SyncJobMap;
    std::unordered_set<CBackJob*> m_FileJobMap;
    std::unordered_set<CBackJob*> m_ConvertFileJobMap;
    std::vector<CString> m_PhotoExtList;
    std::vector<CString> m_VideoExtList;

    // The lock of the maps and counters, for a scope.
    class MapLock {
    public:
        explicit MapLock(const CBackManager& manager);
        ~MapLock();
        MapLock(const MapLock&) = delete;
        MapLock& operator=(const MapLock&) = delete;

    private:
        HANDLE m_hMutex;
    };

private:
    // Creation attempts of a registered job; the last answer of Create.
    DWORD CreateWithRetries(LPCWSTR failureFormat, const std::function<DWORD()>& create);
    // Cancels the jobs of a map that match; the lock is held (the engine's cancel never waits).
    template <class Match> void CancelJobsOf(std::unordered_set<CBackJob*>& map, Match match);
    // Waits while `remaining` is above 0 and passes are left, dispatching the thread's
    // window messages; the number still remaining.
    template <class Remaining> UINT WaitPasses(int& passes, Remaining remaining);
    static void LoadPatternList(std::vector<CString>& list, LPCWSTR patterns);
    static BOOL MatchesPatternList(const std::vector<CString>& list, const CString& name);

    // Engine jobs started whose end report has not come (under the map lock), and the
    // event that each end report signals.
    UINT m_unLiveEngineJobs = 0;
    HANDLE m_hJobEndedEvent = nullptr;
};
