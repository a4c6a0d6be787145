// Resolved local changes into the pair's action queue. The change monitor hands its
// batches to the start callback, which holds a removal or an added folder back until the
// next item shows what it was (a replacement, a move, a smart delete, a folder copied in
// whole), drops duplicates and what running jobs are busy with, collapses repeated events
// of one path and inserts the rest into the upload action table, or the in-memory queue
// while the table is not open. Insertion marks the paths synchronizing and wakes the
// action thread.
#include "TelvaSession.h"

#include "DirMonitor.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "CloudFileApi.h"
#include "Norb.h"
#include "ShellPaths.h"
#include "VCloudFileBinder.h"
#include "Win32.h"

#include <algorithm>
#include <set>
#include <string>

using namespace sessionpath;

namespace {

// More than this many actions go to the table in one insert.
constexpr size_t kInsertBatchLimit = 1000;
constexpr UINT kMemoryCheckStep = 2000;
// The items moved into a folder lately, by their new local path: for how long, and how many.
constexpr ULONGLONG kMovedInMs = 60000;
constexpr size_t kMovesInKept = 256;

CActionContext* ContextOf(const CFileAction* action) {
    return action ? dynamic_cast<CActionContext*>(action->pContext) : nullptr;
}

int SyncTypeOf(const CFileAction* action) {
    const CActionContext* context = ContextOf(action);
    return context && context->SyncType == 2 ? 2 : 1;
}

bool IsFileSized(const CFileAction* action) {
    return !action->IsDir && (action->Action == FILE_ACTION_ADDED || action->Action == FILE_ACTION_MODIFIED);
}

CString First(const CStringArray& list) {
    return list.GetSize() > 0 ? list[0] : CString();
}

// The names a folder on a local disk holds; in a view mirror a file's record is its name with
// ".file" added, and the mirror's own marker folder is no item.
std::set<std::wstring> NamesIn(const CString& folder, bool mirror) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(WithTrailing(folder, L'\\') + L"*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (mirror && folderEntry && name == L".telva")
            continue;
        if (mirror && !folderEntry) {
            if (name.size() <= 5 || name.compare(name.size() - 5, 5, L".file") != 0)
                continue;
            name.resize(name.size() - 5);
        }
        names.insert(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

ULONGLONG TicksOf(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A folder of a tree that exists and holds nothing.
bool IsEmptyTreeFolder(HANDLE connection, const CString& folder) {
    HANDLE handle = nullptr;
    if (NorbOpenFile4(folder, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0, connection, TRUE, FALSE,
                      L"", nullptr, &handle) != 0)
        return false;
    NorbFileInfo* entry = new (std::nothrow) NorbFileInfo;
    const bool empty =
        entry && NorbFindFirstFile(handle, 0, L"*", 0, 0, nullptr, entry) == ERROR_NO_MORE_FILES;
    delete entry;
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    return empty;
}

} // namespace

// ---- small steps shared by the start callback, the pre-action and the insertion

void CTelvaSession::WarnRecycleBinIfDue() {
    if (!m_pConnection || !m_pConnection->ShowRecycleBinWarningTip())
        return;
    m_pConnection->SaveCheckRecycleBinTime();
    if (m_pMainDlg)
        m_pMainDlg->PostPathNotification(IDS_NOTICE_RECYCLE_BIN_DISABLED);
}

void CTelvaSession::SetActionFileSize(CFileAction* action) {
    if (!IsFileSized(action))
        return;
    LONGLONG size = -1;
    action->FileSize = TelvaUtils::GetFileSizeEx(&size, FALSE, action->FileName) == 0 ? size : -1;
}

BOOL CTelvaSession::ShouldSkipInsert(CFileAction* action, BOOL* relaunch, BOOL* duplicate, BOOL* busy) {
    *relaunch = *duplicate = *busy = FALSE;
    const int syncType = SyncTypeOf(action);
    CFileActionQueue& queue = syncType == 2 ? m_SyncDownloadFileActQue : m_SyncUploadFileActQue;
    CTelvaSyncFileLogTable* table = syncType == 2 ? m_pDownloadActionTable : m_pUploadActionTable;
    const BOOL isDir = action->IsDir;
    *relaunch = m_pMainDlg && m_pMainDlg->IsSlientRelaunch();
    if (*relaunch)
        return TRUE;
    *duplicate = queue.IsDuplicate(action->Action, action->FileName, action->OldFileName, &isDir) ||
                 (table && table->IsDuplicate(action->Action, action->FileName, action->OldFileName, &isDir));
    if (*duplicate)
        return TRUE;
    *busy = !isDir && IsProcessingFile(action->FileName, static_cast<int>(action->Action));
    return *busy;
}

void CTelvaSession::CheckQueuedMemory(LPCWSTR caller, BOOL countingOne) {
    UINT total = m_SyncUploadFileActQue.GetCount() + m_SyncUploadTmpFileActQue.GetCount() +
                 m_SyncDownloadFileActQue.GetCount() + m_SyncDownloadFolderActQue.GetCount();
    // The action being queued counts: the check falls on the 2000th queued action itself.
    if (countingOne)
        ++total;
    if (total / kMemoryCheckStep == 0 || total / kMemoryCheckStep <= m_unCheckedSyncNum / kMemoryCheckStep)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s)(nSyncNum=%d)(m_unCheckedSyncNum=%d) CheckMemory",
              caller, GetSessionName(), total, m_unCheckedSyncNum);
    Lock();
    m_unCheckedSyncNum = total;
    Unlock();
    if (m_pMainDlg)
        m_pMainDlg->CheckMemory();
}

QueuedActionMarks CTelvaSession::MarksOf(const CFileAction* action) {
    QueuedActionMarks marks;
    marks.code = action->Action;
    marks.fileName = action->FileName;
    marks.oldFileName = action->OldFileName;
    marks.isDir = action->IsDir;
    marks.syncType = SyncTypeOf(action);
    if (const CActionContext* context = ContextOf(action)) {
        marks.view = First(context->AryView);
        marks.oldView = First(context->AryOldView);
        marks.destination = First(context->AryDestination);
        marks.destCache = First(context->AryDestCache);
    }
    return marks;
}

void CTelvaSession::MarkQueuedAction(const QueuedActionMarks& marks, const BOOL* isDirGiven) {
    BOOL isDir = FALSE;
    int asked = 0;
    if (isDirGiven) {
        isDir = *isDirGiven;
    } else if (marks.code == FILE_ACTION_REMOVED) {
        // Gone locally: its mirror says what it was.
        if (m_bUseDestCache)
            asked = NorbIsPathDirectory(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType,
                                        marks.destCache, FALSE, m_strSlaveID, &m_bExit, &isDir);
        else
            asked = NorbIsPathDirectory(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType,
                                        marks.destination, TRUE, m_strSlaveID, &m_bExit, &isDir);
    } else {
        asked = NorbIsPathDirectory(m_MonitoredPathInfo.hConnection, 2, marks.fileName, FALSE, L"", &m_bExit,
                                    &isDir);
    }
    if (asked == 0 && !marks.view.IsEmpty()) {
        CString oldView = marks.oldView;
        if (oldView.IsEmpty() && !marks.oldFileName.IsEmpty())
            oldView = MapLocalToView(marks.oldFileName, isDir);
        if (m_bUseSpaceSaving && m_bSyncRootConnected) {
            auto marked = [&](const CString& view, const CString& root) {
                if (view.IsEmpty())
                    return false;
                const CString entry =
                    TranslateBackDir(view, static_cast<int>(wcslen(m_ViewPathInfo.szConnectPath)), root,
                                     m_ViewPathInfo.hConnection, 0);
                BOOL present = FALSE;
                return NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, entry, isDir, FALSE, L"", nullptr,
                                         &present) == 0 &&
                       present;
            };
            if (marked(oldView, m_strErrorIgnoreMarkerPath) || marked(marks.view, m_strErrorMarkerPath)) {
                if (!TelvaUtils::GetPlaceholderState(nullptr, nullptr, marks.fileName))
                    TelvaUtils::ConvertToCloudFile(isDir, VCF_PIN_STATE_UNSPECIFIED, marks.fileName);
                vcf::RemoveErrorStatus(marks.fileName, static_cast<DWORD>(m_hSyncRootConnection));
            }
        }
        for (const CString* view : {static_cast<const CString*>(&oldView), &marks.view}) {
            if (view->IsEmpty())
                continue;
            if (UpdateView(&m_ViewPathInfo, *view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, isDir)) {
                UpdateView(&m_ViewPathInfo, *view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, isDir);
                UpdateView(&m_ViewPathInfo, *view, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, isDir);
            }
        }
    }
    if (!m_bUseSpaceSaving)
        MapToPeerPath(marks.fileName, 1, nullptr);
    if (IsIdleState())
        UpdateStatus(TRUE);
}

