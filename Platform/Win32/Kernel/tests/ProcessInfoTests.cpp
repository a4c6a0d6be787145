// What a process learns of itself: its command line, its processor and memory figures and
// the machine's processor times, result and last error together.
#include "ProcessInfo.h"

#include "FileTimeConv.h"
#include "Handles.h"
#include "Modules.h"
#include "SystemInfo.h"
#include "TestEnv.h"
#include "Threads.h"
#include "Time.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Adds nothing to its base; the tests keep no state here, so each one fetches its own figures and
// closes the handles it opens.
class ProcessInfoTest : public telvatest::TelvaTest {};

// Joins the two 32-bit halves of a FILETIME into one number of 100-nanosecond units, so that times
// can be compared and subtracted directly.
ULONGLONG Ticks(const FILETIME& ft) {
    return win32::FileTimeToU64(ft);
}

// Runs in the child process and reports through its exit code: 0 for a match, 2 for a wrong
// program part, 3 for wrong arguments. The parent reads that code with Wait.
TELVA_CHILD(command_line_words) {
    wchar_t program[4096] = {};
    GetModuleFileNameW(nullptr, program, 4096);
    const std::wstring line = GetCommandLineW();
    const std::wstring head = L"\"" + std::wstring(program) + L"\"";
    // A line shorter than the expected head compares as unequal, so an empty or cut command line
    // ends in code 2 and not in a read past its end.
    if (line.compare(0, head.size(), head) != 0)
        return 2;
    // The arguments follow the routine's name, quoted only where Windows would need it.
    return line.ends_with(L" plain \"two words\" \"\"") ? 0 : 3;
}

TEST_F(ProcessInfoTest, TheCommandLineIsTheQuotedProgramThenTheArgumentsQuotedWhereNeeded) {
    auto child = telvatest::StartChild("command_line_words", {"plain", "two words", ""});
    EXPECT_EQ(child.Wait(), 0) << "2: the program does not come first, quoted; 3: the arguments differ";
    // Compares the two pointers, not the text behind them.
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW()) << "the same buffer on every call";
}

TEST_F(ProcessInfoTest, ProcessTimesCountTheWorkDoneAndOnlyTheCallingProcessIsAnswered) {
    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) << GetLastError();
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    EXPECT_LE(Ticks(created), Ticks(now)) << "the process started before now";
    // 864,000,000,000 units of 100 ns are 86,400 seconds, one day.
    EXPECT_GT(Ticks(created), Ticks(now) - 864000000000ull) << "and today";
    EXPECT_EQ(Ticks(exited), 0u) << "a running process has no exit time";

    // Work until the user time moves (bounded in time).
    const ULONGLONG before = Ticks(user);
    // volatile forces each addition to be carried out; without it the compiler could drop the loop
    // and the user time would have nothing to count.
    volatile ULONGLONG sink = 0;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    FILETIME later{};
    // Works in chunks of five million additions and reads the times after each, since the user
    // time may advance in coarse steps. The 20-second limit is tested between chunks, so a time
    // that stands still ends in a failed check and not in a hang.
    do {
        for (int i = 0; i < 5000000; ++i)
            sink = sink + static_cast<ULONGLONG>(i);
        ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &later));
    } while (Ticks(later) == before && std::chrono::steady_clock::now() < stop);
    EXPECT_GT(Ticks(later), before) << "the user time counts the work";

    // An event is an open handle of the wrong kind, so the refusal comes from the type of the
    // object and not from a dead handle.
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(GetProcessTimes(other, &created, &exited, &kernel, &user));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "should fail with 6";
    CloseHandle(other);
}

TEST_F(ProcessInfoTest, SystemTimesIncludeTheIdleTimeInTheKernelTimeAndOnlyGrow) {
    FILETIME idle{}, kernel{}, user{};
    ASSERT_TRUE(GetSystemTimes(&idle, &kernel, &user)) << GetLastError();
    EXPECT_GT(Ticks(idle), 0u);
    // Because idle time is inside the kernel figure, the busy time is kernel plus user minus idle;
    // adding idle as a third part would count it twice.
    EXPECT_GE(Ticks(kernel), Ticks(idle)) << "Windows counts the idle time as kernel time";
    FILETIME idle2{}, kernel2{}, user2{};
    ASSERT_TRUE(GetSystemTimes(&idle2, &kernel2, &user2));
    // Equality is allowed, as the two readings may fall within the same step of the counters.
    EXPECT_GE(Ticks(kernel2), Ticks(kernel));
    EXPECT_GE(Ticks(user2), Ticks(user));
    EXPECT_TRUE(GetSystemTimes(nullptr, nullptr, &user2)) << "each output may be left out";
}

TEST_F(ProcessInfoTest, PrivateUsageFollowsTheMemoryTheProcessWritesAndAShortRecordIsRefused) {
    PROCESS_MEMORY_COUNTERS_EX before{};
    // The extended record starts with the same fields as the short one, which makes the cast
    // possible; the size passed in tells the callee which of the two it may fill.
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&before),
                                     sizeof(before)))
        << GetLastError();
    EXPECT_EQ(before.cb, sizeof(before));
    EXPECT_GT(before.WorkingSetSize, 0u);
    EXPECT_GT(before.PrivateUsage, 0u);

    // 64 << 20 is 67,108,864 bytes. The block must outlive the second reading, and the check asks
    // for only half of it as growth, which leaves room for other memory given back in between.
    std::vector<char> block(64 << 20);
    std::memset(block.data(), 1, block.size());
    PROCESS_MEMORY_COUNTERS_EX after{};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&after),
                                     sizeof(after)));
    EXPECT_GE(after.PrivateUsage, before.PrivateUsage + (32u << 20)) << "written memory is private commit";

    PROCESS_MEMORY_COUNTERS plain{};
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &plain, sizeof(plain))) << "the short form is answered";
    EXPECT_EQ(plain.cb, sizeof(plain));
    // Four bytes less than the short form is too small for either record.
    EXPECT_FALSE(GetProcessMemoryInfo(GetCurrentProcess(), &plain, sizeof(plain) - 4));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH)) << "should fail with 24";
}

TEST_F(ProcessInfoTest, TheProcessFiguresAreFoundByTheirWindowsNames) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    EXPECT_NE(GetProcAddress(kernel32, "GetSystemTimes"), nullptr);
    EXPECT_NE(GetProcAddress(kernel32, "GetProcessTimes"), nullptr);
    HMODULE psapi = LoadLibraryW(L"psapi.dll");
    ASSERT_NE(psapi, nullptr);
    // Both sides are cast to void* so they compare as plain addresses: the name must lead to the
    // very function this test calls directly.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(psapi, "GetProcessMemoryInfo")),
              reinterpret_cast<void*>(&GetProcessMemoryInfo));
    FreeLibrary(psapi);
}

TEST_F(ProcessInfoTest, ATestCanSetTheAvailableVirtualMemoryUntilTheReset) {
    // The exact value matters only as a mark: the first query must return it, and the query after
    // the reset must not.
    win32test::SetAvailableVirtualMemory(524288000ull - 1);
    MEMORYSTATUSEX status{};
    // The caller has to fill in dwLength before the call; GlobalMemoryStatusEx uses it to check
    // the record it was handed.
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullAvailVirtual, 524288000ull - 1);
    win32test::SetAvailableVirtualMemory(std::nullopt);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_NE(status.ullAvailVirtual, 524288000ull - 1);
}

} // namespace
