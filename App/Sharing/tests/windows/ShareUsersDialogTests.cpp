// The share-to-users dialog over the scripted sharing manager: its filter list, the paged
// user list and what the user ticks across pages, searches and refreshes, Apply's checks
// and the outcome it tells; and the sharing-status dialog's member pages.
#include "ShareUsersFixture.h"

#include "BrowseShareStatusDlg.h"
#include "ShareFileUserThread.h"
#include "ShareUserThread.h"
#include "SharetoUserDlg.h"

#include "TelvaStringTable.h"

#include "Clock.h"

#include <atomic>
#include <thread>

namespace {

using namespace shareuserstest;

// The tests hand Drive a list of steps. An action that a step posts is handled only after the step
// has returned to the message loop, so its effect is checked in a following step and not in the
// one that posted it.
class ShareToUsersTest : public ShareUsersTest {
protected:
    std::unique_ptr<CSharetoUserDlg> NewDialog() {
        return std::make_unique<CSharetoUserDlg>(std::vector<CString>{m_folder}, m_session.get());
    }
    std::vector<std::wstring> Filters(CSharetoUserDlg& dialog) {
        std::vector<std::wstring> texts;
        for (const CString& text : dialog.FilterTexts())
            texts.push_back(text.GetString());
        return texts;
    }
};

// Local users come first unless the pair is activated through a cluster node; without
// trusted domains "Domain Users" stands for them, with domains each gets its entry, read
// before any user.
TEST_F(ShareToUsersTest, TheFilterListOffersLocalUsersAndTheNasDomains) {
    m_scripted.m_users = Users(3);
    {
        // The inner block destroys the first dialog before the scripted domains and the session
        // change for the second one.
        auto dialog = NewDialog();
        Drive(*dialog, {[&](HWND) {
            EXPECT_EQ(Filters(*dialog), (std::vector<std::wstring>{L"Local Users", L"Domain Users"}));
            EXPECT_EQ(dialog->GetSelectedPosition(), 0);
            EXPECT_EQ(Column(*dialog, 1), (std::vector<std::wstring>{L"user001", L"user002", L"user003"}));
        }});
    }
    ASSERT_EQ(m_scripted.UserListCalls().size(), 1u);
    // A user list is asked by type: 1 stands for local users here, and 2 for a domain's users
    // further down.
    EXPECT_EQ(m_scripted.UserListCalls()[0].type, 1);

    // A pair activated through a node: the domains first, then the first domain's users.
    const size_t before = m_scripted.ShareCalls().size();
    // Only the user list calls are cleared. The general call log keeps growing, so its part for
    // the second dialog starts at the index saved in "before".
    m_scripted.m_userListCalls.clear();
    m_session->SetSlaveID(L"node1");
    m_scripted.m_domains = {{L"corp.example", L"CORP"}, {L"lab.example", L"LAB"}};
    m_scripted.m_domainUsers[L"CORP"] = Users(2, L"corp");
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND) {
        // -1 means that the list has no entry for local users, as happens once the session has a
        // slave id.
        EXPECT_EQ(dialog->GetLocalPosition(), -1);
        EXPECT_EQ(Filters(*dialog), (std::vector<std::wstring>{L"CORP Users", L"LAB Users"}));
        EXPECT_EQ(Column(*dialog, 1), (std::vector<std::wstring>{L"corp001", L"corp002"}));
    }});
    const auto calls = m_scripted.ShareCalls();
    // A fatal check, because the next lines index two entries past "before". Their order is the
    // rule under test: the first domain's users cannot be asked before the domains are known.
    ASSERT_GE(calls.size(), before + 2);
    EXPECT_EQ(calls[before].op, L"GetAdInfo");
    EXPECT_EQ(calls[before + 1].op, L"GetUserList");
    ASSERT_EQ(m_scripted.UserListCalls().size(), 1u);
    EXPECT_EQ(m_scripted.UserListCalls()[0].type, 2);
    EXPECT_EQ(m_scripted.UserListCalls()[0].netbios, L"CORP");
    EXPECT_EQ(m_scripted.UserListCalls()[0].domain, L"corp.example");
}

// The domain the user last shared from is chosen again once the domains are read.
TEST_F(ShareToUsersTest, TheRememberedDomainIsSelectedAndLoaded) {
    // The remembered filter has its own numbers: 3 with a NetBIOS name is a domain. The request
    // that follows from it is expected with type 2, so the two numberings must not be mixed.
    m_connection.m_nTeamFolderUserType = 3;
    m_connection.m_strTeamFolderUserText = L"NB";
    m_scripted.m_domains = {{L"corp.example", L"CORP"}, {L"nb.example", L"NB"}};
    m_scripted.m_domainUsers[L"NB"] = Users(2, L"nb");
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND) {
        EXPECT_EQ(Filters(*dialog), (std::vector<std::wstring>{L"Local Users", L"CORP Users", L"NB Users"}));
        // Positions count from 0 over the whole list: Local Users 0, CORP 1, NB 2.
        EXPECT_EQ(dialog->GetSelectedPosition(), 2);
        EXPECT_EQ(Column(*dialog, 1), (std::vector<std::wstring>{L"nb001", L"nb002"}));
    }});
    // Only the last request is checked, so the test leaves open whether another list was asked
    // before the domains had been read.
    const auto calls = m_scripted.UserListCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().netbios, L"NB");
    EXPECT_EQ(calls.back().type, 2);
}

