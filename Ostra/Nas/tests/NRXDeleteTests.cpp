// The delete requests against the emulator: what reaches the NAS for plain, share and
// team-folder paths, the profile forms of files and folders, how each verdict of the NAS
// reads, and the multi-part delete with its result per file.
#include "NRXChange.h"
#include "TransferTestSupport.h"

#include "Text.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace xfertest;
using telvatest::NasFault;
using telvatest::NasPairs;

constexpr int64_t kUnixEpoch = 116444736000000000LL;

int64_t FileTimeOf(int64_t seconds) {
    return seconds * 10000000LL + kUnixEpoch;
}

class NRXDeleteTest : public TransferTest {
protected:
    bool Exists(const std::string& nasPath) const {
        struct stat st;
        return lstat((nas.SharesFolder() + nasPath).c_str(), &st) == 0;
    }
    std::vector<telvatest::NasJournalEntry> Deletes() const {
        std::vector<telvatest::NasJournalEntry> out;
        for (auto& e : nas.Journal())
            if (e.func == "delete")
                out.push_back(e);
        return out;
    }
    void ReplyWith(const std::string& body) {
        NasFault f = Fault("", "delete");
        f.hasBody = true;
        f.body = body;
        ASSERT_GT(nas.AddFault(f), 0);
    }
    int out = -99;
};

TEST_F(NRXDeleteTest, APathWithOrWithoutItsLeadingSlashDeletesThatFile) {
    for (const wchar_t* path : {L"/Public/a.txt", L"Public/a.txt"}) {
        SCOPED_TRACE(win32::WideToUtf8(path));
        PutNasFile("/Public/a.txt", "gone soon");
        ASSERT_TRUE(nas.ClearJournal());
        EXPECT_EQ(NRXDeletePath(ctx.get(), host, port, L"", path, nullptr, &out), 0);
        EXPECT_EQ(out, 0);
        EXPECT_FALSE(Exists("/Public/a.txt"));
        const auto sent = Deletes();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].cgi, "/cgi-bin/telva/telvasrv.cgi");
        EXPECT_EQ(sent[0].form, (NasPairs{{"file_name", "a.txt"}, {"file_total", "1"}, {"path", "/Public"}}));
    }
    // A folder goes with what it holds.
    PutNasFile("/Public/in/deep.txt", "x");
    EXPECT_EQ(NRXDeletePath(ctx.get(), host, port, L"", L"/Public/in", nullptr, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(Exists("/Public/in"));
}

TEST_F(NRXDeleteTest, SharesAndTeamFolderRootsAreRefusedBeforeAnythingIsSent) {
    ctx = nrxtest::WithTeamFolders(std::move(ctx), false);
    struct Case {
        const wchar_t* path;
        int plainResult, plainOut;
        int profileResult, profileOut;
    } cases[] = {
        {L"/Public", 5, -1, 5, -1},
        {L"/", 5, -1, 5, -1},
        {L"/home/.Telva/TeamA", 5, -1, 14, 50},
        {L"/home/.Telva/TeamB/", 5, -1, 14, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(c.path));
        out = -99;
        EXPECT_EQ(NRXDeletePath(ctx.get(), host, port, L"", c.path, nullptr, &out), c.plainResult);
        EXPECT_EQ(out, c.plainOut);
        out = -99;
        EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", c.path, FileTimeOf(1700000000), 0,
                                                1, 0, nullptr, &out),
                  c.profileResult);
        EXPECT_EQ(out, c.profileOut);
    }
    EXPECT_TRUE(Deletes().empty());
    EXPECT_NE(DebugText().find(L"Not support to delete team folder root folder(/home/.Telva/TeamA)"),
              std::wstring::npos);
}

TEST_F(NRXDeleteTest, AnItemInATeamFolderIsDeletedAtItsRealPathOnItsNode) {
    ASSERT_TRUE(nas.SetConfig(R"({"slaves": ["s1"]})"));
    nrxtest::SetText(ctx->szSlaveID, L"master");
    ctx = nrxtest::WithTeamFolders(std::move(ctx), true);
    MakeFolders(nas.SharesFolder() + "/Team/A/sub");
    PutNasFile("/Team/A/sub/f.txt", "team");
    EXPECT_EQ(NRXDeletePath(ctx.get(), host, port, L"", L"/home/.Telva/TeamA/sub/f.txt", nullptr, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(Exists("/Team/A/sub/f.txt"));
    const auto sent = Deletes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].slave, "s1");
    EXPECT_EQ(sent[0].Form("path"), "/Team/A/sub");
    EXPECT_EQ(sent[0].Form("file_name"), "f.txt");
}

