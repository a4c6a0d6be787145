// The engine's questions while a job walks the pair's trees: for each file and folder it is
// about to enter, whether it goes on, skips it, or takes it as filtered or as a smart-delete
// archive entry. On the way the view's marks, the placeholders of space-saving mode, the
// leftover transfer files and the post-process list are kept in step. Also the pause of
// the pair's engine jobs when the NAS asks the client to stop sending.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

using namespace sessionpath;

namespace {

// A job with any of these three bits set is called quiet below. For it the handlers pass over most
// work on placeholders and marks, and they delete filtered entries only from trees rooted under
// the view. The 0x2000 bit tested near the end of the file handler is one of the three.
constexpr DWORD kQuietMask = 0xE000;
constexpr DWORD kShareAll = 7;
// The pin value that stands for excluded. It is given both to ConvertToCloudFile for plain entries
// and to SetPinState for existing placeholders, and compared with the state read back.
constexpr int kPinExcluded = 3;
// One day in FILETIME units.
constexpr LONGLONG kDayTicks = 864000000000LL;

// Length in characters of the record's root, passed to TranslateBackDir together with the path to
// be moved. A null record gives 0.
int RootLength(const SyncPathInfo* record) {
    return record ? static_cast<int>(wcslen(record->szConnectPath)) : 0;
}

CString RootOf(const SyncPathInfo* record) {
    return record ? CString(record->szConnectPath) : CString();
}

// An entry's marks in the view tree: the entry's view path moved under a marker root, and
// whether the engine answers that mark present.
struct ViewMarks {
    CTelvaSession& session;
    // Held by reference, like the session, so the caller's string must outlive this object. Both
    // handlers keep the two as locals of the same call.
    const CString& view;
    // May be null: the folder handler passes null for a job without NORB_JOB_VIEW. Of then returns
    // an empty path and Has answers false, so a true answer from Has also proves that the block is
    // there.
    const SyncPathInfo* block;
    BOOL folder;
    LONG* cancel;
    CString Of(const CString& root) const {
        return view.IsEmpty() || !block
                   ? CString()
                   : session.TranslateBackDir(view, RootLength(block), root, block->hConnection, 0);
    }
    // The empty test comes first because it also covers a null block, which the engine call would
    // dereference. A query that fails counts as mark absent, so callers act on a mark only when
    // the engine has confirmed it.
    bool Has(const CString& root) const {
        const CString mark = Of(root);
        BOOL present = FALSE;
        return !mark.IsEmpty() &&
               NorbIsPathPresent(block->hConnection, block->nPathType, mark, folder, TRUE, L"", cancel,
                                 &present) == 0 &&
               present;
    }
};

// For these four errors the handlers leave the ignore mark in place, and the error mark too where
// they test it; for other errors those marks may be dropped.
bool IsPermanentError(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE ||
           error == ERROR_INVALID_NAME || error == ERROR_FILE_TOO_LARGE;
}

// Copies a path into a buffer the engine handed over (a path record's text).
void WriteBuffer(LPWSTR buffer, const CString& text) {
    // The strict comparison leaves room for the terminating zero. An empty or too long text leaves
    // the buffer as it was, so callers must read the buffer again to learn which path is in force.
    if (buffer && !text.IsEmpty() && text.GetLength() < SYNC_PATH_INFO_PATH_CHARS)
        wcscpy(buffer, text.GetString());
}

CString Text(LPCWSTR text) {
    return text ? CString(text) : CString();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Shared steps

void CTelvaSession::ExcludePlaceholder(const CString& path, BOOL bIsDir, BOOL bFileDelete, LPCWSTR caller,
                                       LONG* pbCancel) {
    // No state can be read when the entry is not yet a placeholder, so it is converted with the
    // excluded pin in one step. A failed conversion is only logged, and the caller goes on as if
    // it had worked.
    DWORD pin = 0;
    if (!TelvaUtils::GetPlaceholderState(&pin, nullptr, path)) {
        if (TelvaUtils::ConvertToCloudFile(bIsDir, kPinExcluded, path) == 0)
            TELVA_LOG(0x20, L"CTelvaSession::%s(%s) ConvertToCloudFile(Path=%s)(VCF_PIN_STATE_EXCLUDED)",
                      caller, GetSessionName(), path);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::%s(%s) ConvertToCloudFile(Path=%s)(VCF_PIN_STATE_EXCLUDED) Failed",
                      caller, GetSessionName(), path);
        return;
    }
    if (pin == kPinExcluded)
        return;
    if (!bIsDir && bFileDelete && pin == 2) {
        // An online-only file of a name the pair no longer syncs holds nothing of the user's.
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) Delete cloud file(Path=%s)", caller,
                  GetSessionName(), path);
        // The local file goes first, then its record in the view, so that the view does not keep
        // an entry for a file removed here. If the path has no view counterpart, only the local
        // file is deleted.
        NorbDeleteFileByPath(m_MonitoredPathInfo.hConnection, path, FALSE, L"", pbCancel);
        const CString view = MapLocalToView(path, FALSE);
        if (!view.IsEmpty())
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, view, FALSE, L"", pbCancel);
        return;
    }
    // What remains is a folder, a file whose pin is not 2, or a call without bFileDelete. These
    // keep their content and only change their pin.
    TelvaUtils::SetPinState(kPinExcluded, path);
}

// Queues a path for later handling, first in the table and, if there is no table or the insert
// gives a negative id, in the list in memory. The result is TRUE on every path, so it doesn't tell
// callers which of the two took the entry or whether it was already queued.
BOOL CTelvaSession::RecordSpecialCharPostProcess(const CString& path, BOOL bIsDir, LPCWSTR caller) {
    if (m_pPostProcessFileTable) {
        PostProcessFileRecord row;
        row.IsDir = bIsDir ? 1 : 0;
        row.DestFullPath = path;
        row.Type = 1;
        // The lock covers just the insert; UpdateStatus is called after it has been released, here
        // and in the list branch below.
        Lock();
        const LONGLONG id = m_pPostProcessFileTable->InsertDataAtTail(&row);
        Unlock();
        if (id >= 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::%s(%s) Add (%s) in m_pPostProcessFileTable", caller,
                      GetSessionName(), path);
            UpdateStatus(TRUE);
            return TRUE;
        }
    }
    // Search and append happen under one lock, so two threads can't both find the path missing and
    // add it twice. The comparison is case-sensitive, and the folder flag plays no part in it.
    Lock();
    const bool added =
        std::none_of(m_PostProcessSpecialCharPathList.begin(), m_PostProcessSpecialCharPathList.end(),
                     [&](const std::pair<CString, int>& entry) { return entry.first == path; });
    if (added)
        m_PostProcessSpecialCharPathList.emplace_back(path, bIsDir ? 1 : 0);
    Unlock();
    if (added) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::%s(%s) Add (%s) in m_PostProcessSpecialCharPathList",
                  caller, GetSessionName(), path);
        UpdateStatus(TRUE);
    } else {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::%s(%s) Existed in m_PostProcessSpecialCharPathList ignored(%s)", caller,
                  GetSessionName(), path);
    }
    return TRUE;
}

