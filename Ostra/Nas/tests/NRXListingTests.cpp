// Folder listings against the NAS emulator: the get_list URL, which entries are kept, the
// virtual team-folder root with its paging, the outcomes, and the share tree.
#include "NRXListing.h"

#include "NasLayerTest.h"
#include "NetworkList.h"
#include "NetworkState.h"
#include "WinError.h"

#include <sys/stat.h>

#include <fstream>

namespace {

using telvatest::NasFault;

constexpr char kSyncCgi[] = "/cgi-bin/telva/telvasrv.cgi";

struct NodeArray {
    NRXNodeInfo** nodes = nullptr;
    int count = 0;
    ~NodeArray() { NRXFreeNodeArray(nodes, count); }
    void Reset() {
        NRXFreeNodeArray(nodes, count);
        nodes = nullptr;
        count = 0;
    }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < count; ++i)
            out.push_back(nodes[i]->szFileName);
        return out;
    }
};

struct Page {
    int result = -99;
    int status = -99;
    int total = -99;
    int nextStart = 0;
    int cursor = 0;
    int teamCount = 0;
    int maxList = -99;
    NodeArray array;
};

class NRXListingTest : public nrxtest::NasEmulatorTest {
protected:
    void SetUp() override {
        NasEmulatorTest::SetUp();
        const std::string shares = nas.SharesFolder();
        for (const char* folder : {"/Public/b", "/Public/TeamA/sub", "/Public/TeamB", "/Public/empty",
                                   "/home/.Telva/Mine", "/Public/secret"})
            MakeFolders(shares + folder);
        for (const char* file : {"/Public/a.txt", "/Public/c.txt", "/Public/d.txt"})
            std::ofstream(shares + file) << "hello";
    }

    void TeamFolders() {
        LPCWSTR origins[] = {L"/home/.Telva/TeamA/", L"/home/.Telva/TeamB/"};
        LPCWSTR teams[] = {L"/Public/TeamA/", L"/Public/TeamB/"};
        ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 2, origins, teams, nullptr), 0);
    }

    void List(Page& p, LPCWSTR path, int listType, int sortMode = 1, int pageSize = 200,
              int* pCancel = nullptr) {
        p.array.Reset();
        p.result = NRXGetNodeList(ctx.get(), L"127.0.0.1", port, L"", path, listType, pCancel, pageSize,
                                  sortMode, &p.status, &p.total, &p.nextStart, &p.array.count, &p.cursor,
                                  &p.teamCount, &p.maxList, &p.array.nodes);
    }
};

TEST_F(NRXListingTest, ListUrlBySortModeAndTypeMask) {
    struct Case {
        int bSyncCGI;
        int listType;
        int sortMode;
        const char* query;
    } cases[] = {
        {1, 3, 1,
         "is_iso=0&list_mode=all&path=%2FPublic&dir=ASC&limit=200&sort=natural&start=0&hidden_file=1"},
        {1, 6, 0,
         "is_iso=0&list_mode=all&path=%2FPublic&dir=DESC&limit=200&sort=mt&start=0&type=4&hidden_file=1"
         "&check_child=4&no_sort=1"},
        {1, 2, 2,
         "is_iso=0&list_mode=all&path=%2FPublic&dir=DESC&limit=200&sort=mt&start=0&type=4&hidden_file=1"},
        {0, 6, 0,
         "is_iso=0&list_mode=all&path=%2FPublic&dir=DESC&limit=200&sort=mt&start=0&type=4&hidden_file=1&no_"
         "sort=1"},
        {0, 1, 0,
         "is_iso=0&list_mode=all&path=%2FPublic&dir=DESC&limit=200&sort=mt&start=0&hidden_file=1&no_sort=1"},
    };
    for (const auto& c : cases) {
        ctx->bSyncCGI = c.bSyncCGI;
        Page p;
        List(p, L"Public", c.listType, c.sortMode);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.status, 0) << c.query;
        const auto e = nas.Journal().back();
        EXPECT_EQ(e.outcome, "served") << e.reason;
        EXPECT_EQ(e.cgi, c.bSyncCGI ? kSyncCgi : "/cgi-bin/filemanager/utilRequest.cgi");
        EXPECT_EQ(e.rawQuery, "func=get_list&sid=" + sid + "&" + c.query);
    }
}

