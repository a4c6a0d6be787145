/*
 * Presents a NAS folder as an open directory object: it opens or creates the folder, reports its
 * size and enumerates its entries page by page. FindFirst loads a page of nodes; FindNext hands
 * them out and has GetNodeList fetch another page when they run out. The page array, its count,
 * the read index and the next page's start are shared between them, so a search runs FindFirst,
 * FindNext, FindClose in that order. Fill turns a raw node into the caller's record and swaps the
 * NAS root path for the connection's root.
 */
#include "NRXPathQuery.h"
#include "NRXResult.h"
#include "ShellInfo.h"
#include "VHelpers.h"
#include "WebManConnection.h"
#include "WebManConnectionTransfer.h"
#include "WebManFile.h"

using webman::ConnectionLossValue;
using webman::PathSession;

namespace {

// GetNodeList falls back to this many entries per request after a header failure; pages of this
// size or smaller are retried unchanged.
constexpr int kLoweredPageSize = 40;

// Another attempt of a request that timed out or found the NAS busy.
bool Again(int nResult, const LONG* pbCancel) {
    // A refused connection is not in this list: callers turn it into ConnectionLossValue() or give
    // up instead of repeating it at once.
    return (nResult == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL ||
            nResult == NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL) &&
           !webman::Cancelled(pbCancel) && IsConnectionAlive();
}

} // namespace

// Releases the page of a search that was dropped without FindClose.
CVWebManDirectory::~CVWebManDirectory() {
    FreePage();
}

// The array is freed with its count, so this has to run before either member changes. The total,
// the next start and the team folder cursor are left alone, which lets GetNodeList call this
// between two pages of one search.
void CVWebManDirectory::FreePage() {
    if (m_ppNodeList)
        NRXFreeNodeArray(m_ppNodeList, static_cast<int>(m_unNodeCount));
    m_ppNodeList = nullptr;
    m_unNodeCount = 0;
    m_unFindIndex = 0;
}

// Tests what stands under the name, creates the folder if the disposition asks for it, and then
// lets OpenNas record the path.
int CVWebManDirectory::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                            DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags,
                            BOOL, LPCWSTR lpSlaveId, int, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                            LPVOID lpContext, int, OstraFileInformation* pInfo, int* pExists) {
    // Set before any early return, so a caller that gets an error reads 0 and not an old value.
    if (pExists)
        *pExists = 0;
    if (!m_pWebMan)
        return -1;
    // The connection's requests take this full path, while OpenNas further down gets lpPath and
    // puts the NAS root path in front itself.
    const std::wstring full = webman::ReadPathRoots(*m_pWebMan).strUrlRoot + (lpPath ? lpPath : L"");
    bool present = false;
    // No pExists is handed on: for a folder it is set below from the test's verdict, so a file of
    // the same name leaves it 0.
    const int test =
        TestPresence(full, dwCreationDisposition, dwInfoFlags, lpSlaveId, pbCancel, pInfo, nullptr, present);
    // The two not-found codes are answers that CREATE_NEW, CREATE_ALWAYS and OPEN_ALWAYS go on
    // from; any other code ends the open.
    if (test != 0 && test != ERROR_FILE_NOT_FOUND && test != ERROR_PATH_NOT_FOUND) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManDirectory::Open() (pWebManConnection->IsPathPresent() = (strPathName=%s)(%d))",
                  full, test);
        return test;
    }
    if (pExists)
        *pExists = present ? 1 : 0;
    // ERROR_ALREADY_EXISTS is returned but not logged, because another client can make the folder
    // between the test and this call.
    auto create = [&](const wchar_t* line) {
        const int rc = m_pWebMan->CreatePath(full.c_str(), lpSlaveId, lpProgress, lpContext, pbCancel);
        if (rc != 0 && rc != ERROR_ALREADY_EXISTS)
            OSTRA_LOG(OSTRA_LOG_FAILURE, line, full, rc);
        return rc;
    };
    int rc = 0;
    switch (dwCreationDisposition) {
    // Disposition 0 neither creates nor demands the folder. If no information was asked for
    // either, TestPresence sends no request, and *pExists stays 0 whether or not the folder is
    // there.
    case 0:
        break;
    case CREATE_NEW:
        if (present)
            return ERROR_ALREADY_EXISTS;
        rc = create(L"CVWebManDirectory::Open() (CREATE_NEW:pWebManConnection->CreatePath(!bIsPathPresent) = "
                    L"(strPathName=%s)(%d))");
        if (rc == ERROR_ALREADY_EXISTS && pExists)
            *pExists = 1;
        if (rc != 0)
            return rc;
        break;
    case CREATE_ALWAYS:
        // A folder that is there is opened as it is: replacing it would delete everything
        // in it.
        if (!present) {
            rc = create(
                L"CVWebManDirectory::Open() (CREATE_ALWAYS:pWebManConnection->CreatePath(!bIsPathPresent) = "
                L"(strPathName=%s)(%d))");
            if (rc == ERROR_ALREADY_EXISTS && pExists)
                *pExists = 1;
            else if (rc != 0)
                return rc;
        }
        break;
    case OPEN_EXISTING:
        if (!present)
            return ERROR_FILE_NOT_FOUND;
        break;
    case OPEN_ALWAYS:
        if (!present) {
            rc = create(L"CVWebManDirectory::Open() (OPEN_ALWAYS:pWebManConnection->CreatePath() = "
                        L"(strPathName=%s)(%d))");
            // A folder that appeared since the test serves OPEN_ALWAYS as well as one made here.
            if (rc != 0 && rc != ERROR_ALREADY_EXISTS)
                return rc;
        }
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    // Overwrites rc, so an accepted ERROR_ALREADY_EXISTS from the create step does not reach the
    // caller.
    rc = OpenNas(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags,
                 lpSlaveId);
    if (rc != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManDirectory::Open() (CVWebManFileBase::Open() = (strPathName=%s)(%d))", lpPath, rc);
    return rc;
}

// Uses the slave ID that OpenNas stored at open time; the overload below takes another one.
int CVWebManDirectory::GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) {
    return GetInformation(dwInfoFlags, m_strSlaveID.c_str(), pbCancel, pInfo);
}

