// Temporary names, drives, volumes, free space and the final path of a handle.
#include "FileTestSupport.h"
#include "NtObject.h"

#include <cwctype>
#include <set>
#include <vector>

namespace {

using filetest::FileTest;

class TempNames : public FileTest {};

TEST_F(TempNames, TheTemporaryFolderInWindowsForm) {
    wchar_t buf[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buf);
    const std::wstring expected = win32::PosixToWindowsPath(win32::Places().temp) + L"\\";
    EXPECT_EQ(std::wstring(buf, n), expected) << "with a trailing backslash";
    EXPECT_EQ(GetFileAttributesW(buf), FILE_ATTRIBUTE_DIRECTORY);
    for (DWORD size : {1u, 2u}) {
        wchar_t small[2] = {L'x', L'x'};
        EXPECT_EQ(GetTempPathW(size, small), expected.size() + 1)
            << "a buffer of " << size << " should get the size needed, terminator included";
        EXPECT_EQ(small[0], L'\0') << "a buffer of " << size << " should be left an empty string";
    }
}

TEST_F(TempNames, UniqueZeroMakesTheFileAndNeverRepeatsAName) {
    wchar_t name[MAX_PATH];
    std::set<std::wstring> seen;
    for (int i = 0; i < 20; ++i) {
        UINT number = GetTempFileNameW(W().c_str(), L"telva", 0, name);
        ASSERT_NE(number, 0u) << GetLastError();
        std::wstring n = name;
        const std::wstring prefix = W() + L"\\tel";
        ASSERT_EQ(n.compare(0, prefix.size(), prefix), 0) << "three letters of the prefix";
        ASSERT_EQ(n.substr(n.size() - 4), L".tmp");
        std::wstring hex = n.substr(prefix.size(), n.size() - prefix.size() - 4);
        EXPECT_FALSE(hex.empty());
        for (wchar_t c : hex)
            EXPECT_TRUE(std::iswxdigit(c) && !std::iswlower(c)) << win32::WideToUtf8(n);
        EXPECT_EQ(std::wcstoul(hex.c_str(), nullptr, 16), number);
        EXPECT_EQ(GetFileAttributesW(name), FILE_ATTRIBUTE_ARCHIVE) << "the file is made, empty";
        EXPECT_TRUE(seen.insert(n).second) << "a name given twice";
    }
    // A name taken by another file is passed over.
    UINT given = GetTempFileNameW(W().c_str(), L"x", 0x1A2B, name);
    EXPECT_EQ(given, 0x1A2Bu);
    EXPECT_EQ(std::wstring(name), W() + L"\\x1A2B.tmp");
    EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES) << "a given number makes nothing";
}

TEST_F(TempNames, AFolderThatIsMissingOrAFileFailsWithErrorDirectory) {
    wchar_t name[MAX_PATH];
    Put(P("file"), "kept");
    for (const char* folder : {"none", "none/deeper", "file"}) {
        SetLastError(0);
        EXPECT_EQ(GetTempFileNameW(W(folder).c_str(), L"telva", 0, name), 0u) << folder;
        EXPECT_EQ(GetLastError(), ERROR_DIRECTORY) << folder << " should fail with 267 (ERROR_DIRECTORY)";
    }
    EXPECT_FALSE(Exists(P("none"))) << "nothing is made";
    EXPECT_EQ(Get(P("file")), "kept");
}

class Volumes : public FileTest {};

