// tools/run driven as a person drives it: a temporary HOME, FOLDER and data folder, its
// output read line by line, Ctrl-C and SIGTERM sent to it, the NAS folder changed on disk
// as with a file manager. Every wait is bounded. What a test that is killed leaves behind
// (ctest kills one that runs out of time) goes with it: see Reaper.
#include "FileBytes.h"
#include "ProcessScan.h"
#include "TestEnv.h"
#include "ToolsRun.h"
#include "TrayDesktop.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Polls `done` every 200 ms for at most `seconds`.
template <typename F> bool WaitFor(F done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return done();
}

// The last `count` lines of a file that `keep` keeps.
template <typename F> std::string TailOf(const std::string& path, size_t count, F keep) {
    std::istringstream in(ReadFile(path));
    std::vector<std::string> kept;
    for (std::string line; std::getline(in, line);) {
        // A request's headers say nothing of what it changed.
        const size_t headers = line.find("\"headers\": [[");
        const size_t end = headers == std::string::npos ? headers : line.find("]], ", headers);
        if (end != std::string::npos)
            line.erase(headers, end + 4 - headers);
        if (keep(line))
            kept.push_back(line);
    }
    std::string out;
    for (size_t i = kept.size() > count ? kept.size() - count : 0; i < kept.size(); ++i)
        out += kept[i].substr(0, 1000) + "\n";
    return out;
}

// The end of a test that never reached its TearDown: ctest kills a test that runs out of time
// with SIGKILL, and every process under it, which leaves the test's folder (a gigabyte for the
// resumed upload), and a kill of the test alone or with its process group leaves the program
// running besides, in a session of its own. So a process outside the test's tree and session
// (run_reaper.py, beside this file) waits for a pipe that only the test holds, which ends with
// the test in any way, and then kills what names the folder and removes it.
class Reaper {
public:
    explicit Reaper(const std::string& root) {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
            return;
        const std::string script = TELVA_SOURCE_ROOT "/App/Link/tests/run_reaper.py";
        const pid_t child = fork();
        if (child == 0) {
            // Its own session, and its parent gone at once: no kill of the test's tree, group or
            // session reaches it.
            setsid();
            if (fork() == 0) {
                dup2(pipe[0], 0);
                const int none = open("/dev/null", O_WRONLY);
                dup2(none, 1);
                dup2(none, 2);
                close_range(3, ~0U, 0);
                execlp("python3", "python3", "-B", script.c_str(), root.c_str(), nullptr);
            }
            _exit(0);
        }
        close(pipe[0]);
        if (child < 0) {
            close(pipe[1]);
            return;
        }
        waitpid(child, nullptr, 0);
        m_held = pipe[1];
    }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;
    // After a test that cleaned up after itself the reaper finds nothing to do.
    ~Reaper() {
        if (m_held >= 0)
            close(m_held);
    }
    bool Started() const { return m_held >= 0; }

private:
    int m_held = -1;
};

// A scratch folder under $TMPDIR (else /tmp) named by the prefix; empty when none can be made.
std::string ScratchFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

class ToolsRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = ScratchFolder("telva-run-test");
        ASSERT_FALSE(m_root.empty());
        m_reaper = std::make_unique<Reaper>(m_root);
        ASSERT_TRUE(m_reaper->Started());
        m_folder = m_root + "/A";
        m_data = m_root + "/data";
        // The program's debug log tells each step, for the report of a failure.
        m_env = {"HOME=" + m_root + "/home", "TELVA_RUN_DATA=" + m_data, "TELVA_RUN_BIN=" TELVA_RUN_BIN,
                 "TELVA_RUN_DEBUG_LEVEL=9"};
        fs::create_directories(m_root + "/home");
    }
    void TearDown() override {
        if (HasFailure())
            ReportRun();
        for (pid_t pid : telvatest::ProcessesNaming(m_data))
            kill(pid, SIGKILL);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
        m_reaper.reset();
    }

    std::unique_ptr<telvatest::ToolsRun> Start(const std::vector<std::string>& options = {}) {
        return std::make_unique<telvatest::ToolsRun>(std::string(TELVA_SOURCE_ROOT) + "/tools/run.py",
                                                     m_folder, m_env, m_root + "/run.err", options);
    }
    // The program runs beside the emulator: it was started after the link.
    bool ProgramRuns() const {
        return telvatest::ProgramNaming("TELVA_HOME=" + m_data + "/home", "Telva") != 0;
    }
    // Stops the run with the signal: it ends with 0 within the 30 s of its own stop and
    // leaves no process of its own behind.
    void Stop(telvatest::ToolsRun& run, int signal) {
        run.Signal(signal);
        const int code = run.Wait(45);
        EXPECT_EQ(code, 0) << "after signal " << signal << ": " << ReadFile(m_root + "/run.err")
                           << (code == -2 ? StillRunning() : std::string());
        EXPECT_TRUE(WaitFor([&] { return telvatest::ProcessesNaming(m_data).empty(); }, 10))
            << "a process is left";
    }
    // What is still running of a run that did not stop: each process's command line, and where
    // the program's threads wait.
    std::string StillRunning() const {
        std::string out = "\nstill running:\n";
        for (pid_t pid : telvatest::ProcessesNaming(m_data)) {
            std::string command = telvatest::ProcFile(pid, "cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            out += std::to_string(pid) + " " + command.substr(0, 300) + "\n";
        }
        if (const pid_t program = telvatest::ProgramNaming("TELVA_HOME=" + m_data + "/home", "Telva")) {
            const std::string command = "timeout 60 gdb -p " + std::to_string(program) +
                                        " -batch -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread|#)'";
            if (FILE* gdb = popen(command.c_str(), "r")) {
                char line[1024];
                while (fgets(line, sizeof line, gdb))
                    out += line;
                pclose(gdb);
            }
        }
        return out;
    }
    std::string NasFolder() const { return m_data + "/nas/shares/home/.Telva"; }

    // What a failed run did, so that the failure explains itself: the program is stopped by
    // its own path first (its debug log is written out then), then its log is printed with
    // the emulator's, the NAS's sync log and the requests that changed something.
    void ReportRun() {
        for (pid_t pid : telvatest::ProcessesNaming(m_data))
            kill(pid, SIGTERM);
        WaitFor([&] { return telvatest::ProcessesNaming(m_data).empty(); }, 45);
        const auto all = [](const std::string&) { return true; };
        // The program's lines that name an item of the pair, not its idle rounds.
        const auto items = [](const std::string& line) {
            if (line.find("\\A\\") != std::string::npos)
                return true;
            const std::string nas = "/home/.Telva/";
            for (size_t at = line.find(nas); at != std::string::npos; at = line.find(nas, at + 1))
                if (at + nas.size() < line.size() && line[at + nas.size()] != ')')
                    return true;
            return false;
        };
        // The requests that change something, not the polling and the look-ups.
        const auto look = [](const std::string& func) {
            return func == "stat" || func.rfind("get_", 0) == 0 || func.rfind("orvel_get_", 0) == 0;
        };
        const auto changes = [&](const std::string& line) {
            const std::string key = "\"func\": \"";
            const size_t at = line.find(key);
            if (at == std::string::npos)
                return false;
            const size_t from = at + key.size();
            return !look(line.substr(from, line.find('"', from) - from));
        };
        const auto emulated = [&](const std::string& line) {
            const size_t at = line.find("?func=");
            return at == std::string::npos || !look(line.substr(at + 6, line.find('&', at) - at - 6));
        };
        const std::string programLog = m_data + "/home/home/.local/share/Vorn/Telva/TelvaLog.log";
        ADD_FAILURE() << "the run's stderr:\n"
                      << TailOf(m_root + "/run.err", 30, all) << "\nits output (telva.log):\n"
                      << TailOf(m_data + "/telva.log", 30, all) << "\nthe emulator's log:\n"
                      << TailOf(m_data + "/nas/emulator.log", 30, emulated) << "\nthe NAS's sync log:\n"
                      << TailOf(m_data + "/nas/synclog.jsonl", 60, all)
                      << "\nthe requests that changed something:\n"
                      << TailOf(m_data + "/nas/journal.jsonl", 60, changes)
                      << "\nthe program's log of the pair's items:\n"
                      << TailOf(programLog, 200, items) << "\nthe end of the program's log:\n"
                      << TailOf(programLog, 60, all);
    }

    std::string m_root, m_folder, m_data;
    std::vector<std::string> m_env;
    std::unique_ptr<Reaper> m_reaper;
};

