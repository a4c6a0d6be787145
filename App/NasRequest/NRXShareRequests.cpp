#include "NRXShareRequests.h"

#include "NRXFrame.h"
#include "NRXShareText.h"
#include "ShareStatusJson.h"

#include <functional>
#include <string>

namespace {

// The probe's target only needs to lie outside the local network.
constexpr char kPublicProbeUrl[] = "https://www.example.com/";

using nrxshare::SyncCgiRoot;

bool OptionalArgument(LPCWSTR text, const char* format, std::string& run) {
    if (!text || !text[0])
        return true;
    std::string encoded;
    if (!NRXRequestCore::EncodeArgument(text, encoded))
        return false;
    run += NRXFormatA(format, encoded);
    return true;
}

// `query` makes the text after the CGI from the escaped session id.
int SyncNotice(const wchar_t* function, NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel,
               const std::function<std::string(const std::string&)>& query, int* pStatus) {
    NRXTelvaRequest r(function, lpHost, nPort);
    if (!pStatus)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo, true))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pStatus = -1;
    r.m_url = SyncCgiRoot(r, pInfo) + query(r.m_sid);
    r.m_headers = NRX_HEADERS_FORM;

    CShareJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (parser.m_nStatus == 0 && parser.m_bSuccess == 1)
        *pStatus = 0;
    else
        r.Line(L": get error status = %d", parser.m_nStatus);
    return 0;
}

} // namespace

int DorviManOrvelGetTeamFolder(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nEventType,
                               LPCWSTR lpTargetUser, LPCWSTR lpPath, int nLower, int nUpper, int* pCancel,
                               int* pTotal, uint32_t* pCount, TeamFolderItem** ppRecords, int* pStatus) {
    NRXTelvaRequest r(L"DorviManOrvelGetTeamFolder", lpHost, nPort);
    if (!pTotal || !pCount || !ppRecords || !pStatus || !pInfo || pInfo->bSyncCGI == 0)
        return r.InvalidParameter(r.m_invalidFormat);
    std::string options;
    if (!OptionalArgument(lpTargetUser, "&target_user=%s", options) ||
        !OptionalArgument(lpPath, "&path=%s", options) || !r.Open(pInfo))
        return r.InvalidParameter(r.m_invalidFormat);
    const uint32_t capacity = *pCount;
    *pCount = 0;
    *pStatus = -1;
    r.m_url =
        SyncCgiRoot(r, pInfo) +
        NRXFormatA("?func=orvel_team_folder_get_list&sid=%s&event_status=0&event_type=%d&lower=%d&upper=%d%s",
                   r.m_sid, nEventType, nLower, nUpper, options);
    r.m_headers = NRX_HEADERS_FORM;

    CShareGetTeamFolderJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus != 0) {
        r.Line(L": failed (statud=%d)", parser.m_nStatus);
        return 0;
    }
    *pTotal = parser.m_nTotal;
    if (parser.m_nTotal == 0 && nEventType == NRX_EVENT_TYPE_SHARED && pInfo->nTeamFolderCount >= 1)
        r.Line(L": No shared team folder(ori-num=%d)", pInfo->nTeamFolderCount);
    uint32_t filled = 0;
    for (const TeamFolderItem& item : parser.m_TeamFolders) {
        if (filled == capacity || !ppRecords[filled])
            break;
        *ppRecords[filled++] = item;
    }
    *pCount = filled;
    return 0;
}

int DorviManGetMyEvent(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nLower, int nUpper,
                       int* pCancel, int* pStatus, int* pTotal, uint32_t* pCount,
                       ShareEventItem** ppRecords) {
    NRXTelvaRequest r(L"DorviManGetMyEvent", lpHost, nPort);
    if (!pStatus || !pTotal || !pCount || !ppRecords || !pInfo || pInfo->bSyncCGI != 0)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    const uint32_t capacity = *pCount;
    *pCount = 0;
    r.m_url = r.CgiRoot(pInfo, std::string()) +
              NRXFormatA("?func=orvel_get_my_event&sid=%s&event_type=%d&lower=%d&upper=%d", r.m_sid, 0,
                         nLower, nUpper);
    r.m_headers = NRX_HEADERS_FORM;

    CShareGetEventJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus != 0)
        return 0;
    *pTotal = parser.m_nTotal;
    if (parser.m_Events.size() > capacity) {
        r.Line(L": NRX_PARSE_XML_BUFFER_NOT_ENOUGH");
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    }
    uint32_t filled = 0;
    for (const ShareEventItem& event : parser.m_Events) {
        if (event.strFile.empty())
            continue;
        if (!ppRecords[filled])
            break;
        *ppRecords[filled++] = event;
    }
    *pCount = filled;
    return 0;
}

int NRXGetTelvaSyncStart(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int nChannel,
                         int* pStatus) {
    return SyncNotice(
        L"NRXGetTelvaSyncStart", pInfo, lpHost, nPort, pCancel,
        [nChannel](const std::string& sid) {
            return NRXFormatA("?func=orvel_sync_start&channel=%d&sid=%s", nChannel, sid);
        },
        pStatus);
}

int NRXGetTelvaSyncStop(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nNumber, int* pCancel,
                        int* pStatus) {
    return SyncNotice(
        L"NRXGetTelvaSyncStop", pInfo, lpHost, nPort, pCancel,
        [nNumber](const std::string& sid) {
            return NRXFormatA("?func=orvel_sync_done&sid=%s&number=%d", sid, nNumber);
        },
        pStatus);
}

int NRXGetInternetProxy(LPWSTR lpProxy) {
    std::wstring proxy;
    std::wstring bypass;
    int accessType = 0;
    int lastError = 0;
    if (!NRXGetProxyForUrl(kPublicProbeUrl, proxy, bypass, &accessType, &lastError) || proxy.empty())
        return NRX_PARSE_XML_FAIL;
    if (!lpProxy || proxy.size() >= NRX_INTERNET_PROXY_CHARS)
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    proxy.copy(lpProxy, proxy.size());
    lpProxy[proxy.size()] = 0;
    return 0;
}
