// Sharing folders and answering shares against the emulator: what each operation sends and
// answers, the pages of team folders, events and domains, the path lock around a share
// change, and the local marks an unshare takes off once the NAS's job finished.
#include "ShareManagerFixture.h"

#include "FakeMainWindow.h"
#include "ShareManagerCall.h"
#include "FileBytes.h"
#include "Ini.h"
#include "NRXShareMembers.h"
#include "PathMap.h"
#include "TelvaUtils.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using sharingtest::ShareManagerTest;
using telvatest::NasFault;

// The pair: C:\Sync on the NAS's /Public/Sync, its view and cache trees in C:\Info.
class ShareTest : public ShareManagerTest {
protected:
    void SetUp() override {
        ShareManagerTest::SetUp();
        ASSERT_EQ(win32::MapWindowsPath(L"C:\\", m_c), 0u);
        for (const char* dir :
             {"Sync", "Sync/Docs", "Info", "Info/view", "Info/view/Docs", "Info/cache", "Info/cache/Docs"})
            ::mkdir((m_c + "/" + dir).c_str(), 0755);
        ::mkdir((m_folder + "/shares/Public/Sync/Docs").c_str(), 0755);
        session.SetPair(L"C:\\Sync", L"/Public/Sync", L"C:\\Info\\view", L"C:\\Info\\cache");
        session.m_strLocalSyncPath = L"C:\\Sync\\";
        session.m_strNasRootPath = L"/Public/Sync";
        connection.AddSession(&session);
    }

    void Mark(const std::string& rel) { std::ofstream(m_c + "/" + rel + "/.telva_sn") << "S1"; }
    bool Exists(const std::string& rel) const {
        struct stat st;
        return ::lstat((m_c + "/" + rel).c_str(), &st) == 0;
    }
    // An own team folder on the NAS, shared with bo.
    CString Share(const CString& localPath = L"C:\\Sync\\Docs") {
        CString pid;
        int shareError = -5;
        EXPECT_EQ(
            manager.ShareTo(&session, L"/Public/Sync/Docs", localPath, {L"bo"}, pid, &shareError, nullptr),
            0);
        EXPECT_EQ(shareError, 0);
        EXPECT_FALSE(pid.IsEmpty());
        std::vector<TeamFolderRecord> own;
        EXPECT_EQ(manager.GetTeamFolders(NRX_EVENT_TYPE_SHARE, L"", L"", 0, 10, own, nullptr, nullptr), 0);
        return own.empty() ? CString() : own.back().strShareID;
    }
    NasFault Body(const std::string& func, const std::string& body, int count = 1) const {
        return Reply(func, body, count);
    }
    // The requests go through the web file manager, as on a NAS without the sync
    // service's own CGI (and without team folders); the same session serves both there.
    void UseWebFileManager() {
        ShareManagerCall::s_testCloneHook = [](NRXConnectionInfo* clone) { clone->bSyncCGI = 0; };
    }
    void TearDown() override {
        ShareManagerCall::s_testCloneHook = nullptr;
        ShareManagerTest::TearDown();
    }

