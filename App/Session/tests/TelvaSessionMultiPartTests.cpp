// Batches of small files on the scripted engine: the queued uploads and removals of a
// file's folder go with it in one job, each file of the batch settled once by its own
// outcome, a failed one followed up so that its change is not lost; and the NAS told once
// per run that a sync run started.
#include "ActionTestSupport.h"

#include "BackJob.h"
#include "ScriptedShareManager.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

using sessiontest::ActionTest;
using sessiontest::TestAction;

class MultiPart : public ActionTest {
protected:
    CTelvaSession& Batching() {
        CTelvaSession& s = OpenLive(true);
        m_connection.m_bCapability3 = TRUE;
        m_connection.m_bCapability4 = TRUE;
        m_connection.m_ullMaxMultiPartFileSize = 1 << 20;
        return s;
    }
    // A queued row of the upload table, as the change monitor leaves one.
    void Queue(CTelvaSession& s, DWORD code, const std::string& rel) {
        TestAction a;
        Upload(a, s, code, rel);
        a.context.UpdateView = TRUE;
        a.context.UseDestCache = TRUE;
        ASSERT_GT(m_table->InsertDataAtTail(&a.action), 0);
    }
    size_t QueuedRows() {
        DWORD action = 0;
        LONGLONG size = 0;
        return m_table->GetDataAtHead(&action, &size) == 1 ? 1 : 0;
    }
    std::vector<std::wstring> Recorded(int operation) const {
        std::vector<std::wstring> paths;
        for (const auto& call : m_window.FileUpdates())
            if (call.operation == operation)
                paths.push_back(call.localPath.GetString());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    bool Exists(const std::string& rel) const {
        struct stat st {};
        return ::stat(P(rel).c_str(), &st) == 0;
    }
    bool Processing(CTelvaSession& s, const std::string& rel) {
        return s.m_mapProcessingFile.count(std::wstring(L(rel).GetString())) != 0;
    }
    bool Scanned(CTelvaSession& s, const CString& path) {
        return s.m_ScanFileActQue.FindPath(path, FALSE, 0);
    }
    size_t Completions(UINT code) const {
        size_t n = 0;
        for (const auto& call : m_engine.JobCallbacks())
            n += call.code == code;
        return n;
    }
};

TEST_F(MultiPart, AnUploadCarriesTheQueuedFilesOfItsFolderAndSettlesEachByItsOwnOutcome) {
    CTelvaSession& s = Batching();
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"})
        Touch(name, std::string(name, 1));
    for (const char* name : {"b.txt", "c.txt", "d.txt", "e.txt", "f.txt"})
        Queue(s, FILE_ACTION_ADDED, name);
    // Another job is at e.txt, and a removal job is emptying the NAS's F.TXT: both stay out of
    // the batch and are looked at again later.
    s.m_mapProcessingFile[std::wstring(L("e.txt").GetString())] = FILE_ACTION_MODIFIED;
    s.m_RemovalsUnderWay.emplace_back(nullptr, N("F.TXT"));
    m_engine.SetStepStatus(fakenorb::Step::Copy, L("c.txt").GetString(), ERROR_DISK_FULL);
    m_engine.SetStepStatus(fakenorb::Step::Copy, L("d.txt").GetString(), ERROR_SHARING_VIOLATION);
    const unsigned started = m_window.m_nStartedCount;

    TestAction a;
    Upload(a, s, FILE_ACTION_ADDED, "a.txt");
    a.context.UpdateView = TRUE;
    ASSERT_EQ(s.MonitorAddPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                               &a.context.AryDestination, &a.context.AryDestCache, a.context.CopyDir),
              1);
    WaitQuiet(s);

    // One job, one completion for the whole batch; the rows it took left the queue.
    EXPECT_EQ(Jobs(), 1u);
    EXPECT_EQ(Completions(NORB_COPY_FILE_COMPLETE), 1u);
    EXPECT_EQ(QueuedRows(), 0u);
    EXPECT_EQ(telvatest::ReadFileBytes(P("nas/a.txt")), "a");
    EXPECT_EQ(telvatest::ReadFileBytes(P("nas/b.txt")), "b");
    EXPECT_FALSE(Exists("nas/c.txt"));
    EXPECT_FALSE(Exists("nas/e.txt"));
    EXPECT_FALSE(Exists("nas/f.txt"));

    // Each carried file is recorded once; the failed ones not at all.
    EXPECT_EQ(Recorded(1), (std::vector<std::wstring>{L("a.txt").GetString(), L("b.txt").GetString()}));
    EXPECT_EQ(m_window.m_nCompletedCount, 2u);
    EXPECT_EQ(m_window.m_nStartedCount - started, 3u) << "the three files that joined the batch";
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        EXPECT_FALSE(Processing(s, name)) << name;

