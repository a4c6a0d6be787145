// The pair's table of names the PC cannot hold, outside the path translation: the hook a
// folder's completion runs (change history, cloud-file error mark, table rows of folder
// renames and removals), the removal of rows whose items are gone, the clean-up once the
// pair stops using such names, and the list of the special-character centre. Also the
// scans and the build-cache action every settling pass queues.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

using namespace sessionpath;

namespace {

// These two bits are read from the low 32 bits of the job's flags to tell which path is the local
// one. kLowFromLocalFirst counts for each code the hook handles, kLowUpload only for code 56.
constexpr DWORD kLowFromLocalFirst = 0x400;
constexpr DWORD kLowUpload = 0x200;

} // namespace

// ---------------------------------------------------------------------------------------
// The scans and the build-cache action of the settling passes

int CTelvaSession::AddLocalSideScan(const CString& path, BOOL isDir, BOOL withCache) {
    // The local tree is the first path set and the NAS tree the third. If the mirror is wanted, it
    // goes into the second of the two cache slots.
    return AddScanAction(path, isDir, TRUE, FALSE, FALSE, FALSE, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                         &m_DestPathInfo, nullptr, withCache ? &m_DestCachePathInfo : nullptr, FALSE, FALSE,
                         TRUE, FALSE, FALSE, FALSE, 0);
}

// Counterpart of AddLocalSideScan: the local and NAS trees change places, the mirror moves to the
// first cache slot, and the flag just before the first zero becomes TRUE. These differences belong
// together, so change them as a group.
int CTelvaSession::AddNasSideScan(const CString& path, BOOL isDir, BOOL withCache) {
    return AddScanAction(path, isDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                         &m_MonitoredPathInfo, withCache ? &m_DestCachePathInfo : nullptr, nullptr, FALSE,
                         FALSE, TRUE, FALSE, FALSE, FALSE, 0);
}

// The mirror is handed over unconditionally here, while in the two scans the caller decides
// through withCache.
int CTelvaSession::AddNasBuildCache(const CString& path, BOOL isDir) {
    return AddBuildCacheAction(path, isDir, TRUE, FALSE, FALSE, FALSE, TRUE, FALSE, 0x1000000,
                               &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                               nullptr, FALSE);
}

// Moves a path from one tree's root to another's. Only the length of the old root is passed on, so
// nothing here checks that the path lies under it; the caller must make sure of that.
CString CTelvaSession::TranslateBetween(const CString& path, const SyncPathInfo& from,
                                        const SyncPathInfo& to) {
    // An empty path or an unset root on either side gives an empty string. Callers read that as
    // "no such entry" and must test for it before they delete or fill anything.
    if (path.IsEmpty() || !from.szPath[0] || !to.szPath[0])
        return CString();
    return TranslateBackDir(path, static_cast<int>(wcslen(from.szPath)), CString(to.szPath), to.hConnection,
                            0);
}

// ---------------------------------------------------------------------------------------
// The completion hook of folders

