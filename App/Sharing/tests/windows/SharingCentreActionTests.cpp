// The sharing centre's row actions on the shared fakes: the questions of the removals and
// what a No leaves, one request per action with the list read again, the notices and the
// boxes of a failure, copying a link, the team folder's settings and members, and accepting
// an invitation on both interfaces.
#include "SharingCenterFixture.h"

#include "AcceptTeamFolderDlg.h"
#include "PromptDialogs.h"
#include "TelvaStringTable.h"

#include "FakeNorb.h"
#include "UserTestHooks.h"

namespace {

using namespace sharingtest;
using Strings = std::vector<std::wstring>;

// Every test here works on a page inside Run and reads the results from recording fakes. Those
// records are not cleared between steps, so a test that does several actions compares counts
// before and after, or takes the newest entry with back().
class SharingCentreActions : public SharingCentreTest {
protected:
    // Works by plain appending, so m_local has to end with its separator. The same directory is
    // m_posix + "/Plan" where a test uses the C file calls.
    CString PlanPath() const { return m_local + L"Plan"; }
    // One row of the view the step shows, put in as a refresh would have read it.
    void Show(CSharingCenterPage& page, const TeamFolderRecord& folder) {
        // The page's list is overwritten directly and the view button pressed afterwards, because
        // the press is what brings the new row into the list control. Type 8 belongs to the view
        // of folders shared with the user, and the other type used here, 4, to the view of the
        // user's own.
        page.m_TeamFolders = {folder};
        Press(page, folder.nType == 8 ? IDC_SHARING_WITH_ME : IDC_SHARING_WITH_PEOPLE);
        // An ASSERT in a helper ends only the helper. The test goes on without its row, so after a
        // failure here the later failures of the same test are mere consequences.
        ASSERT_EQ(page.List().GetItemCount(), 1);
    }
    // Does for links what Show does for team folders, on the link tab. A test that goes back to
    // team folders afterwards has to leave that tab first.
    void ShowLink(CSharingCenterPage& page, const ShareLinkRecord& link) {
        page.m_ShareLinks = {link};
        Press(page, IDC_SHARING_TAB_LINK);
        ASSERT_EQ(page.List().GetItemCount(), 1);
    }
    // The row's button clicked, its question answered with `answer`: the question's text and
    // title (empty without one).
    std::pair<std::wstring, std::wstring> Click(CSharingCenterPage& page, int action, int answer = IDYES) {
        // Edit, accept, copy link and shared-with go out as the event message; whatever else is
        // passed, SHARE_BTN_ACTION_NONE included, goes out as a removal request. A new action that
        // is not a removal must be added to this condition, or the page gets it under the wrong
        // message.
        const UINT message = action == SHARE_BTN_ACTION_EDIT || action == SHARE_BTN_ACTION_ACCEPT ||
                                     action == SHARE_BTN_ACTION_COPY_LINK ||
                                     action == SHARE_BTN_ACTION_SHARED_WITH
                                 ? WM_SHARING_EVENT_ACTION
                                 : WM_SHARING_REMOVE_REQUEST;
        // The message is posted, not sent: PostMessage returns at once, while a sent message would
        // hold the lambda until the handler's modal box had been closed.
        return Answer(answer, [&] { page.PostMessage(message, 0, action); });
    }
    // Grows with each team folder query that reaches the fake. Showing a view may query too, so
    // tests take the number just before the click and compare against that.
    size_t Reads() { return shares.m_teamFolderQueries.size(); }
    // Gives the recorded text of each call named `op`, oldest first. What the text holds depends
    // on the call: the share id for DenyShare and AcceptShare, the ssid for DeleteShareLink.
    std::vector<std::wstring> Calls(const wchar_t* op) {
        std::vector<std::wstring> texts;
        for (const auto& call : shares.ShareCalls())
            if (call.op == op)
                texts.push_back(call.text);
        return texts;
    }
    // Flattens each notice to caption id, text id, folder and name, in that order, so that one
    // comparison with make_tuple checks all four and a failure shows them together.
    std::vector<std::tuple<UINT, UINT, std::wstring, std::wstring>> Notices() {
        std::vector<std::tuple<UINT, UINT, std::wstring, std::wstring>> out;
        for (const auto& n : window.FileNotices())
            out.emplace_back(n.captionId, n.textId, n.folder.GetString(), n.name.GetString());
        return out;
    }
};

// Type 8 with status 32 is the row that offers leaving. The question shows the folder's whole
// relative path, Telva/Plan, not only its last component.
TEST_F(SharingCentreActions, NoToTheQuestionSendsNothingAndACodeOfNoneAsksNothing) {
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        Show(page, Folder(8, 32, L"Telva/Plan", PlanPath(), L"S1", {}, L"bob"));
        const auto question = Click(page, SHARE_BTN_ACTION_LEAVE, IDNO);
        EXPECT_EQ(question.first, L"Are you sure you want to leave the selected team folder (Telva/Plan)?");
        EXPECT_EQ(question.second, L"Shared Team Folders");
        EXPECT_TRUE(shares.m_leaves.empty());
        // Both counts are taken after the No, so whatever loading the page and showing the row
        // have caused is already in them, and the click on a row without an action must leave them
        // exactly as they are.
        const size_t calls = shares.ShareCalls().size();
        const size_t reads = Reads();
        // Click sends this code as a removal request, so it is the removal handler itself that has
        // to ignore it before it asks, sends or reads anything.
        const auto none = Click(page, SHARE_BTN_ACTION_NONE);
        EXPECT_EQ(none.first, L"") << "no question, no box";
        EXPECT_EQ(shares.ShareCalls().size(), calls);
        EXPECT_EQ(Reads(), reads);
        EXPECT_TRUE(Notices().empty());
    });
}