// 101 users in pages of 50: three pages; the page box goes to the last for 9 and to the
// first for 0.
TEST_F(ShareToUsersTest, PagesFollowTheNasTotalAndThePageBox) {
    m_scripted.m_users = Users(101);
    auto dialog = NewDialog();
    // The third entry of the page size list is 50. 101 users then fill two pages and leave one
    // user, user101, for the third.
    Drive(*dialog, {[&](HWND h) { ChooseFromList(h, IDC_USERS_PER_PAGE, 2); },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPageSize(), 50);
                        EXPECT_EQ(dialog->GetPageCount(), 3);
                        EXPECT_EQ(Column(*dialog, 1).size(), 50u);
                        EXPECT_FALSE(Enabled(h, IDC_USERS_FIRST));
                        EXPECT_TRUE(Enabled(h, IDC_USERS_LAST));
                        // The number typed is past the end on purpose. The next step expects page
                        // 3 and also a "3" in the box, so the box must be rewritten with the page
                        // really shown.
                        EnterPage(h, L"9");
                    },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPage(), 3);
                        EXPECT_EQ(Column(*dialog, 1), std::vector<std::wstring>{L"user101"});
                        EXPECT_EQ(sharelinktest::ShareLinkDialogTest::Text(h, IDC_USERS_PAGE), L"3");
                        EXPECT_FALSE(Enabled(h, IDC_USERS_NEXT));
                        EXPECT_FALSE(Enabled(h, IDC_USERS_LAST));
                        // 0 is below the first page and must end at 1, again with the box
                        // corrected.
                        EnterPage(h, L"0");
                    },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPage(), 1);
                        EXPECT_EQ(Column(*dialog, 1).front(), L"user001");
                        EXPECT_EQ(sharelinktest::ShareLinkDialogTest::Text(h, IDC_USERS_PAGE), L"1");
                    }});
}

// The signed-in user and a user who may not use the service cannot be ticked, check-all
// passes them over, and they never tick the header on their own; what is ticked stays
// ticked across pages, a search and a refresh.
TEST_F(ShareToUsersTest, TickedUsersStayTickedAndTheSignedInUserIsNeverShared) {
    m_scripted.m_users = Users(25);
    // The entry at index 1 was user002, so that name no longer exists in the list. The row is
    // recognised as the signed-in user although the case differs, which a plain comparison of the
    // names would miss.
    m_scripted.m_users[1].strName = L"Alice"; // the signed-in user, in another case
    m_scripted.m_users[2].bTelvaUser = 0;
    auto dialog = NewDialog();
    CUserListCtrl* list = nullptr;
    Drive(*dialog,
          {[&](HWND) {
               // The list is taken inside the first step and used there to check the cells; the
               // pointer is tested again after Drive.
               list = &dialog->UserList();
               EXPECT_FALSE(list->GetCell(1, 0).IsEnabled());
               EXPECT_FALSE(list->GetCell(2, 0).IsEnabled());
               EXPECT_TRUE(list->GetCell(0, 0).IsEnabled());
               ClickBox(*dialog, 0);
           },
           [&](HWND h) {
               EXPECT_EQ(dialog->ChosenNames(), std::vector<CString>{L"user001"});
               ::PostMessageW(h, WM_TELVA_HEADER_CHECK, 0, 1);
           },
           [&](HWND h) {
               const auto chosen = dialog->ChosenNames();
               // Rows 0 to 9 are on the first page. Rows 1 and 2 cannot be ticked, which leaves 8,
               // with user001, already ticked by hand, counted once.
               EXPECT_EQ(chosen.size(), 8u) << "the ten rows but Alice and the user without the service";
               EXPECT_EQ(std::count(chosen.begin(), chosen.end(), CString(L"Alice")), 0);
               EXPECT_EQ(std::count(chosen.begin(), chosen.end(), CString(L"user003")), 0);
               ::PostMessageW(h, WM_TELVA_HEADER_CHECK, 0, 0);
           },
           [&](HWND) {
               // Clearing the header also clears user001, which had been ticked on its own, so it
               // is ticked anew for the steps that follow.
               EXPECT_TRUE(dialog->ChosenNames().empty());
               ClickBox(*dialog, 0);
           },
           [&](HWND h) { Post(h, IDC_USERS_LAST); },
           [&](HWND) {
               EXPECT_EQ(dialog->GetPage(), 3);
               // With ten rows to a page, page 3 holds user021 to user025, so row 4 is user025.
               ClickBox(*dialog, 4); // user025
           },
           [&](HWND h) { Post(h, IDC_USERS_FIRST); },
           [&](HWND) {
               EXPECT_TRUE(dialog->UserList().GetCell(0, 0).IsChecked()) << "user001 after page 3";
               // The chosen names span pages: user025 is reported while page 1 is shown, so the
               // choice cannot be read from the visible rows alone.
               EXPECT_EQ(dialog->ChosenNames(), (std::vector<CString>{L"user001", L"user025"}));
           },
           [&](HWND h) { Search(h, L"user02"); },
           [&](HWND) {
               // "user02" finds user020 to user025, six rows with user025 at row 5. Had index 1
               // kept its name, the search would still give six, as "user002" does not contain
               // "user02".
               EXPECT_EQ(Column(*dialog, 1).size(), 6u);
               EXPECT_TRUE(dialog->UserList().GetCell(5, 0).IsChecked()) << "user025 in the search";
           },
           [&](HWND h) { Post(h, IDC_USERS_REFRESH); },
           [&](HWND) {
               EXPECT_TRUE(dialog->UserList().GetCell(5, 0).IsChecked()) << "user025 after the refresh";
               EXPECT_EQ(dialog->ChosenNames(), (std::vector<CString>{L"user001", L"user025"}));
               // The refresh asks the NAS again with the search text still set, so the rows keep
               // their order and row 5 is still user025.
               EXPECT_EQ(m_scripted.UserListCalls().back().search, L"user02");
           }});
    // Stays null if the first step never ran, in which case the checks inside the steps would have
    // proved nothing.
    EXPECT_TRUE(list);

    // A page holding only the signed-in user leaves the header clear after check-all.
    m_scripted.m_users = {m_scripted.m_users[1]};
    // A new dialog is needed to start with no ticks, as the first one keeps its chosen names.
    auto alone = NewDialog();
    Drive(*alone, {[&](HWND h) { ::PostMessageW(h, WM_TELVA_HEADER_CHECK, 0, 1); },
                   [&](HWND) {
                       EXPECT_TRUE(alone->ChosenNames().empty());
                       EXPECT_FALSE(alone->UserList().GetCell(0, 0).IsChecked());
                   }});
}

