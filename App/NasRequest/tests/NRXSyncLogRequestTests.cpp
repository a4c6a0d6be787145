// The max-log requests (one folder with the fast CGI and its one retry, many folders in
// one form) and the sync-log request (team-folder mapping, the caller's buffer, the
// NAS's errors, the emulator's own changes in log-id order).
#include "NRXSyncRequests.h"
#include "NasRequestTest.h"

#include <array>
#include <cstring>
#include <memory>

namespace {

using nasreqtest::kFastCgi;
using nasreqtest::kSyncCgi;
using nasreqtest::kWfmCgi;
using telvatest::NasFault;

class NRXMaxLog : public nasreqtest::NasRequestTest {
protected:
    int Single(LPCWSTR folder = L"") {
        info = {-1, 100, 200, 5, 6};
        status = 99;
        return NRXTelvaGetMaxLog(Info(), L"127.0.0.1", port, folder, L"", nullptr, &info, &status);
    }

    NasFault Reply(const std::string& path, const std::string& body) const {
        NasFault f = Fault(path, "orvel_get_max_log");
        f.hasBody = true;
        f.body = body;
        return f;
    }

    NRXMaxLogInfo info{};
    int status = 0;
};

TEST_F(NRXMaxLog, OneFolderFromTheEmulatorsLog) {
    Must(R"({"cmd":"synclog_add","entry":{"filepath":"/Public/a","action":12}})");
    Must(R"({"cmd":"synclog_add","entry":{"filepath":"/home/b","action":12}})");
    ASSERT_TRUE(nas.SetConfig(R"({"notify_index": 7, "global_notify_index": 3, "sync_signal": 2})"));
    EXPECT_EQ(Single(L"/Public"), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info.llMaxLogIndex, 1);
    EXPECT_EQ(info.llNotifyIndex, 7);
    EXPECT_EQ(info.llGlobalNotifyIndex, 3);
    EXPECT_EQ(info.nSyncSignal, 2);
    EXPECT_EQ(info.nSlowDownSeconds, 0);
    EXPECT_EQ(Single(), 0);
    EXPECT_EQ(info.llMaxLogIndex, 2);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].cgi, kSyncCgi) << "no fast CGI without its flag";
    EXPECT_EQ(journal[0].Query("folder"), "/Public");
    EXPECT_EQ(journal[1].Query("folder"), "");
    EXPECT_EQ(journal[1].rawQuery.find("folder"), std::string::npos);

    ASSERT_GT(nas.AddFault(Reply(kSyncCgi, R"({"status":1,"notify":"9"})")), 0);
    EXPECT_EQ(Single(), 0);
    EXPECT_EQ(info.llMaxLogIndex, -1) << "a reply without a max log fills nothing";
    EXPECT_EQ(info.llNotifyIndex, 100);
    EXPECT_EQ(info.nSyncSignal, -1);
}

TEST_F(NRXMaxLog, FastCgiFailsOnceThenThePlainCgiAnswers) {
    Info()->bFastCGI = 1;
    ASSERT_GT(nas.AddFault(Fault(kFastCgi, "orvel_get_max_log", 404)), 0);
    Must(R"({"cmd":"synclog_add","entry":{"filepath":"/Public/a","action":9}})");
    EXPECT_EQ(Single(L"/Public"), 0);
    EXPECT_EQ(info.llMaxLogIndex, 1) << "the second attempt's result is kept";
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].cgi, kFastCgi);
    EXPECT_EQ(journal[1].cgi, kSyncCgi);
    EXPECT_EQ(journal[1].Query("folder"), "/Public") << "the same request";
    EXPECT_TRUE(Logged(
        win32::FormatW(L"[TelvaNRX] NRXTelvaGetMaxLog(127.0.0.1:%d): Use Fast CGI failed, Retry", port)));
    EXPECT_EQ(Info()->bFastCGI, 1) << "only this call gave the fast CGI up";

    // Without the sync CGI the flag still makes the one retry, on the same URL.
    Info()->bSyncCGI = 0;
    ASSERT_TRUE(nas.ClearJournal());
    ASSERT_GT(nas.AddFault(Fault(kWfmCgi, "orvel_get_max_log", 404)), 0);
    EXPECT_EQ(Single(), 0);
    journal = nas.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].cgi, kWfmCgi);
    EXPECT_EQ(journal[1].cgi, kWfmCgi);

    // Both fail: the second failure is the result.
    Info()->bSyncCGI = 1;
    ASSERT_TRUE(nas.ClearJournal());
    ASSERT_GT(nas.AddFault(Fault(kFastCgi, "orvel_get_max_log", 404)), 0);
    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_get_max_log", 503)), 0);
    EXPECT_EQ(Single(), 12);
    EXPECT_EQ(nas.Journal().size(), 2u);

    int cancel = 1;
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(NRXTelvaGetMaxLog(Info(), L"127.0.0.1", port, L"", L"", &cancel, &info, &status), 14);
    EXPECT_TRUE(nas.Journal().empty()) << "a set cancel flag sends nothing";
}

