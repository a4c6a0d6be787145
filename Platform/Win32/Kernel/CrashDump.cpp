#include "CrashDump.h"

#include "Files.h"
#include "Handles.h"
#include "LastError.h"
#include "Modules.h"
#include "Text.h"
#include "Threads.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_installed{false};

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void ContextFromUcontext(const void* raw, CONTEXT& c) {
    c = CONTEXT{};
    c.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(raw);
    const greg_t* g = uc->uc_mcontext.gregs;
    c.Rax = g[REG_RAX];
    c.Rcx = g[REG_RCX];
    c.Rdx = g[REG_RDX];
    c.Rbx = g[REG_RBX];
    c.Rsp = g[REG_RSP];
    c.Rbp = g[REG_RBP];
    c.Rsi = g[REG_RSI];
    c.Rdi = g[REG_RDI];
    c.R8 = g[REG_R8];
    c.R9 = g[REG_R9];
    c.R10 = g[REG_R10];
    c.R11 = g[REG_R11];
    c.R12 = g[REG_R12];
    c.R13 = g[REG_R13];
    c.R14 = g[REG_R14];
    c.R15 = g[REG_R15];
    c.Rip = g[REG_RIP];
    c.EFlags = static_cast<DWORD>(g[REG_EFL]);
#else
    (void)raw;
#endif
}

DWORD CodeOfSignal(int sig, const siginfo_t* info) {
    switch (sig) {
    case SIGSEGV:
        return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        return info && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF)
                   ? EXCEPTION_INT_DIVIDE_BY_ZERO
                   : EXCEPTION_FLT_INVALID_OPERATION;
    default:
        return STATUS_FATAL_APP_EXIT;
    }
}

// The filter runs in a signal handler: a fault (or a signal sent from outside) that came while
// this thread held a lock the filter needs, the allocator's among them, would keep it waiting
// for ever, and a crashed program that never ends is worse than one without its dump. So the
// filter gets a limited time; then the process ends by the signal it got, dump or no dump.
constexpr unsigned kFilterSeconds = 10;
std::atomic<int> g_fatalSignal{0};

// Ends the process by the fatal signal, from whichever thread calls, whatever it blocks.
[[noreturn]] void EndBySignal(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached: the default action of a fatal signal ends the process
}

void OnFilterTimeout(int) {
    EndBySignal(g_fatalSignal.load());
}

void RunFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter, int sig, const siginfo_t* info, const CONTEXT& context) {
    CONTEXT registers = context;
    EXCEPTION_RECORD record{};
    record.ExceptionCode = CodeOfSignal(sig, info);
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = reinterpret_cast<PVOID>(static_cast<uintptr_t>(registers.Rip));
    if (sig == SIGSEGV || sig == SIGBUS) {
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = 0; // whether it was a read or a write is not known here
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info ? info->si_addr : nullptr);
    }
    EXCEPTION_POINTERS pointers{&record, &registers};
    filter(&pointers);
}

void StartFilterTimer(int sig) {
    int none = 0;
    if (g_fatalSignal.compare_exchange_strong(none, sig)) {
        signal(SIGALRM, &OnFilterTimeout);
        alarm(kFilterSeconds);
    }
}

// The filter is the program's code: it allocates, takes locks and writes files, none of which
// a signal handler may do. So it runs on a thread kept for it, started with the filter's
// installation, and the handler only hands the signal over (with what only the signalled
// thread can tell: its registers, its thread and its record's id) using calls a signal handler
// may make. While the filter runs, GetCurrentThreadId() answers the signalled thread's id there
// and the dump writer saves that thread's stack, so the filter sees what it would see on the
// thread itself.
//
// A thread that faulted waits in its handler until the filter has answered, then ends the
// process by its signal, so that the fault is the crash whoever looks at it sees. A fatal
// signal sent by another process (kill) reaches whichever thread the kernel picks, in the
// middle of whatever it does, maybe holding a lock the filter needs: that thread did not fault
// and goes on, and the kept thread ends the process once the filter has answered.
sem_t g_handOver;
int g_answered[2] = {-1, -1}; // the kept thread writes one byte once the filter has answered
std::atomic<bool> g_handOverReady{false};
std::atomic<bool> g_handedOver{false};
pthread_t g_reporter;
pid_t g_reporterPid = 0;
int g_handedSignal = 0;
bool g_handedFromOutside = false;
siginfo_t g_handedInfo;
CONTEXT g_handedContext;
pthread_t g_handedThread;
DWORD g_handedThreadId = 0;

