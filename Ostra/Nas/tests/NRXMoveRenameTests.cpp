// Renames and moves against the emulator: the refusals made before any request, the
// forms that reach the NAS, the job that follows a move (its polling, retries, missing
// item, cancel and a job that stops moving), its removal on the web-file-manager CGI, and
// the rename step with an item in the way.
#include "NRXChange.h"
#include "TransferTestSupport.h"

#include "NetworkList.h"
#include "NetworkState.h"
#include "Text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace xfertest;
using telvatest::NasFault;
using telvatest::NasPairs;

// The start of 1970 counted in 100-nanosecond ticks from the start of 1601, the scale a Windows
// FILETIME uses.
constexpr int64_t kUnixEpoch = 116444736000000000LL;
// 1700000000 seconds after 1970, turned into ticks by the factor 10,000,000 and then moved onto
// the 1601 scale. The profile rename test expects the same instant back on the wire as the text
// "1700000000".
constexpr int64_t kSomeTime = 1700000000LL * 10000000LL + kUnixEpoch;
// The profile functions take the time as two 32-bit halves, low half first, so the 64-bit value is
// split here by mask and by shift.
constexpr DWORD kTimeLow = static_cast<DWORD>(kSomeTime & 0xFFFFFFFF);
constexpr DWORD kTimeHigh = static_cast<DWORD>(kSomeTime >> 32);

class NRXMoveRenameTest : public TransferTest {
protected:
    // Folders a and b serve as source and destination in nearly all the tests. The probe answers
    // stand for a network that is up, which the repeated polls depend on; the retry test turns
    // them off for its last part.
    void SetUp() override {
        TransferTest::SetUp();
        MakeFolders(nas.SharesFolder() + "/Public/a");
        MakeFolders(nas.SharesFolder() + "/Public/b");
        win32test::SetNetworkProbeAnswers(true, true);
    }
    // Looks at the share's folder on disk, not through the NAS functions, so a check adds nothing
    // to the journal. lstat does not follow links, so a dangling link counts as present, and a
    // failed call of whatever cause counts as absent.
    bool Exists(const std::string& nasPath) const {
        struct stat st;
        return lstat((nas.SharesFolder() + nasPath).c_str(), &st) == 0;
    }
    // The functions the NAS was asked for, in order.
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        // A job removal is listed with the CGI it went to, because the tests tell the web file
        // manager's removal by that path; the other functions are listed by name alone.
        for (const auto& e : nas.Journal())
            out.push_back(e.func == "daemon_list" ? e.func + "@" + e.cgi : e.func);
        return out;
    }
    // Returns copies in journal order, so a result kept in a local stays valid after the journal
    // is cleared. Index 0 is the oldest call since the last clearing.
    std::vector<telvatest::NasJournalEntry> Sent(const std::string& func) const {
        std::vector<telvatest::NasJournalEntry> out;
        for (auto& e : nas.Journal())
            if (e.func == func)
                out.push_back(e);
        return out;
    }
    // Has the emulator answer the next count calls of func with this body in place of its own. The
    // hasBody flag is set apart from the text so that an empty body can be given as well, as the
    // poll test does. The assertion ends only this helper, not the test that called it.
    void Reply(const std::string& func, const std::string& body, int count = 1) {
        NasFault f = Fault("", func);
        f.hasBody = true;
        f.body = body;
        f.count = count;
        ASSERT_GT(nas.AddFault(f), 0);
    }
    // Both paths are full item paths, the last part being the name. The out value is reset first,
    // so a verdict left from an earlier move cannot pass for this one's; the return value is
    // handed back untouched for the test to compare separately.
    int Move(LPCWSTR from, LPCWSTR to, int* cancel = nullptr) {
        out = -99;
        return NRXMovePath(ctx.get(), host, port, L"", from, to, cancel, &out);
    }
    // -99 is a marker that no test expects as a verdict, so finding it after a call shows that the
    // call wrote nothing.
    int out = -99;
};

