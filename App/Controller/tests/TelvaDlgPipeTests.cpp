// The shell extension's pipe as a client meets it: one 4100-byte reply per request, the
// command table over fake pairs, the commands posted to the controller's window, the
// transport (its name, other users, several clients, a client that goes) and the change
// stamp written at each connection.
#include "FakePairsFixture.h"
#include "ShareUserThread.h"

#include "InstanceThread.h"
#include "ScriptChild.h"
#include "ScriptedShareManager.h"
#include "TelvaConnection.h"
#include "TelvaPipeProtocol.h"

#include "FileMapping.h"
#include "Text.h"

#include <cstring>
#include <thread>
#include <unistd.h>

namespace configtest {
namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;

// A client of the pipe speaking the records as the extension does; every wait is bounded.
class PipeClient {
public:
    explicit PipeClient(const CString& name) {
        for (int i = 0; i < 2000 && m_pipe == INVALID_HANDLE_VALUE; ++i) {
            m_pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (m_pipe == INVALID_HANDLE_VALUE)
                usleep(5000);
        }
        if (m_pipe != INVALID_HANDLE_VALUE) {
            DWORD mode = PIPE_READMODE_MESSAGE;
            SetNamedPipeHandleState(m_pipe, &mode, nullptr, nullptr);
        }
    }
    ~PipeClient() { Close(); }
    bool IsOpen() const { return m_pipe != INVALID_HANDLE_VALUE; }
    void Close() {
        if (m_pipe != INVALID_HANDLE_VALUE)
            CloseHandle(m_pipe);
        m_pipe = INVALID_HANDLE_VALUE;
    }
    // Sends `bytes` of the request and reads one reply message: its size, 0 when none came.
    DWORD Send(const TelvaPipeRequest& request, TelvaPipeReply& reply,
               DWORD bytes = sizeof(TelvaPipeRequest)) {
        DWORD written = 0;
        if (!WriteFile(m_pipe, &request, bytes, &written, nullptr))
            return 0;
        for (int i = 0; i < 10000; ++i) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &waiting, nullptr))
                return 0;
            if (waiting)
                break;
            usleep(1000);
        }
        char buffer[sizeof(TelvaPipeReply) + 64];
        DWORD read = 0;
        if (!ReadFile(m_pipe, buffer, sizeof(buffer), &read, nullptr))
            return 0;
        std::memcpy(&reply, buffer, std::min<size_t>(read, sizeof(reply)));
        return read;
    }
    // Sends one request and reads nothing back (a client that stopped reading its replies).
    bool Post(int32_t command) {
        TelvaPipeRequest request;
        std::memset(&request, 0, sizeof(request));
        request.nCommand = command;
        DWORD written = 0;
        return WriteFile(m_pipe, &request, sizeof(request), &written, nullptr) && written == sizeof(request);
    }
    TelvaPipeReply Ask(int32_t command, const std::wstring& path = L"", int32_t param = 0) {
        TelvaPipeRequest request;
        std::memset(&request, 0, sizeof(request));
        request.nCommand = command;
        request.nParam = param;
        const std::u16string units = win32::WideToUtf16(path);
        std::memcpy(request.szPath, units.data(), std::min<size_t>(units.size(), 260) * sizeof(char16_t));
        TelvaPipeReply reply;
        std::memset(&reply, 0xCC, sizeof(reply));
        m_lastSize = Send(request, reply);
        return reply;
    }
    DWORD m_lastSize = 0;

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

std::wstring Text(const TelvaPipeReply& reply) {
    size_t n = 0;
    while (n < 2048 && reply.szText[n])
        ++n;
    return win32::Utf16ToWide(std::u16string_view(reply.szText, n));
}