int CVWebManDirectory::GetInformation(DWORD dwInfoFlags, LPCWSTR lpSlaveId, LONG* pbCancel,
                                      OstraFileInformation* pInfo) {
    return FillInformation(dwInfoFlags, true, lpSlaveId, pbCancel, pInfo);
}

// Has the NAS total up the folder, unlike the file version, which reads one size field.
int CVWebManDirectory::GetSize(LONG* pbCancel, LONGLONG* pSize) {
    if (!m_pWebMan)
        return -1;
    // For "/Public/Docs/" the trimmed path splits into folder "/Public" and name "Docs". For the
    // share "/Public/" the only slash is at 0, giving folder "/Public" and name "/".
    std::wstring path = m_strUrlPathName;
    webman::TrimOneSlash(path);
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return -1;
    // A share keeps its whole path as the folder and "/" as the name.
    const std::wstring folder = slash == 0 ? path : path.substr(0, slash);
    const std::wstring name = slash == 0 ? std::wstring(L"/") : path.substr(slash + 1);
    PathSession session(*m_pWebMan);
    if (!session.Ok())
        return -1;
    int rc = 0, status = -1;
    int64_t size = 0;
    // Up to three attempts. The status is reset each time so that a failed attempt cannot pass off
    // an earlier answer as its own.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        status = -1;
        rc = NRXGetFolderSize(session.Context(), session.Host(), session.Port(), m_strSlaveID.c_str(),
                              name.c_str(), folder.c_str(), pbCancel, &status, &size);
        if (attempt == 3 || !Again(rc, pbCancel))
            break;
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManDirectory::GetSize() NRXGetFolderSize dwParsingResult(%d) retry)", rc);
    }
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        return ConnectionLossValue();
    // The request failed before a usable answer came, so a status of 0 must not be returned as
    // success and becomes -1.
    if (rc != 0)
        return status != 0 ? status : -1;
    if (status == 0 && pSize)
        *pSize = size;
    return status;
}