// While the kept thread runs the filter: the thread it runs it for, whose stack the dump holds
// (none when that thread goes on, as after a signal sent from outside).
thread_local bool t_reporting = false;
thread_local const pthread_t* t_dumpStackOf = nullptr;

bool SentFromOutside(const siginfo_t* info) {
    // SI_USER, SI_QUEUE and SI_TKILL are at or below zero; the process's own raise or abort
    // is its own crash and stays on its thread.
    return info && info->si_code <= 0 && info->si_pid != getpid();
}

void* RunHandOver(void*) {
    while (sem_wait(&g_handOver) != 0) {
    }
    const int sig = g_handedSignal;
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) {
        win32::ScopedThreadIdOnBehalf onBehalf(g_handedThreadId);
        t_reporting = true;
        t_dumpStackOf = g_handedFromOutside ? nullptr : &g_handedThread;
        RunFilter(filter, sig, &g_handedInfo, g_handedContext);
        t_reporting = false;
        t_dumpStackOf = nullptr;
    }
    if (!g_handedFromOutside) {
        const char done = 1;
        while (write(g_answered[1], &done, 1) < 0 && errno == EINTR) {
        }
        // The faulting thread ends the process; should it not (its handler cannot be
        // reached), this one does it after the filter's time.
        for (;;)
            pause();
    }
    EndBySignal(sig);
}

