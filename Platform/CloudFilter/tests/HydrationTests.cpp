// Reads of placeholders: what they fetch through the connected provider, the answers the
// provider gives, time-outs, aborted reads and reads without a provider.
#include "CloudFilterTestSupport.h"

#include "Files.h"

#include <thread>

namespace {

using cftesting::CloudTest;
using cftesting::Content;
using cftesting::DataBytes;
using cftesting::Deliver;
using cftesting::Seen;
using cftesting::Stat;

// Each test starts with f.bin, a placeholder of 20000 bytes without content in the registered sync
// root, and with no provider connected yet. A test that wants answers sets provider.onFetch and
// then connects; a read then waits while the callback thread records the request and Deliver hands
// over slices of `content`. Tests that leave onFetch unset keep the request open, so they read on
// a second thread and call WaitFor to know the request has arrived before they act on it.
class Hydration : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        content = Content(20000);
        // 20000 is no multiple of 4096: four whole units reach 16384 and a tail of 3616 bytes is
        // left, so the short last unit is met too. The size has to match that of `content`, which
        // Deliver indexes by file offset.
        ASSERT_EQ(CreateFilePlaceholder(L"f.bin", 20000), S_OK);
    }

    // ReadFile of [offset, offset + length) through a handle of this process.
    BOOL Read(ULONGLONG offset, DWORD length, std::string& out) {
        // The handle lives for this call alone, which lets a test open the file exclusively
        // straight after a read.
        HANDLE h = CreateFileW(W("f.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        // The filler is neither a letter of Content nor the zero of a hole, so a byte counted as
        // read but not filled in shows up in a comparison. The resize below cuts the string to the
        // bytes really read.
        out.assign(length, '\x7f');
        DWORD done = 0;
        const BOOL ok = ReadFile(h, out.data(), length, &done, nullptr);
        // Taken before CloseHandle, which may set the last error itself, and put back after it, so
        // callers can test GetLastError() as soon as Read returns.
        const DWORD error = GetLastError();
        out.resize(done);
        CloseHandle(h);
        SetLastError(error);
        return ok;
    }

    // The provider's copy of the files. The onFetch lambdas read it on the callback thread without
    // a lock, so it stays unchanged after SetUp.
    std::string content;
};

TEST_F(Hydration, AReadFetchesTheMissingRangeFromTheProvider) {
    // Set before connecting, because Record looks at onFetch on the callback thread without taking
    // the provider's lock.
    provider.onFetch = [&](const Seen& s) { EXPECT_EQ(Deliver(s, content, 8192), S_OK); };
    ConnectProvider();
    const struct stat before = Stat(P("f.bin"));

    std::string got;
    // Bytes 10000 to 10099 lie within the unit from 8192 to 12288, so that one unit is all that
    // has to be fetched.
    ASSERT_TRUE(Read(10000, 100, got)) << "error " << GetLastError();
    EXPECT_EQ(got, content.substr(10000, 100));
    auto seen = provider.SeenRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].offset, 8192) << "the range asked for is aligned to whole 4 KiB units";
    EXPECT_EQ(seen[0].length, 4096);
    EXPECT_EQ(seen[0].fileSize, 20000);
    EXPECT_EQ(seen[0].normalizedPath.front(), L'\\');
    // Five characters of L"f.bin" and the terminator, which CreateFilePlaceholder counts as part
    // of the identity.
    EXPECT_EQ(seen[0].identity.size(), 6 * sizeof(wchar_t)) << "the identity the placeholder was made with";
    EXPECT_TRUE(seen[0].hasProcess);
    EXPECT_EQ(seen[0].processId, GetCurrentProcessId()) << "this process is the reader";

    ASSERT_TRUE(Read(0, 20000, got));
    EXPECT_EQ(got, content);
    seen = provider.SeenRequests();
    ASSERT_EQ(seen.size(), 2u);
    // Only 8192 to 12288 is present by now, with a gap on either side. One request spans both gaps
    // and takes in the present unit again, instead of one request for each gap.
    EXPECT_EQ(seen[1].offset, 0);
    EXPECT_EQ(seen[1].length, 20000) << "from the first missing byte to the last";
    ASSERT_TRUE(Read(0, 20000, got));
    EXPECT_EQ(provider.SeenRequests().size(), 2u) << "present content is read as it is";

    EXPECT_FALSE(GetFileAttributesW(W("f.bin").c_str()) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    const struct stat after = Stat(P("f.bin"));
    // CreateFilePlaceholder gave the file a fixed last-write time; transfers that counted as
    // ordinary writes would have moved it.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "fetching is no change of the file";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// Writing fetched content into a placeholder and dropping it again are the platform's own
// changes: a directory-change watch of the sync root reports neither.
TEST_F(Hydration, FetchingAndDroppingContentIsNoChangeForAWatch) {
    provider.onFetch = [&](const Seen& s) { EXPECT_EQ(Deliver(s, content, 4096), S_OK); };
    ConnectProvider();
    win32test::SetDirectoryChangeQuietTime(20);
    HANDLE dir = CreateFileW(W().c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    // The directory handle is overlapped, so its result arrives at this port. `buffer` and `ov`
    // belong to the pending call until then and must outlive it.
    HANDLE port = CreateIoCompletionPort(dir, nullptr, 1, 0);
    alignas(4) BYTE buffer[4096];
    OVERLAPPED ov{};
    // Armed before the fetch, so that a record caused by the fetch or the drop would stand in the
    // buffer ahead of the marker's.
    ASSERT_TRUE(ReadDirectoryChangesW(dir, buffer, sizeof(buffer), TRUE, 0x13, nullptr, &ov, nullptr));

    std::string got;
    ASSERT_TRUE(Read(0, 20000, got));
    ASSERT_EQ(got, content);
    HANDLE h = INVALID_HANDLE_VALUE;
    ASSERT_EQ(CfOpenFileWithOplock(W("f.bin").c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &h), S_OK);
    LARGE_INTEGER zero{}, all{};
    // A length of -1 means everything up to the end of the file.
    all.QuadPart = -1;
    ASSERT_EQ(CfDehydratePlaceholder(h, zero, all, CF_DEHYDRATE_FLAG_NONE, nullptr), S_OK);
    CfCloseHandle(h);
    // The marker is a change the watch must report. Without it, the expected silence could not be
    // told from a watch that does not work.
    Put(P("marker"), "");

    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED done = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &done, 10000));
    const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer);
    EXPECT_EQ(record->Action, static_cast<DWORD>(FILE_ACTION_ADDED));
    // FileNameLength counts bytes and the name has no terminator: 12 bytes make the six units of
    // "marker".
    EXPECT_EQ(std::u16string(record->FileName, record->FileNameLength / 2), u"marker")
        << "the first change reported is the file made after the fetch and the drop";
    CloseHandle(dir);
    CloseHandle(port);
}