void CTelvaSession::ApplySpecialCharRename(CBackJob* job, int code, const CString& localFolder,
                                           const CString& source, const CString& destination, BOOL marker,
                                           int errorCode) {
    if (!job || (code != 32 && code != 56 && code != 82 && code != 84))
        return;
    // The folder text is expected to end in a backslash, since the team prefix below appends a
    // leaf name straight to it. With `C:\Sync\`, the path `C:\Sync2\a` is therefore no match. An
    // empty folder matches nothing rather than everything.
    const auto underLocal = [&](const CString& path) {
        return !localFolder.IsEmpty() && path.GetLength() >= localFolder.GetLength() &&
               path.Left(localFolder.GetLength()).CompareNoCase(localFolder) == 0;
    };
    const DWORD low = static_cast<DWORD>(job->m_ullFlags);
    // With only 0x200 set, code 56 counts as local first but code 82 does not; with 0x400 set,
    // both do.
    const bool localFirst = (low & kLowFromLocalFirst) || (code == 56 && (low & kLowUpload));
    // At most one of the two is true. The destination is considered only for a local-first job and
    // then wins even if both paths are local. When neither holds, no names are kept and no history
    // record is written.
    const bool destLocal = localFirst && underLocal(destination);
    const bool srcLocal = !destLocal && underLocal(source);

    if (code == 84) {
        // The first half of a rename: its names are kept for the report of the new name.
        if (destLocal) {
            job->m_strRenameLocalPath = destination;
            job->m_strRenameNasPath = source;
        } else if (srcLocal) {
            job->m_strRenameLocalPath = source;
            job->m_strRenameNasPath = destination;
        }
        // History, error mark and table wait for code 82, which takes the names from the job.
        return;
    }

    // The kept names are copied and cleared for codes 32, 56 and 82 alike, so they serve one
    // report at most and cannot stick to a later, unrelated operation of the same job.
    const CString savedLocal = job->m_strRenameLocalPath;
    const CString savedNas = job->m_strRenameNasPath;
    job->m_strRenameLocalPath.Empty();
    job->m_strRenameNasPath.Empty();

    int kind = 0;
    if (code == 32) {
        kind = 5;
    } else if (code == 56) {
        kind = 6;
        Lock();
        for (const CString& team : m_TeamFolderList) {
            // For localFolder `C:\Sync\` and a team folder `/vol/Team` the prefix is
            // `C:\Sync\Team\`. The closing backslash keeps `C:\Sync\Team2\a` out, and also the
            // path `C:\Sync\Team` itself.
            const CString prefix = localFolder + TelvaUtils::GetLeafName(team, L'/') + L"\\";
            const auto begins = [&](const CString& path) {
                return path.GetLength() >= prefix.GetLength() &&
                       path.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
            };
            if (begins(source) || begins(destination)) {
                kind = 11;
                break;
            }
        }
        Unlock();
    } else {
        kind = marker ? 9 : 7;
    }

    // The NAS side is told by the NAS folder's text as written: a path that differs from it
    // only in case is no part of it.
    const CString& nasRoot = m_strNasRootPath;
    // The source is tried first. If neither path starts with the NAS folder, the text stays empty
    // and the record is written without it.
    CString nasText;
    if (!nasRoot.IsEmpty() && source.Left(nasRoot.GetLength()) == nasRoot)
        nasText = source;
    else if (!nasRoot.IsEmpty() && destination.Left(nasRoot.GetLength()) == nasRoot)
        nasText = destination;

    const int category = MapSyncErrorType(static_cast<DWORD>(errorCode));
    // The number after the kind tells which path was the local one: 2 for the destination, 1 for
    // the source.
    if (m_pMainDlg) {
        if (destLocal)
            m_pMainDlg->AddFileUpdateRecord(this, destination, savedLocal, kind, 2, category, nasText);
        else if (srcLocal)
            m_pMainDlg->AddFileUpdateRecord(this, source, savedLocal, kind, 1, category, nasText);
    }

    // The mark is removed only after an outcome of category 0, and not for code 56. The paths are
    // tested afresh instead of through destLocal, so a local destination is found here even when
    // the job is not local first.
    if (m_bUseSpaceSaving && category == 0 && (code == 32 || code == 82)) {
        if (underLocal(destination))
            vcf::RemoveErrorStatus(destination, static_cast<DWORD>(m_hSyncRootConnection));
        else if (underLocal(source))
            vcf::RemoveErrorStatus(source, static_cast<DWORD>(m_hSyncRootConnection));
    }

    // Everything above applies whether or not special names are handled; only the table work below
    // depends on it.
    if (!IsSpecialCharHandlingActive())
        return;
    if (code == 82) {
        // The order is old local, new local, old NAS, new NAS, so the current paths swap places
        // when the source is the local one. The old names are empty unless an earlier code 84
        // stored them in this job.
        if (underLocal(destination))
            RenameSpecialCharFile(savedLocal, destination, savedNas, source, TRUE);
        else if (underLocal(source))
            RenameSpecialCharFile(savedLocal, source, savedNas, destination, TRUE);
    } else {
        // The last argument is TRUE only for code 56 outside the team folders: code 32 has kind 5,
        // and a team folder has turned 6 into 11.
        UpdateSpecialCharFileRecord(destination, TRUE, kind == 6);
    }
}

