// What an upload that writes its view record costs beside the same upload without one: the
// recorded upload keeps a note of the file while its answer is on the way, and reads the file a
// second time for the note's digest as the transfer goes. Both go to the NAS emulator over HTTPS
// in the same run, each several times, alternating.
//
//   recorded_upload [MiB of the large file] [small files] [runs]     (default 256, 2000, 3)
//
// Two measures: one large file (a file job) and many files of 4 KiB (one folder job), each with
// the source in the system's cache and again evicted from it first. For each, the fastest run's
// wall time and the bytes the process read: through read calls (rchar of /proc/self/io, the cache
// included) and from the disk (read_bytes). The last line is the highest ratio of the recorded
// upload's time to the plain one's. The process's own processor time (user and system) is told
// beside each: the emulator runs in a process of its own.
#include "NasEmulator.h"
#include "Norb.h"
#include "NorbJobBench.h"
#include "TransferBench.h"

#include "Cpr.h"
#include "PathMap.h"
#include "Text.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using norbbench::JobEnd;
using transferbench::MakeFolder;
using transferbench::Run;
using transferbench::WritePattern;
using Clock = std::chrono::steady_clock;

constexpr int64_t kSmallSize = 4096;
constexpr DWORD kRecord = NORB_JOB_VIEW | NORB_SYNC_UPLOAD;
constexpr DWORD kNoMultiPart = 0x20000;

// The bytes this process has read so far: through read calls, and from the disk; and its
// processor time.
struct ReadBytes {
    long long calls = 0, disk = 0;
    double cpu = 0;
};
ReadBytes ReadSoFar() {
    ReadBytes r;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in("/proc/self/io");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("rchar:", 0) == 0)
            r.calls = atoll(line.c_str() + 6);
        else if (line.rfind("read_bytes:", 0) == 0)
            r.disk = atoll(line.c_str() + 11);
    }
    return r;
}

