// Environment variables, special folders and the machine questions.
#include "Win32.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using telvatest::TelvaTest;

// Returns "<unset>" whenever the call gives 0, so an empty variable looks the same as a missing
// one. A result of 1024 or more is the size needed, not a length, and gives "<unset>" too.
std::wstring Env(const wchar_t* name) {
    WCHAR buf[1024];
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n && n < 1024 ? std::wstring(buf, n) : L"<unset>";
}

// The expected values start as POSIX paths, while the calls under test answer with Windows ones.
std::wstring Windows(const std::string& posix) {
    return win32::PosixToWindowsPath(posix);
}

// The count here includes the terminator, so 1024 still fits the buffer; in Env, where success
// gives the length without it, 1024 already means too small.
std::wstring Expand(const wchar_t* text) {
    WCHAR buf[1024];
    DWORD n = ExpandEnvironmentStringsW(text, buf, 1024);
    return n && n <= 1024 ? std::wstring(buf) : L"<error>";
}

// A path that does not exist is simply no folder. stat follows links, so a link to a folder counts
// as one.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class EnvironmentTest : public TelvaTest {};

TEST_F(EnvironmentTest, WindowsVariablesComeFromThePlacesAndTheRecord) {
    const auto& p = win32::Places();
    // The folders and the user name come from Places(), so these rows hold on any machine; the
    // others are fixed values of the default record.
    const std::map<std::wstring, std::wstring> expected = {
        {L"USERPROFILE", Windows(p.profile)},
        {L"APPDATA", Windows(p.roaming)},
        {L"LOCALAPPDATA", Windows(p.localData)},
        {L"TEMP", Windows(p.temp)},
        {L"TMP", Windows(p.temp)},
        {L"USERNAME", win32::Utf8ToWide(p.userName)},
        {L"COMPUTERNAME", L"TELVA-PC"},
        {L"SystemRoot", L"C:\\Windows"},
        {L"WINDIR", L"C:\\Windows"},
        {L"SystemDrive", L"C:"},
        {L"ProgramFiles", L"C:\\Program Files (x86)"},
        {L"ProgramFiles(x86)", L"C:\\Program Files (x86)"},
        {L"ProgramW6432", L"C:\\Program Files"},
        {L"ProgramData", L"C:\\ProgramData"},
        {L"PUBLIC", L"C:\\Users\\Public"},
        {L"OS", L"Windows_NT"},
        {L"PROCESSOR_ARCHITECTURE", L"x86"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Env(name.c_str()), value) << win32::WideToUtf8(name);
    EXPECT_EQ(Env(L"userprofile"), Env(L"USERPROFILE")) << "names compare without case";
    // The two parts must join to the full profile path without a separator being added.
    EXPECT_EQ(Env(L"HOMEDRIVE") + Env(L"HOMEPATH"), Env(L"USERPROFILE"));
    // rfind with position 0 looks only at the start of the string, so the result 0 means that the
    // path begins with the scratch home.
    EXPECT_EQ(Env(L"USERPROFILE").rfind(Windows(Home()), 0), 0u) << "under TELVA_HOME";

    // A reference to the live record: what is changed here shows in the next call, with nothing to
    // reload.
    auto& record = win32test::MachineRecordForTest();
    record.wow64 = false;
    // Stored as "Temp" and read as "TEMP", so the override has to be found without regard to case
    // as well.
    record.environment[L"Temp"] = L"D:\\Scratch";
    EXPECT_EQ(Env(L"ProgramFiles"), L"C:\\Program Files") << "a 64-bit program's own Program Files";
    EXPECT_EQ(Env(L"PROCESSOR_ARCHITECTURE"), L"AMD64");
    EXPECT_EQ(Env(L"TEMP"), L"D:\\Scratch") << "the record's map is over the derived variables";
}

TEST_F(EnvironmentTest, GetAndSetFollowTheBufferRules) {
    WCHAR buf[8] = L"keep";
    // Cleared first, so the error seen below must come from the call itself.
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(L"TELVA_NOT_SET_ANYWHERE", buf, 8), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND))
        << "a missing variable should fail with ERROR_ENVVAR_NOT_FOUND";

    // Eight characters, so nine are needed with the terminator: one more than buf holds and just
    // what big holds. The name is set in one spelling and read in two others.
    ASSERT_TRUE(SetEnvironmentVariableW(L"Vorn_Mode", L"abcdefgh"));
    EXPECT_EQ(GetEnvironmentVariableW(L"VORN_MODE", buf, 8), 9u) << "too small: the size with the terminator";
    EXPECT_STREQ(buf, L"keep") << "and the buffer is not touched";
    WCHAR big[9];
    EXPECT_EQ(GetEnvironmentVariableW(L"vorn_mode", big, 9), 8u) << "fits: the length without the terminator";
    EXPECT_STREQ(big, L"abcdefgh");

    ASSERT_TRUE(SetEnvironmentVariableW(L"VORN_MODE", L""));
    // An empty variable and a missing one both return 0, so the last error alone tells them apart.
    // The 5 set here shows that the call really resets it to 0.
    SetLastError(5);
    EXPECT_EQ(GetEnvironmentVariableW(L"Vorn_Mode", buf, 8), 0u);
    EXPECT_EQ(GetLastError(), 0u) << "an empty variable is set: last error 0";
    // Null removes the variable, unlike the empty string above, and the error for a missing one is
    // back.
    ASSERT_TRUE(SetEnvironmentVariableW(L"Vorn_Mode", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(L"Vorn_Mode", buf, 8), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_FALSE(SetEnvironmentVariableW(L"A=B", L"x"))
        << "a name with '=' should fail with ERROR_INVALID_PARAMETER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Set behind the Win32 calls' back and still found, so the process environment is consulted at
    // the time of the call. The name also matches in another case.
    setenv("TELVA_TEST_POSIX", "from posix", 1);
    EXPECT_EQ(Env(L"Telva_Test_Posix"), L"from posix") << "other variables come from the process environment";
    // The removal is remembered on the Win32 side alone: the variable is gone for
    // GetEnvironmentVariableW while getenv still finds it.
    ASSERT_TRUE(SetEnvironmentVariableW(L"TELVA_TEST_POSIX", nullptr));
    EXPECT_EQ(Env(L"TELVA_TEST_POSIX"), L"<unset>") << "a removed variable hides the POSIX one";
    EXPECT_STREQ(getenv("TELVA_TEST_POSIX"), "from posix") << "the POSIX environment is never changed";
    // Tests share one process environment, so the variable is taken out again.
    unsetenv("TELVA_TEST_POSIX");
}

TEST_F(EnvironmentTest, TheWindowsFolderIsTheOneWindirNames) {
    WCHAR buf[MAX_PATH] = {};
    // On success the length comes back without the terminator, 10 for C:\Windows. The failures
    // below return 11, the size a buffer must have.
    const UINT length = GetWindowsDirectoryW(buf, MAX_PATH);
    EXPECT_EQ(std::wstring(buf, length), L"C:\\Windows");
    EXPECT_EQ(std::wstring(buf), Env(L"windir"));
    EXPECT_EQ(std::wstring(buf), Windows(win32::Places().windowsFolder)) << "under TELVA_HOME's C:";

    WCHAR small[4] = L"abc";
    EXPECT_EQ(GetWindowsDirectoryW(small, 4), length + 1) << "too small: the size with the terminator";
    EXPECT_STREQ(small, L"abc") << "and the buffer is not touched";
    // 10 is the boundary case: the letters alone would fit, but not the terminator.
    EXPECT_EQ(GetWindowsDirectoryW(small, length), length + 1) << "no room for the terminator";
    // A null buffer of size 0 is the usual way to ask for the size.
    EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), length + 1);

    // The variable and the call agree by default, but the variable is just a value of the process;
    // changing it must leave the call's answer alone.
    ASSERT_TRUE(SetEnvironmentVariableW(L"windir", L"D:\\Elsewhere"));
    EXPECT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), length);
    EXPECT_STREQ(buf, L"C:\\Windows") << "the process's own windir does not move the Windows folder";
    ASSERT_TRUE(SetEnvironmentVariableW(L"windir", nullptr));
}