TEST_F(NRXListingTest, EntriesKeptAndTheirFields) {
    ASSERT_TRUE(nas.SetConfig(R"({"entries": {
        "/Public/c.txt": {"remove": ["exist", "epochmt"]},
        "/Public/a.txt": {"remove": ["exist"], "set": {"privilege": "555", "orvel_share_id": "S-9", "orvel_type": 3}},
        "/Public/d.txt": {"set": {"exist": 0}}}})"));
    Page p;
    List(p, L"/Public", NRX_LIST_FILES | NRX_LIST_FOLDERS);
    ASSERT_EQ(p.result, 0);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.array.Names(),
              (std::vector<std::wstring>{L"a.txt", L"b", L"empty", L"secret", L"TeamA", L"TeamB"}))
        << "an entry without exist and time, and one the NAS no longer has, are dropped";
    EXPECT_EQ(p.total, 8);
    EXPECT_EQ(p.nextStart, 8) << "the next page starts after every entry the NAS sent";
    const NRXNodeInfo& a = *p.array.nodes[0];
    EXPECT_EQ(a.bIsFolder, 0);
    EXPECT_EQ(a.bExist, 1);
    EXPECT_EQ(a.llFileSize, 5);
    EXPECT_EQ(a.nAccessRight, 1) << "555";
    EXPECT_GT(a.llModifyTime, 0);
    const int64_t ft =
        (static_cast<int64_t>(a.ftModifyTime.dwHighDateTime) << 32) | a.ftModifyTime.dwLowDateTime;
    EXPECT_EQ(ft, a.llModifyTime * 10000000LL + 116444736000000000LL);
    EXPECT_EQ(a.nOrvelType, 3);
    EXPECT_STREQ(a.szOrvelShareID, L"S-9");
    const NRXNodeInfo& b = *p.array.nodes[1];
    EXPECT_EQ(b.bIsFolder, 1);
    EXPECT_EQ(b.nAccessRight, 2) << "755";
    EXPECT_STREQ(b.szOrvelShareID, L"") << "--- is no share";

    Page folders;
    List(folders, L"/Public", NRX_LIST_FOLDERS);
    EXPECT_EQ(folders.array.Names(),
              (std::vector<std::wstring>{L"b", L"empty", L"secret", L"TeamA", L"TeamB"}));
}

TEST_F(NRXListingTest, TeamFoldersComeFirstInTheVirtualRoot) {
    TeamFolders();
    Page p;
    List(p, L"/home/.Telva", NRX_LIST_FOLDERS | NRX_LIST_CHECK_CHILD);
    ASSERT_EQ(p.result, 0);
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.array.Names(), (std::vector<std::wstring>{L"TeamA", L"TeamB", L"Mine"}));
    for (int i = 0; i < 2; ++i) {
        const NRXNodeInfo& team = *p.array.nodes[i];
        EXPECT_EQ(team.llFileSize, 4096);
        EXPECT_EQ(team.nOrvelType, 8);
        EXPECT_EQ(team.bIsFolder, 1);
        EXPECT_EQ(team.nAccessRight, 2);
    }
    EXPECT_EQ(p.array.nodes[0]->bHaveChild, 1) << "TeamA holds a folder";
    EXPECT_EQ(p.array.nodes[1]->bHaveChild, 0);
    EXPECT_EQ(p.total, 3) << "the NAS's total and the two team folders";
    EXPECT_EQ(p.nextStart, 3);
    EXPECT_EQ(p.cursor, 2);
    EXPECT_EQ(p.teamCount, 2);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].Query("path"), "/Public/TeamA/") << "the have-child probe";
    EXPECT_EQ(journal[0].Query("limit"), "5");
    EXPECT_EQ(journal[2].Query("path"), "/home/.Telva");
    EXPECT_EQ(journal[2].Query("limit"), "198") << "the page holds the team folders too";

    // The next page starts in the NAS's list where the first one ended.
    List(p, L"/home/.Telva", NRX_LIST_FOLDERS | NRX_LIST_CHECK_CHILD);
    EXPECT_EQ(nas.Journal().back().Query("start"), "1");
    EXPECT_EQ(p.array.count, 0);
    EXPECT_EQ(p.total, 3);
    EXPECT_EQ(p.status, -1) << "a total without any entry on the page";

    // Inside a team folder the NAS lists its real path.
    Page inside;
    List(inside, L"/home/.Telva/TeamA", NRX_LIST_FOLDERS);
    EXPECT_EQ(inside.array.Names(), (std::vector<std::wstring>{L"sub"}));
    EXPECT_EQ(nas.Journal().back().Query("path"), "/Public/TeamA");
}

