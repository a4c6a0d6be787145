// How fast the change monitor of a folder pair reports a burst of new files, against
// inotifywait(1) watching the same tree in the same run.
//
//   dir_monitor [folder]     (default: a fresh folder under $TMPDIR or /tmp, removed after)
//
// The tree gets 20 folders; then the monitor (through the platform's directory changes,
// its three threads and recording callbacks that append each batch to a queue as a
// session's upload queue) and `inotifywait -m -r -e create` both watch it while 10,000
// empty files are made, spread over the folders. Each side's rate is the events it saw
// divided by the time from the first creation to its 10,000th event (the monitor's events
// are the additions that reached the callback's queue). Both sides must see exactly
// 10,000 creations. The last line is the ratio monitor rate / inotifywait rate (target at
// least 0.5).
#include "DirMonitor.h"
#include "FakeSession.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFolders = 20;
constexpr int kFiles = 10000;
constexpr int kWaitSeconds = 120;

struct Side {
    std::atomic<int> events{0};
    std::atomic<int64_t> lastNs{0}; // clock time of the 10,000th event
};

Side g_monitor;
Clock::time_point g_origin;
CFileActionQueue* g_queue = nullptr;

int64_t SinceOrigin() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - g_origin).count();
}

void Count(Side& side) {
    if (++side.events == kFiles)
        side.lastNs = SinceOrigin();
}

BOOL Keep(ISessionService*, CFileAction*) {
    return TRUE;
}

void Take(ISessionService*, std::vector<CFileAction*>& batch, BOOL) {
    for (CFileAction* action : batch) {
        if (action->Action == FILE_ACTION_ADDED && action->FileName.Find(L"\\file") >= 0)
            Count(g_monitor);
        g_queue->InsertAtTail(action);
    }
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// inotifywait as a child whose output lines are counted by a reader thread.
class Reference {
public:
    bool Start(const std::string& folder) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            execlp("inotifywait", "inotifywait", "-m", "-r", "-q", "-e", "create", "--format", "%w%f",
                   folder.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        m_reader = std::thread([this] { Read(); });
        return m_pid > 0;
    }
    // inotifywait says nothing once its watches are up with -q; a probe file tells.
    bool WaitReady(const std::string& folder) {
        const std::string probe = folder + "/probe";
        for (int i = 0; i < 200; ++i) {
            close(open(probe.c_str(), O_WRONLY | O_CREAT, 0644));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            unlink(probe.c_str());
            if (m_probes.load() > 0)
                return true;
        }
        return false;
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        close(m_out);
        close(m_err);
    }
    Side side;

private:
    void Read() {
        std::string line;
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(m_out, buffer, sizeof(buffer));
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                if (line.find("/file") != std::string::npos)
                    Count(side);
                else if (line.find("/probe") != std::string::npos)
                    ++m_probes;
                line.clear();
            }
        }
    }
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    std::thread m_reader;
    std::atomic<int> m_probes{0};
};

double Rate(const Side& side) {
    return side.lastNs.load() > 0 ? kFiles / (static_cast<double>(side.lastNs.load()) / 1e9) : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    bool own = false;
    if (argc > 1) {
        folder = argv[1];
    } else {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dir_monitor-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        own = true;
    }
    for (int f = 0; f < kFolders; ++f)
        mkdir((folder + "/folder" + std::to_string(f)).c_str(), 0755);

    CFileActionQueue queue;
    g_queue = &queue;
    telvatest::FakeSession session;
    const std::wstring root = win32::PosixToWindowsPath(folder);
    session.SetPair(root, L"/Public/Sync");
    session.m_strLocalSyncPath = (root + L"\\").c_str();
    CDirMonitor monitor;
    monitor.m_strMonitorPath = root.c_str();
    monitor.m_pSession = &session;
    if (int e = monitor.StartMonitor(Keep, Take, nullptr, &session)) {
        fprintf(stderr, "StartMonitor failed: %d\n", e);
        return 1;
    }
    monitor.SetSubFolderPath((root + L"\\.telvaclient").c_str());

    Reference reference;
    if (!reference.Start(folder) || !reference.WaitReady(folder)) {
        fprintf(stderr, "inotifywait did not start (is inotify-tools installed?)\n");
        monitor.Stop();
        reference.Stop();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the probes are through

    g_origin = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "/folder%d/file%05d", i % kFolders, i);
        close(open((folder + name).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    const double makeSeconds = static_cast<double>(SinceOrigin()) / 1e9;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    while ((g_monitor.events.load() < kFiles || reference.side.events.load() < kFiles) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // anything more would show now

    monitor.Stop();
    reference.Stop();
    if (own)
        nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);

    const int seenMonitor = g_monitor.events.load(), seenReference = reference.side.events.load();
    printf("files made: %d in %.3f s\n", kFiles, makeSeconds);
    printf("monitor:     %d events, %.0f events/s\n", seenMonitor, Rate(g_monitor));
    printf("inotifywait: %d events, %.0f events/s\n", seenReference, Rate(reference.side));
    if (seenMonitor != kFiles || seenReference != kFiles) {
        printf("FAILED: each side must see exactly %d creations\n", kFiles);
        printf("ratio 0\n");
        return 1;
    }
    printf("ratio (monitor rate / inotifywait rate, target >= 0.5): %.3f\n",
           Rate(g_monitor) / Rate(reference.side));
    return 0;
}