TEST_F(NRXMoveRenameTest, ARenameTakesTheFolderAndBothNames) {
    PutNasFile("/Public/a/x", "x");
    // The target ends in a slash on purpose: the name sent must still be "y", not an empty last
    // part.
    EXPECT_EQ(NRXRenamePath(ctx.get(), host, port, L"", L"/Public/a/x", L"/Public/a/y/", nullptr, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(NasBytes("/Public/a/y"), "x");
    const auto sent = Sent("rename");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].form, (NasPairs{{"path", "/Public/a"}, {"source_name", "x"}, {"dest_name", "y"}}));

    // The NAS's verdicts: the name is taken, the folder is refused, the item is gone.
    PutNasFile("/Public/a/z", "z");
    // The return value and the out value are separate channels. A request the NAS answered with a
    // verdict returns 0 and puts the verdict in out: 5003 for the taken name, 5 for the refused
    // folder, -1 for the missing item.
    EXPECT_EQ(NRXRenamePath(ctx.get(), host, port, L"", L"/Public/a/y", L"/Public/a/z", nullptr, &out), 0);
    EXPECT_EQ(out, 5003);
    EXPECT_EQ(
        NRXRenamePath(ctx.get(), host, port, L"", L"/Public/denied/p", L"/Public/denied/q", nullptr, &out),
        0);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(NRXRenamePath(ctx.get(), host, port, L"", L"/Public/a/gone", L"/Public/a/q", nullptr, &out), 0);
    EXPECT_EQ(out, -1);
    // Here status is 1 but success is "false". That is reported in the return value, 14, with out
    // at -1, unlike the verdicts above.
    Reply("rename", R"({"status":1,"success":"false"})");
    EXPECT_EQ(NRXRenamePath(ctx.get(), host, port, L"", L"/Public/a/y", L"/Public/a/q", nullptr, &out), 14);
    EXPECT_EQ(out, -1);
}

TEST_F(NRXMoveRenameTest, TheProfileRenameSendsTheItemForTheNasToCheck) {
    // Five bytes, matching the size 5 passed below, so the modification time is the only part of
    // the profile that differs.
    PutNasFile("/Public/a/f.txt", "12345");
    EXPECT_EQ(NRXRenamePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/a/f.txt",
                                            L"/Public/a/g.txt", kTimeLow, kTimeHigh, 5, 0, 0, nullptr, &out),
              0);
    EXPECT_EQ(out, 13) << "the emulator's copy has another time";
    EXPECT_TRUE(Exists("/Public/a/f.txt"));
    // The same time halves are passed, but the folder flag is 1, and then the time is not part of
    // the check. That is why this rename goes through where the file's was refused.
    EXPECT_EQ(NRXRenamePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/a", L"/Public/c", kTimeLow,
                                            kTimeHigh, 0, 0, 1, nullptr, &out),
              0);
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(Exists("/Public/c/f.txt"));
    const auto sent = Sent("rename");
    ASSERT_EQ(sent.size(), 2u);
    // A file's profile carries type 0, its size and its time in Unix seconds: the ticks less the
    // 1970 offset, divided by 10,000,000, give 1700000000.
    EXPECT_EQ(sent[0].form, (NasPairs{{"path", "/Public/a"},
                                      {"source_name", "f.txt"},
                                      {"dest_name", "g.txt"},
                                      {"check_orvel_file_profile", "1"},
                                      {"check_orvel_file_path", "/Public/a/f.txt"},
                                      {"check_orvel_file_exist", "1"},
                                      {"check_orvel_file_type", "0"},
                                      {"check_orvel_file_size", "5"},
                                      {"check_orvel_file_time", "1700000000"}}));
    // For a folder the type is 1 and neither size nor time is sent. The comparison covers the
    // whole form, so an added field would fail it too.
    EXPECT_EQ(sent[1].form, (NasPairs{{"path", "/Public"},
                                      {"source_name", "a"},
                                      {"dest_name", "c"},
                                      {"check_orvel_file_profile", "1"},
                                      {"check_orvel_file_path", "/Public/a"},
                                      {"check_orvel_file_exist", "1"},
                                      {"check_orvel_file_type", "1"}}));
}

