// The delete requests: one item, one item checked against the caller's profile of it, and
// several files of one folder with a result per file. All post "func=delete".
#include "NRXChange.h"
#include "NRXChangeSteps.h"

#include "NRXRequest.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "NRXTransferReplies.h"
#include "Text.h"

#include <string>

namespace {

// Folder, name and URL prefix of one path to delete.
struct DeleteTarget {
    std::wstring folder;
    std::wstring name;
    // The path the NAS checks the profile at: as given, or the mapped folder and the name.
    std::wstring itemPath;
    std::wstring teamSlaveID;
    bool teamFolderItself = false;
};

DeleteTarget SplitDeletePath(const NRXAuthContext* c, std::wstring path, bool translated) {
    DeleteTarget t;
    if (!translated && (path.empty() || path[0] != L'/'))
        path.insert(path.begin(), L'/');
    t.itemPath = path;
    const size_t slash = path.rfind(L'/');
    // A path whose only slash leads it is a share (or the root): no folder.
    if (slash == std::wstring::npos || slash == 0)
        return t;
    t.folder = path.substr(0, slash);
    t.name = path.substr(slash + 1);
    if (translated)
        return t;
    const NRXTeamFolderMapping m = NRXMapTeamFolder(c, t.folder, t.name, false, false);
    if (m.bMapped) {
        t.folder = m.strFolder;
        t.name = m.strName;
        t.teamFolderItself = m.bTeamFolderItself;
        t.teamSlaveID = m.strTeamSlaveID;
        t.itemPath = NRXJoinPath(t.folder, t.name);
    }
    return t;
}

// The delete URL with the form's first three fields; false when a text does not fit.
bool StartDeleteForm(NRXRequest& r, const NRXAuthContext* c, const DeleteTarget& t, LPCWSTR lpSlaveID) {
    std::string prefix, name, folder;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(c, t.teamSlaveID, lpSlaveID), prefix) ||
        !NRXFormValue(t.name, name) || !NRXFormValue(t.folder, folder))
        return false;
    NRXSetUpChangePost(r, c, prefix, NRXFormatA("?func=delete&sid=%s", r.m_sid));
    r.m_form.Add({"file_name", name});
    r.m_form.Add({"file_total", "1"});
    r.m_form.Add({"path", folder});
    return true;
}

// Sends the form and reads the reply: 0 with the mapped status when the NAS answered with
// a true success, else the failure's result (logged).
int SendDelete(NRXRequest& r, NRXAuthContext* c, int* pbCancel, int* pStatus) {
    if (const int rc = NRXSendChange(r, c, pbCancel))
        return rc;
    CDorviManGetResultJson reply(1);
    const int parsed = reply.Parser(r.Body());
    if (parsed != 1 || !reply.m_bSuccess) {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): NRX_PARSE_XML_FAIL nParseResult(%d) Result(%d)", r.m_function,
                r.m_host, r.m_port, parsed, reply.m_bSuccess);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    *pStatus = reply.m_nStatus;
    return 0;
}

