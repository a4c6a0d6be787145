// The team folder's member settings over the scripted sharing manager: the paged member
// list with its user types, statuses and boxes, what the user ticks kept per user type,
// what Apply sends and how its job's end is told, and Unshare.
#include "ManageDialogsResource.h"
#include "ModifyShareSettingsDlg.h"
#include "ShareUsersFixture.h"

#include "IdleLook.h"
#include "MessageBoxAnswer.h"
#include "NRXShareMembers.h"
#include "TelvaDebugLog.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"

#include "Debug.h"

#include <atomic>

namespace {

using namespace shareuserstest;
using Dlg = CModifyShareSettingsDlg;

// Each test scripts the answers of m_scripted, builds a dialog with NewDialog and gives Drive a
// list of steps that run while the dialog is open. A step that posts a click leaves its outcome to
// the next step, so clicks and the checks on them come in pairs. Drive returns the dialog's
// result, or -2 when it is still open after the last step. What was sent is then read from the
// records of m_scripted, m_connection and m_window; these grow through a test, so later dialogs
// compare with an earlier count or clear the record first.
class ModifyShareTest : public ShareUsersTest {
protected:
    // The base set-up has to come first, because m_session is used right after it.
    void SetUp() override {
        ShareUsersTest::SetUp();
        m_session->m_strNasRootPath = L"/Public/Sync/";
    }
    // The session stays owned by the fixture and has to outlive the dialog. m_folder is read here,
    // so a test that wants another folder sets it before calling this. The two IDs are the ones
    // the request checks expect.
    std::unique_ptr<Dlg> NewDialog() {
        auto dialog = std::make_unique<Dlg>();
        dialog->m_Paths = {m_folder};
        dialog->m_pSession = m_session.get();
        dialog->SetShareIDs(L"NAS-7", L"SH-1");
        return dialog;
    }
    // The defaults describe a user who may use the service and has no invitation event. With
    // member and status both 0 the user was never invited; the statuses used for members are 8
    // waiting, 16 declined, 32 joined and 128 left.
    static ShareMemberEntry Member(const wchar_t* name, int member, int status, int eventId = 0,
                                   int client = 1) {
        ShareMemberEntry m;
        m.strName = name;
        m.nShareMember = member;
        m.nEventStatus = status;
        m.nEventID = eventId;
        m.bTelvaUser = client;
        return m;
    }
    // Builds users who are not members yet, so ticking one is a change. The number is padded to
    // three digits, user001 to user101, which keeps the order by name the same as the order by
    // number.
    static std::vector<ShareMemberEntry> Members(int count) {
        std::vector<ShareMemberEntry> all;
        for (int i = 1; i <= count; ++i) {
            CString name;
            name.Format(L"user%03d", i);
            all.push_back(Member(name, 0, 0));
        }
        return all;
    }
    static std::wstring Text(HWND dialog, int id) {
        return win32test::UiDriver::Text(::GetDlgItem(dialog, id));
    }
    // The box is in column 0 of the row, and rows count from 0 within the page shown.
    static bool Checked(Dlg& d, int row) { return d.UserList().GetCell(row, 0).IsChecked(); }
    static bool BoxEnabled(Dlg& d, int row) { return d.UserList().GetCell(row, 0).IsEnabled(); }
    // Looks only in the map of the user type now chosen. The states the tests meet are -1 for
    // unticked, 0 for an unchanged member and 1 for ticked, so 99 cannot be mistaken for one of
    // them.
    static int StateOf(Dlg& d, const wchar_t* name) {
        for (const auto& [key, entry] : d.CurrentChangeMap())
            if (key == name)
                return entry.nState;
        return 99; // not in the map
    }
    // Apply (or another button) as the user clicks it, answering the box it shows.
    std::pair<std::wstring, std::wstring> Press(HWND dialog, int id, int answer = IDOK) {
        // The click is sent, not posted, so the call returns only when the handler is done. The
        // box is modal and would block that handler, which is why the answer is arranged around
        // the click. The result holds the box's text first and its caption second.
        return telvatest::AnswerBoxWhenShown(m_window, answer, [&] {
            ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
        });
    }
    // Builds the expected text from the same string resource, with the folder's last name put in,
    // so a change of wording does not break the tests.
    static std::wstring Failed(UINT id, const wchar_t* leaf) {
        CString text;
        text.Format(TelvaLoadString(id), leaf);
        return text.GetString();
    }
};

// ---- the member list

TEST_F(ModifyShareTest, PagesFollowTheTotalAndThePageBox) {
    // At the starting 10 rows a page, 25 users make three pages of 10, 10 and 5.
    m_scripted.m_members = Members(25);
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND h) {
                        EXPECT_EQ(Text(h, IDC_USERS_PAGE_COUNT), L"/ 3");
                        EXPECT_EQ(Column(*dialog, 1).size(), 10u);
                        EXPECT_FALSE(Enabled(h, IDC_USERS_FIRST));
                        EXPECT_FALSE(Enabled(h, IDC_USERS_PREVIOUS));
                        Post(h, IDC_USERS_LAST);
                    },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPage(), 3);
                        EXPECT_EQ(Column(*dialog, 1).size(), 5u);
                        EXPECT_FALSE(Enabled(h, IDC_USERS_NEXT));
                        EXPECT_FALSE(Enabled(h, IDC_USERS_LAST));
                        EXPECT_TRUE(Enabled(h, IDC_USERS_FIRST));
                        // A number outside the range goes to the nearest page: 0 becomes 1 and 999
                        // becomes 3. Text that is no number counts as page 1, and the box is
                        // rewritten to show it.
                        EnterPage(h, L"0");
                    },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPage(), 1);
                        EnterPage(h, L"999");
                    },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPage(), 3);
                        EnterPage(h, L"ab");
                    },
                    [&](HWND h) {
                        EXPECT_EQ(dialog->GetPage(), 1);
                        EXPECT_EQ(Text(h, IDC_USERS_PAGE), L"1");
                    }});
    const auto calls = m_scripted.MemberListCalls();
    ASSERT_GE(calls.size(), 2u);
    // The range comes from the page alone: page 3 starts at (3 - 1) * 10 = 20 and ends before 30.
    // The end is not cut to the 25 users there are.
    EXPECT_EQ(calls[1].first, 20);
    EXPECT_EQ(calls[1].end, 30);
    EXPECT_EQ(calls[0].nasId, L"NAS-7");
    EXPECT_EQ(calls[0].shareId, L"SH-1");
}

