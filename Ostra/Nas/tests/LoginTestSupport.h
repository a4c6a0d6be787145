// Helpers the login and connection tests share: the secrets the NAS saw (for the no-secret
// check of the log) and host lists written through the connection's access call.
#pragma once

#include "NasEmulator.h"
#include "WebManConnection.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace logintest {

// Every session id, token and password field the NAS received in this run.
inline std::vector<std::string> JournalSecrets(const telvatest::NasEmulator& nas) {
    std::vector<std::string> out;
    for (const auto& e : nas.Journal())
        for (const auto* pairs : {&e.query, &e.form})
            for (const auto& [name, value] : *pairs)
                if (name == "sid" || name == "token" || name == "vtoken" || name == "pwd")
                    out.push_back(value);
    return out;
}

inline OstraHostListEntry Host(int kind, const wchar_t* host, int rtt = 20, int port = 8080) {
    OstraHostListEntry e{};
    e.nAddressKind = kind;
    e.nPort = port;
    e.nRoundTripMs = rtt;
    wcscpy(e.szHost, host);
    return e;
}

// Writes a host list as the connection manager does.
inline void SetHosts(CVWebManConnection& c, std::vector<OstraHostListEntry> entries) {
    std::vector<OstraHostListEntry*> pointers;
    for (auto& e : entries)
        pointers.push_back(&e);
    OstraNASAccessInfo info{};
    info.nHostCount = static_cast<int>(pointers.size());
    info.ppHostList = pointers.data();
    ASSERT_EQ(c.AccessNASInfo(0x1, 0, &info), 0);
}

} // namespace logintest
