// The share-link dialog's rules that need no window: the hosts a link may use and their
// ports, the texts of a link's expiry, the mail and its "mailto:" address, and the random
// password.
#include "ShareFileMainDlg.h"
#include "ShareSettingsUpdate.h"

#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "TestEnv.h"

#include "Norb.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <ctime>
#include <set>
#include <string>

namespace {

using telvatest::FakeConnection;

// Copying into std::wstring lets one EXPECT_EQ compare a whole list with a literal vector, so a
// missing, extra or reordered host fails the test.
std::vector<std::wstring> Texts(const std::vector<CString>& list) {
    std::vector<std::wstring> out;
    for (const CString& text : list)
        out.push_back(text.GetString());
    return out;
}

// The NAS record of the engine, its texts as the NAS reports them.
struct Reported {
    // A member left out of the braces keeps its empty default, so a case fills in only what its
    // NAS reports. The cases are written by position, so moving a member here shifts the texts of
    // every case below.
    const wchar_t* cloud = L"";    // A
    const wchar_t* second = L"";   // B
    const wchar_t* wan = L"";      // C
    const wchar_t* lan = L"";      // D
    const wchar_t* engine = L"";   // E, perhaps with its port
    const wchar_t* lanList = L"";  // F
    const wchar_t* nameList = L""; // G
};

// The tests go through ShareLinkAddressInfoFrom and never build its result by hand, so the
// conversion from the fixed-size record is tested along with the choice of hosts.
ShareLinkAddressInfo Info(const Reported& r) {
    // The record lives on the heap because its two list fields alone take 2080 characters each.
    auto record = std::make_unique<NorbAddressInfo>();
    *record = NorbAddressInfo{};
    // wcsncpy writes no terminator when the text fills the count, so it gets one character less
    // than the field. The last character is then still the zero set by the reset above. It also
    // pads a short text with zeros up to the count, so a count larger than the field would write
    // past it.
    const auto put = [](WCHAR* field, size_t chars, const wchar_t* text) {
        std::wcsncpy(field, text, chars - 1);
    };
    put(record->szCloudName, NORB_TEXT, r.cloud);
    put(record->szDDNSName, NORB_TEXT, r.second);
    put(record->szExternalAddress, NORB_TEXT, r.wan);
    put(record->szLocalAddress, NORB_TEXT, r.lan);
    put(record->szHostAddress, NORB_TEXT, r.engine);
    put(record->szLocalAddressList, 2080, r.lanList);
    put(record->szDDNSNameList, 2080, r.nameList);
    return ShareLinkAddressInfoFrom(*record);
}

// GoogleTest builds a new fixture for each test, so no test sees another's connection. Within a
// single test the connection keeps whatever was set before.
class ShareLinkHostTest : public telvatest::TelvaTest {
protected:
    FakeConnection connection;
};

TEST_F(ShareLinkHostTest, TheHostListTakesTheNasAddressesByTheirRules) {
    struct Case {
        const char* name;
        Reported reported;
        const wchar_t* current; // the connection's address now
        bool relayCloudLinks;   // the NAS makes links through the relay service
        CString lastHost;
        // The kind counts even with an empty host: 7 with an empty lastHost is a last choice of
        // the cloud link, while 0 with an empty lastHost is no last choice.
        int lastKind;
        std::vector<std::wstring> hosts;
        std::wstring host;
        int kind;
    };
    const Case cases[] = {
        {"the engine's address without its port, a WAN address when it is C",
         {L"", L"", L"192.168.1.5", L"", L"192.168.1.5:8080"},
         L"192.168.1.5",
         false,
         L"",
         0,
         {L"192.168.1.5"},
         L"192.168.1.5",
         2},
        {"names under the China cloud suffix are never offered",
         {L"nas.vorn-relays.cn", L"two.vorn-relays.cn", L"203.0.113.9", L"10.0.0.2", L"", L"",
          L"three.vorn-relays.cn,ok.example.org"},
         L"10.0.0.2",
         false,
         L"",
         0,
         {L"ok.example.org", L"203.0.113.9", L"10.0.0.2"},
         L"10.0.0.2",
         1},
        {"a relay connection with cloud links: the cloud link last, chosen with no host",
         {L"nas.vorn-relays.com", L"", L"", L"", L"127.0.0.1:10001"},
         L"127.0.0.1",
         true,
         L"",
         0,
         {L"nas.vorn-relays.com", L"Nimbra Link"},
         L"",
         7},
        {"nothing reported through the relay: the cloud link",
         {},
         L"127.0.0.1",
         false,
         L"",
         0,
         {L"Nimbra Link"},
         L"",
         7},
        {"nothing reported: the connection's address",
         {},
         L"nas.example.org",
         false,
         L"",
         0,
         {L"nas.example.org"},
         L"nas.example.org",
         0},
        {"a last choice of the cloud link leaves the host empty",
         {L"nas.vorn-relays.com", L"", L"203.0.113.9", L"", L"203.0.113.9"},
         L"203.0.113.9",
         true,
         L"",
         7,
         {L"203.0.113.9", L"nas.vorn-relays.com", L"Nimbra Link"},
         L"",
         7},
        {"a last choice still offered is taken again",
         {L"", L"", L"203.0.113.9", L"10.0.0.2", L"203.0.113.9"},
         L"203.0.113.9",
         false,
         L"10.0.0.2",
         1,
         {L"203.0.113.9", L"10.0.0.2"},
         L"10.0.0.2",
         1},
        {"a last choice gone is replaced by a host of its kind",
         {L"", L"", L"203.0.113.9", L"10.0.0.2", L"203.0.113.9"},
         L"203.0.113.9",
         false,
         L"10.0.0.7",
         1,
         {L"203.0.113.9", L"10.0.0.2"},
         L"10.0.0.2",
         1},
    };
    // One connection serves all cases, so each pass sets all four fields; one left out would carry
    // over the value of the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection.m_strCurrentAddress = c.current;
        connection.m_bCloudLink = c.relayCloudLinks;
        connection.m_strShareLinkHost = c.lastHost;
        connection.m_nShareLinkKind = c.lastKind;
        const ShareLinkHosts hosts = ChooseLinkHosts(Info(c.reported), connection);
        EXPECT_EQ(Texts(hosts.Hosts), c.hosts);
        EXPECT_EQ(std::wstring(hosts.strHost.GetString()), c.host);
        EXPECT_EQ(hosts.nHostKind, c.kind);
    }
}

