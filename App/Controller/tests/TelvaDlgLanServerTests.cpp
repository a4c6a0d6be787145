// The controller's answers to the local LAN-sync server's events: the two steps of a peer's
// authentication and the proofs they refuse, the readiness and NAS checks, the paths a
// peer may name, a download's opening and end with the file's recent downloaders, and the
// server's busy state.
#include "LanControllerSupport.h"
#include "LanServerFixture.h"

#include "FakeNorb.h"
#include "FileBytes.h"

#include "Win32.h"

#include <sys/stat.h>
#include <unistd.h>

namespace lanservertest {
namespace {

const std::string kKey32 = "0123456789abcdef0123456789ABCDEF";

template <size_t N> void Put(WCHAR (&field)[N], LPCWSTR text) {
    wcsncpy(field, text, N - 1);
}

class LanServer : public LanServerTest {
protected:
    void SetUp() override {
        LanServerTest::SetUp();
        m_connection->m_folderKeys["sf1"] = kKey32;
    }

    // A first step as a peer sends it: the plain text sealed under the key with a fresh IV,
    // and the digest given.
    void FillFirst(VHttpAuth1Data& r, const std::string& key, const std::string& plain,
                   const std::string& digest) {
        Put(r.szShareFolderUid, L"sf1");
        Put(r.szNasUid, L"nas-uid");
        Put(r.szNasCuid, L"nas-cuid");
        Put(r.szPeerUserUid, L"peer-user");
        const std::string iv = RandomBytes(16);
        r.lpIv = NewText(Hex(iv));
        r.lpAuthData = NewText(Hex(Seal(key, iv, plain)));
        r.lpDigest = NewText(digest);
    }
    int First(Record<VHttpAuth1Data>& a1, const std::string& plain, const std::string& digest,
              const std::string& key = kKey32) {
        FillFirst(*a1.r, key, plain, digest);
        int status = -1;
        EXPECT_EQ(Call(VHTTP_EVENT_AUTH_1, a1.r, status), 0);
        return status;
    }
    int Second(const VHttpAuthNumbers& numbers, const std::string& authData, const std::string& iv,
               Record<VHttpAuth2Data>& a2) {
        Put(a2->szShareFolderUid, L"sf1");
        a2->numbers = numbers;
        a2->lpAuthData = NewText(authData);
        a2->lpIv = NewText(iv);
        int status = -1;
        EXPECT_EQ(Call(VHTTP_EVENT_AUTH_2, a2.r, status), 0);
        return status;
    }
    static bool IsId(LPCSTR text) {
        if (!text || strlen(text) != 40)
            return false;
        for (const char* c = text; *c; ++c)
            if (!isdigit(static_cast<unsigned char>(*c)) && !(*c >= 'a' && *c <= 'f'))
                return false;
        return true;
    }
};

TEST_F(LanServer, BothStepsOfAPeersAuthenticationWithEachKeyLength) {
    for (const std::string key :
         {std::string("0123456789abcdef"), std::string("0123456789abcdef01234567"), kKey32}) {
        m_connection->m_folderKeys["sf1"] = key;
        Record<VHttpAuth1Data> a1(VHTTP_REQUEST_AUTH_1);
        ASSERT_EQ(First(a1, "4711", Sha1Hex("4711"), key), VHTTP_STATUS_OK) << key.size();
        EXPECT_EQ(a1->numbers.nPeer, 4711);
        const int local = a1->numbers.nLocal;
        EXPECT_GT(local, 0);
        EXPECT_LE(local, 32767);
        ASSERT_EQ(strlen(a1->lpOutIv), 32u);
        const std::string reply = Open(key, Unhex(a1->lpOutIv), Unhex(a1->lpOutAuthData));
        const std::string expected = "4711" + std::to_string(local);
        EXPECT_EQ(reply.substr(0, expected.size()), expected) << "the peer's digits, then this client's";
        EXPECT_EQ(reply.find_first_not_of('\0', expected.size()), std::string::npos);
        EXPECT_STREQ(a1->szLocalUserUid, L"this-user");
        EXPECT_STREQ(a1->szComputerName, L"THIS-PC");

        const std::string iv = RandomBytes(16);
        Record<VHttpAuth2Data> a2(VHTTP_REQUEST_AUTH_2);
        ASSERT_EQ(Second(a1->numbers, Hex(Seal(key, iv, std::to_string(local))), Hex(iv), a2),
                  VHTTP_STATUS_OK);
        EXPECT_TRUE(IsId(a2->lpSid)) << a2->lpSid;
        EXPECT_TRUE(IsId(a2->lpShareFolderSid));
        EXPECT_STRNE(a2->lpSid, a2->lpShareFolderSid);
        std::string json;
        ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_AUTH_2, 0, a2.r, VHTTP_STATUS_OK, json));
        EXPECT_NE(json.find(a2->lpSid), std::string::npos);
    }
    telvatest::ExpectNoSecretLogged({kKey32});
}

