// The update check without a network: version and build comparison, the manifest's entries
// judged against this program (version 5.1.2, build 1025) and the running Windows, the
// server settings read from the registry, and the tray window's handling of outcomes (the
// rollout seed and buckets, the notices, the schedule on the manual clock, a manual check
// that meets a running one).
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaUtils.h"
#include "TrayDialog.h"
#include "UpdateCheckSupport.h"

#include "Debug.h"
#include "MachineRecord.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using telvatest::ManifestChecker;
using telvatest::ManifestEntry;
using telvatest::ReleaseManifest;
using win32test::UiDriver;

// Counts the captured lines that contain `text`, not its occurrences: a line that holds it twice
// still adds 1. The match is a plain substring, so a short text such as "Not Supported" takes in
// both the minimum and the maximum messages.
int Logged(const std::wstring& text) {
    int n = 0;
    for (const std::wstring& line : win32test::DebugOutput())
        n += line.find(text) != std::wstring::npos ? 1 : 0;
    return n;
}

TEST(UpdateCompare, VersionsCompareByTheirPartsAndBuildsByTheirFirstFourDigits) {
    // The parts compare as numbers: 5.10.0 is above 5.9.9 because 10 is more than 9, though as
    // text it would sort below. What follows the version in brackets does not count. -2 means
    // "cannot be compared", which callers must keep apart from -1, "older".
    const struct {
        const wchar_t *a, *b;
        int expected;
    } versions[] = {
        {L"5.1.2", L"5.1.3", -1},       {L"5.1.3", L"5.1.2", 1},         {L"5.10.0", L"5.9.9", 1},
        {L"5.1.2 (beta)", L"5.1.2", 0}, {L"5.1.2", L"5.1.3 (rc 1)", -1}, {L"5.1", L"5.1.0", -2},
        {L"6.0.0", L"5.9", -2}, // a decided first part does not make up for a missing one
        {L"5..2", L"5.0.2", 0}, // an empty part counts as 0
    };
    for (const auto& c : versions)
        EXPECT_EQ(UpdateNotification::_CompareVersion(c.a, c.b), c.expected) << c.a << " / " << c.b;
    // The first four characters are taken as a number, so 99 is below 1000. When they are equal a
    // fifth character decides: 10255 and 1025 both start with 1025, and the extra 5 makes the
    // first one later, just as a letter does.
    const struct {
        const wchar_t *a, *b;
        int expected;
    } builds[] = {
        {L"1025", L"1101", -1},  {L"1101", L"1025", 1}, {L"1025a", L"1025", 1},
        {L"1025", L"1025b", -1}, {L"1025", L"1025", 0}, {L"10255", L"1025", 1}, // the fifth character
        {L"99", L"1000", -1},
    };
    for (const auto& c : builds)
        EXPECT_EQ(UpdateNotification::_CompareBuildNumber(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// The checks here count log lines and depend on the Windows version in the machine record. So the
// fixture captures the debug output, opens the log mask for errors and information, and drops the
// cached version before and after each test, which keeps one test's altered record out of the
// next.
class UpdateCheckTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        telvatest::ResetTelvaUtilsVersionCache();
    }
    void TearDown() override {
        // The mask goes back to a fixed value, not to one remembered in SetUp. The base class is
        // torn down last, in the reverse order of SetUp.
        SetTelvaDebugMask(0x0003);
        telvatest::ResetTelvaUtilsVersionCache();
        TelvaTest::TearDown();
    }
    ManifestChecker checker;
};

// Application, company and platform names must match to the letter: a change of case alone is
// enough for the entry to be passed over.
TEST_F(UpdateCheckTest, OnlyThisProductsWindowsBuildsAreJudged) {
    const std::vector<ManifestEntry> newer = {{"5.1.3", "1101"}};
    const struct {
        const char* what;
        std::string manifest;
        int newerFlag;
    } cases[] = {
        {"the product", ReleaseManifest(newer), 1},
        {"another application", ReleaseManifest(newer, "com.vorn.Telva"), 0},
        {"another company", ReleaseManifest(newer, "com.vorn.telva", "vorn"), 0},
        {"another platform", ReleaseManifest(newer, "com.vorn.telva", "Vorn", "windows"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManifestChecker fresh;
        // A result of 1 means that the manifest was read, not that something newer was found. A
        // manifest without a matching entry gives 1 too, and m_nNewer tells the two apart.
        ASSERT_EQ(fresh.Check(c.manifest), 1);
        EXPECT_EQ(fresh.m_nNewer, c.newerFlag);
    }
    // A manifest that no longer offers a build this program can be compared with leaves
    // nothing of an earlier find: neither its flag nor its addresses.
    const struct {
        const char* what;
        std::string manifest;
    } withdrawn[] = {
        {"no longer the product", ReleaseManifest(newer, "com.vorn.telva", "vorn")},
        {"no Windows build", ReleaseManifest(newer, "com.vorn.telva", "Vorn", "Mac")},
        {"no comparable build", ReleaseManifest({{"5.1", "1101"}})},
    };
    // Here the same checker is used twice on purpose. The first check fills the flag and the
    // address list, and the second must empty both. The version 5.1 has two parts against the
    // program's three, so it compares as -2 and counts as no entry at all.
    for (const auto& c : withdrawn) {
        SCOPED_TRACE(c.what);
        ManifestChecker earlier;
        ASSERT_EQ(earlier.Check(ReleaseManifest(newer)), 1);
        ASSERT_EQ(earlier.m_nNewer, 1);
        EXPECT_EQ(earlier.m_strProductName, L"Telva");
        EXPECT_EQ(earlier.m_strInternalProductName, L"TelvaClient");
        ASSERT_EQ(earlier.Check(c.manifest), 1);
        EXPECT_EQ(earlier.m_nNewer, 0);
        std::vector<CString> urls;
        earlier._GetDownloadURL(urls);
        EXPECT_TRUE(urls.empty());
    }
}

// The order of the entries matters, not the highest version: with 5.1.3 followed by 5.1.1 the
// second entry overrides the first and nothing newer is reported. The build is looked at when the
// versions are equal, which is why 5.1.1 with build 9999 is still older.
TEST_F(UpdateCheckTest, TheLastComparableEntryDecidesAgainstTheOwnVersionAndBuild) {
    const struct {
        const char* what;
        std::vector<ManifestEntry> entries;
        int newerFlag;
        // The version of the last entry that could be compared. It is set even when that entry is
        // not newer, so a filled m_ChosenEntry does not by itself mean an update.
        const wchar_t* chosen;
    } cases[] = {
        {"a newer version", {{"5.1.3", ""}}, 1, L"5.1.3"},
        {"an older version", {{"5.1.1", "9999"}}, 0, L"5.1.1"},
        {"the same build", {{"5.1.2", "1025"}}, 0, L"5.1.2"},
        {"a later build", {{"5.1.2", "1101"}}, 1, L"5.1.2"},
        {"a lettered build", {{"5.1.2", "1025a"}}, 1, L"5.1.2"},
        {"no build to compare", {{"5.1.2", ""}}, 0, L"5.1.2"},
        {"newer, then older", {{"5.1.3", ""}, {"5.1.1", ""}}, 0, L"5.1.1"},
        {"older, then newer", {{"5.1.1", ""}, {"5.1.3", ""}}, 1, L"5.1.3"},
        {"an incomparable one is passed over", {{"5.1.3", ""}, {"5.1", ""}}, 1, L"5.1.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManifestChecker fresh;
        ASSERT_EQ(fresh.Check(ReleaseManifest(c.entries)), 1);
        EXPECT_EQ(fresh.m_nNewer, c.newerFlag);
        EXPECT_EQ(fresh.m_ChosenEntry.strVersion, c.chosen);
        EXPECT_EQ(fresh.m_strOwnVersion, L"5.1.2");
        EXPECT_EQ(fresh.m_strOwnBuild, L"1025");
    }
}

TEST_F(UpdateCheckTest, OnlyHttpsProgramsAreOffered) {
    ManifestEntry entry{"5.1.3", ""};
    // Two of the five pass. The scheme and the ending are matched without regard to case; the
    // others fail on the .msi ending, on plain http, and on an ending "exe" without its dot. The
    // accepted addresses keep the manifest's order.
    entry.urls = {"https://a.test/Setup.exe", "HTTPS://b.test/SETUP.EXE", "https://c.test/Setup.msi",
                  "http://d.test/Setup.exe", "https://e.test/exe"};
    ASSERT_EQ(checker.Check(ReleaseManifest({entry})), 1);
    std::vector<CString> urls;
    checker._GetDownloadURL(urls);
    EXPECT_EQ(urls, (std::vector<CString>{L"https://a.test/Setup.exe", L"HTTPS://b.test/SETUP.EXE"}));
    EXPECT_EQ(Logged(L"UpdateNotification::_GetDownloadURL URL (2)"), 1);
}

TEST_F(UpdateCheckTest, ServersTakeTheServerLimitsAndOtherWindowsTheWorkstationOnes) {
    // The record plays Windows 10 (10.0.19045).
    const struct {
        const char* what;
        BYTE productType;
        // The fields are filled by position: version, build, addresses, deployment, then the
        // workstation minimum, server minimum, workstation maximum and server maximum. The empty
        // braces replace the default address with an empty list. A new field in ManifestEntry
        // before the limits would shift every limit in this table.
        ManifestEntry entry;
        int newerFlag;
        // The message expected in the log, or null when no "Not Supported" line of either kind may
        // appear. The last case also shows that a maximum of 10.0 admits 10.0.19045: the build
        // number does not put the system above the limit.
        const wchar_t* line;
    } cases[] = {
        {"workstation below its minimum",
         VER_NT_WORKSTATION,
         {"5.1.3", "", {}, "", "11.0"},
         0,
         L"UpdateNotification::_CheckUpdate Not Supported OS(minVersion=11.0)"},
        {"workstation, a server minimum only",
         VER_NT_WORKSTATION,
         {"5.1.3", "", {}, "", "", "11.0"},
         1,
         nullptr},
        {"workstation above its maximum",
         VER_NT_WORKSTATION,
         {"5.1.3", "", {}, "", "", "", "6.3"},
         0,
         L"UpdateNotification::_CheckUpdate Not Supported Max OS(minVersion=6.3)"},
        {"server below its minimum",
         VER_NT_SERVER,
         {"5.1.3", "", {}, "", "", "11.0"},
         0,
         L"UpdateNotification::_CheckUpdate Not Supported OS(minVersion=11.0)"},
        {"server, a workstation minimum only", VER_NT_SERVER, {"5.1.3", "", {}, "", "11.0"}, 1, nullptr},
        {"server above its maximum",
         VER_NT_SERVER,
         {"5.1.3", "", {}, "", "", "", "", "6.3"},
         0,
         L"UpdateNotification::_CheckUpdate Not Supported Max OS(minVersion=6.3)"},
        {"domain controller, workstation limits",
         VER_NT_DOMAIN_CONTROLLER,
         {"5.1.3", "", {}, "", "11.0", "6.1"},
         0,
         L"UpdateNotification::_CheckUpdate Not Supported OS(minVersion=11.0)"},
        {"limits that fit", VER_NT_WORKSTATION, {"5.1.3", "", {}, "", "6.1", "", "10.0"}, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order counts: the product type is changed first and the cached version dropped after
        // it, or the check could still judge by the previous case's Windows. The log is cleared so
        // that the count of 1 belongs to this case alone.
        win32test::MachineRecordForTest().productType = c.productType;
        telvatest::ResetTelvaUtilsVersionCache();
        win32test::ClearDebugOutput();
        ManifestChecker fresh;
        ASSERT_EQ(fresh.Check(ReleaseManifest({c.entry})), 1);
        EXPECT_EQ(fresh.m_nNewer, c.newerFlag);
        if (c.line)
            EXPECT_EQ(Logged(c.line), 1);
        else
            EXPECT_EQ(Logged(L"Not Supported"), 0);
    }
}

TEST_F(UpdateCheckTest, AFailedDownloadOrUnreadableManifestIsNoResult) {
    const struct {
        const char* what;
        int failure;
        std::string manifest;
        // The value expected in the caller's flag: 1 for a refused certificate, 0 for the other
        // failures, unreadable manifests included.
        int secure;
    } cases[] = {
        {"not sent", UPDATE_DOWNLOAD_NOT_SENT, "", 0},
        {"certificate refused", UPDATE_DOWNLOAD_SECURE_FAILURE, "", 1},
        {"another root element", 0, "<DocRoot/>", 0},
        {"no XML", 0, "<docRoot><utility>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManifestChecker fresh;
        fresh.failure = c.failure;
        fresh.manifest = c.manifest;
        // Starts at -1, a value no case expects, so the comparison also proves that _CheckUpdate
        // writes the flag when it fails. Check() is not used here because it keeps the flag to
        // itself.
        int secure = -1;
        EXPECT_EQ(fresh._CheckUpdate(&secure), 0);
        EXPECT_EQ(secure, c.secure);
    }
}

// The settings are read again at each _LoadServerSettings call, so a registry write takes effect
// at the next load. The steps build on each other: values written earlier in the test stay in
// force for the later ones.
TEST_F(UpdateCheckTest, TheServerAndProxyComeFromTheRegistry) {
    telvatest::FakeMainWindow window;
    CString host, path;
    int secure = -1;
    checker._LoadServerSettings(host, path, secure);
    EXPECT_EQ(host, L"update.vorn.com");
    EXPECT_EQ(path, L"/SoftwareReleaseS.xml");
    EXPECT_EQ(secure, 1);
    EXPECT_EQ(checker.m_nProxyMode, 1);
    EXPECT_TRUE(checker.m_strProxyAddress.IsEmpty());

    // The region is taken from the main window and picks the default host. Once SoftwareInfoHost
    // is set, further down, that name wins although the region is still 2.
    window.m_region = 2;
    checker._LoadServerSettings(host, path, secure);
    EXPECT_EQ(host, L"update.vorn.com.cn") << "the second region's server";

    // Switching TLS off also swaps the default path for its plain counterpart.
    telvatest::SetDword(L"", L"SoftwareInfoSSL", 0);
    checker._LoadServerSettings(host, path, secure);
    EXPECT_EQ(secure, 0);
    EXPECT_EQ(path, L"/SoftwareRelease.xml") << "the plain path of the default one";
    telvatest::SetText(L"", L"SoftwareInfoHost", L"updates.telva.test");
    telvatest::SetText(L"", L"SoftwareInfoPath", L"/Other.xml");
    checker._LoadServerSettings(host, path, secure);
    EXPECT_EQ(host, L"updates.telva.test");
    EXPECT_EQ(path, L"/Other.xml") << "a path of its own stays";

    const struct {
        const char* what;
        DWORD mode;
        const wchar_t* server;
        DWORD port;
        int expectedMode;
        const wchar_t* address;
    } proxies[] = {
        {"manual", 2, L"127.0.0.1", 3128, 2, L"127.0.0.1:3128"},
        {"manual, port 0", 2, L"127.0.0.1", 0, 2, L"127.0.0.1:8080"},
        {"manual, port 65536", 2, L"127.0.0.1", 65536, 2, L"127.0.0.1:8080"},
        {"manual without a server", 2, L"", 3128, 1, L""},
        {"automatic", 1, L"127.0.0.1", 3128, 1, L""},
    };
    for (const auto& c : proxies) {
        SCOPED_TRACE(c.what);
        telvatest::SetDword(L"Settings\\Proxy", L"Mode", c.mode);
        // The automatic case writes its server and port under the Auto names, and still expects an
        // empty address: in mode 1 a configured automatic server does not become the checker's
        // proxy address.
        telvatest::SetText(L"Settings\\Proxy", c.mode == 2 ? L"ProxyServer" : L"AutoProxyServer", c.server);
        telvatest::SetDword(L"Settings\\Proxy", c.mode == 2 ? L"ProxyPort" : L"AutoProxyPort", c.port);
        checker._LoadServerSettings(host, path, secure);
        EXPECT_EQ(checker.m_nProxyMode, c.expectedMode);
        EXPECT_EQ(checker.m_strProxyAddress, c.address);
    }

    // The password is the store's sealed secret; it counts only with authentication on.
    telvatest::SetManualProxy(L"127.0.0.1", 3128, L"proxy-user", L"Proxy-P\u00E4ss");
    checker._LoadServerSettings(host, path, secure);
    EXPECT_EQ(checker.m_strProxyUserName, L"proxy-user");
    EXPECT_EQ(checker.m_strProxyPassword, L"Proxy-P\u00E4ss");
    // This changes the stored name and leaves the sealed password as it was. The name is part of
    // the sealing, so a changed user name needs the password sealed again.
    telvatest::SetText(L"Settings\\Proxy", L"ProxyUsername", L"someone-else");
    checker._LoadServerSettings(host, path, secure);
    EXPECT_TRUE(checker.m_strProxyPassword.IsEmpty()) << "sealed under another name it does not open";
    // The name and the sealed password are still in the registry. With authentication off both
    // members must come back empty, which also shows that a load overwrites what an earlier one
    // left in the checker.
    telvatest::SetDword(L"Settings\\Proxy", L"ProxyAuth", 0);
    checker._LoadServerSettings(host, path, secure);
    EXPECT_TRUE(checker.m_strProxyUserName.IsEmpty());
    EXPECT_TRUE(checker.m_strProxyPassword.IsEmpty());
}

// ---- the tray window's side

class UpdateTrayTest : public telvatest::ControlTest {
protected:
    // With the manual clock, time stands still until a test moves it, so timer distances can be
    // compared exactly and no scheduled check starts by itself.
    void SetUp() override {
        ControlTest::SetUp();
        win32test::SetClockMode(win32test::ClockMode::Manual());
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        m_app.m_pMainWnd = &m_tray;
        // Whatever check starts goes to a loopback port where nothing listens.
        telvatest::SetText(L"", L"SoftwareInfoHost", L"updates.telva.test");
        telvatest::SetManualProxy(L"127.0.0.1", static_cast<DWORD>(telvatest::ClosedLoopbackPort()));
    }
    void TearDown() override {
        // The application lets go of the window before it is destroyed. The handle is tested
        // because a test may have destroyed the window already. Quit messages are then taken from
        // the queue, so that they cannot end the message handling of a later test.
        m_app.m_pMainWnd = nullptr;
        if (m_tray.GetSafeHwnd())
            m_tray.DestroyWindow();
        telvatest::DropQuitMessages();
        SetTelvaDebugMask(0x0003);
        ControlTest::TearDown();
    }
    // Not part of SetUp, so that a test can write settings the window reads while it is being
    // made. A failed assertion leaves this helper, not the test that called it.
    void Create() { ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr)); }
    // An outcome handed over as the checker hands it, then the window's messages run.
    void Deliver(UpdateCheckResult result) {
        // OnUpdateCheckResult is static and finds its window through this context value. `result`
        // is a copy, so the outcome in a caller's table stays unchanged.
        result.ullContext = reinterpret_cast<ULONGLONG>(&m_tray);
        CTrayDialog::OnUpdateCheckResult(&result);
        UiDriver().Settle();
    }
    static UpdateCheckResult Outcome(int success, int newer, int secure = 0, const char* deployment = "") {
        UpdateCheckResult r;
        r.nSuccess = success;
        r.nNewer = newer;
        r.nSecureChannelFailure = secure;
        r.strDeployment = deployment;
        // A successful outcome carries an address even when nothing is newer, as the forced cases
        // need one to offer. Tests of a missing address clear the list themselves.
        if (success)
            r.DownloadURLs = {L"https://updates.telva.test/Telva-Setup.exe"};
        return r;
    }
    // Milliseconds until the window's next timer, -1 when none is set.
    static LONGLONG NextTimerMs() {
        const LONGLONG due = win32test::NextTimerDueNs();
        // The due time and the clock are both in nanoseconds; the division drops the fraction of a
        // millisecond.
        return due < 0 ? -1 : (due - win32::ClockNowNs()) / 1000000;
    }
    // Runs the window's messages on the real clock until `done` holds (at most 10 s).
    template <class Done> bool RunUntil(Done done) {
        // The clock stays real after the return, so later timer distances shrink as time passes
        // and need a range. The 10 s are 200 rounds of up to 50 ms; an arriving message ends a
        // round early, so a busy queue uses them up sooner. The condition is tested once more
        // after the last round.
        win32test::SetClockMode(win32test::ClockMode::Real());
        for (int i = 0; i < 200 && !done(); ++i) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            UiDriver().Settle();
        }
        return done();
    }

    // The order of these three members matters: they are destroyed from the last to the first, so
    // the tray goes while the application and the main window still exist.
    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    CTrayDialog m_tray{IDD_TELVA_DIALOG, nullptr};
};

TEST_F(UpdateTrayTest, TheFirstCheckComesAMinuteOrTwoAfterTheWindowIsMadeUnlessSwitchedOff) {
    Create();
    // The delay is not one fixed value, so the test accepts anything from 60000 up to but not
    // including 120000 ms. The log gives whole minutes, hence the 1 for the whole range.
    const LONGLONG first = NextTimerMs();
    EXPECT_GE(first, 60000);
    EXPECT_LT(first, 120000);
    EXPECT_EQ(Logged(L"CTrayDialog::_SetUpdateCheckTimer (1)/min"), 1);
    m_tray.DestroyWindow();
    EXPECT_EQ(NextTimerMs(), -1);

    // The setting is in place before the window is made again, so creation itself must refuse to
    // arm the timer. The later change to 1 is seen by the same window, since IsUpdateCheckEnabled
    // reads the present value.
    telvatest::SetDword(L"Settings\\Advanced", L"EnableCheckforUpdate", 0);
    Create();
    EXPECT_EQ(NextTimerMs(), -1) << "no check is scheduled";
    EXPECT_FALSE(m_tray.IsUpdateCheckEnabled());
    telvatest::SetDword(L"Settings\\Advanced", L"EnableCheckforUpdate", 1);
    EXPECT_TRUE(m_tray.IsUpdateCheckEnabled());
}

TEST_F(UpdateTrayTest, TheNoticeFollowsTheKindOfCheckAndItsOutcome) {
    Create();
    const struct {
        const char* what;
        int manual;
        UpdateCheckResult outcome;
        DWORD force, silent;
        // The notices this case adds: 6 offers a build after a manual check and 7 after an
        // automatic one, 8 answers a manual check that found nothing or failed, and 9 one whose
        // certificate was refused. An automatic check that fails adds none.
        std::vector<int> prompts;
    } cases[] = {
        {"manual, newer", 1, Outcome(1, 1), 0, 0, {6}},
        {"manual, none newer", 1, Outcome(1, 0), 0, 0, {8}},
        {"manual, none newer but forced", 1, Outcome(1, 0), 1, 0, {6}},
        {"manual, failed", 1, Outcome(0, 0), 0, 0, {8}},
        {"manual, certificate refused", 1, Outcome(0, 0, 1), 0, 0, {9}},
        {"automatic, newer", 0, Outcome(1, 1), 0, 0, {7}},
        {"automatic, newer but silenced", 0, Outcome(1, 1), 0, 1, {}},
        {"automatic, none newer", 0, Outcome(1, 0), 0, 0, {}},
        {"automatic, none newer but forced", 0, Outcome(1, 0), 1, 0, {7}},
        {"automatic, certificate refused", 0, Outcome(0, 0, 1), 0, 0, {}},
    };
    // The main window keeps all its prompts, so each case compares just the tail. After the first
    // two cases the list is 6, 8; the third makes it 6, 8, 6, and with `seen` at 2 the part
    // compared is 6.
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        telvatest::SetDword(L"", L"ForceDownloadVersion", c.force);
        telvatest::SetDword(L"", L"NotShowAppUpdateWarningMsg", c.silent);
        m_tray.m_nManualCheckKind = c.manual;
        Deliver(c.outcome);
        const std::vector<int> all = m_window.Prompts();
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(seen), all.end()), c.prompts);
        seen = all.size();
        // The handler sets the kind back to 0, so the next outcome counts as automatic unless a
        // new manual check is asked for.
        EXPECT_EQ(m_tray.m_nManualCheckKind, 0);
        if (c.manual) {
            // Forcing changes the notice, not this value: the forced manual case shows prompt 6
            // while nAvailable stays 0.
            EXPECT_EQ(m_tray.m_UpdateResult.nAvailable, c.outcome.nNewer)
                << "a manual check sets what is available";
        }
    }
}

