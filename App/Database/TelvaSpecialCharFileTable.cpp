/*
 * Keeps one row for each item whose PC and NAS names differ, and reads, filters, moves and removes
 * those rows through SQL text built here. Values pass through SqlQuoteText before they enter a
 * statement, and rows come back through ReadRecord, which picks cells by column name. The update
 * and the filtered read share the table kFlagColumns, which ties a flag bit to a column and a
 * record member. DestFullPath is the primary key, so an insert first deletes the item's earlier
 * row, and a rename finds each row by its old key while writing the new one.
 */
#include "TelvaSpecialCharFileTable.h"

#include "SqlLikePattern.h"

#include "TelvaUtils.h"

#include "Format.h"

#include <cstdlib>

namespace {

// IF NOT EXISTS leaves a table that is already in the file as it is, rows and columns alike, so a
// column added to this text does not reach such a file by this statement. The table name is fixed
// here while the other statements use m_strTableName, so the object has to be built with this same
// name.
const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS SpecialCharInfo("
                          "DestFullPath\t\tTEXT PRIMARY KEY NOT NULL,\n"
                          "\tSrcFullPath\t\tTEXT,\n"
                          "\tPath\t\tTEXT,\n"
                          "\tDestFileName\t\tTEXT,\n"
                          "\tSrcFileName\t\tTEXT,\n"
                          "\tIsDir\t\tINTEGER);";

// The columns the two flag operations select, in the order their texts are built; IsDir
// has no text member.
struct FlagColumn {
    // The pointer to member lets one loop reach the same text in whichever record is at hand, as
    // record.*c.member. A null member marks the column that is handled as a number. The two wide
    // names serve the log lines.
    DWORD flag;
    LPCSTR column;
    LPCWSTR flagName;
    LPCWSTR memberName;
    CString SpecialCharFileRecord::*member;
};

// The order here is the order of the SQL fragments. Flags 0x23, for example, select Path,
// SrcFullPath and IsDir: an update joins the three as assignments with commas, a filtered read
// joins them as conditions with AND.
const FlagColumn kFlagColumns[] = {
    {TELVA_DB_SPECIAL_CHAR_FILE_PATH, "Path", L"TELVA_DB_SPECIAL_CHAR_FILE_PATH", L"strPath",
     &SpecialCharFileRecord::Path},
    {TELVA_DB_SPECIAL_CHAR_FILE_FULLDESTPATH, "DestFullPath", L"TELVA_DB_SPECIAL_CHAR_FILE_FULLDESTPATH",
     L"strDestFullPath", &SpecialCharFileRecord::DestFullPath},
    {TELVA_DB_SPECIAL_CHAR_FILE_FULLSRCPATH, "SrcFullPath", L"TELVA_DB_SPECIAL_CHAR_FILE_FULLSRCPATH",
     L"strSrcFullPath", &SpecialCharFileRecord::SrcFullPath},
    {TELVA_DB_SPECIAL_CHAR_FILE_SRCFILENAME, "SrcFileName", L"TELVA_DB_SPECIAL_CHAR_FILE_SRCFILENAME",
     L"strSrcFileName", &SpecialCharFileRecord::SrcFileName},
    {TELVA_DB_SPECIAL_CHAR_FILE_DESTFILENAME, "DestFileName", L"TELVA_DB_SPECIAL_CHAR_FILE_DESTFILENAME",
     L"strDestFileName", &SpecialCharFileRecord::DestFileName},
    {TELVA_DB_SPECIAL_CHAR_FILE_ISDIR, "IsDir", L"TELVA_DB_SPECIAL_CHAR_FILE_ISDIR", nullptr, nullptr},
};

// IsDir takes no part in this test, so a record whose IsDir is still -1 passes, can be stored, and
// stays until ClearData removes it.
bool HasAllTexts(const SpecialCharFileRecord& record) {
    return !record.Path.IsEmpty() && !record.SrcFullPath.IsEmpty() && !record.DestFullPath.IsEmpty() &&
           !record.SrcFileName.IsEmpty() && !record.DestFileName.IsEmpty();
}

// A result row into a reset record, by column name.
SpecialCharFileRecord ReadRecord(const DBTableRow& cells) {
    // The constructor has set IsDir to -1 and emptied the texts, so a cell without text leaves
    // IsDir marked as not set instead of turning it into 0, which means a file.
    SpecialCharFileRecord record;
    if (const char* v = cells.Get("IsDir"); telvadb::HasText(v))
        record.IsDir = std::atoi(v);
    // The IsDir entry has a null member and must be skipped here; it was read as a number above.
    for (const FlagColumn& c : kFlagColumns)
        if (c.member)
            TelvaUtils::MultiByteToCString(cells.Get(c.column), record.*c.member, TRUE);
    return record;
}

// The last character is read without a length check, so the path must not be empty; the callers
// refuse empty paths first. "D:\Sync" becomes "D:\Sync\", while "D:\" stays as it is. Without the
// closing separator the prefix "/Sync/a" would also fit "/Sync/ab/x.txt".
CString WithTrailing(const CString& path, WCHAR separator) {
    return path[path.GetLength() - 1] == separator ? path : path + separator;
}

// The text must be longer than the prefix, so a path equal to the folder prefix does not count as
// lying below it. The comparison respects case, unlike LIKE.
bool StartsWith(const CString& text, const CString& prefix) {
    return text.GetLength() > prefix.GetLength() && text.Left(prefix.GetLength()) == prefix;
}

} // namespace

void SpecialCharFileRecord::Reset() {
    // -1 is kept apart from 0 for a file and 1 for a folder; ClearData selects rows by exactly
    // this value.
    IsDir = -1;
    Path.Empty();
    SrcFullPath.Empty();
    DestFullPath.Empty();
    SrcFileName.Empty();
    DestFileName.Empty();
}

CTelvaSpecialCharFileTable::CTelvaSpecialCharFileTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                                       LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName) {}

int CTelvaSpecialCharFileTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::Initialize failed");
        return FALSE;
    }
    return TRUE;
}

// Builds the column list and the value list in step, so that the n-th value belongs to the n-th
// column. After FALSE the two strings may hold just the columns that came before the failure and
// must not be used.
BOOL CTelvaSpecialCharFileTable::GetDBString(const SpecialCharFileRecord* record, std::string& columns,
                                             std::string& values) {
    columns.clear();
    values.clear();
    if (!record)
        return FALSE;
    // The value is a reference into the caller's record, so no text is copied; the array lives no
    // longer than this call.
    struct TextColumn {
        const CString& value;
        LPCSTR column;
    };
    const TextColumn texts[] = {{record->Path, "Path"},
                                {record->SrcFullPath, "SrcFullPath"},
                                {record->DestFullPath, "DestFullPath"},
                                {record->SrcFileName, "SrcFileName"},
                                {record->DestFileName, "DestFileName"}};
    // Remembers the first column that could not be added. The loop runs on, but adds nothing more
    // once this is set.
    LPCSTR failed = nullptr;
    for (const TextColumn& t : texts)
        if (!failed && !MakeInsertDBString(columns, values, t.value.GetString(), t.column, TRUE))
            failed = t.column;
    // The number goes in unchecked, -1 included, whereas UpdateDataByFlags accepts 0 and 1 alone.
    if (!failed && !MakeInsertDBString(columns, values, record->IsDir, "IsDir"))
        failed = "IsDir";
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::GetDBString MakeInsertDBString(%S) failed",
                  failed);
        return FALSE;
    }
    return TRUE;
}

LONGLONG CTelvaSpecialCharFileTable::InsertDataAtTail(LPVOID pRow) {
    const auto* record = static_cast<const SpecialCharFileRecord*>(pRow);
    if (!m_pDBHandle || !record) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::InsertDataAtTail invalid parameter");
        return -1;
    }
    // Stays empty when the record lacks a text or its strings cannot be built. The method does not
    // return at that point, because the earlier row of the item still has to go.
    std::string sql;
    if (HasAllTexts(*record)) {
        std::string columns, values;
        if (GetDBString(record, columns, values))
            sql = MakeInsertSql(columns, values);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSpecialCharFileTable::InsertDataAtTail GetDBString strPath(%s) SrcFileName(%s) "
                      L"DestFileName(%s) failed",
                      record->Path, record->SrcFileName, record->DestFileName);
    } else {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSpecialCharFileTable::InsertDataAtTail strPath(%s) SrcFileName(%s) "
                  L"DestFileName(%s) empty",
                  record->Path, record->SrcFileName, record->DestFileName);
    }
    // A new row replaces the earlier one of its item; a refused record still removes it.
    DeleteRecordByInfo(record->DestFullPath);
    // The delete comes before the insert because DestFullPath is the primary key: with the old row
    // still there, SQLite would refuse a second one of the same path. The result of the delete is
    // not checked, so a failed delete shows up here as a failed insert.
    return RunInsert(sql, L"CTelvaSpecialCharFileTable");
}

