// The WebDAV transport's XML: the request bodies byte for byte, the reading of multistatus
// replies as servers write them, and the PROPPATCH check; the wildcard match of listings.
#include "DavXml.h"
#include "WinHttpConnection.h"
#include "WinHttpFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the builder on a fixed buffer and checks that the length it returns is where the terminator
// stands. The string is then made from the returned length, not from the terminator, so a wrong
// length also spoils the comparison in the calling test.
std::string Body(DWORD selection) {
    char body[2048];
    const int length = BuildPropFindBody(selection, body);
    EXPECT_EQ(static_cast<size_t>(length), strlen(body));
    return std::string(body, length);
}

// The opening that the bodies share whatever the selection. The first expectation below spells it
// out in full, so a change to the opening itself is seen there and not only through this constant.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<D:propfind xmlns:D=\"DAV:\" "
                          "xmlns:ns1=\"Norb\">";

TEST(DavXmlTest, PropFindBodiesNameThePropertiesInTableOrder) {
    // Each bit of the selection names one property: 10 is 0x2 | 0x8, which gives resourcetype and
    // getcontentlength.
    EXPECT_EQ(Body(10),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<D:propfind xmlns:D=\"DAV:\" "
              "xmlns:ns1=\"Norb\"><D:prop><D:resourcetype/><D:getcontentlength/></D:prop></D:propfind>");
    // 0x714 is 0x4, 0x10, 0x100, 0x200 and 0x400: five bits, five names, written from the lowest
    // bit up. The last three belong to the Norb namespace and so carry the ns1 prefix.
    EXPECT_EQ(Body(0x714), kHead +
                               "<D:prop><D:creationdate/><D:getlastmodified/><ns1:Win32LastAccessTime/>"
                               "<ns1:Win32LastModifiedTime/><ns1:Win32CreationTime/></D:prop></D:propfind>");
    // A selection of nothing must not yield an empty D:prop; it asks for all properties instead.
    EXPECT_EQ(Body(0), kHead + "<D:allprop/></D:propfind>");
    EXPECT_EQ(Body(0xFFFFFF), kHead + "<D:allprop/></D:propfind>");
    // 0x7FE has bits 1 to 10 set, and the ten properties come out in ascending order of their
    // bits. It is still a list of names, whereas 0xFFFFFF above, with bits outside that range,
    // becomes allprop.
    EXPECT_EQ(Body(0x7FE),
              kHead + "<D:prop><D:resourcetype/><D:creationdate/><D:getcontentlength/><D:getlastmodified/>"
                      "<D:getetag/><D:executable/><D:getcontenttype/><ns1:Win32LastAccessTime/>"
                      "<ns1:Win32LastModifiedTime/><ns1:Win32CreationTime/></D:prop></D:propfind>");
}

TEST(DavXmlTest, PropPatchBodiesWriteIsoAndHttpDates) {
    // wDayOfWeek stays 0, which in a SYSTEMTIME means Sunday, while the dates expected below say
    // "Tue". The weekday must therefore be worked out from the date and not taken from the
    // structure.
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 7;
    t.wMinute = 8;
    t.wSecond = 9;
    // The creation time goes out in ISO form, the other two as HTTP dates. The same moment is
    // passed three times, so the difference in the text comes from the property alone.
    EXPECT_EQ(
        BuildPropPatchTimeBody(t, t, t),
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:ns1=\"Norb\">"
        "<D:set><D:prop><ns1:Win32CreationTime>2024-03-05T07:08:09Z</ns1:Win32CreationTime>"
        "<ns1:Win32LastModifiedTime>Tue, 05 Mar 2024 07:08:09 GMT</ns1:Win32LastModifiedTime>"
        "<ns1:Win32LastAccessTime>Tue, 05 Mar 2024 07:08:09 GMT</ns1:Win32LastAccessTime>"
        "</D:prop></D:set></D:propertyupdate>");
    // The attributes are written as a decimal number: 0x21 becomes 33.
    EXPECT_EQ(
        BuildPropPatchAttributeBody(0x21),
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:ns1=\"Norb\">"
        "<D:set><D:prop><ns1:Win32FileAttributes>33</ns1:Win32FileAttributes></D:prop></D:set>"
        "</D:propertyupdate>");
}

