// The view tree of a pair and its status trees. The view mirrors the local folder (a
// folder for each folder, a ".file" record for each file); the status trees under the
// view's ".telva" folder mark paths as synchronizing, failed, failed but ignored, archived
// or resumable, each again as a mirror. Overlays, the tray state and, in space-saving mode,
// the placeholders' cloud-file marks follow these marks.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "ShellPaths.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "CloudFileApi.h"
#include "Norb.h"
#include "VCloudFileBinder.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

using namespace sessionpath;

namespace {

constexpr DWORD kReadWrite = 0xC0000000;
constexpr DWORD kShareAll = 7;
// The empty record of a folder's error-ignore marker: its error code and origin.
constexpr DWORD kErrorMarkFields = NORB_VIEW_ERROR_CODE | NORB_VIEW_ERROR_ORIGIN;

// The Win32 code inside a cloud-files result (0 for success).
int CodeOf(HRESULT hr) {
    return hr == S_OK ? 0 : static_cast<int>(static_cast<DWORD>(hr) & 0xFFFF);
}

void EnsurePlaceholder(const CString& local, BOOL isDir) {
    if (!TelvaUtils::GetPlaceholderState(nullptr, nullptr, local))
        TelvaUtils::ConvertToCloudFile(isDir, VCF_PIN_STATE_UNSPECIFIED, local);
}

// Paths of 260 characters or more reach the file system only in their long form.
CString EngineForm(const CString& path) {
    return path.GetLength() >= MAX_PATH ? TelvaUtils::GetLongPathForm(path) : path;
}

CString WithoutFileSuffix(const CString& path, BOOL isDir) {
    if (!isDir && EndsWithNoCase(path, L".file"))
        return path.Left(path.GetLength() - 5);
    return path;
}

} // namespace

CString CTelvaSession::MapLocalToView(const CString& localPath, BOOL isDir) {
    const WCHAR local = SeparatorOf(m_MonitoredPathInfo);
    const CString path = WithoutTrailing(localPath, local);
    if (path.IsEmpty() || !m_ViewPathInfo.szConnectPath[0])
        return CString();
    CString view = TranslateBackDir(path, static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath)),
                                    CString(m_ViewPathInfo.szConnectPath), m_ViewPathInfo.hConnection, 0);
    if (view.IsEmpty())
        return view;
    view = WithoutTrailing(view, SeparatorOf(m_ViewPathInfo));
    if (!isDir)
        view += L".file";
    return view;
}

BOOL CTelvaSession::UpdateView(SyncPathInfo* view, LPCWSTR path, const CString& statusRoot, int code,
                               BOOL isDir, BOOL walkParents, const NorbViewFileInfo* info, DWORD infoKind,
                               BOOL noLocalPath, int folderMarkKind, BOOL forceFolderMark) {
    return ChangeStatusMark(view, path, statusRoot, code, isDir, walkParents, info, infoKind, noLocalPath,
                            folderMarkKind, forceFolderMark, TRUE);
}

