// Questions on one NAS path against the NAS emulator: the stat request (kind filter,
// existence, access right, extended privilege, times, the fast-CGI fallback, team
// folders), the folder and presence tests built on it, the folder size and the
// permission check.
#include "NRXPathQuery.h"

#include "NasLayerTest.h"
#include "NRXResult.h"
#include "NRXTransferFrame.h"
#include "WinError.h"

#include <fstream>

namespace {

using telvatest::NasFault;

constexpr char kSyncCgi[] = "/cgi-bin/telva/telvasrv.cgi";
constexpr char kSyncFcgi[] = "/cgi-bin/telva/telvasrv.fcgi";

struct Stat {
    int result = -99;
    int status = -99;
    NRXNodeInfo node;
};

class NRXPathQueryTest : public nrxtest::NasEmulatorTest {
protected:
    void SetUp() override {
        NasEmulatorTest::SetUp();
        const std::string shares = nas.SharesFolder();
        for (const char* folder : {"/Public/docs", "/Public/TeamData/T1", "/home/.Telva"})
            MakeFolders(shares + folder);
        for (const char* file : {"/Public/a.txt", "/Public/b.txt", "/Public/docs/x.bin"})
            std::ofstream(shares + file) << "hello";
    }

    std::unique_ptr<Stat> Ask(LPCWSTR name, LPCWSTR folder, int flags, int mask = 3, int* pCancel = nullptr) {
        auto s = std::make_unique<Stat>();
        s->result = NRXGetPathInformation(ctx.get(), L"127.0.0.1", port, nullptr, name, folder, flags, mask,
                                          0, pCancel, &s->status, &s->node);
        return s;
    }

    void Body(const std::string& body, const char* cgi = kSyncCgi, const char* func = "stat") {
        NasFault f = Fault(cgi, func);
        f.hasBody = true;
        f.body = body;
        ASSERT_GE(nas.AddFault(f), 0);
    }

    std::vector<telvatest::NasJournalEntry> Served(const std::string& func) {
        std::vector<telvatest::NasJournalEntry> out;
        for (auto& e : nas.Journal())
            if (e.func == func)
                out.push_back(e);
        return out;
    }
};

TEST_F(NRXPathQueryTest, StatKindFilterAndExistence) {
    auto s = Ask(L"docs", L"/Public", NRX_NODE_IS_FOLDER, NRX_LIST_FILES);
    EXPECT_EQ(s->result, 0);
    EXPECT_EQ(s->status, ERROR_PATH_NOT_FOUND) << "a folder asked as a file";
    for (int mask : {NRX_LIST_FOLDERS, NRX_LIST_FILES | NRX_LIST_FOLDERS}) {
        s = Ask(L"docs", L"Public", NRX_NODE_IS_FOLDER, mask);
        EXPECT_EQ(s->result, 0) << mask;
        EXPECT_EQ(s->status, 0) << mask;
        EXPECT_EQ(s->node.bIsFolder, 1) << mask;
    }
    const auto stats = Served("stat");
    ASSERT_FALSE(stats.empty());
    EXPECT_EQ(stats.back().Query("path"), "/Public");
    EXPECT_EQ(stats.back().Query("file_name"), "docs");
    EXPECT_EQ(stats.back().Query("file_total"), "1");
    EXPECT_TRUE(stats.back().Query("get_privilege").empty()) << "the plain form";

    ASSERT_TRUE(nas.SetConfig(R"({"entries": {"/Public/a.txt": {"set": {"exist": 0}},
                                              "/Public/b.txt": {"remove": ["exist", "epochmt"]}}})"));
    for (LPCWSTR name : {L"a.txt", L"b.txt", L"missing.txt"}) {
        s = Ask(name, L"/Public", NRX_NODE_FILE_SIZE);
        EXPECT_EQ(s->result, 0) << name;
        EXPECT_EQ(s->status, ERROR_PATH_NOT_FOUND) << name;
    }

