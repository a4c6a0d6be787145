// How fast the engine's copy jobs carry files between a local folder and the NAS over
// HTTPS, against the curl command-line tool replaying the very requests the jobs sent (as
// the emulator journaled them) to the same emulator in the same run: one curl call per
// direction, its requests joined by --next so it keeps its connection as the engine does.
//
//   norb_jobs [MiB of the large file] [small files]     (default 1024, 1000)
//
// Four measures: 1,000 files of 4 KiB up and down (one folder job each way), and one large
// file up and down (one file job each way). The last line is the lowest of the four
// throughput ratios engine / curl (target >= 0.8). The engine's peak resident memory for
// the large file must stay within 8 MiB of its peak for a 16 MiB file.
#include "NRXTransferFrame.h"
#include "NasEmulator.h"
#include "Norb.h"
#include "CurlReplay.h"
#include "NorbJobBench.h"
#include "TransferBench.h"

#include "Cpr.h"
#include "PathMap.h"
#include "Text.h"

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
using transferbench::FileSize;
using transferbench::MakeFolder;
using transferbench::PeakKiB;
using transferbench::ResetPeak;
using transferbench::Run;
using transferbench::WritePattern;
using Clock = std::chrono::steady_clock;

constexpr int64_t kSmallSize = 4096;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

bool CopyWithin(const std::string& from, const std::string& to, const std::string& before,
                const std::string& after);

struct Bench {
    telvatest::NasEmulator nas;
    std::string folder;
    HANDLE local = nullptr;
    HANDLE remote = nullptr;

    std::wstring Local(const std::string& rel) const {
        return win32::PosixToWindowsPath(folder + "/local" + (rel.empty() ? "" : "/" + rel));
    }
    std::string NasDisk(const std::string& rel) const { return nas.SharesFolder() + "/Public/Sync/" + rel; }

    // One copy job run to its end: its seconds, or a negative value.
    double Job(DWORD low, const std::wstring& source, HANDLE sourceTree, const std::wstring& dest,
               HANDLE destTree) {
        JobEnd end;
        HANDLE job = nullptr;
        const std::wstring marker = Local(".telvaclient");
        const auto t0 = Clock::now();
        if (NorbCreateJob(&job, L"No Name", 0, source.c_str(), L"", dest.c_str(), L"", L"", L"", L"", L"",
                          L"", L"", L"", L"", marker.c_str(), 0, low, 0, -1, 0, 0, 0, 0, JobEnd::Callback,
                          &end, sourceTree, nullptr, destTree, nullptr, nullptr, 0, L"", L"PC-1") != 0)
            return -1;
        std::unique_lock lock(end.lock);
        if (!end.ended.wait_for(lock, std::chrono::minutes(20), [&] { return end.done; }))
            return -1;
        const double s = Seconds(Clock::now() - t0);
        if (end.status != 0 || end.failed != 0) {
            fprintf(stderr, "job failed: %u (%d files)\n", end.status, end.failed);
            return -1;
        }
        return s;
    }

    double Up(const std::string& rel, bool folder) {
        return Job(NORB_JOB_COPY | (folder ? NORB_JOB_FOLDER : NORB_JOB_FILE), Local(rel), local,
                   L"/Public/Sync/" + win32::Utf8ToWide(rel), remote);
    }
    double Down(const std::string& rel, const std::string& to, bool folder) {
        return Job(NORB_JOB_COPY | NORB_JOB_TO_LOCAL | (folder ? NORB_JOB_FOLDER : NORB_JOB_FILE),
                   L"/Public/Sync/" + win32::Utf8ToWide(rel), remote, Local(to), local);
    }

