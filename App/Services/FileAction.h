// One queued file action of a sync session: what changed, where, and the context object
// (a CActionContext for a sync action, a CScanPathContext for a scan request) that the
// action's owner constructs and owns. The queue tables store and restore these members.
#pragma once

#include "AfxCore.h"
#include "CString.h"
#include "WinTypes.h"

// The action codes are those of the directory-change records.
#ifndef FILE_ACTION_ADDED
#define FILE_ACTION_ADDED 0x00000001
#define FILE_ACTION_REMOVED 0x00000002
#define FILE_ACTION_MODIFIED 0x00000003
#define FILE_ACTION_RENAMED_OLD_NAME 0x00000004
#define FILE_ACTION_RENAMED_NEW_NAME 0x00000005
#endif

class CFileAction {
public:
    CFileAction() = default;
    CFileAction(const CFileAction&) = delete;
    CFileAction& operator=(const CFileAction&) = delete;

    DWORD Action = 0; // FILE_ACTION_ADDED 1 ... FILE_ACTION_RENAMED_NEW_NAME 5
    CString FileName; // the item's full path
    CString OldFileName;
    CString CacheFileName;
    CString OldCacheFileName;
    CObject* pContext = nullptr; // not owned by the action
    BOOL CopyDir = 0;            // the action copies a whole folder
    BOOL IsProcessFolderFirst = 0;
    BOOL IsDir = 0; // nonzero for a folder
    LONGLONG FileSize = 0;
};
