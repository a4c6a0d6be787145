// How fast the program keeps a folder in step with its NAS when it runs as tools/run runs
// it (the emulator on loopback, the link, Telva headless), against the curl command-line
// tool making the same uploads and downloads, in the request forms the program sent (as the
// emulator journaled them), with as many transfers side by side as the program had
// connections, to a second emulator in the same run.
//
//   e2e_sync [small files] [MiB of the large file]      (default 10000, 1024)
//
// Three measures: (a) the first sync of the small files of 4 KiB from FOLDER to the NAS,
// (b) one large file from FOLDER to the NAS, (c) as many small files made on the NAS side
// coming down. The program's peak resident memory is read at the end (its high-water mark).
// The last line gives the figures and the ratios curl / program (targets: >= 0.5 for (a) and
// (c), >= 0.8 for (b); memory under 200 MiB).
#include "NRXTransferFrame.h"
#include "NasEmulator.h"
#include "ProcessScan.h"
#include "ToolsRun.h"
#include "CurlReplay.h"
#include "TransferBench.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using telvatest::NasJournalEntry;
using transferbench::FileSize;
using transferbench::MakeFolder;
using transferbench::WritePattern;

constexpr int64_t kSmallSize = 4096;

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Polls `done` every 100 ms for at most `seconds`.
template <typename F> bool WaitFor(F done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// How many files of `size` bytes a folder holds (below it, any depth).
int FilesOfSize(const std::string& folder, int64_t size) {
    int n = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error))
        if (it->is_regular_file(error) && static_cast<int64_t>(it->file_size(error)) == size)
            ++n;
    return n;
}

bool IsTransfer(const NasJournalEntry& e) {
    return e.outcome == "served" && (e.func == "upload" || e.func == "upload_and_move" ||
                                     e.func == "download" || e.func == "chunked_upload");
}

// The transfer requests of the journal after `from` (its count of entries before the phase).
std::vector<NasJournalEntry> Transfers(const std::vector<NasJournalEntry>& all, size_t from) {
    std::vector<NasJournalEntry> out;
    for (size_t i = from; i < all.size(); ++i)
        if (IsTransfer(all[i]))
            out.push_back(all[i]);
    return out;
}