// A NAS that keeps timing out is asked again every half second until Cancel.
TEST_F(ShareToUsersTest, ATimedOutUserListIsAskedAgainUntilCancel) {
    m_scripted.SetResult(L"GetUserList", 1460);
    auto dialog = NewDialog();
    const ULONGLONG start = GetTickCount64();
    size_t asked = 0;
    // The wait box: cancelled once the list was asked a few times.
    const DWORD thread = GetCurrentThreadId();
    // The function re-arms itself, so it needs a way to reach itself. It holds only a weak
    // pointer: a shared one would be a cycle that is never freed. Once the test's own pointer is
    // gone, lock() gives nothing and the chain ends.
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [&, self] {
        asked = m_scripted.UserListCalls().size();
        // Both conditions are needed: the wait box must exist to receive the Cancel, and three
        // requests are the least that show two pauses between them.
        if (dialog->IsWaiting() && asked >= 3) {
            ::PostMessageW(dialog->WaitBoxWindow(), WM_COMMAND, IDCANCEL, 0);
            return;
        }
        // A limit of 30 seconds, after which the function no longer arms itself.
        if (GetTickCount64() - start < 30000)
            if (auto again = self.lock())
                win32test::WhenIdle(thread, *again);
    };
    // Armed before Drive, because the Cancel has to arrive while Drive is still running the
    // dialog.
    win32test::WhenIdle(thread, *poll);
    Drive(*dialog, {[&](HWND) {
        EXPECT_GE(asked, 3u);
        // Three requests have two pauses of half a second between them, about 1000 ms. The bound
        // is 900 so that the coarse steps of GetTickCount64 do not fail the test.
        EXPECT_GE(GetTickCount64() - start, 900u) << "half a second between the requests";
        EXPECT_TRUE(Column(*dialog, 1).empty());
    }});
    // 700 ms is longer than one pause, so a worker that was still asking would show up here. One
    // more request is allowed, as it may have gone out between the last count and the Cancel.
    Sleep(700);
    EXPECT_LE(m_scripted.UserListCalls().size(), asked + 1) << "no request after Cancel";
}

// Apply: nobody ticked, or more than 100 names, keeps the dialog open with its message;
// a share that worked is told and its filter remembered.
TEST_F(ShareToUsersTest, ApplyChecksTheNamesAndTellsTheOutcome) {
    // One user more than the limit of 100, so the same list serves both the refusal at 101 and the
    // share at exactly 100.
    m_scripted.m_users = Users(101);
    m_window.SetSessionValid(m_session.get(), true);
    ShareFolderRecord shared;
    shared.strShareID = L"S1";
    shared.strNasID = L"N1";
    shared.nType = 4;
    m_scripted.SetShareFolder(L"/Public/Sync/Docs", 0, shared);
    auto dialog = NewDialog();
    std::shared_ptr<SeenBox> box;
    const INT_PTR result =
        Drive(*dialog, {[&](HWND h) {
                            // The watch for the box is set before the OK is posted, so that it is
                            // in place when the box opens. The pointer lives outside the steps
                            // because the next step reads what was seen.
                            box = OnNextBox();
                            Post(h, IDOK);
                        },
                        [&](HWND h) {
                            EXPECT_TRUE(box->seen);
                            EXPECT_EQ(box->text, L"No user is applied.");
                            EXPECT_EQ(box->title, L"Warning");
                            // The largest page size puts 100 users on page 1, so one check-all and
                            // one click on page 2 make 101.
                            ChooseFromList(h, IDC_USERS_PER_PAGE, 4);
                        },
                        [&](HWND h) { ::PostMessageW(h, WM_TELVA_HEADER_CHECK, 0, 1); },
                        [&](HWND h) { Post(h, IDC_USERS_NEXT); }, [&](HWND) { ClickBox(*dialog, 0); },
                        [&](HWND h) {
                            EXPECT_EQ(dialog->ChosenNames().size(), 101u);
                            box = OnNextBox();
                            Post(h, IDOK);
                        },
                        [&](HWND h) {
                            EXPECT_EQ(box->text, L"The maximum number of the users you can "
                                                 L"select here is 100.");
                            EXPECT_EQ(box->title, L"Error");
                            // The dialog still shows page 2, where row 0 is user101. This click
                            // unticks it and brings the choice to exactly 100, which must be
                            // accepted.
                            ClickBox(*dialog, 0);
                        },
                        [&](HWND h) {
                            EXPECT_EQ(dialog->ChosenNames().size(), 100u);
                            Post(h, IDOK);
                        }});
    // Drive returns IDOK only through the third OK; the two refused ones left the dialog open.
    EXPECT_EQ(result, IDOK);
    const auto notices = m_window.FileNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].captionId, static_cast<UINT>(IDS_SHARE_TEAM_FOLDER_TITLE));
    EXPECT_EQ(notices[0].textId, static_cast<UINT>(IDS_SHARE_TEAM_FOLDER_SHARED));
    EXPECT_EQ(notices[0].folder, m_folder);
    EXPECT_EQ(notices[0].name, L"Docs");
    EXPECT_EQ(notices[0].clickAction, 3);
    EXPECT_EQ(notices[0].iconFlags, 1);
    // Exactly one update, although OK was pressed three times: the refused attempts remember
    // nothing. The 1 with an empty text stands for local users.
    EXPECT_EQ(m_connection.TeamFolderUserUpdates(), (std::vector<std::pair<int, CString>>{{1, L""}}));
}

