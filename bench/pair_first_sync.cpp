// How fast a pair makes its first sync: the end-to-end pair of the tests (the program's
// session, change monitor and engine against the NAS emulator on loopback) opened on a local
// folder of small files of 16 KiB, from the pair's start until the NAS holds them all;
// against the curl command-line tool making the same uploads, in the request forms the pair
// sent (as the emulator journaled them), with as many side by side as the pair had
// connections, to a second emulator in the same run.
//
//   pair_first_sync [files]      (default 2000)
//
// The last line gives the ratio curl / pair (target >= 0.5: what the session does on top of
// the transfers costs at most as much as the transfers).
#include "JournalReplay.h"
#include "SyncPair.h"
#include "TransferBench.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 16384;
constexpr int kFilesPerFolder = 100;

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 2000;
    if (count < 1 || count > 100000) {
        fprintf(stderr, "usage: pair_first_sync [files from 1 to 100000]\n");
        return 2;
    }
    telvatest::PrepareProcessEnvironment();
    const std::string root = transferbench::MakeFolder("telva-bench-pair");
    if (root.empty())
        return 1;
    const transferbench::RemovedAtEnd removed{root};
    for (const std::string& sub : {root + "/home", root + "/home/program", root + "/curl"})
        fs::create_directories(sub);
    setenv("TELVA_HOME", (root + "/home").c_str(), 1);
    win32test::ResetPlatform();

    const auto folderOf = [](int i) { return "Many/d" + std::to_string(i / kFilesPerFolder); };
    telvatest::SyncPairOptions options;
    options.prepare = [&](telvatest::SyncPair& pair) {
        for (int i = 0; i < count; ++i) {
            pair.MakeFolder(folderOf(i));
            transferbench::WritePattern(pair.LocalDisk(folderOf(i) + "/f" + std::to_string(i) + ".bin"),
                                        kFileSize);
        }
    };
    telvatest::SyncPair pair;
    if (!pair.StartNas(root + "/pair", options)) {
        fprintf(stderr, "the pair's emulator: %s\n", pair.Error().c_str());
        return 1;
    }
    const auto t0 = Clock::now();
    if (!pair.OpenPair()) {
        fprintf(stderr, "the pair: %s\n", pair.Error().c_str());
        return 1;
    }
    const bool synced = transferbench::WaitFor(
        [&] { return transferbench::FilesOfSize(pair.NasDisk("Many"), kFileSize) == count; }, 3600);
    const double program = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!synced) {
        fprintf(stderr, "the NAS did not get the files\n");
        return 1;
    }
    const auto ups = transferbench::Transfers(pair.nas.Journal("http"), 0);
    pair.Stop();

    // curl: the same uploads to a second emulator holding the pair's folders.
    transferbench::Replay replay;
    replay.https = false;
    replay.folder = root + "/curl";
    for (int i = 0; i < count; i += kFilesPerFolder)
        fs::create_directories(root + "/replay/shares/Public/Sync/" + folderOf(i));
    telvatest::NasOptions nasOptions;
    nasOptions.tls = telvatest::NasTls::None;
    if (!replay.nas.Start(root + "/replay", nasOptions)) {
        fprintf(stderr, "the replay's emulator did not start: %s\n", replay.nas.Error().c_str());
        return 1;
    }
    replay.sid = replay.nas.CreateSession("ann");
    transferbench::Index(pair.LocalDisk(""), replay.files);
    const int connections = transferbench::Connections(ups);
    const double curl = replay.Run(ups, connections);
    const int replayed = transferbench::FilesOfSize(root + "/replay/shares/Public/Sync/Many", kFileSize);
    replay.nas.Stop();
    printf("transfers: %zu on %d connections\n", ups.size(), connections);
    if (curl <= 0 || ups.empty() || replayed != count) {
        fprintf(stderr, "the replay failed (%d of %d files)\n", replayed, count);
        return 1;
    }
    printf("%d x 16 KiB first sync: pair %.2f s, curl %.2f s\n", count, program, curl);
    printf("ratio curl/pair: %.2f (>= 0.5)\n", curl / program);
    return 0;
}
