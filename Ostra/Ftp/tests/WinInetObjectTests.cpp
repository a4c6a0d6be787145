// The FTP file and folder objects: transfers through the exports on both servers, the
// copies with their progress and cancel, opening by disposition, folders made with their
// parents, and the access probe of a folder object.
#include "FtpConnectionTest.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using ftptest::Bytes;
using ftptest::FtpConnectionTest;
using ftptest::Wide;
using telvatest::FtpServer;
using telvatest::FtpServerKind;

// One call of the progress callback as it arrived: both byte counts and the reason code. The tests
// keep the calls in order and compare them after the copy has returned.
struct Report {
    LONGLONG total, done;
    DWORD reason;
};

// The last argument of the copy call comes back here as data, so it must point to a
// std::vector<Report> that outlives the copy. The two per-stream sizes, the stream number and the
// handles are dropped. The return value is 0 every time, so a cancel in these tests can only come
// through the separate cancel flag.
DWORD CALLBACK Progress(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                        DWORD reason, HANDLE, HANDLE, LPVOID data) {
    static_cast<std::vector<Report>*>(data)->push_back({total.QuadPart, done.QuadPart, reason});
    return 0;
}

// The transfers, on pyftpdlib and (when root) on vsftpd.
class FtpTransferTest : public FtpConnectionTest, public ::testing::WithParamInterface<FtpServerKind> {
protected:
    // The check for vsftpd comes before the base SetUp, because GTEST_SKIP returns from this
    // function and so no server is started for a test that will not run.
    void SetUp() override {
        if (GetParam() == FtpServerKind::Vsftpd)
            if (const std::string why = FtpServer::VsftpdUnavailable(); !why.empty())
                GTEST_SKIP() << why;
        FtpConnectionTest::SetUp();
    }
    // The kind passed in is ignored, and the test's parameter decides which server starts. Without
    // this override the Vsftpd instances would run against whichever kind the base fixture asks
    // for.
    bool StartServer(FtpServerKind, const std::string& root) override {
        return GetParam() == FtpServerKind::Vsftpd
                   ? server.Start(FtpServerKind::Vsftpd, root)
                   : FtpConnectionTest::StartServer(FtpServerKind::Pyftpdlib, root);
    }
    // On vsftpd the login is anonymous with an empty password, and on pyftpdlib it is the
    // fixture's default. Both see /pub as the root, so a test opens "/x" and finds it on the
    // server's disk as "/pub/x".
    CVWinInetConnection* Connect() {
        return GetParam() == FtpServerKind::Vsftpd ? Ftp("/pub/", L"anonymous", L"") : Ftp();
    }
};

TEST_P(FtpTransferTest, FilesGoUpAndComeDownByteForByte) {
    CVWinInetConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    // This is 5242880 / 2 = 2621440 bytes, two and a half mebibytes, so the last block of a copy
    // done in mebibytes is a partial one.
    const std::string big = Bytes((5u << 20) / 2, 21);
    // The names cover a space and a percent sign, which URL escaping could change, two letters
    // outside ASCII in UTF-8, and a file with no bytes at all. The third literal is split because
    // the e after \x9f is a hexadecimal digit and would be read as part of the escape.
    for (const std::string name : {"big.bin", "a b%.txt",
                                   "Gr\xc3\xbc\xc3\x9f"
                                   "e.txt",
                                   "empty.bin"}) {
        SCOPED_TRACE(name);
        const std::string bytes = name == "empty.bin" ? std::string()
                                  : name == "big.bin" ? big
                                                      : name + " body";
        CVFile* source = LocalSource("up-" + name, bytes);
        CVFile* remote = nullptr;
        ASSERT_EQ(Open(c, L"/" + Wide(name), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, &remote), 0);
        EXPECT_EQ(OstraCopyFile(source, remote, nullptr, nullptr, nullptr, 0, nullptr), 0);
        // The upload is closed before the server's copy is read. In FTP's stream mode the closing
        // of the data connection marks the end of the file, so until then the stored file may
        // still be short.
        EXPECT_EQ(OstraCloseFile(remote), 0);
        EXPECT_EQ(OstraCloseFile(source), 0);
        EXPECT_EQ(ServerBytes("/pub/" + name), bytes);

        // The same variable takes a second object, now for the download. The first had to be
        // closed, as a WinINet FTP connection carries one transfer at a time.
        ASSERT_EQ(Open(c, L"/" + Wide(name), GENERIC_READ, OPEN_EXISTING, &remote), 0);
        CVFile* target = LocalTarget("down-" + name);
        EXPECT_EQ(OstraCopyFile(remote, target, nullptr, nullptr, nullptr, 0, nullptr), 0);
        EXPECT_EQ(OstraCloseFile(target), 0);
        EXPECT_EQ(OstraCloseFile(remote), 0);
        EXPECT_EQ(LocalBytes("down-" + name), bytes);
    }
}