TEST_F(ToolsRunTest, OneRunAtATimeTheLinkIsMadeOnceAndEitherSignalStopsEverything) {
    for (int signal : {SIGTERM, SIGINT}) {
        auto run = Start();
        ASSERT_TRUE(WaitFor([&] { return ProgramRuns(); }, 180)) << ReadFile(m_root + "/run.err");
        auto second = Start();
        EXPECT_EQ(second->Wait(60), 1) << "a second run is refused";
        EXPECT_NE(ReadFile(m_root + "/run.err").find("already runs"), std::string::npos);
        EXPECT_TRUE(ProgramRuns()) << "the refused run changed nothing";
        Stop(*run, signal);
    }
    // The link made by the first run is the one the program's store holds: a further link
    // of the same folder finds it.
    const std::string config = ReadFile(m_data + "/nas/config.json");
    const size_t key = config.find("\"password\": \"");
    ASSERT_NE(key, std::string::npos);
    const size_t from = key + 13;
    const std::string password = config.substr(from, config.find('"', from) - from);
    const std::string ports = ReadFile(m_data + "/ports.json");
    const size_t https = ports.find("\"https\": ");
    ASSERT_NE(https, std::string::npos);
    const int port = std::atoi(ports.c_str() + https + 9);
    const std::string home = "TELVA_HOME=" + m_data + "/home";
    const std::string command =
        "echo '" + password + "' | env " + home + " " TELVA_RUN_BIN "/TelvaLink --nas " +
        "https://127.0.0.2:" + std::to_string(port) + " --user telva --folder " + m_folder;
    FILE* link = popen(command.c_str(), "r");
    ASSERT_NE(link, nullptr);
    char answer[256] = {};
    const bool read = fgets(answer, sizeof answer, link) != nullptr;
    pclose(link);
    EXPECT_TRUE(read);
    EXPECT_EQ(std::string(answer), "already linked /home/.Telva\n");
}

// A test killed while the program runs, alone (its run is then left without its reader) or with
// its process group (the run with it, the program in its own session left without its run),
// leaves no process and no folder behind.
TEST(ToolsRunKilled, AKilledTestLeavesNoProcessAndNoFolderBehind) {
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "killed with its process group" : "killed alone");
        const std::string scratch = ScratchFolder("telva-run-killed");
        ASSERT_FALSE(scratch.empty());
        const std::string tmp = "TMPDIR=" + scratch;
        const pid_t test = fork();
        if (test == 0) {
            setpgid(0, 0);
            putenv(const_cast<char*>(tmp.c_str()));
            const int none = open("/dev/null", O_WRONLY);
            dup2(none, 1);
            dup2(none, 2);
            execl("/proc/self/exe", "tools_run_tests", "--gtest_filter=ToolsRunTest.ChangesOnEitherSide*",
                  nullptr);
            _exit(127);
        }
        ASSERT_GT(test, 0);
        setpgid(test, test);
        const bool runs = WaitFor([&] { return telvatest::ProgramNaming(scratch, "Telva") != 0; }, 180);
        kill(group ? -test : test, SIGKILL);
        waitpid(test, nullptr, 0);
        EXPECT_TRUE(runs) << "the program did not start";
        EXPECT_TRUE(WaitFor([&] { return telvatest::ProcessesNaming(scratch).empty(); }, 30))
            << "a process is left";
        std::error_code error;
        EXPECT_TRUE(fs::is_empty(scratch, error)) << "the test's folder is left";
        for (pid_t pid : telvatest::ProcessesNaming(scratch))
            kill(pid, SIGKILL);
        fs::remove_all(scratch, error);
    }
}

// Waits until the path holds exactly `bytes`.
bool Holds(const std::string& path, const std::string& bytes, int seconds) {
    return WaitFor([&] { return fs::exists(path) && ReadFile(path) == bytes; }, seconds);
}
bool Gone(const std::string& path, int seconds) {
    return WaitFor([&] { return !fs::exists(path); }, seconds);
}
// Reads the run's output up to a line that holds each of `parts`, within `seconds`; the
// lines read on the way are added to `seen`.
bool LineWith(telvatest::ToolsRun& run, const std::vector<std::string>& parts, int seconds,
              std::string& seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string line;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !run.Line(line, static_cast<int>(left.count())))
            return false;
        seen += line + "\n";
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const std::string& part) { return line.find(part) != std::string::npos; }))
            return true;
    }
}

