// What the executors of added, modified, removed and renamed paths share: their entry (the
// stop test and the copy of the action's path records), the flag words of the engine jobs
// they start, the job start itself, the re-queue of an action whose tree root is gone and
// the rescans and view clean-up of a path whose state the executor could not settle.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <utility>

using namespace sessionpath;

namespace {

constexpr DWORD kLowCapabilityBoth = 0x10000000; // capabilities 5 and 2 together
constexpr DWORD kLowUploadSide = 0x200;
constexpr DWORD kLowSyncAction = 0x800;
constexpr DWORD kLowIgnoreMultipart = 0x20000;
constexpr DWORD kLowCapability1 = 0x80;
constexpr DWORD kLowCheckProfile = 0x8000000;
constexpr DWORD kLowCheckPrivilegeEx = 0x40000000;
constexpr DWORD kHighSpecialChar = 0x200;
// The high bits of an action's backup flags that a copy job carries.
constexpr DWORD kHighBackupCarried = 0x1 | 0x4 | 0x20;
// The wait before an action whose root is missing goes again: half a second more for each
// check failed in a row, at most five seconds, looked at in ticks for the session's end.
constexpr DWORD kRootRetryStepMs = 500;
constexpr DWORD kRootRetryRounds = 10;
constexpr DWORD kRootRetryTickMs = 100;

// As many records as actions run at once are kept (the dispatch slots bound them); a few more
// are let go.
constexpr size_t kKeptActionRecords = 16;

struct KeptActionRecords {
    std::mutex lock;
    std::vector<std::unique_ptr<ActionRecords>> records;
};

// Never destroyed: a dispatch thread may still give its records back while the program's
// statics go.
KeptActionRecords& KeptRecords() {
    static auto* kept = new KeptActionRecords;
    return *kept;
}

// The low bits of a pointer or handle, for the "%x" of a log line.
unsigned HandleBits(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

} // namespace

ActionRecordsLease::ActionRecordsLease() {
    KeptActionRecords& kept = KeptRecords();
    {
        std::lock_guard guard(kept.lock);
        if (!kept.records.empty()) {
            m_records = std::move(kept.records.back());
            kept.records.pop_back();
        }
    }
    // What the last action wrote is gone before this one looks: a record it does not name
    // reads empty.
    if (m_records)
        m_records->Reset();
    else
        m_records = std::make_unique<ActionRecords>();
}

ActionRecordsLease::~ActionRecordsLease() {
    KeptActionRecords& kept = KeptRecords();
    std::lock_guard guard(kept.lock);
    if (kept.records.size() < kKeptActionRecords)
        kept.records.push_back(std::move(m_records));
}

BOOL CTelvaSession::EnterExecutor(LPCWSTR name, CActionContext* context, ActionRecords* records,
                                  const CFileAction* action) {
    if (m_DestPathInfo.nScheme == 4) {
        NorbValidateConnection(m_DestPathInfo.hConnection, FALSE, FALSE, m_strSlaveID, &m_bExit, nullptr,
                               nullptr);
        if (m_bExit)
            return FALSE;
    }
    if (CheckStopAction(0)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) CheckStopAction() FALSE", name,
                  m_DestPathInfo.szPath);
        // Dropped here in the short gap of a connection check that signs in again, the change
        // is looked at again once the connection is back; nothing else would carry it.
        if (action && context)
            NoteRefusedChange(action->Action, action->FileName, action->OldFileName, action->IsDir,
                              GetPathInfoBySlot(context->pSrcPathInfo),
                              GetPathInfoBySlot(context->pDestPathInfo));
        return FALSE;
    }
    if (!context || !records)
        return FALSE;
    // Once the pair is closing the mutex is no longer taken: the records stay as they are
    // until the session goes.
    const bool locked = !m_bExit;
    if (locked)
        Lock();
    const SyncPathInfo* src = GetPathInfoBySlot(context->pSrcPathInfo);
    const SyncPathInfo* dest = GetPathInfoBySlot(context->pDestPathInfo);
    const SyncPathInfo* view = GetPathInfoBySlot(context->pViewPathInfo);
    const SyncPathInfo* srcCache = GetPathInfoBySlot(context->pSrcCachePathInfo);
    const SyncPathInfo* destCache = GetPathInfoBySlot(context->pDestCachePathInfo);
    for (auto [to, from] :
         {std::pair{&records->src, src}, std::pair{&records->dest, dest}, std::pair{&records->view, view},
          std::pair{&records->srcCache, srcCache}, std::pair{&records->destCache, destCache}})
        if (from)
            pathrecords::Copy(*to, *from);
    if (locked)
        Unlock();
    records->hasView = view != nullptr;
    records->useSrcCache = context->UseSrcCache && srcCache;
    records->useDestCache = context->UseDestCache && destCache;
    return src && dest;
}

