// Share events and team folders of a connection folded into the lists of the sessions and
// the sharing centre.
#include "TelvaUtils.h"

#include "FakeSession.h"
#include "ScriptedShareManager.h"
#include "TestEnv.h"

namespace {

using telvatest::FakeSession;
using telvatest::ScriptedShareManager;

ShareEventRecord Event(UINT32 id, const wchar_t* target, int type, int status, const wchar_t* shareId,
                       const wchar_t* file) {
    ShareEventRecord e;
    e.unEventID = id;
    e.strTargetName = target;
    e.nEventType = type;
    e.nEventStatus = status;
    e.strShareID = shareId;
    e.strFile = file;
    return e;
}

TeamFolderRecord Own(const wchar_t* path) {
    TeamFolderRecord r;
    r.strPath = path;
    return r;
}

TeamFolderRecord Received(const wchar_t* teamPath, const wchar_t* label, const wchar_t* path,
                          std::vector<TeamFolderReceiver> receivers) {
    TeamFolderRecord r;
    r.strTeamFolderPath = teamPath;
    r.strLabel = label;
    r.strPath = path;
    r.receivers = std::move(receivers);
    return r;
}

// A connection with two home-sync pairs: the home folder itself in C:\Sync and its "Away"
// folder in C:\SyncX.
class TeamFolderTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_home.SetPair(L"C:\\Sync", L"/home/.Telva");
        m_home.m_bShareRoot = TRUE;
        m_away.SetPair(L"C:\\SyncX", L"/home/.Telva/Away");
        m_away.m_bShareRoot = TRUE;
        m_away.m_strShareSubPath = L"/Away";
        m_connection = &m_home.Connection();
        m_connection->AddSession(&m_away);
        m_connection->AddSession(&m_home);
        m_connection->m_strUserName = L"ann";
        m_connection->m_pShareManager = &m_shares;
        m_connection->m_nasRecord.hConnection = reinterpret_cast<HANDLE>(0x77);
        wcscpy(m_connection->m_nasRecord.szPath, L"https://nas:5001");
    }

    struct Lists {
        int count = -5, own = -5, shared = -5;
        std::vector<TeamFolderRecord> folders;
        std::vector<CString> acceptedHomes, acceptedLinks, allHomes, allLinks;
    };
    int Update(Lists& l, ISessionService* session = nullptr, LONG* cancel = nullptr) {
        return TelvaUtils::UpdateTeamFolderInfo(m_connection, cancel, l.count, l.folders, l.acceptedHomes,
                                                l.acceptedLinks, l.allHomes, l.allLinks, l.own, l.shared,
                                                session);
    }
    static std::vector<std::wstring> LocalPaths(const Lists& l) {
        std::vector<std::wstring> paths;
        for (const TeamFolderRecord& f : l.folders)
            paths.push_back(f.strLocalPath.GetString());
        return paths;
    }
    static std::vector<std::wstring> Texts(const std::vector<CString>& list) {
        std::vector<std::wstring> texts;
        for (const CString& t : list)
            texts.push_back(t.GetString());
        return texts;
    }

    FakeSession m_home;
    FakeSession m_away;
    telvatest::FakeConnection* m_connection = nullptr;
    ScriptedShareManager m_shares;
};

using Strings = std::vector<std::wstring>;

