// The account search of the add-NAS list against the emulator playing the account service:
// the account's three lists posted to a test window that owns the entries, what a failed or
// empty list posts (nothing), and a window or a search that goes while the listing runs.
#include "EnumNasShare.h"
#include "OzidRequestTest.h"

#include "FakeMainWindow.h"
#include "TelvaServiceDomains.h"

#include "User.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using telvatest::NasFault;

constexpr wchar_t kAccount[] = L"ann@example.com";
constexpr char kToken[] = "user-token-1";

class AccountDeviceListTest : public ozidtest::OzidRequestTest {
protected:
    // A record without a source counts as relation 1, shared as 2 and org as 3. The records differ
    // on purpose in which fields they leave out, so that the first test can check what is shown in
    // place of a missing name, domain, region or organization.
    std::string AccountConfig() const override {
        // Relations 3, 1, 2, 1 as the service lists them; host names out of order.
        return R"({"account": {"tokens": {"user-token-1": {"user_id": "u1"}}, "devices": [
            {"device_id": "D-org", "source": "org", "organization_name": "Acme",
             "info": {"host_name": "org-nas", "firmware_version": "5.0.1", "firmware_number": "2001"}},
            {"device_id": "D-a", "device_name": "attic", "domain_name": "attic.vorn-relays.com",
             "info": {"host_name": "a-nas", "mac_address": "00:11:22:aa:bb:cc", "model_name": "TS-464",
                      "firmware_version": "4.5.1", "firmware_build_number": "20230101", "region": "GLB",
                      "wan_ips": [{"name": "wan", "ipv4": "203.0.113.7"}]},
             "local_services": [{"service_name": "DorviManager", "external_port": 8080},
                                {"service_name": "Secured DorviManager", "external_port": 8443}]},
            {"device_id": "D-shared", "source": "shared", "domain_name": "pal.vorn-relays.cn",
             "info": {"host_name": "pal-nas", "firmware_version": "4.5.1"}},
            {"device_id": "D-B", "device_name": "basement",
             "info": {"host_name": "B-nas", "region": "CHN"}}]}})";
    }

    void SetUp() override {
        OzidRequestTest::SetUp();
        AddSecret(kToken);
        m_main = std::make_unique<telvatest::FakeMainWindow>();
        m_main->m_strOzidHost = host.c_str();
        m_main->m_OzidTokens.push_back({kAccount, L"user-token-1", L"refresh-1"});
        AddSecret("refresh-1");
        m_window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    // The search goes first, so that its thread can post nothing more after the queue is emptied.
    // Then the waiting entries are taken and deleted, and only then is the window destroyed.
    // m_window is null when a test has already destroyed it.
    void TearDown() override {
        m_search.reset();
        Pump();
        for (NasFinderEntry* e : m_entries)
            delete e;
        if (m_window)
            DestroyWindow(m_window);
        m_main.reset();
        OzidRequestTest::TearDown();
    }

    // Starts a listing and waits (bounded) until it has ended; then takes what it posted.
    void List(const CString& text) {
        // A search left from an earlier call is destroyed by this assignment. m_entries is not
        // cleared, so a test that lists several times sees the entries of all its listings
        // together.
        m_search = std::make_unique<CEnumNasShare>();
        ASSERT_TRUE(m_search->StartAccountDevices(m_window, WM_TELVA_NAS_FINDER_ENTRY, text));
        ASSERT_TRUE(m_search->WaitAccountDevices(60000));
        Pump();
    }
    // The entries posted to this thread's windows so far (the window owns them), and the
    // count of those posted to any other.
    int Pump() {
        // A null window in PeekMessageW takes the messages of every window of this thread and also
        // those posted to the thread with no window, so a stray entry is found too.
        int elsewhere = 0;
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != WM_TELVA_NAS_FINDER_ENTRY) {
                DispatchMessageW(&msg);
                continue;
            }
            auto* entry = reinterpret_cast<NasFinderEntry*>(msg.lParam);
            // The second condition matters once m_window is null: a message without a window would
            // then compare equal, and its entry would be taken for one of ours instead of being
            // counted as gone elsewhere.
            if (msg.hwnd == m_window && m_window) {
                m_entries.push_back(entry);
            } else {
                ++elsewhere;
                delete entry;
            }
        }
        return elsewhere;
    }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const NasFinderEntry* e : m_entries)
            names.push_back(e->strName.GetString());
        return names;
    }
    // Asks the emulator to keep back its reply on this path and returns the number of that hold,
    // or -1 if the answer has none. The text searched for is five characters long, so for "id": 7
    // the conversion starts at the blank, skips it and gives 7.
    int Hold(const std::string& path) {
        const std::string reply =
            nas.Command(R"({"cmd": "fault", "fault": {"path": ")" + path + R"(", "hold": true}})");
        const size_t at = reply.find("\"id\":");
        return at == std::string::npos ? -1 : std::atoi(reply.c_str() + at + 5);
    }
    // Asks every 20 ms whether a request has reached the hold; a reply that is ok with a count
    // other than 0 ends the wait. The bound counts only the sleeps, 3000 of them, so the real
    // limit is somewhat above 60 seconds.
    bool WaitHeld(int hold) {
        for (int waited = 0; waited < 60000; waited += 20) {
            const std::string reply = nas.Command(R"({"cmd": "held", "id": )" + std::to_string(hold) + "}");
            if (reply.find("\"ok\": true") != std::string::npos && reply.find("\"count\": 0") == std::string::npos)
                return true;
            Sleep(20);
        }
        return false;
    }

    std::unique_ptr<telvatest::FakeMainWindow> m_main;
    std::unique_ptr<CEnumNasShare> m_search;
    HWND m_window = nullptr;
    std::vector<NasFinderEntry*> m_entries;
};

