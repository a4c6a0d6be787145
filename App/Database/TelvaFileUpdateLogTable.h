// The file-update history ("FileUpdateLog.db" in the per-user data folder): one row per
// file operation that synchronisation carried out, with its folder pair, time, paths,
// origin, operation and result. The history front end writes rows one by one or in
// batches, caps the table's length from the oldest end and reads it page by page.
//
// Files written by earlier versions may lack some columns; the upgrade appends them at the
// end, so every statement here names its columns and results are read by column name.
#pragma once

#include "TelvaDBTableBase.h"

#include "FolderPairInfo.h"

#include <vector>

// Column-mask bits of IsValidData, GetDBString and the masked InsertDataAtTail; callers
// pass all bits (-1).
#define FILE_UPDATE_LOG_DATETIME 0x0002
#define FILE_UPDATE_LOG_FOLDER_PATH 0x0004
#define FILE_UPDATE_LOG_FILE_NAME 0x0008
#define FILE_UPDATE_LOG_OPERATION 0x0010 // UpdateFrom and Operation
#define FILE_UPDATE_LOG_UPDATE_FROM 0x0020
#define FILE_UPDATE_LOG_SRC_DIR 0x0040
#define FILE_UPDATE_LOG_SHARE_FOLDER 0x0080
#define FILE_UPDATE_LOG_SESSION_ID 0x0100
#define FILE_UPDATE_LOG_CONNECTION_ID 0x0200
#define FILE_UPDATE_LOG_RESTORE_FILE 0x0400
#define FILE_UPDATE_LOG_RESULT 0x0800
#define FILE_UPDATE_LOG_OLD_FILE_PATH 0x1000
#define FILE_UPDATE_LOG_MAX_FILE_LIST 0x2000
#define FILE_UPDATE_LOG_SPECIAL_CHAR 0x4000

// The schema version of files this table writes.
#define FILE_UPDATE_LOG_SCHEMA_VERSION 8

// One history row. Result is 1-7 for a failed operation (0 success), Operation 1-13,
// UpdateFrom 1 local, 2 NAS, 3 client; a value outside those ranges reads back as 0.
struct FileUpdateLogRecord {
    int32_t LogFile_ID = 0;
    int32_t Connection_ID = 0;
    int32_t Session_ID = 0;
    int32_t Result = 0;
    CString DateTime; // "YYYY-MM-DD hh:mm:ss"
    CString FolderPath;
    CString FileName;
    CString OldFilePath; // the former path of a rename or move
    CString SrcDir;      // the pair's local folder
    CString ShareFolder; // the pair's NAS share folder
    CString DestSpecialCharFileName;
    CString DestSpecialCharFilePath;
    int32_t Operation = 0;
    int32_t UpdateFrom = 0;
    int32_t MaxFileListCount = 0; // kept with result 5 only

    void Reset() { *this = FileUpdateLogRecord(); }
};

class CTelvaFileUpdateLogTable : public CTelvaDBTableBase {
public:
    CTelvaFileUpdateLogTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::InsertDataAtTail;

    // Creates the table, and brings a file of an older schema version up to the current one
    // by appending the columns it lacks. 1 or 0.
    int Initialize() override;
    void Uninitialize() override;
    // pRow: a FileUpdateLogRecord. The new LogFile_ID or -1; rows without a session or
    // connection id are refused.
    LONGLONG InsertDataAtTail(LPVOID pRow, int columnMask) override;
    // pRows: a std::vector<FileUpdateLogRecord>, written in one statement. Rows without a
    // session or connection id are skipped. The id of the last row inserted, or -1 (also
    // when no row was usable).
    LONGLONG InsertMultiDataAtTail(LPVOID pRows) override;
    int DeleteRecordByID(int logFileId) override;
    int DeleteRecordBySessionID(int sessionId);
    int DeleteRecordByConnectionID(int connectionId);
    // Deletes the `count` oldest rows. 1 or 0.
    int DeleteRecordAtHead(int count);

    // Appends the (name, type) columns in order. 1 when every column was added.
    int Upgrade(const std::vector<std::pair<const char*, const char*>>* columns);
    int IsValidData(const FileUpdateLogRecord* row, int columnMask);
    int GetDBString(const FileUpdateLogRecord* row, int columnMask, std::string& columns,
                    std::string& values);

    // Gives the stored rows the current ids of their folder pairs (matched by share folder),
    // marks the restorable ones and deletes rows still without ids. 1 when at least one
    // pair's rows were updated.
    int UpdateIDbyFolderPairInfo(const std::vector<FolderPairInfo>* pairs);

    // Rows lower..upper (1-based, both included) of the filtered history in the given
    // order. connectionId 0 lists every connection; searchText arrives with its single
    // quotes doubled and is found as it stands ("%" and "_" are no wildcards); operationFilter 1-8 selects a
    // group of operations; orderColumn empty orders by time. totalCount receives the number of matching rows.
    bool GetDataInfo(std::vector<FileUpdateLogRecord>& rows, int lower, int upper, int connectionId,
                     const CString& searchText, int operationFilter, const CString& orderColumn,
                     BOOL ascending, BOOL failedOnly, UINT& totalCount);

private:
    sqlite3_stmt* m_pDeleteBySessionStmt;
    sqlite3_stmt* m_pDeleteByConnectionStmt;
};
