// The WinINet FTP calls against real servers on loopback: each call's result with its
// last error, as the system relies on them.
#include "WinInet.h"

#include "FileBytes.h"
#include "FtpServer.h"
#include "TestEnv.h"
#include "Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using telvatest::FtpServer;
using telvatest::FtpServerKind;
using telvatest::ReadFileBytes;
using telvatest::WriteFileBytes;

std::string LastReply(DWORD* code = nullptr) {
    DWORD length = 0, error = 0;
    InternetGetLastResponseInfoW(&error, nullptr, &length);
    std::wstring text(length, L'\0');
    if (!InternetGetLastResponseInfoW(&error, text.data(), &length))
        return "<no reply>";
    text.resize(length);
    if (code)
        *code = error;
    return std::string(text.begin(), text.end());
}

std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(random());
    return out;
}

class WinInetFtpTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_root = ScratchFolder("ftproot");
        ASSERT_TRUE(
            m_server.Start(FtpServerKind::Pyftpdlib, m_root, {{"ann", "secret"}, {"reader", "pw", "elr"}}))
            << m_server.Error();
        m_internet = InternetOpenW(L"Ostra WinInet Agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        ASSERT_NE(m_internet, nullptr);
    }
    void TearDown() override {
        if (m_ftp)
            InternetCloseHandle(m_ftp);
        if (m_internet)
            InternetCloseHandle(m_internet);
        m_server.Stop();
        TelvaTest::TearDown();
    }
    HINTERNET Connect(const wchar_t* user = L"ann", const wchar_t* password = L"secret",
                      DWORD flags = INTERNET_FLAG_PASSIVE) {
        return InternetConnectW(m_internet, L"127.0.0.1", static_cast<INTERNET_PORT>(m_server.Port()), user,
                                password, INTERNET_SERVICE_FTP, flags, 0);
    }
    void Login() {
        m_ftp = Connect();
        ASSERT_NE(m_ftp, nullptr) << GetLastError();
    }
    bool Upload(const char* path, const std::string& bytes, DWORD block = 1 << 20) {
        HINTERNET file = FtpOpenFileA(m_ftp, path, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!file)
            return false;
        for (size_t at = 0; at < bytes.size(); at += block) {
            DWORD written = 0;
            const DWORD n = static_cast<DWORD>(std::min<size_t>(block, bytes.size() - at));
            if (!InternetWriteFile(file, bytes.data() + at, n, &written) || written != n) {
                InternetCloseHandle(file);
                return false;
            }
        }
        return InternetCloseHandle(file) != FALSE;
    }
    std::string Download(const char* path, DWORD block = 1 << 20) {
        HINTERNET file = FtpOpenFileA(m_ftp, path, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!file)
            return "<no open>";
        std::string out;
        std::vector<char> buffer(block);
        for (int guard = 0; guard < 100000; ++guard) {
            DWORD read = 0;
            if (!InternetReadFile(file, buffer.data(), block, &read)) {
                InternetCloseHandle(file);
                return "<read failed>";
            }
            if (read == 0)
                break;
            out.append(buffer.data(), read);
        }
        InternetCloseHandle(file);
        return out;
    }

    FtpServer m_server;
    std::string m_root;
    HINTERNET m_internet = nullptr;
    HINTERNET m_ftp = nullptr;
};

