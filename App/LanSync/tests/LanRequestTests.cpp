// A LAN peer's request as the local server reads it: the func name, the parameters of each
// kind into its record, the file-path decoding, the event codes, and the JSON replies.
#include "HttpServerJob.h"
#include "VHttpServerLog.h"
#include "VHttpServerResponse.h"
#include "WebSocketServerJob.h"

#include "CString.h"
#include "Debug.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fixture for the tests that keep parsed records or read the server log. It owns each record that
// Read returns and frees it after the test body, so tests use the pointers without releasing them.
class LanRequest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        VHttpServerParamTable::Init();
        win32test::CaptureDebugOutput(true);
        // The mask is a global, so its old value is kept for TearDown. All bits are set so that
        // both the refusals and the detail lines reach the captured output.
        m_mask = g_VHttpServerLog.mask.load();
        g_VHttpServerLog.mask = 0xFFFFFFFF;
    }
    void TearDown() override {
        g_VHttpServerLog.mask = m_mask;
        win32test::CaptureDebugOutput(false);
        TelvaTest::TearDown();
    }

    // The record of a request text, through the job's two steps; null when refused.
    template <class T> T* Read(const std::wstring& request, int expectedKind) {
        int kind = 0;
        std::wstring text;
        if (!CWebSocketServerJob::ParseURL(request, kind, text))
            return nullptr;
        EXPECT_EQ(kind, expectedKind);
        void* record = nullptr;
        // A refused request must leave the pointer null, so there is nothing to free on this path.
        if (!CHttpServerJob::GetData(kind, &record, text)) {
            EXPECT_EQ(record, nullptr);
            return nullptr;
        }
        // The kind is stored with the pointer because FreeData gets a void pointer and needs the
        // kind to know which record it is.
        m_records.push_back({kind, record});
        return static_cast<T*>(record);
    }
    // The list is cleared after freeing, so a second call finds nothing to free again.
    void TearDownRecords() {
        for (auto& [kind, record] : m_records)
            CHttpServerJob::FreeData(kind, record);
        m_records.clear();
    }
    // The test framework runs the destructor after TearDown, also when an ASSERT has left the test
    // early, so records of a failed test are freed too.
    ~LanRequest() override { TearDownRecords(); }

    DWORD m_mask = 0;
    std::vector<std::pair<int, void*>> m_records;
};

// A complete download request. The tests below cut it at "&offset=", which also removes the
// nas_cuid that follows, so they have to add that name again.
const std::wstring kDownload = L"func=download_file?file_path=%2Fa%2Fb.txt&nas_uid=N1&share_folder_uid=F1"
                               L"&sid=S1&share_folder_sid=FS1&file_time=0&file_size=10&offset=4&nas_cuid=C1";

// The results are as if "%25" became "%" once, before the other escapes are replaced: "%2520"
// gives "%20" and then a blank, while "%2525" stops at "%25". Lower-case "%2f", "+", escaped
// letters and digits, and the bytes of UTF-8 characters stay as they are.
TEST(LanRequestDecode, FilePathsDecodeOnlyTheEscapesPathsCarry) {
    const struct {
        LPCWSTR in, out;
    } cases[] = {
        {L"%2520", L" "},        {L"%2F", L"/"},         {L"%25", L"%"},     {L"%2f", L"%2f"},
        {L"%C3%A9", L"%C3%A9"},  {L"a+b", L"a+b"},       {L"%2525", L"%25"}, {L"%41%30", L"%41%30"},
        {L"%5C%3A%7E", L"\\:~"}, {L"%%2041", L"% 41"},   {L"%2", L"%2"},     {L"", L""},
        {L"%252F%20x", L"/ x"},  {L"%3D%26%3F", L"=&?"},
    };
    for (const auto& c : cases) {
        std::wstring text = c.in;
        CHttpServerJob::DecodeURL(text);
        EXPECT_EQ(text, c.out) << CStringA(c.in).GetString();
    }
}

