// The pair's upload and download action threads. Each drains its stores (the action
// tables, or the in-memory queues that stand in for them) one action at a time: admission
// and a dispatch slot first, the action copied into the slot and taken out of its store,
// the NAS's slow-down throttle, then a dispatch thread of its own.
//
// The upload side also folds the save patterns of Office applications into one upload of
// the document: the application writes a temporary file, sets the previous version aside
// under a temporary name and renames the temporary file to the document's name. Those
// steps are held back in m_SyncUploadTmpFileActQue until the final rename shows the
// sequence; a sequence nothing completes goes out unchanged. A rename of a file or folder
// just handed over for upload waits until the pair's uploads have run, so that it never
// overtakes the upload it renames.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

namespace {

constexpr LONGLONG kSmallActionBytes = 10485760; // 10 MiB: room may be made for these
constexpr DWORD kStoppedRoundWaitMs = 500;
constexpr int kOfficeWaitRounds = 10; // seconds an Office step waits for what follows it
constexpr DWORD kDispatchStackBytes = 1000000;
constexpr int kThreadAttempts = 5;

bool EndsWithNoCase(const CString& text, LPCWSTR suffix) {
    const int n = static_cast<int>(wcslen(suffix));
    return text.GetLength() >= n && text.Right(n).CompareNoCase(suffix) == 0;
}

bool IsWordName(const CString& name) {
    return EndsWithNoCase(name, L".docx") || EndsWithNoCase(name, L".doc");
}

bool IsSmallAction(DWORD code, LONGLONG size) {
    return (code == FILE_ACTION_ADDED || code == FILE_ACTION_MODIFIED) && size != -1 &&
           size < kSmallActionBytes;
}

CActionContext* ContextOf(CFileAction* action) {
    return action ? dynamic_cast<CActionContext*>(action->pContext) : nullptr;
}

// The action and its context into a slot, whose own context keeps the copy.
void CopyIntoSlot(CFileAction* slot, CFileAction* action) {
    if (CActionContext* target = ContextOf(slot))
        target->CopyFrom(ContextOf(action));
    slot->CopyFrom(action);
}

// A copy of the slot's action with a context of its own, for a store.
CFileAction* CopyOfSlot(CFileAction* slot) {
    auto* copy = new CFileAction;
    auto* context = new CActionContext;
    context->Reset();
    context->CopyFrom(ContextOf(slot));
    copy->CopyFrom(slot);
    copy->pContext = context;
    return copy;
}

// Lets the calling thread's window messages through, at most `count` of them.
void PumpMessages(int count) {
    MSG msg;
    for (int i = 0; i < count && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int TableRows(CTelvaSyncFileLogTable* table) {
    return table ? table->GetCachedRecordNumber(false) : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The two threads

DWORD WINAPI CTelvaSession::HandleSyncUploadFileActionThread(LPVOID pParam) {
    auto* session = static_cast<CTelvaSession*>(pParam);
    if (!session)
        return 0;
    while (!session->m_bStopUploadThread) {
        if (WaitForSingleObject(session->m_hUploadEvent, INFINITE) == WAIT_FAILED) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::HandleSyncUploadFileActionThread WaitForSingleObject Fail!\n");
            // A failed wait would fail again at once; the pause keeps the thread from spinning.
            Sleep(kStoppedRoundWaitMs);
            continue;
        }
        if (session->m_bStopUploadThread)
            break;
        if (session->m_pUploadActionTable)
            session->m_pUploadActionTable->GetCachedRecordNumber(true);
        session->ProcessSyncUploadFileAction();
    }
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaSession::HandleSyncUploadFileActionThread Thread HandleFileActionFunc is terminated!\n");
    return 0;
}

DWORD WINAPI CTelvaSession::HandleSyncDownloadFileActionThread(LPVOID pParam) {
    auto* session = static_cast<CTelvaSession*>(pParam);
    if (!session)
        return 0;
    while (!session->m_bStopDownloadThread) {
        if (WaitForSingleObject(session->m_hDownloadEvent, INFINITE) == WAIT_FAILED) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::HandleSyncDownloadFileActionThread WaitForSingleObject Fail!\n");
            Sleep(kStoppedRoundWaitMs);
            continue;
        }
        if (session->m_bStopDownloadThread)
            break;
        for (CTelvaSyncFileLogTable* table :
             {session->m_pDownloadActionTable, session->m_pDownloadFolderActionTable})
            if (table)
                table->GetCachedRecordNumber(true);
        session->ProcessDownloadFileAction();
    }
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaSession::HandleSyncDownloadFileActionThread Thread HandleFileActionFunc is terminated!\n");
    return 0;
}

// ---------------------------------------------------------------------------------------
// What both passes share

BOOL CTelvaSession::IsDispatchHeld() {
    if (CheckStopAction(0))
        return TRUE;
    return m_pConnection && m_pConnection->IsSupportCheckSyncSingalNum() &&
           m_pConnection->GetSyncSignalLevel() == 6;
}

void CTelvaSession::WaitHeldRound(HANDLE event) {
    // While the pair may not work (or the NAS asks for a pause) the round would otherwise
    // run again at once and keep a core busy for as long as the state lasts.
    if (event)
        WaitForSingleObject(event, kStoppedRoundWaitMs);
    else
        Sleep(kStoppedRoundWaitMs);
}

void CTelvaSession::SignalRoom(int type) {
    (type == 1 ? m_unUploadRoomSignals : m_unDownloadRoomSignals).fetch_add(1);
    if (HANDLE event = type == 1 ? m_hUploadEvent : m_hDownloadEvent)
        SetEvent(event);
}

UINT CTelvaSession::RoomSignals(int type) const {
    return (type == 1 ? m_unUploadRoomSignals : m_unDownloadRoomSignals).load();
}

void CTelvaSession::WaitForRoom(int type, UINT seen, DWORD ms) {
    HANDLE event = type == 1 ? m_hUploadEvent : m_hDownloadEvent;
    if (!event)
        return;
    ResetEvent(event);
    // A transfer that ended after the admission counted set the event for this thread: the
    // reset took that wake-up, and the round waited its whole time with the room free.
    if (RoomSignals(type) != seen)
        SetEvent(event);
    WaitForSingleObject(event, ms);
}

void CTelvaSession::UndoUploadAdmission(CFileAction* slot) {
    if (m_pMainDlg)
        m_pMainDlg->ReleaseActionSlot(slot);
    Lock();
    for (std::atomic<UINT>* counter : {&m_unCheckedUploadJobs, &m_unCheckedJobs})
        if (*counter > 0)
            --*counter;
    Unlock();
    SignalSyncWork();
}

void CTelvaSession::Throttle(CFileAction* slot, BOOL upload) {
    const UINT waiting = m_unWaitingMSTime;
    if (waiting == 0)
        return;
    const UINT before = m_unSlowDownCount.fetch_add(1);
    if (before == 0 || (slot->Action != FILE_ACTION_ADDED && slot->Action != FILE_ACTION_MODIFIED))
        return;
    TELVA_LOG(TELVA_LOG_ERROR,
              upload ? L"CTelvaSession::ProcessUploadFileAction(%s) (Level=%d) (SlowDown=%d)"
                     : L"CTelvaSession::ProcessDownloadFileAction(%s) (Level=%d) (SlowDown=%d)",
              GetSessionName(), m_pConnection ? m_pConnection->GetSyncSignalLevel() : 0, waiting);
    if (m_unSlowDownCount >= 3)
        m_unSlowDownCount = 0;
    if (CheckStopAction(0))
        return;
    const UINT rounds = waiting / 1000;
    for (UINT i = 0; i < rounds && !m_bExit; ++i) {
        PumpMessages(5);
        Sleep(1);
        if (CheckStopAction(0) || m_bExit)
            break;
        Sleep(1000);
    }
}

void CTelvaSession::StartDispatchThread(CFileAction* slot, BOOL upload) {
    // A rename into the local folder is under way from here on: what the dispatches after it
    // carry into its landing place waits for it (its own dispatch takes the note back).
    NoteMovesOfAction(slot);
    // So is the look of an addition whose item the NAS's mirror still holds: an upload into it
    // dispatched after it waits for it (its own dispatch takes the note back at the latest).
    if (upload)
        NoteFolderAddAhead(slot);
    HANDLE thread = nullptr;
    for (int attempt = 0; attempt < kThreadAttempts && !thread; ++attempt) {
        if (CheckStopAction(0))
            break;
        slot->pOwner = this;
        // Counted before the thread runs, so that a stop that comes first waits for it.
        ++m_unRunningDispatchThreads;
        thread = CreateThread(nullptr, kDispatchStackBytes, &CTelvaSession::DispatchActionThread, slot,
                              CREATE_SUSPENDED, nullptr);
        if (!thread) {
            --m_unRunningDispatchThreads;
            TELVA_LOG(TELVA_LOG_INFO,
                      upload
                          ? L"CTelvaSession::ProcessUploadFileAction(%s)(_beginthreadex failure)(%d)"
                          : L"CTelvaSession::ProcessSyncDownloadFileAction(%s)(_beginthreadex failure)(%d)",
                      GetSessionName(), static_cast<int>(GetLastError()));
            Sleep(500);
            continue;
        }
        // The handle is in the slot and the list before the thread can reach its end,
        // where it closes it.
        slot->hThread = thread;
        auto* record = new DispatchThreadRecord;
        record->hThread = thread;
        Lock();
        m_DispatchThreads.push_back(record);
        Unlock();
        ResumeThread(thread);
    }
    if (thread)
        return;
    TELVA_LOG(TELVA_LOG_ERROR,
              upload
                  ? L"CTelvaSession::ProcessUploadFileAction(%s) Open DispatchActionThread failed(%d)"
                  : L"CTelvaSession::ProcessSyncDownloadFileAction(%s) Open DispatchActionThread failed(%d)",
              GetSessionName(), static_cast<int>(GetLastError()));
    slot->hThread = nullptr;
    MonitorDispatchAction(slot, 0, 0);
}

void CTelvaSession::RequestTrayRefresh() {
    if (m_pMainDlg)
        m_pMainDlg->SetTrayTextDirty();
}

// ---------------------------------------------------------------------------------------
// The upload pass

BOOL CTelvaSession::IsUploadHeadSmall() {
    if (m_SyncUploadFileActQue.GetCount() > 0 || m_SyncUploadTmpFileActQue.GetCount() > 0 ||
        TableRows(m_pUploadActionTable) <= 0)
        return FALSE;
    DWORD code = 0;
    LONGLONG size = -1;
    return m_pUploadActionTable->GetDataAtHead(&code, &size) > 0 && IsSmallAction(code, size);
}

BOOL CTelvaSession::PeekUploadTable(CFileAction* slot, int* rowId) {
    if (!m_pUploadActionTable)
        return FALSE;
    slot->Clear();
    if (CActionContext* context = ContextOf(slot))
        context->Reset();
    BOOL empty = FALSE;
    const int id = m_pUploadActionTable->GetDataAtHead(slot, &empty, FALSE);
    if (id <= 0)
        return FALSE;
    *rowId = id;
    return TRUE;
}

BOOL CTelvaSession::PeekUploadQueue(CFileAction* slot) {
    CFileAction* head = nullptr;
    if (!m_SyncUploadFileActQue.GetDataAtHead(&head, FALSE) || !head)
        return FALSE;
    CopyIntoSlot(slot, head);
    return TRUE;
}

void CTelvaSession::RemoveFromUploadStore(int rowId) {
    if (rowId > 0) {
        if (m_pUploadActionTable)
            m_pUploadActionTable->DeleteRecordByID(rowId);
        return;
    }
    CFileAction* head = nullptr;
    if (m_SyncUploadFileActQue.GetDataAtHead(&head, TRUE) && head)
        CFileActionQueue::DeleteAction(head);
}

void CTelvaSession::HoldBackUpload(CFileAction* slot, int rowId) {
    CFileAction* held = nullptr;
    if (rowId > 0) {
        held = CopyOfSlot(slot);
        if (m_pUploadActionTable)
            m_pUploadActionTable->DeleteRecordByID(rowId);
    } else if (!m_SyncUploadFileActQue.GetDataAtHead(&held, TRUE)) {
        held = nullptr;
    }
    if (held) {
        held->pNext = nullptr;
        m_SyncUploadTmpFileActQue.InsertAtTail(held);
    }
    UndoUploadAdmission(slot);
}

CTelvaSession::OfficeStep CTelvaSession::ApplyOfficeRules(CFileAction* slot, WCHAR separator, int rowId) {
    const BOOL held = m_SyncUploadTmpFileActQue.GetCount() > 0;
    const bool a = IsWordName(slot->OldFileName);
    const bool b = IsWordName(slot->FileName);
    const CString name = GetSessionName();
    const auto queueSizes = [&] {
        return std::make_pair(static_cast<int>(m_SyncUploadFileActQue.GetCount()),
                              static_cast<int>(m_SyncUploadTmpFileActQue.GetCount()));
    };

    // Rule 1: an Office application wrote its temporary file. It is held only when more
    // follows that may complete the sequence.
    const auto ruleTemporaryWritten = [&]() -> int {
        if ((slot->Action != FILE_ACTION_ADDED && slot->Action != FILE_ACTION_MODIFIED) || slot->IsDir ||
            !IsOfficeTempFileName(slot->FileName, separator))
            return -1;
        const auto more = [&] {
            return m_SyncUploadFileActQue.GetCount() > 1 || TableRows(m_pUploadActionTable) > 1;
        };
        bool followed = more();
        for (int i = 0; i < kOfficeWaitRounds && !followed && !m_bStopUploadThread; ++i) {
            Sleep(1000);
            followed = more();
        }
        if (!followed)
            return static_cast<int>(OfficeStep::Dispatch);
        const auto [queued, tmp] = queueSizes();
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::ProcessSyncUploadFileAction(%s) Process XLSX file(1)(TmpNewfile=%s)"
                  L"(m_SyncUploadFileActQue size=%d) (m_SyncUploadTmpFileActQue size=%d)",
                  name, slot->FileName, queued, tmp);
        m_strOfficeTmpNewFile = slot->FileName;
        return static_cast<int>(OfficeStep::HoldBack);
    };
    // Rule 2: the previous version was set aside under a temporary name.
    const auto ruleSetAside = [&]() -> bool {
        if (slot->Action != FILE_ACTION_RENAMED_NEW_NAME || !EndsWithNoCase(slot->FileName, L".tmp"))
            return false;
        const bool officeOld =
            EndsWithNoCase(slot->OldFileName, L".xlsx") || EndsWithNoCase(slot->OldFileName, L".xls") ||
            EndsWithNoCase(slot->OldFileName, L".pptx") || EndsWithNoCase(slot->OldFileName, L".ppt");
        if (!(officeOld && !m_strOfficeTmpNewFile.IsEmpty()) && !IsWordName(slot->OldFileName))
            return false;
        const auto [queued, tmp] = queueSizes();
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ProcessSyncUploadFileAction(%s) Process XLSX file(2) (oldfile=%s)(newfile=%s)"
            L"(TmpNewfile=%s)(m_SyncUploadFileActQue size=%d) (m_SyncUploadTmpFileActQue size=%d)",
            name, slot->OldFileName, slot->FileName, m_strOfficeTmpNewFile, queued, tmp);
        m_strOfficeTmpOldFile = slot->OldFileName;
        return true;
    };