TEST_F(ModifyShareTest, NoUsersLeaveNoPagesAndEveryPageButtonOff) {
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND h) {
        EXPECT_EQ(Text(h, IDC_USERS_PAGE_COUNT), L"/ 0");
        EXPECT_EQ(Text(h, IDC_USERS_PAGE), L"0");
        // With no pages the current page is 0, not 1, so the page number never exceeds the count.
        EXPECT_EQ(dialog->GetPage(), 0);
        for (int id : {IDC_USERS_FIRST, IDC_USERS_PREVIOUS, IDC_USERS_NEXT, IDC_USERS_LAST})
            EXPECT_FALSE(Enabled(h, id)) << id;
        // An empty list must not count as one with every row ticked.
        EXPECT_FALSE(dialog->UserList().m_checkHeader.GetCheckState());
    }});
}

// The owner, a user who may not use the service, and each invitation state.
TEST_F(ModifyShareTest, EachRowShowsTheUsersInvitationState) {
    // The order here is the row order that the three expected lists below rely on. The last
    // argument of guest makes it the user who may not use the service.
    m_scripted.m_members = {Member(L"Alice", 1, 32),     Member(L"wait", 1, 8, 3),
                            Member(L"joined", 1, 32, 4), Member(L"declined", 1, 16, 5),
                            Member(L"left", 1, 128, 6),  Member(L"guest", 0, 0, 0, 0),
                            Member(L"never", 0, 0)};
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND) {
        EXPECT_FALSE(dialog->ShowsDescription());
        // Without the description there are three columns and column 2 is the status. With it
        // there are four, and column 2 is the description.
        EXPECT_EQ(dialog->UserList().GetHeaderCtrl()->GetItemCount(), 3);
        EXPECT_EQ(Column(*dialog, 2), (std::vector<std::wstring>{L"Owner", L"Still waiting", L"Joined",
                                                                 L"Declined", L"Left", L"", L""}));
        // Only the waiting and the joined user are ticked. Declined and left users are still
        // reported as members, yet start unticked with a usable box so that they can be invited
        // again. The owner's box and the guest's are fixed.
        const bool checked[] = {false, true, true, false, false, false, false};
        const bool enabled[] = {false, true, true, true, true, false, true};
        for (int row = 0; row < 7; ++row) {
            EXPECT_EQ(Checked(*dialog, row), checked[row]) << row;
            EXPECT_EQ(BoxEnabled(*dialog, row), enabled[row]) << row;
        }
        EXPECT_FALSE(dialog->UserList().m_checkHeader.GetCheckState());
    }});
    // Only the owner's row: the header stays clear after ticking all.
    m_scripted.m_members = {Member(L"alice", 1, 32)};
    auto alone = NewDialog();
    // The last argument 1 asks for every box to be ticked, as a click on the header box does. The
    // owner's row cannot be ticked, so nothing on the page is left to make the header ticked.
    Drive(*alone, {[&](HWND h) { ::PostMessageW(h, WM_TELVA_HEADER_CHECK, 0, 1); },
                   [&](HWND) {
                       EXPECT_FALSE(alone->UserList().m_checkHeader.GetCheckState());
                       EXPECT_FALSE(Checked(*alone, 0));
                   }});
}

