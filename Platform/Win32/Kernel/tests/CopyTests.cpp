// CopyFileW and CopyFileExW: data, attributes and times, the progress routine with its
// Windows arguments, cancelling, and the refusals.
#include "FileTestSupport.h"

#include <vector>

namespace {

using filetest::FileTest;
using filetest::Ticks;

// One row per call of the progress routine, with the large integers flattened to plain 64-bit
// values so that they compare directly.
struct Call {
    LONGLONG total, done, streamSize, streamDone;
    DWORD stream, reason;
    LONGLONG sizeSeenThroughHandle;
};

// The calls are counted from 0. The default SIZE_MAX matches no index, so a recorder left as it is
// never cancels.
struct Recorder {
    std::vector<Call> calls;
    size_t cancelAt = SIZE_MAX; // answer PROGRESS_CANCEL on this call
};

// The recorder travels through the data pointer of CopyFileExW. The routine logs its arguments,
// tries the source handle and then answers whether the copy goes on.
DWORD CALLBACK Record(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER streamSize,
                      LARGE_INTEGER streamDone, DWORD stream, DWORD reason, HANDLE source, HANDLE destination,
                      LPVOID data) {
    auto* r = static_cast<Recorder*>(data);
    // The size starts at 0 and stays so if the handle is unusable, which then shows up as a
    // mismatch with the real size in the test.
    LARGE_INTEGER size{};
    GetFileSizeEx(source, &size);
    r->calls.push_back({total.QuadPart, done.QuadPart, streamSize.QuadPart, streamDone.QuadPart, stream,
                        reason, size.QuadPart});
    (void)destination;
    // The call is already in the list, so size() - 1 is its own index. With cancelAt 2 the third
    // call finds a size of 3 and cancels.
    return r->calls.size() - 1 == r->cancelAt ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

class CopyFile : public FileTest {};

TEST_F(CopyFile, CopiesDataAttributesAndTheLastWriteTime) {
    Put(P("src.txt"), "payload");
    HANDLE h = Open(W("src.txt"), OPEN_EXISTING, FILE_WRITE_ATTRIBUTES);
    // The creation time lies before the write time. Were it copied along, the later check that the
    // copy's creation time is greater than the write time would fail.
    FILETIME created = win32::U64ToFileTime(126227808000000000ULL),
             written = win32::U64ToFileTime(130000000000000000ULL);
    ASSERT_TRUE(SetFileTime(h, &created, nullptr, &written));
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesW(W("src.txt").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));

    // The source is named in another case than the one it was stored under, so the lookup has to
    // ignore case.
    ASSERT_TRUE(CopyFileW(W("SRC.txt").c_str(), W("dst.txt").c_str(), TRUE)) << GetLastError();
    EXPECT_EQ(Get(P("dst.txt")), "payload");
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(W("dst.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(written)) << "the last-write time is copied";
    EXPECT_GT(Ticks(data.ftCreationTime), Ticks(written)) << "the copy is a new file, created now";

    SetLastError(0);
    EXPECT_FALSE(CopyFileW(W("src.txt").c_str(), W("dst.txt").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS) << "COPY_FILE_FAIL_IF_EXISTS should fail with 80";
    // The old content has 16 characters and the payload 7. If the copy did not cut the file to its
    // new length, the tail of the old text would remain.
    Put(P("dst.txt"), "older and longer");
    EXPECT_TRUE(CopyFileW(W("src.txt").c_str(), W("dst.txt").c_str(), FALSE));
    EXPECT_EQ(Get(P("dst.txt")), "payload") << "an existing destination is overwritten";

    // The read-only attribute is copied too, so the first copy creates a read-only ro.txt and the
    // same call repeated is refused because of its destination.
    ASSERT_TRUE(SetFileAttributesW(W("src.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(CopyFileW(W("src.txt").c_str(), W("ro.txt").c_str(), FALSE));
    EXPECT_EQ(GetFileAttributesW(W("ro.txt").c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(CopyFileW(W("src.txt").c_str(), W("ro.txt").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "onto a read-only file";
}

TEST_F(CopyFile, RefusalsAnswerAsWindows) {
    Put(P("src.txt"), "x");
    Put(P("hidden.txt"), "h");
    ASSERT_TRUE(SetFileAttributesW(W("hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    MakeDir(P("dir"));
    // Each row pairs a source and a destination with the error expected. A missing file and a
    // missing folder on the way to it give different codes, and a file copied onto itself is a
    // sharing violation.
    struct Case {
        std::wstring from, to;
        DWORD error;
    } cases[] = {
        {W("none.txt"), W("x.txt"), ERROR_FILE_NOT_FOUND},
        {W("none\\a.txt"), W("x.txt"), ERROR_PATH_NOT_FOUND},
        {W("src.txt"), W("none\\x.txt"), ERROR_PATH_NOT_FOUND},
        {W("dir"), W("x.txt"), ERROR_ACCESS_DENIED},
        {W("src.txt"), W("dir"), ERROR_ACCESS_DENIED},
        {W("src.txt"), W("hidden.txt"), ERROR_ACCESS_DENIED},
        {W("src.txt"), W("src.txt"), ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        // The flags are 0, so overwriting is allowed as such; the rows with an existing
        // destination fail because it is a folder, hidden, or the source itself.
        EXPECT_FALSE(CopyFileExW(c.from.c_str(), c.to.c_str(), nullptr, nullptr, nullptr, 0));
        EXPECT_EQ(GetLastError(), c.error) << win32::WideToUtf8(c.from) << " -> " << win32::WideToUtf8(c.to);
    }
    // Refused copies must leave both ends alone. x.txt is the destination of three rows and must
    // not have been created by them.
    EXPECT_EQ(Get(P("src.txt")), "x");
    EXPECT_EQ(Get(P("hidden.txt")), "h");
    EXPECT_FALSE(Exists(P("x.txt")));
}

TEST_F(CopyFile, TheProgressRoutineSeesEveryChunkWithTheWindowsArguments) {
    // 5 << 20 is 5242880 and half of it is 2621440, so the last chunk is shorter than the 1048576
    // bytes of a full one.
    const LONGLONG size = (5 << 20) / 2; // 2.5 MiB: two full chunks and a half
    Put(P("big.bin"), std::string(static_cast<size_t>(size), 'b'));
    Recorder r;
    ASSERT_TRUE(CopyFileExW(W("big.bin").c_str(), W("copy.bin").c_str(), Record, &r, nullptr, 0))
        << GetLastError();
    // Four calls are one for the stream switch and three for chunks, with 0, 1048576, 2097152 and
    // 2621440 bytes done.
    ASSERT_EQ(r.calls.size(), 4u);
    EXPECT_EQ(r.calls[0].reason, CALLBACK_STREAM_SWITCH) << "the first call opens the stream";
    EXPECT_EQ(r.calls[0].done, 0);
    const LONGLONG expected[] = {0, 1 << 20, 2 << 20, size};
    for (size_t i = 0; i < r.calls.size(); ++i) {
        EXPECT_EQ(r.calls[i].total, size);
        EXPECT_EQ(r.calls[i].streamSize, size);
        EXPECT_EQ(r.calls[i].done, expected[i]);
        EXPECT_EQ(r.calls[i].streamDone, expected[i]);
        EXPECT_EQ(r.calls[i].stream, 1u);
        EXPECT_EQ(r.calls[i].sizeSeenThroughHandle, size) << "the routine gets usable handles";
        if (i) {
            EXPECT_EQ(r.calls[i].reason, CALLBACK_CHUNK_FINISHED);
        }
    }
    EXPECT_EQ(Get(P("copy.bin")).size(), static_cast<size_t>(size));

    Recorder empty;
    Put(P("empty"), "");
    ASSERT_TRUE(CopyFileExW(W("empty").c_str(), W("empty2").c_str(), Record, &empty, nullptr, 0));
    ASSERT_EQ(empty.calls.size(), 2u) << "an empty file still reports its end";
    EXPECT_EQ(empty.calls[1].reason, CALLBACK_CHUNK_FINISHED);
    EXPECT_EQ(empty.calls[1].done, 0);
}

TEST_F(CopyFile, CancellingLeavesNoPartialDestination) {
    Put(P("big.bin"), std::string(3 << 20, 'c'));
    Recorder r;
    // Call 0 is the stream switch, call 1 the first chunk and call 2 the second. The cancel thus
    // comes at 2 of 3 MiB, when there is a partial file to remove.
    r.cancelAt = 2; // after the second chunk
    SetLastError(0);
    EXPECT_FALSE(CopyFileExW(W("big.bin").c_str(), W("copy.bin").c_str(), Record, &r, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED) << "PROGRESS_CANCEL should fail with 1235";
    EXPECT_EQ(r.calls.size(), 3u) << "no call after the cancel";
    EXPECT_FALSE(Exists(P("copy.bin"))) << "no partial destination";

    // Here no progress routine is given, so the flag alone has to stop the copy. It is set before
    // the call starts.
    BOOL cancel = TRUE;
    EXPECT_FALSE(CopyFileExW(W("big.bin").c_str(), W("copy.bin").c_str(), nullptr, nullptr, &cancel, 0));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED) << "a set cancel flag";
    EXPECT_FALSE(Exists(P("copy.bin")));

    // The source was written before the disk is made full; from here on the copy's own writes
    // fail.
    win32test::SetDiskFull(true);
    EXPECT_FALSE(CopyFileW(W("big.bin").c_str(), W("copy.bin").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_FALSE(Exists(P("copy.bin"))) << "nor after a full disk";
    EXPECT_EQ(Get(P("big.bin")).size(), 3u << 20) << "the source is untouched";
}

} // namespace
