// How fast a file goes up to the NAS and comes back down through the NAS connection,
// against the curl command-line tool making the same requests to the same emulator over
// HTTPS, in one run on loopback; and how much resident memory the library needs for it.
//
//   nas_transfer [MiB]     (default 256)
//
// The library side is the connection's upload-and-move of a local file (CopyMoveFrom)
// and its download into a local file (CopyMoveTo). The reference side replays the very
// requests the library sent, as the emulator journaled them: curl posts the same multipart
// body (from a file) to the same URL, and posts the same download form, writing the reply
// to a file. The sides alternate, three runs each way; the best run of each counts. The
// library's peak resident memory is measured for a 16 MiB file and for the asked size
// (the peak is reset before each); it must not grow by more than 8 MiB. The last line is
// the lower of the two throughput ratios library / curl (target >= 0.8).
#include "NRXLayer.h"
#include "NRXTransferFrame.h"
#include "NasEmulator.h"
#include "TransferBench.h"
#include "OstraLog.h"
#include "VWin32Connection.h"
#include "WebManConnection.h"

#include "Cpr.h"
#include "Files.h"
#include "PathMap.h"
#include "Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
    telvatest::NasEmulator nas;
    std::unique_ptr<CVWebManConnection> conn;
    CVWin32Connection local;
    std::string folder;

    std::wstring Full(const std::wstring& name) const {
        return L"https://127.0.0.1:" + std::to_wstring(nas.HttpsPort()) + L"/Public/Sync" + name;
    }
    std::string NasFile() const { return nas.SharesFolder() + "/Public/Sync/in/big.bin"; }

    CVFile* Local(const std::string& name, DWORD access, DWORD disposition) {
        CVFile* f = nullptr;
        const std::wstring path = L"\\" + win32::Utf8ToWide(name);
        return local.OpenFile(0, path.c_str(), access, FILE_SHARE_READ, disposition, 0, 0, FALSE, nullptr, 1,
                              nullptr, nullptr, nullptr, 0, nullptr, nullptr, &f) == 0
                   ? f
                   : nullptr;
    }

    // The library's upload; its seconds, or a negative value.
    double Up(const std::string& name, int64_t size) {
        unlink(NasFile().c_str());
        CVFile* src = Local(name, GENERIC_READ, OPEN_EXISTING);
        if (!src)
            return -1;
        FILETIME when{};
        const auto t0 = Clock::now();
        const int rc =
            conn->CopyMoveFrom(src, nullptr, nullptr, Full(L"/in/big.bin").c_str(), nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0, size, when, nullptr, nullptr, nullptr, L"");
        const double s = Seconds(Clock::now() - t0);
        local.CloseFile(src);
        if (rc != 0 || FileSize(NasFile()) != size) {
            fprintf(stderr, "library upload failed: %d\n", rc);
            return -1;
        }
        return s;
    }

    double Down(int64_t size) {
        CVFile* nasFile = nullptr;
        if (conn->OpenFile(0, L"/in/big.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, 0, FALSE, L"",
                           1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &nasFile) != 0)
            return -1;
        CVFile* dst = Local("down.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        if (!dst)
            return -1;
        const auto t0 = Clock::now();
        const int rc =
            conn->CopyMoveTo(nasFile, dst, nullptr, nullptr, nullptr, nullptr, 0, L"", size, FILETIME{});
        const double s = Seconds(Clock::now() - t0);
        local.CloseFile(dst);
        conn->CloseFile(nasFile);
        if (rc != 0 || FileSize(folder + "/local/down.bin") != size) {
            fprintf(stderr, "library download failed: %d\n", rc);
            return -1;
        }
        return s;
    }

    // The last journaled request of a function.
    telvatest::NasJournalEntry Last(const std::string& func) const {
        telvatest::NasJournalEntry found;
        for (const auto& e : nas.Journal("https"))
            if (e.func == func)
                found = e;
        return found;
    }

    double CurlUp(const telvatest::NasJournalEntry& e, const std::string& body, int64_t size) {
        unlink(NasFile().c_str());
        const std::string url = nas.HttpsUrl(e.target);
        const std::string reply = folder + "/curl-reply.json";
        const auto t0 = Clock::now();
        const int rc = Run({"curl", "-sS", "--cacert", nas.Certificates().caFile, "-X", "POST", "-H",
                            "Content-Type: " + e.Header("Content-Type"), "-H", "Connection: Keep-Alive", "-T",
                            body, url},
                           reply);
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(NasFile()) != size) {
            fprintf(stderr, "curl upload failed: exit %d\n", rc);
            return -1;
        }
        return s;
    }

    double CurlDown(const telvatest::NasJournalEntry& e, int64_t size) {
        const std::string out = folder + "/curl-down.bin";
        const auto t0 = Clock::now();
        const int rc = Run({"curl", "-sS", "--cacert", nas.Certificates().caFile, "-X", "POST", "-H",
                            "Content-Type: " + e.Header("Content-Type"), "--data-binary", e.rawForm,
                            nas.HttpsUrl(e.target)},
                           out);
        const double s = Seconds(Clock::now() - t0);
        if (rc != 0 || FileSize(out) != size) {
            fprintf(stderr, "curl download failed: exit %d size %lld\n", rc,
                    static_cast<long long>(FileSize(out)));
            return -1;
        }
        return s;
    }
};

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 256;
    if (mib < 16 || mib >= 1024) {
        fprintf(stderr, "usage: nas_transfer [MiB from 16 to 1023]\n");
        return 2;
    }
    const int64_t size = mib << 20, small = 16LL << 20;
    Bench b;
    b.folder = MakeFolder("telva-bench-nas");
    if (b.folder.empty())
        return 1;
    setenv("TELVA_HOME", (b.folder + "/home").c_str(), 1);
    mkdir((b.folder + "/home").c_str(), 0700);
    mkdir((b.folder + "/local").c_str(), 0700);
    if (!b.nas.Start(b.folder + "/nas")) {
        fprintf(stderr, "the emulator did not start: %s\n", b.nas.Error().c_str());
        return 1;
    }
    for (const char* sub : {"/Public/Sync", "/Public/Sync/in"})
        mkdir((b.nas.SharesFolder() + sub).c_str(), 0755);
    cpr::SetDefaultVerifySsl({b.nas.Certificates().caFile, nullptr});
    NRXInitialization(0, win32::PosixToWindowsPath(b.folder).c_str(), 0, 0, 0, 0);
    b.conn = std::make_unique<CVWebManConnection>(
        L"PC-1", L"UUID-1", L"client-7", L"NASUID-0001", L"NASSUID-0001", L"NASCUID-0001", L"USERCUID-ANN", 1,
        L"4.3.0", L"3.1.0", L"TelvaBench/1.0", 0, L"", L"", L"", L"", FALSE, nullptr, nullptr);
    int match = -1, retry = 0;
    DWORD timeout = 10000;
    OstraTwoStepInfo twoStep{};
    OstraNASAddressInfo address{};
    const std::wstring url = L"https://127.0.0.1:" + std::to_wstring(b.nas.HttpsPort()) + L"/Public/Sync";
    if (b.conn->Open(url.c_str(), L"ann", L"Ann-Secret-1", 0, 0, L"", L"", &match, nullptr, &timeout,
                     &address, &retry, &twoStep, FALSE) != 0 ||
        b.local.Open(win32::PosixToWindowsPath(b.folder + "/local").c_str(), L"", L"", 0, 0, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FALSE) != 0) {
        fprintf(stderr, "no connection to the emulator\n");
        return 1;
    }
    const std::string body = b.folder + "/body.bin";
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
    const auto upload = b.Last("upload_and_move");
    const auto download = b.Last("download");
    ok = ok && !upload.target.empty() && !download.target.empty() &&
         WritePattern(body, size, NRXFileFormLeading("big.bin"), NRXFileFormClosing("upload_and_move"));

    double libUp = 1e9, libDown = 1e9, curlUp = 1e9, curlDown = 1e9;
    for (int run = 0; run < kRuns && ok; ++run) {
        for (int side = 0; side < 2 && ok; ++side) {
            const bool lib = (side + run) % 2 == 0;
            const double up = lib ? b.Up("big.bin", size) : b.CurlUp(upload, body, size);
            const double down = up > 0 ? (lib ? b.Down(size) : b.CurlDown(download, size)) : -1;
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
    b.conn.reset();
    NRXUnInitialization();
    b.nas.Stop();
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
