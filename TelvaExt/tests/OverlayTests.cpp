// The four overlay objects as Explorer asks them, against the scripted main program: which
// state selects which overlay, the one question that serves all four, the paths never
// asked about, and the pipe that breaks and comes back.
#include "ExtHostTest.h"
#include "ExtServer.h"
#include "ScriptedPipeServer.h"
#include "TelvaCachePipe.h"

namespace {

using telvatest::PipeAnswer;
using telvatest::ScriptedPipeServer;

// The host creates the four overlay objects, and a scripted server plays the main program and
// counts its requests. An object shows its overlay only if the path lies in a listed folder and
// the server answers with its state. Each test starts the server itself, so one can also run
// without it.
class OverlayTest : public ExtHostTest {
protected:
    void SetUp() override {
        ExtHostTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(L"C:\\Sync", nullptr)) << GetLastError();
        ASSERT_TRUE(CreateDirectoryW(L"C:\\Other", nullptr)) << GetLastError();
        // Both files have to exist, so that a later "0000" for b.txt comes from its folder and not
        // from a missing item.
        for (const wchar_t* file : {L"C:\\Sync\\a.txt", L"C:\\Other\\b.txt"}) {
            HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
            CloseHandle(h);
        }
        SetList(L"C:\\Sync");
        ASSERT_TRUE(Start());
        ASSERT_EQ(Host().RegisterServer(), S_OK);
        const std::vector<std::wstring> ids = IniOverlays();
        // The index in m_overlay is the kind, and the tests rely on this order when they expect
        // "1000" or pick m_overlay[2].
        for (int kind = 0; kind < 4; ++kind)
            ASSERT_EQ(Host().Create(Clsid(ids[kind]), nullptr, IID_IShellIconOverlayIdentifier,
                                    m_overlay[kind].Out()),
                      S_OK);
    }
    void TearDown() override {
        // googletest runs TearDown even after a failed SetUp, so some slots may be empty. The
        // objects are released by hand, before the server and the base class go, because the
        // members' own destructors run only after TearDown.
        for (auto& overlay : m_overlay)
            if (overlay.p) {
                overlay.p->Release();
                overlay.p = nullptr;
            }
        m_server.Stop();
        ExtHostTest::TearDown();
    }

    static void SetList(const std::wstring& value) {
        // REG_SZ data is counted in bytes and includes the closing zero: C:\Sync has 7 characters,
        // so 16 bytes are written.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva", L"ShowOverlayPathList", REG_SZ,
                                  value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // The four objects' answers for a path: "1" for S_OK, "0" for S_FALSE.
    std::string Answers(const wchar_t* path) {
        std::string answers;
        for (auto& overlay : m_overlay) {
            const HRESULT hr = overlay->IsMemberOf(path, 0);
            // A result that is neither S_OK nor S_FALSE becomes '?', which matches no expected
            // string.
            answers += hr == S_OK ? '1' : hr == S_FALSE ? '0' : '?';
        }
        return answers;
    }
    size_t Asked() const { return m_server.Requests().size(); }

    Held<IShellIconOverlayIdentifier> m_overlay[4];
    ScriptedPipeServer m_server{BuildCachePipeName()};
};

TEST_F(OverlayTest, EachStateSelectsOneOverlayWithOneQuestionForAllFour) {
    const int priorities[4] = {3, 1, 0, 2};
    for (int kind = 0; kind < 4; ++kind) {
        int priority = -9;
        EXPECT_EQ(m_overlay[kind]->GetPriority(&priority), S_OK);
        EXPECT_EQ(priority, priorities[kind]) << "kind " << kind;
    }
    ASSERT_TRUE(m_server.Start());
    struct Case {
        int state;
        const char* answers;
    };
    // The digits stand in the order of the kinds: state 3 selects kind 0, state 1 selects kind 2.
    // States 0 and 7 select none, yet still cost one request.
    const Case cases[] = {{3, "1000"}, {2, "0100"}, {1, "0010"}, {4, "0001"}, {0, "0000"}, {7, "0000"}};
    for (const Case& c : cases) {
        m_server.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{c.state});
        const size_t before = Asked();
        EXPECT_EQ(Answers(L"C:\\Sync\\a.txt"), c.answers) << "state " << c.state;
        EXPECT_EQ(Asked(), before + 1) << "state " << c.state << ": the first object asks for all four";
    }
    // The others asking in another order are answered from the same answer, yes or no.
    m_server.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{1});
    const size_t before = Asked();
    // This path differs from that of the next two calls only in case, and its answer still serves
    // them. State 1 belongs to kind 2, so object 0 says no although it was the one to ask.
    EXPECT_EQ(m_overlay[0]->IsMemberOf(L"c:\\sync\\A.TXT", 0), S_FALSE)
        << "the object that asked last asks anew";
    EXPECT_EQ(m_overlay[2]->IsMemberOf(L"C:\\Sync\\a.txt", 0), S_OK);
    EXPECT_EQ(m_overlay[3]->IsMemberOf(L"C:\\Sync\\a.txt", 0), S_FALSE);
    EXPECT_EQ(Asked(), before + 1);

    const auto seen = m_server.Requests();
    EXPECT_EQ(seen.back().command, TELVA_PIPE_SYNC_STATE);
    EXPECT_EQ(seen.back().path, u"c:\\sync\\A.TXT") << "the path as Explorer gave it";
}

