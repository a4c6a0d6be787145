// How fast a file comes from a LAN peer through the library's download export, against the
// curl command-line tool posting the same download request to the same peer over TLS, in
// one run on loopback.
//
//   lan_download [MiB]     (default 256)
//
// The library side is OstraCopyandMoveFileToPath with the LAN-peer connection's file as
// the source (into a temporary file, then moved into place). The reference side replays
// the download request the library sent, as the test peer recorded it (the library's
// session ids): curl -k posts the same form to the same URL and writes the reply to a
// file. The sides alternate, three runs each; the best run of each counts. The last line
// is the ratio library / curl (target >= 0.8).
#include "FakeNas.h"
#include "LanTestPeer.h"
#include "Ostra.h"
#include "TransferBench.h"

#include "PathMap.h"
#include "Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using transferbench::FileSize;
using transferbench::MakeFolder;
using transferbench::Run;

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
const char kKey[] = "0123456789abcdef0123456789ABCDEF";

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string Pattern(int64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 256;
    if (mib < 1 || mib >= 1024) {
        fprintf(stderr, "usage: lan_download [MiB from 1 to 1023]\n");
        return 2;
    }
    const int64_t size = mib << 20;
    const std::string folder = MakeFolder("telva-bench-lan");
    if (folder.empty())
        return 1;
    setenv("TELVA_HOME", (folder + "/home").c_str(), 1);
    for (const char* sub : {"/home", "/tmp", "/out"})
        mkdir((folder + sub).c_str(), 0700);

    telvatest::LanTestPeer peer;
    telvatest::LanPeerOptions options;
    options.tls = telvatest::LanPeerTls::SelfSigned;
    options.keys = {{"sf1", kKey}};
    if (!peer.Start(options)) {
        fprintf(stderr, "the peer did not start: %s\n", peer.Error().c_str());
        return 1;
    }
    peer.PutFile("/sf1/big.bin", Pattern(size));
    OstraInitialize(0, nullptr, 0, 0, 0, "", nullptr, 0);

    CVConnection* connection = nullptr;
    const std::wstring url = win32::Utf8ToWide(peer.Url());
    const ULONGLONG big = static_cast<ULONGLONG>(size);
    if (OstraOpenConnection2(5, url.c_str(), L"/big.bin", 0, 0, static_cast<DWORD>(big),
                             static_cast<DWORD>(big >> 32), L"", L"local-user", L"peer-user", L"nas-user",
                             L"nas-uid", L"", L"", "sf1", kKey, 256, 0, nullptr, L"", L"", L"", nullptr,
                             &connection) != 0) {
        fprintf(stderr, "no connection to the peer\n");
        return 1;
    }
    CVFile* source = nullptr;
    ostratest::FakeNas nas;
    CVFile* nasFile = nullptr;
    if (OstraOpenFile(connection, 0, L"/sf1/big.bin", GENERIC_READ, 7, OPEN_EXISTING, 0, 0, FALSE, nullptr, 0,
                      nullptr, nullptr, nullptr, 0, nullptr, nullptr, &source) != 0 ||
        nas.OpenFile(0, L"/big.bin", GENERIC_READ, 7, OPEN_ALWAYS, 0, 0, FALSE, nullptr, 0, nullptr, nullptr,
                     nullptr, 0, nullptr, nullptr, &nasFile) != 0) {
        fprintf(stderr, "no file objects\n");
        return 1;
    }
    const std::wstring temp = win32::PosixToWindowsPath(folder + "/tmp");
    const std::wstring destination = win32::PosixToWindowsPath(folder + "/out/big.bin");
    const std::string destinationPosix = folder + "/out/big.bin";

    auto library = [&]() -> double {
        unlink(destinationPosix.c_str());
        const auto t0 = Clock::now();
        const int rc = OstraCopyandMoveFileToPath(
            nasFile, nullptr, temp.c_str(), nullptr, destination.c_str(), nullptr, 0, nullptr, nullptr,
            nullptr, nullptr, 0, size, FILETIME{}, FILETIME{}, FILETIME{}, nullptr, connection, source, 0);
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(destinationPosix) != size) {
            fprintf(stderr, "library download failed: %d\n", rc);
            return -1;
        }
        return s;
    };
    bool ok = library() > 0;
    const auto asked = peer.Requests("download_file");
    ok = ok && !asked.empty();
    const std::string body = ok ? asked.back().body : std::string();
    const std::string curlOut = folder + "/curl.bin";
    auto curl = [&]() -> double {
        unlink(curlOut.c_str());
        const auto t0 = Clock::now();
        const int rc = transferbench::CurlPostForm(
            "https://127.0.0.1:" + std::to_string(peer.Port()) + "/func=download_file", body, curlOut);
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(curlOut) != size) {
            fprintf(stderr, "curl download failed: exit %d size %lld\n", rc,
                    static_cast<long long>(FileSize(curlOut)));
            return -1;
        }
        return s;
    };

    double libBest = 1e9, curlBest = 1e9;
    for (int run = 0; run < kRuns && ok; ++run) {
        for (int side = 0; side < 2 && ok; ++side) {
            const bool lib = (side + run) % 2 == 0;
            const double s = lib ? library() : curl();
            ok = s > 0;
            if (!ok)
                break;
            (lib ? libBest : curlBest) = std::min(lib ? libBest : curlBest, s);
            printf("run %d %-8s %7.3f s %8.1f MiB/s\n", run + 1, lib ? "library" : "curl", s,
                   static_cast<double>(mib) / s);
        }
    }
    OstraCloseFile(source);
    nas.CloseFile(nasFile);
    OstraCloseConnection(connection, 0);
    OstraUninitialize();
    peer.Stop();
    Run({"rm", "-rf", folder}, "/dev/null");
    if (!ok)
        return 1;
    printf("best: library %.1f MiB/s, curl %.1f MiB/s\n", static_cast<double>(mib) / libBest,
           static_cast<double>(mib) / curlBest);
    printf("ratio library/curl throughput: %.3f (target >= 0.8)\n", curlBest / libBest);
    return 0;
}
