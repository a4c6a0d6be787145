// Pausing and resuming a pair: the choice is kept with the pair ("SyncStatus"); a pause
// holds the connect thread at its gate, stops the change monitor and flushes the scan work,
// a resume releases them, rescans the local folder for what the paused monitor dropped and
// wakes the polling and share-item threads.
#include "TelvaSession.h"

#include "SessionPathText.h"

#include "DirMonitor.h"
#include "TelvaDebugLog.h"

#include "Win32.h"

#include <algorithm>
#include <memory>

namespace {

using sessionpath::IsAtOrBelow;
using sessionpath::IsNotFound;
using sessionpath::SeparatorOf;
using sessionpath::WithoutTrailing;

constexpr DWORD kGatePollMs = 200;
// Renames kept for the pair's next run at most; more were cut short than a pause leaves, and
// the full pass that follows compares the rest.
constexpr size_t kMostCutShortRenames = 256;
// A rename asked again whose executor has not taken it in this time no longer holds up the
// NAS's log of its move (as the wait for a move under way is bounded).
constexpr ULONGLONG kCutShortLandingMs = 60000;

} // namespace

void CTelvaSession::SetSyncStatus(int status) {
    const BOOL value = status ? 1 : 0;
    if (value == m_bSyncStatus)
        return;
    BOOL keyFailed = FALSE;
    if (SetPairDword(L"SyncStatus", static_cast<DWORD>(value), &keyFailed) != ERROR_SUCCESS) {
        if (keyFailed)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateSyncStatusReg(%s) RegCreateKeyEx Failed(%d)",
                      m_strShareFolderPath, GetLastError());
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateSyncStatusReg(%s) RegSetValueEx(TELVA_FOLDERPAIR_SYNC_STATUS "
                      L"Failed(%d))",
                      m_strShareFolderPath, GetLastError());
    }
    m_bSyncStatusChanged = 1;
    m_bSyncStatus = value;

    if (!value) {
        Lock();
        if (m_hConnectThread && !m_bConnectThreadSuspended)
            m_bConnectThreadSuspended = 1;
        Unlock();
        if (m_bConnectFinished && m_pDirMonitor && !m_pDirMonitor->m_bPaused) {
            if (m_bMonitorRunning) {
                m_pDirMonitor->m_bPaused = TRUE;
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::SetSyncStatus(%s) (CheckStopAction)(PauseChangeThread)",
                          m_strNasRootPath);
            } else {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SetSyncStatus(%s) PauseChangeThread failed",
                          m_strNasRootPath);
            }
            m_pDirMonitor->ClearQueue();
        }
        // The handle is in place before the thread runs: it clears it itself at its end.
        HANDLE flusher = nullptr;
        Lock();
        if (!m_hPauseFlushThread) {
            flusher = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CTelvaSession::PauseFlushThread,
                                                              this, CREATE_SUSPENDED, nullptr));
            if (flusher)
                m_hPauseFlushThread = flusher;
            else
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::SetSyncStatus(%s) _beginthreadex(PauseFlushThread) failed(%d)",
                          m_strNasRootPath, GetLastError());
        }
        Unlock();
        if (flusher)
            ResumeThread(flusher);
        else
            FlushAllScanActions();
    } else {
        Lock();
        const BOOL held = m_bConnectThreadSuspended;
        m_bConnectThreadSuspended = 0;
        if (held && m_hConnectEvent)
            SetEvent(m_hConnectEvent);
        Unlock();
        // What changed locally during the pause was dropped by the monitor: one scan of
        // the local folder finds it, queued once the pause's flush is over. The renames cut
        // short go first, before any scan (the monitor's own asks for one as it resumes),
        // which would meet each as a new item beside a recorded one gone; a scan that would
        // meet the folder of one asked again waits for it (WaitForRenamesAskedAgainAround).
        const bool rescan = m_bConnectFinished && m_MonitoredPathInfo.szPath[0];
        if (rescan) {
            WaitForPauseFlush();
            AskCutShortRenamesAgain();
        }
        if (m_bConnectFinished && m_pDirMonitor && m_pDirMonitor->m_bPaused) {
            if (m_pDirMonitor->ResumeChangeThread() == 0)
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::SetSyncStatus(%s) (ResumeChangeThread)",
                          m_strNasRootPath);
        }
        if (rescan) {
            AddScanAction(CString(m_MonitoredPathInfo.szPath), TRUE, TRUE, FALSE, FALSE, FALSE, 0,
                          &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo, nullptr,
                          m_bUseDestCache ? &m_DestCachePathInfo : nullptr, FALSE, FALSE, TRUE, FALSE, FALSE,
                          FALSE, 0);
        }
        // The polling re-syncs the pair after a pause it saw; a shorter one must not differ.
        // The paused monitor dropped what was removed or renamed here meanwhile, which the
        // local scan does not find: the pair's own items of before the pause, still in the
        // NAS's log, came back here beside a rename, and a removal stayed undone on the NAS.
        if (m_bConnectFinished)
            m_bResyncRequest = 1;
        if (m_hPollingEvent)
            SetEvent(m_hPollingEvent);
        if (m_hCheckShareItemEvent)
            SetEvent(m_hCheckShareItemEvent);
    }
    if (!(m_bUseSpaceSaving && m_hSyncRootConnection))
        RefreshOverlayIcon(0, CString(m_MonitoredPathInfo.szPath));
    UpdateStatus(FALSE);
}

