/*
 * Stores a queue of file actions in SQLite, one row for each CFileAction together with its
 * CActionContext, and hands them back from the head. ForEachColumn defines the columns of a row
 * for both ways of writing: bound values for a single row, literal text for batches. FillAction
 * turns a row back into the two objects. Before queueing, a caller can ask IsDuplicate or the
 * rename lookups about rows that wait already. Frequent statements are compiled on first use, kept
 * in members shared by the threads, run under Mutex(), and released in Uninitialize.
 */
#include "TelvaSyncFileLogTable.h"

#include "TelvaUtils.h"

#include "Format.h"

namespace {

// AUTOINCREMENT gives a new row an id above those handed out before, so ids follow the order of
// queueing and are not used again after a delete. The five PathInfo columns hold small slot
// numbers in spite of their p prefix, and the six Ary columns hold lists joined by tabs.
const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS SyncFileInfo("
                          "SyncFile_ID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "\tAction\t\tINTEGER,\n"
                          "\tFileName\t\tTEXT,\n"
                          "\tOldFileName\t\tTEXT,\n"
                          "\tCacheFileName\t\tTEXT,\n"
                          "\tOldCacheFileName\t\tTEXT,\n"
                          "\tIsProcessFolderFirst\t\tINTEGER,\n"
                          "\tIsDir\t\tINTEGER,\n"
                          "\tIsDuringRestore\t\tINTEGER,\n"
                          "\tBackupFlags\t\tBIGINT,\n"
                          "\tIsSyncAction\t\tINTEGER,\n"
                          "\tUpdateView\t\tINTEGER,\n"
                          "\tUseSrcCache\t\tINTEGER,\n"
                          "\tUseDestCache\t\tINTEGER,\n"
                          "\tSyncType\t\tINTEGER,\n"
                          "\tAryDestination\t\tTEXT,\n"
                          "\tAryDestCache\t\tTEXT,\n"
                          "\tAryView\t\tTEXT,\n"
                          "\tAryOldDest\t\tTEXT,\n"
                          "\tAryOldDestCache\t\tTEXT,\n"
                          "\tAryOldView\t\tTEXT,\n"
                          "\tCopyDir\t\tINTEGER,\n"
                          "\tpSrcPathInfo\t\tINTEGER,\n"
                          "\tpViewPathInfo\t\tINTEGER,\n"
                          "\tpDestPathInfo\t\tINTEGER,\n"
                          "\tpSrcCachePathInfo\t\tINTEGER,\n"
                          "\tpDestCachePathInfo\t\tINTEGER,\n"
                          "\tFileSize\t\tBIGINT,\n"
                          "\tIgnoreMultipartUpload\t\tINTEGER);";

// One statement carries at most this many rows.
constexpr int kRowsPerStatement = 201;

// Empty entries are dropped, because SplitTabList could not give them back: "a", "" and "b" become
// "a", a tab and "b", which splits into two entries. The position of an entry is therefore not
// kept when an empty one stands before it.
CString JoinTabList(const CStringArray& list) {
    CString text;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        if (list.GetAt(i).IsEmpty())
            continue;
        if (!text.IsEmpty())
            text += L'\t';
        text += list.GetAt(i);
    }
    return text;
}

// Just the value 1 counts as set; NULL, which SQLite reads as 0, and any other number give 0.
BOOL ReadFlag(sqlite3_stmt* stmt, int column) {
    return sqlite3_column_int(stmt, column) == 1 ? 1 : 0;
}

// Gives null for a missing action, for an action without a context and for a context of another
// type, so the callers need a single test before they use both objects.
CActionContext* ContextOf(const CFileAction* action) {
    return action ? dynamic_cast<CActionContext*>(action->pContext) : nullptr;
}

} // namespace

