// The engine's reports of every step of a pair's jobs: the figures and answers every report
// gets, the table that sends each code to its handler, and the handlers of a job's start,
// a file entered, a file completed, the post-process paths and the multi-part batches.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace sessionpath;

namespace {

constexpr DWORD kQuietMask = 0xE000;
constexpr UINT kLastCode = 145;
// The code of a move's old path entered, whose mark AddTransferPath keeps in the job's second
// transfer slot; the move's completion under its old paths (NORB_MOVE_FILE_COMPLETE) lets it go.
constexpr int kMovedFromEnter = 72;

// The handlers the codes are sent to; every code not listed takes the default.
enum class Target : unsigned char {
    Default,
    JobStart,
    DirEnter,
    DirDone,
    DirScanComplete,
    FileScanComplete,
    DirComplete,
    FileEnter,
    FileComplete,
    PostProcess,
    SpecialCharRename,
    NameCaseCheck,
    BatchDownload,
    BatchDelete,
    BatchUpload,
    NoLongerInProcess,
    FolderFilterQuestion,
    FileFilterQuestion,
    TeamFolderLink,
    CopyProgress,
    LanSyncStart,
    LanSyncComplete,
    FileUploaded,
    NameForOtherSide,
    SpecialCharNameStored,
    Rescan,
};

constexpr std::array<Target, kLastCode + 1> MakeTable() {
    std::array<Target, kLastCode + 1> table{};
    table[0] = Target::JobStart;
    for (UINT code : {19u, 36u, 51u, 67u, 69u})
        table[code] = Target::DirEnter;
    table[20] = Target::DirDone;
    table[37] = Target::DirScanComplete;
    table[39] = Target::FileScanComplete;
    table[119] = Target::FolderFilterQuestion;
    table[120] = Target::FileFilterQuestion;
    for (UINT code : {52u, 68u, 73u})
        table[code] = Target::DirComplete;
    for (UINT code : {21u, 38u, 53u, 70u, 72u})
        table[code] = Target::FileEnter;
    for (UINT code : {23u, 54u, 71u, 80u})
        table[code] = Target::FileComplete;
    for (UINT code : {25u, 55u, 81u, 83u})
        table[code] = Target::PostProcess;
    for (UINT code : {32u, 56u, 82u, 84u})
        table[code] = Target::SpecialCharRename;
    table[121] = table[128] = Target::NameCaseCheck;
    table[131] = Target::BatchUpload;
    table[132] = Target::NoLongerInProcess;
    table[135] = Target::BatchDownload;
    table[136] = Target::BatchDelete;
    table[130] = Target::TeamFolderLink;
    table[22] = Target::CopyProgress;
    table[133] = Target::LanSyncStart;
    table[134] = Target::LanSyncComplete;
    table[129] = Target::FileUploaded;
    table[137] = Target::NameForOtherSide;
    table[144] = Target::SpecialCharNameStored;
    table[145] = Target::Rescan;
    return table;
}
constexpr std::array<Target, kLastCode + 1> kTable = MakeTable();

// The flags while the engine carries an entry from the job's destination to its source.
ULONGLONG ReversedFlags(ULONGLONG flags) {
    DWORD low = static_cast<DWORD>(flags);
    DWORD high = static_cast<DWORD>(flags >> 32);
    low = (low ^ 0x410200u) | 0x800400u;
    high |= 0x4u;
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

// The space-saving mode of an entry from the working flags; -1 when they do not decide.
int SpaceSavingModeOf(ULONGLONG flags) {
    const DWORD low = static_cast<DWORD>(flags);
    const DWORD high = static_cast<DWORD>(flags >> 32);
    if (high & 0x1)
        return 1;
    if (high & 0x20)
        return (low & 0x1) ? 3 : 1;
    if (high & 0x102)
        return 2;
    if (high & 0x4)
        return 3;
    if (high & 0x8)
        return 4;
    return -1;
}

// Ends the job's view of one report however the callback leaves.
struct ReportScope {
    CBackJob* job;
    ReportScope(CBackJob* j, ULONGLONG flags, SyncPathInfo* src, SyncPathInfo* dest) : job(j) {
        job->m_ullReportFlags = flags;
        job->m_pReportSrc = src;
        job->m_pReportDest = dest;
        job->m_bInReport = true;
    }
    ~ReportScope() { Release(); }
    // Ends the view before the job can be deleted (its end report).
    void Release() {
        if (job)
            job->m_bInReport = false;
        job = nullptr;
    }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;
};

// A removal here left for the after-pass (the caller holds the session mutex): its path is
// looked at there, and its removal queued again where the name is gone or made again under
// another spelling.
void HoldBackRemoval(std::vector<CString>& processing, std::vector<CString>& removals, const CString& path) {
    if (!TelvaUtils::IsPathUnderListItem(path, &processing, FALSE, TRUE, FALSE))
        processing.push_back(path);
    if (std::find(removals.begin(), removals.end(), path) == removals.end())
        removals.push_back(path);
}

} // namespace

int CTelvaSession::BackupProgressCallback(
    int32_t nEngineTag, void* pContext, UINT nCode, DWORD dwStatus, int32_t nKind, int32_t, int32_t,
    LPCWSTR lpszSrcPath, LPWSTR lpszViewPath, LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath,
    LPCWSTR lpszDestCachePath, LPWSTR lpszLanUrl, NorbProgressInfo* pProgress, int32_t* pnSkipChildren,
    int32_t nDirEnterArg, NorbResumeInfo* pResumeInfo, NorbResumeInfo* pDeltaInfo, int32_t nDirection,
    LONG* pbCancel, int32_t nEntryArg, int32_t nActionArg, int32_t nRemovedCount, int32_t bTimedOut,
    int32_t* pbRelated, DWORD* pdwFileDelay, NorbThumbnailInfo* pThumbnails, NorbMultiPartList* pMultiPart,
    HANDLE* phLanConnection, int32_t* pnSpaceSavingMode, int32_t* pnSpaceSavingMode2,
    int32_t nMaxFileListCount, LPWSTR lpszNameOut) {
    auto* job = static_cast<CBackJob*>(pContext);
    if (!job)
        return NORB_PROGRESS_CONTINUE;
    auto* session = static_cast<CTelvaSession*>(job->m_pOwner);
    if (nCode > kLastCode) {
        // Not a code of the table: nothing is copied or answered.
        return NORB_PROGRESS_CONTINUE;
    }

    const bool quiet = (static_cast<DWORD>(job->m_ullFlags) & kQuietMask) != 0;
    const bool reversed = nDirection == 4;
    const ULONGLONG flags = reversed ? ReversedFlags(job->m_ullFlags) : job->m_ullFlags;
    ReportScope scope(job, flags, reversed ? job->DestBlock() : &job->m_PathInfo1,
                      reversed ? &job->m_PathInfo1 : job->DestBlock());

    if (nCode != 121 && nCode != 128)
        job->UpdateProgress(nEngineTag, nCode, lpszSrcPath, lpszViewPath, lpszDestPath, lpszSrcCachePath,
                            lpszDestCachePath, pProgress);
    if (session && pdwFileDelay && session->m_pConnection &&
        session->m_pConnection->IsSupportCheckSyncSingalNum())
        *pdwFileDelay = session->m_pConnection->GetSyncLevelDelay();
    if (pnSpaceSavingMode) {
        int mode = SpaceSavingModeOf(flags);
        if (mode < 0)
            mode = session ? session->GetSpaceSavingMode() : 0;
        *pnSpaceSavingMode = mode;
        if (pnSpaceSavingMode2)
            *pnSpaceSavingMode2 = mode;
    }

    switch (kTable[nCode]) {
    case Target::JobStart:
        return SetJobStartFlag(job);
    case Target::DirEnter:
        return session ? session->OnDirEnter(job, nCode, lpszSrcPath, lpszViewPath, lpszDestPath,
                                             pnSkipChildren, pbRelated, quiet, nActionArg, nDirEnterArg,
                                             pnSpaceSavingMode, pbCancel)
                       : NORB_PROGRESS_CONTINUE;
    case Target::DirDone:
        return session
                   ? session->OnDirDone(job, dwStatus, nKind, lpszSrcPath, lpszViewPath, lpszDestPath, quiet)
                   : NORB_PROGRESS_CONTINUE;
    case Target::DirScanComplete:
        // A folder beyond the NAS's listing limit tells the limit the NAS keeps.
        if (session && dwStatus == ERROR_NOT_SUPPORTED && nMaxFileListCount > 0)
            session->UpdateMaxFileListCount(static_cast<UINT>(nMaxFileListCount));
        return session ? session->OnDirScanComplete(job, dwStatus, nKind, lpszSrcPath, lpszViewPath,
                                                    lpszSrcCachePath, nEntryArg, pbCancel, quiet, pProgress,
                                                    pnSpaceSavingMode)
                       : NORB_PROGRESS_CONTINUE;
    case Target::FileScanComplete:
        return session ? session->OnFileScanComplete(job, dwStatus, nKind, nEntryArg, pbCancel, quiet,
                                                     pProgress, pnSpaceSavingMode)
                       : NORB_PROGRESS_CONTINUE;
    case Target::DirComplete:
        return session ? session->OnDirComplete(job, nCode, dwStatus, nKind, nDirection, lpszSrcPath,
                                                lpszViewPath, lpszDestPath, lpszSrcCachePath,
                                                lpszDestCachePath, nRemovedCount, nActionArg, pbCancel, quiet)
                       : NORB_PROGRESS_CONTINUE;
    case Target::FileEnter: {
        if (!session)
            return NORB_PROGRESS_CONTINUE;
        const int answer =
            session->OnFileEnter(job, nCode, lpszSrcPath, lpszViewPath, lpszDestPath, lpszDestCachePath,
                                 pnSkipChildren, pbRelated, quiet, nActionArg, pnSpaceSavingMode, pbCancel);
        if (answer == NORB_PROGRESS_CONTINUE && nCode == NORB_COPY_FILE_ENTER)
            session->LoadTransferRecords(job, lpszSrcPath, lpszViewPath, pResumeInfo, pDeltaInfo, pbCancel);
        return answer;
    }
    case Target::FolderFilterQuestion:
    case Target::FileFilterQuestion: {
        if (!session || !lpszSrcPath || !session->m_pConnection)
            return NORB_PROGRESS_CONTINUE;
        const CString path(lpszSrcPath);
        SyncPathInfo* tree = nullptr;
        for (SyncPathInfo* block : {job->ReportSrc(), job->ReportDest()})
            if (!tree && block->szConnectPath[0] && PrefixNoCase(path, CString(block->szConnectPath)))
                tree = block;
        if (!tree)
            return NORB_PROGRESS_CONTINUE;
        IConnectionService* connection = session->m_pConnection;
        if (kTable[nCode] == Target::FolderFilterQuestion)
            return connection->IsFilterFolderPath(session, path, tree, nullptr, TRUE, nullptr, nullptr)
                       ? NORB_PROGRESS_FILTERED
                       : NORB_PROGRESS_CONTINUE;
        return connection->IsIgnoredFileName(session, path) ||
                       connection->IsFilterPath(session, ParentOf(path, SeparatorOf(*tree)), tree, TRUE,
                                                nullptr, nullptr)
                   ? NORB_PROGRESS_FILTERED
                   : NORB_PROGRESS_CONTINUE;
    }
    case Target::FileComplete:
        FreeThumbnailTexts(pThumbnails);
        if (!session)
            return NORB_PROGRESS_CONTINUE;
        return session->OnFileComplete(job, nCode, dwStatus, nKind, nDirection, lpszSrcPath, lpszViewPath,
                                       pProgress, pnSkipChildren, pbCancel, nActionArg, bTimedOut,
                                       pResumeInfo, pDeltaInfo, pMultiPart, quiet);
    case Target::PostProcess:
        if (session)
            session->OnPostProcessPath(job, nCode, lpszDestPath, pbCancel, nActionArg, quiet);
        return NORB_PROGRESS_CONTINUE;
    case Target::SpecialCharRename:
        if (session)
            session->OnSpecialCharRename(job, nCode, dwStatus, lpszSrcPath, lpszDestPath, nActionArg, quiet);
        return NORB_PROGRESS_CONTINUE;
    case Target::NameCaseCheck:
        if (session && !quiet) {
            const auto text = [](LPCWSTR path) { return CString(path ? path : L""); };
            if (nCode == 121)
                session->CheckPathNameCaseMatched(text(lpszSrcPath), text(lpszDestPath), text(lpszViewPath),
                                                  CString(), CString(), pbCancel);
            else
                session->CheckPathNameCaseMatched(text(lpszSrcPath), text(lpszDestPath), CString(),
                                                  text(lpszSrcCachePath), text(lpszDestCachePath), pbCancel);
        }
        return NORB_PROGRESS_CONTINUE;
    case Target::BatchDownload:
    case Target::BatchDelete:
    case Target::BatchUpload:
        if (pMultiPart) {
            pMultiPart->nCount = 0;
            pMultiPart->ppEntries = nullptr;
        }
        if (session)
            session->OnBatchOffer(job, nCode, lpszSrcPath, lpszDestPath, pnSpaceSavingMode, pResumeInfo,
                                  pDeltaInfo, pMultiPart, pbCancel);
        return NORB_PROGRESS_CONTINUE;
    case Target::NoLongerInProcess:
        if (session && lpszSrcPath) {
            session->Lock();
            session->m_mapProcessingFile.erase(std::wstring(lpszSrcPath));
            session->Unlock();
        }
        return NORB_PROGRESS_CONTINUE;
    case Target::TeamFolderLink:
        // The engine met a broken team-folder link: the team folder that holds the local
        // side of the entry is repaired.
        if (session && session->m_pConnection && session->m_pConnection->IsSupportFixTeamFolderLink()) {
            const CString& root = session->m_strLocalRootPath;
            CString target;
            for (LPCWSTR candidate : {lpszSrcPath, lpszDestPath})
                if (target.IsEmpty() && candidate && !root.IsEmpty() &&
                    PrefixNoCase(CString(candidate), root))
                    target = candidate;
            if (!target.IsEmpty())
                session->FixTeamFolderLink(target, pbCancel);
        }
        return NORB_PROGRESS_CONTINUE;
    case Target::CopyProgress:
        return session ? session->OnCopyFileProgress(job, lpszSrcPath, lpszViewPath, lpszDestPath, pProgress)
                       : NORB_PROGRESS_CONTINUE;
    case Target::LanSyncStart:
        return session ? session->OnLanSyncStart(nEngineTag, job, lpszDestPath, lpszSrcCachePath, lpszLanUrl,
                                                 pProgress, pbCancel, phLanConnection)
                       : NORB_PROGRESS_ABORT;
    case Target::LanSyncComplete:
        return session ? session->OnLanSyncComplete(nEngineTag, job, dwStatus, lpszDestPath, lpszSrcCachePath,
                                                    pbCancel, phLanConnection)
                       : NORB_PROGRESS_CONTINUE;
    case Target::FileUploaded:
        // The first file a run puts on the NAS tells the NAS that the run started, once: the
        // connection holds the notice until it is taken.
        if (session && session->m_pConnection && session->m_pConnection->TakeSyncStartFlag()) {
            IConnectionService* connection = session->m_pConnection;
            if (IShareManagerService* shares = connection->GetShareManager())
                shares->SetSyncStart(
                    pbCancel, TelvaUtils::MapAddressTypeFromEngineEx(connection->GetCurrentAddressType()));
        }
        // Thumbnails of an uploaded picture, when the pair's connection makes them and the
        // engine takes them for this file.
        if (session && session->m_pConnection && session->m_pConnection->IsCreatePhotoThumbnail() &&
            pThumbnails && pThumbnails->bWanted && lpszSrcPath &&
            session->m_BackManager.IsPhotoFile(FileNameOf(lpszSrcPath)))
            session->PhotoThumbnail(job, lpszSrcPath, pThumbnails, pbCancel);
        return NORB_PROGRESS_CONTINUE;
    case Target::NameForOtherSide:
        if (session && lpszNameOut && lpszSrcPath && lpszDestPath &&
            SeparatorOf(*job->ReportSrc()) != SeparatorOf(*job->ReportDest()))
            session->WriteNameForOtherSide(lpszSrcPath, lpszDestPath, lpszNameOut);
        return NORB_PROGRESS_CONTINUE;
    case Target::SpecialCharNameStored:
        if (session && lpszNameOut && lpszSrcPath && lpszDestPath &&
            SeparatorOf(*job->ReportSrc()) != SeparatorOf(*job->ReportDest()))
            session->RecordStoredSpecialCharName(lpszSrcPath, lpszDestPath);
        return NORB_PROGRESS_CONTINUE;
    case Target::Rescan:
        if (session && lpszSrcPath && lpszSrcPath[0])
            session->RescanReportedPath(lpszSrcPath, nKind == 1);
        return NORB_PROGRESS_CONTINUE;
    case Target::Default:
        break;
    }
    if (nCode == NORB_JOB_END && session) {
        // The job's manager deletes the job here.
        scope.Release();
        session->JobComplete(job);
    }
    return NORB_PROGRESS_CONTINUE;
}

void CTelvaSession::WriteNameForOtherSide(const CString& source, const CString& dest, LPWSTR nameOut) {
    SyncPathInfo* from = GetRootPathInfo(source);
    SyncPathInfo* to = GetRootPathInfo(dest);
    if (!from || !to)
        return;
    const CString translated = TranslateBackDir(source, static_cast<int>(wcslen(from->szConnectPath)),
                                                CString(to->szConnectPath), to->hConnection, 0);
    const WCHAR sep = SeparatorOf(*to);
    if (translated.IsEmpty() || translated.ReverseFind(sep) < 0)
        return;
    const CString leaf = TelvaUtils::GetLeafName(translated, sep);
    if (leaf.IsEmpty() || leaf.GetLength() >= NORB_NAME_OUT_CHARS)
        return;
    wcsncpy(nameOut, leaf.GetString(), NORB_NAME_OUT_CHARS - 1);
    nameOut[leaf.GetLength()] = 0;
}

void CTelvaSession::RecordStoredSpecialCharName(const CString& source, const CString& dest) {
    int sourceKind = TELVA_PATH_ROOT_NONE, destKind = TELVA_PATH_ROOT_NONE;
    const CString sourceRoot = GetPathRoot(source, &sourceKind);
    const CString destRoot = GetPathRoot(dest, &destKind);
    const WCHAR sourceSep = sourceKind == TELVA_PATH_ROOT_NAS ? L'/' : L'\\';
    const WCHAR destSep = destKind == TELVA_PATH_ROOT_NAS ? L'/' : L'\\';
    if (sourceRoot.IsEmpty() || destRoot.IsEmpty() || sourceSep == destSep ||
        sourceRoot.GetLength() >= source.GetLength() || destRoot.GetLength() >= dest.GetLength())
        return;
    const bool sourceIsNas = sourceSep == L'/';
    const CString& nasPath = sourceIsNas ? source : dest;
    const CString& nasRoot = sourceIsNas ? sourceRoot : destRoot;
    const CString& localPath = sourceIsNas ? dest : source;
    const CString& localRoot = sourceIsNas ? destRoot : sourceRoot;
    if (!TelvaUtils::IsSpecialCharFile(TRUE, L'/', nasPath, nasRoot, FALSE, nullptr) ||
        !m_pSpecialCharFileTable)
        return;
    // Each side below its root, with its leading separator and without a trailing one.
    const auto relative = [](const CString& path, const CString& root, WCHAR sep) {
        CString part = path.Mid(root.GetLength());
        if (part.IsEmpty() || part[0] != sep)
            part = CString(sep) + part;
        if (part.GetLength() > 1 && part[part.GetLength() - 1] == sep)
            part = part.Left(part.GetLength() - 1);
        return part;
    };
    SpecialCharFileRecord row;
    row.DestFullPath = relative(nasPath, nasRoot, L'/');
    row.SrcFullPath = relative(localPath, localRoot, L'\\');
    row.DestFileName = TelvaUtils::GetLeafName(row.DestFullPath, L'/');
    row.SrcFileName = TelvaUtils::GetLeafName(row.SrcFullPath, L'\\');
    row.Path = row.DestFullPath.Left(row.DestFullPath.ReverseFind(L'/') + 1);
    if (m_pSpecialCharFileTable->InsertDataAtTail(&row) == -1)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::BackupProgressCallback NORB_SET_SPECIAL_CHAR_FILE_NAME(%s)(%s)", source,
                  dest);
}

