// The request layer's own cost on many small downloads: N files of 4 KiB come down one
// after the other through the NAS layer's download into a local handle, over HTTPS on
// loopback, against the curl command-line tool sending the same download forms one after
// the other on one connection. The emulator's journal gives its own time per download
// (request line to reply end), so what each side adds on top of the NAS shows.
//
//   small_downloads [files]     (default 2000)
//
// Each side runs three times, alternating; the best run of each counts. The last line is
// the time per download of each side (and the library's CPU time a download) and their
// ratio curl / library.
#include "NRXLayer.h"
#include "NRXTransferFrame.h"
#include "NasEmulator.h"
#include "TransferBench.h"
#include "CurlReplay.h"

#include "Cpr.h"
#include "Files.h"
#include "PathMap.h"
#include "Text.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int64_t kSize = 4096;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The emulator's median time per served download of its journal, in ms.
double NasMedianMs(const telvatest::NasEmulator& nas) {
    std::vector<double> spans;
    for (const auto& e : nas.Journal("https"))
        if (e.func == "download" && e.outcome == "served" && e.ended > e.started)
            spans.push_back((e.ended - e.started) * 1000.0);
    if (spans.empty())
        return 0;
    std::nth_element(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(spans.size() / 2),
                     spans.end());
    return spans[spans.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? atoi(argv[1]) : 2000;
    if (files < 1 || files > 100000) {
        fprintf(stderr, "usage: small_downloads [files from 1 to 100000]\n");
        return 2;
    }
    const std::string folder = transferbench::MakeFolder("telva-bench-small-down");
    if (folder.empty())
        return 1;
    setenv("TELVA_HOME", (folder + "/home").c_str(), 1);
    mkdir((folder + "/home").c_str(), 0700);
    mkdir((folder + "/local").c_str(), 0700);
    telvatest::NasEmulator nas;
    if (!nas.Start(folder + "/nas")) {
        fprintf(stderr, "the emulator did not start: %s\n", nas.Error().c_str());
        return 1;
    }
    mkdir((nas.SharesFolder() + "/Public").c_str(), 0755);
    mkdir((nas.SharesFolder() + "/Public/in").c_str(), 0755);
    for (int i = 0; i < files; ++i)
        if (!transferbench::WritePattern(nas.SharesFolder() + "/Public/in/f" + std::to_string(i) + ".bin",
                                         kSize)) {
            fprintf(stderr, "no room for the files\n");
            return 1;
        }
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    NRXInitialization(0, win32::PosixToWindowsPath(folder).c_str(), 0, 0, 0, 0);
    const std::string sid = nas.CreateSession("ann");
    NRXAuthContext* ctx = NRXAllocAuthContext();
    NRXSetAuthContextText(&ctx->lpSid, win32::Utf8ToWide(sid).c_str());
    ctx->bSyncCGI = 1;
    ctx->bSSL = 1;
    wcscpy(ctx->szUserAgent, L"TelvaBench/1.0");
    const int port = nas.HttpsPort();
    const std::string local = folder + "/local/down.bin";

    // Only the requests are timed: a local file truncated again costs more here than a
    // download (the volume frees blocks slowly), and curl writes new files.
    double cpu = 0; // the library's CPU seconds in its last run
    const auto library = [&]() -> double {
        Clock::duration spent{};
        cpu = 0;
        for (int i = 0; i < files; ++i) {
            HANDLE h = CreateFileW(win32::PosixToWindowsPath(local).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, CREATE_ALWAYS, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE)
                return -1;
            const std::wstring path = L"/Public/in/f" + std::to_wstring(i) + L".bin";
            int status = -1;
            const auto t0 = Clock::now();
            const double c0 = ThreadCpuSeconds();
            const int rc = NRXDownloadFileToHandle(ctx, L"127.0.0.1", port, L"", path.c_str(), h, nullptr,
                                                   &kSize, nullptr, nullptr, nullptr, &status);
            cpu += ThreadCpuSeconds() - c0;
            spent += Clock::now() - t0;
            CloseHandle(h);
            if (rc != 0 || status != 0 || transferbench::FileSize(local) != kSize) {
                fprintf(stderr, "library download %d failed: %d %d\n", i, rc, status);
                return -1;
            }
        }
        return Seconds(spent);
    };

    // curl's side: the download forms the library sent, one connection, one after the other.
    nas.ClearJournal();
    if (library() < 0)
        return 1;
    std::vector<std::string> args = {"curl", "-sS"};
    int n = 0;
    for (const auto& e : nas.Journal("https")) {
        if (e.func != "download")
            continue;
        if (n++ > 0)
            args.push_back("--next");
        args.insert(args.end(),
                    {"--cacert", nas.Certificates().caFile, "-o", folder + "/curl/" + std::to_string(n), "-H",
                     "Content-Type: " + e.Header("Content-Type"), "--data-binary", e.rawForm,
                     nas.HttpsUrl(e.target)});
    }
    if (n != files) {
        fprintf(stderr, "the journal has %d downloads, not %d\n", n, files);
        return 1;
    }

    double lib = 1e9, curl = 1e9, libNas = 0, curlNas = 0, libCpu = 1e9;
    for (int run = 0; run < kRuns; ++run)
        for (int side = 0; side < 2; ++side) {
            const bool isLib = (side + run) % 2 == 0;
            nas.ClearJournal();
            transferbench::Run({"rm", "-rf", folder + "/curl"}, "/dev/null");
            mkdir((folder + "/curl").c_str(), 0700);
            const double children = ChildrenCpuSeconds();
            const double s = isLib ? library() : transferbench::TimedCurl(nas, args);
            if (s < 0)
                return 1;
            const double median = NasMedianMs(nas);
            printf("run %d %-8s %7.3f s  %6.3f ms a download  (NAS median %.3f ms)", run + 1,
                   isLib ? "library" : "curl", s, s * 1000.0 / files, median);
            // curl's own CPU time (the emulator's too runs in a child, but it is no child that
            // ended, so it is not counted).
            printf("  CPU %.3f ms a download",
                   (isLib ? cpu : ChildrenCpuSeconds() - children) * 1000.0 / files);
            printf("\n");
            fflush(stdout);
            if (isLib)
                libCpu = std::min(libCpu, cpu);
            if (isLib && s < lib) {
                lib = s;
                libNas = median;
            } else if (!isLib && s < curl) {
                curl = s;
                curlNas = median;
            }
        }
    NRXFreeAuthContext(ctx);
    NRXUnInitialization();
    nas.Stop();
    transferbench::Run({"rm", "-rf", folder}, "/dev/null");
    printf(
        "best: library %.3f ms a download (NAS %.3f, CPU %.3f), curl %.3f ms (NAS %.3f); ratio curl/library "
        "%.3f\n",
        lib * 1000.0 / files, libNas, libCpu * 1000.0 / files, curl * 1000.0 / files, curlNas, curl / lib);
    return 0;
}