// Members are listed one by one, here and in CopyFrom. A new member has to be added to both, and
// also to ForEachColumn and FillAction if it is to survive in the database.
void CActionContext::Reset() {
    AryDestination.RemoveAll();
    AryDestCache.RemoveAll();
    AryView.RemoveAll();
    AryOldDest.RemoveAll();
    AryOldDestCache.RemoveAll();
    AryOldView.RemoveAll();
    pSrcPathInfo = pViewPathInfo = pDestPathInfo = pSrcCachePathInfo = pDestCachePathInfo =
        SYNC_PATH_SLOT_NONE;
    CopyDir = IgnoreMultipartUpload = UpdateView = IsSyncAction = UseSrcCache = UseDestCache = 0;
    BackupFlags = 0;
    IsDuringRestore = 0;
    SyncType = 0;
}

void CActionContext::CopyFrom(const CActionContext* other) {
    // Copying from nothing or from itself changes nothing. Otherwise the lists are duplicated
    // element by element, so a later change to one context does not show in the other.
    if (!other || other == this)
        return;
    AryDestination.Copy(other->AryDestination);
    AryDestCache.Copy(other->AryDestCache);
    AryView.Copy(other->AryView);
    AryOldDest.Copy(other->AryOldDest);
    AryOldDestCache.Copy(other->AryOldDestCache);
    AryOldView.Copy(other->AryOldView);
    pSrcPathInfo = other->pSrcPathInfo;
    pViewPathInfo = other->pViewPathInfo;
    pDestPathInfo = other->pDestPathInfo;
    pSrcCachePathInfo = other->pSrcCachePathInfo;
    pDestCachePathInfo = other->pDestCachePathInfo;
    CopyDir = other->CopyDir;
    IgnoreMultipartUpload = other->IgnoreMultipartUpload;
    UpdateView = other->UpdateView;
    IsSyncAction = other->IsSyncAction;
    UseSrcCache = other->UseSrcCache;
    UseDestCache = other->UseDestCache;
    BackupFlags = other->BackupFlags;
    IsDuringRestore = other->IsDuringRestore;
    SyncType = other->SyncType;
}

// The counterpart of JoinTabList. In "a", tab, tab, "b" the first tab ends the piece "a", the
// second finds an empty piece and adds nothing, and the closing zero adds "b".
void SplitTabList(LPCWSTR text, CStringArray& list) {
    list.RemoveAll();
    if (!text)
        return;
    const WCHAR* start = text;
    // The loop has no end condition of its own: the terminating zero is handled like a tab first,
    // so that the last piece is added before the return.
    for (const WCHAR* p = text;; ++p) {
        if (*p == L'\t' || *p == 0) {
            if (p > start)
                list.Add(CString(start, static_cast<int>(p - start)));
            if (*p == 0)
                return;
            start = p + 1;
        }
    }
}

// A slot the session cannot have reads as no record.
SyncPathSlot CTelvaSyncFileLogTable::ReadSlot(sqlite3_stmt* stmt, int column) {
    // A NULL column reads as 0 and therefore falls out of the range as well.
    const int slot = sqlite3_column_int(stmt, column);
    return slot >= 1 && slot <= SYNC_PATH_SLOT_COUNT ? slot : SYNC_PATH_SLOT_NONE;
}

// A NULL or empty column leaves the member as the caller passed it.
void CTelvaSyncFileLogTable::ReadText(sqlite3_stmt* stmt, int column, CString& member) {
    // Because of this, an action that is used again for another row can keep a text of the row
    // before; the caller should pass a fresh or a reset one.
    const char* text = telvadb::ColumnText(stmt, column);
    if (telvadb::HasText(text))
        TelvaUtils::MultiByteToCString(text, member, TRUE);
}

// The list is replaced only when the column holds text, since SplitTabList clears it first. With
// an empty column the entries the caller passed stay, as in ReadText.
void CTelvaSyncFileLogTable::ReadList(sqlite3_stmt* stmt, int column, CStringArray& member) {
    CString text;
    ReadText(stmt, column, text);
    if (!text.IsEmpty())
        SplitTabList(text, member);
}

