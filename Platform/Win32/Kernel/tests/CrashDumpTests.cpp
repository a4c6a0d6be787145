// The unhandled-exception filter over the fatal signals and the built-in dump writer: the
// filter gets the faulting thread's registers and the exception, the process still ends by
// its signal, and the dump holds the thread, its stack, the exception and the modules the
// callback keeps.
#include "CrashDump.h"

#include "Files.h"
#include "Handles.h"
#include "Modules.h"
#include "PathMap.h"
#include "TestEnv.h"
#include "Threads.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

class CrashDumpTest : public telvatest::TelvaTest {};

// A file that cannot be opened gives an empty vector, so the size checks in the tests also catch a
// dump that was never written.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An offset beyond the end gives 0 and no read outside the buffer, so a damaged dump ends in a
// failed expectation. The copy by memcpy also allows offsets that are not aligned.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, &b[at], 4);
    return v;
}

uint64_t U64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v = 0;
    if (at + 8 <= b.size())
        std::memcpy(&v, &b[at], 8);
    return v;
}

// The stream of a type: its place and size, or {0, 0}.
std::pair<uint32_t, uint32_t> Stream(const std::vector<uint8_t>& dump, uint32_t type) {
    // The header holds the number of streams at 8 and the place of the directory at 12. An entry
    // has 12 bytes: type, size, place. With the directory at 32, entry 2 has its type at 56, its
    // size at 60 and its place at 64; the pair returned puts the place first.
    const uint32_t count = U32(dump, 8), directory = U32(dump, 12);
    for (uint32_t i = 0; i < count; ++i)
        if (U32(dump, directory + 12 * i) == type)
            return {U32(dump, directory + 12 * i + 8), U32(dump, directory + 12 * i + 4)};
    return {0, 0};
}

// A filter is handed only the exception pointers, so the path reaches it through this global. The
// children set it before they install the filter.
std::wstring g_dumpPath;

// The fault is what these children are for: the undefined-behaviour checker of the sanitizer
// build must not end them first, with its own report and its own exit code. The pointer is
// read at run time, since a write through a null the compiler can see may be left out.
int* volatile g_nowhere = nullptr;
__attribute__((noinline, no_sanitize("null"))) void WriteThroughNull() {
    *static_cast<volatile int*>(g_nowhere) = 1;
}

// The exception pointers go on to the dump writer together with the id of the thread as seen from
// inside the filter, which the tests compare with the id the thread had before. The answer
// returned does not turn the crash into a clean end: the tests still expect the signal.
LONG WINAPI WriteDumpFilter(PEXCEPTION_POINTERS pointers) {
    HANDLE file = CreateFileW(g_dumpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // FALSE says that the pointers are addresses in the process that writes the dump, which here
    // is also the one that crashed.
    MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pointers, FALSE};
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr,
                      nullptr);
    CloseHandle(file);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A child's sanitizer reports go to files under this prefix, for the test to look at: the
// filter is the program's code, which must not run inside the signal handler.
void SendSanitizerReportsTo(const std::string& prefix) {
#if defined(__SANITIZE_THREAD__)
    __sanitizer_set_report_path(prefix.c_str());
#else
    (void)prefix;
#endif
}

// The sanitizer adds the process id to the report path it was given, so only the start of the name
// is known. The error code keeps an unreadable folder from throwing; it then counts as having no
// match.
bool AnyFileStartsWith(const std::string& folder, const std::string& start) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(start, 0) == 0)
            return true;
    return false;
}

// args: the dump, the file for the faulting thread's id, the sanitizer report prefix, and
// "thread" to fault on a thread that made no stand-in call before.
TELVA_CHILD(crash_with_filter) {
    SendSanitizerReportsTo(args.at(2));
    g_dumpPath = win32::PosixToWindowsPath(args.at(0));
    SetUnhandledExceptionFilter(&WriteDumpFilter);
    if (args.at(3) == "thread") {
        // This branch writes no id file, as asking for the id would already be the call that the
        // thread must not have made.
        std::thread([] { WriteThroughNull(); }).join();
        return 0; // not reached
    }
    // The temporary stream is closed at the end of this statement, so the id is on disk before the
    // fault. Text still in a buffer would be lost with the process.
    std::ofstream(args.at(1)) << GetCurrentThreadId();
    WriteThroughNull();
    return 0; // not reached
}