    if (!held && !a) {
        const int step = ruleTemporaryWritten();
        return step < 0 ? OfficeStep::Dispatch : static_cast<OfficeStep>(step);
    }
    if (!(a && b)) {
        if (ruleSetAside())
            return OfficeStep::HoldBack;
    } else if (slot->Action == FILE_ACTION_RENAMED_NEW_NAME) {
        return OfficeStep::Dispatch;
    }

    // The backup rule: Word keeps the previous version as a ".wbk" backup; the document
    // itself was rewritten.
    if (slot->Action == FILE_ACTION_RENAMED_NEW_NAME && TelvaUtils::IsWordFile(slot->OldFileName) &&
        EndsWithNoCase(slot->FileName, L".wbk")) {
        CActionContext* context = ContextOf(slot);
        if (!context)
            return OfficeStep::Dispatch;
        const CString cachePath = context->AryDestCache.GetCount() > 0 ? context->AryDestCache[0] : CString();
        SyncPathInfo* cache = GetPathInfoBySlot(context->pDestCachePathInfo);
        BOOL present = FALSE;
        if (cache &&
            NorbIsPathPresent(cache->hConnection, cache->nPathType, cachePath, FALSE, TRUE, nullptr, nullptr,
                              &present) == 0 &&
            present) {
            slot->Action = FILE_ACTION_MODIFIED;
            AddScanAction(slot->OldFileName, FALSE, TRUE, FALSE, FALSE, FALSE, 0,
                          GetPathInfoBySlot(context->pSrcPathInfo), GetPathInfoBySlot(context->pViewPathInfo),
                          GetPathInfoBySlot(context->pDestPathInfo), nullptr, cache, FALSE, FALSE, TRUE,
                          FALSE, FALSE, FALSE, 0);
        }
        return OfficeStep::Dispatch;
    }

