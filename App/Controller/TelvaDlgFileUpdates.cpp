// The history of file changes: AddFileUpdateRecord turns a session's report into a record
// of the history table and queues it for the writer thread, which stores the queue in one
// statement and falls back to single rows when that fails.
#include "TelvaDlg.h"

#include "DBLog.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaSpecialCharFileTable.h"
#include "TelvaUtils.h"
#include "WorkerThread.h"

#include "Win32.h"

namespace {

// The free-up operation: its files' sizes count as freed space during a pass.
constexpr int kFreedUpOperation = 12;
constexpr DWORD kWriterStopWaitMs = 5000;

bool StartsWithNoCase(const CString& text, const CString& prefix) {
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

CString WithoutOneTrailing(CString path, WCHAR sep) {
    if (!path.IsEmpty() && path[path.GetLength() - 1] == sep)
        path = path.Left(path.GetLength() - 1);
    return path;
}

CString LocalTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString text;
    text.Format(L"%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
    return text;
}

BOOL WriteOne(CDBLog& log, const FileUpdateRecord& r) {
    return log.WriteLog(r.nConnectionID, r.nSessionID, r.nResult, r.strSrcDir, r.strShareFolder,
                        r.strFolderPath, r.strFileName, r.strOldFilePath, r.nOperation, r.nUpdateFrom,
                        CString());
}

// Writes the records in one statement, else one by one.
void WriteRecords(CDBLog& history, const std::vector<FileUpdateRecord>& records) {
    if (records.empty() || history.WriteLog(records))
        return;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpdateFileUpdateDBThread Write multiple log Failed");
    for (const FileUpdateRecord& r : records)
        if (!WriteOne(history, r))
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaDlg::UpdateFileUpdateDBThread WriteLog "
                      L"Failed(SrcDir=%s)(SharePath=%s)(Path=%s)(File=%s)(OP=%d)(From=%d)",
                      r.strSrcDir, r.strShareFolder, r.strFolderPath, r.strFileName, r.nOperation,
                      r.nUpdateFrom);
}

} // namespace

void CTelvaDlg::AddFileUpdateRecord(ISessionService* session, const CString& path, LPCWSTR oldPath,
                                    int operation, int updateFrom, int result, LPCWSTR nasPath) {
    if (!session)
        return;
    const CString srcDir = session->GetLocalSyncPath();
    const CString shareFolder = session->GetShareFolderPath();
    const SyncPathInfo* nasRecord = session->GetDestPathInfo();
    const WCHAR nasSep = nasRecord && nasRecord->wPathSymbol ? nasRecord->wPathSymbol : L'/';
    CString nasFolder =
        nasRecord && nasRecord->szPath[0] ? CString(nasRecord->szPath) : session->GetNasRootPath();
    if (!nasFolder.IsEmpty() && nasFolder[nasFolder.GetLength() - 1] != nasSep)
        nasFolder += nasSep;

    if (operation == kFreedUpOperation && m_bDuringFreeUpSpace) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path, GetFileExInfoStandard, &data))
            m_un64FreedBytes += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }

    CString nasSide;
    if (StartsWithNoCase(path, nasFolder))
        nasSide = path;
    else if (nasPath && StartsWithNoCase(CString(nasPath), nasFolder))
        nasSide = nasPath;

    FileUpdateRecord record;
    IConnectionService* connection = session->GetConnection();
    if (connection && connection->IsSpecialCharFileEnabled()) {
        if (nasSide.IsEmpty()) {
            if (StartsWithNoCase(path, srcDir) &&
                TelvaUtils::IsSpecialCharFile(FALSE, L'\\', path, CString(), FALSE, nullptr)) {
                const CString relative = L"\\" + path.Mid(srcDir.GetLength());
                SpecialCharFileRecord mapped;
                if (session->TranslateSpecialCharPath(relative, L'\\', &mapped)) {
                    record.strDestSpecialCharFileName = mapped.DestFileName;
                    record.strDestSpecialCharFilePath = mapped.DestFullPath;
                }
            }
        } else if (TelvaUtils::IsSpecialCharFile(FALSE, nasSep, nasSide, CString(), FALSE, nullptr)) {
            record.strDestSpecialCharFilePath = nasSide.Mid(nasFolder.GetLength() - 1);
            if (TelvaUtils::IsSpecialCharFile(FALSE, L'\\', nasSide, CString(), FALSE, nullptr))
                record.strDestSpecialCharFileName = TelvaUtils::GetLeafName(nasSide, nasSep);
        }
    }

    const CString local = WithoutOneTrailing(path, L'\\');
    CString old;
    if (oldPath && oldPath[0]) {
        old = oldPath;
        if (StartsWithNoCase(old, nasFolder)) {
            CString converted;
            session->TranslateBackDir(converted, old, nasFolder.GetLength() - 1,
                                      WithoutOneTrailing(srcDir, L'\\'), nullptr, 0);
            old = converted;
        }
        old = WithoutOneTrailing(old, L'\\');
    }

    if (srcDir.IsEmpty() || !StartsWithNoCase(local, srcDir) || local.Find(L'\\') < 0)
        return;
    // The source folder ends with its separator: the relative path keeps it in front.
    const CString relative = local.Mid(srcDir.GetLength() - 1);
    const int cut = relative.ReverseFind(L'\\');
    const CString folder = cut <= 0 ? CString(L"\\") : relative.Left(cut);
    const CString name = relative.Mid(cut + 1);
    if (folder.IsEmpty() || name.IsEmpty())
        return;

    record.nConnectionID = connection ? static_cast<int32_t>(connection->GetConnectionID()) : 0;
    record.nSessionID = static_cast<int32_t>(session->GetSessionID());
    record.strSrcDir = srcDir;
    record.strShareFolder = shareFolder;
    record.strFolderPath = folder;
    record.strFileName = name;
    record.strOldFilePath = old;
    record.strDateTime = LocalTimeText();
    record.nResult = result;
    record.nOperation = operation;
    record.nUpdateFrom = updateFrom;
    record.nMaxFileListCount = static_cast<int32_t>(session->GetMaxFileListCount());

    std::lock_guard guard(m_FileUpdateQueueLock);
    if (m_bFileUpdateWriterTakes) {
        m_FileUpdateQueue.push_back(std::move(record));
        if (m_hUpdateFileDBEvent)
            SetEvent(m_hUpdateFileDBEvent);
    } else if (m_pFileUpdateLog) {
        WriteOne(*m_pFileUpdateLog, record);
    }
}