unsigned __stdcall CTelvaSession::PauseFlushThread(void* pSession) {
    auto* s = static_cast<CTelvaSession*>(pSession);
    if (!s)
        return 0;
    s->FlushAllScanActions();
    s->Lock();
    HANDLE self = s->m_hPauseFlushThread;
    s->m_hPauseFlushThread = nullptr;
    s->Unlock();
    if (self)
        CloseHandle(self);
    return 0;
}

void CTelvaSession::NoteRenameCutShort(const CString& path, const CString& oldPath, BOOL isDir,
                                       bool lookFirst) {
    if (path.IsEmpty() || oldPath.IsEmpty() || m_bExit)
        return;
    Lock();
    const auto same = std::find_if(m_RenamesCutShort.begin(), m_RenamesCutShort.end(),
                                   [&](const auto& r) { return r.path == path && r.oldPath == oldPath; });
    bool kept = true;
    if (same != m_RenamesCutShort.end()) {
        same->askedAt = 0;
        same->lookFirst = same->lookFirst || lookFirst;
    } else if (m_RenamesCutShort.size() < kMostCutShortRenames) {
        m_RenamesCutShort.push_back({path, oldPath, isDir, lookFirst, 0});
    } else {
        kept = false;
    }
    Unlock();
    TELVA_LOG(kept ? TELVA_LOG_INFO : TELVA_LOG_ERROR,
              kept ? L"CTelvaSession::SetSyncStatus(%s) rename cut short, asked again later(%s)(%s)"
                   : L"CTelvaSession::SetSyncStatus(%s) rename cut short, too many kept(%s)(%s)",
              GetSessionName(), oldPath, path);
}