BOOL CTelvaSession::ChangeStatusMark(SyncPathInfo* view, LPCWSTR path, const CString& statusRoot, int code,
                                     BOOL isDir, BOOL walkParents, const NorbViewFileInfo* info,
                                     DWORD infoKind, BOOL noLocalPath, int folderMarkKind,
                                     BOOL forceFolderMark, BOOL cleanUpFolders) {
    if (!view || !path || !path[0] || statusRoot.IsEmpty())
        return FALSE;
    if (code != FILE_ACTION_ADDED && code != FILE_ACTION_REMOVED)
        return FALSE;
    const WCHAR sep = SeparatorOf(*view);
    const HANDLE connection = view->hConnection;
    const BOOL spaceSaving = m_bUseSpaceSaving && m_bSyncRootConnected;
    StatusTreeKind kind = StatusTreeKind::Other;
    if (statusRoot.CompareNoCase(m_strSynchronizingMarkerPath) == 0)
        kind = StatusTreeKind::Synchronizing;
    else if (statusRoot.CompareNoCase(m_strErrorMarkerPath) == 0 ||
             statusRoot.CompareNoCase(m_strErrorIgnoreMarkerPath) == 0)
        kind = StatusTreeKind::Error;
    const bool errorIgnoreTree = statusRoot.CompareNoCase(m_strErrorIgnoreMarkerPath) == 0;

    CString target = TranslateBackDir(CString(path), static_cast<int>(wcslen(view->szConnectPath)),
                                      statusRoot, connection, 0);
    if (target.IsEmpty())
        return FALSE;
    const CString plainTarget = WithoutTrailing(target, sep);
    target = EngineForm(plainTarget);

    CString local;
    if (!noLocalPath && spaceSaving && kind != StatusTreeKind::Other)
        local = WithoutFileSuffix(
            TranslateBackDir(CString(path), static_cast<int>(wcslen(view->szConnectPath)),
                             CString(m_MonitoredPathInfo.szConnectPath), m_MonitoredPathInfo.hConnection, 0),
            isDir);

    BOOL changed = FALSE;
    if (code == FILE_ACTION_REMOVED) {
        CString doomed = target;
        // The status trees ignore case as this disk does: the mark of a folder set aside (Box)
        // answers to another folder made since under another case (BOX), which the NAS holds
        // beside it. That one's changes leave the mark to the folder it is of.
        CString markSpelt;
        if (errorIgnoreTree && isDir && OwnNameSpeltOtherwise(plainTarget, markSpelt))
            return FALSE;
        if (errorIgnoreTree && isDir) {
            // An ignored folder that still exists on both sides keeps its ignored entries
            // below it: only the folder's own mark goes.
            const CString localFolder = TranslateBackDir(
                CString(path), static_cast<int>(wcslen(view->szConnectPath)),
                CString(m_MonitoredPathInfo.szConnectPath), m_MonitoredPathInfo.hConnection, 0);
            BOOL localPresent = FALSE;
            BOOL cachePresent = FALSE;
            NorbIsPathPresent(m_MonitoredPathInfo.hConnection, 2, localFolder, TRUE, FALSE, L"", nullptr,
                              &localPresent);
            if (m_bUseDestCache) {
                const CString cacheFolder = TranslateBackDir(
                    CString(path), static_cast<int>(wcslen(view->szConnectPath)),
                    CString(m_DestCachePathInfo.szConnectPath), m_DestCachePathInfo.hConnection, 0);
                NorbIsPathPresent(m_DestCachePathInfo.hConnection, 2, cacheFolder, TRUE, FALSE, L"", nullptr,
                                  &cachePresent);
            }
            if (localPresent || cachePresent)
                doomed = JoinPath(target, sep, L".telva");
        }
        (void)walkParents; // the clean-up below always climbs to the tree's root
        // A mark that was not there emptied no folder: most removals ask after marks that
        // were never made (the error and ignore marks of a file that went over), and the
        // climb would look at every folder above it for nothing. The folders of a mark whose
        // making failed may have been made before the failure: those are still looked at.
        bool retryFolders = false;
        if (cleanUpFolders && kind == StatusTreeKind::Synchronizing) {
            Lock();
            retryFolders = m_mapSynchronizingAddFailed.count(std::wstring(plainTarget.GetString())) != 0;
            Unlock();
        }
        const std::vector<KeptRetryMark> kept = kind == StatusTreeKind::Synchronizing && isDir
                                                    ? RetryMarksBelow(plainTarget)
                                                    : std::vector<KeptRetryMark>();
        std::vector<CString> removed;
        {
            std::lock_guard tree(StatusTreeLock(statusRoot));
            const int deleted = NorbDeleteFileByPath(connection, doomed, TRUE, L"", nullptr);
            changed = deleted == 0;
            if (cleanUpFolders && (!IsNotFound(deleted) || retryFolders))
                removed = RemoveEmptyStatusFolders(ParentOf(plainTarget, sep), statusRoot);
        }
        FollowRemovedStatusFolders(removed, statusRoot, kind, spaceSaving);
        RestoreRetryMarks(kept);
        if (!local.IsEmpty()) {
            if (kind == StatusTreeKind::Synchronizing) {
                const int result = CodeOf(vcf::SetInSyncStateByPath(local, 1));
                if (result != 0 && !IsNotFound(result)) {
                    EnsurePlaceholder(local, isDir);
                    Lock();
                    if (std::find(m_NotInSyncFiles.begin(), m_NotInSyncFiles.end(), local) ==
                        m_NotInSyncFiles.end())
                        m_NotInSyncFiles.push_back(local);
                    Unlock();
                }
            } else {
                vcf::RemoveErrorStatus(local, static_cast<DWORD>(m_hSyncRootConnection));
            }
        }
        if (kind == StatusTreeKind::Synchronizing) {
            Lock();
            const auto failed = m_mapSynchronizingAddFailed.find(std::wstring(plainTarget.GetString()));
            if (failed != m_mapSynchronizingAddFailed.end() && (failed->second != 0) == (isDir != 0))
                m_mapSynchronizingAddFailed.erase(failed);
            Unlock();
        }
        if (kind == StatusTreeKind::Error && m_pMainDlg)
            m_pMainDlg->StartMainPageRefreshTimer();
        return changed;
    }

    // Adding a mark.
    HANDLE entry = nullptr;
    BOOL existed = FALSE;
    if (kind == StatusTreeKind::Error || folderMarkKind == 5)
        NorbIsPathPresent(connection, 2, target, isDir, FALSE, L"", nullptr, &existed);
    int result = 0;
    // The folders the mark is made in stay until the mark is there: a climb of this tree
    // waits meanwhile, and one under way ends first.
    std::unique_lock tree(StatusTreeLock(statusRoot));
    if (info) {
        HANDLE parent = nullptr;
        if (NorbOpenFile4(ParentOf(target, sep), 2, 0, kShareAll, OPEN_ALWAYS, 0, connection, TRUE, FALSE,
                          L"", nullptr, &parent) == 0)
            NorbCloseFile(&parent);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::UpdateView FILE_ACTION_ADDED(ViewPath=%s)(IsDir=%d)",
                  GetSessionName(), target, isDir);
        // A folder's mark holds no record of its own: made anew it would drop the marks below
        // it (a folder removal refused after its files were, each with its error), and the
        // sync-error centre would have nothing to show of them.
        result = NorbOpenFile4(target, 2, kReadWrite, kShareAll, isDir ? OPEN_ALWAYS : CREATE_ALWAYS, 0,
                               connection, isDir, FALSE, L"", nullptr, &entry);
        if (result == 0 && !isDir)
            NorbSetViewFileInfo(info, entry, infoKind);
    } else {
        // A file's syncing mark holds its failures in a row, which a failed file's retry marks
        // again as it is queued: made anew, the mark would lose them, and a file that fails
        // at its first try (held by another program, refused by the NAS) would be tried again
        // at once without end, never given up nor left to the retry's waits. Its count starts
        // again when the file changes, and the mark goes once the file is through. A folder's
        // mark made anew would drop the records of every mark below it, those of its files
        // that wait for their retry too: it is kept as well (it holds no record of its own).
        const DWORD disposition = kind == StatusTreeKind::Synchronizing ? OPEN_ALWAYS : CREATE_ALWAYS;
        result = NorbOpenFile4(target, 2, kReadWrite, kShareAll, disposition, 0, connection, isDir, FALSE,
                               L"", nullptr, &entry);
        if (result == ERROR_PATH_NOT_FOUND) {
            TelvaUtils::CreateFolder(ParentOf(target, sep), FALSE, nullptr);
            result = NorbOpenFile4(target, 2, kReadWrite, kShareAll, disposition, 0, connection, isDir, FALSE,
                                   L"", nullptr, &entry);
        }
    }
    NorbCloseFile(&entry);
    changed = result == 0;
    // A folder the user chose to ignore whole carries the mark of it inside its mirror,
    // made while the tree is still held. So does a folder set aside after its failure (a
    // removal the NAS refused, a rename this disk refused): its mark holds the error, and the
    // sync-error centre lists it with its reason and sends it back whole.
    const bool setAside = errorIgnoreTree && isDir && info && result == 0;
    const bool ignoredFolder = (folderMarkKind == 5 && isDir && (forceFolderMark || !existed)) || setAside;
    const CString markerFolder = ignoredFolder ? JoinPath(target, sep, L".telva") : CString();
    const CString marker = ignoredFolder ? JoinPath(markerFolder, sep, L".errorignorefolder") : CString();
    int markerOpened = 0, markerWritten = 0;
    if (ignoredFolder) {
        HANDLE folderHandle = nullptr;
        if (NorbOpenFile4(markerFolder, 2, 0, kShareAll, OPEN_ALWAYS, 0, connection, TRUE, FALSE, L"",
                          nullptr, &folderHandle) == 0)
            NorbCloseFile(&folderHandle);
        HANDLE markerFile = nullptr;
        markerOpened = NorbOpenFile4(marker, 2, 0x40000000, kShareAll, CREATE_ALWAYS, 0, connection, FALSE,
                                     FALSE, L"", nullptr, &markerFile);
        if (markerOpened == 0) {
            auto empty = std::make_unique<NorbViewFileInfo>();
            markerWritten = setAside ? NorbSetViewFileInfo(info, markerFile, infoKind)
                                     : NorbSetViewFileInfo(empty.get(), markerFile, kErrorMarkFields);
            NorbCloseFile(&markerFile);
        }
    }
    tree.unlock();
    if (!info && result == 0 && kind == StatusTreeKind::Error && !isDir && !existed && m_pMainDlg)
        m_pMainDlg->StartMainPageRefreshTimer();

    if (!changed && kind == StatusTreeKind::Synchronizing) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession(%s)::UpdateView FILE_ACTION_ADDED Failed(ViewPath=%s)(IsDir=%d)",
                  GetSessionName(), target, isDir);
        Lock();
        m_mapSynchronizingAddFailed.emplace(std::wstring(plainTarget.GetString()), isDir);
        Unlock();
    }

    if (!local.IsEmpty()) {
        if (kind == StatusTreeKind::Synchronizing) {
            const CString mark = isDir ? WithTrailing(local, L'\\') : local;
            if (CodeOf(vcf::SetInSyncStateByPath(mark, 0)) == 376) {
                EnsurePlaceholder(local, isDir);
                vcf::SetInSyncStateByPath(mark, 0);
            }
        } else {
            // The error shows on the placeholder and on every folder above it.
            const CString root = WithoutTrailing(CString(m_MonitoredPathInfo.szConnectPath), L'\\');
            Lock();
            for (CString item = local; IsAtOrBelow(item, root, L'\\') && item.GetLength() > root.GetLength();
                 item = ParentOf(item, L'\\')) {
                EnsurePlaceholder(item, item != local || isDir);
                vcf::SetErrorStatus(item, L"Error", FALSE);
            }
            Unlock();
        }
    }

    if (ignoredFolder) {
        if (markerOpened != 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::UpdateView NorbOpenFile4 failed(%s)(%d)(%d)",
                      GetSessionName(), marker, markerOpened, isDir);
        else if (markerWritten != 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::UpdateViewNorbSetViewFileInfo failed(%s)(%d)(%d)",
                      GetSessionName(), marker, markerWritten, isDir);
        if (m_pMainDlg)
            m_pMainDlg->RefreshMainPageForConnection(m_pConnection ? m_pConnection->GetConnectionID() : 0, 0);
    }

    if (changed)
        NoteNewMark();
    return changed;
}

