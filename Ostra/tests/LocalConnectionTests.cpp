// The local connection: its roots and the paths it is given, file objects, folder objects,
// path information and deletion, and pin states.
#include "LocalTestSupport.h"

#include "FileSecurity.h"
#include "OstraState.h"
#include "ShellFileOperation.h"
#include "ShellFolders.h"
#include "ShellItems.h"
#include "VCloudFileBinder.h"
#include "VCloudFiles.h"
#include "VNetShareRegistry.h"
#include "VWin32Directory.h"
#include "VWin32File.h"
#include "WNet.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace ostratest;

// The names in a POSIX folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the sort is what lets callers compare the result
    // with a whole expected vector. It leaves out . and .., which therefore need no filtering.
    std::sort(names.begin(), names.end());
    return names;
}

// Paths.

class LocalPaths : public LocalTest {
protected:
    static BOOL Present(CVConnection* c, DWORD flags, LPCWSTR path, BOOL directory, int* code = nullptr) {
        // 2 is neither TRUE nor FALSE, so a call that left its answer unset would fail
        // EXPECT_FALSE and the exact comparisons. EXPECT_TRUE would still accept it, so use
        // EXPECT_EQ where that matters.
        BOOL present = 2;
        const int result = OstraIsPathPresentEx(c, flags, path, directory, FALSE, nullptr, nullptr, &present);
        if (code)
            *code = result;
        return present;
    }
};

