// The paths that running jobs are busy with. A job that writes into the local folder causes
// local changes of its own, and a file that changes while a job transfers it would be
// queued again and again; the intake asks these lists so that neither travels back to the
// NAS. The progress handling of the jobs fills and empties them.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <algorithm>

namespace {

bool SameNoCase(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

// The last name of a path, a folder's trailing separator left out.
CString LeafOf(const CString& path) {
    int end = path.GetLength();
    while (end > 0 && (path[end - 1] == L'\\' || path[end - 1] == L'/'))
        --end;
    int start = end;
    while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/')
        --start;
    return path.Mid(start, end - start);
}

// A job's change and the monitor's report of a path are the same change. A rename's new name
// is reported as the job spelt it: another spelling of that name is a rename of the user's in
// letter case only, whose size and time are still what the job left. The folders above may be
// spelt otherwise here than on the NAS the job took the name from.
bool SameReportedPath(const CString& jobPath, const CString& reported, int code) {
    if (!SameNoCase(jobPath, reported))
        return false;
    return code != FILE_ACTION_RENAMED_NEW_NAME || LeafOf(jobPath) == LeafOf(reported);
}

// The folder path begins the entry's path, ignoring case (a folder is its own prefix).
bool IsPrefixNoCase(const CString& prefix, const CString& path) {
    return path.GetLength() >= prefix.GetLength() &&
           _wcsnicmp(path.GetString(), prefix.GetString(), static_cast<size_t>(prefix.GetLength())) == 0;
}

// How long a finished job's local change waits for its report from the change monitor; the
// monitor runs behind the disk, further under load.
constexpr ULONGLONG kSettledChangeMs = 15000;
constexpr size_t kSettledChangesKept = 4096;
// How long a folder removal a job made answers the monitor's reports of it at most, unless the
// path is made again first (OwnFolderRemoval), and how many such removals and paths made again
// below one are kept.
constexpr ULONGLONG kOwnFolderRemovalMs = 120000;
constexpr size_t kOwnFolderRemovalsKept = 256;
constexpr size_t kMadeAgainKept = 256;
// How many items a removal that failed may leave for its record to tell them from what it took.
constexpr size_t kLeftKept = 16384;

bool LeavesFile(int action) {
    return action == FILE_ACTION_ADDED || action == FILE_ACTION_MODIFIED ||
           action == FILE_ACTION_RENAMED_NEW_NAME;
}

// What the disk shows at a path: a file with its size and last-write time, or nothing.
bool ReadLocalFile(const CString& path, ULONGLONG* size, ULONGLONG* write) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    *write = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
             data.ftLastWriteTime.dwLowDateTime;
    return true;
}

// The key a failed removal's record knows an item it left by.
std::wstring LeftKey(CString path) {
    path.MakeUpper();
    return std::wstring(path.GetString());
}

// What is still at and below a local folder, the folder too; false once more than `most`.
bool ListLeft(const CString& folder, size_t most, std::set<std::wstring>* left) {
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
        return true;
    left->insert(LeftKey(folder));
    std::vector<CString> folders{folder};
    while (!folders.empty()) {
        const CString at = folders.back();
        folders.pop_back();
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(at + L"\\*", &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            const CString name(found.cFileName);
            if (name == L"." || name == L"..")
                continue;
            const CString item = at + L"\\" + name;
            left->insert(LeftKey(item));
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back(item);
        } while (left->size() <= most && FindNextFileW(search, &found));
        FindClose(search);
        if (left->size() > most)
            return false;
    }
    return true;
}

// The change monitor has met the entry: a job waiting for that is woken (under the lock).
void NoteHit(ProcessPathEntry& entry) {
    entry.hit = 1;
    if (entry.waiter)
        SetEvent(entry.waiter);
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
        if (entry.action == code && SameReportedPath(entry.path, path, code)) {
            TELVA_LOG(0x20, L"CTelvaSession::FindProcessFileInList(%s)(Skip file action) ProcessFile(%s)(%d)",
                      GetSessionName(), entry.path, entry.action);
            NoteHit(entry);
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
    return found || FindSettledLocalChange(path, code);
}

void CTelvaSession::NoteMovedFileState(CBackJob* pJob, const CString& oldPath) {
    CBackJob::InFlightSlot& slot = pJob->m_TransferSlots[0];
    ULONGLONG size = 0, write = 0;
    if (slot.strPath.IsEmpty() || !ReadLocalFile(oldPath, &size, &write))
        return;
    slot.bLeftKnown = true;
    slot.ullLeftSize = size;
    slot.ullLeftWrite = write;
}

BOOL CTelvaSession::MeetOwnMove(const CString& path) {
    if (path.IsEmpty())
        return FALSE;
    // The monitor keeps the addition to itself when a job's move meets it: it is still an item
    // made at the path.
    NoteLocalPathMade(path);
    // A job's download arrives by a move out of the marker folder to the path it marked,
    // which the monitor then keeps to itself: its add is met here, as FindProcessFileInList
    // meets every other. A move to a path no job marked is someone else's.
    BOOL own = FALSE;
    Lock();
    for (ProcessPathEntry& entry : m_ProcessFileList)
        if (entry.action == FILE_ACTION_ADDED && SameNoCase(entry.path, path)) {
            NoteHit(entry);
            own = TRUE;
            break;
        }
    Unlock();
    return own;
}

void CTelvaSession::SettleLocalChange(const CString& path, int action, const CBackJob::InFlightSlot* left) {
    SettledLocalChange change;
    change.path = path;
    change.action = action;
    change.present = LeavesFile(action) && ReadLocalFile(path, &change.size, &change.write);
    // A job that was to leave a file and left none made no change to wait for.
    if (LeavesFile(action) && !change.present)
        return;
    // The file is read here some time after the job put it in place, and the user may have
    // written it since: the record would then hold the user's version, and the report of that
    // write would be taken for the job's own and never go up. Where the job tells what it
    // left, a file that is no longer that is the user's, and no report of it is held back.
    if (left && left->bLeftKnown && change.present &&
        (change.size != left->ullLeftSize || change.write != left->ullLeftWrite)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::SettleLocalChange(%s) changed since the job left it(%s)",
                  GetSessionName(), path);
        return;
    }
    change.until = GetTickCount64() + kSettledChangeMs;
    Lock();
    if (m_SettledLocalChanges.size() >= kSettledChangesKept)
        m_SettledLocalChanges.erase(m_SettledLocalChanges.begin());
    m_SettledLocalChanges.push_back(change);
    Unlock();
}

BOOL CTelvaSession::FindSettledLocalChange(const CString& path, int code) {
    if (path.IsEmpty() || code == 0)
        return FALSE;
    const ULONGLONG now = GetTickCount64();
    Lock();
    std::erase_if(m_SettledLocalChanges, [now](const SettledLocalChange& c) { return c.until <= now; });
    // The latest job's record of the path: the file an earlier job left is gone since.
    auto found =
        std::find_if(m_SettledLocalChanges.rbegin(), m_SettledLocalChanges.rend(), [&](const auto& c) {
            // A file a job wrote is reported as added or as modified, whichever the disk made of it.
            const bool sameKind =
                c.action == code || (LeavesFile(c.action) && c.action != FILE_ACTION_RENAMED_NEW_NAME &&
                                     (code == FILE_ACTION_ADDED || code == FILE_ACTION_MODIFIED));
            return sameKind && SameReportedPath(c.path, path, code);
        });
    if (found == m_SettledLocalChanges.rend()) {
        // The file a job left is gone from the path since (the user removed it or moved it
        // away): its record no longer tells the job's reports from the user's. A move away and
        // back keeps the size and the last-write time, so the record would still match the
        // file moved back and take the user's move for the job's own.
        if (code == FILE_ACTION_REMOVED || code == FILE_ACTION_RENAMED_OLD_NAME)
            std::erase_if(m_SettledLocalChanges,
                          [&](const SettledLocalChange& c) { return c.present && SameNoCase(c.path, path); });
        Unlock();
        return FALSE;
    }
    const SettledLocalChange change = *found;
    Unlock();
    // Only while the disk still shows what the job left: a change made after it is the user's.
    ULONGLONG size = 0, write = 0;
    const bool present = ReadLocalFile(path, &size, &write);
    const bool asLeft = change.present ? present && size == change.size && write == change.write : !present;
    if (!asLeft) {
        Lock();
        std::erase_if(m_SettledLocalChanges, [&](const SettledLocalChange& c) {
            return c.until == change.until && SameNoCase(c.path, path);
        });
        Unlock();
        return FALSE;
    }
    TELVA_LOG(0x20, L"CTelvaSession::FindProcessFileInList(%s)(Skip file action) Settled(%s)(%d)",
              GetSessionName(), path, code);
    return TRUE;
}

BOOL CTelvaSession::FindProcessFolderInList(const CString& folderPath, int code, BOOL isDir) {
    if (folderPath.IsEmpty() || code == 0)
        return FALSE;
    BOOL found = FALSE;
    Lock();
    for (ProcessPathEntry& entry : m_ProcessFolderList) {
        if (entry.path.IsEmpty() || entry.action == 0)
            continue;
        // A folder is added once by the job that makes or moves it there: a second report of
        // it added is of another folder put at its place (the user's, moved onto the name).
        const bool same = entry.action == code && SameReportedPath(entry.path, folderPath, code) &&
                          !(code == FILE_ACTION_ADDED && entry.hit);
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
            NoteHit(entry);
        found = TRUE;
        break;
    }
    Unlock();
    return found;
}

void CTelvaSession::AddFolderRemovalPath(CBackJob* pJob, const CString& local) {
    if (!pJob || local.IsEmpty())
        return;
    ReleaseFolderRemovalPath(pJob, false);
    CBackJob::InFlightSlot& slot = pJob->m_FolderRemovalSlot;
    slot.strPath = sessionpath::WithoutTrailing(local, sessionpath::SeparatorOf(m_MonitoredPathInfo));
    slot.nValue = FILE_ACTION_REMOVED;
    OwnFolderRemoval removal;
    removal.path = slot.strPath;
    removal.job = pJob;
    // A folder already gone here leaves no report of its removal to wait for: what the monitor
    // tells of it from now on is made again, and the removals it still tells of are of the
    // folder that was there before.
    removal.told = GetFileAttributesW(removal.path) == INVALID_FILE_ATTRIBUTES;
    // What is there now is all the removal can take. Past the bound the record answers, once
    // the removal failed, for all it did not leave, as it cannot tell more.
    removal.tookKnown = ListLeft(removal.path, kLeftKept, &removal.took);
    if (!removal.tookKnown)
        removal.took.clear();
    Lock();
    if (m_OwnFolderRemovals.size() >= kOwnFolderRemovalsKept) {
        const auto done = std::find_if(m_OwnFolderRemovals.begin(), m_OwnFolderRemovals.end(),
                                       [](const OwnFolderRemoval& r) { return !r.job; });
        if (done != m_OwnFolderRemovals.end())
            m_OwnFolderRemovals.erase(done);
    }
    m_OwnFolderRemovals.push_back(removal);
    Unlock();
}

void CTelvaSession::ReleaseFolderRemovalPath(CBackJob* pJob, bool made) {
    if (!pJob || pJob->m_FolderRemovalSlot.strPath.IsEmpty())
        return;
    // The reports of a removal that was made come after the job's end too, further behind
    // under load, and the folder, or one below it, may be there again by then (the NAS removed
    // it and made it anew, and the pair brought the new one down): taken for the user's, a
    // removal of the old folder or of a folder it held removed the new one from the NAS with
    // another device's files in it. The record answers them until the monitor tells of the
    // path made again. A removal that failed half way (an item held open by another program)
    // took what it met before, and the NAS may have that folder again as well: its record
    // answers for what it took, and what it left, still there now, is the user's to remove.
    // The job makes nothing in the folder meanwhile, so what is there now was not taken.
    std::set<std::wstring> left;
    const bool listed = made || ListLeft(pJob->m_FolderRemovalSlot.strPath, kLeftKept, &left);
    Lock();
    for (auto r = m_OwnFolderRemovals.begin(); r != m_OwnFolderRemovals.end(); ++r) {
        if (r->job != pJob)
            continue;
        if (listed) {
            r->job = nullptr;
            r->whole = made;
            r->until = GetTickCount64() + kOwnFolderRemovalMs;
            r->left = std::move(left);
            r->failed = !made;
            if (made || !r->tookKnown) {
                r->took.clear();
            } else {
                for (const std::wstring& item : r->left)
                    r->took.erase(item);
            }
        } else {
            m_OwnFolderRemovals.erase(r);
        }
        break;
    }
    Unlock();
    pJob->m_FolderRemovalSlot = CBackJob::InFlightSlot{};
}

BOOL CTelvaSession::IsOwnFolderRemovalReport(const CString& path) {
    if (path.IsEmpty())
        return FALSE;
    const CString reported = sessionpath::WithoutTrailing(path, L'\\');
    const ULONGLONG now = GetTickCount64();
    Lock();
    std::erase_if(m_OwnFolderRemovals, [now](const OwnFolderRemoval& r) { return !r.job && r.until <= now; });
    // A removal that failed answers only for what it took: an item made in a folder it left
    // since it began is the user's, and so is its removal.
    const auto answers = [&](const OwnFolderRemoval& r) {
        const std::wstring key = LeftKey(reported);
        return sessionpath::IsAtOrBelow(reported, r.path, L'\\') && !r.left.contains(key) &&
               !(r.failed && r.tookKnown && !r.took.contains(key)) &&
               std::none_of(r.madeAgain.begin(), r.madeAgain.end(), [&](const CString& made) {
                   return sessionpath::IsAtOrBelow(reported, made, L'\\');
               });
    };
    const auto found = std::find_if(m_OwnFolderRemovals.begin(), m_OwnFolderRemovals.end(), answers);
    const CString folder = found != m_OwnFolderRemovals.end() ? found->path : CString();
    Unlock();
    if (folder.IsEmpty())
        return FALSE;
    TELVA_LOG(0x20, L"CTelvaSession::IsOwnFolderRemovalReport(%s)(Skip removal) removed with(%s)(%s)",
              GetSessionName(), folder, reported);
    return TRUE;
}

void CTelvaSession::NoteLocalPathMade(const CString& path) {
    if (path.IsEmpty())
        return;
    const CString made = sessionpath::WithoutTrailing(path, L'\\');
    // Only a removal the monitor has told of counts an addition: one told of before that
    // report is of an item made before the removal, read late. A removal that failed half way
    // is never told of (its folder is still there): once its job has ended (while it runs it
    // may yet take the item again), an addition counts there once the removal of the item, or
    // of a folder above it, was told of.
    const auto madeSince = [&](const OwnFolderRemoval& r) {
        if (r.job || r.left.empty() || !sessionpath::IsAtOrBelow(made, r.path, L'\\'))
            return false;
        for (CString at = made; at.GetLength() > r.path.GetLength();) {
            if (r.gone.contains(LeftKey(at)))
                return true;
            const int cut = at.ReverseFind(L'\\');
            if (cut <= 0)
                break;
            at = at.Left(cut);
        }
        return false;
    };
    const auto touches = [&](const OwnFolderRemoval& r) {
        return (r.told && (sessionpath::IsAtOrBelow(made, r.path, L'\\') ||
                           sessionpath::IsAtOrBelow(r.path, made, L'\\'))) ||
               madeSince(r);
    };
    Lock();
    // The folder itself, or one above it, made again: all below it is new. So much made again
    // below it that it cannot be told apart: the record goes too.
    for (auto r = m_OwnFolderRemovals.begin(); r != m_OwnFolderRemovals.end();) {
        if (!touches(*r)) {
            ++r;
        } else if (sessionpath::IsAtOrBelow(r->path, made, L'\\') || r->madeAgain.size() >= kMadeAgainKept) {
            r = m_OwnFolderRemovals.erase(r);
        } else {
            r->madeAgain.push_back(made);
            ++r;
        }
    }
    Unlock();
}

void CTelvaSession::NoteLocalPathRemoved(const CString& path) {
    if (path.IsEmpty())
        return;
    const CString removed = sessionpath::WithoutTrailing(path, L'\\');
    Lock();
    // The pair may remove the same folder twice before the monitor tells of the first: each
    // report is of the oldest removal not yet told of, in the order they were made.
    // A removal that failed with its folder still there did not remove it: the report is of
    // a later one.
    const auto first =
        std::find_if(m_OwnFolderRemovals.begin(), m_OwnFolderRemovals.end(), [&](const OwnFolderRemoval& r) {
            return !r.told && SameNoCase(r.path, removed) && !(!r.job && r.left.contains(LeftKey(r.path)));
        });
    if (first != m_OwnFolderRemovals.end()) {
        first->told = true;
        first->gone.clear();
    }
    // Past the bound an item's removal is not kept: the record then answers for it until its
    // time is up, as for an item whose removal was not told of.
    for (OwnFolderRemoval& r : m_OwnFolderRemovals)
        if (!r.told && r.gone.size() < kLeftKept && !SameNoCase(r.path, removed) &&
            sessionpath::IsAtOrBelow(removed, r.path, L'\\'))
            r.gone.insert(LeftKey(removed));
    Unlock();
}

void CTelvaSession::NoteLocalPathMadeByJob(const CString& path) {
    if (path.IsEmpty())
        return;
    const CString made = sessionpath::WithoutTrailing(path, L'\\');
    Lock();
    for (OwnFolderRemoval& r : m_OwnFolderRemovals)
        if (r.whole && sessionpath::IsAtOrBelow(made, r.path, L'\\'))
            r.madeByJob = true;
    Unlock();
}

void CTelvaSession::NoteLocalChangesLost() {
    // What the monitor still tells of came after the loss; the reports of a removal that was
    // completed before it, and of what was made at its place since, will never come. Without
    // them the record would take the user's removal of the folder the pair brought here again
    // for its own, from the monitor and from the full scan alike. The folder made again, by a
    // job of the pair or there now, ends the record, as its report would have. A removal that
    // failed half way left its folder there, which proves nothing. A removal still under way
    // is told of as before: its folder's own report comes last.
    // Of one that failed half way, an item it took that is there now was made again since: the
    // job made nothing in the folder, and its reports are lost with the rest.
    Lock();
    std::vector<CString> whole;
    std::vector<std::wstring> taken;
    for (const OwnFolderRemoval& r : m_OwnFolderRemovals) {
        if (r.whole && !r.madeByJob)
            whole.push_back(r.path);
        // Each item is looked at, not only the tops: an item back in a taken folder that is
        // back is the user's, one not back is still the removal's own (its report may yet come).
        if (r.failed && !r.job && r.tookKnown)
            taken.insert(taken.end(), r.took.begin(), r.took.end());
    }
    Unlock();
    std::vector<CString> there;
    for (const CString& folder : whole)
        if (GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES)
            there.push_back(folder);
    std::set<std::wstring> back;
    for (const std::wstring& item : taken)
        if (GetFileAttributesW(CString(item.c_str())) != INVALID_FILE_ATTRIBUTES)
            back.insert(item);
    Lock();
    for (OwnFolderRemoval& r : m_OwnFolderRemovals) {
        if (!r.failed || r.job || !r.tookKnown)
            continue;
        for (auto item = r.took.begin(); item != r.took.end();) {
            if (!back.contains(*item)) {
                ++item;
                continue;
            }
            item = r.took.erase(item);
        }
    }
    std::erase_if(m_OwnFolderRemovals, [&](const OwnFolderRemoval& r) {
        if (!r.whole)
            return false;
        if (r.madeByJob || std::any_of(there.begin(), there.end(),
                                       [&](const CString& folder) { return SameNoCase(folder, r.path); })) {
            TELVA_LOG(0x20, L"CTelvaSession::NoteLocalChangesLost(%s) made again(%s)", GetSessionName(), r.path);
            return true;
        }
        return false;
    });
    for (OwnFolderRemoval& r : m_OwnFolderRemovals)
        if (!r.job)
            r.told = true;
    Unlock();
    // The full scan the monitor asks for next looks from the NAS's side too.
    InterlockedExchange(&m_bLocalChangesLost, 1);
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
