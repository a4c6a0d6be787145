// The text helpers of the request layer, the two result maps, the team-folder mapping
// with its slave-id prefix, and the repeat rule after a time-out.
#include "NRXRequest.h"
#include "NRXText.h"

#include "Cpr.h"
#include "NasLayerTest.h"

#include <json/value.h>

#include <cstring>

namespace {

using nrxtest::ContextPtr;
using nrxtest::MakeContext;

// NRXUrlEncode changes its argument in place; the copy lets the tests pass literals and compare
// results.
std::wstring Encoded(const std::wstring& text) {
    std::wstring t = text;
    NRXUrlEncode(t);
    return t;
}

TEST(NRXText, UrlEncode) {
    EXPECT_EQ(Encoded(L"a b%c/\u00e9"), L"a%20b%25c%2F\u00e9") << "non-ASCII stays as it is";
    // Encoding is not idempotent: the % of "%20" becomes %25, so a caller must encode each value
    // exactly once.
    EXPECT_EQ(Encoded(L"%20"), L"%2520") << "an encoded text is encoded again";
    // Of the ASCII punctuation only the hyphen, dot and underscore are left alone, as the next
    // check shows. The tilde is escaped as well, although RFC 3986 counts it as unreserved.
    EXPECT_EQ(Encoded(L" !\"#$&'()*+,/:;<=>?@[\\]^`{|}~"),
              L"%20%21%22%23%24%26%27%28%29%2A%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E");
    EXPECT_EQ(Encoded(L"Az09-._"), L"Az09-._");
    // Codes below 16 keep their leading zero: a newline is %0A, not %A.
    EXPECT_EQ(Encoded(L"a\nb\tc"), L"a%0Ab%09c") << "control characters cannot travel raw in a URL";
}

TEST(NRXText, CompareVersion) {
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        int compared;
        int order;
    } cases[] = {
        {L"4.3.0.6", L"4.3.0.6", 1, 0},
        {L"4.3.0.6", L"4.3.1.0", 1, 1},
        {L"4.3.0.6", L"4.3", 1, 0},
        {L"5", L"4.3", 0, 0},
        {L"4.3.0.6", L"4.2.10.1", 1, -1},
        {L"4.3.0.6", L"4.10.0.1", 1, 1},
        {L"4.3.0.6", L"4.3.0.5", 1, -1},
        {L"", L"4.3", 0, 0},
        {L"4.", L"4.3", 0, 0},
        {L"4.3.0.6.9", L"4.3.0.6", 1, 0},
    };
    for (const auto& c : cases) {
        // 99 is no valid order, so it shows whether the function wrote to its output.
        int order = 99;
        EXPECT_EQ(NRXCompareVersion(c.first, c.second, &order), c.compared) << c.first << " " << c.second;
        if (c.compared)
            EXPECT_EQ(order, c.order) << c.first << " against " << c.second;
        else
            EXPECT_EQ(order, 99) << "not comparable leaves the order alone";
    }
    // The answer needs a dotted version: "10" gives 0 even though its number is above 3.
    EXPECT_EQ(NRXIsMajorVersionAbove3(L"4.0.1"), 1);
    EXPECT_EQ(NRXIsMajorVersionAbove3(L"3.9"), 0);
    EXPECT_EQ(NRXIsMajorVersionAbove3(L"10"), 0) << "no dot";
}

