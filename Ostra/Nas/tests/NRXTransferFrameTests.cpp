// The transfer frame without a NAS: how a NAS path becomes folder, name and slave-id
// prefix, the URL root, the single-file body as the NAS expects it byte for byte (and again
// after a rewind), and the time conversion.
#include "NRXTransfer.h"
#include "NRXText.h"
#include "NRXTransferFrame.h"

#include "FileBytes.h"
#include "Files.h"
#include "NasLayerTest.h"
#include "Text.h"

#include <gtest/gtest.h>

namespace {

using nrxtest::ContextPtr;
using nrxtest::MakeContext;

// The root field holds only the expected slave-id prefix with its closing slash. It is null for
// the web file manager, whose URL has no place for one.
struct PathCase {
    const wchar_t* path;
    const wchar_t* ownSlave;
    const wchar_t* target;
    int syncCgi;
    const char* root;
    const wchar_t* folder;
    const wchar_t* name;
};

TEST(NRXTransferPathTest, FolderNameAndPrefix) {
    const char* sync = "http://nas:8080/%scgi-bin/telva/telvasrv.cgi";
    const char* wfm = "http://nas:8080/cgi-bin/filemanager/utilRequest.cgi";
    // A path that ends in a slash names a folder, so its name part is empty. A file directly below
    // the root has an empty folder, with or without the leading slash.
    const PathCase cases[] = {
        {L"report.txt", L"S0", L"", 1, "", L"", L"report.txt"},
        {L"/report.txt", L"S0", L"", 1, "", L"", L"report.txt"},
        {L"/Public/a/", L"S0", L"", 1, "", L"/Public/a", L""},
        {L"/Public/a/b.txt", L"S0", L"S9", 1, "S9/", L"/Public/a", L"b.txt"},
        {L"/Public/a/b.txt", L"S0", L"s0", 1, "", L"/Public/a", L"b.txt"},
        {L"/Public/a/b.txt", L"", L"S9", 1, "", L"/Public/a", L"b.txt"},
        // In a team folder: its path, and the node holding it unless it is the own one.
        {L"/home/.Telva/TeamA/sub/b.txt", L"S0", L"S9", 1, "s1/", L"/Team/A/sub", L"b.txt"},
        {L"/home/.Telva/TeamA/b.txt", L"S0", L"", 1, "s1/", L"/Team/A", L"b.txt"},
        {L"/home/.Telva/TeamA/b.txt", L"S1", L"S9", 1, "", L"/Team/A", L"b.txt"},
        {L"/home/.Telva/TeamA/b.txt", L"", L"S9", 1, "", L"/Team/A", L"b.txt"},
        {L"/home/.Telva/TeamA", L"S0", L"", 1, "s1/", L"/Team/A", L""},
        {L"/home/.Telva/TeamA/", L"S0", L"", 1, "s1/", L"/Team/A", L""},
        {L"/home/.Telva/Other/b.txt", L"S0", L"", 1, "", L"/home/.Telva/Other", L"b.txt"},
        // The web file manager: no lookup, never a prefix.
        {L"/home/.Telva/TeamA/b.txt", L"S0", L"S9", 0, nullptr, L"/home/.Telva/TeamA", L"b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(c.path) + " own " + win32::WideToUtf8(c.ownSlave) + " target " +
                     win32::WideToUtf8(c.target));
        ContextPtr ctx = MakeContext(L"sid", c.syncCgi);
        nrxtest::SetText(ctx->szSlaveID, c.ownSlave);
        // The three lists run in parallel: entry i of each describes one team folder. They end in
        // a slash, but a mapped folder comes back without it.
        LPCWSTR origins[] = {L"/home/.Telva/TeamA/", L"/home/.Telva/TeamB/"};
        LPCWSTR teams[] = {L"/Team/A/", L"/Team/B/"};
        LPCWSTR slaves[] = {L"s1", L"S2"};
        ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 2, origins, teams, slaves), 0);

