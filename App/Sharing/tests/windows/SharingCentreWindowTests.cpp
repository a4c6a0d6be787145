// The sharing centre on the shared fakes: its refresh (the link pages per node, the links
// kept, the older interface's events, the wait box, a close during a refresh), its rows and
// their buttons, its views and empty list, and the window itself.
#include "SharingCenterFixture.h"

#include "CentreResource.h"
#include "PromptDialogService.h"
#include "SharedFlag.h"
#include "TelvaStringTable.h"

#include "MachineRecord.h"

namespace {

using namespace sharingtest;
using Strings = std::vector<std::wstring>;

// Drives the sharing centre's window against a fake NAS and checks what it asks for, lists and
// shows. A test first fills `shares` (the NAS's answers) and `office` (the connection), because
// the refresh that comes with Run reads them, and then inspects the page in the lambda it hands to
// Run. Some tests overwrite the page's m_TeamFolders or m_ShareLinks in that lambda and fill the
// list again, which checks the rows without the NAS. Recorded calls add up over a whole test, so a
// second run is compared with a count taken before it.
class SharingCentre : public SharingCentreTest {
protected:
    // Own and received team folders as the NAS lists them.
    void OwnFolder(const wchar_t* path, const wchar_t* shareId, std::vector<const wchar_t*> members) {
        // The members all get status 8. The row of an own folder is built from their names: the
        // first is named and the others are counted.
        TeamFolderRecord f;
        f.strPath = path;
        f.strShareID = shareId;
        f.strNasID = L"N1";
        for (const wchar_t* m : members) {
            TeamFolderReceiver r;
            r.strName = m;
            r.nStatus = 8;
            f.receivers.push_back(r);
        }
        shares.m_ownShares.push_back(f);
    }
    // The received counterpart of OwnFolder: bob owns the folder and the single receiver is the
    // user, ann. Folder "Plan" with ID "S2" gets the NAS path /share/.team_folder/S2/ and the
    // user's path /home/.Telva/Plan, and its row reads "Plan", "bob shared with you."
    void Invitation(const wchar_t* folder, const wchar_t* shareId, int status = 8) {
        TeamFolderRecord f;
        f.strTeamFolderPath = CString(L"/share/.team_folder/") + shareId + L"/";
        f.strLabel = L"N1";
        f.strPath = CString(L"/home/.Telva/") + folder;
        f.strOwner = L"bob";
        f.strShareID = shareId;
        f.strNasID = L"N1";
        TeamFolderReceiver me;
        me.strName = L"ann";
        me.strFolder = folder;
        me.nStatus = status;
        f.receivers.push_back(me);
        shares.m_sharedWithMe.push_back(f);
    }
    // Gives the node IDs of the link-page requests in the order they were made, with an empty
    // string where no node was named. Repeats are kept, because their number shows how many pages
    // were asked for.
    std::vector<std::wstring> LinkRequests() {
        std::vector<std::wstring> nodes;
        for (const auto& call : shares.ShareCalls())
            if (call.op == L"GetShareLinkList")
                nodes.push_back(call.text);
        return nodes;
    }
};

TEST_F(SharingCentre, AClusterIsAskedForLinksOncePerNodeAndPageOfTwenty) {
    // The two sessions carry different node IDs, which is what makes the refresh ask two nodes for
    // a page.
    office->m_strSlaveID = L"node1";
    FolderPairInfo second;
    second.strMonitoredPath = m_local + L"Other\\";
    second.strSlaveID = L"node2";
    // The connection is given the address of this local, so it has to stay in scope until Run has
    // returned.
    telvatest::FakeSession other(office, second);
    office->AddSession(&other);
    // 25 links need two pages: 20 on the first and the remaining 5 on the second.
    for (int i = 0; i < 25; ++i)
        shares.m_shareLinks.push_back(Link((L"s" + std::to_wstring(i)).c_str(), L"/home/.Telva/a.txt"));
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // Two pages of 20 links, each asked of both nodes.
        EXPECT_EQ(LinkRequests(), (Strings{L"node1", L"node2", L"node1", L"node2"}));
        // Links are not matched up between nodes, so 25 from node1 and 25 from node2 are kept as
        // 50 although their IDs are equal.
        EXPECT_EQ(page.m_ShareLinks.size(), 50u) << "both nodes answered the same 25";
        EXPECT_EQ(page.LastRefresh().bLinksRead, 1);
    });
}