std::string Response(const std::string& href, const std::string& propstats) {
    return "<D:response><D:href>" + href + "</D:href>" + propstats + "</D:response>";
}

// One propstat block, status 200 unless the test gives another. The status stands after the
// properties, so a reader has met the values before it learns whether they count.
std::string PropStat(const std::string& props, const std::string& status = "HTTP/1.1 200 OK") {
    return "<D:propstat><D:prop>" + props + "</D:prop><D:status>" + status + "</D:status></D:propstat>";
}

std::unique_ptr<DavResourceList> Read(const std::string& responses,
                                      const std::string& root = "D:multistatus xmlns:D=\"DAV:\"") {
    // The root is given with its attributes, but a closing tag takes only the name: "D:multistatus
    // xmlns:D=..." is cut at the first space to "D:multistatus". Without a space, find gives npos
    // and the whole text is the name.
    const std::string close = root.substr(0, root.find(' '));
    // The reply text is a temporary that is gone once this statement ends. The returned list is
    // examined only afterwards, so it has to hold its own copies of the strings.
    return ParseMultiStatus(
        ("<?xml version=\"1.0\"?><" + root + ">" + responses + "</" + close + ">").c_str());
}

TEST(DavXmlTest, MultiStatusItemsAsApacheWritesThem) {
    // Three items: a collection, a file with both kinds of modification time, and an entry with an
    // empty length. The lp1 prefix is declared on the first response only, yet the second one's
    // lp1 properties must be read as well.
    auto list =
        Read("<D:response xmlns:lp1=\"DAV:\"><D:href>/dav/</D:href>" +
             PropStat("<lp1:resourcetype><D:collection/></lp1:resourcetype>"
                      "<lp1:creationdate>2024-03-05T07:08:09Z</lp1:creationdate>") +
             "</D:response>" +
             Response("/dav/a%20b%25.txt",
                      PropStat("<lp1:resourcetype/><lp1:getcontentlength>12</lp1:getcontentlength>"
                               "<ns1:Win32FileAttributes xmlns:ns1=\"Norb\">abc</ns1:Win32FileAttributes>"
                               "<lp1:getlastmodified>Tue, 05 Mar 2024 07:08:09 GMT</lp1:getlastmodified>"
                               "<ns1:Win32LastModifiedTime xmlns:ns1=\"Norb\">Mon, 04 Mar 2024 01:02:03 "
                               "GMT</ns1:Win32LastModifiedTime>")) +
             Response("/dav/empty", PropStat("<D:getcontentlength></D:getcontentlength>")));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 3u);
    const DavResourceItem& root = *list->Item(0);
    EXPECT_EQ(root.strHref, L"/dav/");
    EXPECT_EQ(root.bCollection, 1) << "lp1:resourcetype with D:collection";
    EXPECT_EQ(root.strCreationDate, L"2024-03-05T07:08:09Z");
    EXPECT_TRUE(IsDavDirectory(root));
    const DavResourceItem& file = *list->Item(1);
    // %20 becomes the space and %25 the percent sign, decoded once: the "%" that results does not
    // start another escape with ".txt".
    EXPECT_EQ(file.strHref, L"/dav/a b%.txt") << "the href is percent-decoded";
    EXPECT_EQ(file.bCollection, 0);
    EXPECT_EQ(file.llContentLength, 12);
    // Presence and value are kept apart: the element was there, so bAttributesPresent is 1
    // although its text gives the value 0.
    EXPECT_EQ(file.dwAttributes, 0u) << "\"abc\" is no number";
    EXPECT_EQ(file.bAttributesPresent, 1);
    // The two times differ by a day to show which one goes where. Win32LastModifiedTime wins
    // strLastModified, and the server's own getlastmodified remains available in
    // strServerLastModified.
    EXPECT_EQ(file.strLastModified, L"Mon, 04 Mar 2024 01:02:03 GMT");
    EXPECT_EQ(file.strServerLastModified, L"Tue, 05 Mar 2024 07:08:09 GMT");
    EXPECT_EQ(list->Item(2)->llContentLength, 0) << "an empty getcontentlength";
}

