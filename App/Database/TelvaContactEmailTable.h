// The e-mail contacts the user entered ("ContactEmail.db" in the per-user data folder):
// an address, unique in the table, and an optional display name.
#pragma once

#include "TelvaDBTableBase.h"

#include <vector>

struct ContactEmailRecord {
    CString Name;
    CString Email;
};

class CTelvaContactEmailTable : public CTelvaDBTableBase {
public:
    CTelvaContactEmailTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::InsertDataAtTail;

    // TRUE, or FALSE when the table cannot be created or the file has a newer schema version.
    int Initialize() override;
    // Every row with an address, in the table's order; empty when the table cannot be read.
    void GetData(std::vector<ContactEmailRecord>& contacts);
    BOOL GetDBString(const ContactEmailRecord* record, std::string& columns, std::string& values);
    // The new row id, or -1 (also for an address the table already holds).
    LONGLONG InsertDataAtTail(const ContactEmailRecord* record);
    BOOL DeleteRecordByEmail(LPCWSTR address);
};
