// Two NAS items that claim one local name: item A, whose NAS name holds a character the PC
// cannot hold and which is kept under the name with its substitute, and item B, whose NAS
// name is literally that substituted name. The download handlers park B; after the scan this
// pass gives A's local item a free numbered name, records it in A's row, renames the local
// item, mends the view tree and the mirror for both names and queues the work that brings
// B down under the freed name.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "ShellPaths.h"
#include "Win32.h"

#include <algorithm>

using namespace sessionpath;

namespace {

} // namespace

// Takes the NAS path of the item, not a local one: ProcessSpecialCharPath drops parked paths whose
// root is not of the NAS kind. An empty path is ignored.
void CTelvaSession::ParkSpecialCharPath(const CString& nasPath, BOOL isDir) {
    if (!nasPath.IsEmpty())
        RecordSpecialCharPostProcess(nasPath, isDir, L"ParkSpecialCharPath");
}

// Gathers the work from two places: the list in memory, which is emptied, and the table, whose
// rows stay until RemoveSpecialCharPathInList deletes them one by one. A pass that breaks off
// therefore still leaves the rows it did not reach. A path held in both places comes out twice.
void CTelvaSession::TakeSpecialCharPostProcessPaths(std::vector<std::pair<CString, int>>& work) {
    // Cleared before the swap, because whatever the caller's vector holds would otherwise end up
    // in the shared list.
    work.clear();
    Lock();
    work.swap(m_PostProcessSpecialCharPathList);
    Unlock();
    std::vector<PostProcessFileRecord> rows;
    if (m_pPostProcessFileTable && m_pPostProcessFileTable->GetData(rows))
        for (const PostProcessFileRecord& row : rows)
            if (!row.DestFullPath.IsEmpty() && row.Type != 0)
                work.emplace_back(row.DestFullPath, row.IsDir);
}

// Removes one path, or everything, from both the list in memory and the table. With `all` set, the
// path is not looked at.
void CTelvaSession::RemoveSpecialCharPathInList(const CString& path, BOOL all) {
    if (all) {
        Lock();
        m_PostProcessSpecialCharPathList.clear();
        Unlock();
        if (m_pPostProcessFileTable)
            m_pPostProcessFileTable->DeleteAllRecord();
        return;
    }
    Lock();
    // The comparison is exact and only the first match is erased. Callers must pass the path as it
    // was parked, not a trimmed form of it.
    const auto found =
        std::find_if(m_PostProcessSpecialCharPathList.begin(), m_PostProcessSpecialCharPathList.end(),
                     [&](const std::pair<CString, int>& entry) { return entry.first == path; });
    // Noted before the erase, which invalidates the iterator; the log line after the unlock needs
    // the answer.
    const bool removed = found != m_PostProcessSpecialCharPathList.end();
    if (removed)
        m_PostProcessSpecialCharPathList.erase(found);
    Unlock();
    if (removed)
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::RemoveSpecialCharPathInList(%s) Remove(%s) in m_PostProcessSpecialCharPathList",
            m_strNasRootPath, path);
    // Tried even when the list had no such entry: during ProcessSpecialCharPath the list has
    // already been emptied, and the table row is what remains.
    if (m_pPostProcessFileTable && m_pPostProcessFileTable->DeleteRecordByInfo(path))
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::RemoveSpecialCharPathInList(%s) Remove(%s) in m_pPostProcessFileTable",
                  m_strNasRootPath, path);
}