    // Rule 1-1: another change of a path held back joins it.
    if ((slot->Action == FILE_ACTION_ADDED || slot->Action == FILE_ACTION_REMOVED ||
         slot->Action == FILE_ACTION_MODIFIED) &&
        !slot->FileName.IsEmpty() && m_SyncUploadTmpFileActQue.FindPath(slot->FileName, slot->IsDir, TRUE)) {
        const auto [queued, tmp] = queueSizes();
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ProcessSyncUploadFileAction(%s) Process XLSX file(1-1) (oldfile=%s)(newfile=%s)"
            L"(TmpOldfile=%s)(TmpNewfile=%s)(m_SyncUploadFileActQue size=%d) (m_SyncUploadTmpFileActQue "
            L"size=%d)",
            name, slot->OldFileName, slot->FileName, m_strOfficeTmpOldFile, m_strOfficeTmpNewFile, queued,
            tmp);
        return slot->Action == FILE_ACTION_REMOVED && rowId > 0 ? OfficeStep::Drop : OfficeStep::HoldBack;
    }

    // Rule 3: the final rename completes the sequence: one modification of the document.
    if (slot->Action == FILE_ACTION_RENAMED_NEW_NAME &&
        ((!m_strOfficeTmpNewFile.IsEmpty() && !m_strOfficeTmpOldFile.IsEmpty() &&
          slot->OldFileName == m_strOfficeTmpNewFile && slot->FileName == m_strOfficeTmpOldFile) ||
         (IsWordName(slot->FileName) && EndsWithNoCase(slot->OldFileName, L".tmp")))) {
        const auto [queued, tmp] = queueSizes();
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ProcessSyncUploadFileAction(%s) Process XLSX file(3) (oldfile=%s)(newfile=%s)"
            L"(TmpOldfile=%s)(TmpNewfile=%s)(m_SyncUploadFileActQue size=%d) (m_SyncUploadTmpFileActQue "
            L"size=%d)",
            name, slot->OldFileName, slot->FileName, m_strOfficeTmpOldFile, m_strOfficeTmpNewFile, queued,
            tmp);
        m_SyncUploadTmpFileActQue.RemoveAll();
        slot->OldFileName.Empty();
        slot->Action = FILE_ACTION_MODIFIED;
        CActionContext* context = ContextOf(slot);
        if (context && context->AryOldView.GetCount() > 0)
            UpdateView(&m_ViewPathInfo, context->AryOldView[0], m_strSynchronizingMarkerPath,
                       FILE_ACTION_REMOVED, FALSE);
        m_strOfficeTmpNewFile.Empty();
        m_strOfficeTmpOldFile.Empty();
        return OfficeStep::Dispatch;
    }

    // Nothing completes what is held: it goes first, one action a round, in its order.
    m_strOfficeTmpNewFile.Empty();
    m_strOfficeTmpOldFile.Empty();
    if (!held)
        return OfficeStep::Dispatch;
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::ProcessSyncUploadFileAction(%s) Process m_SyncUploadTmpFileActQue", name);
    return OfficeStep::Flush;
}

