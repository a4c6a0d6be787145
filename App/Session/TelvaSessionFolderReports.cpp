// The engine's reports about folders of a pair's jobs: a folder entered, a folder done in a
// copy pass, a folder (or file) compared by a scan, and a folder removed, renamed or moved.
// They keep the view marks of the folder in step and turn failures into rescans and cache
// rebuilds.
#include "TelvaSession.h"

#include "DirMonitor.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <atomic>
#include <memory>

using namespace sessionpath;

namespace {

constexpr DWORD kStatusAbortNetwork = ERROR_NETWORK_UNREACHABLE; // 1231
constexpr DWORD kStatusEngineGone = static_cast<DWORD>(-4);
constexpr DWORD kStatusRescan = static_cast<DWORD>(-1);
constexpr DWORD kStatusStaleCache = 1383;
// A job of one of these high bits may go on comparing while the pair stops.
constexpr DWORD kHighRunsWhileStopping = 0x107;
// NAS removals found gone on both sides kept for a rename that may still land there.
constexpr size_t kRemovalsFoundGoneKept = 256;
// How long a rename waits for a move under way into the item it renames (and a removal for
// one at its item), and how often it looks again.
constexpr ULONGLONG kMoveIntoWaitMs = 60000;
constexpr DWORD kMoveIntoPollMs = 50;
// How long a download that met its folder gone waits for the monitor to hand over its reports,
// the least time it gives the report of a change already made to reach the monitor, and how
// often it looks.
constexpr ULONGLONG kHandOverWaitMs = 2000;
constexpr ULONGLONG kHandOverSettleMs = 20;
constexpr DWORD kHandOverPollMs = 5;

// Waits while `busy` holds, bounded: a move that does not end in that time is left to run
// beside the waiting action, as before, rather than holding it up for good. `first` runs once,
// as the wait begins; true when it waited at all.
template <class Busy, class Stopped, class First>
bool WaitForMoves(const Busy& busy, const Stopped& stopped, const First& first) {
    const ULONGLONG until = GetTickCount64() + kMoveIntoWaitMs;
    bool told = false;
    while (busy() && !stopped() && GetTickCount64() < until) {
        if (!told)
            first();
        told = true;
        Sleep(kMoveIntoPollMs);
    }
    return told;
}

// Scans report every entry; the thread yields now and then so that a long scan leaves the
// processor to the pair's other work. Shared by all pairs; exactness does not matter.
std::atomic<unsigned> g_scanPacing{0};

void PaceScan(unsigned every) {
    if (g_scanPacing.fetch_add(1, std::memory_order_relaxed) + 1 >= every) {
        g_scanPacing.store(0, std::memory_order_relaxed);
        Sleep(1);
    }
}

bool IsSettled(DWORD status) {
    return status == 0 || status == 5003 || status == 3 || status == 2;
}

bool SameTree(const SyncPathInfo* block, const SyncPathInfo& tree) {
    return block && tree.szConnectPath[0] && block->hConnection == tree.hConnection &&
           wcscmp(block->szConnectPath, tree.szConnectPath) == 0;
}

bool BeginsWith(const CString& path, const CString& root) {
    return !root.IsEmpty() && path.GetLength() >= root.GetLength() &&
           wcsncmp(path.GetString(), root.GetString(), static_cast<size_t>(root.GetLength())) == 0;
}

// A root text with the separator its own text uses, as the engine's paths of it carry.
CString WithOwnSeparator(const CString& text) {
    if (text.Find(L'\\') >= 0)
        return WithTrailing(text, L'\\');
    if (text.Find(L'/') >= 0)
        return WithTrailing(text, L'/');
    return text;
}

} // namespace

CString CTelvaSession::NasFormOf(const CString& path, const SyncPathInfo* block) {
    if (path.IsEmpty() || !(SameTree(block, m_DestCachePathInfo) || SameTree(block, m_TmpDestCachePathInfo)))
        return path;
    return TranslateBackDir(path, static_cast<int>(wcslen(block->szConnectPath)),
                            CString(m_DestPathInfo.szConnectPath), m_DestPathInfo.hConnection, 0);
}

int CTelvaSession::RescanFromItsSide(const CString& path, BOOL isDir, LONGLONG extraFlag) {
    // The roots are kept with their separator; the root folder itself (the folder a file at
    // the top of the pair leaves) is named without it, as the scans of the whole pair name it.
    const auto onSide = [&path](const CString& root) {
        return BeginsWith(path, root) ||
               (!root.IsEmpty() && path == WithoutTrailing(root, root[root.GetLength() - 1]));
    };
    if (onSide(m_strLocalRootPath))
        return AddRescan(path, isDir, m_MonitoredPathInfo.hConnection, extraFlag);
    if (onSide(m_strNasRootPath))
        return AddRescan(path, isDir, m_DestPathInfo.hConnection, extraFlag);
    return -1;
}

bool CTelvaSession::HoldBackFolderRemoval(const CString& folder) {
    if (folder.IsEmpty())
        return false;
    // A folder's removal waits while a job carries a file into it or out of it (a move into
    // the folder lands between the removal's look at the folder and its removal, and goes
    // with the folder): the removal is held back and queued again once that job is done.
    const WCHAR separator = folder.Find(L'\\') >= 0 ? L'\\' : L'/';
    const CString inside = WithTrailing(folder, separator);
    Lock();
    bool busy = false;
    for (const auto& [path, action] : m_mapProcessingFile)
        if (static_cast<int>(path.size()) > inside.GetLength() &&
            _wcsnicmp(path.c_str(), inside.GetString(), static_cast<size_t>(inside.GetLength())) == 0) {
            busy = true;
            break;
        }
    if (busy) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::BackupProgressCallback(%s) folder removal held back(%s)",
                  GetSessionName(), folder);
        if (!TelvaUtils::IsPathUnderListItem(folder, &m_PostProcessProcessingPaths, FALSE, TRUE, FALSE))
            m_PostProcessProcessingPaths.push_back(folder);
        if (std::find(m_HeldBackRemovals.begin(), m_HeldBackRemovals.end(), folder) ==
            m_HeldBackRemovals.end())
            m_HeldBackRemovals.push_back(folder);
        if (std::find(m_HeldBackFolderRemovals.begin(), m_HeldBackFolderRemovals.end(), folder) ==
            m_HeldBackFolderRemovals.end())
            m_HeldBackFolderRemovals.push_back(folder);
    }
    Unlock();
    if (busy && GetRootPathInfo(folder) == &m_MonitoredPathInfo)
        KeepFolderRemoval(folder);
    return busy;
}

bool CTelvaSession::RemovalUnderWayAt(const CString& nasPath) const {
    // The path itself only: a folder's removal above it (Box removed, BOX/new.txt edited here,
    // the NAS holding both) drops records the upload's own file shares, whatever the case, and
    // the edit waiting for it was taken for a conflict with the pair's own file.
    return std::any_of(m_RemovalsUnderWay.begin(), m_RemovalsUnderWay.end(),
                       [&](const auto& removal) { return removal.second.CompareNoCase(nasPath) == 0; });
}

void CTelvaSession::WaitForRemovalAtUploadPlace(const CString& nasPath, LONG* pbCancel) {
    WaitForMoves(
        [&] {
            Lock();
            const bool busy = RemovalUnderWayAt(nasPath);
            Unlock();
            return busy;
        },
        [&] { return m_bExit || (pbCancel && *pbCancel); },
        [&] {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupProgressCallback(%s) upload waits for a removal(%s)",
                      GetSessionName(), nasPath);
        });
}

void CTelvaSession::NoteRemovalUnanswered(const CString& nasPath) {
    if (nasPath.IsEmpty())
        return;
    if (std::none_of(m_RemovalsUnanswered.begin(), m_RemovalsUnanswered.end(),
                     [&](const CString& noted) { return noted.CompareNoCase(nasPath) == 0; }))
        m_RemovalsUnanswered.push_back(nasPath);
}

void CTelvaSession::DropRemovalsUnansweredAt(const CString& nasPath, bool below) {
    if (nasPath.IsEmpty())
        return;
    const CString folder = WithOwnSeparator(nasPath);
    std::erase_if(m_RemovalsUnanswered, [&](const CString& noted) {
        return noted.CompareNoCase(nasPath) == 0 || (below && PrefixNoCase(noted, folder));
    });
}