TEST_F(NRXMoveRenameTest, PathsThatDoNotFitTheOperationAreRefusedBeforeAnythingIsSent) {
    ctx = nrxtest::WithTeamFolders(std::move(ctx), true);
    nrxtest::SetText(ctx->szSlaveID, L"s1");
    // Each row is run through the plain function and the profile function, which report a refusal
    // differently. The plain form returns the reason and sets out to -1; the profile form returns
    // 14 and puts the reason in out. So a rename across folders gives 87 and -1 in one, 14 and 87
    // in the other. Reason 5 goes with a path at share level or without a leading slash. The
    // rename to "/y" changes folder as well, yet 5 is expected and not 87.
    struct Case {
        bool move;
        const wchar_t *from, *to;
        int plainResult, plainOut, profileResult, profileOut;
    } cases[] = {
        {false, L"/Public/a/x", L"/Public/b/y", 87, -1, 14, 87},
        {false, L"/Public", L"/Other", 5, -1, 14, 5},
        {false, L"/Public/a/x", L"/y", 5, -1, 14, 5},
        {false, L"/Public/a/x", L"/", 5, -1, 14, 5},
        {true, L"/Public/a/x", L"/Public/a/y", 87, -1, 14, 87},
        {true, L"/Public", L"/Public/b/Public", 5, -1, 14, 5},
        {true, L"/Public/a/x", L"/Other", 5, -1, 14, 5},
        {true, L"x", L"/Public/b/x", 5, -1, 14, 5},
        // Team folders of two nodes: only the profile form checks the nodes.
        {true, L"/home/.Telva/TeamA/x", L"/home/.Telva/TeamB/x", -2, -2, 14, 34},
        {true, L"/home/.Telva/TeamA/x", L"/Public/b/x", -2, -2, 14, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(c.from) + " -> " + win32::WideToUtf8(c.to));
        // -2 marks a row for which the plain form is not called at all; it is not an expected
        // result.
        if (c.plainResult != -2) {
            out = -99;
            const int plain = c.move ? NRXMovePath(ctx.get(), host, port, L"", c.from, c.to, nullptr, &out)
                                     : NRXRenamePath(ctx.get(), host, port, L"", c.from, c.to, nullptr, &out);
            EXPECT_EQ(plain, c.plainResult);
            EXPECT_EQ(out, c.plainOut);
        }
        // Reset again, since the plain call above may have written to out.
        out = -99;
        const int profile = c.move
                                ? NRXMovePathwithCheckProfile(ctx.get(), host, port, L"", c.from, c.to,
                                                              kTimeLow, kTimeHigh, 1, 0, 0, nullptr, &out)
                                : NRXRenamePathwithCheckProfile(ctx.get(), host, port, L"", c.from, c.to,
                                                                kTimeLow, kTimeHigh, 1, 0, 0, nullptr, &out);
        EXPECT_EQ(profile, c.profileResult);
        EXPECT_EQ(out, c.profileOut);
    }
    // A profile time in the first second of 1970 converts to 0, a folder's too.
    const DWORD epochLow = static_cast<DWORD>((kUnixEpoch + 5000000) & 0xFFFFFFFF);
    const DWORD epochHigh = static_cast<DWORD>((kUnixEpoch + 5000000) >> 32);
    out = -99;
    EXPECT_EQ(NRXMovePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/a/x", L"/Public/b/x",
                                          epochLow, epochHigh, 0, 0, 1, nullptr, &out),
              8);
    EXPECT_EQ(NRXRenamePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/a/x", L"/Public/a/y",
                                            epochLow, epochHigh, 0, 0, 1, nullptr, &out),
              8);
    // Unlike the refusals in the table, result 8 leaves out as it was. One reset before the two
    // calls is enough to show it for both.
    EXPECT_EQ(out, -99);
    // Covers all the calls of the test at once: not one refusal may have reached the emulator.
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(NRXMoveRenameTest, ATeamFolderPathIsRenamedAtItsRealPathOnItsNode) {
    // The emulator has to know the node s1, because the request below is addressed to it while the
    // context itself is set to "master".
    ASSERT_TRUE(nas.SetConfig(R"({"slaves": ["s1"]})"));
    nrxtest::SetText(ctx->szSlaveID, L"master");
    ctx = nrxtest::WithTeamFolders(std::move(ctx), true);
    MakeFolders(nas.SharesFolder() + "/Team/A/sub");
    PutNasFile("/Team/A/sub/f", "team");
    EXPECT_EQ(NRXRenamePath(ctx.get(), host, port, L"", L"/home/.Telva/TeamA/sub/f",
                            L"/home/.Telva/TeamA/sub/g", nullptr, &out),
              0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(NasBytes("/Team/A/sub/g"), "team");
    const auto sent = Sent("rename");
    ASSERT_EQ(sent.size(), 1u);
    // The path given to the function names the team folder, but the request must carry both the
    // node that holds it and the real path there: /home/.Telva/TeamA/sub becomes /Team/A/sub on
    // s1.
    EXPECT_EQ(sent[0].slave, "s1");
    EXPECT_EQ(sent[0].Form("path"), "/Team/A/sub");
}

TEST_F(NRXMoveRenameTest, AMoveFollowsItsJobAndRemovesItOnlyOnTheWebFileManager) {
    // One percent is served per poll, so the job takes three polls: 10, 60, then 100, which ends
    // it.
    ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"percents": [10, 60, 100]}})"));
    for (int sync : {1, 0}) {
        SCOPED_TRACE(sync ? "sync CGI" : "web file manager");
        ctx->bSyncCGI = sync;
        PutNasFile("/Public/a/x", "moving");
        // Each pass counts its calls from zero; without this the second pass would also see those
        // of the first.
        ASSERT_TRUE(nas.ClearJournal());
        EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/x"), 0);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(NasBytes("/Public/b/x"), "moving");
        EXPECT_FALSE(Exists("/Public/a/x"));
        std::vector<std::string> expected{"move", "get_move_status", "get_move_status", "get_move_status"};
        // After the poll that reports 100, the web file manager gets one more request, which
        // removes the finished job. On the sync CGI the list must end with the polls.
        if (!sync)
            expected.push_back("daemon_list@/cgi-bin/filemanager/utilRequest.cgi");
        EXPECT_EQ(Calls(), expected);
        const auto moves = Sent("move");
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].form, (NasPairs{{"source_file", "x"},
                                           {"source_total", "1"},
                                           {"source_path", "/Public/a"},
                                           {"dest_path", "/Public/b"},
                                           {"mode", "0"}}));
        // A plain move sends no_fork as "0" on the sync CGI, which leaves a job to poll, and has
        // no value for it on the web file manager. The profile move of a file sends "1" instead.
        EXPECT_EQ(moves[0].Query("no_fork"), sync ? "0" : "");
        // Clears the destination, so that the second pass does not find its item's name already
        // taken there.
        ASSERT_EQ(::unlink((nas.SharesFolder() + "/Public/b/x").c_str()), 0);
    }
}