TEST_F(LanServer, AFirstStepWithoutTheKeysProofIsRefused) {
    const std::string zeroLed = std::string("\0", 1) + "123";
    const struct {
        const char* what;
        std::string plain, digest;
        bool randomCipher;
    } cases[] = {
        {"random bytes with the digest of 0", "", Sha1Hex("0"), true},
        {"a number and letters", "12abc", Sha1Hex("12"), false},
        {"led by a zero byte", zeroLed, Sha1Hex("0"), false},
        {"led by a zero byte, the digest of its digits", zeroLed, Sha1Hex("123"), false},
        {"the digest in capitals", "4711", "", false},
        {"eleven digits", "12345678901", Sha1Hex("12345678901"), false},
        {"something after the zero fill", std::string("12\0x", 4), Sha1Hex("12"), false},
        {"another number's digest", "4711", Sha1Hex("4712"), false},
        {"a leading zero", "04711", Sha1Hex("04711"), false},
    };
    for (const auto& c : cases) {
        Record<VHttpAuth1Data> a1(VHTTP_REQUEST_AUTH_1);
        std::string digest = c.digest;
        if (digest.empty()) {
            digest = Sha1Hex(c.plain);
            for (char& ch : digest)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        }
        FillFirst(*a1.r, kKey32, c.plain, digest);
        if (c.randomCipher) {
            delete[] a1->lpAuthData;
            a1->lpAuthData = NewText(Hex(RandomBytes(16)));
        }
        int status = -1;
        EXPECT_EQ(Call(VHTTP_EVENT_AUTH_1, a1.r, status), 0);
        EXPECT_EQ(status, VHTTP_STATUS_NO_GRANT) << c.what;
        EXPECT_EQ(a1->lpOutAuthData, nullptr) << c.what;
        std::string json;
        ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_AUTH_1, 0, a1.r, status, json));
        EXPECT_NE(json.find("5"), std::string::npos) << "answered 5: " << json;
    }
    m_connection->m_folderKeys.clear();
    Record<VHttpAuth1Data> a1(VHTTP_REQUEST_AUTH_1);
    EXPECT_EQ(First(a1, "4711", Sha1Hex("4711")), VHTTP_STATUS_NO_GRANT);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CTelvaDlg::HttpServerProgressCallback(2) failed(4)"));
}

TEST_F(LanServer, ASecondStepMustSealThisClientsNumber) {
    Record<VHttpAuth1Data> a1(VHTTP_REQUEST_AUTH_1);
    ASSERT_EQ(First(a1, "88", Sha1Hex("88")), VHTTP_STATUS_OK);
    const VHttpAuthNumbers numbers = a1->numbers;
    {
        // The first step's answer sent back as it came: it holds the peer's digits too.
        Record<VHttpAuth2Data> a2(VHTTP_REQUEST_AUTH_2);
        EXPECT_EQ(Second(numbers, a1->lpOutAuthData, a1->lpOutIv, a2), VHTTP_STATUS_NO_GRANT);
        EXPECT_EQ(a2->lpSid, nullptr);
    }
    {
        const std::string iv = RandomBytes(16);
        Record<VHttpAuth2Data> a2(VHTTP_REQUEST_AUTH_2);
        EXPECT_EQ(Second(numbers, Hex(Seal(kKey32, iv, std::to_string(numbers.nLocal + 1))), Hex(iv), a2),
                  VHTTP_STATUS_NO_GRANT);
    }
    {
        // A pair the server never set (or cleared) matches nothing, 0 included.
        const std::string iv = RandomBytes(16);
        Record<VHttpAuth2Data> a2(VHTTP_REQUEST_AUTH_2);
        EXPECT_EQ(Second({0, 0}, Hex(Seal(kKey32, iv, "0")), Hex(iv), a2), VHTTP_STATUS_NO_GRANT);
    }
    {
        const std::string iv = RandomBytes(16);
        Record<VHttpShareFolderAuth2Data> s2(VHTTP_REQUEST_SHAREFOLDER_AUTH_2);
        Put(s2->szShareFolderUid, L"sf1");
        s2->numbers = numbers;
        s2->lpAuthData = NewText(Hex(Seal(kKey32, iv, std::to_string(numbers.nLocal))));
        s2->lpIv = NewText(Hex(iv));
        int status = -1;
        EXPECT_EQ(Call(VHTTP_EVENT_SHAREFOLDER_AUTH_2, s2.r, status), 0);
        EXPECT_EQ(status, VHTTP_STATUS_OK);
        EXPECT_TRUE(IsId(s2->lpShareFolderSid));
    }
}