// The reader looks for the tag followed directly by a CDATA section and copies the text up to the
// first closing bracket. It returns 1 only for a value that is found, not empty and short enough
// for the buffer.
TEST(NRXText, CdataTagReader) {
    char out[NRX_XML_TAG_VALUE_MAX];
    const char* reply =
        "<?xml version=\"1.0\"?><r><SUID><![CDATA[S-1]]></SUID><cuid><![CDATA[a]b]]></cuid></r>";
    EXPECT_EQ(NRXGetXmlTagValue(reply, "SUID", out), 1);
    EXPECT_STREQ(out, "S-1");
    EXPECT_EQ(NRXGetXmlTagValue(reply, "cuid", out), 1);
    EXPECT_STREQ(out, "a") << "the value ends at the first ]";
    EXPECT_EQ(NRXGetXmlTagValue(reply, "suid", out), 0) << "tag names keep their case";
    // The search position 0 is treated like "not found". A reply that starts with an XML
    // declaration or a root element is not affected.
    EXPECT_EQ(NRXGetXmlTagValue("<SUID><![CDATA[x]]>", "SUID", out), 0)
        << "a marker at byte 0 does not count";
    // The marker at byte 0 is passed over and the search goes on, so the second one supplies the
    // value.
    EXPECT_EQ(NRXGetXmlTagValue("<SUID><![CDATA[x]]><SUID><![CDATA[y]]>", "SUID", out), 1);
    EXPECT_STREQ(out, "y");
    EXPECT_EQ(NRXGetXmlTagValue("<r><t><![CDATA[]]></t>", "t", out), 0) << "empty value";

    // 2047 characters and the terminator take 2048 bytes, the most that is accepted.
    std::string longest = "<r><t><![CDATA[" + std::string(2047, 'v') + "]]>";
    EXPECT_EQ(NRXGetXmlTagValue(longest.c_str(), "t", out), 1);
    EXPECT_EQ(strlen(out), 2047u);
    std::string tooLong = "<r><t><![CDATA[" + std::string(2048, 'v') + "]]>";
    // The buffer still holds the long value from the call before; clearing it lets the last check
    // show that a refused value writes nothing.
    memset(out, 0, sizeof(out));
    EXPECT_EQ(NRXGetXmlTagValue(tooLong.c_str(), "t", out), 0) << "2048 bytes is too long";
    EXPECT_EQ(out[0], 0);
}

// Text is read like a leading integer: blanks are skipped, a sign is taken and reading stops at
// the first other character, so "  -42x" gives -42. Whatever has no number in it gives 0, and so
// does a boolean, even true.
TEST(NRXText, IntegerReaders) {
    Json::Value o(Json::objectValue);
    o["text"] = "12abc";
    o["blank"] = "  -42x";
    o["none"] = "abc";
    o["flag"] = true;
    o["real"] = -7.9;
    // This is the largest unsigned 64-bit value. JsonCpp's own conversion to a signed integer
    // throws for it, so the readers must check the range first.
    o["big"] = Json::Value(Json::UInt64(18446744073709551615ull));
    // Twenty digits exceed 64 bits as text too, which takes another path than the number above but
    // ends at the same limit.
    o["huge"] = "99999999999999999999";
    o["list"] = Json::Value(Json::arrayValue);
    o["null"] = Json::Value();
    EXPECT_EQ(NRXGetJsonInt(o, "text"), 12);
    EXPECT_EQ(NRXGetJsonInt(o, "blank"), -42);
    EXPECT_EQ(NRXGetJsonInt(o, "none"), 0);
    EXPECT_EQ(NRXGetJsonInt(o, "flag"), 0);
    EXPECT_EQ(NRXGetJsonInt(o, "real"), -7) << "cut toward zero";
    EXPECT_EQ(NRXGetJsonInt(o, "big"), INT32_MAX) << "clamped, never thrown";
    EXPECT_EQ(NRXGetJsonInt64(o, "big"), INT64_MAX);
    EXPECT_EQ(NRXGetJsonInt64(o, "huge"), INT64_MAX);
    EXPECT_EQ(NRXGetJsonInt(o, "list"), 0);
    EXPECT_EQ(NRXGetJsonInt(o, "null"), 0);
    EXPECT_EQ(NRXGetJsonInt(o, "absent"), 0);
    // JsonCpp does not allow a member lookup by name on a string value, so the reader has to test
    // for an object before it looks.
    EXPECT_EQ(NRXGetJsonInt(Json::Value("5"), "x"), 0) << "not an object";
    // Unlike the JSON readers, this one steps over commas and blanks instead of stopping there, so
    // grouped digits form one number.
    EXPECT_EQ(NRXTextToInt(L"1,234 567"), 1234567);
    EXPECT_EQ(NRXTextToInt(L""), 0);
}