void CTelvaSession::GetActionJobFlags(const CActionContext* context, DWORD kind, BOOL copy, DWORD* lo,
                                      DWORD* hi) {
    DWORD low = kind;
    DWORD high = 0;
    if (m_pConnection && m_pConnection->GetNASCapability5() && m_pConnection->GetNASCapability2())
        low |= kLowCapabilityBoth;
    low |= context->IsDuringRestore ? NORB_JOB_TO_LOCAL : kLowUploadSide;
    if (context->IsSyncAction)
        low |= kLowSyncAction;
    if (context->UpdateView)
        low |= NORB_JOB_VIEW;
    if (copy && context->IgnoreMultipartUpload)
        low |= kLowIgnoreMultipart;
    if (m_bResumeEnable)
        low |= NORB_JOB_RESUME;
    if (context->SyncType == 1)
        low |= NORB_SYNC_UPLOAD;
    else if (context->SyncType == 2)
        low |= NORB_SYNC_DOWNLOAD;
    if (m_pConnection) {
        if (m_pConnection->GetNASCapability1())
            low |= kLowCapability1;
        if (m_pConnection->IsSupportCheckProfile())
            low |= kLowCheckProfile;
        if (m_pConnection->IsSupportCheckPrivilegeEx())
            low |= kLowCheckPrivilegeEx;
        if (m_pConnection->IsSpecialCharFileEnabled())
            high |= kHighSpecialChar;
    }
    if (copy)
        high |= static_cast<DWORD>(context->BackupFlags >> 32) & kHighBackupCarried;
    *lo = low;
    *hi = high;
}

int CTelvaSession::StartActionJob(ActionRecords* records, const CActionContext* context, DWORD lo, DWORD hi) {
    const bool withView = context->UpdateView && records->hasView;
    const CString none;
    return StartSync(&records->src, withView ? &records->view : nullptr, &records->dest,
                     records->useSrcCache ? &records->srcCache : nullptr,
                     records->useDestCache ? &records->destCache : nullptr,
                     withView ? m_strSynchronizingMarkerPath : none, withView ? m_strErrorMarkerPath : none,
                     withView ? m_strErrorIgnoreMarkerPath : none, withView ? m_strArchivePath : none,
                     withView ? m_strResumePath : none, lo, hi, TRUE);
}

void CTelvaSession::RequeueAction(const CFileAction* action, const CActionContext* context) {
    auto* copy = new CFileAction;
    auto* copyContext = new CActionContext;
    copyContext->Reset();
    copyContext->CopyFrom(context);
    copy->Reset();
    // The whole action comes along, its cache paths included: without them a NAS-side
    // action would run again against the cache record's own path.
    copy->CopyFrom(action);
    copy->pContext = copyContext;
    InsertSyncAction(copy);
}

void CTelvaSession::RequeueAfterMissingRoot(const CFileAction* action, const CActionContext* context) {
    RequeueAfterFailures(action, context, ++m_unRootChecksFailed);
}

void CTelvaSession::RequeueAfterFailures(const CFileAction* action, const CActionContext* context,
                                         DWORD failed) {
    WaitAfterFailures(failed);
    RequeueAction(action, context);
}

void CTelvaSession::WaitAfterFailures(DWORD failed) {
    const DWORD rounds = std::min<DWORD>(failed - 1, kRootRetryRounds);
    for (DWORD i = 0; i < rounds * kRootRetryStepMs / kRootRetryTickMs && !m_bExit; ++i)
        Sleep(kRootRetryTickMs);
}

int CTelvaSession::AddRescan(const CString& path, BOOL isDir, HANDLE side, LONGLONG n64ScanFlag) {
    if (side == m_MonitoredPathInfo.hConnection)
        return AddScanAction(path, isDir, TRUE, FALSE, FALSE, FALSE, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                             &m_DestPathInfo, nullptr, &m_DestCachePathInfo, FALSE, FALSE, TRUE, FALSE, FALSE,
                             FALSE, n64ScanFlag);
    if (side == m_DestPathInfo.hConnection)
        return AddScanAction(path, isDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                             &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, FALSE, FALSE, TRUE, FALSE,
                             FALSE, FALSE, n64ScanFlag);
    return -1;
}

CString CTelvaSession::LocalSidePath(const ActionRecords* records, LPCWSTR sourcePath) {
    return records->dest.hConnection == m_MonitoredPathInfo.hConnection ? CString(records->dest.szPath)
                                                                        : CString(sourcePath);
}

CString CTelvaSession::RecordRoot(const SyncPathInfo& record) {
    CString root = GetPathRoot(CString(record.szPath), nullptr);
    if (root.IsEmpty())
        root = record.szMarkerPath[0] ? GetPathRoot(CString(record.szMarkerPath), nullptr)
                                      : GetPathRoot(CString(record.szConnectPath), nullptr);
    return root;
}

