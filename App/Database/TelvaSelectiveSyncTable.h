// The NAS sub-folders a folder pair leaves out of synchronisation ("SelectiveSync.db").
// The file persists from run to run; the session replaces the list as a whole.
#pragma once

#include "TelvaDBTableBase.h"

#include <vector>

struct SelectiveSyncFolderRecord {
    int32_t Folder_ID; // 0 in records built for insertion
    int32_t Valid;     // 1 for a record in use
    CString Path;      // the folder's path on the NAS
};

class CTelvaSelectiveSyncTable : public CTelvaDBTableBase {
public:
    CTelvaSelectiveSyncTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::InsertDataAtTail;

    int Initialize() override;
    // pRow: a SelectiveSyncFolderRecord. The new Folder_ID, or -1.
    LONGLONG InsertDataAtTail(LPVOID pRow) override;
    // pRows: a std::vector<SelectiveSyncFolderRecord>, written 100 rows per statement;
    // records without a path are skipped. The result of the last statement run, -1 when
    // none ran, 0 when a record could not be built.
    LONGLONG InsertMultiDataAtTail(LPVOID pRows) override;
    int DeleteRecordByID(int id) override;

    // Replaces the whole list in one transaction: afterwards the table holds exactly the
    // records with a path, or, when anything failed, the list it held before. The session
    // uses this whenever the list changes, so a failure never leaves excluded folders
    // unlisted.
    BOOL ReplaceAllRecords(const std::vector<SelectiveSyncFolderRecord>& records);
    // All rows sorted by path; TRUE when the table was read.
    BOOL GetDataInfo(std::vector<SelectiveSyncFolderRecord>& records);

    static bool GetDBString(const SelectiveSyncFolderRecord* record, std::string& columns,
                            std::string& values);

private:
    // Writes the records 100 per statement; `failed` tells whether any record or statement
    // failed. The result as InsertMultiDataAtTail gives it.
    LONGLONG InsertRows(const std::vector<SelectiveSyncFolderRecord>& records, bool& failed);
};