// Below sync service 4.0.2 there is no description and the requests ask for neither all
// users nor a refresh; from 4.0.2 on the refresh button asks the NAS to refresh.
TEST_F(ModifyShareTest, TheDescriptionColumnAndItsFlagsFollowTheSyncServiceVersion) {
    m_scripted.m_members = {Member(L"bo", 0, 0)};
    m_scripted.m_members[0].strDescription = L"Bo B.";
    {
        auto dialog = NewDialog();
        Drive(*dialog, {[&](HWND h) { Post(h, IDC_USERS_REFRESH); }});
        for (const auto& call : m_scripted.MemberListCalls()) {
            EXPECT_EQ(call.allUser, 0);
            EXPECT_EQ(call.refresh, 0);
        }
    }
    // Drops the calls of the first dialog, so that index 0 below is the second dialog's first load
    // and index 1 its refresh.
    m_scripted.m_memberListCalls.clear();
    m_connection.m_bSyncServer402 = TRUE;
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND h) {
        EXPECT_EQ(dialog->UserList().GetHeaderCtrl()->GetItemCount(), 4);
        EXPECT_EQ(Column(*dialog, 2), std::vector<std::wstring>{L"Bo B."});
        Post(h, IDC_USERS_REFRESH);
    }});
    const auto calls = m_scripted.MemberListCalls();
    ASSERT_EQ(calls.size(), 2u);
    // All users are asked for from the first load on, but a refresh of the NAS only by the button.
    EXPECT_EQ(calls[0].allUser, 1);
    EXPECT_EQ(calls[0].refresh, 0);
    EXPECT_EQ(calls[1].refresh, 1);
}