// A file's pages out of the system's cache (written out first).
void Evict(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

struct Measure {
    double seconds = 1e9;
    ReadBytes read;
};

struct Bench {
    telvatest::NasEmulator nas;
    std::string folder;
    HANDLE local = nullptr, view = nullptr, remote = nullptr;

    std::wstring At(const std::string& rel) const { return win32::PosixToWindowsPath(folder + "/" + rel); }

    // One upload job of local/<rel> to the NAS, with its view record under view/ when
    // `recorded`: its seconds and the bytes read meanwhile, or a negative time.
    double Up(const std::string& rel, bool folderJob, bool recorded, ReadBytes& read) {
        JobEnd end;
        HANDLE job = nullptr;
        const DWORD low = NORB_JOB_COPY | (folderJob ? NORB_JOB_FOLDER : NORB_JOB_FILE) | NORB_JOB_RESUME |
                          kNoMultiPart | (recorded ? kRecord : 0);
        const std::wstring source = At("local/" + rel), viewPath = recorded ? At("view/" + rel) : L"";
        const std::wstring dest = L"/Public/Sync/" + win32::Utf8ToWide(rel),
                           marker = At("local/.telvaclient");
        const ReadBytes before = ReadSoFar();
        const auto t0 = Clock::now();
        if (NorbCreateJob(&job, L"No Name", 0, source.c_str(), viewPath.c_str(), dest.c_str(), L"", L"", L"",
                          L"", L"", L"", L"", recorded ? L".file" : L"", L"", marker.c_str(), 0, low, 0, -1,
                          0, 0, 0, 0, JobEnd::Callback, &end, local, recorded ? view : nullptr, remote,
                          nullptr, nullptr, 0, L"", L"PC-1") != 0)
            return -1;
        std::unique_lock lock(end.lock);
        if (!end.ended.wait_for(lock, std::chrono::minutes(20), [&] { return end.done; }))
            return -1;
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        const ReadBytes after = ReadSoFar();
        read = {after.calls - before.calls, after.disk - before.disk, after.cpu - before.cpu};
        if (end.status != 0 || end.failed != 0) {
            fprintf(stderr, "job failed: %u (%d files)\n", end.status, end.failed);
            return -1;
        }
        return s;
    }

    // The NAS and the view without what an earlier run sent, so that each run sends it all.
    void Clear(const std::string& rel) {
        Run({"rm", "-rf", nas.SharesFolder() + "/Public/Sync/" + rel, folder + "/view/" + rel,
             folder + "/view/" + rel + ".file"},
            "/dev/null");
    }
};

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 256;
    const int smallFiles = argc > 2 ? atoi(argv[2]) : 2000;
    const int runs = argc > 3 ? atoi(argv[3]) : 3;
    if (mib < 1 || mib > 4096 || smallFiles < 1 || smallFiles > 100000 || runs < 1 || runs > 20) {
        fprintf(stderr, "usage: recorded_upload [MiB 1-4096] [small files 1-100000] [runs 1-20]\n");
        return 2;
    }
    Bench b;
    b.folder = MakeFolder("telva-bench-recorded");
    if (b.folder.empty())
        return 1;
    setenv("TELVA_HOME", (b.folder + "/home").c_str(), 1);
    for (const char* sub : {"/home", "/local", "/local/.telvaclient", "/local/many", "/view"})
        mkdir((b.folder + sub).c_str(), 0700);
    if (!norbbench::StartNas(b.nas, b.folder))
        return 1;
    if (!norbbench::OpenLocalTree(b.At("local"), b.local) ||
        !norbbench::OpenLocalTree(b.At("view"), b.view) || !norbbench::OpenNasTree(b.nas, b.remote)) {
        fprintf(stderr, "no trees\n");
        return 1;
    }
    std::vector<std::string> small;
    for (int i = 0; i < smallFiles; ++i)
        small.push_back(b.folder + "/local/many/f" + std::to_string(i) + ".bin");
    for (const auto& f : small)
        WritePattern(f, kSmallSize);
    if (!WritePattern(b.folder + "/local/big.bin", mib << 20)) {
        fprintf(stderr, "no room for the files under %s\n", b.folder.c_str());
        return 1;
    }

    struct Case {
        const char* name;
        std::string rel;
        bool folderJob, evicted;
        Measure plain, recorded;
    };
    const std::string big = std::to_string(mib) + " MiB file";
    const std::string many = std::to_string(smallFiles) + " x 4 KiB";
    std::vector<Case> cases = {{"cached", "big.bin", false, false},
                               {"evicted", "big.bin", false, true},
                               {"cached", "many", true, false},
                               {"evicted", "many", true, true}};
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        for (Case& c : cases) {
            for (const bool recorded : {false, true}) {
                b.Clear(c.rel);
                if (c.evicted) {
                    if (c.folderJob)
                        for (const auto& f : small)
                            Evict(f);
                    else
                        Evict(b.folder + "/local/big.bin");
                }
                ReadBytes read;
                const double s = b.Up(c.rel, c.folderJob, recorded, read);
                if (s < 0) {
                    ok = false;
                    break;
                }
                Measure& m = recorded ? c.recorded : c.plain;
                if (s < m.seconds)
                    m = {s, read};
            }
        }
    }
    NorbCloseConnection(&b.remote, 1);
    NorbCloseConnection(&b.view, 1);
    NorbCloseConnection(&b.local, 1);
    b.nas.Stop();
    Run({"rm", "-rf", b.folder}, "/dev/null");
    if (!ok) {
        fprintf(stderr, "a run failed\n");
        return 1;
    }
    double highest = 0;
    for (const Case& c : cases) {
        const double ratio = c.recorded.seconds / c.plain.seconds;
        highest = std::max(highest, ratio);
        for (const bool recorded : {false, true}) {
            const Measure& m = recorded ? c.recorded : c.plain;
            printf("%-16s %-8s %-9s %8.3f s (processor %7.3f s)  read %10.1f MiB (disk %8.1f MiB)\n",
                   (c.folderJob ? many : big).c_str(), c.name, recorded ? "recorded" : "plain", m.seconds,
                   m.read.cpu, m.read.calls / 1048576.0, m.read.disk / 1048576.0);
        }
    }
    printf("highest ratio recorded/plain upload: %.2f (fastest of %d runs each)\n", highest, runs);
    return 0;
}
