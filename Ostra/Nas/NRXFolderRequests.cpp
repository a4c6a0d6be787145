#include "NRXFolderRequests.h"

#include "NRXParsers.h"
#include "NRXPathQuery.h"
#include "NRXRequest.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "NRXTransfer.h"
#include "Text.h"
#include "WinError.h"

#include <cwchar>

namespace {

constexpr size_t kNameBytesMax = 255;
constexpr size_t kHomeUnits = 260;
// The NRX status of a name that is taken.
constexpr int kNameTaken = -15;

bool Filled(LPCWSTR text) {
    return text && text[0];
}

std::wstring TeamSlave(const NRXAuthContext* c, const NRXTeamFolderMapping& m) {
    return c->lppTeamFolderSlaveIDList ? m.strTeamSlaveID : std::wstring();
}

} // namespace

int CGetUserHomePathJson::Parser(const char* body) {
    m_nStatus = -1;
    m_strHomePath.clear();
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    m_nStatus = NRXReadMappedStatus(root, L"CGetUserHomePathJson", -1);
    if (NRXJsonMember(root, "home")) {
        std::wstring home = NRXJsonText(root, "home", 32768);
        if (!home.empty() && !win32::EqualsNoCase(home, L"---"))
            m_strHomePath = std::move(home);
    }
    return 1;
}

int NRXCreateFolder(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR parent,
                    LPCWSTR name, int* pCancel, int* pStatus) {
    NRXRequest r(L"NRXCreateFolder", host, port);
    if (!Filled(parent) || !Filled(name) || !pStatus || !r.FromContext(pContext))
        return r.InvalidParameter();
    *pStatus = -1;
    const NRXTeamFolderMapping m = NRXMapTeamFolder(pContext, parent, name, false, false);
    if (m.strName.empty()) {
        // The pair names a team folder itself, which is always there.
        *pStatus = ERROR_ALREADY_EXISTS;
        return 0;
    }
    const std::string parentUtf8 = win32::WideToUtf8(m.strFolder);
    const std::string nameUtf8 = win32::WideToUtf8(m.strName);
    if (nameUtf8.size() > kNameBytesMax) {
        *pStatus = ERROR_FILENAME_EXCED_RANGE;
        return NRX_PARSE_XML_FAIL;
    }
    std::string prefix;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, TeamSlave(pContext, m), slaveId), prefix))
        return r.InvalidParameter();
    r.m_url = r.CgiRoot(pContext, prefix) + "?func=createdir&sid=" + r.m_sid;
    r.m_post = true;
    r.m_hasForm = true;
    r.m_headers = NRX_HEADERS_FORM;
    r.m_form.Add({"dest_folder", nameUtf8});
    r.m_form.Add({"dest_path", parentUtf8});
    r.m_logDetail = L"(" + m.strFolder + L")(" + m.strName + L")";
    CDorviManGetResultJson parser(1);
    if (const int rc = r.Exchange(pContext, pCancel, parser))
        return rc;
    if (parser.m_bSuccess != 1) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXCreateFolder: NRX_PARSE_XML_FAIL(nParseResult=%d)(Result=%d)", 1,
                parser.m_bSuccess);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    switch (parser.m_nStatus) {
    case 0:
        *pStatus = 0;
        break;
    case kNameTaken:
        *pStatus = ERROR_ALREADY_EXISTS;
        break;
    case NRX_FILE_NO_EXIST:
        *pStatus = ERROR_PATH_NOT_FOUND;
        break;
    case NRX_FILE_NAME_TOO_LONG:
        *pStatus = ERROR_FILENAME_EXCED_RANGE;
        break;
    case NRX_PERMISSION_DENY:
        *pStatus = ERROR_ACCESS_DENIED;
        NRX_LOG(NRX_LOG_DETAIL, L"NRXCreateFolder(%s): (%s)(%s)ERROR_ACCESS_DENIED", r.m_host, m.strFolder,
                m.strName);
        break;
    default:
        NRX_LOG(NRX_LOG_DETAIL, L"NRXCreateFolder(%s): (%s)(%s)ERROR_UNKNOWN(%d)", r.m_host, m.strFolder,
                m.strName, parser.m_nStatus);
        break;
    }
    return 0;
}

