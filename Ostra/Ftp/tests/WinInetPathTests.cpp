// The FTP connection's path operations: deleting trees, moves, the path tests and
// descriptions, and two threads working on one connection.
#include "FtpConnectionTest.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using ftptest::FtpConnectionTest;
using telvatest::FtpServer;
using telvatest::FtpServerKind;

class FtpPathTest : public FtpConnectionTest {
protected:
    // A tree three folders deep with files with and without extensions, and an empty folder.
    void Tree(const std::string& top) {
        // The empty string stands for the top folder itself, and each parent comes before its
        // child. Together with the empty folder below, the tree has five folders and eight files.
        for (const std::string dir : {"", "/a", "/a/b", "/a/b/c"}) {
            ServerFolder(top + dir);
            ServerFile(top + dir + "/file.txt", "x");
            ServerFile(top + dir + "/Makefile", "y");
        }
        ServerFolder(top + "/empty");
    }
};

TEST_F(FtpPathTest, DeletingAFolderObjectRemovesItsWholeTreeLastItself) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    Tree("/pub/t");
    CVFile* folder = nullptr;
    ASSERT_EQ(Open(c, L"/t", 0x1, OPEN_EXISTING, &folder), 0);
    // Cleared after the folder is opened, so the journal holds only what the deletion sends.
    ASSERT_TRUE(server.ClearJournal());
    EXPECT_EQ(OstraDeleteFile(folder), 0);
    EXPECT_FALSE(ServerHas("/pub/t"));
    EXPECT_TRUE(ServerHas("/pub")) << "nothing outside it";
    // The filter finds commands whatever their case, but the lines come back as they were sent,
    // which is why the last one is compared with a small "rmd". RMD works only on an empty folder,
    // so the top folder has to go after all it holds.
    const auto commands = server.Commands({"RMD", "DELE"});
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "rmd /pub/t") << "its own rmd last";
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

