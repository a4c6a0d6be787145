// The sharing centre's rules without its window: the buttons of a row, the choice and the
// readable path of the share links, the texts of the rows, the cut of a name too wide and
// the names a team folder may get.
#include "SharingCenterItems.h"
#include "SharingCenterResource.h"

#include "FakeSession.h"
#include "ShareManagerService.h"
#include "TelvaStringTable.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::wstring>;

class SharingCentreRules : public telvatest::TelvaTest {};

TEST_F(SharingCentreRules, EachRowGetsTheButtonsOfItsKindTypeAndStatus) {
    // In kind, 1 is a link and 0 a team folder. The details flag adds a third button only to the
    // row of type 4 with status 1; with status 2, or on a link, it changes nothing. A row of
    // status 64 shows the cancel tip although its action is 0.
    struct Case {
        int kind, type, status, details;
        std::vector<int> actions; // from the right
        std::vector<UINT> tips;
        UINT firstIcon;
    } const cases[] = {
        {1, 0, 0, 0, {7, 8}, {IDS_SHARING_DELETE, IDS_SHARING_COPY_LINK}, IDI_SHARING_DELETE_LINK},
        {1, 0, 0, 1, {7, 8}, {IDS_SHARING_DELETE, IDS_SHARING_COPY_LINK}, IDI_SHARING_DELETE_LINK},
        {0, 4, 1, 0, {4, 1}, {IDS_SHARING_UNSHARE, IDS_SHARING_EDIT}, IDI_SHARING_UNSHARE},
        {0,
         4,
         1,
         1,
         {4, 1, 9},
         {IDS_SHARING_UNSHARE, IDS_SHARING_EDIT, IDS_SHARING_SHARED_WITH},
         IDI_SHARING_UNSHARE},
        {0, 4, 2, 1, {4, 0}, {IDS_SHARING_UNSHARE, 0}, IDI_SHARING_UNSHARE},
        {0, 4, 64, 1, {0, 0}, {IDS_SHARING_CANCEL, 0}, IDI_SHARING_CANCEL},
        {0, 8, 8, 1, {3, 2}, {IDS_SHARING_REJECT, IDS_SHARING_ACCEPT}, IDI_SHARING_REJECT},
        {0, 8, 32, 1, {5, 0}, {IDS_SHARING_LEAVE, 0}, IDI_SHARING_LEAVE},
        {0, 8, 16, 0, {6, 0}, {IDS_SHARING_DELETE, 0}, IDI_SHARING_CANCEL},
        {0, 8, 64, 0, {0, 0}, {IDS_SHARING_CANCEL, 0}, IDI_SHARING_CANCEL},
    };
    for (const Case& c : cases) {
        SharingCenterItem item;
        item.nKind = c.kind;
        item.nType = c.type;
        item.nStatus = c.status;
        item.bMemberDetails = c.details;
        // The order of the returned buttons is part of the result: the first one is the rightmost,
        // so actions and tips are compared as sequences.
        const std::vector<SharingRowButton> buttons = sharingcentre::RowButtons(item);
        std::vector<int> actions;
        std::vector<UINT> tips;
        for (const SharingRowButton& b : buttons) {
            actions.push_back(b.nAction);
            tips.push_back(b.unTip);
        }
        EXPECT_EQ(actions, c.actions) << c.kind << "/" << c.type << "/" << c.status << "/" << c.details;
        EXPECT_EQ(tips, c.tips) << c.type << "/" << c.status;
        // The picture is checked apart from the action because the two do not always match: status
        // 16 has the delete tip but the cancel icon.
        EXPECT_EQ(buttons.front().unIcon, c.firstIcon) << c.type << "/" << c.status;
        EXPECT_EQ(buttons.front().nClass, 2);
        // A blank second button has neither picture nor tip.
        if (buttons[1].nAction == 0)
            EXPECT_EQ(buttons[1].unIcon, 0u);
    }
    SharingCenterItem link;
    link.nKind = 1;
    EXPECT_EQ(sharingcentre::RowButtons(link)[0].unHotIcon, static_cast<UINT>(IDI_SHARING_DELETE_LINK_HOT));
    // The raw numbers are checked beside the symbol, so renumbering these resources fails here
    // even though code using the names would still build.
    EXPECT_EQ(sharingcentre::RowButtons(link)[0].unIcon, 699u);
    EXPECT_EQ(sharingcentre::RowButtons(link)[0].unHotIcon, 700u);
}