TEST_F(NRXDeleteTest, EachVerdictOfTheNasReadsAsItsOutValue) {
    struct Case {
        const char* body;
        int result, out;
    } cases[] = {
        {R"({"status":1,"success":"true"})", 0, 0},
        {R"({"status":4,"success":"true"})", 0, 5},
        {R"({"status":0,"success":"true"})", 0, 2},
        {R"({"status":5,"success":"true"})", 0, 3},
        // Quota, illegal name, a lost session: not deleted.
        {R"({"status":9,"success":"true"})", 0, -1},
        {R"({"status":12,"success":true})", 0, -1},
        {R"({"status":3,"success":"true"})", 0, -1},
        {R"({"status":1,"success":"false"})", 14, -1},
        {R"({"status":1})", 14, -1},
        {"not json", 14, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        ReplyWith(c.body);
        out = -99;
        EXPECT_EQ(NRXDeletePath(ctx.get(), host, port, L"", L"/Public/in", nullptr, &out), c.result);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_TRUE(Exists("/Public/in")) << "every reply came from the fault";

    NasFault slow = Fault("", "delete");
    slow.status = 408;
    ASSERT_GT(nas.AddFault(slow), 0);
    EXPECT_EQ(NRXDeletePath(ctx.get(), host, port, L"", L"/Public/in", nullptr, &out), 15);
    EXPECT_EQ(NRXDeletePath(ctx.get(), host, nrxtest::ClosedPort(), L"", L"/Public/in", nullptr, &out), 2);
    EXPECT_EQ(out, -1);
}

TEST_F(NRXDeleteTest, BadArgumentsAreRefusedWithTheOutValueUntouched) {
    nrxtest::ContextPtr noSession = nrxtest::MakeContext(L"");
    EXPECT_EQ(NRXDeletePath(noSession.get(), host, port, L"", L"/Public/in", nullptr, &out), 8);
    EXPECT_EQ(NRXDeletePath(ctx.get(), L"", port, L"", L"/Public/in", nullptr, &out), 8);
    EXPECT_EQ(NRXDeletePath(ctx.get(), host, port, L"", L"", nullptr, &out), 8);
    EXPECT_EQ(NRXDeletePath(ctx.get(), host, port, L"", L"/Public/in", nullptr, nullptr), 8);
    // A time in the first second of 1970 converts to 0, which the NAS cannot check against.
    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/in", kUnixEpoch, 0, 1, 0,
                                            nullptr, &out),
              8);
    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/in", kUnixEpoch + 9999999,
                                            0, 1, 0, nullptr, &out),
              8);
    EXPECT_EQ(out, -99);
    EXPECT_TRUE(Deletes().empty());
}

TEST_F(NRXDeleteTest, TheProfileFormsOfAFileAndAFolder) {
    PutNasFile("/Public/in/f.txt", "12345");
    const std::string file = nas.SharesFolder() + "/Public/in/f.txt";
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    // The wrong size is the NAS's to find: invalid data, the file stays.
    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/in/f.txt",
                                            FileTimeOf(1700000000), 4, 0, 0, nullptr, &out),
              0);
    EXPECT_EQ(out, 13);
    EXPECT_TRUE(Exists("/Public/in/f.txt"));
    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/in/f.txt",
                                            FileTimeOf(1700000000), 5, 0, 0, nullptr, &out),
              0);
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(Exists("/Public/in/f.txt"));

    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/in", FileTimeOf(1700000000),
                                            0, 1, 1, nullptr, &out),
              0);
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(Exists("/Public/in"));

    const auto sent = Deletes();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].form, (NasPairs{{"file_name", "f.txt"},
                                      {"file_total", "1"},
                                      {"path", "/Public/in"},
                                      {"check_orvel_file_profile", "1"},
                                      {"check_orvel_file_path", "/Public/in/f.txt"},
                                      {"check_orvel_file_exist", "1"},
                                      {"check_orvel_file_type", "0"},
                                      {"check_orvel_file_size", "5"},
                                      {"check_orvel_file_time", "1700000000"}}));
    EXPECT_EQ(sent[2].form, (NasPairs{{"file_name", "in"},
                                      {"file_total", "1"},
                                      {"path", "/Public"},
                                      {"check_orvel_file_profile", "1"},
                                      {"check_orvel_file_path", "/Public/in"},
                                      {"check_orvel_file_exist", "1"},
                                      {"check_orvel_file_type", "1"},
                                      {"clean_thumb", "1"}}));
}

TEST_F(NRXDeleteTest, AMissingItemReadsAsPathNotFoundForAFolderAndInvalidDataForAFile) {
    // The NAS's existence check fails for both.
    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/nothere",
                                            FileTimeOf(1700000000), 0, 1, 0, nullptr, &out),
              0);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/nothere",
                                            FileTimeOf(1700000000), 0, 0, 0, nullptr, &out),
              0);
    EXPECT_EQ(out, 13);
    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/denied/x",
                                            FileTimeOf(1700000000), 0, 1, 0, nullptr, &out),
              0);
    EXPECT_EQ(out, 5);
    ReplyWith(R"({"status":1,"success":"false"})");
    EXPECT_EQ(NRXDeletePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/in", FileTimeOf(1700000000),
                                            0, 1, 0, nullptr, &out),
              14);
    EXPECT_EQ(out, -1);
}

