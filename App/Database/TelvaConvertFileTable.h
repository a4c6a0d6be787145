// The files and folders of a space-saving folder pair waiting to become online-only
// ("ConvertFile.db"), one row per item and directory flag, with the trigger bits that
// queued it. The file persists from run to run; the free-up-space thread reads it page by
// page.
#pragma once

#include "TelvaDBTableBase.h"

#include <vector>

struct ConvertFileRecord {
    ConvertFileRecord() { Reset(); }
    // The numbers 0, the path empty.
    void Reset();

    int32_t File_ID;
    BOOL IsDir;
    CString Path; // full local path with back-slashes
    LONGLONG TriggerAction;
};

class CTelvaConvertFileTable : public CTelvaDBTableBase {
public:
    CTelvaConvertFileTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::InsertDataAtTail;

    int Initialize() override;
    // pRow: a ConvertFileRecord. An earlier row of the path and directory flag is replaced,
    // also when the record is refused. The new File_ID, or -1.
    LONGLONG InsertDataAtTail(LPVOID pRow) override;
    // pRow: a ConvertFileRecord to fill (left alone for a row without a path).
    int GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) override;
    int DeleteRecordByID(int id) override;

    BOOL GetDBString(const ConvertFileRecord* record, std::string& columns, std::string& values);
    // At most 20 rows in File_ID order, from firstId on (below 1: from the start).
    BOOL GetDataInfo(std::vector<ConvertFileRecord>& records, int firstId);
    // The rows of the path (slashes count as back-slashes) and directory flag. With a
    // trigger value only the rows queued by exactly its first trigger bit of 32, 34 and 33
    // go; a trigger without any of them removes nothing.
    BOOL DeleteRecordByPath(const CString& path, BOOL isDir, const LONGLONG* trigger);
    // The next row gets File_ID 1 again.
    void ResetTable();
};
