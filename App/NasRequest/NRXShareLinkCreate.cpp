// Getting, creating, registering and changing share links.
#include "NRXShareLinkFrame.h"
#include "NRXShareLinkPath.h"
#include "NRXShareLinkRequests.h"
#include "NRXShareText.h"

#include "Text.h"

#include <string>
#include <vector>

using namespace nrxsharelink;

namespace {

constexpr wchar_t kDefaultMailSubject[] = L"To Share with You!";
constexpr wchar_t kDefaultMailContent[] =
    L"I've shared the following file(s) with you using Vorn File Manager:";

// An item path split at its last "/"; false when it has none or nothing before it.
bool SplitItemPath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos || slash == 0)
        return false;
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
    return true;
}

} // namespace

int NRXGetandCreateShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                             int nValidKind, LPCWSTR lpLinkHost, LPCWSTR lpFolderPath, LPCWSTR lpItemNames,
                             LPCWSTR lpAccessCode, LPCWSTR lpDateTime, LPCWSTR lpExpireTime, int bLinkSSL,
                             int bNasChosenHost, int bExplicitPort, int nLinkPort, int* pCancel,
                             ShareLinkResult* pResult) {
    NRXTelvaRequest r(L"NRXGetandCreateShareLink", lpHost, nPort);
    const char* valid = ValidKindText(nValidKind);
    if (!Given(lpFolderPath) || (!bNasChosenHost && !Given(lpLinkHost)) || !lpItemNames || !pResult || !valid)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pResult = ShareLinkResult{};
    pResult->nStatus = -1;

    std::vector<std::wstring> names = Terminated(lpItemNames, L'\t');
    const std::wstring linkName = names.empty() ? std::wstring() : names.back();
    const std::wstring folder = NRXShareLinkTranslatePath(pInfo, lpFolderPath).strFolder;

    const std::wstring prefix = NRXShareLinkNodePrefix(pInfo, lpSlaveID);
    std::string root;
    if (!UtilRoot(r, pInfo, prefix, root))
        return r.InvalidParameter(r.m_invalidFormat);
    if (!NRXCopyText(pResult->szSlaveID, prefix.empty() ? std::wstring(pInfo->szSlaveID) : Text(lpSlaveID)))
        return r.InvalidParameter(r.m_invalidFormat);

    int translated = 0;
    std::wstring teamSlaveID;
    if (!names.empty())
        NRXMakeShareLinkPath(pInfo, names, &translated, teamSlaveID, lpFolderPath);

    Form form;
    for (const std::wstring& name : names)
        form.Add("file_name", name, kPathBytes);
    if (translated) {
        if (!linkName.empty())
            form.Add("link_name", linkName, kPathBytes);
    } else {
        form.Add("path", folder, kPathBytes);
    }
    if (bNasChosenHost) {
        form.AddFixed("ht", "11");
    } else {
        const std::wstring host = Text(lpLinkHost);
        const int port = bExplicitPort && nLinkPort != 0 ? nLinkPort : nPort;
        // A link to a team folder on another node, or asked of another node, goes through
        // the node the link host reaches.
        const std::wstring node = !teamSlaveID.empty() && !win32::EqualsNoCase(teamSlaveID, pInfo->szSlaveID)
                                      ? teamSlaveID
                                      : prefix;
        if (!node.empty()) {
            form.AddFixed("ht", "10");
            form.Add("hostname", win32::FormatW(L"%s:%d/%s", host, port, node));
        } else if (bExplicitPort) {
            form.AddFixed("ht", "10");
            form.Add("hostname", nLinkPort != 0 ? win32::FormatW(L"%s:%d", host, nLinkPort) : host);
        } else {
            form.Add("hostname", host);
        }
    }
    if (nValidKind == NRX_LINK_VALID_SPECIFIC_TIME)
        form.Add("datetime", Text(lpDateTime));
    form.AddFixed("valid_duration", valid);
    form.Add("access_code", Text(lpAccessCode));
    form.AddFixed("ssl", TrueFalse(bLinkSSL != 0));
    form.AddFixed("new_share", translated ? "1" : "0");
    form.Add("expire_time", Text(lpExpireTime));
    form.AddFixed("c", "1");
    form.AddFixed("file_total", std::to_string(names.size()));
    if (!form.Fits())
        return r.InvalidParameter(r.m_invalidFormat);

    PostForm(r, root, "get_share_link", form);
    UseItemCountTimeout(r, names.size());
    ProxyLineWithoutColon(r);
    CGetandCreateLinkJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (parser.m_nStatus != 0) {
        ErrorCodeLine(r, parser.m_nReplyStatus);
        return 0;
    }
    // A link is handed out whole or not at all: a text cut to its field would name
    // another link.
    ShareLinkResult link = *pResult;
    const std::wstring url = parser.GetLinkUrl(), name = parser.GetLinkName(),
                       expire = parser.GetExpireTime(), ssid = parser.GetSsid();
    if ((!url.empty() && !NRXCopyText(link.szLinkUrl, url)) ||
        (!name.empty() && !NRXCopyText(link.szLinkName, name)) ||
        (!expire.empty() && !NRXCopyText(link.szExpireTime, expire)) ||
        (!ssid.empty() && !NRXCopyText(link.szSsid, ssid))) {
        r.Line(L": NRX_PARSE_XML_BUFFER_NOT_ENOUGH");
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    }
    link.nStatus = 0;
    link.nMultiple = parser.m_nMultiple;
    *pResult = link;
    return 0;
}

int NRXGetShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int nDownloadType,
                    int nValidKind, LPCWSTR lpLinkHost, LPCWSTR lpAddressee, LPCWSTR lpItemPath,
                    LPCWSTR lpAccessCode, LPCWSTR lpDateTime, LPCWSTR lpExpireTime, int bLinkSSL,
                    int* pCancel, int* pLinkChars, LPWSTR lpExpireTimeBuffer, LPWSTR lpLinkBuffer,
                    int* pStatus) {
    NRXTelvaRequest r(L"NRXGetShareLink", lpHost, nPort);
    const char* download = DownloadTypeText(nDownloadType);
    const char* valid = ValidKindText(nValidKind);
    if (!Given(lpItemPath) || !pStatus || !pLinkChars || !Given(lpLinkHost) || !download || !valid)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pStatus = -1;

    std::wstring folder, name;
    if (!SplitItemPath(lpItemPath, folder, name) || name.empty())
        return NRX_PARSE_XML_FAIL;
    const NRXTeamFolderMapping item = NRXShareLinkTranslateItem(pInfo, folder, name);
    std::string root;
    if (!UtilRoot(r, pInfo, NRXShareLinkItemNodePrefix(pInfo, item.strTeamSlaveID, lpSlaveID), root))
        return r.InvalidParameter(r.m_invalidFormat);

    const char* access = TrueFalse(Given(lpAccessCode));
    Form form;
    if (nValidKind == NRX_LINK_VALID_SPECIFIC_TIME)
        form.Add("datetime", Text(lpDateTime));
    form.AddFixed("download_type", download);
    form.AddFixed("valid_duration", valid);
    form.AddFixed("file_total", "1");
    form.Add("access_code", Text(lpAccessCode));
    form.AddFixed("access_enabled", access);
    form.Add("hostname", lpLinkHost);
    form.AddFixed("ssl", TrueFalse(bLinkSSL != 0));
    form.AddFixed("include_access_code", access);
    form.Add("file_name", item.strName, kPathBytes);
    form.Add("path", item.strFolder, kPathBytes);
    form.AddFixed("network_type", "internet");
    form.Add("expire_time", Text(lpExpireTime));
    if (Given(lpAddressee)) {
        form.Add("addressee", lpAddressee);
        form.Add("subject", kDefaultMailSubject, kPathBytes);
        form.Add("content", kDefaultMailContent, kMailBytes);
    }
    if (!form.Fits())
        return r.InvalidParameter(r.m_invalidFormat);

    PostForm(r, root, "get_share_link", form);
    ProxyLineWithoutColon(r);
    r.m_pCancel = pCancel;
    r.Perform();
    r.CacheFoundProxy(pInfo);
    if (!r.Ok()) {
        const int failed = r.Classify(0);
        r.Line(L": SendHttpRequest failed(%d)", failed);
        return r.Finish(failed);
    }
    CDorviManGetLinkXml parser;
    parser.Parser(r.Body()); // any text reads, as far as it goes
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus != 0)
        ErrorCodeLine(r, parser.m_nStatus);

    int result = 0;
    const std::wstring& url = parser.m_strLinkUrl;
    if (!lpLinkBuffer || *pLinkChars < 0 || url.size() + 1 > static_cast<size_t>(*pLinkChars)) {
        r.Line(L": NRX_PARSE_XML_INSUFFICIENT_BUFFER");
        *pLinkChars = static_cast<int>(url.size() + 1);
        result = NRX_PARSE_XML_INSUFFICIENT_BUFFER;
    } else {
        nrxshare::CopyOut(lpLinkBuffer, url);
    }
    const std::wstring expire = parser.GetExpireTime();
    if (lpExpireTimeBuffer) {
        if (expire.size() < NRX_SHARE_LINK_TEXT_CHARS) {
            nrxshare::CopyOut(lpExpireTimeBuffer, expire);
        } else if (result == 0) {
            r.Line(L": NRX_PARSE_XML_BUFFER_NOT_ENOUGH");
            result = NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
        }
    }
    return result == NRX_PARSE_XML_INSUFFICIENT_BUFFER ? r.Finish(result) : result;
}

int NRXCreateShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                       int nDownloadType, int nValidKind, LPCWSTR lpLinkHost, LPCWSTR lpAddressee,
                       LPCWSTR lpItemPath, LPCWSTR lpAccessCode, LPCWSTR lpMailPassword, LPCWSTR lpDateTime,
                       int bLinkSSL, LPCWSTR lpExpireTime, LPCWSTR lpLinkList, LPCWSTR lpMailContentDate,
                       LPCWSTR lpSubject, LPCWSTR lpContent, int* pCancel, int* pLinkStatus) {
    NRXTelvaRequest r(L"NRXCreateShareLink", lpHost, nPort);
    const char* download = DownloadTypeText(nDownloadType);
    const char* valid = ValidKindText(nValidKind);
    if (!Given(lpItemPath) || !pLinkStatus || !Given(lpLinkList) || !Given(lpLinkHost) ||
        !Given(lpExpireTime) || !Given(lpMailContentDate) || !download || !valid)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pLinkStatus = -1;

    std::wstring folder, last;
    if (!SplitItemPath(lpItemPath, folder, last))
        return NRX_PARSE_XML_FAIL;
    // The NAS takes the item by its whole path; only the team folder itself is named by
    // its folder alone.
    const NRXTeamFolderMapping item = NRXShareLinkTranslateItem(pInfo, folder, last);
    const std::wstring name = item.bTeamFolderItself ? std::wstring() : std::wstring(lpItemPath);
    std::string root;
    if (!UtilRoot(r, pInfo, NRXShareLinkItemNodePrefix(pInfo, item.strTeamSlaveID, lpSlaveID), root))
        return r.InvalidParameter(r.m_invalidFormat);

    const std::vector<std::wstring> links = Terminated(lpLinkList, L';');
    const char* access = TrueFalse(Given(lpAccessCode));
    Form form;
    if (Given(lpAccessCode) && Given(lpMailPassword))
        form.Add("mail_content_pwd", lpMailPassword);
    if (nValidKind == NRX_LINK_VALID_SPECIFIC_TIME)
        form.Add("datetime", Text(lpDateTime));
    for (const std::wstring& link : links) {
        form.Add("link_url", link);
        form.Add("file_name", name, kPathBytes);
    }
    form.AddFixed("download_type", download);
    form.AddFixed("valid_duration", valid);
    form.AddFixed("file_total", std::to_string(links.size()));
    form.Add("access_code", Text(lpAccessCode));
    form.AddFixed("access_enabled", access);
    form.Add("hostname", lpLinkHost);
    form.AddFixed("ssl", TrueFalse(bLinkSSL != 0));
    form.AddFixed("include_access_code", access);
    form.Add("path", item.strFolder, kPathBytes);
    form.AddFixed("network_type", "internet");
    form.Add("mail_content_date", lpMailContentDate);
    form.Add("expire_time", lpExpireTime);
    if (Given(lpAddressee)) {
        form.Add("addressee", lpAddressee, kMailBytes);
        form.Add("subject", Text(lpSubject));
        form.Add("content", Text(lpContent), kMailBytes);
    }
    if (!form.Fits())
        return r.InvalidParameter(r.m_invalidFormat);

    ProxyLineWithoutColon(r);
    CDorviManCreateLinkXml parser;
    return PostLinkOperation(r, pInfo, pCancel, root, "share_file", form, pLinkStatus, parser);
}

int NRXUpdateShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int nValidKind,
                       int nLinkPort, LPCWSTR lpLinkHost, LPCWSTR lpAccessCode, LPCWSTR lpDateTime,
                       int bLinkSSL, int bOption, int bExplicitPort, LPCWSTR lpExpireTime, LPCWSTR lpSsids,
                       LPCWSTR lpLinkName, LPCWSTR lpMailContentDate, int bNasChosenHost, int* pCancel,
                       int* pLinkChars, LPWSTR lpLinkBuffer, int* pLinkStatus) {
    NRXTelvaRequest r(L"NRXUpdateShareLink", lpHost, nPort);
    const char* valid = ValidKindText(nValidKind);
    if (!Given(lpSsids) || !pLinkStatus || (!bNasChosenHost && !Given(lpLinkHost)) || !Given(lpExpireTime) ||
        !Given(lpMailContentDate) || !pLinkChars || !lpLinkBuffer || !valid)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pLinkStatus = -1;

    // The prefix names the node in the link's host name whatever the CGIs; in the URL only
    // with the sync CGI.
    const std::wstring prefix = NRXShareLinkNodePrefix(pInfo, lpSlaveID);
    std::string root;
    if (!UtilRoot(r, pInfo, prefix, root))
        return r.InvalidParameter(r.m_invalidFormat);

    const std::wstring host = Text(lpLinkHost);
    Form form;
    if (bNasChosenHost) {
        form.AddFixed("ht", "11");
    } else if (bExplicitPort) {
        if (nLinkPort != 0 || !prefix.empty()) {
            const int port = nLinkPort != 0 ? nLinkPort : nPort;
            form.Add("hostname", prefix.empty() ? win32::FormatW(L"%s:%d", host, port)
                                                : win32::FormatW(L"%s:%d/%s", host, port, prefix));
            form.AddFixed("ht", "10");
        } else {
            form.Add("hostname", host);
        }
    } else if (!prefix.empty() && nLinkPort != 0) {
        form.AddFixed("ht", "10");
        form.Add("hostname", win32::FormatW(L"%s:%d/%s", host, nLinkPort, prefix));
    } else if (!prefix.empty()) {
        form.Add("hostname", win32::FormatW(L"%s/%s", host, prefix));
    } else {
        form.Add("hostname", host);
    }
    if (Given(lpLinkName))
        form.Add("link_name", lpLinkName);
    if (nValidKind == NRX_LINK_VALID_SPECIFIC_TIME)
        form.Add("datetime", Text(lpDateTime));
    const char* access = TrueFalse(Given(lpAccessCode));
    form.AddFixed("download_type", "create_download_link");
    form.AddFixed("option", bOption ? "3" : "1");
    form.AddFixed("valid_duration", valid);
    form.AddFixed("file_total", "1");
    form.Add("access_code", Text(lpAccessCode));
    form.AddFixed("access_enabled", access);
    form.AddFixed("ssl", TrueFalse(bLinkSSL != 0));
    form.AddFixed("include_access_code", access);
    form.Add("expire_time", lpExpireTime);
    form.Add("ssids", lpSsids);
    if (!form.Fits())
        return r.InvalidParameter(r.m_invalidFormat);

    ProxyLineWithoutColon(r);
    r.m_closingSeparator = L" ";
    CDorviManCreateLinkXml parser;
    const int result =
        PostLinkOperation(r, pInfo, pCancel, root, "update_share_link", form, pLinkStatus, parser);
    if (result != 0)
        return result;
    const std::wstring text = parser.GetResult();
    if (text.empty())
        return 0;
    if (*pLinkChars < 0 || static_cast<size_t>(*pLinkChars) <= text.size()) {
        *pLinkChars = static_cast<int>(text.size() + 1);
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    }
    nrxshare::CopyOut(lpLinkBuffer, text);
    return 0;
}
