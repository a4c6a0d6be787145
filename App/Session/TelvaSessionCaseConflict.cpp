// Names the PC cannot tell apart because they differ only in letter case: NAS items side by
// side ("Report.txt", "report.txt") or an item renamed in its case on one side only. The
// prompt thread takes the pair's listed NAS paths group by group, asks the user how to
// rename what collides, and the pair carries the renames out, mends the mirror and queues
// the scans that bring both sides back into step.
#include "TelvaSession.h"

#include "PromptDialogs.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

using namespace sessionpath;

namespace {

constexpr DWORD kInfoFields = 0x1FF;

// An empty prefix gives false, so a session without a NAS root accepts no path.
bool BeginsNoCase(const CString& text, const CString& prefix) {
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

} // namespace

// Moves one group of colliding names out of the list. Names of the same length as the path are
// sorted into files and folders as the NAS reports them, and displayPath gets the local item in
// the spelling it has on disk, or stays empty if there is none. The outputs are cleared first, so
// an early return leaves no group of an earlier call in them.
void CTelvaSession::GetCaseConflictPathList(std::vector<CString>* list, const CString& path,
                                            std::vector<CString>& files, std::vector<CString>& folders,
                                            CString& displayPath, LONG* pCancel) {
    files.clear();
    folders.clear();
    displayPath.Empty();
    if (path.IsEmpty() || !list || !BeginsNoCase(path, m_strNasRootPath))
        return;
    const WCHAR separator = SeparatorOf(m_DestPathInfo);
    const int cut = path.ReverseFind(separator);
    const CString parent = cut >= 0 ? path.Left(cut + 1) : CString();
    for (auto entry = list->begin(); entry != list->end();) {
        const CString& item = *entry;
        // The name is compared without regard to case, the folder above it exactly. For
        // "/Sync/Report.txt", "/Sync/report.txt" belongs to the group and "/sync/report.txt" does
        // not. "/Sync/report.txt.bak" belongs too, but is longer and is taken off the list without
        // being sorted.
        const bool member = item.GetLength() >= path.GetLength() &&
                            item.Left(path.GetLength()).CompareNoCase(path) == 0 &&
                            item.Left(parent.GetLength()) == parent;
        if (!member) {
            ++entry;
            continue;
        }
        // Items below the name, or names that merely begin with it, go with the group.
        if (item.GetLength() == path.GetLength()) {
            BOOL isDir = FALSE;
            const int answer = NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, item,
                                                   FALSE, m_strSlaveID, pCancel, &isDir);
            // On an answer other than success or file not found the item is in neither list, yet
            // it still leaves the work list. It comes back when a later scan lists it again.
            if (answer == 0) {
                (isDir ? folders : files).push_back(item);
            } else if (answer == ERROR_FILE_NOT_FOUND) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::GetCaseConflictPathList(%s) NorbIsPathDirectory(%s)(%d) failed",
                          m_strNasRootPath, item, answer);
                // Gone from the NAS: the mirror must not keep it.
                const CString mirror =
                    TranslateBackDir(item, static_cast<int>(wcslen(m_DestPathInfo.szPath)),
                                     CString(m_DestCachePathInfo.szPath), m_DestCachePathInfo.hConnection, 1);
                // The NAS can no longer tell whether the item was a folder, so the mirror is asked
                // before its entry is deleted. The scan is queued only if the deletion worked.
                BOOL mirrorDir = FALSE;
                if (m_bUseDestCache && !mirror.IsEmpty() &&
                    NorbIsPathDirectory(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType,
                                        mirror, FALSE, L"", pCancel, &mirrorDir) == 0 &&
                    NorbDeleteFileByPath(m_DestCachePathInfo.hConnection, mirror, TRUE, L"", pCancel) == 0)
                    AddNasSideScan(item, mirrorDir, FALSE);
            }
        }
        // The reference item dies with this call, so nothing may use it after this line.
        entry = list->erase(entry);
    }
    const CString local =
        TranslateBackDir(path, static_cast<int>(wcslen(m_DestPathInfo.szPath)),
                         CString(m_MonitoredPathInfo.szPath), m_MonitoredPathInfo.hConnection, 1);
    std::unique_ptr<WCHAR[]> buffer(new WCHAR[2048]);
    if (!local.IsEmpty() && TelvaUtils::GetPathDisplayName(local, buffer.get(), 2048))
        displayPath = buffer.get();
}