// ---------------------------------------------------------------------------------------
// Rows whose items are gone, and the clean-up once such names are not in use

void CTelvaSession::CleanSpecialCharFiles() {
    if (!m_pSpecialCharFileTable || m_pSpecialCharFileTable->GetRecordNumber() <= 0)
        return;
    std::vector<SpecialCharFileRecord> rows;
    if (!m_pSpecialCharFileTable->GetData(rows))
        return;
    // The loop runs over a copy of the rows, so deleting from the table does not disturb it.
    for (const SpecialCharFileRecord& row : rows) {
        // Row paths are relative and begin with their separator, so they are joined to the roots
        // without adding one.
        const CString local = CString(m_MonitoredPathInfo.szPath) + row.SrcFullPath;
        const CString nas = CString(m_DestPathInfo.szPath) + row.DestFullPath;
        BOOL isDir = FALSE;
        const int localAnswer =
            NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, local, FALSE,
                                L"", &m_bExit, &isDir);
        const int nasAnswer = NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nas,
                                                  FALSE, L"", &m_bExit, &isDir);
        // A row goes only when both sides clearly answer "not found". If either item exists, or a
        // check fails in another way, the row stays, because the link between the two names would
        // be lost with it.
        if (!IsNotFound(localAnswer) || !IsNotFound(nasAnswer))
            continue;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CleanSpecialCharFiles (%s)(%s)", local, nas);
        m_pSpecialCharFileTable->DeleteRecordByInfo(row.DestFullPath);
    }
}

namespace {

// The result is logged but not returned, so a failed deletion does not hold up the rest of the
// row's clean-up.
void DeleteLogged(HANDLE tree, const CString& path) {
    const int result = NorbDeleteFileByPath(tree, path, TRUE, L"", nullptr);
    if (result == 0)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::RemoveSpecialCharFiles NorbDeleteFileByPath(%s) successfully", path);
    else
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::RemoveSpecialCharFiles NorbDeleteFileByPath(%s) failed(%d)", path, result);
}

} // namespace

