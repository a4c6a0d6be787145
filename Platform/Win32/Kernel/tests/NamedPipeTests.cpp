// Named pipes: a server's instances and the clients that take them, message boundaries,
// the transaction a request-and-reply client makes, overlapped requests and their cancel,
// and the answers when the other end is gone, busy or another program's.
#include "Win32.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using telvatest::TelvaTest;

// Every test here and both child processes use this one name, so a test has to close all its ends:
// a leftover instance would change what the next test finds.
const wchar_t kName[] = L"\\\\.\\pipe\\TelvaPipeTest";

class NamedPipeTest : public TelvaTest {
protected:
    // Runs even when a failed assertion left the test early. Putting the real clock back keeps a
    // manual clock from leaving the time-outs of later tests without anything to move them.
    void TearDown() override {
        win32test::SetClockMode(win32test::ClockMode::Real());
        TelvaTest::TearDown();
    }

    // Creates one more instance of the name: duplex, message type and message read mode, with
    // 4096-byte buffers. `openFlags` is added to the open mode, which is where overlapped use and
    // the first-instance demand go.
    static HANDLE Server(DWORD maxInstances = PIPE_UNLIMITED_INSTANCES, DWORD openFlags = 0) {
        return CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX | openFlags,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, maxInstances, 4096, 4096, 0,
                                nullptr);
    }
    // Opens a client end and leaves the last error untouched for the caller to check. The end
    // starts in byte read mode whatever the server's type, so a transaction needs `MessageMode`
    // first.
    static HANDLE Client(DWORD flags = 0, const wchar_t* name = kName) {
        return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    static bool MessageMode(HANDLE client) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        return SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
    }
    // Returns nothing because a fatal assertion can only be used in a void function; such a
    // failure leaves this helper and not the calling test. It passes no OVERLAPPED, so it is meant
    // for ends opened without the overlapped flag.
    static void Write(HANDLE h, const std::string& text) {
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
        EXPECT_EQ(done, text.size());
    }
};