void CTelvaSession::RescanReportedPath(const CString& path, BOOL bIsDir) {
    int kind = TELVA_PATH_ROOT_NONE;
    GetPathRoot(path, &kind);
    const bool fromNas = kind == TELVA_PATH_ROOT_NAS;
    // The cache mirrors the NAS side of the scan, whichever side that is.
    SyncPathInfo* cache = m_bUseDestCache ? &m_DestCachePathInfo : nullptr;
    if (fromNas)
        AddScanAction(path, bIsDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                      &m_MonitoredPathInfo, cache, nullptr, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, 0);
    else
        AddScanAction(path, bIsDir, TRUE, FALSE, FALSE, FALSE, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                      &m_DestPathInfo, nullptr, cache, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, 0);
}

int CTelvaSession::SetJobStartFlag(CBackJob* pJob) {
    if (!pJob)
        return 0;
    const DWORD low = static_cast<DWORD>(pJob->m_ullFlags);
    auto* session = static_cast<CTelvaSession*>(pJob->m_pOwner);
    if ((low & kQuietMask) == 0 && session && !session->m_bScanning && (low & 0x10) == 0 &&
        pJob->m_hMainWnd && session->m_pMainDlg)
        session->m_pMainDlg->RequestTrayRefresh();
    return 0;
}