TEST_F(TeamFolderTest, ShareEventsFoldIntoOneEntryPerSharedFolder) {
    m_shares.m_events = {
        Event(1, L"bob", 4, 5, L"S1", L"/home/.Telva/Docs/Plans"),
        Event(2, L"", 4, 1, L"s1", L"/home/.Telva/Docs/Plans"), // withdrawn: not counted
        Event(3, L"carl", 4, 5, L"S1", L"/home/.Telva/Docs/Plans"),
        Event(4, L"dora", 8, 8, L"S2", L"/home/Public/Elsewhere"), // no ".Telva": only counted
        Event(0, L"", 8, 8, L"S3", L"/home/.Telva/NoId"),          // the manager drops it
    };
    int count = -1;
    std::vector<ShareEventFolder> folders;
    EXPECT_EQ(TelvaUtils::UpdateEventInfo(m_connection, nullptr, count, folders), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].unEventID, 1u);
    EXPECT_EQ(folders[0].nEventCount, 2);
    EXPECT_EQ(folders[0].strTargetName, L"carl");
    EXPECT_EQ(folders[0].nEventStatus, 5);
    EXPECT_EQ(folders[0].strRelativePath, L"Docs\\Plans");
    EXPECT_EQ(folders[0].strLocalPath, L"C:\\Sync\\Docs\\Plans");

    m_shares.m_eventsResult = 50;
    EXPECT_EQ(TelvaUtils::UpdateEventInfo(m_connection, nullptr, count, folders), 50);
    EXPECT_TRUE(folders.empty());

    LONG cancel = 0;
    m_shares.m_eventsResult = 0;
    m_shares.m_onQuery = [](LONG* c) { *c = 1; };
    EXPECT_EQ(TelvaUtils::UpdateEventInfo(m_connection, &cancel, count, folders), ERROR_OPERATION_ABORTED);

    m_connection->m_bTeamFolder = TRUE;
    const int asked = m_shares.m_eventQueries;
    EXPECT_EQ(TelvaUtils::UpdateEventInfo(m_connection, nullptr, count, folders), 0);
    EXPECT_EQ(m_shares.m_eventQueries, asked) << "a NAS with team folders has no share events to fold";
}

TEST_F(TeamFolderTest, OwnAndReceivedTeamFoldersWithTheirLinks) {
    m_connection->m_bTeamFolder = TRUE;
    m_shares.m_ownShares = {Own(L"/home/.Telva/Docs/Proj/"), Own(L"/home/Public/x"),
                            Own(L"/home/.Telva/Away/A")};
    m_shares.m_sharedWithMe = {
        Received(L"/.team_folder/abc123", L"Team A", L"/home/.Telva/Team A/",
                 {{L"bob", L"Elsewhere", 2, 32}, {L"ANN", L"Team A", 2, 32}}),
        Received(L"/.team_folder/def", L"", L"/x", {{L"ann", L"Inv", 1, 8}}),
        Received(L"/.team_folder/left", L"", L"/x", {{L"ann", L"Left", 1, 16}}),
        Received(L"/.team_folder/other", L"", L"/x", {{L"bob", L"Bob's", 1, 32}}),
        Received(L"/.team_folder/ghi/more/parts", L"", L"/home/.Telva/Deep/Named/", {{L"ann", L"", 2, 32}}),
    };
    Lists l;
    l.allLinks = {L"kept"};
    EXPECT_EQ(Update(l), 0);
    EXPECT_EQ(l.own, 0);
    EXPECT_EQ(l.shared, 0);
    EXPECT_EQ(l.count, 1) << "the one invitation";
    EXPECT_EQ(LocalPaths(l), (Strings{L"C:\\Sync\\Docs\\Proj", L"C:\\SyncX\\A", L"C:\\Sync\\Team A",
                                      L"C:\\Sync\\Inv", L"C:\\Sync\\Named"}));
    EXPECT_EQ(l.folders[0].strPath, L"Telva/Docs/Proj");
    EXPECT_EQ(l.folders[0].strSubPath, L"Docs/Proj");
    EXPECT_EQ(l.folders[2].strPath, L"Telva/Team A");
    EXPECT_EQ(l.folders[2].nStatus, 32);
    EXPECT_EQ(l.folders[3].nStatus, 8);
    // "/.team_folder/<id>" with or without more components gives "vtf://<id>/".
    EXPECT_EQ(Texts(l.acceptedLinks), (Strings{L"Team A\tvtf://abc123/", L"vtf://ghi/"}));
    EXPECT_EQ(Texts(l.acceptedHomes), (Strings{L"/home/.Telva/Team A/", L"/home/Telva/"}));
    EXPECT_EQ(Texts(l.allLinks), (Strings{L"kept", L"Team A\tvtf://abc123/", L"vtf://ghi/"}))
        << "the callers collect over several calls";
    for (const auto& q : m_shares.m_teamFolderQueries)
        EXPECT_EQ(q.engineConnection, reinterpret_cast<HANDLE>(0x77));
}