// ---- insertion

void CTelvaSession::InsertSyncAction(CFileAction* action) {
    if (!action)
        return;
    m_bInInsertAction = 1;
    CActionContext* context = ContextOf(action);
    if (!context || m_bExit) {
        CFileActionQueue::DeleteAction(action);
        m_bInInsertAction = 0;
        return;
    }
    CheckQueuedMemory(L"InsertSyncAction", TRUE);
    BOOL relaunch = FALSE;
    BOOL duplicate = FALSE;
    BOOL busy = FALSE;
    if (ShouldSkipInsert(action, &relaunch, &duplicate, &busy)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::InsertSyncAction(%s) Skip action(ProcessingFile)(%s)(%d)(%d)(%d)(%d)",
                  GetSessionName(), action->FileName, action->Action, relaunch, duplicate, busy);
        CFileActionQueue::DeleteAction(action);
        m_bInInsertAction = 0;
        return;
    }
    const QueuedActionMarks marks = MarksOf(action);
    action->pNext = nullptr;
    CTelvaSyncFileLogTable* table = marks.syncType == 2 ? m_pDownloadActionTable : m_pUploadActionTable;
    CFileActionQueue& queue = marks.syncType == 2 ? m_SyncDownloadFileActQue : m_SyncUploadFileActQue;
    const bool stored = table && table->InsertDataAtTail(action) >= 0;
    if (!stored && !queue.InsertAtTail(action)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::InsertSyncAction(%s) InsertAtTail Failed(%s)(%d)",
                  GetSessionName(), marks.fileName, GetLastError());
        CFileActionQueue::DeleteAction(action);
        m_bInInsertAction = 0;
        return;
    }
    // From here on a queued record belongs to the queue's reader.
    if (stored)
        CFileActionQueue::DeleteAction(action);
    IncrementQueuedCount();
    MarkQueuedAction(marks, nullptr);
    if (HANDLE event = marks.syncType == 2 ? m_hDownloadEvent : m_hUploadEvent)
        SetEvent(event);
    if (m_pMainDlg)
        m_pMainDlg->SetTrayTextDirty();
    m_bInInsertAction = 0;
}

