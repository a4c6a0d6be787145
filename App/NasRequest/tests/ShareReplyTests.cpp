// The share-link and sharing replies, on bodies shaped as the NAS sends them: link URLs
// built from the reply, the member-by-member link reply, link operations and lists; the
// sharing state of a folder, team folders with their receivers, users, events, domains,
// paths and members.
#include "LoggedReplyTest.h"
#include "ShareLinkJson.h"
#include "TeamFolderJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SharingReply = nasreqtest::LoggedReplyTest;

TEST_F(SharingReply, LinkUrlFromTheMatchingLinkOrComposed) {
    CGetandCreateLinkJson p;
    ASSERT_EQ(p.Parser(R"({"status":1,"ssid":"S2","link_name":"n","expire_time":"2025","multiple":1,)"
                       R"("links":[{"ssid":"S1","link_url":"https://a/x?ssid=S1"},)"
                       R"({"ssid":"S2","link_url":"https://nas:443/share.cgi?ssid=old&lang=en"}]})"),
              1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.GetLinkUrl(), L"https://nas:443/share.cgi?ssid=S2");
    EXPECT_EQ(p.GetLinkName(), L"n");
    EXPECT_EQ(p.GetExpireTime(), L"2025");
    EXPECT_EQ(p.m_nMultiple, 1);

    ASSERT_EQ(p.Parser(R"({"ssid":"S3","links":[{"ssid":"s3","link_url":"x"}],"protocol":"https",)"
                       R"("host":"nas.example","port":"8081"})"),
              1);
    EXPECT_EQ(p.GetLinkUrl(), L"https://nas.example:8081/share.cgi?ssid=S3") << "ssids compare exactly";

    ASSERT_EQ(p.Parser(R"({"protocol":"https","host":"h","port":"1"})"), 1);
    EXPECT_EQ(p.GetSsid(), L"");
    EXPECT_EQ(p.GetLinkUrl(), L"") << "no ssid: no link";

    ASSERT_EQ(p.Parser(R"({"status":4,"ssid":"S","link_name":"n"})"), 1);
    EXPECT_EQ(p.m_nStatus, -3);
    EXPECT_EQ(p.GetSsid(), L"") << "an error status reads nothing else";
    EXPECT_TRUE(Logged(L"CGetandCreateLinkJson::Parser status(4)"));
    EXPECT_EQ(p.Parser("not json"), -1);
}

TEST_F(SharingReply, LinkReadMemberByMember) {
    CDorviManGetLinkXml p;
    // Read as JSON: a "status" inside another member's value is not the reply's status.
    ASSERT_EQ(p.Parser(R"({"note":"status: 1","status":"1","expire_time":"2025/1/1",)"
                       R"("link_url":"https:\/\/nas\/share.cgi?ssid=\u00e9"})"),
              1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.m_strLinkUrl, L"https://nas/share.cgi?ssid=\u00e9");
    EXPECT_EQ(p.GetExpireTime(), L"2025/1/1");

    ASSERT_EQ(p.Parser(R"({"note":"status 1","link_url":"x"})"), 1);
    EXPECT_EQ(p.m_nStatus, -1) << "no status member: nothing read";
    EXPECT_EQ(p.m_strLinkUrl, L"");

    // Not JSON: the loose scan, escaped slashes undone.
    ASSERT_EQ(p.Parser(R"(status: "1", link_url : "https:\/\/nas\/s?a=b", expire_time: "7" trailing)"), 1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.m_strLinkUrl, L"https://nas/s?a=b");
    EXPECT_EQ(p.GetExpireTime(), L"7trailing");
    // A value longer than the scan has room for is none, never a link cut short.
    const std::string longLink = "status: 1, link_url: " + std::string(260, 'u') + ", expire_time: 8";
    ASSERT_EQ(p.Parser(longLink.c_str()), 1);
    EXPECT_EQ(p.m_strLinkUrl, L"");
    EXPECT_EQ(p.GetExpireTime(), L"8");

    ASSERT_EQ(p.Parser(R"({"status":5,"link_url":"u"})"), 1);
    EXPECT_EQ(p.m_nStatus, -1);
    EXPECT_EQ(p.m_strLinkUrl, L"u") << "the read goes on after another status";
    EXPECT_TRUE(Logged(L"CDorviManGetLinkXml::Parser status(5)"));
    EXPECT_EQ(p.Parser(""), 1) << "never unreadable";
}

TEST_F(SharingReply, LinkOperationsListsAndItems) {
    const struct {
        const char* body;
        int status;
        const wchar_t* result;
    } operations[] = {{R"({"status":1,"result":"ok"})", 0, L"ok"},
                      {R"({"status":1,"email_error":1})", 6, L""},
                      {R"({"status":1,"email_error":1,"time_error":1})", 7, L""},
                      {R"({"status":2,"result":"r"})", -1, L"r"},
                      {R"({"result":"r"})", -1, L""}};
    for (const auto& c : operations) {
        CDorviManCreateLinkXml p;
        ASSERT_EQ(p.Parser(c.body), 1) << c.body;
        EXPECT_EQ(p.m_nStatus, c.status) << c.body;
        EXPECT_EQ(p.GetResult(), c.result) << c.body;
    }

    CShareLinkListJson list;
    EXPECT_EQ(list.Parser(R"({"status":-3,"total":1})"), -1);
    const std::string links =
        R"({"status":5,"max_share_file":"100","total":2,"datas":[)"
        R"({"ssid":"S1","filename":"a.txt","download_link":"https://d","creator":"ann",)"
        R"("link_name":"L","isfolder":1,"multiple":0},{"ssid":")" +
        std::string(260, 's') + R"("}]})";
    ASSERT_EQ(list.Parser(links.c_str()), 1);
    EXPECT_EQ(list.m_nStatus, 5);
    EXPECT_EQ(list.m_nMaxShareFile, 100);
    ASSERT_EQ(list.m_Links.size(), 2u);
    EXPECT_EQ(list.m_Links[0].strCreator, L"ann");
    EXPECT_EQ(list.m_Links[0].bIsFolder, 1);
    EXPECT_EQ(list.m_Links[1].strSsid, L"") << "an ssid too long for its field is left empty";

    CShareLinkItemListJson items;
    ASSERT_EQ(items.Parser(R"({"datas":[{"filename":"a"}]})"), 1);
    EXPECT_EQ(items.m_nTotal, 0);
    EXPECT_TRUE(items.m_Items.empty());
    ASSERT_EQ(items.Parser(R"({"total":2,"datas":[{"filename":"a","isfolder":2},{"filename":"b"}]})"), 1);
    ASSERT_EQ(items.m_Items.size(), 2u);
    EXPECT_EQ(items.m_Items[0].bIsFolder, 1);
    EXPECT_EQ(items.m_Items[1].bIsFolder, 0);
}