int CTelvaSession::OnFileEnter(CBackJob* pJob, UINT nCode, LPCWSTR lpszSrcPath, LPWSTR lpszViewPath,
                               LPCWSTR lpszDestPath, LPCWSTR lpszDestCachePath, int32_t* pnSkipChildren,
                               int32_t* pbRelated, bool quiet, int nActionArg, int32_t* pnSpaceSavingMode,
                               LONG* pbCancel) {
    if (pnSkipChildren)
        *pnSkipChildren = 0;
    if (pbRelated)
        *pbRelated = 0;
    const CString source(lpszSrcPath ? lpszSrcPath : L"");

    // A view path the engine gives with its file suffix is made again from the source path,
    // so that it names the entry of this pair's view tree.
    const size_t viewLength = lpszViewPath ? wcslen(lpszViewPath) : 0;
    if (!quiet && viewLength > 5 && _wcsicmp(lpszViewPath + viewLength - 5, L".file") == 0) {
        const SyncPathInfo* src = pJob->ReportSrc();
        CString view =
            TranslateBackDir(source, static_cast<int>(wcslen(src->szConnectPath)),
                             CString(m_ViewPathInfo.szConnectPath), pJob->ViewBlock()->hConnection, 0);
        if (!view.IsEmpty()) {
            view += L".file";
            // The engine's buffer holds a path record's text.
            if (view.GetLength() < SYNC_PATH_INFO_PATH_CHARS)
                wcscpy(lpszViewPath, view.GetString());
        }
    }

    if (nCode != NORB_SCAN_FILE_ENTER) {
        const int action = nCode == NORB_COPY_FILE_ENTER     ? FILE_ACTION_MODIFIED
                           : nCode == NORB_REMOVE_FILE_ENTER ? FILE_ACTION_REMOVED
                           : nCode == NORB_RENAME_FILE_ENTER ? FILE_ACTION_RENAMED_NEW_NAME
                                                             : FILE_ACTION_RENAMED_OLD_NAME;
        // A download is listed under its NAS source: a rename here of the file it writes finds
        // it under the NAS's name of the rename's old name.
        const SyncPathInfo* renamed = pJob->ReportSrc();
        const bool fileRename = nCode == NORB_RENAME_FILE_ENTER && renamed && renamed->szAuxPath[0] &&
                                !(static_cast<DWORD>(pJob->ReportFlags()) & NORB_JOB_FOLDER);
        const CString oldOnNas =
            fileRename && !quiet && GetRootPathInfo(CString(renamed->szAuxPath)) == &m_MonitoredPathInfo
                ? TranslateBetween(CString(renamed->szAuxPath), m_MonitoredPathInfo, m_DestPathInfo)
                : CString();
        // An upload to a NAS place that a removal job is still emptying, spelt in any case,
        // waits for that removal: the user removed d6
        // with its d6/f.md and made D6/f.md. The view tree ignores case, so the upload, started
        // before the removal dropped d6/f.md's record, was held to that record, and another
        // device's D6/f.md of its size and second passed for it and was written over. Once the
        // removal is done the file goes up as the new file it is; a removal still under way
        // after the wait leaves the upload to the after-pass, as a busy job does.
        const bool upload = nCode == NORB_COPY_FILE_ENTER && !quiet && lpszDestPath && lpszDestPath[0] &&
                            GetRootPathInfo(source) == &m_MonitoredPathInfo &&
                            GetRootPathInfo(CString(lpszDestPath)) == &m_DestPathInfo;
        if (upload)
            WaitForRemovalAtUploadPlace(CString(lpszDestPath), pbCancel);
        const bool unanswered =
            upload && RemovalUnansweredAt(CString(lpszDestPath), CString(lpszViewPath ? lpszViewPath : L""));
        // An upload that comes to its start as the pair closes is not carried: cut short, it left
        // a note of a file sent, and the next run's settling took another device's file there
        // of its size and second for it, recorded the user's file as in step and never sent it.
        // The next run's scan carries it.
        const bool closing = upload && m_bExit;
        Lock();
        // An upload of a file whose removal under another spelling is held back for a job still
        // busy with it waits for that removal as well: the user removed up.txt while its edit
        // went up and made UP.TXT. The record trees ignore case, so the two uploads wrote one
        // record; when UP.TXT's ended last, the removal asked again was held to UP.TXT's record,
        // met the NAS's up.txt (the user's own edit) as changed since and recorded a conflict,
        // and the NAS kept both spellings. The upload goes once that removal is done. The old
        // name of a case-only rename held back or asked again is the rename's: an upload of the
        // new name waits for that job or that rename instead.
        const auto renamesAway = [&](const CString& held) {
            return std::any_of(m_HeldBackRenames.begin(), m_HeldBackRenames.end(),
                               [&](const auto& rename) { return rename.second == held; }) ||
                   std::find(m_RemovalsOnceRenamed.begin(), m_RemovalsOnceRenamed.end(), held) !=
                       m_RemovalsOnceRenamed.end();
        };
        const bool removalHeldBack =
            upload &&
            std::any_of(m_HeldBackRemovals.begin(), m_HeldBackRemovals.end(), [&](const CString& held) {
                return held != source && held.CompareNoCase(source) == 0 && !renamesAway(held);
            });
        const bool removalUnderWay =
            upload && (closing || unanswered || removalHeldBack || RemovalUnderWayAt(CString(lpszDestPath)));
        auto found = m_mapProcessingFile.find(std::wstring(source.GetString()));
        // A copy into a file that a running job carries the other way waits for that job as
        // well: the NAS tells of an upload while it runs, and fetching that copy back would
        // replace a file still being written, or fail and leave the file out of step.
        if (found == m_mapProcessingFile.end() && nCode == NORB_COPY_FILE_ENTER && lpszDestPath &&
            lpszDestPath[0])
            found = m_mapProcessingFile.find(std::wstring(lpszDestPath));
        // A removal here of a file the NAS removed or renamed as the user saved it here: the
        // save's upload runs under the local path, or has just put the file back on the NAS
        // (its mirror has it again). Run then, the removal found the file as the upload had
        // recorded it and took it away, the save then on the NAS alone. It is held back and
        // looked at again once the upload is done: the NAS's file is then scanned instead.
        bool backOnNas = false;
        if (found == m_mapProcessingFile.end() && nCode == NORB_REMOVE_FILE_ENTER && !quiet && lpszDestPath &&
            lpszDestPath[0] && GetRootPathInfo(CString(lpszDestPath)) == &m_MonitoredPathInfo &&
            GetRootPathInfo(source) == &m_DestPathInfo) {
            found = m_mapProcessingFile.find(std::wstring(lpszDestPath));
            backOnNas = found == m_mapProcessingFile.end() && IsInNasMirror(source);
        }
        // A file's rename from a name that a running job is giving it waits for that job too:
        // moved somewhere and straight back, the second rename would look for the file where
        // the first has not put it yet, find it still in its old place, take itself for done,
        // and the first would then carry the file away from where the user left it.
        if (found == m_mapProcessingFile.end() && fileRename)
            found = m_mapProcessingFile.find(std::wstring(renamed->szAuxPath));
        // So does a rename here of a file whose NAS edit is coming down: carried now, the NAS
        // took the new name with the old bytes, the download was refused on the renamed file
        // here, and the NAS's edit stayed on the NAS alone under the old name. Asked again once
        // the download is done, the rename carries the edit to the new name.
        if (found == m_mapProcessingFile.end() && !oldOnNas.IsEmpty())
            found = m_mapProcessingFile.find(std::wstring(oldOnNas.GetString()));
        // An upload of a file under the new spelling of its rename in letter case only, which
        // waits for a job busy with the old spelling, waits for that job too: this disk's two
        // spellings are one file. Carried now, it went up as a new file beside the old spelling,
        // and the rename asked again once the job was done found its new name taken on the NAS,
        // which kept the old spelling with the first edit beside the new one.
        if (found == m_mapProcessingFile.end() && nCode == NORB_COPY_FILE_ENTER && !quiet)
            for (const auto& [newName, oldName] : m_HeldBackRenames)
                if (newName.CompareNoCase(source) == 0 && newName.CompareNoCase(oldName) == 0) {
                    found = m_mapProcessingFile.find(std::wstring(oldName.GetString()));
                    if (found != m_mapProcessingFile.end())
                        break;
                }
        if (found == m_mapProcessingFile.end() && nCode == NORB_COPY_FILE_ENTER && !quiet &&
            WaitsForMoveIntoLocal(pJob, source, lpszDestPath)) {
            Unlock();
            return NORB_PROGRESS_IN_PROCESS;
        }
        if (found != m_mapProcessingFile.end() || backOnNas || removalUnderWay) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"pTelvaSession::BackupProgressCallback(%s) skip processing file(lpszSrcPath=%s)%s",
                      GetSessionName(), source, removalUnderWay ? L"(a removal under way)" : L"");
            if (!(nCode == NORB_COPY_FILE_ENTER && found != m_mapProcessingFile.end() &&
                  found->second == FILE_ACTION_ADDED) &&
                !TelvaUtils::IsPathUnderListItem(source, &m_PostProcessProcessingPaths, FALSE, TRUE, FALSE))
                m_PostProcessProcessingPaths.push_back(source);
            const bool leftForRemoval = unanswered || removalHeldBack;
            if (leftForRemoval &&
                std::none_of(m_UploadsAfterRemoval.begin(), m_UploadsAfterRemoval.end(),
                             [&](const UploadAfterRemoval& held) { return held.local == source; }))
                m_UploadsAfterRemoval.push_back(
                    {source, CString(lpszDestPath), CString(lpszViewPath ? lpszViewPath : L"")});
            // A skipped removal leaves nothing behind for the after-pass to find: it is kept,
            // to be queued again once the busy job is done. A quiet removal, with conditions of
            // its own in the job's flags, is left to the next scan.
            if (nCode == NORB_REMOVE_FILE_ENTER && !quiet &&
                std::find(m_HeldBackRemovals.begin(), m_HeldBackRemovals.end(), source) ==
                    m_HeldBackRemovals.end())
                m_HeldBackRemovals.push_back(source);
            // A skipped rename of a local file leaves its old name to no one: the after-pass
            // looks at the new name only and carries it up as a new file, while the NAS keeps
            // the item at the old name (a file moved into a folder and straight back, the
            // second move skipped while the first one runs). The old name's removal is held
            // back with it; a file that is there again by then is scanned instead.
            if (fileRename && !quiet) {
                const CString oldName(renamed->szAuxPath);
                if (GetRootPathInfo(oldName) == &m_MonitoredPathInfo) {
                    HoldBackRemoval(m_PostProcessProcessingPaths, m_HeldBackRemovals, oldName);
                    const std::pair<CString, CString> rename(source, oldName);
                    if (std::find(m_HeldBackRenames.begin(), m_HeldBackRenames.end(), rename) ==
                        m_HeldBackRenames.end())
                        m_HeldBackRenames.push_back(rename);
                    // What a job put up under the new spelling from here on is the proof its
                    // old spelling may go.
                    if (source != oldName && source.CompareNoCase(oldName) == 0)
                        AwaitCaseRename(source, true);
                }
            }
            Unlock();
            if (leftForRemoval)
                KeepUploadLeft(source);
            return NORB_PROGRESS_IN_PROCESS;
        }
        m_mapProcessingFile[std::wstring(source.GetString())] = action;
        Unlock();
        if (nCode == NORB_RENAME_FILE_ENTER && !quiet)
            NoteMoveIntoLocal(pJob, lpszDestPath);
    }

    const int result = BackupJobFileStartAction(pJob, this, lpszSrcPath, lpszViewPath, lpszDestPath,
                                                lpszDestCachePath, pnSpaceSavingMode, pbCancel);
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const SyncPathInfo* dest = pJob->ReportDest();

    if (result == 0 && (low & 0x1) && nCode == NORB_REMOVE_FILE_ENTER && m_pConnection &&
        m_pConnection->GetNASCapability4() && (dest->nScheme == 5 || dest->nScheme == 6) &&
        pJob->HasPathInfo5() && lpszDestCachePath && lpszDestCachePath[0]) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::BackupProgressCallback(%s)(%d) NORB_PROGRESS_SKIP_REMOVE_FILE(4)",
                  GetSessionName(), nCode);
        AddSyncAction(CString(lpszDestCachePath), CString(), CString(), CString(), FALSE, FALSE,
                      FILE_ACTION_REMOVED, 1, &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo, nullptr,
                      &m_DestCachePathInfo, FALSE, FALSE, -1, CString(), 0);
        return NORB_PROGRESS_SKIP_REMOVE_FILE;
    }

    CBackJob::InFlightSlot marked;
    if (result == 0 && nCode != NORB_SCAN_FILE_ENTER && pJob->ReportSrc()->nConnectionType == 4 &&
        lpszDestPath && lpszDestPath[0]) {
        const CString destPath(lpszDestPath);
        const SyncPathInfo* holder = GetRootPathInfo(destPath);
        if (holder && holder->nConnectionType == 0) {
            const BOOL moved = nActionArg != 0;
            AddTransferPath(pJob, static_cast<int>(nCode), destPath, moved);
            if (nCode == NORB_COPY_FILE_ENTER)
                marked = pJob->m_TransferSlots[0];
            // A file moved into another folder leaves its old folder too: the change monitor
            // tells that move as a removal there and an addition here, both this job's own.
            // Marked as a rename's new name only, the two were taken for the user's move,
            // which found neither name on a NAS that had removed the file meanwhile and sent
            // the file up again.
            const CString oldPath(dest->szAuxPath);
            if (nCode == NORB_RENAME_FILE_ENTER && moved && !oldPath.IsEmpty() &&
                GetRootPathInfo(oldPath) == holder) {
                NoteMovedFileState(pJob, oldPath);
                AddTransferPath(pJob, kMovedFromEnter, oldPath, TRUE);
            }
        }
    }
    if (result == 0 && nCode == NORB_COPY_FILE_ENTER)
        NoteFileStart(pJob, lpszSrcPath, lpszViewPath, lpszDestPath, marked);
    return result;
}

