// The accept-team-folder dialog on the shared fakes: the names refused as they are typed,
// the check a second after the last change (only the newest check tells its answer), a NAS
// that refuses the name on Accept, the accept itself with its markers and notices also while
// the NAS does not show the folder yet, a name the NAS gives that is no folder of the pair,
// and the main window's close.
#include "SharingCenterFixture.h"

#include "AcceptTeamFolderDlg.h"
#include "TelvaStringTable.h"

#include "FakeNorb.h"

#include <atomic>
#include <cstdio>
#include <deque>

namespace {

using namespace sharingtest;

class TestAcceptDialog : public CAcceptTeamFolderDlg {
public:
    using CAcceptTeamFolderDlg::CAcceptTeamFolderDlg;
    const LONG* Abort() const { return &m_bCheckAbort; }
};

class AcceptTeamFolder : public SharingCentreTest {
protected:
    void SetUp() override {
        SharingCentreTest::SetUp();
        m_dialog.m_strName = L"Plan";
        m_dialog.m_strNasID = L"N1";
        m_dialog.m_strShareID = L"S1";
        m_dialog.m_nEventID = 3;
        m_dialog.m_pSession = &m_home;
    }
    // A step runs once its condition holds (the dialog idle); every wait is bounded: the
    // dialog is ended with -2 after 30 s.
    struct Step {
        std::function<bool()> ready;
        std::function<void(HWND)> run;
    };
    INT_PTR Drive(std::vector<Step> steps) {
        auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
        auto alive = std::make_shared<bool>(true);
        const DWORD thread = GetCurrentThreadId();
        const ULONGLONG deadline = GetTickCount64() + 30000;
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [this, queue, alive, thread, deadline, self] {
            if (!*alive || !m_dialog.m_hWnd)
                return;
            if (GetTickCount64() >= deadline || queue->empty()) {
                // Steps that left the dialog open, or a step that never became ready.
                if (m_dialog.m_nFlags & WF_CONTINUEMODAL)
                    m_dialog.EndDialog(-2);
                return;
            }
            if (!queue->front().ready || queue->front().ready()) {
                Step step = queue->front();
                queue->pop_front();
                step.run(m_dialog.GetSafeHwnd());
            } else {
                ::Sleep(5);
            }
            if (auto again = self.lock())
                win32test::WhenIdle(thread, *again);
        };
        win32test::WhenIdle(thread, *poll);
        const INT_PTR result = m_dialog.DoModal();
        *alive = false;
        EXPECT_TRUE(queue->empty()) << queue->size() << " steps left undone";
        return result;
    }
    static void Type(HWND dialog, const wchar_t* name) {
        ::SetWindowTextW(::GetDlgItem(dialog, IDC_ACCEPT_NAME), name);
    }
    static bool AcceptEnabled(HWND dialog) { return ::IsWindowEnabled(::GetDlgItem(dialog, IDOK)) != FALSE; }
    static bool WarningShown(HWND dialog) {
        return ::IsWindowVisible(::GetDlgItem(dialog, IDC_ACCEPT_WARNING)) != FALSE;
    }