// How many connections the program carried the transfers on: its side-by-side transfers.
int Connections(const std::vector<NasJournalEntry>& transfers) {
    std::set<std::string> clients;
    for (const auto& e : transfers)
        clients.insert(e.client);
    return std::max<int>(1, static_cast<int>(clients.size()));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A slice of a file between two texts, into another file.
bool Body(const std::string& from, int64_t offset, int64_t length, const std::string& before,
          const std::string& after, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    in.seekg(offset);
    out << before;
    std::vector<char> block(1 << 20);
    while (length > 0 && in) {
        in.read(block.data(), static_cast<std::streamsize>(std::min<int64_t>(length, block.size())));
        out.write(block.data(), in.gcount());
        length -= in.gcount();
    }
    out << after;
    return length == 0 && static_cast<bool>(out);
}

// The replay: the second emulator, curl's arguments for a phase, and its run.
struct Replay {
    telvatest::NasEmulator nas;
    std::string folder; // bodies and replies
    std::string sid;
    std::map<std::string, std::string> files; // a file name -> the file it came from
    int next = 0;

    // One request's curl arguments (empty on failure).
    std::vector<std::string> Request(const NasJournalEntry& e,
                                     const std::map<std::string, std::string>& ids) {
        const std::string theirs = !e.Query("sid").empty() ? e.Query("sid") : e.Form("sid");
        std::string target = Replace(e.target, theirs, sid);
        std::string form = Replace(e.rawForm, theirs, sid);
        for (const auto& [old, now] : ids) {
            target = Replace(target, old, now);
            form = Replace(form, old, now);
        }
        const std::string n = std::to_string(++next);
        std::vector<std::string> args = {"--cacert", nas.Certificates().caFile, "-o", folder + "/reply-" + n};
        if (!e.parts.empty()) {
            std::string name, closing;
            long length = 0;
            for (const auto& part : e.parts) {
                if (!part.filename.empty()) {
                    name = part.filename;
                    length = part.length;
                }
                if (part.filename.empty() && part.value == "Submit Query")
                    closing = part.name;
            }
            const auto source = files.find(name);
            const int64_t offset = e.Query("offset").empty() ? 0 : std::atoll(e.Query("offset").c_str());
            const std::string body = folder + "/body-" + n;
            if (source == files.end() || !Body(source->second, offset, length, NRXFileFormLeading(name),
                                               NRXFileFormClosing(closing.c_str()), body))
                return {};
            args.insert(args.end(),
                        {"-X", "POST", "-H", "Content-Type: " + e.Header("Content-Type"), "-T", body});
        } else if (e.method == "POST") {
            args.insert(args.end(),
                        {"-H", "Content-Type: " + e.Header("Content-Type"), "--data-binary", form});
        }
        args.push_back(nas.HttpsUrl(target));
        return args;
    }

    // The phase's transfers by curl, `parallel` side by side: its seconds, or a negative value.
    double Run(const std::vector<NasJournalEntry>& transfers, int parallel) {
        // A chunked upload goes on under the id its start gave; the replay starts its own.
        std::map<std::string, std::string> ids;
        for (const auto& e : transfers) {
            const std::string id = e.Query("upload_id").empty() ? e.Form("upload_id") : e.Query("upload_id");
            if (e.func != "chunked_upload" || id.empty() || ids.count(id))
                continue;
            const std::string reply = folder + "/start-" + std::to_string(ids.size());
            const std::string root =
                e.Query("upload_root_dir").empty() ? "/home/.Telva" : e.Query("upload_root_dir");
            transferbench::Run({"curl", "-sS", "--cacert", nas.Certificates().caFile, "-o", reply,
                                nas.HttpsUrl("/cgi-bin/telva/telvasrv.cgi?func=start_chunked_upload&sid=" +
                                             sid + "&upload_root_dir=" + root)},
                               "/dev/null");
            std::ifstream in(reply);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = text.find("\"upload_id\": \"");
            if (at == std::string::npos)
                return -1;
            ids[id] = text.substr(at + 14, text.find('"', at + 14) - at - 14);
        }
        std::vector<std::string> args = {"curl", "-sS"};
        if (parallel > 1)
            args.insert(args.end(), {"-Z", "--parallel-max", std::to_string(parallel)});
        for (size_t i = 0; i < transfers.size(); ++i) {
            std::vector<std::string> one = Request(transfers[i], ids);
            if (one.empty())
                return -1;
            if (i > 0)
                args.push_back("--next");
            args.insert(args.end(), one.begin(), one.end());
        }
        return transferbench::TimedCurl(nas, args);
    }
};

// The bench's folder goes whatever way the bench ends.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { transferbench::Run({"rm", "-rf", path}, "/dev/null"); }
};