// All the removals run on one page with one set of fakes. Different share ids, S1 to S4, keep the
// requests apart, and the exact comparisons of the recorded calls also catch a request sent twice.
TEST_F(SharingCentreActions, EachRemovalSendsOneRequestReadsTheListAgainAndTellsWhatItDid) {
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // Decline an invitation.
        Show(page, Folder(8, 8, L"Telva/Plan", PlanPath(), L"S1", {}, L"bob"));
        // Taken after Show, so that a query made while the row was put in cannot pass for the
        // reading that must follow the removal.
        size_t reads = Reads();
        auto question = Click(page, SHARE_BTN_ACTION_DENY);
        // Declining names only the last component, Plan, while unsharing and leaving name
        // Telva/Plan. The difference is part of what is checked.
        EXPECT_EQ(question.first, L"Are you sure you want to deny the selected team folder (Plan)?");
        EXPECT_EQ(Calls(L"DenyShare"), (Strings{L"S1"}));
        EXPECT_GT(Reads(), reads) << "read again";
        // Unshare the user's own: the "left" notice for its name.
        Show(page, Folder(4, 8, L"Telva/Plan", PlanPath(), L"S2", {L"bob"}));
        reads = Reads();
        question = Click(page, SHARE_BTN_ACTION_UNSHARE);
        EXPECT_EQ(question.first, L"Are you sure you want to unshare the selected team folder (Telva/Plan)?");
        ASSERT_EQ(shares.m_unshares.size(), 1u);
        // Unsharing needs the NAS as well as the share, so both ids are compared. N1 is the NAS id
        // that the fixture's Folder gives its records.
        EXPECT_EQ(shares.m_unshares[0].shareId, L"S2");
        EXPECT_EQ(shares.m_unshares[0].nasId, L"N1");
        EXPECT_GT(Reads(), reads);
        // The folder in the notice is the full local path, and the name is the last component
        // alone.
        EXPECT_EQ(Notices().back(),
                  std::make_tuple(static_cast<UINT>(IDS_TEAM_FOLDER_LEFT_TITLE),
                                  static_cast<UINT>(IDS_TEAM_FOLDER_LEFT),
                                  std::wstring(PlanPath().GetString()), std::wstring(L"Plan")));
        // Leave one shared with the user: the notice and every connection's pairs told.
        Show(page, Folder(8, 32, L"Telva/Plan", PlanPath(), L"S3", {}, L"bob"));
        Click(page, SHARE_BTN_ACTION_LEAVE);
        ASSERT_EQ(shares.m_leaves.size(), 1u);
        EXPECT_EQ(shares.m_leaves[0].shareId, L"S3");
        // The 2 goes with a folder that is left. Accepting one reports the same path with 1, as
        // the test of the older interface shows.
        EXPECT_EQ(window.ConnectionPathCalls().back(), std::make_pair(PlanPath(), 2));
        EXPECT_EQ(std::get<1>(Notices().back()), static_cast<UINT>(IDS_TEAM_FOLDER_LEFT));
        // Remove an event: no question.
        page.m_TeamFolders = {Folder(8, 16, L"Telva/Plan", PlanPath(), L"S4", {}, L"bob")};
        page.m_TeamFolders[0].nStatus = 16;
        Press(page, IDC_SHARING_WITH_ME);
        question = Click(page, SHARE_BTN_ACTION_REMOVE);
        EXPECT_EQ(question.first, L"");
        // The recorded text is 0 and not S4: this request does not carry the row's share id,
        // unlike the declining, unsharing and leaving above.
        EXPECT_EQ(Calls(L"RemoveEvent"), (Strings{L"0"}));
        // Delete a link: its name in the question, the "deleted" notice.
        ShowLink(page, Link(L"ssid1", L"/home/.Telva/a.txt", L"ann", L"", L"https://nas/s?ssid=ssid1"));
        question = Click(page, SHARE_BTN_ACTION_DELETE_LINK);
        // The link has an empty name, so the question falls back to the last component of its
        // path, /home/.Telva/a.txt becoming a.txt. The next test gives a link a name and gets that
        // name instead.
        EXPECT_EQ(question.first, L"Are you sure you want to stop sharing the selected link (a.txt)?");
        EXPECT_EQ(question.second, L"Shared Links");
        EXPECT_EQ(Calls(L"DeleteShareLink"), (Strings{L"ssid1"}));
        // For a link, folder and name are both the full NAS path. Only the team folder notices
        // split the two.
        EXPECT_EQ(Notices().back(),
                  std::make_tuple(static_cast<UINT>(IDS_SHARING_LINK_DELETED_TITLE),
                                  static_cast<UINT>(IDS_SHARING_LINK_DELETED),
                                  std::wstring(L"/home/.Telva/a.txt"), std::wstring(L"/home/.Telva/a.txt")));
    });
}

