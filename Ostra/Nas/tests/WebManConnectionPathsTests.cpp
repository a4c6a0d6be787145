// The NAS connection's questions on one path against the emulator: what stays outside
// the connection's root, existence, the folder test, the information by node field flags
// and by information flags, the attempts while the NAS is busy and a lost NAS; and the
// connection's information query.
#include "WebManConnection.h"

#include "LoginTestSupport.h"
#include "NRXListing.h"
#include "NRXPathQuery.h"
#include "NasLayerTest.h"
#include "NetworkList.h"
#include "NetworkState.h"
#include "Clock.h"
#include "OstraLog.h"
#include "WinError.h"

#include <fstream>
#include <memory>

namespace {

using telvatest::NasFault;

// Ties a fault to the sync CGI, so that requests to other addresses of the emulator keep their
// normal answers.
constexpr char kSyncCgi[] = "/cgi-bin/telva/telvasrv.cgi";

// Each test puts questions to a logged-in connection and checks both the answer and the requests
// it cost. SetUp opens connection 0 on /Public/Sync; each further Open appends one, so the first
// that a test opens itself is Connection(1).
class WebManPathsTest : public nrxtest::NasEmulatorTest {
protected:
    // The sync CGI without its fast form, so each attempt is one exchange.
    telvatest::NasOptions Options() const override {
        // The base SetUp calls this while starting the emulator, so the setting is in force before
        // the first login.
        telvatest::NasOptions o;
        o.config = R"({"prepare": {"fcgi": 0}})";
        return o;
    }

    void SetUp() override {
        NasEmulatorTest::SetUp();
        VSetFileLogMask(0xFFFFFFFF);
        // The network counts as present unless a test says otherwise, so that a NAS that does not
        // answer can be told from a network that is down.
        win32test::SetNetworkProbeAnswers(true, true);
        const std::string shares = nas.SharesFolder();
        MakeFolders(shares + "/Public/Sync/docs");
        // A sibling whose name begins with the root's name, for the tests of what lies outside the
        // root.
        MakeFolders(shares + "/Public/Sync2");
        MakeFolders(shares + "/Multimedia");
        for (const char* file : {"/Public/Sync/a.txt", "/Public/Sync2/a.txt"})
            std::ofstream(shares + file) << "hello";
        // Comes last because the login needs the running emulator and its port, both ready only
        // after the base SetUp.
        root = Open(L"/Public/Sync");
    }

    void TearDown() override {
        // Some tests scale the clock; it is put back before anything else is taken down.
        win32test::SetClockMode(win32test::ClockMode::Real());
        // The logins made here create secrets that the base fixture does not know of. They have to
        // be added before the base TearDown, which searches the log and the debug output for every
        // one in the list.
        for (const auto& secret : logintest::JournalSecrets(nas))
            AddSecret(secret);
        // The connections go while the emulator still runs and before the base fixture searches
        // the log, so whatever they write on closing is searched too.
        m_connections.clear();
        VSetFileLogMask(0);
        NasEmulatorTest::TearDown();
    }

    // A connection logged in at the emulator with this root path; its URL root.
    std::wstring Open(const std::wstring& rootPath) {
        // The connection is stored before it logs in and stays stored if the login fails, so the
        // indexes used by the tests do not shift.
        m_connections.push_back(std::make_unique<CVWebManConnection>(
            L"PC-1", L"UUID-1", L"client-7", L"NASUID-0001", L"NASSUID-0001", L"NASCUID-0001",
            L"USERCUID-ANN", 1, L"4.3.0", L"3.1.0", L"TelvaTest/1.0", 0, L"", L"", L"", L"", FALSE, nullptr,
            nullptr));
        const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port) + rootPath;
        int match = -1, retry = 0;
        DWORD timeout = 5000;
        OstraNASAddressInfo address{};
        OstraTwoStepInfo twoStep{};
        twoStep.lpText = L"";
        const int rc =
            m_connections.back()->Open(url.c_str(), L"ann", L"Ann-Secret-1", 0, 0, L"", L"", &match, nullptr,
                                       &timeout, &address, &retry, &twoStep, FALSE);
        // A fatal assertion cannot be used in a function that returns a value, so a failed login
        // is recorded and the test goes on.
        EXPECT_EQ(rc, 0) << "login at " << win32::WideToUtf8(url);
        return url;
    }
    // at() throws for an index that no Open has filled.
    CVWebManConnection& Connection(size_t i = 0) { return *m_connections.at(i); }