// The chunk number counts from 0 and gives the offset: with chunks of 4 MiB, number 2 starts at 8
// MiB and has 2 MiB left of the 10. Number 3 would start at 12 MiB, past the end, and is refused.
TEST_P(FtpTransferTest, AChunkIsStoredAloneAndOneBeyondTheEndIsRefused) {
    CVWinInetConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    const std::string bytes = Bytes(10u << 20, 5);
    CVFile* source = LocalSource("ten.bin", bytes);
    CVFile* chunk = nullptr;
    ASSERT_EQ(Open(c, L"/chunk2", GENERIC_WRITE, CREATE_ALWAYS, &chunk), 0);
    std::vector<Report> reports;
    EXPECT_EQ(OstraCopyFileToChunk(source, chunk, Progress, &reports, nullptr, 0, 0, 4LL << 20, 2), 0);
    EXPECT_EQ(OstraCloseFile(chunk), 0);
    EXPECT_EQ(ServerBytes("/pub/chunk2"), bytes.substr(8u << 20)) << "the last 2 MiB alone";
    ASSERT_FALSE(reports.empty());
    // Progress is counted against the whole source and not the chunk: the last report says 10 MiB
    // of 10 MiB, although only 2 MiB were sent.
    EXPECT_EQ(reports.back().total, static_cast<LONGLONG>(bytes.size()));
    EXPECT_EQ(reports.back().done, static_cast<LONGLONG>(bytes.size()));

    // Opening /chunk3 succeeds, since the object knows nothing of chunk sizes yet. The refusal
    // comes from the copy call, and both objects must still be closed after it.
    ASSERT_EQ(Open(c, L"/chunk3", GENERIC_WRITE, CREATE_ALWAYS, &chunk), 0);
    EXPECT_EQ(OstraCopyFileToChunk(source, chunk, nullptr, nullptr, nullptr, 0, 0, 4LL << 20, 3),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraCloseFile(chunk), 0);
    EXPECT_EQ(OstraCloseFile(source), 0);
}

