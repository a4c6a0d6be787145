// The NAS task progress query against the emulator: each reply form and what the three
// outputs say of it, the task id as it reaches the NAS, and the bounded poll that follows
// a task to its end (on a fast clock, so its one-second pauses cost nothing).
#include "TransferTestSupport.h"

#include "Clock.h"
#include "Text.h"

namespace {

using namespace xfertest;
using telvatest::NasFault;

// Keeps the three outputs of the last query as members, so a test can judge each one after the
// call.
class NRXTaskProgressTest : public TransferTest {
protected:
    int Query(LPCWSTR pid) {
        // -99 is none of the expected results, so an output the call never wrote can be told from
        // one it set to 0.
        percent = error = taskStatus = -99;
        return DorviManQueryProgress(ctx.get(), host, port, L"", pid, nullptr, &percent, &error, &taskStatus);
    }
    int percent = -99, error = -99, taskStatus = -99;
};

TEST_F(NRXTaskProgressTest, RepliesAndWhatTheySay) {
    struct Case {
        const char* body;
        // The result only says whether the reply was readable as JSON: even the array `[1,2]`
        // gives 0, with the failure told by taskStatus -1 and error 1. An empty or HTML body gives
        // 14 and sets both to -1.
        int result, taskStatus, error, percent;
    } cases[] = {
        {R"({"status":1,"copying":0,"percent":37})", 0, 0, 0, 37},
        {R"({"status":1,"copying":1})", 0, 0, 0, 0},
        {R"({"status":1,"copying":0})", 0, 0, 0, 0},
        {R"({"status":1})", 0, 0, 1, 0},
        {R"({"status":0})", 0, -1, 1, 0},
        {R"({"status":1,"copying":5})", 0, 0, NRX_FILE_NO_EXIST, 0},
        {R"([1,2])", 0, -1, 1, 0},
        {"", 14, -1, -1, 0},
        {"<html>busy</html>", 14, -1, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        NasFault fault = Fault("", "orvel_get_progress");
        // Set apart from the body text, because one case needs a reply whose body is empty.
        fault.hasBody = true;
        fault.body = c.body;
        ASSERT_GT(nas.AddFault(fault), 0);
        EXPECT_EQ(Query(L"task1"), c.result);
        EXPECT_EQ(taskStatus, c.taskStatus);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(percent, c.percent);
    }
    const std::wstring where = L"DorviManQueryProgress(127.0.0.1:" + std::to_wstring(port) + L")";
    EXPECT_NE(DebugText().find(where + L": Failed Status(0) ErrorCode(1)"), std::wstring::npos);
    EXPECT_NE(DebugText().find(where + L" NRX_PARSE_XML_EMPTY_RESPONSE"), std::wstring::npos);

    NasFault unavailable = Fault("", "orvel_get_progress");
    unavailable.status = 503;
    ASSERT_GT(nas.AddFault(unavailable), 0);
    // Query put -99 into percent, so the 0 below was written by the call itself.
    EXPECT_EQ(Query(L"task1"), 12);
    EXPECT_EQ(percent, 0) << "a failed query leaves the percentage at 0";
}

TEST_F(NRXTaskProgressTest, TheTaskIdArrivesIntactAndAnEmptyOneIsRefused) {
    // The id is checked before any output is written and before a request goes out, hence the
    // untouched values and the empty journal.
    EXPECT_EQ(Query(L""), 8);
    EXPECT_EQ(taskStatus, -99) << "outputs untouched";
    EXPECT_EQ(error, -99);
    EXPECT_EQ(percent, -99);
    EXPECT_TRUE(RawJournal().empty());

    // Unescaped, the & would start a new query parameter and the # would cut off the rest of the
    // URL.
    ASSERT_TRUE(nas.SetConfig(R"({"tasks": {"p&1#": {"running": 0, "percents": [64]}}})"));
    EXPECT_EQ(Query(L"p&1#"), 0);
    EXPECT_EQ(percent, 64) << "the NAS found the task the id names";
    const auto entries = RawJournal("orvel_get_progress");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["raw_query"].asString(), "func=orvel_get_progress&sid=" + sid + "&pid=p%261%23");
    EXPECT_EQ(Header(entries[0], "Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(entries[0]["method"].asString(), "GET");
}

TEST_F(NRXTaskProgressTest, ThePollEndsAtCompletionAFailureOrItsBound) {
    // At 200 times the speed a one-second pause takes about 5 ms.
    win32test::SetClockMode(win32test::ClockMode::Scaled(200));
    // "done" takes four queries: two while running, then 40 and 100. "stuck" has one percentage,
    // which is repeated for every further query.
    ASSERT_TRUE(nas.SetConfig(R"({"tasks": {
        "done": {"running": 2, "percents": [40, 100]},
        "over": {"running": 0, "percents": [20, 101]},
        "broken": {"running": 1, "error": 5},
        "stuck": {"running": 0, "percents": [50]}}})"));
    // Only exactly 100 counts as completion: 101 ends the poll as failed after two queries, with
    // 101 still handed out. The 500 ms deadline is shorter than one pause, so just one query is
    // made.
    struct Case {
        const wchar_t* pid;
        int maxQueries;
        DWORD deadlineMs;
        int result;
        int percent;
        size_t queries;
    } cases[] = {
        {L"done", 10, 3600000, 0, 100, 4},
        {L"over", 10, 3600000, NRX_POLL_TASK_FAILED, 101, 2},
        {L"broken", 10, 3600000, NRX_POLL_TASK_FAILED, 0, 1},
        {L"stuck", 3, 3600000, NRX_POLL_LIMIT, 50, 3},
        // A deadline that falls within the next pause ends it before the query count does.
        {L"stuck", 3600, 500, NRX_POLL_LIMIT, 50, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(c.pid) + " " + std::to_string(c.maxQueries));
        // The settings belong to no context, so each case replaces both bounds of the case before
        // it.
        NRXTransferSettings s;
        s.nPollMaxQueries = c.maxQueries;
        s.dwPollDeadlineMs = c.deadlineMs;
        NRXSetTransferSettings(s);
        // The journal must start empty here, or the query count would include the earlier cases.
        ASSERT_TRUE(nas.ClearJournal());
        int percent = -99;
        EXPECT_EQ(NRXPollTaskProgress(ctx.get(), host, port, L"", c.pid, nullptr, &percent), c.result);
        EXPECT_EQ(percent, c.percent);
        EXPECT_EQ(RawJournal("orvel_get_progress").size(), c.queries);
    }
}

} // namespace