TEST_F(EnvironmentTest, ExpandKeepsUnknownNamesAndCountsTheTerminator) {
    const std::wstring temp = Env(L"TEMP");
    // In %NOT_A_VAR%TEMP% the first name is unknown, so its opening sign and name stay as text.
    // Its closing sign then opens the next name, and TEMP is expanded. A sign without a partner,
    // or a pair with nothing between, stays as it is.
    const struct {
        const wchar_t* in;
        std::wstring out;
    } cases[] = {
        {L"%windir%\\system32", L"C:\\Windows\\system32"},
        {L"%NOT_A_VAR%\\x", L"%NOT_A_VAR%\\x"},
        {L"%NOT_A_VAR%TEMP%", L"%NOT_A_VAR" + temp},
        {L"100% sure", L"100% sure"},
        {L"%%", L"%%"},
        {L"%Temp%%TMP%", temp + temp},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.in), c.out) << win32::WideToUtf8(c.in);

    // Twelve characters, so each count below must be 13, whether or not a buffer is given.
    const std::wstring expanded = L"C:\\Windows\\x";
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%\\x", nullptr, 0), expanded.size() + 1)
        << "the size query counts the terminator";
    WCHAR small[4] = L"abc";
    // Too small a buffer gives the full size needed and leaves the old content in place.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%\\x", small, 4), expanded.size() + 1);
    EXPECT_STREQ(small, L"abc");
    // Exactly the size reported, to show that the count is enough and not one short.
    WCHAR exact[13];
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%\\x", exact, 13), 13u);
    EXPECT_EQ(std::wstring(exact), expanded);
}