TEST_F(NRXMoveRenameTest, ANewNameIsGivenAfterTheMoveAndOnlyAFileInTheWayIsReplaced) {
    PutNasFile("/Public/a/x", "new");
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/y"), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(NasBytes("/Public/b/y"), "new");
    // The move request has no field for a new name, so x arrives in b as x and is renamed there
    // once its job has finished.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"move", "get_move_status", "rename"}));
    EXPECT_EQ(Sent("rename")[0].form,
              (NasPairs{{"path", "/Public/b"}, {"source_name", "x"}, {"dest_name", "y"}}));

    // A file of that name is replaced.
    ASSERT_TRUE(nas.ClearJournal());
    // b/y still holds "new" from the first part and is now the item in the way.
    PutNasFile("/Public/a/x", "newer");
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/y"), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(NasBytes("/Public/b/y"), "newer");
    EXPECT_FALSE(Exists("/Public/b/x"));
    // The first rename is refused because y is taken, stat finds that y is a file, it is deleted,
    // and the rename is sent again. The stat has to come before the delete, as a folder must not
    // be removed.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"move", "get_move_status", "rename", "stat", "delete", "rename"}));
    EXPECT_EQ(Sent("delete")[0].form,
              (NasPairs{{"file_name", "y"}, {"file_total", "1"}, {"path", "/Public/b"}}));

    // A folder of that name stays with what it holds; so does an item that cannot be told. The
    // move is then not done: the item goes back where it was, under its own name.
    for (bool examinable : {true, false}) {
        SCOPED_TRACE(examinable ? "folder in the way" : "not examinable");
        MakeFolders(nas.SharesFolder() + "/Public/b/z");
        PutNasFile("/Public/b/z/keep", "keep");
        PutNasFile("/Public/a/x", "blocked");
        if (!examinable) {
            // With stat answered by 503 the kind of the item in the way stays unknown, and it must
            // then be spared just as a folder is.
            NasFault f = Fault("", "stat");
            f.status = 503;
            ASSERT_GT(nas.AddFault(f), 0);
        }
        ASSERT_TRUE(nas.ClearJournal());
        EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/z"), 0);
        EXPECT_EQ(out, -1) << "a move whose rename was not made is not done";
        EXPECT_EQ(NasBytes("/Public/b/z/keep"), "keep");
        EXPECT_EQ(NasBytes("/Public/a/x"), "blocked") << "the moved item is back where it was";
        EXPECT_FALSE(Exists("/Public/b/x"));
        // No delete appears, and the second move with its own poll is the way back. No rename
        // follows it, since the item still bears the name x.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"move", "get_move_status", "rename", "stat", "move",
                                                     "get_move_status"}));
        const auto moves = Sent("move");
        ASSERT_EQ(moves.size(), 2u);
        // The first move's form with the two folders swapped.
        EXPECT_EQ(moves[1].form, (NasPairs{{"source_file", "x"},
                                           {"source_total", "1"},
                                           {"source_path", "/Public/b"},
                                           {"dest_path", "/Public/a"},
                                           {"mode", "0"}}));
        ASSERT_EQ(::unlink((nas.SharesFolder() + "/Public/a/x").c_str()), 0);
    }
}

