#include "TelvaSelectiveSyncTable.h"

#include "TelvaUtils.h"

#include <cstdlib>

namespace {

const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS SelectiveSyncFolderInfo("
                          "Folder_ID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "\tPath\t\tTEXT);";

// Rows per INSERT statement.
constexpr int kRowsPerStatement = 100;

} // namespace

using telvadb::HasText;

CTelvaSelectiveSyncTable::CTelvaSelectiveSyncTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                                   LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName) {}

int CTelvaSelectiveSyncTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::Initialize failed");
        return 0;
    }
    return 1;
}

bool CTelvaSelectiveSyncTable::GetDBString(const SelectiveSyncFolderRecord* record, std::string& columns,
                                           std::string& values) {
    columns.clear();
    values.clear();
    if (!record)
        return false;
    if (record->Path.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::GetDBString Path is empty");
        return false;
    }
    if (!MakeInsertDBString(columns, values, record->Path, "Path", TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::GetDBString MakeInsertDBString(Path) failed");
        return false;
    }
    return true;
}

LONGLONG CTelvaSelectiveSyncTable::InsertDataAtTail(LPVOID pRow) {
    const auto* record = static_cast<const SelectiveSyncFolderRecord*>(pRow);
    return InsertRow(
        L"CTelvaSelectiveSyncTable", record != nullptr,
        [&](std::string& columns, std::string& values) { return GetDBString(record, columns, values); });
}

LONGLONG CTelvaSelectiveSyncTable::InsertRows(const std::vector<SelectiveSyncFolderRecord>& records,
                                              bool& failed) {
    failed = false;
    LONGLONG result = -1;
    std::string pending;
    std::string columns;
    int count = 0;
    const auto flush = [&] {
        result = CTelvaDBTableBase::InsertDataAtTail("INSERT INTO " + m_strTableName + "(" + columns +
                                                     ") VALUES " + pending);
        if (result == -1) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSelectiveSyncTable::InsertMultiDataAtTail InsertDataAtTail failed");
            failed = true;
        }
        pending.clear();
        count = 0;
    };
    for (const SelectiveSyncFolderRecord& record : records) {
        if (record.Path.IsEmpty())
            continue;
        std::string values;
        if (!GetDBString(&record, columns, values) || columns.empty() || values.empty()) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::InsertMultiDataAtTail GetDBString failed");
            failed = true;
            return 0;
        }
        if (!pending.empty())
            pending += ',';
        pending += "(" + values + ")";
        if (++count == kRowsPerStatement)
            flush();
    }
    if (count > 0)
        flush();
    return result;
}

LONGLONG CTelvaSelectiveSyncTable::InsertMultiDataAtTail(LPVOID pRows) {
    const auto* records = static_cast<const std::vector<SelectiveSyncFolderRecord>*>(pRows);
    if (!m_pDBHandle || !records || records->empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::InsertMultiDataAtTail invalid parameter");
        return -1;
    }
    bool failed = false;
    return InsertRows(*records, failed);
}

BOOL CTelvaSelectiveSyncTable::ReplaceAllRecords(const std::vector<SelectiveSyncFolderRecord>& records) {
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::ReplaceAllRecords invalid parameter");
        return FALSE;
    }
    bool failed = true;
    {
        // Other writers of this table wait until the list is whole again.
        MutexLock lock(Mutex());
        // The write lock is taken at the start, so a busy file fails before anything changed.
        if (ExecuteSQL("BEGIN IMMEDIATE")) {
            if (DeleteAllRecord())
                InsertRows(records, failed);
            if (failed || !ExecuteSQL("COMMIT")) {
                failed = true;
                ExecuteSQL("ROLLBACK");
            }
        }
    }
    RefreshRecordCount();
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::ReplaceAllRecords failed");
        return FALSE;
    }
    return TRUE;
}

int CTelvaSelectiveSyncTable::DeleteRecordByID(int id) {
    if (!CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, id, "Folder_ID")) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::DeleteRecordByID failed");
        return 0;
    }
    return 1;
}

BOOL CTelvaSelectiveSyncTable::GetDataInfo(std::vector<SelectiveSyncFolderRecord>& records) {
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::GetDataInfo invalid parameter");
        return FALSE;
    }
    records.clear();
    const int result =
        QueryRows("SELECT * FROM " + m_strTableName + " ORDER BY Path ASC", [&](const DBTableRow& cells) {
            SelectiveSyncFolderRecord record{0, 1, CString()};
            if (const char* id = cells.Get("Folder_ID"); HasText(id))
                record.Folder_ID = std::atoi(id);
            TelvaUtils::MultiByteToCString(cells.Get("Path"), record.Path, TRUE);
            records.push_back(record);
        });
    if (result != SQLITE_OK) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSelectiveSyncTable::GetDataInfo sqlite3_get_table failed(res=%d)",
                  result);
        PrintDBError(m_pDBHandle);
        return FALSE;
    }
    return TRUE;
}
