// The guides stage and the guides' threads as the controller runs them: which guide a start
// shows by the stored notice version, that the last stage never waits for a guide, what a
// guide's end stores and starts, the close of a running guide at exit, and the region
// question of the first start.
#include "ConfigFixture.h"

#include "ConfigKey.h"
#include "GuideResource.h"
#include "PreferenceResource.h"
#include "QuickStartDlg.h"
#include "QuickStartThread.h"
#include "RegionDlg.h"
#include "TelvaMessageBoxDlg.h"

#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <algorithm>

namespace {

using configtest::ConfigTest;
using win32test::UiDriver;

class GuidesTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        CreateWindow();
    }
    void TearDown() override {
        if (m_dlg)
            m_dlg->StopGuideThreads();
        ConfigTest::TearDown();
    }
    static void StoreNotice(DWORD value) {
        CConfigKey root;
        ASSERT_EQ(root.Create(TEST_ROOT, KEY_WRITE), ERROR_SUCCESS);
        ASSERT_EQ(root.SetDword(L"ShowWhatsNewVer", value), ERROR_SUCCESS);
    }
    static LONGLONG Stored(LPCWSTR name) {
        CConfigKey root;
        DWORD value = 0;
        return root.Open(TEST_ROOT) == ERROR_SUCCESS && root.QueryDword(name, value)
                   ? static_cast<LONGLONG>(value)
                   : -1;
    }
    // Handles the window's messages until `done` holds (bounded).
    template <class Done> bool RunUntil(Done done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            RunMessages();
            Sleep(2);
        }
        return done();
    }
    CGuideDlg* OpenGuide(CQuickStartThread* thread) {
        CGuideDlg* guide = nullptr;
        for (int i = 0; i < 5000 && thread; ++i) {
            guide = thread->GetOpenGuide();
            if (guide && guide->GetSafeHwnd())
                return guide;
            Sleep(2);
        }
        return nullptr;
    }
};

TEST_F(GuidesTest, TheStoredNoticeVersionDecidesTheGuideAndTheLastStageNeverWaits) {
    struct Case {
        const char* name;
        LONGLONG stored; // -1: none
        const wchar_t* version;
        DWORD smartWarningConfirm;
        DWORD notShowQuickStart;
        int cloudMode; // -1: no space-saving guide
        bool quickStart;
        bool existingUser;
    } cases[] = {
        {"first start of a user with a NAS", -1, L"5.1.0", 0, 1, 0, false, true},
        {"a version without release notes", 1, L"4.2.0", 0, 1, 0, false, true},
        {"release notes not shown yet", 0, L"5.1.0", 0, 1, 0, false, false},
        {"shown before: only the set-up step", 1, L"5.1.0", 0, 1, 1, false, false},
        {"shown before and confirmed", 1, L"5.1.0", 1, 1, -1, false, false},
        {"the quick start first", 1, L"5.1.0", 0, 0, -1, true, false},
    };
    m_dlg->m_ConnectionArray.Add(1, new telvatest::FakeConnection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored >= 0)
            StoreNotice(static_cast<DWORD>(c.stored));
        else if (CConfigKey root; root.Open(TEST_ROOT, KEY_WRITE) == ERROR_SUCCESS)
            root.DeleteValue(L"ShowWhatsNewVer");
        m_dlg->m_strVersion = c.version;
        m_dlg->m_Globals.dwSmartWarningConfirm = c.smartWarningConfirm;
        m_dlg->m_Globals.dwNotShowQuickStart = c.notShowQuickStart;
        m_dlg->m_bExistingUser = FALSE;
        m_dlg->m_bSpaceSavingPromptRequested = FALSE;
        m_dlg->m_bStartupContinued = TRUE; // the guides' ends start nothing more here
        RunMessages();
        m_dlg->OnShowWhatsNew(0, 0);
        EXPECT_EQ(m_dlg->m_pCloudQuickStartThread != nullptr, c.cloudMode >= 0);
        if (m_dlg->m_pCloudQuickStartThread)
            EXPECT_EQ(m_dlg->m_pCloudQuickStartThread->m_nMode, c.cloudMode);
        // The space-saving prompt is asked for after the guide while it is not acknowledged.
        EXPECT_EQ(m_dlg->m_bSpaceSavingPromptRequested != FALSE,
                  c.cloudMode >= 0 && c.smartWarningConfirm == 0);
        EXPECT_EQ(m_dlg->m_pQuickStartThread != nullptr, c.quickStart);
        EXPECT_EQ(m_dlg->m_bExistingUser != FALSE, c.existingUser);
        const std::vector<UINT> seen = RunMessages();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_TELVA_INIT_CONTINUE), 1);
        m_dlg->StopGuideThreads();
        EXPECT_EQ(m_dlg->m_pCloudQuickStartThread, nullptr);
        EXPECT_EQ(m_dlg->m_pQuickStartThread, nullptr);
    }
}

