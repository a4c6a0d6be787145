// The NAS connection's path changes against the emulator: folders made with their missing
// parents and the callback before each try, existing folders, paths outside the root, and
// the empty files of the file objects.
#include "WebManOpsTest.h"

namespace {

class WebManChangesTest : public opstest::WebManOpsTest {
protected:
    static DWORD CALLBACK Count(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                HANDLE, HANDLE, LPVOID data) {
        ++*static_cast<int*>(data);
        return PROGRESS_CONTINUE;
    }
    bool NasFolder(const std::string& path) const {
        struct stat st {};
        return stat((nas.SharesFolder() + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

TEST_F(WebManChangesTest, CreatePathMakesTheMissingParentsOneByOne) {
    int calls = 0;
    EXPECT_EQ(nasConn->CreatePath(Full(L"/a/b").c_str(), L"", &Count, &calls, nullptr), 0);
    EXPECT_EQ(Calls("createdir"), 3u);
    EXPECT_EQ(calls, 2) << "before the first try and before the one step up";
    EXPECT_TRUE(NasFolder("/Public/Sync/a/b"));

    nas.ClearJournal();
    EXPECT_EQ(nasConn->CreatePath(Full(L"/a/b/").c_str(), L"", nullptr, nullptr, nullptr),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Calls("createdir"), 1u) << "no walk for a folder that exists";

    nas.ClearJournal();
    EXPECT_EQ(nasConn->CreatePath(L"http://127.0.0.1:1/Public/Sync/x", L"", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(nasConn->CreatePath((UrlRoot() + L"2/x").c_str(), L"", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(nasConn->CreateFile((UrlRoot() + L"2/x.txt").c_str(), L"", nullptr), -1);
    EXPECT_TRUE(nas.Journal().empty());
    EXPECT_FALSE(NasFolder("/Public/Sync2"));
}

TEST_F(WebManChangesTest, CreateFileUploadsAnEmptyFileIntoItsFolder) {
    EXPECT_EQ(nasConn->CreateFile(Full(L"/docs/new.txt").c_str(), L"", nullptr), 0);
    EXPECT_TRUE(NasFolder("/Public/Sync/docs"));
    EXPECT_EQ(NasBytes("/Public/Sync/docs/new.txt"), "");
    nas.ClearJournal();
    EXPECT_EQ(nasConn->CreateFile(Full(L"/docs/two.txt").c_str(), L"", nullptr), 0);
    EXPECT_EQ(Calls("createdir"), 1u) << "the parent exists: 183, taken as done";
}

} // namespace
