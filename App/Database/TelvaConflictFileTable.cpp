/*
 * Keeps file conflicts as rows of an SQLite table that serves as a queue. Initialize creates the
 * table and has to come before the row methods. InsertDataAtTail turns a record into column and
 * value lists through GetDBString; GetDataAtHead goes the other way, reading the columns by
 * position into a zeroed record. Both directions treat the source, destination and view paths as
 * required and the two cache paths as optional.
 */
#include "TelvaConflictFileTable.h"

#include "TelvaUtils.h"

#include <cstring>

namespace {

// The name here has to equal the one CTelvaDB passes to the constructor, since the queries use
// m_strTableName. IF NOT EXISTS leaves a table from an earlier run as it is, so a column added
// here does not appear in an existing file.
const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS ConflictFileInfo("
                          "ConflictFile_ID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "\tSrcFileName\t\tTEXT,\n"
                          "\tDestFileName\t\tTEXT,\n"
                          "\tViewFileName\t\tTEXT,\n"
                          "\tSrcCacheFileName\t\tTEXT,\n"
                          "\tDestCacheFileName\t\tTEXT,\n"
                          "\tUpdateView\t\tINTEGER,\n"
                          "\tIsDuringRestore\t\tINTEGER,\n"
                          "\tSyncType\t\tINTEGER,\n"
                          "\tbUseSrcCache\t\tINTEGER,\n"
                          "\tbUseDestCache\t\tINTEGER);";

// Result positions in the order of kCreateSql, counted from 0; position 0 is ConflictFile_ID. A
// column inserted in the middle of the table shifts the numbers after it, so both lists change
// together.
enum Column {
    kSrcFileName = 1,
    kDestFileName,
    kViewFileName,
    kSrcCacheFileName,
    kDestCacheFileName,
    kUpdateView,
    kIsDuringRestore,
    kSyncType,
    kUseSrcCache,
    kUseDestCache,
};

// Converts a stored path into a record's current path. False when it does not fit the
// whole field: a shortened path would name another file.
bool CopyPath(const char* utf8, SyncPathInfo& info) {
    return TelvaUtils::MultiByteToWide(utf8, info.szPath, TRUE) != 0;
}

} // namespace

using telvadb::ColumnText;
using telvadb::HasText;

CTelvaConflictFileTable::CTelvaConflictFileTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                                 LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName, true) {}

int CTelvaConflictFileTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConflictFileTable::Initialize failed");
        return 0;
    }
    return 1;
}

// Builds the two lists an INSERT needs. The first column that fails ends the work with false, and
// the lists may then be partly filled, so they are usable only after true.
bool CTelvaConflictFileTable::GetDBString(const ConflictFileRecord* record, std::string& columns,
                                          std::string& values) {
    columns.clear();
    values.clear();
    if (!record)
        return false;
    struct PathColumn {
        const SyncPathInfo& info;
        LPCSTR column;
        bool written;
    };
    // The entries refer to the record's paths instead of copying them. A cache path is written
    // only when its flag is set: with bUseSrcCache 0 the SrcCacheFileName column stays out of the
    // lists, and GetDataAtHead accepts a row without it.
    const PathColumn paths[] = {
        {record->SrcPathInfo, "SrcFileName", true},
        {record->DestPathInfo, "DestFileName", true},
        {record->ViewPathInfo, "ViewFileName", true},
        {record->SrcCachePathInfo, "SrcCacheFileName", record->bUseSrcCache != 0},
        {record->DestCachePathInfo, "DestCacheFileName", record->bUseDestCache != 0},
    };
    const auto appendPath = [&](const PathColumn& path) {
        // A skipped path counts as success, or the && chain below would stop at an unused cache.
        if (!path.written)
            return true;
        // An empty path refuses the whole record. This also covers a cache whose flag is set but
        // whose path was not filled in.
        if (!path.info.szPath[0]) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConflictFileTable::GetDBString %S is empty", path.column);
            return false;
        }
        if (!MakeInsertDBString(columns, values, path.info.szPath, path.column, TRUE)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConflictFileTable::GetDBString MakeInsertDBString(%S) failed",
                      path.column);
            return false;
        }
        return true;
    };
    const auto appendFlag = [&](int value, LPCSTR column) {
        if (MakeInsertDBString(columns, values, value, column))
            return true;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConflictFileTable::GetDBString MakeInsertDBString(%S) failed",
                  column);
        return false;
    };
    // The cache flags are stored as well as the paths, so a reader gets back which caches were in
    // use.
    return appendPath(paths[0]) && appendPath(paths[1]) && appendPath(paths[2]) && appendPath(paths[3]) &&
           appendFlag(record->bUseSrcCache, "bUseSrcCache") && appendPath(paths[4]) &&
           appendFlag(record->bUseDestCache, "bUseDestCache") &&
           appendFlag(record->IsDuringRestore, "IsDuringRestore") &&
           appendFlag(record->UpdateView, "UpdateView") && appendFlag(record->SyncType, "SyncType");
}