TEST_F(UpdateTrayTest, AnAutomaticFindReachesOnlyTheRolloutsBuckets) {
    Create();
    // One digit for each of the 16 seeds, read by position. Seed 0 meets the 1 at the front and
    // gets the notice; seed f is position 15, where the digit is 0. The seed is the last hex digit
    // of DeploymentTest, so 0x1F gives f.
    const char* firstBucketOnly = "1000000000000000";
    telvatest::SetDword(L"", L"DeploymentTest", 0x10); // seed 0
    Deliver(Outcome(1, 1, 0, firstBucketOnly));
    EXPECT_EQ(m_window.Prompts(), (std::vector<int>{7}));

    telvatest::SetDword(L"", L"DeploymentTest", 0x1F); // seed f
    Deliver(Outcome(1, 1, 0, firstBucketOnly));
    EXPECT_EQ(m_window.Prompts(), (std::vector<int>{7})) << "bucket 15 is not offered the build";
    EXPECT_EQ(Logged(L"CTrayDialog::OnUpdateNotify UID(f) Deployment(1000000000000000)"), 1);
    EXPECT_EQ(Logged(L"CTrayDialog::OnUpdateNotify seed(15)(0) Ignored new build notify"), 1);
    // The outcome came in with nNewer at 1; the handler takes it back when the bucket is left out.
    EXPECT_EQ(m_tray.m_UpdateResult.nNewer, 0);

    m_tray.m_nManualCheckKind = 1;
    Deliver(Outcome(1, 1, 0, firstBucketOnly));
    EXPECT_EQ(m_window.Prompts(), (std::vector<int>{7, 6})) << "a manual check ignores the rollout";
}

