// The controller's shut-down: its steps in order, the connections closed in parallel on
// one thread each, the shell told to redraw only when a pair may have shown overlays, the
// freed space and the window's place remembered, a worker that ignores its stop flag ended,
// the tray's teardown safe to run twice, a downloaded installer run only once checked, and
// the connections freed only once no walk of another thread is inside one.
#include "ConfigFixture.h"

#include "CloudFileMan.h"
#include "ConfigKey.h"
#include "FakeCloudLibrary.h"
#include "FakePageFactory.h"
#include "FakeTray.h"
#include "TelvaPipeProtocol.h"
#include "WorkerThread.h"

#include "ShellProperties.h"
#include "Threads.h"
#include "UserTestHooks.h"
#include "VCloudFileBinder.h"
#include "InstallerTrust.h"
#include "MachineRecord.h"
#include "SignedFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace {

using configtest::ConfigTest;

// Brings a test dialog up and takes it down again, then reads what the shut-down left behind:
// recorded shell calls, captured log lines, stored values and the dialog's own members. A test
// that needs connections loads them and sets m_prepare before Start, because the hook configures
// the fake connections as they are made; DestroyWindow then runs the shut-down on the test's
// thread. Where a test needs a second run, it calls TearDown and SetUp itself. InstallerAtExitTest
// adds signed installers and a configured publisher to the same sequence.
class ShutdownTest : public ConfigTest {
protected:
    // OnInitDialog is called directly, and the messages left queued are handled before Start
    // returns, so the later start-up stages have run when the test goes on.
    void Start() {
        CreateWindow();
        m_dlg->OnInitDialog();
        RunMessages();
    }
    static std::vector<win32test::ShellNotification> AssocChanges() {
        std::vector<win32test::ShellNotification> found;
        for (const auto& n : win32test::ShellNotifications())
            if (n.event == SHCNE_ASSOCCHANGED)
                found.push_back(n);
        return found;
    }
    // The position of each line in the captured log, in the order given; -1 when missing.
    static std::vector<long> LinePositions(const std::vector<std::wstring>& lines) {
        const std::vector<std::wstring> output = win32test::DebugOutput();
        std::vector<long> positions;
        for (const std::wstring& line : lines) {
            long at = -1;
            // The search stops at the first line that contains the text. The closing bracket
            // matters: CTelvaDlg::OnDestroy() does not match the longer lines that name a step.
            for (size_t i = 0; i < output.size() && at < 0; ++i)
                if (output[i].find(line) != std::wstring::npos)
                    at = static_cast<long>(i);
            positions.push_back(at);
        }
        return positions;
    }

    // An empty sub means the test root itself. A key that cannot be opened counts as a missing
    // value, and a value counts as present if it reads either as text or as a number.
    static bool KeyValueExists(const CString& sub, LPCWSTR name) {
        CConfigKey key;
        CString text;
        DWORD number = 0;
        const CString path = sub.IsEmpty() ? CString(TEST_ROOT) : CString(TEST_ROOT) + L"\\" + sub;
        return key.Open(path) == ERROR_SUCCESS && (key.QueryText(name, text) || key.QueryDword(name, number));
    }

    telvatest::FakePageFactory m_pages;
};

