/*
 * Keeps the history of synchronised files in an SQLite table and serves it filtered, sorted and
 * page by page. Initialize creates the table or adds the columns an older file lacks, and must
 * succeed before rows are written. Single and batch inserts both build their values through
 * AppendWrittenColumn, driven by the kWrittenColumns list, so one set of storing rules holds for
 * both. GetDataInfo counts the matching rows first and then reads one page under the same filter
 * and the same bound search text. Deletes by a key keep one prepared statement per key column,
 * which Uninitialize finalizes.
 */
#include "TelvaFileUpdateLogTable.h"

#include "SqlLikePattern.h"
#include "TelvaUtils.h"

#include "Format.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// IF NOT EXISTS leaves an older table as it is, so a column added here also needs an entry in
// kUpgradeColumns. The name is fixed here and must equal m_strTableName, which the other
// statements use. AUTOINCREMENT never hands out an id again, which lets DeleteRecordAtHead take
// the lowest ids as the oldest rows.
const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS LogFileInfo("
                          "LogFile_ID INTEGER PRIMARY KEY AUTOINCREMENT,"
                          "Session_ID INTEGER,"
                          "Connection_ID INTEGER,"
                          "RestoreFile INTEGER,"
                          "Result INTEGER,"
                          "SrcDir TEXT,"
                          "ShareFolder TEXT,"
                          "DateTime DATETIME DEFAULT CURRENT_TIMESTAMP,"
                          "FolderPath TEXT,"
                          "FileName TEXT,"
                          "OldFilePath TEXT,"
                          "UpdateFrom INTEGER,"
                          "Operation INTEGER,"
                          "MaxFileListCount INTEGER,"
                          "DestSpecialCharFileName TEXT,"
                          "DestSpecialCharFilePath TEXT);";

// Columns that files of older versions may lack, in the order they are appended.
const std::pair<const char*, const char*> kUpgradeColumns[] = {
    {"Connection_ID", "INTEGER"},        {"RestoreFile", "INTEGER"}, {"Result", "INTEGER"},
    {"MaxFileListCount", "INTEGER"},     {"OldFilePath", "TEXT"},    {"DestSpecialCharFileName", "TEXT"},
    {"DestSpecialCharFilePath", "TEXT"},
};

// The written columns in statement order, with the mask bit that selects each.
struct WrittenColumn {
    const char* name;
    int bit;
};
// An entry's position is its case number in AppendWrittenColumn: MaxFileListCount is entry 7 and
// is handled by case 7. Inserting or moving an entry without renumbering the cases would store
// values under the wrong column names. Both DestSpecialChar columns hang on one bit, so they are
// selected together.
constexpr WrittenColumn kWrittenColumns[] = {
    {"DateTime", FILE_UPDATE_LOG_DATETIME},
    {"SrcDir", FILE_UPDATE_LOG_SRC_DIR},
    {"ShareFolder", FILE_UPDATE_LOG_SHARE_FOLDER},
    {"FolderPath", FILE_UPDATE_LOG_FOLDER_PATH},
    {"FileName", FILE_UPDATE_LOG_FILE_NAME},
    {"OldFilePath", FILE_UPDATE_LOG_OLD_FILE_PATH},
    {"UpdateFrom", FILE_UPDATE_LOG_OPERATION},
    {"MaxFileListCount", FILE_UPDATE_LOG_MAX_FILE_LIST},
    {"RestoreFile", FILE_UPDATE_LOG_RESTORE_FILE},
    {"Result", FILE_UPDATE_LOG_RESULT},
    {"Operation", FILE_UPDATE_LOG_OPERATION},
    {"Session_ID", FILE_UPDATE_LOG_SESSION_ID},
    {"Connection_ID", FILE_UPDATE_LOG_CONNECTION_ID},
    {"DestSpecialCharFileName", FILE_UPDATE_LOG_SPECIAL_CHAR},
    {"DestSpecialCharFilePath", FILE_UPDATE_LOG_SPECIAL_CHAR},
};
constexpr size_t kWrittenColumnCount = sizeof(kWrittenColumns) / sizeof(kWrittenColumns[0]);

// UpdateIDbyFolderPairInfo states the same two operations in SQL when it sets RestoreFile on
// existing rows; the two places must stay in step.
bool IsRestorable(int operation) {
    return operation == 2 || operation == 6;
}

// LeftOut is no failure: the single insert then omits the column and the batch insert writes NULL
// for it.
enum class Appended { Yes, LeftOut, Failed };

// Appends column `index` of kWrittenColumns for the row, as the one-row insert stores it.
Appended AppendWrittenColumn(const FileUpdateLogRecord& row, size_t index, std::string& columns,
                             std::string& values) {
    using Base = CTelvaDBTableBase;
    const char* name = kWrittenColumns[index].name;
    BOOL ok = TRUE;
    switch (index) {
    case 0:
        // An empty time text fails here instead of giving an empty literal, so a batch skips a row
        // that has no DateTime.
        ok = Base::MakeInsertDBString(columns, values, DBTimeText{row.DateTime}, name, TRUE);
        break;
    case 1:
        ok = Base::MakeInsertDBString(columns, values, row.SrcDir, name, TRUE);
        break;
    case 2:
        ok = Base::MakeInsertDBString(columns, values, row.ShareFolder, name, TRUE);
        break;
    case 3:
        ok = Base::MakeInsertDBString(columns, values, row.FolderPath, name, TRUE);
        break;
    case 4:
        ok = Base::MakeInsertDBString(columns, values, row.FileName, name, TRUE);
        break;
    case 5:
        // An empty old path is stored as NULL, not as an empty text, while the other text columns
        // keep an empty literal.
        if (row.OldFilePath.IsEmpty())
            return Appended::LeftOut;
        ok = Base::MakeInsertDBString(columns, values, row.OldFilePath, name, TRUE);
        break;
    case 6:
        ok = Base::MakeInsertDBString(columns, values, row.UpdateFrom, name);
        break;
    case 7:
        // The list limit is stored only with result 5; with any other result the column stays
        // NULL.
        if (row.Result != 5)
            return Appended::LeftOut;
        ok = Base::MakeInsertDBString(columns, values, row.MaxFileListCount, name);
        break;
    case 8:
        // Derived from the operation at insert time: operation 6 stores 1, operation 3 stores 0.
        ok = Base::MakeInsertDBString(columns, values, IsRestorable(row.Operation) ? 1 : 0, name);
        break;
    case 9:
        // A result of 0 is stored as NULL. The failed-only filter of GetDataInfo works with this,
        // because NULL != 0 is not true in SQL and such rows drop out.
        if (row.Result == 0)
            return Appended::LeftOut;
        ok = Base::MakeInsertDBString(columns, values, row.Result, name);
        break;
    case 10:
        ok = Base::MakeInsertDBString(columns, values, row.Operation, name);
        break;
    case 11:
        ok = Base::MakeInsertDBString(columns, values, row.Session_ID, name);
        break;
    case 12:
        ok = Base::MakeInsertDBString(columns, values, row.Connection_ID, name);
        break;
    case 13:
        ok = Base::MakeInsertDBString(columns, values, row.DestSpecialCharFileName, name, TRUE);
        break;
    case 14:
        ok = Base::MakeInsertDBString(columns, values, row.DestSpecialCharFilePath, name, TRUE);
        break;
    default:
        return Appended::LeftOut;
    }
    return ok ? Appended::Yes : Appended::Failed;
}

// The caller hands the search text with its single quotes doubled, as an SQL literal
// wants it; the value is bound instead, so each doubled quote stands for one again.
std::wstring UndoubleQuotes(const CString& text) {
    std::wstring out;
    const int n = text.GetLength();
    for (int i = 0; i < n; ++i) {
        // The first quote of a pair is kept and the second skipped: "it''s" becomes "it's" and
        // three quotes in a row become two. A single quote without a partner is kept.
        out += text[i];
        if (text[i] == L'\'' && i + 1 < n && text[i + 1] == L'\'')
            ++i;
    }
    return out;
}

// Lets a Statement finalize itself on every return path. The deleter is not called for a null
// pointer, which is what a failed prepare leaves.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Null and text without leading digits give 0, which the callers' range checks then turn away;
// "12" gives 12.
int DecimalValue(const char* text) {
    return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

} // namespace

CTelvaFileUpdateLogTable::CTelvaFileUpdateLogTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                                   LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName), m_pDeleteBySessionStmt(nullptr),
      m_pDeleteByConnectionStmt(nullptr) {}

