// The SQLite side shared by every table: the busy retry, the cached count, the table
// mutex, the INSERT builders and the statements every table runs the same way.
//
// Threads of a sync session and the user interface use one table at once. Statements a
// table keeps prepared are touched only while its mutex is held; the mutex is re-entrant,
// so an operation that holds it may call another that takes it (a head read deleting the
// row it read). Operations that prepare their own statement take no mutex and rely on
// SQLite's serialized mode for the shared connection.
#pragma once

#include "TelvaDBTable.h"

#include "CString.h"
#include "Clock.h"
#include "TelvaDebugLog.h"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <string>

// Logs the connection's last SQLite error.
void PrintDBError(sqlite3* handle);

// Doubles every single quote of `text` and converts it (UTF-8 when `utf8` is set, else the
// ANSI code page) into `out`, the body of an SQL literal. False for an empty text.
bool SqlQuoteText(LPCWSTR text, std::string& out, BOOL utf8);

// A time text for the time-text form of MakeInsertDBString: the value is stored through
// strftime, so SQLite keeps a date-time text unchanged.
struct DBTimeText {
    LPCWSTR pszText;
};

namespace telvadb {
// A column of the current row as UTF-8 text; null for NULL.
inline const char* ColumnText(sqlite3_stmt* stmt, int column) {
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
}
inline bool HasText(const char* text) {
    return text && *text;
}
} // namespace telvadb

// One row of an sqlite3_get_table result, read by column name.
class DBTableRow {
public:
    DBTableRow(char** names, char** values, int columns)
        : m_names(names), m_values(values), m_columns(columns) {}
    // The text of the column with this exact name; null for NULL or a column the result lacks.
    const char* Get(const char* column) const;

private:
    char** m_names;
    char** m_values;
    int m_columns;
};

class CTelvaDBTableBase : public CTelvaDBTable {
public:
    CTelvaDBTableBase(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);
    ~CTelvaDBTableBase() override = default;
    CTelvaDBTableBase(const CTelvaDBTableBase&) = delete;
    CTelvaDBTableBase& operator=(const CTelvaDBTableBase&) = delete;

    int Initialize() override;
    void Uninitialize() override;
    LONGLONG InsertDataAtTail(LPVOID pRow, int columnMask) override;
    LONGLONG InsertDataAtTail(LPVOID pRow) override;
    LONGLONG InsertMultiDataAtTail(LPVOID pRows) override;
    int GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) override;
    int DeleteRecordByID(int id) override;
    int GetRecordNumber() override;
    int GetRecordNumber(int* pCount) override;
    int DeleteAllRecord() override;
    int UpdateSchemaVersion(int version) override;
    int GetSchemaVersion(int* pVersion) override;

    // The cached row count, first brought up to date when `bRefresh` is set.
    virtual int GetCachedRecordNumber(bool bRefresh);
    // The row count as the refresh after a write leaves it: the kept count while nothing but
    // this object's own counted statements changed the file since it was last counted,
    // otherwise counted again. 1 with *pCount set, 0 when a count was needed and failed.
    int GetKeptRecordNumber(int* pCount);
    // Whether the table has the column; writes no SQLite error.
    virtual bool IsFieldExist(LPCSTR column);

    // Runs a CREATE TABLE text: 1 success, 0 failure.
    int Initialize(LPCSTR createSql);
    // Runs one complete INSERT text: the new row id, or -1.
    LONGLONG InsertDataAtTail(const std::string& sqlText);
    // Deletes the rows whose key column equals id through the caller's cached statement.
    int DeleteRecordByID(sqlite3_stmt** cachedStatement, int id, LPCSTR keyColumn);
    // Runs one statement that returns no rows.
    bool ExecuteSQL(const std::string& sql);
    // ExecuteSQL for a DELETE of this table's rows, under the table mutex: the kept count
    // loses the rows it removed instead of being counted again.
    bool ExecuteCountedDelete(const std::string& sql);

    // Append one column name and one value to the two lists of an INSERT text; false with
    // both lists unchanged for an empty column name or a value that cannot be converted.
    static BOOL MakeInsertDBString(std::string& columns, std::string& values, int value, LPCSTR column);
    static BOOL MakeInsertDBString(std::string& columns, std::string& values, LONGLONG value, LPCSTR column);
    // A quoted literal; an empty or null text gives an empty literal.
    static BOOL MakeInsertDBString(std::string& columns, std::string& values, LPCWSTR text, LPCSTR column,
                                   BOOL utf8);
    // strftime around a quoted literal; an empty text fails.
    static BOOL MakeInsertDBString(std::string& columns, std::string& values, DBTimeText text, LPCSTR column,
                                   BOOL utf8);

