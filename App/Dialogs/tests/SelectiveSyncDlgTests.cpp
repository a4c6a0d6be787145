// The selective-sync window as a user meets it, on the scripted engine over a folder that
// stands for the NAS: the states the opener's exclusion list gives the listed folders, what
// Apply makes of the ticks (the exclusion list and the folders chosen again, letter case
// ignored throughout), the listing one level at a time (again only after a failed open),
// the ways out that leave the opener's list alone, a close while a listing runs, the layout
// at 144 dpi, the frame it draws, and the dialog service's kind for it.
#include "PromptDialogService.h"
#include "SelectiveSyncDlg.h"
#include "SelectiveSyncDriver.h"
#include "SelectiveSyncResource.h"
#include "TelvaMessageBoxDlg.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "MessagePump.h"

#include "PathMap.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace selsynctest;
using win32test::UiDriver;

// AddNas and NorbOpenConnection are both given this address, which is what ties the opened
// connection to the scratch folder.
const std::wstring kNasUrl = L"http://nas.test:5000";

// Turns the dialog's strings into the type the expected lists use. The order is kept, so a
// comparison also checks the order.
Paths Plain(const std::vector<CString>& list) {
    Paths out;
    for (const CString& s : list)
        out.emplace_back(s.GetString());
    return out;
}

// Each test gets its own scratch folder as the NAS, a script that answers the engine's calls from
// it, and an open connection. Dialog paths start at the pair folder: /A in the dialog is /Pair/A
// on the NAS and Pair/A below m_disk.
class SelectiveSync : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_disk = ScratchFolder("nas");
        // The script has to exist and know the NAS before the connection is opened, since the open
        // below is answered by it.
        m_script = std::make_unique<fakenorb::Script>();
        m_script->AddNas(kNasUrl, win32::PosixToWindowsPath(m_disk));
        // A result of 0 is success and fills m_tree. If the open fails, the assertion ends SetUp
        // and the test body does not run.
        ASSERT_EQ(NorbOpenConnection(4, 0, kNasUrl.c_str(), L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1,
                                     4, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"",
                                     L"", nullptr, FALSE, nullptr, 1, nullptr, 0, &m_tree, nullptr, nullptr),
                  0);
        // The dialog is given only m_connection, so the handle and the path separator it lists
        // with have to be in this record.
        m_connection.m_nasRecord.hConnection = m_tree;
        m_connection.m_nasRecord.wPathSymbol = L'/';
        m_connection.m_nasRecord.nPathType = 2;
        m_connection.m_strServerName = L"Vault";
        // The pair folder exists from the start, so tests that add no folders still have a root to
        // list.
        Folders({"Pair"});
    }
    // The connection is closed while the script is still there to answer the call. After a failed
    // open m_tree is null and there is nothing to close.
    void TearDown() override {
        if (m_tree)
            NorbCloseConnection(&m_tree, 0);
        m_script.reset();
        ControlTest::TearDown();
    }
    // Folders (and, ending in ".txt", files) below the NAS's pair folder "/Pair".
    void Folders(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) {
            // Pair itself is the one name not put below Pair; "A/B" becomes Pair/A/B.
            const std::filesystem::path full =
                std::filesystem::path(m_disk) / (p == "Pair" ? p : "Pair/" + p);
            // Only the extension decides between file and folder. A file's parent folders are made
            // first, because ofstream creates none.
            if (full.extension() == ".txt") {
                std::filesystem::create_directories(full.parent_path());
                std::ofstream(full) << "x";
            } else {
                std::filesystem::create_directories(full);
            }
        }
    }
    // The dialog gets the addresses of the connection and of the list, not copies, so the caller's
    // list has to live until the dialog has finished.
    void Prepare(CSelectiveSyncDlg& dlg, const std::vector<CString>* list) {
        dlg.m_pConnection = &m_connection;
        dlg.m_strNasFolder = L"/Pair";
        dlg.m_pOpenerList = list;
    }
    // Runs the dialog, each step with its window once no listing runs.
    static INT_PTR Run(CSelectiveSyncDlg& dlg, std::vector<std::function<void(HWND)>> steps) {
        std::vector<std::function<void()>> plain;
        // The window handle is read when the step runs, not when it is wrapped: before DoModal the
        // dialog has no window yet.
        for (auto& step : steps)
            plain.push_back([&dlg, step] { step(dlg.m_hWnd); });
        // The namespace has to be named, because this member hides the free function of the same
        // name.
        return selsynctest::Run(dlg, std::move(plain));
    }
    static void Press(HWND d, int id) { UiDriver(d).Click(::GetDlgItem(d, id)); }
    // Counts the FindFirstFile calls for exactly this path, and each listing starts with one. It
    // takes the full NAS path, such as /Pair/A, not the dialog's /A.
    int Listings(const std::wstring& nasPath) const {
        int n = 0;
        for (const auto& call : m_script->Calls())
            if (call.call == fakenorb::Call::FindFirstFile && call.path == nasPath)
                ++n;
        return n;
    }

    std::string m_disk;
    std::unique_ptr<fakenorb::Script> m_script;
    HANDLE m_tree = nullptr;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeConnection m_connection;
};

