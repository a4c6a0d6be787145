// From a queued action to its execution: the admission every action needs before it leaves
// its store (the pair's own counters, then the program-wide limits of the main window), the
// dispatch slot it is lent, the thread that runs its executor and gives everything back,
// and the stop test that every long step of the pair asks.
//
// The admission counters obey two rules that the admission repairs when it finds them
// broken: an admitted action raises m_unCheckedJobs and exactly one kind counter, and its
// end (or a refusal after admission) lowers the same two; m_unCheckedJobs is 0 only when
// the kind counters are. They are changed only under the session mutex. An admitted action
// that waits long on its dispatch thread lends its place (LendPlace): it stays counted in
// them, and the controller's view of them (GetJobCounters) leaves it out until it has taken
// the place back.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "VCloudFileBinder.h"
#include "Win32.h"

namespace {

void LowerAboveZero(std::atomic<UINT>& counter) {
    UINT value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
    }
}

// A lent place refused is asked for again once a transfer has ended, or after a while: the
// stop is looked at in between.
constexpr DWORD kPlaceBackPollMs = 50;
constexpr ULONGLONG kPlaceBackAskMs = 1000;

std::atomic<UINT>& KindCounter(CTelvaSession& session, int type, BOOL folderFirst) {
    if (type == 1)
        return session.m_unCheckedUploadJobs;
    return folderFirst ? session.m_unCheckedDownloadFolderFirstJobs : session.m_unCheckedDownloadJobs;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Admission

int CTelvaSession::MonitorPreStartAction(CTelvaSession* pSession, BOOL bForce, int nType,
                                         BOOL bProcessFolderFirst, BOOL bSmall) {
    if (!pSession)
        return 0;
    CTelvaSession& s = *pSession;
    s.Lock();
    // The mutex is re-entrant: an admission asked from within one in progress on the same
    // thread would count twice.
    if (s.m_bInPreStartAction) {
        s.Unlock();
        return 0;
    }
    s.m_bInPreStartAction = 1;
    if (s.m_unCheckedJobs == 0 && (s.m_unCheckedUploadJobs != 0 || s.m_unCheckedDownloadJobs != 0 ||
                                   s.m_unCheckedDownloadFolderFirstJobs != 0)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::MonitorPreStartAction(%s) ERROR "
                  L"m_unCheckedJobs(%d),m_unCheckedUploadJobs(%d),m_unCheckedDownloadJobs(%d)",
                  s.GetSessionName(), 0, s.m_unCheckedUploadJobs.load(), s.m_unCheckedDownloadJobs.load());
        s.m_unCheckedUploadJobs = 0;
        s.m_unCheckedDownloadJobs = 0;
        s.m_unCheckedDownloadFolderFirstJobs = 0;
    }
    if (s.m_unRunningJobs == 0 && (s.m_unRunningUploadJobs != 0 || s.m_unRunningDownloadJobs != 0)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::MonitorPreStartAction(%s) ERROR "
                  L"m_unRunningJobs(%d),m_unRunningUploadJobs(%d),m_unRunningDownloadJobs(%d)",
                  s.GetSessionName(), 0, s.m_unRunningUploadJobs.load(), s.m_unRunningDownloadJobs.load());
        s.m_unRunningUploadJobs = 0;
        s.m_unRunningDownloadJobs = 0;
    }
    int admitted = 0;
    if (!s.CheckStopAction(0) && (!s.m_bScanning || bForce) && s.m_pMainDlg)
        admitted = s.m_pMainDlg->PreStartAction(&s, nType, bProcessFolderFirst, bSmall) ? 1 : 0;
    s.m_bInPreStartAction = 0;
    s.Unlock();
    return admitted;
}

std::atomic<UINT>& CTelvaSession::LentPlaces(int nType, BOOL bProcessFolderFirst) {
    if (nType == 1)
        return m_unLentUploadPlaces;
    return bProcessFolderFirst ? m_unLentFolderFirstPlaces : m_unLentDownloadPlaces;
}

void CTelvaSession::LendPlace(int nType, BOOL bProcessFolderFirst) {
    if (nType != 1 && nType != 2)
        return;
    Lock();
    ++LentPlaces(nType, bProcessFolderFirst);
    Unlock();
    SignalRoom(nType);
    SignalSyncWork();
}