// Each fake answers with a code other than 0. The codes differ on purpose, 5, 3, -1 and 1, so that
// negative and positive ones alike have to count as failures.
TEST_F(SharingCentreActions, AFailedRemovalIsToldWithTheFoldersShortName) {
    shares.SetResult(L"DenyShare", 5);
    shares.m_unshareResult = 3;
    shares.m_leaveResult = -1;
    shares.SetResult(L"DeleteShareLink", 1);
    shares.SetResult(L"RemoveEvent", 5);
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // Each case pairs a row with the action its type and status offer, and with the error text
        // of that action. The errors name Plan even where the question named Telva/Plan.
        struct Case {
            int type, status, action;
            const wchar_t* error;
        } const cases[] = {
            {8, 8, SHARE_BTN_ACTION_DENY, L"Rejecting team folder (Plan) failed."},
            {4, 8, SHARE_BTN_ACTION_UNSHARE, L"Failed to unshare the folder (Plan)."},
            {8, 32, SHARE_BTN_ACTION_LEAVE, L"Leaving team folder (Plan) failed."},
        };
        for (const Case& c : cases) {
            // The member list and the owner are both filled in, so the same call can build a row
            // of the user's own (type 4) and one shared by bob (type 8).
            Show(page, Folder(c.type, c.status, L"Telva/Plan", PlanPath(), L"S1", {L"bob"}, L"bob"));
            // The question, then the error box.
            const auto boxes =
                AnswerAll({IDYES, IDOK}, [&] { page.PostMessage(WM_SHARING_REMOVE_REQUEST, 0, c.action); });
            // Exactly two boxes are required before boxes[1] is read. With fewer, the index would
            // run past the end, and a third box would mean the failure was told twice.
            ASSERT_EQ(boxes.size(), 2u) << c.error;
            EXPECT_EQ(boxes[1].first, c.error);
            EXPECT_EQ(boxes[1].second, L"Error");
        }
        ShowLink(page, Link(L"ssid1", L"/home/.Telva/b.txt", L"ann", L"Bee"));
        // The two texts name the link differently: the question uses its name, Bee, and the error
        // uses its full path.
        const auto boxes = AnswerAll({IDYES, IDOK}, [&] {
            page.PostMessage(WM_SHARING_REMOVE_REQUEST, 0, SHARE_BTN_ACTION_DELETE_LINK);
        });
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].first, L"Are you sure you want to stop sharing the selected link (Bee)?");
        EXPECT_EQ(boxes[1].first, L"Failed to delete the shared link (/home/.Telva/b.txt).");
        // A failed event removal shows nothing.
        page.m_TeamFolders = {Folder(8, 16, L"Telva/Plan", PlanPath(), L"S4", {}, L"bob")};
        // The link tab is still open from ShowLink, so the team folder tab has to be chosen before
        // the view of folders shared with the user.
        Press(page, IDC_SHARING_TAB_TEAM);
        Press(page, IDC_SHARING_WITH_ME);
        EXPECT_EQ(Click(page, SHARE_BTN_ACTION_REMOVE).first, L"");
        // Holds for the whole test: notices go with success only, so none of the failures above
        // may have left one.
        EXPECT_TRUE(Notices().empty());
    });
}

