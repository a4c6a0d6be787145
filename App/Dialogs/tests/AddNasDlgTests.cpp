// The add-NAS list as a user meets it: the devices as they arrive (one row per server name
// and MAC, the device types of the account's relations, the NAS the page knows selected),
// the order a column click gives, the firmware check of Select and what Select hands back,
// the LAN search that cannot start, and entries still queued when the dialog goes.
#include "AddNASDlg.h"
#include "AddNasResource.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "TelvaMessageBoxDlg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using win32test::UiDriver;

NasFinderEntry* Entry(const wchar_t* name, const wchar_t* mac, const wchar_t* address = L"",
                      const wchar_t* firmware = L"4.3.6", int relation = 1) {
    auto* e = new NasFinderEntry;
    e->strName = name;
    e->strMac = mac;
    e->strAddress = address;
    e->strFirmware = firmware;
    e->strModel = L"TS-464";
    e->nRelation = relation;
    return e;
}

USHORT FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t size = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

class AddNasDlgTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // The LAN search stays on loopback: it sends from 127.0.0.1 to 127.0.0.2, where
        // nothing answers; the account search asks a port where no service listens.
        NasFinderSettings s;
        s.interfaces = [] { return std::vector<DWORD>{0x7F000001u}; };
        s.localPort = FreeUdpPort();
        s.probeAddress = 0x7F000002u;
        s.probePort = FreeUdpPort();
        s.servicePort = 1;
        CEnumNasShare::SetDefaultSettings(s);
        m_window.m_strOzidHost = L"127.0.0.1:1";
    }
    void TearDown() override {
        CEnumNasShare::SetDefaultSettings(NasFinderSettings());
        ControlTest::TearDown();
    }

    // Runs the dialog with `step` once it waits; a dialog the step leaves open ends with -2.
    INT_PTR Run(const std::function<void(HWND)>& step) {
        return telvatest::RunModal(m_dlg, [&] { step(m_dlg.GetSafeHwnd()); });
    }
    static void Pump() {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    static void Post(HWND dialog, NasFinderEntry* entry) {
        ::PostMessageW(dialog, WM_TELVA_NAS_FINDER_ENTRY, 0, reinterpret_cast<LPARAM>(entry));
    }
    static HWND List(HWND dialog) { return ::GetDlgItem(dialog, IDC_ADDNAS_LIST); }
    static int Rows(HWND dialog) { return static_cast<int>(::SendMessageW(List(dialog), LVM_GETITEMCOUNT, 0, 0)); }
    static std::wstring Cell(HWND dialog, int row, int column) {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 260;
        ::SendMessageW(List(dialog), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }
    static std::vector<std::wstring> Column(HWND dialog, int column) {
        std::vector<std::wstring> texts;
        for (int row = 0; row < Rows(dialog); ++row)
            texts.push_back(Cell(dialog, row, column));
        return texts;
    }
    static int Selected(HWND dialog) {
        return static_cast<int>(::SendMessageW(List(dialog), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    static void Select(HWND dialog, int row) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(List(dialog), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        Pump();
    }
    static void Sort(HWND dialog, int column) {
        ::PostMessageW(dialog, WM_TELVA_ADDNAS_SORT, 0, column);
        Pump();
    }
    static int HeaderImage(HWND dialog, int column) {
        HWND header = reinterpret_cast<HWND>(::SendMessageW(List(dialog), LVM_GETHEADER, 0, 0));
        HDITEMW item{};
        item.mask = HDI_IMAGE;
        ::SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    }
    static void Click(HWND dialog, int id) {
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    }
    // Runs `press` and notes the text and title of the message box it opens, then closes it.
    std::pair<std::wstring, std::wstring> BoxOf(const std::function<void()>& press) {
        std::pair<std::wstring, std::wstring> seen;
        const size_t before = m_window.OpenDialogs().size();
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            const std::vector<HWND> open = m_window.OpenDialogs();
            if (open.size() <= before)
                return;
            seen = {UiDriver::Text(::GetDlgItem(open.back(), IDC_MESSAGE_BOX_TEXT)),
                    UiDriver::Text(::GetDlgItem(open.back(), IDC_MESSAGE_BOX_TITLE))};
            ::PostMessageW(open.back(), WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        });
        press();
        return seen;
    }

    telvatest::FakeMainWindow m_window;
    CAddNASDlg m_dlg;
};

TEST_F(AddNasDlgTest, AccountDevicesAreListedOncePerServerNameAndMacWithTheirDeviceTypes) {
    m_dlg.m_bAccountMode = TRUE;
    m_dlg.m_strAccessToken = L"token";
    m_dlg.m_strPreselectMac = L"001132AABBCC";
    const INT_PTR result = Run([&](HWND d) {
        EXPECT_EQ(Rows(d), 0);
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, IDOK)));
        NasFinderEntry* zeta = Entry(L"Zeta", L"00-11-22-33-44-55");
        zeta->strDisplayName = L"zeta (Global)";
        zeta->strCloudName = L"zeta.vorn-relays.com";
        zeta->nFileManagerPort = 8080;
        zeta->nFileManagerSslPort = 8443;
        zeta->strReportedAddress = L"203.0.113.7";
        Post(d, zeta);
        Post(d, Entry(L"ZETA", L"00-11-22-33-44-55", L"", L"4.3.6", 2)); // the same device again
        NasFinderEntry* alpha = Entry(L"alpha", L"00-11-32-aa-bb-cc", L"", L"", 2);
        alpha->strCloudName = L"alpha.vorn-relays.cn";
        Post(d, alpha);
        NasFinderEntry* org = Entry(L"org", L"", L"", L"5", 3);
        org->strOrganization = L"Org";
        Post(d, org);
        NasFinderEntry* plain = Entry(L"plain", L"00-aa-00-aa-00-aa", L"", L"4.1", 3);
        plain->strOrganization = L"-";
        Post(d, plain);
        Post(d, Entry(L"Zeta", L"00-99-99-99-99-99")); // the same name, another NAS
        Post(d, nullptr);
        Pump();

        EXPECT_EQ(Column(d, 0), (std::vector<std::wstring>{L"Zeta", L"alpha", L"org", L"plain", L"Zeta"}))
            << "arrival order, the repeat dropped";
        EXPECT_EQ(Column(d, 1), (std::vector<std::wstring>{L"zeta (Global)", L"alpha.vorn-relays.cn", L"", L"", L""}));
        EXPECT_EQ(Column(d, 2), (std::vector<std::wstring>{L"My device", L"Friend's device", L"Organization device (Org)",
                                                           L"Organization device", L"My device"}));
        EXPECT_EQ(Column(d, 4), (std::vector<std::wstring>{L"4.3.6", L"--", L"--", L"4.1", L"4.3.6"}));
        EXPECT_EQ(Column(d, 5), (std::vector<std::wstring>{L"00-11-22-33-44-55", L"00-11-32-aa-bb-cc", L"--",
                                                           L"00-aa-00-aa-00-aa", L"00-99-99-99-99-99"}));
        EXPECT_EQ(Selected(d), 1) << "the NAS the page knows, whatever its dashes and case";
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDOK)));
        EXPECT_EQ(UiDriver::Text(::GetDlgItem(d, IDC_ADDNAS_ADDRESS)), L"alpha.vorn-relays.cn");

        Select(d, 0);
        EXPECT_EQ(UiDriver::Text(::GetDlgItem(d, IDC_ADDNAS_SERVER)), L"Zeta");
        EXPECT_EQ(UiDriver::Text(::GetDlgItem(d, IDC_ADDNAS_ADDRESS)), L"zeta (Global)");
        Click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_dlg.m_ChosenHost.strServerName, L"Zeta");
    EXPECT_EQ(m_dlg.m_ChosenHost.strCloudName, L"zeta.vorn-relays.com");
    EXPECT_EQ(m_dlg.m_ChosenHost.strDisplayName, L"zeta (Global)");
    EXPECT_EQ(m_dlg.m_ChosenHost.strExternalAddress, L"203.0.113.7");
    EXPECT_EQ(m_dlg.m_ChosenHost.strMACAddress, L"00-11-22-33-44-55");
    EXPECT_EQ(m_dlg.m_ChosenHost.usHttpPort, 8080);
    EXPECT_EQ(m_dlg.m_ChosenHost.usHttpsPort, 8443);
    EXPECT_TRUE(m_window.OpenDialogs().empty());
}