bool CTelvaSession::RemovalUnansweredAt(const CString& nasPath, const CString& viewPath) {
    // The engine gave the removal's call up unanswered: the NAS may or may not have removed the
    // file, and its record stays in the view, which ignores case. An upload of the path under
    // another spelling, let go as that removal ended, was held to that record, and another
    // device's file there of the record's size and second passed for it and was written over.
    // It is left to the after-pass until the removal asked again is done and its record gone.
    // A record of the upload's very spelling is its own file's, and the engine holds the NAS's
    // file to it as to any.
    Lock();
    const bool noted =
        std::any_of(m_RemovalsUnanswered.begin(), m_RemovalsUnanswered.end(),
                    [&](const CString& path) { return path.CompareNoCase(nasPath) == 0 && path != nasPath; });
    // Below a folder whose removal is awaited, in any case: the folder here is another one.
    const bool inFolderAwaited =
        std::any_of(m_FolderRemovalsAwaited.begin(), m_FolderRemovalsAwaited.end(),
                    [&](const CString& folder) { return PrefixNoCase(nasPath, WithOwnSeparator(folder)); });
    Unlock();
    if (inFolderAwaited)
        return true;
    if (!noted)
        return false;
    BOOL present = TRUE;
    if (!viewPath.IsEmpty() &&
        NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, viewPath, FALSE, FALSE, L"", &m_bExit, &present) ==
            0 &&
        !present) {
        Lock();
        DropRemovalsUnansweredAt(nasPath, false);
        Unlock();
        return false;
    }
    return true;
}

void CTelvaSession::QueueUploadsAfterRemoval(const CString& nasPath, bool below) {
    std::vector<UploadAfterRemoval> due;
    const CString folder = WithOwnSeparator(nasPath);
    Lock();
    std::erase_if(m_UploadsAfterRemoval, [&](const UploadAfterRemoval& upload) {
        if (upload.nas.CompareNoCase(nasPath) != 0 && !(below && PrefixNoCase(upload.nas, folder)))
            return false;
        due.push_back(upload);
        return true;
    });
    Unlock();
    for (const UploadAfterRemoval& upload : due) {
        const int queued = QueueUploadOf(upload.local);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::QueueUploadsAfterRemoval(%s) upload queued again(%s)(%d)",
                  GetSessionName(), upload.local, queued);
    }
}

int CTelvaSession::QueueUploadOf(const CString& local) {
    SyncPathInfo* cache = m_bUseDestCache ? &m_DestCachePathInfo : nullptr;
    return AddSyncAction(local, CString(), CString(), CString(), FALSE, FALSE, FILE_ACTION_MODIFIED, 1,
                         &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo, nullptr, cache, FALSE, FALSE,
                         -1, CString(), -1);
}

void CTelvaSession::NoteMoveIntoLocal(const void* pMover, LPCWSTR lpszDestPath, LPCWSTR lpszOldDestPath) {
    const CString dest(lpszDestPath ? lpszDestPath : L"");
    const CString from(lpszOldDestPath ? lpszOldDestPath : L"");
    // A move on the NAS is noted as well: an upload into the place a folder's move is taking
    // it to would make the folder there first, and the move would then leave the folder
    // under its old name.
    const auto inPair = [&](const CString& path) {
        return !path.IsEmpty() && (PrefixNoCase(path, WithOwnSeparator(m_strLocalRootPath)) ||
                                   PrefixNoCase(path, WithOwnSeparator(m_strNasRootPath)));
    };
    if (!inPair(dest))
        return;
    Lock();
    // A download's rename is noted as it is taken and again as its dispatch starts.
    const auto once = [pMover](std::vector<std::pair<const void*, CString>>& moves, const CString& path) {
        if (std::find(moves.begin(), moves.end(), std::pair<const void*, CString>(pMover, path)) ==
            moves.end())
            moves.emplace_back(pMover, path);
    };
    once(m_MovesIntoLocal, dest);
    if (inPair(from))
        once(m_MovesOutOf, from);
    Unlock();
}

void CTelvaSession::NoteMovesOfAction(const CFileAction* pAction) {
    const auto* context = pAction ? dynamic_cast<const CActionContext*>(pAction->pContext) : nullptr;
    if (!context || pAction->Action != FILE_ACTION_RENAMED_NEW_NAME)
        return;
    for (INT_PTR i = 0; i < context->AryDestination.GetCount(); ++i)
        NoteMoveIntoLocal(pAction, context->AryDestination[i],
                          i < context->AryOldDest.GetCount() ? static_cast<LPCWSTR>(context->AryOldDest[i])
                                                             : nullptr);
}

void CTelvaSession::EndMovesOf(const void* pMover) {
    if (!pMover)
        return;
    Lock();
    std::erase_if(m_MovesIntoLocal, [pMover](const auto& move) { return move.first == pMover; });
    std::erase_if(m_MovesOutOf, [pMover](const auto& move) { return move.first == pMover; });
    // A NAS removal that waited in the log for a move is read again now rather than at the
    // next poll when an upload waits for it.
    const bool awaited = !m_NasRemovalsAwaitingMove.empty() && !m_UploadsHeldForNasRemoval.empty();
    Unlock();
    if (awaited && m_hPollingEvent)
        SetEvent(m_hPollingEvent);
}

void CTelvaSession::NoteFolderLook(const void* pLooker, const CString& nasPath) {
    if (!pLooker || nasPath.IsEmpty())
        return;
    Lock();
    m_FolderLooksUnderWay.emplace_back(pLooker, nasPath);
    Unlock();
}

void CTelvaSession::EndFolderLook(const void* pLooker) {
    Lock();
    std::erase_if(m_FolderLooksUnderWay, [pLooker](const auto& look) { return look.first == pLooker; });
    Unlock();
}

void CTelvaSession::NoteFolderAddAhead(const CFileAction* pAction) {
    const auto* context = pAction ? dynamic_cast<const CActionContext*>(pAction->pContext) : nullptr;
    if (!context || pAction->Action != FILE_ACTION_ADDED || !m_bUseDestCache ||
        GetPathInfoBySlot(context->pDestPathInfo) != &m_DestPathInfo)
        return;
    // Only where the mirror still holds a folder there: a new folder is not looked at, and its
    // files go up beside its making as before.
    for (INT_PTR i = 0; i < context->AryDestination.GetCount(); ++i) {
        const CString nasPath = context->AryDestination[i];
        if (nasPath.IsEmpty() || !IsInNasMirror(nasPath, TRUE))
            continue;
        Lock();
        m_FolderAddsAhead.emplace_back(pAction, nasPath);
        Unlock();
    }
}

void CTelvaSession::EndFolderAddAhead(const void* pAdder) {
    Lock();
    if (!m_FolderAddsAhead.empty())
        std::erase_if(m_FolderAddsAhead, [pAdder](const auto& add) { return add.first == pAdder; });
    Unlock();
}

void CTelvaSession::WaitForLookAtItsFolder(const CFileAction* pAction, const CActionContext* context,
                                           const CString& nasPath, WCHAR separator) {
    const CString folder = ParentOf(nasPath, separator);
    if (folder.IsEmpty())
        return;
    const auto looked = [&] {
        Lock();
        const bool busy =
            std::any_of(m_FolderAddsAhead.begin(), m_FolderAddsAhead.end(), [&](const auto& add) {
                return add.first != pAction && IsAtOrBelow(folder, add.second, separator);
            });
        Unlock();
        return busy;
    };
    WaitForRenameMoves(pAction, context, looked,
                       L"CTelvaSession::MonitorAddPath(%s) waits for the look at its folder(%s)", nasPath);
}

void CTelvaSession::WaitForMovesInto(const CFileAction* pAction, const CActionContext* context,
                                     const CString& path, WCHAR separator, const CString& renamedTo) {
    if (path.IsEmpty())
        return;
    const void* pMover = pAction;
    const auto landsInside = [&] {
        // A rename that carries the item on from the spelling this one gives it (renamed in
        // letter case twice at once) comes after this one and waits for it, and one that gives
        // it the same new spelling from another (the look that follows a refused case-only
        // rename queues one) is the same rename: neither moves anything into this item.
        // Waited for, each of the two waited for the other until the waits ran out, and the
        // second then went first, from a spelling the NAS held only as another device's item.
        const CString from = WithoutTrailing(path, separator),
                      landing = WithoutTrailing(renamedTo, separator);
        const bool caseOnly = !landing.IsEmpty() && from != landing && from.CompareNoCase(landing) == 0;
        const auto carriesOn = [&](const void* mover) {
            return mover && caseOnly &&
                   (std::any_of(m_MovesOutOf.begin(), m_MovesOutOf.end(),
                                [&](const auto& move) {
                                    return move.first == mover &&
                                           SpeltAsRenamedInCase(move.second, path, renamedTo, separator);
                                }) ||
                    std::any_of(m_MovesIntoLocal.begin(), m_MovesIntoLocal.end(), [&](const auto& move) {
                        return move.first == mover && WithoutTrailing(move.second, separator) == landing;
                    }));
        };
        const auto inside = [&](const auto& move) {
            return move.first != pMover && IsAtOrBelow(move.second, path, separator) &&
                   !SpeltAsRenamedInCase(move.second, path, renamedTo, separator) && !carriesOn(move.first);
        };
        Lock();
        const bool busy = std::any_of(m_MovesIntoLocal.begin(), m_MovesIntoLocal.end(), inside) ||
                          std::any_of(m_MovesOutOf.begin(), m_MovesOutOf.end(), inside) ||
                          std::any_of(m_RemovalsUnderWay.begin(), m_RemovalsUnderWay.end(), inside) ||
                          std::any_of(m_FolderLooksUnderWay.begin(), m_FolderLooksUnderWay.end(), inside);
        // Told under the same lock as the look: a move into the item noted after a look that
        // found none waits for this one (WaitForMoveOfItsFolder).
        if (busy)
            m_MovesAwaitingMovesInto[pMover] = {path, separator};
        else
            m_MovesAwaitingMovesInto.erase(pMover);
        Unlock();
        return busy;
    };
    WaitForRenameMoves(pAction, context, landsInside,
                       L"CTelvaSession::MonitorRenamePath(%s) waits for a move into(%s)", path);
    Lock();
    m_MovesAwaitingMovesInto.erase(pMover);
    Unlock();
}