void CTelvaSession::NoteFileStart(CBackJob* pJob, LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath,
                                  LPCWSTR lpszDestPath, const CBackJob::InFlightSlot& marked) {
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const DWORD high = static_cast<DWORD>(flags >> 32);
    pJob->m_bHydrated = false;
    pJob->m_bFromPeer = false;
    pJob->m_llPreviousSize = -1;
    if (low & NORB_JOB_TO_LOCAL) {
        // A conversion or free-up job that fills an online-only placeholder makes it local.
        if ((high & 0x107) && lpszDestPath)
            pJob->m_bHydrated = TelvaUtils::HoldsNoBytesHere(lpszDestPath);
    } else if ((pJob->m_ullFlags & NORB_JOB_VIEW) && lpszViewPath && lpszViewPath[0]) {
        // The view record holds the size the NAS copy had after the last transfer.
        auto info = std::make_unique<NorbViewFileInfo>();
        if (NorbGetViewFileInfoByPath(pJob->ViewBlock()->hConnection, 2, lpszViewPath, NORB_VIEW_SIZE, FALSE,
                                      info.get())) {
            pJob->m_llPreviousSize = info->llFileSize;
            pJob->m_PreviousSizes[std::wstring(lpszViewPath)] = info->llFileSize;
        }
    }
    CBackJob::FileStart& start = pJob->m_FileStarts[std::wstring(lpszSrcPath ? lpszSrcPath : L"")];
    start.bHydrated = pJob->m_bHydrated;
    start.transfer = marked;
}