// A pair reached through a cluster node has no local users: the domains are read first and
// the first domain is loaded. The remembered domain or "Domain Users" is chosen again.
TEST_F(ModifyShareTest, UserTypesFollowTheClusterNodeTheDomainsAndTheRememberedType) {
    m_session->SetSlaveID(L"node1");
    m_scripted.m_domains = {{L"corp.example", L"CORP"}, {L"lab.example", L"LAB"}};
    // Members are scripted under the NetBIOS name, so corp1 can show only if the request names
    // CORP.
    m_scripted.m_domainMembers[L"CORP"] = {Member(L"corp1", 0, 0)};
    {
        auto dialog = NewDialog();
        Drive(*dialog, {[&](HWND) {
            // -1 says that the list has no entry for local users; the first domain therefore takes
            // index 0.
            EXPECT_EQ(dialog->GetLocalUsersIndex(), -1);
            EXPECT_EQ(dialog->UserTypeTexts(), (std::vector<CString>{L"CORP Users", L"LAB Users"}));
            EXPECT_EQ(dialog->GetUserTypeSel(), 0);
            EXPECT_EQ(Column(*dialog, 1), std::vector<std::wstring>{L"corp1"});
        }});
        const auto calls = m_scripted.ShareCalls();
        ASSERT_GE(calls.size(), 2u);
        // The order matters: the member request carries the names of a domain, which are known
        // only after the domains have been read.
        EXPECT_EQ(calls[0].op, L"GetAdInfo");
        EXPECT_EQ(calls[1].op, L"GetShareMemberList");
        const auto members = m_scripted.MemberListCalls();
        ASSERT_EQ(members.size(), 1u);
        // A domain is asked for with type 2 and both of its names. The same type serves "Domain
        // Users" at the end of this test.
        EXPECT_EQ(members[0].type, 2);
        EXPECT_EQ(members[0].netbios, L"CORP");
        EXPECT_EQ(members[0].domain, L"corp.example");
    }
    // Remembered domain 3 "LAB" on a pair with local users.
    m_session->SetSlaveID(L"");
    // The remembered type is not the type of the request: 3 stands for one domain found by its
    // name, 2 for "Domain Users" and 1 for local users.
    m_connection.m_nTeamFolderUserType = 3;
    m_connection.m_strTeamFolderUserText = L"LAB";
    m_scripted.m_domainMembers[L"LAB"] = {Member(L"lab1", 0, 0)};
    {
        auto dialog = NewDialog();
        Drive(*dialog, {[&](HWND) {
            EXPECT_EQ(dialog->UserTypeTexts(),
                      (std::vector<CString>{L"Local Users", L"CORP Users", L"LAB Users"}));
            // Local users take index 0 and CORP index 1, which puts LAB at 2. Its members are
            // loaded at once, without local users being shown first.
            EXPECT_EQ(dialog->GetUserTypeSel(), 2);
            EXPECT_EQ(Column(*dialog, 1), std::vector<std::wstring>{L"lab1"});
        }});
    }
    // Remembered "Domain Users" on a NAS without domains.
    m_scripted.m_domains.clear();
    // The remembered text is still LAB from the case above, but with type 2 the entry "Domain
    // Users" is chosen all the same.
    m_connection.m_nTeamFolderUserType = 2;
    m_scripted.m_members = {Member(L"dom1", 0, 0)};
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND) {
        EXPECT_EQ(dialog->UserTypeTexts(), (std::vector<CString>{L"Local Users", L"Domain Users"}));
        EXPECT_EQ(dialog->GetUserTypeSel(), 1);
        EXPECT_EQ(m_scripted.MemberListCalls().back().type, 2);
    }});
}

TEST_F(ModifyShareTest, ATimedOutPageIsAskedAgainAfterHalfASecond) {
    m_scripted.m_members = Members(3);
    // The first two requests time out and the third one succeeds, so three requests and two pauses
    // are expected.
    m_scripted.m_memberListResults = {ERROR_TIMEOUT, ERROR_TIMEOUT};
    std::vector<ULONGLONG> ticks;
    // The hook runs on every request, the failed ones too, so neighbouring ticks measure the pause
    // between two tries.
    m_scripted.m_onMemberList = [&](LONG*) { ticks.push_back(GetTickCount64()); };
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND) { EXPECT_EQ(Column(*dialog, 1).size(), 3u); }});
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_GE(ticks[1] - ticks[0], 500u);
    EXPECT_GE(ticks[2] - ticks[1], 500u);
}

// A name of 40 bytes or more in the program's code page is cut to its first 36 bytes and
// "..."; an ampersand is doubled so that the label shows it once.
TEST_F(ModifyShareTest, ALongFolderNameIsCutAndItsAmpersandShown) {
    // "Team&" has 5 characters and 35 more make exactly 40, the shortest name that is cut.
    const CString name = L"Team&" + CString(L'x', 35);
    m_folder = m_local + name;
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND h) {
        EXPECT_EQ(Text(h, IDC_USERS_FOLDER_LABEL), L"Folder name:");
        // The first 36 bytes are "Team&" and 31 of the x. The ampersand is doubled after the cut;
        // doubled before, it would take one of the 36 places and leave only 30.
        EXPECT_EQ(Text(h, IDC_USERS_FOLDER), (L"Team&&" + CString(L'x', 31) + L"...").GetString());
    }});
}

// ---- what the user changes, and Apply