// Matches the full NAS path, which is the key, so at most one row is concerned; rows below a
// folder are the business of RemovePath.
BOOL CTelvaSpecialCharFileTable::DeleteRecordByInfo(const CString& nasPath) {
    if (!m_pDBHandle || nasPath.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::DeleteRecordByInfo invalid parameter");
        return FALSE;
    }
    if (!DeleteWhereText("DestFullPath", nasPath, std::string())) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSpecialCharFileTable::DeleteRecordByInfo ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return FALSE;
    }
    return TRUE;
}

// Such rows come from records inserted before their IsDir was filled in, since InsertDataAtTail
// checks the texts but not this number.
BOOL CTelvaSpecialCharFileTable::ClearData() {
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::ClearData invalid parameter");
        return FALSE;
    }
    if (!ExecuteSQL(win32::FormatA("DELETE FROM %s WHERE IsDir = -1", m_strTableName))) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSpecialCharFileTable::ClearData ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return FALSE;
    }
    // Rows may have gone, so the count the base class keeps is brought up to date; after a failed
    // statement it is left alone.
    RefreshRecordCount();
    return TRUE;
}

// A row with an empty text is logged and left out without failing the call, and an empty table
// gives TRUE with an empty list. TRUE therefore tells that the query ran, not that there are
// records.
BOOL CTelvaSpecialCharFileTable::GetData(std::vector<SpecialCharFileRecord>& records) {
    records.clear();
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::GetData invalid parameter");
        return FALSE;
    }
    MutexLock lock(Mutex());
    // SELECT * is enough because ReadRecord asks for cells by name, so the position of a column in
    // the table does not matter.
    const int result = QueryRows("SELECT * FROM " + m_strTableName, [&](const DBTableRow& cells) {
        const SpecialCharFileRecord record = ReadRecord(cells);
        if (HasAllTexts(record))
            records.push_back(record);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSpecialCharFileTable::GetData Invalid data(%s)(%s)(%s)(%s)(%s)(%d)",
                      record.Path, record.DestFileName, record.SrcFullPath, record.DestFullPath,
                      record.SrcFileName, record.IsDir);
    });
    return result == SQLITE_OK ? TRUE : FALSE;
}

// The separator also chooses the column: a slash searches DestFullPath, a back-slash SrcFullPath.
// RemovePath("/Sync/a", '/') searches for '/Sync/a/%', which fits "/Sync/a/x.txt" but neither
// "/Sync/a" itself nor "/Sync/ab".
BOOL CTelvaSpecialCharFileTable::RemovePath(const CString& folderPath, WCHAR separator) {
    if (!m_pDBHandle || m_strTableName.empty() || folderPath.IsEmpty() ||
        (separator != L'\\' && separator != L'/')) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::RemovePath invalid parameter");
        return FALSE;
    }
    const CString path = WithTrailing(folderPath, separator);
    // The path is made fit for an SQL literal first and for a LIKE pattern second. Without the
    // second step an underscore in a folder name would stand for any one character, and "my_docs"
    // would also take in "my-docs".
    std::string quoted;
    if (!SqlQuoteText(path, quoted, TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSpecialCharFileTable::RemovePath TranslateDBString failed(strOriSrcPath=%s)", path);
        return FALSE;
    }
    // Only the rows below the folder: the pattern ends with the separator.
    const std::string condition =
        win32::FormatA("%s like '%s%%'" TELVA_SQL_LIKE_ESCAPE,
                       separator == L'/' ? "DestFullPath" : "SrcFullPath", EscapeLikePattern(quoted));
    // The condition is passed as an argument and not as part of the format text, so the percent
    // signs it contains are not read as format marks.
    if (!ExecuteSQL(win32::FormatA("DELETE FROM %s WHERE %s", m_strTableName, condition))) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::RemovePath ExecuteSQL(%s)failed",
                  m_strWideTableName);
        return FALSE;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSpecialCharFileTable::RemovePath(%s)", path);
    RefreshRecordCount();
    return TRUE;
}

