// The queued sync actions of a folder pair ("UploadFileLog.db", "DownloadFileLog.db",
// "DownloadFolderLog.db"), one row per file action with its CActionContext. The session
// deletes and creates these files at every connect, so a row never outlives the run that
// wrote it. The change handling queues actions; the upload and download threads peek at
// and take the first row; the transfer progress handling takes batches of rows that can
// travel in one multipart transfer.
#pragma once

#include "TelvaDBTableBase.h"

#include "FileAction.h"
#include "SessionService.h"

#include "AfxCore.h"

#include <vector>

// The context of one sync action: the item's paths in the trees involved, the session's
// path records of those trees (as slots) and the flags the executor acts on.
class CActionContext : public CObject {
public:
    CActionContext() = default;
    ~CActionContext() override = default;

    // Empty arrays, no records, every flag and number 0.
    void Reset();
    // The other context's records, flags and six path arrays; nothing for no context.
    void CopyFrom(const CActionContext* other);

    CStringArray AryDestination;  // the item in the destination tree
    CStringArray AryDestCache;    // in the destination cache
    CStringArray AryView;         // in the view tree
    CStringArray AryOldDest;      // former destination paths (renames)
    CStringArray AryOldDestCache; // former destination-cache paths
    CStringArray AryOldView;      // former view paths
    SyncPathSlot pSrcPathInfo = SYNC_PATH_SLOT_NONE;
    SyncPathSlot pViewPathInfo = SYNC_PATH_SLOT_NONE;
    SyncPathSlot pDestPathInfo = SYNC_PATH_SLOT_NONE;
    SyncPathSlot pSrcCachePathInfo = SYNC_PATH_SLOT_NONE;
    SyncPathSlot pDestCachePathInfo = SYNC_PATH_SLOT_NONE;
    BOOL CopyDir = 0;
    BOOL IgnoreMultipartUpload = 0;
    BOOL UpdateView = 0;
    BOOL IsSyncAction = 0;
    BOOL UseSrcCache = 0;
    BOOL UseDestCache = 0;
    ULONGLONG BackupFlags = 0; // carried for the engine job of the action
    BOOL IsDuringRestore = 0;
    int32_t SyncType = 0; // 1 towards the NAS, 2 towards the local folder
};

// Splits a tab-separated list into its non-empty parts, in order.
void SplitTabList(LPCWSTR text, CStringArray& list);

class CTelvaSyncFileLogTable : public CTelvaDBTableBase {
public:
    CTelvaSyncFileLogTable(sqlite3* pDBHandle, LPCSTR pszTableName, LPCWSTR pszWideTableName);

    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::GetDataAtHead;
    using CTelvaDBTableBase::InsertDataAtTail;

    int Initialize() override;
    void Uninitialize() override;
    // pRow: a CFileAction with a CActionContext. The new SyncFile_ID, or -1.
    LONGLONG InsertDataAtTail(LPVOID pRow) override;
    // pRows: a std::vector<CFileAction*>; null entries and entries without a context are
    // skipped. Up to 201 rows go in one statement, all statements in one transaction: the
    // id of the last row, 0 when an action cannot be written, -1 when a statement fails
    // (nothing is written then), or -1 for no actions.
    LONGLONG InsertMultiDataAtTail(LPVOID pRows) override;
    // pRow: a cleared CFileAction whose context is a reset CActionContext, filled from the
    // first row. The row's SyncFile_ID, 0 with *pIsEmpty set for an empty table, -1 on
    // failure. With bDeleteAfterRead the row goes before any other thread can read it.
    int GetDataAtHead(LPVOID pRow, BOOL* pIsEmpty, BOOL bDeleteAfterRead) override;
    int DeleteRecordByID(int id) override;

