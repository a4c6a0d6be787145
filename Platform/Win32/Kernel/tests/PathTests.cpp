// The path mapping: drives, shares and long-path prefixes, the Windows name rules, the
// case-insensitive lookup and the true-case query.
#include "FileTestSupport.h"

#include "FileTimeConv.h"
#include "FolderNames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <dirent.h>
#include <future>
#include <strings.h>
#include <thread>
#include <vector>

namespace win32 {
// Names the answer of a kept listing in a failure.
void PrintTo(NameLookup lookup, std::ostream* os) {
    *os << (lookup == NameLookup::Found ? "Found" : lookup == NameLookup::Absent ? "Absent" : "Unknown");
}
} // namespace win32

namespace {

using filetest::FileTest;

// The tests of this fixture compare two views of one folder: files are made or checked directly on
// the disk and then reached through Windows spellings, or the other way round. A mapping that is
// wrong in the same way for both creating and opening would still be caught.
class PathMapping : public FileTest {};

TEST_F(PathMapping, DriveLongFormShareAndMappedDriveReachTheSameFile) {
    MakeDir(P("share"));
    MakeDir(P("share/a"));
    // The share and drive N: are mapped to the same folder, which also lies below Z:. One file can
    // thus be named in each of the ways tested below.
    win32test::MapShare(L"nas", L"Data", P("share"));
    win32test::MapDrive(L'N', P("share"));
    const std::wstring viaZ = W("share\\a\\b.txt");

    // Created through one spelling only; the loop below opens with OPEN_EXISTING, so a spelling
    // that led elsewhere would fail and not quietly make a second file.
    HANDLE h = Open(viaZ, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "create through Z: failed with " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "same file", 9, &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(Get(P("share/a/b.txt")), "same file") << "Z: is the POSIX root";

    // Covers the long-path prefix, server and share names in another case, the long form of a
    // share, a lower-case drive letter and forward slashes.
    for (const std::wstring& path : {L"\\\\?\\" + viaZ, std::wstring(L"\\\\NAS\\data\\a\\b.txt"),
                                     std::wstring(L"\\\\?\\UNC\\nas\\Data\\a\\b.txt"),
                                     std::wstring(L"n:\\a\\b.txt"), std::wstring(L"N:/a/b.txt")}) {
        HANDLE r = Open(path, OPEN_EXISTING, GENERIC_READ);
        ASSERT_NE(r, INVALID_HANDLE_VALUE)
            << "open " << win32::WideToUtf8(path) << " failed with " << GetLastError();
        char buf[16] = {};
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(r, buf, sizeof(buf), &got, nullptr));
        EXPECT_EQ(std::string(buf, got), "same file") << win32::WideToUtf8(path);
        CloseHandle(r);
    }
    // The folder is reachable through the share, drive N: and Z: alike. The way back must choose
    // one, and the share is preferred, spelled as it was mapped and not as it was last opened.
    EXPECT_EQ(win32::PosixToWindowsPath(P("share/a/b.txt")), L"\\\\nas\\Data\\a\\b.txt")
        << "a share holding the path names it";
}

TEST_F(PathMapping, CIsThePerUserDriveFolder) {
    Put(win32::Places().driveC + "/c.txt", "on C");
    EXPECT_NE(GetFileAttributesW(L"C:\\c.txt"), INVALID_FILE_ATTRIBUTES);
    // Neither `x` nor `y` has been made: the way back from a disk path works on the text and the
    // mapped roots. Paths outside the folder of C: come out below Z:, as the next line shows.
    EXPECT_EQ(win32::PosixToWindowsPath(win32::Places().driveC + "/x/y"), L"C:\\x\\y");
    EXPECT_EQ(win32::PosixToWindowsPath("/etc/hosts"), L"Z:\\etc\\hosts");
    std::string posix;
    // The root of the drive must come out as "/" and not as an empty path.
    EXPECT_EQ(win32::MapWindowsPath(L"z:\\", posix), 0u);
    EXPECT_EQ(posix, "/");
}

TEST_F(PathMapping, UnmappedDrivesAndUnknownSharesAreRefused) {
    // Two kinds of refusal are kept apart: a drive letter without a mapping gives 3, while a
    // server or share nobody mapped gives 53. A server without any share counts as the second
    // kind.
    struct Case {
        const wchar_t* path;
        DWORD error;
    } cases[] = {
        {L"Q:\\data\\file.txt", ERROR_PATH_NOT_FOUND},
        {L"\\\\?\\Q:\\data", ERROR_PATH_NOT_FOUND},
        {L"\\\\nosuch\\share\\file.txt", ERROR_BAD_NETPATH},
        {L"\\\\?\\UNC\\nosuch\\share\\x", ERROR_BAD_NETPATH},
        {L"\\\\server", ERROR_BAD_NETPATH},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.path), INVALID_FILE_ATTRIBUTES) << win32::WideToUtf8(c.path);
        EXPECT_EQ(GetLastError(), c.error) << win32::WideToUtf8(c.path) << " should fail with " << c.error;
        // CREATE_ALWAYS would make a file if the path led anywhere. The refusal has to come from
        // the mapping, with the same code as the query above.
        HANDLE h = Open(c.path, CREATE_ALWAYS);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << "CreateFileW " << win32::WideToUtf8(c.path);
    }
}