// The NAS refuses a move whose item's name is taken where it goes: an item to end there
// under another name takes that name where it is first, then goes; one that cannot go is put
// back, and one whose new name is taken where it is stays as it was.
TEST_F(NRXMoveRenameTest, AnItemWhoseNameIsTakenWhereItGoesIsRenamedFirstThenMoved) {
    ctx->bSyncCGI = 1;
    // A folder moved up out of a folder of its own name, under a new name.
    MakeFolders(nas.SharesFolder() + "/Public/a/a");
    PutNasFile("/Public/a/a/f", "in the folder");
    // Moving a/a straight into /Public would meet /Public/a, the very folder it lies in. It
    // therefore becomes /Public/a/y first and is then moved, so its old parent is never in the
    // way.
    EXPECT_EQ(Move(L"/Public/a/a", L"/Public/y"), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(NasBytes("/Public/y/f"), "in the folder");
    EXPECT_FALSE(Exists("/Public/a/a"));
    EXPECT_TRUE(Exists("/Public/a"));
    const auto renames = Sent("rename");
    ASSERT_FALSE(renames.empty());
    // The first rename is the one made at the source: its path is the folder the item comes from,
    // not the one it goes to.
    EXPECT_EQ(renames[0].form, (NasPairs{{"path", "/Public/a"}, {"source_name", "a"}, {"dest_name", "y"}}));

    // A file moved beside another of its name, under a new name: the other stays.
    PutNasFile("/Public/a/x", "moved");
    PutNasFile("/Public/b/x", "other");
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/z"), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(NasBytes("/Public/b/z"), "moved");
    EXPECT_EQ(NasBytes("/Public/b/x"), "other");
    EXPECT_FALSE(Exists("/Public/a/x"));
    // The new name is held in the source folder only between the rename and the move, so no trace
    // of it may remain there.
    EXPECT_FALSE(Exists("/Public/a/z"));

    // The new name taken where the item is too: nothing changes, and the move is not done.
    PutNasFile("/Public/a/x", "stays");
    PutNasFile("/Public/a/w", "taken here");
    PutNasFile("/Public/b/w", "taken there");
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/w"), 0);
    EXPECT_EQ(out, -1) << "a move not made is no name found in the way";
    EXPECT_EQ(NasBytes("/Public/a/x"), "stays");
    EXPECT_EQ(NasBytes("/Public/a/w"), "taken here");
    EXPECT_EQ(NasBytes("/Public/b/w"), "taken there");
    EXPECT_EQ(NasBytes("/Public/b/x"), "other");

    // The move after the rename refused: the item has its old name back.
    ASSERT_EQ(::unlink((nas.SharesFolder() + "/Public/a/w").c_str()), 0);
    NasFault refused = Fault("", "move");
    refused.skip = 1; // the first move meets b/x; the one after the rename is refused
    refused.hasBody = true;
    refused.body = R"({"status": 4, "success": "true"})";
    ASSERT_GT(nas.AddFault(refused), 0);
    ASSERT_TRUE(nas.ClearJournal());
    // The sequence is: the move of x meets b/x, x becomes a/v, the move of v gets status 4, and v
    // is renamed back to x. The last two checks make sure that v is left in neither folder.
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/v"), 0);
    EXPECT_NE(out, 0);
    EXPECT_EQ(NasBytes("/Public/a/x"), "stays");
    EXPECT_FALSE(Exists("/Public/a/v"));
    EXPECT_FALSE(Exists("/Public/b/v"));
}

TEST_F(NRXMoveRenameTest, TheMoveReplyDecidesWhetherThereIsAJobToFollow) {
    // No job named: not done.
    Reply("move", R"({"status":1,"success":"true","pid":0})");
    // The replies are canned, so no file has to exist for these three moves. A pid of 0 names no
    // job, and the move counts as not done although status and success look good.
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/x"), 0);
    EXPECT_EQ(out, -1);
    // Status 4 is passed on as verdict 5 with a return of 0, while success "false" below again
    // gives 14 in the return value.
    Reply("move", R"({"status":4,"success":"true"})");
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/x"), 0);
    EXPECT_EQ(out, 5);
    Reply("move", R"({"status":1,"success":"false"})");
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/x"), 14);
    EXPECT_EQ(out, -1);
    // Three moves and not a single poll: none of these replies leads to a job.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"move", "move", "move"}));

    // A file moved through the sync CGI is moved at once: no job.
    ASSERT_TRUE(nas.ClearJournal());
    PutNasFile("/Public/a/f", "f");
    out = -99;
    EXPECT_EQ(NRXMovePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/a/f", L"/Public/b/f",
                                          kTimeLow, kTimeHigh, 1, 0, 0, nullptr, &out),
              0);
    EXPECT_EQ(out, 13) << "the emulator's copy has another time";
    // Sets access and modification time to the second that kSomeTime stands for. With the size of
    // 1 already right, the same call that gave 13 now succeeds.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (nas.SharesFolder() + "/Public/a/f").c_str(), times, 0), 0);
    EXPECT_EQ(NRXMovePathwithCheckProfile(ctx.get(), host, port, L"", L"/Public/a/f", L"/Public/b/f",
                                          kTimeLow, kTimeHigh, 1, 0, 0, nullptr, &out),
              0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(NasBytes("/Public/b/f"), "f");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"move", "move"}));
    // Index 1 is the second move, the one that succeeded.
    EXPECT_EQ(Sent("move")[1].Query("no_fork"), "1");
}

