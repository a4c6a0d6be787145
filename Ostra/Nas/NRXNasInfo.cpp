#include "NRXNasInfo.h"

#include "NRXRequest.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "WinError.h"

#include <cwchar>

namespace {

// Short address texts the parser keeps (longer ones read as empty).
constexpr size_t kShortTextCapacity = 2048;
// The longest texts the record keeps.
constexpr size_t kShortFieldMax = 258;
constexpr size_t kListFieldMax = 2078;

// The slave-id prefix of the static-information and veto requests, and their URL.
bool InfoUrl(NRXRequest& r, NRXAuthContext* c, LPCWSTR slaveId, const char* function) {
    std::string prefix;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(c, L"", slaveId), prefix))
        return false;
    r.m_url = r.CgiRoot(c, prefix) + NRXFormatA("?func=%s&sid=%s", function, r.m_sid);
    return true;
}

} // namespace

int CGetDomainIPListJson::Parser(const char* body) {
    m_nStatus = -1;
    m_strMyGroveNasHostName.clear();
    m_strDDNSHostName.clear();
    m_strExternalIP.clear();
    m_strLocalIP.clear();
    m_strHostIP.clear();
    m_strLocalIPList.clear();
    m_strDDNSHostNameList.clear();
    m_nPort = m_nSSLPort = m_nExtPort = m_nExtSSLPort = 0;
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject())
        return -1;
    if (NRXJsonMember(root, "status")) {
        const int status = NRXGetJsonInt(root, "status");
        m_nStatus = status == 1 ? 0 : -1;
        if (status != 1)
            NRX_LOG(NRX_LOG_DETAIL, L"CGetDomainIPListJson::Parser status(%d)", status);
    } else {
        m_nStatus = 0;
    }
    m_strMyGroveNasHostName = NRXJsonText(root, "mygrovenas_hn", kShortTextCapacity);
    m_strDDNSHostName = NRXJsonText(root, "ddns_hn", kShortTextCapacity);
    m_strExternalIP = NRXJsonText(root, "external_ip", kShortTextCapacity);
    m_strLocalIP = NRXJsonText(root, "local_ip", kShortTextCapacity);
    m_strHostIP = NRXJsonText(root, "host_ip", kShortTextCapacity);
    // The lists are read whole, so that the record's own limit decides what is kept.
    m_strLocalIPList = NRXJsonText(root, "local_ip_list");
    m_strDDNSHostNameList = NRXJsonText(root, "ddns_hn_list");
    m_nPort = NRXGetJsonInt(root, "port");
    m_nSSLPort = NRXGetJsonInt(root, "sslPort");
    m_nExtPort = NRXGetJsonInt(root, "extPort");
    m_nExtSSLPort = NRXGetJsonInt(root, "extSslPort");
    return 1;
}

int NRXGetDomainIPList(NRXAuthContext* pContext, LPCWSTR host, int port, int nUnused, LPCWSTR lpUnused,
                       int* pCancel, NRXDomainIPInfo* pInfo, int* pStatus) {
    NRXRequest r(L"NRXGetDomainIPList", host, port);
    if (!pInfo || !pStatus)
        return r.InvalidParameter();
    *pStatus = -1;
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    // Only the web file manager answers the address list.
    r.m_url = NRXFormatA("%s%s:%d/cgi-bin/filemanager/utilRequest.cgi?func=get_domain_ip_list&sid=%s",
                         NRXScheme(pContext->bSSL), r.m_hostUtf8, port, r.m_sid);
    CGetDomainIPListJson parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser))
        return rc;
    if (parser.m_nStatus != 0) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetDomainIPList(%s:%d): get error status(%d)", r.m_host, port,
                parser.m_nStatus);
        return 0;
    }
    *pStatus = 0;
    auto store = [&](auto& field, const std::wstring& text, size_t max) {
        if (text.empty())
            return;
        if (text.size() > max) {
            NRX_LOG(NRX_LOG_DETAIL, L"NRXGetDomainIPList(%s:%d):ERROR_NOT_ENOUGH_MEMORY", r.m_host, port);
            *pStatus = ERROR_NOT_ENOUGH_MEMORY;
            return;
        }
        NRXCopyText(field, text);
    };
    store(pInfo->szMyGroveNasHostName, parser.GetMyGroveNasHostName(), kShortFieldMax);
    store(pInfo->szDDNSHostName, parser.GetDDNSHostName(), kShortFieldMax);
    store(pInfo->szExternalIP, parser.GetExternalIP(), kShortFieldMax);
    store(pInfo->szLocalIP, parser.GetLocalIP(), kShortFieldMax);
    store(pInfo->szHostIP, parser.GetHostIP(), kShortFieldMax);
    store(pInfo->szLocalIPList, parser.GetLocalIPList(), kListFieldMax);
    store(pInfo->szDDNSHostNameList, parser.GetDDNSHostNameList(), kListFieldMax);
    pInfo->nPort = parser.m_nPort;
    pInfo->nSSLPort = parser.m_nSSLPort;
    pInfo->nExtPort = parser.m_nExtPort;
    pInfo->nExtSSLPort = parser.m_nExtSSLPort;
    NRX_LOG(
        NRX_LOG_ERROR,
        L"NRXGetDomainIPList(%s:%d): mygrovenas_hn(%s) ddns_hn(%s) external_ip(%s) local_ip(%s) host_ip(%s) "
        L"local_ip_list(%s) ddns_hn_list(%s) port(%d) sslPort(%d) extPort(%d) extSslPort(%d)",
        r.m_host, port, parser.GetMyGroveNasHostName(), parser.GetDDNSHostName(), parser.GetExternalIP(),
        parser.GetLocalIP(), parser.GetHostIP(), parser.GetLocalIPList(), parser.GetDDNSHostNameList(),
        parser.m_nPort, parser.m_nSSLPort, parser.m_nExtPort, parser.m_nExtSSLPort);
    return 0;
}

int CTelvaGetNASStaticInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_info = NRXNasStaticInfo{};
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject())
        return -1;
    if (NRXJsonMember(root, "status")) {
        const int raw = NRXGetJsonInt(root, "status");
        NRX_LOG(NRX_LOG_DETAIL, L"CTelvaGetNASStaticInfoJson::Parser status(%d)", raw);
        m_nStatus = NRXMapNASStatus(raw);
        if (m_nStatus == NRX_PERMISSION_DENY)
            return 1;
    } else {
        m_nStatus = 0;
    }
    NRXCopyText(m_info.szModel, NRXJsonText(root, "model", 260));
    NRXCopyText(m_info.szFirmwareVersion, NRXJsonText(root, "fw_version", 260));
    if (NRXJsonMember(root, "queue_num_limit"))
        m_info.llQueueNumLimit = NRXReadDecimal(NRXJsonString(root, "queue_num_limit"));
    if (NRXJsonMember(root, "msg_queue_num_limit"))
        m_info.llMsgQueueNumLimit = NRXReadDecimal(NRXJsonString(root, "msg_queue_num_limit"));
    return 1;
}

int NRXTelvaGetNASStaticInfo(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, int* pCancel,
                             NRXNasStaticInfo* pInfo, int* pStatus) {
    NRXRequest r(L"NRXTelvaGetNASStaticInfo", host, port);
    if (!pInfo || !pStatus)
        return r.InvalidParameter();
    *pInfo = NRXNasStaticInfo{};
    *pStatus = -1;
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!InfoUrl(r, pContext, slaveId, "orvel_get_static_information"))
        return r.InvalidParameter();
    CTelvaGetNASStaticInfoJson parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser))
        return rc;
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus == 0)
        *pInfo = parser.m_info;
    else
        NRX_LOG(NRX_LOG_DETAIL, L"NRXTelvaGetNASStaticInfo(%s:%d): Get error status=%d", r.m_host, port,
                parser.m_nStatus);
    return 0;
}

int CGetVetoFilesJson::Parser(const char* body) {
    m_nStatus = -1;
    m_strVetoFiles.clear();
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    m_nStatus = NRXJsonMember(root, "status") ? NRXReadStatus(root, L"CGetVetoFilesJson", 0) : 0;
    m_strVetoFiles = NRXJsonText(root, "veto files");
    return 1;
}

int NRXTelvaGetVetoFiles(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, int* pCancel,
                         int* pSize, LPWSTR lpBuffer) {
    NRXRequest r(L"NRXTelvaGetVetoFiles", host, port);
    if (!pSize || !lpBuffer)
        return r.InvalidParameter();
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!InfoUrl(r, pContext, slaveId, "orvel_get_veto_files"))
        return r.InvalidParameter();
    CGetVetoFilesJson parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser))
        return rc;
    const std::wstring& text = parser.GetVetoFiles();
    if (text.empty())
        return 0;
    const int needed = static_cast<int>(text.size() + 1);
    if (*pSize < needed) {
        *pSize = needed;
        return NRX_PARSE_XML_INSUFFICIENT_BUFFER;
    }
    wmemcpy(lpBuffer, text.c_str(), text.size() + 1);
    return 0;
}
