#include "TelvaDBLogEventInfoTable.h"

#include "TelvaUtils.h"

namespace {

const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS LogEventInfo("
                          "File_ID\t\tINTEGER PRIMARY KEY,\n"
                          "\tLog_ID\t\tINTEGER,\n"
                          "\tPathName\t\tTEXT,\n"
                          "\tOldPathName\t\tTEXT,\n"
                          "\tDeviceName\t\tTEXT,\n"
                          "\tFileSize\t\tINTEGER,\n"
                          "\tFileLastWriteTime\t\tINTEGER,\n"
                          "\tAction\t\tINTEGER,\n"
                          "\tIsFolder\t\tINTEGER,\n"
                          "\tReserved\t\tTEXT);";

constexpr int kSchemaVersion = 1;

} // namespace

using telvadb::ColumnText;
using telvadb::HasText;

CTelvaDBLogEventInfoTable::CTelvaDBLogEventInfoTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                                     LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName, true) {}

int CTelvaDBLogEventInfoTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBLogEventInfoTable::Initialize failed");
        return 0;
    }
    int version = 0;
    if (!GetSchemaVersion(&version))
        return 1;
    if (version < kSchemaVersion) {
        UpdateSchemaVersion(kSchemaVersion);
        return 1;
    }
    if (version == kSchemaVersion)
        return 1;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBLogEventInfoTable::Initialize failed(version(%d) not match)",
              version);
    return 0;
}

BOOL CTelvaDBLogEventInfoTable::GetDBString(const LogEventRecord* row, std::string& columns,
                                            std::string& values) {
    columns.clear();
    values.clear();
    if (!row)
        return FALSE;
    LPCSTR failed = nullptr;
    if (!MakeInsertDBString(columns, values, static_cast<LONGLONG>(row->Log_ID), "Log_ID"))
        failed = "Log_ID";
    else if (!MakeInsertDBString(columns, values, row->szPathName, "PathName", TRUE))
        failed = "PathName";
    else if (row->szOldPathName[0] &&
             !MakeInsertDBString(columns, values, row->szOldPathName, "OldPathName", TRUE))
        failed = "OldPathName";
    else if (row->szDeviceName[0] &&
             !MakeInsertDBString(columns, values, row->szDeviceName, "DeviceName", TRUE))
        failed = "DeviceName";
    else if (!MakeInsertDBString(columns, values, row->Action, "Action"))
        failed = "Action";
    else if (!MakeInsertDBString(columns, values, row->IsFolder, "IsFolder"))
        failed = "IsFolder";
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBLogEventInfoTable::GetDBString MakeInsertDBString(%S) failed",
                  failed);
        return FALSE;
    }
    return TRUE;
}

LONGLONG CTelvaDBLogEventInfoTable::InsertDataAtTail(LPVOID pRow) {
    const auto* row = static_cast<const LogEventRecord*>(pRow);
    if (!m_pDBHandle || !row) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBLogEventInfoTable::InsertDataAtTail invalid parameter");
        return -1;
    }
    std::string sql;
    if (!row->szPathName[0]) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBLogEventInfoTable::InsertDataAtTail szPathName(%s) empty",
                  row->szPathName);
    } else {
        std::string columns, values;
        if (GetDBString(row, columns, values))
            sql = MakeInsertSql(columns, values);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaDBLogEventInfoTable::InsertDataAtTail GetDBString szPathName(%s) failed",
                      row->szPathName);
    }
    const LONGLONG result = RunInsert(sql, L"CTelvaDBLogEventInfoTable");
    return static_cast<int>(result);
}

int CTelvaDBLogEventInfoTable::GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) {
    auto* row = static_cast<LogEventRecord*>(pRow);
    return ReadHeadRow(
        L"CTelvaDBLogEventInfoTable", L"CTelvaDBLogEventInfoTable::GetDataAtHead LogInformation File_ID=%d",
        pRow, pIsEmpty, bDeleteAfterRead, [&](sqlite3_stmt* stmt, int) {
            const char* path = ColumnText(stmt, 2);
            const char* oldPath = ColumnText(stmt, 3);
            const char* device = ColumnText(stmt, 4);
            if (!path || !*path) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDBLogEventInfoTable::GetDataAtHead LogInformation incorrect(PathName is "
                          L"NULL)(LogID=%d)",
                          sqlite3_column_int(stmt, 1));
                return;
            }
            if (!TelvaUtils::MultiByteToWide(path, row->szPathName, TRUE)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBLogEventInfoTable::GetDataAtHead LogInformation "
                                           L"szPathName AnsiToUnicode failed");
                return;
            }
            if (device && *device)
                TelvaUtils::MultiByteToWide(device, row->szDeviceName, TRUE);
            if (oldPath && *oldPath && !TelvaUtils::MultiByteToWide(oldPath, row->szOldPathName, TRUE))
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaDBLogEventInfoTable::GetDataAtHead LogInformation AnsiToUnicode failed");
            row->Log_ID = sqlite3_column_int64(stmt, 1);
            row->Action = sqlite3_column_int(stmt, 7);
            row->IsFolder = sqlite3_column_int(stmt, 8);
        });
}

int CTelvaDBLogEventInfoTable::DeleteRecordByID(int fileId) {
    if (!CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, fileId, "File_ID")) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBLogEventInfoTable::DeleteRecordByID failed");
        return 0;
    }
    return 1;
}
