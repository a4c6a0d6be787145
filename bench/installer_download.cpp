// How fast the program's WinHTTP client streams an installer into a file, against the curl
// command-line tool fetching the same installer from the same emulator over HTTPS, in one
// run on loopback.
//
//   installer_download [MiB]     (default 256)
//
// The client's side is CWinHttpRequest::DownloadToFile with the download dialog's request
// (its headers, no proxy) and a progress callback that counts its calls; curl's side is
// `curl -o` of the same address. The sides alternate, three runs each; the best run of each
// counts. The last line is curl's time / ours (target >= 0.8).
#include "NasEmulator.h"
#include "TransferBench.h"
#include "WinHttpRequest.h"

#include "Cpr.h"
#include "Files.h"
#include "PathMap.h"
#include "Text.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int CountCalls(LONGLONG, LONGLONG, LONGLONG, LONGLONG, int, int, int, int, void* context) {
    ++*static_cast<long*>(context);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::max(1L, atol(argv[1])) : 256;
    const int64_t size = static_cast<int64_t>(mib) << 20;
    const std::string folder = transferbench::MakeFolder("installer-download");
    if (folder.empty())
        return 1;
    telvatest::NasEmulator nas;
    if (!nas.Start(folder + "/nas")) {
        fprintf(stderr, "emulator: %s\n", nas.Error().c_str());
        return 1;
    }
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    const std::string served = folder + "/Telva-Setup.exe";
    if (!transferbench::WritePattern(served, size) || !nas.SetInstaller("Telva-Setup.exe", served)) {
        fprintf(stderr, "cannot serve the installer\n");
        return 1;
    }
    const std::string url = nas.HttpsUrl("/downloads/Telva-Setup.exe");
    const std::string ours = folder + "/ours.exe", theirs = folder + "/curl.exe";

    double best = 1e9, bestCurl = 1e9;
    long calls = 0;
    for (int run = 0; run < kRuns; ++run) {
        {
            HANDLE file =
                CreateFileW(win32::PosixToWindowsPath(ours).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return 1;
            const Clock::time_point start = Clock::now();
            CWinHttpRequest request(win32::Utf8ToWide(url).c_str(), nullptr);
            request.m_nProxyMode = WINHTTP_PROXY_MODE_DEFAULT;
            request.m_strUserAgent = L"Vorn Telva Windows";
            request.m_strExtraHeaders =
                L"Cache-Control: no-cache\r\nPragma: no-cache\r\nConnection: Keep-Alive\r\n\r\n";
            int stage = 0, result = -1, stall = 0;
            calls = 0;
            const bool ok =
                request.DownloadToFile(&stage, L"GET", file, &CountCalls, &calls, &result, &stall);
            CloseHandle(file);
            const double took = Seconds(Clock::now() - start);
            if (!ok || result != 0 || transferbench::FileSize(ours) != size) {
                fprintf(stderr, "DownloadToFile failed: stage %d result %d stall %d\n", stage, result, stall);
                return 1;
            }
            best = std::min(best, took);
        }
        {
            const Clock::time_point start = Clock::now();
            const int rc =
                transferbench::Run({"curl", "-sS", "--cacert", nas.Certificates().caFile, "-o", theirs, url},
                                   folder + "/curl.out");
            const double took = Seconds(Clock::now() - start);
            if (rc != 0 || transferbench::FileSize(theirs) != size) {
                fprintf(stderr, "curl failed: exit %d\n", rc);
                return 1;
            }
            bestCurl = std::min(bestCurl, took);
        }
        unlink(ours.c_str());
        unlink(theirs.c_str());
    }
    nas.Stop();
    std::filesystem::remove_all(folder);
    const double mb = static_cast<double>(size) / (1 << 20);
    printf("DownloadToFile: %.0f MiB in %.3f s (%.0f MiB/s, %ld progress calls)\n", mb, best, mb / best,
           calls);
    printf("curl -o:        %.0f MiB in %.3f s (%.0f MiB/s)\n", mb, bestCurl, mb / bestCurl);
    printf("installer_download curl/ours %.2f (target >= 0.8)\n", bestCurl / best);
    return 0;
}