TEST_F(ToolsRunTest, ChangesOnEitherSideAreCarriedAlsoThoseMadeWhileItWasDown) {
    fs::create_directories(m_folder);
    WriteFile(m_folder + "/before.txt", "made before the first run\n");
    WriteFile(m_folder + "/kept.txt", "never changed\n");
    auto run = Start();
    std::string line;
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    EXPECT_EQ(line, "Syncing " + m_folder + " with " + NasFolder() + " (Ctrl-C stops)");
    EXPECT_TRUE(Holds(NasFolder() + "/before.txt", "made before the first run\n", 10));

    // The program's own delays (NAS polling, its file monitor) plus 10 s.
    const int carried = 60;
    struct Step {
        const char* what;
        std::string from, to;  // the side changed and the side that must follow
        std::string direction; // as the output tells it
    };
    const std::vector<Step> sides = {{"PC to NAS", m_folder, NasFolder(), "  PC -> NAS  "},
                                     {"NAS to PC", NasFolder(), m_folder, "  NAS -> PC  "}};
    for (const Step& side : sides) {
        const std::string name = side.from == m_folder ? "pc" : "nas";
        WriteFile(side.from + "/" + name + ".txt", std::string(100000, 'a'));
        EXPECT_TRUE(Holds(side.to + "/" + name + ".txt", std::string(100000, 'a'), carried))
            << side.what << " add";
        WriteFile(side.from + "/" + name + ".txt", "edited\n");
        EXPECT_TRUE(Holds(side.to + "/" + name + ".txt", "edited\n", carried)) << side.what << " edit";
        fs::rename(side.from + "/" + name + ".txt", side.from + "/" + name + "-renamed.txt");
        EXPECT_TRUE(Holds(side.to + "/" + name + "-renamed.txt", "edited\n", carried))
            << side.what << " rename";
        EXPECT_TRUE(Gone(side.to + "/" + name + ".txt", carried)) << side.what << " rename";
        // The person sees the rename as one, not as a removal and an addition.
        std::string seen;
        EXPECT_TRUE(LineWith(*run, {side.direction, "  " + name + "-renamed.txt  (file renamed from "},
                             carried, seen))
            << side.what << " rename told; the output was:\n"
            << seen;
        fs::remove(side.from + "/" + name + "-renamed.txt");
        EXPECT_TRUE(Gone(side.to + "/" + name + "-renamed.txt", carried)) << side.what << " delete";
    }
    Stop(*run, SIGTERM);

    // Changes on both sides while nothing runs are carried at the next run.
    WriteFile(m_folder + "/offline-pc.txt", "pc while down\n");
    WriteFile(NasFolder() + "/offline-nas.txt", "nas while down\n");
    fs::remove(m_folder + "/before.txt");
    run = Start();
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    EXPECT_TRUE(Holds(NasFolder() + "/offline-pc.txt", "pc while down\n", carried));
    EXPECT_TRUE(Holds(m_folder + "/offline-nas.txt", "nas while down\n", carried));
    EXPECT_TRUE(Gone(NasFolder() + "/before.txt", carried));
    // The emulator's journal starts anew with each run: a file in step at the restart is not
    // fetched again.
    EXPECT_EQ(ReadFile(m_data + "/nas/journal.jsonl").find(R"(["source_file", "kept.txt"])"),
              std::string::npos);
    Stop(*run, SIGINT);
}

// A question the program asks while nobody can answer it (no display) is answered as its
// Escape answers it and told on one line: here the local folder emptied while the program was
// down, which pauses the pair and leaves the NAS's files where they are.
TEST_F(ToolsRunTest, AQuestionAskedWithoutADisplayIsToldWithTheAnswerTaken) {
    fs::create_directories(m_folder);
    WriteFile(m_folder + "/a.txt", "one\n");
    WriteFile(m_folder + "/b.txt", "two\n");
    auto run = Start();
    std::string line;
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    ASSERT_TRUE(Holds(NasFolder() + "/a.txt", "one\n", 60));
    ASSERT_TRUE(Holds(NasFolder() + "/b.txt", "two\n", 60));
    Stop(*run, SIGTERM);

    fs::remove(m_folder + "/a.txt");
    fs::remove(m_folder + "/b.txt");
    run = Start();
    std::string seen;
    ASSERT_TRUE(LineWith(*run, {"Telva asked: "}, 300, seen)) << "the output was:\n" << seen;
    const std::string asked = seen.substr(seen.rfind("Telva asked: "));
    EXPECT_EQ(asked.rfind("Telva asked: the local folder ", 0), 0u) << asked;
    EXPECT_NE(asked.find("\\A"), std::string::npos) << "the folder is named: " << asked;
    EXPECT_NE(asked.find(" lost its files - answered: Pause, the pair is paused (no display)\n"),
              std::string::npos)
        << asked;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 1) << "one line, the first: " << seen;
    EXPECT_EQ(ReadFile(NasFolder() + "/a.txt"), "one\n") << "the NAS's files stay";
    EXPECT_EQ(ReadFile(NasFolder() + "/b.txt"), "two\n");
    Stop(*run, SIGTERM);
    EXPECT_EQ(ReadFile(NasFolder() + "/a.txt"), "one\n");
    EXPECT_FALSE(fs::exists(m_folder + "/a.txt")) << "nothing was carried while the pair was paused";
}