TEST_F(SelectiveSync, ApplyGivesTheExclusionsAtTheirTopAndTheFoldersChosenAgain) {
    // opener is the exclusion list the dialog starts from, user the ticks made before Apply;
    // excluded and selected are what Apply must leave, in this order.
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::vector<CString> opener;
        std::function<void(CSelectiveSyncDlg&)> user;
        Paths excluded, selected;
    } cases[] = {
        {"no list, /A unticked and ticked again",
         {"A"},
         {},
         [](CSelectiveSyncDlg& d) {
             // Apply is disabled until something is ticked, so /A goes off and on again. The
             // states end as they began: nothing is excluded, and the choice is the root as a
             // whole.
             Tick(d, L"/A");
             Tick(d, L"/A");
         },
         {},
         {L"/"}},
        {"nothing synced, /A ticked",
         {"A", "B", "C"},
         {L"/"},
         [](CSelectiveSyncDlg& d) { Tick(d, L"/A"); },
         {L"/B", L"/C"},
         {L"/"}},
        {"/A/B out, /A/C and /A/D unticked",
         {"A/B", "A/C", "A/D", "B", "C"},
         {L"/A/B"},
         [](CSelectiveSyncDlg& d) {
             // The items of /A/C and /A/D come into the tree only when /A is opened. With all
             // three sub-folders out, the list names each of them and not /A, since the files
             // directly in /A are still synced.
             Expand(d, L"/A");
             Tick(d, L"/A/C");
             Tick(d, L"/A/D");
         },
         {L"/A/B", L"/A/C", L"/A/D"},
         {L"/B", L"/C"}},
        {"/A/B/C out below a folder never listed",
         {"A/B/C", "B", "C"},
         {L"/A/B/C"},
         [](CSelectiveSyncDlg& d) {
             // Off and on again, just to enable Apply. /A is not opened, so /A/B/C has no item in
             // the tree, and its exclusion has to be carried over from the opener's list.
             Tick(d, L"/B");
             Tick(d, L"/B");
         },
         {L"/A/B/C"},
         {L"/B", L"/C"}},
        {"/photos out, /Photos ticked",
         {"Photos"},
         {L"/photos"},
         [](CSelectiveSyncDlg& d) { Tick(d, L"/Photos"); },
         {},
         {L"/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders of the case before would be listed too, so the pair folder is made anew for each
        // case.
        std::filesystem::remove_all(std::filesystem::path(m_disk) / "Pair");
        Folders({"Pair"});
        Folders(c.folders);
        CSelectiveSyncDlg dlg;
        Prepare(dlg, &c.opener);
        const INT_PTR result = Run(dlg, {[&](HWND d) {
                                       c.user(dlg);
                                       Press(d, IDOK);
                                   }});
        ASSERT_EQ(result, IDOK);
        EXPECT_EQ(Plain(dlg.m_arrExcluded), c.excluded);
        EXPECT_EQ(Plain(dlg.m_arrSelected), c.selected);
    }
}

// With case ignored, /photos/2019 matches a folder below each twin, so both parents start as
// partial. Apply then goes by exact spelling: ticking /Photos/2019 leaves the exclusion in place
// and chooses /Photos, while ticking /photos/2019 removes it and chooses /photos.
TEST_F(SelectiveSync, WithBothLetterCasesOnTheNasTheFolderAnExclusionNamesDecidesIt) {
    // Both show partial: the list ignores case. The listing does not fix their order.
    struct Case {
        const char* name;
        const wchar_t* ticked;
        Paths excluded, selected;
    } cases[] = {
        {"its twin ticked: the exclusion stays", L"/Photos/2019", {L"/photos/2019"}, {L"/Photos"}},
        {"its own folder ticked: the exclusion goes", L"/photos/2019", {}, {L"/photos"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(std::filesystem::path(m_disk) / "Pair");
        // Both spellings must exist side by side, so the scratch folder has to be on a file system
        // that tells letter case apart.
        Folders({"Pair", "Photos/2019", "photos/2019"});
        const std::vector<CString> opener = {L"/photos/2019"};
        CSelectiveSyncDlg dlg;
        Prepare(dlg, &opener);
        // The parent is the first 7 characters in either spelling: /Photos/2019 gives /Photos.
        const std::wstring parent = std::wstring(c.ticked).substr(0, 7);
        const INT_PTR result = Run(dlg, {[&](HWND) {
                                             EXPECT_EQ(StateOf(dlg, L"/Photos"), 3);
                                             EXPECT_EQ(StateOf(dlg, L"/photos"), 3);
                                             // The step ends here so that the next one starts
                                             // after this listing is done, when the 2019 folder
                                             // has its item.
                                             Expand(dlg, parent);
                                         },
                                         [&](HWND d) {
                                             Tick(dlg, c.ticked);
                                             Press(d, IDOK);
                                         }});
        ASSERT_EQ(result, IDOK);
        EXPECT_EQ(Plain(dlg.m_arrExcluded), c.excluded);
        EXPECT_EQ(Plain(dlg.m_arrSelected), c.selected);
    }
}

TEST_F(SelectiveSync, TheStatesComeFromTheOpenersListAndApplyWaitsForTheFirstTick) {
    Folders({"A/B", "A/C", "B"});
    // The numbers are the tree's tick states: 1 is off, 2 is on, 3 is partial. An empty list turns
    // everything on, "/" turns everything off, and /A/B makes both /A and the root partial while
    // /B stays on.
    struct Case {
        std::vector<CString> opener;
        int root, a, b;
    } cases[] = {{{}, 2, 2, 2}, {{L"/"}, 1, 1, 1}, {{L"/A/B"}, 3, 3, 2}};
    for (const Case& c : cases) {
        CSelectiveSyncDlg dlg;
        Prepare(dlg, &c.opener);
        Run(dlg, {[&](HWND d) {
                      EXPECT_EQ(StateOf(dlg, L"/"), c.root);
                      EXPECT_EQ(StateOf(dlg, L"/A"), c.a);
                      EXPECT_EQ(StateOf(dlg, L"/B"), c.b);
                      // Filling in the states from the opener's list does not count as a change,
                      // so Apply is still disabled.
                      EXPECT_FALSE(UiDriver::Enabled(::GetDlgItem(d, IDOK)));
                      Expand(dlg, L"/A");
                  },
                  [&](HWND d) {
                      // Folders get their state when they are listed. Below a folder that is on or
                      // off they take the same state; below the partial /A the list decides, so
                      // /A/B is 1 and /A/C is 2.
                      if (c.opener.empty()) {
                          EXPECT_EQ(StateOf(dlg, L"/A/B"), 2);
                      } else if (c.opener[0] == L"/") {
                          EXPECT_EQ(StateOf(dlg, L"/A/B"), 1);
                      } else {
                          EXPECT_EQ(StateOf(dlg, L"/A/B"), 1);
                          EXPECT_EQ(StateOf(dlg, L"/A/C"), 2);
                          // Unticking every sub-folder leaves /A partial: its own files come.
                          Tick(dlg, L"/A/C");
                          EXPECT_EQ(StateOf(dlg, L"/A"), 3);
                      }
                      // Two clicks bring /B back to where it was, and Apply stays enabled all the
                      // same: it depends on a tick having been made, not on a difference from the
                      // opener's list.
                      Tick(dlg, L"/B");
                      EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(d, IDOK)));
                      Tick(dlg, L"/B");
                      EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(d, IDOK))) << "never disabled again";
                      Press(d, IDCANCEL);
                  }});
    }
}