    // Counts from the emulator's start, since the journal is not cleared in these tests. A test
    // therefore compares with a count taken earlier, or knows the full total, as the busy test
    // does with 3 and then 6.
    size_t Calls(const std::string& func) {
        size_t n = 0;
        for (const auto& e : nas.Journal())
            n += e.func == func ? 1 : 0;
        return n;
    }
    // Goes through the whole journal so that the latest match wins; with no match the entry stays
    // as default constructed.
    telvatest::NasJournalEntry Last(const std::string& func) {
        telvatest::NasJournalEntry last;
        for (auto& e : nas.Journal())
            if (e.func == func)
                last = e;
        return last;
    }
    // Puts a made-up body in place of the next `count` answers to a function. A stat fault is left
    // without a path, while the others are tied to the sync CGI.
    void Reply(const char* func, const std::string& body, int count = 1) {
        NasFault f = Fault(std::string(func) == "stat" ? "" : kSyncCgi, func);
        f.hasBody = true;
        f.body = body;
        f.count = count;
        ASSERT_GE(nas.AddFault(f), 0);
    }

    int Info(const std::wstring& path, DWORD fields, NRXNodeInfo& node, LONG* cancel = nullptr) {
        return Connection().GetPathInfo(0, fields, path.c_str(), 3, nullptr, cancel, &node);
    }

    // The URL of connection 0. Later calls of Open leave it alone, so root + name keeps pointing
    // into /Public/Sync.
    std::wstring root;
    std::vector<std::unique_ptr<CVWebManConnection>> m_connections;
};

TEST_F(WebManPathsTest, PathsOutsideTheRootAskNothing) {
    auto node = std::make_unique<NRXNodeInfo>();
    // A path inside the root first, to show that the question works: "hello" has 5 bytes. The stat
    // names the folder in its path, not the whole file path.
    EXPECT_EQ(Info(root + L"/a.txt", NRX_NODE_FILE_SIZE, *node), 0);
    EXPECT_EQ(node->llFileSize, 5);
    EXPECT_EQ(Last("stat").Query("path"), "/Public/Sync");
    // The baseline: after all the refused paths below the count must still be this one.
    const size_t stats = Calls("stat");

    // Each path departs from the root in one way: the host, the port (a 0 appended, so 8080 would
    // become 80800), a sibling with the same beginning, and a dot component that only leaves the
    // root once it is resolved. The list below adds an empty path and one without scheme and host.
    const std::wstring other = L"http://127.0.0.2:" + std::to_wstring(port) + L"/Public/Sync/a.txt";
    const std::wstring otherPort = L"http://127.0.0.1:" + std::to_wstring(port) + L"0/Public/Sync/a.txt";
    const std::wstring sibling = L"http://127.0.0.1:" + std::to_wstring(port) + L"/Public/Sync2/a.txt";
    const std::wstring dotted = root + L"/../Sync2/a.txt";
    for (const std::wstring& path :
         {other, otherPort, sibling, dotted, std::wstring(), std::wstring(L"/Public/Sync/a.txt")}) {
        EXPECT_EQ(Info(path, NRX_NODE_FILE_SIZE, *node), ERROR_INVALID_PARAMETER) << win32::WideToUtf8(path);
        // 7 is neither answer, so a 0 afterwards shows that the call wrote the result even though
        // it failed. The other tests use the same start value.
        BOOL present = 7;
        // The existence and folder questions take 2 with a full URL and 0 with a path on the NAS.
        // For a path outside the root they answer -1, where GetPathInfo answers
        // ERROR_INVALID_PARAMETER.
        EXPECT_EQ(Connection().IsPathPresentEx(2, path.c_str(), FALSE, FALSE, nullptr, nullptr, &present),
                  -1);
        EXPECT_EQ(present, 0);
        BOOL folder = 7;
        EXPECT_EQ(Connection().IsPathDirectory(2, path.c_str(), FALSE, nullptr, nullptr, &folder), -1);
        OstraFileInformation info{};
        EXPECT_EQ(Connection().GetPathInformation(2, NRX_NODE_FILE_SIZE, path.c_str(), FALSE, nullptr,
                                                  nullptr, &info),
                  -1);
    }
    EXPECT_EQ(Calls("stat"), stats) << "nothing asked of a path outside the root";
    BOOL present = 7;
    // The same limit has to hold for the other form of path, which has no host or port to compare.
    EXPECT_EQ(
        Connection().IsPathPresentEx(0, L"/Public/Sync2/a.txt", FALSE, FALSE, nullptr, nullptr, &present), -1)
        << "a NAS path beside the root";
    EXPECT_EQ(Connection().IsPathPresentEx(0, L"/Public/Sync/../Sync2/a.txt", FALSE, FALSE, nullptr, nullptr,
                                           &present),
              -1)
        << "a NAS path that leaves the root by its dot component";
    EXPECT_EQ(Calls("stat"), stats);
}