int CTelvaFileUpdateLogTable::Initialize() {
    // A row of history is written for every file synchronised; with the rollback journal
    // each commit waited for about five disk syncs. With a write-ahead log a commit waits
    // for none, and a power loss may lose the last rows but never corrupts the file. The
    // results are ignored: a file that keeps its old mode works as before.
    if (m_pDBHandle) {
        // The journal mode is recorded in the file, but the synchronous setting belongs to the
        // connection and so has to be set each time the table is initialized.
        sqlite3_exec(m_pDBHandle, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_pDBHandle, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    }
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::Initialize failed");
        return 0;
    }
    // Starts at 0, so if no version is read the columns are checked one by one instead of being
    // taken as present.
    int version = 0;
    GetSchemaVersion(&version);
    if (version >= FILE_UPDATE_LOG_SCHEMA_VERSION)
        return 1;
    std::vector<std::pair<const char*, const char*>> missing;
    // In a table just created from kCreateSql nothing is missing and only the version is written.
    // In an older one only the absent columns are collected, since adding an existing column is an
    // error in SQLite.
    for (const auto& column : kUpgradeColumns) {
        if (!IsFieldExist(column.first))
            missing.push_back(column);
    }
    if (!missing.empty() && !Upgrade(&missing)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::Initialize Upgrade failed");
        return 0;
    }
    // Written only after the columns are in place. If a step before it fails, the old version
    // stays and the next Initialize checks the columns again, adding just those still absent.
    UpdateSchemaVersion(FILE_UPDATE_LOG_SCHEMA_VERSION);
    return 1;
}