    // A full disk waits for the retry thread; any other failure is looked at again; the busy
    // file goes to the after-pass. No change is lost.
    EXPECT_EQ(s.m_ErrorUploadFiles, (std::vector<CString>{L("c.txt")}));
    EXPECT_TRUE(Scanned(s, L("d.txt")));
    EXPECT_FALSE(Scanned(s, L("b.txt")));
    EXPECT_EQ(s.m_PostProcessProcessingPaths, (std::vector<CString>{L("f.txt"), L("e.txt")}));
    s.m_mapProcessingFile.clear();
    s.m_RemovalsUnderWay.clear();
}

TEST_F(MultiPart, ARemovalCarriesTheQueuedRemovalsOfItsFolder) {
    CTelvaSession& s = Batching();
    for (const char* name : {"x.txt", "y.txt", "z.txt"}) {
        TouchNas(name, "n");
        // Each was synchronised before: its view entry is there.
        telvatest::WriteFileBytes(P(std::string("info/.view/") + name + ".file"), "");
    }
    for (const char* name : {"y.txt", "z.txt"})
        Queue(s, FILE_ACTION_REMOVED, name);
    m_engine.SetStepStatus(fakenorb::Step::Delete, N("z.txt").GetString(), ERROR_ACCESS_DENIED);

    TestAction a;
    Upload(a, s, FILE_ACTION_REMOVED, "x.txt");
    a.context.UpdateView = TRUE;
    ASSERT_EQ(s.MonitorDelPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                               &a.context.AryDestination, &a.context.AryDestCache),
              1);
    WaitQuiet(s);

    EXPECT_EQ(Jobs(), 1u);
    EXPECT_EQ(QueuedRows(), 0u);
    EXPECT_FALSE(Exists("nas/x.txt"));
    EXPECT_FALSE(Exists("nas/y.txt"));
    EXPECT_TRUE(Exists("nas/z.txt"));
    EXPECT_EQ(Recorded(2), (std::vector<std::wstring>{L("x.txt").GetString(), L("y.txt").GetString()}));
    EXPECT_TRUE(Scanned(s, L("z.txt")));
}

TEST_F(MultiPart, WithoutTheNasCapabilityOrWithABatchOfOneEachFileGoesByItself) {
    CTelvaSession& s = Batching();
    const struct {
        const char* what;
        BOOL capability;
        DWORD batchSize;
        std::string first, queued;
    } cases[] = {{"no capability", FALSE, 20, "a1.txt", "b1.txt"},
                 {"batch of one", TRUE, 1, "a2.txt", "b2.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_connection.m_bCapability3 = c.capability;
        m_window.m_dwMultiPartUploadFileNum = c.batchSize;
        Touch(c.first, "a");
        Touch(c.queued, "b");
        Queue(s, FILE_ACTION_ADDED, c.queued);
        TestAction a;
        Upload(a, s, FILE_ACTION_ADDED, c.first);
        ASSERT_EQ(s.MonitorAddPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                                   &a.context.AryDestination, &a.context.AryDestCache, a.context.CopyDir),
                  1);
        WaitQuiet(s);
        EXPECT_TRUE(Exists("nas/" + c.first));
        EXPECT_FALSE(Exists("nas/" + c.queued));
        EXPECT_EQ(QueuedRows(), 1u) << "the queued row stays for its own turn";
    }
}

TEST_F(MultiPart, TheNasIsToldOncePerRunThatARunStartedOverTheConnectionsChannel) {
    CTelvaSession& s = OpenLive();
    telvatest::ScriptedShareManager shares;
    m_connection.m_pShareManager = &shares;
    m_connection.m_nAddressType = 2;
    CBackJob job;
    ASSERT_EQ(job.Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr,
                        nullptr, &CTelvaSession::BackupProgressCallback, &job),
              0u);
    job.SetFlags(NORB_SYNC_UPLOAD | 0x2);
    // The engine's report that it put a file on the NAS.
    const auto uploaded = [&](const char* name) {
        WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
        NorbProgressInfo progress{};
        LONG cancel = 0;
        return CTelvaSession::BackupProgressCallback(
            0, &job, NORB_FILE_UPLOADED, 0, 0, 0, 0, L(name), view, N(name), L"", L"", nullptr, &progress,
            nullptr, 0, nullptr, nullptr, 1, &cancel, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, 0, nullptr);
    };
    // No run under way: nothing to tell.
    EXPECT_EQ(uploaded("a.txt"), NORB_PROGRESS_CONTINUE);
    EXPECT_EQ(shares.m_syncStarts, 0);
    // A run started: its first upload tells the NAS, the next ones do not.
    m_connection.m_bSyncStartPending = TRUE;
    uploaded("a.txt");
    uploaded("b.txt");
    EXPECT_EQ(shares.m_syncStarts, 1);
    EXPECT_EQ(shares.m_lastSyncStartChannel, TelvaUtils::MapAddressTypeFromEngineEx(2));
    // The next run is told again.
    m_connection.m_bSyncStartPending = TRUE;
    uploaded("b.txt");
    EXPECT_EQ(shares.m_syncStarts, 2);
    m_connection.m_pShareManager = nullptr;
}

} // namespace