// A file edited on the NAS and, right after, on the PC, well within one poll of the NAS: neither
// edit is lost. The NAS's version stays under the name, the PC's comes beside it as its
// conflicted copy on both sides, and the run tells that copy once.
TEST_F(ToolsRunTest, AFileEditedOnBothSidesWithinOnePollKeepsBothVersions) {
    fs::create_directories(m_folder);
    WriteFile(m_folder + "/both.txt", "first\n");
    auto run = Start();
    std::string line;
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    ASSERT_TRUE(Holds(NasFolder() + "/both.txt", "first\n", 60));

    WriteFile(NasFolder() + "/both.txt", "NAS version\n");
    WriteFile(m_folder + "/both.txt", "PC version\n");
    const auto copies = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().filename().string().rfind("both(Conflicted copy ", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    };
    EXPECT_TRUE(WaitFor([&] { return copies(m_folder).size() == 1 && copies(NasFolder()).size() == 1; }, 120))
        << "the conflicted copy on both sides";
    const std::vector<std::string> kept = copies(m_folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(Holds(m_folder + "/" + kept[0], "PC version\n", 10));
    EXPECT_TRUE(Holds(NasFolder() + "/" + kept[0], "PC version\n", 60));
    EXPECT_TRUE(Holds(m_folder + "/both.txt", "NAS version\n", 10));
    EXPECT_TRUE(Holds(NasFolder() + "/both.txt", "NAS version\n", 10));
    // The lines the run tells meanwhile and for a while after: the copy's once.
    std::vector<std::string> told;
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end)
        if (run->Line(line, 1))
            told.push_back(line);
    const size_t aboutCopy = std::count_if(
        told.begin(), told.end(), [&](const std::string& l) { return l.find(kept[0]) != std::string::npos; });
    EXPECT_EQ(aboutCopy, 1u) << [&] {
        std::string all;
        for (const std::string& l : told)
            all += l + "\n";
        return all;
    }();
    Stop(*run, SIGINT);
}

// Ctrl-C ends the run's wait at whatever step of it the signal comes (the probe tries each).
TEST(ToolsRunStop, ASignalEndsTheWaitAtEachOfItsSteps) {
    const std::string command = "timeout 600 python3 -B " TELVA_SOURCE_ROOT
                                "/App/Link/tests/run_stop_probe.py " TELVA_SOURCE_ROOT "/tools/run.py 2>&1";
    FILE* probe = popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, probe))
        out += buffer;
    const int status = pclose(probe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    const size_t steps = out.rfind("steps ");
    ASSERT_NE(steps, std::string::npos) << out;
    EXPECT_GT(std::atoi(out.c_str() + steps + 6), 0) << out;
}

// A reader that takes nothing more after the first line (a pipe nobody drains, a terminal held
// by Ctrl-S) holds back the lines of the changes carried, never the stop.
TEST_F(ToolsRunTest, AStopEndsAlsoWhenNobodyReadsItsOutput) {
    fs::create_directories(m_folder);
    auto run = Start();
    std::string line;
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    ASSERT_TRUE(run->ShrinkOutput());
    // Far more lines than the pipe takes, each of the same length.
    constexpr int kFiles = 150;
    char name[64];
    for (int i = 0; i < kFiles; ++i) {
        snprintf(name, sizeof name, "/nobody-reads-%03d.txt", i);
        WriteFile(m_folder + name, "unread\n");
    }
    snprintf(name, sizeof name, "/nobody-reads-%03d.txt", kFiles - 1);
    EXPECT_TRUE(Holds(NasFolder() + name, "unread\n", 120));
    // The pipe is full: no further line of the changes fits in it.
    const std::string sample = "2026-12-19 10:00:00  PC -> NAS  nobody-reads-000.txt  (file added)\n";
    EXPECT_TRUE(WaitFor([&] { return run->Unread() > 4096 - static_cast<int>(sample.size()); }, 60))
        << run->Unread() << " bytes unread";
    Stop(*run, SIGINT);
}