void CTelvaSession::InsertMultiSyncAction(std::vector<CFileAction*>& batch, int syncType) {
    CheckQueuedMemory(L"InsertMultiSyncAction", FALSE);
    if (batch.empty() || m_bExit) {
        for (CFileAction* action : batch)
            CFileActionQueue::DeleteAction(action);
        batch.clear();
        return;
    }
    CTelvaSyncFileLogTable* table = syncType == 2 ? m_pDownloadActionTable : m_pUploadActionTable;
    // The table answers 0 as well as -1 when it stored nothing (an action it could not
    // write): each action then goes on its own, to the table or to the in-memory queue.
    if (!table || table->InsertMultiDataAtTail(&batch) <= 0) {
        for (CFileAction* action : batch)
            InsertSyncAction(action);
        batch.clear();
        return;
    }
    for (CFileAction* action : batch) {
        if (!action)
            continue;
        const QueuedActionMarks marks = MarksOf(action);
        const BOOL isDir = action->IsDir;
        CFileActionQueue::DeleteAction(action);
        IncrementQueuedCount();
        MarkQueuedAction(marks, syncType == 2 ? &isDir : nullptr);
        if (HANDLE event = syncType == 2 ? m_hDownloadEvent : m_hUploadEvent)
            SetEvent(event);
    }
    batch.clear();
    if (m_pMainDlg)
        m_pMainDlg->SetTrayTextDirty();
}

// ---- the start callback and its pre-action

