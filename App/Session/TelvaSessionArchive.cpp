// The smart-delete archive: with smart delete a local deletion is not carried to the NAS
// but recorded in the ".archive" tree of the view, a copy of the file's view record with
// the NAS size and time, or for a folder a ".telva\.archivefolder" marker in its mirror.
// While a path is archived it is not downloaded again; an entry whose NAS file has
// changed since is stale, and the path syncs normally again.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>

using namespace sessionpath;

namespace {

// The value is FILE_SHARE_READ, FILE_SHARE_WRITE and FILE_SHARE_DELETE together (1 + 2 + 4).
// IsArchiveFilter deletes a stale entry while its own handle on that entry is still open, which
// needs the delete share.
constexpr DWORD kShareAll = 7;
constexpr DWORD kSizeAndTime = NORB_VIEW_TIME | NORB_VIEW_SIZE;

// The connection is asked first, then the symbol kept in the record, then a backslash is taken.
// The call's result is not looked at: the zeroed buffer still begins with 0 if nothing was written
// to it, and that leads on to the next source.
WCHAR TreeSeparator(const SyncPathInfo* tree) {
    WCHAR symbol[2] = {};
    NorbGetConnectionPathSymbol(tree->hConnection, 2, symbol);
    if (symbol[0])
        return symbol[0];
    return tree->wPathSymbol ? tree->wPathSymbol : L'\\';
}

// The folder holds nothing but its ".telva" folder (an error reading it counts as not).
bool HoldsOnlyMarkerFolder(HANDLE connection, const CString& folder) {
    HANDLE handle = nullptr;
    if (NorbOpenFile4(folder, 2, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0, connection, TRUE,
                      FALSE, L"", nullptr, &handle) != 0)
        return false;
    auto entry = std::make_unique<NorbFileInfo>();
    bool onlyMarker = true;
    int code = NorbFindFirstFile(handle, NORB_INFO_NAME, L"*", 0, 0, nullptr, entry.get());
    // The guard ends a listing that does not come to its end by itself. The code is then still 0,
    // so the function answers false.
    for (int guard = 0; code == 0 && onlyMarker && guard < 1000000; ++guard) {
        if (_wcsicmp(entry->szName, L".telva") != 0)
            onlyMarker = false;
        code = NorbFindNextFile(handle, NORB_INFO_NAME, 0, 0, nullptr, entry.get());
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    // ERROR_NO_MORE_FILES proves that the listing was read to its end. After another error the
    // folder may hold more than was seen, and FindArchiveFile would delete archived entries
    // together with it.
    return onlyMarker && code == ERROR_NO_MORE_FILES;
}

} // namespace

// Puts the part of a path below its root under m_strArchivePath. A file "docs\a.txt" gets
// "docs\a.txt.file" there, a folder "docs" gets "docs\.telva\.archivefolder". An empty result
// means that the path could not be placed, and the callers stop on it.
CString CTelvaSession::ArchiveEntryOf(const CString& path, WCHAR separator, BOOL folderMarker) {
    const WCHAR viewSep = m_ViewPathInfo.wPathSymbol ? m_ViewPathInfo.wPathSymbol : L'\\';
    // Asked for every entry a scan meets: the path is cut only where it ends with its
    // separator, and the entry is written in place.
    int kind = 0;
    const CString root = GetPathRoot(path, &kind);
    CString entry;
    if (root.IsEmpty()) {
        entry = path;
    } else {
        const bool trailing = !path.IsEmpty() && path[path.GetLength() - 1] == separator;
        CString cut;
        // Both branches are lvalues, so source refers to path itself or to cut, and nothing is
        // copied in the usual case. The variable cut is declared outside because source goes on
        // referring to it.
        const CString& source = trailing ? (cut = WithoutTrailing(path, separator)) : path;
        entry =
            TranslateBackDir(source, root.GetLength() - 1, m_strArchivePath, m_ViewPathInfo.hConnection, 0);
    }
    if (entry.IsEmpty())
        return entry;
    // With the separator left on, the suffix would name a new item below the path: "docs\a\" would
    // become "docs\a\.file".
    if (entry[entry.GetLength() - 1] == viewSep)
        entry.Delete(entry.GetLength() - 1);
    if (folderMarker)
        return JoinPath(JoinPath(entry, viewSep, L".telva"), viewSep, L".archivefolder");
    entry += L".file";
    return entry;
}

BOOL CTelvaSession::AddArchivePath(const CString& viewPath, BOOL isDir) {
    const WCHAR sep = m_ViewPathInfo.wPathSymbol ? m_ViewPathInfo.wPathSymbol : L'\\';
    if (viewPath.IsEmpty() || m_strArchivePath.IsEmpty())
        return FALSE;
    if (isDir) {
        const CString marker =
            JoinPath(JoinPath(WithoutTrailing(viewPath, sep), sep, L".telva"), sep, L".archivefolder");
        return UpdateView(&m_ViewPathInfo, marker, m_strArchivePath, FILE_ACTION_ADDED, FALSE);
    }
    const HANDLE connection = m_ViewPathInfo.hConnection;
    const CString target = TranslateBackDir(viewPath, static_cast<int>(wcslen(m_ViewPathInfo.szConnectPath)),
                                            m_strArchivePath, connection, 0);
    if (target.IsEmpty())
        return FALSE;
    int result = NorbCopyFile(viewPath, target, connection, m_ViewPathInfo.nPathType, 0, L"", nullptr);
    // The copy fails this way when the mirror folder does not stand yet. Opening the parent with
    // OPEN_ALWAYS creates it, and the copy is tried once more; the result of that second try
    // decides.
    if (result == ERROR_PATH_NOT_FOUND) {
        HANDLE parent = nullptr;
        if (NorbOpenFile(ParentOf(target, sep), 2, 0, kShareAll, OPEN_ALWAYS, 0, connection, TRUE, FALSE, L"",
                         nullptr, &parent) == 0)
            NorbCloseFile(&parent);
        result = NorbCopyFile(viewPath, target, connection, m_ViewPathInfo.nPathType, 0, L"", nullptr);
    }
    if (result == 0)
        return TRUE;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::AddArchivePath(%s) NorbCopyFile Failed(%s)(%s)(%d)",
              GetSessionName(), viewPath, target, result);
    return FALSE;
}

