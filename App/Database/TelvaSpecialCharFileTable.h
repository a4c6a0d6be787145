// The items of a folder pair that bear another name on the PC than on the NAS, because a
// character of one name cannot be used on the other side ("SpecialCharFile.db"), one row
// per item keyed by its NAS path. Dest names the NAS side (slash paths), Src the local side
// (back-slash paths). The file persists from run to run.
#pragma once

#include "TelvaDBTableBase.h"

#include <vector>

// Selection flags of UpdateDataByFlags and GetDataByFlags, one per column.
#define TELVA_DB_SPECIAL_CHAR_FILE_PATH 0x01
#define TELVA_DB_SPECIAL_CHAR_FILE_FULLSRCPATH 0x02
#define TELVA_DB_SPECIAL_CHAR_FILE_FULLDESTPATH 0x04
#define TELVA_DB_SPECIAL_CHAR_FILE_SRCFILENAME 0x08
#define TELVA_DB_SPECIAL_CHAR_FILE_DESTFILENAME 0x10
#define TELVA_DB_SPECIAL_CHAR_FILE_ISDIR 0x20

struct SpecialCharFileRecord {
    SpecialCharFileRecord() { Reset(); }
    // IsDir -1 and every text empty.
    void Reset();
    // All six members of the other record; assigning from no record changes nothing.
    SpecialCharFileRecord& operator=(const SpecialCharFileRecord* other) {
        if (other)
            *this = *other;
        return *this;
    }

    int32_t IsDir;       // 1 folder, 0 file, -1 not set
    CString Path;        // the NAS folder that holds the item
    CString SrcFullPath; // the local path
    CString DestFullPath;
    CString SrcFileName;
    CString DestFileName;
};

class CTelvaSpecialCharFileTable : public CTelvaDBTableBase {
public:
    CTelvaSpecialCharFileTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::InsertDataAtTail;

    int Initialize() override;
    // pRow: a SpecialCharFileRecord. The row of its NAS path is replaced; a record without
    // all five texts only removes it. The new row id, or -1.
    LONGLONG InsertDataAtTail(LPVOID pRow) override;

    BOOL GetDBString(const SpecialCharFileRecord* record, std::string& columns, std::string& values);
    BOOL DeleteRecordByInfo(const CString& nasPath);
    // Removes the rows whose IsDir was never set (-1).
    BOOL ClearData();
    // Every row that has all five texts.
    BOOL GetData(std::vector<SpecialCharFileRecord>& records);
    // Removes the rows below the folder: by NAS path with the slash, by local path with the
    // back-slash. The folder's own row stays.
    BOOL RemovePath(const CString& folderPath, WCHAR separator);
    // Moves the rows below a folder renamed on both sides under its new names. TRUE when
    // some row was a candidate.
    BOOL RenamePath(const CString& oldLocal, const CString& newLocal, const CString& oldNas,
                    const CString& newNas);
    // Sets the columns of `flags` (Path, DestFullPath, SrcFullPath, SrcFileName, IsDir)
    // from the record in the row of the NAS path.
    BOOL UpdateDataByFlags(const CString& nasPath, DWORD flags, const SpecialCharFileRecord& record);
    // The rows equal to the criteria in the columns of `flags`; TRUE when some were found.
    BOOL GetDataByFlags(const SpecialCharFileRecord& criteria, std::vector<SpecialCharFileRecord>& records,
                        DWORD flags);
};
