// The batch reads of the sync-action table: the queued files that can travel with one file
// in a single multipart transfer. The caller holds the session lock; each read holds the
// table mutex from its first statement to its last delete, so no other reader sees a row
// between its test and its deletion.
#include "SqlLikePattern.h"
#include "TelvaSyncFileLogTable.h"

#include "TelvaUtils.h"

#include "Crt.h"
#include "Format.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A head read gives up after this many busy answers in one call.
constexpr int kBusyAllowance = 3;

// What the head loop tests of a row, copied out before the statement is reset.
struct HeadRow {
    int id = -1;
    int action = 0;
    int isDir = 0;
    int isDuringRestore = 0;
    int useDestCache = 0;
    int syncType = 0;
    CString fileName;
    CStringArray view;
    CStringArray destCache;
    SyncPathSlot viewSlot = SYNC_PATH_SLOT_NONE;
    SyncPathSlot destCacheSlot = SYNC_PATH_SLOT_NONE;
};

bool ConnectionReady(ISessionService* owner) {
    const IConnectionService* connection = owner ? owner->GetConnection() : nullptr;
    return connection && connection->IsReady();
}

// Names the NAS cannot hold stay out of a batch. Names going up are asked as local names,
// with the substitutes counted; names coming down as NAS names.
bool HoldsSpecialChars(const CString& name, bool download) {
    return download ? TelvaUtils::IsSpecialCharFile(FALSE, L'/', name, CString(), FALSE, nullptr)
                    : TelvaUtils::IsSpecialCharFile(FALSE, L'\\', name, CString(), TRUE, nullptr);
}

// The first file of a batch and what the connection's state allows.
struct BatchStart {
    CString folder;
    CString name;
    bool ready = false; // the connection is ready, so names the NAS cannot hold stay out
};

// Empties the output and finds the batch folder and name; false, after the invalid-parameter
// line when the call cannot be served, when nothing can be taken.
bool StartBatch(LPCWSTR operation, bool usable, ISessionService* owner, const CString& path, WCHAR separator,
                bool download, std::vector<CString>& names, BatchStart& batch) {
    names.clear();
    batch.folder = TelvaUtils::GetParentPath(path, separator);
    batch.name = TelvaUtils::GetLeafName(path, separator);
    if (!usable || batch.folder.IsEmpty() || batch.name.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s invalid parameter(%s)(%s)", operation, batch.folder, batch.name);
        return false;
    }
    batch.ready = ConnectionReady(owner);
    return !(batch.ready && HoldsSpecialChars(batch.name, download));
}

// The row's name when it lies in the batch folder under another name (both ignoring case).
bool SameFolderOtherName(const CString& fileName, WCHAR separator, const BatchStart& batch,
                         CString& rowName) {
    rowName = TelvaUtils::GetLeafName(fileName, separator);
    return _wcsicmp(TelvaUtils::GetParentPath(fileName, separator), batch.folder) == 0 &&
           _wcsicmp(rowName, batch.name) != 0;
}

// 0 when the engine could answer whether the path exists in the slot's tree.
int AskPresence(HANDLE connection, int32_t pathType, const CString& path, BOOL& present) {
    present = FALSE;
    return NorbIsPathPresent(connection, pathType, path, 0, 1, L"", nullptr, &present);
}

// Asked in the tree of one of the session's records; a slot the session does not have
// cannot be asked.
int AskPresenceInSlot(ISessionService* owner, SyncPathSlot slot, const CString& path, BOOL& present) {
    present = FALSE;
    const SyncPathInfo* record = owner ? owner->GetPathInfoBySlot(slot) : nullptr;
    if (!record)
        return ERROR_INVALID_HANDLE;
    return AskPresence(record->hConnection, record->nPathType, path, present);
}

// True when the first path of the list is known to exist in the slot's tree.
bool EntryPresent(ISessionService* owner, SyncPathSlot slot, const CStringArray& list) {
    if (slot == SYNC_PATH_SLOT_NONE || list.IsEmpty() || list.GetAt(0).IsEmpty())
        return false;
    BOOL present = FALSE;
    return AskPresenceInSlot(owner, slot, list.GetAt(0), present) == 0 && present;
}

} // namespace