TEST_F(ModifyShareTest, TickingKeepsEachChangeInTheMapOfItsUserType) {
    // One member and one user never invited, because unticking means something different for each:
    // a member's removal has to be recorded, while for the other it only takes the change back.
    m_scripted.m_members = {Member(L"joined", 1, 32, 4), Member(L"never", 0, 0)};
    auto dialog = NewDialog();
    Drive(*dialog, {[&](HWND) {
                        EXPECT_EQ(StateOf(*dialog, L"joined"), 0) << "a member is kept with no change";
                        EXPECT_EQ(StateOf(*dialog, L"never"), 99);
                        ClickBox(*dialog, 0);
                    },
                    [&](HWND) {
                        EXPECT_EQ(StateOf(*dialog, L"joined"), -1);
                        EXPECT_FALSE(Checked(*dialog, 0));
                        ClickBox(*dialog, 0);
                    },
                    [&](HWND) {
                        // Ticking a member again gives 1, not the 0 it had when loaded.
                        EXPECT_EQ(StateOf(*dialog, L"joined"), 1);
                        ClickBox(*dialog, 1);
                    },
                    [&](HWND) {
                        EXPECT_EQ(StateOf(*dialog, L"never"), 1);
                        ClickBox(*dialog, 1);
                    },
                    [&](HWND h) {
                        EXPECT_EQ(StateOf(*dialog, L"never"), 99) << "an unticked non-member leaves the map";
                        // The change stays across a page reload.
                        ClickBox(*dialog, 0);
                    },
                    [&](HWND h) { Post(h, IDC_USERS_REFRESH); },
                    [&](HWND) {
                        // The NAS still reports this user as joined, so a row filled from the
                        // answer alone would be ticked. The kept change wins over the loaded
                        // state.
                        EXPECT_FALSE(Checked(*dialog, 0)) << "still unticked after the reload";
                        EXPECT_EQ(StateOf(*dialog, L"joined"), -1);
                    }});
}

// What each change sends: a user never invited ticked, a waiting member unticked with and
// without an event id (and with the team-folder flag), a declined and a left user ticked
// again; then the job is followed every second to 100 and the user type is remembered.
TEST_F(ModifyShareTest, ApplySendsTheChangesAndFollowsTheJobToItsEnd) {
    // Of the six rows the first five are clicked and four changes are sent. waitNoId is unticked
    // but has no event id, and the team-folder flag is off, so it is left out. kept is in the map
    // with no change and is left out as well.
    m_scripted.m_members = {Member(L"never", 0, 0),     Member(L"waitNoId", 1, 8, 0),
                            Member(L"waitId", 1, 8, 9), Member(L"declined", 1, 16, 5),
                            Member(L"left", 1, 128, 6), Member(L"kept", 1, 32, 7)};
    // Each answer is the progress and an error code. 50 keeps the job going, and 100 without an
    // error ends it well.
    m_scripted.m_progressAnswers = {{50, 0}, {100, 0}};
    auto dialog = NewDialog();
    INT_PTR result = Drive(*dialog, {[&](HWND) { ClickBox(*dialog, 0); }, [&](HWND) { ClickBox(*dialog, 1); },
                                     [&](HWND) { ClickBox(*dialog, 2); }, [&](HWND) { ClickBox(*dialog, 3); },
                                     [&](HWND) { ClickBox(*dialog, 4); }, [&](HWND h) { Post(h, IDOK); }});
    EXPECT_EQ(result, IDOK);
    const auto updates = m_scripted.MemberUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].shareId, L"SH-1");
    EXPECT_EQ(updates[0].nasId, L"NAS-7");
    const auto& sent = updates[0].changes;
    // In the map's order: the members as the page listed them, then the user ticked.
    ASSERT_EQ(sent.size(), 4u);
    // Action 0 removes a user and 1 invites. never is the first row and the first one clicked, yet
    // is sent last: members enter the map when the page loads, other users only when they are
    // ticked.
    const struct {
        int eventId, action;
        const wchar_t* name;
    } expected[] = {{9, 0, L"waitId"}, {5, 1, L"declined"}, {6, 1, L"left"}, {0, 1, L"never"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].nEventID, expected[i].eventId) << i;
        EXPECT_EQ(sent[i].nAction, expected[i].action) << i;
        EXPECT_EQ(sent[i].strName, expected[i].name) << i;
    }
    ASSERT_EQ(m_scripted.m_progressTicks.size(), 2u);
    // Two progress requests are a full second apart, so the dialog does not ask again at once
    // after the 50.
    EXPECT_GE(m_scripted.m_progressTicks[1] - m_scripted.m_progressTicks[0], 1000u);
    const auto notices = m_window.FileNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].captionId, static_cast<UINT>(IDS_MODSHARE_UPDATED_TITLE));
    EXPECT_EQ(notices[0].textId, static_cast<UINT>(IDS_MODSHARE_UPDATED));
    EXPECT_EQ(notices[0].folder, m_folder);
    EXPECT_EQ(notices[0].name, CString(L"Docs"));
    // Local users are remembered as type 1 with an empty name.
    EXPECT_EQ(m_connection.TeamFolderUserUpdates(), (std::vector<std::pair<int, CString>>{{1, L""}}));

    // With the team-folder flag a waiting member without an event id is removed too.
    m_connection.m_bTeamFolder = TRUE;
    m_scripted.m_members = {Member(L"waitNoId", 1, 8, 0)};
    auto flagged = NewDialog();
    Drive(*flagged, {[&](HWND) { ClickBox(*flagged, 0); }, [&](HWND h) { Post(h, IDOK); }});
    const auto later = m_scripted.MemberUpdates();
    ASSERT_EQ(later.size(), 2u);
    // The count of updates includes the one from the first dialog, so index 1 is this Apply.
    ASSERT_EQ(later[1].changes.size(), 1u);
    EXPECT_EQ(later[1].changes[0].nAction, 0);
    EXPECT_EQ(later[1].changes[0].strName, L"waitNoId");
}