// The return value of the encoder is the number of characters without the terminator. Four bytes
// give 8: "pas" becomes cGFz, and the single "s" left over becomes cw==.
TEST(NRXText, Base64ConversionsAndReplace) {
    char out[16];
    EXPECT_EQ(NRXBase64Encode(reinterpret_cast<const unsigned char*>("pass"), 4, out), 8);
    EXPECT_STREQ(out, "cGFzcw==");
    EXPECT_EQ(NRXBase64Encode(reinterpret_cast<const unsigned char*>("abc"), 3, out), 4);
    EXPECT_STREQ(out, "YWJj");

    WCHAR wide[4];
    // Room is counted in wide characters, not in bytes of input: four UTF-8 bytes become three
    // characters, and the terminator fills the fourth place.
    EXPECT_EQ(NRXUtf8ToWide("ab\xC3\xA9", wide, 4), 1);
    EXPECT_STREQ(wide, L"ab\u00e9");
    EXPECT_EQ(NRXUtf8ToWide("abcd", wide, 4), 0) << "no room for the terminator";
    char narrow[4];
    // The limit is the size passed, 3, and not the array's 4. The accented letter takes two bytes
    // plus the terminator and just fits; with one more letter it would need 4.
    EXPECT_EQ(NRXWideToUtf8(L"\u00e9", narrow, 3, 1), 1);
    EXPECT_EQ(NRXWideToUtf8(L"\u00e9a", narrow, 3, 1), 0);
    // An empty text gives 0 just like a text that does not fit, so a caller cannot tell the two
    // apart by the result.
    EXPECT_EQ(NRXWideToUtf8(L"", narrow, 3, 1), 0);

    // Searching the inserted text again would never end, since "aa" contains "a". Here three
    // letters become six.
    EXPECT_EQ(NRXReplaceAll(L"aaa", L"a", L"aa"), L"aaaaaa") << "each search starts after the replacement";
    // An empty search text would match at every position; it leaves the input as it is.
    EXPECT_EQ(NRXReplaceAll(L"abc", L"", L"x"), L"abc");
}

// Braces in a pattern mark the part to be collected. The matches come back in the order of the
// headers, so after a redirect the last status is that of the final reply.
TEST(NRXText, RawHeaderReader) {
    const wchar_t* headers =
        L"HTTP/1.1 302 Found\r\nLocation: x\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 42\r\n"
        L"Content-Length: 42\r\n";
    std::vector<std::wstring> status;
    EXPECT_EQ(NRXRegexMatch(L"HTTP/1.1 {[0-9]+}", headers, status), 1);
    EXPECT_EQ(status, (std::vector<std::wstring>{L"302", L"200"}));
    std::vector<std::wstring> length;
    // Equal values are merged, so the size of the result is not the number of header fields: two
    // fields with 42 give one entry.
    EXPECT_EQ(NRXRegexMatch(L"Content-Length: {[0-9]+}", headers, length), 1);
    EXPECT_EQ(length, (std::vector<std::wstring>{L"42"})) << "matched without case, listed once";
    std::vector<std::wstring> none;
    EXPECT_EQ(NRXRegexMatch(L"{[0-9+}", headers, none), 0) << "a pattern that does not compile";
    EXPECT_EQ(NRXRegexMatch(L"", headers, none), 0);
}

// Several inputs share a result, so a mapped value cannot be turned back: NAS statuses 2 and 33
// both give -15, and an unknown 999 gives the same -1 as status 6. On the transport side a failed
// TLS handshake counts as a failed connection, while an empty reply counts as a time-out.
TEST(NRXMaps, NasStatusAndTransportError) {
    struct Case {
        int nas;
        int nrx;
    } nasCases[] = {{1, 0},     {0, -2},    {2, -15},   {3, -29},   {4, -3},  {5, -4},
                    {6, -1},    {26, -42},  {33, -15},  {50, -46},  {-3, -4}, {-4, -11},
                    {-40, -32}, {-43, -35}, {-90, -37}, {-101, -8}, {999, -1}};
    for (const auto& c : nasCases)
        EXPECT_EQ(NRXMapNASStatus(c.nas), c.nrx) << c.nas;

    struct Transport {
        cpr::ErrorCode code;
        int nrx;
    } transportCases[] = {{cpr::ErrorCode::OK, 0},
                          {cpr::ErrorCode::CONNECTION_FAILURE, 2},
                          {cpr::ErrorCode::SSL_CONNECT_ERROR, 2},
                          {cpr::ErrorCode::EMPTY_RESPONSE, 4},
                          {cpr::ErrorCode::OPERATION_TIMEDOUT, 4},
                          {cpr::ErrorCode::NETWORK_RECEIVE_ERROR, 6},
                          {cpr::ErrorCode::NETWORK_SEND_FAILURE, 3},
                          {cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR, 16},
                          {cpr::ErrorCode::HOST_RESOLUTION_FAILURE, 14},
                          {cpr::ErrorCode::REQUEST_CANCELLED, 14}};
    for (const auto& c : transportCases)
        EXPECT_EQ(NRXMapTransportError(static_cast<int>(c.code)), c.nrx) << static_cast<int>(c.code);
}