TEST_F(LanServer, AReplayedFirstStepGivesNoSessionThroughTheSecondStepsVector) {
    // Someone who saw a peer's first step (its digest gives the peer's digits away) sends it
    // again and answers the reply with its own cipher text under an IV that turns those
    // digits into zeros: what decrypts is "000" and this client's number.
    const std::string peer = "123";
    Record<VHttpAuth1Data> a1(VHTTP_REQUEST_AUTH_1);
    ASSERT_EQ(First(a1, peer, Sha1Hex(peer)), VHTTP_STATUS_OK);
    std::string iv = Unhex(a1->lpOutIv);
    for (size_t i = 0; i < peer.size(); ++i)
        iv[i] = static_cast<char>(iv[i] ^ peer[i] ^ '0');
    ASSERT_EQ(Open(kKey32, iv, Unhex(a1->lpOutAuthData)).substr(0, 3), "000");
    Record<VHttpAuth2Data> a2(VHTTP_REQUEST_AUTH_2);
    EXPECT_EQ(Second(a1->numbers, a1->lpOutAuthData, Hex(iv), a2), VHTTP_STATUS_NO_GRANT);
    EXPECT_EQ(a2->lpSid, nullptr);
}

TEST_F(LanServer, AFurtherShareFoldersFirstStepNamesNoUserOrComputer) {
    Record<VHttpShareFolderAuth1Data> s1(VHTTP_REQUEST_SHAREFOLDER_AUTH_1);
    Put(s1->szShareFolderUid, L"sf1");
    Put(s1->szNasUid, L"nas-uid");
    Put(s1->szNasCuid, L"nas-cuid");
    const std::string iv = RandomBytes(16);
    s1->lpIv = NewText(Hex(iv));
    s1->lpAuthData = NewText(Hex(Seal(kKey32, iv, "31")));
    s1->lpDigest = NewText(Sha1Hex("31"));
    int status = -1;
    EXPECT_EQ(Call(VHTTP_EVENT_SHAREFOLDER_AUTH_1, s1.r, status), 0);
    EXPECT_EQ(status, VHTTP_STATUS_OK);
    EXPECT_STREQ(s1->szLocalUserUid, L"");
    std::string json;
    ASSERT_TRUE(MakeResponse(VHTTP_REQUEST_SHAREFOLDER_AUTH_1, 0, s1.r, status, json));
    EXPECT_EQ(json.find("computer_name"), std::string::npos);
    EXPECT_EQ(json.find("local_user_uid"), std::string::npos);
}

// A search for /a.txt in sf1, as the server records it.
void FillSearch(VHttpSearchEngineData& r, LPCWSTR path, LPCWSTR nasUid = L"nas-uid",
                LPCWSTR cuid = L"nas-cuid") {
    Put(r.szNasUid, nasUid);
    Put(r.szNasCuid, cuid);
    Put(r.szShareFolderUid, L"sf1");
    Put(r.szLocalUserUid, L"peer-user");
    delete[] r.lpFilePath;
    r.lpFilePath = new WCHAR[wcslen(path) + 1];
    wcscpy(r.lpFilePath, path);
    r.llFileSize = 10;
}

