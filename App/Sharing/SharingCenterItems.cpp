#include "SharingCenterItems.h"

#include "SessionService.h"
#include "ShareListCtrl.h"
#include "ShareManagerService.h"
#include "SharingCenterResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Text.h"

#include <cstring>

SharingCenterItem::~SharingCenterItem() {
    for (CSharingEditBtnCtrl*& button : pButtons) {
        if (button) {
            if (button->GetSafeHwnd())
                button->DestroyWindow();
            delete button;
            button = nullptr;
        }
    }
}

namespace sharingcentre {

namespace {

bool OneOf(int value, std::initializer_list<int> values) {
    for (int v : values)
        if (v == value)
            return true;
    return false;
}

size_t AnsiBytes(const CString& text) {
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    return bytes > 0 ? static_cast<size_t>(bytes - 1) : 0;
}

} // namespace

std::vector<SharingRowButton> RowButtons(const SharingCenterItem& item) {
    std::vector<SharingRowButton> buttons;
    if (item.nKind == 1) {
        buttons.push_back({2, SHARE_BTN_ACTION_DELETE_LINK, IDS_SHARING_DELETE, IDI_SHARING_DELETE_LINK,
                           IDI_SHARING_DELETE_LINK_HOT});
        buttons.push_back({1, SHARE_BTN_ACTION_COPY_LINK, IDS_SHARING_COPY_LINK, IDI_SHARING_COPY_LINK,
                           IDI_SHARING_COPY_LINK_HOT});
        return buttons;
    }
    const int type = item.nType, status = item.nStatus;
    if (type == 4 && OneOf(status, {1, 2, 4, 8, 16, 32, 128, 512}))
        buttons.push_back(
            {2, SHARE_BTN_ACTION_UNSHARE, IDS_SHARING_UNSHARE, IDI_SHARING_UNSHARE, IDI_SHARING_UNSHARE_HOT});
    else if (type == 8 && OneOf(status, {1, 2, 4, 16, 128}))
        buttons.push_back(
            {2, SHARE_BTN_ACTION_REMOVE, IDS_SHARING_DELETE, IDI_SHARING_CANCEL, IDI_SHARING_CANCEL_HOT});
    else if (type == 8 && status == 8)
        buttons.push_back(
            {2, SHARE_BTN_ACTION_DENY, IDS_SHARING_REJECT, IDI_SHARING_REJECT, IDI_SHARING_REJECT_HOT});
    else if (type == 8 && status == 32)
        buttons.push_back(
            {2, SHARE_BTN_ACTION_LEAVE, IDS_SHARING_LEAVE, IDI_SHARING_LEAVE, IDI_SHARING_LEAVE_HOT});
    else
        buttons.push_back(
            {2, SHARE_BTN_ACTION_NONE, IDS_SHARING_CANCEL, IDI_SHARING_CANCEL, IDI_SHARING_CANCEL_HOT});
    if (type == 4 && OneOf(status, {1, 8, 16, 32, 128, 512}))
        buttons.push_back(
            {1, SHARE_BTN_ACTION_EDIT, IDS_SHARING_EDIT, IDI_SHARING_EDIT, IDI_SHARING_EDIT_HOT});
    else if (type == 8 && status == 8)
        buttons.push_back(
            {1, SHARE_BTN_ACTION_ACCEPT, IDS_SHARING_ACCEPT, IDI_SHARING_ACCEPT, IDI_SHARING_ACCEPT_HOT});
    else
        buttons.push_back({1, SHARE_BTN_ACTION_NONE, 0, 0, 0});
    if (item.bMemberDetails && buttons[1].nAction == SHARE_BTN_ACTION_EDIT)
        buttons.push_back({3, SHARE_BTN_ACTION_SHARED_WITH, IDS_SHARING_SHARED_WITH, IDI_SHARING_SHARED_WITH,
                           IDI_SHARING_SHARED_WITH_HOT});
    return buttons;
}

CString TeamFolderStatusText(int type, int status) {
    UINT id = 0;
    if (OneOf(status, {1, 2, 4}))
        id = IDS_SHARING_ERROR_LINK;
    else if (type == 4)
        id = IDS_SHARING_SHARING;
    else if (status == 8)
        id = IDS_SHARE_STILL_WAITING;
    else if (status == 16)
        id = IDS_SHARE_DECLINED;
    else if (status == 32)
        id = IDS_SHARING_SHARING;
    else if (status == 128)
        id = IDS_SHARE_LEFT;
    return TelvaLoadString(IDS_SHARING_STATUS) + L" " + (id ? TelvaLoadString(id) : CString());
}

CString TeamFolderDescription(int type, const CString& person, int members) {
    CString text;
    if (type == 4 && members > 1)
        text.Format(TelvaLoadString(IDS_SHARING_SHARED_WITH_MANY), person.GetString(), members - 1);
    else if (type == 4)
        text.Format(TelvaLoadString(IDS_SHARING_SHARED_WITH_ONE), person.GetString());
    else
        text.Format(TelvaLoadString(IDS_SHARING_SHARED_WITH_YOU), person.GetString());
    return TelvaLoadString(IDS_SHARING_DESCRIPTION) + L" " + text;
}

CString LinkDescription(BOOL multiple) {
    return TelvaLoadString(IDS_SHARING_DESCRIPTION) + L" " +
           TelvaLoadString(multiple ? IDS_SHARING_LINK_MULTIPLE : IDS_SHARING_LINK);
}

CString LinkStatusText(const CString& downloadLink) {
    CString text = TelvaLoadString(IDS_SHARING_STATUS) + L" " + TelvaLoadString(IDS_SHARING_SHARING);
    if (!downloadLink.IsEmpty()) {
        CString joined;
        joined.Format(L"%s (%s)", text.GetString(), downloadLink.GetString());
        text = CutToBytes(joined, 80, 76, L"...)");
    }
    return text;
}

CString CutToBytes(const CString& text, size_t limit, size_t keep, const wchar_t* tail) {
    if (AnsiBytes(text) < limit)
        return text;
    // As many whole characters as the first bytes hold: a character is never halved.
    int n = 0;
    while (n < text.GetLength() && AnsiBytes(text.Left(n + 1)) <= keep)
        ++n;
    return text.Left(n) + tail;
}

void BuildLinkTable(const std::vector<CString>& links, const std::vector<CString>& paths, LinkTable& table) {
    table.clear();
    for (size_t i = 0; i < links.size(); ++i) {
        const int tab = links[i].Find(L'\t');
        const CString link = tab >= 0 ? links[i].Mid(tab + 1) : links[i];
        if (link.IsEmpty() || i >= paths.size())
            continue;
        table.keys.push_back(link.Left(link.GetLength() - 1));
        table.values.push_back(paths[i]);
    }
}

bool KeepShareLink(ShareLinkRecord& link, const CString& nasUserName, IConnectionService* connection,
                   const LinkTable& table) {
    if (link.strCreator.CompareNoCase(nasUserName) != 0)
        return false;
    if (connection && connection->FindSessionByNASPath(link.strItemPath))
        return true;
    const CString path = link.strItemPath;
    if (path.Left(6) != L"vtf://" || table.empty())
        return false;
    CString key = path;
    if (!key.IsEmpty() && key[key.GetLength() - 1] == L'/')
        key.Delete(key.GetLength() - 1);
    // The part after the key names the linked item inside the team folder.
    CString rest;
    if (key.GetLength() >= 7) {
        const int slash = key.Find(L'/', 7);
        if (slash >= 0) {
            rest = key.Mid(slash + 1);
            key = key.Left(slash);
        }
    }
    int found = -1;
    for (size_t i = 0; i < table.keys.size() && found < 0; ++i)
        if (table.keys[i] == key)
            found = static_cast<int>(i);
    if (found < 0)
        return false;
    CString value = table.values[static_cast<size_t>(found)];
    if (!rest.IsEmpty()) {
        if (value.IsEmpty() || value[value.GetLength() - 1] != L'/')
            value += L'/';
        value += rest;
    }
    const CString parent = TelvaUtils::GetParentPath(value, L'/');
    if (!parent.IsEmpty())
        link.strItemPath = parent;
    return true;
}

CString FitTextWidth(const CString& text, int maxWidth, const std::function<int(const CString&)>& measure) {
    if (measure(text) <= maxWidth)
        return text;
    const int lastSlash = text.ReverseFind(L'/');
    if (lastSlash >= 0) {
        CString head = text.Left(lastSlash);
        const CString tail = text.Mid(lastSlash);
        while (head.Find(L'/') >= 0) {
            const int cut = head.ReverseFind(L'/');
            const CString candidate = head.Left(cut + 1) + L"..." + tail;
            if (measure(candidate) <= maxWidth)
                return candidate;
            head = head.Left(cut);
        }
        return text;
    }
    const int dot = text.ReverseFind(L'.');
    const int p = dot >= 0 ? dot : text.GetLength();
    const int keep = p > 3 ? p - 3 : p;
    CString head = text.Left(keep);
    const CString tail = text.Mid(keep);
    while (!head.IsEmpty()) {
        const CString candidate = head + L"..." + tail;
        if (measure(candidate) <= maxWidth)
            return candidate;
        head.Delete(head.GetLength() - 1);
    }
    return text;
}

UINT TeamFolderNameWarning(const CString& name, BOOL specialCharSupported) {
    if (name.IsEmpty())
        return IDS_ACCEPT_NAME_EMPTY;
    if (name[0] == L'@' || name[0] == L'-' || name[0] == L'#')
        return IDS_ACCEPT_NAME_FIRST_CHAR;
    const wchar_t* refused = specialCharSupported ? L"/\\:" : L"`*=+[]\\|;:'\",<>/?%";
    if (name.FindOneOf(refused) >= 0 || name == L"." || name == L"..")
        return IDS_ACCEPT_NAME_ILLEGAL;
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] < 0x20 || name[i] == 0x7f)
            return IDS_ACCEPT_NAME_ILLEGAL;
    return 0;
}

BOOL LocalNameTaken(ISessionService* session, const CString& name, const CString& shareId) {
    if (!session || name.IsEmpty())
        return FALSE;
    const CString root = session->GetLocalSyncPath();
    if (root.IsEmpty())
        return FALSE;
    // The folder the accept marks: the NAS path of the name in the pair's local form.
    const CString nasRoot = session->GetNasSyncPath();
    const SyncPathInfo* localRecord = session->GetMonitoredPathInfo();
    CString local;
    session->TranslateBackDir(local, nasRoot + name, nasRoot.GetLength(),
                              localRecord ? localRecord->szConnectPath : L"", nullptr, 0);
    if (local.IsEmpty())
        local = root + name;
    if (TelvaUtils::GetFileAttributesLongPath(local) != INVALID_FILE_ATTRIBUTES) {
        if (shareId.IsEmpty() || !localRecord)
            return TRUE;
        WCHAR marked[MAX_PATH + 1] = {};
        return TelvaUtils::ReadShareID(local, localRecord, session->GetSessionName(), MAX_PATH + 1, marked,
                                       nullptr, nullptr) != 0 ||
                       shareId != marked
                   ? TRUE
                   : FALSE;
    }
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

} // namespace sharingcentre
