#include "NRXListing.h"

#include "NRXRequest.h"
#include "NRXResult.h"
#include "FileTimeConv.h"
#include "NRXText.h"
#include "Text.h"
#include "VHelpers.h"
#include "WinError.h"

#include <algorithm>
#include <cwchar>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr size_t kNameCapacity = 2048;

// A new, zeroed record at the end of a parser's list, with the fields every reply fills
// the same way.
NRXNodeInfo& AppendNode(std::vector<NRXNodeInfo>& nodes, DWORD flags, const std::wstring& name, bool folder) {
    nodes.emplace_back();
    NRXNodeInfo& node = nodes.back();
    node = NRXNodeInfo{};
    if (flags & NRX_NODE_FILE_NAME)
        NRXSetNodeName(node, name);
    if (flags & NRX_NODE_IS_FOLDER)
        node.bIsFolder = folder ? 1 : 0;
    return node;
}

// A copy of each record in an allocation of its own, in one array; false when memory
// ran out (nothing handed out).
bool HandOut(const std::vector<const NRXNodeInfo*>& records, NRXNodeInfo*** pppNodes, int* pCount) {
    NRXNodeInfo** array = new (std::nothrow) NRXNodeInfo*[records.size()]();
    if (!array)
        return false;
    for (size_t i = 0; i < records.size(); ++i) {
        array[i] = new (std::nothrow) NRXNodeInfo(*records[i]);
        if (!array[i]) {
            NRXFreeNodeArray(array, static_cast<int>(i));
            return false;
        }
    }
    *pppNodes = array;
    *pCount = static_cast<int>(records.size());
    return true;
}

std::wstring LastComponent(std::wstring path) {
    if (!path.empty() && path.back() == L'/')
        path.pop_back();
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The get_list URL of one page.
std::string ListUrl(NRXRequest& r, const NRXAuthContext* c, const std::string& prefix,
                    const std::string& path, int start, int pageSize, int listType, int sortMode) {
    const bool ascending = (sortMode & 1) != 0;
    const bool foldersOnly = (listType & NRX_LIST_FILES) == 0;
    std::string tail;
    if (foldersOnly && c->bSyncCGI == 1 && (listType & NRX_LIST_CHECK_CHILD))
        tail += "&check_child=4";
    if (sortMode == 0)
        tail += "&no_sort=1";
    return r.CgiRoot(c, prefix) +
           NRXFormatA(
               "?func=get_list&sid=%s&is_iso=0&list_mode=all&path=%s&dir=%s&limit=%d&sort=%s&start=%d%s"
               "&hidden_file=1%s",
               r.m_sid, path, ascending ? "ASC" : "DESC", pageSize, ascending ? "natural" : "mt", start,
               foldersOnly ? "&type=4" : "", tail);
}

} // namespace

bool NRXSetNodeName(NRXNodeInfo& node, const std::wstring& name) {
    if (name.size() + 1 > kNRXNodeNameCapacity)
        return false;
    node.szFileName = name;
    return true;
}

int NRXAccessFromPrivilege(int privilege) {
    const int owner = privilege / 100;
    if (owner & 2)
        return 2;
    if (owner & 4)
        return 1;
    return 0;
}

FILETIME NRXUnixToFileTime(int64_t seconds) {
    // A time beyond what a FILETIME holds (the NAS may send any number) is taken at the
    // nearest end, 1601 or the last time a signed FILETIME holds, never wrapped around.
    constexpr int64_t kTicks = 10000000;
    constexpr int64_t kFirst = -win32::kUnixEpochAsFileTime / kTicks;
    constexpr int64_t kLast = (std::numeric_limits<int64_t>::max() - win32::kUnixEpochAsFileTime) / kTicks;
    seconds = std::clamp(seconds, kFirst, kLast);
    return win32::U64ToFileTime(static_cast<ULONGLONG>(seconds * kTicks + win32::kUnixEpochAsFileTime));
}

void NRXFillNodeSizeAndTimes(NRXNodeInfo& node, DWORD flags, const Json::Value& entry, int64_t time) {
    if (flags & NRX_NODE_FILE_SIZE)
        node.llFileSize = NRXGetJsonInt64(entry, "filesize");
    if (flags & NRX_NODE_FILETIME)
        node.ftModifyTime = NRXUnixToFileTime(time);
    if (flags & NRX_NODE_MODIFY_TIME)
        node.llModifyTime = time;
}

