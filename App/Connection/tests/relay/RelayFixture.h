// The relay tests' fixture: the connection fixture with the NAS emulator playing the NAS
// and the account service, the relay library bound (its settings naming device "D-1",
// whose service ports 5000 and 5001 are the emulator's), and the account service's client
// settings. The connection is closed before the binding goes, so no tunnel outlives it.
#pragma once

#include "ConnectionFixture.h"
#include "KolmHelpers.h"

#include "OzidAPI.h"

#include "MachineRecord.h"
#include "NasEmulator.h"
#include "RelaySettings.h"

#include <memory>
#include <string>
#include <vector>

namespace relaytest {

constexpr char kClientId[] = "c7e1a9d40b36f285e9c0d1a7";
constexpr char kClientSecret[] = "relay-test-client-secret";

class RelayTest : public connectiontest::ConnectionTest {
protected:
    // The devices of the account service (JSON array text).
    virtual std::string Devices() const {
        return R"([{"device_id": "D-1", "device_name": "nas1",
                    "info": {"lan_gateway": {"ipv4": "192.168.7.1"}},
                    "network": [{"type": "skyrel", "skyrel_id": "D-1"}, {"type": "skyrel_p2p"}]}])";
    }

    // The loopback addresses the emulator listens on (empty: 127.0.0.1 alone).
    virtual std::vector<std::string> Hosts() const { return {}; }

    void SetUp() override {
        ConnectionTest::SetUp();
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_SYSINFO | TELVA_LOG_INFO | TELVA_LOG_LOGIN);
        telvatest::NasOptions options;
        options.hosts = Hosts();
        options.config = std::string(R"({"account": {"client_secret": ")") + kClientSecret +
                         R"(", "tokens": {"tok-1": {}}, "devices": )" + Devices() + "}}";
        ASSERT_TRUE(nas.Start(ScratchFolder("nas"), options)) << nas.Error();
        OzidClientSettings client;
        client.strClientId = win32::Utf8ToWide(kClientId).c_str();
        client.strClientSecret = win32::Utf8ToWide(kClientSecret).c_str();
        client.strCAFile = win32::PosixToWindowsPath(nas.Certificates().caFile).c_str();
        OzidAPISetClientSettings(client);
        m_window->m_strOzidHost = (L"127.0.0.1:" + std::to_wstring(nas.HttpsPort())).c_str();

        relay = std::make_unique<telvatest::RelaySettings>(Home());
        Json::Value ports;
        ports["5000"] = nas.HttpPort();
        ports["5001"] = nas.HttpsPort();
        relay->AddDevice("D-1", 2, ports)["refused_tokens"].append("tok-old");
        relay->Root()["account_host"] = "127.0.0.1:" + std::to_string(nas.HttpsPort());
        relay->Root()["ca_file"] = nas.Certificates().caFile;
        relay->Write();
        kolm = std::make_unique<KolmHelpers>();
        ASSERT_TRUE(kolm->IsBound());
    }
    void TearDown() override {
        if (m_connection)
            m_connection->Stop(0);
        m_connection.reset();
        kolm.reset();
        relay.reset();
        nas.Stop();
        OzidAPISetClientSettings({});
        ConnectionTest::TearDown();
    }

    // A connection of the device "D-1" whose tunnel the account service allows.
    CTelvaConnection& RelayConnection(const CString& token = L"tok-1") {
        CTelvaConnection& c = Opened();
        c.m_strDeviceID = L"D-1";
        c.m_strAccessToken = token;
        c.m_nSupportKolm = 1;
        return c;
    }

    // The account service's requests so far (the emulator's HTTPS journal).
    std::vector<telvatest::NasJournalEntry> AccountRequests(const std::string& path = "") const {
        std::vector<telvatest::NasJournalEntry> out;
        for (const auto& e : nas.Journal("https"))
            if (path.empty() || e.path == path)
                out.push_back(e);
        return out;
    }

    telvatest::NasEmulator nas;
    std::unique_ptr<telvatest::RelaySettings> relay;
    std::unique_ptr<KolmHelpers> kolm;
};

} // namespace relaytest
