/*
 * Stores failed paths through the shared table base and reads them back, one row at a time from
 * the head or all at once. An insert turns the path to back-slashes, builds its lists with
 * GetDBString, removes the path's earlier row through DeleteRecordByInfo and then runs the INSERT;
 * the one-row-per-path rule rests on that order, since the table itself has no such constraint.
 * Sizes and times travel as decimal text and are parsed back to 64-bit numbers. Initialize has to
 * run before the other operations, because it creates the table they use.
 */
#include "TelvaErrorFileTable.h"

#include "TelvaUtils.h"

#include "Format.h"

#include <cstdlib>

namespace {

// The table name is fixed here while the other statements use m_strTableName, so the object must
// be constructed with the same name. GetDataAtHead reads columns by position (PathName is 1,
// UpdateFrom is 6), so the order must not change. Reserved is never written and stays NULL.
const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS ErrorFileInfo("
                          "File_ID\t\tINTEGER PRIMARY KEY,\n"
                          "\tPathName\t\tTEXT,\n"
                          "\tFileSize\t\tTEXT,\n"
                          "\tFileLastWriteTime\t\tTEXT,\n"
                          "\tIsFolder\t\tINTEGER,\n"
                          "\tErrorCode\t\tINTEGER,\n"
                          "\tUpdateFrom\t\tINTEGER,\n"
                          "\tReserved\t\tTEXT);";

} // namespace

using telvadb::ColumnText;
using telvadb::HasText;

// These are also the values GetData keeps for a NULL or empty cell. ErrorCode starts at -1, so a
// missing code differs from a stored 0.
void ErrorFileRecord::Reset() {
    File_ID = -1;
    IsFolder = 0;
    PathName.Empty();
    ErrorCode = -1;
    UpdateFrom = 0;
    FileSize = 0;
    FileLastWriteTime = 0;
}

CTelvaErrorFileTable::CTelvaErrorFileTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName) {}

// The base call is qualified because this override hides the base overload that takes the CREATE
// text.
int CTelvaErrorFileTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaErrorFileTable::Initialize failed");
        return 0;
    }
    return 1;
}

// File_ID is not listed, so SQLite assigns it. On FALSE the lists may already hold the columns
// before the failing one, so the caller must not use them.
BOOL CTelvaErrorFileTable::GetDBString(const ErrorFileRecord* row, std::string& columns,
                                       std::string& values) {
    columns.clear();
    values.clear();
    if (!row)
        return FALSE;
    // Written as text to keep all 64 bits: a size of 5368709120 is stored as '5368709120' and
    // comes back through strtoll.
    const CString size = win32::FormatW(L"%I64d", row->FileSize).c_str();
    const CString time = win32::FormatW(L"%I64d", row->FileLastWriteTime).c_str();
    LPCSTR failed = nullptr;
    if (!MakeInsertDBString(columns, values, row->PathName, "PathName", TRUE))
        failed = "PathName";
    else if (!MakeInsertDBString(columns, values, row->UpdateFrom, "UpdateFrom"))
        failed = "UpdateFrom";
    else if (!MakeInsertDBString(columns, values, row->ErrorCode, "ErrorCode"))
        failed = "ErrorCode";
    else if (!MakeInsertDBString(columns, values, row->IsFolder, "IsFolder"))
        failed = "IsFolder";
    else if (!MakeInsertDBString(columns, values, size, "FileSize", FALSE))
        failed = "FileSize";
    else if (!MakeInsertDBString(columns, values, time, "FileLastWriteTime", FALSE))
        failed = "FileLastWriteTime";
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaErrorFileTable::GetDBString MakeInsertDBString(%S) failed",
                  failed);
        return FALSE;
    }
    return TRUE;
}

LONGLONG CTelvaErrorFileTable::InsertDataAtTail(LPVOID pRow) {
    auto* row = static_cast<ErrorFileRecord*>(pRow);
    if (!m_pDBHandle || !row) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaErrorFileTable::InsertDataAtTail invalid parameter");
        return -1;
    }
    std::string sql;
    // An empty path does not return early: sql stays empty, DeleteRecordByInfo refuses the path,
    // and RunInsert fails on the empty text and gives -1.
    if (row->PathName.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaErrorFileTable::InsertDataAtTail szPathName(%s) empty",
                  row->PathName);
    } else {
        // Done before the text is built, so that the stored path and the one the delete compares
        // have one spelling: "a/b.txt" is kept as "a\b.txt".
        row->PathName.Replace(L'/', L'\\');
        std::string columns, values;
        if (GetDBString(row, columns, values))
            sql = MakeInsertSql(columns, values);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaErrorFileTable::InsertDataAtTail GetDBString szPathName(%s) failed",
                      row->PathName);
    }
    // One path has at most one row: whatever its error code, an earlier row goes.
    DeleteRecordByInfo(row->PathName, nullptr);
    // Must follow the delete, which matches by path and would otherwise remove the new row too.
    const LONGLONG result = RunInsert(sql, L"CTelvaErrorFileTable");
    return static_cast<int>(result);
}