TEST_F(SharingReply, SharingStateOfAFolder) {
    CGetTelvaShareFileInfoJson p;
    ASSERT_EQ(p.Parser(R"({"status":-3,"file_exist":1})"), 1);
    EXPECT_EQ(p.m_nStatus, -4);
    EXPECT_EQ(p.m_nResultCode, -1) << "nothing else read";

    ASSERT_EQ(p.Parser(R"({"status":1,"file_exist":0,"event_id":"9","orvel_type":1,"event_status":2,)"
                       R"("share_id_status":3,"share_id":"SID","nas_id":"NAS-1"})"),
              1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.m_bFileExist, 0);
    EXPECT_EQ(p.m_nResultCode, 2);
    EXPECT_EQ(p.m_nEventID, 9);
    EXPECT_EQ(p.m_strShareID, L"SID");
    EXPECT_EQ(p.m_strNasID, L"NAS-1");

    win32test::CaptureDebugOutput(true);
    ASSERT_EQ(p.Parser(R"({"file_exist":1,"share_id":"SID"})"), 1);
    EXPECT_EQ(p.m_nResultCode, 13);
    EXPECT_TRUE(Logged(L"CGetTelvaShareFileInfoJson::Parser ERROR_INVALID_DATA(orvel_type)"));
    EXPECT_FALSE(Logged(L"ERROR_INVALID_DATA(event_status)")) << "one line for the first missing member";

    ASSERT_EQ(p.Parser(R"({"file_exist":1,"orvel_type":1,"event_status":0,"share_id":"---","nas_id":"-x"})"),
              1);
    EXPECT_EQ(p.m_nResultCode, 13);
    EXPECT_EQ(p.m_strShareID, L"");
    EXPECT_EQ(p.m_strNasID, L"");
}