TEST_F(ShareLinkHostTest, TheConnectionsOwnExternalNamesAndTheConfiguredHostNameJoinIn) {
    // The key of the map comes back as the kind: the name stored under 9 is later expected to have
    // kind 9. The second name shows that the cloud suffix is filtered here too, not only in what
    // the NAS reports.
    connection.m_addressTexts[9] = {L"ddns.example.net", L"x.vorn-relays.cn"};
    connection.m_strCurrentAddress = L"10.0.0.2";
    connection.m_strHostName = L"office.example.com";
    // This name is missing from the expected list below and still becomes the host, because it
    // equals m_strHostName. In the table above, a last host that was neither listed nor configured
    // was replaced by another of its kind.
    connection.m_strShareLinkHost = L"office.example.com";
    connection.m_nShareLinkKind = 0;
    const ShareLinkHosts hosts = ChooseLinkHosts(Info({L"", L"", L"", L"10.0.0.2", L"10.0.0.2"}), connection);
    EXPECT_EQ(Texts(hosts.Hosts), (std::vector<std::wstring>{L"10.0.0.2", L"ddns.example.net"}));
    EXPECT_EQ(hosts.KindOf(L"ddns.example.net"), 9);
    EXPECT_EQ(std::wstring(hosts.strHost.GetString()), L"office.example.com")
        << "the host name the connection was set up with, chosen last time, though the NAS does not list it";
}

TEST_F(ShareLinkHostTest, PortsComeFromTheNasThenTheConnectionThenTheDefault) {
    connection.m_connectTypes = {{L"10.0.0.2", 1}, {L"203.0.113.9", 2}};
    const int reported[4] = {8080, 8081, 0, 0};
    EXPECT_EQ(ShareLinkPortForHost(L"10.0.0.2", FALSE, reported, connection), 8080);
    EXPECT_EQ(ShareLinkPortForHost(L"10.0.0.2", TRUE, reported, connection), 8081);
    connection.m_typePorts[{2, 1}] = 4443;
    EXPECT_EQ(ShareLinkPortForHost(L"203.0.113.9", TRUE, reported, connection), 4443) << "the connection's";
    EXPECT_EQ(ShareLinkPortForHost(L"203.0.113.9", FALSE, reported, connection), 8080) << "the default";
    EXPECT_EQ(ShareLinkPortForHost(L"", FALSE, reported, connection), 0);

    // A host the list lacks: a DNS name takes the WAN port, a private address the LAN port,
    // and a port the NAS did not report is the connection's.
    const int all[4] = {5000, 5001, 8080, 8443};
    // Neither host is in m_connectTypes, so the form of the name decides: the DNS name with TRUE
    // takes the last entry, 8443, and the private address with FALSE the first, 5000.
    EXPECT_EQ(ShareLinkCustomHostPort(L"files.example.com", TRUE, all, connection), 8443);
    EXPECT_EQ(ShareLinkCustomHostPort(L"192.168.7.7", FALSE, all, connection), 5000);
    const int none[4] = {0, 0, 0, 0};
    connection.m_typePorts[{1, 0}] = 5080;
    EXPECT_EQ(ShareLinkCustomHostPort(L"192.168.7.7", FALSE, none, connection), 5080);
}

