// Files that changed on both sides since they were last in step. The completion handlers
// record each as a conflict record; on the prompt thread this pass drops the records that
// are no longer conflicts, settles the others by the connection's conflict policy (asking
// the user when the policy says so, and once the very first time) and waits for the job
// that copies the winning side over the other, the losing copy renamed when the choice says
// so.
#include "TelvaSession.h"

#include "PromptDialogs.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <cstring>
#include <memory>

using namespace sessionpath;

namespace {

constexpr int kBothChanged = NORB_FILE_BOTH_CHANGED;

void PumpFew() {
    MSG msg;
    for (int i = 0; i < 5 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool SameRecord(const ConflictFileRecord& a, const ConflictFileRecord& b) {
    return std::memcmp(&a, &b, sizeof(ConflictFileRecord)) == 0;
}

} // namespace

void CTelvaSession::RecordConflict(const ConflictFileRecord& row) {
    const CString src(row.SrcPathInfo.szPath), dest(row.DestPathInfo.szPath);
    Lock();
    // The scans of the two sides each meet a file changed on both: one conflict is one row.
    bool waiting = m_pConflictFileTable && m_pConflictFileTable->IsDuplicate(src, dest);
    for (const ConflictFileRecord& held : m_ConflictFileList)
        waiting = waiting ||
                  (src.CompareNoCase(held.SrcPathInfo.szPath) == 0 &&
                   dest.CompareNoCase(held.DestPathInfo.szPath) == 0) ||
                  (src.CompareNoCase(held.DestPathInfo.szPath) == 0 &&
                   dest.CompareNoCase(held.SrcPathInfo.szPath) == 0);
    if (waiting)
        TELVA_LOG(0x20, L"CTelvaSession::RecordConflict(%s) already waiting(%s)(%s)", GetSessionName(), src,
                  dest);
    else if (!m_pConflictFileTable ||
             m_pConflictFileTable->InsertDataAtTail(const_cast<ConflictFileRecord*>(&row)) < 0)
        m_ConflictFileList.push_back(row);
    if (!waiting) {
        ++m_unConflictsRecorded;
        TELVA_LOG(0x20, L"CTelvaSession::RecordConflict(%s) recorded(%s)(%s)", GetSessionName(), src, dest);
    }
    Unlock();
}

namespace {

// Each block of a stored record takes the pair's current record of its tree, keeping the
// stored path.
void Refill(CTelvaSession& session, SyncPathInfo& block) {
    if (!block.szPath[0])
        return;
    SyncPathInfo* current = session.GetPathInfo(CString(block.szPath));
    if (!current)
        return;
    const CString path(block.szPath);
    block = *current;
    SetSyncPathText(block.szPath, path);
}

} // namespace

// Dropped without the scan, the one-sided change stayed where it was: the job that recorded
// the conflict carried nothing, and no report of the change was left to come (a download that
// met the pair's own move of the local file into its place took the moved file for a change).
// A record with one side gone (a removal that left the other side's file, which the records
// held nothing of) has the side that is there scanned, so that its file comes over again.
void CTelvaSession::RescanOneSidedConflict(const ConflictFileRecord& record, int status) {
    const auto present = [this](const SyncPathInfo& side) {
        BOOL there = FALSE;
        return side.szPath[0] && side.hConnection &&
               NorbIsPathPresent(side.hConnection, side.nPathType, side.szPath, FALSE, TRUE, GetSlaveID(),
                                 &m_bExit, &there) == 0 &&
               there;
    };
    const SyncPathInfo* changed = status == NORB_FILE_SOURCE_CHANGED ? &record.SrcPathInfo
                                  : status == NORB_FILE_DEST_CHANGED ? &record.DestPathInfo
                                                                     : nullptr;
    bool nasGone = false;
    if (!changed && status == 0) {
        const bool source = present(record.SrcPathInfo), dest = present(record.DestPathInfo);
        changed = source && !dest ? &record.SrcPathInfo : dest && !source ? &record.DestPathInfo : nullptr;
        nasGone = source && !dest;
    }
    if (!changed || !changed->szPath[0])
        return;
    const CString path(changed->szPath);
    // An upload refused because the NAS no longer holds the file (nor, as it was not made again
    // as a new file, its folder): the NAS removed them and the pair has not read so from its
    // log. Sent again now, it meets the same refusal; the removal, once read, finds the file
    // changed here and sends it up.
    if (nasGone && record.SyncType == 1 && GetRootPathInfo(path) == &m_MonitoredPathInfo) {
        HoldRescanForNasLog(path);
        return;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PreProcessConflictFiles(%s) no conflict(%d), scan again(%s)",
              m_strNasRootPath, status, path);
    RescanReportedPath(path, FALSE);
}

// The conflict's two files looked at again, against the view record. A record that says they
// are in step goes by size and time alone, and a scan may have written it after the job met
// the conflict: a folder removed here and made again under another spelling holds new files
// only, the NAS's folder of that spelling is another device's, and the scan of the new folder,
// with no record there, took the other device's file of that size and second for the user's.
// The upload had been refused for that file; the conflict was then dropped as none and the
// user's file never went up. In step counts only with the same bytes, else both sides changed
// (a compare that cannot be made settles the conflict as well: a copy is kept, nothing lost).
// A local file kept online only holds no bytes of its own and is not read for this; a file
// wholly here in a pair that keeps files online only is compared as any other.
int CTelvaSession::ConflictStatus(ConflictFileRecord& record, NorbFileInfo* srcInfo, NorbFileInfo* destInfo) {
    NorbFileInfo ownSrc{}, ownDest{};
    if (!srcInfo)
        srcInfo = &ownSrc;
    if (!destInfo)
        destInfo = &ownDest;
    const int status =
        GetSyncStatus(&record.SrcPathInfo, nullptr, record.UpdateView ? &record.ViewPathInfo : nullptr,
                      &record.DestPathInfo, nullptr, srcInfo, destInfo, nullptr, &m_bExit);
    if (status != NORB_FILE_IN_SYNC || srcInfo->llFileSize != destInfo->llFileSize)
        return status;
    // Either side's path is asked: only the local one is a path on this disk, whatever
    // connection the record names.
    if (m_bUseSpaceSaving && (TelvaUtils::HoldsNoBytesHere(record.SrcPathInfo.szPath) ||
                              TelvaUtils::HoldsNoBytesHere(record.DestPathInfo.szPath)))
        return status;
    if (NorbCompareTwoFileEqual(record.SrcPathInfo.hConnection, record.DestPathInfo.hConnection,
                                record.SrcPathInfo.nPathType, record.DestPathInfo.nPathType,
                                record.SrcPathInfo.szPath, record.DestPathInfo.szPath, 0, 0, 0, 0, 0, L"",
                                &m_bExit))
        return status;
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::PreProcessConflictFiles(%s) recorded in step, bytes differ(%s)(%s)",
              m_strNasRootPath, CString(record.SrcPathInfo.szPath), CString(record.DestPathInfo.szPath));
    return kBothChanged;
}

// Both sides changed since the view record, or the record went (a folder removed here while
// the NAS's edit of a file in it came back down), to one and the same file: that is one
// version, and a conflicted copy of it would only be a second copy of the same bytes. The
// record takes the local file's time and size as read before its bytes were compared, as the
// engine's scan records two files found alike: an edit saved meanwhile is newer than the
// record and is carried as a change. A local file kept online only is not read for this.
bool CTelvaSession::SettleAlikeConflict(ConflictFileRecord& record, const NorbFileInfo& srcInfo,
                                        const NorbFileInfo& destInfo) {
    if (m_bUseSpaceSaving || !record.UpdateView || !record.ViewPathInfo.szPath[0] ||
        !record.SrcPathInfo.hConnection || !record.DestPathInfo.hConnection ||
        srcInfo.llFileSize != destInfo.llFileSize)
        return false;
    const bool srcLocal = record.SrcPathInfo.hConnection == m_MonitoredPathInfo.hConnection;
    if (!srcLocal && record.DestPathInfo.hConnection != m_MonitoredPathInfo.hConnection)
        return false;
    const NorbFileInfo& local = srcLocal ? srcInfo : destInfo;
    if (!NorbCompareTwoFileEqual(record.SrcPathInfo.hConnection, record.DestPathInfo.hConnection,
                                 record.SrcPathInfo.nPathType, record.DestPathInfo.nPathType,
                                 record.SrcPathInfo.szPath, record.DestPathInfo.szPath, 0, 0, 0, 0, 0, L"",
                                 &m_bExit))
        return false;
    // Another device may save the NAS's file while the compare reads it: the bytes compared are
    // then the old ones, and a record of the local file's time would pass the new version (of
    // the same size, saved within 2 s of that time) for in step, so that it never came down.
    // The two sides are one version only while the NAS's file is as it was before the compare.
    auto nowSrc = std::make_unique<NorbFileInfo>(), nowDest = std::make_unique<NorbFileInfo>();
    DWORD error = 0;
    GetSyncStatus(&record.SrcPathInfo, nullptr, nullptr, &record.DestPathInfo, nullptr, nowSrc.get(),
                  nowDest.get(), &error, &m_bExit);
    const NorbFileInfo& nasBefore = srcLocal ? destInfo : srcInfo;
    const NorbFileInfo& nasNow = srcLocal ? *nowDest : *nowSrc;
    if (error != 0 || nasNow.llFileSize != nasBefore.llFileSize ||
        CompareFileTime(&nasNow.ftLastWriteTime, &nasBefore.ftLastWriteTime) != 0) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::SettleAlikeConflict(%s) the NAS's file changed during the compare(%s)(%u)",
                  m_strNasRootPath, CString(record.SrcPathInfo.szPath), error);
        return false;
    }
    const CString view(record.ViewPathInfo.szPath);
    const LONGLONG size = local.llFileSize;
    const FILETIME written = local.ftLastWriteTime;
    if (TelvaUtils::SetViewFileInfo(&m_ViewPathInfo, &size, view, &written) != 0)
        return false;
    UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, FALSE);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::SettleAlikeConflict(%s) both sides alike, no copy(%s)",
              m_strNasRootPath, CString(record.SrcPathInfo.szPath));
    return true;
}

