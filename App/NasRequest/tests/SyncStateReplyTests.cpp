// The max-log and sync-log replies, the action table, the time conversion and the size
// texts of the quota reply.
#include "NRXFrame.h"
#include "SyncLogJson.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

uint64_t Ticks(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(MaxLogReply, FolderIndexesNotifyIndexesAndSignals) {
    CTelvaGetMaxLogJson three;
    three.m_nFolderCount = 3;
    ASSERT_EQ(three.Parser(R"({"status":1,"max_log0":"12","max_log1":"","max_log2":30,"notify":"7",)"
                           R"("global_notify":0,"sync_signal":2,"slowdown_seconds":15})"),
              1);
    EXPECT_EQ(three.m_nStatus, 0) << "NAS status 1 is success";
    ASSERT_EQ(three.m_MaxLogs.size(), 2u) << "an empty text reports no index";
    EXPECT_EQ(three.m_MaxLogs[0], (std::pair<int, int64_t>(0, 12)));
    EXPECT_EQ(three.m_MaxLogs[1], (std::pair<int, int64_t>(2, 30)));
    EXPECT_EQ(three.m_llNotifyIndex, 7);
    EXPECT_EQ(three.m_llGlobalNotifyIndex, 0);
    EXPECT_EQ(three.m_nSyncSignal, 2);
    EXPECT_EQ(three.m_nSlowDownSeconds, 15);

    CTelvaGetMaxLogJson single;
    ASSERT_EQ(single.Parser(R"({"max_log":"9000000000","max_log0":"5"})"), 1);
    EXPECT_EQ(single.m_nStatus, 0) << "no status member: success";
    ASSERT_EQ(single.m_MaxLogs.size(), 1u) << "the single form reads max_log alone";
    EXPECT_EQ(single.m_MaxLogs[0].second, 9000000000LL) << "an index above 32 bits is kept";
}

TEST(MaxLogReply, StatusFourEndsTheReadAndOtherRepliesAreRefused) {
    CTelvaGetMaxLogJson p;
    ASSERT_EQ(p.Parser(R"({"status":4,"max_log":"3","notify":"2"})"), 1);
    EXPECT_EQ(p.m_nStatus, -3);
    EXPECT_TRUE(p.m_MaxLogs.empty());
    EXPECT_EQ(p.m_llNotifyIndex, -1);
    EXPECT_EQ(p.m_llGlobalNotifyIndex, -1);

    for (const char* body :
         {"", "not json", "[1,2]", "\"text\"", R"({"status":"bad"})", R"({"max_log":[1]})"})
        EXPECT_EQ(p.Parser(body), -1) << body;
}

struct ActionCase {
    int nas;
    int client;
};

TEST(SyncLogReply, EveryRowOfTheActionTable) {
    const ActionCase cases[] = {{8, 1},   {9, 2},    {10, 3},  {11, 4},  {12, 5},  {13, 18}, {14, 6},
                                {16, 7},  {17, 8},   {18, 9},  {19, 16}, {20, 17}, {26, 21}, {27, 19},
                                {28, 20}, {-91, -3}, {15, -1}, {0, -1},  {99, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(NRXSyncLogAction(c.nas), c.client) << c.nas;

    // And through the reply: the moving actions with their old path.
    for (const auto& c : cases) {
        CGetTelvaSyncLogJson p;
        const std::string body =
            R"({"status":0,"number":1,"data":[{"filepath":"/a","old_filepath":"/b","action":)" +
            std::to_string(c.nas) + "}]}";
        ASSERT_EQ(p.Parser(body.c_str()), 1) << c.nas;
        ASSERT_EQ(p.m_Entries.size(), 1u) << c.nas;
        EXPECT_EQ(p.m_Entries[0].dwAction, c.client) << c.nas;
        const bool moving = c.nas == 8 || c.nas == 11;
        EXPECT_EQ(std::wstring(p.m_Entries[0].szOldFilePath), moving ? L"/b" : L"") << c.nas;
    }
}

TEST(SyncLogReply, EntriesTheirFieldsAndDefaults) {
    CGetTelvaSyncLogJson p;
    ASSERT_EQ(
        p.Parser(R"({"status":0,"end":1,"number":3,"data":[)"
                 R"({"filepath":"/Public/a.txt","action":12,"log_id":4294967297,"isfolder":2,"size":"42",)"
                 R"("exist":1,"mtime":0,"device":"PC-1","device_uid":"DUID-1"},)"
                 R"({"filepath":"/Public/d","action":9,"isfolder":3,"mtime":4102444800},)"
                 R"({"filepath":"/Public/x","action":11}]})"),
        1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.m_nEnd, 1);
    ASSERT_EQ(p.m_Entries.size(), 3u);
    const SyncLogInfo& a = p.m_Entries[0];
    EXPECT_EQ(std::wstring(a.szFilePath), L"/Public/a.txt");
    EXPECT_EQ(a.dwAction, 5);
    EXPECT_EQ(a.unLogID, 4294967297ull) << "the log id keeps all 64 bits";
    EXPECT_EQ(a.nIsFolder, NRX_LOG_INFO_ISFOLDER_FILE);
    EXPECT_EQ(a.llSize, 42);
    EXPECT_EQ(a.nExist, 1);
    EXPECT_EQ(Ticks(a.ftMTime), 116444736000000000ULL) << "time 0 is the NAS's epoch";
    EXPECT_EQ(std::wstring(a.szDevice), L"PC-1");
    EXPECT_EQ(std::wstring(a.szDeviceUID), L"DUID-1");
    EXPECT_EQ(a.llOldSize, -1) << "a member not sent keeps its default";
    EXPECT_EQ(a.nOldExist, -1);
    EXPECT_EQ(Ticks(a.ftOldMTime), 0u);

    const SyncLogInfo& d = p.m_Entries[1];
    EXPECT_EQ(d.nIsFolder, NRX_LOG_INFO_ISFOLDER_NA) << "isfolder 3 is unknown";
    EXPECT_EQ(Ticks(d.ftMTime), 4102444800ULL * 10000000ULL + 116444736000000000ULL)
        << "a time after 2038 keeps all its bits";
    EXPECT_EQ(d.llSize, -1);
    EXPECT_EQ(d.nExist, -1);

    EXPECT_EQ(p.m_Entries[2].dwAction, -1) << "a move without its old path cannot be followed";
}

TEST(SyncLogReply, SkippedEndedAndEmptyPages) {
    CGetTelvaSyncLogJson p;
    ASSERT_EQ(p.Parser(R"({"status":0,"number":0,"data":[{"filepath":"/a","action":12}]})"), 1);
    EXPECT_TRUE(p.m_Entries.empty()) << "number 0: no entries, whatever data holds";

    ASSERT_EQ(p.Parser(R"({"status":0,"number":3,"data":[{"filepath":"/a"},{"filepath":"/b","action":12},)"
                       R"({"filepath":"/c","action":10}]})"),
              1);
    ASSERT_EQ(p.m_Entries.size(), 2u) << "an entry without action is skipped, the rest still read";
    EXPECT_EQ(std::wstring(p.m_Entries[0].szFilePath), L"/b");

    ASSERT_EQ(
        p.Parser(
            R"({"status":0,"number":4,"data":[{"filepath":"/a","action":12},)"
            R"({"filepath":"/b","action":10},{"filepath":"/c","action":-90},{"filepath":"/d","action":9}]})"),
        1);
    EXPECT_EQ(p.m_nStatus, -21) << "action -90 ends the log";
    EXPECT_EQ(p.m_Entries.size(), 2u) << "the entries before it stay, none after";

    ASSERT_EQ(p.Parser(R"({"status":-4,"number":1,"data":[{"filepath":"/a","action":12}]})"), 1);
    EXPECT_EQ(p.m_nStatus, -4) << "the status is kept as the NAS sent it";
    EXPECT_TRUE(p.m_Entries.empty());

    ASSERT_EQ(p.Parser("[]"), 1) << "a root that is no object is read, with nothing in it";
    EXPECT_EQ(p.m_nStatus, -1);
    EXPECT_EQ(p.Parser(""), -1);
    EXPECT_EQ(p.Parser(R"({"number":1,"data":[{"filepath":"/a","action":12,"exist":"yes"}]})"), -1)
        << "a member its rule cannot read fails the reply";
}

TEST(SyncLogReply, EntriesBeyondTheCallersLimitAreCountedNotKept) {
    std::string body = R"({"status":0,"number":50,"data":[)";
    for (int i = 0; i < 50; ++i)
        body +=
            std::string(i ? "," : "") + R"({"filepath":"/f","action":12,"log_id":)" + std::to_string(i) + "}";
    body += "]}";
    CGetTelvaSyncLogJson p;
    p.m_unEntryLimit = 11;
    ASSERT_EQ(p.Parser(body.c_str()), 1);
    EXPECT_EQ(p.m_Entries.size(), 11u);
    EXPECT_EQ(p.m_unEntriesRead, 50u);
}

TEST(SyncLogReply, UnixSecondsToFileTimeBounds) {
    EXPECT_EQ(Ticks(NRXUnixSecondsToFileTime(-11644473600LL)), 0u) << "1601 itself";
    EXPECT_EQ(Ticks(NRXUnixSecondsToFileTime(-11644473601LL)), 0u) << "before 1601: unknown";
    EXPECT_EQ(Ticks(NRXUnixSecondsToFileTime(INT64_MAX)), 0u) << "beyond a FILETIME: unknown, never wrapped";
    EXPECT_EQ(Ticks(NRXUnixSecondsToFileTime(1)), 116444736010000000ULL);
}

TEST(SizeText, NumbersUnitsAndRefusals) {
    const struct {
        const wchar_t* text;
        int64_t bytes;
    } cases[] = {{L"1.5 GB", 1610612736LL},
                 {L"2 TB", 2199023255552LL},
                 {L"512 bytes", 512},
                 {L"0 KB", 0},
                 {L"10GB", 0},
                 {L"3 PB", 0},
                 {L"7. MB", 7340032},
                 {L".5 KB", 512},
                 {L"1 gb", 1073741824LL},
                 {L"", 0},
                 {L" GB", 0},
                 {L"5 ", 0},
                 {L"99999999999 TB", INT64_MAX}};
    for (const auto& c : cases) {
        int64_t out = -7;
        NRXParseSizeText(c.text, out);
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

} // namespace