TEST_F(EnvironmentTest, TheEnvironmentBlockMergesEverySource) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"VORN_BLOCK", L"1"));
    // One variable is set through Win32 and one in the POSIX environment and then removed through
    // Win32, so the block has to apply additions and removals alike.
    setenv("TELVA_TEST_HIDDEN", "x", 1);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TELVA_TEST_HIDDEN", nullptr));
    LPWCH block = GetEnvironmentStringsW();
    ASSERT_NE(block, nullptr);
    std::map<std::wstring, std::wstring> vars;
    const wchar_t* p = block;
    // The block is a run of terminated strings closed by an empty one, so each step skips a string
    // and its terminator. The cap of 10000 stops the walk if that end is missing.
    for (int i = 0; *p && i < 10000; ++i, p += wcslen(p) + 1) {
        std::wstring entry(p);
        // The search starts at index 1 because Windows also has entries whose name begins with
        // '=', such as =C:=C:\Temp; from index 0 their name would come out empty.
        auto eq = entry.find(L'=', 1);
        // The names are stored in upper case, so the lookups below work whatever spelling the
        // block uses.
        vars[win32::ToUpper(entry.substr(0, eq))] = entry.substr(eq + 1);
    }
    // Shows that the loop stopped at the closing empty string and not at its cap. It has to come
    // before the block is freed, because p points into it.
    EXPECT_EQ(*p, L'\0');
    EXPECT_TRUE(FreeEnvironmentStringsW(block));
    unsetenv("TELVA_TEST_HIDDEN");
    EXPECT_EQ(vars[L"VORN_BLOCK"], L"1");
    EXPECT_EQ(vars[L"USERPROFILE"], Env(L"USERPROFILE"));
    EXPECT_EQ(vars[L"TEMP"], Env(L"TEMP")) << "the Windows form, not the POSIX one";
    // count is used because operator[] would insert the name it is asked for.
    EXPECT_EQ(vars.count(L"TELVA_TEST_HIDDEN"), 0u);
    EXPECT_EQ(vars.count(L"TELVA_HOME"), 1u);
}