void CTelvaSession::AskCutShortRenamesAgain() {
    if (m_bExit || !m_bSyncStatus)
        return;
    Lock();
    // In the order they were made, but a rename into what another renames goes first: the
    // other then waits for its move, as when they came from the change monitor. A rename onto
    // the place another leaves (a swap of two names through a third) keeps its order: put
    // first, it met the NAS's item still there.
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    std::vector<CutShortRename*> order;
    for (CutShortRename& r : m_RenamesCutShort) {
        if (r.askedAt != 0)
            continue;
        const auto before = std::find_if(order.begin(), order.end(), [&](const CutShortRename* other) {
            return IsAtOrBelow(r.path, other->oldPath, separator) &&
                   WithoutTrailing(r.path, separator)
                           .CompareNoCase(WithoutTrailing(other->oldPath, separator)) != 0;
        });
        order.insert(before, &r);
    }
    std::vector<CutShortRename> asked;
    for (CutShortRename* r : order) {
        if (r->lookFirst)
            NoteRenameAskedAgain(r->path, r->oldPath);
        r->askedAt = GetTickCount64();
        asked.push_back(*r);
    }
    Unlock();
    // One whose item is back at its old place here, and not at the new one, the user undid
    // while the pair was paused (the paused change monitor does not tell it), unless another
    // rename kept lands on that old place (a swap of names). One whose item is at neither
    // place the user moved on or removed, unless another rename kept takes its new place on
    // (a folder above it renamed as well): the scan at resume sends the item up under the
    // name the user gave it, and the NAS's item, left at its old place, is compared from the
    // NAS's side. Either is queued all the same, for the look on the NAS first of a folder
    // rename whose job the pause cancelled, and then goes no further (MonitorRenamePath).
    // Whether the item is here: 1 it is, 0 it is not, -1 no answer.
    const auto present = [&](const CString& path, BOOL isDir) {
        BOOL there = FALSE;
        if (NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, path, isDir,
                              TRUE, CString(), &m_bExit, &there) != 0)
            return -1;
        return there ? 1 : 0;
    };
    const auto same = [](const CutShortRename& a, const CutShortRename& b) {
        return a.path == b.path && a.oldPath == b.oldPath;
    };
    std::vector<CutShortRename> undone;
    for (const CutShortRename& r : asked) {
        const bool landedOn = std::any_of(asked.begin(), asked.end(), [&](const CutShortRename& other) {
            return !same(other, r) && WithoutTrailing(other.path, separator)
                                              .CompareNoCase(WithoutTrailing(r.oldPath, separator)) == 0;
        });
        const bool movedOnAbove = std::any_of(asked.begin(), asked.end(), [&](const CutShortRename& other) {
            return !same(other, r) && IsAtOrBelow(r.path, other.oldPath, separator);
        });
        if (landedOn || present(r.path, r.isDir) != 0)
            continue;
        const int atOld = present(r.oldPath, r.isDir);
        if (atOld == 1 || (atOld == 0 && !movedOnAbove))
            undone.push_back(r);
    }
    Lock();
    for (CutShortRename& kept : m_RenamesCutShort)
        if (kept.askedAt != 0 &&
            std::any_of(asked.begin(), asked.end(), [&](const CutShortRename& r) { return same(r, kept); }))
            kept.undone = std::any_of(undone.begin(), undone.end(),
                                      [&](const CutShortRename& r) { return same(r, kept); });
    Unlock();
    SyncPathInfo* cache = m_bUseDestCache ? &m_DestCachePathInfo : nullptr;
    for (const CutShortRename& r : asked) {
        const int queued =
            AddSyncAction(r.path, r.oldPath, CString(), CString(), r.isDir, FALSE,
                          FILE_ACTION_RENAMED_NEW_NAME, 1, &m_MonitoredPathInfo, &m_ViewPathInfo,
                          &m_DestPathInfo, nullptr, cache, FALSE, FALSE, -1, CString(), 0);
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::SetSyncStatus(%s) rename cut short, asked again(%s)(%s)(%d)",
                  GetSessionName(), r.oldPath, r.path, queued);
        // One the queue took already (the same rename) is carried by that one.
        if (queued == 0 && !CheckStopAction(0))
            TakeCutShortRename(r.path, r.oldPath);
    }
}

bool CTelvaSession::TakeCutShortRename(const CString& path, const CString& oldPath) {
    bool undone = false;
    Lock();
    std::erase_if(m_RenamesCutShort, [&](const CutShortRename& r) {
        const bool taken =
            r.askedAt != 0 && r.path.CompareNoCase(path) == 0 && r.oldPath.CompareNoCase(oldPath) == 0;
        undone = undone || (taken && r.undone);
        return taken;
    });
    Unlock();
    return undone;
}

bool CTelvaSession::IsCutShortRenameLanding(const CString& nasPath) {
    const ULONGLONG now = GetTickCount64();
    return std::any_of(m_RenamesCutShort.begin(), m_RenamesCutShort.end(), [&](const CutShortRename& r) {
        if (r.askedAt == 0 || now - r.askedAt >= kCutShortLandingMs)
            return false;
        const CString there = TranslateBetween(r.path, m_MonitoredPathInfo, m_DestPathInfo);
        return !there.IsEmpty() && IsAtOrBelow(nasPath, there, L'/');
    });
}

void CTelvaSession::KeepCutShortRenamesForLater() {
    // One queued again long ago that its executor never took went some other way; asked
    // again later still, it could undo what the user did with the item since.
    const ULONGLONG now = GetTickCount64();
    Lock();
    std::erase_if(m_RenamesCutShort, [now](const CutShortRename& r) {
        return r.askedAt != 0 && now - r.askedAt >= kCutShortLandingMs;
    });
    for (CutShortRename& r : m_RenamesCutShort)
        r.askedAt = 0;
    Unlock();
}

void CTelvaSession::WaitForPauseFlush() {
    for (;;) {
        Lock();
        const bool flushing = m_hPauseFlushThread != nullptr;
        Unlock();
        if (!flushing)
            return;
        Sleep(10);
    }
}

BOOL CTelvaSession::WaitAtConnectGate() {
    while (m_bConnectThreadSuspended && !m_bStopConnectThread) {
        if (m_hConnectEvent)
            WaitForSingleObject(m_hConnectEvent, kGatePollMs);
        else
            Sleep(kGatePollMs);
    }
    return !m_bStopConnectThread;
}

// ---------------------------------------------------------------------------------------
// A team folder joined or left, a path restored from the NAS recycle bin

