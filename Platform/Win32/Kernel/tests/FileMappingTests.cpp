// File mappings of the paging file: named blocks shared between processes with Windows
// lifetime, views that outlive their handle, and the errors of bad arguments.
#include "Win32.h"

#include "TestEnv.h"

#include <cstring>
#include <string>

namespace {

using telvatest::TelvaTest;

// Exercises paging-file mappings through the Win32 calls: one test follows a named block from its
// creation through a second create, an open by name and the last unmap, one collects refusals with
// their last errors, and one lets a child process write a block its parent views. GetLastError is
// read right after the call it judges, since a later call may overwrite it. The child reports its
// outcome as an exit code.
class FileMappingTest : public TelvaTest {};

TEST_F(FileMappingTest, NamedMappingIsSharedAndKeepsTheSizeItWasMadeWith) {
    HANDLE first = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2048,
                                      L"Local\\TelvaMappingObject");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "a new name";
    auto* view = static_cast<unsigned char*>(MapViewOfFile(first, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(view[i], 0) << "a new block starts zeroed, at " << i;
    memcpy(view, "stamp", 5);

    HANDLE second = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192,
                                       L"Global\\TelvaMappingObject");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << "an existing name opens it with 183";
    EXPECT_EQ(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 4096), nullptr) << "it keeps its own 2048 bytes";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    HANDLE opened = OpenFileMappingW(FILE_MAP_READ, FALSE, L"TelvaMappingObject");
    ASSERT_NE(opened, nullptr);
    auto* other = static_cast<const unsigned char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 2048));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(memcmp(other, "stamp", 5), 0) << "every handle reaches the same bytes";
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0), nullptr) << "opened for reading only";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // The views keep the mapping after every handle is closed; the last unmap ends it.
    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(opened);
    EXPECT_EQ(memcmp(view, "stamp", 5), 0);
    HANDLE again = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\TelvaMappingObject");
    EXPECT_NE(again, nullptr) << "a view holds the mapping";
    // This handle has to go too: left open, it would keep the name alive past both unmaps, and the
    // last open of this test would succeed.
    CloseHandle(again);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(UnmapViewOfFile(other));
    EXPECT_FALSE(UnmapViewOfFile(view)) << "a view is unmapped once";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\TelvaMappingObject"), nullptr)
        << "nobody holds it any more";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileMappingTest, BadArgumentsFailAsOnWindows) {
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, L"Local\\TelvaEmpty"),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "a paging-file mapping needs a size";

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Local\\TelvaTaken");
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, L"Local\\TelvaTaken"),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "the name holds an event";
    CloseHandle(event);

    // 0x20000 is 131072 bytes. Offset 4096 lies well inside but off the granularity, so alignment
    // is what fails there. Offset 0x20000 passes the alignment test and sits exactly at the end,
    // with no byte left to view, so there the range fails.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, nullptr);
    ASSERT_NE(mapping, nullptr) << "an unnamed mapping is the process's own";
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 16), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT)) << "offsets follow the granularity";
    void* tail = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, TELVA_ALLOCATION_GRANULARITY, 0);
    ASSERT_NE(tail, nullptr) << "a view from an aligned offset to the end";
    EXPECT_TRUE(FlushViewOfFile(static_cast<char*>(tail) + 100, 10));
    EXPECT_TRUE(UnmapViewOfFile(tail));
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0x20000, 0), nullptr) << "past the end";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(mapping);

    // The address of a local variable was not returned by MapViewOfFile and must be told apart
    // from a view.
    int local = 0;
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

// Runs in the child process: the arguments are the mapping's name in UTF-8 and the text to copy.
// Exit codes 10 and 11 tell a failed open from a failed view, so the parent's failed comparison
// with 0 names the step. No terminator is copied, and the block must be at least as long as the
// text.
TELVA_CHILD(mapping_writer) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, win32::Utf8ToWide(args.at(0)).c_str());
    if (!mapping)
        return 10;
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!view)
        return 11;
    memcpy(view, args.at(1).data(), args.at(1).size());
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}

TEST_F(FileMappingTest, AnotherProcessWritesTheSameBlock) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2048,
                                        L"Local\\TelvaCrossMapping");
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    auto child = telvatest::StartChild("mapping_writer", {"Global\\TelvaCrossMapping", "1700000000"});
    EXPECT_EQ(child.Wait(), 0);
    // Compared by length, as the child wrote ten digits without a terminator. The wait above
    // orders this read after the child's write.
    EXPECT_EQ(std::string(view, 10), "1700000000");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

} // namespace