int DeletePath(NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slave, LPCWSTR path, int* pbCancel,
               int* pOut, bool translated) {
    NRXRequest r(L"NRXDeletePath", host, port);
    if (!NRXHasSession(c) || !host || !host[0] || !path || !path[0] || !pOut) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePath(%s:%d) : NRX_PARSE_XML_INVALID_PARAMETER", r.m_host, port);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    if (!r.FromContext(c))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pOut = -1;
    const DeleteTarget t = SplitDeletePath(c, path, translated);
    if (t.folder.empty() || t.name.empty()) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePath(%s:%d): ERROR_ACCESS_DENIED(%s)", r.m_host, port, path);
        return ERROR_ACCESS_DENIED;
    }
    if (!StartDeleteForm(r, c, t, slave))
        return r.InvalidParameter();
    r.m_logDetail = std::wstring(L"(") + path + L")";

    int status = -1;
    if (const int rc = SendDelete(r, c, pbCancel, &status))
        return rc;
    // Only a plain success deletes; a verdict the table does not know (quota, a lost
    // session, an illegal name) is no success.
    switch (status) {
    case 0:
        *pOut = 0;
        break;
    case NRX_PERMISSION_DENY:
        *pOut = ERROR_ACCESS_DENIED;
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePath(%s:%d): ERROR_ACCESS_DENIED(%s)", r.m_host, port, path);
        break;
    case NRX_STATUS_FAILED:
        *pOut = ERROR_FILE_NOT_FOUND;
        break;
    case NRX_FILE_NO_EXIST:
        *pOut = ERROR_PATH_NOT_FOUND;
        break;
    default:
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePath(%s:%d): ERROR_UNKNOWN(%s)(%d)", r.m_host, port, path, status);
        break;
    }
    return 0;
}

} // namespace

bool NRXHasSession(const NRXAuthContext* c) {
    return c && c->lpSid && c->lpSid[0];
}

bool NRXFormValue(const std::wstring& text, std::string& out) {
    out = win32::WideToUtf8(text);
    return out.size() <= 2047;
}

void NRXSetUpChangePost(NRXRequest& r, const NRXAuthContext* c, const std::string& slavePrefix,
                        const std::string& query) {
    r.m_url = r.CgiRoot(c, slavePrefix) + query;
    r.m_post = true;
    r.m_hasForm = true;
    r.m_headers = NRX_HEADERS_FORM;
}

int NRXSendChange(NRXRequest& r, NRXAuthContext* c, int* pbCancel) {
    r.m_pCancel = pbCancel;
    r.Perform();
    r.CacheFoundProxy(c);
    return r.Ok() ? 0 : r.Failure(NRX_CHECK_408);
}

bool NRXIsProfileFailure(int status) {
    return status <= NRX_ERR_PROFILE_FILE_EXISTENCE && status >= NRX_ERR_PROFILE_FILE_EXISTENCE - 3;
}

std::wstring NRXJoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'/')
        return folder + name;
    return folder + L"/" + name;
}

int NRXDeletePath(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpPath,
                  int* pbCancel, int* pOut) {
    return DeletePath(pContext, lpHost, nPort, lpSlaveID, lpPath, pbCancel, pOut, false);
}

int NRXDeleteTranslatedPath(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            LPCWSTR lpPath, int* pbCancel, int* pOut) {
    return DeletePath(pContext, lpHost, nPort, lpSlaveID, lpPath, pbCancel, pOut, true);
}

int NRXDeletePathwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                  LPCWSTR lpPath, int64_t ftLastWrite, int64_t llSize, int bFolder,
                                  int bSecondAttempt, int* pbCancel, int* pOut) {
    NRXRequest r(L"NRXDeletePathwithCheckProfile", lpHost, nPort);
    const int64_t seconds = FileTimeToUnixTime(ftLastWrite);
    if (!NRXHasSession(pContext) || !lpHost || !lpHost[0] || !lpPath || !lpPath[0] || !pOut || seconds == 0) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePathwithCheckProfile(%s:%d) : NRX_PARSE_XML_INVALID_PARAMETER",
                r.m_host, nPort);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pOut = -1;
    const DeleteTarget t = SplitDeletePath(pContext, lpPath, false);
    if (t.teamFolderItself) {
        NRX_LOG(NRX_LOG_DETAIL,
                L"NRXDeletePathwithCheckProfile: Not support to delete team folder root folder(%s)", lpPath);
        *pOut = ERROR_NOT_SUPPORTED;
        return NRX_PARSE_XML_FAIL;
    }
    if (t.folder.empty() || t.name.empty()) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePathwithCheckProfile(%s:%d): ERROR_ACCESS_DENIED(%s)", r.m_host,
                nPort, lpPath);
        return ERROR_ACCESS_DENIED;
    }
    std::string itemPath;
    if (!StartDeleteForm(r, pContext, t, lpSlaveID) || !NRXFormValue(t.itemPath, itemPath))
        return r.InvalidParameter();
    r.m_form.Add({"check_orvel_file_profile", "1"});
    r.m_form.Add({"check_orvel_file_path", itemPath});
    r.m_form.Add({"check_orvel_file_exist", "1"});
    if (bFolder) {
        r.m_form.Add({"check_orvel_file_type", "1"});
        if (bSecondAttempt)
            r.m_form.Add({"clean_thumb", "1"});
    } else {
        r.m_form.Add({"check_orvel_file_type", "0"});
        r.m_form.Add({"check_orvel_file_size", std::to_string(llSize)});
        r.m_form.Add({"check_orvel_file_time", std::to_string(seconds)});
    }
    r.m_logDetail = std::wstring(L"(") + lpPath + L")";

    int status = -1;
    if (const int rc = SendDelete(r, pContext, pbCancel, &status))
        return rc;
    if (status == 0) {
        *pOut = 0;
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePathwithCheckProfile(%s:%d): (%s) success", r.m_host, nPort,
                lpPath);
        return 0;
    }
    NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePathwithCheckProfile(%s:%d): (%s) (dwResult=%d) failed", r.m_host,
            nPort, lpPath, status);
    if (status == NRX_PERMISSION_DENY) {
        *pOut = ERROR_ACCESS_DENIED;
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePathwithCheckProfile(%s:%d): ERROR_ACCESS_DENIED(%s)", r.m_host,
                nPort, lpPath);
    } else if (NRXIsProfileFailure(status)) {
        if (bFolder && status == NRX_ERR_PROFILE_FILE_EXISTENCE) {
            *pOut = ERROR_PATH_NOT_FOUND;
            NRX_LOG(NRX_LOG_DETAIL,
                    L"NRXDeletePathwithCheckProfile(%s:%d): NRX_ERR_PROFILE_FILE_EXISTENCE(%s)", r.m_host,
                    nPort, lpPath);
        } else {
            *pOut = ERROR_INVALID_DATA;
            NRX_LOG(NRX_LOG_DETAIL, L"NRXDeletePathwithCheckProfile(%s:%d): ERROR_INVALID_DATA(%s)(%d)",
                    r.m_host, nPort, lpPath, status);
        }
    }
    return 0;
}

int NRXTelvaDeleteMultiPartPathwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                                LPCWSTR lpSlaveID, NRXMultiPartItem** ppItems,
                                                unsigned nCount, LPCWSTR lpFolder, int* pbCancel,
                                                int* pStatus) {
    NRXRequest r(L"NRXTelvaDeleteMultiPartPathwithCheckProfile", lpHost, nPort);
    if (!NRXHasSession(pContext) || !lpHost || !lpHost[0] || !ppItems || nCount == 0 || !pStatus ||
        !lpFolder || !lpFolder[0]) {
        NRX_LOG(NRX_LOG_DETAIL,
                L"NRXTelvaDeleteMultiPartPathwithCheckProfile(%s)(%s): NRX_PARSE_XML_INVALID_PARAMETER",
                r.m_host, lpFolder ? lpFolder : L"");
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    if (!r.FromContext(pContext))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pStatus = -1;
    std::wstring folder = lpFolder;
    if (folder[0] != L'/')
        folder.insert(folder.begin(), L'/');
    std::wstring teamSlave;
    const NRXTeamFolderMapping m = NRXMapTeamFolder(pContext, folder, L"", false, true);
    if (m.bMapped) {
        folder = m.strFolder;
        teamSlave = m.strTeamSlaveID;
        if (folder.empty()) {
            NRX_LOG(
                NRX_LOG_DETAIL,
                L"NRXTelvaDeleteMultiPartPathwithCheckProfile(%s): Not support to delete team folder root "
                L"folder(%s)",
                r.m_host, lpFolder);
            return NRX_PARSE_XML_FAIL;
        }
    }

    std::string prefix, folderUtf8;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, teamSlave, lpSlaveID), prefix) ||
        !NRXFormValue(folder, folderUtf8))
        return r.InvalidParameter();
    std::vector<NRXMultiPartItem*> taking;
    std::vector<std::string> names;
    for (unsigned i = 0; i < nCount; ++i) {
        NRXMultiPartItem* item = ppItems[i];
        if (!item)
            continue;
        item->nResult = -1;
        const std::wstring name(item->szName, wcsnlen(item->szName, sizeof(item->szName) / sizeof(WCHAR)));
        if (name.empty())
            continue;
        std::string utf8;
        if (!NRXFormValue(name, utf8))
            return r.InvalidParameter();
        taking.push_back(item);
        names.push_back(utf8);
    }
    if (taking.empty())
        return r.InvalidParameter();

    NRXSetUpChangePost(r, pContext, prefix, NRXFormatA("?func=delete&sid=%s", r.m_sid));
    for (const auto& name : names)
        r.m_form.Add({"file_name", name});
    r.m_form.Add({"file_total", std::to_string(names.size())});
    for (size_t i = 0; i < taking.size(); ++i)
        r.m_form.Add({"file_exist", "1"});
    for (size_t i = 0; i < taking.size(); ++i)
        r.m_form.Add({"file_type", "0"});
    r.m_form.Add({"path", folderUtf8});
    for (const NRXMultiPartItem* item : taking)
        r.m_form.Add({"file_size", std::to_string(item->llSize)});
    for (const NRXMultiPartItem* item : taking)
        r.m_form.Add({"file_time", std::to_string(FileTimeToUnixTime(item->ftLastWrite))});
    r.m_logDetail = L"(" + folder + L")";

    if (const int rc = NRXSendChange(r, pContext, pbCancel))
        return rc;
    CGetUploadMultiPartResultJson reply;
    const int parsed = reply.Parser(r.Body());
    if (parsed != 1) {
        NRX_LOG(
            NRX_LOG_DETAIL,
            L"NRXTelvaDeleteMultiPartPathwithCheckProfile(%s:%d): NRX_PARSE_XML_FAIL nParseResult(%s)(%d)",
            r.m_host, nPort, folder, parsed);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    *pStatus = reply.m_nStatus;
    if (reply.m_nStatus != 0) {
        NRX_LOG(NRX_LOG_DETAIL,
                L"NRXTelvaDeleteMultiPartPathwithCheckProfile(%s:%d): get error status(%s)(%d)", r.m_host,
                nPort, folder, reply.m_nStatus);
        return 0;
    }
    int deleted = 0;
    for (NRXMultiPartItem* item : taking) {
        const NRXUploadFileEntry* entry = reply.FindEntry(item->szName);
        if (!entry)
            continue;
        item->nResult = entry->nStatus;
        if (entry->nStatus == 0) {
            ++deleted;
            NRX_LOG(NRX_LOG_DETAIL,
                    L"NRXTelvaDeleteMultiPartPathwithCheckProfile(%s:%d): delete successfully(%s)(%s)",
                    r.m_host, nPort, folder, item->szName);
        } else {
            NRX_LOG(NRX_LOG_DETAIL,
                    L"NRXTelvaDeleteMultiPartPathwithCheckProfile(%s:%d): delete failed(%s)(%s)(%d)",
                    r.m_host, nPort, folder, item->szName, entry->nStatus);
        }
    }
    if (deleted > 0)
        NRX_LOG(NRX_LOG_ERROR,
                L"NRXTelvaDeleteMultiPartPathwithCheckProfile(%s:%d): delete files (%d) in (%s)", r.m_host,
                nPort, deleted, folder);
    return 0;
}