    // The name is compared with its letter case: a reply naming only Docs holds no record.
    Body(R"({"status":1,"total":1,"datas":[{"filename":"Docs","isfolder":1,"exist":1,"epochmt":7}]})");
    win32test::ClearDebugOutput();
    s = Ask(L"docs", L"/Public", NRX_NODE_IS_FOLDER);
    EXPECT_EQ(s->result, NRX_PARSE_XML_FAIL);
    EXPECT_EQ(s->status, -1);
    bool line = false;
    for (const auto& l : win32test::DebugOutput())
        line = line || l.find(L"Get path num (0) != 1") != std::wstring::npos;
    EXPECT_TRUE(line);
}

TEST_F(NRXPathQueryTest, StatOutcomesOfTheNas) {
    struct Case {
        const char* body;
        int result;
        int status;
    } const cases[] = {
        {R"({"status":4})", 0, ERROR_ACCESS_DENIED},
        {R"({"status":5})", 0, ERROR_PATH_NOT_FOUND},
        {R"({"status":77})", 0, -1},
        {R"({"total":1,"datas":[{"filename":"a.txt","exist":1,"epochmt":9}]})", 0, 0},
        {"", NRX_PARSE_XML_FAIL, -1},
        {"not json", NRX_PARSE_XML_FAIL, -1},
    };
    for (const auto& c : cases) {
        Body(c.body);
        auto s = Ask(L"a.txt", L"/Public", NRX_NODE_FILE_SIZE);
        EXPECT_EQ(s->result, c.result) << c.body;
        EXPECT_EQ(s->status, c.status) << c.body;
    }
    ASSERT_TRUE(nas.SetConfig(R"({"denied": ["/Public/docs"]})"));
    auto s = Ask(L"x.bin", L"/Public/docs", NRX_NODE_FILE_SIZE);
    EXPECT_EQ(s->status, ERROR_ACCESS_DENIED) << "the emulator refuses with NAS status 4";
    s = Ask(L"x.bin", L"/Public/none", NRX_NODE_FILE_SIZE);
    EXPECT_EQ(s->status, ERROR_PATH_NOT_FOUND) << "a missing parent folder";

    LONG cancel = 1;
    const size_t before = nas.Journal().size();
    s = Ask(L"a.txt", L"/Public", NRX_NODE_FILE_SIZE, 3, &cancel);
    EXPECT_EQ(s->result, NRX_PARSE_XML_FAIL);
    EXPECT_EQ(s->status, -1);
    EXPECT_EQ(nas.Journal().size(), before) << "cancelled before any exchange";
    EXPECT_EQ(NRXGetPathInformation(ctx.get(), L"127.0.0.1", port, nullptr, L"a.txt", L"/Public", 0, 3, 0,
                                    nullptr, &s->status, &s->node),
              NRX_PARSE_XML_INVALID_PARAMETER);
}

