#include "TelvaScanFileLogTable.h"

#include "TelvaUtils.h"

#include "Format.h"

#include <cstdlib>
#include <cwchar>

namespace {

const char kCreateSql[] = "CREATE TABLE IF NOT EXISTS ScanFileInfo("
                          "ScanFile_ID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "\tFileName\t\tTEXT,\n"
                          "\tIsDir\t\tINTEGER,\n"
                          "\tIsInitComplete\t\tINTEGER,\n"
                          "\tWaitforScanComplete\t\tINTEGER,\n"
                          "\tUpdateView\t\tINTEGER,\n"
                          "\tIsDuringRestore\t\tINTEGER,\n"
                          "\tScanFolderFirst\t\tINTEGER,\n"
                          "\tSyncFolderFirst\t\tINTEGER,\n"
                          "\tFlushLocalChange\t\tINTEGER,\n"
                          "\tBuildFullCacheComplete\t\tINTEGER,\n"
                          "\tUseSrcCache\t\tINTEGER,\n"
                          "\tUseDestCache\t\tINTEGER,\n"
                          "\tCaseSensitive\t\tINTEGER,\n"
                          "\tRefreshViewFlag\t\tINTEGER,\n"
                          "\tBuildCacheFlag\t\tBIGINT,\n"
                          "\tpSrcPathInfo\t\tINTEGER,\n"
                          "\tpDestPathInfo\t\tINTEGER,\n"
                          "\tpViewPathInfo\t\tINTEGER,\n"
                          "\tpSrcCachePathInfo\t\tINTEGER,\n"
                          "\tpDestCachePathInfo\t\tINTEGER,\n"
                          "\tIgnoreCompare\t\tINTEGER,\n"
                          "\tIgnoreSmartDeleteCheck\t\tINTEGER,\n"
                          "\tIgnoreMultipartUpload\t\tINTEGER);";

enum Column {
    kFileName = 1,
    kIsDir,
    kIsInitComplete,
    kWaitforScanComplete,
    kUpdateView,
    kIsDuringRestore,
    kScanFolderFirst,
    kSyncFolderFirst,
    kFlushLocalChange,
    kBuildFullCacheComplete,
    kUseSrcCache,
    kUseDestCache,
    kCaseSensitive,
    kRefreshViewFlag,
    kBuildCacheFlag,
    kSrcPathInfo,
    kDestPathInfo,
    kViewPathInfo,
    kSrcCachePathInfo,
    kDestCachePathInfo,
    kIgnoreCompare,
    kIgnoreSmartDeleteCheck,
    kIgnoreMultipartUpload,
};

// A path that does not fit a record's current path leaves it empty: a shortened path would
// name another item.
bool SetCurrentPath(SyncPathInfo& info, const CString& path) {
    info.szPath[0] = 0;
    if (path.GetLength() >= SYNC_PATH_INFO_PATH_CHARS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDataAtHead path too long(%s)", path);
        return false;
    }
    wcscpy(info.szPath, path.GetString());
    return true;
}

// The root of a record's tree; on the NAS the pair's folder lies below the share root.
CString TreeRoot(const SyncPathInfo& info, ISessionService* session) {
    CString root(info.szConnectPath);
    if (info.nScheme == 5 || info.nScheme == 6) {
        const CString subPath = session->GetPathString();
        if (!subPath.IsEmpty())
            root.Format(L"%s%c%s", CString(info.szConnectPath), info.wPathSymbol, subPath);
    }
    return root;
}

// The session's record of a row's slot copied into `target`; false for no record.
bool CopyRecord(ISessionService* session, sqlite3_stmt* stmt, int column, int id, SyncPathInfo& target) {
    const SyncPathSlot slot = sqlite3_column_int(stmt, column);
    if (slot == SYNC_PATH_SLOT_NONE)
        return false;
    const SyncPathInfo* record = session->GetPathInfoBySlot(slot);
    if (!record) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDataAtHead no path record(%d)(%d)", id, slot);
        return false;
    }
    session->Lock();
    target = *record;
    session->Unlock();
    return true;
}

