// The maintenance requests against the emulator: a recycle-bin item restored (and the
// ones a received team folder holds refused before anything is sent), the node prefix,
// the process id's buffer; the team-folder repair's event type and verdicts; the
// configuration password's escaping and verdicts.
#include "NRXMaintenanceRequests.h"
#include "NRXSyncRequests.h"
#include "NasRequestTest.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using nasreqtest::kSyncCgi;
using nasreqtest::kWfmCgi;
using telvatest::NasFault;

namespace fs = std::filesystem;

class NRXMaintenance : public nasreqtest::NasRequestTest {
protected:
    telvatest::NasOptions Options() const override {
        telvatest::NasOptions o;
        o.config = R"({"slaves": ["SLAVE-2"]})";
        return o;
    }
    void Put(const std::string& nasPath, const std::string& bytes) {
        const fs::path p = fs::path(nas.SharesFolder()) / nasPath.substr(1);
        fs::create_directories(p.parent_path());
        std::ofstream(p) << bytes;
    }
    bool OnNas(const std::string& nasPath) const {
        return fs::exists(fs::path(nas.SharesFolder()) / nasPath.substr(1));
    }
    int Recover(LPCWSTR folder, LPCWSTR file, uint32_t size = 64, LPCWSTR slave = L"") {
        pid.assign(64, L'\0');
        status = 99;
        return NRXTrashRecovery(Info(), L"127.0.0.1", port, slave, folder, file, nullptr, pid.data(), size,
                                &status);
    }
    NasFault Reply(const std::string& func, const std::string& body) const {
        NasFault f = Fault("", func);
        f.hasBody = true;
        f.body = body;
        return f;
    }
    std::wstring Pid() const { return std::wstring(pid.c_str()); }

    std::wstring pid;
    int status = 99;
};

TEST_F(NRXMaintenance, RecoveredItemIsBackInPlace) {
    Put("/Public/@Recycle/docs/a b#c", "restored");
    ASSERT_EQ(Recover(L"/Public/@Recycle/docs", L"a b#c"), 0);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(Pid().empty());
    const auto e = nas.Journal().back();
    EXPECT_NE(e.rawQuery.find(
                  "source_file=a%20b%23c&mode=0&source_total=1&source_path=%2FPublic%2F%40Recycle%2Fdocs"),
              std::string::npos)
        << e.rawQuery;
    EXPECT_TRUE(OnNas("/Public/docs/a b#c"));
    EXPECT_FALSE(OnNas("/Public/@Recycle/docs/a b#c"));

    ASSERT_EQ(Recover(L"/Public/@Recycle/docs", L"a b#c"), 0) << "the item is gone from the bin";
    EXPECT_EQ(status, -4);
}

TEST_F(NRXMaintenance, ReceivedTeamFolderItemsAreNotRecovered) {
    endpoint->TeamFolders({{L"/home/.Telva/Team1", L"/Public/TeamOne", nullptr}}, false);
    Put("/home/@Recycle/.Telva/Team1/a.txt", "x");
    EXPECT_EQ(Recover(L"/home/@Recycle/.Telva/Team1", L"a.txt"), NRX_PARSE_XML_FAIL);
    EXPECT_TRUE(Logged(L"NRXTrashRecovery(127.0.0.1:" + std::to_wstring(port) +
                       L"): Receiver team folder not support recovery file(path=/home/@Recycle/.Telva/Team1)"
                       L"(file=a.txt)"));
    EXPECT_TRUE(nas.Journal().empty()) << "nothing sent";

    Put("/home/@Recycle/.Telva/Team10/b.txt", "x");
    EXPECT_EQ(Recover(L"/home/@Recycle/.Telva/Team10", L"b.txt"), 0) << "another team folder's name";
    EXPECT_EQ(Recover(L"/home/@Recycle", L".Telva"), 0) << "22 units: no check";
    Put("/Public/@Recycle/.Telva/Team1/c.txt", "x");
    EXPECT_EQ(Recover(L"/Public/@Recycle/.Telva/Team1", L"c.txt"), 0) << "another share's bin";
    EXPECT_EQ(nas.Journal().size(), 3u);

    endpoint->info.bSyncCGI = 0;
    EXPECT_EQ(Recover(L"/home/@Recycle/.Telva/Team1", L"a.txt"), 0) << "the web file manager has no check";
    EXPECT_EQ(nas.Journal().back().cgi, kWfmCgi);
    EXPECT_EQ(status, 0);
}