// The filter remembered is the one selected at Apply: a domain gives its NetBIOS name and
// type 3, "Domain Users" type 2.
TEST_F(ShareToUsersTest, ApplyRemembersTheFilterSelectedAtApply) {
    ShareFolderRecord shared;
    shared.strShareID = L"S1";
    shared.nType = 4;
    m_scripted.SetShareFolder(L"/Public/Sync/Docs", 0, shared);
    m_scripted.m_users = Users(2);
    // The filter at index 1 means something else in each case. With CORP known it is "CORP Users"
    // and gives 3 with the name; with no domain it is "Domain Users" and gives 2 with an empty
    // text.
    struct Case {
        std::vector<ShareDomainEntry> domains;
        int filter;
        std::pair<int, CString> remembered;
    } const cases[] = {
        {{{L"corp.example", L"CORP"}}, 1, {3, L"CORP"}},
        {{}, 1, {2, L""}},
    };
    for (const Case& c : cases) {
        m_scripted.m_domains = c.domains;
        m_scripted.m_domainUsers[L"CORP"] = Users(1, L"corp");
        // The connection belongs to the fixture and outlives each dialog, so the update of the
        // first case would otherwise be counted in the second.
        m_connection.m_teamFolderUserUpdates.clear();
        auto dialog = NewDialog();
        // A local user is ticked first; the domain's filter is selected at Apply.
        const INT_PTR result = Drive(*dialog, {[&](HWND) { ClickBox(*dialog, 0); },
                                               [&](HWND h) { ChooseFromList(h, IDC_USERS_FILTER, c.filter); },
                                               [&](HWND h) { Post(h, IDOK); }});
        EXPECT_EQ(result, IDOK);
        // The user ticked is a local one in both cases, so what is remembered comes from the
        // filter and not from the users shared with. Comparing the whole list also proves that
        // there was one update only.
        const std::vector<std::pair<int, CString>> remembered{c.remembered};
        EXPECT_EQ(m_connection.TeamFolderUserUpdates(), remembered);
    }
}