// Starts a search and returns its first entry. A page still held from an earlier search makes it
// fail with -1, so FindClose has to come first.
int CVWebManDirectory::FindFirst(DWORD dwInfoFlags, int nPageSize, int nSortMode, LPCWSTR, LONG* pbCancel,
                                 OstraFileInformation* pEntry) {
    if (!m_pWebMan || m_ppNodeList || dwInfoFlags == 0)
        return -1;
    // The removal count and the paging position belong to one search; leftovers would make
    // FindNext skip or repeat entries.
    m_unRemovedCount = m_unNodeCount = m_unNextStart = m_unTotalCount = m_unFindIndex = 0;
    m_dwListType = 0;
    std::wstring path = m_strUrlPathName;
    webman::TrimOneSlash(path);
    // These field bits are sent only with the share list request below; GetNodeList takes a list
    // type instead. The flags 0x1, 0x2 and 0x4 all need the file name.
    DWORD fields = (dwInfoFlags & 0x7) ? (NRX_NODE_FILE_NAME | NRX_NODE_IS_FOLDER) : NRX_NODE_IS_FOLDER;
    if (dwInfoFlags & 0x10)
        fields |= NRX_NODE_ACCESS_RIGHT;
    if (dwInfoFlags & 0x80)
        fields |= NRX_NODE_FILETIME;
    if (dwInfoFlags & 0x100)
        fields |= NRX_NODE_FILE_SIZE;
    if (dwInfoFlags & 0x200)
        fields |= NRX_NODE_ORVEL;
    int status = -1, rc = 0;
    {
        PathSession session(*m_pWebMan);
        if (!session.Ok())
            return -1;
        // An empty path is the NAS root, whose children are shares and come from a request of
        // their own. That request has no paging: total and next start stay 0, so FindNext finds
        // nothing further to fetch once this list is used up.
        if (!path.empty()) {
            // The list type is kept in a member because FindNext has to ask for later pages with
            // the same filter. Flag 0x400 limits the list to folders.
            m_dwListType = (dwInfoFlags & 0x400) ? NRX_LIST_FOLDERS : NRX_LIST_FILES | NRX_LIST_FOLDERS;
            if (dwInfoFlags & 0x4000)
                m_dwListType |= NRX_LIST_CHECK_CHILD;
            m_unTeamFolderIndex = m_unTeamFolderCount = 0;
            status = GetNodeList(session.Context(), session.Host(), session.Port(), path, pbCancel,
                                 m_dwListType, nPageSize, nSortMode);
        } else {
            int count = 0;
            for (int attempt = 1; attempt <= 3; ++attempt) {
                status = -1;
                count = 0;
                rc = NRXGetFolderList(session.Context(), session.Host(), session.Port(), m_strSlaveID.c_str(),
                                      static_cast<int>(fields), pbCancel, &status, &count, &m_ppNodeList);
                if (attempt == 3 || !Again(rc, pbCancel))
                    break;
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManDirectory::FindFirst() NRXGetFolderList dwParsingResult(%d) retry)", rc);
            }
            // The count is believed only together with an array, so later index checks cannot run
            // into a null list.
            m_unNodeCount = m_ppNodeList ? static_cast<unsigned>(count) : 0;
            if (rc != 0 || status != 0)
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManDirectory::FindFirst() (NRXGetFolderList = (share_root)(%d)(%d))", rc,
                          status);
        }
    }
    if (m_ppNodeList) {
        // The empty array stays held until FindClose or the destructor.
        if (m_unNodeCount == 0 || !m_ppNodeList[0])
            return ERROR_NO_MORE_FILES;
        Fill(*m_ppNodeList[0], dwInfoFlags, pEntry);
        ++m_unFindIndex;
        return 0;
    }
    // Only the share list sets rc here; for other folders GetNodeList returns just the status.
    if (path.empty() && rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        return ConnectionLossValue();
    // GetNodeList had the NAS write its file limit to m_nMaxFileList, and the caller gets it along
    // with the refusal.
    if (status == ERROR_NOT_SUPPORTED && pEntry)
        pEntry->nMaxFileList = m_nMaxFileList;
    return status;
}

