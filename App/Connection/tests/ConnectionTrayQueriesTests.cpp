// What the tray pop-up asks of a connection about its pairs: their local folders for the
// folder menu, their NAS folders for the web file manager, and whether some pair has sync
// errors to show; and what a proxy change in the preferences does to a waiting login.
#include "ConnectionFixture.h"

namespace {

using connectiontest::ConnectionTest;
using telvatest::FakeSession;

class TrayQueriesTest : public ConnectionTest {
protected:
    FakeSession* Add(UINT32 id, const wchar_t* local, const wchar_t* share, const wchar_t* sub = L"") {
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = 1;
        pair.strShareFolderPath = share;
        pair.strMonitoredPath = local;
        auto* session = static_cast<FakeSession*>(m_connection->AddSession(pair));
        EXPECT_NE(session, nullptr);
        if (session)
            session->SetPathString(sub);
        return session;
    }
};

TEST_F(TrayQueriesTest, FoldersAreListedOnceLocallyAndEachOnTheNas) {
    Opened();
    Add(1, L"C:\\Sync\\Docs", L"/Team", L"/Docs");
    Add(2, L"c:\\sync\\DOCS", L"/Team", L"/Docs");
    Add(3, L"", L"/home/.Telva");
    std::vector<CString> local{L"C:\\Other"};
    m_connection->CollectSessionPaths(local);
    EXPECT_EQ(local, (std::vector<CString>{L"C:\\Other", L"C:\\Sync\\Docs"}))
        << "letter case ignored, empty skipped";
    std::vector<CString> nas;
    m_connection->ListSessionStrings2(nas);
    EXPECT_EQ(nas, (std::vector<CString>{L"/Team/Docs", L"/Team/Docs", L"/home/.Telva"}))
        << "duplicates kept";
}

TEST_F(TrayQueriesTest, SyncErrorsAreNamesInCaseConflictOrIgnoredFailures) {
    Opened();
    FakeSession* first = Add(1, L"C:\\A", L"/A");
    FakeSession* second = Add(2, L"C:\\B", L"/B");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(m_connection->HasLocalSyncFolder());
    second->m_bCaseConflicts = true;
    EXPECT_TRUE(m_connection->HasLocalSyncFolder());
    second->m_bCaseConflicts = false;
    first->m_strErrorIgnorePath = L"/.@errors/ignored";
    m_script->SetPresent(L"/.@errors/ignored", false);
    EXPECT_FALSE(m_connection->HasLocalSyncFolder());
    m_script->SetPresent(L"/.@errors/ignored", true);
    EXPECT_TRUE(m_connection->HasLocalSyncFolder());
}

TEST_F(TrayQueriesTest, AProxyChangeLetsAProxyFailureRetryAndWakesAWaitingLogin) {
    Opened();
    CTelvaConnection& c = *m_connection;
    c.m_bEnabled = TRUE;
    c.m_nConnectError = -21;
    c.WakeAfterProxyChange();
    EXPECT_EQ(c.m_nConnectError.load(), 0) << "the proxy failure that stopped the retries";
    EXPECT_TRUE(c.m_bRetryMarker.load());
    EXPECT_TRUE(c.m_bForceCheckConnection.load());

    struct Case {
        const char* what;
        BOOL enabled, connected;
        LONG closing;
        int error, errorAfter;
    };
    for (const Case k : {Case{"another error stays", TRUE, FALSE, 0, -3, -3},
                         Case{"a connected one is not woken", TRUE, TRUE, 0, -21, 0},
                         Case{"a closing one is not woken", TRUE, FALSE, 1, -21, 0},
                         Case{"one not in use is left alone", FALSE, FALSE, 0, -21, -21}}) {
        c.m_bRetryMarker = FALSE;
        c.m_bEnabled = k.enabled;
        c.m_bIsValidConnection = k.connected;
        c.m_bClosing.Set(k.closing);
        c.m_nConnectError = k.error;
        c.WakeAfterProxyChange();
        EXPECT_EQ(c.m_nConnectError.load(), k.errorAfter) << k.what;
        EXPECT_EQ(c.m_bRetryMarker.load(), k.enabled && !k.connected && !k.closing) << k.what;
    }
    c.m_bClosing.Set(0);
    c.m_bIsValidConnection = FALSE;
}

} // namespace