// A share job whose percentage stands still is followed for ten minutes of the clock, then
// given up: the half-made share goes again and the failure is 219.
TEST_F(ShareToUsersTest, AShareJobThatStandsStillIsGivenUpAfterTenMinutes) {
    ShareFolderRecord shared;
    shared.strShareID = L"S1";
    shared.strNasID = L"N1";
    shared.nType = 4;
    m_scripted.SetShareFolder(L"/Public/Sync/Docs", 0, shared);
    // The scripted job reports 40 on each poll, so it neither finishes nor moves on.
    m_scripted.m_nProgress = 40;
    // The dialog is never opened. The worker function is called directly on a thread of the test,
    // with the names passed in the parameter and not ticked in a list.
    CSharetoUserDlg dialog({m_folder}, m_session.get());
    ShareToUserParam param;
    param.Names = {L"bob"};
    param.pDialog = &dialog;
    // The clock turns manual before the worker starts, so the worker cannot take its first reading
    // from the real one.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    // Both values are written by the worker and read by the test thread while it runs, so they are
    // atomic.
    std::atomic<bool> done{false};
    std::atomic<DWORD> thread{0};
    std::thread worker([&] {
        thread = GetCurrentThreadId();
        CSharetoUserDlg::ShareToUser(&param);
        done = true;
    });
    // Waits up to 1000 times 10 ms for the worker to publish its id; the loop below needs the id
    // to watch that thread.
    for (int wait = 0; wait < 1000 && thread == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int seconds = 0;
    // Two limits end the loop: 800 simulated seconds for a worker that never gives up, and 2000
    // rounds for one that never comes to a timed wait.
    for (int round = 0; round < 2000 && seconds < 800 && !done; ++round) {
        // The clock moves only while the worker sits in a timed wait. Advancing it while the
        // worker is busy would add seconds that no poll saw, and the total below would be off.
        if (win32test::ThreadInTimedWait(thread, 20) && !done) {
            win32test::AdvanceClock(20 * 1000);
            seconds += 20;
        }
    }
    // Read before the dialog is aborted, because the abort ends the worker too and would set
    // "done" for a poll that never gave up.
    const bool gaveUp = done;
    // A poll that never gave up is ended, so the test fails instead of waiting for ever.
    dialog.Abort();
    // The real clock is back before the join, so a wait the worker is still in can run out by
    // itself.
    win32test::SetClockMode(win32test::ClockMode::Real());
    worker.join();
    EXPECT_TRUE(gaveUp);
    // The clock moves in steps of 20 seconds, so ten minutes cannot be hit exactly; up to two
    // steps more are accepted.
    EXPECT_GE(seconds, 600);
    EXPECT_LE(seconds, 640);
    EXPECT_EQ(param.bSuccess, 0);
    CString expected;
    expected.Format(TelvaLoadString(IDS_SHARE_TEAM_FOLDER_FAILED), m_folder.GetString());
    EXPECT_EQ(param.strError, expected);
    ASSERT_EQ(m_scripted.m_unshares.size(), 1u);
}

// ---- the sharing-status dialog

class ShareStatusTest : public ShareUsersTest {
protected:
    // This dialog takes its folder, session and ids through fields, which have to be filled in
    // before Drive opens it.
    std::unique_ptr<CBrowseShareStatusDlg> NewDialog() {
        auto dialog = std::make_unique<CBrowseShareStatusDlg>();
        dialog->m_Paths = {m_folder};
        dialog->m_pSession = m_session.get();
        dialog->m_strNasID = L"N1";
        dialog->m_strShareID = L"S1";
        return dialog;
    }
    // The numbers are padded to two digits, "member01" to "member25", and the searches below count
    // on that. Status 8 is the one shown as "Still waiting" further down.
    static std::vector<ShareMemberEntry> Members(int count) {
        std::vector<ShareMemberEntry> members;
        for (int i = 1; i <= count; ++i) {
            ShareMemberEntry member;
            member.strName.Format(L"member%02d", i);
            member.nEventStatus = 8;
            members.push_back(member);
        }
        return members;
    }
};

TEST_F(ShareStatusTest, MembersComePageByPage) {
    m_scripted.m_members = Members(25);
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND h) {
                        EXPECT_EQ(dialog->GetPageCount(), 3);
                        EXPECT_EQ(Column(*dialog, 0).size(), 10u);
                        EXPECT_EQ(sharelinktest::ShareLinkDialogTest::Text(h, IDC_USERS_PAGE_COUNT), L"/ 3");
                        // Beyond the last page on purpose: 25 members in pages of 10 give 3 pages,
                        // the last with 5 rows, and 7 must end there.
                        EnterPage(h, L"7");
                    },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPage(), 3);
                        EXPECT_EQ(Column(*dialog, 0).size(), 5u);
                        EXPECT_EQ(sharelinktest::ShareLinkDialogTest::Text(h, IDC_USERS_PAGE), L"3");
                        EXPECT_FALSE(Enabled(h, IDC_USERS_NEXT));
                        EXPECT_FALSE(Enabled(h, IDC_USERS_LAST));
                        EXPECT_TRUE(Enabled(h, IDC_USERS_FIRST));
                        // The second entry is 20 rows to a page. Page 3 does not exist at that
                        // size, as 25 members then give 2 pages, and the dialog goes back to page
                        // 1.
                        ChooseFromList(h, IDC_USERS_PER_PAGE, 1);
                    },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPage(), 1);
                        EXPECT_EQ(dialog->GetPageCount(), 2);
                        EXPECT_EQ(Column(*dialog, 0).size(), 20u);
                        Search(h, L"member2");
                    },
                    [&](HWND h) {
                        EXPECT_EQ(Column(*dialog, 0).size(), 6u) << "member2 and member20 to 25";
                        // The same search again loads nothing.
                        Search(h, L"member2");
                    },
                    [&](HWND) {
                        // Counting the requests is the only way to see that the repeated search
                        // did nothing, since the rows would look the same either way. A fifth
                        // request would be that repeat.
                        size_t members = 0;
                        for (const auto& call : m_scripted.ShareCalls())
                            members += call.op == L"GetShareMemberList" ? 1 : 0;
                        EXPECT_EQ(members, 4u) << "first, page 3, the page size, one search";
                    }});

    // No member: page 0 of 0, every paging button off.
    m_scripted.m_members.clear();
    // Without members the current page is 0 and not 1, so code that works with the page number
    // must cope with 0 of 0.
    auto empty = NewDialog();
    Drive(*empty, {[&](HWND h) {
        EXPECT_EQ(empty->GetPageCount(), 0);
        EXPECT_EQ(empty->GetPage(), 0);
        EXPECT_EQ(sharelinktest::ShareLinkDialogTest::Text(h, IDC_USERS_PAGE), L"0");
        for (int id : {IDC_USERS_FIRST, IDC_USERS_PREVIOUS, IDC_USERS_NEXT, IDC_USERS_LAST})
            EXPECT_FALSE(Enabled(h, id)) << id;
        EXPECT_TRUE(Column(*empty, 0).empty());
    }});
}

TEST_F(ShareStatusTest, EachMemberShowsWhereItStands) {
    // The status alone does not decide the text. 32 appears three times: "Owner" for ALICE,
    // "Joined" for carol, and nothing for grace, whose telvaUser is 0. A status without a text of
    // its own, such as frank's 4, shows an empty cell.
    struct Row {
        const wchar_t* name;
        int status, telvaUser;
        const wchar_t* shown;
    } const rows[] = {{L"ALICE", 32, 1, L"Owner"},  {L"bob", 8, 1, L"Still waiting"},
                      {L"carol", 32, 1, L"Joined"}, {L"dave", 16, 1, L"Declined"},
                      {L"erin", 128, 1, L"Left"},   {L"frank", 4, 1, L""},
                      {L"grace", 32, 0, L""}};
    for (const Row& r : rows) {
        ShareMemberEntry member;
        member.strName = r.name;
        member.nEventStatus = r.status;
        member.bTelvaUser = r.telvaUser;
        m_scripted.m_members.push_back(member);
    }
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND) {
        const auto status = Column(*dialog, 2);
        // A fatal check, because the loop below indexes "status" by the rows of the table.
        ASSERT_EQ(status.size(), std::size(rows));
        for (size_t i = 0; i < std::size(rows); ++i)
            EXPECT_EQ(status[i], rows[i].shown) << rows[i].name;
        // The members are listed in the order of the table, so row 6 is grace and row 1 is bob.
        EXPECT_FALSE(dialog->UserList().GetCell(6, 0).IsEnabled()) << "grace's row is plain";
        EXPECT_TRUE(dialog->UserList().GetCell(1, 0).IsEnabled());
    }});
}