void CTelvaSession::NoteNewMark() {
    // A new mark can turn an idle pair busy; a pair already busy only changes its text
    // when it showed another state of work (scanning).
    const DWORD tray = m_dwTrayIconType;
    bool otherWork = false;
    if (tray == 1) {
        // The shown text is compared where it is kept rather than copied out for each mark.
        const CString synchronizing = TelvaLoadString(IDS_STATUS_SYNCHRONIZE);
        Lock();
        otherWork = m_strStatusText != synchronizing;
        Unlock();
    }
    if (tray == 3 || otherWork)
        UpdateStatus(TRUE);
}

void CTelvaSession::ClearFileMarkInMarkedFolder(const CString& viewPath) {
    const CString& root = m_strSynchronizingMarkerPath;
    const CString parent = ParentOf(viewPath, SeparatorOf(m_ViewPathInfo));
    const auto marked = [&](const CString& folder) {
        const CString entry = TranslateBackDir(folder, static_cast<int>(wcslen(m_ViewPathInfo.szConnectPath)),
                                               root, m_ViewPathInfo.hConnection, 0);
        BOOL present = FALSE;
        return !entry.IsEmpty() &&
               NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, EngineForm(entry), TRUE, FALSE, L"", nullptr,
                                 &present) == 0 &&
               present;
    };
    // The folder is to show as synchronising once its file's mark is gone. Done step by step,
    // the removal clears away the folder's mark when that emptied it, with every emptied
    // folder above, and the folder's mark (with those above) is then made anew, for every
    // file of a folder's job. When the folder's mark is there already, leaving it (and
    // what holds it) in place ends in the same marks, and every state a reader of the marks
    // can meet on the way (the shell's overlays, from another process) is one the steps show
    // too: only the folder's moment without its mark is left out. The status is refreshed
    // as the mark's making would have. Placeholders in space-saving mode also take marks
    // from each of those steps: there the steps are taken as they are.
    if (!parent.IsEmpty() && !(m_bUseSpaceSaving && m_bSyncRootConnected) && marked(parent)) {
        ChangeStatusMark(&m_ViewPathInfo, viewPath, root, FILE_ACTION_REMOVED, FALSE, FALSE, nullptr, 0,
                         FALSE, 0, FALSE, FALSE);
        NoteNewMark();
        return;
    }
    UpdateView(&m_ViewPathInfo, viewPath, root, FILE_ACTION_REMOVED, FALSE);
    if (!parent.IsEmpty() && !marked(parent))
        UpdateView(&m_ViewPathInfo, parent, root, FILE_ACTION_ADDED, TRUE);
}