int CTelvaSession::OnFileComplete(CBackJob* pJob, UINT nCode, DWORD dwStatus, int nKind, int nDirection,
                                  LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath,
                                  const NorbProgressInfo* pProgress, int32_t* pnSkipChildren, LONG* pbCancel,
                                  int nActionArg, int bTimedOut, NorbResumeInfo* pResumeInfo,
                                  NorbResumeInfo* pDeltaInfo, NorbMultiPartList* pMultiPart, bool quiet) {
    const CString source(lpszSrcPath ? lpszSrcPath : L"");
    if (nKind == 8) {
        FreeMultiPartList(pMultiPart);
        return NORB_PROGRESS_SKIP;
    }
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const int updateFrom = (low & NORB_JOB_TO_LOCAL) ? 2 : 1;
    const WCHAR sourceSeparator = SeparatorOf(*pJob->ReportSrc());
    const bool batch = pMultiPart && pMultiPart->nCount > 0 && pMultiPart->ppEntries;
    // The size this file's NAS copy had when it was entered; it stays for a retry of the file.
    const std::wstring previousKey(lpszViewPath ? lpszViewPath : L"");
    if (nCode == NORB_COPY_FILE_COMPLETE) {
        const auto previous = pJob->m_PreviousSizes.find(previousKey);
        pJob->m_llPreviousSize = previous != pJob->m_PreviousSizes.end() ? previous->second : -1;
    }
    // The file's own start, for a retry of the file too; its marked path is let go at every
    // completion, as the retry carries the file without a new start.
    const std::wstring startKey(source.GetString());
    if (nCode == NORB_COPY_FILE_COMPLETE) {
        const auto start = pJob->m_FileStarts.find(startKey);
        if (start != pJob->m_FileStarts.end()) {
            pJob->m_bHydrated = start->second.bHydrated;
            pJob->m_TransferSlots[0] = start->second.transfer;
            start->second.transfer = CBackJob::InFlightSlot{};
        }
        // A file brought down has the NAS copy's size and time the job tells: what the job
        // left, for the record of its own change (SettleLocalChange). The end of a batch tells
        // them for its first file, the one the slot marks, which the job lets go only after the
        // batch's other files: the longest time for the user to have written it since.
        CBackJob::InFlightSlot& slot = pJob->m_TransferSlots[0];
        if (dwStatus == 0 && pProgress && !slot.strPath.IsEmpty()) {
            slot.bLeftKnown = true;
            slot.ullLeftSize = static_cast<ULONGLONG>(pProgress->llFileSize);
            slot.ullLeftWrite = pProgress->ullLastWriteTime;
        }
        if (dwStatus == 0 && !slot.strPath.IsEmpty())
            NoteLocalPathMadeByJob(slot.strPath);
    }
    if (nCode == NORB_COPY_FILE_COMPLETE) {
        if (bTimedOut) {
            AddErrorFileInDB(source, ERROR_TIMEOUT, pProgress ? pProgress->llFileSize : 0,
                             pProgress ? pProgress->ullLastWriteTime : 0, updateFrom);
        } else if (pMultiPart && pMultiPart->nCount > 0 && pMultiPart->ppEntries) {
            const CString folder = WithTrailing(ParentOf(source, sourceSeparator), sourceSeparator);
            for (int i = 0; i < pMultiPart->nCount; ++i) {
                const NorbMultiPartEntry* entry = pMultiPart->ppEntries[i];
                if (!entry || entry->dwFailure == 0 || entry->szName[0] == 0)
                    continue;
                const ULONGLONG time = (static_cast<ULONGLONG>(entry->ftLastWriteTime.dwHighDateTime) << 32) |
                                       entry->ftLastWriteTime.dwLowDateTime;
                AddErrorFileInDB(folder + entry->szName, entry->dwFailure, entry->llFileSize, time,
                                 updateFrom);
            }
        }
    }
    SettleTransferRecord(pJob, dwStatus, source, lpszViewPath, pResumeInfo, NORB_VIEW_RESUME, pbCancel);
    SettleTransferRecord(pJob, dwStatus, source, lpszViewPath, pDeltaInfo, NORB_VIEW_DELTA, pbCancel);

    const auto dropFromLists = [&] {
        Lock();
        m_mapProcessingFile.erase(std::wstring(source.GetString()));
        if (pMultiPart && pMultiPart->ppEntries) {
            // Each file of the batch left the list under the name its offer recorded.
            const UINT offer = (low & NORB_JOB_TO_LOCAL)            ? 135
                               : nCode == NORB_REMOVE_FILE_COMPLETE ? 136
                                                                    : 131;
            for (int i = 0; i < pMultiPart->nCount; ++i)
                if (pMultiPart->ppEntries[i] && pMultiPart->ppEntries[i]->szName[0]) {
                    const CString recorded = BatchEntryPath(pJob, offer, source, pJob->GetCurrentPath(2),
                                                            pMultiPart->ppEntries[i]->szName);
                    m_mapProcessingFile.erase(std::wstring(recorded.GetString()));
                }
        }
        if (low & NORB_SYNC_UPLOAD)
            FindRunningJob(&m_RunningUploadJobList, pJob, TRUE);
        else if (low & NORB_SYNC_DOWNLOAD)
            FindRunningJob(&m_RunningDownloadJobList, pJob, TRUE);
        Unlock();
    };

    if (dwStatus == ERROR_NETWORK_UNREACHABLE || dwStatus == ERROR_BAD_NETPATH ||
        dwStatus == static_cast<DWORD>(-4)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::BackupProgressCallback(NORB_PROGRESS_ABORT)(%s)(dwStatus=%d)",
                  GetSessionName(), static_cast<int>(dwStatus));
        pJob->ClearScratch1();
        pJob->ClearScratch3();
        // A removal whose call went unanswered leaves its record, which an upload of the path
        // under another spelling would be held to (RemovalUnansweredAt).
        if (!quiet && nCode == NORB_REMOVE_FILE_COMPLETE && IsRemovalJob(low) && !(low & NORB_JOB_TO_LOCAL)) {
            // The removal is asked again by the after-pass: the look at its folder here finds
            // nothing gone when the name is made again under another spelling.
            const CString nas = pJob->GetCurrentPath(2);
            if (GetRootPathInfo(nas) == &m_DestPathInfo && GetRootPathInfo(source) == &m_MonitoredPathInfo) {
                Lock();
                NoteRemovalUnanswered(nas);
                HoldBackRemoval(m_PostProcessProcessingPaths, m_HeldBackRemovals, source);
                Unlock();
            }
        }
        if (!quiet) {
            const SyncPathInfo* src = pJob->ReportSrc();
            const CString folder = ParentOf(source, SeparatorOf(*src));
            AddScanAction(folder.IsEmpty() ? source : folder, TRUE, TRUE, TRUE, FALSE, FALSE, 0,
                          pJob->ReportSrc(), pJob->ViewBlock(), pJob->ReportDest(),
                          pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr,
                          pJob->HasPathInfo5() ? pJob->GetPathInfo5() : nullptr, FALSE, FALSE, FALSE, FALSE,
                          FALSE, FALSE, 0);
        }
        dropFromLists();
        TELVA_LOG(0x1000, (low & NORB_SYNC_DOWNLOAD) ? L"[TASK] Download Failed" : L"[TASK] Upload Failed");
        ReleaseTransferPath(pJob, static_cast<int>(nCode));
        if (m_pMainDlg)
            m_pMainDlg->PostTransferFinished(pJob);
        FreeMultiPartList(pMultiPart);
        pJob->m_PreviousSizes.erase(previousKey);
        pJob->m_FileStarts.erase(startKey);
        return NORB_PROGRESS_ABORT;
    }

    // The transfer list lets go of the job before anything can end it.
    if (m_pMainDlg)
        m_pMainDlg->PostTransferFinished(pJob);
    int counted = 0;
    int dirCount = pnSkipChildren ? *pnSkipChildren : 0;
    // A file whose folder went here with no move of it told of is carried again at once, into
    // the folder made again.
    const bool remade = !batch && nCode == NORB_COPY_FILE_COMPLETE && !quiet &&
                        MakeFolderGoneUntold(pJob, dwStatus, source, lpszViewPath, pbCancel);
    const int result = remade ? NORB_PROGRESS_RETRY
                       : batch && (nCode == NORB_COPY_FILE_COMPLETE || nCode == NORB_REMOVE_FILE_COMPLETE)
                           ? MultiPartFileCompleteAction(pJob, dwStatus, pMultiPart, pbCancel, nCode)
                           : FileCompleteAction(pJob, dwStatus, nKind, nDirection, nCode, &dirCount, pbCancel,
                                                pProgress, nActionArg, &counted);
    if (nCode == NORB_COPY_FILE_COMPLETE && result != NORB_PROGRESS_RETRY) {
        pJob->m_PreviousSizes.erase(previousKey);
        pJob->m_FileStarts.erase(startKey);
    }
    if (nCode == NORB_COPY_FILE_COMPLETE && result != NORB_PROGRESS_RETRY) {
        const CString leaf = source.Mid(source.ReverseFind(L'\\') + 1);
        if (low & NORB_SYNC_UPLOAD)
            TELVA_LOG(0x1000, dwStatus == 0 ? L"[TASK] Upload Completed" : L"[TASK] Upload Failed");
        else if (low & NORB_SYNC_DOWNLOAD)
            TELVA_LOG(0x1000, dwStatus == 0 ? L"[TASK] DOWNLOAD Completed" : L"[TASK] DOWNLOAD Failed");
        TELVA_LOG(0x1000, (low & NORB_SYNC_DOWNLOAD) ? L"[TASK] Download %s end" : L"[TASK] Upload %s end",
                  leaf);
    }
    dropFromLists();
    ReleaseTransferPath(pJob, static_cast<int>(nCode));
    FreeMultiPartList(pMultiPart);
    if (CheckStopAction(FALSE))
        return NORB_PROGRESS_ABORT;
    return result;
}

