// Listing share links and the items behind one link.
#include "NRXShareLinkFrame.h"
#include "NRXShareLinkPath.h"
#include "NRXShareLinkRequests.h"
#include "NRXShareText.h"

#include <string>

using namespace nrxsharelink;

int NRXGetShareLinkList(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int nLimit,
                        int* pCancel, int* pStart, int* pCount, ShareLinkListRecord** ppRecords) {
    NRXTelvaRequest r(L"NRXGetShareLinkList", lpHost, nPort);
    if (!pStart || *pStart < 0 || nLimit <= 0 || !pCount || !ppRecords)
        return r.InvalidParameter(r.m_invalidFormat);
    std::string root;
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!UtilRoot(r, pInfo, NRXShareLinkNodePrefix(pInfo, lpSlaveID), root))
        return r.InvalidParameter(r.m_invalidFormat);
    const size_t capacity = *pCount > 0 ? static_cast<size_t>(*pCount) : 0;
    *pCount = 0;
    r.m_url = root + NRXFormatA("?func=get_share_list&sid=%s&dir=ASC&limit=%d&sort=filename&start=%d",
                                r.m_sid, nLimit, *pStart);
    r.m_headers = NRX_HEADERS_FORM;

    CShareLinkListJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStart = parser.m_nTotal;
    // The caller sizes a new attempt from the total; a page is never handed out in part.
    if (parser.m_Links.size() > capacity)
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    *pCount = FillRecords(parser.m_Links, ppRecords);
    return 0;
}

int NRXGetShareLinkItemList(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpFolderPath,
                            LPCWSTR lpSlaveID, int* pCancel, LPCWSTR lpSsid, int* pTotal, int* pCount,
                            ShareLinkItemRecord** ppRecords) {
    NRXTelvaRequest r(L"NRXGetShareLinkItemList", lpHost, nPort);
    std::string ssid;
    if (!pTotal || !Given(lpSsid) || !pCount || !ppRecords ||
        !nrxshare::PlainValue(lpSsid, ssid, kValueBytes - 1))
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;

    // The share page of a team folder's link is the one of the node that holds the team
    // folder, whatever node the record is logged in to. A node the record does not list
    // leaves the target's.
    std::wstring prefix = NRXShareLinkNodePrefix(pInfo, lpSlaveID);
    if (NRXTeamFolderListsUsable(pInfo) && Given(lpFolderPath)) {
        const NRXTeamFolderMapping team = NRXShareLinkTranslatePath(pInfo, lpFolderPath);
        if (team.bMapped && !team.strTeamSlaveID.empty())
            prefix = team.strTeamSlaveID + L"/";
    }
    std::string node;
    if (pInfo->bSyncCGI != 0 && !NRXRequestCore::PrefixForUrl(prefix, node))
        return r.InvalidParameter(r.m_invalidFormat);
    const size_t capacity = *pCount > 0 ? static_cast<size_t>(*pCount) : 0;
    *pCount = 0;
    r.m_url = NRXFormatA("%s%s:%d/%sshare.cgi?func=get_list&ssid=%s", NRXScheme(pInfo->bSSL), r.m_hostUtf8,
                         r.m_port, node, ssid);
    r.m_headers = NRX_HEADERS_FORM;

    CShareLinkItemListJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pTotal = parser.m_nTotal;
    if (parser.m_Items.size() > capacity) {
        r.Line(L": NRX_PARSE_XML_BUFFER_NOT_ENOUGH");
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    }
    *pCount = FillRecords(parser.m_Items, ppRecords);
    return 0;
}