std::mutex& CTelvaSession::StatusTreeLock(const CString& statusRoot) {
    CString key = WithoutTrailing(statusRoot, SeparatorOf(m_ViewPathInfo));
    key.MakeUpper();
    std::lock_guard guard(m_StatusTreeLocksLock);
    std::unique_ptr<std::mutex>& lock = m_StatusTreeLocks[std::wstring(key.GetString())];
    if (!lock)
        lock = std::make_unique<std::mutex>();
    return *lock;
}

std::vector<CString> CTelvaSession::RemoveEmptyStatusFolders(const CString& folder,
                                                             const CString& statusRoot) {
    const WCHAR sep = SeparatorOf(m_ViewPathInfo);
    const HANDLE connection = m_ViewPathInfo.hConnection;
    const CString root = WithoutTrailing(statusRoot, sep);
    std::vector<CString> removed;
    // The listing only tells whether a folder holds anything; the record is large, and
    // making it anew (cleared) for every removed mark cost more than the look itself, so each
    // thread keeps one.
    static thread_local std::unique_ptr<NorbFileInfo> listing;
    if (!listing)
        listing.reset(new NorbFileInfo);
    CString plain = WithoutTrailing(folder, sep);
    if (plain.Left(4) == L"\\\\?\\")
        plain = plain.Mid(4);
    for (; !m_bExit && plain.GetLength() > root.GetLength() && IsAtOrBelow(plain, root, sep);
         plain = ParentOf(plain, sep)) {
        const CString current = EngineForm(plain);
        // While many files are under way their marks share a folder: a folder that is seen
        // to hold anything on disk stops the climb before the engine is asked about it, and
        // before the look below, which lists the whole folder to find its first entry. A
        // folder this cannot see is asked and looked at as always.
        const DWORD attributes = GetFileAttributesW(current);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !PathIsDirectoryEmptyW(current))
            break;
        BOOL isDirectory = FALSE;
        if (NorbIsPathDirectory(connection, 2, current, FALSE, L"", nullptr, &isDirectory) != 0)
            continue; // already gone: its parent may be empty now
        if (!isDirectory)
            break;
        HANDLE handle = nullptr;
        if (NorbOpenFile4(current, 2, kReadWrite, kShareAll, OPEN_EXISTING, 0, connection, TRUE, FALSE, L"",
                          nullptr, &handle) != 0)
            break;
        const int found = NorbFindFirstFile(handle, 0, L"*", 0, 0, nullptr, listing.get());
        NorbFindClose(handle);
        NorbCloseFile(&handle);
        if (found != ERROR_NO_MORE_FILES)
            break; // it holds something (or could not be read): the folders above stay too
        if (NorbDeleteFileByPath(connection, current, TRUE, L"", nullptr) != 0)
            break;
        removed.push_back(plain);
    }
    return removed;
}