// On FALSE the caller gets a null handle and an untouched archivePath. On TRUE without remove the
// caller owns the handle in *file and must close it. With remove, TRUE tells that the entry was
// found; the results of the deletions are not reported.
BOOL CTelvaSession::FindArchiveFile(const CString& path, SyncPathInfo* tree, BOOL folderMarker, BOOL remove,
                                    CString* archivePath, HANDLE* file) {
    if (file)
        *file = nullptr;
    if (!tree || path.IsEmpty())
        return FALSE;
    const CString entry = ArchiveEntryOf(path, TreeSeparator(tree), folderMarker);
    if (entry.IsEmpty())
        return FALSE;
    const HANDLE connection = m_ViewPathInfo.hConnection;
    HANDLE handle = nullptr;
    if (NorbOpenFile(entry, 2, GENERIC_READ, kShareAll, OPEN_EXISTING, 0, connection, FALSE, FALSE, L"",
                     nullptr, &handle) != 0)
        return FALSE;
    if (archivePath)
        *archivePath = entry;
    if (!remove) {
        if (file)
            *file = handle;
        else
            NorbCloseFile(&handle);
        return TRUE;
    }
    NorbCloseFile(&handle);
    NorbDeleteFileByPath(connection, entry, TRUE, L"", nullptr);
    if (folderMarker) {
        // The folder's mirror goes with its marker when nothing else below it is archived.
        const WCHAR sep = m_ViewPathInfo.wPathSymbol ? m_ViewPathInfo.wPathSymbol : L'\\';
        // Two steps up from the marker: "docs\.telva\.archivefolder" gives "docs\.telva", then
        // "docs".
        const CString mirror = ParentOf(ParentOf(entry, sep), sep);
        if (HoldsOnlyMarkerFolder(connection, mirror))
            NorbDeleteFileByPath(connection, mirror, TRUE, L"", nullptr);
    }
    return TRUE;
}