void CTelvaSession::TakePlaceBack(int nType, BOOL bProcessFolderFirst) {
    if (nType != 1 && nType != 2)
        return;
    for (;;) {
        const UINT room = RoomSignals(nType);
        Lock();
        const bool stopped = m_bExit || CheckStopAction(0) || !m_pMainDlg;
        BOOL admitted = FALSE;
        if (!stopped) {
            // The controller's admission counts the place through AddCheckedJob, which
            // takes it from the lent ones.
            m_bTakingPlaceBack = 1;
            admitted = m_pMainDlg->PreStartAction(this, nType, bProcessFolderFirst, FALSE);
            m_bTakingPlaceBack = 0;
        } else {
            LowerAboveZero(LentPlaces(nType, bProcessFolderFirst));
        }
        Unlock();
        if (admitted || stopped)
            return;
        const ULONGLONG until = GetTickCount64() + kPlaceBackAskMs;
        while (RoomSignals(nType) == room && GetTickCount64() < until && !m_bExit && !CheckStopAction(0))
            Sleep(kPlaceBackPollMs);
    }
}

CFileAction* CTelvaSession::AcquireDispatchSlot(CTelvaSession* pSession, int, int nType,
                                                BOOL bProcessFolderFirst, BOOL bSmall) {
    if (!MonitorPreStartAction(pSession, TRUE, nType, bProcessFolderFirst, bSmall))
        return nullptr;
    CFileAction* slot = pSession->m_pMainDlg ? pSession->m_pMainDlg->AcquireActionSlot() : nullptr;
    if (slot) {
        slot->Clear();
        if (auto* context = dynamic_cast<CActionContext*>(slot->pContext))
            context->Reset();
        return slot;
    }
    // No slot after all: the admission is undone under the mutex it was counted under, so
    // no concurrent update of the counters is lost.
    pSession->Lock();
    LowerAboveZero(KindCounter(*pSession, nType, bProcessFolderFirst));
    LowerAboveZero(pSession->m_unCheckedJobs);
    pSession->Unlock();
    pSession->SignalSyncWork();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Dispatch

DWORD WINAPI CTelvaSession::DispatchActionThread(LPVOID pParam) {
    auto* action = static_cast<CFileAction*>(pParam);
    auto* owner = action ? static_cast<CTelvaSession*>(action->pOwner) : nullptr;
    if (!owner)
        return 0;
    owner->MonitorDispatchAction(action, 0, 0);
    // The count the starter raised for this thread; after it the session may go.
    LowerAboveZero(owner->m_unRunningDispatchThreads);
    return 0;
}

void CTelvaSession::MonitorDispatchAction(CFileAction* pAction, int nSyncType, BOOL bProcessFolderFirst) {
    Lock();
    ++m_unRunningDispatchThreads;
    Unlock();

    int type = nSyncType;
    BOOL folderFirst = bProcessFolderFirst;
    HANDLE thread = nullptr;
    if (pAction) {
        auto* context = dynamic_cast<CActionContext*>(pAction->pContext);
        type = context ? context->SyncType : nSyncType;
        folderFirst = pAction->IsProcessFolderFirst;
        thread = pAction->hThread;
        if (type == 0)
            TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::MonitorDispatchAction(%s)(unSyncType==0)(%d)",
                      GetSessionName(), 0);
        TELVA_LOG(TELVA_LOG_DETAIL, L"\t=====================================================\n");
        TELVA_LOG(TELVA_LOG_DETAIL, L"\t<< (%s) got processing.\n", pAction->FileName);
        if (context && GetPathInfoBySlot(context->pSrcPathInfo) &&
            GetPathInfoBySlot(context->pDestPathInfo)) {
            const CString name = GetSessionName();
            SpellAsThePairsFileBesideNasTwin(pAction, context);
            switch (pAction->Action) {
            case FILE_ACTION_ADDED:
                TELVA_LOG(TELVA_LOG_DETAIL,
                          L"CTelvaSession::MonitorDispatchAction(%s)(FILE_ACTION_ADDED)(%s)", name,
                          pAction->FileName);
                if (!MonitorAddPath(pAction->FileName, pAction->CacheFileName, pAction, context,
                                    &context->AryView, &context->AryDestination, &context->AryDestCache,
                                    context->CopyDir))
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::MonitorDispatchAction(%s)(FILE_ACTION_ADDED)(Failed)(%s)",
                              name, pAction->FileName);
                break;
            case FILE_ACTION_REMOVED:
                TELVA_LOG(TELVA_LOG_DETAIL,
                          L"CTelvaSession::MonitorDispatchAction(%s)(FILE_ACTION_REMOVED)(%s)", name,
                          pAction->FileName);
                if (!MonitorDelPath(pAction->FileName, pAction->CacheFileName, pAction, context,
                                    &context->AryView, &context->AryDestination, &context->AryDestCache))
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::MonitorDispatchAction(%s)(FILE_ACTION_REMOVED)(Failed)(%s)",
                              name, pAction->FileName);
                break;
            case FILE_ACTION_MODIFIED:
                TELVA_LOG(TELVA_LOG_DETAIL,
                          L"CTelvaSession::MonitorDispatchAction(%s)(FILE_ACTION_MODIFIED)(%s)", name,
                          pAction->FileName);
                if (!MonitorModifyPath(pAction->FileName, pAction->CacheFileName, pAction, context,
                                       &context->AryView, &context->AryDestination, &context->AryDestCache))
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::MonitorDispatchAction(%s)(FILE_ACTION_MODIFIED)(Failed)(%s)",
                              name, pAction->FileName);
                break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                TELVA_LOG(TELVA_LOG_DETAIL,
                          L"CTelvaSession::MonitorDispatchAction(%s)(FILE_ACTION_RENAMED_NEW_NAME)(%s)", name,
                          pAction->FileName);
                if (!MonitorRenamePath(pAction->OldFileName, pAction->OldCacheFileName, pAction->FileName,
                                       pAction->CacheFileName, pAction, context, &context->AryOldView,
                                       &context->AryView, &context->AryOldDest, &context->AryDestination,
                                       &context->AryOldDestCache, &context->AryDestCache, context->CopyDir))
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaSession::MonitorDispatchAction(%s)(FILE_ACTION_RENAMED_NEW_NAME)("
                              L"Failed)(%s)(%s)",
                              name, pAction->OldFileName, pAction->FileName);
                break;
            default:
                TELVA_LOG(TELVA_LOG_DETAIL,
                          L"CTelvaSession::MonitorDispatchAction(%s)(Error dispatch action)(%s)", name,
                          pAction->FileName);
                break;
            }
        }
        EndMovesOf(pAction);
        EndFolderAddAhead(pAction);
        if (m_pMainDlg)
            m_pMainDlg->ReleaseActionSlot(pAction);
    }

    Lock();
    if (type == 1 || type == 2) {
        std::atomic<UINT>& kind = KindCounter(*this, type, folderFirst);
        if (kind > 0) {
            --kind;
            SignalRoom(type);
        } else {
            LPCWSTR text =
                type == 1 ? L"CTelvaSession::MonitorDispatchAction(%s)(m_unCheckedUploadJobs=%d)"
                : folderFirst
                    ? L"CTelvaSession::MonitorDispatchAction(%s)(m_unCheckedDownloadFolderFirstJobs=%d)"
                    : L"CTelvaSession::MonitorDispatchAction(%s)(m_unCheckedDownloadJobs=%d)";
            TELVA_LOG(TELVA_LOG_DETAIL, text, GetSessionName(), 0);
        }
        LowerAboveZero(m_unCheckedJobs);
    }
    Unlock();
    SignalSyncWork();

    WakeScanningIfIdle(FALSE);

    if (thread && thread != INVALID_HANDLE_VALUE) {
        // The thread's record goes with the handle, unless a flush took the record and
        // with it the handle, which it closes once the thread has ended.
        Lock();
        DispatchThreadRecord* record = nullptr;
        for (auto it = m_DispatchThreads.begin(); it != m_DispatchThreads.end(); ++it)
            if ((*it)->hThread == thread) {
                record = *it;
                m_DispatchThreads.erase(it);
                break;
            }
        Unlock();
        if (record) {
            CloseHandle(record->hThread);
            delete record;
        }
    }

    Lock();
    LowerAboveZero(m_unRunningDispatchThreads);
    Unlock();
}