// Finds the next group that needs the user and fills the prompt with it. Returns 1 when there is
// something to ask and 0 when there is not. Groups that settle themselves, by a scan or because
// both sides already agree, are dealt with on the way.
int CTelvaSession::CaseConflictPath(CaseConflictPrompt* prompt) {
    if (!prompt || m_bExit)
        return 0;
    std::vector<CString> work;
    Lock();
    // The swap takes the whole list in one step, so the slow questions to the NAS below run
    // without the lock while other threads go on listing paths.
    work.swap(m_CaseConflictPathList);
    Unlock();
    for (auto entry = work.begin(); entry != work.end();) {
        if (BeginsNoCase(*entry, m_strNasRootPath)) {
            ++entry;
            continue;
        }
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::CaseConflictPath(%s) Not Dest Path(%s)", m_strNasRootPath,
                  *entry);
        entry = work.erase(entry);
    }
    if (work.empty())
        return 0;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::CaseConflictPath(%s)", m_strNasRootPath);
    // Shorter paths come first, so a folder is met before the items below it and its group takes
    // them along. The stable sort keeps the order of listing among paths of equal length.
    std::stable_sort(work.begin(), work.end(),
                     [](const CString& a, const CString& b) { return a.GetLength() < b.GetLength(); });

    // The NAS folder above a NAS path (in the NAS's spelling) that stands here spelt otherwise
    // in letter case, where the NAS holds a folder of the spelling here too; empty for none.
    const WCHAR separatorOfNas = SeparatorOf(m_DestPathInfo);
    // With NAS root "/Sync/", take the NAS path "/Sync/Docs/a.txt" while the PC has the folder as
    // "docs". The spelling here is "/Sync/docs", 10 characters, and the first difference is at
    // index 6. If the NAS holds a "/Sync/docs" as well, the result is "/Sync/Docs".
    const auto nasFolderSpeltOtherwiseHere = [&](const CString& nasPath) {
        const int nasRoot = static_cast<int>(wcslen(m_DestPathInfo.szPath));
        const CString local = TranslateBackDir(nasPath, nasRoot, CString(m_MonitoredPathInfo.szPath),
                                               m_MonitoredPathInfo.hConnection, 1);
        // For an item missing here, the nearest folder above it that stands here decides.
        CString onDisk;
        if (local.IsEmpty() || !TelvaUtils::CheckCaseDisMatch(local, onDisk))
            return CString();
        const CString here = TranslateBetween(WithoutTrailing(onDisk, SeparatorOf(m_MonitoredPathInfo)),
                                              m_MonitoredPathInfo, m_DestPathInfo);
        // What was found here must lie below the root, end exactly at a separator of the NAS path
        // and differ from it in case alone. Otherwise it is not a folder above the item and there
        // is no such collision.
        int length = here.GetLength();
        if (length <= nasRoot || length >= nasPath.GetLength() || nasPath[length] != separatorOfNas ||
            nasPath.Left(length).CompareNoCase(here) != 0)
            return CString();
        // The highest folder whose name is spelt otherwise here.
        int differs = nasRoot;
        while (differs < length && nasPath[differs] == here[differs])
            ++differs;
        if (differs == length)
            return CString();
        // Cuts the path after the first name that differs: "/Sync/docs/Sub" against
        // "/Sync/Docs/sub" differs at index 6, the next separator is at 10, and "/Sync/docs" is
        // left.
        length = here.Find(separatorOfNas, differs);
        if (length < 0)
            length = here.GetLength();
        // A failed question counts as no folder, so the user is not asked on a guess.
        BOOL isDir = FALSE;
        if (NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, here.Left(length), TRUE,
                                m_strSlaveID, &m_bExit, &isDir) != 0 ||
            !isDir)
            return CString();
        return nasPath.Left(length);
    };
    // Each turn takes at least its first path off the list. The one thing put back is a folder
    // above that path, which is shorter, so the loop comes to an end.
    while (!work.empty()) {
        // This has to be a copy: GetCaseConflictPathList erases the element from work and goes on
        // reading the path.
        const CString path = work.front();
        std::vector<CString> files, folders;
        CString display;
        GetCaseConflictPathList(&work, path, files, folders, display, &m_bExit);
        // The group of the first path is consumed whatever it held.
        work.erase(std::remove(work.begin(), work.end(), path), work.end());
        const size_t found = files.size() + folders.size();
        // Nothing of the group is left on the NAS, or it could not be asked, so there is nothing
        // to show the user.
        if (found == 0)
            continue;
        const BOOL oneIsDir = folders.empty() ? FALSE : TRUE;
        // Used below where the group has exactly one member, which is then the front of the one
        // list that is not empty.
        const CString& one = oneIsDir ? folders.front() : files.front();
        if (found == 1 && display.IsEmpty()) {
            // Only the NAS has the name, but a folder above it stands here in another spelling
            // that the NAS holds too, beside the folder of the NAS's spelling: the name cannot
            // come down into a folder of its own here, and a scan of it only meets the folder
            // here again and lists it again, round after round. The two NAS folders are the
            // group to settle.
            const CString folder = nasFolderSpeltOtherwiseHere(one);
            if (!folder.IsEmpty()) {
                // While the pair's own removal of that folder is under way, a rename of it
                // would carry off what the removal is to take: it is asked about once a later
                // scan meets the name again (the removal's end looks at the folder).
                Lock();
                // The list of awaited removals is shared, so it is searched under the lock. A
                // removal of a folder above this one counts as well, since it takes this one with
                // it.
                const bool awaited = std::any_of(
                    m_FolderRemovalsAwaited.begin(), m_FolderRemovalsAwaited.end(),
                    [&](const CString& noted) { return IsAtOrBelow(folder, noted, separatorOfNas); });
                Unlock();
                TELVA_LOG(TELVA_LOG_INFO,
                          awaited
                              ? L"CTelvaSession::CaseConflictPath(%s) folder spelt otherwise here, its "
                                L"removal under way(%s)(%s)"
                              : L"CTelvaSession::CaseConflictPath(%s) folder spelt otherwise here(%s)(%s)",
                          m_strNasRootPath, folder, one);
                // At the front the folder is the path of the next turn. Its group then also takes
                // the listed items below it off the list.
                if (!awaited)
                    work.insert(work.begin(), folder);
                continue;
            }
            // Only the NAS has the name: a scan brings it down.
            if (AddNasSideScan(one, oneIsDir, TRUE) != 1)
                TELVA_LOG(TELVA_LOG_ERROR,
                          oneIsDir ? L"CTelvaSession::CaseConflictPath(%s) AddScanAction folder failed(%s))"
                                   : L"CTelvaSession::CaseConflictPath(%s) AddScanAction file failed(%s))",
                          m_strNasRootPath, one);
            continue;
        }
        if (found == 1) {
            BOOL localDir = FALSE;
            if (NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, display,
                                    FALSE, L"", &m_bExit, &localDir) == 0) {
                // The local name is written as a NAS path so that the two can be compared exactly.
                // The NAS's "Report.txt" beside a local "report.txt" is not equal and goes to the
                // user; so does a file on one side with a folder of the same name on the other.
                const CString nasForm =
                    TranslateBackDir(display, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                                     CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
                // The same kind and exactly the same name on both sides: nothing to settle.
                if (localDir == oneIsDir && one == nasForm)
                    continue;
            }
        }

        // The prompt object is used again for each group. Its lists and the user's earlier answers
        // are cleared, or old renames would be carried out on the new group.
        prompt->strLocalDisplayPath = display;
        prompt->strNasParentPath = TelvaUtils::GetParentPath(path, SeparatorOf(m_DestPathInfo));
        prompt->NasFileNames.clear();
        prompt->NasFolderNames.clear();
        prompt->FileRenames.clear();
        prompt->FolderRenames.clear();
        for (const CString& file : files) {
            const CString leaf = TelvaUtils::GetLeafName(file, L'/');
            if (!leaf.IsEmpty())
                prompt->NasFileNames.push_back(leaf);
        }
        for (const CString& folder : folders) {
            const CString leaf = TelvaUtils::GetLeafName(folder, L'/');
            if (!leaf.IsEmpty())
                prompt->NasFolderNames.push_back(leaf);
        }
        // What is left waits for the next group, before what others listed meanwhile.
        Lock();
        // Both lists are joined and put back under one lock, so a path listed by another thread in
        // the meantime is not lost. The caller has to call again for the groups that remain.
        work.insert(work.end(), m_CaseConflictPathList.begin(), m_CaseConflictPathList.end());
        m_CaseConflictPathList.swap(work);
        Unlock();
        // Only this one group is in the prompt; ProcessCaseConflictList carries out the answers
        // once the user has filled FolderRenames and FileRenames.
        return 1;
    }
    return 0;
}

