// The home pair's share check with the real sharing manager, the real engine and the NAS
// emulator on a NAS with the sync service's CGI: an own team folder whose NAS folder went
// is unshared once the NAS no longer finds the share's path; while the NAS still names a
// path for the share, nothing is unshared.
#include "SessionNasRig.h"

#include "FileBytes.h"
#include "ShareManager.h"
#include "TelvaStringTable.h"

#include <filesystem>
#include <string>

namespace {

class SessionShareNas : public telvatest::SessionNasRig {
protected:
    void Prepare() override {
        m_connection.m_bMaxLogCache = TRUE;
        m_connection.m_bTeamFolder = TRUE;
    }
    void TearDown() override {
        m_connection.m_pShareManager = nullptr;
        m_shares.Close();
        SessionNasRig::TearDown();
    }
    // The folder Mine of the pair shared with bo through the real manager, its local and view
    // markers written and its share item known to the pair; the share id.
    CString ShareMine() {
        CTelvaSession& s = *m_session;
        m_shares.Attach(&m_connection);
        m_shares.SetServer(L"127.0.0.1", static_cast<USHORT>(m_nas.HttpPort()));
        m_shares.SetConnectionHandle(m_nasTree);
        m_connection.m_pShareManager = &m_shares;
        for (const char* dir : {"/nas/shares/Public/Sync/Mine", "/local/Mine", "/info/.view/Mine"})
            std::filesystem::create_directories(m_dir + dir);
        CString pid;
        int shareError = -5;
        EXPECT_EQ(m_shares.ShareTo(&s, L"/Public/Sync/Mine", W("local/Mine"), {L"bo"}, pid, &shareError,
                                   nullptr),
                  0);
        std::vector<TeamFolderRecord> own;
        EXPECT_EQ(m_shares.GetTeamFolders(NRX_EVENT_TYPE_SHARE, L"", L"", 0, 10, own, nullptr, nullptr), 0);
        if (own.size() != 1)
            return CString();
        const CString shareId = own[0].strShareID;
        std::string marker(260, '\0');
        const std::string id = win32::WideToUtf8(shareId.GetString());
        marker.replace(0, id.size(), id);
        for (const char* dir : {"/local/Mine", "/info/.view/Mine"})
            telvatest::WriteFileBytes(m_dir + dir + "/.telva_sn", marker);
        ShareItemRecord item;
        item.nType = NRX_EVENT_TYPE_SHARE;
        item.nStatus = 512;
        item.strShareID = shareId;
        item.strNasID = own[0].strNasID;
        s.Lock();
        s.m_ShareItemList = {{W("local/Mine"), item}};
        s.Unlock();
        s.m_bTeamFolderInfoUpdated = 1;
        return shareId;
    }
    void Check() {
        CTelvaSession& s = *m_session;
        s.CheckOrvelShareStatus(&s, W("local/Mine"), W("info/.view/Mine"), L"/Public/Sync/Mine", nullptr,
                                W("info/.destcache/Mine"), &s.m_MonitoredPathInfo, &s.m_ViewPathInfo,
                                &s.m_DestPathInfo, nullptr, &s.m_DestCachePathInfo, 52, 0x10200, nullptr);
    }
    size_t Sent(const std::string& func) const {
        size_t n = 0;
        for (const auto& e : m_nas.Journal())
            n += e.func == func ? 1 : 0;
        return n;
    }
    bool Marked(const std::string& dir) const {
        return std::filesystem::exists(m_dir + dir + "/.telva_sn");
    }

