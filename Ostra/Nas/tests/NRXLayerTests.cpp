// The request layer's state and log writers, and the auth context operations.
#include "NRXLayer.h"

#include "NasLayerTest.h"
#include "Scrivlog.h"

#include <unistd.h>

namespace {

using nrxtest::ContextPtr;
using nrxtest::MakeContext;
using nrxtest::NasLayerTest;
using nrxtest::WinPath;
using nrxtest::WithTeamFolders;

TEST(NRXLevelMask, LevelTable) {
    struct Case {
        int level;
        DWORD plain;
        DWORD lanSync;
    } cases[] = {{-1, 0, 0},
                 {0, 0, 0},
                 {1, 0x08, 0x28},
                 {2, 0x4D, 0x6D},
                 {3, 0xFFFFFFDFu, 0xFFFFFFFFu},
                 {9, 0xFFFFFFDFu, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        EXPECT_EQ(NRXLevelToMask(c.level, 0), c.plain) << c.level;
        EXPECT_EQ(NRXLevelToMask(c.level, 1), c.lanSync) << c.level;
    }
    // Level 1 writes details only: errors (bit 1) come from level 2 on.
    EXPECT_FALSE(NRXLevelToMask(1, 0) & NRX_LOG_ERROR);
    EXPECT_TRUE(NRXLevelToMask(2, 0) & NRX_LOG_ERROR);
}

class NRXLog_ : public NasLayerTest {};

TEST_F(NRXLog_, OneLogFileWithOrWithoutTrailingBackslash) {
    NRXUnInitialization();
    const std::wstring folder = WinPath(m_logFolder);
    NRXInitialization(2, folder.c_str(), 0, 1, 0, 0);
    NRXLog(NRX_LOG_ERROR, L"first %d", 1);
    NRXUnInitialization();
    NRXInitialization(2, (folder + L"\\").c_str(), 0, 1, 1, 0);
    NRXLog(NRX_LOG_ERROR, L"second %s", L"two");
    NRXUnInitialization();
    const std::string text = LogFileText();
    EXPECT_NE(text.find("[TelvaNRX] first 1"), std::string::npos) << text;
    EXPECT_NE(text.find("[TelvaNRX] second two"), std::string::npos) << "appended to the same file: " << text;
    EXPECT_EQ(access((m_logFolder + "\\TelvaNRXLibLog.log").c_str(), F_OK), -1);
}

TEST_F(NRXLog_, StateFollowsInitialisationAndLevelChanges) {
    NRXUnInitialization();
    NRXInitialization(2, WinPath(m_logFolder).c_str(), 100, 1, 0, 1);
    EXPECT_EQ(NRXGetLogMask(), 0x6Du);
    EXPECT_EQ(NRXGetLANSyncFlag(), 1);
    EXPECT_GE(NRXGetLogId(), 0);
    EXPECT_EQ(NRXGetAutoTestLogId(), -1);
    NRXUpdateDebugLevel(1, 0, 0);
    EXPECT_EQ(NRXGetLogMask(), 0x08u);
    EXPECT_EQ(NRXGetLANSyncFlag(), 0);
    NRXUnInitialization();
    EXPECT_EQ(NRXGetLogId(), -1);

    // No folder, or no log wanted: lines still reach the debugger.
    NRXInitialization(3, nullptr, 0, 1, 0, 0);
    EXPECT_EQ(NRXGetLogId(), -1);
    NRXInitialization(3, WinPath(m_logFolder).c_str(), 0, 0, 0, 0);
    EXPECT_EQ(NRXGetLogId(), -1);
    win32test::ClearDebugOutput();
    NRX_LOG(NRX_LOG_DETAIL, L"only the debugger");
    EXPECT_NE(DebugText().find(L"[TelvaNRX] only the debugger\n"), std::wstring::npos);
}

TEST_F(NRXLog_, LinesTheirTagsAndTheirDestinations) {
    const int autoTest = vCreateAsyncLogger(WinPath(m_logFolder + "/AutoTest.log").c_str(), 0, 0);
    ASSERT_GE(autoTest, 0);
    NRXSetAutoTestLog(autoTest);
    win32test::ClearDebugOutput();
    NRXLog(NRX_LOG_AUTOTEST, L"[LOGINLOG] %s", L"login");
    NRXLog(NRX_LOG_DETAIL, L"plain");
    NRXLogShare(NRX_LOG_AUTOTEST, L"shared");
    NRXLogWebSocket(NRX_LOG_AUTOTEST, L"socket");
    const auto lines = win32test::DebugOutput();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(L" [TelvaNRX][AutoTest] [LOGINLOG] login\n"), std::wstring::npos) << lines[0];
    EXPECT_NE(lines[1].find(L" [TelvaNRX] plain\n"), std::wstring::npos);
    EXPECT_NE(lines[2].find(L" [TelvaNRXShare][AutoTest] shared\n"), std::wstring::npos);
    EXPECT_NE(lines[3].find(L" [TelvaWebSocket] socket\n"), std::wstring::npos);
    // "yyyy-mm-dd hh:mm:ss.mmm " before the tag.
    EXPECT_EQ(lines[1].find(L" [TelvaNRX]"), 23u) << lines[1];
    EXPECT_EQ(lines[1][4], L'-');
    EXPECT_EQ(lines[1][19], L'.');

    NRXUnInitialization();
    vDestroyAsyncLogger(autoTest);
    std::ifstream in(m_logFolder + "/AutoTest.log", std::ios::binary);
    const std::string autoTestText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string layerText = LogFileText();
    EXPECT_NE(autoTestText.find("[LOGINLOG] login"), std::string::npos);
    EXPECT_EQ(layerText.find("[LOGINLOG]"), std::string::npos)
        << "an AutoTest line goes to the AutoTest log only";
    EXPECT_NE(layerText.find("[TelvaNRX] plain"), std::string::npos);
    EXPECT_NE(layerText.find("[TelvaWebSocket] socket"), std::string::npos);
    EXPECT_EQ(layerText.find("shared"), std::string::npos) << "the share writer reaches the debugger only";
}

TEST_F(NRXLog_, LongBodyIsCutAndTheLineStillEnds) {
    win32test::ClearDebugOutput();
    const std::wstring body(10000, L'x');
    NRXLog(NRX_LOG_DETAIL, L"%s", body);
    const auto lines = win32test::DebugOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), static_cast<size_t>(NRX_LOG_LINE_MAX));
    EXPECT_EQ(lines[0].back(), L'\n');
    EXPECT_EQ(lines[0][lines[0].size() - 2], L'x');
}