TEST_F(NRXMoveRenameTest, TheJobPollEndsOnAMissingItemACancelOrAFailure) {
    // Percent -1 is borne three times; the fourth ends the poll.
    ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"percents": [-1]}})"));
    PutNasFile("/Public/a/x", "x");
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/x"), 0);
    EXPECT_EQ(out, 3);
    // Three polls that were borne and the fourth that ended it with verdict 3.
    EXPECT_EQ(Sent("get_move_status").size(), 4u);

    // An unknown job, a reply that is no object.
    out = -99;
    EXPECT_EQ(NRXGetProgress(ctx.get(), host, port, L"", L"x", 999, nullptr, &out), 0);
    EXPECT_EQ(out, 3);
    // Valid JSON of the wrong shape returns 0 with out at -1, while the empty body below makes the
    // call itself fail with 14.
    Reply("get_move_status", "[1]");
    EXPECT_EQ(NRXGetProgress(ctx.get(), host, port, L"", L"x", 1, nullptr, &out), 0);
    EXPECT_EQ(out, -1);
    Reply("get_move_status", "");
    EXPECT_EQ(NRXGetProgress(ctx.get(), host, port, L"", L"x", 1, nullptr, &out), 14);

    // A cancel flag set before the first round: nothing asked.
    int cancel = 1;
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(NRXGetProgress(ctx.get(), host, port, L"", L"x", 1, &cancel, &out), 14);
    EXPECT_EQ(out, -1);
    EXPECT_TRUE(nas.Journal().empty());
    out = -99;
    // An empty item name is refused with 8, and so is a context without a session below. Out is
    // reset once before both calls, so the last check holds for the two together.
    EXPECT_EQ(NRXGetProgress(ctx.get(), host, port, L"", L"", 1, nullptr, &out), 8);
    nrxtest::ContextPtr noSession = nrxtest::MakeContext(L"");
    EXPECT_EQ(NRXGetProgress(noSession.get(), host, port, L"", L"x", 1, nullptr, &out), 8);
    EXPECT_EQ(out, -99) << "a refused poll leaves the out value alone";
}

