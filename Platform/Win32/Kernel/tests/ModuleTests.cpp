// Modules: our libraries by their Windows names, the built-in system libraries, DllMain
// and the Windows names of modules.
#include "Win32.h"

#include "TestEnv.h"

#include <climits>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using telvatest::TelvaTest;

// The Windows name of a library that lies on disk as libWin32ModuleProbe.so beside the test
// program.
const wchar_t kProbe[] = L"Win32ModuleProbe.dll";

// A count of 1024 means the path was cut, so it is treated as an error like 0. The error code
// becomes part of the text, which puts it into the message of a failed comparison.
std::wstring FileName(HMODULE module) {
    WCHAR path[1024];
    DWORD n = GetModuleFileNameW(module, path, 1024);
    return n && n < 1024 ? std::wstring(path, n) : L"<error " + std::to_wstring(GetLastError()) + L">";
}

// The folder where the test binary really lies, as opposed to the one ProgramFolder() gives.
// readlink adds no terminator, so the string is built from the returned length; a failure gives an
// empty string.
std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

// Without a slash, rfind's npos plus one wraps to 0, and the whole string is returned.
std::string ExecutableName() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(exe.rfind('/') + 1);
}

// The DllMain calls the probe reported since the last look.
std::vector<std::wstring> ProbeCalls() {
    // Looking also clears the captured output, so each check sees only the calls made since the
    // one before. Lines without the "probe " prefix are dropped with it. The number after the
    // prefix is the DllMain reason: 1 for attach, 0 for detach.
    std::vector<std::wstring> calls;
    for (const auto& line : win32test::DebugOutput())
        if (line.rfind(L"probe ", 0) == 0)
            calls.push_back(line);
    win32test::ClearDebugOutput();
    return calls;
}

class ModuleTest : public TelvaTest {
protected:
    // Capture must be on before a library is loaded, or the probe's attach message would be
    // missed.
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
    }
    std::wstring Program() const { return win32::PosixToWindowsPath(ProgramFolder()); }
};