    CShareManager m_shares;
};

TEST_F(SessionShareNas, AnOwnTeamFolderWhoseNasFolderWentIsUnsharedOnceTheNasFindsNoPathForIt) {
    const CString shareId = ShareMine();
    ASSERT_FALSE(shareId.IsEmpty());
    ASSERT_TRUE(m_nas.SetConfig(R"({"job_task": {"percents": [50, 100], "running": 0}})"));
    // The folder is deleted on the NAS (its cache-tree entry went with it).
    std::filesystem::remove_all(m_dir + "/nas/shares/Public/Sync/Mine");

    // The NAS still names a path for the share: one presence test is no proof, so the share
    // and its markers stay.
    telvatest::NasFault named;
    named.func = "orvel_get_share_path";
    named.count = 1;
    named.hasBody = true;
    named.body = R"({"status": 1, "share_path": "/Public/Sync/Mine"})";
    ASSERT_GE(m_nas.AddFault(named), 0);
    ASSERT_TRUE(m_nas.ClearJournal());
    Check();
    EXPECT_EQ(Sent("orvel_get_share_path"), 1u) << "the share's path is asked on the sync-CGI connection";
    EXPECT_EQ(Sent("orvel_team_folder_unshare_ex"), 0u);
    EXPECT_TRUE(Marked("/local/Mine"));
    EXPECT_TRUE(m_window.Balloons().empty());

    // The NAS finds no path for it any more: the share ends, on the NAS and locally.
    ASSERT_TRUE(m_nas.ClearJournal());
    Check();
    EXPECT_EQ(Sent("orvel_get_share_path"), 1u);
    EXPECT_EQ(Sent("orvel_team_folder_unshare_ex"), 1u);
    EXPECT_EQ(Sent("orvel_get_progress"), 2u);
    EXPECT_FALSE(Marked("/local/Mine"));
    EXPECT_FALSE(Marked("/info/.view/Mine"));
    std::vector<TeamFolderRecord> own;
    EXPECT_EQ(m_shares.GetTeamFolders(NRX_EVENT_TYPE_SHARE, L"", L"", 0, 10, own, nullptr, nullptr), 0);
    EXPECT_TRUE(own.empty()) << "the NAS keeps no share of the folder";
    ASSERT_EQ(m_window.Balloons().size(), 1u);
    CString text;
    text.Format(TelvaLoadString(IDS_TEAM_FOLDER_LEFT), L"Mine");
    EXPECT_EQ(m_window.Balloons()[0].text, text);
    EXPECT_EQ(m_shares.SharingPathCount(), 0u);
}

// An unshare ends the share for every receiver: only the NAS's own "no such share" may start
// it. A failed exchange, an expired session or a reply that cannot be read keeps the share and
// its markers, and sends no unshare.
TEST_F(SessionShareNas, NoAnswerButTheNasFindingNoShareEndsAShare) {
    const CString shareId = ShareMine();
    ASSERT_FALSE(shareId.IsEmpty());
    ASSERT_TRUE(m_nas.SetConfig(R"({"job_task": {"percents": [50, 100], "running": 0}})"));
    std::filesystem::remove_all(m_dir + "/nas/shares/Public/Sync/Mine");

    struct Case {
        const char* what;
        int status;
        bool drop;
        const char* body;
    };
    const Case cases[] = {
        {"HTTP 500", 500, false, nullptr},
        {"HTTP 404", 404, false, nullptr},
        {"connection dropped", 0, true, nullptr},
        {"expired session", 0, false, R"({"status": 3, "success": "false"})"},
        {"no status, no path", 0, false, "{}"},
        {"a login page", 0, false, "<html><body>login</body></html>"},
        {"empty body", 0, false, ""},
        {"status as text", 0, false, R"({"status": "5"})"},
        {"a list", 0, false, "[5]"},
        {"success without a path", 0, false, R"({"status": 1})"},
        {"another failure", 0, false, R"({"status": 0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_nas.ClearFaults());
        telvatest::NasFault fault;
        fault.func = "orvel_get_share_path";
        fault.count = 0;
        fault.status = c.status;
        fault.drop = c.drop;
        if (c.body) {
            fault.hasBody = true;
            fault.body = c.body;
        }
        ASSERT_GE(m_nas.AddFault(fault), 0);
        ASSERT_TRUE(m_nas.ClearJournal());
        Check();
        EXPECT_GE(Sent("orvel_get_share_path"), 1u);
        EXPECT_EQ(Sent("orvel_team_folder_unshare_ex"), 0u);
        EXPECT_TRUE(Marked("/local/Mine"));
        EXPECT_TRUE(Marked("/info/.view/Mine"));
    }
    ASSERT_TRUE(m_nas.ClearFaults());
    std::vector<TeamFolderRecord> own;
    EXPECT_EQ(m_shares.GetTeamFolders(NRX_EVENT_TYPE_SHARE, L"", L"", 0, 10, own, nullptr, nullptr), 0);
    EXPECT_EQ(own.size(), 1u) << "the NAS still keeps the share";
    EXPECT_TRUE(m_window.Balloons().empty());
    EXPECT_EQ(m_shares.SharingPathCount(), 0u);
}

} // namespace