TEST_F(SelectiveSync, EachFolderIsListedOnceOnlyFoldersAndAgainOnlyAfterAFailedOpen) {
    Folders({"A/Deep", "Empty", "Locked/In", "notes.txt", "Hidden", "Case", "case"});
    // Which names are hidden is the connection's answer; on the disk, Hidden is an ordinary
    // folder.
    m_connection.m_nasHiddenNames = {L"Hidden"};
    // Only one failure is queued for this path: the first open of /Locked fails and the next one
    // goes through.
    m_script->FailNext(fakenorb::Call::Open, L"/Pair/Locked", {5});
    const std::vector<CString> opener;
    CSelectiveSyncDlg dlg;
    Prepare(dlg, &opener);
    Run(dlg, {[&](HWND) {
                  Paths root = Children(dlg, L"/");
                  // Seven names are on the disk. Without notes.txt and Hidden, five remain: A,
                  // Case, case, Empty and Locked.
                  ASSERT_EQ(root.size(), 5u) << "files and the hidden folder are left out";
                  EXPECT_EQ(root[0], L"/A");
                  // The listing does not settle the order of two names that differ only in letter
                  // case, so either order passes. The other places are fixed.
                  EXPECT_EQ((Paths{root[1], root[2]}) == (Paths{L"/Case", L"/case"}) ||
                                (Paths{root[1], root[2]}) == (Paths{L"/case", L"/Case"}),
                            true)
                      << "both case variants";
                  EXPECT_EQ((Paths{root[3], root[4]}), (Paths{L"/Empty", L"/Locked"}));
                  EXPECT_EQ(Listings(L"/Pair"), 1);
                  Expand(dlg, L"/A");
              },
              [&](HWND) {
                  EXPECT_EQ(Children(dlg, L"/A"), (Paths{L"/A/Deep"}));
                  Expand(dlg, L"/A"); // collapses
                  Expand(dlg, L"/A"); // expands again from what was listed
                  EXPECT_EQ(Listings(L"/Pair/A"), 1) << "a listed folder is not asked again";
                  EXPECT_EQ(Children(dlg, L"/A"), (Paths{L"/A/Deep"}));
                  Expand(dlg, L"/Empty");
              },
              [&](HWND) {
                  HTREEITEM empty = ItemOf(dlg, L"/Empty");
                  EXPECT_TRUE(Children(dlg, L"/Empty").empty());
                  TVITEMW info{};
                  info.mask = TVIF_CHILDREN;
                  info.hItem = empty;
                  dlg.Tree().GetItem(&info);
                  EXPECT_EQ(info.cChildren, I_CHILDRENCALLBACK) << "its expand button goes";
                  // This flag tells an empty folder from one that could not be read, as neither
                  // has children in the tree. /Empty is 1 and counts as listed; /Locked stays 0
                  // after its failed open, so opening it again starts a new listing.
                  EXPECT_EQ(dlg.Tree().GetRecord(empty)->bChildrenLoaded, 1);
                  EXPECT_EQ(Listings(L"/Pair/Empty"), 1);
                  Expand(dlg, L"/Locked");
              },
              [&](HWND) {
                  EXPECT_TRUE(Children(dlg, L"/Locked").empty()) << "its open failed";
                  EXPECT_EQ(dlg.Tree().GetRecord(ItemOf(dlg, L"/Locked"))->bChildrenLoaded, 0);
                  Expand(dlg, L"/Locked");
              },
              [&](HWND d) {
                  EXPECT_EQ(Children(dlg, L"/Locked"), (Paths{L"/Locked/In"})) << "listed again";
                  Press(d, IDCANCEL);
              }});
    // While listing, the dialog also put questions about links to the connection, at least one in
    // this run.
    EXPECT_FALSE(m_connection.m_nasLinkQuestions.empty());
}

