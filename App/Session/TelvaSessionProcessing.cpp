// The paths that running jobs are busy with. A job that writes into the local folder causes
// local changes of its own, and a file that changes while a job transfers it would be
// queued again and again; the intake asks these lists so that neither travels back to the
// NAS. The progress handling of the jobs fills and empties them.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

namespace {

bool SameNoCase(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

// The folder path begins the entry's path, ignoring case (a folder is its own prefix).
bool IsPrefixNoCase(const CString& prefix, const CString& path) {
    return path.GetLength() >= prefix.GetLength() &&
           _wcsnicmp(path.GetString(), prefix.GetString(), static_cast<size_t>(prefix.GetLength())) == 0;
}

} // namespace

BOOL CTelvaSession::IsProcessingFile(const CString& path, int code) {
    if (path.IsEmpty() || (code != FILE_ACTION_ADDED && code != FILE_ACTION_MODIFIED))
        return FALSE;
    BOOL busy = FALSE;
    Lock();
    const auto found = m_mapProcessingFile.find(std::wstring(path.GetString()));
    if (found != m_mapProcessingFile.end() &&
        (found->second == FILE_ACTION_ADDED || found->second == FILE_ACTION_MODIFIED ||
         found->second == FILE_ACTION_RENAMED_NEW_NAME)) {
        TELVA_LOG(0x20, L"CTelvaSession::IsProcessingFile(%s) Processing File Skip(%s)(%d)", GetSessionName(),
                  path, code);
        // Listed once however often the file changes: the list is looked at again after
        // the job, and one look is enough.
        if (!TelvaUtils::IsPathUnderListItem(path, &m_PostProcessProcessingPaths, FALSE, TRUE, FALSE))
            m_PostProcessProcessingPaths.push_back(path);
        busy = TRUE;
    }
    Unlock();
    return busy;
}

BOOL CTelvaSession::FindProcessFileInList(const CString& path, int code) {
    if (path.IsEmpty() || code == 0)
        return FALSE;
    BOOL found = FALSE;
    Lock();
    for (ProcessPathEntry& entry : m_ProcessFileList) {
        if (entry.path.IsEmpty() || entry.action == 0)
            continue;
        if (entry.action == code && SameNoCase(entry.path, path)) {
            TELVA_LOG(0x20, L"CTelvaSession::FindProcessFileInList(%s)(Skip file action) ProcessFile(%s)(%d)",
                      GetSessionName(), entry.path, entry.action);
            entry.hit = 1;
            found = TRUE;
            break;
        }
        if (!entry.extra)
            continue;
        // A job that may keep the NAS version renames the local file to its conflicted
        // copy: both halves of that rename are the job's own.
        if (code == FILE_ACTION_RENAMED_OLD_NAME && SameNoCase(entry.path, path)) {
            found = TRUE;
            break;
        }
        if (code == FILE_ACTION_RENAMED_NEW_NAME && path.Find(L"Conflicted copy") >= 0) {
            entry.extra = 0;
            found = TRUE;
            break;
        }
    }
    Unlock();
    return found;
}

BOOL CTelvaSession::FindProcessFolderInList(const CString& folderPath, int code, BOOL isDir) {
    if (folderPath.IsEmpty() || code == 0)
        return FALSE;
    BOOL found = FALSE;
    Lock();
    for (ProcessPathEntry& entry : m_ProcessFolderList) {
        if (entry.path.IsEmpty() || entry.action == 0)
            continue;
        const bool same = entry.action == code && SameNoCase(entry.path, folderPath);
        // A job that changes a folder also changes the folders above it.
        const bool parentOfChanged = isDir && (code == FILE_ACTION_ADDED || code == FILE_ACTION_MODIFIED) &&
                                     entry.action == FILE_ACTION_MODIFIED &&
                                     IsPrefixNoCase(folderPath, entry.path);
        if (!same && !parentOfChanged)
            continue;
        TELVA_LOG(0x20,
                  L"CTelvaSession::FindProcessFolderInList(%s)(Skip folder action) strProcessDir(%s)(%d)",
                  GetSessionName(), entry.path, entry.action);
        if (same)
            entry.hit = 1;
        found = TRUE;
        break;
    }
    Unlock();
    return found;
}

BOOL CTelvaSession::FindInPathList(std::vector<ProcessPathEntry>* list, const ProcessPathEntry* key, int* hit,
                                   BOOL remove) {
    if (hit)
        *hit = 0;
    if (!list || !key || key->path.IsEmpty() || key->action == 0)
        return FALSE;
    BOOL found = FALSE;
    Lock();
    for (auto entry = list->begin(); entry != list->end(); ++entry) {
        if (entry->action != key->action || !SameNoCase(entry->path, key->path))
            continue;
        if (hit)
            *hit = entry->hit;
        if (remove)
            list->erase(entry);
        found = TRUE;
        break;
    }
    Unlock();
    return found;
}