class NRXMultiPartDeleteTest : public NRXDeleteTest {
protected:
    NRXMultiPartItem* Item(const wchar_t* name, int64_t size, int64_t seconds) {
        auto item = std::make_unique<NRXMultiPartItem>();
        *item = NRXMultiPartItem{};
        item->nResult = -99;
        wcscpy(item->szName, name);
        item->llSize = size;
        item->ftLastWrite = FileTimeOf(seconds);
        items.push_back(std::move(item));
        return items.back().get();
    }
    void PutFile(const std::string& nasPath, const std::string& bytes, int64_t seconds) {
        PutNasFile(nasPath, bytes);
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (nas.SharesFolder() + nasPath).c_str(), times, 0), 0);
    }
    std::vector<std::unique_ptr<NRXMultiPartItem>> items;
    int status = -99;
};

TEST_F(NRXMultiPartDeleteTest, EachFileGetsTheNasVerdictOnIt) {
    PutFile("/Public/in/a.txt", "aaa", 1700000000);
    PutFile("/Public/in/b.txt", "bb", 1700000000);
    NRXMultiPartItem* list[] = {Item(L"a.txt", 3, 1700000000), nullptr, Item(L"", 0, 1700000000),
                                Item(L"b.txt", 5, 1700000000), Item(L"c.txt", 1, 1700000000)};
    EXPECT_EQ(NRXTelvaDeleteMultiPartPathwithCheckProfile(ctx.get(), host, port, L"", list, 5, L"Public/in",
                                                          nullptr, &status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list[0]->nResult, 0);
    EXPECT_EQ(list[2]->nResult, -1) << "a record without a name takes no part";
    EXPECT_EQ(list[3]->nResult, -34) << "the NAS holds another size";
    EXPECT_EQ(list[4]->nResult, -32) << "the NAS has no such file";
    EXPECT_FALSE(Exists("/Public/in/a.txt"));
    EXPECT_TRUE(Exists("/Public/in/b.txt"));

    const auto sent = Deletes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form, (NasPairs{{"file_name", "a.txt"},
                                      {"file_name", "b.txt"},
                                      {"file_name", "c.txt"},
                                      {"file_total", "3"},
                                      {"file_exist", "1"},
                                      {"file_exist", "1"},
                                      {"file_exist", "1"},
                                      {"file_type", "0"},
                                      {"file_type", "0"},
                                      {"file_type", "0"},
                                      {"path", "/Public/in"},
                                      {"file_size", "3"},
                                      {"file_size", "5"},
                                      {"file_size", "1"},
                                      {"file_time", "1700000000"},
                                      {"file_time", "1700000000"},
                                      {"file_time", "1700000000"}}));
}

TEST_F(NRXMultiPartDeleteTest, TheReplyNamesFilesWithoutRegardToCase) {
    NRXMultiPartItem* list[] = {Item(L"a.txt", 1, 1700000000), Item(L"b.txt", 1, 1700000000)};
    ReplyWith(R"({"status":1,"files":[{"name":"A.TXT","status":1}]})");
    EXPECT_EQ(NRXTelvaDeleteMultiPartPathwithCheckProfile(ctx.get(), host, port, L"", list, 2, L"/Public/in",
                                                          nullptr, &status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list[0]->nResult, 0);
    EXPECT_EQ(list[1]->nResult, -1);
    EXPECT_NE(DebugText().find(L"delete files (1) in (/Public/in)"), std::wstring::npos);

    // A refusal of the whole request touches no file's result.
    ReplyWith(R"({"status":4,"files":[{"name":"a.txt","status":1}]})");
    list[0]->nResult = -99;
    EXPECT_EQ(NRXTelvaDeleteMultiPartPathwithCheckProfile(ctx.get(), host, port, L"", list, 2, L"/Public/in",
                                                          nullptr, &status),
              0);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(list[0]->nResult, -1);

    ReplyWith("<html></html>");
    EXPECT_EQ(NRXTelvaDeleteMultiPartPathwithCheckProfile(ctx.get(), host, port, L"", list, 2, L"/Public/in",
                                                          nullptr, &status),
              14);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(NRXTelvaDeleteMultiPartPathwithCheckProfile(ctx.get(), host, port, L"", list, 0, L"/Public/in",
                                                          nullptr, &status),
              8);
    EXPECT_EQ(NRXTelvaDeleteMultiPartPathwithCheckProfile(ctx.get(), host, port, L"", list, 2, L"", nullptr,
                                                          &status),
              8);
}

} // namespace
