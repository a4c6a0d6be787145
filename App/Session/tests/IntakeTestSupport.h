// The set-up of the intake tests: an opened session whose NAS folder is a second local
// tree, a real "UploadFileLog.db" behind a table that records the sizes of its batch
// inserts, the upload-action event, and the steps the change monitor takes with a change:
// the resolve callback for each change (a refused one becomes a placeholder), then the
// start callback with the batch and the flush call of a quiet parser.
#pragma once

#include "SessionTestSupport.h"

#include <sqlite3.h>

namespace sessiontest {

// A progress procedure that hands nothing back: the counters a start raised stay raised. A
// job's end still takes it out of its manager, so that a stop does not wait for it.
inline int KeepCounters(int32_t, void* pContext, UINT nCode, DWORD, int32_t, int32_t, int32_t, LPCWSTR,
                        LPWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, NorbProgressInfo*, int32_t*, int32_t,
                        NorbResumeInfo*, NorbResumeInfo*, int32_t, LONG*, int32_t, int32_t, int32_t, int32_t,
                        int32_t*, DWORD*, NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*, int32_t*,
                        int32_t, LPWSTR) {
    auto* job = static_cast<CBackJob*>(pContext);
    if (nCode == NORB_JOB_END && job && job->m_pOwner)
        static_cast<CTelvaSession*>(job->m_pOwner)->m_BackManager.RemoveJob(job);
    return NORB_PROGRESS_CONTINUE;
}

class RecordingTable : public CTelvaSyncFileLogTable {
public:
    using CTelvaSyncFileLogTable::CTelvaSyncFileLogTable;
    LONGLONG InsertMultiDataAtTail(LPVOID rows) override {
        batchSizes.push_back(static_cast<std::vector<CFileAction*>*>(rows)->size());
        // The table's answer when an action of the batch cannot be written: nothing stored.
        if (refuseBatches)
            return 0;
        return CTelvaSyncFileLogTable::InsertMultiDataAtTail(rows);
    }
    std::vector<size_t> batchSizes;
    bool refuseBatches = false;
};

// One stored row, paths relative to the scratch folder where they lie below it.
struct Row {
    DWORD action;
    std::wstring name;
    std::wstring oldName;
    LONGLONG size;
    std::wstring oldDest;
    std::wstring oldView;
    bool operator==(const Row& o) const {
        return action == o.action && name == o.name && oldName == o.oldName && size == o.size &&
               oldDest == o.oldDest && oldView == o.oldView;
    }
};

inline std::string Show(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& r : rows)
        out += std::to_string(r.action) + " " + win32::WideToUtf8(r.name) + " <" +
               win32::WideToUtf8(r.oldName) + "> " + std::to_string(r.size) + " [" +
               win32::WideToUtf8(r.oldDest) + "][" + win32::WideToUtf8(r.oldView) + "]; ";
    return out;
}

class IntakeTest : public SessionTest {
protected:
    void TearDown() override {
        if (m_session) {
            m_session->m_pUploadActionTable = nullptr;
            m_session->m_hUploadEvent = nullptr;
        }
        m_session.reset();
        m_db.DBDisconnect(); // frees the table
        m_table = nullptr;
        if (m_event)
            CloseHandle(m_event);
        SessionTest::TearDown();
    }

    // The session with its NAS tree, without a destination cache, and (unless asked) its
    // upload table open.
    CTelvaSession& OpenIntake(bool withTable = true) {
        m_window.m_bUseDestCache = FALSE;
        CTelvaSession& s = Open();
        GiveLocalNas(s);
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        s.m_hUploadEvent = m_event;
        if (withTable) {
            EXPECT_EQ(m_db.DBConnect(W("info\\UploadFileLog.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                     1, nullptr),
                      1);
            m_table = new RecordingTable(m_db.m_pDBHandle, "SyncFileInfo", L"SyncFileInfo");
            m_db.m_Tables.push_back(m_table);
            EXPECT_TRUE(m_table->Initialize());
            s.m_pUploadActionTable = m_table;
        }
        return s;
    }

    // A local path below the pair's folder ("d\\f.txt").
    CString L(const std::string& rel) const {
        CString path = W("local\\" + rel);
        path.Replace(L'/', L'\\');
        return path;
    }
    void Touch(const std::string& rel, const std::string& bytes = "") {
        telvatest::WriteFileBytes(P("local/" + rel), bytes);
    }
    void Dir(const std::string& rel) { ::mkdir(P("local/" + rel).c_str(), 0755); }

    // The change as the monitor offers it; null when the session refused it.
    CFileAction* Resolve(DWORD code, const CString& path) {
        auto* action = new CFileAction;
        action->Reset();
        action->Action = code;
        action->FileName = path;
        if (code == FILE_ACTION_PLACEHOLDER || !OnMonitorResolveAction(m_session.get(), action)) {
            // The monitor keeps a refused change as a placeholder with no name.
            action->Action = FILE_ACTION_PLACEHOLDER;
            action->FileName.Empty();
        }
        return action;
    }
    // Whether the session keeps the change (the record is freed either way).
    bool Kept(DWORD code, const CString& path) {
        CFileAction* action = Resolve(code, path);
        const bool kept = action->Action != FILE_ACTION_PLACEHOLDER;
        CFileActionQueue::DeleteAction(action);
        return kept;
    }
    // The changes through resolve and one start call, then the quiet parser's flush.
    void Deliver(const std::vector<std::pair<DWORD, CString>>& changes) {
        std::vector<CFileAction*> batch;
        for (const auto& change : changes)
            batch.push_back(Resolve(change.first, change.second));
        CTelvaSession::MonitorStartAction(m_session.get(), batch, FALSE);
        std::vector<CFileAction*> none;
        CTelvaSession::MonitorStartAction(m_session.get(), none, TRUE);
    }

    std::wstring Relative(const CString& path) const {
        const std::wstring text = path.GetString();
        const std::wstring base = std::wstring(W().GetString()) + L"\\";
        return text.compare(0, base.size(), base) == 0 ? text.substr(base.size()) : text;
    }
    // The upload table's rows, in order.
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db.m_pDBHandle,
                               "SELECT Action, FileName, OldFileName, FileSize, AryOldDest, AryOldView FROM "
                               "SyncFileInfo ORDER BY SyncFile_ID",
                               -1, &stmt, nullptr) != SQLITE_OK)
            return rows;
        auto text = [&](int column) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return bytes ? Relative(CString(win32::Utf8ToWide(bytes).c_str())) : std::wstring();
        };
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows.push_back({static_cast<DWORD>(sqlite3_column_int(stmt, 0)), text(1), text(2),
                            sqlite3_column_int64(stmt, 3), text(4), text(5)});
        sqlite3_finalize(stmt);
        return rows;
    }
    // The mark of a local path in the synchronizing tree exists.
    bool MarkedSynchronizing(const std::string& rel, bool folder = false) const {
        struct stat st;
        return ::lstat(P("info/.view/.telva/.synchronizing/" + rel + (folder ? "" : ".file")).c_str(), &st) ==
               0;
    }
    bool EventSet() const { return WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0; }

    CTelvaDB m_db;
    RecordingTable* m_table = nullptr; // the database's
    HANDLE m_event = nullptr;
};

} // namespace sessiontest