TEST_F(GuidesTest, AGuidesEndStoresItsNoticeAndTheQuickStartLeadsToTheSpaceSavingPart) {
    m_dlg->m_Globals.dwNotShowQuickStart = 0;
    m_dlg->m_Globals.dwSmartWarningConfirm = 0;
    m_dlg->ShowQuickStartGuide(FALSE);
    CQuickStartThread* thread = m_dlg->m_pQuickStartThread;
    ASSERT_NE(thread, nullptr);
    m_dlg->ShowQuickStartGuide(FALSE);
    EXPECT_EQ(m_dlg->m_pQuickStartThread, thread) << "one quick-start thread at a time";
    CGuideDlg* guide = OpenGuide(thread);
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(TelvaGetMainWindow()->GetOpenBoxCount(), 1);
    guide->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_GUIDE_FINISH, BN_CLICKED), 0);

    // Its end: joined, the choice stored, and (before the last stage) the space-saving
    // guide's set-up step follows, whose end stores the notice again.
    ASSERT_TRUE(RunUntil([&] { return m_dlg->m_pQuickStartThread == nullptr; }));
    EXPECT_EQ(Stored(L"NotShowQuickStart"), 1);
    EXPECT_EQ(Stored(L"ShowWhatsNewVer"), 1);
    EXPECT_EQ(m_dlg->m_Globals.dwNotShowQuickStart, 1u);
    ASSERT_NE(m_dlg->m_pCloudQuickStartThread, nullptr);
    EXPECT_EQ(m_dlg->m_pCloudQuickStartThread->m_nMode, 1);
    std::vector<UINT> seen;
    ASSERT_TRUE(RunUntil([&] {
        const auto more = RunMessages();
        seen.insert(seen.end(), more.begin(), more.end());
        return m_dlg->m_pCloudQuickStartThread == nullptr;
    }));
    RunUntil([&] {
        const auto more = RunMessages();
        seen.insert(seen.end(), more.begin(), more.end());
        return std::count(seen.begin(), seen.end(), WM_TELVA_INIT_CONTINUE) > 0;
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_TELVA_INIT_CONTINUE), 1) << "the start-up goes on";
    EXPECT_EQ(TelvaGetMainWindow()->GetOpenBoxCount(), 0);
}

// The release notes' guide asks for no prompt; the prompt's acknowledgement reaches the
// controller through its services.
TEST_F(GuidesTest, TheReleaseNotesAskForNoPromptAndTheAcknowledgementIsTheControllers) {
    m_dlg->m_Globals.dwSmartWarningConfirm = 0;
    m_dlg->ShowCloudQuickStartGuide(0, 0);
    ASSERT_NE(m_dlg->m_pCloudQuickStartThread, nullptr);
    EXPECT_FALSE(m_dlg->m_bSpaceSavingPromptRequested);
    EXPECT_FALSE(m_dlg->GetServices()->IsSpaceSavingPromptRequested());
    m_dlg->StopGuideThreads();
    m_dlg->GetServices()->SetSmartWarningConfirm(1);
    EXPECT_EQ(m_dlg->m_Globals.dwSmartWarningConfirm, 1u);
}

