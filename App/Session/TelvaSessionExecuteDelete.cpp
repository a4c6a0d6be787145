// The executors of removed and renamed paths. Removals and renames on the other side are
// always engine jobs, one per destination. Before a job the roots of both trees must still
// be there (a removal seen while a drive or the NAS went away would otherwise delete the
// other side's copy); a removal whose target is held by another program is asked again a
// few times; a target already gone settles the view tree, or rescans a source that still
// exists. A rename pairs the old and the new destinations index for index; destinations
// only the old name had are removed, those only the new name has are added.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace sessionpath;

namespace {

constexpr DWORD kLowFolderDelete = NORB_JOB_DELETE | NORB_JOB_FOLDER;
constexpr DWORD kLowFileDelete = NORB_JOB_DELETE | NORB_JOB_FILE;
constexpr DWORD kLowFolderRename = NORB_JOB_RENAME | NORB_JOB_FOLDER;
constexpr DWORD kLowFileRename = NORB_JOB_RENAME | NORB_JOB_FILE;
constexpr int kLockedTargetRounds = 5;
constexpr DWORD kLockedTargetWaitMs = 500;
// Renames queued again in a row while their tree does not answer (about half a minute of
// waits) before the pair is re-synced instead.
constexpr DWORD kRenameLookRetries = 12;
// The same for removals whose look at their target the tree did not answer.
constexpr DWORD kRemovalLookRetries = 12;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest an upload waits for a NAS removal of its file that waits in the log for a move.
constexpr ULONGLONG kUploadHoldMs = 60000;
constexpr DWORD kLogReadPollMs = 20;

bool IsOneBackupMode(ULONGLONG flags) {
    return flags == 0x4000 || flags == 0x8000 || flags == 0x2000;
}

CString WithoutFileMark(const CString& path) {
    return EndsWithNoCase(path, L".file") ? path.Left(path.GetLength() - 5) : path;
}

// The entries of a list from `first` on, for the destinations one name has beyond the other.
CStringArray Tail(const CStringArray* list, INT_PTR first) {
    CStringArray tail;
    if (list)
        for (INT_PTR i = first; i < list->GetCount(); ++i)
            tail.Add(list->GetAt(i));
    return tail;
}

INT_PTR CountOf(const CStringArray* list) {
    return list ? list->GetCount() : 0;
}

// The most entries, and folders deep, a NAS folder is compared with a moved folder's records
// before it is taken for the moved one. A tree past them is not taken: that costs the move's
// upload of the folder whole, never data.
constexpr size_t kHalfwayMatchEntries = 2000;
constexpr int kHalfwayMatchDepth = 16;

// One level of HoldsWhatItsRecordsHold, each recorded folder compared in turn below it.
// `budget` is what is left of kHalfwayMatchEntries; `anyFile` is set by a recorded file.
int HoldsWhatItsRecordsHoldBelow(const SyncPathInfo& nas, const CString& nasFolder, HANDLE view,
                                 const CString& viewFolder, LPCWSTR slave, LONG* cancel, int depth,
                                 size_t& budget, bool& anyFile, bool* same) {
    *same = false;
    struct Recorded {
        bool folder = false;
        LONGLONG size = 0;
        ULONGLONG time = 0;
        CString viewName;
    };
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    std::map<std::wstring, Recorded> recorded;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(WithTrailing(viewFolder, L'\\') + L"*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    bool unread = false, tooMany = false;
    auto record = std::make_unique<NorbViewFileInfo>();
    do {
        CString name(found.cFileName);
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (name == L"." || name == L".." || (folder && name == L".telva") ||
            (!folder && !EndsWithNoCase(name, L".file")))
            continue;
        if (budget == 0) {
            tooMany = true;
            break;
        }
        --budget;
        const CString entry = WithTrailing(viewFolder, L'\\') + name;
        *record = NorbViewFileInfo{};
        const bool read = NorbGetViewFileInfoByPath(view, 2, entry,
                                                    folder ? NORB_VIEW_NAS_NAME
                                                           : NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_NAS_NAME,
                                                    FALSE, record.get()) != FALSE;
        // A file whose size and time cannot be read cannot be matched.
        if (!folder && !read)
            unread = true;
        const CString nasName = record->szNasName[0] ? CString(record->szNasName)
                                : folder           ? name
                                                   : WithoutFileMark(name);
        Recorded item;
        item.folder = folder;
        item.size = folder ? 0 : record->llFileSize;
        item.time = folder ? 0 : ticks(record->ftLastWriteTime);
        item.viewName = name;
        recorded[std::wstring(nasName.GetString())] = item;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // A moved folder whose records hold nothing cannot be taken: the NAS is not asked.
    if (unread || tooMany || (depth == 0 && recorded.empty()))
        return 0;

    HANDLE handle = nullptr;
    if (const int opened = NorbOpenFile(nasFolder, nas.nPathType, GENERIC_READ, 7, OPEN_EXISTING, 0,
                                        nas.hConnection, TRUE, TRUE, slave, cancel, &handle))
        return opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND ? 0 : opened;
    constexpr DWORD kFields = NORB_INFO_NAME | NORB_INFO_ATTRIBUTES | NORB_INFO_TIMES | NORB_INFO_SIZE;
    constexpr ULONGLONG kTwoSeconds = 20000000;
    auto entry = std::make_unique<NorbFileInfo>();
    size_t matched = 0;
    bool differs = false;
    int answer = NorbFindFirstFile(handle, kFields, L"*", 0, 0, cancel, entry.get());
    for (; answer == 0; answer = NorbFindNextFile(handle, kFields, 0, 0, cancel, entry.get())) {
        const auto at = recorded.find(std::wstring(entry->szName));
        const bool folder = (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (at == recorded.end() || at->second.folder != folder) {
            differs = true;
            break;
        }
        if (!folder) {
            const ULONGLONG a = at->second.time, b = ticks(entry->ftLastWriteTime);
            if (at->second.size != entry->llFileSize || (a > b ? a - b : b - a) >= kTwoSeconds) {
                differs = true;
                break;
            }
        }
        ++matched;
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    if (differs)
        return 0;
    if (answer != ERROR_NO_MORE_FILES)
        return answer;
    if (matched != recorded.size())
        return 0;
    // The same names at this level say nothing of what stands below them: another device's
    // folder with folders of the same names holds files of its own there.
    const WCHAR separator = SeparatorOf(nas);
    for (const auto& [nasName, item] : recorded) {
        if (!item.folder) {
            anyFile = true;
            continue;
        }
        if (depth + 1 > kHalfwayMatchDepth)
            return 0;
        bool below = false;
        if (const int compared = HoldsWhatItsRecordsHoldBelow(
                nas, JoinPath(nasFolder, separator, nasName.c_str()), view,
                WithTrailing(viewFolder, L'\\') + item.viewName, slave, cancel, depth + 1, budget, anyFile, &below))
            return compared;
        if (!below)
            return 0;
    }
    *same = true;
    return 0;
}

// Whether two paths name the same item in the same folder, its name changed in letter case
// alone (trailing separators aside).
bool IsCaseOnlyChange(const CString& from, const CString& to) {
    const auto bare = [](CString path) {
        while (!path.IsEmpty() && (path[path.GetLength() - 1] == L'/' || path[path.GetLength() - 1] == L'\\'))
            path.Delete(path.GetLength() - 1);
        return path;
    };
    const CString a = bare(from), b = bare(to);
    return !a.IsEmpty() && a != b && a.CompareNoCase(b) == 0;
}

} // namespace

int CTelvaSession::HoldsWhatItsRecordsHold(const SyncPathInfo& nas, const CString& nasFolder, HANDLE view,
                                           const CString& viewFolder, LPCWSTR slave, LONG* cancel, bool* same,
                                           bool fileNeeded) {
    size_t budget = kHalfwayMatchEntries;
    bool anyFile = false;
    const int compared = HoldsWhatItsRecordsHoldBelow(nas, nasFolder, view, viewFolder, slave, cancel, 0,
                                                      budget, anyFile, same);
    if (compared == 0 && fileNeeded && !anyFile)
        *same = false;
    return compared;
}

int CTelvaSession::MonitorDelPath(LPCWSTR lpszPath, LPCWSTR lpszCachePath, CFileAction* pAction,
                                  CActionContext* lpContext, CStringArray* pAryView,
                                  CStringArray* pAryDestination, CStringArray* pAryDestCache) {
    ActionRecordsLease lease;
    ActionRecords& records = *lease;
    if (!EnterExecutor(L"MonitorDelPath", lpContext, &records, pAction) || !lpszPath || !pAction)
        return 0;
    if ((lpszPath[0] && SetSyncPathText(records.src.szPath, lpszPath) != 0) ||
        (lpszCachePath && lpszCachePath[0] && records.useSrcCache &&
         SetSyncPathText(records.srcCache.szPath, lpszCachePath) != 0))
        return 0;
    if (!CheckActionRoots(L"MonitorDelPath", pAction, &records, lpContext))
        return 0;
    // An upload held for this removal (HoldsUploadForNasRemoval) goes on once the removal has
    // been looked at, whatever became of it. The removal first waits for the rest of the read
    // that brought it: the NAS logs its rename in letter case as this removal and then the
    // new spelling's addition, which brings that spelling to the mirror for the look below.
    // So does a removal whose page of the log adds the item again in another letter case
    // further on: taken at once, the folder the NAS only respelt went here with its records
    // and came down again as a new one, and an edit here in it was met as another device's.
    const bool nasRemoval = IsNasRecord(records.src) && pAction->Action == FILE_ACTION_REMOVED;
    const CString heldHere = nasRemoval ? NasPathInTree(CString(lpszPath), m_MonitoredPathInfo) : CString();
    struct HeldUploads {
        CTelvaSession* session;
        const CString& path;
        ~HeldUploads() { session->ReleaseUploadsHeldFor(path, true); }
    } const heldUploads{this, heldHere};
    bool readWaited = false;
    const bool uploadHeld = HasUploadHeldFor(heldHere);
    // Only a folder's, and not one right below the pair's folder, which is not given the NAS's
    // spelling here (TakeNasSpellingHere): that removal goes on at once, as a file's does (a
    // file the NAS respells comes as a rename in its log).
    const bool folderBelowTop = nasRemoval && pAction->IsDir &&
                                WithoutTrailing(ParentOf(CString(lpszPath), L'/'), L'/') !=
                                    WithoutTrailing(CString(records.src.szConnectPath), L'/');
    const auto respeltLater = [&] { return folderBelowTop && IsNasRespeltLaterInPage(CString(lpszPath)); };
    // What is added below the folder meanwhile waits for the respelling too (an upload under
    // the spelling the NAS just left made the folder again there); the note ends here unless
    // the NAS's spelling is taken here, whose rename ends it.
    bool respeltHere = false;
    struct RespellingNote {
        CTelvaSession* session;
        const CString& path;
        const bool& taken;
        bool noted;
        ~RespellingNote() {
            if (noted && !taken)
                session->EndNasRespelling(path);
        }
    } respelling{this, heldHere, respeltHere, false};
    const bool respelt = respeltLater();
    if (respelt && !heldHere.IsEmpty()) {
        NoteNasRespelling(heldHere);
        respelling.noted = true;
    }
    if (uploadHeld || respelt) {
        const ULONGLONG until = GetTickCount64() + kUploadHoldMs;
        while (m_nLogReadsUnderWay.load() > 0 && (uploadHeld || respeltLater()) && !m_bExit &&
               !CheckStopAction(0) && GetTickCount64() < until) {
            if (!readWaited)
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorDelPath(%s) waits for the log's read(%s)",
                          GetSessionName(), lpszPath);
            readWaited = true;
            Sleep(kLogReadPollMs);
        }
    }
    // The NAS's other spelling is in its mirror already: the NAS logs a case-only rename as a
    // removal and an addition when the item was made anew under the new spelling, or when a
    // move above it came with it. Dropped alone, the item stayed here under the old spelling
    // and the addition met it as a name in another case: the NAS's file never came down.
    // A distinct item the NAS held beside it under that spelling is no rename: the removal
    // goes on.
    CString pending;
    bool twin = false;
    const bool folderRemoved = pAction->Action == FILE_ACTION_REMOVED && pAction->IsDir;
    if (IsNasCaseRenamePendingHere(records, lpszPath, folderRemoved, &pending)) {
        if (pAction->Action != FILE_ACTION_REMOVED ||
            TakeNasSpellingHere(records.src, CString(lpszPath), pending, pAction->IsDir, &respeltHere))
            return 0;
        twin = true;
    }

    const INT_PTR count = CountOf(pAryDestination);
    // A move still under way that puts the item in place, or a folder above it, or something
    // into it: the removal goes once the move and its records are through. Only a removal of
    // its own waits; the old name of a rename is the rename's.
    if (pAction->Action == FILE_ACTION_REMOVED) {
        bool waited = WaitForMovesAtRemoval(pAction, lpContext, CString(lpszPath), SeparatorOf(records.src)) ||
                      readWaited;
        for (INT_PTR i = 0; i < count; ++i)
            waited = WaitForMovesAtRemoval(pAction, lpContext, pAryDestination->GetAt(i),
                                           SeparatorOf(records.dest)) ||
                     waited;
        // A NAS move queued or under way that takes the item away from its place: the NAS lacks
        // the item there because it moved it (a look here found its mirror moved already), and
        // the move carries it.
        const bool fromNas = IsNasRecord(records.src);
        for (INT_PTR i = 0; i < count; ++i) {
            const CString there = pAryDestination->GetAt(i);
            waited = WaitForNasMoveTakingAway(pAction, lpContext, fromNas ? CString(lpszPath) : there,
                                              fromNas ? there : CString(lpszPath)) ||
                     waited;
        }
        // The NAS's other spelling may have reached its mirror while the removal waited: the
        // NAS logs a case-only rename as a removal and an addition when a move above the item
        // comes with it, and the addition's download lands on the item here, under the name
        // the PC keeps. Removed now, the item the download just brought was gone here.
        CString spelled;
        if (!twin && waited && IsNasCaseRenamePendingHere(records, lpszPath, folderRemoved, &spelled) &&
            TakeNasSpellingHere(records.src, CString(lpszPath), spelled, pAction->IsDir, &respeltHere))
            return 0;
    }

    const ULONGLONG backup = lpContext->BackupFlags;
    int result = 1;
    bool unanswered = false;
    CString viewPath, destCachePath;
    for (INT_PTR i = 0; i < count; ++i) {
        if (!WriteDestinationPaths(&records, i, pAryDestination, pAryView, pAryDestCache, &viewPath,
                                   &destCachePath)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorDelPath(%s) path too long(%s)(%d)",
                      m_DestPathInfo.szPath, pAryDestination->GetAt(i), ERROR_FILENAME_EXCED_RANGE);
            result = 0;
            continue;
        }
        const CString destPath(records.dest.szPath);
        // The pair's own folders are never removed by a change inside the pair: a root that
        // looks gone on one side (not made yet, not reachable) must not empty the other.
        if (IsPairRootFolder(destPath)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorDelPath(%s) the pair's root is kept(%s)",
                      m_DestPathInfo.szPath, destPath);
            result = 0;
            continue;
        }

        // What the target is; one that another program holds is asked again a few times.
        BOOL isDir = FALSE;
        int kind = 0;
        for (int round = 1; round <= kLockedTargetRounds; ++round) {
            kind = ERROR_FILE_NOT_FOUND;
            if (lpContext->UseDestCache && records.useDestCache && !destCachePath.IsEmpty())
                kind = NorbIsPathDirectory(records.destCache.hConnection, records.destCache.nPathType,
                                           destCachePath, TRUE, L"", nullptr, &isDir);
            if (kind == ERROR_FILE_NOT_FOUND || kind == ERROR_PATH_NOT_FOUND)
                kind = NorbIsPathDirectory(records.dest.hConnection, records.dest.nPathType, destPath, TRUE,
                                           m_strSlaveID, &m_bExit, &isDir);
            if (kind == 0)
                break;
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorDelPath(%s) NorbIsPathDirectory(%d)(%s)",
                      m_DestPathInfo.szPath, kind, destPath);
            if (kind != ERROR_ACCESS_DENIED && kind != ERROR_SHARING_VIOLATION)
                break;
            Sleep(kLockedTargetWaitMs);
        }

        // An item whose case-only rename the NAS has not taken yet is there under its old
        // spelling: that is the item removed.
        if (IsNotFound(kind) && IsNasRecord(records.dest)) {
            const CString there = NasSpellingWhileCaseRenamePending(CString(lpszPath), destPath);
            BOOL thereDir = FALSE;
            if (!there.IsEmpty() &&
                NorbIsPathDirectory(records.dest.hConnection, records.dest.nPathType, there, TRUE,
                                    m_strSlaveID, &m_bExit, &thereDir) == 0 &&
                SetSyncPathText(records.dest.szPath, there) == 0) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::MonitorDelPath(%s) removed as the NAS spells it(%s)(%s)",
                          m_DestPathInfo.szPath, destPath, there);
                kind = 0;
                isDir = thereDir;
            }
        }

        if (kind == ERROR_FILE_NOT_FOUND || kind == ERROR_PATH_NOT_FOUND) {
            HandleGoneTarget(lpszPath, pAction, &records, pAryView, i);
        } else if (kind != 0) {
            // A tree that did not answer (a server fault, a refused session) said nothing of
            // the target, which may well be there: the removal goes again. Dropped, the
            // target stayed, and where its record was not at its place yet (a folder whose
            // move had not come through) it was later brought back as the other side's.
            if (kind != ERROR_ACCESS_DENIED && kind != ERROR_SHARING_VIOLATION &&
                kind != ERROR_FILENAME_EXCED_RANGE && kind != ERROR_INVALID_NAME &&
                kind != ERROR_NOT_SUPPORTED) {
                unanswered = true;
                result = 0;
            }
            RequestTrayRefresh();
        } else if (isDir && pAction->Action == FILE_ACTION_REMOVED && IsNasRecord(records.dest) &&
                   !FolderAddsSettledForRemoval(pAction, lpContext, CString(lpszPath), destPath)) {
            unanswered = true;
            result = 0;
        } else {
            if (records.hasView && !SetRemovalViewEntry(&records, pAryView, i, isDir)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorDelPath(%s) no view entry for(%s)",
                          m_DestPathInfo.szPath, destPath);
                result = 0;
                continue;
            }
            DWORD lo = 0, hi = 0;
            GetActionJobFlags(lpContext, isDir ? kLowFolderDelete : kLowFileDelete, FALSE, &lo, &hi);
            const bool quiet = (backup == 0x4000 || backup == 0x8000) && !isDir;
            if (quiet) {
                // A quiet removal only takes away what is gone on both sides.
                if (!IsQuietTargetPresent(&records))
                    result =
                        StartActionJob(&records, lpContext, lo | static_cast<DWORD>(backup & 0xFFFF), hi);
            } else {
                if (IsOneBackupMode(backup))
                    lo |= static_cast<DWORD>(backup);
                result = StartActionJob(&records, lpContext, lo, hi);
            }
        }
        TELVA_LOG(TELVA_LOG_DETAIL, L"\t%s with code %d\n", L"", kind);
    }
    // The removal is asked again on a wait that grows with such looks in a row; a tree that
    // keeps not answering has the pair re-synced, which compares it whole. Only a removal of
    // its own goes again: the old name of a rename is settled by the rename's own follow-up.
    if (unanswered && !m_bExit && pAction->Action == FILE_ACTION_REMOVED) {
        const DWORD failed = ++m_unRemovalLooksFailed;
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::MonitorDelPath(%s) target not looked at, asked again(%s)(%u)",
                  m_DestPathInfo.szPath, lpszPath, failed);
        if (failed <= kRemovalLookRetries) {
            RequeueAfterFailures(pAction, lpContext, failed);
        } else {
            m_unRemovalLooksFailed = 0;
            m_bReconnect = 1;
        }
    } else if (!unanswered) {
        m_unRemovalLooksFailed = 0;
    }
    return result;
}

