// The replies of the sharing requests: the sharing state of one folder, the NAS's users,
// the sharing policy, the user's share events, the team folders, the directory domains,
// the path of a share and the members of a shared folder.
//
// Parser(body) takes the reply as NUL-terminated UTF-8: 1 when it was read (the NAS's
// error then stands in the status), -1 when it is not JSON or a member has a type its rule
// cannot read. Each Parser resets its results first. A text is taken when it needs 1 to
// 2048 characters with its terminator, and left empty when it does not fit its field.
#pragma once

#include "ShareManagerService.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The sharing state of one folder. The result code says whether it can be used: 0, 2 the
// folder does not exist, 13 a member the client needs is missing or a placeholder.
class CGetTelvaShareFileInfoJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1; // -3 stored as -4, others mapped; 0 when the reply has none
    int m_nResultCode = -1;
    int m_nEventID = 0;
    int m_bFileExist = 0;
    int m_nShareIDStatus = 0;
    int m_nEventStatus = 0;
    int m_nOrvelType = 0;
    std::wstring m_strShareID; // 260
    std::wstring m_strNasID;   // 260; empty for "-..."
};

struct UserListItem {
    std::wstring strName;
    std::wstring strPolicy;
    std::wstring strDescription;
    bool bTelvaUser = true; // false only when the NAS says 0
};

// The NAS's users. Status raw; -3 ends the read.
class CShareGetUserListJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nTotal = 0;
    std::vector<UserListItem> m_Users;
};

class CShareGetPolicyJson final {
public:
    virtual int Parser(const char* body);

    int m_nSharePolicy = -1;
};

struct ShareEventItem {
    int32_t nEventID = 0;
    std::wstring strTargetName; // 32
    int32_t nEventType = 0;
    int32_t nEventStatus = 0;
    std::wstring strShareID; // 260
    std::wstring strFile;    // 2048
    std::wstring strUnused;  // not filled by this reply
    std::wstring strDate;    // 260
    std::wstring strTime;    // 260
};

// The user's share events. Status mapped; the events are read whatever it is.
class CShareGetEventJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nTotal = 0;
    std::vector<ShareEventItem> m_Events;
};

// One team folder; its receivers are those with a name (TeamFolderReceiver's name,
// display name, permission and status).
struct TeamFolderItem {
    int32_t nType = 0;
    int32_t nStatus = 0;
    std::wstring strOwner;
    std::wstring strShareID; // empty for the NAS's "--------"
    std::wstring strParentID;
    std::wstring strNasID;
    std::wstring strName;
    std::wstring strPath;
    std::wstring strOriginalPath;
    std::string strFileKey;
    std::vector<TeamFolderReceiver> Receivers;
};

// The team folders. Status raw; -3 ends the read.
class CShareGetTeamFolderJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nTotal = 0;
    std::vector<TeamFolderItem> m_TeamFolders;
};

struct AdDomainEntry {
    std::wstring strDomain;  // 260
    std::wstring strNetBIOS; // 260
};

// The directory domains. Status 0 when the NAS said 1 (or nothing), else -1; the domains
// are read whatever it is.
class CShareGetAdInfoJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nADSupport = 0;
    int m_nTrustedDomainEnable = 0;
    int m_nCount = 0;
    std::vector<AdDomainEntry> m_Domains;
};

// The path of a share id. Status mapped; the path is not reset, so a failed read keeps
// what the caller had.
class CShareGetPathJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    std::wstring m_strSharePath;
};

struct ShareMemberItem {
    std::wstring strName;
    std::wstring strDescription;
    int32_t bTelvaUser = 1; // 0 only when the NAS says 0
    int32_t nShareMember = 0;
    int32_t nEventID = 0;
    int32_t nEventStatus = 0;
};

// The members of a shared folder. Status raw; -3 ends the read.
class CGetShareMemberListJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    int m_nTotal = 0;
    std::vector<ShareMemberItem> m_Members;
};
