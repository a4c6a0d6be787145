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

class LogCenterRestore : public sharingtest::ShareManagerTest {
protected:
    void SetUp() override {
        ShareManagerTest::SetUp();
        session.m_strLocalSyncPath = L"C:\\Sync\\";
        session.m_strNasRootPath = L"/Public/Sync";
        session.m_strSessionName = L"sync-pair";
        connection.AddSession(&session);
        connection.m_pShareManager = &manager;
        window.m_connections = {&connection};
    }

    telvatest::FakeMainWindow window;
    telvatest::FakeSession session;
};

TEST_F(LogCenterRestore, AFileInTheRecycleBinComesBackAndThePairTakesItIn) {
    const std::string recycle = m_folder + "/shares/Public/@Recycle/Sync";
    std::filesystem::create_directories(recycle);
    telvatest::WriteFileBytes(recycle + "/a.txt", "kept");
    window.m_strRecycleFolder = L"/Public/@Recycle/Sync";
    window.m_strRecycleLeaf = L"a.txt";
    window.m_strRecycleItemPath = L"/Public/Sync/a.txt";

    CLogCenterPage::TrashRecoveryRequest request;
    request.strLocalPath = L"C:\\Sync\\a.txt";
    LONG closing = 0;
    CLogCenterPage::RunRecovery(request, &closing);
    EXPECT_EQ(request.nResult, 0);
    EXPECT_EQ(telvatest::ReadFileBytes(m_folder + "/shares/Public/Sync/a.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(recycle + "/a.txt"));
    EXPECT_GE(Sent("get_move_status"), 1u) << "the NAS job was followed";
    const auto recovered = window.TrashRecoveries();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].restoredPath, L"/Public/Sync/a.txt");
    ASSERT_EQ(session.m_recoveredTrashPaths.size(), 1u);

    // Gone from the recycle bin meanwhile: 3, and nothing is taken in.
    CLogCenterPage::TrashRecoveryRequest again;
    again.strLocalPath = L"C:\\Sync\\a.txt";
    CLogCenterPage::RunRecovery(again, &closing);
    EXPECT_EQ(again.nResult, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(window.TrashRecoveries().size(), 1u);
}

} // namespace
