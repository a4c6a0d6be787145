// NAS paths of one folder pair that need a second pass after the current one
// ("PostProcessFile.db"), one row per path. The file persists from run to run.
#pragma once

#include "TelvaDBTableBase.h"

#include <vector>

struct PostProcessFileRecord {
    // Empties the path and sets the numbers unset.
    void Reset();

    int32_t IsDir = -1;   // 1 folder, 0 file, -1 not set
    CString DestFullPath; // without a trailing slash
    int32_t Type = 0;     // nonzero kind chosen by the session
};

class CTelvaPostProcessFileTable : public CTelvaDBTableBase {
public:
    CTelvaPostProcessFileTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::InsertDataAtTail;

    int Initialize() override;
    // pRow: a PostProcessFileRecord; one trailing slash of its path is removed in place. The
    // earlier row of the path goes, also when the record is refused. The new row id, or -1.
    LONGLONG InsertDataAtTail(LPVOID pRow) override;

    BOOL GetDBString(const PostProcessFileRecord* record, std::string& columns, std::string& values);
    // Every row with a path and a nonzero type.
    BOOL GetData(std::vector<PostProcessFileRecord>& records);
    BOOL DeleteRecordByInfo(LPCWSTR nasPath);
};