TEST_F(SharingCentre, TheLinkPagesEndWhenNoNodeHasMoreLinksWhateverTotalTheNasClaims) {
    // A NAS whose total stays far above the links it lists: the pages end at the first one
    // that brings nothing, and are not asked for again and again up to that total.
    for (int i = 0; i < 25; ++i)
        shares.m_shareLinks.push_back(Link((L"s" + std::to_wstring(i)).c_str(), L"/home/.Telva/a.txt"));
    // A loop that trusted this total would ask for 107,374,183 pages of 20 links.
    shares.m_nShareLinkTotal = 0x7fffffff;
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // The three requests bring 20, 5 and 0 links. The short second page does not end the
        // reading; the empty third one does. No node ID is set yet, so the requests name none.
        EXPECT_EQ(LinkRequests(), (Strings{L"", L"", L""}));
        EXPECT_EQ(page.m_ShareLinks.size(), 25u);
    });
    office->m_strSlaveID = L"node1";
    FolderPairInfo second;
    second.strMonitoredPath = m_local + L"Other\\";
    second.strSlaveID = L"node2";
    telvatest::FakeSession other(office, second);
    office->AddSession(&other);
    shares.m_nShareLinkTotal = 1000000;
    // The first run's three requests are still in the record, and the second run is judged by what
    // follows them.
    const size_t before = LinkRequests().size();
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        const Strings asked = LinkRequests();
        // std::min keeps the start of the slice inside the list: were fewer requests recorded than
        // before, the slice would be empty and the comparison would fail instead of the iterator
        // running past the end. Three rounds for two nodes make the six requests expected here.
        EXPECT_EQ(Strings(asked.begin() + static_cast<std::ptrdiff_t>(std::min(before, asked.size())), asked.end()),
                  (Strings{L"node1", L"node2", L"node1", L"node2", L"node1", L"node2"}));
        EXPECT_EQ(page.m_ShareLinks.size(), 50u);
    });
}

TEST_F(SharingCentre, OutsideAClusterTheLinksComePageByPageAndOnlyTheUsersOwnAreKept) {
    // One link for each reason to keep or drop: s1 is ann's, s2 is hers in other letter case, s3
    // belongs to bob, and s4 is hers but lies outside /home/.Telva.
    shares.m_shareLinks = {
        Link(L"s1", L"/home/.Telva/a.txt", L"ann"), Link(L"s2", L"/home/.Telva/b.txt", L"ANN"),
        Link(L"s3", L"/home/.Telva/c.txt", L"bob"), Link(L"s4", L"/Elsewhere/d.txt", L"ann")};
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // Four links fit in one page, so a single request is enough when the total is the real
        // one.
        EXPECT_EQ(LinkRequests(), (Strings{L""}));
        std::vector<std::wstring> kept;
        for (const ShareLinkRecord& l : page.m_ShareLinks)
            kept.push_back(l.strSsid.GetString());
        EXPECT_EQ(kept, (Strings{L"s1", L"s2"}));
    });
}