// 28 is curl's code for a time-out, and no other code leads to a repeat. The limit is in
// milliseconds but the elapsed time in seconds: 1.001 s is more than 1000 ms, so that case is a
// connect failure. The elapsed time is judged before the body: a POST that had sent 9 bytes is
// still a connect failure after 61 s, while after 2 s a single sent byte forbids the repeat.
TEST(NRXMaps, RepeatAfterTimeOut) {
    struct Case {
        int curlCode;
        int timeoutMs;
        double total;
        bool post;
        int64_t bodySent;
        NRXRepeat decision;
    } cases[] = {
        {28, 60000, 61.0, false, 0, NRXRepeat::ConnectFailure}, // the whole time went by
        {28, 60000, 60.0, false, 0, NRXRepeat::Again},          // not more than the limit: once more
        {28, 60000, 0.0, false, 0, NRXRepeat::Again},
        {28, 1000, 1.001, false, 0, NRXRepeat::ConnectFailure},
        {28, 999, 5.0, false, 0, NRXRepeat::Keep}, // below one second: never repeated
        {7, 60000, 61.0, false, 0, NRXRepeat::Keep},
        {0, 60000, 61.0, false, 0, NRXRepeat::Keep},
        {28, 60000, 2.0, true, 0, NRXRepeat::Again}, // a POST that sent nothing yet
        {28, 60000, 2.0, true, 1, NRXRepeat::Keep},  // the NAS may have acted on its body
        {28, 60000, 61.0, true, 9, NRXRepeat::ConnectFailure},
        {28, 60000, 2.0, false, 9, NRXRepeat::Again}, // a GET's sent bytes are no body
    };
    for (const auto& c : cases)
        EXPECT_EQ(NRXRepeatDecision(c.curlCode, c.timeoutMs, c.total, c.post, c.bodySent), c.decision)
            << c.curlCode << " " << c.timeoutMs << " " << c.total << " " << c.post << " " << c.bodySent;
}

// The host is compared without case and the port may differ; the target keeps the spelling of the
// Location. A relative Location is resolved against the folder of the request path with its query
// removed: with `?x=/q/r` the folder is still /cgi-bin/. A Location that starts with two slashes
// names a host and is checked like a full URL.
TEST(NRXMaps, PostRedirectsStayOnTheirHost) {
    struct Case {
        const char* from;
        const char* location;
        bool allowed;
        const char* target;
    } cases[] = {
        {"http://nas.lan:8080/cgi-bin/a.cgi?x=1", "http://NAS.lan:8081/cgi-bin/b.cgi", true,
         "http://NAS.lan:8081/cgi-bin/b.cgi"},
        {"http://nas.lan:8080/cgi-bin/a.cgi?x=1", "/cgi-bin/b.cgi?y=2", true,
         "http://nas.lan:8080/cgi-bin/b.cgi?y=2"},
        {"http://nas.lan:8080/cgi-bin/a.cgi?x=/q/r", "b.cgi", true, "http://nas.lan:8080/cgi-bin/b.cgi"},
        {"http://nas.lan/a", "https://nas.lan:443/a", true, "https://nas.lan:443/a"},
        {"https://nas.lan/a", "http://nas.lan/a", false, ""},  // never from https to http
        {"http://nas.lan/a", "http://other.lan/a", false, ""}, // another host
        {"http://nas.lan/a", "//other.lan/a", false, ""},
        {"http://nas.lan/a", "http://nas.lan@other.lan/a", false, ""}, // a user part posing as the host
        {"http://[::1]:80/a", "http://[::1]:81/b", true, "http://[::1]:81/b"},
        {"http://nas.lan/a", "ftp://nas.lan/a", false, ""},
        {"http://nas.lan/a", "", false, ""},
    };
    for (const auto& c : cases) {
        std::string target;
        EXPECT_EQ(NRXPostRedirectAllowed(c.from, c.location, target), c.allowed)
            << c.from << " -> " << c.location;
        // The target has a meaning only when the redirect is allowed, so a refused case does not
        // look at it.
        if (c.allowed) {
            EXPECT_EQ(target, c.target) << c.location;
        }
    }
}

// Builds a session with its own node id and two team folders, with or without the nodes that hold
// them. The id must be set before std::move, which leaves c empty.
ContextPtr TeamContext(const wchar_t* ownSlave, bool withSlaveIds) {
    ContextPtr c = MakeContext(L"sid");
    nrxtest::SetText(c->szSlaveID, ownSlave);
    return nrxtest::WithTeamFolders(std::move(c), withSlaveIds);
}

