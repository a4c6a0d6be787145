// The smart-delete archive's two ways out, from the smart-delete centre and from the shell:
// an archived item comes back to the device (its marks go and a NAS-side scan brings it
// back), or it is deleted from the NAS after all (a NAS-side scan without the smart-delete
// check removes the NAS copy). Also the shell's delete commands, which take a local item
// away on the program's side after choosing whether its NAS copy stays, the sync-error
// centre's retry, and the collector of the smart-delete centre's entries.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "ShellPaths.h"
#include "Win32.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

using namespace sessionpath;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
// The history record of a restore or delete that found no NAS copy.
constexpr int kHistoryFromSmartDelete = 2;
// RestoreArchivedPath records this value and DeleteArchivedPath the one below, both under
// kHistoryFromSmartDelete, so the history can tell a restore without a NAS copy from a delete
// without one.
constexpr int kRestoreFoundNoNasCopy = 3;
constexpr int kDeleteFoundNoNasCopy = 4;
// The pause comes before each try but the first, so a shell delete that keeps failing sleeps 9 x
// 200 ms = 1.8 s in all on the calling thread.
constexpr int kShellDeleteAttempts = 10;
constexpr DWORD kShellDeletePauseMs = 200;

// Turns the name of a file entry in the view's trees back into the item's name: "a.txt.file" gives
// "a.txt". The second test is case-sensitive, so "a.txt.FILE" stays as it is, and one suffix at
// most is cut: "a.file.file" gives "a.file".
CString WithoutFileSuffix(const CString& path) {
    return EndsWithNoCase(path, L".file") && path.Right(5) == L".file" ? path.Left(path.GetLength() - 5)
                                                                       : path;
}

