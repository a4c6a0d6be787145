// The share-link requests against the emulator: the bodies and URLs they send (checked
// by the emulator's strict rules too), how they read the NAS's replies and refusals, and
// a link's whole life on the emulator.
#include "NRXShareAnswers.h"
#include "NRXShareLinkFrame.h"
#include "NRXShareLinkRequests.h"
#include "NasRequestTest.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using nasreqtest::kWfmCgi;
using telvatest::NasFault;
using telvatest::NasPairs;

// The pairs of a form with these names, in the order sent.
NasPairs Only(const NasPairs& form, const std::vector<std::string>& names) {
    NasPairs picked;
    // The outer loop runs over the form, so the order compared is the order sent, whatever the
    // order of names. A repeated field such as file_name is kept each time it occurs, and a name
    // the form lacks adds nothing. A test can therefore list a name and leave it out of the
    // expected pairs to check that it was not sent. Listing a name twice would pick its pairs
    // twice.
    for (const auto& pair : form)
        for (const auto& name : names)
            if (pair.first == name)
                picked.push_back(pair);
    return picked;
}

bool Has(const NasPairs& form, const std::string& name) {
    return !Only(form, {name}).empty();
}

// The helpers wrap one request each and keep its outputs in the members below, so a test calls a
// helper and then reads link, buffer, linkChars, expire or status. Each helper first puts its
// outputs into a known state: status becomes 99 and buffer is filled with '#', values no call here
// is expected to produce. What an earlier call left behind can thus not pass for a fresh answer.
class NRXShareLinks : public nasreqtest::NasRequestTest {
protected:
    telvatest::NasOptions Options() const override {
        telvatest::NasOptions o;
        // The shares are the top folders of the files SetUp writes, and the slaves are the nodes
        // the tests name as targets or as holders of team folders. A test that brings in another
        // node or share needs it added here.
        o.config = R"({"shares": ["Public", "home", "Share"], "slaves": ["NodeA", "NodeB", "NodeC"]})";
        return o;
    }

    void SetUp() override {
        NasRequestTest::SetUp();
        for (const char* file : {"Public/a.txt", "Public/b.txt", "home/.Telva/a", "home/.Telva/c",
                                 "Share/TeamA/sub/f.txt", "Share/TeamC/x"}) {
            const std::filesystem::path path = nas.SharesFolder() + "/" + file;
            // An ofstream does not create missing folders, and its failure to open would go
            // unnoticed here, so the parents are made first. The temporary stream closes at the
            // end of its statement, so each file is complete before the next one is begun.
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << "x";
        }
    }

    // A cluster node NodeA, with TeamA on it and TeamC on NodeC.
    void Cluster(const wchar_t* ownSlave = L"NodeA") {
        // The node set here is compared with the node of each team folder: with NodeA, TeamA is at
        // home and TeamC is elsewhere. TeamE names no node, which makes room for the caller's
        // target to decide.
        nasreqtest::Endpoint::Set(Info()->szSlaveID, ownSlave);
        endpoint->TeamFolders({{L"/home/.Telva/TeamA/", L"/Share/TeamA/", L"NodeA"},
                               {L"/home/.Telva/TeamC/", L"/Share/TeamC/", L"NodeC"},
                               {L"/home/.Telva/TeamE/", L"/Share/TeamE/", L""}},
                              true);
    }

    // Replaces the body of the answer to one function of one CGI. The ASSERT returns from this
    // helper alone, so after a failed AddFault the calling test still runs on and would see the
    // emulator's ordinary answer.
    void Reply(const std::string& func, const std::string& body, const std::string& cgi = kWfmCgi) {
        NasFault f = Fault(cgi, func);
        f.hasBody = true;
        f.body = body;
        ASSERT_GT(nas.AddFault(f), 0);
    }

    // The names form a list in which a TAB ends each entry, the last one included. The defaults
    // describe a link on host h with no chosen host, port or target, so a test spells out just the
    // arguments it varies.
    int GetOrCreate(LPCWSTR folder, LPCWSTR names, LPCWSTR linkHost = L"h", int kind = 1, int chosen = 0,
                    int explicitPort = 0, int linkPort = 0, LPCWSTR target = nullptr,
                    LPCWSTR access = nullptr) {
        link = ShareLinkResult{};
        return NRXGetandCreateShareLink(Info(), L"127.0.0.1", port, target, kind, linkHost, folder, names,
                                        access, L"2030/01/02 10:00", L"", 0, chosen, explicitPort, linkPort,
                                        nullptr, &link);
    }

    int GetOlder(LPCWSTR path, LPCWSTR addressee = nullptr, int capacity = 100) {
        linkChars = capacity;
        // The buffer has exactly the capacity announced in linkChars, so a write beyond it would
        // leave the vector. A capacity of 0 still gets one element, which keeps data() pointing at
        // real storage.
        buffer.assign(capacity > 0 ? capacity : 1, L'#');
        expire[0] = 0;
        status = 99;
        // An addressee changes two arguments at once: the address itself and the 1 or 2 in front
        // of it. Create pairs them in the same way.
        return NRXGetShareLink(Info(), L"127.0.0.1", port, nullptr, addressee ? 1 : 2, 1, L"h", addressee,
                               path, nullptr, L"", L"2030", 0, nullptr, &linkChars, expire, buffer.data(),
                               &status);
    }

    int Create(LPCWSTR path, LPCWSTR links, LPCWSTR access = nullptr, LPCWSTR password = nullptr,
               LPCWSTR addressee = nullptr) {
        status = 99;
        return NRXCreateShareLink(Info(), L"127.0.0.1", port, nullptr, addressee ? 1 : 2, 1, L"h", addressee,
                                  path, access, password, L"", 0, L"1893456000", links, L"for ever", L"", L"",
                                  nullptr, &status);
    }

    // As in GetOlder, linkChars carries the capacity in and the needed size out when the text does
    // not fit. The link updated has the fixed ssid S1, which the body check at the end of the host
    // cases relies on.
    int Update(int chosen, int explicitPort, int linkPort, LPCWSTR target, int capacity = 100) {
        linkChars = capacity;
        buffer.assign(capacity > 0 ? capacity : 1, L'#');
        status = 99;
        return NRXUpdateShareLink(Info(), L"127.0.0.1", port, target, 1, linkPort, L"h", nullptr, L"", 0, 1,
                                  explicitPort, L"1893456000", L"S1", nullptr, L"for ever", chosen, nullptr,
                                  &linkChars, buffer.data(), &status);
    }