    // The requests of the last job as curl arguments, one request after another: the
    // multipart parts of an upload from the files they came from, a form as it was sent, a
    // reply into a file of its own.
    std::vector<std::string> CurlRequests(const std::vector<telvatest::NasJournalEntry>& entries,
                                          const std::string& sourceFolder, const std::string& outFolder) {
        std::vector<std::string> args = {"curl", "-sS", "--cacert", nas.Certificates().caFile};
        int n = 0;
        for (const auto& e : entries) {
            if (n++ > 0)
                args.push_back("--next");
            args.insert(args.end(), {"--cacert", nas.Certificates().caFile, "-o",
                                     outFolder + "/reply-" + std::to_string(n)});
            if (!e.parts.empty()) {
                // The NAS's form of a file upload, as the engine sent it, around the same file.
                std::string name;
                for (const auto& part : e.parts)
                    if (!part.filename.empty())
                        name = part.filename;
                std::string closing;
                for (const auto& part : e.parts)
                    if (part.filename.empty() && part.value == "Submit Query")
                        closing = part.name;
                const std::string body = outFolder + "/body-" + std::to_string(n);
                if (!CopyWithin(sourceFolder + "/" + name, body, NRXFileFormLeading(name),
                                NRXFileFormClosing(closing.c_str())))
                    return {};
                // Streamed from the file (a posted file would be read whole into memory first).
                args.insert(args.end(),
                            {"-X", "POST", "-H", "Content-Type: " + e.Header("Content-Type"), "-T", body});
            } else if (e.method == "POST") {
                args.insert(args.end(),
                            {"-H", "Content-Type: " + e.Header("Content-Type"), "--data-binary", e.rawForm});
            }
            args.push_back(nas.HttpsUrl(e.target));
        }
        return args;
    }

    double Curl(const std::vector<std::string>& args) { return transferbench::TimedCurl(nas, args); }
};

// A file's bytes between two texts, into another file.
bool CopyWithin(const std::string& from, const std::string& to, const std::string& before,
                const std::string& after) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << before;
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        out.write(block.data(), in.gcount());
    }
    out << after;
    return static_cast<bool>(out);
}

