#include "NRXPathQuery.h"

#include "NRXRequest.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "NRXTransfer.h"
#include "WinError.h"

#include <cwchar>

namespace {

constexpr size_t kNameCapacity = 32768;
// The prefix of a team folder's own path; the stat reply names the folder after it.
constexpr size_t kTeamFolderSchemeLength = 6; // "vtf://"

bool Filled(LPCWSTR text) {
    return text && text[0];
}

std::wstring WithLeadingSlash(LPCWSTR text) {
    std::wstring s = text ? text : L"";
    if (s.empty() || s[0] != L'/')
        s.insert(s.begin(), L'/');
    return s;
}

// The slave id of a mapped team folder, when the context lists them.
std::wstring TeamSlave(const NRXAuthContext* c, const NRXTeamFolderMapping& m) {
    return c->lppTeamFolderSlaveIDList ? m.strTeamSlaveID : std::wstring();
}

// The fast-CGI form of the sync-server root.
std::string FastCgiRoot(std::string root) {
    const std::string plain = ".cgi";
    if (root.size() >= plain.size() && root.compare(root.size() - plain.size(), plain.size(), plain) == 0)
        root.insert(root.size() - plain.size() + 1, "f");
    return root;
}

void SplitWhole(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    const size_t slash = path.rfind(L'/');
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
}

} // namespace

int CGetPathInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nRawStatus = 0;
    m_vecNodeInfo.clear();
    Json::Value root;
    if (!NRXParseJson(body, root) || m_strFileName.empty() ||
        (m_dwListType & (NRX_LIST_FILES | NRX_LIST_FOLDERS)) == 0 || m_dwFieldFlags == 0)
        return -1;
    if (!root.isObject())
        return 1;
    if (!NRXJsonMember(root, "status")) {
        m_nStatus = 0;
    } else {
        m_nRawStatus = NRXGetJsonInt(root, "status");
        m_nStatus = NRXMapNASStatus(m_nRawStatus);
        if (m_nStatus != 0)
            NRX_LOG(NRX_LOG_DETAIL, L"CGetPathInfoJson::Parser status(%d)", m_nRawStatus);
        if (m_nStatus == NRX_PERMISSION_DENY)
            return 1;
    }
    bool filtered = false;
    const Json::Value* datas = NRXJsonMember(root, "datas");
    if (NRXGetJsonInt(root, "total") > 0 && datas && datas->isArray()) {
        const DWORD f = static_cast<DWORD>(m_dwFieldFlags);
        for (const Json::Value& e : *datas) {
            const std::wstring name = NRXJsonText(e, "filename", kNameCapacity);
            if (name.empty() || name != m_strFileName)
                continue;
            const bool folder = NRXGetJsonInt(e, "isfolder") == 1;
            if ((m_dwListType & (folder ? NRX_LIST_FOLDERS : NRX_LIST_FILES)) == 0) {
                filtered = true;
                continue;
            }
            m_vecNodeInfo.emplace_back();
            NRXNodeInfo& node = m_vecNodeInfo.back();
            node = NRXNodeInfo{};
            node.nPrivilegeEx = -1;
            const int64_t time = NRXGetJsonInt64(e, "epochmt");
            if (f & NRX_NODE_FILE_NAME)
                NRXSetNodeName(node, name);
            if (f & NRX_NODE_ACCESS_RIGHT)
                node.nAccessRight = NRXAccessFromPrivilege(NRXGetJsonInt(e, "privilege"));
            if (f & NRX_NODE_PRIVILEGE_EX) {
                const int p = NRXGetJsonInt(e, "privilege_ex");
                node.nPrivilegeEx = p >= 0 && p <= 2 ? p : -1;
            }
            if (f & NRX_NODE_IS_FOLDER)
                node.bIsFolder = folder ? 1 : 0;
            node.bExist = NRXJsonMember(e, "exist") ? NRXGetJsonInt(e, "exist") : (time != 0 ? 1 : 0);
            NRXFillNodeSizeAndTimes(node, f, e, time);
            // An item without a time has none: callers tell it from a time of 1970.
            if (time == 0)
                node.ftModifyTime = FILETIME{};
            node.nVersioningSupport =
                NRXJsonMember(e, "versioning_support") ? NRXGetJsonInt(e, "versioning_support") : -1;
            break;
        }
    }
    if (m_vecNodeInfo.empty() && filtered)
        m_nStatus = NRX_FILE_NO_EXIST;
    return 1;
}

