// The controller's pool of LAN peer connections over the scripted engine: which idle
// connection goes when the pool is over its limit, what a borrow does with each answer of
// the peer, what a transfer's result does with the connection it gives back, and the order
// the pooled peers are tried in.
#include "FakePairsFixture.h"

#include "TelvaDlg.h"

#include "FileBytes.h"
#include "PathMap.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

namespace configtest {
namespace {

using fakenorb::LanCall;
using fakenorb::LanPeerAuth;

class LanPoolTest : public FakePairsTest {
protected:
    void SetUp() override {
        FakePairsTest::SetUp();
        m_connection = AddConnection(1);
        m_session = AddSession(m_connection, 1);
        m_session->m_strPeerClientKey = "sf1";
    }
    void TearDown() override {
        m_dlg->RemoveExtraLANConnection(-1, -1);
        FakePairsTest::TearDown();
    }

    static CString Url(const CString& host = L"10.0.0.5", int port = 18600) {
        CString url;
        url.Format(L"wss://%s:%d", host.GetString(), port);
        return url;
    }
    // A borrow for the file "/a.bin" of share folder sf1 (request id `request`).
    HANDLE Borrow(const CString& peer, int32_t request = 1, const CString& host = L"10.0.0.5") {
        HANDLE out = nullptr;
        m_dlg->GetLANConnection(m_session, request, host, 18600, 7, peer, "sf1", "0123456789abcdef",
                                L"/a.bin", nullptr, &out, 133000000000000000LL, 4096);
        return out;
    }
    // A peer connection in the pool, idle, with the script given (its peer UID kept).
    HANDLE Pooled(const CString& peer, LanPeerAuth auth = Authenticated()) {
        HANDLE c = Borrow(peer, ++m_nextRequest);
        EXPECT_NE(c, nullptr);
        auth.serverUserUID = std::wstring(peer.GetString());
        m_script.SetLanPeerAuth(c, auth);
        m_dlg->FreeLANConnection(m_session, m_nextRequest, c, 0);
        return c;
    }
    static LanPeerAuth Authenticated() {
        LanPeerAuth auth;
        auth.authenticated = 1;
        auth.lastAccessCode = 0;
        return auth;
    }
    std::vector<CString> PoolIds() {
        std::vector<CString> ids;
        for (const auto& [id, c] : m_dlg->PooledLanConnections())
            ids.push_back(id);
        return ids;
    }
    int InPool(const CString& id) {
        const std::vector<CString> ids = PoolIds();
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
    static FILETIME At(ULONGLONG ticks) {
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    }

    telvatest::FakeConnection* m_connection = nullptr;
    telvatest::FakeSession* m_session = nullptr;
    int32_t m_nextRequest = 100;
};

// Which idle connection an eviction of one takes.
TEST_F(LanPoolTest, EvictionTakesAnUnauthenticatedOneFirstElseTheWorstIdleOneAndNeverOneInUse) {
    struct Peer {
        int authenticated = 1;
        DWORD busy = 0;
        int32_t folders = 1;
        ULONGLONG access = 100;
        bool inUse = false;
    };
    struct Case {
        const char* what;
        std::vector<Peer> peers; // pooled as p0, p1, ...
        const wchar_t* evicted;  // null: none
    } const cases[] = {
        {"an unauthenticated one at once", {{}, {0, 9}, {0}}, L"p1"},
        {"the first idle one when all are alike", {{}, {}, {}}, L"p0"},
        {"a higher busy count replaces it", {{1, 1}, {1, 3}, {1, 2}}, L"p1"},
        {"no folder authorised replaces it", {{}, {1, 0, 0}, {}}, L"p1"},
        {"an earlier access replaces it", {{1, 0, 1, 300}, {1, 0, 1, 100}, {1, 0, 1, 200}}, L"p1"},
        {"the replacement's figures hold for the rest", {{1, 2}, {1, 5}, {1, 4}}, L"p1"},
        {"in use never, even unauthenticated", {{0, 0, 1, 100, true}, {}}, L"p1"},
        {"nothing when every one is in use", {{1, 0, 1, 100, true}, {0, 0, 1, 100, true}}, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (size_t i = 0; i < k.peers.size(); ++i) {
            CString id;
            id.Format(L"p%d", static_cast<int>(i));
            LanPeerAuth auth;
            auth.authenticated = k.peers[i].authenticated;
            auth.busyCount = k.peers[i].busy;
            auth.shareFolderAuthNum = k.peers[i].folders;
            auth.lastAccessCode = 0;
            auth.lastAccess = At(k.peers[i].access);
            Pooled(id, auth);
            if (k.peers[i].inUse) {
                EXPECT_TRUE(m_dlg->UpdateLANSyncConnection(id, TRUE));
            }
        }
        const size_t before = PoolIds().size();
        m_dlg->RemoveExtraLANConnection(1, 1);
        const std::vector<CString> after = PoolIds();
        if (k.evicted != nullptr) {
            ASSERT_EQ(after.size(), before - 1);
            EXPECT_EQ(std::count(after.begin(), after.end(), CString(k.evicted)), 0);
            EXPECT_EQ(Logged(std::wstring(L"CTelvaDlg::RemoveExtraLANConnection remove(") + k.evicted + L")"),
                      1);
        } else {
            EXPECT_EQ(after.size(), before);
        }
        for (const auto& [id, c] : m_dlg->PooledLanConnections())
            m_dlg->UpdateLANSyncConnection(id, FALSE);
        m_dlg->RemoveExtraLANConnection(-1, -1);
        win32test::ClearDebugOutput();
    }
}

TEST_F(LanPoolTest, ALowerLimitTrimsTheIdleOnesAndRemoveAllEmptiesThePoolWhateverTheLimit) {
    for (const wchar_t* id : {L"a", L"b", L"c", L"d", L"e"})
        Pooled(id);
    ASSERT_EQ(PoolIds().size(), 5u);
    m_dlg->RemoveExtraLANConnection(3, 0); // the limit fell from 5 to 3
    EXPECT_EQ(PoolIds(), (std::vector<CString>{L"c", L"d", L"e"}));
    EXPECT_EQ(Logged(L"CTelvaDlg::RemoveExtraLANConnection remove("), 2);

    m_dlg->RemoveExtraLANConnection(3, 0);
    m_dlg->RemoveExtraLANConnection(1, 4);
    m_dlg->RemoveExtraLANConnection(-1, 2);
    EXPECT_EQ(PoolIds().size(), 3u) << "at the limit, a count above the size and no limit change nothing";

    const size_t open = m_script.OpenTreeCount();
    m_dlg->RemoveExtraLANConnection(-1, -1);
    EXPECT_TRUE(PoolIds().empty()) << "LAN sync off closes them also without a limit";
    EXPECT_EQ(m_script.OpenTreeCount(), open - 3) << "each closed";
    EXPECT_EQ(Logged(L"CTelvaDlg::RemoveExtraLANConnection remove all"), 1);
}

TEST_F(LanPoolTest, ABorrowFollowsWhatThePeerAnswersOnItsPooledConnection) {
    m_connection->m_lanPeerSettings.nMaxBusyCount = 3;
    using Presence = LanPeerAuth::Presence;
    struct Case {
        const char* what;
        std::vector<Presence> presence;
        std::vector<int> authentications;
        DWORD busyCount = 0;
        bool lent, pooledAfter;
        const wchar_t* logged;
        bool forgotten = false; // the pair forgets the peer for the folder
    } const cases[] = {
        {"held", {{0, 0, 1}}, {}, 0, true, true, L"NorbLANIsPathPresent (sf1)(/a.bin)"},
        {"absent", {{0, 0, 0}}, {}, 0, false, true, L"NorbLANIsPathPresent file not found(sf1)(/a.bin)"},
        {"unavailable",
         {{1201, 0, 0}},
         {},
         0,
         false,
         false,
         L"NorbLANIsPathPresent ERROR_CONNECTION_UNAVAIL"},
        {"busy at the threshold", {{231, 1, 0}}, {}, 3, false, false, L"BUSY(3) remove connection"},
        {"busy below it", {{231, 1, 0}}, {}, 2, false, true, L"NorbLANIsPathPresent BUSY"},
        {"other error", {{87, 0, 0}}, {}, 0, false, true, L"NorbLANIsPathPresent error(87)"},
        {"authentication lost, then taken again", {{1397, 0, 0}}, {0}, 0, true, true, L"auth failure(sf1)"},
        {"authentication lost for good",
         {{1397, 0, 0}},
         {1397},
         0,
         false,
         true,
         L"NorbGetAuthentication AUTH failed(1397)",
         true},
        {"re-authentication busy", {{1397, 0, 0}}, {231}, 0, false, true, L"NorbGetAuthentication BUSY"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LanPeerAuth auth = Authenticated();
        auth.presence = k.presence;
        auth.authentications = k.authentications;
        auth.busyCount = k.busyCount;
        const HANDLE pooled = Pooled(L"peer", auth);
        const size_t opens = m_script.LanPeerCallsOf(LanCall::Open).size();
        const size_t authentications = m_script.LanPeerCallsOf(LanCall::Authentication).size();
        const size_t open = m_script.OpenTreeCount();
        const HANDLE lent = Borrow(L"peer", 7);
        EXPECT_EQ(m_script.LanPeerCallsOf(LanCall::Open).size(), opens) << "no new connection";
        EXPECT_EQ(lent, k.lent ? pooled : nullptr);
        EXPECT_EQ(m_script.LanInUse(pooled), k.lent) << "lent, or idle again";
        EXPECT_EQ(PoolIds().size(), k.pooledAfter ? 1u : 0u);
        EXPECT_EQ(m_script.OpenTreeCount(), k.pooledAfter ? open : open - 1)
            << "one the pool drops is closed";
        EXPECT_EQ(Logged(k.logged), 1);
        EXPECT_EQ(m_script.LanPeerCallsOf(LanCall::Authentication).size() - authentications,
                  k.authentications.size());
        EXPECT_EQ(m_session->m_nodeRemovals.size(), k.forgotten ? 1u : 0u);
        if (k.forgotten)
            EXPECT_EQ(m_session->m_nodeRemovals[0], (std::pair<CString, CString>(L"sf1", L"peer")));
        const auto presence = m_script.LanPeerCallsOf(LanCall::Presence);
        ASSERT_FALSE(presence.empty());
        EXPECT_EQ(presence.back().keyLength, 16) << "the key's length in bytes";
        EXPECT_EQ(presence.back().fileSize, 4096);
        if (lent)
            m_dlg->FreeLANConnection(m_session, 7, lent, 0);
        m_dlg->RemoveExtraLANConnection(-1, -1);
        m_session->m_nodeRemovals.clear();
        win32test::ClearDebugOutput();
    }
}

TEST_F(LanPoolTest, ANewConnectionIsOpenedOncePerPeerAndAFailedOneIsForgotten) {
    m_connection->m_strPCName = L"THIS-PC";
    m_connection->m_strNASUID = L"nas-uid";
    m_connection->m_strNASCUID = L"nas-cuid";
    m_connection->m_lanPeerSettings.nConnectWaitingMs = 2500;
    // Lent while pooled: nobody else gets it, nothing is opened.
    const HANDLE pooled = Pooled(L"lent");
    ASSERT_TRUE(m_dlg->UpdateLANSyncConnection(L"lent", TRUE));
    const size_t opens = m_script.LanPeerCallsOf(LanCall::Open).size();
    EXPECT_EQ(Borrow(L"lent"), nullptr);
    EXPECT_EQ(Logged(L"CTelvaDlg::UpdateLANSyncConnection connection IN Use(lent)"), 1);
    EXPECT_EQ(m_script.LanPeerCallsOf(LanCall::Open).size(), opens);
    m_dlg->UpdateLANSyncConnection(L"lent", FALSE);
    (void)pooled;
    win32test::ClearDebugOutput();

    const HANDLE fresh = Borrow(L"new", 21);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(m_script.LanInUse(fresh));
    const fakenorb::LanPeerCall open = m_script.LanPeerCallsOf(LanCall::Open).back();
    EXPECT_EQ(open.url, L"wss://10.0.0.5:18600");
    EXPECT_EQ(open.peerUserUID, L"new");
    EXPECT_EQ(open.path, L"/a.bin");
    EXPECT_EQ(open.shareFolderUID, "sf1");
    EXPECT_EQ(open.keyLength, 128) << "the key's length in bits";
    EXPECT_EQ(open.node, 7);
    EXPECT_EQ(open.computerName, L"THIS-PC");
    EXPECT_EQ(open.nasUID, L"nas-uid");
    EXPECT_EQ(open.nasCUID, L"nas-cuid");
    EXPECT_EQ(open.version, L"5.0.0");
    EXPECT_TRUE(open.waitGiven);
    EXPECT_EQ(open.waitMs, 2500u);
    EXPECT_EQ(Logged(L"CTelvaDlg::GetLANConnection(10.0.0.5:18600) NorbOpenConnection2 (sf1)(/a.bin)"), 1);

    // Not pooled yet and held by request 21: another request opens none.
    EXPECT_EQ(Borrow(L"new", 22), nullptr);
    EXPECT_EQ(Logged(L"CTelvaDlg::GetLANConnection(10.0.0.5:18600) Connecting ignored"), 1);
    m_dlg->FreeLANConnection(m_session, 21, fresh, 0);
    EXPECT_EQ(Logged(L"CTelvaDlg::AddLANSyncConnection Add(new)"), 1);

    // A refused open leaves no request behind: the next one opens again.
    m_script.ScriptLanOpen(std::wstring(Url(L"10.0.0.6").GetString()), {{1201}});
    EXPECT_EQ(Borrow(L"refusing", 31, L"10.0.0.6"), nullptr);
    EXPECT_EQ(Logged(L"CTelvaDlg::GetLANConnection(10.0.0.6:18600) NorbOpenConnection2 failed(1201)"), 1);
    const HANDLE second = Borrow(L"refusing", 32, L"10.0.0.6");
    EXPECT_NE(second, nullptr);
    m_dlg->FreeLANConnection(m_session, 32, second, 0);

    // Announced addresses outside the LAN are not asked.
    EXPECT_EQ(Borrow(L"far", 41, L"8.8.8.8"), nullptr);
    EXPECT_EQ(Logged(L"CTelvaDlg::GetLANConnection(8.8.8.8:18600) not a LAN address"), 1);
}

TEST_F(LanPoolTest, ASecondBorrowForAPeerWhileOneRunsReturnsAtOnce) {
    std::mutex lock;
    std::condition_variable changed;
    bool opening = false, release = false;
    m_script.OnLanOpen([&](const fakenorb::LanPeerCall&) {
        std::unique_lock guard(lock);
        opening = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return release; });
    });
    HANDLE first = nullptr;
    std::thread borrower([&] { first = Borrow(L"peer", 1); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return opening; }));
    }
    EXPECT_EQ(Borrow(L"peer", 2), nullptr) << "returns while the first still opens";
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    borrower.join();
    m_script.OnLanOpen(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_script.LanPeerCallsOf(LanCall::Open).size(), 1u);
    m_dlg->FreeLANConnection(m_session, 1, first, 0);
}

TEST_F(LanPoolTest, AGivenBackConnectionIsPooledDroppedOrClosedByItsResult) {
    // A full pool of connections in use: the returned one is closed instead.
    m_connection->m_lanPeerSettings.nClientIdleConnection = 2;
    Pooled(L"a");
    Pooled(L"b");
    ASSERT_TRUE(m_dlg->UpdateLANSyncConnection(L"a", TRUE));
    ASSERT_TRUE(m_dlg->UpdateLANSyncConnection(L"b", TRUE));
    const size_t open = m_script.OpenTreeCount();
    HANDLE c = Borrow(L"c", 50);
    ASSERT_NE(c, nullptr);
    m_dlg->FreeLANConnection(m_session, 50, c, 0);
    EXPECT_EQ(PoolIds(), (std::vector<CString>{L"a", L"b"}));
    EXPECT_EQ(m_script.OpenTreeCount(), open) << "closed";
    // With one idle entry the new one takes its place.
    m_dlg->UpdateLANSyncConnection(L"a", FALSE);
    c = Borrow(L"c", 51);
    m_dlg->FreeLANConnection(m_session, 51, c, 0);
    EXPECT_EQ(PoolIds(), (std::vector<CString>{L"b", L"c"}));
    EXPECT_FALSE(m_script.LanInUse(c)) << "pooled idle";
    m_dlg->UpdateLANSyncConnection(L"b", FALSE);

    // 13, 1201 and 1237 drop the pool's entry of the connection; an empty peer id finds it
    // by the connection.
    for (DWORD result : {13u, 1201u, 1237u}) {
        SCOPED_TRACE(result);
        HANDLE d = Pooled(L"d");
        ASSERT_EQ(m_dlg->PooledLanConnections().back().second, d);
        if (result == 1237) {
            LanPeerAuth anonymous = Authenticated();
            m_script.SetLanPeerAuth(d, anonymous); // the engine reports no peer id
        }
        const size_t before = m_script.OpenTreeCount();
        ASSERT_EQ(Borrow(L"d", 60), d);
        m_dlg->FreeLANConnection(m_session, 60, d, result);
        EXPECT_EQ(InPool(L"d"), 0);
        EXPECT_EQ(m_script.OpenTreeCount(), before - 1) << "closed";
        EXPECT_EQ(Logged(L"CTelvaDlg::FreeLANConnection Remove(d)"), 1);
        win32test::ClearDebugOutput();
    }

    // Other results and a connection the pool never took: closed, not leaked.
    HANDLE e = Borrow(L"e", 70);
    const size_t before = m_script.OpenTreeCount();
    m_dlg->FreeLANConnection(m_session, 70, e, 5);
    EXPECT_EQ(m_script.OpenTreeCount(), before - 1);
    HANDLE f = Borrow(L"f", 71);
    LanPeerAuth anonymous = Authenticated();
    m_script.SetLanPeerAuth(f, anonymous);
    m_dlg->FreeLANConnection(m_session, 71, f, 0);
    EXPECT_EQ(m_script.OpenTreeCount(), before - 1) << "result 0 without a peer id: closed too";
    // A pooled connection with another result stays, idle.
    HANDLE g = Pooled(L"g");
    ASSERT_EQ(Borrow(L"g", 72), g);
    m_dlg->FreeLANConnection(m_session, 72, g, 5);
    EXPECT_EQ(InPool(L"g"), 1);
    EXPECT_FALSE(m_script.LanInUse(g));
}

TEST_F(LanPoolTest, PeersWithAnIdlePooledConnectionAreTriedFirst) {
    Pooled(L"b");
    Pooled(L"d");
    Pooled(L"x");
    ASSERT_TRUE(m_dlg->UpdateLANSyncConnection(L"x", TRUE));
    std::vector<CString> peers{L"a", L"b", L"c", L"d", L"x"};
    m_dlg->CheckLanConnectionsInUse(peers);
    EXPECT_EQ(peers, (std::vector<CString>{L"d", L"b", L"a", L"c", L"x"}));
    std::vector<CString> none{L"a", L"c"};
    m_dlg->CheckLanConnectionsInUse(none);
    EXPECT_EQ(none, (std::vector<CString>{L"a", L"c"}));
    m_dlg->UpdateLANSyncConnection(L"x", FALSE);
}

TEST_F(LanPoolTest, ASearchPrefersTheAuthenticatedPooledPeersThenTheDeviceOfTheRecord) {
    LanPeerAuth anonymous;
    Pooled(L"A");
    Pooled(L"b", anonymous);
    Pooled(L"a"); // the same peer id in other case
    Pooled(L"C");
    const std::string cache = ScratchFolder("cache");
    telvatest::WriteFileBytes(cache + "/f.file", "");
    const CString record(win32::PosixToWindowsPath(cache + "/f.file").c_str());
    HANDLE view = nullptr;
    ASSERT_EQ(NorbOpenFile4(record, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0, nullptr, FALSE,
                            TRUE, L"", nullptr, &view),
              0);
    auto info = std::make_unique<NorbViewFileInfo>();
    wcscpy(info->szDeviceName, L"dev1;dev2");
    ASSERT_EQ(NorbSetViewFileInfo(info.get(), view, NORB_VIEW_DEVICE_NAME), 0);
    NorbCloseFile(&view);

    std::vector<CString> ids{L"stale"};
    m_dlg->GetSearchEngineUIDList(record, ids);
    EXPECT_EQ(ids, (std::vector<CString>{L"A", L"C", L"dev1;dev2"})) << "the field whole, unsplit";
    m_dlg->GetSearchEngineUIDList(L"", ids);
    EXPECT_EQ(ids, (std::vector<CString>{L"A", L"C"}));
    m_dlg->GetSearchEngineUIDList(record + L".missing", ids);
    EXPECT_EQ(ids, (std::vector<CString>{L"A", L"C"}));
    EXPECT_EQ(Logged(L"CTelvaDlg::GetSearchEngineUIDList NorbGetViewFileInfoByPath("), 1);
}

// Four pairs borrow and give back peer connections on eight threads while the search reads
// the pool and the folder's authorisations are withdrawn; then the withdrawal and the
// shut-down reach every pooled connection. No connection is lent twice, used once closed,
// closed twice or left open.
// LAN sync switched off while transfers hold pooled connections: a lent connection is its
// transfer's until it comes back (the engine reads the peer's file through it), so only the
// idle ones close at once; the lent ones close as they come back, whatever the result, and
// none is pooled again. The window's end closes whatever is left.
TEST_F(LanPoolTest, LanSyncOffLeavesALentConnectionToItsTransferAndClosesItWhenItComesBack) {
    HANDLE a = Pooled(L"a");
    HANDLE b = Pooled(L"b");
    HANDLE c = Pooled(L"c");
    HANDLE d = Pooled(L"d");
    ASSERT_EQ(Borrow(L"a", 1), a);
    ASSERT_EQ(Borrow(L"c", 2), c);
    ASSERT_EQ(Borrow(L"d", 3), d);
    auto closes = [&](HANDLE h) {
        int n = 0;
        for (const fakenorb::ConnectionCall& call : m_script.ConnectionCallsOf(fakenorb::Call::CloseConnection))
            if (call.connection == h) {
                EXPECT_EQ(call.result, 0) << "closed twice";
                ++n;
            }
        return n;
    };

    m_dlg->RemoveExtraLANConnection(3, -1);
    EXPECT_TRUE(PoolIds().empty());
    EXPECT_EQ(closes(b), 1) << "an idle one closes at once";
    EXPECT_EQ(closes(a), 0) << "closed under its transfer";
    EXPECT_EQ(closes(c), 0) << "closed under its transfer";
    EXPECT_EQ(NorbConnectionInUse(a), 1);

    m_dlg->FreeLANConnection(m_session, 1, a, 0);
    EXPECT_TRUE(PoolIds().empty()) << "pooled again with LAN sync off";
    EXPECT_EQ(closes(a), 1);
    m_dlg->FreeLANConnection(m_session, 2, c, 5);
    EXPECT_EQ(closes(c), 1);
    m_dlg->RemoveExtraLANConnection(3, -1);
    EXPECT_EQ(closes(d), 0) << "still its transfer's";

    // The window's end: no transfer is left to give one back.
    m_dlg->CloseAllLanConnections();
    EXPECT_EQ(closes(d), 1);
    for (HANDLE h : {a, b, c})
        EXPECT_EQ(closes(h), 1);
}

TEST_F(LanPoolTest, FourPairsBorrowingOnEightThreadsLendEachConnectionOnceAndTheShutDownClosesEveryOne) {
    m_connection->m_lanPeerSettings.nClientIdleConnection = 3; // fewer than the peers: evictions
    m_connection->m_lanPeerSettings.nMaxBusyCount = 2;
    telvatest::FakeSession* sessions[4] = {m_session, AddSession(m_connection, 2), AddSession(m_connection, 3),
                                           AddSession(m_connection, 4)};
    using Presence = LanPeerAuth::Presence;
    const Presence held{0, 0, 1}, absent{0, 0, 0}, busy{231, 1, 0}, gone{1201, 0, 0}, other{87, 0, 0},
        unauthenticated{1397, 0, 0};
    const std::vector<Presence> patterns[] = {
        {held}, {held, absent}, {held, held, gone}, {held, busy}, {unauthenticated, held}, {held, other},
    };
    constexpr int kPeers = 6;
    auto peerId = [](int i) {
        CString id;
        id.Format(L"q%d", i);
        return id;
    };
    auto hostOf = [](int i) {
        CString host;
        host.Format(L"10.0.0.%d", 21 + i);
        return host;
    };
    for (int i = 0; i < kPeers; ++i) {
        LanPeerAuth auth = Authenticated();
        auth.serverUserUID = std::wstring(peerId(i).GetString());
        auth.busyCount = 3;
        auth.authentications = {0};
        for (int r = 0; r < 40; ++r)
            auth.presence.insert(auth.presence.end(), patterns[i].begin(), patterns[i].end());
        m_script.ScriptLanOpen(std::wstring(Url(hostOf(i)).GetString()),
                               std::vector<fakenorb::LanOpenAnswer>(2000, {0, auth}));
    }

    constexpr int kThreads = 8, kRounds = 150;
    const DWORD results[] = {0, 0, 0, 5, 1201, 13, 0, 1237};
    std::mutex lock;
    std::set<HANDLE> lentNow;
    std::atomic<int> lentTwice{0}, lentIdle{0}, lends{0};
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            telvatest::FakeSession* session = sessions[t / 2];
            for (int round = 0; round < kRounds; ++round) {
                const int peer = (t + round) % kPeers;
                const int32_t request = t * 10000 + round;
                HANDLE out = nullptr;
                m_dlg->GetLANConnection(session, request, hostOf(peer), 18600, 7, peerId(peer), "sf1",
                                        "0123456789abcdef", L"/a.bin", nullptr, &out, 133000000000000000LL,
                                        4096);
                if (!out)
                    continue;
                ++lends;
                {
                    std::lock_guard guard(lock);
                    if (!lentNow.insert(out).second)
                        ++lentTwice;
                }
                std::this_thread::yield(); // holds it a little while the others run
                if (NorbConnectionInUse(out) != 1)
                    ++lentIdle;
                {
                    std::lock_guard guard(lock);
                    lentNow.erase(out);
                }
                m_dlg->FreeLANConnection(session, request, out, results[(t + round) % std::size(results)]);
            }
            --running;
        });
    std::atomic<int> reads{0};
    std::thread searcher([&] {
        // Runs at least once, and on until every borrower is done.
        do {
            std::vector<CString> ids;
            m_dlg->GetSearchEngineUIDList(L"", ids);
            std::set<CString> unique(ids.begin(), ids.end());
            EXPECT_EQ(unique.size(), ids.size()) << "a peer listed twice";
            std::vector<CString> order{L"q0", L"q1", L"q2", L"q3", L"q4", L"q5"};
            m_dlg->CheckLanConnectionsInUse(order);
            EXPECT_EQ(order.size(), 6u);
            if (++reads % 8 == 0)
                m_dlg->RemoveShareFolderSid(L"nas-uid", L"device-key", "sf1");
        } while (running.load() > 0);
    });
    for (std::thread& thread : threads)
        thread.join();
    searcher.join();

    EXPECT_GT(lends.load(), 0);
    EXPECT_EQ(lentTwice.load(), 0) << "a connection lent to two borrowers at once";
    EXPECT_EQ(lentIdle.load(), 0) << "a connection lent without its in-use mark (closed meanwhile?)";

    std::set<HANDLE> opened;
    for (const fakenorb::LanPeerCall& call : m_script.LanPeerCallsOf(LanCall::Open))
        if (call.result == 0)
            opened.insert(call.connection);
    ASSERT_FALSE(opened.empty());
    auto closes = [&] {
        std::map<HANDLE, int> closed;
        for (const fakenorb::ConnectionCall& call : m_script.ConnectionCallsOf(fakenorb::Call::CloseConnection))
            if (opened.count(call.connection)) {
                EXPECT_EQ(call.result, 0) << "closed twice";
                if (call.result == 0)
                    ++closed[call.connection];
            }
        return closed;
    };
    for (const fakenorb::LanPeerCall& call : m_script.LanPeerCalls())
        if (call.call == LanCall::Presence || call.call == LanCall::Authentication)
            EXPECT_NE(call.result, ERROR_INVALID_HANDLE) << "asked on a closed connection";

    // The pool holds each peer once, idle and open; everything else was closed once.
    const auto pool = m_dlg->PooledLanConnections();
    std::set<CString> pooledPeers;
    std::set<HANDLE> pooled;
    for (const auto& [id, c] : pool) {
        pooledPeers.insert(id);
        pooled.insert(c);
        EXPECT_TRUE(opened.count(c));
        EXPECT_EQ(NorbConnectionInUse(c), 0) << "given back, so idle";
    }
    EXPECT_EQ(pooledPeers.size(), pool.size()) << "a peer pooled twice";
    EXPECT_EQ(pooled.size(), pool.size()) << "a connection pooled twice";
    EXPECT_LE(pool.size(), 3u);
    std::map<HANDLE, int> closed = closes();
    for (HANDLE c : opened)
        EXPECT_EQ(closed[c], pooled.count(c) ? 0 : 1) << "each connection not pooled is closed, once";

    // Withdrawing the folder's authorisation asks every pooled connection once.
    const size_t removalsBefore = m_script.AuthRemovals().size();
    m_dlg->RemoveShareFolderSid(L"nas-uid", L"device-key", "sf1");
    const auto removals = m_script.AuthRemovals();
    std::multiset<HANDLE> asked;
    for (size_t i = removalsBefore; i < removals.size(); ++i)
        asked.insert(removals[i].connection);
    EXPECT_EQ(asked, std::multiset<HANDLE>(pooled.begin(), pooled.end()));

    // The shut-down closes every pooled one, and none twice.
    m_dlg->RemoveExtraLANConnection(-1, -1);
    EXPECT_TRUE(m_dlg->PooledLanConnections().empty());
    closed = closes();
    for (HANDLE c : opened)
        EXPECT_EQ(closed[c], 1);
}

} // namespace
} // namespace configtest
