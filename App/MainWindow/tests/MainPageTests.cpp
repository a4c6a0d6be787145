// The main page inside its container: the list's rows (address texts, state images), the
// rebuild and the selection, the detail pane's texts and state icon, the quota strip and
// the folder combo, the details balloon, and the messages the connections post.
#include "MainPageFixture.h"
#include "TelvaMain.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "WinApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using telvatest::FakeConnection;
using win32test::UiDriver;

using telvatest::kEngine;
using telvatest::MainPageTest;

// Both texts come from static functions of the facts alone, so no window is needed.
TEST(MainPageTexts, AddressTextsOfTheListAndThePane) {
    struct Case {
        const wchar_t* configured;
        BOOL autoConnect;
        int storedType;
        const wchar_t* account;
        const wchar_t* list;
        const wchar_t* pane;
    };
    // With auto-connect on, the display address wins in both places. Otherwise a loopback address
    // becomes the link name, and a relay host is cut to its first label, so office.vorn-relays.com
    // gives "office". The pane differs from the list for a relay host with stored type 7 or with
    // an account: it shows the link name. A plain IP address stays as it is, even with an account.
    const Case cases[] = {
        {L"127.0.0.1", FALSE, 0, L"", L"deVezaredoz Link", L"deVezaredoz Link"},
        {L"127.0.0.1", TRUE, 0, L"", L"nas.example", L"nas.example"},
        {L"office.vorn-relays.com", FALSE, 3, L"", L"office", L"office"},
        {L"office.vorn-relays.com", TRUE, 3, L"", L"nas.example", L"nas.example"},
        {L"office.vorn-relays.com", FALSE, 7, L"", L"office", L"deVezaredoz Link"},
        {L"office.vorn-relays.com", FALSE, 0, L"ann@example.com", L"office", L"deVezaredoz Link"},
        {L"office.vorn-relays.com", FALSE, 0, L"", L"office", L"office"},
        {L"192.168.1.20", FALSE, 1, L"ann@example.com", L"192.168.1.20", L"192.168.1.20"},
    };
    for (const Case& c : cases) {
        ConnectionPageFacts f;
        f.strConfiguredAddress = c.configured;
        f.bAutoConnect = c.autoConnect;
        f.nConfiguredAddressType = c.storedType;
        f.strOzidAccount = c.account;
        // The same in each case, so this text can appear only where the auto-connect rule picked
        // it.
        f.strDisplayAddress = L"nas.example";
        EXPECT_EQ(std::wstring(CTelvaMain::ListAddressText(f)), c.list)
            << c.configured << " " << c.storedType;
        EXPECT_EQ(std::wstring(CTelvaMain::PaneAddressText(f)), c.pane)
            << c.configured << " " << c.storedType;
    }
}

TEST_F(MainPageTest, StateImagesOfTheRows) {
    Open();
    FakeConnection& c = Add(1, L"Office");
    Rebuild();
    struct Case {
        BOOL enabled;
        int kind;
        UINT maxFiles;
        NASListIcon icon;
    };
    // Being disabled outranks the status: the first case has the idle kind 3 and still gets its
    // own icon. For kind 3 a count of files over the limit replaces the idle icon. The kinds 0 and
    // 4 both end up as disconnected.
    const Case cases[] = {{FALSE, 3, 0, kNasIconNotEnabled}, {TRUE, 1, 0, kNasIconBusy},
                          {TRUE, 2, 0, kNasIconError},       {TRUE, 3, 5, kNasIconMaxFiles},
                          {TRUE, 3, 0, kNasIconIdle},        {TRUE, 5, 0, kNasIconPaused},
                          {TRUE, 6, 0, kNasIconMaintenance}, {TRUE, 7, 0, kNasIconMaintenance},
                          {TRUE, 8, 0, kNasIconMaintenance}, {TRUE, 0, 0, kNasIconDisconnected},
                          {TRUE, 4, 0, kNasIconDisconnected}};
    for (const Case& k : cases) {
        c.m_pageFacts.bEnabled = k.enabled;
        c.m_pageFacts.nStatusKind = k.kind;
        // The row's icon takes the count from the connection itself, while the detail pane takes
        // it from the page facts, as the state icon test shows.
        c.m_unMaxFileListCount = k.maxFiles;
        // The choice is checked first as a plain function, then in the list, where the row picks
        // it up through the refresh message for id 1.
        EXPECT_EQ(m_page.GetStateImage(&c), m_page.m_lstNAS.IconIndex(k.icon)) << k.kind;
        Post(WM_TELVA_MAIN_REFRESH_ROW, 0, 1);
        EXPECT_EQ(RowImage(0), m_page.m_lstNAS.IconIndex(k.icon)) << k.kind;
    }
    // A null connection is allowed here and counts as disconnected.
    EXPECT_EQ(m_page.GetStateImage(nullptr), m_page.m_lstNAS.IconIndex(kNasIconDisconnected));
}

