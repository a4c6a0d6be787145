// The controller's title bar and window place: the menus' items and the one-menu rule, the
// buttons back to the main page, the conflict-policy answer, the stored window place on a
// monitor that is gone, the minimum size and the images by display scale, and the proxy the
// relay library is given.
#include "ConfigFixture.h"

#include "AboutDlg.h"
#include "ConfigKey.h"
#include "DpiScale.h"
#include "FakePageFactory.h"
#include "FakeRelayLibrary.h"
#include "TelvaMenuDlg.h"

#include "UserTestHooks.h"

namespace {

using configtest::ConfigTest;

class TitleBarTest : public ConfigTest {
protected:
    static std::vector<int> Ids(const CTelvaMenuDlg& menu) {
        std::vector<int> ids;
        for (INT_PTR i = 0; i < menu.m_arrCommands.GetSize(); ++i)
            ids.push_back(menu.m_arrCommands[i]->m_nCommandID);
        return ids;
    }
    static const CTelvaMenuDlg::CommandParam* Item(const CTelvaMenuDlg& menu, int id) {
        for (INT_PTR i = 0; i < menu.m_arrCommands.GetSize(); ++i)
            if (menu.m_arrCommands[i]->m_nCommandID == id)
                return menu.m_arrCommands[i];
        return nullptr;
    }

    telvatest::FakePageFactory m_pages;
};

TEST_F(TitleBarTest, TheMenusOfferUpdatesOnlyOnceRunningAndWhatsNewOnlyWithReleaseNotes) {
    CreateWindow();
    m_dlg->m_strVersion = L"4.2.0";
    {
        CTelvaMenuDlg about(m_dlg.get());
        ASSERT_TRUE(m_dlg->FillTitleMenu(1530, about));
        EXPECT_EQ(Ids(about), (std::vector<int>{738, 567, 726}));
        EXPECT_EQ(Item(about, 567)->m_nState, CTelvaMenuDlg::kStateInactive)
            << "before the last start-up stage";
        EXPECT_EQ(Item(about, 567)->m_nIconID, 0) << "no update known";
        CTelvaMenuDlg help(m_dlg.get());
        ASSERT_TRUE(m_dlg->FillTitleMenu(1531, help));
        EXPECT_EQ(Ids(help), (std::vector<int>{616, 617, 636})) << "no release notes for 4.2.0";
    }
    m_dlg->m_bStartupContinued = TRUE;
    m_dlg->m_UpdateResult.nSuccess = 1;
    m_dlg->m_UpdateResult.nNewer = 1;
    m_dlg->m_UpdateResult.DownloadURLs.push_back(L"https://127.0.0.1/setup.exe");
    m_dlg->m_strVersion = L"5.1.0";
    CTelvaMenuDlg about(m_dlg.get());
    m_dlg->FillTitleMenu(1530, about);
    EXPECT_EQ(Item(about, 567)->m_nState, 0);
    EXPECT_NE(Item(about, 567)->m_nIconID, 0) << "marked as new";
    CTelvaMenuDlg help(m_dlg.get());
    m_dlg->FillTitleMenu(1531, help);
    EXPECT_EQ(Ids(help), (std::vector<int>{616, 617, 636, 720}));

    // While a title-bar menu is open, another press opens nothing.
    CTelvaMenuDlg open(m_dlg.get());
    g_pTelvaMenuDlg = &open;
    EXPECT_FALSE(m_dlg->OpenTitleMenu(1530));
    g_pTelvaMenuDlg = nullptr;
}

// The system menu's about entry (its low four bits are free) shows the about box, counted
// as an open modal dialog; a minimise leaves the window as it was.
TEST_F(TitleBarTest, TheSystemMenuShowsTheAboutBoxAndNeverMinimises) {
    CreateWindow();
    int shown = 0, modal = -1;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        for (HWND w = ::GetWindow(::GetDesktopWindow(), GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
            CWnd* box = CWnd::FromHandlePermanent(w);
            if (box && dynamic_cast<CAboutDlg*>(box) && ::IsWindowVisible(w)) {
                ++shown;
                modal = m_dlg->m_nOpenModalCount;
                ::PostMessageW(w, WM_COMMAND, IDOK, 0);
            }
        }
    });
    m_dlg->SendMessage(WM_SYSCOMMAND, 0x0013, 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(modal, 1);
    EXPECT_EQ(m_dlg->m_nOpenModalCount, 0);

    m_dlg->ShowWindow(SW_SHOWNORMAL);
    m_dlg->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(m_dlg->IsIconic());
    EXPECT_EQ(shown, 1);
}

TEST_F(TitleBarTest, TheImageButtonsLeadBackToTheMainPageOnlyWithAConnection) {
    CreateWindow();
    m_dlg->CreatePreferencePages(-1);
    ASSERT_TRUE(m_dlg->m_bPreferenceOpen);
    for (UINT button : {1619u, 1463u})
        m_dlg->SendMessage(WM_COMMAND, button, 0);
    EXPECT_TRUE(RunMessages().empty()) << "without a connection nothing happens";

    telvatest::FakeConnection connection;
    m_dlg->m_ConnectionArray.Add(1, &connection);
    m_dlg->SendMessage(WM_COMMAND, 1619, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, m_dlg->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(msg.wParam), 1469) << "an open page group is left through its own Cancel";
    m_dlg->m_ConnectionArray.RemoveAll();
}

TEST_F(TitleBarTest, TheConflictPolicyQuestionIsRememberedAsAsked) {
    m_dlg->UpdateAskMeConflictPolicy();
    CConfigKey policy;
    DWORD asked = 0;
    ASSERT_EQ(policy.Open(CString(TEST_ROOT) + L"\\Settings\\Policy"), ERROR_SUCCESS);
    EXPECT_TRUE(policy.QueryDword(L"ShowAskMeConflictPolicy", asked));
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(m_dlg->m_Globals.dwShowAskMeConflictPolicy, 1u);
}

TEST_F(TitleBarTest, AStoredPlaceOnAMonitorThatIsGoneTakesTheSameRelativePlaceOnThePrimaryOne) {
    struct Case {
        const char* stored;
        bool used;
        RECT expected;
    };
    const Case cases[] = {
        {"100,50,900,650,0.05,0.05", true, {100, 50, 900, 650}},
        {"3000,100,3800,700,0.25,0.10", true, {480, 104, 1280, 704}}, // a second monitor gone
        {"100,50,900,650", false, {}},
        {"100,50,900,650,0.1,0.1,7", false, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(std::string("[]\n\"DialogSize\"=sz:\"") + c.stored + "\"\n"));
        RECT rect{};
        EXPECT_EQ(m_dlg->LoadDialogRect(L"DialogSize", rect) != 0, c.used) << c.stored;
        if (c.used) {
            EXPECT_EQ(rect.left, c.expected.left) << c.stored;
            EXPECT_EQ(rect.top, c.expected.top) << c.stored;
            EXPECT_EQ(rect.right, c.expected.right) << c.stored;
            EXPECT_EQ(rect.bottom, c.expected.bottom) << c.stored;
        }
    }
}

TEST_F(TitleBarTest, TheMinimumSizeAndTheImagesFollowTheDisplayScale) {
    CreateWindow();
    const double before = TelvaGetDpiScale();
    TelvaSetDpiScale(1.5);
    MINMAXINFO info{};
    m_dlg->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 817);
    EXPECT_EQ(info.ptMinTrackSize.y, 405);
    TelvaSetDpiScale(before);