TEST_F(SharingCentre, OnTheOlderInterfaceTheEventsOfOneShareAreOneRowWithItsMembers) {
    // Without the team folder capability the refresh takes the shares from m_events instead of the
    // own and received folder lists.
    office->m_bTeamFolder = FALSE;
    office->m_strSlaveID = L"";
    ShareEventRecord e1, e2, e3;
    e1.unEventID = 5;
    e1.strTargetName = L"bob";
    e1.nEventType = 4;
    e1.nEventStatus = 8;
    e1.strShareID = L"S1";
    e1.strFile = L"/home/.Telva/Docs";
    // The copies keep the share ID "S1" and the file, which is what lets the page put the three
    // events into one row.
    e2 = e1;
    e2.unEventID = 6;
    e2.strTargetName = L"carl";
    e3 = e1;
    e3.unEventID = 7;
    e3.nEventStatus = 1; // withdrawn: no further member
    shares.m_events = {e1, e2, e3};
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        ASSERT_EQ(page.m_Events.size(), 1u);
        // Events 5 and 6 count as members bob and carl; event 7 carries the withdrawn status and
        // adds nobody.
        EXPECT_EQ(page.m_Events[0].nEventCount, 2);
        ASSERT_EQ(page.List().GetItemCount(), 1);
        // The member of the latest event is named and the others are counted: two members give
        // "carl and 1 users". The row still keeps the ID of the first event, 5.
        EXPECT_EQ(Column(page, 1), (Strings{L"Description: You shared with carl and 1 users."}));
        EXPECT_EQ(page.ItemOf(0)->nEventID, 5);
        EXPECT_EQ(page.LastRefresh().bTeamFolderRead, 1);
        EXPECT_EQ(page.WaitBoxesShown(), 0) << "a refresh under 100 ms shows no wait box";
    });
}

TEST_F(SharingCentre, ASlowRefreshShowsTheWaitBoxAndItsEndClosesIt) {
    // The 400 ms delay is well above the 100 ms a refresh may take before the wait box appears, so
    // a slow test machine cannot blur the result.
    shares.m_onQuery = [](LONG*) { ::Sleep(400); };
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        EXPECT_EQ(page.WaitBoxesShown(), 1);
        EXPECT_FALSE(page.IsWaiting());
        // Showing the wait box must not cause a second fill of the list.
        EXPECT_EQ(page.FillCount(), 1);
    });
}