int CVWebManDirectory::GetNodeList(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                   const std::wstring& path, LONG* pbCancel, DWORD dwListType, int nPageSize,
                                   int nSortMode) {
    // Read once at the start, since another thread may lower the shared limit during the requests.
    // The 100 merely covers a null connection until the check below returns.
    const UINT limit = m_pWebMan ? m_pWebMan->GetNodeLimit() : 100;
    int pageSize = nPageSize > 0 ? nPageSize : static_cast<int>(limit);
    // Drops the old page and sets the read index back to 0, even if the arguments are then
    // refused. FindNext relies on that to read the new page from its start.
    FreePage();
    if (!m_pWebMan || !pContext || !lpHost || !lpHost[0] || nPort == 0 || path.empty())
        return ERROR_INVALID_PARAMETER;
    int rc = 0, status = -1;
    bool lowered = false;
    // Up to five passes of up to three calls. The inner loop repeats timeouts and busy answers;
    // the outer one also repeats other failures, such as a lost connection, until a settled status
    // or a cancel.
    for (int pass = 1; pass <= 5; ++pass) {
        for (int call = 1; call <= 3; ++call) {
            status = -1;
            // The request reads and updates these positions as signed integers, so the unsigned
            // members are copied out and back around each call.
            int total = static_cast<int>(m_unTotalCount), next = static_cast<int>(m_unNextStart), count = 0;
            int cursor = static_cast<int>(m_unTeamFolderIndex), teams = static_cast<int>(m_unTeamFolderCount);
            rc = NRXGetNodeList(pContext, lpHost, nPort, m_strSlaveID.c_str(), path.c_str(),
                                static_cast<int>(dwListType), pbCancel, pageSize, nSortMode, &status, &total,
                                &next, &count, &cursor, &teams, &m_nMaxFileList, &m_ppNodeList);
            m_unTotalCount = static_cast<unsigned>(total);
            m_unNextStart = static_cast<unsigned>(next);
            m_unNodeCount = m_ppNodeList ? static_cast<unsigned>(count) : 0;
            m_unTeamFolderIndex = static_cast<unsigned>(cursor);
            m_unTeamFolderCount = static_cast<unsigned>(teams);
            // A timeout may mean the page was too large to prepare in time. With a page size of
            // 100 the next call asks for 40, whether it comes in this pass or the next.
            if (rc == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL && pageSize > kLoweredPageSize) {
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManDirectory::GetNodeList(%s) NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL "
                          L"limit(%d->%d)",
                          path, pageSize, kLoweredPageSize);
                pageSize = kLoweredPageSize;
                lowered = true;
            }
            if (call == 3 || !Again(rc, pbCancel))
                break;
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManDirectory::GetNodeList(%s) NRXGetNodeList dwParsingResult(%d) "
                      L"(nGetItemNum=%d) retry)",
                      path, rc, pageSize);
        }
        // A session the NAS refused is not asked again here: the connection's check signs in.
        if (rc == 0 && (status == 0 || status == ERROR_NO_MORE_FILES || status == ERROR_ACCESS_DENIED ||
                        status == ERROR_NOT_SUPPORTED || status == ERROR_NOT_AUTHENTICATED))
            break;
        if (webman::Cancelled(pbCancel))
            break;
    }
    // The smaller size is kept for the whole connection only if it led to an answer and the size
    // was the connection's own. With nPageSize 0 and a limit of 100, the limit becomes 40; a
    // caller's explicit 200 changes nothing.
    if (rc == 0 && lowered && nPageSize <= 0 && static_cast<UINT>(kLoweredPageSize) < limit) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManDirectory::GetNodeList(%s) update m_unGetNodeLimit(%d->%d)",
                  path, limit, kLoweredPageSize);
        m_pWebMan->LowerNodeLimit(kLoweredPageSize);
    }
    if ((status != 0 && status != ERROR_NO_MORE_FILES) || rc != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManDirectory::GetNodeList() (NRXGetNodeList = (%s)(%d)(%d)(%d)(%d)(%d))", path,
                  limit, nPageSize, pageSize, rc, status);
    return status;
}

int CVWebManDirectory::FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel,
                                int nPageSize, int nSortMode) {
    if (!m_pWebMan)
        return -1;
    // Fetches another page only when the current one is used up and the NAS reported more, for
    // example index 100 of 100 with total 250 and next start 100.
    if (m_ppNodeList && m_unFindIndex >= m_unNodeCount && m_unTotalCount > m_unNextStart) {
        int status = -1;
        {
            PathSession session(*m_pWebMan);
            if (session.Ok()) {
                // Entries removed since the last page moved the rest up. With 30 removed and a
                // next start of 100, the request has to begin at 70, or 30 entries would be
                // skipped.
                if (m_unRemovedCount != 0 && m_unRemovedCount <= m_unNextStart) {
                    m_unNextStart -= m_unRemovedCount;
                    m_unRemovedCount = 0;
                }
                std::wstring path = m_strUrlPathName;
                webman::TrimOneSlash(path);
                status = GetNodeList(session.Context(), session.Host(), session.Port(), path, pbCancel,
                                     m_dwListType, nPageSize, nSortMode);
            }
        }
        // ERROR_NO_MORE_FILES is let through: the check below hands out whatever the page holds,
        // or ends the search.
        if (status != 0 && status != ERROR_NO_MORE_FILES) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManDirectory::FindNext() (GetNodeList(strUrlPathName=%s) failed(%d))",
                      m_strUrlPathName, status);
            return status;
        }
    }
    if (m_ppNodeList && dwInfoFlags != 0 && m_unFindIndex < m_unNodeCount && m_ppNodeList[m_unFindIndex]) {
        Fill(*m_ppNodeList[m_unFindIndex], dwInfoFlags, pEntry);
        ++m_unFindIndex;
        return 0;
    }
    return ERROR_NO_MORE_FILES;
}

