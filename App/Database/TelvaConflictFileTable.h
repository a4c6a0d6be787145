// The conflicts of one folder pair waiting for the conflict pass ("ConflictFile.db"). The
// transfer and scan threads add conflicts; the pass reads the first one, resolves it and
// deletes it by id.
#pragma once

#include "TelvaDBTableBase.h"

#include "Norb.h"

// One conflict: the file in the source, view and destination trees and in the two caches.
// Only the current path of each record is stored; the reader completes the records from
// the session's own path records. Readers pass a zero-filled record.
struct ConflictFileRecord {
    SyncPathInfo SrcPathInfo;
    SyncPathInfo ViewPathInfo;
    SyncPathInfo DestPathInfo;
    SyncPathInfo SrcCachePathInfo;
    SyncPathInfo DestCachePathInfo;
    BOOL UpdateView;
    BOOL IsDuringRestore;
    BOOL bUseSrcCache;
    BOOL bUseDestCache;
    int32_t SyncType; // 1 towards the NAS, 2 towards the local folder
};

class CTelvaConflictFileTable : public CTelvaDBTableBase {
public:
    CTelvaConflictFileTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::InsertDataAtTail;

    int Initialize() override;
    // pRow: a ConflictFileRecord. The new ConflictFile_ID, or -1.
    LONGLONG InsertDataAtTail(LPVOID pRow) override;
    // pRow: a ConflictFileRecord to fill. A row whose paths are missing or do not fit the
    // records is still returned by id (and deleted when asked), with empty paths, so a
    // damaged row cannot block the queue.
    int GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) override;
    int DeleteRecordByID(int id) override;
    // Whether a waiting conflict names these two files, as source and destination in
    // either order (a scan of each side finds the same conflict).
    BOOL IsDuplicate(const CString& file1, const CString& file2);

    static bool GetDBString(const ConflictFileRecord* record, std::string& columns, std::string& values);
};
