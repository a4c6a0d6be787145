// The selective-sync window on the engine itself against the NAS emulator: each folder is
// listed by one request the first time it is expanded and never again, files, folders the
// connection hides, nameless entries and names no folder of the pair can have (".", "..",
// one with a backslash) are left out, names differing only in case are both shown, shared
// folders (kinds 4 and 8) get the shared icon, a folder whose open fails is
// asked again at its next expansion, an empty one loses its expand button and is not asked
// again, and the root of a pair being edited on a NAS with team folders has the team folders
// refreshed before it is listed.
#include "SelectiveSyncDlg.h"
#include "../SelectiveSyncDriver.h"

#include "ControlTestSupport.h"
#include "EmulatorSignIn.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "MessagePump.h"
#include "NasEmulator.h"
#include "ShareManager.h"

#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using selsynctest::Paths;
using win32test::UiDriver;

// Every test gets a running emulator, a signed-in engine handle and a dialog wired to a fake
// connection. The dialog member is declared last, so it is destroyed before the connection and the
// opener list it points to.
class SelectiveSyncOnTheEmulator : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        const std::string state = ScratchFolder("nas");
        // Case and case have to become two directories, so the scratch storage must tell case
        // apart. Public/Other lies outside the pair and is the folder that the reported name
        // "..\Other" would reach from inside it.
        for (const char* folder : {"Public/Pair/Docs/Inner", "Public/Pair/Team4", "Public/Pair/Team8",
                                   "Public/Pair/.hidden", "Public/Pair/Case", "Public/Pair/case",
                                   "Public/Pair/Blank", "Public/Pair/Empty", "Public/Pair/Locked/In",
                                   "Public/Pair/Dot", "Public/Pair/Dots", "Public/Pair/Back", "Public/Other"})
            std::filesystem::create_directories(state + "/shares/" + folder);
        std::ofstream(state + "/shares/Public/Pair/notes.txt") << "x";
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        // The overrides change what the NAS reports for an entry, while the directory on disk
        // keeps its own name. Inside the raw string the doubled backslash is JSON escaping, so the
        // reported name has a single one.
        options.config = R"({"entries": {"/Public/Pair/Team4": {"set": {"orvel_type": 4}},
                                          "/Public/Pair/Team8": {"set": {"orvel_type": 8}},
                                          "/Public/Pair/Blank": {"set": {"filename": ""}},
                                          "/Public/Pair/Dot": {"set": {"filename": "."}},
                                          "/Public/Pair/Dots": {"set": {"filename": ".."}},
                                          "/Public/Pair/Back": {"set": {"filename": "..\\Other"}}}})";
        ASSERT_TRUE(m_nas.Start(state, options)) << m_nas.Error();
        std::wstring root = win32::Utf8ToWide(m_nas.HttpUrl(""));
        // Any trailing slashes are dropped, so the connect path stored in the record ends without
        // one.
        while (!root.empty() && root.back() == L'/')
            root.pop_back();
        ASSERT_EQ(telvatest::SignInEngine(root, &m_tree), 0);
        // This is a reference into the connection's own record, so the assignments below change
        // what the dialog reads through m_pConnection.
        SyncPathInfo& record = *m_connection.GetNasPathInfo();
        SetSyncPathText(record.szConnectPath, root.c_str());
        record.hConnection = m_tree;
        record.wPathSymbol = L'/';
        record.nConnectionType = 4;
        record.nPathType = 2;
        m_connection.SetReady(true);
        m_connection.m_nasHiddenNames = {L".hidden"};
        m_window.m_connections.push_back(&m_connection);
        m_dlg.m_pConnection = &m_connection;
        m_dlg.m_strNasFolder = L"/Public/Pair";
        m_dlg.m_pOpenerList = &m_opener;
        // The sign-in has already sent requests. Clearing the journal here makes the counts in the
        // tests cover the dialog's requests only.
        ASSERT_TRUE(m_nas.ClearJournal());
    }
    // The manager may hold the same handle, so it is closed before the handle is, and the emulator
    // stops last so that it can still answer while both close. GoogleTest also calls this after a
    // failed ASSERT in SetUp, when m_tree can still be null.
    void TearDown() override {
        m_manager.Close();
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        m_nas.Stop();
        ControlTest::TearDown();
    }
    // The steps work on the dialog while it is open. What an expansion loaded is checked in the
    // step after the one that asked for it.
    INT_PTR Run(std::vector<std::function<void()>> steps) {
        return selsynctest::Run(m_dlg, std::move(steps), 90);
    }
    HTREEITEM ItemOf(const std::wstring& path) { return selsynctest::ItemOf(m_dlg, path); }
    Paths Children(const std::wstring& path) { return selsynctest::Children(m_dlg, path); }
    void Expand(const std::wstring& path) { selsynctest::Expand(m_dlg, path); }
    int ImageOf(const std::wstring& path) {
        int image = -1, selected = -1;
        m_dlg.Tree().GetItemImage(ItemOf(path), image, selected);
        return image;
    }
    // The listings the NAS served of a folder.
    int Listings(const std::string& nasPath) const {
        // Counts since the journal was last cleared. The path must match exactly, so a listing of
        // /Public/Pair/Docs does not count for /Public/Pair.
        int n = 0;
        for (const auto& e : m_nas.Journal())
            if (e.func == "get_list" && e.Query("path") == nasPath)
                ++n;
        return n;
    }

    telvatest::NasEmulator m_nas;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeConnection m_connection;
    CShareManager m_manager;
    std::vector<CString> m_opener;
    // One handle shared by the engine record and, in the team folder test, the manager. TearDown
    // closes it.
    HANDLE m_tree = nullptr;
    CSelectiveSyncDlg m_dlg;
};