    // Takes the newest journal entry, so a request must have been sent since the journal was last
    // cleared: back() on an empty container is undefined. If a call was refused before sending,
    // this still shows the request before it.
    NasPairs LastForm() const { return nas.Journal().back().form; }
    std::string LastTarget() const { return nas.Journal().back().target; }
    // The emulator's port differs from the literal text a test can hold, so expected log lines
    // carry %d and are completed here.
    std::wstring At(const wchar_t* format) const { return win32::FormatW(format, port); }

    ShareLinkResult link{};
    int linkChars = 0;
    std::vector<WCHAR> buffer;
    WCHAR expire[NRX_SHARE_LINK_TEXT_CHARS]{};
    int status = 0;
};

TEST_F(NRXShareLinks, GetOrCreateBodiesOfNamesInAFolder) {
    Cluster();
    // Names of the home sync folder, the second a team folder: full paths, last name first.
    ASSERT_EQ(GetOrCreate(L"/home/.Telva", L"a\tTeamA\tc\t"), 0);
    EXPECT_EQ(nas.Journal().back().outcome, "served");
    EXPECT_EQ(LastTarget(), std::string(kWfmCgi) + "?func=get_share_link&sid=" + sid);
    // Comparing the whole form checks three things together: the fields, their order and that
    // nothing else was sent. The input a, TeamA, c is walked from the end, so c comes first and is
    // also the link_name, and TeamA appears under its folder on the NAS.
    EXPECT_EQ(LastForm(), (NasPairs{{"file_name", "/home/.Telva/c"},
                                    {"file_name", "/Share/TeamA"},
                                    {"file_name", "/home/.Telva/a"},
                                    {"link_name", "c"},
                                    {"hostname", "h"},
                                    {"valid_duration", "forever"},
                                    {"access_code", ""},
                                    {"ssl", "false"},
                                    {"new_share", "1"},
                                    {"expire_time", ""},
                                    {"c", "1"},
                                    {"file_total", "3"}}));
    EXPECT_EQ(link.nStatus, 0);
    EXPECT_EQ(link.nMultiple, 1);
    EXPECT_NE(std::wstring(link.szLinkUrl).find(L"http://h/share.cgi?ssid="), std::wstring::npos);
    EXPECT_EQ(std::wstring(link.szLinkName), L"c");
    EXPECT_EQ(std::wstring(link.szSlaveID), L"NodeA") << "the record's node";

    // An ordinary folder: the names as given, in order, with their folder.
    ASSERT_EQ(GetOrCreate(L"/Public", L"a.txt\tb.txt\t", L"h", 3, 0, 0, 0, nullptr, L"Pin-7x3"), 0);
    // Outside the home sync folder the folder travels once as path and the file names stay bare.
    // link_name is among the names looked for but not among the pairs expected, so the check also
    // proves that it is absent here, where new_share is 0.
    const NasPairs plain = LastForm();
    EXPECT_EQ(Only(plain, {"file_name", "path", "new_share", "link_name", "file_total"}),
              (NasPairs{{"file_name", "a.txt"},
                        {"file_name", "b.txt"},
                        {"path", "/Public"},
                        {"new_share", "0"},
                        {"file_total", "2"}}));
    EXPECT_EQ(Only(plain, {"valid_duration", "access_code"}),
              (NasPairs{{"valid_duration", "period_of_time"}, {"access_code", "Pin-7x3"}}));
    EXPECT_FALSE(Has(plain, "datetime"));
    // The helper passes the same date on every call, but the bodies of kinds 1 and 3 above carry
    // no datetime. With kind 2 it is sent.
    ASSERT_EQ(GetOrCreate(L"/Public", L"a.txt\t", L"h", 2), 0);
    EXPECT_EQ(Only(LastForm(), {"datetime"}), (NasPairs{{"datetime", "2030/01/02 10:00"}}));

    // Text after the last TAB is no name: without a TAB there is none.
    GetOrCreate(L"/Public", L"a.txt");
    // The call still goes out with a file_total of 0. The refusal then comes back from the
    // emulator in link.nStatus, not from a check made before sending.
    EXPECT_EQ(Only(LastForm(), {"file_name", "path", "file_total"}),
              (NasPairs{{"path", "/Public"}, {"file_total", "0"}}));
    EXPECT_EQ(link.nStatus, -1) << "the NAS refused a link of nothing";

    // The time-out grows with the names, and doubles through a relay.
    NRXTelvaRequest r(L"NRXGetandCreateShareLink", L"127.0.0.1", port);
    // The figures fit 500 ms a name with 60000 as the least: 10 names would give 5000 and stay at
    // 60000, while 200 names give 100000. Through a relay 300 names give 150000, doubled to
    // 300000.
    ASSERT_TRUE(r.Open(Info()));
    nrxsharelink::UseItemCountTimeout(r, 10);
    EXPECT_EQ(r.TimeoutMs(), 60000);
    nrxsharelink::UseItemCountTimeout(r, 200);
    EXPECT_EQ(r.TimeoutMs(), 100000);
    // The address is set before a new request is opened, so the relayed case does not depend on
    // whether an open request notices a change of its record.
    nasreqtest::Endpoint::Set(Info()->szForwardedFor, L"203.0.113.7");
    NRXTelvaRequest relayed(L"NRXGetandCreateShareLink", L"127.0.0.1", port);
    ASSERT_TRUE(relayed.Open(Info()));
    nrxsharelink::UseItemCountTimeout(relayed, 300);
    EXPECT_EQ(relayed.TimeoutMs(), 300000);
}

