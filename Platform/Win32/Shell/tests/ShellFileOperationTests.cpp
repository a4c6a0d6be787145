// Deleting through the shell (to the Recycle Bin, which is the user's trash, or for good)
// and the shell's path tests and folder marks.
#include "ShellFileOperation.h"
#include "ShellPaths.h"

#include "FileTestSupport.h"
#include "FolderNames.h"

#include <cwchar>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ShellDelete : public filetest::FileTest {
protected:
    static int Delete(const std::wstring& path, FILEOP_FLAGS flags) {
        std::wstring from = path;
        from.push_back(L'\0'); // the list ends with a second zero
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = flags;
        return SHFileOperationW(&op);
    }
    static constexpr FILEOP_FLAGS kRecycle = 0x654; // silent, no confirmation, undo, no error UI
    static std::string Trash(const std::string& rel) { return win32test::TrashFolder() + "/" + rel; }
};

TEST_F(ShellDelete, WithUndoTheItemMovesToTheTrashWithItsRecord) {
    MakeDir(P("d"));
    Put(P("d/a.txt"), "keep me");
    ASSERT_EQ(Delete(W("d"), kRecycle), 0);
    EXPECT_FALSE(Exists(P("d")));
    EXPECT_EQ(Get(Trash("files/d/a.txt")), "keep me") << "the tree is kept whole";
    const std::string info = Get(Trash("info/d.trashinfo"));
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("Path=" + P("d") + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;

    MakeDir(P("d"));
    Put(P("d/b c%.txt"), "second");
    ASSERT_EQ(Delete(W("d\\b c%.txt"), kRecycle), 0);
    EXPECT_EQ(Get(Trash("files/b c%.txt")), "second");
    EXPECT_NE(Get(Trash("info/b c%.txt.trashinfo")).find("/d/b%20c%25.txt\n"), std::string::npos)
        << "the path is recorded escaped";
    ASSERT_EQ(Delete(W("d"), kRecycle), 0);
    EXPECT_EQ(Get(Trash("files/d/a.txt")), "keep me") << "an earlier item of the same name stays";
    EXPECT_TRUE(Exists(Trash("files/d.2"))) << "the later one gets a name of its own";
    EXPECT_TRUE(Exists(Trash("info/d.2.trashinfo")));
}

TEST_F(ShellDelete, WithoutUndoTheTreeGoesForGoodButNotWhatLinksLeadTo) {
    MakeDir(P("outside"));
    Put(P("outside/precious"), "p");
    MakeDir(P("d"));
    Put(P("d/x"), "x");
    ASSERT_EQ(::symlink(P("outside").c_str(), P("d/link").c_str()), 0);
    ASSERT_EQ(Delete(W("d"), FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI), 0);
    EXPECT_FALSE(Exists(P("d")));
    EXPECT_EQ(Get(P("outside/precious")), "p") << "a link in the tree goes as a link";
    EXPECT_FALSE(Exists(win32test::TrashFolder() + "/files/d"));
}

TEST_F(ShellDelete, FailuresLeaveTheItemInPlace) {
    EXPECT_EQ(Delete(W("missing"), kRecycle), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "the code is the last error too";
    EXPECT_EQ(Delete(W("no\\such"), kRecycle), ERROR_PATH_NOT_FOUND);

    MakeDir(P("d"));
    Put(P("d/open"), "o");
    ASSERT_TRUE(win32test::HoldPath(W("d\\open"), FILE_SHARE_READ));
    EXPECT_EQ(Delete(W("d"), kRecycle), ERROR_SHARING_VIOLATION) << "a folder with a file held open stays";
    EXPECT_EQ(Get(P("d/open")), "o");
    win32test::ReleaseHeld();

    Put(P("ro"), "r");
    ASSERT_TRUE(SetFileAttributesW(W("ro").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Delete(W("ro"), kRecycle), 0) << "read-only items can be recycled";

    SHFILEOPSTRUCTW rename{};
    rename.wFunc = FO_RENAME;
    rename.pFrom = L"x\0";
    EXPECT_EQ(SHFileOperationW(&rename), ERROR_INVALID_PARAMETER) << "renaming is not provided";
}

class ShellCopyMove : public filetest::FileTest {
protected:
    // A zero-separated list, ended by a second zero.
    static std::wstring List(const std::vector<std::wstring>& paths) {
        std::wstring list;
        for (const auto& path : paths) {
            list += path;
            list.push_back(L'\0');
        }
        list.push_back(L'\0');
        return list;
    }
    static int Run(UINT func, const std::wstring& from, const std::wstring& to, FILEOP_FLAGS flags) {
        SHFILEOPSTRUCTW op{};
        op.wFunc = func;
        op.pFrom = from.c_str();
        op.pTo = to.c_str();
        op.fFlags = flags;
        return SHFileOperationW(&op);
    }
};

TEST_F(ShellCopyMove, EachSourceGoesToItsOwnDestinationOrIntoTheOneFolder) {
    MakeDir(P("src"));
    MakeDir(P("src/tree"));
    Put(P("src/tree/inner.txt"), "inner");
    Put(P("src/a.txt"), "a");
    Put(P("src/longer-name.txt"), "long");
    MakeDir(P("dst"));
    ASSERT_EQ(Run(FO_COPY, List({W("src\\a.txt"), W("src\\longer-name.txt"), W("src\\tree")}),
                  List({W("dst\\a.txt"), W("dst\\longer-name.txt"), W("dst\\tree")}),
                  FOF_MULTIDESTFILES | FOF_NORECURSEREPARSE),
              0);
    EXPECT_EQ(Get(P("dst/a.txt")), "a");
    EXPECT_EQ(Get(P("dst/longer-name.txt")), "long") << "each destination its own full name";
    EXPECT_EQ(Get(P("dst/tree/inner.txt")), "inner") << "a folder with what it holds";
    EXPECT_EQ(Get(P("src/a.txt")), "a") << "a copy leaves the source";

    MakeDir(P("moved"));
    ASSERT_EQ(Run(FO_MOVE, List({W("src\\a.txt"), W("src\\tree")}), List({W("moved")}), FOF_ALLOWUNDO), 0);
    EXPECT_EQ(Get(P("moved/a.txt")), "a");
    EXPECT_EQ(Get(P("moved/tree/inner.txt")), "inner");
    EXPECT_FALSE(Exists(P("src/a.txt")));
    EXPECT_FALSE(Exists(P("src/tree")));
}

TEST_F(ShellCopyMove, NothingIsOverwrittenAndLinksStayLinks) {
    MakeDir(P("outside"));
    Put(P("outside/precious"), "p");
    MakeDir(P("src"));
    Put(P("src/a.txt"), "new");
    ASSERT_EQ(::symlink(P("outside").c_str(), P("src/link").c_str()), 0);
    MakeDir(P("dst"));
    Put(P("dst/a.txt"), "old");
    EXPECT_EQ(Run(FO_COPY, List({W("src\\a.txt")}), List({W("dst\\a.txt")}), FOF_MULTIDESTFILES),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Get(P("dst/a.txt")), "old") << "should not overwrite what the destination has";
    EXPECT_EQ(Run(FO_MOVE, List({W("src\\a.txt")}), List({W("dst\\a.txt")}), FOF_MULTIDESTFILES),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Get(P("src/a.txt")), "new") << "a move that cannot finish leaves the source";

    ASSERT_EQ(Run(FO_COPY, List({W("src\\link")}), List({W("dst\\link")}),
                  FOF_MULTIDESTFILES | FOF_NORECURSEREPARSE),
              0);
    char target[4096] = {};
    ASSERT_GT(::readlink(P("dst/link").c_str(), target, sizeof(target) - 1), 0) << "the link itself";
    EXPECT_EQ(std::string(target), P("outside"));

    EXPECT_EQ(Run(FO_COPY, List({W("src\\missing")}), List({W("dst\\missing")}), FOF_MULTIDESTFILES),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Run(FO_COPY, List({W("src\\a.txt"), W("src\\link")}), List({W("dst\\x")}), FOF_MULTIDESTFILES),
              ERROR_INVALID_PARAMETER)
        << "destinations that do not pair up with the sources";
}

TEST(ShellPaths, UrlAndUncForms) {
    struct Case {
        const wchar_t* path;
        BOOL url, unc;
    };
    const Case cases[] = {
        {L"http://nas:5000/dav", TRUE, FALSE},
        {L"https://nas/x", TRUE, FALSE},
        {L"C:\\dir", FALSE, FALSE},
        {L"\\\\srv\\share", FALSE, TRUE},
        {L"\\\\?\\UNC\\srv\\share", FALSE, TRUE},
        {L"\\\\?\\C:\\dir", FALSE, FALSE},
        {L"dir\\file", FALSE, FALSE},
        {L"", FALSE, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathIsURLW(c.path), c.url) << c.path;
        EXPECT_EQ(PathIsUNCW(c.path), c.unc) << c.path;
    }
    EXPECT_FALSE(PathIsURLW(nullptr));
    EXPECT_FALSE(PathIsUNCW(nullptr));
}

TEST(ShellPaths, TheExtensionIsTheLastDotOfTheLastPart) {
    const struct {
        const wchar_t* path;
        const wchar_t* extension;
    } cases[] = {{L"/pub/a.tar.gz", L".gz"}, {L"C:\\dir.d\\file", L""}, {L"/pub/.hidden", L".hidden"},
                 {L"name.", L"."},           {L"a.b c", L""},           {L"", L""}};
    for (const auto& c : cases)
        EXPECT_STREQ(PathFindExtensionW(c.path), c.extension) << c.path;
    const wchar_t* path = L"x/y";
    EXPECT_EQ(PathFindExtensionW(path), path + 3) << "the end of the text when there is none";
}

TEST(ShellPaths, APathWithASpaceIsQuotedInPlaceWhenItFits) {
    const struct {
        const wchar_t* path;
        BOOL quoted;
        const wchar_t* after;
    } cases[] = {{L"C:\\Program Files\\Telva.exe", TRUE, L"\"C:\\Program Files\\Telva.exe\""},
                 {L"C:\\Telva\\Telva.exe", FALSE, L"C:\\Telva\\Telva.exe"},
                 {L"\"C:\\a b\"", FALSE, L"\"C:\\a b\""},
                 {L"", FALSE, L""}};
    for (const auto& c : cases) {
        wchar_t buffer[MAX_PATH] = {};
        wcscpy(buffer, c.path);
        EXPECT_EQ(PathQuoteSpacesW(buffer), c.quoted) << c.path;
        EXPECT_STREQ(buffer, c.after);
    }
    wchar_t full[MAX_PATH];
    std::wstring(MAX_PATH - 2, L'a').copy(full, MAX_PATH - 2);
    full[5] = L' ';
    full[MAX_PATH - 2] = 0;
    EXPECT_FALSE(PathQuoteSpacesW(full)) << "no room for the quotes in MAX_PATH";
    EXPECT_EQ(full[0], L'a');
    EXPECT_FALSE(PathQuoteSpacesW(nullptr));
}

class ShellMarks : public filetest::FileTest {};

TEST_F(ShellMarks, ASystemFolderIsMarkedReadOnlyAndCannotBeRemovedUntilUnmarked) {
    MakeDir(P("d"));
    EXPECT_FALSE(PathIsSystemFolderW(W("d").c_str(), 0));
    ASSERT_TRUE(PathMakeSystemFolderW(W("d").c_str()));
    EXPECT_TRUE(PathIsSystemFolderW(W("d").c_str(), 0));
    EXPECT_FALSE(RemoveDirectoryW(W("d").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(PathUnmakeSystemFolderW(W("d").c_str()));
    EXPECT_FALSE(PathIsSystemFolderW(W("d").c_str(), 0));
    EXPECT_TRUE(RemoveDirectoryW(W("d").c_str()));
    EXPECT_TRUE(PathIsSystemFolderW(nullptr, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM));
    Put(P("f"), "f");
    EXPECT_FALSE(PathMakeSystemFolderW(W("f").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(ShellMarks, AFolderIsEmptyOnlyWithoutEntries) {
    MakeDir(P("d"));
    EXPECT_TRUE(PathIsDirectoryEmptyW(W("d").c_str())) << "a new folder is empty";
    Put(P("d/f"), "f");
    EXPECT_FALSE(PathIsDirectoryEmptyW(W("d").c_str())) << "a folder with a file is not";
    EXPECT_FALSE(PathIsDirectoryEmptyW(W("d/f").c_str())) << "a file is no empty folder";
    EXPECT_FALSE(PathIsDirectoryEmptyW(W("missing").c_str()));
    EXPECT_FALSE(PathIsDirectoryEmptyW(nullptr));
    MakeDir(P("e"));
    MakeDir(P("e/sub"));
    EXPECT_FALSE(PathIsDirectoryEmptyW(W("e").c_str())) << "a folder holding only a folder is not";
    EXPECT_TRUE(PathIsDirectoryEmptyW(W("E/SUB").c_str())) << "the folder is found whatever the case";
    EXPECT_TRUE(PathIsDirectoryEmptyW((L"\\\\?\\" + W("e/sub")).c_str())) << "and by its long form";
    Put(P("e/sub/.hidden"), "h");
    EXPECT_FALSE(PathIsDirectoryEmptyW(W("e/sub").c_str())) << "a name starting with a dot is an entry";
}

TEST_F(ShellMarks, AFolderWhoseListingIsKeptIsEmptyAsAnyoneLeavesIt) {
    // The listing is kept by the look-up of a name the folder lacks; the changes below are
    // made past this process's file calls, as another program makes them.
    MakeDir(P("k"));
    MakeDir(P("elsewhere"));
    EXPECT_EQ(GetFileAttributesW(W("k/missing").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(win32::KnownAnyName(P("k")), win32::NameLookup::Absent) << "the listing is kept";
    EXPECT_TRUE(PathIsDirectoryEmptyW(W("K").c_str()));
    const struct {
        const char* what;
        std::function<void()> change;
        BOOL empty;
    } steps[] = {
        {"a file made", [&] { Put(P("k/f"), "f"); }, FALSE},
        {"the file removed", [&] { ASSERT_EQ(::unlink(P("k/f").c_str()), 0); }, TRUE},
        {"a folder made", [&] { ASSERT_EQ(::mkdir(P("k/sub").c_str(), 0755), 0); }, FALSE},
        {"the folder removed", [&] { ASSERT_EQ(::rmdir(P("k/sub").c_str()), 0); }, TRUE},
        {"a file moved in", [&] {
             Put(P("elsewhere/m"), "m");
             ASSERT_EQ(::rename(P("elsewhere/m").c_str(), P("k/m").c_str()), 0);
         }, FALSE},
        {"the file moved out", [&] { ASSERT_EQ(::rename(P("k/m").c_str(), P("elsewhere/m").c_str()), 0); }, TRUE},
        {"another folder put at the path, with a file", [&] {
             ASSERT_EQ(::rename(P("k").c_str(), P("k-old").c_str()), 0);
             MakeDir(P("k"));
             Put(P("k/x"), "x");
         }, FALSE},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(PathIsDirectoryEmptyW(W("k").c_str()), step.empty) << step.what;
    }
    EXPECT_TRUE(PathIsDirectoryEmptyW(W("k-old").c_str()));
}

TEST_F(ShellMarks, ALinkIsAnEmptyFolderOnlyWhenItLeadsToOne) {
    MakeDir(P("empty"));
    MakeDir(P("full"));
    Put(P("full/f"), "f");
    Put(P("file"), "f");
    const struct {
        const char* link;
        const char* target;
        BOOL empty;
    } cases[] = {
        {"to-empty", "empty", TRUE}, {"to-full", "full", FALSE}, {"to-file", "file", FALSE}, {"dangling", "gone", FALSE}};
    for (const auto& c : cases) {
        ASSERT_EQ(symlink(P(c.target).c_str(), P(c.link).c_str()), 0);
        EXPECT_EQ(PathIsDirectoryEmptyW(W(c.link).c_str()), c.empty) << c.link;
    }
    EXPECT_FALSE(PathIsDirectoryEmptyW((W("file") + L"\\").c_str())) << "a file named as a folder";
}

TEST_F(ShellMarks, ALargeFolderIsEmptyOnlyOnceItsLastEntryIsGone) {
    // More entries than one read of the folder holds (long names fill a read sooner): the
    // answer does not depend on where among them the entry left stands.
    MakeDir(P("big"));
    const std::string stem = "entry-with-a-long-name-" + std::string(150, 'n') + "-";
    constexpr int kEntries = 600;
    for (int i = 0; i < kEntries; ++i)
        Put(P("big/" + stem + std::to_string(i)), "");
    EXPECT_FALSE(PathIsDirectoryEmptyW(W("big").c_str()));
    for (const int kept : {0, kEntries / 2, kEntries - 1}) {
        SCOPED_TRACE(kept);
        for (int i = 0; i < kEntries; ++i)
            if (i != kept)
                unlink(P("big/" + stem + std::to_string(i)).c_str());
        EXPECT_FALSE(PathIsDirectoryEmptyW(W("big").c_str())) << "one entry left among the emptied slots";
        for (int i = 0; i < kEntries; ++i)
            if (i != kept)
                Put(P("big/" + stem + std::to_string(i)), "");
    }
    for (int i = 0; i < kEntries; ++i)
        unlink(P("big/" + stem + std::to_string(i)).c_str());
    EXPECT_TRUE(PathIsDirectoryEmptyW(W("big").c_str())) << "a folder whose entries all went is empty";
}

} // namespace
