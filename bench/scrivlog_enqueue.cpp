// How fast four threads can hand log lines to Scrivlog, against spdlog's asynchronous
// logger writing the same lines into a file beside ours in the same run, and how much
// memory a burst of queued lines costs.
//
//   scrivlog_enqueue [folder]     (default: a fresh folder under $TMPDIR or /tmp)
//
// Each of 4 producers logs 250,000 lines of 100 characters. The rate counts until the
// last producer returns; both files are then checked to hold every line, each thread's in
// order. Scrivlog runs two identical bursts: the first gives the rate and the peak
// resident growth (target: at most twice the UTF-8 bytes queued), the second shows that
// the memory of the first is reused (target: the peak rises by less than 10%).
// The last line printed is the ratio of the rates (target >= 1.0).
#include "Scrivlog.h"

#include "PathMap.h"

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <ftw.h>
#include <latch>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 250000;
constexpr int kLineLength = 100;
constexpr long kTotalLines = static_cast<long>(kThreads) * kLinesPerThread;
const char kBanner[] = "\r\n===============Finish Loging================\r\n\r\n";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Line `seq` of thread `t`: "t<t> <seq, 7 digits> " and a filler, 100 characters. The
// generator writes into a buffer of either character type, so both loggers get the same
// text for the same work.
template <typename Char> class LineMaker {
public:
    explicit LineMaker(int thread) {
        for (int i = 0; i < kLineLength; ++i)
            m_line[i] = static_cast<Char>('a' + (i * 7 + thread) % 26);
        m_line[0] = 't';
        m_line[1] = static_cast<Char>('0' + thread);
        m_line[2] = ' ';
        m_line[10] = ' ';
        m_line[kLineLength] = '\n';
        m_line[kLineLength + 1] = 0;
    }
    const Char* Make(int seq) {
        for (int i = 9; i >= 3; --i, seq /= 10)
            m_line[i] = static_cast<Char>('0' + seq % 10);
        return m_line;
    }

private:
    Char m_line[kLineLength + 2];
};

struct Memory {
    long rssKiB = 0;
    long peakKiB = 0;
};

Memory ReadMemory() {
    Memory m;
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:")
            in >> m.rssKiB;
        else if (key == "VmHWM:")
            in >> m.peakKiB;
        in.ignore(1 << 20, '\n');
    }
    return m;
}

// Lets the peak resident size start again from the current one.
bool ResetPeak() {
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = write(fd, "5", 1) == 1;
    close(fd);
    return ok;
}

// Runs the producers from one start signal; the time until the last one returned.
template <typename Produce> double RunProducers(Produce produce) {
    std::latch ready(kThreads + 1);
    std::atomic<Clock::rep> lastEnd{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.arrive_and_wait();
            produce(t);
            const Clock::rep end = Clock::now().time_since_epoch().count();
            Clock::rep seen = lastEnd.load();
            while (seen < end && !lastEnd.compare_exchange_weak(seen, end)) {
            }
        });
    const auto start = Clock::now();
    ready.arrive_and_wait();
    for (auto& t : threads)
        t.join();
    return Seconds(Clock::duration(lastEnd.load()) - start.time_since_epoch());
}

// Checks that the file holds every line of every thread, in each thread's order, with the
// given line end, and after them exactly `tail`. Read whole: the measurements are over.
bool CheckFile(const std::string& path, const std::string& lineEnd, const std::string& tail) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool ok =
        bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
    if (!ok)
        printf("  %s: does not end as expected\n", path.c_str());
    bytes.resize(bytes.size() - std::min(bytes.size(), tail.size()));
    std::vector<LineMaker<char>> makers;
    for (int t = 0; t < kThreads; ++t)
        makers.emplace_back(t);
    int next[kThreads] = {};
    long lines = 0;
    const size_t full = kLineLength + lineEnd.size();
    for (size_t pos = 0; ok && pos < bytes.size(); pos += full, ++lines) {
        const int t = bytes.size() - pos >= full ? bytes[pos + 1] - '0' : -1;
        if (t < 0 || t >= kThreads || next[t] >= kLinesPerThread ||
            bytes.compare(pos, kLineLength, makers[t].Make(next[t]), kLineLength) != 0 ||
            bytes.compare(pos + kLineLength, lineEnd.size(), lineEnd) != 0) {
            printf("  %s: line %ld out of order or damaged\n", path.c_str(), lines + 1);
            ok = false;
            break;
        }
        ++next[t];
    }
    ok = ok && lines == kTotalLines;
    printf("  %s: %ld lines%s\n", path.c_str(), lines, ok ? ", all present and in order" : ", INCOMPLETE");
    return ok;
}

struct Burst {
    double produceSeconds = 0;
    double drainSeconds = 0;
    Memory before, after;
};