    TestAcceptDialog m_dialog;
    fakenorb::Script m_engine;
};

TEST_F(AcceptTeamFolder, TypedNamesAreRefusedAtOnceForTheirCharacters) {
    struct Case {
        const wchar_t* name;
        bool support;
        UINT warning;
    } const cases[] = {
        {L"-x", true, IDS_ACCEPT_NAME_FIRST_CHAR}, {L"#x", false, IDS_ACCEPT_NAME_FIRST_CHAR},
        {L"@x", true, IDS_ACCEPT_NAME_FIRST_CHAR}, {L"a*b", false, IDS_ACCEPT_NAME_ILLEGAL},
        {L"a/b", true, IDS_ACCEPT_NAME_ILLEGAL},   {L"a\\b", true, IDS_ACCEPT_NAME_ILLEGAL},
        {L"..", true, IDS_ACCEPT_NAME_ILLEGAL},    {L"", true, IDS_ACCEPT_NAME_EMPTY},
    };
    for (const Case& c : cases) {
        office->m_strSyncServiceVersion = c.support ? L"5.0.1" : L"5.0.0";
        TestAcceptDialog dialog;
        dialog.m_strName = L"Plan";
        dialog.m_pSession = &m_home;
        UINT warning = 0;
        bool accept = true, shown = false;
        telvatest::RunModal(dialog, [&] {
            Type(dialog.GetSafeHwnd(), c.name);
            warning = dialog.Warning();
            accept = AcceptEnabled(dialog.GetSafeHwnd());
            shown = WarningShown(dialog.GetSafeHwnd());
        });
        EXPECT_EQ(warning, c.warning) << c.name;
        EXPECT_FALSE(accept) << c.name;
        EXPECT_TRUE(shown) << c.name;
    }
    // An asterisk is a name's character where the NAS supports those names.
    office->m_strSyncServiceVersion = L"5.0.1";
    TestAcceptDialog dialog;
    dialog.m_strName = L"Plan";
    dialog.m_pSession = &m_home;
    UINT warning = 1;
    telvatest::RunModal(dialog, [&] {
        Type(dialog.GetSafeHwnd(), L"a*b");
        warning = dialog.Warning();
    });
    EXPECT_EQ(warning, 0u);
}

TEST_F(AcceptTeamFolder, ASecondAfterTypingTheNameIsLookedForOnTheNasAndAmongTheShares) {
    m_engine.SetPresent(L"/home/.Telva/Taken", true);
    m_engine.SetPresent(L"/home/.Telva/Other", false);
    m_engine.SetPresent(L"/home/.Telva/Free", false);
    m_home.m_takenShareItems = {L"other"};
    EXPECT_EQ(Drive({
                  {nullptr, [](HWND d) { Type(d, L"Taken"); }},
                  {[&] { return m_dialog.ChecksPosted() == 1 && !m_dialog.Checking(); },
                   [&](HWND d) {
                       EXPECT_EQ(m_dialog.Warning(), static_cast<UINT>(IDS_ACCEPT_NAME_EXISTS));
                       EXPECT_FALSE(AcceptEnabled(d));
                       Type(d, L"Other");
                   }},
                  {[&] { return m_dialog.ChecksPosted() == 2 && !m_dialog.Checking(); },
                   [&](HWND d) {
                       EXPECT_EQ(m_dialog.Warning(), static_cast<UINT>(IDS_ACCEPT_NAME_EXISTS))
                           << "another team folder shared with the user has that name";
                       Type(d, L"Free");
                   }},
                  {[&] { return m_dialog.ChecksPosted() == 3 && !m_dialog.Checking(); },
                   [&](HWND d) {
                       EXPECT_EQ(m_dialog.Warning(), 0u);
                       EXPECT_FALSE(WarningShown(d));
                       EXPECT_TRUE(AcceptEnabled(d));
                       ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
                   }},
              }),
              IDCANCEL);
    EXPECT_EQ(m_engine.QueriesFor(L"/home/.Telva/Free"), 1);
}

TEST_F(AcceptTeamFolder, OnlyTheNewestCheckTellsItsAnswer) {
    m_engine.SetPresent(L"/home/.Telva/First", false);
    m_engine.SetPresent(L"/home/.Telva/Second", false);
    m_home.m_takenShareItems = {L"First"};
    std::atomic<bool> firstHeld{false};
    m_home.m_onShareItemLookup = [&](const CString& path) {
        if (path.Right(5) != L"First")
            return;
        firstHeld = true;
        // Held until the newer check stops it.
        const ULONGLONG deadline = GetTickCount64() + 20000;
        while (!*m_dialog.Abort() && GetTickCount64() < deadline)
            ::Sleep(5);
    };
    EXPECT_EQ(Drive({
                  {nullptr, [](HWND d) { Type(d, L"First"); }},
                  {[&] { return firstHeld.load(); }, [](HWND d) { Type(d, L"Second"); }},
                  {[&] { return m_dialog.ChecksPosted() >= 1 && !m_dialog.Checking(); },
                   [&](HWND d) {
                       EXPECT_EQ(m_dialog.ChecksPosted(), 1) << "the stopped check told nothing";
                       EXPECT_EQ(m_dialog.Warning(), 0u) << "Second is free; First would have warned";
                       EXPECT_TRUE(AcceptEnabled(d));
                       ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
                   }},
              }),
              IDCANCEL);
}

TEST_F(AcceptTeamFolder, AcceptRightAfterTypingChecksNothingAndTheNasRefusingTheNameKeepsTheDialog) {
    shares.SetResult(L"AcceptShare", ERROR_INVALID_NAME);
    ULONGLONG accepted = 0;
    EXPECT_EQ(Drive({
                  {nullptr,
                   [&](HWND d) {
                       Type(d, L"Mine");
                       ::PostMessageW(d, WM_COMMAND, IDOK, 0);
                   }},
                  {[&] { return !shares.ShareCalls().empty() && !m_dialog.IsAccepting(); },
                   [&](HWND) { accepted = GetTickCount64(); }},
                  // Longer than the check's second: a stopped timer never checks.
                  {[&] { return GetTickCount64() > accepted + 1500; },
                   [&](HWND d) {
                       EXPECT_EQ(m_dialog.Warning(), static_cast<UINT>(IDS_ACCEPT_NAME_EXISTS));
                       EXPECT_FALSE(AcceptEnabled(d));
                       EXPECT_EQ(m_dialog.ChecksPosted(), 0);
                       EXPECT_EQ(m_engine.QueriesFor(L"/home/.Telva/Mine"), 0);
                       ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
                   }},
              }),
              IDCANCEL);
    EXPECT_EQ(m_dialog.m_bAccepted, 0);
}

// A folder of the pair's own that the NAS does not hold (yet) is the user's: a team folder
// of its name would take it and its files into the shared folder.
TEST_F(AcceptTeamFolder, AFolderOfTheNameInThePairsLocalFolderIsTakenAndKeepsItsFiles) {
    ASSERT_EQ(::mkdir((m_posix + "/Plan").c_str(), 0755), 0);
    const std::string mine = m_posix + "/Plan/mine.txt";
    {
        std::FILE* file = std::fopen(mine.c_str(), "w");
        ASSERT_TRUE(file);
        std::fputs("my own notes", file);
        std::fclose(file);
    }
    m_engine.SetPresent(L"/home/.Telva/Plan", false);
    m_engine.SetPresent(L"/home/.Telva/Plan (1)", false);
    shares.m_strAcceptedName = L"Plan";
    EXPECT_EQ(Drive({
                  // The proposed name accepted at once, unchecked.
                  {nullptr, [](HWND d) { ::PostMessageW(d, WM_COMMAND, IDOK, 0); }},
                  {[&] { return !m_dialog.IsAccepting() && m_dialog.Warning() != 0; },
                   [&](HWND d) {
                       EXPECT_EQ(m_dialog.Warning(), static_cast<UINT>(IDS_ACCEPT_NAME_EXISTS));
                       EXPECT_FALSE(AcceptEnabled(d));
                       EXPECT_TRUE(shares.ShareCalls().empty()) << "nothing accepted on the NAS";
                       Type(d, L"Pla");
                       Type(d, L"Plan");
                   }},
                  // Typed: the check a second later finds it.
                  {[&] { return m_dialog.ChecksPosted() == 1 && !m_dialog.Checking(); },
                   [&](HWND d) {
                       EXPECT_EQ(m_dialog.Warning(), static_cast<UINT>(IDS_ACCEPT_NAME_EXISTS));
                       EXPECT_FALSE(AcceptEnabled(d));
                       Type(d, L"Plan (1)");
                   }},
                  {[&] { return m_dialog.ChecksPosted() == 2 && !m_dialog.Checking(); },
                   [&](HWND d) {
                       EXPECT_EQ(m_dialog.Warning(), 0u);
                       EXPECT_TRUE(AcceptEnabled(d));
                       ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
                   }},
              }),
              IDCANCEL);
    EXPECT_EQ(m_dialog.m_bAccepted, 0);
    EXPECT_TRUE(shares.ShareCalls().empty());
    EXPECT_NE(::access((m_posix + "/Plan/.telva_sn").c_str(), F_OK), 0) << "the user's folder is no team folder";
    EXPECT_TRUE(window.FileNotices().empty());
    EXPECT_TRUE(window.ConnectionPathCalls().empty());
    char text[32] = {};
    std::FILE* file = std::fopen(mine.c_str(), "r");
    ASSERT_TRUE(file);
    EXPECT_TRUE(std::fgets(text, sizeof text, file));
    std::fclose(file);
    EXPECT_STREQ(text, "my own notes");
}

TEST_F(AcceptTeamFolder, TheAcceptedFolderIsMarkedAndJoinedAlsoWhileTheNasDoesNotShowItYet) {
    const std::string cache = ScratchFolder("cache"), view = ScratchFolder("view");
    const auto windows = [](const std::string& posix) {
        CString path = L"Z:";
        path += win32::Utf8ToWide(posix).c_str();
        path.Replace(L'/', L'\\');
        return path + L"\\";
    };
    m_home.SetPair(m_local.GetString(), L"/home/.Telva/", windows(view).GetString(),
                   windows(cache).GetString());
    // The pair's local folder has no Plan yet: the accept makes it.
    for (const std::string& root : {cache, view})
        ASSERT_EQ(::mkdir((root + "/Plan").c_str(), 0755), 0);
    m_engine.SetPresent(L"/home/.Telva/Plan", false); // the NAS does not show it in five rounds
    shares.m_strAcceptedName = L"Plan";
    EXPECT_EQ(Drive({{nullptr, [](HWND d) { ::PostMessageW(d, WM_COMMAND, IDOK, 0); }}}), IDOK);
    EXPECT_EQ(m_dialog.m_bAccepted, 1);
    EXPECT_EQ(m_engine.QueriesFor(L"/home/.Telva/Plan"), 5);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CAcceptTeamFolderDlg::AcceptTeamFolderThread NorbIsPathPresent("
                                          L"/home/.Telva/Plan) path is not present (retry=4)"));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"path is not present (retry=0)"));
    for (const std::string& root : {m_posix, cache, view})
        EXPECT_EQ(::access((root + "/Plan/.telva_sn").c_str(), F_OK), 0) << root;
    ASSERT_FALSE(window.FileNotices().empty());
    const auto notice = window.FileNotices().back();
    EXPECT_EQ(notice.captionId, static_cast<UINT>(IDS_TEAM_FOLDER_JOINED_TITLE));
    EXPECT_EQ(notice.textId, static_cast<UINT>(IDS_TEAM_FOLDER_JOINED));
    EXPECT_EQ(notice.folder + L"\\", m_local);
    EXPECT_EQ(notice.name, L"Plan");
    EXPECT_EQ(notice.clickAction, 1);
    EXPECT_EQ(window.ConnectionPathCalls().back(), std::make_pair(m_local + L"Plan", 1));
    EXPECT_EQ(m_home.m_maxLogRefreshes, std::vector<std::wstring>{L"Plan"});
}

