// Hydration of a 256 MiB online-only file of a space-saving pair, read by another program
// (the platform stand-in's read): fetch callback, the controller's worker, the session's
// copy and the engine's download from the NAS emulator on loopback. In the same run curl
// replays the download requests the engine sent (as the emulator journaled them) against
// the same emulator. The last line prints the hydration's throughput over curl's
// (target >= 0.5).
#include "HydrationRig.h"

#include "TransferBench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

using transferbench::SameBytes;

} // namespace

static int Bench(const std::string& folder);

int main() {
    const std::string folder = transferbench::MakeFolder("cloud_hydrate");
    if (folder.empty())
        return 1;
    // Three copies of the file are left behind otherwise.
    const int rc = Bench(folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return rc;
}

static int Bench(const std::string& folder) {
    setenv("TELVA_HOME", folder.c_str(), 1);
    constexpr int64_t kSize = 256ll << 20;
    double hydration = -1, curl = -1;
    {
        hydration::Rig rig;
        if (!rig.Start(folder, TELVA_REAL_CLOUD_LIBRARY)) {
            fprintf(stderr, "set-up failed: %s\n", rig.Error().c_str());
            return 1;
        }
        if (!transferbench::WritePattern(rig.NasFile("big.bin"), kSize) ||
            !rig.Placeholder("big.bin", kSize)) {
            fprintf(stderr, "the NAS file or its placeholder could not be made\n");
            return 1;
        }
        rig.nas.ClearJournal();
        const auto t0 = Clock::now();
        const NTSTATUS status = rig.Read("big.bin", static_cast<ULONGLONG>(kSize), nullptr);
        hydration = Seconds(Clock::now() - t0);
        if (status != STATUS_SUCCESS || !SameBytes(folder + "/local/big.bin", rig.NasFile("big.bin"))) {
            fprintf(stderr, "the hydration failed: status %08x\n", static_cast<unsigned>(status));
            return 1;
        }

        // curl: the engine's download requests (form posts, as sent), one after another in one run.
        std::vector<std::string> args = {"curl", "-sS", "--fail"};
        int n = 0;
        for (const auto& e : rig.nas.Journal("http")) {
            if (e.func != "download")
                continue;
            if (n++ > 0)
                args.push_back("--next");
            args.insert(args.end(),
                        {"-o", folder + "/curl-" + std::to_string(n), "-X", "POST", "-H",
                         "Content-Type: " + e.Header("Content-Type"), "--data-binary", e.rawForm});
            args.push_back(rig.nas.HttpUrl(e.target));
        }
        rig.nas.ClearJournal();
        const auto t1 = Clock::now();
        const int rc = n > 0 ? transferbench::Run(args, "/dev/null") : -1;
        curl = Seconds(Clock::now() - t1);
        int64_t fetched = 0;
        for (int i = 1; i <= n; ++i)
            fetched += transferbench::FileSize(folder + "/curl-" + std::to_string(i));
        if (rc != 0 || fetched < kSize) {
            fprintf(stderr, "curl failed: exit %d, %d requests, %lld bytes\n", rc, n,
                    static_cast<long long>(fetched));
            return 1;
        }
        printf("requests: %d; bytes: %lld\n", n, static_cast<long long>(kSize));
        rig.Stop();
    }
    const double mb = static_cast<double>(kSize) / 1048576.0;
    printf("hydration %8.3f s  %8.1f MB/s\n", hydration, mb / hydration);
    printf("curl      %8.3f s  %8.1f MB/s\n", curl, mb / curl);
    printf("hydration / curl throughput: %.2f (target >= 0.5)\n", curl / hydration);
    return 0;
}