TEST(DavXmlTest, OnlyPropStatsOfStatus200AreRead) {
    // The server lists the properties it does not have under 404, as empty elements. Were that
    // block read, the attributes would count as present; were reading stopped at it, the
    // collection mark in the second block would be lost.
    auto list = Read(Response(
        "/dav/docs/", PropStat("<D:getcontentlength/><ns1:Win32FileAttributes/>", "HTTP/1.1 404 Not Found") +
                          PropStat("<D:resourcetype><D:collection/></D:resourcetype>"
                                   "<D:getcontentlength>0</D:getcontentlength>")));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 1u);
    EXPECT_EQ(list->First()->bCollection, 1) << "a 404 propstat listed first hides nothing";
    EXPECT_EQ(list->First()->bAttributesPresent, 0);
}

TEST(DavXmlTest, OtherPrefixesForTheSameNamespacesReadTheSame) {
    // The same item in three spellings. What identifies an element is the namespace its prefix is
    // bound to, so "d:", no prefix at all and "a:" must each give one item with the same href and
    // length.
    struct Case {
        const char* what;
        std::string reply;
    } const cases[] = {
        {"lower-case d:",
         "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/x/a.txt</d:href><d:propstat><d:prop>"
         "<d:getcontentlength>5</d:getcontentlength><d:resourcetype/></d:prop>"
         "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>"},
        {"default namespace", "<multistatus xmlns=\"DAV:\"><response><href>/x/a.txt</href><propstat><prop>"
                              "<getcontentlength>5</getcontentlength></prop><status>HTTP/1.1 200 OK</status>"
                              "</propstat></response></multistatus>"},
        {"own prefixes",
         "<a:multistatus xmlns:a=\"DAV:\" xmlns:z=\"Norb\"><a:response><a:href>/x/a.txt</a:href>"
         "<a:propstat><a:prop><a:getcontentlength>5</a:getcontentlength>"
         "<z:Win32FileAttributes>2</z:Win32FileAttributes></a:prop>"
         "<a:status>HTTP/1.1 200 OK</a:status></a:propstat></a:response></a:multistatus>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = ParseMultiStatus(c.reply.c_str());
        ASSERT_TRUE(list);
        ASSERT_EQ(list->Count(), 1u) << "never an empty listing because of a prefix";
        EXPECT_EQ(list->First()->strHref, L"/x/a.txt");
        EXPECT_EQ(list->First()->llContentLength, 5);
    }
    // Only the third reply has the Norb property, here under the prefix z where the request bodies
    // use ns1. The temporary list lives until the end of this statement, long enough for First()
    // to be read.
    EXPECT_EQ(ParseMultiStatus(cases[2].reply.c_str())->First()->dwAttributes, 2u);
}

TEST(DavXmlTest, RepliesThatAreNoMultiStatusAreRefused) {
    // Refusal is a null pointer. The four replies are another document, a root that is never
    // closed, no text at all, and a well-formed DAV: element that is not a multistatus.
    EXPECT_FALSE(ParseMultiStatus("<html><body>not found</body></html>"));
    EXPECT_FALSE(ParseMultiStatus("<D:multistatus xmlns:D=\"DAV:\">"));
    EXPECT_FALSE(ParseMultiStatus(""));
    EXPECT_FALSE(ParseMultiStatus("<D:error xmlns:D=\"DAV:\"/>"));
    // A multistatus without responses is a valid answer and gives a list with no items, not null.
    // Callers can thus tell an empty result from a reply that could not be read.
    auto empty = ParseMultiStatus("<D:MultiStatus xmlns:D=\"DAV:\"/>");
    ASSERT_TRUE(empty) << "the root's name compares without letter case";
    EXPECT_EQ(empty->Count(), 0u);
}

TEST(DavXmlTest, NothingBehindTheRepliesEndIsRead) {
    // A reply cut after the lead byte of a 4-byte character: what lies behind its
    // terminator would complete it.
    const std::string memory = std::string("<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a\xF0") +
                               '\0' + "yy</D:href></D:response></D:multistatus>";
    // The byte F0 announces three more bytes. A reader that skipped by that announced length would
    // step over the terminator and "yy" and go on with the closing tags behind them, which make
    // the document look complete. Both readers must stop at the terminator and report failure.
    EXPECT_FALSE(ParseMultiStatus(memory.c_str()));
    EXPECT_EQ(CheckPropPatchReply(memory.c_str()), -1);
}

TEST(DavXmlTest, PropPatchRepliesSucceedOnlyWhenEveryPropertyWasSet) {
    auto reply = [](const std::string& propstats) {
        return "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/a</D:href>" + propstats +
               "</D:response></D:multistatus>";
    };
    // The check answers 0 or -1 for the whole reply. The property names do not matter to it, as
    // the invented <a/> and <b/> show.
    EXPECT_EQ(CheckPropPatchReply(reply(PropStat("<a/>")).c_str()), 0);
    // One refused property is enough to fail the whole update, even when another was set.
    EXPECT_EQ(
        CheckPropPatchReply(reply(PropStat("<a/>") + PropStat("<b/>", "HTTP/1.1 403 Forbidden")).c_str()),
        -1);
    // An empty status text is let through, unlike a status that names an error.
    EXPECT_EQ(CheckPropPatchReply(reply("<D:propstat><D:prop/><D:status></D:status></D:propstat>").c_str()),
              0)
        << "empty statuses";
    // The response names a resource but says nothing of its properties, so it counts as a failure.
    // The next line has no response at all and counts as success: there is nothing in it that
    // failed.
    EXPECT_EQ(CheckPropPatchReply(reply("").c_str()), -1) << "a response without propstat";
    EXPECT_EQ(CheckPropPatchReply("<D:multistatus xmlns:D=\"DAV:\"/>"), 0);
    EXPECT_EQ(CheckPropPatchReply("not xml"), -1);
}

TEST(DavXmlTest, ListBeyondItsFirstCapacity) {
    std::string responses;
    // Enough items to make the list grow while it is being filled. The last one, at index 299,
    // shows that the items added after the growth are in place and in order.
    for (int i = 0; i < 300; ++i)
        responses +=
            Response("/dav/f" + std::to_string(i), PropStat("<D:getcontentlength>1</D:getcontentlength>"));
    auto list = Read(responses);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 300u);
    EXPECT_EQ(list->Item(299)->strHref, L"/dav/f299");
}

