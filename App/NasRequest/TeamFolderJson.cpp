/*
 * Reads the NAS's answers about sharing between users: the state of a shared file, users and
 * members, the share policy, events, team folders, domains and the share path. The list parsers
 * share one course: reset, take the status, let Listed store the count and find the array, then
 * build one item per element. They differ in how they treat the status: some keep it raw, some map
 * it, and some go on to read the list after an error. A caller therefore has to check m_nStatus
 * even when Parser returned 1 and the list has items.
 */
#include "TeamFolderJson.h"

#include "NRXJsonRules.h"
#include "NRXRequestLog.h"
#include "NRXResult.h"
#include "Text.h"

namespace {

// The elements of a list reply once its count says it has any (the count is stored
// whatever it says), else null.
const Json::Value* Listed(const Json::Value& root, const char* countName, const char* listName, int& count) {
    // Stored before the test, so the caller's total is set even when no list comes back. The total
    // is not a bound for the loops: 5 with an array of two elements gives two items and a total of
    // 5.
    count = NRXGetJsonInt(root, countName, 0);
    if (count <= 0)
        return nullptr;
    // Points into root, so it may be used only while the reply is being read.
    return NRXJsonArray(root, listName);
}

// "status" as sent, logged as the class's line; true when it is -3 (the read ends).
bool RawStatus(const Json::Value& root, const wchar_t* line, bool always, int& status) {
    // A missing status counts as success and replaces the -1 set by the caller's reset.
    if (!NRXJsonPresent(root, "status")) {
        status = 0;
        return false;
    }
    status = NRXJsonNum(root, "status");
    // With always set, a status of 0 is logged too; otherwise only a non-zero one is.
    if (always || status != 0)
        NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, line, status);
    // Another error does not stop the caller, which goes on to the list with the error number
    // already in its status.
    return status == -3;
}

// The NAS's placeholder of a team folder's empty id.
std::wstring UnlessPlaceholder(const Json::Value& object, const char* name) {
    // Only a text of exactly eight hyphens counts as empty; other values are converted as they
    // stand.
    if (NRXJsonTextRule(object, name) == "--------")
        return std::wstring();
    return NRXJsonConv(object, name);
}

// Only an explicit 0 makes this false. Without the member the user counts as a Telva user.
bool TelvaUser(const Json::Value& object) {
    return !(NRXJsonPresent(object, "telvauser") && NRXJsonNum(object, "telvauser") == 0);
}

} // namespace

// Reports two things apart: m_nStatus for the NAS's own answer, and m_nResultCode for whether the
// file exists and the reply is complete. The members are read in a fixed order and the first
// problem decides the result code, while the remaining members are still read.
int CGetTelvaShareFileInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nResultCode = -1;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        // Reset inside the read, unlike the two codes above, so these fields are cleared only once
        // this function runs with a parsed reply.
        m_nEventID = m_bFileExist = m_nShareIDStatus = m_nEventStatus = m_nOrvelType = 0;
        m_strShareID.clear();
        m_strNasID.clear();
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            // The raw -3 is given its own value before the general mapping, so a caller of this
            // class has to test for -4.
            m_nStatus = raw == -3 ? -4 : NRXMapNASStatus(raw);
            if (m_nStatus != 0) {
                NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL,
                                      L"CGetTelvaShareFileInfoJson::Parser status(%d) m_nStatus(%d)", raw,
                                      m_nStatus);
                // The result code is still -1 here, which separates a refused request from a file
                // that was looked up.
                return 1;
            }
        } else {
            m_nStatus = 0;
        }
        m_nResultCode = 0;
        if (NRXJsonPresent(root, "file_exist")) {
            // Only 1 means the file is there; another number is treated as missing.
            m_bFileExist = NRXGetJsonInt(root, "file_exist", 0) == 1 ? 1 : 0;
            if (!m_bFileExist)
                m_nResultCode = ERROR_FILE_NOT_FOUND;
        } else {
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL,
                                  L"CGetTelvaShareFileInfoJson::Parser ERROR_INVALID_DATA(file_exist)");
            m_nResultCode = ERROR_INVALID_DATA;
        }
        if (NRXJsonPresent(root, "event_id"))
            m_nEventID = NRXGetJsonInt(root, "event_id", 0);
        // The test for 0 keeps an earlier finding: with file_exist 0 and no orvel_type, the code
        // stays ERROR_FILE_NOT_FOUND and is not replaced by ERROR_INVALID_DATA.
        if (NRXJsonPresent(root, "orvel_type")) {
            m_nOrvelType = NRXGetJsonInt(root, "orvel_type", 0);
        } else if (m_nResultCode == 0) {
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL,
                                  L"CGetTelvaShareFileInfoJson::Parser ERROR_INVALID_DATA(orvel_type)");
            m_nResultCode = ERROR_INVALID_DATA;
        }
        // Optional: without it the field stays 0 and the result code is untouched, unlike the
        // event status that follows.
        if (NRXJsonPresent(root, "share_id_status"))
            m_nShareIDStatus = NRXGetJsonInt(root, "share_id_status", 0);
        if (NRXJsonPresent(root, "event_status")) {
            m_nEventStatus = NRXGetJsonInt(root, "event_status", 0);
        } else if (m_nResultCode == 0) {
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL,
                                  L"CGetTelvaShareFileInfoJson::Parser ERROR_INVALID_DATA(event_status)");
            m_nResultCode = ERROR_INVALID_DATA;
        }
        if (NRXJsonPresent(root, "nas_id")) {
            const std::string id = NRXJsonTextRule(root, "nas_id");
            // An id that begins with a hyphen is taken as none. The NAS id is optional, so the
            // result code does not change.
            if (!id.empty() && id[0] != '-')
                m_strNasID = NRXUtf8ToWideBounded(id, 260);
        }
        if (NRXJsonPresent(root, "share_id")) {
            const std::string id = NRXJsonTextRule(root, "share_id");
            // An empty id and the three-hyphen text are treated like a missing share id: the field
            // stays empty, and the result code becomes ERROR_INVALID_DATA unless an earlier
            // problem has set it.
            if (id.empty() || id == "---") {
                if (m_nResultCode == 0)
                    m_nResultCode = ERROR_INVALID_DATA;
            } else {
                m_strShareID = NRXUtf8ToWideBounded(id, 260);
            }
        } else if (m_nResultCode == 0) {
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL,
                                  L"CGetTelvaShareFileInfoJson: ERROR_INVALID_DATA share_id is NULL");
            m_nResultCode = ERROR_INVALID_DATA;
        }
        return 1;
    });
}

int CShareGetUserListJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nTotal = 0;
    m_Users.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        // For -3 the parser still returns 1, with no users and a total of 0.
        if (RawStatus(root, L"CShareGetUserListJson::Parser status(%d)", true, m_nStatus))
            return 1;
        if (const Json::Value* users = Listed(root, "total", "user", m_nTotal))
            for (Json::ArrayIndex i = 0; i < users->size(); ++i) {
                const Json::Value& u = (*users)[i];
                // The values are matched to the item's members by position, so a change in their
                // order has to be made in both places. The description is converted without the
                // bounded helper used for the name and policy.
                m_Users.push_back({NRXJsonConv(u, "name"), NRXJsonConv(u, "policy"),
                                   win32::Utf8ToWide(NRXJsonTextRule(u, "description")), TelvaUser(u)});
            }
        return 1;
    });
}

// This reply is read without a status. A missing "share_policy" leaves -1, so the caller can tell
// it from a policy of 0.
int CShareGetPolicyJson::Parser(const char* body) {
    m_nSharePolicy = -1;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "share_policy"))
            m_nSharePolicy = NRXGetJsonInt(root, "share_policy", 0);
        return 1;
    });
}

int CShareGetEventJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nTotal = 0;
    m_Events.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        m_nStatus = 0;
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            m_nStatus = NRXMapNASStatus(raw);
            // A mapped error is only logged; the events are read all the same, so a non-empty list
            // does not prove success.
            if (m_nStatus != 0)
                NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CShareGetEventJson:Parser status(%d) m_nStatus(%d)",
                                      raw, m_nStatus);
        }
        if (const Json::Value* events = Listed(root, "total", "event", m_nTotal))
            for (Json::ArrayIndex i = 0; i < events->size(); ++i) {
                const Json::Value& e = (*events)[i];
                ShareEventItem item;
                item.nEventID = NRXGetJsonInt(e, "event_id", 0);
                item.strTargetName = NRXJsonConv(e, "target_name", 32);
                item.nEventType = NRXGetJsonInt(e, "event_type", 0);
                item.nEventStatus = NRXGetJsonInt(e, "event_status", 0);
                item.strShareID = NRXJsonConv(e, "share_id", 260);
                item.strFile = NRXJsonConv(e, "file");
                item.strDate = NRXJsonConv(e, "date", 260);
                item.strTime = NRXJsonConv(e, "time", 260);
                m_Events.push_back(std::move(item));
            }
        return 1;
    });
}