void Remove(const std::string& path) {
    Run({"rm", "-rf", path}, "/dev/null");
}

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 1024;
    if (mib < 16 || mib > 4096) {
        fprintf(stderr, "usage: norb_jobs [MiB from 16 to 4096]\n");
        return 2;
    }
    const int smallFiles = argc > 2 ? atoi(argv[2]) : 1000;
    if (smallFiles < 1 || smallFiles > 100000) {
        fprintf(stderr, "usage: norb_jobs [MiB from 16 to 4096] [small files from 1]\n");
        return 2;
    }
    const int64_t size = mib << 20, small = 16LL << 20;
    Bench b;
    b.folder = MakeFolder("telva-bench-norb");
    if (b.folder.empty())
        return 1;
    setenv("TELVA_HOME", (b.folder + "/home").c_str(), 1);
    for (const char* sub : {"/home", "/local", "/local/.telvaclient", "/local/many", "/curl"})
        mkdir((b.folder + sub).c_str(), 0700);
    if (!norbbench::StartNas(b.nas, b.folder))
        return 1;

    const std::wstring root = b.Local("");
    if (!norbbench::OpenLocalTree(root, b.local)) {
        fprintf(stderr, "no local tree\n");
        return 1;
    }
    if (!norbbench::OpenNasTree(b.nas, b.remote)) {
        fprintf(stderr, "no NAS tree\n");
        return 1;
    }
    for (int i = 0; i < smallFiles; ++i)
        WritePattern(b.folder + "/local/many/f" + std::to_string(i) + ".bin", kSmallSize);
    if (!WritePattern(b.folder + "/local/small.bin", small) ||
        !WritePattern(b.folder + "/local/big.bin", size)) {
        fprintf(stderr, "no room for the files under %s\n", b.folder.c_str());
        return 1;
    }

    // The engine's four runs, each journaled for curl's replay of it.
    b.nas.ClearJournal();
    const double manyUp = b.Up("many", true);
    const auto manyUpRequests = b.nas.Journal("https");
    b.nas.ClearJournal();
    mkdir((b.folder + "/local/many-back").c_str(), 0700);
    const double manyDown = manyUp > 0 ? b.Down("many", "many-back", true) : -1;
    const auto manyDownRequests = b.nas.Journal("https");
    // Peak memory of a round trip at 16 MiB and at the asked size, one after the other.
    ResetPeak();
    bool ok =
        manyDown > 0 && b.Up("small.bin", false) > 0 && b.Down("small.bin", "small-back.bin", false) > 0;
    const long peakSmall = PeakKiB();
    ResetPeak();
    b.nas.ClearJournal();
    const double bigUp = ok ? b.Up("big.bin", false) : -1;
    const auto bigUpRequests = b.nas.Journal("https");
    b.nas.ClearJournal();
    const double bigDown = bigUp > 0 ? b.Down("big.bin", "big-back.bin", false) : -1;
    const auto bigDownRequests = b.nas.Journal("https");
    const long peakBig = PeakKiB();
    ok = bigDown > 0 && FileSize(b.folder + "/local/big-back.bin") == size &&
         FileSize(b.folder + "/local/many-back/f0.bin") == kSmallSize;

    // curl, the same requests in the same order.
    double curl[4] = {-1, -1, -1, -1};
    if (ok) {
        Remove(b.NasDisk("many"));
        mkdir(b.NasDisk("many").c_str(), 0755);
        curl[0] = b.Curl(b.CurlRequests(manyUpRequests, b.folder + "/local/many", b.folder + "/curl"));
        curl[1] = b.Curl(b.CurlRequests(manyDownRequests, b.folder + "/local/many", b.folder + "/curl"));
        const bool manyArrived = FileSize(b.NasDisk("many/f0.bin")) == kSmallSize;
        Remove(b.NasDisk("big.bin"));
        curl[2] = b.Curl(b.CurlRequests(bigUpRequests, b.folder + "/local", b.folder + "/curl"));
        const bool bigArrived = FileSize(b.NasDisk("big.bin")) == size;
        curl[3] = b.Curl(b.CurlRequests(bigDownRequests, b.folder + "/local", b.folder + "/curl"));
        // curl's replay counts only when it carried the same bytes.
        int64_t fetched = 0;
        for (size_t i = 0; i < bigDownRequests.size(); ++i)
            if (bigDownRequests[i].func == "download")
                fetched = std::max(fetched, FileSize(b.folder + "/curl/reply-" + std::to_string(i + 1)));
        printf(
            "requests: %zu, %zu, %zu, %zu; curl carried: small up %s, large up %s, large down %lld bytes\n",
            manyUpRequests.size(), manyDownRequests.size(), bigUpRequests.size(), bigDownRequests.size(),
            manyArrived ? "yes" : "no", bigArrived ? "yes" : "no", static_cast<long long>(fetched));
        ok = curl[0] > 0 && curl[1] > 0 && curl[2] > 0 && curl[3] > 0 && manyArrived && bigArrived &&
             fetched == size;
    }
    NorbCloseConnection(&b.remote, 1);
    NorbCloseConnection(&b.local, 1);
    b.nas.Stop();
    Remove(b.folder);
    if (!ok) {
        fprintf(stderr, "a run failed\n");
        return 1;
    }
    const double engine[4] = {manyUp, manyDown, bigUp, bigDown};
    const std::string files = std::to_string(smallFiles) + " x 4 KiB";
    const std::string names[4] = {files + " up", files + " down", "large file up", "large file down"};
    double lowest = 1e9;
    for (int i = 0; i < 4; ++i) {
        const double ratio = curl[i] / engine[i];
        lowest = std::min(lowest, ratio);
        printf("%-18s engine %8.3f s  curl %8.3f s  ratio %.2f\n", names[i].c_str(), engine[i], curl[i],
               ratio);
    }
    const long grown = peakBig - peakSmall;
    printf("peak resident memory: %ld KiB at 16 MiB, %ld KiB at %lld MiB (%+ld KiB, limit 8192)\n", peakSmall,
           peakBig, static_cast<long long>(mib), grown);
    printf("lowest ratio engine/curl: %.2f (target >= 0.8)\n", lowest);
    return grown <= 8192 ? 0 : 1;
}