// Works in three steps: LIKE finds the candidates, an exact comparison drops those that differ in
// case, and UpdateDataByFlags rewrites the remaining rows one by one. A row has to lie below the
// old folder on both sides; one that fits on a single side is left alone.
BOOL CTelvaSpecialCharFileTable::RenamePath(const CString& oldLocal, const CString& newLocal,
                                            const CString& oldNas, const CString& newNas) {
    if (!m_pDBHandle || m_strTableName.empty() || oldLocal.IsEmpty() || newLocal.IsEmpty() ||
        oldNas.IsEmpty() || newNas.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::RenamePath invalid parameter");
        return FALSE;
    }
    // The old names may come with or without a closing separator. The new names are joined with a
    // separator further down, so they are expected without one.
    const CString oldLocalFolder = WithTrailing(oldLocal, L'\\');
    const CString oldNasFolder = WithTrailing(oldNas, L'/');
    std::string quotedLocal, quotedNas;
    if (!SqlQuoteText(oldLocalFolder, quotedLocal, TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSpecialCharFileTable::RenamePath TranslateDBString failed(strOriSrcPath=%s)",
                  oldLocalFolder);
        return FALSE;
    }
    if (!SqlQuoteText(oldNasFolder, quotedNas, TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSpecialCharFileTable::RenamePath TranslateDBString failed(strOriDestPath=%s)",
                  oldNasFolder);
        return FALSE;
    }
    const std::string condition = win32::FormatA(
        "DestFullPath like '%s%%'" TELVA_SQL_LIKE_ESCAPE " AND SrcFullPath like '%s%%'" TELVA_SQL_LIKE_ESCAPE,
        EscapeLikePattern(quotedNas), EscapeLikePattern(quotedLocal));
    // The rows are gathered before the first update, so that no key is changed while the SELECT is
    // still walking over the rows.
    std::vector<SpecialCharFileRecord> candidates;
    if (QueryRows(win32::FormatA("SELECT * FROM %s WHERE %s", m_strTableName, condition),
                  [&](const DBTableRow& cells) { candidates.push_back(ReadRecord(cells)); }) != SQLITE_OK)
        return FALSE;
    for (const SpecialCharFileRecord& old : candidates) {
        // LIKE ignores the case of ASCII letters; the rows moved are those below the folder
        // exactly.
        if (!StartsWith(old.DestFullPath, oldNasFolder) || !StartsWith(old.SrcFullPath, oldLocalFolder))
            continue;
        // Starts from a copy so that the two file names and IsDir stay as they were. With
        // "/Sync/a" renamed to "/Sync/b", the row "/Sync/a/d/x.txt" loses the 8 characters of
        // "/Sync/a/" and becomes "/Sync/b/d/x.txt"; Path is then derived from that new path.
        SpecialCharFileRecord moved = old;
        moved.DestFullPath = newNas + L'/' + old.DestFullPath.Mid(oldNasFolder.GetLength());
        moved.Path = TelvaUtils::GetParentPath(moved.DestFullPath, L'/');
        moved.SrcFullPath = newLocal + L'\\' + old.SrcFullPath.Mid(oldLocalFolder.GetLength());
        // The row is looked up by its old NAS path, because the key itself is among the columns
        // being written. A failed update, for instance when a row with the new path exists
        // already, is logged and the loop goes on with the next row.
        if (UpdateDataByFlags(old.DestFullPath,
                              TELVA_DB_SPECIAL_CHAR_FILE_PATH | TELVA_DB_SPECIAL_CHAR_FILE_FULLSRCPATH |
                                  TELVA_DB_SPECIAL_CHAR_FILE_FULLDESTPATH,
                              moved))
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSpecialCharFileTable::RenamePath Update (%s->%s)(%s->%s)(%s->%s) successfully",
                      old.SrcFullPath, moved.SrcFullPath, old.DestFullPath, moved.DestFullPath, old.Path,
                      moved.Path);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSpecialCharFileTable::RenamePath Update (%s->%s)(%s->%s)(%s->%s) failed",
                      old.SrcFullPath, moved.SrcFullPath, old.DestFullPath, moved.DestFullPath, old.Path,
                      moved.Path);
    }
    // Counts what LIKE found, before the exact comparison and the updates, so TRUE is no proof
    // that a row was moved.
    return candidates.empty() ? FALSE : TRUE;
}