// "." and ".." as whole names, with either separator, anywhere in the path; names that only
// hold dots, and the "\\.\" prefix, are not.
TEST(DotNames, AreWholeNamesOfOneOrTwoDots) {
    // The cases differ in what stands between two separators. C:\r\..x\y splits into C:, r, ..x
    // and y, none of them exactly one or two dots, so it is false; in C:/r/../x the part between
    // the slashes is exactly two dots, so it is true.
    const struct {
        const wchar_t* path;
        bool dotName;
    } cases[] = {
        {L".", true},
        {L"..", true},
        {L"..\\x", true},
        {L"C:\\r\\.\\x", true},
        {L"C:\\r\\..\\x", true},
        {L"C:\\r\\x\\..", true},
        {L"C:/r/../x", true},
        {L"\\\\.\\C:\\..\\x", true},
        {L"", false},
        {L"C:\\r\\...\\x", false},
        {L"C:\\r\\.x", false},
        {L"C:\\r\\..x\\y", false},
        {L"C:\\r\\x.\\y", false},
        {L"C:\\r\\a.b.c", false},
        {L"\\\\.\\C:\\x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VHasDotName(c.path), c.dotName) << c.path;
}

// A null connection stands for the default one, which has no root to join, so full paths go in
// unchanged. The extended call gives a code and an answer separately; the short call returns the
// answer alone.
TEST_F(LocalPaths, TheDefaultConnectionTakesPathsAsTheyAre) {
    MakeDir(DriveC("dir"));
    int code = -1;
    EXPECT_TRUE(Present(nullptr, 0, L"C:\\dir", TRUE, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Present(nullptr, 0, L"C:\\dir", FALSE)) << "present only as what was asked";
    EXPECT_TRUE(Present(nullptr, 0, L"C:", TRUE)) << "a bare drive is its root";
    EXPECT_FALSE(Present(nullptr, 0, L"C:\\missing\\deeper", TRUE, &code));
    EXPECT_EQ(code, 0) << "a missing path is an answer, not an error";
    EXPECT_EQ(OstraIsPathPresent(nullptr, 0, L"C:\\dir", FALSE, nullptr, nullptr), 1);
    EXPECT_EQ(OstraIsPathPresent(nullptr, 0, L"C:\\DIR", TRUE, nullptr, nullptr), 0)
        << "another case with the case switch";
}

TEST_F(LocalPaths, AnOpenedConnectionJoinsPathsBelowItsRoot) {
    MakeDir(DriveC("r"));
    MakeDir(DriveC("r/dir"));
    MakeDir(DriveC("dir2"));
    // The root is given with a trailing backslash and stored without it. Joining therefore adds
    // exactly one separator, and dir and \dir reach the same folder below.
    CVConnection* c = OpenRoot(L"C:\\r\\");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(OstraGetConnectionPathName(c), L"C:\\r");
    EXPECT_EQ(Local(c)->ExtendedRoot(), L"\\\\?\\C:\\r");
    std::wstring joined;
    ASSERT_EQ(Local(c)->RootPath(0, L"dir", false, joined), 0);
    EXPECT_EQ(joined, L"\\\\?\\C:\\r\\dir");
    EXPECT_TRUE(Present(c, 0, L"dir", TRUE));
    EXPECT_TRUE(Present(c, 0, L"\\dir", TRUE));
    // dir2 exists as C:\dir2 but not as C:\r\dir2, so a name resolved against the drive instead of
    // the root would wrongly be found here.
    EXPECT_FALSE(Present(c, 0, L"dir2", TRUE)) << "the name is below the root, not beside it";

    struct Case {
        const wchar_t* path;
        int code;
        BOOL present;
    } const rooted[] = {
        {L"C:\\r\\dir", 0, TRUE},
        {L"c:\\R\\DIR", 0, TRUE},
        {L"C:\\r", 0, TRUE},
        {L"C:\\r\\", 0, TRUE},
        {L"C:/r/dir", 0, TRUE},
        {L"C:\\dir2", ERROR_PATH_NOT_FOUND, FALSE},
        {L"C:\\rx\\dir", ERROR_PATH_NOT_FOUND, FALSE},
        {L"C:\\", ERROR_PATH_NOT_FOUND, FALSE},
        {L"..\\x", ERROR_INVALID_NAME, FALSE},
        {L"C:\\r\\..\\dir2", ERROR_INVALID_NAME, FALSE},
        {L"C:\\r\\dir\\.", ERROR_INVALID_NAME, FALSE},
    };
    // These are full paths, so the connection must decide whether each lies below its root.
    // C:\rx\dir begins with the text C:\r, but the next character is no separator, so it is
    // outside. Dot names are refused by their text: C:\r\dir\. gets ERROR_INVALID_NAME although it
    // would name a folder inside the root.
    for (const Case& k : rooted) {
        int code = -1;
        EXPECT_EQ(Present(c, 0x2, k.path, TRUE, &code), k.present) << k.path;
        EXPECT_EQ(code, k.code) << k.path;
    }
    int code = -1;
    EXPECT_FALSE(Present(c, 0, L"..\\dir2", TRUE, &code));
    EXPECT_EQ(code, ERROR_INVALID_NAME) << "a relative name may not leave the root";
    // The short call has no place for an error code: a path outside the root, which the extended
    // call answers with ERROR_PATH_NOT_FOUND, simply reads as not present.
    EXPECT_EQ(OstraIsPathPresent(c, 0x2, L"C:\\dir2", FALSE, nullptr, nullptr), 0);
    BOOL directory = FALSE;
    // The extended prefix and the trailing separator are both accepted: the path is still
    // recognised as lying below C:\r, although the root was opened without the prefix.
    EXPECT_EQ(OstraIsPathDirectoryEx(c, 0x2, L"\\\\?\\C:\\r\\dir\\", FALSE, nullptr, nullptr, &directory), 0);
    EXPECT_TRUE(directory);
    EXPECT_EQ(OstraIsPathDirectoryEx(c, 0x2, L"C:\\elsewhere", FALSE, nullptr, nullptr, &directory),
              ERROR_PATH_NOT_FOUND);
}

TEST_F(LocalPaths, RootsMustBeFoldersAndClosingForgetsThem) {
    Put(DriveC("file"), "x");
    int code = 0;
    // OpenRoot answers null on failure and hands the reason back through code, so both have to be
    // checked: the two failures here look alike without it.
    EXPECT_EQ(OpenRoot(L"C:\\file", &code), nullptr);
    EXPECT_EQ(code, ERROR_INVALID_NAME) << "an existing non-folder (a file with a trailing separator)";
    EXPECT_EQ(OpenRoot(L"Q:\\", &code), nullptr);
    EXPECT_EQ(code, ERROR_PATH_NOT_FOUND) << "an unmapped drive without the restore flag";

    CVWin32Connection c;
    // The path parameter carries a small number cast to a pointer instead of a string, so Open has
    // to recognise the number before it reads any characters from it.
    ASSERT_EQ(c.Open(reinterpret_cast<LPCWSTR>(static_cast<intptr_t>(CSIDL_PERSONAL)), nullptr, nullptr, 4,
                     0x1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FALSE),
              0)
        << "a special folder by its number";
    WCHAR documents[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
    // The two getters differ in form: PlainRoot has no trailing separator, GetPathName ends in
    // one. Code that joins names must know which of them it starts from.
    EXPECT_EQ(c.PlainRoot(), documents);
    EXPECT_EQ(std::wstring(c.GetPathName()), std::wstring(documents) + L"\\");
    EXPECT_EQ(c.Close(0), 0);
    // Closing clears the root and sets the scheme back to 0, so a closed object cannot go on
    // answering for its former folder.
    EXPECT_TRUE(c.ExtendedRoot().empty());
    EXPECT_EQ(c.GetConnectionScheme(), 0);
}

TEST_F(LocalPaths, TwoConnectionsOnOneShareShareOneRecord) {
    MakeDir(P("share"));
    MakeDir(P("share/dir"));
    win32test::MapShare(L"srv", L"share", P("share"));
    // The two spellings differ by a trailing backslash and must still lead to one record. If the
    // spelling were part of the key, there would be two records with a count of 1 each.
    CVConnection* first = OpenRoot(L"\\\\srv\\share\\");
    CVConnection* second = OpenRoot(L"\\\\srv\\share");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    VNetShareRecord* record = Local(first)->ShareRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Local(second)->ShareRecord(), record);
    EXPECT_EQ(record->nRefCount, 2);
    EXPECT_EQ(first->GetConnectionScheme(), 1);
    EXPECT_EQ(Local(first)->ExtendedRoot(), L"\\\\?\\UNC\\srv\\share");
    EXPECT_TRUE(Present(first, 0x2, L"\\\\srv\\share\\dir", TRUE));

    EXPECT_EQ(first->Reconnect(nullptr), 0);
    // The pointer is fetched again, so that the count is read from the record the connection holds
    // after the reconnect, not from the one it held before.
    record = Local(first)->ShareRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->nRefCount, 2) << "a reconnect gives its reference back and takes one again";
    EXPECT_EQ(first->Close(0), 0);
    // The record can still be read after the first connection closes because the second one holds
    // the remaining reference. The second Close on the first connection must not take that
    // reference away.
    EXPECT_EQ(record->nRefCount, 1);
    EXPECT_EQ(first->Close(0), 0) << "a closed connection holds nothing";
    // Closing has dropped the root, so there is nothing left to connect to again and the answer is
    // -1, not a new connection.
    EXPECT_EQ(first->Reconnect(nullptr), -1);
}

TEST_F(LocalPaths, InformationGivesTheRootsAccessRightAndVolume) {
    MakeDir(DriveC("r"));
    CVConnection* c = OpenRoot(L"C:\\r");
    ASSERT_NE(c, nullptr);
    auto info = std::make_unique<OstraConnectionInformation>();
    ASSERT_EQ(OstraGetConnectionInformation(c, 0x1 | 0x2 | 0x4 | 0x8 | 0x10, nullptr, nullptr, info.get()),
              0);
    EXPECT_STREQ(info->szPathName, L"C:\\r");
    // 2 is the answer for a folder that can be written; the tests further down get 1 for one that
    // can be listed but not written.
    EXPECT_EQ(info->nAccessRight, 2);
    EXPECT_NE(info->nFileSystemFlags, 0) << "the flags of the drive's volume";
    // The access right is found by trying to write into the root, so the item made for the try
    // must be gone once the answer is given.
    EXPECT_FALSE(Exists(DriveC("r/.ostra_last_access")));
}

// Files.

class LocalFiles : public LocalTest {};

TEST_F(LocalFiles, OpensReadWriteAndRefuseFolders) {
    MakeDir(P("dir"));
    CVFile* file = nullptr;
    // A folder has to fail as missing, with the file pointer left null, so that a caller cannot go
    // on with an object that has no file behind it.
    EXPECT_EQ(OpenFileObject(nullptr, 0, W("dir"), GENERIC_READ, OPEN_EXISTING, &file), ERROR_FILE_NOT_FOUND)
        << "a folder opened as a file";
    EXPECT_EQ(file, nullptr);
    Record info;
    EXPECT_EQ(OstraOpenFile(nullptr, 0, W("dir").c_str(), GENERIC_READ, 7, OPEN_EXISTING, 0, 0x40, FALSE,
                            nullptr, 0, nullptr, nullptr, nullptr, 0, info.get(), nullptr, &file),
              ERROR_FILE_NOT_FOUND)
        << "nor bound without a handle";

    ASSERT_EQ(OpenFileObject(nullptr, 0, W("new.txt"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW, &file, FALSE,
                             0, info.get(), 0x1 | 0x40),
              0);
    EXPECT_STREQ(info->szPathName, W("new.txt").c_str());
    EXPECT_NE(OstraGetFileHandle(file), INVALID_HANDLE_VALUE) << "a native handle";
    DWORD n = 0;
    ASSERT_EQ(OstraWriteFile(file, "hello", 5, &n), 0);
    // Moving to position 1 skips the h. The read then asks for 8 bytes, gets the 4 that remain and
    // still succeeds, so the byte count marks the end and not the return code.
    LONGLONG position = 1;
    ASSERT_EQ(OstraSetFilePointer(file, &position, FILE_BEGIN), 0);
    char buffer[8] = {};
    ASSERT_EQ(OstraReadFile(file, buffer, 8, &n), 0);
    EXPECT_EQ(std::string(buffer, n), "ello");
    LONGLONG size = 0;
    EXPECT_EQ(OstraGetFileSize(file, nullptr, &size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(OstraCloseFile(file), 0);
    // The content is read through the POSIX side once the object is closed, which shows the bytes
    // reached the disk and not just the object's own view of the file.
    EXPECT_EQ(Get(P("new.txt")), "hello");
}

// The record an open describes an item in is one a caller may have used before: what the
// open is not asked for reads as empty, not as the last item's.
TEST_F(LocalFiles, AnOpenDescribesOnlyWhatItIsAskedFor) {
    Put(P("first.txt"), "12345");
    Put(P("second.txt"), "1");
    Record info;
    CVFile* file = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("first.txt"), GENERIC_READ, OPEN_EXISTING, &file, FALSE, 0,
                             info.get(), 0x1 | 0x2 | 0x4 | 0x40 | 0x80 | 0x100),
              0);
    ASSERT_EQ(OstraCloseFile(file), 0);
    ASSERT_EQ(info->llFileSize, 5);
    ASSERT_NE(info->ftLastWriteTime.dwLowDateTime | info->ftLastWriteTime.dwHighDateTime, 0u);
    ASSERT_STRNE(info->szName, L"");
    // The first open does not fill these fields, so they get a recognisable value by hand. Without
    // it a zero after the second open would prove nothing, as they might have been zero all along.
    info->nAccessRight = info->bHaveChild = info->nVersioningSupport = info->nMaxFileList = 9;
    info->nSmallIconIndex = info->nOpenIconIndex = info->nPrivilegeEx = info->nOrvelType = 9;
    info->dwSFAttributes = 9;
    wcscpy(info->szOrvelShareID, L"share");

    // This open asks for much less than the first. second.txt holds 1 byte, so a size of 0 is the
    // cleared value: 5 would be left from first.txt, and 1 would mean the size was filled without
    // being asked for.
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("second.txt"), GENERIC_READ, OPEN_EXISTING, &file, FALSE, 0,
                             info.get(), 0x40),
              0);
    ASSERT_EQ(OstraCloseFile(file), 0);
    EXPECT_TRUE(info->dwAttributes & FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_STREQ(info->szPathName, L"");
    EXPECT_STREQ(info->szName, L"");
    EXPECT_STREQ(info->szDisplayName, L"");
    EXPECT_STREQ(info->szOrvelShareID, L"");
    EXPECT_EQ(info->llFileSize, 0);
    EXPECT_EQ(info->ftCreationTime.dwLowDateTime | info->ftLastAccessTime.dwLowDateTime |
                  info->ftLastWriteTime.dwLowDateTime | info->ftLastWriteTime.dwHighDateTime,
              0u);
    for (const int field :
         {info->nAccessRight, info->bHaveChild, info->nVersioningSupport, info->nMaxFileList,
          info->nSmallIconIndex, info->nOpenIconIndex, info->nPrivilegeEx, info->nOrvelType})
        EXPECT_EQ(field, 0);
    EXPECT_EQ(info->dwSFAttributes, 0u);
}

TEST_F(LocalFiles, TheCaseSwitchRefusesOtherCaseAndKeepsFilesOnDelete) {
    Put(P("a.txt"), "a");
    CVFile* file = nullptr;
    // CREATE_ALWAYS empties an existing file, and Windows finds a.txt under A.TXT. The case test
    // therefore has to come before the creating open; afterwards the content would already be
    // lost.
    EXPECT_EQ(OpenFileObject(nullptr, 0, W("A.TXT"), GENERIC_WRITE, CREATE_ALWAYS, &file, TRUE),
              ERROR_INVALID_ACCESS)
        << "a creating open of another case";
    EXPECT_EQ(OpenFileObject(nullptr, 0, W("A.TXT"), GENERIC_READ, OPEN_EXISTING, &file, TRUE),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(P("a.txt")), "a") << "nothing was truncated";

    ASSERT_EQ(OpenFileObject(nullptr, 0, W("a.txt"), GENERIC_READ, OPEN_EXISTING, &file, TRUE), 0);
    // Another program renames it meanwhile: the object's name now differs from the disk.
    ASSERT_EQ(::rename(P("a.txt").c_str(), P("A.txt").c_str()), 0);
    // Counted just before the deletion, so that the one handle that goes is the one this object
    // holds.
    const size_t handles = win32::OpenHandleCount();
    // The deletion answers 0 although the file is kept, because its name on disk no longer matches
    // the object's. A caller that must know whether the file is gone has to look for it.
    EXPECT_EQ(OstraDeleteFile(file), 0);
    EXPECT_EQ(win32::OpenHandleCount(), handles - 1) << "the handle is closed";
    EXPECT_EQ(OstraGetFileHandle(file), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Get(P("A.txt")), "a") << "kept";
    // Deleting gives up the handle but not the object, so OstraCloseFile is still owed afterwards,
    // here and after a deletion that really removed the file.
    EXPECT_EQ(OstraCloseFile(file), 0);

    ASSERT_EQ(OpenFileObject(nullptr, 0, W("A.txt"), GENERIC_READ, OPEN_EXISTING, &file, TRUE), 0);
    EXPECT_EQ(OstraDeleteFile(file), 0);
    EXPECT_FALSE(Exists(P("A.txt")));
    EXPECT_EQ(OstraDeleteFile(file), ERROR_INVALID_HANDLE) << "no handle any more";
    EXPECT_EQ(OstraCloseFile(file), 0);
}

TEST_F(LocalFiles, NamesBelowARootCannotLeaveIt) {
    MakeDir(DriveC("r"));
    Put(DriveC("outside.txt"), "keep");
    CVConnection* c = OpenRoot(L"C:\\r");
    ASSERT_NE(c, nullptr);
    CVFile* file = nullptr;
    // sub does not exist, so the third name is refused by its text, not by looking it up.
    // CREATE_ALWAYS makes a leak visible: a name that escaped would empty outside.txt, whose
    // content is checked at the end.
    const wchar_t* names[] = {L"\\..\\outside.txt", L"..\\outside.txt", L"\\sub\\..\\..\\outside.txt",
                              L"\\.\\x.txt"};
    for (const wchar_t* name : names) {
        EXPECT_EQ(OpenFileObject(c, 0, name, GENERIC_WRITE, CREATE_ALWAYS, &file), ERROR_INVALID_NAME)
            << name;
        EXPECT_EQ(file, nullptr);
    }
    EXPECT_EQ(OpenFileObject(c, 0x2, L"C:\\r\\..\\outside.txt", GENERIC_WRITE, CREATE_ALWAYS, &file),
              ERROR_INVALID_NAME);
    // Without dot names the refusal is of another kind: the path is well formed but lies outside
    // the root, so it reads as not found instead of invalid.
    EXPECT_EQ(OpenFileObject(c, 0x2, L"C:\\outside.txt", GENERIC_WRITE, CREATE_ALWAYS, &file),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Get(DriveC("outside.txt")), "keep");

    ASSERT_EQ(OpenFileObject(c, 0, L"in.txt", GENERIC_WRITE, CREATE_NEW, &file), 0)
        << "a name without its leading separator is still below the root";
    // The object reports its full path, with the separator that the given name lacked put in
    // between the root and the name.
    EXPECT_STREQ(OstraGetFilePathName(file, TRUE), L"C:\\r\\in.txt");
    EXPECT_EQ(OstraCloseFile(file), 0);
    EXPECT_TRUE(Exists(DriveC("r/in.txt")));
}

TEST_F(LocalFiles, AccessRightAndFreeSpaceOnAFullDiskAndAReadOnlyFolder) {
    MakeDir(P("ro"));
    Put(P("f.bin"), "content");
    CVFile* file = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("f.bin"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, &file), 0);
    int right = -1;
    EXPECT_EQ(OstraGetFileAccessRight(file, nullptr, &right), 0);
    EXPECT_EQ(right, 2);
    const LONGLONG size = 1 << 20;
    // The room is tested on the open file itself, and the file is empty afterwards. The check must
    // therefore come before data is written; here it costs the seven bytes of content.
    EXPECT_EQ(file->CheckFreeSpace(&size), 0);
    EXPECT_EQ(Get(P("f.bin")), "") << "the test leaves the file empty";
    // More than the real volume holds, no disk played full.
    struct statvfs vfs;
    ASSERT_EQ(statvfs(P("").c_str(), &vfs), 0);
    // The whole capacity plus 1 GiB is asked for, so the request cannot fit however much is free
    // at the moment. Widening f_blocks to 64 bits before the multiplication keeps the product from
    // overflowing where the field is narrower.
    const LONGLONG beyond =
        static_cast<LONGLONG>(static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize) + (1ll << 30);
    EXPECT_EQ(file->CheckFreeSpace(&beyond), ERROR_DISK_FULL);
    EXPECT_EQ(Get(P("f.bin")), "");

    win32test::SetDiskFull(true);
    right = -1;
    // On a full disk the question fails with an error instead of answering read-only, and the
    // caller's variable keeps its value, so the code must be checked before the right is used.
    EXPECT_EQ(OstraGetFileAccessRight(file, nullptr, &right), ERROR_DISK_FULL);
    EXPECT_EQ(right, -1) << "unchanged";
    EXPECT_EQ(file->CheckFreeSpace(&size), ERROR_DISK_FULL);
    EXPECT_EQ(Get(P("f.bin")), "");
    win32test::SetDiskFull(false);
    EXPECT_EQ(OstraCloseFile(file), 0);

    // The denial covers new items, while listing still works. That is what separates the right 1
    // from the 2 of a writable folder, and both ways of asking, by object and by path, must agree
    // on it.
    ASSERT_TRUE(win32test::DenyNewItems(W("ro")));
    CVFile* folder = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("ro"), FILE_LIST_DIRECTORY, OPEN_EXISTING, &folder), 0);
    EXPECT_EQ(OstraGetFileAccessRight(folder, nullptr, &right), 0);
    EXPECT_EQ(right, 1) << "listed, not written";
    EXPECT_EQ(OstraCloseFile(folder), 0);
    Record info;
    EXPECT_EQ(OstraGetPathInformation(nullptr, 0, 0x10, W("ro").c_str(), FALSE, nullptr, nullptr, info.get()),
              0);
    EXPECT_EQ(info->nAccessRight, 1);
    EXPECT_FALSE(Exists(P("ro/.ostra_last_access")));
    // W with no name is the test's own folder, which is writable, so the same question now gives 2
    // and the probe has to clean up after itself.
    EXPECT_EQ(OstraGetPathInformation(nullptr, 0, 0x10, W().c_str(), FALSE, nullptr, nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 2);
    EXPECT_FALSE(Exists(P(".ostra_last_access")));
}