TEST_F(ShutdownTest, TheStepsRunInOrderAndEachConnectionClosesOnAThreadOfItsOwnAtTheSameTime) {
    ASSERT_TRUE(Load(LinkInfo(1) + Pair(1, 1, "C:\\\\A") + LinkInfo(2) + Pair(2, 2, "C:\\\\B") + LinkInfo(3) +
                     Pair(3, 3, "C:\\\\C")));
    // Each Close waits until all three are closing: one closing after another never ends.
    std::mutex lock;
    std::condition_variable changed;
    int closing = 0;
    std::set<DWORD> threads;
    std::set<size_t> excludedWhileClosing; // what a job filtering a file meanwhile reads
    // The hook captures the test's locals by reference, which holds because DestroyWindow frees
    // the connections before those locals go out of scope.
    m_prepare = [&](telvatest::FakeConnection& connection) {
        connection.m_trayValues.bEnabled = TRUE;
        connection.m_bSessionsIdle = FALSE;
        connection.m_onClose = [&] {
            std::unique_lock guard(lock);
            ++closing;
            threads.insert(GetCurrentThreadId());
            changed.notify_all();
            changed.wait_for(guard, std::chrono::seconds(30), [&] { return closing >= 3; });
            // The lock is released for the pause and the read, so the three closes overlap there
            // too instead of taking turns.
            guard.unlock();
            // Late in a close, as a job's last file is: the window's thread has gone on
            // with its own steps meanwhile.
            Sleep(100);
            const size_t excluded = m_dlg->GetServices()->GetPathFilterSettings().ExcludeFolderNames.size();
            guard.lock();
            // A set keeps equal sizes once, so a single element equal to the size at the start
            // shows that every close read the same size.
            excludedWhileClosing.insert(excluded);
        };
    };
    // The pin-state worker runs only with cloud files: the binding finds them in the program
    // folder, whatever else the build has made beside the test program.
    telvatest::InstallCloudLibrary(ProgramFolder(), "complete");
    Start();
    telvatest::InstallCloudLibrary(ProgramFolder(), "unsupported");
    ASSERT_TRUE(m_dlg->m_bCloudFilesSupported);
    ASSERT_EQ(m_made.size(), 3u);
    m_dlg->m_un64FreedBytes = 1234567;
    HWND window = m_dlg->m_hWnd;
    // Taken before the shut-down, and it must not be zero: an empty list would look the same
    // whether or not it had been cleared early.
    const size_t excludedAtStart = m_dlg->m_arrExcludedFolders.size();
    ASSERT_GT(excludedAtStart, 0u);
    // The last stage started the LAN datagram threads; the address monitor runs once
    // sockets were built.
    ASSERT_NE(m_dlg->m_pProcessUDPThread.load(), nullptr);
    ASSERT_NE(m_dlg->m_hProcessUDPPacketThread, nullptr);
    ASSERT_EQ(m_dlg->StartIPMonitorThread(), 0u);

    // The end of the session ends the program as its exit request does.
    m_dlg->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(m_dlg->m_bExiting.load());
    m_dlg->DestroyWindow();

    // The connections are freed by now: what their closes saw is what the hook kept.
    EXPECT_EQ(closing, 3) << "each connection closed once";
    EXPECT_EQ(threads.size(), 3u) << "one closing thread each";
    EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u) << "none on the window's thread";
    EXPECT_EQ(excludedWhileClosing, std::set<size_t>{excludedAtStart})
        << "the excluded folder names stay while the connections close";
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0) << "every connection is freed";
    EXPECT_EQ(m_dlg->m_pProcessUDPThread.load(), nullptr) << "the UDP thread is joined and freed";
    EXPECT_EQ(m_dlg->m_hProcessUDPPacketThread, nullptr);
    EXPECT_EQ(m_dlg->m_hIPMonitorThread, nullptr);

    const std::vector<long> at = LinePositions({
        L"CTelvaDlg::OnDestroy()",
        L"CTelvaDlg::OnDestroy(Stop pipe server)",
        L"CTelvaDlg::OnDestroy(Stop Process UDP Packet thread)",
        L"CTelvaDlg::OnDestroy(Stop Convert Pin State thread)",
        L"CTelvaDlg::OnDestroy(Stop IP monitor thread)",
        L"CTelvaDlg::OnDestroy(Stop sync nas now thread)",
        L"CTelvaDlg::OnDestroy(Stop update quota thread)",
        L"CTelvaDlg::OnDestroy(Stop archive debug log thread)",
        L"CTelvaDlg::OnDestroy(Close m_pProcessUDPThread)",
        L"CTelvaDlg::OnDestroy(Stop file update db thread)",
        L"CTelvaDlg::OnDestroy(CloseMutex)",
        L"CTelvaDlg::OnDestroy(NRXUnInitialization)",
        L"CTelvaDlg::OnDestroy(Free Kolm)",
    });
    // Presence is checked apart from the order, because a missing line has position -1 and would
    // pass as earlier than the line after it.
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_GE(at[i], 0) << "step " << i << " logged";
        if (i > 0)
            EXPECT_LT(at[i - 1], at[i]) << "step " << i << " after the one before";
    }

    const auto notices = AssocChanges();
    ASSERT_EQ(notices.size(), 1u) << "enabled pairs: the shell redraws their overlays";
    EXPECT_EQ(notices[0].flags, 0x3000u);
    CConfigKey spaceSaving;
    CString freed;
    ASSERT_EQ(spaceSaving.Open(CString(TEST_ROOT) + L"\\Settings\\SpaceSaving"), ERROR_SUCCESS);
    EXPECT_TRUE(spaceSaving.QueryText(L"FreeUpSize", freed));
    EXPECT_EQ(freed, L"1234567");
    EXPECT_FALSE(KeyValueExists(L"", L"DialogSize")) << "a window never shown leaves no place";
    EXPECT_EQ(GetPropW(window, L"AFX_TELVA_H__86EB98CB_026F_4871_9B7A_B5D8FABDAD52__INCLUDED_"), nullptr);
    EXPECT_TRUE(win32test::NotifyIcons().empty());
    int deletes = 0;
    for (const auto& call : win32test::NotifyIconCalls())
        deletes += call.message == NIM_DELETE ? 1 : 0;
    EXPECT_EQ(deletes, 1) << "the tray teardown runs twice and deletes the icon once";
    // The binding is global and outlasts the fixture, so it is cleared and made again from the
    // library now in the program folder, the unsupported one, before another test runs.
    g_pCloudFileMan = nullptr;
    VBindCloudFileLibrary();
}