TEST_F(NRXMaintenance, NodePrefixOnTheSyncCgiAlone) {
    nasreqtest::Endpoint::Set(endpoint->info.szSlaveID, L"slave-1");
    Put("/Public/@Recycle/a.txt", "x");
    ASSERT_EQ(Recover(L"/Public/@Recycle", L"a.txt", 64, L"SLAVE-1"), 0);
    EXPECT_EQ(nas.Journal().back().target.rfind("/cgi-bin/", 0), 0u) << "the record's own node: no prefix";

    Put("/Public/@Recycle/b.txt", "x");
    ASSERT_EQ(Recover(L"/Public/@Recycle", L"b.txt", 64, L"SLAVE-2"), 0);
    EXPECT_EQ(nas.Journal().back().target.rfind("/SLAVE-2/cgi-bin/telva/telvasrv.cgi?", 0), 0u)
        << nas.Journal().back().target;
    EXPECT_EQ(status, 0);

    endpoint->info.bSyncCGI = 0;
    Put("/Public/@Recycle/c.txt", "x");
    ASSERT_EQ(Recover(L"/Public/@Recycle", L"c.txt", 64, L"SLAVE-2"), 0);
    EXPECT_EQ(nas.Journal().back().target.rfind("/cgi-bin/filemanager/", 0), 0u);
}

TEST_F(NRXMaintenance, ProcessIdBufferAndUnreadableReplies) {
    ASSERT_GT(nas.AddFault(Reply("trash_recovery", R"({"status":1,"pid":"0123456789"})")), 0);
    EXPECT_EQ(Recover(L"/Public/@Recycle", L"a.txt", 10), 0);
    EXPECT_EQ(status, NRX_STATUS_INSUFFICIENT_BUFFER);
    EXPECT_EQ(Pid(), L"") << "the buffer is not written";
    EXPECT_TRUE(Logged(L"): NRX_INSUFFICIENT_BUFFER(path=/Public/@Recycle)(file=a.txt)"));

    ASSERT_GT(nas.AddFault(Reply("trash_recovery", R"({"status":1,"pid":"0123456789"})")), 0);
    EXPECT_EQ(Recover(L"/Public/@Recycle", L"a.txt", 11), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Pid(), L"0123456789");

    ASSERT_GT(nas.AddFault(Reply("trash_recovery", R"({"status":1,"pid":""})")), 0);
    EXPECT_EQ(Recover(L"/Public/@Recycle", L"a.txt"), NRX_PARSE_XML_FAIL);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(Logged(L" NRX_PARSE_XML_FAIL(path=/Public/@Recycle)(file=a.txt)"));

    EXPECT_EQ(Recover(L"", L"a.txt"), NRX_PARSE_XML_INVALID_PARAMETER);
    EXPECT_EQ(Recover(L"/Public/@Recycle", L"a.txt", 0), NRX_PARSE_XML_INVALID_PARAMETER);
    EXPECT_EQ(status, 99);
}

