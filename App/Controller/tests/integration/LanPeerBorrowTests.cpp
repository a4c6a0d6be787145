// A download borrowed from a LAN peer, all of it real: the engine downloads a NAS file of
// the NAS emulator; at its LAN-sync start the controller's pool opens a connection through
// the engine to the program's own local server on 127.0.0.1 (answered by the controller for
// a pair that holds the file), the engine reads the file from the peer, and at the end the
// connection goes back into the pool, where the next file from that peer finds it.
#include "HttpServer.h"
#include "LanAnnouncerService.h"
#include "LanControllerSupport.h"
#include "LanPeerConnection.h"
#include "LanDatagram.h"
#include "NorbJobSupport.h"
#include "NorbNasSupport.h"
#include "TelvaDebugLog.h"
#include "TelvaDlg.h"
#include "VHttpServerRecords.h"
#include "WebSocketServer.h"

#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"

#include "Debug.h"
#include "MachineRecord.h"
#include "Ostra.h"

#include <arpa/inet.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using lanpeer::kKey;
using lanpeer::PeerConnection;

class LanPeerBorrow : public norbtest::NasTreeTest {
protected:
    void SetUp() override {
        NasTreeTest::SetUp();
        win32test::CaptureDebugOutput(true);
        m_app = std::make_unique<telvatest::FakeApplication>();
        m_app->m_dataFolder = win32::PosixToWindowsPath(ScratchFolder("data")).c_str();
        m_app->m_dataFolder += L"\\";
        m_window = std::make_unique<telvatest::FakeMainWindow>();
        m_dlg = std::make_unique<CTelvaDlg>();
        m_connection = new PeerConnection;
        m_connection->m_unConnectionID = 1;
        m_dlg->m_ConnectionArray.Add(1, m_connection);
        FolderPairInfo pair;
        pair.unSessionID = 1;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strMonitoredPath = W("pair").c_str();
        m_connection->AddSession(pair);
        m_session = m_connection->GetSessionByID(1);

        MakeDir("pair");
        MakeDir("local");
        MakeDir("local/.telvaclient");
        m_connection->m_root = W("pair").c_str();
        local = Tree("local");
        remote = NasTree();

        OstraInitialize(3, nullptr, 0, 0, 0, "", "borrowing-client", 1);
        VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
        const std::string cert = Home() + "/Cert/cert.pem", key = Home() + "/Cert/key.pem";
        ASSERT_TRUE(VHttpServerPrepareCertificate(cert.c_str(), key.c_str()));
        WORD port = 18720;
        CHttpServer* server = nullptr;
        ASSERT_EQ(VHttpServerStart(&port, 0, 5, 10, cert.c_str(), key.c_str(), 0, m_dlg.get(),
                                   &CTelvaDlg::HttpServerProgressCallback, &server),
                  0);
        m_server = static_cast<CWebSocketServer*>(server);
        m_port = port;
        m_server->Pause(0);
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::wstring& line : win32test::DebugOutput())
                fprintf(stderr, "%ls\n", line.c_str());
        m_dlg->RemoveExtraLANConnection(-1, -1);
        if (m_server)
            VHttpServerStop(m_server);
        VHttpServerUninitialize();
        OstraUninitialize();
        m_dlg.reset();
        m_window.reset();
        m_app.reset();
        NasTreeTest::TearDown();
    }

    // A file on the NAS and the peer's copy of it: the same size and time.
    void Both(const std::string& name, const std::string& nasBytes, const std::string& peerBytes) {
        PutNas("Public/Sync/" + name, nasBytes);
        Put("pair/" + name, peerBytes);
        const utimbuf t{1600000000, 1600000000};
        ASSERT_EQ(::utime(NasDisk("Public/Sync/" + name).c_str(), &t), 0);
        ASSERT_EQ(::utime(P("pair/" + name).c_str(), &t), 0);
    }

    // The download of a NAS file with the session's side played as the pairs play it: at the
    // LAN-sync start a connection of the pool and the file's LAN address, at its end the
    // connection given back with the result.
    bool Download(norbtest::JobRecorder& r, const std::string& name) {
        return Download(r, name, *m_dlg, m_session, L"127.0.0.1", static_cast<WORD>(m_port), L"this-user");
    }
    // The same through a controller's pool and pair, to the peer at that address.
    bool Download(norbtest::JobRecorder& r, const std::string& name, CTelvaDlg& dlg, ISessionService* session,
                  const CString& host, WORD port, const CString& peer) {
        const std::wstring path = L"/" + win32::Utf8ToWide(name);
        r.hook = [=, this, &dlg](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE* lan,
                                 LPWSTR lanUrl) {
            const LONGLONG time = 116444736000000000LL + 1600000000LL * 10000000LL;
            if (m_onStep)
                m_onStep(s);
            if (s.code == NORB_LAN_SYNC_START && lan && lanUrl) {
                HANDLE out = nullptr;
                dlg.GetLANConnection(session, 7, host, port, 0, peer, "sf1", kKey.c_str(),
                                     CString(path.c_str()), nullptr, &out, time, s.fileSize);
                if (out) {
                    auto info = std::make_unique<NorbConnectionInformation>();
                    NorbGetConnectionInformation(out, NORB_CI_ROOT, nullptr, nullptr, info.get());
                    m_lentUrls.emplace_back(info->szPathName);
                    *lan = out;
                    const std::wstring address = L"sf1" + path;
                    std::copy(address.begin(), address.end(), lanUrl);
                    lanUrl[address.size()] = L'\0';
                }
            }
            if (s.code == NORB_LAN_SYNC_COMPLETE && lan && *lan) {
                dlg.FreeLANConnection(session, 7, *lan, s.status);
                *lan = nullptr;
            }
            return -1;
        };
        norbtest::JobBlocks b;
        b.path[0] = L"/Public/Sync" + path;
        b.tree[0] = remote;
        b.path[2] = W("local/" + name);
        b.tree[2] = local;
        b.destMarker = W("local/.telvaclient");
        return norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_SYNC_DOWNLOAD, b);
    }
    static int Lines(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }

    std::unique_ptr<telvatest::FakeApplication> m_app;
    std::unique_ptr<telvatest::FakeMainWindow> m_window;
    std::unique_ptr<CTelvaDlg> m_dlg;
    PeerConnection* m_connection = nullptr;
    ISessionService* m_session = nullptr;
    CWebSocketServer* m_server = nullptr;
    int m_port = 0;
    HANDLE local = nullptr, remote = nullptr;
    std::vector<std::wstring> m_lentUrls;
    // Called first for every step of a download.
    std::function<void(const norbtest::JobStep&)> m_onStep;
};

