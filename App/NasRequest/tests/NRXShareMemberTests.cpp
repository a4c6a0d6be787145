// The requests that share folders, against the emulator: their golden requests on both
// CGIs, the refusals that send nothing, too little room in the caller's records, the
// NAS's answers read into the outputs, and one round trip of a share through its members,
// an answer and its end.
#include "Clock.h"
#include "NRXShareAnswers.h"
#include "NRXShareMembers.h"
#include "NRXShareQueries.h"
#include "NRXShareRequests.h"
#include "NasRequestTest.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using nasreqtest::kSyncCgi;
using nasreqtest::kWfmCgi;
using telvatest::NasFault;

constexpr wchar_t kHost[] = L"127.0.0.1";

// Replaces every "{sid}" of a golden text with the session id.
std::string WithSid(std::string text, const std::string& sid) {
    for (size_t at = text.find("{sid}"); at != std::string::npos; at = text.find("{sid}", at + sid.size()))
        text.replace(at, 5, sid);
    return text;
}

struct Golden {
    const char* name;
    std::function<int()> call;
    const char* method;
    const char* sent; // the target, or for a POST the target, a blank and the form
};

class NRXSharing : public nasreqtest::NasRequestTest {
protected:
    telvatest::NasOptions Options() const override {
        telvatest::NasOptions options;
        options.config =
            R"({"accounts": {"bob": {"password": "Bob-Secret-1"}, "cy": {"password": "Cy-Secret-1"},
                                          "dan": {"password": "Dan-Secret-1"}},
                             "local_users": [{"name": "eve", "description": "Eve E", "telvauser": 0}],
                             "domains": [{"domain": "x y~", "netbios": "NB", "users": [{"name": "zed"}]}]})";
        return options;
    }

    // A reply of this body (HTTP 200) to the next request of a function.
    void Reply(const char* cgi, const std::string& func, const std::string& body) {
        NasFault f = Fault(cgi, func);
        f.hasBody = true;
        f.body = body;
        ASSERT_GT(nas.AddFault(f), 0);
    }
    bool LoggedLine(const wchar_t* function, const std::wstring& text) const {
        return Logged(win32::FormatW(L"%s(127.0.0.1:%d)", function, port) + text);
    }

    int ShareTo(std::vector<LPCWSTR> targets, LPCWSTR file, uint32_t capacity = 64) {
        pid[0] = L'#';
        pid[1] = 0;
        return DorviManShareTo(Info(), kHost, port, static_cast<uint32_t>(targets.size()), targets.data(),
                               file, capacity, nullptr, pid, &nasStatus, &status);
    }
    int SetMembers(LPCWSTR nasId, LPCWSTR shareId, std::vector<ShareMemberChange*> entries,
                   uint32_t capacity = 64) {
        pid[0] = L'#';
        pid[1] = 0;
        return DorviManSetShareMember(Info(), kHost, port, nasId, shareId,
                                      static_cast<uint32_t>(entries.size()), entries.data(), capacity,
                                      nullptr, pid, &status);
    }
    int Unshare(LPCWSTR nasId, LPCWSTR shareId, uint32_t capacity = 64) {
        pid[0] = L'#';
        pid[1] = 0;
        return DorviManUnshare(Info(), kHost, port, nasId, shareId, capacity, nullptr, pid, &status);
    }
    int Members(LPCWSTR nasId, LPCWSTR shareId, uint32_t capacity, int userType = 1, LPCWSTR filter = L"",
                int onlyMember = 0, uint32_t lower = 0, uint32_t upper = 50) {
        std::vector<ShareMemberItem*> slots;
        for (auto& m : members)
            slots.push_back(&m);
        count = capacity;
        total = -7;
        return DorviManGetShareMember(Info(), kHost, port, nasId, shareId, lower, upper, userType, L"x y~",
                                      L"NB", filter, 1, 0, onlyMember, nullptr, slots.data(), &count, &total,
                                      &status);
    }
    int Users(int userType, LPCWSTR domain, LPCWSTR netbios, LPCWSTR filter, uint32_t capacity) {
        std::vector<UserListItem*> slots;
        for (auto& u : users)
            slots.push_back(&u);
        count = capacity;
        total = -7;
        return DorviManGetUserList(Info(), kHost, port, userType, domain, netbios, filter, 0, 50, 1, 0,
                                   nullptr, &total, &count, slots.data(), &status);
    }
    int Domains(int capacity) {
        std::vector<AdDomainEntry*> slots;
        for (auto& d : domains)
            slots.push_back(&d);
        domainCount = -7;
        return DorviManGetAdInfo(Info(), kHost, port, capacity, nullptr, &domainCount, slots.data(), &status);
    }
    int Accept(LPCWSTR shareId, int eventId, LPCWSTR displayName, LPCWSTR nasId = L"") {
        path[0] = L'#';
        path[1] = 0;
        return DorviManAcceptShare(Info(), kHost, port, nasId, shareId, eventId, displayName, nullptr, path,
                                   &status);
    }
    int ShareInfo(LPCWSTR folder) {
        info.share_id = L"stale";
        nasStatus = 99;
        return NRXGetTelvaShareFolderInformation(Info(), kHost, port, folder, nullptr, &nasStatus, &check,
                                                 &info);
    }
    int SharePath(LPCWSTR shareId, uint32_t capacity) {
        path[0] = L'#';
        path[1] = 0;
        return DorviManGetSharePath(Info(), kHost, port, shareId, capacity, nullptr, path, &status);
    }

    // The last request's target (GET) or form (POST), and that it was a request of
    // `method`.
    std::string Sent(const std::string& method) {
        const auto journal = nas.Journal();
        if (journal.empty())
            return "(nothing sent)";
        EXPECT_EQ(journal.back().method, method) << journal.back().target;
        EXPECT_EQ(journal.back().Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
        return method == "POST" ? journal.back().target + " " + journal.back().rawForm
                                : journal.back().target;
    }

    // The one request a call makes: answered 0, sent as golden, served by the NAS.
    void ExpectSent(const Golden& c) {
        ASSERT_TRUE(nas.ClearJournal());
        EXPECT_EQ(c.call(), 0) << c.name << ": " << DebugText();
        EXPECT_EQ(Sent(c.method), WithSid(c.sent, sid)) << c.name;
        const auto journal = nas.Journal();
        ASSERT_EQ(journal.size(), 1u) << c.name;
        EXPECT_EQ(journal.back().outcome, "served") << c.name << ": " << journal.back().reason;
    }

    WCHAR pid[64] = {};
    WCHAR path[NRX_ACCEPT_PATH_CHARS] = {};
    int status = 0;
    int nasStatus = 0;
    int check = 0;
    int total = 0;
    int domainCount = 0;
    uint32_t count = 0;
    ShareMemberItem members[12];
    UserListItem users[12];
    AdDomainEntry domains[12];
    ShareFolderInfo info;
};