int NRXSetFileTime(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR name,
                   LPCWSTR folder, DWORD dwLowDateTime, DWORD dwHighDateTime, int* pCancel, int* pStatus) {
    NRXRequest r(L"NRXSetFileTime", host, port);
    if (!pStatus || !Filled(folder) || !Filled(name) || !r.FromContext(pContext))
        return r.InvalidParameter();
    *pStatus = -1;
    // Whole seconds, truncated toward zero: a time before 1970 gives negative seconds.
    const int64_t seconds = FileTimeToUnixTime(
        static_cast<int64_t>((static_cast<uint64_t>(dwHighDateTime) << 32) | dwLowDateTime));

    const NRXTeamFolderMapping m = NRXMapTeamFolder(pContext, folder, name, false, false);
    const std::wstring sentFolder = m.bMapped ? m.strFolder : std::wstring(folder);
    std::string folderUtf8, nameUtf8, prefix;
    if (!NRXRequest::EncodeArgument(sentFolder, folderUtf8) ||
        !NRXRequest::EncodeArgument(m.strName, nameUtf8) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, TeamSlave(pContext, m), slaveId), prefix))
        return r.InvalidParameter();
    r.m_url = r.CgiRoot(pContext, prefix) +
              NRXFormatA("?func=stat&sid=%s&settime=1&mtime=%I64d&path=%s&file_total=1&file_name=%s", r.m_sid,
                         seconds, folderUtf8, nameUtf8);
    r.m_logDetail = L"(" + sentFolder + L")(" + m.strName + L")";
    CGetPathInfoJson parser;
    parser.m_strFileName = name;
    parser.m_dwFieldFlags = NRX_NODE_MODIFY_TIME;
    parser.m_dwListType = NRX_LIST_FILES | NRX_LIST_FOLDERS;
    if (const int rc = r.Exchange(pContext, pCancel, parser, 0, L"%s(%s:%d) %s"))
        return rc;
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus == NRX_PERMISSION_DENY) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXSetFileTime(%s:%d) NRX_PARSE_XML_FAIL Status(%d)", r.m_host, port,
                parser.m_nStatus);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    if (parser.m_vecNodeInfo.size() == 1) {
        if (parser.m_vecNodeInfo[0].llModifyTime == seconds) {
            *pStatus = 0;
        } else {
            NRX_LOG(NRX_LOG_DETAIL, L"NRXSetFileTime(%s:%d): ERROR_INVALID_ACCESS(%s)(%s)", r.m_host, port,
                    sentFolder, m.strName);
            *pStatus = ERROR_INVALID_ACCESS;
        }
        return 0;
    }
    NRX_LOG(NRX_LOG_DETAIL, L"NRXSetFileTime(%s:%d): ERROR_UNKNOWN Status(%d)(%s)(%s)", r.m_host, port,
            parser.m_nStatus, sentFolder, m.strName);
    // The NAS said nothing of the item, so the time is not confirmed.
    if (*pStatus == 0)
        *pStatus = -1;
    return 0;
}

int NRXGetUserHomePath(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR user, DWORD, LPCWSTR slaveId,
                       int* pCancel, LPWSTR lpHome) {
    NRXRequest r(L"NRXGetUserHomePath", host, port);
    if (!Filled(user) || !lpHome || !r.FromContext(pContext))
        return r.InvalidParameter();
    std::string userUtf8, prefix;
    if (!NRXRequest::EncodeArgument(user, userUtf8) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", slaveId), prefix))
        return r.InvalidParameter();
    r.m_url = r.CgiRoot(pContext, prefix) +
              NRXFormatA("?func=orvel_get_user_home&sid=%s&user=%s", r.m_sid, userUtf8);
    CGetUserHomePathJson parser;
    if (const int rc = r.Exchange(pContext, pCancel, parser, 0, L"%s(%s:%d) %s"))
        return rc;
    const std::wstring& home = parser.m_strHomePath;
    if (!home.empty() && home.size() < kHomeUnits) {
        wmemcpy(lpHome, home.c_str(), home.size());
        lpHome[home.size()] = 0;
    }
    return 0;
}
