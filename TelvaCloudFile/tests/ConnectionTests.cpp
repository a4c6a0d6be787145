// Connecting sync roots, the records handed to the caller's callbacks, disconnecting, and
// answers racing a disconnect.
#include "LibraryTestSupport.h"

#include <algorithm>

namespace {

using cloudtest::Call;
using cloudtest::LibraryTest;
using cloudtest::Recorder;

// Every test starts with W() registered and a 20000-byte placeholder f.bin in it, but with no
// connection. A test connects with a table of its own or through RegisterAndConnect, which
// registers the same folder again first. Whoever connects must store the key in `key`, because
// TearDown disconnects whatever is still there.
class Connection : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Register(W()), S_OK);
        PlaceholderRecord record = FileRecord(L"f.bin", 20000);
        ASSERT_EQ(vcCreatePlaceholder(W().c_str(), &record), S_OK);
    }

    // A program's read of the placeholder on a thread of its own.
    std::thread ReadInBackground(NTSTATUS& status, const cftest::ProgramReadOptions& options = {}) {
        // The options are captured by value because the default argument is a temporary that dies
        // at the end of the caller's statement, while the thread may still be starting. The status
        // is captured by reference, so the caller's variable must outlive the join.
        return std::thread([this, &status, options] {
            status = cftest::ReadAsProgram(W("f.bin"), 100, 10, nullptr, options);
        });
    }
};

TEST_F(Connection, CallbackTablesThatAreRefused) {
    // A row of type -1 ends the table even if it carries a callback, so endsAtOnce counts as a
    // table without rows. nullFirst is refused for the null callback in its first row; a null
    // callback further down is accepted, as WithoutAFetchCallbackAReadFailsAtOnce shows.
    const CloudFileCallbackEntry endsAtOnce[] = {{-1, Recorder::FetchA}};
    const CloudFileCallbackEntry nullFirst[] = {{0, nullptr}, {1, Recorder::CancelC}, {-1, nullptr}};
    const CloudFileCallbackEntry good[] = {{0, Recorder::FetchA}, {-1, nullptr}};
    LONGLONG k = 77;
    EXPECT_EQ(vcConnectSyncRoot(W().c_str(), endsAtOnce, &recorder, &k), E_INVALIDARG);
    EXPECT_EQ(vcConnectSyncRoot(W().c_str(), nullFirst, &recorder, &k), E_INVALIDARG);
    EXPECT_EQ(vcConnectSyncRoot(nullptr, good, &recorder, &k), E_INVALIDARG);
    EXPECT_EQ(vcConnectSyncRoot(W().c_str(), nullptr, &recorder, &k), E_INVALIDARG);
    EXPECT_EQ(vcConnectSyncRoot(W().c_str(), good, &recorder, nullptr), E_INVALIDARG);
    EXPECT_EQ(k, 77) << "the key is left as it was";

    const std::string plain = ScratchFolder("plain");
    testing::internal::CaptureStdout();
    // The folder exists but belongs to no registered root, so this refusal is the platform's and
    // not an argument check. HRESULT_FROM_WIN32 puts 0x8007 in front of code 390, which is 0x186,
    // and that gives the 80070186 in the log.
    EXPECT_EQ(vcConnectSyncRoot(win32::PosixToWindowsPath(plain).c_str(), good, &recorder, &k),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));
    EXPECT_EQ(Count(testing::internal::GetCapturedStdout(), "Could not connect to sync root, hr 80070186\n"),
              2u)
        << "logged by the connection and by the export";
    EXPECT_EQ(k, 77);
}