TEST_F(SelectiveSync, EveryWayOutButApplyLeavesTheOpenersListAsItWas) {
    Folders({"A", "B"});
    // The list is const and the dialog points straight at it. The ticks below turn /A on and /B
    // off, so a result written back to it would show.
    const std::vector<CString> opener = {L"/A"};
    struct Case {
        const char* name;
        std::function<void(HWND)> leave;
    } cases[] = {
        {"Cancel", [](HWND d) { Press(d, IDCANCEL); }},
        {"Escape", [](HWND d) { UiDriver(d).PressKey(::GetDlgItem(d, IDC_SELSYNC_TREE), VK_ESCAPE); }},
        {"the close mark", [](HWND d) { Press(d, IDC_SELSYNC_CLOSE); }},
        {"the main window's close", [](HWND d) { ::PostMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSelectiveSyncDlg dlg;
        Prepare(dlg, &opener);
        HWND seen = nullptr;
        const INT_PTR result = Run(dlg, {[&](HWND d) {
                                       seen = d;
                                       // While open, the dialog is in the main window's
                                       // open-dialog list, and the check after the run shows that
                                       // it has been taken out.
                                       EXPECT_EQ(m_window.OpenDialogs(), (std::vector<HWND>{d}));
                                       Tick(dlg, L"/A");
                                       Tick(dlg, L"/B");
                                       c.leave(d);
                                       // Some of the ways out only post a message. Settle lets it
                                       // be handled before the step ends.
                                       UiDriver(d).Settle();
                                   }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(Plain(opener), (Paths{L"/A"}));
        EXPECT_TRUE(m_window.OpenDialogs().empty()) << "it left the open-dialog list";
        // Shows that the step ran at all; its checks would otherwise be skipped unnoticed.
        EXPECT_NE(seen, nullptr);
    }
}

// Two threads take part: the worker that lists /Pair and the test's own, which runs the dialog.
// inside tells that the worker has reached the hook, release lets it go on; both are guarded by
// lock and announced through changed.
TEST_F(SelectiveSync, AClosingDuringAListingEndsItsWaitAndReturnsOnceTheWorkerEnded) {
    Folders({"A", "B", "C"});
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, release = false;
    // The worker is held at its second entry until the test lets it go.
    m_script->Before(fakenorb::Call::FindNextFile, L"/Pair", [&] {
        std::unique_lock hold(lock);
        inside = true;
        changed.notify_all();
        // The wait gives up the lock, so the other thread can take it to set release. The limit of
        // 30 seconds keeps a failed test from hanging.
        changed.wait_for(hold, std::chrono::seconds(30), [&] { return release; });
    });
    const std::vector<CString> opener;
    CSelectiveSyncDlg dlg;
    Prepare(dlg, &opener);
    bool held = false;
    // Run would not do here: it holds its steps back until no listing runs, and this step has to
    // act in the middle of one.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        {
            // Waits until the worker is inside the hook, so that the close is certain to fall into
            // a running listing.
            std::unique_lock hold(lock);
            held = changed.wait_for(hold, std::chrono::seconds(30), [&] { return inside; });
        }
        ::PostMessageW(dlg.m_hWnd, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        // MFC clears WF_CONTINUEMODAL when a modal loop is told to end. The worker is released
        // only after that, so the dialog has accepted the close while the listing was still held;
        // DoModal itself returns later, once the worker is done.
        telvatest::PumpMessagesUntil([&] { return !(dlg.m_nFlags & WF_CONTINUEMODAL); }, 30);
        {
            std::lock_guard hold(lock);
            release = true;
        }
        changed.notify_all();
    });
    const INT_PTR result = dlg.DoModal();
    // The hook refers to locals of this test, so it is taken out before they go out of scope.
    m_script->Before(fakenorb::Call::FindNextFile, L"/Pair", nullptr);
    EXPECT_TRUE(held);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(dlg.IsListing()) << "the worker ended before DoModal returned";
    EXPECT_EQ(dlg.ListedPosts(), 0) << "only the wait window's end was posted";
}

TEST_F(SelectiveSync, At144DpiTheCloseMarkButtonsAndFontsFollowTheScale) {
    // 144 dpi is 1.5 times the usual 96. The scale is set before the dialog is created, because
    // the layout and the fonts are made from it.
    Scale(1.5);
    const std::vector<CString> opener;
    CSelectiveSyncDlg dlg;
    Prepare(dlg, &opener);
    Run(dlg, {[&](HWND d) {
            RECT client{};
            ::GetClientRect(d, &client);
            // ScreenToClient converts one point at a time, so the two corners are converted
            // separately. The results are in the dialog's client coordinates.
            const auto rectOf = [d](int id) {
                RECT r = UiDriver::ScreenRect(::GetDlgItem(d, id));
                ::ScreenToClient(d, reinterpret_cast<POINT*>(&r.left));
                ::ScreenToClient(d, reinterpret_cast<POINT*>(&r.right));
                return r;
            };
            const RECT close = rectOf(IDC_SELSYNC_CLOSE);
            // The expected values are pixels at the scale of 1.5: a length of 10 becomes 15, one
            // of 12 becomes 18. The gaps are measured from the right and bottom edges, so they
            // hold whatever size the dialog has.
            EXPECT_EQ(close.right - close.left, 15);
            EXPECT_EQ(close.bottom - close.top, 15);
            EXPECT_EQ(client.right - close.right, 18);
            EXPECT_EQ(close.top, 17);
            const RECT cancel = rectOf(IDCANCEL), apply = rectOf(IDOK);
            EXPECT_EQ(client.right - cancel.right, 52);
            EXPECT_EQ(client.bottom - cancel.bottom, 37);
            EXPECT_EQ(cancel.left - apply.right, 12);
            EXPECT_EQ(apply.bottom, cancel.bottom);
            // Asks the control itself which font it uses. A negative lfHeight gives the height of
            // the characters without the internal leading.
            const auto height = [d](int id) {
                LOGFONTW font{};
                ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(::GetDlgItem(d, id), WM_GETFONT, 0, 0)),
                             sizeof(font), &font);
                return static_cast<int>(font.lfHeight);
            };
            EXPECT_EQ(height(IDC_SELSYNC_HEADING), -27);
            EXPECT_EQ(height(IDC_SELSYNC_CAPTION), -19);
            EXPECT_EQ(height(IDC_SELSYNC_TREE), -21);
            Press(d, IDCANCEL);
        }});
}

