/*
 * Queues paths to convert in an SQLite table, each with a directory flag and a 64-bit trigger
 * value. Inserting first removes the earlier row of the same path and flag through
 * DeleteRecordByPath. Readers either take the row at the head or page through the table by File_ID
 * without removing anything. Initialize has to create the table before the other methods can work
 * on it.
 */
#include "TelvaConvertFileTable.h"

#include "TelvaUtils.h"

#include "Format.h"

#include <cstdlib>

namespace {

// GetDataAtHead reads these columns by position (Path 1, IsDir 2, TriggerAction 3), so their order
// must hold. The table name must equal the one CTelvaDB passes to the constructor.
const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS ConvertFileInfo("
                          "File_ID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "\tPath\t\tTEXT,\n"
                          "\tIsDir\t\tINTEGER,\n"
                          "\tTriggerAction\t\tBIGINT);";

// Rows per page of the free-up-space thread.
constexpr int kPageRows = 20;

// The trigger bits this table tells apart.
constexpr LONGLONG kTriggerBit32 = 1LL << 32;
// The constants need 1LL: shifting a 32-bit 1 this far is undefined. Bit 33 is 8589934592 and bit
// 34 is 17179869184.
constexpr LONGLONG kTriggerBit33 = 1LL << 33;
constexpr LONGLONG kTriggerBit34 = 1LL << 34;

} // namespace

using telvadb::HasText;

// The fields have no initialisers and the constructor relies on this method, so a new number field
// must be set here too. They are set one by one because zeroing the memory would destroy the
// CString inside.
void ConvertFileRecord::Reset() {
    File_ID = 0;
    IsDir = 0;
    Path.Empty();
    TriggerAction = 0;
}

CTelvaConvertFileTable::CTelvaConvertFileTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                               LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName) {}

int CTelvaConvertFileTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConvertFileTable::Initialize failed");
        return FALSE;
    }
    return TRUE;
}

BOOL CTelvaConvertFileTable::GetDBString(const ConvertFileRecord* record, std::string& columns,
                                         std::string& values) {
    columns.clear();
    values.clear();
    if (!record)
        return FALSE;
    if (record->Path.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConvertFileTable::GetDBString Path is empty");
        return FALSE;
    }
    LPCSTR failed = nullptr;
    // The path is stored as given, while DeleteRecordByPath searches for the back-slash form, so
    // the record has to bring back-slashes. The chain stops at the first failing column and keeps
    // its name for the log.
    if (!MakeInsertDBString(columns, values, record->Path.GetString(), "Path", TRUE))
        failed = "Path";
    else if (!MakeInsertDBString(columns, values, record->IsDir, "IsDir"))
        failed = "IsDir";
    else if (!MakeInsertDBString(columns, values, record->TriggerAction, "TriggerAction"))
        failed = "TriggerAction";
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConvertFileTable::GetDBString MakeInsertDBString(%S) failed",
                  failed);
        return FALSE;
    }
    return TRUE;
}

// Passing no trigger to the delete removes the earlier row whatever queued it. Triggers are not
// merged: a row queued with bit 33 and inserted again with bit 34 keeps only bit 34, and it gets a
// new, higher File_ID, which moves it to the end of the queue.
LONGLONG CTelvaConvertFileTable::InsertDataAtTail(LPVOID pRow) {
    const auto* record = static_cast<const ConvertFileRecord*>(pRow);
    // An item is queued at most once per directory flag: the new row replaces the old one.
    if (m_pDBHandle && record)
        DeleteRecordByPath(record->Path, record->IsDir, nullptr);
    return InsertRow(L"CTelvaConvertFileTable", record != nullptr,
                     [&](std::string& columns, std::string& values) {
                         return GetDBString(record, columns, values) != FALSE;
                     });
}

BOOL CTelvaConvertFileTable::DeleteRecordByPath(const CString& path, BOOL isDir, const LONGLONG* trigger) {
    // Tested before the parameters, so a trigger without these bits succeeds even with an empty
    // path or no connection.
    if (trigger && !(*trigger & (kTriggerBit32 | kTriggerBit33 | kTriggerBit34)))
        return TRUE;
    if (!m_pDBHandle || path.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConvertFileTable::DeleteRecordByPath invalid parameter");
        return FALSE;
    }
    // The flag is compared as a number, so a folder stored with 1 is found by 1 and not by another
    // non-zero value.
    std::string andCondition = win32::FormatA(" AND IsDir = %d", isDir);
    if (trigger) {
        // One bit is chosen and compared for equality, not as a mask. A trigger of 25769803776
        // (bits 33 and 34) looks for 17179869184, so a row that holds both bits stays.
        const LONGLONG match = (*trigger & kTriggerBit32)   ? kTriggerBit32
                               : (*trigger & kTriggerBit34) ? kTriggerBit34
                                                            : kTriggerBit33;
        andCondition += win32::FormatA(" AND TriggerAction = %lld", match);
    }
    // Works on a copy because the caller's path is const; "C:/Data/a" is searched as "C:\Data\a".
    CString backslashed = path;
    backslashed.Replace(L'/', L'\\');
    if (!DeleteWhereText("Path", backslashed, andCondition)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConvertFileTable::DeleteRecordByPath ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return FALSE;
    }
    return TRUE;
}

