// The NAS connection's file and folder objects against the emulator: which object a path
// opens as, the creation dispositions, the paged listing with its page size, its removed
// entries and its failures, and the copies, moves and deletes through the objects.
#include "WebManOpsTest.h"

#include "NRXPathQuery.h"
#include "WebManFile.h"

namespace {

using telvatest::NasFault;

class WebManObjectTest : public opstest::WebManOpsTest {
protected:
    int Open(const std::wstring& name, DWORD access, DWORD disposition, CVFile** out,
             OstraFileInformation* info = nullptr, DWORD infoFlags = 0, int* existed = nullptr) {
        *out = nullptr;
        return nasConn->OpenFile(0, name.c_str(), access, FILE_SHARE_READ, disposition, 0, infoFlags, FALSE,
                                 L"", 1, nullptr, nullptr, nullptr, 0, info, existed, out);
    }
    void Folder(const std::string& path) { MakeFolders(nas.SharesFolder() + "/Public/Sync" + path); }
    void Put(const std::string& path, const std::string& bytes = "x") {
        PutNasFile("/Public/Sync" + path, bytes);
    }
    bool Exists(const std::string& path) const {
        struct stat st {};
        return stat((nas.SharesFolder() + "/Public/Sync" + path).c_str(), &st) == 0;
    }
};

TEST_F(WebManObjectTest, APathOpensAsTheKindAskedFor) {
    Folder("/a/b");
    Put("/a/f");
    CVFile* dir = nullptr;
    ASSERT_EQ(Open(L"/a/b", FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir), 0);
    EXPECT_NE(dynamic_cast<CVWebManDirectory*>(dir), nullptr);
    EXPECT_STREQ(dir->GetPathName(FALSE), L"/a/b/");
    EXPECT_EQ(dynamic_cast<CVWebManFileBase*>(dir)->UrlPathName(), L"/Public/Sync/a/b/");
    CVFile* file = nullptr;
    ASSERT_EQ(Open(L"/a/f/", GENERIC_READ, OPEN_EXISTING, &file), 0);
    EXPECT_NE(dynamic_cast<CVWebManFile*>(file), nullptr);
    EXPECT_STREQ(file->GetPathName(FALSE), L"/a/f");
    EXPECT_EQ(nasConn->CloseFile(file), 0);
    EXPECT_EQ(nasConn->CloseFile(nullptr), ERROR_INVALID_HANDLE);

    CVFile* missing = reinterpret_cast<CVFile*>(1);
    EXPECT_EQ(Open(L"/a/none.txt", GENERIC_READ, OPEN_EXISTING, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(DebugText().find(L"CVConnectionBase::OpenFile failure"), std::wstring::npos);

    // A full path must lie below the URL root.
    CVFile* outside = nullptr;
    EXPECT_EQ(nasConn->OpenFile(2, L"http://127.0.0.1:1/Public/Sync/a/f", GENERIC_READ, 0, OPEN_EXISTING, 0,
                                0, FALSE, L"", 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &outside),
              -1);
    ASSERT_EQ(nasConn->OpenFile(2, Full(L"/A/F").c_str(), GENERIC_READ, 0, 0, 0, 0, FALSE, L"", 1, nullptr,
                                nullptr, nullptr, 0, nullptr, nullptr, &outside),
              0);
}

TEST_F(WebManObjectTest, CreationDispositions) {
    Put("/in/old.txt", "keep me");
    Folder("/in/dir");
    Put("/in/dir/inside.txt", "inside");
    CVFile* f = nullptr;
    EXPECT_EQ(Open(L"/in/old.txt", GENERIC_READ, CREATE_NEW, &f), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Calls("upload"), 0u) << "nothing replaced";
    EXPECT_EQ(NasBytes("/Public/Sync/in/old.txt"), "keep me");

    ASSERT_EQ(Open(L"/in/new.txt", GENERIC_READ, OPEN_ALWAYS, &f), 0);
    EXPECT_EQ(Calls("upload"), 1u);
    EXPECT_EQ(NasBytes("/Public/Sync/in/new.txt"), "");

    EXPECT_EQ(Open(L"/in/new.txt", GENERIC_READ, 5, &f), ERROR_INVALID_PARAMETER);

    // With a record, a folder of the name is no file.
    auto info = std::make_unique<OstraFileInformation>();
    int existed = -1;
    EXPECT_EQ(Open(L"/in/dir", GENERIC_READ, OPEN_EXISTING, &f, info.get(), 0x100, &existed),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(existed, 1) << "something of the name is there";

    // CREATE_ALWAYS on a folder that is there opens it as it is.
    CVFile* d = nullptr;
    ASSERT_EQ(Open(L"/in/dir", FILE_LIST_DIRECTORY, CREATE_ALWAYS, &d), 0);
    EXPECT_EQ(NasBytes("/Public/Sync/in/dir/inside.txt"), "inside");
    EXPECT_EQ(Calls("delete"), 0u);
    CVFile* made = nullptr;
    ASSERT_EQ(Open(L"/in/x/y", FILE_LIST_DIRECTORY, CREATE_NEW, &made), 0);
    EXPECT_TRUE(Exists("/in/x/y"));
}

TEST_F(WebManObjectTest, ListingPagesAndTheirFailures) {
    Folder("/empty");
    Folder("/big");
    for (int i = 0; i < 205; ++i)
        Put("/big/f" + std::to_string(1000 + i));
    auto e = std::make_unique<OstraFileInformation>();

    CVFile* empty = nullptr;
    ASSERT_EQ(Open(L"/empty", FILE_LIST_DIRECTORY, OPEN_EXISTING, &empty), 0);
    EXPECT_EQ(empty->FindFirst(0x3, 0, 1, nullptr, nullptr, e.get()), ERROR_NO_MORE_FILES);

    CVFile* dir = nullptr;
    ASSERT_EQ(Open(L"/big", FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir), 0);
    auto* d = dynamic_cast<CVWebManDirectory*>(dir);
    EXPECT_EQ(dir->FindFirst(0, 0, 1, nullptr, nullptr, e.get()), -1) << "no information asked for";
    ASSERT_EQ(dir->FindFirst(0x3, 0, 1, nullptr, nullptr, e.get()), 0);
    EXPECT_EQ(dir->FindFirst(0x3, 0, 1, nullptr, nullptr, e.get()), -1) << "a listing runs";
    EXPECT_EQ(std::wstring(e->szPathName), Full(L"/big/f1000"));
    EXPECT_EQ(d->NextStart(), 200u);
    EXPECT_EQ(dir->UpdateFindIndex(3), 0);
    nas.ClearJournal();
    int handed = 1;
    while (dir->FindNext(0x3, e.get(), nullptr, 0, 1) == 0 && handed < 300)
        ++handed;
    const auto pages = RawJournal("get_list");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Query(pages[0], "start"), "197") << "three removed entries move the next page back";
    EXPECT_EQ(Query(pages[0], "limit"), "200");
    EXPECT_EQ(handed, 208);
    EXPECT_EQ(dir->FindClose(), 0);

    // The removed count stays recorded when it is larger than the start.
    ASSERT_EQ(dir->FindFirst(0x3, 2, 1, nullptr, nullptr, e.get()), 0);
    EXPECT_EQ(d->NextStart(), 2u);
    dir->UpdateFindIndex(3);
    nas.ClearJournal();
    EXPECT_EQ(dir->FindNext(0x3, e.get(), nullptr, 2, 1), 0);
    EXPECT_EQ(dir->FindNext(0x3, e.get(), nullptr, 2, 1), 0);
    ASSERT_EQ(RawJournal("get_list").size(), 1u);
    EXPECT_EQ(Query(RawJournal("get_list")[0], "start"), "2");
    EXPECT_EQ(d->RemovedCount(), 3u);
    EXPECT_EQ(dir->FindClose(), 0);

    // A folder too large to list.
    ASSERT_TRUE(nas.SetConfig(R"({"max_file_list": 100})"));
    EXPECT_EQ(dir->FindFirst(0x3, 0, 1, nullptr, nullptr, e.get()), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(e->nMaxFileList, 100);
    EXPECT_EQ(dir->FindClose(), 0);
}

TEST_F(WebManObjectTest, APageThatKeepsFailingIsAskedFifteenTimesThenWithForty) {
    Folder("/big");
    CVFile* dir = nullptr;
    ASSERT_EQ(Open(L"/big", FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir), 0);
    NasFault drop = Fault("", "get_list");
    drop.count = 0;
    drop.drop = true;
    ASSERT_GT(nas.AddFault(drop), 0);
    auto e = std::make_unique<OstraFileInformation>();
    nas.ClearJournal();
    EXPECT_NE(dir->FindFirst(0x3, 0, 1, nullptr, nullptr, e.get()), 0);
    const auto pages = RawJournal("get_list");
    ASSERT_EQ(pages.size(), 15u);
    EXPECT_EQ(Query(pages[0], "limit"), "200");
    for (size_t i = 1; i < pages.size(); ++i)
        EXPECT_EQ(Query(pages[i], "limit"), "40") << i;
}

TEST_F(WebManObjectTest, TheSharesOfTheWholeNas) {
    // A connection at the NAS's root lists the shares.
    auto whole = WholeNas();
    ASSERT_NE(whole, nullptr);
    CVFile* root = nullptr;
    ASSERT_EQ(whole->OpenFile(0, L"/", FILE_LIST_DIRECTORY, 0, 0, 0, 0, FALSE, L"", 1, nullptr, nullptr,
                              nullptr, 0, nullptr, nullptr, &root),
              0);
    auto e = std::make_unique<OstraFileInformation>();
    ASSERT_EQ(root->FindFirst(0x43, 0, 1, nullptr, nullptr, e.get()), 0);
    EXPECT_EQ(e->dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(std::wstring(e->szName).back(), L'/') << "a folder's name ends with '/'";
    EXPECT_EQ(root->FindClose(), 0);

    // A NAS without shares: the listing starts and has nothing to hand out.
    for (const std::string share : {"Public", "home"})
        ASSERT_EQ(rename((nas.SharesFolder() + "/" + share).c_str(), (m_state + "/moved-" + share).c_str()),
                  0);
    wcscpy(e->szName, L"untouched");
    EXPECT_EQ(root->FindFirst(0x43, 0, 1, nullptr, nullptr, e.get()), 0);
    EXPECT_STREQ(e->szName, L"untouched");
    EXPECT_EQ(root->FindNext(0x43, e.get(), nullptr, 0, 1), ERROR_NO_MORE_FILES);
    EXPECT_EQ(root->FindClose(), 0);
}

TEST_F(WebManObjectTest, CopiesMovesAndDeletesThroughTheObjects) {
    Folder("/a");
    Folder("/b");
    // Upload to a full path hands out the new file's object; a NAS file is no source.
    CVFile* source = LocalSource("x.txt", "payload");
    CVFile* uploaded = nullptr;
    ASSERT_EQ(nasConn->CopyFileToPath(source, Full(L"/a/x.txt").c_str(), nullptr, nullptr, nullptr, 0, FALSE,
                                      L"", &uploaded),
              0);
    ASSERT_NE(uploaded, nullptr);
    EXPECT_STREQ(uploaded->GetPathName(FALSE), L"/a/x.txt");
    const size_t open = nasConn->OpenFileCount();
    CVFile* other = LocalSource("z.txt", "other");
    ASSERT_EQ(nasConn->CopyFileToPath(other, Full(L"/a/z.txt").c_str(), nullptr, nullptr, nullptr, 0, FALSE,
                                      L"", nullptr),
              0);
    EXPECT_EQ(NasBytes("/Public/Sync/a/z.txt"), "other");
    EXPECT_EQ(nasConn->OpenFileCount(), open) << "no object is left open for a caller without a cell";
    nas.ClearJournal();
    EXPECT_EQ(nasConn->CopyFileToPath(uploaded, Full(L"/a/y.txt").c_str(), nullptr, nullptr, nullptr, 0,
                                      FALSE, L"", nullptr),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(nasConn->CopyFileToPath(source, L"http://127.0.0.1:1/Public/Sync/a/y.txt", nullptr, nullptr,
                                      nullptr, 0, FALSE, L"", nullptr),
              -1);
    EXPECT_TRUE(nas.Journal().empty());

    // Download through the object, and from an offset into the same local file.
    CVFile* target = LocalTarget("back.txt");
    EXPECT_EQ(
        nasConn->CopyMoveTo(uploaded, target, nullptr, nullptr, nullptr, nullptr, 0, L"", 7, FILETIME{}), 0);
    EXPECT_EQ(LocalBytes("back.txt"), "payload");
    NasFault drop = Fault("", "download");
    drop.drop = true;
    ASSERT_GT(nas.AddFault(drop), 0);
    EXPECT_EQ(nasConn->ResumeCopyMoveTo(uploaded, target, L"back.txt", 3, nullptr, nullptr, nullptr, 0, L"",
                                        7, FILETIME{}),
              ERROR_BUSY)
        << "the NAS never began its reply";

    // The object's own delete removes the file.
    EXPECT_EQ(uploaded->Delete(), ERROR_NOT_SUPPORTED) << "a file object deletes through the connection only";
    EXPECT_EQ(nasConn->DeleteFile(Full(L"/a/x.txt").c_str(), L"", nullptr), 0);
    EXPECT_FALSE(Exists("/a/x.txt"));
    EXPECT_EQ(nasConn->DeletePath(Full(L"/b/").c_str(), FALSE, L"", FALSE, nullptr), 0);
    EXPECT_FALSE(Exists("/b"));
}

// "/Public/Sync/../Other" begins with the root path but names a folder beside it: no
// object opens on such a name, and no transfer by name reaches it.
TEST_F(WebManObjectTest, ANameWithADotComponentOpensNothingAndMovesNoBytes) {
    MakeFolders(nas.SharesFolder() + "/Public/Other");
    PutNasFile("/Public/Other/x.txt", "beside");
    CVFile* file = reinterpret_cast<CVFile*>(1);
    for (LPCWSTR name : {L"/../Other/x.txt", L"/a/./../../Other/x.txt", L"/.."}) {
        SCOPED_TRACE(win32::WideToUtf8(name));
        EXPECT_EQ(Open(name, GENERIC_READ, 0, &file), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(Open(name, FILE_LIST_DIRECTORY, 0, &file), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(nasConn->OpenFile(2, Full(name).c_str(), GENERIC_READ, 0, 0, 0, 0, FALSE, L"", 1, nullptr,
                                    nullptr, nullptr, 0, nullptr, nullptr, &file),
                  ERROR_INVALID_PARAMETER);
    }
    nas.ClearJournal();
    CVFile* target = LocalTarget("back.txt");
    EXPECT_EQ(nasConn->CopyFileFromPath(target, L"/../Other/x.txt", nullptr, nullptr, nullptr, L"", nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LocalBytes("back.txt"), "");
    CVFile* source = LocalSource("y.txt", "payload");
    EXPECT_EQ(nasConn->CopyFileToPathEx(source, L"/../Other/y.txt", nullptr, nullptr, nullptr, L""),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(nas.Journal().empty());
}

// The root path and a name join with exactly one '/': with the root /Public/Sync the name
// "2/x" is /Public/Sync/2/x, never /Public/Sync2/x beside it. A name that would lead out
// of the root reaches no request.
TEST_F(WebManObjectTest, ANameByWhichACopyGoesIsJoinedToTheRootAndStaysInsideIt) {
    // A download of unknown size asks the NAS for it, as the library does once loaded.
    NRXRegisterPathQueries();
    MakeFolders(nas.SharesFolder() + "/Public/Sync2");
    MakeFolders(nas.SharesFolder() + "/Public/Other");
    Folder("/2");
    Folder("/a");
    struct Case {
        LPCWSTR name;
        int code;
        const char* lands; // below the root, for a copy that goes through
    } const cases[] = {
        {L"2/x", 0, "/2/x"},
        {L"/2/x", 0, "/2/x"},
        {L"//2/x", 0, "/2/x"},
        {L"a//b", 0, "/a/b"},
        {L"x/../../Other/y", ERROR_INVALID_PARAMETER, nullptr},
        {L"a\\..\\..\\Other\\y", ERROR_INVALID_PARAMETER, nullptr},
        {L"/", ERROR_INVALID_PARAMETER, nullptr},
        {L"", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(c.name));
        ASSERT_TRUE(nas.ClearJournal());
        CVFile* source = LocalSource("up.txt", "payload");
        EXPECT_EQ(nasConn->CopyFileToPathEx(source, c.name, nullptr, nullptr, nullptr, L""), c.code);
        local.CloseFile(source);
        CVFile* target = LocalTarget("down.txt");
        EXPECT_EQ(nasConn->CopyFileFromPath(target, c.name, nullptr, nullptr, nullptr, L"", nullptr), c.code);
        if (c.lands) {
            EXPECT_EQ(NasBytes("/Public/Sync" + std::string(c.lands)), "payload");
            EXPECT_EQ(LocalBytes("down.txt"), "payload");
            EXPECT_EQ(RawJournal("upload").size(), 1u);
            EXPECT_EQ(RawJournal("download").size(), 1u);
            ASSERT_EQ(remove((nas.SharesFolder() + "/Public/Sync" + c.lands).c_str()), 0);
        } else {
            EXPECT_TRUE(nas.Journal().empty()) << "no request";
            EXPECT_EQ(LocalBytes("down.txt"), "");
        }
        local.CloseFile(target);
    }
    struct stat st {};
    EXPECT_NE(stat((nas.SharesFolder() + "/Public/Sync2/x").c_str(), &st), 0) << "nothing beside the root";
    EXPECT_NE(stat((nas.SharesFolder() + "/Public/Other/y").c_str(), &st), 0);

    // An object opened without the presence check keeps its name inside the root, so its
    // copies go where its other requests go.
    CVFile* object = nullptr;
    ASSERT_EQ(Open(L"2/y", GENERIC_READ | GENERIC_WRITE, 0, &object), 0);
    EXPECT_STREQ(object->GetPathName(FALSE), L"/2/y");
    CVFile* source = LocalSource("up.txt", "payload");
    EXPECT_EQ(object->CopyFrom(source, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(NasBytes("/Public/Sync/2/y"), "payload");
    CVFile* back = LocalTarget("back.txt");
    EXPECT_EQ(object->CopyTo(back, nullptr, nullptr, nullptr, 0, L""), 0);
    EXPECT_EQ(LocalBytes("back.txt"), "payload");
    EXPECT_EQ(Open(L"2\\y", GENERIC_READ, 0, &object), ERROR_INVALID_PARAMETER);
}

TEST_F(WebManObjectTest, QuestionsOfAnOpenObjectAndSeveralFilesDeleted) {
    Folder("/q");
    Put("/q/a.txt", "12345");
    Put("/q/b.txt", "b");
    CVFile* file = nullptr;
    ASSERT_EQ(Open(L"/q/a.txt", GENERIC_READ, OPEN_EXISTING, &file), 0);
    LONGLONG size = -1;
    EXPECT_EQ(file->GetSize(nullptr, &size), 0);
    EXPECT_EQ(size, 5);
    FILETIME when{static_cast<DWORD>(116444736000000000LL + 1600000000LL * 10000000LL),
                  static_cast<DWORD>((116444736000000000LL + 1600000000LL * 10000000LL) >> 32)};
    EXPECT_EQ(file->SetTime(nullptr, nullptr, &when, nullptr), 0);
    EXPECT_EQ(file->SetTime(nullptr, nullptr, nullptr, nullptr), -1) << "nothing to send";
    FILETIME creation{7, 7}, written{};
    EXPECT_EQ(file->GetTime(&creation, nullptr, &written, nullptr), 0);
    EXPECT_EQ(written.dwLowDateTime, when.dwLowDateTime);
    EXPECT_EQ(written.dwHighDateTime, when.dwHighDateTime);
    EXPECT_EQ(creation.dwLowDateTime, 7u) << "only the last-write time is filled";
    DWORD read = 0;
    EXPECT_EQ(file->Read(nullptr, 0, &read), ERROR_NOT_SUPPORTED);

    CVFile* dir = nullptr;
    ASSERT_EQ(Open(L"/q", FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir), 0);
    auto info = std::make_unique<OstraFileInformation>();
    EXPECT_EQ(dir->GetInformation(0x40 | 0x2, nullptr, info.get()), 0);
    EXPECT_EQ(info->dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) << "asked as a folder";

    OstraMultiPartItem a{}, b{};
    wcscpy(a.szName, L"a.txt");
    wcscpy(b.szName, L"b.txt");
    a.nResult = b.nResult = -7;
    OstraMultiPartItem* items[] = {&a, &b};
    EXPECT_EQ(nasConn->DeleteMultiPartFrom(items, 2, Full(L"/q").c_str(), nasConn.get(), L"", nullptr), 0);
    EXPECT_NE(a.nResult, -7);
    EXPECT_NE(b.nResult, -7);
    EXPECT_EQ(nasConn->DeleteMultiPartFrom(items, 0, Full(L"/q").c_str(), nasConn.get(), L"", nullptr),
              ERROR_INVALID_PARAMETER);
}

} // namespace
