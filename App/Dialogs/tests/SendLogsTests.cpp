// The problem report: "Save && View" packs the debug logs into one archive that opens, starts
// the logs afresh with the version and system lines and shows the archive selected in its
// folder; a failing collector empties nothing; a slow one shows the please-wait dialog, and
// its end is awaited however the wait is closed; the folder and helpdesk links; the dialog
// service's kind.
#include "PromptDialogService.h"
#include "ReporttoVornDlg.h"
#include "LogCenterResource.h"
#include "NRXShareLog.h"
#include "TelvaDebugLog.h"

#include "Scrivlog.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FileBytes.h"
#include "MessageBoxAnswer.h"

#include "PathMap.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using win32test::UiDriver;

class SendLogs : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_data = ScratchFolder("data");
        m_app.m_dataFolder = (win32::PosixToWindowsPath(m_data) + L"\\").c_str();
        m_app.m_programFolder = (win32::PosixToWindowsPath(ProgramFolder()) + L"\\").c_str();
        std::filesystem::create_directories(ProgramFolder() + "/Config");
        std::ofstream(ProgramFolder() + "/Config/Main.ini")
            << "[Help]\nHelpdeskSite=https://help.vorn.test\n";
        m_mainLog = std::make_unique<CTelvaLogHandle>(
            (std::wstring(m_app.m_dataFolder) + L"TelvaLog.log").c_str(), -1, TRUE);
        g_pTelvaMainLog = m_mainLog.get();
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        TELVA_LOG(TELVA_LOG_ERROR, L"a line before the report");
        NRXShareInitialization(3, m_app.m_dataFolder, -1, 1, 1);
    }
    void TearDown() override {
        g_pTelvaMainLog = nullptr;
        m_mainLog.reset();
        SetTelvaDebugMask(0x0003);
        ControlTest::TearDown();
    }
    // The main log as the logger wrote it, once its worker has written everything queued.
    std::string MainLog() {
        g_pTelvaMainLog = nullptr;
        m_mainLog.reset();
        return telvatest::ReadFileBytes(m_data + "/TelvaLog.log");
    }
    // The sharing log as written: its logger is replaced, which writes out all it queued.
    std::string ShareLog() const {
        NRXShareInitialization(3, m_app.m_dataFolder, -1, 1, 1);
        return telvatest::ReadFileBytes(m_data + "/TelvaNRXShareLibLog.log");
    }
    int EngineClears() const {
        int n = 0;
        for (const fakenorb::CallRecord& call : m_script.Calls())
            n += call.call == fakenorb::Call::ClearLog ? 1 : 0;
        return n;
    }
    // Runs the dialog with `step` once it shows.
    void Run(CReporttoVornDlg& dialog, const std::function<void(HWND)>& step) {
        telvatest::RunModal(dialog, [&] { step(dialog.GetSafeHwnd()); });
    }
    std::pair<std::wstring, std::wstring> Save(HWND dialog) {
        return telvatest::AnswerBoxWhenShown(
            m_window, IDOK, [&] { UiDriver().Click(::GetDlgItem(dialog, IDC_SEND_LOGS_SAVE)); });
    }

    telvatest::FakeApplication m_app;
    telvatest::FakeMainWindow m_window;
    fakenorb::Script m_script;
    std::string m_data;
    std::unique_ptr<CTelvaLogHandle> m_mainLog;
};

TEST_F(SendLogs, ASaveWritesAnArchiveThatOpensStartsTheLogsAfreshAndShowsIt) {
    g_NRXShareLog.Write(0x4, L"a sharing request");
    // The logger writes on its own thread: the line is on disk before the save packs it.
    for (int i = 0; i < 1000 && telvatest::ReadFileBytes(m_data + "/TelvaLog.log").find("a line before") ==
                                    std::string::npos;
         ++i) {
        vReopen(m_mainLog->m_nLogId);
        ::Sleep(10);
    }
    CReporttoVornDlg dialog;
    std::pair<std::wstring, std::wstring> box;
    Run(dialog, [&](HWND d) { box = Save(d); });
    EXPECT_EQ(box.first, L"Successfully saved debug logs.");
    EXPECT_EQ(box.second, L"Result");
    EXPECT_EQ(m_window.m_nWaitDialogs, 0) << "a quick save shows no wait";
    const std::wstring archive = dialog.ArchivePath().GetString();
    EXPECT_TRUE(std::regex_match(archive, std::wregex(LR"(.*\\Telva_debug_logs_\d{8}_\d{6}\.zip)")))
        << archive;
    const auto shown = win32test::FolderSelectionCalls();
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(shown.back().items.size(), 1u);
    EXPECT_EQ(shown.back().items[0], archive) << "the archive selected in its folder";

    std::string posix;
    ASSERT_EQ(win32::MapWindowsPath(archive, posix), 0u);
    if (std::system("command -v unzip > /dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq '" + posix + "' > /dev/null").c_str()), 0) << "the archive opens";
        EXPECT_EQ(std::system(
                      ("unzip -p '" + posix + "' TelvaLog.log | grep -q 'a line before the report'").c_str()),
                  0);
    }
    // The logs start afresh: the main log holds only the version and system lines.
    EXPECT_EQ(EngineClears(), 1);
    EXPECT_EQ(ShareLog().find("a sharing request"), std::string::npos);
    const std::string log = MainLog();
    EXPECT_EQ(log.find("a line before the report"), std::string::npos);
    EXPECT_NE(log.find("CReporttoVornDlg::ZipLogThreadProc Telva Version("), std::string::npos);
    EXPECT_NE(log.find("CReporttoVornDlg::ZipLogThreadProc OS("), std::string::npos);
    std::istringstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find("[Telva]") != std::string::npos ? 1 : 0;
    EXPECT_EQ(count, 2) << log;
}