    // Moves the manual clock 20 s each time the polling thread's queries `func` were
    // answered and the thread waits again, until `result` leaves 1 (or 40 steps): the
    // seconds moved. No request of a poll sees more of the clock than its own time-out; a
    // poll woken within a step may poll and wait again inside it, so a step may see more
    // than one query, never more than one for each second the clock moved.
    int StepClockWhilePolling(const std::atomic<int>& result, const std::atomic<DWORD>& thread,
                              const std::string& func) const {
        size_t answered = 0;
        int seconds = 0;
        for (int step = 0; step < 40 && result == 1; ++step) {
            for (int wait = 0; wait < 1000 && result == 1 && (thread == 0 || Sent(func) <= answered); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            answered = Sent(func);
            if (result == 1 && thread != 0 && win32test::ThreadInTimedWait(thread, 10000)) {
                win32test::AdvanceClock(20 * 1000);
                seconds += 20;
            }
        }
        return seconds;
    }

    std::string m_c;
    telvatest::FakeMainWindow window;
    telvatest::FakeSession session;
};

TEST_F(ShareTest, MissingArgumentsEndAShareOperationBeforeAnyRequest) {
    CString pid;
    int shareError = 0;
    EXPECT_EQ(manager.RemoveEvent(0, nullptr), ERROR_INVALID_PARAMETER);
    std::vector<TeamFolderRecord> folders;
    EXPECT_EQ(manager.GetTeamFolders(5, L"", L"", 0, 10, folders, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(
        manager.ShareTo(&session, L"/Other/Docs", L"C:\\Sync\\Docs", {L"bo"}, pid, &shareError, nullptr),
        ERROR_INVALID_PARAMETER)
        << "outside the pair's NAS root";
    const CString longName(L'x', 33);
    EXPECT_EQ(manager.ShareTo(&session, L"/Public/Sync/Docs", L"C:\\Sync\\Docs", {L"bo", longName}, pid,
                              &shareError, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::ShareTo ERROR_INVALID_PARAMETER"));
    std::vector<ShareMemberChange> none;
    EXPECT_EQ(manager.SetShareMemberList(L"S1", L"NASUID-0001", none, pid, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(nas.Journal().empty()) << "nothing sent";
    EXPECT_EQ(manager.SharingPathCount(), 0u);

    // No request description: the member change and the restore are failures, nothing sent.
    manager.SetConnectionHandle(nullptr);
    std::vector<ShareMemberChange> one(1);
    one[0].strName = L"bo";
    EXPECT_EQ(manager.SetShareMemberList(L"S1", L"NASUID-0001", one, pid, nullptr), -1);
    window.m_strRecycleFolder = L"/Public/@Recycle/Sync";
    window.m_strRecycleLeaf = L"a.txt";
    CString item;
    EXPECT_EQ(manager.TrashRecovery(L"C:\\Sync\\a.txt", L"", pid, L"", nullptr, item), -1);
    EXPECT_TRUE(nas.Journal().empty()) << "nothing sent";
}

TEST_F(ShareTest, StatusesMapAsEachOperationSays) {
    CString name = L"Docs";
    auto accept = [&] {
        name = L"Docs";
        return manager.AcceptShare(&session, 0, L"NASUID-0001", L"S1", name, nullptr);
    };
    ASSERT_GE(nas.AddFault(Body("orvel_team_folder_accept_share", R"({"status": -6})")), 0);
    ASSERT_GE(nas.AddFault(Body("orvel_accept_share", R"({"status": -6})")), 0);
    EXPECT_EQ(accept(), ERROR_INVALID_NAME) << "a name the NAS refuses";
    ASSERT_GE(nas.AddFault(Body("orvel_team_folder_accept_share", R"({"status": 4})")), 0);
    ASSERT_GE(nas.AddFault(Body("orvel_accept_share", R"({"status": 4})")), 0);
    EXPECT_EQ(accept(), -1);
    EXPECT_EQ(manager.SharingPathCount(), 0u);

    int policy = 0;
    ASSERT_TRUE(nas.SetConfig(R"({"share_policy": 8})"));
    EXPECT_EQ(manager.GetUserPolicy(&policy, nullptr), -1);
    ASSERT_TRUE(nas.SetConfig(R"({"share_policy": 16})"));
    EXPECT_EQ(manager.GetUserPolicy(&policy, nullptr), 0);
    EXPECT_EQ(policy, 16);

    // The item is no longer in the recycle bin.
    window.m_strRecycleFolder = L"/Public/@Recycle/Sync";
    window.m_strRecycleLeaf = L"gone.txt";
    window.m_strRecycleItemPath = L"/Public/Sync/gone.txt";
    CString pid, item;
    EXPECT_EQ(manager.TrashRecovery(L"C:\\Sync\\gone.txt", L"", pid, L"", nullptr, item),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(item, CString(L"/Public/Sync/gone.txt"));

    // Member and user pages that time out: 1460, after three tries.
    std::vector<ShareMemberEntry> members;
    std::vector<ShareUserEntry> users;
    int total = 0;
    for (const char* func :
         {"orvel_team_folder_get_member", "orvel_get_share_member", "orvel_get_user_list"}) {
        NasFault silent = Fault(func, 0);
        silent.drop = true;
        ASSERT_GE(nas.AddFault(silent), 0);
    }
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.GetShareMemberList(1, L"", L"", L"", L"NASUID-0001", L"S1", 0, 10, 0, 0, 0, members,
                                         &total, nullptr),
              ERROR_TIMEOUT);
    EXPECT_EQ(manager.GetUserList(1, L"", L"", L"", 0, 10, users, &total, 0, 0, nullptr), ERROR_TIMEOUT);
    EXPECT_EQ(nas.Journal().size(), 6u);
    ASSERT_TRUE(nas.ClearFaults());

    // The recycle-bin state and a link repair stand whatever status the NAS adds.
    int state = -1;
    for (const char* func : {"orvel_get_recycle_bin_status", "orvel_fix_team_folder_link"}) {
        NasFault f = Fault(func);
        f.mergeJson = R"({"status": 5})";
        ASSERT_GE(nas.AddFault(f), 0);
    }
    EXPECT_EQ(manager.GetRecycleBin(&state, nullptr), 0);
    EXPECT_EQ(state, 1);
    BOOL fixed = TRUE;
    EXPECT_EQ(manager.FixTeamFolderLink(L"/home/.Telva/Docs", NRX_EVENT_TYPE_SHARE, nullptr, &fixed), 0);
    EXPECT_FALSE(fixed);

    // A share's path is asked of the web file manager also on a sync-CGI connection.
    CString path;
    EXPECT_EQ(manager.GetSharePath(L"NOSUCH", path, nullptr), ERROR_FILE_NOT_FOUND)
        << "the NAS keeps no share of that id";
    ASSERT_TRUE(nas.ClearJournal());
    const CString shareId = Share();
    EXPECT_EQ(manager.GetSharePath(shareId, path, nullptr), 0);
    EXPECT_EQ(path, CString(L"/Public/Sync/Docs"));
    ::rmdir((m_folder + "/shares/Public/Sync/Docs").c_str());
    EXPECT_EQ(manager.GetSharePath(shareId, path, nullptr), ERROR_FILE_NOT_FOUND)
        << "a share whose folder was deleted on the NAS has no path";
    EXPECT_EQ(Sent("orvel_get_share_path"), 2u);
}

TEST_F(ShareTest, ListsArePagedUntilTheNasHasNoMore) {
    // 25 events, one without an id and one without a file.
    std::string events;
    for (int i = 1; i <= 25; ++i) {
        const int id = i == 5 ? 0 : i;
        const std::string file = i == 9 ? "" : "/home/.Telva/F" + std::to_string(i);
        events += (i > 1 ? "," : "") + std::string(R"({"event_id": )") + std::to_string(id) +
                  R"(, "target_name": "bo", "event_type": 8, "event_status": 8, "share_id": "S)" +
                  std::to_string(i) + R"(", "file": ")" + file +
                  R"(", "date": "2030/01/01", "time": "10:00"})";
    }
    ASSERT_TRUE(nas.SetConfig(R"({"share_events": [)" + events + "]}"));
    UseWebFileManager();
    std::vector<ShareEventRecord> got;
    ASSERT_EQ(manager.GetMyShareEvent(got, nullptr), 0);
    EXPECT_EQ(got.size(), 23u);
    std::vector<std::pair<std::string, std::string>> windows;
    for (const auto& e : nas.Journal())
        if (e.func == "orvel_get_my_event")
            windows.emplace_back(e.Query("lower"), e.Query("upper"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"0", "10"}, {"10", "20"}, {"20", "30"}};
    EXPECT_EQ(windows, expected);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].strFile, CString(L"/home/.Telva/F1"));
    EXPECT_EQ(got[0].strShareID, CString(L"S1"));

    // A page that fails ends the list with its failure; the events read stay.
    got.clear();
    NasFault second = Fault("orvel_get_my_event");
    second.skip = 1;
    second.status = 500;
    ASSERT_GE(nas.AddFault(second), 0);
    EXPECT_EQ(manager.GetMyShareEvent(got, nullptr), -1);
    EXPECT_EQ(got.size(), 8u) << "the first page, without the event without an id or a file";
    ShareManagerCall::s_testCloneHook = nullptr;

    // 25 team folders, one without a share id and two whose paths lead out of their folder
    // (they would become local folders outside the pair); their keys come as hexadecimal
    // text.
    std::string folders;
    for (int i = 1; i <= 25; ++i)
        folders += (i > 1 ? "," : "") +
                   std::string(R"({"event_type": 8, "type": 8, "status": 32, "owner": "bo", )") +
                   R"("share_id": ")" + (i == 3 ? "--------" : "T" + std::to_string(i)) +
                   R"(", "nas_id": "NASUID-0001", "name": "F)" + std::to_string(i) +
                   R"(", "path": "/.team_folder/t)" + std::to_string(i) + (i == 9 ? "/.." : "") +
                   R"(", "original_path": "/home/.Telva/)" + (i == 7 ? "../../etc" : "F" + std::to_string(i)) +
                   R"(", "fkey": "6b6579", "receiver": [{"name": "ann", "display_name": "F", )" +
                   R"("permission": 2, "status": 32}]})";
    ASSERT_TRUE(nas.SetConfig(R"({"team_folder_list": [)" + folders + "]}"));
    ASSERT_TRUE(nas.ClearJournal());
    std::vector<TeamFolderRecord> shared;
    ASSERT_EQ(manager.GetTeamFolders(NRX_EVENT_TYPE_SHARED, L"", L"", 0, 10, shared, nullptr, nullptr), 0);
    EXPECT_EQ(Sent("orvel_team_folder_get_list"), 3u);
    ASSERT_EQ(shared.size(), 22u);
    for (const TeamFolderRecord& f : shared)
        EXPECT_TRUE(f.strShareID != L"T7" && f.strShareID != L"T9") << CStringA(f.strShareID).GetString();
    EXPECT_EQ(shared[0].strFolderKey, CStringA("key"));
    EXPECT_EQ(shared[0].strTeamFolderPath, CString(L"/.team_folder/t1"));
    EXPECT_EQ(shared[0].strPath, CString(L"/home/.Telva/F1"));
    EXPECT_EQ(shared[0].strOwner, CString(L"bo"));
    EXPECT_EQ(shared[0].strLabel, CString(L"NASUID-0001"));
    ASSERT_EQ(shared[0].receivers.size(), 1u);
    EXPECT_EQ(shared[0].receivers[0].nStatus, 32);

    // The first window is refused: nothing, -1.
    ASSERT_GE(nas.AddFault(Body("orvel_team_folder_get_list", R"({"status": -3})")), 0);
    EXPECT_EQ(manager.GetTeamFolders(NRX_EVENT_TYPE_SHARED, L"", L"", 0, 10, shared, nullptr, nullptr), -1);
    EXPECT_TRUE(shared.empty());

    // 14 domains: a second pass with room for all of them.
    std::string domains;
    for (int i = 1; i <= 14; ++i)
        domains += (i > 1 ? "," : "") + std::string(R"({"domain": "d)") + std::to_string(i) +
                   R"(.example.com", "netbios": "D)" + std::to_string(i) + R"(", "users": []})";
    ASSERT_TRUE(nas.SetConfig(R"({"domains": [)" + domains + "]}"));
    ASSERT_TRUE(nas.ClearJournal());
    std::vector<ShareDomainEntry> found;
    ASSERT_EQ(manager.GetAdInfo(found, nullptr), 0);
    EXPECT_EQ(found.size(), 14u);
    EXPECT_EQ(Sent("get_ad_info"), 2u);
}