CString CTelvaSession::TransferRecordPath(CBackJob* pJob, LPCWSTR lpszViewPath) {
    if (!lpszViewPath || !lpszViewPath[0])
        return CString();
    const SyncPathInfo& view = *pJob->ViewBlock();
    return TranslateBackDir(CString(lpszViewPath), static_cast<int>(wcslen(view.szConnectPath)),
                            ResumeRootOf(pJob), view.hConnection, 0);
}

CString CTelvaSession::ResumeRootOf(CBackJob* pJob) const {
    return pJob->GetResumePath().IsEmpty() ? m_strResumePath : pJob->GetResumePath();
}

void CTelvaSession::LoadTransferRecords(CBackJob* pJob, LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath,
                                        NorbResumeInfo* pResumeInfo, NorbResumeInfo* pDeltaInfo,
                                        LONG* pbCancel) {
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    const CString path = TransferRecordPath(pJob, lpszViewPath);
    if (path.IsEmpty())
        return;
    const HANDLE connection = pJob->ViewBlock()->hConnection;
    const CString source(lpszSrcPath ? lpszSrcPath : L"");
    const auto load = [&](NorbResumeInfo* out, DWORD selector, LPCWSTR opened) {
        HANDLE file = nullptr;
        if (NorbOpenFile4(path, 2, GENERIC_READ, 7, OPEN_EXISTING, 0, connection, FALSE, FALSE, L"", pbCancel,
                          &file) != 0)
            return;
        TELVA_LOG(TELVA_LOG_INFO, opened, GetSessionName(), path);
        auto record = std::make_unique<NorbViewFileInfo>();
        if (NorbGetViewFileInfo(file, selector, nullptr, record.get())) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupProgressCallback(%s) NorbGetViewFileInfo Success(SrcPath=%s)"
                      L"(TempFile=%s)",
                      GetSessionName(), source, record->szTempName);
            wcsncpy(out->szTempName, record->szTempName, NORB_RESUME_NAME_CHARS - 1);
            out->szTempName[NORB_RESUME_NAME_CHARS - 1] = 0;
            out->ftSourceTime = record->ftLastWriteTime;
            out->llSourceSize = record->llFileSize;
            out->llOffset = record->llResumeOffset;
            NorbCloseFile(&file);
            return;
        }
        // A record that cannot be read is no resume point: it goes, so that no stale one stays.
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::BackupProgressCallback(%s) NorbGetViewFileInfo Failed(SrcPath=%s)(TempFile=%s)",
            GetSessionName(), source, path);
        NorbCloseFile(&file);
        NorbDeleteFileByPath(connection, path, FALSE, L"", nullptr);
    };
    if (pResumeInfo && (low & NORB_JOB_RESUME))
        load(pResumeInfo, NORB_VIEW_RESUME, L"CTelvaSession::BackupProgressCallback(%s)(ResumeViewPath=%s)");
    if (pDeltaInfo && (low & 0x10000000))
        load(pDeltaInfo, NORB_VIEW_DELTA, L"CTelvaSession::BackupProgressCallback(%s)(DeltaViewPath=%s)");
}