TEST_F(LanPeerBorrow, AFileComesFromThePeerAndTheNextFileOfThatPeerReusesItsPooledConnection) {
    // The peer's copies differ from the NAS's only where a reader would not look: the same
    // size and time, so the bytes show which side served them.
    Both("one.bin", std::string(300000, 'n'), std::string(300000, 'p'));
    Both("two.bin", std::string(5000, 'n'), std::string(5000, 'q'));

    norbtest::JobRecorder first;
    ASSERT_TRUE(Download(first, "one.bin"));
    ASSERT_EQ(m_lentUrls.size(), 1u);
    EXPECT_EQ(m_lentUrls[0], L"wss://127.0.0.1:" + std::to_wstring(m_port));
    EXPECT_EQ(first.Of(NORB_LAN_SYNC_COMPLETE).at(0).status, 0u);
    EXPECT_TRUE(Get("local/one.bin") == std::string(300000, 'p')) << "the peer's bytes, whole";
    EXPECT_EQ(Lines(L"Receive command(2)"), 1) << "auth_1";
    EXPECT_EQ(Lines(L"Receive command(3)"), 1) << "auth_2";
    EXPECT_EQ(m_server->ConnectionCount(), 1u) << "both steps and the download on one connection";
    const auto pooled = m_dlg->PooledLanConnections();
    ASSERT_EQ(pooled.size(), 1u);
    EXPECT_EQ(pooled[0].first, CString(L"this-user"));
    EXPECT_EQ(NorbConnectionInUse(pooled[0].second), 0) << "idle in the pool";

    norbtest::JobRecorder second;
    ASSERT_TRUE(Download(second, "two.bin"));
    EXPECT_EQ(second.Of(NORB_LAN_SYNC_COMPLETE).at(0).status, 0u);
    EXPECT_EQ(Get("local/two.bin"), std::string(5000, 'q'));
    EXPECT_EQ(Lines(L"Receive command(2)"), 1) << "no new authentication";
    EXPECT_GE(Lines(L"Receive command(8)"), 1) << "the presence check on the pooled connection";
    EXPECT_EQ(m_dlg->PooledLanConnections().size(), 1u);
    EXPECT_EQ(m_dlg->PooledLanConnections()[0].second, pooled[0].second) << "the same connection";
}

