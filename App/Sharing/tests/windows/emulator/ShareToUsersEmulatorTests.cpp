// Sharing a folder with NAS users against the NAS emulator with the real sharing manager
// and engine: the share's job followed to its end, the share id read back and the folder
// marked, and what each failure leaves (no read-back for the NAS's refusals, no roll-back
// without a share id, a roll-back of a half-made share).
#include "ShareUsersFixture.h"

#include "ShareManager.h"
#include "SharetoUserDlg.h"

#include "EmulatorSignIn.h"
#include "NasEmulator.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "Debug.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

using namespace shareuserstest;

class ShareToUserNasTest : public ShareUsersTest {
protected:
    void SetUp() override {
        ShareUsersTest::SetUp();
        SetTelvaDebugMask(0xFFFFFFFFu);
        win32test::CaptureDebugOutput(true);
        const std::string folder = ScratchFolder("nas");
        for (const char* dir :
             {"/shares", "/shares/Public", "/shares/Public/Sync", "/shares/Public/Sync/Docs"})
            ::mkdir((folder + dir).c_str(), 0755);
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        options.watchSeconds = 3600;
        ASSERT_TRUE(m_nas.Start(folder, options)) << m_nas.Error();
        ASSERT_EQ(telvatest::SignInEngine(win32::Utf8ToWide(m_nas.HttpUrl("/Public/Sync")), &m_tree), 0);
        m_manager.Attach(&m_connection);
        m_manager.SetServer(L"127.0.0.1", static_cast<USHORT>(m_nas.HttpPort()));
        m_manager.SetConnectionHandle(m_tree);
        m_connection.m_pShareManager = &m_manager;
        m_connection.m_bTeamFolder = TRUE;
        m_connection.m_nasRecord.hConnection = m_tree;
        m_session->GetDestPathInfo()->hConnection = m_tree;
        ASSERT_TRUE(m_nas.ClearJournal());
    }
    void TearDown() override {
        m_manager.Close();
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        m_nas.Stop();
        ShareUsersTest::TearDown();
    }
    size_t Sent(const std::string& func) const {
        size_t n = 0;
        for (const auto& e : m_nas.Journal())
            n += e.func == func ? 1 : 0;
        return n;
    }
    // Runs the share of the folder with bob as Apply's worker does.
    ShareToUserParam Share() {
        CSharetoUserDlg dialog({m_folder}, m_session.get());
        ShareToUserParam param;
        param.Names = {L"bob"};
        param.pDialog = &dialog;
        CSharetoUserDlg::ShareToUser(&param);
        return param;
    }
    bool Marked() const {
        struct stat st {};
        return ::stat((m_posixFolder + "/Docs/.telva_sn").c_str(), &st) == 0;
    }
    std::wstring Failure(UINT text) const {
        CString expected;
        expected.Format(TelvaLoadString(text), m_folder.GetString());
        return expected.GetString();
    }

    telvatest::NasEmulator m_nas;
    CShareManager m_manager;
    HANDLE m_tree = nullptr;
};

TEST_F(ShareToUserNasTest, TheJobIsFollowedAndTheShareIdReadBackAndMarked) {
    ASSERT_TRUE(m_nas.SetConfig(R"({"job_task": {"percents": [10, 60, 100], "running": 0}})"));
    const ShareToUserParam param = Share();
    EXPECT_EQ(param.bSuccess, 1) << win32::WideToUtf8(param.strError.GetString());
    EXPECT_EQ(Sent("orvel_get_progress"), 3u);
    EXPECT_GE(Sent("orvel_team_folder_get_info"), 1u);
    EXPECT_EQ(Sent("orvel_team_folder_unshare_ex"), 0u);
    EXPECT_TRUE(Marked());
}

// The NAS's refusals: the message names the full local path; nothing is read back or
// taken back.
TEST_F(ShareToUserNasTest, TheNasRefusalsAreToldWithoutReadBackOrRollBack) {
    struct Case {
        int nasError;
        UINT text;
    } const cases[] = {
        {-13, IDS_SHARE_SUB_FOLDER_SHARED}, {-12, IDS_SHARE_SHARED_WITH_ME}, {-14, IDS_SHARE_PARENT_SHARED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nasError);
        char config[128];
        snprintf(config, sizeof config, R"({"job_task": {"percents": [100], "running": 0, "error": %d}})",
                 c.nasError);
        ASSERT_TRUE(m_nas.SetConfig(config));
        ASSERT_TRUE(m_nas.ClearJournal());
        const ShareToUserParam param = Share();
        EXPECT_EQ(param.bSuccess, 0);
        EXPECT_EQ(param.strError.GetString(), Failure(c.text));
        EXPECT_EQ(Sent("orvel_team_folder_get_info"), 0u);
        EXPECT_EQ(Sent("orvel_team_folder_unshare_ex"), 0u);
        EXPECT_FALSE(Marked());
    }
}