TEST_F(LanServer, OnlyAReadyConnectionOfTheSameNasAnswersAndOnlyForPathsInsideTheFolder) {
    // The pair holds the file; a busy server's answer keeps its 4 with the recent takers.
    m_connection->m_lookup = [](const CStringA&, const CString&, int* result, LPWSTR* list, HANDLE*, CString*,
                                CString*, LONGLONG, LONGLONG) {
        if (*result != VHTTP_STATUS_BUSY)
            *result = VHTTP_STATUS_OK;
        if (list) {
            *list = new WCHAR[6];
            wcscpy(*list, L"p1;p2");
        }
    };
    auto search = [&](int preset, LPCWSTR path = L"/a.txt", LPCWSTR nasUid = L"nas-uid",
                      LPCWSTR cuid = L"nas-cuid") {
        Record<VHttpSearchEngineData> r(VHTTP_REQUEST_SEARCH_ENGINE);
        FillSearch(*r.r, path, nasUid, cuid);
        int status = preset;
        EXPECT_EQ(Call(VHTTP_EVENT_SEARCH_ENGINE, r.r, status), 0);
        std::string json;
        MakeResponse(VHTTP_REQUEST_SEARCH_ENGINE, 0, r.r, status, json);
        return std::make_pair(status, json);
    };
    EXPECT_EQ(search(0).first, VHTTP_STATUS_OK);
    const auto busy = search(VHTTP_STATUS_BUSY);
    EXPECT_EQ(busy.first, VHTTP_STATUS_BUSY);
    EXPECT_NE(busy.second.find("\"user_uid_list\":\t\"p1;p2\""), std::string::npos) << busy.second;

    auto lookup = m_connection->m_lookup;
    m_connection->m_lookup = [](const CStringA&, const CString&, int*, LPWSTR* list, HANDLE*, CString*,
                                CString*, LONGLONG, LONGLONG) {
        if (list) {
            *list = new WCHAR[10];
            wcscpy(*list, L"a?b:c.txt");
        }
    };
    const auto named = search(VHTTP_STATUS_BUSY);
    EXPECT_EQ(named.first, VHTTP_STATUS_BUSY);
    EXPECT_EQ(named.second.find("user_uid_list"), std::string::npos) << "a NAS name is no list of peers";
    m_connection->m_lookup = lookup;

    EXPECT_EQ(search(0, L"/a.txt", L"nas-uid", L"other-cuid").first, VHTTP_STATUS_NO_SESSION)
        << "cuids differ";
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CTelvaDlg::HttpServerProgressCallback(0)(6)"));
    EXPECT_EQ(search(0, L"/a.txt", L"other-uid", L"nas-cuid").first, VHTTP_STATUS_OK) << "the cuid decides";
    m_connection->m_strNASCUID.Empty();
    EXPECT_EQ(search(0, L"/a.txt", L"nas-uid", L"any-cuid").first, VHTTP_STATUS_OK)
        << "one cuid empty: the uid";
    EXPECT_EQ(search(0, L"/a.txt", L"other-uid", L"any-cuid").first, VHTTP_STATUS_NO_SESSION);
    m_connection->m_strNASCUID = L"nas-cuid";

    const size_t asked = m_connection->Lookups().size();
    for (LPCWSTR path : {L"/../x.txt", L"/a/../../x", L"//server/share/x", L"/C:/x", L"/a:stream", L"/a/./b",
                         L"/con", L"/LPT1.txt", L"/a\x01", L"/a.", L"/dir/", L"", L"/"}) {
        EXPECT_EQ(search(0, path).first, VHTTP_STATUS_NOT_HELD) << CStringA(path).GetString();
    }
    EXPECT_EQ(m_connection->Lookups().size(), asked) << "no pair was asked about them";

    m_connection->SetReady(false);
    EXPECT_EQ(search(0).first, VHTTP_STATUS_NO_SESSION) << "not ready";
    m_connection->SetReady(true);
    m_connection->m_bLANSyncReady = FALSE;
    EXPECT_EQ(search(0).first, VHTTP_STATUS_NO_SESSION) << "LAN sync not ready";
    m_connection->m_bLANSyncReady = TRUE;
    m_connection->m_bLANSyncActive = false;
    EXPECT_EQ(search(0).first, VHTTP_STATUS_NO_SESSION) << "no connection in LAN sync";
    m_connection->m_bLANSyncActive = true;

    Record<VHttpCheckFilePresentData> p(VHTTP_REQUEST_CHECK_FILE_PRESENT);
    Put(p->szNasUid, L"nas-uid");
    Put(p->szNasCuid, L"nas-cuid");
    Put(p->szShareFolderUid, L"sf1");
    p->lpFilePath = new WCHAR[7];
    wcscpy(p->lpFilePath, L"/a.txt");
    int status = VHTTP_STATUS_BUSY;
    EXPECT_EQ(Call(VHTTP_EVENT_CHECK_FILE_PRESENT, p.r, status), 0);
    EXPECT_EQ(status, VHTTP_STATUS_OK) << "a presence question starts from 0";
    EXPECT_FALSE(m_connection->Lookups().back().list);

    m_dlg->m_bExiting = TRUE;
    Record<VHttpSearchEngineData> r(VHTTP_REQUEST_SEARCH_ENGINE);
    FillSearch(*r.r, L"/a.txt");
    status = 0;
    EXPECT_EQ(Call(VHTTP_EVENT_SEARCH_ENGINE, r.r, status), 1) << "a closing controller refuses";
    m_dlg->m_bExiting = FALSE;
}