void CTelvaSession::SettleTransferRecord(CBackJob* pJob, DWORD dwStatus, const CString& source,
                                         LPCWSTR lpszViewPath, const NorbResumeInfo* pInfo, DWORD selector,
                                         LONG* pbCancel) {
    if (!pInfo || !pInfo->szTempName[0] || !lpszViewPath || !lpszViewPath[0])
        return;
    if (dwStatus != ERROR_RETRY) {
        // The partial copy is used up or given up with the transfer.
        UpdateView(&m_ViewPathInfo, lpszViewPath, ResumeRootOf(pJob), FILE_ACTION_REMOVED, FALSE);
        const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
        RefreshLocalOverlay(LocalSideOf(pJob, source, pJob->GetCurrentPath(2)),
                            (low & 0x1) || m_bUseSpaceSaving ? 0 : 1, nullptr);
        return;
    }
    // The engine goes on from the partial copy next time: where it is and what it was of.
    const CString path = TransferRecordPath(pJob, lpszViewPath);
    if (path.IsEmpty())
        return;
    const HANDLE connection = pJob->ViewBlock()->hConnection;
    TelvaUtils::CreateFolder(ParentOf(path, SeparatorOf(*pJob->ViewBlock())), FALSE, nullptr);
    HANDLE file = nullptr;
    if (NorbOpenFile4(path, 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, connection, FALSE, FALSE, L"", pbCancel,
                      &file) != 0)
        return;
    auto record = std::make_unique<NorbViewFileInfo>();
    record->ftLastWriteTime = pInfo->ftSourceTime;
    record->llFileSize = pInfo->llSourceSize;
    record->llResumeOffset = pInfo->llOffset;
    wcsncpy(record->szTempName, pInfo->szTempName, NORB_VIEW_TEXT - 1);
    const int written = NorbSetViewFileInfo(record.get(), file, selector);
    NorbCloseFile(&file);
    if (written == 0) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::BackupProgressCallback(%s) NorbSetViewFileInfo Success(SrcPath=%s)(TempFile=%s)",
            GetSessionName(), source, pInfo->szTempName);
        return;
    }
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaSession::BackupProgressCallback(%s) NorbSetViewFileInfo Failed(%d)(SrcPath=%s)(TempFile=%s)",
        GetSessionName(), written, source, pInfo->szTempName);
    NorbDeleteFileByPath(connection, path, FALSE, L"", nullptr);
}

