// The file-content conflict prompt as the prompt thread runs it through the dialog service:
// its texts (the file, the path link, "-" for what a copy's record lacks), the first notice
// under the connection's policy, Esc and the main window's close, OK with and without "Don't
// ask me again" (the policy saved after the management password, behind the wait dialog),
// an online-only file of a space-saving pair, and long texts that push the controls down.
#include "CentreFixture.h"

#include "ConflictFileCheckDlg.h"
#include "FakeCloudLibrary.h"
#include "FakePromptDialogs.h"
#include "PolicyResource.h"
#include "PromptDialogService.h"
#include "TelvaPageDlg.h"
#include "VCloudFileBinder.h"

#include "Norb.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace centretest {
namespace {

class ConflictPrompt : public CentreTest {
protected:
    void SetUp() override {
        CentreTest::SetUp();
        m_local.ftLastWriteTime = Time(0);
        m_local.llFileSize = 2048;
        m_prompt.pSession = docs.get();
        m_prompt.pConnection = &office;
        m_prompt.strLocalParent = L"C:\\Sync";
        m_prompt.strFileName = L"a.txt";
        m_prompt.pLocalInfo = &m_local;
        m_prompt.pNasInfo = &m_nas;
        m_dialogs.m_bAskWithoutDisplay = true;
    }
    // Runs the prompt through the dialog service with `step` at its first idle.
    INT_PTR Ask(const std::function<void(CConflictFileCheckDlg&)>& step) {
        // A look still waiting when the prompt ended (it closed by itself) does nothing.
        auto alive = std::make_shared<bool>(true);
        auto look = std::make_shared<std::function<void()>>();
        auto tries = std::make_shared<int>(0);
        *look = [this, &step, alive, look, tries] {
            if (!*alive)
                return;
            CConflictFileCheckDlg* dialog = nullptr;
            for (HWND h : window.OpenDialogs())
                if (auto* d = dynamic_cast<CConflictFileCheckDlg*>(CWnd::FromHandle(h)))
                    dialog = d;
            if (!dialog) {
                if (++*tries < 500)
                    win32test::WhenIdle(GetCurrentThreadId(), [look] { (*look)(); });
                return;
            }
            step(*dialog);
            if (dialog->GetSafeHwnd() && (dialog->m_nFlags & WF_CONTINUEMODAL))
                dialog->EndDialog(-2);
        };
        win32test::WhenIdle(GetCurrentThreadId(), [look] { (*look)(); });
        const INT_PTR result = m_dialogs.DoModal(m_prompt);
        *alive = false;
        return result;
    }
    static bool Checked(CWnd& d, int id) { return UiDriver::Checked(Item(d, id)) == BST_CHECKED; }