// Treats each row by what both sides hold. A local file is deleted only if it compares equal to
// the NAS file, a local folder only if the NAS has a folder too and the local one is empty. The
// row itself is dropped in each case. If the rows cannot be read, nothing is touched.
void CTelvaSession::RemoveSpecialCharFiles(LONG* pCancel) {
    if (!m_pSpecialCharFileTable || m_pSpecialCharFileTable->GetRecordNumber() <= 0 || CheckStopAction(0))
        return;
    std::vector<SpecialCharFileRecord> rows;
    if (!m_pSpecialCharFileTable->GetData(rows)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::RemoveSpecialCharFiles(%s) GetData failed",
                  CString(m_MonitoredPathInfo.szPath));
        return;
    }
    const int localRootLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    for (const SpecialCharFileRecord& row : rows) {
        const CString local = CString(m_MonitoredPathInfo.szPath) + row.SrcFullPath;
        const CString nas = CString(m_DestPathInfo.szPath) + row.DestFullPath;
        CString view = TranslateBackDir(local, localRootLength, CString(m_ViewPathInfo.szPath),
                                        m_ViewPathInfo.hConnection, 0);
        BOOL localDir = FALSE, nasDir = FALSE;
        const int localAnswer =
            NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, local, FALSE,
                                L"", &m_bExit, &localDir);
        int nasAnswer = 0;
        bool nasExamined = false;
        // The NAS is asked only when the local item exists. nasExamined keeps "not asked" apart
        // from an answer of 0, which would mean "found".
        if (localAnswer == 0) {
            nasExamined = true;
            nasAnswer = NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nas, FALSE,
                                            L"", &m_bExit, &nasDir);
        }
        // The kinds must agree as well: a local file facing a NAS folder takes the else branch,
        // where the local item is left alone.
        if (localAnswer == 0 && nasAnswer == 0 && localDir == nasDir) {
            const CString mirror =
                TranslateBackDir(local, localRootLength, CString(m_DestCachePathInfo.szPath),
                                 m_DestCachePathInfo.hConnection, 0);
            if (!localDir) {
                // The view tree keeps a file under its name plus `.file`, so `a.txt` has the entry
                // `a.txt.file`, while a folder keeps its plain name. The suffix is needed both by
                // the comparison and by the deletion further down.
                view += L".file";
                if (NorbCompareTwoFileEqual(m_MonitoredPathInfo.hConnection, m_DestPathInfo.hConnection,
                                            m_MonitoredPathInfo.nPathType, m_DestPathInfo.nPathType, local,
                                            nas, 0, 0, 0, m_bUseDestCache, 1, view, pCancel))
                    DeleteLogged(m_MonitoredPathInfo.hConnection, local);
                else
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::RemoveSpecialCharFiles local(%s)/NAS(%s) not equal", local,
                              nas);
            } else {
                // Only an empty folder goes: what it holds may never have reached the NAS.
                BOOL empty = FALSE;
                // The check must succeed and also report "empty"; a failed check counts as not
                // empty, and the folder is kept.
                if (IsFolderEmpty(&m_MonitoredPathInfo, local, nullptr, &empty) == 0 && empty)
                    DeleteLogged(m_MonitoredPathInfo.hConnection, local);
                else
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::RemoveSpecialCharFiles local folder(%s) not empty, kept",
                              local);
            }
            // The view and mirror entries go even if the local item was kept above.
            if (!view.IsEmpty())
                DeleteLogged(m_ViewPathInfo.hConnection, view);
            if (!mirror.IsEmpty())
                DeleteLogged(m_DestCachePathInfo.hConnection, mirror);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::RemoveSpecialCharFiles NorbIsPathDirectory failed(%s/%d)(%s/%d)",
                      local, localAnswer, nas, nasExamined ? nasAnswer : 0);
            // If the local item was not found, the NAS was not examined, both terms are false and
            // no view entry is deleted. A local folder facing a NAS file gives true through the
            // second term.
            const bool file = (localAnswer == 0 && !localDir) || (nasExamined && nasAnswer == 0 && !nasDir);
            if (file && !view.IsEmpty())
                DeleteLogged(m_ViewPathInfo.hConnection, view + L".file");
        }
        // Rows are keyed by the relative NAS path, not by the local one.
        m_pSpecialCharFileTable->DeleteRecordByInfo(row.DestFullPath);
    }
}

// ---------------------------------------------------------------------------------------
// The special-character centre's list

void CTelvaSession::GetSpecialCharFileList(std::vector<SpecialCharFileInfo>& list) {
    // Entries are appended and the list is not cleared, so what the caller already collected stays
    // in it.
    if (!m_pSpecialCharFileTable || m_pSpecialCharFileTable->GetRecordNumber() <= 0)
        return;
    std::vector<SpecialCharFileRecord> rows;
    if (!m_pSpecialCharFileTable->GetData(rows))
        return;
    const CString rootLeaf = TelvaUtils::GetLeafName(WithoutTrailing(m_strLocalRootPath, L'\\'), L'\\');
    for (const SpecialCharFileRecord& row : rows) {
        const int slash = row.SrcFullPath.ReverseFind(L'\\');
        // With root leaf `Sync`, the row `\sub\a.txt` has its last backslash at 4, parent `\sub`
        // and folder text `Sync\sub\`. For `\a.txt` the backslash is at 0, the parent is empty and
        // the text is `Sync\`.
        const CString parent = slash > 0 ? row.SrcFullPath.Left(slash) : CString();
        CString folder;
        folder.Format(L"%s\\%s", rootLeaf, parent.IsEmpty() ? CString() : parent.Mid(1) + L"\\");
        const CString local = CString(m_MonitoredPathInfo.szPath) + row.SrcFullPath;
        BOOL isDir = FALSE;
        const int answer = NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType,
                                               local, FALSE, L"", &m_bExit, &isDir);
        // An item that cannot be checked is left out just like a missing one. Its row is not
        // deleted here; that is left to CleanSpecialCharFiles.
        if (answer != 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetSpecialCharFileList ignore path(%s/%d)", local,
                      answer);
            continue;
        }
        list.push_back(SpecialCharFileInfo{folder, row.DestFileName, row.SrcFileName, local});
    }
}
