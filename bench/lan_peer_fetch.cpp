// How fast a file comes to one client from another client's local LAN-sync server, through
// the controller's peer pool and an engine download job, against a lean peer of libcurl's
// fetching the same file from the same server over the same protocol, in one run on
// loopback.
//
//   lan_peer_fetch [MiB]     (default 256)
//
// Both clients live in this process, each a controller with a connection of its own: A holds
// the file in its pair folder and serves it from its local server; B's engine job downloads
// the NAS emulator's copy of the file and, at the job's LAN-sync start, borrows a connection
// to A from its pool as a pair does (the first run authenticates it, the later runs find it
// pooled). B's copy is checked to be A's bytes: the NAS's copy has the same size and time and
// other bytes.
// The reference is what the server and TLS cost without the pool, the engine and the
// library: one libcurl connection of its own per run makes the handshake with the folder's
// key (A's server ties the ids it gives to the connection that asked, so B's ids cannot be
// posted on another one) and then posts B's download_file request, as A's server received it,
// with its own ids; the reply goes straight into a file. Only the download is timed (B's later
// runs find their connection pooled and authenticated too). The sides alternate, three runs
// each; the best run of each counts.
// The last line is the reference's time over B's (target >= 0.8).
#include "HttpServer.h"
#include "LanPeerHandshake.h"
#include "LanPeerConnection.h"
#include "NorbJobSupport.h"
#include "NorbTestSupport.h"
#include "TelvaDlg.h"
#include "TransferBench.h"
#include "VHttpServerRecords.h"
#include "WebSocketServer.h"

#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "NasEmulator.h"

#include "Ostra.h"
#include "PathMap.h"
#include "Text.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using transferbench::FileSize;
using transferbench::SameBytes;

constexpr int kRuns = 3;
constexpr time_t kFileTime = 1600000000;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::wstring Windows(const std::string& posix) {
    return win32::PosixToWindowsPath(posix);
}

void MakeFolders(const std::string& path) {
    for (size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        ::mkdir(path.substr(0, at).c_str(), 0755);
    }
}

// A's server asks its controller through this: the download requests are kept as received
// (the ids of the asking connection in them), then the controller answers as always.
struct RequestTap {
    std::mutex lock;
    std::vector<std::wstring> downloads;
    CTelvaDlg* controller = nullptr;
};
RequestTap g_tap;

int TapCallback(int nEvent, void* pContext, LPCWSTR lpRequestText, int nKind, void* pRecord, int* pStatus) {
    if (nEvent == VHTTP_EVENT_DOWNLOAD_BEGIN && lpRequestText && lpRequestText[0]) {
        std::lock_guard guard(g_tap.lock);
        g_tap.downloads.emplace_back(lpRequestText);
    }
    return CTelvaDlg::HttpServerProgressCallback(nEvent, pContext, lpRequestText, nKind, pRecord, pStatus);
}

// The form with the value of one field replaced (added when it has none).
std::string WithField(const std::string& form, const std::string& name, const std::string& value) {
    const std::string key = name + "=";
    for (size_t at = 0; at < form.size();) {
        const size_t end = std::min(form.find('&', at), form.size());
        if (form.compare(at, key.size(), key) == 0)
            return form.substr(0, at + key.size()) + value + form.substr(end);
        at = end + 1;
    }
    return form + (form.empty() ? "" : "&") + key + value;
}

int Bench(const std::string& folder, int64_t mib);

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 256;
    if (mib < 1 || mib >= 1024) {
        fprintf(stderr, "usage: lan_peer_fetch [MiB from 1 to 1023]\n");
        return 2;
    }
    const std::string folder = transferbench::MakeFolder("telva-bench-lanfetch");
    if (folder.empty())
        return 1;
    const int rc = Bench(folder, mib);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return rc;
}

