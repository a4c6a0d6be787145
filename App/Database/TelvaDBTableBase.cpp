#include "TelvaDBTableBase.h"

#include "TelvaUtils.h"

#include "Format.h"
#include "Handles.h"
#include "Sync.h"

#include <climits>
#include <cstring>
#include <memory>

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A message longer than this is cut, as the wide buffer it is logged from holds no more.
constexpr size_t kErrorMessageChars = 2048;

BOOL AppendColumn(std::string& columns, std::string& values, LPCSTR column, std::string_view value) {
    if (!column || !*column)
        return FALSE;
    if (!columns.empty())
        columns += ',';
    columns += column;
    if (!values.empty())
        values += ',';
    values += value;
    return TRUE;
}

} // namespace

const char* DBTableRow::Get(const char* column) const {
    for (int c = 0; c < m_columns; ++c) {
        if (m_names[c] && strcmp(m_names[c], column) == 0)
            return m_values[c];
    }
    return nullptr;
}

void PrintDBError(sqlite3* handle) {
    const char* message = sqlite3_errmsg(handle);
    if (message) {
        CString text;
        TelvaUtils::MultiByteToCString(message, text, TRUE);
        TELVA_LOG(TELVA_LOG_ERROR, L"PrintError (%s)(%d)", text.Left(kErrorMessageChars - 1),
                  sqlite3_errcode(handle));
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"PrintError (%d)", sqlite3_errcode(handle));
    }
}

bool SqlQuoteText(LPCWSTR text, std::string& out, BOOL utf8) {
    out.clear();
    if (!text || !*text)
        return false;
    if (!wcschr(text, L'\''))
        return TelvaUtils::WideToStdString(text, out, utf8);
    std::wstring doubled;
    for (const WCHAR* p = text; *p; ++p) {
        doubled += *p;
        if (*p == L'\'')
            doubled += L'\'';
    }
    return TelvaUtils::WideToStdString(doubled.c_str(), out, utf8);
}

CTelvaDBTableBase::MutexLock::MutexLock(HANDLE hMutex) : m_hMutex(nullptr) {
    if (!hMutex)
        return;
    const DWORD wait = WaitForSingleObject(hMutex, INFINITE);
    // An abandoned mutex is owned all the same; a failed wait (a killed thread) is not.
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0)
        m_hMutex = hMutex;
}

CTelvaDBTableBase::MutexLock::~MutexLock() {
    if (m_hMutex)
        ReleaseMutex(m_hMutex);
}

CTelvaDBTableBase::CTelvaDBTableBase(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName, false) {}

CTelvaDBTableBase::CTelvaDBTableBase(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName,
                                     bool bQueueFile)
    : m_strTableName(pszTableName ? pszTableName : ""),
      m_strWideTableName(pszWideTableName ? pszWideTableName : L""), m_pDBHandle(pDBHandle),
      m_pHeadStmt(nullptr), m_pDeleteStmt(nullptr), m_pCountStmt(nullptr), m_pVersionStmt(nullptr),
      m_nRecordCount(0), m_bCountKept(false), m_llKeptChanges(0), m_llKeptVersion(0), m_hMutex(nullptr),
      m_bQueueFile(bQueueFile) {}