ConflictFileRecord* CTelvaSession::PreProcessConflictFiles(ConflictFilePrompt* prompt, NorbFileInfo* srcInfo,
                                                           NorbFileInfo* destInfo, int* recordId) {
    if (recordId)
        *recordId = -1;
    std::unique_ptr<ConflictFileRecord> record;
    int id = -1;
    if (m_pConflictFileTable && m_pConflictFileTable->GetCachedRecordNumber(false) > 0 &&
        !CheckStopAction(0)) {
        record = std::make_unique<ConflictFileRecord>();
        std::memset(static_cast<void*>(record.get()), 0, sizeof(ConflictFileRecord));
        BOOL empty = FALSE;
        id = m_pConflictFileTable->GetDataAtHead(record.get(), &empty, FALSE);
        if (id <= 0) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::PreProcessConflictFiles(%s) m_pConflictFileTable->GetDataAtHead failed",
                m_strNasRootPath);
            record.reset();
            id = -1;
        } else {
            for (SyncPathInfo* block : {&record->SrcPathInfo, &record->ViewPathInfo, &record->DestPathInfo,
                                        &record->SrcCachePathInfo, &record->DestCachePathInfo})
                Refill(*this, *block);
        }
    } else if (!CheckStopAction(0)) {
        Lock();
        if (!m_ConflictFileList.empty())
            record = std::make_unique<ConflictFileRecord>(m_ConflictFileList.front());
        Unlock();
    }
    if (!record)
        return nullptr;
    if (recordId)
        *recordId = id;

    const int status = ConflictStatus(*record, srcInfo, destInfo);
    if (status != kBothChanged) {
        RescanOneSidedConflict(*record, status);
        DropConflictRecord(record.release(), id, nullptr);
        return nullptr;
    }
    if (srcInfo && destInfo && SettleAlikeConflict(*record, *srcInfo, *destInfo)) {
        DropConflictRecord(record.release(), id, nullptr);
        return nullptr;
    }
    BOOL firstTime = FALSE;
    if (m_pMainDlg && !m_pMainDlg->GetShowAskMeConflictPolicy()) {
        m_pMainDlg->UpdateAskMeConflictPolicy();
        firstTime = TRUE;
    }
    int policy = m_pConnection ? m_pConnection->GetConflictPolicy() : 5;
    if (policy < 1 || policy > 5)
        policy = 5;
    if ((policy == 5 || firstTime) && prompt) {
        prompt->bFirstTime = firstTime;
        prompt->pClosing = &m_bExit;
        prompt->pSession = this;
        prompt->pConnection = m_pConnection;
        const CString localRoot(m_MonitoredPathInfo.szPath);
        const CString nasRoot(m_DestPathInfo.szPath);
        const SyncPathInfo& local = record->SrcPathInfo.hConnection == m_MonitoredPathInfo.hConnection
                                        ? record->SrcPathInfo
                                        : record->DestPathInfo;
        const CString localPath(local.szPath);
        const WCHAR separator = SeparatorOf(local);
        const int cut = localPath.ReverseFind(separator);
        prompt->strLocalParent = cut >= 0 ? localPath.Left(cut) : CString();
        prompt->strFileName = cut >= 0 ? localPath.Mid(cut + 1) : localPath;
        const CString srcPath(record->SrcPathInfo.szPath);
        const CString destPath(record->DestPathInfo.szPath);
        prompt->pLocalInfo = PrefixNoCase(srcPath, localRoot)    ? srcInfo
                             : PrefixNoCase(destPath, localRoot) ? destInfo
                                                                 : nullptr;
        prompt->pNasInfo = PrefixNoCase(srcPath, nasRoot)    ? srcInfo
                           : PrefixNoCase(destPath, nasRoot) ? destInfo
                                                             : nullptr;
        prompt->unPending = GetConflictFileCount(0);
        return record.release();
    }
    // Without a prompt to fill, the NAS side wins and the local copy is kept renamed.
    ConflictFileRecord* settled = record.release();
    SettleConflictRecord(*settled, policy == 5 || firstTime ? 1 : policy, TRUE);
    DropConflictRecord(settled, id, nullptr);
    return nullptr;
}