// Numbers and flags are overwritten for each row, while texts and lists are overwritten only where
// the column has text. The caller must have checked that both objects exist and that the statement
// stands on a row.
void CTelvaSyncFileLogTable::FillAction(sqlite3_stmt* stmt, CFileAction& action, CActionContext& context) {
    action.Action = static_cast<DWORD>(sqlite3_column_int(stmt, kAction));
    ReadText(stmt, kFileName, action.FileName);
    ReadText(stmt, kOldFileName, action.OldFileName);
    ReadText(stmt, kCacheFileName, action.CacheFileName);
    ReadText(stmt, kOldCacheFileName, action.OldCacheFileName);
    action.IsProcessFolderFirst = ReadFlag(stmt, kIsProcessFolderFirst);
    action.IsDir = ReadFlag(stmt, kIsDir);
    context.IsDuringRestore = ReadFlag(stmt, kIsDuringRestore);
    // SQLite stores signed 64-bit numbers. A value with the top bit set went in as a negative
    // number, and this cast gives back the same bits.
    context.BackupFlags = static_cast<ULONGLONG>(sqlite3_column_int64(stmt, kBackupFlags));
    context.IsSyncAction = ReadFlag(stmt, kIsSyncAction);
    context.UpdateView = ReadFlag(stmt, kUpdateView);
    context.UseSrcCache = ReadFlag(stmt, kUseSrcCache);
    context.UseDestCache = ReadFlag(stmt, kUseDestCache);
    context.SyncType = sqlite3_column_int(stmt, kSyncType);
    ReadList(stmt, kAryDestination, context.AryDestination);
    ReadList(stmt, kAryDestCache, context.AryDestCache);
    ReadList(stmt, kAryView, context.AryView);
    ReadList(stmt, kAryOldDest, context.AryOldDest);
    ReadList(stmt, kAryOldDestCache, context.AryOldDestCache);
    ReadList(stmt, kAryOldView, context.AryOldView);
    context.CopyDir = ReadFlag(stmt, kCopyDir);
    // The table has one CopyDir column, written from the context; both objects get the value here
    // so that they agree after reading.
    action.CopyDir = context.CopyDir;
    context.pSrcPathInfo = ReadSlot(stmt, kSrcPathInfo);
    context.pViewPathInfo = ReadSlot(stmt, kViewPathInfo);
    context.pDestPathInfo = ReadSlot(stmt, kDestPathInfo);
    context.pSrcCachePathInfo = ReadSlot(stmt, kSrcCachePathInfo);
    context.pDestCachePathInfo = ReadSlot(stmt, kDestCachePathInfo);
    context.IgnoreMultipartUpload = ReadFlag(stmt, kIgnoreMultipartUpload);
}

CTelvaSyncFileLogTable::CTelvaSyncFileLogTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                               LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName, true), m_pPeekStmt(nullptr),
      m_pInsertStmt(nullptr) {}

// The table has to exist before an index can be put on it, hence the order. The return value
// depends on the table alone.
int CTelvaSyncFileLogTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::Initialize failed");
        return 0;
    }
    // Every action a scan queues first asks whether the same path waits already; without an
    // index on the name each ask read the whole queue, under the connection every other
    // user of the queue waits for, so a queue of thousands of files grew slower with every
    // row. A database that cannot take the index answers as before, by reading the rows.
    ExecuteSQL("CREATE INDEX IF NOT EXISTS SyncFileInfo_FileName ON SyncFileInfo(FileName)");
    return 1;
}

// SQLite does not fully close a connection while compiled statements are left on it, so each
// statement kept by this class must be released here. One that was never used is still null, which
// sqlite3_finalize accepts. A new kept statement needs its own line.
void CTelvaSyncFileLogTable::Uninitialize() {
    CTelvaDBTableBase::Uninitialize();
    FinalizeStatement(m_pPeekStmt);
    FinalizeStatement(m_pInsertStmt);
    for (sqlite3_stmt*& stmt : m_pDuplicateStmts)
        FinalizeStatement(stmt);
    FinalizeStatement(m_pRenameFromStmt);
    FinalizeStatement(m_pRenameToStmt);
}