// A link passes two tests: its creator must be the user, compared without regard to case but as a
// whole name, and its path must lie in a pair or under a key of the table.
TEST_F(SharingCentreRules, OnlyTheUsersOwnLinksInsideAPairOrATeamFolderAreKept) {
    telvatest::FakeSession pair;
    pair.SetPair(L"C:\\Sync", L"/Public/Sync/");
    pair.m_strNasRootPath = L"/Public/Sync/";
    telvatest::FakeConnection& connection = pair.Connection();
    connection.AddSession(&pair);
    sharingcentre::LinkTable table;
    sharingcentre::BuildLinkTable({L"N1\tvtf://abc/", L"vtf://def/", L""},
                                  {L"/home/.Telva/Plan/", L"/home/.Telva/Other/"}, table);
    EXPECT_EQ(table.keys, (std::vector<CString>{L"vtf://abc", L"vtf://def"}));
    struct Case {
        const wchar_t *creator, *path;
        bool kept;
        const wchar_t* shown;
    } const cases[] = {
        {L"ann", L"/Public/Sync/a.txt", true, L"/Public/Sync/a.txt"},
        {L"ANN", L"/Public/Sync/a.txt", true, L"/Public/Sync/a.txt"}, // the user in another case
        {L"anna", L"/Public/Sync/a.txt", false, nullptr},             // another creator
        {L"bob", L"/Public/Sync/a.txt", false, nullptr},
        {L"ann", L"/Public/Other/a.txt", false, nullptr}, // outside every pair
        {L"ann", L"vtf://abc/", true, L"/home/.Telva"},
        {L"ann", L"vtf://abc", true, L"/home/.Telva"},
        // A link into the team folder names the folder that holds its item.
        {L"ann", L"vtf://abc/x/y.txt", true, L"/home/.Telva/Plan/x"},
        {L"ann", L"vtf://abc/x/", true, L"/home/.Telva/Plan"},
        {L"ann", L"vtf://ABC/", false, nullptr}, // the key's case counts
        {L"ann", L"vtf://zzz/", false, nullptr}, // no entry
        {L"ann", L" vtf://abc/", false, nullptr},
    };
    for (const Case& c : cases) {
        ShareLinkRecord link;
        link.strCreator = c.creator;
        link.strItemPath = c.path;
        EXPECT_EQ(sharingcentre::KeepShareLink(link, L"ann", &connection, table), c.kept)
            << c.creator << " " << c.path;
        // The path is compared only for kept links; the refused cases have no expected text, and
        // their null pointer must not reach the comparison.
        if (c.kept)
            EXPECT_EQ(std::wstring(link.strItemPath.GetString()), c.shown) << c.path;
    }
    // Without a table no team-folder link is kept.
    ShareLinkRecord link;
    // The same key was kept above with the table filled, so the empty table is the only reason for
    // this refusal.
    link.strCreator = L"ann";
    link.strItemPath = L"vtf://abc/";
    EXPECT_FALSE(sharingcentre::KeepShareLink(link, L"ann", &connection, sharingcentre::LinkTable()));
}

