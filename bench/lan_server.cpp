// How fast the local LAN-sync server sends a file to a peer, against Apache with mod_ssl
// sending the same file, both over TLS on loopback and fetched by the curl tool in the
// same run.
//
//   lan_server [MiB]     (default 256)
//
// Our side: one curl run on one connection (the handshake's two steps, then download_file
// with the session's ids) against the server with a scripted answering side that opens the
// file. Apache's side: curl's GET of the same bytes from the WebDAV test server's TLS port.
// The sides alternate, three runs each; the best run of each counts. The last line is
// Apache's time / ours (target >= 0.8).
#include "ApacheDav.h"
#include "LanServerRig.h"
#include "TransferBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using transferbench::FileSize;
using transferbench::MakeFolder;
using transferbench::Run;
constexpr int kRuns = 3;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

char* Dup(const char* text) {
    char* out = new char[strlen(text) + 1];
    strcpy(out, text);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? atol(argv[1]) : 256;
    const int64_t size = static_cast<int64_t>(mib) << 20;
    const std::string folder = MakeFolder("lan-server-bench");
    if (folder.empty())
        return 1;
    VHttpServerInitialize(0, nullptr, 0, FALSE, FALSE);

    lanserver::LanServerRig rig;
    // Every session gets the same ids, so one curl run can name them before it has them.
    rig.handler = [](int event, int, void* record, int* status) {
        if (event != VHTTP_EVENT_AUTH_2)
            return -2;
        auto* r = static_cast<VHttpAuth2Data*>(record);
        r->lpSid = Dup("bench-sid");
        r->lpShareFolderSid = Dup("bench-folder-sid");
        *status = VHTTP_STATUS_OK;
        return 0;
    };
    if (!rig.Start(folder)) {
        fprintf(stderr, "the server did not start\n");
        return 1;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    rig.SetFile(bytes);

    telvatest::ApacheDav dav;
    if (!dav.Start() || !dav.Put("big.bin", bytes)) {
        fprintf(stderr, "Apache did not start: %s\n", dav.Error().c_str());
        return 1;
    }
    bytes.clear();
    bytes.shrink_to_fit();

    const std::string base = "https://127.0.0.1:" + std::to_string(rig.Port());
    const std::string first = "auth_data=p&file_path=&local_user_uid=bench&nas_uid=nas-uid&share_folder_uid="
                              "sf1&file_time=&file_size="
                              "&digest=d&iv=i&nas_cuid=nas-cuid";
    const std::string download = "file_path=big.bin&nas_uid=nas-uid&share_folder_uid=sf1&sid=bench-sid"
                                 "&share_folder_sid=bench-folder-sid&file_time=0&file_size=" +
                                 std::to_string(size) + "&offset=0&nas_cuid=nas-cuid";
    const std::string ours = folder + "/ours.bin", theirs = folder + "/apache.bin";
    auto serve = [&]() -> double {
        unlink(ours.c_str());
        const auto t0 = Clock::now();
        const int rc = Run({"curl",
                            "-sS",
                            "-k",
                            "--http1.1",
                            "-d",
                            first,
                            base + "/func=auth_1",
                            "-o",
                            "/dev/null",
                            "--next",
                            "-sS",
                            "-k",
                            "--http1.1",
                            "-d",
                            "auth_data=a&iv=i",
                            base + "/func=auth_2",
                            "-o",
                            "/dev/null",
                            "--next",
                            "-sS",
                            "-k",
                            "--http1.1",
                            "-d",
                            download,
                            base + "/func=download_file",
                            "-o",
                            ours},
                           "/dev/null");
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(ours) != size) {
            fprintf(stderr, "our download failed: exit %d size %lld\n", rc,
                    static_cast<long long>(FileSize(ours)));
            return -1;
        }
        return s;
    };
    auto apache = [&]() -> double {
        unlink(theirs.c_str());
        const auto t0 = Clock::now();
        const int rc = Run({"curl", "-sS", "-k", "--http1.1", "-u", dav.User() + ":" + dav.Password(),
                            dav.HttpsUrl("/dav/big.bin"), "-o", theirs},
                           "/dev/null");
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(theirs) != size) {
            fprintf(stderr, "Apache's download failed: exit %d\n", rc);
            return -1;
        }
        return s;
    };

    double oursBest = 1e9, apacheBest = 1e9;
    bool ok = true;
    for (int run = 0; run < kRuns && ok; ++run) {
        for (int side = 0; side < 2 && ok; ++side) {
            const bool mine = (side + run) % 2 == 0;
            const double s = mine ? serve() : apache();
            ok = s > 0;
            if (!ok)
                break;
            (mine ? oursBest : apacheBest) = std::min(mine ? oursBest : apacheBest, s);
            printf("run %d %-7s %7.3f s %8.1f MiB/s\n", run + 1, mine ? "server" : "apache", s,
                   static_cast<double>(mib) / s);
        }
    }
    rig.Stop();
    dav.Stop();
    VHttpServerUninitialize();
    Run({"rm", "-rf", folder}, "/dev/null");
    if (!ok)
        return 1;
    printf("%ld MiB over TLS: server %.3f s, Apache %.3f s\n", mib, oursBest, apacheBest);
    printf("apache/server %.2f\n", apacheBest / oursBest);
    return 0;
}