TEST_F(SharingCentre, ClosingTheCentreDuringARefreshStopsItAndRebuildsNothing) {
    HWND centreWindow = nullptr;
    CSharingCenterPage* seenPage = nullptr;
    // The hook posts the close and then holds the query until the cancel flag is set, so the stop
    // is certain to arrive in the middle of the refresh and not before or after it.
    shares.m_onQuery = [&](LONG* cancel) {
        // The main window closes its dialogs while the NAS is being asked.
        ::PostMessageW(centreWindow, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        // The limit of 20 seconds lets the test fail on its expectations rather than hang when the
        // flag is never set.
        const ULONGLONG deadline = GetTickCount64() + 20000;
        while (!FlagSet(cancel) && GetTickCount64() < deadline)
            ::Sleep(5);
    };
    // The centre is built by hand here because its window closes by itself before a lambda could
    // inspect the page. The hooks have to be in place before DoModal, which creates the window and
    // returns only once it has closed.
    CSharingCenter centre(office, FALSE, nullptr, &dialogs);
    // The hook can be called with a null handle, which must not replace the one the query posts
    // to.
    centre.m_onWindow = [&](HWND h) {
        if (h)
            centreWindow = h;
    };
    // The page's first refresh runs inside the window's loop; its fill would come after.
    // The window may close before its thread is idle: the action left queued then runs in a
    // later test and must touch nothing of this one.
    auto alive = std::make_shared<bool>(true);
    // `alive` is captured by value, so the flag itself outlives the test; `centre` and `seenPage`
    // are captured by reference and would dangle, which is why the flag is checked before either
    // is touched.
    win32test::WhenIdle(GetCurrentThreadId(), [&, alive] {
        if (*alive)
            seenPage = centre.SharingPage();
    });
    const INT_PTR result = centre.DoModal();
    *alive = false;
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(LinkRequests(), Strings{}) << "no link page after the stop";
    (void)seenPage;
}

TEST_F(SharingCentre, TheRowsOfEachViewComeFromWhatTheRefreshReadWithoutAskingAgain) {
    OwnFolder(L"/home/.Telva/Projects", L"S1", {L"bob", L"carl", L"dora"});
    Invitation(L"Plan", L"S2");
    shares.m_shareLinks = {
        Link(L"l1", L"/home/.Telva/Projects/a.txt", L"ann", L"", L"https://nas/s?ssid=l1")};
    // The TRUE after the lambda opens the centre on "Shared with me", the view the first
    // expectations read.
    Run(
        [&](CSharingCenter&, CSharingCenterPage& page) {
            EXPECT_TRUE(::IsDlgButtonChecked(page.GetSafeHwnd(), IDC_SHARING_WITH_ME))
                << "the badge opens it";
            EXPECT_FALSE(::IsDlgButtonChecked(page.GetSafeHwnd(), IDC_SHARING_WITH_PEOPLE));
            EXPECT_EQ(Column(page, 0), (Strings{L"Plan"}));
            EXPECT_EQ(Column(page, 1), (Strings{L"Description: bob shared with you."}));
            EXPECT_EQ(Column(page, 2), (Strings{L"Status: Still waiting"}));
            // Both counts are taken after the opening refresh, so a request or refresh caused by
            // switching views would show as a difference at the end.
            const size_t asked = shares.ShareCalls().size();
            const int refreshes = page.RefreshCount();
            Press(page, IDC_SHARING_WITH_PEOPLE);
            // The NAS path /home/.Telva/Projects is shown as "Telva/Projects", while an invitation
            // in the other view shows just its own name.
            EXPECT_EQ(Column(page, 0), (Strings{L"Telva/Projects"}));
            EXPECT_EQ(Column(page, 1), (Strings{L"Description: You shared with bob and 2 users."}));
            Press(page, IDC_SHARING_TAB_LINK);
            EXPECT_EQ(page.ViewMode(), 1);
            // The two radio buttons divide team folders only and are hidden while links are
            // listed.
            EXPECT_FALSE(Shown(page, IDC_SHARING_WITH_ME));
            EXPECT_EQ(Column(page, 0), (Strings{L"a.txt"}));
            EXPECT_EQ(Column(page, 2), (Strings{L"Status: Sharing (https://nas/s?ssid=l1)"}));
            EXPECT_EQ(page.ItemOf(0)->nKind, 1);
            // Going back to the team folders keeps the radio button chosen before the links were
            // shown, so the own folder is listed again.
            Press(page, IDC_SHARING_TAB_TEAM);
            EXPECT_EQ(Column(page, 0), (Strings{L"Telva/Projects"}));
            EXPECT_EQ(shares.ShareCalls().size(), asked) << "switching views asks the NAS nothing";
            EXPECT_EQ(page.RefreshCount(), refreshes);
        },
        TRUE);
}

TEST_F(SharingCentre, RowNamesAndIconsAndWhatIsLeftOut) {
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        // The first argument tells a received folder (8) from an own one (4), and the second is
        // the status: 8 is still waiting and 32 is accepted. S1 to S4 cover the naming rules, and
        // S5 must stay out of "Shared with me".
        page.m_TeamFolders = {
            Folder(8, 8, L"Telva/Projects/Plan", (m_local + L"Projects\\Plan").GetString(), L"S1", {},
                   L"bob"),
            Folder(8, 32, L"Telva/Projects/Plan", (m_local + L"Plan").GetString(), L"S2", {}, L"bob"),
            Folder(8, 8, L"", (m_local + L"Loose").GetString(), L"S3", {}, L"bob"),
            Folder(8, 32, L"Telva/NoLocal", L"", L"S4", {}, L"bob"),
            Folder(4, 8, L"Telva/Mine", (m_local + L"Mine").GetString(), L"S5", {L"bob", L"carl", L"dora"}),
        };
        Press(page, IDC_SHARING_WITH_ME);
        // An invitation shows its last component (or its local folder's); an accepted one its
        // whole path; one without a local folder is left out.
        EXPECT_EQ(Column(page, 0), (Strings{L"Plan", L"Telva/Projects/Plan", L"Loose"}));
        EXPECT_EQ(Column(page, 2),
                  (Strings{L"Status: Still waiting", L"Status: Sharing", L"Status: Still waiting"}));
        // The image list holds one entry per record, not per row: five entries although three rows
        // are shown.
        EXPECT_EQ(page.ImageSources(), (std::vector<int>(5, IDI_SHARING_TEAM_FOLDER)));
        // Each row shows the image of its own item, also after one was left out.
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = 2;
        page.List().GetItem(&item);
        EXPECT_EQ(item.iImage, 2);
        Press(page, IDC_SHARING_WITH_PEOPLE);
        EXPECT_EQ(Column(page, 1), (Strings{L"Description: You shared with bob and 2 users."}));
        // On Windows 11 the team folder's picture is the newer one.
        win32test::MachineRecordForTest().buildNumber = 22000;
        // The Windows version is cached, so the cache has to be dropped after the build number
        // changes and before the list is filled; otherwise the old picture would be chosen again.
        telvatest::ResetTelvaUtilsVersionCache();
        Fill(page);
        EXPECT_EQ(page.ImageSources().front(), IDI_SHARING_TEAM_FOLDER_11);
        // 21999 is the last build below the limit of 22000, so the pair of checks fixes the exact
        // boundary.
        win32test::MachineRecordForTest().buildNumber = 21999;
        telvatest::ResetTelvaUtilsVersionCache();
        Fill(page);
        EXPECT_EQ(page.ImageSources().front(), IDI_SHARING_TEAM_FOLDER);
        // Links: a nameless one is named after its item, one without an item is left out.
        page.m_ShareLinks = {Link(L"l1", L"/Public/a.txt"), Link(L"l2", L""),
                             Link(L"l3", L"/Public/b", L"ann", L"Named")};
        // This field alone changes both the description and the picture of the third link.
        page.m_ShareLinks[2].nMultiple = 1;
        Press(page, IDC_SHARING_TAB_LINK);
        EXPECT_EQ(Column(page, 0), (Strings{L"a.txt", L"Named"}));
        EXPECT_EQ(Column(page, 1),
                  (Strings{L"Description: Shared link", L"Description: Shared link with multiple items"}));
        // The link left out still holds its place with -1, so the entries stay in step with
        // m_ShareLinks: "Named" is row 1 but entry 2.
        EXPECT_EQ(page.ImageSources(), (std::vector<int>{0, -1, IDI_SHARING_MULTIPLE_LINK}));
    });
}