TEST_F(SharingCentreRules, RowTextsNameTheMembersAndStatusesAndLongOnesAreCut) {
    // The count includes the member who is named: 3 gives bob and 2 users, and 1 leaves the ending
    // out.
    EXPECT_EQ(std::wstring(sharingcentre::TeamFolderDescription(4, L"bob", 3).GetString()),
              L"Description: You shared with bob and 2 users.");
    EXPECT_EQ(std::wstring(sharingcentre::TeamFolderDescription(4, L"bob", 1).GetString()),
              L"Description: You shared with bob.");
    EXPECT_EQ(std::wstring(sharingcentre::TeamFolderDescription(8, L"carl", 1).GetString()),
              L"Description: carl shared with you.");
    // The same status can read differently by type: 512 is Sharing for the user's own folder and
    // an empty text after the label for one shared with the user.
    struct Status {
        int type, status;
        const wchar_t* text;
    } const statuses[] = {
        {4, 1, L"Status: Error sharing the folder link!"},
        {8, 4, L"Status: Error sharing the folder link!"},
        {4, 8, L"Status: Sharing"},
        {8, 8, L"Status: Still waiting"},
        {8, 16, L"Status: Declined"},
        {8, 32, L"Status: Sharing"},
        {8, 128, L"Status: Left"},
        {4, 512, L"Status: Sharing"},
        {8, 512, L"Status: "},
    };
    for (const Status& s : statuses)
        EXPECT_EQ(std::wstring(sharingcentre::TeamFolderStatusText(s.type, s.status).GetString()), s.text)
            << s.type << "/" << s.status;
    EXPECT_EQ(std::wstring(sharingcentre::LinkStatusText(L"").GetString()), L"Status: Sharing");
    EXPECT_EQ(std::wstring(sharingcentre::LinkDescription(TRUE).GetString()),
              L"Description: Shared link with multiple items");
    // A status with a link of 100 characters: its first 76 bytes and "...)".
    const CString url = L"https://nas.example/share.cgi?ssid=" + CString(std::wstring(65, L'x').c_str());
    // The prefix has 35 characters and the filling 65. With the 17 characters before the link and
    // the closing bracket, the uncut text would be 118 long.
    ASSERT_EQ(url.GetLength(), 100);
    const CString status = sharingcentre::LinkStatusText(url);
    // 76 characters are kept, 17 of them the text before the link and 59 the link's start, and the
    // four of the ending make 80. The bracket is closed again after the dots.
    EXPECT_EQ(status.GetLength(), 80);
    EXPECT_EQ(std::wstring(status.Left(76).GetString()),
              std::wstring((L"Status: Sharing (" + url).Left(76).GetString()));
    EXPECT_EQ(std::wstring(status.Right(4).GetString()), L"...)");
    // A short link stays whole; letters past ASCII are never halved.
    EXPECT_EQ(std::wstring(sharingcentre::LinkStatusText(L"http://n/s").GetString()),
              L"Status: Sharing (http://n/s)");
    const CString wide =
        sharingcentre::CutToBytes(CString(std::wstring(40, L'\u00e9').c_str()), 80, 77, L"...");
    // The 40 letters take exactly 80 bytes and are cut all the same, so a text has to stay below
    // the limit to remain whole. A 39th letter would end at byte 78, past the 77 allowed.
    EXPECT_EQ(wide.GetLength(), 38 + 3) << "two bytes each: 38 whole characters fit 77 bytes";
}

TEST_F(SharingCentreRules, ANameTooWideKeepsItsEndAndAPathItsLastComponent) {
    // Ten pixels a character; 50 fit.
    int maxWidth = 500;
    // The width comes from a function that is passed in, so the cutting can be checked with round
    // numbers and without a font or a device context.
    const auto measure = [](const CString& t) { return t.GetLength() * 10; };
    EXPECT_EQ(std::wstring(sharingcentre::FitTextWidth(L"short.docx", maxWidth, measure).GetString()),
              L"short.docx");
    const CString longName = CString(std::wstring(60, L'n').c_str()) + L"_123.docx";
    // The 69 characters measure 690 pixels. The result has 39 of the leading letters, the dots and
    // the last eight characters, 123.docx: 39 + 3 + 8 = 50 characters, exactly 500 pixels.
    const CString fitted = sharingcentre::FitTextWidth(longName, maxWidth, measure);
    EXPECT_EQ(fitted.GetLength(), 50);
    EXPECT_EQ(std::wstring(fitted.Right(11).GetString()), L"...123.docx");
    // A path is tried with fewer and fewer components before its last one.
    std::vector<std::wstring> tried;
    // Every attempt is answered with 1000, more than the 500 allowed, so none is accepted and the
    // whole series of shortened paths is recorded. The original comes back unchanged in the end.
    const auto record = [&tried](const CString& t) {
        tried.push_back(t.GetString());
        return 1000;
    };
    EXPECT_EQ(std::wstring(sharingcentre::FitTextWidth(L"a/b/c/d.txt", maxWidth, record).GetString()),
              L"a/b/c/d.txt");
    // The components nearest the last one go first: c, then b as well, while a and d.txt stay to
    // the end.
    EXPECT_EQ(tried, (Strings{L"a/b/c/d.txt", L"a/b/.../d.txt", L"a/.../d.txt"}));
    // Accepts only a shortened text of at most 11 characters. a/b/.../d.txt has 13 and is refused;
    // a/.../d.txt has 11 and is taken, so the search stops at the first that fits.
    const auto fitsShort = [](const CString& t) {
        return t.Find(L"...") >= 0 && t.GetLength() <= 11 ? 100 : 1000;
    };
    EXPECT_EQ(std::wstring(sharingcentre::FitTextWidth(L"a/b/c/d.txt", maxWidth, fitsShort).GetString()),
              L"a/.../d.txt");
    // A name whose head cannot be cut small enough stays whole.
    maxWidth = 10;
    EXPECT_EQ(std::wstring(sharingcentre::FitTextWidth(L"abcdef.txt", maxWidth, measure).GetString()),
              L"abcdef.txt");
}