TEST_F(ShutdownTest, TheShellRedrawsOnlyWhenAnEnabledConnectionMayHaveShownOverlays) {
    struct Case {
        const char* name;
        std::vector<std::pair<BOOL, BOOL>> connections; // enabled, every pair idle
        BOOL due;
    };
    // An enabled connection whose pairs are all idle asks for no refresh on its own, but one
    // enabled beside one that is not does, even with every pair idle.
    const Case cases[] = {
        {"no connection", {}, FALSE},
        {"none enabled", {{FALSE, FALSE}, {FALSE, FALSE}}, FALSE},
        {"enabled without an enabled pair", {{TRUE, TRUE}}, FALSE},
        {"enabled with an enabled pair", {{TRUE, FALSE}}, TRUE},
        {"one enabled, one not", {{TRUE, TRUE}, {FALSE, TRUE}}, TRUE},
    };
    for (const Case& c : cases) {
        // The test owns the connections and the array holds plain pointers, so the array is
        // emptied before owned frees them at the end of each round.
        std::vector<std::unique_ptr<telvatest::FakeConnection>> owned;
        m_dlg->m_ConnectionArray.RemoveAll();
        for (const auto& [enabled, idle] : c.connections) {
            owned.push_back(std::make_unique<telvatest::FakeConnection>());
            owned.back()->m_trayValues.bEnabled = enabled;
            owned.back()->m_bSessionsIdle = idle;
            m_dlg->m_ConnectionArray.Add(owned.size(), owned.back().get());
        }
        EXPECT_EQ(m_dlg->IsShellRefreshDue(), c.due) << c.name;
        m_dlg->m_ConnectionArray.RemoveAll();
    }
}

TEST_F(ShutdownTest, WithoutConnectionsOrDuringASilentRelaunchTheShellIsNotTold) {
    Start();
    m_dlg->DestroyWindow();
    EXPECT_TRUE(AssocChanges().empty()) << "no connection: no closing thread, no refresh";
    EXPECT_EQ(m_dlg->m_nClosingThreads, 0);

    // The second half needs a dialog that has not been shut down yet, so the fixture is torn down
    // and built again within the test.
    TearDown();
    SetUp();
    ASSERT_TRUE(Load(LinkInfo(1) + Pair(1, 1, "C:\\\\A")));
    m_prepare = [](telvatest::FakeConnection& connection) { connection.m_trayValues.bEnabled = TRUE; };
    Start();
    m_dlg->m_bSlientRelaunch = TRUE;
    m_dlg->DestroyWindow();
    EXPECT_TRUE(AssocChanges().empty()) << "the relaunched program redraws them";
    EXPECT_FALSE(KeyValueExists(L"Settings\\SpaceSaving", L"FreeUpSize")) << "nothing freed, nothing stored";
}