// A user's own item of the probe's name is neither replaced, changed nor removed by any of
// the three probes (a folder object, a path's information, a connection's root): each
// takes another name and leaves nothing of its own behind.
TEST_F(LocalFiles, TheAccessProbeLeavesAUsersItemOfItsNameAsItIs) {
    struct Case {
        const char* what;
        const char* name;
        bool folder;
        DWORD attributes;
    };
    // Each case is a different way to lose the user's item: a plain file could be overwritten, a
    // read-only hidden one have its attributes reset, one in another case be taken for the probe's
    // own, and a folder be removed or emptied.
    const Case cases[] = {
        {"a plain file", ".ostra_last_access", false, 0},
        {"a read-only hidden file", ".ostra_last_access", false,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        {"a file named in another case", ".Ostra_Last_Access", false, 0},
        {"a folder with a file in it", ".ostra_last_access", true, 0},
    };
    const std::string mine = "the user's own words\n";
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "u" + std::to_string(index++);
        MakeDir(P(folder));
        const std::string item = folder + "/" + c.name;
        // inner is the file whose content and times are watched: the item itself when that is a
        // file, or a file inside it when the item is a folder.
        const std::string inner = c.folder ? item + "/inner.txt" : item;
        if (c.folder)
            MakeDir(P(item));
        Put(P(inner), mine);
        // The attributes are set after the content is written, and the baseline below is taken
        // after both, so the test's own changes are not counted as the probe's.
        if (c.attributes)
            ASSERT_TRUE(SetFileAttributesW(W(item).c_str(), c.attributes));
        const DWORD attributes = GetFileAttributesW(W(item).c_str());
        struct stat before {};
        ASSERT_EQ(::stat(P(inner).c_str(), &before), 0);

        // The checks complement each other. The same words and a new inode would mean deleted and
        // made again; the same inode and a later time, rewritten in place; an extra or changed
        // name, a probe left behind or the item renamed.
        const auto expectUntouched = [&](const char* probe) {
            SCOPED_TRACE(probe);
            EXPECT_EQ(Get(P(inner)), mine);
            EXPECT_EQ(GetFileAttributesW(W(item).c_str()), attributes);
            struct stat after {};
            // An ASSERT inside a lambda returns from the lambda alone, so when it fails the test
            // still goes on to the remaining probes.
            ASSERT_EQ(::stat(P(inner).c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one";
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            EXPECT_EQ(Names(P(folder)), std::vector<std::string>{c.name}) << "no probe left behind";
        };
        int right = -1;
        CVFile* object = nullptr;
        ASSERT_EQ(OpenFileObject(nullptr, 0, W(folder), FILE_LIST_DIRECTORY, OPEN_EXISTING, &object), 0);
        EXPECT_EQ(OstraGetFileAccessRight(object, nullptr, &right), 0);
        EXPECT_EQ(right, 2);
        EXPECT_EQ(OstraCloseFile(object), 0);
        expectUntouched("the folder object's probe");

        Record info;
        // Started at -1, so that the 2 below must have been written by this call and cannot be
        // left from an earlier one. The connection's record is prepared the same way.
        info->nAccessRight = -1;
        EXPECT_EQ(
            OstraGetPathInformation(nullptr, 0, 0x10, W(folder).c_str(), FALSE, nullptr, nullptr, info.get()),
            0);
        EXPECT_EQ(info->nAccessRight, 2);
        expectUntouched("the path information's probe");

        CVConnection* root = OpenRoot(W(folder));
        ASSERT_NE(root, nullptr);
        auto rootInfo = std::make_unique<OstraConnectionInformation>();
        rootInfo->nAccessRight = -1;
        EXPECT_EQ(OstraGetConnectionInformation(root, 0x8, nullptr, nullptr, rootInfo.get()), 0);
        EXPECT_EQ(rootInfo->nAccessRight, 2);
        expectUntouched("the connection root's probe");
    }
}

TEST_F(LocalFiles, TimesOfADehydratedPlaceholderChangeWithoutItsData) {
    BindCloudFiles();
    Put(P("p.txt"), "0123456789");
    // Converting to the unpinned state turns the file into a placeholder without its data. The
    // attribute asserted next confirms that, as the test would mean little on a file whose data is
    // present.
    ASSERT_EQ(OstraConvertFileByType(VDefaultLocalConnection(), W("p.txt").c_str(), FALSE,
                                     OSTRA_FILE_PIN_STATE_UNPINNED),
              0);
    ASSERT_TRUE(GetFileAttributesW(W("p.txt").c_str()) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    CVFile* file = nullptr;
    // FILE_WRITE_ATTRIBUTES is enough to set times and gives no access to the data, so the open
    // itself has no reason to bring the content back.
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("p.txt"), FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, &file), 0);
    FILETIME created{}, accessed{}, before{};
    ASSERT_EQ(OstraGetFileTime(file, &created, &accessed, &before, nullptr), 0);
    const FILETIME written{0x12345678, 0x01D90000};
    // The count is taken right before the call, so the comparison does not depend on how many
    // updates the conversion above has made.
    const int updates = FakeCloudCalls("vcUpdatePlaceholder");
    EXPECT_EQ(OstraSetFileTime(file, &created, &accessed, &written, nullptr), 0);
    EXPECT_EQ(FakeCloudCalls("vcUpdatePlaceholder"), updates + 1) << "through the cloud-files library";
    EXPECT_EQ(OstraCloseFile(file), 0);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W("p.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) << "still online only";
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    // The size stays 10, the length of the digits, while the content is away: a placeholder
    // reports its full size, and setting the time must not cut it.
    EXPECT_EQ(data.nFileSizeLow, 10u);
}

TEST_F(LocalFiles, PermissionsReadBackAsTheyWereSet) {
    Put(P("f"), "x");
    CVFile* file = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("f"), GENERIC_READ, OPEN_EXISTING, &file), 0);
    LPCWSTR before = OstraGetFilePermission(file);
    ASSERT_NE(before, nullptr);
    // The text is copied at once, so the comparison after the next calls does not depend on how
    // long the returned pointer stays valid.
    const std::wstring text = before;
    EXPECT_EQ(text.compare(0, 2, L"D:"), 0) << text;
    EXPECT_EQ(OstraSetFilePermission(file, text.c_str()), 0);
    EXPECT_EQ(std::wstring(OstraGetFilePermission(file)), text) << "the same text leaves the DACL as it was";
    // This is a protected DACL that gives everyone full access. It reads back character for
    // character, including the P, so the protection from inherited entries is stored as well as
    // the entry.
    EXPECT_EQ(OstraSetFilePermission(file, L"D:P(A;;FA;;;WD)"), 0);
    EXPECT_STREQ(OstraGetFilePermission(file), L"D:P(A;;FA;;;WD)");
    // An owner alone is a valid security text but holds nothing this call could set, so it must
    // fail instead of clearing the DACL. A null text is told apart by its own code.
    EXPECT_EQ(OstraSetFilePermission(file, L"O:BA"), -1) << "a text without a DACL";
    EXPECT_EQ(OstraSetFilePermission(file, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraCloseFile(file), 0);
}

// A JPEG whose EXIF block gives the date written.
std::string MiniJpeg() {
    const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0,  0, 0, 1, 0, 0x32, 0x01, 2,
                                  0,   20,  0,  0, 0, 26, 0, 0, 0, 0, 0,    0,    0};
    std::string jpeg = "\xFF\xD8\xFF\xE1";
    // A JPEG segment's length counts its own two bytes, then the 6 of the Exif mark, the table and
    // the 20 of the date: 2 + 6 + 26 + 20 = 54. The marker before it is not counted.
    const size_t length = 2 + 6 + sizeof(tiff) + 20;
    // JPEG lengths are stored high byte first, so 54 is written as 0 and then 54.
    jpeg += static_cast<char>(length >> 8);
    jpeg += static_cast<char>(length & 0xFF);
    // The length is passed explicitly because a plain literal would end at its first null and lose
    // both padding bytes. The date text below keeps its closing null the same way: 19 characters
    // and one null make 20.
    jpeg += std::string("Exif\0\0", 6);
    jpeg += std::string(reinterpret_cast<const char*>(tiff), sizeof(tiff));
    jpeg += std::string("2023:05:06 07:08:09\0", 20);
    jpeg += "\xFF\xD9";
    return jpeg;
}

