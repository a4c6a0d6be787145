// The debug log: line format and routing, the mask and its derivation from the registry,
// opening, changing and closing the three logs.
#include "DebugLogSettings.h"
#include "TelvaDebugLog.h"

#include "Clock.h"
#include "Debug.h"
#include "PathMap.h"
#include "Registry.h"
#include "TestEnv.h"
#include "TestHooks.h"
#include "Time.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

const wchar_t kRoot[] = L"SOFTWARE\\Vorn\\Telva";

class DebugLogTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_data = Home() + "/data";
        mkdir(m_data.c_str(), 0755);
        m_dataWin = win32::PosixToWindowsPath(m_data);
        win32test::CaptureDebugOutput(true);
    }
    void TearDown() override {
        TelvaCloseDebugLogs();
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    void SetDword(const wchar_t* subkey, const wchar_t* name, DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, subkey, name, REG_DWORD, &value, sizeof(value)),
                  ERROR_SUCCESS);
    }
    std::wstring AdvancedKey() const { return std::wstring(kRoot) + L"\\Settings\\Advanced"; }

    void Open() { TelvaOpenDebugLogs(kRoot, m_dataWin.c_str()); }

    // The file's text once the loggers are closed (they write asynchronously).
    std::string Read(const char* name) const {
        std::ifstream in(m_data + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const char* name) const {
        struct stat st;
        return stat((m_data + "/" + name).c_str(), &st) == 0;
    }
    void WriteLines(const char* name, int count) const {
        std::ofstream out(m_data + "/" + name, std::ios::binary);
        for (int i = 0; i < count; ++i)
            out << "old " << i << "\r\n";
    }

    std::string m_data;
    std::wstring m_dataWin;
};

TEST(DebugLevelToMask, FollowsTheLevelTable) {
    const DWORD expected[] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x002F,
                              0x103F, 0x107F, 0x10FF, 0x11FF, 0x13FF, 0x17FF};
    for (int level = 0; level < 12; ++level)
        EXPECT_EQ(DebugLevelToMask(level), expected[level]) << "level " << level;
    EXPECT_EQ(DebugLevelToMask(12), 0u) << "a level outside 0-11 logs nothing";
    EXPECT_EQ(DebugLevelToMask(-1), 0u);
}

TEST(CoarseLevel, FollowsTheMask) {
    EXPECT_EQ(TelvaCoarseLogLevel(0x0003), 1);
    EXPECT_EQ(TelvaCoarseLogLevel(0x0007), 2);
    EXPECT_EQ(TelvaCoarseLogLevel(0x103F), 2);
    EXPECT_EQ(TelvaCoarseLogLevel(0x107F), 3);
}

TEST_F(DebugLogTest, WithoutRegistryValuesErrorsAndSystemInformationGoToLimitedFiles) {
    Open();
    EXPECT_EQ(TelvaDebugMask(), 0x0003u);
    const auto& s = TelvaDebugLogSettings();
    EXPECT_EQ(s.nMaxRecords, 10000);
    EXPECT_TRUE(s.bAppend);
    ASSERT_TRUE(g_pTelvaMainLog.load() && g_pTelvaSysInfoLog.load());
    EXPECT_GE(g_pTelvaMainLog.load()->m_nLogId, 0);
    EXPECT_GE(g_pTelvaSysInfoLog.load()->m_nLogId, 0);
    EXPECT_TRUE(Exists("TelvaLog.log"));
    EXPECT_TRUE(Exists("TelvaSysLog.log"));
    EXPECT_EQ(s.strAutoTestPath, CString((m_dataWin + L"\\TelvaAutoTestLog.log").c_str()));
}

TEST_F(DebugLogTest, AFolderNotMadeYetIsMadeSoTheFirstStartKeepsItsLines) {
    m_data = Home() + "/appdata/Vorn/Telva";
    m_dataWin = win32::PosixToWindowsPath(m_data);
    Open();
    TELVA_LOG(TELVA_LOG_SYSINFO, L"Telva Close");
    TelvaCloseDebugLogs();
    EXPECT_NE(Read("TelvaSysLog.log").find("Telva Close"), std::string::npos)
        << "the logs' folder was made before their files were opened";
}

TEST_F(DebugLogTest, ALevelKeepsItsMaskWhenDebugLoggingIsSwitched) {
    SetDword(kRoot, L"DebugLevel", 5);
    SetDword(AdvancedKey().c_str(), L"EnableDebugLog", 1);
    Open();
    EXPECT_EQ(TelvaDebugMask(), 0x002Fu);
    EXPECT_EQ(TelvaDebugLogSettings().nMaxRecords, -1);
    TelvaApplyEnableDebugLog(FALSE);
    EXPECT_EQ(TelvaDebugMask(), 0x002Fu) << "the level's mask is remembered";
    EXPECT_EQ(TelvaDebugLogSettings().nMaxRecords, 10000);
}

TEST_F(DebugLogTest, SwitchingDebugLoggingOnWithoutLevelRaisesTheMaskAndLiftsTheLimitAtOnce) {
    SetDword(AdvancedKey().c_str(), L"EnableDebugLog", 0);
    Open();
    EXPECT_EQ(TelvaDebugMask(), 0x0003u);
    TelvaApplyEnableDebugLog(TRUE);
    EXPECT_EQ(TelvaDebugMask(), 0x103Fu);
    EXPECT_EQ(TelvaDebugLogSettings().nMaxRecords, -1);
    // Past the old limit nothing starts over in either file: all 10,001 lines stay.
    for (int i = 0; i < 10001; ++i) {
        TelvaDebugLog(TELVA_LOG_ERROR, L"line %d", i);
        TelvaDebugLog(TELVA_LOG_SYSINFO, L"line %d", i);
    }
    TelvaCloseDebugLogs();
    for (const char* file : {"TelvaLog.log", "TelvaSysLog.log"}) {
        std::string text = Read(file);
        EXPECT_NE(text.find("] line 0\r\n"), std::string::npos) << file;
        EXPECT_NE(text.find("] line 10000\r\n"), std::string::npos) << file;
    }
}