// Carries out the user's answers, where each key is an old full path and its value the new one.
// The item that holds the name on this PC is renamed first and the scans are waited for; the other
// renames follow, folders before files.
void CTelvaSession::ProcessCaseConflictList(CaseConflictPrompt* prompt) {
    if (!prompt || CheckStopAction(0))
        return;
    const CString display = prompt->strLocalDisplayPath;
    std::map<std::wstring, CString> first;
    BOOL firstIsDir = FALSE;
    // The rename of the local item comes first, so that its old name is free.
    const auto takeFirst = [&](const CString& key, BOOL isDir) {
        // An entry with an unchanged path marks an item the user keeps. It stays in the map, since
        // there is no name to free and ProcessCaseRenamePath treats it separately.
        auto& renames = isDir ? prompt->FolderRenames : prompt->FileRenames;
        const auto found = renames.find(std::wstring(key));
        if (found == renames.end() || found->second == key)
            return;
        // The pair is copied before the erase, which makes the iterator invalid. Taken out of the
        // prompt's map, it is not renamed a second time below.
        first.insert(*found);
        firstIsDir = isDir;
        renames.erase(found);
    };
    if (!display.IsEmpty()) {
        BOOL isDir = FALSE;
        if (NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, display,
                                FALSE, L"", &m_bExit, &isDir) == 0)
            takeFirst(display, isDir);
        // The user did not rename the local item itself. The NAS item that it was paired with is
        // then looked for through the mirror, whose spelling shows which of the NAS names the PC
        // has, and that one is renamed first.
        if (first.empty()) {
            const CString mirror =
                TranslateBackDir(display, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                                 CString(m_DestCachePathInfo.szPath), m_DestCachePathInfo.hConnection, 0);
            CString trueMirror;
            BOOL mirrorDir = FALSE;
            if (!mirror.IsEmpty() && TelvaUtils::CheckCaseDisMatch(mirror, trueMirror) &&
                NorbIsPathDirectory(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType,
                                    trueMirror, FALSE, L"", &m_bExit, &mirrorDir) == 0)
                takeFirst(TranslateBetween(trueMirror, m_DestCachePathInfo, m_DestPathInfo), mirrorDir);
        }
    }
    if (!first.empty())
        ProcessCaseRenamePath(first, firstIsDir, &m_bExit);
    if (!display.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::CaseConflictPath(%s)(WaitforScanActionsComplete Start)",
                  m_strNasRootPath);
        // The first rename has queued scans for its old and new name. The other renames wait for
        // them, or they could meet a local item that still has its old name. m_bExit ends the wait
        // early.
        WaitforScanActionsComplete(&m_bExit);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanningThread(%s)(WaitforScanActionsComplete Finish)",
                  m_strNasRootPath);
    }
    if (!prompt->FolderRenames.empty())
        ProcessCaseRenamePath(prompt->FolderRenames, TRUE, &m_bExit);
    if (!prompt->FileRenames.empty())
        ProcessCaseRenamePath(prompt->FileRenames, FALSE, &m_bExit);
}