// The entries of a folder of the view's trees (trailing separator cut), each with its
// folder flag; none when the folder cannot be opened.
std::vector<std::pair<CString, BOOL>> ListArchiveFolder(HANDLE view, const CString& folder, WCHAR viewSep) {
    // The whole folder is read into memory and the handles are closed before the caller sees an
    // entry. RestoreArchivedFolder depends on this: it deletes entries and removes the folder
    // itself while it goes through the list.
    std::vector<std::pair<CString, BOOL>> entries;
    HANDLE handle = nullptr;
    if (NorbOpenFile4(folder, 2, kReadWrite, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, view, TRUE,
                      FALSE, L"", nullptr, &handle) != 0)
        return entries;
    auto entry = std::make_unique<NorbFileInfo>();
    for (int found = NorbFindFirstFile(handle, 0x41, L"*", 0, 0, nullptr, entry.get()); found == 0;
         found = NorbFindNextFile(handle, 0x41, 0, 0, nullptr, entry.get())) {
        // Callers swap the archive root at the front of this name for another root by its length,
        // so they rely on szPathName being a full path, not a leaf name. Cutting the separator
        // lets GetLeafName and the ".file" test work on folders and files alike.
        entries.emplace_back(WithoutTrailing(entry->szPathName, viewSep),
                             (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        *entry = NorbFileInfo{};
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    return entries;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Mapping between the trees

// The NAS copy of an item: 1 present, 0 gone (the NAS says so), -1 the NAS could not
// tell. Only an answer that the item is missing counts as gone: a failed query must not
// drop what the archive holds.
int CTelvaSession::NasCopyState(const CString& nasPath, BOOL isDir) {
    // An empty path means that the mapping to the NAS failed, which says nothing about the copy,
    // so the answer is "could not tell" and not "gone".
    if (nasPath.IsEmpty())
        return -1;
    BOOL present = FALSE;
    const int asked = NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nasPath, isDir,
                                        FALSE, m_strSlaveID, &m_bExit, &present);
    if (asked == 0)
        return present ? 1 : 0;
    if (asked == ERROR_FILE_NOT_FOUND || asked == ERROR_PATH_NOT_FOUND)
        return 0;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::NasCopyState NorbIsPathPresent(%s) failed(%d)",
              m_strNasRootPath.GetString(), nasPath.GetString(), asked);
    return -1;
}

// Brings an archived item back. With an empty strItemPath, strPath is the item, is taken for a
// folder, and bIsDir is not looked at; otherwise strItemPath and bIsDir describe it. The NAS is
// asked first: a copy that is there leads to the marks being removed and a scan, a copy that is
// gone leads to the entry being dropped with a history record, and no clear answer changes
// nothing.
void CTelvaSession::RestoreArchivedPath(const CString& strPath, const CString& strItemPath, BOOL bIsDir) {
    const CString path = strItemPath.IsEmpty() ? strPath : strItemPath;
    const BOOL isDir = strItemPath.IsEmpty() ? TRUE : bIsDir;
    if (path.IsEmpty())
        return;
    const int localLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    const CString nas =
        TranslateBackDir(path, localLength, CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
    CString archive = TranslateBackDir(WithoutTrailing(path, SeparatorOf(m_MonitoredPathInfo)), localLength,
                                       m_strArchivePath, m_ViewPathInfo.hConnection, 0);
    if (archive.IsEmpty())
        return;
    // Files are kept in the view's trees under their name plus ".file", folders under their plain
    // name: the local "docs\a.txt" is "docs\a.txt.file" in the archive. Without the suffix the
    // deletes below would miss the entry.
    if (!isDir)
        archive += L".file";
    const int state = NasCopyState(nas, isDir);
    // Leaving here, before any mark is touched, keeps the item archived, so the restore can be
    // asked for again once the NAS answers.
    if (state < 0)
        return;
    if (state == 1) {
        if (!m_SmartDeleteFolderList.empty())
            TelvaUtils::IsPathRelatedToList(path, &m_SmartDeleteFolderList, TRUE, TRUE, FALSE, FALSE);
        if (!m_SmartDeleteExcludeList.empty())
            TelvaUtils::IsPathRelatedToList(path, &m_SmartDeleteExcludeList, TRUE, TRUE, FALSE, FALSE);
        // A folder given by strPath is walked with all it holds. An item given by strItemPath gets
        // only its own entry settled, even when it is a folder.
        if (strItemPath.IsEmpty())
            RestoreArchivedFolder(archive);
        else
            DeleteArchivedEntry(archive, isDir);
        return;
    }
    // The NAS copy is gone: the stale entry goes and the user learns why from the history.
    const CString view =
        TranslateBackDir(archive, m_strArchivePath.GetLength(), CString(m_ViewPathInfo.szConnectPath),
                         m_ViewPathInfo.hConnection, 0);
    if (!view.IsEmpty())
        NorbDeleteFileByPath(m_ViewPathInfo.hConnection, view, TRUE, L"", nullptr);
    RemoveArchivePath(path, &m_MonitoredPathInfo, isDir);
    // A folder may still hold the entries of other archived items, so it stays until it is empty;
    // a file's entry goes at once.
    if (!isDir || !IsFolderHoldingEntries(archive))
        NorbDeleteFileByPath(m_ViewPathInfo.hConnection, archive, TRUE, L"", nullptr);
    if (m_pMainDlg)
        m_pMainDlg->AddFileUpdateRecord(this, path, nullptr, isDir ? 5 : 1, kHistoryFromSmartDelete,
                                        kRestoreFoundNoNasCopy, nullptr);
}

// TRUE only when the query succeeds and finds something in the folder. A failed query answers
// FALSE, the same as an empty folder. Callers remove the folder's ".telva" first, since that alone
// would make it count as holding entries.
BOOL CTelvaSession::IsFolderHoldingEntries(const CString& folder) {
    BOOL empty = FALSE;
    return IsFolderEmpty(&m_ViewPathInfo, folder, nullptr, &empty) == 0 && !empty;
}

// Works on a path of the archive tree, not a local one. A folder with the whole-folder marker is
// settled by one folder scan; otherwise its files are restored one by one and its subfolders by
// recursion, where each is tested for a marker of its own. So a partly archived folder may contain
// wholly archived ones.
void CTelvaSession::RestoreArchivedFolder(const CString& strArchiveFolder) {
    if (strArchiveFolder.IsEmpty())
        return;
    const WCHAR viewSep = SeparatorOf(m_ViewPathInfo);
    const HANDLE view = m_ViewPathInfo.hConnection;
    const CString folder = WithTrailing(strArchiveFolder, viewSep);
    const int archiveLength = m_strArchivePath.GetLength();
    const CString localRoot(m_MonitoredPathInfo.szPath);
    const CString viewRoot(m_ViewPathInfo.szConnectPath);
    // Maps an archive entry to the local path by replacing the first archiveLength characters with
    // the local root, then cuts ".file". It needs the full archive path; a leaf name would be cut
    // in the wrong place.
    auto toLocal = [&](const CString& entry) {
        return WithoutFileSuffix(TranslateBackDir(WithoutTrailing(entry, viewSep), archiveLength, localRoot,
                                                  m_MonitoredPathInfo.hConnection, 0));
    };
    CString marker;
    // For the folder "X\" this gives "X\.telva\.archivefolder". GetSmartDeleteInfo_Internal builds
    // the same path to decide whether a folder is listed as one entry, so the two must stay alike.
    marker.Format(L"%s%s%c%s", folder.GetString(), L".telva", viewSep, L".archivefolder");
    BOOL archivedWhole = FALSE;
    // A failed query counts as "not archived whole", and the folder is then walked entry by entry.
    if (NorbIsPathPresent(view, 2, marker, FALSE, TRUE, L"", nullptr, &archivedWhole) == 0 && archivedWhole) {
        // The folder itself was archived: it comes back whole from the NAS.
        const CString local = toLocal(folder);
        const CString viewFolder =
            TranslateBackDir(WithoutTrailing(folder, viewSep), archiveLength, viewRoot, view, 0);
        // The marker and the view's record go before the scan is queued. The scan must find the
        // folder on the NAS and not in the view to take it as something to bring to the device;
        // with the record still there, the same scan would read the folder as deleted here.
        NorbDeleteFileByPath(view, marker, TRUE, L"", nullptr);
        if (!viewFolder.IsEmpty())
            NorbDeleteFileByPath(view, viewFolder, TRUE, L"", nullptr);
        const CString nas = TranslateBackDir(local, static_cast<int>(localRoot.GetLength()),
                                             CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
        if (!nas.IsEmpty()) {
            QueueRestoreScan(nas, TRUE, FALSE);
            MapToPeerPath(nas, 1, nullptr);
        }
        if (m_pMainDlg)
            m_pMainDlg->SetTrayIconDirty();
    } else {
        {
            for (const auto& [itemPath, isFolder] : ListArchiveFolder(view, folder, viewSep)) {
                const CString name = TelvaUtils::GetLeafName(itemPath, viewSep);
                if (isFolder) {
                    // These are the program's own folders inside the tree, not archived items;
                    // walking into them would take marker files for user files.
                    if (name != L".telva" && name != L".telvaclient")
                        RestoreArchivedFolder(itemPath);
                    continue;
                }
                const CString local = toLocal(itemPath);
                BOOL localPresent = FALSE;
                // A file that is on the device again, or that cannot be mapped, is passed over and
                // its archive entry stays, which also keeps the folder from being removed at the
                // end. A failed presence query does not stop the restore.
                if (local.IsEmpty() ||
                    (NorbIsPathPresent(nullptr, 2, local, FALSE, FALSE, L"", nullptr, &localPresent) == 0 &&
                     localPresent))
                    continue;
                // Back from the NAS: the view no longer holds it, the scan brings it.
                const CString viewPath = TranslateBackDir(itemPath, archiveLength, viewRoot, view, 0);
                if (!viewPath.IsEmpty())
                    NorbDeleteFileByPath(view, viewPath, TRUE, L"", nullptr);
                NorbDeleteFileByPath(view, itemPath, TRUE, L"", nullptr);
                // With the view record gone, GetPathSyncState finds this marker and answers 2 for
                // the file until the scan has dealt with it. The marker is set before the overlay
                // refresh so that Explorer's new query already sees it.
                if (!viewPath.IsEmpty())
                    UpdateView(&m_ViewPathInfo, viewPath, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED,
                               FALSE, TRUE);
                RefreshOverlayIcon(1, local);
                const CString nas =
                    TranslateBackDir(local, static_cast<int>(localRoot.GetLength()),
                                     CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
                if (!nas.IsEmpty())
                    QueueRestoreScan(nas, FALSE, FALSE);
            }
        }
    }
    // The folder's own entry goes once what it held is settled.
    NorbDeleteFileByPath(view, JoinPath(WithoutTrailing(folder, viewSep), viewSep, L".telva"), TRUE, L"",
                         nullptr);
    // This works only after ".telva" has been removed above, since the folder would otherwise
    // never be empty. Subfolders are settled by the recursion before their parent reaches this
    // line, so a chain of emptied folders disappears from the bottom up.
    if (!IsFolderHoldingEntries(WithoutTrailing(folder, viewSep)))
        NorbDeleteFileByPath(view, WithoutTrailing(folder, viewSep), TRUE, L"", nullptr);
}

// Settles one archive entry for a restore: the entry and the view record go and a NAS-side scan is
// queued. It deletes nothing on the NAS. strArchivePath is the entry's path in the archive tree,
// with ".file" for a file, and RestoreArchivedPath calls it only after the NAS copy was found.
void CTelvaSession::DeleteArchivedEntry(const CString& strArchivePath, BOOL bIsDir) {
    if (strArchivePath.IsEmpty())
        return;
    const WCHAR viewSep = SeparatorOf(m_ViewPathInfo);
    const HANDLE view = m_ViewPathInfo.hConnection;
    const int archiveLength = m_strArchivePath.GetLength();
    const CString entry = WithoutTrailing(strArchivePath, viewSep);
    const CString viewPath =
        TranslateBackDir(entry, archiveLength, CString(m_ViewPathInfo.szConnectPath), view, 0);
    BOOL present = FALSE;
    // Without an entry there is nothing to bring back, so an item already settled does not get its
    // view record removed or a scan queued a second time.
    if (NorbIsPathPresent(nullptr, 2, entry, bIsDir, FALSE, L"", nullptr, &present) != 0 || !present)
        return;
    const CString localRoot(m_MonitoredPathInfo.szPath);
    // The local path is worked out from the archive path, and the NAS path from the local one. The
    // suffix must be cut in between, or the scan would look for "a.txt.file" on the NAS.
    const CString local = WithoutFileSuffix(
        TranslateBackDir(entry, archiveLength, localRoot, m_MonitoredPathInfo.hConnection, 0));
    const CString nas = TranslateBackDir(local, localRoot.GetLength(), CString(m_DestPathInfo.szPath),
                                         m_DestPathInfo.hConnection, 0);
    if (bIsDir) {
        NorbDeleteFileByPath(view, JoinPath(entry, viewSep, L".telva"), TRUE, L"", nullptr);
        // The archive folder stays while other entries are in it, but the view record below goes
        // in either case, because the scan needs it gone to bring the folder back.
        if (!IsFolderHoldingEntries(entry))
            NorbDeleteFileByPath(view, entry, TRUE, L"", nullptr);
        if (!viewPath.IsEmpty())
            NorbDeleteFileByPath(view, viewPath, TRUE, L"", nullptr);
        if (!nas.IsEmpty()) {
            QueueRestoreScan(nas, TRUE, FALSE);
            MapToPeerPath(nas, 1, nullptr);
        }
        if (m_pMainDlg)
            m_pMainDlg->SetTrayIconDirty();
        return;
    }
    BOOL localPresent = FALSE;
    // An unmapped path or a failed query is treated like a missing file, so the restore goes
    // ahead; only a file that is surely here skips it.
    if (local.IsEmpty() ||
        NorbIsPathPresent(nullptr, 2, local, FALSE, FALSE, L"", nullptr, &localPresent) != 0 ||
        !localPresent) {
        // The record is deleted only when it is found, while the synchronizing marker is set
        // whenever the view path is known, so the overlay shows the pending restore even for a
        // file without a record.
        BOOL held = FALSE;
        if (!viewPath.IsEmpty() &&
            NorbIsPathPresent(view, 2, viewPath, FALSE, FALSE, L"", nullptr, &held) == 0 && held)
            NorbDeleteFileByPath(view, viewPath, TRUE, L"", nullptr);
        if (!viewPath.IsEmpty())
            UpdateView(&m_ViewPathInfo, viewPath, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, FALSE,
                       TRUE);
        RefreshOverlayIcon(1, local);
        if (!nas.IsEmpty())
            QueueRestoreScan(nas, FALSE, FALSE);
        if (m_pMainDlg)
            m_pMainDlg->SetTrayIconDirty();
    }
    // A file that is here again only loses its archive mark.
    NorbDeleteFileByPath(view, entry, TRUE, L"", nullptr);
}

// One scan serves both ways out; the view record decides the direction. Restores delete the record
// first and pass FALSE, so the NAS item looks new and comes down. DeleteArchivedPath keeps the
// record and passes TRUE, so the item looks deleted on the device and the NAS copy goes. The cache
// tree is handed over only when the session uses one.
void CTelvaSession::QueueRestoreScan(const CString& nasPath, BOOL isDir, BOOL ignoreSmartDeleteCheck) {
    AddScanAction(nasPath, isDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                  &m_MonitoredPathInfo, m_bUseDestCache ? &m_DestCachePathInfo : nullptr, nullptr, FALSE,
                  FALSE, TRUE, FALSE, ignoreSmartDeleteCheck, FALSE, 0);
}

// Gives up the archived state of an item and lets its removal reach the NAS. The marks are cleared
// first, then the NAS copy is looked up, and the scan comes last, when the trees already show what
// it is to act on.
void CTelvaSession::DeleteArchivedPath(const CString& strPath, const CString& strItemPath, BOOL bIsDir) {
    if (CheckStopAction(FALSE))
        return;
    const CString path = strItemPath.IsEmpty() ? strPath : strItemPath;
    if (path.IsEmpty())
        return;
    BOOL isDir = bIsDir;
    if (strItemPath.IsEmpty()) {
        // An item that cannot be looked at counts as a folder.
        const DWORD attributes = GetFileAttributesW(path);
        isDir = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    if (!m_SmartDeleteFolderList.empty())
        TelvaUtils::IsPathRelatedToList(path, &m_SmartDeleteFolderList, TRUE, TRUE, FALSE, FALSE);
    if (!m_SmartDeleteExcludeList.empty())
        TelvaUtils::IsPathRelatedToList(path, &m_SmartDeleteExcludeList, TRUE, TRUE, FALSE, FALSE);
    const int localLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    const HANDLE view = m_ViewPathInfo.hConnection;
    const CString plain = WithoutTrailing(path, SeparatorOf(m_MonitoredPathInfo));
    // Finds the item's place under a root of the view's trees. The suffix is added only to a path
    // that could be mapped: an empty result must stay empty, as the tests below take it for "no
    // such place", and a bare ".file" would pass them.
    auto into = [&](const CString& root) {
        CString mapped = TranslateBackDir(plain, localLength, root, view, 0);
        if (!mapped.IsEmpty() && !isDir)
            mapped += L".file";
        return mapped;
    };
    const CString archive = into(m_strArchivePath);
    const CString error = into(m_strErrorMarkerPath);
    const CString viewPath = into(CString(m_ViewPathInfo.szConnectPath));
    if (isDir) {
        // The program's own ".telva" folder goes first, because it would make the archive folder
        // count as holding entries in the test below.
        if (!archive.IsEmpty())
            NorbDeleteFileByPath(view, JoinPath(archive, SeparatorOf(m_ViewPathInfo), L".telva"), TRUE, L"",
                                 nullptr);
        if (!error.IsEmpty())
            NorbDeleteFileByPath(view, JoinPath(error, SeparatorOf(m_ViewPathInfo), L".telva"), TRUE, L"",
                                 nullptr);
    }
    if (!archive.IsEmpty() && (!isDir || !IsFolderHoldingEntries(archive)))
        NorbDeleteFileByPath(view, archive, TRUE, L"", nullptr);
    if (!viewPath.IsEmpty()) {
        // GetPathSyncState looks at the error and error-ignore markers before the synchronizing
        // one. If either stayed, the overlay would go on showing the old error although the delete
        // is under way.
        UpdateView(&m_ViewPathInfo, viewPath, m_strErrorMarkerPath, FILE_ACTION_REMOVED, isDir, TRUE);
        UpdateView(&m_ViewPathInfo, viewPath, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, isDir, TRUE);
        // The view record keeps the case the NAS and the device agree on.
        CString stored;
        if (TelvaUtils::CheckCaseDisMatch(viewPath, stored) && stored != viewPath)
            NorbRenamePath(stored, viewPath, view, 2, TRUE, m_strSlaveID, &m_bExit, isDir);
    }
    const CString nas =
        TranslateBackDir(plain, localLength, CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
    const int state = NasCopyState(nas, isDir);
    if (state == 1) {
        // Only the synchronizing marker is added and the view record itself is left alone, unlike
        // in a restore, where it is deleted at this point.
        if (!viewPath.IsEmpty())
            UpdateView(&m_ViewPathInfo, viewPath, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, isDir,
                       TRUE);
        // The view still holds the item the device no longer has: the scan removes the
        // NAS copy, with smart delete not holding it back this time.
        QueueRestoreScan(nas, isDir, TRUE);
        RefreshOverlayIcon(1, path);
        if (m_pMainDlg)
            m_pMainDlg->SetTrayIconDirty();
    } else if (state == 0 && m_pMainDlg) {
        m_pMainDlg->AddFileUpdateRecord(this, path, nullptr, isDir ? 5 : 1, kHistoryFromSmartDelete,
                                        kDeleteFoundNoNasCopy, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// The shell's delete commands

void CTelvaSession::HandleShellPathCommand(int nCommand, const CString& strPath) {
    // Takes a local item away for the shell's delete commands. The path is put on one of the two
    // smart-delete lists before the item moves, because the change monitor may report its going at
    // once and the list entry has to be there by then.
    if (strPath.IsEmpty() || CheckStopAction(FALSE))
        return;
    if (nCommand < 18 || nCommand > 21)
        return;
    // The command alone tells the kind of item: 18 and 19 are files, 20 and 21 folders. Of each
    // pair the even one also gives up the NAS copy and the odd one keeps it, so 21 is a folder
    // whose NAS copy stays.
    const BOOL isDir = nCommand == 20 || nCommand == 21;
    const bool exclude = nCommand == 18 || nCommand == 20; // the NAS copy goes too
    const bool spaceSaving = m_bUseSpaceSaving && m_pMainDlg && m_pMainDlg->IsCloudFilesSupported();
    const int mode = m_pConnection ? m_pConnection->GetSyncModeType() : 0;
    // In space-saving mode only 19 and 21 pass these two tests, whatever the sync mode. Outside
    // it, mode 1 refuses 18 and 20, mode 2 refuses 19 and 21, and any other mode takes all four.
    if (exclude && (spaceSaving || mode == 1))
        return;
    if (!exclude && !spaceSaving && mode == 2)
        return;
    BOOL present = FALSE;
    // Tested before the list is changed, so an item that is missing, or is not of the kind the
    // command names, leaves no list entry behind.
    if (NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, strPath, isDir,
                          FALSE, L"", &m_bExit, &present) != 0 ||
        !present)
        return;
    (exclude ? m_SmartDeleteExcludeList : m_SmartDeleteFolderList).push_back(strPath);

    const WCHAR sep = SeparatorOf(m_MonitoredPathInfo);
    const HANDLE local = m_MonitoredPathInfo.hConnection;
    const int32_t type = m_MonitoredPathInfo.nPathType;
    // The item leaves the pair by a move into the program's marker folder, which the change
    // monitor does not watch: only its going reaches the intake, which the list entry above
    // decides about.
    for (int attempt = 0; attempt < kShellDeleteAttempts; ++attempt) {
        if (attempt)
            Sleep(kShellDeletePauseMs);
        // time() counts whole seconds and several tries can fall into one, so the attempt number
        // is added to give them different seeds: in second t the first try uses t and the second t
        // + 1.
        srand(static_cast<unsigned>(time(nullptr)) + static_cast<unsigned>(attempt));
        CString name;
        name.Format(L"%x", rand());
        CString temp;
        temp.Format(L"%s%c%s", m_MonitoredPathInfo.szMarkerPath, sep, name.GetString());
        if (name.IsEmpty() || CString(m_MonitoredPathInfo.szMarkerPath).IsEmpty())
            continue;
        bool done = false;
        HANDLE folder = nullptr, item = nullptr;
        // OPEN_ALWAYS makes the folder, or takes one that is there. The handle is needed only for
        // that and is closed at once, so that it does not stand in the way when the folder is
        // deleted below.
        if (NorbOpenFile(temp, type, kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, 0, local,
                         TRUE, FALSE, L"", nullptr, &folder) == 0) {
            NorbCloseFile(&folder);
            int opened = NorbOpenFile(strPath, type, kReadWrite, kShareAll, OPEN_EXISTING, 0, local, isDir,
                                      FALSE, L"", nullptr, &item);
            // A folder that Explorer treats as a system folder carries attributes that can refuse
            // write access. They are taken off here, but the open is not repeated in this round:
            // the next attempt profits from it.
            if (opened == ERROR_ACCESS_DENIED && isDir && PathIsSystemFolderW(strPath, 0))
                PathUnmakeSystemFolderW(strPath);
            if (opened == 0) {
                CString moved;
                moved.Format(L"%s%c%s", temp.GetString(), sep,
                             TelvaUtils::GetLeafName(strPath, sep).GetString());
                if (NorbMoveFileToPath(item, local, moved, 0, FALSE, L"", nullptr) == 0) {
                    // Windows removes a deleted file only when its last handle is closed, so the
                    // handle goes before the delete; otherwise the temporary folder would still
                    // hold the item when its own turn comes.
                    NorbCloseFile(&item);
                    done = NorbDeleteFileByPath(local, moved, TRUE, L"", nullptr) == 0;
                }
            }
        }
        NorbCloseFile(&item);
        NorbDeleteFileByPath(local, temp, TRUE, L"", nullptr);
        if (done)
            return;
    }
}

// ---------------------------------------------------------------------------------------
// The sync-error centre's retry

int CTelvaSession::ScanBothSides(const CString& localPath, BOOL isDir) {
    // Queues a scan of the item on the device and of its counterpart on the NAS, and returns the
    // larger of the two queueing results. Without a NAS path only the local scan is queued.
    const CString nas = TranslateBackDir(WithoutTrailing(localPath, SeparatorOf(m_MonitoredPathInfo)),
                                         static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                                         CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
    int queued = AddRescan(localPath, isDir, m_MonitoredPathInfo.hConnection, 0);
    if (nas.IsEmpty())
        return queued;
    // A session with a cache tree has the NAS side read through a cache build, which is given the
    // cache tree to fill; without one the NAS is scanned directly.
    if (m_bUseDestCache)
        return std::max(queued, AddBuildCacheAction(nas, isDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, 0x1000000,
                                                    &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                                                    &m_DestCachePathInfo, nullptr, FALSE));
    return std::max(queued, AddScanAction(nas, isDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                                          &m_MonitoredPathInfo, nullptr, nullptr, FALSE, FALSE, TRUE, FALSE, FALSE,
                                          FALSE, 0));
}

// Gives an item of the error list another try: its error-ignore mark goes, scans or a held-back
// removal are queued, and the path is remembered as retried. An empty strItemPath means that
// strPath itself is the item and is a folder.
void CTelvaSession::RetrySyncErrorFile(const CString& strPath, const CString& strItemPath, BOOL bIsDir) {
    const CString path = strItemPath.IsEmpty() ? strPath : strItemPath;
    const BOOL isDir = strItemPath.IsEmpty() ? TRUE : bIsDir;
    if (path.IsEmpty())
        return;
    const int localLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    const CString plain = WithoutTrailing(path, SeparatorOf(m_MonitoredPathInfo));
    CString ignored =
        TranslateBackDir(plain, localLength, m_strErrorIgnoreMarkerPath, m_ViewPathInfo.hConnection, 0);
    if (!ignored.IsEmpty()) {
        if (!isDir)
            ignored += L".file";
        // While this mark exists GetPathSyncState answers for the item from it and does not get as
        // far as the synchronizing marker or the view record.
        NorbDeleteFileByPath(m_ViewPathInfo.hConnection, ignored, TRUE, L"", nullptr);
    }
    if (m_bUseSpaceSaving && m_pMainDlg && m_pMainDlg->IsCloudFilesSupported())
        m_bSetConvertErrorIgnore = TRUE;
    // A folder whose removal was set aside, made again here since under another case (Box
    // removed, BOX made): this disk answers Box with BOX, so a scan of it would take the new
    // folder for the old one. The old one is gone here and its removal goes to the NAS, which
    // holds both; the new one is carried by its own reports.
    CString retried = path;
    CString onDisk;
    if (isDir && OwnNameSpeltOtherwise(plain, onDisk)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::RetrySyncErrorFile(%s) removed, made again as(%s)(%s)",
                  m_strNasRootPath, plain, onDisk);
        QueueHeldBackRemoval(plain, m_MonitoredPathInfo, TRUE);
    } else {
        // An item listed under a spelling its folders no longer have here (a folder above it
        // renamed in letter case alone since, New to NEW): this disk still finds it, the scan
        // of the listed path does not, and the item is scanned as it is spelt here, which is
        // the name the NAS is to have.
        CString spelt;
        // The disk's spelling is used only if it differs in letter case alone. Equal length
        // matters too, because the rest of the path is taken over by position below.
        if (TelvaUtils::CheckCaseDisMatch(plain, spelt) && spelt.GetLength() == plain.GetLength() &&
            spelt.CompareNoCase(plain) == 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::RetrySyncErrorFile(%s) listed as(%s), here as(%s)",
                      m_strNasRootPath, plain, spelt);
            // Puts back what WithoutTrailing cut: with path "D:\Box\New\", plain has 10
            // characters, and the spelling "D:\Box\NEW" plus the rest from position 10 gives
            // "D:\Box\NEW\".
            retried = spelt + path.Mid(plain.GetLength());
        }
        ScanBothSides(retried, isDir);
    }
    std::vector<CString>& list = isDir ? m_RetriedFolderList : m_RetriedFileList;
    // The scans are already queued at this point, so a path the list covers is still retried; it
    // is just not entered twice.
    if (TelvaUtils::IsPathUnderListItem(retried, &list, FALSE, FALSE, FALSE))
        return;
    Lock();
    list.push_back(retried);
    Unlock();
}

// ---------------------------------------------------------------------------------------
// The smart-delete centre's entries

BOOL CTelvaSession::GetSmartDeleteInfo(std::vector<SmartDeleteFileInfo>* pOut) {
    if (!pOut)
        return TRUE;
    // The walk starts at the place of the pair's own sync folder in the archive tree. If that
    // cannot be mapped, the root is empty and the collector returns at once, leaving the list as
    // it was.
    const CString local = WithoutTrailing(GetLocalSyncPath(), SeparatorOf(m_MonitoredPathInfo));
    const CString root = TranslateBackDir(local, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                                          m_strArchivePath, m_ViewPathInfo.hConnection, 0);
    GetSmartDeleteInfo_Internal(root, pOut);
    return TRUE;
}

// Appends the archived items below an archive folder to pOut and does not clear it, which lets the
// recursion gather all levels in one list. It reads the tree the way RestoreArchivedFolder does,
// so what is listed as one entry is also restored as one.
void CTelvaSession::GetSmartDeleteInfo_Internal(const CString& strPath,
                                                std::vector<SmartDeleteFileInfo>* pOut) {
    if (strPath.IsEmpty() || !pOut)
        return;
    const WCHAR viewSep = SeparatorOf(m_ViewPathInfo);
    const HANDLE view = m_ViewPathInfo.hConnection;
    const CString folder = WithTrailing(strPath, viewSep);
    const int archiveLength = m_strArchivePath.GetLength();
    const CString localRoot(m_MonitoredPathInfo.szPath);
    const HANDLE localConnection = m_MonitoredPathInfo.hConnection;
    // Fills in what files and folders have in common: the pair, the connection (0 without one) and
    // the local names. Times and size are left to the caller.
    auto blank = [&](BOOL isFolder, const CString& localPath) {
        SmartDeleteFileInfo entry;
        entry.unConnectionID = m_pConnection ? m_pConnection->GetConnectionID() : 0;
        entry.unFolderPairID = m_unFolderPairID;
        entry.bIsFolder = isFolder;
        entry.strLocalRootPath = GetLocalSyncPath();
        entry.strLocalPath = localPath;
        entry.strFileName = TelvaUtils::GetLeafName(localPath, SeparatorOf(m_MonitoredPathInfo));
        return entry;
    };
    // The view record (size and time) of an entry, false when it cannot be read.
    auto record = [&](const CString& path, BOOL isDir, NorbViewFileInfo* info, FILETIME* creation,
                      FILETIME* lastAccess, FILETIME* lastWrite) {
        HANDLE handle = nullptr;
        if (NorbOpenFile4(path, 2, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, view,
                          isDir, FALSE, L"", nullptr, &handle) != 0)
            return false;
        bool read = true;
        // The two calls report success in opposite ways: NorbGetViewFileInfo with a value other
        // than zero, NorbGetFileTime with zero. The first gives the size and time stored in the
        // record, the second the times of the entry file itself; a null argument leaves out what
        // the caller does not need.
        if (info)
            read = NorbGetViewFileInfo(handle, NORB_VIEW_TIME | NORB_VIEW_SIZE, nullptr, info) != FALSE;
        if (read && (creation || lastAccess || lastWrite))
            read = NorbGetFileTime(handle, creation, lastAccess, lastWrite, nullptr) == 0;
        NorbCloseFile(&handle);
        return read;
    };

    CString marker;
    marker.Format(L"%s%s%c%s", folder.GetString(), L".telva", viewSep, L".archivefolder");
    BOOL archivedWhole = FALSE;
    if (NorbIsPathPresent(view, 2, marker, FALSE, TRUE, L"", nullptr, &archivedWhole) == 0 && archivedWhole) {
        // The folder was archived as a whole: one entry, its contents are not walked.
        const CString plain = WithoutTrailing(folder, viewSep);
        SmartDeleteFileInfo entry =
            blank(TRUE, TranslateBackDir(plain, archiveLength, localRoot, localConnection, 0));
        auto info = std::make_unique<NorbViewFileInfo>();
        // The modification time has three sources in turn: the marker's record, the write time of
        // the view's folder, and, if both leave it at zero, the write time of the archive folder.
        if (record(marker, FALSE, info.get(), nullptr, nullptr, nullptr)) {
            entry.ftModifiedTime = info->ftLastWriteTime;
        } else {
            const CString viewFolder =
                TranslateBackDir(plain, archiveLength, CString(m_ViewPathInfo.szConnectPath), view, 0);
            if (!viewFolder.IsEmpty())
                record(viewFolder, TRUE, nullptr, nullptr, nullptr, &entry.ftModifiedTime);
        }
        FILETIME created{}, written{};
        // The deletion time comes from the archive folder itself, so a folder whose times cannot
        // be read is not listed at all.
        if (!record(plain, TRUE, nullptr, &created, nullptr, &written))
            return;
        if (!entry.ftModifiedTime.dwLowDateTime && !entry.ftModifiedTime.dwHighDateTime)
            entry.ftModifiedTime = written;
        // The creation time of the folder in the archive tree stands for the time of deletion.
        // Files use the last access time of their entry instead, so the two cases cannot share one
        // call.
        entry.ftDeletedTime = created;
        pOut->push_back(std::move(entry));
        return;
    }

    auto info = std::make_unique<NorbViewFileInfo>();
    for (const auto& [itemPath, isFolder] : ListArchiveFolder(view, folder, viewSep)) {
        if (isFolder) {
            if (TelvaUtils::GetLeafName(itemPath, viewSep) != L".telva")
                GetSmartDeleteInfo_Internal(itemPath, pOut);
            continue;
        }
        const CString local =
            WithoutFileSuffix(TranslateBackDir(itemPath, archiveLength, localRoot, localConnection, 0));
        BOOL localPresent = FALSE;
        if (local.IsEmpty() ||
            (NorbIsPathPresent(localConnection, 2, local, FALSE, TRUE, L"", nullptr, &localPresent) == 0 &&
             localPresent))
            continue; // back on the device: no longer held by smart delete
        *info = NorbViewFileInfo{};
        // The size and modification time shown for a file exist only in its record, so an entry
        // whose record cannot be read is left out.
        if (!record(itemPath, FALSE, info.get(), nullptr, nullptr, nullptr))
            continue;
        SmartDeleteFileInfo entry = blank(FALSE, local);
        entry.ftModifiedTime = info->ftLastWriteTime;
        entry.n64FileSize = info->llFileSize;
        // The result is not tested: if this read fails the file is still listed, with the deletion
        // time it had from blank.
        record(itemPath, FALSE, nullptr, nullptr, &entry.ftDeletedTime, nullptr);
        pOut->push_back(std::move(entry));
    }
}