void FillRecords(ISessionService* session, sqlite3_stmt* stmt, int id, const CFileAction& action,
                 CScanPathContext& context) {
    if (CopyRecord(session, stmt, kSrcPathInfo, id, context.SrcPathInfo))
        SetCurrentPath(context.SrcPathInfo, action.FileName);
    const CString sourceRoot = TreeRoot(context.SrcPathInfo, session);
    CString translated;
    if (CopyRecord(session, stmt, kDestPathInfo, id, context.DestPathInfo)) {
        session->TranslateBackDir(translated, action.FileName, sourceRoot.GetLength(),
                                  TreeRoot(context.DestPathInfo, session), context.DestPathInfo.hConnection,
                                  0);
        if (!translated.IsEmpty())
            SetCurrentPath(context.DestPathInfo, translated);
    }
    // The view and cache trees keep a file under its name with the view suffix (the view
    // tree only); a folder keeps its path as translated.
    const auto mirror = [&](int column, SyncPathInfo& info, bool viewTree) {
        if (!CopyRecord(session, stmt, column, id, info)) {
            info = SyncPathInfo{};
            return;
        }
        session->TranslateBackDir(translated, action.FileName, sourceRoot.GetLength(),
                                  CString(info.szConnectPath), info.hConnection, 0);
        if (!translated.IsEmpty() && !action.IsDir) {
            if (translated[translated.GetLength() - 1] == info.wPathSymbol)
                translated.Delete(translated.GetLength() - 1);
            if (viewTree)
                translated += L".file";
        }
        SetCurrentPath(info, translated);
    };
    mirror(kViewPathInfo, context.ViewPathInfo, true);
    mirror(kSrcCachePathInfo, context.SrcCachePathInfo, false);
    mirror(kDestCachePathInfo, context.DestCachePathInfo, false);
}

BOOL ReadFlag(sqlite3_stmt* stmt, int column) {
    return sqlite3_column_int(stmt, column) == 1 ? 1 : 0;
}

void FillFlags(sqlite3_stmt* stmt, CFileAction& action, CScanPathContext& context) {
    context.IsDir = ReadFlag(stmt, kIsDir);
    action.IsDir = context.IsDir;
    context.IsInitComplete = ReadFlag(stmt, kIsInitComplete);
    context.WaitforScanComplete = ReadFlag(stmt, kWaitforScanComplete);
    context.UpdateView = ReadFlag(stmt, kUpdateView);
    context.IsDuringRestore = ReadFlag(stmt, kIsDuringRestore);
    context.ScanFolderFirst = ReadFlag(stmt, kScanFolderFirst);
    context.SyncFolderFirst = ReadFlag(stmt, kSyncFolderFirst);
    context.FlushLocalChange = ReadFlag(stmt, kFlushLocalChange);
    context.BuildFullCacheComplete = ReadFlag(stmt, kBuildFullCacheComplete);
    context.UseSrcCache = ReadFlag(stmt, kUseSrcCache);
    context.UseDestCache = ReadFlag(stmt, kUseDestCache);
    context.CaseSensitive = ReadFlag(stmt, kCaseSensitive);
    context.IgnoreCompare = ReadFlag(stmt, kIgnoreCompare);
    context.IgnoreSmartDeleteCheck = ReadFlag(stmt, kIgnoreSmartDeleteCheck);
    context.IgnoreMultipartUpload = ReadFlag(stmt, kIgnoreMultipartUpload);
    context.RefreshViewFlag = sqlite3_column_int(stmt, kRefreshViewFlag);
    if (const char* flag = telvadb::ColumnText(stmt, kBuildCacheFlag); telvadb::HasText(flag))
        context.BuildCacheFlag = std::strtoll(flag, nullptr, 10);
}

CScanPathContext* ContextOf(const CFileAction* action) {
    return action ? dynamic_cast<CScanPathContext*>(action->pContext) : nullptr;
}

} // namespace

void CScanPathContext::Reset() {
    IsInitComplete = WaitforScanComplete = UpdateView = IsDuringRestore = IsDir = 0;
    ScanFolderFirst = SyncFolderFirst = FlushLocalChange = BuildFullCacheComplete = 0;
    UseSrcCache = UseDestCache = 0;
    CaseSensitive = 1;
    IgnoreCompare = IgnoreSmartDeleteCheck = IgnoreMultipartUpload = 0;
    RefreshViewFlag = 0;
    BuildCacheFlag = 0;
    SrcPathInfo = SyncPathInfo{};
    ViewPathInfo = SyncPathInfo{};
    DestPathInfo = SyncPathInfo{};
    SrcCachePathInfo = SyncPathInfo{};
    DestCachePathInfo = SyncPathInfo{};
}