// Works in two passes over one open folder handle, one for each pattern. If the folder can't be
// opened, nothing is removed and the caller isn't told. The folder handler calls it when the walk
// reaches the marker folder and the days setting is above 0.
void CTelvaSession::RemoveStaleResumeFiles(const CString& folder, const SyncPathInfo* block, LONG* pbCancel) {
    HANDLE handle = nullptr;
    if (NorbOpenFile(folder, block->nPathType, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0,
                     block->hConnection, TRUE, TRUE, GetSlaveID(), pbCancel, &handle) != 0)
        return;
    // Read once, so that both passes measure age against the same moment.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const WCHAR sep = SeparatorOf(*block);
    const LONGLONG limit = static_cast<LONGLONG>(m_unKeepResumeFileDays);
    // The comparison is strict: with a setting of 7, a file counted as 7 days old stays and one
    // counted as 8 goes. Folders don't qualify, whatever their age.
    const auto stale = [&](const NorbFileInfo& entry) {
        return !(entry.dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
               TelvaUtils::CountTimeUnitsBetween(&entry.ftLastWriteTime, &now, kDayTicks) > limit;
    };
    const auto remove = [&](const CString& name) {
        NorbDeleteFileByPath(block->hConnection, JoinPath(folder, sep, name), FALSE, GetSlaveID(), pbCancel);
    };
    // A transfer's temporary files, and a delta transfer's signature with its delta and new
    // file, once they are older than the days the settings keep them.
    for (LPCWSTR pattern : {L"*.tmp", L"*.sig"}) {
        const bool signatures = wcscmp(pattern, L"*.sig") == 0;
        auto entry = std::make_unique<NorbFileInfo>();
        // Names are gathered first and deleted after the search has ended, so the deletions can't
        // disturb the listing while it is being read.
        std::vector<CString> doomed;
        // Any non-zero answer ends the loop, an error as well as the end of the listing. The names
        // found up to then are still deleted.
        for (int answer = NorbFindFirstFile(handle, 0xC5, pattern, 0, 0, pbCancel, entry.get()); answer == 0;
             answer = NorbFindNextFile(handle, 0xC5, 0, 0, pbCancel, entry.get())) {
            // The leaf is cut from the full path, with a trailing separator removed first because
            // it would leave an empty leaf. The display name is used when the path yields nothing.
            CString name = TelvaUtils::GetLeafName(WithoutTrailing(CString(entry->szPathName), sep), sep);
            if (name.IsEmpty())
                name = entry->szDisplayName;
            // The ending is tested again on the name itself, so a pattern match looser than the
            // exact suffix does not lead to a deletion.
            if (!EndsWithNoCase(name, signatures ? L".sig" : L".tmp") || !stale(*entry))
                continue;
            doomed.push_back(name);
        }
        NorbFindClose(handle);
        for (const CString& name : doomed) {
            remove(name);
            if (signatures) {
                // Four characters are cut for ".sig": "a.bin.sig" gives "a.bin", and "a.bin.dlt"
                // and "a.bin.new" go with it. Their own age is not looked at, since the signature
                // decides for all three, and the results of the deletions are ignored.
                const CString stem = name.Left(name.GetLength() - 4);
                remove(stem + L".dlt");
                remove(stem + L".new");
            }
        }
    }
    NorbCloseFile(&handle);
}

// Returns a copy made under the lock, so a caller can go on searching it while another thread sets
// a new path.
CString CTelvaSession::GetShareFolderSkipped() {
    Lock();
    const CString copy = m_strShareFolderSkipped;
    Unlock();
    return copy;
}

void CTelvaSession::SetShareFolderSkipped(const CString& strPath) {
    Lock();
    m_strShareFolderSkipped = strPath;
    Unlock();
}

// Mode 1 is the answer both for a space-saving pair with the cloud file library bound and for a
// pair without a connection. Otherwise the connection's own setting decides.
int CTelvaSession::GetDeleteMode() {
    if (m_bUseSpaceSaving && IsCloudFileLibraryBound())
        return 1;
    return m_pConnection ? m_pConnection->GetSyncModeType() : 1;
}

// Brings the path and each list entry to one form, relative to the root, with forward slashes, a
// leading slash and no trailing one, then compares them without regard to case. Paths from the
// local side and from the NAS can thus be tested against the same list.
BOOL CTelvaSession::IsSelectiveFilter(const CString& strPath, BOOL bIsDir, const SyncPathInfo* pTree) {
    (void)bIsDir;
    (void)pTree;
    if (strPath.IsEmpty())
        return FALSE;
    // Most pairs deselect nothing: that is known before the path is taken apart.
    Lock();
    const bool none = m_SelectiveSyncFolders.empty();
    Unlock();
    if (none)
        return FALSE;
    CString relative;
    for (const CString& root : {m_strLocalRootPath, m_strNasRootPath}) {
        if (root.IsEmpty())
            continue;
        // The separator is taken from the root's last character, so it is only a slash if the root
        // ends in one.
        const WCHAR sep = root[root.GetLength() - 1] == L'/' ? L'/' : L'\\';
        // The second test accepts the root itself written without its trailing separator, which is
        // shorter than the prefix and so fails the first test.
        if (PrefixNoCase(strPath, root) || strPath.CompareNoCase(WithoutTrailing(root, sep)) == 0) {
            // The lower of the two lengths keeps the start inside the string. With root "C:\Sync\"
            // (8) and path "C:\Sync" (7), Mid(7) gives an empty text, which below stands for the
            // root.
            relative = strPath.Mid(std::min(root.GetLength(), strPath.GetLength()));
            break;
        }
    }
    relative.Replace(L'\\', L'/');
    // With root "C:\Sync\", the path "C:\Sync\Docs\Old\" has become "Docs/Old/" here and turns
    // into "/Docs/Old". A path under neither root has left the text empty and ends as "/", just
    // like the root, and neither is ever deselected.
    relative = L"/" + WithoutTrailing(relative, L'/');
    if (relative == L"/")
        return FALSE;
    // The list is read where it is kept, under the lock, rather than copied for every file.
    BOOL deselected = FALSE;
    Lock();
    for (const CString& entry : m_SelectiveSyncFolders) {
        CString folder = entry;
        folder.Replace(L'\\', L'/');
        folder = WithoutTrailing(folder, L'/');
        if (folder.IsEmpty())
            continue;
        if (folder[0] != L'/')
            folder = L"/" + folder;
        // The second half makes the match stop at a folder boundary: for the entry "/Docs", both
        // "/Docs" and "/Docs/a.txt" match, while "/Docs2" has another length and does not begin
        // with "/Docs/".
        if (IsAtOrBelow(relative, folder, L'/') &&
            (relative.GetLength() == folder.GetLength() || PrefixNoCase(relative, folder + L"/"))) {
            deselected = TRUE;
            break;
        }
    }
    Unlock();
    return deselected;
}

// Answers TRUE when the change must not go ahead. The lock flag is asked first and overrides the
// rest; after it the privilege and the read-deletable flag decide together.
BOOL CTelvaSession::IsReadOnlyFolderSkipped(const CString& strViewPath, int nKind, int nDirection,
                                            BOOL bIsDir) {
    (void)strViewPath;
    (void)bIsDir;
    // Only a change the NAS would take is held back: one toward it, or a removal there.
    const bool nasWrite = nDirection == 1 || nKind == FILE_ACTION_REMOVED;
    if (!nasWrite)
        return FALSE;
    if (m_bIsLocked)
        return TRUE;
    const bool removal = nKind == FILE_ACTION_REMOVED;
    // With privilege 0 or 1 everything is held back except a removal under m_bReadDeletable. For
    // privilege 1 with that flag set, a removal gives FALSE and a copy toward the NAS gives TRUE.
    if (m_nPrivilege == 0 || m_nPrivilege == 1)
        return !(m_bReadDeletable && removal);
    // For other privileges the flag works as a limit: removals pass and other writes are held.
    // Without it nothing is held back.
    if (m_bReadDeletable)
        return !removal;
    return FALSE;
}

void CTelvaSession::UpdateSyncLevel() {
    // Level 6 pauses, and any other level, or no connection at all, resumes. The pause is set from
    // the present level each time, so repeated calls do not add up.
    const bool stop = m_pConnection && m_pConnection->GetSyncSignalLevel() == 6;
    TELVA_LOG(TELVA_LOG_ERROR,
              stop ? L"CTelvaSession::UpdateSyncLevel(%s) PauseSync(TRUE)"
                   : L"CTelvaSession::UpdateSyncLevel(%s) PauseSync(FALSE)",
              GetSessionName());
    m_BackManager.PauseSync(stop ? TRUE : FALSE);
}

// ---------------------------------------------------------------------------------------
// A file entered

int CTelvaSession::BackupJobFileStartAction(CBackJob* pJob, CTelvaSession* pSession, LPCWSTR lpszSrcPath,
                                            LPCWSTR lpszViewPath, LPCWSTR lpszDestPath,
                                            LPCWSTR lpszDestCachePath, int32_t* pnSpaceSavingMode,
                                            LONG* pbCancel) {
    // Decides in order, and the first step with an answer ends the call: already synchronising,
    // archive mark, ignored names, filters, archive entries and special characters, ignored
    // errors, view records. Steps that only tidy marks or placeholders fall through. Without a
    // job, session or source path the engine simply goes on.
    if (!pJob || !pSession || !lpszSrcPath)
        return NORB_PROGRESS_CONTINUE;
    CTelvaSession& s = *pSession;
    const UINT code = pJob->m_dwProgressCode;
    // The 64 flag bits are tested as two halves from here on, so 0x10 in the high half is bit 36
    // of m_ullFlags.
    const DWORD low = static_cast<DWORD>(pJob->m_ullFlags);
    const DWORD high = static_cast<DWORD>(pJob->m_ullFlags >> 32);
    const bool quiet = (low & kQuietMask) != 0;
    // Taken once on entry, so it keeps its value when the mode is overwritten further down. It
    // also implies a non-null pointer, which is why those writes have no null test of their own.
    const bool spaceSaving = pnSpaceSavingMode && *pnSpaceSavingMode != 0;
    const CString src(lpszSrcPath);
    const CString view = Text(lpszViewPath);
    const CString dest = Text(lpszDestPath);
    const CString destCache = Text(lpszDestCachePath);
    SyncPathInfo* srcBlock = &pJob->m_PathInfo1;
    SyncPathInfo* destBlock = pJob->DestBlock();
    const SyncPathInfo* viewBlock = pJob->ViewBlock();
    // Only the rarer branches need the local folder's path and the session's name (its logs):
    // neither is made for every file.
    const auto underLocal = [&](const CString& path) {
        const CString localPath = WithoutTrailing(s.GetLocalSyncPath(), SeparatorOf(s.m_MonitoredPathInfo));
        return !localPath.IsEmpty() && PrefixNoCase(path, localPath);
    };
    const ViewMarks marks{s, view, viewBlock, FALSE, pbCancel};
    const auto markOf = [&](const CString& root) { return marks.Of(root); };
    const auto marked = [&](const CString& root) { return marks.Has(root); };
    const auto dropMark = [&](const CString& root) {
        s.UpdateView(&s.m_ViewPathInfo, view, root, FILE_ACTION_REMOVED, FALSE);
    };
    // The local-folder test matters because the source of a job may lie on the NAS or in the view.
    // TRUE for bFileDelete means a file with pin 2 is deleted here, not just pinned.
    const auto exclude = [&] {
        if (underLocal(src))
            s.ExcludePlaceholder(src, FALSE, TRUE, L"BackupJobFileStartAction", pbCancel);
    };

    // Already being synchronised and present on the other side.
    if ((low & 0x20000000) && !(high & 0x20) && marked(s.m_strSynchronizingMarkerPath)) {
        BOOL present = FALSE;
        // If the query fails or there is no path to ask about, this stays false, and the file goes
        // through the remaining checks as if it were not being synchronised.
        bool asked = false, destTree = false;
        // A destination cache is asked in place of the destination when the job has one and a path
        // in it was given; otherwise the destination itself is asked.
        if (pJob->HasPathInfo5() && !destCache.IsEmpty()) {
            const SyncPathInfo* cache = pJob->GetPathInfo5();
            asked = NorbIsPathPresent(cache->hConnection, cache->nPathType, destCache, FALSE, TRUE, L"",
                                      pbCancel, &present) == 0;
        } else if (!dest.IsEmpty()) {
            asked = NorbIsPathPresent(destBlock->hConnection, destBlock->nPathType, dest, FALSE, TRUE,
                                      s.GetSlaveID(), pbCancel, &present) == 0;
            destTree = true;
        }
        if (asked && present) {
            // Present on the other side normally means skip. In space-saving mode an ignored name
            // is treated as filtered instead, after its placeholder has been excluded. Outside
            // that mode even an ignored name is skipped here, before the ignored-name step below
            // is reached.
            if (!spaceSaving || !s.m_pConnection || !s.m_pConnection->IsIgnoredFileName(&s, src)) {
                if (destTree)
                    TELVA_LOG(0x20, L"CTelvaSession::BackupJobFileStartAction(%s) NORB_PROGRESS_SKIP(2)",
                              s.GetSessionName());
                return NORB_PROGRESS_SKIP;
            }
            if (!quiet)
                exclude();
            return NORB_PROGRESS_FILTERED;
        }
    }

    // A smart-delete archive mark.
    if ((low & 0x400) && (code == 21 || code == 53 || code == 70 || code == 72) &&
        marked(s.m_strArchivePath)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::BackupJobFileStartAction(%s) Skip Archive File(lpszSrcPath=%s)",
                  s.GetSessionName(), src);
        if (!spaceSaving)
            return NORB_PROGRESS_ARCHIVED;
        // In space-saving mode the mark is used up: it is removed from the view, the mode handed
        // back becomes 2, and the file still has to pass the checks that follow.
        dropMark(s.m_strArchivePath);
        *pnSpaceSavingMode = 2;
    }

    // Names never synchronised.
    if (s.m_pConnection && s.m_pConnection->IsIgnoredFileName(&s, src)) {
        // The root of the source tree must lie under the view's root before anything is deleted.
        // The test for an empty view root is part of that rule, so that an unset root can't pass
        // as a prefix of every tree.
        if (quiet) {
            // Only the program's own trees lose the entry: in the local folder or on the NAS
            // it is the user's file.
            if (PrefixNoCase(RootOf(srcBlock), RootOf(&s.m_ViewPathInfo)) &&
                !RootOf(&s.m_ViewPathInfo).IsEmpty())
                NorbDeleteFileByPath(srcBlock->hConnection, src, FALSE, s.GetSlaveID(), pbCancel);
            return NORB_PROGRESS_FILTERED;
        }
        if (spaceSaving && underLocal(src)) {
            DWORD pin = 0;
            // Under code 70 a file with pin 2 is only logged, because exclude would delete it and
            // its view record. Other files get the excluded pin. The answer is filtered either
            // way.
            if (code == 70 && TelvaUtils::GetPlaceholderState(&pin, nullptr, src) && pin == 2)
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::BackupJobFileStartAction(%s) Ignore Delete cloud file(Path=%s)",
                          s.GetSessionName(), src);
            else
                exclude();
        }
        return NORB_PROGRESS_FILTERED;
    }

    // Filters, deselected folders and the skipped share folder.
    if (!src.IsEmpty() && ((low & 0x2) || (high & 0x10) || code == 53 || code == 70 || code == 72)) {
        // The filter needs the record of the tree that holds the path, which need not be the job's
        // first one. That one serves if no root matches.
        const SyncPathInfo* holder = s.GetRootPathInfo(src);
        if (!holder)
            holder = srcBlock;
        int wantsPlaceholder = 0;
        // A file is judged by its parent folder here. The last argument comes back non-zero when
        // the filtered entry should become an excluded placeholder.
        if (s.m_pConnection &&
            s.m_pConnection->IsFilterPath(&s, TelvaUtils::GetParentPath(src, SeparatorOf(*holder)), holder,
                                          TRUE, nullptr, &wantsPlaceholder)) {
            TELVA_LOG(0x20, L"CTelvaSession::BackupJobFileStartAction(%s) Skip File(lpszSrcPath=%s)",
                      s.GetSessionName(), src);
            if (!quiet && wantsPlaceholder && spaceSaving)
                exclude();
            return NORB_PROGRESS_FILTERED;
        }
        if (s.IsSelectiveFilter(src, FALSE, srcBlock)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupJobFileStartAction(%s) IsSelectiveFilter(Path=%s)",
                      s.GetSessionName(), src);
            // No wantsPlaceholder answer is needed here: for a deselected folder's file,
            // space-saving mode and a job that isn't quiet are enough.
            if (!quiet && spaceSaving)
                exclude();
            return NORB_PROGRESS_FILTERED;
        }
        const CString skipped = s.GetShareFolderSkipped();
        if (!skipped.IsEmpty()) {
            CString folder;
            // The destination is preferred when it contains the NAS root; the source is used only
            // if that fails and it contains the local path. If neither fits, the share folder test
            // is left out.
            if (!dest.IsEmpty() && dest.Find(s.m_strNasRootPath) >= 0)
                folder = TelvaUtils::GetParentPath(dest, SeparatorOf(*destBlock));
            else if (src.Find(s.GetLocalSyncPath()) >= 0)
                folder = TelvaUtils::GetParentPath(src, SeparatorOf(*srcBlock));
            // Find is a case-sensitive search anywhere in the text, so the stored path must be
            // spelled as it appears in the job's paths.
            if (!folder.IsEmpty() && folder.Find(skipped) >= 0) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::BackupJobFileStartAction(%s) "
                          L"NORB_PROGRESS_SKIP(strCheckFolder=%s)(m_strShareFolderSkipped=%s)",
                          s.GetSessionName(), folder, skipped);
                return NORB_PROGRESS_SKIP;
            }
        }
    }

    if (!quiet) {
        // Archive entries and names left to the special-character handling.
        if (code == NORB_REMOVE_FILE_ENTER && destBlock->nConnectionType == 4) {
            // A removal is judged by the destination path, since that is the entry about to go.
            // Copies and scans are judged by the source instead.
            if (s.IsArchiveFilter(dest, destBlock, FALSE))
                return NORB_PROGRESS_ARCHIVED;
        } else if ((code == NORB_COPY_FILE_ENTER || code == NORB_SCAN_FILE_ENTER) && (low & 0x400)) {
            if (s.IsArchiveFilter(src, srcBlock, FALSE)) {
                if (!spaceSaving)
                    return NORB_PROGRESS_ARCHIVED;
                // A scan deletes the file's view record, while a copy drops the archive mark and
                // reports mode 2. Neither returns at this point, so the remaining checks still
                // run.
                if (code == NORB_SCAN_FILE_ENTER) {
                    if (!view.IsEmpty())
                        NorbDeleteFileByPath(viewBlock->hConnection, view, FALSE, L"", pbCancel);
                } else {
                    dropMark(s.m_strArchivePath);
                    *pnSpaceSavingMode = 2;
                }
            }
            if (code == NORB_SCAN_FILE_ENTER && s.m_pConnection &&
                s.m_pConnection->IsSpecialCharFileEnabled() && SeparatorOf(*srcBlock) == L'/' &&
                SeparatorOf(*destBlock) == L'\\') {
                int substitutes = 0;
                const CString leaf = TelvaUtils::GetLeafName(src, L'/');
                // Two questions about the same name: the first call must say no and the second,
                // with the substitute flag set, must say yes and count some. Only then can the
                // name collide with the local spelling of another NAS name.
                if (!TelvaUtils::IsSpecialCharFile(FALSE, L'/', leaf, CString(), FALSE, nullptr) &&
                    TelvaUtils::IsSpecialCharFile(FALSE, L'/', leaf, CString(), TRUE, &substitutes) &&
                    substitutes) {
                    const CString local = s.TranslateBackDir(src, RootLength(srcBlock), RootOf(destBlock),
                                                             destBlock->hConnection, 0);
                    const CString root = WithoutTrailing(s.GetLocalSyncPath(), L'\\');
                    SpecialCharFileRecord row;
                    // The lookup takes the path relative to the local root, hence the cut by the
                    // root's length. A row found means the local name already stands for another
                    // NAS name, so the file is queued and skipped rather than written over it.
                    if (PrefixNoCase(local, root) &&
                        s.TranslateSpecialCharPath(local.Mid(root.GetLength()), L'\\', &row)) {
                        s.RecordSpecialCharPostProcess(src, FALSE, L"BackupJobFileStartAction");
                        return NORB_PROGRESS_SKIP;
                    }
                }
            }
        } else if (low & 0x200) {
            s.RemoveArchivePath(src, srcBlock, FALSE);
        }

        // Error marks kept from an earlier run.
        if ((s.m_bKeepErrorMarker || s.m_bSetConvertErrorIgnore) && spaceSaving) {
            if (s.m_bKeepErrorMarker && marked(s.m_strErrorMarkerPath)) {
                const CString nas = s.TranslateBackDir(src, RootLength(srcBlock), RootOf(&s.m_DestPathInfo),
                                                       s.m_DestPathInfo.hConnection, 0);
                // The list is tested in NAS form and under the lock. If the download of this file
                // is among those that failed, its error mark stays; otherwise the mark is dropped
                // as outdated.
                s.Lock();
                const bool hydrationFailed =
                    !s.m_ErrorDownloadCloudFiles.empty() &&
                    TelvaUtils::IsPathUnderListItem(nas, &s.m_ErrorDownloadCloudFiles, FALSE, FALSE, FALSE);
                s.Unlock();
                if (!hydrationFailed)
                    dropMark(s.m_strErrorMarkerPath);
            }
            if (s.m_bSetConvertErrorIgnore) {
                const DWORD key = static_cast<DWORD>(s.m_hSyncRootConnection);
                // The error status belongs to the local file, so the connection shows which of the
                // two paths is local. If neither side is the monitored folder, nothing is cleared.
                if (srcBlock->hConnection == s.m_MonitoredPathInfo.hConnection)
                    vcf::RemoveErrorStatus(src, key);
                else if (destBlock->hConnection == s.m_MonitoredPathInfo.hConnection)
                    vcf::RemoveErrorStatus(dest, key);
            }
        }

        // An error the user chose to ignore: skipped while the entry is not in sync again.
        if (marked(s.m_strErrorIgnoreMarkerPath)) {
            // Copies are taken because their path text is overwritten for the status query; the
            // session's and the job's own records must stay as they are.
            SyncPathInfo local = s.m_MonitoredPathInfo, nas = s.m_DestPathInfo, viewRecord = *viewBlock;
            SetSyncPathText(local.szPath,
                            s.TranslateBackDir(src, RootLength(srcBlock), RootOf(&s.m_MonitoredPathInfo),
                                               s.m_MonitoredPathInfo.hConnection, 0));
            SetSyncPathText(nas.szPath,
                            s.TranslateBackDir(src, RootLength(srcBlock), RootOf(&s.m_DestPathInfo),
                                               s.m_DestPathInfo.hConnection, 0));
            SetSyncPathText(viewRecord.szPath, view);
            DWORD error = 0;
            // Compares the local, view and NAS records of this one file and also hands back the
            // error used below to decide which marks may go.
            const int state = s.GetSyncStatus(&local, nullptr, &viewRecord, &nas, nullptr, nullptr, nullptr,
                                              &error, pbCancel);
            if (state == NORB_FILE_IN_SYNC) {
                TELVA_LOG(0x20, L"CTelvaSession::BackupJobFileStartAction(%s) (%s)(delete error ignore file)",
                          s.GetSessionName(), src);
                // The file is in sync again, so the ignore mark has served its purpose, except for
                // a permanent error, where it stays. The file then goes on to the next step.
                if (!IsPermanentError(error))
                    dropMark(s.m_strErrorIgnoreMarkerPath);
            } else {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::BackupJobFileStartAction(%s) NORB_PROGRESS_SKIP(%s)(error ignore)",
                          s.GetSessionName(), src);
                // The file is no longer under way, so its synchronising mark goes. The error mark
                // goes as well unless the error is permanent, but the ignore mark is kept, since
                // it is read just below.
                dropMark(s.m_strSynchronizingMarkerPath);
                if (!IsPermanentError(error))
                    dropMark(s.m_strErrorMarkerPath);
                // The skip depends on the code stored with the ignore mark: above 0 the file is
                // skipped, while a code of 0 or a failed read lets it go on.
                auto info = std::make_unique<NorbViewFileInfo>();
                if (NorbGetViewFileInfoByPath(viewBlock->hConnection, viewBlock->nPathType,
                                              markOf(s.m_strErrorIgnoreMarkerPath), NORB_VIEW_ERROR_CODE,
                                              TRUE, info.get()) &&
                    info->dwErrorCode > 0)
                    return NORB_PROGRESS_SKIP;
            }
        }

        // The placeholder of a local file a placeholder scan meets.
        if (spaceSaving && (high & 0x4) && (high & 0x10) && underLocal(src)) {
            DWORD pin = 0;
            if (!TelvaUtils::GetPlaceholderState(&pin, nullptr, src)) {
                if (TelvaUtils::ConvertToCloudFile(FALSE, 0, src) == 0) {
                    TELVA_LOG(0x20,
                              L"CTelvaSession::BackupJobFileStartAction(%s) "
                              L"ConvertToCloudFile(Path=%s)(VCF_PIN_STATE_UNSPECIFIED)",
                              s.GetSessionName(), src);
                    // The state is read back after the conversion, because the new placeholder may
                    // show another pin than the 0 asked for.
                    if (TelvaUtils::GetPlaceholderState(&pin, nullptr, src) && pin != 0)
                        TelvaUtils::SetPinState(0, src);
                } else {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::BackupJobFileStartAction(%s) "
                              L"ConvertToCloudFile(Path=%s)(VCF_PIN_STATE_UNSPECIFIED) Failed",
                              s.GetSessionName(), src);
                }
            } else if (pin != 0 && pin != 2) {
                // A file that got this far passed the filters, so an excluded pin from earlier is
                // undone. Pins 0 and 2 are left alone, since resetting 2 would lose that state.
                TelvaUtils::SetPinState(0, src);
            }
        }
    }

    // A view record whose local file is there: the local side speaks for it.
    if (low & 0x2000) {
        // Reached by quiet jobs only, as 0x2000 is part of kQuietMask. The view record's path is
        // moved under the local root to find the file it describes.
        CString local = s.TranslateBackDir(src, RootLength(srcBlock), RootOf(&s.m_MonitoredPathInfo),
                                           s.m_MonitoredPathInfo.hConnection, 0);
        // View records carry the local name plus ".file": "a.txt.file" leads to "a.txt". If that
        // local file exists the record is skipped; a path without the ending, or a failed query,
        // lets the job go on.
        if (local.GetLength() > 5 && local.Right(5) == L".file") {
            local = local.Left(local.GetLength() - 5);
            BOOL present = FALSE;
            if (NorbIsPathPresent(s.m_MonitoredPathInfo.hConnection, s.m_MonitoredPathInfo.nPathType, local,
                                  FALSE, TRUE, L"", pbCancel, &present) == 0 &&
                present) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::BackupJobFileStartAction(%s) NORB_PROGRESS_SKIP(5)",
                          s.GetSessionName());
                return NORB_PROGRESS_SKIP;
            }
        }
    }
    return NORB_PROGRESS_CONTINUE;
}

