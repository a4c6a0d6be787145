// The sharing requests against the emulator: the sharing-request log, the sync-run notices
// with their golden requests, the frame's outcomes through a notice, a POST's redirects,
// the system proxy and its probe, the team-folder list and the share events.
#include "NRXShareRequests.h"
#include "NasRequestTest.h"
#include "ShareStatusJson.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace {

using nasreqtest::kSyncCgi;
using nasreqtest::kWfmCgi;
using telvatest::NasFault;

constexpr char kEchoCgi[] = "/cgi-bin/test/echo.cgi";

// The proxy variables of the process, restored when the test ends.
class ProxyVariables {
public:
    ProxyVariables() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~ProxyVariables() {
        for (size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i])
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"http_proxy",  "https_proxy", "no_proxy",  "HTTP_PROXY",
                                             "HTTPS_PROXY", "NO_PROXY",    "all_proxy", "ALL_PROXY"};
    std::vector<std::optional<std::string>> m_saved;
};

class NRXShare : public nasreqtest::NasRequestTest {
protected:
    int Start(LPCWSTR host = L"127.0.0.1", int atPort = -1, int channel = 3) {
        status = 99;
        return NRXGetTelvaSyncStart(Info(), host, atPort < 0 ? port : atPort, nullptr, channel, &status);
    }
    void Reply(const std::string& func, const std::string& body, int http = 0) {
        NasFault f = Fault(kSyncCgi, func, http);
        f.hasBody = true;
        f.body = body;
        ASSERT_GT(nas.AddFault(f), 0);
    }
    int status = 0;
};

TEST(NRXShareLog, LevelsMasksAndTheLogFile) {
    win32test::CaptureDebugOutput(true);
    struct Case {
        int level;
        DWORD mask;
    } cases[] = {{-1, 0}, {0, 0}, {1, 0x08}, {2, 0x4D}, {3, 0xFFFFFFDF}, {7, 0xFFFFFFDF}};
    for (const auto& c : cases) {
        win32test::ClearDebugOutput();
        g_NRXShareLog.lanSync = TRUE;
        NRXShareInitialization(c.level, nullptr, 100, TRUE, FALSE);
        EXPECT_EQ(g_NRXShareLog.mask.load(), c.mask) << c.level;
        EXPECT_FALSE(g_NRXShareLog.lanSync.load()) << "the LAN-sync switch starts off";
        bool logged = false;
        for (const auto& line : win32test::DebugOutput())
            logged |= line.find(win32::FormatW(L"NRXShareInitialization: DebugLevel=%d, MaxRecordNum=100, "
                                               L"Append=0, NRXLevel=%d",
                                               c.level, static_cast<int>(c.mask))) != std::wstring::npos;
        EXPECT_EQ(logged, (c.mask & 0x4) != 0) << c.level;
    }
    EXPECT_EQ(g_NRXShareLog.holder.load(), nullptr) << "no folder, no file";
    win32test::CaptureDebugOutput(false);
}

class NRXShareLogFile : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        delete g_NRXShareLog.holder.exchange(nullptr);
        g_NRXShareLog.mask = 0;
        TelvaTest::TearDown();
    }
    static void Close() { delete g_NRXShareLog.holder.exchange(nullptr); }
    static std::string Text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(NRXShareLogFile, SavedInTheFolderAndCleared) {
    const std::string logs = ScratchFolder("logs");
    const std::string file = logs + "/TelvaNRXShareLibLog.log";
    const std::wstring folder = win32::Utf8ToWide(logs);
    NRXShareInitialization(3, folder.c_str(), 100, FALSE, TRUE);
    EXPECT_EQ(g_NRXShareLog.holder.load(), nullptr) << "save-log off: no file";
    EXPECT_EQ(g_NRXShareLog.mask.load(), 0xFFFFFFDFu) << "but the mask is set";
    EXPECT_FALSE(std::filesystem::exists(file));

    // The separator is added once, whether the folder ends in one or not; closing the
    // logger writes what it queued.
    for (const std::wstring& given : {folder, folder + L"\\"}) {
        std::filesystem::remove(file);
        NRXShareInitialization(3, given.c_str(), 100, TRUE, FALSE);
        ASSERT_NE(g_NRXShareLog.holder.load(), nullptr);
        EXPECT_GE(g_NRXShareLog.holder.load()->m_nLogId, 0);
        Close();
        EXPECT_NE(Text(file).find("NRXShareInitialization: DebugLevel=3, MaxRecordNum=100, Append=0"),
                  std::string::npos)
            << Text(file);
    }
    NRXShareInitialization(3, folder.c_str(), 100, TRUE, TRUE);
    NRXShareClearLog();
    Close();
    EXPECT_EQ(Text(file).find("NRXShare"), std::string::npos) << "cleared: " << Text(file);
}