TEST_F(MainPageTest, RebuildKeepsTheSelectedConnectionOrFallsBackToTheFirstRow) {
    Open();
    FakeConnection& a = Add(1, L"Office");
    FakeConnection& b = Add(2, L"Home");
    // The name differs from the "ann" that Add sets, so the pane's text tells which connection it
    // shows.
    b.m_strUserName = L"bob";
    Rebuild();
    ASSERT_EQ(m_page.m_lstNAS.GetItemCount(), 2);
    EXPECT_EQ(m_page.m_lstNAS.m_nCurrentRow, 0);
    // Nothing was selected before, so the first row was taken.
    EXPECT_EQ(m_page.m_pCurConnection, &a);
    EXPECT_EQ(UiDriver::Cells(m_page.m_lstNAS.m_hWnd, 1),
              (std::vector<std::wstring>{L"Home", L"192.168.1.20", L"bob"}));

    // The selected connection stays selected and current when its row moves.
    Select(1);
    EXPECT_EQ(Text(IDC_MAIN_USER), L"bob");
    // Swapping the order moves Home from row 1 to row 0. The selection has to follow the
    // connection; kept by row number it would jump to Office.
    m_window.m_connections = {&b, &a};
    Rebuild();
    EXPECT_EQ(m_page.m_lstNAS.m_nCurrentRow, 0);
    EXPECT_EQ(m_page.m_pCurConnection, &b);
    // Re-selecting the current row refreshes nothing.
    b.m_strUserName = L"carol";
    // The old name "bob" in the pane is the proof: a refresh would have brought "carol".
    Select(0);
    EXPECT_EQ(Text(IDC_MAIN_USER), L"bob");

    // Removed: row 0 becomes selected and current, and the pane follows it.
    m_window.m_connections = {&a};
    // The removed connection was the current one, and its object still exists in m_connections.
    // The page must go by the main window's list and move its pointer to Office.
    Rebuild();
    EXPECT_EQ(m_page.m_pCurConnection, &a);
    EXPECT_EQ(Text(IDC_MAIN_USER), L"ann");

    // No connection left: the setup wizard starts.
    m_window.m_connections.clear();
    // The vector expected for the title buttons has a single FALSE, so the earlier rebuilds, which
    // had rows to show, did not touch the buttons.
    Rebuild();
    EXPECT_EQ(m_page.m_lstNAS.GetItemCount(), 0);
    EXPECT_EQ(m_page.m_pCurConnection, nullptr);
    EXPECT_EQ(m_window.m_titleMenuButtons, std::vector<BOOL>{FALSE});
    EXPECT_EQ(m_window.m_nPendingSetupClears, 1);
    EXPECT_TRUE(m_container.m_bSetupWizardOpen);
}

TEST_F(MainPageTest, RebuildWaitsForTheSecondStartupStage) {
    Open();
    Add(1, L"Office");
    // One connection is present, yet the list stays empty. That emptiness must not be taken for
    // having no connection, or the wizard would open during startup.
    m_window.m_bSecondStartupStage = FALSE;
    Rebuild();
    EXPECT_EQ(m_page.m_lstNAS.GetItemCount(), 0);
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
}

TEST_F(MainPageTest, PaneAddressAndStatusLines) {
    Open();
    FakeConnection& c = Add(1, L"Office");
    Rebuild();
    struct Case {
        const wchar_t* server;
        BOOL connected, connecting, ssl;
        const wchar_t* typeName;
        const wchar_t* tunnel;
        const wchar_t* address;
        const wchar_t* status;
        const wchar_t* statusLine2;
    };
    // The table below keeps only the pointer from c_str(), so this string has to live as long as
    // the table.
    const std::wstring relay2 = std::wstring(TelvaLoadString(IDS_ADDRESS_TYPE_RELAY_UNKNOWN));
    // The server name is followed by the configured address in brackets, unless the name is empty
    // or equal to that address. The status adds "-SSL" and the type name where they apply. The
    // second line is filled only while connecting: a loopback tunnel address gives the relay text,
    // and an empty one gives the current address.
    const Case cases[] = {
        {L"NAS-A", TRUE, FALSE, TRUE, L"LAN", L"", L"NAS-A (192.168.1.20)", L"Connected-SSL (LAN)", L""},
        {L"", TRUE, FALSE, TRUE, L"", L"", L"192.168.1.20", L"Connected-SSL", L""},
        {L"192.168.1.20", TRUE, FALSE, FALSE, L"WAN", L"", L"192.168.1.20", L"Connected (WAN)", L""},
        {L"nas-a", FALSE, TRUE, FALSE, L"", L"127.0.0.1", L"nas-a (192.168.1.20)", L"Connecting...",
         relay2.c_str()},
        {L"nas-a", FALSE, TRUE, FALSE, L"", L"", L"nas-a (192.168.1.20)", L"Connecting...", L"10.0.0.5"},
        {L"nas-a", FALSE, FALSE, FALSE, L"", L"", L"nas-a (192.168.1.20)", L"Disconnected", L""},
    };
    for (const Case& k : cases) {
        c.m_pageFacts.strServerName = k.server;
        c.m_pageFacts.bConnected = k.connected;
        c.m_pageFacts.bConnecting = k.connecting;
        c.m_pageFacts.bSSL = k.ssl;
        c.m_pageFacts.strAddressTypeName = k.typeName;
        c.m_pageFacts.strTunnelAddress = k.tunnel;
        // Set in each case, although only the connecting one without a tunnel shows it; elsewhere
        // it must stay out of the second line.
        c.m_pageFacts.strCurrentAddress = L"10.0.0.5";
        Post(WM_TELVA_MAIN_DETAILS, 0, 1);
        EXPECT_EQ(Text(IDC_MAIN_ADDRESS), k.address) << k.status;
        EXPECT_EQ(Text(IDC_MAIN_STATUS), k.status);
        EXPECT_EQ(Text(IDC_MAIN_STATUS_LINE2), k.statusLine2) << k.status;
        // Browsing needs an established connection; while still connecting the button is disabled.
        EXPECT_EQ(Enabled(IDC_MAIN_WEB_BROWSE), k.connected != FALSE) << k.status;
    }
    EXPECT_EQ(Text(IDC_MAIN_PC), L"DESK-1");
    EXPECT_EQ(Text(IDC_MAIN_USER), L"ann");
}