TEST_F(NRXSharing, GoldenRequestsOnTheSyncCgi) {
    ShareMemberChange add{0, NRX_SHARE_MEMBER_ADD, L"bob"};
    ShareMemberChange remove{57, NRX_SHARE_MEMBER_REMOVE, L"cy"};
    ShareMemberChange oddName{0, NRX_SHARE_MEMBER_ADD, L"ann&action0=0&user1=eve +%"};
    int flag = 0;
    const Golden cases[] = {
        // A null entry between the two is not numbered: the NAS reads user0 and user1.
        {"set-member",
         [&] {
             return SetMembers(L"N1", L"SH1", {&add, nullptr, &remove});
         },
         "POST",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_set_member "
         "sid={sid}&share_id=SH1&nas_id=N1&user0=bob&action0=1&user1=cy&action1=0&event_id1=57&user_number="
         "2"},
        // A user name as the NAS listed it, whatever it holds, stays one value of its field.
        {"set-member, a name with the form's own characters",
         [&] {
             return SetMembers(L"N1", L"SH1", {&oddName});
         },
         "POST",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_set_member "
         "sid={sid}&share_id=SH1&nas_id=N1&user0=ann%26action0%3D0%26user1%3Deve%20%2B%25&action0=1&user_number=1"},
        {"share-to in a home",
         [&] {
             return ShareTo({L"bob", L"c y", L""}, L"/HOME/user/x");
         },
         "POST",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_share_to "
         "sid={sid}&target_number=3&file=HOME%2Fuser%2Fx&target_name0=bob&target_name1=c%20y&target_name2="},
        {"share-to elsewhere", [&] { return ShareTo({L"bob"}, L"/Public/x"); }, "POST",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_share_to "
         "sid={sid}&target_number=1&file=%2FPublic%2Fx&target_name0=bob"},
        {"set policy", [&] { return DorviManSetPolicy(Info(), kHost, port, 64, nullptr, &status); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_set_policy&share_policy=64&sid={sid}"},
        {"get policy", [&] { return DorviManGetPolicy(Info(), kHost, port, nullptr, &flag); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_get_policy&sid={sid}"},
        {"recycle bin", [&] { return DorviManGetRecycleBin(Info(), kHost, port, nullptr, &flag); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_get_recycle_bin_status&sid={sid}"},
        {"domains", [&] { return Domains(10); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=get_ad_info&sid={sid}"},
        // Local users name no domain whatever the caller passed; a filter goes escaped.
        {"local users", [&] { return Users(1, L"x y~", L"NB", L"a b&c", 10); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_get_user_list&sid={sid}&user_type=1&all_user=1&refresh=0"
         "&lower=0&upper=50&netbios=&domain=&filter=a%20b%26c"},
        // A domain is sent as its own text: only what the URL needs is escaped ("~" stays,
        // where the filter's escaping writes %7E).
        {"domain users", [&] { return Users(2, L"x y~", L"NB", L"~", 10); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_get_user_list&sid={sid}&user_type=2&all_user=1&refresh=0"
         "&lower=0&upper=50&netbios=NB&domain=x%20y~&filter=%7E"},
        {"member page", [&] { return Members(L"N1", L"SH1", 10, 1, L"a b", 1); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_get_member&sid={sid}&user_type=1&share_id=SH1"
         "&lower=0&upper=50&all_user=1&refresh=0&netbios=&domain=&filter=a%20b&nas_id=N1&only_member=1"},
        {"member page without a NAS id", [&] { return Members(L"", L"SH1", 10, 2); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_get_member&sid={sid}&user_type=2&share_id=SH1"
         "&lower=0&upper=50&all_user=1&refresh=0&netbios=NB&domain=x%20y~&filter="},
        // The display name goes escaped, the share id as its own text, no nas_id when empty.
        {"accept", [&] { return Accept(L"SH~1", 7, L"Team A&B~"); }, "GET",
         "/cgi-bin/telva/"
         "telvasrv.cgi?func=orvel_team_folder_accept_share&sid={sid}&display_name=Team%20A%26B%7E"
         "&share_id=SH~1"},
        {"deny", [&] { return DorviManDenyShare(Info(), kHost, port, L"N1", L"SH1", 7, nullptr, &status); },
         "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_deny_share&sid={sid}&share_id=SH1&nas_id=N1"},
        {"leave",
         [&] { return DorviManLeaveShare(Info(), kHost, port, nullptr, L"SH1", 7, nullptr, &status); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_leave_share&sid={sid}&share_id=SH1"},
        {"unshare", [&] { return Unshare(L"N1", L"SH1"); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_unshare_ex&sid={sid}&share_id=SH1&nas_id=N1"},
        // Only a leading home sync folder is left out.
        {"info in the home", [&] { return ShareInfo(L"/home/.Telva/Projects"); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_get_info&sid={sid}&path=Projects"},
        {"info elsewhere", [&] { return ShareInfo(L"/Public/Other"); }, "GET",
         "/cgi-bin/telva/telvasrv.cgi?func=orvel_team_folder_get_info&sid={sid}&path=%2FPublic%2FOther"},
        {"info with .Telva inside", [&] { return ShareInfo(L"/Public/x/.Telva/y"); }, "GET",
         "/cgi-bin/telva/"
         "telvasrv.cgi?func=orvel_team_folder_get_info&sid={sid}&path=%2FPublic%2Fx%2F.Telva%2Fy"},
    };
    for (const auto& c : cases)
        ExpectSent(c);
}

TEST_F(NRXSharing, GoldenRequestsOnTheWebFileManager) {
    Info()->bSyncCGI = 0;
    ShareMemberChange add{0, NRX_SHARE_MEMBER_ADD, L"bob"};
    int flag = 0;
    const Golden cases[] = {
        // No NAS id outside the sync CGI.
        {"set-member", [&] { return SetMembers(L"N1", L"SH1", {&add}); }, "POST",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_set_share_member "
         "sid={sid}&share_id=SH1&user0=bob&action0=1&user_number=1"},
        {"share-to", [&] { return ShareTo({L"bob"}, L"/home/.Telva/Team A"); }, "POST",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_share_to "
         "sid={sid}&target_number=1&file=home%2F.Telva%2FTeam%20A&target_name0=bob"},
        // Neither nas_id nor only_member: the URL ends with the encoded filter.
        {"member page", [&] { return Members(L"N1", L"SH1", 10, 1, L"a b", 1); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_get_share_member&sid={sid}&user_type=1&share_id=SH1"
         "&lower=0&upper=50&all_user=1&refresh=0&netbios=&domain=&filter=a%20b"},
        {"accept", [&] { return Accept(nullptr, 7, nullptr); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_accept_share&sid={sid}&event_id=7"},
        {"deny", [&] { return DorviManDenyShare(Info(), kHost, port, L"N1", L"SH1", 7, nullptr, &status); },
         "GET", "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_deny_share&sid={sid}&event_id=7"},
        {"leave",
         [&] { return DorviManLeaveShare(Info(), kHost, port, nullptr, nullptr, 8, nullptr, &status); },
         "GET", "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_leave_share&sid={sid}&event_id=8"},
        {"unshare", [&] { return Unshare(L"N1", L"SH1"); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_unshare&sid={sid}&share_id=SH1"},
        {"remove event", [&] { return DorviManRemoveEvent(Info(), kHost, port, 7, nullptr, &status); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_remove_event&sid={sid}&event_id=7"},
        {"share path", [&] { return SharePath(L"SH1", 64); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_get_share_path&sid={sid}&share_id=SH1"},
        {"set policy", [&] { return DorviManSetPolicy(Info(), kHost, port, 16, nullptr, &status); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_set_policy&share_policy=16&sid={sid}"},
        {"recycle bin", [&] { return DorviManGetRecycleBin(Info(), kHost, port, nullptr, &flag); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_get_recycle_bin_status&sid={sid}"},
        {"domains", [&] { return Domains(10); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=get_ad_info&sid={sid}"},
        // The whole path, as file.
        {"info in the home", [&] { return ShareInfo(L"/home/.Telva/Projects"); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_get_share_info&sid={sid}"
         "&file=%2Fhome%2F.Telva%2FProjects"},
        {"info elsewhere", [&] { return ShareInfo(L"/Public/Other"); }, "GET",
         "/cgi-bin/filemanager/utilRequest.cgi?func=orvel_get_share_info&sid={sid}&file=%2FPublic%2FOther"},
    };
    for (const auto& c : cases)
        ExpectSent(c);
}

TEST_F(NRXSharing, RefusalsSendNothing) {
    endpoint->TeamFolders(
        {{L"/home/.Telva/Team A/", L"/Team/A/", nullptr}, {L"/home/.Telva/TeamA/", L"/T/", nullptr}}, false);
    ShareMemberChange add{0, NRX_SHARE_MEMBER_ADD, L"bob"};
    struct Case {
        const char* name;
        bool syncCgi;
        std::function<int()> call;
        int statusAfter; // the status output afterwards (99: untouched)
        std::wstring line;
    } cases[] = {
        {"remove event on the sync CGI", true,
         [&] { return DorviManRemoveEvent(Info(), kHost, port, 7, nullptr, &status); }, 99,
         L": NRX_PARSE_XML_INVALID_PARAMETER(OrvelLogin)"},
        {"share path on the sync CGI", true, [&] { return SharePath(L"SH1", 64); }, 99,
         L": Orvel CGI not supported"},
        {"share-to of a received team folder", true,
         [&] { return ShareTo({L"bob"}, L"/home/.Telva/Team A"); }, -1,
         L": Is recevier side team folder(/home/.Telva/Team A)"},
        {"share-to without a target", true, [&] { return ShareTo({}, L"/Public/x"); }, 99,
         L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"member page with upper = lower", true, [&] { return Members(L"", L"SH1", 10, 1, L"", 0, 5, 5); },
         99, L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"member page of user type 3", true, [&] { return Members(L"", L"SH1", 10, 3); }, -1,
         L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"user list of user type 3", true, [&] { return Users(3, L"", L"", L"", 10); }, -1,
         L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"no domain slots", true, [&] { return Domains(0); }, 99, L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"accept without a display name", true, [&] { return Accept(L"SH1", 7, L""); }, 99,
         L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"deny without a share id", true,
         [&] { return DorviManDenyShare(Info(), kHost, port, L"", L"", 7, nullptr, &status); }, 99,
         L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"unshare without a share id", false, [&] { return Unshare(L"", L""); }, 99,
         L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"set-member of null entries only", true,
         [&] {
             return SetMembers(L"", L"SH1", {nullptr, nullptr});
         },
         99, L": NRX_PARSE_XML_INVALID_PARAMETER"},
        {"set-member of an id that does not fit", true, [&] { return SetMembers(L"", L"SH1", {&add}, 0); },
         99, L": NRX_PARSE_XML_INVALID_PARAMETER"},
    };
    for (const auto& c : cases) {
        Info()->bSyncCGI = c.syncCgi ? 1 : 0;
        ASSERT_TRUE(nas.ClearJournal());
        win32test::ClearDebugOutput();
        status = 99;
        EXPECT_EQ(c.call(), 8) << c.name;
        EXPECT_EQ(status, c.statusAfter) << c.name;
        EXPECT_TRUE(nas.Journal().empty()) << c.name;
        EXPECT_NE(win32::WideToUtf8(DebugText())
                      .find("(127.0.0.1:" + std::to_string(port) + ")" + win32::WideToUtf8(c.line)),
                  std::string::npos)
            << c.name << ": " << DebugText();
    }
    // The receiver-side refusal is no bad input.
    EXPECT_FALSE(Logged(L"DorviManShareTo(127.0.0.1:" + std::to_wstring(port) + L"): NRX_PARSE_XML_INVALID"));

    // The same folder on a record without the sync CGI is sent.
    Info()->bSyncCGI = 0;
    EXPECT_EQ(ShareTo({L"bob"}, L"/home/.Telva/Team A"), 0);
    EXPECT_EQ(nas.Journal().size(), 1u);

    // A received team folder and what lies in it are refused; a folder whose name only
    // begins like it is asked.
    Info()->bSyncCGI = 1;
    for (const wchar_t* folder : {L"/home/.Telva/TeamA", L"/home/.Telva/TeamA/Docs"}) {
        ASSERT_TRUE(nas.ClearJournal());
        check = 5;
        EXPECT_EQ(ShareInfo(folder), 8) << folder;
        EXPECT_EQ(check, -1) << folder;
        EXPECT_EQ(nasStatus, 99) << "untouched";
        EXPECT_TRUE(nas.Journal().empty()) << folder;
    }
    EXPECT_TRUE(LoggedLine(L"NRXGetTelvaShareFolderInformation",
                           L": Is recevier side team folder(/home/.Telva/TeamA/Docs)"));
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(ShareInfo(L"/home/.Telva/TeamAB"), 0);
    EXPECT_EQ(nas.Journal().size(), 1u);
}

TEST_F(NRXSharing, TooLittleRoomLeavesTheRecordsUntouched) {
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += win32::FormatA(R"(%s{"domain":"d%d.example","netbios":"D%d"})", i ? "," : "", i, i);
    Reply(kSyncCgi, "get_ad_info", R"({"status":1,"count":12,"datas":[)" + twelve + "]}");
    domains[0].strDomain = L"keep";
    EXPECT_EQ(Domains(10), 0);
    EXPECT_EQ(status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(domainCount, 12) << "the NAS's count, for the next call";
    EXPECT_EQ(domains[0].strDomain, L"keep");
    EXPECT_TRUE(LoggedLine(L"DorviManGetAdInfo", L": ERROR_INSUFFICIENT_BUFFER"));

    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += win32::FormatA(R"(%s{"name":"u%d","share_member":1})", i ? "," : "", i);
    Reply(kSyncCgi, "orvel_team_folder_get_member", R"({"status":0,"total":10,"user":[)" + ten + "]}");
    members[0].strName = L"keep";
    EXPECT_EQ(Members(L"", L"SH1", 5), 0);
    EXPECT_EQ(status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(members[0].strName, L"keep");
    Reply(kSyncCgi, "orvel_get_user_list", R"({"status":0,"total":10,"user":[)" + ten + "]}");
    users[0].strName = L"keep";
    EXPECT_EQ(Users(1, nullptr, nullptr, nullptr, 5), 0);
    EXPECT_EQ(status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(users[0].strName, L"keep");

    // A job id needs one character more than its length; the three job requests alike.
    ShareMemberChange add{0, NRX_SHARE_MEMBER_ADD, L"bob"};
    struct Job {
        const char* cgiFunc;
        std::function<int(uint32_t)> call;
        const wchar_t* function;
    } jobs[] = {
        {"orvel_team_folder_share_to", [&](uint32_t n) { return ShareTo({L"bob"}, L"/Public/x", n); },
         L"DorviManShareTo"},
        {"orvel_team_folder_unshare_ex", [&](uint32_t n) { return Unshare(L"", L"SH1", n); },
         L"DorviManUnshare"},
        {"orvel_team_folder_set_member", [&](uint32_t n) { return SetMembers(L"", L"SH1", {&add}, n); },
         L"DorviManSetShareMember"},
    };
    for (const auto& job : jobs) {
        Reply(kSyncCgi, job.cgiFunc, R"({"status":0,"pid":"abcdef012345"})");
        EXPECT_EQ(job.call(12), 0) << job.cgiFunc;
        EXPECT_EQ(status, ERROR_INSUFFICIENT_BUFFER) << job.cgiFunc;
        EXPECT_EQ(std::wstring(pid), L"#") << job.cgiFunc;
        EXPECT_TRUE(LoggedLine(job.function, L": ERROR_INSUFFICIENT_BUFFER")) << job.cgiFunc;
        Reply(kSyncCgi, job.cgiFunc, R"({"status":1,"pid":"abcdef012345"})");
        EXPECT_EQ(job.call(13), 0) << job.cgiFunc;
        EXPECT_EQ(status, 0) << job.cgiFunc;
        EXPECT_EQ(std::wstring(pid), L"abcdef012345") << job.cgiFunc;
    }

    // The share path: its own status for a path as long as the buffer.
    Info()->bSyncCGI = 0;
    Reply(kWfmCgi, "orvel_get_share_path", R"({"status":1,"share_path":"/Team/abcd"})");
    EXPECT_EQ(SharePath(L"SH1", 10), 0);
    EXPECT_EQ(status, NRX_SHARE_PATH_TOO_LONG);
    EXPECT_EQ(std::wstring(path), L"#");
    Reply(kWfmCgi, "orvel_get_share_path", R"({"status":1,"share_path":"/Team/abcd"})");
    EXPECT_EQ(SharePath(L"SH1", 11), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::wstring(path), L"/Team/abcd");
}

TEST_F(NRXSharing, TheNasAnswersInTheOutputs) {
    auto line = [&](const wchar_t* function, const std::wstring& text) {
        const bool found = LoggedLine(function, text);
        win32test::ClearDebugOutput();
        return found;
    };
    Reply(kSyncCgi, "orvel_team_folder_deny_share", R"({"status":5})");
    EXPECT_EQ(DorviManDenyShare(Info(), kHost, port, L"", L"SH1", 7, nullptr, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(line(L"DorviManDenyShare", L": get error code = 5"));
    Reply(kSyncCgi, "orvel_team_folder_leave_share", R"({"status":5})");
    EXPECT_EQ(DorviManLeaveShare(Info(), kHost, port, L"", L"SH1", 7, nullptr, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(line(L"DorviManLeaveShare", L": get error code=5"));

    Reply(kSyncCgi, "orvel_team_folder_accept_share", R"({"status":0,"file":"/home/.Telva/Team A"})");
    EXPECT_EQ(Accept(L"SH1", 0, L"Team A"), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::wstring(path), L"/home/.Telva/Team A");
    Reply(kSyncCgi, "orvel_team_folder_accept_share", R"({"status":1,"file":"/x"})");
    EXPECT_EQ(Accept(L"SH1", 0, L"Team A"), 0);
    EXPECT_EQ(status, 0) << "1 maps to success";
    EXPECT_EQ(std::wstring(path), L"#") << "but no path is taken";
    EXPECT_TRUE(line(L"DorviManAcceptShare", L": Get error code(1)"));

    Reply(kSyncCgi, "orvel_team_folder_unshare_ex", R"({"pid":"p1"})");
    EXPECT_EQ(Unshare(L"", L"SH1"), 0);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(line(L"DorviManUnshare", L": Invalid ProcessID"));
    Reply(kSyncCgi, "orvel_team_folder_share_to", R"({"status":4,"pid":"p1"})");
    EXPECT_EQ(ShareTo({L"bob"}, L"/Public/x"), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(nasStatus, -3) << "the NAS's status, mapped";
    EXPECT_TRUE(line(L"DorviManShareTo", L": Invalid ProcessID"));
    EXPECT_EQ(std::wstring(pid), L"#");

    // The two posts write their proxy-authentication line without the colon.
    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_team_folder_share_to", 407)), 0);
    EXPECT_EQ(ShareTo({L"bob"}, L"/Public/x"), 11);
    EXPECT_TRUE(line(L"DorviManShareTo", L" NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"));
    ShareMemberChange add{0, NRX_SHARE_MEMBER_ADD, L"bob"};
    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_team_folder_set_member", 407)), 0);
    EXPECT_EQ(SetMembers(L"", L"SH1", {&add}), 11);
    EXPECT_TRUE(line(L"DorviManSetShareMember", L" NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"));

    Reply(kSyncCgi, "orvel_set_policy", R"({"status":0,"success":"false"})");
    EXPECT_EQ(DorviManSetPolicy(Info(), kHost, port, 64, nullptr, &status), 0);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(line(L"DorviManSetPolicy", L": ERROR_ACCESS_DENIED"));
    EXPECT_EQ(DorviManSetPolicy(Info(), kHost, port, 64, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    int policy = 0;
    EXPECT_EQ(DorviManGetPolicy(Info(), kHost, port, nullptr, &policy), 0);
    EXPECT_EQ(policy, 64) << "the emulator keeps what was set";
    Reply(kSyncCgi, "orvel_get_policy", R"({"status":0})");
    EXPECT_EQ(DorviManGetPolicy(Info(), kHost, port, nullptr, &policy), 0);
    EXPECT_EQ(policy, -1);

    struct Bin {
        const char* body;
        int result;
        int flag;
    } bins[] = {{R"({"recycle_bin_enable":1})", 0, 1},
                {R"({"recycle_bin_enable":2})", 0, 0},
                {R"({"status":0})", 0, 0},
                {"<html>", 14, 0}};
    for (const auto& bin : bins) {
        Reply(kSyncCgi, "orvel_get_recycle_bin_status", bin.body);
        int flag = 7;
        EXPECT_EQ(DorviManGetRecycleBin(Info(), kHost, port, nullptr, &flag), bin.result) << bin.body;
        EXPECT_EQ(flag, bin.flag) << bin.body;
    }

    // Share information: a reply without a usable share id leaves the information empty,
    // and a NAS still opening its database says so in the status.
    Reply(kSyncCgi, "orvel_team_folder_get_info",
          R"({"status":1,"file_exist":1,"event_id":3,"event_status":0,"orvel_type":4,"share_id":"---"})");
    EXPECT_EQ(ShareInfo(L"/Public/Other"), 0);
    EXPECT_EQ(nasStatus, 0);
    EXPECT_EQ(check, ERROR_INVALID_DATA);
    EXPECT_EQ(info.event_id, 0);
    EXPECT_EQ(info.share_id, L"");
    Reply(kSyncCgi, "orvel_team_folder_get_info", R"({"status":-20})");
    EXPECT_EQ(ShareInfo(L"/Public/Other"), 0);
    EXPECT_EQ(nasStatus, NRX_TELVA_DB_OPEN);
    EXPECT_EQ(check, -1);
    EXPECT_TRUE(line(L"NRXGetTelvaShareFolderInformation", L": (/Public/Other) invalid status (-17)"));
    Reply(kSyncCgi, "orvel_team_folder_get_info", R"({"status":1,"file_exist":0})");
    EXPECT_EQ(ShareInfo(L"/Public/Other"), 0);
    EXPECT_EQ(check, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(info.file_exist, 0) << "the record of a folder not there";

    // The user list: whatever status the NAS gave, its users are read, densely.
    Reply(kSyncCgi, "orvel_get_user_list",
          R"({"status":5,"total":4,"user":[{"name":"a","description":"A a"},{"name":""},)"
          R"({"name":"b","policy":"rw","telvauser":0},{"name":"c"}]})");
    EXPECT_EQ(Users(1, nullptr, nullptr, nullptr, 4), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(total, 4);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(users[0].strDescription, L"A a");
    EXPECT_TRUE(users[0].bTelvaUser) << "no telvauser is a Telva user";
    EXPECT_EQ(users[1].strName, L"b") << "the nameless one takes no slot";
    EXPECT_EQ(users[1].strPolicy, L"rw");
    EXPECT_FALSE(users[1].bTelvaUser);
    EXPECT_EQ(users[2].strName, L"c");

    // A domain without its NetBIOS name takes no slot; no domains leave the status -1.
    Reply(
        kSyncCgi, "get_ad_info",
        R"({"status":1,"count":2,"datas":[{"domain":"a.example","netbios":""},{"domain":"b.example","netbios":"B"}]})");
    EXPECT_EQ(Domains(10), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(domainCount, 1);
    EXPECT_EQ(domains[0].strNetBIOS, L"B");
    Reply(kSyncCgi, "get_ad_info", R"({"status":1,"count":0})");
    EXPECT_EQ(Domains(10), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(domainCount, 0);

    // A member page the NAS refuses copies nothing.
    Reply(kSyncCgi, "orvel_team_folder_get_member", R"({"status":3,"total":1,"user":[{"name":"bob"}]})");
    EXPECT_EQ(Members(L"", L"SH1", 10), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(total, -7) << "not written";

    Info()->bSyncCGI = 0;
    Reply(kWfmCgi, "orvel_remove_event", R"({"success":"true"})");
    EXPECT_EQ(DorviManRemoveEvent(Info(), kHost, port, 7, nullptr, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(line(L"DorviManRemoveEvent", L": Get error code(-1)"));
    Reply(kWfmCgi, "orvel_get_share_path", R"({"status":1,"share_path":""})");
    EXPECT_EQ(SharePath(L"SH1", 64), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::wstring(path), L"#");
    EXPECT_TRUE(line(L"DorviManGetSharePath", L": Invalid SharePath"));
    Reply(kWfmCgi, "orvel_get_share_path", R"({"status":5})");
    EXPECT_EQ(SharePath(L"SH1", 64), 0);
    EXPECT_EQ(status, -4);
    EXPECT_TRUE(line(L"DorviManGetSharePath", L": Invalid Status (SH1) (-4)"));
}

// The share's job, followed as the sharing manager does: once a second on the clock until
// it reports 100, at most ten times.
bool JobEnds(telvatest::NasEmulator& nas, const std::string& sid, const std::wstring& pid) {
    for (int i = 0; i < 10; ++i) {
        const cpr::Response r =
            cpr::Get(cpr::Url{nas.HttpUrl(std::string(kSyncCgi) + "?func=orvel_get_progress&sid=" + sid +
                                          "&pid=" + win32::WideToUtf8(pid))});
        if (r.text.find("\"percent\": 100") != std::string::npos)
            return true;
        Sleep(1000);
    }
    return false;
}

TEST_F(NRXSharing, AShareFromItsStartToItsEnd) {
    std::filesystem::create_directories(nas.SharesFolder() + "/home/.Telva/Projects");
    ASSERT_EQ(ShareTo({L"bob", L"cy", L"dan"}, L"/home/.Telva/Projects"), 0) << DebugText();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(nasStatus, 0);
    EXPECT_TRUE(JobEnds(nas, sid, pid));

    TeamFolderItem folder;
    TeamFolderItem* slots[] = {&folder};
    uint32_t folders = 1;
    ASSERT_EQ(DorviManOrvelGetTeamFolder(Info(), kHost, port, NRX_EVENT_TYPE_SHARE, nullptr, nullptr, 0, 10,
                                         nullptr, &total, &folders, slots, &status),
              0);
    ASSERT_EQ(folders, 1u);
    EXPECT_EQ(folder.strPath, L"/home/.Telva/Projects");
    ASSERT_EQ(folder.Receivers.size(), 3u);
    EXPECT_EQ(CStringW(folder.Receivers[2].strName), L"dan");
    const std::wstring shareId = folder.strShareID;
    const std::wstring nasId = folder.strNasID;

    // Add eve, take cy out by the event of its membership.
    ASSERT_EQ(Members(nasId.c_str(), shareId.c_str(), 12, 1, L"", 1), 0);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(members[1].strName, L"cy");
    ShareMemberChange add{0, NRX_SHARE_MEMBER_ADD, L"eve"};
    ShareMemberChange remove{members[1].nEventID, NRX_SHARE_MEMBER_REMOVE, L"cy"};
    ASSERT_EQ(SetMembers(nasId.c_str(), shareId.c_str(), {&add, &remove}), 0);
    ASSERT_EQ(status, 0) << DebugText();
    EXPECT_TRUE(JobEnds(nas, sid, pid));
    ASSERT_EQ(Members(nasId.c_str(), shareId.c_str(), 12, 1, L"", 1), 0);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(members[0].strName, L"bob");
    EXPECT_EQ(members[1].strName, L"dan");
    EXPECT_EQ(members[2].strName, L"eve");
    EXPECT_EQ(members[2].strDescription, L"Eve E");
    EXPECT_EQ(members[2].bTelvaUser, 0);
    // Every user of the page, members marked.
    ASSERT_EQ(Members(nasId.c_str(), shareId.c_str(), 12), 0);
    EXPECT_EQ(total, 5) << "ann, bob, cy, dan, eve";
    EXPECT_EQ(members[2].strName, L"cy");
    EXPECT_EQ(members[2].nShareMember, 0);
    EXPECT_EQ(members[1].nShareMember, 1);

    // bob accepts on the web file manager by the event the share made for him.
    const std::string bobSid = nas.CreateSession("bob");
    nasreqtest::Endpoint bob(bobSid);
    bob.info.bSyncCGI = 0;
    ShareEventItem events[4];
    ShareEventItem* eventSlots[] = {&events[0], &events[1], &events[2], &events[3]};
    uint32_t eventCount = 4;
    ASSERT_EQ(
        DorviManGetMyEvent(&bob.info, kHost, port, 0, 10, nullptr, &status, &total, &eventCount, eventSlots),
        0);
    ASSERT_EQ(eventCount, 1u);
    EXPECT_EQ(events[0].strShareID, shareId);
    EXPECT_EQ(DorviManAcceptShare(&bob.info, kHost, port, nullptr, nullptr, events[0].nEventID, nullptr,
                                  nullptr, path, &status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::wstring(path), L"/home/.Telva/Projects");
    eventCount = 4;
    ASSERT_EQ(
        DorviManGetMyEvent(&bob.info, kHost, port, 0, 10, nullptr, &status, &total, &eventCount, eventSlots),
        0);
    ASSERT_EQ(eventCount, 1u);
    EXPECT_EQ(events[0].nEventStatus, 32) << "accepted";

    // The owner ends the share: the folder leaves the list.
    ASSERT_EQ(Unshare(nasId.c_str(), shareId.c_str()), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(JobEnds(nas, sid, pid));
    folders = 1;
    ASSERT_EQ(DorviManOrvelGetTeamFolder(Info(), kHost, port, NRX_EVENT_TYPE_SHARE, nullptr, nullptr, 0, 10,
                                         nullptr, &total, &folders, slots, &status),
              0);
    EXPECT_EQ(folders, 0u);
    EXPECT_EQ(total, 0);

    // The NAS reads user0 to user{user_number-1}: a change numbered past a gap is refused
    // by the emulator rather than lost.
    const cpr::Response gap =
        cpr::Post(cpr::Url{nas.HttpUrl(std::string(kSyncCgi) + "?func=orvel_team_folder_set_member")},
                  cpr::Payload{{"sid", sid},
                               {"share_id", "SH1"},
                               {"user0", "bob"},
                               {"action0", "1"},
                               {"user2", "cy"},
                               {"action2", "1"},
                               {"user_number", "2"}});
    EXPECT_EQ(gap.status_code, 200);
    EXPECT_EQ(nas.Journal().back().outcome, "refused");
    EXPECT_NE(nas.Journal().back().reason.find("do not count"), std::string::npos)
        << nas.Journal().back().reason;
}

} // namespace