namespace {

constexpr DWORD kNasInfoFields = 0x1FF;
constexpr int kNasReadTries = 3;
constexpr DWORD kNasReadRetryMs = 200;
constexpr int kShareJoined = 1;
constexpr int kShareLeft = 2;

} // namespace

int CTelvaSession::ReadNasItem(const CString& nasPath, BOOL isDir, LONG* pCancel, NorbFileInfo* info,
                               LPCWSTR retryLog) {
    int result = -1;
    for (int attempt = 0; attempt < kNasReadTries && !m_bExit && !FlagSet(pCancel); ++attempt) {
        if (attempt > 0)
            Sleep(kNasReadRetryMs);
        HANDLE item = nullptr;
        result = NorbOpenFile3(nasPath, m_DestPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0,
                               m_DestPathInfo.hConnection, isDir, kNasInfoFields, FALSE, m_strSlaveID, 0, 0,
                               pCancel, info, &item);
        NorbCloseFile(&item);
        if (result == 0 || IsNotFound(result))
            break;
        TELVA_LOG(TELVA_LOG_ERROR, retryLog, m_strNasRootPath, result, nasPath);
    }
    return result;
}

CString CTelvaSession::NasToMirror(const CString& nasPath) {
    if (nasPath.IsEmpty() || !m_DestCachePathInfo.szPath[0])
        return CString();
    return TranslateBackDir(nasPath, static_cast<int>(wcslen(m_DestPathInfo.szPath)),
                            CString(m_DestCachePathInfo.szPath), m_DestCachePathInfo.hConnection, 0);
}

void CTelvaSession::ApplyNasItemToMirror(const CString& nasPath, const CString& mirror, int read,
                                         const NorbFileInfo* info, BOOL isDir, LONG* pCancel,
                                         LPCWSTR failLog) {
    if (mirror.IsEmpty() || !(read == 0 || IsNotFound(read)))
        return;
    const DWORD action = read == 0 ? FILE_ACTION_ADDED : FILE_ACTION_REMOVED;
    if (UpdateCache(mirror, nasPath, read == 0 ? info : nullptr, CString(), CString(), 0, isDir, action,
                    FALSE, FALSE, pCancel, CString(), nullptr) != 0)
        TELVA_LOG(TELVA_LOG_ERROR, failLog, m_strNasRootPath, nasPath, mirror);
}

void CTelvaSession::QueueFolderFetch(const CString& nasPath, const CString& mirror, BOOL isDir) {
    AddSyncAction(nasPath, CString(), mirror, CString(), isDir, TRUE, FILE_ACTION_ADDED, 2, &m_DestPathInfo,
                  &m_ViewPathInfo, &m_MonitoredPathInfo, mirror.IsEmpty() ? nullptr : &m_DestCachePathInfo,
                  nullptr, FALSE, FALSE, -1, CString(), 0);
    if (!isDir || mirror.IsEmpty())
        return;
    NorbRemoveBuiltFile(m_DestCachePathInfo.hConnection, mirror, m_DestCachePathInfo.nPathType);
    AddBuildCacheAction(nasPath, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, NORB_BUILD_FULL_CACHE,
                        &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr,
                        FALSE);
}

void CTelvaSession::UpdateShareSyncingView(CString strPath, DWORD, int nShareEvent, LONG* pbCancel) {
    if (strPath.IsEmpty())
        return;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareSyncingView(%s)(strPath=%s) [IN]",
              m_strNasRootPath, strPath);
    const CString nas = TranslateBackDir(strPath, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                                         CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
    if (!nas.IsEmpty()) {
        if (m_bUseDestCache) {
            auto info = std::make_unique<NorbFileInfo>();
            const int read = ReadNasItem(
                nas, TRUE, pbCancel, info.get(),
                L"CTelvaSession::UpdateShareSyncingView(%s) NorbOpenFile failed(%d)(strPath=%s),retry");
            const CString mirror = NasToMirror(nas);
            ApplyNasItemToMirror(nas, mirror, read, info.get(), TRUE, pbCancel,
                                 L"CTelvaSession::UpdateShareSyncingView(%s) UpdateCache failed "
                                 L"(strDestPath=%s)(strDestCachePath=%s)");
            if (!mirror.IsEmpty() && (read == 0 || IsNotFound(read)) && nShareEvent == kShareJoined) {
                const WCHAR sep = m_DestCachePathInfo.wPathSymbol ? m_DestCachePathInfo.wPathSymbol : L'\\';
                CString marker;
                marker.Format(L"%s%c%s%c%s", mirror.GetString(), sep, L".telva", sep, L".built");
                NorbDeleteFileByPath(m_DestCachePathInfo.hConnection, marker, FALSE, L"", pbCancel);
            }
            const CString view = MapLocalToView(strPath, TRUE);
            if (!view.IsEmpty() &&
                UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, TRUE)) {
                UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, TRUE);
                UpdateView(&m_ViewPathInfo, view, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, TRUE);
            }
            if (nShareEvent == kShareJoined)
                QueueFolderFetch(nas, mirror, TRUE);
            else
                AddSyncAction(nas, CString(), mirror, CString(), TRUE, FALSE, FILE_ACTION_REMOVED, 2,
                              &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                              mirror.IsEmpty() ? nullptr : &m_DestCachePathInfo, nullptr, FALSE, FALSE, -1,
                              CString(), 0);
        } else if (nShareEvent == kShareJoined || nShareEvent == kShareLeft) {
            const BOOL joined = nShareEvent == kShareJoined;
            AddSyncAction(nas, CString(), CString(), CString(), TRUE, joined,
                          joined ? FILE_ACTION_ADDED : FILE_ACTION_REMOVED, 2, &m_DestPathInfo,
                          &m_ViewPathInfo, &m_MonitoredPathInfo, nullptr, nullptr, FALSE, FALSE, -1,
                          CString(), 0);
        }
    }
    UpdateStatus(TRUE);
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareSyncingView(%s)(strPath=%s) [OUT]",
              m_strNasRootPath, strPath);
}