TEST_F(LanServer, TheBusyStateFollowsTheServer) {
    int status = VHTTP_STATUS_BUSY;
    EXPECT_EQ(Call(VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS, nullptr, status), 0);
    EXPECT_TRUE(m_dlg->m_bLanServerBusy.load());
    EXPECT_EQ(status, VHTTP_STATUS_BUSY);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS (BUSY)"));
    status = VHTTP_STATUS_OK;
    EXPECT_EQ(Call(VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS, nullptr, status), 0);
    EXPECT_FALSE(m_dlg->m_bLanServerBusy.load());
    EXPECT_TRUE(telvatest::DebugOutputHas(L"VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS (AVAILABLE)"));
}

// A pair whose folder holds a 10-byte file, and the entry of its record tree that speaks
// for the file; its answers open the file as a pair does.
class LanDownload : public LanServer {
protected:
    void SetUp() override {
        LanServer::SetUp();
        m_root = ScratchFolder("pair");
        m_cache = ScratchFolder("cache");
        telvatest::WriteFileBytes(m_root + "/f.bin", "0123456789");
        telvatest::WriteFileBytes(m_cache + "/f.bin.file", "");
        Pair(*m_connection);
        m_connection->m_lookup = [this](const CStringA&, const CString& path, int* result, LPWSTR*,
                                        HANDLE* file, CString* local, CString* view, LONGLONG, LONGLONG) {
            CString name = path.Mid(1);
            name.Replace(L'/', L'\\');
            const CString localPath = Win(m_root) + L"\\" + name;
            HANDLE h = nullptr;
            if (NorbOpenFile(localPath, 2, GENERIC_READ, 7, OPEN_EXISTING, 0, nullptr, FALSE, FALSE, L"",
                             nullptr, &h) != 0) {
                *result = VHTTP_STATUS_NOT_HELD;
                return;
            }
            *result = VHTTP_STATUS_OK;
            m_given = h;
            if (file)
                *file = h;
            else
                NorbCloseFile(&h);
            if (local)
                *local = localPath;
            if (view)
                *view = Win(m_cache) + L"\\f.bin.file";
        };
    }
    static CString Win(const std::string& posix) { return CString(win32::PosixToWindowsPath(posix).c_str()); }
    // The connection's pair of the folder (session id = connection id).
    void Pair(LanServerConnection& connection) {
        FolderPairInfo pair;
        pair.unSessionID = connection.m_unConnectionID;
        pair.unConnectionID = connection.m_unConnectionID;
        pair.nEnable = 1;
        pair.strMonitoredPath = Win(m_root);
        connection.AddSession(pair);
        SyncPathInfo* cache = connection.GetSessionByID(pair.unSessionID)->GetDestCachePathInfo();
        cache->nPathType = 2;
        cache->hConnection = nullptr;
    }
    // Another connection in LAN sync with the same pair and keys, last in the window's list.
    LanServerConnection* PairedConnection(UINT32 n) {
        auto* connection = new LanServerConnection;
        connection->m_unConnectionID = n;
        connection->m_folderKeys = m_connection->m_folderKeys;
        Pair(*connection);
        m_dlg->m_ConnectionArray.Add(n, connection);
        return connection;
    }