void Index(const std::string& folder, std::map<std::string, std::string>& files) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error))
        if (it->is_regular_file(error))
            files[it->path().filename().string()] = it->path().string();
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int64_t mib = argc > 2 ? atoll(argv[2]) : 1024;
    if (count < 1 || count > 100000 || mib < 1 || mib > 4096) {
        fprintf(stderr, "usage: e2e_sync [small files from 1 to 100000] [MiB from 1 to 4096]\n");
        return 2;
    }
    const std::string root = MakeFolder("telva-bench-e2e");
    if (root.empty())
        return 1;
    const RemovedAtEnd removed{root};
    const std::string folder = root + "/Telva", stage = root + "/stage";
    const std::string nasState = root + "/data/nas", nasFolder = nasState + "/shares/home/.Telva";
    for (const std::string& sub :
         {root + "/home", folder, folder + "/many", stage, stage + "/down", root + "/curl"})
        fs::create_directories(sub);
    for (int i = 0; i < count; ++i)
        WritePattern(folder + "/many/f" + std::to_string(i) + ".bin", kSmallSize);
    if (!WritePattern(stage + "/big.bin", mib << 20)) {
        fprintf(stderr, "no room for the large file under %s\n", root.c_str());
        return 1;
    }
    for (int i = 0; i < count; ++i)
        WritePattern(stage + "/down/d" + std::to_string(i) + ".bin", kSmallSize);

    // (a) The first sync: from the start of the run to its Syncing line.
    auto t0 = Clock::now();
    telvatest::ToolsRun run(std::string(TELVA_SOURCE_ROOT) + "/tools/run.py", folder,
                            {"HOME=" + root + "/home", "TELVA_RUN_DATA=" + root + "/data",
                             "TELVA_RUN_BIN=" TELVA_RUN_BIN},
                            root + "/run.err");
    std::string line;
    if (!run.Line(line, 3600) || line.rfind("Syncing ", 0) != 0) {
        fprintf(stderr, "the run did not settle: %s\n", line.c_str());
        return 1;
    }
    const double firstSync = Since(t0);
    const auto afterFirst = telvatest::ReadNasJournal(nasState, "https");
    const auto upMany = Transfers(afterFirst, 0);

    // (b) The large file, moved into FOLDER whole, until the NAS holds it.
    t0 = Clock::now();
    fs::rename(stage + "/big.bin", folder + "/big.bin");
    if (!WaitFor([&] { return FileSize(nasFolder + "/big.bin") == (mib << 20); }, 3600)) {
        fprintf(stderr, "the large file did not reach the NAS\n");
        return 1;
    }
    const double bigUp = Since(t0);
    const auto afterBig = telvatest::ReadNasJournal(nasState, "https");
    const auto upBig = Transfers(afterBig, afterFirst.size());

    // (c) Small files made on the NAS side (moved into its folder whole), until FOLDER holds them.
    t0 = Clock::now();
    fs::rename(stage + "/down", nasFolder + "/down");
    if (!WaitFor([&] { return FilesOfSize(folder + "/down", kSmallSize) == count; }, 3600)) {
        fprintf(stderr, "the NAS's files did not reach FOLDER\n");
        return 1;
    }
    const double downMany = Since(t0);
    const auto downs = Transfers(telvatest::ReadNasJournal(nasState, "https"), afterBig.size());
    const pid_t program = telvatest::ProgramNaming("TELVA_HOME=" + root + "/data/home", "Telva");
    const std::string status = program ? telvatest::ProcFile(program, "status") : std::string();
    const size_t hwm = status.find("VmHWM:");
    const long peakKiB = hwm == std::string::npos ? -1 : atol(status.c_str() + hwm + 6);
    run.Signal(SIGINT);
    run.Wait(60);

    // curl: the same transfers to a second emulator holding what the NAS held before each.
    Replay replay;
    replay.folder = root + "/curl";
    telvatest::NasOptions options;
    options.config =
        R"({"accounts": {"telva": {"password": "bench", "cuid": "USERCUID-TELVA", "admin": false}}})";
    fs::create_directories(root + "/replay/shares/home/.Telva/many");
    fs::create_directories(root + "/replay/shares/home/.Telva/down");
    if (!replay.nas.Start(root + "/replay", options)) {
        fprintf(stderr, "the replay's emulator did not start: %s\n", replay.nas.Error().c_str());
        return 1;
    }
    replay.sid = replay.nas.CreateSession("telva");
    Index(folder, replay.files);
    // The downloads take the NAS's files: the replay's NAS holds them too.
    for (const auto& [name, path] : replay.files)
        if (name.rfind("d", 0) == 0)
            fs::copy_file(path, root + "/replay/shares/home/.Telva/down/" + name,
                          fs::copy_options::overwrite_existing);
    const double curlMany = replay.Run(upMany, Connections(upMany));
    const double curlBig = replay.Run(upBig, Connections(upBig));
    const double curlDown = replay.Run(downs, Connections(downs));
    replay.nas.Stop();
    printf("transfers: %zu up on %d connections, %zu for the large file, %zu down on %d connections\n",
           upMany.size(), Connections(upMany), upBig.size(), downs.size(), Connections(downs));
    if (curlMany <= 0 || curlBig <= 0 || curlDown <= 0 || upMany.empty() || upBig.empty() || downs.empty()) {
        fprintf(stderr, "a replay failed\n");
        return 1;
    }
    const double a = curlMany / firstSync, b = curlBig / bigUp, c = curlDown / downMany;
    printf("(a) %d x 4 KiB up: program %.2f s, curl %.2f s; (b) %lld MiB up: program %.2f s, curl %.2f s; "
           "(c) %d x 4 KiB down: program %.2f s, curl %.2f s\n",
           count, firstSync, curlMany, static_cast<long long>(mib), bigUp, curlBig, count, downMany,
           curlDown);
    printf("ratios curl/program: (a) %.2f (>= 0.5), (b) %.2f (>= 0.8), (c) %.2f (>= 0.5); program peak "
           "memory %.1f "
           "MiB (< 200)\n",
           a, b, c, peakKiB / 1024.0);
    return a >= 0.5 && b >= 0.8 && c >= 0.5 && peakKiB >= 0 && peakKiB < 200 * 1024 ? 0 : 1;
}
