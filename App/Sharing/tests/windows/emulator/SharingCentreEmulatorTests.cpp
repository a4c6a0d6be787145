// The sharing centre against the NAS emulator with the real sharing manager and engine: a
// cluster of two nodes is asked for the user's links page by page on each node, another
// user's links are never listed, and the user's own team folders come with their members.
#include "SharingCenterFixture.h"

#include "ShareManager.h"

#include "EmulatorSignIn.h"
#include "NasEmulator.h"

#include <sys/stat.h>

#include <string>

namespace {

using namespace sharingtest;
using Strings = std::vector<std::wstring>;

class SharingCentreNas : public SharingCentreTest {
protected:
    void SetUp() override {
        SharingCentreTest::SetUp();
        const std::string folder = ScratchFolder("nas");
        for (const char* dir :
             {"/shares", "/shares/home", "/shares/home/.Telva", "/shares/home/.Telva/Projects"})
            ::mkdir((folder + dir).c_str(), 0755);
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        options.watchSeconds = 3600;
        ASSERT_TRUE(m_nas.Start(folder, options)) << m_nas.Error();
    }
    // Signs the engine in (after the NAS is set up: a cluster node's slave id comes with the
    // login) and gives the pair the real manager.
    void SignIn() {
        ASSERT_EQ(telvatest::SignInEngine(win32::Utf8ToWide(m_nas.HttpUrl("/home/.Telva")), &m_tree), 0);
        m_manager.Attach(office);
        m_manager.SetServer(L"127.0.0.1", static_cast<USHORT>(m_nas.HttpPort()));
        m_manager.SetConnectionHandle(m_tree);
        office->m_pShareManager = &m_manager;
        office->m_nasRecord.hConnection = m_tree;
        m_home.GetDestPathInfo()->hConnection = m_tree;
        ASSERT_TRUE(m_nas.ClearJournal());
    }
    void TearDown() override {
        m_manager.Close();
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        m_nas.Stop();
        SharingCentreTest::TearDown();
    }
    // The nodes each link-list page was asked of, in order.
    std::vector<std::string> LinkPages() const {
        std::vector<std::string> nodes;
        for (const auto& e : m_nas.Journal())
            if (e.func == "get_share_list")
                nodes.push_back(e.slave);
        return nodes;
    }

    telvatest::NasEmulator m_nas;
    CShareManager m_manager;
    HANDLE m_tree = nullptr;
};

TEST_F(SharingCentreNas, EachNodeIsAskedPerPageOfTwentyAndOnlyTheUsersOwnLinksAreListed) {
    std::string links;
    const auto add = [&links](const std::string& ssid, const std::string& item, const std::string& creator,
                              const std::string& node) {
        if (!links.empty())
            links += ",";
        links += R"({"ssid": ")" + ssid + R"(", "creator": ")" + creator + R"(", "items": [")" + item +
                 R"("], "link_name": "", "download_link": "http://nas/share.cgi?ssid=)" + ssid +
                 R"(", "options": {}, "node": ")" + node + R"("})";
    };
    for (int i = 0; i < 22; ++i)
        add("a" + std::to_string(i), "/home/.Telva/Projects/f" + std::to_string(100 + i) + ".txt", "ann",
            "node1");
    add("b1", "/home/.Telva/Projects/g.txt", "ann", "node2");
    add("c1", "/home/.Telva/Projects/h.txt", "bob", "node2");
    const std::string folders =
        R"([{"event_type": 4, "type": 4, "status": 8, "owner": "ann", "share_id": "S1", "nas_id": "N1",
             "parent_id": "--------", "name": "Projects", "path": "/home/.Telva/Projects",
             "original_path": "/home/.Telva/Projects", "fkey": "",
             "receiver": [{"name": "bob", "display_name": "bob", "permission": 1, "status": 8},
                          {"name": "carl", "display_name": "carl", "permission": 1, "status": 32}]}])";
    ASSERT_TRUE(m_nas.SetConfig(R"({"slaves": ["node2"], "share_links": [)" + links + R"(], "team_folder_list": )" +
                                folders +
                                R"(, "sync_login": {"enabled": true, "cluster_status": 1, "slave_id": "node1", "enableACL": "0", )"
                                R"("home_section_fail": 0, "need_user_name": false}})"));
    SignIn();
    office->m_strSlaveID = L"node1";
    FolderPairInfo second;
    second.strMonitoredPath = m_local + L"Other\\";
    second.strSlaveID = L"node2";
    telvatest::FakeSession other(office, second);
    office->AddSession(&other);
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // The node signed in to is asked without a prefix, the other below its slave id.
        EXPECT_EQ(LinkPages(), (std::vector<std::string>{"", "node2", "", "node2"}));
        EXPECT_EQ(page.LastRefresh().bLinksRead, 1);
        EXPECT_EQ(page.m_ShareLinks.size(), 23u)
            << "22 of node1 and one of node2 (the paging goes on while a node has more), never bob's";
        for (const ShareLinkRecord& link : page.m_ShareLinks)
            EXPECT_EQ(link.strCreator, L"ann");
        EXPECT_EQ(page.LastRefresh().bTeamFolderRead, 1);
        EXPECT_EQ(Column(page, 0), (Strings{L"Telva/Projects"}));
        EXPECT_EQ(Column(page, 1), (Strings{L"Description: You shared with bob and 1 users."}));
        Press(page, IDC_SHARING_TAB_LINK);
        ASSERT_EQ(page.List().GetItemCount(), 23);
        // Page by page: node1's first twenty, node2's one, then node1's last two; each link
        // remembers the node it is kept on (its deletion goes there).
        std::vector<std::wstring> nodes;
        for (int row = 0; row < 23; ++row)
            nodes.push_back(page.ItemOf(row)->strNasID.GetString());
        std::vector<std::wstring> expected(20, L"node1");
        expected.push_back(L"node2");
        expected.insert(expected.end(), 2, L"node1");
        EXPECT_EQ(nodes, expected);
    });
    office->RemoveSession(&other);
}

} // namespace