TEST_F(AcceptTeamFolder, AFailedAcceptOrANameThatIsNoFolderOfThePairEndsWithOkUnaccepted) {
    shares.SetResult(L"AcceptShare", 5);
    EXPECT_EQ(Drive({{nullptr, [](HWND d) { ::PostMessageW(d, WM_COMMAND, IDOK, 0); }}}), IDOK);
    EXPECT_EQ(m_dialog.m_bAccepted, 0);
    // The NAS names a folder outside the pair: nothing is marked or announced.
    shares.SetResult(L"AcceptShare", 0);
    shares.m_strAcceptedName = L"..\\Outside";
    TestAcceptDialog second;
    second.m_strName = L"Plan";
    second.m_strShareID = L"S1";
    second.m_pSession = &m_home;
    INT_PTR result = 0;
    result = telvatest::RunModal(second, [&] {
        ::SendMessageW(second.GetSafeHwnd(), WM_COMMAND, IDOK, 0);
        Pump();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(second.m_bAccepted, 0);
    EXPECT_TRUE(window.FileNotices().empty());
    EXPECT_TRUE(window.ConnectionPathCalls().empty());
}

// The program removes a connection on its window's thread, also while this dialog is open
// (a remote wipe's notice served in its loop): from then on neither the check nor the accept
// may use the pair, which went with the connection.
TEST_F(AcceptTeamFolder, AConnectionRemovedWhileItIsOpenIsUsedNoMore) {
    auto pair = std::make_unique<telvatest::FakeSession>();
    pair->SetPair(m_local.GetString(), L"/home/.Telva/");
    pair->m_bShareRoot = TRUE;
    telvatest::FakeConnection& nas = pair->Connection();
    nas.m_unConnectionID = 2;
    nas.m_pShareManager = &shares;
    nas.m_nasRecord.hConnection = reinterpret_cast<HANDLE>(0x78);
    nas.m_bTeamFolder = TRUE;
    nas.AddSession(pair.get());
    window.m_connections = {office, &nas};
    window.SetSessionValid(pair.get(), true);
    m_dialog.m_pSession = pair.get();
    m_engine.SetPresent(L"/home/.Telva/Other", false);
    ULONGLONG typed = 0;
    EXPECT_EQ(Drive({
                  {nullptr,
                   [&](HWND d) {
                       // As the program's removal does: out of the list, then deleted.
                       window.m_connections = {office};
                       window.SetSessionValid(pair.get(), false);
                       pair.reset();
                       Type(d, L"Other");
                       typed = GetTickCount64();
                   }},
                  // Past the check's second.
                  {[&] { return GetTickCount64() > typed + 1500 && !m_dialog.Checking(); },
                   [&](HWND d) {
                       EXPECT_EQ(m_engine.QueriesFor(L"/home/.Telva/Other"), 0);
                       EXPECT_EQ(m_dialog.ChecksPosted(), 0);
                       ::PostMessageW(d, WM_COMMAND, IDOK, 0);
                   }},
              }),
              IDOK);
    EXPECT_EQ(m_dialog.m_bAccepted, 0) << "the opener tells the failure";
    EXPECT_TRUE(shares.ShareCalls().empty());
    EXPECT_TRUE(window.FileNotices().empty());
}

TEST_F(AcceptTeamFolder, TheMainWindowsCloseEndsItWithCancel) {
    EXPECT_EQ(Drive({{nullptr, [](HWND d) { ::PostMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0); }}}),
              IDCANCEL);
    EXPECT_TRUE(shares.ShareCalls().empty());
}

} // namespace
