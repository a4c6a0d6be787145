// The log centre's restore against the NAS emulator through the real sharing manager: a file
// the NAS keeps in its share's "@Recycle" comes back to its place, the NAS job is followed to
// its end, and the pair is told of the restored NAS path.
#include "ShareManagerFixture.h"

#include "FakeMainWindow.h"
#include "LogCenterPage.h"

#include "FileBytes.h"
#include "PathMap.h"

#include <filesystem>

namespace {

// Restores binned files through CLogCenterPage::RunRecovery and compares three records of the
// outcome: the files on the emulator's disk, the request's nResult, and what the fake window and
// session were told. SetUp joins the pair, the connection and the real sharing manager. Each test
// then writes to the recycle folder and points the fake window's m_strRecycle fields at the item
// before it runs the recovery.
class LogCenterRestore : public sharingtest::ShareManagerTest {
protected:
    void SetUp() override {
        ShareManagerTest::SetUp();
        // The two roots make the pair: C:\Sync\a.txt on this side stands for /Public/Sync/a.txt on
        // the NAS, the path the tests expect to be announced.
        session.m_strLocalSyncPath = L"C:\\Sync\\";
        session.m_strNasRootPath = L"/Public/Sync";
        session.m_strSessionName = L"sync-pair";
        connection.AddSession(&session);
        connection.m_pShareManager = &manager;
        // The window has to know the connection, since the request carries nothing but a local
        // path and the pair is found from that.
        window.m_connections = {&connection};
    }