TEST_F(SharingCentre, TheEmptyListSaysWhetherNothingCouldBeReadOrNothingIsThere) {
    // Links and team folders are made to fail separately, since each view reports the outcome of
    // its own reading.
    shares.SetResult(L"GetShareLinkList", 53);
    shares.FailTeamFolders(NRX_EVENT_TYPE_SHARE, -1);
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        EXPECT_FALSE(Shown(page, IDC_SHARING_LIST));
        EXPECT_TRUE(Shown(page, IDC_SHARING_EMPTY_HEADLINE));
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_HEADLINE), L"Cannot get information");
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_TEXT),
                  L"Please check connection status of your device and NAS.");
        Press(page, IDC_SHARING_TAB_LINK);
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_HEADLINE), L"Cannot get information");
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_TEXT),
                  L"Please check connection status of your device and NAS.");
        // Read, and nothing there.
        shares.SetResult(L"GetShareLinkList", 0);
        shares.FailTeamFolders(NRX_EVENT_TYPE_SHARE, 0);
        // The changed answers reach the page only through a refresh, because switching views reads
        // nothing from the NAS.
        Press(page, IDC_SHARING_REFRESH);
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_HEADLINE), L"There is no share link.");
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_TEXT),
                  std::wstring(TelvaLoadString(IDS_SHARING_LINK_HINT).GetString()));
        Press(page, IDC_SHARING_TAB_TEAM);
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_HEADLINE), L"There is no team folder.");
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_TEXT),
                  std::wstring(TelvaLoadString(IDS_SHARING_TEAM_FOLDER_HINT).GetString()));
        // "Shared with me" with the home sync folder paired: nothing more to say.
        Press(page, IDC_SHARING_WITH_ME);
        // The empty text is the opposite case to the second run below, where the same view
        // explains that the folder is not paired.
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_TEXT), L"");
        // With neither radio button chosen nothing is listed, whatever was read.
        page.m_TeamFolders = {Folder(4, 8, L"Telva/Mine", (m_local + L"Mine").GetString(), L"S5", {L"bob"})};
        ::CheckDlgButton(page.GetSafeHwnd(), IDC_SHARING_WITH_ME, BST_UNCHECKED);
        // "Shared with people" was already unchecked by the last press, so neither button is
        // chosen now. The own folder put into the page would otherwise appear in one of the views.
        Fill(page);
        EXPECT_EQ(page.List().GetItemCount(), 0);
        EXPECT_TRUE(Shown(page, IDC_SHARING_EMPTY_HEADLINE));
    });
    // No pair of the home sync folder and no share root: the texts that say so.
    m_home.m_strNasRootPath = L"/Public/Sync/";
    // Both values are set before the second Run, because they decide during the refresh whether
    // team folders are read at all; bTeamFolderRead then stays 0.
    m_home.m_bShareRoot = FALSE;
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        EXPECT_EQ(page.LastRefresh().bTeamFolderRead, 0);
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_TEXT),
                  std::wstring(TelvaLoadString(IDS_SHARING_NOT_BELOW_TELVA).GetString()));
        Press(page, IDC_SHARING_WITH_ME);
        EXPECT_EQ(Text(page, IDC_SHARING_EMPTY_TEXT),
                  std::wstring(TelvaLoadString(IDS_SHARING_NOT_PAIRED).GetString()));
    });
}