TEST_F(WebManPathsTest, BusyNasIsAskedThreeTimesAndALostOneByTheNetwork) {
    auto node = std::make_unique<NRXNodeInfo>();
    NasFault busy = Fault("", "stat");
    busy.status = 503;
    // Two busy answers and then the real one make three requests, so the question still succeeds
    // on its last attempt.
    busy.count = 2;
    ASSERT_GE(nas.AddFault(busy), 0);
    win32test::ClearDebugOutput();
    EXPECT_EQ(Info(root + L"/a.txt", NRX_NODE_FILE_SIZE, *node), 0);
    EXPECT_EQ(Calls("stat"), 3u);
    // Counts one line per repeated attempt: three attempts, two repeats. The debug output was
    // cleared above so that earlier lines do not count.
    int lines = 0;
    for (const auto& l : win32test::DebugOutput())
        lines +=
            l.find(L"GetPathInfo() NRXGetPathInformation dwParseResult(12) retry)") != std::wstring::npos;
    EXPECT_EQ(lines, 2);

    // Now all three attempts meet a busy NAS. The total goes from 3 to 6 and no further, so there
    // is no fourth attempt.
    busy.count = 3;
    ASSERT_GE(nas.AddFault(busy), 0);
    EXPECT_EQ(Info(root + L"/a.txt", NRX_NODE_FILE_SIZE, *node), -1) << "three busy answers";
    EXPECT_EQ(Calls("stat"), 6u);

    // Nothing listens any more, but the network probes still answer yes, so the blame falls on the
    // NAS: ERROR_BAD_NETPATH.
    nas.Stop();
    EXPECT_EQ(Info(root + L"/a.txt", NRX_NODE_FILE_SIZE, *node), ERROR_BAD_NETPATH);
    BOOL present = 7;
    EXPECT_EQ(
        Connection().IsPathPresentEx(2, (root + L"/a.txt").c_str(), FALSE, FALSE, nullptr, nullptr, &present),
        ERROR_BAD_NETPATH);
    BOOL folder = 7;
    EXPECT_EQ(Connection().IsPathDirectory(2, (root + L"/docs").c_str(), FALSE, nullptr, nullptr, &folder),
              -1)
        << "the folder test answers the request's status";
    // With the probes failing and the system reporting no connection, the same question now blames
    // the network instead.
    win32test::SetNetworkProbeAnswers(false, false);
    win32test::SetNetworkConnectivity(NLM_CONNECTIVITY_DISCONNECTED);
    EXPECT_EQ(Info(root + L"/a.txt", NRX_NODE_FILE_SIZE, *node), ERROR_NETWORK_UNREACHABLE);
    // This form returns only yes or no, so a lost network looks like a missing folder. A caller
    // that must tell them apart needs IsPathPresentEx.
    EXPECT_EQ(Connection().IsPathPresent(2, (root + L"/docs").c_str(), FALSE, nullptr, nullptr), 0);
}

