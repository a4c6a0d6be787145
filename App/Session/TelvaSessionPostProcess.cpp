// The paths a scan could not settle while it ran, looked at once its sync actions are done:
// folders whose removal a job completed (the other side's letter case and the mirror are
// compared) and local files that changed while a job carried them. Each either goes to the
// case-conflict list, loses a stale mirror entry, or gets a build-cache action or a scan.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <optional>

using namespace sessionpath;

namespace {

// The pair's value that keeps the local folders whose removal is held back, one path each,
// and how many it keeps at most (past it the oldest goes).
constexpr wchar_t kFolderRemovalsValue[] = L"FolderRemovalsHeldBack";
constexpr size_t kMostFolderRemovalsKept = 64;
// The pair's value that keeps the local files whose upload was left for a removal.
constexpr wchar_t kUploadsLeftValue[] = L"UploadsLeftForRemoval";
constexpr size_t kMostUploadsLeftKept = 256;

} // namespace

void CTelvaSession::KeepFolderRemoval(const CString& folder) {
    Lock();
    const bool added = std::none_of(m_FolderRemovalsKept.begin(), m_FolderRemovalsKept.end(),
                                    [&](const CString& kept) { return kept.CompareNoCase(folder) == 0; });
    if (added) {
        if (m_FolderRemovalsKept.size() >= kMostFolderRemovalsKept)
            m_FolderRemovalsKept.erase(m_FolderRemovalsKept.begin());
        m_FolderRemovalsKept.push_back(folder);
        ++m_ullFolderRemovalsKeptChange;
    }
    Unlock();
    if (added)
        KeepPairPaths(kFolderRemovalsValue, m_FolderRemovalsKept, m_ullFolderRemovalsKeptChange,
                      m_ullFolderRemovalsKeptStored, m_folderRemovalsKeptLock);
}

void CTelvaSession::TakeKeptFolderRemoval(const CString& folder) {
    if (TakePairPath(m_FolderRemovalsKept, m_ullFolderRemovalsKeptChange, folder))
        KeepPairPaths(kFolderRemovalsValue, m_FolderRemovalsKept, m_ullFolderRemovalsKeptChange,
                      m_ullFolderRemovalsKeptStored, m_folderRemovalsKeptLock);
}

void CTelvaSession::ReadKeptFolderRemovals() {
    std::vector<CString> folders = ReadPairPaths(kFolderRemovalsValue, kMostFolderRemovalsKept);
    Lock();
    m_FolderRemovalsKept = std::move(folders);
    Unlock();
}

void CTelvaSession::AskKeptFolderRemovalsAgain() {
    // Looked at by the after-pass as when their job was done: a folder gone, or standing here
    // only in another letter case, goes from the NAS (held to its records, so that what
    // another device put in it meanwhile stays and comes here); one back under its own name
    // is scanned. Where it stands here in another case, the files here in it go up once the
    // removal is done, as new files: sent before, they were held to the removed folder's
    // records and went from the NAS with it.
    Lock();
    const std::vector<CString> kept = m_FolderRemovalsKept;
    Unlock();
    std::vector<CString> awaited;
    for (const CString& folder : kept) {
        CString onDisk;
        if (OwnNameSpeltOtherwise(folder, onDisk)) {
            const CString nas = TranslateBetween(folder, m_MonitoredPathInfo, m_DestPathInfo);
            if (!nas.IsEmpty())
                awaited.push_back(nas);
        }
    }
    Lock();
    for (const CString& folder : kept) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::PostProcessProcessingPath(%s) folder removal kept, asked again(%s)",
                  m_strNasRootPath, folder);
        if (!TelvaUtils::IsPathUnderListItem(folder, &m_PostProcessProcessingPaths, FALSE, TRUE, FALSE))
            m_PostProcessProcessingPaths.push_back(folder);
        for (std::vector<CString>* list : {&m_HeldBackRemovals, &m_HeldBackFolderRemovals})
            if (std::find(list->begin(), list->end(), folder) == list->end())
                list->push_back(folder);
    }
    for (const CString& nas : awaited)
        if (std::none_of(m_FolderRemovalsAwaited.begin(), m_FolderRemovalsAwaited.end(),
                         [&](const CString& noted) { return noted.CompareNoCase(nas) == 0; }))
            m_FolderRemovalsAwaited.push_back(nas);
    Unlock();
}