TEST_F(CrashDumpTest, AFaultRunsTheFilterWhichWritesTheDumpAndTheProcessStillEndsByItsSignal) {
    for (const std::string where : {"main", "thread"}) {
        SCOPED_TRACE(where);
        const std::string folder = ScratchFolder(where), dump = folder + "/crash.dmp", idFile = folder + "/id";
        auto child = telvatest::StartChild("crash_with_filter", {dump, idFile, folder + "/sanitizer", where});
        // An end by a signal is reported as 128 plus its number, so SIGSEGV (11) gives 139.
        EXPECT_EQ(child.Wait(60000), 128 + SIGSEGV) << "a crash is never reported as a clean end";
        EXPECT_FALSE(AnyFileStartsWith(folder, "sanitizer")) << "no sanitizer report in the child";
        const std::vector<uint8_t> bytes = ReadAll(dump);
        // 32 bytes are the size of the minidump header; anything shorter has no directory to
        // search.
        ASSERT_GE(bytes.size(), 32u) << "the filter wrote the dump";
        EXPECT_EQ(U32(bytes, 0), 0x504D444Du) << "the minidump signature";

        // Stream type 6 is the exception. It starts with the thread id, and the exception record
        // follows at 8, which is why the offsets below begin with 8.
        const auto [exception, exceptionSize] = Stream(bytes, 6);
        ASSERT_NE(exception, 0u) << "the exception stream";
        EXPECT_EQ(U32(bytes, exception + 8), EXCEPTION_ACCESS_VIOLATION);
        EXPECT_EQ(U32(bytes, exception + 8 + 24), 2u) << "an access violation has its two parameters";
        // Within the record the parameters start at 32 and take 8 bytes each. The first tells a
        // read from a write, the second is the address, so it lies at 8 + 32 + 8 = 48.
        EXPECT_EQ(U64(bytes, exception + 8 + 32 + 8), 0u) << "the address that was written: null";

        // Stream type 3 is the thread list: a 4-byte count, then the entries. Skipping the count
        // gives the first thread, whose id is its first field.
        const auto [threads, threadsSize] = Stream(bytes, 3);
        ASSERT_NE(threads, 0u);
        ASSERT_EQ(U32(bytes, threads), 1u) << "the faulting thread";
        const uint32_t thread = threads + 4;
        // The filter asked GetCurrentThreadId() and named that thread in the dump.
        EXPECT_EQ(U32(bytes, exception), U32(bytes, thread));
        if (where == "main") {
            DWORD id = 0;
            std::ifstream(idFile) >> id;
            EXPECT_EQ(U32(bytes, thread), id) << "the filter sees the faulting thread's own id";
        } else {
            EXPECT_NE(U32(bytes, thread), 0u) << "a thread without a record yet still has an id";
        }
        // In a thread entry the address of the stack is at 24, its size at 32 and its place in the
        // file at 36; the place of the saved registers is at 44.
        const uint32_t stackBytes = U32(bytes, thread + 32), contextRva = U32(bytes, thread + 44);
        EXPECT_GT(stackBytes, 0u) << "its stack";
        ASSERT_NE(contextRva, 0u);
        // 248 and 152 are the offsets of Rip and Rsp in the x64 CONTEXT structure.
        const uint64_t rip = U64(bytes, contextRva + 248), rsp = U64(bytes, contextRva + 152);
        EXPECT_NE(rip, 0u) << "the instruction that faulted";
        EXPECT_EQ(rsp, U64(bytes, thread + 24)) << "the stack is saved from the stack pointer up";
        EXPECT_EQ(U64(bytes, exception + 8 + 16), rip) << "the exception address is the faulting instruction";
    }
}

// The filter needs a lock that the thread the signal reaches holds, as the allocator's lock
// of a thread in the middle of an allocation.
std::mutex g_filterLock;

// Run inside the signal handler on the thread that holds the lock, this would wait for itself. The
// dump can appear only if the filter runs elsewhere and the interrupted thread gets to go on.
LONG WINAPI LockingFilter(PEXCEPTION_POINTERS pointers) {
    std::lock_guard guard(g_filterLock);
    return WriteDumpFilter(pointers);
}