// A share change of a folder waits for another change of the same folder, in 200 ms steps,
// and gives up after about two seconds; every exit frees the path.
TEST_F(ShareTest, AShareChangeOfTheSameFolderWaitsThenGivesUp) {
    ASSERT_EQ(manager.LockSharePath(L"c:\\sync\\docs\\"), 1);
    CString pid;
    int shareError = 0;
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(manager.ShareTo(&session, L"/Public/Sync/Docs", L"C:\\Sync\\Docs", {L"bo"}, pid, &shareError,
                              nullptr),
              ERROR_LOCK_VIOLATION);
    EXPECT_GE(GetTickCount64() - started, 1800u);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::ShareTo(ERROR_LOCK_VIOLATION)(1)"));
    EXPECT_EQ(Sent("orvel_team_folder_share_to") + Sent("orvel_share_to"), 0u);
    CString name = L"Docs";
    EXPECT_EQ(manager.AcceptShare(&session, 0, L"NASUID-0001", L"S1", name, nullptr), ERROR_LOCK_VIOLATION)
        << "the accepted folder's path is the pair's folder and the name";
    manager.UnlockSharePath(L"C:\\Sync\\Docs");

    // The first change ends while the second waits: the second goes on.
    ASSERT_EQ(manager.LockSharePath(L"C:\\Sync\\Docs"), 1);
    std::thread release([&] {
        Sleep(500);
        manager.UnlockSharePath(L"C:\\Sync\\Docs");
    });
    EXPECT_EQ(manager.ShareTo(&session, L"/Public/Sync/Docs", L"C:\\Sync\\Docs", {L"bo"}, pid, &shareError,
                              nullptr),
              0);
    release.join();
    EXPECT_EQ(manager.SharingPathCount(), 0u);

    // A refused share frees the path too.
    EXPECT_EQ(manager.ShareTo(&session, L"/Public/Sync/Nowhere", L"C:\\Sync\\Nowhere", {L"bo"}, pid,
                              &shareError, nullptr),
              -1);
    EXPECT_EQ(manager.SharingPathCount(), 0u);
}