BOOL CTelvaSession::IsIdleForScan() {
    if (m_unScanningJobs != 0 || m_unRunningSyncJobs != 0 || m_SyncUploadFileActQue.GetCount() > 0 ||
        m_SyncUploadTmpFileActQue.GetCount() > 0 || m_SyncDownloadFileActQue.GetCount() > 0 ||
        m_SyncDownloadFolderActQue.GetCount() > 0 || m_unCheckedJobs != 0 || IsIdleState() || m_bScanning)
        return FALSE;
    for (CTelvaSyncFileLogTable* table :
         {m_pUploadActionTable, m_pDownloadFolderActionTable, m_pDownloadActionTable})
        if (table && table->GetCachedRecordNumber(false) > 0)
            return FALSE;
    return TRUE;
}

void CTelvaSession::WakeScanningIfIdle(BOOL bNoSlaveText) {
    if (!IsIdleForScan())
        return;
    const CString slave = bNoSlaveText ? CString() : m_strSlaveID;
    for (const CString* marker : {&m_strErrorMarkerPath, &m_strSynchronizingMarkerPath}) {
        BOOL present = FALSE;
        if (NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, *marker, TRUE, TRUE,
                              slave, nullptr, &present) != 0 ||
            present)
            return;
    }
    WakeScanningThread();
}