TEST_F(FtpPathTest, DeleteServerPathRemovesFilesAndTreesBelowTheRootOnly) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    Tree("/pub/t");
    ServerFile("/pub/single.txt", "s");
    ServerFile("/outside.txt", "o");
    EXPECT_EQ(c->DeleteServerPath(server.WideUrl("/other/outside.txt").c_str()), -1);
    // DeleteServerPath takes a full URL, unlike Open, where "/t" is a path below the root.
    EXPECT_EQ(c->DeleteServerPath(L"/t"), -1) << "only a URL below the root names a path here";
    // A wrong match would do real harm here: if the root were cut off as a mere prefix, "/pubx"
    // would leave "x", and that is an existing folder in the root with a file in it.
    ServerFolder("/pub/x");
    ServerFile("/pub/x/keep.txt", "k");
    EXPECT_EQ(c->DeleteServerPath((RootUrl() + L"x").c_str()), -1) << "/pubx is beside the root, not in it";
    // The root is refused both without and with a slash at its end, since an empty rest of the
    // path would mean the whole folder.
    EXPECT_EQ(c->DeleteServerPath(RootUrl().c_str()), -1) << "the root itself";
    EXPECT_EQ(c->DeleteServerPath((RootUrl() + L"/").c_str()), -1);
    EXPECT_TRUE(ServerHas("/pub/t/a/b/c/file.txt")) << "the root is untouched";
    EXPECT_TRUE(ServerHas("/pub/x/keep.txt"));
    ASSERT_TRUE(server.ClearJournal());
    EXPECT_EQ(c->DeleteServerPath((RootUrl() + L"/single.txt").c_str()), 0);
    // A file goes with exactly one command. The code has to find out first that the path is a
    // file, and does not try an RMD on it.
    EXPECT_EQ(server.Commands({"DELE", "RMD"}), (std::vector<std::string>{"DELE /pub/single.txt"}));
    EXPECT_EQ(c->DeleteServerPath((RootUrl() + L"/t").c_str()), 0);
    EXPECT_FALSE(ServerHas("/pub/t"));
    EXPECT_EQ(server.Commands({"RMD"}).back(), "rmd /pub/t");
    // A valid URL with nothing behind it gives ERROR_FILE_NOT_FOUND, while the refused ones above
    // give -1, so a caller can tell the two apart.
    EXPECT_EQ(c->DeleteServerPath((RootUrl() + L"/none.txt").c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(ServerHas("/outside.txt"));
}

// The pair's folder written without the port is no URL below the root: taken as one, it
// stood for the root itself, and deleting its object removed the whole folder.
TEST_F(FtpPathTest, AUrlOutsideTheRootIsRefusedByEveryPathOperation) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    Tree("/pub/t");
    ASSERT_TRUE(server.ClearJournal());
    // One URL lacks the port, one names another host, and one continues the root's last name with
    // an x, so that only a comparison at a slash tells it from the root.
    for (const std::wstring url : {std::wstring(L"ftp://127.0.0.1/pub/t"),
                                   std::wstring(L"ftp://elsewhere:21/pub/t"), RootUrl() + L"x/t"}) {
        SCOPED_TRACE(win32::WideToUtf8(url));
        CVFile* object = nullptr;
        // With 0x2 as the last argument the path is read as a full URL. OPEN_EXISTING and
        // OPEN_ALWAYS are both tried, as the second could otherwise create something at the wrong
        // place.
        EXPECT_EQ(Open(c, url, 0x1, OPEN_EXISTING, &object, 0x2), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(Open(c, url, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &object, 0x2),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(object, nullptr);
        ftptest::Record info;
        EXPECT_EQ(c->GetPathInformation(0x2, 0x40, url.c_str(), FALSE, nullptr, nullptr, info.get()),
                  ERROR_INVALID_PARAMETER);
        // The operations refuse in different ways: ERROR_INVALID_PARAMETER from the open and the
        // description, -1 from IsPathDirectory, and plain 0, meaning not present, from
        // IsServerPathPresent.
        BOOL directory = TRUE;
        EXPECT_EQ(c->IsPathDirectory(0x2, url.c_str(), FALSE, nullptr, nullptr, &directory), -1);
        EXPECT_EQ(c->IsServerPathPresent(0x2, url.c_str(), nullptr, nullptr), 0);
        // Starts as TRUE, so the check below shows that the call resets the answer even when it
        // refuses the path.
        BOOL present = TRUE;
        EXPECT_NE(c->IsServerPathPresentEx(0x2, url.c_str(), nullptr, nullptr, nullptr, &present), 0);
        EXPECT_FALSE(present);
    }
    EXPECT_TRUE(server.Commands({"CWD", "DELE", "RMD", "STAT", "MLST", "LIST", "STOR"}).empty())
        << "no command for any of them";
    EXPECT_TRUE(ServerHas("/pub/t/a/b/c/file.txt"));

    CVFile* folder = nullptr;
    // The same flag with a URL that does lie below the root succeeds, which shows that the
    // refusals above come from the URLs and not from the flag.
    ASSERT_EQ(Open(c, RootUrl() + L"/t", 0x1, OPEN_EXISTING, &folder, 0x2), 0) << "a URL below the root";
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

TEST_F(FtpPathTest, PathsWithDotPartsAreRefusedBeforeAnyCommand) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    // The file lies beside /pub, one level above the connection's root, so a path that climbed out
    // would really reach it.
    ServerFile("/victim.txt", "v");
    ServerFolder("/pub/d");
    ASSERT_TRUE(server.ClearJournal());
    CVFile* file = nullptr;
    EXPECT_EQ(Open(c, L"/../victim.txt", GENERIC_READ, OPEN_EXISTING, &file), ERROR_INVALID_PARAMETER);
    // Backslashes count as separators, so the dot parts must be looked for after they are
    // recognised as such. CREATE_ALWAYS would have emptied the file.
    EXPECT_EQ(Open(c, L"\\d\\..\\..\\victim.txt", GENERIC_WRITE, CREATE_ALWAYS, &file),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(c->DeleteServerPath((RootUrl() + L"/../victim.txt").c_str()), -1);
    EXPECT_EQ(c->DeleteServerPath((RootUrl() + L"/d/.").c_str()), -1);
    BOOL directory = FALSE;
    EXPECT_EQ(c->IsPathDirectory(0, L"/d/..", FALSE, nullptr, nullptr, &directory), -1);
    ftptest::Record info;
    EXPECT_EQ(c->GetPathInformation(0, 0x40, L"/../victim.txt", FALSE, nullptr, nullptr, info.get()),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(c->IsServerPathPresent(0, L"/../victim.txt", nullptr, nullptr), 0);
    // (The open export logs in again after a failure; no command names the paths.)
    for (const auto& line : server.Commands())
        EXPECT_TRUE(line.find("victim") == std::string::npos && line.find("..") == std::string::npos) << line;
    EXPECT_EQ(ServerBytes("/victim.txt"), "v");
    // Only a part that is exactly one or two dots is refused. A check for parts that merely begin
    // with dots would reject this legal name.
    EXPECT_EQ(Open(c, L"/d/...", 0x1, OPEN_ALWAYS, &file), 0) << "three dots are a name";
    EXPECT_EQ(OstraCloseFile(file), 0);
}

TEST_F(FtpPathTest, ATreeThatCannotBeEmptiedEndsTheWalk) {
    Tree("/ro");
    // This login can read the tree but not change it, so every DELE and RMD fails. A walk that
    // lists and deletes until the folder is empty must notice that nothing went, or it would
    // repeat forever.
    CVWinInetConnection* c = Ftp("/", L"reader", L"pw");
    ASSERT_NE(c, nullptr);
    CVFile* folder = nullptr;
    ASSERT_EQ(Open(c, L"/ro", 0x1, OPEN_EXISTING, &folder), 0);
    EXPECT_EQ(OstraDeleteFile(folder), ERROR_FILE_NOT_FOUND) << "nothing could go: 2, and the walk ended";
    EXPECT_TRUE(ServerHas("/ro/a/b/c/file.txt"));
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

TEST_F(FtpPathTest, MovesRenameAndHandBackAnObjectAtTheNewPath) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    ServerFile("/pub/a.txt", "moved bytes");
    CVFile* file = nullptr;
    ASSERT_EQ(Open(c, L"/a.txt", GENERIC_READ, OPEN_EXISTING, &file), 0);
    // The object is passed by address because a move closes it and puts another in its place. Its
    // open download has to end first, since the connection cannot send the rename during a
    // transfer.
    EXPECT_EQ(OstraMoveFileToPath(&file, c, (RootUrl() + L"/b.txt").c_str(), 0, FALSE, nullptr, nullptr), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(ServerHas("/pub/a.txt"));
    EXPECT_STREQ(OstraGetFileDisplayName(file, 0), L"/pub/b.txt");
    char buffer[32];
    DWORD read = 0;
    EXPECT_EQ(OstraReadFile(file, buffer, sizeof(buffer), &read), 0) << "the new object holds a download";
    EXPECT_EQ(std::string(buffer, read), "moved bytes");
    // The calls get a copy of the pointer, so file keeps the old value to compare with, and still
    // names the object to close.
    CVFile* object = file;
    EXPECT_EQ(c->MoveFileToPath(&object, RootUrl("/other/b.txt").c_str(), 0, nullptr, nullptr), -1);
    EXPECT_EQ(c->MoveFileToPath(&object, RootUrl().c_str(), 0, nullptr, nullptr), -1);
    EXPECT_EQ(object, file) << "a destination outside the root is refused before the object is closed";
    EXPECT_TRUE(ServerHas("/pub/b.txt"));
    EXPECT_EQ(OstraCloseFile(file), 0);

    ServerFolder("/pub/dir");
    ASSERT_EQ(Open(c, L"/dir", 0x1, OPEN_EXISTING, &file), 0);
    EXPECT_EQ(OstraMoveFileToPath(&file, c, (RootUrl() + L"/dir2").c_str(), 0, FALSE, nullptr, nullptr), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OstraIsDirectory(file), 1) << "a folder comes back as a folder object";
    EXPECT_EQ(OstraCloseFile(file), 0);

    // A server that refuses RNFR: the move fails and the old object is gone.
    CVWinInetConnection* reader = Ftp("/pub/", L"reader", L"pw");
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(Open(reader, L"/b.txt", GENERIC_READ, OPEN_EXISTING, &file), 0);
    object = file;
    // Here the destination is valid, so the object is closed before the server refuses the rename.
    // The copy is set to null, while file keeps the old address and must not be closed or used any
    // more.
    EXPECT_EQ(reader->MoveFileToPath(&object, (RootUrl() + L"/c.txt").c_str(), 0, nullptr, nullptr), -1);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(ServerHas("/pub/b.txt"));

    // Two objects renamed by their server paths; a file object's open transfer holds the
    // connection, as WinINet does.
    ServerFolder("/pub/r1");
    ServerFile("/pub/r1/inside.txt", "i");
    CVFile* from = nullptr;
    CVFile* to = nullptr;
    ASSERT_EQ(Open(c, L"/r1", 0x1, OPEN_EXISTING, &from), 0);
    ASSERT_EQ(Open(c, L"/r2", 0x1, CREATE_NEW, &to), 0);
    // The two objects only supply their paths. /r2 exists and is empty, and afterwards it holds
    // what /r1 held; both objects stay open and are closed by the test.
    EXPECT_EQ(c->RenameFile(from, to, nullptr, nullptr), 0);
    EXPECT_EQ(ServerBytes("/pub/r2/inside.txt"), "i");
    EXPECT_EQ(c->RenameFile(from, nullptr, nullptr, nullptr), -1);
    CVFile* open = nullptr;
    ASSERT_EQ(Open(c, L"/r2/inside.txt", GENERIC_READ, OPEN_EXISTING, &open), 0);
    // The download open on /r2/inside.txt blocks the rename, although neither folder takes part in
    // it. Folder objects hold no transfer, which is why the rename above worked with two of them
    // open.
    EXPECT_EQ(c->RenameFile(to, from, nullptr, nullptr), ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_EQ(OstraCloseFile(open), 0);
    EXPECT_EQ(OstraCloseFile(from), 0);
    EXPECT_EQ(OstraCloseFile(to), 0);
}

TEST_F(FtpPathTest, PathTestsAndDescriptions) {
    CVWinInetConnection* c = Ftp();
    ASSERT_NE(c, nullptr);
    ServerFile("/pub/f.txt", "12345");
    ServerFolder("/pub/d");
    // The value 7 is neither TRUE nor FALSE, so the comparison below fails if the call leaves the
    // answer unset.
    BOOL directory = 7;
    EXPECT_EQ(OstraIsPathDirectoryEx(c, 0, L"/f.txt", FALSE, nullptr, nullptr, &directory), 0);
    EXPECT_EQ(directory, FALSE);
    EXPECT_EQ(OstraIsPathDirectoryEx(c, 0, L"\\d", FALSE, nullptr, nullptr, &directory), 0);
    EXPECT_EQ(directory, TRUE);
    EXPECT_EQ(
        OstraIsPathDirectoryEx(c, 0x2, (RootUrl() + L"/d").c_str(), FALSE, nullptr, nullptr, &directory), 0);
    EXPECT_EQ(directory, TRUE);
    // The flag 0x1 is refused by both operations, here with -1 and further down by
    // OstraGetPathInformation with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(OstraIsPathDirectoryEx(c, 0x1, L"/d", FALSE, nullptr, nullptr, &directory), -1);

    ftptest::Record info;
    ASSERT_EQ(OstraGetPathInformation(c, 0, 0x1 | 0x40 | 0x80 | 0x100, L"/f.txt", FALSE, nullptr, nullptr,
                                      info.get()),
              0);
    EXPECT_STREQ(info->szPathName, L"f.txt") << "the entry's name";
    EXPECT_EQ(info->dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(info->llFileSize, 5);
    FILETIME written{};
    // GetTimeByMDTM takes the path as the server knows it, with /pub in front. The described time
    // must equal it exactly, so a time rounded to the minute, as many directory listings give,
    // would not pass.
    ASSERT_EQ(c->GetTimeByMDTM(L"/pub/f.txt", &written), 0);
    EXPECT_EQ(info->ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(info->ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    ASSERT_EQ(OstraGetPathInformation(c, 0, 0x40, L"/d/", FALSE, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(info->dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) << "a folder's own entry";
    // The code tells what is missing: ERROR_FILE_NOT_FOUND when the parent folder does not exist,
    // ERROR_NO_MORE_FILES when the folder is there but has no such entry.
    EXPECT_EQ(OstraGetPathInformation(c, 0, 0x40, L"/none/x.txt", FALSE, nullptr, nullptr, info.get()),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OstraGetPathInformation(c, 0, 0x40, L"/none.txt", FALSE, nullptr, nullptr, info.get()),
              ERROR_NO_MORE_FILES);
    EXPECT_EQ(OstraGetPathInformation(c, 0x1, 0x40, L"/f.txt", FALSE, nullptr, nullptr, info.get()),
              ERROR_INVALID_PARAMETER);

    BOOL present = 7;
    EXPECT_EQ(c->IsServerPathPresentEx(0, L"/f.txt", nullptr, nullptr, nullptr, &present), 0);
    EXPECT_EQ(present, TRUE);
    EXPECT_EQ(c->IsServerPathPresentEx(0, L"/d", nullptr, nullptr, nullptr, &present), 0);
    EXPECT_NE(c->IsServerPathPresentEx(0, L"/none.txt", nullptr, nullptr, nullptr, &present), 0);
    EXPECT_EQ(present, FALSE);
}

TEST_F(FtpPathTest, VsftpdsEmptyStatListingIsNoPath) {
    if (const std::string why = FtpServer::VsftpdUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    // The test runs a server of its own with its own root folder, so the file is written below
    // that root directly and the connection is opened with that server's URL.
    FtpServer vsftpd;
    const std::string root = ScratchFolder("vsroot");
    ASSERT_TRUE(vsftpd.Start(FtpServerKind::Vsftpd, root)) << vsftpd.Error();
    int code = 0;
    auto* c = dynamic_cast<CVWinInetConnection*>(
        OpenConnection(2, vsftpd.WideUrl("/pub/"), L"anonymous", L"", 0x4, &code));
    ASSERT_NE(c, nullptr) << code;
    telvatest::WriteFileBytes(root + "/pub/here.txt", "h");
    BOOL present = 7;
    EXPECT_EQ(c->IsServerPathPresentEx(0, L"/here.txt", nullptr, nullptr, nullptr, &present), 0);
    EXPECT_EQ(present, TRUE);
    EXPECT_EQ(c->IsServerPathPresentEx(0, L"/missing.txt", nullptr, nullptr, nullptr, &present),
              ERROR_FILE_NOT_FOUND);
    // The reply code alone cannot decide whether a path exists. The listing has to contain an
    // entry, otherwise each missing path on this server would count as present.
    EXPECT_EQ(present, FALSE) << "vsftpd's STAT of a missing path succeeds with an empty listing";
}

TEST_F(FtpPathTest, TwoThreadsDeleteTwoTreesOnOneConnectionWithKeepAlive) {
    // Set before the connection is made, so that the keep-alive's waiting passes quickly in scaled
    // time. The real clock is put back at the end, as the setting is not tied to this connection.
    win32test::SetClockMode(win32test::ClockMode::Scaled(200));
    CVWinInetConnection* c = Ftp("/pub/", L"ann", L"secret", 0x2 | 0x4);
    ASSERT_NE(c, nullptr);
    Tree("/pub/one");
    Tree("/pub/two");
    ServerFile("/pub/stay.txt", "stay");
    ServerFolder("/pub/keep");
    ServerFile("/pub/keep/inner.txt", "inner");
    // The value -9 is none of the results expected here, so a thread that never stored its result
    // would be noticed.
    std::atomic<int> results[2] = {-9, -9};
    std::atomic<int> listings{0};
    std::atomic<bool> done{false};
    std::thread deleters[2];
    // The index is captured by value because the loop changes it while the threads start. The rest
    // is captured by reference, so every thread must be joined before these locals go.
    for (int i = 0; i < 2; ++i)
        deleters[i] = std::thread(
            [&, i] { results[i] = c->DeleteServerPath((RootUrl() + (i == 0 ? L"/one" : L"/two")).c_str()); });
    std::thread lister([&] {
        for (int n = 0; n < 200 && !done; ++n) {
            CVFile* folder = nullptr;
            // An open or a listing may fail while the other threads use the connection, and such a
            // round is simply skipped. One that succeeds must show inner.txt, since another name
            // would mean that it had received a deletion's listing.
            if (Open(c, L"/keep", 0x1, OPEN_EXISTING, &folder) == 0) {
                ftptest::Record entry;
                if (OstraFindFirstFile(folder, 0x2, L"*", 0, 0, nullptr, entry.get()) == 0) {
                    EXPECT_STREQ(entry->szName, L"inner.txt");
                    ++listings;
                    OstraFindClose(folder);
                }
                OstraCloseFile(folder);
            }
        }
    });
    for (auto& t : deleters)
        t.join();
    // Set only after both deletions have ended, so the lister works beside them until then. Its
    // limit of 200 rounds ends it in any case.
    done = true;
    lister.join();
    EXPECT_EQ(results[0].load(), 0);
    EXPECT_EQ(results[1].load(), 0);
    // Without at least one successful listing the check inside the thread would never have run,
    // and the test would pass without showing anything about mixed listings.
    EXPECT_GT(listings.load(), 0);
    EXPECT_FALSE(ServerHas("/pub/one"));
    EXPECT_FALSE(ServerHas("/pub/two"));
    EXPECT_EQ(ServerBytes("/pub/stay.txt"), "stay") << "nothing else went";
    EXPECT_EQ(ServerBytes("/pub/keep/inner.txt"), "inner");
    // The keep-alive's first NOOP may still be on its way when the deletions are done.
    bool noop = false;
    // Asks up to 200 times with 50 ms between, so it gives up after about 10 seconds and leaves
    // the loop as soon as one NOOP is in the journal.
    for (int i = 0; i < 200 && !noop; ++i) {
        noop = !server.Commands({"NOOP"}).empty();
        if (!noop)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(noop) << "the keep-alive ran beside the two deletions";
    win32test::SetClockMode(win32test::ClockMode::Real());
}

} // namespace