bool NRXMatchPattern(const std::wstring& name, const std::wstring& pattern) {
    if (pattern == L"*" || pattern == L"*.*")
        return true;
    size_t n = 0, p = 0;
    size_t starP = std::wstring::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || win32::ToUpper(pattern[p]) == win32::ToUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::wstring::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

void NRXFreeNodeArray(NRXNodeInfo** ppNodes, int nCount) {
    if (!ppNodes)
        return;
    for (int i = 0; i < nCount; ++i)
        delete ppNodes[i];
    delete[] ppNodes;
}

int CGetNodeInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nMaxFileList = 0;
    m_vecNodeInfo.clear();
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    const bool wildcard = m_strPattern.find_first_of(L"*?") != std::wstring::npos;
    if (!root.isObject())
        return 1;
    if (NRXJsonMember(root, "status")) {
        m_nStatus = NRXMapNASStatus(NRXGetJsonInt(root, "status"));
        if (m_nStatus == NRX_PERMISSION_DENY)
            return 1;
        if (m_nStatus == NRX_OUT_OF_RANGE) {
            m_nMaxFileList = NRXGetJsonInt(root, "Max_File_List");
            return 1;
        }
    } else {
        m_nStatus = 0;
    }
    m_nTotal = NRXGetJsonInt(root, "total");
    if (m_nTotal == 0)
        return 1;
    const Json::Value* datas = NRXJsonMember(root, "datas");
    if (!datas || !datas->isArray())
        return 1;
    m_nNextStart += static_cast<int>(datas->size());
    for (const Json::Value& e : *datas) {
        const std::wstring name = NRXJsonText(e, "filename", kNameCapacity);
        if (name.empty() || !NRXMatchPattern(name, m_strPattern))
            continue;
        const bool folder = NRXGetJsonInt(e, "isfolder") == 1;
        const int64_t time = NRXGetJsonInt64(e, "epochmt");
        const bool listed = (m_dwListType & (folder ? NRX_LIST_FOLDERS : NRX_LIST_FILES)) != 0;
        // An entry the NAS no longer has comes without "exist", or with a zero time.
        const bool exists = NRXJsonMember(e, "exist") ? NRXGetJsonInt(e, "exist") != 0 : time != 0;
        if (listed && exists) {
            const DWORD f = static_cast<DWORD>(m_dwFieldFlags);
            NRXNodeInfo& node = AppendNode(m_vecNodeInfo, f, name, folder);
            if (f & NRX_NODE_ACCESS_RIGHT)
                node.nAccessRight = NRXAccessFromPrivilege(NRXGetJsonInt(e, "privilege"));
            node.bExist = 1;
            if (f & NRX_NODE_HAVE_CHILD) {
                node.bHaveChild =
                    NRXJsonMember(e, "have_child") ? (NRXGetJsonInt(e, "have_child") != 0 ? 1 : 0) : 1;
                if (!folder && (f & NRX_NODE_IS_FOLDER))
                    node.bHaveChild = 0;
            } else {
                node.bHaveChild = 1;
            }
            NRXFillNodeSizeAndTimes(node, f, e, time);
            if (f & NRX_NODE_ORVEL) {
                node.nOrvelType = NRXGetJsonInt(e, "orvel_type");
                const std::wstring share = NRXJsonText(e, "orvel_share_id", 260);
                if (share != L"---")
                    NRXCopyText(node.szOrvelShareID, share);
            }
        }
        if (!wildcard)
            break;
    }
    return 1;
}

int CGetFolderInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_vecNodeInfo.clear();
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (root.isObject()) {
        m_nStatus = NRXJsonMember(root, "status") ? NRXMapNASStatus(NRXGetJsonInt(root, "status")) : 0;
        if (m_nStatus != 0)
            NRX_LOG(NRX_LOG_DETAIL, L"CGetFolderInfoJson::Parser status(%d)", m_nStatus);
        return 1;
    }
    if (!root.isArray())
        return 1;
    m_nStatus = 0;
    for (const Json::Value& e : root) {
        const Json::Value* text = NRXJsonMember(e, "text");
        if (!text || !text->isString())
            continue;
        const std::string icon = NRXJsonString(e, "iconCls");
        if (icon != "folder" && icon != "external")
            continue;
        const std::wstring name = NRXUtf8ToWideBounded(text->asString(), kNameCapacity);
        if (name.empty() || (m_strPattern != L"*" && m_strPattern != name))
            continue;
        const DWORD f = static_cast<DWORD>(m_dwFieldFlags);
        NRXNodeInfo& node = AppendNode(m_vecNodeInfo, f, name, true);
        if (f & NRX_NODE_ACCESS_RIGHT) {
            const std::string cls = NRXJsonString(e, "cls");
            node.nAccessRight = (cls == "w" || cls == "6" || cls == "7")   ? 2
                                : (cls == "r" || cls == "4" || cls == "5") ? 1
                                                                           : 0;
        }
        if (m_strPattern != L"*")
            break;
    }
    return 1;
}