bool CTelvaSession::FolderAddsSettledForRemoval(const CFileAction* pAction, const CActionContext* lpContext,
                                                const CString& localPath, const CString& destPath) {
    // A folder added here whose look at the NAS went unanswered may be one the NAS moved away
    // for this side without the answer coming back: the NAS's folder at the other place, maybe
    // this one, then holds its files. Removed first, they were gone from the NAS, and the NAS's
    // log of the move, read while the folder here still passed for the one the mirror shows,
    // took them from here as well. The removal waits for the addition's answer, and goes at
    // once after it, before the log read that follows; one still waiting is asked again.
    if (!IsFolderAddUnsettled(localPath))
        return true;
    WaitForRenameMoves(
        pAction, lpContext, [&] { return IsFolderAddUnsettled(localPath); },
        L"CTelvaSession::MonitorDelPath(%s) waits for a folder added here to be looked at(%s)", destPath);
    return !IsFolderAddUnsettled(localPath);
}

// The view entry a removal's job is held to and takes away with the item. A removal taken
// in while neither side could tell what its item was (a folder made here and removed again
// before the NAS had it) comes without one; the records then still name the view tree's root,
// and the job held the NAS folder to the whole view and, once the folder was gone, removed
// every record of the pair. The entry that stands for the destination is derived instead,
// of the kind the destination answered; the root itself is never handed over. FALSE when no
// entry can be named.
bool CTelvaSession::SetRemovalViewEntry(ActionRecords* records, const CStringArray* views, INT_PTR index,
                                        BOOL isDir) {
    const WCHAR sep = SeparatorOf(records->view);
    const CString viewRoot = WithoutTrailing(CString(records->view.szConnectPath), sep);
    const auto isRoot = [&](const CString& path) {
        return WithoutTrailing(path, sep).CompareNoCase(viewRoot) == 0;
    };
    if (views && index < views->GetCount() && !views->GetAt(index).IsEmpty())
        return !isRoot(views->GetAt(index));
    const CString derived = DerivedViewEntry(*records, isDir);
    if (derived.IsEmpty())
        return false;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorDelPath(%s) view entry derived(%s)",
              m_DestPathInfo.szPath, derived);
    return SetSyncPathText(records->view.szPath, derived) == 0;
}