    CTelvaPromptDialogs m_dialogs;
    ConflictFilePrompt m_prompt;
    NorbFileInfo m_local{};
    NorbFileInfo m_nas{};
};

TEST_F(ConflictPrompt, ItNamesTheFileItsPathAndADashForWhatARecordLacks) {
    EXPECT_TRUE(m_dialogs.Serves(TELVA_PROMPT_DIALOG_CONFLICT_FILE));
    Ask([&](CConflictFileCheckDlg& d) {
        EXPECT_EQ(Text(d, IDC_CONFLICT_CONTEXT), L"Uploading (a.txt) to the NAS");
        EXPECT_EQ(Text(d, IDC_CONFLICT_PATH), L"Path: <a>C:\\Sync\\a.txt</a>");
        EXPECT_EQ(Text(d, IDC_CONFLICT_LOCAL_TIME),
                  L"Modify time: " + std::wstring(TelvaUtils::FormatLocalFileTime(&m_local.ftLastWriteTime)));
        EXPECT_EQ(Text(d, IDC_CONFLICT_LOCAL_SIZE),
                  L"Size: " + std::wstring(TelvaUtils::FormatSpeed(FALSE, 2048)));
        EXPECT_EQ(Text(d, IDC_CONFLICT_NAS_TIME), L"Modify time: -");
        EXPECT_EQ(Text(d, IDC_CONFLICT_NAS_SIZE), L"Size: -");
        EXPECT_TRUE(Checked(d, IDC_CONFLICT_RENAME_LOCAL)) << "not the first notice";
        EXPECT_FALSE(Checked(d, IDC_CONFLICT_DONT_ASK));
    });
    // A name without a dot, a folder that ends with a backslash.
    m_prompt.strFileName = L"README";
    m_prompt.strLocalParent = L"C:\\Sync\\";
    Ask([&](CConflictFileCheckDlg& d) {
        EXPECT_EQ(Text(d, IDC_CONFLICT_PATH), L"Path: <a>C:\\Sync\\README</a>");
    });
}

TEST_F(ConflictPrompt, TheFirstNoticeTakesThePolicyAndALockedPolicyGreysTheBox) {
    m_prompt.bFirstTime = TRUE;
    office.m_nasSettings.nConflictPolicy = 3;
    Ask([&](CConflictFileCheckDlg& d) {
        EXPECT_TRUE(Checked(d, IDC_CONFLICT_DONT_ASK));
        EXPECT_TRUE(Enabled(d, IDC_CONFLICT_DONT_ASK));
        EXPECT_TRUE(Checked(d, IDC_CONFLICT_REPLACE_NAS)) << "Replace the files on the NAS";
        EXPECT_FALSE(Checked(d, IDC_CONFLICT_RENAME_LOCAL));
    });
    office.m_configPermissions.nManagerMode = 1;
    office.m_configPermissions.nUseManagerPassword = 0;
    office.m_configPermissions.nConflictPolicy = 0;
    Ask([&](CConflictFileCheckDlg& d) {
        EXPECT_TRUE(Checked(d, IDC_CONFLICT_DONT_ASK));
        EXPECT_FALSE(Enabled(d, IDC_CONFLICT_DONT_ASK));
    });
}

TEST_F(ConflictPrompt, EscLeavesItOpenAndTheMainWindowsCloseEndsIt) {
    const INT_PTR result = Ask([&](CConflictFileCheckDlg& d) {
        UiDriver().PressKey(d.GetSafeHwnd(), VK_ESCAPE);
        d.SendMessage(WM_COMMAND, IDCANCEL);
        Pump();
        EXPECT_TRUE(d.GetSafeHwnd() && (d.m_nFlags & WF_CONTINUEMODAL)) << "still asking";
        d.SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(m_prompt.nChoice, 0);
}

TEST_F(ConflictPrompt, OkWithDontAskSavesThePolicyAfterThePasswordBehindTheWaitDialog) {
    // Without the box only the choice is answered.
    INT_PTR result = Ask([&](CConflictFileCheckDlg& d) {
        UiDriver().Click(Item(d, IDC_CONFLICT_RENAME_NAS));
        UiDriver().Click(Item(d, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_prompt.nChoice, 2);
    EXPECT_TRUE(office.NasSettingsSaves().empty());

    office.m_configPermissions.nManagerMode = 1;
    office.m_configPermissions.nUseManagerPassword = 1;
    office.m_configPermissions.nConflictPolicy = 0;
    telvatest::FakePromptDialogs prompts;
    std::vector<CString> asked;
    prompts.Script(TELVA_PROMPT_DIALOG_CONFIG_AUTH, [&](PromptDialog& p) {
        auto& auth = static_cast<ConfigAuthPrompt&>(p);
        asked.push_back(auth.strText);
        auth.strText = L"Cfg-Pass-1";
        auth.nValue = 0;
        return IDOK;
    });
    // The save takes longer than half a second: the wait dialog shows until it ends.
    std::atomic<bool> release{false}, waitShown{false};
    office.m_onSaveNasSettings = [&] {
        for (int i = 0; i < 5000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    result = Ask([&](CConflictFileCheckDlg& d) {
        d.m_pDialogs = &prompts;
        UiDriver().Click(Item(d, IDC_CONFLICT_REPLACE_LOCAL));
        UiDriver().Click(Item(d, IDC_CONFLICT_DONT_ASK));
        auto look = std::make_shared<std::function<void()>>();
        auto tries = std::make_shared<int>(0);
        *look = [&, look, tries] {
            if (window.m_nWaitDialogs.load() > 0) {
                waitShown = true;
                release = true;
                return;
            }
            if (++*tries < 3000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                win32test::WhenIdle(GetCurrentThreadId(), [look] { (*look)(); });
            } else {
                release = true;
            }
        };
        win32test::WhenIdle(GetCurrentThreadId(), [look] { (*look)(); });
        UiDriver().Click(Item(d, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_prompt.nChoice, 4);
    EXPECT_EQ(asked.size(), 1u) << "the management password first";
    EXPECT_TRUE(waitShown.load());
    EXPECT_EQ(window.m_strWaitMessage, L"Please wait...");
    const auto saves = office.NasSettingsSaves();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].mask, 2u) << "the conflict policy only";
    EXPECT_EQ(saves[0].record.nConflictPolicy, 4);
    EXPECT_EQ(saves[0].password, L"Cfg-Pass-1");
    EXPECT_EQ(saves[0].sharingPolicy, -1);
}

TEST_F(ConflictPrompt, AnOnlineOnlyFileOfASpaceSavingPairClosesWithReplaceTheComputersCopy) {
    telvatest::InstallCloudLibrary(ProgramFolder(), "complete");
    ASSERT_NE(VBindCloudFileLibrary(), nullptr);
    ::CreateDirectoryW(L"C:\\Sync", nullptr);
    HANDLE file = ::CreateFileW(L"C:\\Sync\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, 2, L"C:\\Sync\\a.txt"), 0);
    docs->m_bSpaceSaving = TRUE;
    m_prompt.bFirstTime = TRUE;
    bool reached = false;
    const INT_PTR result = Ask([&](CConflictFileCheckDlg&) { reached = true; });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_prompt.nChoice, 4);
    EXPECT_TRUE(office.NasSettingsSaves().empty()) << "the box was cleared: no policy saved";
    telvatest::InstallCloudLibrary(ProgramFolder(), "unsupported");
    VBindCloudFileLibrary();
}

TEST_F(ConflictPrompt, ALongNameThatWrapsPushesTheControlsBelowAndTheDialogGrows) {
    CRect shortWindow, shortOk;
    Ask([&](CConflictFileCheckDlg& d) {
        d.GetWindowRect(&shortWindow);
        shortOk = UiDriver::Rect(Item(d, IDOK));
    });
    m_prompt.strFileName = CString(std::wstring(300, L'n').c_str()) + L".txt";
    Ask([&](CConflictFileCheckDlg& d) {
        CRect window;
        d.GetWindowRect(&window);
        const RECT ok = UiDriver::Rect(Item(d, IDOK));
        const int pushed = ok.top - shortOk.top;
        EXPECT_GT(pushed, 0);
        EXPECT_EQ(window.Height() - shortWindow.Height(), pushed) << "the dialog grows by as much";
        EXPECT_EQ(window.Width(), shortWindow.Width());
    });
}

} // namespace
} // namespace centretest