TEST_F(NRXPathQueryTest, StatFields) {
    ASSERT_TRUE(
        nas.SetConfig(R"({"entries": {"/Public/a.txt": {"set": {"epochmt": 5000000000, "filesize": "42"}}},
                                  "readonly": ["/Public/docs"]})"));
    auto s = Ask(L"a.txt", L"/Public",
                 NRX_NODE_FILETIME | NRX_NODE_MODIFY_TIME | NRX_NODE_FILE_SIZE | NRX_NODE_FILE_NAME);
    ASSERT_EQ(s->status, 0);
    const uint64_t ft = (static_cast<uint64_t>(s->node.ftModifyTime.dwHighDateTime) << 32) |
                        s->node.ftModifyTime.dwLowDateTime;
    EXPECT_EQ(ft, 166444736000000000ULL) << "a time after 2106 keeps its seconds";
    EXPECT_EQ(s->node.llModifyTime, 5000000000LL);
    EXPECT_EQ(s->node.llFileSize, 42);
    EXPECT_EQ(s->node.szFileName, L"a.txt");
    EXPECT_EQ(s->node.nPrivilegeEx, -1) << "not asked for";
    EXPECT_EQ(s->node.nAccessRight, 0) << "not asked for";

    struct Right {
        const char* privilege;
        int right;
    } const rights[] = {{"755", 2}, {"555", 1}, {"300", 2}, {"100", 0}};
    for (const auto& r : rights) {
        ASSERT_TRUE(nas.SetConfig(std::string(R"({"entries": {"/Public/b.txt": {"set": {"privilege": ")") +
                                  r.privilege + R"("}}}})"));
        s = Ask(L"b.txt", L"/Public", NRX_NODE_ACCESS_RIGHT);
        EXPECT_EQ(s->node.nAccessRight, r.right) << r.privilege;
    }

    // The upload check of a missing path still reports what the user may do there.
    s = Ask(L"new.txt", L"/Public/docs", NRX_NODE_UPLOAD_CHECK);
    EXPECT_EQ(s->result, 0);
    EXPECT_EQ(s->status, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(s->node.nPrivilegeEx, 1);
    auto stats = Served("stat");
    EXPECT_NE(stats.back().rawQuery.find("&get_privilege=1&check_upload=1&sid="), std::string::npos)
        << stats.back().rawQuery;
    s = Ask(L"x.bin", L"/Public/docs", NRX_NODE_PRIVILEGE | NRX_NODE_VERSIONING);
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(s->node.nVersioningSupport, 0);
    stats = Served("stat");
    EXPECT_NE(stats.back().rawQuery.find("&get_privilege=1&get_versioning=1&sid="), std::string::npos)
        << stats.back().rawQuery;
    Body(R"({"status":1,"total":1,"datas":[{"filename":"a.txt","exist":1,"epochmt":3,"privilege_ex":7}]})");
    s = Ask(L"a.txt", L"/Public", NRX_NODE_PRIVILEGE);
    EXPECT_EQ(s->node.nPrivilegeEx, -1) << "an unknown privilege";
}

TEST_F(NRXPathQueryTest, FastCgiFailureFallsBackOnce) {
    ctx->bFastCGI = 1;
    auto s = Ask(L"a.txt", L"/Public", NRX_NODE_FILE_SIZE);
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(Served("stat").back().cgi, kSyncFcgi);

    ASSERT_TRUE(nas.ClearJournal());
    NasFault f = Fault(kSyncFcgi, "stat");
    f.status = 500;
    ASSERT_GE(nas.AddFault(f), 0);
    s = Ask(L"a.txt", L"/Public", NRX_NODE_FILE_SIZE);
    EXPECT_EQ(s->result, 0);
    EXPECT_EQ(s->status, 0);
    const auto stats = Served("stat");
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].cgi, kSyncFcgi);
    EXPECT_EQ(stats[1].cgi, kSyncCgi);
    EXPECT_EQ(ctx->bFastCGI, 1) << "the context keeps its flag";
}

TEST_F(NRXPathQueryTest, TeamFolderItselfIsAskedByItsOwnName) {
    LPCWSTR origins[] = {L"/home/.Telva/Team1/"};
    LPCWSTR teams[] = {L"vtf://T1/"};
    ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 1, origins, teams, nullptr), 0);
    ASSERT_TRUE(nas.SetConfig(R"({"team_folders": {"T1": "/Public/TeamData/T1"}})"));
    auto s = Ask(L"Team1", L"/home/.Telva", NRX_NODE_IS_FOLDER | NRX_NODE_FILE_NAME);
    EXPECT_EQ(s->result, 0);
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(s->node.bIsFolder, 1);
    EXPECT_EQ(s->node.szFileName, L"T1");
    const auto stats = Served("stat");
    EXPECT_EQ(stats.back().Query("path"), "vtf://T1");
    EXPECT_NE(stats.back().rawQuery.find("&file_name=&"), std::string::npos) << stats.back().rawQuery;

    // A team folder on another cluster node is asked at that node.
    LPCWSTR slaves[] = {L"S2"};
    ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 1, origins, teams, slaves), 0);
    nrxtest::SetText(ctx->szSlaveID, L"S0");
    ASSERT_TRUE(nas.SetConfig(R"({"slaves": ["S2"]})"));
    s = Ask(L"x.bin", L"/home/.Telva/Team1", NRX_NODE_FILE_SIZE);
    EXPECT_EQ(s->status, ERROR_PATH_NOT_FOUND) << "the team folder holds no x.bin";
    EXPECT_EQ(Served("stat").back().slave, "S2");
    EXPECT_EQ(Served("stat").back().Query("path"), "vtf://T1");

    // A team folder the user may not open counts as absent.
    Body(R"({"status":4})");
    s = Ask(L"Team1", L"/home/.Telva", NRX_NODE_IS_FOLDER);
    EXPECT_EQ(s->status, ERROR_PATH_NOT_FOUND);
}

