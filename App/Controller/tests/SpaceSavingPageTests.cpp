// The preferences' "Free up space" page in the controller's page container, saved by the
// controller's own store: the automatic free-up's options, the status of a free-up as the
// controller tells it, "Free Up Space Now" and the page's links.
#include "PreferencePagesFixture.h"

#include "PreferenceResource.h"
#include "SpaceSavingSettingDlg.h"
#include "TelvaMain.h"
#include "TelvaUtils.h"

namespace configtest {
namespace {

// Counts what is posted to it, as the main page would receive it.
class PostedCounter : public CWnd {
public:
    std::vector<UINT> messages;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WM_USER)
            messages.push_back(message);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SpaceSavingPage : public PreferencePages {
protected:
    void SetUp() override {
        PreferencePages::SetUp();
        m_window->m_bCloudFilesSupported = TRUE;
    }
    void TearDown() override {
        for (auto& connection : m_sessionOwners)
            connection->RemoveSession(m_session.get());
        PreferencePages::TearDown();
    }
    void OpenPage() {
        Open(TELVA_PAGE_FREE_UP_SPACE);
        UiDriver().Settle();
    }
    HWND Item(int id) const { return Control(TELVA_PAGE_FREE_UP_SPACE, id); }
    std::wstring Text(int id) const { return UiDriver::Text(Item(id)); }
    std::wstring Chosen(int id) const {
        const std::vector<std::wstring> items = UiDriver::Items(Item(id));
        const int index = UiDriver::Selection(Item(id));
        return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : L"";
    }
    bool Enabled(int id) const { return UiDriver::Enabled(Item(id)); }
    bool Visible(int id) const { return UiDriver::Visible(Item(id)); }
    // A connection with one pair, in space-saving mode or not.
    void AddPair(BOOL spaceSaving) {
        FakeConnection* connection = AddConnection(1, L"Office NAS");
        m_session = std::make_unique<telvatest::FakeSession>();
        m_session->m_bSpaceSaving = spaceSaving;
        connection->AddSession(m_session.get());
        m_sessionOwners.push_back(connection);
    }
    // The link's click as the link control reports it, with the ID of the part clicked.
    void ClickLink(int id, const wchar_t* linkId) {
        NMLINK link{};
        link.hdr.hwndFrom = Item(id);
        link.hdr.idFrom = static_cast<UINT_PTR>(id);
        link.hdr.code = NM_CLICK;
        wcsncpy(link.item.szID, linkId, MAX_LINKID_TEXT - 1);
        ::SendMessageW(Page(TELVA_PAGE_FREE_UP_SPACE), WM_NOTIFY, static_cast<WPARAM>(id),
                       reinterpret_cast<LPARAM>(&link));
    }
    std::unique_ptr<telvatest::FakeSession> m_session;
    std::vector<FakeConnection*> m_sessionOwners;
};

TEST_F(SpaceSavingPage, TheOptionsShowTheStoredModeAndAreStoredWithOk) {
    // A fresh install.
    OpenPage();
    EXPECT_EQ(UiDriver::Checked(Item(IDC_SPACE_AUTO)), BST_UNCHECKED);
    EXPECT_EQ(UiDriver::Checked(Item(IDC_SPACE_BY_SPACE)), BST_CHECKED);
    EXPECT_EQ(UiDriver::Checked(Item(IDC_SPACE_BY_FREQUENCY)), BST_UNCHECKED);
    EXPECT_EQ(Text(IDC_SPACE_BY_SPACE), L"When space is less than:");
    EXPECT_EQ(Chosen(IDC_SPACE_PERCENT), L"5%");
    EXPECT_EQ(UiDriver::Items(Item(IDC_SPACE_PERCENT)),
              (std::vector<std::wstring>{L"5%", L"10%", L"15%", L"20%", L"25%", L"30%"}));
    EXPECT_EQ(Chosen(IDC_SPACE_FREQUENCY), L"Every month");
    for (int id : {IDC_SPACE_BY_SPACE, IDC_SPACE_BY_FREQUENCY, IDC_SPACE_PERCENT, IDC_SPACE_FREQUENCY})
        EXPECT_FALSE(Enabled(id)) << id;
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SETTINGS_BACK);

    // Modes 3 and 4 as stored.
    const struct {
        int mode;
        int radio;
        const wchar_t* frequency;
    } modes[] = {{3, IDC_SPACE_BY_FREQUENCY, L"Every month"},
                 {4, IDC_SPACE_BY_SPACE, L"Every month"},
                 {1, IDC_SPACE_BY_FREQUENCY, L"Every day"}};
    for (const auto& m : modes) {
        m_dlg->m_CurrentSettings.nFreeUpSpaceMode = m.mode;
        m_dlg->m_CurrentSettings.bEnableFreeUpSpace = 1;
        OpenPage();
        EXPECT_EQ(UiDriver::Checked(Item(m.radio)), BST_CHECKED) << m.mode;
        EXPECT_EQ(Chosen(IDC_SPACE_FREQUENCY), m.frequency) << m.mode;
        EXPECT_EQ(Enabled(IDC_SPACE_FREQUENCY), m.radio == IDC_SPACE_BY_FREQUENCY) << m.mode;
        EXPECT_EQ(Enabled(IDC_SPACE_PERCENT), m.radio == IDC_SPACE_BY_SPACE) << m.mode;
        Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SETTINGS_BACK);
    }