// The patterns are kept in m_ImagePatterns for later use; the return value is the number of
// entries there after the split.
int CTelvaSyncFileLogTable::LoadImageExtensions() {
    TelvaUtils::SplitString(L"*.gif\t*.jpe\t*.jpg\t*.jpeg\t*.png\t*.tif\t*.tiff\t*.bmp", L'\t',
                            m_ImagePatterns);
    return static_cast<int>(m_ImagePatterns.size());
}

namespace {

// The columns of an inserted row, in the one order every insert uses: text(column, value)
// for a text, number(column, value) for a number.
template <class Text, class Number>
void ForEachColumn(const CFileAction& action, const CActionContext& context, Text text, Number number) {
    // The inserts name their columns, so this order may differ from that of the table: CopyDir,
    // for instance, comes before the lists here and after them there. SyncFile_ID is left out so
    // that SQLite assigns it. A column added here must exist in kCreateSql too, or each insert
    // fails.
    number("Action", static_cast<int>(action.Action));
    text("FileName", action.FileName);
    text("OldFileName", action.OldFileName);
    text("CacheFileName", action.CacheFileName);
    text("OldCacheFileName", action.OldCacheFileName);
    number("IsProcessFolderFirst", action.IsProcessFolderFirst);
    number("IsDir", action.IsDir);
    number("IsDuringRestore", context.IsDuringRestore);
    // Keeps the bits of the unsigned value; FillAction casts them back.
    number("BackupFlags", static_cast<LONGLONG>(context.BackupFlags));
    number("IsSyncAction", context.IsSyncAction);
    number("UpdateView", context.UpdateView);
    number("UseSrcCache", context.UseSrcCache);
    number("UseDestCache", context.UseDestCache);
    number("SyncType", context.SyncType);
    number("CopyDir", context.CopyDir);
    number("IgnoreMultipartUpload", context.IgnoreMultipartUpload);
    number("pSrcPathInfo", context.pSrcPathInfo);
    number("pViewPathInfo", context.pViewPathInfo);
    number("pDestPathInfo", context.pDestPathInfo);
    number("pSrcCachePathInfo", context.pSrcCachePathInfo);
    number("pDestCachePathInfo", context.pDestCachePathInfo);
    number("FileSize", static_cast<LONGLONG>(action.FileSize));
    // Each list becomes one text; an empty list becomes an empty text.
    text("AryDestination", JoinTabList(context.AryDestination));
    text("AryDestCache", JoinTabList(context.AryDestCache));
    text("AryView", JoinTabList(context.AryView));
    text("AryOldDest", JoinTabList(context.AryOldDest));
    text("AryOldDestCache", JoinTabList(context.AryOldDestCache));
    text("AryOldView", JoinTabList(context.AryOldView));
}

} // namespace

// Produces the literal form of a row, used by InsertMultiDataAtTail. False means that the action
// has no CActionContext or that a column could not be added; the strings may then be incomplete
// and must not be used.
bool CTelvaSyncFileLogTable::GetDBString(const CFileAction* action, std::string& columns,
                                         std::string& values) {
    columns.clear();
    values.clear();
    const CActionContext* context = ContextOf(action);
    if (!context)
        return false;
    // Once a column has failed, the callbacks below do nothing for the rest, so the log names the
    // first failure.
    LPCSTR failed = nullptr;
    // The column order is the same for every action, so rows of several actions can share
    // one column list.
    ForEachColumn(
        *action, *context,
        [&](LPCSTR column, const CString& value) {
            if (!failed && !MakeInsertDBString(columns, values, value.GetString(), column, TRUE))
                failed = column;
        },
        [&](LPCSTR column, LONGLONG value) {
            if (!failed && !MakeInsertDBString(columns, values, value, column))
                failed = column;
        });
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::GetDBString MakeInsertDBString(%S) failed",
                  failed);
        return false;
    }
    return true;
}