void CScanPathContext::CopyFrom(const CScanPathContext* other) {
    if (!other || other == this)
        return;
    IsInitComplete = other->IsInitComplete;
    WaitforScanComplete = other->WaitforScanComplete;
    UpdateView = other->UpdateView;
    IsDuringRestore = other->IsDuringRestore;
    IsDir = other->IsDir;
    ScanFolderFirst = other->ScanFolderFirst;
    SyncFolderFirst = other->SyncFolderFirst;
    FlushLocalChange = other->FlushLocalChange;
    BuildFullCacheComplete = other->BuildFullCacheComplete;
    UseSrcCache = other->UseSrcCache;
    UseDestCache = other->UseDestCache;
    CaseSensitive = other->CaseSensitive;
    IgnoreCompare = other->IgnoreCompare;
    IgnoreSmartDeleteCheck = other->IgnoreSmartDeleteCheck;
    IgnoreMultipartUpload = other->IgnoreMultipartUpload;
    RefreshViewFlag = other->RefreshViewFlag;
    BuildCacheFlag = other->BuildCacheFlag;
    SrcPathInfo = other->SrcPathInfo;
    ViewPathInfo = other->ViewPathInfo;
    DestPathInfo = other->DestPathInfo;
    SrcCachePathInfo = other->SrcCachePathInfo;
    DestCachePathInfo = other->DestCachePathInfo;
}

CTelvaScanFileLogTable::CTelvaScanFileLogTable(sqlite3* pDBHandle, LPCSTR pszTableName,
                                               LPCWSTR pszWideTableName)
    : CTelvaDBTableBase(pDBHandle, pszTableName, pszWideTableName, true) {}

int CTelvaScanFileLogTable::Initialize() {
    if (!CTelvaDBTableBase::Initialize(kCreateSql)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::Initialize failed");
        return FALSE;
    }
    return TRUE;
}

BOOL CTelvaScanFileLogTable::GetDBString(ISessionService* session, const CFileAction* action,
                                         std::string& columns, std::string& values) {
    const CScanPathContext* context = ContextOf(action);
    if (!session || !context) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDBString Invalid parameters");
        return FALSE;
    }
    columns.clear();
    values.clear();
    if (action->FileName.GetLength() >= SYNC_PATH_INFO_PATH_CHARS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDBString FileName too long(%d)",
                  action->FileName.GetLength());
        return FALSE;
    }
    LPCSTR failed = nullptr;
    const auto number = [&](int value, LPCSTR column) {
        if (!failed && !MakeInsertDBString(columns, values, value, column))
            failed = column;
    };
    const auto text = [&](const CString& value, LPCSTR column, BOOL utf8) {
        if (!failed && !MakeInsertDBString(columns, values, value.GetString(), column, utf8))
            failed = column;
    };
    text(action->FileName, "FileName", TRUE);
    number(action->IsDir, "IsDir");
    number(context->IsInitComplete, "IsInitComplete");
    number(context->WaitforScanComplete, "WaitforScanComplete");
    number(context->UpdateView, "UpdateView");
    number(context->IsDuringRestore, "IsDuringRestore");
    number(context->ScanFolderFirst, "ScanFolderFirst");
    number(context->SyncFolderFirst, "SyncFolderFirst");
    number(context->FlushLocalChange, "FlushLocalChange");
    number(context->BuildFullCacheComplete, "BuildFullCacheComplete");
    number(context->UseSrcCache, "UseSrcCache");
    number(context->UseDestCache, "UseDestCache");
    number(context->CaseSensitive, "CaseSensitive");
    number(context->RefreshViewFlag, "RefreshViewFlag");
    CString flag;
    flag.Format(L"%I64d", context->BuildCacheFlag);
    text(flag, "BuildCacheFlag", FALSE);
    number(context->IgnoreCompare, "IgnoreCompare");
    number(context->IgnoreSmartDeleteCheck, "IgnoreSmartDeleteCheck");
    number(context->IgnoreMultipartUpload, "IgnoreMultipartUpload");
    if (failed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDBString MakeInsertDBString(%S) failed",
                  failed);
        return FALSE;
    }
    struct Reference {
        const SyncPathInfo& info;
        LPCSTR column;
        LPCWSTR name;
        bool always;
    };
    const Reference references[] = {
        {context->SrcPathInfo, "pSrcPathInfo", L"SrcPathInfo", true},
        {context->DestPathInfo, "pDestPathInfo", L"DestPathInfo", true},
        {context->ViewPathInfo, "pViewPathInfo", L"ViewPathInfo", false},
        {context->SrcCachePathInfo, "pSrcCachePathInfo", L"SrcCachePathInfo", false},
        {context->DestCachePathInfo, "pDestCachePathInfo", L"DestCachePathInfo", false},
    };
    for (const Reference& reference : references) {
        if (!reference.always && !reference.info.szPath[0])
            continue; // the column stays NULL
        const SyncPathInfo* record = session->GetRootPathInfo(CString(reference.info.szConnectPath));
        const SyncPathSlot slot = record ? session->GetPathInfoSlot(record) : SYNC_PATH_SLOT_NONE;
        if (slot == SYNC_PATH_SLOT_NONE) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDBString Fail to get %s", reference.name);
            return FALSE;
        }
        if (!MakeInsertDBString(columns, values, slot, reference.column)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDBString MakeInsertDBString(%S) failed",
                      reference.column);
            return FALSE;
        }
    }
    return TRUE;
}