TEST_F(LocalFiles, ExifDatesComeFromTheStartOfTheFileOnly) {
    // The filler makes the file far larger than the part that holds the dates, so a reader that
    // took in the whole picture would end at another position.
    Put(P("photo.jpg"), MiniJpeg() + std::string(1 << 20, 'x'));
    CVFile* file = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("photo.jpg"), GENERIC_READ, OPEN_EXISTING, &file), 0);
    OstraEXIFInfo exif{};
    ASSERT_EQ(OstraGetEXIFInfo(file, 0x3, &exif), 0);
    EXPECT_STREQ(exif.szDateWritten, L"2023:05:06 07:08:09");
    EXPECT_STREQ(exif.szDateTaken, L"") << "no original date in this picture";
    LARGE_INTEGER zero{}, position{};
    // Moving by zero from the current position changes nothing and returns where the handle
    // stands, which is how far the library has read: 128 * 1024 = 131072 bytes.
    ASSERT_TRUE(SetFilePointerEx(OstraGetFileHandle(file), zero, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 128 * 1024) << "a 1 MiB picture is read for its first 128 KiB";
    EXPECT_EQ(OstraCloseFile(file), 0);
    Put(P("empty.jpg"), "");
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("empty.jpg"), GENERIC_READ, OPEN_EXISTING, &file), 0);
    // An empty file offers nothing to parse, and the answer is a failure, not a success with empty
    // dates as for a picture that lacks one of them.
    EXPECT_EQ(OstraGetEXIFInfo(file, 0x3, &exif), -1);
    EXPECT_EQ(OstraCloseFile(file), 0);
}