LONGLONG CTelvaSyncFileLogTable::InsertDataAtTail(LPVOID pRow) {
    const auto* action = static_cast<const CFileAction*>(pRow);
    const CActionContext* context = ContextOf(action);
    if (!m_pDBHandle || !context) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::InsertDataAtTail invalid parameter");
        return -1;
    }
    // A scan queues thousands of rows one at a time beside the transfers that take them:
    // the insert is compiled once and each row goes in as bound values, the same values the
    // literal text of GetDBString carries.
    std::string sqlText;
    // The text is needed only while no statement is kept. It is made by running ForEachColumn over
    // an empty action and collecting just the names, so the 28 columns and their 28 question marks
    // always agree with the binding below.
    if (!m_pInsertStmt) {
        std::string columns, marks;
        const auto add = [&](LPCSTR column) {
            if (!columns.empty()) {
                columns += ',';
                marks += ',';
            }
            columns += column;
            marks += '?';
        };
        CFileAction none;
        ForEachColumn(
            none, CActionContext(), [&](LPCSTR column, const CString&) { add(column); },
            [&](LPCSTR column, LONGLONG) { add(column); });
        sqlText = MakeInsertSql(columns, marks);
    }
    LPCSTR failed = nullptr;
    // The callback binds one row and returns false when a value could not be converted or bound,
    // so that no half-filled row is taken for a good one.
    const LONGLONG result = InsertKept(&m_pInsertStmt, sqlText, [&](sqlite3_stmt* stmt) {
        int index = 0;
        ForEachColumn(
            *action, *context,
            [&](LPCSTR column, const CString& value) {
                // The position goes up before the test for a failure, and in both callbacks, so it
                // keeps in step with the columns. SQLite counts the marks from 1.
                ++index;
                if (failed)
                    return;
                std::string text;
                // An empty value skips the conversion and is bound as an empty text, not as NULL.
                // SQLITE_TRANSIENT makes SQLite take its own copy, which it needs because the
                // local string is gone before the statement runs.
                if ((!value.IsEmpty() && !TelvaUtils::WideToStdString(value.GetString(), text, TRUE)) ||
                    sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()),
                                      SQLITE_TRANSIENT) != SQLITE_OK)
                    failed = column;
            },
            [&](LPCSTR column, LONGLONG value) {
                ++index;
                if (!failed && sqlite3_bind_int64(stmt, index, value) != SQLITE_OK)
                    failed = column;
            });
        if (failed)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::GetDBString MakeInsertDBString(%S) failed",
                      failed);
        return !failed;
    });
    if (result == -1)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::InsertDataAtTail failed");
    return result;
}

// Writes the whole batch in one transaction. The result is that of the last statement, 0 when an
// action could not be turned into a row, and -1 when the parameters, a statement or the
// transaction failed or when nothing was there to write. After 0 the batch has been rolled back.
LONGLONG CTelvaSyncFileLogTable::InsertMultiDataAtTail(LPVOID pRows) {
    const auto* actions = static_cast<const std::vector<CFileAction*>*>(pRows);
    if (!m_pDBHandle || !actions || actions->empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::InsertMultiDataAtTail invalid parameter");
        return -1;
    }
    LONGLONG result = -1;
    bool refused = false; // an action could not be written
    bool failed = false;  // a statement or the transaction failed
    {
        // The statements of one call go in together or not at all; other writers of the
        // table wait until they have.
        MutexLock lock(Mutex());
        // Stands before BEGIN because SQLite does not change this setting inside a transaction.
        ExecuteSQL("PRAGMA synchronous = OFF");
        // The write lock is taken at the start, so a busy file fails before anything is written.
        const bool begun = ExecuteSQL("BEGIN IMMEDIATE");
        // Without a transaction the loop below does not start, and neither COMMIT nor ROLLBACK is
        // sent.
        failed = !begun;
        std::string columns;
        std::string pending;
        int count = 0;
        // Sends the collected rows as one INSERT with several value groups, then empties the
        // buffer for the next group. With 450 actions it runs three times, for 201, 201 and 48
        // rows.
        const auto flush = [&] {
            result = CTelvaDBTableBase::InsertDataAtTail(
                win32::FormatA("INSERT INTO %s(%s) VALUES %s", m_strTableName, columns, pending));
            if (result == -1)
                failed = true;
            pending.clear();
            count = 0;
        };
        for (size_t i = 0; i < actions->size() && !failed; ++i) {
            const CFileAction* action = (*actions)[i];
            // An action without a CActionContext is passed over and does not make the batch fail.
            if (!ContextOf(action))
                continue;
            std::string values;
            // GetDBString refills the column list for each action with the same names, so the list
            // of the latest action fits the rows already waiting in the buffer.
            if (!GetDBString(action, columns, values) || columns.empty() || values.empty()) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSyncFileLogTable::InsertMultiDataAtTail GetDBString failed");
                refused = true;
                break;
            }
            if (!pending.empty())
                pending += ',';
            pending += "(" + values + ")";
            if (++count >= kRowsPerStatement)
                flush();
        }
        // Writes the rest that did not fill a statement. After a refusal it is dropped, since the
        // statements already run are undone as well.
        if (!refused && !failed && count > 0)
            flush();
        // A failed COMMIT counts as a failure, so that the ROLLBACK below ends the transaction.
        // Left open, it would make the next BEGIN on this connection fail.
        if (begun && !refused && !failed && !ExecuteSQL("COMMIT"))
            failed = true;
        if (begun && (refused || failed))
            ExecuteSQL("ROLLBACK");
    }
    RefreshRecordCount();
    if (refused)
        return 0;
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::InsertMultiDataAtTail failed");
        return -1;
    }
    return result;
}