void CTelvaDBTableBase::FinalizeStatement(sqlite3_stmt*& stmt) {
    if (stmt) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

int CTelvaDBTableBase::Initialize() {
    if (!m_hMutex)
        m_hMutex = CreateMutexW(nullptr, FALSE, nullptr);
    return 1;
}

void CTelvaDBTableBase::Uninitialize() {
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    FinalizeStatement(m_pCountStmt);
    FinalizeStatement(m_pVersionStmt);
    m_bCountKept = false;
    FinalizeStatement(m_pHeadStmt);
    FinalizeStatement(m_pDeleteStmt);
}

LONGLONG CTelvaDBTableBase::InsertDataAtTail(LPVOID, int) {
    return -1;
}

LONGLONG CTelvaDBTableBase::InsertDataAtTail(LPVOID) {
    return -1;
}

LONGLONG CTelvaDBTableBase::InsertMultiDataAtTail(LPVOID) {
    return -1;
}

int CTelvaDBTableBase::GetDataAtHead(LPVOID, BOOL*, BOOL) {
    return -1;
}

int CTelvaDBTableBase::DeleteRecordByID(int) {
    return 0;
}

int CTelvaDBTableBase::Initialize(LPCSTR createSql) {
    if (!createSql || !*createSql)
        return 0;
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::Initialize invalid parameter(m_pDBHandle)");
        return 0;
    }
    // A queue commits once for every row it is given or gives away. With the rollback
    // journal each commit wrote the journal and emptied it again, and emptying written
    // blocks is slow on some disks; a write-ahead log appends the commit and folds it into
    // the file now and then. A program that stops without closing loses no committed row
    // either way (the log is read back at the next open), and a file deleted and made anew
    // under the same name does not take up a log left beside it. A file that keeps its old
    // mode works as before.
    if (m_bQueueFile)
        sqlite3_exec(m_pDBHandle, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(m_pDBHandle, createSql, -1, &raw, nullptr);
    Statement stmt(raw);
    if (prepared != SQLITE_OK) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDBTableBase::Initialize sqlite3_prepare_v2 (create table %s) failed",
                  m_strWideTableName);
        PrintDBError(m_pDBHandle);
        return 0;
    }
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::Initialize sqlite3_step (create table %s) failed",
                  m_strWideTableName);
        PrintDBError(m_pDBHandle);
        return 0;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDBTableBase::Initialize create table %s success", m_strWideTableName);
    // A queue's rows are work the scans rebuild, and its inserts already leave the
    // connection not waiting for the disk. Set from the start, a queue that is only emptied
    // (a full pass clears every queue before anything was inserted in this run) does not wait
    // on its commits either: behind a busy disk one such wait took seconds.
    if (m_bQueueFile)
        ExecuteSQL("PRAGMA synchronous = OFF");
    RefreshRecordCount();
    stmt.reset();
    if (!m_hMutex)
        m_hMutex = CreateMutexW(nullptr, FALSE, nullptr);
    return 1;
}

LONGLONG CTelvaDBTableBase::StepInsert(sqlite3_stmt* stmt) {
    // The safety level cannot change inside a transaction; the connection's setting already
    // holds for the statements of one.
    if (m_bQueueFile && sqlite3_get_autocommit(m_pDBHandle))
        ExecuteSQL("PRAGMA synchronous = OFF");
    LONGLONG result = -1;
    const int step = StepCounted(1, [&] {
        const int stepped = StepWithBusyRetry(stmt, SQLITE_DONE, [&](int) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaDBTableBase::InsertDataAtTail sqlite3_step (get table %s record) "
                      L"failed (nRetry)",
                      m_strWideTableName);
        });
        // Read before another thread's statement on the connection can move it.
        if (stepped == SQLITE_DONE)
            result = sqlite3_last_insert_rowid(m_pDBHandle);
        return stepped;
    });
    return step == SQLITE_DONE ? result : -1;
}

LONGLONG CTelvaDBTableBase::InsertDataAtTail(const std::string& sqlText) {
    LONGLONG result = -1;
    {
        MutexLock lock(m_hMutex);
        if (sqlText.empty()) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::InsertDataAtTail SQL string Empty (failed)");
        } else {
            sqlite3_stmt* raw = nullptr;
            const int prepared = sqlite3_prepare_v2(m_pDBHandle, sqlText.c_str(), -1, &raw, nullptr);
            Statement stmt(raw);
            if (prepared != SQLITE_OK) {
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaDBTableBase::InsertDataAtTail sqlite3_prepare_v2 (insert table %s record) failed",
                    m_strWideTableName);
                PrintDBError(m_pDBHandle);
            } else {
                result = StepInsert(stmt.get());
            }
        }
    }
    if (result <= 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::InsertDataAtTail table (%s) failed(RowID=%d)",
                  m_strWideTableName, static_cast<int>(result));
    RefreshRecordCount();
    return result;
}