// Folders.

class LocalFolders : public LocalTest {
protected:
    // The entries of a folder, each path as reported, sorted.
    static std::vector<std::wstring> List(const std::wstring& folder, int* first = nullptr) {
        std::vector<std::wstring> out;
        CVFile* dir = nullptr;
        EXPECT_EQ(OpenFileObject(nullptr, 0, folder, FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir), 0);
        // EXPECT does not stop the helper, so a failed open must return here before the null
        // object is used.
        if (!dir)
            return out;
        Record entry;
        int code = OstraFindFirstFile(dir, 0x1 | 0x40, L"*", 0, 0, nullptr, entry.get());
        if (first)
            *first = code;
        // The limit of 100 keeps a listing that never ends from hanging the test. If it is
        // reached, code is still 0 and the check for ERROR_NO_MORE_FILES below fails. An empty
        // folder skips the loop with that code already set.
        for (int i = 0; code == 0 && i < 100; ++i) {
            out.push_back(entry->szPathName);
            code = OstraFindNextFile(dir, 0x1 | 0x40, 0, 0, nullptr, entry.get());
        }
        EXPECT_EQ(code, ERROR_NO_MORE_FILES);
        EXPECT_EQ(OstraFindClose(dir), 0);
        EXPECT_EQ(OstraCloseFile(dir), 0);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(LocalFolders, ListingsGiveEntriesWithoutDotsAndFoldersWithTheirSeparator) {
    MakeDir(P("empty"));
    int first = 0;
    EXPECT_TRUE(List(W("empty"), &first).empty());
    EXPECT_EQ(first, ERROR_NO_MORE_FILES) << "an empty folder";

    MakeDir(P("d"));
    MakeDir(P("d/sub"));
    Put(P("d/a.txt"), "a");
    // The order is that of the sorted paths, a.txt before sub. The folder's trailing backslash is
    // how a caller can tell it from a file by the path alone.
    const std::vector<std::wstring> expected = {W("d\\a.txt"), W("d\\sub\\")};
    EXPECT_EQ(List(W("d")), expected);

    CVConnection* c = OpenRoot(W("d"));
    ASSERT_NE(c, nullptr);
    CVFile* dir = nullptr;
    // A lone backslash names the connection's root itself, so the folder listed is d and the
    // entries are reported with full paths below it.
    ASSERT_EQ(OpenFileObject(c, 0, L"\\", FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir), 0);
    Record entry;
    LONG cancel = 1;
    EXPECT_EQ(OstraFindFirstFile(dir, 0x1, L"*", 0, 0, &cancel, entry.get()), -1)
        << "a set cancel flag stops the skipping of . and ..";
    // The cancelled listing is ended before the next one begins, since an object holds one listing
    // at a time and would refuse the second with -1.
    EXPECT_EQ(OstraFindClose(dir), 0);
    ASSERT_EQ(OstraFindFirstFile(dir, 0x1 | 0x10, L"s*", 0, 0, nullptr, entry.get()), 0);
    EXPECT_EQ(std::wstring(entry->szPathName), W("d") + L"\\sub\\");
    EXPECT_EQ(entry->nAccessRight, 2) << "a folder entry's access right";
    EXPECT_EQ(OstraFindFirstFile(dir, 0x1, L"*", 0, 0, nullptr, entry.get()), -1) << "one listing at a time";
    // The listing begun with s* is still open here; closing the folder object succeeds without an
    // OstraFindClose before it.
    EXPECT_EQ(OstraCloseFile(dir), 0);
}

TEST_F(LocalFolders, OpenAlwaysMakesEveryMissingFolderAsPlaceholders) {
    BindCloudFiles();
    MakeDir(DriveC("a"));
    CVFile* dir = nullptr;
    // Both b and c are missing, so one open has to make two levels and turn each into a
    // placeholder. a was there before and must stay an ordinary folder.
    ASSERT_EQ(OpenFileObject(nullptr, 0, L"C:\\a\\b\\c", FILE_LIST_DIRECTORY, OPEN_ALWAYS, &dir, FALSE,
                             OSTRA_FILE_PIN_STATE_UNSPECIFIED),
              0);
    EXPECT_EQ(OstraCloseFile(dir), 0);
    EXPECT_TRUE(GetPlaceholderState(L"C:\\a\\b", nullptr));
    EXPECT_TRUE(GetPlaceholderState(L"C:\\a\\b\\c", nullptr));
    EXPECT_FALSE(GetPlaceholderState(L"C:\\a", nullptr)) << "only what was made";

    EXPECT_EQ(OpenFileObject(nullptr, 0, L"C:\\a\\b", FILE_LIST_DIRECTORY, CREATE_NEW, &dir),
              ERROR_ALREADY_EXISTS);
    // The last name has to be checked before any folder is made. If the missing levels were made
    // first, x would remain on disk after the refusal.
    EXPECT_EQ(OstraOpenFile(nullptr, 0x8, L"C:\\a\\x\\new ", FILE_LIST_DIRECTORY, 7, OPEN_ALWAYS, 0, 0, FALSE,
                            nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &dir),
              ERROR_INVALID_NAME)
        << "a name ending in a space";
    EXPECT_FALSE(Exists(DriveC("a/x"))) << "nothing made on the way";
    // A missing folder answers ERROR_PATH_NOT_FOUND, while a missing file in the tests above
    // answers ERROR_FILE_NOT_FOUND; callers can meet either code, depending on what they open.
    EXPECT_EQ(OpenFileObject(nullptr, 0, L"C:\\a\\missing", FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir),
              ERROR_PATH_NOT_FOUND);

    Put(DriveC("a/b/c/old.txt"), "old");
    // For a folder CREATE_ALWAYS is destructive: what it holds is deleted, as a file's content
    // would be. OPEN_ALWAYS is the one to use for a folder whose content matters.
    ASSERT_EQ(OpenFileObject(nullptr, 0, L"C:\\a\\b\\c", FILE_LIST_DIRECTORY, CREATE_ALWAYS, &dir), 0);
    EXPECT_FALSE(Exists(DriveC("a/b/c/old.txt"))) << "emptied and made again";
    EXPECT_EQ(OstraCloseFile(dir), 0);
}

TEST_F(LocalFolders, RemovalKeepsWhatTheCaseSwitchRefusesAndNeverEntersLinks) {
    MakeDir(P("outside"));
    Put(P("outside/precious"), "p");
    MakeDir(P("top"));
    MakeDir(P("top/sub"));
    Put(P("top/sub/x"), "x");
    ASSERT_EQ(::symlink(P("outside").c_str(), P("top/link").c_str()), 0);
    ASSERT_EQ(::symlink(P("outside/precious").c_str(), P("top/filelink").c_str()), 0);
    CVFile* dir = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("top"), FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir), 0);
    // The removal has to delete a link as an entry of its own. Following link as if it were a
    // folder would delete precious, which lies outside top.
    EXPECT_EQ(OstraDeleteFile(dir), 0);
    EXPECT_EQ(OstraCloseFile(dir), 0);
    EXPECT_FALSE(Exists(P("top")));
    EXPECT_EQ(Get(P("outside/precious")), "p") << "a link's target stays";