// The func name has to come first and end at '?', '&' or the end of the text, so "auth_1x" is not
// auth_1. It matches in any case, but the returned text keeps the sender's spelling and loses just
// its blanks.
TEST(LanRequestDecode, TheFuncNameOpensTheRequestAndBlanksGo) {
    const struct {
        LPCWSTR request;
        int kind;
        LPCWSTR text;
    } cases[] = {
        {L"func=auth_1?a=1", VHTTP_REQUEST_AUTH_1, L"func=auth_1?a=1"},
        {L"FUNC=Auth_2?a = 1 2", VHTTP_REQUEST_AUTH_2, L"FUNC=Auth_2?a=12"},
        {L"func=search_engine&nas_uid=x", VHTTP_REQUEST_SEARCH_ENGINE, L"func=search_engine&nas_uid=x"},
        {L"func=sharefolder_auth_1", VHTTP_REQUEST_SHAREFOLDER_AUTH_1, L"func=sharefolder_auth_1"},
        // A func name in a value is a value; another name with the same start is not it.
        {L"func=check_permission?x=func=auth_1", VHTTP_REQUEST_CHECK_PERMISSION,
         L"func=check_permission?x=func=auth_1"},
        {L"func=auth_1x?a=1", 0, L""},
        {L"x=1&func=auth_1?a=1", 0, L""},
        {L"func=check_alive?sid=1", 0, L""},
        {L"", 0, L""},
    };
    for (const auto& c : cases) {
        // Both outputs start with values no case expects, so a refusal has to reset them to 0 and
        // an empty text.
        int kind = -1;
        std::wstring text = L"stale";
        EXPECT_EQ(CWebSocketServerJob::ParseURL(c.request, kind, text), c.kind != 0)
            << CStringA(c.request).GetString();
        EXPECT_EQ(kind, c.kind) << CStringA(c.request).GetString();
        EXPECT_EQ(text, c.text) << CStringA(c.request).GetString();
    }
}

TEST(LanRequestDecode, AZeroEndsTheRequest) {
    int kind = 0;
    std::wstring text;
    // The length is given because the text has a zero inside: 24 characters, the zero, 6 more and
    // the literal's own end make 32. Without it the string would stop at the first zero and the
    // test would prove nothing.
    const std::wstring request(L"func=auth_2?auth_data=ab\0&iv=cd", 32);
    ASSERT_TRUE(CWebSocketServerJob::ParseURL(request, kind, text));
    EXPECT_EQ(text, L"func=auth_2?auth_data=ab");
    void* record = nullptr;
    EXPECT_FALSE(CHttpServerJob::GetData(kind, &record, text)) << "no iv before the zero";
}

TEST_F(LanRequest, ADownloadReadsItsValuesAndTheirRules) {
    auto* r = Read<VHttpDownloadData>(kDownload, VHTTP_REQUEST_DOWNLOAD_FILE);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->lpFilePath, L"/a/b.txt");
    EXPECT_STREQ(r->szNasUid, L"N1");
    EXPECT_STREQ(r->szNasCuid, L"C1");
    EXPECT_STREQ(r->szShareFolderUid, L"F1");
    EXPECT_STREQ(r->lpSid, "S1");
    EXPECT_STREQ(r->lpShareFolderSid, "FS1");
    EXPECT_EQ(r->llFileSize, 10);
    EXPECT_EQ(r->llOffset, 4);
    // A FILETIME counts steps of 100 nanoseconds from the year 1601 in two 32-bit halves. The
    // file_time of 0 is the start of 1970, which is 116444736000000000 on that scale.
    const ULONGLONG time =
        (static_cast<ULONGLONG>(r->ftFileTime.dwHighDateTime) << 32) | r->ftFileTime.dwLowDateTime;
    EXPECT_EQ(time, 116444736000000000ull);

    // The parameters split at '&' and '=': the sid is the sid whatever comes first.
    auto* swapped = Read<VHttpDownloadData>(
        L"func=download_file?share_folder_sid=X&sid=Y&nas_uid=N&nas_cuid=C&share_folder_uid=F&file_path=/p"
        L"&offset=&file_time=1&file_size=3",
        VHTTP_REQUEST_DOWNLOAD_FILE);
    // share_folder_sid comes before sid here and ends in the same letters, so a search for "sid="
    // in the whole text would have found X.
    ASSERT_NE(swapped, nullptr);
    EXPECT_STREQ(swapped->lpSid, "Y");
    EXPECT_STREQ(swapped->lpShareFolderSid, "X");
    EXPECT_EQ(swapped->llOffset, 0) << "\"offset=&\"";
    const ULONGLONG one = (static_cast<ULONGLONG>(swapped->ftFileTime.dwHighDateTime) << 32) |
                          swapped->ftFileTime.dwLowDateTime;
    // One second later than the 0 above, which is 10000000 steps of 100 nanoseconds.
    EXPECT_EQ(one, 116444736010000000ull);

    // An empty offset reads as 0 both before another parameter and at the very end, where no '&'
    // follows it.
    auto* last =
        Read<VHttpDownloadData>(kDownload.substr(0, kDownload.find(L"&offset=")) + L"&nas_cuid=C1&offset=",
                                VHTTP_REQUEST_DOWNLOAD_FILE);
    ASSERT_NE(last, nullptr) << "\"offset=\" last";
    EXPECT_EQ(last->llOffset, 0);
}