// The peer's server goes while a file comes from it: LAN sync switched off there, as
// ShutdownLANSync does it (the pool emptied, every connection of the local server closed, the
// server paused), or the serving program ending (its server stopped). The pooled connection
// the download borrowed ends mid-file. None of the peer's part becomes the file or stays
// behind, the connection is closed once given back and not pooled again, and the next
// attempt, finding no peer, brings the NAS's copy whole. A stopped server frees its port.
TEST_F(LanPeerBorrow, APeersServerGoingMidFileKeepsNoPartOfItsCopyAndNoConnection) {
    enum class Cut { LanSyncOff, ProgramEnds };
    for (const Cut how : {Cut::LanSyncOff, Cut::ProgramEnds}) {
        SCOPED_TRACE(how == Cut::LanSyncOff ? "LAN sync off" : "the serving program ends");
        const std::string small = how == Cut::LanSyncOff ? "small1.bin" : "small2.bin";
        Both(small, std::string(5000, 'n'), std::string(5000, 'p'));
        // Far more than the sockets between the two hold, so the cut comes while the server sends.
        const size_t size = size_t{64} << 20;
        Both("big.bin", std::string(size, 'n'), std::string(size, 'p'));
        ::unlink(P("local/big.bin").c_str());
        m_server->Pause(0);
        norbtest::JobRecorder first;
        ASSERT_TRUE(Download(first, small));
        ASSERT_EQ(m_dlg->PooledLanConnections().size(), 1u);
        const HANDLE pooled = m_dlg->PooledLanConnections()[0].second;

        // On a thread of its own, as the other program does it: the download reads on meanwhile.
        std::atomic<bool> cut{false};
        std::thread cutter;
        m_onStep = [&](const norbtest::JobStep& s) {
            if (s.code != NORB_COPY_FILE_PROGRESS || s.fileDone < (1 << 20) || s.fileDone >= s.fileSize / 4 ||
                cut.exchange(true))
                return;
            cutter = std::thread([&, how] {
                if (how == Cut::LanSyncOff) {
                    m_dlg->RemoveExtraLANConnection(-1, -1);
                    m_server->CancelAllConnection();
                    m_server->Pause(1);
                } else {
                    VHttpServerStop(m_server);
                }
            });
        };
        norbtest::JobRecorder cutShort;
        ASSERT_TRUE(Download(cutShort, "big.bin"));
        m_onStep = nullptr;
        if (cutter.joinable())
            cutter.join();
        if (how == Cut::ProgramEnds)
            m_server = nullptr;
        ASSERT_TRUE(cut) << "the file was cut in the middle";
        ASSERT_EQ(cutShort.Of(NORB_LAN_SYNC_COMPLETE).size(), 1u);
        EXPECT_NE(cutShort.Of(NORB_LAN_SYNC_COMPLETE)[0].status, 0u) << "not taken as complete";
        const std::string held = Exists("local/big.bin") ? Get("local/big.bin") : std::string();
        EXPECT_TRUE(held.empty() || held == std::string(size, 'n')) << "held " << held.size() << " bytes";
        for (const auto& entry : std::filesystem::directory_iterator(P("local/.telvaclient")))
            ADD_FAILURE() << "left behind: " << entry.path();
        EXPECT_TRUE(m_dlg->PooledLanConnections().empty());
        EXPECT_FALSE(m_dlg->TakeRetiredLanConnection(pooled)) << "closed when it was given back";
        if (how == Cut::ProgramEnds) {
            const int probe = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(static_cast<uint16_t>(m_port));
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_NE(connect(probe, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0) << "nothing serves";
            close(probe);
        }

        norbtest::JobRecorder again;
        ASSERT_TRUE(Download(again, "big.bin"));
        EXPECT_TRUE(Get("local/big.bin") == std::string(size, 'n')) << "the NAS's copy, whole";
        EXPECT_TRUE(m_dlg->PooledLanConnections().empty()) << "no server lends anything";
    }
}

// Two clients in one process, each a controller with its own connection, pair folder, local
// server or peer pool: the serving client's announcement reaches the other through the
// broadcast stand-in (the group of the two loopback addresses), that client's search asks the
// server it names and finds the file held, its download borrows a connection to that server
// and the bytes come from there; once the server is gone the next file comes from the NAS.
using lancontroller::OneAddress;
using lancontroller::WaitUntil;

WORD FreeUdpPort() {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000002);
    bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t size = sizeof(local);
    getsockname(probe, reinterpret_cast<sockaddr*>(&local), &size);
    close(probe);
    return ntohs(local.sin_port);
}

