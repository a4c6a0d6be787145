// CreateFileW and the calls on its handles, attributes and times, folders, deletion,
// moves and share modes: results and last errors as Windows gives them.
#include "FileTestSupport.h"

#include "DriveFull.h"

#include <ctime>
#include <dirent.h>
#include <functional>
#include <sched.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <tuple>

namespace {

using filetest::FileTest;
using filetest::Ticks;

// Drives the file calls on a real scratch folder and checks the return value, the last error and,
// through plain POSIX access, what is left on disk. The fixtures derive from FileTest, whose
// teardown compares the count of open handles, so a test has to close what it opened. Table-driven
// tests set up their files anew for a row. Metadata runs its tests twice, with records in the
// extended attribute and in the store. Full disks, denied folders and holds by other programs are
// switched on through win32test and shape the calls that follow until they are undone.
constexpr DWORD kSentinel = 0xDEAD;

// Gives a disposition's name for failure messages. A value outside the four cases comes out as
// TRUNCATE_EXISTING, so it is meant for the five valid dispositions and not for 0 or 6.
std::string Name(DWORD disposition) {
    switch (disposition) {
    case CREATE_NEW:
        return "CREATE_NEW";
    case CREATE_ALWAYS:
        return "CREATE_ALWAYS";
    case OPEN_EXISTING:
        return "OPEN_EXISTING";
    case OPEN_ALWAYS:
        return "OPEN_ALWAYS";
    default:
        return "TRUNCATE_EXISTING";
    }
}

class CreateFile : public FileTest {};

// Ten rows pair the five dispositions with a missing and an existing file. An existing file starts
// as "old", so the content column tells the outcomes apart: "old" was kept, "" was emptied or
// newly made, and "<missing>" is what Get returns when nothing was created.
TEST_F(CreateFile, DispositionsOnAMissingAndAnExistingFile) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;         // GetLastError after the call
        const char* content; // the file afterwards
    } cases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {OPEN_EXISTING, true, true, 0, "old"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {TRUNCATE_EXISTING, true, true, 0, ""},
    };
    // The names f0 to f9 give each row its own file, so no row meets what an earlier one left.
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(i++);
        if (c.exists)
            Put(P(name), "old");
        // With the sentinel in place, a row that expects 0 proves that a successful open clears
        // the last error itself; an untouched value would read 0xDEAD.
        SetLastError(kSentinel);
        HANDLE h = Open(W(name), c.disposition);
        const std::string what =
            Name(c.disposition) + (c.exists ? " on an existing file" : " on a missing file");
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << what;
        EXPECT_EQ(GetLastError(), c.error) << what << " should leave last error " << c.error;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        // Checked for refused opens as well: CREATE_NEW on an existing file has to fail and still
        // leave "old".
        EXPECT_EQ(Get(P(name)), c.content) << what;
    }
}