// The job ended but the share id cannot be read: no marker, no roll-back, 219.
TEST_F(ShareToUserNasTest, AShareIdThatCannotBeReadFailsWithoutRollBack) {
    ASSERT_TRUE(m_nas.SetConfig(R"({"job_task": {"percents": [100], "running": 0}})"));
    telvatest::NasFault failing;
    failing.func = "orvel_team_folder_get_info";
    failing.count = 0;
    failing.status = 500;
    ASSERT_GE(m_nas.AddFault(failing), 0);
    const ShareToUserParam param = Share();
    EXPECT_EQ(param.bSuccess, 0);
    EXPECT_EQ(param.strError.GetString(), Failure(IDS_SHARE_TEAM_FOLDER_FAILED));
    EXPECT_TRUE(
        telvatest::DebugOutputHas(L"CSharetoUserDlg::ShareToUser GetShareFolderInfo failed(retry=29)"));
    EXPECT_TRUE(
        telvatest::DebugOutputHas(L"CSharetoUserDlg::ShareToUser GetShareFolderInfo failed(retry=0)"));
    EXPECT_EQ(Sent("orvel_team_folder_unshare_ex"), 0u);
    EXPECT_FALSE(Marked());
}

// A job that fails half way with a share id read back is taken back; one without a
// progress id fails at once.
TEST_F(ShareToUserNasTest, AHalfMadeShareIsTakenBackAndAMissingJobFails) {
    ASSERT_TRUE(
        m_nas.SetConfig(R"({"job_task": {"percents": [40], "running": 0, "error": 5, "error_after": 1}})"));
    ShareToUserParam param = Share();
    EXPECT_EQ(param.bSuccess, 0);
    EXPECT_EQ(param.strError.GetString(), Failure(IDS_SHARE_TEAM_FOLDER_FAILED));
    EXPECT_EQ(Sent("orvel_team_folder_unshare_ex"), 1u);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CSharetoUserDlg::ShareToUser failed(unProgress="));

    ASSERT_TRUE(m_nas.ClearJournal());
    telvatest::NasFault noJob;
    noJob.func = "orvel_team_folder_share_to";
    noJob.hasBody = true;
    noJob.body = R"({"status": 0})";
    ASSERT_GE(m_nas.AddFault(noJob), 0);
    param = Share();
    EXPECT_EQ(param.bSuccess, 0);
    EXPECT_EQ(param.strError.GetString(), Failure(IDS_SHARE_TEAM_FOLDER_FAILED));
    EXPECT_EQ(Sent("orvel_get_progress"), 0u);
}

// User names with quotes, a percent sign, an ampersand, blanks and letters past ASCII are
// names only: the NAS gets each as it is, and the share succeeds.
TEST_F(ShareToUserNasTest, OddUserNamesAreSharedAsTheyAre) {
    ASSERT_TRUE(m_nas.SetConfig(R"({"job_task": {"percents": [100], "running": 0}})"));
    const std::vector<CString> names{L"o'brien", L"say \"hi\"", L"50%s off", L"a&b=c+d", L"J\u00fcrgen"};
    CSharetoUserDlg dialog({m_folder}, m_session.get());
    ShareToUserParam param;
    param.Names = names;
    param.pDialog = &dialog;
    CSharetoUserDlg::ShareToUser(&param);
    ASSERT_EQ(param.bSuccess, 1) << win32::WideToUtf8(param.strError.GetString());
    std::vector<std::string> got;
    for (const auto& e : m_nas.Journal())
        if (e.func == "orvel_team_folder_share_to")
            for (const auto& [name, value] : e.form)
                if (name.rfind("target_name", 0) == 0)
                    got.push_back(value);
    std::vector<std::string> expected;
    for (const CString& name : names)
        expected.push_back(win32::WideToUtf8(name.GetString()));
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

} // namespace