// Expected times are built in the zone of the machine that runs the test, so the results hold in
// any zone. The -1 leaves it to mktime to find out whether daylight saving applies on that day.
time_t Local(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return mktime(&parts);
}

// The inverse of Local: it prints a time in the same local zone, so both ends of a comparison
// shift together.
std::wstring Day(LONGLONG when) {
    const time_t t = static_cast<time_t>(when);
    std::tm parts{};
    localtime_r(&t, &parts);
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d-%02d-%02d %02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min);
    return text;
}

TEST(ShareLinkTexts, ExpiryTextsNameTheDayAndTheTimeZone) {
    EXPECT_EQ(std::wstring(ShareLinkTimeZoneText(0).GetString()), L"UTC/GMT");
    // The offset is in minutes with the opposite sign of the text: -60 is one hour ahead of UTC.
    // -330 / 60 gives 5.5, which whole hours would turn into 5.
    EXPECT_EQ(std::wstring(ShareLinkTimeZoneText(-60).GetString()), L"UTC/GMT+1.0");
    EXPECT_EQ(std::wstring(ShareLinkTimeZoneText(-330).GetString()), L"UTC/GMT+5.5") << "half hours count";
    EXPECT_EQ(std::wstring(ShareLinkTimeZoneText(300).GetString()), L"UTC/GMT-5.0");

    ShareLinkRequest record;
    record.bHasExpiry = TRUE;
    // The record holds midnight at the start of the day, yet the texts and strExpireTime mean its
    // end. Local gives 23:59:00, and the 59 added below makes it the last second of March 9.
    record.llExpiry = Local(2024, 3, 9, 0, 0);
    FormatShareExpiry(record, TRUE, -330);
    EXPECT_EQ(std::wstring(record.strValidityText.GetString()),
              L"Period of validity: 03/09/2024 23:59 (UTC/GMT+5.5)");
    EXPECT_EQ(std::wstring(record.strExpireDateText.GetString()), L"2024/03/09 23:59");
    EXPECT_EQ(record.strExpireTime, CString(std::to_wstring(Local(2024, 3, 9, 23, 59) + 59).c_str()));

    // The same record is used again, so an empty date text proves that the earlier "2024/03/09
    // 23:59" was cleared and not just left unset.
    record.bHasExpiry = FALSE;
    FormatShareExpiry(record, FALSE, 0);
    EXPECT_EQ(std::wstring(record.strValidityText.GetString()), L"Period of validity: Always valid");
    EXPECT_TRUE(record.strExpireDateText.IsEmpty());
}

TEST(ShareLinkTexts, AMonthAheadIsTheSameDayOfTheNextMonthUnclamped) {
    // January 31 plus one month is "February 31". With 28 days in February 2023 that runs three
    // days over, to March 3; with 29 in 2024 it runs two over, to March 2. The December case
    // checks that the year moves on.
    EXPECT_EQ(Day(ShareLinkMonthAhead(Local(2023, 1, 31, 10, 15))), L"2023-03-03 10:15");
    EXPECT_EQ(Day(ShareLinkMonthAhead(Local(2024, 1, 31, 10, 15))), L"2024-03-02 10:15") << "a leap year";
    EXPECT_EQ(Day(ShareLinkMonthAhead(Local(2024, 12, 5, 8, 0))), L"2025-01-05 08:00");
}

// Decodes one percent-encoded part of a URL.
std::wstring Decoded(const std::wstring& part) {
    // The bytes are gathered first and converted together, because one character may be spread
    // over several percent codes and none of them is valid UTF-8 alone.
    std::string bytes;
    for (size_t i = 0; i < part.size(); ++i) {
        // Two more characters must follow the percent sign; one too close to the end is copied as
        // it stands. The extra step of 2 below, together with the loop's own, passes the whole
        // code.
        if (part[i] == L'%' && i + 2 < part.size()) {
            bytes += static_cast<char>(
                std::stoi(std::string(part.begin() + i + 1, part.begin() + i + 3), nullptr, 16));
            i += 2;
        } else {
            // A "+" stays a "+", so a space encoded that way would fail the comparisons below.
            bytes += static_cast<char>(part[i]);
        }
    }
    return win32::Utf8ToWide(bytes);
}