    // Unticking the box greys both radios; the chosen radio's list stays enabled.
    m_dlg->m_CurrentSettings.nFreeUpSpaceMode = 4;
    OpenPage();
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SPACE_AUTO);
    EXPECT_FALSE(Enabled(IDC_SPACE_BY_SPACE));
    EXPECT_FALSE(Enabled(IDC_SPACE_BY_FREQUENCY));
    EXPECT_TRUE(Enabled(IDC_SPACE_PERCENT));
    EXPECT_FALSE(Enabled(IDC_SPACE_FREQUENCY));
    EXPECT_TRUE(UiDriver::Enabled(Item(IDC_SETTINGS_APPLY)));
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SETTINGS_BACK);

    // Ticked, by frequency, every week, OK: stored.
    m_dlg->m_CurrentSettings.bEnableFreeUpSpace = 0;
    OpenPage();
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SPACE_AUTO);
    EXPECT_TRUE(Enabled(IDC_SPACE_BY_FREQUENCY));
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SPACE_BY_FREQUENCY);
    EXPECT_TRUE(Enabled(IDC_SPACE_FREQUENCY));
    EXPECT_FALSE(Enabled(IDC_SPACE_PERCENT));
    EXPECT_TRUE(UiDriver().Select(Item(IDC_SPACE_FREQUENCY), L"Every week"));
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SETTINGS_OK);
    UiDriver().Settle();
    EXPECT_FALSE(m_dlg->m_bPreferenceOpen);
    DWORD value = 0;
    EXPECT_TRUE(Stored(L"\\Settings\\SpaceSaving", L"EnableFreeUpSpace", value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(Stored(L"\\Settings\\SpaceSaving", L"FreeUpSpaceMode", value));
    EXPECT_EQ(value, 2u);
}

TEST_F(SpaceSavingPage, TheStatusFollowsTheControllersFreeUpAndTheButtonStartsOne) {
    // No pair in space-saving mode: nothing to free.
    AddPair(FALSE);
    OpenPage();
    EXPECT_FALSE(Enabled(IDC_SPACE_FREE_NOW));
    EXPECT_EQ(Text(IDC_SPACE_STATUS), L"");
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SETTINGS_BACK);

    m_session->m_bSpaceSaving = TRUE;
    OpenPage();
    ASSERT_TRUE(Enabled(IDC_SPACE_FREE_NOW));
    // The controller starts the free-up and tells the page.
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SPACE_FREE_NOW);
    EXPECT_EQ(m_window->m_freeUpChecks, std::vector<int>{1});
    m_window->m_bFreeUpRoundActive = TRUE;
    UiDriver().Post(Page(TELVA_PAGE_FREE_UP_SPACE), WM_TELVA_FREE_UP_STATE_CHANGED);
    EXPECT_TRUE(Visible(IDC_SPACE_BUSY));
    EXPECT_EQ(Text(IDC_SPACE_STATUS), L"Freeing up disk space. This may take some time...");
    EXPECT_EQ(Text(IDC_SPACE_LAST_DATE), L"");
    EXPECT_FALSE(Enabled(IDC_SPACE_FREE_NOW));

    // Its end: what it freed and when.
    m_window->m_bFreeUpRoundActive = FALSE;
    GetSystemTimeAsFileTime(&m_window->m_currentSettings.ftLastFreeUpSpaceTime);
    m_window->m_currentSettings.llFreeUpSize = 3LL * 1024 * 1024;
    UiDriver().Post(Page(TELVA_PAGE_FREE_UP_SPACE), WM_TELVA_FREE_UP_STATE_CHANGED);
    EXPECT_FALSE(Visible(IDC_SPACE_BUSY));
    EXPECT_EQ(Text(IDC_SPACE_STATUS),
              std::wstring(L"Freed up ") +
                  TelvaUtils::FormatSizeWithUnit(FALSE, 3LL * 1024 * 1024).GetString() +
                  L" of disk space last time.");
    EXPECT_EQ(Text(IDC_SPACE_LAST_DATE),
              std::wstring(L"Last free up space date: ") +
                  TelvaUtils::FormatTime(&m_window->m_currentSettings.ftLastFreeUpSpaceTime).GetString());
    EXPECT_TRUE(Enabled(IDC_SPACE_FREE_NOW));
}