Burst ScrivlogBurst(const std::string& path) {
    Burst b;
    b.before = ReadMemory();
    const int32_t id = vCreateAsyncLogger(win32::PosixToWindowsPath(path).c_str(), 0, 0);
    if (id < 0) {
        printf("Scrivlog: no logger for %s\n", path.c_str());
        exit(1);
    }
    const auto start = Clock::now();
    b.produceSeconds = RunProducers([id](int t) {
        LineMaker<wchar_t> maker(t);
        for (int i = 0; i < kLinesPerThread; ++i)
            vAsyncLog(id, maker.Make(i));
    });
    vDestroyAsyncLogger(id);
    b.drainSeconds = Seconds(Clock::now() - start);
    b.after = ReadMemory();
    return b;
}

double SpdlogBurst(const std::string& path, double& drainSeconds) {
    auto logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", path, true);
    logger->set_pattern("%v");
    const auto start = Clock::now();
    const double seconds = RunProducers([&logger](int t) {
        LineMaker<char> maker(t);
        for (int i = 0; i < kLinesPerThread; ++i)
            logger->info(spdlog::string_view_t(maker.Make(i), kLineLength));
    });
    logger.reset();
    spdlog::shutdown(); // drains the queue and joins its worker
    drainSeconds = Seconds(Clock::now() - start);
    return seconds;
}

void RemoveTree(const std::string& path) {
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int type, struct FTW*) -> int {
            if (type == FTW_DP)
                rmdir(p);
            else
                unlink(p);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    bool ownFolder = false;
    if (argc > 1) {
        folder = argv[1];
        mkdir(folder.c_str(), 0755);
    } else {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/scrivlog-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            perror("mkdtemp");
            return 1;
        }
        folder = tmpl;
        ownFolder = true;
    }
    printf("scrivlog_enqueue: %d threads x %d lines of %d characters, files in %s\n", kThreads,
           kLinesPerThread, kLineLength, folder.c_str());

    // The reference runs first, so that it meets no write-back of our files.
    const std::string spdlogPath = folder + "/spdlog.log";
    double spdlogDrain = 0;
    const double spdlogSeconds = SpdlogBurst(spdlogPath, spdlogDrain);
    const double spdlogRate = kTotalLines / spdlogSeconds;
    printf("spdlog async (file sink, \"%%v\", queue %zu, block): %.3f s until the last producer returned, "
           "%.0f lines/s; all written after %.3f s\n",
           spdlog::details::default_async_q_size, spdlogSeconds, spdlogRate, spdlogDrain);

    const bool peakReset = ResetPeak();
    if (!peakReset)
        printf("(the peak resident size cannot be reset here: the memory figures include earlier peaks)\n");
    const std::string firstPath = folder + "/scrivlog1.log";
    const std::string secondPath = folder + "/scrivlog2.log";
    const Burst first = ScrivlogBurst(firstPath);
    const Burst second = ScrivlogBurst(secondPath);
    const double rate = kTotalLines / first.produceSeconds;
    printf(
        "Scrivlog burst 1: %.3f s until the last producer returned, %.0f lines/s; all written after %.3f s\n",
        first.produceSeconds, rate, first.drainSeconds);
    printf(
        "Scrivlog burst 2: %.3f s until the last producer returned, %.0f lines/s; all written after %.3f s\n",
        second.produceSeconds, kTotalLines / second.produceSeconds, second.drainSeconds);

    const double queuedMiB = kTotalLines * (kLineLength + 1) / 1048576.0;
    const double growthMiB = (first.after.peakKiB - first.before.rssKiB) / 1024.0;
    const double growthRatio = growthMiB / queuedMiB;
    const double raiseMiB = (second.after.peakKiB - first.after.peakKiB) / 1024.0;
    const double peakMiB = first.after.peakKiB / 1024.0;
    const double raisePercent = 100.0 * raiseMiB / peakMiB;
    printf("memory: %.1f MiB of UTF-8 queued per burst; peak resident growth %.1f MiB = %.2f x (target <= 2, "
           "%s)\n",
           queuedMiB, growthMiB, growthRatio, growthRatio <= 2.0 ? "met" : "MISSED");
    printf("memory: the second burst raised the peak of %.1f MiB by %.1f MiB = %.1f%% (target < 10%%, %s)\n",
           peakMiB, raiseMiB, raisePercent, raisePercent < 10.0 ? "met" : "MISSED");

    printf("files:\n");
    bool ok = CheckFile(spdlogPath, "\n", "");
    ok = CheckFile(firstPath, "\r\n", kBanner) && ok;
    ok = CheckFile(secondPath, "\r\n", kBanner) && ok;
    if (ownFolder)
        RemoveTree(folder);
    const double ratio = rate / spdlogRate;
    printf("ratio %.2f (Scrivlog lines/s / spdlog lines/s, target >= 1.0, %s)\n", ratio,
           ratio >= 1.0 ? "met" : "MISSED");
    return ok ? 0 : 1;
}