int CGetFolderSizeJson::Parser(const char* body) {
    m_nStatus = -1;
    m_bSizeFound = 0;
    m_llSize = 0;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    if (!NRXJsonMember(root, "status")) {
        m_nStatus = 0;
    } else {
        const int raw = NRXGetJsonInt(root, "status");
        NRX_LOG(NRX_LOG_DETAIL, L"CGetFolderSizeJson::Parser status(%d)", raw);
        m_nStatus = NRXMapNASStatus(raw);
        if (m_nStatus == NRX_PERMISSION_DENY)
            return 1;
    }
    if (NRXJsonMember(root, "size")) {
        const std::string text = NRXJsonString(root, "size");
        m_llSize = NRXReadDecimal(text);
        m_bSizeFound = !text.empty() && m_llSize >= 0 ? 1 : 0;
    }
    return 1;
}

int CNRXPermissionCheckJson::Parser(const char* body) {
    m_nStatus = 0;
    m_bReadOnly = 0;
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject() || !NRXJsonMember(root, "status"))
        return -1;
    m_nStatus = NRXGetJsonInt(root, "status");
    if (m_nStatus != 1)
        NRX_LOG(NRX_LOG_DETAIL, L"CNRXPermissionCheckJson::Parser status(%d)", m_nStatus);
    if (NRXJsonMember(root, "readonly"))
        m_bReadOnly = NRXJsonString(root, "readonly") == "true" ? 1 : 0;
    return 1;
}