// ---------------------------------------------------------------------------------------
// The stop test

BOOL CTelvaSession::LatchStopped(BOOL bGroupOne, BOOL bNoLatch) {
    if (m_bActionStopped)
        return 1;
    UpdateStatus(TRUE);
    // A condition the caller may ask about repeatedly (bNoLatch) keeps the status fresh
    // at every call while it lasts.
    if (bGroupOne || !bNoLatch) {
        Lock();
        m_bActionStopped = 1;
        Unlock();
    }
    return 1;
}

void CTelvaSession::UnlatchStopped() {
    if (!m_bActionStopped)
        return;
    UpdateStatus(TRUE);
    Lock();
    m_bActionStopped = 0;
    Unlock();
}

BOOL CTelvaSession::CheckStopAction(BOOL bNoLatch) {
    const bool group1 = !m_bExit && m_bIsSyncingPath && m_bSyncStatus && m_bIsValidSession && m_pConnection &&
                        !m_pConnection->IsNotReady();
    if (!group1)
        return LatchStopped(TRUE, bNoLatch);
    const bool group2 = m_nPrivilege != 0 && m_nPrivilege != -1 && !m_bReadDeletable && !IsVolumeMoved() &&
                        !m_bIsLocked && (m_dwSessionErrorCode == 0 || m_dwSessionErrorCode == 5);
    if (!group2)
        return LatchStopped(FALSE, bNoLatch);
    // Back at work: space-saving mode's sync root is connected again.
    if (!m_bActionStopped && m_bUseSpaceSaving && VGetCloudFileBinder() && !m_hSyncRootConnection)
        ReconnectSyncRoot(L"CTelvaSession(%s)::CheckStopAction m_bSpaceSavingChange ignore ConnectSyncRoot");
    UnlatchStopped();
    return 0;
}

BOOL CTelvaSession::CheckShareReady() {
    const bool ready = !m_bExit && m_bIsSyncingPath && m_bIsValidSession && m_pConnection &&
                       !m_pConnection->IsDisconnected() && m_nPrivilege != 0 && m_nPrivilege != -1 &&
                       !m_bReadDeletable && !m_bIsLocked && m_dwSessionErrorCode == 0 && !IsVolumeMoved();
    if (!ready)
        return LatchStopped(TRUE, FALSE);
    UnlatchStopped();
    return 0;
}

void CTelvaSession::CollectSlaveIDs(std::vector<CString>* pList) {
    if (!pList)
        return;
    pList->clear();
    if (m_strSlaveID.IsEmpty())
        return;
    pList->push_back(m_strSlaveID);
    Lock();
    for (const CString& key : m_TeamFolderList) {
        CString slave, path;
        if (!TelvaUtils::SplitNasPath(key, slave, path))
            continue;
        if (!TelvaUtils::IsPathRelatedToList(slave, pList, FALSE, FALSE, TRUE, FALSE))
            pList->push_back(slave);
    }
    Unlock();
}

void CTelvaSession::SetSessionErrorCode(DWORD dwCode) {
    Lock();
    m_dwSessionErrorCode = dwCode <= 5 && dwCode != 2 ? dwCode : static_cast<DWORD>(-1);
    Unlock();
}

int CTelvaSession::GetSpaceSavingMode() const {
    if (!m_bUseSpaceSaving)
        return 0;
    return m_nSpaceSavingSetting != 0 ? 3 : 2;
}