TEST_F(NRXPathQueryTest, FolderAndPresenceTests) {
    int status = -99, folder = -99, present = -99;
    EXPECT_EQ(NRXIsPathDirectory(ctx.get(), L"127.0.0.1", port, nullptr, L"/Public/docs", nullptr, &status,
                                 &folder),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(folder, 1);
    EXPECT_EQ(NRXIsPathDirectory(ctx.get(), L"127.0.0.1", port, nullptr, L"Public/a.txt", nullptr, &status,
                                 &folder),
              0);
    EXPECT_EQ(folder, 0);
    EXPECT_EQ(NRXIsPathDirectory(ctx.get(), L"127.0.0.1", port, nullptr, L"/Public/none", nullptr, &status,
                                 &folder),
              0);
    EXPECT_EQ(status, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(
        NRXIsPathDirectory(ctx.get(), L"127.0.0.1", port, nullptr, L"/Public", nullptr, &status, &folder),
        NRX_PARSE_XML_INVALID_PARAMETER)
        << "a share has no folder part";

    struct Case {
        LPCWSTR path;
        int bFolder;
        int result;
        int present;
    } const cases[] = {
        {L"/Public/a.txt", 0, 0, 1},      {L"/Public/a.txt", 1, 0, 0}, {L"/Public/docs", 1, 0, 1},
        {L"/Public/docs", 0, 0, 0},       {L"/Public", 1, 0, 1},       {L"/Nothing", 1, 0, 0},
        {L"/", 1, NRX_PARSE_XML_FAIL, 0},
    };
    for (const auto& c : cases) {
        const int rc = NRXIsPathPresent(ctx.get(), L"127.0.0.1", port, nullptr, c.path, c.bFolder, 0, nullptr,
                                        &status, &present);
        EXPECT_EQ(rc, c.result) << c.path << " " << c.bFolder;
        EXPECT_EQ(present, c.present) << c.path << " " << c.bFolder;
    }
    // A share the user may not open still exists.
    NasFault f = Fault(kSyncCgi, "get_tree");
    f.hasBody = true;
    f.body = R"({"status":4})";
    ASSERT_GE(nas.AddFault(f), 0);
    EXPECT_EQ(NRXIsPathPresent(ctx.get(), L"127.0.0.1", port, nullptr, L"/Public", 1, 0, nullptr, &status,
                               &present),
              0);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    EXPECT_EQ(present, 1);
}

TEST_F(NRXPathQueryTest, FolderSize) {
    int status = -99;
    int64_t size = -99;
    EXPECT_EQ(
        NRXGetFolderSize(ctx.get(), L"127.0.0.1", port, nullptr, L"docs", L"Public", nullptr, &status, &size),
        0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size, 5);
    const auto asked = Served("properties");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Query("path"), "/Public");
    EXPECT_EQ(asked[0].Query("name"), "docs");

    struct Case {
        const char* body;
        int result;
        int status;
        int64_t size;
    } const cases[] = {
        {R"({"status":1,"size":"1234"})", 0, 0, 1234},
        {R"({"status":1,"size":7})", 0, 0, 7},
        {R"({"status":1})", 0, ERROR_INVALID_PARAMETER, 0},
        {R"({"status":1,"size":"-4"})", 0, ERROR_INVALID_PARAMETER, 0},
        {R"({"status":4})", 0, ERROR_ACCESS_DENIED, 0},
        {R"({"status":5})", 0, ERROR_PATH_NOT_FOUND, 0},
        {R"({"status":99})", 0, -1, 0},
        {"", NRX_PARSE_XML_FAIL, -1, 0},
    };
    for (const auto& c : cases) {
        Body(c.body, kSyncCgi, "properties");
        status = -99;
        size = -99;
        EXPECT_EQ(NRXGetFolderSize(ctx.get(), L"127.0.0.1", port, nullptr, L"docs", L"/Public", nullptr,
                                   &status, &size),
                  c.result)
            << c.body;
        EXPECT_EQ(status, c.status) << c.body;
        EXPECT_EQ(size, c.size) << c.body;
    }
}

TEST_F(NRXPathQueryTest, PermissionCheck) {
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/Public/docs"]})"));
    int status = -99, readOnly = -99;
    EXPECT_EQ(NRXTelvaCheckPermission(ctx.get(), L"127.0.0.1", port, nullptr, L"/Public", L"docs", nullptr,
                                      &status, &readOnly),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readOnly, 1);
    EXPECT_EQ(Served("orvel_check_permission").back().Query("path"), "/Public/docs");
    EXPECT_EQ(NRXTelvaCheckPermission(ctx.get(), L"127.0.0.1", port, nullptr, L"/Public", L"a.txt", nullptr,
                                      &status, nullptr),
              0);
    EXPECT_EQ(status, 0);

    struct Case {
        const char* body;
        int result;
        int status;
        int readOnly;
    } const cases[] = {
        {R"({"status":1,"readonly":"true"})", 0, 0, 1},
        {R"({"status":1,"readonly":true})", 0, 0, 1},
        {R"({"status":1,"readonly":"yes"})", 0, 0, 0},
        {R"({"status":4})", 0, NRX_PERMISSION_DENY, 0},
        {R"({"readonly":"true"})", NRX_PARSE_XML_FAIL, -1, -99},
    };
    for (const auto& c : cases) {
        Body(c.body, kSyncCgi, "orvel_check_permission");
        status = readOnly = -99;
        EXPECT_EQ(NRXTelvaCheckPermission(ctx.get(), L"127.0.0.1", port, nullptr, L"/Public", L"a.txt",
                                          nullptr, &status, &readOnly),
                  c.result)
            << c.body;
        EXPECT_EQ(status, c.status) << c.body;
        EXPECT_EQ(readOnly, c.readOnly) << c.body;
    }
    EXPECT_EQ(NRXTelvaCheckPermission(ctx.get(), L"127.0.0.1", port, nullptr, L"", L"Public", nullptr,
                                      &status, nullptr),
              NRX_PARSE_XML_INVALID_PARAMETER)
        << "a share has no folder";
}

TEST_F(NRXPathQueryTest, TransfersAskThroughTheRegisteredQueries) {
    NRXRegisterPathQueries();
    const NRXPathQueries q = NRXGetPathQueries();
    ASSERT_NE(q.GetFileSize, nullptr);
    ASSERT_NE(q.CheckPermission, nullptr);
    int status = -99;
    int64_t size = -1;
    EXPECT_EQ(q.GetFileSize(ctx.get(), L"127.0.0.1", port, nullptr, L"x.bin", L"/Public/docs", nullptr,
                            &status, &size),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(
        q.GetFileSize(ctx.get(), L"127.0.0.1", port, nullptr, L"docs", L"/Public", nullptr, &status, &size),
        0);
    EXPECT_EQ(status, ERROR_PATH_NOT_FOUND) << "a folder has no file size";
    ASSERT_TRUE(nas.SetConfig(R"({"denied": ["/Public/docs"]})"));
    EXPECT_EQ(q.CheckPermission(ctx.get(), L"127.0.0.1", port, nullptr, L"/Public/docs", L"x.bin", nullptr,
                                &status, nullptr),
              0);
    EXPECT_EQ(status, NRX_PERMISSION_DENY);
    NRXSetPathQueries(nullptr);
}

} // namespace