// The code comes as a pointer so that every int, 0 and -1 included, can be asked for; null means
// any code. With a code of 5 the condition becomes " AND ErrorCode = 5".
bool CTelvaErrorFileTable::DeleteRecordByInfo(LPCWSTR path, const int* errorCode) {
    if (!m_pDBHandle || !path || !*path) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaErrorFileTable::DeleteRecordByInfo invalid parameter");
        return false;
    }
    CString backslashed(path);
    backslashed.Replace(L'/', L'\\');
    const std::string andCondition =
        errorCode ? " AND ErrorCode = " + std::to_string(*errorCode) : std::string();
    if (!DeleteWhereText("PathName", backslashed, andCondition)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaErrorFileTable::DeleteRecordByInfo ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return false;
    }
    return true;
}

// The id is the return value and is not put into the record. NULL or empty size and time cells
// leave the caller's fields as they were, so pass a freshly reset record.
int CTelvaErrorFileTable::GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) {
    auto* row = static_cast<ErrorFileRecord*>(pRow);
    return ReadHeadRow(L"CTelvaErrorFileTable",
                       L"CTelvaErrorFileTable::GetDataAtHead LogInformation File_ID=%d", pRow, pIsEmpty,
                       bDeleteAfterRead, [&](sqlite3_stmt* stmt, int) {
                           const char* path = ColumnText(stmt, 1);
                           // The record stays untouched for such a row, but ReadHeadRow still
                           // returns its id and deletes it when asked, so it does not block the
                           // head for good.
                           if (!HasText(path)) {
                               TELVA_LOG(TELVA_LOG_ERROR,
                                         L"CTelvaErrorFileTable::GetDataAtHead ErrorFileInformation "
                                         L"incorrect(PathName is NULL)(LogID=%d)",
                                         sqlite3_column_int(stmt, 1));
                               return;
                           }
                           // The whole path: a shortened one would name another file.
                           TelvaUtils::MultiByteToCString(path, row->PathName, TRUE);
                           const char* size = ColumnText(stmt, 2);
                           if (HasText(size))
                               row->FileSize = std::strtoll(size, nullptr, 10);
                           const char* time = ColumnText(stmt, 3);
                           if (HasText(time))
                               row->FileLastWriteTime = std::strtoll(time, nullptr, 10);
                           row->IsFolder = sqlite3_column_int(stmt, 4);
                           row->ErrorCode = sqlite3_column_int(stmt, 5);
                           row->UpdateFrom = sqlite3_column_int(stmt, 6);
                       });
}

// ReadHeadRow reaches this override through the virtual call while it already holds the table
// mutex.
int CTelvaErrorFileTable::DeleteRecordByID(int fileId) {
    if (!CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, fileId, "File_ID")) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaErrorFileTable::DeleteRecordByID failed");
        return 0;
    }
    return 1;
}

bool CTelvaErrorFileTable::GetData(std::vector<ErrorFileRecord>& rows) {
    rows.clear();
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaErrorFileTable::GetData invalid parameter");
        return false;
    }
    MutexLock lock(Mutex());
    // An empty table is a success with no rows. When the query fails the callback never runs, so
    // the list stays empty.
    const int result = QueryRows("SELECT * FROM " + m_strTableName, [&](const DBTableRow& cells) {
        ErrorFileRecord record;
        if (const char* v = cells.Get("File_ID"); HasText(v))
            record.File_ID = std::atoi(v);
        if (const char* v = cells.Get("IsFolder"); HasText(v))
            record.IsFolder = std::atoi(v);
        if (const char* v = cells.Get("ErrorCode"); HasText(v))
            record.ErrorCode = std::atoi(v);
        if (const char* v = cells.Get("UpdateFrom"); HasText(v))
            record.UpdateFrom = std::atoi(v);
        if (const char* v = cells.Get("FileSize"); HasText(v))
            record.FileSize = std::strtoll(v, nullptr, 10);
        if (const char* v = cells.Get("FileLastWriteTime"); HasText(v))
            record.FileLastWriteTime = std::strtoll(v, nullptr, 10);
        if (const char* v = cells.Get("PathName"); HasText(v)) {
            TelvaUtils::MultiByteToCString(v, record.PathName, TRUE);
        }
        // Rows without a path are dropped, so the list can be shorter than the table's record
        // count.
        if (!record.PathName.IsEmpty())
            rows.push_back(record);
    });
    return result == SQLITE_OK;
}