    telvatest::FakeMainWindow window;
    telvatest::FakeSession session;
};

TEST_F(LogCenterRestore, AFileInTheRecycleBinComesBackAndThePairTakesItIn) {
    const std::string recycle = m_folder + "/shares/Public/@Recycle/Sync";
    std::filesystem::create_directories(recycle);
    telvatest::WriteFileBytes(recycle + "/a.txt", "kept");
    // These three values describe one item: the bin folder it lies in, its name there, and the NAS
    // path it belongs to.
    window.m_strRecycleFolder = L"/Public/@Recycle/Sync";
    window.m_strRecycleLeaf = L"a.txt";
    window.m_strRecycleItemPath = L"/Public/Sync/a.txt";

    CLogCenterPage::TrashRecoveryRequest request;
    request.strLocalPath = L"C:\\Sync\\a.txt";
    // The flag stays 0 throughout, so the recovery is never asked to stop early.
    LONG closing = 0;
    CLogCenterPage::RunRecovery(request, &closing);
    EXPECT_EQ(request.nResult, 0);
    EXPECT_EQ(telvatest::ReadFileBytes(m_folder + "/shares/Public/Sync/a.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(recycle + "/a.txt"));
    // The number of status queries depends on timing, so the test asks for at least one.
    EXPECT_GE(Sent("get_move_status"), 1u) << "the NAS job was followed";
    const auto recovered = window.TrashRecoveries();
    // The count is asserted before the element is read, since indexing an empty list would be
    // undefined.
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].restoredPath, L"/Public/Sync/a.txt");
    ASSERT_EQ(session.m_recoveredTrashPaths.size(), 1u);

    // Gone from the recycle bin meanwhile: 3, and nothing is taken in.
    CLogCenterPage::TrashRecoveryRequest again;
    again.strLocalPath = L"C:\\Sync\\a.txt";
    // The first recovery moved the file out of the bin and nothing put it back, so the same
    // request now finds no item. The recorded recoveries still number one, the first.
    CLogCenterPage::RunRecovery(again, &closing);
    EXPECT_EQ(again.nResult, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(window.TrashRecoveries().size(), 1u);
}

TEST_F(LogCenterRestore, AnItemBackInItsPlaceOnTheNasIsNeitherOverwrittenNorReportedRestored) {
    // The NAS holds a newer file where the binned one would go back: the NAS refuses the
    // restore, and the page tells a failure, takes nothing in and announces nothing.
    const std::string recycle = m_folder + "/shares/Public/@Recycle/Sync";
    std::filesystem::create_directories(recycle);
    std::filesystem::create_directories(m_folder + "/shares/Public/Sync");
    telvatest::WriteFileBytes(recycle + "/a.txt", "old");
    telvatest::WriteFileBytes(m_folder + "/shares/Public/Sync/a.txt", "newer");
    window.m_strRecycleFolder = L"/Public/@Recycle/Sync";
    window.m_strRecycleLeaf = L"a.txt";
    window.m_strRecycleItemPath = L"/Public/Sync/a.txt";

    CLogCenterPage::TrashRecoveryRequest request;
    request.strLocalPath = L"C:\\Sync\\a.txt";
    LONG closing = 0;
    CLogCenterPage::RunRecovery(request, &closing);
    EXPECT_NE(request.nResult, 0);
    // The two kinds of failure are kept apart: "not found" would wrongly tell the user that the
    // item has left the bin.
    EXPECT_NE(request.nResult, ERROR_PATH_NOT_FOUND) << "the item is still in the bin";
    EXPECT_EQ(telvatest::ReadFileBytes(m_folder + "/shares/Public/Sync/a.txt"), "newer");
    EXPECT_EQ(telvatest::ReadFileBytes(recycle + "/a.txt"), "old");
    EXPECT_TRUE(window.TrashRecoveries().empty());
    EXPECT_TRUE(session.m_recoveredTrashPaths.empty());
    EXPECT_TRUE(window.Notifications().empty());
}

TEST_F(LogCenterRestore, ANasCallThatFailsIsNeverReportedAsARestore) {
    const std::string recycle = m_folder + "/shares/Public/@Recycle/Sync";
    std::filesystem::create_directories(recycle);
    window.m_strRecycleFolder = L"/Public/@Recycle/Sync";
    window.m_strRecycleLeaf = L"a.txt";
    window.m_strRecycleItemPath = L"/Public/Sync/a.txt";
    struct Case {
        const char* what;
        const char* func;
        int status;
        bool drop;
        const char* job; // the move job's answer, or null
    } cases[] = {
        {"the restore answered 500", "trash_recovery", 500, false, nullptr},
        {"the restore's connection dropped", "trash_recovery", 0, true, nullptr},
        {"the NAS job ended refused", nullptr, 0, false, R"({"status": 4})"},
        {"the job's status query answered 500", "get_move_status", 500, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The binned file is written again in each round and any restored copy is removed, because
        // a round whose restore request was accepted may have moved it. std::filesystem::remove
        // returns false for a missing file and does not throw.
        telvatest::WriteFileBytes(recycle + "/a.txt", "binned");
        std::filesystem::remove(m_folder + "/shares/Public/Sync/a.txt");
        // The refused job has no function name: there the requests themselves succeed and just the
        // job's answer changes.
        if (c.func) {
            telvatest::NasFault fault;
            fault.func = c.func;
            fault.status = c.status;
            fault.drop = c.drop;
            fault.count = 0;
            ASSERT_GE(nas.AddFault(fault), 0);
        }
        // The answer is placed inside the emulator's settings, so {"status": 4} is sent as
        // {"move_job": {"status": 4}}.
        if (c.job)
            ASSERT_TRUE(nas.SetConfig(std::string(R"({"move_job": )") + c.job + "}"));
        CLogCenterPage::TrashRecoveryRequest request;
        request.strLocalPath = L"C:\\Sync\\a.txt";
        LONG closing = 0;
        CLogCenterPage::RunRecovery(request, &closing);
        EXPECT_NE(request.nResult, 0);
        // These records are not cleared between rounds, so a false report in one case also fails
        // the cases after it.
        EXPECT_TRUE(window.TrashRecoveries().empty());
        EXPECT_TRUE(session.m_recoveredTrashPaths.empty());
        EXPECT_TRUE(window.Notifications().empty());
        nas.ClearFaults();
        // The job is set back to one that completes. Without this the refused status would last
        // into the next case, which has to fail through its own 500 alone.
        ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"status": 1, "percents": [100]}})"));
    }
}

} // namespace