TEST_F(PathMapping, EachCharacterWindowsRefusesGivesInvalidName) {
    // One refused character at a time, so a failure names the character that slipped through.
    for (wchar_t c : std::wstring(L"\"*:<>?|/")) {
        // "/" separates names in a normal path; only the long form can carry it in a name.
        std::wstring path =
            c == L'/' ? L"\\\\?\\" + W() + L"\\a/b.txt" : W(std::string("a") + char(c) + "b.txt");
        SetLastError(0);
        HANDLE h = Open(path, CREATE_ALWAYS);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "a name with '" << char(c) << "'";
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME)
            << "'" << char(c) << "' should fail with ERROR_INVALID_NAME";
        // Folders follow the same name rules as files, so the same path is refused here too.
        EXPECT_FALSE(CreateDirectoryW(path.c_str(), nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    // Control characters and device names. A device name is refused in any case, with an extension
    // and with a space before the dot: in `aux .txt` the part compared is `aux`.
    for (const char* name :
         {"a\x01z", "tab\tname", "CON", "nul.txt", "Com1", "LPT9.log", "aux .txt", "PRN"}) {
        SetLastError(0);
        EXPECT_EQ(Open(W(name), CREATE_ALWAYS), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << name << " should fail with ERROR_INVALID_NAME";
    }
    // Only the whole part before the extension counts as a device name. `CONSOLE` merely begins
    // with one, the numbered ports start at 1 and not at 0, and `nul2` and `con-x` are different
    // words.
    for (const char* name : {"CONSOLE", "COM0", "nul2.txt", "con-x"}) {
        HANDLE h = Open(W(name), CREATE_NEW);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << name << " is an ordinary name";
        CloseHandle(h);
    }
    EXPECT_FALSE(Exists(P("CON"))) << "a device name never reaches the disk";
}

TEST_F(PathMapping, PathsOfMaxPathCharactersNeedTheLongForm) {
    std::wstring base = W() + L"\\";
    // MAX_PATH is 260 and includes the closing null, so 259 characters is the longest path that
    // fits. With a base of 40 characters, for example, the filler is 260 - 1 - 40 = 219.
    std::wstring fits = base + std::wstring(MAX_PATH - 1 - base.size(), L'x');
    ASSERT_EQ(fits.size(), static_cast<size_t>(MAX_PATH - 1));
    std::wstring tooLong = fits + L"y";

    HANDLE h = Open(fits, CREATE_NEW);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "259 characters fit, failed with " << GetLastError();
    CloseHandle(h);
    SetLastError(0);
    // One character more is refused before the disk is asked: the code is 206 for creating and for
    // querying alike, not a "not found".
    EXPECT_EQ(Open(tooLong, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE) << "260 characters should fail with 206";
    EXPECT_EQ(GetFileAttributesW(tooLong.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

    // The long form lifts the limit: a folder chain far past 260 characters.
    std::wstring deep = L"\\\\?\\" + W();
    // Six levels of 61 characters, separator included, add 366 to the base. Each level is made in
    // turn because a folder can only be made in one that exists.
    for (int i = 0; i < 6; ++i) {
        deep += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << "level " << i << ": " << GetLastError();
    }
    std::wstring file = deep + L"\\f.txt";
    EXPECT_GT(file.size(), 300u);
    h = Open(file, CREATE_NEW);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "long form failed with " << GetLastError();
    CloseHandle(h);
    // Dropping the first 4 characters removes the `\\?\` prefix and leaves the same path in normal
    // form. The file does exist, so the refusal can only be for the length.
    EXPECT_EQ(GetFileAttributesW(file.substr(4).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE) << "the same path without the prefix";
}

TEST_F(PathMapping, NormalPathsAreNormalisedAsWindowsDoes) {
    MakeDir(P("dir"));
    Put(P("dir/f.txt"), "x");
    // Separators, "." and "..", trailing dots and spaces: all reach dir/f.txt.
    for (const std::wstring& path :
         {W("dir/f.txt"), W("dir\\.\\f.txt"), W("other\\..\\dir\\f.txt"), W("dir\\f.txt."),
          W("dir\\f.txt . "), W("dir.\\f.txt"), W("dir\\\\f.txt")}) {
        // No folder named `other` was made, yet `other\..\dir` has to work: "." and ".." are
        // settled in the text before the disk is looked at.
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES)
            << win32::WideToUtf8(path) << " failed with " << GetLastError();
    }
    // The long form takes names as they are: a trailing dot is part of the name.
    HANDLE h = Open(L"\\\\?\\" + W("dir\\dot."), CREATE_NEW);
    // Only the long form can make this name, since it leaves the trailing dot alone.
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
    EXPECT_TRUE(Exists(P("dir/dot.")));
    // The normal form turns the name into `dot`, which does not exist. The answer is therefore
    // "not found", not "invalid name".
    EXPECT_EQ(GetFileAttributesW(W("dir\\dot.").c_str()), INVALID_FILE_ATTRIBUTES)
        << "without the prefix the dot is dropped";
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The long form is not normalised, so ".." would have to be the name of an entry, and no entry
    // may have that name.
    EXPECT_EQ(GetFileAttributesW((L"\\\\?\\" + W("dir\\..\\dir\\f.txt")).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << "\"..\" is no name in the long form";
}

TEST_F(PathMapping, FullPathNamesAndTheCurrentDirectory) {
    MakeDir(P("work"));
    // The relative inputs below are resolved against this folder, so the expected texts that start
    // with `work` depend on it.
    ASSERT_TRUE(SetCurrentDirectoryW(W("work").c_str())) << GetLastError();
    wchar_t buf[MAX_PATH];
    ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), W("work").size());
    EXPECT_EQ(std::wstring(buf), W("work"));
    // A buffer that is large enough gets the length without the closing null, as checked above;
    // one that is too small gets the size needed, with the null, hence the 1 added.
    EXPECT_EQ(GetCurrentDirectoryW(3, buf), W("work").size() + 1) << "a short buffer gets the size needed";

    // The cases need no file on the disk. From `work`, `..\b\.\c.txt` goes up one folder, enters
    // `b` and drops the ".", which gives `b\c.txt`. A path that starts with a backslash takes the
    // current drive, ".." at a root stays at the root, a drive letter keeps its case and the long
    // form comes back unchanged.
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"a.txt", W("work\\a.txt")},
        {L"..\\b\\.\\c.txt", W("b\\c.txt")},
        {L"sub/", W("work\\sub\\")},
        {L"\\x\\y..", L"Z:\\x\\y"},
        {L"C:\\a\\..\\..\\b", L"C:\\b"},
        {L"c:\\a\\b.\\c", L"c:\\a\\b\\c"},
        {L"\\\\srv\\share\\d\\..\\e", L"\\\\srv\\share\\e"},
        {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
    };
    for (const auto& c : cases) {
        LPWSTR part = nullptr;
        DWORD n = GetFullPathNameW(c.in.c_str(), MAX_PATH, buf, &part);
        EXPECT_EQ(std::wstring(buf), c.out) << win32::WideToUtf8(c.in);
        EXPECT_EQ(n, c.out.size());
    }
    LPWSTR part = nullptr;
    // The file part points into `buf`, just past the last separator, so it is good only until the
    // buffer is written again.
    GetFullPathNameW(L"dir\\name.txt", MAX_PATH, buf, &part);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::wstring(part), L"name.txt");
    // The file part may be left out. The size needed is that of the full result and not of the
    // short input.
    EXPECT_EQ(GetFullPathNameW(L"a.txt", 4, buf, nullptr), W("work\\a.txt").size() + 1);

    // A failed change must keep its causes apart: 2 for a name that does not exist, and 267 below
    // for one that exists but is a file.
    EXPECT_FALSE(SetCurrentDirectoryW(W("missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    Put(P("file"), "");
    EXPECT_FALSE(SetCurrentDirectoryW(W("file").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY) << "a file is no current directory";
    // The current directory set above is state that outlives a call, so the reset has to drop it
    // as well; otherwise later relative paths would start in this test's folder.
    win32test::ResetPlatform();
    EXPECT_NE(win32::CurrentDirectory(), W("work"))
        << "the reset returns the process's own current directory";
}

TEST_F(PathMapping, DotsSpacesAndDriveRelativePathsAsWindowsSpellsThem) {
    wchar_t buf[MAX_PATH];
    struct Case {
        std::wstring in, out;
        const wchar_t* part; // the file part, or null for none
    } cases[] = {
        {L"C:\\a\\test..\\b", L"C:\\a\\test.\\b", L"b"},   // an inner name keeps one of its dots
        {L"C:\\a\\test...\\b", L"C:\\a\\test..\\b", L"b"}, // it loses only the last
        {L"C:\\a\\test.\\b", L"C:\\a\\test\\b", L"b"},
        {L"C:\\a\\test. \\b", L"C:\\a\\test. \\b", L"b"}, // dots followed by a space stay
        {L"C:\\a\\test.. ", L"C:\\a\\test", L"test"},     // the last name loses dots and spaces
        {L"C:\\a\\...", L"C:\\a\\", nullptr},             // a last name of dots names the folder
        {L"C:\\a\\.. ", L"C:\\a\\", nullptr},             // ".." with a space is no parent
        {L"C:\\a\\b\\..", L"C:\\a", L"a"},
    };
    for (const auto& c : cases) {
        // Starts as a non-null value that no result can have. The cases without a file part then
        // prove that the call wrote null, and not merely that it left the variable alone.
        LPWSTR part = reinterpret_cast<LPWSTR>(1);
        // Inner and last names follow different rules. An inner name loses one trailing dot, so
        // `test..` becomes `test.`, while a last name loses every trailing dot and space, so
        // `test.. ` becomes `test`.
        DWORD n = GetFullPathNameW(c.in.c_str(), MAX_PATH, buf, &part);
        const std::string what = win32::WideToUtf8(c.in);
        EXPECT_EQ(std::wstring(buf), c.out) << what;
        EXPECT_EQ(n, c.out.size()) << what;
        if (c.part)
            EXPECT_EQ(part ? std::wstring(part) : L"<null>", c.part) << what;
        else
            EXPECT_EQ(part, nullptr) << what << " should have no file part";
    }

    // A drive-relative path on the current directory's drive takes that directory's
    // spelling, drive letter included; on another drive it starts at that drive's root.
    MakeDir(win32::Places().driveC + "/Work");
    // Set with a capital W and an upper-case drive letter, so the results for the lower-case `c:`
    // show whose spelling is used.
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Work")) << GetLastError();
    DWORD n = GetFullPathNameW(L"c:x.txt", MAX_PATH, buf, nullptr);
    EXPECT_EQ(std::wstring(buf, n), L"C:\\Work\\x.txt") << "c:x.txt in C:\\Work";
    // A drive letter and colon alone mean the current directory itself, without a separator at the
    // end.
    n = GetFullPathNameW(L"c:", MAX_PATH, buf, nullptr);
    EXPECT_EQ(std::wstring(buf, n), L"C:\\Work") << "c: alone";
    n = GetFullPathNameW(L"d:x.txt", MAX_PATH, buf, nullptr);
    EXPECT_EQ(std::wstring(buf, n), L"D:\\x.txt") << "d:x.txt from C:\\Work";

    // The same rules reach the disk: "test." is the folder of "a\\test..\\b".
    MakeDir(P("test."));
    Put(P("test./b"), "b");
    // The inner name `test..` loses one dot and becomes `test.`, the folder made above. Taking off
    // both dots would look for `test`, which does not exist.
    EXPECT_NE(GetFileAttributesW(W("test..\\b").c_str()), INVALID_FILE_ATTRIBUTES) << GetLastError();
    // One dot is taken off `...`, which leaves `..` after the step that resolves parents. It is
    // not followed as a parent but refused as a name.
    EXPECT_EQ(GetFileAttributesW(W("...\\b").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << "\"...\" before more of the path leaves \"..\": 123";
    // The last name vanishes entirely, so the query is for the folder `test.`; its attributes are
    // compared exactly, with no further bit allowed.
    EXPECT_EQ(GetFileAttributesW(W("test..\\...").c_str()), FILE_ATTRIBUTE_DIRECTORY)
        << "a last name of dots names the folder";
}

// A drive mapped on a link: the final path of a file names the drive while the link leads
// to the folder the file is in, and no longer once the link leads elsewhere.
TEST_F(PathMapping, FinalPathsFollowADriveRootWhoseLinkIsRetargeted) {
    MakeDir(P("one"));
    MakeDir(P("two"));
    ASSERT_EQ(symlink(P("one").c_str(), P("link").c_str()), 0);
    // The drive is mapped on the link's own path, not on the folder it leads to. What N: stands
    // for can therefore change without another mapping call.
    win32test::MapDrive(L'N', P("link"));
    // Makes the file if it is missing, asks for the final path and closes the handle again, so
    // each answer comes from a fresh open.
    auto finalPath = [](const std::wstring& path) {
        HANDLE h = Open(path, OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << win32::WideToUtf8(path) << ": " << GetLastError();
        wchar_t buf[1024];
        const DWORD n = GetFinalPathNameByHandleW(h, buf, 1024, VOLUME_NAME_DOS);
        CloseHandle(h);
        return std::wstring(buf, n);
    };
    // The file is opened through a spelling that does not mention N:. The answer names the drive
    // because the folder that N: leads to holds the file.
    EXPECT_EQ(finalPath(W("one\\a.txt")), L"\\\\?\\N:\\a.txt") << "the link leads to one";
    // The second answer may use what the first worked out about the drive's root, and it must be
    // the same.
    EXPECT_EQ(finalPath(W("one\\a.txt")), L"\\\\?\\N:\\a.txt") << "asked again";

    // The link is replaced while the mapping stays as it was. Whatever was remembered about where
    // N: leads has to be checked against the disk, or the next answer would still name N: for
    // `one`.
    ASSERT_EQ(unlink(P("link").c_str()), 0);
    ASSERT_EQ(symlink(P("two").c_str(), P("link").c_str()), 0);
    EXPECT_EQ(finalPath(W("one\\a.txt")), L"\\\\?\\" + W("one\\a.txt"))
        << "one is no longer below N:";
    EXPECT_EQ(finalPath(W("two\\b.txt")), L"\\\\?\\N:\\b.txt") << "two is";
}

// The disk below these tests tells `a.txt` from `A.txt`, while Windows callers must not notice.
// The tests change the disk directly and then ask through the Windows calls, or through the
// look-ups of kept listings, which answer Found, Absent or Unknown.
class CaseInsensitivity : public FileTest {};

TEST_F(CaseInsensitivity, AnyCaseFindsTheNameOnDiskAndTheTrueCaseIsAnswered) {
    MakeDir(P("docs"));
    Put(P("docs/a.txt"), "lower");

    // Both the folder and the file are asked for in a case that is not on the disk, so every part
    // of the path has to be matched without case.
    HANDLE h = Open(W("Docs\\A.TXT"), OPEN_EXISTING, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE)
        << "Docs\\A.TXT should find docs/a.txt, failed with " << GetLastError();
    char buf[8] = {};
    DWORD got = 0;
    ReadFile(h, buf, sizeof(buf), &got, nullptr);
    EXPECT_EQ(std::string(buf, got), "lower");
    wchar_t final[512];
    // The final path comes from the open handle and has to show the names as they are on the disk,
    // not as they were passed to the open.
    DWORD n = GetFinalPathNameByHandleW(h, final, 512, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    EXPECT_EQ(std::wstring(final, n), L"\\\\?\\" + W("docs\\a.txt"));
    CloseHandle(h);

    std::wstring trueCase;
    // This query returns its error code directly, with 0 for success, and does not use the last
    // error.
    EXPECT_EQ(win32::TrueCaseWindowsPath(W("DOCS\\A.txt"), trueCase), 0u);
    EXPECT_EQ(trueCase, W("docs\\a.txt")) << "the true-case query answers the names on disk";
    EXPECT_EQ(win32::TrueCaseWindowsPath(L"\\\\?\\" + W("Docs\\A.TXT"), trueCase), 0u);
    EXPECT_EQ(trueCase, L"\\\\?\\" + W("docs\\a.txt")) << "in the form given";
    // A missing last name gives 2 and a missing folder on the way gives 3. Callers rely on the
    // difference to know whether the folder has to be made first.
    EXPECT_EQ(win32::TrueCaseWindowsPath(W("Docs\\B.TXT"), trueCase),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(win32::TrueCaseWindowsPath(W("Nope\\B.TXT"), trueCase),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(CaseInsensitivity, LongPathNamesAreThePathAsWrittenOnceItExists) {
    MakeDir(P("docs"));
    Put(P("docs/a.txt"), "a");
    wchar_t longName[512];
    DWORD n = GetLongPathNameW(W("DOCS\\A.TXT").c_str(), longName, 512);
    EXPECT_EQ(std::wstring(longName, n), W("DOCS\\A.TXT"))
        << "long names come back as written; the case on disk is the true-case query's";
    // Reuses the same buffer, so each result is built from the returned length and not from what
    // an earlier call left behind.
    n = GetShortPathNameW(W("docs\\A.TXT").c_str(), longName, 512);
    EXPECT_EQ(std::wstring(longName, n), W("docs\\A.TXT")) << "no 8.3 names: the name as written";

    ASSERT_TRUE(SetCurrentDirectoryW(W().c_str()));
    n = GetLongPathNameW(L"Docs\\a.TXT", longName, 512);
    EXPECT_EQ(std::wstring(longName, n), L"Docs\\a.TXT") << "relative input should come back relative";
    // The relative path has 10 characters and the buffer holds 5, so the answer is 11, the size
    // with the closing null.
    EXPECT_EQ(GetLongPathNameW(L"docs\\a.txt", longName, 5), std::wstring(L"docs\\a.txt").size() + 1)
        << "a short buffer should get the size needed";

    SetLastError(0);
    EXPECT_EQ(GetLongPathNameW(W("docs\\none").c_str(), longName, 512), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "a missing name should fail with 2";
    // The folder is missing here, not the file: the path is relative to the test's folder, where
    // no `none` exists.
    EXPECT_EQ(GetLongPathNameW(L"none\\a.txt", longName, 512), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << "a missing folder should fail with 3";
}

TEST_F(CaseInsensitivity, CreatingANameThatDiffersOnlyInCaseOpensTheExistingOne) {
    Put(P("a.txt"), "original");
    // OPEN_ALWAYS succeeds for a new file as well as for an existing one. Only the last error
    // tells them apart, so it is cleared first and must come back as 183.
    SetLastError(0);
    HANDLE h = Open(W("A.txt"), OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "A.txt is a.txt: OPEN_ALWAYS finds it";
    CloseHandle(h);
    EXPECT_EQ(Open(W("A.TXT"), CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS) << "CREATE_NEW of A.TXT should fail with ERROR_FILE_EXISTS";
    // CREATE_ALWAYS empties what it finds. That `a.txt` loses its text proves that the existing
    // file was opened and not a second one beside it.
    h = Open(W("A.Txt"), CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    // Looks for the spellings that were asked for directly on the disk, where each would be a file
    // of its own if it had been created.
    EXPECT_FALSE(Exists(P("A.txt")) || Exists(P("A.TXT")) || Exists(P("A.Txt"))) << "no second name appears";
    EXPECT_EQ(Get(P("a.txt")), "") << "CREATE_ALWAYS emptied a.txt itself";

    MakeDir(P("Folder"));
    EXPECT_FALSE(CreateDirectoryW(W("FOLDER").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The two parts behave differently: the existing folder is matched without case, while the new
    // file keeps the case that was asked for.
    h = Open(W("folder\\New.txt"), CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Exists(P("Folder/New.txt"))) << "a new name goes into the existing folder in the case given";
}

TEST_F(CaseInsensitivity, ThreadsMakingOneNameInSeveralCasesMakeOneFile) {
    const std::vector<std::wstring> variants = {L"race.txt", L"RACE.TXT", L"Race.txt", L"rAcE.tXt"};
    // Whether two threads really meet in the gap between look-up and creation is a matter of
    // timing. Twenty rounds, each in a fresh folder, make a collision likelier.
    for (int round = 0; round < 20; ++round) {
        const std::string folder = "round" + std::to_string(round);
        MakeDir(P(folder));
        std::atomic<int> created{0}, refused{0};
        std::vector<std::thread> threads;
        // Each thread looks for its name without case and then creates it. The two steps have to
        // act as one for all spellings: otherwise two threads could both find nothing, and the
        // disk would accept `race.txt` and `RACE.TXT` side by side.
        for (const auto& v : variants)
            threads.emplace_back([&, v] {
                HANDLE h = Open(W(folder) + L"\\" + v, CREATE_NEW);
                if (h != INVALID_HANDLE_VALUE) {
                    ++created;
                    CloseHandle(h);
                } else if (GetLastError() == ERROR_FILE_EXISTS) {
                    // Any other error is counted in neither total, so the sum would fall short of
                    // four and the test would fail.
                    ++refused;
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(created.load(), 1) << "round " << round;
        EXPECT_EQ(refused.load(), 3) << "the others should fail with ERROR_FILE_EXISTS";
        int names = 0;
        DIR* d = opendir(P(folder).c_str());
        // Names that begin with a dot are left out, which drops the entries for the folder itself
        // and its parent.
        while (struct dirent* e = readdir(d))
            names += e->d_name[0] != '.';
        closedir(d);
        EXPECT_EQ(names, 1) << "one name on disk in round " << round;
    }
}

// A folder made or a file renamed onto one name in several cases at once: one name is made
// and the others fail with ERROR_ALREADY_EXISTS, as for a file made so.
TEST_F(CaseInsensitivity, ThreadsMakingOneFolderOrRenameTargetInSeveralCasesMakeOneName) {
    const std::vector<std::wstring> variants = {L"race", L"RACE", L"Race", L"rAcE"};
    struct Row {
        const char* way;
        bool rename;
    };
    // Both ways run through the same rounds and checks; `rename` only decides what each thread
    // calls and whether source files are needed.
    for (const Row& row : {Row{"CreateDirectoryW", false}, Row{"MoveFileExW", true}}) {
        for (int round = 0; round < 20; ++round) {
            const std::string folder = std::string(row.way) + std::to_string(round);
            MakeDir(P(folder));
            // Each thread gets a source of its own, made before any thread starts. With a shared
            // source the losers would fail because it was gone and not because the target was
            // taken.
            for (size_t i = 0; row.rename && i < variants.size(); ++i)
                Put(P(folder + "/src" + std::to_string(i)), "x");
            std::atomic<int> made{0}, refused{0};
            std::vector<std::thread> threads;
            for (size_t i = 0; i < variants.size(); ++i)
                threads.emplace_back([&, i] {
                    const std::wstring target = W(folder) + L"\\" + variants[i];
                    // The flags are 0, so an existing target may not be replaced. With replacement
                    // allowed, every rename could succeed and none would be refused.
                    const BOOL ok = row.rename
                                        ? MoveFileExW((W(folder) + L"\\src" + std::to_wstring(i)).c_str(),
                                                      target.c_str(), 0)
                                        : CreateDirectoryW(target.c_str(), nullptr);
                    if (ok)
                        ++made;
                    else if (GetLastError() == ERROR_ALREADY_EXISTS)
                        ++refused;
                });
            for (auto& t : threads)
                t.join();
            EXPECT_EQ(made.load(), 1) << row.way << " round " << round;
            EXPECT_EQ(refused.load(), 3) << row.way << ": the others should fail with ERROR_ALREADY_EXISTS";
            int names = 0;
            DIR* d = opendir(P(folder).c_str());
            // Only names starting with "race" in any case are counted, because the three refused
            // renames leave their source files in the folder.
            while (struct dirent* e = readdir(d))
                names += strncasecmp(e->d_name, "race", 4) == 0;
            closedir(d);
            EXPECT_EQ(names, 1) << row.way << ": one name on disk in round " << round;
        }
    }
}

TEST_F(CaseInsensitivity, AnExactNameIsPreferredWhereTheDiskHoldsSeveral) {
    // A case-sensitive disk can hold names Windows cannot tell apart; the exact one wins.
    Put(P("x.txt"), "lower");
    Put(P("X.txt"), "upper");
    // The name asked for exists exactly, so the file holding "upper" must be opened, whichever of
    // the two the disk lists first.
    HANDLE h = Open(W("X.txt"), OPEN_EXISTING, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8] = {};
    DWORD got = 0;
    ReadFile(h, buf, sizeof(buf), &got, nullptr);
    EXPECT_EQ(std::string(buf, got), "upper");
    CloseHandle(h);
    std::wstring a, b;
    // `X.TXT` matches neither name exactly, so either may be chosen. What counts is that the same
    // question gets the same answer twice.
    ASSERT_EQ(win32::TrueCaseWindowsPath(W("X.TXT"), a), 0u);
    ASSERT_EQ(win32::TrueCaseWindowsPath(W("X.TXT"), b), 0u);
    EXPECT_EQ(a, b) << "the choice between variants is stable";
}

// Waits (at most 20 s) until a folder has not changed for three seconds: a listing of it
// is then kept for the look-ups of missing names.
bool WaitUntilStill(const std::string& posix) {
    // Up to 200 tries with 100 ms between them make the twenty seconds.
    for (int i = 0; i < 200; ++i) {
        struct stat st;
        struct timespec now {};
        // A folder that is missing or cannot be asked ends the wait at once with false, and so
        // fails the caller's assertion.
        if (::stat(posix.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0)
            return false;
        // The change time moves when an entry is added, removed or renamed in the folder. It is
        // compared with the real-time clock because file times are taken from that clock too.
        if (now.tv_sec - st.st_ctim.tv_sec >= 3)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_F(CaseInsensitivity, AKeptListingOfAStillFolderAnswersUntilTheFolderChanges) {
    MakeDir(P("still"));
    MakeDir(P("still/marks"));
    MakeDir(P("still/moved"));
    // All three are waited for, because each has its own change time; making `marks` and `moved`
    // also changed `still`.
    ASSERT_TRUE(WaitUntilStill(P("still")) && WaitUntilStill(P("still/marks")) &&
                WaitUntilStill(P("still/moved")));
    // Pairs the attributes with the error and uses 0 for success, so that one comparison checks
    // both and no leftover error can matter.
    const auto attributes = [&](const char* path) {
        SetLastError(0);
        const DWORD got = GetFileAttributesW(W(path).c_str());
        return std::make_pair(got, got == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0u);
    };
    const auto missing = [](DWORD error) { return std::make_pair(INVALID_FILE_ATTRIBUTES, error); };
    // The first round may have to read the folders, while the second can answer from a kept
    // listing. Both must agree, including the difference between a missing folder, 3, and a
    // missing file, 2.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(attributes("still\\sub\\x.txt"), missing(ERROR_PATH_NOT_FOUND)) << "look-up " << i;
        EXPECT_EQ(attributes("still\\MARKS\\x.txt"), missing(ERROR_FILE_NOT_FOUND)) << "look-up " << i;
    }
    // Every change after the listing shows, however soon it follows.
    MakeDir(P("still/SUB"));
    // The folder and the file are made straight on the disk, not through the Windows calls. The
    // kept listing thus has to learn of them by itself, and an answer of "absent" kept from the
    // look-ups above would be wrong now.
    Put(P("still/SUB/x.txt"), "x");
    EXPECT_EQ(attributes("still\\sub\\X.TXT").second, 0u) << "a folder made since is found in any case";
    Put(P("still/marks/X.txt"), "x");
    EXPECT_EQ(attributes("still\\Marks\\x.TXT").second, 0u) << "a file made since is found in any case";
    // The opposite direction: the name was found a moment ago, so a listing that only ever gained
    // names would still report it.
    ASSERT_EQ(::unlink(P("still/marks/X.txt").c_str()), 0);
    EXPECT_EQ(attributes("still\\marks\\x.txt"), missing(ERROR_FILE_NOT_FOUND)) << "a removed file is gone";

    // A folder that another took the place of is listed anew.
    EXPECT_EQ(attributes("still\\moved\\y.txt"), missing(ERROR_FILE_NOT_FOUND));
    // The path is the same afterwards but the folder is another one. A listing tied to the path
    // alone would go on answering for the folder that was moved to `old`.
    ASSERT_EQ(::rename(P("still/moved").c_str(), P("old").c_str()), 0);
    MakeDir(P("still/moved"));
    Put(P("still/moved/Y.txt"), "y");
    EXPECT_EQ(attributes("still\\moved\\y.txt").second, 0u) << "the new folder's file is found";
}

// A path below a kept listing that lacks its next name is answered from the listing; every
// spelling that the parse changes or refuses answers as the whole resolution does.
TEST_F(CaseInsensitivity, APathBelowAKeptListingAnswersAsItsWholeResolution) {
    MakeDir(P("kept"));
    MakeDir(P("kept/marks"));
    Put(P("kept/marks/Here.txt"), "x");
    ASSERT_TRUE(WaitUntilStill(P("kept")) && WaitUntilStill(P("kept/marks")));
    const std::wstring root = W();
    std::wstring slashed = root + L"/kept/marks/none.txt";
    // Leaves the first three characters as they are and turns every later backslash into a slash.
    // The result is a spelling that needs parsing before it can be compared with a kept one.
    std::replace(slashed.begin() + 3, slashed.end(), L'\\', L'/');
    std::wstring lowerDrive = root + L"\\kept\\gone\\x.txt";
    // Differs from the usual spelling in the drive letter alone, which must not change the answer.
    lowerDrive[0] = static_cast<wchar_t>(towlower(lowerDrive[0]));
    // The last name alone has 260 characters, so the path is too long whatever the length of the
    // root. The missing folder `gone` must not hide that: 206 is expected, not 3.
    const std::wstring deep = root + L"\\kept\\gone\\" + std::wstring(MAX_PATH, L'a');
    // The name rules are applied to the whole path first: below the missing `gone`, a `?`, a `|`
    // or `NUL.txt` still gives 123 and not 3. A space is kept in an inner name, so `marks
    // \Here.txt` lacks its folder, but it is dropped from a last name, so `marks ` is found. In
    // the long form a name of 256 characters is one past the 255 allowed.
    struct Case {
        std::wstring path;
        DWORD error; // 0: present
    } cases[] = {
        {root + L"\\kept\\gone\\x.txt", ERROR_PATH_NOT_FOUND},
        {root + L"\\kept\\marks\\none.txt", ERROR_FILE_NOT_FOUND},
        {root + L"\\kept\\gone", ERROR_FILE_NOT_FOUND},
        {root + L"\\kept\\gone\\", ERROR_FILE_NOT_FOUND},
        {L"\\\\?\\" + root + L"\\kept\\gone\\x.txt", ERROR_PATH_NOT_FOUND},
        {L"\\\\?\\" + root + L"\\kept\\marks\\none.txt", ERROR_FILE_NOT_FOUND},
        {lowerDrive, ERROR_PATH_NOT_FOUND},
        {root + L"\\kept\\MARKS\\here.TXT", 0},
        {L"\\\\?\\" + root + L"\\KEPT\\marks\\HERE.txt", 0},
        {slashed, ERROR_FILE_NOT_FOUND},
        {root + L"\\kept\\gone\\..\\marks\\Here.txt", 0},
        {root + L"\\kept\\.\\marks\\Here.txt", 0},
        {root + L"\\kept\\marks.\\Here.txt", 0},
        {root + L"\\kept\\marks\\Here.txt. ", 0},
        {root + L"\\kept\\\\marks\\Here.txt", 0},
        {root + L"\\kept\\gone \\x.txt", ERROR_PATH_NOT_FOUND},
        {root + L"\\kept\\marks \\Here.txt", ERROR_PATH_NOT_FOUND},
        {root + L"\\kept\\marks ", 0},
        {root + L"\\kept\\gone\\x?.txt", ERROR_INVALID_NAME},
        {root + L"\\kept\\gone\\NUL.txt", ERROR_INVALID_NAME},
        {root + L"\\kept\\gone\\a|b", ERROR_INVALID_NAME},
        {L"\\\\?\\" + root + L"\\kept\\.\\gone", ERROR_INVALID_NAME},
        {L"\\\\?\\" + root + L"\\kept\\\\gone", ERROR_INVALID_NAME},
        {L"\\\\?\\" + root + L"\\kept\\gone\\x?.txt", ERROR_INVALID_NAME},
        {deep, ERROR_FILENAME_EXCED_RANGE},
        {L"\\\\?\\" + root + L"\\kept\\gone\\" + std::wstring(256, L'b'), ERROR_FILENAME_EXCED_RANGE},
    };
    // The second round repeats every spelling once the first has had the chance to keep a listing,
    // so an answer given from the listing is compared with the same expected code.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SetLastError(0);
            const DWORD got = GetFileAttributesW(c.path.c_str());
            const DWORD error = got == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
            EXPECT_EQ(error, c.error) << win32::WideToUtf8(c.path) << " (look-up " << round << ")";
        }
    }
    // The same spelling on a drive mapped elsewhere names what lies there.
    win32test::MapDrive(L'K', P("kept"));
    // `K:` leads to `kept`, so `marks` exists and only the file is missing.
    EXPECT_EQ(GetFileAttributesW(L"K:\\marks\\none.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // After the new mapping the same text means `kept/marks/marks/none.txt`. The folder is missing
    // now, so the code goes from 2 to 3; an answer remembered by spelling must not outlive the
    // mapping it was made under.
    win32test::MapDrive(L'K', P("kept/marks"));
    EXPECT_EQ(GetFileAttributesW(L"K:\\marks\\none.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_NE(GetFileAttributesW(L"K:\\Here.txt"), INVALID_FILE_ATTRIBUTES);
    win32test::MapDrive(L'K', "");

    // A mark made since the listing is seen at once through every spelling.
    MakeDir(P("kept/gone"));
    Put(P("kept/gone/x.txt"), "x");
    // Entries 0 and 4 are the normal and the long form of `kept\gone\x.txt`, which was expected to
    // be missing in both rounds above. The indexes depend on the order of the table.
    EXPECT_NE(GetFileAttributesW(cases[0].path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(cases[4].path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Look-ups that take turns between several mark trees (more of them than a thread keeps the
// spelling of), each below a folder of its own, answer as their whole resolutions do; a
// mark made between two of them is seen by the next.
TEST_F(CaseInsensitivity, LookUpsTakingTurnsBetweenMarkTreesAnswerEachForItsOwnPath) {
    MakeDir(P("marker"));
    const char* trees[] = {"sync", "error", "ignore", "archive", "held", "other"};
    for (const char* tree : trees)
        MakeDir(P("marker/") + tree);
    MakeDir(P("marker/archive/d1"));
    Put(P("marker/archive/d1/b.dat"), "x");
    // Only the parent needs to be still: the listing under test is the one of `marker` and what
    // lies on the way to each tree.
    ASSERT_TRUE(WaitUntilStill(P("marker")));
    const auto error = [&](const std::string& path) {
        SetLastError(0);
        return GetFileAttributesW(W(path.c_str()).c_str()) == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0u;
    };
    for (int round = 0; round < 2; ++round) {
        for (const char* folder : {"d0", "d1"}) {
            for (const char* file : {"a.dat", "b.dat"}) {
                // The trees change in the innermost loop, so each look-up is for another tree than
                // the one before. A spelling or folder remembered from the previous look-up would
                // give the wrong answer here.
                for (const char* tree : trees) {
                    const std::string path = std::string("marker\\") + tree + "\\" + folder + "\\" + file;
                    // Only the archive tree holds a folder d1, and in it b.dat alone.
                    const bool folderThere = std::string(tree) == "archive" && std::string(folder) == "d1";
                    // For example, `archive\d1\b.dat` is present and gives 0, `archive\d1\a.dat`
                    // lacks only the file and gives 2, and `sync\d1\b.dat` lacks the folder and
                    // gives 3.
                    const DWORD expected = !folderThere                   ? ERROR_PATH_NOT_FOUND
                                           : std::string(file) == "b.dat" ? 0u
                                                                          : ERROR_FILE_NOT_FOUND;
                    EXPECT_EQ(error(path), expected) << path << " (round " << round << ")";
                }
            }
        }
    }
    // Between the look-ups of one tree's marks, the next mark of another tree is made.
    EXPECT_EQ(error("marker\\held\\d0\\a.dat"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(error("marker\\sync\\d0\\a.dat"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The folder alone moves the answer for the same path from 3 to 2; the file made after it
    // moves the answer to 0.
    MakeDir(P("marker/held/d0"));
    EXPECT_EQ(error("marker\\held\\d0\\a.dat"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    Put(P("marker/held/d0/A.dat"), "x");
    // A look-up in another tree comes between the making of the file and the question for it, so
    // the change must not be lost or credited to the wrong tree.
    EXPECT_EQ(error("marker\\sync\\d0\\b.dat"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(error("marker\\held\\d0\\a.dat"), 0u) << "found in any case";
    EXPECT_EQ(error("marker\\held\\d0\\b.dat"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A kept listing answers without a look at its path while nothing on the way changes; a
// folder put in its place by a change further up (a folder above renamed, a link on the
// way pointed elsewhere) is listed anew.
TEST_F(CaseInsensitivity, AFolderPutInAKeptListingsPlaceFromAboveIsListedAnew) {
    // True only for error 2, which means that the folder was there and just the file was not. A
    // folder missing from the set-up would give 3 and fail the check.
    const auto missing = [&](const std::string& path) {
        SetLastError(0);
        return GetFileAttributesW(W(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
               GetLastError() == ERROR_FILE_NOT_FOUND;
    };
    // Each case has a way to swap the folder without making a change inside the kept folder
    // itself, so watching only that folder would miss it.
    struct Case {
        const char* what;
        std::function<void()> replace; // puts another top/marks (or link/marks) in place
        const char* via;               // the Windows path of the kept folder
    };
    MakeDir(P("real"));
    MakeDir(P("real/marks"));
    MakeDir(P("other"));
    MakeDir(P("other/marks"));
    ASSERT_EQ(::symlink(P("real").c_str(), P("link").c_str()), 0);
    MakeDir(P("top"));
    MakeDir(P("top/mid"));
    MakeDir(P("top/mid/marks"));
    MakeDir(P("held"));
    MakeDir(P("held/marks"));
    int held = -1; // a folder's own removal is told only once nothing holds it open
    const std::vector<Case> cases = {
        {"a folder two levels up renamed",
         [&] {
             // The rename is done two levels above `marks`, which stays intact under its new path.
             // A failed assertion in here leaves only the lambda, and the look-up at the end then
             // reports the case.
             ASSERT_EQ(::rename(P("top").c_str(), P("top-old").c_str()), 0);
             MakeDir(P("top"));
             MakeDir(P("top/mid"));
             MakeDir(P("top/mid/marks"));
         },
         "top\\mid\\marks"},
        {"the folder removed while held open, and made again",
         [&] {
             // Holding the folder open keeps it alive after its removal, so the news of its end
             // stays away while a new folder already stands at the path.
             held = ::open(P("held/marks").c_str(), O_RDONLY | O_DIRECTORY);
             ASSERT_GE(held, 0);
             // Works only because `marks` is empty; the look-ups before it asked for a file that
             // was never made.
             ASSERT_EQ(::rmdir(P("held/marks").c_str()), 0);
             MakeDir(P("held/marks"));
         },
         "held\\marks"},
        {"a link on the way pointed elsewhere",
         [&] {
             // Neither `real/marks` nor `other/marks` changes. Only the link that leads to them
             // does, so the same path now ends in a different folder.
             ASSERT_EQ(::unlink(P("link").c_str()), 0);
             ASSERT_EQ(::symlink(P("other").c_str(), P("link").c_str()), 0);
         },
         "link\\marks"},
    };
    for (const Case& c : cases) {
        const std::string folder = std::string(c.via);
        // The look-ups before the swap give the folder's listing a chance to be kept; without them
        // there would be nothing out of date to catch.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(missing(folder + "\\x.txt")) << c.what << ", look-up " << i;
        c.replace();
        std::string posix = folder;
        std::replace(posix.begin(), posix.end(), '\\', '/');
        // The file goes in through the path as it leads now, so it lands in the new folder. The
        // old listing cannot hold it, and finding it proves that the folder was listed again.
        Put(P(posix + "/X.txt"), "x");
        EXPECT_NE(GetFileAttributesW(W(folder + "\\x.TXT").c_str()), INVALID_FILE_ATTRIBUTES)
            << c.what << ": the file of the folder now at the path is found";
    }
    // Closed only after the loop, because the case needs the old folder to be held open while the
    // look-up is made.
    if (held >= 0)
        ::close(held);
}

TEST_F(CaseInsensitivity, AFolderChangingAllTheTimeIsListedOnceAndItsListingFollowsEachChange) {
    MakeDir(P("busy"));
    const std::string busy = P("busy");
    std::string found;
    // Files made one after the other, as a record tree is built: each new name is looked
    // for first (in any case), and the listing read for the first serves all of them.
    for (int i = 0; i < 50; ++i) {
        const std::wstring name = L"busy\\F" + std::to_wstring(i) + L".bin";
        // CREATE_NEW has to make sure that no spelling of the name exists, so each creation begins
        // with a look-up in the folder it is about to change.
        HANDLE h = Open(W(win32::WideToUtf8(name).c_str()), CREATE_NEW, GENERIC_WRITE);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << i << ": " << GetLastError();
        CloseHandle(h);
        // This look-up uses the listing as it stands in memory. It has to come before the next
        // one, which takes in the waiting changes first; in the other order the name would already
        // be found here.
        EXPECT_EQ(win32::KeptNameNoCase(busy, L"f" + std::to_wstring(i) + L".BIN", found),
                  win32::NameLookup::Absent)
            << "the listing is kept at once, and the watch not yet read: " << i;
        // Takes in what the watch has reported and then answers, so the file made a moment ago is
        // found without the folder being read again.
        EXPECT_EQ(win32::KnownNameNoCase(busy, L"f" + std::to_wstring(i) + L".BIN", found),
                  win32::NameLookup::Found)
            << i;
        // The answer carries the spelling on the disk, with a capital F and a small extension, and
        // not the one asked for.
        EXPECT_EQ(found, "F" + std::to_string(i) + ".bin");
    }
    // Another program's changes show at the next look-up.
    Put(P("busy/Other.TXT"), "x");
    EXPECT_EQ(win32::KnownNameNoCase(busy, L"OTHER.txt", found), win32::NameLookup::Found);
    EXPECT_EQ(found, "Other.TXT");
    Put(P("busy/other.txt"), "a case variant, as a case-sensitive disk allows");
    // Two names that are equal without case stand in the folder when one is removed. The listing
    // has to drop that one spelling and keep the other.
    ASSERT_EQ(::unlink(P("busy/Other.TXT").c_str()), 0);
    EXPECT_EQ(win32::KnownNameNoCase(busy, L"OTHER.TXT", found), win32::NameLookup::Found);
    EXPECT_EQ(found, "other.txt") << "the variant left answers";
    MakeDir(P("elsewhere"));
    // Leaving by a rename counts as a removal for this folder, and arriving by one, a few lines
    // below, as an addition, although no file is deleted or created.
    ASSERT_EQ(::rename(P("busy/other.txt").c_str(), P("elsewhere/other.txt").c_str()), 0);
    EXPECT_EQ(win32::KnownNameNoCase(busy, L"OTHER.TXT", found), win32::NameLookup::Absent);
    Put(P("elsewhere/Moved.txt"), "m");
    ASSERT_EQ(::rename(P("elsewhere/Moved.txt").c_str(), P("busy/Moved.txt").c_str()), 0);
    EXPECT_EQ(win32::KnownNameNoCase(busy, L"MOVED.TXT", found), win32::NameLookup::Found);
    EXPECT_NE(GetFileAttributesW(W("busy\\MOVED.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    // A folder above renamed puts another folder at the path: it is listed anew.
    ASSERT_EQ(::rename(P("busy").c_str(), P("busy-old").c_str()), 0);
    MakeDir(P("busy"));
    Put(P("busy/Z.txt"), "z");
    EXPECT_NE(GetFileAttributesW(W("busy\\z.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
    // `F0.bin` went away with the old folder. Finding it would mean that the old folder's listing
    // still answers for this path.
    EXPECT_EQ(GetFileAttributesW(W("busy\\f0.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A reading of one folder for a name, held after its first name until resumed: what the
// other threads may do meanwhile, and what the reading keeps.
class HeldRead {
public:
    // The order matters: the future the hook waits on and the hook itself have to be in place
    // before the thread starts, or the reading could run past the point where it is to be held.
    HeldRead(std::string folder, std::wstring wanted) : m_folder(std::move(folder)) {
        m_resume = m_resumed.get_future().share();
        win32test::SetFolderReadPause([this](const std::string& read) {
            // The folder is compared first, so readings of other folders do not use up the one
            // hold. The exchange then lets only the first reading of this folder stop here, and
            // later ones pass.
            if (read != m_folder || m_held.exchange(true))
                return; // the other readings of the test go on
            // Tells the test that the reading is held before starting to wait. The limit of 30
            // seconds ends the hold even if nobody resumes it.
            m_reached.set_value();
            m_resume.wait_for(std::chrono::seconds(30));
        });
        // The result goes into `m_any` and `m_found` without a lock, so nobody may read them
        // before the thread has been joined.
        m_thread = std::thread([this, wanted] {
            m_any = win32::FindNameNoCase(m_folder, wanted, win32::WideToUtf8(wanted), m_found);
        });
    }
    // Resumes before it joins, since the thread would otherwise sit in its hold. The hook is
    // removed last because it refers to this object and must not run after it is gone.
    ~HeldRead() {
        Resume();
        if (m_thread.joinable())
            m_thread.join();
        win32test::SetFolderReadPause(nullptr);
    }
    bool Reached() {
        // A promise gives out its future only once, so this may be called only one time for each
        // object.
        return m_reached.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    // Lets the reading end, and answers as it did.
    bool Finish(std::string& found) {
        // Joins without checking, so it too may be called only once; the destructor sees the
        // joined thread and does not join again.
        Resume();
        m_thread.join();
        found = m_found;
        return m_any;
    }

private:
    void Resume() {
        // Both `Finish` and the destructor come through here, and setting a promise twice throws.
        // The exchange lets the first caller set it and makes the second do nothing.
        if (!m_resuming.exchange(true))
            m_resumed.set_value();
    }
    const std::string m_folder;
    std::atomic<bool> m_held{false}, m_resuming{false};
    std::promise<void> m_reached, m_resumed;
    std::shared_future<void> m_resume;
    // Started in the body of the constructor, when the members declared below it, which the thread
    // writes, have been initialised too.
    std::thread m_thread;
    bool m_any = false;
    std::string m_found;
};

// Names run from `f00000.bin` upwards with five digits, so tests can compute which names exist. A
// failed assertion ends this helper only, and the caller goes on with fewer files.
void MakeFiles(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%05d.bin", i);
        const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << folder + name;
        ::close(fd);
    }
}

TEST_F(CaseInsensitivity, ALookUpElsewhereIsNotHeldUpWhileAFolderIsRead) {
    MakeDir(P("kept"));
    Put(P("kept/a.txt"), "a");
    std::string found;
    // The name does not exist, so the whole folder is read. The aim is what this leaves behind, a
    // kept listing, which the next line confirms.
    ASSERT_FALSE(win32::FindNameNoCase(P("kept"), L"NONE", "NONE", found));
    ASSERT_EQ(win32::KeptNameNoCase(P("kept"), L"A.TXT", found), win32::NameLookup::Found);
    // A folder of more names than a listing is kept for is read (and dropped) at every
    // look-up of a name it lacks.
    const struct {
        // With 300 names the listing is kept, so a later look-up in memory finds its name. With
        // 20001 it is dropped after the reading, and memory can only say Unknown.
        const char* folder;
        int names;
        win32::NameLookup keptAfter;
    } cases[] = {{"some", 300, win32::NameLookup::Found}, {"many", 20001, win32::NameLookup::Unknown}};
    for (const auto& c : cases) {
        MakeDir(P(c.folder));
        MakeFiles(P(c.folder), c.names);
        HeldRead reader(P(c.folder), L"F00007.BIN");
        ASSERT_TRUE(reader.Reached()) << c.folder;
        // Runs on a thread of its own so that a look-up that blocks can be noticed. It covers both
        // an answer from the kept listing and a full query for a name that is missing there.
        auto other = std::async(std::launch::async, [&] {
            std::string name;
            const auto known = win32::KnownNameNoCase(P("kept"), L"a.TXT", name);
            const DWORD missing = GetFileAttributesW(W("kept\\B.txt").c_str());
            return known == win32::NameLookup::Found && name == "a.txt" && missing == INVALID_FILE_ATTRIBUTES;
        });
        // The limit of 10 seconds is shorter than the 30 seconds for which the reading may be
        // held, so a look-up that waits for the reading is seen as late before the hold ends by
        // itself.
        const bool done = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(done) << "a look-up in a kept folder waits for nobody's reading of " << c.folder;
        // The reading is let go before the other result is fetched: a look-up that was blocked
        // after all could not finish otherwise, and `get` would wait for it.
        ASSERT_TRUE(reader.Finish(found)) << c.folder;
        EXPECT_EQ(found, "f00007.bin");
        EXPECT_TRUE(other.get()) << c.folder;
        EXPECT_EQ(win32::KeptNameNoCase(P(c.folder), L"F00001.bin", found), c.keptAfter) << c.folder;
    }
}

TEST_F(CaseInsensitivity, AChangeMadeWhileAFolderIsReadIsInItsKeptListing) {
    MakeDir(P("kept"));
    std::string found;
    // Leaves a kept listing of `kept`, so the look-up made during the reading below is answered
    // without reading a folder.
    ASSERT_FALSE(win32::FindNameNoCase(P("kept"), L"NONE", "NONE", found));
    MakeDir(P("large"));
    MakeFiles(P("large"), 300);
    const auto at = [&](const char* name) { return P("large/") + name; };
    {
        HeldRead reader(P("large"), L"F00007.BIN");
        ASSERT_TRUE(reader.Reached());
        // Names on either side of where the reading stands (the order of a folder is its own).
        for (int i = 10; i < 300; i += 10) {
            char name[32];
            std::snprintf(name, sizeof name, "f%05d.bin", i);
            ASSERT_EQ(::unlink(at(name).c_str()), 0);
        }
        Put(at("New.txt"), "n");
        // This file exists when the look-up below takes in the changes and is removed after it.
        // The removal must be applied on top of the addition, so the name has to end as Absent.
        Put(at("Brief.txt"), "b");
        // A look-up meanwhile takes these changes from the watch; the later ones wait there.
        EXPECT_EQ(win32::KnownNameNoCase(P("kept"), L"X", found), win32::NameLookup::Absent);
        // These changes come after the look-up that read the watch, so they are still waiting when
        // the reading ends. Together with the earlier ones they cover both ways a change can reach
        // the listing.
        ASSERT_EQ(::unlink(at("Brief.txt").c_str()), 0);
        ASSERT_EQ(::rename(at("f00001.bin").c_str(), at("Renamed.bin").c_str()), 0);
        Put(at("Late.txt"), "l");
        // The name looked for was not touched, so the reading finds it. The end of the reading is
        // also when its listing is kept.
        ASSERT_TRUE(reader.Finish(found));
        EXPECT_EQ(found, "f00007.bin");
    }
    // From memory alone: the listing kept holds every change.
    const struct {
        const wchar_t* name;
        win32::NameLookup kept;
    } cases[] = {{L"NEW.TXT", win32::NameLookup::Found},     {L"late.TXT", win32::NameLookup::Found},
                 {L"renamed.BIN", win32::NameLookup::Found}, {L"F00001.BIN", win32::NameLookup::Absent},
                 {L"brief.txt", win32::NameLookup::Absent},  {L"F00000.BIN", win32::NameLookup::Found},
                 {L"F00299.BIN", win32::NameLookup::Found}};
    for (const auto& c : cases)
        EXPECT_EQ(win32::KeptNameNoCase(P("large"), c.name, found), c.kept) << win32::WideToUtf8(c.name);
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%05d.BIN", i);
        // Of the 300 names, the 29 multiples of ten above 0 were removed and number 1 was renamed,
        // which leaves 270 to be found. `f00000.bin` is a multiple of ten but was not removed, so
        // 0 needs its own exception.
        const auto expected = i % 10 == 0 && i > 0 ? win32::NameLookup::Absent
                              : i == 1             ? win32::NameLookup::Absent
                                                   : win32::NameLookup::Found;
        EXPECT_EQ(win32::KeptNameNoCase(P("large"), win32::Utf8ToWide(name), found), expected) << name;
    }
}

TEST_F(CaseInsensitivity, AWatchAReadingReliesOnStaysWhenAnotherListingOfItsFolderGoes) {
    MakeDir(P("large"));
    MakeFiles(P("large"), 50);
    std::string found;
    // The reading stays held while the rest of the test runs. Its only link to later changes is
    // the watch on the folder, which it shares with the second reading below.
    HeldRead reader(P("large"), L"F00007.BIN");
    ASSERT_TRUE(reader.Reached());
    // Another reading of the same folder (the same watch) is kept, then goes as the oldest.
    ASSERT_TRUE(win32::FindNameNoCase(P("large"), L"f00008.BIN", "f00008.BIN", found));
    // The second reading is not held, since only the first one of the folder is. Its listing is
    // now in memory, ready to be pushed out.
    ASSERT_EQ(win32::KeptNameNoCase(P("large"), L"F00009.BIN", found), win32::NameLookup::Found);
    MakeDir(P("others"));
    // Looks into one new folder after another, each of which adds a listing, until the one of
    // `large` has been pushed out. The number needed is not assumed; 2000 is only a bound so that
    // the loop ends.
    for (int i = 0;
         i < 2000 && win32::KeptNameNoCase(P("large"), L"F00009.BIN", found) != win32::NameLookup::Unknown;
         ++i) {
        const std::string other = P("others/" + std::to_string(i));
        MakeDir(other);
        win32::FindNameNoCase(other, L"NONE", "NONE", found);
    }
    // Makes sure that the loop ended because the listing went and not because the bound was
    // reached.
    ASSERT_EQ(win32::KeptNameNoCase(P("large"), L"F00009.BIN", found), win32::NameLookup::Unknown);
    // Made after the other listing has gone. Had the watch gone with it, nobody would tell the
    // held reading about this file.
    Put(P("large/Late.txt"), "l");
    ASSERT_TRUE(reader.Finish(found));
    EXPECT_EQ(win32::KeptNameNoCase(P("large"), L"LATE.TXT", found), win32::NameLookup::Found)
        << "the held reading's watch still follows the folder";
}

TEST_F(CaseInsensitivity, AFolderMovedAwayWhileItIsReadIsNotKept) {
    MakeDir(P("large"));
    MakeFiles(P("large"), 50);
    std::string found;
    HeldRead reader(P("large"), L"F00007.BIN");
    ASSERT_TRUE(reader.Reached());
    // The open folder goes on being read under its new name while an empty folder takes its place
    // at the path.
    ASSERT_EQ(::rename(P("large").c_str(), P("large-old").c_str()), 0);
    MakeDir(P("large"));
    // The name is no longer at the path by now, yet the answer is still yes, since it was correct
    // for the folder the look-up began with.
    EXPECT_TRUE(reader.Finish(found)) << "the look-up is answered from what was read";
    EXPECT_EQ(found, "f00007.bin");
    // Unknown is the point here: Found would mean that the old folder's names were kept for the
    // new one, and Absent that a listing was kept for a folder nobody has read.
    EXPECT_EQ(win32::KeptNameNoCase(P("large"), L"F00008.BIN", found), win32::NameLookup::Unknown);
}

TEST_F(CaseInsensitivity, NonAsciiNamesCompareThroughTheCaseTable) {
    MakeDir(P("\xC3\xA9t\xC3\xA9"));                       // "été"
    // The names are written as UTF-8 bytes, so they do not depend on the encoding of the source
    // file.
    Put(P("\xC3\xA9t\xC3\xA9/\xD0\xB4\xD0\xB0.txt"), "x"); // "да.txt"
    std::wstring trueCase;
    // The capitals differ from the names on disk in bytes outside ASCII: É is C3 89 and é is C3
    // A9. Folding A to Z alone would match the extension but neither the folder nor the file.
    ASSERT_EQ(win32::TrueCaseWindowsPath(W("\xC3\x89T\xC3\x89\\\xD0\x94\xD0\x90.TXT"), trueCase), 0u)
        << "ÉTÉ\\ДА.TXT";
    EXPECT_EQ(trueCase, W("\xC3\xA9t\xC3\xA9\\\xD0\xB4\xD0\xB0.txt"));
}

} // namespace