    void Fill(VHttpDownloadData& r, LONGLONG offset, LPCWSTR path = L"/f.bin") {
        Put(r.szNasUid, L"nas-uid");
        Put(r.szNasCuid, L"nas-cuid");
        Put(r.szShareFolderUid, L"sf1");
        r.lpFilePath = new WCHAR[wcslen(path) + 1];
        wcscpy(r.lpFilePath, path);
        r.llFileSize = 10;
        r.llOffset = offset;
        r.ftFileTime = UnixTimeToFileTime(1700000000);
    }
    // The recent downloaders of the file's record (what the pair hands a searching peer).
    CString Downloaders() {
        auto info = std::make_unique<NorbViewFileInfo>();
        NorbGetViewFileInfoByPath(nullptr, 2, Win(m_cache) + L"\\f.bin.file", NORB_VIEW_NAS_NAME_ALT, FALSE,
                                  info.get());
        return info->szNasName;
    }
    void SetRecord(LONGLONG size, int32_t unixTime, LPCWSTR list) {
        HANDLE view = nullptr;
        ASSERT_EQ(NorbOpenFile4(Win(m_cache) + L"\\f.bin.file", 2, GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                                nullptr, FALSE, FALSE, L"", nullptr, &view),
                  0);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->llFileSize = size;
        info->ftLastWriteTime = UnixTimeToFileTime(unixTime);
        wcscpy(info->szNasName, list);
        ASSERT_EQ(NorbSetViewFileInfo(info.get(), view, NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_NAS_NAME),
                  0);
        NorbCloseFile(&view);
    }
    // A whole download by the peer: its begin and its end.
    void Downloaded(LPCWSTR peer, LONGLONG size = 10) {
        Record<VHttpDownloadData> r(VHTTP_REQUEST_DOWNLOAD_FILE);
        Fill(*r.r, 0);
        r->llFileSize = size;
        int status = -1;
        ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_BEGIN, r.r, status), 0);
        Put(r->szPeerUserUid, peer);
        status = 0;
        ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_END, r.r, status), 0);
        EXPECT_EQ(NorbGetFileHandle(m_given), nullptr) << "the end closed the file";
    }

    fakenorb::Script m_script;
    std::string m_root, m_cache;
    HANDLE m_given = nullptr;
};

TEST_F(LanDownload, ADownloadSendsTheFileFromItsOffset) {
    for (const auto& [offset, count, bytes] :
         {std::tuple<LONGLONG, LONGLONG, std::string>{4, 6, "456789"}, {0, 10, "0123456789"}}) {
        Record<VHttpDownloadData> r(VHTTP_REQUEST_DOWNLOAD_FILE);
        Fill(*r.r, offset);
        int status = -1;
        ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_BEGIN, r.r, status), 0);
        ASSERT_EQ(status, VHTTP_STATUS_OK);
        EXPECT_EQ(r->llByteCount, count);
        ASSERT_NE(r->hFile, nullptr);
        char buffer[32] = {};
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(r->hFile, buffer, sizeof(buffer), &read, nullptr));
        EXPECT_EQ(std::string(buffer, read), bytes);
        status = 0;
        ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_END, r.r, status), 0);
        EXPECT_EQ(r->hEngineFile, nullptr);
        EXPECT_EQ(NorbGetFileHandle(m_given), nullptr);
    }
}

TEST_F(LanDownload, AFailedPreparationLeavesNoFileOpen) {
    Record<VHttpDownloadData> r(VHTTP_REQUEST_DOWNLOAD_FILE);
    Fill(*r.r, 10);
    int status = -1;
    ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_BEGIN, r.r, status), 0);
    EXPECT_EQ(status, VHTTP_STATUS_NOT_HELD);
    EXPECT_TRUE(telvatest::DebugOutputHas(
        L"CTelvaDlg::HttpServerProgressCallback(17) SetFilePointerEx/offset(10/10) failed("));
    EXPECT_EQ(r->hEngineFile, nullptr);
    EXPECT_EQ(r->hFile, nullptr);
    ASSERT_NE(m_given, nullptr);
    EXPECT_EQ(NorbGetFileHandle(m_given), nullptr) << "the file opened for it was closed";

    // A link inside the folder to a file outside it.
    const std::string outside = ScratchFolder("outside");
    telvatest::WriteFileBytes(outside + "/secret.bin", "secret-bytes");
    ASSERT_EQ(symlink(outside.c_str(), (m_root + "/link").c_str()), 0);
    m_given = nullptr;
    Record<VHttpDownloadData> linked(VHTTP_REQUEST_DOWNLOAD_FILE);
    Fill(*linked.r, 0, L"/link/secret.bin");
    status = -1;
    ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_BEGIN, linked.r, status), 0);
    EXPECT_EQ(status, VHTTP_STATUS_NOT_HELD);
    ASSERT_NE(m_given, nullptr) << "the pair opened it";
    EXPECT_EQ(NorbGetFileHandle(m_given), nullptr);
    EXPECT_EQ(linked->hFile, nullptr);

    // A link to a folder beside the pair's whose name differs from the pair's in case only:
    // another folder here, whatever a comparison without case says.
    const std::string twin = m_root.substr(0, m_root.rfind('/') + 1) + "PAIR";
    ASSERT_NE(twin, m_root);
    ASSERT_EQ(mkdir(twin.c_str(), 0700), 0);
    telvatest::WriteFileBytes(twin + "/secret.bin", "secret-bytes");
    ASSERT_EQ(symlink(twin.c_str(), (m_root + "/twin").c_str()), 0);
    m_given = nullptr;
    Record<VHttpDownloadData> cased(VHTTP_REQUEST_DOWNLOAD_FILE);
    Fill(*cased.r, 0, L"/twin/secret.bin");
    status = -1;
    ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_BEGIN, cased.r, status), 0);
    EXPECT_EQ(status, VHTTP_STATUS_NOT_HELD);
    ASSERT_NE(m_given, nullptr) << "the pair opened it";
    EXPECT_EQ(NorbGetFileHandle(m_given), nullptr);
    EXPECT_EQ(cased->hFile, nullptr);

    m_given = nullptr;
    Record<VHttpDownloadData> up(VHTTP_REQUEST_DOWNLOAD_FILE);
    Fill(*up.r, 0, L"/../outside/secret.bin");
    ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_BEGIN, up.r, status), 0);
    EXPECT_EQ(status, VHTTP_STATUS_NOT_HELD);
    EXPECT_EQ(m_given, nullptr) << "nothing was opened";
}

