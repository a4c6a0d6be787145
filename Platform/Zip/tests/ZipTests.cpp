// The ZIP writer: archives any standard reader opens, with every entry's name and bytes,
// and the file rules of the archive and its sources.
#include "Zip.h"

#include "Files.h"
#include "Handles.h"
#include "LastError.h"
#include "PathMap.h"
#include "TestEnv.h"
#include "WinError.h"

#include <unzip.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

struct Entry {
    std::string name;
    std::string bytes;
    int method;
    bool utf8Name;
};

// Every entry of the archive, in order, read with minizip's reader; empty when it is no
// archive.
std::vector<Entry> ReadArchive(const std::string& posixPath) {
    std::vector<Entry> entries;
    unzFile zip = unzOpen64(posixPath.c_str());
    if (!zip)
        return entries;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        Entry e{name, std::string(), static_cast<int>(info.compression_method),
                (info.flag & (1u << 11)) != 0};
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char buffer[4096];
            int n;
            while ((n = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0)
                e.bytes.append(buffer, static_cast<size_t>(n));
            // A CRC that does not match the bytes shows here.
            if (unzCloseCurrentFile(zip) != UNZ_OK)
                e.bytes = "<bad crc>";
        }
        entries.push_back(e);
    }
    unzClose(zip);
    return entries;
}

class ZipTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_folder = ScratchFolder("zip");
    }
    std::string Posix(const std::string& name) const { return m_folder + "/" + name; }
    std::wstring Win(const std::string& name) const { return win32::PosixToWindowsPath(Posix(name)); }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Posix(name), std::ios::binary) << bytes;
    }

    std::string m_folder;
};

TEST_F(ZipTest, EntriesComeBackInOrderWithTheirBytesDeflated) {
    std::string binary(300000, '\0');
    std::mt19937 random(7);
    for (char& c : binary)
        c = static_cast<char>(random() & 0x03); // compressible, but not trivially
    Write("TelvaLog.log", "2024-06-12 07:18:10.045 [Telva] start\r\n");
    Write("FileUpdateLog.db", binary);
    Write("empty.log", "");
    HZIP zip = ZipCreate(Win("logs.zip").c_str());
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipAddFile(zip, L"TelvaLog.log", Win("TelvaLog.log").c_str()), 0u);
    EXPECT_EQ(ZipAddFile(zip, L"FileUpdateLog.db", Win("FileUpdateLog.db").c_str()), 0u);
    EXPECT_EQ(ZipAddFile(zip, L"empty.log", Win("empty.log").c_str()), 0u);
    EXPECT_EQ(ZipAddFile(zip, L"Prot\u00f6koll.log", Win("TelvaLog.log").c_str()), 0u);
    EXPECT_EQ(ZipClose(zip), 0u);

    const std::vector<Entry> entries = ReadArchive(Posix("logs.zip"));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "TelvaLog.log");
    EXPECT_EQ(entries[0].bytes, "2024-06-12 07:18:10.045 [Telva] start\r\n");
    EXPECT_EQ(entries[1].name, "FileUpdateLog.db");
    EXPECT_TRUE(entries[1].bytes == binary);
    EXPECT_EQ(entries[2].bytes, "");
    EXPECT_EQ(entries[3].name, "Prot\xC3\xB6koll.log");
    for (const Entry& e : entries) {
        EXPECT_EQ(e.method, Z_DEFLATED) << e.name;
        EXPECT_TRUE(e.utf8Name) << e.name;
    }
    std::ifstream archive(Posix("logs.zip"), std::ios::binary | std::ios::ate);
    EXPECT_LT(static_cast<size_t>(archive.tellg()), binary.size() / 2) << "entries should be compressed";
}

TEST_F(ZipTest, TheArchiveIsTruncatedAndSharedWithNoOneWhileOpen) {
    Write("logs.zip", std::string(100000, 'x'));
    Write("a.log", "a");
    HZIP zip = ZipCreate(Win("logs.zip").c_str());
    ASSERT_NE(zip, nullptr);
    HANDLE other = CreateFileW(Win("logs.zip").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(ZipAddFile(zip, L"a.log", Win("a.log").c_str()), 0u);
    EXPECT_EQ(ZipClose(zip), 0u);
    const std::vector<Entry> entries = ReadArchive(Posix("logs.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, "a");
}

TEST_F(ZipTest, ASourceBeingWrittenIsAddedAsFarAsItReaches) {
    Write("live.log", "first line\r\n");
    HANDLE writer = CreateFileW(Win("live.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    HZIP zip = ZipCreate(Win("logs.zip").c_str());
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipAddFile(zip, L"live.log", Win("live.log").c_str()), 0u);
    EXPECT_EQ(ZipClose(zip), 0u);
    CloseHandle(writer);
    const std::vector<Entry> entries = ReadArchive(Posix("logs.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, "first line\r\n");
}

TEST_F(ZipTest, FailuresLeaveNoHandleOrSkipOnlyTheirEntry) {
    SetLastError(0);
    EXPECT_EQ(ZipCreate(Win("missing/logs.zip").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << "the folder does not exist";
    EXPECT_EQ(ZipCreate(L""), nullptr);
    EXPECT_EQ(ZipClose(nullptr), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    Write("a.log", "a");
    HZIP zip = ZipCreate(Win("logs.zip").c_str());
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipAddFile(zip, L"gone.log", Win("gone.log").c_str()),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ZipAddFile(zip, L"", Win("a.log").c_str()), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ZipAddFile(nullptr, L"a.log", Win("a.log").c_str()),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ZipAddFile(zip, L"a.log", Win("a.log").c_str()), 0u);
    EXPECT_EQ(ZipClose(zip), 0u);
    const std::vector<Entry> entries = ReadArchive(Posix("logs.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.log");
}

} // namespace