TEST_F(NRXListingTest, Outcomes) {
    ASSERT_TRUE(nas.SetConfig(R"({"denied": ["/Public/secret"]})"));
    Page p;
    List(p, L"/Public/secret", 3);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.status, ERROR_ACCESS_DENIED);
    EXPECT_EQ(p.array.nodes, nullptr);

    List(p, L"/Public/empty", 3);
    EXPECT_EQ(p.status, ERROR_NO_MORE_FILES);
    EXPECT_EQ(p.total, 0);

    ASSERT_TRUE(nas.SetConfig(R"({"max_file_list": 2})"));
    List(p, L"/Public", 3);
    EXPECT_EQ(p.status, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(p.maxList, 2);

    NasFault unavailable = Fault(kSyncCgi, "get_list");
    unavailable.status = 503;
    ASSERT_GT(nas.AddFault(unavailable), 0);
    List(p, L"/Public/b", 3);
    EXPECT_EQ(p.result, 12);
    EXPECT_EQ(p.status, -1);

    // A session the NAS refuses lists nothing: no empty folder, also at the virtual root
    // whose team folders the context knows.
    TeamFolders();
    for (LPCWSTR path : {L"/Public/b", L"/home/.Telva"}) {
        NasFault stale = Fault(kSyncCgi, "get_list");
        stale.hasBody = true;
        stale.body = R"({"status": 3, "success": "false"})";
        ASSERT_GT(nas.AddFault(stale), 0);
        List(p, path, 3);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.status, ERROR_NOT_AUTHENTICATED);
        EXPECT_EQ(p.array.nodes, nullptr);
    }

    int cancel = 1;
    const size_t before = nas.Journal().size();
    List(p, L"/Public/b", 3, 1, 200, &cancel);
    EXPECT_EQ(p.status, ERROR_REQUEST_ABORTED);
    EXPECT_EQ(nas.Journal().size(), before) << "nothing was sent";

    List(p, nullptr, 3);
    EXPECT_EQ(p.result, 8);
}

TEST_F(NRXListingTest, AnUnreachableNasIsToldFromAMissingNetwork) {
    port = nrxtest::ClosedPort();

    Page p;
    List(p, L"/Public", 3);
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.status, ERROR_BAD_NETPATH) << "the network is up: the NAS does not answer";

    win32test::SetNetworkProbeAnswers(false, false);
    win32test::SetNetworkConnectivity(NLM_CONNECTIVITY_DISCONNECTED);
    Page down;
    List(down, L"/Public", 3);
    EXPECT_EQ(down.result, 2);
    EXPECT_EQ(down.status, ERROR_NETWORK_UNREACHABLE);
}