TEST_F(CreateFile, AMissingFolderOnTheWayGivesPathNotFound) {
    // The missing folder decides before the disposition does: even those that create a file, such
    // as OPEN_ALWAYS, make no folder on the way and do not answer with 2 for a missing file.
    for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
        SetLastError(0);
        EXPECT_EQ(Open(W("nofolder\\f.txt"), disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << Name(disposition) << " should fail with 3";
    }
    Put(P("file"), "x");
    EXPECT_EQ(Open(W("file\\f.txt"), CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << "a file is no folder on the way";
    // Nothing is looked for below the file here, unlike file\f.txt above. The path itself is
    // malformed, so the answer is 123 instead of 3.
    EXPECT_EQ(Open(W("file\\"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << "a file name followed by a separator";
}

TEST_F(CreateFile, FoldersOpenOnlyWithBackupSemantics) {
    MakeDir(P("dir"));
    SetLastError(0);
    EXPECT_EQ(Open(W("dir"), OPEN_EXISTING, GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder without FILE_FLAG_BACKUP_SEMANTICS";
    // Access 0 is enough to ask for the type and the attributes. The read on this handle stops at
    // the access check with 5. The handle opened next with GENERIC_READ passes that check and
    // fails one step later with 1, so the two errors show the order of the checks.
    HANDLE h = Open(W("dir"), OPEN_EXISTING, 0, 7, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    DWORD got = 0;
    char buf[4];
    EXPECT_FALSE(ReadFile(h, buf, 4, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a handle opened with no access reads nothing";
    CloseHandle(h);
    h = Open(W("dir"), OPEN_EXISTING, GENERIC_READ, 7, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(h, buf, 4, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION) << "a folder has no data";
    CloseHandle(h);
    EXPECT_EQ(Open(W("dir"), CREATE_NEW, GENERIC_READ, 7, FILE_FLAG_BACKUP_SEMANTICS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    SetLastError(0);
    // An open of an existing folder succeeds and still has to report 183, just as OPEN_ALWAYS does
    // for a file. The last error is cleared first because the CREATE_NEW above left 80 in it.
    h = Open(W("dir"), OPEN_ALWAYS, GENERIC_READ, 7, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    // CREATE_ALWAYS would have to empty what it finds, so the refusal is an access error, while
    // CREATE_NEW above fails merely because the name is taken.
    EXPECT_EQ(Open(W("dir"), CREATE_ALWAYS, GENERIC_WRITE, 7, FILE_FLAG_BACKUP_SEMANTICS),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder cannot be overwritten";
}

// Valid dispositions run from 1 to 5, so 0 and 6 test both edges. At that point f does not exist,
// yet the answer must be 87 and not 2: the arguments are judged before the disk is looked at.
TEST_F(CreateFile, BadArgumentsAreRefused) {
    EXPECT_EQ(Open(W("f"), 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "disposition 0";
    EXPECT_EQ(Open(W("f"), 6), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "disposition 6";
    Put(P("f"), "x");
    // The missing write right has to be noticed before the file is cut. If the truncation came
    // first, the content check below would find an empty file instead of "x".
    EXPECT_EQ(Open(W("f"), TRUNCATE_EXISTING, GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "TRUNCATE_EXISTING needs write access";
    EXPECT_EQ(Get(P("f")), "x");
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

class FileIo : public FileTest {};

TEST_F(FileIo, ReadWritePositionAndSize) {
    HANDLE h = Open(W("data.bin"), CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    LARGE_INTEGER pos, at;
    // The file holds 11 bytes and the write left the position at its end. From 6 on there are 5
    // bytes, so the read asks for 32 and gets "world".
    pos.QuadPart = 6;
    ASSERT_TRUE(SetFilePointerEx(h, pos, &at, FILE_BEGIN));
    EXPECT_EQ(at.QuadPart, 6);
    char buf[32] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(n, 0u) << "a read at the end succeeds with 0 bytes";

    // Counted from the end, 11 - 5 gives 6. The next move starts there, and 6 - 7 = -1 lies before
    // the start of the file, which is refused. Method 3 is one past FILE_END, the last valid one.
    pos.QuadPart = -5;
    ASSERT_TRUE(SetFilePointerEx(h, pos, &at, FILE_END));
    EXPECT_EQ(at.QuadPart, 6);
    pos.QuadPart = -7;
    EXPECT_FALSE(SetFilePointerEx(h, pos, &at, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK) << "a position before the start";
    EXPECT_FALSE(SetFilePointerEx(h, pos, &at, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The 32-bit form: a low part of 0xFFFFFFFF is a success told by last error 0.
    LONG high = 0;
    SetLastError(kSentinel);
    // Given a high part, the two halves form one 64-bit distance: low 0xFFFFFFFF with high 0 is
    // 4294967295 and not -1. The result equals INVALID_SET_FILE_POINTER, so the caller has nothing
    // but the last error to go by, and the sentinel shows that the call really clears it.
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), 0xFFFFFFFFu) << "position 0xFFFFFFFF";
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    // Without a high part the distance is a signed 32-bit number, so this is 2 - 5 = -3 and fails.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    // SetEndOfFile cuts or grows the file at the current position, so a move has to come before
    // it. Position 4 turns "hello world" into "hell", and position 1 << 20 then grows the file to
    // 1048576 bytes.
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_EQ(Get(P("data.bin")), "hell");
    pos.QuadPart = 1 << 20;
    ASSERT_TRUE(SetFilePointerEx(h, pos, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h)) << "growing a file";
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 1 << 20);
    // Starts at 7 so that the 0 expected below must have been written by GetFileSize.
    DWORD highSize = 7;
    EXPECT_EQ(GetFileSize(h, &highSize), 1u << 20);
    EXPECT_EQ(highSize, 0u);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
}

TEST_F(FileIo, AccessRightsAndOverlappedRecordsAreChecked) {
    Put(P("f"), "abc");
    // Open shares reading, writing and deleting by default (7), so the two handles live side by
    // side. The refusals below therefore come from the access of the handle used and not from a
    // share mode.
    HANDLE r = Open(W("f"), OPEN_EXISTING, GENERIC_READ);
    HANDLE w = Open(W("f"), OPEN_EXISTING, GENERIC_WRITE);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "writing through a read handle";
    EXPECT_FALSE(SetEndOfFile(r));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FlushFileBuffers(r));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadFile(w, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "reading through a write handle";
    // The handle may read, so an OVERLAPPED is refused as a bad parameter and not as missing
    // access.
    OVERLAPPED ov = {};
    EXPECT_FALSE(ReadFile(r, buf, 1, &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "no overlapped I/O on files yet";
    // The time's value does not matter, since GENERIC_READ carries no right to write attributes
    // and the call must stop there.
    FILETIME t = {1, 1};
    EXPECT_FALSE(SetFileTime(r, nullptr, nullptr, &t));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "SetFileTime needs FILE_WRITE_ATTRIBUTES";
    CloseHandle(r);
    CloseHandle(w);
    // The old handle value is used on purpose. No open comes between the closes and these calls,
    // so the value cannot have passed to a new file.
    EXPECT_FALSE(ReadFile(r, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "a closed handle";
    EXPECT_EQ(GetFileType(r), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The volume's real room, not a played full disk: a growth beyond it is refused without
// touching the file, and one well within it reads as zeros up to its end.
TEST_F(FileIo, AGrowthBeyondTheVolumesRoomIsRefused) {
    HANDLE h = Open(W("f"), CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    struct statvfs vfs;
    ASSERT_EQ(statvfs(P("").c_str(), &vfs), 0);
    LARGE_INTEGER at;
    // Block count times fragment size is the volume's total size and not its free room; with 1 GiB
    // on top the target cannot fit even an empty volume. The cast comes before the product so that
    // the multiplication is done in 64 bits.
    at.QuadPart = static_cast<LONGLONG>(static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize + (1ull << 30));
    // Moving past the end changes no size and has to succeed. The refusal belongs to SetEndOfFile
    // alone.
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << "more than the whole volume";
    EXPECT_EQ(GetFileSize(h, nullptr), 10u) << "the file is as it was";
    EXPECT_EQ(Get(P("f")), "0123456789");

    ASSERT_EQ(SetFilePointer(h, 1 << 16, nullptr, FILE_BEGIN), 1u << 16);
    ASSERT_TRUE(SetEndOfFile(h)) << "a growth the volume has room for";
    // The file is 65536 bytes long now: the 10 written ones, then 65526 that nobody wrote and that
    // must read as zeros.
    EXPECT_EQ(Get(P("f")), "0123456789" + std::string((1 << 16) - 10, '\0'));
    ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(Get(P("f")), "") << "and back to empty";
    CloseHandle(h);
}

// The free-space test's sequence on a scratch file, then the download into it: grown, cut
// to nothing, written and closed, the file holds what was written, whether the cut file held
// data or only its growth.
TEST_F(FileIo, AFileGrownAndCutToNothingHoldsWhatIsWrittenAfter) {
    // The first pass starts from an empty file, where the cut removes nothing but growth, and the
    // second also has 11 bytes of real data to drop.
    for (const std::string before : {"", "old content"}) {
        SCOPED_TRACE("before: '" + before + "'");
        Put(P("s"), before);
        HANDLE h = Open(W("s"), OPEN_EXISTING);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_EQ(SetFilePointer(h, 4096, nullptr, FILE_BEGIN), 4096u);
        ASSERT_TRUE(SetEndOfFile(h));
        // The position must return to 0 for the cut, and it is still 0 for the write. Otherwise
        // the text would land at 4096 behind a run of zeros, and the size would be 4106 instead of
        // 10.
        ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
        ASSERT_TRUE(SetEndOfFile(h));
        EXPECT_EQ(GetFileSize(h, nullptr), 0u);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(h, "downloaded", 10, &n, nullptr));
        EXPECT_EQ(GetFileSize(h, nullptr), 10u);
        // The content is read back after the close, so anything that closing still does to the
        // length or the data of the file would show in the check below.
        ASSERT_TRUE(CloseHandle(h));
        EXPECT_EQ(Get(P("s")), "downloaded");
    }
}

TEST_F(FileIo, AFullDiskRefusesGrowthOnly) {
    HANDLE h = Open(W("f"), CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    win32test::SetDiskFull(true);
    // The position is 10, the end of the file, so these four bytes would grow it. The first write
    // left 10 in n, so the 0 expected below has to come from the failing call.
    EXPECT_FALSE(WriteFile(h, "more", 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << "a write past the end on a full disk";
    EXPECT_EQ(n, 0u);
    // Bytes 2 and 3 lie inside the file, so no room is needed: "0123456789" becomes "01ab456789".
    SetFilePointer(h, 2, nullptr, FILE_BEGIN);
    EXPECT_TRUE(WriteFile(h, "ab", 2, &n, nullptr)) << "overwriting needs no space";
    SetFilePointer(h, 100, nullptr, FILE_BEGIN);
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << "growing through SetEndOfFile";
    // The cut leaves "01ab4". The write after the reset goes behind it, which gives the
    // "01ab4more" checked at the end and shows that the refused calls left no trace.
    SetFilePointer(h, 5, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(h)) << "shrinking frees space";
    // The refusal must come without a leftover: an empty g on disk would mean that the file was
    // made before the room was checked.
    EXPECT_EQ(Open(W("g"), CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << "a new file needs room too";
    EXPECT_FALSE(Exists(P("g")));
    HANDLE again = Open(W("f"), OPEN_ALWAYS);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "an existing file still opens";
    CloseHandle(again);
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(W().c_str(), &avail, &total, &free));
    EXPECT_EQ(avail.QuadPart, 0u);
    EXPECT_EQ(free.QuadPart, 0u);
    win32test::ResetPlatform();
    SetFilePointer(h, 0, nullptr, FILE_END);
    EXPECT_TRUE(WriteFile(h, "more", 4, &n, nullptr)) << "the reset ends the full disk";
    CloseHandle(h);
    EXPECT_EQ(Get(P("f")), "01ab4more");
}

TEST_F(FileIo, AFullDriveRefusesGrowthThereAndTheOtherDrivesKeepTheirRoom) {
    // D: maps to a folder inside the scratch folder, so both drives lie on one real file system.
    // Being full has to be tied to the drive's folder and cannot be read from the volume.
    ASSERT_EQ(mkdir(P("d").c_str(), 0755), 0);
    win32test::MapDrive(L'D', P("d"));
    HANDLE there = Open(L"D:\\f", CREATE_NEW);
    HANDLE here = Open(W("f"), CREATE_NEW);
    ASSERT_NE(there, INVALID_HANDLE_VALUE);
    ASSERT_NE(here, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(win32test::SetDriveFull(L'Q', true)) << "a drive that maps to no folder";
    // The lower-case letter has to reach the drive mapped as D, and the upper-case one further
    // down has to undo it.
    ASSERT_TRUE(win32test::SetDriveFull(L'd', true));
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(there, "more", 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << "a write past the end on the full drive";
    EXPECT_EQ(Open(L"D:\\g", CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << "a new file there needs room too";
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"D:\\", &avail, &total, &free));
    EXPECT_EQ(avail.QuadPart, 0u);
    // This file lies in the parent of D:'s folder, so being full must apply downwards from the
    // mapped folder and not spread to what lies around it. The free space reported for W() is
    // checked for the same reason.
    EXPECT_TRUE(WriteFile(here, "more", 4, &n, nullptr)) << "another drive keeps its room";
    ASSERT_TRUE(GetDiskFreeSpaceExW(W().c_str(), &avail, &total, &free));
    EXPECT_GT(avail.QuadPart, 0u);
    ASSERT_TRUE(win32test::SetDriveFull(L'D', false));
    EXPECT_TRUE(WriteFile(there, "more", 4, &n, nullptr)) << "room again";
    CloseHandle(there);
    CloseHandle(here);
}

TEST_F(FileIo, AFolderDeniedToTheUserTakesNoNewItems) {
    MakeDir(P("ro"));
    // Made before the denial, since this file is there to show that the denial concerns new items
    // and leaves existing ones readable.
    Put(P("ro/old"), "old");
    ASSERT_TRUE(win32test::DenyNewItems(W("ro")));
    EXPECT_EQ(Open(W("ro\\new"), CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a new file below it";
    EXPECT_FALSE(CreateDirectoryW(W("ro\\sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a new folder below it";
    HANDLE h = Open(W("ro\\old"), OPEN_EXISTING, GENERIC_READ);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "what is there can still be read";
    CloseHandle(h);
    // The path of ro2 begins with the text of ro. A match by leading text alone would count it as
    // lying below the denied folder, so the comparison has to end at a separator.
    EXPECT_TRUE(CreateDirectoryW(W("ro2").c_str(), nullptr)) << "a sibling of the same prefix is not denied";
    // A path that does not exist cannot be denied, and the false tells the test's author that
    // nothing was set up.
    EXPECT_FALSE(win32test::DenyNewItems(W("missing")));
}

TEST_F(FileIo, DeleteOnCloseRemovesTheFileWithItsLastHandle) {
    MakeDir(P("dir"));
    // The folder-access probe: write, share read and write, delete on close, temporary.
    const std::wstring probe = W("dir\\.ostra_last_access");
    HANDLE h = CreateFileW(
        probe.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
        FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    // Delete on close and backup semantics are flags of the open and do not show up as attributes.
    // What remains is the TEMPORARY asked for and the ARCHIVE that a new file gets.
    EXPECT_EQ(GetFileAttributesW(probe.c_str()), FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_ARCHIVE);
    // The first handle counts as holding delete access, so a later open has to share deleting:
    // read and write alone (3) is refused, while 7 below gets in. The first handle shares reading,
    // which lets the second one read.
    EXPECT_EQ(Open(probe, OPEN_EXISTING, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "delete on close holds delete access";
    HANDLE second = Open(probe, OPEN_EXISTING, GENERIC_READ, 7);
    EXPECT_NE(second, INVALID_HANDLE_VALUE) << "sharing delete lets a reader in";
    CloseHandle(second);
    // Closing the second handle must not remove the file while the one that asked for the deletion
    // is still open.
    EXPECT_TRUE(Exists(P("dir/.ostra_last_access")));
    CloseHandle(h);
    EXPECT_FALSE(Exists(P("dir/.ostra_last_access"))) << "gone with the handle";
    EXPECT_TRUE(RemoveDirectoryW(W("dir").c_str())) << "nothing left behind: " << GetLastError();
}

TEST_F(FileIo, CreateAlwaysMustNameTheHiddenAndSystemAttributesAgain) {
    // The flags argument carries the attributes of a new file as well. The file gets ARCHIVE on
    // top of the HIDDEN asked for.
    HANDLE h = Open(W("h.txt"), CREATE_NEW, GENERIC_WRITE, 0, FILE_ATTRIBUTE_HIDDEN);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(W("h.txt").c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Open(W("h.txt"), CREATE_ALWAYS, GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "overwriting a hidden file as a normal one";
    // Naming the HIDDEN that the file already has is enough to get through. SYSTEM is new, and it
    // is taken over along with it, so the overwritten file has the attributes of this call plus
    // ARCHIVE.
    h = Open(W("h.txt"), CREATE_ALWAYS, GENERIC_WRITE, 0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(W("h.txt").c_str()),
              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}

// A size changed through the handle marks the file for backup again, its other
// attributes kept, whether it grows or is cut.
TEST_F(FileIo, SetEndOfFileMarksTheFileArchivedAndKeepsItsAttributes) {
    for (const LONG end : {4096, 2}) {
        // The file starts with 4 bytes, so 4096 grows it and 2 cuts it. Setting HIDDEN alone below
        // drops ARCHIVE, which is what lets the last check see that SetEndOfFile brings it back.
        Put(P("e.txt"), "some");
        ASSERT_TRUE(SetFileAttributesW(W("e.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
        HANDLE h = Open(W("e.txt"), OPEN_EXISTING, GENERIC_READ | GENERIC_WRITE, 0, FILE_ATTRIBUTE_HIDDEN);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(SetFilePointer(h, end, nullptr, FILE_BEGIN), static_cast<DWORD>(end));
        EXPECT_TRUE(SetEndOfFile(h)) << end;
        CloseHandle(h);
        EXPECT_EQ(GetFileAttributesW(W("e.txt").c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE)
            << "to " << end << " bytes";
    }
}

TEST_F(FileIo, CreateAlwaysEmptiesAnExistingFileWhateverAccessIsAsked) {
    struct Case {
        DWORD access;
        const char* what;
    } cases[] = {
        {GENERIC_READ | GENERIC_WRITE, "GENERIC_READ | GENERIC_WRITE"},
        {GENERIC_WRITE, "GENERIC_WRITE"},
        {GENERIC_READ, "GENERIC_READ"},
        {FILE_READ_ATTRIBUTES, "FILE_READ_ATTRIBUTES"},
        {0, "no access"},
    };
    // The emptying belongs to the disposition and not to the handle. Even a row that asks for no
    // access, whose handle could not write a byte, must end with an empty file marked ARCHIVE.
    for (const auto& c : cases) {
        Put(P("c.txt"), "old content");
        SetLastError(0);
        HANDLE h = Open(W("c.txt"), CREATE_ALWAYS, c.access, 7);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << "CREATE_ALWAYS with " << c.what << " should succeed";
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << c.what << " should leave last error 183";
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_EQ(Get(P("c.txt")), "") << "the file is emptied with " << c.what;
        EXPECT_EQ(GetFileAttributesW(W("c.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE) << c.what;
    }

    // Emptying writes the file: a reader that does not share writing refuses it.
    Put(P("c.txt"), "kept");
    HANDLE reader = Open(W("c.txt"), OPEN_EXISTING, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Judged by its access this open would fit, as it reads and shares 7. Emptying is what
    // collides with the reader, and the collision must be found before the file is cut, or "kept"
    // would be lost.
    EXPECT_EQ(Open(W("c.txt"), CREATE_ALWAYS, GENERIC_READ, 7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION)
        << "CREATE_ALWAYS under a reader that does not share writing should fail with 32";
    CloseHandle(reader);
    EXPECT_EQ(Get(P("c.txt")), "kept");
}

// The metadata record, in the extended attribute and in the store of file systems without one.
class Metadata : public FileTest, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter decides where records are kept: false means the extended attribute, true the
    // store. It is set before a test body makes its first file, so no record of the test lands in
    // the other place.
    void SetUp() override {
        FileTest::SetUp();
        win32test::UseMetadataStore(GetParam());
    }
};

TEST_P(Metadata, HiddenReadOnlyAndCreationTimeSurviveAReopen) {
    HANDLE h = Open(W("keep.txt"), CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    WriteFile(h, "data", 4, &n, nullptr);
    FILETIME created = win32::U64ToFileTime(126227808000000000ULL); // 2001-01-01
    FILETIME written = win32::U64ToFileTime(130000000000000000ULL); // 2012-12-16
    // The times are set after the write, which would otherwise move the last-write time again. The
    // access time is passed as null and is left out of the checks.
    ASSERT_TRUE(SetFileTime(h, &created, nullptr, &written));
    CloseHandle(h);
    // ARCHIVE is not named, so it goes. This call also changes the file's mode and its record, and
    // neither change may disturb the times set before.
    ASSERT_TRUE(SetFileAttributesW(W("keep.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

    WIN32_FILE_ATTRIBUTE_DATA data;
    // The name is given in upper case and has to find keep.txt all the same.
    ASSERT_TRUE(GetFileAttributesExW(W("KEEP.TXT").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Ticks(data.ftCreationTime), Ticks(created));
    EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(written)) << "metadata writes keep the last-write time";
    EXPECT_EQ(data.nFileSizeLow, 4u);
    struct stat st;
    ASSERT_EQ(stat(P("keep.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only clears every write bit";

    EXPECT_EQ(Open(W("keep.txt"), OPEN_EXISTING, GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "writing a read-only file";
    EXPECT_FALSE(DeleteFileW(W("keep.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "deleting a read-only file";
    h = Open(W("keep.txt"), OPEN_EXISTING, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "reading it is fine";
    FILETIME c, a, w;
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(Ticks(c), Ticks(created));
    EXPECT_EQ(Ticks(w), Ticks(written));
    CloseHandle(h);

    // NORMAL stands for no attributes: it clears HIDDEN and READONLY, and it is what the file
    // reads as once none is left. The creation time has to outlive this, although no attribute
    // remains to be recorded.
    ASSERT_TRUE(SetFileAttributesW(W("keep.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(W("keep.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(stat(P("keep.txt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "clearing read-only gives the owner's write bit back";
    ASSERT_TRUE(GetFileAttributesExW(W("keep.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(Ticks(data.ftCreationTime), Ticks(created));
    EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(written));

    char value[64];
    // The value counts as present when getxattr gives its length. One longer than the 64 bytes of
    // the buffer would make the call return -1 and look absent, so the record of this test has to
    // fit.
    const bool inAttribute = getxattr(P("keep.txt").c_str(), "user.telva.win", value, sizeof(value)) > 0;
    EXPECT_EQ(inAttribute, !GetParam()) << "the record lives in the attribute unless the store is used";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(W("*").c_str(), &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // Counts what a listing of the folder shows, and stops at 10 so that a search that does not
    // end fails the check instead of hanging.
    int entries = 0;
    do
        ++entries;
    while (FindNextFileW(find, &fd) && entries < 10);
    FindClose(find);
    EXPECT_EQ(entries, 3) << "\".\", \"..\" and the file: nothing beside it in the tree";

    // Deleting the file drops what the store kept for it, so that a later file given
    // the same inode starts without it.
    auto stored = [] {
        // Counts the entries of the store's folder, leaving out names that begin with a dot. A
        // folder that cannot be opened counts as 0, which covers a run where the store has not
        // been used.
        int n = 0;
        if (DIR* d = opendir((win32::Places().localData + "/telva/metadata").c_str())) {
            while (struct dirent* e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    };
    // With records in the attribute the store is empty before and after the deletion. With the
    // store in use the single record of keep.txt has to go from 1 to 0.
    EXPECT_EQ(stored(), GetParam() ? 1 : 0);
    ASSERT_TRUE(DeleteFileW(W("keep.txt").c_str()));
    EXPECT_EQ(stored(), 0);
}

TEST_P(Metadata, NoCallThatWritesNoDataChangesTheLastWriteTime) {
    Put(P("t.txt"), "data");
    MakeDir(P("box"));
    const FILETIME written = win32::U64ToFileTime(130000000000000000ULL);
    // FILE_WRITE_ATTRIBUTES is enough to set times. The fixed value lies years back, so a step
    // that stamps the file with the present stands out at once.
    HANDLE h = Open(W("t.txt"), OPEN_EXISTING, FILE_WRITE_ATTRIBUTES);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    // Gives the modification time in nanoseconds straight from the disk, or -1 if the item is
    // missing. Asking lstat keeps the check independent of the Win32 calls, whose times count in
    // steps of 100 ns.
    auto mtime = [&](const std::string& rel) {
        struct stat st;
        return ::lstat(P(rel).c_str(), &st) == 0 ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : -1;
    };
    const long long before = mtime("t.txt");
    const FILETIME created = win32::U64ToFileTime(126227808000000000ULL);
    // A call to make and its text for the messages. run tells whether the call worked, so that a
    // step that failed early is not mistaken for one that kept the time.
    struct Step {
        const char* call;
        std::function<bool()> run;
    } steps[] = {
        {"SetFileAttributesW(HIDDEN | SYSTEM)",
         [&] {
             return SetFileAttributesW(W("t.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
         }},
        {"SetFileAttributesW(READONLY)",
         [&] { return SetFileAttributesW(W("t.txt").c_str(), FILE_ATTRIBUTE_READONLY); }},
        {"SetFileAttributesW(NORMAL)",
         [&] { return SetFileAttributesW(W("t.txt").c_str(), FILE_ATTRIBUTE_NORMAL); }},
        {"SetFileTime of the creation time alone",
         [&] {
             HANDLE f = Open(W("t.txt"), OPEN_EXISTING, FILE_WRITE_ATTRIBUTES);
             const bool ok = f != INVALID_HANDLE_VALUE && SetFileTime(f, &created, nullptr, nullptr);
             CloseHandle(f);
             return ok;
         }},
        {"CreateFileW(OPEN_EXISTING, read and write) closed unwritten",
         [&] {
             // Opened for writing, and in another case, but nothing is written. The right to write
             // must not count as a write.
             HANDLE f = Open(W("T.TXT"), OPEN_EXISTING);
             return f != INVALID_HANDLE_VALUE && CloseHandle(f);
         }},
        {"CreateFileW(OPEN_ALWAYS) of the existing file",
         [&] {
             HANDLE f = Open(W("t.txt"), OPEN_ALWAYS);
             return f != INVALID_HANDLE_VALUE && CloseHandle(f);
         }},
        {"FindFirstFileW",
         [&] {
             WIN32_FIND_DATAW fd;
             HANDLE f = FindFirstFileW(W("t.*").c_str(), &fd);
             return f != INVALID_HANDLE_VALUE && FindClose(f);
         }},
        {"MoveFileExW there and back",
         [&] {
             // Both ways belong to one step, because the later steps and the checks look for the
             // file under t.txt again. The second move is tried only if the first one worked.
             return MoveFileExW(W("t.txt").c_str(), W("box/u.txt").c_str(), 0) &&
                    MoveFileExW(W("box/u.txt").c_str(), W("t.txt").c_str(), 0);
         }},
        {"MoveFileExW of the case only",
         [&] {
             return MoveFileExW(W("t.txt").c_str(), W("T.txt").c_str(), 0) &&
                    MoveFileExW(W("T.txt").c_str(), W("t.txt").c_str(), 0);
         }},
        {"a hold by another program, released",
         [&] {
             // The result is stored first so that the release runs in either case. A hold left
             // behind would get in the way of the steps and checks that follow.
             const bool held = win32test::HoldPath(W("t.txt"), 0, GENERIC_READ | GENERIC_WRITE);
             win32test::ReleaseHeld(W("t.txt"));
             return held;
         }},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(step.run()) << step.call << " failed with " << GetLastError();
        // The time is checked twice, as the disk has it and as Windows programs are told it, so a
        // wrong time on disk cannot hide behind a right answer from the record.
        EXPECT_EQ(mtime("t.txt"), before) << step.call << " should keep the last-write time";
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(W("t.txt").c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(written)) << step.call;
    }
    EXPECT_EQ(Get(P("t.txt")), "data");
}

TEST_P(Metadata, CloudBitsAreKeptAndTheRecordReadsBackThroughTheInternalApi) {
    Put(P("p.txt"), "x");
    win32::meta::Record rec;
    EXPECT_FALSE(win32::meta::ReadRecord(P("p.txt"), rec)) << "a new file has no record";
    rec.attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS |
                     FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_OFFLINE;
    rec.creationTime = 125000000000000000ULL;
    // The length is given by hand because the text contains a zero byte, at which a plain C string
    // would end: 11 for "placeholder", 1 for the zero and 5 for "state" make 17.
    rec.extension = std::string("placeholder\0state", 17);
    ASSERT_EQ(win32::meta::WriteRecord(P("p.txt"), rec), 0u);
    EXPECT_EQ(GetFileAttributesW(W("p.txt").c_str()), rec.attributes);
    // SetFileAttributesW changes what it may and keeps the rest.
    ASSERT_TRUE(SetFileAttributesW(W("p.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_UNPINNED));
    // ARCHIVE, PINNED and OFFLINE were set and are not named in the call, so they go.
    // RECALL_ON_DATA_ACCESS and SPARSE_FILE are not this call's to change and stay beside the two
    // new ones.
    EXPECT_EQ(GetFileAttributesW(W("p.txt").c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_UNPINNED |
                                                          FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS |
                                                          FILE_ATTRIBUTE_SPARSE_FILE);
    win32::meta::Record back;
    int fd = ::open(P("p.txt").c_str(), O_RDONLY);
    // Read through a descriptor, while the other reads in this test go by path, so both ways to
    // the record are covered. The attribute call in between rewrote the record and had to carry
    // the extension and the creation time along.
    ASSERT_TRUE(win32::meta::ReadRecordFd(fd, back));
    ::close(fd);
    EXPECT_EQ(back.extension, rec.extension) << "other stand-ins' bytes stay";
    EXPECT_EQ(back.creationTime, rec.creationTime);
    // A record too large for the attribute space still works.
    rec.extension.assign(30000, 'z');
    // Runs for both places, and what counts is that the full 30000 bytes read back. Where a record
    // of this size ends up is left open.
    ASSERT_EQ(win32::meta::WriteRecord(P("p.txt"), rec), 0u);
    ASSERT_TRUE(win32::meta::ReadRecord(P("p.txt"), back));
    EXPECT_EQ(back.extension.size(), 30000u);
}

TEST_P(Metadata, NewItemsReadAsNewWindowsItems) {
    // Two seconds are taken off so that a file clock running slightly behind time() cannot put the
    // creation before this bound.
    const FILETIME before = [] {
        FILETIME ft = win32::FileTimeFromUnixNanos(static_cast<LONGLONG>(time(nullptr) - 2) * 1000000000LL);
        return ft;
    }();
    HANDLE h = Open(W("new.txt"), CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_TRUE(CreateDirectoryW(W("newdir").c_str(), nullptr));
    EXPECT_EQ(GetFileAttributesW(W("new.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(W("newdir").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(W("new.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_GE(Ticks(data.ftCreationTime), Ticks(before));
    // Nothing has been written since the file was made, so the creation may equal the last write
    // but must not come after it.
    EXPECT_LE(Ticks(data.ftCreationTime), Ticks(data.ftLastWriteTime));
    EXPECT_EQ(data.nFileSizeLow, 0u);
    // Changed behind the back of the Win32 calls, so no record says read-only. The attribute has
    // to be worked out from the mode, where 0444 lacks the owner's write bit.
    ASSERT_EQ(chmod(P("new.txt").c_str(), 0444), 0);
    EXPECT_EQ(GetFileAttributesW(W("new.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY)
        << "a file without the owner's write bit is read-only";
    ASSERT_TRUE(SetFileAttributesW(W("newdir").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(GetFileAttributesW(W("newdir").c_str()),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    // For a folder the attribute is therefore a mere mark. If it took away the folder's write
    // permission as it does for a file, an ordinary user could not create this one.
    h = Open(W("newdir\\inside.txt"), CREATE_NEW);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "a read-only folder still takes files, as on Windows";
    CloseHandle(h);
}

TEST_P(Metadata, ChangingTheDataSetsArchiveAgain) {
    Put(P("f.txt"), "x");
    // A new file reads as ARCHIVE. Naming HIDDEN alone drops it, so that its return after the
    // write can be seen.
    ASSERT_TRUE(SetFileAttributesW(W("f.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    HANDLE h = Open(W("f.txt"), OPEN_EXISTING, GENERIC_READ | GENERIC_WRITE);
    char buf[1];
    DWORD n;
    // Reading is done first because it must leave the attributes alone. It also moves the position
    // to 1, so the "y" goes behind the "x".
    ReadFile(h, buf, 1, &n, nullptr);
    EXPECT_EQ(GetFileAttributesW(W("f.txt").c_str()), FILE_ATTRIBUTE_HIDDEN) << "reading changes nothing";
    WriteFile(h, "y", 1, &n, nullptr);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(W("f.txt").c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

TEST_P(Metadata, SymbolicLinksAreReparsePoints) {
    MakeDir(P("target"));
    Put(P("file.txt"), "x");
    ASSERT_EQ(symlink(P("file.txt").c_str(), P("tofile").c_str()), 0);
    ASSERT_EQ(symlink(P("target").c_str(), P("todir").c_str()), 0);
    // The item gone does not exist, so this link has no target that could tell a folder from a
    // file.
    ASSERT_EQ(symlink(P("gone").c_str(), P("dangling").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(W("tofile").c_str()), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE);
    // DIRECTORY on a link is taken from what it points to, while REPARSE_POINT comes from the link
    // itself.
    EXPECT_EQ(GetFileAttributesW(W("todir").c_str()),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(W("dangling").c_str()),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE)
        << "a dangling link is a reparse point without DIRECTORY";
    // Attribute calls act on the link itself.
    ASSERT_TRUE(SetFileAttributesW(W("tofile").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(W("tofile").c_str()), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(W("file.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE) << "the target is untouched";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(W("tofile").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(found.dwReserved0, IO_REPARSE_TAG_SYMLINK) << "a listing names the reparse tag";
    FindClose(find);
    // Opening follows the link; a dangling one is a missing file.
    HANDLE h = Open(W("tofile"), OPEN_EXISTING, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info;
    // The handle belongs to the target, so its attributes show neither REPARSE_POINT nor the
    // HIDDEN that was just set on the link.
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    CloseHandle(h);
    EXPECT_EQ(Open(W("dangling"), OPEN_EXISTING, GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The link to a folder is treated as a folder when it is deleted, just as in its attributes,
    // although on disk it is a single link.
    EXPECT_FALSE(DeleteFileW(W("todir").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder link goes with RemoveDirectoryW";
    EXPECT_TRUE(RemoveDirectoryW(W("todir").c_str())) << GetLastError();
    EXPECT_TRUE(Exists(P("target"))) << "removing the link leaves its folder";
    EXPECT_TRUE(DeleteFileW(W("tofile").c_str()));
    EXPECT_EQ(Get(P("file.txt")), "x");

    // The relative name is resolved from the folder that holds the link, so it finds the target
    // folder of the scratch tree, which is still there after the link todir was removed.
    ASSERT_TRUE(CreateSymbolicLinkW(W("made").c_str(), L"target", SYMBOLIC_LINK_FLAG_DIRECTORY))
        << GetLastError();
    EXPECT_EQ(GetFileAttributesW(W("made").c_str()), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    // A hard link is a second name for the same file and is made without replacing anything, so
    // the second try meets its own earlier result and fails with 183.
    ASSERT_TRUE(CreateHardLinkW(W("hard.txt").c_str(), W("file.txt").c_str(), nullptr));
    EXPECT_EQ(Get(P("hard.txt")), "x");
    EXPECT_FALSE(CreateHardLinkW(W("hard.txt").c_str(), W("file.txt").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

// Removals read the record once for both their read-only test and the store's clean-up.
TEST_P(Metadata, RemovalsRefuseReadOnlyItemsAndDropWhatTheStoreKeptForTheRest) {
    auto stored = [] {
        // Counts the records in the store by its folder entries without a leading dot. A missing
        // folder gives 0.
        int n = 0;
        if (DIR* d = opendir((win32::Places().localData + "/telva/metadata").c_str())) {
            while (struct dirent* e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    };
    MakeDir(P("ro"));
    Put(P("hidden.txt"), "h");
    Put(P("target.txt"), "t");
    Put(P("nowrite.txt"), "n");
    // Takes the write bits away without an attribute call, so this file is read-only by its mode
    // and has no record that says so.
    ASSERT_EQ(chmod(P("nowrite.txt").c_str(), 0444), 0);
    ASSERT_EQ(symlink(P("target.txt").c_str(), P("link").c_str()), 0);
    ASSERT_TRUE(SetFileAttributesW(W("ro").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(W("hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(W("link").c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Three items were given attributes: ro, hidden.txt and link. With the store on, that makes
    // three records. Otherwise the first two carry theirs in the extended attribute and the link's
    // alone is in the store. nowrite.txt adds none in either run.
    EXPECT_EQ(stored(), GetParam() ? 3 : 1) << "a link's record is always in the store";

    EXPECT_FALSE(RemoveDirectoryW(W("ro").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a read-only folder stays";
    EXPECT_FALSE(DeleteFileW(W("nowrite.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED)
        << "a file without write bits is read-only without a record";
    EXPECT_TRUE(Exists(P("ro")));
    EXPECT_TRUE(Exists(P("nowrite.txt")));

    // Clearing READONLY is what lets the removal through. The same call on the same folder was
    // refused above with the attribute as the only difference.
    ASSERT_TRUE(SetFileAttributesW(W("ro").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectoryW(W("ro").c_str())) << GetLastError();
    EXPECT_TRUE(DeleteFileW(W("hidden.txt").c_str())) << GetLastError();
    EXPECT_TRUE(DeleteFileW(W("link").c_str())) << GetLastError();
    EXPECT_EQ(Get(P("target.txt")), "t") << "the link goes, not its target";
    // Both refused removals come before this count, and ro was removed later. nowrite.txt is still
    // on disk but has no record, so 0 holds in both runs.
    EXPECT_EQ(stored(), 0) << "nothing kept for items that are gone";
}

// The basic information of an open file: its times as GetFileTime gives them and its
// attributes; its change time stays through reads and moves with a write whose write time is
// then set back, which is how a file written over under its old time is told from the one
// read before.
TEST_P(Metadata, TheChangeTimeMovesWithEveryChangeAndNoRead) {
    Put(P("f.txt"), "before");
    HANDLE h = Open(W("f.txt"), OPEN_EXISTING, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const auto basic = [&] {
        // Asks through the open handle, so the answer is about the file this test reads and
        // writes. A failed query is reported here and gives back a zeroed structure.
        FILE_BASIC_INFO info{};
        EXPECT_TRUE(GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) << GetLastError();
        return info;
    };
    // The disk's clock moves in steps: a change within the step of the last one would keep
    // its time.
    const auto pastTheStep = [](const FILE_BASIC_INFO& since) {
        // Loops, giving up the processor in between, until the coarse clock reads later than the
        // given change time. Both are compared as 100 ns ticks, hence the conversion from seconds
        // and nanoseconds.
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (static_cast<LONGLONG>(win32::FileTimeToU64(win32::FileTimeFromUnixNanos(
                    static_cast<LONGLONG>(now.tv_sec) * 1000000000LL + now.tv_nsec))) > since.ChangeTime.QuadPart)
                return;
            sched_yield();
        }
    };
    const FILE_BASIC_INFO first = basic();
    FILETIME created{}, accessed{}, written{};
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    EXPECT_EQ(first.CreationTime.QuadPart, static_cast<LONGLONG>(win32::FileTimeToU64(created)));
    EXPECT_EQ(first.LastWriteTime.QuadPart, static_cast<LONGLONG>(win32::FileTimeToU64(written)));
    EXPECT_EQ(first.FileAttributes, GetFileAttributesW(W("f.txt").c_str()));
    // Without this wait a read that did move the change time could get the same stamp again, and
    // the comparison after it would pass for the wrong reason.
    pastTheStep(first);
    char buffer[16];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(basic().ChangeTime.QuadPart, first.ChangeTime.QuadPart) << "moved with a read";
    // The read left the position at 6. Back at 0, the write covers the same six bytes, so the size
    // does not give the change away either.
    ASSERT_NE(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ASSERT_TRUE(WriteFile(h, "BEFORE", 6, &n, nullptr));
    // Puts the last-write time back to what it was before the write. Size and write time now match
    // the first query, and the change time is what still tells the difference.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    const FILE_BASIC_INFO over = basic();
    EXPECT_EQ(over.LastWriteTime.QuadPart, first.LastWriteTime.QuadPart);
    EXPECT_GT(over.ChangeTime.QuadPart, first.ChangeTime.QuadPart) << "a write under the old time";
    FILE_BASIC_INFO small[1]{};
    // One byte less than the structure must be refused as a bad parameter instead of being filled
    // in part.
    EXPECT_FALSE(GetFileInformationByHandleEx(h, FileBasicInfo, small, sizeof small[0] - 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(h);
}

// Runs the Metadata tests once per value. The names given here end the test names, as in
// Kept/Metadata.ChangingTheDataSetsArchiveAgain/InTheStore, so a failure shows where the records
// were kept.
INSTANTIATE_TEST_SUITE_P(Kept, Metadata, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InTheStore" : "InTheAttribute"; });

class Folders : public FileTest {};

TEST_F(Folders, CreateRemoveAndDeleteAnswerAsWindows) {
    ASSERT_TRUE(CreateDirectoryW(W("d").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(W("d").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "an existing folder";
    EXPECT_FALSE(CreateDirectoryW(W("no\\d").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << "a missing parent";
    // The file serves two checks: it makes the folder non-empty, and it is the item of the wrong
    // kind for RemoveDirectoryW.
    Put(P("d/f.txt"), "x");

    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(W("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "DeleteFileW on a folder should fail with 5";
    EXPECT_FALSE(RemoveDirectoryW(W("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY)
        << "RemoveDirectoryW on a non-empty folder should fail with 145";
    EXPECT_FALSE(RemoveDirectoryW(W("d\\f.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY) << "RemoveDirectoryW on a file should fail with 267";
    EXPECT_FALSE(DeleteFileW(W("d\\none.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(W("none\\none.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A missing last part gives 2, even though a folder is asked for. A missing part on the way,
    // as in none\none.txt above, gives 3.
    EXPECT_FALSE(RemoveDirectoryW(W("none").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The names are given in upper case and have to find d and f.txt. The file has to go first,
    // since the folder is not removed while it holds something.
    EXPECT_TRUE(DeleteFileW(W("D\\F.TXT").c_str()));
    EXPECT_FALSE(Exists(P("d/f.txt")));
    EXPECT_TRUE(RemoveDirectoryW(W("D").c_str()));
    EXPECT_FALSE(Exists(P("d")));
}

TEST_F(Folders, TheCurrentDirectoryCannotBeRemoved) {
    MakeDir(P("cwd"));
    MakeDir(P("other"));
    // The current directory belongs to the whole process and acts as a hold on the folder, without
    // a handle that the test could close.
    ASSERT_TRUE(SetCurrentDirectoryW(W("cwd").c_str())) << GetLastError();
    // The folder is named in another case than the one it was made current with, so the comparison
    // has to ignore case as the lookup does.
    EXPECT_FALSE(RemoveDirectoryW(W("CWD").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION)
        << "RemoveDirectoryW of the current directory should fail with 32";
    EXPECT_FALSE(RemoveDirectoryW(L"."));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "also when named relative to itself";
    EXPECT_TRUE(Exists(P("cwd")));
    // Making another folder current is what ends the hold. The same removal that failed with 32
    // succeeds right after it.
    ASSERT_TRUE(SetCurrentDirectoryW(W("other").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(W("cwd").c_str())) << "no longer current: " << GetLastError();
}

class ShareModes : public FileTest {};

TEST_F(ShareModes, OpensMeetTheShareModesOfOpensAlreadyThere) {
    const DWORD R = GENERIC_READ, Wr = GENERIC_WRITE, D = DELETE, RS = FILE_SHARE_READ, WS = FILE_SHARE_WRITE,
                DS = FILE_SHARE_DELETE;
    // One row is the access and share mode of a first open, those of a second, and whether the
    // second gets in. Two opens fit when the access of one is covered by the share mode of the
    // other, in both directions. An open that asks for neither reading, writing nor deleting takes
    // no part in this.
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second;
        const char* why;
    } cases[] = {
        {R, RS, R, RS, true, "readers that share reading"},
        {R, RS, Wr, RS | WS, false, "the first does not share writing"},
        {R, RS | WS, Wr, WS, false, "the second does not share the first's reading"},
        {R, RS | WS, Wr, RS | WS, true, "both share both"},
        {R | Wr, 0, FILE_READ_ATTRIBUTES, 0, true, "an attributes-only open is never refused"},
        {0, 0, R | Wr, 0, true, "and never refuses"},
        {R, RS | DS, D, 7, true, "delete shared"},
        {R, RS, D, 7, false, "delete not shared"},
        {D, 7, R, RS, false, "the second does not share the first's delete access"},
        {Wr, WS, Wr, WS, true, "writers that share writing"},
    };
    for (const auto& c : cases) {
        Put(P("s.txt"), "x");
        HANDLE first = Open(W("s.txt"), OPEN_EXISTING, c.access1, c.share1);
        ASSERT_NE(first, INVALID_HANDLE_VALUE) << c.why;
        SetLastError(0);
        HANDLE second = Open(W("s.txt"), OPEN_EXISTING, c.access2, c.share2);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second) << c.why;
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.why << " should fail with 32";
        else
            CloseHandle(second);
        CloseHandle(first);
        // The second request is repeated with nothing else open. That it succeeds in the refused
        // rows too shows that the first handle was the obstacle and that its close removed it.
        HANDLE again = Open(W("s.txt"), OPEN_EXISTING, c.access2, c.share2);
        EXPECT_NE(again, INVALID_HANDLE_VALUE) << "closing releases the share mode: " << c.why;
        CloseHandle(again);
    }
}

TEST_F(ShareModes, DeleteMoveAndRemoveNeedDeleteSharing) {
    Put(P("f.txt"), "x");
    MakeDir(P("dir"));
    HANDLE h = Open(W("f.txt"), OPEN_EXISTING, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_FALSE(DeleteFileW(W("f.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "DeleteFileW of a file open without delete sharing";
    // Moving a file takes delete access to the source, so the reader that does not share deleting
    // stops it just as it stops DeleteFileW.
    EXPECT_FALSE(MoveFileExW(W("f.txt").c_str(), W("g.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "MoveFileExW of it";
    Put(P("t.txt"), "target");
    // Here the open file is the target and not the source, and the error changes with the role: 5
    // instead of 32.
    EXPECT_FALSE(MoveFileExW(W("t.txt").c_str(), W("f.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "replacing a file in use";
    CloseHandle(h);

    h = Open(W("f.txt"), OPEN_EXISTING, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    // With deleting shared, the file can be renamed and then deleted while the handle is open. The
    // handle keeps the data: the read asks for two bytes and gets the one that was written.
    EXPECT_TRUE(MoveFileExW(W("f.txt").c_str(), W("g.txt").c_str(), 0))
        << "delete shared: " << GetLastError();
    EXPECT_TRUE(DeleteFileW(W("g.txt").c_str()));
    char buf[2];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, 2, &n, nullptr)) << "the open handle still reads";
    EXPECT_EQ(n, 1u);
    CloseHandle(h);

    // The same rule for folders: the folder is empty, so nothing but the handle, which shares
    // reading and writing but not deleting, stands in the way of its removal.
    h = Open(W("dir"), OPEN_EXISTING, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
             FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RemoveDirectoryW(W("dir").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "a folder held without delete sharing";
    CloseHandle(h);
    EXPECT_TRUE(RemoveDirectoryW(W("dir").c_str()));
}

TEST_F(ShareModes, APathHeldByAnotherProgram) {
    Put(P("held.txt"), "x");
    MakeDir(P("heldDir"));
    // Plays an open by another program, so the test gets no handle to close. No access is named
    // for the file, and the refusals below show that the hold counts as one that writes. The name
    // is given in another case than the file's.
    ASSERT_TRUE(win32test::HoldPath(W("HELD.txt"), FILE_SHARE_READ));
    ASSERT_TRUE(win32test::HoldPath(W("heldDir"), 0, FILE_LIST_DIRECTORY));
    // There is nothing to hold at a missing path, and the call reports this instead of keeping a
    // hold for later.
    EXPECT_FALSE(win32test::HoldPath(W("none"), 0));

    HANDLE h = Open(W("held.txt"), OPEN_EXISTING, GENERIC_READ, 7);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "reading is shared";
    CloseHandle(h);
    EXPECT_EQ(Open(W("held.txt"), OPEN_EXISTING, GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "the holder writes: a reader must share writing";
    EXPECT_EQ(Open(W("held.txt"), OPEN_EXISTING, GENERIC_WRITE, 7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "writing is not shared";
    EXPECT_FALSE(DeleteFileW(W("held.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(RemoveDirectoryW(W("heldDir").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    // Held as HELD.txt and released as held.txt: both spellings have to lead to the same hold.
    win32test::ReleaseHeld(W("held.txt"));
    EXPECT_TRUE(DeleteFileW(W("held.txt").c_str())) << "released: " << GetLastError();
    // Ends the hold on heldDir, which has no release of its own in this test.
    win32test::ResetPlatform();
    EXPECT_TRUE(RemoveDirectoryW(W("heldDir").c_str())) << "the reset releases every hold";
}

class Moves : public FileTest {};

TEST_F(Moves, RenameReplaceAndCase) {
    Put(P("a.txt"), "a");
    Put(P("b.txt"), "b");
    MakeDir(P("d1"));
    MakeDir(P("d2"));
    EXPECT_FALSE(MoveFileExW(W("a.txt").c_str(), W("b.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "a target that exists without REPLACE_EXISTING";
    EXPECT_FALSE(MoveFileExW(W("a.txt").c_str(), W("B.TXT").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "in any case";
    EXPECT_TRUE(MoveFileExW(W("a.txt").c_str(), W("B.TXT").c_str(), MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
    // After the replacement one file is left, under the spelling of the call. If the old b.txt
    // stayed beside B.TXT, a lookup that ignores case would have two candidates.
    EXPECT_FALSE(Exists(P("a.txt")));
    EXPECT_FALSE(Exists(P("b.txt")));
    EXPECT_EQ(Get(P("B.TXT")), "a") << "the replacing name takes the case given";

    // The target name finds the source itself, since names match in any case. This must not count
    // as an existing target, so the move works without REPLACE_EXISTING.
    EXPECT_TRUE(MoveFileExW(W("B.TXT").c_str(), W("b.txt").c_str(), 0)) << "renaming only the case";
    EXPECT_EQ(Get(P("b.txt")), "a");
    EXPECT_TRUE(MoveFileW(W("b.txt").c_str(), W("d1\\moved.txt").c_str()));
    EXPECT_EQ(Get(P("d1/moved.txt")), "a");

    EXPECT_FALSE(MoveFileExW(W("d1").c_str(), W("d2").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder onto an existing folder";
    // The folder moves as a whole, so the file moved into it before is found under the new name.
    EXPECT_TRUE(MoveFileExW(W("d1").c_str(), W("D3").c_str(), 0));
    EXPECT_EQ(Get(P("D3/moved.txt")), "a");
    // A missing source gives 2. In the last case the source exists and the folder of the target
    // does not, which gives 3.
    EXPECT_FALSE(MoveFileExW(W("none").c_str(), W("x").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileExW(W("D3").c_str(), W("no\\x").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Moves, ATargetHeldOpenIsNotReplacedWhateverItShares) {
    // Sharing does not help here, unlike between two opens. Even the attributes-only open, which
    // refuses no other open in the ShareModes table, keeps its file from being replaced.
    struct Case {
        DWORD access, share;
        const char* what;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, "a reader that shares reading"},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, "a reader that shares all"},
        {GENERIC_WRITE, FILE_SHARE_DELETE, "a writer that shares deleting"},
        {DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, "an open for deleting"},
        {FILE_READ_ATTRIBUTES, 0, "an attributes-only open"},
    };
    // Both files are written again for each row, because the move that succeeds at the end of a
    // row uses up new.txt and changes the target.
    for (const auto& c : cases) {
        Put(P("new.txt"), "new");
        Put(P("target.txt"), "old");
        HANDLE h = Open(W("target.txt"), OPEN_EXISTING, c.access, c.share);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.what;
        SetLastError(0);
        EXPECT_FALSE(MoveFileExW(W("new.txt").c_str(), W("target.txt").c_str(), MOVEFILE_REPLACE_EXISTING))
            << c.what;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED)
            << "replacing a target held by " << c.what << " should fail with 5";
        EXPECT_EQ(Get(P("target.txt")), "old") << c.what;
        EXPECT_EQ(Get(P("new.txt")), "new") << c.what;
        CloseHandle(h);
        // The same call succeeds once the handle is closed, so the handle was what stood in the
        // way, and the refused try left both files usable.
        EXPECT_TRUE(MoveFileExW(W("new.txt").c_str(), W("target.txt").c_str(), MOVEFILE_REPLACE_EXISTING))
            << "closed: " << GetLastError();
        EXPECT_EQ(Get(P("target.txt")), "new");
    }

    Put(P("new.txt"), "new");
    // A hold by another program that shares everything has to block the replacement just as a
    // handle of this process does.
    ASSERT_TRUE(win32test::HoldPath(W("target.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    EXPECT_FALSE(MoveFileExW(W("new.txt").c_str(), W("target.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a target another program holds should fail with 5";
    win32test::ReleaseHeld(W("target.txt"));
}

TEST_F(Moves, AFolderReplacesAFileButNothingReplacesAFolder) {
    MakeDir(P("dir"));
    Put(P("dir/inside.txt"), "inside");
    Put(P("file.txt"), "file");
    SetLastError(0);
    // The file has to give way to the folder although the kinds differ. Its old spelling goes with
    // it, so that FILE.TXT is the one item left under that name.
    EXPECT_TRUE(MoveFileExW(W("dir").c_str(), W("FILE.TXT").c_str(), MOVEFILE_REPLACE_EXISTING))
        << "a folder onto a file with REPLACE_EXISTING should succeed, failed with " << GetLastError();
    EXPECT_FALSE(Exists(P("dir")));
    EXPECT_FALSE(Exists(P("file.txt")));
    EXPECT_EQ(Get(P("FILE.TXT/inside.txt")), "inside") << "the folder holds the name, in the case given";
    // Looked up in the file's old spelling, the name now answers as a folder.
    EXPECT_EQ(GetFileAttributesW(W("file.txt").c_str()), FILE_ATTRIBUTE_DIRECTORY);

    MakeDir(P("dir2"));
    Put(P("plain.txt"), "plain");
    // dir2 and plain.txt go through the refusals below one after the other, so a refusal that
    // moved or removed either of them would spoil the later ones. The checks at the end confirm
    // both are still there.
    EXPECT_FALSE(MoveFileExW(W("dir2").c_str(), W("plain.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "without REPLACE_EXISTING should fail with 183";
    EXPECT_FALSE(MoveFileExW(W("plain.txt").c_str(), W("dir2").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a file onto a folder should fail with 5";
    EXPECT_FALSE(MoveFileExW(W("dir2").c_str(), W("FILE.TXT").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder onto a folder should fail with 5";
    // Share mode 7 shows that the open itself is what blocks, as it does when a file is the one
    // moved in.
    HANDLE h = Open(W("plain.txt"), OPEN_EXISTING, GENERIC_READ, 7);
    EXPECT_FALSE(MoveFileExW(W("dir2").c_str(), W("plain.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder onto a file held open should fail with 5";
    CloseHandle(h);
    // With the handle closed, READONLY is the one obstacle left, and it gives the same error 5.
    ASSERT_TRUE(SetFileAttributesW(W("plain.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(MoveFileExW(W("dir2").c_str(), W("plain.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder onto a read-only file should fail with 5";
    EXPECT_EQ(Get(P("plain.txt")), "plain");
    EXPECT_TRUE(Exists(P("dir2")));
    ASSERT_TRUE(SetFileAttributesW(W("plain.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(Moves, MetadataFollowsARename) {
    Put(P("m.txt"), "m");
    ASSERT_TRUE(SetFileAttributesW(W("m.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(MoveFileExW(W("m.txt").c_str(), W("n.txt").c_str(), 0));
    // HIDDEN alone is expected: the rename has to carry the attribute along and must not add
    // ARCHIVE, since no data changed.
    EXPECT_EQ(GetFileAttributesW(W("n.txt").c_str()), FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(Moves, AcrossFileSystemsOnlyWithCopyAllowed) {
    // /dev/shm is another file system than the test's home on most machines.
    struct stat shm, home;
    // Equal device numbers mean one file system, where a plain rename would do and the refusal
    // with 17 could not be brought about. The test is skipped then, as it is when either path
    // cannot be examined.
    if (stat("/dev/shm", &shm) != 0 || stat(P().c_str(), &home) != 0 || shm.st_dev == home.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    // The process id keeps test runs at the same time from sharing the folder, which lies outside
    // the scratch folder.
    const std::string other = "/dev/shm/telva-move-" + std::to_string(getpid());
    // Removes the folder on the other file system when the test function is left, also through a
    // failed ASSERT, which returns early.
    struct Cleanup {
        std::string path;
        ~Cleanup() { telvatest::RemoveTree(path); }
    } cleanup{other};
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    // Gives the other file system a Windows name, so that a move from the scratch folder to M:
    // crosses devices.
    win32test::MapDrive(L'M', other);
    Put(P("x.txt"), "across");
    // Sets creation and write time to fixed values in the past. A copy made now would have the
    // present in both, so a move that does not carry them over is sure to show.
    HANDLE h = Open(W("x.txt"), OPEN_EXISTING, FILE_WRITE_ATTRIBUTES);
    FILETIME created = win32::U64ToFileTime(126227808000000000ULL),
             written = win32::U64ToFileTime(130000000000000000ULL);
    ASSERT_TRUE(SetFileTime(h, &created, nullptr, &written));
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesW(W("x.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));

    EXPECT_FALSE(MoveFileExW(W("x.txt").c_str(), L"M:\\x.txt", 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE) << "without MOVEFILE_COPY_ALLOWED";
    // MoveFileW allows the copy that MoveFileExW with flags 0 refused. Crossing devices makes a
    // new file, so the content, the attributes and both times have to be carried over and the
    // source removed for it to look like a move.
    ASSERT_TRUE(MoveFileW(W("x.txt").c_str(), L"M:\\x.txt")) << GetLastError();
    EXPECT_FALSE(Exists(P("x.txt")));
    EXPECT_EQ(Get(other + "/x.txt"), "across");
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(L"M:\\x.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Ticks(data.ftCreationTime), Ticks(created));
    EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(written));
}

} // namespace
