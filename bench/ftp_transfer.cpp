// How fast a file goes up to an FTP server and comes back down through the library's
// exports, against the curl command-line tool moving the same file with the same login to
// the same vsftpd on loopback (passive data connections) in one run; and how much
// resident memory the library needs for it.
//
//   ftp_transfer [MiB]     (default 256; vsftpd needs root)
//
// The library side opens the FTP connection and a local connection by OstraOpenConnection
// and copies with OstraCopyFile between a local file object and an FTP file object (an
// upload, then a download). The sides alternate, three runs each way; the best run of
// each counts. The library's peak resident memory is measured for a 16 MiB file and for
// the asked size (the peak is reset before each); it must not grow by more than 8 MiB.
// The last line is the lower of the two throughput ratios library / curl (target >= 0.8).
#include "FtpServer.h"
#include "Ostra.h"
#include "TransferBench.h"

#include "PathMap.h"
#include "Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

CVConnection* OpenConnection(int type, const std::wstring& url, const wchar_t* user, DWORD flags) {
    CVConnection* c = nullptr;
    const int rc = OstraOpenConnection(type, flags, url.c_str(), user, L"", 0, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0, nullptr, 0, nullptr, nullptr, &c, nullptr, nullptr);
    if (rc != 0)
        fprintf(stderr, "no connection to %s: %d\n", win32::WideToUtf8(url).c_str(), rc);
    return rc == 0 ? c : nullptr;
}

CVFile* OpenFile(CVConnection* c, const std::wstring& path, DWORD access, DWORD disposition) {
    CVFile* f = nullptr;
    return OstraOpenFile(c, 0, path.c_str(), access, 7, disposition, 0, 0, FALSE, nullptr, 1, nullptr,
                         nullptr, nullptr, 0, nullptr, nullptr, &f) == 0
               ? f
               : nullptr;
}

struct Bench {
    telvatest::FtpServer server;
    CVConnection* ftp = nullptr;
    CVConnection* local = nullptr;
    std::string folder;

    std::string ServerFile(const std::string& name) const { return folder + "/ftp/pub/" + name; }

    // One copy by the exports; its seconds, or a negative value.
    double Copy(CVConnection* from, const std::wstring& source, CVConnection* to, const std::wstring& target,
                const std::string& result, int64_t size) {
        CVFile* in = OpenFile(from, source, GENERIC_READ, OPEN_EXISTING);
        CVFile* out = OpenFile(to, target, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        if (!in || !out) {
            fprintf(stderr, "the files did not open\n");
            return -1;
        }
        const auto t0 = Clock::now();
        int rc = OstraCopyFile(in, out, nullptr, nullptr, nullptr, 0, nullptr);
        // Closing an upload stores it: that is part of the transfer.
        const int closed = OstraCloseFile(out);
        const double s = Seconds(Clock::now() - t0);
        OstraCloseFile(in);
        if (rc == 0)
            rc = closed;
        if (rc != 0 || FileSize(result) != size) {
            fprintf(stderr, "library copy failed: %d\n", rc);
            return -1;
        }
        return s;
    }
    double Up(const std::string& name, int64_t size) {
        unlink(ServerFile("up.bin").c_str());
        return Copy(local, L"\\" + win32::Utf8ToWide(name), ftp, L"/up.bin", ServerFile("up.bin"), size);
    }
    double Down(int64_t size) {
        return Copy(ftp, L"/up.bin", local, L"\\down.bin", folder + "/local/down.bin", size);
    }

    double CurlUp(int64_t size) {
        unlink(ServerFile("curl-up.bin").c_str());
        const auto t0 = Clock::now();
        const int rc = Run({"curl", "-sS", "--user", "anonymous:", "-T", folder + "/local/big.bin",
                            server.Url("/pub/curl-up.bin")},
                           "/dev/null");
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(ServerFile("curl-up.bin")) != size) {
            fprintf(stderr, "curl upload failed: exit %d\n", rc);
            return -1;
        }
        return s;
    }
    double CurlDown(int64_t size) {
        const std::string out = folder + "/curl-down.bin";
        const auto t0 = Clock::now();
        const int rc = Run({"curl", "-sS", "--user", "anonymous:", "-o", out, server.Url("/pub/curl-up.bin")},
                           "/dev/null");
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
        fprintf(stderr, "usage: ftp_transfer [MiB from 16 to 1023]\n");
        return 2;
    }
    if (const std::string why = telvatest::FtpServer::VsftpdUnavailable(); !why.empty()) {
        fprintf(stderr, "ftp_transfer: %s\n", why.c_str());
        return 1;
    }
    const int64_t size = mib << 20, small = 16LL << 20;
    Bench b;
    b.folder = MakeFolder("telva-bench-ftp");
    if (b.folder.empty())
        return 1;
    setenv("TELVA_HOME", (b.folder + "/home").c_str(), 1);
    mkdir((b.folder + "/home").c_str(), 0700);
    mkdir((b.folder + "/local").c_str(), 0700);
    if (!b.server.Start(telvatest::FtpServerKind::Vsftpd, b.folder + "/ftp")) {
        fprintf(stderr, "vsftpd did not start: %s\n", b.server.Error().c_str());
        return 1;
    }
    OstraInitialize(0, win32::PosixToWindowsPath(b.folder + "/logs").c_str(), 0, 0, 0, nullptr, nullptr, 0);
    b.ftp = OpenConnection(2, b.server.WideUrl("/pub/"), L"anonymous", 0x4);
    b.local = OpenConnection(0, win32::PosixToWindowsPath(b.folder + "/local"), L"", 0);
    if (!b.ftp || !b.local)
        return 1;
    if (!WritePattern(b.folder + "/local/small.bin", small) ||
        !WritePattern(b.folder + "/local/big.bin", size)) {
        fprintf(stderr, "no room for the files under %s\n", b.folder.c_str());
        return 1;
    }