TEST_F(NRXMaxLog, NasStatusFourFillsNothing) {
    ASSERT_GT(nas.AddFault(Reply(kSyncCgi, R"({"status":4,"max_log":"3","notify":"1"})")), 0);
    EXPECT_EQ(Single(), 0);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(info.llMaxLogIndex, -1);
    EXPECT_EQ(info.llNotifyIndex, 100);
    EXPECT_TRUE(Logged(win32::FormatW(L"NRXTelvaGetMaxLog(127.0.0.1:%d): Get error status=-3", port)));
}

TEST_F(NRXMaxLog, ManyFoldersInOneForm) {
    NRXFolderMaxLogEntry entries[3] = {};
    nasreqtest::Endpoint::Set(entries[0].szFolderPath, L"/Public/A b&c");
    nasreqtest::Endpoint::Set(entries[1].szFolderPath, L"/home/\u00e9t\u00e9");
    nasreqtest::Endpoint::Set(entries[2].szFolderPath, L"/Public/none");
    NRXFolderMaxLogEntry* pointers[3] = {&entries[0], &entries[1], &entries[2]};
    NRXFolderMaxLogList list{3, 0, 0, 0, 0, pointers};
    Must(R"({"cmd":"synclog_add","entry":{"filepath":"/Public/A b&c/x","action":12}})");
    Must(R"({"cmd":"synclog_add","entry":{"filepath":"/home/\u00e9t\u00e9/y","action":12}})");
    int status = 99;
    EXPECT_EQ(NRXTelvaOrvelGetMaxLog(Info(), L"127.0.0.1", port, L"", nullptr, &list, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(entries[0].llMaxLogIndex, 1);
    EXPECT_EQ(entries[1].llMaxLogIndex, 2);
    EXPECT_EQ(entries[2].llMaxLogIndex, 0);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].cgi, kSyncCgi);
    const telvatest::NasPairs expected = {
        {"folder0", "/Public/A b&c"}, {"folder1", ""}, {"folder2", "/Public/none"}, {"folder_number", "3"}};
    ASSERT_EQ(journal[0].form.size(), 4u);
    EXPECT_EQ(journal[0].form[0], expected[0]);
    EXPECT_EQ(journal[0].form[1].first, "folder1");
    EXPECT_EQ(journal[0].form[1].second, "/home/\xc3\xa9t\xc3\xa9") << "UTF-8, escaped by the form alone";
    EXPECT_EQ(journal[0].form[2], expected[2]);
    EXPECT_EQ(journal[0].form[3], expected[3]);

    ASSERT_GT(nas.AddFault(Reply(kSyncCgi, R"({"status":1,"max_log1":"5","max_log7":"9"})")), 0);
    EXPECT_EQ(NRXTelvaOrvelGetMaxLog(Info(), L"127.0.0.1", port, L"", nullptr, &list, &status), 0);
    EXPECT_EQ(entries[0].llMaxLogIndex, -1);
    EXPECT_EQ(entries[1].llMaxLogIndex, 5) << "only the folder the reply names";
    EXPECT_EQ(entries[2].llMaxLogIndex, -1);

    ASSERT_TRUE(nas.ClearJournal());
    Info()->bSyncCGI = 0;
    EXPECT_EQ(NRXTelvaOrvelGetMaxLog(Info(), L"127.0.0.1", port, L"", nullptr, &list, &status), 8);
    Info()->bSyncCGI = 1;
    pointers[1] = nullptr;
    EXPECT_EQ(NRXTelvaOrvelGetMaxLog(Info(), L"127.0.0.1", port, L"", nullptr, &list, &status), 8);
    list.unFolderCount = 0;
    EXPECT_EQ(NRXTelvaOrvelGetMaxLog(Info(), L"127.0.0.1", port, L"", nullptr, &list, &status), 8);
    EXPECT_TRUE(nas.Journal().empty()) << "nothing sent";
}