class PipeServerTest : public FakePairsTest {
protected:
    void SetUp() override {
        FakePairsTest::SetUp();
        CreateWindow();
        m_local = ScratchFolder("local");
        m_other = ScratchFolder("other");
        ASSERT_TRUE(m_dlg->StartPipeServer());
    }
    void TearDown() override {
        m_dlg->StopPipeServer();
        FakePairsTest::TearDown();
    }
    CString Win(const std::string& posix) const { return CString(win32::PosixToWindowsPath(posix).c_str()); }
    // A pair on the local scratch folder.
    FakeSession* Pair(UINT32 connection, UINT32 id, const std::string& folder) {
        FakeConnection* owner =
            m_dlg->m_ConnectionArray.GetCount() >= static_cast<int>(connection)
                ? static_cast<FakeConnection*>(m_dlg->m_ConnectionArray.GetAt(connection - 1))
                : AddConnection(connection);
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = connection;
        pair.nEnable = 1;
        pair.strMonitoredPath = Win(folder);
        owner->AddSession(pair);
        return static_cast<FakeSession*>(owner->GetSessionByID(id));
    }
    // Handles what was posted to the controller until the condition holds (bounded).
    template <class F> bool RunUntil(F done) {
        for (int i = 0; i < 2000; ++i) {
            RunMessages();
            if (done())
                return true;
            usleep(1000);
        }
        return false;
    }
    std::string m_local, m_other;
};

TEST_F(PipeServerTest, EveryReplyIsOneRecordAndTheCommandTableAnswersWithoutAPair) {
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    const std::wstring outside = Win(m_other).GetString();
    const struct {
        int32_t command;
        std::wstring path;
        int32_t result;
    } cases[] = {
        {3, L"", -1}, // no such command
        {4, L"", 1},       {4, L"C:\\whatever", 1},
        {1, L"", -1},      {2, L"", -1},
        {7, L"", -1},      {18, L"", -1},
        {19, L"", -1},     {20, L"", -1},
        {21, L"", -1},     {25, L"", -1},
        {34, L"", -1},     {56, L"", -1},
        {6, L"", 0},       {33, L"", 0},
        {35, L"", 0},      {51, outside, -1},
        {52, outside, 0},  {53, outside, 0},
        {17, outside, -1}, {1, outside, 0}, // no pair answers
        {23, outside, 0},  {54, L"", 0},
    };
    for (const auto& c : cases) {
        const TelvaPipeReply reply = client.Ask(c.command, c.path);
        EXPECT_EQ(client.m_lastSize, sizeof(TelvaPipeReply)) << "command " << c.command;
        EXPECT_EQ(reply.nResult, c.result) << "command " << c.command;
    }
    EXPECT_TRUE(RunMessages().empty()) << "nothing is posted for an empty path";
}

TEST_F(PipeServerTest, MenuTextsComeFromTheProgramsStringsAndAnIndexWithoutOneKeepsTheLastText) {
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    TelvaPipeReply reply = client.Ask(22, L"", 10);
    EXPECT_EQ(reply.nResult, -1);
    EXPECT_EQ(Text(reply), L"") << "a fresh connection's text is all zero";
    EXPECT_EQ(reply.szText[2047], 0);
    reply = client.Ask(22, L"", 2);
    EXPECT_EQ(reply.nResult, -1);
    EXPECT_EQ(Text(reply), L"Share the link");
    for (int32_t index : {10, 0, 20, -1}) {
        reply = client.Ask(22, L"", index);
        EXPECT_EQ(reply.nResult, -1);
        EXPECT_EQ(Text(reply), L"Share the link") << "index " << index << " leaves the text as it was";
    }
    EXPECT_EQ(Text(client.Ask(22, L"", 14)), L"Move to ") << "its trailing blank is part of it";
}