void CTelvaSession::WaitForMoveOfItsFolder(const CFileAction* pAction, const CActionContext* context,
                                           const CString& path, WCHAR separator) {
    const CString folder = ParentOf(path, separator);
    if (folder.IsEmpty())
        return;
    const void* pMover = pAction;
    // A move of the folder that waits for this one to leave it has not started: the item is
    // still at its old place, where this one finds it. (A folder renamed in letter case alone
    // after an item in it was: waited for here as well, each of the two waited for the other,
    // and neither went until the waits ran out.)
    const auto waitsForThis = [&](const void* mover) {
        const auto awaiting = m_MovesAwaitingMovesInto.find(mover);
        const auto own = [&](const auto& move) {
            return move.first == pMover &&
                   IsAtOrBelow(move.second, awaiting->second.first, awaiting->second.second);
        };
        return awaiting != m_MovesAwaitingMovesInto.end() &&
               (std::any_of(m_MovesIntoLocal.begin(), m_MovesIntoLocal.end(), own) ||
                std::any_of(m_MovesOutOf.begin(), m_MovesOutOf.end(), own));
    };
    const auto folderComing = [&] {
        Lock();
        const bool busy =
            std::any_of(m_MovesIntoLocal.begin(), m_MovesIntoLocal.end(), [&](const auto& move) {
                return move.first != pMover && IsAtOrBelow(folder, move.second, separator) &&
                       !waitsForThis(move.first);
            });
        Unlock();
        return busy;
    };
    WaitForRenameMoves(pAction, context, folderComing,
                       L"CTelvaSession::MonitorRenamePath(%s) waits for the move of its folder(%s)", path);
}

void CTelvaSession::WaitForTransferOf(const CFileAction* pAction, const CActionContext* context,
                                      const CString& oldPath, const CString& path) {
    const auto running = [&] {
        Lock();
        const bool busy = m_mapProcessingFile.count(std::wstring(path.GetString())) != 0 ||
                          m_mapProcessingFile.count(std::wstring(oldPath.GetString())) != 0;
        Unlock();
        return busy;
    };
    WaitForRenameMoves(pAction, context, running,
                       L"CTelvaSession::MonitorRenamePath(%s) waits for a transfer of its file(%s)", path);
}

bool CTelvaSession::IsInNasMirror(const CString& nasPath, BOOL folder) {
    if (!m_bUseDestCache)
        return false;
    const CString mirror = TranslateBetween(nasPath, m_DestPathInfo, m_DestCachePathInfo);
    BOOL present = FALSE;
    return !mirror.IsEmpty() &&
           NorbIsPathPresent(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, mirror, folder,
                             TRUE, L"", nullptr, &present) == 0 &&
           present;
}

void CTelvaSession::WaitForRenameMoves(const CFileAction* pAction, const CActionContext* context,
                                       const std::function<bool()>& busy, LPCWSTR form, const CString& path) {
    const bool told = WaitForMoves(busy, [&] { return m_bExit || CheckStopAction(0); }, [&] {
        TELVA_LOG(TELVA_LOG_INFO, form, GetSessionName(), path);
        // Kept, the place would hold up the transfers of every pair while the move is slow.
        LendPlace(context ? context->SyncType : 0, pAction ? pAction->IsProcessFolderFirst : FALSE);
    });
    if (told)
        TakePlaceBack(context ? context->SyncType : 0, pAction ? pAction->IsProcessFolderFirst : FALSE);
}

bool CTelvaSession::WaitForMovesAtRemoval(const CFileAction* pAction, const CActionContext* context,
                                          const CString& path, WCHAR separator) {
    if (path.IsEmpty())
        return false;
    const auto landsThere = [&] {
        const auto there = [&](const auto& move) {
            return IsAtOrBelow(path, move.second, separator) || IsAtOrBelow(move.second, path, separator);
        };
        const auto takesAway = [&](const auto& move) { return IsAtOrBelow(path, move.second, separator); };
        const auto inRemoved = [&](const auto& look) { return IsAtOrBelow(look.second, path, separator); };
        Lock();
        const bool busy = std::any_of(m_MovesIntoLocal.begin(), m_MovesIntoLocal.end(), there) ||
                          std::any_of(m_MovesOutOf.begin(), m_MovesOutOf.end(), takesAway) ||
                          std::any_of(m_FolderLooksUnderWay.begin(), m_FolderLooksUnderWay.end(), inRemoved);
        Unlock();
        return busy;
    };
    const bool told = WaitForMoves(landsThere, [&] { return m_bExit || CheckStopAction(0); }, [&] {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorDelPath(%s) waits for a move at(%s)",
                  GetSessionName(), path);
        // Kept, the place would hold up the transfers of every pair while the move is slow.
        LendPlace(context ? context->SyncType : 0, pAction ? pAction->IsProcessFolderFirst : FALSE);
    });
    if (told)
        TakePlaceBack(context ? context->SyncType : 0, pAction ? pAction->IsProcessFolderFirst : FALSE);
    return told;
}

void CTelvaSession::WaitForMovesOutOf(const CFileAction* pAction, const CActionContext* context,
                                      const CString& path, WCHAR separator) {
    if (path.IsEmpty())
        return;
    const auto leaving = [&] {
        Lock();
        const bool busy = std::any_of(m_MovesOutOf.begin(), m_MovesOutOf.end(), [&](const auto& move) {
            return IsAtOrBelow(path, move.second, separator);
        });
        Unlock();
        return busy;
    };
    const bool told = WaitForMoves(leaving, [&] { return m_bExit || CheckStopAction(0); }, [&] {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorAddPath(%s) waits for a move out of(%s)",
                  GetSessionName(), path);
        // Kept, the place would hold up the transfers of every pair while the move is slow.
        LendPlace(context ? context->SyncType : 0, pAction ? pAction->IsProcessFolderFirst : FALSE);
    });
    if (told)
        TakePlaceBack(context ? context->SyncType : 0, pAction ? pAction->IsProcessFolderFirst : FALSE);
}

bool CTelvaSession::WaitsForMoveIntoLocal(CBackJob* pJob, const CString& source, LPCWSTR lpszDestPath) {
    if (!lpszDestPath || !lpszDestPath[0] || (static_cast<DWORD>(pJob->ReportFlags()) & NORB_JOB_RENAME))
        return false;
    const CString dest(lpszDestPath);
    if (HoldsUploadForNasRemoval(source) || HoldsUploadForNasRespelling(source))
        return true;
    if (IsMovingIntoLocal(dest)) {
        // Made first, the item would take the place the move is bringing its folder to, and
        // the move would leave the folder under its old name. It is left for now and looked
        // at again on the NAS once the move is done, as a path another job held.
        const CString nas = NasFormOf(source, pJob->ReportSrc());
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::BackupProgressCallback(%s) waits for a move(%s)(%s)",
                  GetSessionName(), nas, lpszDestPath);
        if (!nas.IsEmpty() &&
            !TelvaUtils::IsPathUnderListItem(nas, &m_PostProcessProcessingPaths, FALSE, TRUE, FALSE))
            m_PostProcessProcessingPaths.push_back(nas);
        return true;
    }
    // A file going up from the place a rename under way here takes that very file away from
    // (the NAS renamed it, and the user saved it as the rename came): sent now, it went up
    // under the name the rename is taking away, and stood on the NAS beside the renamed item.
    // It is left to the rename, which looks at the file under its new name once done; a
    // rename refused for the change leaves the file where it is, looked at again there (one in
    // letter case only carries a file changed here as it is).
    if (PrefixNoCase(source, WithOwnSeparator(m_strLocalRootPath))) {
        const auto away = std::find_if(m_MovesOutOf.begin(), m_MovesOutOf.end(), [&](const auto& move) {
            return source.CompareNoCase(move.second) == 0;
        });
        if (away != m_MovesOutOf.end()) {
            const auto to = std::find_if(m_MovesIntoLocal.begin(), m_MovesIntoLocal.end(),
                                         [&](const auto& move) { return move.first == away->first; });
            const bool caseOnly = to != m_MovesIntoLocal.end() && to->second != away->second &&
                                  to->second.CompareNoCase(away->second) == 0;
            // Made here already, the rename in letter case only looks at the file under the new
            // name before its job ends and stops being noted: that look's upload, under the new
            // spelling the file stands under here and the NAS gave, is the one the rename leaves
            // the change to. Left to the rename as well, it went nowhere.
            CString onDisk;
            const bool renamed =
                caseOnly && source == to->second && !TelvaUtils::CheckCaseDisMatch(source, onDisk);
            if (!renamed) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::BackupProgressCallback(%s) waits for a move away(%s)(%s)",
                          GetSessionName(), source, away->second);
                if (!caseOnly && !TelvaUtils::IsPathUnderListItem(source, &m_PostProcessProcessingPaths,
                                                                  FALSE, TRUE, FALSE))
                    m_PostProcessProcessingPaths.push_back(source);
                return true;
            }
        }
    }
    if (!IsMovingOutOf(dest))
        return false;
    // A new item in the place a move is taking its item away from (a folder moved elsewhere
    // and one of that name made at once): made first, it would meet the old item there and
    // be taken for done, or a file would be written over it, and the move would then carry it
    // off. It is looked at again from both sides once the move is done, so that the copy
    // left is never lost: from its source, named as the NAS names it (the after-pass looks
    // at the pair's two trees only, not at the NAS's mirror a copy may come from), and from
    // its destination, which the move leaves empty unless something was put there meanwhile.
    const CString from = NasFormOf(source, pJob->ReportSrc());
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::BackupProgressCallback(%s) waits for a move out of(%s)(%s)",
              GetSessionName(), from, lpszDestPath);
    for (const CString& path : {from, dest})
        if (!path.IsEmpty() &&
            !TelvaUtils::IsPathUnderListItem(path, &m_PostProcessProcessingPaths, FALSE, TRUE, FALSE))
            m_PostProcessProcessingPaths.push_back(path);
    return true;
}

