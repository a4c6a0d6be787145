// How fast the program keeps a folder in step with its NAS when it runs as tools/run runs
// it (the emulator on loopback, the link, Telva headless), against the curl command-line
// tool making the same uploads and downloads, in the request forms the program sent (as the
// emulator journaled them), with as many transfers side by side as the program had in
// flight at once, to a second emulator in the same run. A transfer is in flight from its
// request line to its reply having gone, as the emulator timed them; the most of them at
// any moment of a phase is curl's parallel count for it. (The connections' spans, first to
// last transfer on each, overlap more than the transfers do when jobs take connections
// from a pool in turn; the transfers line shows that count beside it.)
//
//   e2e_sync [small files] [MiB of the large file]      (default 10000, 1024)
//
// Three measures: (a) the first sync of the small files of 4 KiB from FOLDER to the NAS,
// (b) one large file from FOLDER to the NAS, (c) as many small files made on the NAS side
// coming down. The program's peak resident memory is read at the end (its high-water mark).
// The last line gives the figures and the ratios curl / program (targets: >= 0.5 for (a) and
// (c), >= 0.8 for (b); memory under 200 MiB).
#include "NRXTransferFrame.h"
#include "NasEmulator.h"
#include "ProcessScan.h"
#include "ToolsRun.h"
#include "JournalReplay.h"
#include "TransferBench.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using telvatest::NasJournalEntry;
using transferbench::Connections;
using transferbench::ConnectionsSeen;
using transferbench::FileSize;
using transferbench::FilesOfSize;
using transferbench::Index;
using transferbench::MakeFolder;
using transferbench::RemovedAtEnd;
using transferbench::Replay;
using transferbench::Transfers;
using transferbench::TransfersInFlight;
using transferbench::WaitFor;
using transferbench::WritePattern;