        // From here each case takes the way of a real transfer: the split finds the folder and its
        // node, NRXSlavePrefix weighs that node against the session's own and the caller's target,
        // PrefixForUrl makes it fit for a URL, and CgiRoot puts it before cgi-bin.
        const NRXTransferPath p = NRXSplitTransferPath(ctx.get(), c.path);
        EXPECT_EQ(p.strFolder, c.folder);
        EXPECT_EQ(p.strName, c.name);
        std::string prefix;
        ASSERT_TRUE(NRXRequest::PrefixForUrl(NRXSlavePrefix(ctx.get(), p.strTeamSlaveID, c.target), prefix));
        NRXRequest r(L"test", L"nas", 8080);
        ASSERT_TRUE(r.Prepare());
        // The format is used only for the sync CGI, because the prefix of the other case is null.
        const std::string expected = c.syncCgi ? NRXFormatA(sync, c.root) : wfm;
        EXPECT_EQ(r.CgiRoot(ctx.get(), prefix), expected);
    }
}

TEST(NRXTransferPathTest, TeamFoldersWithoutSlaveIdsNeedAnEmptyOwnId) {
    ContextPtr ctx = MakeContext(L"sid");
    LPCWSTR origins[] = {L"/home/.Telva/TeamA/"};
    LPCWSTR teams[] = {L"/Team/A/"};
    // A null node list is accepted when it is stored. Whether the lists may be used is decided at
    // each split, so setting the own id afterwards turns the same lists off.
    ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 1, origins, teams, nullptr), 0);
    EXPECT_EQ(NRXSplitTransferPath(ctx.get(), L"/home/.Telva/TeamA/x").strFolder, L"/Team/A");
    nrxtest::SetText(ctx->szSlaveID, L"S0");
    EXPECT_EQ(NRXSplitTransferPath(ctx.get(), L"/home/.Telva/TeamA/x").strFolder, L"/home/.Telva/TeamA")
        << "a cluster node's own lists must name the nodes";
}

TEST(NRXTransferTextTest, FormTextsAndTheirLengths) {
    for (const std::string name : {"", "a", "résumé.txt"}) {
        // The name stands twice in the leading text and counts in UTF-8 bytes: "résumé.txt" has 10
        // characters but 12 bytes, which gives 249 + 24 = 273. These lengths go into the announced
        // body size, so a changed text must change them too.
        EXPECT_EQ(NRXFileFormLeading(name).size(), 249 + 2 * name.size()) << name;
    }
    // The closing text is 151 bytes plus the length of its argument: 6, 14 and 15 give 157, 165
    // and 166.
    EXPECT_EQ(NRXFileFormClosing("Upload").size(), 157u);
    EXPECT_EQ(NRXFileFormClosing("chunked_upload").size(), 165u);
    EXPECT_EQ(NRXFileFormClosing("upload_and_move").size(), 166u);
    std::string s;
    ASSERT_TRUE(NRXQueryText(L"/Public/in dir/a&b", s));
    EXPECT_EQ(s, "%2FPublic%2Fin%20dir%2Fa%26b");
    // One character above the limit makes the call fail instead of cutting the value short.
    EXPECT_FALSE(NRXQueryValue(std::wstring(260, L'a'), s)) << "a value from the NAS fits 259 bytes";
}

// A download's reply head, line by line: only a 200 status line lets the body through, a
// 403 says the access was denied, and the length comes from a "Content-Length: " field in
// any case of letters.
TEST(NRXTransferTextTest, DownloadReplyStatusAndLength) {
    const struct {
        // A std::string, because two cases carry a zero byte and give their full lengths, 33 and
        // 18. Reading stops at that byte, so the 500 behind it does not end the transfer.
        std::string line;
        bool goesOn;
        // A 404 stops the transfer and leaves the status untouched; only a 403 sets it. The length
        // needs exactly one blank before its digits: with two blanks or none it stays at -1.
        int status;     // -1: untouched
        int64_t length; // -1: untouched
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", true, -1, -1},
        {"HTTP/2 200\r\n", true, -1, -1},
        {"http/1.0 0200 OK\r\n", true, -1, -1},
        {"HTTP/1.1 403 Forbidden\r\n", false, ERROR_ACCESS_DENIED, -1},
        {"HTTP/1.1 404 Not Found\r\n", false, -1, -1},
        {"HTTP/1.1 99999999999999999999999 Huge\r\n", false, -1, -1},
        {"HTTP/1.1 abc HTTP/1.0 403\r\n", false, ERROR_ACCESS_DENIED, -1},
        {"HTTP/1.1.1 200\r\n", true, -1, -1},
        {"HTTP/ 200\r\n", true, -1, -1},
        {"Content-Length: 4096\r\n", true, -1, 4096},
        {"content-LENGTH: 12\r\n", true, -1, 12},
        {"X-Original-Content-Length: 9\r\n", true, -1, 9},
        {"Content-Length:  7\r\n", true, -1, -1},
        {"Content-Length:7\r\n", true, -1, -1},
        {"Content-Length: \r\n", true, -1, -1},
        {std::string("Content-Length: 5\0 HTTP/1.1 500\r\n", 33), true, -1, 5},
        {std::string("X: \0HTTP/1.1 500\r\n", 18), true, -1, -1},
        {"\r\n", true, -1, -1},
    };
    for (const auto& c : cases) {
        // The seen flag starts at 0 and must be 1 after every line, the blank one included: it
        // tells that some part of a reply has arrived.
        int seen = 0, status = -1;
        int64_t length = -1;
        EXPECT_EQ(NRXReadStatusAndLength(c.line, &seen, &status, &length), c.goesOn) << c.line;
        EXPECT_EQ(seen, 1) << c.line;
        EXPECT_EQ(status, c.status) << c.line;
        EXPECT_EQ(length, c.length) << c.line;
    }
}