    // A child the case test refuses (its name leads elsewhere in another case) stays, and
    // with it the folder.
    MakeDir(P("top"));
    Put(P("top/plain.txt"), "p");
    MakeDir(P("other"));
    Put(P("other/data"), "d");
    // The link is called Data and its target data, so the name it leads to differs from its own in
    // case alone, which is what the case test objects to.
    ASSERT_EQ(::symlink(P("other/data").c_str(), P("top/Data").c_str()), 0);
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("top"), FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir, TRUE), 0);
    // One refused child does not stop the rest: plain.txt is still deleted, and the folder's own
    // removal then fails because Data remains. An error here therefore does not mean that nothing
    // was removed.
    EXPECT_EQ(OstraDeleteFile(dir), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(Exists(P("top/plain.txt")));
    EXPECT_TRUE(Exists(P("top/Data")));
    EXPECT_EQ(OstraCloseFile(dir), 0);
}

TEST_F(LocalFolders, AFileInThePlaceOfAFolderAnswersErrorDirectory) {
    MakeDir(P("d"));
    CVFile* dir = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("d"), FILE_LIST_DIRECTORY, OPEN_EXISTING, &dir), 0);
    // The folder is replaced behind the open object's back, so the object still believes it stands
    // for a folder while its path now names a file.
    ASSERT_EQ(::rmdir(P("d").c_str()), 0);
    Put(P("d"), "a file now");
    Record entry;
    EXPECT_EQ(OstraFindFirstFile(dir, 0x1, L"*", 0, 0, nullptr, entry.get()), ERROR_DIRECTORY)
        << "listing a folder that became a file should fail with 267";
    // The object was opened as a folder and must be removed as one. Falling back to a file
    // deletion would destroy a file that the caller never asked about.
    EXPECT_EQ(OstraDeleteFile(dir), ERROR_DIRECTORY) << "and so should removing it as a folder";
    EXPECT_EQ(OstraCloseFile(dir), 0);
    // The same protection applies by path: \* asks for the contents of d, and a file has none to
    // remove, so the call fails and leaves it alone.
    EXPECT_EQ(OstraDeleteFileByPath(nullptr, (W("d") + L"\\*").c_str(), FALSE, nullptr, FALSE, nullptr),
              ERROR_DIRECTORY)
        << "emptying a file as a folder should fail with 267";
    EXPECT_EQ(
        OstraGetPathInformation(nullptr, 0, 0x1, W("d\\x").c_str(), FALSE, nullptr, nullptr, entry.get()),
        ERROR_DIRECTORY)
        << "a name inside a file should fail with 267";
    EXPECT_EQ(Get(P("d")), "a file now") << "the file is never touched";
}

// Path information and deletion.

class LocalDeletion : public LocalTest {};

TEST_F(LocalDeletion, MissingPathsContentsOnlyAndTheRecycleBin) {
    // Deletion aims at the path being gone, so a missing file counts as done, and so does one
    // whose parent folder is missing.
    EXPECT_EQ(OstraDeleteFileByPath(nullptr, W("missing").c_str(), FALSE, nullptr, FALSE, nullptr), 0);
    EXPECT_EQ(OstraDeleteFileByPath(nullptr, W("no\\such").c_str(), FALSE, nullptr, FALSE, nullptr), 0);

    MakeDir(P("d"));
    MakeDir(P("d/sub"));
    Put(P("d/sub/x"), "x");
    Put(P("d/y"), "y");
    EXPECT_EQ(OstraDeleteFileByPath(nullptr, (W("d") + L"\\*").c_str(), FALSE, nullptr, FALSE, nullptr), 0);
    EXPECT_TRUE(Exists(P("d"))) << "the folder stays";
    EXPECT_FALSE(Exists(P("d/sub")));
    EXPECT_FALSE(Exists(P("d/y")));
    // The star must follow a folder. Alone it names none, so it is refused and not applied to
    // whatever folder is current.
    EXPECT_EQ(OstraDeleteFileByPath(nullptr, L"*", FALSE, nullptr, FALSE, nullptr), ERROR_INVALID_PARAMETER);

    Put(P("d/keep.txt"), "recycled");
    // With the recycle bin asked for, the file is moved and not destroyed. The bin keeps the
    // content under files and a matching record under info, whose Path entry says where the file
    // came from.
    ASSERT_EQ(OstraDeleteFileByPath(nullptr, W("d\\keep.txt").c_str(), FALSE, nullptr, TRUE, nullptr), 0);
    EXPECT_FALSE(Exists(P("d/keep.txt")));
    const std::string trash = win32test::TrashFolder();
    EXPECT_EQ(Get(trash + "/files/keep.txt"), "recycled");
    EXPECT_NE(Get(trash + "/info/keep.txt.trashinfo").find("Path=" + P("d/keep.txt")), std::string::npos);
    ASSERT_EQ(OstraDeleteFileByPath(nullptr, W("d").c_str(), FALSE, nullptr, TRUE, nullptr), 0);
    EXPECT_FALSE(Exists(P("d")));
    EXPECT_TRUE(Exists(trash + "/files/d"));

    MakeDir(P("e"));
    Put(P("e/z"), "z");
    ASSERT_EQ(OstraDeleteFileByPath(nullptr, (W("e") + L"\\*").c_str(), FALSE, nullptr, TRUE, nullptr), 0);
    EXPECT_TRUE(Exists(P("e"))) << "the folder stays with the recycle bin too";
    // The contents go in one by one: z arrives at the top of the bin as its own item and not
    // inside a folder e. The whole folder d above went in as a single item.
    EXPECT_EQ(Get(trash + "/files/z"), "z") << "its contents went to the bin";
}