// A user's item of the probe's first name (a file at the root, a folder in a subfolder)
// is neither stored over nor deleted: the probe of the root and of a folder object takes
// another name, and deletes only the file it stored.
TEST_P(FtpTransferTest, TheAccessProbeLeavesAUsersItemOfItsNameAsItIs) {
    CVWinInetConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    const std::string mine = "the user's own words\n";
    ServerFile("/pub/.ostra_last_access", mine);
    ServerFolder("/pub/d");
    chmod((m_root + "/pub/d").c_str(), 0777); // anonymous vsftpd writes here as its own user
    ServerFolder("/pub/d/.ostra_last_access");
    ServerFile("/pub/d/.ostra_last_access/inner.txt", mine);
    // Equal bytes alone would not show that the file was left alone. A changed inode number would
    // reveal a file deleted and made again, and a changed modification time one written in place
    // with the same text.
    struct stat before {};
    ASSERT_EQ(stat((m_root + "/pub/.ostra_last_access").c_str(), &before), 0);
    // Reads the folder from the server's disk and not through FTP, so a leftover probe file shows
    // even if a listing would hide it. The names are sorted because directory_iterator gives them
    // in no fixed order.
    const auto names = [&](const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_root + folder))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };

    auto info = std::make_unique<OstraConnectionInformation>();
    // Starts at a value the test does not expect, so the 2 checked below must have been written by
    // the call.
    info->nAccessRight = -1;
    EXPECT_EQ(OstraGetConnectionInformation(c, 0x8, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 2);
    EXPECT_EQ(ServerBytes("/pub/.ostra_last_access"), mine);
    struct stat after {};
    ASSERT_EQ(stat((m_root + "/pub/.ostra_last_access").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(names("/pub"), (std::vector<std::string>{".ostra_last_access", "d"})) << "no probe left";

    CVFile* folder = nullptr;
    // The second half asks a folder object instead of the connection. In /pub/d the name is taken
    // by a folder with a file in it, so a probe that removed whatever bears its name would lose
    // inner.txt as well.
    ASSERT_EQ(Open(c, L"/d", 0x1, OPEN_EXISTING, &folder), 0);
    int right = -1;
    EXPECT_EQ(OstraGetFileAccessRight(folder, nullptr, &right), 0);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(OstraCloseFile(folder), 0);
    EXPECT_EQ(names("/pub/d"), std::vector<std::string>{".ostra_last_access"});
    EXPECT_EQ(names("/pub/d/.ostra_last_access"), std::vector<std::string>{"inner.txt"});
    EXPECT_EQ(ServerBytes("/pub/d/.ostra_last_access/inner.txt"), mine);
    EXPECT_EQ(ServerBytes("/pub/.ostra_last_access"), mine);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpTransferTest,
                         ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const auto& info) {
                             // The returned text becomes the end of each test's name, for example
                             // ".../Vsftpd". GoogleTest accepts only letters, digits and
                             // underscores there, and the names must differ.
                             return std::string(info.param == FtpServerKind::Vsftpd ? "Vsftpd" : "Pyftpdlib");
                         });

TEST_F(FtpConnectionTest, CopiesMoveMebibyteBlocksWithTheirReportsAndStopOnCancel) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    const std::string bytes = Bytes((5u << 20) / 2, 9);
    CVFile* source = LocalSource("src.bin", bytes);
    CVFile* remote = nullptr;
    ASSERT_EQ(Open(c, L"/copied.bin", GENERIC_WRITE, CREATE_ALWAYS, &remote), 0);
    std::vector<Report> reports;
    // Called on the object itself and not through the export, so the block size and the reports
    // are those of the object's own copy loop.
    EXPECT_EQ(remote->CopyFrom(source, Progress, &reports, nullptr, 0), 0);
    EXPECT_EQ(OstraCloseFile(remote), 0);
    EXPECT_EQ(ServerBytes("/pub/copied.bin"), bytes);
    const LONGLONG total = static_cast<LONGLONG>(bytes.size());
    // The 2621440 bytes give four reports: one before any data with done at 0, then 1048576,
    // 2097152 and 2621440. A change of the block size changes this count and the values below.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].reason, 1u);
    EXPECT_EQ(reports[0].done, 0);
    EXPECT_EQ(reports[1].done, 1 << 20);
    EXPECT_EQ(reports[2].done, 2 << 20);
    EXPECT_EQ(reports[3].done, total) << "the last report after the last half mebibyte";
    for (const auto& r : reports)
        EXPECT_EQ(r.total, total);

    // Down again by the object itself.
    ASSERT_EQ(Open(c, L"/copied.bin", GENERIC_READ, OPEN_EXISTING, &remote), 0);
    CVFile* target = LocalTarget("back.bin");
    // The vector is shared by all copies in this test. Without the clear, the four reports of the
    // upload would be counted again with those of the download.
    reports.clear();
    EXPECT_EQ(remote->CopyTo(target, Progress, &reports, nullptr, 0, nullptr), 0);
    EXPECT_EQ(OstraCloseFile(target), 0);
    EXPECT_EQ(OstraCloseFile(remote), 0);
    EXPECT_EQ(LocalBytes("back.bin"), bytes);
    EXPECT_EQ(reports.size(), 4u);

    // Cancelled before the first block: the first report, then 1235, nothing stored.
    LONG cancel = 1;
    reports.clear();
    // The first upload read the source to its end. It is put back to offset 0 so that there are
    // bytes to send, and the empty file below is then due to the cancel and not to a source with
    // nothing left.
    LONGLONG start = 0;
    ASSERT_EQ(OstraSetFilePointer(source, &start, FILE_BEGIN), 0);
    ASSERT_EQ(Open(c, L"/cancelled.bin", GENERIC_WRITE, CREATE_ALWAYS, &remote), 0);
    EXPECT_EQ(remote->CopyFrom(source, Progress, &reports, &cancel, 0), ERROR_REQUEST_ABORTED);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, 1u);
    EXPECT_EQ(OstraCloseFile(remote), 0);
    // CREATE_ALWAYS has already made the file on the server, so a cancelled upload leaves an empty
    // file behind and not a missing one.
    EXPECT_EQ(ServerBytes("/pub/cancelled.bin"), "");

    // Only a local file object is a copy's other side.
    ASSERT_EQ(Open(c, L"/copied.bin", GENERIC_READ, OPEN_EXISTING, &remote), 0);
    // The remote object is handed in as its own target. The result is -1, not a Win32 error code,
    // and the object can still be closed normally.
    EXPECT_EQ(remote->CopyTo(remote, nullptr, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(OstraCloseFile(remote), 0);
    EXPECT_EQ(OstraCloseFile(source), 0);
}

TEST_F(FtpConnectionTest, FileTimesGoRoundByTheExports) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    ServerFile("/pub/t.txt", "t");
    CVFile* file = nullptr;
    ASSERT_EQ(Open(c, L"/t.txt", GENERIC_READ, OPEN_EXISTING, &file), 0);
    // The fields are year, month, day of week, day, hour, minute, second and millisecond, so this
    // is 15 June 2021, 10:20:30. The milliseconds are 0 because FTP times are commonly exchanged
    // in whole seconds, and a fraction might not come back for the exact comparison below.
    SYSTEMTIME st{2021, 6, 2, 15, 10, 20, 30, 0};
    FILETIME set{}, none{}, got{}, a{}, b{};
    SystemTimeToFileTime(&st, &set);
    // Only the third time has a value; the first two are passed as zero. The read further down
    // follows on the same object, so setting and asking the time must not cost it its download.
    EXPECT_EQ(OstraSetFileTime(file, &none, &none, &set, nullptr), 0);
    EXPECT_EQ(OstraGetFileTime(file, &a, &b, &got, nullptr), 0);
    EXPECT_EQ(got.dwLowDateTime, set.dwLowDateTime);
    EXPECT_EQ(got.dwHighDateTime, set.dwHighDateTime);
    char byte = 0;
    DWORD read = 0;
    EXPECT_EQ(OstraReadFile(file, &byte, 1, &read), 0) << "the object holds a download again";
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, 't');
    EXPECT_EQ(OstraCloseFile(file), 0);
}