// The second link is built without a URL. Copying it must neither empty the clipboard nor replace
// its text, so the first link's URL is expected both times.
TEST_F(SharingCentreActions, CopyLinkPutsTheLinkOnTheClipboardAndAnEmptyOneLeavesIt) {
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        ShowLink(page, Link(L"s1", L"/home/.Telva/a.txt", L"ann", L"", L"https://nas/share.cgi?ssid=s1"));
        Click(page, SHARE_BTN_ACTION_COPY_LINK);
        // ClipboardText gives an optional, which tells a clipboard without text from one that
        // holds an empty string.
        EXPECT_EQ(win32test::ClipboardText(), std::optional<std::wstring>(L"https://nas/share.cgi?ssid=s1"));
        ShowLink(page, Link(L"s2", L"/home/.Telva/b.txt"));
        Click(page, SHARE_BTN_ACTION_COPY_LINK);
        EXPECT_EQ(win32test::ClipboardText(), std::optional<std::wstring>(L"https://nas/share.cgi?ssid=s1"));
        EXPECT_TRUE(shares.ShareCalls().size() > 0);
    });
}

// The two scripted answers are used in the order they are set: the first opening of the settings
// ends with OK, the second with Cancel. Only the first may raise the page's refresh count.
TEST_F(SharingCentreActions, EditOpensTheTeamFoldersSettingsAndTheirOkRefreshesTheCentre) {
    ModifySharePrompt seen;
    dialogs.Script(TELVA_PROMPT_DIALOG_MODIFY_SHARE, [&](PromptDialog& prompt) {
        auto& settings = static_cast<ModifySharePrompt&>(prompt);
        // The prompt is only looked at while it runs, so what it was given is copied into `seen`,
        // which outlives it and can be checked after the click.
        seen.pSession = settings.pSession;
        seen.Paths = settings.Paths;
        seen.SetShareIds(settings.strNasId, settings.strShareId);
        return IDOK;
    });
    dialogs.Script(TELVA_PROMPT_DIALOG_MODIFY_SHARE, [](PromptDialog&) { return IDCANCEL; });
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        Show(page, Folder(4, 8, L"Telva/Plan", PlanPath(), L"S7", {L"bob"}));
        int refreshes = page.RefreshCount();
        Click(page, SHARE_BTN_ACTION_EDIT);
        EXPECT_EQ(seen.pSession, &m_home);
        EXPECT_EQ(seen.Paths, (std::vector<CString>{PlanPath()}));
        EXPECT_EQ(seen.strNasId, L"N1");
        EXPECT_EQ(seen.strShareId, L"S7");
        EXPECT_EQ(page.RefreshCount(), refreshes + 1) << "IDOK asks for a full refresh";
        // The refresh after OK may have replaced the row that was put in by hand, so it is shown
        // again, and the count is taken anew after that.
        Show(page, Folder(4, 8, L"Telva/Plan", PlanPath(), L"S7", {L"bob"}));
        refreshes = page.RefreshCount();
        Click(page, SHARE_BTN_ACTION_EDIT);
        EXPECT_EQ(page.RefreshCount(), refreshes);
    });
}