TEST_F(EnvironmentTest, SpecialFoldersLiveUnderTelvaHome) {
    const auto& p = win32::Places();
    // Both Program Files numbers give the x86 folder, as the default record describes a 32-bit
    // program under WOW64.
    const struct {
        int csidl;
        std::wstring path;
    } cases[] = {
        {CSIDL_LOCAL_APPDATA, Windows(p.localData)},
        {CSIDL_APPDATA, Windows(p.roaming)},
        {CSIDL_PROFILE, Windows(p.profile)},
        {CSIDL_DESKTOP, Windows(p.profile + "/Desktop")},
        {CSIDL_DESKTOPDIRECTORY, Windows(p.profile + "/Desktop")},
        {CSIDL_PERSONAL, Windows(p.profile + "/Documents")},
        {CSIDL_STARTUP, Windows(p.roaming + "/Microsoft/Windows/Start Menu/Programs/Startup")},
        {CSIDL_COMMON_APPDATA, L"C:\\ProgramData"},
        {CSIDL_WINDOWS, L"C:\\Windows"},
        {CSIDL_SYSTEM, L"C:\\Windows\\system32"},
        {CSIDL_PROGRAM_FILES, L"C:\\Program Files (x86)"},
        {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)"},
        {CSIDL_COMMON_DESKTOPDIRECTORY, L"C:\\Users\\Public\\Desktop"},
    };
    for (const auto& c : cases) {
        // A fresh buffer with a known content on every turn, so an answer left from the folder
        // before cannot pass.
        WCHAR path[MAX_PATH] = L"x";
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << c.csidl;
        EXPECT_EQ(std::wstring(path), c.path) << c.csidl;
        std::string posix;
        // The way back from the Windows path to the POSIX one is tested too: the result must lie
        // under the scratch home and exist, though no create flag was given.
        ASSERT_EQ(win32::MapWindowsPath(path, posix), 0u);
        EXPECT_EQ(posix.rfind(Home(), 0), 0u) << posix;
        EXPECT_TRUE(IsFolder(posix)) << "a folder Windows always has exists: " << posix;
    }
    WCHAR path[MAX_PATH];
    // This older call reports by BOOL and takes the buffer before the folder number.
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(std::wstring(path), Windows(p.roaming));
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7E, nullptr, 0, path), E_INVALIDARG) << "an unknown CSIDL";

    // The call allocates the string and the caller frees it with CoTaskMemFree, which has to
    // happen before known is used for the next one.
    PWSTR known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known), S_OK);
    EXPECT_EQ(std::wstring(known), Windows(p.localData));
    CoTaskMemFree(known);
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &known), S_OK);
    EXPECT_EQ(std::wstring(known), Windows(p.profile + "/Downloads"));
    CoTaskMemFree(known);
    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Any value but null will do, since it is not dereferenced; it shows that the failing call
    // itself wrote the null.
    known = reinterpret_cast<PWSTR>(1);
    EXPECT_EQ(SHGetKnownFolderPath(unknown, 0, nullptr, &known), E_INVALIDARG);
    EXPECT_EQ(known, nullptr) << "the output is null on failure";
}