TEST_F(SharingCentre, ScrollingHidesTheRowButtonsUntilTheNextPaintAndAReleaseOutsidePostsOnlyNull) {
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        page.m_TeamFolders = {Folder(4, 1, L"Telva/A", (m_local + L"A").GetString(), L"S1", {L"bob"}),
                              Folder(4, 2, L"Telva/B", (m_local + L"B").GetString(), L"S2", {L"bob"})};
        Press(page, IDC_SHARING_WITH_PEOPLE);
        CSharingEditBtnCtrl* unshare = Button(page, 0, SHARE_BTN_ACTION_UNSHARE);
        // The pointer is used up to the end of the test. A failed ASSERT leaves just this lambda,
        // after which Run carries on and closes normally.
        ASSERT_TRUE(unshare);
        EXPECT_TRUE(unshare->IsWindowVisible());
        EXPECT_TRUE(Button(page, 0, SHARE_BTN_ACTION_EDIT));
        EXPECT_FALSE(Button(page, 0, SHARE_BTN_ACTION_SHARED_WITH)) << "without the member-details flag";
        // The right-most button ends 12 pixels before the row's end, the next 2 pixels left of it.
        CRect client, first, second;
        page.List().GetClientRect(&client);
        unshare->GetWindowRect(&first);
        // GetWindowRect answers in screen coordinates, so both rectangles are converted before
        // they are compared with the list's client area.
        page.List().ScreenToClient(&first);
        Button(page, 0, SHARE_BTN_ACTION_EDIT)->GetWindowRect(&second);
        page.List().ScreenToClient(&second);
        // In a list 400 pixels wide, the unshare button would span 356 to 388 and the edit button
        // would end at 354.
        EXPECT_EQ(first.right, client.right - 12);
        EXPECT_EQ(first.Width(), 32);
        EXPECT_EQ(second.right, first.left - 2);
        // SendMessage returns after the scroll was handled, so the hidden state can be checked
        // before a paint brings the buttons back.
        page.List().SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
        EXPECT_FALSE(unshare->IsWindowVisible());
        // UpdateWindow paints at once instead of waiting for the message loop.
        page.List().UpdateWindow();
        EXPECT_TRUE(unshare->IsWindowVisible());
        // A release outside the button tells the list nothing but WM_NULL.
        const HWND list = page.List().GetSafeHwnd();
        // Takes the list's messages off the queue without dispatching them, so a remove request is
        // seen here but not carried out. The limit of 50 is needed because PeekMessage keeps
        // producing WM_PAINT while the list stays unpainted.
        const auto posted = [list] {
            std::vector<std::pair<UINT, LPARAM>> seen;
            MSG msg{};
            // What the button posted, beside the paints the list keeps asking for.
            for (int i = 0; i < 50 && ::PeekMessageW(&msg, list, 0, 0, PM_REMOVE); ++i)
                if (msg.message == WM_NULL || msg.message == WM_SHARING_REMOVE_REQUEST ||
                    msg.message == WM_SHARING_EVENT_ACTION)
                    seen.emplace_back(msg.message, msg.lParam);
            return seen;
        };
        // This first call empties the queue, so that messages from the steps above are not
        // counted.
        posted();
        unshare->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-5, -5));
        EXPECT_EQ(posted(), (std::vector<std::pair<UINT, LPARAM>>{{WM_NULL, 0}}));
        // The point (5, 5) lies inside the 32 pixel wide button. The WM_NULL still comes first,
        // followed by the request.
        unshare->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(posted(),
                  (std::vector<std::pair<UINT, LPARAM>>{{WM_NULL, 0}, {WM_SHARING_REMOVE_REQUEST, 4}}));
    });
}