// The view entry that stands for the records' destination, of the item's kind; empty when
// none can be named (no view tree, a destination outside both trees, or the view's root).
CString CTelvaSession::DerivedViewEntry(const ActionRecords& records, BOOL isDir) {
    const CString destRoot(records.dest.szConnectPath);
    const SyncPathInfo* tree = destRoot == m_DestPathInfo.szConnectPath        ? &m_DestPathInfo
                               : destRoot == m_MonitoredPathInfo.szConnectPath ? &m_MonitoredPathInfo
                                                                               : nullptr;
    const WCHAR sep = SeparatorOf(records.view);
    const CString viewRoot = WithoutTrailing(CString(records.view.szConnectPath), sep);
    if (!tree || viewRoot.IsEmpty() || !records.dest.szPath[0])
        return CString();
    CString derived = TranslateBackDir(CString(records.dest.szPath), static_cast<int>(wcslen(tree->szPath)),
                                       CString(records.view.szConnectPath), records.view.hConnection, 0);
    derived = WithoutTrailing(derived, sep);
    if (derived.IsEmpty() || derived.CompareNoCase(viewRoot) == 0)
        return CString();
    if (!isDir)
        derived += L".file";
    return derived;
}

// The view entry a rename's records go to. A rename taken in once its item had left its new
// place here as well (a folder renamed in a folder that was moved elsewhere at once) comes
// with its old entry alone: the view tree's root then stood for the new one, the job's move
// of the entries to it was refused, and the records stayed under the old name while the NAS
// had the item under the new one. The removal of the folder above, held to its records, then
// left the renamed item on the NAS as one the pair had never seen, and the look that followed
// brought it down again here at the place the user had emptied. The entry is derived from the
// rename's destination instead, of the item's kind; none when it cannot be named.
CString CTelvaSession::NewViewEntry(const ActionRecords& records, const CString& given, const CString& old,
                                    BOOL isDir) {
    if (!given.IsEmpty() || old.IsEmpty())
        return given;
    const CString derived = DerivedViewEntry(records, isDir);
    if (derived.IsEmpty())
        return given;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorRenamePath(%s) view entry derived(%s)(%s)",
              m_DestPathInfo.szPath, old, derived);
    return derived;
}

bool CTelvaSession::IsNasCaseRenamePendingHere(const ActionRecords& records, const CString& nasPath,
                                               bool folderRemoved, CString* pSpelled) {
    // The NAS no longer holds the item under this spelling, but the NAS's mirror holds it (or
    // a folder above it) under another letter case: the NAS renamed it in case only, and that
    // rename, already read from its log, has not come down yet. A look made in between (a
    // follow-up scan under the parent's old spelling, a rescan of the folder here) is no
    // removal on the NAS; taken for one, the folder here went to the archive and the rename
    // that came down later found nothing to rename.
    if (!m_bUseDestCache || nasPath.IsEmpty() || !IsNasRecord(records.src) || IsNasRecord(records.dest))
        return false;
    const CString cache =
        TranslateBackDir(nasPath, static_cast<int>(wcslen(records.src.szConnectPath)),
                         CString(m_DestCachePathInfo.szConnectPath), m_DestCachePathInfo.hConnection, 0);
    CString spelled;
    if (cache.IsEmpty() || !TelvaUtils::CheckCaseDisMatch(cache, spelled))
        return false;
    // A file under the other spelling is no folder respelt: another device replaced the folder
    // by it, and the folder goes here as the NAS removed it.
    if (folderRemoved && !TelvaUtils::IsFolderHere(spelled)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::MonitorDelPath(%s) removed, the NAS's other spelling is no folder(%s)(%s)",
                  m_DestPathInfo.szPath, nasPath, spelled);
        return false;
    }
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::MonitorDelPath(%s) kept, the NAS holds it in another case(%s)(%s)",
              m_DestPathInfo.szPath, nasPath, spelled);
    if (pSpelled)
        *pSpelled = spelled;
    return true;
}

bool CTelvaSession::TakeNasSpellingHere(const SyncPathInfo& nas, const CString& nasPath,
                                        const CString& mirrorSpelled, BOOL isDir, bool* pRenamed) {
    if (pRenamed)
        *pRenamed = false;
    // Only the item's own name: a folder above it that the NAS spells otherwise comes down
    // with that folder's own rename.
    const WCHAR mirrorSep = SeparatorOf(m_DestCachePathInfo);
    const int nasRoot = static_cast<int>(wcslen(nas.szConnectPath));
    const int mirrorRoot = static_cast<int>(wcslen(m_DestCachePathInfo.szConnectPath));
    const CString mirror = WithoutTrailing(
        TranslateBackDir(nasPath, nasRoot, CString(m_DestCachePathInfo.szConnectPath),
                         m_DestCachePathInfo.hConnection, 0),
        mirrorSep);
    const CString there = WithoutTrailing(mirrorSpelled, mirrorSep);
    // An item right below the pair's folder has its name cut at the root's end. A folder there
    // keeps its spelling here: taken from the NAS, it undid a folder the user renamed in case
    // and straight back (the NAS's echo of the first rename met it under the restored spelling).
    // A file there takes the NAS's as one further down does: left under the old spelling, the
    // NAS's addition of the new one came down onto it as a name in another case, and a change
    // the NAS made with the respelling was set aside as a case conflict.
    const int cut = mirror.ReverseFind(mirrorSep);
    if (cut < mirrorRoot || (isDir && cut == mirrorRoot) || there.GetLength() != mirror.GetLength() ||
        there.Left(cut) != mirror.Left(cut))
        return true;
    // The item here, under a spelling other than the NAS's: the NAS's rename in letter case
    // comes down as any other from its log does.
    const CString nasSpelled = TranslateBackDir(there, mirrorRoot, CString(nas.szConnectPath),
                                                nas.hConnection, 0);
    const CString local = NasPathInTree(nasSpelled, m_MonitoredPathInfo);
    const WCHAR localSep = SeparatorOf(m_MonitoredPathInfo);
    CString onDisk;
    if (nasSpelled.IsEmpty() || local.IsEmpty() || !TelvaUtils::CheckCaseDisMatch(local, onDisk) ||
        WithoutTrailing(onDisk, localSep).GetLength() != WithoutTrailing(local, localSep).GetLength())
        return true;
    // Only the item the NAS removed, here under just that spelling: one the user renamed here
    // meanwhile (its own case-only rename on its way up) is the user's, and the NAS's item
    // under a third spelling stays a name of its own.
    if (WithoutTrailing(onDisk, localSep) != WithoutTrailing(NasPathInTree(nasPath, m_MonitoredPathInfo), localSep))
        return true;
    // The spelling here is a noted twin's: another device's item the NAS held beside the pair's,
    // which kept the user's case-only rename here off. The NAS's item under the mirror's
    // spelling is the pair's own, never respelt there, and the spelling here is the user's,
    // whose rename goes up once nothing stands in its way. Taken from the NAS, the other
    // device's rename or removal of its own item undid the user's rename here.
    if (TakeNasCaseTwin(nasPath)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::MonitorDelPath(%s) kept, the spelling here is the user's, the NAS's of it "
                  L"another device's item(%s)(%s)",
                  m_DestPathInfo.szPath, onDisk, nasSpelled);
        return true;
    }
    // The NAS held an item under that spelling beside the removed one: a distinct item, not
    // the PC's renamed. Taken for it, the PC's item went to its name with its records, which
    // then said in step where the two had the same size and time: the removed item's bytes
    // stood here for the other's, which never came down, and an edit here would have gone up
    // over it. The PC's item goes with the removal, and the other comes down as a name the
    // NAS holds alone.
    if (TakeNasCaseTwin(nasSpelled)) {
        AddCaseConflictPath(nasSpelled);
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::MonitorDelPath(%s) removed here, the NAS's other spelling is an item of its "
            L"own(%s)(%s)",
            m_DestPathInfo.szPath, onDisk, nasSpelled);
        return false;
    }
    // A rename under way that lands on the item here (the NAS's own rename from its log) carries
    // the spelling already; a queued one is met by the queue's own test for the same action.
    Lock();
    const bool moving = std::any_of(m_MovesIntoLocal.begin(), m_MovesIntoLocal.end(), [&](const auto& move) {
        return IsAtOrBelow(local, move.second, localSep);
    });
    Unlock();
    if (pRenamed)
        *pRenamed = true;
    if (moving)
        return true;
    const int queued = AddSyncAction(nasSpelled, nasPath, there, mirror, isDir, TRUE, FILE_ACTION_RENAMED_NEW_NAME,
                                     2, &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                                     &m_DestCachePathInfo, nullptr, FALSE, FALSE, -1, CString(), 0);
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::MonitorDelPath(%s) the NAS's spelling taken here(%s)(%s)(%d)",
              m_DestPathInfo.szPath, onDisk, nasSpelled, queued);
    // The rename looks at the file under its new name once done, which sends a held upload
    // up under the NAS's spelling. A folder's does so for what is added in it until then.
    if (queued == 1) {
        if (isDir)
            NoteNasRespelling(WithoutTrailing(onDisk, localSep));
        ReleaseUploadsHeldFor(WithoutTrailing(onDisk, localSep), false);
    }
    return true;
}

bool CTelvaSession::TakeNasRespellingOfOwnFile(const CString& hereSpelled, const CString& asked,
                                               const CString& nasSpelled, LONG* pbAbort) {
    if (GetRootPathInfo(asked) != &m_MonitoredPathInfo || GetRootPathInfo(nasSpelled) != &m_DestPathInfo)
        return false;
    const WCHAR sep = SeparatorOf(m_MonitoredPathInfo);
    const CString here = WithoutTrailing(hereSpelled, sep), there = WithoutTrailing(asked, sep);
    // Only the file's own name, and only in letter case.
    if (here.GetLength() != there.GetLength() || here == there || ParentOf(here, sep) != ParentOf(there, sep))
        return false;
    const CString nasHere = TranslateBetween(here, m_MonitoredPathInfo, m_DestPathInfo);
    if (nasHere.IsEmpty())
        return false;
    // The NAS and the view's records answer in exact letter case; no answer is no respelling.
    BOOL heldThere = TRUE;
    if (NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nasHere, FALSE, TRUE, GetSlaveID(),
                          pbAbort, &heldThere) != 0 ||
        heldThere)
        return false;
    const auto recorded = [&] {
        if (!m_ViewPathInfo.szConnectPath[0])
            return false;
        const CString record = TranslateBetween(here, m_MonitoredPathInfo, m_ViewPathInfo);
        BOOL present = FALSE;
        return !record.IsEmpty() &&
               NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, record + L".file", FALSE,
                                 TRUE, L"", pbAbort, &present) == 0 &&
               present;
    };
    if (!recorded() && !IsNasRemovalOfItAwaitingMove(here, true) && !IsNasRenameQueued(nasHere, false))
        return false;
    const CString mirrorSpelled = TranslateBetween(nasSpelled, m_DestPathInfo, m_DestCachePathInfo);
    bool renamed = false;
    if (!mirrorSpelled.IsEmpty())
        TakeNasSpellingHere(m_DestPathInfo, nasHere, mirrorSpelled, FALSE, &renamed);
    return renamed;
}

void CTelvaSession::NoteNasCaseTwin(const CString& nasPath) {
    const CString path = WithoutTrailing(nasPath, SeparatorOf(m_DestPathInfo));
    if (path.IsEmpty())
        return;
    const std::lock_guard<std::mutex> stored(m_NasCaseTwinsStoreLock);
    Lock();
    const bool added = std::find(m_NasCaseTwins.begin(), m_NasCaseTwins.end(), path) == m_NasCaseTwins.end();
    if (added)
        m_NasCaseTwins.push_back(path);
    Unlock();
    if (added && m_pNasCaseTwinTable && !m_pNasCaseTwinTable->AddPath(path))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::NoteNasCaseTwin(%s) not stored(%s)", m_strNasRootPath,
                  path);
}