TEST_F(WinInetFtpTest, ConnectLogsInOrSaysWhyNot) {
    Login();
    EXPECT_EQ(Connect(L"ann", L"wrong"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_PASSWORD))
        << "a refused password should fail with 12014";
    EXPECT_EQ(InternetConnectW(m_internet, L"127.0.0.1", static_cast<INTERNET_PORT>(m_server.Port()), L"ann",
                               L"secret", INTERNET_SERVICE_HTTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "only FTP is served";
    EXPECT_EQ(InternetConnectW(m_internet, L"host/path", 21, L"ann", L"secret", INTERNET_SERVICE_FTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_NAME_NOT_RESOLVED));
    // Bracketed as in a URL: the address itself (nothing listens on IPv6 here).
    EXPECT_EQ(InternetConnectW(m_internet, L"[::1]", static_cast<INTERNET_PORT>(m_server.Port()), L"ann",
                               L"secret", INTERNET_SERVICE_FTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));

    const int port = m_server.Port();
    m_server.Stop();
    EXPECT_EQ(InternetConnectW(m_internet, L"127.0.0.1", static_cast<INTERNET_PORT>(port), L"ann", L"secret",
                               INTERNET_SERVICE_FTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT))
        << "a closed port should fail with 12029";
    EXPECT_EQ(InternetConnectW(reinterpret_cast<HINTERNET>(0x1234), L"127.0.0.1", 21, L"a", L"b",
                               INTERNET_SERVICE_FTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(WinInetFtpTest, CommandsSucceedOnPositiveRepliesAndLeaveTheReplyOnTheirThread) {
    Login();
    ASSERT_TRUE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP", 0, nullptr)) << GetLastError();
    DWORD code = 0;
    EXPECT_EQ(LastReply(&code).substr(0, 4), "200 ");
    EXPECT_EQ(code, 200u);

    EXPECT_FALSE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "DELE /missing", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR))
        << "a refusal should fail with 12003 and leave the reply";
    EXPECT_EQ(LastReply().substr(0, 4), "550 ");

    // The reply of a command on another thread stays there.
    std::thread([&] {
        EXPECT_TRUE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP", 0, nullptr));
        EXPECT_EQ(LastReply().substr(0, 4), "200 ");
    }).join();
    EXPECT_EQ(LastReply().substr(0, 4), "550 ");

    DWORD length = 3;
    WCHAR small[3];
    EXPECT_FALSE(InternetGetLastResponseInfoW(&code, small, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, LastReply().size() + 1) << "the size needed with the terminator";

    EXPECT_FALSE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP\r\nDELE /x", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "a line break makes two commands";
    EXPECT_FALSE(FtpCommandA(m_ftp, TRUE, FTP_TRANSFER_TYPE_BINARY, "LIST", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // "%%" stands for one "%"; a lone one is sent as it is.
    ASSERT_TRUE(m_server.ClearJournal());
    FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "SIZE /a b%%.txt", 0, nullptr);
    FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "SIZE /50%", 0, nullptr);
    EXPECT_EQ(m_server.Commands({"SIZE"}), (std::vector<std::string>{"SIZE /a b%.txt", "SIZE /50%"}));
}

TEST_F(WinInetFtpTest, FoldersAreChangedMadeRemovedAndFilesRenamedAndDeleted) {
    Login();
    ASSERT_EQ(mkdir((m_root + "/pub").c_str(), 0755), 0);
    EXPECT_TRUE(FtpCreateDirectoryA(m_ftp, "/pub/new")) << GetLastError();
    EXPECT_FALSE(FtpCreateDirectoryA(m_ftp, "/pub/new"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << "an existing folder should give 183";
    EXPECT_EQ(LastReply().substr(0, 4), "550 ") << "the reply is the refusal of MKD";
    EXPECT_FALSE(FtpCreateDirectoryA(m_ftp, "/nothere/new"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));

    // Relative names work in the current folder, which the failed probes above left alone.
    ASSERT_TRUE(FtpSetCurrentDirectoryA(m_ftp, "/pub"));
    EXPECT_FALSE(FtpSetCurrentDirectoryA(m_ftp, "missing"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    WriteFileBytes(m_root + "/pub/a.txt", "abc");
    EXPECT_TRUE(FtpRenameFileA(m_ftp, "a.txt", "b.txt")) << GetLastError();
    EXPECT_FALSE(FtpRenameFileA(m_ftp, "a.txt", "c.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(ReadFileBytes(m_root + "/pub/b.txt"), "abc");
    EXPECT_TRUE(FtpDeleteFileA(m_ftp, "b.txt"));
    EXPECT_FALSE(FtpDeleteFileA(m_ftp, "b.txt"));
    EXPECT_TRUE(FtpRemoveDirectoryA(m_ftp, "new"));
    struct stat st;
    EXPECT_NE(stat((m_root + "/pub/new").c_str(), &st), 0);
    EXPECT_NE(stat((m_root + "/pub/b.txt").c_str(), &st), 0);
}

TEST_F(WinInetFtpTest, ListingsChooseEntriesByWindowsWildcards) {
    Login();
    ASSERT_EQ(mkdir((m_root + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_root + "/dir/sub").c_str(), 0755), 0);
    WriteFileBytes(m_root + "/dir/a.txt", "12345");
    WriteFileBytes(m_root + "/dir/Makefile", "");
    auto names = [&](const char* search) {
        std::vector<std::string> out;
        WIN32_FIND_DATAA data{};
        HINTERNET find = FtpFindFirstFileA(m_ftp, search, &data, INTERNET_FLAG_RESYNCHRONIZE, 0);
        if (!find)
            return std::vector<std::string>{"<" + std::to_string(GetLastError()) + ">"};
        do {
            out.push_back(data.cFileName +
                          std::string((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
        } while (InternetFindNextFileA(find, &data) && out.size() < 100);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(InternetCloseHandle(find));
        std::sort(out.begin(), out.end());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("/dir/*.*"), (V{"Makefile", "a.txt", "sub/"})) << "*.* is every name";
    EXPECT_EQ(names("/dir/"), (V{"Makefile", "a.txt", "sub/"}));
    EXPECT_EQ(names("/dir/*.txt"), (V{"a.txt"}));
    EXPECT_EQ(names("/dir"), (V{"dir/"})) << "a name without wildcards is that entry";
    EXPECT_EQ(names("/dir/A.TXT"), (V{"<18>"})) << "letters are compared as written";
    EXPECT_EQ(names("/nothere/*"), (V{"<12003>"}));
    ASSERT_TRUE(FtpSetCurrentDirectoryA(m_ftp, "/dir"));
    EXPECT_EQ(names("*"), (V{"Makefile", "a.txt", "sub/"})) << "the current folder";

    WIN32_FIND_DATAA data{};
    HINTERNET find = FtpFindFirstFileA(m_ftp, "/dir/a.txt", &data, 0, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    // The listing was read whole: the session serves other calls while it is open.
    EXPECT_TRUE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP", 0, nullptr)) << GetLastError();
    EXPECT_TRUE(InternetCloseHandle(find));
}

TEST_F(WinInetFtpTest, TransfersMoveTheBytesAndHoldTheSessionMeanwhile) {
    Login();
    const std::string bytes = Bytes((5u << 20) / 2, 7);
    ASSERT_TRUE(Upload("/up.bin", bytes)) << GetLastError() << " " << LastReply();
    EXPECT_EQ(ReadFileBytes(m_root + "/up.bin"), bytes);
    EXPECT_EQ(Download("/up.bin", 300000), bytes) << "reads of any size";
    ASSERT_TRUE(Upload("/empty.bin", ""));
    EXPECT_EQ(ReadFileBytes(m_root + "/empty.bin"), "");
    EXPECT_EQ(Download("/empty.bin"), "");

    HINTERNET file = FtpOpenFileA(m_ftp, "/up.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(file, nullptr);
    DWORD high = 0;
    EXPECT_EQ(FtpGetFileSize(file, &high), bytes.size());
    EXPECT_EQ(high, 0u);
    EXPECT_FALSE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FTP_TRANSFER_IN_PROGRESS))
        << "no command while a transfer is open";
    EXPECT_EQ(FtpOpenFileA(m_ftp, "/up.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FTP_TRANSFER_IN_PROGRESS));
    EXPECT_TRUE(InternetCloseHandle(file));
    EXPECT_TRUE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP", 0, nullptr));

    EXPECT_EQ(FtpOpenFileA(m_ftp, "/missing.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR))
        << "a missing file fails at the open";
    EXPECT_EQ(FtpOpenFileA(m_ftp, "/", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
    EXPECT_EQ(FtpOpenFileA(m_ftp, "/nothere/x.bin", GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_TRUE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP", 0, nullptr))
        << "the session goes on";
}

TEST_F(WinInetFtpTest, ADownloadPlacedBeforeItsFirstReadStartsThere) {
    Login();
    const std::string bytes = Bytes(1000, 3);
    WriteFileBytes(m_root + "/f.bin", bytes);
    HINTERNET file = FtpOpenFileA(m_ftp, "/f.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(InternetSetFilePointer(file, 0, nullptr, FILE_BEGIN, 0), 0u) << "the start is where it is";
    EXPECT_EQ(InternetSetFilePointer(file, -100, nullptr, FILE_END, 0), 900u);
    char buffer[200];
    DWORD read = 0;
    ASSERT_TRUE(InternetReadFile(file, buffer, sizeof(buffer), &read));
    EXPECT_EQ(std::string(buffer, read), bytes.substr(900));
    EXPECT_EQ(InternetSetFilePointer(file, 0, nullptr, FILE_BEGIN, 0), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPERATION))
        << "no going back once read";
    EXPECT_TRUE(InternetCloseHandle(file));
}

TEST_F(WinInetFtpTest, ADownloadGivenUpMidwayKeepsTheSessionAndItsFolder) {
    Login();
    ASSERT_EQ(mkdir((m_root + "/in").c_str(), 0755), 0);
    WriteFileBytes(m_root + "/in/big.bin", Bytes(8u << 20, 5));
    WriteFileBytes(m_root + "/in/small.txt", "small");
    ASSERT_TRUE(FtpSetCurrentDirectoryA(m_ftp, "/in"));
    HINTERNET file = FtpOpenFileA(m_ftp, "big.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(file, nullptr);
    std::vector<char> buffer(1 << 20);
    DWORD read = 0;
    ASSERT_TRUE(InternetReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read));
    EXPECT_EQ(read, buffer.size());
    EXPECT_TRUE(InternetCloseHandle(file));
    // Relative names still find the current folder.
    EXPECT_EQ(Download("small.txt"), "small");
}

TEST_F(WinInetFtpTest, AConnectionTheServerDroppedIsNotMadeAgainBehindTheCaller) {
    Login();
    ASSERT_EQ(mkdir((m_root + "/in").c_str(), 0755), 0);
    WriteFileBytes(m_root + "/victim.txt", "keep");
    ASSERT_TRUE(FtpSetCurrentDirectoryA(m_ftp, "/in"));
    ASSERT_TRUE(m_server.DropConnections());
    ASSERT_TRUE(m_server.ClearJournal());
    // In the login folder of a new connection this would delete /victim.txt.
    EXPECT_FALSE(FtpDeleteFileA(m_ftp, "victim.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED));
    EXPECT_FALSE(FtpCommandA(m_ftp, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED))
        << "until the caller connects";
    EXPECT_EQ(ReadFileBytes(m_root + "/victim.txt"), "keep");
    EXPECT_TRUE(m_server.Journal().empty());
}

TEST_F(WinInetFtpTest, ActiveDataConnectionsWork) {
    m_ftp = Connect(L"ann", L"secret", 0);
    ASSERT_NE(m_ftp, nullptr);
    const std::string bytes = Bytes(300000, 11);
    ASSERT_TRUE(Upload("/active.bin", bytes)) << LastReply();
    EXPECT_EQ(Download("/active.bin"), bytes);
    const auto commands = m_server.Commands({"PORT", "EPRT", "PASV", "EPSV"});
    ASSERT_FALSE(commands.empty());
    for (const auto& c : commands)
        EXPECT_TRUE(c.rfind("PORT", 0) == 0 || c.rfind("EPRT", 0) == 0) << c;
}

TEST_F(WinInetFtpTest, OneControlConnectionServesTheSession) {
    Login();
    ASSERT_TRUE(Upload("/one.bin", "1"));
    EXPECT_EQ(Download("/one.bin"), "1");
    ASSERT_TRUE(FtpCreateDirectoryA(m_ftp, "/d"));
    WIN32_FIND_DATAA data;
    HINTERNET find = FtpFindFirstFileA(m_ftp, "/*", &data, 0, 0);
    ASSERT_NE(find, nullptr);
    InternetCloseHandle(find);
    EXPECT_EQ(m_server.Sessions(), 1);
    for (const auto& entry : m_server.Journal())
        EXPECT_EQ(entry.session, 1) << entry.line;
    EXPECT_TRUE(InternetCloseHandle(m_ftp));
    m_ftp = nullptr;
    for (int i = 0; i < 200 && m_server.Sessions() != 0; ++i)
        Sleep(10);
    EXPECT_EQ(m_server.Sessions(), 0) << "closing the session ends its connection";
}

TEST_F(WinInetFtpTest, VsftpdServesTheSameCalls) {
    if (const std::string why = FtpServer::VsftpdUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    FtpServer vsftpd;
    const std::string root = ScratchFolder("vsroot");
    ASSERT_TRUE(vsftpd.Start(FtpServerKind::Vsftpd, root)) << vsftpd.Error();
    m_ftp = InternetConnectW(m_internet, L"127.0.0.1", static_cast<INTERNET_PORT>(vsftpd.Port()),
                             L"anonymous", L"", INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    ASSERT_NE(m_ftp, nullptr) << GetLastError();
    const std::string bytes = Bytes(700000, 13);
    ASSERT_TRUE(Upload("/pub/v.bin", bytes)) << LastReply();
    EXPECT_EQ(ReadFileBytes(root + "/pub/v.bin"), bytes);
    EXPECT_EQ(Download("/pub/v.bin"), bytes);
    EXPECT_TRUE(FtpCreateDirectoryA(m_ftp, "/pub/d"));
    EXPECT_FALSE(FtpCreateDirectoryA(m_ftp, "/pub/d"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(Upload("/outside.bin", "x")) << "the root itself is read-only";
    WIN32_FIND_DATAA data{};
    HINTERNET find = FtpFindFirstFileA(m_ftp, "/pub/v.bin", &data, 0, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(data.nFileSizeLow, bytes.size());
    InternetCloseHandle(find);
}

} // namespace