TEST_F(PipeServerTest, PairQueriesAnswerForTheirPathsAndCommandsArePostedWithACopyOfThePath) {
    FakeSession* first = Pair(1, 1, m_local);
    first->m_nShellState = 4;
    first->m_nShellArchived = 3;
    first->m_nShellExcluded = 1;
    ASSERT_TRUE(CreateDirectoryW(Win(m_local + "/d"), nullptr));
    const std::wstring inside = Win(m_local + "/d").GetString();
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Ask(1, inside).nResult, 4);
    EXPECT_EQ(client.Ask(8, inside).nResult, 3);
    EXPECT_EQ(client.Ask(23, inside).nResult, 1);

    // The pair's mode: -1 without a pair, 0 space saving, 2 smart delete, 1 otherwise.
    auto* connection = static_cast<FakeConnection*>(m_dlg->m_ConnectionArray.GetAt(0));
    EXPECT_EQ(client.Ask(17, inside).nResult, 1);
    connection->m_nSyncModeType = 2;
    EXPECT_EQ(client.Ask(17, inside).nResult, 2);
    first->m_bSpaceSaving = TRUE;
    EXPECT_EQ(client.Ask(17, inside).nResult, 0);

    // Whether the NAS keeps versions of the path: only for a pair at a share's root on a
    // connection whose share database is ready, and as the pair's NAS allows it.
    const struct {
        BOOL database, root, allowed;
        int32_t result;
    } versions[] = {
        {TRUE, TRUE, TRUE, 1}, {FALSE, TRUE, TRUE, 0}, {TRUE, FALSE, TRUE, 0}, {TRUE, TRUE, FALSE, 0}};
    for (const auto& v : versions) {
        connection->m_bShareDatabaseReady = v.database;
        first->m_bShareRoot = v.root;
        first->m_bShellRequestAllowed = v.allowed;
        EXPECT_EQ(client.Ask(TELVA_PIPE_HAS_VERSIONS, inside).nResult, v.result)
            << v.database << v.root << v.allowed;
    }
    EXPECT_EQ(client.Ask(TELVA_PIPE_HAS_VERSIONS, Win(m_other).GetString()).nResult, 0) << "no pair";

    for (int32_t command : {9, 16, 18, 19, 20, 21})
        EXPECT_EQ(client.Ask(command, inside).nResult, -1);
    ASSERT_TRUE(RunUntil([&] { return first->ShellCommands().size() == 6; }))
        << "16 restores folders only: the path is a folder, so every command reaches the pair";
    const std::vector<std::pair<int, CString>> expected = {{9, inside.c_str()},  {16, inside.c_str()},
                                                           {18, inside.c_str()}, {19, inside.c_str()},
                                                           {20, inside.c_str()}, {21, inside.c_str()}};
    EXPECT_EQ(first->ShellCommands(), expected);
}

// The pipe over a real connection (its pairs fake ones), listed in the window.
class RealConnectionPipeTest : public PipeServerTest {
protected:
    void SetUp() override {
        PipeServerTest::SetUp();
        ConnectionLinkInfo settings;
        settings.unConnectionID = 1;
        settings.nEnabled = 1;
        settings.strServerName = L"nas";
        settings.strRegPath = L"SOFTWARE\\Vorn\\Telva\\ConnectionInfo\\1";
        settings.strPCName = L"PC-1";
        settings.strIPAddress = L"127.0.0.1";
        settings.strNasID = L"uid-1";
        settings.strNasSUID = L"nas-1";
        settings.strLocalUserID = L"local-1";
        settings.strUserName = L"ann";
        m_connection.reset(static_cast<CTelvaConnection*>(m_dlg->GetServices()->NewConnection()));
        ASSERT_TRUE(m_connection->Open(&settings, 1));
        m_connection->m_pShareManager = &m_share;
        m_connection->m_bCheckNASUserUID = FALSE;
        m_dlg->m_ConnectionArray.Add(1, m_connection.get());
    }
    void TearDown() override {
        // The window lets the connection go before the test's share manager does.
        m_dlg->StopPipeServer();
        m_dlg->m_ConnectionArray.RemoveAll();
        m_connection.reset();
        PipeServerTest::TearDown();
    }
    FakeSession* AddPair(UINT32 id, const CString& share, const std::string& folder) {
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strShareFolderPath = share;
        pair.strMonitoredPath = Win(folder);
        return static_cast<FakeSession*>(m_connection->AddSession(pair));
    }
    telvatest::FakeSessionFactory m_sessions;
    telvatest::ScriptedShareManager m_share;
    std::unique_ptr<CTelvaConnection> m_connection;
};

TEST_F(RealConnectionPipeTest, AHomePairHasVersionsOnceItsConnectionsStatusCheckSawBothDatabases) {
    CTelvaConnection* connection = m_connection.get();
    telvatest::ScriptedShareManager& share = m_share;
    auto* home = AddPair(1, L"/home/.Telva", m_local);
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(home->IsShareRoot());
    home->m_bShellRequestAllowed = TRUE;
    const std::wstring inside = Win(m_local).GetString();
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());

    EXPECT_EQ(client.Ask(TELVA_PIPE_HAS_VERSIONS, inside).nResult, 0) << "before the NAS answered";
    connection->GetNASStatus(nullptr, nullptr);
    EXPECT_EQ(client.Ask(TELVA_PIPE_HAS_VERSIONS, inside).nResult, 1);
    share.m_statusResult = 53;
    connection->GetNASStatus(nullptr, nullptr);
    EXPECT_EQ(client.Ask(TELVA_PIPE_HAS_VERSIONS, inside).nResult, 1) << "a NAS that did not answer";
    share.m_statusResult = 0;
    share.m_status.bShareDBExists = 0;
    connection->GetNASStatus(nullptr, nullptr);
    EXPECT_EQ(client.Ask(TELVA_PIPE_HAS_VERSIONS, inside).nResult, 0) << "the share database went missing";
}

