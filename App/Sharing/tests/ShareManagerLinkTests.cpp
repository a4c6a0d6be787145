// The share-link operations against the emulator: links got or made, changed, listed page by
// page (also for another cluster node), their items, deleted; and the checks that end an
// operation before anything is sent.
#include "ShareManagerFixture.h"

#include "ShareManagerCall.h"

#include <algorithm>
#include <fstream>

namespace {

using sharingtest::ShareManagerTest;
using telvatest::NasFault;

// Gives the link tests real files to share: five files named a to e, each holding its own name, in
// the folder that the emulator serves as /Public/Sync. The tests call the manager and then compare
// its answer with what the emulator stored or journalled, so a result is checked from both ends.
class ShareLinkTest : public ShareManagerTest {
protected:
    // The base set-up has to run first: it sets m_folder and makes the shares/Public/Sync folders,
    // without which these streams would have nowhere to write.
    void SetUp() override {
        ShareManagerTest::SetUp();
        for (const char* name : {"a", "b", "c", "d", "e"})
            std::ofstream(m_folder + "/shares/Public/Sync/" + name) << name;
    }

    // A link of items of /Public/Sync; its URL and ssid.
    int MakeLink(const CString& names, CString& url, CString& ssid, const CString& password = L"") {
        // The expiry, link name and prefix are passed as variables because the call writes back to
        // them; this helper drops those answers and hands on the URL and ssid.
        CString expire = L"2030/01/01 00:00", linkName, prefix;
        return manager.GetandCreateShareLink(L"/Public/Sync", names, L"nas.example.com", password, L"",
                                             expire, url, linkName, ssid, prefix, L"", FALSE, FALSE, 0,
                                             nullptr, FALSE);
    }

