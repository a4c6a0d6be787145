// Another client's LAN-peer connection (the file-access library's) authenticating at this
// client's answering side. The test peer's transport on loopback hands each request to the
// server's request reading, the controller's answers and the server's replies; between a
// handshake's two steps it keeps what the server keeps for a connection (the numbers and
// the share folder of the first step), and nothing more.
#include "LanServerFixture.h"

#include "LanTestPeer.h"
#include "Ostra.h"
#include "OstraApi.h"

#include "Text.h"

#include <map>

namespace lanservertest {
namespace {

// What the test peer's request led to, one entry for each request that could be parsed. The two
// plain texts and the number are filled only for a first step that was accepted; otherwise they
// keep their defaults.
struct Answered {
    std::string func;
    int status = -1;
    std::string peerPlain;  // the peer's sealed text of a first step
    std::string replyPlain; // what this client's answer to it decrypts to
    int local = 0;          // this client's number of that step
};

class LanServerPeer : public LanServerTest {
protected:
    void SetUp() override {
        LanServerTest::SetUp();
        OstraInitialize(3, nullptr, 0, 0, 0, "", "peer-client", 1);
        telvatest::LanPeerOptions options;
        // The callback holds this, so the transport has to be stopped before the fixture goes,
        // which TearDown does.
        options.answer = [this](const telvatest::LanPeerRequest& request) { return Answer(request); };
        ASSERT_TRUE(m_transport.Start(options)) << m_transport.Error();
    }
    void TearDown() override {
        // Connections are closed while the transport can still answer them, then the transport
        // stops, and only then is the library shut down.
        for (CVConnection* c : m_open)
            OstraCloseConnection(c, 0);
        m_transport.Stop();
        OstraUninitialize();
        LanServerTest::TearDown();
    }

    // Takes a request the whole way: text to kind and parameters, these to a record, the record to
    // the controller's callback, and the filled record to the reply body. A text that cannot be
    // parsed gets 404 and leaves no entry in m_answered.
    telvatest::LanPeerAnswer Answer(const telvatest::LanPeerRequest& request) {
        const std::string func = request.Func();
        // Puts the function and the body into one text for the parser: auth_1 with the body "a=1"
        // becomes "func=auth_1?a=1".
        const std::wstring text = L"func=" + win32::Utf8ToWide(func) + L"?" + win32::Utf8ToWide(request.body);
        int kind = 0;
        std::wstring params;
        telvatest::LanPeerAnswer answer;
        if (!CWebSocketServerJob::ParseURL(text, kind, params)) {
            answer.code = 404;
            return answer;
        }
        void* record = nullptr;
        int status = 0, result = 0;
        Answered seen;
        seen.func = func;
        if (CHttpServerJob::GetData(kind, &record, params)) {
            // The guard ends with this block. Keep locks the same mutex, which is not recursive,
            // so holding it any longer would deadlock on a first step.
            std::lock_guard guard(m_lock);
            // A connection without an accepted first step gets an empty folder and default numbers
            // here, because the map makes the entry on first use.
            auto& kept = m_kept[request.connection];
            if (kind == VHTTP_REQUEST_AUTH_2) {
                auto* r = static_cast<VHttpAuth2Data*>(record);
                // The second step's numbers and folder come from what the first step left for this
                // connection, not from the request.
                r->numbers = kept.second;
                Put(r->szShareFolderUid, kept.first);
            } else if (kind == VHTTP_REQUEST_SHAREFOLDER_AUTH_2) {
                auto* r = static_cast<VHttpShareFolderAuth2Data*>(record);
                r->numbers = kept.second;
                Put(r->szShareFolderUid, kept.first);
            }
        }
        if (record) {
            result = CTelvaDlg::HttpServerProgressCallback(CHttpServerJob::GetEventCode(kind, true),
                                                           m_dlg.get(), text.c_str(), kind, record, &status);
            // A refused first step is not kept, so it adds no numbers that a second step could
            // build on.
            if (result == 0 && status == VHTTP_STATUS_OK &&
                (kind == VHTTP_REQUEST_AUTH_1 || kind == VHTTP_REQUEST_SHAREFOLDER_AUTH_1))
                Keep(kind, record, request.connection, seen);
        }
        seen.status = status;
        MakeResponse(kind, result, record, status, answer.body);
        // Freed last, because both Keep and MakeResponse read the record and the texts it points
        // to.
        CHttpServerJob::FreeData(kind, record);
        std::lock_guard guard(m_lock);
        m_answered.push_back(seen);
        return answer;
    }
    // N comes from the array itself. At most N - 1 characters are written and the last element is
    // left alone, so for a text that long it must already be zero.
    template <size_t N> static void Put(WCHAR (&field)[N], const std::wstring& text) {
        wcsncpy(field, text.c_str(), N - 1);
    }
    // The two first-step records name their fields alike but are different types, so each branch
    // copies them out and the rest is shared. It has to run before the record is freed.
    void Keep(int kind, void* record, int connection, Answered& seen) {
        LPCWSTR uid;
        VHttpAuthNumbers numbers;
        LPCSTR authData, iv, outAuthData, outIv;
        if (kind == VHTTP_REQUEST_AUTH_1) {
            auto* r = static_cast<VHttpAuth1Data*>(record);
            uid = r->szShareFolderUid;
            numbers = r->numbers;
            authData = r->lpAuthData, iv = r->lpIv, outAuthData = r->lpOutAuthData, outIv = r->lpOutIv;
        } else {
            auto* r = static_cast<VHttpShareFolderAuth1Data*>(record);
            uid = r->szShareFolderUid;
            numbers = r->numbers;
            authData = r->lpAuthData, iv = r->lpIv, outAuthData = r->lpOutAuthData, outIv = r->lpOutIv;
        }
        const std::string key = m_connection->m_folderKeys[win32::WideToUtf8(uid)];
        // Data and iv travel as hexadecimal text and are turned into bytes first. Request and
        // answer are sealed under the same folder key, each with its own iv.
        seen.peerPlain = Open(key, Unhex(iv), Unhex(authData));
        seen.replyPlain = Open(key, Unhex(outIv), Unhex(outAuthData));
        seen.local = numbers.nLocal;
        std::lock_guard guard(m_lock);
        // The pair holds a wide string, so the folder's name is copied out of the record and
        // outlives it. A later first step on the same connection, such as one for a further
        // folder, replaces the entry.
        m_kept[connection] = {uid, numbers};
    }