// A successful Apply remembers the user type in use: local users, a domain by its NetBIOS
// name, or the domain users of a NAS without domains.
TEST_F(ModifyShareTest, ApplyRemembersTheUserTypeInUse) {
    // item is the index in the user type list, which depends on the domains. With two domains the
    // list is local users, CORP, LAB, so 2 is LAB; without domains it is local users and "Domain
    // Users", so 1 is the latter.
    const struct {
        const char* name;
        std::vector<ShareDomainEntry> domains;
        int item;
        std::pair<int, CString> remembered;
    } cases[] = {{"local users", {}, 0, {1, L""}},
                 {"a domain", {{L"corp.example", L"CORP"}, {L"lab.example", L"LAB"}}, 2, {3, L"LAB"}},
                 {"domain users", {}, 1, {2, L""}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_connection.m_teamFolderUserUpdates.clear();
        // Each case starts on local users, so the type remembered at the end comes from the choice
        // made in the list.
        m_connection.m_nTeamFolderUserType = 1;
        m_scripted.m_domains = c.domains;
        // bo is in both lists, so row 0 can be ticked whichever type is chosen. The tick is
        // needed, since Apply without a change remembers nothing.
        m_scripted.m_members = {Member(L"bo", 0, 0)};
        m_scripted.m_domainMembers[L"LAB"] = {Member(L"bo", 0, 0)};
        auto dialog = NewDialog();
        EXPECT_EQ(Drive(*dialog, {[&](HWND h) { ChooseFromList(h, IDC_USERS_FILTER, c.item); },
                                  [&](HWND) { ClickBox(*dialog, 0); }, [&](HWND h) { Post(h, IDOK); }}),
                  IDOK);
        EXPECT_EQ(m_connection.TeamFolderUserUpdates(), (std::vector<std::pair<int, CString>>{c.remembered}));
    }
}

TEST_F(ModifyShareTest, NothingChangedEndsTheDialogWithoutSendingOrRemembering) {
    // A joined member is in the map with state 0, so the map is not empty here. Entries with no
    // change must not count as something to send.
    m_scripted.m_members = {Member(L"joined", 1, 32, 4)};
    auto dialog = NewDialog();
    EXPECT_EQ(Drive(*dialog, {[&](HWND h) { Post(h, IDOK); }}), IDOK);
    EXPECT_TRUE(m_scripted.MemberUpdates().empty());
    EXPECT_TRUE(m_connection.TeamFolderUserUpdates().empty());
    EXPECT_TRUE(m_window.FileNotices().empty());
}

// 100 changes are sent; 101 are refused with 416 and none is sent.
TEST_F(ModifyShareTest, AtMostAHundredChangesAreSent) {
    // Both rounds use the same 101 users; the round of 100 takes one tick back.
    m_scripted.m_members = Members(101);
    for (int total : {100, 101}) {
        SCOPED_TRACE(total);
        const size_t before = m_scripted.MemberUpdates().size();
        auto dialog = NewDialog();
        std::pair<std::wstring, std::wstring> box;
        // The larger page size spreads the 101 users over two pages, so ticking the header box
        // once on each page reaches everybody.
        std::vector<Step> steps{[&](HWND h) { ChooseFromList(h, IDC_USERS_PER_PAGE, 4); }};
        for (int page = 0; page < 2; ++page) {
            steps.push_back([&](HWND h) { ::PostMessageW(h, WM_TELVA_HEADER_CHECK, 0, 1); });
            // page is copied because the step runs after the loop has ended; a reference would
            // point to a variable that is gone. The second move returns to the first page, where
            // row 0 is user001.
            steps.push_back([&, page](HWND h) { Post(h, page == 0 ? IDC_USERS_NEXT : IDC_USERS_FIRST); });
        }
        // Unticking a user who is no member removes the entry from the map, which brings 101
        // changes down to 100.
        if (total == 100)
            steps.push_back([&](HWND) { ClickBox(*dialog, 0); }); // user001 unticked again
        steps.push_back([&](HWND h) { box = Press(h, IDOK); });
        const INT_PTR result = Drive(*dialog, steps);
        if (total == 100) {
            EXPECT_EQ(result, IDOK);
            ASSERT_EQ(m_scripted.MemberUpdates().size(), before + 1);
            EXPECT_EQ(m_scripted.MemberUpdates().back().changes.size(), 100u);
        } else {
            EXPECT_EQ(box.first, L"The maximum number of the users you can select here is 100.");
            EXPECT_EQ(box.second, L"Error");
            EXPECT_EQ(m_scripted.MemberUpdates().size(), before);
        }
    }
}

// A job that ends with an error, or reports more than 100, fails: the dialog stays with its
// changes, and Apply sends them again. A name too long for the change record is not sent.
TEST_F(ModifyShareTest, AFailedJobKeepsTheDialogAndItsChanges) {
    m_scripted.m_members = {Member(L"never", 0, 0)};
    // The first Apply reaches 100 but with error 7; the second reports 101 without an error. Both
    // have to fail.
    m_scripted.m_progressAnswers = {{100, 7}, {101, 0}};
    auto dialog = NewDialog();
    std::pair<std::wstring, std::wstring> first, second;
    const INT_PTR result =
        Drive(*dialog, {[&](HWND) { ClickBox(*dialog, 0); }, [&](HWND h) { first = Press(h, IDOK); },
                        [&](HWND h) { second = Press(h, IDOK); },
                        [&](HWND) { EXPECT_EQ(StateOf(*dialog, L"never"), 1); }});
    EXPECT_EQ(result, -2) << "still open";
    EXPECT_EQ(first.first, Failed(IDS_MODSHARE_UPDATE_FAILED, L"Docs"));
    EXPECT_EQ(first.second, L"Error");
    EXPECT_EQ(second.first, Failed(IDS_MODSHARE_UPDATE_FAILED, L"Docs"));
    const auto updates = m_scripted.MemberUpdates();
    ASSERT_EQ(updates.size(), 2u);
    // The change is sent once more as it was, neither lost nor doubled by the failure.
    EXPECT_EQ(updates[1].changes.size(), 1u);
    EXPECT_TRUE(m_window.FileNotices().empty());

    // One name that is too long stops the whole Apply: the user with 259 characters is ticked too,
    // but is not sent alone. The count of updates stays at the 2 from above.
    const CString longName(L'n', 260);
    m_scripted.m_members = {Member(longName, 0, 0), Member(CString(L'm', 259), 0, 0)};
    auto tooLong = NewDialog();
    std::pair<std::wstring, std::wstring> box;
    Drive(*tooLong, {[&](HWND) { ClickBox(*tooLong, 0); }, [&](HWND) { ClickBox(*tooLong, 1); },
                     [&](HWND h) { box = Press(h, IDOK); }});
    EXPECT_EQ(box.first, Failed(IDS_MODSHARE_UPDATE_FAILED, L"Docs"));
    EXPECT_EQ(m_scripted.MemberUpdates().size(), 2u) << "nothing sent";
}

// ---- Unshare

TEST_F(ModifyShareTest, UnshareTellsItsOutcome) {
    // Capturing and the log mask have to be set before the dialog runs, or the line checked below
    // would not be caught.
    win32test::CaptureDebugOutput(true);
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    // This path is the last part of the folder named in the log line, after the session's share
    // folder path.
    m_session->SetPathString(L"/Docs");
    auto dialog = NewDialog();
    EXPECT_EQ(Drive(*dialog, {[&](HWND h) { Post(h, IDC_MODSHARE_UNSHARE); }}), IDOK);
    ASSERT_EQ(m_scripted.m_unshares.size(), 1u);
    EXPECT_EQ(m_scripted.m_unshares[0].nasId, L"NAS-7");
    EXPECT_EQ(m_scripted.m_unshares[0].shareId, L"SH-1");
    EXPECT_EQ(m_scripted.m_unshares[0].localPath, m_folder.GetString());
    ASSERT_EQ(m_window.FileNotices().size(), 1u);
    EXPECT_EQ(m_window.FileNotices()[0].captionId, static_cast<UINT>(IDS_TEAM_FOLDER_LEFT_TITLE));
    EXPECT_EQ(m_window.FileNotices()[0].textId, static_cast<UINT>(IDS_TEAM_FOLDER_LEFT));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CModifyShareSettingsDlg::UnshareThreadProc(" +
                                          std::wstring(m_session->GetShareFolderPath().GetString()) +
                                          L"/Docs) UnShare()(SH-1)(NAS-7)"));

    // Refused: the box, and the dialog stays.
    m_scripted.m_unshareResult = -1;
    auto refused = NewDialog();
    std::pair<std::wstring, std::wstring> box;
    EXPECT_EQ(Drive(*refused, {[&](HWND h) { box = Press(h, IDC_MODSHARE_UNSHARE); }}), -2);
    EXPECT_EQ(box.first, Failed(IDS_SHARING_UNSHARE_FAILED, L"Docs"));
    EXPECT_EQ(box.second, L"Error");

    // A pair no longer listed: the failure without a request.
    m_scripted.m_unshareResult = 0;
    // The refused request was recorded as well, so the count is taken here and must not grow.
    const size_t asked = m_scripted.m_unshares.size();
    auto gone = NewDialog();
    // The refused case left the very text that is expected next, so the box is cleared to keep the
    // old result from passing the check.
    box = {};
    Drive(*gone, {[&](HWND h) {
        // The pair is made invalid only once the dialog is open, so it is Unshare itself that has
        // to notice.
        m_window.SetSessionValid(m_session.get(), false);
        box = Press(h, IDC_MODSHARE_UNSHARE);
    }});
    EXPECT_EQ(box.first, Failed(IDS_SHARING_UNSHARE_FAILED, L"Docs"));
    EXPECT_EQ(m_scripted.m_unshares.size(), asked);
}