TEST_F(MainPageTest, StateIconByStatusKindWithTheAnimationAndTheMoreDetailsLink) {
    Open();
    FakeConnection& c = Add(1, L"Office");
    Rebuild();
    struct Case {
        int kind;
        UINT maxFiles;
        int icon;
        bool more;
    };
    // For kind 3 the count makes the difference: 0 gives icon 627 without the link, 9 gives 629
    // with it. Kinds 6 and 7 share an icon, while 8 has its own and offers the link.
    const Case cases[] = {{2, 0, 626, true},  {3, 0, 627, false}, {3, 9, 629, true},
                          {5, 0, 628, false}, {6, 0, 768, false}, {7, 0, 768, false},
                          {8, 0, 830, true},  {0, 0, 625, false}, {4, 0, 625, false}};
    for (const Case& k : cases) {
        c.m_pageFacts.nStatusKind = k.kind;
        c.m_pageFacts.unMaxFileListCount = k.maxFiles;
        // A different text in each pass, so a label left over from the previous case would not
        // match.
        c.m_pageFacts.strStatusText.Format(L"state %d", k.kind);
        Post(WM_TELVA_MAIN_DETAILS, 0, 1);
        EXPECT_EQ(m_page.m_nStateIcon, k.icon) << k.kind;
        EXPECT_TRUE(Shown(IDC_MAIN_STATE_ICON)) << k.kind;
        EXPECT_FALSE(Shown(IDC_MAIN_BUSY)) << k.kind;
        EXPECT_EQ(Shown(IDC_MAIN_MORE_DETAILS), k.more) << k.kind;
        EXPECT_EQ(Text(IDC_MAIN_STATE_TEXT), std::wstring(c.m_pageFacts.strStatusText));
    }
    // Another NAS, or an expired account while disconnected, offers the details too.
    c.m_pageFacts.nStatusKind = 4;
    // Kind 4 gave no link in the table above, so it is this flag alone that brings it.
    c.m_pageFacts.bOtherNASDetected = TRUE;
    Post(WM_TELVA_MAIN_DETAILS, 0, 1);
    EXPECT_TRUE(Shown(IDC_MAIN_MORE_DETAILS));
    // Taken back before the next check, which leaves the expired account as the only reason for
    // the link.
    c.m_pageFacts.bOtherNASDetected = FALSE;
    c.m_pageFacts.bConnected = FALSE;
    c.m_pageFacts.strOzidAccount = L"ann@example.com";
    c.m_pageFacts.bOzidExpired = TRUE;
    Post(WM_TELVA_MAIN_DETAILS, 0, 1);
    EXPECT_TRUE(Shown(IDC_MAIN_MORE_DETAILS));

    // Busy: the animation in place of the icon.
    c.m_pageFacts.nStatusKind = 1;
    Post(WM_TELVA_MAIN_DETAILS, 0, 1);
    EXPECT_TRUE(Shown(IDC_MAIN_BUSY));
    EXPECT_FALSE(Shown(IDC_MAIN_STATE_ICON));
    // The details button disappears as well while the animation runs.
    EXPECT_FALSE(Shown(IDC_MAIN_DETAILS));
}

TEST_F(MainPageTest, HoveringThePausedIconShowsTheResumeIconAndTheHand) {
    Open();
    FakeConnection& c = Add(1, L"Office");
    c.m_pageFacts.nStatusKind = 5;
    Rebuild();
    ASSERT_EQ(m_page.m_nStateIcon, 628);
    EXPECT_EQ(std::wstring(m_page.m_strStateTip), std::wstring(TelvaLoadString(IDS_TRAY_RESUME_SYNCING)));
    // LR_SHARED returns the same handle for the same resource and size, so handles can be compared
    // directly. This only works if the size, 30 by 30, is the one the page loads.
    auto icon = [](UINT id) {
        return static_cast<HICON>(
            ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, 30, 30, LR_SHARED));
    };
    const HWND stateIcon = m_page.m_stcStateIcon.m_hWnd;
    // WM_SETCURSOR names the window under the mouse in wParam. A true result ends the processing,
    // otherwise the default handling would put the arrow back over the hand.
    EXPECT_TRUE(m_page.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(stateIcon),
                                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(m_page.m_stcStateIcon.GetIcon(), icon(193));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
    // Naming the page itself means that the mouse has left the icon, and the paused picture has to
    // return.
    m_page.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_page.m_hWnd),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(m_page.m_stcStateIcon.GetIcon(), icon(628));
}