// The text holds the four edges, then the top left corner as a share of the work area: 960 of 1920
// and 520 of 1040 both give 0.50.
TEST_F(ShutdownTest, TheWindowsPlaceIsStoredWithItsCornersPlaceInTheWorkArea) {
    // The default screen: a 1920 x 1040 work area at (0, 0).
    EXPECT_EQ(CTelvaDlg::FormatDialogSize({0, 0, 800, 600}), L"0,0,800,600,0.00,0.00");
    EXPECT_EQ(CTelvaDlg::FormatDialogSize({960, 520, 1760, 1120}), L"960,520,1760,1120,0.50,0.50");
    // One coordinate outside is enough to turn both shares into 1.00: here the top, 10, lies
    // inside and only the left, -50, does not.
    EXPECT_EQ(CTelvaDlg::FormatDialogSize({-50, 10, 750, 610}), L"-50,10,750,610,1.00,1.00")
        << "a corner outside the work area";
    // The range is half open: 1040 equals the height of the work area and already counts as
    // outside, so the left share is 1.00 as well, not 100 / 1920.
    EXPECT_EQ(CTelvaDlg::FormatDialogSize({100, 1040, 900, 1640}), L"100,1040,900,1640,1.00,1.00")
        << "the work area's bottom edge is outside it";

    Start();
    m_dlg->SetWindowPos(nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    m_dlg->DestroyWindow();
    CConfigKey root;
    CString stored;
    ASSERT_EQ(root.Open(TEST_ROOT), ERROR_SUCCESS);
    ASSERT_TRUE(root.QueryText(L"DialogSize", stored));
    EXPECT_EQ(stored, L"0,0,800,600,0.00,0.00");
    // Starts at 7 so that the 0 below must have come from the stored value.
    DWORD maximum = 7;
    EXPECT_TRUE(root.QueryDword(L"ShowMaximum", maximum));
    EXPECT_EQ(maximum, 0u);
}

TEST_F(ShutdownTest, TheConnectionsGoOnlyOnceTheWalksInsideThemHaveEnded) {
    ASSERT_TRUE(Load(LinkInfo(1) + Pair(1, 1, "C:\\\\A")));
    // The flag is shared with the connection, so a walk can still read it after the connection
    // that sets it is gone.
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> inside{0}, sawItGo{0};
    // A walk inside the connection stays there until the connection is gone, or 3 s.
    const auto stay = [&] {
        ++inside;
        // 600 rounds of 5 ms make the 3 s. A walk that leaves early does so because the connection
        // was destroyed around it, which is what sawItGo counts; in the right order the walk uses
        // up its time and the connection goes afterwards.
        for (int i = 0; i < 600 && !destroyed->load(); ++i)
            Sleep(5);
        if (destroyed->load())
            ++sawItGo;
    };
    m_prepare = [&](telvatest::FakeConnection& connection) {
        connection.m_pDestroyed = destroyed;
        connection.m_onPipeQuery = stay;
    };
    Start();
    ASSERT_NE(m_dlg->m_hPipeThread, nullptr) << "the start-up runs the shell's pipe server";
    // The shell asks whether a path is shared (its worker walks the connections) ...
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // The server's thread may not be listening yet, so opening is tried every 5 ms, up to 2000
    // times, about 10 s.
    for (int i = 0; i < 2000 && pipe == INVALID_HANDLE_VALUE; ++i) {
        pipe = CreateFileW(CTelvaDlg::GetPipeName(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            Sleep(5);
    }
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    TelvaPipeRequest request{};
    request.nCommand = TELVA_PIPE_SHARING_ENABLED;
    const std::u16string path = u"C:\\A\\x.txt";
    // No terminator is copied: request was zeroed as a whole, so the characters after the path are
    // already null.
    std::copy(path.begin(), path.end(), request.szPath);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(pipe, &request, sizeof(request), &written, nullptr));
    // ... and another thread walks the pairs.
    std::thread other([&] { m_dlg->ForEachListedSession([&](ISessionService*) { stay(); }); });
    // Both walks must be inside before the shut-down starts, or it would have nothing to wait for.
    // The limit is again about 10 s.
    for (int i = 0; i < 2000 && inside.load() < 2; ++i)
        Sleep(5);
    ASSERT_EQ(inside.load(), 2) << "both walks are inside the connection";

    m_dlg->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    int asked = 0;
    m_dlg->AskListedConnections([&](IConnectionService*) { return ++asked, FALSE; });
    EXPECT_EQ(asked, 0) << "after the exit flag the shell's walks answer nothing";
    m_dlg->DestroyWindow();
    // The join comes before the counters are read, because this thread may still be adding to
    // sawItGo and uses the test's locals.
    other.join();
    EXPECT_EQ(sawItGo.load(), 0) << "no walk was inside the connection as it went";
    EXPECT_TRUE(destroyed->load()) << "and it went";
    EXPECT_EQ(m_dlg->m_hPipeThread, nullptr) << "the pipe's server ended with the shut-down";
    CloseHandle(pipe);
}

// Plays a stuck worker: it reports that it runs, then waits in 10 ms steps on an event that
// nothing sets, and looks at no stop flag or event of the dialog.
unsigned __stdcall IgnoresItsStopFlag(void* started) {
    SetEvent(static_cast<HANDLE>(started));
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Runs until a wait fails: only an ended thread's waits do.
    while (WaitForSingleObject(never, 10) == WAIT_TIMEOUT) {
    }
    CloseHandle(never);
    return 0;
}

TEST_F(ShutdownTest, AWorkerThatIgnoresItsStopFlagIsEndedAndTheShutDownGoesOn) {
    Start();
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unsigned id = 0;
    HANDLE worker =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &IgnoresItsStopFlag, started, 0, &id));
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(started, 30000), WAIT_OBJECT_0);
    // A second handle to the same thread, because the shut-down clears m_hSyncNowThread and the
    // test still has to wait on the thread afterwards.
    HANDLE watch = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), worker, GetCurrentProcess(), &watch, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    // The dialog's own sync-now worker ends first: once its handle is replaced nothing would
    // stop it, and it would read the dialog after the test freed it.
    telvaworker::Stop(m_dlg->m_hSyncNowThread, m_dlg->m_hSyncNowEvent, m_dlg->m_bStopSyncNow, 30000);
    m_dlg->m_hSyncNowThread = worker;
    m_dlg->m_hSyncNowEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_dlg->m_hSyncNowThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(watch, 30000), WAIT_OBJECT_0) << "the worker was ended";
    EXPECT_GE(Logged(L"CTelvaDlg::OnDestroy(Free Kolm)"), 1) << "and the shut-down went to its end";
    CloseHandle(watch);
    CloseHandle(started);
}

