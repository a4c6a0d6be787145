// What a changed file costs on the wire as a delta, against the same file uploaded whole,
// in one run on loopback.
//
//   delta_upload [MiB]     (default 64)
//
// The NAS emulator runs on 127.0.0.1 with its state in a fresh folder under $TMPDIR or
// /tmp and holds a file of that size; the local copy differs from it in one byte in the
// middle. The delta side is the whole up transfer as the connection drives it (lock, the
// NAS's signature generated, polled and downloaded, the delta and the new signature
// uploaded, commit, polled, unlock); the reference uploads the local file whole
// ("upload") over the NAS copy as it was. Each side's request-body bytes are summed from
// the emulator's journal, and the NAS file is checked against the local one after each.
// The last line is the ratio delta bytes / whole-file bytes (target < 0.01).
#include "DeltaSequence.h"
#include "NRXLayer.h"
#include "NRXTransfer.h"
#include "NasEmulator.h"

#include "Files.h"
#include "PathMap.h"
#include "Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kTime = 116444736000000000LL + 1700000000LL * 10000000LL;

std::string MakeFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/telva-bench-delta-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

std::string Pattern(size_t n) {
    std::string s(n, 0);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 23);
    }
    return s;
}

bool Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The request-body bytes of the journal so far, which is then emptied.
int64_t BodyBytes(telvatest::NasEmulator& nas, int* requests) {
    int64_t bytes = 0;
    const auto entries = nas.Journal();
    for (const auto& e : entries)
        bytes += e.bodyLength;
    *requests = static_cast<int>(entries.size());
    nas.ClearJournal();
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 64;
    if (mib <= 0 || mib > 1024) {
        fprintf(stderr, "usage: delta_upload [MiB, at most 1024]\n");
        return 2;
    }
    const size_t size = static_cast<size_t>(mib) << 20;
    const std::string folder = MakeFolder();
    if (folder.empty())
        return 1;
    telvatest::NasEmulator nas;
    telvatest::NasOptions options;
    options.tls = telvatest::NasTls::None;
    if (!nas.Start(folder + "/nas", options)) {
        fprintf(stderr, "the emulator did not start: %s\n", nas.Error().c_str());
        return 1;
    }
    mkdir((nas.SharesFolder() + "/Public/in").c_str(), 0755);
    const std::string sid = nas.CreateSession("ann");
    NRXInitialization(0, win32::PosixToWindowsPath(folder).c_str(), 0, 0, 0, 0);
    NRXAuthContext* ctx = NRXAllocAuthContext();
    NRXSetAuthContextText(&ctx->lpSid, win32::Utf8ToWide(sid).c_str());
    ctx->bSyncCGI = 1;

    std::string bytes = Pattern(size);
    const std::string nasFile = nas.SharesFolder() + "/Public/in/big.bin";
    const std::string local = folder + "/big.bin";
    bool ok = Write(nasFile, bytes);
    bytes[size / 2] ^= 0x40;
    ok = ok && Write(local, bytes);
    const std::string changed = bytes;
    bytes[size / 2] ^= 0x40;
    if (!ok) {
        fprintf(stderr, "no room for the files under %s\n", folder.c_str());
        return 1;
    }
    nas.ClearJournal();

    int deltaRequests = 0, wholeRequests = 0;
    auto t0 = Clock::now();
    deltaseq::Sequence up(ctx, L"127.0.0.1", nas.HttpPort(), L"/Public/in/big.bin", folder);
    const deltaseq::Outcome outcome = up.Upload(local, kTime);
    const double deltaSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const int64_t deltaBytes = BodyBytes(nas, &deltaRequests);
    if (!outcome.Ok() || Read(nasFile) != changed) {
        fprintf(stderr, "the delta upload failed at %s (%d, %d)\n", outcome.step ? outcome.step : "the end",
                outcome.result, outcome.status);
        ok = false;
    }

    Write(nasFile, bytes);
    nas.ClearJournal();
    const HANDLE h = CreateFileW(win32::PosixToWindowsPath(local).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    int status = -1;
    t0 = Clock::now();
    const int rc = NRXUploadFilewithHandle(ctx, L"127.0.0.1", nas.HttpPort(), L"", h, L"/Public/in/big.bin",
                                           nullptr, nullptr, nullptr, &status);
    const double wholeSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    CloseHandle(h);
    const int64_t wholeBytes = BodyBytes(nas, &wholeRequests);
    if (rc != 0 || status != 0 || Read(nasFile) != changed) {
        fprintf(stderr, "the whole-file upload failed (%d, %d)\n", rc, status);
        ok = false;
    }

    NRXFreeAuthContext(ctx);
    NRXUnInitialization();
    nas.Stop();
    std::string rm = "rm -rf '" + folder + "'";
    if (system(rm.c_str()) != 0)
        fprintf(stderr, "%s left behind\n", folder.c_str());
    if (!ok)
        return 1;
    printf("delta:      %10lld request-body bytes in %2d requests, %.2f s\n",
           static_cast<long long>(deltaBytes), deltaRequests, deltaSeconds);
    printf("whole file: %10lld request-body bytes in %2d requests, %.2f s\n",
           static_cast<long long>(wholeBytes), wholeRequests, wholeSeconds);
    printf("ratio delta/whole-file bytes: %.5f (target < 0.01)\n",
           static_cast<double>(deltaBytes) / static_cast<double>(wholeBytes));
    return 0;
}