    // Asks the emulator for its stored links as JSON text, past the manager, so a test can tell
    // what the NAS holds from what the manager reports.
    std::string ShareLinks() { return nas.Command(R"({"cmd": "share_links"})"); }
};

TEST_F(ShareLinkTest, MissingArgumentsEndALinkOperationBeforeAnyRequest) {
    CString expire, url, name, ssid, prefix;
    // The host is empty while the cloud flag is FALSE, so nothing could name the server in the
    // link.
    EXPECT_EQ(manager.GetandCreateShareLink(L"/Public/Sync", L"a\t", L"", L"", L"", expire, url, name, ssid,
                                            prefix, L"", FALSE, FALSE, 0, nullptr, FALSE),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetandCreateShareLink ERROR_INVALID_PARAMETER"));
    // The count is both input and output. Zero is what gets refused here: the same ssid and path
    // with a count of 5 do reach the NAS in the last test.
    int count = 0;
    std::vector<ShareLinkItemEntry> items;
    EXPECT_EQ(manager.GetShareLinkItemList(L"abc", L"/Public/Sync", L"", &count, items, nullptr),
              ERROR_INVALID_PARAMETER);
    // -7 is a value no list would give. The window from 3 to 3 is empty, and the refusal must
    // leave the caller's total as it was.
    int total = -7;
    std::vector<ShareLinkRecord> links;
    EXPECT_EQ(manager.GetShareLinkList(3, 3, L"", &total, links, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(total, -7);
    // The empty host is the reason for the refusal; with host "h" and the same ssid the call gets
    // as far as the connection handle further down.
    EXPECT_EQ(manager.UpdateShareLink(L"", L"", L"", L"", L"", L"", L"abc", L"", url, FALSE, FALSE, FALSE,
                                      FALSE, 0, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(nas.Journal().empty()) << "nothing sent";

    // With the cloud flag the NAS names its own host: no host needed.
    EXPECT_EQ(manager.GetandCreateShareLink(L"/Public/Sync", L"a\t", L"", L"", L"", expire, url, name, ssid,
                                            prefix, L"", TRUE, FALSE, 0, nullptr, FALSE),
              0);
    EXPECT_EQ(Sent("get_share_link"), 1u);
    EXPECT_NE(url.Find(L"/share.cgi?ssid="), -1);

    // Sharing down: 50 without a request; no request description: -1 without one, also for
    // the changes that would otherwise have read as done.
    ASSERT_TRUE(nas.ClearJournal());
    // The handle is still set here, so the refusal comes from the connection's state alone. The
    // flag is put back before the handle is taken away, to keep the two causes apart.
    connection.m_bDisconnected = true;
    EXPECT_EQ(MakeLink(L"a\t", url, ssid), ERROR_NOT_SUPPORTED);
    connection.m_bDisconnected = false;
    // This takes the handle from the manager only; the fixture's m_tree still holds it, and
    // TearDown closes it from there.
    manager.SetConnectionHandle(nullptr);
    EXPECT_EQ(MakeLink(L"a\t", url, ssid), -1);
    EXPECT_EQ(manager.UpdateShareLink(L"h", L"", L"", L"", L"", L"", L"abc", L"", url, FALSE, FALSE, FALSE,
                                      FALSE, 0, nullptr),
              -1);
    EXPECT_EQ(manager.CreateShareLink(L"/Public/Sync/a", L"h", L"", L"", L"", L"", L"", L"u;", L"", L"", L"",
                                      L"", nullptr, FALSE),
              -1);
    EXPECT_EQ(manager.SendShareLinkMail(L"abc", L"bo@example.com", L"s", L"c", L"", L"", 0, nullptr), -1);
    EXPECT_EQ(manager.SendShareLinkMail2(L"abc;", L"bo@example.com", L"s", L"c", L"", L"", 0, nullptr), -1);
    // The flag is set before the call and the handle is still null. Getting the abort code instead
    // of -1 shows that cancelling is looked at before the handle.
    LONG cancelled = 1;
    EXPECT_EQ(manager.SendShareLinkMail(L"abc", L"bo@example.com", L"s", L"c", L"", L"", 0, &cancelled),
              ERROR_REQUEST_ABORTED);
    EXPECT_TRUE(nas.Journal().empty()) << "nothing sent";
}

TEST_F(ShareLinkTest, ALinkIsMadeChangedMailedListedAndDeleted) {
    CString expire = L"2030/01/01 00:00", url, name, ssid, prefix;
    // Item names come as one string with a tab after each, so "a\tb\t" is two items. The link
    // takes its name from the first of them.
    ASSERT_EQ(manager.GetandCreateShareLink(L"/Public/Sync", L"a\tb\t", L"nas.example.com", L"Code-77", L"",
                                            expire, url, name, ssid, prefix, L"", FALSE, FALSE, 0, nullptr,
                                            FALSE),
              0);
    EXPECT_FALSE(ssid.IsEmpty());
    EXPECT_EQ(url, L"http://nas.example.com/share.cgi?ssid=" + ssid);
    EXPECT_EQ(name, CString(L"a"));
    EXPECT_EQ(expire, CString(L"2030/01/01 00:00")) << "the expiry the NAS gave back";
    EXPECT_TRUE(prefix.IsEmpty()) << "no cluster node";
    EXPECT_EQ(ShareLinks().find("Code-77") != std::string::npos, true) << "the access code reached the NAS";

    // Goes in as room for 10 items and comes back as the 2 the link holds.
    int count = 10;
    std::vector<ShareLinkItemEntry> items;
    ASSERT_EQ(manager.GetShareLinkItemList(ssid, L"/Public/Sync", L"", &count, items, nullptr), 0);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].strFileName, CString(L"a"));
    EXPECT_EQ(items[1].strFileName, CString(L"b"));

    // The NAS writes a word before the new link: the link from "http" on.
    CString newUrl;
    // The fault replaces one member of the reply, and the emulator still carries out the change:
    // the list further down shows the name "renamed".
    ASSERT_GE(nas.AddFault([&] {
        NasFault f = Fault("update_share_link");
        f.mergeJson = R"({"result": "Link: http://nas.example.com/share.cgi?ssid=new"})";
        return f;
    }()),
              0);
    EXPECT_EQ(manager.UpdateShareLink(L"nas.example.com", L"", L"", L"2031/01/01 00:00", L"renamed",
                                      L"2030/01/01", ssid, L"", newUrl, FALSE, FALSE, FALSE, FALSE, 0,
                                      nullptr),
              0);
    EXPECT_EQ(newUrl, CString(L"http://nas.example.com/share.cgi?ssid=new"));
    EXPECT_EQ(
        manager.SendShareLinkMail(ssid, L"bo@example.com", L"Files", L"Here", L"Mail-Pw-9", L"", 1, nullptr),
        0);
    EXPECT_EQ(manager.SendShareLinkMail(ssid, L"nobody", L"Files", L"Here", L"", L"", 0, nullptr), 6)
        << "the NAS's mail error passes through";

    // A reply that names no status still gives the link.
    ASSERT_GE(nas.AddFault([&] {
        NasFault f = Fault("get_share_link");
        f.removeMembers = {"status"};
        return f;
    }()),
              0);
    CString again, againSsid;
    // Asking again for the same two items gives the existing link, as the total of 1 below shows.
    // Separate variables keep the first ssid for the steps that follow.
    EXPECT_EQ(MakeLink(L"a\tb\t", again, againSsid), 0);

    int total = 0;
    std::vector<ShareLinkRecord> links;
    ASSERT_EQ(manager.GetShareLinkList(0, 10, L"", &total, links, nullptr), 0);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(links[0].strSsid, ssid);
    EXPECT_EQ(links[0].strItemPath, CString(L"/Public/Sync/a"));
    EXPECT_EQ(links[0].strLinkName, CString(L"renamed"));
    // The record carries the path of the first item, a, and this flag tells that the link holds
    // more than that one.
    EXPECT_EQ(links[0].nMultiple, 1);
    EXPECT_TRUE(links[0].strNodeID.IsEmpty());

    EXPECT_EQ(manager.DeleteShareLink(links[0].strItemPath, links[0].strDownloadLink, ssid, L"", nullptr), 0);
    // Emptied so that the check below sees only what this call delivers.
    links.clear();
    EXPECT_EQ(manager.GetShareLinkList(0, 10, L"", &total, links, nullptr), 0);
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(total, 0);
    // The fixture turns on every debug mask bit, so the check covers the log at its fullest, for
    // both the access code and the mail password.
    telvatest::ExpectNoSecretLogged({"Code-77", "Mail-Pw-9"});
}

// Five links of the account, set on the NAS: a window of two asks one page, unless a link
// of it cannot be used; links of another node are routed to it.
TEST_F(ShareLinkTest, TheLinkListIsReadInWindowsAndRoutedToItsNode) {
    // The arguments go into the JSON text as they are, so they must not contain quotes or
    // backslashes.
    auto link = [](const char* ssid, const char* file, const char* url) {
        return std::string(R"({"ssid": ")") + ssid + R"(", "creator": "ann", "items": [")" + file +
               R"("], "link_name": "n", "download_link": ")" + url + R"(", "options": {}})";
    };
    // Sets all five links and varies only the first one's URL and item. The ASSERT inside leaves
    // just this lambda when it fails; the test itself runs on.
    auto setLinks = [&](const std::string& firstUrl, const std::string& firstFile = "/Public/Sync/a") {
        ASSERT_TRUE(nas.SetConfig(R"({"share_links": [)" + link("s1", firstFile.c_str(), firstUrl.c_str()) +
                                  "," + link("s2", "/Public/Sync/b", "http://h/share.cgi?ssid=s2") + "," +
                                  link("s3", "/Public/Sync/c", "http://h/share.cgi?ssid=s3") + "," +
                                  link("s4", "/Public/Sync/d", "http://h/N2/share.cgi?ssid=s4") + "," +
                                  link("s5", "/Public/Sync/e", "http://h/share.cgi?ssid=s5") + "]}"));
    };
    setLinks("http://h/share.cgi?ssid=s1");
    int total = 0;
    std::vector<ShareLinkRecord> links;
    ASSERT_TRUE(nas.ClearJournal());
    ASSERT_EQ(manager.GetShareLinkList(0, 2, L"", &total, links, nullptr), 0);
    EXPECT_EQ(Sent("get_share_list"), 1u);
    EXPECT_EQ(links.size(), 2u);
    // The total counts the links on the NAS, not those in the window.
    EXPECT_EQ(total, 5);

    // The first link has no URL: the page is short of usable links, the next one follows.
    setLinks("");
    // Window 0 to 2 brings s1, dropped for its empty URL, and s2: one usable link where two were
    // wanted. The next page, from 2, adds s3 and s4. The caller thus gets three links, more than
    // the window's width.
    links.clear();
    ASSERT_TRUE(nas.ClearJournal());
    ASSERT_EQ(manager.GetShareLinkList(0, 2, L"", &total, links, nullptr), 0);
    ASSERT_EQ(Sent("get_share_list"), 2u);
    EXPECT_EQ(nas.Journal()[1].Query("start"), "2");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].strSsid, CString(L"s2"));

    // Read for node N2 (the connection's own node is N1): URLs go through N2 unless they
    // name it already.
    connection.m_strSlaveID = L"N1";
    ASSERT_TRUE(nas.SetConfig(R"({"slaves": ["N1", "N2"]})"));
    setLinks("http://h/share.cgi?ssid=s1");
    links.clear();
    ASSERT_EQ(manager.GetShareLinkList(0, 5, L"N2", &total, links, nullptr), 0);
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[0].strDownloadLink, CString(L"http://h/N2/share.cgi?ssid=s1"));
    EXPECT_EQ(links[3].strDownloadLink, CString(L"http://h/N2/share.cgi?ssid=s4")) << "not routed twice";
    EXPECT_EQ(links[0].strNodeID, CString(L"N2"));
    links.clear();
    ASSERT_EQ(manager.GetShareLinkList(0, 5, L"N1", &total, links, nullptr), 0);
    EXPECT_EQ(links[0].strDownloadLink, CString(L"http://h/share.cgi?ssid=s1"))
        << "the connection's own node";

    // A team-folder item is shown as the home pair names it.
    telvatest::FakeSession home;
    home.m_bShareRoot = TRUE;
    home.m_strShareLinkInfo = L"Team";
    connection.AddSession(&home);
    setLinks("http://h/share.cgi?ssid=s1", "vtf://T1/a");
    links.clear();
    ASSERT_EQ(manager.GetShareLinkList(0, 5, L"", &total, links, nullptr), 0);
    // Looked up by ssid, so the check does not depend on where the list places the link.
    const auto team =
        std::find_if(links.begin(), links.end(), [](const ShareLinkRecord& l) { return l.strSsid == L"s1"; });
    ASSERT_NE(team, links.end());
    EXPECT_EQ(team->strItemPath, CString(L"Team:vtf://T1/a"));

    // A failed page ends the paging with its failure; what was read stays.
    links.clear();
    // The first list request passes and the second gets a 500. The empty URL set below is what
    // makes a second request necessary: page one yields s2 alone, page two fails, so the call
    // returns -1 with one link in the vector.
    ASSERT_GE(nas.AddFault([&] {
        NasFault f = Fault("get_share_list");
        f.skip = 1;
        f.status = 500;
        return f;
    }()),
              0);
    setLinks("");
    EXPECT_EQ(manager.GetShareLinkList(0, 2, L"", &total, links, nullptr), -1);
    EXPECT_EQ(links.size(), 1u);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetShareLinkList Failed(dwParsingRet=14)"));
}

TEST_F(ShareLinkTest, TheItemsOfAFailedLinkQueryAreAFailure) {
    // Matched by path, since the item query goes to share.cgi. The count goes in as 5 and must
    // come back as 0, so that a caller who reads it after a failure finds no items.
    ASSERT_GE(nas.AddFault([&] {
        NasFault f;
        f.path = "/share.cgi";
        f.count = 0;
        f.status = 500;
        return f;
    }()),
              0);
    int count = 5;
    std::vector<ShareLinkItemEntry> items;
    EXPECT_EQ(manager.GetShareLinkItemList(L"abc", L"/Public/Sync", L"", &count, items, nullptr), -1);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(items.empty());
}

} // namespace