// ---------------------------------------------------------------------------------------
// A folder entered

int CTelvaSession::BackupJobDirEnterAction(CBackJob* pJob, CTelvaSession* pSession, LPWSTR lpszSrcPath,
                                           LPWSTR lpszViewPath, LPWSTR lpszDestPath, LPWSTR lpszSrcCachePath,
                                           LPWSTR lpszDestCachePath, int nActionArg, int nDirEnterArg,
                                           int32_t* pnSpaceSavingMode, LONG* pbCancel) {
    (void)nDirEnterArg;
    (void)lpszDestPath;
    // Unlike the file handler, this one mostly collects its answer in a result and keeps going,
    // since a filtered folder may still need work on marks or the view. A missing or empty source
    // path lets the engine continue.
    if (!pJob || !pSession || !lpszSrcPath || !lpszSrcPath[0])
        return NORB_PROGRESS_CONTINUE;
    CTelvaSession& s = *pSession;
    const UINT code = pJob->m_dwProgressCode;
    const DWORD low = static_cast<DWORD>(pJob->m_ullFlags);
    const DWORD high = static_cast<DWORD>(pJob->m_ullFlags >> 32);
    const bool quiet = (low & kQuietMask) != 0;
    const bool spaceSaving = pnSpaceSavingMode && *pnSpaceSavingMode != 0;
    const CString name = s.GetSessionName();
    SyncPathInfo* block1 = &pJob->m_PathInfo1;
    SyncPathInfo* block2 = pJob->DestBlock();
    // Null for jobs without a view, so direct uses below must first test it or rely on a true
    // answer from marked.
    const SyncPathInfo* viewBlock = (pJob->m_ullFlags & NORB_JOB_VIEW) ? pJob->ViewBlock() : nullptr;
    // An empty root matches nothing, so an unset record can't claim a path that belongs to the
    // other one.
    const auto beginsWith = [](const CString& path, const SyncPathInfo* block) {
        const CString root = RootOf(block);
        return !root.IsEmpty() && PrefixNoCase(path, root);
    };
    const CString srcText(lpszSrcPath);
    // The source may lie in either of the job's trees, so its record is found by its root, with
    // the first as fallback. The destination is matched the other way round. The choice rests on
    // the text as it came in, before the rewriting below.
    SyncPathInfo* folderBlock = beginsWith(srcText, block1)   ? block1
                                : beginsWith(srcText, block2) ? block2
                                                              : block1;
    const CString destText = Text(lpszDestPath);
    SyncPathInfo* destBlock = beginsWith(destText, block2)   ? block2
                              : beginsWith(destText, block1) ? block1
                                                             : block2;
    const WCHAR sep = SeparatorOf(*folderBlock);

    // Cache jobs walk one tree in the form of another.
    CString rewritten;
    if ((low & 0x40) && pJob->HasPathInfo5()) {
        const SyncPathInfo* cache = pJob->GetPathInfo5();
        // With this bit the source path is rebuilt from the destination cache path. Without it the
        // direction is reversed, and the cache buffer is filled from the source.
        if (low & 0x8000000)
            rewritten = s.TranslateBackDir(Text(lpszDestCachePath), RootLength(cache), RootOf(folderBlock),
                                           folderBlock->hConnection, 0);
        else
            WriteBuffer(lpszDestCachePath, s.TranslateBackDir(srcText, RootLength(folderBlock), RootOf(cache),
                                                              cache->hConnection, 0));
    } else if ((low & 0x20) && pJob->HasPathInfo4() && (low & 0x8000000)) {
        rewritten = s.TranslateBackDir(Text(lpszSrcCachePath), RootLength(pJob->GetPathInfo4()),
                                       RootOf(folderBlock), folderBlock->hConnection, 0);
    }
    if (!rewritten.IsEmpty()) {
        // The trailing separator is restored if the incoming path had one, so the engine gets its
        // buffer back in the form it used.
        if (!srcText.IsEmpty() && srcText[srcText.GetLength() - 1] == sep)
            rewritten = WithTrailing(rewritten, sep);
        WriteBuffer(lpszSrcPath, rewritten);
    }
    // Read from the buffer, not from rewritten: had the new text been too long to store, the old
    // path would still be in force for the engine and must be the one checked here.
    const CString folder = WithoutTrailing(CString(lpszSrcPath), sep);
    const CString folderWithSep = folder + sep;
    const CString localPath = WithoutTrailing(s.GetLocalSyncPath(), L'\\');
    const bool underLocal = !localPath.IsEmpty() && PrefixNoCase(folder, localPath);
    const CString view = Text(lpszViewPath);
    const ViewMarks marks{s, view, viewBlock, TRUE, pbCancel};
    const auto markOf = [&](const CString& root) { return marks.Of(root); };
    const auto marked = [&](const CString& root) { return marks.Has(root); };
    // A quiet job deletes a filtered folder only from the program's own trees; in the local
    // folder or on the NAS it is the user's.
    const auto deleteInOwnTree = [&] {
        const CString viewRoot = RootOf(&s.m_ViewPathInfo);
        if (viewRoot.IsEmpty() || !PrefixNoCase(RootOf(folderBlock), viewRoot))
            return;
        // Presence is asked first, so a folder already gone causes neither a log line nor a
        // deletion. A failed query also leaves it alone.
        BOOL present = FALSE;
        if (NorbIsPathPresent(folderBlock->hConnection, folderBlock->nPathType, folder, TRUE, TRUE, L"",
                              pbCancel, &present) == 0 &&
            present) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupJobDirEnterAction(%s) delete filtered folder in view(Path=%s)",
                      name, folder);
            NorbDeleteFileByPath(folderBlock->hConnection, folder, TRUE, L"", pbCancel);
        }
    };
    // An excluded folder of a space-saving pair becomes an excluded placeholder, and its
    // placeholders are checked once by a scan.
    const auto excludeFolder = [&] {
        if (!underLocal)
            return;
        // FALSE for bFileDelete: excluding a folder deletes nothing by itself.
        s.ExcludePlaceholder(folder, TRUE, FALSE, L"BackupJobDirEnterAction", pbCancel);
        // The scan queued below is given 0x18 in the high half, which includes this 0x8 bit. A job
        // that carries those flags therefore stops here and does not queue a scan for each
        // excluded folder it meets.
        if ((high & 0x8) || !viewBlock || view.IsEmpty())
            return;
        const CString inView = WithoutTrailing(
            s.TranslateBackDir(folder, RootLength(folderBlock), RootOf(viewBlock), viewBlock->hConnection, 0),
            SeparatorOf(*viewBlock));
        // The marker file shows that the folder has been checked. A scan is queued only if the
        // engine confirms the marker is absent; a failed query queues none.
        const CString checked = inView + L"\\.telva\\.checked";
        BOOL present = TRUE;
        if (!inView.IsEmpty() &&
            NorbIsPathPresent(viewBlock->hConnection, viewBlock->nPathType, checked, FALSE, TRUE, L"",
                              pbCancel, &present) == 0 &&
            !present)
            s.AddScanAction(folder, TRUE, TRUE, FALSE, FALSE, FALSE, 0, &s.m_MonitoredPathInfo,
                            &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr,
                            s.m_bUseDestCache ? &s.m_DestCachePathInfo : nullptr, FALSE, FALSE, TRUE, FALSE,
                            FALSE, FALSE, static_cast<LONGLONG>(0x18ull << 32));
    };

    // Filtered, skipped or archived is noted here instead of returned, and the read-only and
    // special-character steps below can still replace it with a skip.
    int result = NORB_PROGRESS_CONTINUE;
    CString filterName;
    int wantsPlaceholder = 0;
    if (s.m_pConnection && s.m_pConnection->IsFilterFolderPath(&s, folder, folderBlock, &filterName, TRUE,
                                                               nullptr, &wantsPlaceholder)) {
        // The marker folder counts as filtered, so the moment it is met serves to clear old
        // transfer files in it. Quiet jobs, a setting of 0 days and records of connection type 4
        // are left out.
        if (!quiet && s.m_unKeepResumeFileDays > 0 && folderBlock->nConnectionType != 4 &&
            folder.CompareNoCase(WithoutTrailing(CString(folderBlock->szMarkerPath), sep)) == 0)
            s.RemoveStaleResumeFiles(folder, folderBlock, pbCancel);
        if (!quiet && wantsPlaceholder && spaceSaving)
            excludeFolder();
        TELVA_LOG(0x20, L"CTelvaSession::BackupJobDirEnterAction(%s) IsDirectoryFilter(Path=%s)", name,
                  folderWithSep);
        // The ".telva" folder itself is spared, even though it is filtered, because it holds
        // markers such as the one excludeFolder looks for.
        if (quiet && TelvaUtils::GetLeafName(folder, sep).CompareNoCase(L".telva") != 0)
            deleteInOwnTree();
        result = NORB_PROGRESS_FILTERED;
    } else if (!(low & 0x10) && !quiet) {
        // Jobs that are neither quiet nor carry 0x10 ask just this path filter. Deselected folders
        // and the skipped share folder are tested in the branches after it, for the other jobs.
        if (s.m_pMainDlg && s.m_pConnection &&
            s.m_pConnection->IsFilterPath(&s, folderWithSep, folderBlock, TRUE, nullptr, nullptr)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupJobDirEnterAction(%s) IsDirectoryFilter(Path=%s)", name,
                      folderWithSep);
            result = NORB_PROGRESS_FILTERED;
        }
    } else if (s.IsSelectiveFilter(folderWithSep, TRUE, folderBlock)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::BackupJobDirEnterAction(%s) IsSelectiveFilter(Path=%s)",
                  name, folderWithSep);
        if (!quiet && spaceSaving)
            excludeFolder();
        result = NORB_PROGRESS_FILTERED;
    } else {
        const CString skipped = s.GetShareFolderSkipped();
        // The path is searched with its trailing separator, so a stored share folder that ends in
        // one also matches the folder itself and not just what lies below it.
        if (!skipped.IsEmpty() && folderWithSep.Find(skipped) >= 0) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupJobDirEnterAction(%s) Skip folder(Path=%s)(ShareFolder=%s)",
                      name, folderWithSep, skipped);
            result = NORB_PROGRESS_SKIP;
        }
    }

    // A folder the pair may not write: reported once as failed and left alone.
    const bool privilegeChecked = !(s.m_nPrivilege == 2 && !s.m_bReadDeletable && !s.m_bIsLocked);
    // Privilege 2 without the read-deletable or lock flag is left out, because
    // IsReadOnlyFolderSkipped would answer FALSE for it anyway. Scans are not checked.
    if (privilegeChecked && code != NORB_SCAN_DIR_ENTER) {
        // Kind 0 means no check. A removal on connection type 4 gets kind 2 and direction 2, and
        // still counts as a NAS write because the check takes removals whatever their direction.
        // The other kinds rely on direction 1: a folder copy gives 3 and 1 and is held back under
        // privilege 1.
        int kind = 0, direction = 1;
        if (code == NORB_REMOVE_DIR_ENTER && destBlock->nConnectionType == 4)
            kind = 2, direction = 2;
        else if (low & 0x400)
            kind = 0;
        else if (code == 69)
            kind = 4;
        else if (code == NORB_RENAME_DIR_ENTER)
            kind = 5;
        else if (code == NORB_COPY_DIR_ENTER)
            kind = 3;
        if (kind != 0 && viewBlock && s.IsReadOnlyFolderSkipped(view, kind, direction, TRUE)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupJobDirEnterAction(%s) Skip folder IgnoreReadOnly(Path=%s)", name,
                      folder);
            // The engine is told to skip, so the failure has to be recorded here or the folder
            // would drop out without a trace.
            s.RecordDirResult(pJob, ERROR_ACCESS_DENIED, 0, 0, nActionArg, pbCancel);
            return NORB_PROGRESS_SKIP;
        }
    }

    // A NAS folder whose name holds only substitutes while its local name stands for another
    // NAS name: left to the special-character handling.
    if (!quiet && (low & 0x400) && (low & 0x10) && s.m_pConnection &&
        s.m_pConnection->IsSpecialCharFileEnabled() && sep == L'/' && SeparatorOf(*destBlock) == L'\\') {
        int substitutes = 0;
        const CString leaf = TelvaUtils::GetLeafName(folder, L'/');
        if (!TelvaUtils::IsSpecialCharFile(FALSE, L'/', leaf, CString(), FALSE, nullptr) &&
            TelvaUtils::IsSpecialCharFile(FALSE, L'/', leaf, CString(), TRUE, &substitutes) && substitutes) {
            const CString local = s.TranslateBackDir(folder, RootLength(folderBlock), RootOf(destBlock),
                                                     destBlock->hConnection, 0);
            SpecialCharFileRecord row;
            // The same test as for files, on the path below the local root. It is made whatever
            // result holds so far, so a folder noted as filtered can still end as queued and
            // skipped.
            if (PrefixNoCase(local, localPath) &&
                s.TranslateSpecialCharPath(local.Mid(localPath.GetLength()), L'\\', &row)) {
                s.RecordSpecialCharPostProcess(folder, TRUE, L"BackupJobDirEnterAction");
                return NORB_PROGRESS_SKIP;
            }
        }
    }

    // Smart-delete archive entries.
    if (result == NORB_PROGRESS_CONTINUE) {
        if (code == NORB_REMOVE_DIR_ENTER && destBlock->nConnectionType == 4) {
            if (s.IsArchiveFilter(destText, destBlock, TRUE)) {
                // The answer is kept rather than returned so that a quiet job can still remove the
                // folder from the view's trees.
                result = NORB_PROGRESS_ARCHIVED;
                if (quiet)
                    deleteInOwnTree();
            }
        } else if ((code == NORB_COPY_DIR_ENTER || code == NORB_SCAN_DIR_ENTER) && (low & 0x400)) {
            if (s.IsArchiveFilter(folder, folderBlock, TRUE)) {
                if (!spaceSaving)
                    return NORB_PROGRESS_ARCHIVED;
                // A scan deletes the folder's view entry with what it holds. A copy only drops the
                // archive mark and reports mode 3, where the file handler reports 2.
                if (code == NORB_SCAN_DIR_ENTER) {
                    if (viewBlock && !view.IsEmpty())
                        NorbDeleteFileByPath(viewBlock->hConnection, view, TRUE, L"", pbCancel);
                } else {
                    s.UpdateView(&s.m_ViewPathInfo, view, s.m_strArchivePath, FILE_ACTION_REMOVED, TRUE);
                    *pnSpaceSavingMode = 3;
                }
                if (quiet)
                    deleteInOwnTree();
            }
        } else if (!quiet && s.m_bSetConvertErrorIgnore && spaceSaving && code == NORB_SCAN_DIR_ENTER) {
            // Scans with 0x400 were taken by the branch above, so this clears the error status for
            // the remaining ones.
            vcf::RemoveErrorStatus(folder, static_cast<DWORD>(s.m_hSyncRootConnection));
        } else if (low & 0x200) {
            s.RemoveArchivePath(folder, folderBlock, TRUE);
        }
    }

    // A folder about to be removed, or met under code 69, must not leave its archive mark behind.
    // The whole marked folder goes, and marked being true guarantees the view block used for it.
    if (result == NORB_PROGRESS_CONTINUE && !quiet && (code == NORB_REMOVE_DIR_ENTER || code == 69) &&
        marked(s.m_strArchivePath)) {
        const CString mark = markOf(s.m_strArchivePath);
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::BackupJobDirEnterAction(%s) Delete archive folder(%s)",
                  name, mark);
        NorbDeleteFileByPath(viewBlock->hConnection, mark, TRUE, L"", pbCancel);
    }
    // The team folders' share markers are checked wherever a job walks the home pair.
    if (result == NORB_PROGRESS_CONTINUE && !quiet)
        s.CheckEnteredFolderShareStatus(pJob, code, folder, view, destText, Text(lpszSrcCachePath),
                                        Text(lpszDestCachePath), folderBlock, destBlock, pbCancel);
    // What follows changes marks and placeholders, which quiet jobs leave alone.
    if (quiet)
        return result;

    // Error marks of the folder kept from an earlier run.
    if ((low & 0x400) && (s.m_bKeepErrorMarker || s.m_bSetConvertErrorIgnore) && spaceSaving && viewBlock) {
        if (s.m_bKeepErrorMarker && marked(s.m_strErrorMarkerPath)) {
            const CString nas =
                WithTrailing(s.TranslateBackDir(folder, RootLength(folderBlock), RootOf(&s.m_DestPathInfo),
                                                s.m_DestPathInfo.hConnection, 0),
                             L'/');
            s.Lock();
            // As for files, the mark stays if a failed download is listed for this path. The path
            // was given a trailing slash above to mark it as a folder.
            const bool hydrationFailed =
                !s.m_ErrorDownloadCloudFiles.empty() &&
                TelvaUtils::IsPathUnderListItem(nas, &s.m_ErrorDownloadCloudFiles, FALSE, FALSE, FALSE);
            s.Unlock();
            if (!hydrationFailed)
                s.UpdateView(&s.m_ViewPathInfo, view, s.m_strErrorMarkerPath, FILE_ACTION_REMOVED, TRUE);
        }
        if (s.m_bSetConvertErrorIgnore && marked(s.m_strErrorIgnoreMarkerPath)) {
            // The ".telva" folder below the mark is deleted first, then the mark itself is taken
            // out through UpdateView.
            NorbDeleteFileByPath(viewBlock->hConnection, markOf(s.m_strErrorIgnoreMarkerPath) + L"\\.telva",
                                 TRUE, L"", pbCancel);
            s.UpdateView(&s.m_ViewPathInfo, view, s.m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, TRUE);
        }
    }

    // The folder's own placeholder in space-saving mode.
    if (result == NORB_PROGRESS_CONTINUE && spaceSaving) {
        CString target;
        if (folderBlock->hConnection == s.m_MonitoredPathInfo.hConnection && underLocal) {
            // A folder the engine confirms in the destination cache keeps its placeholder as it
            // is. A failed query counts as not cached, so the folder is then handled.
            BOOL cached = FALSE;
            const bool mirrored =
                pJob->HasPathInfo5() && lpszDestCachePath && lpszDestCachePath[0] &&
                NorbIsPathPresent(pJob->GetPathInfo5()->hConnection, pJob->GetPathInfo5()->nPathType,
                                  lpszDestCachePath, TRUE, TRUE, L"", pbCancel, &cached) == 0 &&
                cached;
            if (!mirrored)
                target = folder;
        } else if ((high & 0x4) && (high & 0x10) &&
                   destBlock->hConnection == s.m_MonitoredPathInfo.hConnection && !localPath.IsEmpty() &&
                   PrefixNoCase(destText, localPath)) {
            // In a placeholder scan the local folder may be on the destination side, and then it
            // is the one to treat.
            target = WithoutTrailing(destText, L'\\');
        }
        // The root of the local folder is left out: only folders below it are converted or pinned
        // here.
        if (!target.IsEmpty() && target.CompareNoCase(localPath) != 0) {
            // The value wanted is 1 or 0. Excluded folders go back to 0 whichever is wanted, since
            // this folder passed the filters. Pin 1 is not lowered: with 0 wanted, 1 stays 1 while
            // 2 becomes 0; with 1 wanted, 0 and 2 both become 1.
            const DWORD wanted = (high & 0x1) ? 1 : 0;
            DWORD pin = 0;
            if (!TelvaUtils::GetPlaceholderState(&pin, nullptr, target))
                TelvaUtils::ConvertToCloudFile(TRUE, static_cast<int>(wanted), target);
            else if (pin == kPinExcluded)
                TelvaUtils::SetPinState(0, target);
            else if (pin != wanted && pin != 1)
                TelvaUtils::SetPinState(static_cast<int>(wanted), target);
        }
    }
    // Still the answer from the filter and archive steps; the work on marks and placeholders above
    // does not alter it.
    return result;
}
