// Starting programs (recorded under the tests' reset) and the process list with each
// process's program name, result and last error together.
#include "Processes.h"

#include "Handles.h"
#include "PathMap.h"
#include "TestEnv.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Adds no members of its own; the tests use the scratch folder of the base and the list of
// recorded starts.
class ProcessTest : public telvatest::TelvaTest {};

TEST_F(ProcessTest, AStartIsRecordedWithItsProgramAndAMissingProgramFails) {
    const std::string file = ScratchFolder("bin") + "/Tool.exe";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before CreateProcessW looks for it. Its content is plain text: the test needs the file to
    // exist, not to run.
    std::ofstream(file) << "program";
    const std::wstring program = win32::PosixToWindowsPath(file);
    STARTUPINFOW startup{};
    // startup is used again by the missing-program call below, so its size field stays valid there
    // and cannot be the cause of that failure.
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                               nullptr, nullptr, &startup, &started))
        << GetLastError();
    EXPECT_TRUE(CloseHandle(started.hProcess)) << "a process handle to close";
    EXPECT_TRUE(CloseHandle(started.hThread));
    const auto starts = win32test::ProcessStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].application, program);
    EXPECT_FALSE(starts[0].inheritHandles);

    const std::wstring missing = program + L".none";
    EXPECT_FALSE(CreateProcessW(missing.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &started));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "should fail with 2";
    // The program exists this time, so the missing startup record is what gets refused, with a
    // different error from the one for a missing file.
    EXPECT_FALSE(CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                nullptr, &started));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(win32test::ProcessStarts().size(), 1u) << "failures start nothing";
}

TEST_F(ProcessTest, TheListHoldsThisProcessUnderItsProgramsWindowsName) {
    std::vector<DWORD> ids(4096);
    DWORD bytes = 0;
    ASSERT_TRUE(EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes));
    // EnumProcesses reports bytes, not entries: 1200 bytes would be 300 ids of four bytes.
    // Shrinking the vector removes the unused zero entries before the search.
    ids.resize(bytes / sizeof(DWORD));
    const DWORD self = static_cast<DWORD>(getpid());
    EXPECT_NE(std::find(ids.begin(), ids.end(), self), ids.end());

    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, self);
    ASSERT_NE(process, nullptr) << GetLastError();
    HMODULE module = nullptr;
    DWORD needed = 0;
    // There is room for a single module handle, and needed must come back as the size of just one.
    ASSERT_TRUE(EnumProcessModules(process, &module, sizeof(module), &needed));
    EXPECT_EQ(needed, sizeof(HMODULE)) << "the program, first";
    wchar_t name[64] = {};
    const DWORD length = GetModuleBaseNameW(process, module, name, 64);
    EXPECT_EQ(std::wstring(name, length), L"win32_kernel_tests.exe") << "the file name with .exe added";
    // Six characters hold five letters and the terminator, so the name is cut to \"win32\" and the
    // returned length leaves the terminator out.
    wchar_t small[6] = {};
    EXPECT_EQ(GetModuleBaseNameW(process, module, small, 6), 5u) << "cut and terminated";
    EXPECT_STREQ(small, L"win32");
    EXPECT_TRUE(CloseHandle(process));

    // Clearing the last error first proves that the code read below was set by the failing call.
    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "no process 0";
    EXPECT_FALSE(EnumProcessModules(nullptr, &module, sizeof(module), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Programs started under another per-user home are another user's: the list holds them,
// but they cannot be opened, so a search by program name never finds another user's
// Telva (two clients of a test, or a test beside a running program).
TEST_F(ProcessTest, OnlyProcessesOfThisUsersPlacesCanBeOpened) {
    const char* home = getenv("TELVA_HOME");
    ASSERT_NE(home, nullptr);
    struct Case {
        const char* what;
        std::string environment; // empty: no TELVA_HOME at all
        bool opens;
    };
    const Case cases[] = {
        {"started with this home", std::string("TELVA_HOME=") + home, true},
        {"started with another home", std::string("TELVA_HOME=") + home + "-other", false},
        {"started without one", "", false},
    };
    for (const Case& c : cases) {
        // argv and envp take pointers to writable characters, so the texts live in local strings
        // that last through the spawn.
        std::string sleeper = "sleep", seconds = "30";
        char* argv[] = {sleeper.data(), seconds.data(), nullptr};
        std::string other = "LANG=C", variable = c.environment;
        // With no variable the second entry is already the null that ends the list, so the child
        // gets LANG and nothing else. LANG also keeps the environment from being empty, which the
        // read loop below depends on.
        char* envp[] = {other.data(), variable.empty() ? nullptr : variable.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, envp), 0) << c.what;
        // Right after the start the new program's environment may not be readable yet.
        const std::string environ = "/proc/" + std::to_string(pid) + "/environ";
        // An empty read means the environment is not there yet. 500 tries with 10 ms between them
        // give up after about five seconds.
        for (int tries = 0; tries < 500; ++tries) {
            std::ifstream in(environ);
            if (in.get() != std::char_traits<char>::eof())
                break;
            usleep(10000);
        }
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid));
        // The error is saved at once, before kill, waitpid or the checks can change it.
        const DWORD error = GetLastError();
        // The child has to be alive while it is opened, and is ended before the checks so that no
        // outcome leaves it sleeping. waitpid then removes its entry from the process table.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        EXPECT_EQ(process != nullptr, c.opens) << c.what << " error " << error;
        if (process)
            CloseHandle(process);
        else
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
    }
}

} // namespace
