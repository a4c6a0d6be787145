#include "TelvaDB.h"

#include "TelvaUtils.h"
#include "TelvaConflictFileTable.h"
#include "TelvaContactEmailTable.h"
#include "TelvaConvertFileTable.h"
#include "TelvaDBLogEventInfoTable.h"
#include "TelvaDBTableBase.h"
#include "TelvaErrorFileTable.h"
#include "TelvaFileUpdateLogTable.h"
#include "TelvaNasCaseTwinTable.h"
#include "TelvaPostProcessFileTable.h"
#include "TelvaScanFileLogTable.h"
#include "TelvaSelectiveSyncTable.h"
#include "TelvaSpecialCharFileTable.h"
#include "TelvaSyncFileLogTable.h"

#include "Clock.h"
#include "PathMap.h"
#include "TelvaDebugLog.h"

#include <algorithm>
#include <new>

namespace {

// The UTF-8 form of a path must fit the open call's buffer with its terminator.
constexpr size_t kPathBufferBytes = 2048;

// At most this many retries of a close that fails, 100 ms apart.
constexpr int kCloseRetries = 5;

CTelvaDBTable* ConstructTable(int typeCode, sqlite3* handle) {
    switch (typeCode) {
    case 1:
        return new (std::nothrow) CTelvaDBLogEventInfoTable(handle, "LogEventInfo", L"LogEventInfo");
    case 2:
        return new (std::nothrow) CTelvaFileUpdateLogTable(handle, "LogFileInfo", L"LogFileInfo");
    case 3: {
        auto* table = new (std::nothrow) CTelvaSyncFileLogTable(handle, "SyncFileInfo", L"SyncFileInfo");
        if (table)
            table->LoadImageExtensions();
        return table;
    }
    case 4:
        return new (std::nothrow) CTelvaScanFileLogTable(handle, "ScanFileInfo", L"ScanFileInfo");
    case 5:
        return new (std::nothrow) CTelvaContactEmailTable(handle, "ContactEmail", L"ContactEmail");
    case 6:
        return new (std::nothrow) CTelvaConflictFileTable(handle, "ConflictFileInfo", L"ConflictFileInfo");
    case 7:
        return new (std::nothrow)
            CTelvaSelectiveSyncTable(handle, "SelectiveSyncFolderInfo", L"SelectiveSyncFolderInfo");
    case 8:
        return new (std::nothrow) CTelvaErrorFileTable(handle, "ErrorFileInfo", L"ErrorFileInfo");
    case 9:
        return new (std::nothrow) CTelvaConvertFileTable(handle, "ConvertFileInfo", L"ConvertFileInfo");
    case 10:
        return new (std::nothrow) CTelvaSpecialCharFileTable(handle, "SpecialCharInfo", L"SpecialCharInfo");
    case 11:
        return new (std::nothrow)
            CTelvaPostProcessFileTable(handle, "PostProcessFileInfo", L"PostProcessFileInfo");
    case 12:
        return new (std::nothrow) CTelvaNasCaseTwinTable(handle, "NasCaseTwinInfo", L"NasCaseTwinInfo");
    default:
        return nullptr;
    }
}

} // namespace

CTelvaDB::CTelvaDB() : m_pDBHandle(nullptr), m_nKindCode(0) {}

int CTelvaDB::DBConnect(LPCWSTR path, int openFlags, int kindCode, LPCSTR vfsName) {
    if (!path || !*path)
        return 0;
    if (m_pDBHandle && !DBDisconnect())
        return 0;
    char utf8Path[kPathBufferBytes] = {};
    if (!TelvaUtils::WideToUtf8(path, utf8Path)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDB::DBConnect path too long(%s)", path);
        return 0;
    }
    // One connection serves several threads at once.
    if (!sqlite3_threadsafe()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDB::DBConnect sqlite3_threadsafe failed(%s)", path);
        return 0;
    }
    // SQLite's file layer takes POSIX names here: the Windows path is resolved as the
    // Windows file system would resolve it (drives, shares, case). A path it cannot reach
    // fails as the open of an unreachable file does.
    win32::ResolvedPath resolved;
    if (win32::ResolveWindowsPath(path, resolved) != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDB::DBConnect sqlite3_open_v2 failed(%d)(%s)", SQLITE_CANTOPEN,
                  path);
        return 0;
    }
    sqlite3* handle = nullptr;
    const int flags = (openFlags & ~SQLITE_OPEN_NOMUTEX) | SQLITE_OPEN_FULLMUTEX;
    const int result = sqlite3_open_v2(resolved.posix.c_str(), &handle, flags, vfsName);
    // Stored also on failure, so that the next connect or disconnect closes it.
    m_pDBHandle = handle;
    if (result != SQLITE_OK || !handle) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDB::DBConnect sqlite3_open_v2 failed(%d)(%s)", result, path);
        PrintDBError(handle);
        return 0;
    }
    // The queues commit a transaction for every row they take or give. The rollback
    // journal made and deleted for each of them cost a file creation and a removal per
    // row, the larger part of a queued row's cost; a journal that stays and is emptied at
    // the commit protects a transaction the same way. The result is ignored: a database
    // that keeps its old journal mode works as before.
    sqlite3_exec(handle, "PRAGMA journal_mode = TRUNCATE", nullptr, nullptr, nullptr);
    m_nKindCode = kindCode;
    return 1;
}

int CTelvaDB::DBDisconnect() {
    if (!m_pDBHandle)
        return 1;
    for (CTelvaDBTable* table : m_Tables) {
        if (table) {
            table->Uninitialize();
            delete table;
        }
    }
    m_Tables.clear();
    int result = sqlite3_close(m_pDBHandle);
    for (int retries = 0; result != SQLITE_OK; ++retries) {
        if (retries == kCloseRetries)
            return 0;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDB::DBDisconnect failed(%d)", result);
        PrintDBError(m_pDBHandle);
        Sleep(100);
        result = sqlite3_close(m_pDBHandle);
    }
    m_pDBHandle = nullptr;
    return 1;
}

int CTelvaDB::CreateTable(int typeCode, CTelvaDBTable** tableRef) {
    if (!m_pDBHandle || !tableRef)
        return 0;
    if (*tableRef)
        ReleaseTable(tableRef);
    *tableRef = nullptr;
    CTelvaDBTable* table = ConstructTable(typeCode, m_pDBHandle);
    if (!table)
        return 0;
    *tableRef = table;
    m_Tables.push_back(table);
    return 1;
}

int CTelvaDB::ReleaseTable(CTelvaDBTable** tableRef) {
    if (!tableRef || m_Tables.empty())
        return 0;
    const auto it = std::find(m_Tables.begin(), m_Tables.end(), *tableRef);
    if (it == m_Tables.end())
        return 0;
    CTelvaDBTable* table = *it;
    if (table)
        table->Uninitialize();
    m_Tables.erase(it);
    delete table;
    *tableRef = nullptr;
    return 1;
}
