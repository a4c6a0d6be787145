// I/O completion ports and overlapped results: packets in order, time-outs on the clock,
// a closed port, a killed waiter, handle binding, GetOverlappedResult on a pending and an
// ended request.
#include "FileTestSupport.h"

#include <atomic>
#include <thread>

namespace {

using filetest::FileTest;
using win32test::ClockMode;

class CompletionPort : public FileTest {};

TEST_F(CompletionPort, PostedPacketsComeOutInOrderThenTheWaitTimesOut) {
    // With no file handle and no existing port, the call makes a fresh port that nothing is bound
    // to, so the packets in it are the posted ones.
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    ASSERT_NE(port, nullptr);
    OVERLAPPED first{}, second{};
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 7, 11, &first));
    // The second packet has a null record and still comes out with a TRUE result further down. A
    // null record alone therefore does not mean a time-out; the return value must be looked at as
    // well.
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 0, nullptr)) << "a packet without a record is allowed";
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 9, 22, &second));

    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED ov = nullptr;
    // A time-out of 0 only polls. All three packets are already queued, so none of these reads may
    // block.
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(key, 11u);
    EXPECT_EQ(ov, &first);
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(ov, nullptr);
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
    EXPECT_EQ(ov, &second);

    // The record pointer is set to something other than null first, so the null seen after the
    // time-out must have been written by the call.
    ov = &first;
    SetLastError(0);
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT)) << "an empty port times out with 258";
    EXPECT_EQ(ov, nullptr) << "a time-out hands out no record";
    EXPECT_TRUE(CloseHandle(port));

    // The variable still holds the old handle value after the close, so this checks that a stale
    // port handle is refused.
    EXPECT_FALSE(PostQueuedCompletionStatus(port, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(CompletionPort, TheTimeOutRunsOnTheClock) {
    // On the manual clock the 60000 ms wait costs no real minute; the test moves the time itself
    // with AdvanceClock.
    win32test::SetClockMode(ClockMode::Manual());
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    std::atomic<DWORD> error{0};
    std::thread waiter([&] {
        DWORD bytes;
        ULONG_PTR key;
        LPOVERLAPPED ov;
        if (!GetQueuedCompletionStatus(port, &bytes, &key, &ov, 60000))
            error = GetLastError();
    });
    // The thread must already be blocked before the clock moves. If it began its wait after an
    // advance, its time-out would count from the later time and the join below would hang. The two
    // steps, 59999 and 1, add up to exactly 60000.
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    win32test::AdvanceClock(59999);
    EXPECT_TRUE(win32test::WaitersBlocked(1, 100)) << "still waiting 1 ms before the time-out";
    win32test::AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(error.load(), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(port);
}

TEST_F(CompletionPort, ClosingThePortReleasesItsWaitersWith735) {
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    std::atomic<DWORD> error{0};
    std::atomic<bool> cleared{false};
    std::thread waiter([&] {
        DWORD bytes;
        ULONG_PTR key;
        OVERLAPPED dummy{};
        // Starting from a real record shows that the failed call itself clears the pointer.
        LPOVERLAPPED ov = &dummy;
        if (!GetQueuedCompletionStatus(port, &bytes, &key, &ov, INFINITE))
            error = GetLastError();
        cleared = ov == nullptr;
    });
    // The close has to hit a thread that is already inside the wait. A thread that called only
    // afterwards would meet a closed handle, which is a different error from the abandoned wait.
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    ASSERT_TRUE(CloseHandle(port));
    waiter.join();
    EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_ABANDONED_WAIT_0));
    EXPECT_TRUE(cleared.load());
}

TEST_F(CompletionPort, AKilledWaiterGets995) {
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    // CreateThread takes a plain function and one pointer, so the lambda cannot capture and gets
    // its data through this struct. It lives in the test's frame and must outlast the thread.
    struct Args {
        HANDLE port;
        std::atomic<DWORD> error{0};
    } args{port};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            DWORD bytes;
            ULONG_PTR key;
            LPOVERLAPPED ov;
            if (!GetQueuedCompletionStatus(a->port, &bytes, &key, &ov, INFINITE))
                a->error = GetLastError();
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    // The error is stored by the thread's own code after its wait returns. Finding 995 there shows
    // that the termination ended the wait and let the thread run on, and did not just make it
    // vanish.
    ASSERT_TRUE(TerminateThread(thread, 1));
    // This wait also orders the thread's store before the read of args.error.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(args.error.load(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(thread);
    CloseHandle(port);
}

TEST_F(CompletionPort, AHandleBindsOnceToANewOrAnExistingPort) {
    MakeDir(P("a"));
    MakeDir(P("b"));
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS, and binding to a port needs
    // FILE_FLAG_OVERLAPPED. The share mode 3 is read plus write.
    HANDLE a = Open(W("a"), OPEN_EXISTING, FILE_LIST_DIRECTORY, 3,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
    HANDLE b = Open(W("b"), OPEN_EXISTING, FILE_LIST_DIRECTORY, 3,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);

    HANDLE port = CreateIoCompletionPort(a, nullptr, 1, 0);
    ASSERT_NE(port, nullptr) << "binding with no port makes one";
    EXPECT_EQ(CreateIoCompletionPort(b, port, 2, 0), port) << "binding to an existing port answers that port";
    // Neither the same port nor a new key makes a second binding acceptable: a is already bound
    // with key 1.
    EXPECT_EQ(CreateIoCompletionPort(a, port, 3, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "a handle binds once";
    // Without a file handle there is nothing to bind, so naming an existing port here is an error
    // and not a request for a new port.
    EXPECT_EQ(CreateIoCompletionPort(INVALID_HANDLE_VALUE, port, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(CreateIoCompletionPort(event, port, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "only files and folders bind";

    CloseHandle(event);
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(port);
}

TEST_F(CompletionPort, OverlappedResultOfAPendingThenAnEndedRead) {
    HANDLE dir =
        Open(W(), OPEN_EXISTING, FILE_LIST_DIRECTORY, 3, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    // ReadDirectoryChangesW wants a buffer aligned to a DWORD.
    alignas(4) BYTE buffer[1024];
    OVERLAPPED ov{};
    // The event is manual-reset because it is looked at twice: GetOverlappedResult waits on it and
    // the check after that must still find it set. An auto-reset event would be used up by the
    // first wait.
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(ReadDirectoryChangesW(dir, buffer, sizeof(buffer), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                      nullptr, &ov, nullptr));
    EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
    DWORD bytes = 1;
    EXPECT_FALSE(GetOverlappedResult(dir, &ov, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE)) << "a pending request answers 996";

    // Creating this file is the change that completes the read, so it must come after the request
    // was seen pending.
    Put(P("x"), "");
    EXPECT_TRUE(GetOverlappedResult(dir, &ov, &bytes, TRUE)) << "waits on the record's event";
    EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0) << "the event is set";
    EXPECT_GT(bytes, 0u);

    // A read whose record has no event is waited for as well, and CancelIo ends it.
    OVERLAPPED plain{};
    ASSERT_TRUE(ReadDirectoryChangesW(dir, buffer, sizeof(buffer), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                      nullptr, &plain, nullptr));
    // CancelIo ends the requests that the calling thread issued, so it has to run on the thread
    // that started the read.
    EXPECT_TRUE(CancelIo(dir));
    EXPECT_FALSE(GetOverlappedResult(dir, &plain, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // The count was positive after the first read, so 0 here shows that the failed call stored it.
    EXPECT_EQ(bytes, 0u);

    CloseHandle(ov.hEvent);
    CloseHandle(dir);
}

} // namespace