LONGLONG CTelvaDBTableBase::InsertKept(sqlite3_stmt** kept, const std::string& sqlText,
                                       const std::function<bool(sqlite3_stmt*)>& bind) {
    if (!m_pDBHandle || !kept)
        return -1;
    LONGLONG result = -1;
    bool refused = false;
    {
        MutexLock lock(m_hMutex);
        sqlite3_stmt*& stmt = *kept;
        if (!stmt && sqlite3_prepare_v2(m_pDBHandle, sqlText.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaDBTableBase::InsertDataAtTail sqlite3_prepare_v2 (insert table %s record) failed",
                m_strWideTableName);
            PrintDBError(m_pDBHandle);
            FinalizeStatement(stmt);
        } else if (!bind(stmt)) {
            refused = true;
        } else {
            result = StepInsert(stmt);
        }
        if (stmt) {
            // Reset at once: a kept statement left stepped would hold the file's lock.
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
    if (result <= 0 && !refused)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::InsertDataAtTail table (%s) failed(RowID=%d)",
                  m_strWideTableName, static_cast<int>(result));
    RefreshRecordCount();
    return result;
}

std::string CTelvaDBTableBase::MakeInsertSql(const std::string& columns, const std::string& values) const {
    if (columns.empty() || values.empty())
        return std::string();
    return "INSERT INTO " + m_strTableName + "(" + columns + ") VALUES(" + values + ")";
}

LONGLONG CTelvaDBTableBase::RunInsert(const std::string& sqlText, LPCWSTR className) {
    const LONGLONG result = InsertDataAtTail(sqlText);
    if (result == -1)
        TELVA_LOG(TELVA_LOG_ERROR, L"%s::InsertDataAtTail failed", className);
    return result;
}

int CTelvaDBTableBase::DeleteRecordByID(sqlite3_stmt** cachedStatement, int id, LPCSTR keyColumn) {
    if (!m_pDBHandle || !keyColumn || !*keyColumn || !cachedStatement) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::DeleteRecordByID invalid parameter");
        return 0;
    }
    int step = SQLITE_ERROR;
    {
        MutexLock lock(m_hMutex);
        sqlite3_stmt*& stmt = *cachedStatement;
        if (stmt) {
            sqlite3_reset(stmt);
        } else {
            const std::string sql = "DELETE FROM " + m_strTableName + " WHERE " + keyColumn + " = ?";
            if (sqlite3_prepare_v2(m_pDBHandle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDBTableBase::DeleteRecordByID sqlite3_prepare_v2 (delete table (%s) "
                          L"record(id=%d)) failed",
                          m_strWideTableName, id);
                PrintDBError(m_pDBHandle);
                FinalizeStatement(stmt);
                return 0;
            }
        }
        if (sqlite3_bind_int(stmt, 1, id) != SQLITE_OK) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaDBTableBase::DeleteRecordByID sqlite3_bind_int (delete table (%s) "
                      L"record(id=%d)) failed",
                      m_strWideTableName, id);
            PrintDBError(m_pDBHandle);
            FinalizeStatement(stmt);
            return 0;
        }
        step = StepCounted(-1, [&] {
            return StepWithBusyRetry(stmt, SQLITE_DONE, [&](int) {
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaDBTableBase::DeleteRecordByID sqlite3_step (delete table (%s) record(id=%d)) "
                    L"failed",
                    m_strWideTableName, id);
            });
        });
        sqlite3_reset(stmt);
    }
    RefreshRecordCount();
    return step == SQLITE_DONE ? 1 : 0;
}

bool CTelvaDBTableBase::CountRows(int& count) {
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::GetRecordNumber invalid parameter");
        return false;
    }
    MutexLock lock(m_hMutex);
    if (m_pCountStmt) {
        sqlite3_reset(m_pCountStmt);
    } else {
        const std::string sql = "SELECT Count(*) FROM " + m_strTableName;
        if (sqlite3_prepare_v2(m_pDBHandle, sql.c_str(), -1, &m_pCountStmt, nullptr) != SQLITE_OK) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaDBTableBase::GetRecordNumber sqlite3_prepare_v2 (get table record count) failed");
            PrintDBError(m_pDBHandle);
            FinalizeStatement(m_pCountStmt);
            return false;
        }
    }
    const int step = StepWithBusyRetry(m_pCountStmt, SQLITE_ROW, [&](int) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDBTableBase::GetRecordNumber sqlite3_step (get table %s record count) failed",
                  m_strWideTableName);
    });
    if (step == SQLITE_ROW)
        count = sqlite3_column_int(m_pCountStmt, 0);
    sqlite3_reset(m_pCountStmt);
    return step == SQLITE_ROW;
}

int CTelvaDBTableBase::GetRecordNumber() {
    int count = 0;
    return CountRows(count) ? count : 0;
}

int CTelvaDBTableBase::GetRecordNumber(int* pCount) {
    int count = 0;
    if (!CountRows(count))
        return 0;
    if (pCount)
        *pCount = count;
    return 1;
}