TEST(DavXmlTest, WildcardsMatchAsListingsExpect) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* name;
        bool match;
    } const cases[] = {
        {L"*", L"docs/", true},      {L"*.txt", L"a.txt", true}, {L"*.txt", L"a.doc", false},
        {L"*.txt", L"docs/", false}, {L"a?c", L"abc", true},     {L"a?c", L"ac", false},
        {L"*", L"", true},           {L"A*", L"abc", false},     {L"*b*b", L"abxbb", true},
        {L"**", L"x", true},         {L"a*", L"a", true},        {L"*.tx", L"a.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    // A null on either side is no match, even when the pattern is "*".
    EXPECT_FALSE(MatchWildcard(nullptr, L"a"));
    EXPECT_FALSE(MatchWildcard(L"*", nullptr));
}

TEST(DavXmlTest, PathsAndNames) {
    // The flag decides on the final "/": true adds one where it is missing and false removes it.
    // Backslashes become slashes, and an empty path with the flag set is a single "/", not two.
    EXPECT_EQ(CVWinHttpConnection::NormalizeDavPath(L"\\a\\b", true), L"/a/b/");
    EXPECT_EQ(CVWinHttpConnection::NormalizeDavPath(L"", true), L"/");
    EXPECT_EQ(CVWinHttpConnection::NormalizeDavPath(L"/a/", false), L"/a");
    EXPECT_EQ(CVWinHttpConnection::NormalizeDavPath(L"/a/", true), L"/a/");
    // The last segment keeps the final "/" of a collection, so the name still tells a folder from
    // a file.
    EXPECT_EQ(DavLastSegment(L"https://server:443/dav/docs/"), L"docs/");
    EXPECT_EQ(DavLastSegment(L"https://server:443/dav/docs/a.txt"), L"a.txt");
    struct Status {
        DWORD status;
        // 207 maps to 0 although single members may have failed. Requests that can be done in part
        // therefore have to look into the body as well. 401 and 407 have results of their own,
        // which keeps a refusal by the server apart from one by the proxy.
        int result;
    } const statuses[] = {{200, 0},  {201, 0},  {204, 0},  {207, 0},  {401, 1326},
                          {403, -1}, {404, -1}, {407, -2}, {423, 32}, {500, -1}};
    for (const Status& s : statuses)
        EXPECT_EQ(CVWinHttpConnection::MapHttpStatus(s.status), s.result) << s.status;
}

} // namespace