// A program that takes no notice of the stop is killed once the 30 s of its stop are over; the
// run says so and ends with 1, not as a stop that went well.
TEST_F(ToolsRunTest, AProgramThatDoesNotStopIsKilledAndTheRunFails) {
    fs::create_directories(m_folder);
    // The real link tool beside a program that ignores SIGTERM (and says when it does).
    const std::string bin = m_root + "/bin", ignoring = m_root + "/ignoring";
    fs::create_directories(bin);
    fs::create_symlink(TELVA_RUN_BIN "/TelvaLink", bin + "/TelvaLink");
    WriteFile(bin + "/Telva", "#!/bin/sh\nexec python3 -c 'import signal, time; "
                              "signal.signal(signal.SIGTERM, signal.SIG_IGN); open(\"" +
                                  ignoring + "\", \"w\").close(); time.sleep(600)'\n");
    fs::permissions(bin + "/Telva", fs::perms::owner_all, fs::perm_options::add);
    for (std::string& entry : m_env)
        if (entry.rfind("TELVA_RUN_BIN=", 0) == 0)
            entry = "TELVA_RUN_BIN=" + bin;
    auto run = Start();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(ignoring); }, 180)) << ReadFile(m_root + "/run.err");
    run->Signal(SIGINT);
    EXPECT_EQ(run->Wait(45), 1) << ReadFile(m_root + "/run.err");
    EXPECT_NE(ReadFile(m_root + "/run.err").find("the program did not stop within 30 s; killed"),
              std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return telvatest::ProcessesNaming(m_data).empty(); }, 10))
        << "a process is left";
}

// The X window of the program's main window on the server, 0 while there is none.
uint32_t MainWindowOn(telvatest::XServer& server) {
    for (uint32_t window : server.Stacking())
        if (server.ClassOf(window).second == "telva" && server.TitleOf(window) == "Telva - Main Page")
            return window;
    return 0;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// With --window the program's main window is on the person's display; a display that goes away
// leaves it syncing, headless, and said once; without a display the run says so and is as ever.
TEST_F(ToolsRunTest, WithWindowTheMainWindowIsShownAndALostDisplayLeavesItSyncing) {
    if (!telvatest::XServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    fs::create_directories(m_folder);
    const std::string programLog = m_data + "/home/home/.local/share/Vorn/Telva/TelvaLog.log";
    {
        telvatest::XServer server(1600, 1000);
        ASSERT_TRUE(server.Running()) << server.Error();
        m_env.push_back("DISPLAY=" + server.Name());
        m_env.push_back("DBUS_SESSION_BUS_ADDRESS="); // a desktop without a session bus
        auto run = Start({"--window"});
        std::string line;
        ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
        EXPECT_EQ(line, "The main window is on display " + server.Name());
        ASSERT_TRUE(run->Line(line, 60));
        EXPECT_EQ(line, "Syncing " + m_folder + " with " + NasFolder() + " (Ctrl-C stops)");
        EXPECT_TRUE(server.WaitFor([&] { return MainWindowOn(server) != 0; }, 30000)) << "no main window";

        server.Kill();
        WriteFile(m_folder + "/after-the-display.txt", "still in step\n");
        EXPECT_TRUE(Holds(NasFolder() + "/after-the-display.txt", "still in step\n", 60));
        EXPECT_TRUE(ProgramRuns());
        Stop(*run, SIGTERM);
        EXPECT_EQ(Count(ReadFile(programLog), "went away"), 1u) << "said once in the debug log";
        EXPECT_EQ(Count(ReadFile(programLog), "Tray: no session bus"), 1u) << "the tray icon stays in the program";
        m_env.pop_back();
        m_env.pop_back();
    }
    m_env.push_back("DISPLAY=");
    const size_t before = ReadFile(programLog).size();
    auto run = Start({"--window"});
    std::string line;
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    EXPECT_EQ(line, "Syncing " + m_folder + " with " + NasFolder() + " (Ctrl-C stops)");
    EXPECT_NE(ReadFile(m_root + "/run.err").find("no display was found"), std::string::npos);
    Stop(*run, SIGINT);
    const std::string log = ReadFile(programLog);
    EXPECT_EQ(Count(log.substr(std::min(before, log.size())), "Display:"), 0u) << "headless as today";
}

// With --window on a desktop with a tray host, the program's tray icon is in its tray, with
// the program's icon and tip; a second start of the program adds no second icon; the icon
// goes when the run stops.
TEST_F(ToolsRunTest, WithWindowOnADesktopTheTrayIconIsInItsTray) {
    if (!telvatest::XServer::Available() || !telvatest::SessionBus::Available())
        GTEST_SKIP() << "Xvfb or dbus-daemon is not installed";
    fs::create_directories(m_folder);
    telvatest::XServer server(1600, 1000);
    ASSERT_TRUE(server.Running()) << server.Error();
    telvatest::SessionBus bus;
    ASSERT_TRUE(bus.Running()) << bus.Error();
    telvatest::TrayDesktop desktop(bus.Address());
    ASSERT_TRUE(desktop.Connected()) << desktop.Error();
    m_env.push_back("DISPLAY=" + server.Name());
    m_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.Address());
    auto run = Start({"--window"});
    std::string line;
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    EXPECT_EQ(line, "The main window is on display " + server.Name());
    ASSERT_TRUE(desktop.WaitFor([&] { return desktop.Items().size() == 1; }, 60000)) << "no tray icon";
    const std::string item = desktop.Items()[0];
    std::optional<telvatest::TrayDesktop::ItemState> state;
    EXPECT_TRUE(desktop.WaitFor(
        [&] {
            state = desktop.Read(item);
            return state && !state->icon.empty() && !state->tip.empty();
        },
        60000))
        << "the icon has no image or no tip";
    if (state)
        EXPECT_EQ(state->id, "Telva");

    // The program started again hands over to the running one and leaves: still one icon.
    const std::string again = "env TELVA_HOME=" + m_data + "/home DISPLAY=" + server.Name() +
                              " DBUS_SESSION_BUS_ADDRESS=" + bus.Address() + " timeout 60 " TELVA_RUN_BIN
                              "/Telva >/dev/null 2>&1";
    const int status = std::system(again.c_str());
    EXPECT_NE(WEXITSTATUS(status), 124) << "the second start did not leave";
    desktop.WaitFor([] { return false; }, 1000);
    EXPECT_EQ(desktop.Registrations(), 1);

    Stop(*run, SIGINT);
    EXPECT_TRUE(desktop.WaitFor([&] { return desktop.Items().empty(); }, 10000)) << "the icon stays";
}

// The size of the largest partial upload the NAS holds (0: none): a partial chunked file,
// or a chunk still arriving (it stays in the partial file when the upload is cut short).
long long PartialUpload(const std::string& nas) {
    long long largest = 0;
    for (const char* folder : {"/chunked", "/spool"}) {
        std::error_code error;
        if (!fs::is_directory(nas + folder, error))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(nas + folder, error))
            if (entry.is_regular_file(error))
                largest = std::max<long long>(largest, static_cast<long long>(entry.file_size(error)));
    }
    return largest;
}

