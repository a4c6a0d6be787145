// The account search against replies and lifetimes it must survive: a list that answers
// nonsense or refuses, a very long list with odd names, and searches started again or
// deleted before their thread has even asked.
#include "EnumNasShare.h"
#include "OzidRequestTest.h"

#include "FakeMainWindow.h"

#include "User.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kAccount[] = L"ann@example.com";
constexpr char kToken[] = "probe-token-7";

// Devices are numbered downwards, so Devices(3) lists D3, D2, D1 with hosts h3, h2, h1, and a test
// that finds h1 first knows the search sorted them. The raw string needs the delimiter x because
// its text holds a bracket followed by a quote, which would end a plain raw string. The doubled
// backslash is JSON's escape for one.
std::string Devices(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i)
            list += ",";
        const std::string n = std::to_string(count - i);
        list += R"({"device_id": "D)" + n + R"x(", "device_name": "../..\\nas$(rm)", "info": {"host_name": "h)x" + n +
                R"("}})";
    }
    return list;
}

class AccountDeviceListProbeTest : public ozidtest::OzidRequestTest {
protected:
    // Three devices without a source, one shared and one of an organization, so each of the
    // account's lists has something to return. The token key must stay the same text as kToken and
    // the token in SetUp.
    std::string AccountConfig() const override {
        return R"({"account": {"tokens": {"probe-token-7": {"user_id": "u1"}}, "devices": [)" + Devices(3) +
               R"(, {"device_id": "S1", "source": "shared", "info": {"host_name": "s1"}},
                    {"device_id": "O1", "source": "org", "info": {"host_name": "o1"}}]}})";
    }
    void SetUp() override {
        OzidRequestTest::SetUp();
        AddSecret(kToken);
        m_main = std::make_unique<telvatest::FakeMainWindow>();
        m_main->m_strOzidHost = host.c_str();
        m_main->m_OzidTokens.push_back({kAccount, L"probe-token-7", L"probe-refresh"});
        AddSecret("probe-refresh");
        m_window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    // The queue is emptied before the window goes, because destroying a window discards its
    // waiting messages and the entries their lParam points to would leak.
    void TearDown() override {
        Pump();
        for (NasFinderEntry* e : m_entries)
            delete e;
        DestroyWindow(m_window);
        m_main.reset();
        OzidRequestTest::TearDown();
    }
    void Pump() {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TELVA_NAS_FINDER_ENTRY)
                m_entries.push_back(reinterpret_cast<NasFinderEntry*>(msg.lParam));
            else
                DispatchMessageW(&msg);
        }
    }
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        for (const NasFinderEntry* e : m_entries)
            names.push_back(e->strName.GetString());
        return names;
    }
    // Waiting before pumping matters: once the search has ended, everything it posted is already
    // in this thread's queue, so one Pump takes it all.
    void List() {
        CEnumNasShare search;
        ASSERT_TRUE(search.StartAccountDevices(m_window, WM_TELVA_NAS_FINDER_ENTRY, kAccount));
        ASSERT_TRUE(search.WaitAccountDevices(60000));
        Pump();
    }
    // The spec is a whole JSON object, spliced into the command as it is. Success is looked for as
    // text, so the spacing in the reply counts.
    void Fault(const std::string& spec) {
        ASSERT_NE(nas.Command(R"({"cmd": "fault", "fault": )" + spec + "}").find("\"ok\": true"), std::string::npos);
    }

    std::unique_ptr<telvatest::FakeMainWindow> m_main;
    HWND m_window = nullptr;
    // Owns its entries: each pointer arrives in a message and is deleted in TearDown.
    std::vector<NasFinderEntry*> m_entries;
};

// One list breaks off inside a string and one answers 401. Device X could be half read from the
// cut text, yet it must not appear; only o1, from the list left alone, may.
TEST_F(AccountDeviceListProbeTest, AListThatRefusesOrAnswersNonsenseLeavesTheOthersListedAndNothingMadeUp) {
    Fault(R"({"path": "/v1.1/device", "body": "{\"code\": 0, \"result\": [{\"device_id\": \"X\", \"info\": {\"host_name\": \"cut)"
          R"("})");
    Fault(R"({"path": "/v1.1/device/sharedtome", "status": 401, "body": "{\"code\": 401}"})");
    List();
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"o1"}));
}

TEST_F(AccountDeviceListProbeTest, ALongListWithOddNamesIsPostedWholeAsPlainText) {
    // This configuration names no tokens, so the test relies on those of AccountConfig staying in
    // force.
    ASSERT_TRUE(nas.SetConfig(R"({"account": {"devices": [)" + Devices(1500) + "]}}")) << nas.Error();
    List();
    ASSERT_EQ(m_entries.size(), 1500u);
    // The service lists h1 last of 1500, so finding it in front shows the sorting. The name comes
    // from host_name and the short name from device_name, whose dots, backslash and shell
    // characters must arrive unchanged.
    EXPECT_EQ(m_entries.front()->strName, L"h1");
    EXPECT_EQ(m_entries.front()->strShortName, L"../..\\nas$(rm)");
}

TEST_F(AccountDeviceListProbeTest, SearchesStartedAgainOrDeletedAtOnceEndCleanly) {
    // Deleted before its thread has asked anything.
    for (int i = 0; i < 5; ++i) {
        // The search lives for one turn of the loop, so its destructor runs right after the start,
        // while m_window still exists.
        CEnumNasShare search;
        ASSERT_TRUE(search.StartAccountDevices(m_window, WM_TELVA_NAS_FINDER_ENTRY, kAccount));
    }
    // Started again while the first still runs: both end before the object goes.
    {
        CEnumNasShare search;
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(search.StartAccountDevices(m_window, WM_TELVA_NAS_FINDER_ENTRY, kAccount));
        ASSERT_TRUE(search.WaitAccountDevices(60000));
    }
    Pump();
    // How many entries arrive depends on how far each search got, and several searches may post
    // the same device. So neither count nor order is checked, only that each name is one of the
    // five configured.
    const std::vector<std::wstring> known = {L"h1", L"h2", L"h3", L"s1", L"o1"};
    for (const std::wstring& name : Names())
        EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << "an entry is whole";
}

} // namespace