TEST_F(MainPageTest, SizesAtOneAndAHalf) {
    // The scale has to be set before the page is created, because the picture sizes and fonts are
    // worked out then.
    Scale(1.5);
    Open();
    EXPECT_EQ(m_page.m_btnAddNAS.GetImageSize(), CSize(19, 19));
    EXPECT_EQ(m_page.m_btnPicLocal.GetImageSize(), CSize(144, 144));
    EXPECT_EQ(m_page.m_btnPicNAS.GetImageSize(), CSize(144, 144));
    LOGFONTW font{};
    ASSERT_TRUE(m_page.m_fontTitle.GetLogFont(&font));
    // A negative height asks for the character height rather than the cell height.
    EXPECT_EQ(font.lfHeight, -27);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"Tahoma");
}

TEST_F(MainPageTest, QuotaStripAroundNinetyPercent) {
    Open();
    FakeConnection& c = Add(1, L"Office");
    c.m_pageFacts.bQuotaKnown = TRUE;
    // Just below the limit, and consistent with the sizes: 8999 used of 8999 + 1001 = 10000 is
    // 89.99 percent.
    c.m_pageFacts.fQuotaPercent = 89.99f;
    c.m_pageFacts.llQuotaUsed = 8999LL << 20;
    c.m_pageFacts.llQuotaFree = 1001LL << 20;
    Rebuild();
    EXPECT_EQ(Text(IDC_MAIN_PERCENT), L"(89.99%)");
    EXPECT_EQ(Text(IDC_MAIN_USED), std::wstring(TelvaUtils::FormatSizeWithUnit(1, 8999LL << 20) + L" Used"));
    EXPECT_EQ(Text(IDC_MAIN_FREE), std::wstring(TelvaUtils::FormatSizeWithUnit(1, 1001LL << 20) + L" Free"));
    // The fraction is cut off and not rounded, which would give 90 and a full step too much.
    EXPECT_EQ(m_page.m_barQuota.m_nPos, 89);
    EXPECT_EQ(m_page.m_barQuota.m_clrBar, RGB(41, 121, 255));
    EXPECT_EQ(m_page.m_nQuotaLegendIcon, 606);
    // The page answers WM_CTLCOLORSTATIC by setting the text colour in the device context it is
    // given, so the colour can be read back from there. No painting is needed, and the hidden
    // window does no harm.
    auto percentColour = [&] {
        HDC dc = ::GetDC(m_page.m_hWnd);
        m_page.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(::GetDlgItem(m_page.m_hWnd, IDC_MAIN_PERCENT)));
        const COLORREF colour = ::GetTextColor(dc);
        ::ReleaseDC(m_page.m_hWnd, dc);
        return colour;
    };
    EXPECT_EQ(percentColour(), RGB(119, 119, 119));
    EXPECT_EQ(m_window.m_nTrayIconStateUpdates, 0);

    // Exactly 90 already counts as too full: bar, legend icon and text colour all change, and the
    // tray is told once.
    c.m_pageFacts.fQuotaPercent = 90.0f;
    // The cast to the interface comes first, so the number sent is the address of that base class,
    // which is how a receiver of an IConnectionService pointer reads it.
    Post(WM_TELVA_MAIN_QUOTA, 0, reinterpret_cast<LPARAM>(static_cast<IConnectionService*>(&c)));
    EXPECT_EQ(Text(IDC_MAIN_PERCENT), L"(90.00%)");
    EXPECT_EQ(m_page.m_barQuota.m_clrBar, RGB(255, 174, 0));
    EXPECT_EQ(m_page.m_nQuotaLegendIcon, 685);
    EXPECT_EQ(percentColour(), RGB(255, 0, 0));
    EXPECT_EQ(m_window.m_nTrayIconStateUpdates, 1);
    // Staying above changes nothing of the tray; going back below tells it once more.
    c.m_pageFacts.fQuotaPercent = 95.5f;
    // Still above the limit, so there is no crossing and the tray count stays at 1.
    Post(WM_TELVA_MAIN_QUOTA, 0, reinterpret_cast<LPARAM>(static_cast<IConnectionService*>(&c)));
    EXPECT_EQ(m_window.m_nTrayIconStateUpdates, 1);
    c.m_pageFacts.fQuotaPercent = 50.0f;
    // From 95.5 to 50 the limit is crossed again, which makes the second notice.
    Post(WM_TELVA_MAIN_QUOTA, 0, reinterpret_cast<LPARAM>(static_cast<IConnectionService*>(&c)));
    EXPECT_EQ(m_window.m_nTrayIconStateUpdates, 2);
    EXPECT_EQ(m_page.m_nQuotaLegendIcon, 606);

    // No figures: dashes, no percentage, an empty bar.
    c.m_pageFacts.bQuotaKnown = FALSE;
    // The percentage of 50 is still in the facts, but without known figures it must not be shown.
    Post(WM_TELVA_MAIN_QUOTA, 0, reinterpret_cast<LPARAM>(static_cast<IConnectionService*>(&c)));
    EXPECT_EQ(Text(IDC_MAIN_USED), L"- Used");
    EXPECT_EQ(Text(IDC_MAIN_FREE), L"- Free");
    EXPECT_EQ(Text(IDC_MAIN_PERCENT), L"");
    EXPECT_EQ(m_page.m_barQuota.m_nPos, 0);
    // The row is laid out left to right.
    EXPECT_LT(UiDriver::Rect(::GetDlgItem(m_page.m_hWnd, IDC_MAIN_USED)).right,
              UiDriver::Rect(::GetDlgItem(m_page.m_hWnd, IDC_MAIN_FREE)).left);
}