TEST_F(TeamFolderTest, ASessionKeepsOnlyTheFoldersInsideItsOwnFolder) {
    m_connection->m_bTeamFolder = TRUE;
    m_shares.m_ownShares = {Own(L"/home/.Telva/Docs"), Own(L"/home/.Telva/Away/A"), Own(L"/home/.Telva")};
    Lists l;
    EXPECT_EQ(Update(l, &m_home), 0);
    // C:\SyncX\A only begins with the characters of C:\Sync.
    EXPECT_EQ(LocalPaths(l), (Strings{L"C:\\Sync\\Docs", L"C:\\Sync"}));
    EXPECT_EQ(Update(l, &m_away), 0);
    EXPECT_EQ(LocalPaths(l), (Strings{L"C:\\SyncX\\A"}));
}

TEST_F(TeamFolderTest, AReceivedFolderMapsOnlyIntoASessionOfThatFolder) {
    m_connection->m_bTeamFolder = TRUE;
    m_shares.m_sharedWithMe = {Received(L"/.team_folder/t1", L"", L"/p", {{L"ann", L"Team A", 2, 32}})};
    FakeSession inside, beside;
    inside.m_strShareSubPath = L"/Team A/inner";
    beside.m_strShareSubPath = L"/Team AB";
    Lists l;
    EXPECT_EQ(Update(l, &inside), 0);
    EXPECT_EQ(LocalPaths(l), (Strings{L"C:\\Sync\\Team A"}));
    EXPECT_EQ(Update(l, &beside), 0);
    EXPECT_TRUE(l.folders.empty()) << "a folder whose name only begins with the same characters";
    EXPECT_EQ(l.acceptedLinks.size(), 0u);
    EXPECT_EQ(l.allLinks.size(), 2u) << "still one of all accepted team folders";
}

// The manager pages through the NAS's list itself: one question per kind, each taken whole.
TEST_F(TeamFolderTest, TeamFoldersAreAskedOncePerKindAndTakenWhole) {
    m_connection->m_bTeamFolder = TRUE;
    for (int i = 0; i < 25; ++i)
        m_shares.m_ownShares.push_back(Own((L"/home/.Telva/F" + std::to_wstring(i)).c_str()));
    Lists l;
    EXPECT_EQ(Update(l), 0);
    EXPECT_EQ(l.folders.size(), 25u) << "no folder twice";
    ASSERT_EQ(m_shares.m_teamFolderQueries.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m_shares.m_teamFolderQueries[i].first, 0) << i;
        EXPECT_EQ(m_shares.m_teamFolderQueries[i].end, 10) << i;
    }
    EXPECT_EQ(m_shares.m_teamFolderQueries[0].eventType, NRX_EVENT_TYPE_SHARE);
    EXPECT_EQ(m_shares.m_teamFolderQueries[1].eventType, NRX_EVENT_TYPE_SHARED);
}