SyncPathInfo* CTelvaSession::SessionRecordOfRoot(const CString& root) {
    if (PrefixNoCase(root, CString(m_MonitoredPathInfo.szConnectPath)))
        return &m_MonitoredPathInfo;
    if (PrefixNoCase(root, CString(m_DestPathInfo.szConnectPath)))
        return &m_DestPathInfo;
    return nullptr;
}

void CTelvaSession::ClearViewMarks(SyncPathInfo* view, const CString& viewPath, BOOL isDir) {
    if (viewPath.IsEmpty())
        return;
    for (const CString* marker :
         {&m_strSynchronizingMarkerPath, &m_strErrorMarkerPath, &m_strErrorIgnoreMarkerPath})
        UpdateView(view, viewPath, *marker, FILE_ACTION_REMOVED, isDir);
}

void CTelvaSession::AddFolderHistory(const CString& path, int updateFrom, DWORD error) {
    if (m_pMainDlg)
        m_pMainDlg->AddFileUpdateRecord(this, path, nullptr, 5, updateFrom, MapSyncErrorType(error), nullptr);
}

BOOL CTelvaSession::CheckActionRoots(LPCWSTR name, CFileAction* action, ActionRecords* records,
                                     CActionContext* context) {
    const ULONGLONG backup = context->BackupFlags;
    if (backup == 0x4000 || backup == 0x8000 || backup == 0x2000 || !action->IsDir)
        return TRUE;
    const CString srcRoot = RecordRoot(records->src);
    const CString destRoot = RecordRoot(records->dest);
    if (srcRoot.IsEmpty() || destRoot.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::%s(%s) strSrcRootPath empty or strDestRootPath empty(%s)(%s)", name,
                  m_DestPathInfo.szPath, srcRoot, destRoot);
        return TRUE;
    }
    SyncPathInfo* srcRecord = SessionRecordOfRoot(srcRoot);
    SyncPathInfo* destRecord = SessionRecordOfRoot(destRoot);
    if (!srcRecord || !destRecord) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) !pSrcPathInfo(%x) || !pDestPathInfo(%x)", name,
                  m_DestPathInfo.szPath, HandleBits(srcRecord), HandleBits(destRecord));
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::%s(%s) lpContext->SrcPathInfo.hConnection(%x) "
                  L"lpContext->DestPathInfo.hConnection(%x) Local(%x) NAS(%x)",
                  name, m_DestPathInfo.szPath, HandleBits(records->src.hConnection),
                  HandleBits(records->dest.hConnection), HandleBits(m_MonitoredPathInfo.hConnection),
                  HandleBits(m_DestPathInfo.hConnection));
        return TRUE;
    }
    if (srcRecord->hConnection != records->src.hConnection ||
        destRecord->hConnection != records->dest.hConnection) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::%s(%s) (pSrcPathInfo->hConnection(%s)!=lpContext->SrcPathInfo.hConnection(%s)) "
            L"|| (pDestPathInfo->hConnection(%s)!=lpContext->DestPathInfo.hConnection(%s))",
            name, m_DestPathInfo.szPath, srcRecord->szConnectPath, records->src.szConnectPath,
            destRecord->szConnectPath, records->dest.szConnectPath);
        return FALSE;
    }
    auto rootPresent = [this](const SyncPathInfo& found, HANDLE handle, int pathType, const CString& root,
                              int32_t* status) {
        BOOL exists = FALSE;
        if (found.nScheme == 5 || found.nScheme == 6)
            exists = NorbValidateConnection(handle, FALSE, FALSE, m_strSlaveID, &m_bExit, status, nullptr);
        else
            *status = NorbIsPathPresent(handle, pathType, root, TRUE, TRUE, m_strSlaveID, &m_bExit, &exists);
        return exists;
    };
    int32_t srcStatus = 0, destStatus = 0;
    const BOOL srcExists =
        rootPresent(*srcRecord, records->src.hConnection, records->src.nPathType, srcRoot, &srcStatus);
    const BOOL destExists = srcExists ? rootPresent(*destRecord, records->dest.hConnection,
                                                    records->dest.nPathType, destRoot, &destStatus)
                                      : FALSE;
    if (CheckStopAction(0)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) CheckStopAction() FALSE", name,
                  m_DestPathInfo.szPath);
        NoteRefusedChange(action->Action, action->FileName, action->OldFileName, action->IsDir,
                          GetPathInfoBySlot(context->pSrcPathInfo),
                          GetPathInfoBySlot(context->pDestPathInfo));
        return FALSE;
    }
    if (srcExists && destExists) {
        RootCheckPassed();
        return TRUE;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) bSrcRootExist(%s)(%d)(%d)/bSrcRootExist(%s)(%d)(%d)",
              name, m_DestPathInfo.szPath, srcRoot, srcExists, srcStatus, destRoot, destExists, destStatus);
    if (srcStatus != -19 && destStatus != -19)
        RequeueAfterMissingRoot(action, context);
    return FALSE;
}
