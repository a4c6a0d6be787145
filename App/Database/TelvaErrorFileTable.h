// The files and folders of one folder pair that failed to synchronise ("ErrorFile.db"),
// one row per path, with the error code and the file's size and time at the failure.
// Paths are kept with back-slashes.
#pragma once

#include "TelvaDBTableBase.h"

#include <vector>

struct ErrorFileRecord {
    ErrorFileRecord() { Reset(); }
    void Reset();

    int32_t File_ID;
    int32_t IsFolder;
    CString PathName;
    int32_t ErrorCode;
    int32_t UpdateFrom;
    int64_t FileSize;
    int64_t FileLastWriteTime;
};

class CTelvaErrorFileTable : public CTelvaDBTableBase {
public:
    CTelvaErrorFileTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::InsertDataAtTail;

    int Initialize() override;
    // pRow: an ErrorFileRecord; its path is turned to back-slashes in place. An earlier row
    // of the path is replaced. The new File_ID, or -1.
    LONGLONG InsertDataAtTail(LPVOID pRow) override;
    // pRow: an ErrorFileRecord to fill.
    int GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) override;
    int DeleteRecordByID(int fileId) override;

    // Every row of the path, or with an error code only the rows with that code.
    bool DeleteRecordByInfo(LPCWSTR path, const int* errorCode);
    // All rows that have a path, in the order SQLite returns them.
    bool GetData(std::vector<ErrorFileRecord>& rows);
    BOOL GetDBString(const ErrorFileRecord* row, std::string& columns, std::string& values);
};
