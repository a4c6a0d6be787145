// The fixture of a connection's settings exchange with a NAS: the emulator with a session of
// "ann", a signed-in connection whose sharing manager sends its device-configuration requests
// there through the sharing manager's own calls, the device's configuration on the NAS set by
// the test, and the saves the NAS received read back from its journal. By default the main
// window answers the settings-conflict question at once with `m_answer` (0: no answer).
#pragma once

#include "ConnectionPulseFixture.h"
#include "ShareConfigCalls.h"

#include "NasEmulator.h"
#include "ScriptedShareManager.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace connectiontest {

// The scripted sharing manager whose device-configuration requests go to a NAS at
// 127.0.0.1 through the sharing manager's own calls, over the engine connection it was
// given or the caller's.
class NasConfigShareManager : public telvatest::ScriptedShareManager {
public:
    explicit NasConfigShareManager(USHORT port) : m_port(port) {}

    int GetDeviceConfigInfo(const CString& deviceUID, int readMode, int checkExist,
                            std::vector<NasConfigItem>& items, LONG* cancel, HANDLE engine, const CString&,
                            USHORT) override {
        return m_calls.GetDeviceConfigInfo(Target(engine), deviceUID, readMode, checkExist, items, cancel);
    }
    int SetDeviceConfigInfo(const CString& deviceUID, const CString& userName, const CString& password,
                            int templateFlag, const std::vector<NasConfigItem>& items, LONG* cancel,
                            HANDLE engine, const CString&, USHORT) override {
        return m_calls.SetDeviceConfigInfo(Target(engine), deviceUID, userName, password, templateFlag, items,
                                           cancel);
    }
    int GetConfigNotifyInfo(const CString& deviceUID, const CString& userName, int lower, int upper,
                            std::vector<ConfigNotifyEvent>& events, LONG* cancel) override {
        return m_calls.GetConfigNotifyInfo(Target(nullptr), deviceUID, userName, lower, upper, events,
                                           cancel);
    }
    int GetConfigACLInfo(NRX_TELVA_CONFIG_ACL_INFO& flags, LONG* cancel, HANDLE engine, const CString&,
                         USHORT) override {
        return m_calls.GetConfigACLInfo(Target(engine), flags, cancel);
    }
    int AuthConfigPassword(const CString& password, int* verdict, LONG* cancel) override {
        return m_calls.AuthConfigPassword(Target(nullptr), password, verdict, cancel);
    }

private:
    ShareCallTarget Target(HANDLE engine) const {
        ShareCallTarget target;
        target.hEngineConnection = engine ? engine : m_hConnection;
        target.strHost = L"127.0.0.1";
        target.wPort = m_port;
        return target;
    }

    USHORT m_port;
    CShareConfigCalls m_calls{[] { return TRUE; }};
};

// Items of a device's configuration or template on the NAS, as (section, key, value).
using Items = std::vector<std::tuple<std::string, std::string, std::string>>;

class SettingsTest : public PulseTest {
protected:
    void SetUp() override {
        PulseTest::SetUp();
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        ASSERT_TRUE(m_nas.Start(ScratchFolder("nasemu"), options)) << m_nas.Error();
        m_sid = m_nas.CreateSession("ann");
        ASSERT_FALSE(m_sid.empty()) << m_nas.Error();
        m_window->m_onConfigPrompt = [this](IConnectionService* connection, int kind) {
            // As the prompt thread answers: through the connection's service.
            if (kind == TELVA_PROMPT_CONFLICT_POLICY && m_answer != 0)
                connection->SetRequestedConflictPolicy(m_answer);
        };
    }
    void TearDown() override {
        PulseTest::TearDown();
        m_nas.Stop();
    }

    // A connection that supports device configuration, with an engine connection to the
    // emulator; the sharing manager's configuration requests go there.
    CTelvaConnection& Linked() {
        CTelvaConnection& c = Ready();
        c.m_bSupportSetNASConfig = TRUE;
        const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(m_nas.HttpPort());
        m_script->AddNas(url, win32::PosixToWindowsPath(ScratchFolder("nas")), win32::Utf8ToWide(m_sid));
        HANDLE tree = nullptr;
        EXPECT_EQ(NorbOpenConnection(4, 0, url.c_str(), L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1, 4,
                                     L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"",
                                     nullptr, FALSE, nullptr, 1, nullptr, 0, &tree, nullptr, nullptr),
                  0);
        c.m_DestPathInfo.hConnection = tree;
        m_nasShare = std::make_unique<NasConfigShareManager>(static_cast<USHORT>(m_nas.HttpPort()));
        m_nasShare->SetConnectionHandle(tree);
        m_nasShare->m_llNotify = 17;
        m_nasShare->m_llGlobalNotify = 5;
        c.m_pShareManager = m_nasShare.get();
        return c;
    }

    void NasConfig(const Items& config, const Items& templ = {}) {
        const auto list = [](const Items& items) {
            std::string json = "[";
            for (const auto& [section, key, value] : items)
                json += std::string(json.size() > 1 ? "," : "") + R"({"section":")" + section +
                        R"(","key":")" + key + R"(","value":")" + value + R"("})";
            return json + "]";
        };
        ASSERT_TRUE(m_nas.SetConfig(R"({"device_configs":{"ann":{"local-1":{"device":"PC-1","config":)" +
                                    list(config) + R"(,"template":)" + list(templ) + "}}}}"))
            << m_nas.Error();
    }
    // The saves the NAS received, as their form pairs.
    std::vector<telvatest::NasJournalEntry> Saves() {
        std::vector<telvatest::NasJournalEntry> saves;
        for (const auto& e : m_nas.Journal())
            if (e.func == "orvel_save_device_config")
                saves.push_back(e);
        return saves;
    }
    static std::string Keys(const telvatest::NasJournalEntry& save) {
        std::string keys;
        for (const auto& [name, value] : save.form)
            if (name.rfind("key", 0) == 0)
                keys += (keys.empty() ? "" : ",") + value;
        return keys;
    }

    telvatest::NasEmulator m_nas;
    std::unique_ptr<NasConfigShareManager> m_nasShare;
    std::string m_sid;
    int m_answer = 0;
};

} // namespace connectiontest