TEST_F(SendLogs, AFailingCollectorEmptiesNothing) {
    g_NRXShareLog.Write(0x4, L"a sharing request");
    CReporttoVornDlg dialog;
    dialog.m_collect = [](CString&) { return false; };
    std::pair<std::wstring, std::wstring> box;
    Run(dialog, [&](HWND d) { box = Save(d); });
    EXPECT_EQ(box.first, L"Failed to save debug logs.");
    EXPECT_EQ(box.second, L"Error");
    EXPECT_TRUE(dialog.ArchivePath().IsEmpty());
    EXPECT_EQ(EngineClears(), 0);
    EXPECT_NE(ShareLog().find("a sharing request"), std::string::npos);
    EXPECT_NE(MainLog().find("a line before the report"), std::string::npos);
}

TEST_F(SendLogs, ASlowSaveWaitsBehindPleaseWaitAndEscStillWaitsForTheWorker) {
    std::atomic<bool> release{false}, finished{false};
    CReporttoVornDlg dialog;
    dialog.m_collect = [&](CString& path) {
        for (int i = 0; i < 2000 && !release; ++i)
            ::Sleep(5);
        path = L"C:\\nowhere\\Telva_debug_logs_20260101_000000.zip";
        finished = true;
        return false;
    };
    std::pair<std::wstring, std::wstring> box;
    Run(dialog, [&](HWND d) {
        // The wait dialog shows once half a second has passed: Esc ends it, the worker runs on.
        std::function<void()> escape = [&] {
            const std::vector<HWND> open = m_window.OpenDialogs();
            (void)open;
            HWND wait = ::GetForegroundWindow();
            if (m_window.m_nWaitDialogs > 0 && wait && wait != d) {
                UiDriver().PressKey(wait, VK_ESCAPE);
                ::CreateThread(
                    nullptr, 0,
                    [](LPVOID flag) -> DWORD {
                        ::Sleep(200);
                        *static_cast<std::atomic<bool>*>(flag) = true;
                        return 0;
                    },
                    &release, 0, nullptr);
                return;
            }
            win32test::WhenIdle(GetCurrentThreadId(), escape);
        };
        win32test::WhenIdle(GetCurrentThreadId(), escape);
        box = Save(d);
        EXPECT_TRUE(finished) << "the box came only once the worker had ended";
    });
    EXPECT_EQ(m_window.m_nWaitDialogs, 1);
    EXPECT_EQ(m_window.m_strWaitMessage, L"Please wait...");
    EXPECT_EQ(box.first, L"Failed to save debug logs.");
}

TEST_F(SendLogs, OpenFolderWorksBeforeASaveAndTheLinkOpensTheHelpdesk) {
    CReporttoVornDlg dialog;
    Run(dialog, [&](HWND d) {
        UiDriver().Click(::GetDlgItem(d, IDC_SEND_LOGS_OPEN_FOLDER));
        auto calls = win32test::ShellExecuteCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().file, std::wstring(m_app.m_dataFolder));
        ::SendMessageW(d, WM_USER + 705, 0, 0);
        calls = win32test::ShellExecuteCalls();
        EXPECT_EQ(calls.back().file, L"https://help.vorn.test/index.php?/Tickets/Submit");
    });
    EXPECT_TRUE(dialog.ArchivePath().IsEmpty());

    // The dialog service's kind: without a person it is answered closed.
    CTelvaPromptDialogs service;
    PromptDialog prompt(TELVA_PROMPT_DIALOG_SEND_LOGS);
    EXPECT_TRUE(service.Serves(TELVA_PROMPT_DIALOG_SEND_LOGS));
    EXPECT_EQ(service.DoModal(prompt), IDCANCEL);
}

} // namespace