TEST_F(FtpConnectionTest, FilesOpenByDisposition) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    ServerFile("/pub/a.txt", "old");
    CVFile* file = nullptr;
    EXPECT_EQ(Open(c, L"/a.txt", GENERIC_WRITE, CREATE_NEW, &file), ERROR_FILE_EXISTS);
    EXPECT_EQ(file, nullptr);
    // A transfer left open by the failed CREATE_NEW would make WinINet refuse this command, so its
    // success shows that the connection is free again.
    EXPECT_TRUE(c->SendCommand(L"NOOP")) << "no transfer was left open";
    EXPECT_EQ(ServerBytes("/pub/a.txt"), "old");
    // Access and disposition must fit together: CREATE_NEW and TRUNCATE_EXISTING are refused for
    // reading, and OPEN_EXISTING is refused for writing, even though a.txt exists.
    EXPECT_EQ(Open(c, L"/a.txt", GENERIC_READ, CREATE_NEW, &file), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Open(c, L"/a.txt", GENERIC_WRITE, OPEN_EXISTING, &file), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Open(c, L"/a.txt", GENERIC_READ, TRUNCATE_EXISTING, &file), ERROR_INVALID_PARAMETER);
    // WinINet reports this code when the server itself answered with an error, so a missing file
    // opened for reading does not come back as ERROR_FILE_NOT_FOUND here.
    EXPECT_EQ(Open(c, L"/none.txt", GENERIC_READ, OPEN_EXISTING, &file), ERROR_INTERNET_EXTENDED_ERROR);

    ASSERT_EQ(Open(c, L"/made.txt", GENERIC_READ, OPEN_ALWAYS, &file), 0);
    EXPECT_TRUE(ServerHas("/pub/made.txt"));
    EXPECT_EQ(ServerBytes("/pub/made.txt"), "");
    char buffer[4];
    // Set to 7 so that the 0 checked below must have been stored by the read. At the end of a file
    // the read succeeds with a count of 0 and is no error.
    DWORD read = 7;
    EXPECT_EQ(OstraReadFile(file, buffer, sizeof(buffer), &read), 0) << "a download of the new file";
    EXPECT_EQ(read, 0u);
    LONGLONG size = -1;
    EXPECT_EQ(OstraGetFileSize(file, nullptr, &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(OstraCloseFile(file), 0);

    ASSERT_EQ(Open(c, L"/a.txt", GENERIC_WRITE, CREATE_ALWAYS, &file), 0);
    DWORD written = 0;
    EXPECT_EQ(OstraWriteFile(file, "new", 3, &written), 0);
    EXPECT_EQ(OstraCloseFile(file), 0);
    EXPECT_EQ(ServerBytes("/pub/a.txt"), "new") << "create always replaces the file";
}

TEST_F(FtpConnectionTest, FoldersOpenByDispositionWithTheirParents) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    ServerFolder("/pub/x");
    ASSERT_TRUE(server.ClearJournal());
    CVFile* folder = nullptr;
    ASSERT_EQ(Open(c, L"/x/y/z", 0x1, CREATE_NEW, &folder), 0);
    EXPECT_TRUE(ServerHas("/pub/x/y/z"));
    // The whole path is tried first and fails because /pub/x/y is missing; then the parent is made
    // and the whole path is tried again. /pub/x exists, so the climb stops there and no MKD is
    // sent for it.
    EXPECT_EQ(server.Commands({"MKD"}),
              (std::vector<std::string>{"MKD /pub/x/y/z", "MKD /pub/x/y", "MKD /pub/x/y/z"}));
    EXPECT_EQ(OstraCloseFile(folder), 0);
    // An existing folder gives ERROR_ALREADY_EXISTS, while an existing file gives
    // ERROR_FILE_EXISTS for the same disposition.
    EXPECT_EQ(Open(c, L"/x/y/z", 0x1, CREATE_NEW, &folder), ERROR_ALREADY_EXISTS);

    ServerFile("/pub/x/keep.txt", "keep");
    ASSERT_EQ(Open(c, L"/x", 0x1, CREATE_ALWAYS, &folder), 0);
    EXPECT_EQ(ServerBytes("/pub/x/keep.txt"), "keep") << "create always keeps what the folder holds";
    EXPECT_TRUE(ServerHas("/pub/x/y/z"));
    EXPECT_EQ(OstraCloseFile(folder), 0);
    // CREATE_ALWAYS fails on a folder that does not exist, and makes none: the OPEN_EXISTING after
    // it still finds nothing. Of the dispositions tried on /none, OPEN_ALWAYS is the one that
    // makes it.
    EXPECT_EQ(Open(c, L"/none", 0x1, CREATE_ALWAYS, &folder), -1);
    EXPECT_EQ(Open(c, L"/none", 0x1, OPEN_EXISTING, &folder), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Open(c, L"/none", 0x1, OPEN_ALWAYS, &folder), 0);
    EXPECT_TRUE(ServerHas("/pub/none"));
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

TEST_F(FtpConnectionTest, AFolderListsItsEntriesAsFullUrls) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    ServerFolder("/pub/d");
    ServerFolder("/pub/d/sub");
    ServerFile("/pub/d/f.txt", "12345");
    ServerFile("/pub/d/README", "");
    CVFile* folder = nullptr;
    ASSERT_EQ(Open(c, L"/d", 0x1, OPEN_EXISTING, &folder), 0);
    ftptest::Record entry;
    std::vector<std::wstring> seen;
    // The pattern *.* matches names without a dot too, as on Windows, so README and sub are
    // expected with f.txt.
    int code = OstraFindFirstFile(folder, 0x1 | 0x2 | 0x40 | 0x100, L"*.*", 0, 0, nullptr, entry.get());
    // The guard ends the loop after 10 entries, so a listing that never reports its end fails the
    // check of the code below instead of hanging the test.
    for (int guard = 0; code == 0 && guard < 10; ++guard) {
        // A folder gets a slash at its end, so one comparison of the names also checks which
        // entries carry the directory attribute.
        seen.push_back(std::wstring(entry->szName) +
                       ((entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? L"/" : L""));
        if (std::wstring(entry->szName) == L"f.txt") {
            EXPECT_EQ(entry->llFileSize, 5);
            EXPECT_EQ(std::wstring(entry->szPathName), RootUrl("/pub/d/f.txt"));
        }
        code = OstraFindNextFile(folder, 0x1 | 0x2 | 0x40 | 0x100, 0, 0, nullptr, entry.get());
    }
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND) << "the end of the listing";
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"README", L"f.txt", L"sub/"}));
    EXPECT_EQ(OstraFindClose(folder), 0);
    DWORD attributes = 0;
    EXPECT_EQ(OstraGetFileAttributes(folder, &attributes), 0);
    EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