TEST_F(SelectiveSyncOnTheEmulator, EachFolderIsListedOnceWithOnlyTheFoldersAUserMayChoose) {
    // The NAS does not find the folder once: its open fails.
    telvatest::NasFault locked;
    // The fault names a function and no folder, so it hits whichever stat comes next.
    locked.func = "stat";
    locked.count = 1;
    locked.hasBody = true;
    locked.body = R"({"status": 5})";
    int lockedFault = -1;
    Run({[&] {
             const Paths root = Children(L"/");
             // The pair holds 13 entries: 12 folders and notes.txt. Leaving out the file, .hidden,
             // Blank, Dot, Dots and Back gives 7. A failed ASSERT in a step leaves only that
             // lambda, not the test.
             ASSERT_EQ(root.size(), 7u) << "the file, the hidden folder, the nameless entry and the names "
                                           "\".\", \"..\" and \"..\\Other\" are left out";
             // Sorting keeps the order of the tree out of the check. Capitals sort before small
             // letters, which puts /case last.
             Paths sorted = root;
             std::sort(sorted.begin(), sorted.end());
             EXPECT_EQ(sorted,
                       (Paths{L"/Case", L"/Docs", L"/Empty", L"/Locked", L"/Team4", L"/Team8", L"/case"}))
                 << "both case variants";
             EXPECT_EQ(ImageOf(L"/Team4"), m_dlg.Tree().m_nIconShared);
             EXPECT_EQ(ImageOf(L"/Team8"), m_dlg.Tree().m_nIconShared);
             EXPECT_EQ(ImageOf(L"/Docs"), m_dlg.Tree().m_nIconFolder);
             EXPECT_EQ(Listings("/Public/Pair"), 1);
             Expand(L"/Docs");
         },
         [&] {
             EXPECT_EQ(Children(L"/Docs"), (Paths{L"/Docs/Inner"}));
             Expand(L"/Docs"); // folds it
             Expand(L"/Docs"); // shows it again from what was listed
             Expand(L"/Empty");
         },
         [&] {
             // Docs was expanded, folded and expanded again by now, so a count of 1 shows that
             // reopening sent no listing.
             EXPECT_EQ(Listings("/Public/Pair/Docs"), 1) << "none again";
             EXPECT_EQ(Listings("/Public/Pair/Empty"), 1);
             TVITEMW info{};
             info.mask = TVIF_CHILDREN;
             info.hItem = ItemOf(L"/Empty");
             m_dlg.Tree().GetItem(&info);
             EXPECT_EQ(info.cChildren, I_CHILDRENCALLBACK) << "the empty folder loses its expand button";
             EXPECT_EQ(m_dlg.Tree().GetRecord(ItemOf(L"/Empty"))->bChildrenLoaded, 1);
             // Armed only now, because the earlier expansions could have used up its single count.
             lockedFault = m_nas.AddFault(locked);
             ASSERT_GE(lockedFault, 0);
             Expand(L"/Locked");
         },
         [&] {
             EXPECT_TRUE(Children(L"/Locked").empty());
             // Locked and Empty both show no children. The flag tells them apart: 1 after an empty
             // listing, 0 after a failed open, which is what allows another try.
             EXPECT_EQ(m_dlg.Tree().GetRecord(ItemOf(L"/Locked"))->bChildrenLoaded, 0);
             Expand(L"/Locked");
         },
         [&] {
             EXPECT_EQ(Children(L"/Locked"), (Paths{L"/Locked/In"})) << "asked again at the next expansion";
             // Each match adds 1: the stat that met the fault and the one that succeeded.
             int lookUps = 0;
             for (const auto& e : m_nas.Journal())
                 lookUps += e.func == "stat" && e.Query("file_name") == "Locked";
             EXPECT_EQ(lookUps, 2) << "opened once more";
             EXPECT_EQ(Listings("/Public/Pair/Locked"), 1) << "the failed open listed nothing";
         }});
}