bool CTelvaSession::IsMovingIntoLocal(const CString& localPath) const {
    const WCHAR local = SeparatorOf(m_MonitoredPathInfo);
    return std::any_of(m_MovesIntoLocal.begin(), m_MovesIntoLocal.end(), [&](const auto& move) {
        const WCHAR separator = move.second.Find(local) < 0 && move.second.Find(L'/') >= 0 ? L'/' : local;
        return IsAtOrBelow(localPath, move.second, separator);
    });
}

bool CTelvaSession::IsMovingOutOf(const CString& path) const {
    const WCHAR local = SeparatorOf(m_MonitoredPathInfo);
    return std::any_of(m_MovesOutOf.begin(), m_MovesOutOf.end(), [&](const auto& move) {
        const WCHAR separator = move.second.Find(local) < 0 && move.second.Find(L'/') >= 0 ? L'/' : local;
        return IsAtOrBelow(path, move.second, separator);
    });
}

bool CTelvaSession::IsNasMoveTakingAway(const CString& nasPath, const CString& localPath) {
    const WCHAR local = SeparatorOf(m_MonitoredPathInfo);
    if (!localPath.IsEmpty()) {
        Lock();
        const bool moving = std::any_of(m_MovesOutOf.begin(), m_MovesOutOf.end(), [&](const auto& move) {
            return BeginsWith(move.second, m_strLocalRootPath) && IsAtOrBelow(localPath, move.second, local);
        });
        Unlock();
        if (moving)
            return true;
    }
    if (nasPath.IsEmpty())
        return false;
    Lock();
    const bool inPage = std::any_of(m_LogPageMovesFrom.begin(), m_LogPageMovesFrom.end(),
                                    [&](const CString& old) { return IsNasPathAtOrBelow(nasPath, old); });
    Unlock();
    return inPage || IsNasRenameQueued(nasPath, false);
}

bool CTelvaSession::IsNasPathAtOrBelow(const CString& nasPath, const CString& place) {
    return !place.IsEmpty() && (nasPath == place || (nasPath.GetLength() > place.GetLength() &&
                                                     nasPath.Left(place.GetLength()) == place &&
                                                     nasPath[place.GetLength()] == L'/'));
}

bool CTelvaSession::IsNasRenameQueued(const CString& nasPath, bool bringing) {
    if (nasPath.IsEmpty())
        return false;
    // The stores first, then the queues they feed: a rename moving on between the two looks
    // is met in the second.
    for (CTelvaSyncFileLogTable* table : {m_pDownloadFolderActionTable, m_pDownloadActionTable})
        if (table && (bringing ? table->HasRenameTo(nasPath, L'/') : table->HasRenameFrom(nasPath, L'/')))
            return true;
    for (CFileActionQueue* queue : {&m_SyncDownloadFolderActQue, &m_SyncDownloadFileActQue}) {
        if (!queue->Lock())
            continue;
        bool queued = false;
        const UINT count = queue->GetCount();
        UINT walked = 0;
        for (const CFileAction* action = queue->Head(); action && walked < count && !queued;
             action = action->pNext, ++walked) {
            queued = action->Action == FILE_ACTION_RENAMED_NEW_NAME && !action->OldFileName.IsEmpty() &&
                     IsNasPathAtOrBelow(
                         nasPath, WithoutTrailing(bringing ? action->FileName : action->OldFileName, L'/'));
        }
        queue->Unlock();
        if (queued)
            return true;
    }
    return false;
}

bool CTelvaSession::IsLocalMoveTakingAway(const CString& nasPath, const CString& localPath) {
    Lock();
    // From its hand-over to a dispatch thread to the end of its job a move is noted by its
    // NAS paths; asked again, by the rename queued anew.
    const bool moving = (!nasPath.IsEmpty() && IsMovingOutOf(nasPath)) ||
                        IsRenameAskedAgainLeaving(localPath);
    Unlock();
    if (moving)
        return true;
    if (localPath.IsEmpty())
        return false;
    const WCHAR local = SeparatorOf(m_MonitoredPathInfo);
    if (m_pUploadActionTable && m_pUploadActionTable->HasRenameFrom(localPath, local))
        return true;
    if (!m_SyncUploadFileActQue.Lock())
        return false;
    bool queued = false;
    const UINT count = m_SyncUploadFileActQue.GetCount();
    UINT walked = 0;
    for (const CFileAction* action = m_SyncUploadFileActQue.Head(); action && walked < count && !queued;
         action = action->pNext, ++walked)
        queued = action->Action == FILE_ACTION_RENAMED_NEW_NAME && !action->OldFileName.IsEmpty() &&
                 IsAtOrBelow(localPath, action->OldFileName, local);
    m_SyncUploadFileActQue.Unlock();
    return queued;
}

void CTelvaSession::AwaitMonitorHandOver() {
    const ULONGLONG start = GetTickCount64();
    int quietLooks = 0;
    while (!m_bExit && GetTickCount64() - start < kHandOverWaitMs) {
        Lock();
        const bool held = m_pHeldAction != nullptr;
        Unlock();
        // Not waited for: the monitor's thread, stopped under that lock, may itself wait for
        // this job. A monitor being made or destroyed counts as holding reports.
        bool queued = true;
        if (std::unique_lock<std::mutex> swap(m_DirMonitorSwap, std::try_to_lock); swap.owns_lock()) {
            CDirMonitor* monitor = m_bMonitorRunning ? m_pDirMonitor : nullptr;
            queued = monitor && (monitor->GetBufferCount() > 0 || monitor->m_FileActionQueue.GetCount() > 0);
        }
        const bool pending = held || m_bInStartAction || m_bInInsertAction || queued;
        quietLooks = pending ? 0 : quietLooks + 1;
        if (quietLooks >= 2 && GetTickCount64() - start >= kHandOverSettleMs)
            return;
        Sleep(kHandOverPollMs);
    }
}