// Only adds up the entries the caller removed; FindNext corrects the start position when it next
// needs a page.
int CVWebManDirectory::UpdateFindIndex(UINT uRemoved) {
    m_unRemovedCount += uRemoved;
    return 0;
}

// Frees the page, which also makes FindFirst usable again on this object.
int CVWebManDirectory::FindClose() {
    FreePage();
    m_unTeamFolderIndex = m_unTeamFolderCount = 0;
    return 0;
}

// Writes only the fields asked for and does not clear the record, so other fields keep what the
// caller had there.
void CVWebManDirectory::Fill(const NRXNodeInfo& node, DWORD dwInfoFlags, OstraFileInformation* pEntry) {
    if (!pEntry)
        return;
    // With NAS root path "/Public/Sync" and listed folder "/Public/Sync/Docs", the parent is the
    // URL root plus "/Docs". A file a.txt then ends in "/Docs/a.txt" and a folder Old in
    // "/Docs/Old/".
    const webman::PathRoots roots = webman::ReadPathRoots(*m_pWebMan);
    std::wstring listed = m_strUrlPathName;
    webman::TrimOneSlash(listed);
    std::wstring parent = roots.strUrlRoot;
    if (roots.strRootPath.empty())
        parent += listed;
    else if (listed.compare(0, roots.strRootPath.size(), roots.strRootPath) == 0)
        parent += listed.substr(roots.strRootPath.size());
    const bool folder = node.bIsFolder != 0;
    std::wstring entry = parent;
    if (entry.empty() || entry.back() != L'/')
        entry += L'/';
    entry += node.szFileName;
    if (folder)
        entry += L'/';
    // The last component; a folder's keeps its '/'.
    std::wstring trimmed = entry;
    webman::TrimOneSlash(trimmed);
    std::wstring last = trimmed.substr(trimmed.rfind(L'/') + 1) + (folder ? L"/" : L"");
    if (dwInfoFlags & 0x1)
        webman::CopyCut(pEntry->szPathName, OSTRA_MAX_PATH_TEXT, entry);
    if (dwInfoFlags & 0x2)
        webman::CopyCut(pEntry->szName, OSTRA_MAX_PATH_TEXT, last);
    if (dwInfoFlags & 0x4)
        webman::CopyCut(pEntry->szDisplayName, OSTRA_MAX_PATH_TEXT, last);
    if (dwInfoFlags & 0x4000)
        pEntry->bHaveChild = node.bHaveChild;
    if (dwInfoFlags & 0x8) {
        std::wstring iconPath;
        // The folder icon is taken from the local temp folder, because without
        // SHGFI_USEFILEATTRIBUTES the shell needs a path that exists.
        if (folder) {
            WCHAR temp[MAX_PATH] = {};
            GetTempPathW(MAX_PATH, temp);
            WCHAR shown[MAX_PATH] = {};
            iconPath = GetPathDisplayName(temp, shown, MAX_PATH) ? shown : temp;
        } else {
            // With SHGFI_USEFILEATTRIBUTES the shell goes by the name alone, so "report.txt" is
            // looked up as "*.txt" and a name without a dot as "*".
            const size_t dot = last.rfind(L'.');
            iconPath = L"*" + (dot == std::wstring::npos ? std::wstring() : last.substr(dot));
        }
        const UINT uses = folder ? 0 : SHGFI_USEFILEATTRIBUTES;
        CVFileBase::GetIconIndex(iconPath.c_str(), SHGFI_SYSICONINDEX | SHGFI_SMALLICON | uses,
                                 &pEntry->nSmallIconIndex);
        CVFileBase::GetIconIndex(iconPath.c_str(),
                                 SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON | uses,
                                 &pEntry->nOpenIconIndex);
    }
    // Any value other than 1 or 2 is reported as 0.
    if (dwInfoFlags & 0x10)
        pEntry->nAccessRight = node.nAccessRight == 1 || node.nAccessRight == 2 ? node.nAccessRight : 0;
    if (dwInfoFlags & 0x40)
        pEntry->dwAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (dwInfoFlags & 0x80)
        pEntry->ftLastWriteTime = node.ftModifyTime;
    if (dwInfoFlags & 0x100)
        pEntry->llFileSize = node.llFileSize;
    if (dwInfoFlags & 0x200) {
        if (node.szOrvelShareID[0])
            webman::CopyCut(pEntry->szOrvelShareID, node.szOrvelShareID);
        pEntry->nOrvelType = node.nOrvelType;
    }
}