class LanTwoClients : public LanPeerBorrow {
protected:
    void SetUp() override {
        LanPeerBorrow::SetUp();
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_SYSINFO | TELVA_LOG_INFO);
        win32test::MachineRecordForTest().broadcastGroup = std::vector<std::string>{"127.0.0.2", "127.0.0.3"};
        const WORD udp = FreeUdpPort();
        m_connection->m_identity.strKey = CStringA(kKey.c_str());
        m_connection->m_wLanSyncPort = udp;
        m_connection->m_strDisplayName = L"Office NAS";
        // The fetching client: same NAS and account, a user of its own, no pair files.
        m_fetcher = std::make_unique<CTelvaDlg>();
        m_fetching = new PeerConnection;
        m_fetching->m_unConnectionID = 1;
        m_fetching->m_identity.strLocalUserUID = L"other-user";
        m_fetching->m_identity.strKey = CStringA(kKey.c_str());
        m_fetching->m_wLanSyncPort = udp;
        m_fetcher->m_ConnectionArray.Add(1, m_fetching);
        FolderPairInfo pair;
        pair.unSessionID = 1;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strMonitoredPath = W("local").c_str();
        m_fetching->AddSession(pair);
        m_fetchingSession = static_cast<telvatest::FakeSession*>(m_fetching->GetSessionByID(1));
        m_fetchingSession->m_strPeerClientKey = "sf1";
        lancontroller::BringUp(*m_dlg, &OneAddress<0x7F000002>, L"255.255.255.255");
        lancontroller::BringUp(*m_fetcher, &OneAddress<0x7F000003>, L"255.255.255.255");
    }
    void TearDown() override {
        if (m_fetcher) {
            m_fetcher->RemoveExtraLANConnection(-1, -1);
            m_fetcher->StopIPMonitorThread(500);
            m_fetcher.reset();
        }
        m_dlg->StopIPMonitorThread(500);
        SetTelvaDebugMask(0x0003);
        LanPeerBorrow::TearDown();
    }
    std::unique_ptr<CTelvaDlg> m_fetcher;
    PeerConnection* m_fetching = nullptr;
    telvatest::FakeSession* m_fetchingSession = nullptr;
};