TEST_F(Connection, TheKeyLivesFromConnectToItsOneDisconnect) {
    const CloudFileCallbackEntry table[] = {{0, Recorder::FetchA}, {-1, nullptr}};
    ASSERT_EQ(vcConnectSyncRoot(W().c_str(), table, &recorder, &key), S_OK);
    EXPECT_NE(key, -1);
    // The copy is taken before the disconnect, which overwrites `key` with -1. It separates the
    // two refusals: -1 is an invalid argument, while a stale key that still looks real is looked
    // up and not found.
    LONGLONG copy = key;
    EXPECT_EQ(vcDisconnectSyncRoot(&key), S_OK);
    EXPECT_EQ(key, -1) << "the caller's variable is reset";
    EXPECT_EQ(vcDisconnectSyncRoot(&key), E_INVALIDARG) << "a second disconnect with it";
    EXPECT_EQ(vcDisconnectSyncRoot(&copy), E_FAIL) << "the old key is gone";
    LONGLONG unknown = 12345;
    EXPECT_EQ(vcDisconnectSyncRoot(&unknown), E_FAIL);
    EXPECT_EQ(unknown, 12345) << "an unknown key leaves the variable unchanged";
    EXPECT_EQ(vcDisconnectSyncRoot(nullptr), E_INVALIDARG);
}

TEST_F(Connection, AFailedDisconnectStillEndsTheConnection) {
    RegisterAndConnect();
    win32test::ResetPlatform(); // the platform forgets its connections
    // The old key is kept because the disconnect resets `key` to -1 even though it fails. That
    // reset also keeps TearDown from disconnecting a second time.
    const LONGLONG was = key;
    testing::internal::CaptureStdout();
    EXPECT_EQ(vcDisconnectSyncRoot(&key), static_cast<HRESULT>(0x80070490u)) << "the platform's failure";
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "Could not disconnect the sync root, hr 80070490\nCould not disconnect sync root, hr 80070490\n");
    EXPECT_EQ(key, -1) << "the record is freed and the key reset all the same";
    LONGLONG again = was;
    EXPECT_EQ(vcDisconnectSyncRoot(&again), E_FAIL) << "so it cannot be retried";
}

TEST_F(Connection, AFetchReachesTheFirstCallbackOfItsTypeWithTheCallersContext) {
    // The row of type 5 does not stop the connection, and neither does the second row of type 0.
    const CloudFileCallbackEntry table[] = {{0, Recorder::FetchA},
                                            {0, Recorder::FetchB},
                                            {5, Recorder::FetchB},
                                            {1, Recorder::CancelC},
                                            {-1, nullptr}};
    ASSERT_EQ(vcConnectSyncRoot(W().c_str(), table, &recorder, &key), S_OK);
    const std::string content = cftesting::Content(20000);
    // The answer runs on the callback thread while the read is waiting, and it uses `content` by
    // reference, so the text must live until the read has been joined. Action 0 with status 0
    // transfers data.
    recorder.answer = [&](const CloudFileCallbackInfo& info, const CloudFileFetchParams& fetch) {
        EXPECT_EQ(vcExecuteAction(info.llConnectionKey, info.llTransferKey, 0, 0,
                                  content.data() + fetch.llRequiredFileOffset, fetch.llRequiredFileOffset,
                                  fetch.llRequiredLength),
                  S_OK);
    };
    // Capturing starts after the connect, so the exact comparison below covers just what the fetch
    // writes.
    testing::internal::CaptureStdout();
    NTSTATUS status = -1;
    ReadInBackground(status).join();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(log, "OnFetchData " + win32::WideToUtf8(W("f.bin")) + " callback\n")
        << "the volume and the path";

    const std::vector<Call> calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const Call& c = calls[0];
    EXPECT_EQ(c.callback, 'A') << "type 0 listed twice: the first one";
    EXPECT_EQ(c.info.lpCallbackContext, &recorder) << "the caller's context, not the library's record";
    EXPECT_EQ(c.info.llConnectionKey, key);
    EXPECT_EQ(c.info.llFileSize, 20000);
    EXPECT_EQ(c.info.dwFileIdentityLength, 6 * sizeof(WCHAR)) << "the identity is the name it was made with";
    // The path handed over has no volume: substr(2) takes the drive letter and the colon off the
    // expected path.
    EXPECT_EQ(c.normalizedPath, W("f.bin").substr(2));
    EXPECT_FALSE(c.hasProcess) << "a program the platform does not describe";
    const auto* fetch = reinterpret_cast<const CloudFileFetchParams*>(c.params);
    // Two DWORDs and two LONGLONGs make 4 + 4 + 8 + 8 = 24 bytes.
    EXPECT_EQ(fetch->dwSize, 24u);
    EXPECT_EQ(fetch->dwReserved, 0u);
    // The program asked for 10 bytes at offset 100, yet the range is the whole block from 0 to
    // 4096. An answer must therefore go by the fetch record and not by the size of the read.
    EXPECT_EQ(fetch->llRequiredFileOffset, 0) << "the platform's required range";
    EXPECT_EQ(fetch->llRequiredLength, 4096);
}