bool CTelvaSession::MakeFolderGoneUntold(CBackJob* pJob, DWORD dwStatus, const CString& source,
                                         LPCWSTR lpszViewPath, LONG* pbCancel) {
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    if (dwStatus != ERROR_PATH_NOT_FOUND || !(low & NORB_SYNC_DOWNLOAD) || !(low & NORB_JOB_TO_LOCAL) ||
        !(pJob->m_ullFlags & NORB_JOB_VIEW) || !lpszViewPath || !lpszViewPath[0] || source.IsEmpty() ||
        m_strLocalRootPath.IsEmpty() || m_bExit)
        return false;
    const CString dest = pJob->GetCurrentPath(2);
    const CString root = WithoutTrailing(m_strLocalRootPath, L'\\');
    if (!IsAtOrBelow(dest, root, L'\\') || dest.CompareNoCase(root) == 0)
        return false;
    // The missing folders above the file, the nearest first, up to a folder that is there;
    // the same number of levels up names the topmost of them in the view and on the NAS. The
    // local folder itself gone (moved away, its drive taken out) has nothing made in its
    // place: the file goes again once it is back.
    std::vector<CString> missing;
    bool above = false;
    for (CString folder = ParentOf(dest, L'\\'); IsAtOrBelow(folder, root, L'\\');
         folder = ParentOf(folder, L'\\')) {
        const DWORD attributes = GetFileAttributesW(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            above = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            break;
        }
        if (folder.CompareNoCase(root) == 0)
            break;
        missing.push_back(folder);
    }
    if (missing.empty() || !above)
        return false;
    const WCHAR viewSeparator = SeparatorOf(m_ViewPathInfo);
    CString view(lpszViewPath), nas = source;
    for (size_t i = 0; i < missing.size(); ++i) {
        view = ParentOf(view, viewSeparator);
        nas = ParentOf(nas, L'/');
    }
    const CString& top = missing.back();
    BOOL viewed = FALSE;
    if (view.IsEmpty() || nas.IsEmpty() ||
        NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, view, TRUE, FALSE, L"", pbCancel, &viewed) != 0 ||
        !viewed)
        return false;
    AwaitMonitorHandOver();
    Lock();
    const bool noted = IsMovingOutOf(top);
    Unlock();
    if (noted || IsLocalMoveTakingAway(nas, top)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::FileCompleteAction(%s) folder moved away here, left to its move(%s)",
                  GetSessionName(), top);
        return false;
    }
    BOOL there = FALSE;
    if (NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, source, FALSE, TRUE,
                          m_strSlaveID, pbCancel, &there) != 0 ||
        !there)
        return false;
    // One level at a time, each only below a folder that is there: the wait above gives the
    // user time to move the local folder itself (or a folder above the missing ones) away, and
    // made with the folders above it, the pair's own local folder stood again, empty, where
    // the user's was to come back.
    for (size_t i = missing.size(); i-- > 0;)
        if (m_bExit || (!CreateDirectoryW(missing[i], nullptr) && GetLastError() != ERROR_ALREADY_EXISTS))
            return false;
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaSession::FileCompleteAction(%s) folder gone here with no move told of, made again(%s)(%s)",
        GetSessionName(), top, source);
    return true;
}

bool CTelvaSession::WaitForNasMoveTakingAway(const CFileAction* pAction, const CActionContext* context,
                                             const CString& nasPath, const CString& localPath) {
    if (nasPath.IsEmpty() && localPath.IsEmpty())
        return false;
    const bool told = WaitForMoves([&] { return IsNasMoveTakingAway(nasPath, localPath); },
                                   [&] { return m_bExit || CheckStopAction(0); },
                                   [&] {
                                       TELVA_LOG(TELVA_LOG_INFO,
                                                 L"CTelvaSession::MonitorDelPath(%s) waits for a move away "
                                                 L"from(%s)(%s)",
                                                 GetSessionName(), nasPath, localPath);
                                       LendPlace(context ? context->SyncType : 0,
                                                 pAction ? pAction->IsProcessFolderFirst : FALSE);
                                   });
    if (told)
        TakePlaceBack(context ? context->SyncType : 0, pAction ? pAction->IsProcessFolderFirst : FALSE);
    return told;
}

void CTelvaSession::NoteRemovalFoundGone(const CString& localPath) {
    if (localPath.IsEmpty())
        return;
    if (std::none_of(m_RemovalsFoundGone.begin(), m_RemovalsFoundGone.end(),
                     [&](const CString& p) { return p.CompareNoCase(localPath) == 0; })) {
        if (m_RemovalsFoundGone.size() >= kRemovalsFoundGoneKept)
            m_RemovalsFoundGone.erase(m_RemovalsFoundGone.begin());
        m_RemovalsFoundGone.push_back(localPath);
    }
}

void CTelvaSession::RescanIfRemovedMeanwhile(const CString& localPath) {
    if (localPath.IsEmpty())
        return;
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    Lock();
    const size_t before = m_RemovalsFoundGone.size();
    std::erase_if(m_RemovalsFoundGone,
                  [&](const CString& p) { return IsAtOrBelow(localPath, p, separator); });
    const bool removed = m_RemovalsFoundGone.size() != before;
    Unlock();
    // Put where the NAS removed it before the move got here: the scan finds it gone on the NAS
    // since its record, and the removal is carried.
    if (removed) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::RescanIfRemovedMeanwhile(%s) scan again(%s)",
                  GetSessionName(), localPath);
        AddRescan(localPath, FALSE, m_MonitoredPathInfo.hConnection);
    }
}

void CTelvaSession::RescanRenamedIfChanged(const CString& localPath, const CString& viewPath) {
    WIN32_FILE_ATTRIBUTE_DATA here{};
    if (localPath.IsEmpty() || !GetFileAttributesExW(localPath, GetFileExInfoStandard, &here) ||
        (here.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return; // gone or replaced since: its own report carries that
    CString entry = viewPath;
    if (!entry.IsEmpty() && !EndsWithNoCase(entry, L".file"))
        entry += L".file";
    auto record = std::make_unique<NorbViewFileInfo>();
    const bool read = !entry.IsEmpty() &&
                      NorbGetViewFileInfoByPath(m_ViewPathInfo.hConnection, 2, entry,
                                                NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, record.get());
    const LONGLONG size = (static_cast<LONGLONG>(here.nFileSizeHigh) << 32) | here.nFileSizeLow;
    // Only the very size and time of the record tell the file unchanged; the scan decides
    // anything else.
    if (read && record->llFileSize == size &&
        record->ftLastWriteTime.dwLowDateTime == here.ftLastWriteTime.dwLowDateTime &&
        record->ftLastWriteTime.dwHighDateTime == here.ftLastWriteTime.dwHighDateTime)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::RescanRenamedIfChanged(%s) scan again(%s)(%d)", GetSessionName(),
              localPath, read ? 1 : 0);
    AddRescan(localPath, FALSE, m_MonitoredPathInfo.hConnection);
}

int CTelvaSession::OnDirEnter(CBackJob* pJob, UINT nCode, LPCWSTR lpszSrcPath, LPWSTR lpszViewPath,
                              LPCWSTR lpszDestPath, int32_t* pnSkipChildren, int32_t* pbRelated, bool quiet,
                              int nActionArg, int nDirEnterArg, int32_t* pnSpaceSavingMode, LONG* pbCancel) {
    if (pnSkipChildren)
        *pnSkipChildren = 0;
    if (pbRelated)
        *pbRelated = 0;
    if (!lpszSrcPath)
        return NORB_PROGRESS_CONTINUE;
    // The engine's source path is its own; the filters may rewrite a copy of it.
    WCHAR source[SYNC_PATH_INFO_PATH_CHARS] = {};
    wcsncpy(source, lpszSrcPath, SYNC_PATH_INFO_PATH_CHARS - 1);
    const int result = BackupJobDirEnterAction(pJob, this, source, lpszViewPath, nullptr, nullptr, nullptr,
                                               nActionArg, nDirEnterArg, pnSpaceSavingMode, pbCancel);
    if (result != NORB_PROGRESS_CONTINUE)
        return result;
    if (!quiet && nCode == NORB_REMOVE_DIR_ENTER && HoldBackFolderRemoval(CString(lpszSrcPath)))
        return NORB_PROGRESS_IN_PROCESS;
    // A removal here asked again is looked at once more right before it runs: the folder may
    // be on the NAS again since the look that queued it.
    if (nCode == NORB_REMOVE_DIR_ENTER && lpszDestPath && BeginsWith(CString(lpszDestPath), m_strLocalRootPath) &&
        !BeginsWith(CString(lpszSrcPath), m_strLocalRootPath) &&
        FolderBackBeforeItsRemovalAskedAgain(CString(lpszSrcPath)))
        return NORB_PROGRESS_IN_PROCESS;
    // The pair's own removal of a folder here, a quiet job's too: the change monitor's reports
    // of it are the job's.
    if (nCode == NORB_REMOVE_DIR_ENTER) {
        const CString dest(lpszDestPath ? lpszDestPath : L"");
        if (BeginsWith(dest, m_strLocalRootPath))
            AddFolderRemovalPath(pJob, dest);
    }
    if (quiet)
        return result;
    if (nCode == NORB_COPY_DIR_ENTER) {
        Lock();
        const bool waits = WaitsForMoveIntoLocal(pJob, CString(lpszSrcPath), lpszDestPath);
        Unlock();
        if (waits)
            return NORB_PROGRESS_IN_PROCESS;
    }
    if (nCode == NORB_RENAME_DIR_ENTER) {
        NoteMoveIntoLocal(pJob, lpszDestPath);
        // The pair's own move of a folder here, which the change monitor then reports as a
        // rename: taken for the user's, it went back up to the NAS.
        const CString dest(lpszDestPath ? lpszDestPath : L"");
        if (BeginsWith(dest, m_strLocalRootPath))
            AddFolderMovePaths(pJob, dest, CString(pJob->ReportDest()->szAuxPath));
    }

    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    const CString view(lpszViewPath ? lpszViewPath : L"");
    if ((nCode == NORB_REMOVE_DIR_ENTER || nCode == NORB_RENAME_DIR_ENTER || nCode == 69) && (low & 0x1) &&
        !view.IsEmpty() &&
        UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, TRUE))
        UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, TRUE);

    // A scanned folder that holds a case conflict or a path waiting for post-processing is
    // told to the engine, which then compares it with more care.
    if (pbRelated && pJob->GetJobValue() == 0 && nCode == NORB_SCAN_DIR_ENTER) {
        const CString forms[] = {NasFormOf(CString(lpszSrcPath ? lpszSrcPath : L""), pJob->ReportSrc()),
                                 NasFormOf(CString(lpszDestPath ? lpszDestPath : L""), pJob->ReportDest())};
        Lock();
        for (const CString& form : forms) {
            if (form.IsEmpty())
                continue;
            if ((!m_CaseConflictPathList.empty() &&
                 TelvaUtils::IsPathRelatedToList(form, &m_CaseConflictPathList, FALSE, FALSE, FALSE, TRUE)) ||
                (!m_PostProcessPaths.empty() &&
                 TelvaUtils::IsPathRelatedToList(form, &m_PostProcessPaths, FALSE, FALSE, FALSE, TRUE)))
                *pbRelated = 1;
        }
        Unlock();
    }
    return result;
}