void CTelvaSession::MonitorStartAction(ISessionService* session, std::vector<CFileAction*>& batch,
                                       BOOL flush) {
    CTelvaSession* self = static_cast<CTelvaSession*>(session);
    if (self)
        self->m_bInStartAction = 1;
    if (!self || self->m_bExit) {
        // The records are ours: a stopping session frees them.
        for (CFileAction* action : batch)
            CFileActionQueue::DeleteAction(action);
        batch.clear();
        if (self)
            self->m_bInStartAction = 0;
        return;
    }
    if (flush) {
        self->Lock();
        const bool holding = self->m_pHeldAction != nullptr;
        self->Unlock();
        // Every way out clears the inside mark, or a stop would wait for this call for ever.
        if (!holding && batch.empty()) {
            self->m_bInStartAction = 0;
            return;
        }
        if (holding && batch.empty()) {
            auto* placeholder = new (std::nothrow) CFileAction;
            if (!placeholder) {
                self->m_bInStartAction = 0;
                return;
            }
            placeholder->Action = FILE_ACTION_PLACEHOLDER;
            batch.push_back(placeholder);
        }
    }
    self->m_bInStartAction = 1;
    self->m_pStartBatch = &batch;
    std::vector<CFileAction*> insertion;
    CString previousPath;
    DWORD previousCode = 0;
    bool havePrevious = false;
    for (CFileAction*& slot : batch) {
        CFileAction* item = slot;
        slot = nullptr;
        if (!item)
            continue;
        if (self->m_bExit) {
            CFileActionQueue::DeleteAction(item);
            continue;
        }
        const DWORD code = item->Action;
        if (code != FILE_ACTION_ADDED && code != FILE_ACTION_REMOVED && code != FILE_ACTION_MODIFIED &&
            code != FILE_ACTION_RENAMED_NEW_NAME && code != FILE_ACTION_PLACEHOLDER) {
            CFileActionQueue::DeleteAction(item);
            continue;
        }
        // A held action is released ahead of the current item: what came before it must
        // reach the queue first.
        self->Lock();
        const bool holding = self->m_pHeldAction != nullptr;
        self->Unlock();
        if (holding && !insertion.empty()) {
            self->InsertMultiSyncAction(insertion, 1);
            insertion.clear();
        }
        if (!self->MonitorPreAction(&item) || !item)
            continue;
        if (item->Action == FILE_ACTION_MODIFIED) {
            BOOL directory = FALSE;
            if (NorbIsPathDirectory(self->m_MonitoredPathInfo.hConnection, 2, item->FileName, FALSE, L"",
                                    &self->m_bExit, &directory) == 0 &&
                directory) {
                CFileActionQueue::DeleteAction(item);
                continue;
            }
        }
        if (item->Action == FILE_ACTION_REMOVED)
            self->WarnRecycleBinIfDue();
        self->SetActionFileSize(item);
        BOOL relaunch = FALSE;
        BOOL duplicate = FALSE;
        BOOL busy = FALSE;
        if (self->ShouldSkipInsert(item, &relaunch, &duplicate, &busy)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorStartAction(%s) Skip action(3)(ProcessingFile)(%s)(%d)(%d)(%d)",
                      self->GetSessionName(), item->FileName, item->Action, duplicate, busy);
            CFileActionQueue::DeleteAction(item);
            continue;
        }
        const bool bothChanges =
            (item->Action == FILE_ACTION_ADDED || item->Action == FILE_ACTION_MODIFIED) &&
            (previousCode == FILE_ACTION_ADDED || previousCode == FILE_ACTION_MODIFIED);
        const bool repeated =
            havePrevious && item->FileName == previousPath && (item->Action == previousCode || bothChanges);
        havePrevious = true;
        previousPath = item->FileName;
        previousCode = item->Action;
        if (repeated) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorStartAction(%s) Skip action(2)(ProcessingFile)(%s)(%d)(%d)(%d)",
                      self->GetSessionName(), item->FileName, item->Action, 0, 0);
            // The kept action stands for the later change too: it carries the later size.
            if (!insertion.empty() && insertion.back()->FileName == item->FileName && IsFileSized(item) &&
                IsFileSized(insertion.back()))
                insertion.back()->FileSize = item->FileSize;
            CFileActionQueue::DeleteAction(item);
            continue;
        }
        item->pNext = nullptr;
        insertion.push_back(item);
        if (insertion.size() > kInsertBatchLimit) {
            self->InsertMultiSyncAction(insertion, 1);
            insertion.clear();
        }
    }
    self->m_pStartBatch = nullptr;
    batch.clear();
    if (!insertion.empty())
        self->InsertMultiSyncAction(insertion, 1);
    self->m_bInStartAction = 0;
}

BOOL CTelvaSession::ReleaseSmartDeleteMark(CFileAction* held) {
    const CActionContext* context = ContextOf(held);
    if (!context || context->AryView.GetSize() == 0)
        return FALSE;
    UpdateView(&m_ViewPathInfo, context->AryView[0], m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED,
               held->IsDir);
    BOOL present = FALSE;
    NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, m_strSynchronizingMarkerPath, TRUE, FALSE, L"", nullptr,
                      &present);
    return !present;
}