TEST_F(MainPageTest, FolderComboPrefersTheStoredFolderThenTheHomeFolder) {
    Open();
    FakeConnection& c = Add(1, L"Office");
    c.m_pageFacts.bFolderQuota = TRUE;
    c.m_pageFacts.bQuotaKnown = TRUE;
    // The home folder is placed second, so choosing it for a stored folder that is gone differs
    // from choosing the first entry.
    c.m_sessionStrings1 = {L"/Photos", L"/home/.Telva", L"/Music"};
    struct Case {
        const wchar_t* stored;
        const wchar_t* shown;
        bool refreshed;
    };
    // The stored folder takes the pair's spelling.
    const Case cases[] = {
        {L"/Music", L"/Music", false}, {L"/music", L"/Music", true}, {L"/gone", L"/home/.Telva", true}};
    // "/Music" matches exactly and nothing is refreshed. "/music" matches without regard to case,
    // is replaced by "/Music" and so has its quota asked for again. "/gone" matches nothing and
    // falls back to the home folder.
    for (const Case& k : cases) {
        c.m_pageFacts.strQuotaFolder = k.stored;
        // Emptied for each case, so that what is recorded comes from this rebuild alone.
        c.m_quotaFolders.clear();
        Rebuild();
        EXPECT_EQ(UiDriver::Text(m_page.m_cbFolder.m_hWnd), k.shown) << k.stored;
        EXPECT_EQ(c.m_quotaFolders.empty(), !k.refreshed) << k.stored;
        EXPECT_TRUE(Shown(IDC_MAIN_FOLDER_COMBO));
    }
    // With neither the stored folder nor a home folder in the list, the first entry is taken and
    // also written back as the stored one.
    c.m_sessionStrings1 = {L"/Photos", L"/Music"};
    c.m_pageFacts.strQuotaFolder = L"/gone";
    Rebuild();
    EXPECT_EQ(UiDriver::Text(m_page.m_cbFolder.m_hWnd), L"/Photos");
    EXPECT_EQ(std::wstring(c.m_pageFacts.strQuotaFolder), L"/Photos");

    // A choice of the user is stored and its quota asked for.
    const int before = c.m_nQuotaRefreshes;
    // Setting the selection from code sends no CBN_SELCHANGE, so the notification is sent by hand.
    // Index 1 is /Music.
    m_page.m_cbFolder.SetCurSel(1);
    m_page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_FOLDER_COMBO, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(m_page.m_cbFolder.m_hWnd));
    EXPECT_EQ(std::wstring(c.m_pageFacts.strQuotaFolder), L"/Music");
    EXPECT_EQ(c.m_nQuotaRefreshes, before + 1);
}