TEST_F(ShareTest, AnUnshareWaitsForTheNasJobAndThenTakesTheMarksOff) {
    // The team-folder interface: a folder the NAS no longer has ends the unshare at once.
    connection.m_bTeamFolder = TRUE;
    ASSERT_TRUE(nas.SetConfig(R"({"orvel_info": {"team_folder_is_exist": 0}})"));
    CString pid;
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.UnShare(&session, L"NASUID-0001", L"S1", pid, nullptr, L"C:\\Sync\\Docs"),
              ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::UnShare Team folder not existed"));
    EXPECT_EQ(Sent("orvel_team_folder_unshare_ex") + Sent("orvel_unshare"), 0u);
    ASSERT_TRUE(nas.SetConfig(R"({"orvel_info": {"team_folder_is_exist": 1}})"));

    // The job reports 10, 60, then 100: the marks go, also in the cache tree.
    const CString shareId = Share();
    ASSERT_FALSE(shareId.IsEmpty());
    Mark("Sync/Docs");
    Mark("Info/cache/Docs");
    Mark("Info/view/Docs");
    ASSERT_TRUE(nas.SetConfig(R"({"job_task": {"percents": [10, 60, 100], "running": 0}})"));
    ASSERT_EQ(manager.UnShare(&session, L"NASUID-0001", shareId, pid, nullptr, L"C:\\Sync\\Docs"), 0);
    EXPECT_EQ(Sent("orvel_get_progress"), 3u);
    EXPECT_FALSE(Exists("Sync/Docs/.telva_sn"));
    EXPECT_FALSE(Exists("Info/cache/Docs/.telva_sn"));
    EXPECT_FALSE(Exists("Info/view/Docs/.telva_sn"));
    EXPECT_EQ(manager.SharingPathCount(), 0u);

    // 99, then a poll that fails: -1 and the folder keeps its marks.
    const CString second = Share();
    Mark("Sync/Docs");
    ASSERT_TRUE(nas.SetConfig(R"({"job_task": {"percents": [99], "running": 0}})"));
    NasFault failing = Fault("orvel_get_progress");
    failing.skip = 1;
    failing.status = 500;
    ASSERT_GE(nas.AddFault(failing), 0);
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.UnShare(&session, L"NASUID-0001", second, pid, nullptr, L"C:\\Sync\\Docs"), -1);
    EXPECT_TRUE(
        telvatest::DebugOutputHas(L"CShareManager::UnShare GetProgress Progress(99) ShareErrorCode(0)"));
    EXPECT_EQ(Sent("orvel_get_progress"), 2u) << "the poll stops at the first failing query";
    EXPECT_TRUE(Exists("Sync/Docs/.telva_sn"));

    // Without the team-folder interface an engine connection that does not validate ends it.
    connection.m_bTeamFolder = FALSE;
    manager.SetConnectionHandle(nullptr);
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.UnShare(&session, L"NASUID-0001", second, pid, nullptr, L"C:\\Sync\\Docs"),
              ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::UnShare NorbValidateConnection failed"));
    EXPECT_TRUE(nas.Journal().empty());
    EXPECT_TRUE(Exists("Sync/Docs/.telva_sn"));
}