protected:
    // Queue tables live in files their owner deletes and creates again whenever they cannot
    // be opened, so their inserts need not wait for the disk, and they commit through a
    // write-ahead log; every other file keeps SQLite's default durability.
    CTelvaDBTableBase(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName, bool bQueueFile);

    // Holds the table mutex (when there is one) for a scope.
    class MutexLock {
    public:
        explicit MutexLock(HANDLE hMutex);
        ~MutexLock();
        MutexLock(const MutexLock&) = delete;
        MutexLock& operator=(const MutexLock&) = delete;

    private:
        HANDLE m_hMutex;
    };

    // The busy rule: at most three steps, a 200 ms sleep after each busy answer. Every answer
    // but `expected` and `alsoAccepted` calls onFailure(result), then PrintDBError; a busy
    // answer then calls onBusy() before its sleep. Returns the last answer.
    template <class OnFailure, class OnBusy>
    int StepWithBusyRetry(sqlite3_stmt* stmt, int expected, int alsoAccepted, OnFailure onFailure,
                          OnBusy onBusy);
    template <class OnFailure> int StepWithBusyRetry(sqlite3_stmt* stmt, int expected, OnFailure onFailure) {
        return StepWithBusyRetry(stmt, expected, expected, onFailure, [] {});
    }

    // The head read of the queue-like tables: under the table mutex, reads "SELECT * FROM
    // <table> LIMIT 1" through the cached head statement, lets fillRow(statement, id) copy the
    // row into the caller's record, and deletes the row by id before the mutex is released,
    // so no other thread can take the same row. Log lines name `className`; `rowLine` is the
    // information line written with the id of a row read.
    template <class FillRow>
    int ReadHeadRow(LPCWSTR className, LPCWSTR rowLine, LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead,
                    FillRow fillRow);

    // "INSERT INTO <table>(<columns>) VALUES(<values>)", or empty when a list is empty.
    std::string MakeInsertSql(const std::string& columns, const std::string& values) const;
    // Runs an INSERT text (an empty one fails) and writes "<className>::InsertDataAtTail
    // failed" when it gives -1.
    LONGLONG RunInsert(const std::string& sqlText, LPCWSTR className);
    // A one-row insert through a statement the caller keeps (and finalizes): prepared from
    // `sqlText` when *kept is null, given its values by bind(statement) (false refuses the
    // row), run as InsertDataAtTail(sqlText) runs its text and reset for the next row. The
    // new row id, or -1.
    LONGLONG InsertKept(sqlite3_stmt** kept, const std::string& sqlText,
                        const std::function<bool(sqlite3_stmt*)>& bind);
    // The one-row insert of a table whose record goes in as it is: buildLists(columns,
    // values) is its GetDBString.
    template <class BuildLists> LONGLONG InsertRow(LPCWSTR className, bool rowGiven, BuildLists buildLists);

    // Runs a query with sqlite3_get_table and calls onRow(const DBTableRow&) for each result
    // row in order. Returns the SQLite result of the query.
    template <class OnRow> int QueryRows(const std::string& sql, OnRow onRow);

    // Runs "DELETE FROM <table> WHERE <column> = '<text>'" and the condition that follows
    // (" AND ..." or empty) with the text quoted, and refreshes the count when it ran.
    bool DeleteWhereText(LPCSTR column, LPCWSTR text, const std::string& andCondition);

    // Brings the cached count up to date: cheap while the kept count holds (see
    // GetKeptRecordNumber), a count of the rows otherwise. False when that count failed.
    bool RefreshRecordCount();
    static void FinalizeStatement(sqlite3_stmt*& stmt);
    HANDLE Mutex() const { return m_hMutex; }

    std::string m_strTableName;  // the name inside SQL texts
    CString m_strWideTableName;  // the name in log lines
    sqlite3* m_pDBHandle;        // not owned
    sqlite3_stmt* m_pHeadStmt;   // cached head read, for the tables that have one
    sqlite3_stmt* m_pDeleteStmt; // cached delete by id

private:
    bool CountRows(int& count);
    bool ReadDataVersion(sqlite3_int64& version);
    // Steps a statement that adds (sign 1) or removes (sign -1) rows of this table and moves
    // the kept count by the rows it changed. The caller holds the table mutex.
    template <class Step> int StepCounted(int sign, Step step);
    bool ExecuteSQL(const std::string& sql, int countSign);
    // Steps a prepared insert of one row; the caller holds the table mutex. The new row id,
    // or -1.
    LONGLONG StepInsert(sqlite3_stmt* stmt);

    sqlite3_stmt* m_pCountStmt;
    sqlite3_stmt* m_pVersionStmt; // cached "PRAGMA data_version"
    std::atomic<int> m_nRecordCount;
    // Counting the rows reads the whole table (milliseconds at the history's tens of
    // thousands of rows), and the count is refreshed after every write. It is kept instead:
    // exact while the connection's change total is the one it was last moved to (no
    // statement of this connection but the counted ones changed rows since) and the file's
    // data version is the one it was last counted at (no other connection committed), both
    // read under the table mutex; anything else counts again.
    bool m_bCountKept;
    sqlite3_int64 m_llKeptChanges;
    sqlite3_int64 m_llKeptVersion;
    HANDLE m_hMutex;
    bool m_bQueueFile;
};