TEST_F(Hydration, WithoutAProviderAReadFailsAndReadsNothing) {
    std::string got;
    // SetUp registered the sync root but nothing has connected to it, so the missing range has
    // nowhere to come from.
    EXPECT_FALSE(Read(0, 100, got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING))
        << "an online-only file never reads as zeros";
    EXPECT_TRUE(got.empty());
    // ReadAsProgram returns the NTSTATUS itself, where the handle read above shows the matching
    // Win32 error.
    EXPECT_EQ(cftest::ReadAsProgram(W("f.bin"), 0, 100, &got), STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING);

    const std::wstring copy = W("copy.bin");
    EXPECT_FALSE(CopyFileW(W("f.bin").c_str(), copy.c_str(), FALSE)) << "a copy reads the content too";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING));
}

TEST_F(Hydration, WhatAProgramWroteIsNeverFetchedOver) {
    // Truncating takes the size to 0, so the nine bytes written below are the whole file and no
    // range is missing. With no provider connected, any fetch would fail the later read.
    HANDLE h = CreateFileW(W("f.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "rewritten", 9, &done, nullptr));
    CloseHandle(h);
    std::string got;
    ASSERT_TRUE(Read(0, 100, got)) << "no provider is asked: error " << GetLastError();
    EXPECT_EQ(got, "rewritten");
    EXPECT_TRUE(provider.SeenRequests().empty());
    EXPECT_EQ(cftest::PendingRequests(), 0u);
}

TEST_F(Hydration, AFailureStatusFailsTheRead) {
    // Given a status, Deliver sends one answer without a buffer and stops. CfExecute accepts that
    // answer, hence S_OK here while the waiting read fails.
    provider.onFetch = [&](const Seen& s) {
        EXPECT_EQ(Deliver(s, content, 8192, STATUS_CLOUD_FILE_INSUFFICIENT_RESOURCES), S_OK);
    };
    ConnectProvider();
    std::string got;
    EXPECT_FALSE(Read(0, 100, got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLOUD_FILE_INSUFFICIENT_RESOURCES));
    EXPECT_EQ(cftest::ReadAsProgram(W("f.bin"), 0, 100, &got), STATUS_CLOUD_FILE_INSUFFICIENT_RESOURCES)
        << "a program's read fails with the provider's status";
    // An answer of failure ends its request just as data would.
    EXPECT_EQ(cftest::PendingRequests(), 0u);
}

TEST_F(Hydration, ReadsOfOtherProgramsAndTheProcessTheyComeFrom) {
    provider.onFetch = [&](const Seen& s) { EXPECT_EQ(Deliver(s, content, 8192), S_OK); };
    ConnectProvider();
    std::string got;
    EXPECT_EQ(cftest::ReadAsProgram(W("f.bin"), 4096, 100, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, content.substr(4096, 100));
    const cftest::ProgramProcess editor{4242, L"C:\\Tools\\edit.exe", L"", L"", L"edit f.bin", 1};
    cftest::ProgramReadOptions options;
    options.process = &editor;
    // Just 10 bytes lie between 19990 and the end. The fetch starts at the unit boundary 16384 and
    // stops at 20000, so its length is 3616 and not a whole unit.
    EXPECT_EQ(cftest::ReadAsProgram(W("f.bin"), 19990, 100, &got, options), STATUS_SUCCESS);
    EXPECT_EQ(got, content.substr(19990)) << "a read at the end gets what is there";
    auto seen = provider.SeenRequests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasProcess) << "a program the platform does not describe";
    EXPECT_EQ(seen[1].processId, 4242u);
    EXPECT_EQ(seen[1].offset, 16384);
    EXPECT_EQ(seen[1].length, 20000 - 16384);
}

TEST_F(Hydration, AnUnansweredReadTimesOutAndTheProviderIsTold) {
    ConnectProvider();
    // Switched before the read starts, so its time-out runs on the clock the test moves by hand.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    NTSTATUS status = 0;
    std::thread reader([&] { status = cftest::ReadAsProgram(W("f.bin"), 0, 10, nullptr); });
    // The request has to be there before the clock moves, or the first 30 s would not count
    // towards it.
    ASSERT_TRUE(provider.WaitFor(1));
    const Seen fetch = provider.SeenRequests()[0];
    win32test::AdvanceClock(30000);
    LARGE_INTEGER total, done;
    total.QuadPart = 20000;
    done.QuadPart = 100;
    CF_TRANSFER_KEY key;
    key.QuadPart = fetch.transferKey;
    EXPECT_EQ(CfReportProviderProgress(fetch.connectionKey, key, total, done), S_OK)
        << "progress starts the time-out again";
    win32test::AdvanceClock(40000);
    EXPECT_EQ(cftest::PendingRequests(), 1u) << "70 s after the request, 40 s after the progress";
    // Now 60 s after the progress report and 90 s after the request: the read ends.
    win32test::AdvanceClock(20000);
    reader.join();
    EXPECT_EQ(status, STATUS_CLOUD_FILE_REQUEST_TIMEOUT);
    // The cancel is recorded on the callback thread, so the end of the read does not prove it has
    // been seen. The count includes the fetch, hence 2.
    ASSERT_TRUE(provider.WaitFor(2));
    const Seen cancel = provider.SeenRequests()[1];
    EXPECT_EQ(cancel.type, CF_CALLBACK_TYPE_CANCEL_FETCH_DATA);
    EXPECT_EQ(cancel.flags, static_cast<DWORD>(CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT));
    EXPECT_EQ(cancel.transferKey, fetch.transferKey);
    EXPECT_EQ(Deliver(fetch, content, 8192), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST))
        << "a request that ended takes no more answers";
}

TEST_F(Hydration, AnAbortedReadCancelsItsRequest) {
    ConnectProvider();
    NTSTATUS status = 0;
    std::thread reader([&] { status = cftest::ReadAsProgram(W("f.bin"), 0, 10, nullptr); });
    ASSERT_TRUE(provider.WaitFor(1));
    // Sent after the request was seen, so there is a waiting read to abort.
    cftest::AbortProgramReads();
    reader.join();
    EXPECT_EQ(status, STATUS_CANCELLED);
    ASSERT_TRUE(provider.WaitFor(2));
    EXPECT_EQ(provider.SeenRequests()[1].flags, static_cast<DWORD>(CF_CALLBACK_CANCEL_FLAG_IO_ABORTED));
}

TEST_F(Hydration, MalformedAnswersAreRefusedAndADisconnectFailsTheWaitingRead) {
    ConnectProvider();
    NTSTATUS status = 0;
    // The read asks for the whole file, so the refusals below come from the form of each answer
    // and not from a range that nobody requested.
    std::thread reader([&] { status = cftest::ReadAsProgram(W("f.bin"), 0, 20000, nullptr); });
    ASSERT_TRUE(provider.WaitFor(1));
    const Seen fetch = provider.SeenRequests()[0];
    CF_OPERATION_INFO info{};
    info.StructSize = sizeof(info);
    info.Type = CF_OPERATION_TYPE_TRANSFER_DATA;
    info.ConnectionKey = fetch.connectionKey;
    info.TransferKey.QuadPart = fetch.transferKey;
    CF_OPERATION_PARAMETERS params{};
    params.ParamSize = CF_SIZE_OF_OP_PARAM(TransferData);
    params.TransferData.Buffer = content.data();
    struct Case {
        LONGLONG offset, length;
        DWORD paramSize;
        HRESULT expected;
        const char* why;
    } cases[] = {
        {100, 4096, CF_SIZE_OF_OP_PARAM(TransferData), E_INVALIDARG, "an offset off the 4 KiB units"},
        {0, 1000, CF_SIZE_OF_OP_PARAM(TransferData), E_INVALIDARG, "a length off the units before the end"},
        {16384, 8192, CF_SIZE_OF_OP_PARAM(TransferData), E_INVALIDARG, "past the end of the file"},
        {0, 4096, 8, E_INVALIDARG, "a parameter size short of the transfer's"},
    };
    // The third case runs to 24576, beyond 20000. A length off the units is accepted only where
    // the piece reaches the end of the file, as 3616 bytes from 16384 would.
    for (const Case& c : cases) {
        params.ParamSize = c.paramSize;
        params.TransferData.Offset.QuadPart = c.offset;
        params.TransferData.Length.QuadPart = c.length;
        EXPECT_EQ(CfExecute(&info, &params), c.expected) << c.why;
    }
    // The last case left a size of 8. With it restored, the leftover range 0 to 4096 is well
    // formed and the transfer key is the one thing wrong.
    params.ParamSize = CF_SIZE_OF_OP_PARAM(TransferData);
    info.TransferKey.QuadPart = fetch.transferKey + 1000;
    EXPECT_EQ(CfExecute(&info, &params), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST))
        << "a transfer key nobody waits on";
    info.TransferKey.QuadPart = fetch.transferKey;
    info.Type = CF_OPERATION_TYPE_ACK_DELETE;
    params.ParamSize = CF_SIZE_OF_OP_PARAM(AckDelete);
    EXPECT_EQ(CfExecute(&info, &params), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST))
        << "no deletion was asked for";
    EXPECT_EQ(cftest::PendingRequests(), 1u) << "the read still waits";

    // Has to come before the join, as the unanswered read would go on waiting. It also clears
    // m_key, so TearDown does not disconnect a second time.
    DisconnectProvider();
    reader.join();
    EXPECT_EQ(status, STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING) << "the provider went away";
}