// Builds a two-level result: each team folder carries its own list of receivers. An item is filled
// completely before it is moved into m_TeamFolders.
int CShareGetTeamFolderJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nTotal = 0;
    m_TeamFolders.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (RawStatus(root, L"CShareGetTeamFolderJson::Parser status(%d)", false, m_nStatus))
            return 1;
        const Json::Value* folders = Listed(root, "total", "team_folder", m_nTotal);
        if (!folders)
            return 1;
        for (Json::ArrayIndex i = 0; i < folders->size(); ++i) {
            const Json::Value& f = (*folders)[i];
            TeamFolderItem item;
            item.nType = NRXGetJsonInt(f, "type", 0);
            // This is the folder's own status, separate from the reply's status in m_nStatus.
            item.nStatus = NRXGetJsonInt(f, "status", 0);
            item.strOwner = NRXJsonConv(f, "owner");
            // The three ids can carry the NAS's placeholder; turning it into an empty text lets
            // callers test for a missing id with a plain empty check.
            item.strShareID = UnlessPlaceholder(f, "share_id");
            item.strParentID = UnlessPlaceholder(f, "parent_id");
            item.strNasID = UnlessPlaceholder(f, "nas_id");
            item.strName = NRXJsonConv(f, "name");
            item.strPath = NRXJsonConv(f, "path");
            item.strOriginalPath = NRXJsonConv(f, "original_path");
            // Kept as the text the reply holds, without the wide conversion its neighbours get.
            item.strFileKey = NRXJsonTextRule(f, "fkey");
            const Json::Value* receivers = NRXJsonMember(f, "receiver");
            // Both must hold, a positive number and a real array. As with the totals, the number
            // only opens the list and the array's size ends it.
            if (NRXGetJsonInt(f, "receiver_number", 0) > 0 && receivers && receivers->isArray())
                for (Json::ArrayIndex n = 0; n < receivers->size(); ++n) {
                    const Json::Value& r = (*receivers)[n];
                    TeamFolderReceiver receiver;
                    receiver.strName = NRXJsonConv(r, "name", 32).c_str();
                    // A receiver without a name is left out, so Receivers can be shorter than the
                    // array and than receiver_number.
                    if (receiver.strName.IsEmpty())
                        continue;
                    receiver.strDisplayName = NRXJsonConv(r, "display_name").c_str();
                    receiver.nPermission = NRXGetJsonInt(r, "permission", 0);
                    receiver.nStatus = NRXGetJsonInt(r, "status", 0);
                    item.Receivers.push_back(receiver);
                }
            m_TeamFolders.push_back(std::move(item));
        }
        return 1;
    });
}

// Uses its own status rule: 1 or no status at all gives 0, and another number gives -1 without the
// usual mapping.
int CShareGetAdInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nADSupport = m_nTrustedDomainEnable = m_nCount = 0;
    m_Domains.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        m_nStatus = 0;
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            if (raw != 1) {
                m_nStatus = -1;
                NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CShareGetAdInfoJson::Parser status(%d)", raw);
            }
        }
        // Read after an error status as well, so support flags and domains can be filled while
        // m_nStatus is -1.
        m_nADSupport = NRXGetJsonInt(root, "ADSupport", 0);
        m_nTrustedDomainEnable = NRXGetJsonInt(root, "TrustedDomainEnable", 0);
        if (const Json::Value* domains = Listed(root, "count", "datas", m_nCount))
            for (Json::ArrayIndex i = 0; i < domains->size(); ++i) {
                const Json::Value& d = (*domains)[i];
                m_Domains.push_back({NRXJsonConv(d, "domain", 260), NRXJsonConv(d, "netbios", 260)});
            }
        return 1;
    });
}

// The path is read only on success, since a mapped error returns before it.
int CShareGetPathJson::Parser(const char* body) {
    m_nStatus = -1;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        m_nStatus = 0;
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            m_nStatus = NRXMapNASStatus(raw);
            if (m_nStatus != 0) {
                NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CShareGetPathJson::Parser status(%d)", raw);
                return 1;
            }
        }
        const std::wstring path = NRXJsonTextN(root, "share_path", 32767);
        // m_strSharePath is not cleared by this parser. It changes only when the reply brings a
        // non-empty path, so after an error or an empty answer it still holds its earlier value.
        if (!path.empty())
            m_strSharePath = path;
        return 1;
    });
}

// Reads the same "total" and "user" members as CShareGetUserListJson, and adds each user's
// membership and event numbers for the share.
int CGetShareMemberListJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nTotal = 0;
    m_Members.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        // The status is logged even when it is 0, and only -3 ends the read before the members.
        if (RawStatus(root, L"CGetShareMemberListJson::Parser status(%d)", true, m_nStatus))
            return 1;
        if (const Json::Value* users = Listed(root, "total", "user", m_nTotal))
            for (Json::ArrayIndex i = 0; i < users->size(); ++i) {
                const Json::Value& u = (*users)[i];
                ShareMemberItem item;
                item.strName = NRXJsonConv(u, "name");
                item.strDescription = win32::Utf8ToWide(NRXJsonTextRule(u, "description"));
                // Stored as a number, 1 also when the reply does not name the member at all.
                item.bTelvaUser = TelvaUser(u) ? 1 : 0;
                item.nShareMember = NRXJsonNum(u, "share_member");
                item.nEventID = NRXJsonNum(u, "event_id");
                item.nEventStatus = NRXJsonNum(u, "event_status");
                m_Members.push_back(std::move(item));
            }
        return 1;
    });
}