bool CTelvaDBTableBase::ReadDataVersion(sqlite3_int64& version) {
    if (m_pVersionStmt) {
        sqlite3_reset(m_pVersionStmt);
    } else if (sqlite3_prepare_v2(m_pDBHandle, "PRAGMA data_version", -1, &m_pVersionStmt, nullptr) !=
               SQLITE_OK) {
        FinalizeStatement(m_pVersionStmt);
        return false;
    }
    const bool read = sqlite3_step(m_pVersionStmt) == SQLITE_ROW;
    if (read)
        version = sqlite3_column_int64(m_pVersionStmt, 0);
    sqlite3_reset(m_pVersionStmt);
    return read;
}

template <class Step> int CTelvaDBTableBase::StepCounted(int sign, Step step) {
    // The connection's own mutex makes the change totals around the step this statement's
    // alone: a thread on the same connection waits until the totals are read.
    sqlite3_mutex* connection = sqlite3_db_mutex(m_pDBHandle);
    sqlite3_mutex_enter(connection);
    const sqlite3_int64 before = sqlite3_total_changes64(m_pDBHandle);
    const int result = step();
    const sqlite3_int64 after = sqlite3_total_changes64(m_pDBHandle);
    if (m_bCountKept) {
        const sqlite3_int64 kept = m_nRecordCount.load(std::memory_order_relaxed) + sign * (after - before);
        // A change inside a transaction may still be rolled back: it is counted at the next
        // refresh after the transaction ends.
        if (before != m_llKeptChanges || !sqlite3_get_autocommit(m_pDBHandle) || kept < 0 || kept > INT_MAX) {
            m_bCountKept = false;
        } else {
            m_nRecordCount.store(static_cast<int>(kept), std::memory_order_relaxed);
            m_llKeptChanges = after;
        }
    }
    sqlite3_mutex_leave(connection);
    return result;
}

bool CTelvaDBTableBase::RefreshRecordCount() {
    if (!m_pDBHandle) {
        int count = 0;
        return GetRecordNumber(&count) != 0;
    }
    MutexLock lock(m_hMutex);
    sqlite3_int64 version = 0;
    const bool versionRead = ReadDataVersion(version);
    if (m_bCountKept && versionRead && version == m_llKeptVersion &&
        sqlite3_total_changes64(m_pDBHandle) == m_llKeptChanges)
        return true;
    m_bCountKept = false;
    // The version is read before the count, so a commit between the two counts again later.
    sqlite3_mutex* connection = sqlite3_db_mutex(m_pDBHandle);
    sqlite3_mutex_enter(connection);
    int count = m_nRecordCount.load(std::memory_order_relaxed);
    const bool counted = GetRecordNumber(&count) != 0;
    if (counted) {
        m_nRecordCount.store(count, std::memory_order_relaxed);
        m_llKeptChanges = sqlite3_total_changes64(m_pDBHandle);
        m_llKeptVersion = version;
        // Rows of an open transaction may still go: counted again once it has ended.
        m_bCountKept = versionRead && sqlite3_get_autocommit(m_pDBHandle);
    }
    sqlite3_mutex_leave(connection);
    return counted;
}

int CTelvaDBTableBase::GetKeptRecordNumber(int* pCount) {
    if (!RefreshRecordCount())
        return 0;
    if (pCount)
        *pCount = m_nRecordCount.load(std::memory_order_relaxed);
    return 1;
}

int CTelvaDBTableBase::GetCachedRecordNumber(bool bRefresh) {
    if (bRefresh)
        RefreshRecordCount();
    return m_nRecordCount.load(std::memory_order_relaxed);
}

int CTelvaDBTableBase::GetSchemaVersion(int* pVersion) {
    if (!m_pDBHandle || m_strTableName.empty() || !pVersion) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::GetSchemaVersion invalid parameter");
        return 0;
    }
    *pVersion = 0;
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(m_pDBHandle, "PRAGMA user_version", -1, &raw, nullptr);
    Statement stmt(raw);
    if (prepared != SQLITE_OK) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDBTableBase::GetSchemaVersion sqlite3_prepare_v2 (get table record count) failed");
        PrintDBError(m_pDBHandle);
        return 0;
    }
    const int step = StepWithBusyRetry(stmt.get(), SQLITE_ROW, [&](int) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDBTableBase::GetSchemaVersion sqlite3_step (get table %s record count) failed",
                  m_strWideTableName);
    });
    if (step != SQLITE_ROW)
        return 0;
    *pVersion = sqlite3_column_int(stmt.get(), 0);
    return 1;
}