// Renames each item in the tree it lies in, mends the mirror, and queues work for both names. The
// entries of one call are of one kind, given by isDir. A rename that fails is logged and the next
// one goes on; a stop of the session leaves at once, without the work for the kept item.
void CTelvaSession::ProcessCaseRenamePath(const std::map<std::wstring, CString>& renames, BOOL isDir,
                                          LONG* pCancel) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessCaseRenamePath(%s) process (bIsDir=%d)(size=%d)",
              m_strNasRootPath, isDir, static_cast<int>(renames.size()));
    // A NAS item whose local counterpart still carries the old name in exactly that spelling
    // must be uploaded again.
    const auto rescanLocalCounterpart = [&](const CString& nasPath) {
        const CString local =
            TranslateBackDir(nasPath, static_cast<int>(wcslen(m_DestPathInfo.szPath)),
                             CString(m_MonitoredPathInfo.szPath), m_MonitoredPathInfo.hConnection, 0);
        // The display name is the spelling on disk, while local has the spelling of the NAS. If
        // the NAS path gives "Report.txt" and the disk has "report.txt", the file belongs to
        // another NAS name and is not uploaded for this one.
        std::unique_ptr<WCHAR[]> buffer(new WCHAR[2048]);
        if (!local.IsEmpty() && TelvaUtils::GetPathDisplayName(local, buffer.get(), 2048) &&
            local == CString(buffer.get()))
            AddLocalSideScan(local, isDir, TRUE);
    };
    const auto mirrorOf = [&](const CString& nasPath) {
        return TranslateBackDir(nasPath, static_cast<int>(wcslen(m_DestPathInfo.szPath)),
                                CString(m_DestCachePathInfo.szPath), m_DestCachePathInfo.hConnection, 1);
    };
    // An answer of 1 means that the action was queued. Another answer is logged and the remaining
    // steps still run.
    const auto queued = [&](int answer, LPCWSTR text, const CString& path) {
        if (answer != 1)
            TELVA_LOG(TELVA_LOG_ERROR, text, m_strNasRootPath, path);
    };
    constexpr LPCWSTR kScanFailed = L"CTelvaSession::ProcessCaseRenamePath(%s) AddScanAction failed(%s))";
    constexpr LPCWSTR kBuildFailed =
        L"CTelvaSession::ProcessCaseRenamePath(%s) AddBuildCacheAction failed(%s))";

    CString kept;
    SyncPathInfo* keptTree = nullptr;
    for (const auto& [oldText, newPath] : renames) {
        if (CheckStopAction(0))
            return;
        const CString oldPath(oldText.c_str());
        if (oldPath.IsEmpty() || newPath.IsEmpty())
            continue;
        // A key is a local or a NAS path, and the tree decides which connection does the rename
        // and which scans follow. A path of the view or of a cache is passed over.
        SyncPathInfo* tree = GetRootPathInfo(oldPath);
        if (tree != &m_MonitoredPathInfo && tree != &m_DestPathInfo) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessCaseRenamePath(%s) GetRootPathInfo failed(%s))",
                      m_strNasRootPath, oldPath);
            continue;
        }
        // Equal but for case means that the user kept this item. It is remembered for the end,
        // when the names it collided with have been moved out of the way.
        if (oldPath.CompareNoCase(newPath) == 0) {
            kept = oldPath;
            keptTree = tree;
            continue;
        }
        const bool nas = tree == &m_DestPathInfo;
        CString oldMirror, newMirror;
        // The mirror paths stay empty for a local item or without a cache; the steps below take an
        // empty path as a sign that there is no mirror to mend.
        if (nas && m_bUseDestCache) {
            oldMirror = mirrorOf(oldPath);
            newMirror = mirrorOf(newPath);
        }
        int result = NorbRenamePath(oldPath, newPath, tree->hConnection, tree->nPathType, FALSE, m_strSlaveID,
                                    pCancel, isDir);
        bool completed = false;
        if (result == 0) {
            auto info = std::make_unique<NorbFileInfo>();
            HANDLE file = nullptr;
            // Opening the item under its new name confirms the rename and reads the size and time
            // that the new mirror entry needs.
            result = NorbOpenFile3(newPath, tree->nPathType, 0, 7, OPEN_EXISTING, 0, tree->hConnection, isDir,
                                   kInfoFields, FALSE, m_strSlaveID, 0, 0, pCancel, info.get(), &file);
            if (result != 0) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ProcessCaseRenamePath(%s) NorbOpenFile3 failed(%s)(%d))",
                          m_strNasRootPath, newPath, result);
            } else {
                // A local rename is complete as soon as the new name opens. A NAS rename counts as
                // complete only when its new mirror entry is written as well; without a cache it
                // stays incomplete and gets a plain scan below.
                completed = !nas;
                if (!oldMirror.IsEmpty() && !newMirror.IsEmpty()) {
                    // The mirror is changed by a removal and an addition instead of a move, so a
                    // missing old entry does not keep the new one from being written. A failed
                    // removal is logged and the addition follows all the same.
                    result = UpdateCache(oldMirror, oldPath, nullptr, CString(), CString(), 0, isDir,
                                         FILE_ACTION_REMOVED, FALSE, FALSE, pCancel, CString(), nullptr);
                    if (result != 0)
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CTelvaSession::ProcessCaseRenamePath(%s) UpdateCache failed(%s)(%d))",
                                  m_strNasRootPath, oldMirror, result);
                    result = UpdateCache(newMirror, newPath, info.get(), CString(), CString(), 0, isDir,
                                         FILE_ACTION_ADDED, FALSE, FALSE, pCancel, CString(), nullptr);
                    if (result != 0)
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CTelvaSession::ProcessCaseRenamePath(%s) UpdateCache failed(%s)(%d))",
                                  m_strNasRootPath, newMirror, result);
                    completed = completed || result == 0;
                }
            }
            NorbCloseFile(&file);
        }
        // The rename or the new mirror entry failed. The old entry is dropped only if the NAS
        // clearly says that the old name is gone; present starts as TRUE and a failed question
        // changes nothing, so in doubt the mirror keeps what it has.
        if (!completed && !oldMirror.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ProcessCaseRenamePath(%s) NorbRenamePath failed(%s)(%s)(%d))", oldPath,
                      newPath, result);
            BOOL present = TRUE;
            if (NorbIsPathPresent(tree->hConnection, tree->nPathType, oldPath, isDir, TRUE, m_strSlaveID,
                                  pCancel, &present) == 0 &&
                !present)
                UpdateCache(oldMirror, oldPath, nullptr, CString(), CString(), 0, isDir, FILE_ACTION_REMOVED,
                            FALSE, FALSE, pCancel, CString(), nullptr);
        }
        if (!nas) {
            // The old name is scanned as well as the new one, so that what is left under it on the
            // NAS and in the view is looked at too. This also runs after a failed rename, and the
            // scans then find things as they stand.
            queued(AddLocalSideScan(oldPath, isDir, TRUE), kScanFailed, oldPath);
            queued(AddLocalSideScan(newPath, isDir, TRUE), kScanFailed, newPath);
            continue;
        }
        if ((completed || isDir) && m_bUseDestCache) {
            // Without its marker the folder under the new name counts as incomplete, so the build
            // lists its contents again. A folder takes this way even after a failed rename, a file
            // only after a complete one.
            if (isDir)
                NorbRemoveBuiltFile(m_DestCachePathInfo.hConnection, mirrorOf(newPath),
                                    m_DestCachePathInfo.nPathType);
            queued(AddNasBuildCache(newPath, isDir), kBuildFailed, newPath);
        } else {
            queued(AddNasSideScan(newPath, isDir, TRUE), kScanFailed, newPath);
        }
        // Lets the scan find that the old name has gone from the NAS. If the local item still has
        // that name, the next line queues its upload.
        queued(AddNasSideScan(oldPath, isDir, TRUE), kScanFailed, oldPath);
        rescanLocalCounterpart(oldPath);
    }

    // The item the user kept is brought back into step.
    if (kept.IsEmpty())
        return;
    // A kept local item needs a scan from the local side and nothing more, as the mirror follows
    // the NAS and not the PC.
    if (keptTree == &m_MonitoredPathInfo) {
        queued(AddLocalSideScan(kept, isDir, TRUE), kScanFailed, kept);
        return;
    }
    if (!m_bUseDestCache) {
        queued(AddNasSideScan(kept, isDir, FALSE), kScanFailed, kept);
    } else {
        auto info = std::make_unique<NorbFileInfo>();
        HANDLE file = nullptr;
        // Asks whether the kept item still stands on the NAS. If so, it is built into the mirror
        // again; if it is gone, its mirror entry is deleted and a scan is queued. On another error
        // neither is done, since nothing is known about the item.
        const int opened =
            NorbOpenFile3(kept, m_DestPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0, m_DestPathInfo.hConnection,
                          isDir, kInfoFields, FALSE, m_strSlaveID, 0, 0, pCancel, info.get(), &file);
        const CString mirror = mirrorOf(kept);
        if (opened == 0) {
            // As with a renamed folder, the marker has to go before the build is queued, or the
            // folder would pass for complete.
            if (isDir)
                NorbRemoveBuiltFile(m_DestCachePathInfo.hConnection, mirror, m_DestCachePathInfo.nPathType);
            queued(AddNasBuildCache(kept, isDir), kBuildFailed, kept);
        } else if (IsNotFound(opened)) {
            BOOL mirrorDir = FALSE;
            if (!mirror.IsEmpty() &&
                NorbIsPathDirectory(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, mirror,
                                    FALSE, L"", pCancel, &mirrorDir) == 0) {
                const int deleted =
                    NorbDeleteFileByPath(m_DestCachePathInfo.hConnection, mirror, TRUE, L"", pCancel);
                if (deleted == 0)
                    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessCaseRenamePath(%s) delete cache(%s))",
                              m_strNasRootPath, mirror);
                else if (!IsNotFound(deleted))
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::ProcessCaseRenamePath(%s) delete cache(%s) failed(%d))",
                              m_strNasRootPath, mirror, deleted);
            }
            queued(AddNasSideScan(kept, isDir, TRUE), kScanFailed, kept);
        }
        NorbCloseFile(&file);
    }
    rescanLocalCounterpart(kept);
}