TEST_F(RealConnectionPipeTest, APairRemovedWhileAShellCommandAsksItLivesUntilTheCommandEnds) {
    m_share.m_status.bShareDBExists = 1;
    m_connection->GetNASStatus(nullptr, nullptr);
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    UINT32 id = 0;
    for (int32_t command : {TELVA_PIPE_PAIR_MODE, TELVA_PIPE_HAS_VERSIONS}) {
        SCOPED_TRACE(command);
        FakeSession* pair = AddPair(++id, L"/home/.Telva", m_local);
        ASSERT_NE(pair, nullptr);
        auto destroyed = std::make_shared<std::atomic<bool>>(false);
        pair->m_pDestroyed = destroyed;
        bool removed = false, destroyedMeanwhile = false;
        // The pair is taken out (on another thread it would be the window's removal) as the
        // command first asks it, between its look-up and its use.
        pair->m_onShellQuery = [&, pair] {
            if (removed)
                return;
            removed = true;
            m_connection->RemoveSyncPair(pair);
            destroyedMeanwhile = destroyed->load();
        };
        client.Ask(command, Win(m_local + "/inside").GetString());
        EXPECT_EQ(client.m_lastSize, sizeof(TelvaPipeReply));
        EXPECT_TRUE(removed) << "the command asked the pair";
        EXPECT_FALSE(destroyedMeanwhile) << "the command still held the pair it asks";
        EXPECT_TRUE(destroyed->load()) << "the last reference went with the command";
        EXPECT_EQ(client.Ask(command, Win(m_local + "/inside").GetString()).nResult,
                  command == TELVA_PIPE_PAIR_MODE ? -1 : 0)
            << "the next command finds no pair";
    }
}

// Command 2 shares a folder with users through the program's own windows: its thread asks
// the NAS about the folder and opens the share-to-users dialog; the program's end closes it
// and waits for the thread.
TEST_F(PipeServerTest, ShareFolderOpensTheProgramsShareToUsersDialogAndTheEndClosesIt) {
    FakeSession* pair = Pair(1, 1, m_local);
    auto* connection = static_cast<FakeConnection*>(m_dlg->m_ConnectionArray.GetAt(0));
    telvatest::ScriptedShareManager sharing;
    connection->m_pShareManager = &sharing;
    ShareFolderRecord notShared;
    notShared.strShareID = L"---";
    sharing.SetShareFolder(L"/Public/Sync/Docs", 0, notShared);
    wcsncpy(pair->GetMonitoredPathInfo()->szConnectPath, Win(m_local) + L"\\", SYNC_PATH_INFO_PATH_CHARS - 1);
    wcsncpy(pair->GetDestPathInfo()->szConnectPath, L"/Public/Sync/", SYNC_PATH_INFO_PATH_CHARS - 1);
    pair->GetDestPathInfo()->wPathSymbol = L'/';
    ASSERT_TRUE(CreateDirectoryW(Win(m_local + "/Docs"), nullptr));
    ASSERT_EQ(m_dlg->FindSessionByPath(Win(m_local + "/Docs")), pair);
    m_window->SetSessionValid(pair, true);
    ASSERT_EQ(TelvaGetShellDialogs(), nullptr);
    m_dlg->RegisterPromptDialogs();
    ASSERT_NE(TelvaGetShellDialogs(), nullptr);

    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    client.Ask(TELVA_PIPE_SHARE_FOLDER, Win(m_local + "/Docs").GetString());
    CShareUserThread* thread = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        thread = dynamic_cast<CShareUserThread*>(m_dlg->m_pShareUserUIThread.load());
        return thread && thread->GetDialog() && thread->GetDialog()->GetSafeHwnd();
    })) << "the share-to-users dialog opens";
    EXPECT_EQ(sharing.m_shareFolderQueries, std::vector<std::wstring>{L"/Public/Sync/Docs"});
    EXPECT_EQ(thread->m_strPath, Win(m_local + "/Docs"));

    m_dlg->CloseShareLinkThread(nullptr, L"OnDestroy");
    EXPECT_EQ(m_dlg->m_pShareUserUIThread.load(), nullptr);
}