TEST_F(SharingReply, TeamFoldersWithTheirReceivers) {
    CShareGetTeamFolderJson p;
    const std::string body =
        R"({"status":5,"total":1,"team_folder":[{"type":4,"status":32,"owner":"bob",)"
        R"("share_id":"--------","parent_id":"P1","nas_id":"--------","name":"Team","path":"/Public/T",)"
        R"("original_path":"/home/.Telva/Team","fkey":"K","receiver_number":3,"receiver":[)"
        R"({"name":"ann","display_name":"Ann A","permission":2,"status":32},)"
        R"({"name":")" +
        std::string(32, 'x') + R"(","permission":1},{"display_name":"nameless"}]}]})";
    ASSERT_EQ(p.Parser(body.c_str()), 1);
    EXPECT_EQ(p.m_nStatus, 5) << "the folders are read whatever the status";
    ASSERT_EQ(p.m_TeamFolders.size(), 1u);
    const TeamFolderItem& t = p.m_TeamFolders[0];
    EXPECT_EQ(t.strShareID, L"") << "the placeholder is no id";
    EXPECT_EQ(t.strNasID, L"");
    EXPECT_EQ(t.strParentID, L"P1");
    EXPECT_EQ(t.strOriginalPath, L"/home/.Telva/Team");
    EXPECT_EQ(t.strFileKey, "K");
    ASSERT_EQ(t.Receivers.size(), 1u) << "a name of 32 units, or none, adds no receiver";
    EXPECT_EQ(t.Receivers[0].strName, L"ann");
    EXPECT_EQ(t.Receivers[0].strDisplayName, L"Ann A");
    EXPECT_EQ(t.Receivers[0].nStatus, 32);

    ASSERT_EQ(p.Parser(R"({"status":-3,"total":1,"team_folder":[{"name":"x"}]})"), 1);
    EXPECT_TRUE(p.m_TeamFolders.empty());
}

TEST_F(SharingReply, UsersEventsDomainsPathsAndMembers) {
    CShareGetUserListJson users;
    ASSERT_EQ(
        users.Parser(R"({"total":2,"user":[{"name":"ann","description":"d"},{"name":"bob","telvauser":0}]})"),
        1);
    ASSERT_EQ(users.m_Users.size(), 2u);
    EXPECT_TRUE(users.m_Users[0].bTelvaUser) << "not said: a sync user";
    EXPECT_FALSE(users.m_Users[1].bTelvaUser);

    CShareGetEventJson events;
    ASSERT_EQ(events.Parser(R"({"status":4,"total":1,"event":[{"event_id":"3","target_name":"ann",)"
                            R"("event_type":8,"share_id":"S","file":"/Public/x","date":"d","time":"t"}]})"),
              1);
    EXPECT_EQ(events.m_nStatus, -3);
    ASSERT_EQ(events.m_Events.size(), 1u) << "read whatever the status";
    EXPECT_EQ(events.m_Events[0].nEventID, 3);
    EXPECT_EQ(events.m_Events[0].strFile, L"/Public/x");
    EXPECT_TRUE(Logged(L"CShareGetEventJson:Parser status(4) m_nStatus(-3)"));

    CShareGetAdInfoJson domains;
    ASSERT_EQ(domains.Parser(R"({"status":2,"ADSupport":1,"TrustedDomainEnable":"1","count":1,)"
                             R"("datas":[{"domain":"corp.example","netbios":"CORP"}]})"),
              1);
    EXPECT_EQ(domains.m_nStatus, -1);
    EXPECT_EQ(domains.m_nADSupport, 1);
    EXPECT_EQ(domains.m_nTrustedDomainEnable, 1);
    ASSERT_EQ(domains.m_Domains.size(), 1u);
    EXPECT_EQ(domains.m_Domains[0].strNetBIOS, L"CORP");

    CShareGetPathJson path;
    path.m_strSharePath = L"kept";
    ASSERT_EQ(path.Parser(R"({"status":4,"share_path":"/x"})"), 1);
    EXPECT_EQ(path.m_nStatus, -3);
    EXPECT_EQ(path.m_strSharePath, L"kept");
    ASSERT_EQ(path.Parser(R"({"share_path":"/Public/y"})"), 1);
    EXPECT_EQ(path.m_strSharePath, L"/Public/y");

    CGetShareMemberListJson members;
    ASSERT_EQ(members.Parser(R"({"status":0,"total":1,"user":[{"name":"ann","telvauser":0,"share_member":1,)"
                             R"("event_id":5}]})"),
              1);
    ASSERT_EQ(members.m_Members.size(), 1u);
    EXPECT_EQ(members.m_Members[0].bTelvaUser, 0);
    EXPECT_EQ(members.m_Members[0].nShareMember, 1);
    EXPECT_EQ(members.m_Members[0].nEventID, 5);
    EXPECT_EQ(members.Parser(R"({"status":-3,"total":1,"user":[{"name":"a"}]})"), 1);
    EXPECT_TRUE(members.m_Members.empty());

    CShareGetPolicyJson policy;
    ASSERT_EQ(policy.Parser(R"({"share_policy":"32"})"), 1);
    EXPECT_EQ(policy.m_nSharePolicy, 32);
    for (const char* bad : {"", "{", R"({"total":1,"user":[{"name":["x"]}]})"})
        EXPECT_EQ(users.Parser(bad), -1) << bad;
}

} // namespace