TEST(NRXTransferTextTest, FileTimeToUnixSecondsTruncatesTowardZero) {
    // The Unix epoch as a FILETIME, counted in steps of 100 ns from 1601, so one second is
    // 10,000,000 steps. Five steps before it give 0, where rounding down would give -1.
    const int64_t epoch = 116444736000000000LL;
    const struct {
        int64_t ft;
        int64_t seconds;
    } cases[] = {{epoch, 0},
                 {epoch + 19999999, 1},
                 {epoch - 5, 0},
                 {epoch - 10000000, -1},
                 {epoch + 17000000000000000LL, 1700000000}};
    for (const auto& c : cases)
        EXPECT_EQ(FileTimeToUnixTime(c.ft), c.seconds) << c.ft;
}

class NRXTransferBodyTest : public telvatest::TelvaTest {};

// The body a handle upload streams for "report 1.txt" is the golden file, whatever pieces
// the HTTP client asks for, and the same again after a rewind.
TEST_F(NRXTransferBodyTest, SingleFileBodyIsTheGoldenFileAndRewinds) {
    const std::string golden = telvatest::ReadFileBytes(std::string(NRX_TEST_GOLDEN) + "/upload_report.bin");
    // 249 + 2 * 12 for the name "report 1.txt", 13 bytes of content and 157 of closing text make
    // 443.
    ASSERT_EQ(golden.size(), 443u);
    const std::string content = "hello\r\nworld\n";
    const std::string path = ScratchFolder() + "/report 1.txt";
    // The two extra bytes in front must never be sent. The handle is moved past them, which shows
    // that the body starts at the handle's position and not at the start of the file.
    telvatest::WriteFileBytes(path, "XX" + content);
    HANDLE h = CreateFileW(nrxtest::WinPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER two{};
    two.QuadPart = 2;
    ASSERT_TRUE(SetFilePointerEx(h, two, nullptr, FILE_BEGIN));

    NRXTransferBody body(L"nas:80", L"/Public/report 1.txt");
    body.leading = NRXFileFormLeading("report 1.txt");
    body.closing = NRXFileFormClosing("Upload");
    NRXBodyFile file;
    file.hFile = h;
    // The length counts from the handle's position: 13 bytes, not the 15 of the file.
    file.llLength = file.llTotal = static_cast<int64_t>(content.size());
    body.files.push_back(file);
    ASSERT_TRUE(body.Prepare());
    EXPECT_EQ(body.Size(), static_cast<int64_t>(golden.size()));
    // Pieces of 7 bytes fall across the borders between leading text, file and closing text,
    // single bytes meet every border, and the last size is larger than the whole body.
    for (size_t piece : {size_t(7), size_t(1), size_t(65536)}) {
        SCOPED_TRACE(piece);
        std::string sent;
        std::vector<char> buffer(piece);
        // The bound keeps a faulty Read from looping forever. The longest pass, byte by byte,
        // needs 443 reads and one more that returns 0 for the end.
        for (int calls = 0; calls < 1000; ++calls) {
            const int64_t n = body.Read(buffer.data(), buffer.size());
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            sent.append(buffer.data(), static_cast<size_t>(n));
        }
        EXPECT_EQ(sent, golden) << "read from where the handle stood, without a routine";
        EXPECT_EQ(body.Remaining(), 0);
        // The rewind has to bring the file back to offset 2; going to 0 would put "XX" into the
        // next pass.
        ASSERT_TRUE(body.Rewind());
    }
    CloseHandle(h);
}

} // namespace