TEST_F(AccountDeviceListTest, TheAccountsThreeListsArriveGroupedAndSortedOneMessageEach) {
    m_main->m_region = 2;
    List(kAccount);
    // Sorted by relation first and by host name within it. B-nas comes before a-nas because
    // capitals have lower character codes than small letters; a comparison that ignores case would
    // swap them.
    ASSERT_EQ(Names(), (std::vector<std::wstring>{L"B-nas", L"a-nas", L"pal-nas", L"org-nas"}));

    const auto journal = nas.Journal("https");
    // One request for each of the three lists. Their order is not checked, only that each carries
    // the token and the version.
    ASSERT_EQ(journal.size(), 3u);
    for (const auto& e : journal) {
        EXPECT_EQ(e.Header("Authorization"), "Bearer user-token-1") << "the account's token";
        EXPECT_EQ(e.Header("X-VORN-APP-VER"), "5.1.0") << "the program's version";
    }

    const NasFinderEntry& basement = *m_entries[0];
    EXPECT_EQ(basement.strDisplayName, L"basement (China)") << "the record's region";
    // This record has no domain_name, so the cloud name is put together from the device name and a
    // region's suffix. The attic record below brings its own domain, which is used as it is.
    EXPECT_EQ(basement.strCloudName, CString(L"basement") + TELVA_CLOUD_SUFFIX_REGION_2);
    EXPECT_EQ(basement.nRelation, 1);

    const NasFinderEntry& attic = *m_entries[1];
    EXPECT_EQ(attic.strShortName, L"attic");
    EXPECT_EQ(attic.strDisplayName, L"attic (Global)");
    EXPECT_EQ(attic.strCloudName, L"attic.vorn-relays.com");
    // The service's colons become dashes and the letters capitals: 00:11:22:aa:bb:cc is shown as
    // 00-11-22-AA-BB-CC.
    EXPECT_EQ(attic.strMac, L"00-11-22-AA-BB-CC");
    EXPECT_EQ(attic.strModel, L"TS-464");
    // A build number follows the version in brackets. The org record has a firmware_number
    // instead, which is joined with a dot: 5.0.1 and 2001 give 5.0.1.2001.
    EXPECT_EQ(attic.strFirmware, L"4.5.1 (20230101)");
    EXPECT_EQ(attic.strReportedAddress, L"203.0.113.7");
    // The two ports are told apart by service_name: 8080 belongs to the plain service and 8443 to
    // the one whose name begins with Secured.
    EXPECT_EQ(attic.nFileManagerPort, 8080);
    EXPECT_EQ(attic.nFileManagerSslPort, 8443);
    EXPECT_EQ(attic.strOrganization, L"-");

    const NasFinderEntry& pal = *m_entries[2];
    EXPECT_EQ(pal.nRelation, 2);
    // The record has no device_name; the name expected is the first label of its domain,
    // pal.vorn-relays.cn.
    EXPECT_EQ(pal.strDisplayName, L"pal (China)");
    // The record does hold version 4.5.1, so the empty text shows that it was left out because of
    // the relation, not because it was missing.
    EXPECT_TRUE(pal.strFirmware.IsEmpty()) << "a friend's device shows no firmware";

    const NasFinderEntry& org = *m_entries[3];
    EXPECT_EQ(org.nRelation, 3);
    EXPECT_EQ(org.strOrganization, L"Acme");
    EXPECT_EQ(org.strFirmware, L"5.0.1.2001");
    EXPECT_EQ(org.strDisplayName, L" (Global)") << "no name names no region";
}