void CTelvaSession::MoveNasCaseTwins(const CString& from, const CString& to) {
    const WCHAR sep = SeparatorOf(m_DestPathInfo);
    const CString old = WithoutTrailing(from, sep), now = WithoutTrailing(to, sep);
    if (old.IsEmpty() || now.IsEmpty() || old == now)
        return;
    const std::lock_guard<std::mutex> stored(m_NasCaseTwinsStoreLock);
    bool moved = false;
    Lock();
    // The NAS's names are told apart by letter case: only the same spelling is the same place.
    for (CString& twin : m_NasCaseTwins)
        if (twin.Left(old.GetLength()) == old &&
            (twin.GetLength() == old.GetLength() || twin[old.GetLength()] == sep)) {
            twin = now + twin.Mid(old.GetLength());
            moved = true;
        }
    Unlock();
    if (moved && m_pNasCaseTwinTable && !m_pNasCaseTwinTable->MovePaths(old, now, sep))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MoveNasCaseTwins(%s) not stored(%s)(%s)",
                  m_strNasRootPath, old, now);
}

void CTelvaSession::LoadNasCaseTwins() {
    const std::lock_guard<std::mutex> stored(m_NasCaseTwinsStoreLock);
    std::vector<CString> paths;
    if (m_pNasCaseTwinTable && !m_pNasCaseTwinTable->GetPaths(paths))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::LoadNasCaseTwins(%s) not read",
                  m_strShareFolderPath + m_strShareSubPath);
    Lock();
    m_NasCaseTwins = paths;
    Unlock();
    for (const CString& path : paths)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::LoadNasCaseTwins(%s)(%s)",
                  m_strShareFolderPath + m_strShareSubPath, path);
}

void CTelvaSession::DropNasCaseTwinsGone() {
    Lock();
    const std::vector<CString> noted = m_NasCaseTwins;
    Unlock();
    // Only the NAS's own answer that it holds neither a file nor a folder under the exact
    // spelling lets a note go: a note kept too long costs a removal here and a download,
    // one dropped too soon the twin's bytes (the PC's item taken for it renamed in case).
    std::vector<CString> gone;
    for (const CString& path : noted) {
        bool held = false, answered = true;
        for (const BOOL isDir : {FALSE, TRUE}) {
            BOOL present = FALSE;
            if (NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, path, isDir, TRUE,
                                  m_strSlaveID, &m_bStopPollingThread, &present) != 0)
                answered = false;
            else if (present)
                held = true;
        }
        if (answered && !held)
            gone.push_back(path);
    }
    if (gone.empty())
        return;
    for (const CString& path : gone) {
        DropNasCaseTwin(path);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::DropNasCaseTwinsGone(%s) the NAS no longer holds(%s)",
                  m_strNasRootPath, path);
    }
}

void CTelvaSession::DropNasCaseTwin(const CString& nasPath) {
    const CString path = WithoutTrailing(nasPath, SeparatorOf(m_DestPathInfo));
    const std::lock_guard<std::mutex> stored(m_NasCaseTwinsStoreLock);
    Lock();
    m_NasCaseTwins.erase(std::remove(m_NasCaseTwins.begin(), m_NasCaseTwins.end(), path), m_NasCaseTwins.end());
    Unlock();
    if (m_pNasCaseTwinTable)
        m_pNasCaseTwinTable->DeletePath(path);
}

bool CTelvaSession::TakeNasCaseTwin(const CString& nasPath) {
    const CString path = WithoutTrailing(nasPath, SeparatorOf(m_DestPathInfo));
    Lock();
    // The note stays: the same removal may be carried twice (from the NAS's log and from a look
    // at its folder), and the second, finding no note, took the twin for the PC's item renamed.
    const bool noted = std::find(m_NasCaseTwins.begin(), m_NasCaseTwins.end(), path) != m_NasCaseTwins.end();
    Unlock();
    return noted;
}

CString CTelvaSession::PairsFileBesideNasTwin(const CString& nasPath) {
    if (!m_bUseDestCache || nasPath.IsEmpty() || !TakeNasCaseTwin(nasPath))
        return CString();
    // The mirror keeps the pair's file under its own spelling, the name alone differing.
    const CString mirror = NasToMirror(nasPath);
    CString spelled;
    BOOL isDir = TRUE;
    if (mirror.IsEmpty() || !OwnNameSpeltOtherwise(mirror, spelled) ||
        NorbIsPathDirectory(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, spelled, TRUE, L"",
                            &m_bExit, &isDir) != 0 ||
        isDir)
        return CString();
    const CString there = TranslateBetween(spelled, m_DestCachePathInfo, m_DestPathInfo);
    BOOL present = FALSE;
    if (there.IsEmpty() || there == nasPath ||
        NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, there, FALSE, TRUE, m_strSlaveID,
                          &m_bExit, &present) != 0 ||
        !present)
        return CString();
    return there;
}

void CTelvaSession::SpellAsThePairsFileBesideNasTwin(CFileAction* pAction, CActionContext* context) {
    // The user renamed the pair's file here in letter case only, and the NAS held another
    // device's file under the new spelling: the rename was kept off that file, which stays
    // the other device's, and the pair's file stays on the NAS under the old spelling. The
    // user's later edits, removal and rename of the file here are the pair's file's: sent to
    // the new spelling they met the other device's file (the case conflict listed for it took
    // them in, a rename went up as a new file), and the pair's file stayed on the NAS.
    const bool rename = pAction && pAction->Action == FILE_ACTION_RENAMED_NEW_NAME;
    if (!pAction || !context || pAction->IsDir ||
        (pAction->Action != FILE_ACTION_ADDED && pAction->Action != FILE_ACTION_MODIFIED &&
         pAction->Action != FILE_ACTION_REMOVED && !rename) ||
        GetPathInfoBySlot(context->pSrcPathInfo) != &m_MonitoredPathInfo ||
        GetPathInfoBySlot(context->pDestPathInfo) != &m_DestPathInfo)
        return;
    // A rename in letter case only keeps its own rules when it leaves no noted twin, or brings
    // the file back to the pair's spelling. One from the twin's spelling to a third goes to the
    // pair's file: sent to the twin's, it renamed the other device's file on the NAS, whose bytes
    // then came down over the user's file here.
    if (rename && IsCaseOnlyChange(pAction->OldFileName, pAction->FileName)) {
        bool ownRules = true;
        for (INT_PTR i = 0; i < context->AryOldDest.GetCount() && ownRules; ++i) {
            const CString there = PairsFileBesideNasTwin(context->AryOldDest.GetAt(i));
            ownRules = there.IsEmpty() ||
                       (i < context->AryDestination.GetCount() && there == context->AryDestination.GetAt(i));
        }
        if (ownRules)
            return;
    }
    // A rename's source is the old name; the new one is the name the user gave.
    CStringArray& dests = rename ? context->AryOldDest : context->AryDestination;
    CStringArray& caches = rename ? context->AryOldDestCache : context->AryDestCache;
    CStringArray& views = rename ? context->AryOldView : context->AryView;
    for (INT_PTR i = 0; i < dests.GetCount(); ++i) {
        const CString twin = dests.GetAt(i);
        const CString there = PairsFileBesideNasTwin(twin);
        if (there.IsEmpty())
            continue;
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::MonitorDispatchAction(%s) the NAS's file of this spelling is another device's, "
                  L"sent to the pair's(%s)(%s)(%s)",
                  GetSessionName(), pAction->FileName, twin, there);
        dests.SetAt(i, there);
        if (i < caches.GetCount() && !caches.GetAt(i).IsEmpty())
            caches.SetAt(i, NasToMirror(there));
        CString viewed;
        if (i < views.GetCount() && OwnNameSpeltOtherwise(views.GetAt(i), viewed))
            views.SetAt(i, viewed);
    }
}

void CTelvaSession::ReleaseNasCaseTwinLeftHere(const CString& localPath, const CString& nasLeft) {
    // The pair's file of the other spelling has left the NAS name (removed or renamed): the
    // twin's name is held by no file here any more once the user's file went with it. The
    // other device's file is then a NAS file as any other, and comes here as new; kept as a
    // twin and a case conflict, it never came, before or after a restart.
    const CString twin = TranslateBetween(localPath, m_MonitoredPathInfo, m_DestPathInfo);
    const WCHAR sep = SeparatorOf(m_DestPathInfo);
    const CString left = WithoutTrailing(nasLeft, sep);
    if (twin.IsEmpty() || left.IsEmpty() || twin == left || twin.CompareNoCase(left) != 0 ||
        !TakeNasCaseTwin(twin))
        return;
    BOOL here = TRUE;
    if (NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, localPath, FALSE, TRUE,
                          L"", &m_bExit, &here) != 0 ||
        here)
        return;
    DropNasCaseTwin(twin);
    Lock();
    m_CaseConflictPathList.erase(
        std::remove(m_CaseConflictPathList.begin(), m_CaseConflictPathList.end(), WithoutTrailing(twin, sep)),
        m_CaseConflictPathList.end());
    Unlock();
    UpdateStatus(TRUE);
    const int queued = AddNasSideScan(twin, FALSE, TRUE);
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::FileCompleteAction(%s) the pair's file left the NAS's other spelling, which "
              L"comes here as any other(%s)(%s)(%d)",
              GetSessionName(), left, twin, queued);
}

bool CTelvaSession::IsNasRecord(const SyncPathInfo& record) {
    return record.szConnectPath[0] && GetRootPathInfo(CString(record.szConnectPath)) == &m_DestPathInfo;
}

bool CTelvaSession::IsPairRootFolder(const CString& path) const {
    const auto same = [&](const SyncPathInfo& tree) {
        const WCHAR separator = SeparatorOf(tree);
        const CString root = WithoutTrailing(WithoutWebAddress(CString(tree.szPath)), separator);
        return !root.IsEmpty() &&
               WithoutTrailing(WithoutWebAddress(path), separator).CompareNoCase(root) == 0;
    };
    return same(m_DestPathInfo) || same(m_MonitoredPathInfo);
}

BOOL CTelvaSession::IsQuietTargetPresent(const ActionRecords* records) {
    const CString destPath(records->dest.szPath);
    const int rootLength = static_cast<int>(wcslen(records->dest.szConnectPath));
    const auto exists = [&](const SyncPathInfo& side, const CString& slave, LONG* cancel) {
        const CString path = WithoutFileMark(
            TranslateBackDir(destPath, rootLength, CString(side.szConnectPath), side.hConnection, 0));
        if (path.IsEmpty())
            return false;
        HANDLE file = nullptr;
        const int opened =
            NorbOpenFile(path, side.nPathType, GENERIC_READ, kShareAll, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, side.hConnection, FALSE, TRUE, slave, cancel, &file);
        NorbCloseFile(&file);
        return opened == 0 || opened == ERROR_SHARING_VIOLATION;
    };
    return exists(m_MonitoredPathInfo, CString(), nullptr) || exists(m_DestPathInfo, m_strSlaveID, &m_bExit);
}