TEST_F(NamedPipeTest, AClientTakesAnInstanceAndMessagesKeepTheirBoundaries) {
    EXPECT_EQ(Client(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "no such pipe yet";

    HANDLE server = Server();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Both the `PIPE` part and the name itself differ in case from what the server gave.
    HANDLE client = Client(0, L"\\\\.\\PIPE\\telvapipetest");
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << "names compare without case; error " << GetLastError();
    EXPECT_EQ(GetFileType(client), static_cast<DWORD>(FILE_TYPE_PIPE));
    // A FALSE answer with 535 is no failure: the client has already taken the instance, and the
    // two ends can talk at once.
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED))
        << "a client that came before ConnectNamedPipe gives 535";

    // Both messages are queued before the first read. A byte stream would run them together,
    // whereas here no read may go past the end of a message.
    Write(client, "first message");
    Write(client, "second");
    char buffer[64] = {};
    DWORD done = 0;
    // The first message has 13 bytes. Five fit the buffer and 8 remain, which is what the peek
    // expects and what the next read returns as " message".
    EXPECT_FALSE(ReadFile(server, buffer, 5, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA)) << "a short buffer gets 234";
    EXPECT_EQ(std::string(buffer, done), "first");
    DWORD available = 0, left = 0;
    // Peeking takes nothing, so the read below still finds the same 8 bytes. The 6 bytes of the
    // second message are not part of the expected figure.
    ASSERT_TRUE(PeekNamedPipe(server, nullptr, 0, nullptr, &available, &left));
    EXPECT_EQ(available, 8u) << "the rest of the message waits";
    ASSERT_TRUE(ReadFile(server, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), " message");
    ASSERT_TRUE(ReadFile(server, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "second") << "the next message on its own";

    Write(server, "reply");
    ASSERT_TRUE(ReadFile(client, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "reply");

    CloseHandle(client);
    CloseHandle(server);
    // Both ends have been closed, so the name must give the same answer as before the first server
    // was made.
    EXPECT_EQ(Client(), INVALID_HANDLE_VALUE) << "the name goes with its last instance";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamedPipeTest, WithoutAFreeInstanceClientsAreBusyAndWaitNamedPipeWaitsOnTheClock) {
    // With no instance of the name at all there is nothing to wait for, so the answer is "not
    // found" and not a time-out.
    EXPECT_FALSE(WaitNamedPipeW(kName, 50));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "waiting for a missing pipe";

    // A maximum of one instance makes a single client enough to use up the pipe. Everything below
    // about busy answers depends on it.
    HANDLE server = Server(1);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WaitNamedPipeW(kName, 50)) << "a free instance answers at once";
    HANDLE first = Client();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The limit refuses a second instance from the very process that owns the name, with the same
    // 231 a client gets when none is free.
    EXPECT_EQ(Server(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY)) << "no instance past the maximum";

    EXPECT_EQ(Client(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY)) << "every instance taken: 231";

    // From here on time-outs move only with `AdvanceClock`, so the 50 ms limit can be tested to
    // the millisecond: 49 must not end the wait and one more must.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<int> result{-1};
    std::atomic<DWORD> error{0};
    std::thread waiter([&] {
        // The last error belongs to a thread, so the waiter has to store its own; reading it from
        // the test's thread would give an unrelated value.
        result = WaitNamedPipeW(kName, 50);
        error = GetLastError();
    });
    // The clock may move only after the waiter is blocked. A wait that began after the first
    // advance would count its 50 ms from a later time and would not end at the total of 50.
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    win32test::AdvanceClock(49);
    EXPECT_EQ(result.load(), -1) << "still waiting before the time-out";
    win32test::AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));

    // The server lets its client go and listens again: a waiter wakes then, without the
    // clock moving, and the instance is free.
    std::atomic<int> woke{-1};
    std::thread freed([&] { woke = WaitNamedPipeW(kName, 50); });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    // Ends the first client's connection, although that client's handle stays open until the end
    // of the test. The instance is free again only once the server listens, which the next line
    // starts.
    ASSERT_TRUE(DisconnectNamedPipe(server));
    // A blocking connect returns only when a client comes, so it needs a thread of its own. It
    // ends when the second client opens the pipe further down.
    std::thread connect([&] { EXPECT_TRUE(ConnectNamedPipe(server, nullptr)); });
    // Polls for about five seconds in real time, because the manual clock stands still. The bound
    // turns a missed wake-up into a failed check rather than a hang.
    for (int i = 0; i < 5000 && woke.load() == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(woke.load(), 1) << "the waiter wakes when the instance listens";
    // If the waiter was not woken, this runs out its 50 ms so that the join can return; if it was,
    // the advance changes nothing for it.
    win32test::AdvanceClock(50);
    freed.join();
    EXPECT_TRUE(WaitNamedPipeW(kName, 50));
    HANDLE second = Client();
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    connect.join();
    // Three opens were tried: the first client, the one refused as busy, and the second client.
    // Waits for the pipe and creations of instances do not count, and the count is found under
    // another case of the name.
    EXPECT_EQ(win32test::PipeOpenAttempts(L"\\\\.\\pipe\\TELVAPIPETEST"), 3u);
    CloseHandle(second);
    CloseHandle(first);
    CloseHandle(server);
}

