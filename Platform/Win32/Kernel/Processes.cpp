#include "Processes.h"

#include "Handles.h"
#include "LastError.h"
#include "PathMap.h"
#include "TestHooks.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// The program's first module, the only one listed.
const HMODULE kProgramModule = reinterpret_cast<HMODULE>(0x00400000);

class ProcessObject : public win32::KernelObject {
public:
    explicit ProcessObject(pid_t pid) : KernelObject(win32::ObjectKind::Process), pid(pid) {}
    const pid_t pid;
};

// The primary thread of a started program: a handle to close, nothing to wait for.
class StartedThread : public win32::KernelObject {
public:
    StartedThread() : KernelObject(win32::ObjectKind::Other) {}
};

struct State {
    std::mutex lock;
    bool run = true; // the product starts programs; the tests' reset records them
    std::vector<win32test::ProcessStart> starts;
};

State& S() {
    static State* state = new State;
    return *state;
}

const bool kReset = win32test::RegisterResetHook([] {
    State& s = S();
    std::lock_guard guard(s.lock);
    s.run = false;
    s.starts.clear();
});

// The Windows name of a running program: its executable's file name, ".exe" added when
// it has no extension; empty when it cannot be read.
std::wstring ProgramName(pid_t pid) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0)
        return {};
    std::string file(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (file.size() > deleted.size() &&
        file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0)
        file.resize(file.size() - deleted.size());
    file = file.substr(file.rfind('/') + 1);
    if (file.find('.') == std::string::npos)
        file += ".exe";
    return win32::Utf8ToWide(file);
}

// Whether a process belongs to this user's places: the per-user variable (TELVA_HOME)
// it was started with is the one this process has now (or both are unset). Programs of
// other places are other users' programs, as another session's are on Windows.
bool SamePerUserPlaces(pid_t pid) {
    if (pid == getpid())
        return true;
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    FILE* f = fopen(path.c_str(), "re");
    if (!f)
        return false;
    std::string environment;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
        environment.append(buf, n);
    fclose(f);
    const std::string key = "TELVA_HOME=";
    std::string theirs;
    bool theirsSet = false;
    for (size_t at = 0; at < environment.size();) {
        const size_t end = std::min(environment.find('\0', at), environment.size());
        if (environment.compare(at, key.size(), key) == 0) {
            theirs = environment.substr(at + key.size(), end - at - key.size());
            theirsSet = true;
        }
        at = end + 1;
    }
    const char* ours = getenv("TELVA_HOME");
    if (!ours || !*ours)
        return !theirsSet || theirs.empty();
    return theirsSet && theirs == ours;
}

} // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL bInheritHandles, DWORD, LPVOID, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
    (void)kReset;
    if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpProcessInformation = PROCESS_INFORMATION{};
    const std::wstring commandLine = lpCommandLine ? lpCommandLine : L"";
    std::vector<std::wstring> words = win32::SplitCommandLine(commandLine);
    std::wstring application = lpApplicationName ? lpApplicationName : (words.empty() ? L"" : words.front());
    std::string program;
    if (DWORD e = win32::MapWindowsPath(application, program)) {
        SetLastError(e);
        return FALSE;
    }
    struct stat st {};
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    bool run;
    {
        State& s = S();
        std::lock_guard guard(s.lock);
        s.starts.push_back({application, commandLine, bInheritHandles != FALSE});
        run = s.run;
    }
    pid_t pid = 0;
    if (run) {
        // The command line's first word names the program, as Windows programs take it.
        std::vector<std::string> args = {program};
        for (size_t i = 1; i < words.size(); ++i)
            args.push_back(win32::WideToUtf8(words[i]));
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string directory;
        if (lpCurrentDirectory && !win32::MapWindowsPath(lpCurrentDirectory, directory))
            posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0) {
            SetLastError(win32::ErrorFromErrno(err));
            return FALSE;
        }
    }
    lpProcessInformation->hProcess = win32::InsertHandle(std::make_shared<ProcessObject>(pid));
    lpProcessInformation->hThread = win32::InsertHandle(std::make_shared<StartedThread>());
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded) {
    if (!lpidProcess || !lpcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DIR* proc = opendir("/proc");
    if (!proc) {
        SetLastError(win32::ErrorFromErrno(errno));
        return FALSE;
    }
    const DWORD room = cb / sizeof(DWORD);
    DWORD count = 0;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = strtoul(entry->d_name, &end, 10);
        if (!end || *end || pid == 0)
            continue;
        if (count == room)
            break;
        lpidProcess[count++] = static_cast<DWORD>(pid);
    }
    closedir(proc);
    *lpcbNeeded = count * sizeof(DWORD);
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
    struct stat st {};
    const std::string path = "/proc/" + std::to_string(dwProcessId);
    if (dwProcessId == 0 || stat(path.c_str(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (st.st_uid != getuid() || !SamePerUserPlaces(static_cast<pid_t>(dwProcessId))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return win32::InsertHandle(std::make_shared<ProcessObject>(static_cast<pid_t>(dwProcessId)));
}

BOOL EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded) {
    auto process = win32::LookupHandleAs<ProcessObject>(hProcess, win32::ObjectKind::Process);
    if (!process || !lpcbNeeded) {
        if (process)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpcbNeeded = sizeof(HMODULE);
    if (lphModule && cb >= sizeof(HMODULE))
        lphModule[0] = kProgramModule;
    return TRUE;
}

DWORD GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR lpBaseName, DWORD nSize) {
    auto process = win32::LookupHandleAs<ProcessObject>(hProcess, win32::ObjectKind::Process);
    if (!process)
        return 0;
    if (!lpBaseName || nSize == 0 || (hModule && hModule != kProgramModule)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring name = ProgramName(process->pid);
    if (name.empty()) {
        SetLastError(ERROR_PARTIAL_COPY);
        return 0;
    }
    const size_t n = std::min<size_t>(name.size(), nSize - 1);
    name.copy(lpBaseName, n);
    lpBaseName[n] = L'\0';
    return static_cast<DWORD>(n);
}

namespace win32 {

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
    std::vector<std::wstring> words;
    std::wstring word;
    bool quoted = false, any = false;
    for (wchar_t c : line) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if ((c == L' ' || c == L'\t') && !quoted) {
            if (any || !word.empty())
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.empty())
        words.push_back(word);
    return words;
}

} // namespace win32

namespace win32test {

std::vector<ProcessStart> ProcessStarts() {
    State& s = S();
    std::lock_guard guard(s.lock);
    return s.starts;
}

} // namespace win32test