bool CTelvaSession::IsFileOfLocalFolder(const CString& local) {
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    const CString root = WithoutTrailing(CString(m_MonitoredPathInfo.szPath), separator) + separator;
    return local.GetLength() > root.GetLength() && PrefixNoCase(local, root) &&
           !TelvaUtils::HasDotComponent(local.Mid(root.GetLength()));
}

void CTelvaSession::KeepUploadLeft(const CString& local) {
    if (local.IsEmpty() || !IsFileOfLocalFolder(local))
        return;
    CString pushedOut;
    Lock();
    const bool added =
        std::find(m_UploadsLeftKept.begin(), m_UploadsLeftKept.end(), local) == m_UploadsLeftKept.end();
    if (added) {
        std::erase_if(m_UploadsLeftKept, [&](const CString& kept) { return kept.CompareNoCase(local) == 0; });
        if (m_UploadsLeftKept.size() >= kMostUploadsLeftKept) {
            pushedOut = m_UploadsLeftKept.front();
            m_UploadsLeftKept.erase(m_UploadsLeftKept.begin());
        }
        m_UploadsLeftKept.push_back(local);
        ++m_ullUploadsLeftKeptChange;
    }
    Unlock();
    // Still left for its removal in this run; past a close it is uploaded as the scan finds it.
    if (!pushedOut.IsEmpty())
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::KeepUploadLeft(%s) past %d, no longer kept(%s)",
                  GetSessionName(), static_cast<int>(kMostUploadsLeftKept), pushedOut);
    if (added)
        KeepPairPaths(kUploadsLeftValue, m_UploadsLeftKept, m_ullUploadsLeftKeptChange,
                      m_ullUploadsLeftKeptStored, m_uploadsLeftKeptLock);
}

void CTelvaSession::TakeKeptUploadLeft(const CString& local) {
    Lock();
    const bool kept = !m_UploadsLeftKept.empty();
    Unlock();
    if (kept && TakePairPath(m_UploadsLeftKept, m_ullUploadsLeftKeptChange, local))
        KeepPairPaths(kUploadsLeftValue, m_UploadsLeftKept, m_ullUploadsLeftKeptChange,
                      m_ullUploadsLeftKeptStored, m_uploadsLeftKeptLock);
}

void CTelvaSession::ReadKeptUploadsLeft() {
    std::vector<CString> uploads = ReadPairPaths(kUploadsLeftValue, kMostUploadsLeftKept);
    Lock();
    m_UploadsLeftKept = std::move(uploads);
    Unlock();
}