void CTelvaSession::OnPostProcessPath(CBackJob* pJob, UINT nCode, LPCWSTR lpszDestPath, LONG* pbCancel,
                                      int nActionArg, bool quiet) {
    const CString dest(lpszDestPath ? lpszDestPath : L"");
    if (nCode == NORB_COPY_POST_PROCESS) {
        Lock();
        const bool same = !m_strCurrentPostProcessPath.IsEmpty() && m_strCurrentPostProcessPath == dest;
        if (!same)
            m_strCurrentPostProcessPath = dest;
        Unlock();
        // The path another job is post-processing gets a moment to be finished.
        for (int round = 0; same && round < 11; ++round) {
            if (FlagSet(pbCancel))
                break;
            Lock();
            const bool changed = m_strCurrentPostProcessPath != dest;
            Unlock();
            if (changed)
                break;
            Sleep(100);
        }
    }
    const CString& root = m_strLocalRootPath;
    if (!quiet && !dest.IsEmpty() && !root.IsEmpty() && PrefixNoCase(dest, root))
        AddPostProcessPath(pJob, static_cast<int>(nCode), dest, nActionArg);
}

void CTelvaSession::OnSpecialCharRename(CBackJob* pJob, UINT nCode, DWORD dwStatus, LPCWSTR lpszSrcPath,
                                        LPCWSTR lpszDestPath, int nMarker, bool quiet) {
    if (nCode == 32) {
        Lock();
        m_strCurrentPostProcessPath.Empty();
        Unlock();
    }
    if (quiet)
        return;
    // The job's in-flight entry goes first, then a folder that completed is recorded.
    ReleasePostProcessPath(pJob, static_cast<int>(nCode));
    if (dwStatus == 0)
        ApplySpecialCharRename(pJob, static_cast<int>(nCode), m_strLocalRootPath,
                               lpszSrcPath ? lpszSrcPath : L"", lpszDestPath ? lpszDestPath : L"",
                               nMarker ? TRUE : FALSE, 0);
}

void CTelvaSession::FreeMultiPartList(NorbMultiPartList* pList) {
    if (!pList || !pList->ppEntries) {
        if (pList)
            pList->nCount = 0;
        return;
    }
    for (NorbMultiPartEntry** entry = pList->ppEntries; *entry; ++entry)
        std::free(*entry);
    std::free(pList->ppEntries);
    pList->ppEntries = nullptr;
    pList->nCount = 0;
}

void CTelvaSession::AddErrorFileInDB(const CString& strPath, DWORD dwError, LONGLONG llSize,
                                     ULONGLONG ullLastWrite, int nUpdateFrom) {
    if (strPath.IsEmpty() || !m_pErrorFileTable)
        return;
    ErrorFileRecord row;
    row.IsFolder = 0;
    row.PathName = strPath;
    row.ErrorCode = static_cast<int32_t>(dwError);
    row.UpdateFrom = nUpdateFrom;
    row.FileSize = llSize;
    row.FileLastWriteTime = static_cast<int64_t>(ullLastWrite);
    Lock();
    const LONGLONG id = m_pErrorFileTable->InsertDataAtTail(&row);
    Unlock();
    if (id < 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::AddErrorFileInDB(%s) failed(%s)(%d)", GetSessionName(),
                  strPath, static_cast<int>(dwError));
}