TEST_F(PipeServerTest, AnAutoPlayDriveWithoutCameraFolderIsLogged) {
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    const CString drive = Win(m_other) + L"\\";
    EXPECT_EQ(client.Ask(5, drive.GetString()).nResult, -1);
    EXPECT_EQ(
        Logged(L"CInstanceThread::CreatePipe DCIM not found(" + std::wstring(drive.GetString()) + L"DCIM)"),
        1)
        << "no doubled separator after a drive path ending with one";
}

TEST_F(PipeServerTest, ListFilesOutsideTheExtensionsTemporaryFolderAreNeitherReadNorDeleted) {
    m_dlg->m_bCloudFilesSupported = TRUE;
    WCHAR temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::string victim = m_other + "/ext1.tmp";
    WriteFile(victim, "precious");
    WCHAR listName[MAX_PATH + 1] = {};
    ASSERT_TRUE(GetTempFileNameW(temp, L"ext", 0, listName));
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    for (int32_t command : {34, 41, 48, 49})
        EXPECT_EQ(client.Ask(command, Win(victim).GetString()).nResult, -1);
    EXPECT_TRUE(std::filesystem::exists(victim)) << "a file the client names elsewhere stays";
    EXPECT_TRUE(m_dlg->IsShellListFile(listName));
    EXPECT_FALSE(m_dlg->IsShellListFile(Win(victim)));
    EXPECT_FALSE(m_dlg->IsShellListFile(CString(temp) + L"other.tmp"));
    EXPECT_FALSE(m_dlg->IsShellListFile(CString(temp) + L"sub\\ext2.tmp"));

    // The extension's own list is read whole and goes.
    const std::string bytes = win32::WideToUtf16LE(L"2\nC:\\A\na\tb\t");
    std::string posix;
    ASSERT_EQ(win32::MapWindowsPath(listName, posix), 0u);
    WriteFile(posix, bytes);
    EXPECT_EQ(m_dlg->ReadShellListFile(listName, FALSE), CString(L"2\nC:\\A\na\tb\t"));
    EXPECT_EQ(GetFileAttributesW(listName), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PipeServerTest, AShortRequestRunsNothingAndTheNextIsServed) {
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    TelvaPipeRequest request;
    std::memset(&request, 0, sizeof(request));
    request.nCommand = 4;
    TelvaPipeReply reply;
    EXPECT_EQ(client.Send(request, reply, 100), sizeof(TelvaPipeReply));
    EXPECT_EQ(reply.nResult, -1) << "a 100-byte request is no request";
    // The next full request is answered as usual.
    EXPECT_EQ(client.Ask(4).nResult, 1);
}

TEST_F(PipeServerTest, ClientsAreServedAtOnceEachConnectRenewsTheStampAndAClosedClientEndsItsThreads) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, TELVA_STAMP_MAPPING_NAME);
    // The controller's own block, as its start-up makes it.
    if (!mapping) {
        m_dlg->m_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               TELVA_STAMP_MAPPING_SIZE, TELVA_STAMP_MAPPING_NAME);
        m_dlg->m_pMappedView =
            MapViewOfFile(m_dlg->m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, TELVA_STAMP_MAPPING_SIZE);
    }
    ASSERT_NE(m_dlg->m_pMappedView, nullptr);
    {
        PipeClient first(CTelvaDlg::GetPipeName()), second(CTelvaDlg::GetPipeName());
        ASSERT_TRUE(first.IsOpen());
        ASSERT_TRUE(second.IsOpen());
        EXPECT_EQ(second.Ask(4).nResult, 1);
        EXPECT_EQ(first.Ask(4).nResult, 1);
        PipeClient third(CTelvaDlg::GetPipeName());
        ASSERT_TRUE(third.IsOpen()) << "a new instance waits for every further client";
        EXPECT_EQ(third.Ask(4).nResult, 1);
        const auto* stamp = static_cast<const char16_t*>(m_dlg->m_pMappedView);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(stamp[i] >= u'0' && stamp[i] <= u'9') << i;
        EXPECT_EQ(stamp[10], 0) << "ten digits, no terminator needed";
    }
    // The clients went: each worker's next look fails and its thread ends.
    // Each worker takes the clients' lock as it ends: the look holds it only for the look.
    bool ended = false;
    for (int i = 0; i < 5000 && !ended; ++i) {
        {
            std::lock_guard guard(m_dlg->m_PipeClientsLock);
            ended = true;
            for (const auto& client : m_dlg->m_PipeClientThreads)
                ended = ended && WaitForSingleObject(client.hThread, 0) == WAIT_OBJECT_0;
        }
        if (!ended)
            usleep(1000);
    }
    EXPECT_TRUE(ended);
}