void CTelvaSession::ProcessConflictFileList(ConflictFilePrompt* prompt, ConflictFileRecord* record,
                                            int recordId) {
    if (!record)
        return;
    auto srcInfo = std::make_unique<NorbFileInfo>(), destInfo = std::make_unique<NorbFileInfo>();
    const int status = ConflictStatus(*record, srcInfo.get(), destInfo.get());
    // The list's head goes only while it is still this record.
    auto original = std::make_unique<ConflictFileRecord>(*record);
    if (status == kBothChanged && prompt && prompt->nChoice >= 1 && prompt->nChoice <= 4 &&
        !SettleAlikeConflict(*record, *srcInfo, *destInfo))
        SettleConflictRecord(*record, prompt->nChoice, FALSE);
    else if (status != kBothChanged)
        RescanOneSidedConflict(*record, status);
    DropConflictRecord(record, recordId, original.get());
}

int CTelvaSession::SettleConflictRecord(ConflictFileRecord& record, int choice, BOOL fromPolicy) {
    const bool renameLoser = choice == 1 || choice == 2;
    const bool nasWins = choice == 1 || choice == 4;
    const bool localWins = choice == 2 || choice == 3;
    if ((nasWins && !record.IsDuringRestore) || (localWins && record.IsDuringRestore)) {
        std::swap(record.SrcPathInfo, record.DestPathInfo);
        std::swap(record.SrcCachePathInfo, record.DestCachePathInfo);
        std::swap(record.bUseSrcCache, record.bUseDestCache);
        record.IsDuringRestore = !record.IsDuringRestore;
    }
    ULONGLONG flags = 0xA0802;
    if (m_pConnection && m_pConnection->GetNASCapability5() && m_pConnection->GetNASCapability2())
        flags |= 0x10000000;
    if (IsSpecialCharHandlingActive())
        flags |= 0x20000000000ULL;
    flags |= record.IsDuringRestore ? 0x400 : 0x200;
    if (m_bResumeEnable)
        flags |= 0x100000;
    flags |= m_pConnection && m_pConnection->IsSupportSyncServer403() ? 0x88 : 0x8;
    if (record.SyncType == 2)
        flags |= 0x800000;
    if (record.SyncType == 1)
        flags |= 0x400000;
    if (record.UpdateView)
        flags |= 0x10000;
    if (m_pConnection && m_pConnection->IsSupportCheckProfile())
        flags |= 0x8000000;
    if (renameLoser)
        flags |= 0x40000;

    const bool view = record.UpdateView != 0;
    const int started = StartSync(
        &record.SrcPathInfo, view ? &record.ViewPathInfo : nullptr, &record.DestPathInfo,
        record.bUseSrcCache ? &record.SrcCachePathInfo : nullptr,
        record.bUseDestCache ? &record.DestCachePathInfo : nullptr,
        view ? m_strSynchronizingMarkerPath : CString(), view ? m_strErrorMarkerPath : CString(),
        view ? m_strErrorIgnoreMarkerPath : CString(), view ? m_strArchivePath : CString(),
        view ? m_strResumePath : CString(), static_cast<DWORD>(flags), static_cast<DWORD>(flags >> 32), TRUE);
    if (!started)
        return 0;
    // The next conflict is looked at once the pair has done what this job set off.
    while (!m_bExit && m_bSyncStatus != 0 &&
           !(fromPolicy && m_pConnection && m_pConnection->IsConnectionClosing())) {
        PumpFew();
        if (m_unRunningSyncJobs == 0 && !HasSyncWork())
            break;
        Sleep(1);
    }
    return 1;
}