BOOL CTelvaSpecialCharFileTable::UpdateDataByFlags(const CString& nasPath, DWORD flags,
                                                   const SpecialCharFileRecord& record) {
    if (!m_pDBHandle || m_strTableName.empty() || nasPath.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::UpdateDataByFlags invalid parameter");
        return FALSE;
    }
    std::string assignments;
    for (const FlagColumn& c : kFlagColumns) {
        // DestFileName cannot be changed through this method: its flag is passed over without an
        // error, and the other selected columns are still written.
        if (!(flags & c.flag) || c.flag == TELVA_DB_SPECIAL_CHAR_FILE_DESTFILENAME)
            continue;
        std::string assignment;
        if (c.member) {
            std::string quoted;
            if (!SqlQuoteText(record.*c.member, quoted, TRUE)) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSpecialCharFileTable::UpdateDataByFlags invalid value(%s) (%s)", c.flagName,
                          record.*c.member);
                return FALSE;
            }
            assignment = win32::FormatA("%s = '%s'", c.column, quoted);
        } else {
            // -1 is refused here, so an update cannot turn a row into one that ClearData would
            // remove.
            if (record.IsDir != 0 && record.IsDir != 1) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSpecialCharFileTable::UpdateDataByFlags invalid value(%s) (%s)", c.flagName,
                          record.DestFullPath);
                return FALSE;
            }
            assignment = win32::FormatA("IsDir = %d", record.IsDir);
        }
        if (!assignments.empty())
            assignments += ',';
        assignments += assignment;
    }
    // Reached when no flag selected a writable column, for example with the DestFileName flag
    // alone; an UPDATE with an empty SET list would not be valid SQL.
    if (assignments.empty())
        return FALSE;
    std::string quotedPath;
    SqlQuoteText(nasPath, quotedPath, TRUE);
    // SQLite treats an UPDATE that matches no row as a success, so TRUE does not tell that the
    // path had a row.
    if (!ExecuteSQL(win32::FormatA("UPDATE %s SET %s WHERE DestFullPath = '%s'", m_strTableName, assignments,
                                   quotedPath))) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSpecialCharFileTable::UpdateDataByFlags ExecuteSQL(UPDATE:%s)failed RestoreFile",
                  m_strWideTableName);
        return FALSE;
    }
    return TRUE;
}

// The selected columns are joined with AND, and each row found is then compared again in memory
// before it is handed out. FALSE stands for wrong parameters, a failed query and an empty result
// alike.
BOOL CTelvaSpecialCharFileTable::GetDataByFlags(const SpecialCharFileRecord& criteria,
                                                std::vector<SpecialCharFileRecord>& records, DWORD flags) {
    records.clear();
    if (flags == 0)
        return FALSE;
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSpecialCharFileTable::GetDataByFlags(%x) m_pDBHandle invalid parameter", flags);
        return FALSE;
    }
    std::string conditions;
    for (const FlagColumn& c : kFlagColumns) {
        if (!(flags & c.flag))
            continue;
        std::string condition;
        if (c.member) {
            const CString& value = criteria.*c.member;
            // An empty text in a selected column ends the whole call; it is not taken as a
            // wildcard.
            if (value.IsEmpty()) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSpecialCharFileTable::GetDataByFlags(%x) %s invalid parameter", flags,
                          c.memberName);
                return FALSE;
            }
            std::string quoted;
            if (!SqlQuoteText(value, quoted, TRUE)) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSpecialCharFileTable::GetDataByPathg TranslateDBString failed(%s=%s)",
                          c.memberName, value);
                return FALSE;
            }
            condition = win32::FormatA("%s = '%s'", c.column, quoted);
        } else {
            // Any number is accepted here, so a criterion of -1 finds the rows whose IsDir was not
            // set.
            condition = win32::FormatA("IsDir = %d", criteria.IsDir);
        }
        if (!conditions.empty())
            conditions += " AND ";
        conditions += condition;
    }
    std::vector<SpecialCharFileRecord> rows;
    const int result = QueryRows(win32::FormatA("SELECT * FROM %s WHERE %s", m_strTableName, conditions),
                                 [&](const DBTableRow& cells) { rows.push_back(ReadRecord(cells)); });
    if (result != SQLITE_OK) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSpecialCharFileTable::GetDataByFlags sqlite3_get_table failed(res=%d)", result);
        PrintDBError(m_pDBHandle);
        return FALSE;
    }
    for (const SpecialCharFileRecord& row : rows) {
        // A row counts only when the texts read back equal the criteria code unit by code
        // unit.
        bool matches = true;
        // Checks the selected columns without stopping at the first difference, so that each one
        // gets its log line.
        for (const FlagColumn& c : kFlagColumns) {
            if (!(flags & c.flag))
                continue;
            if (c.member && row.*c.member != criteria.*c.member) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::GetDataByFlags(%s) dismatch(%s)(%s)",
                          c.flagName, row.*c.member, criteria.*c.member);
                matches = false;
            } else if (!c.member && row.IsDir != criteria.IsDir) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSpecialCharFileTable::GetDataByFlags(%s) dismatch(%d)(%d)",
                          c.flagName, row.IsDir, criteria.IsDir);
                matches = false;
            }
        }
        // A row may match the criteria and still be left out, because one of the columns that were
        // not selected is empty.
        if (matches && HasAllTexts(row))
            records.push_back(row);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSpecialCharFileTable::GetDataByFlags Ignored(%s)(%s)(%s)(%s)(%s)(%d)", row.Path,
                      row.SrcFullPath, row.DestFullPath, row.SrcFileName, row.DestFileName, row.IsDir);
    }
    return records.empty() ? FALSE : TRUE;
}