int GetPath(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR userAgent,
            LPCWSTR path, LPCWSTR pattern, int nStart, int nPageSize, int dwListType, int nSortMode,
            int* pStatus, int* pCancel, CGetNodeInfoJson* pParser) {
    NRXRequest r(L"GetPath", host, port);
    std::string pathUtf8;
    std::string prefix;
    if (!pContext || !path || !path[0] || !pattern || !pattern[0] || !userAgent || !userAgent[0] ||
        dwListType <= 0 || !pParser || !r.FromContext(pContext) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", slaveId), prefix))
        return r.InvalidParameter();
    // The path comes encoded; what it holds must still fit a URL argument.
    pathUtf8 = win32::WideToUtf8(path);
    if (pathUtf8.size() > 2047 || pathUtf8.find_first_of("&#? ") != std::string::npos)
        return r.InvalidParameter();
    if (pStatus)
        *pStatus = 0;
    r.m_url = ListUrl(r, pContext, prefix, pathUtf8, nStart, nPageSize, dwListType, nSortMode);
    r.m_baseTimeoutMs = 120000;
    r.m_logDetail = std::wstring(L"(") + pattern + L")";
    pParser->m_strPattern = pattern;
    pParser->m_dwListType = dwListType;
    pParser->m_dwFieldFlags = static_cast<int>(NRX_NODE_ALL);
    if (const int rc = r.Exchange(pContext, pCancel, *pParser, 0, L"%s(%s:%d) %s"))
        return rc;
    if (pParser->m_nStatus == NRX_PERMISSION_DENY) {
        if (pStatus)
            *pStatus = NRX_PERMISSION_DENY;
        NRX_LOG(NRX_LOG_DETAIL, L"GetPath(%s:%d): NRX_PERMISSION_DENY(%s)", r.m_host, port, pattern);
    } else if (pParser->m_nStatus == NRX_OUT_OF_RANGE) {
        if (pStatus)
            *pStatus = NRX_OUT_OF_RANGE;
        NRX_LOG(NRX_LOG_DETAIL, L"GetPath(%s:%d): NRX_OUT_OF_RANGE(%s)", r.m_host, port, pattern);
    } else if (pParser->m_nStatus == NRX_AUTH_FAIL) {
        // The NAS refused the session: the reply lists nothing, which is no empty folder.
        if (pStatus)
            *pStatus = NRX_AUTH_FAIL;
        NRX_LOG(NRX_LOG_ERROR, L"GetPath(%s:%d): NRX_AUTH_FAIL(%s)", r.m_host, port, pattern);
    }
    return 0;
}

int NRXGetNodeList(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR path,
                   int dwListType, int* pCancel, int nPageSize, int nSortMode, int* pStatus, int* pTotal,
                   int* pNextStart, int* pCount, int* pTeamFolderCursor, int* pTeamFolderCount,
                   int* pMaxFileList, NRXNodeInfo*** pppNodes) {
    NRXRequest check(L"NRXGetNodeList", host, port);
    if (!pContext || !pContext->lpSid || !pContext->lpSid[0] || !host || !host[0] || !path || port == 0 ||
        dwListType == 0 || !pStatus || !pNextStart || !pCount || !pTeamFolderCursor || !pTeamFolderCount ||
        !pppNodes)
        return check.InvalidParameter();
    *pCount = 0;
    *pppNodes = nullptr;
    *pStatus = -1;
    std::wstring listed = path;
    if (listed.empty() || listed[0] != L'/')
        listed.insert(listed.begin(), L'/');
    std::wstring slave = slaveId ? slaveId : L"";

    std::vector<NRXNodeInfo> teamNodes;
    bool virtualRoot = false;
    int pageSize = nPageSize;
    int start = *pNextStart;
    if (NRXTeamFolderListsUsable(pContext)) {
        if ((dwListType & NRX_LIST_FOLDERS) && (listed == L"/home/.Telva" || listed == L"/home/.Telva/")) {
            virtualRoot = true;
            const int n = pContext->nTeamFolderCount;
            for (int taken = 0; *pTeamFolderCursor < n && taken < nPageSize; ++taken) {
                const int i = (*pTeamFolderCursor)++;
                const wchar_t* origin = pContext->lppOriPathList[i];
                const wchar_t* team = pContext->lppTeamFolderPathList[i];
                const std::wstring name = origin ? LastComponent(origin) : std::wstring();
                if (!origin || !team || name.empty())
                    continue;
                NRXNodeInfo node{};
                NRXSetNodeName(node, name);
                node.nAccessRight = 2;
                node.bIsFolder = 1;
                node.bExist = 1;
                node.llFileSize = 4096;
                node.nOrvelType = 8;
                node.bHaveChild = 0;
                if (dwListType & NRX_LIST_CHECK_CHILD) {
                    std::wstring probePath = team;
                    NRXUrlEncode(probePath);
                    CGetNodeInfoJson probe;
                    int probeStatus = 0;
                    if (GetPath(pContext, host, port, slave.c_str(),
                                pContext->szUserAgent[0] ? pContext->szUserAgent : L"VornDorviMan",
                                probePath.c_str(), L"*", 0, 5, NRX_LIST_FOLDERS, nSortMode, &probeStatus,
                                pCancel, &probe) == 0 &&
                        !probe.m_vecNodeInfo.empty())
                        node.bHaveChild = 1;
                }
                teamNodes.push_back(node);
                ++*pTeamFolderCount;
            }
            pageSize -= static_cast<int>(teamNodes.size());
            if (pageSize < 0)
                pageSize = 0;
        } else {
            const NRXTeamFolderMapping m = NRXMapTeamFolder(pContext, listed, L"", false, true);
            if (m.bMapped) {
                listed = m.strFolder;
                if (!m.strTeamSlaveID.empty())
                    slave = m.strTeamSlaveID;
            }
        }
    }
    if (*pTeamFolderCount > 0 && virtualRoot) {
        start = *pNextStart - *pTeamFolderCount;
        if (start < 0)
            start = 0;
    }

    std::wstring encoded = listed;
    NRXUrlEncode(encoded);
    CGetNodeInfoJson parser;
    parser.m_nNextStart = start;
    int listStatus = 0;
    const int result =
        GetPath(pContext, host, port, slave.c_str(),
                pContext->szUserAgent[0] ? pContext->szUserAgent : L"VornDorviMan", encoded.c_str(), L"*",
                start, pageSize, dwListType, nSortMode, &listStatus, pCancel, &parser);
    int total = parser.m_nTotal;
    bool handedOut = false;
    if (virtualRoot)
        total +=
            *pTeamFolderCursor >= pContext->nTeamFolderCount ? *pTeamFolderCount : pContext->nTeamFolderCount;

    if (pCancel && __atomic_load_n(pCancel, __ATOMIC_RELAXED)) {
        *pStatus = ERROR_REQUEST_ABORTED;
    } else if (listStatus == NRX_PERMISSION_DENY) {
        *pStatus = ERROR_ACCESS_DENIED;
    } else if (listStatus == NRX_OUT_OF_RANGE) {
        *pStatus = ERROR_NOT_SUPPORTED;
        if (pMaxFileList)
            *pMaxFileList = parser.m_nMaxFileList;
    } else if (listStatus == NRX_AUTH_FAIL) {
        *pStatus = ERROR_NOT_AUTHENTICATED;
    } else if (total != 0) {
        std::vector<const NRXNodeInfo*> records;
        for (const auto& node : teamNodes)
            records.push_back(&node);
        for (const auto& node : parser.m_vecNodeInfo)
            records.push_back(&node);
        if (!records.empty()) {
            *pStatus = HandOut(records, pppNodes, pCount) ? 0 : ERROR_NOT_ENOUGH_MEMORY;
            handedOut = true;
        }
    } else if (result == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL) {
        *pStatus = IsConnectionAlive() ? ERROR_BAD_NETPATH : ERROR_NETWORK_UNREACHABLE;
    } else if (result != 0) {
        *pStatus = -1;
    } else {
        *pStatus = ERROR_NO_MORE_FILES;
    }
    if (pTotal)
        *pTotal = total;
    *pNextStart = parser.m_nNextStart + (virtualRoot && *pTeamFolderCount > 0 ? *pTeamFolderCount : 0);
    return handedOut ? 0 : result;
}

int NRXGetFolderList(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, int dwFieldFlags,
                     int* pCancel, int* pStatus, int* pCount, NRXNodeInfo*** pppNodes) {
    NRXRequest r(L"NRXGetFolderList", host, port);
    std::string prefix;
    if (dwFieldFlags == 0 || !pStatus || !pCount || !pppNodes || !r.FromContext(pContext) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", slaveId), prefix))
        return r.InvalidParameter();
    *pCount = 0;
    *pppNodes = nullptr;
    *pStatus = -1;
    r.m_url =
        r.CgiRoot(pContext, prefix) + NRXFormatA("?func=get_tree&sid=%s&is_iso=0&node=share_root", r.m_sid);
    CGetFolderInfoJson parser;
    parser.m_strPattern = L"*";
    parser.m_dwFieldFlags = dwFieldFlags;
    if (const int rc = r.Exchange(pContext, pCancel, parser, 0, L"%s(%s:%d) %s"))
        return rc;
    if (parser.m_nStatus == NRX_PERMISSION_DENY) {
        *pStatus = ERROR_ACCESS_DENIED;
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetFolderList(%s:%d): ERROR_ACCESS_DENIED(%s)", r.m_host, port,
                L"share_root");
    } else if (parser.m_nStatus == NRX_AUTH_FAIL) {
        *pStatus = ERROR_NOT_AUTHENTICATED;
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetFolderList(%s:%d): ERROR_NOT_AUTHENTICATED(%s)", r.m_host, port,
                L"share_root");
    } else {
        *pStatus = 0;
        if (!parser.m_vecNodeInfo.empty()) {
            std::vector<const NRXNodeInfo*> records;
            for (const auto& node : parser.m_vecNodeInfo)
                records.push_back(&node);
            if (!HandOut(records, pppNodes, pCount))
                *pStatus = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    return 0;
}

int NRXGetFolderInformation(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR folder,
                            LPCWSTR name, int dwFieldFlags, int bAsGiven, int* pCancel, int* pStatus,
                            NRXNodeInfo* pNode) {
    NRXRequest r(L"NRXGetFolderInformation", host, port);
    if (!folder || !folder[0] || !name || !name[0] || !pStatus || !r.FromContext(pContext))
        return r.InvalidParameter();
    *pStatus = -1;
    std::wstring entry = name[0] == L'/' ? name + 1 : name;
    std::wstring node;
    std::wstring teamSlave;
    if (std::wstring(folder) == L"/") {
        node = L"share_root";
    } else {
        const NRXTeamFolderMapping m = NRXMapTeamFolder(pContext, folder, entry, bAsGiven != 0, false);
        node = m.strFolder;
        entry = m.strName;
        if (pContext->lppTeamFolderSlaveIDList)
            teamSlave = m.strTeamSlaveID;
    }
    std::string nodeUtf8;
    std::string prefix;
    if (!NRXRequest::EncodeArgument(node, nodeUtf8) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, teamSlave, slaveId), prefix))
        return r.InvalidParameter();
    r.m_url =
        r.CgiRoot(pContext, prefix) + NRXFormatA("?func=get_tree&sid=%s&is_iso=0&node=%s", r.m_sid, nodeUtf8);
    r.m_logDetail = L"(" + node + L")(" + entry + L")";
    CGetFolderInfoJson parser;
    parser.m_strPattern = entry;
    parser.m_dwFieldFlags = dwFieldFlags;
    if (const int rc = r.Exchange(pContext, pCancel, parser, 0, L"%s(%s:%d) %s"))
        return rc;
    if (parser.m_nStatus == NRX_PERMISSION_DENY) {
        *pStatus = ERROR_ACCESS_DENIED;
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetFolderInformation(%s:%d): ERROR_ACCESS_DENIED(%s)(%s)", r.m_host,
                port, node, entry);
        if (pNode) {
            pNode->nAccessRight = 0;
            NRX_LOG(NRX_LOG_DETAIL, L"NRXGetFolderInformation(%s:%d): NRX_ACCESS_RIGHT_ACCESS_DENIED(%s)(%s)",
                    r.m_host, port, node, entry);
        }
    } else if (parser.m_vecNodeInfo.size() == 1) {
        *pStatus = 0;
        if (pNode)
            *pNode = parser.m_vecNodeInfo[0];
    } else {
        *pStatus = ERROR_PATH_NOT_FOUND;
        NRX_LOG(NRX_LOG_ERROR,
                L"NRXGetFolderInformation(%s:%d): ERROR_PATH_NOT_FOUND(%s)(%s)(PathInfo num=%d)", r.m_host,
                port, node, entry, static_cast<int>(parser.m_vecNodeInfo.size()));
    }
    return 0;
}
