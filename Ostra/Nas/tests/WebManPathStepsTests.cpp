// The steps the NAS connection's path operations share: full path to NAS path inside the
// connection's root, the split, the attempts of a request and what a lost connection
// becomes.
#include "WebManPathSteps.h"

#include "NasLayerTest.h"
#include "NetworkList.h"
#include "NetworkState.h"

#include <string>
#include <vector>

namespace {

using namespace webman;

// Each test here starts with the network reported as up, because the code under test asks for the
// network state when it decides on another attempt or names a lost connection. A test that needs
// it down calls NetworkUp(false) itself, and the next SetUp turns it on again.
class WebManPathSteps : public nrxtest::NasLayerTest {
protected:
    void SetUp() override {
        NasLayerTest::SetUp();
        VSetFileLogMask(0xFFFFFFFF);
        NetworkUp(true);
    }
    void TearDown() override {
        VSetFileLogMask(0);
        NasLayerTest::TearDown();
    }
    // Sets the probe answers and the connectivity value together, so that both sources tell the
    // same story whichever one is asked.
    static void NetworkUp(bool up) {
        win32test::SetNetworkProbeAnswers(up, up);
        win32test::SetNetworkConnectivity(up ? NLM_CONNECTIVITY_IPV4_INTERNET
                                             : NLM_CONNECTIVITY_DISCONNECTED);
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one. A caller that
    // wants the lines of one step must clear the debug output before it.
    static int DebugLinesWith(const std::wstring& text) {
        int n = 0;
        for (const auto& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }
};

// Leading slashes of the name fold into the one joining slash, so "///2/x" gives
// "/Public/Sync/2/x", while a double slash further inside, as in "a//b", is kept. Backslashes,
// ".." steps out of the root and names without any component are refused.
TEST_F(WebManPathSteps, ANameJoinsTheRootWithOneSlashAndStaysInsideIt) {
    struct Case {
        const wchar_t* root;
        const wchar_t* name;
        const wchar_t* nasPath; // nullptr: no item inside the root
    } const cases[] = {
        {L"/Public/Sync", L"2/x", L"/Public/Sync/2/x"},
        {L"/Public/Sync", L"/2/x", L"/Public/Sync/2/x"},
        {L"/Public/Sync", L"///2/x", L"/Public/Sync/2/x"},
        {L"/Public/Sync/", L"/2/x", L"/Public/Sync/2/x"},
        {L"", L"Public/x", L"/Public/x"},
        {L"/Public/Sync", L"a//b", L"/Public/Sync/a//b"},
        {L"/Public/Sync", L"x/../../Other", nullptr},
        {L"/Public/Sync", L"..", nullptr},
        {L"/Public/Sync", L"a\\b", nullptr},
        {L"/Public/Sync", L"..\\Other\\x", nullptr},
        {L"/Public/Sync", L"/", nullptr},
        {L"/Public/Sync", L"", nullptr},
        {L"", L"/", nullptr},
    };
    for (const auto& c : cases) {
        // The output is compared only for accepted names; the refused rows promise nothing about
        // what it holds afterwards.
        std::wstring nas = L"untouched";
        EXPECT_EQ(NameNasPath(c.root, c.name, nas), c.nasPath != nullptr) << c.root << L" + " << c.name;
        if (c.nasPath) {
            EXPECT_EQ(nas, c.nasPath) << c.name;
        }
    }
    // RootedName is more lenient than NameNasPath: the empty name succeeds and stays empty, and a
    // slash at the end is kept.
    std::wstring rooted;
    ASSERT_TRUE(RootedName(L"", rooted));
    EXPECT_EQ(rooted, L"") << "the root itself";
    ASSERT_TRUE(RootedName(L"a/b/", rooted));
    EXPECT_EQ(rooted, L"/a/b/");
}

TEST_F(WebManPathSteps, FullPathsBecomeNasPathsInsideTheRoot) {
    const PathRoots sync{L"https://nas:443/Public/Sync", L"/Public/Sync"};
    const PathRoots whole{L"https://nas:443", L""};
    EXPECT_EQ(sync.UrlPrefix(), L"https://nas:443");
    EXPECT_EQ(whole.UrlPrefix(), L"https://nas:443");
    struct Case {
        const PathRoots* roots;
        // With 2 the path is a full URL, with 0 it is already a NAS path; a URL given with 0 is
        // refused.
        DWORD flags;
        const wchar_t* path;
        const wchar_t* nasPath; // nullptr: not the connection's
    } const cases[] = {
        {&sync, 2, L"HTTPS://NAS:443/Public/Sync/a.txt", L"/Public/Sync/a.txt"},
        {&sync, 2, L"https://nas:443/Public/Sync", L"/Public/Sync"},
        {&sync, 2, L"https://nas:443/Public/Sync/", L"/Public/Sync/"},
        {&sync, 2, L"https://other:443/Public/Sync/a.txt", nullptr},
        {&sync, 2, L"http://nas:443/Public/Sync/a.txt", nullptr},
        {&sync, 2, L"https://nas:4430/Public/Sync/a.txt", nullptr},
        {&sync, 2, L"https://nas:443/Public/Sync2/a.txt", nullptr},
        {&sync, 2, L"https://nas:443/public/sync/a.txt", nullptr},
        {&sync, 2, L"https://nas:443/Public", nullptr},
        {&sync, 2, L"", nullptr},
        {&sync, 0, L"/Public/Sync/docs/a.txt", L"/Public/Sync/docs/a.txt"},
        {&sync, 0, L"/Public/Sync2/a.txt", nullptr},
        {&sync, 0, L"https://nas:443/Public/Sync/a.txt", nullptr},
        // Dot components would take a request to another folder than the text begins with.
        {&sync, 2, L"https://nas:443/Public/Sync/../Sync2/a.txt", nullptr},
        {&sync, 2, L"https://nas:443/Public/Sync/..", nullptr},
        {&sync, 2, L"https://nas:443/Public/Sync/./a.txt", nullptr},
        {&sync, 0, L"/Public/Sync/docs/../../Sync2", nullptr},
        {&sync, 0, L"/Public/Sync/../Sync2/", nullptr},
        {&sync, 2, L"https://nas:443/Public/Sync/...", L"/Public/Sync/..."},
        {&sync, 2, L"https://nas:443/Public/Sync/..a/b.", L"/Public/Sync/..a/b."},
        {&whole, 2, L"https://nas:443/Public/../Other", nullptr},
        // A whole-NAS connection takes any path of its own host, but no other port.
        {&whole, 2, L"https://NAS:443/Team/x", L"/Team/x"},
        {&whole, 2, L"https://nas:4431/Team/x", nullptr},
        {&whole, 2, L"https://nas:443", nullptr},
        {&whole, 2, L"https://nas:443/", L"/"},
    };
    // Scheme and host match in either case, the path below them only exactly. The root must end at
    // a component border: "/Public/Sync2" begins with the root's text but is another folder, and
    // port 4430 is not 443. Names such as "..." or "..a" are ordinary ones, as only "." and ".."
    // count as dot components.
    for (const auto& c : cases) {
        std::wstring nas;
        const bool ok = ToNasPath(*c.roots, c.flags, c.path, nas);
        EXPECT_EQ(ok, c.nasPath != nullptr) << c.path;
        if (c.nasPath) {
            EXPECT_EQ(nas, c.nasPath) << c.path;
        }
    }
    EXPECT_TRUE(UnderRootPath(L"/Public/x", L"/Public/")) << "a root path given with its '/'";
    // The transfers take the part behind the whole URL root.
    EXPECT_EQ(RemoveUrlPrefix(L"https://nas:443/Public/Sync/../Other/a.txt", sync.strUrlRoot), L"");
    // The result keeps its leading slash, so an empty string is free to mean a refused path, as
    // for the ".." path above.
    EXPECT_EQ(RemoveUrlPrefix(L"https://nas:443/Public/Sync/docs/a.txt", sync.strUrlRoot), L"/docs/a.txt");
}

// The slash itself goes to neither part, except for an item at the top: "/Public" gives the folder
// "/" and the name "Public". A text without a slash cannot be split, and its parts are not looked
// at.
TEST_F(WebManPathSteps, SplitAtTheLastSlash) {
    struct Case {
        const wchar_t* path;
        bool split;
        const wchar_t* folder;
        const wchar_t* name;
    } const cases[] = {
        {L"/Public/Sync/a.txt", true, L"/Public/Sync", L"a.txt"},
        {L"/Public", true, L"/", L"Public"},
        {L"/", true, L"/", L""},
        {L"Public", false, L"", L""},
    };
    for (const auto& c : cases) {
        FolderAndName p;
        EXPECT_EQ(SplitAtLastSlash(c.path, p), c.split) << c.path;
        if (c.split) {
            EXPECT_EQ(p.strFolder, c.folder) << c.path;
            EXPECT_EQ(p.strName, c.name) << c.path;
        }
    }
    std::wstring path = L"/Public/Sync//";
    TrimOneSlash(path);
    EXPECT_EQ(path, L"/Public/Sync/") << "one slash only";
}

TEST_F(WebManPathSteps, AttemptsWhileTimedOutOrBusy) {
    // The text in front of %d is what the test searches for, so a retry line is found whatever
    // result it prints.
    const wchar_t* line = L"CVWebManConnection::Test() NRXTest dwParseResult(%d) retry)";
    struct Case {
        // A row needs a result for each attempt it expects, since the call count is the index into
        // this list. The row {4, 4, 4, 0} has one to spare: its 0 would be returned if a fourth
        // attempt were made.
        std::vector<int> results;
        bool status5;
        int attempts;
        int result;
    } const cases[] = {
        {{4, 4, 0}, false, 3, 0},    {{12, 4, 4}, false, 3, 4},
        {{4, 4, 4, 0}, false, 3, 4}, {{2, 0}, false, 1, 2},
        {{14}, false, 1, 14},        {{-5, 0}, true, 2, 0}, // -5 stands for "result 0 with status 5"
        {{-5, 0}, false, 1, 0},
    };
    for (const auto& c : cases) {
        win32test::ClearDebugOutput();
        size_t calls = 0;
        int status = -1;
        // Results 4 and 12 are repeated, up to three attempts in all, and the last result is
        // returned; 2 and 14 end at once. The attempt reports its status through the captured
        // variable, which is how a result 0 with status 5 is repeated, but only when the flag asks
        // for it.
        const int rc = RunAttempts(nullptr, c.status5, line, status, [&] {
            const int r = c.results[calls++];
            status = r == -5 ? ERROR_ACCESS_DENIED : 0;
            return r == -5 ? 0 : r;
        });
        EXPECT_EQ(static_cast<int>(calls), c.attempts) << c.results[0];
        EXPECT_EQ(rc, c.result) << c.results[0];
        // One line is logged per repetition, not per attempt: {4, 4, 0} makes three attempts and
        // two lines.
        EXPECT_EQ(DebugLinesWith(L"NRXTest dwParseResult("), c.attempts - 1) << c.results[0];
    }

    // A cancel set during the first attempt, or a computer without a network, ends at once.
    LONG cancel = 0;
    int status = -1, calls = 0;
    // The result 4 would normally be repeated, so a single call shows that the cancel flag is read
    // again after the attempt.
    EXPECT_EQ(RunAttempts(&cancel, false, line, status,
                          [&] {
                              ++calls;
                              cancel = 1;
                              return 4;
                          }),
              4);
    EXPECT_EQ(calls, 1);
    NetworkUp(false);
    calls = 0;
    // Here 12, also a result worth repeating, is returned after one call because the network is
    // down.
    EXPECT_EQ(RunAttempts(nullptr, false, line, status,
                          [&] {
                              ++calls;
                              return 12;
                          }),
              12);
    EXPECT_EQ(calls, 1);
}

TEST_F(WebManPathSteps, ALostConnectionByTheNetworkHook) {
    EXPECT_EQ(ConnectionLossValue(), ERROR_BAD_NETPATH);
    NetworkUp(false);
    EXPECT_EQ(ConnectionLossValue(), ERROR_NETWORK_UNREACHABLE);
    EXPECT_TRUE(IsTimeoutResult(4));
    EXPECT_TRUE(IsTimeoutResult(15));
    // 12 is repeated by RunAttempts and still is no timeout, so the two checks must not be merged.
    EXPECT_FALSE(IsTimeoutResult(12));
}

TEST_F(WebManPathSteps, NoSessionNoCopy) {
    CVWebManConnection c(L"PC-1", L"UUID-1", L"client-7", L"", L"", L"", L"", 1, L"4.3.0", L"3.1.0",
                         L"TelvaTest/1.0", 0, L"", L"", L"", L"", FALSE, nullptr, nullptr);
    // The connection was never opened, so there is no session to copy: Ok() is false and the
    // context is null. Callers have to check Ok() before they use the context. Reading the path
    // roots still works and gives an empty URL root.
    PathSession session(c);
    EXPECT_FALSE(session.Ok());
    EXPECT_EQ(session.Context(), nullptr);
    const PathRoots roots = ReadPathRoots(c);
    EXPECT_TRUE(roots.strUrlRoot.empty());
}

} // namespace
