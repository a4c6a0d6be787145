#include "BackJob.h"

#include "BackManager.h"
#include "PathRecords.h"
#include "TelvaDebugLog.h"

#include <cstring>
#include <cwchar>

namespace {

LPCWSTR PathOf(const SyncPathInfo* block) {
    return block ? block->szPath : L"";
}
LPCWSTR AuxPathOf(const SyncPathInfo* block) {
    return block ? block->szAuxPath : L"";
}
HANDLE ConnectionOf(const SyncPathInfo* block) {
    return block ? block->hConnection : nullptr;
}

} // namespace

CBackJob::CBackJob() {
    for (SyncPathInfo* record : {&m_PathInfo1, &m_PathInfo2, &m_PathInfo3, &m_PathInfo4, &m_PathInfo5})
        pathrecords::Clear(*record);
}

CBackJob::~CBackJob() {
    if (HANDLE job = m_hJob.exchange(nullptr))
        NorbCancelJob(job);
}

bool CBackJob::Fill(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
                    const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
                    NorbProgressProc callback, void* context, bool viewBlockWanted) {
    if (!block1 || !block3)
        return false;
    m_pOwner = owner;
    m_hMainWnd = hWnd;
    m_pfnProgress = callback;
    m_pCallbackContext = context;
    pathrecords::Copy(m_PathInfo1, *block1);
    pathrecords::Copy(m_PathInfo3, *block3);
    pathrecords::CopyOrClear(m_PathInfo2, viewBlockWanted ? block2 : nullptr);
    m_bHasPathInfo4 = block4 != nullptr;
    pathrecords::CopyOrClear(m_PathInfo4, block4);
    m_bHasPathInfo5 = block5 != nullptr;
    pathrecords::CopyOrClear(m_PathInfo5, block5);
    return true;
}

DWORD CBackJob::Create(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
                       const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
                       const CString& synchronizingPath, const CString& errorPath,
                       const CString& errorIgnorePath, const CString& archivePath, const CString& resumePath,
                       ULONGLONG flags, NorbProgressProc callback, void* context, int folderDepth,
                       ULONGLONG maxFileSize, ULONGLONG diskReserveSize, DWORD minResumeSize, int jobValue,
                       const CString& slaveId, const CString& pcName, const CString& jobName) {
    if (const DWORD prepared = Prepare(owner, hWnd, block1, block2, block3, block4, block5, synchronizingPath,
                                       errorPath, errorIgnorePath, archivePath, resumePath, flags, callback,
                                       context, jobValue, slaveId, jobName))
        return prepared;
    return StartEngineJob(folderDepth, maxFileSize, diskReserveSize, minResumeSize, pcName);
}

DWORD CBackJob::Prepare(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
                        const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
                        const CString& synchronizingPath, const CString& errorPath,
                        const CString& errorIgnorePath, const CString& archivePath, const CString& resumePath,
                        ULONGLONG flags, NorbProgressProc callback, void* context, int jobValue,
                        const CString& slaveId, const CString& jobName) {
    if (!Fill(owner, hWnd, block1, block2, block3, block4, block5, callback, context,
              (flags & BACKJOB_FLAG_VIEW) != 0))
        return ERROR_INVALID_PARAMETER;
    m_strName = jobName;
    m_ullFlags = flags;
    m_nJobValue = jobValue;
    m_strSlaveID = slaveId;
    m_strSynchronizingPath = synchronizingPath;
    m_strErrorPath = errorPath;
    m_strErrorIgnorePath = errorIgnorePath;
    m_strArchivePath = archivePath;
    m_strResumePath = resumePath;
    return 0;
}

