// The history of file changes: the records made from a session's report, the bytes a
// free-up pass counts, and the writer thread with its fall-back to single rows.
#include "ConfigFixture.h"

#include "DBLog.h"
#include "FileBytes.h"

#include "Win32.h"

#include <sqlite3.h>

#include <thread>

namespace configtest {
namespace {

class FileUpdates : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        m_root = ScratchFolder("sync");
        auto* connection = new telvatest::FakeConnection;
        connection->m_unConnectionID = 3;
        FolderPairInfo pair;
        pair.unSessionID = 7;
        pair.unConnectionID = 3;
        pair.nEnable = 1;
        pair.strShareFolderPath = L"/Public";
        connection->AddSession(pair);
        m_dlg->m_ConnectionArray.Add(3, connection);
        m_session = static_cast<telvatest::FakeSession*>(connection->GetSessionByID(7));
        m_session->SetPair(Root(), L"/Public/Sync");
        m_session->m_strLocalSyncPath = (Root() + L"\\").c_str();
        m_session->m_unMaxFileListCount = 40;
        m_history.InitDBLog(m_app->m_dataFolder + L"FileUpdateLog.db", 0);
        m_dlg->m_pFileUpdateLog = &m_history;
    }
    void TearDown() override {
        m_dlg->StopUpdateFileDBThread();
        m_dlg->m_pFileUpdateLog = nullptr;
        ConfigTest::TearDown();
    }
    std::wstring Root() const { return win32::PosixToWindowsPath(m_root); }
    std::vector<FileUpdateLogRecord> Rows() {
        std::vector<FileUpdateLogRecord> rows;
        m_history.GetAllRows(rows);
        return rows;
    }

    std::string m_root;
    telvatest::FakeSession* m_session = nullptr;
    CDBLog m_history;
};

TEST_F(FileUpdates, TheRecordSplitsThePathBelowThePairsFolder) {
    const struct {
        std::wstring path;
        const wchar_t* folder; // null: nothing recorded
        const wchar_t* name;
    } cases[] = {
        {Root() + L"\\a.txt", L"\\", L"a.txt"},
        {Root() + L"\\docs\\b.txt", L"\\docs", L"b.txt"},
        {Root() + L"\\docs\\", L"\\", L"docs"},
        {L"D:\\Other\\c.txt", nullptr, nullptr},
        {L"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const size_t before = Rows().size();
        m_dlg->AddFileUpdateRecord(m_session, c.path.c_str(), nullptr, 2, 1, 0, nullptr);
        const auto rows = Rows();
        if (!c.folder) {
            EXPECT_EQ(rows.size(), before) << c.path;
            continue;
        }
        ASSERT_EQ(rows.size(), before + 1) << c.path;
        EXPECT_EQ(rows.back().FolderPath, c.folder) << c.path;
        EXPECT_EQ(rows.back().FileName, c.name) << c.path;
        EXPECT_EQ(rows.back().Connection_ID, 3);
        EXPECT_EQ(rows.back().Session_ID, 7);
        EXPECT_EQ(rows.back().SrcDir, CString((Root() + L"\\").c_str()));
        EXPECT_EQ(rows.back().ShareFolder, L"/Public");
    }
}

TEST_F(FileUpdates, AFreeUpPassCountsTheSizesOfTheFreedFiles) {
    telvatest::WriteFileBytes(m_root + "/big.bin", std::string(4096, 'b'));
    const CString big = (Root() + L"\\big.bin").c_str();
    m_dlg->AddFileUpdateRecord(m_session, big, nullptr, 12, 1, 0, nullptr);
    EXPECT_EQ(m_dlg->m_un64FreedBytes.load(), 0u) << "outside a pass nothing is counted";
    m_dlg->m_bDuringFreeUpSpace = TRUE;
    m_dlg->m_pFileUpdateLog = nullptr; // no writer and no history: the bytes still count
    m_dlg->AddFileUpdateRecord(m_session, big, nullptr, 12, 1, 0, nullptr);
    m_dlg->AddFileUpdateRecord(m_session, (Root() + L"\\gone.bin").c_str(), nullptr, 12, 1, 0, nullptr);
    m_dlg->AddFileUpdateRecord(m_session, big, nullptr, 13, 1, 0, nullptr);
    EXPECT_EQ(m_dlg->m_un64FreedBytes.load(), 4096u);
}

TEST_F(FileUpdates, TheWriterStoresTheQueueAndFallsBackToSingleRows) {
    ASSERT_EQ(m_dlg->StartUpdateFileDBThread(), 0u);
    EXPECT_EQ(m_dlg->StartUpdateFileDBThread(), 6u) << "one writer";
    // A name the table refuses fails the batch; its neighbours still go in one by one.
    ASSERT_EQ(sqlite3_exec(m_history.m_DB.m_pDBHandle,
                           "CREATE TRIGGER refuse BEFORE INSERT ON LogFileInfo WHEN NEW.FileName = 'bad.txt' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Held, the queue's lock keeps the writer from taking the records one at a time.
    {
        std::lock_guard guard(m_dlg->m_FileUpdateQueueLock);
        for (const wchar_t* name : {L"one.txt", L"bad.txt", L"two.txt"})
            m_dlg->AddFileUpdateRecord(m_session, (Root() + L"\\" + name).c_str(), nullptr, 2, 1, 0, nullptr);
    }
    m_dlg->StopUpdateFileDBThread(); // what was queued is written before the writer ends
    std::vector<CString> names;
    for (const FileUpdateLogRecord& row : Rows())
        names.push_back(row.FileName);
    EXPECT_EQ(names, (std::vector<CString>{L"one.txt", L"two.txt"}));
    EXPECT_EQ(Logged(L"CTelvaDlg::UpdateFileUpdateDBThread Write multiple log Failed"), 1);
    EXPECT_EQ(Logged(L"CTelvaDlg::UpdateFileUpdateDBThread WriteLog Failed(SrcDir="), 1);
}

TEST_F(FileUpdates, EveryRecordOfJobsThatEndDuringTheExitIsWritten) {
    ASSERT_EQ(m_dlg->StartUpdateFileDBThread(), 0u);
    // The exit lets go of the controller's own locks; the jobs still running report on.
    m_dlg->m_bExiting = TRUE;
    constexpr int kJobs = 8, kEach = 100;
    std::vector<std::thread> jobs;
    for (int job = 0; job < kJobs; ++job)
        jobs.emplace_back([&, job] {
            for (int i = 0; i < kEach; ++i) {
                CString path;
                path.Format(L"%s\\job%d-%d.txt", Root().c_str(), job, i);
                m_dlg->AddFileUpdateRecord(m_session, path, nullptr, 2, 1, 0, nullptr);
            }
        });
    for (std::thread& job : jobs)
        job.join();
    m_dlg->StopUpdateFileDBThread();
    EXPECT_EQ(Rows().size(), static_cast<size_t>(kJobs * kEach)) << "each report written once";
    // Once the writer is gone a report is written by its reporter.
    m_dlg->AddFileUpdateRecord(m_session, (Root() + L"\\late.txt").c_str(), nullptr, 2, 1, 0, nullptr);
    EXPECT_EQ(Rows().size(), static_cast<size_t>(kJobs * kEach + 1));
}

} // namespace
} // namespace configtest