// The first turn looks for the entry of the path itself, each later turn for the marker of the
// folder above. A folder marker filters without a comparison, while a file entry is first compared
// with the item as it stands now.
BOOL CTelvaSession::IsArchiveFilter(const CString& path, SyncPathInfo* tree, BOOL aboveOnly) {
    if (!tree || path.IsEmpty() || m_strArchivePath.IsEmpty())
        return FALSE;
    BOOL present = FALSE;
    if (NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, m_strArchivePath, TRUE, FALSE, L"", nullptr,
                          &present) != 0 ||
        !present)
        return FALSE;
    const WCHAR sep = TreeSeparator(tree);
    CString root = GetPathRoot(path, nullptr);
    if (root.IsEmpty())
        root = path;
    root = WithoutTrailing(root, sep);
    // The archived size and time are those of the NAS, so they can be compared with the NAS tree
    // and its two caches. In another tree, an item that can be opened makes the entry stale by its
    // mere presence.
    const bool cacheTree = tree == &m_DestCachePathInfo || tree == &m_TmpDestCachePathInfo;
    const bool comparable = tree == &m_DestPathInfo || cacheTree;

    BOOL result = FALSE;
    CString current = WithoutTrailing(path, sep);
    auto archived = std::make_unique<NorbViewFileInfo>();
    auto peer = std::make_unique<NorbViewFileInfo>();
    auto info = std::make_unique<NorbFileInfo>();
    while (!m_bExit) {
        CString entryPath;
        HANDLE entry = nullptr;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::IsArchiveFilter(%s)(ArchiveViewFile=%s)", GetSessionName(),
                  ArchiveEntryOf(current, sep, aboveOnly));
        if (FindArchiveFile(current, tree, aboveOnly, FALSE, &entryPath, &entry)) {
            if (aboveOnly) {
                result = TRUE;
            } else {
                *archived = NorbViewFileInfo{};
                *info = NorbFileInfo{};
                // Figures that cannot be read are no difference: only a NAS that says the
                // file is gone, or other figures than those archived, undo a smart delete.
                bool unread = NorbGetFileInformation(entry, NORB_INFO_ATTRIBUTES, info.get()) != 0;
                if (!unread && !(info->dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    unread = !NorbGetViewFileInfo(entry, kSizeAndTime, nullptr, archived.get());
                HANDLE own = nullptr;
                *info = NorbFileInfo{};
                const int opened =
                    NorbOpenFile3(current, tree->nPathType, GENERIC_READ, kShareAll, OPEN_EXISTING, 0,
                                  tree->hConnection, FALSE, NORB_INFO_SIZE | NORB_INFO_TIMES, FALSE,
                                  m_strSlaveID, 1, 0, &m_bExit, info.get(), &own);
                bool stale = false;
                if (opened == 0) {
                    LONGLONG size = info->llFileSize;
                    FILETIME time = info->ftLastWriteTime;
                    if (cacheTree) {
                        *peer = NorbViewFileInfo{};
                        // A cache entry is an empty file, so its own size and time say nothing of
                        // the NAS file. The view record has them.
                        unread = unread || !NorbGetViewFileInfo(own, kSizeAndTime, nullptr, peer.get());
                        size = peer->llFileSize;
                        time = peer->ftLastWriteTime;
                    }
                    // An entry archived with 100 bytes is stale once the NAS file has 120, and
                    // also when the size is equal but the time differs.
                    stale = !comparable ||
                            (!unread && (size != archived->llFileSize ||
                                         !TelvaUtils::IsSameFileTime(time, archived->ftLastWriteTime)));
                    NorbCloseFile(&own);
                } else {
                    // A lost connection or a refused open also lands here. Taking those for a
                    // missing file would drop the archive entry and download the file again.
                    stale = IsNotFound(opened);
                }
                if (stale)
                    NorbDeleteFileByPath(m_ViewPathInfo.hConnection, entryPath, TRUE, L"", nullptr);
                else
                    result = TRUE;
            }
            NorbCloseFile(&entry);
        }
        if (result)
            break;
        // Climbs one folder and stops at the root. With root "/Sync", the path "/Sync/a/b.txt" is
        // looked up as itself, then as "/Sync/a"; "/Sync" is no longer than the root, so a marker
        // of the root is not looked for.
        const int cut = current.ReverseFind(sep);
        if (cut < 0)
            break;
        current = current.Left(cut);
        if (current.GetLength() <= root.GetLength())
            break;
        aboveOnly = TRUE;
    }
    return result;
}

// Unlike FindArchiveFile with remove, this reports the result of the deletion, tells a missing
// entry by ERROR_FILE_NOT_FOUND, and leaves the mirror folder of a removed marker standing.
int CTelvaSession::RemoveArchivePath(const CString& path, SyncPathInfo* tree, BOOL isDir) {
    if (!tree || path.IsEmpty())
        return ERROR_INVALID_PARAMETER;
    const CString entry = ArchiveEntryOf(path, TreeSeparator(tree), isDir);
    if (entry.IsEmpty())
        return ERROR_INVALID_PARAMETER;
    BOOL present = FALSE;
    const int asked =
        NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, entry, FALSE, FALSE, L"", nullptr, &present);
    if (asked != 0)
        return asked;
    if (!present)
        return ERROR_FILE_NOT_FOUND;
    return NorbDeleteFileByPath(m_ViewPathInfo.hConnection, entry, TRUE, L"", nullptr);
}