TEST_F(MainPageTest, DetailsBalloonTextAndLinkByLastError) {
    Open();
    FakeConnection& c = Add(1, L"Office");
    Rebuild();
    // The retry text is built from this status text with the invitation to log in again behind it.
    c.m_strStatusText = L"Unable to log in.";
    struct Case {
        int error, detailKind, status;
        UINT maxFiles;
        BOOL otherNas, expired;
        CString text;
        int link;
    };
    CString tooMany;
    // The format takes the number of files twice, so the count 7 of the matching case is passed
    // for both.
    tooMany.Format(TelvaLoadString(IDS_MAIN_TOO_MANY_FILES), 7, 7, TelvaLoadString(IDS_MAIN_SYNC_NOW));
    CString expired;
    expired.Format(TelvaLoadString(IDS_MAIN_OZID_EXPIRED), L"ann@example.com");
    const CString retry = CString(L"Unable to log in.") + TelvaLoadString(IDS_MAIN_RETRY_LOGIN);
    // Known login errors come with their own text; -3, -33 and any error of detail kind 6, such as
    // -50, take the retry text. With error 0 the reason comes from the other facts: an expired
    // account, too many files or another NAS.
    const Case cases[] = {
        {-37, 0, 2, 0, FALSE, FALSE, TelvaLoadString(IDS_MAIN_ADMIN_TWO_STEP), 2},
        {-36, 0, 2, 0, FALSE, FALSE, TelvaLoadString(IDS_CONN_NEED_TWO_STEP), 2},
        {-34, 0, 0, 0, FALSE, FALSE, TelvaLoadString(IDS_CONN_BACKUP_STOP), 0},
        {-10, 0, 2, 0, FALSE, FALSE, TelvaLoadString(IDS_MAIN_BAD_CREDENTIALS), 8},
        {-7, 0, 2, 0, FALSE, FALSE, TelvaLoadString(IDS_MAIN_FORCE_SSL), 2},
        {-3, 0, 2, 0, FALSE, FALSE, retry, 4},
        {-33, 0, 2, 0, FALSE, FALSE, retry, 4},
        {-50, 6, 2, 0, FALSE, FALSE, retry, 4},
        {0, 0, 2, 0, FALSE, TRUE, expired, 2},
        {0, 0, 3, 7, FALSE, FALSE, tooMany, 7},
        {0, 0, 4, 0, TRUE, FALSE, TelvaLoadString(IDS_MAIN_OTHER_NAS), 2},
    };
    int shown = 0;
    for (const Case& k : cases) {
        c.m_pageFacts.nLastLoginError = k.error;
        c.m_pageFacts.nLoginErrorKind = k.detailKind;
        c.m_pageFacts.nStatusKind = k.status;
        c.m_pageFacts.unMaxFileListCount = k.maxFiles;
        c.m_pageFacts.bOtherNASDetected = k.otherNas;
        // The expired case is also a disconnected one, since the two belong together for this
        // text.
        c.m_pageFacts.bConnected = !k.expired;
        c.m_pageFacts.strOzidAccount = k.expired ? L"ann@example.com" : L"";
        c.m_pageFacts.bOzidExpired = k.expired;
        // The dialog object is reused from case to case. Without the reset the link of an earlier
        // case could pass for the present one, above all where 0 is expected.
        m_page.m_dlgHelp.nLinkKind = 0;
        m_page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_DETAILS, BN_CLICKED),
                           reinterpret_cast<LPARAM>(m_page.m_btnDetails.m_hWnd));
        const auto runs = m_dialogs.ShownDialogs();
        // Each click must add exactly one balloon; the count is raised within the comparison.
        ASSERT_EQ(static_cast<int>(runs.size()), ++shown) << k.error;
        EXPECT_EQ(runs.back().kind, TELVA_PROMPT_DIALOG_DETAILS);
        EXPECT_EQ(std::wstring(runs.back().strText), std::wstring(k.text)) << k.error;
        EXPECT_EQ(runs.back().nLinkKind, k.link) << k.error;
    }
    // The locked-folder and moved-volume details carry their hints and links.
    c.m_pageFacts = ConnectionPageFacts{};
    // The facts were reset before this, so there is no login error left and the status text alone
    // decides.
    c.m_pageFacts.nStatusKind = 2;
    for (auto [detail, hint, link] : {std::tuple{IDS_STATUS_LOCKED_DETAIL, IDS_MAIN_LOCKED_HINT, 9},
                                      std::tuple{IDS_STATUS_VOLUME_MOVED, IDS_MAIN_VOLUME_MOVED_HINT, 10}}) {
        c.m_strStatusText = TelvaLoadString(detail);
        // The details link leads to the same balloon as the button; the message carries the
        // address of the link that was clicked.
        m_page.SendMessage(WM_TELVA_LINK_CLICKED, 0, reinterpret_cast<LPARAM>(&m_page.m_lnkDetails));
        const auto runs = m_dialogs.ShownDialogs();
        // The hint follows the status text after an empty line.
        EXPECT_EQ(std::wstring(runs.back().strText),
                  std::wstring(TelvaLoadString(detail) + L"\n\n" + TelvaLoadString(hint)));
        EXPECT_EQ(runs.back().nLinkKind, link);
    }
    // Placed left of and below the cursor at the screen's resolution.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    const RECT place = m_dialogs.ShownDialogs().back().rcPlace;
    // The offset equals the balloon's width at normal scale, so its right edge lies at the cursor.
    EXPECT_EQ(place.left, cursor.x - 282);
    EXPECT_EQ(place.top, cursor.y + 2);
    EXPECT_EQ(place.bottom - place.top, 134);
    // A plain idle connection has nothing to explain.
    c.m_pageFacts = ConnectionPageFacts{};
    // Without an error, a file count or another special fact, kind 3 has no text to show and the
    // click opens nothing.
    c.m_pageFacts.nStatusKind = 3;
    const size_t before = m_dialogs.ShownDialogs().size();
    m_page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_DETAILS, BN_CLICKED), 0);
    EXPECT_EQ(m_dialogs.ShownDialogs().size(), before);
}