// The first failing rule decides the warning. The characters -, # and @ are refused only at the
// start, which is why x-#@ passes.
TEST_F(SharingCentreRules, ATeamFolderNameIsOneFolderWithoutTheRefusedCharacters) {
    struct Case {
        const wchar_t* name;
        // The flag of the second argument matters only for a*b and a%b in this table. Separators,
        // the colon, the tab and the names . and .. stay refused with it, since such a name would
        // not be one plain folder.
        UINT withSupport, withoutSupport;
    } const cases[] = {
        {L"", IDS_ACCEPT_NAME_EMPTY, IDS_ACCEPT_NAME_EMPTY},
        {L"-x", IDS_ACCEPT_NAME_FIRST_CHAR, IDS_ACCEPT_NAME_FIRST_CHAR},
        {L"#x", IDS_ACCEPT_NAME_FIRST_CHAR, IDS_ACCEPT_NAME_FIRST_CHAR},
        {L"@x", IDS_ACCEPT_NAME_FIRST_CHAR, IDS_ACCEPT_NAME_FIRST_CHAR},
        {L"a*b", 0, IDS_ACCEPT_NAME_ILLEGAL},
        {L"a%b", 0, IDS_ACCEPT_NAME_ILLEGAL},
        {L"a/b", IDS_ACCEPT_NAME_ILLEGAL, IDS_ACCEPT_NAME_ILLEGAL},
        {L"a\\b", IDS_ACCEPT_NAME_ILLEGAL, IDS_ACCEPT_NAME_ILLEGAL},
        {L"..\\x", IDS_ACCEPT_NAME_ILLEGAL, IDS_ACCEPT_NAME_ILLEGAL},
        {L"..", IDS_ACCEPT_NAME_ILLEGAL, IDS_ACCEPT_NAME_ILLEGAL},
        {L".", IDS_ACCEPT_NAME_ILLEGAL, IDS_ACCEPT_NAME_ILLEGAL},
        {L"c:x", IDS_ACCEPT_NAME_ILLEGAL, IDS_ACCEPT_NAME_ILLEGAL},
        {L"a\tb", IDS_ACCEPT_NAME_ILLEGAL, IDS_ACCEPT_NAME_ILLEGAL},
        {L"Plan (2)", 0, 0},
        {L"x-#@", 0, 0},
        {L"Plän", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sharingcentre::TeamFolderNameWarning(c.name, TRUE), c.withSupport) << c.name;
        EXPECT_EQ(sharingcentre::TeamFolderNameWarning(c.name, FALSE), c.withoutSupport) << c.name;
    }
    EXPECT_EQ(std::wstring(TelvaLoadString(IDS_ACCEPT_NAME_ILLEGAL).GetString()),
              L"Illegal name. Because it cannot include the ` * = + [ ] | ; : ' \" , < > / ? % characters.");
}

} // namespace