namespace {

// A view-tree or mirror entry deleted on the way, each result logged.
void DeleteEntry(HANDLE tree, const CString& path, LONG* pCancel) {
    // An empty path comes from TranslateBetween when a tree has no root or there was nothing to
    // translate, so there is no entry to delete.
    if (path.IsEmpty())
        return;
    const int result = NorbDeleteFileByPath(tree, path, TRUE, L"", pCancel);
    if (result == 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessSpecialCharPath NorbDeleteFileByPath(%s)", path);
    else
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::ProcessSpecialCharPath NorbDeleteFileByPath(%s) failed(%d)", path, result);
}

} // namespace

// Handles the parked paths one after another. Each non-empty path is taken off the list and the
// table on whichever way the loop leaves it, failures included, so a path that fails is not tried
// again from there. What still has to happen is carried by the queued build and scan actions.
void CTelvaSession::ProcessSpecialCharPath(LONG* pCancel) {
    std::vector<std::pair<CString, int>> work;
    // The work is taken before the check below, so a pair that no longer handles such names loses
    // its list in memory, while the table rows remain.
    TakeSpecialCharPostProcessPaths(work);
    if (!IsSpecialCharHandlingActive() || work.empty())
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessSpecialCharPath(%s) [IN]", m_strNasRootPath);
    const CString localRoot = WithoutTrailing(m_strLocalRootPath, L'\\');
    const CString nasRoot = WithoutTrailing(m_strNasRootPath, L'/');

    for (auto& [parked, folderFlag] : work) {
        if (parked.IsEmpty())
            continue;
        // `path` is trimmed and translated from here on; `parked` stays untouched as the key for
        // the removal.
        CString path = parked;
        int kind = TELVA_PATH_ROOT_NONE;
        const CString root = GetPathRoot(path, &kind);
        // A root as long as the path means that the path is the root itself, with no item below it
        // to handle.
        if (kind != TELVA_PATH_ROOT_NAS || root.GetLength() >= path.GetLength()) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessSpecialCharPath(%s) ignored path(%s)",
                      m_strNasRootPath, path);
            RemoveSpecialCharPathInList(parked, FALSE);
            continue;
        }
        path = WithoutTrailing(path, L'/');
        SpecialCharFileRecord row;
        row.Reset();

