// The FTP connection: login and logout, what the replies of a real server turn into
// (features, times), the command channel and the keep-alive thread.
#include "FtpConnectionTest.h"

#include "Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using ftptest::FtpConnectionTest;
using telvatest::FtpServer;
using telvatest::FtpServerKind;

// Runs the connection against a live local server and checks both ends: the results the client
// gets, and the commands and sessions in the server's journal. The fixture registers what
// OpenConnection and Ftp open and expects each close in the tear-down to succeed, so a test that
// ends a connection itself has to use CloseNow or Discard. SetReply fixes the server's answer to
// one command and must come before that command is sent, which for FEAT and HELP means before the
// login. Count matches whole command lines, so a command with arguments is not counted under its
// bare word.
size_t Count(const std::vector<std::string>& lines, const std::string& command) {
    size_t n = 0;
    for (const auto& line : lines)
        n += line == command ? 1 : 0;
    return n;
}

// Must directly follow the command whose reply is wanted, since it reads the last reply the
// connection holds.
std::wstring Reply(CVWinInetConnection* c) {
    WCHAR reply[CVWinInetConnection::kReplyChars];
    EXPECT_EQ(c->GetLastReply(reply), 0);
    return reply;
}

TEST_F(FtpConnectionTest, LoginGivesTheRootUrlAndSchemeOrSaysWhyNot) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(OstraGetConnectionPathName(c), RootUrl("/pub")) << "one trailing / removed";
    OstraConnectionInformation* record = new OstraConnectionInformation();
    EXPECT_EQ(OstraGetConnectionInformation(c, 0x7, nullptr, nullptr, record), 0);
    EXPECT_EQ(record->nConnectionScheme, OSTRA_SCHEME_FTP);
    EXPECT_EQ(record->nConnectionType, OSTRA_CONNECTION_FTP);
    delete record;
    EXPECT_EQ(OstraIsConnectionSupportSetFileTime(c), 1) << "pyftpdlib offers MFMT";
    EXPECT_EQ(OstraIsConnectionSupportGetFileTime(c), 1);

    std::wstring upper = RootUrl("/pub/");
    // Only the three letters of the scheme are replaced; the rest of the URL stays as it was. The
    // same replacement below turns "ftp" into "ftps", which is refused as a parameter.
    upper.replace(0, 3, L"FTP");
    int code = -2;
    EXPECT_NE(OpenConnection(2, upper, L"ann", L"secret", 0x4, &code), nullptr) << "the scheme in any case";
    std::wstring secure = RootUrl("/pub/");
    secure.replace(0, 3, L"ftps");
    EXPECT_EQ(OpenConnection(2, secure, L"ann", L"secret", 0x4, &code), nullptr);
    EXPECT_EQ(code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenConnection(2, RootUrl("/"), L"ann", L"wrong", 0x4, &code), nullptr);
    EXPECT_EQ(code, ERROR_LOGON_FAILURE);
    EXPECT_EQ(OpenConnection(2, RootUrl("/missing/"), L"ann", L"secret", 0x4, &code), nullptr);
    EXPECT_EQ(code, ERROR_INTERNET_EXTENDED_ERROR) << "a root folder that cannot be entered";

    // The refused logins above close their sessions on their own time, so a late QUIT of
    // theirs may still reach the journal; only a session opened after this point is traffic.
    int lastSession = 0;
    // Journal entries are told apart by session number. If the highest so far is 5, a late QUIT of
    // session 4 passes the check below, while a new session 6 would fail it.
    for (const telvatest::FtpJournalEntry& e : server.Journal())
        lastSession = std::max(lastSession, e.session);
    ASSERT_TRUE(server.ClearJournal());
    EXPECT_EQ(OpenConnection(2, RootUrl("/pub/"), L"ann", L"secret", 0x1 | 0x4, &code), nullptr);
    EXPECT_EQ(code, ERROR_INVALID_PARAMETER);
    for (const telvatest::FtpJournalEntry& e : server.Journal())
        EXPECT_LE(e.session, lastSession) << "open flag 1 is refused before any traffic: " << e.line;

    const std::wstring url = RootUrl("/pub/");
    // With the server stopped, the tear-down skips its count of QUITs and sessions, but the two
    // connections opened above must still close with 0.
    server.Stop();
    EXPECT_EQ(OpenConnection(2, url, L"ann", L"secret", 0x4, &code), nullptr);
    EXPECT_EQ(code, -1) << "a closed port";
}