TEST_F(AddNasDlgTest, AColumnClickSortsAscendingThenDescendingWithItsChevron) {
    const INT_PTR result = Run([&](HWND d) {
        const wchar_t* models[] = {L"m2", L"M3", L"m1"};
        const wchar_t* names[] = {L"b", L"C", L"a"};
        const wchar_t* addresses[] = {L"192.168.0.10", L"192.168.0.9", L"10.0.0.1"};
        for (int i = 0; i < 3; ++i) {
            NasFinderEntry* e = Entry(names[i], L"01", addresses[i], L"4.0", 1);
            e->strModel = models[i];
            Post(d, e);
        }
        Pump();
        EXPECT_EQ(Column(d, 0), (std::vector<std::wstring>{L"b", L"C", L"a"})) << "arrival order until a click";
        EXPECT_LE(HeaderImage(d, 1), 0) << "no chevron";

        Sort(d, 1);
        EXPECT_EQ(Column(d, 1), (std::vector<std::wstring>{L"10.0.0.1", L"192.168.0.9", L"192.168.0.10"}));
        EXPECT_EQ(HeaderImage(d, 1), 2) << "ascending";
        Sort(d, 1);
        EXPECT_EQ(Column(d, 1), (std::vector<std::wstring>{L"192.168.0.10", L"192.168.0.9", L"10.0.0.1"}));
        EXPECT_EQ(HeaderImage(d, 1), 1) << "descending";

        Sort(d, 0);
        EXPECT_EQ(Column(d, 0), (std::vector<std::wstring>{L"a", L"b", L"C"})) << "names without regard to case";
        EXPECT_EQ(HeaderImage(d, 0), 2);
        EXPECT_EQ(HeaderImage(d, 1), 0) << "the other column's chevron goes";
        Sort(d, 2);
        EXPECT_EQ(Column(d, 2), (std::vector<std::wstring>{L"m1", L"m2", L"M3"})) << "the LAN list's model column";
        ::SendMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(AddNasDlgTest, SelectRefusesAFirmwareOlderThanFourAndKeepsTheDialogOpen) {
    const struct {
        const wchar_t* firmware;
        bool accepted;
    } cases[] = {{L"4.3.6", true}, {L"h5.0.0", true}, {L"", true}, {L"10.1.0", true}, {L"3.8.1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "firmware " << std::wstring(c.firmware).size());
        CAddNASDlg dlg;
        std::pair<std::wstring, std::wstring> box;
        bool open = false;
        const INT_PTR result = telvatest::RunModal(dlg, [&] {
            HWND d = dlg.GetSafeHwnd();
            Post(d, Entry(L"nas", L"00-11-22-33-44-55", L"192.168.0.5", c.firmware));
            Pump();
            Select(d, 0);
            box = BoxOf([&] { Click(d, IDOK); });
            open = dlg.GetSafeHwnd() && (dlg.m_nFlags & WF_CONTINUEMODAL);
            if (open)
                dlg.EndDialog(IDCANCEL);
        });
        if (c.accepted) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(box.first.empty());
            EXPECT_EQ(dlg.m_ChosenHost.strAddress, L"192.168.0.5");
            EXPECT_EQ(dlg.m_ChosenHost.strFirmware, c.firmware);
        } else {
            EXPECT_TRUE(open) << "the dialog stays open";
            EXPECT_EQ(box.first, L"Telva Client is not compatible with the version of Kest installed on the NAS. "
                                 L"Please update Kest to the latest version.");
            EXPECT_NE(box.second.find(L"Error"), std::wstring::npos);
            EXPECT_TRUE(dlg.m_ChosenHost.strAddress.IsEmpty());
        }
    }
    EXPECT_EQ(FirmwareMajorNumber(L"h"), 0);
    EXPECT_EQ(FirmwareMajorNumber(L"QTS 12.0"), 12);
}

TEST_F(AddNasDlgTest, ALanSearchThatCannotStartSaysSoAndRefreshTriesAgain) {
    NasFinderSettings s = CEnumNasShare::DefaultSettings();
    s.interfaces = [] { return std::vector<DWORD>{0xC0000201u}; }; // no address of this PC
    CEnumNasShare::SetDefaultSettings(s);
    std::pair<std::wstring, std::wstring> first, again;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        const std::vector<HWND> open = m_window.OpenDialogs();
        if (open.size() < 2)
            return;
        first = {UiDriver::Text(::GetDlgItem(open.back(), IDC_MESSAGE_BOX_TEXT)),
                 UiDriver::Text(::GetDlgItem(open.back(), IDC_MESSAGE_BOX_TITLE))};
        ::PostMessageW(open.back(), WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            HWND d = m_dlg.GetSafeHwnd();
            if (!d)
                return;
            again = BoxOf([&] { Click(d, IDC_ADDNAS_REFRESH); });
            EXPECT_EQ(Rows(d), 0);
            m_dlg.EndDialog(IDCANCEL);
        });
    });
    EXPECT_EQ(m_dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(first.first, L"Unable to locate servers. Please check if any other NAS applications are still running "
                           L"(e.g. Trovix). Please exit them first and try again.");
    EXPECT_NE(first.second.find(L"Warning"), std::wstring::npos);
    EXPECT_EQ(again.first, first.first);
}

TEST_F(AddNasDlgTest, EntriesStillQueuedWhenTheDialogGoesAreDeleted) {
    const INT_PTR result = Run([&](HWND d) {
        Post(d, Entry(L"one", L"01"));
        Post(d, Entry(L"two", L"02"));
        m_dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    MSG msg{};
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_TELVA_NAS_FINDER_ENTRY, WM_TELVA_NAS_FINDER_ENTRY, PM_NOREMOVE));
}

} // namespace