TEST_F(SelectiveSyncOnTheEmulator, EditingAPairOnANasWithTeamFoldersRefreshesThemBeforeTheRoot) {
    m_manager.Attach(&m_connection);
    m_manager.SetServer(L"127.0.0.1", static_cast<USHORT>(m_nas.HttpPort()));
    m_manager.SetConnectionHandle(m_tree);
    m_connection.m_pShareManager = &m_manager;
    m_connection.m_bTeamFolder = TRUE;
    // Returns the function names of the whole journal in its order, not just the first listing.
    const auto firstListing = [this] {
        std::vector<std::string> funcs;
        for (const auto& e : m_nas.Journal())
            funcs.push_back(e.func);
        return funcs;
    };
    struct Case {
        BOOL editing, teamFolders;
        bool refreshed;
    } cases[] = {{TRUE, TRUE, true}, {FALSE, TRUE, false}, {TRUE, FALSE, false}};
    // A refresh is expected only with both flags set; the other two cases each clear one of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.editing << c.teamFolders);
        // Without this, a refresh from the first case would still precede the listings of the
        // later ones.
        ASSERT_TRUE(m_nas.ClearJournal());
        CSelectiveSyncDlg dlg;
        dlg.m_pConnection = &m_connection;
        dlg.m_strNasFolder = L"/Public/Pair";
        dlg.m_pOpenerList = &m_opener;
        dlg.m_bEditMode = c.editing;
        m_connection.m_bTeamFolder = c.teamFolders;
        // Queued before DoModal, which blocks until the dialog closes. The wait's result is
        // ignored and the cancel is posted either way, so a missing listing shows up in the
        // ASSERT_NE below.
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            telvatest::PumpMessagesUntil([&] { return dlg.ListedPosts() > 0; }, 60);
            ::PostMessageW(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        });
        dlg.DoModal();
        const std::vector<std::string> funcs = firstListing();
        const auto list = std::find(funcs.begin(), funcs.end(), "get_list");
        ASSERT_NE(list, funcs.end());
        // Only requests ahead of the first get_list are searched. If that listing is the very
        // first request, the range is empty and the result is false.
        const bool before = std::any_of(funcs.begin(), list, [](const std::string& f) {
            return f.find("team") != std::string::npos || f.find("share") != std::string::npos ||
                   f.find("event") != std::string::npos;
        });
        EXPECT_EQ(before, c.refreshed);
    }
}

} // namespace