TEST_F(GuidesTest, TheExitClosesARunningGuideFirst) {
    m_dlg->ShowCloudQuickStartGuide(0, 0);
    ASSERT_NE(OpenGuide(m_dlg->m_pCloudQuickStartThread), nullptr);
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_dlg->m_pCloudQuickStartThread, nullptr);
    EXPECT_EQ(Logged(L"CTelvaDlg::OnDestroy(Close m_pCloudQuickStartThread)"), 1);
    EXPECT_EQ(Stored(L"ShowWhatsNewVer"), 1);

    // A guide asked for once the shut-down has closed the guides (a message the shut-down's
    // pumping still hands over) starts no thread that nothing would join.
    m_dlg->OnShowWhatsNew(0, 0);
    m_dlg->ShowQuickStartGuide(FALSE);
    EXPECT_EQ(m_dlg->m_pCloudQuickStartThread, nullptr);
    EXPECT_EQ(m_dlg->m_pQuickStartThread, nullptr);
}

TEST_F(GuidesTest, TheRegionQuestionWaitsBesideTheStartAndOnlyApplyStoresARegion) {
    const auto answer = [this](int row, bool apply) {
        ASSERT_TRUE(m_dlg->m_pRegionDlg && m_dlg->m_pRegionDlg->GetSafeHwnd());
        CRegionDlg* region = m_dlg->m_pRegionDlg.get();
        ::SendMessageW(region->GetDlgItem(IDC_REGION_BOX)->m_hWnd, CB_SETCURSEL, row, 0);
        if (apply)
            region->SendMessage(WM_COMMAND, IDOK, 0);
        else
            region->SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS);
        EXPECT_EQ(region->GetSafeHwnd(), nullptr) << "the question's window ends with its answer";
        EXPECT_TRUE(RunUntil([this] { return !m_dlg->m_pRegionDlg; }));
    };
    m_dlg->m_CurrentSettings.nRegion = 0;
    m_dlg->RunRegionDialog();
    // The call comes back at once; the question stays open and counts as an open box.
    ASSERT_NE(m_dlg->m_pRegionDlg, nullptr);
    EXPECT_EQ(m_dlg->m_pRegionDlg->GetParent(), nullptr) << "it has no owner";
    EXPECT_EQ(m_dlg->m_nOpenModalCount.load(), 1);
    CRegionDlg* first = m_dlg->m_pRegionDlg.get();
    m_dlg->RunRegionDialog();
    EXPECT_EQ(m_dlg->m_pRegionDlg.get(), first) << "one question at a time";
    answer(1, false);
    EXPECT_EQ(m_dlg->m_CurrentSettings.nRegion, 0);
    EXPECT_EQ(m_dlg->m_nOpenModalCount.load(), 0);

    m_dlg->RunRegionDialog();
    answer(1, true);
    EXPECT_EQ(m_dlg->m_CurrentSettings.nRegion, 2);
    EXPECT_EQ(m_dlg->m_nOpenModalCount.load(), 0);
    CConfigKey mode;
    DWORD region = 0;
    ASSERT_EQ(mode.Open(TEST_ROOT L"\\Settings\\Mode"), ERROR_SUCCESS);
    EXPECT_TRUE(mode.QueryDword(L"Region", region));
    EXPECT_EQ(region, 2u);
}

TEST_F(GuidesTest, AnOpenRegionQuestionEndsWithTheWindowAndStoresNothing) {
    m_dlg->m_CurrentSettings.nRegion = 0;
    m_dlg->RunRegionDialog();
    ASSERT_NE(m_dlg->m_pRegionDlg, nullptr);
    const HWND question = m_dlg->m_pRegionDlg->GetSafeHwnd();
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_dlg->m_pRegionDlg, nullptr);
    EXPECT_FALSE(::IsWindow(question));
    EXPECT_EQ(m_dlg->m_CurrentSettings.nRegion, 0);
}