TEST_F(Volumes, DrivesComeFromTheMachineRecordAndTheMapping) {
    auto& m = win32test::MachineRecordForTest();
    win32::DriveRecord cd;
    cd.type = DRIVE_CDROM;
    cd.fileSystem = L"CDFS";
    m.drives[L'D'] = cd;
    win32test::MapDrive(L'N', P());
    win32test::MapShare(L"nas", L"data", P());

    wchar_t list[64];
    DWORD n = GetLogicalDriveStringsW(64, list);
    EXPECT_EQ(std::wstring(list, n), std::wstring(L"C:\\\0D:\\\0N:\\\0Z:\\\0", 16));
    EXPECT_EQ(GetLogicalDriveStringsW(4, list), 17u) << "a short buffer gets the size needed";
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 13) | (1u << 25));

    EXPECT_EQ(GetDriveTypeW(L"C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(L"z:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(L"D:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeW(L"N:"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(L"Q:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeW(L"\\\\nas\\data\\"), DRIVE_REMOTE);
    EXPECT_EQ(GetDriveTypeW(L"\\\\other\\data\\"), DRIVE_NO_ROOT_DIR);
}

TEST_F(Volumes, VolumeInformationAnswersAtTheRootOnly) {
    wchar_t label[32], fs[32];
    DWORD serial = 0, maxName = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformationW(L"C:\\", label, 32, &serial, &maxName, &flags, fs, 32))
        << GetLastError();
    EXPECT_EQ(std::wstring(fs), L"NTFS");
    EXPECT_EQ(serial, win32::DriveRecord().serial);
    EXPECT_EQ(maxName, 255u);
    EXPECT_TRUE(flags & FILE_CASE_PRESERVED_NAMES);
    EXPECT_TRUE(flags & FILE_SUPPORTS_REPARSE_POINTS);
    EXPECT_TRUE(GetVolumeInformationW(L"\\\\?\\Z:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));

    SetLastError(0);
    EXPECT_FALSE(
        GetVolumeInformationW((W() + L"\\").c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_ROOT) << "a folder below the root should fail with 144";
    EXPECT_FALSE(GetVolumeInformationW(L"C:", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << "the root needs its backslash";
    EXPECT_FALSE(GetVolumeInformationW(L"Q:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    win32::DriveRecord c;
    c.serial = 0x0BADF00D;
    c.label = L"System";
    win32test::MachineRecordForTest().drives[L'C'] = c;
    ASSERT_TRUE(GetVolumeInformationW(L"C:\\", label, 32, &serial, nullptr, nullptr, fs, 32));
    EXPECT_EQ(serial, 0x0BADF00Du);
    EXPECT_EQ(std::wstring(label), L"System");
    Put(P("f"), "");
    HANDLE h = Open(W("f"));
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.dwVolumeSerialNumber, win32::DriveRecord().serial)
        << "the serial of the file's own drive (Z:)";
    EXPECT_EQ(info.nNumberOfLinks, 1u);
    CloseHandle(h);
}

TEST_F(Volumes, FreeSpaceFromTheDiskOrTheMachineRecord) {
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(W().c_str(), &avail, &total, &free)) << GetLastError();
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(avail.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    auto& m = win32test::MachineRecordForTest();
    m.freeDiskBytes = 5ULL << 30;
    m.totalDiskBytes = 100ULL << 30;
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &avail, &total, &free));
    EXPECT_EQ(avail.QuadPart, 5ULL << 30);
    EXPECT_EQ(free.QuadPart, 5ULL << 30);
    EXPECT_EQ(total.QuadPart, 100ULL << 30);
    DWORD spc, bps, freeClusters, totalClusters;
    ASSERT_TRUE(GetDiskFreeSpaceW(L"C:\\", &spc, &bps, &freeClusters, &totalClusters));
    EXPECT_EQ(static_cast<ULONGLONG>(spc) * bps * freeClusters, 5ULL << 30);
    EXPECT_EQ(static_cast<ULONGLONG>(spc) * bps * totalClusters, 100ULL << 30);

    EXPECT_FALSE(GetDiskFreeSpaceExW(W("none").c_str(), &avail, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    Put(P("f"), "");
    EXPECT_FALSE(GetDiskFreeSpaceExW(W("f").c_str(), &avail, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(Volumes, FinalPathFormsMatchTheDosDevices) {
    MakeDir(P("Docs"));
    Put(P("Docs/a.txt"), "");
    HANDLE h = Open(W("docs\\A.TXT"), OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::wstring z = W("Docs\\a.txt");
    wchar_t buf[1024];
    DWORD n = GetFinalPathNameByHandleW(h, buf, 1024, VOLUME_NAME_DOS);
    EXPECT_EQ(std::wstring(buf, n), L"\\\\?\\" + z);
    n = GetFinalPathNameByHandleW(h, buf, 1024, VOLUME_NAME_NONE);
    EXPECT_EQ(std::wstring(buf, n), z.substr(2));
    n = GetFinalPathNameByHandleW(h, buf, 1024, VOLUME_NAME_NT);
    wchar_t device[128];
    ASSERT_GT(QueryDosDeviceW(L"Z:", device, 128), 0u);
    EXPECT_EQ(std::wstring(buf, n), std::wstring(device) + z.substr(2))
        << "the NT form starts with the drive's device";
    EXPECT_EQ(GetFinalPathNameByHandleW(h, buf, 5, VOLUME_NAME_DOS), z.size() + 5)
        << "a short buffer gets the size needed";
    CloseHandle(h);
    EXPECT_EQ(QueryDosDeviceW(L"Q:", device, 128), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Through a link the final path is the target's.
    ASSERT_EQ(symlink(P("Docs").c_str(), P("link").c_str()), 0);
    h = Open(W("link\\a.txt"), OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    n = GetFinalPathNameByHandleW(h, buf, 1024, VOLUME_NAME_DOS);
    EXPECT_EQ(std::wstring(buf, n), L"\\\\?\\" + z);
    CloseHandle(h);
}

TEST_F(Volumes, TheObjectNameIsTheNtFormOfTheFinalPath) {
    MakeDir(P("Docs"));
    Put(P("Docs/a.txt"), "a");
    HANDLE h = Open(W("docs\\A.TXT"), OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    wchar_t nt[1024];
    const DWORD n = GetFinalPathNameByHandleW(h, nt, 1024, VOLUME_NAME_NT);
    ASSERT_GT(n, 0u);
    std::vector<BYTE> record(sizeof(OBJECT_NAME_INFORMATION) + 1024 * sizeof(WCHAR), 0xCD);
    ULONG length = 0;
    ASSERT_EQ(
        NtQueryObject(h, ObjectNameInformation, record.data(), static_cast<ULONG>(record.size()), &length),
        STATUS_SUCCESS);
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(record.data());
    EXPECT_EQ(std::wstring(info->Name.Buffer, info->Name.Length / sizeof(WCHAR)), std::wstring(nt, n))
        << "each name in its case on disk";
    EXPECT_EQ(info->Name.Buffer[n], L'\0') << "the text ends with a terminator";
    EXPECT_EQ(length, sizeof(OBJECT_NAME_INFORMATION) + (n + 1) * sizeof(WCHAR));
    ULONG needed = 0;
    EXPECT_EQ(NtQueryObject(h, ObjectNameInformation, record.data(), 8, &needed), STATUS_INFO_LENGTH_MISMATCH)
        << "should tell a short record, with the length needed";
    EXPECT_EQ(needed, length);
    CloseHandle(h);
    EXPECT_EQ(
        NtQueryObject(h, ObjectNameInformation, record.data(), static_cast<ULONG>(record.size()), &length),
        STATUS_INVALID_HANDLE);
}

} // namespace