void CTelvaSession::WaitForSteadySize(const CString& path) {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ProcessSyncUploadFileAction(%s) mso*.tmp found", path);
    LONGLONG previous = -1;
    if (TelvaUtils::GetFileSizeEx(&previous, FALSE, path) != 0)
        return;
    for (;;) {
        if (m_bStopUploadThread || CheckStopAction(0))
            return;
        Sleep(100);
        LONGLONG size = -1;
        if (TelvaUtils::GetFileSizeEx(&size, FALSE, path) != 0 || size == previous)
            return;
        previous = size;
    }
}

void CTelvaSession::HandOverUpload(CFileAction* slot) {
    const CActionContext* context = ContextOf(slot);
    const BOOL copyDir = context ? context->CopyDir : slot->CopyDir;
    // The remembered names are shared with the folder copies, which forget a folder once
    // it is made: read and written under the session mutex.
    const auto remembered = [&] {
        Lock();
        const CString name = slot->IsDir ? m_strLastUploadFolder : m_strLastUploadFile;
        Unlock();
        return name;
    };
    if (slot->IsDir && !copyDir &&
        (slot->Action == FILE_ACTION_ADDED || slot->Action == FILE_ACTION_MODIFIED)) {
        Lock();
        m_strLastUploadFolder = slot->FileName;
        Unlock();
    } else if (!slot->IsDir && slot->Action == FILE_ACTION_ADDED) {
        Lock();
        m_strLastUploadFile = slot->FileName;
        Unlock();
    } else {
        const CString name = remembered();
        if (slot->Action == FILE_ACTION_RENAMED_NEW_NAME && !name.IsEmpty() &&
            slot->OldFileName.CompareNoCase(name) == 0 && !CheckStopAction(0)) {
            while (!m_bExit && m_unRunningUploadJobs > 0) {
                PumpMessages(5);
                Sleep(1);
                if (CheckStopAction(0) || m_bExit || m_unRunningUploadJobs == 0 || remembered().IsEmpty())
                    break;
                Sleep(200);
            }
        }
        Lock();
        m_strLastUploadFolder.Empty();
        m_strLastUploadFile.Empty();
        Unlock();
    }
    ProcessUploadFileAction(slot);
}