TEST_F(WebManPathsTest, Existence) {
    // `directory` is the kind asked for. An item of the other kind counts as not present, and so
    // does a missing one, but the result stays 0 in every row: "no" is an answer, not a failure. A
    // closing slash makes no difference.
    struct Case {
        const wchar_t* name;
        BOOL directory;
        int result;
        BOOL present;
    } const cases[] = {
        {L"/a.txt", FALSE, 0, 1}, {L"/a.txt", TRUE, 0, 0}, {L"/docs", TRUE, 0, 1},
        {L"/docs/", TRUE, 0, 1},  {L"/docs", FALSE, 0, 0}, {L"/missing.txt", FALSE, 0, 0},
    };
    for (const auto& c : cases) {
        // The plain and the physical question must agree on each row.
        for (bool physical : {false, true}) {
            BOOL present = 7;
            const std::wstring path = root + c.name;
            const int rc = physical ? Connection().IsPhyPathPresentEx(2, path.c_str(), c.directory, FALSE,
                                                                      nullptr, nullptr, &present)
                                    : Connection().IsPathPresentEx(2, path.c_str(), c.directory, FALSE,
                                                                   nullptr, nullptr, &present);
            EXPECT_EQ(rc, c.result) << c.name << c.directory << physical;
            EXPECT_EQ(present, c.present) << c.name << c.directory << physical;
        }
    }
    EXPECT_EQ(Connection().IsPathPresent(2, (root + L"/docs").c_str(), FALSE, nullptr, nullptr), 1);
    EXPECT_EQ(Connection().IsPathPresent(2, (root + L"/a.txt").c_str(), FALSE, nullptr, nullptr), 0)
        << "asks for a folder";
    EXPECT_EQ(Connection().IsPathPresent(0, L"/Public/Sync/docs", FALSE, nullptr, nullptr), 1);

    BOOL folder = 7;
    EXPECT_EQ(Connection().IsPathDirectory(2, (root + L"/docs").c_str(), FALSE, nullptr, nullptr, &folder),
              0);
    EXPECT_EQ(folder, 1);
    // Unlike the existence question, the folder test reports a missing item as an error, and it
    // still sets the flag to 0.
    EXPECT_EQ(Connection().IsPathDirectory(2, (root + L"/missing").c_str(), FALSE, nullptr, nullptr, &folder),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(folder, 0);
}

TEST_F(WebManPathsTest, ExistenceOfTheRootItself) {
    BOOL present = 7;
    // The root cannot be looked up inside itself, so the question goes to the folder above it and
    // searches the listing for the root's name.
    EXPECT_EQ(Connection().IsPathPresentEx(0, L"/", TRUE, FALSE, nullptr, nullptr, &present), 0);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(Last("get_tree").Query("node"), "/Public") << "the folder above the root, asked for Sync";
    EXPECT_EQ(Connection().IsPathPresent(0, L"/", FALSE, nullptr, nullptr), 1);

    // A connection to a share asks the share list for that share by name, among several.
    Open(L"/Public");
    // Above a share there is no ordinary folder, so the list of shares takes that place.
    EXPECT_EQ(Connection(1).IsPathPresent(0, L"/", FALSE, nullptr, nullptr), 1);
    EXPECT_EQ(Last("get_tree").Query("node"), "share_root");
    present = 7;
    EXPECT_EQ(Connection(1).IsPathPresentEx(0, L"/", TRUE, FALSE, nullptr, nullptr, &present), 0);
    EXPECT_EQ(present, 1);
    // Replaces a single answer. The result carries the refusal while the flag still says present,
    // so the two have to be read separately.
    Reply("get_tree", R"({"status":4})");
    present = 7;
    EXPECT_EQ(Connection(1).IsPathPresentEx(0, L"/", TRUE, FALSE, nullptr, nullptr, &present),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(present, 1) << "a share the user may not open still exists";

    // A connection to the whole NAS has no folder to ask for; its root is there while the
    // NAS answers the share list, however many shares it holds.
    Open(L"");
    present = 7;
    // The two forms differ here: this one fails for want of a name to search for, while
    // IsPathPresent below takes any readable share list as proof of the root.
    EXPECT_EQ(Connection(2).IsPathPresentEx(0, L"/", TRUE, FALSE, nullptr, nullptr, &present), -1);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(Connection(2).IsPathPresent(0, L"/", FALSE, nullptr, nullptr), 1);
    EXPECT_EQ(Last("get_tree").Query("node"), "share_root");
    Reply("get_tree", "not json");
    EXPECT_EQ(Connection(2).IsPathPresent(0, L"/", FALSE, nullptr, nullptr), 0) << "no answer, no root";
}

TEST_F(WebManPathsTest, InformationByNodeFields) {
    OstraFileInformation info{};
    // All four fields in one question, so the failing call further down has each of them to reset.
    const DWORD all = NRX_NODE_ACCESS_RIGHT | NRX_NODE_FILETIME | NRX_NODE_IS_FOLDER | NRX_NODE_FILE_SIZE;
    EXPECT_EQ(
        Connection().GetPathInformation(2, all, (root + L"/docs").c_str(), FALSE, nullptr, nullptr, &info),
        0);
    EXPECT_EQ(info.dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(info.nAccessRight, 2);
    EXPECT_NE(info.ftLastWriteTime.dwHighDateTime, 0u);

    // A leftover planted on purpose: the failing call has to clear the structure, or a caller
    // would read the size of an earlier item.
    info.llFileSize = 99;
    EXPECT_EQ(
        Connection().GetPathInformation(2, all, (root + L"/a.txt").c_str(), FALSE, nullptr, nullptr, &info),
        ERROR_PATH_NOT_FOUND)
        << "folders only";
    EXPECT_EQ(info.llFileSize, 0);
    EXPECT_EQ(info.dwAttributes, 0u);
    EXPECT_EQ(info.nAccessRight, 0);
}

TEST_F(WebManPathsTest, InformationByInformationFlags) {
    auto info = std::make_unique<OstraFileInformation>();
    const std::wstring file = root + L"/a.txt";
    // Asks for the attributes, time, size and versioning of a file. A plain file has attributes 0,
    // so 0 here is an answer and not a gap.
    EXPECT_EQ(Connection().GetPathInformationEx(0x40 | 0x80 | 0x100 | 0x8000, file.c_str(), FALSE, nullptr,
                                                nullptr, info.get()),
              0);
    EXPECT_EQ(info->dwAttributes, 0u);
    EXPECT_EQ(info->llFileSize, 5);
    EXPECT_NE(info->ftLastWriteTime.dwHighDateTime, 0u);
    EXPECT_EQ(info->nPrivilegeEx, -1) << "not asked for";
    EXPECT_EQ(info->nVersioningSupport, 0);
    // The same structure again with fewer flags. Versioning was 0 after the call above and is -1
    // now: a field not asked for is reset to unknown and does not keep its old value.
    EXPECT_EQ(Connection().GetPathInformationEx(0x40, (root + L"/docs").c_str(), FALSE, nullptr, nullptr,
                                                info.get()),
              0);
    EXPECT_EQ(info->dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(info->nVersioningSupport, -1);

    // The permission step alone answers no field of the item.
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/Public/Sync/a.txt"]})"));
    const size_t stats = Calls("stat");
    // Neither flag asks for a field of the item, so the call has nothing to answer with, and the
    // unchanged count shows that it sends no stat.
    EXPECT_EQ(
        Connection().GetPathInformationEx(0x2000 | 0x800, file.c_str(), FALSE, nullptr, nullptr, info.get()),
        ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Calls("stat"), stats);
    // 0x2040 is the permission flag 0x2000 together with 0x40 for the attributes; with a field of
    // the item asked for, the permission step is accepted.
    EXPECT_EQ(Connection().GetPathInformationEx(0x2040, file.c_str(), FALSE, nullptr, nullptr, info.get()),
              0);
    EXPECT_EQ(info->nPrivilegeEx, 1) << "read-only";
    EXPECT_EQ(Last("orvel_check_permission").Query("path"), "/Public/Sync/a.txt");
    // The call fails because the item is missing, yet the privilege is filled in. A caller that
    // wants to know whether it may upload a new file reads it despite the error.
    EXPECT_EQ(Connection().GetPathInformationEx(0x1040, (root + L"/new.txt").c_str(), FALSE, nullptr, nullptr,
                                                info.get()),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(info->nPrivilegeEx, 2) << "the stat's upload check of a missing item";

    // A share's permission cannot be asked (it has no folder): the privilege stays unknown.
    Open(L"");
    const std::wstring share = L"http://127.0.0.1:" + std::to_wstring(port) + L"/Public";
    // The unknown privilege does not fail the call: the share's attributes are still delivered.
    EXPECT_EQ(Connection(1).GetPathInformationEx(0x2040, share.c_str(), FALSE, nullptr, nullptr, info.get()),
              0);
    EXPECT_EQ(info->nPrivilegeEx, -1);
    EXPECT_EQ(info->dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

    // An existing item without a time is asked twice, then refused.
    ASSERT_TRUE(nas.SetConfig(R"({"entries": {"/Public/Sync/a.txt": {"set": {"epochmt": 0}}}})"));
    // Taken after the earlier questions, so that the difference of 2 below belongs to this one
    // call.
    const size_t before = Calls("stat");
    EXPECT_EQ(Connection().GetPathInformationEx(0x80, file.c_str(), FALSE, nullptr, nullptr, info.get()), -1);
    EXPECT_EQ(Calls("stat"), before + 2);
    ASSERT_TRUE(nas.SetConfig(
        R"({"entries": {"/Public/Sync/a.txt": {"set": {"epochmt": 0}, "remove": ["exist"]}}})"));
    EXPECT_EQ(Connection().GetPathInformationEx(0x80, file.c_str(), FALSE, nullptr, nullptr, info.get()),
              ERROR_PATH_NOT_FOUND)
        << "without exist such an item counts as missing";

    EXPECT_EQ(Connection().GetPathInformationEx(0x80, L"", FALSE, nullptr, nullptr, info.get()), -1);
    // The file exists and lies inside the root, but this question wants a full URL and refuses a
    // bare NAS path.
    EXPECT_EQ(
        Connection().GetPathInformationEx(0x80, L"/Public/Sync/a.txt", FALSE, nullptr, nullptr, info.get()),
        ERROR_INVALID_PARAMETER);
}

TEST_F(WebManPathsTest, InformationWithoutASession) {
    // Constructed but never opened, so it has no address and no session. Each query below shows
    // whether a flag can be served from the object alone.
    CVWebManConnection c(L"PC-1", L"UUID-1", L"client-7", L"", L"", L"", L"", 1, L"4.3.0", L"3.1.0",
                         L"TelvaTest/1.0", 0, L"", L"", L"", L"", FALSE, nullptr, nullptr);
    auto info = std::make_unique<OstraConnectionInformation>();
    EXPECT_EQ(c.GetInformation(0x200, nullptr, nullptr, info.get()), -1);
    // Both values come from the connection itself, so the call succeeds and gives empty texts.
    EXPECT_EQ(c.GetInformation(0x1 | 0x400, nullptr, nullptr, info.get()), 0);
    EXPECT_STREQ(info->szHost, L"");
    EXPECT_STREQ(info->szPathName, L"");
    // Two flags, one of which needs the NAS. The call fails as a whole, but what was filled in
    // before the failure remains, so an error does not mean an untouched structure.
    EXPECT_EQ(c.GetInformation(0x100000 | 0x2, nullptr, nullptr, info.get()), -1)
        << "the veto files could not be asked";
    EXPECT_EQ(info->nConnectionType, 4) << "the type, served before, stays";
    EXPECT_EQ(c.GetInformation(0x100, nullptr, nullptr, info.get()), -1) << "the addresses end the query";
    EXPECT_EQ(c.GetInformation(0x2000, nullptr, nullptr, info.get()), -1);
}

TEST_F(WebManPathsTest, InformationFromTheConnectionAndTheNas) {
    auto info = std::make_unique<OstraConnectionInformation>();
    // Mixes values the connection holds with values it has to ask the NAS for. One result covers
    // them all, so 0 means that no part failed.
    const DWORD flags = 0x1 | 0x2 | 0x4 | 0x20 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000 | 0x10000 | 0x100 |
                        0x80 | 0x20000 | 0x200 | 0x400000 | 0x80000;
    EXPECT_EQ(Connection().GetInformation(flags, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(std::wstring(info->szPathName), root);
    EXPECT_EQ(info->nConnectionType, 4);
    EXPECT_EQ(info->nConnectionScheme, 5);
    EXPECT_STREQ(info->szHost, L"127.0.0.1");
    EXPECT_EQ(info->addressInfo.nHttpPort, port) << "the port last";
    EXPECT_EQ(info->bUseSSL, 0);
    EXPECT_STREQ(info->szHomePath, L"/home");
    EXPECT_STREQ(info->szNASVersion, L"5.1.0");
    EXPECT_STREQ(info->szNASBuild, L"20240101");
    EXPECT_STREQ(info->szModel, L"VN-400");
    EXPECT_EQ(info->llMessageQueueLimit, 1000);
    EXPECT_STREQ(info->addressInfo.szDDNSName, L"telvanas.ddns.example.com");
    EXPECT_STREQ(info->szUID, L"NASUID-0001");
    EXPECT_STREQ(info->szMACAddress, L"00:11:22:33:44:55");
    EXPECT_STREQ(info->szComputerName, L"PC-1");
    EXPECT_EQ(info->bSyncCGI, 1);
    // Only the length is compared, so a failure prints a number and not the session id.
    EXPECT_GT(wcslen(info->szSessionID), 0u);
    // The home path is asked for by user name, the one given at login.
    EXPECT_EQ(Last("orvel_get_user_home").Query("user"), "ann");
}

TEST_F(WebManPathsTest, InformationVetoFilesOfAnyLength) {
    // Each name is built from the length reached so far, so no two are alike: "/" has length 1 and
    // gets "name1/", that makes 7 and gets "name7/", then 13 and "name13/". The list ends beyond
    // 3000 characters, too long for the first buffer tried.
    std::string veto = "/";
    while (veto.size() < 3000)
        veto += "name" + std::to_string(veto.size()) + "/";
    ASSERT_TRUE(nas.SetConfig("{\"veto_files\": \"" + veto + "\"}"));
    NasFault busy = Fault(kSyncCgi, "orvel_get_veto_files");
    busy.status = 503;
    // Leaves the third attempt to succeed, so the busy answers and the growing of the buffer are
    // tested in one query.
    busy.count = 2;
    ASSERT_GE(nas.AddFault(busy), 0);
    auto info = std::make_unique<OstraConnectionInformation>();
    EXPECT_EQ(Connection().GetInformation(0x100000, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(win32::WideToUtf8(info->szVetoFiles), veto);
    EXPECT_EQ(Calls("orvel_get_veto_files"), 4u) << "two busy answers, then the short buffer and the text";

    // With its two slashes the list has 40002 characters, more than the result can hold. The query
    // reports that instead of handing over a shortened list.
    std::string huge(40000, 'v');
    ASSERT_TRUE(nas.SetConfig("{\"veto_files\": \"/" + huge + "/\"}"));
    EXPECT_EQ(Connection().GetInformation(0x100000 | 0x400, nullptr, nullptr, info.get()),
              ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(WebManPathsTest, InformationAccessRight) {
    // The query waits between its attempts while the right is below read-write; the scaled clock
    // keeps the last part of this test short.
    win32test::SetClockMode(win32test::ClockMode::Scaled(200));
    auto info = std::make_unique<OstraConnectionInformation>();
    // A connection inside a share: the entry of its folder in the folder above it.
    EXPECT_EQ(Connection().GetInformation(0x8, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 2);
    EXPECT_EQ(Last("get_tree").Query("node"), "/Public");

    // A connection to a share: the share's entry in the share list.
    Open(L"/Public");
    // Read-only gives the right 1, where the read-write folder above gave 2.
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/Public"]})"));
    EXPECT_EQ(Connection(1).GetInformation(0x8, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 1);
    EXPECT_EQ(Last("get_tree").Query("node"), "share_root");

    // A connection to the whole NAS: the home folder's entry.
    Open(L"");
    EXPECT_EQ(Connection(2).GetInformation(0x8, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 2);
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/home"]})"));
    const size_t before = Calls("get_tree");
    // The right stays 1 through all three attempts, and the query then succeeds with it: a low
    // right is a valid answer after the wait, not an error.
    EXPECT_EQ(Connection(2).GetInformation(0x8, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 1);
    EXPECT_EQ(Calls("get_tree"), before + 3) << "asked again while the home folder is not read-write";
}

} // namespace

namespace {

// A share list the NAS refuses, as it refuses every request of a session it has forgotten,
// tells nothing of the home folder's right: the patient query (the connection check's) does
// not wait a minute per attempt for a right to change, it reports the refusal at once, so that
// the check can sign in again.
TEST_F(WebManPathsTest, ARefusedShareListIsReportedAtOnceAndNotWaitedOn) {
    // Needed for the second half, where the query does wait between its attempts.
    win32test::SetClockMode(win32test::ClockMode::Scaled(200));
    Open(L"");
    auto info = std::make_unique<OstraConnectionInformation>();
    // The connection keeps its session id, but the emulator no longer knows it, so the share list
    // is refused.
    ASSERT_TRUE(nas.ExpireSessions("ann"));
    const size_t before = Calls("get_tree");
    EXPECT_NE(Connection(1).GetInformation(0x40000002, nullptr, nullptr, info.get()), 0);
    // -1 means unknown. A refusal must not pass for a right of 0 or 1, which would be taken as the
    // user's real access.
    EXPECT_EQ(info->nAccessRight, -1);
    EXPECT_LE(Calls("get_tree"), before + 3) << "the refused list was asked for again and again";

    // A list the NAS answers with a right below read-write is still waited on.
    ASSERT_EQ(Connection(1).Reconnect(nullptr), 0);
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/home"]})"));
    const size_t answered = Calls("get_tree");
    EXPECT_EQ(Connection(1).GetInformation(0x8, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 1);
    // Exactly three requests: the answered list is asked for again until the attempts are used up,
    // because the right might still change.
    EXPECT_EQ(Calls("get_tree"), answered + 3);
}

} // namespace
