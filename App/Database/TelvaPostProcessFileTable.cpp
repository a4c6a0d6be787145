#include "TelvaPostProcessFileTable.h"

#include "TelvaUtils.h"

#include <cstdlib>

namespace {

const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS PostProcessFileInfo("
                          "DestFullPath\t\tTEXT PRIMARY KEY NOT NULL,\n"
                          "\tType\t\tINTEGER,\n"
                          "\tIsDir\t\tINTEGER);";

} // namespace

using telvadb::HasText;

void PostProcessFileRecord::Reset() {
    IsDir = -1;
    DestFullPath.Empty();
    Type = 0;
}

CTelvaPostProcessFileTable::CTelvaPostProcessFileTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                                       LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName) {}

int CTelvaPostProcessFileTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPostProcessFileTable::Initialize failed");
        return FALSE;
    }
    return TRUE;
}

BOOL CTelvaPostProcessFileTable::GetDBString(const PostProcessFileRecord* record, std::string& columns,
                                             std::string& values) {
    columns.clear();
    values.clear();
    if (!record)
        return FALSE;
    LPCSTR failed = nullptr;
    if (!MakeInsertDBString(columns, values, record->DestFullPath, "DestFullPath", TRUE))
        failed = "DestFullPath";
    else if (!MakeInsertDBString(columns, values, record->IsDir, "IsDir"))
        failed = "IsDir";
    else if (!MakeInsertDBString(columns, values, record->Type, "Type"))
        failed = "Type";
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPostProcessFileTable::GetDBString MakeInsertDBString(%S) failed",
                  failed);
        return FALSE;
    }
    return TRUE;
}

LONGLONG CTelvaPostProcessFileTable::InsertDataAtTail(LPVOID pRow) {
    auto* record = static_cast<PostProcessFileRecord*>(pRow);
    if (!m_pDBHandle || !record) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPostProcessFileTable::InsertDataAtTail invalid parameter");
        return -1;
    }
    std::string sql;
    if (!record->DestFullPath.IsEmpty() && record->Type != 0) {
        if (record->DestFullPath.Right(1) == L"/")
            record->DestFullPath = record->DestFullPath.Left(record->DestFullPath.GetLength() - 1);
        std::string columns, values;
        if (GetDBString(record, columns, values))
            sql = MakeInsertSql(columns, values);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaPostProcessFileTable::InsertDataAtTail GetDBString DestFullPath(%s) type(%d) "
                      L"IsDir(%d) failed",
                      record->DestFullPath, record->Type, record->IsDir);
    } else {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaPostProcessFileTable::InsertDataAtTail invalid parameters DestFullPath(%s) "
                  L"type(%d) IsDir(%d)",
                  record->DestFullPath, record->Type, record->IsDir);
    }
    // A new row replaces the earlier one of its path; a refused record still removes it.
    DeleteRecordByInfo(record->DestFullPath);
    const LONGLONG result = RunInsert(sql, L"CTelvaPostProcessFileTable");
    return result;
}

BOOL CTelvaPostProcessFileTable::GetData(std::vector<PostProcessFileRecord>& records) {
    records.clear();
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPostProcessFileTable::GetData invalid parameter");
        return FALSE;
    }
    MutexLock lock(Mutex());
    const int result = QueryRows("SELECT * FROM " + m_strTableName, [&](const DBTableRow& cells) {
        PostProcessFileRecord record;
        if (const char* v = cells.Get("IsDir"); HasText(v))
            record.IsDir = std::atoi(v);
        if (const char* v = cells.Get("Type"); HasText(v))
            record.Type = std::atoi(v);
        TelvaUtils::MultiByteToCString(cells.Get("DestFullPath"), record.DestFullPath, TRUE);
        if (!record.DestFullPath.IsEmpty() && record.Type != 0)
            records.push_back(record);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPostProcessFileTable::GetData Invalid data(%s)(%d)(%d)",
                      record.DestFullPath, record.IsDir, record.Type);
    });
    return result == SQLITE_OK ? TRUE : FALSE;
}

BOOL CTelvaPostProcessFileTable::DeleteRecordByInfo(LPCWSTR nasPath) {
    if (!m_pDBHandle || !nasPath || !*nasPath) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPostProcessFileTable::DeleteRecordByInfo invalid parameter");
        return FALSE;
    }
    if (!DeleteWhereText("DestFullPath", nasPath, std::string())) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaPostProcessFileTable::DeleteRecordByInfo ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return FALSE;
    }
    return TRUE;
}