// Replaces the signature check through s_pfnVerifyInstaller, so a file that holds nothing but MZ
// passes.
BOOL AcceptEveryInstaller(const CString&, HANDLE) {
    return TRUE;
}

TEST_F(ShutdownTest, ADownloadedInstallerRunsSilentlyOnlyWhenItsSignatureChecks) {
    const std::string file = ScratchFolder("download") + "/TelvaSetup.exe";
    configtest::WriteFile(file, "MZ");
    const CString path = win32::PosixToWindowsPath(file).c_str();

    Start();
    // The path is set by hand after the start-up, in place of a real download. The file is two
    // bytes without a signature, so the real check refuses it.
    m_dlg->m_strInstallerPath = path;
    m_dlg->DestroyWindow();
    EXPECT_TRUE(win32test::ShellExecuteCalls().empty()) << "an installer that cannot be checked is not run";
    EXPECT_FALSE(std::filesystem::exists(file)) << "and does not stay";

    TearDown();
    SetUp();
    // The new environment has a scratch folder of its own; the first one went with TearDown.
    const std::string checked = ScratchFolder("download") + "/TelvaSetup.exe";
    configtest::WriteFile(checked, "MZ");
    const CString checkedPath = win32::PosixToWindowsPath(checked).c_str();
    CTelvaDlg::s_pfnVerifyInstaller = &AcceptEveryInstaller;
    Start();
    m_dlg->m_strInstallerPath = checkedPath;
    m_dlg->DestroyWindow();
    // The pointer is static and outlives the test, so the real check goes back before the first
    // ASSERT, which would leave the function on failure.
    CTelvaDlg::s_pfnVerifyInstaller = &TelvaVerifyInstaller;
    const auto calls = win32test::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, L"open");
    EXPECT_EQ(calls[0].file, std::wstring(checkedPath.GetString()));
    EXPECT_EQ(calls[0].parameters, L"/S");
}

// The check, then another program's attempts to put other bytes at the installer's place
// before it is started: written over in place, and another file renamed onto it.
std::wstring g_otherInstaller;
// Makes its two attempts between the check and the start, and returns the real check's answer
// unchanged. Whether they succeed is not looked at here: the test judges by the bytes left at the
// path.
BOOL CheckThenReplace(const CString& path, HANDLE file) {
    const BOOL passed = TelvaVerifyInstaller(path, file);
    HANDLE other = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other != INVALID_HANDLE_VALUE) {
        DWORD wrote = 0;
        WriteFile(other, "MZ written over", 15, &wrote, nullptr);
        CloseHandle(other);
    }
    MoveFileExW(g_otherInstaller.c_str(), path, MOVEFILE_REPLACE_EXISTING);
    return passed;
}