// The two statements this class adds are finalized here, as SQLite does not fully close a
// connection that still has prepared statements.
void CTelvaFileUpdateLogTable::Uninitialize() {
    FinalizeStatement(m_pDeleteBySessionStmt);
    FinalizeStatement(m_pDeleteByConnectionStmt);
    CTelvaDBTableBase::Uninitialize();
}

// Adds the columns one at a time and stops at the first failure; those already added stay. An
// empty list gives 0, so Initialize calls this only when something is missing. Existing rows hold
// NULL in a new column, which UpdateIDbyFolderPairInfo later relies on for Connection_ID.
int CTelvaFileUpdateLogTable::Upgrade(const std::vector<std::pair<const char*, const char*>>* columns) {
    if (!m_pDBHandle || !columns) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::Upgrade invalid parameter");
        return 0;
    }
    if (columns->empty())
        return 0;
    for (const auto& [name, type] : *columns) {
        const std::string sql = win32::FormatA("ALTER TABLE %s ADD %s %s", m_strTableName, name, type);
        sqlite3_stmt* raw = nullptr;
        const int prepared = sqlite3_prepare_v2(m_pDBHandle, sql.c_str(), -1, &raw, nullptr);
        // Takes ownership before the result is looked at, so the statement is finalized at the end
        // of each round and on both early returns.
        Statement stmt(raw);
        if (prepared != SQLITE_OK) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaFileUpdateLogTable::Upgrade sqlite3_prepare_v2 (alter table failed)");
            PrintDBError(m_pDBHandle);
            return 0;
        }
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaFileUpdateLogTable::Upgrade sqlite3_step (delete table %s record) failed (retry)",
                m_strWideTableName);
            PrintDBError(m_pDBHandle);
            return 0;
        }
    }
    return 1;
}