TEST(NRXMaps, TeamFolderMappingAndSlavePrefix) {
    // With an empty own id the lists are usable even though they name no nodes.
    ContextPtr plain = TeamContext(L"", false);
    struct Case {
        const wchar_t* folder;
        const wchar_t* name;
        // When set, the folder argument is the whole path and the name is empty. Otherwise both
        // are joined before the lookup, which is why folder /home/.Telva with name TeamA hits the
        // team folder itself and comes back with an empty name.
        bool whole;
        const wchar_t* mappedFolder;
        const wchar_t* mappedName;
        bool itself;
    } cases[] = {
        {L"/home/.Telva/TeamA", L"doc.txt", false, L"/Team/A", L"doc.txt", false},
        {L"/home/.Telva/TeamA/sub", L"x", false, L"/Team/A/sub", L"x", false},
        {L"/home/.Telva", L"TeamA", false, L"/Team/A", L"", true},
        {L"home/.Telva/TeamB/deep/er", L"f", false, L"vtf://T2/deep/er", L"f", false},
        {L"/home/.Telva/TeamA/sub/x", L"", true, L"/Team/A/sub/x", L"", false},
        {L"/home/.Telva/TeamB", L"", true, L"vtf://T2", L"", true},
        {L"/Public/home/.Telva/TeamA", L"a", false, L"/Public/home/.Telva/TeamA", L"a", false},
        {L"/home/.Telva/teama", L"a", false, L"/home/.Telva/teama", L"a", false}, // prefixes keep their case
        {L"/home/.Telva/TeamC", L"a", false, L"/home/.Telva/TeamC", L"a", false},
    };
    // A prefix counts only at the start of the path and only for a listed folder. A missing
    // leading slash does not matter: home/.Telva/TeamB is found as well.
    for (const auto& c : cases) {
        const NRXTeamFolderMapping m = NRXMapTeamFolder(plain.get(), c.folder, c.name, false, c.whole);
        EXPECT_EQ(m.strFolder, c.mappedFolder) << c.folder << " " << c.name;
        EXPECT_EQ(m.strName, c.mappedName) << c.folder << " " << c.name;
        EXPECT_EQ(m.bTeamFolderItself, c.itself) << c.folder << " " << c.name;
    }
    EXPECT_EQ(NRXMapTeamFolder(plain.get(), L"/home/.Telva/TeamA", L"a", true, false).strFolder,
              L"/home/.Telva/TeamA")
        << "a path asked for as given is not mapped";
    plain->bSyncCGI = 0;
    EXPECT_FALSE(NRXMapTeamFolder(plain.get(), L"/home/.Telva/TeamA", L"a", false, false).bMapped)
        << "the web file manager knows no team folders";

    // Slave-id prefix: the team folder's node, else the caller's, when it is another node.
    ContextPtr cluster = TeamContext(L"S1", true);
    const auto mapped = NRXMapTeamFolder(cluster.get(), L"/home/.Telva/TeamB", L"x", false, false);
    // The node of the team folder, S2, wins over the caller's S9.
    EXPECT_EQ(NRXSlavePrefix(cluster.get(), mapped.strTeamSlaveID, L"S9"), L"S2/");
    const auto sameNode = NRXMapTeamFolder(cluster.get(), L"/home/.Telva/TeamA", L"x", false, false);
    EXPECT_EQ(sameNode.strTeamSlaveID, L"s1");
    // The caller's S9 is no fallback here. Once the team folder names a node, that node alone
    // decides, and being the session's own it needs no prefix.
    EXPECT_EQ(NRXSlavePrefix(cluster.get(), sameNode.strTeamSlaveID, L"S9"), L"")
        << "the session's own node in other case: no prefix";
    // Without a node from a team folder the caller's id is used, again only if it differs from S1
    // when case is ignored.
    EXPECT_EQ(NRXSlavePrefix(cluster.get(), L"", L"S9"), L"S9/");
    EXPECT_EQ(NRXSlavePrefix(cluster.get(), L"", L"s1"), L"");
    EXPECT_EQ(NRXSlavePrefix(cluster.get(), L"", L""), L"");
    EXPECT_EQ(NRXSlavePrefix(plain.get(), L"S2", L"S9"), L"") << "a session outside a cluster has no prefix";
    // A session that has a node id needs lists that name the nodes; otherwise it could not tell
    // which node holds a folder.
    ContextPtr clusterWithoutIds = TeamContext(L"S1", false);
    EXPECT_FALSE(NRXTeamFolderListsUsable(clusterWithoutIds.get()));
}

} // namespace
