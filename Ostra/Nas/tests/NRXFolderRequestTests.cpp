// Folder creation, the time of an item and the home folder against the NAS emulator.
#include "NRXFolderRequests.h"

#include "NasLayerTest.h"
#include "NRXResult.h"
#include "WinError.h"

#include <sys/stat.h>

#include <fstream>

namespace {

using telvatest::NasFault;

constexpr char kSyncCgi[] = "/cgi-bin/telva/telvasrv.cgi";

class NRXFolderRequestTest : public nrxtest::NasEmulatorTest {
protected:
    // The docs folder is made read-only by the creation test, and a.txt is the file whose time is
    // set. The stream is a temporary, so the file is written and closed when the statement ends.
    void SetUp() override {
        NasEmulatorTest::SetUp();
        MakeFolders(nas.SharesFolder() + "/Public/docs");
        std::ofstream(nas.SharesFolder() + "/Public/a.txt") << "hello";
    }

    // Replaces the reply of one function of the CGI with the given text. The hasBody flag makes an
    // empty text count as a reply of its own, which the cases with "" need.
    void Body(const std::string& body, const char* func) {
        NasFault f = Fault(kSyncCgi, func);
        f.hasBody = true;
        f.body = body;
        ASSERT_GE(nas.AddFault(f), 0);
    }

    // Comparing this count before and after a call shows whether the call was answered without
    // asking the NAS.
    size_t Calls(const std::string& func) {
        size_t n = 0;
        for (const auto& e : nas.Journal())
            n += e.func == func ? 1 : 0;
        return n;
    }

    // The status starts at -99, which no case expects, so a call that does not write it is
    // noticed.
    int Create(LPCWSTR parent, LPCWSTR name, int& status) {
        status = -99;
        return NRXCreateFolder(ctx.get(), L"127.0.0.1", port, nullptr, parent, name, nullptr, &status);
    }

    // Splits the 64-bit file time into the low and high halves the call takes: kEpoch,
    // 0x019DB1DED53E8000, becomes 0xD53E8000 and 0x019DB1DE. The folder is fixed to /Public.
    int SetTime(LPCWSTR name, int64_t fileTime, int& status) {
        status = -99;
        return NRXSetFileTime(ctx.get(), L"127.0.0.1", port, nullptr, name, L"/Public",
                              static_cast<DWORD>(fileTime & 0xFFFFFFFF), static_cast<DWORD>(fileTime >> 32),
                              nullptr, &status);
    }
};

// 1 January 1970 as a file time, counted in units of 100 ns since 1601; one second is 10000000
// units.
constexpr int64_t kEpoch = 116444736000000000LL;

TEST_F(NRXFolderRequestTest, CreateFolder) {
    int status = 0;
    EXPECT_EQ(Create(L"Public", L"new", status), 0);
    EXPECT_EQ(status, 0);
    struct stat st {};
    EXPECT_EQ(stat((nas.SharesFolder() + "/Public/new").c_str(), &st), 0);
    auto journal = nas.Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().method, "POST");
    EXPECT_EQ(journal.back().Form("dest_folder"), "new");
    EXPECT_EQ(journal.back().Form("dest_path"), "/Public");

    // From here on the NAS refuses, yet the result stays 0: the reply was understood, and its
    // verdict is in the status.
    EXPECT_EQ(Create(L"/Public", L"new", status), 0);
    EXPECT_EQ(status, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Create(L"/Public/none", L"x", status), 0);
    EXPECT_EQ(status, ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/Public/docs"]})"));
    EXPECT_EQ(Create(L"/Public/docs", L"x", status), 0);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);

    // 255 bytes of UTF-8 are sent; one character more is refused here.
    const std::wstring name85(85, L'\x4E2D');
    EXPECT_EQ(Create(L"/Public", name85.c_str(), status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nas.Journal().back().Form("dest_folder").size(), 255u);
    // Taken after the longest valid name was sent; the checks below compare against it twice.
    const size_t before = Calls("createdir");
    EXPECT_EQ(Create(L"/Public", (name85 + L'\x4E2D').c_str(), status), NRX_PARSE_XML_FAIL);
    EXPECT_EQ(status, ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(Calls("createdir"), before);

    // A team folder itself is always there.
    LPCWSTR origins[] = {L"/home/.Telva/Team1/"};
    LPCWSTR teams[] = {L"vtf://T1/"};
    ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 1, origins, teams, nullptr), 0);
    EXPECT_EQ(Create(L"/home/.Telva", L"Team1", status), 0);
    EXPECT_EQ(status, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Calls("createdir"), before);

    // Success needs both members: a status of 1 without "success":"true" is a failed reply. An
    // unknown status such as 77 is a valid reply with the general error -1.
    struct Case {
        const char* body;
        int result;
        int status;
    } const cases[] = {
        {R"({"status":1,"success":"true"})", 0, 0},
        {R"({"status":2,"success":"true"})", 0, ERROR_ALREADY_EXISTS},
        {R"({"status":26,"success":"true"})", 0, ERROR_FILENAME_EXCED_RANGE},
        {R"({"status":77,"success":"true"})", 0, -1},
        {R"({"status":1})", NRX_PARSE_XML_FAIL, -1},
        {R"({"status":1,"success":"false"})", NRX_PARSE_XML_FAIL, -1},
    };
    for (const auto& c : cases) {
        Body(c.body, "createdir");
        EXPECT_EQ(Create(L"/Public", L"y", status), c.result) << c.body;
        EXPECT_EQ(status, c.status) << c.body;
    }
}