// A process environment without TELVA_HOME, over a scratch $HOME, restored at the end.
class WithoutTelvaHome {
public:
    // Saves the old values before changing any. They are copied into strings because the pointers
    // from getenv may not survive the setenv and unsetenv calls that follow.
    WithoutTelvaHome(const std::string& home) {
        for (const char* name :
             {"TELVA_HOME", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* v = getenv(name);
            m_saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        unsetenv("TELVA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("TMPDIR", (home + "/tmp").c_str(), 1);
    }
    ~WithoutTelvaHome() {
        // A variable that was not set before is removed again; setting it to an empty string would
        // not restore the old state.
        for (const auto& [name, value] : m_saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    // nullopt stands for a variable that was not set, as distinct from one set to an empty value.
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST_F(EnvironmentTest, WithoutTelvaHomeTheUserFoldersAreTheXdgOnes) {
    const std::string home = ScratchFolder("user");
    // Must come first, as an ofstream does not create missing folders.
    mkdir((home + "/.config").c_str(), 0755);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read. One entry uses $HOME and the other a full path, which covers both forms.
    std::ofstream(home + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                    << "XDG_DOCUMENTS_DIR=\"" << home << "/Dokumente\"\n";
    // Lives until the end of the test, so every call below sees the changed environment; its
    // destructor puts the old one back even when an ASSERT leaves early.
    WithoutTelvaHome scope(home);
    WCHAR path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, path), E_FAIL)
        << "a user folder that does not exist is not made without CSIDL_FLAG_CREATE";
    EXPECT_FALSE(IsFolder(home + "/Schreibtisch"));
    // The same request with the create flag makes the folder, and the name comes from
    // user-dirs.dirs, not from the Windows default Desktop.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::wstring(path), Windows(home + "/Schreibtisch"));
    EXPECT_TRUE(IsFolder(home + "/Schreibtisch"));
    // Dokumente has not been made, and without verification its path is still given.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::wstring(path), Windows(home + "/Dokumente"));
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::wstring(path), Windows(home));
    // XDG_DATA_HOME was removed by the scope, so the standard default below $HOME applies.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::wstring(path), Windows(home + "/.local/share"));
}

class MachineTest : public TelvaTest {};

TEST_F(MachineTest, VersionAnswersTheRecord) {
    OSVERSIONINFOEXW info = {};
    // The size tells the call which of the two records it was given; the longer one has the
    // product type checked below.
    info.dwOSVersionInfoSize = sizeof(info);
    // The longer record begins with the same fields as the plain one, which is what the cast
    // relies on.
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwBuildNumber, 19045u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);

    OSVERSIONINFOW bad = {};
    // Four bytes short matches neither record, so the call must refuse it.
    bad.dwOSVersionInfoSize = sizeof(bad) - 4;
    EXPECT_FALSE(GetVersionExW(&bad)) << "a wrong record size should fail with ERROR_INSUFFICIENT_BUFFER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    auto& record = win32test::MachineRecordForTest();
    record.majorVersion = 6;
    record.minorVersion = 2;
    record.buildNumber = 9200;
    using RtlGetVersionFn = NTSTATUS (*)(PRTL_OSVERSIONINFOW);
    // Fetched by name from ntdll at run time, the way a program reaches a function it does not
    // link to.
    auto rtl =
        reinterpret_cast<RtlGetVersionFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
    ASSERT_NE(rtl, nullptr) << "RtlGetVersion is found through ntdll";
    RTL_OSVERSIONINFOW rtlInfo = {};
    rtlInfo.dwOSVersionInfoSize = sizeof(rtlInfo);
    EXPECT_EQ(rtl(&rtlInfo), STATUS_SUCCESS);
    EXPECT_EQ(rtlInfo.dwMajorVersion, 6u);
    EXPECT_EQ(rtlInfo.dwBuildNumber, 9200u);

    // The record size is right this time, so the failure comes from the switch in the record.
    record.versionQueryFails = true;
    OSVERSIONINFOW plain = {};
    plain.dwOSVersionInfoSize = sizeof(plain);
    EXPECT_FALSE(GetVersionExW(&plain));
}

// Asks whether the recorded system is at least the given version. A build of 0 leaves the build
// out of the question altogether.
BOOL AtLeast(DWORD major, DWORD minor, DWORD build = 0) {
    OSVERSIONINFOEXW want = {};
    want.dwOSVersionInfoSize = sizeof(want);
    want.dwMajorVersion = major;
    want.dwMinorVersion = minor;
    want.dwBuildNumber = build;
    want.dwPlatformId = VER_PLATFORM_WIN32_NT;
    DWORDLONG mask = VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    // The type flags must name the same fields that got a condition in the mask; a field without
    // one is refused, as the version test below shows.
    DWORD type = VER_PLATFORMID | VER_MAJORVERSION | VER_MINORVERSION;
    if (build) {
        mask = VerSetConditionMask(mask, VER_BUILDNUMBER, VER_GREATER_EQUAL);
        type |= VER_BUILDNUMBER;
    }
    return VerifyVersionInfoW(&want, type, mask);
}

TEST_F(MachineTest, TheFirmwareTableIsTheRecordsSmbiosBehindItsHeader) {
    BYTE buffer[64] = {};
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER_SIGNATURE, 0, buffer, sizeof(buffer)), 0u)
        << "a machine without SMBIOS data should fail with ERROR_NOT_FOUND";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

    win32test::MachineRecordForTest().smbiosTable = std::vector<uint8_t>{1, 4, 0, 0, 0, 0};
    // The answer is 8 bytes of header plus the 6 of the table, 14 in total, and it is the same
    // whether the buffer is null or merely too short.
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER_SIGNATURE, 0, nullptr, 0), 14u)
        << "without a buffer the size needed, with ERROR_INSUFFICIENT_BUFFER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // 13 is one byte short, the closest size that must still be refused.
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER_SIGNATURE, 0, buffer, 13), 14u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER_SIGNATURE, 0, buffer, sizeof(buffer)), 14u);
    // Bytes 4 to 7 hold the length of the table alone, 6, with the low byte first; the 8 bytes of
    // header are not counted in it.
    const BYTE expected[14] = {0, 3, 0, 0, 6, 0, 0, 0, 1, 4, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(buffer, expected, sizeof(expected)), 0) << "header, 32-bit length, then the table";

    EXPECT_EQ(GetSystemFirmwareTable(0x41435049 /* 'ACPI' */, 0, buffer, sizeof(buffer)), 0u)
        << "another provider should fail with ERROR_INVALID_FUNCTION";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