void CTelvaSession::DropConflictRecord(ConflictFileRecord* record, int recordId,
                                       const ConflictFileRecord* head) {
    if (!record)
        return;
    // A conflict looked at and settled (or found none) outside a close ends the wait of an upload
    // left for a removal that met the NAS's file: the pair has compared the two.
    if (!m_bExit)
        TakeKeptUploadLeft(CString(record->SrcPathInfo.hConnection == m_MonitoredPathInfo.hConnection
                                       ? record->SrcPathInfo.szPath
                                       : record->DestPathInfo.szPath));
    if (recordId > 0) {
        if (m_pConflictFileTable)
            m_pConflictFileTable->DeleteRecordByID(recordId);
    } else {
        Lock();
        if (!m_ConflictFileList.empty() && (!head || SameRecord(m_ConflictFileList.front(), *head)))
            m_ConflictFileList.erase(m_ConflictFileList.begin());
        Unlock();
    }
    delete record;
}

int CTelvaSession::WaitforProcessConflictFileComplete(LONG* pStop, UINT passesEnded) {
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::WaitforProcessConflictFileComplete(%s)(Start)",
              m_strNasRootPath);
    int result = 0;
    for (;;) {
        if (CheckStopAction(0) || FlagSet(pStop))
            break;
        PumpFew();
        // Scan work that arrived meanwhile goes first; the pass is done once no conflict waits,
        // or once the prompt thread's pass ended: one recorded as it ended, after it looked at
        // the store for the last time, is not settled by it.
        if (HasScanWork() || GetConflictFileCount(0) == 0 || m_unConflictPassesEnded != passesEnded) {
            result = 1;
            break;
        }
        Sleep(1);
    }
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::WaitforProcessConflictFileComplete(%s)(Complete)",
              m_strNasRootPath);
    return result;
}