    // The key's bit length follows from its size: 16, 24 or 32 characters give 128, 192 or 256.
    // Only a connection that opened is noted for closing.
    int Connect(const std::string& key, CVConnection** out) {
        DWORD timeout = 10000;
        const std::wstring url = win32::Utf8ToWide(m_transport.Url());
        const int code = OstraOpenConnection2(
            OSTRA_CONNECTION_LANPEER, url.c_str(), L"", 0, 0, 0, 0, L"PEER-PC", L"peer-user", L"this-user",
            L"nas-user", L"nas-uid", L"nas-cuid", L"", "sf1", key.c_str(), static_cast<int>(key.size() * 8),
            0, nullptr, L"", L"", L"", &timeout, out);
        if (code == 0 && *out)
            m_open.push_back(*out);
        return code;
    }
    std::vector<Answered> TakeAnswered() {
        std::lock_guard guard(m_lock);
        std::vector<Answered> out;
        // The swap empties the list, so each call returns just the requests since the one before,
        // and the tests can expect exact counts.
        out.swap(m_answered);
        return out;
    }
    // The digits a sealed handshake text holds before its zero fill.
    static std::string Digits(const std::string& plain) { return plain.substr(0, plain.find('\0')); }

    telvatest::LanTestPeer m_transport;
    // Guards m_kept and m_answered, which the transport's callback changes; the test's own code
    // takes the second through TakeAnswered.
    std::mutex m_lock;
    // By connection number: the folder and the numbers of the last accepted first step.
    std::map<int, std::pair<std::wstring, VHttpAuthNumbers>> m_kept;
    std::vector<Answered> m_answered;
    std::vector<CVConnection*> m_open;
};

TEST_F(LanServerPeer, APeersClientAuthenticatesWithEachKeyLength) {
    const std::string keys[] = {"0123456789abcdef", "0123456789abcdef01234567",
                                "0123456789abcdef0123456789ABCDEF"};
    for (const std::string& key : keys) {
        // The key is replaced before each new connection, so every round runs both steps with one
        // key length on both sides.
        m_connection->m_folderKeys["sf1"] = key;
        CVConnection* c = nullptr;
        ASSERT_EQ(Connect(key, &c), 0) << key.size();
        const std::vector<Answered> answered = TakeAnswered();
        ASSERT_EQ(answered.size(), 2u);
        EXPECT_EQ(answered[0].func, "auth_1");
        EXPECT_EQ(answered[0].status, VHTTP_STATUS_OK);
        // If the peer sealed "123" and this client's number is 45, the answer has to open to
        // "12345".
        EXPECT_EQ(Digits(answered[0].replyPlain),
                  Digits(answered[0].peerPlain) + std::to_string(answered[0].local))
            << "the peer's digits, then this client's";
        EXPECT_EQ(answered[1].func, "auth_2");
        EXPECT_EQ(answered[1].status, VHTTP_STATUS_OK);
        // The session id the peer took is one of 40 hexadecimal digits.
        auto* info = new OstraConnectionInformation();
        OstraGetConnectionInformation(c, 0x200, nullptr, nullptr, info);
        EXPECT_EQ(std::wstring(info->szSessionID).size(), 40u);
        delete info;
    }

    // A further share folder on the connection, under a key of another length.
    const std::string second = "fedcba9876543210";
    m_connection->m_folderKeys["sf2"] = second;
    // The last connection was opened with the 32-character key, so a 16-character one here mixes
    // two lengths on one connection.
    EXPECT_EQ(OstraGetAuthentication(m_open.back(), "sf2", second.c_str(), 128, L"", FILETIME{}, 0, nullptr),
              0);
    const std::vector<Answered> folder = TakeAnswered();
    ASSERT_EQ(folder.size(), 2u);
    EXPECT_EQ(folder[0].func, "sharefolder_auth_1");
    EXPECT_EQ(folder[0].status, VHTTP_STATUS_OK);
    EXPECT_EQ(folder[1].func, "sharefolder_auth_2");
    EXPECT_EQ(folder[1].status, VHTTP_STATUS_OK);
    telvatest::ExpectNoSecretLogged({keys[0], keys[1], keys[2], second});
}

// The wrong key is as long as the right one, so only its content can cause the refusal. The client
// must then give up without sending a second step.
TEST_F(LanServerPeer, APeerWithAnotherKeyIsRefusedAtTheFirstStep) {
    m_connection->m_folderKeys["sf1"] = "0123456789abcdef0123456789ABCDEF";
    CVConnection* c = nullptr;
    EXPECT_NE(Connect("ffffffffffffffffffffffffffffffff", &c), 0);
    const std::vector<Answered> answered = TakeAnswered();
    ASSERT_EQ(answered.size(), 1u) << "no second step";
    EXPECT_EQ(answered[0].func, "auth_1");
    EXPECT_EQ(answered[0].status, VHTTP_STATUS_NO_GRANT);
}

} // namespace
} // namespace lanservertest