TEST_F(LanDownload, ADownloadEndingWhileTheControllerClosesStillClosesItsFile) {
    Record<VHttpDownloadData> r(VHTTP_REQUEST_DOWNLOAD_FILE);
    Fill(*r.r, 0);
    int status = -1;
    ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_BEGIN, r.r, status), 0);
    ASSERT_EQ(status, VHTTP_STATUS_OK);
    ASSERT_NE(NorbGetFileHandle(m_given), nullptr);
    m_dlg->m_bExiting = TRUE;
    Put(r->szPeerUserUid, L"x");
    status = 0;
    EXPECT_EQ(Call(VHTTP_EVENT_DOWNLOAD_END, r.r, status), 1) << "the controller refuses all else";
    EXPECT_EQ(NorbGetFileHandle(m_given), nullptr) << "what the download opened is closed";
    EXPECT_EQ(r->hEngineFile, nullptr);
    EXPECT_EQ(r->hFile, nullptr);
    m_dlg->m_bExiting = FALSE;
    EXPECT_EQ(Downloaders(), L"") << "nothing noted while closing";
}

// The NAS is logged out while a peer's question is being answered (the pair is looking the
// file up on the server's worker): the connection is freed only once the answer is done.
TEST_F(LanDownload, ANasRemovedWhileAPeerIsAnsweredGoesOnlyOnceTheAnswerIsDone) {
    m_connection->m_bLANSyncActive = false; // each case's connection is the one in LAN sync
    const auto search = [](Record<VHttpSearchEngineData>& r) { FillSearch(*r.r, L"/f.bin"); };
    const auto present = [](Record<VHttpCheckFilePresentData>& r) {
        Put(r->szNasUid, L"nas-uid");
        Put(r->szNasCuid, L"nas-cuid");
        Put(r->szShareFolderUid, L"sf1");
        r->lpFilePath = new WCHAR[8];
        wcscpy(r->lpFilePath, L"/f.bin");
        r->llFileSize = 10;
    };
    const auto first = [this](Record<VHttpAuth1Data>& r) {
        FillFirst(*r.r, kKey32, "4711", Sha1Hex("4711"));
        r->lpFilePath = new WCHAR[8];
        wcscpy(r->lpFilePath, L"/f.bin");
        r->llFileSize = 10;
    };
    const auto download = [this](Record<VHttpDownloadData>& r) { Fill(*r.r, 0); };
    const struct {
        const char* what;
        std::function<int()> ask;
    } questions[] = {
        {"a search",
         [&] {
             Record<VHttpSearchEngineData> r(VHTTP_REQUEST_SEARCH_ENGINE);
             search(r);
             int status = -1;
             Call(VHTTP_EVENT_SEARCH_ENGINE, r.r, status);
             return status;
         }},
        {"a presence check",
         [&] {
             Record<VHttpCheckFilePresentData> r(VHTTP_REQUEST_CHECK_FILE_PRESENT);
             present(r);
             int status = -1;
             Call(VHTTP_EVENT_CHECK_FILE_PRESENT, r.r, status);
             return status;
         }},
        {"a first step naming a file",
         [&] {
             Record<VHttpAuth1Data> r(VHTTP_REQUEST_AUTH_1);
             first(r);
             int status = -1;
             Call(VHTTP_EVENT_AUTH_1, r.r, status);
             return status;
         }},
        {"a download's begin",
         [&] {
             Record<VHttpDownloadData> r(VHTTP_REQUEST_DOWNLOAD_FILE);
             download(r);
             int status = -1;
             Call(VHTTP_EVENT_DOWNLOAD_BEGIN, r.r, status);
             const int begun = status;
             Call(VHTTP_EVENT_DOWNLOAD_END, r.r, status);
             return begun;
         }},
    };
    UINT32 n = 2;
    for (const auto& question : questions) {
        SCOPED_TRACE(question.what);
        LanServerConnection* connection = PairedConnection(n++);
        lancontroller::RemovalDuringUse removal;
        std::function<void()> wait;
        removal.Arm(*m_dlg, *connection, wait);
        const auto lookup = m_connection->m_lookup;
        connection->m_lookup = [wait, lookup](const CStringA& key, const CString& path, int* result,
                                              LPWSTR* list, HANDLE* file, CString* local, CString* view,
                                              LONGLONG size, LONGLONG time) {
            lookup(key, path, result, list, file, local, view, size, time);
            wait(); // nothing of the hook's storage is read after this
        };
        int status = -1;
        std::thread server([&] { status = question.ask(); });
        ASSERT_TRUE(removal.Entered());
        m_dlg->LogoutConnection(connection, TRUE);
        server.join();
        EXPECT_FALSE(removal.GoneWhileUsed()) << "freed while the answer still used it";
        EXPECT_TRUE(removal.Destroyed()) << "the removal ends with the connection gone";
        // Answered; a download may find the file no longer held, the removal having closed
        // the connection's pairs meanwhile.
        EXPECT_TRUE(status == VHTTP_STATUS_OK || status == VHTTP_STATUS_NOT_HELD) << status;
        EXPECT_EQ(NorbGetFileHandle(m_given), nullptr) << "no file left open";
    }
}