void CTelvaSession::UpdateSpecialCharNameForMove(CActionContext* heldContext, CFileAction* add,
                                                 CActionContext* addContext) {
    if (addContext->AryDestination.GetSize() == 0 || heldContext->AryDestination.GetSize() == 0 ||
        !m_pSpecialCharFileTable || !m_pConnection || !m_pConnection->IsSpecialCharFileEnabled())
        return;
    const CString heldNas = heldContext->AryDestination[0];
    const CString addNas = addContext->AryDestination[0];
    if (!TelvaUtils::IsSpecialCharFile(FALSE, L'/', heldNas, m_strNasRootPath, FALSE, nullptr))
        return;
    const CString localLeaf = TelvaUtils::GetLeafName(add->FileName, L'\\');
    if (TelvaUtils::GetLeafName(add->OldFileName, L'\\') != localLeaf ||
        TelvaUtils::GetLeafName(addNas, L'/') != localLeaf)
        return;
    BOOL viewHolds = FALSE;
    if (addContext->AryView.GetSize() > 0)
        NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, addContext->AryView[0], add->IsDir, FALSE, L"",
                          nullptr, &viewHolds);
    if (viewHolds)
        return;
    // The moved item keeps its NAS name at its new place.
    const CString nasFolder = ParentOf(addNas, L'/');
    CString rebuilt = JoinPath(nasFolder, L'/', TelvaUtils::GetLeafName(heldNas, L'/'));
    const CString nasRoot = WithoutTrailing(m_strNasRootPath, L'/');
    const CString localRoot = WithoutTrailing(m_strLocalRootPath, L'\\');
    SpecialCharFileRecord row;
    row.IsDir = add->IsDir ? 1 : 0;
    row.DestFullPath = rebuilt.Mid(nasRoot.GetLength());
    row.Path = ParentOf(row.DestFullPath, L'/');
    row.DestFileName = TelvaUtils::GetLeafName(heldNas, L'/');
    row.SrcFullPath = add->FileName.Mid(localRoot.GetLength());
    row.SrcFileName = localLeaf;
    SpecialCharFileRecord found;
    if (TranslateSpecialCharPath(row.DestFullPath, L'/', &found) &&
        found.SrcFullPath.CompareNoCase(row.SrcFullPath) != 0) {
        if (m_bUseSpaceSaving && m_bSyncRootConnected) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorPreAction special char file existed(%s)(%s)",
                      row.DestFullPath, found.SrcFullPath);
            DWORD pin = 0;
            if (TelvaUtils::GetPlaceholderState(&pin, nullptr, add->FileName) &&
                pin == VCF_PIN_STATE_UNPINNED && heldContext->AryView.GetSize() > 0) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorPreAction NorbDeleteFileByPath(%s)",
                          heldContext->AryView[0]);
                NorbDeleteFileByPath(m_ViewPathInfo.hConnection, heldContext->AryView[0], TRUE, L"", nullptr);
            }
        }
    } else if (TranslateSpecialCharPath(row.SrcFullPath, L'\\', &found) &&
               found.DestFullPath.Compare(row.DestFullPath) != 0) {
        rebuilt = JoinPath(nasFolder, L'/', TelvaUtils::GetLeafName(found.DestFullPath, L'/'));
    } else if (m_pSpecialCharFileTable->InsertDataAtTail(&row) == -1) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::MonitorPreAction m_pSpecialCharFileTable->InsertDataAtTail(%s)(%s)",
                  row.SrcFullPath, row.DestFullPath);
    }
    addContext->AryDestination[0] = rebuilt;
}