// The context operations.

TEST(NRXAuthContext_, CloneCopiesTheSessionButNotTheFoundProxyOrAcl) {
    ContextPtr source = WithTeamFolders(MakeContext(L"--", 1, 1), true);
    NRXSetAuthContextText(&source->lpVToken, L"token-1");
    source->bFastCGI = 1;
    source->bEnableACL = 1;
    source->bProxyFound = 1;
    source->dwProxyMode = 2;
    nrxtest::SetText(source->szProxyServer, L"proxy:3128");
    nrxtest::SetText(source->szSlaveID, L"S1");

    NRXAuthContext* copy = nullptr;
    ASSERT_EQ(NRXCloneAuthContext(source.get(), &copy), 1);
    ContextPtr owned(copy);
    EXPECT_STREQ(copy->lpSid, L"--") << "a logged-out context clones too";
    EXPECT_STREQ(copy->lpVToken, L"token-1");
    EXPECT_NE(copy->lpSid, source->lpSid);
    EXPECT_EQ(copy->bSSL, 1);
    EXPECT_EQ(copy->bSyncCGI, 1);
    EXPECT_EQ(copy->bFastCGI, 1);
    EXPECT_EQ(copy->bEnableACL, 0);
    EXPECT_EQ(copy->bProxyFound, 0);
    EXPECT_EQ(copy->dwProxyMode, 2);
    EXPECT_STREQ(copy->szProxyServer, L"proxy:3128");
    EXPECT_STREQ(copy->szSlaveID, L"S1");
    EXPECT_STREQ(copy->szUserAgent, L"TelvaTest/1.0");
    ASSERT_EQ(copy->nTeamFolderCount, 2);
    EXPECT_STREQ(copy->lppOriPathList[1], L"/home/.Telva/TeamB/");
    EXPECT_STREQ(copy->lppTeamFolderPathList[1], L"vtf://T2/");
    ASSERT_NE(copy->lppTeamFolderSlaveIDList, nullptr);
    EXPECT_STREQ(copy->lppTeamFolderSlaveIDList[0], L"s1");
}