TEST_F(OverlayTest, TheMonitoredFolderMatchesAndPathsOutsideAreNeverAsked) {
    ASSERT_TRUE(m_server.Start());
    // With state 2 set, a path asked about by mistake would show "0100", so the "0000" answers
    // below also speak for the folder check.
    m_server.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{2});
    EXPECT_EQ(Answers(L"C:\\Sync"), "0100") << "the folder itself lies in its own folder";
    EXPECT_EQ(m_server.Requests().back().path, u"C:\\Sync") << "asked without the added backslash";
    const size_t before = Asked();
    EXPECT_EQ(Answers(L"C:\\Other\\b.txt"), "0000");
    EXPECT_EQ(Answers(L"C:\\Syncing\\x.txt"), "0000") << "a missing item";
    EXPECT_EQ(Answers(L""), "0000");
    EXPECT_EQ(m_overlay[0]->IsMemberOf(nullptr, 0), S_FALSE);
    EXPECT_EQ(Asked(), before) << "nothing outside the folders reaches the main program";
}

TEST_F(OverlayTest, WithoutTheMainProgramNoOverlayAndABrokenPipeReadsTheListsAgain) {
    // The failure is not kept: the same path gets its overlay below as soon as the server runs.
    EXPECT_EQ(Answers(L"C:\\Sync\\a.txt"), "0000") << "no server";

    ASSERT_TRUE(m_server.Start());
    m_server.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{3});
    EXPECT_EQ(Answers(L"C:\\Sync\\a.txt"), "1000");
    m_server.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{-1, L"", 0, false, true});
    EXPECT_EQ(m_overlay[0]->IsMemberOf(L"C:\\Sync\\a.txt", 0), S_FALSE) << "the connection dropped";

    // Without a change stamp only the broken pipe makes the object read the lists again.
    SetList(L"C:\\Other");
    m_server.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{3});
    const size_t connections = m_server.Connections();
    // b.txt lies outside the old list, so S_OK needs both the new list and state 3, which selects
    // kind 0.
    EXPECT_EQ(m_overlay[0]->IsMemberOf(L"C:\\Other\\b.txt", 0), S_OK);
    EXPECT_GT(m_server.Connections(), connections) << "a new connection";
    EXPECT_EQ(m_overlay[1]->IsMemberOf(L"C:\\Other\\b.txt", 0), S_FALSE)
        << "another object keeps its lists until it sees a new stamp or a broken pipe itself";
}

} // namespace