void CTelvaSession::HandleGoneTarget(LPCWSTR lpszPath, CFileAction* action, ActionRecords* records,
                                     CStringArray* pAryView, INT_PTR index) {
    // A folder gone from the NAS already: nothing is left to wait for in its place.
    if (action->IsDir && IsNasRecord(records->dest))
        EndFolderRemovalAwaited(CString(records->dest.szPath));
    BOOL present = FALSE;
    if (NorbIsPathPresent(records->src.hConnection, records->src.nPathType, lpszPath, action->IsDir, TRUE,
                          m_strSlaveID, &m_bExit, &present) == 0 &&
        present) {
        // The removal was wrong or is out of date: the source decides again.
        if (AddRescan(CString(lpszPath), action->IsDir, records->src.hConnection) > 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorDelPath(%s) AddScanAction(%s))",
                      m_DestPathInfo.szPath, lpszPath);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorDelPath(%s) AddScanAction failed(%s))",
                      m_DestPathInfo.szPath, lpszPath);
        RequestTrayRefresh();
        return;
    }

    const SyncPathInfo& view = records->view;
    // A folder gone here that stands here named otherwise in case alone (Box removed, BOX made)
    // shares its view entry with that one, as the view ignores case: the entry is the other's.
    CString onDisk;
    const bool twinHere = CString(records->dest.szConnectPath) == m_MonitoredPathInfo.szConnectPath &&
                          OwnNameSpeltOtherwise(CString(records->dest.szPath), onDisk);
    const auto deleteViewEntry = [&](const CString& path, BOOL isDir, LPCWSTR form) {
        if (isDir && twinHere)
            return false;
        BOOL viewed = FALSE;
        if (NorbIsPathPresent(view.hConnection, view.nPathType, path, isDir, TRUE, L"",
                              form ? nullptr : &m_bExit, &viewed) != 0 ||
            !viewed)
            return false;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorDelPath(%s) delete view(%s)%s",
                  m_DestPathInfo.szPath, path, form ? form : L"");
        NorbDeleteFileByPath(view.hConnection, path, TRUE, L"", nullptr);
        return true;
    };

    if (pAryView && index < pAryView->GetCount()) {
        const CString viewPath = pAryView->GetAt(index);
        if (!viewPath.IsEmpty()) {
            const BOOL isDirV = EndsWithNoCase(viewPath, L".file") ? FALSE : TRUE;
            BOOL sourcePresent = FALSE;
            const int asked = NorbIsPathPresent(records->src.hConnection, records->src.nPathType, lpszPath,
                                                isDirV, TRUE, m_strSlaveID, &m_bExit, &sourcePresent);
            if (asked == 0 && !sourcePresent) {
                // Gone on both sides: the marks set when the removal was queued stand for
                // nothing any more, and a left one would be taken for a transfer to settle.
                const bool dropped = deleteViewEntry(viewPath, isDirV, nullptr);
                ClearViewMarks(&m_ViewPathInfo, viewPath, isDirV);
                // A file here under another spelling of the path (d6 removed, D6/f.md made) had
                // that entry as its own, the view ignoring case: the NAS's removal of d6/f.md (an
                // earlier run's request come late) took the user's file, sent under the old
                // spelling, from the NAS, and without a record it was never sent again. It goes up
                // as an upload: looked at by a scan, it was taken for another device's file of
                // its size and second.
                CString onDisk;
                BOOL hereDir = TRUE;
                if (dropped && !isDirV &&
                    CString(records->dest.szConnectPath) == m_MonitoredPathInfo.szConnectPath &&
                    TelvaUtils::CheckCaseDisMatch(CString(records->dest.szPath), onDisk) &&
                    NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType,
                                        onDisk, FALSE, L"", nullptr, &hereDir) == 0 &&
                    !hereDir) {
                    const int queued = QueueUploadOf(onDisk);
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::MonitorDelPath(%s) sent again as spelt here(%s)(%d)",
                              m_DestPathInfo.szPath, onDisk, queued);
                }
            } else {
                ClearViewMarks(&m_ViewPathInfo, viewPath, isDirV);
                RefreshLocalOverlay(LocalSidePath(records, lpszPath), 1, nullptr);
            }
        }
        RequestTrayRefresh();
        return;
    }

    // No view entry was handed over: the one that stands for the destination is derived.
    if (view.szConnectPath[0]) {
        const CString destRoot(records->dest.szConnectPath);
        const SyncPathInfo* tree = destRoot == m_DestPathInfo.szConnectPath        ? &m_DestPathInfo
                                   : destRoot == m_MonitoredPathInfo.szConnectPath ? &m_MonitoredPathInfo
                                                                                   : nullptr;
        const int length =
            static_cast<int>(tree ? wcslen(tree->szPath) : wcslen(records->dest.szConnectPath));
        const CString derived = TranslateBackDir(CString(records->dest.szPath), length,
                                                 CString(view.szConnectPath), view.hConnection, 0);
        if (!derived.IsEmpty()) {
            if (deleteViewEntry(derived, TRUE, L"")) {
                ClearViewMarks(&m_ViewPathInfo, derived, TRUE);
            } else {
                ClearViewMarks(&m_ViewPathInfo, derived, TRUE);
                const CString fileForm = derived + L".file";
                deleteViewEntry(fileForm, FALSE, L"(2)");
                ClearViewMarks(&m_ViewPathInfo, fileForm, FALSE);
            }
        }
    }
    RequestTrayRefresh();
}

// A look of a rename that got no answer: the rename is asked again on the growing wait of
// its failures, or, past the retries, the pair signs in again. A folder rename asked again
// after its answer did not come (path given) stays noted as such for its next round.
void CTelvaSession::RenameLookUnanswered(const CFileAction* pAction, const CActionContext* lpContext,
                                         LPCWSTR lpszPath, LPCWSTR lpszOldPath) {
    const DWORD failed = ++m_unRenameLooksFailed;
    if (failed <= kRenameLookRetries && !m_bExit) {
        if (lpszPath) {
            Lock();
            NoteRenameAskedAgain(CString(lpszPath), CString(lpszOldPath));
            Unlock();
        }
        RequeueAfterFailures(pAction, lpContext, failed);
    } else {
        m_unRenameLooksFailed = 0;
        m_bReconnect = 1;
        if (lpszPath)
            TakeRenameAskedAgain(CString(lpszPath), CString(lpszOldPath));
    }
}

int CTelvaSession::FinishMoveLeftHalfway(const ActionRecords& records, const CString& oldDest,
                                         const CString& newDest, const CString& oldView,
                                         const CString& newView, bool* finished) {
    *finished = false;
    struct Split {
        CString parent, name;
    };
    const auto split = [](const CString& path, WCHAR separator) {
        const CString text = WithoutTrailing(path, separator);
        return Split{ParentOf(text, separator), text.Mid(text.ReverseFind(separator) + 1)};
    };
    const WCHAR separator = SeparatorOf(records.dest), viewSeparator = SeparatorOf(m_ViewPathInfo);
    const Split from = split(oldDest, separator), to = split(newDest, separator);
    const Split viewFrom = split(oldView, viewSeparator), viewTo = split(newView, viewSeparator);
    if (from.parent.IsEmpty() || to.parent.IsEmpty() || from.parent.CompareNoCase(to.parent) == 0 ||
        from.name.IsEmpty() || to.name.IsEmpty() || from.name == to.name || viewFrom.parent.IsEmpty() ||
        viewTo.parent.IsEmpty() || viewFrom.name.IsEmpty() || viewTo.name.IsEmpty())
        return 0;
    // Moved under its own name first, or renamed where it was first (its name taken where it
    // goes): the first step's place in each tree.
    const struct {
        CString nas, view;
    } halfway[] = {
        {JoinPath(to.parent, separator, from.name), JoinPath(viewTo.parent, viewSeparator, viewFrom.name)},
        {JoinPath(from.parent, separator, to.name), JoinPath(viewFrom.parent, viewSeparator, viewTo.name)}};
    for (const auto& place : halfway) {
        // An item the records hold there is another the pair knows, never this one.
        BOOL known = TRUE;
        if (NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, place.view, TRUE, TRUE, L"", &m_bExit, &known) !=
                0 ||
            known)
            continue;
        BOOL there = FALSE;
        if (const int asked = NorbIsPathPresent(records.dest.hConnection, records.dest.nPathType, place.nas,
                                                TRUE, TRUE, m_strSlaveID, &m_bExit, &there))
            return asked;
        if (!there)
            continue;
        // Another device may have made a folder of its own there, the moved one removed on the
        // NAS: only a folder that holds what the moved one's records hold is taken for it.
        // Another is left where it is, and the move goes on as one the NAS did not make.
        bool same = false;
        if (const int listed = HoldsWhatItsRecordsHold(records.dest, place.nas, m_ViewPathInfo.hConnection,
                                                       oldView, m_strSlaveID, &m_bExit, &same))
            return listed;
        if (!same) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorRenamePath(%s) another folder at the halfway place, left(%s)(%s)",
                      m_DestPathInfo.szPath, place.nas, oldView);
            continue;
        }
        const int renamed = NorbRenamePath(place.nas, newDest, records.dest.hConnection,
                                           records.dest.nPathType, FALSE, m_strSlaveID, &m_bExit, TRUE);
        TELVA_LOG(renamed == 0 ? TELVA_LOG_INFO : TELVA_LOG_ERROR,
                  L"CTelvaSession::MonitorRenamePath(%s) move left halfway by the NAS, finished(%s)(%s)(%d)",
                  m_DestPathInfo.szPath, place.nas, newDest, renamed);
        if (renamed != 0)
            return renamed;
        *finished = true;
        return 0;
    }
    return 0;
}