int CTelvaSession::OnDirDone(CBackJob* pJob, DWORD dwStatus, int nKind, LPCWSTR lpszSrcPath,
                             LPCWSTR lpszViewPath, LPCWSTR lpszDestPath, bool quiet) {
    // A folder a job made here, empty or not, is made again where the pair removed one, as a
    // file it brings here is: what its report would tell, should the monitor lose it.
    if (dwStatus == 0 && lpszDestPath && !m_strLocalRootPath.IsEmpty() &&
        BeginsWith(CString(lpszDestPath), m_strLocalRootPath))
        NoteLocalPathMadeByJob(CString(lpszDestPath));
    if (quiet || !(pJob->m_ullFlags & NORB_JOB_VIEW))
        return NORB_PROGRESS_CONTINUE;
    const CString source(lpszSrcPath ? lpszSrcPath : L"");
    const CString view(lpszViewPath ? lpszViewPath : L"");
    if (IsSettled(dwStatus) || nKind == 1) {
        if (!view.IsEmpty()) {
            UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, TRUE);
            UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, TRUE);
        }
        RefreshLocalOverlay(LocalSideOf(pJob, source, CString(lpszDestPath ? lpszDestPath : L"")), 0,
                            nullptr);
    }
    // The engine tells every folder of a copy pass with kind 1, so a folder it could not make
    // or list for want of an answer (a new folder carried whole, the NAS answering 500 to its
    // look) had its marks cleared and nothing more: no change of its own was left to tell of
    // it, and the folder with all it held stayed on one side. It is looked at again.
    if (dwStatus == kStatusRescan)
        RescanUnansweredFolder(source);
    else if (dwStatus == 0)
        m_unFolderLooksFailed = 0;
    return NORB_PROGRESS_CONTINUE;
}

CString CTelvaSession::LocalSideOf(CBackJob* pJob, const CString& source, const CString& dest) {
    return SameTree(pJob->ReportDest(), m_MonitoredPathInfo) ? dest : source;
}

int CTelvaSession::CompareScannedEntry(CBackJob* pJob, DWORD dwStatus, int nKind, BOOL bIsDir,
                                       const NorbProgressInfo* pProgress, int nEntryArg, LONG* pbCancel,
                                       int32_t* pnSpaceSavingMode, BOOL bEntriesWalked) {
    const ULONGLONG flags = pJob->ReportFlags();
    return ScanCompleteAction(pJob, this, dwStatus, static_cast<DWORD>(nKind), bIsDir, pProgress, nEntryArg,
                              pJob->ReportSrc(), (flags & NORB_JOB_VIEW) ? pJob->ViewBlock() : nullptr,
                              pJob->ReportDest(), pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr,
                              pJob->HasPathInfo5() ? pJob->GetPathInfo5() : nullptr, pbCancel,
                              pnSpaceSavingMode, bEntriesWalked);
}

int CTelvaSession::OnDirScanComplete(CBackJob* pJob, DWORD dwStatus, int nKind, LPCWSTR lpszSrcPath,
                                     LPCWSTR lpszViewPath, LPCWSTR lpszSrcCachePath, int nEntryArg,
                                     LONG* pbCancel, bool quiet, const NorbProgressInfo* pProgress,
                                     int32_t* pnSpaceSavingMode) {
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const CString source(lpszSrcPath ? lpszSrcPath : L"");
    const CString sourceCache(lpszSrcCachePath ? lpszSrcCachePath : L"");

    // The folder's ".telva\.built" marker says its listing was mirrored whole.
    const auto builtPresent = [&](const SyncPathInfo* tree, const CString& folder) {
        const WCHAR sep = SeparatorOf(*tree);
        const CString marker = JoinPath(JoinPath(folder, sep, L".telva"), sep, L".built");
        BOOL present = FALSE;
        return NorbIsPathPresent(tree->hConnection, 1, marker, FALSE, TRUE, m_strSlaveID, pbCancel,
                                 &present) == 0 &&
               present;
    };
    // A cache build (one folder level a job) lists the folder it starts from and compares its
    // entries; a folder at its depth limit, or one a cache check finds not mirrored whole,
    // gets a build of its own, which does the same. Either way a folder the destination
    // lacks is only to be made: copied whole as well, each of its files would come twice.
    //
    // A cache check meets every folder of the mirror, also one both sides hold: the changes
    // the NAS logged in a folder not mirrored whole were not written into it (they wait for
    // its build), so such a folder gets its build whatever the check found of the folder
    // itself; else what the NAS changed there while the program was down never came down.
    const bool buildJob = (low & NORB_BUILD_FULL_CACHE) && pJob->HasPathInfo4() && !sourceCache.IsEmpty();
    CString ownBuild;
    if (nKind != 1 && buildJob && nEntryArg != 0) {
        if (dwStatus == kStatusStaleCache || !builtPresent(pJob->GetPathInfo4(), sourceCache))
            ownBuild = source;
    } else if ((low & NORB_FIX_CACHE) && nEntryArg == 0 && !source.IsEmpty() && !(low & 0x100)) {
        const SyncPathInfo* tree = pJob->ReportSrc();
        if (!builtPresent(tree, source))
            ownBuild = TranslateBackDir(source, static_cast<int>(wcslen(tree->szConnectPath)),
                                        CString(m_DestPathInfo.szConnectPath), m_DestPathInfo.hConnection, 0);
    }
    const BOOL entriesWalked = (buildJob && nEntryArg == 0) || !ownBuild.IsEmpty();

    // A folder beyond the NAS's listing limit (status 50) is settled with the pair's share
    // state.
    const int result = CompareScannedEntry(pJob, dwStatus, nKind, TRUE, pProgress, nEntryArg, pbCancel,
                                           pnSpaceSavingMode, entriesWalked);

    if (!quiet && m_bUpdateView && (pJob->m_ullFlags & NORB_JOB_VIEW) && lpszViewPath && lpszViewPath[0] &&
        nEntryArg == 0 && !m_bUseSpaceSaving && m_nSpaceSavingSetting == 0)
        RefreshLocalOverlay(source, 0, nullptr);

    // The folder's own build runs as every build from the NAS does, towards the local
    // folder: the downloads it finds then go with their source cache, which answers what
    // each item is without a request to the NAS.
    if (!ownBuild.IsEmpty())
        AddBuildCacheAction(ownBuild, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, NORB_BUILD_FULL_CACHE,
                            &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                            nullptr, (low & 0x2000000) ? TRUE : FALSE);
    PaceScan(50);
    return result;
}

int CTelvaSession::OnFileScanComplete(CBackJob* pJob, DWORD dwStatus, int nKind, int nEntryArg,
                                      LONG* pbCancel, bool quiet, const NorbProgressInfo* pProgress,
                                      int32_t* pnSpaceSavingMode) {
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const DWORD high = static_cast<DWORD>(flags >> 32);
    if (dwStatus == kStatusAbortNetwork || dwStatus == ERROR_BAD_NETPATH || dwStatus == kStatusEngineGone ||
        (!(high & kHighRunsWhileStopping) && CheckStopAction(FALSE))) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::BackupProgressCallback(NORB_PROGRESS_ABORT)(%s)(dwStatus=%d)",
                  GetSessionName(), static_cast<int>(dwStatus));
        if (!quiet) {
            // The scan is done again from its start once the NAS can be reached.
            SyncPathInfo* src = pJob->ReportSrc();
            AddScanAction(CString(src->szPath), (low & NORB_JOB_FILE) ? FALSE : TRUE, TRUE, TRUE, FALSE,
                          (low & NORB_JOB_TO_LOCAL) ? TRUE : FALSE, 0, src, pJob->ViewBlock(),
                          pJob->ReportDest(), pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr,
                          pJob->HasPathInfo5() ? pJob->GetPathInfo5() : nullptr, FALSE, FALSE, FALSE, FALSE,
                          FALSE, FALSE, 0);
        }
        return NORB_PROGRESS_ABORT;
    }
    const int result =
        CompareScannedEntry(pJob, dwStatus, nKind, FALSE, pProgress, nEntryArg, pbCancel, pnSpaceSavingMode);
    PaceScan(200);
    return result;
}