// Clears away view records and mirror entries left under an old spelling. A record is deleted only
// when its spelling on disk differs from the one asked for, the items it stands for are confirmed
// missing under that spelling, and the record itself is confirmed present.
void CTelvaSession::CheckPathNameCaseMatched(const CString& source, const CString& destination,
                                             const CString& view, const CString& cache,
                                             const CString& otherCache, LONG* pCancel) {
    SyncPathInfo* srcTree = GetRootPathInfo(source);
    SyncPathInfo* destTree = GetRootPathInfo(destination);
    if (!srcTree || !destTree)
        return;
    // Present means the engine answered and found the item.
    const auto absent = [&](const SyncPathInfo& tree, const CString& path, BOOL isDir) {
        BOOL present = TRUE;
        return NorbIsPathPresent(tree.hConnection, tree.nPathType, path, isDir, TRUE, m_strSlaveID, pCancel,
                                 &present) == 0 &&
               !present;
    };
    const auto held = [&](const SyncPathInfo& tree, const CString& path, BOOL isDir) {
        BOOL present = FALSE;
        return NorbIsPathPresent(tree.hConnection, tree.nPathType, path, isDir, TRUE, m_strSlaveID, pCancel,
                                 &present) == 0 &&
               present;
    };
    CString trueView;
    BOOL viewDir = FALSE;
    if (!view.IsEmpty() && TelvaUtils::CheckCaseDisMatch(view, trueView) &&
        NorbIsPathDirectory(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, trueView, FALSE, L"",
                            pCancel, &viewDir) == 0) {
        CString item = trueView;
        // The record of a file has five characters more than the item: "a.txt.file" stands for
        // "a.txt". A folder's record has the plain name and is left as it is.
        if (!viewDir && item.GetLength() > 5 && item.Right(5) == L".file")
            item = item.Left(item.GetLength() - 5);
        const CString srcItem = TranslateBetween(item, m_ViewPathInfo, *srcTree);
        const CString destItem = TranslateBetween(item, m_ViewPathInfo, *destTree);
        // The view record belongs to both sides, so one side that still has the item under this
        // spelling is enough to keep it.
        if (!srcItem.IsEmpty() && !destItem.IsEmpty() && absent(*srcTree, srcItem, viewDir) &&
            absent(*destTree, destItem, viewDir) && held(m_ViewPathInfo, trueView, viewDir)) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaSession::CheckPathNameCaseMatched(%s) delete view (SrcPath=%s)(DestPath=%s) not "
                L"exist, delete view(ViewPath=%s)",
                m_strNasRootPath, srcItem, destItem, trueView);
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, trueView, TRUE, L"", pCancel);
        }
    }
    // One mirror is checked in a call; the second path counts only when the first is empty.
    const CString& mirror = cache.IsEmpty() ? otherCache : cache;
    CString trueMirror;
    BOOL mirrorDir = FALSE;
    if (mirror.IsEmpty() || !TelvaUtils::CheckCaseDisMatch(mirror, trueMirror) ||
        NorbIsPathDirectory(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, trueMirror, FALSE,
                            L"", pCancel, &mirrorDir) != 0)
        return;
    // The mirror is checked against the NAS when that is the destination, else against the local
    // folder when that is the source. For a sync from the NAS down to the PC neither holds, and
    // the mirror is left alone.
    SyncPathInfo* tree = destTree == &m_DestPathInfo       ? destTree
                         : srcTree == &m_MonitoredPathInfo ? srcTree
                                                           : nullptr;
    if (!tree)
        return;
    const CString item = TranslateBetween(trueMirror, m_DestCachePathInfo, *tree);
    if (!item.IsEmpty() && absent(*tree, item, mirrorDir) &&
        held(m_DestCachePathInfo, trueMirror, mirrorDir)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::CheckPathNameCaseMatched(%s) delete view (DestPath=%s) not exist, delete "
                  L"cache(ViewPath=%s)",
                  m_strNasRootPath, item, trueMirror);
        NorbDeleteFileByPath(m_DestCachePathInfo.hConnection, trueMirror, TRUE, L"", pCancel);
    }
}