void CTelvaSession::AskKeptUploadsAgain() {
    // Each one is the user's file made here while the pair's file of its name (in some letter
    // case) was being removed: it is new to the NAS, and a NAS file of its name is another
    // device's, never the same file, whatever its size and second. The pass's scan would take
    // the two for one where no record is left (the removal dropped the folder's), so the meeting
    // is recorded as a conflict at once: its handling compares the bytes and keeps both, and the
    // upload stays kept until that is done (the conflicts' store starts empty at each open). With
    // no NAS file there the upload is queued again, and stays kept until it is done. One still
    // waiting in this run for its removal goes with that removal.
    Lock();
    std::vector<CString> kept = m_UploadsLeftKept;
    std::erase_if(kept, [&](const CString& local) {
        return std::any_of(m_UploadsAfterRemoval.begin(), m_UploadsAfterRemoval.end(),
                           [&](const UploadAfterRemoval& upload) { return upload.local == local; });
    });
    Unlock();
    if (!kept.empty())
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::AskKeptUploadsAgain(%s) uploads kept(%d)",
                  GetSessionName(), static_cast<int>(kept.size()));
    const auto present = [&](const SyncPathInfo& tree, const CString& path) {
        BOOL there = FALSE;
        return !path.IsEmpty() &&
               NorbIsPathPresent(tree.hConnection, tree.nPathType, path, FALSE, TRUE, m_strSlaveID,
                                 &m_bStopPollingThread, &there) == 0 &&
               there;
    };
    for (const CString& local : kept) {
        if (m_bStopPollingThread || m_bExit)
            return;
        // The key may hold anything: only a file below the local folder is an upload of this
        // pair, and one elsewhere is neither uploaded nor looked at.
        if (!IsFileOfLocalFolder(local)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::AskKeptUploadsAgain(%s) not of the local folder(%s)",
                      GetSessionName(), local);
            TakeKeptUploadLeft(local);
            continue;
        }
        const CString nas = TranslateBetween(local, m_MonitoredPathInfo, m_DestPathInfo);
        const CString view = MapLocalToView(local, FALSE);
        const bool here = !nas.IsEmpty() && !view.IsEmpty() && present(m_MonitoredPathInfo, local);
        // The removal's record of the name spelt otherwise (d6\f.md for D6\f.md, the view
        // ignoring case) outlives a removal whose answer the close cut: an upload or a scan held
        // to it passed another device's file of its size and second for the pair's and wrote
        // over it. Gone from the NAS under its own spelling, its removal was made and the record
        // goes; else it is the removal's still to ask, and the upload waits for it as it did.
        // The record goes so also when the user's file has gone here since (renamed while the
        // pair was closed): held to it, the other device's file of the name passed for one
        // removed here and never came.
        CString recorded;
        if (!view.IsEmpty() && TelvaUtils::CheckCaseDisMatch(view, recorded) && recorded != view) {
            const CString item =
                EndsWithNoCase(recorded, L".file") ? recorded.Left(recorded.GetLength() - 5) : recorded;
            const CString itemOnNas = TranslateBetween(item, m_ViewPathInfo, m_DestPathInfo);
            BOOL there = TRUE;
            if (itemOnNas.IsEmpty() ||
                NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, itemOnNas, FALSE,
                                  TRUE, m_strSlaveID, &m_bStopPollingThread, &there) != 0) {
                TELVA_LOG(
                    TELVA_LOG_INFO,
                    L"CTelvaSession::AskKeptUploadsAgain(%s) the NAS gave no answer, asked later(%s)(%s)",
                    GetSessionName(), local, recorded);
                continue;
            }
            if (there) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::AskKeptUploadsAgain(%s) the removal is still to come(%s)(%s)",
                          GetSessionName(), local, itemOnNas);
                if (!here)
                    TakeKeptUploadLeft(local);
                continue;
            }
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::AskKeptUploadsAgain(%s) removal made, record dropped(%s)",
                      GetSessionName(), recorded);
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, recorded, FALSE, L"", &m_bStopPollingThread);
        }
        if (!here) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::AskKeptUploadsAgain(%s) gone here since(%s)",
                      GetSessionName(), local);
            // A record of the name in step is none of the user's file, whose upload never ended
            // (the size-and-time rule took the other device's file of its second for it): held
            // to it, that file passed for one removed here and went from the NAS. Without it the
            // NAS's file is met as new and comes here.
            if (!view.IsEmpty() && present(m_ViewPathInfo, view)) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::AskKeptUploadsAgain(%s) record dropped(%s)",
                          GetSessionName(), view);
                NorbDeleteFileByPath(m_ViewPathInfo.hConnection, view, FALSE, L"", &m_bStopPollingThread);
            }
            TakeKeptUploadLeft(local);
            continue;
        }
        if (!present(m_DestPathInfo, nas)) {
            const int queued = QueueUploadOf(local);
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::AskKeptUploadsAgain(%s) upload queued again(%s)(%d)",
                      GetSessionName(), local, queued);
            continue;
        }
        ConflictFileRecord row{};
        row.SrcPathInfo = m_MonitoredPathInfo;
        SetSyncPathText(row.SrcPathInfo.szPath, local);
        row.ViewPathInfo = m_ViewPathInfo;
        SetSyncPathText(row.ViewPathInfo.szPath, view);
        row.DestPathInfo = m_DestPathInfo;
        SetSyncPathText(row.DestPathInfo.szPath, nas);
        if (m_bUseDestCache) {
            const CString cache = TranslateBetween(nas, m_DestPathInfo, m_DestCachePathInfo);
            if (!cache.IsEmpty()) {
                row.DestCachePathInfo = m_DestCachePathInfo;
                SetSyncPathText(row.DestCachePathInfo.szPath, cache);
                row.bUseDestCache = TRUE;
            }
        }
        row.UpdateView = TRUE;
        row.SyncType = 1;
        RecordConflict(row);
    }
}