int CTelvaSession::MonitorRenamePath(LPCWSTR lpszOldPath, LPCWSTR lpszOldCachePath, LPCWSTR lpszPath,
                                     LPCWSTR lpszCachePath, CFileAction* pAction, CActionContext* lpContext,
                                     CStringArray* pAryOldView, CStringArray* pAryView,
                                     CStringArray* pAryOldDest, CStringArray* pAryDestination,
                                     CStringArray* pAryOldDestCache, CStringArray* pAryDestCache,
                                     BOOL bCopyDir) {
    const INT_PTR nOld = CountOf(pAryOldDest);
    const INT_PTR nNew = CountOf(pAryDestination);
    if (nOld == 0 && nNew == 0)
        return 0;
    // The rename jobs of the pairs take a rename kept over a pause themselves (below).
    if ((nOld == 0 || nNew == 0) && lpszPath && lpszOldPath)
        TakeCutShortRename(CString(lpszPath), CString(lpszOldPath));

    if (nOld == 0) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorRenamePath(%s): call MonitorAddPath (%d, %d)",
                  m_DestPathInfo.szPath, 0, static_cast<int>(nNew));
        // Nothing moves: the item is carried, and nothing need wait for it.
        EndMovesOf(pAction);
        // A renamed folder that had no destination is copied as a whole.
        BOOL isDir = FALSE;
        int kind = -1;
        const SyncPathInfo* src = lpContext ? GetPathInfoBySlot(lpContext->pSrcPathInfo) : nullptr;
        const SyncPathInfo* srcCache = lpContext ? GetPathInfoBySlot(lpContext->pSrcCachePathInfo) : nullptr;
        if (src && src->nConnectionType == 4 && lpszCachePath && lpszCachePath[0] && srcCache)
            kind = NorbIsPathDirectory(srcCache->hConnection, srcCache->nPathType, lpszCachePath, TRUE,
                                       nullptr, nullptr, &isDir);
        else if (src)
            kind = NorbIsPathDirectory(src->hConnection, src->nPathType, lpszPath, TRUE, nullptr, nullptr,
                                       &isDir);
        MonitorAddPath(lpszPath, lpszCachePath, pAction, lpContext, pAryView, pAryDestination, pAryDestCache,
                       kind == 0 && isDir ? TRUE : bCopyDir);
        return 1;
    }
    if (nNew == 0) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorRenamePath(%s): call MonitorDelPath (%d, %d)",
                  m_DestPathInfo.szPath, static_cast<int>(nOld), 0);
        MonitorDelPath(lpszOldPath, lpszOldCachePath, pAction, lpContext, pAryOldView, pAryOldDest,
                       pAryOldDestCache);
        return 1;
    }

    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorRenamePath(%s): call MonitorRenamePath (%d, %d)",
              m_DestPathInfo.szPath, static_cast<int>(nOld), static_cast<int>(nNew));
    MonitorRenamePath(lpszOldPath, lpszOldCachePath, lpszPath, lpszCachePath, pAction, lpContext, pAryOldView,
                      pAryView, pAryOldDest, pAryDestination, pAryOldDestCache, pAryDestCache);
    // The pairs were renamed by the jobs just started; only the surplus destinations are
    // left to remove or add, so that nothing races those renames.
    if (nOld > nNew) {
        CStringArray views = Tail(pAryOldView, nNew), dests = Tail(pAryOldDest, nNew),
                     caches = Tail(pAryOldDestCache, nNew);
        MonitorDelPath(lpszOldPath, lpszOldCachePath, pAction, lpContext, &views, &dests, &caches);
    } else if (nOld < nNew) {
        CStringArray views = Tail(pAryView, nOld), dests = Tail(pAryDestination, nOld),
                     caches = Tail(pAryDestCache, nOld);
        MonitorAddPath(lpszPath, lpszCachePath, pAction, lpContext, &views, &dests, &caches, bCopyDir);
    }
    return 1;
}