void CTelvaSession::ProcessSyncUploadFileAction() {
    BOOL flush = FALSE;
    for (;;) {
        if (m_bStopUploadThread || !HasUploadWork())
            return;
        if (IsDispatchHeld()) {
            WaitHeldRound(m_hUploadEvent);
            continue;
        }
        CFileAction* slot = nullptr;
        for (;;) {
            const UINT room = RoomSignals(1);
            slot = AcquireDispatchSlot(this, 0, 1, FALSE, IsUploadHeadSmall());
            if (slot)
                break;
            WaitForRoom(1, room, kStoppedRoundWaitMs);
            if (m_bStopUploadThread || CheckStopAction(0) ||
                (m_SyncUploadFileActQue.GetCount() == 0 && m_SyncUploadTmpFileActQue.GetCount() == 0 &&
                 TableRows(m_pUploadActionTable) <= 0))
                return;
        }

        if (flush && m_SyncUploadTmpFileActQue.GetCount() > 0) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessSyncUploadFileAction(%s) Process m_SyncUploadTmpFileActQue(4) "
                      L"size(%d)",
                      GetSessionName(), static_cast<int>(m_SyncUploadTmpFileActQue.GetCount()));
            CFileAction* held = nullptr;
            if (m_SyncUploadTmpFileActQue.GetDataAtHead(&held, TRUE) && held) {
                CopyIntoSlot(slot, held);
                CFileActionQueue::DeleteAction(held);
                HandOverUpload(slot);
            } else {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ProcessSyncUploadFileAction(%s) !lpFileAction",
                          GetSessionName());
                UndoUploadAdmission(slot);
            }
            continue;
        }
        flush = FALSE;

        int rowId = -1;
        BOOL fetched = PeekUploadTable(slot, &rowId) || PeekUploadQueue(slot);
        if (!fetched && m_SyncUploadTmpFileActQue.GetCount() > 0) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessSyncUploadFileAction(%s) m_SyncUploadTmpFileActQue size(%d) && "
                      L"!lpFileAction",
                      GetSessionName(), static_cast<int>(m_SyncUploadTmpFileActQue.GetCount()));
            for (int i = 0; i < kOfficeWaitRounds && !fetched && !m_bStopUploadThread; ++i) {
                Sleep(1000);
                fetched = PeekUploadTable(slot, &rowId);
            }
            if (!fetched)
                fetched = PeekUploadQueue(slot);
        }
        if (!fetched) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::ProcessSyncUploadFileAction(%s) !lpFileAction continue",
                      GetSessionName());
            UndoUploadAdmission(slot);
            flush = TRUE;
            continue;
        }

        WCHAR separator = 0;
        if (const CActionContext* context = ContextOf(slot))
            if (const SyncPathInfo* source = GetPathInfoBySlot(context->pSrcPathInfo))
                if (source->wPathSymbol == L'\\' || source->wPathSymbol == L'/')
                    separator = source->wPathSymbol;
        if (!separator) {
            const SyncPathInfo* tree = GetPathInfo(slot->FileName);
            separator = tree && tree->wPathSymbol ? tree->wPathSymbol : L'\\';
        }

        switch (ApplyOfficeRules(slot, separator, rowId)) {
        case OfficeStep::HoldBack:
            HoldBackUpload(slot, rowId);
            continue;
        case OfficeStep::Drop:
            RemoveFromUploadStore(rowId);
            UndoUploadAdmission(slot);
            continue;
        case OfficeStep::Flush:
            UndoUploadAdmission(slot);
            flush = TRUE;
            continue;
        case OfficeStep::Dispatch:
            break;
        }

        if (TelvaUtils::WildcardMatch(L"mso*.tmp", TelvaUtils::GetLeafName(slot->FileName, separator)))
            WaitForSteadySize(slot->FileName);
        RemoveFromUploadStore(rowId);
        HandOverUpload(slot);
    }
}