// Windows tells a move to another folder as a removal and an addition, and so it tells an
// item removed and an unrelated one made elsewhere right after. The addition is taken for the
// removed item moved unless the view's record of that item shows it is another: a moved file
// keeps its size and its time, a moved folder the names it holds. Beside those a moved folder
// may hold items moved into it a moment before (their own moves still queued or under way,
// the record does not know them yet), and nothing else.
// An item moved here a moment ago may have its record still at the place it came from: its
// move's job takes the record along once the NAS has made the move. The record is read there
// then. Read at the new place alone, a folder had no names yet, and a new folder made beside
// it after its removal was taken for it moved on.
// An addition no longer at its place because a folder above it was moved on at once, that
// move still to come in the changes, is compared where the move took it: an item may be
// renamed as it is moved to another folder, and judged by its name alone a folder moved into
// another under a new name, that one moved on at once, went from the NAS and was sent up
// again whole. Found at neither place, it has no size, time or names to compare; its name is
// all that tells. An item moved to another folder mostly keeps its name; taken for one moved
// under another name, a removed folder went to the place of a file made in a folder moved
// away at once, and came back there.
bool CTelvaSession::AddedIsAnotherItem(const CFileAction* held, const CFileAction* add) {
    CString heldView = First(ContextOf(held)->AryView);
    BOOL heldIsDir = held->IsDir;
    const auto recordAt = [&](const CString& view, BOOL isDir) {
        BOOL present = FALSE;
        return !view.IsEmpty() &&
               NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, view, isDir, FALSE, L"", nullptr, &present) ==
                   0 &&
               present;
    };
    const CString from = MovedInFrom(held->FileName);
    CString fromView;
    if (!from.IsEmpty() && !heldView.IsEmpty()) {
        fromView = MapLocalToView(from, heldIsDir);
    } else if (!from.IsEmpty()) {
        // With no record at its place the removal did not know the item's kind: the record at
        // the old place tells it, or the one the job has moved meanwhile.
        for (const BOOL isDir : {TRUE, FALSE}) {
            const CString view = MapLocalToView(from, isDir);
            const CString here = MapLocalToView(held->FileName, isDir);
            if (recordAt(view, isDir) || recordAt(here, isDir)) {
                heldIsDir = isDir;
                fromView = view;
                heldView = here;
                break;
            }
        }
    }
    if (heldView.IsEmpty())
        return false;
    WIN32_FILE_ATTRIBUTE_DATA now{};
    // Gone because a folder above it was moved on at once: it is compared where that move took it.
    CString addPlace = add->FileName;
    if (!GetFileAttributesExW(addPlace, GetFileExInfoStandard, &now)) {
        addPlace = PlaceAfterQueuedMoveAbove(add->FileName);
        if (addPlace.IsEmpty() || !GetFileAttributesExW(addPlace, GetFileExInfoStandard, &now))
            return TelvaUtils::GetLeafName(add->FileName, L'\\')
                       .CompareNoCase(TelvaUtils::GetLeafName(held->FileName, L'\\')) != 0;
    }
    const bool folder = (now.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The old place is read first: a record the job moves meanwhile is then found at the new.
    const bool recordedThere = recordAt(fromView, heldIsDir);
    const bool recorded = recordAt(heldView, heldIsDir);
    if (!recordedThere && !recorded)
        return false;
    if (folder != (heldIsDir != 0))
        return true;
    if (folder) {
        std::set<std::wstring> names = recordedThere ? NamesIn(fromView, true) : std::set<std::wstring>();
        if (recorded)
            names.merge(NamesIn(heldView, true));
        const std::set<std::wstring> there = NamesIn(addPlace, false);
        if (!std::includes(there.begin(), there.end(), names.begin(), names.end()))
            return true;
        for (const std::wstring& name : there)
            if (!names.count(name) && !MovedInLately(JoinPath(held->FileName, L'\\', name.c_str())))
                return true;
        return false;
    }
    NorbViewFileInfo record{};
    const auto readRecord = [&](const CString& view) {
        return !view.IsEmpty() && NorbGetViewFileInfoByPath(m_ViewPathInfo.hConnection, 2, view,
                                                            NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, &record);
    };
    if (!readRecord(fromView) && !readRecord(heldView))
        return false;
    const LONGLONG size = (static_cast<LONGLONG>(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
    const ULONGLONG a = TicksOf(now.ftLastWriteTime), b = TicksOf(record.ftLastWriteTime);
    // The NAS keeps whole seconds: a record taken from it may be up to a second off.
    constexpr ULONGLONG kSecond = 10000000;
    return size != record.llFileSize || (a > b ? a - b : b - a) >= kSecond;
}

CString CTelvaSession::PlaceAfterQueuedMoveAbove(const CString& localPath) {
    // The changes still to come, in their order: the rest of the batch, then the monitor's queue.
    struct Coming {
        DWORD action;
        CString path, oldPath;
    };
    std::vector<Coming> coming;
    const auto take = [&](const CFileAction* action) {
        coming.push_back({action->Action, action->FileName, action->OldFileName});
    };
    if (m_pStartBatch)
        for (const CFileAction* action : *m_pStartBatch)
            if (action)
                take(action);
    if (m_pDirMonitor) {
        CFileActionQueue& pending = m_pDirMonitor->m_FileActionQueue;
        if (pending.Lock()) {
            const CFileAction* next = pending.Head();
            for (UINT i = 0, count = pending.GetCount(); next && i < count; ++i, next = next->pNext)
                take(next);
            pending.Unlock();
        }
    }
    // A folder moved to another folder comes as its removal and then its addition; renamed where
    // it is, as the new name with the old. Each later move of a folder above carries it on.
    CString place = localPath;
    bool moved = false;
    for (size_t i = 0; i < coming.size(); ++i) {
        CString from, to;
        if (coming[i].action == FILE_ACTION_RENAMED_NEW_NAME && !coming[i].oldPath.IsEmpty()) {
            from = coming[i].oldPath;
            to = coming[i].path;
        } else if (coming[i].action == FILE_ACTION_REMOVED && i + 1 < coming.size() &&
                   coming[i + 1].action == FILE_ACTION_ADDED) {
            from = coming[i].path;
            to = coming[i + 1].path;
        }
        const CString folder = WithTrailing(WithoutTrailing(from, L'\\'), L'\\');
        if (from.IsEmpty() || to.IsEmpty() || place.GetLength() <= folder.GetLength() ||
            !PrefixNoCase(place, folder))
            continue;
        place = JoinPath(WithoutTrailing(to, L'\\'), L'\\', place.Mid(folder.GetLength()));
        moved = true;
    }
    return moved ? place : CString();
}

void CTelvaSession::NoteMovedIn(const CString& localPath, const CString& fromPath, bool joined) {
    const ULONGLONG tick = GetTickCount64();
    std::erase_if(m_LocalMovesIn, [tick](const LocalMoveIn& move) { return move.forgotten <= tick; });
    if (m_LocalMovesIn.size() >= kMovesInKept)
        m_LocalMovesIn.erase(m_LocalMovesIn.begin());
    m_LocalMovesIn.push_back({localPath, fromPath, tick + kMovedInMs, joined});
}

bool CTelvaSession::MovedInLately(const CString& localPath) const {
    const ULONGLONG tick = GetTickCount64();
    return std::any_of(m_LocalMovesIn.begin(), m_LocalMovesIn.end(), [&](const LocalMoveIn& move) {
        return move.joined && move.forgotten > tick && move.path.CompareNoCase(localPath) == 0;
    });
}

// Where the item at `localPath` was a moment ago, when it, or a folder above it, was moved
// there lately; empty otherwise. The latest such move counts.
CString CTelvaSession::MovedInFrom(const CString& localPath) const {
    const ULONGLONG tick = GetTickCount64();
    for (auto move = m_LocalMovesIn.rbegin(); move != m_LocalMovesIn.rend(); ++move) {
        if (move->forgotten <= tick || move->from.IsEmpty() || !IsAtOrBelow(localPath, move->path, L'\\'))
            continue;
        return move->from + localPath.Mid(WithoutTrailing(move->path, L'\\').GetLength());
    }
    return CString();
}

void CTelvaSession::MergeHeldRemovalIntoMove(CFileAction* held, CFileAction* add) {
    CActionContext* heldContext = ContextOf(held);
    CActionContext* addContext = ContextOf(add);
    const CString heldDest = First(heldContext->AryDestination);
    const CString heldView = First(heldContext->AryView);
    const CString heldCache = First(heldContext->AryDestCache);
    if (held->IsSmartMode && held->ArchiveDecision == 1 && !heldView.IsEmpty()) {
        // The item was moved, not deleted: its archive entry goes again.
        const WCHAR sep = m_ViewPathInfo.wPathSymbol ? m_ViewPathInfo.wPathSymbol : L'\\';
        const CString entry =
            held->IsDir ? JoinPath(JoinPath(heldView, sep, L".telva"), sep, L".archivefolder") : heldView;
        UpdateView(&m_ViewPathInfo, entry, m_strArchivePath, FILE_ACTION_REMOVED, FALSE);
    }
    add->OldFileName = held->FileName;
    NoteMovedIn(add->FileName, held->FileName);
    UpdateSpecialCharNameForMove(heldContext, add, addContext);
    if (!heldDest.IsEmpty())
        addContext->AryOldDest.Add(heldDest);
    if (!heldView.IsEmpty()) {
        addContext->AryOldView.Add(heldView);
        // An item moved on again before its addition was looked at (a folder moved into
        // another that is moved on at once) has no view path at the new place: the move's
        // job would keep the records under the old name, and what the item holds would have
        // no record wherever it went next. It is the removed item, of that item's kind.
        if (addContext->AryView.GetSize() == 0) {
            const CString view = MapLocalToView(add->FileName, held->IsDir);
            if (!view.IsEmpty()) {
                add->IsDir = held->IsDir;
                addContext->AryView.Add(view);
            }
        }
    }
    if (!heldCache.IsEmpty())
        addContext->AryOldDestCache.Add(heldCache);
    add->Action = FILE_ACTION_RENAMED_NEW_NAME;
    heldContext->Reset();
    CFileActionQueue::DeleteAction(held);
}

void CTelvaSession::DecideCopyDir(CFileAction* held) {
    CActionContext* context = ContextOf(held);
    auto setCopyDir = [&](BOOL value) {
        held->CopyDir = value;
        if (context)
            context->CopyDir = value;
    };
    if (PathIsDirectoryEmptyW(held->FileName)) {
        setCopyDir(0);
        return;
    }
    const CString mirror =
        TranslateBackDir(held->FileName, static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath)),
                         m_strSynchronizingMarkerPath, m_ViewPathInfo.hConnection, 0);
    if (mirror.IsEmpty() || !IsEmptyTreeFolder(m_ViewPathInfo.hConnection, mirror))
        return;
    const CString folder = WithTrailing(held->FileName, L'\\');
    Unlock();
    setCopyDir(1);
    // A folder still being filled is synced item by item: the monitor's next action says so.
    if (m_pDirMonitor) {
        for (int look = 0; look < 3; ++look) {
            CFileActionQueue& pending = m_pDirMonitor->m_FileActionQueue;
            bool seen = false;
            if (pending.Lock()) {
                if (const CFileAction* next = pending.Head()) {
                    seen = true;
                    const bool itself =
                        next->Action == FILE_ACTION_MODIFIED &&
                        WithoutTrailing(next->FileName, L'\\').CompareNoCase(held->FileName) == 0;
                    const bool below =
                        (next->Action == FILE_ACTION_ADDED || next->Action == FILE_ACTION_MODIFIED) &&
                        next->FileName.GetLength() > folder.GetLength() &&
                        PrefixNoCase(next->FileName, folder);
                    if (itself || below)
                        setCopyDir(0);
                }
                pending.Unlock();
            }
            if (seen)
                break;
            Sleep(50);
        }
    }
    if (!IsEmptyTreeFolder(m_ViewPathInfo.hConnection, mirror))
        setCopyDir(0);
    Lock();
}