TEST_F(SharingCentre, TheMemberDetailsFlagGivesTheThirdButtonAndTheWiderActionColumn) {
    // The flag is set before Run because the width of the action column is checked as soon as the
    // window is open.
    office->m_bSyncServer402 = TRUE;
    Run([&](CSharingCenter&, CSharingCenterPage& page) {
        EXPECT_EQ(page.ActionColumnWidth(), 125);
        page.m_TeamFolders = {Folder(4, 8, L"Telva/A", (m_local + L"A").GetString(), L"S1", {L"bob"})};
        Fill(page);
        // The button belongs to a row, so it exists only after the own folder has been filled in;
        // the wider column was there already with an empty list.
        EXPECT_TRUE(Button(page, 0, SHARE_BTN_ACTION_SHARED_WITH));
        Press(page, IDC_SHARING_WITH_ME);
        EXPECT_EQ(page.ActionColumnWidth(), 90);
        Press(page, IDC_SHARING_WITH_PEOPLE);
        EXPECT_EQ(page.ActionColumnWidth(), 125);
        Press(page, IDC_SHARING_TAB_LINK);
        EXPECT_EQ(page.ActionColumnWidth(), 90);
    });
}

TEST_F(SharingCentre, TheWindowFitsTheWorkAreaAndTheDialogServiceRunsIt) {
    win32test::ScreenConfig screen;
    screen.bounds = RECT{0, 0, 700, 500};
    // The work area is 40 pixels shorter than the screen, so a window placed by the screen's
    // bounds could reach below 460 and fail.
    screen.workArea = RECT{0, 0, 700, 460};
    win32test::SetScreen(screen);
    Run([&](CSharingCenter& centre, CSharingCenterPage&) {
        const RECT r = UiDriver::ScreenRect(centre.GetSafeHwnd());
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, 700);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.bottom, 460);
    });
    // The small screen is taken back before the service opens its own window.
    win32test::SetScreen(win32test::ScreenConfig{});
    // The program's dialog service: kind 8 is the centre; without a display it is answered closed.
    CTelvaPromptDialogs service;
    EXPECT_TRUE(service.Serves(TELVA_PROMPT_DIALOG_SHARING_CENTER));
    SharingCenterPrompt prompt;
    prompt.pConnection = office;
    prompt.nStartValue = 1;
    const size_t before = LinkRequests().size();
    EXPECT_EQ(service.DoModal(prompt), IDCANCEL);
    // An unchanged count proves that the service answered without starting a refresh.
    EXPECT_EQ(LinkRequests().size(), before);
    service.m_bAskWithoutDisplay = true;
    // The start value -1 differs from any count, so it would show that the idle action never ran.
    int withMe = -1;
    // The action is queued first because DoModal blocks; it then runs inside the dialog's own
    // message loop and is what closes the window.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        Pump();
        const std::vector<HWND> open = window.OpenDialogs();
        for (HWND h : open)
            if (HWND page = ::FindWindowExW(h, nullptr, nullptr, nullptr);
                page && ::GetDlgItem(h, IDC_CENTRE_WINDOW_TITLE)) {
                (void)page;
                EXPECT_EQ(UiDriver::Text(::GetDlgItem(h, IDC_CENTRE_WINDOW_TITLE)), L"Sharing Center");
                ::PostMessageW(h, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
            }
        // The difference is taken while the centre is still open. One node and no links make
        // exactly one request.
        withMe = static_cast<int>(LinkRequests().size() - before);
    });
    EXPECT_EQ(service.DoModal(prompt), IDCANCEL);
    EXPECT_EQ(withMe, 1) << "the centre's refresh ran";
}
} // namespace
