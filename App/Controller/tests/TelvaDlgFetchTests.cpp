// The controller's side of hydration requests: the cancel that marks a running copy of a
// listed session, and the worker that runs one request's copy and frees it.
#include "ConfigFixture.h"

#include "FetchDataRequest.h"

#include <memory>

namespace configtest {
namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;

// Fixture for the cancel and worker tests. It lists session 1 under connection 1 in the
// controller's array, and Running adds requests to that session for CancelFetchData to search.
class FetchTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        auto* connection = new FakeConnection;
        connection->m_unConnectionID = 1;
        FolderPairInfo pair;
        pair.unSessionID = 1;
        pair.unConnectionID = 1;
        m_session = static_cast<FakeSession*>(connection->AddSession(pair));
        m_dlg->m_ConnectionArray.Add(1, connection);
    }
    // A running request of the session with the transfer key.
    FetchDataRequest* Running(LONGLONG transferKey) {
        m_requests.push_back(std::make_unique<FetchDataRequest>());
        FetchDataRequest* request = m_requests.back().get();
        request->CallbackInfo.llTransferKey = transferKey;
        request->pSession = m_session;
        // Appending makes the order of the Running calls the list's order, which the first-match
        // test depends on. The list holds a plain pointer; m_requests owns the object.
        m_session->m_fetchRequests.emplace_back(L"C:\\Sync\\f.bin", request);
        return request;
    }

    FakeSession* m_session = nullptr;
    // Held by unique_ptr so that growing the vector moves only the pointers and the addresses in
    // the session's list stay valid.
    std::vector<std::unique_ptr<FetchDataRequest>> m_requests;
};

TEST_F(FetchTest, ACancelMarksTheFirstRunningRequestWithItsKey) {
    FetchDataRequest* other = Running(4);
    FetchDataRequest* first = Running(7);
    FetchDataRequest* second = Running(7);
    m_dlg->CancelFetchData(m_session, 7);
    EXPECT_EQ(first->bCancelled, 1);
    EXPECT_EQ(second->bCancelled, 0) << "only the first in the list's order";
    EXPECT_EQ(other->bCancelled, 0);
    EXPECT_EQ(m_session->m_statusUpdates, (std::vector<BOOL>{TRUE}));
    EXPECT_EQ(m_session->LockCount(), 1) << "the list is walked under the session's lock";

    // No request has key 9, so the count stays at the one refresh from the cancel above.
    m_dlg->CancelFetchData(m_session, 9);
    EXPECT_EQ(m_session->m_statusUpdates.size(), 1u) << "nothing marked, nothing refreshed";
}

TEST_F(FetchTest, CancelsWithoutAValidKeyOrSessionChangeNothing) {
    // Requests with exactly these keys are listed, so a plain comparison would mark them. They
    // stay unmarked because keys of zero or below are refused.
    FetchDataRequest* zero = Running(0);
    FetchDataRequest* negative = Running(-3);
    m_dlg->CancelFetchData(m_session, 0);
    m_dlg->CancelFetchData(m_session, -3);
    EXPECT_EQ(zero->bCancelled, 0);
    EXPECT_EQ(negative->bCancelled, 0);
    FakeSession unlisted;
    // Running also puts this request in the listed session, so a cancel that searched by key alone
    // would mark it.
    FetchDataRequest* elsewhere = Running(5);
    unlisted.m_fetchRequests.emplace_back(L"C:\\Sync\\f.bin", elsewhere);
    m_dlg->CancelFetchData(&unlisted, 5);
    m_dlg->CancelFetchData(nullptr, 5);
    EXPECT_EQ(elsewhere->bCancelled, 0) << "a session no connection lists is not used";
    EXPECT_TRUE(m_session->m_statusUpdates.empty());
    EXPECT_TRUE(unlisted.m_statusUpdates.empty());
}

TEST_F(FetchTest, TheWorkerRunsTheCopyOnlyWhileTheProgramHasItsWindow) {
    FakeSession session;
    auto run = [&] {
        // Not deleted here because the worker frees it. The procedure is called directly, so its
        // copy is finished when it returns.
        auto* request = new FetchDataRequest;
        request->pSession = &session;
        request->hThread = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_EQ(CTelvaDlg::FetchDataThreadProc(request), 0u);
    };
    run();
    EXPECT_EQ(session.m_nCloudFileCopies, 1);
    m_window.reset(); // the program shuts down
    // The count stays at 1 from the first run.
    run();
    EXPECT_EQ(session.m_nCloudFileCopies, 1) << "freed without a copy";
    EXPECT_EQ(CTelvaDlg::FetchDataThreadProc(nullptr), 0u);
}

} // namespace
} // namespace configtest