int CTelvaSession::OnDirComplete(CBackJob* pJob, UINT nCode, DWORD dwStatus, int nKind, int nDirection,
                                 LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath, LPCWSTR lpszDestPath,
                                 LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath, int nRemovedCount,
                                 int nActionArg, LONG* pbCancel, bool quiet) {
    if (nCode == NORB_RENAME_DIR_COMPLETE)
        ReleaseFolderMovePaths(pJob, dwStatus == 0);
    if (nCode == NORB_REMOVE_DIR_COMPLETE) {
        ReleaseFolderRemovalPath(pJob, dwStatus == 0);
        // Done or failed, the uploads held for it go: refused by the folder still there, they
        // are met as any upload into it is.
        if (lpszDestPath)
            EndFolderRemovalAwaited(CString(lpszDestPath));
        if (dwStatus == 0 && lpszSrcPath) {
            const CString source(lpszSrcPath);
            Lock();
            m_RemovalFailures.erase(source);
            if (lpszDestPath)
                DropRemovalsUnansweredAt(CString(lpszDestPath), true);
            std::erase_if(m_FolderRemovalsAskedLater,
                          [&](const RemovalAskedLater& r) { return r.source.CompareNoCase(source) == 0; });
            Unlock();
            if (lpszDestPath)
                QueueUploadsAfterRemoval(CString(lpszDestPath), true);
            // The folder removed from the NAS stands here named otherwise in case alone (Box
            // went, BOX was made): while the NAS held both, the one made here could not be
            // mirrored and lost its records to the clash. With the NAS holding it alone, both
            // sides of it are looked at again, and it is recorded as it is.
            CString onDisk;
            if (BeginsWith(source, m_strLocalRootPath) && OwnNameSpeltOtherwise(source, onDisk))
                ScanBothSides(onDisk, TRUE);
        }
    }
    if (quiet || !(pJob->m_ullFlags & NORB_JOB_VIEW))
        return NORB_PROGRESS_CONTINUE;
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const CString source(lpszSrcPath ? lpszSrcPath : L"");
    const CString view(lpszViewPath ? lpszViewPath : L"");
    const CString dest(lpszDestPath ? lpszDestPath : L"");
    SyncPathInfo* src = pJob->ReportSrc();
    SyncPathInfo* viewTree = pJob->ViewBlock();

    if ((IsSettled(dwStatus) || nKind == 1) && !view.IsEmpty()) {
        // A move's removal reports the folder's old place.
        const CString root =
            WithOwnSeparator(CString(nCode == 73 && src->szAuxPath[0] ? src->szAuxPath : src->szPath));
        const CString folder = WithOwnSeparator(source);
        if (!root.IsEmpty() && PrefixNoCase(folder, root)) {
            UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, TRUE);
            UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, TRUE);
            if (folder.CompareNoCase(root) == 0)
                RefreshLocalOverlay(LocalSideOf(pJob, source, dest), 0, nullptr);
        }
        if (nCode == NORB_RENAME_DIR_COMPLETE) {
            DropRenamedViewMarks(pJob, TRUE);
            // Only a rename that was made ends its failures in a row: one the NAS refused
            // (1383) is followed up as done and then asked again, and counted from 1 each
            // time it asked again at once, round after round.
            if (dwStatus == 0)
                EndCaseOnlyRenameFailures(pJob, dwStatus);
        }
    }
    if (nCode == NORB_RENAME_DIR_COMPLETE && dwStatus != 0)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::OnDirComplete(%s) folder rename failed(%s)(%s)(%s)(%d)",
                  GetSessionName(), CString(src->szAuxPath), source, dest, static_cast<int>(dwStatus));
    // No answer came: the ask whether the move is done was refused (-1), or the request timed
    // out or its connection dropped before an answer (1460), the NAS having made the move or
    // not. A request that ran out of its whole time the request layer tells as the NAS out of
    // reach (53, or 1231 with no network here): the NAS may have taken it in all the same, or
    // take it in later, as a NAS that is slow to answer does.
    const bool unanswered = dwStatus == static_cast<DWORD>(-1) || dwStatus == ERROR_TIMEOUT ||
                            dwStatus == ERROR_BAD_NETPATH || dwStatus == kStatusAbortNetwork;
    if (nCode == NORB_RENAME_DIR_COMPLETE && !unanswered)
        EndFolderRenameUnanswered(source);
    if (nCode == NORB_RENAME_DIR_COMPLETE && dwStatus == 0 && src->szAuxPath[0] &&
        BeginsWith(source, m_strLocalRootPath) && !BeginsWith(dest, m_strLocalRootPath))
        SettleRecordsOfMovesOutOf(source, CString(src->szAuxPath));
    // A NAS folder's case-only rename that was not made here: no report of it will come, and
    // left noted, it would take the user's own rename of the folder to that spelling for the
    // pair's, and send up nothing the NAS's folder lacks.
    if (nCode == NORB_RENAME_DIR_COMPLETE && dwStatus != 0 && BeginsWith(dest, m_strLocalRootPath)) {
        Lock();
        const auto noted = std::find(m_CaseFolderRenamesCarriedHere.begin(),
                                     m_CaseFolderRenamesCarriedHere.end(), WithoutTrailing(dest, L'\\'));
        if (noted != m_CaseFolderRenamesCarriedHere.end())
            m_CaseFolderRenamesCarriedHere.erase(noted);
        Unlock();
    }
    // A folder rename toward the NAS whose job a pause cancelled: the NAS may have made the
    // move while the records stayed at the old place (a cancelled job moves none of them, and
    // tells of the move all the same), and the pause's flush drops any follow-up. The rename
    // is kept for the pair's next run and then looks on the NAS first; the NAS's log of the
    // move meanwhile came back here as a NAS rename of an item this side had not renamed.
    if (nCode == NORB_RENAME_DIR_COMPLETE && !m_bSyncStatus && !m_bExit && src->szAuxPath[0] &&
        BeginsWith(source, m_strLocalRootPath) && !BeginsWith(dest, m_strLocalRootPath)) {
        NoteRenameCutShort(source, CString(src->szAuxPath), TRUE, true);
        return NORB_PROGRESS_CONTINUE;
    }
    // A folder the NAS renamed, renamed here by this job: what changed in it here meanwhile was
    // changed under its old name, which the NAS no longer has, and is looked at under the new.
    // The folder on the NAS is looked at too: what the NAS holds in it that never came down (a
    // file made or rewritten there before the rename, whose entry or download found it gone
    // from the old name) the local folder alone does not tell of: a new file is in no record
    // here, and a local scan leaves a file only the NAS changed to the NAS's log, whose entry
    // was spent under the old name.
    if (nCode == NORB_RENAME_DIR_COMPLETE && dwStatus == 0 && BeginsWith(dest, m_strLocalRootPath)) {
        RescanFromItsSide(dest, TRUE, nRemovedCount == 0 && m_bUseSpaceSaving ? 64 : 0);
        if (!m_bUseSpaceSaving)
            RescanFromItsSide(source, TRUE, 0);
    }
    // A folder the user renamed, renamed on the NAS by this job: what the user changed in it
    // right before the rename was reported under the old name, which no longer is here (the
    // report of an edit finds no file there and is dropped); the folder is looked at under
    // its new name.
    // A folder at the old place here again is looked at as well: the rename took the records
    // of that place along. A rename kept over a pause that the user undid there and then made
    // a folder where it had gone (the rename carried all the same) left the folder here in
    // step with no record and nothing on the NAS.
    if (nCode == NORB_RENAME_DIR_COMPLETE && dwStatus == 0 && BeginsWith(source, m_strLocalRootPath) &&
        !BeginsWith(dest, m_strLocalRootPath)) {
        RescanFromItsSide(source, TRUE, 0);
        const CString old(src->szAuxPath);
        const DWORD there = old.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(old);
        if (BeginsWith(old, m_strLocalRootPath) && there != INVALID_FILE_ATTRIBUTES &&
            (there & FILE_ATTRIBUTE_DIRECTORY))
            RescanFromItsSide(old, TRUE, 0);
    }
    // A folder the NAS moved whose new place here was taken meanwhile (the user made a folder
    // there, or a download into it went first): the local tree renames onto nothing, and the
    // folder stays under its old name, which the NAS no longer has. The old place is looked at
    // too: what it holds goes from it as the NAS removed it (held to its records; what changed
    // here since goes up), and the follow-up below brings the NAS's folder down at the new one.
    if (nCode == NORB_RENAME_DIR_COMPLETE &&
        (dwStatus == ERROR_FILE_EXISTS || dwStatus == ERROR_ALREADY_EXISTS) &&
        BeginsWith(dest, m_strLocalRootPath)) {
        const CString old(pJob->ReportDest()->szAuxPath);
        if (BeginsWith(old, m_strLocalRootPath))
            RescanFromItsSide(old, TRUE, 0);
    }
    // A folder the NAS renamed that is no longer here under its old name (it went meanwhile:
    // a look at it found it gone from the NAS's side while the NAS had already renamed it once
    // more): the rename finds nothing to move. The NAS's folder at its new place comes down
    // whole, as the folder of a rename with nothing here does; else it stayed on the NAS alone.
    if (nCode == NORB_RENAME_DIR_COMPLETE && IsNotFound(static_cast<int>(dwStatus)) &&
        BeginsWith(dest, m_strLocalRootPath) && !BeginsWith(source, m_strLocalRootPath))
        FetchFolderOfFailedRename(pJob, source, dest, pbCancel);
    if (nCode == NORB_RENAME_DIR_COMPLETE && IsNotFound(static_cast<int>(dwStatus)) &&
        BeginsWith(source, m_strLocalRootPath) && !BeginsWith(dest, m_strLocalRootPath))
        JoinFolderOfFailedRename(source, dest, pbCancel);
    if (dwStatus == ERROR_FILE_NOT_FOUND || dwStatus == ERROR_PATH_NOT_FOUND ||
        (dwStatus == 0 && nRemovedCount == 0))
        return NORB_PROGRESS_CONTINUE;

    const auto presentInView = [&](const CString& path) {
        BOOL present = FALSE;
        return !path.IsEmpty() &&
               NorbIsPathPresent(viewTree->hConnection, 2, path, TRUE, TRUE, L"", pbCancel, &present) == 0 &&
               present;
    };
    // A folder the NAS removed that could not be emptied here (another program holds a file in
    // it open): followed up at once, its scans found the folder still to remove and met the
    // held file again a few milliseconds later, thousands of NAS requests a second for as long
    // as the file stayed held. Its removal is asked again on the growing wait of its failures
    // in a row, as a file's removal is. So is one that keeps a file the user made in it: its
    // items go one by one, and the held file's own refusal (sharing violation) comes back; set
    // aside as a folder that cannot be changed, the rest of the NAS's removal was never made.
    if (nCode == NORB_REMOVE_DIR_COMPLETE &&
        (dwStatus == ERROR_DIR_NOT_EMPTY || dwStatus == ERROR_SHARING_VIOLATION) &&
        BeginsWith(dest, m_strLocalRootPath) && RetryFolderRemovalHere(source))
        return NORB_PROGRESS_CONTINUE;
    if (dwStatus == ERROR_ACCESS_DENIED || dwStatus == ERROR_SHARING_VIOLATION) {
        // The folder cannot be changed: recorded once, then marked as an error the user sees
        // and the scans leave alone.
        const CString ignored = TranslateBackDir(view, static_cast<int>(wcslen(viewTree->szConnectPath)),
                                                 m_strErrorIgnoreMarkerPath, viewTree->hConnection, 0);
        BOOL present = TRUE;
        if (!ignored.IsEmpty() &&
            NorbIsPathPresent(viewTree->hConnection, 2, ignored, TRUE, TRUE, L"", pbCancel, &present) == 0 &&
            !present)
            RecordDirResult(pJob, dwStatus, nKind, nDirection, nActionArg, pbCancel);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->dwErrorCode = dwStatus;
        info->dwErrorOrigin = (low & 0x400) || (nCode == NORB_REMOVE_DIR_COMPLETE && (low & 0x200)) ? 2 : 1;
        UpdateView(&m_ViewPathInfo, view, m_strErrorIgnoreMarkerPath, FILE_ACTION_ADDED, TRUE, FALSE,
                   info.get(), NORB_VIEW_ERROR_CODE | NORB_VIEW_ERROR_ORIGIN);
        return NORB_PROGRESS_CONTINUE;
    }

    if (nCode == NORB_RENAME_DIR_COMPLETE && dwStatus != 0 && RetryCaseOnlyRename(pJob, pbCancel))
        return NORB_PROGRESS_CONTINUE;
    // A folder rename toward the NAS that got no answer may have been made there: the rename
    // is asked again, which looks first. The scans that follow other failures would meet the
    // NAS's folder at the new place with no records there, and bring back what the user
    // removed from it meanwhile; or, the move not made, send the folder up whole at its new
    // place and leave its old place on the NAS, which no scan looks at.
    if (nCode == NORB_RENAME_DIR_COMPLETE && unanswered && src->szAuxPath[0] &&
        BeginsWith(source, m_strLocalRootPath) && !BeginsWith(dest, m_strLocalRootPath) &&
        AskFolderRenameAgain(source, CString(src->szAuxPath), pbCancel))
        return NORB_PROGRESS_CONTINUE;
    if (nCode == NORB_RENAME_DIR_COMPLETE && dwStatus != 0 && src->szAuxPath[0])
        QueueRemovalOfOldSpelling(CString(src->szAuxPath), TRUE);
    // Anything else (or a removal that left entries behind) is followed up: the folder is
    // looked at again on both sides, or the cache mirror of it is rebuilt.
    const int srcRoot = static_cast<int>(
        wcslen(SameTree(src, m_DestPathInfo) ? m_DestPathInfo.szConnectPath : src->szConnectPath));
    if (presentInView(
            TranslateBackDir(source, srcRoot, m_strErrorIgnoreMarkerPath, viewTree->hConnection, 0)))
        return NORB_PROGRESS_CONTINUE;
    // A folder beyond the NAS's listing limit (status 50) is settled with the pair's share
    // state, which team folders bring.
    if (dwStatus == ERROR_NOT_SUPPORTED)
        CheckOrvelShareStatus(this, lpszSrcPath, lpszViewPath, lpszDestPath, lpszSrcCachePath,
                              lpszDestCachePath, src, viewTree, pJob->ReportDest(),
                              pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr,
                              pJob->HasPathInfo5() ? pJob->GetPathInfo5() : nullptr, nCode,
                              static_cast<LONGLONG>(flags), pbCancel);
    const LONGLONG scanFlag = nCode == NORB_RENAME_DIR_COMPLETE && m_bUseSpaceSaving ? 64 : 0;
    const BOOL syncFolderFirst = (low & 0x2000000) ? TRUE : FALSE;
    const bool upload = (low & NORB_SYNC_UPLOAD) != 0;
    const bool nasRemovesFolders = m_pConnection && m_pConnection->GetNASCapability4();
    const auto postProcess = [&](const CString& path) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::BackupProgressCallback(%s) PostProcess(%s) NORB_REMOVE_DIR_COMPLETE",
                  GetSessionName(), path);
        Lock();
        if (!TelvaUtils::IsPathUnderListItem(path, &m_PostProcessPaths, FALSE, FALSE, FALSE))
            m_PostProcessPaths.push_back(path);
        Unlock();
    };
    // The cache mirror of the folder is dropped (its content too when the engine left
    // entries in it) so that the next build lists the folder again.
    const auto dropCache = [&](SyncPathInfo* cache, const CString& cachePath) {
        NorbRemoveBuiltFile(cache->hConnection, cachePath, 1);
        if (nRemovedCount != 0)
            NorbDeleteFileByPath(cache->hConnection, JoinPath(cachePath, SeparatorOf(*cache), L"*"), TRUE,
                                 m_strShareFolderPath, pbCancel);
    };
    const bool cacheWork = nRemovedCount != 0 || dwStatus == kStatusStaleCache;

    const CString destCache(lpszDestCachePath ? lpszDestCachePath : L"");
    if (cacheWork && pJob->HasPathInfo5() && !destCache.IsEmpty()) {
        dropCache(pJob->GetPathInfo5(), destCache);
        if (nCode == NORB_REMOVE_DIR_COMPLETE && upload && nasRemovesFolders)
            postProcess(dest);
        else
            AddBuildCacheAction(dest, TRUE, TRUE, FALSE, TRUE, FALSE, FALSE, FALSE, NORB_BUILD_FULL_CACHE,
                                &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                                nullptr, syncFolderFirst);
    } else if (BeginsWith(dest, m_strLocalRootPath)) {
        if (nCode == NORB_REMOVE_DIR_COMPLETE && upload && nasRemovesFolders)
            postProcess(dest);
        else
            RescanFromItsSide(dest, TRUE, scanFlag);
    } else {
        RescanFromItsSide(dest, TRUE, 0);
    }

    const CString sourceCache(lpszSrcCachePath ? lpszSrcCachePath : L"");
    if (cacheWork && pJob->HasPathInfo4() && !sourceCache.IsEmpty()) {
        dropCache(pJob->GetPathInfo4(), sourceCache);
        AddBuildCacheAction(source, TRUE, TRUE, FALSE, TRUE, FALSE, FALSE, FALSE, NORB_BUILD_FULL_CACHE,
                            &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                            nullptr, syncFolderFirst);
    } else {
        RescanFromItsSide(source, TRUE, scanFlag);
    }
    return NORB_PROGRESS_CONTINUE;
}
