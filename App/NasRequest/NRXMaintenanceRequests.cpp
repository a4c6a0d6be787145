#include "NRXMaintenanceRequests.h"

#include "ConfigJson.h"
#include "NRXFrame.h"
#include "NRXShareText.h"
#include "NRXSyncRequests.h"
#include "ShareStatusJson.h"
#include "Text.h"
#include "Win32.h"

#include <memory>
#include <new>
#include <string>

namespace {

// The password's UTF-8 form is at most this long.
constexpr size_t kPasswordUtf8Max = 765;

// Whether the recycle-bin item lies in a team folder shared with this user: its place in
// the home folder (the recycle bin's "/@Recycle" taken out) is inside a team folder's
// original path. Only a whole path component matches, so "Team1" never claims "Team10".
bool InReceivedTeamFolder(const NRXConnectionInfo* pInfo, const std::wstring& folder,
                          const std::wstring& file) {
    if (!pInfo->bSyncCGI || pInfo->nTeamFolderCount <= 0 || !pInfo->lppOriPathList)
        return false;
    std::wstring full = folder;
    if (full.empty() || full.back() != L'/')
        full += L'/';
    full += file;
    if (full.back() != L'/')
        full += L'/';
    static const std::wstring kHomeRecycle = L"/home/@Recycle/";
    if (full.size() > 22 && full.compare(0, kHomeRecycle.size(), kHomeRecycle) == 0)
        full.erase(5, 9); // "/@Recycle"
    return nrxshare::InListedHomePath(pInfo, full);
}

} // namespace