    // The action code and size of the first file row: 1 read, 0 none (or the read failed),
    // -1 without a database or when the query cannot be prepared.
    int GetDataAtHead(DWORD* pAction, LONGLONG* pFileSize);
    // TRUE when a row for the same action on the path is queued: an addition and a
    // modification count as the same action, a rename needs the same old path. Paths
    // compare exactly. pbIsDir serves only the log line.
    BOOL IsDuplicate(DWORD action, const CString& path, const CString& oldPath, const BOOL* pbIsDir);
    // TRUE when a queued rename takes the item at `path` away from its place: its old name is
    // the path or a folder above it. Paths compare exactly; `separator` is the paths' own.
    BOOL HasRenameFrom(const CString& path, WCHAR separator);
    // TRUE when a queued rename brings the item at `path` to its place: its new name is the
    // path or a folder above it. Paths compare exactly; `separator` is the paths' own.
    BOOL HasRenameTo(const CString& path, WCHAR separator);

    // The rows that can travel with the first file `path` in one multipart transfer: queued
    // files of the same folder with another name, taken from the head while they fit. Their
    // names go to `names` (emptied first) and their rows are deleted.
    void GetMultiPartDeleteDataAtHead(ISessionService* owner, const CString& path, WCHAR separator,
                                      std::vector<CString>& names, int maxCount);
    // budget: bytes the taken files may add up to (strictly below); -1 for no limit.
    void GetMultiPartUploadDataAtHead(ISessionService* owner, const CString& path, WCHAR separator,
                                      std::vector<CString>& names, BOOL photoFlag, int maxCount,
                                      LONGLONG budget);
    void GetMultiPartDownloadDataAtHead(ISessionService* owner, const CString& path, WCHAR separator,
                                        std::vector<CString>& names, int maxCount);

    // The image name patterns a photo upload leaves out of a batch; the count loaded.
    int LoadImageExtensions();

    static bool GetDBString(const CFileAction* action, std::string& columns, std::string& values);

private:
    // The columns of a row, in table order.
    enum Column {
        kSyncFileId = 0,
        kAction,
        kFileName,
        kOldFileName,
        kCacheFileName,
        kOldCacheFileName,
        kIsProcessFolderFirst,
        kIsDir,
        kIsDuringRestore,
        kBackupFlags,
        kIsSyncAction,
        kUpdateView,
        kUseSrcCache,
        kUseDestCache,
        kSyncType,
        kAryDestination,
        kAryDestCache,
        kAryView,
        kAryOldDest,
        kAryOldDestCache,
        kAryOldView,
        kCopyDir,
        kSrcPathInfo,
        kViewPathInfo,
        kDestPathInfo,
        kSrcCachePathInfo,
        kDestCachePathInfo,
        kFileSize,
        kIgnoreMultipartUpload,
    };
    static void ReadText(sqlite3_stmt* stmt, int column, CString& member);
    static void ReadList(sqlite3_stmt* stmt, int column, CStringArray& member);
    static SyncPathSlot ReadSlot(sqlite3_stmt* stmt, int column);
    static void FillAction(sqlite3_stmt* stmt, CFileAction& action, CActionContext& context);

    // Resets the cached statement, or prepares it; false (statement cleared) when the
    // prepare fails, after writing failureLine and the SQLite error.
    bool ResetOrPrepare(sqlite3_stmt*& stmt, const std::string& sql, LPCWSTR failureLine);
    // The head loop of the delete and upload batches; acceptRow decides each head row.
    template <class AcceptRow>
    void TakeHeadRows(LPCWSTR operation, std::vector<CString>& names, int maxCount, AcceptRow acceptRow);

    // The kept duplicate queries, one per shape of the question.
    enum DuplicateQuery { kSameRename = 0, kAddedOrModified, kSameAction, kDuplicateQueries };

    sqlite3_stmt* m_pPeekStmt;
    sqlite3_stmt* m_pInsertStmt; // the one-row insert, kept between rows
    sqlite3_stmt* m_pDuplicateStmts[kDuplicateQueries] = {};
    sqlite3_stmt* m_pRenameFromStmt = nullptr;
    sqlite3_stmt* m_pRenameToStmt = nullptr;
    // A queued rename whose `column` (its old or new name) is `path` or a folder above it.
    BOOL HasRenameAt(sqlite3_stmt*& stmt, const char* column, const CString& path, WCHAR separator,
                     LPCWSTR failureLine);
    std::vector<CString> m_ImagePatterns;
};
