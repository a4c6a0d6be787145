// The controller's peer search against scripted peers on loopback addresses of their own
// (127.0.0.11 and up): each is a TLS WebSocket server of the tests' own, over OpenSSL, with
// a self-signed certificate as every client makes one, that answers the one search message
// as it is told (in one or more fragments, after a delay, or never).
#include "FakePairsFixture.h"

#include "HttpServer.h"
#include "LwsLibrary.h"
#include "SearchEngineClient.h"
#include "TelvaDlg.h"

#include "FileBytes.h"
#include "PathMap.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace configtest {
namespace {

// A peer's local server as far as the search meets it. Stops (bounded) when destroyed.
class ScriptedPeer {
public:
    struct Script {
        std::vector<std::string> fragments; // the answer; empty: never answers
        // The delay runs after the request was recorded and before the first fragment goes out, so
        // a test can see that a slow peer was asked well before it answers.
        int delayMs = 0;
    };
    // Binds to port 0, so the system picks a free port, and getsockname reads back which one.
    // Several peers can thus run side by side without agreeing on numbers.
    ScriptedPeer(const std::string& address, const std::string& cert, const std::string& key, Script script)
        : m_script(std::move(script)) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(m_ctx, cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_ctx, key.c_str(), SSL_FILETYPE_PEM);
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(m_listen, 8);
        socklen_t length = sizeof at;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &length);
        m_port = ntohs(at.sin_port);
        // The thread starts last because Serve and Talk use m_listen and m_ctx. A client that
        // connects at once is held in the listen backlog until the first accept.
        m_thread = std::thread([this] { Serve(); });
    }
    // The order matters: the flag goes up first, then the accepting thread is joined, because it
    // alone appends to m_connections and the loop below must not walk a growing vector. The
    // context is freed once no connection thread can use it. The waits in Serve, Read and the
    // answer's delay look at the flag every 50 ms or sooner.
    ~ScriptedPeer() {
        m_stop = true;
        m_thread.join();
        for (std::thread& t : m_connections)
            t.join();
        close(m_listen);
        SSL_CTX_free(m_ctx);
    }
    WORD Port() const { return static_cast<WORD>(m_port); }
    // Returns a copy made under the lock, as connection threads may append while a test reads.
    std::vector<std::string> Requests() {
        std::lock_guard guard(m_lock);
        return m_requests;
    }
    // The connections the client closed (not those the peer's end cut).
    int ClosedByClient() const { return m_closedByClient.load(); }