TEST_F(NRXMaintenance, TeamFolderLinkRepair) {
    ASSERT_TRUE(nas.SetConfig(R"({"broken_team_links": ["/home/.Telva/Team1"]})"));
    int fixed = 0;
    EXPECT_EQ(NRXFixTeamFolderLink(Info(), L"127.0.0.1", port, nullptr, NRX_FIX_LINK_EVENT_WEB_FILE_MANAGER,
                                   L"/home/.Telva/Team1", &fixed),
              NRX_PARSE_XML_INVALID_PARAMETER);
    EXPECT_TRUE(
        Logged(L"NRXFixTeamFolderLink(127.0.0.1:" + std::to_wstring(port) + L"): Invalid event type(1)(8)"));
    EXPECT_TRUE(nas.Journal().empty());

    ASSERT_EQ(NRXFixTeamFolderLink(Info(), L"127.0.0.1", port, nullptr, NRX_FIX_LINK_EVENT_SYNC_CGI,
                                   L"/home/.Telva/Team1", &fixed),
              0);
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(nas.Journal().back().Query("type"), "4");
    EXPECT_TRUE(Logged(L"Team folder link had been fixed(/home/.Telva/Team1)"));

    const struct {
        const char* body;
        int expected;
    } cases[] = {{R"({"status":0,"success":"true"})", 7},
                 {R"({"status":1,"success":false})", 7},
                 {R"({"status":1,"success":"true"})", 1}};
    for (const auto& c : cases) {
        ASSERT_GT(nas.AddFault(Reply("orvel_fix_team_folder_link", c.body)), 0);
        fixed = 7;
        ASSERT_EQ(NRXFixTeamFolderLink(Info(), L"127.0.0.1", port, nullptr, NRX_FIX_LINK_EVENT_SYNC_CGI,
                                       L"/home/.Telva/Team2", &fixed),
                  0);
        EXPECT_EQ(fixed, c.expected) << c.body;
    }

    endpoint->info.bSyncCGI = 0;
    fixed = 0;
    ASSERT_EQ(NRXFixTeamFolderLink(Info(), L"127.0.0.1", port, nullptr, NRX_FIX_LINK_EVENT_WEB_FILE_MANAGER,
                                   L"/home/.Telva/Team1", &fixed),
              0);
    EXPECT_EQ(fixed, 0) << "already repaired";
    EXPECT_EQ(nas.Journal().back().cgi, kWfmCgi);
    EXPECT_EQ(nas.Journal().back().Query("type"), "");
}

TEST_F(NRXMaintenance, ConfigurationPasswordEscapedAndJudged) {
    int verdict = 99;
    ASSERT_EQ(NRXAuthConfigPassword(Info(), L"127.0.0.1", port, L"", nullptr, &status, &verdict), 0);
    EXPECT_EQ(nas.Journal().back().rawQuery.substr(nas.Journal().back().rawQuery.size() - 9), "password=");
    EXPECT_EQ(verdict, 1) << "an empty password is not the configured one";

    // Its base64 form "Pz4/Pj8+" holds both '+' and '/'.
    ASSERT_TRUE(nas.SetConfig(R"({"config_password": "?>?>?>"})"));
    AddSecret("Pz4/Pj8+");
    AddSecret("?>?>?>");
    ASSERT_EQ(NRXAuthConfigPassword(Info(), L"127.0.0.1", port, L"?>?>?>", nullptr, &status, &verdict), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(verdict, 0) << "the NAS decodes the very password";
    EXPECT_NE(nas.Journal().back().rawQuery.find("password=Pz4%2FPj8%2B"), std::string::npos);
    EXPECT_EQ(nas.Journal().back().method, "GET");

    ASSERT_GT(nas.AddFault(Reply("orvel_auth_config_password", R"({"status":-3})")), 0);
    verdict = 99;
    ASSERT_EQ(NRXAuthConfigPassword(Info(), L"127.0.0.1", port, L"x", nullptr, &status, &verdict), 0);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(verdict, -1);
    EXPECT_TRUE(
        Logged(L"NRXAuthConfigPassword(127.0.0.1:" + std::to_wstring(port) + L"): get error status(-4)"));

    EXPECT_EQ(NRXAuthConfigPassword(Info(), L"127.0.0.1", port, nullptr, nullptr, &status, &verdict),
              NRX_PARSE_XML_INVALID_PARAMETER);
}

} // namespace
