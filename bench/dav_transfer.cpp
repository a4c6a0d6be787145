// How fast a file goes up to a WebDAV server and comes back down through the WebDAV
// connection, against the curl command-line tool on the same Apache in the same run, over
// http and https on loopback; and how much resident memory the library needs for it.
//
//   dav_transfer [MiB]     (default 256)
//
// The library side is the upload of a local file as one chunk (OstraCopyFileToChunk) and
// the download into a local file (OstraCopyFile), both through the library's exports. The
// reference side is curl's upload of the same file (-T) over an empty file of the name, as
// the library's open leaves one, and its GET of it. The sides
// alternate, three runs each way and scheme; the best run of each counts. The library's
// peak resident memory is measured for a 16 MiB file and for the asked size (the peak is
// reset before each); it must not grow by more than 8 MiB. The last line is the lowest of
// the four throughput ratios library / curl (target >= 0.8).
#include "ApacheDav.h"
#include "Ostra.h"
#include "TransferBench.h"
#include "VWin32Connection.h"

#include "Cpr.h"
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
using transferbench::PeakKiB;
using transferbench::ResetPeak;
using transferbench::Run;
using transferbench::WritePattern;

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Bench {
    telvatest::ApacheDav dav;
    CVConnection* conn[2] = {nullptr, nullptr}; // http, https
    CVWin32Connection local;
    std::string folder;

    std::string Url(bool secure, const std::string& path) const {
        return secure ? dav.HttpsUrl(path) : dav.HttpUrl(path);
    }
    std::string DavFile() const { return dav.Folder() + "/big.bin"; }

    CVFile* Open(CVConnection* c, const std::wstring& path, DWORD access, DWORD disposition) {
        CVFile* f = nullptr;
        return OstraOpenFile(c, 0, path.c_str(), access, FILE_SHARE_READ, disposition, 0, 0, FALSE, nullptr,
                             1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &f) == 0
                   ? f
                   : nullptr;
    }

    // The library's upload; its seconds, or a negative value.
    double Up(bool secure, const std::string& name, int64_t size) {
        unlink(DavFile().c_str());
        CVFile* src = Open(&local, L"\\" + win32::Utf8ToWide(name), GENERIC_READ, OPEN_EXISTING);
        CVFile* dst = Open(conn[secure], L"/big.bin", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
        if (!src || !dst)
            return -1;
        const auto t0 = Clock::now();
        const int rc = OstraCopyFileToChunk(src, dst, nullptr, nullptr, nullptr, 0, 0, size, 0);
        const double s = Seconds(Clock::now() - t0);
        OstraCloseFile(src);
        OstraCloseFile(dst);
        if (rc != 0 || FileSize(DavFile()) != size) {
            fprintf(stderr, "library upload failed: %d\n", rc);
            return -1;
        }
        return s;
    }

    double Down(bool secure, int64_t size) {
        CVFile* src = Open(conn[secure], L"/big.bin", GENERIC_READ, OPEN_EXISTING);
        CVFile* dst = Open(&local, L"\\down.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        if (!src || !dst)
            return -1;
        const auto t0 = Clock::now();
        const int rc = OstraCopyFile(src, dst, nullptr, nullptr, nullptr, 0, nullptr);
        const double s = Seconds(Clock::now() - t0);
        OstraCloseFile(dst);
        OstraCloseFile(src);
        if (rc != 0 || FileSize(folder + "/local/down.bin") != size) {
            fprintf(stderr, "library download failed: %d\n", rc);
            return -1;
        }
        return s;
    }

    std::vector<std::string> CurlArgs(bool secure) const {
        return {"curl",     "-sS", "-f", "--cacert", dav.CaFile(), "-u", dav.User() + ":" + dav.Password(),
                "--http1.1"};
    }

    double CurlUp(bool secure, int64_t size) {
        // The library's upload replaces the empty file its open made; so does curl's.
        unlink(DavFile().c_str());
        if (!dav.Put("big.bin"))
            return -1;
        auto args = CurlArgs(secure);
        args.insert(args.end(), {"-T", folder + "/local/big.bin", Url(secure, "/dav/big.bin")});
        const auto t0 = Clock::now();
        const int rc = Run(args, folder + "/curl-reply.txt");
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(DavFile()) != size) {
            fprintf(stderr, "curl upload failed: exit %d\n", rc);
            return -1;
        }
        return s;
    }

    double CurlDown(bool secure, int64_t size) {
        const std::string out = folder + "/curl-down.bin";
        auto args = CurlArgs(secure);
        args.push_back(Url(secure, "/dav/big.bin"));
        const auto t0 = Clock::now();
        const int rc = Run(args, out);
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(out) != size) {
            fprintf(stderr, "curl download failed: exit %d\n", rc);
            return -1;
        }
        return s;
    }
};

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 256;
    if (mib < 16 || mib >= 1024) {
        fprintf(stderr, "usage: dav_transfer [MiB from 16 to 1023]\n");
        return 2;
    }
    const int64_t size = mib << 20, small = 16LL << 20;
    Bench b;
    b.folder = MakeFolder("telva-bench-dav");
    if (b.folder.empty())
        return 1;
    setenv("TELVA_HOME", (b.folder + "/home").c_str(), 1);
    mkdir((b.folder + "/home").c_str(), 0700);
    mkdir((b.folder + "/local").c_str(), 0700);
    if (!b.dav.Start()) {
        fprintf(stderr, "Apache did not start: %s\n", b.dav.Error().c_str());
        return 1;
    }
    cpr::SetDefaultVerifySsl({b.dav.CaFile(), nullptr});
    const std::wstring user = win32::Utf8ToWide(b.dav.User()), password = win32::Utf8ToWide(b.dav.Password());
    for (bool secure : {false, true}) {
        const std::wstring url = win32::Utf8ToWide(b.Url(secure, "/dav/"));
        if (OstraOpenConnection(OSTRA_CONNECTION_WEBDAV, 0, url.c_str(), user.c_str(), password.c_str(), 0,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, FALSE, nullptr, FALSE, nullptr, nullptr,
                                &b.conn[secure], nullptr, nullptr) != 0) {
            fprintf(stderr, "no connection to Apache\n");
            return 1;
        }
    }
    if (b.local.Open(win32::PosixToWindowsPath(b.folder + "/local").c_str(), L"", L"", 0, 0, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FALSE) != 0)
        return 1;
    if (!WritePattern(b.folder + "/local/small.bin", small) ||
        !WritePattern(b.folder + "/local/big.bin", size)) {
        fprintf(stderr, "no room for the files under %s\n", b.folder.c_str());
        return 1;
    }

    // Peak memory of one round trip at 16 MiB and at the asked size, over https.
    ResetPeak();
    bool ok = b.Up(true, "small.bin", small) > 0 && b.Down(true, small) > 0;
    const long peakSmall = PeakKiB();
    ResetPeak();
    ok = ok && b.Up(true, "big.bin", size) > 0 && b.Down(true, size) > 0;
    const long peakBig = PeakKiB();

    double lowest = 1e9;
    for (bool secure : {false, true}) {
        double libUp = 1e9, libDown = 1e9, curlUp = 1e9, curlDown = 1e9;
        for (int run = 0; run < kRuns && ok; ++run) {
            for (int side = 0; side < 2 && ok; ++side) {
                const bool lib = (side + run) % 2 == 0;
                const double up = lib ? b.Up(secure, "big.bin", size) : b.CurlUp(secure, size);
                const double down = up > 0 ? (lib ? b.Down(secure, size) : b.CurlDown(secure, size)) : -1;
                ok = up > 0 && down > 0;
                if (!ok)
                    break;
                (lib ? libUp : curlUp) = std::min(lib ? libUp : curlUp, up);
                (lib ? libDown : curlDown) = std::min(lib ? libDown : curlDown, down);
                printf("%-5s run %d %-8s up %7.3f s %8.1f MiB/s  down %7.3f s %8.1f MiB/s\n",
                       secure ? "https" : "http", run + 1, lib ? "library" : "curl", up,
                       static_cast<double>(mib) / up, down, static_cast<double>(mib) / down);
            }
        }
        if (!ok)
            break;
        const double upRatio = curlUp / libUp, downRatio = curlDown / libDown;
        printf("%s best up: library %.1f MiB/s, curl %.1f MiB/s (ratio %.3f)\n", secure ? "https" : "http",
               static_cast<double>(mib) / libUp, static_cast<double>(mib) / curlUp, upRatio);
        printf("%s best down: library %.1f MiB/s, curl %.1f MiB/s (ratio %.3f)\n", secure ? "https" : "http",
               static_cast<double>(mib) / libDown, static_cast<double>(mib) / curlDown, downRatio);
        lowest = std::min({lowest, upRatio, downRatio});
    }
    for (CVConnection* c : b.conn)
        OstraCloseConnection(c, 0);
    b.dav.Stop();
    Run({"rm", "-rf", b.folder}, "/dev/null");
    if (!ok)
        return 1;
    printf(
        "library peak resident memory: %ld KiB at 16 MiB, %ld KiB at %lld MiB (growth %ld KiB, limit 8192)\n",
        peakSmall, peakBig, static_cast<long long>(mib), peakBig - peakSmall);
    printf("ratio library/curl throughput: %.3f (target >= 0.8; the lowest of up and down over http and "
           "https)\n",
           lowest);
    return peakBig - peakSmall <= 8192 ? 0 : 1;
}