void CTelvaSession::ProcessUploadFileAction(CFileAction* pSlot) {
    if (!pSlot) {
        MonitorDispatchAction(nullptr, 1, FALSE);
        RequestTrayRefresh();
        return;
    }
    if (CActionContext* context = ContextOf(pSlot))
        context->SyncType = 1;
    Throttle(pSlot, TRUE);
    IncrementStartedCount();
    pSlot->hThread = nullptr;
    if (pSlot->Action != FILE_ACTION_ADDED && pSlot->Action != FILE_ACTION_REMOVED &&
        pSlot->Action != FILE_ACTION_MODIFIED && pSlot->Action != FILE_ACTION_RENAMED_NEW_NAME) {
        MonitorDispatchAction(nullptr, 1, FALSE);
        if (m_pMainDlg)
            m_pMainDlg->ReleaseActionSlot(pSlot);
        RequestTrayRefresh();
        return;
    }
    // A removal whose first-level folder went may have taken a team folder with it.
    if (pSlot->Action == FILE_ACTION_REMOVED) {
        if (CActionContext* context = ContextOf(pSlot)) {
            const auto first = [](const CStringArray& list) {
                return list.GetCount() > 0 ? list[0] : CString();
            };
            CheckRemovedTopFolderShareStatus(CString(pSlot->FileName), first(context->AryDestination),
                                             first(context->AryView), first(context->AryDestCache));
        }
    }
    StartDispatchThread(pSlot, TRUE);
    RequestTrayRefresh();
}