// This dialog really opens and runs its own message loop, so SendMessage below does not return
// until the dialog has closed. The closing therefore has to be queued beforehand, as a function
// that runs when the thread is idle and queues itself again until it can act.
TEST_F(SharingCentreActions, SharedWithOpensTheMembersStatusOfTheTeamFolder) {
    office->m_bSyncServer402 = TRUE;
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        Show(page, Folder(4, 8, L"Telva/Plan", PlanPath(), L"S8", {L"bob"}));
        std::wstring caption;
        std::vector<std::wstring> asked;
        // Only windows beyond this count are taken for the new dialog, so one that was open before
        // cannot be read or closed by mistake.
        const size_t before = window.OpenDialogs().size();
        const DWORD thread = GetCurrentThreadId();
        // The limit of 20 seconds keeps a fault from hanging the run. Once it has passed, an open
        // dialog is closed even without a member request, so that the checks below fail and the
        // test ends.
        const ULONGLONG deadline = GetTickCount64() + 20000;
        auto poll = std::make_shared<std::function<void()>>();
        // The function holds itself only weakly. A shared pointer captured in its own closure
        // would be a cycle that is never freed.
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [&, before, thread, deadline, self] {
            const std::vector<HWND> open = window.OpenDialogs();
            // An open window is not enough: the dialog may be up before it has asked for its
            // members. Closing it then would leave `asked` empty, so the request is awaited too.
            if (open.size() > before &&
                (!Calls(L"GetShareMemberList").empty() || GetTickCount64() >= deadline)) {
                asked = Calls(L"GetShareMemberList");
                wchar_t text[200] = {};
                ::GetWindowTextW(open.back(), text, 200);
                caption = text;
                ::PostMessageW(open.back(), WM_COMMAND, IDCANCEL, 0);
            } else if (GetTickCount64() < deadline) {
                if (auto again = self.lock())
                    win32test::WhenIdle(thread, *again);
            }
        };
        win32test::WhenIdle(thread, *poll);
        page.SendMessage(WM_SHARING_EVENT_ACTION, 0, SHARE_BTN_ACTION_SHARED_WITH);
        EXPECT_EQ(caption, L"Telva - Sharing Status");
        EXPECT_EQ(asked, (Strings{L"S8"}));
    });
}