// FALSE also answers a missing connection, an empty name or a name that cannot be quoted, so it
// does not prove that the conflict is absent.
BOOL CTelvaConflictFileTable::IsDuplicate(const CString& file1, const CString& file2) {
    std::string one, two;
    if (!m_pDBHandle || file1.IsEmpty() || file2.IsEmpty() || !SqlQuoteText(file1, one, TRUE) ||
        !SqlQuoteText(file2, two, TRUE))
        return FALSE;
    // With a waiting row (A, B), a call with (B, A) sets one = B and two = A, and the second half
    // matches. The columns have no collation of their own, so SQLite compares the names exactly
    // and a difference in case makes another file.
    const std::string sql =
        win32::FormatA("SELECT ConflictFile_ID FROM %s WHERE (SrcFileName = '%s' AND DestFileName = '%s') OR "
                       "(SrcFileName = '%s' AND DestFileName = '%s')",
                       m_strTableName, one, two, two, one);
    bool found = false;
    MutexLock lock(Mutex());
    QueryRows(sql, [&](const DBTableRow&) { found = true; });
    return found ? TRUE : FALSE;
}

LONGLONG CTelvaConflictFileTable::InsertDataAtTail(LPVOID pRow) {
    const auto* record = static_cast<const ConflictFileRecord*>(pRow);
    // The null test travels as a flag, and GetDBString repeats it before it touches the record.
    return InsertRow(
        L"CTelvaConflictFileTable", record != nullptr,
        [&](std::string& columns, std::string& values) { return GetDBString(record, columns, values); });
}

int CTelvaConflictFileTable::GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) {
    auto* record = static_cast<ConflictFileRecord*>(pRow);
    return ReadHeadRow(
        L"CTelvaConflictFileTable", L"CTelvaConflictFileTable::GetDataAtHead Conflict file File_ID=%d", pRow,
        pIsEmpty, bDeleteAfterRead, [&](sqlite3_stmt* stmt, int) {
            const char* src = ColumnText(stmt, kSrcFileName);
            const char* dest = ColumnText(stmt, kDestFileName);
            const char* view = ColumnText(stmt, kViewFileName);
            // Leaves before the memset, so the record stays as the caller passed it: zero-filled,
            // with empty paths.
            if (!HasText(src) || !HasText(dest) || !HasText(view)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConflictFileTable::GetDataAtHead Conflict file "
                                           L"incorrect(pSrcPathName/pDestPathName/pViewPathName is NULL)");
                return;
            }
            // Clears what the row may not supply, such as the cache paths, which are copied only
            // when the column has text.
            memset(static_cast<void*>(record), 0, sizeof(*record));
            if (!CopyPath(src, record->SrcPathInfo) || !CopyPath(dest, record->DestPathInfo) ||
                !CopyPath(view, record->ViewPathInfo)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConflictFileTable::GetDataAtHead Conflict file "
                                           L"pSrcPathName/pDestPathName/pViewPathName AnsiToUnicode failed");
                // The source path may already be copied when the destination fails. Clearing again
                // keeps a half-filled record from looking like a conflict.
                memset(static_cast<void*>(record), 0, sizeof(*record));
                return;
            }
            const char* srcCache = ColumnText(stmt, kSrcCacheFileName);
            const char* destCache = ColumnText(stmt, kDestCacheFileName);
            // A missing cache path is normal, but one that does not fit rejects the whole row,
            // even though the three main paths are good.
            if ((HasText(srcCache) && !CopyPath(srcCache, record->SrcCachePathInfo)) ||
                (HasText(destCache) && !CopyPath(destCache, record->DestCachePathInfo))) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConflictFileTable::GetDataAtHead Conflict file "
                                           L"pSrcCachePathName/pDestCachePathName AnsiToUnicode failed");
                memset(static_cast<void*>(record), 0, sizeof(*record));
                return;
            }
            // The four flags are reduced to 0 or 1, while SyncType keeps its stored number because
            // its values differ in meaning.
            record->UpdateView = sqlite3_column_int(stmt, kUpdateView) != 0;
            record->IsDuringRestore = sqlite3_column_int(stmt, kIsDuringRestore) != 0;
            record->bUseSrcCache = sqlite3_column_int(stmt, kUseSrcCache) != 0;
            record->bUseDestCache = sqlite3_column_int(stmt, kUseDestCache) != 0;
            record->SyncType = sqlite3_column_int(stmt, kSyncType);
        });
}

int CTelvaConflictFileTable::DeleteRecordByID(int id) {
    // The key column is passed by name because tables name it differently: ConflictFile_ID here,
    // File_ID in the convert table.
    if (!CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, id, "ConflictFile_ID")) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConflictFileTable::DeleteRecordByID failed");
        return 0;
    }
    return 1;
}