        // Only a NAS name with a substitute can take the local name of a mapped item.
        int substitute = 0;
        TelvaUtils::IsSpecialCharFile(FALSE, L'/', path, nasRoot, TRUE, &substitute);
        BOOL nasDir = FALSE;
        const int nasAnswer = substitute
                                  ? NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType,
                                                        path, FALSE, m_strSlaveID, pCancel, &nasDir)
                                  : 0;
        // Without a substitute the NAS was not asked and nasAnswer is a plain 0, so that case must
        // be tested first.
        if (!substitute || IsNotFound(nasAnswer)) {
            RemoveSpecialCharPathInList(parked, FALSE);
            continue;
        }
        if (nasAnswer != 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessSpecialCharPath(%s) ignored path(%s)(%d)(%d)",
                      m_strNasRootPath, path, nasAnswer, folderFlag);
            // The NAS gave no usable answer, so the kind comes from the flag stored when the path
            // was parked. Only 0 and 1 are accepted as a kind; with another value nothing is
            // queued.
            if (folderFlag == 0 || folderFlag == 1) {
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaSession::ProcessSpecialCharPath(%s) dwStatus(%d) AddBuildCacheAction(%s)(%d)",
                    m_strNasRootPath, nasAnswer, path, folderFlag);
                AddNasBuildCache(path, folderFlag);
            }
            RemoveSpecialCharPathInList(parked, FALSE);
            continue;
        }

        const CString oldLocal = TranslateBetween(path, m_DestPathInfo, m_MonitoredPathInfo);
        // The local root has no trailing backslash here, so the rest keeps its leading one:
        // `C:\Sync\a_b.txt` without `C:\Sync` is `\a_b.txt`, the form the table rows use.
        const CString relative = oldLocal.Mid(localRoot.GetLength());
        BOOL localDir = FALSE;
        // The order matters: the path must translate, an item must exist there, and only then is
        // A's row looked up and filled in. The code below relies on that row, so a row without a
        // NAS name counts as no clash.
        const bool clash = !oldLocal.IsEmpty() &&
                           NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType,
                                               oldLocal, FALSE, m_strSlaveID, pCancel, &localDir) == 0 &&
                           TranslateSpecialCharPath(relative, L'\\', &row) && !row.DestFileName.IsEmpty();
        if (!clash) {
            // Nothing to move aside: the item is simply built and scanned again.
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessSpecialCharPath(%s) !bRet AddBuildCacheAction(%s)(%d)",
                      m_strNasRootPath, path, nasDir);
            AddNasBuildCache(path, nasDir);
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessSpecialCharPath(%s) !bRet AddScanAction(%s)(%d)",
                      m_strNasRootPath, oldLocal, nasDir);
            AddLocalSideScan(oldLocal, nasDir, m_bUseDestCache);
            RemoveSpecialCharPathInList(parked, FALSE);
            continue;
        }

        // A free numbered name for A beside its mapped name.
        CString parent = TelvaUtils::GetParentPath(relative, L'\\');
        if (parent.IsEmpty() || parent[parent.GetLength() - 1] != L'\\')
            parent += L'\\';
        // The base comes from A's NAS name and not from its present local name, so numbers do not
        // pile up. With an underscore as substitute, `a:b.txt` gives base `a_b` and extension
        // `.txt`, and the candidates are `a_b(1).txt`, `a_b(2).txt` and so on, even if A is
        // already called `a_b(1).txt`.
        CString base = TelvaUtils::MapSpecialChars(row.DestFileName, L'/');
        // Must be a copy: PathFindExtensionW returns a pointer into `base`, which the next line
        // replaces. Folder names are split as well, so `v_1.2` becomes `v_1(1).2`.
        const CString extension(PathFindExtensionW(base));
        base = base.Left(base.GetLength() - extension.GetLength());
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessSpecialCharPath update file name($s) in DB [IN]",
                  row.DestFullPath);
        CString newLocal;
        // The lock covers the search and the row update together, so that no other holder of it
        // can claim the same name between the check and the update.
        Lock();
        for (int n = 1; n <= TELVA_MAX_SPECIAL_NAME_CANDIDATES && newLocal.IsEmpty() && !FlagSet(pCancel);
             ++n) {
            CString candidate;
            candidate.Format(L"%s(%d)%s", base, n, extension);
            // A's present name is the one to be freed, so it is passed over without a check.
            if (candidate == row.SrcFileName)
                continue;
            const CString candidateRel = parent + candidate;
            // A name that a row already maps is taken, even if no item of that name is on the
            // disk.
            if (TranslateSpecialCharPath(candidateRel, L'\\', nullptr))
                continue;
            const CString candidateLocal = localRoot + candidateRel;
            BOOL isDir = FALSE;
            const int localAnswer =
                NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType,
                                    candidateLocal, FALSE, L"", pCancel, &isDir);
            if (localAnswer == 0)
                continue;
            if (!IsNotFound(localAnswer)) {
                // A check that cannot answer ends the search: no name is taken blindly.
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ProcessSpecialCharPath(%s) candidate(%s) failed(%d)",
                          m_strNasRootPath, candidateLocal, localAnswer);
                break;
            }
            // The name must be free on the NAS as well. Otherwise A would move onto the local name
            // of another NAS item, and the same clash would start again.
            const CString candidateNas =
                TranslateBetween(candidateLocal, m_MonitoredPathInfo, m_DestPathInfo);
            const int nasCandidate = NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType,
                                                         candidateNas, FALSE, L"", pCancel, &isDir);
            if (nasCandidate == 0)
                continue;
            if (!IsNotFound(nasCandidate)) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ProcessSpecialCharPath(%s) candidate(%s) failed(%d)",
                          m_strNasRootPath, candidateNas, nasCandidate);
                break;
            }
            // Only the two local fields change; the NAS path stays as the key. `row` keeps the old
            // values, which are needed to undo the update if the rename fails.
            SpecialCharFileRecord changed = row;
            changed.SrcFullPath = candidateRel;
            changed.SrcFileName = candidate;
            if (!m_pSpecialCharFileTable ||
                !m_pSpecialCharFileTable->UpdateDataByFlags(row.DestFullPath,
                                                            TELVA_DB_SPECIAL_CHAR_FILE_FULLSRCPATH |
                                                                TELVA_DB_SPECIAL_CHAR_FILE_SRCFILENAME,
                                                            changed)) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ProcessSpecialCharPath UpdateDataByFlags failed(%s)(%s)", path,
                          candidateLocal);
                break;
            }
            // Set only once the table has accepted the name, so a non-empty newLocal means that
            // the row already points to it. It also ends the loop.
            newLocal = candidateLocal;
        }
        Unlock();
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessSpecialCharPath update file name($s) in DB [OUT]",
                  row.DestFullPath);
        // Reached when the numbers ran out, a check failed, the row could not be updated or the
        // pass was cancelled. No local item has been renamed yet, so it is enough to drop the
        // parked path.
        if (newLocal.IsEmpty()) {
            if (!FlagSet(pCancel))
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessSpecialCharPath(%s) no free name for(%s)",
                          m_strNasRootPath, oldLocal);
            RemoveSpecialCharPathInList(parked, FALSE);
            continue;
        }
        // From here on two NAS paths are in play: recordNas is A's, taken from its row, and `path`
        // is B's. Likewise localDir is A's kind and nasDir is B's; one can be a file and the other
        // a folder.
        const CString recordNas = nasRoot + row.DestFullPath;

        // The rename is announced as the pair's own write, so that the change it causes is
        // not sent back to the NAS.
        CBackJob job;
        // Codes 25 and 26 bracket a folder, 21 and 22 a file. The release further down must use
        // the same choice and runs for both outcomes of the rename.
        job.SetFlags(0x40000);
        if (localDir)
            AddPostProcessPath(&job, 25, oldLocal, FALSE);
        else
            AddTransferPath(&job, 21, oldLocal, FALSE);
        const int renamed = NorbRenamePath(oldLocal, newLocal, m_MonitoredPathInfo.hConnection,
                                           m_MonitoredPathInfo.nPathType, TRUE, L"", pCancel, localDir);
        if (renamed == 0) {
            CString oldView = TranslateBetween(oldLocal, m_MonitoredPathInfo, m_ViewPathInfo);
            CString newView = TranslateBetween(newLocal, m_MonitoredPathInfo, m_ViewPathInfo);
            if (!oldView.IsEmpty() && !localDir)
                oldView += L".file";
            if (!newView.IsEmpty() && !nasDir)
                newView += L".file";
            DeleteEntry(m_ViewPathInfo.hConnection, oldView, pCancel);
            DeleteEntry(m_ViewPathInfo.hConnection, newView, pCancel);
            const CString newCache = TranslateBetween(newLocal, m_MonitoredPathInfo, m_DestCachePathInfo);
            const CString oldCache = TranslateBetween(oldLocal, m_MonitoredPathInfo, m_DestCachePathInfo);
            // Both mirror entries go before either is filled. A and B may differ in kind, and a
            // leftover file must not stand where a folder is to come, or the reverse.
            DeleteEntry(m_DestCachePathInfo.hConnection, newCache, pCancel);
            DeleteEntry(m_DestCachePathInfo.hConnection, oldCache, pCancel);
            // The mirror entries follow the names: A under its new local name, B under the
            // name it takes over.
            const auto fill = [&](const CString& cache, const CString& nas, BOOL isDir) {
                if (cache.IsEmpty())
                    return;
                if (isDir) {
                    // If UpdateCache does not return 0, the folder is created directly so that the
                    // mirror still gets its entry.
                    if (UpdateCache(cache, nas, nullptr, CString(), CString(), 0, TRUE, FILE_ACTION_ADDED,
                                    FALSE, TRUE, pCancel, CString(), nullptr) == 0) {
                        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessSpecialCharPath UpdateCache(%s)",
                                  cache);
                    } else {
                        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessSpecialCharPath CreateFolder(%s)",
                                  cache);
                        TelvaUtils::CreateFolder(cache, FALSE, pCancel);
                    }
                    return;
                }
                NorbFileInfo info{};
                HANDLE file = nullptr;
                // The NAS file is opened to obtain the details that UpdateCache needs. If that
                // fails, the mirror has no entry for now, since the old one was deleted above; the
                // build-cache action queued below still covers the item.
                if (NorbOpenFile3(nas, m_DestPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0,
                                  m_DestPathInfo.hConnection, FALSE, 0x1FF, FALSE, m_strSlaveID, 0, 0,
                                  pCancel, &info, &file) != 0)
                    return;
                const int updated = UpdateCache(cache, nas, &info, CString(), CString(), 0, FALSE,
                                                FILE_ACTION_ADDED, FALSE, FALSE, pCancel, CString(), nullptr);
                if (updated != 0)
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::ProcessSpecialCharPath(%s) UpdateCache failed(%s)(%s)(%d))",
                              m_strNasRootPath, cache, nas, updated);
                // Closed whether or not UpdateCache succeeded, because the handle belongs to this
                // lambda.
                NorbCloseFile(&file);
            };
            // Each call pairs a mirror path with the NAS item that owns the name after the rename:
            // the new name with A and A's kind, the old name with B and B's kind.
            fill(newCache, recordNas, localDir);
            fill(oldCache, path, nasDir);
            // A share item of A's local folder follows it to its new name.
            Lock();
            // Compared exactly, and the search stops at the first match. The list is shared, so it
            // is changed under the lock.
            for (auto& item : m_ShareItemList)
                if (item.first == oldLocal) {
                    item.first = newLocal;
                    break;
                }
            Unlock();
        } else {
            // The row is put back: it must never name a local item that is not there, or B
            // could be written over A's local item.
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessSpecialCharPath NorbRenamePath failed(%s)(%s)(%d)", oldLocal,
                      newLocal, renamed);
            // `row` still holds A's old local path and name, so writing the same two fields
            // restores what the search changed. Nothing in the view tree or the mirror has been
            // touched on this branch.
            if (m_pSpecialCharFileTable &&
                !m_pSpecialCharFileTable->UpdateDataByFlags(
                    row.DestFullPath,
                    TELVA_DB_SPECIAL_CHAR_FILE_FULLSRCPATH | TELVA_DB_SPECIAL_CHAR_FILE_SRCFILENAME, row))
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ProcessSpecialCharPath UpdateDataByFlags failed(%s)(%s)", path,
                          oldLocal);
        }
        if (localDir)
            ReleasePostProcessPath(&job, 26);
        else
            ReleaseTransferPath(&job, 22);

        if (renamed == 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessSpecialCharPath(%s) AddBuildCacheAction(%s)(%d)",
                      m_strNasRootPath, recordNas, localDir);
            // A folder gets a sync action for its addition ahead of the build-cache action; a file
            // gets the build-cache action alone.
            if (localDir)
                AddSyncAction(recordNas, CString(),
                              TranslateBetween(newLocal, m_MonitoredPathInfo, m_DestCachePathInfo), CString(),
                              TRUE, TRUE, FILE_ACTION_ADDED, 2, &m_DestPathInfo, &m_ViewPathInfo,
                              &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, FALSE, FALSE, -1,
                              CString(), 0);
            AddNasBuildCache(recordNas, localDir);
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessSpecialCharPath(%s) AddBuildCacheAction(%s)(%d)",
                      m_strNasRootPath, path, nasDir);
            // The same for B, whose mirror path is derived from oldLocal because that is the name
            // it takes over.
            if (nasDir)
                AddSyncAction(
                    path, CString(), TranslateBetween(oldLocal, m_MonitoredPathInfo, m_DestCachePathInfo),
                    CString(), TRUE, TRUE, FILE_ACTION_ADDED, 2, &m_DestPathInfo, &m_ViewPathInfo,
                    &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, FALSE, FALSE, -1, CString(), 0);
            AddNasBuildCache(path, nasDir);
        }
        // Both local names are scanned again, also after a failed rename.
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessSpecialCharPath(%s) AddScanAction(%s)(%d)",
                  m_strNasRootPath, newLocal, nasDir);
        AddLocalSideScan(newLocal, localDir, m_bUseDestCache);
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessSpecialCharPath(%s) AddScanAction(%s)(%d)",
                  m_strNasRootPath, oldLocal, localDir);
        AddLocalSideScan(oldLocal, nasDir, m_bUseDestCache);
        // Removed only now, after the follow-up work is queued, so the table row outlives a pass
        // that ends before this point.
        RemoveSpecialCharPathInList(parked, FALSE);
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessSpecialCharPath(%s) [OUT]", m_strNasRootPath);
}