// A job that stands at one percentage for ten minutes is given up, as a failed one is.
TEST_F(ShareTest, AnUnshareWhoseJobStandsStillIsGivenUp) {
    const CString shareId = Share();
    Mark("Sync/Docs");
    ASSERT_TRUE(nas.SetConfig(R"({"job_task": {"percents": [40], "running": 0}})"));
    ASSERT_TRUE(nas.ClearJournal());
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<int> result{1};
    std::atomic<DWORD> thread{0};
    LONG cancel = 0;
    CString pid;
    std::thread unshare([&] {
        thread = GetCurrentThreadId();
        result = manager.UnShare(&session, L"NASUID-0001", shareId, pid, &cancel, L"C:\\Sync\\Docs");
    });
    const int advancedSeconds = StepClockWhilePolling(result, thread, "orvel_get_progress");
    // The wait ended on its own, not on the cancel below.
    const bool gaveUp = result != 1;
    // A poll that never gave up is ended, so the test fails instead of waiting for ever.
    __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    win32test::SetClockMode(win32test::ClockMode::Real());
    unshare.join();
    EXPECT_TRUE(gaveUp) << "the unshare waited on after the job stood still for ten minutes";
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(
        telvatest::DebugOutputHas(L"CShareManager::UnShare GetProgress Progress(40) ShareErrorCode(0)"));
    EXPECT_GE(advancedSeconds, 600) << "given up before ten minutes of the clock";
    EXPECT_LE(advancedSeconds, 640) << "not given up within a step of ten minutes";
    const size_t polls = Sent("orvel_get_progress");
    EXPECT_GE(polls, 30u) << "one poll per step of the clock until ten minutes passed";
    EXPECT_LE(polls, static_cast<size_t>(advancedSeconds) + 1) << "at most one poll a second";
    EXPECT_TRUE(Exists("Sync/Docs/.telva_sn"));
}

