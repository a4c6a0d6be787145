// The connection test as a user meets it, on the scripted engine: a computer without a
// network stops after the first step; the NAS check gives the message of the NAS's status or
// of the connection's last error, and "Start" only after a passed check; a connection that
// never connected waits for its own connect thread; the speed test's file travels to
// "home/.Telva/.telva" and back and neither copy outlives it; a refused copy leaves its
// direction at "- KB/s"; the speed is shown every two seconds and at the end; closing during
// a copy ends the dialog within its bound and leaves no test file anywhere.
#include "ConnectionTestDlg.h"
#include "MessagePump.h"
#include "ConnectionTestResource.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "NasFolderRecord.h"
#include "PromptDialogService.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"

#include "MachineRecord.h"
#include "PathMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using telvatest::FakeConnection;
using win32test::UiDriver;

// Serves as the engine's name for the NAS, as the connection's path and as the start of the path
// the upload is copied to.
const wchar_t kNas[] = L"http://nas.test:5000";

// Sets up a signed-in connection to a NAS whose content is a scratch folder on disk. The tests can
// therefore check the dialog's view, the engine's recorded calls and the files actually left
// behind independently of each other.
class ConnectionTestDlgTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_nasFolder = ScratchFolder("nas");
        // The folder the test file is uploaded to exists from the start, so an empty listing later
        // means the file was removed.
        std::filesystem::create_directories(m_nasFolder + "/home/.Telva/.telva");
        m_engine.AddNas(kNas, win32::PosixToWindowsPath(m_nasFolder), L"sid-1");
        m_tree = telvatest::OpenNasTree(kNas);
        // A failed ASSERT here skips the test body but not TearDown, which is why TearDown checks
        // m_tree for null.
        ASSERT_NE(m_tree, nullptr);
        SyncPathInfo& record = *m_connection.GetNasPathInfo();
        SetSyncPathText(record.szConnectPath, kNas);
        SetSyncPathText(record.szPath, kNas);
        // The record only borrows the handle. The fixture keeps it in m_tree and closes it in
        // TearDown.
        record.hConnection = m_tree;
        record.wPathSymbol = L'/';
        record.nConnectionType = 4;
        m_connection.m_strServerName = L"Office NAS";
        m_connection.SetReady(true);
        m_window.m_connections.push_back(&m_connection);
        m_dlg.m_pConnection = &m_connection;
        // 3145735 bytes: small enough for a quick copy, and not a whole number of megabytes.
        m_dlg.m_llTestFileSize = 3 * 1048576 + 7;
    }
    void TearDown() override {
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        ControlTest::TearDown();
    }

    INT_PTR Run(const std::function<void(HWND)>& step) {
        // The window handle is fetched inside the callback, because there is no window before
        // RunModal has opened the dialog.
        return telvatest::RunModal(m_dlg, [&] { step(m_dlg.GetSafeHwnd()); });
    }
    static void Pump() { telvatest::PumpMessages(); }
    // Serves the dialog's messages until `done` holds (at most 30 s of real time).
    static bool PumpUntil(const std::function<bool()>& done) {
        return telvatest::PumpMessagesUntil(done, 30);
    }
    static std::wstring Text(HWND d, int id) { return UiDriver::Text(::GetDlgItem(d, id)); }
    // IsWindowVisible also answers FALSE while a parent is hidden, so this holds only when the
    // dialog itself is on screen.
    static bool Shown(HWND d, int id) { return ::IsWindowVisible(::GetDlgItem(d, id)) != FALSE; }
    static bool Enabled(HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; }
    // The NAS check has given its verdict.
    static bool Checked(HWND d) {
        // Both conditions count: the result must be visible and the busy sign must have gone.
        return Shown(d, IDC_CONNTEST_NAS_RESULT) && !Shown(d, IDC_CONNTEST_NAS_BUSY);
    }
    // Sends the button's notification straight to the dialog, and returns when the handler has. It
    // arrives whether or not the button is enabled, so tests that care about that check Enabled
    // first.
    static void Click(HWND d, int id) {
        ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
    }
    // The colour the result text is drawn in.
    static COLORREF ResultColour(HWND d) {
        // The dialog chooses the colour while answering WM_CTLCOLORSTATIC, by setting it in the
        // device context it is handed. It has to be read back before the context is released.
        HDC dc = ::GetDC(d);
        ::SendMessageW(d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, IDC_CONNTEST_RESULT)));
        const COLORREF colour = ::GetTextColor(dc);
        ::ReleaseDC(d, dc);
        return colour;
    }
    // Reads the disk behind the NAS directly, not through the engine, so a file left behind shows
    // up whatever the dialog or the engine reports.
    std::vector<std::string> NasTestFiles() const { return Names(m_nasFolder + "/home/.Telva/.telva"); }
    std::vector<std::string> TempFiles() const {
        WCHAR temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        std::string posix;
        // GetTempPathW gives a Windows path, while std::filesystem needs the real folder behind
        // it.
        win32::MapWindowsPath(temp, posix);
        return Names(posix);
    }
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        // With the error code, a folder that cannot be opened yields an empty list instead of an
        // exception.
        std::error_code e;
        for (const auto& entry : std::filesystem::directory_iterator(folder, e))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fakenorb::Script m_engine;
    telvatest::FakeMainWindow m_window;
    FakeConnection m_connection;
    HANDLE m_tree = nullptr;
    std::string m_nasFolder;
    // Declared last and so destroyed first: the dialog goes before the connection it points to,
    // the main window and the engine script.
    CConnectionTestDlg m_dlg;
};

} // namespace