// A server may list any name: "..\\..\\evil.txt" (a name a Unix server can hold), as a
// member of the folder, would name a file outside the local tree its listing fills. Only
// names a file can have are reported; the folder's removal still empties it of them all.
TEST_F(FtpConnectionTest, AListingReportsOnlyNamesAFileCanHave) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    ServerFolder("/pub/d");
    ServerFile("/pub/d/good.txt", "1");
    ServerFile("/pub/d/..\\..\\evil.txt", "2");
    ServerFile("/pub/d/back\\slash.txt", "3");
    ServerFile("/pub/d/z.txt", "4");
    // The capture is switched on before the listing, since the line about names passed over is
    // written while the entries are read. It is switched off again before the test ends.
    win32test::CaptureDebugOutput(true);
    CVFile* folder = nullptr;
    ASSERT_EQ(Open(c, L"/d", 0x1, OPEN_EXISTING, &folder), 0);
    ftptest::Record entry;
    std::vector<std::wstring> seen;
    int code = OstraFindFirstFile(folder, 0x2, L"*.*", 0, 0, nullptr, entry.get());
    for (int guard = 0; code == 0 && guard < 10; ++guard) {
        seen.push_back(entry->szName);
        code = OstraFindNextFile(folder, 0x2, 0, 0, nullptr, entry.get());
    }
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"good.txt", L"z.txt"}));
    EXPECT_EQ(OstraFindClose(folder), 0);
    bool logged = false;
    for (const auto& line : win32test::DebugOutput())
        logged = logged || line.find(L"not a member of") != std::wstring::npos;
    EXPECT_TRUE(logged) << "what is passed over is logged";
    win32test::CaptureDebugOutput(false);
    // A server does not remove a folder that still holds files, so the folder's disappearance
    // shows that the two names missing from the listing were deleted as well.
    EXPECT_EQ(OstraDeleteFile(folder), 0);
    EXPECT_FALSE(ServerHas("/pub/d"));
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

