/*
 * Stores contacts in an SQLite table keyed by the address. Initialize creates the table and checks
 * the schema version before the contacts are used. GetData reads the whole table into a vector,
 * while inserts and deletes each handle one contact.
 */
#include "TelvaContactEmailTable.h"

#include "TelvaUtils.h"

namespace {

// SQLite lets a text primary key hold NULL unless NOT NULL is stated. The key compares exactly, so
// "A@x" and "a@x" are two contacts.
const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS ContactEmail("
                          "Email\t\tTEXT PRIMARY KEY NOT NULL,\n"
                          "\tName\t\tTEXT);";

constexpr int kSchemaVersion = 1;

} // namespace

CTelvaContactEmailTable::CTelvaContactEmailTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                                 LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName) {}

int CTelvaContactEmailTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaContactEmailTable::Initialize failed");
        return FALSE;
    }
    int version = 0;
    // A version that cannot be read does not block the table; it is used as it is.
    if (!GetSchemaVersion(&version))
        return TRUE;
    // Version 0 is stamped as 1, version 1 passes unchanged, and version 2 reaches the error
    // below. Only the number is updated here; no column is altered.
    if (version < kSchemaVersion) {
        UpdateSchemaVersion(kSchemaVersion);
        return TRUE;
    }
    if (version == kSchemaVersion)
        return TRUE;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaContactEmailTable::Initialize failed(version(%d) not match)", version);
    return FALSE;
}

void CTelvaContactEmailTable::GetData(std::vector<ContactEmailRecord>& contacts) {
    contacts.clear();
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaContactEmailTable::GetData invalid parameter");
        return;
    }
    {
        MutexLock lock(Mutex());
        // Cells are fetched by column name, so the order of the columns in the table does not
        // matter here.
        QueryRows("SELECT * FROM " + m_strTableName, [&](const DBTableRow& cells) {
            ContactEmailRecord record;
            TelvaUtils::MultiByteToCString(cells.Get("Email"), record.Email, TRUE);
            TelvaUtils::MultiByteToCString(cells.Get("Name"), record.Name, TRUE);
            // NOT NULL still admits an empty string, so such a row is dropped here.
            if (!record.Email.IsEmpty())
                contacts.push_back(record);
        });
    }
    // Runs after the inner block has released the mutex.
    RefreshRecordCount();
}

BOOL CTelvaContactEmailTable::GetDBString(const ContactEmailRecord* record, std::string& columns,
                                          std::string& values) {
    // A null record returns before the clearing, so both strings keep their earlier content.
    if (!record)
        return FALSE;
    columns.clear();
    values.clear();
    // The result is ignored because the name is optional; only a failing address refuses the
    // contact.
    MakeInsertDBString(columns, values, record->Name, "Name", TRUE);
    if (!MakeInsertDBString(columns, values, record->Email, "Email", TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaContactEmailTable::GetDBString MakeInsertDBString(Email) failed");
        return FALSE;
    }
    return TRUE;
}

LONGLONG CTelvaContactEmailTable::InsertDataAtTail(const ContactEmailRecord* record) {
    return InsertRow(L"CTelvaContactEmailTable", record != nullptr,
                     [&](std::string& columns, std::string& values) {
                         return GetDBString(record, columns, values) != FALSE;
                     });
}

BOOL CTelvaContactEmailTable::DeleteRecordByEmail(LPCWSTR address) {
    if (!m_pDBHandle || !address || !*address) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaContactEmailTable::DeleteRecordByEmail invalid parameter");
        return FALSE;
    }
    if (!DeleteWhereText("Email", address, std::string())) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDBTableBase::DeleteRecordByEmail ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return FALSE;
    }
    return TRUE;
}