// The pair's own root loses its team-folder icon: the program's icon again, in the form of
// the Windows version and the pair's mode.
TEST_F(ShareTest, UnsharingThePairsRootGivesItTheProgramsIconBack) {
    struct Case {
        DWORD build;
        BOOL spaceSaving;
        const wchar_t* icon;
    };
    const Case cases[] = {{19045, FALSE, L"TelvaFolder.ico"},
                          {19045, TRUE, L"TelvaFolder_space_saving_mode.ico"},
                          {22000, FALSE, L"TelvaFolder_win11.ico"},
                          {22000, TRUE, L"TelvaFolder_space_saving_mode_win11.ico"}};
    ::mkdir((m_folder + "/shares/Public/Sync").c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build << " " << c.spaceSaving);
        win32test::MachineRecordForTest().buildNumber = c.build;
        telvatest::ResetTelvaUtilsVersionCache();
        session.m_bSpaceSaving = c.spaceSaving;
        CString pid;
        int shareError = 0;
        ASSERT_EQ(manager.ShareTo(&session, L"/Public/Sync", L"C:\\Sync", {L"bo"}, pid, &shareError, nullptr),
                  0);
        std::vector<TeamFolderRecord> own;
        ASSERT_EQ(manager.GetTeamFolders(NRX_EVENT_TYPE_SHARE, L"", L"", 0, 10, own, nullptr, nullptr), 0);
        ASSERT_FALSE(own.empty());
        ASSERT_EQ(manager.UnShare(&session, L"NASUID-0001", own.back().strShareID, pid, nullptr, L"C:\\Sync"),
                  0);
        WCHAR icon[512] = {};
        GetPrivateProfileStringW(L".ShellClassInfo", L"IconFile", L"", icon, 512, L"C:\\Sync\\desktop.ini");
        EXPECT_TRUE(CString(icon).Right(static_cast<int>(wcslen(c.icon))) == c.icon) << icon;
    }
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::UnShare WriteLocalInitFile(C:\\Sync)(1)"));
    telvatest::ResetTelvaUtilsVersionCache();
}