TEST_F(PipeServerTest, TheStopEndsEveryClientAtOnceAlsoThoseThatReadNoReplies) {
    PipeClient reading(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(reading.IsOpen());
    ASSERT_EQ(reading.Ask(4).nResult, 1);
    // Far more replies than the pipe holds: each of these workers ends up held in its write.
    std::vector<std::unique_ptr<PipeClient>> deaf;
    for (int i = 0; i < 3; ++i) {
        deaf.push_back(std::make_unique<PipeClient>(CTelvaDlg::GetPipeName()));
        ASSERT_TRUE(deaf.back()->IsOpen());
        for (int request = 0; request < 100; ++request)
            ASSERT_TRUE(deaf.back()->Post(4)) << "the requests fit in the worker's side";
    }
    std::vector<HANDLE> threads;
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard guard(m_dlg->m_PipeClientsLock);
            if (m_dlg->m_PipeClientThreads.size() == 4) {
                for (const auto& client : m_dlg->m_PipeClientThreads) {
                    HANDLE copy = nullptr;
                    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), client.hThread, GetCurrentProcess(),
                                                &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
                    threads.push_back(copy);
                }
                break;
            }
        }
        usleep(1000);
    }
    ASSERT_EQ(threads.size(), 4u) << "a thread for each client";
    usleep(300000); // the workers of the deaf clients fill their pipes meanwhile

    const auto before = std::chrono::steady_clock::now();
    m_dlg->StopPipeServer();
    const auto took = std::chrono::steady_clock::now() - before;
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "no client's thread is left";
        CloseHandle(thread);
    }
    EXPECT_LT(took, std::chrono::seconds(2)) << "the stop waits for no client's reader";
    EXPECT_EQ(Logged(L"CTelvaDlg::StopPipeServer InstanceThread still running"), 0);
}

TEST_F(PipeServerTest, StampsRenewedByTheServerAndTheWindowAtOnceNeverRepeat) {
    // A block whose stamp is ahead of the clock: each renewal adds exactly one.
    char16_t block[TELVA_STAMP_MAPPING_SIZE / sizeof(char16_t)] = {};
    const std::u16string start = u"9000000000";
    std::copy(start.begin(), start.end(), block);
    void* const own = m_dlg->m_pMappedView;
    m_dlg->m_pMappedView = block;
    constexpr int kWriters = 8, kEach = 500;
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&] {
            for (int n = 0; n < kEach; ++n)
                m_dlg->WriteChangeStamp();
        });
    for (std::thread& writer : writers)
        writer.join();
    m_dlg->m_pMappedView = own;
    EXPECT_EQ(std::u16string(block, 10), u"9000004000") << "one new stamp for each renewal";
}

TELVA_CHILD(pipe_client_of_another_user) {
    // The parent's pipe name: the user's SID changes with the uid.
    const CString name = CTelvaDlg::GetPipeName();
    if (setgid(65534) != 0 || setuid(65534) != 0)
        return 20;
    HANDLE client = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return client == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 21;
}

TEST_F(PipeServerTest, ThePipeIsTheUsersAndAnotherUserIsRefused) {
    CString sid;
    ASSERT_TRUE(TelvaUtils::GetUserSidString(sid));
    EXPECT_EQ(CTelvaDlg::GetPipeName(), CString(L"\\\\.\\Pipe\\VornTelvaCache") + sid);
    if (geteuid() != 0)
        GTEST_SKIP() << "playing another user needs root";
    auto other = telvatest::StartChild("pipe_client_of_another_user");
    EXPECT_EQ(other.Wait(), 0) << "a client of another uid never reaches a request";
    // The server goes on for its own user.
    PipeClient client(CTelvaDlg::GetPipeName());
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Ask(4).nResult, 1);
}

} // namespace
} // namespace configtest