TEST_F(NRXListingTest, ShareTreeAndFolderInformation) {
    MakeFolders(nas.SharesFolder() + "/USB1");
    ASSERT_TRUE(nas.SetConfig(R"({"externals": ["USB1"], "readonly": ["/home"]})"));
    NodeArray shares;
    int status = -99;
    EXPECT_EQ(NRXGetFolderList(ctx.get(), L"127.0.0.1", port, L"", NRX_NODE_ALL, nullptr, &status,
                               &shares.count, &shares.nodes),
              0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(shares.Names(), (std::vector<std::wstring>{L"home", L"Public", L"USB1"}));
    EXPECT_EQ(shares.nodes[0]->nAccessRight, 1) << "cls r";
    EXPECT_EQ(shares.nodes[1]->nAccessRight, 2) << "cls w";
    EXPECT_EQ(shares.nodes[2]->bIsFolder, 1);
    EXPECT_EQ(shares.nodes[2]->bExist, 0);
    EXPECT_EQ(nas.Journal().back().Query("node"), "share_root");

    NasFault odd = Fault(kSyncCgi, "get_tree");
    odd.hasBody = true;
    odd.body = R"([{"text":"Public","iconCls":"folder","cls":"w"},{"text":"iso","iconCls":"iso","cls":"w"},)"
               R"({"text":"","iconCls":"folder"},{"text":"Disk","iconCls":"external","cls":"5"}])";
    ASSERT_GT(nas.AddFault(odd), 0);
    shares.Reset();
    EXPECT_EQ(NRXGetFolderList(ctx.get(), L"127.0.0.1", port, L"", NRX_NODE_ALL, nullptr, &status,
                               &shares.count, &shares.nodes),
              0);
    EXPECT_EQ(shares.Names(), (std::vector<std::wstring>{L"Public", L"Disk"}))
        << "only folders and external disks";

    NRXNodeInfo node{};
    EXPECT_EQ(NRXGetFolderInformation(ctx.get(), L"127.0.0.1", port, L"", L"/", L"/Public", NRX_NODE_ALL, 0,
                                      nullptr, &status, &node),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(node.szFileName, L"Public");
    EXPECT_EQ(NRXGetFolderInformation(ctx.get(), L"127.0.0.1", port, L"", L"/", L"public", NRX_NODE_ALL, 0,
                                      nullptr, &status, &node),
              0);
    EXPECT_EQ(status, ERROR_PATH_NOT_FOUND) << "share names are matched exactly";

    TeamFolders();
    EXPECT_EQ(NRXGetFolderInformation(ctx.get(), L"127.0.0.1", port, L"", L"/home/.Telva/TeamA", L"sub",
                                      NRX_NODE_ALL, 0, nullptr, &status, &node),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(node.szFileName, L"sub");
    EXPECT_EQ(nas.Journal().back().Query("node"), "/Public/TeamA") << "the team folder's real path";

    ASSERT_TRUE(nas.ExpireSession(sid));
    shares.Reset();
    EXPECT_EQ(NRXGetFolderList(ctx.get(), L"127.0.0.1", port, L"", NRX_NODE_ALL, nullptr, &status,
                               &shares.count, &shares.nodes),
              0);
    EXPECT_EQ(status, ERROR_NOT_AUTHENTICATED);
    EXPECT_EQ(shares.nodes, nullptr);
}

// The record keeps a name at its own length, up to the longest a record takes; a longer
// one leaves the record's name as it was.
TEST(NRXNodeName, KeptUpToTheRecordsCapacity) {
    const std::wstring longest(kNRXNodeNameCapacity - 1, L'n');
    struct Case {
        std::wstring name;
        bool kept;
    } cases[] = {{L"", true}, {L"a.txt", true}, {longest, true}, {longest + L"x", false}};
    for (const Case& c : cases) {
        NRXNodeInfo node{};
        node.szFileName = L"before";
        EXPECT_EQ(NRXSetNodeName(node, c.name), c.kept) << c.name.size();
        EXPECT_EQ(node.szFileName, c.kept ? c.name : L"before") << c.name.size();
    }
}

} // namespace