int CTelvaDBTableBase::UpdateSchemaVersion(int version) {
    if (version <= 0)
        return 0;
    if (!m_pDBHandle || m_strTableName.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::UpdateSchemaVersion invalid parameter");
        return 0;
    }
    if (!ExecuteSQL(win32::FormatA("PRAGMA user_version = %d", version))) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::UpdateSchemaVersion ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return 0;
    }
    return 1;
}

int CTelvaDBTableBase::DeleteAllRecord() {
    if (!m_pDBHandle || m_strTableName.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::DeleteAllRecord invalid parameter");
        return 0;
    }
    if (!ExecuteSQL("DELETE FROM " + m_strTableName)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::DeleteAllRecord ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return 0;
    }
    RefreshRecordCount();
    return 1;
}

bool CTelvaDBTableBase::DeleteWhereText(LPCSTR column, LPCWSTR text, const std::string& andCondition) {
    std::string quoted;
    SqlQuoteText(text, quoted, TRUE);
    if (!ExecuteSQL("DELETE FROM " + m_strTableName + " WHERE " + column + " = '" + quoted + "'" +
                    andCondition))
        return false;
    RefreshRecordCount();
    return true;
}

bool CTelvaDBTableBase::IsFieldExist(LPCSTR column) {
    if (!m_pDBHandle || m_strTableName.empty() || !column || !*column) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::IsFieldExist invalid parameter");
        return false;
    }
    const std::string sql = std::string("SELECT ") + column + " FROM " + m_strTableName + " LIMIT 1";
    return QueryRows(sql, [](const DBTableRow&) {}) == SQLITE_OK;
}

bool CTelvaDBTableBase::ExecuteSQL(const std::string& sql) {
    return ExecuteSQL(sql, 0);
}

bool CTelvaDBTableBase::ExecuteCountedDelete(const std::string& sql) {
    if (!m_pDBHandle)
        return ExecuteSQL(sql, 0);
    MutexLock lock(m_hMutex);
    return ExecuteSQL(sql, -1);
}

bool CTelvaDBTableBase::ExecuteSQL(const std::string& sql, int countSign) {
    if (sql.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::ExecuteSQL SQL string Empty (failed)");
        return false;
    }
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(m_pDBHandle, sql.c_str(), -1, &raw, nullptr);
    Statement stmt(raw);
    if (prepared != SQLITE_OK) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::ExecuteSQL sqlite3_prepare_v2 (table=%s) failed",
                  m_strWideTableName);
        PrintDBError(m_pDBHandle);
        return false;
    }
    const auto run = [&] {
        return StepWithBusyRetry(stmt.get(), SQLITE_DONE, [&](int) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaDBTableBase::ExecuteSQL sqlite3_step (table=%s) failed (nRetry)",
                      m_strWideTableName);
        });
    };
    const int step = countSign ? StepCounted(countSign, run) : run();
    return step == SQLITE_DONE;
}

BOOL CTelvaDBTableBase::MakeInsertDBString(std::string& columns, std::string& values, int value,
                                           LPCSTR column) {
    return AppendColumn(columns, values, column, std::to_string(value));
}

BOOL CTelvaDBTableBase::MakeInsertDBString(std::string& columns, std::string& values, LONGLONG value,
                                           LPCSTR column) {
    return AppendColumn(columns, values, column, std::to_string(value));
}

BOOL CTelvaDBTableBase::MakeInsertDBString(std::string& columns, std::string& values, LPCWSTR text,
                                           LPCSTR column, BOOL utf8) {
    std::string body;
    if (text && *text && !SqlQuoteText(text, body, utf8))
        return FALSE;
    return AppendColumn(columns, values, column, "'" + body + "'");
}

BOOL CTelvaDBTableBase::MakeInsertDBString(std::string& columns, std::string& values, DBTimeText text,
                                           LPCSTR column, BOOL utf8) {
    // The text is quoted like any other: a quote inside a time text must not end the literal.
    std::string body;
    if (!SqlQuoteText(text.pszText, body, utf8))
        return FALSE;
    return AppendColumn(columns, values, column, "strftime('" + body + "')");
}