void CTelvaSession::UpdateShareSyncingView(const CString& path, int reserved, int shareEvent) {
    UpdateShareSyncingView(path, static_cast<DWORD>(reserved), shareEvent, nullptr);
}

void CTelvaSession::RecoverTrashPath(LONG* pbCancel, BOOL bIsDir, const CString& strNasPath) {
    CString root(m_DestPathInfo.szPath);
    const WCHAR nasSep = m_DestPathInfo.wPathSymbol ? m_DestPathInfo.wPathSymbol : L'/';
    if (root.IsEmpty())
        return;
    if (root[root.GetLength() - 1] != nasSep)
        root += nasSep;
    if (strNasPath.GetLength() < root.GetLength() ||
        strNasPath.Left(root.GetLength()).CompareNoCase(root) != 0)
        return;
    const CString localRoot(m_MonitoredPathInfo.szPath);
    CString local = TranslateBackDir(strNasPath, static_cast<int>(wcslen(m_DestPathInfo.szPath)), localRoot,
                                     m_MonitoredPathInfo.hConnection, 0);
    if (local.IsEmpty())
        return;
    CString nas = strNasPath;
    const WCHAR localSep = m_MonitoredPathInfo.wPathSymbol ? m_MonitoredPathInfo.wPathSymbol : L'\\';
    while (!m_bExit) {
        const int nasCut = nas.ReverseFind(nasSep), localCut = local.ReverseFind(localSep);
        if (nasCut <= 0 || localCut <= 0)
            break;
        const CString nasParent = nas.Left(nasCut), localParent = local.Left(localCut);
        CString bareRoot = localRoot;
        if (!bareRoot.IsEmpty() && bareRoot[bareRoot.GetLength() - 1] == localSep)
            bareRoot.Delete(bareRoot.GetLength() - 1);
        if (localParent.GetLength() <= bareRoot.GetLength())
            break;
        BOOL present = FALSE;
        if (NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, localParent,
                              TRUE, TRUE, L"", nullptr, &present) != 0 ||
            present)
            break;
        nas = nasParent;
        local = localParent;
        bIsDir = TRUE;
    }
    if (m_pMainDlg && m_pMainDlg->IsUseDestCache()) {
        auto info = std::make_unique<NorbFileInfo>();
        const int read = ReadNasItem(
            nas, bIsDir, pbCancel, info.get(),
            L"CLogCenterDlg::TrashRecoveryThreadProc(%s) NorbOpenFile failed(%d)(strPath=%s),retry");
        const CString mirror = NasToMirror(nas);
        ApplyNasItemToMirror(nas, mirror, read, info.get(), bIsDir, pbCancel,
                             L"CLogCenterDlg::TrashRecoveryThreadProc(%s) UpdateCache failed "
                             L"(strDestPath=%s)(strDestCachePath=%s)");
        QueueFolderFetch(nas, mirror, bIsDir);
    } else {
        AddSyncAction(nas, CString(), CString(), CString(), bIsDir, TRUE, FILE_ACTION_ADDED, 2,
                      &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, nullptr, nullptr, FALSE, FALSE,
                      -1, CString(), 0);
    }
}