// A pair that went while the dialog is open is asked nothing: no page.
TEST_F(ShareStatusTest, APairThatWentLoadsNothing) {
    // Five members are there to be read, so an empty list can only come from the session that is
    // no longer valid.
    m_scripted.m_members = Members(5);
    m_window.SetSessionValid(m_session.get(), false);
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND) {
              EXPECT_EQ(dialog->GetPageCount(), 0);
              EXPECT_TRUE(Column(*dialog, 0).empty());
          }});
    // The whole call log is empty, so the session is checked before the first request and not
    // after a failed one.
    EXPECT_TRUE(m_scripted.ShareCalls().empty());
}

// The folder's name: 40 bytes or more are cut to 36 and "..."; "&" doubled.
TEST(ShareFolderNameTest, LongNamesAreCutAndAmpersandsDoubled) {
    // Only the last part of the path is shown. The "&" is doubled because Windows texts treat a
    // single one as the mark of an access key and would not draw it.
    EXPECT_EQ(CSharePagedDlg::ShownFolderName(L"C:\\Sync\\A&B"), L"A&&B");
    const CString forty(L'x', 40);
    // The limit counts bytes, not characters. 40 are cut to 36 plus three dots, 39 are left whole.
    // In the accented case 35 + 3 * 2 = 41 bytes is too long, and byte 36 is the first half of an
    // "é", so the cut falls back to 35.
    EXPECT_EQ(CSharePagedDlg::ShownFolderName(L"C:\\Sync\\" + forty), CString(L'x', 36) + L"...");
    EXPECT_EQ(CSharePagedDlg::ShownFolderName(L"C:\\Sync\\" + CString(L'y', 39)), CString(L'y', 39));
    // A character is never cut in half: "é" takes two bytes.
    EXPECT_EQ(CSharePagedDlg::ShownFolderName(L"C:\\Sync\\" + CString(L'a', 35) + L"\u00e9\u00e9\u00e9"),
              CString(L'a', 35) + L"...");
    // The arguments are the text of the box, the current page and the page count. An empty box
    // keeps the current page, here 2, while numbers outside 1 to 3 go to the nearer end.
    EXPECT_EQ(CSharePagedDlg::PageFromBox(L"", 2, 3), 2);
    EXPECT_EQ(CSharePagedDlg::PageFromBox(L"0", 2, 3), 1);
    EXPECT_EQ(CSharePagedDlg::PageFromBox(L"9", 2, 3), 3);
    // The division rounds up: 25 / 10 gives two full pages and a third for the remaining 5. No
    // entries give 0 pages, the "0 of 0" state tested above.
    EXPECT_EQ(CSharePagedDlg::PageCountFor(25, 10), 3);
    EXPECT_EQ(CSharePagedDlg::PageCountFor(0, 10), 0);
}

} // namespace

// ---- the share-user thread

