// How fast a file goes to the NAS through the chunked upload, against the curl command-line
// tool sending the same multipart body to the same function, in one run on loopback.
//
//   chunked_upload [MiB]     (default 256)
//
// The NAS emulator runs on 127.0.0.1 with its state in a fresh folder under $TMPDIR or
// /tmp. The library side is one upload as the connection drives it: the start request
// (a new upload id), the chunk request streaming the file from its handle, and the size
// query. The reference side gets its upload id before its clock starts and then has curl
// post the byte-identical chunk body (leading text, file, closing text) from a file to
// the same URL. Both store the same NAS file, which is checked after each run. The sides
// alternate, three runs each; the best run of each counts. The last line is the ratio
// library throughput / curl throughput (target >= 0.8).
#include "NRXLayer.h"
#include "NRXTransfer.h"
#include "NRXTransferFrame.h"
#include "NasEmulator.h"
#include "TransferBench.h"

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
#include <string>
#include <vector>

namespace {

using transferbench::FileSize;
using transferbench::MakeFolder;
using transferbench::Run;
using transferbench::WritePattern;

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int64_t kTime = 116444736000000000LL + 1700000000LL * 10000000LL;
const wchar_t kRoot[] = L"/Public/root";
const wchar_t kDest[] = L"/Public/in/big.bin";

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Bench {
    telvatest::NasEmulator nas;
    NRXAuthContext* ctx = nullptr;
    std::string sid;
    std::string folder;
    std::string source;
    std::string body;
    int64_t size = 0;

    ~Bench() {
        if (ctx)
            NRXFreeAuthContext(ctx);
        nas.Stop();
    }

    std::wstring Start() {
        WCHAR id[2048] = {};
        DWORD capacity = 2048;
        int status = -1, ret = -1;
        const int rc = NRXGetUploadID(ctx, L"127.0.0.1", nas.HttpPort(), L"", &capacity, id, kRoot, kDest,
                                      nullptr, &status, &ret);
        return rc == 0 && status == 0 && ret == 0 ? std::wstring(id) : std::wstring();
    }

    bool Stored() {
        const std::string path = nas.SharesFolder() + "/Public/in/big.bin";
        const bool ok = FileSize(path) == size;
        unlink(path.c_str());
        return ok;
    }

    // One upload as the connection makes it; its seconds, or a negative value.
    double Library() {
        const HANDLE h = CreateFileW(win32::PosixToWindowsPath(source).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return -1;
        const auto t0 = Clock::now();
        const std::wstring id = Start();
        int status = -1, resume = 0, remove = 0, check = 0;
        const int rc =
            id.empty() ? -1
                       : NRXTelvaChunckUploadwithHandle(ctx, L"127.0.0.1", nas.HttpPort(), L"", h, id.c_str(),
                                                        kRoot, kDest, nullptr, 0, size, kTime, nullptr,
                                                        nullptr, &check, nullptr, &resume, &remove, &status);
        int64_t held = 0;
        int sizeStatus = -1;
        if (rc == 0)
            NRXTelvGetChunkFileSize(ctx, L"127.0.0.1", nas.HttpPort(), L"", id.c_str(), kRoot, nullptr, &held,
                                    &sizeStatus);
        const double seconds = Seconds(Clock::now() - t0);
        CloseHandle(h);
        if (rc != 0 || status != 0) {
            fprintf(stderr, "library upload failed: result %d status %d\n", rc, status);
            return -1;
        }
        return Stored() ? seconds : -1;
    }

    // The same chunk body, posted by curl from a file.
    double Curl() {
        const std::wstring id = Start();
        if (id.empty())
            return -1;
        const std::string url =
            nas.HttpUrl("/cgi-bin/telva/telvasrv.cgi?func=chunked_upload&sid=" + sid +
                        "&upload_id=" + win32::WideToUtf8(id) +
                        "&settime=1&mtime=1700000000&offset=0&filesize=" + std::to_string(size) +
                        "&dest_path=%2FPublic%2Fin&overwrite=1&upload_root_dir=%2FPublic%2Froot");
        const std::string reply = folder + "/curl-reply.json";
        const auto t0 = Clock::now();
        const int rc = Run({"curl", "-sS", "-X", "POST", "-H", "Accept: text/*", "-H",
                            std::string("Content-Type: multipart/form-data; boundary=") + kNRXBoundary, "-H",
                            "Connection: Keep-Alive", "-H", "Cache-Control: no-cache", "-T", body, url},
                           reply);
        const double seconds = Seconds(Clock::now() - t0);
        std::ifstream in(reply);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (rc != 0 || text.find("\"status\": 1") == std::string::npos) {
            fprintf(stderr, "curl upload failed: exit %d reply %s\n", rc, text.c_str());
            return -1;
        }
        return Stored() ? seconds : -1;
    }
};

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 256;
    if (mib <= 0 || mib >= 1024) {
        fprintf(stderr, "usage: chunked_upload [MiB below 1024]\n");
        return 2;
    }
    Bench b;
    b.size = mib << 20;
    b.folder = MakeFolder("telva-bench-chunk");
    if (b.folder.empty())
        return 1;
    telvatest::NasOptions options;
    options.tls = telvatest::NasTls::None;
    if (!b.nas.Start(b.folder + "/nas", options)) {
        fprintf(stderr, "the emulator did not start: %s\n", b.nas.Error().c_str());
        return 1;
    }
    for (const char* sub : {"/Public/root", "/Public/in"})
        mkdir((b.nas.SharesFolder() + sub).c_str(), 0755);
    b.sid = b.nas.CreateSession("ann");
    NRXInitialization(0, win32::PosixToWindowsPath(b.folder).c_str(), 0, 0, 0, 0);
    b.ctx = NRXAllocAuthContext();
    NRXSetAuthContextText(&b.ctx->lpSid, win32::Utf8ToWide(b.sid).c_str());
    b.ctx->bSyncCGI = 1;

    b.source = b.folder + "/big.bin";
    b.body = b.folder + "/body.bin";
    if (!WritePattern(b.source, b.size) ||
        !WritePattern(b.body, b.size, NRXFileFormLeading("big.bin"), NRXFileFormClosing("chunked_upload"))) {
        fprintf(stderr, "no room for the files under %s\n", b.folder.c_str());
        return 1;
    }

    double library = 1e9, curl = 1e9;
    bool ok = true;
    for (int run = 0; run < kRuns && ok; ++run) {
        // The side that goes first changes with each run.
        for (int side = 0; side < 2 && ok; ++side) {
            const bool lib = (side + run) % 2 == 0;
            const double s = lib ? b.Library() : b.Curl();
            ok = s > 0;
            if (ok) {
                (lib ? library : curl) = std::min(lib ? library : curl, s);
                printf("run %d %-8s %7.3f s  %8.1f MiB/s\n", run + 1, lib ? "library" : "curl", s,
                       static_cast<double>(mib) / s);
            }
        }
    }
    NRXUnInitialization();
    b.nas.Stop();
    unlink(b.source.c_str());
    unlink(b.body.c_str());
    Run({"rm", "-rf", b.folder}, "/dev/null");
    if (!ok)
        return 1;
    printf("best: library %.1f MiB/s, curl %.1f MiB/s\n", static_cast<double>(mib) / library,
           static_cast<double>(mib) / curl);
    printf("ratio library/curl throughput: %.3f (target >= 0.8)\n", curl / library);
    return 0;
}