TEST_F(FtpConnectionTest, VsftpdOffersTimesToReadButNotToSet) {
    if (const std::string why = FtpServer::VsftpdUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    FtpServer vsftpd;
    // A second server beside the fixture's own, so the URL has to come from this object and not
    // from RootUrl. The tear-down's session count covers only the fixture's server.
    ASSERT_TRUE(vsftpd.Start(FtpServerKind::Vsftpd, ScratchFolder("vsroot"))) << vsftpd.Error();
    int code = 0;
    CVConnection* c = OpenConnection(2, vsftpd.WideUrl("/pub/"), L"anonymous", L"", 0x4, &code);
    ASSERT_NE(c, nullptr) << code;
    EXPECT_EQ(OstraIsConnectionSupportSetFileTime(c), 0);
    EXPECT_EQ(OstraIsConnectionSupportGetFileTime(c), 1);
}

TEST_F(FtpConnectionTest, FeaturesComeFromFeatAndHelpWordsAsWritten) {
    // Features are read during the login, so both replies have to be in place before Ftp is
    // called.
    ASSERT_TRUE(server.SetReply(
        "FEAT", "211-Features:\r\n MDTM\r\n SIZE\r\n UTF8\r\n MLST type*;size*;modify*;\r\n211 End"));
    ASSERT_TRUE(server.SetReply("HELP", "214-The commands:\r\n MFMT* mdtm\r\n214 End"));
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->IsSupportGetFileTime(), 1);
    EXPECT_EQ(c->IsSupportSetFileTime(), 0) << "MFMT* and mdtm name nothing";
    EXPECT_TRUE(c->HasFeature(VFTP_SIZE));
    EXPECT_TRUE(c->HasFeature(VFTP_UTF8));
    EXPECT_TRUE(c->HasFeature(VFTP_MLST));
    // The MLST line in the FEAT reply does not imply MLSD, which is a feature of its own.
    EXPECT_FALSE(c->HasFeature(VFTP_MLSD));
}

TEST_F(FtpConnectionTest, TimesOfMdtmAndMlstAndTheFolderAfterwards) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    // The third field is the day of the week and the fourth the day, so this is Monday 2 January
    // 2023, 03:04:05.
    SYSTEMTIME st{2023, 1, 1, 2, 3, 4, 5, 0};
    FILETIME expected{};
    SystemTimeToFileTime(&st, &expected);
    auto same = [&](const FILETIME& t) {
        return t.dwLowDateTime == expected.dwLowDateTime && t.dwHighDateTime == expected.dwHighDateTime;
    };
    FILETIME time{};
    // With a fixed reply the path need not exist on the server.
    ASSERT_TRUE(server.SetReply("MDTM", "213 20230102030405"));
    EXPECT_EQ(c->GetTimeByMDTM(L"/pub/any", &time), 0);
    EXPECT_TRUE(same(time));
    ASSERT_TRUE(server.SetReply("MDTM", "213 20230102030405.123"));
    // Cleared so that the value left by the call before cannot pass for a new result.
    time = {};
    EXPECT_EQ(c->GetTimeByMDTM(L"/pub/any", &time), 0);
    EXPECT_TRUE(same(time));
    ASSERT_TRUE(server.SetReply("MDTM", "550 /pub/213.txt: not found"));
    EXPECT_EQ(c->GetTimeByMDTM(L"/pub/213.txt", &time), -1);

    ASSERT_TRUE(server.SetReply("MLST", "250-Listing a\r\n type=file;modify=20230102030405; a\r\n250 End"));
    time = {};
    EXPECT_EQ(c->GetTimeByMLST(L"/pub/a", &time), 0);
    EXPECT_TRUE(same(time));
    ASSERT_TRUE(server.SetReply("MLST", "500 MLST not understood"));
    ServerFolder("/pub/sub");
    // MLST is sent with the bare file name after its folder is entered, so the folder must exist,
    // and the connection must return to its root folder even when the command fails.
    EXPECT_EQ(c->GetTimeByMLST(L"/pub/sub/a", &time), -1);
    ASSERT_TRUE(c->SendCommand(L"PWD"));
    // The eleven characters are the code, a blank, the quoted path of six and a blank. Including
    // the closing quote rules out "/pub/sub".
    EXPECT_EQ(Reply(c).substr(0, 11), L"257 \"/pub\" ") << "back at the root folder";
    // From here on the server answers for itself, about a file that exists.
    ASSERT_TRUE(server.ClearReply("MLST"));
    ASSERT_TRUE(server.ClearReply("MDTM"));

    // A "%" in a path is doubled for FtpCommandA only: the server sees it once.
    ServerFile("/pub/a b%.txt", "x");
    ASSERT_TRUE(server.ClearJournal());
    EXPECT_EQ(c->GetTimeByMDTM(L"/pub/a b%.txt", &time), 0);
    // The result is ignored because only the command text in the journal matters here.
    c->GetTimeByMLST(L"/pub/a b%.txt", &time);
    const auto commands = server.Commands({"MDTM", "MLST"});
    // MDTM takes the full path without quotes, MLST the quoted name alone.
    EXPECT_EQ(commands, (std::vector<std::string>{"MDTM /pub/a b%.txt", "MLST \"a b%.txt\""}));
    HINTERNET upload = c->OpenTransfer(L"/pub/c d%.txt", GENERIC_WRITE);
    ASSERT_NE(upload, nullptr);
    // Closing the handle completes the upload, so it comes before the look at the server's folder.
    // Had the sign been doubled here too, the file would be named "c d%%.txt".
    EXPECT_TRUE(InternetCloseHandle(upload));
    EXPECT_TRUE(ServerHas("/pub/c d%.txt"));
}