TELVA_CHILD(killed_while_holding_the_filters_lock) {
    SendSanitizerReportsTo(args.at(2));
    g_dumpPath = win32::PosixToWindowsPath(args.at(0));
    SetUnhandledExceptionFilter(&LockingFilter);
    std::thread holder([&] {
        // The lock is taken before the file appears, so a signal sent after reading the file finds
        // it held.
        g_filterLock.lock();
        const std::string ready = args.at(1) + ".new";
        // Two ids are published: the kernel's thread id, which the parent needs to aim the signal,
        // and the one the dump is expected to name. They go to a temporary name first, and the
        // rename lets the parent see both numbers or no file at all.
        std::ofstream(ready) << syscall(SYS_gettid) << ' ' << GetCurrentThreadId();
        ::rename(ready.c_str(), args.at(1).c_str());
        // Holds the lock until a signal interrupts the sleep and its handler returns.
        timespec second{1, 0};
        // nanosleep returns 0 after a full second and the loop goes on. Once a handler has
        // interrupted it, it returns -1 and the lock is released. The thread then stays in pause
        // and waits for the process to end.
        while (nanosleep(&second, nullptr) == 0) {
        }
        g_filterLock.unlock();
        for (;;)
            pause();
    });
    holder.join();
    return 0; // not reached
}