LONGLONG CTelvaScanFileLogTable::InsertDataAtTail(ISessionService* session, const CFileAction* action) {
    return InsertRow(L"CTelvaScanFileLogTable", session && ContextOf(action),
                     [&](std::string& columns, std::string& values) {
                         return GetDBString(session, action, columns, values) != FALSE;
                     });
}

int CTelvaScanFileLogTable::IsDuplicate(const SyncPathInfo* record, const CString& path, BOOL isDir) {
    if (!m_pDBHandle || path.IsEmpty() || !record) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::IsDuplicate invalid parameter");
        return -1;
    }
    std::string quoted;
    if (!SqlQuoteText(path, quoted, TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaScanFileLogTable::IsDuplicate TranslateDBString failed(strPath=%s)", path);
        return -1;
    }
    bool found = false;
    const int result =
        QueryRows(win32::FormatA("SELECT FileName FROM %s WHERE FileName = '%s' AND IsDir = %d",
                                 m_strTableName, quoted, isDir),
                  [&](const DBTableRow&) { found = true; });
    if (result != SQLITE_OK || !found)
        return 0;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaScanFileLogTable::IsDuplicate strPath(%s)bIsDir(%d)", path, isDir);
    return 1;
}

int CTelvaScanFileLogTable::GetDataAtHead(ISessionService* session, CFileAction* action, BOOL* isEmpty) {
    if (isEmpty)
        *isEmpty = 0;
    CScanPathContext* context = ContextOf(action);
    if (!m_pDBHandle || !context || !session) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDataAtHead invalid parameter");
        return -1;
    }
    // The row goes whatever becomes of its path, so a damaged row cannot block the queue.
    bool noPath = false;
    const int result = ReadHeadRow(
        L"CTelvaScanFileLogTable", L"CTelvaScanFileLogTable::GetDataAtHead ScanFile_ID=%d", action, isEmpty,
        TRUE, [&](sqlite3_stmt* stmt, int id) {
            action->FileName.Empty();
            if (const char* name = telvadb::ColumnText(stmt, kFileName); telvadb::HasText(name))
                TelvaUtils::MultiByteToCString(name, action->FileName, TRUE);
            if (action->FileName.IsEmpty()) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::GetDataAtHead empty path name(%d)", id);
                noPath = true;
                return;
            }
            FillFlags(stmt, *action, *context);
            // The table mutex is held here, so the session lock comes second.
            FillRecords(session, stmt, id, *action, *context);
        });
    return noPath ? -1 : result;
}

int CTelvaScanFileLogTable::DeleteRecordByID(int id) {
    if (!CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, id, "ScanFile_ID")) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaScanFileLogTable::DeleteRecordByID failed");
        return FALSE;
    }
    return TRUE;
}