namespace threadtest {

using namespace shareuserstest;

// A message box another thread shows: its window once shown (bounded).
HWND WaitForBox(telvatest::FakeMainWindow& window) {
    for (int i = 0; i < 2000; ++i) {
        for (HWND open : window.OpenDialogs())
            if (::IsWindow(open) && ::GetDlgItem(open, IDC_MESSAGE_BOX_TEXT) && ::IsWindowVisible(open))
                return open;
        Sleep(10);
    }
    return nullptr;
}

class ShareUserThreadTest : public ShareUsersTest {
protected:
    // The defaults describe a thread that opened nothing, so a test for a silent end compares
    // against an empty box text and dialogShown still false.
    struct Outcome {
        int exit = 0;
        std::wstring box;
        bool dialogShown = false;
    };
    // Runs the thread for the folder; a dialog that shows is closed by the close request, a
    // box is answered OK.
    Outcome Run() {
        // Run returns a value, so GoogleTest's fatal ASSERT macros cannot be used in it. A missing
        // thread is recorded as a failure and an untouched outcome is returned.
        Outcome outcome;
        CTelvaShellDialogs shell(&m_dialogs);
        auto* thread = static_cast<CShareUserThread*>(
            shell.NewShareUserThread(m_folder, m_host.GetSafeHwnd(), m_session.get()));
        EXPECT_TRUE(thread);
        if (!thread)
            return outcome;
        thread->ResumeThread();
        // The 10 ms wait on the thread is also the pause between rounds, so the loop looks for
        // windows for about 30 seconds at most and stops as soon as the thread ends.
        for (int i = 0; i < 3000 && ::WaitForSingleObject(thread->m_hThread, 10) == WAIT_TIMEOUT; ++i) {
            // A dialog object may exist before its window does, so the handle is checked as well.
            // dialogShown then keeps the close request from being posted again on each round.
            if (CDialog* dialog = thread->GetDialog();
                dialog && dialog->GetSafeHwnd() && !outcome.dialogShown) {
                outcome.dialogShown = true;
                thread->PostThreadMessage(TELVA_SHARE_THREAD_MSG_CLOSE, 0, 0);
            }
            for (HWND open : m_window.OpenDialogs())
                if (::IsWindow(open) && ::GetDlgItem(open, IDC_MESSAGE_BOX_TEXT) && ::IsWindowVisible(open)) {
                    // The text is read before the OK is posted, since the box may be gone right
                    // after it.
                    outcome.box = win32test::UiDriver::Text(::GetDlgItem(open, IDC_MESSAGE_BOX_TEXT));
                    ::PostMessageW(open, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                }
        }
        EXPECT_EQ(::WaitForSingleObject(thread->m_hThread, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
        // The result is read after the thread has ended and before the object is deleted. The test
        // deletes the object itself, so the thread must not do so when it ends.
        outcome.exit = thread->m_nResult;
        ::CloseHandle(thread->m_hThread);
        // The destructor of an MFC thread closes a handle that is still set. Clearing it after
        // CloseHandle keeps the same handle from being closed twice.
        thread->m_hThread = nullptr;
        delete thread;
        return outcome;
    }
};

TEST_F(ShareUserThreadTest, TheFoldersShareInformationChoosesTheWindow) {
    const CString nasPath = L"/Public/Sync/Docs";
    const CString folder = m_folder;
    // The id "---" marks a folder that is not shared, which differs from an empty record with an
    // error code; both lead to the dialog.
    ShareFolderRecord none;
    none.strShareID = L"---";
    ShareFolderRecord own;
    own.strShareID = L"S1";
    own.strNasID = L"N1";
    own.nType = 4;
    ShareFolderRecord received = own;
    // The two records differ only in nType, 4 for the user's own team folder and 8 for one
    // received, so that field alone turns the settings window into the refusal.
    received.nType = 8;
    struct Case {
        // Each case ends in exactly one window: the dialog, a message box or the settings prompt.
        // The last two cases get the same error from the NAS, and only the received folder above
        // them turns "still synchronizing" into "shared with you".
        const char* what;
        int result;
        ShareFolderRecord record;
        bool belowReceived;
        bool dialog;
        const wchar_t* box;
        int settingsRuns;
    } const cases[] = {
        {"not shared (---)", 0, none, false, true, L"", 0},
        {"no answer", 13, ShareFolderRecord(), false, true, L"", 0},
        {"the user's own team folder", 0, own, false, false, L"", 1},
        {"shared with the user", 0, received, false, false,
         L"This folder has been shared with you by others. You have no privilege to share this folder again.",
         0},
        {"not on the NAS yet", ERROR_FILE_NOT_FOUND, ShareFolderRecord(), false, false,
         L"The folder (Docs) is still synchronizing. Please wait and share after synchronization is "
         L"complete.",
         0},
        {"not on the NAS, below a received team folder", ERROR_FILE_NOT_FOUND, ShareFolderRecord(), true,
         false,
         L"This folder has been shared with you by others. You have no privilege to share this folder again.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_scripted.SetShareFolder(nasPath.GetString(), c.result, c.record);
        // The session serves all cases, so the received folder of one case must not reach the
        // next.
        m_session->m_sharedWithUser.clear();
        if (c.belowReceived)
            m_session->m_sharedWithUser.push_back({m_local + L"Team", received});
        if (c.belowReceived)
            m_folder = m_local + L"Team\\Docs";
        else
            m_folder = folder;
        if (c.belowReceived)
            m_scripted.SetShareFolder(L"/Public/Sync/Team/Docs", c.result, c.record);
        CString nasId, shareId;
        std::vector<CString> paths;
        // The script stands in for the settings window: it copies out what the thread passed in
        // and answers OK, and that answer becomes the thread's exit value below.
        m_dialogs.Script(TELVA_PROMPT_DIALOG_MODIFY_SHARE, [&](PromptDialog& prompt) {
            auto& settings = static_cast<ModifySharePrompt&>(prompt);
            nasId = settings.strNasId;
            shareId = settings.strShareId;
            paths = settings.Paths;
            return static_cast<INT_PTR>(IDOK);
        });
        // The list of runs is never cleared, and the runs made at the end of the cases are in it
        // too, so only the difference counts.
        const size_t runsBefore = m_dialogs.Runs().size();
        const Outcome outcome = Run();
        EXPECT_EQ(outcome.dialogShown, c.dialog);
        EXPECT_EQ(outcome.box, c.box);
        EXPECT_EQ(static_cast<int>(m_dialogs.Runs().size() - runsBefore), c.settingsRuns);
        // The ids are declared anew for each case, so an empty one proves that the prompt was not
        // opened.
        if (!c.settingsRuns)
            EXPECT_TRUE(nasId.IsEmpty());
        if (c.settingsRuns) {
            EXPECT_EQ(nasId, L"N1");
            EXPECT_EQ(shareId, L"S1");
            EXPECT_EQ(paths, std::vector<CString>{m_folder});
            EXPECT_EQ(outcome.exit, IDOK);
        } else {
            // The answer not taken is taken by a run of its own, so no case sees another's.
            ModifySharePrompt unused;
            m_dialogs.DoModal(unused);
        }
        if (c.dialog)
            EXPECT_EQ(outcome.exit, IDCANCEL);
    }
}

// A close asked while the NAS is asked ends the thread without any window.
TEST_F(ShareUserThreadTest, ACloseDuringTheShareInformationEndsSilently) {
    // The hook runs in the middle of the request and sets the cancel flag handed to it, so the
    // thread finds the close as soon as the answer returns.
    m_scripted.m_onShareFolderQuery = [](LONG* cancel) {
        if (cancel)
            ::InterlockedExchange(cancel, 1);
    };
    const Outcome outcome = Run();
    EXPECT_FALSE(outcome.dialogShown);
    EXPECT_EQ(outcome.box, L"");
    // -1 tells an end before any window from IDCANCEL, the result after a dialog was open.
    EXPECT_EQ(outcome.exit, -1);
    EXPECT_TRUE(m_dialogs.Runs().empty());
}

// The controller's close comes as a thread message while the thread still waits for the
// NAS: the thread cannot take it then, so it is seen once the answer is in, before any
// window opens (a folder not shared yet, and the user's own team folder).
TEST_F(ShareUserThreadTest, ACloseAskedWhileTheNasAnswersOpensNoWindow) {
    ShareFolderRecord none;
    none.strShareID = L"---";
    ShareFolderRecord own;
    own.strShareID = L"S1";
    own.strNasID = L"N1";
    own.nType = 4;
    // The two records would open different windows, the dialog for "---" and the settings prompt
    // for the user's own folder, so the close must be seen ahead of both.
    for (const ShareFolderRecord& record : {none, own}) {
        SCOPED_TRACE(record.strShareID.GetString());
        m_scripted.SetShareFolder(L"/Public/Sync/Docs", 0, record);
        // The hook runs on the thread that asks the NAS, so the current thread id is that of the
        // share thread. The message waits in its queue until the thread looks there after the
        // answer.
        m_scripted.m_onShareFolderQuery = [](LONG*) {
            ::PostThreadMessageW(::GetCurrentThreadId(), TELVA_SHARE_THREAD_MSG_CLOSE, 0, 0);
        };
        m_dialogs.Script(TELVA_PROMPT_DIALOG_MODIFY_SHARE,
                         [](PromptDialog&) { return static_cast<INT_PTR>(IDOK); });
        const size_t runsBefore = m_dialogs.Runs().size();
        const Outcome outcome = Run();
        EXPECT_FALSE(outcome.dialogShown);
        EXPECT_EQ(outcome.box, L"");
        EXPECT_EQ(outcome.exit, -1);
        EXPECT_EQ(m_dialogs.Runs().size(), runsBefore);
        // The scripted answer is expected to be left over, so it is used up here and cannot serve
        // the second record.
        ModifySharePrompt unused;
        m_dialogs.DoModal(unused);
    }
}

// The controller's close while the dialog's worker runs: a user list the NAS keeps timing
// out (1460), and Apply's share job that stays at 40 %. The wait box goes, the worker stops,
// the thread ends with IDCANCEL; a stopped share tells nothing and is not announced.
TEST_F(ShareUserThreadTest, ACloseWhileTheDialogsWorkerRunsEndsTheThread) {
    ShareFolderRecord none;
    none.strShareID = L"---";
    // Not shared yet, so the thread opens the share dialog, whose worker this test needs.
    m_scripted.SetShareFolder(L"/Public/Sync/Docs", 0, none);
    m_scripted.m_users = Users(3);
    m_scripted.m_nProgress = 40;
    m_window.SetSessionValid(m_session.get(), true);
    // Counts the progress requests logged so far. The log grows over both rounds, so the counts
    // are compared with an earlier one and not with fixed numbers.
    const auto polls = [&] {
        size_t n = 0;
        for (const auto& call : m_scripted.ShareCalls())
            n += call.op == L"GetProgress";
        return n;
    };
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "share job" : "user list");
        // The result is set in both rounds: 0 in the second takes back the 1460 of the first,
        // without which the dialog would never get a list to tick.
        m_scripted.SetResult(L"GetUserList", apply ? 0 : 1460);
        CTelvaShellDialogs shell(&m_dialogs);
        auto* thread = static_cast<CShareUserThread*>(
            shell.NewShareUserThread(m_folder, m_host.GetSafeHwnd(), m_session.get()));
        ASSERT_TRUE(thread);
        thread->ResumeThread();
        const size_t listsBefore = m_scripted.UserListCalls().size();
        const size_t pollsBefore = polls();
        bool asked = false, closed = false, box = false;
        for (int i = 0; i < 3000 && ::WaitForSingleObject(thread->m_hThread, 10) == WAIT_TIMEOUT; ++i) {
            CDialog* dialog = thread->GetDialog();
            const HWND h = dialog ? dialog->GetSafeHwnd() : nullptr;
            if (!h)
                continue;
            // Apply is pressed once, after a user list was asked for. The two messages are handled
            // in the order they were posted, so the users are ticked before OK looks at them.
            if (apply && !asked && m_scripted.UserListCalls().size() > listsBefore) {
                ::PostMessageW(h, WM_TELVA_HEADER_CHECK, 0, 1);
                ::PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                asked = true;
            }
            // More than two further requests show that the worker is repeating them, so the close
            // meets it in the middle of its loop and not at its start.
            const bool working = apply ? polls() > pollsBefore + 2
                                       : m_scripted.UserListCalls().size() > listsBefore + 2;
            if (working && !closed) {
                thread->PostThreadMessage(TELVA_SHARE_THREAD_MSG_CLOSE, 0, 0);
                closed = true;
            }
            for (HWND open : m_window.OpenDialogs())
                if (::IsWindow(open) && ::GetDlgItem(open, IDC_MESSAGE_BOX_TEXT) && ::IsWindowVisible(open)) {
                    // No box is expected. It is noted for the check below and still answered, so
                    // that the thread can end and the test does not hang on it.
                    box = true;
                    ::PostMessageW(open, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                }
        }
        // Without this check a thread that ended by itself, before the close was sent, could pass.
        EXPECT_TRUE(closed);
        EXPECT_EQ(::WaitForSingleObject(thread->m_hThread, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(thread->m_nResult, IDCANCEL);
        EXPECT_FALSE(box);
        // The session was made valid at the start, as in the Apply test where a share that worked
        // gave a notice, so the missing notice is due to the stopped job.
        EXPECT_TRUE(m_window.FileNotices().empty());
        ::CloseHandle(thread->m_hThread);
        thread->m_hThread = nullptr;
        delete thread;
        // The count is taken after the thread object is gone. If it grew during the next 1.2
        // seconds, a worker would have outlived its dialog.
        const size_t after = polls();
        Sleep(1200);
        EXPECT_EQ(polls(), after) << "the share job is asked no more";
    }
}

} // namespace threadtest