private:
    // The poll's 50 ms limit lets the loop notice m_stop, which a blocking accept would not. Each
    // connection gets a thread of its own, so a delayed or silent answer holds up no other client.
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int s = accept(m_listen, nullptr, nullptr);
            if (s >= 0)
                m_connections.emplace_back([this, s] { Talk(s); });
        }
    }
    // Reads exactly n bytes; false at the connection's end or once the peer stops.
    bool Read(SSL* ssl, int s, void* to, size_t n) {
        auto* out = static_cast<unsigned char*>(to);
        while (n > 0) {
            // Bytes OpenSSL has already decrypted no longer make the socket readable. Polling for
            // them would wait for data that is already here, so the socket is polled only when
            // nothing is pending.
            if (SSL_pending(ssl) == 0) {
                pollfd p{s, POLLIN, 0};
                if (poll(&p, 1, 50) == 0) {
                    if (m_stop)
                        return false;
                    continue;
                }
            }
            const int got = SSL_read(ssl, out, static_cast<int>(n));
            if (got <= 0) {
                const int e = SSL_get_error(ssl, got);
                // The socket can be readable without a whole record of application data. Nothing
                // was delivered then, so out and n stay as they are and the loop waits again.
                if (e == SSL_ERROR_WANT_READ)
                    continue;
                return false;
            }
            out += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    // The WebSocket handshake's proof: the client's key followed by the protocol's fixed GUID,
    // hashed with SHA-1 and written in Base64. The 20 bytes of hash become 28 characters and a
    // terminating zero, which fit in out.
    static std::string AcceptKey(const std::string& key) {
        const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char md[20];
        unsigned int n = 0;
        EVP_Digest(text.data(), text.size(), md, &n, EVP_sha1(), nullptr);
        unsigned char out[64] = {};
        EVP_EncodeBlock(out, md, 20);
        return reinterpret_cast<char*>(out);
    }
    // Writes one unmasked frame, as a server must. A payload under 126 bytes has its length in the
    // second byte; a longer one has 126 there and the length in two bytes, high byte first: 30000
    // goes out as 126, 0x75, 0x30. There is no form for longer payloads, so a fragment must stay
    // below 65536 bytes.
    void Frame(SSL* ssl, int opcode, bool fin, const std::string& payload) {
        std::string f;
        f += static_cast<char>((fin ? 0x80 : 0) | opcode);
        if (payload.size() < 126) {
            f += static_cast<char>(payload.size());
        } else {
            f += static_cast<char>(126);
            f += static_cast<char>(payload.size() >> 8);
            f += static_cast<char>(payload.size() & 0xFF);
        }
        f += payload;
        SSL_write(ssl, f.data(), static_cast<int>(f.size()));
    }
    // One connection from handshake to close: TLS, the HTTP upgrade, one request frame, the
    // scripted answer, then waiting for the client to go. If TLS fails or no frame comes, only the
    // clean-up at the end runs.
    void Talk(int s) {
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, s);
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char c = 0;
            // The head is read byte by byte so that nothing beyond its blank line is taken; the
            // next byte belongs to the client's first frame. The size limit ends the loop for a
            // head that never finishes.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && Read(ssl, s, &c, 1))
                head += c;
            std::string key;
            const size_t at = head.find("Sec-WebSocket-Key:");
            if (at != std::string::npos) {
                // 18 is the length of "Sec-WebSocket-Key:", so the search for the value starts
                // right behind the colon and skips the spaces.
                const size_t begin = head.find_first_not_of(' ', at + 18);
                key = head.substr(begin, head.find("\r\n", begin) - begin);
            }
            const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                      "Upgrade\r\nSec-WebSocket-Accept: " +
                                      AcceptKey(key) + "\r\nSec-WebSocket-Protocol: ws-protocol\r\n\r\n";
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            unsigned char h[2];
            if (Read(ssl, s, h, 2)) {
                // The top bit of this byte is the mask flag, the other seven the length, where 126
                // announces two more length bytes. The full request the first test expects has 158
                // characters, so it arrives as 126, then 0 and 158.
                uint64_t length = h[1] & 0x7F;
                if (length == 126) {
                    unsigned char e[2];
                    Read(ssl, s, e, 2);
                    length = (e[0] << 8) | e[1];
                }
                unsigned char mask[4] = {};
                Read(ssl, s, mask, 4);
                std::string message(length, '\0');
                Read(ssl, s, message.data(), length);
                // A client's frames are masked: each byte is XORed with one of the four mask bytes
                // in turn, and the same operation restores the text.
                for (size_t i = 0; i < message.size(); ++i)
                    message[i] = static_cast<char>(message[i] ^ mask[i % 4]);
                {
                    // Recorded before the delay and the answer, so that a peer that never answers
                    // still shows that it was asked.
                    std::lock_guard guard(m_lock);
                    m_requests.push_back(message);
                }
                // Slept in steps of 10 ms so that the destructor does not have to sit out a long
                // delay.
                for (int waited = 0; waited < m_script.delayMs && !m_stop; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The first frame has opcode 1 (text), later ones 0 (continuation), and the last
                // one carries the final bit. Two fragments start with the bytes 0x01 and 0x80, a
                // single one with 0x81. Without fragments nothing is sent and the client is left
                // waiting.
                for (size_t i = 0; i < m_script.fragments.size(); ++i)
                    Frame(ssl, i == 0 ? 0x1 : 0x0, i + 1 == m_script.fragments.size(), m_script.fragments[i]);
                // Until the client closes (or the test ends).
                unsigned char rest[256];
                while (Read(ssl, s, rest, 1)) {
                }
                // Read gives false both when the client closes and when the peer is being stopped;
                // the flag tells the two apart, so that a test's own end is not counted.
                if (!m_stop)
                    ++m_closedByClient;
            }
        }
        SSL_free(ssl);
        close(s);
    }

    Script m_script;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_closedByClient{0};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
    // Guards m_requests only; the flag and the counter are atomic.
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

// What a peer holding the file answers. The line breaks and tabs make the client parse it as JSON
// text with white space rather than match a compact string.
const std::string kHeld = "{\n\t\"status\":\t1\n}";

// A TCP port nothing listens on when asked.
WORD FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
    // Closing gives the number back so that the caller can bind it. Nothing reserves it in
    // between, so a caller has to cope with a start that fails.
    close(s);
    return ntohs(at.sin_port);
}