TEST_F(ConnectionTestDlgTest, AComputerWithoutANetworkStopsAfterTheFirstStep) {
    // Set before the dialog opens, because the check starts by itself without a click.
    win32test::MachineRecordForTest().networkAlive = false;
    const INT_PTR result = Run([&](HWND d) {
        ASSERT_TRUE(PumpUntil([&] { return Shown(d, IDC_CONNTEST_NETWORK_RESULT); }));
        // Once the first result is visible, this serves the messages still queued, so that the
        // rest of the outcome is on screen before it is examined.
        Pump();
        EXPECT_EQ(m_dlg.ResultIcon(IDC_CONNTEST_NETWORK_RESULT), IDI_CONNTEST_FAILED);
        // The NAS step is marked as failed too, although it was never tried; the counts after the
        // dialog has closed show that no call was made for it.
        EXPECT_EQ(m_dlg.ResultIcon(IDC_CONNTEST_NAS_RESULT), IDI_CONNTEST_FAILED);
        EXPECT_EQ(Text(d, IDC_CONNTEST_RESULT), std::wstring(TelvaLoadString(IDS_CONNTEST_UNREACHABLE)));
        EXPECT_TRUE(Shown(d, IDC_CONNTEST_RESULT));
        EXPECT_EQ(ResultColour(d), RGB(255, 0, 0));
        EXPECT_FALSE(Enabled(d, IDC_CONNTEST_START));
        EXPECT_FALSE(Shown(d, IDC_CONNTEST_NAS_BUSY)) << "the NAS is not tried";
        Click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_dlg.ErrorId(), IDS_CONNTEST_UNREACHABLE);
    EXPECT_EQ(m_engine.CallsOf(fakenorb::Call::ValidateConnection), 0);
    EXPECT_TRUE(m_connection.CheckRequests().empty());
    EXPECT_TRUE(m_window.OpenDialogs().empty()) << "registered while it ran, and no longer";
}

TEST_F(ConnectionTestDlgTest, TheNasCheckGivesTheMessageOfTheNasStatusOrOfTheLastError) {
    struct Case {
        const char* what;
        bool ready;    // signed in and usable
        int nasStatus; // after the status query
        int lastError; // the connection's last error code
        int message;   // the text shown, 0: passed
    };
    // A ready connection is judged by its NAS status, one that is not ready by its last error. In
    // the first row the status starts at 0, one query turns it into 5, and the text is
    // IDS_CONN_NOT_USER. In the row with -10 the forced check runs first, and the message then
    // comes from the error code.
    const Case cases[] = {
        {"the NAS does not take the user", true, 5, 0, IDS_CONN_NOT_USER},
        {"home folders off", true, 4, 0, IDS_CONN_HOME_DISABLED},
        {"a status without a message of its own", true, 9, 0, IDS_CONNTEST_FAILED},
        {"the login is refused", false, 1, -10, IDS_CONN_BAD_CREDENTIALS},
        {"two-step verification needed", false, 1, -36, IDS_CONN_NEED_TWO_STEP},
        {"the NAS is backing up", false, 1, -34, IDS_CONN_BACKUP_STOP},
        {"an error without a message of its own", false, 1, -99, IDS_CONNTEST_FAILED},
        {"passed", true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_connection.SetReady(c.ready);
        // A status not known as good yet is asked for, and answers the case's.
        m_connection.m_nNASStatusCode = c.nasStatus == 1 ? 1 : 0;
        m_connection.m_nNASStatusAfterQuery = c.nasStatus;
        m_connection.m_nConnectStatus = c.lastError;
        // The keep-alive thread has checked as soon as it is asked.
        m_connection.m_onForceCheck = [&] {
            m_connection.m_bForceCheckConnection = false;
            ++m_connection.m_nForcedChecksDone;
        };
        // The connection is shared by all rows and its counter keeps rising, so each row compares
        // against the value before its own run.
        const int queriesBefore = m_connection.m_nNASStatusQueries;
        // A fresh dialog for each row, so no icon, text or error id is carried over from the row
        // before.
        CConnectionTestDlg dialog;
        dialog.m_pConnection = &m_connection;
        const INT_PTR result = telvatest::RunModal(dialog, [&] {
            HWND d = dialog.GetSafeHwnd();
            ASSERT_TRUE(PumpUntil([&] { return Checked(d); }));
            EXPECT_EQ(dialog.ResultIcon(IDC_CONNTEST_NETWORK_RESULT), IDI_CONNTEST_PASSED);
            EXPECT_EQ(dialog.ResultIcon(IDC_CONNTEST_NAS_RESULT),
                      c.message ? IDI_CONNTEST_FAILED : IDI_CONNTEST_PASSED);
            // A passed check has message 0 but still shows a text, the one for no errors.
            const UINT shown = c.message ? static_cast<UINT>(c.message) : IDS_CONNTEST_NO_ERRORS;
            EXPECT_EQ(Text(d, IDC_CONNTEST_RESULT), std::wstring(TelvaLoadString(shown)));
            EXPECT_EQ(ResultColour(d), c.message ? RGB(255, 0, 0) : RGB(1, 185, 34));
            EXPECT_EQ(Enabled(d, IDC_CONNTEST_START), c.message == 0) << "Start only after a passed check";
            ::SendMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        });
        EXPECT_EQ(result, IDCANCEL) << "the main window's close";
        // Unlike the text, the error id stays 0 when the check passed.
        EXPECT_EQ(dialog.ErrorId(), c.message);
        if (c.ready)
            EXPECT_EQ(m_connection.m_nNASStatusQueries - queriesBefore, c.nasStatus == 1 ? 0 : 1)
                << "a status known as good is not asked again";
        else
            EXPECT_GE(m_connection.m_nCheckCancels.load(), 1)
                << "a check under way makes way for the forced one";
        EXPECT_FALSE(m_connection.GetForceCheckConnection()) << "the dialog's end clears the forced check";
    }
    // The four rows that are not ready, -10, -36, -34 and -99, add one request each; the ready
    // rows add none.
    EXPECT_EQ(m_connection.CheckRequests().size(), 4u)
        << "the keep-alive thread asked once per refused login";
}

TEST_F(ConnectionTestDlgTest, AConnectionThatNeverConnectedWaitsForItsOwnConnectThread) {
    // Clears only the record's copy of the handle, which makes the connection look never
    // connected. m_tree still holds the handle for TearDown.
    m_connection.GetNasPathInfo()->hConnection = nullptr;
    m_connection.SetReady(false);
    m_connection.m_bConnectThreadRunning = true;
    const INT_PTR result = Run([&](HWND d) {
        // Waits until the dialog has asked for the check, so the 300 ms below are spent in its
        // waiting state and not in the steps before it.
        ASSERT_TRUE(PumpUntil([&] { return m_connection.GetForceCheckConnection(); }));
        // While the connect thread runs and has not connected, there is no verdict.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // Messages are served throughout, so a verdict given too early would reach the window and
        // be seen. A plain sleep would hide it.
        while (std::chrono::steady_clock::now() < until)
            Pump();
        EXPECT_FALSE(Checked(d));
        // Readiness alone ends the wait; the connect thread is still marked as running when the
        // check passes.
        m_connection.SetReady(true);
        ASSERT_TRUE(PumpUntil([&] { return Checked(d); }));
        EXPECT_EQ(m_dlg.ResultIcon(IDC_CONNTEST_NAS_RESULT), IDI_CONNTEST_PASSED);
        EXPECT_TRUE(Enabled(d, IDC_CONNTEST_START));
        Click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(m_dlg.NasOk());
}

TEST_F(ConnectionTestDlgTest, TheTestFileTravelsToTheNasAndBackAndNeitherCopyOutlivesTheTest) {
    // The temp folder may hold files of others, so the listing is compared with this one instead
    // of with an empty list.
    const std::vector<std::string> tempBefore = TempFiles();
    const INT_PTR result = Run([&](HWND d) {
        ASSERT_TRUE(PumpUntil([&] { return Checked(d) && Enabled(d, IDC_CONNTEST_START); }));
        Click(d, IDC_CONNTEST_START);
        // Click returns only after the handler has run, so Start must already be disabled here,
        // before any further message is served.
        EXPECT_FALSE(Enabled(d, IDC_CONNTEST_START)) << "while the test runs";
        // Start is enabled again when the test is over, which makes it the signal that both copies
        // have finished.
        ASSERT_TRUE(PumpUntil([&] { return Enabled(d, IDC_CONNTEST_START); }));
        EXPECT_NE(m_dlg.Gauge().m_strUpload, L"- KB/s");
        EXPECT_NE(m_dlg.Gauge().m_strDownload, L"- KB/s");
        // The upload fills the gauge from 0 to 50 and the download from 50 to 100.
        EXPECT_DOUBLE_EQ(m_dlg.Gauge().m_dPercent, 100) << "the download's end fills the gauge";
        Click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    const std::vector<fakenorb::CallRecord> calls = m_engine.Calls();
    std::vector<fakenorb::CallRecord> copies;
    // The engine records other calls as well; only the copies matter here, and their order tells
    // the upload from the download.
    for (const auto& call : calls)
        if (call.call == fakenorb::Call::CopyToPath)
            copies.push_back(call);
    ASSERT_EQ(copies.size(), 2u);
    const std::wstring nasPath = copies[0].newPath;
    // Only the folder is fixed. The file's own name after it is left open.
    EXPECT_EQ(nasPath.rfind(std::wstring(kNas) + L"/home/.Telva/.telva/", 0), 0u)
        << win32::WideToUtf8(nasPath);
    EXPECT_EQ(copies[0].result, 0);
    EXPECT_EQ(copies[1].result, 0);
    EXPECT_EQ(copies[1].newPath, copies[0].path) << "back to where the upload came from";
    // Checked after the dialog has ended, on the disk itself: both copies must be gone by then.
    EXPECT_TRUE(NasTestFiles().empty());
    EXPECT_EQ(TempFiles(), tempBefore);
}

TEST_F(ConnectionTestDlgTest, ARefusedCopyLeavesItsDirectionWithoutASpeed) {
    struct Case {
        const char* what;
        std::vector<int> answers; // of the upload and the download
        bool uploadShown, downloadShown;
    };
    // The answers are used up in order, 0 meaning that the copy goes through. {0,
    // ERROR_ACCESS_DENIED} lets the upload pass and refuses the download, so only the upload shows
    // a speed. With the upload refused, neither direction shows one.
    const Case cases[] = {{"the upload refused", {ERROR_ACCESS_DENIED}, false, false},
                          {"the download refused", {0, ERROR_ACCESS_DENIED}, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_engine.FailNext(fakenorb::Call::CopyToPath, L"", c.answers);
        CConnectionTestDlg dialog;
        dialog.m_pConnection = &m_connection;
        dialog.m_llTestFileSize = 1048576;
        telvatest::RunModal(dialog, [&] {
            HWND d = dialog.GetSafeHwnd();
            ASSERT_TRUE(PumpUntil([&] { return Enabled(d, IDC_CONNTEST_START); }));
            Click(d, IDC_CONNTEST_START);
            // A refused copy must also lead back to an enabled Start; otherwise this wait runs
            // out.
            ASSERT_TRUE(PumpUntil([&] { return Enabled(d, IDC_CONNTEST_START); }));
            EXPECT_EQ(dialog.Gauge().m_strUpload != L"- KB/s", c.uploadShown);
            EXPECT_EQ(dialog.Gauge().m_strDownload != L"- KB/s", c.downloadShown);
            Click(d, IDOK);
        });
        // Matters most for the second case, where the upload did reach the NAS before the download
        // was refused.
        EXPECT_TRUE(NasTestFiles().empty());
    }
}

TEST_F(ConnectionTestDlgTest, TheSpeedIsShownEveryTwoSecondsAndAtTheEndOfEachCopy) {
    // With the manual clock, time moves only through AdvanceClock, so speeds and the two-second
    // limit can be checked exactly. It is set before the dialog opens.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    const INT_PTR result = Run([&](HWND d) {
        ASSERT_TRUE(PumpUntil([&] { return Checked(d); }));
        int direction = 0;
        // Does what a copy does while it runs: time passes, the byte count grows, then the dialog
        // is told. The message carries only the direction, so count and clock must be up to date
        // before it is sent.
        const auto progress = [&](LONGLONG done, ULONGLONG afterMs) {
            win32test::AdvanceClock(afterMs);
            m_dlg.m_copy[direction].llDone = done;
            ::SendMessageW(d, WM_TELVA_CONNTEST_PROGRESS, direction, 0);
        };
        // Begins a copy by hand, without a thread or a file. The start time is written after
        // Reset, so Reset cannot overwrite it, and it comes from the same manual clock that the
        // speed is measured with.
        const auto start = [&](LONGLONG total, int which) {
            direction = which;
            m_dlg.m_copy[which].Reset(total, which);
            LARGE_INTEGER now{};
            QueryPerformanceCounter(&now);
            m_dlg.m_copy[which].llStart = now.QuadPart;
        };
        start(4096 * 1024, 0);
        // The first report of a copy is shown at once. 1024 KB/s is where the unit changes to
        // MB/s, and 1024 of 4096 KB is a quarter of the upload's 50 percent, so 12.5.
        progress(1024 * 1024, 1000); // 1024 KB in 1 s
        EXPECT_EQ(m_dlg.Gauge().m_strUpload, L"1.00 MB/s");
        EXPECT_DOUBLE_EQ(m_dlg.Gauge().m_dPercent, 12.5) << "a quarter of the upload, the gauge's first half";
        // Exactly 2.0 s is not enough; the time since the last display has to be greater. Speed
        // and gauge both stay as they were.
        progress(2047 * 1024, 2000); // 3.0 s: 2.0 s after the last, not more
        EXPECT_EQ(m_dlg.Gauge().m_strUpload, L"1.00 MB/s") << "not shown again yet";
        EXPECT_DOUBLE_EQ(m_dlg.Gauge().m_dPercent, 12.5);
        // The speed is the average since the copy began, cut to a whole number: 3069 KB / 3.001 s
        // = 1022.6, shown as 1022.00. Counting only since the last display would give 2045 KB /
        // 2.001 s = 1021.9, shown as 1021.00.
        progress(3069 * 1024, 1); // 3.001 s
        EXPECT_EQ(m_dlg.Gauge().m_strUpload, L"1022.00 KB/s") << "more than 2 s after the last, a whole KB/s";
        // Only 1 ms after the last display, but the count has reached the total, and that
        // overrides the two-second limit.
        progress(4096 * 1024, 1); // the end is always shown
        EXPECT_DOUBLE_EQ(m_dlg.Gauge().m_dPercent, 50);

        start(2048 * 1024, 1);
        // One KB below the change of unit, so the speed stays in KB/s. The gauge stands at 50 +
        // 1023 / 2048 * 50, about 74.98.
        progress(1023 * 1024, 1000);
        EXPECT_EQ(m_dlg.Gauge().m_strDownload, L"1023.00 KB/s");
        EXPECT_NEAR(m_dlg.Gauge().m_dPercent, 50 + 1023.0 / 2048 * 50, 1e-9) << "the download's second half";

        ::SendMessageW(d, WM_TELVA_CONNTEST_SHOW_SPEED, 1024, 1);
        // This message carries the speed in KB/s and then the direction. 1024 turns into 1.00 MB/s
        // for the download, and 1023 stays in KB/s for the upload.
        EXPECT_EQ(m_dlg.Gauge().m_strDownload, L"1.00 MB/s");
        ::SendMessageW(d, WM_TELVA_CONNTEST_SHOW_SPEED, 1023, 0);
        EXPECT_EQ(m_dlg.Gauge().m_strUpload, L"1023.00 KB/s");
        Click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // The clock mode is global, so it is put back for the tests that follow. A failed ASSERT in
    // the callback leaves only the callback, so this line is still reached.
    win32test::SetClockMode(win32test::ClockMode::Real());
}

// Closing while a copy runs stops it through the dialog's flag: the dialog ends well within
// its bound, and neither the local file nor a NAS file stays, also when the upload was
// whole and the close came during the download.
TEST_F(ConnectionTestDlgTest, ClosingDuringACopyEndsWithinTheBoundAndLeavesNoTestFile) {
    const std::vector<std::string> tempBefore = TempFiles();
    for (int copyToHold : {1, 2}) {
        SCOPED_TRACE(copyToHold == 1 ? "during the upload" : "during the download");
        CConnectionTestDlg dialog;
        dialog.m_pConnection = &m_connection;
        // For the upload the file is 100 MB; for the download 1 MB will do, as the first copy only
        // has to finish before the second is held.
        dialog.m_llTestFileSize = copyToHold == 1 ? 104857600 : 1048576;
        // Atomic because the hook runs on the copying thread while the test's own thread serves
        // the dialog's messages.
        std::atomic<int> copies{0};
        std::atomic<bool> held{false};
        m_engine.Before(fakenorb::Call::CopyToPath, L"", [&] {
            // Counts every copy and holds only the chosen one. With copyToHold 2 the first call,
            // the upload, returns at once and goes through whole.
            if (++copies != copyToHold)
                return;
            held = true;
            // Keeps the copy waiting until the dialog raises its stop flag. The limit of 30000
            // rounds of at least 1 ms lets the test end with a failure instead of hanging if the
            // flag never comes.
            for (int i = 0; i < 30000 && !dialog.Stopping(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::chrono::steady_clock::time_point closed;
        telvatest::RunModal(dialog, [&] {
            HWND d = dialog.GetSafeHwnd();
            ASSERT_TRUE(PumpUntil([&] { return Enabled(d, IDC_CONNTEST_START); }));
            Click(d, IDC_CONNTEST_START);
            // Closing before the hook has taken hold would test a close between steps, not one
            // during a copy.
            ASSERT_TRUE(PumpUntil([&] { return held.load(); }));
            closed = std::chrono::steady_clock::now();
            Click(d, IDC_CONNTEST_CLOSE);
        });
        // Taken after RunModal has returned, so it covers the whole way from the click to the end
        // of the dialog.
        const auto took = std::chrono::steady_clock::now() - closed;
        EXPECT_LT(took, std::chrono::milliseconds(3000));
        // The hook refers to this round's dialog and counters, so it has to be removed before they
        // go out of scope.
        m_engine.Before(fakenorb::Call::CopyToPath, L"", nullptr);
        EXPECT_TRUE(NasTestFiles().empty());
        EXPECT_EQ(TempFiles(), tempBefore);
    }
}

// Kind 13 of the program's dialog service is this dialog, for the connection it is given.
TEST_F(ConnectionTestDlgTest, TheDialogServiceRunsItAsKindThirteen) {
    CTelvaPromptDialogs service;
    service.m_bAskWithoutDisplay = true;
    EXPECT_TRUE(service.Serves(TELVA_PROMPT_DIALOG_CONNECTION_TEST));
    ConnectionDialogPrompt prompt(TELVA_PROMPT_DIALOG_CONNECTION_TEST);
    prompt.pConnection = &m_connection;
    prompt.hOwner = m_host.GetSafeHwnd();
    bool seen = false;
    // DoModal does not return until the dialog ends, so the look at the window and the closing are
    // left with this thread beforehand, to run when it is idle.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        const std::vector<HWND> open = m_window.OpenDialogs();
        // An idle moment before the dialog has registered itself has nothing to look at and must
        // not close anything.
        if (open.empty())
            return;
        // seen turns true only when the open dialog carries this heading, so a different dialog
        // under the same kind would fail the test.
        seen = UiDriver::Text(::GetDlgItem(open.back(), IDC_CONNTEST_HEADING)) == L"Connection Test";
        service.Close(prompt);
    });
    // Closing through the service counts as a cancel.
    EXPECT_EQ(service.DoModal(prompt), IDCANCEL);
    EXPECT_TRUE(seen);
}