void CTelvaSession::FollowRemovedStatusFolders(const std::vector<CString>& removed, const CString& statusRoot,
                                               StatusTreeKind kind, BOOL spaceSavingMarks) {
    const CString root = WithoutTrailing(statusRoot, SeparatorOf(m_ViewPathInfo));
    for (const CString& plain : removed) {
        if (spaceSavingMarks && kind != StatusTreeKind::Other) {
            const CString local =
                TranslateBackDir(plain, root.GetLength(), CString(m_MonitoredPathInfo.szConnectPath),
                                 m_MonitoredPathInfo.hConnection, 0);
            if (kind == StatusTreeKind::Synchronizing)
                vcf::SetInSyncStateByPath(WithTrailing(local, L'\\'), 1);
            else
                vcf::RemoveErrorStatus(local, static_cast<DWORD>(m_hSyncRootConnection));
        }
        if (kind == StatusTreeKind::Synchronizing) {
            Lock();
            const auto failed = m_mapSynchronizingAddFailed.find(std::wstring(plain.GetString()));
            if (failed != m_mapSynchronizingAddFailed.end() && failed->second)
                m_mapSynchronizingAddFailed.erase(failed);
            Unlock();
        }
    }
}

void CTelvaSession::RefreshOverlayIcon(int flag, const CString& localPath) {
    if (localPath.IsEmpty() || !m_pMainDlg)
        return;
    const CString synchronizing =
        TranslateBackDir(localPath, static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath)),
                         m_strSynchronizingMarkerPath, m_ViewPathInfo.hConnection, 0);
    m_pMainDlg->RequestOverlayRefresh(localPath, synchronizing, CString(m_MonitoredPathInfo.szConnectPath),
                                      flag, m_pConnection ? m_pConnection->GetConnectionID() : 0,
                                      m_unFolderPairID);
}