int NRXGetPathInformation(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR name,
                          LPCWSTR folder, int dwFieldFlags, int dwListType, int bAsGiven, int* pCancel,
                          int* pStatus, NRXNodeInfo* pNode) {
    NRXRequest r(L"NRXGetPathInformation", host, port);
    if (!pStatus || !Filled(name) || !Filled(folder) || !pNode || dwFieldFlags == 0 ||
        !r.FromContext(pContext)) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetPathInformation(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER(%s)(%s)",
                host ? host : L"", port, folder ? folder : L"", name ? name : L"");
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    *pStatus = -1;
    *pNode = NRXNodeInfo{};
    pNode->nPrivilegeEx = -1;

    const NRXTeamFolderMapping m =
        NRXMapTeamFolder(pContext, WithLeadingSlash(folder), name, bAsGiven != 0, false);
    const std::wstring expected = m.strName.empty() && m.strFolder.size() > kTeamFolderSchemeLength
                                      ? m.strFolder.substr(kTeamFolderSchemeLength)
                                      : std::wstring(name);
    std::string folderUtf8, nameUtf8, prefix;
    if (!NRXRequest::EncodeArgument(m.strFolder, folderUtf8) ||
        !NRXRequest::EncodeArgument(m.strName, nameUtf8) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, TeamSlave(pContext, m), slaveId), prefix))
        return r.InvalidParameter();

    const DWORD flags = static_cast<DWORD>(dwFieldFlags);
    const bool privilege = (flags & (NRX_NODE_PRIVILEGE | NRX_NODE_UPLOAD_CHECK | NRX_NODE_VERSIONING)) != 0;
    std::string extra;
    if (flags & NRX_NODE_UPLOAD_CHECK)
        extra += "&check_upload=1";
    if (flags & NRX_NODE_VERSIONING)
        extra += "&get_versioning=1";
    r.m_logDetail = L"(" + m.strFolder + L")(" + m.strName + L")";
    bool fast = pContext->bSyncCGI == 1 && pContext->bFastCGI;
    int result = NRX_PARSE_XML_FAIL;
    CGetPathInfoJson parser;
    parser.m_strFileName = expected;
    parser.m_dwListType = dwListType == 0 ? (NRX_LIST_FILES | NRX_LIST_FOLDERS) : dwListType;
    parser.m_dwFieldFlags = dwFieldFlags;
    r.m_pCancel = pCancel;
    for (;;) {
        if (r.Cancelled())
            break;
        const std::string root =
            fast ? FastCgiRoot(r.CgiRoot(pContext, prefix)) : r.CgiRoot(pContext, prefix);
        r.m_url = root + NRXFormatA("?func=stat&path=%s&file_total=1&file_name=%s", folderUtf8, nameUtf8) +
                  (privilege ? "&get_privilege=1" + extra : std::string()) + "&sid=" + r.m_sid;
        r.Perform();
        r.CacheFoundProxy(pContext);
        if (!r.Ok()) {
            result = r.Classify(0);
        } else if (parser.Parser(r.Body()) != 1) {
            NRX_LOG(NRX_LOG_DETAIL, L"NRXGetPathInformation(%s:%d) %s", r.m_host, port,
                    r.Response().text.empty() ? L"NRX_PARSE_XML_EMPTY_RESPONSE" : L"NRX_PARSE_XML_FAIL");
            result = NRX_PARSE_XML_FAIL;
        } else if (parser.m_nStatus == 0) {
            if (parser.m_vecNodeInfo.size() == 1) {
                const NRXNodeInfo& node = parser.m_vecNodeInfo[0];
                if (node.bExist) {
                    *pNode = node;
                    *pStatus = 0;
                } else {
                    *pStatus = ERROR_PATH_NOT_FOUND;
                    if (flags & NRX_NODE_UPLOAD_CHECK)
                        pNode->nPrivilegeEx = node.nPrivilegeEx;
                }
                result = 0;
            } else {
                NRX_LOG(NRX_LOG_DETAIL, L"NRXGetPathInformation(%s:%d): Get path num (%d) != 1", r.m_host,
                        port, static_cast<int>(parser.m_vecNodeInfo.size()));
                result = NRX_PARSE_XML_FAIL;
            }
        } else {
            if (parser.m_nStatus == NRX_PERMISSION_DENY) {
                if (m.bMapped) {
                    // A team folder the user may not open counts as absent.
                    NRX_LOG(NRX_LOG_DETAIL, L"NRXGetPathInformation(%s:%d): IsTeamFolder&&Permission deny",
                            r.m_host, port);
                    *pStatus = ERROR_PATH_NOT_FOUND;
                } else {
                    NRX_LOG(NRX_LOG_ERROR, L"NRXGetPathInformation(%s:%d): NRX_PERMISSION_DENY", r.m_host,
                            port);
                    *pStatus = ERROR_ACCESS_DENIED;
                }
            } else if (parser.m_nStatus == NRX_FILE_NO_EXIST) {
                *pStatus = ERROR_PATH_NOT_FOUND;
            } else {
                NRX_LOG(NRX_LOG_DETAIL, L"NRXGetPathInformation(%s:%d): ERROR_UNKNOWN Status(%d)(%d)",
                        r.m_host, port, parser.m_nStatus, parser.m_nRawStatus);
            }
            result = 0;
        }
        if (result == 0 || !fast)
            break;
        NRX_LOG(NRX_LOG_ERROR, L"NRXGetPathInformation(%s:%d): Use Fast CGI failed, Retry", r.m_host, port);
        fast = false;
    }
    if (result != 0 || (*pStatus != 0 && *pStatus != ERROR_PATH_NOT_FOUND))
        result = r.Finish(result);
    return result;
}