// A file goes, or stays with the answer its deletion met, through a connection with a
// root as without one.
TEST_F(LocalDeletion, AFileGoesOrStaysWithTheAnswerOfItsDeletion) {
    MakeDir(DriveC("r"));
    CVConnection* rooted = OpenRoot(L"C:\\r");
    ASSERT_NE(rooted, nullptr);
    for (CVConnection* c : {static_cast<CVConnection*>(nullptr), rooted}) {
        SCOPED_TRACE(c ? "rooted" : "default connection");
        Put(DriveC("r/plain.txt"), "p");
        EXPECT_EQ(OstraDeleteFileByPath(c, L"C:\\r\\plain.txt", FALSE, nullptr, FALSE, nullptr), 0);
        EXPECT_FALSE(Exists(DriveC("r/plain.txt")));

        Put(DriveC("r/held.txt"), "h");
        // The handle shares reading but not deletion, so Windows refuses to delete the file for as
        // long as it is open.
        const HANDLE held = CreateFileW(L"C:\\r\\held.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // A sharing violation must reach the caller as it is. Reported as 0 it would look like the
        // missing-path case, and the caller would take the file for deleted.
        EXPECT_EQ(OstraDeleteFileByPath(c, L"C:\\r\\held.txt", FALSE, nullptr, FALSE, nullptr),
                  ERROR_SHARING_VIOLATION);
        CloseHandle(held);
        EXPECT_EQ(Get(DriveC("r/held.txt")), "h");
        EXPECT_EQ(OstraDeleteFileByPath(c, L"C:\\r\\held.txt", FALSE, nullptr, FALSE, nullptr), 0);
        EXPECT_FALSE(Exists(DriveC("r/held.txt")));

        Put(DriveC("r/Case.txt"), "c");
        // The file is kept and the answer is still 0: here success means there was nothing of that
        // exact name to delete, not that Case.txt is gone.
        EXPECT_EQ(OstraDeleteFileByPath(c, L"C:\\r\\case.txt", TRUE, nullptr, FALSE, nullptr), 0);
        EXPECT_EQ(Get(DriveC("r/Case.txt")), "c") << "a name in another case is kept with the case test";
        EXPECT_EQ(OstraDeleteFileByPath(c, L"C:\\r\\case.txt", FALSE, nullptr, FALSE, nullptr), 0);
        EXPECT_FALSE(Exists(DriveC("r/Case.txt"))) << "and taken without it";
    }
}

TEST_F(LocalDeletion, APathOutsideTheRootIsNeverTakenForTheRoot) {
    MakeDir(DriveC("r"));
    Put(DriveC("r/a.txt"), "a");
    MakeDir(DriveC("rx"));
    Put(DriveC("rx/b.txt"), "b");
    CVConnection* c = OpenRoot(L"C:\\r");
    ASSERT_NE(c, nullptr);
    // Compare this with a missing path, which answers 0. A path outside the root must be an error,
    // since the connection cannot speak for it, and rx shares the root's leading text without
    // lying below it.
    EXPECT_EQ(OstraDeleteFileByPath(c, L"C:\\rx", FALSE, nullptr, FALSE, nullptr), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(OstraDeleteFileByPath(c, L"D:\\elsewhere", FALSE, nullptr, FALSE, nullptr),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(OstraDeleteFileByPath(c, L"C:\\r\\..\\rx", FALSE, nullptr, FALSE, nullptr), ERROR_INVALID_NAME);
    // Both files are checked: b.txt would be lost if the path were followed outside, a.txt if an
    // unmatched path were reduced to nothing and so taken for the root.
    EXPECT_TRUE(Exists(DriveC("r/a.txt")));
    EXPECT_TRUE(Exists(DriveC("rx/b.txt")));
    // Emptying the root itself is allowed when it is asked for by name, and the root folder
    // survives, so the connection still has a place to work in.
    EXPECT_EQ(OstraDeleteFileByPath(c, L"C:\\r\\*", FALSE, nullptr, FALSE, nullptr), 0);
    EXPECT_FALSE(Exists(DriveC("r/a.txt")));
    EXPECT_TRUE(Exists(DriveC("r")));
}

// A path below a connection's root is found whatever its separators and case, and one
// beside the root (its name extended) never is.
TEST_F(LocalDeletion, APresenceQuestionTakesThePathBelowTheRootInEverySpelling) {
    MakeDir(DriveC("r"));
    Put(DriveC("r/a.txt"), "a");
    MakeDir(DriveC("rx"));
    Put(DriveC("rx/b.txt"), "b");
    // The cases run for both spellings of the root, as a stored trailing backslash could shift the
    // point where the rest of the path begins and break the match.
    for (const wchar_t* root : {L"C:\\r", L"C:\\r\\"}) {
        CVConnection* c = OpenRoot(root);
        ASSERT_NE(c, nullptr) << root;
        const struct {
            const wchar_t* path;
            BOOL directory;
            int code;
            BOOL present;
        } cases[] = {
            {L"C:\\r\\a.txt", FALSE, 0, TRUE},
            {L"c:\\R\\A.TXT", FALSE, 0, TRUE},
            {L"C:/r/a.txt", FALSE, 0, TRUE},
            {L"C:\\r/a.txt", FALSE, 0, TRUE},
            {L"C:\\r", TRUE, 0, TRUE},
            {L"C:\\r\\b.txt", FALSE, 0, FALSE},
            {L"C:\\rx\\b.txt", FALSE, ERROR_PATH_NOT_FOUND, FALSE},
            {L"C:\\r\\..\\rx\\b.txt", FALSE, ERROR_INVALID_NAME, FALSE},
        };
        // C:\r\b.txt and C:\rx\b.txt show the two kinds of no. The first lies below the root and
        // is merely absent, so the code is 0; the second is outside and carries an error, although
        // the file exists.
        for (const auto& k : cases) {
            BOOL present = 2;
            EXPECT_EQ(OstraIsPathPresentEx(c, 0x2, k.path, k.directory, FALSE, nullptr, nullptr, &present),
                      k.code)
                << root << " " << k.path;
            // The answer is also compared when the call fails: it must have been set to FALSE, as
            // the starting 2 would not match.
            EXPECT_EQ(present, k.present) << root << " " << k.path;
        }
    }
}

TEST_F(LocalDeletion, PathInformationFillsWhatItIsAskedFor) {
    Put(P("f.txt"), "12345");
    Record info;
    // 0x140 is 0x100 and 0x40 together. The size and the attributes come back, and the fields
    // checked after them, which were not asked for, read as empty.
    ASSERT_EQ(
        OstraGetPathInformation(nullptr, 0, 0x140, W("f.txt").c_str(), FALSE, nullptr, nullptr, info.get()),
        0);
    EXPECT_EQ(info->llFileSize, 5);
    EXPECT_TRUE(info->dwAttributes & FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(info->nAccessRight, 0);
    EXPECT_EQ(info->nSmallIconIndex, 0);
    EXPECT_STREQ(info->szPathName, L"");
    EXPECT_STREQ(info->szName, L"");

    MakeDir(P("d"));
    MakeDir(P("d/sub"));
    ASSERT_EQ(OstraGetPathInformation(nullptr, 0, 0x1 | 0x4 | 0x8 | 0x20, W("d").c_str(), FALSE, nullptr,
                                      nullptr, info.get()),
              0);
    // A folder's path comes back here as it was given, without the trailing backslash that a
    // listing adds to folder entries.
    EXPECT_STREQ(info->szPathName, W("d").c_str());
    EXPECT_STREQ(info->szDisplayName, L"d");
    EXPECT_EQ(info->nOpenIconIndex, 4) << "an open folder's icon";
    // The comparison is exact, so this flag must be the sole one set; it is there because d holds
    // the folder sub.
    EXPECT_EQ(info->dwSFAttributes, SFGAO_HASSUBFOLDER);
    EXPECT_EQ(
        OstraGetPathInformation(nullptr, 0, 0x1, W("gone").c_str(), FALSE, nullptr, nullptr, info.get()),
        ERROR_FILE_NOT_FOUND);
    // A name in another case is reported like a missing path, with a different code from the
    // missing file just above.
    EXPECT_EQ(OstraGetPathInformation(nullptr, 0, 0x1, W("D").c_str(), TRUE, nullptr, nullptr, info.get()),
              ERROR_PATH_NOT_FOUND)
        << "another case with the case switch";
}

// Pin states.

class LocalPins : public LocalTest {
protected:
    void SetUp() override {
        // The base fixture is set up first; the cloud-files library is then bound for each test of
        // this class, as the pin questions go through it.
        LocalTest::SetUp();
        BindCloudFiles();
    }
    static int PinOf(CVFile* file) {
        int pin = -1;
        const int code = OstraGetFilePinState(VDefaultLocalConnection(), file, FALSE, &pin);
        // Code and pin state are folded into one number so that a test can compare a single value:
        // an error comes back negated, a state as it is.
        return code ? -code : pin;
    }
};

TEST_F(LocalPins, PlainFilesAnswerByTheirArchiveBit) {
    Put(P("plain.txt"), "x");
    CVFile* file = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W("plain.txt"), GENERIC_READ, OPEN_EXISTING, &file), 0);
    // FILE_ATTRIBUTE_NORMAL clears the other attributes, the archive bit among them, so the file
    // starts without the bit that a newly written file carries.
    ASSERT_TRUE(SetFileAttributesW(W("plain.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(PinOf(file), -ERROR_NOT_A_CLOUD_FILE) << "without the archive bit";
    ASSERT_TRUE(SetFileAttributesW(W("plain.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(PinOf(file), OSTRA_FILE_PIN_STATE_UNSPECIFIED) << "with it";
    EXPECT_EQ(OstraCloseFile(file), 0);
    int pin = 0;
    // The file still has its archive bit here, and by path it is nonetheless no cloud file. The
    // bit counts when an open object is asked, so the two calls are not interchangeable.
    EXPECT_EQ(OstraGetFilePinStateByPath(VDefaultLocalConnection(), W("plain.txt").c_str(), FALSE, &pin),
              ERROR_NOT_A_CLOUD_FILE);
    EXPECT_EQ(OstraGetFilePinStateByPath(VDefaultLocalConnection(), W("missing").c_str(), FALSE, &pin),
              ERROR_FILE_NOT_FOUND)
        << "a missing path answers the attribute error";
}

TEST_F(LocalPins, ADehydratedFileRecordedAsPinnedIsOnlineOnly) {
    Put(P("f.txt"), "data");
    ASSERT_EQ(OstraConvertFileByType(VDefaultLocalConnection(), W("f.txt").c_str(), FALSE,
                                     OSTRA_FILE_PIN_STATE_PINNED),
              0);
    int pin = 0;
    ASSERT_EQ(OstraGetFilePinStateByPath(VDefaultLocalConnection(), W("f.txt").c_str(), FALSE, &pin), 0);
    ASSERT_EQ(pin, OSTRA_FILE_PIN_STATE_PINNED);
    auto dehydrate = reinterpret_cast<HRESULT (*)(LPCWSTR)>(FakeCloudEntry("vcDehydratePlaceholder"));
    // The fake library is called directly, past the connection, so the data goes away while the
    // record still says pinned. This is the disagreement the next question has to settle.
    ASSERT_EQ(dehydrate(W("f.txt").c_str()), S_OK);
    // What is on disk wins over the record: the file has no data, so it is reported as online
    // only. Asking also has an effect, as the stored state is corrected on the way.
    ASSERT_EQ(OstraGetFilePinStateByPath(VDefaultLocalConnection(), W("f.txt").c_str(), FALSE, &pin), 0);
    EXPECT_EQ(pin, OSTRA_FILE_PIN_STATE_UNPINNED);
    PlaceholderStateRecord state{};
    ASSERT_EQ(vcf::GetPlaceholderInfoByPath(W("f.txt").c_str(), &state), S_OK);
    EXPECT_EQ(state.dwPinState, static_cast<DWORD>(VCF_PIN_STATE_UNPINNED)) << "the record is rewritten";

    // Both counts are added up, so one comparison shows that neither the state was set again nor
    // the data dropped a second time.
    const int calls = FakeCloudCalls("vcSetPinStateByPath") + FakeCloudCalls("vcDehydratePlaceholder");
    EXPECT_EQ(OstraConvertFileByType(VDefaultLocalConnection(), W("f.txt").c_str(), FALSE,
                                     OSTRA_FILE_PIN_STATE_UNPINNED),
              0);
    EXPECT_EQ(FakeCloudCalls("vcSetPinStateByPath") + FakeCloudCalls("vcDehydratePlaceholder"), calls)
        << "already as wanted: nothing to do";
}

TEST_F(LocalPins, AnOnlineOnlyFolderIsMarkedNotDehydrated) {
    MakeDir(P("d"));
    ASSERT_EQ(
        OstraConvertFileByType(VDefaultLocalConnection(), W("d").c_str(), FALSE, OSTRA_FILE_PIN_STATE_PINNED),
        0);
    const int dehydrations = FakeCloudCalls("vcDehydratePlaceholder");
    // A folder has no data of its own to drop, so the request must succeed without a dehydration.
    EXPECT_EQ(OstraConvertFileByType(VDefaultLocalConnection(), W("d").c_str(), FALSE,
                                     OSTRA_FILE_PIN_STATE_UNPINNED),
              0);
    EXPECT_EQ(FakeCloudCalls("vcDehydratePlaceholder"), dehydrations);
    PlaceholderStateRecord state{};
    ASSERT_EQ(vcf::GetPlaceholderInfoByPath(W("d").c_str(), &state), S_OK);
    // The state stored for the folder is unspecified and not the unpinned one that was asked for,
    // unlike the file in the test above.
    EXPECT_EQ(state.dwPinState, static_cast<DWORD>(VCF_PIN_STATE_UNSPECIFIED));
    // Two kinds of refusal: 0 is answered with ERROR_NOT_SUPPORTED, a number outside the known
    // states with -1.
    EXPECT_EQ(OstraConvertFileByType(VDefaultLocalConnection(), W("d").c_str(), FALSE, 0),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(OstraConvertFileByType(VDefaultLocalConnection(), W("d").c_str(), FALSE, 9), -1)
        << "a state without counterpart";
}

} // namespace
