// The shell extension's clients of a running program, as a child routine of the test program:
// clients that ask and read each reply, and clients that ask and never read one, each on a
// pipe instance of its own, until the program has gone.
#include "TelvaPipeProtocol.h"
#include "TestEnv.h"

#include "Win32.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The user's SID text, which the program's pipe name ends in.
std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::wstring();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    std::wstring text;
    LPWSTR sid = nullptr;
    if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

bool Gone(pid_t pid) {
    return kill(pid, 0) != 0;
}

// Asks "alive" and reads the answer until the pipe ends; the number of answers.
int Read(HANDLE pipe, pid_t program, Clock::time_point until) {
    int answered = 0;
    while (Clock::now() < until) {
        TelvaPipeRequest request;
        std::memset(&request, 0, sizeof(request));
        request.nCommand = 4;
        DWORD written = 0;
        if (!WriteFile(pipe, &request, sizeof(request), &written, nullptr))
            return answered;
        DWORD waiting = 0;
        while (Clock::now() < until && PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) &&
               !waiting)
            usleep(1000);
        if (!waiting)
            return answered;
        TelvaPipeReply reply;
        DWORD read = 0;
        if (!ReadFile(pipe, &reply, sizeof(reply), &read, nullptr))
            return answered;
        ++answered;
    }
    return -1; // the pipe outlived the bound
}

} // namespace

// The arguments: the program's TELVA_HOME, its process id, a file written once every client
// is connected, the number of clients that read and of those that never read. Ends with 0
// once the program is gone and every reading client saw its pipe end after at least one
// answer; 1 when a client could not connect or a pipe outlived the program by 30 s.
TELVA_CHILD(shell_pipe_clients) {
    if (args.size() != 5)
        return 2;
    // Before the platform layer's first call: its places are then the program's.
    setenv("TELVA_HOME", args[0].c_str(), 1);
    const pid_t program = static_cast<pid_t>(std::atoi(args[1].c_str()));
    const int readers = std::atoi(args[3].c_str()), deaf = std::atoi(args[4].c_str());
    const std::wstring name = L"\\\\.\\Pipe\\VornTelvaCache" + UserSid();
    std::vector<HANDLE> pipes;
    for (int i = 0; i < readers + deaf; ++i) {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 3000 && pipe == INVALID_HANDLE_VALUE && !Gone(program); ++attempt) {
            pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
                usleep(10000);
        }
        if (pipe == INVALID_HANDLE_VALUE)
            return 1;
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
        pipes.push_back(pipe);
    }
    // Far more requests than the replies the pipe holds: the worker of each such client is
    // held in its write.
    for (int i = readers; i < readers + deaf; ++i)
        for (int n = 0; n < 100; ++n) {
            TelvaPipeRequest request;
            std::memset(&request, 0, sizeof(request));
            request.nCommand = 4;
            DWORD written = 0;
            if (!WriteFile(pipes[i], &request, sizeof(request), &written, nullptr))
                return 1;
        }
    if (FILE* marker = fopen(args[2].c_str(), "w"))
        fclose(marker);
    // The bound runs from now: the test stops the program within it.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(90);
    std::vector<int> answers(static_cast<size_t>(readers), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i)
        threads.emplace_back([&, i] {
            answers[static_cast<size_t>(i)] = Read(pipes[static_cast<size_t>(i)], program, until);
        });
    for (std::thread& thread : threads)
        thread.join();
    while (!Gone(program) && Clock::now() < until)
        usleep(10000);
    for (HANDLE pipe : pipes)
        CloseHandle(pipe);
    if (!Gone(program))
        return 1;
    for (int answered : answers)
        if (answered < 1)
            return 1;
    return 0;
}