DWORD CBackJob::StartEngineJob(int folderDepth, ULONGLONG maxFileSize, ULONGLONG diskReserveSize,
                               DWORD minResumeSize, const CString& pcName) {
    // Nothing of the job is written from here on but its handle and cancel marks, which are
    // atomic: a manager's job is in its map already, where cancels read it from other threads.
    const ULONGLONG flags = m_ullFlags;
    const bool withView = (flags & BACKJOB_FLAG_VIEW) != 0;
    // Fill cleared the view block when none was given, and a cleared block hands the engine
    // the same empty paths and no connection as no block at all.
    const SyncPathInfo* blocks[5] = {&m_PathInfo1, withView ? &m_PathInfo2 : nullptr, &m_PathInfo3,
                                     m_bHasPathInfo4 ? &m_PathInfo4 : nullptr,
                                     m_bHasPathInfo5 ? &m_PathInfo5 : nullptr};
    // A manager's job reaches its callback through EngineProgress, which tells the
    // manager of the job's end once the callback has handled it.
    const NorbProgressProc engineProgress = m_pManager ? &CBackJob::EngineProgress : m_pfnProgress;
    HANDLE job = nullptr;
    int result = 0;
    {
        // The engine may report the job's end on its own thread before NorbCreateJob
        // returns; the end report waits for this lock, so the job is not deleted while
        // its handle is still being stored.
        std::lock_guard guard(m_CreationLock);
        result = NorbCreateJob(
            &job, m_strName, 0, PathOf(blocks[0]), PathOf(blocks[1]), PathOf(blocks[2]), PathOf(blocks[3]),
            PathOf(blocks[4]), AuxPathOf(blocks[0]), AuxPathOf(blocks[1]), AuxPathOf(blocks[2]),
            AuxPathOf(blocks[3]), AuxPathOf(blocks[4]), withView ? L".file" : L"", m_PathInfo1.szMarkerPath,
            m_PathInfo3.szMarkerPath, minResumeSize, static_cast<DWORD>(flags & 0xFFFFFFFF),
            static_cast<DWORD>(flags >> 32), folderDepth, static_cast<DWORD>(maxFileSize & 0xFFFFFFFF),
            static_cast<DWORD>(maxFileSize >> 32), static_cast<DWORD>(diskReserveSize & 0xFFFFFFFF),
            static_cast<DWORD>(diskReserveSize >> 32), engineProgress, this, ConnectionOf(blocks[0]),
            ConnectionOf(blocks[1]), ConnectionOf(blocks[2]), ConnectionOf(blocks[3]),
            ConnectionOf(blocks[4]), m_nJobValue, m_strSlaveID, pcName);
        if (result == 0) {
            m_hJob = job;
            if (m_bCancelPending.exchange(false))
                CancelEngineJob();
        }
    }
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CBackJob::Create (NorbCreateJob failure)(%d)", result);
    return static_cast<DWORD>(result);
}

DWORD CBackJob::Setup(void* owner, HWND hWnd, const SyncPathInfo* block1, const SyncPathInfo* block2,
                      const SyncPathInfo* block3, const SyncPathInfo* block4, const SyncPathInfo* block5,
                      NorbProgressProc callback, void* context) {
    return Fill(owner, hWnd, block1, block2, block3, block4, block5, callback, context, true)
               ? 0
               : ERROR_INVALID_PARAMETER;
}

BOOL CBackJob::CancelEngineJob() {
    HANDLE job = m_hJob.load();
    if (!job) {
        // Create looks at the mark after it stores the handle; looking at the handle again
        // after setting the mark means one of the two sees the other.
        m_bCancelPending = true;
        job = m_hJob.load();
        if (!job)
            return TRUE;
    }
    if (NorbCancelJob(job) != 0)
        return FALSE;
    m_bCanceled = TRUE;
    m_hJob = nullptr;
    return TRUE;
}