// Only columns selected by the mask are checked: with the file name bit alone, an empty SrcDir
// passes. The first failing check in table order is logged and ends the search.
int CTelvaFileUpdateLogTable::IsValidData(const FileUpdateLogRecord* row, int columnMask) {
    if (!row)
        return 0;
    struct Check {
        int bit;
        bool failed;
        const wchar_t* line;
    };
    // Every condition is evaluated while this table is built, before any mask bit is tested, so
    // the null check on the row has to come first.
    const Check checks[] = {
        {FILE_UPDATE_LOG_SESSION_ID, row->Session_ID == 0,
         L"CTelvaFileUpdateLogTable::IsValidData SessionID is invalid"},
        {FILE_UPDATE_LOG_CONNECTION_ID, row->Connection_ID == 0,
         L"CTelvaFileUpdateLogTable::IsValidData ConnectionID is invalid"},
        {FILE_UPDATE_LOG_DATETIME, row->DateTime.IsEmpty(),
         L"CTelvaFileUpdateLogTable::IsValidData DateTime is empty"},
        {FILE_UPDATE_LOG_SRC_DIR, row->SrcDir.IsEmpty(),
         L"CTelvaFileUpdateLogTable::IsValidData strSrcDir is empty"},
        {FILE_UPDATE_LOG_SHARE_FOLDER, row->ShareFolder.IsEmpty(),
         L"CTelvaFileUpdateLogTable::IsValidData strShareFolder is empty"},
        {FILE_UPDATE_LOG_FOLDER_PATH, row->FolderPath.IsEmpty(),
         L"CTelvaFileUpdateLogTable::IsValidData folder path is empty"},
        {FILE_UPDATE_LOG_FILE_NAME, row->FileName.IsEmpty(),
         L"CTelvaFileUpdateLogTable::IsValidData file name is empty"},
        {FILE_UPDATE_LOG_OPERATION, row->Operation == 0,
         L"CTelvaFileUpdateLogTable::IsValidData unknown operation"},
        {FILE_UPDATE_LOG_UPDATE_FROM, row->UpdateFrom == 0,
         L"CTelvaFileUpdateLogTable::IsValidData unknown update from"},
    };
    for (const Check& check : checks) {
        if ((columnMask & check.bit) && check.failed) {
            TELVA_LOG(TELVA_LOG_ERROR, check.line);
            return 0;
        }
    }
    return 1;
}

// Success does not mean there is something to insert: a mask of 0, or one that selects only an
// empty OldFilePath, gives 1 with both lists empty. InsertDataAtTail therefore tests the lists as
// well. On 0 they may hold the columns before the failing one.
int CTelvaFileUpdateLogTable::GetDBString(const FileUpdateLogRecord* row, int columnMask,
                                          std::string& columns, std::string& values) {
    columns.clear();
    values.clear();
    if (!row)
        return 0;
    for (size_t i = 0; i < kWrittenColumnCount; ++i) {
        if ((columnMask & kWrittenColumns[i].bit) &&
            AppendWrittenColumn(*row, i, columns, values) == Appended::Failed)
            return 0;
    }
    return 1;
}

LONGLONG CTelvaFileUpdateLogTable::InsertDataAtTail(LPVOID pRow, int columnMask) {
    const auto* row = static_cast<const FileUpdateLogRecord*>(pRow);
    // Both ids are required whatever the mask says, even when their columns are not selected for
    // writing.
    if (!m_pDBHandle || !row || row->Session_ID == 0 || row->Connection_ID == 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::InsertDataAtTail invalid parameter");
        return -1;
    }
    std::string sql;
    // Invalid data does not return at once; sql stays empty and RunInsert turns that into the
    // logged failure and -1.
    if (!IsValidData(row, columnMask)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaFileUpdateLogTable::InsertDataAtTail IsValidData failed (invalid parameter)");
    } else {
        std::string columns, values;
        if (GetDBString(row, columnMask, columns, values) && !columns.empty() && !values.empty())
            sql = MakeInsertSql(columns, values);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::InsertDataAtTail GetDBString failed");
    }
    return RunInsert(sql, L"CTelvaFileUpdateLogTable");
}