namespace {

int Bench(const std::string& folder, int64_t mib) {
    const int64_t size = mib << 20;
    setenv("TELVA_HOME", (folder + "/home").c_str(), 1);
    for (const char* sub : {"/home", "/data", "/pair", "/local", "/local/.telvaclient", "/nas"})
        ::mkdir((folder + sub).c_str(), 0700);
    MakeFolders(folder + "/nas/shares/Public/Sync");

    telvatest::NasEmulator nas;
    telvatest::NasOptions nasOptions;
    nasOptions.tls = telvatest::NasTls::None;
    if (!nas.Start(folder + "/nas", nasOptions)) {
        fprintf(stderr, "the NAS emulator did not start: %s\n", nas.Error().c_str());
        return 1;
    }
    // The NAS's copy and A's: the same size and time, other bytes.
    const std::string nasCopy = nas.SharesFolder() + "/Public/Sync/big.bin";
    const std::string heldCopy = folder + "/pair/big.bin";
    {
        std::ofstream out(nasCopy, std::ios::binary | std::ios::trunc);
        const std::string block(1 << 20, 'n');
        for (int64_t left = size; left > 0; left -= static_cast<int64_t>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, 1 << 20)));
    }
    if (!transferbench::WritePattern(heldCopy, size))
        return 1;
    const utimbuf times{kFileTime, kFileTime};
    ::utime(nasCopy.c_str(), &times);
    ::utime(heldCopy.c_str(), &times);

    auto app = std::make_unique<telvatest::FakeApplication>();
    app->m_dataFolder = CString(Windows(folder + "/data").c_str()) + L"\\";
    auto window = std::make_unique<telvatest::FakeMainWindow>();
    OstraInitialize(0, nullptr, 0, 0, 0, "", "fetching-client", 0);
    VHttpServerInitialize(0, nullptr, 0, FALSE, FALSE);

    // A: the serving client.
    auto serving = std::make_unique<CTelvaDlg>();
    auto* held = new lanpeer::PeerConnection;
    held->m_unConnectionID = 1;
    held->m_root = Windows(folder + "/pair").c_str();
    serving->m_ConnectionArray.Add(1, held);
    FolderPairInfo pair;
    pair.unSessionID = 1;
    pair.unConnectionID = 1;
    pair.nEnable = 1;
    pair.strMonitoredPath = Windows(folder + "/pair").c_str();
    held->AddSession(pair);
    const std::string cert = folder + "/home/cert.pem", key = folder + "/home/key.pem";
    WORD port = 18760;
    CHttpServer* server = nullptr;
    if (!VHttpServerPrepareCertificate(cert.c_str(), key.c_str()) ||
        VHttpServerStart(&port, 0, 5, 10, cert.c_str(), key.c_str(), 0, serving.get(), &TapCallback,
                         &server) != 0) {
        fprintf(stderr, "A's server did not start\n");
        return 1;
    }
    static_cast<CWebSocketServer*>(server)->Pause(0);

    // B: the fetching client, the same NAS and account, a user of its own.
    auto fetcher = std::make_unique<CTelvaDlg>();
    auto* fetching = new lanpeer::PeerConnection;
    fetching->m_unConnectionID = 1;
    fetching->m_identity.strLocalUserUID = L"other-user";
    fetcher->m_ConnectionArray.Add(1, fetching);
    pair.strMonitoredPath = Windows(folder + "/local").c_str();
    fetching->AddSession(pair);
    ISessionService* session = fetching->GetSessionByID(1);

    HANDLE local = nullptr, remote = nullptr;
    DWORD timeout = 10000;
    NorbLoginState login{};
    if (norbtest::OpenTree(Windows(folder + "/local"), local) != 0 ||
        NorbOpenConnection(4, 0, win32::Utf8ToWide(nas.HttpUrl("/Public/Sync")).c_str(), L"ann",
                           L"Ann-Secret-1", 0, L"", L"", L"", L"PC-1", L"UUID-1", L"client-7", 1, 4, L"",
                           L"NASUID-0001", L"NASCUID-0001", L"USERCUID-ANN", nullptr, nullptr, L"5.0.0",
                           L"3.1.0", L"TelvaBench/1.0", L"", L"", L"", &timeout, FALSE, &login, 1, nullptr, 0,
                           &remote, nullptr, nullptr) != 0) {
        fprintf(stderr, "no engine trees\n");
        return 1;
    }

    const std::string fetched = folder + "/local/big.bin";
    const std::wstring path = L"/big.bin";
    const LONGLONG fileTime = 116444736000000000LL + static_cast<LONGLONG>(kFileTime) * 10000000LL;
    bool fromPeer = false;
    auto pooled = [&]() -> double {
        ::unlink(fetched.c_str());
        norbtest::JobRecorder r;
        fromPeer = false;
        r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE* lan,
                     LPWSTR lanUrl) {
            if (s.code == NORB_LAN_SYNC_START && lan && lanUrl) {
                HANDLE out = nullptr;
                fetcher->GetLANConnection(session, 7, L"127.0.0.1", port, 0, L"this-user", "sf1",
                                          lanpeer::kKey.c_str(), CString(path.c_str()), nullptr, &out,
                                          fileTime, s.fileSize);
                if (out) {
                    *lan = out;
                    const std::wstring address = L"sf1" + path;
                    std::copy(address.begin(), address.end(), lanUrl);
                    lanUrl[address.size()] = L'\0';
                }
            }
            if (s.code == NORB_LAN_SYNC_COMPLETE && lan && *lan) {
                fromPeer = s.status == 0;
                fetcher->FreeLANConnection(session, 7, *lan, s.status);
                *lan = nullptr;
            }
            return -1;
        };
        norbtest::JobBlocks b;
        b.path[0] = L"/Public/Sync" + path;
        b.tree[0] = remote;
        b.path[2] = Windows(fetched);
        b.tree[2] = local;
        b.destMarker = Windows(folder + "/local/.telvaclient");
        HANDLE job = nullptr;
        const auto t0 = Clock::now();
        if (norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_SYNC_DOWNLOAD, b,
                               job) != 0 ||
            !r.WaitEnd()) {
            fprintf(stderr, "B's download job did not run to its end\n");
            return -1;
        }
        const double s = Seconds(Clock::now() - t0);
        if (!fromPeer || FileSize(fetched) != size) {
            fprintf(stderr, "B's copy did not come from A (from a peer %d, size %lld)\n", fromPeer ? 1 : 0,
                    static_cast<long long>(FileSize(fetched)));
            return -1;
        }
        return s;
    };

    bool ok = pooled() > 0 && SameBytes(fetched, heldCopy);
    if (!ok)
        fprintf(stderr, "B's copy is not A's bytes\n");
    std::wstring request;
    {
        std::lock_guard guard(g_tap.lock);
        if (!g_tap.downloads.empty())
            request = g_tap.downloads.back();
    }
    // "func=download_file?" and the form B posted.
    const size_t mark = request.find(L'?');
    ok = ok && mark != std::wstring::npos;
    const std::string body = ok ? win32::WideToUtf8(request.substr(mark + 1)) : std::string();
    const std::string leanOut = folder + "/lean.bin";
    auto lean = [&]() -> double {
        ::unlink(leanOut.c_str());
        lanserver::LanHttpsClient peer(port);
        const auto [sid, folderSid] = lanservertest::PeerHandshake(peer, lanpeer::kKey, "sf1", "lean-user");
        if (sid.empty() || folderSid.empty()) {
            fprintf(stderr, "the reference's handshake was refused\n");
            return -1;
        }
        FILE* out = fopen(leanOut.c_str(), "wb");
        if (!out)
            return -1;
        const auto t0 = Clock::now();
        const lanserver::HttpReply reply = peer.PostToFile(
            "/func=download_file", WithField(WithField(body, "sid", sid), "share_folder_sid", folderSid), out);
        const bool closed = fclose(out) == 0;
        const double s = Seconds(Clock::now() - t0);
        if (reply.code != 200 || !closed || FileSize(leanOut) != size || peer.Connects() != 1) {
            fprintf(stderr, "the reference's download failed: HTTP %ld size %lld connections %ld\n", reply.code,
                    static_cast<long long>(FileSize(leanOut)), peer.Connects());
            return -1;
        }
        return s;
    };

    double pooledBest = 1e9, leanBest = 1e9;
    for (int run = 0; run < kRuns && ok; ++run) {
        for (int side = 0; side < 2 && ok; ++side) {
            const bool ours = (side + run) % 2 == 1;
            const double s = ours ? pooled() : lean();
            ok = s > 0;
            if (!ok)
                break;
            (ours ? pooledBest : leanBest) = std::min(ours ? pooledBest : leanBest, s);
            printf("run %d %-9s %7.3f s %8.1f MiB/s\n", run + 1, ours ? "B (pool)" : "reference", s,
                   static_cast<double>(mib) / s);
        }
    }
    ok = ok && SameBytes(leanOut, heldCopy);

    fetcher->RemoveExtraLANConnection(-1, -1);
    NorbCloseConnection(&local, 1);
    NorbCloseConnection(&remote, 1);
    VHttpServerStop(server);
    VHttpServerUninitialize();
    OstraUninitialize();
    fetcher.reset();
    serving.reset();
    window.reset();
    app.reset();
    nas.Stop();
    if (!ok)
        return 1;
    printf("best: B %.3f s (%.1f MiB/s), reference %.3f s (%.1f MiB/s)\n", pooledBest,
           static_cast<double>(mib) / pooledBest, leanBest, static_cast<double>(mib) / leanBest);
    printf("ratio reference time / B time: %.3f (target >= 0.8)\n", leanBest / pooledBest);
    return 0;
}

} // namespace