TEST(NRXAuthContext_, CloneRefusals) {
    NRXAuthContext* copy = nullptr;
    EXPECT_EQ(NRXCloneAuthContext(nullptr, &copy), 8);
    ContextPtr source = MakeContext(L"");
    EXPECT_EQ(NRXCloneAuthContext(source.get(), nullptr), 8);
    NRXAuthContext* untouched = reinterpret_cast<NRXAuthContext*>(0x1);
    EXPECT_EQ(NRXCloneAuthContext(source.get(), &untouched), 0) << "no session id, no clone";
    EXPECT_EQ(untouched, reinterpret_cast<NRXAuthContext*>(0x1));

    // A team-folder entry that is empty ends the clone.
    ContextPtr broken = WithTeamFolders(MakeContext(L"sid"), false);
    broken->lppOriPathList[1][0] = 0;
    EXPECT_EQ(NRXCloneAuthContext(broken.get(), &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<NRXAuthContext*>(0x1));
}

TEST(NRXAuthContext_, TeamFolderUpdates) {
    ContextPtr c = WithTeamFolders(MakeContext(L"sid"), true);
    EXPECT_EQ(c->nTeamFolderCount, 2);
    EXPECT_EQ(NRXUpdateTeamFolderInfo(nullptr, 0, nullptr, nullptr, nullptr), 8);

    EXPECT_EQ(NRXUpdateTeamFolderInfo(c.get(), 0, nullptr, nullptr, nullptr), 0)
        << "count 0 empties the lists";
    EXPECT_EQ(c->nTeamFolderCount, 0);
    EXPECT_EQ(c->lppOriPathList, nullptr);

    LPCWSTR origins[] = {L"/home/.Telva/TeamA/", L""};
    LPCWSTR teams[] = {L"/Team/A/", L"/Team/B/"};
    EXPECT_EQ(NRXUpdateTeamFolderInfo(c.get(), 2, origins, teams, nullptr), -1) << "an empty origin path";
    EXPECT_EQ(c->nTeamFolderCount, 0);
    EXPECT_EQ(c->lppTeamFolderPathList, nullptr);
    EXPECT_STREQ(c->lpSid, L"sid") << "the session stays usable";

    // A cluster session without slave ids keeps no team folders.
    nrxtest::SetText(c->szSlaveID, L"S1");
    LPCWSTR good[] = {L"/home/.Telva/TeamA/", L"/home/.Telva/TeamB/"};
    EXPECT_EQ(NRXUpdateTeamFolderInfo(c.get(), 2, good, teams, nullptr), 0);
    EXPECT_EQ(c->nTeamFolderCount, 0);
}

TEST(NRXAuthContext_, ResetSid) {
    ContextPtr c = MakeContext(L"abcdef");
    NRXResetSid(c.get());
    EXPECT_STREQ(c->lpSid, L"--");
    ContextPtr none = MakeContext(L"");
    NRXResetSid(none.get());
    EXPECT_EQ(none->lpSid, nullptr) << "only a present session id is replaced";
    NRXResetSid(nullptr);
    NRXFreeAuthContext(nullptr);
}

} // namespace