    const struct {
        double scale;
        UINT menu, second, product;
        int icon;
    } cases[] = {{1.0, 742, 745, 739, 32},
                 {1.25, 743, 746, 740, 48},
                 {1.5, 744, 747, 741, 48},
                 {2.0, 500, 749, 302, 48}};
    for (const auto& c : cases) {
        const CTelvaDlg::TitleImages images = CTelvaDlg::PickTitleImages(c.scale);
        EXPECT_EQ(images.unMenuButton, c.menu) << c.scale;
        EXPECT_EQ(images.unSecondMenuButton, c.second) << c.scale;
        EXPECT_EQ(images.unProductImage, c.product) << c.scale;
        EXPECT_EQ(images.nWindowIconSize, c.icon) << c.scale;
    }
}

TEST_F(TitleBarTest, TheRelayGetsTheProxyAsAUrlWhoseUserPartIsNeverLogged) {
    CString shown;
    EXPECT_EQ(CTelvaDlg::BuildSkyrelProxyUrl(L"proxy.lan:3128", L"ann b", L"p@ss:w", &shown),
              L"http://ann%20b:p%40ss%3Aw@proxy.lan:3128");
    EXPECT_EQ(shown, L"http://proxy.lan:3128");
    EXPECT_EQ(CTelvaDlg::BuildSkyrelProxyUrl(L"proxy.lan:3128", L"ann", L"", &shown),
              L"http://proxy.lan:3128")
        << "no password: no user part";
    EXPECT_EQ(CTelvaDlg::BuildSkyrelProxyUrl(L"proxy.lan", L"ann", L"pw", &shown), L"");
    EXPECT_EQ(CTelvaDlg::BuildSkyrelProxyUrl(L"proxy.lan:", L"ann", L"pw", &shown), L"");

    telvatest::FakeRelayLibrary relay;
    m_dlg->m_ActiveProxy.nMode = TELVA_PROXY_MANUAL;
    m_dlg->m_ActiveProxy.strAddress = L"proxy.lan:3128";
    m_dlg->m_ActiveProxy.strUserName = L"ann";
    m_dlg->m_ActiveProxy.strPassword = L"Secret-1";
    m_dlg->SetSkyrelProxy();
    ASSERT_EQ(relay.m_proxies.size(), 1u);
    EXPECT_EQ(relay.m_proxies[0].address, L"proxy.lan:3128");
    EXPECT_EQ(Logged(L"CTelvaDlg::SetSkyrelProxy Skyrel_p2p_set_proxy(http://proxy.lan:3128)"), 1);
    EXPECT_EQ(Logged(L"Secret-1"), 0);
    EXPECT_EQ(Logged(L"ann"), 0);

    m_dlg->m_ActiveProxy.strAddress = L"proxy.lan";
    m_dlg->SetSkyrelProxy();
    EXPECT_EQ(relay.m_proxies.size(), 1u) << "no URL: nothing handed on";
    EXPECT_EQ(Logged(L"CTelvaDlg::SetSkyrelProxy empty URL"), 1);

    m_dlg->m_ActiveProxy.nMode = TELVA_PROXY_NONE;
    m_dlg->SetSkyrelProxy();
    ASSERT_EQ(relay.m_proxies.size(), 2u);
    EXPECT_TRUE(relay.m_proxies[1].address.IsEmpty()) << "no proxy: the relay goes direct";
}

} // namespace