// Follows the reference count: the first load makes 1, loading by path makes 2 and its free
// returns to 1, the later load makes 2 again, and two frees bring it to 0. Only the first load and
// the last free may reach DllMain.
TEST_F(ModuleTest, OurLibraryLoadsByItsWindowsNameAndGetsDllMainCalls) {
    HMODULE probe = LoadLibraryW(kProbe);
    ASSERT_NE(probe, nullptr) << "X.dll loads libX.so beside the program; error " << GetLastError();
    const std::wstring path = Program() + L"\\Win32ModuleProbe.dll";
    EXPECT_EQ(FileName(probe), path) << "reported in TELVA_HOME\\program under its Windows name";
    HMODULE byPath = LoadLibraryW(path.c_str());
    EXPECT_EQ(byPath, probe) << "the reported name loads the same library; error " << GetLastError();
    if (byPath)
        FreeLibrary(byPath);
    EXPECT_EQ(ProbeCalls(), std::vector<std::wstring>{L"probe 1 " + path})
        << "DLL_PROCESS_ATTACH once, and DllMain may ask for its own name";
    // RTLD_NOLOAD gives a handle only if the library is already in the process, but still takes a
    // reference. Without the dlclose below, the library would stay mapped after the last
    // FreeLibrary.
    void* loader = dlopen((ExecutableFolder() + "/libWin32ModuleProbe.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(reinterpret_cast<void*>(probe), loader) << "an HMODULE is an id, not the loader's pointer";
    if (loader)
        dlclose(loader);

    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(GetProcAddress(probe, "ProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(probe, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND))
        << "a missing export should fail with ERROR_PROC_NOT_FOUND";
    // dlsym on a handle also searches the libraries it depends on, so a symbol found that way must
    // be turned down.
    EXPECT_EQ(GetProcAddress(probe, "RtlGetVersion"), nullptr)
        << "only the library's own exports, not those of the libraries it uses";
    // On Windows a name pointer this small stands for an export number.
    EXPECT_EQ(GetProcAddress(probe, reinterpret_cast<LPCSTR>(1)), nullptr) << "no ordinals";

    // GetModuleHandleW takes no reference, so this result needs no FreeLibrary. Neither case nor
    // the missing extension matters.
    EXPECT_EQ(GetModuleHandleW(L"WIN32MODULEPROBE"), probe);
    HMODULE again = LoadLibraryW(L"win32moduleprobe.DLL");
    EXPECT_EQ(again, probe) << "a second load is the same module";
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(ProbeCalls().empty()) << "no detach while a reference is left";
    EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_EQ(ProbeCalls(), std::vector<std::wstring>{L"probe 0 " + path})
        << "DLL_PROCESS_DETACH on the last free";
    EXPECT_FALSE(FreeLibrary(probe)) << "a freed module is gone";
}

TEST_F(ModuleTest, ADllMainThatRefusesFailsTheLoad) {
    // Must be set before the load, because the probe refuses from within its attach call.
    ASSERT_TRUE(SetEnvironmentVariableW(L"TELVA_PROBE_REFUSE", L"1"));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(kProbe), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED))
        << "a refusing DllMain should fail with ERROR_DLL_INIT_FAILED";
    auto calls = ProbeCalls();
    // Stops the test here on a wrong count, since the lines below index both entries. They compare
    // just the first 8 characters, as the module path follows.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].substr(0, 8), L"probe 1 ");
    EXPECT_EQ(calls[1].substr(0, 8), L"probe 0 ") << "and is told to stop before it is unloaded";
}

TEST_F(ModuleTest, MissingAndBrokenLibrariesAnswerAsWindows) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND))
        << "a missing library should fail with ERROR_MOD_NOT_FOUND";
    // The name Broken.dll leads to this libBroken.so in the program folder. The file is found but
    // can't be loaded, which has to give a different error from a file that isn't there.
    std::ofstream(ProgramFolder() + "/libBroken.so") << "not a library";
    EXPECT_EQ(LoadLibraryW(L"Broken.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT))
        << "a file that is no library should fail with ERROR_BAD_EXE_FORMAT";
    EXPECT_EQ(GetModuleHandleW(L"NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // An invented handle that belongs to no module.
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x12340000), nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleTest, AFullWindowsPathAndADataFileLoadFromTheirFolder) {
    const std::string folder = ScratchFolder("plugins");
    {
        // The copy is a file of its own, so it loads as a separate module with its own name. The
        // stream is closed before the load.
        std::ifstream in(ExecutableFolder() + "/libWin32ModuleProbe.so", std::ios::binary);
        std::ofstream(folder + "/libCopied.so", std::ios::binary) << in.rdbuf();
    }
    const std::wstring windowsFolder = win32::PosixToWindowsPath(folder);
    std::wstring otherCase = windowsFolder;
    // "plugins" is 7 characters, so only the last folder changes case. The reported name below
    // must follow the spelling on disk: libCopied.so becomes Copied.dll, not COPIED.DLL.
    otherCase.replace(otherCase.size() - 7, 7, L"PLUGINS");
    HMODULE copy = LoadLibraryW((otherCase + L"\\COPIED.DLL").c_str());
    ASSERT_NE(copy, nullptr) << "a full path maps to its folder, and names ignore case; error "
                             << GetLastError();
    EXPECT_EQ(FileName(copy), windowsFolder + L"\\Copied.dll");
    EXPECT_NE(GetProcAddress(copy, "ProbeAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(copy));
    // The result is dropped on purpose: this clears the copy's attach and detach lines, so the
    // last check of the test sees only what the data file caused.
    ProbeCalls();

    // Plain text under its full .dll name, with no "lib" prefix or .so ending. Loading it as data
    // must neither run code nor offer exports, yet it still has a Windows name and a POSIX path.
    std::ofstream(folder + "/Telva_JPN.dll") << "resources";
    HMODULE data =
        LoadLibraryExW((windowsFolder + L"\\Telva_JPN.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr) << "a data file needs no code";
    EXPECT_EQ(FileName(data), windowsFolder + L"\\Telva_JPN.dll");
    EXPECT_EQ(win32::ModulePosixPath(data), folder + "/Telva_JPN.dll");
    EXPECT_EQ(GetProcAddress(data, "DllMain"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_TRUE(ProbeCalls().empty());
}

// Serves twice: as the function registered for a system library, recognised by its answer 7, and
// as an address known to lie in the main program.
int RegisteredProbe() {
    return 7;
}

TEST_F(ModuleTest, SystemLibrariesAreBuiltIn) {
    HMODULE kernel32 = GetModuleHandleW(L"KERNEL32.DLL");
    ASSERT_NE(kernel32, nullptr) << "kernel32 is in every process";
    EXPECT_EQ(GetModuleHandleW(L"kernel32"), kernel32);
    EXPECT_EQ(LoadLibraryW(L"kernel32.dll"), kernel32);
    EXPECT_NE(GetProcAddress(kernel32, "IsWow64Process"), nullptr);
    EXPECT_NE(GetProcAddress(kernel32, "GetUserDefaultUILanguage"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(FileName(kernel32), L"C:\\Windows\\SysWOW64\\kernel32.dll");

    SetLastError(0);
    // This has to come before the load below, because it checks that a built-in library isn't
    // reported until something loads it.
    EXPECT_EQ(GetModuleHandleW(L"sensapi.dll"), nullptr) << "not loaded yet";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // Registered, loaded and looked up in three spellings, which must all lead to the same
    // library.
    ASSERT_TRUE(win32::RegisterSystemProc(L"SensApi.dll", "IsNetworkAlive", &RegisteredProbe));
    HMODULE sensapi = LoadLibraryW(L"SENSAPI.DLL");
    ASSERT_NE(sensapi, nullptr) << "a system library loads without a file";
    EXPECT_EQ(GetModuleHandleW(L"sensapi"), sensapi);
    using Probe = int (*)();
    auto fn = reinterpret_cast<Probe>(GetProcAddress(sensapi, "IsNetworkAlive"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 7);
    EXPECT_TRUE(FreeLibrary(sensapi));
    // One name has no extension, so both forms are covered.
    for (const wchar_t* name : {L"uxtheme.dll", L"Iphlpapi.dll", L"user32", L"shell32.dll", L"advapi32.dll",
                                L"wininet.dll", L"mpr.dll", L"ntdll.dll"}) {
        HMODULE h = LoadLibraryW(name);
        EXPECT_NE(h, nullptr) << win32::WideToUtf8(name);
        EXPECT_TRUE(FreeLibrary(h));
    }
}

TEST_F(ModuleTest, TheMainProgramHasItsWindowsName) {
    const std::wstring path = Program() + L"\\" + win32::Utf8ToWide(ExecutableName()) + L".exe";
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(FileName(nullptr), path) << "TELVA_HOME\\program\\<program>.exe";
    EXPECT_EQ(FileName(self), path);
    EXPECT_EQ(GetModuleHandleW((win32::Utf8ToWide(ExecutableName()) + L".exe").c_str()), self);

    WCHAR small[8];
    SetLastError(0);
    // The buffer takes 7 characters and a terminator, but the answer is 8. An answer equal to the
    // size is thus the sign of a cut path, which FileName() relies on.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u) << "a short buffer answers nSize";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::wstring(small), path.substr(0, 7)) << "cut to nSize - 1 characters and terminated";

    HMODULE found = nullptr;
    // With the address flag the second argument is an address inside a module, not a string, hence
    // the cast. The refcount flag leaves the count alone, so the handle needs no free.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&RegisteredProbe), &found));
    EXPECT_EQ(found, self) << "an address in the program is the program";
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&LoadLibraryW), &found));
    EXPECT_EQ(FileName(found), Program() + L"\\PlatformWin32.dll")
        << "a library linked at start has its Windows name";
    EXPECT_EQ(GetModuleHandleW(L"PlatformWin32.dll"), found);
    // With nowhere to store the handle, the call reports a bad parameter and not that the module
    // "x" is unknown.
    EXPECT_FALSE(GetModuleHandleExW(0, L"x", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