int CTelvaSession::MonitorRenamePath(LPCWSTR lpszOldPath, LPCWSTR lpszOldCachePath, LPCWSTR lpszPath,
                                     LPCWSTR lpszCachePath, CFileAction* pAction, CActionContext* lpContext,
                                     CStringArray* pAryOldView, CStringArray* pAryView,
                                     CStringArray* pAryOldDest, CStringArray* pAryDestination,
                                     CStringArray* pAryOldDestCache, CStringArray* pAryDestCache) {
    ActionRecordsLease lease;
    ActionRecords& records = *lease;
    if (!EnterExecutor(L"MonitorRenamePath", lpContext, &records, pAction) || !lpszPath || !lpszOldPath ||
        !pAction || CountOf(pAryOldDest) == 0)
        return 0;
    if (!CheckActionRoots(L"MonitorRenamePath", pAction, &records, lpContext))
        return 0;
    const bool undoneDuringThePause = TakeCutShortRename(CString(lpszPath), CString(lpszOldPath));
    // A folder moved into this item a moment ago, its move still under way: this rename
    // goes after it.
    for (INT_PTR i = 0; i < CountOf(pAryOldDest); ++i)
        WaitForMovesInto(pAction, lpContext, pAryOldDest->GetAt(i), SeparatorOf(records.dest),
                         i < CountOf(pAryDestination) ? pAryDestination->GetAt(i) : CString());
    // A folder moved a moment ago to where this item goes, or above it: the item follows it.
    for (INT_PTR i = 0; i < CountOf(pAryDestination); ++i)
        WaitForMoveOfItsFolder(pAction, lpContext, pAryDestination->GetAt(i), SeparatorOf(records.dest));
    // A file the NAS renamed while a transfer of it runs (the NAS rewrote it as well, and its
    // new bytes are on their way here): the rename goes after that transfer. Started beside
    // it, the rename's job was passed over as busy, and the file stayed here under its old
    // spelling, where a save went up as a new file beside the NAS's.
    if (!pAction->IsDir && IsNasRecord(records.src) && !IsNasRecord(records.dest))
        WaitForTransferOf(pAction, lpContext, CString(lpszOldPath), CString(lpszPath));
    // A pause ended the wait: nothing is renamed, and the pause's flush drops what is queued.
    // The rename is kept for the pair's next run; dropped, the item stayed under its old name
    // on the other side, beside its copy under the new one that the scan at resume sent over.
    if (CheckStopAction(0)) {
        NoteRefusedChange(pAction->Action, CString(lpszPath), CString(lpszOldPath), pAction->IsDir,
                          GetPathInfoBySlot(lpContext->pSrcPathInfo),
                          GetPathInfoBySlot(lpContext->pDestPathInfo));
        EndMovesOf(pAction);
        return 0;
    }

    // A folder rename asked again after its answer did not come: the NAS may have made the
    // move already. Then the folder's records go to the new place, as the rename's job does
    // when the NAS answers, and the folder is looked at there: what the user changed in it
    // meanwhile is carried against its records. Asked again with the NAS holding the old
    // place, the rename goes as usual. Looked at before the item here: the user may have
    // moved the folder on since, and the records still follow the NAS's move (the rename
    // of the folder's new place, asked after it, then takes them along). The rename stays
    // noted as asked again until its records are at the new place or it goes as usual: the
    // scans that would meet the folder wait for it until then.
    const bool toNasSide = IsNasRecord(records.dest);
    bool askedAgain = false;
    if (toNasSide && pAction->IsDir && CountOf(pAryOldDest) == 1 && CountOf(pAryDestination) == 1) {
        Lock();
        askedAgain = IsRenameAskedAgain(CString(lpszPath), CString(lpszOldPath));
        Unlock();
        if (!askedAgain)
            TakeRenameAskedAgain(CString(lpszPath), CString(lpszOldPath));
    }
    if (askedAgain) {
        BOOL oldThere = TRUE, newThere = FALSE;
        const int askedOld =
            NorbIsPathPresent(records.dest.hConnection, records.dest.nPathType, pAryOldDest->GetAt(0), TRUE,
                              TRUE, m_strSlaveID, &m_bExit, &oldThere);
        const int askedNew =
            askedOld != 0
                ? askedOld
                : NorbIsPathPresent(records.dest.hConnection, records.dest.nPathType,
                                    pAryDestination->GetAt(0), TRUE, TRUE, m_strSlaveID, &m_bExit, &newThere);
        if (askedOld != 0 || askedNew != 0) {
            // Still no answer: asked again on the growing wait of the looks above.
            RenameLookUnanswered(pAction, lpContext, lpszPath, lpszOldPath);
            return 0;
        }
        // At neither place: the NAS may have stopped between the two steps of a move into
        // another folder under another name. The step left is made, and the move is then one
        // the NAS made already.
        if (!oldThere && !newThere) {
            bool finished = false;
            const auto only = [](const CStringArray* list) {
                return CountOf(list) == 1 ? list->GetAt(0) : CString();
            };
            if (FinishMoveLeftHalfway(records, pAryOldDest->GetAt(0), pAryDestination->GetAt(0),
                                      only(pAryOldView), only(pAryView), &finished) != 0) {
                RenameLookUnanswered(pAction, lpContext, lpszPath, lpszOldPath);
                return 0;
            }
            newThere = finished ? TRUE : FALSE;
        }
        m_unRenameLooksFailed = 0;
        if (!oldThere && newThere) {
            EndFolderRenameUnanswered(CString(lpszPath));
            const auto only = [](const CStringArray* list) {
                return CountOf(list) == 1 ? list->GetAt(0) : CString();
            };
            MoveRecordsOfRename(only(pAryOldView), only(pAryView), only(pAryOldDestCache),
                                only(pAryDestCache));
            TakeRenameAskedAgain(CString(lpszPath), CString(lpszOldPath));
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorRenamePath(%s) made by the NAS already, records moved(%s)(%s)",
                      m_DestPathInfo.szPath, lpszOldPath, lpszPath);
            EndMovesOf(pAction);
            // A folder moved on here since has its own rename to carry it.
            BOOL here = FALSE;
            if (NorbIsPathPresent(records.src.hConnection, records.src.nPathType, lpszPath, TRUE, TRUE,
                                  m_strSlaveID, &m_bExit, &here) == 0 &&
                here)
                RescanFromItsSide(CString(lpszPath), TRUE, 0);
            return 1;
        }
        TakeRenameAskedAgain(CString(lpszPath), CString(lpszOldPath));
    }

    // A rename kept over a pause that the user undid while the pair was paused (its item back
    // at its old place here, and not at the new one), or whose item the user moved on (at
    // neither place): carried, it moved the NAS's item and its records to the new place,
    // where nothing is here. Undone, the item stayed here alone after the scan at resume had
    // found it in step at its old place, and the NAS's went as removed here; moved on, the
    // NAS's folder at the new place came back here beside the one under the user's new name.
    // The records and the NAS still hold it at the old place (a move the NAS made is looked
    // at above).
    if (undoneDuringThePause) {
        BOOL back = TRUE;
        const bool movedOn = NorbIsPathPresent(records.src.hConnection, records.src.nPathType, lpszOldPath,
                                               pAction->IsDir, TRUE, m_strSlaveID, &m_bExit, &back) == 0 &&
                             !back;
        TELVA_LOG(TELVA_LOG_INFO,
                  movedOn ? L"CTelvaSession::MonitorRenamePath(%s) rename cut short, moved on here(%s)(%s)"
                          : L"CTelvaSession::MonitorRenamePath(%s) rename cut short, undone here(%s)(%s)",
                  m_DestPathInfo.szPath, lpszOldPath, lpszPath);
        EndMovesOf(pAction);
        // The scan at resume walks what is here, and sends up the item under the name the
        // user gave it; the NAS's item at the old place, gone here, is compared from the NAS's
        // side, which removes what is as its records say.
        if (movedOn && toNasSide)
            for (INT_PTR i = 0; i < CountOf(pAryOldDest); ++i)
                RescanFromItsSide(pAryOldDest->GetAt(i), pAction->IsDir, 0);
        return 0;
    }

    BOOL isDir = FALSE;
    int kind = NorbIsPathDirectory(records.src.hConnection, records.src.nPathType, lpszPath, TRUE,
                                   m_strSlaveID, &m_bExit, &isDir);
    if (kind == ERROR_FILE_NOT_FOUND || kind == ERROR_PATH_NOT_FOUND)
        kind = NorbIsPathDirectory(records.dest.hConnection, records.dest.nPathType, pAryOldDest->GetAt(0),
                                   TRUE, m_strSlaveID, &m_bExit, &isDir);
    if (kind != 0) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::MonitorRenamePath(%s) (NorbIsPathDirectory)(lpszOldFile=%s)(lpszNewFile=%s)"
            L"(dwStatus=%d)",
            m_DestPathInfo.szPath, lpszOldPath, lpszPath, kind);
        // A tree that did not answer (a server fault, a refused session) said nothing of the
        // item: the rename goes again. Dropped, it was lost, as the NAS mirror already held it.
        // A tree that keeps not answering has the pair re-synced, which compares it whole.
        const bool answered = IsNotFound(kind) || kind == ERROR_ACCESS_DENIED ||
                              kind == ERROR_FILENAME_EXCED_RANGE || kind == ERROR_INVALID_NAME ||
                              kind == ERROR_NOT_SUPPORTED;
        if (!answered && !m_bExit)
            RenameLookUnanswered(pAction, lpContext, nullptr, nullptr);
        return 0;
    }
    m_unRenameLooksFailed = 0;
    const auto at = [](const CStringArray* list, INT_PTR i) {
        return list && i < list->GetCount() ? list->GetAt(i) : CString();
    };

    // An item the NAS never took in (its making refused, a session the NAS had forgotten)
    // and renamed here before it went up: the NAS holds it at neither place and the records
    // have no entry for it. Sent as a rename, the NAS had nothing to move and the item stayed
    // here alone with what it holds. It is carried as new under its new name, a folder with
    // everything in it. Only a folder: a file renamed so keeps its rename job, as before.
    // A move joined from the removal of a name the records never knew and an addition (a
    // folder made, renamed and moved on before any of its reports was taken in) brings no
    // record path for the old name: the records are asked where that name's entry would be.
    // Left empty, the look said nothing, the move went to the NAS, which had nothing to move,
    // and the folder with its files stayed here alone.
    const auto recordOf = [&](const CStringArray* list, LPCWSTR local) {
        const CString view = at(list, 0);
        return view.IsEmpty() && local ? MapLocalToView(CString(local), isDir) : view;
    };
    if (toNasSide && isDir && CountOf(pAryOldDest) == 1 && CountOf(pAryDestination) == 1 &&
        NeverReachedTheNas(records.dest, pAryOldDest->GetAt(0), pAryDestination->GetAt(0),
                           recordOf(pAryOldView, lpszOldPath), recordOf(pAryView, lpszPath), isDir)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::MonitorRenamePath(%s) not on the NAS under either name, carried as "
                  L"new(%s)(%s)",
                  m_DestPathInfo.szPath, lpszOldPath, lpszPath);
        EndMovesOf(pAction);
        MonitorAddPath(lpszPath, lpszCachePath, pAction, lpContext, pAryView, pAryDestination, pAryDestCache,
                       isDir);
        return 1;
    }

    // Each record carries the new path and, in its own field, the old one: the rename job
    // reads both whole.
    const auto setPair = [](SyncPathInfo& record, const CString& path, const CString& oldPath) {
        return (path.IsEmpty() || SetSyncPathText(record.szPath, path) == 0) &&
               (oldPath.IsEmpty() || SetSyncPathText(record.szAuxPath, oldPath) == 0);
    };
    if (!setPair(records.src, lpszPath, lpszOldPath) ||
        (records.useSrcCache && !setPair(records.srcCache, lpszCachePath ? lpszCachePath : L"",
                                         lpszOldCachePath ? lpszOldCachePath : L""))) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorRenamePath(%s) path too long(%s)(%d)",
                  m_DestPathInfo.szPath, lpszPath, ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }

    int result = 1;
    const INT_PTR pairs = std::min(CountOf(pAryOldDest), CountOf(pAryDestination));
    DWORD lo = 0, hi = 0;
    GetActionJobFlags(lpContext, isDir ? kLowFolderRename : kLowFileRename, FALSE, &lo, &hi);
    const bool toNas = IsNasRecord(records.dest);
    // Whether the destination holds the item under this very spelling.
    const auto holds = [&](const CString& path) {
        BOOL present = FALSE;
        return NorbIsPathPresent(records.dest.hConnection, records.dest.nPathType, path, isDir, TRUE,
                                 m_strSlaveID, &m_bExit, &present) == 0 &&
               present;
    };
    // Whether the NAS's mirror holds the folder under this very spelling: the pair's own.
    const auto mirrorSpells = [&](const CString& path) {
        const CString mirror = m_bUseDestCache ? NasToMirror(path) : CString();
        BOOL present = FALSE;
        CString onDisk;
        return !mirror.IsEmpty() &&
               NorbIsPathPresent(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, mirror, TRUE,
                                 TRUE, L"", &m_bExit, &present) == 0 &&
               present && !TelvaUtils::CheckCaseDisMatch(mirror, onDisk);
    };
    const CString oldLocal(lpszOldPath), newLocal(lpszPath);
    const bool caseOnly = IsCaseOnlyChange(oldLocal, newLocal);
    std::vector<std::pair<CString, CString>> lacking; // view folder, NAS folder
    for (INT_PTR i = 0; i < pairs; ++i) {
        CString oldDest = at(pAryOldDest, i);
        // A NAS rename in letter case carried here finds the item renamed by the user to a
        // third spelling since it was queued: this disk's names ignore case, so the rename
        // under the old name took the user's item and gave it the NAS's spelling, and the
        // user's own rename, read next, found nothing to rename. The item is left as it is;
        // the user's rename goes up and its name is the pair's.
        CString onDisk;
        if (!toNas && caseOnly && OwnNameSpeltOtherwise(WithoutTrailing(oldDest, L'\\'), onDisk) &&
            FileNameOf(onDisk) != FileNameOf(WithoutTrailing(at(pAryDestination, i), L'\\'))) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorRenamePath(%s) renamed here meanwhile, left to go up(%s)(%s)",
                      m_DestPathInfo.szPath, oldDest, onDisk);
            continue;
        }
        // A NAS folder's case-only rename carried here: the change monitor's report of it is
        // the pair's own, and what the NAS's folder lacks then is the NAS's to tell.
        if (!toNas && caseOnly && isDir) {
            Lock();
            m_CaseFolderRenamesCarriedHere.push_back(WithoutTrailing(at(pAryDestination, i), L'\\'));
            Unlock();
        }
        // A rename in letter case only that the NAS already holds (the pair's own, carried
        // here from the NAS, or the same rename made on both sides) is in step. Sent up, it
        // asks the NAS to rename its item to the spelling it has, which the NAS refuses, and
        // the refusal's follow-up rescans the folder above as if the rename were still due.
        if (toNas && caseOnly && holds(at(pAryDestination, i)) && !holds(oldDest)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorRenamePath(%s) case-only rename already on the NAS(%s)(%s)",
                      m_DestPathInfo.szPath, oldDest, at(pAryDestination, i));
            // A case-only rename of the item still asked again is through as well.
            Lock();
            for (const CString& path : {oldLocal, newLocal}) {
                m_CaseRenameFailures.erase(path);
                m_CaseRenameNasSpellings.erase(path);
            }
            Unlock();
            // The NAS's folder of the new spelling need not be this one: another device may
            // have removed the old spelling and made a folder of its own. What it lacks of the
            // folder's records goes up, else the records take it for in step for good; looked
            // at once this rename's move into the folder has ended, which its uploads would
            // otherwise wait for and leave.
            Lock();
            const auto carried = std::find(m_CaseFolderRenamesCarriedHere.begin(),
                                           m_CaseFolderRenamesCarriedHere.end(), WithoutTrailing(newLocal, L'\\'));
            const bool carriedHere = carried != m_CaseFolderRenamesCarriedHere.end();
            if (carriedHere)
                m_CaseFolderRenamesCarriedHere.erase(carried);
            Unlock();
            if (isDir && !carriedHere)
                lacking.push_back({at(pAryOldView, i).IsEmpty() ? at(pAryView, i) : at(pAryOldView, i),
                                   at(pAryDestination, i)});
            continue;
        }
        // An item whose case-only rename the NAS has not taken yet is renamed from its old
        // spelling, the one the NAS holds.
        // A folder's too where the NAS holds the old spelling as well: the pair's rename to it
        // was refused, so the folder there is another device's, and renamed on it went from
        // under that device (its files then read here as removed by the NAS).
        const CString there =
            toNas ? NasSpellingWhileCaseRenamePending(CString(lpszOldPath), oldDest) : CString();
        if (!there.IsEmpty() &&
            (!holds(oldDest) ? holds(there) : isDir && mirrorSpells(there) && holds(there))) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorRenamePath(%s) renamed as the NAS spells it(%s)(%s)",
                      m_DestPathInfo.szPath, oldDest, there);
            oldDest = there;
        } else if (toNas && IsCaseOnlyChange(oldDest, at(pAryDestination, i)) && !holds(oldDest)) {
            // A case-only rename whose old spelling the NAS no longer has, while the NAS holds
            // the item under a third spelling (renamed in case there as well): that item takes
            // the PC's spelling. The rename failed instead, and the file went up under the new
            // name beside the NAS's for good; the folder kept two spellings. Only an item of
            // the same kind, and a file of the PC's size, is taken for the same item: a
            // distinct one is a case conflict and keeps its own rules.
            auto entry = std::make_unique<NorbFileInfo>();
            const CString other = OtherNasSpellingOf(oldDest, &m_bExit, entry.get());
            const CString target = WithoutTrailing(at(pAryDestination, i), SeparatorOf(m_DestPathInfo));
            const bool folder = (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            WIN32_FILE_ATTRIBUTE_DATA here{};
            const bool same = folder == (isDir != FALSE) &&
                              (folder || (GetFileAttributesExW(lpszPath, GetFileExInfoStandard, &here) &&
                                          ((static_cast<LONGLONG>(here.nFileSizeHigh) << 32) |
                                           here.nFileSizeLow) == entry->llFileSize));
            if (!other.IsEmpty() && other != target && same) {
                TELVA_LOG(
                    TELVA_LOG_INFO,
                    L"CTelvaSession::MonitorRenamePath(%s) renamed from the spelling the NAS holds(%s)(%s)",
                    m_DestPathInfo.szPath, oldDest, other);
                oldDest = other;
            }
        }
        if (!setPair(records.dest, at(pAryDestination, i), oldDest) ||
            !setPair(records.view, NewViewEntry(records, at(pAryView, i), at(pAryOldView, i), isDir),
                     at(pAryOldView, i)) ||
            !setPair(records.destCache, at(pAryDestCache, i), at(pAryOldDestCache, i))) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorRenamePath(%s) path too long(%s)(%d)",
                      m_DestPathInfo.szPath, at(pAryDestination, i), ERROR_FILENAME_EXCED_RANGE);
            result = 0;
            continue;
        }
        result = StartActionJob(&records, lpContext, lo, hi);
    }
    // Each job started has noted its move from its start on.
    EndMovesOf(pAction);
    for (const auto& [view, nasFolder] : lacking)
        UploadWhatTheNasFolderLacks(newLocal, view, nasFolder, records.dest);
    return result;
}

bool CTelvaSession::IsNasRemovalAwaitingMove(const CString& localPath) {
    const LONGLONG processed = m_n64ProcessedMaxLogIdx;
    Lock();
    std::erase_if(m_NasRemovalsAwaitingMove, [&](const auto& removal) {
        return processed >= 0 && removal.second <= static_cast<ULONGLONG>(processed);
    });
    const bool awaiting =
        std::any_of(m_NasRemovalsAwaitingMove.begin(), m_NasRemovalsAwaitingMove.end(),
                    [&](const auto& removal) { return IsAtOrBelow(localPath, removal.first, L'\\'); });
    Unlock();
    return awaiting;
}

bool CTelvaSession::IsNasRemovalOfItAwaitingMove(const CString& localPath, bool exactCase) {
    if (!IsNasRemovalAwaitingMove(localPath))
        return false;
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    Lock();
    const bool itself =
        std::any_of(m_NasRemovalsAwaitingMove.begin(), m_NasRemovalsAwaitingMove.end(), [&](const auto& removal) {
            const CString removed = WithoutTrailing(removal.first, separator);
            return exactCase ? removed == localPath : removed.CompareNoCase(localPath) == 0;
        });
    Unlock();
    return itself;
}