TEST_F(UpdateTrayTest, TheSeedComesFromTheRegistryTheFirmwareOrTheLoginId) {
    // The login id hashes the first adapter's address: one the record gives.
    win32::AdapterRecord adapter;
    adapter.name = "eth0";
    adapter.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    adapter.ipAddress = "127.0.0.2";
    win32test::MachineRecordForTest().adapters = std::vector<win32::AdapterRecord>{adapter};
    CString uid;
    ASSERT_TRUE(TelvaUtils::CreateNRXLoginUID3(uid, L"Telva"));
    // The expected seed comes from the same login id the window will build, so the test does not
    // depend on how the address is hashed.
    const WCHAR loginSeed = uid[uid.GetLength() - 1];
    // BIOS information (type 0, its strings), then system information of `length` bytes
    // whose UUID ends at offset 23 with 0x3C.
    auto table = [](BYTE length) {
        // Each structure starts with its type, its length and a two-byte handle. The strings
        // follow, closed by an additional zero byte, which is why BIOS ends in two.
        std::vector<uint8_t> t = {0, 4, 0, 0, 'B', 'I', 'O', 'S', 0, 0};
        std::vector<uint8_t> system(length, 0);
        system[0] = 1;
        system[1] = length;
        if (length > 23)
            system[23] = 0x3C;
        t.insert(t.end(), system.begin(), system.end());
        // Two zeros close the system structure, which has no strings. Then comes the end-of-table
        // structure, type 127 with length 4, and its own two zeros.
        t.insert(t.end(), {0, 0, 127, 4, 0, 0, 0, 0});
        return t;
    };
    const struct {
        const char* what;
        bool registry;
        std::optional<std::vector<uint8_t>> smbios;
        WCHAR seed;
        // The firmware's line has the same wording as the registry's, so the value tells them
        // apart: 1f gives seed f, and the byte 3c gives c. The login id lines are matched by their
        // beginning, as the id itself varies with the hash.
        const wchar_t* line;
    } cases[] = {
        {"the test value", true, table(27), L'f',
         L"CTrayDialog::GetCanaryDeploymentSeed Register(DeploymentTest)(f)"},
        {"the system UUID", false, table(27), L'c',
         L"CTrayDialog::GetCanaryDeploymentSeed Register(DeploymentTest)(3c)"},
        {"a UUID cut short", false, table(24), loginSeed, L"CTrayDialog::GetCanaryDeploymentSeed LoginUID("},
        {"no firmware table", false, std::nullopt, loginSeed,
         L"CTrayDialog::GetCanaryDeploymentSeed LoginUID("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY root = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TELVA_DEFAULT_REG_ROOT, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &root, nullptr),
                  0);
        // The registry value outranks the firmware and the login id, so one left by an earlier
        // case would hide the source under test. The result is ignored because the value may not
        // exist.
        RegDeleteValueW(root, L"DeploymentTest");
        RegCloseKey(root);
        if (c.registry)
            telvatest::SetDword(L"", L"DeploymentTest", 0x1F);
        win32test::MachineRecordForTest().smbiosTable = c.smbios;
        win32test::ClearDebugOutput();
        EXPECT_EQ(m_tray.GetCanaryDeploymentSeed(), c.seed);
        EXPECT_EQ(Logged(c.line), 1);
        EXPECT_EQ(Logged(std::wstring(L"CTrayDialog::GetCanaryDeploymentSeed Seed(") + c.seed + L")"), 1);
    }
}