// Run signs a small installer, makes the test CA trusted on the machine and names one publisher's
// certificate in Main.ini, so its tests differ in who signed the file and in which check runs.
class InstallerAtExitTest : public ShutdownTest {
protected:
    // The installer's place, and whether it stays; the shell's calls in `calls`.
    bool Run(bool byPublisher, std::vector<win32test::ShellExecuteCall>& calls, std::wstring& path) {
        const std::string signers = ScratchFolder("signers");
        telvatest::TestSigners made;
        EXPECT_TRUE(telvatest::MakeTestSigners(signers, made));
        // The trusted CA issued the other maker's certificate too, so trust alone cannot tell the
        // signers apart; the publisher's certificate hash in Main.ini can.
        win32test::MachineRecordForTest().trustedRootFiles = {made.caFile};
        std::filesystem::create_directories(ProgramFolder() + "/Config");
        // The stream is a temporary and closes at the end of the statement, so the file is written
        // out before Start.
        std::ofstream(ProgramFolder() + "/Config/Main.ini")
            << "[Update]\nPublisherCertSHA256=" << made.publisher.sha256 << "\n";
        m_app->m_programFolder = (win32::PosixToWindowsPath(ProgramFolder()) + L"\\").c_str();
        const std::string file = ScratchFolder("download") + "/TelvaSetup.exe";
        configtest::WriteFile(file, telvatest::SignedFile(signers, "MZ the installer",
                                                          byPublisher ? made.publisher : made.otherMaker));
        path = win32::PosixToWindowsPath(file);
        Start();
        m_dlg->m_strInstallerPath = path.c_str();
        m_dlg->DestroyWindow();
        calls = win32test::ShellExecuteCalls();
        return std::filesystem::exists(file);
    }
};

TEST_F(InstallerAtExitTest, TheInstallerOfThePublisherIsStartedSilently) {
    std::vector<win32test::ShellExecuteCall> calls;
    std::wstring path;
    EXPECT_TRUE(Run(true, calls, path));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, L"open");
    EXPECT_EQ(calls[0].file, path);
    EXPECT_EQ(calls[0].parameters, L"/S");
}

TEST_F(InstallerAtExitTest, NoOtherBytesTakeTheCheckedInstallersPlaceBeforeItStarts) {
    const std::string other = ScratchFolder("elsewhere") + "/Other.exe";
    configtest::WriteFile(other, "MZ renamed onto it");
    // The verifier's signature has no room for the other file, so its path reaches
    // CheckThenReplace through this global, set before Run.
    g_otherInstaller = win32::PosixToWindowsPath(other);
    CTelvaDlg::s_pfnVerifyInstaller = &CheckThenReplace;
    std::vector<win32test::ShellExecuteCall> calls;
    std::wstring path;
    const bool stays = Run(true, calls, path);
    CTelvaDlg::s_pfnVerifyInstaller = &TelvaVerifyInstaller;
    ASSERT_TRUE(stays);
    ASSERT_EQ(calls.size(), 1u);
    std::string posix;
    ASSERT_EQ(win32::MapWindowsPath(path, posix), 0u);
    std::ifstream in(posix, std::ios::binary);
    const std::string started((std::istreambuf_iterator<char>(in)), {});
    // rfind with position 0 is a prefix test, as the signed file holds more than this text. Either
    // attempt would show here: MZ written over and MZ renamed onto it differ from the checked
    // bytes right after MZ and the space.
    EXPECT_EQ(started.rfind("MZ the installer", 0), 0u) << "what was started is what was checked";
}

// The file is signed and its CA is trusted, but the signer's certificate is not the one named in
// Main.ini, and that is enough to have it refused and deleted.
TEST_F(InstallerAtExitTest, AnInstallerOfAnotherMakerIsDeletedUnrun) {
    std::vector<win32test::ShellExecuteCall> calls;
    std::wstring path;
    EXPECT_FALSE(Run(false, calls, path)) << "it does not stay";
    EXPECT_TRUE(calls.empty()) << "nor is it run, though a CA the machine trusts issued its signer";
}

} // namespace