TEST(ShareLinkTexts, TheMailAddressEncodesEveryPartAndTheBodyCarriesTheLink) {
    ShareLinkRequest record;
    // The message and the link name hold "&", "?", "#" and a line break, which would end or split
    // a part of the URL if they went in unencoded.
    record.strMessage = L"Hi & welcome?\r\nSee #1";
    record.strLinkName = L"Q&A docs";
    record.strValidityText = L"Period of validity: Always valid";
    record.strLinkUrl = L"https://nas.example.com:443/share.cgi?ssid=ab12&lang=en";
    CString body = BuildShareMailBody(record, TRUE, L"nas.example.com");
    EXPECT_EQ(body.Find(L"Password:"), -1) << "no password line without a password";
    EXPECT_EQ(body.Right(CString(L"Sent from my NAS nas.example.com").GetLength()),
              L"Sent from my NAS nas.example.com");
    record.strPassword = L"s3cret";
    body = BuildShareMailBody(record, TRUE, L"nas.example.com");
    EXPECT_NE(body.Find(L"   Password: s3cret\r\n"), -1);

    // The recipients carry "&cc=" on purpose: unencoded, it would become a field of its own and
    // add a recipient to the mail.
    const std::wstring url = BuildShareMailUrl(L"ann@example.com,bob@example.com&cc=eve@example.com",
                                               L"To Share With You! #1 & more", body)
                                 .GetString();
    ASSERT_EQ(url.rfind(L"mailto:", 0), 0u);
    const size_t query = url.find(L'?');
    ASSERT_NE(query, std::wstring::npos);
    EXPECT_EQ(url.find(L'?', query + 1), std::wstring::npos) << "one query: no part adds its own";
    EXPECT_EQ(url.find(L'#'), std::wstring::npos);
    // 7 is the length of "mailto:", so this is everything between the scheme and the question
    // mark.
    const std::wstring to = url.substr(7, query - 7);
    EXPECT_EQ(Decoded(to), L"ann@example.com,bob@example.com&cc=eve@example.com")
        << "the recipients stay one part";
    std::vector<std::wstring> fields;
    size_t start = query + 1;
    // Splitting happens before decoding, so only a bare "&" separates fields. One that came
    // through unencoded from the subject or body would give a third field and fail the count
    // below.
    for (size_t amp = url.find(L'&', start);; amp = url.find(L'&', start)) {
        fields.push_back(url.substr(start, amp == std::wstring::npos ? std::wstring::npos : amp - start));
        if (amp == std::wstring::npos)
            break;
        start = amp + 1;
    }
    ASSERT_EQ(fields.size(), 2u) << "subject and body only";
    EXPECT_EQ(Decoded(fields[0]), L"subject=To Share With You! #1 & more");
    const std::wstring text = Decoded(fields[1]);
    EXPECT_EQ(text.rfind(L"body=Hi & welcome?\r\nSee #1\r\n   Link name: Q&A docs\r\n", 0), 0u);
    EXPECT_NE(text.find(L"        1. https://nas.example.com:443/share.cgi?ssid=ab12&lang=en\r\n"),
              std::wstring::npos)
        << "the link as it is, once the body is decoded";
}

class RandomPasswordTest : public telvatest::TelvaTest {};

TEST_F(RandomPasswordTest, RandomPasswordsAreTwelveCharactersOfTheAlphabetAndDiffer) {
    telvatest::FakeMainWindow window;
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
    CShareSettingsUpdate page;
    // For a child window the menu argument is the control's id, and 1054 is the id under which the
    // page finds its password box.
    HWND edit = ::CreateWindowExW(0, L"Edit", L"", WS_CHILD, 0, 0, 100, 20, host.m_hWnd,
                                  reinterpret_cast<HMENU>(1054), nullptr, nullptr);
    ASSERT_TRUE(edit);
    // The generator writes the page's password box; a stand-in page over the host's box.
    ASSERT_TRUE(page.SubclassWindow(host.m_hWnd));
    // The set drops duplicates, so its size equals the number of rounds only if all passwords
    // differ.
    std::set<std::wstring> seen;
    for (int i = 0; i < 20; ++i) {
        page.OnRandomPassword();
        wchar_t text[64] = {};
        ::GetWindowTextW(edit, text, 64);
        const std::wstring password = text;
        ASSERT_EQ(password.size(), 12u);
        EXPECT_EQ(password.find_first_not_of(kSharePasswordAlphabet), std::wstring::npos);
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 20u) << "no two alike";
    // The page lets go of the window before the host destroys it, so the page object is not left
    // attached to a window that is gone.
    page.UnsubclassWindow();
    host.DestroyWindow();
}

} // namespace