TEST_F(FtpConnectionTest, KeepAliveSendsNoopFromTheLoginOnUntilClose) {
    // Set before the login, so that the keep-alive runs on the scaled clock from its start.
    win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
    // Taken before the login, so the elapsed time can only be longer than the keep-alive has been
    // running.
    const ULONGLONG start = GetTickCount64();
    CVWinInetConnection* c = Ftp("/pub/", L"ann", L"secret", 0x2 | 0x4);
    ASSERT_NE(c, nullptr);
    // Every 30 s of the clock is 30 ms here: a few NOOPs within a bounded wait, and never
    // more than one for each 30 s of the clock since the login began.
    size_t noops = 0;
    for (int i = 0; i < 300 && noops < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        noops = Count(server.Commands({"NOOP"}), "NOOP");
        if (noops > 0) {
            // The first NOOP needs no wait, so n of them take n - 1 intervals: five need at least
            // 120000 ms of this clock, about 120 ms of real time. The clock is read after the
            // count, so a delay between the two cannot fail the check. The guard above keeps the
            // unsigned subtraction from wrapping at zero.
            EXPECT_GE(GetTickCount64() - start, (noops - 1) * 30000ull) << noops << " NOOPs";
        }
    }
    EXPECT_GE(noops, 5u);
    const auto journal = server.Commands();
    const auto help = std::find(journal.begin(), journal.end(), "HELP");
    ASSERT_NE(help, journal.end());
    ASSERT_NE(help + 1, journal.end());
    EXPECT_EQ(*(help + 1), "NOOP") << "the first NOOP follows the login at once";
    EXPECT_EQ(c->Close(0), 0);
    ASSERT_TRUE(server.ClearJournal());
    // 200 ms are 200 s of the scaled clock, more than six intervals, so a keep-alive still running
    // would show up in the cleared journal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Count(server.Commands(), "NOOP"), 0u) << "none after Close";
    EXPECT_EQ(c->Reconnect(nullptr), -1) << "Close forgot the host";
    // Closed once already, the connection refuses a second close, and the export that
    // closes it keeps the object for the caller to close again: here the test ends it.
    EXPECT_EQ(OstraCloseConnection(c, 0), -1);
    Discard(c);
    win32test::SetClockMode(win32test::ClockMode::Real());
}

TEST_F(FtpConnectionTest, CloseEndsTheSessionWithQuitAndClosesTheControlConnection) {
    // An idle session, and one whose download is under way when the connection closes (the
    // close ends its file objects with it).
    ServerFile("/pub/big.bin", ftptest::Bytes(8 << 20, 3));
    for (const bool transferring : {false, true}) {
        CVWinInetConnection* c = Ftp("/pub/", L"ann", L"secret", 0x2 | 0x4);
        ASSERT_NE(c, nullptr);
        if (transferring) {
            CVFile* file = nullptr;
            ASSERT_EQ(Open(c, L"/big.bin", GENERIC_READ, OPEN_EXISTING, &file), 0);
            char buffer[1000];
            DWORD read = 0;
            // Reads 1000 bytes of 8 MiB, so the download is far from finished when the connection
            // closes.
            ASSERT_EQ(OstraReadFile(file, buffer, sizeof(buffer), &read), 0);
        }
        // The transfer adds no control connection of its own, and the session of the round before
        // must be gone by now.
        ASSERT_EQ(server.Sessions(), 1);
        // Marks where this round's lines begin, so that the QUIT of the round before is not
        // counted again.
        const size_t heard = server.Journal().size();
        EXPECT_EQ(CloseNow(c), 0);
        SCOPED_TRACE(transferring ? "a download under way" : "an idle session");
        ExpectSessionsEnded(1, heard);
    }
}

TEST_F(FtpConnectionTest, AccessRightOfTheRootFolder) {
    CVWinInetConnection* writable = Ftp();
    ASSERT_NE(writable, nullptr);
    auto right = [](CVConnection* c) {
        OstraConnectionInformation* info = new OstraConnectionInformation();
        // No valid right is -5, so a call that succeeds without filling the field is noticed.
        info->nAccessRight = -5;
        const int code = OstraGetConnectionInformation(c, 0x8, nullptr, nullptr, info);
        // A failure is folded into the result below any right: code 1326 gives -1426, which the
        // failed comparison then prints.
        const int r = code == 0 ? info->nAccessRight : -100 - code;
        delete info;
        return r;
    };
    EXPECT_EQ(right(writable), 2);
    EXPECT_FALSE(ServerHas("/pub/.ostra_last_access")) << "the probe file is gone";

    ServerFolder("/full");
    ServerFile("/full/x.txt", "x");
    ServerFolder("/empty");
    // The reader account may enter, list and download but not store. The probe file is refused,
    // and the listing alone gives 1.
    EXPECT_EQ(right(Ftp("/full/", L"reader", L"pw")), 1);
    EXPECT_EQ(right(Ftp("/empty/", L"reader", L"pw")), 1) << "a readable folder with nothing in it";
}

} // namespace