// ---------------------------------------------------------------------------------------
// The download pass

BOOL CTelvaSession::TakeDownloadAction(CFileAction* slot, BOOL folderFirst) {
    CTelvaSyncFileLogTable* table = folderFirst ? m_pDownloadFolderActionTable : m_pDownloadActionTable;
    CFileActionQueue& queue = folderFirst ? m_SyncDownloadFolderActQue : m_SyncDownloadFileActQue;
    // A rename is noted as under way in the same hold of the session mutex that takes it off
    // its store or queue: a look for it (IsNasRenameQueued, then IsMovingIntoLocal, under that
    // mutex) meets it in one place or the other, never between the two.
    Lock();
    BOOL taken = FALSE;
    if (TableRows(table) > 0) {
        BOOL empty = FALSE;
        taken = table->GetDataAtHead(slot, &empty, TRUE) > 0;
        if (!taken) {
            slot->Clear();
            if (CActionContext* context = ContextOf(slot))
                context->Reset();
        }
    }
    CFileAction* head = nullptr;
    if (!taken && queue.GetDataAtHead(&head, TRUE) && head) {
        CopyIntoSlot(slot, head);
        CFileActionQueue::DeleteAction(head);
        taken = TRUE;
    }
    if (taken)
        NoteMovesOfAction(slot);
    Unlock();
    return taken;
}