int CTelvaConvertFileTable::GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) {
    auto* record = static_cast<ConvertFileRecord*>(pRow);
    return ReadHeadRow(L"CTelvaConvertFileTable", L"CTelvaConvertFileTable::GetDataAtHead File_ID=%d", pRow,
                       pIsEmpty, bDeleteAfterRead, [&](sqlite3_stmt* stmt, int id) {
                           const char* path = telvadb::ColumnText(stmt, 1);
                           // Tested before Reset, so a row without a path does not wipe the
                           // caller's record.
                           if (!HasText(path))
                               return;
                           record->Reset();
                           record->File_ID = id;
                           // The whole path: a shortened one would name another item.
                           TelvaUtils::MultiByteToCString(path, record->Path, TRUE);
                           record->IsDir = sqlite3_column_int(stmt, 2) != 0 ? 1 : 0;
                           // Needs the 64-bit read: sqlite3_column_int would keep the lower 32
                           // bits and turn bit 32 (4294967296) into 0.
                           record->TriggerAction = sqlite3_column_int64(stmt, 3);
                       });
}

int CTelvaConvertFileTable::DeleteRecordByID(int id) {
    if (!CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, id, "File_ID")) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConvertFileTable::DeleteRecordByID failed");
        return FALSE;
    }
    return TRUE;
}

// To read on, a caller passes the last File_ID plus 1, as firstId itself is included: after a page
// ending at 20 the next call asks for 21. Paging by id instead of by offset means that deleting
// rows already read does not make the next page skip any.
BOOL CTelvaConvertFileTable::GetDataInfo(std::vector<ConvertFileRecord>& records, int firstId) {
    records.clear();
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConvertFileTable::GetDataInfo invalid parameter");
        return FALSE;
    }
    std::string sql = firstId < 1
                          ? win32::FormatA("SELECT * FROM %s", m_strTableName)
                          : win32::FormatA("SELECT * FROM %s WHERE File_ID >= %d", m_strTableName, firstId);
    sql += win32::FormatA(" LIMIT %d", kPageRows);
    const int result = QueryRows(sql, [&](const DBTableRow& cells) {
        if (records.size() >= static_cast<size_t>(kPageRows))
            return;
        // Starts zeroed, so a cell without text leaves its number at 0.
        ConvertFileRecord record;
        if (const char* v = cells.Get("File_ID"); HasText(v))
            record.File_ID = std::atoi(v);
        // A row without a path is still listed, unlike in GetDataAtHead, so callers must expect an
        // empty Path.
        TelvaUtils::MultiByteToCString(cells.Get("Path"), record.Path, TRUE);
        if (const char* v = cells.Get("IsDir"); HasText(v))
            record.IsDir = std::atoi(v) != 0 ? 1 : 0;
        // Cells arrive as text; strtoll keeps the trigger bits above 31, which atoi could not
        // hold.
        if (const char* v = cells.Get("TriggerAction"); HasText(v))
            record.TriggerAction = std::strtoll(v, nullptr, 10);
        records.push_back(record);
    });
    if (result != SQLITE_OK) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConvertFileTable::GetDataInfo sqlite3_get_table failed(res=%d)",
                  result);
        PrintDBError(m_pDBHandle);
        return FALSE;
    }
    return TRUE;
}

// Removes no rows. SQLite remembers the highest id of an AUTOINCREMENT table in SQLITE_SEQUENCE,
// and without that entry it continues after the largest File_ID still present. Numbering therefore
// restarts at 1 only when the table is empty: with row 7 left, the next is 8.
void CTelvaConvertFileTable::ResetTable() {
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConvertFileTable::ResetTable invalid parameter");
        return;
    }
    if (!ExecuteSQL(win32::FormatA("DELETE FROM SQLITE_SEQUENCE WHERE NAME='%s'", m_strTableName)))
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConvertFileTable::ResetTable ExecuteSQL(%s)failed",
                  m_strWideTableName);
}
