// The shell extension's pipe client against a bare socket pair, in one run: 10,000
// overlay-state transactions of CTelvaCachePipe (532-byte request, 4100-byte reply, through
// the named-pipe stand-in to the scripted server) against 10,000 request-reply pairs of the
// same sizes on a SOCK_SEQPACKET socket pair served by a second thread. The last line is
// the ratio of the two times (target at most 2).
//
//   pipe_transact [count]     (default 10000)
//
// The platform's per-user places live in a fresh folder under $TMPDIR or /tmp for the run.
#include "TransferBench.h"
#include "ScriptedPipeServer.h"
#include "TelvaCachePipe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double RawPairs(int count) {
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
    TelvaPipeRequest request;
    std::memset(&request, 0, sizeof(request));
    request.nCommand = TELVA_PIPE_SYNC_STATE;
    TelvaPipeReply reply;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (send(fds[0], &request, sizeof(request), 0) != sizeof(request) ||
            recv(fds[0], &reply, sizeof(reply), 0) != sizeof(reply) || reply.nResult != 3)
            return -1;
    }
    const double seconds = Seconds(start);
    server.join();
    close(fds[0]);
    close(fds[1]);
    return seconds;
}

double PipeTransactions(int count) {
    telvatest::ScriptedPipeServer server(BuildCachePipeName());
    if (!server.Start()) {
        fprintf(stderr, "the pipe server did not start (%u)\n", GetLastError());
        return -1;
    }
    server.SetAnswer(TELVA_PIPE_SYNC_STATE, telvatest::PipeAnswer{3});
    CTelvaCachePipe pipe;
    TelvaPipeReply reply;
    if (!pipe.EnsureConnected()) {
        fprintf(stderr, "no connection to the pipe server (%u)\n", GetLastError());
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        reply.nResult = 0;
        if (!pipe.Transact(L"C:\\Sync\\Pair\\folder\\file.txt", &reply, TELVA_PIPE_SYNC_STATE) ||
            reply.nResult != 3) {
            fprintf(stderr, "transaction %d failed (%u)\n", i, GetLastError());
            return -1;
        }
    }
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const std::string home = transferbench::MakeFolder("telva-pipe-bench");
    if (home.empty())
        return 1;
    setenv("TELVA_HOME", home.c_str(), 1);

    const double raw = RawPairs(count);
    const double pipe = PipeTransactions(count);
    std::error_code removed;
    if (std::filesystem::remove_all(home, removed) == static_cast<std::uintmax_t>(-1))
        fprintf(stderr, "could not remove %s\n", home.c_str());
    if (raw <= 0 || pipe <= 0) {
        fprintf(stderr, "a side failed (raw %.4f s, pipe %.4f s)\n", raw, pipe);
        return 1;
    }
    printf("%d transactions: CTelvaCachePipe %.4f s (%.1f us each), socket pair %.4f s (%.1f us each)\n",
           count, pipe, pipe * 1e6 / count, raw, raw * 1e6 / count);
    printf("ratio %.2f (target <= 2.00)\n", pipe / raw);
    return 0;
}