// The program's end closes the file after its last line; lines after it reach only the
// debugger.
TEST_F(NRXShareLogFile, TheEndWritesItsLineAndClosesTheFile) {
    const std::string logs = ScratchFolder("logs");
    const std::string file = logs + "/TelvaNRXShareLibLog.log";
    NRXShareInitialization(3, win32::Utf8ToWide(logs).c_str(), 100, TRUE, FALSE);
    NRXShareUnInitialization();
    EXPECT_EQ(g_NRXShareLog.holder.load(), nullptr);
    g_NRXShareLog.Write(0x4, L"after the end");
    const std::string text = Text(file);
    EXPECT_NE(text.find("NRXShareUnInitialization"), std::string::npos) << text;
    EXPECT_EQ(text.find("after the end"), std::string::npos) << text;
}

TEST_F(NRXShare, SyncNoticesGoldenRequestsAndVerdicts) {
    // The notices go to the sync CGI whatever the record says.
    Info()->bSyncCGI = 0;
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(NRXGetTelvaSyncStop(Info(), L"127.0.0.1", port, -2, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].target, "/cgi-bin/telva/telvasrv.cgi?func=orvel_sync_start&channel=3&sid=" + sid);
    EXPECT_EQ(journal[1].target,
              "/cgi-bin/telva/telvasrv.cgi?func=orvel_sync_done&sid=" + sid + "&number=-2");
    for (const auto& entry : journal) {
        EXPECT_EQ(entry.method, "GET");
        EXPECT_EQ(entry.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
        EXPECT_EQ(entry.Header("Connection"), "Keep-Alive");
        EXPECT_EQ(entry.Header("User-Agent"), "TelvaTest/1.0");
        EXPECT_EQ(entry.outcome, "served");
    }

    struct Case {
        const char* body;
        int status;
        const wchar_t* line;
    } cases[] = {
        {R"({"status":0,"success":"true"})", 0, nullptr},
        {R"({"status":1,"success":"true"})", -1, L"NRXGetTelvaSyncStart(127.0.0.1:%d): get error status = 1"},
        {R"({"status":0})", -1, L"NRXGetTelvaSyncStart(127.0.0.1:%d): get error status = 0"},
    };
    for (const auto& c : cases) {
        win32test::ClearDebugOutput();
        Reply("orvel_sync_start", c.body);
        EXPECT_EQ(Start(), 0) << c.body;
        EXPECT_EQ(status, c.status) << c.body;
        if (c.line) {
            EXPECT_TRUE(Logged(win32::FormatW(c.line, port))) << c.body;
        }
    }

    // Neither the port nor the channel is judged; the sid and the status output are.
    EXPECT_EQ(Start(L"127.0.0.1", port, 0), 0);
    EXPECT_EQ(Start(L"127.0.0.1", port, -5), 0);
    EXPECT_EQ(nas.Journal().back().Query("channel"), "-5");
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(NRXGetTelvaSyncStart(Info(), L"127.0.0.1", port, nullptr, 3, nullptr), 8);
    EXPECT_EQ(Start(L""), 8);
    Info()->lpSid = nullptr;
    EXPECT_EQ(Start(), 8);
    EXPECT_TRUE(
        Logged(win32::FormatW(L"NRXGetTelvaSyncStart(127.0.0.1:%d): NRX_PARSE_XML_INVALID_PARAMETER", port)));
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(NRXShare, FrameOutcomesAndTheirLines) {
    struct Case {
        int http;
        const char* body; // with http 0: a 200 reply of this body
        int result;
        const wchar_t* line;
    } cases[] = {
        {0, "", 14, L"NRXGetTelvaSyncStart(127.0.0.1:%d) NRX_PARSE_XML_EMPTY_RESPONSE"},
        {0, "<html>", 14, L"NRXGetTelvaSyncStart(127.0.0.1:%d) NRX_PARSE_XML_FAIL"},
        {404, nullptr, 14,
         L"NRXGetTelvaSyncStart(127.0.0.1:%d): Failed(statusCode=404)(errorCode=0)(nError=0)"},
        {500, nullptr, 14,
         L"NRXGetTelvaSyncStart(127.0.0.1:%d): Failed(statusCode=500)(errorCode=0)(nError=0)"},
        {407, nullptr, 11, L"NRXGetTelvaSyncStart(127.0.0.1:%d): NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"},
        {503, nullptr, 12, L"NRXGetTelvaSyncStart(127.0.0.1:%d): NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL"},
    };
    for (const auto& c : cases) {
        win32test::ClearDebugOutput();
        if (c.body) {
            Reply("orvel_sync_start", c.body);
        } else {
            ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_sync_start", c.http)), 0);
        }
        EXPECT_EQ(Start(), c.result) << c.http;
        EXPECT_EQ(status, -1) << c.http;
        EXPECT_TRUE(Logged(win32::FormatW(c.line, port))) << c.http;
        EXPECT_TRUE(Logged(
            win32::FormatW(L"NRXGetTelvaSyncStart(127.0.0.1:%d): failed dwStatus(%d)", port, c.result)))
            << c.http;
    }
    EXPECT_EQ(Start(L"127.0.0.1", telvatest::ClosedLoopbackPort()), 2);

    // Level 1 writes the failure lines alone; level 0 nothing.
    NRXShareUpdateDebugLevel(1, 0, FALSE);
    win32test::ClearDebugOutput();
    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_sync_start", 404)), 0);
    EXPECT_EQ(Start(), 14);
    EXPECT_TRUE(Logged(L"Failed(statusCode=404)"));
    NRXShareUpdateDebugLevel(0, 0, FALSE);
    win32test::ClearDebugOutput();
    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_sync_start", 404)), 0);
    EXPECT_EQ(Start(), 14);
    EXPECT_FALSE(Logged(L"NRXGetTelvaSyncStart"));
}

TEST_F(NRXShare, PostFollowsRedirectsOnItsOwnHostAlone) {
    auto post = [&] {
        NRXTelvaRequest r(L"NRXShareTestPost", L"127.0.0.1", port);
        EXPECT_TRUE(r.Open(Info()));
        r.m_url = nas.HttpUrl(kEchoCgi);
        r.m_post = true;
        r.m_hasForm = true;
        r.m_form = cpr::Payload{{"sid", sid}};
        r.m_headers = NRX_HEADERS_FORM;
        CShareJson parser; // the echo's JSON reads as a reply
        return r.Run(Info(), nullptr, parser);
    };
    NasFault away = Fault(kEchoCgi);
    away.redirect = "http://localhost:" + std::to_string(port) + kEchoCgi;
    ASSERT_GT(nas.AddFault(away), 0);
    EXPECT_EQ(post(), 14) << "another host gets no POST";

    EXPECT_EQ(nas.Journal().size(), 1u);

    ASSERT_TRUE(nas.ClearJournal());
    NasFault here = Fault(kEchoCgi);
    here.redirect = "http";
    ASSERT_GT(nas.AddFault(here), 0);
    EXPECT_EQ(post(), 0) << "followed, and the echo answered";
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 2u) << "the same host gets it again";
    EXPECT_EQ(journal[1].method, "POST");
    EXPECT_EQ(journal[1].Form("sid"), sid);
}

TEST_F(NRXShare, SystemProxyWrittenBackAndProbed) {
    ProxyVariables variables;
    setenv("https_proxy", nas.ProxyAddress().c_str(), 1);
    setenv("http_proxy", nas.ProxyAddress().c_str(), 1);
    std::wstring expectedProxy, expectedBypass;
    int expectedAccess = 0, lastError = 0;
    ASSERT_EQ(NRXGetProxyForUrl(nas.HttpUrl("/").c_str(), expectedProxy, expectedBypass, &expectedAccess,
                                &lastError),
              1);
    ASSERT_FALSE(expectedProxy.empty());

    Info()->dwProxyMode = 1;
    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_sync_start", 404)), 0);
    EXPECT_EQ(Start(), 14) << DebugText();
    EXPECT_EQ(nas.Journal("proxy").size(), 1u) << "through the system's proxy";
    EXPECT_EQ(Info()->bProxyFound, 1) << "a 404 is no transport failure";
    EXPECT_EQ(std::wstring(Info()->szProxyServer), expectedProxy);
    EXPECT_EQ(Info()->dwProxyAccessType, expectedAccess);

    // A proxy that is not there: the transfer fails before any reply.
    const std::string nowhere = "127.0.0.1:" + std::to_string(telvatest::ClosedLoopbackPort());
    setenv("https_proxy", nowhere.c_str(), 1);
    setenv("http_proxy", nowhere.c_str(), 1);
    nasreqtest::Endpoint fresh(sid);
    fresh.info.dwProxyMode = 1;
    EXPECT_EQ(NRXGetTelvaSyncStart(&fresh.info, L"127.0.0.1", port, nullptr, 1, &status), 2);
    EXPECT_EQ(fresh.info.bProxyFound, 0) << "a transport failure leaves the record";
    EXPECT_EQ(fresh.info.szProxyServer[0], 0);

    // The probe: 259 characters fit, 260 do not (one proxy for both schemes is named as
    // it is).
    WCHAR buffer[NRX_INTERNET_PROXY_CHARS];
    const std::string host259(259 - 5, 'p');
    setenv("https_proxy", ("http://" + host259 + ":3128").c_str(), 1);
    setenv("http_proxy", ("http://" + host259 + ":3128").c_str(), 1);
    EXPECT_EQ(NRXGetInternetProxy(buffer), 0);
    EXPECT_EQ(std::wstring(buffer), win32::Utf8ToWide(host259 + ":3128"));
    setenv("https_proxy", ("http://" + host259 + "p:3128").c_str(), 1);
    setenv("http_proxy", ("http://" + host259 + "p:3128").c_str(), 1);
    buffer[0] = L'x';
    buffer[1] = 0;
    EXPECT_EQ(NRXGetInternetProxy(buffer), 7);
    EXPECT_EQ(std::wstring(buffer), L"x") << "the buffer untouched";
    EXPECT_EQ(NRXGetInternetProxy(nullptr), 7);
    unsetenv("https_proxy");
    unsetenv("http_proxy");
    EXPECT_EQ(NRXGetInternetProxy(buffer), 14);
    EXPECT_EQ(NRXGetInternetProxy(nullptr), 14);
}

// Team folders of the emulator's configuration, as JSON items.
std::string TeamFolderItems(int count, int eventType) {
    std::string items;
    for (int i = 0; i < count; ++i) {
        if (i)
            items += ",";
        items += win32::FormatA(
            R"({"event_type":%d,"type":%d,"status":1,"owner":"ann","share_id":"%s","nas_id":"N1","parent_id":"P%d",)"
            R"("name":"Team%d","path":"/home/.Telva/Team%d","original_path":"/Team/T%d","fkey":"k%d",)"
            R"("receiver":[{"name":"bob","display_name":"Bob B","permission":2,"status":1},)"
            R"({"name":"cy","display_name":"Cy","permission":1,"status":0}]})",
            eventType, eventType, i == 1 ? "--------" : ("S" + std::to_string(i)).c_str(), i, i, i, i, i);
    }
    return items;
}

class NRXTeamFolders : public NRXShare {
protected:
    int List(int eventType, LPCWSTR user, LPCWSTR path, uint32_t capacity,
             std::vector<TeamFolderItem*> slots) {
        count = capacity;
        total = -7;
        status = 99;
        return DorviManOrvelGetTeamFolder(Info(), L"127.0.0.1", port, eventType, user, path, 0, 10, nullptr,
                                          &total, &count, slots.data(), &status);
    }
    TeamFolderItem records[5];
    int total = 0;
    uint32_t count = 0;
};

TEST_F(NRXTeamFolders, PagesReceiversAndTheCallersSlots) {
    ASSERT_TRUE(nas.SetConfig("{\"team_folder_list\": [" + TeamFolderItems(5, 4) + "]}"));
    EXPECT_EQ(List(4, L"a b&c", L"/home/.Telva/x y", 3, {&records[0], &records[1], &records[2]}), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(total, 5) << "the NAS's whole count";
    EXPECT_EQ(count, 3u);
    const std::string target = nas.Journal().back().target;
    EXPECT_NE(target.find("func=orvel_team_folder_get_list&sid=" + sid +
                          "&event_status=0&event_type=4&lower=0&upper=10&target_user=a%20b%26c&path=%2Fhome%"
                          "2F.Telva%2Fx%20y"),
              std::string::npos)
        << target;
    EXPECT_EQ(records[0].strName, L"Team0");
    EXPECT_EQ(records[2].strOriginalPath, L"/Team/T2");
    EXPECT_EQ(records[0].strFileKey, "k0");
    EXPECT_EQ(records[1].strShareID, L"") << "the NAS's dashes are no id";
    ASSERT_EQ(records[0].Receivers.size(), 2u);
    EXPECT_EQ(CStringW(records[0].Receivers[0].strDisplayName), L"Bob B");
    EXPECT_EQ(records[0].Receivers[1].nPermission, 1);

    // A null slot ends the caller's capacity: the slots before it hold the first items.
    EXPECT_EQ(List(4, nullptr, nullptr, 3, {&records[3], nullptr, &records[4]}), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(records[3].strName, L"Team0");
    EXPECT_EQ(nas.Journal().back().target.find("target_user"), std::string::npos);
}

TEST_F(NRXTeamFolders, NasStatusesAndTheRefusals) {
    ASSERT_TRUE(nas.SetConfig(R"({"team_folder_status": 3})"));
    EXPECT_EQ(List(4, nullptr, nullptr, 3, {&records[0], &records[1], &records[2]}), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Logged(win32::FormatW(L"DorviManOrvelGetTeamFolder(127.0.0.1:%d): failed (statud=3)", port)));

    ASSERT_TRUE(nas.SetConfig(R"({"team_folder_status": 0})"));
    endpoint->TeamFolders({{L"/home/.Telva/A/", L"/TA/", nullptr}, {L"/home/.Telva/B/", L"/TB/", nullptr}},
                          false);
    EXPECT_EQ(List(8, nullptr, nullptr, 3, {&records[0], &records[1], &records[2]}), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Logged(
        win32::FormatW(L"DorviManOrvelGetTeamFolder(127.0.0.1:%d): No shared team folder(ori-num=2)", port)));

    ASSERT_TRUE(nas.ClearJournal());
    Info()->bSyncCGI = 0;
    EXPECT_EQ(List(4, nullptr, nullptr, 3, {&records[0], &records[1], &records[2]}), 8);
    EXPECT_EQ(count, 3u) << "nothing touched";
    EXPECT_TRUE(nas.Journal().empty());
}

std::string Events(const std::vector<std::string>& files) {
    std::string items;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i)
            items += ",";
        items += win32::FormatA(R"({"event_id":%d,"target_name":"bob","event_type":4,"event_status":0,)"
                                R"("share_id":"S%d","file":"%s","date":"2026/12/17","time":"10:00"})",
                                static_cast<int>(i) + 1, static_cast<int>(i), files[i].c_str());
    }
    return "{\"share_events\": [" + items + "]}";
}

class NRXMyEvents : public NRXShare {
protected:
    void SetUp() override {
        NRXShare::SetUp();
        Info()->bSyncCGI = 0;
    }
    int Get(uint32_t capacity) {
        std::vector<ShareEventItem*> slots;
        for (auto& e : events)
            slots.push_back(&e);
        count = capacity;
        total = -7;
        return DorviManGetMyEvent(Info(), L"127.0.0.1", port, 0, 10, nullptr, &status, &total, &count,
                                  slots.data());
    }
    ShareEventItem events[6];
    int total = 0;
    uint32_t count = 0;
};

TEST_F(NRXMyEvents, CapacityEmptyFilesAndTheStatus) {
    ASSERT_TRUE(nas.SetConfig(Events({"/a", "/b", "/c", "/d", "/e", "/f"})));
    status = 99;
    EXPECT_EQ(Get(5), 7);
    EXPECT_EQ(status, 0) << "the reply was read";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(events[0].nEventID, 0) << "nothing copied";
    EXPECT_TRUE(
        Logged(win32::FormatW(L"DorviManGetMyEvent(127.0.0.1:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH", port)));
    EXPECT_EQ(nas.Journal().back().target, std::string(kWfmCgi) + "?func=orvel_get_my_event&sid=" + sid +
                                               "&event_type=0&lower=0&upper=10");

    ASSERT_TRUE(nas.SetConfig(Events({"/a", "", "/c"})));
    EXPECT_EQ(Get(5), 0);
    EXPECT_EQ(total, 3);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(events[0].strFile, L"/a");
    EXPECT_EQ(events[1].strFile, L"/c") << "the next event takes the empty one's slot";
    EXPECT_EQ(events[1].nEventID, 3);

    // The status stays the caller's until a reply was read.
    status = 42;
    ASSERT_GT(nas.AddFault(Fault(kWfmCgi, "orvel_get_my_event", 500)), 0);
    EXPECT_EQ(Get(5), 14);
    EXPECT_EQ(status, 42);
    ASSERT_TRUE(nas.SetConfig(R"({"share_event_status": 4})"));
    count = 5;
    EXPECT_EQ(Get(5), 0);
    EXPECT_NE(status, 0) << "the NAS's failing status";
    EXPECT_EQ(count, 0u);

    Info()->bSyncCGI = 1;
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(Get(5), 8);
    EXPECT_TRUE(nas.Journal().empty());
}

} // namespace