TEST_F(NamedPipeTest, TransactNamedPipeSendsOneMessageAndReadsTheReply) {
    HANDLE server = Server();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = Client();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    char reply[16] = {};
    DWORD done = 0;
    // The refusal is for the read mode alone: the same call on the same end succeeds after
    // `MessageMode`.
    EXPECT_FALSE(TransactNamedPipe(client, (void*)"ask", 3, reply, sizeof(reply), &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PIPE)) << "a client starts in byte read mode";
    ASSERT_TRUE(MessageMode(client));

    // The transaction blocks until its reply is there, so the server's side has to run on another
    // thread. The reply of 13 bytes fits the 16-byte buffer, so the client gets it whole.
    std::thread answer([&] {
        char request[16] = {};
        DWORD n = 0;
        if (ReadFile(server, request, sizeof(request), &n, nullptr))
            WriteFile(server, "answer to ask", 13, &n, nullptr);
    });
    ASSERT_TRUE(TransactNamedPipe(client, (void*)"ask", 3, reply, sizeof(reply), &done, nullptr));
    answer.join();
    EXPECT_EQ(std::string(reply, done), "answer to ask");

    // Leaves a message waiting at the client. A transaction takes the next message as its reply,
    // so letting it start would pair the request with an answer to something else.
    Write(server, "stale");
    EXPECT_FALSE(TransactNamedPipe(client, (void*)"ask", 3, reply, sizeof(reply), &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY))
        << "an unread message refuses a transaction";
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipeTest, AnOverlappedTransactionCompletesOnItsEventOrEndsWith995OnCancelIo) {
    HANDLE server = Server();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = Client(FILE_FLAG_OVERLAPPED);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(MessageMode(client));
    // Created already signalled, so that the time-out checked after the start can only mean that
    // the transaction reset it.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    char reply[16] = {};
    DWORD done = 0;

    // Nobody has answered yet, so the call returns at once with 997. From here until completion
    // `overlapped`, `reply` and the event belong to the request and must stay in place.
    EXPECT_FALSE(TransactNamedPipe(client, (void*)"one", 3, reply, sizeof(reply), &done, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the event is reset at the start";
    // Asks without waiting. A request still running gives 996, which a caller has to tell from a
    // request that failed.
    EXPECT_FALSE(GetOverlappedResult(client, &overlapped, &done, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    char request[8];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(server, request, sizeof(request), &n, nullptr));
    Write(server, "reply one");
    // The result is fetched only after the event is set; by then the reply is in the buffer and
    // `done` receives its length of 9.
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(client, &overlapped, &done, FALSE));
    EXPECT_EQ(std::string(reply, done), "reply one");

    // No reply comes: CancelIo ends the request, and the late reply is never written into
    // the buffer.
    std::memset(reply, 0, sizeof(reply));
    // The same OVERLAPPED and event are used again, which is allowed only because the first
    // request has completed.
    EXPECT_FALSE(TransactNamedPipe(client, (void*)"two", 3, reply, sizeof(reply), &done, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // CancelIo reaches the requests the calling thread itself started on this handle, so it has to
    // be called from the thread that began the transaction. The event must be set as soon as it
    // returns, hence the wait of 0 below.
    ASSERT_TRUE(CancelIo(client));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(client, &overlapped, &done, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // The request had already gone out when the cancel came, so the server still receives it. Only
    // the wait for the reply was ended.
    ASSERT_TRUE(ReadFile(server, request, sizeof(request), &n, nullptr));
    Write(server, "late");
    // Gives the late message time to arrive. The buffer was zeroed before the request, so a first
    // byte other than 0 would show a write by the cancelled request.
    Sleep(20);
    EXPECT_EQ(reply[0], 0);

    CloseHandle(event);
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipeTest, AnEndWhosePeerWentAnswersAsOnWindows) {
    HANDLE server = Server();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = Client();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(MessageMode(client));
    DWORD state = 0, instances = 0;
    // The state of the client end reports message read mode only because `MessageMode` set it
    // above; the number of instances is asked for but not compared.
    ASSERT_TRUE(GetNamedPipeHandleStateW(client, &state, &instances, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(state, static_cast<DWORD>(PIPE_READMODE_MESSAGE));
    wchar_t user[64];
    EXPECT_FALSE(GetNamedPipeHandleStateW(client, &state, nullptr, nullptr, nullptr, user, 64));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "no user name on a client end";

    // After the disconnect each end and each operation has its own answer: the server's read gives
    // 233, while on the client a read gives 109, a write 232 and a transaction 233. Callers decide
    // by these codes what to do next, so they must not be merged.
    ASSERT_TRUE(DisconnectNamedPipe(server));
    char buffer[8];
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(server, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED)) << "a disconnected server end";
    EXPECT_FALSE(GetNamedPipeHandleStateW(client, &state, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    EXPECT_FALSE(ReadFile(client, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(WriteFile(client, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    // The client was put in message read mode at the start; in byte mode the transaction would be
    // refused with ERROR_BAD_PIPE, and the missing peer would not be tested.
    EXPECT_FALSE(TransactNamedPipe(client, (void*)"x", 1, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    EXPECT_FALSE(DisconnectNamedPipe(client));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION)) << "only a server end disconnects";
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipeTest, AnOverlappedConnectCompletesWhenAClientComesOrEndsWithCancelIo) {
    HANDLE server = Server(PIPE_UNLIMITED_INSTANCES, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    // No client is there yet, so the connect stays pending with 997. A client that had come first
    // would give 535 here.
    EXPECT_FALSE(ConnectNamedPipe(server, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    HANDLE client = Client();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    DWORD done;
    // Asked without waiting, because the event has already told that the connect is complete. The
    // byte count it stores has no meaning for a connect and is not checked.
    EXPECT_TRUE(GetOverlappedResult(server, &overlapped, &done, FALSE));
    CloseHandle(client);

    // The first server handle is still open, so this is a second instance of the name. Its connect
    // finds no client, since the only one has been closed, and so stays pending for the cancel.
    HANDLE second = Server(PIPE_UNLIMITED_INSTANCES, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(second, INVALID_HANDLE_VALUE) << "a further instance of the name";
    EXPECT_FALSE(ConnectNamedPipe(second, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(CancelIo(second));
    // Waiting for the result is fine here because the cancel has ended the request; if the cancel
    // had no effect, this call would wait for a client that never comes.
    EXPECT_FALSE(GetOverlappedResult(second, &overlapped, &done, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // The flag demands that no instance of the name exists. Two are open, so the creation is
    // refused with 5 although the number of instances is unlimited.
    EXPECT_EQ(Server(PIPE_UNLIMITED_INSTANCES, FILE_FLAG_FIRST_PIPE_INSTANCE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "not the first instance";
    CloseHandle(event);
    CloseHandle(second);
    CloseHandle(server);
}

TEST_F(NamedPipeTest, AKilledThreadsBlockingReadEndsWith995) {
    HANDLE server = Server();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = Client();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Lives on the test's stack and is shared with the thread, so the test has to wait for the
    // thread's end before it reads the error or returns. The atomic starts at 0, which means that
    // no error was stored.
    struct Args {
        HANDLE server;
        std::atomic<DWORD> error{0};
    } args{server};
    // TerminateThread needs a thread handle, which CreateThread returns. The lambda captures
    // nothing, as a plain thread function has to, so its data travels through the void pointer.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            char buffer[8];
            DWORD done;
            // The read is expected to return with 995 when the thread is terminated, so that this
            // line can still store the error before the thread ends.
            if (!ReadFile(a->server, buffer, sizeof(buffer), &done, nullptr))
                a->error = GetLastError();
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Gives the thread time to block in its read. The client never writes, so nothing but the
    // termination can end that read.
    Sleep(20);
    ASSERT_TRUE(TerminateThread(thread, 1));
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(args.error.load(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(thread);
    CloseHandle(client);
    CloseHandle(server);
}

TELVA_CHILD(pipe_owner) {
    // A single instance owned by another process. The parent's own attempt to make one must fail
    // with 5 and not with 231, even though the maximum is reached too.
    HANDLE server = CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE)
        return 10;
    // The parent may open the pipe before or after this call. If it came first the connect answers
    // FALSE with 535, which counts as connected.
    if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
        return 11;
    char buffer[8];
    DWORD done;
    ReadFile(server, buffer, sizeof(buffer), &done, nullptr); // until the parent closes
    CloseHandle(server);
    return 0;
}

TELVA_CHILD(pipe_client_as_other_user) {
    // The group is changed first because a process that has given up root may no longer change it.
    // Exit code 20 means that the change of user failed, and 21 that the pipe was not refused as
    // expected.
    if (setgid(65534) != 0 || setuid(65534) != 0)
        return 20;
    HANDLE client = CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return client == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 21;
}

TEST_F(NamedPipeTest, ANameAnotherProgramOwnsIsRefusedAndSoIsAnotherUser) {
    auto owner = telvatest::StartChild("pipe_owner");
    HANDLE client = INVALID_HANDLE_VALUE;
    // The child needs time to start and create its pipe, so the open is tried up to 500 times with
    // 10 ms between tries, about five seconds in all.
    for (int i = 0; i < 500 && client == INVALID_HANDLE_VALUE; ++i) {
        client = Client();
        if (client == INVALID_HANDLE_VALUE)
            usleep(10000);
    }
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << "the child's pipe";
    EXPECT_EQ(Server(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "another program owns the name";
    // The child sits in a read that ends when this end closes. Waiting for it before the close
    // would leave both sides waiting for each other.
    CloseHandle(client);
    EXPECT_EQ(owner.Wait(), 0);

    // Only the second half needs root. The checks above have run by now, and a failure among them
    // still counts although the test is then marked as skipped.
    if (geteuid() != 0)
        GTEST_SKIP() << "playing another user needs root";
    // The child has exited, and with it went the last instance, so this process may now own the
    // name.
    HANDLE server = Server();
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << "the name is free again";
    auto other = telvatest::StartChild("pipe_client_as_other_user");
    EXPECT_EQ(other.Wait(), 0) << "a client of another uid is refused with 5";
    CloseHandle(server);
}

} // namespace