void StartHandOverThread() {
    if (sem_init(&g_handOver, 0, 0) != 0)
        return;
    if (pipe2(g_answered, O_CLOEXEC) != 0)
        return;
    // The thread takes no fatal signal of its own: a fault in the filter there ends the
    // process by the default action rather than running the filter again.
    sigset_t fatal, previous;
    sigemptyset(&fatal);
    for (int sig : kFatalSignals)
        sigaddset(&fatal, sig);
    pthread_sigmask(SIG_BLOCK, &fatal, &previous);
    if (pthread_create(&g_reporter, nullptr, &RunHandOver, nullptr) == 0) {
        pthread_detach(g_reporter);
        g_reporterPid = getpid();
        g_handOverReady = true;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Whether the kept thread can take the signal: it runs in this process (a child forked
// without it has none) and it is not the one signalled (its own abort ends it as it is).
bool CanHandOver() {
    return g_handOverReady.load() && g_reporterPid == getpid() && !pthread_equal(pthread_self(), g_reporter);
}

void OnFatalSignal(int sig, siginfo_t* info, void* uc) {
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) {
        StartFilterTimer(sig);
        if (CanHandOver()) {
            const bool fromOutside = SentFromOutside(info);
            // Only the first signal is handed over; the process ends once its filter has
            // answered, so a later one changes nothing.
            if (!g_handedOver.exchange(true)) {
                g_handedSignal = sig;
                g_handedFromOutside = fromOutside;
                std::memcpy(&g_handedInfo, info, sizeof(g_handedInfo));
                ContextFromUcontext(uc, g_handedContext);
                g_handedThread = pthread_self();
                g_handedThreadId = win32::CurrentThreadIdIfAny();
                sem_post(&g_handOver);
                if (fromOutside)
                    return;
                char done;
                while (read(g_answered[0], &done, 1) < 0 && errno == EINTR) {
                }
            } else {
                if (fromOutside)
                    return;
                // Another thread's crash is being reported: this one waits for the end.
                for (;;)
                    pause();
            }
        } else {
            // No thread to hand it to: the filter runs here, as the last resort.
            CONTEXT context;
            ContextFromUcontext(uc, context);
            RunFilter(filter, sig, info, context);
        }
    }
    // The process ends by the signal it got: a fault repeats on return with the default
    // action in place, a raised signal is delivered once the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

void InstallHandlers() {
    // The handler runs on an alternate stack, so that a thread that ran out of its own still
    // reports. One already in place (the address checker gives every thread its own, and
    // unmaps it when the thread ends) is kept: replaced by ours, its unmapping would fail.
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE)) {
        static std::vector<char> altStack(256 * 1024);
        stack_t ss{};
        ss.ss_sp = altStack.data();
        ss.ss_size = altStack.size();
        sigaltstack(&ss, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);
    StartHandOverThread();
}

// ---- the minidump layout

constexpr uint32_t kSignature = 0x504D444D; // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kExceptionStream = 6;
constexpr size_t kAmd64ContextSize = 1232;
constexpr size_t kStackLimit = 256 * 1024;

// A dump holds a thread's stack as it is, the guard bytes the address checker keeps between
// other frames' variables among it: reading them is this copy's job, not a fault. The bytes
// are read one by one through a volatile pointer, so that the compiler cannot make the loop
// a call to memcpy, which the checker watches in its own place.
__attribute__((no_sanitize_address, noinline)) void CopyLiveStack(uint8_t* to, const uint8_t* from,
                                                                  size_t n) {
    const volatile uint8_t* in = from;
    for (size_t i = 0; i < n; ++i)
        to[i] = in[i];
}

class Writer {
public:
    uint32_t Rva() const { return static_cast<uint32_t>(m_bytes.size()); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    void LiveStack(const void* p, size_t n) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + n);
        CopyLiveStack(m_bytes.data() + at, static_cast<const uint8_t*>(p), n);
    }
    void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
    void Patch32(uint32_t at, uint32_t v) { std::memcpy(&m_bytes[at], &v, 4); }
    void Align(size_t to) {
        while (m_bytes.size() % to)
            m_bytes.push_back(0);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The registers at their places in the Windows x64 thread context.
uint32_t WriteContext(Writer& w, const CONTEXT& c) {
    w.Align(16);
    const uint32_t at = w.Rva();
    std::vector<uint8_t> block(kAmd64ContextSize, 0);
    auto put32 = [&](size_t off, uint32_t v) { std::memcpy(&block[off], &v, 4); };
    auto put64 = [&](size_t off, uint64_t v) { std::memcpy(&block[off], &v, 8); };
    put32(48, c.ContextFlags);
    put32(68, c.EFlags);
    const uint64_t regs[] = {c.Rax, c.Rcx, c.Rdx, c.Rbx, c.Rsp, c.Rbp, c.Rsi, c.Rdi, c.R8,
                             c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15, c.Rip};
    for (size_t i = 0; i < sizeof(regs) / sizeof(regs[0]); ++i)
        put64(120 + 8 * i, regs[i]);
    w.Raw(block.data(), block.size());
    return at;
}

struct ModuleEntry {
    std::wstring path;
    uint64_t base = 0;
    uint32_t size = 0;
};

int CollectModule(dl_phdr_info* info, size_t, void* data) {
    auto* list = static_cast<std::vector<ModuleEntry>*>(data);
    uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            const uint64_t start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            low = std::min(low, start);
            high = std::max(high, start + info->dlpi_phdr[i].p_memsz);
        }
    if (high <= low)
        return 0;
    std::string name = info->dlpi_name ? info->dlpi_name : "";
    if (name.empty() && list->empty()) {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n > 0)
            name.assign(exe, static_cast<size_t>(n));
    }
    list->push_back({win32::Utf8ToWide(name), low, static_cast<uint32_t>(high - low)});
    return 0;
}

BOOL Ask(PMINIDUMP_CALLBACK_INFORMATION cb, MINIDUMP_CALLBACK_INPUT& in, MINIDUMP_CALLBACK_OUTPUT& out) {
    if (!cb || !cb->CallbackRoutine)
        return TRUE;
    return cb->CallbackRoutine(cb->CallbackParam, &in, &out);
}

} // namespace

LPTOP_LEVEL_EXCEPTION_FILTER
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(lpTopLevelExceptionFilter);
    if (!g_installed.exchange(true))
        InstallHandlers();
    return previous;
}