int NRXIsPathDirectory(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR path,
                       int* pCancel, int* pStatus, int* pbFolder) {
    NRXRequest r(L"NRXIsPathDirectory", host, port);
    if (!Filled(path) || !pbFolder || !pStatus || !r.FromContext(pContext))
        return r.InvalidParameter();
    *pbFolder = 0;
    *pStatus = -1;
    std::wstring folder, name;
    SplitWhole(WithLeadingSlash(path), folder, name);
    NRXNodeInfo node;
    const int result =
        NRXGetPathInformation(pContext, host, port, slaveId, name.c_str(), folder.c_str(), NRX_NODE_IS_FOLDER,
                              NRX_LIST_FILES | NRX_LIST_FOLDERS, 0, pCancel, pStatus, &node);
    if (result == 0 && *pStatus == 0)
        *pbFolder = node.bIsFolder ? 1 : 0;
    else if (*pStatus != ERROR_PATH_NOT_FOUND)
        NRX_LOG(NRX_LOG_DETAIL,
                L"NRXIsPathDirectory: NRXGetPathInformation failed(dwParseStatus=%d)(dwStatus=%d)", result,
                *pStatus);
    return result;
}

int NRXIsPathPresent(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR path,
                     int bFolder, int bAsGiven, int* pCancel, int* pStatus, int* pbPresent) {
    NRXRequest r(L"NRXIsPathPresent", host, port);
    if (!Filled(path) || !pbPresent || !pStatus || !r.FromContext(pContext))
        return r.InvalidParameter();
    *pbPresent = 0;
    *pStatus = -1;
    std::wstring folder, name;
    SplitWhole(WithLeadingSlash(path), folder, name);
    if (!folder.empty()) {
        NRXNodeInfo node;
        const int result = NRXGetPathInformation(
            pContext, host, port, slaveId, name.c_str(), folder.c_str(), NRX_NODE_IS_FOLDER,
            bFolder ? NRX_LIST_FOLDERS : NRX_LIST_FILES, bAsGiven, pCancel, pStatus, &node);
        if (result == 0 && *pStatus == 0)
            *pbPresent = 1;
        else if (result != 0 || *pStatus != ERROR_PATH_NOT_FOUND)
            NRX_LOG(NRX_LOG_DETAIL,
                    L"NRXIsPathPresent: NRXGetPathInformation failed(dwParseStatus=%d)(dwResult=%d)", result,
                    *pStatus);
        return result;
    }
    if (name.empty())
        return NRX_PARSE_XML_FAIL;
    // A share: asked of the share list.
    NRXNodeInfo node{};
    const int result = NRXGetFolderInformation(pContext, host, port, slaveId, L"/", name.c_str(),
                                               NRX_NODE_FILE_NAME, bAsGiven, pCancel, pStatus, &node);
    if (result == 0 && *pStatus == ERROR_ACCESS_DENIED) {
        // A share the user may not open still exists.
        *pbPresent = 1;
    } else if (result == 0 && *pStatus == 0) {
        if (name == node.szFileName) {
            *pbPresent = 1;
        } else {
            NRX_LOG(NRX_LOG_DETAIL,
                    L"NRXIsPathPresent: NRXGetFolderInformation path not "
                    L"sync(PathInfo.szPathName=%s)(DestPathName=%s)",
                    node.szFileName, name);
            return NRX_PARSE_XML_FAIL;
        }
    } else {
        NRX_LOG(NRX_LOG_DETAIL,
                L"NRXIsPathPresent: NRXGetFolderInformation failed(dwParseStatus=%d)(dwResult=%d)", result,
                *pStatus);
    }
    return result;
}