// Turns a local change of letter case into one rename on the NAS, so that the item is not uploaded
// under a second name. Returns true only when the action was stored. On false nothing was queued,
// and the caller still has the item to deal with.
bool CTelvaSession::QueueCaseOnlyRename(CBackJob* pJob, BOOL bIsDir, SyncPathInfo* pViewPathInfo,
                                        SyncPathInfo* pDestPathInfo, SyncPathInfo* pDestCachePathInfo,
                                        bool nasChanged) {
    if (!pJob || !pViewPathInfo || !pDestPathInfo)
        return false;
    // In the job's current paths, slot 0 is the local item, 1 its view record, 2 the NAS item and
    // 4 the mirror entry.
    const CString source = pJob->GetCurrentPath(0);
    const CString dest = pJob->GetCurrentPath(2);
    const WCHAR localSep = SeparatorOf(m_MonitoredPathInfo);
    const WCHAR nasSep = SeparatorOf(m_DestPathInfo);
    const auto leafOf = [](const CString& path, WCHAR separator) {
        // A path without a separator gives -1 from ReverseFind, so Mid starts at 0 and the whole
        // text is the name.
        const CString text = WithoutTrailing(path, separator);
        return text.Mid(text.ReverseFind(separator) + 1);
    };
    const CString newName = leafOf(source, localSep);
    const CString oldName = leafOf(dest, nasSep);
    // Only a name that differs in letter case alone.
    if (newName.IsEmpty() || newName == oldName || newName.CompareNoCase(oldName) != 0 ||
        GetRootPathInfo(CString(pDestPathInfo->szConnectPath)) != &m_DestPathInfo)
        return false;
    // Gives the path another last name in the same folder, or an empty string when there is no
    // folder above it. Empty results are refused below.
    const auto renamed = [&](const CString& path, WCHAR separator, const CString& name) {
        const CString parent = ParentOf(path, separator);
        return parent.IsEmpty() ? CString() : JoinPath(parent, separator, name);
    };
    const CString view = pJob->GetCurrentPath(1);
    const WCHAR viewSep = SeparatorOf(*pViewPathInfo);
    const CString viewName = leafOf(view, viewSep);
    // The job knows one spelling for each side, and a rename needs both. From "C:\Sync\Report.txt"
    // and "/Sync/report.txt" come the old local "C:\Sync\report.txt" and the new NAS path
    // "/Sync/Report.txt".
    const CString oldLocal = renamed(source, localSep, oldName);
    const CString newNas = renamed(dest, nasSep, newName);
    // The view name of a file carries the view suffix after the item's name (the file-enter
    // filter has already spelt it as the source is spelt).
    const bool named = viewName.GetLength() >= oldName.GetLength() &&
                       viewName.Left(oldName.GetLength()).CompareNoCase(oldName) == 0;
    // Whatever follows the item's name in the view name is kept: "report.txt.file" with the 10
    // characters of "report.txt" taken off leaves ".file". A view name that does not begin with
    // the item's name leaves both view paths empty, and no rename is queued.
    const CString suffix = named ? viewName.Mid(oldName.GetLength()) : CString();
    const CString oldView = named ? renamed(view, viewSep, oldName + suffix) : CString();
    const CString newView = named ? renamed(view, viewSep, newName + suffix) : CString();
    if (oldLocal.IsEmpty() || newNas.IsEmpty() || oldView.IsEmpty() || newView.IsEmpty())
        return false;
    // The NAS's item changed since its record goes to the new spelling only while nothing of
    // that spelling is on the NAS: there, it is another device's item and the rename is refused,
    // which the next scan asked for again, and the next, for as long as both stood there. Those
    // two spellings are the user's to name. So for a folder, in step or not: one removed here
    // and made again in another case where another device made a folder of that spelling on
    // the NAS had its rename refused (5003) and asked again at every look, for as long as the
    // pair ran.
    BOOL newIsDir = FALSE;
    // The question must be answered with not found. An item that stands there refuses the rename,
    // and so does an error, as the name may then be taken.
    if ((nasChanged || bIsDir) &&
        !IsNotFound(NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, newNas, TRUE,
                                        m_strSlaveID, nullptr, &newIsDir)))
        return false;
    // A later scan that meets the item before its rename ran queues nothing more.
    if (m_SyncUploadFileActQue.IsDuplicate(FILE_ACTION_RENAMED_NEW_NAME, source, oldLocal, &bIsDir) ||
        (m_pUploadActionTable &&
         m_pUploadActionTable->IsDuplicate(FILE_ACTION_RENAMED_NEW_NAME, source, oldLocal, &bIsDir)))
        return false;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::QueueCaseOnlyRename(%s) (%s)->(%s)(bIsDir=%d)",
              GetSessionName(), dest, newNas, bIsDir);

    auto action = std::make_unique<CFileAction>();
    auto context = std::make_unique<CActionContext>();
    action->Reset();
    context->Reset();
    action->Action = FILE_ACTION_RENAMED_NEW_NAME;
    action->FileName = source;
    action->OldFileName = oldLocal;
    action->IsDir = bIsDir;
    // The context gets the slots of the session's own records, not the pointers passed in.
    context->pSrcPathInfo = GetPathInfoSlot(&m_MonitoredPathInfo);
    context->pDestPathInfo = GetPathInfoSlot(&m_DestPathInfo);
    context->pViewPathInfo = GetPathInfoSlot(&m_ViewPathInfo);
    context->UpdateView = 1;
    // Old and new paths are entered in pairs, one of each for the NAS, the view and, below, the
    // mirror. An old path without its new one would leave the rename without a target.
    context->AryOldDest.Add(dest);
    context->AryDestination.Add(newNas);
    context->AryOldView.Add(oldView);
    context->AryView.Add(newView);
    const CString cache = pJob->GetCurrentPath(4);
    const CString newCache =
        renamed(cache, pDestCachePathInfo ? SeparatorOf(*pDestCachePathInfo) : L'\\', newName);
    // The mirror takes part only when the job has a cache path and a new name can be formed from
    // it. Without that the rename still goes ahead for the NAS and the view.
    if (pJob->HasPathInfo5() && pDestCachePathInfo && !cache.IsEmpty() && !newCache.IsEmpty()) {
        context->UseDestCache = 1;
        context->pDestCachePathInfo =
            GetPathInfoSlot(GetRootPathInfo(CString(pDestCachePathInfo->szConnectPath)));
        context->AryOldDestCache.Add(cache);
        context->AryDestCache.Add(newCache);
    }
    context->SyncType = 1;
    context->IsSyncAction = 1;
    if (!StoreSyncAction(m_pUploadActionTable, m_SyncUploadFileActQue, action, context)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::QueueCaseOnlyRename(%s) InsertAtTail Failed(%s)(%d)",
                  GetSessionName(), source, GetLastError());
        // After a failure the action is still held here and is destroyed on return. Its link to
        // the context is cut first, because the context has its own owner in this function.
        action->pContext = nullptr;
        return false;
    }
    // Counted only after the action was stored, so a failed insert does not leave the count too
    // high.
    IncrementQueuedCount();
    return true;
}