// On a NAS without the team-folder interface the NAS names the accepted folder; a name
// that would leave the pair's folder is refused.
TEST_F(ShareTest, AnAcceptedFoldersNameFromTheNasIsOneFolderOfThePair) {
    const CString shareId = Share();
    ASSERT_FALSE(shareId.IsEmpty());
    UseWebFileManager();
    auto accept = [&](CString& name) {
        LONG cancel = 0;
        name = L"Shown";
        return manager.AcceptShare(&session, 0, L"NASUID-0001", shareId, name, &cancel);
    };
    auto withoutPath = [&] {
        for (const char* func : {"orvel_team_folder_accept_share", "orvel_accept_share"})
            ASSERT_GE(nas.AddFault(Body(func, R"({"status": 0})")), 0);
    };
    // The reply names no path: the share's path on the NAS gives the name.
    CString name;
    withoutPath();
    EXPECT_EQ(accept(name), 0);
    EXPECT_EQ(name, CString(L"Docs"));
    EXPECT_EQ(Sent("orvel_get_share_path"), 1u);

    for (const char* path : {"/home/.Telva/..", "/home/.Telva/a\\\\b"}) {
        SCOPED_TRACE(path);
        withoutPath();
        ASSERT_GE(nas.AddFault(Body("orvel_get_share_path",
                                    std::string(R"({"status": 1, "share_path": ")") + path + R"("})")),
                  0);
        EXPECT_EQ(accept(name), -1);
        EXPECT_TRUE(name.IsEmpty());
        EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::AcceptShare invalid folder name"));
    }
    EXPECT_EQ(manager.SharingPathCount(), 0u);
}

TEST_F(ShareTest, MembersUsersAndAnswersReachTheNas) {
    const CString shareId = Share();
    ASSERT_TRUE(nas.SetConfig(R"({"local_users": [{"name": "bo"}, {"name": "cy", "description": "Cy"}]})"));
    std::vector<ShareMemberEntry> members;
    int total = 0;
    ASSERT_EQ(manager.GetShareMemberList(1, L"", L"", L"", L"NASUID-0001", shareId, 0, 10, 0, 0, 0, members,
                                         &total, nullptr),
              0);
    EXPECT_EQ(total, 3);
    ASSERT_EQ(members.size(), 3u);
    int bo = members[1].strName == L"bo" ? 1 : 0;
    EXPECT_EQ(members[static_cast<size_t>(bo)].nShareMember, 1);

    std::vector<ShareMemberChange> changes(1);
    changes[0].strName = L"cy";
    CString pid;
    EXPECT_EQ(manager.SetShareMemberList(shareId, L"NASUID-0001", changes, pid, nullptr), 0);
    EXPECT_FALSE(pid.IsEmpty());

    std::vector<ShareUserEntry> users;
    ASSERT_EQ(manager.GetUserList(1, L"", L"", L"c", 0, 10, users, &total, 0, 0, nullptr), 0);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].strName, CString(L"cy"));
    EXPECT_EQ(users[0].strDescription, CString(L"Cy"));

    int percent = -1, shareError = -1;
    EXPECT_EQ(manager.GetProgress(pid, L"NASUID-0001", &percent, &shareError, nullptr), 0);
    EXPECT_EQ(shareError, 0);

    UseWebFileManager();
    std::vector<ShareEventRecord> events;
    ASSERT_EQ(manager.GetMyShareEvent(events, nullptr), 0);
    EXPECT_TRUE(events.empty()) << "the invitations are bo's events, not ann's";
    EXPECT_EQ(manager.DenyShare(L"NASUID-0001", L"NOSUCH", 7, L"C:\\Sync\\X", nullptr), -1);
    EXPECT_EQ(manager.RemoveEvent(999, nullptr), -1);
    EXPECT_EQ(manager.SharingPathCount(), 0u);
}

} // namespace

