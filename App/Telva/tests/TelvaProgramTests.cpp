// The program as a person starts and stops it from a shell: a second start, the exit request,
// a start while the instance ends, SIGTERM at any moment of a start. Every wait is bounded.
#include "TelvaApp.h"

#include "ProcessScan.h"
#include "TestEnv.h"
#include "User.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class TelvaProgram : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        // Headless, as the program runs without a display.
        unsetenv("DISPLAY");
        setenv("TELVA_HEADLESS", "1", 1);
    }
    void TearDown() override {
        for (pid_t pid : telvatest::ProcessesNaming(Home()))
            kill(pid, SIGKILL);
        for (pid_t pid : m_started)
            waitpid(pid, nullptr, WNOHANG);
        TelvaTest::TearDown();
    }

    pid_t Start(const std::vector<std::string>& args = {}) {
        std::vector<std::string> words = {TELVA_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int err = posix_spawn(&pid, TELVA_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0)
            return -1;
        m_started.push_back(pid);
        return pid;
    }
    // The exit code (128 + the signal for one ended by a signal), or -1 while it runs on.
    static int Wait(pid_t pid, int seconds = 60) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (r < 0 || Clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Whether the process takes SIGTERM itself (its handler is in place), waiting at most 30 s.
    static bool TakesSigterm(pid_t pid) {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            const std::string status = telvatest::ProcFile(pid, "status");
            const size_t at = status.find("SigCgt:");
            if (at != std::string::npos &&
                (std::stoull(status.substr(at + 7, 24), nullptr, 16) & (1ull << (SIGTERM - 1))))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The running instance's main window: the window that carries the instance property.
    static bool InstanceShown() {
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w && IsWindow(w);
             w = GetWindow(w, GW_HWNDNEXT))
            if (GetPropW(w, TELVA_INSTANCE_NAME))
                return true;
        return false;
    }
    static bool WaitForInstance() {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            if (InstanceShown())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The program's processes of this test's home.
    std::vector<pid_t> Programs() const {
        std::vector<pid_t> found;
        for (pid_t pid : telvatest::ProcessesNaming(Home()))
            if (telvatest::ProcFile(pid, "comm") == "Telva\n")
                found.push_back(pid);
        return found;
    }
    // No program process of this home for a whole second (a start would show within it).
    bool NoneForASecond() const {
        const auto end = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < end) {
            if (!Programs().empty())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The lines of the program's system-information log that hold the text.
    size_t SysLogLines(const std::string& text) const {
        size_t lines = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Home(), error)) {
            if (entry.path().filename() != "TelvaSysLog.log")
                continue;
            std::ifstream file(entry.path());
            for (std::string line; std::getline(file, line);)
                lines += line.find(text) != std::string::npos;
        }
        return lines;
    }

private:
    std::vector<pid_t> m_started;
};

TEST_F(TelvaProgram, TheExitRequestEndsTheInstanceAloneAndTheNextStartEndsByItsOwnPathOnSigterm) {
    size_t runs = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t first = Start();
        ASSERT_GT(first, 0);
        ASSERT_TRUE(WaitForInstance()) << "the first start runs as the instance";
        // A second start shows the instance's window and ends.
        EXPECT_EQ(Wait(Start()), 0);
        ASSERT_EQ(Wait(Start({"-exit_telva"})), 0);
        // Every other round the next start comes while the instance ends (its window no
        // longer takes requests): it waits for that end and then runs as the instance.
        const bool whileEnding = round % 2 == 1;
        pid_t next = -1;
        if (whileEnding) {
            const auto end = Clock::now() + std::chrono::seconds(60);
            while (InstanceShown() && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            next = Start();
        }
        EXPECT_EQ(Wait(first), 0) << "the instance ends by its own path";
        ++runs;
        if (!whileEnding) {
            EXPECT_TRUE(NoneForASecond()) << "the exit request starts nothing";
            next = Start();
        }
        ASSERT_GT(next, 0);
        ASSERT_TRUE(TakesSigterm(next));
        // The signal at another moment of the start each round: from its first instant to
        // after its window is there.
        std::this_thread::sleep_for(std::chrono::milliseconds((round % 5) * 60));
        ASSERT_EQ(kill(next, SIGTERM), 0);
        EXPECT_EQ(Wait(next), 0) << "SIGTERM ends the program by its own path";
        // A start the signal meets while it still waits for the ending instance ends
        // before it runs, with nothing to close; any other start ran.
        const size_t starts = SysLogLines("Telva Start");
        EXPECT_TRUE(starts == runs + 1 || (whileEnding && starts == runs))
            << starts << " starts after " << runs << " runs";
        runs = starts;
        EXPECT_EQ(SysLogLines("Telva Close"), runs) << "each run logged its close";
        EXPECT_TRUE(NoneForASecond()) << "nothing of the program is left";
        if (HasFailure())
            break;
    }
}

TEST_F(TelvaProgram, AStartWaitingForAnInstanceWithoutAWindowEndsOnSigtermAndAnExitRequestStartsNothing) {
    // This test holds the instance's semaphore: to a start it is an instance that is starting
    // or ending and has no window that takes requests.
    HANDLE held = CreateSemaphoreW(nullptr, 1, 1, TELVA_INSTANCE_NAME);
    ASSERT_NE(held, nullptr);
    const pid_t waiting = Start();
    ASSERT_GT(waiting, 0);
    ASSERT_TRUE(TakesSigterm(waiting));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Wait(waiting, 0), -1) << "the start waits for the instance";
    ASSERT_EQ(kill(waiting, SIGTERM), 0);
    // Before, the signal was kept for a window the start never had: it waited on for the
    // instance (up to a minute) and, once that ended, ran a whole start only to end it.
    EXPECT_EQ(Wait(waiting, 20), 0) << "the signal ends the wait and the start";

    const pid_t exitRequest = Start({"-exit_telva"});
    ASSERT_GT(exitRequest, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Wait(exitRequest, 0), -1) << "the exit request waits for the instance";
    CloseHandle(held);
    EXPECT_EQ(Wait(exitRequest), 0);
    EXPECT_TRUE(NoneForASecond()) << "neither start runs as the instance";
    EXPECT_EQ(SysLogLines("Telva Close"), 0u);
}

TEST_F(TelvaProgram, OfTwoStartsAtOnceOneRunsAsTheInstanceAndTheOtherShowsItAndEnds) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t a = Start(), b = Start();
        ASSERT_TRUE(a > 0 && b > 0);
        ASSERT_TRUE(WaitForInstance());
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Programs().size() > 1 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<pid_t> running = Programs();
        ASSERT_EQ(running.size(), 1u) << "one instance";
        ASSERT_EQ(kill(running[0], SIGTERM), 0);
        EXPECT_EQ(Wait(a), 0);
        EXPECT_EQ(Wait(b), 0);
        EXPECT_TRUE(NoneForASecond());
        EXPECT_EQ(SysLogLines("Telva Close"), static_cast<size_t>(round + 1)) << "one run, one close";
        if (HasFailure())
            break;
    }
}

} // namespace
