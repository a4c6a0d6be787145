#include "DBLog.h"

#include "Norb.h"
#include "TelvaDebugLog.h"

#include "FileTypes.h"
#include "Time.h"

#include <sqlite3.h>

#include <climits>
#include <cwchar>

namespace {

// A rename that keeps meeting a name that exists (a clock that stands still) ends after
// this many tries, as any other failed rename does.
constexpr int kRenameTries = 10;

// The order column of the view's sort column; the unsorted view orders by time.
const wchar_t* const kOrderColumns[TELVA_HISTORY_COLUMNS] = {
    L"date(DateTime)", L"datetime(DateTime)", L"FolderPath", L"FileName",
    L"UpdateFrom",     L"Operation",          L"Result",     L"RestoreFile",
};

CString WithoutLineFeeds(const CString& text) {
    CString out = text;
    out.Replace(L"\n", L" ");
    return out;
}

} // namespace

CDBLog::CDBLog() : m_bOpened(false), m_pTable(nullptr) {}

CDBLog::~CDBLog() {
    CloseDatabase();
    Lock lock(m_hMutex);
    m_Rows.clear();
}

void CDBLog::CloseDatabase() {
    if (m_pTable) {
        CTelvaDBTable* table = m_pTable;
        m_DB.ReleaseTable(&table);
        m_pTable = nullptr;
    }
    m_DB.DBDisconnect();
    m_bOpened = false;
}

bool CDBLog::OpenDatabase() {
    if (m_bOpened)
        return true;
    BOOL present = FALSE;
    if (NorbIsPathPresent(nullptr, 2, m_strFilePath, FALSE, FALSE, L"", nullptr, &present) == 0 &&
        m_DB.DBConnect(m_strFilePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1, nullptr)) {
        CTelvaDBTable* table = nullptr;
        if (m_DB.CreateTable(2, &table)) {
            m_pTable = static_cast<CTelvaFileUpdateLogTable*>(table);
            if (m_pTable->Initialize()) {
                m_bOpened = true;
                return true;
            }
        }
    }
    CloseDatabase();
    return false;
}

void CDBLog::InitDBLog(const CString& path, int maxRows) {
    m_strFilePath = path;
    m_nMaxItemCount = maxRows;
    m_bFirstRun = false;
    FillAppInfo();

    BOOL present = FALSE;
    const int asked = NorbIsPathPresent(nullptr, 2, path, FALSE, FALSE, L"", nullptr, &present);
    if (asked != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CDBLog::InitDBLog NorbIsPathPresent(%s) failed(%d)", path, asked);
        return;
    }
    if (present) {
        // A file another program holds, or one that cannot be read, is left as it is.
        HANDLE file = nullptr;
        const int opened =
            NorbOpenFile(path, 2, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         OPEN_EXISTING, 0, nullptr, FALSE, TRUE, L"", nullptr, &file);
        if (opened != 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CDBLog::InitDBLog NorbOpenFile(%s) failed(%d)", path, opened);
            return;
        }
        NorbCloseFile(&file);
    }
    if (!OpenDatabase()) {
        for (int tries = 1;; ++tries) {
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            const LONGLONG stamp =
                static_cast<LONGLONG>((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
            CString broken;
            broken.Format(L"%s.broken(%lld)", path, stamp);
            const int renamed = NorbRenamePath(path, broken, nullptr, 0, FALSE, L"", nullptr, 0);
            if (renamed != 0) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CDBLog::OnLoadData Rename(%s)to(%s) failed(%d)", path, broken,
                          renamed);
                if (renamed == ERROR_FILE_EXISTS && tries < kRenameTries)
                    continue;
                NorbDeleteFileByPath(nullptr, path, FALSE, L"", nullptr);
                if (renamed != ERROR_FILE_NOT_FOUND && renamed != ERROR_PATH_NOT_FOUND)
                    break;
            }
            OpenDatabase();
            break;
        }
    }
    if (!m_bOpened)
        TELVA_LOG(TELVA_LOG_ERROR, L"CDBLog::InitDBLog failed");
}

