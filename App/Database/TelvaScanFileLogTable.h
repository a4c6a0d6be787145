// The pending scan requests of a folder pair or of the cache watchdog ("ScanFileLog.db",
// "BuildCacheLog.db" and their "Tmp" twins), first in, first out. The owner deletes and
// creates the file each time it starts using the queue, so rows never outlive the run that
// wrote them. A row refers to the owner's path records by slot; the owner maps them back.
#pragma once

#include "TelvaDBTableBase.h"

#include "FileAction.h"
#include "SessionService.h"

#include "AfxCore.h"

// One scan request in memory, carried by a file action as its context: the scan's flags and
// copies of the path records of the trees involved, each with the request's path in its
// own tree.
class CScanPathContext : public CObject {
public:
    CScanPathContext() { Reset(); }
    ~CScanPathContext() override = default;

    // Every member 0 and every record zero-filled, except CaseSensitive, which is 1.
    void Reset();
    // The other context's flags, kinds and five path records; nothing for no context.
    void CopyFrom(const CScanPathContext* other);

    BOOL IsInitComplete;
    BOOL WaitforScanComplete;
    BOOL UpdateView;
    BOOL IsDuringRestore;
    BOOL IsDir;
    BOOL ScanFolderFirst;
    BOOL SyncFolderFirst;
    BOOL FlushLocalChange;
    BOOL BuildFullCacheComplete;
    BOOL UseSrcCache;
    BOOL UseDestCache;
    BOOL CaseSensitive;
    BOOL IgnoreCompare;
    BOOL IgnoreSmartDeleteCheck;
    BOOL IgnoreMultipartUpload;
    int32_t RefreshViewFlag;
    LONGLONG BuildCacheFlag;
    SyncPathInfo SrcPathInfo;
    SyncPathInfo ViewPathInfo;
    SyncPathInfo DestPathInfo;
    SyncPathInfo SrcCachePathInfo;
    SyncPathInfo DestCachePathInfo;
};

class CTelvaScanFileLogTable : public CTelvaDBTableBase {
public:
    CTelvaScanFileLogTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::GetDataAtHead;
    using CTelvaDBTableBase::InsertDataAtTail;

    int Initialize() override;
    int DeleteRecordByID(int id) override;

    // The INSERT lists of a scan action (its context a CScanPathContext). The source and
    // destination records are always referred to, the view and cache records only when
    // their current path is set; each must be one of the session's records. A path that
    // would not fit a path record is refused.
    BOOL GetDBString(ISessionService* session, const CFileAction* action, std::string& columns,
                     std::string& values);
    // The new ScanFile_ID, or -1.
    LONGLONG InsertDataAtTail(ISessionService* session, const CFileAction* action);
    // 1 when a row has exactly this path and directory flag, 0 when none has (or the query
    // failed), -1 for invalid arguments. The record only has to be given.
    int IsDuplicate(const SyncPathInfo* record, const CString& path, BOOL isDir);
    // Takes the first row into the action and its context, the records filled from the
    // session's and the path translated into each tree. The row's id; 0 with *isEmpty set
    // for an empty table; -1 on failure and for a row without a path (which is removed).
    int GetDataAtHead(ISessionService* session, CFileAction* action, BOOL* isEmpty);
};