TEST_F(FtpConnectionTest, AFileObjectDescribesItselfAndHoldsItsDownloadAfterwards) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    ServerFile("/pub/info.txt", "abcdef");
    CVFile* file = nullptr;
    ASSERT_EQ(Open(c, L"/info.txt", GENERIC_READ, OPEN_EXISTING, &file), 0);
    ftptest::Record info;
    // The record is filled while the object has a download open. The read further down must still
    // give all six bytes from the start, so the queries may not use up or lose that transfer.
    EXPECT_EQ(OstraGetFileInformation(file, 0x2 | 0x100 | 0x80 | 0x10, nullptr, info.get()), 0);
    EXPECT_EQ(std::wstring(info->szPathName), L"") << "flag 2 alone leaves the path text";
    EXPECT_EQ(std::wstring(info->szName), RootUrl("/pub/info.txt")) << "the name text holds the full path";
    EXPECT_EQ(info->llFileSize, 6);
    EXPECT_EQ(info->nAccessRight, 2);
    EXPECT_NE(info->ftLastWriteTime.dwHighDateTime, 0u);
    DWORD attributes = 99;
    EXPECT_EQ(OstraGetFileAttributes(file, &attributes), 0);
    EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    char buffer[8];
    DWORD read = 0;
    EXPECT_EQ(OstraReadFile(file, buffer, sizeof(buffer), &read), 0);
    EXPECT_EQ(std::string(buffer, read), "abcdef");
    EXPECT_EQ(OstraDeleteFile(file), 0);
    EXPECT_FALSE(ServerHas("/pub/info.txt"));
    // The object outlives the file it stood for: reading fails with an error code, and
    // OstraCloseFile is still needed to release it.
    EXPECT_EQ(OstraReadFile(file, buffer, sizeof(buffer), &read), ERROR_INVALID_HANDLE)
        << "no transfer after Delete";
    EXPECT_EQ(OstraCloseFile(file), 0);
}

} // namespace
