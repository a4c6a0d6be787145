// Having the NAS mail share links, and deleting links.
#include "NRXShareLinkFrame.h"
#include "NRXShareLinkPath.h"
#include "NRXShareLinkRequests.h"
#include "NRXShareText.h"
#include "ShareStatusJson.h"

#include <string>
#include <vector>

using namespace nrxsharelink;

namespace {

// The request's parts shared by both mail requests: the checks, the node, the posting and
// the NAS's verdict. `body` adds the request's own pairs to the form.
template <class Body>
int SendMail(NRXTelvaRequest& r, NRXConnectionInfo* pInfo, LPCWSTR lpSlaveID, int* pCancel,
             LPCWSTR lpAddressee, LPCWSTR lpSubject, LPCWSTR lpContent, LPCWSTR lpSsid, bool bChecked,
             const char* func, bool bProxyLineWithoutAddress, int* pStatus, Body body) {
    if (!bChecked || !pStatus || !Given(lpSsid) || !Given(lpAddressee) || !Given(lpSubject) ||
        !Given(lpContent))
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string root;
    Form form;
    body(form);
    if (!form.Fits() || !UtilRoot(r, pInfo, NRXShareLinkNodePrefix(pInfo, lpSlaveID), root))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;

    ProxyLineWithoutColon(r, bProxyLineWithoutAddress);
    CDorviManCreateLinkXml parser;
    return PostLinkOperation(r, pInfo, pCancel, root, func, form, pStatus, parser);
}

} // namespace

int NRXSendShareLinkMail(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int* pCancel,
                         int bIncludeAccessCode, LPCWSTR lpAddressee, LPCWSTR lpSubject, LPCWSTR lpContent,
                         LPCWSTR lpSsid, LPCWSTR lpMailPassword, int* pStatus) {
    NRXTelvaRequest r(L"NRXSendShareLinkMail", lpHost, nPort);
    return SendMail(r, pInfo, lpSlaveID, pCancel, lpAddressee, lpSubject, lpContent, lpSsid, true,
                    "send_share_mail", false, pStatus, [&](Form& form) {
                        if (Given(lpMailPassword))
                            form.Add("mail_content_pwd", lpMailPassword);
                        form.Add("share_ssid", lpSsid, kPathBytes);
                        form.Add("addressee", lpAddressee, kMailBytes);
                        form.Add("subject", lpSubject);
                        form.Add("content", lpContent, kMailBytes);
                        form.AddFixed("include_access_code", TrueFalse(bIncludeAccessCode != 0));
                        form.AddFixed("mail_content_date", "");
                    });
}

int NRXSendShareLinkMail2(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                          int* pCancel, int bIncludeAccessCode, int nDownloadType, LPCWSTR lpAddressee,
                          LPCWSTR lpSubject, LPCWSTR lpContent, LPCWSTR lpSsids, LPCWSTR lpMailPassword,
                          int* pStatus) {
    NRXTelvaRequest r(L"NRXSendShareLinkMail2", lpHost, nPort);
    const char* download = DownloadTypeText(nDownloadType);
    return SendMail(r, pInfo, lpSlaveID, pCancel, lpAddressee, lpSubject, lpContent, lpSsids,
                    download != nullptr, "share_file", true, pStatus, [&](Form& form) {
                        const char* flag = TrueFalse(bIncludeAccessCode != 0);
                        const std::vector<std::wstring> ssids = Terminated(lpSsids, L';');
                        if (Given(lpMailPassword))
                            form.Add("mail_content_pwd", lpMailPassword);
                        for (const std::wstring& ssid : ssids)
                            form.Add("ssids", ssid, kPathBytes);
                        form.AddFixed("download_type", download);
                        form.Add("addressee", lpAddressee, kMailBytes);
                        form.Add("subject", lpSubject);
                        form.Add("content", lpContent, kMailBytes);
                        form.AddFixed("file_total", std::to_string(ssids.size()));
                        form.AddFixed("network_type", "internet");
                        form.AddFixed("include_access_code", flag);
                        form.AddFixed("access_enabled", flag);
                    });
}

int NRXDeleteShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                       LPCWSTR lpItemPath, LPCWSTR lpDownloadLink, LPCWSTR lpSsids, int* pCancel,
                       int* pLinkStatus) {
    NRXTelvaRequest r(L"NRXDeleteShareLink", lpHost, nPort);
    if (!pLinkStatus || !Given(lpItemPath) || (!Given(lpDownloadLink) && !Given(lpSsids)))
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo, true))
        return NRX_PARSE_XML_INVALID_PARAMETER;

    // The item decides the node even when the ssids name the links.
    const NRXTeamFolderMapping item = NRXShareLinkTranslatePath(pInfo, lpItemPath);
    std::string root, filename, link, ssids;
    const bool bySsids = Given(lpSsids);
    const bool fits = bySsids ? nrxshare::PlainValue(lpSsids, ssids, kValueBytes - 1)
                              : NRXRequestCore::EncodeArgument(item.strFolder, filename) &&
                                    nrxshare::PlainValue(lpDownloadLink, link, kPathBytes - 1);
    if (!fits || !UtilRoot(r, pInfo, NRXShareLinkItemNodePrefix(pInfo, item.strTeamSlaveID, lpSlaveID), root))
        return r.InvalidParameter(r.m_invalidFormat);
    *pLinkStatus = -1;

    r.m_url =
        root + (bySsids ? NRXFormatA("?func=delete_share&sid=%s&ssids=%s&file_total=%d", r.m_sid, ssids, 1)
                        : NRXFormatA("?func=delete_share&sid=%s&filename=%s&download_link=%s&file_total=%d",
                                     r.m_sid, filename, link, 1));
    r.m_headers = NRX_HEADERS_FORM;
    r.m_statusSeparator = L":: ";
    r.m_proxyAuthSeparator = L":: ";
    CShareJson parser;
    const int result = r.Exchange(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    // The web file manager's success is 1 (0 is the sync CGI's).
    if (parser.m_nStatus == 1 && parser.m_bSuccess == 1)
        *pLinkStatus = 0;
    else
        r.Line(L":: get error status=%d", parser.m_nStatus);
    return 0;
}
