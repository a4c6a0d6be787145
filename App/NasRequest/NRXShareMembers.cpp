#include "NRXShareMembers.h"

#include "NRXFrame.h"
#include "NRXShareText.h"
#include "ShareStatusJson.h"

#include <string>
#include <utility>

using nrxshare::CgiRoot;
using nrxshare::EscapedValue;
using nrxshare::PlainValue;

namespace {

// The domain and NetBIOS name of a user type: a local user's list never names a domain.
bool DomainValues(int nUserType, LPCWSTR lpDomain, LPCWSTR lpNetBIOS, std::string& domain,
                  std::string& netbios) {
    if (nUserType != NRX_USER_TYPE_DOMAIN) {
        domain.clear();
        netbios.clear();
        return true;
    }
    return PlainValue(lpDomain, domain) && PlainValue(lpNetBIOS, netbios);
}

} // namespace

void CopyShareMemberItem(ShareMemberItem* pTo, const ShareMemberItem* pFrom) {
    if (pTo && pFrom && pTo != pFrom)
        *pTo = *pFrom;
}

void FreeShareMemberItem(ShareMemberItem* pItem) {
    if (!pItem)
        return;
    std::wstring().swap(pItem->strName);
    std::wstring().swap(pItem->strDescription);
}

int DorviManGetAdInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nCapacity, int* pCancel,
                      int* pCount, AdDomainEntry** ppRecords, int* pStatus) {
    NRXTelvaRequest r(L"DorviManGetAdInfo", lpHost, nPort);
    if (!pStatus || nCapacity <= 0 || !pCount || !ppRecords)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pStatus = -1;
    *pCount = 0;
    r.m_url = CgiRoot(r, pInfo) + NRXFormatA("?func=get_ad_info&sid=%s", r.m_sid);
    r.m_headers = NRX_HEADERS_FORM;

    CShareGetAdInfoJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    // The reply's own status is not looked at: a NAS without domains says so by listing none.
    if (parser.m_Domains.empty()) {
        r.Log(NRX_LOG_ERROR, false, L"%s(%s:%d): AdInfo num(%d)", r.m_function, r.m_host, r.m_port, 0);
        return 0;
    }
    if (parser.m_Domains.size() > static_cast<size_t>(nCapacity)) {
        r.Line(L": ERROR_INSUFFICIENT_BUFFER");
        *pCount = parser.m_nCount;
        *pStatus = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    int filled = 0;
    for (const AdDomainEntry& domain : parser.m_Domains) {
        if (filled == nCapacity || !ppRecords[filled])
            break;
        if (domain.strDomain.empty() || domain.strNetBIOS.empty())
            continue;
        *ppRecords[filled++] = domain;
    }
    *pCount = filled;
    *pStatus = 0;
    return 0;
}

int DorviManGetUserList(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nUserType, LPCWSTR lpDomain,
                        LPCWSTR lpNetBIOS, LPCWSTR lpFilter, int nLower, int nUpper, int nAllUser,
                        int nRefresh, int* pCancel, int* pTotal, uint32_t* pCount, UserListItem** ppRecords,
                        int* pStatus) {
    NRXTelvaRequest r(L"DorviManGetUserList", lpHost, nPort);
    if (!pStatus || !ppRecords || !pCount || !pTotal)
        return r.InvalidParameter(r.m_invalidFormat);
    std::string domain, netbios, filter;
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!DomainValues(nUserType, lpDomain, lpNetBIOS, domain, netbios) ||
        !EscapedValue(lpFilter, nrxshare::kLongBytes, filter))
        return r.InvalidParameter(r.m_invalidFormat);
    const uint32_t capacity = *pCount;
    *pStatus = -1;
    *pCount = 0;
    if (nUserType != NRX_USER_TYPE_LOCAL && nUserType != NRX_USER_TYPE_DOMAIN)
        return r.InvalidParameter(r.m_invalidFormat);
    r.m_url = CgiRoot(r, pInfo) +
              NRXFormatA("?func=orvel_get_user_list&sid=%s&user_type=%d&all_user=%d&refresh=%d&lower=%d"
                         "&upper=%d&netbios=%s&domain=%s&filter=%s",
                         r.m_sid, nUserType, nAllUser, nRefresh, nLower, nUpper, netbios, domain, filter);
    r.m_headers = NRX_HEADERS_FORM;

    CShareGetUserListJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    // The pickers list what the NAS sent, whatever status came with it.
    *pTotal = parser.m_nTotal;
    *pStatus = 0;
    if (parser.m_Users.size() > capacity) {
        r.Line(L": ERROR_INSUFFICIENT_BUFFER");
        *pStatus = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    uint32_t filled = 0;
    for (const UserListItem& user : parser.m_Users) {
        if (user.strName.empty())
            continue;
        UserListItem* record = ppRecords[filled];
        if (!record)
            break;
        record->strName = user.strName;
        if (!user.strPolicy.empty())
            record->strPolicy = user.strPolicy;
        if (record->strDescription.empty())
            record->strDescription = user.strDescription;
        record->bTelvaUser = user.bTelvaUser;
        ++filled;
    }
    *pCount = filled;
    return 0;
}

int DorviManGetShareMember(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID,
                           LPCWSTR lpShareID, uint32_t unLower, uint32_t unUpper, int nUserType,
                           LPCWSTR lpDomain, LPCWSTR lpNetBIOS, LPCWSTR lpFilter, int nAllUser, int nRefresh,
                           int bOnlyMember, int* pCancel, ShareMemberItem** ppRecords, uint32_t* pCount,
                           int* pTotal, int* pStatus) {
    NRXTelvaRequest r(L"DorviManGetShareMember", lpHost, nPort);
    if (!pStatus || !lpShareID || !lpShareID[0] || !pCount || !ppRecords || !pTotal || unUpper <= unLower)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string shareId, domain, netbios, filter, nasId, options;
    if (!PlainValue(lpShareID, shareId) || !DomainValues(nUserType, lpDomain, lpNetBIOS, domain, netbios) ||
        !EscapedValue(lpFilter, nrxshare::kLongBytes, filter) || !PlainValue(lpNasID, nasId))
        return r.InvalidParameter(r.m_invalidFormat);
    // Only the sync CGI knows of other NASes and of a members-only page.
    if (pInfo->bSyncCGI) {
        if (!nasId.empty())
            options += NRXFormatA("&nas_id=%s", nasId);
        if (bOnlyMember)
            options += "&only_member=1";
    }
    if (options.size() > nrxshare::kShortBytes)
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    if (nUserType != NRX_USER_TYPE_LOCAL && nUserType != NRX_USER_TYPE_DOMAIN)
        return r.InvalidParameter(r.m_invalidFormat);
    const uint32_t capacity = *pCount;
    const char* func = pInfo->bSyncCGI ? "orvel_team_folder_get_member" : "orvel_get_share_member";
    r.m_url = CgiRoot(r, pInfo) +
              NRXFormatA("?func=%s&sid=%s&user_type=%d&share_id=%s&lower=%u&upper=%u&all_user=%d&refresh=%d"
                         "&netbios=%s&domain=%s&filter=%s%s",
                         func, r.m_sid, nUserType, shareId, unLower, unUpper, nAllUser, nRefresh, netbios,
                         domain, filter, options);
    r.m_headers = NRX_HEADERS_FORM;

    // From here on the count tells what the records hold: nothing unless a page was copied.
    *pCount = 0;
    CGetShareMemberListJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0 || parser.m_nStatus != 0)
        return result;
    *pTotal = parser.m_nTotal;
    *pStatus = 0;
    if (parser.m_Members.size() > capacity) {
        r.Line(L": ERROR_INSUFFICIENT_BUFFER");
        *pStatus = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    uint32_t filled = 0;
    for (const ShareMemberItem& member : parser.m_Members) {
        if (member.strName.empty())
            continue;
        if (!ppRecords[filled])
            break;
        CopyShareMemberItem(ppRecords[filled++], &member);
    }
    *pCount = filled;
    return 0;
}

int DorviManSetShareMember(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID,
                           LPCWSTR lpShareID, uint32_t unCount, ShareMemberChange** ppEntries,
                           uint32_t unCapacity, int* pCancel, LPWSTR lpProcessID, int* pStatus) {
    NRXTelvaRequest r(L"DorviManSetShareMember", lpHost, nPort);
    if (!pStatus || unCount == 0 || !ppEntries || !lpShareID || !lpShareID[0] || !lpProcessID ||
        unCapacity == 0)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string sid, shareId, nasId;
    if (!nrxshare::FormValue(pInfo->lpSid, sid) || !nrxshare::FormValue(lpShareID, shareId) ||
        !nrxshare::FormValue(lpNasID, nasId))
        return r.InvalidParameter(r.m_invalidFormat);
    cpr::Payload form{{"sid", sid}, {"share_id", shareId}};
    if (pInfo->bSyncCGI && !nasId.empty())
        form.Add({"nas_id", nasId});
    // The entries sent are numbered without gaps: the NAS reads user0 to
    // user{user_number-1}, so a number left out would lose the changes after it.
    uint32_t sent = 0;
    for (uint32_t i = 0; i < unCount; ++i) {
        const ShareMemberChange* entry = ppEntries[i];
        if (!entry)
            continue;
        std::string name;
        if (!nrxshare::FormValue(entry->strName.c_str(), name))
            return r.InvalidParameter(r.m_invalidFormat);
        form.Add({NRXFormatA("user%u", sent), name});
        form.Add({NRXFormatA("action%u", sent), NRXFormatA("%d", entry->nAction)});
        if (entry->nAction == NRX_SHARE_MEMBER_REMOVE)
            form.Add({NRXFormatA("event_id%u", sent), NRXFormatA("%d", entry->nEventID)});
        ++sent;
    }
    if (sent == 0)
        return r.InvalidParameter(r.m_invalidFormat);
    form.Add({"user_number", NRXFormatA("%u", sent)});
    *pStatus = -1;
    r.m_url = CgiRoot(r, pInfo) +
              (pInfo->bSyncCGI ? "?func=orvel_team_folder_set_member" : "?func=orvel_set_share_member");
    nrxshare::PostForm(r, std::move(form));
    return nrxshare::RunJob(r, pInfo, pCancel, lpProcessID, unCapacity, pStatus);
}

int DorviManRemoveEvent(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nEventID, int* pCancel,
                        int* pStatus) {
    NRXTelvaRequest r(L"DorviManRemoveEvent", lpHost, nPort);
    if (!pStatus)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (pInfo->bSyncCGI)
        return r.InvalidParameter(L"%s(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER(OrvelLogin)");
    *pStatus = -1;
    r.m_url = nrxshare::UtilityCgiRoot(r, pInfo) +
              NRXFormatA("?func=orvel_remove_event&sid=%s&event_id=%d", r.m_sid, nEventID);
    r.m_headers = NRX_HEADERS_FORM;

    CShareJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (parser.m_nStatus == 0)
        *pStatus = 0;
    else
        r.Line(L": Get error code(%d)", parser.m_nStatus);
    return 0;
}