TEST_F(MainPageTest, TheBalloonIsPlacedByTheScreensResolution) {
    // Set before Open, as the page takes its measures from the scale.
    Scale(1.5);
    Open();
    FakeConnection& c = Add(1, L"Office");
    c.m_pageFacts.nStatusKind = 2;
    Rebuild();
    m_page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_DETAILS, BN_CLICKED), 0);
    ASSERT_FALSE(m_dialogs.ShownDialogs().empty());
    const RECT place = m_dialogs.ShownDialogs().back().rcPlace;
    // One and a half times the normal size: 282 * 1.5 = 423 wide and 134 * 1.5 = 201 high.
    EXPECT_EQ(place.right - place.left, 423);
    EXPECT_EQ(place.bottom - place.top, 201);
    m_page.HidePopupWindows();
    EXPECT_FALSE(m_dialogs.IsShown(m_page.m_dlgHelp));
}

TEST_F(MainPageTest, MessagesAboutAnotherConnectionChangeNothing) {
    Open();
    FakeConnection& a = Add(1, L"Office");
    FakeConnection& b = Add(2, L"Home");
    // Until the first attempt to connect is over the test button stays disabled, which later shows
    // whether the page took a message as meant for it.
    a.m_pageFacts.bFirstConnectDone = FALSE;
    a.m_pageFacts.bQuotaKnown = TRUE;
    a.m_pageFacts.fQuotaPercent = 10;
    Rebuild();
    ASSERT_EQ(m_page.m_pCurConnection, &a);
    const std::wstring user = Text(IDC_MAIN_USER), used = Text(IDC_MAIN_USED), status = Text(IDC_MAIN_STATUS);
    EXPECT_FALSE(Enabled(IDC_MAIN_TEST));
    // The busy flag disables the refresh button with this message. It is cleared below without
    // telling the page, so the button coming back would give away an unwanted refresh.
    a.m_pageFacts.bVolumeRefreshBusy = TRUE;
    Post(WM_TELVA_MAIN_DETAILS, 0, 1);
    EXPECT_FALSE(Enabled(IDC_MAIN_REFRESH_QUOTA));

    // Changes of the current connection that the page has not been told of yet.
    a.m_strUserName = L"zed";
    // Each fact changed here would alter a text or a button. If the page reacted to a message
    // about Home by refreshing the current connection, one of the checks would fail.
    a.m_pageFacts.fQuotaPercent = 20;
    a.m_pageFacts.bVolumeRefreshBusy = FALSE;
    a.m_pageFacts.bConnected = FALSE;
    auto pointer = [](FakeConnection& c) {
        return reinterpret_cast<LPARAM>(static_cast<IConnectionService*>(&c));
    };
    // Some messages carry the connection's address and others its id, here 2, so both ways of
    // telling connections apart are tried.
    Post(WM_TELVA_MAIN_FIRST_ATTEMPT, 0, pointer(b));
    Post(WM_TELVA_MAIN_DETAILS, 0, 2);
    Post(WM_TELVA_MAIN_QUOTA, 0, pointer(b));
    Post(WM_TELVA_MAIN_VOLUME_DONE, 0, pointer(b));
    Post(WM_TELVA_MAIN_TUNNEL, 0, 2);
    EXPECT_FALSE(Enabled(IDC_MAIN_TEST));
    EXPECT_EQ(Text(IDC_MAIN_USER), user);
    EXPECT_EQ(Text(IDC_MAIN_USED), used);
    EXPECT_EQ(Text(IDC_MAIN_STATUS), status);
    EXPECT_FALSE(Enabled(IDC_MAIN_REFRESH_QUOTA));

    // Nor about the current row's connection once it is no longer the main window's.
    m_window.m_connections = {&b};
    // Office is still the current row's connection, so comparing with the current one is not
    // enough; it must also be in the main window's list.
    Post(WM_TELVA_MAIN_FIRST_ATTEMPT, 0, pointer(a));
    Post(WM_TELVA_MAIN_DETAILS, 0, 1);
    Post(WM_TELVA_MAIN_QUOTA, 0, pointer(a));
    Post(WM_TELVA_MAIN_TUNNEL, 0, 1);
    EXPECT_FALSE(Enabled(IDC_MAIN_TEST));
    EXPECT_EQ(Text(IDC_MAIN_USER), user);
    EXPECT_EQ(Text(IDC_MAIN_USED), used);
    EXPECT_EQ(Text(IDC_MAIN_STATUS), status);

    // Told about the current one, the page follows.
    m_window.m_connections = {&a, &b};
    Post(WM_TELVA_MAIN_FIRST_ATTEMPT, 0, pointer(a));
    EXPECT_TRUE(Enabled(IDC_MAIN_TEST));
    // The tunnel message renews the status line; the new user name is looked for only after the
    // details message.
    Post(WM_TELVA_MAIN_TUNNEL, 0, 1);
    EXPECT_EQ(Text(IDC_MAIN_STATUS), L"Disconnected");
    Post(WM_TELVA_MAIN_DETAILS, 0, 1);
    EXPECT_EQ(Text(IDC_MAIN_USER), L"zed");
}