// The name is found by trying: Plan and Plan (1) are present on the fake NAS, Plan (2) is not, so
// Plan (2) is proposed. The accepting itself is left to the dialog, which gets the share id, the
// page and the session for it.
TEST_F(SharingCentreActions, OnTheNewerInterfaceTheAcceptDialogGetsANameTheNasDoesNotHoldYet) {
    fakenorb::Script script;
    script.SetPresent(L"/home/.Telva/Plan", true);
    script.SetPresent(L"/home/.Telva/Plan (1)", true);
    script.SetPresent(L"/home/.Telva/Plan (2)", false);
    CString proposed, shareId;
    CSharingCenterPage* opener = nullptr;
    ISessionService* receiver = nullptr;
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // The hook takes the place of running the dialog: it sees the dialog as the centre
        // prepared it, and its return value stands for the button that ended it.
        page.m_runAcceptDialog = [&](CAcceptTeamFolderDlg& dialog) {
            proposed = dialog.m_strName;
            shareId = dialog.m_strShareID;
            opener = dialog.m_pCenterPage;
            receiver = dialog.m_pSession;
            return static_cast<INT_PTR>(IDCANCEL);
        };
        Show(page, Folder(8, 8, L"Telva/Plan", PlanPath(), L"S9", {}, L"bob"));
        const auto box = Click(page, SHARE_BTN_ACTION_ACCEPT);
        EXPECT_EQ(box.first, L"") << "a cancelled accept shows nothing";
        EXPECT_EQ(proposed, L"Plan (2)");
        EXPECT_EQ(shareId, L"S9");
        EXPECT_EQ(opener, &page);
        EXPECT_EQ(receiver, &m_home);
        EXPECT_TRUE(Calls(L"AcceptShare").empty()) << "the dialog accepts, not the centre";
        // A dialog that ends with OK without accepting: the failure named by the dialog's name.
        page.m_runAcceptDialog = [&](CAcceptTeamFolderDlg& dialog) {
            dialog.m_strName = L"Chosen";
            return static_cast<INT_PTR>(IDOK);
        };
        Show(page, Folder(8, 8, L"Telva/Plan", PlanPath(), L"S9", {}, L"bob"));
        // Accepting asks no question, so the single box is the error itself and is answered with
        // OK. It names Chosen, the name left in the dialog, and not the row's Plan.
        EXPECT_EQ(Click(page, SHARE_BTN_ACTION_ACCEPT, IDOK).first,
                  L"Accepting team folder (Chosen) failed.");
    });
}

// The pair's own folder of that name, not on the NAS (yet), is no free name either.
TEST_F(SharingCentreActions, OnTheNewerInterfaceTheProposedNameIsFreeInThePairsLocalFolderToo) {
    // The directory is made on the local side only, and both names are absent on the NAS. Plan can
    // thus be refused for the local folder alone, which makes Plan (1) the first name free on both
    // sides.
    ASSERT_EQ(::mkdir((m_posix + "/Plan").c_str(), 0755), 0);
    fakenorb::Script script;
    script.SetPresent(L"/home/.Telva/Plan", false);
    script.SetPresent(L"/home/.Telva/Plan (1)", false);
    CString proposed;
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        page.m_runAcceptDialog = [&](CAcceptTeamFolderDlg& dialog) {
            proposed = dialog.m_strName;
            return static_cast<INT_PTR>(IDCANCEL);
        };
        Show(page, Folder(8, 8, L"Telva/Plan", PlanPath(), L"S9", {}, L"bob"));
        EXPECT_EQ(Click(page, SHARE_BTN_ACTION_ACCEPT).first, L"");
        EXPECT_EQ(proposed, L"Plan (1)");
    });
}