BOOL MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam, PVOID UserStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION CallbackParam) {
    (void)DumpType;
    (void)UserStreamParam;
    if (ProcessId != GetCurrentProcessId() || (hProcess != GetCurrentProcess() && hProcess != nullptr) ||
        !hFile || hFile == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CONTEXT context{};
    if (ExceptionParam && ExceptionParam->ExceptionPointers &&
        ExceptionParam->ExceptionPointers->ContextRecord) {
        context = *ExceptionParam->ExceptionPointers->ContextRecord;
    } else {
        ucontext_t here;
        getcontext(&here);
        ContextFromUcontext(&here, context);
    }
    const DWORD threadId = ExceptionParam ? ExceptionParam->ThreadId : GetCurrentThreadId();

    // The calling thread's stack, from its stack pointer up to the top of the stack. While the
    // kept thread reports a crash with the signalled thread's registers, it is that thread's
    // stack when the thread waits, and none when it goes on (its stack changes under the copy).
    const bool givenRegisters = ExceptionParam && ExceptionParam->ExceptionPointers &&
                                ExceptionParam->ExceptionPointers->ContextRecord;
    pthread_t whose = pthread_self();
    bool stackKnown = true;
    if (givenRegisters && t_reporting) {
        stackKnown = t_dumpStackOf != nullptr;
        if (stackKnown)
            whose = *t_dumpStackOf;
    }
    uint64_t stackBottom = 0, stackTop = 0;
    pthread_attr_t attr;
    if (stackKnown && pthread_getattr_np(whose, &attr) == 0) {
        void* base = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0) {
            stackBottom = reinterpret_cast<uint64_t>(base);
            stackTop = stackBottom + size;
        }
        pthread_attr_destroy(&attr);
    }
    // The stack pointer may have run past the stack's end: only a stack pointer inside the
    // stack says which memory is its stack.
    uint64_t stackStart = context.Rsp;
    size_t stackBytes = 0;
    if (stackStart && stackStart >= stackBottom && stackTop > stackStart)
        stackBytes = static_cast<size_t>(std::min<uint64_t>(stackTop - stackStart, kStackLimit));

    MINIDUMP_CALLBACK_INPUT in{};
    MINIDUMP_CALLBACK_OUTPUT out{};
    in.ProcessId = ProcessId;
    in.ProcessHandle = hProcess;
    bool includeThread = true;
    in.CallbackType = IncludeThreadCallback;
    in.IncludeThread.ThreadId = threadId;
    if (!Ask(CallbackParam, in, out))
        includeThread = false;
    if (includeThread) {
        in = MINIDUMP_CALLBACK_INPUT{};
        in.ProcessId = ProcessId;
        in.ProcessHandle = hProcess;
        in.CallbackType = ThreadCallback;
        in.Thread.ThreadId = threadId;
        in.Thread.Context = context;
        in.Thread.SizeOfContext = sizeof(CONTEXT);
        in.Thread.StackBase = stackTop;
        in.Thread.StackEnd = stackStart;
        out.ThreadWriteFlags = ThreadWriteThread | ThreadWriteStack | ThreadWriteContext;
        includeThread = Ask(CallbackParam, in, out) && (out.ThreadWriteFlags & ThreadWriteThread);
    }

    std::vector<ModuleEntry> modules;
    dl_iterate_phdr(&CollectModule, &modules);
    std::vector<ModuleEntry> kept;
    for (ModuleEntry& m : modules) {
        in = MINIDUMP_CALLBACK_INPUT{};
        in.ProcessId = ProcessId;
        in.ProcessHandle = hProcess;
        in.CallbackType = IncludeModuleCallback;
        in.IncludeModule.BaseOfImage = m.base;
        out.ModuleWriteFlags = ModuleWriteModule;
        if (!Ask(CallbackParam, in, out))
            continue;
        in = MINIDUMP_CALLBACK_INPUT{};
        in.ProcessId = ProcessId;
        in.ProcessHandle = hProcess;
        in.CallbackType = ModuleCallback;
        in.Module.FullPath = m.path.empty() ? nullptr : m.path.data();
        in.Module.BaseOfImage = m.base;
        in.Module.SizeOfImage = m.size;
        out.ModuleWriteFlags = ModuleWriteModule | ModuleWriteDataSeg;
        if (Ask(CallbackParam, in, out) && (out.ModuleWriteFlags & ModuleWriteModule))
            kept.push_back(m);
    }

    const bool withException = ExceptionParam && ExceptionParam->ExceptionPointers;
    const uint32_t streams = 2 + (withException ? 1 : 0);
    Writer w;
    w.U32(kSignature);
    w.U32(kVersion);
    w.U32(streams);
    w.U32(32); // the directory follows the header
    w.U32(0);
    w.U32(static_cast<uint32_t>(time(nullptr)));
    w.U64(0);
    const uint32_t directory = w.Rva();
    w.Zeros(12 * streams);
    uint32_t slot = 0;
    auto entry = [&](uint32_t type, uint32_t rva, uint32_t size) {
        w.Patch32(directory + 12 * slot, type);
        w.Patch32(directory + 12 * slot + 4, size);
        w.Patch32(directory + 12 * slot + 8, rva);
        ++slot;
    };

    // The thread's context and stack first, so that the records can point at them.
    uint32_t contextRva = 0, stackRva = 0;
    if (includeThread || withException)
        contextRva = WriteContext(w, context);
    if (includeThread && stackBytes) {
        w.Align(16);
        stackRva = w.Rva();
        w.LiveStack(reinterpret_cast<const void*>(static_cast<uintptr_t>(stackStart)), stackBytes);
    }

    w.Align(4);
    const uint32_t threadList = w.Rva();
    w.U32(includeThread ? 1 : 0);
    if (includeThread) {
        w.U32(threadId);
        w.U32(0); // suspend count
        w.U32(0); // priority class
        w.U32(0); // priority
        w.U64(0); // the thread's environment block
        w.U64(stackStart);
        w.U32(static_cast<uint32_t>(stackBytes));
        w.U32(stackRva);
        w.U32(static_cast<uint32_t>(kAmd64ContextSize));
        w.U32(contextRva);
    }
    entry(kThreadListStream, threadList, w.Rva() - threadList);

    // Module names as counted UTF-16 strings, then the module records.
    std::vector<uint32_t> nameRvas;
    for (const ModuleEntry& m : kept) {
        w.Align(4);
        nameRvas.push_back(w.Rva());
        const std::u16string name = win32::WideToUtf16(m.path);
        w.U32(static_cast<uint32_t>(name.size() * 2));
        for (char16_t ch : name)
            w.U16(static_cast<uint16_t>(ch));
        w.U16(0);
    }
    w.Align(4);
    const uint32_t moduleList = w.Rva();
    w.U32(static_cast<uint32_t>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        w.U64(kept[i].base);
        w.U32(kept[i].size);
        w.U32(0); // checksum
        w.U32(0); // time stamp
        w.U32(nameRvas[i]);
        w.Zeros(52 + 8 + 8 + 8 + 8); // version record, CodeView and misc records, reserved
    }
    entry(kModuleListStream, moduleList, w.Rva() - moduleList);

    if (withException) {
        const EXCEPTION_RECORD* record = ExceptionParam->ExceptionPointers->ExceptionRecord;
        w.Align(4);
        const uint32_t exception = w.Rva();
        w.U32(ExceptionParam->ThreadId);
        w.U32(0);
        w.U32(record ? record->ExceptionCode : 0);
        w.U32(record ? record->ExceptionFlags : 0);
        w.U64(0); // no nested record
        w.U64(record ? reinterpret_cast<uint64_t>(record->ExceptionAddress) : 0);
        const DWORD count =
            record ? std::min<DWORD>(record->NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS) : 0;
        w.U32(count);
        w.U32(0);
        for (DWORD i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; ++i)
            w.U64(i < count ? record->ExceptionInformation[i] : 0);
        w.U32(static_cast<uint32_t>(kAmd64ContextSize));
        w.U32(contextRva);
        entry(kExceptionStream, exception, w.Rva() - exception);
    }

    const std::vector<uint8_t>& bytes = w.Bytes();
    DWORD written = 0;
    if (!WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace {
const bool kRegistered =
    win32::RegisterSystemProc(L"kernel32.dll", "SetUnhandledExceptionFilter", &SetUnhandledExceptionFilter) &&
    win32::RegisterSystemProc(L"dbghelp.dll", "MiniDumpWriteDump", &MiniDumpWriteDump);
} // namespace