void CTelvaSession::ProcessDownloadFileAction() {
    for (;;) {
        if (m_bStopDownloadThread || !HasDownloadWork())
            return;
        if (IsDispatchHeld()) {
            WaitHeldRound(m_hDownloadEvent);
            continue;
        }
        BOOL small = FALSE;
        if (m_SyncDownloadFileActQue.GetCount() == 0 && m_SyncDownloadFolderActQue.GetCount() == 0 &&
            TableRows(m_pDownloadFolderActionTable) <= 0 && TableRows(m_pDownloadActionTable) > 0) {
            DWORD code = 0;
            LONGLONG size = -1;
            small = m_pDownloadActionTable->GetDataAtHead(&code, &size) > 0 && IsSmallAction(code, size);
        }
        CFileAction* slot = nullptr;
        BOOL folderFirst = FALSE;
        for (;;) {
            const UINT room = RoomSignals(2);
            folderFirst =
                m_SyncDownloadFolderActQue.GetCount() > 0 || TableRows(m_pDownloadFolderActionTable) > 0;
            slot = AcquireDispatchSlot(this, 0, 2, folderFirst, small);
            if (slot)
                break;
            // Folders wait for their own slots; files waiting meanwhile may take a file slot.
            if (!m_bStopDownloadThread && !CheckStopAction(0) && folderFirst &&
                (m_SyncDownloadFileActQue.GetCount() > 0 || TableRows(m_pDownloadActionTable) > 0)) {
                slot = AcquireDispatchSlot(this, 0, 2, FALSE, FALSE);
                if (slot) {
                    Sleep(1);
                    folderFirst = FALSE;
                    break;
                }
            }
            WaitForRoom(2, room, kStoppedRoundWaitMs);
            if (m_bStopDownloadThread || CheckStopAction(0) || !HasDownloadWork())
                return;
        }

        if (!TakeDownloadAction(slot, folderFirst)) {
            if (m_pMainDlg)
                m_pMainDlg->ReleaseActionSlot(slot);
            MonitorDispatchAction(nullptr, 2, folderFirst);
        } else {
            if (CActionContext* context = ContextOf(slot))
                context->SyncType = 2;
            if (slot->IsProcessFolderFirst != folderFirst) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::ProcessSyncDownloadFileAction(%s) bProcessFolderFirst not sync",
                          GetSessionName());
                slot->IsProcessFolderFirst = folderFirst;
            }
            Throttle(slot, FALSE);
            IncrementStartedCount();
            slot->hThread = nullptr;
            if (slot->Action == FILE_ACTION_ADDED || slot->Action == FILE_ACTION_REMOVED ||
                slot->Action == FILE_ACTION_MODIFIED || slot->Action == FILE_ACTION_RENAMED_NEW_NAME) {
                StartDispatchThread(slot, FALSE);
            } else {
                MonitorDispatchAction(nullptr, 2, folderFirst);
                if (m_pMainDlg)
                    m_pMainDlg->ReleaseActionSlot(slot);
            }
        }
        RequestTrayRefresh();
        if (m_bStopDownloadThread)
            return;
    }
}

// ---------------------------------------------------------------------------------------
// Names and tops

BOOL CTelvaSession::IsOfficeTempFileName(const CString& strPath, WCHAR chSeparator) {
    if (strPath.IsEmpty())
        return FALSE;
    const CString leaf = TelvaUtils::GetLeafName(strPath, chSeparator);
    if (leaf.GetLength() == 8) {
        bool temporary = true;
        for (int i = 0; i < 8 && temporary; ++i) {
            // Each character as the code page writes it: one byte that is a digit or a
            // capital letter.
            const WCHAR wide[1] = {leaf[i]};
            char narrow[8] = {};
            const int n = WideCharToMultiByte(CP_ACP, 0, wide, 1, narrow, sizeof(narrow), nullptr, nullptr);
            temporary =
                n == 1 && ((narrow[0] >= '0' && narrow[0] <= '9') || (narrow[0] >= 'A' && narrow[0] <= 'Z'));
        }
        if (temporary)
            return TRUE;
    }
    CString lower = leaf;
    lower.MakeLower();
    return TelvaUtils::WildcardMatch(L"ppt*.tmp", lower) ? TRUE : FALSE;
}

CString CTelvaSession::GetTopFolderPath(const SyncPathInfo* pPathInfo, const CString& strPath) {
    if (!pPathInfo || strPath.IsEmpty())
        return CString();
    const SyncPathInfo* tree = GetRootPathInfo(strPath);
    if (!tree || tree->hConnection != pPathInfo->hConnection)
        return CString();
    CString path = strPath;
    TelvaUtils::RemoveTrailingSeparator(path);
    const CString root(tree->szPath);
    const int n = root.GetLength();
    if (path.Left(n) != root)
        return CString();
    const WCHAR separator = tree->wPathSymbol ? tree->wPathSymbol : L'\\';
    const int c = path.Find(separator, n + 1);
    return c >= 0 ? path.Left(c) : CString();
}