TEST_F(TeamFolderTest, FailuresAndCancellation) {
    m_shares.m_ownShares = {Own(L"/home/.Telva/Docs")};
    Lists l;
    EXPECT_EQ(Update(l), -1) << "no team folders on this NAS";
    EXPECT_EQ(l.own, -1);
    EXPECT_TRUE(m_shares.m_teamFolderQueries.empty());

    m_connection->m_bTeamFolder = TRUE;
    m_shares.FailTeamFolders(NRX_EVENT_TYPE_SHARED, 59);
    EXPECT_EQ(Update(l), 59);
    EXPECT_EQ(l.own, 0);
    EXPECT_EQ(l.shared, 59);
    EXPECT_EQ(l.folders.size(), 1u) << "the own shares stay";

    m_shares.FailTeamFolders(NRX_EVENT_TYPE_SHARE, 2);
    EXPECT_EQ(Update(l), 2);
    EXPECT_EQ(l.shared, -1);

    m_shares.FailTeamFolders(NRX_EVENT_TYPE_SHARE, 0);
    m_shares.FailTeamFolders(NRX_EVENT_TYPE_SHARED, 0);
    LONG cancel = 0;
    m_shares.m_onQuery = [](LONG* c) { *c = 1; };
    EXPECT_EQ(Update(l, nullptr, &cancel), ERROR_OPERATION_ABORTED);
}

} // namespace

// Folder names and paths come from the NAS: one that would climb out of the pair's folder is
// passed over, the others are still listed.
TEST_F(TeamFolderTest, ANasNameOrPathThatLeadsOutOfThePairIsPassedOver) {
    m_connection->m_bTeamFolder = TRUE;
    m_shares.m_ownShares = {Own(L"/home/.Telva/../../etc"), Own(L"/home/.Telva/Docs/./x"), Own(L"/home/.Telva/Ok")};
    m_shares.m_sharedWithMe = {
        Received(L"/.team_folder/t1", L"", L"/p", {{L"ann", L"..", 2, 32}}),
        Received(L"/.team_folder/t2", L"", L"/p", {{L"ann", L"a\\..\\..\\b", 2, 32}}),
        Received(L"/.team_folder/t3", L"", L"/p", {{L"ann", L"C:", 2, 32}}),
        Received(L"/.team_folder/t4", L"", L"/p", {{L"ann", L"x/y", 2, 32}}),
        Received(L"/.team_folder/../t5", L"", L"/p", {{L"ann", L"Five", 2, 32}}),
        Received(L"/.team_folder/t6", L"", L"/p", {{L"ann", L"Team ..x", 2, 32}}),
    };
    Lists l;
    EXPECT_EQ(Update(l), 0);
    EXPECT_EQ(LocalPaths(l), (Strings{L"C:\\Sync\\Ok", L"C:\\Sync\\Team ..x"}));
    EXPECT_EQ(Texts(l.allLinks), (Strings{L"vtf://t6/"}));
}

// Only a folder named ".Telva" holds the home sync folder's shares: a NAS path where those
// letters begin a longer name ("/Public/.TelvaBackup/Docs") names no folder of the pair, and
// taking the rest of that name as one ("Backup\Docs") would mark and later unmark a folder of
// the user's as a team folder.
TEST_F(TeamFolderTest, ATelvaFolderNameIsAWholeComponentAndATeamFolderHasAName) {
    m_connection->m_bTeamFolder = TRUE;
    m_shares.m_ownShares = {Own(L"/Public/.TelvaBackup/Docs"), Own(L"/home/.Telva.old/Docs"),
                            Own(L"/home/x.Telva/Docs"), Own(L"/home/.Telva/Ok"), Own(L"/home/.Telva\\Bs")};
    m_shares.m_sharedWithMe = {
        Received(L"/.team_folder/t1", L"", L"/home/.TelvaX/Team", {{L"ann", L"", 2, 32}}),
        Received(L"/.team_folder/t2", L"", L"/home/.Telva/Team B", {{L"ann", L"", 2, 32}}),
        // No folder text and no name in the path: no name at all, which would be the pair's
        // own folder.
        Received(L"/.team_folder/t3", L"", L"/p", {{L"ann", L"", 2, 32}}),
    };
    Lists l;
    EXPECT_EQ(Update(l), 0);
    EXPECT_EQ(LocalPaths(l), (Strings{L"C:\\Sync\\Ok", L"C:\\Sync\\Bs", L"C:\\Sync\\Team B"}));
}