TEST_F(LanRequest, NamesMatchWholeInAnyCaseAndTheFirstCounts) {
    // Besides the mixed case, this request carries a repeated nas_uid, an unknown name and a bare
    // word without '='; none of them makes it fail.
    auto* r = Read<VHttpCheckPermissionData>(
        L"func=check_permission?NAS_UID=AbC&Share_Folder_UID=Fx&nas_uid=other&xsid=no&SID=Sid1"
        L"&share_folder_sid=Q&nas_cuid=c&unknown=1&bare",
        VHTTP_REQUEST_CHECK_PERMISSION);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->szNasUid, L"AbC") << "values keep their case; the first counts";
    EXPECT_STREQ(r->szShareFolderUid, L"Fx");
    EXPECT_STREQ(r->lpSid, "Sid1") << "\"xsid=\" is another name";
    EXPECT_STREQ(r->lpShareFolderSid, "Q");
}

TEST_F(LanRequest, RefusedValuesFailTheRequestWithTheirNumbers) {
    const std::wstring good = L"func=check_permission?nas_uid=N&nas_cuid=C&share_folder_uid=F&sid=S"
                              L"&share_folder_sid=Q";
    // The unchanged request is accepted first, so the check_permission refusals below come from
    // the one value each of them changes or leaves out.
    ASSERT_NE(Read<VHttpCheckPermissionData>(good, VHTTP_REQUEST_CHECK_PERMISSION), nullptr);
    // An empty value and a missing name are different refusals: the first is logged with a number
    // of its own, the second is not. A download without any offset fails as well, although an
    // empty offset is read as 0.
    const struct {
        std::wstring request;
        LPCWSTR line; // the refusal's log line, or null for a missing name
    } cases[] = {
        {L"func=check_permission?nas_uid=" + std::wstring(260, L'n') +
             L"&nas_cuid=C&share_folder_uid=F&sid=S&share_folder_sid=Q",
         L"AddData failed(41)"},
        {L"func=check_permission?nas_uid=N&nas_cuid=&share_folder_uid=F&sid=S&share_folder_sid=Q",
         L"AddData failed(67)"},
        {L"func=check_permission?nas_uid=N&nas_cuid=C&share_folder_uid=F&sid=&share_folder_sid=Q",
         L"AddData failed(38)"},
        {L"func=check_permission?nas_uid=N&nas_cuid=C&share_folder_uid=F&sid=S", nullptr},
        {L"func=download_file?sid=S&share_folder_sid=Q&nas_uid=N&nas_cuid=C&share_folder_uid=F&file_path="
         L"&offset=0&file_time=1&file_size=1",
         L"AddData failed(62)"},
        {L"func=download_file?sid=S&share_folder_sid=Q&nas_uid=N&nas_cuid=C&share_folder_uid=F&file_path=/a"
         L"&file_time=1&file_size=1",
         nullptr},
        {L"func=search_engine&nas_uid=N&nas_cuid=C&share_folder_uid=F&file_path=/a&file_time=&file_size=1"
         L"&local_user_uid=U",
         L"AddData failed(5)"},
        {L"func=auth_2?auth_data=&iv=00", L"AddData failed(18)"},
        {L"func=auth_1?auth_data=A&file_path=&local_user_uid=U&nas_uid=" + std::wstring(260, L'n') +
             L"&share_folder_uid=F&file_time=&file_size=&digest=D&iv=I&nas_cuid=C",
         L"AddData failed(7)"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a line logged by an earlier request cannot satisfy this one.
        win32test::ClearDebugOutput();
        int kind = 0;
        std::wstring text;
        // The func name is good in each case, so the refusal has to come from GetData.
        ASSERT_TRUE(CWebSocketServerJob::ParseURL(c.request, kind, text));
        // A non-null start value shows that GetData itself clears the pointer when it fails. It is
        // never followed.
        void* record = reinterpret_cast<void*>(1);
        EXPECT_FALSE(CHttpServerJob::GetData(kind, &record, text)) << CStringA(c.request.c_str()).GetString();
        EXPECT_EQ(record, nullptr);
        if (c.line) {
            EXPECT_TRUE(telvatest::DebugOutputHas(c.line)) << CStringA(c.line).GetString();
        }
        // Logged for each failed request, on top of the line for a refused value where there is
        // one.
        EXPECT_TRUE(telvatest::DebugOutputHas(L"ExtractData failed("));
    }
    // The longest value that fits: with its closing zero it takes 260 characters, and the 260
    // letters refused above would need 261.
    std::wstring longest(259, L'n');
    auto* r = Read<VHttpCheckPermissionData>(L"func=check_permission?nas_uid=" + longest +
                                                 L"&nas_cuid=C&share_folder_uid=F&sid=S&share_folder_sid=Q",
                                             VHTTP_REQUEST_CHECK_PERMISSION);
    ASSERT_NE(r, nullptr) << "259 characters fit";
    EXPECT_EQ(std::wstring(r->szNasUid), longest);
}

TEST_F(LanRequest, AFirstStepMayNameNoFileAndFilePathBlanksComeOnlyFromEscapes) {
    // With an empty file_path the empty time and size are accepted as well, whereas the search
    // above, which names a file, is refused for its empty file_time.
    auto* r = Read<VHttpAuth1Data>(L"func=auth_1?auth_data=AD&file_path=&local_user_uid=U&nas_uid=N"
                                   L"&share_folder_uid=F&file_time=&file_size=&digest=D&iv=I&nas_cuid=C",
                                   VHTTP_REQUEST_AUTH_1);
    ASSERT_NE(r, nullptr);
    // No path is a null pointer and not an empty string, so code that uses the record has to test
    // for it.
    EXPECT_EQ(r->lpFilePath, nullptr);
    EXPECT_EQ(r->llFileSize, 0);
    EXPECT_STREQ(r->szPeerUserUid, L"U");
    EXPECT_STREQ(r->lpAuthData, "AD");
    EXPECT_STREQ(r->lpDigest, "D");
    EXPECT_STREQ(r->lpIv, "I");

    auto* p = Read<VHttpCheckFilePresentData>(
        L"func=check_file_present?file_path=/a b%20c.txt&nas_uid=N&share_folder_uid=F&sid=S"
        L"&share_folder_sid=Q&file_time=12abc&file_size=-7&nas_cuid=C",
        VHTTP_REQUEST_CHECK_FILE_PRESENT);
    ASSERT_NE(p, nullptr);
    // ParseURL drops blanks before GetData decodes the path, so "/a b%20c.txt" is first
    // "/ab%20c.txt" and then "/ab c.txt". Decoding first would lose both blanks.
    EXPECT_STREQ(p->lpFilePath, L"/ab c.txt") << "a literal blank goes, \"%20\" is one";
    EXPECT_EQ(p->llFileSize, -7);
    const ULONGLONG time =
        (static_cast<ULONGLONG>(p->ftFileTime.dwHighDateTime) << 32) | p->ftFileTime.dwLowDateTime;
    // "12abc" counts as 12 seconds, which adds 120000000 to the start of 1970. The size above
    // keeps its minus sign in the same way.
    EXPECT_EQ(time, 116444736000000000ull + 12ull * 10000000ull) << "C rules: the leading digits";
}

TEST_F(LanRequest, SecretsStayOutOfTheLogLines) {
    const std::wstring request =
        L"func=sharefolder_auth_1?auth_data=SECRETAUTH&file_path=/x&nas_uid=N"
        L"&share_folder_uid=F&file_time=1&file_size=1&Digest=SECRETDIGEST&iv=SECRETIV"
        L"&sid=SECRETSID&share_folder_sid=SECRETFOLDER";
    // The values of five names are masked, with "Digest" recognised in any case, while the names
    // keep their spelling and the other values stay readable.
    EXPECT_EQ(VHttpServerShownRequest(request),
              L"func=sharefolder_auth_1?auth_data=***&file_path=/x&nas_uid=N&share_folder_uid=F&file_time=1"
              L"&file_size=1&Digest=***&iv=***&sid=***&share_folder_sid=***");
    // The request as received still has the blanks the job drops before it reads names.
    EXPECT_EQ(VHttpServerShownRequest(L"func=auth_2?auth_data =SECRETAUTH&I v=SECRETIV&x=1"),
              L"func=auth_2?auth_data =***&I v=***&x=1");
    int kind = 0;
    std::wstring text;
    ASSERT_TRUE(CWebSocketServerJob::ParseURL(request, kind, text));
    void* record = nullptr;
    EXPECT_FALSE(CHttpServerJob::GetData(kind, &record, text)) << "no nas_cuid";
    // Shows that the request text really was logged; without this the secrets check below would
    // also pass on an empty log.
    EXPECT_TRUE(telvatest::DebugOutputHas(L"nas_uid=N")) << "the text is shown at the detail bit";
    telvatest::ExpectNoSecretLogged({"SECRETAUTH", "SECRETDIGEST", "SECRETIV", "SECRETSID", "SECRETFOLDER"});
}

TEST(LanRequestEvents, EachKindHasItsBeginAndEndEvents) {
    // Kinds 1 to 5 have their codes in pairs: kind 1 gives 0 and 1, kind 5 gives 8 and 9. Kinds 6
    // and 8 do not follow the formula, so they are checked one by one.
    for (int kind = 1; kind <= 5; ++kind) {
        EXPECT_EQ(CHttpServerJob::GetEventCode(kind, true), 2 * kind - 2);
        EXPECT_EQ(CHttpServerJob::GetEventCode(kind, false), 2 * kind - 1);
    }
    EXPECT_EQ(CHttpServerJob::GetEventCode(6, true), 17);
    EXPECT_EQ(CHttpServerJob::GetEventCode(6, false), 18);
    EXPECT_EQ(CHttpServerJob::GetEventCode(8, true), 20);
    EXPECT_EQ(CHttpServerJob::GetEventCode(8, false), 21);
    // A kind without events gives -1, which cannot be mistaken for a code, since 0 is the begin
    // event of kind 1.
    for (int kind : {0, 7, 9, 10})
        EXPECT_EQ(CHttpServerJob::GetEventCode(kind, true), -1) << kind;
}

// The reply without its layout: the JSON text with every blank and line break removed.
std::string Compact(const std::string& json) {
    // Blanks inside the values go as well, so the expected texts and the values put into the
    // records have none.
    std::string out;
    for (char c : json)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

// A heap copy with room for the closing zero, because the record that holds it is later handed to
// FreeData, which could not release a literal.
char* Text(const char* s) {
    char* copy = new char[strlen(s) + 1];
    strcpy(copy, s);
    return copy;
}

TEST(LanResponse, EachKindSaysWhatItsPeerReads) {
    std::string out;
    VHttpAuth1Data a1{};
    wcscpy(a1.szLocalUserUid, L"me");
    wcscpy(a1.szComputerName, L"PC-1");
    a1.lpOutAuthData = Text("abcd");
    a1.lpOutIv = Text("0011");
    // What the peer sent is in the record too, but the reply carries lpOutAuthData; the exact
    // comparison below would show this text if it leaked.
    a1.lpAuthData = Text("peer-secret");
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_AUTH_1, 0, &a1, 1, out));
    EXPECT_EQ(Compact(out),
              R"({"status":1,"local_user_uid":"me","auth_data":"abcd","iv":"0011","computer_name":"PC-1"})");
    EXPECT_NE(out.find('\n'), std::string::npos) << "the formatted print";
    // A first step answers 5 for each of these four results, so the peer cannot tell them apart; 4
    // is passed on as it is.
    for (int refused : {3, 6, 7, 8}) {
        ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_AUTH_1, 0, &a1, refused, out));
        EXPECT_EQ(Compact(out), R"({"status":5})") << refused;
    }
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_AUTH_1, 0, &a1, 4, out));
    EXPECT_EQ(Compact(out), R"({"status":4})");
    // FreeData takes a record made with new, so the local one is copied to the heap. The copy is
    // shallow and its pointers are the same, so they are freed once and a1 must not be used
    // afterwards.
    CHttpServerJob::FreeData(VHTTP_REQUEST_AUTH_1, new VHttpAuth1Data(a1));

    VHttpShareFolderAuth1Data s1{};
    s1.lpOutAuthData = Text("ab");
    s1.lpOutIv = Text("cd");
    // Filled in to show that this kind leaves the user UID out, unlike auth_1.
    wcscpy(s1.szLocalUserUid, L"never-sent");
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_SHAREFOLDER_AUTH_1, 0, &s1, 1, out));
    EXPECT_EQ(Compact(out), R"({"status":1,"auth_data":"ab","iv":"cd"})");
    CHttpServerJob::FreeData(VHTTP_REQUEST_SHAREFOLDER_AUTH_1, new VHttpShareFolderAuth1Data(s1));

    VHttpAuth2Data a2{};
    a2.lpSid = Text("s1");
    a2.lpShareFolderSid = Text("f1");
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_AUTH_2, 0, &a2, 1, out));
    EXPECT_EQ(Compact(out), R"({"status":1,"sid":"s1","share_folder_sid":"f1"})");
    // The second step passes 7 on, where the first step would have sent 5.
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_AUTH_2, 0, &a2, 7, out));
    EXPECT_EQ(Compact(out), R"({"status":7})");
    // A nonzero second argument overrides the status: the 1 that gave the two sids above now gives
    // a bare 9.
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_AUTH_2, 1, &a2, 1, out));
    EXPECT_EQ(Compact(out), R"({"status":9})") << "the controller refused";
    CHttpServerJob::FreeData(VHTTP_REQUEST_AUTH_2, new VHttpAuth2Data(a2));

    VHttpSearchEngineData se{};
    se.lpUserUidList = new WCHAR[4];
    wcscpy(se.lpUserUidList, L"a;b");
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_SEARCH_ENGINE, 0, &se, 7, out));
    EXPECT_EQ(Compact(out), R"({"status":0})") << "a search sends 1, 3 or 4";
    // The list is set throughout, yet it is sent with status 4 and not with 3.
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_SEARCH_ENGINE, 0, &se, 3, out));
    EXPECT_EQ(Compact(out), R"({"status":3})");
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_SEARCH_ENGINE, 0, &se, 4, out));
    EXPECT_EQ(Compact(out), R"({"status":4,"user_uid_list":"a;b"})");
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_SEARCH_ENGINE, 1, &se, 4, out));
    EXPECT_EQ(Compact(out), R"({"status":9})");
    CHttpServerJob::FreeData(VHTTP_REQUEST_SEARCH_ENGINE, new VHttpSearchEngineData(se));

    // Null data is accepted for kinds whose reply is a bare status. The status 1 passed for no
    // kind at all is answered with 0.
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_NONE, 0, nullptr, 1, out));
    EXPECT_EQ(Compact(out), R"({"status":0})");
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_CHECK_PERMISSION, 0, nullptr, 6, out));
    EXPECT_EQ(Compact(out), R"({"status":6})");
    // A download has no JSON reply. The output still held the text of the call before, so finding
    // it empty shows that a refusal clears it.
    EXPECT_FALSE(MakeResponse(VHTTP_REQUEST_DOWNLOAD_FILE, 0, nullptr, 1, out));
    EXPECT_TRUE(out.empty());
}

