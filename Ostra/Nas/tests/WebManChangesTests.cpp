// The NAS connection's path changes against the emulator: folders made with their missing
// parents and the callback before each try, existing folders, paths outside the root, and
// the empty files of the file objects.
#include "WebManOpsTest.h"

#include "WebManFile.h"

namespace {

using telvatest::NasFault;

// The tests here work on two sides at once: nasConn makes the change, then the journal tells how
// many requests it took and the emulator's share folder on disk tells what it left. Calls sees
// what was journaled since the last ClearJournal, so a test clears the journal right before the
// act it counts.
class WebManChangesTest : public opstest::WebManOpsTest {
protected:
    // The last argument must point at an int that outlives the call being watched.
    // PROGRESS_CONTINUE lets the operation go on, so counting never changes its outcome.
    static DWORD CALLBACK Count(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                HANDLE, HANDLE, LPVOID data) {
        ++*static_cast<int*>(data);
        return PROGRESS_CONTINUE;
    }
    // Looks at the disk behind the emulator instead of asking the NAS, so the check adds no
    // request to the journal. A missing path and a plain file both give false.
    bool NasFolder(const std::string& path) const {
        struct stat st {};
        return stat((nas.SharesFolder() + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

TEST_F(WebManChangesTest, CreatePathMakesTheMissingParentsOneByOne) {
    int calls = 0;
    EXPECT_EQ(nasConn->CreatePath(Full(L"/a/b").c_str(), L"", &Count, &calls, nullptr), 0);
    // The first try for /a/b fails because /a is missing, the step up makes /a, and the last
    // request makes /a/b: three requests. The callback runs before the first two only.
    EXPECT_EQ(Calls("createdir"), 3u);
    EXPECT_EQ(calls, 2) << "before the first try and before the one step up";
    EXPECT_TRUE(NasFolder("/Public/Sync/a/b"));

    nas.ClearJournal();
    EXPECT_EQ(nasConn->CreatePath(Full(L"/a/b/").c_str(), L"", nullptr, nullptr, nullptr),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Calls("createdir"), 1u) << "no walk for a folder that exists";

    nas.ClearJournal();
    // Another port, then a sibling: UrlRoot() + "2/x" ends in /Public/Sync2/x, which begins with
    // the root's text but lies beside it. A plain prefix comparison would let it in. The empty
    // journal shows that the refusal comes before any request.
    EXPECT_EQ(nasConn->CreatePath(L"http://127.0.0.1:1/Public/Sync/x", L"", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(nasConn->CreatePath((UrlRoot() + L"2/x").c_str(), L"", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(nasConn->CreateFile((UrlRoot() + L"2/x.txt").c_str(), L"", nullptr), -1);
    EXPECT_TRUE(nas.Journal().empty());
    EXPECT_FALSE(NasFolder("/Public/Sync2"));
}

TEST_F(WebManChangesTest, CreateFileUploadsAnEmptyFileIntoItsFolder) {
    // The folder /docs does not exist yet, so the upload has to be preceded by making it.
    EXPECT_EQ(nasConn->CreateFile(Full(L"/docs/new.txt").c_str(), L"", nullptr), 0);
    EXPECT_TRUE(NasFolder("/Public/Sync/docs"));
    EXPECT_EQ(NasBytes("/Public/Sync/docs/new.txt"), "");
    nas.ClearJournal();
    EXPECT_EQ(nasConn->CreateFile(Full(L"/docs/two.txt").c_str(), L"", nullptr), 0);
    EXPECT_EQ(Calls("createdir"), 1u) << "the parent exists: 183, taken as done";
}

TEST_F(WebManChangesTest, AProfileDeleteOfAFolderTriesOnceMoreCleaningThumbnails) {
    MakeFolders(nas.SharesFolder() + "/Public/Sync/old/sub");
    // The reply is replaced for the first delete; the second gets the emulator's own answer, which
    // is why the folder is really gone at the end.
    NasFault changed = Fault("", "delete");
    changed.hasBody = true;
    changed.body = R"({"status": -41})";
    ASSERT_GT(nas.AddFault(changed), 0);
    EXPECT_EQ(nasConn->DeletePathWithCheckProfile(Full(L"/old/").c_str(), 0, 0, 0, 0, TRUE, L"", nullptr), 0);
    const auto tries = RawJournal("delete");
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(TransferTest::Query(tries[0], "clean_thumb"), "");
    // The second attempt carries its parameters in the form, kept as name and value pairs; the
    // search does not depend on their order.
    bool cleaned = false;
    for (const auto& f : tries[1]["form"])
        cleaned = cleaned || (f[0].asString() == "clean_thumb" && f[1].asString() == "1");
    EXPECT_TRUE(cleaned) << "the second attempt cleans the thumbnails";
    EXPECT_FALSE(NasFolder("/Public/Sync/old"));

    // A file is never tried twice; an item already gone is an answer.
    PutNasFile("/Public/Sync/f.txt", "abc");
    // Without this the folder's two attempts above would be counted with the file's single one.
    nas.ClearJournal();
    EXPECT_EQ(nasConn->DeletePathWithCheckProfile(Full(L"/f.txt").c_str(), 0, 0, 99, 0, FALSE, L"", nullptr),
              ERROR_INVALID_DATA);
    EXPECT_EQ(Calls("delete"), 1u);
    EXPECT_EQ(nasConn->DeletePathWithCheckProfile(Full(L"/gone/").c_str(), 0, 0, 0, 0, TRUE, L"", nullptr),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(nasConn->DeletePath((UrlRoot() + L"2/f.txt").c_str(), FALSE, L"", FALSE, nullptr), -1);
}

TEST_F(WebManChangesTest, MovesAndRenamesToAPath) {
    for (const char* f : {"/Public/Sync/a", "/Public/Sync/b", "/Public/Sync/A2"})
        MakeFolders(nas.SharesFolder() + f);
    // The folder of the destination decides the request: /a to /b is a move, while /a to /a, or
    // the root to the root, is a rename. The field `to` serves twice, as the end of the full URL
    // and as the path the new object must report.
    struct Case {
        const char* from;
        LPCWSTR to;
        const char* func;
        const char* landed;
    } const cases[] = {
        {"/a/x.txt", L"/b/y.txt", "move", "/Public/Sync/b/y.txt"},
        {"/a/x.txt", L"/a/y.txt", "rename", "/Public/Sync/a/y.txt"},
        {"/x.txt", L"/y.txt", "rename", "/Public/Sync/y.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        // Written anew in each round, since the round before moved /a/x.txt away.
        PutNasFile(std::string("/Public/Sync") + c.from, "moved");
        CVFile* file = nullptr;
        ASSERT_EQ(nasConn->OpenFile(0, win32::Utf8ToWide(c.from).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    OPEN_EXISTING, 0, 0, FALSE, L"", 1, nullptr, nullptr, nullptr, 0, nullptr,
                                    nullptr, &file),
                  0);
        // Opening the file may have sent requests of its own; only those of the move are to be
        // counted.
        nas.ClearJournal();
        // The call takes the address of the object pointer, because it gives up the object of the
        // source and puts one for the destination in its place. The caller then owns that one and
        // has to close it.
        ASSERT_EQ(nasConn->MoveFileToPath(&file, Full(c.to).c_str(), 0, L"", nullptr), 0);
        EXPECT_EQ(Calls(c.func), 1u);
        EXPECT_EQ(NasBytes(c.landed), "moved");
        ASSERT_NE(file, nullptr) << "an object for the destination";
        EXPECT_STREQ(file->GetPathName(FALSE), c.to);
        EXPECT_EQ(nasConn->CloseFile(file), 0);
    }

    // Folders that differ only in case are one folder: a rename, never a move.
    PutNasFile("/Public/Sync/A2/x.txt", "x");
    CVFile* file = nullptr;
    ASSERT_EQ(nasConn->OpenFile(0, L"/A2/x.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, 0, FALSE,
                                L"", 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file),
              0);
    nas.ClearJournal();
    // The result is left unchecked; the request chosen is what matters. /A2 and /a2 compare as the
    // same folder, so the rename branch runs, and its own failure line in the debug output proves
    // that it was taken.
    nasConn->MoveFileToPath(&file, Full(L"/a2/y.txt").c_str(), 0, L"", nullptr);
    EXPECT_EQ(Calls("move"), 0u);
    EXPECT_NE(DebugText().find(L"MoveFileToPath() NRXRenamePath failure"), std::wstring::npos);

    // The check-profile form opens nothing, also after success.
    MakeFolders(nas.SharesFolder() + "/Public/Sync/a/dir");
    CVFile* dir = nullptr;
    ASSERT_EQ(nasConn->OpenFile(0, L"/a/dir", FILE_LIST_DIRECTORY, FILE_SHARE_READ, OPEN_EXISTING, 0, 0,
                                FALSE, L"", 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &dir),
              0);
    // On success the pointer is null here, unlike after MoveFileToPath, so the caller has nothing
    // to close or to go on using.
    EXPECT_EQ(nasConn->MoveFileToPathWithCheckProfile(&dir, Full(L"/b/dir").c_str(), 0, 0, 0, 0, 0, TRUE, L"",
                                                      nullptr),
              0);
    EXPECT_EQ(dir, nullptr);
    EXPECT_TRUE(NasFolder("/Public/Sync/b/dir"));

    // A failed move leaves the caller without an object.
    PutNasFile("/Public/Sync/a/z.txt", "z");
    file = nullptr;
    ASSERT_EQ(nasConn->OpenFile(0, L"/a/z.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, 0, FALSE,
                                L"", 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file),
              0);
    // The destination's folder was never made, so the move fails. The source object is gone by
    // then too: a caller must test the pointer, not only the result, before using it again.
    EXPECT_NE(nasConn->MoveFileToPath(&file, Full(L"/missing/z.txt").c_str(), 0, L"", nullptr), 0);
    EXPECT_EQ(file, nullptr);
}

// The connection's folder itself is no destination: its folder lies outside the
// connection, so the item would leave it.
TEST_F(WebManChangesTest, AMoveToTheConnectionsFolderItselfIsRefused) {
    MakeFolders(nas.SharesFolder() + "/Public/Sync/a");
    PutNasFile("/Public/Sync/a/x.txt", "stays");
    // Both spellings name the connection's folder, with and without the closing slash, and both
    // have to be refused.
    for (const std::wstring& to : {UrlRoot(), UrlRoot() + L"/"}) {
        for (const bool profile : {false, true}) {
            SCOPED_TRACE(profile ? "check profile" : "plain");
            CVFile* file = nullptr;
            ASSERT_EQ(nasConn->OpenFile(0, L"/a/x.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, 0,
                                        FALSE, L"", 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file),
                      0);
            nas.ClearJournal();
            const int rc =
                profile ? nasConn->MoveFileToPathWithCheckProfile(&file, to.c_str(), 0, 0x3C4D5E6F,
                                                                  0x01D9A000, 5, 0, FALSE, L"", nullptr)
                        : nasConn->MoveFileToPath(&file, to.c_str(), 0, L"", nullptr);
            EXPECT_NE(rc, 0);
            // Even a refusal that sends nothing costs the caller its object, just as a failed move
            // does.
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(Calls("move") + Calls("rename"), 0u);
            EXPECT_EQ(NasBytes("/Public/Sync/a/x.txt"), "stays");
        }
    }
}

} // namespace

TEST_F(WebManChangesTest, AProfileDeleteOfATeamFolderItselfIsRefusedOnceWithoutARequest) {
    auto whole = WholeNas();
    ASSERT_TRUE(whole);
    LPCWSTR listed[] = {L"/home/.Telva/TeamA/"};
    LPCWSTR real[] = {L"/Team/A/"};
    // Ties the listed path /home/.Telva/TeamA/ to the real folder /Team/A/, so that the link below
    // names a team folder itself and not something inside it.
    ASSERT_EQ(whole->SetTeamFolderInfo(1, listed, real, nullptr), 0);
    MakeFolders(nas.SharesFolder() + "/Team/A/sub");
    nas.ClearJournal();
    const std::wstring link = L"http://127.0.0.1:" + std::to_wstring(port) + L"/home/.Telva/TeamA/";
    // 50 is ERROR_NOT_SUPPORTED. The last check reads the real folder, which a delete passed on
    // through the mapping would have removed.
    EXPECT_EQ(whole->DeletePathWithCheckProfile(link.c_str(), 0, 0, 0, 0, TRUE, L"", nullptr), 50);
    EXPECT_EQ(Calls("delete"), 0u) << "a team folder itself is not asked";
    EXPECT_EQ(DebugText().find(L"-retry"), std::wstring::npos) << "nor tried again";
    EXPECT_TRUE(NasFolder("/Team/A/sub"));
}