TEST_F(MachineTest, VerifyVersionComparesMajorAndMinorAsOneVersion) {
    // VER_MAJORVERSION is bit 1 and VER_GREATER_EQUAL is 3, so the condition lands at 3 << 3,
    // which is 0x18.
    EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), 0x18ull) << "three bits per type";
    EXPECT_TRUE(AtLeast(6, 3)) << "10.0 is at least 6.3, although 0 < 3";
    EXPECT_TRUE(AtLeast(10, 0, 19045));
    // Major and minor are equal here, so the build decides, and 19045 is below 22000.
    EXPECT_FALSE(AtLeast(10, 0, 22000)) << "not Windows 11";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
    EXPECT_FALSE(AtLeast(11, 0));

    // A program told 6.2 raises the minor version while it passes.
    auto& record = win32test::MachineRecordForTest();
    record.majorVersion = 6;
    record.minorVersion = 3;
    DWORD minor = 2;
    // With 6.3 in the record, 2 and 3 pass and 4 fails, so the loop ends with 3. The bound of 10
    // keeps it finite should every check pass.
    for (DWORD k = 2; k < 10 && AtLeast(6, k); ++k)
        minor = k;
    EXPECT_EQ(minor, 3u);

    OSVERSIONINFOEXW want = {};
    // The type asks for the major version but the mask is 0, so there is nothing to compare by.
    EXPECT_FALSE(VerifyVersionInfoW(&want, VER_MAJORVERSION, 0))
        << "no condition should fail with ERROR_BAD_ARGUMENTS";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
}