int NRXGetFolderSize(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR name,
                     LPCWSTR folder, int* pCancel, int* pStatus, int64_t* pllSize) {
    NRXRequest r(L"NRXGetFolderSize", host, port);
    if (!pStatus || !Filled(name) || !Filled(folder) || !pllSize || !r.FromContext(pContext))
        return r.InvalidParameter();
    *pllSize = 0;
    *pStatus = -1;
    const NRXTeamFolderMapping m = NRXMapTeamFolder(pContext, WithLeadingSlash(folder), name, false, false);
    std::string folderUtf8, nameUtf8, prefix;
    if (!NRXRequest::EncodeArgument(m.strFolder, folderUtf8) ||
        !NRXRequest::EncodeArgument(m.strName, nameUtf8) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, TeamSlave(pContext, m), slaveId), prefix))
        return r.InvalidParameter();
    r.m_url = r.CgiRoot(pContext, prefix) +
              NRXFormatA("?func=properties&sid=%s&path=%s&total=1&name=%s", r.m_sid, folderUtf8, nameUtf8);
    r.m_logDetail = L"(" + m.strFolder + L")(" + m.strName + L")";
    CGetFolderSizeJson parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser, 0, L"%s(%s:%d) %s"))
        return rc;
    const std::wstring& f = m.strFolder;
    const std::wstring& n = m.strName;
    if (parser.m_nStatus == 0 && parser.m_bSizeFound) {
        *pllSize = parser.m_llSize;
        *pStatus = 0;
    } else if (parser.m_nStatus == 0) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetFolderSize(%s:%d): ERROR_INVALID_PARAMETER(%s)(%s)", r.m_host, port,
                f, n);
        *pStatus = ERROR_INVALID_PARAMETER;
    } else if (parser.m_nStatus == NRX_PERMISSION_DENY) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetFolderSize(%s:%d): ERROR_ACCESS_DENIED(%s)(%s)", r.m_host, port, f,
                n);
        *pStatus = ERROR_ACCESS_DENIED;
    } else if (parser.m_nStatus == NRX_FILE_NO_EXIST) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetFolderSize(%s:%d): ERROR_PATH_NOT_FOUND(%s)(%s)", r.m_host, port, f,
                n);
        *pStatus = ERROR_PATH_NOT_FOUND;
    } else {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetFolderSize(%s:%d): ERROR_UNKNOWN Status(%d)(%s)(%s)", r.m_host, port,
                parser.m_nStatus, f, n);
    }
    return 0;
}

int NRXTelvaCheckPermission(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR folder,
                            LPCWSTR name, int* pCancel, int* pStatus, int* pbReadOnly) {
    NRXRequest r(L"NRXTelvaCheckPermission", host, port);
    if (!pStatus || !Filled(folder) || !Filled(name) || !r.FromContext(pContext))
        return r.InvalidParameter();
    const NRXTeamFolderMapping m = NRXMapTeamFolder(pContext, folder, name, false, false);
    const std::wstring path = m.strName.empty() ? m.strFolder : m.strFolder + L"/" + m.strName;
    std::string pathUtf8, prefix;
    if (!NRXRequest::EncodeArgument(path, pathUtf8) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, TeamSlave(pContext, m), slaveId), prefix))
        return r.InvalidParameter();
    *pStatus = -1;
    r.m_url = r.CgiRoot(pContext, prefix) +
              NRXFormatA("?func=orvel_check_permission&sid=%s&path=%s&check_upload=1", r.m_sid, pathUtf8);
    r.m_logDetail = L"(" + m.strFolder + L")(" + m.strName + L")";
    CNRXPermissionCheckJson parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser, 0, L"%s(%s:%d) %s"))
        return rc;
    *pStatus = NRXMapNASStatus(parser.m_nStatus);
    if (pbReadOnly)
        *pbReadOnly = parser.m_bReadOnly ? 1 : 0;
    return 0;
}

namespace {

// The size of one NAS file for a download, whose names are already mapped.
int QueryFileSize(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpName,
                  LPCWSTR lpFolder, int* pbCancel, int* pStatus, int64_t* pllSize) {
    NRXNodeInfo node;
    const int result = NRXGetPathInformation(pContext, lpHost, nPort, lpSlaveID, lpName, lpFolder,
                                             NRX_NODE_FILE_SIZE, NRX_LIST_FILES, 1, pbCancel, pStatus, &node);
    if (pllSize && result == 0 && pStatus && *pStatus == 0)
        *pllSize = node.llFileSize;
    return result;
}

} // namespace

void NRXRegisterPathQueries() {
    static const NRXPathQueries queries{&QueryFileSize, &NRXTelvaCheckPermission};
    NRXSetPathQueries(&queries);
}