int NRXTrashRecovery(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                     LPCWSTR lpRecycleFolder, LPCWSTR lpFileName, int* pCancel, LPWSTR lpProcessID,
                     uint32_t unSize, int* pStatus) {
    NRXTelvaRequest r(L"NRXTrashRecovery", lpHost, nPort);
    if (!lpRecycleFolder || !lpRecycleFolder[0] || !lpFileName || !lpFileName[0] || !lpProcessID ||
        unSize == 0 || !pStatus)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string folder;
    std::string file;
    std::string prefix;
    if (!NRXRequestCore::EncodeArgument(lpRecycleFolder, folder) ||
        !NRXRequestCore::EncodeArgument(lpFileName, file) || !NRXSlavePrefixForUrl(pInfo, lpSlaveID, prefix))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    if (InReceivedTeamFolder(pInfo, lpRecycleFolder, lpFileName)) {
        r.Line(L": Receiver team folder not support recovery file(path=%s)(file=%s)", lpRecycleFolder,
               lpFileName);
        return NRX_PARSE_XML_FAIL;
    }

    // The prefix goes only into the sync CGI's URL (CgiRoot leaves it out elsewhere).
    r.m_url = r.CgiRoot(pInfo, prefix) +
              NRXFormatA("?func=trash_recovery&sid=%s&source_file=%s&mode=%d&source_total=1&source_path=%s",
                         r.m_sid, file, 0, folder);
    r.m_headers = NRX_HEADERS_FORM;
    const std::wstring proxyLine =
        NRXFormatW(L"HTTP_STATUS_PROXY_AUTH_REQ(path=%s)(file=%s)", lpRecycleFolder, lpFileName);
    r.m_proxyAuthName = proxyLine.c_str();

    CGetTrashRecoveryJson parser;
    r.m_pCancel = pCancel;
    r.Perform();
    r.CacheFoundProxy(pInfo);
    if (!r.Ok())
        return r.Failure(0);
    if (parser.Parser(r.Body()) != 1) {
        r.Line(L" %s(path=%s)(file=%s)",
               r.Response().text.empty() ? L"NRX_PARSE_XML_EMPTY_RESPONSE" : L"NRX_PARSE_XML_FAIL",
               lpRecycleFolder, lpFileName);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    *pStatus = parser.m_nStatus;
    const std::wstring pid = parser.GetProcessID();
    if (pid.size() < unSize) {
        pid.copy(lpProcessID, pid.size());
        lpProcessID[pid.size()] = 0;
    } else {
        r.Line(L": NRX_INSUFFICIENT_BUFFER(path=%s)(file=%s)", lpRecycleFolder, lpFileName);
        *pStatus = NRX_STATUS_INSUFFICIENT_BUFFER;
    }
    return 0;
}

int NRXGetMoveProgress(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpName,
                       int nPid, int* pCancel, int* pOut) {
    constexpr DWORD kPollMs = 200;
    constexpr int kStatusNotFound = -4;
    NRXTelvaRequest check(L"NRXGetMoveProgress", lpHost, nPort);
    if (!lpName || !lpName[0] || nPid <= 0 || !pOut)
        return check.InvalidParameter(check.m_invalidFormat);
    if (!check.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string prefix;
    if (!NRXSlavePrefixForUrl(pInfo, lpSlaveID, prefix))
        return check.InvalidParameter(check.m_invalidFormat);
    *pOut = -1;
    int result = NRX_PARSE_XML_FAIL;
    int missingLeft = 3;
    int lastPercent = 0;
    bool moving = false;
    ULONGLONG unchangedSince = 0;
    while (!(pCancel && *pCancel)) {
        NRXTelvaRequest r(L"NRXGetMoveProgress", lpHost, nPort);
        if (!r.Open(pInfo))
            return NRX_PARSE_XML_INVALID_PARAMETER;
        r.m_url = r.CgiRoot(pInfo, prefix) + NRXFormatA("?func=get_move_status&sid=%s&pid=%d", r.m_sid, nPid);
        CMoveJobStatusJson reply;
        reply.m_strFileName = lpName;
        result = r.Run(pInfo, pCancel, reply);
        if (result != 0)
            return result;
        if (reply.m_nStatus != 0) {
            r.Line(L": GetStatus failed(%s)(%d)", lpName, reply.m_nStatus);
            *pOut = reply.m_nStatus == kStatusNotFound ? ERROR_PATH_NOT_FOUND : -1;
            return 0;
        }
        if (reply.m_nPercent == 100) {
            *pOut = 0;
            return 0;
        }
        if (reply.m_nPercent == -1) {
            r.Line(L": ERROR_PATH_NOT_FOUND(%s)(%d)", lpName, missingLeft);
            *pOut = ERROR_PATH_NOT_FOUND;
            if (missingLeft-- <= 0)
                return 0;
        } else {
            // A job that stops moving is given up rather than followed for ever.
            const ULONGLONG now = GetTickCount64();
            if (!moving || reply.m_nPercent != lastPercent) {
                moving = true;
                lastPercent = reply.m_nPercent;
                unchangedSince = now;
            } else if (now - unchangedSince >= kMoveJobStallMs) {
                r.Line(L": (%s) still at %d%%", lpName, lastPercent);
                *pOut = -1;
                return NRX_PARSE_XML_FAIL;
            }
        }
        Sleep(kPollMs);
    }
    return result;
}

int NRXFixTeamFolderLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int nEventType,
                         LPCWSTR lpTeamFolderPath, int* pFixed) {
    NRXTelvaRequest r(L"NRXFixTeamFolderLink", lpHost, nPort);
    if (!lpTeamFolderPath || !lpTeamFolderPath[0] || !pFixed)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    const int expected = pInfo->bSyncCGI ? NRX_FIX_LINK_EVENT_SYNC_CGI : NRX_FIX_LINK_EVENT_WEB_FILE_MANAGER;
    if (nEventType != expected) {
        r.Line(L": Invalid event type(%d)(%d)", pInfo->bSyncCGI, nEventType);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    std::string path;
    if (!NRXRequestCore::EncodeArgument(lpTeamFolderPath, path))
        return r.InvalidParameter(r.m_invalidFormat);
    r.m_url =
        r.CgiRoot(pInfo, std::string()) + NRXFormatA("?func=orvel_fix_team_folder_link&sid=%s&path=%s%s",
                                                     r.m_sid, path, pInfo->bSyncCGI ? "&type=4" : "");
    r.m_headers = NRX_HEADERS_FORM;
    r.m_proxyAuthName = L"HTTP_STATUS_PROXY_AUTH_REQ";

    CShareJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (parser.m_bSuccess == 1 && parser.m_nStatus == 1) {
        r.Line(L": Team folder link had been fixed(%s)", lpTeamFolderPath);
        *pFixed = 1;
    }
    return 0;
}

int NRXAuthConfigPassword(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpPassword,
                          int* pCancel, int* pStatus, int* pVerdict) {
    NRXTelvaRequest r(L"NRXAuthConfigPassword", lpHost, nPort);
    if (!lpPassword || !pStatus || !pVerdict)
        return r.InvalidParameter(r.m_invalidFormat);
    const std::string utf8 = win32::WideToUtf8(lpPassword);
    if (utf8.size() > kPasswordUtf8Max || !r.Open(pInfo))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    *pVerdict = -1;
    std::unique_ptr<char[]> base64(new (std::nothrow) char[(utf8.size() + 2) / 3 * 4 + 1]);
    if (!base64)
        return r.InvalidParameter(r.m_invalidFormat);
    NRXBase64Encode(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), base64.get());
    // Escaped, a '+' of the base64 text reaches the NAS as itself rather than as a blank.
    const std::string password = NRXRequestCore::EscapeComponent(win32::Utf8ToWide(base64.get()));
    r.m_url = r.CgiRoot(pInfo, std::string()) +
              NRXFormatA("?func=orvel_auth_config_password&sid=%s&password=%s", r.m_sid, password);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_proxyAuthName = L"HTTP_STATUS_PROXY_AUTH_REQ";

    CAuthConfigPasswordJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus == 0)
        *pVerdict = parser.m_nAuthResult;
    else
        r.Line(L": get error status(%d)", parser.m_nStatus);
    return 0;
}