void CTelvaSession::EndFolderRemovalAwaited(const CString& nasFolder) {
    const WCHAR separator = SeparatorOf(m_DestPathInfo);
    const CString folder = WithoutTrailing(nasFolder, separator);
    Lock();
    const size_t before = m_FolderRemovalsAwaited.size();
    std::erase_if(m_FolderRemovalsAwaited,
                  [&](const CString& noted) { return noted.CompareNoCase(folder) == 0; });
    const bool ended = m_FolderRemovalsAwaited.size() != before;
    Unlock();
    if (ended)
        QueueUploadsAfterRemoval(folder, true);
}

bool CTelvaSession::QueueHeldBackRemoval(const CString& path, const SyncPathInfo& tree, BOOL isDir) {
    // The removal goes as the change monitor or the sync log first gave it: a local one
    // toward the NAS; a NAS one, named by its NAS path or by its mirror, toward the local
    // folder.
    SyncPathInfo* cache = m_bUseDestCache ? &m_DestCachePathInfo : nullptr;
    int queued = 0;
    if (&tree == &m_MonitoredPathInfo) {
        queued = AddSyncAction(path, CString(), CString(), CString(), isDir, FALSE, FILE_ACTION_REMOVED, 1,
                               &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo, nullptr, cache, FALSE,
                               FALSE, -1, CString(), 0);
    } else if (&tree == &m_DestPathInfo || &tree == &m_DestCachePathInfo) {
        const CString nasPath =
            &tree == &m_DestPathInfo ? path : TranslateBetween(path, tree, m_DestPathInfo);
        const CString cachePath = cache ? TranslateBetween(nasPath, m_DestPathInfo, *cache) : CString();
        queued = !nasPath.IsEmpty() &&
                 AddSyncAction(nasPath, CString(), cachePath, CString(), isDir, FALSE, FILE_ACTION_REMOVED, 2,
                               &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, cache, nullptr, FALSE,
                               FALSE, -1, CString(), 0) == 1;
    } else {
        return false;
    }
    if (queued == 1)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PostProcessProcessingPath(%s) removal queued again(%s)",
                  m_strNasRootPath, path);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PostProcessProcessingPath(%s) AddSyncAction failed(%s)",
                  m_strNasRootPath, path);
    return queued == 1;
}

void CTelvaSession::PostProcessPath(LONG* pCancel) {
    std::vector<CString> work;
    Lock();
    work.swap(m_PostProcessPaths);
    Unlock();
    if (work.empty())
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PostProcessPath(%s)", m_strNasRootPath);
    const auto stopped = [pCancel] { return FlagSet(pCancel); };
    // A NAS path that differs from the other side only in case goes to the user, once.
    const auto listCaseConflict = [&](CString nasPath) {
        nasPath = WithoutTrailing(nasPath, L'/');
        Lock();
        if (!TelvaUtils::IsPathUnderListItem(nasPath, &m_CaseConflictPathList, FALSE, FALSE, FALSE)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::PostProcessPath(%s) Add in m_CaseConflictPathList(strDestPath=%s)",
                      m_strNasRootPath, nasPath);
            m_CaseConflictPathList.push_back(nasPath);
        }
        Unlock();
    };

    for (const CString& path : work) {
        if (path.IsEmpty())
            continue;
        SyncPathInfo* tree = GetRootPathInfo(path);
        if (stopped())
            return; // the rest is found again by the next scan
        if (!tree || (tree != &m_MonitoredPathInfo && tree != &m_DestPathInfo))
            continue;
        BOOL isDir = FALSE;
        if (NorbIsPathDirectory(tree->hConnection, tree->nPathType, path, FALSE, m_strSlaveID, pCancel,
                                &isDir) != 0) {
            if (stopped())
                return;
            continue;
        }
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PostProcessPath(%s)(%s)(isDir=%d)", m_strNasRootPath, path,
                  isDir);

        if (tree == &m_MonitoredPathInfo) {
            const CString mirror = TranslateBetween(path, m_MonitoredPathInfo, m_DestCachePathInfo);
            CString trueMirror;
            BOOL mirrorDir = FALSE;
            if (!mirror.IsEmpty() && TelvaUtils::CheckCaseDisMatch(mirror, trueMirror) &&
                NorbIsPathDirectory(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType,
                                    trueMirror, FALSE, L"", pCancel, &mirrorDir) == 0) {
                const CString nas = TranslateBetween(trueMirror, m_DestCachePathInfo, m_DestPathInfo);
                BOOL present = FALSE;
                if (NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nas, mirrorDir,
                                      TRUE, m_strSlaveID, pCancel, &present) == 0) {
                    if (present) {
                        listCaseConflict(nas);
                        continue;
                    }
                    // The mirror keeps a spelling the NAS no longer has.
                    const int deleted =
                        NorbDeleteFileByPath(m_DestCachePathInfo.hConnection, trueMirror, TRUE, L"", pCancel);
                    if (deleted == 0)
                        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PostProcessPath(%s) delete cache(%s)",
                                  m_strNasRootPath, trueMirror);
                    else
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CTelvaSession::PostProcessPath(%s) delete cache(%s) failed(%d)",
                                  m_strNasRootPath, trueMirror, deleted);
                }
            }
            AddLocalSideScan(path, isDir, TRUE);
            continue;
        }

        const CString local =
            TranslateBackDir(path, static_cast<int>(wcslen(m_DestPathInfo.szPath)),
                             CString(m_MonitoredPathInfo.szPath), m_MonitoredPathInfo.hConnection, 0);
        CString trueLocal;
        BOOL localDir = FALSE;
        if (!local.IsEmpty() && TelvaUtils::CheckCaseDisMatch(local, trueLocal) &&
            NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, trueLocal,
                                FALSE, L"", pCancel, &localDir) == 0) {
            listCaseConflict(path);
            continue;
        }
        if (NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, path, FALSE,
                                m_strSlaveID, pCancel, &isDir) != 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::PostProcessPath(%s) Skip(strPath=%s)",
                      m_strNasRootPath, path);
            continue;
        }
        const CString mirror = TranslateBetween(path, m_DestPathInfo, m_DestCachePathInfo);
        BOOL present = FALSE;
        if (NorbIsPathPresent(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, mirror, isDir,
                              TRUE, L"", pCancel, &present) == 0 &&
            !present)
            AddNasBuildCache(path, isDir);
        else
            AddNasSideScan(path, isDir, TRUE);
    }
}