TEST_F(NRXMoveRenameTest, AMoveCancelledBeforeItsJobIsPolledLeavesTheJob) {
    // The job stands at 50 and would not finish by itself. The web file manager and a new name are
    // chosen because a finished move would there be followed by a removal and a rename, so the
    // test can show that neither is sent.
    ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"percents": [50]}})"));
    ctx->bSyncCGI = 0;
    PutNasFile("/Public/a/x", "x");
    int cancel = 0;
    std::thread canceller([&] {
        // Within the wait between the move's reply and its first poll.
        for (int i = 0; i < 200 && Sent("move").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The flag is read by the moving thread while this one writes it, hence the atomic store
        // into a plain int.
        __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    });
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/y", &cancel), 14);
    // The thread holds a reference to cancel and must be joined before the test returns. The check
    // above is an EXPECT, which does not return early, so the join is reached whatever the move
    // gave.
    canceller.join();
    EXPECT_EQ(out, -1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"move"})) << "neither polled, removed nor renamed";
}

TEST_F(NRXMoveRenameTest, AFailedPollIsRepeatedTwiceWhileTheNetworkIsUp) {
    ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"percents": [100]}})"));
    NasFault drop = Fault("", "get_move_status");
    drop.drop = true;
    // Exactly enough for the first poll and its two repeats, so no attempt gets an answer and the
    // move returns 4.
    drop.count = 3;
    ASSERT_GT(nas.AddFault(drop), 0);
    PutNasFile("/Public/a/x", "x");
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/x"), 4);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(Sent("get_move_status").size(), 3u);

    // One failure, then the job's own answer.
    ASSERT_TRUE(nas.ClearJournal());
    // The same fault is added again with a count of 1: the first poll is dropped, the second is
    // answered with 100, which makes two in all.
    drop.count = 1;
    ASSERT_GT(nas.AddFault(drop), 0);
    PutNasFile("/Public/a/y", "y");
    EXPECT_EQ(Move(L"/Public/a/y", L"/Public/b/y"), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(Sent("get_move_status").size(), 2u);

    // Without a network the failure stands.
    win32test::SetNetworkProbeAnswers(false, false);
    win32test::SetNetworkConnectivity(NLM_CONNECTIVITY_DISCONNECTED);
    ASSERT_TRUE(nas.ClearJournal());
    ASSERT_GT(nas.AddFault(drop), 0);
    PutNasFile("/Public/a/z", "z");
    EXPECT_EQ(Move(L"/Public/a/z", L"/Public/b/z"), 4);
    EXPECT_EQ(Sent("get_move_status").size(), 1u);
}

TEST_F(NRXMoveRenameTest, AJobThatStopsMovingIsGivenUpAfterTheStallPeriod) {
    NRXTransferSettings settings;
    // Shortened to 600 ms so that three full stall periods fit in a short test.
    settings.dwJobStuckMs = 600;
    NRXSetTransferSettings(settings);
    // The last percent is repeated on further polls, so the job moves once, from 10 to 40, and
    // then stands still.
    ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"percents": [10, 40]}})"));
    PutNasFile("/Public/a/x", "x");
    ASSERT_TRUE(nas.ClearJournal());
    const auto start = std::chrono::steady_clock::now();
    out = -99;
    EXPECT_EQ(Move(L"/Public/a/x", L"/Public/b/x"), 4);
    EXPECT_EQ(out, -1);
    const auto polls = Sent("get_move_status").size();
    // Each of the three tries sees 40 % for the stall period: about four rounds apiece.
    EXPECT_GE(polls, 9u);
    EXPECT_LE(polls, 18u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Return value 4 is also what dropped polls give, so the debug text is needed to show that it
    // was the stall that ended the job.
    EXPECT_NE(DebugText().find(L"still at 40%"), std::wstring::npos);
}

} // namespace