TEST_F(DebugLogTest, WithoutSaveLogNoFileIsWrittenButTheDebuggerGetsEveryLine) {
    SetDword(kRoot, L"SaveLog", 0);
    Open();
    EXPECT_EQ(g_pTelvaMainLog.load(), nullptr);
    TelvaDebugLog(TELVA_LOG_ERROR, L"only to the debugger %s", L"\u00e9");
    TelvaCloseDebugLogs();
    EXPECT_FALSE(Exists("TelvaLog.log"));
    auto lines = win32test::DebugOutput();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(L"only to the debugger \u00e9\n"), std::wstring::npos);
}

class DebugLineTest : public DebugLogTest {
protected:
    void SetUp() override {
        DebugLogTest::SetUp();
        SYSTEMTIME st = {2024, 6, 3, 12, 7, 18, 10, 45};
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
        win32test::FixSystemTime(ft); // TZ is UTC in tests: local time is this time
    }
};

TEST_F(DebugLineTest, LinesCarryTimeAndTagAndGoWhereTheirBitSays) {
    Open();
    TelvaDebugLog(TELVA_LOG_ERROR, L"main %d", 1);
    TelvaDebugLog(TELVA_LOG_SYSINFO, L"system %s", L"info");
    TelvaDebugLog(TELVA_LOG_LOGIN, L"[LOGINLOG] Login process start");
    TelvaCloseDebugLogs();
    std::string main = Read("TelvaLog.log");
    std::string sys = Read("TelvaSysLog.log");
    EXPECT_EQ(main.rfind("2024-06-12 07:18:10.045 [Telva] main 1\r\n", 0), 0u) << main;
    EXPECT_NE(main.find("2024-06-12 07:18:10.045 [Telva][AutoTest] [LOGINLOG] Login process start\r\n"),
              std::string::npos)
        << "without a self-test log a login marker goes to the main log with its own tag";
    EXPECT_EQ(sys.rfind("2024-06-12 07:18:10.045 [TelvaSysInfo] system info\r\n", 0), 0u) << sys;
    EXPECT_EQ(main.find("system info"), std::string::npos);
    auto lines = win32test::DebugOutput();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"2024-06-12 07:18:10.045 [Telva] main 1\n");
    EXPECT_EQ(lines[0].find(L"main"), 32u) << "the main prefix is 32 characters";
}

TEST_F(DebugLineTest, ALongBodyIsCutSoTheLineIs8201Characters) {
    SetDword(kRoot, L"SaveLog", 0);
    Open();
    TelvaDebugLog(TELVA_LOG_ERROR, L"%s", std::wstring(9000, L'x'));
    TelvaDebugLog(TELVA_LOG_LOGIN, L"%s", std::wstring(9000, L'y'));
    auto lines = win32test::DebugOutput();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 8201u);
    EXPECT_EQ(lines[0].find(L'x'), 32u);
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), L'x'), 8168);
    EXPECT_EQ(lines[0].back(), L'\n');
    EXPECT_EQ(lines[1].size(), 8201u) << "the 42-character self-test prefix leaves 8158 for the body";
}

TEST_F(DebugLineTest, TheSelfTestLogTakesLoginMarkersAndIsSharedWithTheEngine) {
    Open();
    TelvaCreateAutoTestLog();
    CTelvaLogHandle* autoTest = g_pTelvaAutoTestLog.load();
    ASSERT_NE(autoTest, nullptr);
    EXPECT_GE(autoTest->m_nLogId, 0);
    TelvaCreateAutoTestLog();
    EXPECT_EQ(g_pTelvaAutoTestLog.load(), autoTest) << "an existing self-test log is kept";
    TelvaDebugLog(TELVA_LOG_LOGIN, L"[LOGINLOG] Ping start");
    TelvaCloseDebugLogs();
    EXPECT_EQ(g_pTelvaAutoTestLog.load(), nullptr);
    EXPECT_NE(Read("TelvaAutoTestLog.log").find("[Telva][AutoTest] [LOGINLOG] Ping start\r\n"),
              std::string::npos);
    EXPECT_EQ(Read("TelvaLog.log").find("Ping start"), std::string::npos);
}

TEST_F(DebugLogTest, AMainLogPastTheLimitStartsBothFilesOver) {
    WriteLines("TelvaLog.log", 10001);
    WriteLines("TelvaSysLog.log", 3);
    Open();
    EXPECT_FALSE(TelvaDebugLogSettings().bAppend);
    TelvaDebugLog(TELVA_LOG_ERROR, L"fresh");
    TelvaCloseDebugLogs();
    EXPECT_EQ(Read("TelvaLog.log").find("old "), std::string::npos) << "the main file is emptied";
    EXPECT_EQ(Read("TelvaSysLog.log").find("old "), std::string::npos) << "and so is the system file";
}

TEST_F(DebugLogTest, AMainLogAtTheLimitIsAppendedTo) {
    WriteLines("TelvaLog.log", 10000);
    WriteLines("TelvaSysLog.log", 3);
    Open();
    EXPECT_TRUE(TelvaDebugLogSettings().bAppend);
    TelvaCloseDebugLogs();
    EXPECT_NE(Read("TelvaSysLog.log").find("old 2\r\n"), std::string::npos) << "the system file is kept";
}

} // namespace