TEST_F(LanTwoClients, TheOtherClientFoundByItsAnnouncementAndItsSearchAnswerServesTheFile) {
    const size_t size = 64 << 20;
    Both("big.bin", std::string(size, 'n'), std::string(size, 'p'));

    // The serving client announces its server (with LAN sync stamped, as the search start does).
    m_dlg->m_wLanServerPort = static_cast<WORD>(m_port);
    m_dlg->m_tLanSyncEpoch = 1700000000;
    ASSERT_TRUE(m_dlg->m_pProcessUDPThread.load()->QueuePacket(m_connection, TELVA_LAN_ANNOUNCE_FULL,
                                                               {CString(std::wstring(40, L'a').c_str())}));
    ASSERT_TRUE(WaitUntil([&] { return !m_fetching->Announcements().empty(); }))
        << "the announcement arrived";
    const LanAnnouncement heard = m_fetching->Announcements()[0];
    EXPECT_EQ(heard.strAddress, L"127.0.0.2");
    EXPECT_EQ(heard.wPort, m_port);
    EXPECT_EQ(heard.strLocalUserUID, L"this-user");
    EXPECT_TRUE(m_connection->Announcements().empty()) << "its own datagram never reaches its reader";

    // The fetching client's search asks the announced peer alone, which holds the file.
    m_fetchingSession->m_onLanEngineState = [&](const CStringA& key, const std::vector<CString>*,
                                                LanCandidateMap* out, BOOL all) -> BOOL {
        if (key != "sf1")
            return FALSE;
        if (all) {
            LanCandidate candidate;
            candidate.strHost = heard.strAddress;
            candidate.wPort = heard.wPort;
            out->push_back({heard.strLocalUserUID, candidate});
        }
        return TRUE;
    };
    const std::string record = ScratchFolder("search") + "/big.bin.file";
    {
        FILE* f = fopen(record.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    const CString recordPath(win32::PosixToWindowsPath(record).c_str());
    HANDLE view = nullptr;
    ASSERT_EQ(NorbOpenFile4(recordPath, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0, nullptr, FALSE,
                            TRUE, L"", nullptr, &view),
              0);
    auto info = std::make_unique<NorbViewFileInfo>();
    info->llFileSize = static_cast<LONGLONG>(size);
    ASSERT_EQ(NorbSetViewFileInfo(info.get(), view, NORB_VIEW_SIZE), 0);
    NorbCloseFile(&view);
    SearchEngineJob job;
    job.strClientKey = "sf1";
    job.strLocalPath = L"/big.bin";
    job.llSize = static_cast<LONGLONG>(size);
    const ULONGLONG time = 116444736000000000ULL + 1600000000ULL * 10000000ULL;
    job.nRequest1 = static_cast<int>(time & 0xFFFFFFFF);
    job.nRequest2 = static_cast<int>(time >> 32);
    m_fetcher->RunSearchEngineJob(m_fetching, recordPath, job);
    auto found = std::make_unique<NorbViewFileInfo>();
    NorbGetViewFileInfoByPath(nullptr, 2, recordPath, NORB_VIEW_LAN_ENGINES, FALSE, found.get());
    EXPECT_EQ(CString(found->szLanEngines), L"this-user") << "the holder is written into the file's record";
    ASSERT_EQ(m_fetchingSession->m_searchResults.size(), 1u);
    ASSERT_EQ(m_fetchingSession->m_searchResults[0].size(), 1u) << "the announced peer alone was asked";
    EXPECT_EQ(m_fetchingSession->m_searchResults[0][0].first, L"this-user");
    EXPECT_EQ(Lines(L"CTelvaDlg::SearchEngineThread Start(" + std::wstring(recordPath.GetString()) + L")(1)"),
              1)
        << "one peer asked, known from its datagram";

    // The download borrows a connection to that server: the peer's bytes, whole.
    norbtest::JobRecorder fetched;
    ASSERT_TRUE(Download(fetched, "big.bin", *m_fetcher, m_fetchingSession, heard.strAddress, heard.wPort,
                         CString(found->szLanEngines)));
    EXPECT_EQ(m_lentUrls, std::vector<std::wstring>{L"wss://127.0.0.2:" + std::to_wstring(m_port)});
    EXPECT_EQ(fetched.Of(NORB_LAN_SYNC_COMPLETE).at(0).status, 0u);
    EXPECT_TRUE(Get("local/big.bin") == std::string(size, 'p')) << "the bytes came from the other client";
    EXPECT_EQ(Lines(L"Receive command(2)"), 1) << "auth_1";
    EXPECT_EQ(Lines(L"Receive command(3)"), 1) << "auth_2";
    const auto downloadsOf = [&](const std::string& name) {
        int n = 0;
        for (const telvatest::NasJournalEntry& e : nas.Journal())
            n +=
                e.func.find("download") != std::string::npos && (e.rawQuery.find(name) != std::string::npos ||
                                                                 e.rawForm.find(name) != std::string::npos)
                    ? 1
                    : 0;
        return n;
    };
    EXPECT_EQ(downloadsOf("big.bin"), 0) << "the NAS was never asked for the file's bytes";

    // The serving client's server goes: the next file comes from the NAS.
    Both("after.bin", std::string(5000, 'n'), std::string(5000, 'q'));
    VHttpServerStop(m_server);
    m_server = nullptr;
    norbtest::JobRecorder after;
    ASSERT_TRUE(Download(after, "after.bin", *m_fetcher, m_fetchingSession, heard.strAddress, heard.wPort,
                         L"this-user"));
    EXPECT_EQ(Get("local/after.bin"), std::string(5000, 'n')) << "from the NAS";
    EXPECT_EQ(m_lentUrls.size(), 1u) << "no connection to a server that is gone";
    EXPECT_GE(downloadsOf("after.bin"), 1);
}

} // namespace

// A server that is not the fetching client's own peer lends it nothing: one of another NAS
// (by its cuid, and by its uid when it names no cuid), one whose user is not the holder the
// search named, and one that holds another key for the folder. Each time the file comes
// from the NAS and the fetching client pools no connection; the client's own peer, asked
// the same way, serves.
TEST_F(LanTwoClients, AServerThatIsNotThePeersOwnLendsNothingAndTheFileComesFromTheNas) {
    struct Case {
        const char* what;
        CString nasUid, nasCuid, holder;
        std::string key;
        bool serves;
    } const cases[] = {
        {"another NAS", L"nas-uid", L"other-cuid", L"this-user", kKey, false},
        {"another NAS without a cuid", L"other-nas", L"", L"this-user", kKey, false},
        {"another holder than the one named", L"nas-uid", L"nas-cuid", L"someone-else", kKey, false},
        {"another key for the folder", L"nas-uid", L"nas-cuid", L"this-user", "fedcba9876543210fedcba9876543210",
         false},
        {"the client's own peer", L"nas-uid", L"nas-cuid", L"this-user", kKey, true},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string name = "f" + std::to_string(++n) + ".bin";
        Both(name, std::string(40000, 'n'), std::string(40000, 'p'));
        m_connection->m_strNASUID = k.nasUid;
        m_connection->m_strNASCUID = k.nasCuid;
        m_connection->m_folderKeys["sf1"] = k.key;
        m_lentUrls.clear();
        norbtest::JobRecorder r;
        ASSERT_TRUE(Download(r, name, *m_fetcher, m_fetchingSession, L"127.0.0.1", static_cast<WORD>(m_port),
                             k.holder));
        EXPECT_EQ(m_lentUrls.size(), k.serves ? 1u : 0u);
        EXPECT_EQ(Get("local/" + name), std::string(40000, k.serves ? 'p' : 'n'));
        EXPECT_EQ(m_fetcher->PooledLanConnections().size(), k.serves ? 1u : 0u);
    }
}
