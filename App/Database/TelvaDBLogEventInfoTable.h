// The queue of NAS log events of one folder pair that were fetched but not yet processed
// ("LogEventInfo.db"). The session appends each event and takes the oldest one.
#pragma once

#include "DatabaseRecords.h"
#include "TelvaDBTableBase.h"

class CTelvaDBLogEventInfoTable : public CTelvaDBTableBase {
public:
    CTelvaDBLogEventInfoTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::InsertDataAtTail;

    // 1, or 0 when the table cannot be created or the file has a newer schema version.
    int Initialize() override;
    // pRow: a LogEventRecord (read only). The new File_ID, or -1.
    LONGLONG InsertDataAtTail(LPVOID pRow) override;
    // pRow: a LogEventRecord to fill.
    int GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) override;
    int DeleteRecordByID(int fileId) override;

    BOOL GetDBString(const LogEventRecord* row, std::string& columns, std::string& values);
};