template <class OnFailure, class OnBusy>
int CTelvaDBTableBase::StepWithBusyRetry(sqlite3_stmt* stmt, int expected, int alsoAccepted,
                                         OnFailure onFailure, OnBusy onBusy) {
    int result = SQLITE_ERROR;
    for (int step = 1;; ++step) {
        result = sqlite3_step(stmt);
        if (result == expected || result == alsoAccepted)
            return result;
        onFailure(result);
        PrintDBError(m_pDBHandle);
        if (result != SQLITE_BUSY)
            return result;
        onBusy();
        Sleep(200);
        if (step >= 3)
            return result;
    }
}

template <class FillRow>
int CTelvaDBTableBase::ReadHeadRow(LPCWSTR className, LPCWSTR rowLine, LPVOID pRow, BOOL* pIsEmpty,
                                   BOOL bDeleteAfterRead, FillRow fillRow) {
    if (pIsEmpty)
        *pIsEmpty = 0;
    if (!m_pDBHandle || !pRow) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s::GetDataAtHead invalid parameter", className);
        return -1;
    }
    int result = -1;
    {
        MutexLock lock(m_hMutex);
        if (m_pHeadStmt) {
            sqlite3_reset(m_pHeadStmt);
        } else {
            const std::string sql = "SELECT * FROM " + m_strTableName + " LIMIT 1";
            if (sqlite3_prepare_v2(m_pDBHandle, sql.c_str(), -1, &m_pHeadStmt, nullptr) != SQLITE_OK) {
                TELVA_LOG(TELVA_LOG_ERROR, L"%s::GetDataAtHead sqlite3_prepare_v2 (get table record failed)",
                          className);
                PrintDBError(m_pDBHandle);
                FinalizeStatement(m_pHeadStmt);
                return -1;
            }
        }
        const int step = StepWithBusyRetry(
            m_pHeadStmt, SQLITE_ROW, SQLITE_DONE,
            [&](int rc) {
                TELVA_LOG(TELVA_LOG_ERROR, L"%s::GetDataAtHead sqlite3_step (get table record failed)(%d)",
                          className, rc);
            },
            [&] {
                TELVA_LOG(TELVA_LOG_ERROR, L"%s::GetDataAtHead sqlite3_step (get table record failed)(retry)",
                          className);
            });
        if (step == SQLITE_DONE) {
            TELVA_LOG(TELVA_LOG_INFO, L"%s::GetDataAtHead record is empty", className);
            if (pIsEmpty)
                *pIsEmpty = 1;
            result = 0;
        } else if (step == SQLITE_ROW) {
            result = sqlite3_column_int(m_pHeadStmt, 0);
            fillRow(m_pHeadStmt, result);
        }
        sqlite3_reset(m_pHeadStmt);
        if (step == SQLITE_ROW) {
            TELVA_LOG(TELVA_LOG_INFO, rowLine, result);
            if (bDeleteAfterRead && result >= 0 && !DeleteRecordByID(result))
                TELVA_LOG(TELVA_LOG_ERROR, L"%s::GetDataAtHead DeleteRecord failed(%d)", className, result);
        }
    }
    RefreshRecordCount();
    return result;
}

template <class OnRow> int CTelvaDBTableBase::QueryRows(const std::string& sql, OnRow onRow) {
    char** table = nullptr;
    int rows = 0;
    int columns = 0;
    const int result = sqlite3_get_table(m_pDBHandle, sql.c_str(), &table, &rows, &columns, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_free_table(table);
        return result;
    }
    for (int r = 1; r <= rows; ++r)
        onRow(DBTableRow(table, table + static_cast<size_t>(r) * columns, columns));
    sqlite3_free_table(table);
    return result;
}

template <class BuildLists>
LONGLONG CTelvaDBTableBase::InsertRow(LPCWSTR className, bool rowGiven, BuildLists buildLists) {
    if (!m_pDBHandle || !rowGiven) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s::InsertDataAtTail invalid parameter", className);
        return -1;
    }
    std::string columns, values, sql;
    if (buildLists(columns, values))
        sql = MakeInsertSql(columns, values);
    if (sql.empty())
        TELVA_LOG(TELVA_LOG_ERROR, L"%s::InsertDataAtTail GetDBString failed", className);
    return RunInsert(sql, className);
}