TEST_F(NRXMaxLog, AFolderNamedByTheUsersNameIsThatUsersHome) {
    NRXFolderMaxLogEntry entry = {};
    nasreqtest::Endpoint::Set(entry.szFolderPath, L"ann");
    NRXFolderMaxLogEntry* pointers[1] = {&entry};
    NRXFolderMaxLogList list{1, 0, 0, 0, 0, pointers};
    Must(R"({"cmd":"synclog_add","entry":{"filepath":"/Public/x","action":12}})");
    Must(R"({"cmd":"synclog_add","entry":{"filepath":"/home/.Telva/y","action":12}})");
    int status = 99;
    EXPECT_EQ(NRXTelvaOrvelGetMaxLog(Info(), L"127.0.0.1", port, L"", nullptr, &list, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(entry.llMaxLogIndex, 2) << "the home pair's folder text is the user's name";
}

class NRXSyncLog : public nasreqtest::NasRequestTest {
protected:
    void SetUp() override {
        NasRequestTest::SetUp();
        for (auto& e : storage)
            e = std::make_unique<SyncLogInfo>();
        for (size_t i = 0; i < storage.size(); ++i)
            pointers[i] = storage[i].get();
    }

    int Page(int64_t lower, uint32_t capacity, LPCWSTR subFolder = L"/", LPCWSTR syncing = L"") {
        count = capacity;
        end = -5;
        status = 99;
        return NRXTelvaGetSyncLog(Info(), L"127.0.0.1", port, L"", lower, syncing, subFolder, nullptr, &count,
                                  pointers, &end, &status);
    }

    NasFault Reply(const std::string& body) const {
        NasFault f = Fault(kSyncCgi, "orvel_get_sync_log");
        f.hasBody = true;
        f.body = body;
        return f;
    }

    std::array<std::unique_ptr<SyncLogInfo>, 4> storage;
    SyncLogInfo* pointers[4] = {};
    uint32_t count = 0;
    int32_t end = 0;
    int status = 0;
};

TEST_F(NRXSyncLog, TeamFoldersMapTheSubFolder) {
    endpoint->TeamFolders({{L"/home/.Telva/Team/", L"/share/Team/", nullptr}}, false);
    EXPECT_EQ(Page(1, 4, L"/home/.Telva/Team"), 0);
    EXPECT_EQ(Page(1, 4, L"/home/.Telva/Team/a/b"), 0);
    EXPECT_EQ(Page(1, 4, L"/home/.Telva/Other/x y"), 0);
    EXPECT_EQ(Page(1, 4, L"/Public", L"/Public"), 0);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0].Query("sub_folder"), "/share/Team");
    EXPECT_NE(journal[0].rawQuery.find("sub_folder=%2Fshare%2FTeam"), std::string::npos) << "percent-encoded";
    EXPECT_EQ(journal[1].Query("sub_folder"), "/share/Team/a/b");
    EXPECT_EQ(journal[2].Query("sub_folder"), "/home/.Telva/Other/x y") << "no team folder: as given";
    EXPECT_EQ(journal[0].Query("get_detail"), "1");
    EXPECT_EQ(journal[0].Query("number"), "4");
    EXPECT_EQ(journal[0].Query("lower"), "1");
    EXPECT_EQ(journal[3].Query("syncing_folder"), "/Public");

    Info()->bSyncCGI = 0;
    EXPECT_EQ(Page(1, 4, L"/home/.Telva/Team"), 0);
    journal = nas.Journal();
    EXPECT_EQ(journal.back().cgi, kWfmCgi);
    EXPECT_EQ(journal.back().Query("sub_folder"), "/home/.Telva/Team") << "the web file manager maps nothing";
    EXPECT_EQ(journal.back().Query("get_detail"), "");
}

// A file part held in memory.
class TextBody : public cpr::BodyProvider {
public:
    explicit TextBody(std::string data) : m_data(std::move(data)) {}
    int64_t Size() const override { return static_cast<int64_t>(m_data.size()); }
    int64_t Read(char* buffer, size_t capacity) override {
        const size_t n = std::min(capacity, m_data.size() - m_at);
        std::memcpy(buffer, m_data.data() + m_at, n);
        m_at += n;
        return static_cast<int64_t>(n);
    }
    bool Rewind() override {
        m_at = 0;
        return true;
    }

private:
    std::string m_data;
    size_t m_at = 0;
};