void CBackJob::UpdateProgress(int32_t, UINT code, LPCWSTR path1, LPCWSTR path2, LPCWSTR path3, LPCWSTR path4,
                              LPCWSTR path5, const NorbProgressInfo* record) {
    m_dwProgressCode = code;
    if (record) {
        m_Progress = *record;
        // The figures as the engine keeps them for the import and counting jobs: the counted
        // folders, files and bytes, and what was copied (with the current file's part).
        m_Record.dwFolderCount = record->dwFoldersDone;
        m_Record.dwFileCount = static_cast<DWORD>(record->llJobFiles);
        m_Record.dwFilesDone = record->dwFilesDone;
        m_Record.llCurrentFileSize = record->llFileSize;
        m_Record.llTotalBytes = record->llJobBytes;
        m_Record.llBytesDone =
            record->llJobBytes + (code == NORB_COPY_FILE_PROGRESS ? record->llFileDone : 0);
    }
    m_bPending = TRUE;
    if (path1)
        m_Record.strCurrentPath = path1;
    const LPCWSTR paths[5] = {path1, path2, path3, path4, path5};
    std::lock_guard guard(m_ProgressLock);
    // Written in place: every report of every entry passes here, and the kept texts keep
    // their room from one entry to the next.
    for (int i = 0; i < 5; ++i)
        if (paths[i]) {
            if (wcslen(paths[i]) > BACKJOB_PATH_CHARS)
                m_strCurrentPath[i] = CString(paths[i]).Left(BACKJOB_PATH_CHARS);
            else
                m_strCurrentPath[i] = paths[i];
        }
}

CString CBackJob::GetCurrentPath(int index) const {
    if (index < 0 || index >= 5)
        return CString();
    std::lock_guard guard(m_ProgressLock);
    return m_strCurrentPath[index];
}

int CBackJob::EngineProgress(int32_t nEngineTag, void* pContext, UINT nCode, DWORD dwStatus, int32_t nKind,
                             int32_t nReserved1, int32_t nReserved2, LPCWSTR lpszSrcPath, LPWSTR lpszViewPath,
                             LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath,
                             LPWSTR lpszLanUrl, NorbProgressInfo* pProgress, int32_t* pnSkipChildren,
                             int32_t nDirEnterArg, NorbResumeInfo* pResumeInfo, NorbResumeInfo* pDeltaInfo,
                             int32_t nDirection, LONG* pbCancel, int32_t nEntryArg, int32_t nActionArg,
                             int32_t nRemovedCount, int32_t bTimedOut, int32_t* pbRelated,
                             DWORD* pdwFileDelay, NorbThumbnailInfo* pThumbnails,
                             NorbMultiPartList* pMultiPart, HANDLE* phLanConnection,
                             int32_t* pnSpaceSavingMode, int32_t* pnSpaceSavingMode2,
                             int32_t nMaxFileListCount, LPWSTR lpszNameOut) {
    auto* job = static_cast<CBackJob*>(pContext);
    if (!job)
        return NORB_PROGRESS_CONTINUE;
    // Read before the callback: the end report's handler deletes the job.
    CBackManager* manager = job->m_pManager;
    const NorbProgressProc callback = job->m_pfnProgress;
    if (nCode == NORB_JOB_END) {
        std::lock_guard guard(job->m_CreationLock);
    }
    int answer = NORB_PROGRESS_CONTINUE;
    if (callback)
        answer = callback(nEngineTag, job->m_pCallbackContext, nCode, dwStatus, nKind, nReserved1, nReserved2,
                          lpszSrcPath, lpszViewPath, lpszDestPath, lpszSrcCachePath, lpszDestCachePath,
                          lpszLanUrl, pProgress, pnSkipChildren, nDirEnterArg, pResumeInfo, pDeltaInfo,
                          nDirection, pbCancel, nEntryArg, nActionArg, nRemovedCount, bTimedOut, pbRelated,
                          pdwFileDelay, pThumbnails, pMultiPart, phLanConnection, pnSpaceSavingMode,
                          pnSpaceSavingMode2, nMaxFileListCount, lpszNameOut);
    if (nCode == NORB_JOB_END && manager)
        manager->EngineJobEnded();
    return answer;
}