TEST_F(CrashDumpTest, AFatalSignalFromOutsideOnAThreadHoldingALockTheFilterNeedsStillGivesTheDump) {
    const std::string folder = ScratchFolder(), dump = folder + "/killed.dmp", tidFile = folder + "/holder";
    auto child =
        telvatest::StartChild("killed_while_holding_the_filters_lock", {dump, tidFile, folder + "/sanitizer"});
    long tid = 0;
    DWORD id = 0;
    // Polls for up to 60 seconds. The file is opened anew in each round, and while it is missing
    // the read leaves tid at 0.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         tid == 0 && std::chrono::steady_clock::now() < end;) {
        std::ifstream(tidFile) >> tid >> id;
        if (tid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(tid, 0) << "the child's thread holds the lock";
    // tgkill aims at this one thread. A signal sent to the process as a whole could be delivered
    // to a thread that does not hold the lock.
    ASSERT_EQ(syscall(SYS_tgkill, child.Pid(), tid, SIGSEGV), 0);
    EXPECT_EQ(child.Wait(60000), 128 + SIGSEGV) << "the process still ends by its signal";
    EXPECT_FALSE(AnyFileStartsWith(folder, "sanitizer")) << "no sanitizer report in the child";
    const std::vector<uint8_t> bytes = ReadAll(dump);
    ASSERT_GE(bytes.size(), 32u) << "the filter ran once the thread had let go of the lock";
    EXPECT_EQ(U32(bytes, 0), 0x504D444Du);
    const auto [exception, exceptionSize] = Stream(bytes, 6);
    ASSERT_NE(exception, 0u);
    EXPECT_EQ(U32(bytes, exception + 8), EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(U32(bytes, exception), id) << "the dump names the thread the signal reached";
}

// The loop is needed because pause returns after a handled signal.
LONG WINAPI StuckFilter(PEXCEPTION_POINTERS) {
    for (;;)
        pause();
}

TELVA_CHILD(crash_with_stuck_filter) {
    SetUnhandledExceptionFilter(&StuckFilter);
    WriteThroughNull();
    return 0; // not reached
}

TEST_F(CrashDumpTest, AFilterThatNeverReturnsStillLetsTheProcessEndByItsSignal) {
    auto child = telvatest::StartChild("crash_with_stuck_filter");
    // The limit here must be longer than the time the filter is given, or the test would give up
    // before the process ends.
    EXPECT_EQ(child.Wait(60000), 128 + SIGSEGV) << "ended by its signal once the filter's time is up";
}

TELVA_CHILD(abort_without_filter) {
    // With no filter installed, abort ends the child in the ordinary way, as 128 + 6 = 134.
    SetUnhandledExceptionFilter(nullptr);
    abort();
}

TEST_F(CrashDumpTest, WithoutAFilterTheSignalEndsTheProcessAsBefore) {
    auto child = telvatest::StartChild("abort_without_filter");
    EXPECT_EQ(child.Wait(), 128 + SIGABRT);
}

// Keeps the type of each callback in the order of arrival, and holds the answer to give for
// modules.
struct CallbackLog {
    std::vector<ULONG> types;
    bool keepModules = true;
};

// For a module the result decides whether it goes into the dump. The other callbacks get TRUE, so
// the thread stays in it in both passes of the test.
BOOL CALLBACK Record(PVOID param, PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
    auto* log = static_cast<CallbackLog*>(param);
    log->types.push_back(input->CallbackType);
    if (input->CallbackType == ModuleCallback)
        return log->keepModules;
    return TRUE;
}

TEST_F(CrashDumpTest, TheCallbackSeesTheThreadAndEachModuleAndDecidesWhatIsKept) {
    const std::string path = ScratchFolder() + "/here.dmp";
    const std::wstring file = win32::PosixToWindowsPath(path);
    // Being volatile, the value really is stored in this frame, where the saved stack can be
    // searched for it.
    volatile uint64_t marker = 0x6D61726B65723432ull;
    for (bool keep : {true, false}) {
        // Both passes use the same file. CREATE_ALWAYS empties it, so the second pass does not
        // read modules left over from the first.
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CallbackLog log;
        log.keepModules = keep;
        MINIDUMP_CALLBACK_INFORMATION callback{&Record, &log};
        EXPECT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), h, MiniDumpNormal, nullptr,
                                      nullptr, &callback))
            << GetLastError();
        CloseHandle(h);
        ASSERT_GE(log.types.size(), 4u);
        EXPECT_EQ(log.types[0], static_cast<ULONG>(IncludeThreadCallback));
        EXPECT_EQ(log.types[1], static_cast<ULONG>(ThreadCallback));
        EXPECT_NE(std::count(log.types.begin(), log.types.end(), static_cast<ULONG>(ModuleCallback)), 0);
        const std::vector<uint8_t> bytes = ReadAll(path);
        // Stream type 4 is the module list and begins with its count. The stream is there even
        // when the callback refused every module; only the count is then 0.
        const auto [modules, size] = Stream(bytes, 4);
        ASSERT_NE(modules, 0u);
        if (keep)
            EXPECT_GT(U32(bytes, modules), 1u) << "the program and its libraries";
        else
            EXPECT_EQ(U32(bytes, modules), 0u) << "modules the callback refused are left out";
        EXPECT_EQ(Stream(bytes, 6).first, 0u) << "no exception given, no exception stream";

        const uint32_t thread = Stream(bytes, 3).first + 4;
        // An address in the saved stack is turned into a file offset by its distance from the
        // start. With the stack at 0x1000 saved at 0x500 in the file, a marker at 0x1040 is found
        // at 0x540.
        const uint64_t stackStart = U64(bytes, thread + 24);
        const uint32_t stackBytes = U32(bytes, thread + 32), stackRva = U32(bytes, thread + 36);
        const uint64_t at = reinterpret_cast<uintptr_t>(&marker);
        // All eight bytes have to lie inside the saved range, not only the first.
        ASSERT_TRUE(at >= stackStart && at + 8 <= stackStart + stackBytes)
            << "this frame is in the saved stack";
        EXPECT_EQ(U64(bytes, stackRva + (at - stackStart)), marker) << "its bytes are saved as they were";
    }
}

TEST_F(CrashDumpTest, OnlyTheCallingProcessCanBeDumped) {
    const std::wstring file = win32::PosixToWindowsPath(ScratchFolder() + "/other.dmp");
    HANDLE h =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // One more than the own id is enough to name something other than the calling process, and the
    // call is refused on that ground although the handle passed is the own process.
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId() + 1, h, MiniDumpNormal, nullptr,
                                   nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "should fail with 87";
    CloseHandle(h);
    HMODULE dbghelp = LoadLibraryW(L"DBGHELP.DLL");
    ASSERT_NE(dbghelp, nullptr) << "the dump writer is built in";
    // A program that looks the function up at run time must get the same one as a program linked
    // to it, so the two addresses are compared.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")),
              reinterpret_cast<void*>(&MiniDumpWriteDump));
    FreeLibrary(dbghelp);
}

} // namespace
