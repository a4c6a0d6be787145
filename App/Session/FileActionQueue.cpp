#include "FileActionQueue.h"

#include "Norb.h"
#include "TelvaDebugLog.h"
#include "Win32.h"

namespace {

// Holds the queue's mutex for a scope. A wait that fails (a thread being ended) leaves the
// queue alone: the operation then does nothing.
class QueueLock {
public:
    explicit QueueLock(CFileActionQueue& queue) : m_queue(queue), m_held(queue.Lock()) {}
    ~QueueLock() {
        if (m_held)
            m_queue.Unlock();
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    bool Held() const { return m_held; }

private:
    CFileActionQueue& m_queue;
    bool m_held;
};

bool IsAddOrModify(DWORD action) {
    return action == FILE_ACTION_ADDED || action == FILE_ACTION_MODIFIED;
}

} // namespace

CFileActionQueue::CFileActionQueue() : m_hMutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

CFileActionQueue::~CFileActionQueue() {
    // The owner is the last user: no lock is needed, nor does its failure keep anything.
    DeleteRecords();
    if (m_hMutex)
        CloseHandle(m_hMutex);
}

BOOL CFileActionQueue::Lock() {
    if (!m_hMutex)
        return FALSE;
    const DWORD wait = WaitForSingleObject(m_hMutex, INFINITE);
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0;
}

void CFileActionQueue::Unlock() {
    ReleaseMutex(m_hMutex);
}

void CFileActionQueue::DeleteAction(CFileAction* action) {
    if (!action)
        return;
    delete action->pContext;
    action->pContext = nullptr;
    action->Delete();
}

int CFileActionQueue::InsertAtTail(CFileAction* action) {
    if (!action)
        return 0;
    QueueLock lock(*this);
    if (!lock.Held())
        return 0;
    action->pNext = nullptr;
    if (m_pTail)
        m_pTail->pNext = action;
    else
        m_pHead = action;
    m_pTail = action;
    ++m_unCount;
    return 1;
}

int CFileActionQueue::InsertAtHead(CFileAction* action) {
    if (!action)
        return 0;
    QueueLock lock(*this);
    if (!lock.Held())
        return 0;
    action->pNext = m_pHead;
    m_pHead = action;
    if (!m_pTail)
        m_pTail = action;
    ++m_unCount;
    return 1;
}

int CFileActionQueue::GetDataAtHead(CFileAction** action, BOOL remove) {
    if (!action)
        return 0;
    *action = nullptr;
    QueueLock lock(*this);
    if (!lock.Held() || !m_pHead)
        return 0;
    *action = m_pHead;
    if (remove) {
        m_pHead = m_pHead->pNext;
        if (!m_pHead)
            m_pTail = nullptr;
        (*action)->pNext = nullptr;
        --m_unCount;
    }
    return 1;
}

UINT CFileActionQueue::GetCount() {
    QueueLock lock(*this);
    return lock.Held() ? m_unCount : 0;
}

UINT CFileActionQueue::MoveAllToBatch(std::vector<CFileAction*>& batch) {
    QueueLock lock(*this);
    if (!lock.Held())
        return 0;
    const UINT moved = m_unCount;
    for (CFileAction* action = m_pHead; action;) {
        CFileAction* next = action->pNext;
        action->pNext = nullptr;
        batch.push_back(action);
        action = next;
    }
    m_pHead = m_pTail = nullptr;
    m_unCount = 0;
    return moved;
}

BOOL CFileActionQueue::FindPath(const CString& path, BOOL isDirectory, BOOL) {
    if (path.IsEmpty())
        return TRUE;
    QueueLock lock(*this);
    if (!lock.Held())
        return FALSE;
    UINT walked = 0;
    for (CFileAction* action = m_pHead; action && walked < m_unCount; action = action->pNext, ++walked) {
        if ((action->IsDir != 0) == (isDirectory != 0) && action->FileName == path)
            return TRUE;
    }
    return FALSE;
}

BOOL CFileActionQueue::IsDuplicate(DWORD code, const CString& fileName, const CString& oldFileName,
                                   const BOOL* isDirectory) {
    QueueLock lock(*this);
    if (!lock.Held())
        return FALSE;
    // Only the last queued record of the name decides: an earlier change followed by a
    // removal of the same name does not cover a new change, which would otherwise be dropped
    // and leave the removal as the final word on the NAS.
    BOOL duplicate = FALSE;
    UINT walked = 0;
    for (CFileAction* queued = m_pHead; queued && walked < m_unCount; queued = queued->pNext, ++walked) {
        if (queued->FileName != fileName)
            continue;
        if (code == FILE_ACTION_RENAMED_NEW_NAME && !oldFileName.IsEmpty()) {
            duplicate = queued->Action == FILE_ACTION_RENAMED_NEW_NAME && queued->OldFileName == oldFileName;
        } else if (IsAddOrModify(code) && IsAddOrModify(queued->Action)) {
            // A write covers an addition of a file; a folder is only covered by a queued
            // change of its own, as its addition also copies what it holds.
            BOOL folder = FALSE;
            if (isDirectory)
                folder = *isDirectory;
            else if (NorbIsPathDirectory(nullptr, 2, queued->FileName, TRUE, nullptr, nullptr, &folder) !=
                     0) {
                // Unknown kind: queue the change rather than risk dropping it.
                duplicate = FALSE;
                continue;
            }
            duplicate = !folder || queued->Action == FILE_ACTION_MODIFIED;
        } else {
            duplicate = queued->Action == code;
        }
    }
    if (duplicate)
        TELVA_LOG(TELVA_LOG_DETAIL,
                  L"CFileActionQueue::IsDuplicate(TRUE)(unAction=%d)(pstrFileName=%s)(pstrOldFileName=%s)("
                  L"bFindAll=%d)",
                  code, fileName, oldFileName, 1);
    return duplicate;
}

void CFileActionQueue::RemoveAll() {
    QueueLock lock(*this);
    if (lock.Held())
        DeleteRecords();
}

void CFileActionQueue::DeleteRecords() {
    for (CFileAction* action = m_pHead; action;) {
        CFileAction* next = action->pNext;
        DeleteAction(action);
        action = next;
    }
    m_pHead = m_pTail = nullptr;
    m_unCount = 0;
}