TEST_F(SelectiveSync, TheFrameTheTitleBandAndTheTreesFrameAreDrawn) {
    const std::vector<CString> opener;
    CSelectiveSyncDlg dlg;
    Prepare(dlg, &opener);
    Run(dlg, {[&](HWND d) {
            const win32::Drawing drawn = Drawn(d);
            RECT client{};
            ::GetClientRect(d, &client);
            RECT tree = UiDriver::ScreenRect(::GetDlgItem(d, IDC_SELSYNC_TREE));
            ::ScreenToClient(d, reinterpret_cast<POINT*>(&tree.left));
            ::ScreenToClient(d, reinterpret_cast<POINT*>(&tree.right));
            bool band = false, border = false, line = false, treeFrame = false;
            // Looks for one matching operation per part among all that were drawn. Their order
            // does not matter, nor does whatever else is painted.
            for (const win32::DrawOp& op : drawn) {
                if (op.kind == win32::DrawKind::FillRect && op.brushColor == RGB(240, 240, 240) &&
                    op.rect.top == 0)
                    band = true;
                // A separating line is painted as a filled rectangle one pixel high, so the height
                // tells it from the band.
                if (op.kind == win32::DrawKind::FillRect && op.brushColor == RGB(221, 221, 221) &&
                    op.rect.bottom - op.rect.top == 1)
                    line = true;
                if (op.kind == win32::DrawKind::FrameRect && op.brushColor == RGB(176, 176, 176) &&
                    op.rect.right == client.right && op.rect.bottom == client.bottom)
                    border = true;
                // The frame lies around the tree control, not on its edge: it starts 5 pixels
                // above and 1 to the left of it and ends 1 below.
                if (op.kind == win32::DrawKind::FrameRect && op.brushColor == RGB(201, 204, 207) &&
                    op.rect.top == tree.top - 5 && op.rect.left == tree.left - 1 &&
                    op.rect.bottom == tree.bottom + 1)
                    treeFrame = true;
            }
            EXPECT_TRUE(band);
            EXPECT_TRUE(line);
            EXPECT_TRUE(border);
            EXPECT_TRUE(treeFrame);
            Press(d, IDCANCEL);
        }});
}