template <class AcceptRow>
void CTelvaSyncFileLogTable::TakeHeadRows(LPCWSTR operation, std::vector<CString>& names, int maxCount,
                                          AcceptRow acceptRow) {
    {
        MutexLock lock(Mutex());
        const std::string sql = "SELECT * FROM " + m_strTableName + " LIMIT 1";
        CString prepareLine;
        prepareLine.Format(L"%s sqlite3_prepare_v2 (get table record failed)", operation);
        int busy = 0;
        for (int pass = 0; pass < maxCount; ++pass) {
            if (!ResetOrPrepare(m_pHeadStmt, sql, prepareLine))
                return;
            int rc = sqlite3_step(m_pHeadStmt);
            bool exhausted = false;
            while (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                TELVA_LOG(TELVA_LOG_ERROR, L"%s sqlite3_step (get table record failed)(%d)", operation, rc);
                PrintDBError(m_pDBHandle);
                if (rc != SQLITE_BUSY)
                    break;
                TELVA_LOG(TELVA_LOG_ERROR, L"%s sqlite3_step (get table record failed)(retry)", operation);
                Sleep(200);
                if (++busy >= kBusyAllowance) {
                    exhausted = true;
                    break;
                }
                rc = sqlite3_step(m_pHeadStmt);
            }
            if (exhausted || rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                continue;
            HeadRow row;
            row.id = sqlite3_column_int(m_pHeadStmt, kSyncFileId);
            row.action = sqlite3_column_int(m_pHeadStmt, kAction);
            row.isDir = sqlite3_column_int(m_pHeadStmt, kIsDir);
            row.isDuringRestore = sqlite3_column_int(m_pHeadStmt, kIsDuringRestore);
            row.useDestCache = sqlite3_column_int(m_pHeadStmt, kUseDestCache);
            row.syncType = sqlite3_column_int(m_pHeadStmt, kSyncType);
            ReadText(m_pHeadStmt, kFileName, row.fileName);
            ReadList(m_pHeadStmt, kAryView, row.view);
            ReadList(m_pHeadStmt, kAryDestCache, row.destCache);
            row.viewSlot = ReadSlot(m_pHeadStmt, kViewPathInfo);
            row.destCacheSlot = ReadSlot(m_pHeadStmt, kDestCachePathInfo);
            sqlite3_reset(m_pHeadStmt);
            CString name;
            if (!acceptRow(row, name))
                break;
            names.push_back(name);
            if (row.id >= 0 && !DeleteRecordByID(row.id))
                TELVA_LOG(TELVA_LOG_ERROR, L"%s DeleteRecord failed(%d)", operation, row.id);
        }
        if (m_pHeadStmt)
            sqlite3_reset(m_pHeadStmt);
    }
    if (!names.empty())
        RefreshRecordCount();
}

void CTelvaSyncFileLogTable::GetMultiPartDeleteDataAtHead(ISessionService* owner, const CString& path,
                                                          WCHAR separator, std::vector<CString>& names,
                                                          int maxCount) {
    LPCWSTR operation = L"CTelvaSyncFileLogTable::GetMultiPartDeleteDataAtHead";
    BatchStart batch;
    if (!StartBatch(operation, m_pDBHandle != nullptr, owner, path, separator, false, names, batch))
        return;
    TakeHeadRows(operation, names, maxCount, [&](const HeadRow& row, CString& rowName) {
        // Removals of files towards the NAS whose view entry is known to exist.
        if (row.isDir != 0 || row.action != FILE_ACTION_REMOVED || row.isDuringRestore != 0 ||
            row.useDestCache != 1 || row.syncType != 1)
            return false;
        if (!EntryPresent(owner, row.viewSlot, row.view))
            return false;
        if (row.fileName.IsEmpty() || !SameFolderOtherName(row.fileName, separator, batch, rowName))
            return false;
        return !(batch.ready && HoldsSpecialChars(rowName, false));
    });
}

void CTelvaSyncFileLogTable::GetMultiPartUploadDataAtHead(ISessionService* owner, const CString& path,
                                                          WCHAR separator, std::vector<CString>& names,
                                                          BOOL photoFlag, int maxCount, LONGLONG budget) {
    LPCWSTR operation = L"CTelvaSyncFileLogTable::GetMultiPartUploadDataAtHead";
    BatchStart batch;
    if (!StartBatch(operation, m_pDBHandle != nullptr, owner, path, separator, false, names, batch))
        return;
    LONGLONG total = 0;
    TakeHeadRows(operation, names, maxCount, [&](const HeadRow& row, CString& rowName) {
        // Additions and modifications of files towards the NAS not yet in the view tree or
        // the destination cache.
        if (row.isDir != 0 || (row.action != FILE_ACTION_ADDED && row.action != FILE_ACTION_MODIFIED) ||
            row.isDuringRestore != 0 || row.useDestCache != 1 || row.syncType != 1)
            return false;
        if (EntryPresent(owner, row.viewSlot, row.view) ||
            EntryPresent(owner, row.destCacheSlot, row.destCache))
            return false;
        if (row.fileName.IsEmpty())
            return false;
        rowName = TelvaUtils::GetLeafName(row.fileName, separator);
        if (photoFlag) {
            // Images get their thumbnails made one by one.
            CString lowered = rowName;
            lowered.MakeLower();
            for (const CString& pattern : m_ImagePatterns)
                if (TelvaUtils::WildcardMatch(pattern, lowered))
                    return false;
        }
        if (batch.ready && HoldsSpecialChars(rowName, false))
            return false;
        if (!SameFolderOtherName(row.fileName, separator, batch, rowName))
            return false;
        if (budget != -1) {
            LONGLONG size = 0;
            if (TelvaUtils::GetFileSizeEx(&size, TRUE, row.fileName) != 0 || total + size >= budget)
                return false;
            total += size;
        }
        return true;
    });
}

void CTelvaSyncFileLogTable::GetMultiPartDownloadDataAtHead(ISessionService* owner, const CString& path,
                                                            WCHAR separator, std::vector<CString>& names,
                                                            int maxCount) {
    LPCWSTR operation = L"CTelvaSyncFileLogTable::GetMultiPartDownloadDataAtHead";
    BatchStart batch;
    if (!StartBatch(operation, m_pDBHandle != nullptr && owner != nullptr, owner, path, separator, true,
                    names, batch) ||
        maxCount <= 0)
        return;
    std::string quoted;
    if (!SqlQuoteText(batch.folder, quoted, TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s TranslateDBString failed(%s)(%s)", operation, batch.folder,
                  batch.name);
        return;
    }
    // Only the first rows of the queue are looked at, and at most maxCount come back.
    const long long window = std::max(100LL, 2LL * maxCount);
    const std::string sql = win32::FormatA(
        "SELECT * FROM (SELECT * FROM %s limit %I64d) WHERE FileName like '%s/%%'" TELVA_SQL_LIKE_ESCAPE
        " AND IsDir = 0 AND Action IN (%d, %d) AND IsDuringRestore=1 AND UseSrcCache = 1 AND SyncType = %d "
        "LIMIT %d",
        m_strTableName, window, EscapeLikePattern(quoted), FILE_ACTION_ADDED, FILE_ACTION_MODIFIED, 2,
        maxCount);
    const auto acceptRow = [&](const DBTableRow& cells, CString& rowName) {
        // The pattern also matches files in sub-folders and the batch's own file.
        CString text;
        TelvaUtils::MultiByteToCString(cells.Get("FileName"), text, TRUE);
        if (text.IsEmpty() || !SameFolderOtherName(text, separator, batch, rowName) ||
            (batch.ready && HoldsSpecialChars(rowName, true)))
            return false;
        // Served from the source cache, so the cache file must be there; the destination
        // and view entries must not exist yet.
        BOOL present = FALSE;
        TelvaUtils::MultiByteToCString(cells.Get("CacheFileName"), text, TRUE);
        if (!text.IsEmpty() && AskPresence(nullptr, 2, text, present) == 0 && !present)
            return false;
        for (const char* column : {"AryDestination", "AryView"}) {
            TelvaUtils::MultiByteToCString(cells.Get(column), text, TRUE);
            if (!text.IsEmpty() && AskPresence(nullptr, 2, text, present) == 0 && present)
                return false;
        }
        return true;
    };
    {
        MutexLock lock(Mutex());
        const int result = QueryRows(sql, [&](const DBTableRow& cells) {
            CString rowName;
            if (!acceptRow(cells, rowName))
                return;
            const char* idText = cells.Get("SyncFile_ID");
            const int id = telvadb::HasText(idText) ? std::atoi(idText) : -1;
            names.push_back(rowName);
            if (id >= 0 && !DeleteRecordByID(id))
                TELVA_LOG(TELVA_LOG_ERROR, L"%s DeleteRecord failed(%d)", operation, id);
        });
        if (result != SQLITE_OK) {
            TELVA_LOG(TELVA_LOG_ERROR, L"%s sqlite3_get_table failed(res=%d)", operation, result);
            PrintDBError(m_pDBHandle);
        }
    }
    if (!names.empty())
        RefreshRecordCount();
}