// Without the newer interface no accept dialog takes part: the centre sends AcceptShare itself,
// writes the markers, shows the notice and tells the connections.
TEST_F(SharingCentreActions, OnTheOlderInterfaceTheCentreAcceptsMarksAndAnnounces) {
    office->m_bTeamFolder = FALSE;
    const std::string cache = ScratchFolder("cache");
    CString cacheFolder = L"Z:";
    // Turns a Unix path into one for the Windows side: /tmp/cache becomes Z:\tmp\cache\. The
    // closing backslash matters because names are appended to these folders directly.
    cacheFolder += win32::Utf8ToWide(cache).c_str();
    cacheFolder.Replace(L'/', L'\\');
    cacheFolder += L"\\";
    const std::string view = ScratchFolder("view");
    CString viewFolder = L"Z:";
    viewFolder += win32::Utf8ToWide(view).c_str();
    viewFolder.Replace(L'/', L'\\');
    viewFolder += L"\\";
    m_home.SetPair(m_local.GetString(), L"/home/.Telva/", viewFolder.GetString(), cacheFolder.GetString());
    // The pair's local folder holds no Plan: the accept makes it.
    for (const std::string& root : {cache, view})
        ASSERT_EQ(::mkdir((root + "/Plan").c_str(), 0755), 0);
    // The name the fake NAS gives for the accepted folder. The centre builds the local path from
    // it, so the cases further down change only this value.
    shares.m_strAcceptedName = L"Plan";
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // This row comes from the page's events and not from its team folders. Type 8 with status
        // 8 makes it an open invitation, the same pair that gives a team folder row its accept
        // button.
        ShareEventFolder e;
        e.unEventID = 12;
        e.nEventCount = 1;
        e.strTargetName = L"bob";
        e.nEventType = 8;
        e.nEventStatus = 8;
        e.strShareID = L"S10";
        e.strRelativePath = L"Plan";
        e.strLocalPath = PlanPath();
        page.m_Events = {e};
        Press(page, IDC_SHARING_WITH_ME);
        ASSERT_EQ(page.List().GetItemCount(), 1);
        EXPECT_EQ(Click(page, SHARE_BTN_ACTION_ACCEPT).first, L"");
        EXPECT_EQ(Calls(L"AcceptShare"), (Strings{L"S10"}));
        EXPECT_EQ(Notices().back(),
                  std::make_tuple(static_cast<UINT>(IDS_TEAM_FOLDER_JOINED_TITLE),
                                  static_cast<UINT>(IDS_TEAM_FOLDER_JOINED),
                                  std::wstring(PlanPath().GetString()), std::wstring(L"Plan")));
        EXPECT_EQ(window.ConnectionPathCalls().back(), std::make_pair(PlanPath(), 1));
        EXPECT_EQ(::access((m_posix + "/Plan/.telva_sn").c_str(), F_OK), 0) << "the local marker";
        EXPECT_EQ(::access((cache + "/Plan/.telva_sn").c_str(), F_OK), 0) << "the cache tree's marker";
        // The NAS accepts without naming the folder: the failure, logged and told.
        shares.m_bAcceptGivesNoName = true;
        page.m_Events = {e};
        Fill(page);
        // The NAS gave no name, so the Plan in this text can only come from the invitation's own
        // row.
        EXPECT_EQ(Click(page, SHARE_BTN_ACTION_ACCEPT, IDOK).first, L"Accepting team folder (Plan) failed.");
        EXPECT_TRUE(telvatest::DebugOutputHas(
            L"CShareManager::AcceptShare Failed(Failed to get shared folder path)"));
        // A name from the NAS that leads out of the pair is no folder of it: nothing is marked
        // there and the accept is told as failed.
        shares.m_bAcceptGivesNoName = false;
        // Two of these names begin like a folder inside the pair and climb afterwards: a/.. ends
        // at the pair's own root, and Plan\..\..\Outside ends beside it. Looking only at the start
        // of the name would let both through. Both kinds of slash occur.
        for (const wchar_t* outside : {L"..\\Outside", L"..", L"a/..", L"Plan\\..\\..\\Outside"}) {
            shares.m_strAcceptedName = outside;
            // The successful accept above has already been recorded, so the count must stay the
            // same and not be zero.
            const size_t joined = window.ConnectionPathCalls().size();
            page.m_Events = {e};
            Fill(page);
            EXPECT_EQ(Click(page, SHARE_BTN_ACTION_ACCEPT, IDOK).first, L"Accepting team folder (Plan) failed.")
                << win32::WideToUtf8(outside);
            EXPECT_EQ(window.ConnectionPathCalls().size(), joined);
            EXPECT_NE(::access((m_posix + "/../Outside").c_str(), F_OK), 0);
        }
    });
}