TEST_F(NRXFolderRequestTest, SetFileTime) {
    int status = 0;
    // The fraction of a second is dropped.
    EXPECT_EQ(SetTime(L"a.txt", kEpoch + 1700000000LL * 10000000LL + 9999999, status), 0);
    EXPECT_EQ(status, 0);
    struct stat st {};
    ASSERT_EQ(stat((nas.SharesFolder() + "/Public/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000000);
    EXPECT_EQ(nas.Journal().back().Query("mtime"), "1700000000");
    EXPECT_EQ(nas.Journal().back().Query("settime"), "1");

    // Times before 1970 are sent as negative seconds.
    EXPECT_EQ(SetTime(L"a.txt", kEpoch - 10000000LL, status), 0);
    EXPECT_EQ(nas.Journal().back().Query("mtime"), "-1") << "one second before 1970";
    EXPECT_EQ(status, 0);

    // The calls below ask for second 100, and the reply's epochmt must confirm it: 5 means that
    // the time was not taken over. The entry must also carry the very name asked for, so A.TXT
    // does not answer for a.txt. Status 4 makes the result a failure, whereas status 5 leaves it
    // at 0 and is reported in the status only.
    struct Case {
        const char* body;
        int result;
        int status;
    } const cases[] = {
        {R"({"status":1,"total":1,"datas":[{"filename":"a.txt","exist":1,"epochmt":5}]})", 0,
         ERROR_INVALID_ACCESS},
        {R"({"status":1,"total":1,"datas":[{"filename":"a.txt","exist":1,"epochmt":100}]})", 0, 0},
        {R"({"status":4})", NRX_PARSE_XML_FAIL, NRX_PERMISSION_DENY},
        {R"({"status":1,"total":0,"datas":[]})", 0, -1},
        {R"({"status":1,"total":1,"datas":[{"filename":"A.TXT","exist":1,"epochmt":100}]})", 0, -1},
        {R"({"status":5})", 0, NRX_FILE_NO_EXIST},
        {"", NRX_PARSE_XML_FAIL, -1},
    };
    for (const auto& c : cases) {
        Body(c.body, "stat");
        EXPECT_EQ(SetTime(L"a.txt", kEpoch + 100LL * 10000000LL, status), c.result) << c.body;
        EXPECT_EQ(status, c.status) << c.body;
    }
    // The same verdict as for status 5, this time from the emulator's own reply for a file that
    // does not exist.
    EXPECT_EQ(SetTime(L"missing.txt", kEpoch, status), 0);
    EXPECT_EQ(status, NRX_FILE_NO_EXIST);
}

TEST_F(NRXFolderRequestTest, UserHomePath) {
    // The preset text shows whether the call wrote to the buffer at all.
    WCHAR home[260] = L"untouched";
    EXPECT_EQ(NRXGetUserHomePath(ctx.get(), L"127.0.0.1", port, L"ann", 260, nullptr, nullptr, home), 0);
    EXPECT_STREQ(home, L"/home");
    EXPECT_EQ(nas.Journal().back().Query("user"), "ann");

    // The buffer holds 260 characters including the terminator, so 259 are the longest home that
    // fits. One more is not cut off but dropped, with result 0.
    const std::string long259(259, 'h'), long260(260, 'h');
    // A home of "---", a refusal and a reply that is no object all leave the buffer alone with
    // result 0, so the caller must preset it to tell. A missing status does not matter if a home
    // is there. Only an empty reply is a failure.
    struct Case {
        std::string body;
        int result;
        std::wstring home;
    } const cases[] = {
        {R"({"status":1,"home":"---"})", 0, L"untouched"},
        {R"({"status":4})", 0, L"untouched"},
        {R"({"status":1,"home":")" + long260 + R"("})", 0, L"untouched"},
        {R"({"home":")" + long259 + R"("})", 0, std::wstring(259, L'h')},
        {"[]", 0, L"untouched"},
        {"", NRX_PARSE_XML_FAIL, L"untouched"},
    };
    for (const auto& c : cases) {
        Body(c.body, "orvel_get_user_home");
        // Needed in each round, because the case with 259 characters overwrites the buffer.
        wcscpy(home, L"untouched");
        EXPECT_EQ(NRXGetUserHomePath(ctx.get(), L"127.0.0.1", port, L"ann", 260, nullptr, nullptr, home),
                  c.result)
            << c.body;
        EXPECT_EQ(std::wstring(home), c.home) << c.body;
    }
    // Without a user name there is nobody to ask about, and the call is refused as a bad
    // parameter.
    EXPECT_EQ(NRXGetUserHomePath(ctx.get(), L"127.0.0.1", port, L"", 260, nullptr, nullptr, home),
              NRX_PARSE_XML_INVALID_PARAMETER);
}

} // namespace