// Tells whether an equal action is queued already. An added or modified path matches a waiting row
// of either kind, a rename must agree in both names, and another action must have the same code.
// FALSE is also the answer when the parameters are wrong or the lookup fails. pbIsDir appears in
// the log line only and has no part in the match.
BOOL CTelvaSyncFileLogTable::IsDuplicate(DWORD action, const CString& path, const CString& oldPath,
                                         const BOOL* pbIsDir) {
    if (!m_pDBHandle || path.IsEmpty() || (action == FILE_ACTION_RENAMED_NEW_NAME && oldPath.IsEmpty())) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::IsDuplicate invalid parameter");
        return FALSE;
    }
    // The names go to the query as bound values, never inside its text: the scan asks once
    // for every action it queues, and a text made afresh each time had to be compiled
    // afresh each time, under the lock the transfer threads wait for.
    std::string utf8Path;
    if (!TelvaUtils::WideToStdString(path, utf8Path, TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSyncFileLogTable::IsDuplicate TranslateDBString failed(strPath=%s)(%d)", path,
                  action);
        return FALSE;
    }
    std::string utf8OldPath;
    if (!oldPath.IsEmpty() && !TelvaUtils::WideToStdString(oldPath, utf8OldPath, TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSyncFileLogTable::IsDuplicate TranslateDBString failed(strOldPath=%s)(%d)", oldPath,
                  action);
        return FALSE;
    }
    // Each kind has its own SQL text and therefore its own kept statement, with the kind as the
    // index of both.
    DuplicateQuery kind = kSameAction;
    if (action == FILE_ACTION_RENAMED_NEW_NAME)
        kind = kSameRename;
    else if (action == FILE_ACTION_ADDED || action == FILE_ACTION_MODIFIED)
        kind = kAddedOrModified;
    bool found = false;
    {
        // The kept statement is shared, so the lock covers the whole use, from compiling and
        // binding to the reset. Without it, another thread could change the bound names between
        // the binding and the step.
        MutexLock lock(Mutex());
        sqlite3_stmt*& stmt = m_pDuplicateStmts[kind];
        if (!stmt) {
            // The texts must stand in the order of the DuplicateQuery values. The marks are
            // numbered so that ?1 is the path and ?3 an action code in each text, even where ?2
            // does not occur.
            static const char* const kQueries[kDuplicateQueries] = {
                "SELECT FileName, OldFileName, Action FROM %s WHERE FileName = ?1 AND OldFileName = ?2 AND "
                "Action = ?3",
                "SELECT FileName, Action FROM %s WHERE FileName = ?1 AND (Action = ?3 OR Action = ?4)",
                "SELECT FileName, Action FROM %s WHERE FileName = ?1 AND Action = ?3",
            };
            const std::string sql = win32::FormatA(kQueries[kind], m_strTableName);
            // A query that cannot be compiled answers as a failed query always has: no duplicate.
            if (sqlite3_prepare_v2(m_pDBHandle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                FinalizeStatement(stmt);
        }
        if (stmt) {
            // SQLITE_STATIC spares a copy: SQLite reads the buffer of this call directly, and the
            // buffer outlives the step and the clearing of the bindings.
            sqlite3_bind_text(stmt, 1, utf8Path.data(), static_cast<int>(utf8Path.size()), SQLITE_STATIC);
            if (kind == kSameRename) {
                sqlite3_bind_text(stmt, 2, utf8OldPath.data(), static_cast<int>(utf8OldPath.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_int(stmt, 3, FILE_ACTION_RENAMED_NEW_NAME);
            } else if (kind == kAddedOrModified) {
                sqlite3_bind_int(stmt, 3, FILE_ACTION_ADDED);
                sqlite3_bind_int(stmt, 4, FILE_ACTION_MODIFIED);
            } else {
                sqlite3_bind_int64(stmt, 3, static_cast<sqlite3_int64>(action));
            }
            // One step is enough, since the question is whether a row exists and not how many
            // there are.
            found = sqlite3_step(stmt) == SQLITE_ROW;
            // The bound names are this call's buffers: nothing may point at them afterwards.
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
    if (found)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSyncFileLogTable::IsDuplicate strPath(%s) strOldPath(%s)unAction(%d) pbIsDir(%d)",
                  path, oldPath, action, pbIsDir ? *pbIsDir : 0);
    return found ? TRUE : FALSE;
}

// Asks about the old names of waiting renames: TRUE when one of them is the path itself or a
// folder above it.
BOOL CTelvaSyncFileLogTable::HasRenameFrom(const CString& path, WCHAR separator) {
    return HasRenameAt(m_pRenameFromStmt, "OldFileName", path, separator,
                       L"CTelvaSyncFileLogTable::HasRenameFrom prepare failed");
}

// The same question for the new names of waiting renames; it has its own statement because the
// column name is part of the compiled text.
BOOL CTelvaSyncFileLogTable::HasRenameTo(const CString& path, WCHAR separator) {
    return HasRenameAt(m_pRenameToStmt, "FileName", path, separator,
                       L"CTelvaSyncFileLogTable::HasRenameTo prepare failed");
}

// Compares the path with a stored name, or its beginning with that name plus a separator. For the
// path "D:\S\a\x.txt" and the stored name "D:\S\a" of 6 characters, the first 7 characters are
// "D:\S\a\" and match; for "D:\S\ab\x.txt" they are "D:\S\ab" and do not. No LIKE is involved, so
// percent signs and underscores in names need no escaping and case counts.
BOOL CTelvaSyncFileLogTable::HasRenameAt(sqlite3_stmt*& stmt, const char* column, const CString& path,
                                         WCHAR separator, LPCWSTR failureLine) {
    std::string utf8Path, utf8Separator;
    if (!m_pDBHandle || path.IsEmpty() || !TelvaUtils::WideToStdString(path, utf8Path, TRUE) ||
        !TelvaUtils::WideToStdString(CString(separator), utf8Separator, TRUE))
        return FALSE;
    bool found = false;
    // Held until the return, because the statement is shared and its bindings point at the strings
    // of this call.
    MutexLock lock(Mutex());
    // `column` is one of the two names above, never outside input.
    const std::string sql =
        win32::FormatA("SELECT 1 FROM %s WHERE Action = ?1 AND OldFileName <> '' AND (%s = ?2 OR "
                       "substr(?2, 1, length(%s) + 1) = %s || ?3) LIMIT 1",
                       m_strTableName, column, column, column);
    if (!ResetOrPrepare(stmt, sql, failureLine))
        return FALSE;
    sqlite3_bind_int(stmt, 1, FILE_ACTION_RENAMED_NEW_NAME);
    sqlite3_bind_text(stmt, 2, utf8Path.data(), static_cast<int>(utf8Path.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, utf8Separator.data(), static_cast<int>(utf8Separator.size()), SQLITE_STATIC);
    found = sqlite3_step(stmt) == SQLITE_ROW;
    // The bound names are this call's buffers: nothing may point at them afterwards.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return found ? TRUE : FALSE;
}

// Makes a kept statement ready for its next run. An existing one is only reset and `sql` is not
// looked at, so a given pointer must always come with the same text. The callers hold the mutex.
bool CTelvaSyncFileLogTable::ResetOrPrepare(sqlite3_stmt*& stmt, const std::string& sql,
                                            LPCWSTR failureLine) {
    if (stmt) {
        sqlite3_reset(stmt);
        return true;
    }
    if (sqlite3_prepare_v2(m_pDBHandle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
        return true;
    TELVA_LOG(TELVA_LOG_ERROR, L"%s", failureLine);
    PrintDBError(m_pDBHandle);
    // Leaves no statement behind after a failure, so the next call tries to compile again.
    FinalizeStatement(stmt);
    return false;
}

// Looks at a waiting row that is not a folder without removing it. It returns 1 when a row was
// read and -1 when the table cannot be asked; the outputs are written only together with 1.
int CTelvaSyncFileLogTable::GetDataAtHead(DWORD* pAction, LONGLONG* pFileSize) {
    if (!m_pDBHandle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::GetDataAtHead invalid parameter");
        return -1;
    }
    MutexLock lock(Mutex());
    if (!ResetOrPrepare(
            m_pPeekStmt,
            win32::FormatA("SELECT Action, FileSize FROM %s WHERE IsDir = 0 LIMIT 1", m_strTableName),
            L"CTelvaSyncFileLogTable::GetDataAtHead sqlite3_prepare_v2 (get table record failed)"))
        return -1;
    const int step = StepWithBusyRetry(
        m_pPeekStmt, SQLITE_ROW, SQLITE_DONE,
        [](int rc) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSyncFileLogTable::GetDataAtHead sqlite3_step (get table record failed)(%d)",
                      rc);
        },
        [] {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSyncFileLogTable::GetDataAtHead sqlite3_step (get table record failed)(retry)");
        });
    int result = 0;
    if (step == SQLITE_ROW) {
        // Either output may be null when the caller does not need it. The columns must be read
        // before the reset below, after which they are no longer valid.
        if (pAction)
            *pAction = static_cast<DWORD>(sqlite3_column_int(m_pPeekStmt, 0));
        if (pFileSize)
            *pFileSize = sqlite3_column_int64(m_pPeekStmt, 1);
        result = 1;
    }
    // Ends the read. A statement left standing on a row would keep its read lock on the database.
    sqlite3_reset(m_pPeekStmt);
    return result;
}

// pRow must be a CFileAction whose pContext is a CActionContext, as both are filled from the row.
// *pIsEmpty is set to 0 before the checks, so it has a defined value even when the call is
// refused.
int CTelvaSyncFileLogTable::GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) {
    if (pIsEmpty)
        *pIsEmpty = 0;
    auto* action = static_cast<CFileAction*>(pRow);
    CActionContext* context = ContextOf(action);
    if (!m_pDBHandle || !context) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::GetDataAtHead invalid parameter");
        return -1;
    }
    // The base class does the reading and, if asked, the deletion; the callback adds what is
    // special to this table. It ignores the id it is given, because the action has no place for it
    // here.
    return ReadHeadRow(L"CTelvaSyncFileLogTable", L"CTelvaSyncFileLogTable::GetDataAtHead SyncFile_ID=%d",
                       pRow, pIsEmpty, bDeleteAfterRead,
                       [&](sqlite3_stmt* stmt, int) { FillAction(stmt, *action, *context); });
}

// Supplies the key column of this table and the kept delete statement to the base class, and turns
// its answer into 1 or 0.
int CTelvaSyncFileLogTable::DeleteRecordByID(int id) {
    if (!CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, id, "SyncFile_ID")) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSyncFileLogTable::DeleteRecordByID failed");
        return 0;
    }
    return 1;
}