TEST_F(MainPageTest, RowRefreshAddedConnectionsAndTheSyncErrorIcon) {
    Open();
    FakeConnection& a = Add(1, L"Office");
    FakeConnection& b = Add(2, L"Home");
    Rebuild();
    // 2131 redraws only the row of its connection.
    a.m_strDisplayName = L"Office 2";
    // Both names have changed, but only id 2 is announced. Row 0 keeping its old name shows that
    // the other row was left alone.
    b.m_strDisplayName = L"Home 2";
    b.m_pageFacts.strConfiguredAddress = L"10.0.0.9";
    Post(WM_TELVA_MAIN_REFRESH_ROW, 0, 2);
    EXPECT_EQ(UiDriver::Cells(m_page.m_lstNAS.m_hWnd, 0)[0], L"Office");
    EXPECT_EQ(UiDriver::Cells(m_page.m_lstNAS.m_hWnd, 1)[0], L"Home 2");
    EXPECT_EQ(UiDriver::Cells(m_page.m_lstNAS.m_hWnd, 1)[1], L"10.0.0.9");

    // 2132: a connection without a row gets one and is selected.
    FakeConnection& c = Add(3, L"Lab");
    // The connection is already in the main window's list when the message comes; the id only says
    // which one to look up.
    Post(WM_TELVA_MAIN_ADDED, 0, 3);
    ASSERT_EQ(m_page.m_lstNAS.GetItemCount(), 3);
    EXPECT_EQ(m_page.m_pCurConnection, &c);
    // Office has a row already, so no second one is added, but it is still selected and becomes
    // current.
    Post(WM_TELVA_MAIN_ADDED, 0, 1);
    EXPECT_EQ(m_page.m_lstNAS.GetItemCount(), 3);
    EXPECT_EQ(m_page.m_pCurConnection, &a);

    // 2153: icon 832 with a local sync folder, else 833.
    EXPECT_EQ(m_page.m_nSyncErrorIcon, 833);
    // Office is the current connection by now, because the last message selected it.
    a.m_bHasLocalSyncFolder = true;
    Post(WM_TELVA_MAIN_SYNC_ERROR_ICON, 0, 0);
    EXPECT_EQ(m_page.m_nSyncErrorIcon, 832);
    a.m_bHasLocalSyncFolder = false;
    Post(WM_TELVA_MAIN_SYNC_ERROR_ICON, 0, 0);
    EXPECT_EQ(m_page.m_nSyncErrorIcon, 833);
}

TEST_F(MainPageTest, ShowingTheSyncErrorsOfAConnectionFromOutside) {
    Open();
    FakeConnection& a = Add(1, L"Office");
    FakeConnection& b = Add(2, L"Home");
    Rebuild();
    // Hidden on purpose, so that being visible afterwards is due to the message.
    m_container.ShowWindow(SW_HIDE);
    // Takes the waiting commands out of the page's queue without dispatching them, so the dialog
    // does not open here. The queue is emptied completely, and the next check does not see an old
    // command.
    auto commandWaits = [&] {
        MSG msg;
        bool found = false;
        while (::PeekMessageW(&msg, m_page.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            found = found || LOWORD(msg.wParam) == IDC_MAIN_SYNC_ERRORS;
        return found;
    };
    m_page.SendMessage(WM_TELVA_MAIN_SHOW_SYNC_ERRORS, 0, 2);
    EXPECT_EQ(m_page.m_pCurConnection, &b);
    EXPECT_TRUE(m_container.IsWindowVisible());
    // The page posts the button's command to itself and does not open the dialog while the message
    // is still being handled.
    EXPECT_TRUE(commandWaits());
    // With a modal dialog of the main window open, the centre is not opened.
    m_window.IncreaseOpenBoxCount();
    // The connection is still selected; only the command is held back, so that no second modal
    // dialog comes on top of the first.
    m_page.SendMessage(WM_TELVA_MAIN_SHOW_SYNC_ERRORS, 0, 1);
    EXPECT_EQ(m_page.m_pCurConnection, &a);
    EXPECT_FALSE(commandWaits());
    m_window.DecreaseOpenBoxCount();
}

TEST_F(MainPageTest, TheBadgeOpensTheSharingCentreAsAModalDialog) {
    Open();
    FakeConnection& a = Add(1, L"Office");
    Rebuild();
    // No real count is -1, so an untouched value shows that the dialog did not run.
    int openDuring = -1;
    m_dialogs.Script(TELVA_PROMPT_DIALOG_SHARING_CENTER, [&](PromptDialog&) {
        openDuring = m_window.GetOpenBoxCount();
        return IDOK;
    });
    // The 1 is the connection's id; the list has just one row, number 0.
    m_page.SendMessage(WM_TELVA_NAS_LIST_BADGE_CLICK, 0, 1);
    const auto shown = m_dialogs.ShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, TELVA_PROMPT_DIALOG_SHARING_CENTER);
    EXPECT_EQ(shown[0].pConnection, &a);
    EXPECT_EQ(shown[0].nStartValue, 1);
    EXPECT_EQ(openDuring, 1);
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
    // The balloon's reconnect link reaches the connection.
    m_page.SendMessage(WM_TELVA_MAIN_RECONNECT);
    // The reconnect message names no connection, so it goes to the current one.
    EXPECT_EQ(a.m_nForceReconnects, 1);
}

} // namespace
