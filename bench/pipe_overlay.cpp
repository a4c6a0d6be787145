// The controller's pipe server answering the shell extension, against a bare socket
// echo, in one run: 10,000 overlay-state requests (command 1, 532-byte request, 4100-byte
// reply) for files of a pair, through the named-pipe stand-in to the server thread, a
// client's worker (its idle poll) and the walk over the listed connections' pairs, against
// 10,000 request-reply pairs of the same sizes on a SOCK_SEQPACKET socket pair served by a
// second thread. The pair's answer is a test double's: what is measured is the pipe, the
// worker and the dispatch. The last line is the pipe's rate over the echo's (target at
// least 0.2).
//
//   pipe_overlay [count]     (default 10000)
//
// The platform's per-user places live in a fresh folder under $TMPDIR or /tmp for the run.
#include "TransferBench.h"
#include "TelvaDlg.h"

#include "FakeApplication.h"
#include "FakeSession.h"

#include "TelvaPipeProtocol.h"
#include "Text.h"
#include "Win32.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TelvaPipeRequest Request(const std::wstring& path) {
    TelvaPipeRequest request;
    std::memset(&request, 0, sizeof(request));
    request.nCommand = TELVA_PIPE_SYNC_STATE;
    const std::u16string units = win32::WideToUtf16(path);
    std::memcpy(request.szPath, units.data(), std::min<size_t>(units.size(), kTelvaPipePathChars) * 2);
    return request;
}

double Echo(int count) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
        return -1;
    std::thread server([fd = fds[1], count] {
        TelvaPipeRequest request;
        TelvaPipeReply reply;
        std::memset(&reply, 0, sizeof(reply));
        for (int i = 0; i < count; ++i) {
            if (recv(fd, &request, sizeof(request), 0) != sizeof(request))
                break;
            reply.nResult = 3;
            if (send(fd, &reply, sizeof(reply), 0) != sizeof(reply))
                break;
        }
    });
    const TelvaPipeRequest request = Request(L"C:\\Sync\\Pair\\folder\\file.txt");
    TelvaPipeReply reply;
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count && ok; ++i)
        ok = send(fds[0], &request, sizeof(request), 0) == sizeof(request) &&
             recv(fds[0], &reply, sizeof(reply), 0) == sizeof(reply) && reply.nResult == 3;
    const double seconds = Seconds(start);
    shutdown(fds[0], SHUT_RDWR);
    server.join();
    close(fds[0]);
    close(fds[1]);
    return ok ? seconds : -1;
}

double Pipe(int count) {
    telvatest::FakeApplication app;
    auto dlg = std::make_unique<CTelvaDlg>();
    auto* connection = new telvatest::FakeConnection;
    connection->m_unConnectionID = 1;
    dlg->m_ConnectionArray.Add(1, connection);
    // Pairs before the one asked, so that the walk passes others first.
    for (UINT32 id = 1; id <= 3; ++id) {
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strMonitoredPath.Format(L"C:\\Sync\\Pair%u", id);
        connection->AddSession(pair);
    }
    // The clients' threads report to the controller's window.
    if (!dlg->CreateEx(0, nullptr, L"Telva", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr)) {
        fprintf(stderr, "no controller window (%u)\n", GetLastError());
        return -1;
    }
    if (!dlg->StartPipeServer()) {
        fprintf(stderr, "the pipe server did not start (%u)\n", GetLastError());
        return -1;
    }
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 500 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreateFileW(CTelvaDlg::GetPipeName(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            Sleep(10);
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "no connection to the pipe server (%u)\n", GetLastError());
        return -1;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    std::wstring paths[8];
    for (int i = 0; i < 8; ++i)
        paths[i] = L"C:\\Sync\\Pair3\\folder\\file" + std::to_wstring(i) + L".txt";
    TelvaPipeReply reply;
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count && ok; ++i) {
        const TelvaPipeRequest request = Request(paths[i % 8]);
        DWORD written = 0, read = 0;
        ok = WriteFile(pipe, &request, sizeof(request), &written, nullptr) && written == sizeof(request) &&
             ReadFile(pipe, &reply, sizeof(reply), &read, nullptr) && read == sizeof(reply) &&
             reply.nResult == 3;
        if (!ok)
            fprintf(stderr, "request %d failed (%u, result %d)\n", i, GetLastError(), reply.nResult);
    }
    const double seconds = Seconds(start);
    CloseHandle(pipe);
    dlg->StopPipeServer();
    dlg->DestroyWindow();
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const std::string home = transferbench::MakeFolder("telva-pipe-overlay");
    if (home.empty())
        return 1;
    setenv("TELVA_HOME", home.c_str(), 1);

    const double echo = Echo(count);
    const double pipe = Pipe(count);
    std::error_code removed;
    if (std::filesystem::remove_all(home, removed) == static_cast<std::uintmax_t>(-1))
        fprintf(stderr, "could not remove %s\n", home.c_str());
    if (echo <= 0 || pipe <= 0) {
        fprintf(stderr, "a side failed (echo %.4f s, pipe %.4f s)\n", echo, pipe);
        return 1;
    }
    printf("%d requests: pipe server %.4f s (%.1f us each), socket echo %.4f s (%.1f us each)\n", count, pipe,
           pipe * 1e6 / count, echo, echo * 1e6 / count);
    printf("ratio %.3f (pipe rate / echo rate, target >= 0.2)\n", echo / pipe);
    return 0;
}