bool CTelvaSession::HoldsUploadForNasRemoval(const CString& localPath) {
    // Only a removal of the file itself, in either spelling: one of a folder above it is that
    // folder's, which looks at what is in it here as it goes.
    if (localPath.IsEmpty() || GetRootPathInfo(localPath) != &m_MonitoredPathInfo ||
        !IsNasRemovalOfItAwaitingMove(localPath, false))
        return false;
    Lock();
    const auto held = std::find_if(m_UploadsHeldForNasRemoval.begin(), m_UploadsHeldForNasRemoval.end(),
                                   [&](const auto& hold) { return hold.first.CompareNoCase(localPath) == 0; });
    if (held == m_UploadsHeldForNasRemoval.end())
        m_UploadsHeldForNasRemoval.emplace_back(localPath, GetTickCount64() + kUploadHoldMs);
    Unlock();
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::BackupProgressCallback(%s) waits for a removal on the NAS(%s)",
              GetSessionName(), localPath);
    // The removal's entry is read again now; one still waiting for its move is read again
    // when the move is done (EndMovesOf).
    if (m_hPollingEvent)
        SetEvent(m_hPollingEvent);
    return true;
}

bool CTelvaSession::HoldsUploadForNasRespelling(const CString& localPath) {
    if (localPath.IsEmpty())
        return false;
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    const ULONGLONG now = GetTickCount64();
    Lock();
    std::erase_if(m_NasRespellingsAwaited, [&](const auto& note) { return now >= note.second; });
    // Only a path that names the folder as the NAS spelt it before: one under the new spelling
    // goes where the NAS has the folder now.
    const auto inside = [&](const auto& note) {
        const CString folder = WithTrailing(note.first, separator);
        return localPath.GetLength() > folder.GetLength() && localPath.Left(folder.GetLength()) == folder;
    };
    const auto note = std::find_if(m_NasRespellingsAwaited.begin(), m_NasRespellingsAwaited.end(), inside);
    const bool held = note != m_NasRespellingsAwaited.end();
    const CString folder = held ? note->first : CString();
    if (held && std::none_of(m_UploadsHeldForNasRemoval.begin(), m_UploadsHeldForNasRemoval.end(),
                             [&](const auto& hold) { return hold.first.CompareNoCase(localPath) == 0; }))
        m_UploadsHeldForNasRemoval.emplace_back(localPath, now + kUploadHoldMs);
    Unlock();
    if (held)
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::BackupProgressCallback(%s) waits for the NAS's respelling of its folder(%s)(%s)",
            GetSessionName(), localPath, folder);
    return held;
}

void CTelvaSession::NoteNasRespelling(const CString& localFolder) {
    const CString folder = WithoutTrailing(localFolder, SeparatorOf(m_MonitoredPathInfo));
    if (folder.IsEmpty())
        return;
    const ULONGLONG until = GetTickCount64() + kUploadHoldMs;
    Lock();
    const auto noted = std::find_if(m_NasRespellingsAwaited.begin(), m_NasRespellingsAwaited.end(),
                                    [&](const auto& note) { return note.first == folder; });
    if (noted == m_NasRespellingsAwaited.end())
        m_NasRespellingsAwaited.emplace_back(folder, until);
    else
        noted->second = until;
    Unlock();
}

bool CTelvaSession::EndNasRespelling(const CString& localFolder) {
    const CString folder = WithoutTrailing(localFolder, SeparatorOf(m_MonitoredPathInfo));
    if (folder.IsEmpty())
        return false;
    Lock();
    const bool ended = std::erase_if(m_NasRespellingsAwaited, [&](const auto& note) {
                           return note.first.CompareNoCase(folder) == 0;
                       }) > 0;
    Unlock();
    return ended;
}

void CTelvaSession::HoldRescanForNasLog(const CString& localPath) {
    if (localPath.IsEmpty())
        return;
    Lock();
    const bool held =
        std::any_of(m_UploadsHeldForNasRemoval.begin(), m_UploadsHeldForNasRemoval.end(),
                    [&](const auto& hold) { return hold.first.CompareNoCase(localPath) == 0; });
    if (!held)
        m_UploadsHeldForNasRemoval.emplace_back(localPath, GetTickCount64() + kUploadHoldMs);
    Unlock();
    if (held)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PreProcessConflictFiles(%s) waits for the NAS's log(%s)",
              GetSessionName(), localPath);
    if (m_hPollingEvent)
        SetEvent(m_hPollingEvent);
}

void CTelvaSession::ReleaseUploadsHeldFor(const CString& localPath, bool rescan, bool asOnDisk) {
    if (localPath.IsEmpty())
        return;
    std::vector<CString> released;
    Lock();
    std::erase_if(m_UploadsHeldForNasRemoval, [&](const auto& hold) {
        if (!IsAtOrBelow(hold.first, localPath, SeparatorOf(m_MonitoredPathInfo)))
            return false;
        released.push_back(hold.first);
        return true;
    });
    Unlock();
    for (const CString& path : released) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorDelPath(%s) a held upload goes on(%s)(%d)",
                  GetSessionName(), path, rescan ? 1 : 0);
        CString onDisk;
        if (rescan)
            RescanReportedPath(asOnDisk && TelvaUtils::CheckCaseDisMatch(path, onDisk) ? onDisk : path,
                               FALSE);
    }
}

bool CTelvaSession::HasUploadHeldFor(const CString& localPath) {
    if (localPath.IsEmpty())
        return false;
    Lock();
    const bool held =
        std::any_of(m_UploadsHeldForNasRemoval.begin(), m_UploadsHeldForNasRemoval.end(), [&](const auto& hold) {
            return IsAtOrBelow(hold.first, localPath, SeparatorOf(m_MonitoredPathInfo));
        });
    Unlock();
    return held;
}

void CTelvaSession::ReleaseOverdueUploadHolds() {
    const ULONGLONG now = GetTickCount64();
    std::vector<CString> overdue;
    Lock();
    for (const auto& hold : m_UploadsHeldForNasRemoval)
        if (now >= hold.second)
            overdue.push_back(hold.first);
    Unlock();
    for (const CString& path : overdue)
        ReleaseUploadsHeldFor(path, true);
}

bool CTelvaSession::NeverReachedTheNas(const SyncPathInfo& nas, const CString& oldDest, const CString& newDest,
                                      const CString& oldView, const CString& newView, BOOL isDir) {
    if (oldDest.IsEmpty() || newDest.IsEmpty() || oldView.IsEmpty() || newView.IsEmpty())
        return false;
    // A record of the item under either name (a folder's entry, a file's with ".file" added)
    // is the NAS's once: the pair's own rename carried here from the NAS has moved the
    // records to the new name already.
    for (const CString* view : {&oldView, &newView})
        if (GetFileAttributesW(WithoutTrailing(*view, L'\\')) != INVALID_FILE_ATTRIBUTES ||
            (!isDir && GetFileAttributesW(*view + L".file") != INVALID_FILE_ATTRIBUTES))
            return false;
    // Only an answer of the NAS at both places counts: a look that fails says nothing.
    for (const CString* path : {&oldDest, &newDest}) {
        BOOL present = TRUE;
        if (NorbIsPathPresent(nas.hConnection, nas.nPathType, *path, isDir, TRUE, m_strSlaveID, &m_bExit,
                              &present) != 0 ||
            present)
            return false;
    }
    return true;
}

void CTelvaSession::UploadWhatTheNasFolderLacks(const CString& localFolder, const CString& viewFolder,
                                                const CString& nasFolder, const SyncPathInfo& nas) {
    if (localFolder.IsEmpty() || viewFolder.IsEmpty() || nasFolder.IsEmpty() || m_bExit)
        return;
    // The NAS's folder as it is now, its names in lower case: a name it holds in another
    // letter case is left to the case-conflict rules.
    HANDLE handle = nullptr;
    if (NorbOpenFile(nasFolder, nas.nPathType, GENERIC_READ, 7, OPEN_EXISTING, 0, nas.hConnection, TRUE, TRUE,
                     m_strSlaveID, &m_bExit, &handle) != 0)
        return;
    std::set<std::wstring> there;
    auto entry = std::make_unique<NorbFileInfo>();
    int answer = NorbFindFirstFile(handle, NORB_INFO_NAME, L"*", 0, 0, &m_bExit, entry.get());
    for (; answer == 0; answer = NorbFindNextFile(handle, NORB_INFO_NAME, 0, 0, &m_bExit, entry.get())) {
        CString name(entry->szName);
        there.insert(std::wstring(name.MakeLower().GetString()));
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    // Without the whole listing nothing is taken for missing.
    if (answer != ERROR_NO_MORE_FILES)
        return;

    const WCHAR separator = SeparatorOf(m_DestPathInfo);
    const int localRoot = static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath));
    const CString nasRoot(m_DestPathInfo.szConnectPath);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(WithTrailing(viewFolder, L'\\') + L"*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        CString name(found.cFileName);
        const bool recordFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (name == L"." || name == L".." || (recordFolder && name == L".telva"))
            continue;
        // A file's record is its name with ".file" added.
        if (!recordFolder) {
            if (name.GetLength() <= 5 || name.Right(5).CompareNoCase(L".file") != 0)
                continue;
            name = name.Left(name.GetLength() - 5);
        }
        const CString local = WithTrailing(localFolder, L'\\') + name;
        WIN32_FILE_ATTRIBUTE_DATA here{};
        if (!GetFileAttributesExW(local, GetFileExInfoStandard, &here))
            continue; // gone here as well: its removal is reported on its own
        const bool isDir = (here.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const CString nasPath =
            WithoutTrailing(TranslateBackDir(local, localRoot, nasRoot, nas.hConnection, 0), separator);
        const int cut = nasPath.ReverseFind(separator);
        if (nasPath.IsEmpty() || cut < 0)
            continue;
        CString nasName = nasPath.Mid(cut + 1);
        if (there.count(std::wstring(nasName.MakeLower().GetString())) == 0 && IsNasRemovalAwaitingMove(local)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorRenamePath(%s) not in the NAS's folder, removed there(%s)(%s)",
                      m_DestPathInfo.szPath, local, nasPath);
        } else if (there.count(std::wstring(nasName.MakeLower().GetString())) == 0) {
            const LONGLONG size =
                isDir ? -1
                      : static_cast<LONGLONG>((static_cast<ULONGLONG>(here.nFileSizeHigh) << 32) |
                                              here.nFileSizeLow);
            const int queued =
                AddSyncAction(local, CString(), CString(), CString(), isDir ? TRUE : FALSE, FALSE,
                              FILE_ACTION_ADDED, 1, &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo,
                              nullptr, &m_DestCachePathInfo, isDir ? TRUE : FALSE, FALSE, size, CString(), 0);
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorRenamePath(%s) not in the NAS's folder, added(%s)(%s)(%d)",
                      m_DestPathInfo.szPath, local, nasPath, queued);
        } else if (isDir && recordFolder) {
            UploadWhatTheNasFolderLacks(local, WithTrailing(viewFolder, L'\\') + name, nasPath, nas);
        }
    } while (!m_bExit && FindNextFileW(search, &found));
    FindClose(search);
}