BOOL CTelvaSession::MonitorPreAction(CFileAction** item) {
    if (!item || !*item)
        return FALSE;
    CFileAction* current = *item;
    BOOL refreshStatus = FALSE;
    Lock();
    // A rename's records stay at the old name until its job has renamed the item on the NAS.
    if (current->Action == FILE_ACTION_RENAMED_NEW_NAME && !current->OldFileName.IsEmpty())
        NoteMovedIn(current->FileName, current->OldFileName, false);
    if (CFileAction* held = m_pHeldAction) {
        CActionContext* heldContext = ContextOf(held);
        if (held->Action == FILE_ACTION_REMOVED) {
            const bool smartDelete = held->IsSmartMode && held->ArchiveDecision == 1;
            // Replaced: only the new file travels. Not so one made again in another case only
            // (a.txt removed, A.TXT made): the NAS holds both names, and the removed one goes
            // from it, or the item moved to the new spelling if it is the same one.
            if (current->Action == FILE_ACTION_ADDED && held->FileName == current->FileName) {
                if (smartDelete)
                    refreshStatus = ReleaseSmartDeleteMark(held);
                CFileActionQueue::DeleteAction(held);
                m_pHeldAction = nullptr;
            } else if (current->Action == FILE_ACTION_ADDED && heldContext && ContextOf(current) &&
                       heldContext->AryDestination.GetSize() > 0 && !AddedIsAnotherItem(held, current)) {
                MergeHeldRemovalIntoMove(held, current);
                m_pHeldAction = nullptr;
            } else if (smartDelete) {
                // Kept on the NAS and listed in the archive: nothing is queued.
                refreshStatus = ReleaseSmartDeleteMark(held);
                CFileActionQueue::DeleteAction(held);
                m_pHeldAction = nullptr;
            }
        } else if (held->Action == FILE_ACTION_ADDED) {
            BOOL directory = FALSE;
            if (current->Action == FILE_ACTION_PLACEHOLDER ||
                (current->Action == FILE_ACTION_MODIFIED &&
                 TelvaUtils::GetDirectoryFlag(current->FileName, &directory) == 0 && directory))
                DecideCopyDir(held);
        }
    }
    if (CFileAction* release = m_pHeldAction) {
        m_pHeldAction = nullptr;
        Unlock();
        if (release->Action == FILE_ACTION_REMOVED)
            WarnRecycleBinIfDue();
        SetActionFileSize(release);
        InsertSyncAction(release);
        Lock();
    }
    BOOL keep = TRUE;
    BOOL directory = FALSE;
    if (current->Action == FILE_ACTION_REMOVED ||
        (current->Action == FILE_ACTION_ADDED &&
         TelvaUtils::GetDirectoryFlag(current->FileName, &directory) == 0 && directory)) {
        m_pHeldAction = current;
        *item = nullptr;
        keep = FALSE;
    } else if (current->Action == FILE_ACTION_PLACEHOLDER) {
        CFileActionQueue::DeleteAction(current);
        *item = nullptr;
        keep = FALSE;
    }
    Unlock();
    if (refreshStatus)
        UpdateStatus(TRUE);
    return keep;
}