TEST_F(ToolsRunTest, AKilledProgramResumesTheUploadFromWhatTheNasHolds) {
    constexpr long long kSize = 1LL << 30;
    fs::create_directories(m_folder);
    auto run = Start();
    std::string line;
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    {
        // Bytes that differ along the file, so a chunk written at the wrong place shows. It is
        // written beside the folder and moved in whole: the upload is of one source version.
        std::ofstream big(m_root + "/big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (long long mib = 0; mib < (kSize >> 20); ++mib) {
            for (size_t i = 0; i < block.size(); i += 8)
                std::memcpy(&block[i], &mib, sizeof mib), block[i + 7] = static_cast<char>(i >> 12);
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    fs::rename(m_root + "/big.bin", m_folder + "/big.bin");
    // In the middle of the upload: the NAS holds a part of it.
    ASSERT_TRUE(WaitFor([&] { return PartialUpload(m_data + "/nas") >= (64LL << 20); }, 300));
    const long long held = PartialUpload(m_data + "/nas");
    ASSERT_LT(held, kSize);
    const pid_t program = telvatest::ProgramNaming("TELVA_HOME=" + m_data + "/home", "Telva");
    ASSERT_NE(program, 0);
    kill(program, SIGKILL);
    EXPECT_EQ(run->Wait(60), 1) << "the run tells that the program ended";
    EXPECT_TRUE(WaitFor([&] { return telvatest::ProcessesNaming(m_data).empty(); }, 30));

    run = Start();
    ASSERT_TRUE(run->Line(line, 900)) << ReadFile(m_root + "/run.err");
    ASSERT_EQ(fs::file_size(NasFolder() + "/big.bin"), static_cast<uintmax_t>(kSize));
    EXPECT_TRUE(telvatest::SameFileBytes(NasFolder() + "/big.bin", m_folder + "/big.bin"));
    // The second run went on from the part the NAS held: its first chunk did not start at 0.
    const std::string journal = ReadFile(m_data + "/nas/journal.jsonl");
    const size_t chunk = journal.find("\"func\": \"chunked_upload\"");
    ASSERT_NE(chunk, std::string::npos);
    const size_t offset = journal.find("[\"offset\", \"", chunk);
    ASSERT_NE(offset, std::string::npos);
    EXPECT_GT(std::atoll(journal.c_str() + offset + 12), 0);
    Stop(*run, SIGINT);
}

// A hundred uploads under way and the shell extension's clients asking, half of them reading no
// replies, when the program is told to stop: it ends by its own path within 5 s, with exit code
// 0 and no crash, and its history holds every upload that had finished.
TEST_F(ToolsRunTest, StoppedWhileItUploadsAndTheShellAsksItEndsInTimeAndKeepsEveryFinishedUpload) {
    fs::create_directories(m_folder);
    auto run = Start();
    std::string line;
    ASSERT_TRUE(run->Line(line, 300)) << ReadFile(m_root + "/run.err");
    const pid_t program = telvatest::ProgramNaming("TELVA_HOME=" + m_data + "/home", "Telva");
    ASSERT_NE(program, 0);
    const std::string connected = m_root + "/clients-connected";
    auto clients = telvatest::StartChild("shell_pipe_clients",
                                         {m_data + "/home", std::to_string(program), connected, "10", "10"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(connected); }, 60)) << "the shell's twenty clients connected";

    constexpr int kFiles = 400;
    constexpr uintmax_t kSize = 512 << 10;
    // Written aside and moved in at once, so that the uploads start together and many are
    // still at work when the stop comes, however fast the disk and the NAS are.
    const std::string aside = m_root + "/aside";
    fs::create_directories(aside);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/upload-%03d.bin", i);
        WriteFile(aside + name, std::string(kSize, static_cast<char>('a' + i % 26)));
    }
    for (const auto& entry : fs::directory_iterator(aside))
        fs::rename(entry.path(), m_folder + "/" + entry.path().filename().string());
    // What the NAS holds whole: the emulator puts a file in its place only once it has it all.
    const auto finished = [&] {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(NasFolder(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("upload-", 0) == 0 && entry.file_size(error) == kSize)
                names.insert(name);
        }
        return names;
    };
    const auto begun = Clock::now();
    while (finished().size() < 5 && Clock::now() - begun < std::chrono::seconds(180))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::set<std::string> done = finished();
    ASSERT_GE(done.size(), 5u) << "uploads under way";
    // Their last replies reach the program meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(finished().size(), static_cast<size_t>(kFiles)) << "uploads still at work at the stop";

    const auto stopped = Clock::now();
    ASSERT_EQ(kill(program, SIGTERM), 0);
    const auto ended = [&] {
        const std::string stat = telvatest::ProcFile(program, "stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
    };
    while (!ended() && Clock::now() - stopped < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped);
    EXPECT_LT(took.count(), 5000) << "the program ended " << took.count() << " ms after the signal"
                                  << (ended() ? std::string() : StillRunning());
    EXPECT_EQ(run->Wait(45), 0) << "the run ends as the program does, with its exit code 0: "
                                << ReadFile(m_root + "/run.err");
    EXPECT_EQ(ReadFile(m_root + "/run.err").find("Telva ended with exit code"), std::string::npos);
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_data, error))
        EXPECT_NE(entry.path().extension(), ".dmp") << "a crash left " << entry.path();
    EXPECT_EQ(clients.Wait(60000), 0) << "each reading client was answered and saw its pipe end";

    // The history: every upload the NAS held whole a second before the stop.
    const std::string history = m_data + "/home/home/.local/share/Vorn/Telva/FileUpdateLog.db";
    FILE* rows = popen(("sqlite3 '" + history + "' 'SELECT FileName FROM LogFileInfo'").c_str(), "r");
    ASSERT_NE(rows, nullptr);
    std::set<std::string> kept;
    char text[512];
    while (fgets(text, sizeof text, rows)) {
        std::string row = text;
        while (!row.empty() && (row.back() == '\n' || row.back() == '\r'))
            row.pop_back();
        kept.insert(row);
    }
    EXPECT_EQ(pclose(rows), 0);
    for (const std::string& upload : done)
        EXPECT_EQ(kept.count(upload), 1u) << upload << " was finished, and is not in the history";
}

} // namespace
