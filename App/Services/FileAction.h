// One queued file action of a sync session: what changed, where, and the context object
// (a CActionContext for a sync action, a CScanPathContext for a scan request). Whoever
// holds the record (a queue, a batch) owns it and its context, and deletes the context
// before the record. The queue tables store and restore these members.
#pragma once

#include "AfxCore.h"
#include "CString.h"
#include "DirectoryChanges.h" // the action codes are those of the directory-change records
#include "WinTypes.h"

class ISessionService;

// Not a change: a marker with an empty name that the change monitor queues in place of an
// action the session refused and after a change at the top of the pair's folder, so that
// the session can release a removal it holds back.
#define FILE_ACTION_PLACEHOLDER 15

class CFileAction {
public:
    CFileAction() = default;
    CFileAction(const CFileAction&) = delete;
    CFileAction& operator=(const CFileAction&) = delete;

    // Back to an empty record: codes and flags 0, no link and no context (neither is
    // freed), the size unknown (-1), the texts empty.
    void Reset() {
        Action = ArchiveDecision = 0;
        FileName.Empty();
        OldFileName.Empty();
        CacheFileName.Empty();
        OldCacheFileName.Empty();
        pNext = nullptr;
        pContext = nullptr;
        pOwner = nullptr;
        hThread = nullptr;
        CopyDir = IsProcessFolderFirst = IsDir = IsSmartMode = IsViewMarked = 0;
        FileSize = -1;
    }
    // Empties a record that is handed out again (a slot's): as Reset, but the context stays
    // with the record.
    void Clear() {
        CObject* context = pContext;
        Reset();
        pContext = context;
    }
    // Frees a record made with new; its owner has deleted the context first.
    void Delete() { delete this; }
    // The other record's codes, flags, size and texts. Neither its link to the next queued
    // record nor its context comes along: the context belongs to the other record's holder,
    // and a copy that is queued gets a context of its own.
    void CopyFrom(const CFileAction* other) {
        if (!other || other == this)
            return;
        Action = other->Action;
        ArchiveDecision = other->ArchiveDecision;
        FileName = other->FileName;
        OldFileName = other->OldFileName;
        CacheFileName = other->CacheFileName;
        OldCacheFileName = other->OldCacheFileName;
        CopyDir = other->CopyDir;
        IsProcessFolderFirst = other->IsProcessFolderFirst;
        IsDir = other->IsDir;
        IsSmartMode = other->IsSmartMode;
        FileSize = other->FileSize;
        IsViewMarked = other->IsViewMarked;
    }

    DWORD Action = 0;          // FILE_ACTION_ADDED 1 ... FILE_ACTION_RENAMED_NEW_NAME 5, or 15
    DWORD ArchiveDecision = 0; // smart delete: 0 none, 1 add to the archive, 2 remove from it
    CString FileName;          // the item's full path
    CString OldFileName;
    CString CacheFileName;
    CString OldCacheFileName;
    CFileAction* pNext = nullptr; // the next record of a CFileActionQueue
    CObject* pContext = nullptr;  // owned with the record, see above
    BOOL CopyDir = 0;             // the action copies a whole folder
    BOOL IsProcessFolderFirst = 0;
    BOOL IsDir = 0;        // nonzero for a folder
    BOOL IsSmartMode = 0;  // the path is in smart-delete mode
    LONGLONG FileSize = 0; // -1 when unknown
    BOOL IsViewMarked = 0; // the view tree marks the path as synchronizing
    // The session a dispatch slot runs the action for, and the dispatch thread running it;
    // neither is copied with the action.
    ISessionService* pOwner = nullptr;
    HANDLE hThread = nullptr;
};