// Writes the whole list with one INSERT, so the rows are stored together or not at all. Rows with
// a zero id or a value that cannot be built are passed over without failing the batch, so success
// does not prove that every record given was stored.
LONGLONG CTelvaFileUpdateLogTable::InsertMultiDataAtTail(LPVOID pRows) {
    const auto* rows = static_cast<const std::vector<FileUpdateLogRecord>*>(pRows);
    if (!m_pDBHandle || !rows || rows->empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::InsertMultiDataAtTail invalid parameter");
        return -1;
    }
    std::string columnList;
    // Must run over the same array as the value loop below, since values are matched to names by
    // position only.
    for (const WrittenColumn& column : kWrittenColumns) {
        if (!columnList.empty())
            columnList += ',';
        columnList += column.name;
    }
    // Every tuple names all columns; one the one-row insert would leave out is NULL, so a
    // batch stores exactly what single inserts would.
    std::string tuples;
    for (const FileUpdateLogRecord& row : *rows) {
        if (row.Session_ID == 0 || row.Connection_ID == 0)
            continue;
        std::string tuple;
        bool built = true;
        for (size_t i = 0; i < kWrittenColumnCount && built; ++i) {
            // The column name appended here is thrown away, because the shared list already names
            // it. Fresh strings for each column keep value down to a single literal.
            std::string column, value;
            switch (AppendWrittenColumn(row, i, column, value)) {
            case Appended::Yes:
                break;
            case Appended::LeftOut:
                value = "NULL";
                break;
            case Appended::Failed:
                built = false;
                break;
            }
            // Tests the index and not whether the tuple is empty. A row thus gives "(v0,v1,...)"
            // with exactly one comma between neighbours.
            if (i)
                tuple += ',';
            tuple += value;
        }
        if (!built) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::InsertMultiDataAtTail GetDBString failed");
            continue;
        }
        if (!tuples.empty())
            tuples += ',';
        tuples += "(" + tuple + ")";
    }
    std::string sql;
    if (!tuples.empty())
        sql = "INSERT INTO " + m_strTableName + "(" + columnList + ") VALUES " + tuples;
    // An explicit NULL also switches off a column's DEFAULT. Batch and single inserts agree
    // because none of the columns that can be left out has a default; giving one a default would
    // make them differ.
    const LONGLONG result = InsertDataAtTail(sql);
    if (result == -1)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::InsertMultiDataAtTail failed");
    return result;
}

int CTelvaFileUpdateLogTable::DeleteRecordByID(int logFileId) {
    // The key column is part of the prepared text, so each key needs its own cached statement.
    // Sharing one with the session or connection delete would compare the id with the wrong
    // column.
    const int result = CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, logFileId, "LogFile_ID");
    if (!result)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::DeleteRecordByID failed");
    return result;
}

// Unlike the delete by LogFile_ID, this can remove many rows in one run, as can the delete by
// connection.
int CTelvaFileUpdateLogTable::DeleteRecordBySessionID(int sessionId) {
    const int result = CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteBySessionStmt, sessionId, "Session_ID");
    if (!result)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::DeleteRecordBySessionID failed");
    return result;
}

int CTelvaFileUpdateLogTable::DeleteRecordByConnectionID(int connectionId) {
    const int result =
        CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteByConnectionStmt, connectionId, "Connection_ID");
    if (!result)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::DeleteRecordByConnectionID failed");
    return result;
}

// With ids 5, 6, 9 and 12 a count of 2 removes 5 and 6. A count of 0 removes nothing, while SQLite
// takes a negative LIMIT as no limit, so a negative count would empty the table.
int CTelvaFileUpdateLogTable::DeleteRecordAtHead(int count) {
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::DeleteRecordAtHead invalid parameter");
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::DeleteRecordAtHead failed");
        return 0;
    }
    // A sub-select without an order may visit rows in any order the planner picks; the
    // history must lose its oldest rows, so the order is stated.
    const std::string sql =
        win32::FormatA("DELETE FROM %s WHERE LogFile_ID IN (SELECT LogFile_ID FROM %s ORDER BY LogFile_ID "
                       "LIMIT %d) ",
                       m_strTableName, m_strTableName, count);
    if (!ExecuteCountedDelete(sql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::DeleteRecordAtHead ExecuteSQL(%s)failed",
                  m_strWideTableName);
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::DeleteRecordAtHead failed");
        return 0;
    }
    RefreshRecordCount();
    return 1;
}