    // Peak memory of one round trip at 16 MiB and at the asked size.
    ResetPeak();
    bool ok = b.Up("small.bin", small) > 0 && b.Down(small) > 0;
    const long peakSmall = PeakKiB();
    ResetPeak();
    ok = ok && b.Up("big.bin", size) > 0 && b.Down(size) > 0;
    const long peakBig = PeakKiB();

    double libUp = 1e9, libDown = 1e9, curlUp = 1e9, curlDown = 1e9;
    for (int run = 0; run < kRuns && ok; ++run) {
        for (int side = 0; side < 2 && ok; ++side) {
            const bool lib = (side + run) % 2 == 0;
            const double up = lib ? b.Up("big.bin", size) : b.CurlUp(size);
            const double down = up > 0 ? (lib ? b.Down(size) : b.CurlDown(size)) : -1;
            ok = up > 0 && down > 0;
            if (!ok)
                break;
            (lib ? libUp : curlUp) = std::min(lib ? libUp : curlUp, up);
            (lib ? libDown : curlDown) = std::min(lib ? libDown : curlDown, down);
            printf("run %d %-8s up %7.3f s %8.1f MiB/s  down %7.3f s %8.1f MiB/s\n", run + 1,
                   lib ? "library" : "curl", up, static_cast<double>(mib) / up, down,
                   static_cast<double>(mib) / down);
        }
    }
    OstraCloseConnection(b.ftp, 0);
    OstraCloseConnection(b.local, 0);
    OstraUninitialize();
    b.server.Stop();
    Run({"rm", "-rf", b.folder}, "/dev/null");
    if (!ok)
        return 1;
    const double upRatio = curlUp / libUp, downRatio = curlDown / libDown;
    printf("best up: library %.1f MiB/s, curl %.1f MiB/s (ratio %.3f)\n", static_cast<double>(mib) / libUp,
           static_cast<double>(mib) / curlUp, upRatio);
    printf("best down: library %.1f MiB/s, curl %.1f MiB/s (ratio %.3f)\n",
           static_cast<double>(mib) / libDown, static_cast<double>(mib) / curlDown, downRatio);
    printf(
        "library peak resident memory: %ld KiB at 16 MiB, %ld KiB at %lld MiB (growth %ld KiB, limit 8192)\n",
        peakSmall, peakBig, static_cast<long long>(mib), peakBig - peakSmall);
    printf("ratio library/curl throughput: %.3f (target >= 0.8; up %.3f, down %.3f)\n",
           std::min(upRatio, downRatio), upRatio, downRatio);
    return peakBig - peakSmall <= 8192 ? 0 : 1;
}
