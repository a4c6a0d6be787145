// The connection options as their opener meets them: the default ports of the login's
// protocol and NAS kind, the port boxes enabled only with "Specify port number", a port
// outside 1 to 65535 keeping the one the dialog was opened with, and Cancel changing nothing.
#include "ConnectOptionDlg.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"

#include <gtest/gtest.h>

namespace {

using win32test::UiDriver;

// Each dialog is built on the test's stack and run by RunModal, whose callback works on the live
// window. After RunModal returns, the tests read only the dialog's members, since the controls
// exist no longer than the window.
class ConnectOptionDlgTest : public telvatest::ControlTest {
protected:
    static HWND Item(CDialog& d, int id) { return ::GetDlgItem(d.m_hWnd, id); }
    static void SetText(CDialog& d, int id, const wchar_t* text) { ::SetWindowTextW(Item(d, id), text); }
    static void Click(CDialog& d, int id) { UiDriver().Click(Item(d, id)); }

    telvatest::FakeMainWindow m_window;
};

TEST_F(ConnectOptionDlgTest, TheDefaultPortsFollowTheProtocolAndTheNasKind) {
    const struct {
        int kind;
        BOOL secure;
        // The port expected in both boxes, LAN and WAN alike. Kind 2 gives 5001 or 5000 by the
        // secure flag, kind 0 with the flag gives 443, and kind 1 without it gives 8080.
        const wchar_t* port;
    } cases[] = {{2, TRUE, L"5001"}, {2, FALSE, L"5000"}, {0, TRUE, L"443"}, {1, FALSE, L"8080"}};
    for (const auto& k : cases) {
        // Set before the dialog is built, because the default port depends on it.
        m_window.m_nNasKind = k.kind;
        CConnectOptionDlg dlg(k.secure);
        const INT_PTR result = telvatest::RunModal(dlg, [&] {
            EXPECT_EQ(UiDriver::Text(Item(dlg, IDC_CONNOPT_LAN_PORT)), k.port) << k.kind;
            EXPECT_EQ(UiDriver::Text(Item(dlg, IDC_CONNOPT_WAN_PORT)), k.port);
            EXPECT_FALSE(UiDriver::Enabled(Item(dlg, IDC_CONNOPT_LAN_PORT))) << "until a port is specified";
            EXPECT_FALSE(UiDriver::Enabled(Item(dlg, IDC_CONNOPT_WAN_PORT)));
            EXPECT_EQ(UiDriver::Checked(Item(dlg, IDC_CONNOPT_AUTO)), BST_CHECKED);
            // rfind with position 0 can match only at the start, so a result of 0 means the text
            // begins with these words; what follows them is left open.
            EXPECT_EQ(UiDriver::Text(Item(dlg, IDC_CONNOPT_AUTO_TEXT)).rfind(L"Telva Client will use the best", 0),
                      0u);
            Click(dlg, IDC_CONNOPT_SPECIFY);
            EXPECT_TRUE(UiDriver::Enabled(Item(dlg, IDC_CONNOPT_LAN_PORT)));
            EXPECT_TRUE(UiDriver::Enabled(Item(dlg, IDC_CONNOPT_WAN_PORT)));
            // The second click unticks the box again, and the port box must follow it back to
            // disabled.
            Click(dlg, IDC_CONNOPT_SPECIFY);
            EXPECT_FALSE(UiDriver::Enabled(Item(dlg, IDC_CONNOPT_LAN_PORT)));
            dlg.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
    }
}

// Zero counts as "no port given": the LAN box falls back to the default 8080, while the WAN box
// shows its own 9090.
TEST_F(ConnectOptionDlgTest, APresetPortOfZeroShowsTheDefaultAndAPresetOneItself) {
    CConnectOptionDlg dlg(FALSE);
    dlg.m_bSpecifyPort = TRUE;
    dlg.m_nLanPort = 0;
    dlg.m_nWanPort = 9090;
    telvatest::RunModal(dlg, [&] {
        EXPECT_EQ(UiDriver::Text(Item(dlg, IDC_CONNOPT_LAN_PORT)), L"8080");
        EXPECT_EQ(UiDriver::Text(Item(dlg, IDC_CONNOPT_WAN_PORT)), L"9090");
        EXPECT_TRUE(UiDriver::Enabled(Item(dlg, IDC_CONNOPT_LAN_PORT)));
        dlg.EndDialog(IDCANCEL);
    });
}

TEST_F(ConnectOptionDlgTest, OkTakesPortsWithinRangeOnlyAndCancelChangesNothing) {
    const struct {
        const wchar_t* typed;
        // What m_nLanPort must hold after OK. "70000", "0" and the empty text leave the opening
        // 6000, while the limits 65535 and 1 are taken.
        int kept;
    } cases[] = {{L"70000", 6000}, {L"0", 6000}, {L"", 6000}, {L"65535", 65535}, {L"1", 1}};
    for (const auto& k : cases) {
        CConnectOptionDlg dlg(TRUE);
        dlg.m_bSpecifyPort = TRUE;
        dlg.m_nLanPort = 6000;
        dlg.m_nWanPort = 7000;
        const INT_PTR result = telvatest::RunModal(dlg, [&] {
            SetText(dlg, IDC_CONNOPT_LAN_PORT, k.typed);
            SetText(dlg, IDC_CONNOPT_WAN_PORT, L"7443");
            // The box starts ticked, so one click clears it and m_bAutoConnect must come back
            // false.
            Click(dlg, IDC_CONNOPT_AUTO);
            Click(dlg, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dlg.m_nLanPort, k.kept) << k.typed;
        // The WAN port is judged on its own: 7443 is taken even when the LAN text beside it is
        // rejected.
        EXPECT_EQ(dlg.m_nWanPort, 7443);
        EXPECT_FALSE(dlg.m_bAutoConnect);
        EXPECT_TRUE(dlg.m_bSpecifyPort);
    }
    // Without "Specify port number" OK keeps both ports; Cancel keeps everything.
    CConnectOptionDlg off(TRUE);
    off.m_nLanPort = 6000;
    telvatest::RunModal(off, [&] {
        // SetWindowText changes a disabled box too, so the text really is 6001 when OK is pressed;
        // the unticked option is what keeps 6000.
        SetText(off, IDC_CONNOPT_LAN_PORT, L"6001");
        Click(off, IDOK);
    });
    EXPECT_EQ(off.m_nLanPort, 6000);
    CConnectOptionDlg cancelled(TRUE);
    cancelled.m_bSpecifyPort = TRUE;
    cancelled.m_nLanPort = 6000;
    const INT_PTR result = telvatest::RunModal(cancelled, [&] {
        SetText(cancelled, IDC_CONNOPT_LAN_PORT, L"6001");
        // This unticks the option in the window only. m_bSpecifyPort must still be TRUE after
        // Cancel, so a click may not write through to the member.
        Click(cancelled, IDC_CONNOPT_SPECIFY);
        Click(cancelled, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(cancelled.m_nLanPort, 6000);
    EXPECT_TRUE(cancelled.m_bSpecifyPort);
    EXPECT_TRUE(cancelled.m_bAutoConnect);
}

TEST_F(ConnectOptionDlgTest, TheMainWindowsCloseEndsItAsCancelled) {
    CConnectOptionDlg dlg(FALSE);
    const INT_PTR result = telvatest::RunModal(dlg, [&] {
        // The dialog is registered with the main window while it runs and must be gone from that
        // list once it has ended.
        EXPECT_EQ(m_window.OpenDialogs().size(), 1u);
        ::SendMessageW(dlg.m_hWnd, WM_USER + 2112, 0, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(m_window.OpenDialogs().empty());
}

} // namespace