// Gives the rows of each share folder the pair's current ids, then sets RestoreFile and drops rows
// that still lack an id. The result is 1 once one pair's UPDATE has run, even if it matched no
// row; failures of the two closing statements are only logged.
int CTelvaFileUpdateLogTable::UpdateIDbyFolderPairInfo(const std::vector<FolderPairInfo>* pairs) {
    if (!m_pDBHandle || m_strTableName.empty() || !pairs || pairs->empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::UpdateIDbyFolderPairInfo invalid parameter");
        return 0;
    }
    int updated = 0;
    for (const FolderPairInfo& pair : *pairs) {
        std::string share;
        // A pair without a share folder is skipped, since an empty text does not convert.
        if (!SqlQuoteText(pair.strShareFolderPath, share, TRUE))
            continue;
        const std::string sql = win32::FormatA(
            "UPDATE %s SET Session_ID=%d, Connection_ID=%d WHERE ShareFolder = '%s'", m_strTableName,
            static_cast<int>(pair.unSessionID), static_cast<int>(pair.unConnectionID), share);
        if (ExecuteSQL(sql))
            updated = 1;
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaFileUpdateLogTable::UpdateIDbyFolderPairInfo ExecuteSQL(UPDATE:%s)failed share "
                      L"folder(%s)",
                      m_strWideTableName, pair.strShareFolderPath);
    }
    if (!ExecuteSQL(win32::FormatA("UPDATE %s SET RestoreFile=1 WHERE (Operation = %d OR Operation = %d)",
                                   m_strTableName, 2, 6)))
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaFileUpdateLogTable::UpdateIDbyFolderPairInfo ExecuteSQL(UPDATE:%s)failed RestoreFile",
            m_strWideTableName);
    // Has to come after the updates above: rows from before the Connection_ID column hold NULL
    // there and would be deleted before a matching pair could give them an id.
    if (!ExecuteSQL(win32::FormatA("DELETE FROM %s where Session_ID is null OR Connection_ID is null",
                                   m_strTableName)))
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaFileUpdateLogTable::UpdateIDbyFolderPairInfo ExecuteSQL(DELETE:%s)failed share folder",
            m_strWideTableName);
    return updated;
}