TEST_F(SelectiveSync, TheDialogServiceRunsItAndWithoutAPersonKeepsTheList) {
    Folders({"A", "B"});
    CTelvaPromptDialogs service;
    EXPECT_TRUE(service.Serves(TELVA_PROMPT_DIALOG_SELECTIVE_SYNC));
    SelectiveSyncPrompt prompt;
    prompt.pConnection = &m_connection;
    prompt.strNasFolder = L"/Pair";
    prompt.Excluded = {L"/A"};
    // Without a person to answer, the service gives IDCANCEL and leaves the caller's list as it
    // was.
    EXPECT_EQ(service.DoModal(prompt), IDCANCEL) << "nobody to ask";
    EXPECT_EQ(Plain(prompt.Excluded), (Paths{L"/A"}));

    service.m_bAskWithoutDisplay = true;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        // Once the root's folders are listed, Apply.
        HWND tree = nullptr;
        // The dialog object is inside the service, so the test looks for the tree by its window
        // class. A count of 3 means the root plus /A and /B, so the listing has arrived.
        telvatest::PumpMessagesUntil(
            [&] {
                tree = UiDriver().FindClass(L"SysTreeView32");
                return tree && ::SendMessageW(tree, TVM_GETCOUNT, 0, 0) == 3;
            },
            30);
        if (tree)
            ::PostMessageW(::GetParent(tree), WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(service.DoModal(prompt), IDOK);
    // No tick was made: the command is posted straight to the dialog, past the button that would
    // still be disabled. The exclusions therefore come back unchanged, and /B is the folder that
    // remains chosen.
    EXPECT_EQ(Plain(prompt.Excluded), (Paths{L"/A"}));
    EXPECT_EQ(Plain(prompt.Selected), (Paths{L"/B"}));
}

} // namespace