TEST_F(UpdateTrayTest, EachOutcomeArmsTheNextCheckByTheSetting) {
    Create();
    Deliver(Outcome(1, 0));
    // The new timer takes the place of the one set at creation; were that one still pending, the
    // nearest timer would be a minute or two away.
    EXPECT_EQ(NextTimerMs(), 86400000) << "a day";
    telvatest::SetDword(L"", L"SoftwareCheckUpdateIntervalSec", 3600);
    Deliver(Outcome(0, 0));
    EXPECT_EQ(NextTimerMs(), 3600000);
    EXPECT_EQ(Logged(L"CTrayDialog::OnUpdateNotify TELVA_CHECK_UPDATE_INTERVAL_SEC(3600)"), 1);
    telvatest::SetDword(L"", L"SoftwareCheckUpdateIntervalSec", 0);
    Deliver(Outcome(1, 0));
    EXPECT_EQ(NextTimerMs(), 86400000) << "0 is the default";
    // This outcome must also remove the day-long timer armed by the one before, not merely skip
    // setting a new one.
    m_window.m_bUpdateCheckSetting = FALSE;
    Deliver(Outcome(1, 0));
    EXPECT_EQ(NextTimerMs(), -1) << "switched off, nothing is armed";
}

TEST_F(UpdateTrayTest, AnUpdateIsAvailableWithAnAddressOrWhenForced) {
    Create();
    EXPECT_FALSE(m_tray.IsUpdateAvailable());
    m_tray.m_nManualCheckKind = 1;
    Deliver(Outcome(1, 1));
    EXPECT_TRUE(m_tray.IsUpdateAvailable());
    // An automatic check that finds the build outside its bucket keeps what the manual one
    // made available.
    telvatest::SetDword(L"", L"DeploymentTest", 0x1F);
    // The manual kind is back at 0, so this outcome is automatic and subject to the rollout. Its
    // nNewer is cleared, but nAvailable keeps the 1 from the manual check.
    Deliver(Outcome(1, 1, 0, "1000000000000000"));
    EXPECT_TRUE(m_tray.IsUpdateAvailable());
    UpdateCheckResult noAddress = Outcome(1, 1);
    noAddress.DownloadURLs.clear();
    m_tray.m_nManualCheckKind = 1;
    Deliver(noAddress);
    EXPECT_FALSE(m_tray.IsUpdateAvailable()) << "nothing to fetch it from";
    // Forcing works at once, with no new outcome and with the address list still empty.
    telvatest::SetDword(L"", L"ForceDownloadVersion", 1);
    EXPECT_TRUE(m_tray.IsUpdateAvailable());
    EXPECT_EQ(m_tray.GetForceDownloadVersion(), 1u);
}