// Fills rows with the matches numbered lower to upper, counted from 1 and both included, and
// totalCount with the number of all matches. It returns false for bad bounds or a failed query;
// the list is empty then, except that negative bounds leave both outputs untouched.
bool CTelvaFileUpdateLogTable::GetDataInfo(std::vector<FileUpdateLogRecord>& rows, int lower, int upper,
                                           int connectionId, const CString& searchText, int operationFilter,
                                           const CString& orderColumn, BOOL ascending, BOOL failedOnly,
                                           UINT& totalCount) {
    if (!m_pDBHandle || lower < 0 || upper < 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::GetDataInfo invalid parameter");
        return false;
    }
    totalCount = 0;
    rows.clear();

    // Without a chosen column the rows are sorted by the time SQLite reads from the DateTime text.
    std::string order = "datetime(DateTime)";
    if (!orderColumn.IsEmpty())
        TelvaUtils::WideToStdString(orderColumn, order, FALSE);
    const std::string orderClause = " ORDER BY " + order + (ascending ? " ASC" : " DESC");

    std::string filter;
    // The first condition opens with WHERE and later ones with AND. A condition containing OR
    // therefore needs its own parentheses, because AND binds tighter. Connection 4 with operation
    // filter 2 gives " WHERE Connection_ID = 4 AND Operation = 1 AND (UpdateFrom = 2 OR UpdateFrom
    // = 3)".
    auto addCondition = [&](const std::string& condition) {
        filter += filter.empty() ? " WHERE " : " AND ";
        filter += condition;
    };
    if (connectionId > 0)
        addCondition(win32::FormatA("Connection_ID = %d", connectionId));
    // The search text is user input: it reaches SQLite as a bound value, never as SQL, and
    // its pattern characters are escaped, so a name is found only where it holds the text.
    std::string search;
    if (!searchText.IsEmpty() &&
        TelvaUtils::WideToStdString(UndoubleQuotes(searchText).c_str(), search, TRUE)) {
        search = EscapeLikePattern(search);
        addCondition("FileName like '%' || ?1 || '%'" TELVA_SQL_LIKE_ESCAPE);
    } else {
        // The prepare helper binds whenever search has text. It must be empty when the filter
        // holds no ?1, because binding to a parameter the statement lacks is an error.
        search.clear();
    }
    if (failedOnly)
        addCondition(win32::FormatA("Result != %d", 0));
    // Each choice stands for a fixed set of stored Operation values, some narrowed by UpdateFrom.
    // Any other number, 0 included, adds no condition and lets all operations through.
    switch (operationFilter) {
    case 1:
        addCondition(win32::FormatA("Operation = %d AND UpdateFrom = %d", 1, 1));
        break;
    case 2:
        addCondition(win32::FormatA("Operation = %d AND (UpdateFrom = %d OR UpdateFrom = %d)", 1, 2, 3));
        break;
    case 3:
        addCondition(win32::FormatA("(Operation = %d OR Operation = %d OR Operation = %d OR Operation = %d)",
                                    2, 6, 10, 11));
        break;
    case 4:
        addCondition(win32::FormatA("(Operation = %d OR Operation = %d)", 3, 7));
        break;
    case 5:
        addCondition(win32::FormatA("(Operation = %d OR Operation = %d)", 8, 9));
        break;
    case 6:
        addCondition(win32::FormatA("Operation = %d", 5));
        break;
    case 7:
        addCondition(win32::FormatA("Operation = %d AND UpdateFrom = %d", 12, 1));
        break;
    case 8:
        addCondition(win32::FormatA("Operation = %d AND UpdateFrom = %d", 13, 1));
        break;
    default:
        break;
    }
    // Used for both the count and the page, so the two always carry the same search value. The
    // statement is handed to its owner before the result is tested, and SQLITE_TRANSIENT makes
    // SQLite take its own copy of the text.
    auto prepare = [&](const std::string& sql, Statement& stmt) {
        sqlite3_stmt* raw = nullptr;
        const int prepared = sqlite3_prepare_v2(m_pDBHandle, sql.c_str(), -1, &raw, nullptr);
        stmt.reset(raw);
        if (prepared != SQLITE_OK)
            return prepared;
        if (!search.empty())
            return sqlite3_bind_text(raw, 1, search.c_str(), static_cast<int>(search.size()),
                                     SQLITE_TRANSIENT);
        return SQLITE_OK;
    };

    // The count.
    {
        // The inner scope finalizes the count statement before the page query is prepared.
        Statement stmt;
        bool counted = false;
        if (prepare("SELECT Count(*) FROM " + m_strTableName + filter, stmt) != SQLITE_OK) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaFileUpdateLogTable::GetRecordNumber sqlite3_prepare_v2 (get table "
                      L"record count) failed");
            PrintDBError(m_pDBHandle);
        } else {
            // Count(*) always yields one row, 0 for no match, so SQLITE_ROW is the only good
            // answer and even SQLITE_DONE counts as a failure.
            const int step = StepWithBusyRetry(stmt.get(), SQLITE_ROW, [&](int) {
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaFileUpdateLogTable::GetRecordNumber sqlite3_step (get table %s record count) "
                    L"failed",
                    m_strWideTableName);
            });
            if (step == SQLITE_ROW) {
                totalCount = static_cast<UINT>(sqlite3_column_int64(stmt.get(), 0));
                counted = true;
            }
        }
        if (!counted) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::GetDataInfo GetRecordNumber failed");
            return false;
        }
    }

    // The upper bound is cut to the number of matches: with 15 matches and a request for 11 to 20,
    // last is 15.
    const UINT last = totalCount < static_cast<UINT>(upper) ? totalCount : static_cast<UINT>(upper);
    // A page that starts past the last match is not an error to the caller: the list stays empty,
    // totalCount is set and the result is true. It is logged only when there are matches at all.
    if (totalCount < static_cast<UINT>(lower) || last < static_cast<UINT>(lower)) {
        if (totalCount != 0)
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaFileUpdateLogTable::GetDataInfo invalid number unTotalNum(%d) nLower(%d) nUpper(%d)",
                totalCount, lower, last);
        return true;
    }

    // The page.
    const std::string sql =
        "SELECT * FROM " + m_strTableName + filter + orderClause +
        win32::FormatA(" LIMIT %d OFFSET %d", static_cast<int>(last) - lower + 1, lower - 1);
    Statement stmt;
    int result = prepare(sql, stmt);
    std::vector<FileUpdateLogRecord> page;
    if (result == SQLITE_OK) {
        const int columns = sqlite3_column_count(stmt.get());
        // The casts only fit the char** form of sqlite3_get_table that DBTableRow takes; nothing
        // is written through these pointers.
        std::vector<char*> names(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            names[static_cast<size_t>(c)] = const_cast<char*>(sqlite3_column_name(stmt.get(), c));
        std::vector<char*> values(static_cast<size_t>(columns));
        while ((result = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            // SQLite's text pointers hold only until the next step, so they are collected anew for
            // each row and the record is filled before the loop goes on.
            for (int c = 0; c < columns; ++c)
                values[static_cast<size_t>(c)] = const_cast<char*>(telvadb::ColumnText(stmt.get(), c));
            const DBTableRow cells(names.data(), values.data(), columns);
            FileUpdateLogRecord record;
            if (const char* v = cells.Get("LogFile_ID"))
                record.LogFile_ID = DecimalValue(v);
            if (const char* v = cells.Get("Session_ID"))
                record.Session_ID = DecimalValue(v);
            if (const char* v = cells.Get("Connection_ID"))
                record.Connection_ID = DecimalValue(v);
            // Result, Operation and UpdateFrom are taken only within their known ranges. A stored
            // Result of 9, or NULL, leaves the value the record was constructed with.
            if (const char* v = cells.Get("Result"); telvadb::HasText(v)) {
                const int value = DecimalValue(v);
                if (value >= 1 && value <= 7)
                    record.Result = value;
            }
            // A NULL cell is read as 0 and so fails the test, leaving the field alone.
            if (const char* v = cells.Get("MaxFileListCount"); DecimalValue(v) > 0)
                record.MaxFileListCount = DecimalValue(v);
            if (const int value = DecimalValue(cells.Get("Operation")); value >= 1 && value <= 13)
                record.Operation = value;
            if (const int value = DecimalValue(cells.Get("UpdateFrom")); value >= 1 && value <= 3)
                record.UpdateFrom = value;
            // Ties each text column to its field; a new text column must be added here to be read
            // back.
            const std::pair<const char*, CString*> texts[] = {
                {"DateTime", &record.DateTime},
                {"SrcDir", &record.SrcDir},
                {"ShareFolder", &record.ShareFolder},
                {"FolderPath", &record.FolderPath},
                {"FileName", &record.FileName},
                {"OldFilePath", &record.OldFilePath},
                {"DestSpecialCharFileName", &record.DestSpecialCharFileName},
                {"DestSpecialCharFilePath", &record.DestSpecialCharFilePath},
            };
            for (const auto& [column, field] : texts)
                TelvaUtils::MultiByteToCString(cells.Get(column), *field, TRUE);
            page.push_back(std::move(record));
        }
        // Only SQLITE_DONE is a proper end. Any other answer, a busy one included, fails the call,
        // and the rows read so far are dropped with the local page.
        if (result == SQLITE_DONE)
            result = SQLITE_OK;
    }
    if (result != SQLITE_OK) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::GetDataInfo sqlite3_get_table failed(res=%d)",
                  result);
        PrintDBError(m_pDBHandle);
        return false;
    }
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaFileUpdateLogTable::GetDataInfo unTotalNum(%d) nLower(%d) nUpper(%d) nRow(%d)",
              totalCount, lower, last, static_cast<int>(page.size()));
    // Handed over only after the whole page was read, so the caller never sees part of one.
    rows = std::move(page);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaFileUpdateLogTable::GetDataInfo nRow(%d) LogFileInfoList(%d)",
              static_cast<int>(rows.size()), static_cast<int>(rows.size()));
    return true;
}