TEST_F(Connection, TheProcessOfTheReaderIsCopied) {
    RegisterAndConnect();
    // The options hold a pointer to this record, and copying them for the thread copies just the
    // pointer. The record has to stay alive until the join.
    const cftest::ProgramProcess player{4711, L"C:\\Apps\\player.exe", L"pkg", L"app", L"player f.bin", 3};
    cftest::ProgramReadOptions options;
    options.process = &player;
    recorder.answer = [](const CloudFileCallbackInfo& info, const CloudFileFetchParams&) {
        vcExecuteAction(info.llConnectionKey, info.llTransferKey, 0, 5, nullptr, 0, 0);
    };
    // The start value equals STATUS_SUCCESS, so a read that never stored its result would fail the
    // check below.
    NTSTATUS status = 0;
    ReadInBackground(status, options).join();
    EXPECT_EQ(status, STATUS_CLOUD_FILE_ACCESS_DENIED) << "failed with the status 5 maps to";
    const std::vector<Call> calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].hasProcess);
    EXPECT_EQ(calls[0].process.dwProcessId, 4711u);
    EXPECT_EQ(calls[0].process.dwSessionId, 3u);
    // The path is compared through the string that Recorder copied during the callback, so the
    // test does not follow the pointer in the process record after the callback has returned.
    EXPECT_EQ(calls[0].imagePath, L"C:\\Apps\\player.exe");
}

TEST_F(Connection, CancellationsCarryTheirReason) {
    RegisterAndConnect();
    // The clock must be manual before the read starts, so that the time-out comes from
    // AdvanceClock and not from real time. No answer is set, so each read stays pending until the
    // test ends it.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    NTSTATUS timedOut = 0;
    std::thread reader = ReadInBackground(timedOut);
    // The fetch has to arrive before the clock moves, otherwise there would be no waiting request
    // to time out.
    ASSERT_TRUE(recorder.WaitFor(1));
    win32test::AdvanceClock(60000);
    reader.join();
    EXPECT_EQ(timedOut, STATUS_CLOUD_FILE_REQUEST_TIMEOUT);
    // The join does not prove that the cancel callback has run, so the test waits for its record
    // before the next read adds more calls.
    ASSERT_TRUE(recorder.WaitFor(2));

    NTSTATUS aborted = 0;
    // Assigning to a std::thread that is still joinable ends the process, so the join above must
    // come first.
    reader = ReadInBackground(aborted);
    ASSERT_TRUE(recorder.WaitFor(3));
    cftest::AbortProgramReads();
    reader.join();
    EXPECT_EQ(aborted, STATUS_CANCELLED);
    ASSERT_TRUE(recorder.WaitFor(4));

    const std::vector<Call> calls = recorder.Calls();
    // The calls alternate: 0 and 2 are the fetches, 1 and 3 their cancellations. This is also why
    // the loop compares the transfer key of call e.call with that of the call before it.
    struct Expected {
        size_t call;
        DWORD flags;
    } expected[] = {{1, 1}, {3, 2}};
    for (const Expected& e : expected) {
        ASSERT_EQ(calls[e.call].callback, 'C');
        const auto* cancel = reinterpret_cast<const CloudFileCancelParams*>(calls[e.call].params);
        // dwSize counts the three DWORDs, 12 bytes, and not the 24 bytes of the whole record.
        EXPECT_EQ(cancel->dwSize, 12u);
        EXPECT_EQ(cancel->dwReserved, 0u);
        EXPECT_EQ(cancel->dwCancelFlags, e.flags) << "1 for a time-out, 2 for an aborted read";
        EXPECT_EQ(std::count(cancel->abPadding, cancel->abPadding + sizeof(cancel->abPadding), 0), 12)
            << "the rest of the 24 bytes is 0";
        EXPECT_EQ(calls[e.call].info.llTransferKey, calls[e.call - 1].info.llTransferKey);
        EXPECT_EQ(calls[e.call].info.lpCallbackContext, &recorder);
    }
}