void CTelvaSession::MapToPeerPath(const CString& path, int flag, SyncPathInfo* limit) {
    if (limit) {
        const CString bound = WithoutTrailing(CString(limit->szPath), SeparatorOf(*limit));
        if (!PrefixNoCase(path, bound) || path.GetLength() <= bound.GetLength())
            flag = 0;
    }
    const WCHAR localSep = SeparatorOf(m_MonitoredPathInfo);
    CString local;
    const CString localRoot(m_MonitoredPathInfo.szConnectPath);
    const CString nasRoot(m_DestPathInfo.szConnectPath);
    if (IsAtOrBelow(path, localRoot, localSep)) {
        local = path;
    } else if (IsAtOrBelow(path, nasRoot, SeparatorOf(m_DestPathInfo))) {
        local = TranslateBackDir(path, nasRoot.GetLength(), localRoot, m_MonitoredPathInfo.hConnection, 0);
    } else {
        for (const SyncPathInfo* cache : {&m_DestCachePathInfo, &m_TmpDestCachePathInfo}) {
            const CString cacheRoot(cache->szConnectPath);
            if (!m_bUseDestCache || !IsAtOrBelow(path, cacheRoot, SeparatorOf(*cache)))
                continue;
            CString rest = path.Mid(WithoutTrailing(cacheRoot, SeparatorOf(*cache)).GetLength());
            rest.Replace(L'/', L'\\');
            while (!rest.IsEmpty() && rest[0] == L'\\')
                rest.Delete(0);
            local = rest.IsEmpty() ? localRoot : JoinPath(localRoot, localSep, rest);
            if (local.GetLength() > 4096)
                local.Empty();
            break;
        }
    }
    if (!local.IsEmpty())
        RefreshOverlayIcon(flag, local);
}