// On the older interface the centre accepts by itself, without a name step: a folder of the
// name in the pair's local folder that is not this team folder already is the user's own,
// and accepting would take it and its files into the shared folder.
TEST_F(SharingCentreActions, OnTheOlderInterfaceAFolderOfTheNameInThePairsLocalFolderRefusesTheAccept) {
    office->m_bTeamFolder = FALSE;
    const std::string view = ScratchFolder("view");
    CString viewFolder = L"Z:";
    viewFolder += win32::Utf8ToWide(view).c_str();
    viewFolder.Replace(L'/', L'\\');
    viewFolder += L"\\";
    m_home.SetPair(m_local.GetString(), L"/home/.Telva/", viewFolder.GetString());
    const std::string mine = m_posix + "/Plan/mine.txt";
    const std::string marker = m_posix + "/Plan/.telva_sn";
    ASSERT_EQ(::mkdir((m_posix + "/Plan").c_str(), 0755), 0);
    {
        std::FILE* file = std::fopen(mine.c_str(), "w");
        ASSERT_TRUE(file);
        std::fputs("my own notes", file);
        std::fclose(file);
    }
    shares.m_strAcceptedName = L"Plan";
    ShareEventFolder e;
    e.unEventID = 12;
    e.nEventCount = 1;
    e.strTargetName = L"bob";
    e.nEventType = 8;
    e.nEventStatus = 8;
    e.strShareID = L"S10";
    e.strRelativePath = L"Plan";
    e.strLocalPath = PlanPath();
    // Gives an empty string for a file that cannot be opened, so the comparison of the marker
    // before and after also covers the round in which there is no marker. At most 512 bytes are
    // read, plenty for the short files here.
    const auto contents = [](const std::string& path) {
        std::string text;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            char buffer[512];
            const size_t n = std::fread(buffer, 1, sizeof buffer, file);
            text.assign(buffer, n);
            std::fclose(file);
        }
        return text;
    };
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // A plain folder of the user's, then one that is another team folder.
        for (const char* otherShare : {"", "S7"}) {
            // The first round has an empty id and writes no marker, which leaves a plain folder.
            // The second makes the folder belong to S7 while the invitation is for S10. The three
            // bytes written are S, 7 and the closing zero.
            if (*otherShare) {
                std::FILE* file = std::fopen(marker.c_str(), "wb");
                ASSERT_TRUE(file);
                std::fwrite(otherShare, 1, 3, file);
                std::fclose(file);
            }
            const std::string markerBefore = contents(marker);
            page.m_Events = {e};
            Press(page, IDC_SHARING_WITH_ME);
            ASSERT_EQ(page.List().GetItemCount(), 1);
            EXPECT_EQ(Click(page, SHARE_BTN_ACTION_ACCEPT, IDOK).first, L"Accepting team folder (Plan) failed.")
                << otherShare;
            // The refusal has to come before the request: once the NAS had accepted, the user's
            // files would already lie in a shared folder.
            EXPECT_TRUE(Calls(L"AcceptShare").empty()) << "nothing accepted on the NAS";
            EXPECT_EQ(contents(marker), markerBefore) << "the folder is not marked";
            EXPECT_TRUE(Notices().empty());
            EXPECT_TRUE(window.ConnectionPathCalls().empty());
            EXPECT_EQ(contents(mine), "my own notes");
        }
    });
}

} // namespace