TEST_F(SpaceSavingPage, TheLinksOpenStorageSenseAndThePairedFolderManager) {
    PostedCounter mainPage;
    ASSERT_TRUE(mainPage.CreateEx(0, nullptr, L"Main page", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    m_window->m_hMainPage = mainPage.m_hWnd;

    // Without a linked connection the second text has no link, and its click does nothing.
    m_window->m_bAnyLinked = FALSE;
    OpenPage();
    EXPECT_EQ(Text(IDC_SPACE_PAIRS_LINK),
              L"To enable Space-Saving Mode on existing paired folders, go to \"View "
              L"and manage paired folders\", and then edit a paired folder.");
    ClickLink(IDC_SPACE_PAIRS_LINK, L"");
    UiDriver().Settle();
    EXPECT_TRUE(mainPage.messages.empty());
    // Storage Sense, started hidden.
    ClickLink(IDC_SPACE_INTRO_LINK, L"");
    const auto calls = win32test::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, L"cmd.exe");
    EXPECT_EQ(calls[0].parameters, L"/c Start ms-settings:storagesense");
    EXPECT_EQ(calls[0].show, SW_HIDE);
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SETTINGS_BACK);

    m_window->m_bAnyLinked = TRUE;
    OpenPage();
    EXPECT_EQ(Text(IDC_SPACE_PAIRS_LINK),
              L"To enable Space-Saving Mode on existing paired folders, go to <a "
              L"ID=\"1\">View and manage paired folders</a>, and then edit a paired "
              L"folder.");
    ClickLink(IDC_SPACE_PAIRS_LINK, L"1");
    UiDriver().Settle();
    EXPECT_EQ(mainPage.messages, std::vector<UINT>{WM_TELVA_MAIN_FOLDER_PAIRS});
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SETTINGS_BACK);

    // Without cloud files only the two links are left.
    m_window->m_bCloudFilesSupported = FALSE;
    OpenPage();
    for (int id : {IDC_SPACE_BUSY, IDC_SPACE_AUTO_LABEL, IDC_SPACE_AUTO, IDC_SPACE_BY_SPACE,
                   IDC_SPACE_PERCENT, IDC_SPACE_INFO, IDC_SPACE_BY_FREQUENCY, IDC_SPACE_FREQUENCY,
                   IDC_SPACE_MANUAL_LABEL, IDC_SPACE_FREE_NOW, IDC_SPACE_STATUS, IDC_SPACE_LAST_DATE})
        EXPECT_FALSE(Visible(id)) << id;
    EXPECT_TRUE(Visible(IDC_SPACE_INTRO_LINK));
    EXPECT_TRUE(Visible(IDC_SPACE_PAIRS_LINK));
    m_window->m_hMainPage = nullptr;
    mainPage.DestroyWindow();
}

// Without cloud files the automatic free-up cannot be changed on the page: a save of another
// page's change keeps it as stored.
TEST_F(SpaceSavingPage, WithoutCloudFilesASaveKeepsTheAutomaticFreeUp) {
    m_window->m_bCloudFilesSupported = FALSE;
    m_dlg->m_CurrentSettings.bEnableFreeUpSpace = 1;
    m_dlg->m_CurrentSettings.nFreeUpSpaceMode = 2;
    OpenPage();
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_TAB_PERSONAL);
    UiDriver().Settle();
    Click(TELVA_PAGE_PERSONAL, IDC_PERS_LAUNCH);
    Click(TELVA_PAGE_PERSONAL, IDC_SETTINGS_OK);
    UiDriver().Settle();
    EXPECT_FALSE(m_dlg->m_bPreferenceOpen);
    DWORD value = 0;
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"NotLaunchAtStartup", value))
        << "the Personal change is saved";
    EXPECT_EQ(m_dlg->m_CurrentSettings.bEnableFreeUpSpace, 1);
    EXPECT_EQ(m_dlg->m_CurrentSettings.nFreeUpSpaceMode, 2);
    EXPECT_FALSE(Stored(L"\\Settings\\SpaceSaving", L"EnableFreeUpSpace", value)) << value;
}

// Free Up Space Now starts a free-up only while a pair is in space-saving mode, also when
// the pair left it since the page was shown.
TEST_F(SpaceSavingPage, FreeUpSpaceNowStartsNothingOnceNoPairIsInSpaceSavingMode) {
    AddPair(TRUE);
    OpenPage();
    ASSERT_TRUE(Enabled(IDC_SPACE_FREE_NOW));
    m_session->m_bSpaceSaving = FALSE;
    Click(TELVA_PAGE_FREE_UP_SPACE, IDC_SPACE_FREE_NOW);
    EXPECT_TRUE(m_window->m_freeUpChecks.empty());
    EXPECT_FALSE(Enabled(IDC_SPACE_FREE_NOW));
}

} // namespace
} // namespace configtest