TEST(LanResponse, ALongListOfPeersIsCutAtAWholeEntry) {
    // The JSON around the list, as printed, with an empty list.
    VHttpSearchEngineData se{};
    std::string out;
    // Replaces the list and prints the reply again. The record owns the array, so the old one is
    // deleted first; on the first call it is null, which delete allows. Status 4 is the one that
    // carries the list.
    auto withList = [&](const std::wstring& list) {
        delete[] se.lpUserUidList;
        se.lpUserUidList = new WCHAR[list.size() + 1];
        wcscpy(se.lpUserUidList, list.c_str());
        EXPECT_TRUE(MakeResponse(VHTTP_REQUEST_SEARCH_ENGINE, 0, &se, 4, out));
    };
    withList(L"x");
    // Measured with a list of one character, which is then taken off, so the frame counts
    // everything around the entries, including the name and the quotes.
    const size_t frame = out.size() - 1;
    // One entry filling the reply to 2047 bytes exactly is sent whole.
    const std::wstring whole(2047 - frame, L'u');
    withList(whole);
    EXPECT_EQ(out.size(), 2047u);
    EXPECT_NE(out.find(CStringA(whole.c_str()).GetString()), std::string::npos);
    // A second entry that makes it 2048 goes; the first stays.
    const std::wstring first(2047 - frame - 1, L'v');
    withList(first + L";w");
    // first is one character short of filling the reply, so ";w" would bring it to 2048. The
    // separator goes together with the cut entry, which leaves 2046 and not 2047.
    EXPECT_EQ(out.size(), 2046u);
    EXPECT_EQ(Compact(out), R"({"status":4,"user_uid_list":")" + std::string(first.size(), 'v') + "\"}");
    // One entry too long for any reply leaves the list out.
    withList(std::wstring(3000, L'z'));
    // The name user_uid_list goes too, so the peer gets neither a partial UID nor an empty list.
    EXPECT_EQ(Compact(out), R"({"status":4})");
    // The heap copy takes over the array of the last list, so nothing may call withList after
    // this.
    CHttpServerJob::FreeData(VHTTP_REQUEST_SEARCH_ENGINE, new VHttpSearchEngineData(se));
}

} // namespace
