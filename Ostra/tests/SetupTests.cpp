// Set-up of the library: the two log layers' masks, the log file, the AutoTest log, the
// line format and its bound, and the LAN-peer client settings.
#include "OstraTestSupport.h"

#include "NRXLayer.h"
#include "OstraState.h"
#include "Scrivlog.h"

#include <sys/stat.h>

namespace {

using ostratest::OstraTest;

class Setup : public OstraTest {
protected:
    void SetUp() override {
        OstraTest::SetUp();
        ::mkdir((Home() + "/logs").c_str(), 0755);
    }
};

TEST_F(Setup, LevelsGiveTheSameMasksInBothLayers) {
    struct Case {
        int level;
        int lan;
        DWORD mask;
    } const cases[] = {{0, 0, 0},  {1, 0, 0x8},  {2, 0, 0x4D}, {7, 0, 0xFFFFFFDF},
                       {-3, 0, 0}, {1, 1, 0x28}, {2, 1, 0x6D}, {3, 1, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        ASSERT_EQ(OstraInitialize(c.level, nullptr, 0, 0, 0, nullptr, nullptr, c.lan), 0);
        m_bInitialized = true;
        EXPECT_EQ(VGetFileLogMask(), c.mask) << "level " << c.level << " lan " << c.lan;
        EXPECT_EQ(NRXGetLogMask(), c.mask) << "NAS layer, level " << c.level << " lan " << c.lan;
        EXPECT_EQ(VGetLANSyncLogFlag(), c.lan);
    }
    for (const auto& c : cases) {
        EXPECT_EQ(OstraUpdateDebugLevel(c.level, 100, c.lan), 0) << "no NAS log: 0";
        EXPECT_EQ(VGetFileLogMask(), c.mask) << "update, level " << c.level << " lan " << c.lan;
        EXPECT_EQ(NRXGetLogMask(), c.mask) << "update of the NAS layer, level " << c.level;
    }
}

TEST_F(Setup, OneLogFileWithOrWithoutTheFolderBackslash) {
    for (const std::wstring& folder : {LogFolder(), LogFolder() + L"\\"}) {
        ::unlink((Home() + "/logs/TelvaFileDllLog.log").c_str());
        ASSERT_EQ(OstraInitialize(2, folder.c_str(), 0, 1, 0, nullptr, nullptr, 0), 0);
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"a line of %s", L"the file layer");
        ASSERT_EQ(OstraUninitialize(), 0);
        const std::string text = Get(Home() + "/logs/TelvaFileDllLog.log");
        EXPECT_NE(
            text.find("[TelvaFile] OstraInitialize: DebugLevel=2, MaxRecordNum=0, Append=0, OstraLevel=77"),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("[TelvaFile] a line of the file layer\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("[TelvaFile] OstraUninitialize"), std::string::npos);
        EXPECT_NE(Get(Home() + "/logs/TelvaNRXLibLog.log").find("NRXUnInitialization"), std::string::npos)
            << "the NAS layer's log sits beside it";
    }
    EXPECT_EQ(Get(Home() + "/logs\\TelvaFileDllLog.log"), "<missing>")
        << "never a doubled or missing separator";
}

TEST_F(Setup, NoLogFileWhenDisabledOrWithoutFolderButTheDebuggerStillGetsLines) {
    ASSERT_EQ(OstraInitialize(3, LogFolder().c_str(), 0, 0, 0, nullptr, nullptr, 0), 0);
    m_bInitialized = true;
    EXPECT_EQ(VGetFileLogId(), -1);
    EXPECT_EQ(OstraClearLog(), 0);
    EXPECT_EQ(OstraReOpenLogFile(), 0);
    EXPECT_EQ(ostratest::OstraTest::DebugLinesWith(L"[TelvaFile] OstraClearLog"), 1u);
    EXPECT_EQ(ostratest::OstraTest::DebugLinesWith(L"[TelvaNRX] NRXClearLog"), 1u);
}

TEST_F(Setup, AutoTestLinesGoToTheAutoTestLogerOfBothLayers) {
    Initialize(3);
    const std::wstring autoTestPath = LogFolder() + L"\\AutoTest.log";
    const int id = vCreateAsyncLogger(autoTestPath.c_str(), 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(OstraSetAutoTestLog(id), id);
    EXPECT_EQ(NRXGetAutoTestLogId(), id);
    VTelvaFileLog(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] login %d", 1);
    VTelvaFileLog(OSTRA_LOG_FAILURE, L"an ordinary line");
    vDestroyAsyncLogger(id);
    const std::string autoTest = Get(Home() + "/logs/AutoTest.log");
    EXPECT_NE(autoTest.find("[TelvaFile][AutoTest] [LOGINLOG] login 1\r\n"), std::string::npos) << autoTest;
    EXPECT_EQ(autoTest.find("an ordinary line"), std::string::npos);

    EXPECT_EQ(OstraSetAutoTestLog(-1), -1);
    EXPECT_EQ(VGetAutoTestLogId(), -1);
    ASSERT_EQ(OstraUninitialize(), 0);
    m_bInitialized = false;
    const std::string fileLog = Get(Home() + "/logs/TelvaFileDllLog.log");
    EXPECT_NE(fileLog.find("[TelvaFile] an ordinary line"), std::string::npos);
    EXPECT_EQ(fileLog.find("[LOGINLOG]"), std::string::npos)
        << "an AutoTest line goes to the AutoTest log only";
}

TEST_F(Setup, LinesAreBoundedAndKeepTheirLineEnd) {
    Initialize(3);
    win32test::ClearDebugOutput();
    VTelvaFileLog(OSTRA_LOG_FAILURE, L"%s", std::wstring(10000, L'x'));
    VTelvaFileLog(OSTRA_LOG_AUTOTEST, L"%s", std::wstring(8190, L'y'));
    const auto lines = win32test::DebugOutput();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), static_cast<size_t>(OSTRA_LOG_LINE_MAX));
    EXPECT_EQ(lines[0].back(), L'\n');
    const std::wstring prefix = lines[0].substr(0, lines[0].find(L'x'));
    EXPECT_EQ(prefix.size(), 36u) << "\"yyyy-mm-dd hh:mm:ss.mmm [TelvaFile] \"";
    EXPECT_EQ(lines[1].size(), static_cast<size_t>(OSTRA_LOG_LINE_MAX))
        << "the longer AutoTest prefix counts too";
    EXPECT_NE(lines[1].find(L"[TelvaFile][AutoTest] yyy"), std::wstring::npos);
}

TEST_F(Setup, LanPeerClientSettingsKeepTheirDefault) {
    ASSERT_EQ(OstraInitialize(0, nullptr, 0, 0, 0, "/etc/peers.pem", "", 0), 0);
    m_bInitialized = true;
    EXPECT_EQ(VGetTrustFile(), "/etc/peers.pem");
    EXPECT_EQ(VGetClientName(), "Vorn Telva for Windows") << "an empty name keeps the default";
    ASSERT_EQ(OstraInitialize(0, nullptr, 0, 0, 0, nullptr, "Agent/2", 0), 0);
    EXPECT_EQ(VGetTrustFile(), "");
    EXPECT_EQ(VGetClientName(), "Agent/2");
    EXPECT_NE(VGetFreeSpaceMutex(), nullptr);
    ASSERT_EQ(OstraUninitialize(), 0);
    m_bInitialized = false;
    EXPECT_EQ(VGetFreeSpaceMutex(), nullptr);
}

} // namespace