// Between a download's begin and its end the file's bytes go without the connection: the
// removal of the NAS does not wait for the transfer, and the end closes the file all the
// same.
TEST_F(LanDownload, ARemovalDuringADownloadWaitsNotForItsBytesAndItsEndClosesTheFile) {
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    m_connection->m_pDestroyed = destroyed;
    Record<VHttpDownloadData> r(VHTTP_REQUEST_DOWNLOAD_FILE);
    Fill(*r.r, 0);
    int status = -1;
    ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_BEGIN, r.r, status), 0);
    ASSERT_EQ(status, VHTTP_STATUS_OK);
    m_dlg->LogoutConnection(m_connection, TRUE);
    m_connection = nullptr;
    EXPECT_TRUE(*destroyed);
    char buffer[32] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(r->hFile, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "0123456789");
    Put(r->szPeerUserUid, L"x");
    status = 0;
    ASSERT_EQ(Call(VHTTP_EVENT_DOWNLOAD_END, r.r, status), 0);
    EXPECT_EQ(NorbGetFileHandle(m_given), nullptr) << "the end closed the file";
    EXPECT_EQ(r->hEngineFile, nullptr);
}

TEST_F(LanDownload, ATakerGoesToTheFrontOfTheFilesRecentDownloaders) {
    SetRecord(10, 1700000000, L"a;b;c;d;e");
    Downloaded(L"x");
    EXPECT_EQ(Downloaders(), L"x;a;b;c;d");
    Downloaded(L"x");
    EXPECT_EQ(Downloaders(), L"x;x;a;b;c");

    Downloaded(L"y", 11);
    EXPECT_EQ(Downloaders(), L"x;x;a;b;c") << "another size";
    EXPECT_TRUE(
        telvatest::DebugOutputHas(L"CTelvaDlg::HttpServerProgressCallback(18) File sizse/time not match("));
    SetRecord(10, 1700000003, L"a");
    Downloaded(L"y");
    EXPECT_EQ(Downloaders(), L"a") << "3 s apart";
    SetRecord(10, 1700000002, L"a");
    Downloaded(L"y");
    EXPECT_EQ(Downloaders(), L"y;a") << "2 s apart is the same version";

    // The name a special-character file has on the NAS shares the field: it stays.
    SetRecord(10, 1700000000, L"a?b:c.txt");
    Downloaded(L"y");
    EXPECT_EQ(Downloaders(), L"a?b:c.txt");
    SetRecord(10, 1700000000, L"");
    Downloaded(L"p;q");
    EXPECT_EQ(Downloaders(), L"") << "one id may not pass for two";
    Downloaded(L"");
    EXPECT_EQ(Downloaders(), L"") << "no taker noted";
}

} // namespace
} // namespace lanservertest