constexpr int64_t kSmallSize = 4096;

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int64_t mib = argc > 2 ? atoll(argv[2]) : 1024;
    if (count < 1 || count > 100000 || mib < 1 || mib > 4096) {
        fprintf(stderr, "usage: e2e_sync [small files from 1 to 100000] [MiB from 1 to 4096]\n");
        return 2;
    }
    const std::string root = MakeFolder("telva-bench-e2e");
    if (root.empty())
        return 1;
    const RemovedAtEnd removed{root};
    const std::string folder = root + "/Telva", stage = root + "/stage";
    const std::string nasState = root + "/data/nas", nasFolder = nasState + "/shares/home/.Telva";
    for (const std::string& sub :
         {root + "/home", folder, folder + "/many", stage, stage + "/down", root + "/curl"})
        fs::create_directories(sub);
    for (int i = 0; i < count; ++i)
        WritePattern(folder + "/many/f" + std::to_string(i) + ".bin", kSmallSize);
    if (!WritePattern(stage + "/big.bin", mib << 20)) {
        fprintf(stderr, "no room for the large file under %s\n", root.c_str());
        return 1;
    }
    for (int i = 0; i < count; ++i)
        WritePattern(stage + "/down/d" + std::to_string(i) + ".bin", kSmallSize);

    // (a) The first sync: from the start of the run to its Syncing line.
    auto t0 = Clock::now();
    telvatest::ToolsRun run(
        std::string(TELVA_SOURCE_ROOT) + "/tools/run.py", folder,
        {"HOME=" + root + "/home", "TELVA_RUN_DATA=" + root + "/data", "TELVA_RUN_BIN=" TELVA_RUN_BIN},
        root + "/run.err");
    std::string line;
    if (!run.Line(line, 3600) || line.rfind("Syncing ", 0) != 0) {
        fprintf(stderr, "the run did not settle: %s\n", line.c_str());
        return 1;
    }
    const double firstSync = Since(t0);
    const auto afterFirst = telvatest::ReadNasJournal(nasState, "https");
    const auto upMany = Transfers(afterFirst, 0);

    // (b) The large file, moved into FOLDER whole, until the NAS holds it.
    t0 = Clock::now();
    fs::rename(stage + "/big.bin", folder + "/big.bin");
    if (!WaitFor([&] { return FileSize(nasFolder + "/big.bin") == (mib << 20); }, 3600)) {
        fprintf(stderr, "the large file did not reach the NAS\n");
        return 1;
    }
    const double bigUp = Since(t0);
    const auto afterBig = telvatest::ReadNasJournal(nasState, "https");
    const auto upBig = Transfers(afterBig, afterFirst.size());

    // (c) Small files made on the NAS side (moved into its folder whole), until FOLDER holds them.
    t0 = Clock::now();
    fs::rename(stage + "/down", nasFolder + "/down");
    if (!WaitFor([&] { return FilesOfSize(folder + "/down", kSmallSize) == count; }, 3600)) {
        fprintf(stderr, "the NAS's files did not reach FOLDER\n");
        return 1;
    }
    const double downMany = Since(t0);
    const auto downs = Transfers(telvatest::ReadNasJournal(nasState, "https"), afterBig.size());
    const pid_t program = telvatest::ProgramNaming("TELVA_HOME=" + root + "/data/home", "Telva");
    const std::string status = program ? telvatest::ProcFile(program, "status") : std::string();
    const size_t hwm = status.find("VmHWM:");
    const long peakKiB = hwm == std::string::npos ? -1 : atol(status.c_str() + hwm + 6);
    run.Signal(SIGINT);
    run.Wait(60);

    // curl: the same transfers to a second emulator holding what the NAS held before each.
    Replay replay;
    replay.folder = root + "/curl";
    telvatest::NasOptions options;
    options.config =
        R"({"accounts": {"telva": {"password": "bench", "cuid": "USERCUID-TELVA", "admin": false}}})";
    fs::create_directories(root + "/replay/shares/home/.Telva/many");
    fs::create_directories(root + "/replay/shares/home/.Telva/down");
    if (!replay.nas.Start(root + "/replay", options)) {
        fprintf(stderr, "the replay's emulator did not start: %s\n", replay.nas.Error().c_str());
        return 1;
    }
    replay.sid = replay.nas.CreateSession("telva");
    Index(folder, replay.files);
    // The downloads take the NAS's files: the replay's NAS holds them too.
    for (const auto& [name, path] : replay.files)
        if (name.rfind("d", 0) == 0)
            fs::copy_file(path, root + "/replay/shares/home/.Telva/down/" + name,
                          fs::copy_options::overwrite_existing);
    const int parallelMany = TransfersInFlight(upMany).most, parallelBig = TransfersInFlight(upBig).most,
              parallelDown = TransfersInFlight(downs).most;
    const double curlMany = replay.Run(upMany, parallelMany);
    const double curlBig = replay.Run(upBig, parallelBig);
    const double curlDown = replay.Run(downs, parallelDown);
    replay.nas.Stop();
    printf("transfers: %zu up on %d connections (%d in flight at most, %d connections' spans overlapping), "
           "%zu for the large file (%d in flight at most), %zu down on %d connections (%d in flight at most, "
           "%d connections' spans overlapping)\n",
           upMany.size(), ConnectionsSeen(upMany), parallelMany, Connections(upMany), upBig.size(),
           parallelBig, downs.size(), ConnectionsSeen(downs), parallelDown, Connections(downs));
    if (curlMany <= 0 || curlBig <= 0 || curlDown <= 0 || upMany.empty() || upBig.empty() || downs.empty()) {
        fprintf(stderr, "a replay failed\n");
        return 1;
    }
    // A download lane's time a file: the downloads' busy span (the first request line to the
    // last reply gone) times the transfers in flight, over the files; its own part is that less
    // the NAS's median time a download.
    {
        double first = downs.front().started, last = downs.front().ended;
        std::vector<double> nas;
        for (const auto& e : downs) {
            first = std::min(first, e.started);
            last = std::max(last, e.ended);
            nas.push_back(std::max(0.0, e.ended - e.started));
        }
        std::sort(nas.begin(), nas.end());
        const double lane = (last - first) * parallelDown / static_cast<double>(downs.size()) * 1000;
        const double nasMedian = nas[nas.size() / 2] * 1000;
        printf("(c) lane: busy span %.2f s, %.2f ms a file (%d in flight), the NAS's median %.2f ms a "
               "download, the lane's own %.2f ms\n",
               last - first, lane, parallelDown, nasMedian, lane - nasMedian);
    }
    const double a = curlMany / firstSync, b = curlBig / bigUp, c = curlDown / downMany;
    printf("(a) %d x 4 KiB up: program %.2f s, curl %.2f s; (b) %lld MiB up: program %.2f s, curl %.2f s; "
           "(c) %d x 4 KiB down: program %.2f s, curl %.2f s\n",
           count, firstSync, curlMany, static_cast<long long>(mib), bigUp, curlBig, count, downMany,
           curlDown);
    printf("ratios curl/program: (a) %.2f (>= 0.5), (b) %.2f (>= 0.8), (c) %.2f (>= 0.5); program peak "
           "memory %.1f "
           "MiB (< 200)\n",
           a, b, c, peakKiB / 1024.0);
    return a >= 0.5 && b >= 0.8 && c >= 0.5 && peakKiB >= 0 && peakKiB < 200 * 1024 ? 0 : 1;
}