// The close request, and the program's end, end the dialog also while a please-wait window
// shows, stopping the load that waits.
TEST_F(ModifyShareTest, TheCloseRequestEndsTheDialogFromAPleaseWaitWindow) {
    m_scripted.m_members = Members(2);
    for (UINT message :
         {static_cast<UINT>(WM_TELVA_MODSHARE_CLOSE), static_cast<UINT>(WM_TELVA_CLOSE_OPEN_DIALOGS)}) {
        SCOPED_TRACE(message - WM_USER);
        // Made anew for each message, so that each dialog's first load passes and its second one
        // waits. It is atomic because the request runs while the dialog's thread goes on handling
        // messages.
        std::atomic<int> calls{0};
        // The second load waits in the request until it is stopped (bounded).
        m_scripted.m_onMemberList = [&](LONG* cancel) {
            if (++calls < 2)
                return;
            // The flag is set from another thread and so is read atomically. 2000 rounds of 5 ms
            // limit the wait to about 10 seconds, so a load that is never stopped ends the test
            // with a failure and not a hang.
            for (int i = 0; i < 2000 && !__atomic_load_n(cancel, __ATOMIC_ACQUIRE); ++i)
                ::Sleep(5);
        };
        auto dialog = NewDialog();
        bool waited = false;
        const INT_PTR result = Drive(*dialog, {[&](HWND h) {
            // This has to be set up before the refresh is sent, because that call does not return
            // until the load has ended. The close message is posted from within the wait, once the
            // dialog reports that it is waiting.
            telvatest::WhenIdleAndReady([&] { return dialog->IsWaiting() != FALSE; },
                                        [&, h] {
                                            waited = true;
                                            ::PostMessageW(h, message, 0, 0);
                                        });
            ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_USERS_REFRESH, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(h, IDC_USERS_REFRESH)));
        }});
        // Proves that the message went out during the wait; without it, a dialog closed in another
        // way could pass.
        EXPECT_TRUE(waited);
        EXPECT_EQ(result, IDCANCEL);
        // The hook refers to calls, which ends with this round of the loop, so it is removed
        // before that.
        m_scripted.m_onMemberList = nullptr;
    }
}

} // namespace