TEST_F(NRXSyncLog, TheEmulatorsChangesComeBackInLogIdOrder) {
    const std::string cgi = nas.HttpUrl(kSyncCgi) + "?sid=" + sid;
    TextBody file("twelve bytes");
    cpr::Response up = cpr::Post(
        cpr::Url{nas.HttpUrl("/cgi-bin/telva/upload.php") + "?sid=" + sid},
        cpr::Multipart{{"dest_path[]", "/Public"}, {"mtime[]", "1700000000"}, {"files[]", &file, "a.txt"}});
    ASSERT_EQ(up.status_code, 200) << up.text;
    ASSERT_NE(up.text.find("\"status\": \"1\""), std::string::npos) << up.text;
    cpr::Response renamed =
        cpr::Post(cpr::Url{cgi + "&func=rename"},
                  cpr::Payload{{"path", "/Public"}, {"source_name", "a.txt"}, {"dest_name", "b.txt"}});
    ASSERT_EQ(renamed.status_code, 200) << renamed.text;
    cpr::Response removed =
        cpr::Post(cpr::Url{cgi + "&func=delete"},
                  cpr::Payload{{"path", "/Public"}, {"file_name", "b.txt"}, {"file_total", "1"}});
    ASSERT_EQ(removed.status_code, 200) << removed.text;

    EXPECT_EQ(Page(1, 4, L"/Public"), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(end, 1);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(pointers[0]->dwAction, 5);
    EXPECT_EQ(std::wstring(pointers[0]->szFilePath), L"/share/CACHEDEV1_DATA/Public/a.txt")
        << "a share's entry by its real path on the volume";
    EXPECT_EQ(pointers[0]->llSize, 12);
    EXPECT_EQ(pointers[0]->nIsFolder, NRX_LOG_INFO_ISFOLDER_FILE);
    EXPECT_EQ(pointers[1]->dwAction, 1) << "a rename, with its old path";
    EXPECT_EQ(std::wstring(pointers[1]->szFilePath), L"/share/CACHEDEV1_DATA/Public/b.txt");
    EXPECT_EQ(std::wstring(pointers[1]->szOldFilePath), L"/share/CACHEDEV1_DATA/Public/a.txt");
    EXPECT_EQ(pointers[2]->dwAction, 3);
    EXPECT_EQ(pointers[2]->nExist, 0);
    EXPECT_LT(pointers[0]->unLogID, pointers[1]->unLogID);
    EXPECT_LT(pointers[1]->unLogID, pointers[2]->unLogID);

    EXPECT_EQ(Page(pointers[1]->unLogID, 4, L"/Public"), 0);
    EXPECT_EQ(count, 2u) << "from the lower index on";
    EXPECT_EQ(Page(1, 2, L"/Public"), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(end, 0) << "more entries wait";
}

TEST_F(NRXSyncLog, TheCallersBufferAndTheNasErrors) {
    ASSERT_GT(nas.AddFault(Reply(R"({"status":0,"end":1,"number":3,"data":[{"filepath":"/a","action":12},)"
                                 R"({"filepath":"/b","action":12},{"filepath":"/c","action":12}]})")),
              0);
    EXPECT_EQ(Page(1, 2), 0);
    EXPECT_EQ(count, 0u) << "more entries than the capacity: none copied";
    EXPECT_EQ(status, -23);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(Logged(L"NRX_INSUFFICIENT_BUFFER"));

    ASSERT_GT(nas.AddFault(Reply(R"({"status":0,"number":2,"data":[{"filepath":"/a","action":12},)"
                                 R"({"filepath":"/b","action":12}]})")),
              0);
    pointers[1] = nullptr;
    EXPECT_EQ(Page(1, 3), 0);
    EXPECT_EQ(count, 1u) << "copying stops at a missing record";
    EXPECT_EQ(status, -23);
    pointers[1] = storage[1].get();

    const struct {
        int nas;
        int client;
    } errors[] = {{-21, -21}, {-4, -11}, {-17, -16}, {-20, -17}, {-25, -19}, {-26, -20}, {-5, -1}, {3, -1}};
    for (const auto& e : errors) {
        ASSERT_GT(nas.AddFault(Reply("{\"status\":" + std::to_string(e.nas) + "}")), 0);
        EXPECT_EQ(Page(1, 4), 0) << e.nas;
        EXPECT_EQ(status, e.client) << e.nas;
    }
    ASSERT_GT(nas.AddFault(Reply(R"({"status":0,"number":3,"data":[{"filepath":"/a","action":12},)"
                                 R"({"filepath":"/b","action":-90},{"filepath":"/c","action":12}]})")),
              0);
    EXPECT_EQ(Page(1, 4), 0);
    EXPECT_EQ(status, -21) << "the NAS ended its log";

    uint32_t zero = 0;
    EXPECT_EQ(NRXTelvaGetSyncLog(Info(), L"127.0.0.1", port, L"", 1, L"", L"/", nullptr, &zero, pointers,
                                 &end, &status),
              8);
}

} // namespace