TEST_F(UpdateTrayTest, TheTimerStartsACheckWhoseFailureIsSilent) {
    Create();
    // The first check is due in less than 120000 ms, so this step is sure to reach it. The check
    // itself then needs real time, which RunUntil provides. 1440 minutes are the default day.
    ASSERT_TRUE(UiDriver().AdvanceClock(120000));
    EXPECT_TRUE(RunUntil([] { return Logged(L"CTrayDialog::_SetUpdateCheckTimer (1440)/min") == 1; }))
        << "the check ran and the next one is a day later";
    EXPECT_TRUE(m_window.Prompts().empty());
    EXPECT_EQ(m_tray.m_UpdateResult.nSuccess, 0);
    EXPECT_EQ(Logged(L"UpdateNotification::_DownloadSoftwareReleaseInfo "
                     L"(https://updates.telva.test:443/SoftwareReleaseS.xml)"),
              1);
}

TEST_F(UpdateTrayTest, AManualCheckStopsTheTimerAndARunningCheckAnswersIt) {
    // A proxy that takes the connection and never answers holds the first check.
    telvatest::SilentLoopbackListener silent;
    telvatest::SetManualProxy(L"127.0.0.1", static_cast<DWORD>(silent.Port()));
    Create();
    ASSERT_GT(NextTimerMs(), 0);

    m_tray.CheckUpdateNow(0);
    EXPECT_EQ(NextTimerMs(), -1) << "the pending timer is killed";
    // Waiting for the connection makes certain that the automatic check is under way before the
    // manual one is asked for; without it the second call could come too early and start a check
    // of its own.
    const int held = silent.Accept(10000);
    ASSERT_GE(held, 0) << "the check reached the proxy";
    // The user asks while the automatic check runs: its outcome is the answer.
    m_tray.CheckUpdateNow(1);
    EXPECT_EQ(m_tray.m_nManualCheckKind, 1);
    // Closing the connection makes the held check fail. Since the kind is now manual, that failure
    // is shown as prompt 8 instead of passing silently.
    close(held);
    // The worker clears the event after its outcome went out: no second check runs.
    const HANDLE check = m_tray.m_UpdateNotification.GetCheckEvent();
    // Both conditions are needed: the prompt can appear while the worker is still finishing, and
    // the cleared event shows that it has no second request left. A second check would have added
    // another prompt to the list compared below.
    EXPECT_TRUE(RunUntil(
        [&] { return !m_window.Prompts().empty() && WaitForSingleObject(check, 0) == WAIT_TIMEOUT; }));
    EXPECT_EQ(m_window.Prompts(), (std::vector<int>{8}));
    EXPECT_EQ(m_tray.m_nManualCheckKind, 0);
    const LONGLONG next = NextTimerMs();
    EXPECT_GT(next, 86400000 - 60000) << "armed again after the answer, a day on the real clock";
    EXPECT_LE(next, 86400000);
}

} // namespace