// The space-saving prompt run by the controller's own guide thread, with the controller as
// the main window: the window's close ends an open prompt (its box ticked) and its thread,
// storing nothing, and a guide open at the close is followed by no prompt; the prompt's OK
// stores the acknowledgement and sets the controller's flag.
TEST_F(GuidesTest, TheWindowsCloseEndsThePromptAndOnlyItsOkAcknowledges) {
    TelvaSetMainWindow(m_dlg->GetServices());
    m_dlg->m_bCloudFilesSupported = TRUE;
    m_dlg->m_Globals.dwSmartWarningConfirm = 0;
    const auto openPrompt = [this]() -> HWND {
        for (int i = 0; i < 5000 && m_dlg->m_pCloudQuickStartThread; ++i) {
            // Ready once its acknowledgement is shown.
            CDialog* prompt = m_dlg->m_pCloudQuickStartThread->GetOpenPrompt();
            if (HWND window = prompt ? prompt->GetSafeHwnd() : nullptr;
                window && UiDriver::Visible(::GetDlgItem(window, IDC_SSPROMPT_CONFIRM)))
                return window;
            RunMessages();
            Sleep(2);
        }
        return nullptr;
    };

    m_dlg->ShowCloudQuickStartGuide(1, 1);
    HWND prompt = openPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(UiDriver().Click(::GetDlgItem(prompt, IDC_SSPROMPT_CONFIRM)));
    EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(prompt, IDOK)));
    ::PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(RunUntil([&] { return m_dlg->m_pCloudQuickStartThread == nullptr; }));
    EXPECT_EQ(Stored(L"SmartWarningConfirm"), 1);
    EXPECT_EQ(m_dlg->m_Globals.dwSmartWarningConfirm, 1u);
    EXPECT_FALSE(m_dlg->m_bSpaceSavingPromptRequested);

    CConfigKey root;
    ASSERT_EQ(root.Open(TEST_ROOT, KEY_WRITE), ERROR_SUCCESS);
    ASSERT_EQ(root.DeleteValue(L"SmartWarningConfirm"), ERROR_SUCCESS);
    m_dlg->m_Globals.dwSmartWarningConfirm = 0;
    m_dlg->ShowCloudQuickStartGuide(1, 1);
    prompt = openPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(UiDriver().Click(::GetDlgItem(prompt, IDC_SSPROMPT_CONFIRM)));
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_dlg->m_pCloudQuickStartThread, nullptr);
    EXPECT_FALSE(::IsWindow(prompt));
    EXPECT_EQ(Stored(L"SmartWarningConfirm"), -1);
    EXPECT_EQ(m_dlg->m_Globals.dwSmartWarningConfirm, 0u);
    EXPECT_EQ(m_dlg->m_nOpenModalCount.load(), 0);
    TelvaSetMainWindow(m_window.get());
}

TEST_F(GuidesTest, AGuideOpenAtTheWindowsCloseIsFollowedByNoPrompt) {
    TelvaSetMainWindow(m_dlg->GetServices());
    m_dlg->m_bCloudFilesSupported = TRUE;
    m_dlg->m_Globals.dwSmartWarningConfirm = 0;
    m_dlg->ShowCloudQuickStartGuide(1, 0);
    ASSERT_TRUE(m_dlg->m_bSpaceSavingPromptRequested);
    CCloudQuickStartThread* thread = m_dlg->m_pCloudQuickStartThread;
    ASSERT_NE(OpenGuide(thread), nullptr);
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_dlg->m_pCloudQuickStartThread, nullptr);
    EXPECT_EQ(Stored(L"SmartWarningConfirm"), -1);
    EXPECT_EQ(m_dlg->m_nOpenModalCount.load(), 0);
    TelvaSetMainWindow(m_window.get());
}

} // namespace