TEST_F(MachineTest, Wow64AndTheProcessorFollowTheRecord) {
    using IsWow64Fn = BOOL (*)(HANDLE, PBOOL);
    // Looked up without ".dll", while the ntdll lookup above gives the full name; both forms must
    // work.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32");
    ASSERT_NE(kernel32, nullptr);
    auto isWow64 = reinterpret_cast<IsWow64Fn>(GetProcAddress(kernel32, "IsWow64Process"));
    ASSERT_NE(isWow64, nullptr) << "looked up by name in kernel32, as the program does";
    BOOL wow64 = FALSE;
    ASSERT_TRUE(isWow64(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64) << "the x86 client under WOW64 by default";
    // Under WOW64 the two calls differ: the first describes the processor as the 32-bit program
    // sees it, the second the real one.
    SYSTEM_INFO si, native;
    GetSystemInfo(&si);
    GetNativeSystemInfo(&native);
    EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(si.dwPageSize, 4096u);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);

    auto& record = win32test::MachineRecordForTest();
    record.wow64 = false;
    // Three processors give the mask binary 111, which is 7, one bit for each.
    record.numberOfProcessors = 3;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);
    // si is a snapshot, so it has to be filled again after the record changed.
    GetSystemInfo(&si);
    EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(si.dwNumberOfProcessors, 3u);
    EXPECT_EQ(si.dwActiveProcessorMask, 7u);
    EXPECT_FALSE(IsWow64Process(reinterpret_cast<HANDLE>(0x4321), &wow64)) << "a bad handle fails";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(MachineTest, NamesFollowTheirBufferRules) {
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    // The size goes both ways: the buffer's on the way in, and after a failure the size needed.
    DWORD size = 4;
    EXPECT_FALSE(GetComputerNameW(name, &size)) << "a short buffer should fail with ERROR_BUFFER_OVERFLOW";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 9u) << "\"TELVA-PC\" and its terminator";
    // Uses the 9 that the failed call left in size, just enough for the name and its terminator.
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_STREQ(name, L"TELVA-PC");
    EXPECT_EQ(size, 8u) << "the length without the terminator";

    const std::wstring user = win32::Utf8ToWide(win32::Places().userName);
    WCHAR userName[UNLEN + 1];
    // One element has room for the terminator alone, so any name that is not empty fails.
    size = 1;
    EXPECT_FALSE(GetUserNameW(userName, &size))
        << "a short buffer should fail with ERROR_INSUFFICIENT_BUFFER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, user.size() + 1);
    // The failed call has overwritten size, so the real size of the buffer is set again.
    size = UNLEN + 1;
    ASSERT_TRUE(GetUserNameW(userName, &size));
    EXPECT_EQ(std::wstring(userName), user);
    EXPECT_EQ(size, user.size() + 1) << "GetUserNameW counts the terminator";

    auto& record = win32test::MachineRecordForTest();
    // The two user values differ from each other and from the system's 0x0409, so a call that read
    // the wrong field would show.
    record.userUiLanguage = 0x0411;
    record.userDefaultLangId = 0x0407;
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);
    EXPECT_EQ(GetSystemDefaultUILanguage(), 0x0409);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
}

TEST_F(MachineTest, MemoryStatusDescribesTheProgramsAddressSpace) {
    // Zeroed, so dwLength is 0 and the first call must refuse the record; it is filled in for the
    // second.
    MEMORYSTATUSEX status = {};
    EXPECT_FALSE(GlobalMemoryStatusEx(&status)) << "dwLength unset should fail with ERROR_INVALID_PARAMETER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    // 0x7FFE0000 is 2 GB less 128 KB, the range of the 32-bit program that the default record
    // describes, whatever the real process has.
    EXPECT_EQ(status.ullTotalVirtual, 0x7FFE0000ull) << "an x86 program's 2 GB";
    EXPECT_LT(status.ullAvailVirtual, status.ullTotalVirtual);

    auto& record = win32test::MachineRecordForTest();
    record.totalPhysicalMemory = 8ull << 30;
    record.availablePhysicalMemory = 2ull << 30;
    // dwLength is still set from above, so the same record can be filled again.
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalPhys, 8ull << 30);
    EXPECT_EQ(status.ullAvailPhys, 2ull << 30);
    // The load is the share in use: 6 of 8 GB, 75 percent.
    EXPECT_EQ(status.dwMemoryLoad, 75u);
}

} // namespace