BOOL CTelvaSession::MarkErrorIgnorePath(const CString& viewPath, int errorKind, int mode, BOOL isDir) {
    if (viewPath.IsEmpty())
        return FALSE;
    const bool checkPresence =
        (mode == 2 && errorKind == 2) || (mode == 1 && (errorKind == 2 || errorKind == 4));
    if (!checkPresence && mode != 1)
        return FALSE;
    if (checkPresence) {
        const CString path = WithoutFileSuffix(viewPath, isDir);
        const int viewRoot = static_cast<int>(wcslen(m_ViewPathInfo.szConnectPath));
        const CString local = TranslateBackDir(path, viewRoot, CString(m_MonitoredPathInfo.szConnectPath),
                                               m_MonitoredPathInfo.hConnection, 0);
        const CString nas = TranslateBackDir(path, viewRoot, CString(m_DestPathInfo.szConnectPath),
                                             m_DestPathInfo.hConnection, 0);
        BOOL localPresent = FALSE;
        BOOL nasPresent = FALSE;
        NorbIsPathPresent(m_MonitoredPathInfo.hConnection, 2, local, isDir, FALSE, L"", &m_bExit,
                          &localPresent);
        if (!localPresent)
            NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nas, isDir, FALSE,
                              m_strSlaveID, &m_bExit, &nasPresent);
        if (!localPresent && !nasPresent) {
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, viewPath, TRUE, L"", nullptr);
            mode = 2;
        } else {
            mode = 1;
        }
    }
    UpdateView(&m_ViewPathInfo, viewPath, m_strErrorIgnoreMarkerPath, mode, isDir, TRUE, nullptr, 0, FALSE,
               mode == 1 ? 5 : 0, TRUE);
    return TRUE;
}

BOOL CTelvaSession::IsNotSyncFolder(const CString& path, BOOL isDir, SyncPathInfo* tree) {
    if (!isDir || !tree)
        return FALSE;
    const WCHAR sep = SeparatorOf(*tree);
    const CString full = WithTrailing(path, sep);
    CString rest;
    for (const CString& root : {m_strLocalRootPath, m_strNasRootPath}) {
        const CString base = WithTrailing(root, sep);
        const int at = base.IsEmpty() ? -1 : full.Find(base);
        if (at >= 0) {
            rest = full.Mid(at + base.GetLength());
            break;
        }
    }
    if (rest.IsEmpty())
        return FALSE;
    const int cut = rest.Find(sep);
    const CString first = cut < 0 ? rest : rest.Left(cut);
    // A pair's edit replaces the list while this runs: it is read under the lock.
    BOOL deselected = FALSE;
    Lock();
    for (const CString& entry : m_SelectiveSyncFolders) {
        CString name = entry;
        name.Replace(L'\\', L'/');
        while (!name.IsEmpty() && name[0] == L'/')
            name.Delete(0);
        if (first.CompareNoCase(WithoutTrailing(name, L'/')) == 0) {
            deselected = TRUE;
            break;
        }
    }
    Unlock();
    return deselected;
}

UINT CTelvaSession::GetPendingPostProcessCount() {
    // The list changes under the session mutex on the jobs' threads.
    Lock();
    UINT count = static_cast<UINT>(m_PostProcessSpecialCharPathList.size());
    Unlock();
    if (m_pPostProcessFileTable) {
        const int rows = m_pPostProcessFileTable->GetRecordNumber();
        if (rows > 0)
            count += static_cast<UINT>(rows);
    }
    return count;
}
