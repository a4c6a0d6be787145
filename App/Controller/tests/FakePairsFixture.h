// A controller test with fake connections and their fake pairs listed in the window.
#pragma once

#include "ConfigFixture.h"
#include "FakeSession.h"

namespace configtest {

class FakePairsTest : public ConfigTest {
protected:
    telvatest::FakeConnection* AddConnection(UINT32 n) {
        auto* connection = new telvatest::FakeConnection;
        connection->m_unConnectionID = n;
        connection->m_strServerName = L"nas";
        m_dlg->m_ConnectionArray.Add(n, connection);
        return connection;
    }
    telvatest::FakeSession* AddSession(telvatest::FakeConnection* connection, UINT32 id) {
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = connection->GetConnectionID();
        pair.nEnable = 1;
        connection->AddSession(pair);
        return static_cast<telvatest::FakeSession*>(connection->GetSessionByID(id));
    }
};

} // namespace configtest