DWORD CTelvaDlg::StartUpdateFileDBThread() {
    // Taking reports before the thread runs: they wait for its first pass.
    std::lock_guard guard(m_FileUpdateQueueLock);
    const DWORD result =
        telvaworker::Start(m_hUpdateFileDBThread, m_hUpdateFileDBEvent, m_bStopUpdateFileDB, 0,
                           &CTelvaDlg::UpdateFileUpdateDBThread, this,
                           L"CTelvaDlg::StartUpdateFileDBThread Create update file DB event failed(%d)!",
                           L"CTelvaDlg::StartUpdateFileDBThread Create update file DB thread failed(%d)");
    if (result == 0)
        m_bFileUpdateWriterTakes = true;
    return result;
}

void CTelvaDlg::StopUpdateFileDBThread() {
    telvaworker::Stop(m_hUpdateFileDBThread, m_hUpdateFileDBEvent, m_bStopUpdateFileDB, kWriterStopWaitMs);
    // A writer ended by force never took its last pass: later reports are written by their
    // reporters all the same.
    std::lock_guard guard(m_FileUpdateQueueLock);
    m_bFileUpdateWriterTakes = false;
}

void CTelvaDlg::CloseFileUpdateLog() {
    {
        std::lock_guard guard(m_FileUpdateQueueLock);
        m_pFileUpdateLog = nullptr;
    }
    m_pOwnFileUpdateLog.reset();
}

unsigned __stdcall CTelvaDlg::UpdateFileUpdateDBThread(void* parameter) {
    auto* dlg = static_cast<CTelvaDlg*>(parameter);
    for (;;) {
        // Read before the queue is taken: a stop asked before this pass makes it the last.
        const bool last = dlg->m_bStopUpdateFileDB != 0 || !dlg->m_hUpdateFileDBEvent;
        std::unique_lock guard(dlg->m_FileUpdateQueueLock);
        std::vector<FileUpdateRecord> batch;
        batch.swap(dlg->m_FileUpdateQueue);
        CDBLog* history = dlg->m_pFileUpdateLog;
        if (last) {
            // Every report until now is written here, under the lock, so that the reports
            // that come later, which their reporters write, never share the history with it.
            dlg->m_bFileUpdateWriterTakes = false;
            if (history)
                WriteRecords(*history, batch);
            return 0;
        }
        // Written without the lock: the reporters do not wait for the history. It stays open
        // until the writer has ended.
        guard.unlock();
        if (!batch.empty()) {
            if (history)
                WriteRecords(*history, batch);
            continue;
        }
        WaitForSingleObject(dlg->m_hUpdateFileDBEvent, INFINITE);
    }
}