// Gives each test one connection in LAN sync with one session, a cached file's record and a job
// for that file. A test scripts its peers, names them through Peers, and then runs the job on its
// own thread with Search or queues it for the search thread. What came of it is read from the
// record (Engines) and from the session's results (Times).
class PeerSearchTest : public FakePairsTest {
protected:
    void SetUp() override {
        FakePairsTest::SetUp();
        m_cert = Home() + "/Cert/cert.pem";
        m_key = Home() + "/Cert/key.pem";
        // Has to come before any ScriptedPeer is made, since the peers load these two files in
        // their constructor.
        ASSERT_TRUE(VHttpServerPrepareCertificate(m_cert.c_str(), m_key.c_str()));
        m_connection = AddConnection(1);
        m_connection->m_bLANSyncActive = true;
        m_connection->m_strNASUID = L"nas-uid";
        m_connection->m_strNASCUID = L"nas-cuid";
        m_connection->SetReady(true);
        m_session = AddSession(m_connection, 1);
        // This key ties the parts together: the job carries the same one, and the hook that Peers
        // sets answers for no other.
        m_session->m_strPeerClientKey = "sf1";
        const std::string cache = ScratchFolder("cache");
        telvatest::WriteFileBytes(cache + "/a.bin.file", "");
        m_record = CString(win32::PosixToWindowsPath(cache + "/a.bin.file").c_str());
        // The record the pair keeps of the file, as the pair's queueing of the search found it.
        HANDLE view = nullptr;
        ASSERT_EQ(NorbOpenFile4(m_record, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0, nullptr,
                                FALSE, TRUE, L"", nullptr, &view),
                  0);
        auto record = std::make_unique<NorbViewFileInfo>();
        // 20 << 20 is 20971520 bytes, the size the job carries too and the request must show as
        // file_size.
        record->llFileSize = 20 << 20;
        ASSERT_EQ(NorbSetViewFileInfo(record.get(), view, NORB_VIEW_SIZE), 0);
        NorbCloseFile(&view);
        m_job.strClientKey = "sf1";
        m_job.strLocalPath = L"/docs/a.bin";
        m_job.llSize = 20 << 20;
        // 1600000000 seconds of Unix time as a Windows file time: 100 ns units, moved by the
        // distance between the two epochs. The job takes it as two 32-bit halves, low half first,
        // and the request must show 1600000000 again.
        const ULONGLONG time = 116444736000000000ULL + 1600000000ULL * 10000000ULL;
        m_job.nRequest1 = static_cast<int>(time & 0xFFFFFFFF);
        m_job.nRequest2 = static_cast<int>(time >> 32);
    }
    // The pair names these peers in the first round, and knows `later` for a busy peer's list.
    void Peers(std::vector<std::pair<CString, ScriptedPeer*>> first,
               std::vector<std::pair<CString, ScriptedPeer*>> later = {}) {
        auto candidate = [](const CString& id, ScriptedPeer* peer, int n) {
            LanCandidate c;
            c.strHost.Format(L"127.0.0.%d", n);
            c.wPort = peer->Port();
            return std::make_pair(id, c);
        };
        // The lists are captured by copy because the hook is called after Peers has returned. The
        // peers themselves are only pointed to, so they must live until the search is over.
        m_session->m_onLanEngineState = [=, this](const CStringA& key, const std::vector<CString>* preferred,
                                                  LanCandidateMap* out, BOOL all) -> BOOL {
            if (key != "sf1")
                return FALSE;
            // The first round asks for all peers and gets `first`. A follow-up passes the ids a
            // busy peer named, and only those found in `later` become candidates: of "p14;unknown"
            // just p14 is added.
            if (all) {
                for (const auto& [id, peer] : first)
                    out->push_back(candidate(id, peer, m_hosts.at(id)));
            } else if (preferred) {
                for (const CString& id : *preferred)
                    for (const auto& [known, peer] : later)
                        if (known == id)
                            out->push_back(candidate(id, peer, m_hosts.at(id)));
            }
            return TRUE;
        };
    }
    // Reads the stored record anew by its path, so it shows what the search really wrote. It is
    // empty as long as no holder was recorded.
    CString Engines() {
        auto record = std::make_unique<NorbViewFileInfo>();
        NorbGetViewFileInfoByPath(nullptr, 2, m_record, NORB_VIEW_LAN_ENGINES, FALSE, record.get());
        return CString(record->szLanEngines);
    }
    // Expects exactly one finished search in the session's results and turns its list into a map
    // by peer id, so that tests need not know the order.
    std::map<CString, UINT32> Times() {
        std::map<CString, UINT32> times;
        EXPECT_EQ(m_session->m_searchResults.size(), 1u);
        if (!m_session->m_searchResults.empty())
            for (const auto& [id, time] : m_session->m_searchResults.back())
                times[id] = time;
        return times;
    }
    // Runs the job on the calling thread and returns how many seconds it took, measured on a clock
    // that does not jump.
    double Search() {
        const auto start = std::chrono::steady_clock::now();
        m_dlg->RunSearchEngineJob(m_connection, m_record, m_job);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Whether a walk over the window's connections begun now lists this one.
    bool Listed(IConnectionService* connection) {
        // The walk lasts only for this call. Kept any longer, it would itself hold up the removal
        // that the caller is watching for.
        const CTelvaDlg::ConnectionWalk walk(*m_dlg);
        const auto& all = walk.Connections();
        return std::find(all.begin(), all.end(), connection) != all.end();
    }
    // The NAS is logged out as the search thread's job (or, for a follow-up, one of its
    // queries) has just asked the pairs for peers. The asking thread waits there until the
    // connection left the list, then a little for it to go: the removal must wait for the
    // job instead.
    struct RemovalSeen {
        std::atomic<bool> entered{false}, goneWhileAsking{false};
        // Shared with the connection, which raises it as it goes, so the flag can still be read
        // after the connection is gone.
        std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>>(false);
    };
    void LogOutDuringTheSearch(RemovalSeen& seen, BOOL followUp) {
        m_connection->m_pDestroyed = seen.destroyed;
        IConnectionService* connection = m_connection;
        m_connection->m_onSearchDispatched = [this, state = &seen, connection, followUp](BOOL all) {
            RemovalSeen* s = state; // the hook's own storage may go with the connection
            // Lets through only the wanted kind of dispatch: the first round (all TRUE) when
            // followUp is FALSE, a follow-up (all FALSE) otherwise. The kind is tested first, so a
            // first round does not use up `entered` when a follow-up is awaited. The exchange then
            // admits just one call.
            if ((all == FALSE) != (followUp != FALSE) || s->entered.exchange(true))
                return;
            for (int i = 0; i < 1000 && Listed(connection); ++i)
                Sleep(10);
            // From here on only s is used, since the connection and this hook's captures may be
            // gone. Half a second is given for a removal that does not wait to show itself.
            for (int i = 0; i < 50 && !*s->destroyed; ++i)
                Sleep(10);
            s->goneWhileAsking = s->destroyed->load();
        };
        m_connection->m_searchJobQueue.emplace_back(m_record, m_job);
        m_dlg->StartSearchEngineThread();
        m_dlg->SignalSearchEngine();
        // The log-out must fall while the hook is holding the asking thread, so wait up to 10 s
        // for it to be entered.
        for (int i = 0; i < 1000 && !seen.entered; ++i)
            Sleep(10);
        ASSERT_TRUE(seen.entered);
        m_dlg->LogoutConnection(m_connection, TRUE);
        // Both pointers would dangle after the removal, so they are cleared before anything can
        // use them again.
        m_connection = nullptr;
        m_session = nullptr;
        EXPECT_TRUE(*seen.destroyed) << "the removal ends with the connection gone";
        m_dlg->StopSearchEngineThread();
    }

    void TearDown() override {
        // The captured debug output is printed only for a failed test, and before the base class
        // takes its set-up down.
        if (HasFailure())
            for (const std::wstring& line : win32test::DebugOutput())
                fprintf(stderr, "%ls\n", line.c_str());
        FakePairsTest::TearDown();
    }

    std::string m_cert, m_key;
    telvatest::FakeConnection* m_connection = nullptr;
    telvatest::FakeSession* m_session = nullptr;
    CString m_record;
    SearchEngineJob m_job;
    // The last number of each peer's loopback address. A ScriptedPeer has to be made on the
    // address that belongs to its id here, or the search will ask the wrong one.
    std::map<CString, int> m_hosts{{L"p11", 11}, {L"p12", 12}, {L"p13", 13}, {L"p14", 14}};
};

TEST_F(PeerSearchTest, HoldersGoIntoTheRecordABusyPeersListIsAskedTooAndASilentPeerIsCutOff) {
    // The holder answers in two fragments; the busy peer names the fourth, which holds it.
    ScriptedPeer holder("127.0.0.11", m_cert, m_key, {{"{\n\t\"stat", "us\":\t1\n}"}});
    ScriptedPeer busy("127.0.0.12", m_cert, m_key, {{"{\"status\":4,\"user_uid_list\":\"p14;unknown\"}"}});
    // An empty script: the peer takes the request and says nothing, which is what makes this
    // search last its full 3 s.
    ScriptedPeer silent("127.0.0.13", m_cert, m_key, {});
    ScriptedPeer fourth("127.0.0.14", m_cert, m_key, {{kHeld}, 300});
    Peers({{L"p11", &holder}, {L"p12", &busy}, {L"p13", &silent}}, {{L"p14", &fourth}});
    const double seconds = Search();
    fprintf(stderr, "search took %.2f s\n", seconds);
    EXPECT_LT(seconds, 4.5) << "the silent peer is cut off after 3 s";
    EXPECT_GE(seconds, 2.9);

    const CString engines = Engines();
    EXPECT_TRUE(engines == L"p11;p14" || engines == L"p14;p11") << engines.GetString();
    std::map<CString, UINT32> times = Times();
    // The results tell three cases apart: a value below 20000 is the time an answer took, 20000
    // itself marks a busy peer, and 0xFFFFFF one without a usable answer.
    EXPECT_LT(times[L"p11"], 20000u);
    EXPECT_EQ(times[L"p12"], 20000u) << "busy";
    EXPECT_EQ(times[L"p13"], 0xFFFFFFu) << "no answer within the search";
    EXPECT_LT(times[L"p14"], 20000u);
    EXPECT_GE(times[L"p14"], 250u) << "the fourth's answer came after its delay";
    ASSERT_EQ(fourth.Requests().size(), 1u) << "asked in the same search";
    const std::string request = holder.Requests().at(0);
    // The slashes of the path are percent-encoded, and size and time are those of the job. The
    // local_user_uid is the id of the peer being asked, so it differs from one peer's request to
    // the next.
    EXPECT_EQ(request, "func=search_engine&nas_uid=nas-uid&share_folder_uid=sf1&file_path=%2Fdocs%2Fa.bin"
                       "&file_size=20971520&file_time=1600000000&local_user_uid=p11&nas_cuid=nas-cuid");
    EXPECT_TRUE(m_dlg->GetCurrentSearchPath().IsEmpty());
}

TEST_F(PeerSearchTest, EnoughHoldersEndTheWaitAtOnceAndTheRestIsCancelled) {
    // With one engine wanted, the first holder's answer is enough to end the search.
    m_connection->m_lanPeerSettings.nDownloadEngineNum = 1;
    ScriptedPeer holder("127.0.0.11", m_cert, m_key, {{kHeld}});
    ScriptedPeer silent("127.0.0.13", m_cert, m_key, {});
    Peers({{L"p11", &holder}, {L"p13", &silent}});
    const SearchEngineClientHold client; // kept past the search: its cancelled query is closed by it
    const double seconds = Search();
    // The limit lies below the 3 s after which a silent peer is cut off, so passing it shows that
    // the search did not wait for that.
    EXPECT_LT(seconds, 2.5) << "no wait for the silent peer";
    EXPECT_EQ(Engines(), CString(L"p11"));
    std::map<CString, UINT32> times = Times();
    EXPECT_LT(times[L"p11"], 20000u);
    EXPECT_EQ(times[L"p13"], 0u) << "a cancelled query measures nothing";
    // The close reaches the peer some time after the search returned, so it is waited for, up to 5
    // s.
    for (int i = 0; i < 250 && silent.ClosedByClient() == 0; ++i)
        Sleep(20);
    EXPECT_EQ(silent.ClosedByClient(), 1) << "the cancelled query's connection is closed";
    EXPECT_EQ(holder.ClosedByClient(), 1) << "an answered query's connection ends with its answer";
    EXPECT_EQ(LwsHandshakesOpen(), 0);
}

TEST_F(PeerSearchTest, NoHolderLeavesTheRecordAloneAndEveryPeerGetsNoAnswer) {
    ScriptedPeer absent("127.0.0.11", m_cert, m_key, {{"{\"status\":3}"}});
    // This text contains a 1 for the status but is not JSON, so it must not pass for a holder's
    // answer.
    ScriptedPeer garbage("127.0.0.12", m_cert, m_key, {{"status=1"}});
    ScriptedPeer other("127.0.0.13", m_cert, m_key, {{"{\"status\":6}"}});
    // "Held", in three fragments that together pass the 64 KiB an answer may have.
    const std::string pad(30000, 'a');
    // The fragments have 30019, 30000 and 30002 bytes. Each is below 65536 and so are the first
    // two together; only the third takes the sum to 90021. The limit must therefore hold for the
    // whole message, even though "status":1 arrived at its start.
    ScriptedPeer huge("127.0.0.14", m_cert, m_key, {{"{\"status\":1,\"pad\":\"" + pad, pad, pad + "\"}"}});
    Peers({{L"p11", &absent}, {L"p12", &garbage}, {L"p13", &other}, {L"p14", &huge}});
    Search();
    EXPECT_TRUE(Engines().IsEmpty());
    std::map<CString, UINT32> times = Times();
    EXPECT_LT(times[L"p11"], 20000u) << "an answer, if not a holder";
    EXPECT_EQ(times[L"p12"], 0xFFFFFFu) << "not an answer";
    EXPECT_EQ(times[L"p13"], 0xFFFFFFu) << "LAN sync not ready there";
    EXPECT_EQ(times[L"p14"], 0xFFFFFFu) << "an answer too long is no answer";
    EXPECT_EQ(huge.Requests().size(), 1u);
}

TEST_F(PeerSearchTest, TheSearchThreadTakesQueuedJobsAndAnAnswerOutsideTheLanIsNeverAsked) {
    ScriptedPeer holder("127.0.0.11", m_cert, m_key, {{kHeld}});
    Peers({{L"p11", &holder}});
    m_connection->m_searchJobQueue.emplace_back(m_record, m_job);
    m_dlg->StartSearchEngineThread();
    m_dlg->SignalSearchEngine();
    // The job runs on the search thread, so its result is polled for, up to 6 s.
    for (int i = 0; i < 300 && Engines().IsEmpty(); ++i)
        Sleep(20);
    EXPECT_EQ(Engines(), CString(L"p11"));
    m_dlg->StopSearchEngineThread();

    int status = -1;
    LPWSTR list = nullptr;
    // A public address is turned down with result 2.
    EXPECT_EQ(
        SearchEngine(L"8.8.8.8", 18600, L"nas", L"", L"peer", "sf1", L"/a", 1, 0, nullptr, &status, &list),
        2);
    EXPECT_EQ(SearchEngine(L"127.0.0.11", holder.Port(), L"", L"", L"peer", "sf1", L"/a", 1, 0, nullptr,
                           &status, &list),
              8);

    // Asked alone, without a cancel flag, a peer that never answers is given up after the
    // network time-out.
    ScriptedPeer silent("127.0.0.13", m_cert, m_key, {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SearchEngine(L"127.0.0.13", silent.Port(), L"nas", L"", L"peer", "sf1", L"/a", 1, 0, nullptr,
                           &status, &list),
              14);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 2.5);
    EXPECT_LT(seconds, 8.0);
    // The one recorded request shows that the time went into waiting for the answer and not into
    // connecting.
    EXPECT_EQ(silent.Requests().size(), 1u);
}

TEST_F(PeerSearchTest, ANasRemovedAsAJobStartsGoesOnlyOnceTheJobEnded) {
    ScriptedPeer holder("127.0.0.11", m_cert, m_key, {{kHeld}});
    Peers({{L"p11", &holder}});
    RemovalSeen seen;
    // FALSE stops the search at its first round, before any peer is known to it.
    LogOutDuringTheSearch(seen, FALSE);
    EXPECT_FALSE(seen.goneWhileAsking) << "the job still used the connection";
    EXPECT_TRUE(Engines().IsEmpty()) << "the search of a NAS no longer in LAN sync records nothing";
}

TEST_F(PeerSearchTest, ANasRemovedAsABusyPeersListIsFollowedGoesOnlyOnceTheQueriesEnded) {
    ScriptedPeer busy("127.0.0.12", m_cert, m_key, {{"{\"status\":4,\"user_uid_list\":\"p14\"}"}});
    ScriptedPeer fourth("127.0.0.14", m_cert, m_key, {{kHeld}});
    Peers({{L"p12", &busy}}, {{L"p14", &fourth}});
    RemovalSeen seen;
    // TRUE lets the first round pass and stops at the follow-up that the busy peer's list sets
    // off.
    LogOutDuringTheSearch(seen, TRUE);
    EXPECT_FALSE(seen.goneWhileAsking) << "the busy peer's query still used the connection";
    EXPECT_EQ(fourth.Requests().size(), 1u) << "the peer the busy one named was asked";
}

TEST_F(PeerSearchTest, AnotherNasIsRemovedWhileTheSearchRunsItsQueuedJobsWithoutWaitingForAllOfThem) {
    // A removal waits for the walks that may list the connection, not for later ones: the
    // search's walk of each job begins anew between jobs.
    m_connection->m_lanPeerSettings.nDownloadEngineNum = 1;
    // The 400 ms per answer stretch the eight jobs to over 3 s when run one after another, which
    // leaves room for the removal to finish in between.
    ScriptedPeer holder("127.0.0.11", m_cert, m_key, {{kHeld}, 400});
    Peers({{L"p11", &holder}});
    telvatest::FakeConnection* other = AddConnection(2);
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    other->m_pDestroyed = destroyed;
    constexpr size_t kJobs = 8;
    for (size_t i = 0; i < kJobs; ++i)
        m_connection->m_searchJobQueue.emplace_back(m_record, m_job);
    m_dlg->StartSearchEngineThread();
    m_dlg->SignalSearchEngine();
    // Once a request has arrived, a job is under way, so the removal really meets a running walk.
    for (int i = 0; i < 1000 && holder.Requests().empty(); ++i)
        Sleep(10);
    ASSERT_FALSE(holder.Requests().empty());
    m_dlg->LogoutConnection(other, TRUE);
    // Taken right after the removal returned, as the search thread goes on with the other jobs
    // meanwhile. A removal that waited for them all would find eight requests here.
    const size_t asked = holder.Requests().size();
    EXPECT_TRUE(*destroyed);
    EXPECT_LT(asked, kJobs) << "the removal waited for every queued job";
    m_dlg->StopSearchEngineThread();
}

TEST_F(PeerSearchTest, QueriesOnSeveralThreadsAllGetTheirAnswerWhileTheLocalServerStartsAndStops) {
    // Every start of the local server makes a library context, as the search's client does:
    // a query whose handshake runs meanwhile must still be answered.
    ScriptedPeer holder("127.0.0.11", m_cert, m_key, {{kHeld}});
    VHttpServerInitialize(0, nullptr, 0, FALSE, FALSE);
    std::atomic<bool> stop{false};
    std::atomic<int> starts{0};
    std::thread server([&] {
        while (!stop) {
            // Each round takes a new port. A start that does not succeed is not counted and the
            // loop simply goes on.
            WORD port = FreePort();
            CHttpServer* started = nullptr;
            if (VHttpServerStart(&port, 0, 5, 2, m_cert.c_str(), m_key.c_str(), 0, nullptr, nullptr,
                                 &started) == 0) {
                ++starts;
                VHttpServerStop(started);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    constexpr int kThreads = 6;
    constexpr int kRounds = 15;
    std::atomic<int> answered{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < kThreads; ++t)
        askers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                int status = 0;
                LPWSTR list = nullptr;
                if (SearchEngine(L"127.0.0.11", holder.Port(), L"nas-uid", L"", L"p11", "sf1", L"/docs/a.bin",
                                 1, 0, nullptr, &status, &list) == 0 &&
                    status == 1)
                    ++answered;
                // The caller owns the list and frees it after each query; when none was set this
                // deletes null, which does nothing.
                delete[] list;
            }
        });
    for (std::thread& t : askers)
        t.join();
    // The server keeps starting and stopping until the last asker is done, so every query runs
    // against that background. Its thread is joined before the library is uninitialized.
    stop = true;
    server.join();
    VHttpServerUninitialize();
    EXPECT_GT(starts.load(), 0);
    // 6 threads with 15 rounds make 90 queries. Each must be answered with status 1, and the peer
    // must have seen exactly as many requests, so none was lost or sent twice.
    EXPECT_EQ(answered.load(), kThreads * kRounds);
    EXPECT_EQ(holder.Requests().size(), static_cast<size_t>(kThreads * kRounds));
    EXPECT_EQ(LwsHandshakesOpen(), 0);
    EXPECT_EQ(LwsClientTlsContexts(), 0) << "each context's client TLS went with it";
}

} // namespace
} // namespace configtest