TEST_F(Hydration, ExplicitHydrationCopiesAndRevertsFetchTheWholeFile) {
    provider.onFetch = [&](const Seen& s) { EXPECT_EQ(Deliver(s, content, 8192), S_OK); };
    ConnectProvider();
    HANDLE h = CreateFileW(W("f.bin").c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER zero{}, all{};
    all.QuadPart = -1;
    // Without an OVERLAPPED the call returns when the fetch is over, so the requests can be
    // counted right after it.
    EXPECT_EQ(CfHydratePlaceholder(h, zero, all, CF_HYDRATE_FLAG_NONE, nullptr), S_OK);
    CloseHandle(h);
    ASSERT_EQ(provider.SeenRequests().size(), 1u);
    EXPECT_EQ(provider.SeenRequests()[0].flags,
              static_cast<DWORD>(CF_CALLBACK_FETCH_DATA_FLAG_EXPLICIT_HYDRATION));
    // The end of a file counts as a hole for lseek, so a file without gaps is one extent from 0 to
    // 20000.
    EXPECT_EQ(DataBytes(P("f.bin")), 20000u);

    // f.bin is whole by now, so the copy needs a new placeholder to cause a fetch. The provider
    // sends `content` whatever the file, which fits because the size is the same.
    ASSERT_EQ(CreateFilePlaceholder(L"g.bin", 20000), S_OK);
    ASSERT_TRUE(CopyFileW(W("g.bin").c_str(), W("copy.bin").c_str(), FALSE)) << "error " << GetLastError();
    std::string copied;
    EXPECT_EQ(cftest::ReadAsProgram(W("copy.bin"), 0, 20000, &copied), STATUS_SUCCESS);
    EXPECT_EQ(copied, content) << "the copy holds the fetched content";

    ASSERT_EQ(CreateFilePlaceholder(L"r.bin", 20000), S_OK);
    h = CreateFileW(W("r.bin").c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle has no data access; the revert itself brings in the missing content before the
    // placeholder state goes.
    EXPECT_EQ(CfRevertPlaceholder(h, CF_REVERT_FLAG_NONE, nullptr), S_OK);
    alignas(8) BYTE buffer[4160];
    EXPECT_EQ(CfGetPlaceholderInfo(h, CF_PLACEHOLDER_INFO_STANDARD, buffer, sizeof(buffer), nullptr),
              HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE))
        << "an ordinary file again";
    CloseHandle(h);
    EXPECT_EQ(DataBytes(P("r.bin")), 20000u) << "with its real content, fetched first";
    EXPECT_FALSE(GetFileAttributesW(W("r.bin").c_str()) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
}

} // namespace