FileUpdateLogRecord CDBLog::MakeRow(int connectionId, int sessionId, int result, const CString& srcDir,
                                    const CString& shareFolder, const CString& folderPath,
                                    const CString& fileName, const CString& oldFilePath, int operation,
                                    int updateFrom, const CString& dateTime) {
    LogItem item;
    item.strSrcDir = WithoutLineFeeds(srcDir);
    item.strShareFolder = WithoutLineFeeds(shareFolder);
    item.strFolderPath = WithoutLineFeeds(folderPath);
    item.strFileName = WithoutLineFeeds(fileName);
    item.nOperation = operation;
    item.nUpdateFrom = updateFrom;
    item.nConnectionID = connectionId;
    item.nSessionID = sessionId;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // A text that cannot be read as a time is taken as no time given.
    if (dateTime.IsEmpty() ||
        swscanf(dateTime, L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        year = now.wYear;
        month = now.wMonth;
        day = now.wDay;
        hour = now.wHour;
        minute = now.wMinute;
        second = now.wSecond;
    }
    item.strDate.Format(L"%04d-%02d-%02d", year, month, day);
    item.strTime.Format(L"%02d:%02d:%02d", hour, minute, second);

    FileUpdateLogRecord row;
    row.Connection_ID = item.nConnectionID;
    row.Session_ID = item.nSessionID;
    row.Result = result;
    row.DateTime = item.strDate + L" " + item.strTime;
    row.FolderPath = item.strFolderPath;
    row.FileName = item.strFileName;
    row.SrcDir = item.strSrcDir;
    row.ShareFolder = item.strShareFolder;
    row.OldFilePath = oldFilePath;
    row.Operation = item.nOperation;
    row.UpdateFrom = item.nUpdateFrom;
    return row;
}

BOOL CDBLog::WriteLog(int connectionId, int sessionId, int result, const CString& srcDir,
                      const CString& shareFolder, const CString& folderPath, const CString& fileName,
                      const CString& oldFilePath, int operation, int updateFrom, const CString& dateTime) {
    if (!m_bOpened || !m_pTable)
        return FALSE;
    FileUpdateLogRecord row = MakeRow(connectionId, sessionId, result, srcDir, shareFolder, folderPath,
                                      fileName, oldFilePath, operation, updateFrom, dateTime);
    if (m_pTable->InsertDataAtTail(&row, -1) <= 0) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CDBLog::WriteLog InsertDataAtTail failed(SrcDir=%s)(ShareFolder=%s)(Path=%s)(FileName=%s)",
            row.SrcDir, row.ShareFolder, row.FolderPath, row.FileName);
        return FALSE;
    }
    if (m_nMaxItemCount != 0) {
        int count = 0;
        while (m_pTable->GetKeptRecordNumber(&count) && count > m_nMaxItemCount) {
            if (!m_pTable->DeleteRecordAtHead(1))
                break;
        }
    }
    return TRUE;
}

BOOL CDBLog::WriteLog(const std::vector<FileUpdateRecord>& records) {
    if (!m_bOpened || !m_pTable)
        return FALSE;
    std::vector<FileUpdateLogRecord> rows;
    rows.reserve(records.size());
    for (const FileUpdateRecord& r : records) {
        FileUpdateLogRecord row =
            MakeRow(r.nConnectionID, r.nSessionID, r.nResult, r.strSrcDir, r.strShareFolder, r.strFolderPath,
                    r.strFileName, r.strOldFilePath, r.nOperation, r.nUpdateFrom, r.strDateTime);
        row.MaxFileListCount = r.nMaxFileListCount;
        row.DestSpecialCharFileName = r.strDestSpecialCharFileName;
        row.DestSpecialCharFilePath = r.strDestSpecialCharFilePath;
        rows.push_back(std::move(row));
    }
    if (m_pTable->InsertMultiDataAtTail(&rows) == -1) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CDBLog::WriteLog InsertMultiDataAtTail failed(num=%d)",
                  static_cast<int>(rows.size()));
        return FALSE;
    }
    if (m_nMaxItemCount != 0) {
        int count = 0;
        int unchangedPasses = 0;
        while (m_pTable->GetKeptRecordNumber(&count) && count > m_nMaxItemCount && unchangedPasses < 6) {
            if (!m_pTable->DeleteRecordAtHead(count - m_nMaxItemCount))
                break;
            int after = 0;
            if (!m_pTable->GetKeptRecordNumber(&after))
                break;
            unchangedPasses += after == count ? 1 : 0;
        }
    }
    return TRUE;
}

int CDBLog::GetData(int first, int last, int connectionId, const CString& searchText, int operationFilter,
                    BOOL failedOnly, std::vector<FileUpdateLogRecord>& rows) {
    Lock lock(m_hMutex);
    rows.clear();
    if (!m_pListCtrl || m_bVirtualMode || !m_pTable || first < 1 || first > last)
        return 0;
    CString search = searchText;
    search.MakeLower();
    const int column = m_nSortColumn < 0 ? 1 : m_nSortColumn;
    const BOOL ascending = m_bSortDescending[column] ? FALSE : TRUE;
    UINT total = 0;
    if (!m_pTable->GetDataInfo(rows, first, last, connectionId, search, operationFilter,
                               kOrderColumns[column], ascending, failedOnly, total)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CDBLog::GetData GetDataInfo failed");
        return 0;
    }
    return static_cast<int>(total);
}

bool CDBLog::GetAllRows(std::vector<FileUpdateLogRecord>& rows) {
    rows.clear();
    if (!m_bOpened || !m_pTable)
        return false;
    UINT total = 0;
    return m_pTable->GetDataInfo(rows, 1, INT_MAX, 0, CString(), 0, CString(), TRUE, FALSE, total);
}

int CDBLog::UpdateIDbyFolderPairInfo(const std::vector<FolderPairInfo>* pairs) {
    if (!pairs || !m_pTable)
        return 0;
    return m_pTable->UpdateIDbyFolderPairInfo(pairs);
}

void CDBLog::ClearStoredRows() {
    if (m_pTable)
        m_pTable->DeleteAllRecord();
    Lock lock(m_hMutex);
    m_Rows.clear();
}