// With no tokens kept, the text handed to the search can't be matched to an account and has to be
// used as the token itself. All four devices must still come.
TEST_F(AccountDeviceListTest, TheTokenTheDialogWasGivenServesWhenTheControllerKeepsNoneForTheText) {
    m_main->m_OzidTokens.clear();
    List(L"user-token-1");
    EXPECT_EQ(Names().size(), 4u);
}

TEST_F(AccountDeviceListTest, AFailedOrEmptyListPostsNothing) {
    // Every step refused: a token the service does not know.
    m_main->m_OzidTokens = {{kAccount, L"stale", L""}};
    List(kAccount);
    EXPECT_TRUE(m_entries.empty());
    // A refusal of one list doesn't stop the search: the other two are asked as well.
    EXPECT_EQ(nas.Journal("https").size(), 3u);

    // The service unreachable.
    m_main->m_OzidTokens = {{kAccount, L"user-token-1", L""}};
    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once and the test needn't sit through a time-out.
    m_main->m_strOzidHost = L"127.0.0.1:1";
    List(kAccount);
    EXPECT_TRUE(m_entries.empty());

    // An account without devices.
    m_main->m_strOzidHost = host.c_str();
    // The host was set back just before, so this time the emptiness comes from the service's
    // answer and not from a failed connection.
    ASSERT_TRUE(nas.SetConfig(R"({"account": {"devices": []}})")) << nas.Error();
    List(kAccount);
    EXPECT_TRUE(m_entries.empty());
}

TEST_F(AccountDeviceListTest, AWindowDestroyedDuringTheListingGetsNothingAndNothingLeaks) {
    // The hold makes sure that the window goes in the middle of a request. Without it the listing
    // might already be over, and the test would show nothing.
    const int hold = Hold("/v1.1/device");
    ASSERT_GT(hold, 0);
    m_search = std::make_unique<CEnumNasShare>();
    ASSERT_TRUE(m_search->StartAccountDevices(m_window, WM_TELVA_NAS_FINDER_ENTRY, kAccount));
    ASSERT_TRUE(WaitHeld(hold));
    DestroyWindow(m_window);
    // The old handle is kept for the check below, while m_window becomes null so that TearDown
    // doesn't destroy the window twice and Pump counts any entry as gone elsewhere.
    const HWND gone = m_window;
    m_window = nullptr;
    ASSERT_TRUE(nas.Command(R"({"cmd": "release", "id": )" + std::to_string(hold) + "}").find("\"ok\": true") !=
                std::string::npos);
    ASSERT_TRUE(m_search->WaitAccountDevices(60000));
    // The lost window isn't a reason to stop: all three lists are still requested, and only the
    // posting is left out.
    EXPECT_EQ(nas.Journal("https").size(), 3u) << "the listing ran to its end";
    MSG msg{};
    // PM_NOREMOVE leaves a message that is found in the queue, so that Pump can still count it and
    // delete its entry.
    EXPECT_FALSE(PeekMessageW(&msg, gone, WM_TELVA_NAS_FINDER_ENTRY, WM_TELVA_NAS_FINDER_ENTRY, PM_NOREMOVE));
    EXPECT_EQ(Pump(), 0) << "nothing was posted to the window that is gone";
}

TEST_F(AccountDeviceListTest, DeletingTheSearchStopsItsRequestAndWaitsForItsThread) {
    // This hold is never released, so only the destructor can end the request.
    const int hold = Hold("/v1.1/device");
    ASSERT_GT(hold, 0);
    m_search = std::make_unique<CEnumNasShare>();
    ASSERT_TRUE(m_search->StartAccountDevices(m_window, WM_TELVA_NAS_FINDER_ENTRY, kAccount));
    ASSERT_TRUE(WaitHeld(hold));
    // The held reply would come only after minutes: the stop ends the request long before.
    const ULONGLONG started = GetTickCount64();
    // The destructor has to break off the request and then wait for the thread, since the thread
    // works for an object that is about to be gone.
    m_search.reset();
    EXPECT_LT(GetTickCount64() - started, 60000u);
    // The thread has ended by now, so whatever it posted is in the queue. A listing that was
    // stopped must have posted no entry.
    Pump();
    EXPECT_TRUE(m_entries.empty());
}

} // namespace
