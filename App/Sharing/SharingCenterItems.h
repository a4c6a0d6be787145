// What the sharing centre shows of its items, without its windows: the row record of each
// list row, the buttons a row gets, the texts of its columns, the choice of the user's own
// share links and the readable path of a team-folder link, the cut of a name too wide for
// the list, and the rule a team folder's new name must keep.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <functional>
#include <string>
#include <vector>

class ISessionService;

class CSharingEditBtnCtrl;
class IConnectionService;
struct ShareLinkRecord;

// The actions of the row buttons (the lParam of the button's message).
#define SHARE_BTN_ACTION_NONE 0
#define SHARE_BTN_ACTION_EDIT 1
#define SHARE_BTN_ACTION_ACCEPT 2
#define SHARE_BTN_ACTION_DENY 3
#define SHARE_BTN_ACTION_UNSHARE 4
#define SHARE_BTN_ACTION_LEAVE 5
#define SHARE_BTN_ACTION_REMOVE 6
#define SHARE_BTN_ACTION_DELETE_LINK 7
#define SHARE_BTN_ACTION_COPY_LINK 8
#define SHARE_BTN_ACTION_SHARED_WITH 9

// One row of the centre's list, owned by the row (freed with its buttons when the row goes).
struct SharingCenterItem {
    int nEventID = 0;
    int nType = 0; // 4 shared by the user, 8 shared with the user; 0 for a link
    int nStatus = 0;
    int nMembers = 0;
    CSharingEditBtnCtrl* pButtons[3] = {nullptr, nullptr, nullptr};
    int nKind = 0;          // 1 a share link
    int bMemberDetails = 0; // the connection lists a team folder's members (4.0.2 or later)
    CString strSsid, strDownloadLink, strCreator, strShareID, strNasID, strPerson, strName, strPath;
    ~SharingCenterItem();
};

// One row button: its class (1 the second from the right, 2 the right-most, 3 the third),
// its action, its tooltip string and its normal and hover icons (0: a blank button).
struct SharingRowButton {
    int nClass = 0;
    int nAction = SHARE_BTN_ACTION_NONE;
    UINT unTip = 0;
    UINT unIcon = 0, unHotIcon = 0;
};

namespace sharingcentre {

// The row's buttons from the right: the right-most, the second, and the third when the row
// has one.
std::vector<SharingRowButton> RowButtons(const SharingCenterItem& item);

// "Status: ..." of a team-folder row (just "Status: " where the state has no text).
CString TeamFolderStatusText(int type, int status);
// "Description: ..." of a team-folder row.
CString TeamFolderDescription(int type, const CString& person, int members);
// The columns of a share-link row.
CString LinkDescription(BOOL multiple);
CString LinkStatusText(const CString& downloadLink);
// A text of `limit` bytes or more in the program's code page is cut to the characters of
// its first `keep` bytes and gets `tail`.
CString CutToBytes(const CString& text, size_t limit, size_t keep, const wchar_t* tail);

// The team-folder links' table: "vtf://<id>" to the folder's NAS path as the user sees it
// (ending in '/').
struct LinkTable {
    std::vector<CString> keys, values;
    bool empty() const { return keys.empty(); }
    void clear() {
        keys.clear();
        values.clear();
    }
};
// The table from the link and path lists of the team-folder update (an entry "<NAS id>\t
// vtf://<id>/" or "vtf://<id>/").
void BuildLinkTable(const std::vector<CString>& links, const std::vector<CString>& paths, LinkTable& table);
// Keeps a share link of the connection's list, or drops it: only the user's own (its
// creator the NAS user in any case), inside one of the connection's pairs as it is, or a
// team-folder link the table resolves; a resolved link's item path becomes the folder that
// holds the linked item.
bool KeepShareLink(ShareLinkRecord& link, const CString& nasUserName, IConnectionService* connection,
                   const LinkTable& table);

// The name as the list shows it: whole when it fits `maxWidth` as `measure` finds it, else
// shortened with "..." in its middle (a path keeps its last component, a file name its last
// three characters before the extension and the extension), whole when nothing fits.
CString FitTextWidth(const CString& text, int maxWidth, const std::function<int(const CString&)>& measure);

// The warning a team folder's new name gets (0: none): 502 empty, 772 a first character
// '-', '#' or '@', 773 a character the NAS or a local folder cannot take. A name must be
// one folder name: a separator, a drive colon, a control character, "." or ".." would put
// the folder outside the pair.
UINT TeamFolderNameWarning(const CString& name, BOOL specialCharSupported);

// Whether the pair's local folder already holds an item where a team folder of that name
// would go. Such a folder is the user's own (not on the NAS yet, or not synchronised): a
// team folder of its name would take it and its files into the shared folder, so the name
// is not free. An item that cannot be looked at counts as there. With a share id, a folder
// whose marker holds that id is that team folder already and does not count.
BOOL LocalNameTaken(ISessionService* session, const CString& name, const CString& shareId = CString());

} // namespace sharingcentre