void CTelvaSession::PostProcessProcessingPath(LONG* pCancel) {
    std::vector<CString> work, removals, folderRemovals, onceRenamed;
    std::vector<std::pair<CString, CString>> renames;
    Lock();
    work.swap(m_PostProcessProcessingPaths);
    removals.swap(m_HeldBackRemovals);
    folderRemovals.swap(m_HeldBackFolderRemovals);
    renames.swap(m_HeldBackRenames);
    onceRenamed.swap(m_RemovalsOnceRenamed);
    Unlock();
    // A file's rename here in letter case only, skipped while a job was busy with the file (its
    // edit going up), is asked again as the rename it was while the file still stands here under
    // the new spelling: the NAS's file, the edit in it by now, takes the new name. Taken for the
    // old name's removal and the new one's scan, the NAS lost the file with the edit, and the
    // scan, meeting the records of the old spelling, put nothing up in its place. Both names
    // are looked at again in the next after-pass, once the rename is done: the new one for an
    // edit made since, the old one's removal for a NAS that kept it (the new name had been put
    // up by an edit of its own, and the rename took itself for done), which goes only once a
    // job of this pair put the file on the NAS under the new name: a rename that failed, or one
    // refused for another device's file of that name, leaves the NAS the file under the old one.
    std::vector<std::pair<CString, CString>> later;
    for (const auto& rename : renames) {
        const CString& newName = rename.first;
        const CString& oldName = rename.second;
        const auto held = std::find(removals.begin(), removals.end(), oldName);
        if (FlagSet(pCancel))
            return;
        CString onDisk;
        BOOL isDir = FALSE;
        if (held == removals.end() || GetRootPathInfo(oldName) != &m_MonitoredPathInfo ||
            NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, oldName,
                                FALSE, m_strSlaveID, pCancel, &isDir) != 0 ||
            isDir || !OwnNameSpeltOtherwise(oldName, onDisk) || onDisk != newName) {
            ForgetCaseRename(newName);
            continue;
        }
        removals.erase(held);
        work.erase(std::remove_if(work.begin(), work.end(),
                                  [&](const CString& path) { return path == oldName || path == newName; }),
                   work.end());
        SyncPathInfo* cache = m_bUseDestCache ? &m_DestCachePathInfo : nullptr;
        const int queued = AddSyncAction(newName, oldName, CString(), CString(), FALSE, FALSE,
                                         FILE_ACTION_RENAMED_NEW_NAME, 1, &m_MonitoredPathInfo, &m_ViewPathInfo,
                                         &m_DestPathInfo, nullptr, cache, FALSE, FALSE, -1, CString(), 0);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PostProcessProcessingPath(%s) rename asked again(%s)(%s)(%d)",
                  m_strNasRootPath, oldName, newName, queued);
        // Refused by the queue, the new name is scanned as before.
        if (queued == 1)
            later.emplace_back(newName, oldName);
        else
            work.push_back(newName);
    }
    if (!later.empty()) {
        const auto add = [](std::vector<CString>& list, const CString& path) {
            if (std::find(list.begin(), list.end(), path) == list.end())
                list.push_back(path);
        };
        Lock();
        for (const auto& [newName, oldName] : later) {
            AwaitCaseRename(newName, false);
            add(m_PostProcessProcessingPaths, newName);
            add(m_PostProcessProcessingPaths, oldName);
            add(m_HeldBackRemovals, oldName);
            add(m_RemovalsOnceRenamed, oldName);
        }
        Unlock();
    }
    // A removal below a listed folder is looked at by itself all the same.
    for (const CString& path : removals)
        if (std::find(work.begin(), work.end(), path) == work.end())
            work.push_back(path);
    for (const CString& path : work) {
        if (path.IsEmpty())
            continue;
        SyncPathInfo* tree = GetRootPathInfo(path);
        if (FlagSet(pCancel))
            return;
        const bool folderRemoval =
            std::find(folderRemovals.begin(), folderRemovals.end(), path) != folderRemovals.end();
        if (!tree)
            continue;
        // An upload left for a removal that went unanswered is not scanned: it goes up as an
        // upload once that removal is done (QueueUploadsAfterRemoval), now if it is done already.
        Lock();
        const auto held =
            std::find_if(m_UploadsAfterRemoval.begin(), m_UploadsAfterRemoval.end(),
                         [&](const UploadAfterRemoval& upload) { return upload.local == path; });
        const std::optional<UploadAfterRemoval> after =
            held != m_UploadsAfterRemoval.end() ? std::optional<UploadAfterRemoval>(*held) : std::nullopt;
        Unlock();
        // One left for the held-back removal of another spelling of it, asked again in this
        // pass, goes once that removal is done.
        if (after) {
            const bool removalAskedAgain =
                std::any_of(removals.begin(), removals.end(), [&](const CString& removed) {
                    return removed != path && removed.CompareNoCase(path) == 0;
                });
            if (!removalAskedAgain && !RemovalUnansweredAt(after->nas, after->view))
                QueueUploadsAfterRemoval(after->nas, false);
            continue;
        }
        BOOL isDir = FALSE;
        const int answer = NorbIsPathDirectory(tree->hConnection, tree->nPathType, path, FALSE, m_strSlaveID,
                                               pCancel, &isDir);
        const bool removal = std::find(removals.begin(), removals.end(), path) != removals.end();
        // The PC's names ignore case: an item whose removal was held back, found of its kind
        // under its own name in another case only, is one made since (the user removed Keep and
        // made KEEP, or removed a.txt and made A.TXT). The NAS holds both names, and the removed
        // one goes from it as it would had the place stayed empty; the new one is carried by its
        // own report.
        CString onDisk;
        bool otherName = answer == 0 && removal && (isDir != FALSE) == folderRemoval &&
                         tree == &m_MonitoredPathInfo && OwnNameSpeltOtherwise(path, onDisk);
        if (otherName && std::find(onceRenamed.begin(), onceRenamed.end(), path) != onceRenamed.end()) {
            BOOL present = FALSE;
            const CString nasPath = TranslateBetween(onDisk, m_MonitoredPathInfo, m_DestPathInfo);
            otherName = !nasPath.IsEmpty() &&
                        NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nasPath, FALSE, TRUE,
                                          m_strSlaveID, pCancel, &present) == 0 &&
                        present;
            if (!otherName)
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::PostProcessProcessingPath(%s) renamed, the NAS lacks the new name(%s)(%s)",
                          m_strNasRootPath, path, onDisk);
            // The NAS's file of the new name must be the one this pair put there: another
            // device's file of that name (the rename refused for it, or not made yet), even of
            // this file's size and second, is no sign the rename was done, and the old name's
            // removal would take the user's edit, or another device's edit of the old name,
            // from the NAS. Without that proof the old name stays.
            Lock();
            const bool made = CaseRenameMadeHere(onDisk);
            Unlock();
            ForgetCaseRename(onDisk);
            if (otherName && !made) {
                otherName = false;
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::PostProcessProcessingPath(%s) renamed, the NAS's new name is not this "
                          L"file(%s)(%s)",
                          m_strNasRootPath, path, onDisk);
                // The NAS holds both spellings: the pair's file under the old one, another
                // device's under the new. Noted as twins now, not only once the NAS's log tells
                // of the other file: the user's next rename, edit or removal of the file here
                // goes to the pair's file under the old spelling. Before the note, a rename away
                // went to the other device's file, was refused there, and the user's file went
                // up as new, the pair's file staying on the NAS under the old spelling.
                BOOL oldThere = FALSE;
                const CString oldNas = TranslateBetween(path, m_MonitoredPathInfo, m_DestPathInfo);
                if (!oldNas.IsEmpty() &&
                    NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, oldNas, FALSE,
                                      TRUE, m_strSlaveID, pCancel, &oldThere) == 0 &&
                    oldThere) {
                    NoteNasCaseTwin(nasPath);
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::PostProcessProcessingPath(%s) the NAS holds both spellings, "
                              L"noted(%s)(%s)",
                              m_strNasRootPath, oldNas, nasPath);
                }
            }
        }
        if (otherName)
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PostProcessProcessingPath(%s) removed, made again as(%s)(%s)",
                      m_strNasRootPath, path, onDisk);
        if (answer != 0 || otherName) {
            if (FlagSet(pCancel))
                return;
            // A file deleted meanwhile needs nothing more, unless its own removal was the
            // change held back: the other side still has it.
            // A folder's removal goes again as a folder's, held to the folder's records.
            if ((IsNotFound(answer) || otherName) && removal) {
                // A NAS file's removal is held back while the mirror holds the file (an
                // upload put it back); gone from the NAS after all, the mirror follows, or
                // the removal would be held back again and again.
                if (tree == &m_DestPathInfo && IsInNasMirror(path))
                    UpdateCache(TranslateBetween(path, m_DestPathInfo, m_DestCachePathInfo), path, nullptr,
                                CString(), CString(), 0, FALSE, FILE_ACTION_REMOVED, FALSE, FALSE, pCancel,
                                CString(), nullptr);
                // A folder's removal kept across a close stays kept until it is queued again
                // (the queue keeps it from there) or the folder is found back under its name.
                if (QueueHeldBackRemoval(path, *tree, folderRemoval ? TRUE : FALSE) && folderRemoval)
                    TakeKeptFolderRemoval(path);
            } else if (!IsNotFound(answer))
                TELVA_LOG(
                    TELVA_LOG_INFO,
                    L"CTelvaSession::PostProcessProcessingPath(%s) NorbIsPathDirectory failed skip(%s)(%d)",
                    m_strNasRootPath, path, answer);
            continue;
        }
        if (folderRemoval && tree == &m_MonitoredPathInfo) {
            TakeKeptFolderRemoval(path);
            EndFolderRemovalAwaited(TranslateBetween(path, m_MonitoredPathInfo, m_DestPathInfo));
        }
        int queued = 1;
        if (tree == &m_MonitoredPathInfo) {
            // The PC's names ignore case: a path listed under a spelling that a rename here has
            // changed since (one in letter case only, carried from the NAS) is looked at under
            // the name it has now. Scanned under the old one, the scan met the NAS's spelling
            // and listed a case conflict for a name the NAS holds once.
            if (TelvaUtils::CheckCaseDisMatch(path, onDisk) && onDisk.GetLength() == path.GetLength()) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PostProcessProcessingPath(%s) spelled here as(%s)(%s)",
                          m_strNasRootPath, path, onDisk);
                if (std::find(work.begin(), work.end(), onDisk) == work.end())
                    queued = AddLocalSideScan(onDisk, isDir, TRUE);
            } else {
                queued = AddLocalSideScan(path, isDir, TRUE);
            }
        }
        else if (tree == &m_DestPathInfo)
            queued = AddNasSideScan(path, isDir, TRUE);
        else
            continue;
        if (queued != 1)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::PostProcessProcessingPath(%s) AddScanAction failed(%s)",
                      m_strNasRootPath, path);
    }
}
