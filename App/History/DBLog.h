// The history kept in "FileUpdateLog.db" of the per-user data folder, owned by the main
// window: it opens (or recreates) the database, writes the records the sync sessions
// queue, keeps the table within its row limit, reads pages of rows for the view and
// empties the history. A history that could not be opened stays closed for the run, and
// writes and reads then do nothing.
#pragma once

#include "FileUpdateRecord.h"
#include "FolderPairInfo.h"
#include "LogBase.h"
#include "TelvaDB.h"

#include <vector>

class CDBLog : public CLogBase {
public:
    CDBLog();
    ~CDBLog() override;

    // Opens the database at the path; a file SQLite cannot read is moved aside as
    // "<path>.broken(<FILETIME>)" and an empty history created. maxRows 0 keeps every row.
    void InitDBLog(const CString& path, int maxRows);

    // One record; TRUE when it was stored as a row. A row the table refused or could not
    // store is a failure: a caller that moves records from elsewhere must keep them then.
    BOOL WriteLog(int connectionId, int sessionId, int result, const CString& srcDir,
                  const CString& shareFolder, const CString& folderPath, const CString& fileName,
                  const CString& oldFilePath, int operation, int updateFrom, const CString& dateTime);
    // A batch in one statement; TRUE when it was stored.
    BOOL WriteLog(const std::vector<FileUpdateRecord>& records);

    // Rows first..last (from 1) of the history that pass the filters, in the view's order;
    // the number of all rows that pass. Asks nothing unless a list that is not virtual is
    // bound and 1 <= first <= last.
    int GetData(int first, int last, int connectionId, const CString& searchText, int operationFilter,
                BOOL failedOnly, std::vector<FileUpdateLogRecord>& rows);

    int UpdateIDbyFolderPairInfo(const std::vector<FolderPairInfo>* pairs);

    bool IsOpen() const { return m_bOpened; }

    // Every stored row, in the order of time; false when they could not be read.
    bool GetAllRows(std::vector<FileUpdateLogRecord>& rows);
    // The row of one record, its texts without line feeds and its time in the stored form.
    static FileUpdateLogRecord MakeRow(int connectionId, int sessionId, int result, const CString& srcDir,
                                       const CString& shareFolder, const CString& folderPath,
                                       const CString& fileName, const CString& oldFilePath, int operation,
                                       int updateFrom, const CString& dateTime);

    bool m_bOpened;
    CTelvaDB m_DB;
    CTelvaFileUpdateLogTable* m_pTable;
    std::vector<FileUpdateLogRecord> m_Rows;

protected:
    void ClearStoredRows() override;

private:
    bool OpenDatabase();
    void CloseDatabase();
};