namespace {

class FileJobTest : public ShareTest {
protected:
    // a.txt of the pair restored from the recycle bin; the id of the NAS's job.
    CString Restore() {
        const std::string recycle = m_folder + "/shares/Public/@Recycle/Sync";
        std::filesystem::create_directories(recycle);
        std::filesystem::remove(m_folder + "/shares/Public/Sync/a.txt");
        telvatest::WriteFileBytes(recycle + "/a.txt", "kept");
        window.m_strRecycleFolder = L"/Public/@Recycle/Sync";
        window.m_strRecycleLeaf = L"a.txt";
        window.m_strRecycleItemPath = L"/Public/Sync/a.txt";
        CString pid, item;
        EXPECT_EQ(manager.TrashRecovery(L"C:\\Sync\\a.txt", L"", pid, L"", nullptr, item), 0);
        EXPECT_TRUE(nas.ClearJournal());
        return pid;
    }
    int Follow(const CString& pid, LONG* cancel = nullptr) {
        return manager.GetFileProgress(pid, L"a.txt", L"", cancel);
    }
};

// An item restored from the recycle bin: the NAS's job is followed until it ends, and its
// answer is the result.
TEST_F(FileJobTest, ARestoreIsFollowedUntilTheNasJobEnds) {
    ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"percents": [30, 70, 100]}})"));
    const CString pid = Restore();
    ASSERT_FALSE(pid.IsEmpty());
    EXPECT_EQ(Follow(pid), 0);
    EXPECT_EQ(Sent("get_move_status"), 3u);
    EXPECT_EQ(telvatest::ReadFileBytes(m_folder + "/shares/Public/Sync/a.txt"), "kept");

    // What the NAS answers for a job, and a job id that is no number (nothing sent).
    const struct {
        const char* job;
        const wchar_t* pid;
        int result;
        size_t queries;
    } cases[] = {
        {R"({"status": 5, "percents": [100]})", nullptr, ERROR_PATH_NOT_FOUND, 1},
        {R"({"status": 1, "percents": [-1]})", nullptr, ERROR_PATH_NOT_FOUND, 4},
        {R"({"status": 4, "percents": [100]})", nullptr, -1, 1},
        {R"({"status": 1, "percents": [100]})", L"", ERROR_INVALID_PARAMETER, 0},
        {R"({"status": 1, "percents": [100]})", L"12a", ERROR_INVALID_PARAMETER, 0},
        {R"({"status": 1, "percents": [100]})", L"-3", ERROR_INVALID_PARAMETER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        ASSERT_TRUE(nas.SetConfig(std::string(R"({"move_job": )") + c.job + "}"));
        const CString job = Restore();
        EXPECT_EQ(Follow(c.pid ? CString(c.pid) : job), c.result);
        EXPECT_EQ(Sent("get_move_status"), c.queries);
    }

    // A job state without its percentage is no finish.
    ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"status": 1, "percents": [100]}})"));
    const CString job = Restore();
    ASSERT_GE(nas.AddFault(Body("get_move_status", R"({"status": 1, "filename": "a.txt"})")), 0);
    EXPECT_EQ(Follow(job), -1);
    EXPECT_EQ(Sent("get_move_status"), 1u);

    // A caller that cancels: 1235, no further query.
    LONG cancel = 1;
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(Follow(L"1", &cancel), ERROR_REQUEST_ABORTED);
    EXPECT_EQ(Sent("get_move_status"), 0u);
}

// A job that stands at one percentage for ten minutes of the clock is given up.
TEST_F(FileJobTest, AJobWhosePercentageStandsStillIsGivenUp) {
    ASSERT_TRUE(nas.SetConfig(R"({"move_job": {"percents": [40]}})"));
    const CString pid = Restore();
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<int> result{1};
    std::atomic<DWORD> thread{0};
    LONG cancel = 0;
    std::thread follow([&] {
        thread = GetCurrentThreadId();
        result = Follow(pid, &cancel);
    });
    const int seconds = StepClockWhilePolling(result, thread, "get_move_status");
    const bool gaveUp = result != 1;
    __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    win32test::SetClockMode(win32test::ClockMode::Real());
    follow.join();
    EXPECT_TRUE(gaveUp) << "the job was followed on after it stood still for ten minutes";
    EXPECT_EQ(result, -1);
    EXPECT_GE(seconds, 600);
    EXPECT_LE(seconds, 640);
}

} // namespace
