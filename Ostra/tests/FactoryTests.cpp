// The connection factory: argument checks, the transport each type makes and the words it
// is given, the retried login, the proxy hand-back, and closing.
#include "OstraTestSupport.h"

namespace {

using namespace ostratest;

class Factory : public OstraTest {
protected:
    // OstraOpenConnection with every word distinct, so a test can tell where each went.
    int OpenWith(int type, DWORD flags, CVConnection** out, OstraProxyInfo* proxy = nullptr,
                 LPCWSTR url = L"https://nas:443/Sync") {
        // The words are named after their zero-based argument position: type is 0, flags 1, url 2,
        // L"w3" is 3 and so on. The numbers follow the same plan, so 12 and 27 are arguments 12
        // and 27; the context 0x31 sits at position 31 and is 49 in decimal. A word that lands in
        // the wrong place therefore tells where it came from.
        return OstraOpenConnection(type, flags, url, L"w3", L"w4", 5, L"w6", L"w7", L"w8", L"w9", L"w10",
                                   L"w11", 12, 13, L"w14", L"w15", L"w16", L"w17", nullptr, nullptr, L"w20",
                                   L"w21", L"w22", L"w23", L"w24", L"w25", nullptr, 27, nullptr, 0, m_notify,
                                   reinterpret_cast<LPVOID>(0x31), out, proxy, nullptr);
    }
    static void Notify(void*, LPCWSTR) {}
    OstraLoginNotifyProc m_notify = &Notify;
};

TEST_F(Factory, RefusesBadArgumentsWithoutMakingAnything) {
    CVConnection* out = nullptr;
    EXPECT_EQ(OpenWith(3, 0, &out), ERROR_INVALID_PARAMETER) << "type 3 is not used";
    EXPECT_EQ(OpenWith(6, 0, &out), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenWith(4, 0, &out, nullptr, L""), ERROR_INVALID_PARAMETER) << "an empty URL";
    EXPECT_EQ(OpenWith(4, 0, nullptr), ERROR_INVALID_PARAMETER) << "no out cell";
    // A made-up address with no object behind it: the factory has to refuse because the cell is
    // not null, without following the pointer, and has to leave the cell as it was.
    CVConnection* held = reinterpret_cast<CVConnection*>(0x1234);
    EXPECT_EQ(OpenWith(4, 0, &held), ERROR_INVALID_PARAMETER) << "an out cell already holding a connection";
    EXPECT_EQ(held, reinterpret_cast<CVConnection*>(0x1234));
    EXPECT_TRUE(LastMaker().empty()) << "no transport was asked";

    // Kept after the LastMaker check because this call does get as far as a maker, which then
    // answers null.
    NextConnection().makerReturnsNull = true;
    EXPECT_EQ(OpenWith(4, 0, &out), ERROR_NOT_ENOUGH_MEMORY) << "no object: 8";
    EXPECT_EQ(out, nullptr);
}

TEST_F(Factory, NasConnectionGetsItsNineteenWordsInOrder) {
    CVConnection* out = nullptr;
    ASSERT_EQ(OpenWith(4, 0, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(LastMaker(), "WebMan");
    // Numbers are expected as decimal text and pointers as "p:" plus their decimal value, so the
    // context 0x31 shows as p:49. Words 3, 4, 13, 24 and 25 are absent from the list: this maker
    // is not given them.
    const std::vector<std::wstring> expected = {
        L"w9",  L"w10", L"w11",
        L"w14", L"w15", L"w16",
        L"w17", L"12",  L"w20",
        L"w21", L"w22", L"5",
        L"w6",  L"w7",  L"w8",
        L"w23", L"27",  L"p:" + std::to_wstring(reinterpret_cast<uintptr_t>(m_notify)),
        L"p:49"};
    EXPECT_EQ(LastMakerWords(), expected);
    EXPECT_STREQ(OstraGetConnectionPathName(out), L"https://nas:443/Sync") << "Open was given the URL";
    EXPECT_EQ(OstraCloseConnection(out, 0), 0);
    EXPECT_EQ(DeletedConnections(), 1);
}

TEST_F(Factory, EachTypeMakesItsTransport) {
    // Type 1 uses the proxy transport when either flag, 0x8 or 0x10, is set; with no flags it is
    // plain WinHttp.
    struct Case {
        int type;
        DWORD flags;
        const char* maker;
    } const cases[] = {
        {1, 0, "WinHttp"}, {1, 0x8, "WinHttpProxy"}, {1, 0x10, "WinHttpProxy"}, {2, 0, "WinInet"}};
    for (const auto& c : cases) {
        // Fresh on each round: the factory refuses a cell that is not null, and closing does not
        // clear this variable.
        CVConnection* out = nullptr;
        ASSERT_EQ(OpenWith(c.type, c.flags, &out), 0);
        EXPECT_EQ(LastMaker(), c.maker);
        // The proxy transport gets words 6 to 8, the same three that stand thirteenth to fifteenth
        // in the NAS list.
        if (std::string(c.maker) == "WinHttpProxy") {
            EXPECT_EQ(LastMakerWords(), (std::vector<std::wstring>{L"w6", L"w7", L"w8"}));
        }
        EXPECT_EQ(OstraCloseConnection(out, 0), 0);
    }
    CVConnection* local = nullptr;
    ASSERT_EQ(OpenWith(0, 0, &local, nullptr, W().c_str()), 0) << "a local folder as root";
    EXPECT_EQ(local->GetConnectionType(), 0);
    EXPECT_EQ(local->GetConnectionScheme(), 0);
    EXPECT_EQ(OstraCloseConnection(local, 0), 0);
    // The variable still holds the closed connection's address, which would make the next call
    // fail on its cell instead of on the missing folder.
    local = nullptr;
    EXPECT_EQ(OpenWith(0, 0, &local, nullptr, W("missing").c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(local, nullptr);
}

TEST_F(Factory, ARetriedLoginClosesOnceAndOpensOnceMore) {
    NextConnection().retryOnFirstOpen = true;
    // One result per Open: the first fails and is retried, the second succeeds, so the caller sees
    // just the 0.
    NextConnection().openResults = {OSTRA_ERROR_TELVA_DISABLE, 0};
    CVConnection* out = nullptr;
    ASSERT_EQ(OpenWith(4, 0, &out), 0) << "the second Open counts";
    EXPECT_EQ(Calls().open, 2);
    EXPECT_EQ(Calls().close, 1);
    // The close between the two tries passes 0. The 7 further down is the caller's own word, so
    // closeWord holds that of the latest close.
    EXPECT_EQ(Calls().closeWord, 0);
    EXPECT_EQ(OstraCloseConnection(out, 7), 0);
    EXPECT_EQ(Calls().closeWord, 7);
}

TEST_F(Factory, ProxyAuthenticationHandsBackTheProxyAndNoConnection) {
    NextConnection().openResults = {OSTRA_ERROR_PROXY_AUTH_REQ};
    OstraProxyInfo proxy{};
    CVConnection* out = nullptr;
    EXPECT_EQ(OpenWith(4, 0, &out, &proxy), OSTRA_ERROR_PROXY_AUTH_REQ);
    EXPECT_EQ(out, nullptr);
    EXPECT_STREQ(proxy.szProxyServer, L"proxy.example:3128");
    EXPECT_EQ(DeletedConnections(), 1) << "the failed object is deleted";

    // The failure left out null, so the same cell can be passed again. The getProxyInfo count
    // below covers both calls and must stay at 1.
    NextConnection().openResults = {OSTRA_ERROR_USER_NO_EXIST};
    EXPECT_EQ(OpenWith(4, 0, &out, &proxy), OSTRA_ERROR_USER_NO_EXIST) << "NAS codes come back unchanged";
    EXPECT_EQ(Calls().getProxyInfo, 1) << "only -21 asks for the proxy";
}

TEST_F(Factory, AFailingCloseKeepsTheConnection) {
    NextConnection().closeResult = ERROR_ACCESS_DENIED;
    CVConnection* out = nullptr;
    ASSERT_EQ(OpenWith(4, 0, &out), 0);
    EXPECT_EQ(OstraCloseConnection(out, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeletedConnections(), 0);
    // The open object carries its own script, so its close result is changed there and the same
    // object can be closed a second time.
    static_cast<ScriptedConnection*>(out)->script.closeResult = 0;
    EXPECT_EQ(OstraCloseConnection(out, 0), 0) << "the caller may close it again";
    EXPECT_EQ(DeletedConnections(), 1);
    EXPECT_EQ(OstraCloseConnection(nullptr, 0), ERROR_INVALID_PARAMETER);
}

TEST_F(Factory, LanPeerConnectionsComeFromTheSecondFactory) {
    CVConnection* out = nullptr;
    auto open2 = [&](int type, CVConnection** cell) {
        // Here the words are numbered from one, with type as argument 1, so L"t8" is the eighth
        // and L"t20" the twentieth.
        return OstraOpenConnection2(type, L"wss://peer:5001", L"/a.txt", 1, 2, 3, 0, L"t8", L"t9", L"t10",
                                    L"t11", L"t12", L"t13", L"t14", "uid", "key", 128, 42, nullptr, L"t20",
                                    L"t21", L"t22", nullptr, cell);
    };
    EXPECT_EQ(open2(4, &out), ERROR_INVALID_PARAMETER) << "only type 5";
    ASSERT_EQ(open2(5, &out), 0);
    EXPECT_EQ(LastMaker(), "WebSocket");
    // Eleven words reach the maker: 42, the eighteenth argument, moves to the end, while "uid",
    // "key" and 128 are not among them.
    EXPECT_EQ(LastMakerWords(), (std::vector<std::wstring>{L"t8", L"t9", L"t10", L"t11", L"t12", L"t13",
                                                           L"t14", L"t20", L"t21", L"t22", L"42"}));
    EXPECT_STREQ(OstraGetConnectionPathName(out), L"wss://peer:5001");
    // The refusal must leave the first connection open and in the cell, since the next line closes
    // it.
    EXPECT_EQ(open2(5, &out), ERROR_INVALID_PARAMETER) << "the cell holds a connection";
    EXPECT_EQ(OstraCloseConnection(out, 0), 0);

    NextConnection().openResults = {1201};
    // Cleared by hand after the close, or the cell check would answer before the scripted 1201
    // could.
    out = nullptr;
    EXPECT_EQ(open2(5, &out), 1201);
    EXPECT_EQ(out, nullptr);
}

} // namespace