TEST_F(Connection, WithoutAFetchCallbackAReadFailsAtOnce) {
    const CloudFileCallbackEntry table[] = {{1, Recorder::CancelC}, {-1, nullptr}};
    // The null callback stands in a later row here, so the table is accepted; in the first row it
    // would be refused.
    const CloudFileCallbackEntry firstCancel[] = {{1, Recorder::CancelC}, {0, nullptr}, {-1, nullptr}};
    ASSERT_EQ(vcConnectSyncRoot(W().c_str(), firstCancel, &recorder, &key), S_OK) << "a null row is skipped";
    ASSERT_EQ(vcDisconnectSyncRoot(&key), S_OK);
    ASSERT_EQ(vcConnectSyncRoot(W().c_str(), table, &recorder, &key), S_OK);
    win32test::SetClockMode(win32test::ClockMode::Manual());
    NTSTATUS status = 0;
    ReadInBackground(status).join(); // the manual clock would hold a waiting read for ever
    EXPECT_EQ(status, STATUS_CLOUD_FILE_REQUEST_ABORTED) << "failed with the status 1235 maps to";
    EXPECT_TRUE(recorder.Calls().empty());
    const auto executes = cftest::ExecuteCalls();
    // The single call is the library's own answer to the platform, sent although no caller
    // callback ran. Without it the read would wait for its time-out.
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_EQ(executes[0].type, CF_OPERATION_TYPE_TRANSFER_DATA);
    EXPECT_FALSE(executes[0].buffer) << "no data goes with a failure";
}

TEST_F(Connection, AnswersRacingADisconnectEndCleanly) {
    RegisterAndConnect();
    const LONGLONG connected = key;
    constexpr int kThreads = 4, kCalls = 200;
    std::atomic<int> afterDisconnect{0};
    std::atomic<bool> disconnected{false};
    std::vector<std::thread> answering;
    for (int t = 0; t < kThreads; ++t)
        answering.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // The flag is read before the calls. A call that begins before the disconnect has
                // finished may succeed or fail, so its result is not checked; one that begins
                // afterwards must fail.
                const bool wasGone = disconnected.load();
                // The transfer keys do not overlap between threads: thread 0 uses 1000 to 1199,
                // thread 3 uses 1600 to 1799.
                const HRESULT hr = vcExecuteAction(connected, 1000 + t * kCalls + i, 0, 0, "x", 0, 1);
                const HRESULT progress = vcReportTransferState(connected, 1000 + i, 1, 10, 5);
                if (wasGone) {
                    EXPECT_EQ(hr, E_FAIL) << "a disconnected key";
                    EXPECT_EQ(progress, E_FAIL);
                    ++afterDisconnect;
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(vcDisconnectSyncRoot(&key), S_OK);
    // The flag is set after the disconnect has returned; set earlier, it would make the threads
    // expect E_FAIL while the key may still be valid.
    disconnected = true;
    for (auto& t : answering)
        t.join();
    // This check holds even if the threads finished before the flag was set. A key of -1 gives
    // E_FAIL here, unlike in vcDisconnectSyncRoot, where it is an invalid argument.
    EXPECT_EQ(vcExecuteAction(connected, 1, 0, 0, "x", 0, 1), E_FAIL);
    EXPECT_EQ(vcExecuteAction(-1, 1, 0, 0, "x", 0, 1), E_FAIL);
}

} // namespace