TEST_F(NRXShareLinks, GetOrCreateHostPairs) {
    Cluster();
    // The host and port of a node link when no port was given explicitly: the port of the request
    // itself stands in.
    const std::string node = "h:" + std::to_string(port) + "/";
    // A chosen host sends ht 11 and no hostname. An explicit port is appended to the host if it is
    // not 0, while a link port without explicitPort is ignored. For a node the path is added: a
    // target gives "NodeB/" with a slash, a team folder gives "NodeC" without one. In the last
    // case both are present and the team folder's node wins, giving h:9000/NodeC.
    const struct {
        LPCWSTR folder, names, linkHost, target;
        int chosen, explicitPort, linkPort;
        NasPairs pairs;
    } cases[] = {
        {L"/Public", L"a.txt\t", L"", nullptr, 1, 0, 0, {{"ht", "11"}}},
        {L"/Public", L"a.txt\t", L"h", nullptr, 0, 1, 8443, {{"ht", "10"}, {"hostname", "h:8443"}}},
        {L"/Public", L"a.txt\t", L"h", nullptr, 0, 1, 0, {{"ht", "10"}, {"hostname", "h"}}},
        {L"/Public", L"a.txt\t", L"h", nullptr, 0, 0, 8443, {{"hostname", "h"}}},
        // A link asked of another node, and one of a team folder on another node.
        {L"/Public", L"a.txt\t", L"h", L"NodeB", 0, 0, 0, {{"ht", "10"}, {"hostname", node + "NodeB/"}}},
        {L"/home/.Telva", L"TeamC\t", L"h", nullptr, 0, 0, 0, {{"ht", "10"}, {"hostname", node + "NodeC"}}},
        {L"/home/.Telva",
         L"TeamC\t",
         L"h",
         L"NodeB",
         0,
         1,
         9000,
         {{"ht", "10"}, {"hostname", "h:9000/NodeC"}}},
    };
    for (const auto& c : cases) {
        // The result is not looked at, since what matters here is the form that went out.
        GetOrCreate(c.folder, c.names, c.linkHost, 1, c.chosen, c.explicitPort, c.linkPort, c.target);
        EXPECT_EQ(Only(LastForm(), {"ht", "hostname"}), c.pairs) << win32::WideToUtf8(c.names) << c.linkPort;
    }
    // Asked of NodeB, the link goes there and says so.
    GetOrCreate(L"/Public", L"a.txt\t", L"h", 1, 0, 0, 0, L"NodeB");
    EXPECT_EQ(nas.Journal().back().slave, "NodeB");
    EXPECT_EQ(std::wstring(link.szSlaveID), L"NodeB");

    // Refused before anything is sent.
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(GetOrCreate(L"/Public", L"a.txt\t", L""), 8) << "a link host is needed";
    EXPECT_EQ(GetOrCreate(L"", L"a.txt\t"), 8);
    EXPECT_EQ(GetOrCreate(L"/Public", L"a.txt\t", L"h", 0), 8) << "a link valid only locally";
    // The temporary string lives until the call has returned, so the pointer from c_str() is valid
    // for as long as it is used.
    EXPECT_EQ(GetOrCreate(L"/Public", L"a.txt\t", L"h", 1, 0, 0, 0, nullptr, std::wstring(260, L'p').c_str()),
              8)
        << "an access code too long is refused, never cut";
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(NRXShareLinks, GetOrCreateReadsTheLinkOfTheReply) {
    Reply("get_share_link", R"({"status":1,"ssid":"S2","link_name":"n","expire_time":"e","multiple":1,)"
                            R"("links":[{"ssid":"S1","link_url":"http://x/a?ssid=S1"},)"
                            R"({"ssid":"S2","link_url":"http://x/share.cgi?ssid=old&lang=en"}]})");
    ASSERT_EQ(GetOrCreate(L"/Public", L"a.txt\t"), 0);
    // The entry is picked by the reply's own ssid, not by position: S2 is the second of the two.
    // Its URL is then rewritten after "ssid=", so "old&lang=en" gives way to S2 and the lang
    // parameter goes with it.
    EXPECT_EQ(link.nStatus, 0);
    EXPECT_EQ(std::wstring(link.szLinkUrl), L"http://x/share.cgi?ssid=S2");
    EXPECT_EQ(std::wstring(link.szSsid), L"S2");
    EXPECT_EQ(std::wstring(link.szExpireTime), L"e");

    Reply("get_share_link", R"({"ssid":"S3","protocol":"https","host":"nas","port":"8081"})");
    ASSERT_EQ(GetOrCreate(L"/Public", L"a.txt\t"), 0);
    EXPECT_EQ(std::wstring(link.szLinkUrl), L"https://nas:8081/share.cgi?ssid=S3");

    Reply("get_share_link", R"({"status":5,"ssid":"S4"})");
    // The call returns 0 because the exchange itself worked, and the NAS's refusal shows in
    // nStatus alone. Callers need to look at both. The ssid S4 of the refused link is not handed
    // out, and the raw code 5 is found just in the log.
    ASSERT_EQ(GetOrCreate(L"/Public", L"a.txt\t"), 0);
    EXPECT_EQ(link.nStatus, -1);
    EXPECT_EQ(link.szSsid[0], 0);
    EXPECT_TRUE(Logged(At(L"NRXGetandCreateShareLink(127.0.0.1:%d): Get error code(5)")));

    // A link longer than its field is refused whole.
    Reply("get_share_link",
          R"({"ssid":"S5","links":[{"ssid":"S5","link_url":"http://)" + std::string(2048, 'u') + R"("}]})");
    EXPECT_EQ(GetOrCreate(L"/Public", L"a.txt\t"), 7);
    EXPECT_EQ(link.nStatus, -1);
    EXPECT_EQ(link.szLinkUrl[0], 0);
    // S5 by itself is short, but it is withheld with the URL, so a caller never gets an ssid
    // without its link.
    EXPECT_EQ(link.szSsid[0], 0);

    ASSERT_GT(nas.AddFault(Fault(kWfmCgi, "get_share_link", 407)), 0);
    EXPECT_EQ(GetOrCreate(L"/Public", L"a.txt\t"), 11);
    EXPECT_TRUE(Logged(At(L"NRXGetandCreateShareLink(127.0.0.1:%d) NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ")));
}

TEST_F(NRXShareLinks, OlderLinkReplyAndItsBuffers) {
    ASSERT_EQ(GetOlder(L"/Public/a.txt"), 0);
    EXPECT_EQ(status, 0);
    // The path is split at its last slash into the folder and the name, which is why a path needs
    // both.
    EXPECT_EQ(Only(LastForm(), {"file_name", "path"}),
              (NasPairs{{"file_name", "a.txt"}, {"path", "/Public"}}));
    const std::wstring url = buffer.data();
    EXPECT_EQ(url.find(L'\\'), std::wstring::npos) << "the escaped slashes are undone";
    EXPECT_EQ(url.rfind(L"http://h/share.cgi?ssid=", 0), 0u) << win32::WideToUtf8(url);
    // GetOlder empties expire before the call, so the 2030 read here was written by the call. It
    // is the same text the helper passes as the date.
    EXPECT_EQ(std::wstring(expire), L"2030");

    // A link as long as the buffer leaves no room for its terminator.
    const int length = static_cast<int>(url.size());
    // The capacity equals the number of characters, one short of what the text and its terminator
    // take, and linkChars comes back as that needed size. The check rests on this second answer
    // carrying a link as long as the first.
    EXPECT_EQ(GetOlder(L"/Public/a.txt", nullptr, length), 9);
    EXPECT_EQ(linkChars, length + 1);
    EXPECT_EQ(std::wstring(expire), L"2030") << "the expiry still copied";
    EXPECT_TRUE(Logged(At(L"NRXGetShareLink(127.0.0.1:%d): NRX_PARSE_XML_INSUFFICIENT_BUFFER")));

    // The short text of a NAS that writes no JSON.
    Reply("get_share_link", R"(status: "1", link_url: "http:\/\/n\/s?ssid=Q", expire_time: "7")");
    // The body has no braces, so the fields are found in plain text, and each "\/" in the link is
    // turned into "/" as it would be in JSON.
    ASSERT_EQ(GetOlder(L"/Public/a.txt"), 0);
    EXPECT_EQ(std::wstring(buffer.data()), L"http://n/s?ssid=Q");
    Reply("get_share_link", R"({"status":"5","link_url":"u"})");
    ASSERT_EQ(GetOlder(L"/Public/a.txt"), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(std::wstring(buffer.data()), L"u") << "what the refusal carried";
    // The line shows -1, the status after conversion, whereas NRXGetandCreateShareLink logs the
    // code 5 as the NAS sent it.
    EXPECT_TRUE(Logged(At(L"NRXGetShareLink(127.0.0.1:%d): Get error code(-1)")));

    // With an addressee the NAS mails it: the mail fields come last.
    ASSERT_EQ(GetOlder(L"/Public/b.txt", L"bob@example.com"), 0);
    const NasPairs form = LastForm();
    // This must be an ASSERT: with fewer than three pairs, end() - 3 in the next check would point
    // before the start of the form.
    ASSERT_GE(form.size(), 3u);
    EXPECT_EQ(NasPairs(form.end() - 3, form.end()),
              (NasPairs{{"addressee", "bob@example.com"},
                        {"subject", "To Share with You!"},
                        {"content", "I've shared the following file(s) with you using Vorn File Manager:"}}));
    EXPECT_EQ(Only(form, {"download_type"}), (NasPairs{{"download_type", "email_download_link"}}));

    // Both records are cleared so that the two absences checked below speak of these calls alone.
    // The first path has no folder in front of its name, the second has no name after its folder.
    win32test::ClearDebugOutput();
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(GetOlder(L"/a.txt"), 14);
    EXPECT_EQ(GetOlder(L"/Public/"), 14);
    EXPECT_TRUE(nas.Journal().empty());
    EXPECT_FALSE(Logged(L"NRXGetShareLink")) << "no line for a path without a folder";

    ASSERT_GT(nas.AddFault(Fault(kWfmCgi, "get_share_link", 500)), 0);
    EXPECT_EQ(GetOlder(L"/Public/a.txt"), 14);
    EXPECT_TRUE(Logged(At(L"NRXGetShareLink(127.0.0.1:%d): SendHttpRequest failed(14)")));
}

TEST_F(NRXShareLinks, CreateBodies) {
    // A semicolon ends a link, it does not merely separate two. In "u1;u2" the u2 is unfinished
    // and dropped, so file_total is 1, and "u1" alone yields 0. Each link is followed by a
    // file_name of its own holding the full path, while path is sent once.
    const struct {
        LPCWSTR links;
        NasPairs pairs;
    } lists[] = {
        {L"u1;u2;",
         {{"link_url", "u1"},
          {"file_name", "/Public/a.txt"},
          {"link_url", "u2"},
          {"file_name", "/Public/a.txt"},
          {"file_total", "2"}}},
        {L"u1;u2", {{"link_url", "u1"}, {"file_name", "/Public/a.txt"}, {"file_total", "1"}}},
        {L"u1", {{"file_total", "0"}}},
    };
    for (const auto& c : lists) {
        Create(L"/Public/a.txt", c.links);
        EXPECT_EQ(Only(LastForm(), {"link_url", "file_name", "file_total"}), c.pairs)
            << win32::WideToUtf8(c.links);
        EXPECT_EQ(Only(LastForm(), {"path"}), (NasPairs{{"path", "/Public"}}));
    }

    // An access code without a mail password: the code is on, no password goes.
    AddSecret("Pin-7x3");
    AddSecret("Pw-9q2");
    Create(L"/Public/a.txt", L"u1;", L"Pin-7x3");
    NasPairs form = LastForm();
    EXPECT_EQ(
        Only(form, {"access_code", "access_enabled", "include_access_code"}),
        (NasPairs{{"access_code", "Pin-7x3"}, {"access_enabled", "true"}, {"include_access_code", "true"}}));
    EXPECT_FALSE(Has(form, "mail_content_pwd"));
    // The mail password depends on the access code: it is dropped when no code is given. With both
    // present, as in the next call, it is the first pair of the form.
    Create(L"/Public/a.txt", L"u1;", nullptr, L"Pw-9q2");
    EXPECT_FALSE(Has(LastForm(), "mail_content_pwd")) << "a password without a code";
    Create(L"/Public/a.txt", L"u1;", L"Pin-7x3", L"Pw-9q2", L"bob@example.com");
    form = LastForm();
    EXPECT_EQ(form.front(), (std::pair<std::string, std::string>{"mail_content_pwd", "Pw-9q2"}));
    EXPECT_EQ(Only(form, {"addressee", "subject", "content"}),
              (NasPairs{{"addressee", "bob@example.com"}, {"subject", ""}, {"content", ""}}));

    // In a team folder the folder is the NAS's, the name the path as given; the team
    // folder itself has no name.
    Cluster();
    Create(L"/home/.Telva/TeamA/sub/f.txt", L"u1;");
    EXPECT_EQ(Only(LastForm(), {"file_name", "path"}),
              (NasPairs{{"file_name", "/home/.Telva/TeamA/sub/f.txt"}, {"path", "/Share/TeamA/sub"}}));
    Create(L"/home/.Telva/TeamA", L"u1;");
    EXPECT_EQ(Only(LastForm(), {"file_name", "path"}),
              (NasPairs{{"file_name", ""}, {"path", "/Share/TeamA"}}));
    // The record is NodeA and no target is passed, so the node can come just from the TeamC entry
    // of the list.
    Create(L"/home/.Telva/TeamC/x", L"u1;");
    EXPECT_EQ(nas.Journal().back().slave, "NodeC") << "the team folder's node";

    ASSERT_TRUE(nas.ClearJournal());
    win32test::ClearDebugOutput();
    // Two refusals with different results: 14 for a path without a folder, 8 for a list without
    // links. Neither reaches the NAS.
    EXPECT_EQ(Create(L"/a.txt", L"u1;"), 14);
    EXPECT_EQ(Create(L"/Public/a.txt", L""), 8);
    EXPECT_TRUE(nas.Journal().empty());

    Reply("share_file", R"({"status":1,"time_error":1})");
    EXPECT_EQ(Create(L"/Public/a.txt", L"u1;"), 0);
    // The reply says status 1, yet time_error outweighs it and becomes status 7. The call itself
    // still returns 0.
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(Logged(At(L"NRXCreateShareLink(127.0.0.1:%d): Get error code(7)")));
}

TEST_F(NRXShareLinks, UpdateHostPairsAndTheLinkText) {
    Cluster();
    const std::string r = std::to_string(port);
    // These rules differ from those of GetOrCreate, and so does the order of the pairs, which the
    // comparison includes. With explicitPort a port of 0 falls back to the request's port if there
    // is a target, giving h:port/NodeB/, and to the bare host if there is none. Without
    // explicitPort the link port counts just together with a target: h:8080/NodeB/, but plain h
    // when the target is null. ht 10 is left out where neither port is used.
    const struct {
        int chosen, explicitPort, linkPort;
        LPCWSTR target;
        NasPairs pairs;
    } cases[] = {
        {1, 0, 0, nullptr, {{"ht", "11"}}},
        {0, 1, 8080, nullptr, {{"hostname", "h:8080"}, {"ht", "10"}}},
        {0, 1, 8080, L"NodeB", {{"hostname", "h:8080/NodeB/"}, {"ht", "10"}}},
        {0, 1, 0, L"NodeB", {{"hostname", "h:" + r + "/NodeB/"}, {"ht", "10"}}},
        {0, 1, 0, nullptr, {{"hostname", "h"}}},
        {0, 0, 8080, L"NodeB", {{"ht", "10"}, {"hostname", "h:8080/NodeB/"}}},
        {0, 0, 0, L"NodeB", {{"hostname", "h/NodeB/"}}},
        {0, 0, 8080, nullptr, {{"hostname", "h"}}},
    };
    for (const auto& c : cases) {
        Update(c.chosen, c.explicitPort, c.linkPort, c.target);
        EXPECT_EQ(Only(LastForm(), {"ht", "hostname"}), c.pairs) << c.chosen << c.explicitPort << c.linkPort;
    }
    // Reads the form of the last case in the table. These fields do not depend on the host
    // settings.
    EXPECT_EQ(Only(LastForm(), {"download_type", "option", "file_total", "ssids"}),
              (NasPairs{{"download_type", "create_download_link"},
                        {"option", "3"},
                        {"file_total", "1"},
                        {"ssids", "S1"}}));

    Reply("update_share_link", R"({"status":1,"result":"0123456789"})");
    // The text has 10 characters and needs 11 with its terminator. A buffer of 10 is refused with
    // 7, where NRXGetShareLink reports the same shortage as 9, and linkChars tells the size to
    // come back with. The second call uses exactly that size and succeeds.
    EXPECT_EQ(Update(0, 0, 0, nullptr, 10), 7);
    EXPECT_EQ(linkChars, 11);
    EXPECT_EQ(buffer[0], L'#') << "nothing copied";
    Reply("update_share_link", R"({"status":1,"result":"0123456789"})");
    EXPECT_EQ(Update(0, 0, 0, nullptr, 11), 0);
    EXPECT_EQ(std::wstring(buffer.data()), L"0123456789");
    EXPECT_EQ(status, 0);

    // The update's closing line has no colon.
    ASSERT_GT(nas.AddFault(Fault(kWfmCgi, "update_share_link", 503)), 0);
    // A 503 gives 12 here, while the 500 answered to NRXGetShareLink gave 14, so the HTTP status
    // affects the result.
    EXPECT_EQ(Update(0, 0, 0, nullptr), 12);
    EXPECT_TRUE(Logged(At(L"NRXUpdateShareLink(127.0.0.1:%d) failed dwStatus(12)")));
}

TEST_F(NRXShareLinks, LinkListPages) {
    ShareLinkListRecord records[5];
    std::vector<ShareLinkListRecord*> slots;
    for (auto& record : records)
        slots.push_back(&record);
    int start = 0, count = 0;
    // start and count both work in two directions. start goes in as the first link wanted and
    // comes back as the NAS's total; count goes in as the number of slots and comes back as the
    // number filled. They must be set again before every call, which is why the lambda does it.
    auto list = [&](int limit, int from, int capacity) {
        start = from;
        count = capacity;
        return NRXGetShareLinkList(Info(), L"127.0.0.1", port, nullptr, limit, nullptr, &start, &count,
                                   slots.data());
    };
    // Builds a page of the given number of links whose total is 12 whatever that number is, so a
    // test can tell the two apart. emptyName blanks the file name of the second link. The string
    // behind c_str() lives until FormatA has returned.
    auto page = [](int links, bool emptyName) {
        std::string datas;
        for (int i = 0; i < links; ++i)
            datas +=
                win32::FormatA(R"(%s{"ssid":"S%d","filename":"%s","download_link":"d%d"})", i ? "," : "", i,
                               emptyName && i == 1 ? "" : ("/Public/f" + std::to_string(i)).c_str(), i);
        return R"({"status":1,"total":12,"datas":[)" + datas + "]}";
    };

    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(list(10, -1, 5), 8);
    EXPECT_EQ(list(0, 0, 5), 8);
    EXPECT_EQ(count, 5) << "left as it was";
    EXPECT_TRUE(nas.Journal().empty());

    Reply("get_share_list", page(3, false));
    ASSERT_EQ(list(10, 20, 5), 0);
    // The limit of 10 goes to the NAS and the 5 slots are the caller's room; three links came, so
    // count is 3.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(start, 12) << "the NAS's whole count";
    EXPECT_EQ(records[2].strSsid, L"S2");
    EXPECT_EQ(LastTarget(), std::string(kWfmCgi) + "?func=get_share_list&sid=" + sid +
                                "&dir=ASC&limit=10&sort=filename&start=20");

    win32test::ClearDebugOutput();
    Reply("get_share_list", page(6, false));
    // Six links do not fit five slots. The page is refused as a whole with count 0, but the total
    // is still handed over.
    EXPECT_EQ(list(10, 0, 5), 7);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(start, 12);
    EXPECT_FALSE(Logged(L"NRXGetShareLinkList"));

    // The earlier page left its own link in this slot, so it is emptied first. S1 has no file name
    // and is skipped, and S2 moves up into slot 1: the filled slots have no gaps, and count is 2,
    // not 3.
    records[1] = {};
    Reply("get_share_list", page(3, true));
    ASSERT_EQ(list(10, 0, 5), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[1].strSsid, L"S2") << "a link without a file name is left out";
}

TEST_F(NRXShareLinks, ItemListOnTheTeamFoldersNode) {
    ShareLinkItemRecord items[3];
    std::vector<ShareLinkItemRecord*> slots = {&items[0], &items[1], &items[2]};
    int total = 0, count = 0;
    auto list = [&](LPCWSTR folder, LPCWSTR target = nullptr, int capacity = 3) {
        count = capacity;
        // A total of -1 cannot come from the replies used here, so a 0 or 3 read afterwards was
        // written by the call.
        total = -1;
        return NRXGetShareLinkItemList(Info(), L"127.0.0.1", port, folder, target, nullptr, L"Q1", &total,
                                       &count, slots.data());
    };
    const std::string items3 = R"({"total":3,"datas":[{"filename":"a","isfolder":1},{"filename":""},)"
                               R"({"filename":"b"}]})";

    Cluster(L"NodeA");
    // The node goes into the URL's path. A team folder's node is used first, even when it is the
    // record's own node, as the second case shows, where a link's host prefix would be left out. A
    // folder without a node, or no folder, leaves the choice to the target, and without a target
    // there is no prefix. With bSyncCGI 0 even a given target is ignored.
    const struct {
        const wchar_t* ownSlave;
        int syncCgi;
        LPCWSTR folder;
        LPCWSTR target;
        const char* path;
    } cases[] = {
        {L"NodeA", 1, L"/home/.Telva/TeamC/sub", nullptr, "/NodeC/share.cgi"},
        {L"NodeC", 1, L"/home/.Telva/TeamC/sub", nullptr, "/NodeC/share.cgi"},
        {L"NodeA", 1, L"", L"NodeB", "/NodeB/share.cgi"},
        {L"NodeA", 1, L"/home/.Telva/TeamE/sub", L"NodeB", "/NodeB/share.cgi"},
        {L"NodeA", 1, L"/home/.Telva/TeamE/sub", nullptr, "/share.cgi"},
        {L"NodeA", 0, L"/home/.Telva/TeamC/sub", L"NodeB", "/share.cgi"},
    };
    for (const auto& c : cases) {
        nasreqtest::Endpoint::Set(Info()->szSlaveID, c.ownSlave);
        Info()->bSyncCGI = c.syncCgi;
        // The reply is set for the plain path and still answers requests that carry a node prefix,
        // so one form serves every case.
        Reply("get_list", items3, "/share.cgi");
        ASSERT_EQ(list(c.folder, c.target), 0) << c.path;
        EXPECT_EQ(LastTarget(), std::string(c.path) + "?func=get_list&ssid=Q1") << "no session id";
        // total is the NAS's own figure and still counts the nameless entry, while count covers
        // the entries stored. That entry is skipped, so b lands in slot 1.
        EXPECT_EQ(total, 3);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(items[1].strFileName, L"b");
    }
    EXPECT_EQ(items[0].bIsFolder, 1);

    Reply("get_list", items3, "/share.cgi");
    // Just two of the three entries have names and two slots are offered, yet the call is refused:
    // the room is measured before the nameless entry is left out. The total of 3 still comes back
    // and tells how many slots would do.
    EXPECT_EQ(list(L"", nullptr, 2), 7);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(total, 3);
    EXPECT_TRUE(Logged(At(L"NRXGetShareLinkItemList(127.0.0.1:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH")));
    Reply("get_list", R"({"total":0})", "/share.cgi");
    EXPECT_EQ(list(L""), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(count, 0);
}

TEST_F(NRXShareLinks, MailBodiesAndVerdicts) {
    auto mail = [&](LPCWSTR password, LPCWSTR subject = L"Hello") {
        status = 99;
        return NRXSendShareLinkMail(Info(), L"127.0.0.1", port, nullptr, nullptr, 1, L"bob@example.com",
                                    subject, L"See it", L"S1", password, &status);
    };
    // Takes a list of ssids, each ended by a semicolon, where mail takes a single ssid.
    auto mail2 = [&](LPCWSTR ssids, int type = 1, LPCWSTR password = nullptr) {
        status = 99;
        return NRXSendShareLinkMail2(Info(), L"127.0.0.1", port, nullptr, nullptr, 0, type,
                                     L"bob@example.com", L"Hello", L"See them", ssids, password, &status);
    };

    mail(nullptr);
    // No password was given, so mail_content_pwd is missing altogether and is not sent empty.
    // mail_content_date, by contrast, is sent empty.
    EXPECT_EQ(LastForm(), (NasPairs{{"share_ssid", "S1"},
                                    {"addressee", "bob@example.com"},
                                    {"subject", "Hello"},
                                    {"content", "See it"},
                                    {"include_access_code", "true"},
                                    {"mail_content_date", ""}}));
    mail(L"Pw-9q2");
    EXPECT_EQ(LastForm().front(), (std::pair<std::string, std::string>{"mail_content_pwd", "Pw-9q2"}));
    AddSecret("Pw-9q2");

    const struct {
        LPCWSTR ssids;
        NasPairs pairs;
    } lists[] = {
        {L"a;b;", {{"ssids", "a"}, {"ssids", "b"}, {"file_total", "2"}}},
        {L"a;b", {{"ssids", "a"}, {"file_total", "1"}}},
        {L";;a;", {{"ssids", "a"}, {"file_total", "1"}}},
    };
    for (const auto& c : lists) {
        // Empty entries are neither sent nor counted: ";;a;" gives one ssid and a file_total of 1.
        // As with the links of Create, an entry without its closing semicolon is dropped.
        mail2(c.ssids);
        EXPECT_EQ(Only(LastForm(), {"ssids", "file_total"}), c.pairs) << win32::WideToUtf8(c.ssids);
    }
    mail2(L"a;", 1, L"Pw-9q2");
    // The password goes out although include_access_code is false, so here it does not hang on an
    // access code as it does in Create.
    EXPECT_EQ(LastForm(), (NasPairs{{"mail_content_pwd", "Pw-9q2"},
                                    {"ssids", "a"},
                                    {"download_type", "email_download_link"},
                                    {"addressee", "bob@example.com"},
                                    {"subject", "Hello"},
                                    {"content", "See them"},
                                    {"file_total", "1"},
                                    {"network_type", "internet"},
                                    {"include_access_code", "false"},
                                    {"access_enabled", "false"}}));

    Reply("send_share_mail", R"({"status":1,"email_error":1})");
    EXPECT_EQ(mail(nullptr), 0);
    EXPECT_EQ(status, 6);
    EXPECT_TRUE(Logged(At(L"NRXSendShareLinkMail(127.0.0.1:%d): Get error code(6)")));

    ASSERT_TRUE(nas.ClearJournal());
    status = 99;
    // Type 3 and an empty subject are both refused before sending, and status keeps the 99 set by
    // the lambda. It says something about the NAS's verdict just when the call returns 0.
    EXPECT_EQ(mail2(L"a;", 3), 8);
    EXPECT_EQ(mail(nullptr, L""), 8);
    EXPECT_EQ(status, 99) << "untouched";
    EXPECT_TRUE(nas.Journal().empty());

    // The mail for several links is posted to share_file, the same function Create uses, and not
    // to send_share_mail. Its log line carries no host and port, so it is compared without At.
    ASSERT_GT(nas.AddFault(Fault(kWfmCgi, "share_file", 407)), 0);
    EXPECT_EQ(mail2(L"a;"), 11);
    EXPECT_TRUE(Logged(L"NRXSendShareLinkMail2 NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"));
    ASSERT_GT(nas.AddFault(Fault(kWfmCgi, "send_share_mail", 407)), 0);
    EXPECT_EQ(mail(nullptr), 11);
    EXPECT_TRUE(Logged(At(L"NRXSendShareLinkMail(127.0.0.1:%d) NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ")));
}

TEST_F(NRXShareLinks, DeleteUrlsAndVerdicts) {
    auto remove = [&](LPCWSTR path, LPCWSTR download, LPCWSTR ssids, LPCWSTR target = nullptr) {
        status = 99;
        return NRXDeleteShareLink(Info(), L"127.0.0.1", port, target, path, download, ssids, nullptr,
                                  &status);
    };
    // Deleting puts its parameters into the URL, so these checks read the target and the query
    // instead of a form.
    const std::string root = std::string(kWfmCgi) + "?func=delete_share&sid=" + sid;

    remove(L"/Public/a.txt", L"http://h/share.cgi?ssid=S1", L"S1");
    EXPECT_EQ(LastTarget(), root + "&ssids=S1&file_total=1") << "the ssids win";
    // Without ssids the link is named by file and download link. In the file name "/" becomes %2F,
    // the space %20 and "%" itself %25; the escapes are made once, so the NAS reads the original
    // text back.
    remove(L"/Public/a b%.txt", L"http://h:1/share.cgi?ssid=S1", nullptr);
    EXPECT_EQ(
        LastTarget(),
        root + "&filename=%2FPublic%2Fa%20b%25.txt&download_link=http%3A%2F%2Fh%3A1%2Fshare.cgi%3Fssid%3DS1"
               "&file_total=1");
    // A link's own "&" stays inside its value.
    remove(L"/Public/a.txt", L"http://h/share.cgi?ssid=S1&lang=en", nullptr);
    EXPECT_EQ(nas.Journal().back().Query("download_link"), "http://h/share.cgi?ssid=S1&lang=en");
    EXPECT_EQ(nas.Journal().back().Query("file_total"), "1");

    Cluster();
    // With an ssid given, the path is not sent, but it still picks the node that holds TeamC. In
    // the next call it is sent as well, translated to the folder on the NAS.
    remove(L"/home/.Telva/TeamC/x", nullptr, L"S1");
    EXPECT_EQ(nas.Journal().back().path, "/NodeC" + std::string(kWfmCgi));
    remove(L"/home/.Telva/TeamC/x", L"d", nullptr);
    EXPECT_EQ(nas.Journal().back().Query("filename"), "/Share/TeamC/x");
    Info()->bSyncCGI = 0;
    // Turning the sync CGI off switches off three things together: the node prefix from the
    // folder, the one from the target NodeB and the translation of the file name.
    remove(L"/home/.Telva/TeamC/x", L"d", nullptr, L"NodeB");
    EXPECT_EQ(nas.Journal().back().path, kWfmCgi);
    EXPECT_EQ(nas.Journal().back().Query("filename"), "/home/.Telva/TeamC/x");

    // Success takes both status 1 and success "true"; either one alone yields -1. The log line
    // then shows the raw status, so "status=1" can appear for a failure. A body that cannot be
    // read as a reply has a line of its own.
    const struct {
        const char* body;
        int status;
        const wchar_t* line;
    } verdicts[] = {
        {R"({"status":1,"success":"true"})", 0, nullptr},
        {R"({"status":1,"success":"false"})", -1, L"NRXDeleteShareLink(127.0.0.1:%d):: get error status=1"},
        {R"({"status":0,"success":"true"})", -1, L"NRXDeleteShareLink(127.0.0.1:%d):: get error status=0"},
        {"<html>", -1, L"NRXDeleteShareLink(127.0.0.1:%d): NRX_PARSE_XML_FAIL"},
    };
    for (const auto& c : verdicts) {
        Reply("delete_share", c.body);
        remove(L"/Public/a.txt", nullptr, L"S1");
        EXPECT_EQ(status, c.status) << c.body;
        // The successful case expects no line and holds a null pointer, which must not reach the
        // formatting in At.
        if (c.line) {
            EXPECT_TRUE(Logged(At(c.line))) << c.body;
        }
    }
    ASSERT_GT(nas.AddFault(Fault(kWfmCgi, "delete_share", 404)), 0);
    EXPECT_EQ(remove(L"/Public/a.txt", nullptr, L"S1"), 14);
    EXPECT_TRUE(
        Logged(At(L"NRXDeleteShareLink(127.0.0.1:%d):: Failed(statusCode=404)(errorCode=0)(nError=0)")));

    ASSERT_TRUE(nas.ClearJournal());
    // An empty ssid list counts as none, and an empty download link then leaves nothing to delete.
    // A download link without a path is refused too.
    EXPECT_EQ(remove(L"/Public/a.txt", L"", L""), 8);
    EXPECT_EQ(remove(L"", L"d", nullptr), 8);
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(NRXShareLinks, TextsOfTheNasGoIntoAQueryAsOneEscapedValue) {
    // Share ids, ssids and download links are the NAS's own texts: whatever they hold, every
    // request escapes them alike and the NAS reads them back whole.
    const std::wstring value = L"a;b=c/d?e ~";
    // The semicolon, "=", "/" and "?" all have a meaning in a URL or a list and must be escaped;
    // "~" has none and stays. The space is %20, not "+". The semicolon also shows that the ssids
    // of a delete are not split into several parameters.
    const std::string escaped = "a%3Bb%3Dc%2Fd%3Fe%20~";
    ShareLinkItemRecord item;
    ShareLinkItemRecord* slots[] = {&item};
    // The size 64 is passed as a separate argument in the share_id case below, so the two numbers
    // must be changed together.
    WCHAR pid[64] = {};
    int total = 0, count = 1;
    const struct {
        const char* param;
        std::function<void()> call;
    } cases[] = {
        {"ssids",
         [&] {
             NRXDeleteShareLink(Info(), L"127.0.0.1", port, nullptr, L"/Public/a.txt", nullptr, value.c_str(),
                                nullptr, &status);
         }},
        {"download_link",
         [&] {
             NRXDeleteShareLink(Info(), L"127.0.0.1", port, nullptr, L"/Public/a.txt", value.c_str(), nullptr,
                                nullptr, &status);
         }},
        {"ssid",
         [&] {
             NRXGetShareLinkItemList(Info(), L"127.0.0.1", port, nullptr, nullptr, nullptr, value.c_str(),
                                     &total, &count, slots);
         }},
        {"share_id",
         [&] { DorviManUnshare(Info(), L"127.0.0.1", port, L"", value.c_str(), 64, nullptr, pid, &status); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(nas.ClearJournal());
        c.call();
        // A copy is kept because sent refers to an entry inside it and has to stay valid to the
        // end of the loop body.
        const auto journal = nas.Journal();
        ASSERT_FALSE(journal.empty()) << c.param;
        const auto& sent = journal.back();
        // With "&" put around both texts a match means one whole parameter, even at either end of
        // the query: ssid cannot match inside ssids, and a value cut short or continued does not
        // match.
        EXPECT_NE(("&" + sent.rawQuery + "&").find("&" + std::string(c.param) + "=" + escaped + "&"),
                  std::string::npos)
            << c.param << ": " << sent.rawQuery;
        EXPECT_EQ(sent.Query(c.param), win32::WideToUtf8(value)) << c.param;
    }
}

TEST_F(NRXShareLinks, ALinksLifeOnTheNas) {
    // The steps below build on each other and must stay in this order, as they all use the ssid
    // made here. The link host is empty, which is allowed because chosen is 1, and the URL then
    // carries the emulator's own address and port.
    ASSERT_EQ(GetOrCreate(L"/Public", L"a.txt\tb.txt\t", L"", 1, 1), 0);
    ASSERT_EQ(link.nStatus, 0) << DebugText();
    const std::wstring ssid = link.szSsid;
    ASSERT_FALSE(ssid.empty());
    EXPECT_EQ(std::wstring(link.szLinkUrl),
              win32::FormatW(L"http://127.0.0.1:%d/share.cgi?ssid=%s", port, ssid));

    ShareLinkListRecord records[3];
    std::vector<ShareLinkListRecord*> slots = {&records[0], &records[1], &records[2]};
    int start = 0, count = 3;
    ASSERT_EQ(
        NRXGetShareLinkList(Info(), L"127.0.0.1", port, nullptr, 10, nullptr, &start, &count, slots.data()),
        0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(records[0].strSsid, ssid);
    EXPECT_EQ(records[0].nMultiple, 1);

    ShareLinkItemRecord items[2];
    std::vector<ShareLinkItemRecord*> itemSlots = {&items[0], &items[1]};
    int total = 0;
    // count still holds the 1 link of the list call, so it must be set to the number of item slots
    // again.
    count = 2;
    ASSERT_EQ(NRXGetShareLinkItemList(Info(), L"127.0.0.1", port, L"/Public", nullptr, nullptr, ssid.c_str(),
                                      &total, &count, itemSlots.data()),
              0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(items[0].strFileName, L"a.txt");
    EXPECT_EQ(items[1].strFileName, L"b.txt");

    status = 99;
    ASSERT_EQ(NRXSendShareLinkMail(Info(), L"127.0.0.1", port, nullptr, nullptr, 0, L"bob@example.com",
                                   L"Files", L"Here", ssid.c_str(), nullptr, &status),
              0);
    EXPECT_EQ(status, 0);
    // The call's own status is no proof that the mail reached the right link's record, so the
    // emulator's list of links is asked for the addressee as well.
    const std::string state = nas.Command(R"({"cmd": "share_links"})");
    EXPECT_NE(state.find(R"("addressee": "bob@example.com")"), std::string::npos) << state;

    ASSERT_EQ(NRXDeleteShareLink(Info(), L"127.0.0.1", port, nullptr, L"/Public/a.txt", nullptr, ssid.c_str(),
                                 nullptr, &status),
              0);
    EXPECT_EQ(status, 0);
    // start now holds the total of 1 from the first listing. Left so, the request would begin
    // after the first link and could come back empty even if nothing had been deleted.
    start = 0;
    count = 3;
    ASSERT_EQ(
        NRXGetShareLinkList(Info(), L"127.0.0.1", port, nullptr, 10, nullptr, &start, &count, slots.data()),
        0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(start, 0);
    // Deleting the same ssid again is a completed exchange, so the call returns 0, and the NAS's
    // refusal shows in status.
    ASSERT_EQ(NRXDeleteShareLink(Info(), L"127.0.0.1", port, nullptr, L"/Public/a.txt", nullptr, ssid.c_str(),
                                 nullptr, &status),
              0);
    EXPECT_EQ(status, -1) << "gone already";
}

} // namespace
