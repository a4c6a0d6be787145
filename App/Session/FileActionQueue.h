// The in-memory queue of file actions that a session keeps for its uploads and downloads,
// the watchdog for its scans and the change monitor for what it parsed: a singly linked
// list of CFileAction records under one mutex, with the duplicate tests the producers run
// before they add. The queue owns its records and their contexts.
#pragma once

#include "FileAction.h"
#include "WinTypes.h"

#include <vector>

class CFileActionQueue {
public:
    CFileActionQueue();
    // Deletes what is still queued.
    ~CFileActionQueue();
    CFileActionQueue(const CFileActionQueue&) = delete;
    CFileActionQueue& operator=(const CFileActionQueue&) = delete;

    // Appends a record made with new; 1, or 0 for a null record (the queue then owns
    // nothing of it).
    int InsertAtTail(CFileAction* action);
    // The same at the head, for a record taken out that goes back before the others.
    int InsertAtHead(CFileAction* action);
    // 0 when the queue is empty; else 1 and the head in *action, taken out of the queue
    // (and then the caller's) when `remove` is set.
    int GetDataAtHead(CFileAction** action, BOOL remove);
    UINT GetCount();
    // Moves every queued record, head first, to the end of `batch`; the number moved.
    UINT MoveAllToBatch(std::vector<CFileAction*>& batch);

    // Whether a record of `path` with that folder flag is queued; TRUE at once for an
    // empty path. The comparison is exact (case and all) in both modes: a scan queued for
    // a folder does not stand for the scans of what lies below it, so prefix mode matches
    // the same path only, as exact mode does.
    BOOL FindPath(const CString& path, BOOL isDirectory, BOOL exact);
    // Whether the action (code, name, old name) is already covered by a queued one. The
    // folder flag comes from `isDirectory`, or when it is null from the engine's answer for
    // the queued record's path (a failed answer: not covered).
    BOOL IsDuplicate(DWORD action, const CString& fileName, const CString& oldFileName,
                     const BOOL* isDirectory);

    // Deletes every record with its context; the queue stays usable.
    void RemoveAll();

    // The queue's mutex, for a reader that walks the records itself (from Head(), through
    // each record's pNext, at most GetCount() of them) while it holds the lock.
    BOOL Lock();
    void Unlock();
    CFileAction* Head() const { return m_pHead; }

    // Deletes a record taken out of a queue or batch, its context first.
    static void DeleteAction(CFileAction* action);

private:
    void DeleteRecords();

    UINT m_unCount = 0;
    CFileAction* m_pHead = nullptr;
    CFileAction* m_pTail = nullptr;
    HANDLE m_hMutex = nullptr;
};
