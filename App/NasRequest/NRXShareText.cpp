#include "NRXShareText.h"

#include "NRXShareToJson.h"
#include "Text.h"

#include <utility>

namespace nrxshare {

namespace {

const std::wstring kHomeSync = L"/home/.Telva/";

} // namespace

std::string SyncCgiRoot(const NRXTelvaRequest& r, const NRXConnectionInfo* pInfo) {
    return NRXFormatA("%s%s:%d/cgi-bin/telva/telvasrv.cgi", NRXScheme(pInfo->bSSL), r.m_hostUtf8, r.m_port);
}

std::string UtilityCgiRoot(const NRXTelvaRequest& r, const NRXConnectionInfo* pInfo) {
    return NRXFormatA("%s%s:%d/cgi-bin/filemanager/utilRequest.cgi", NRXScheme(pInfo->bSSL), r.m_hostUtf8,
                      r.m_port);
}

std::string CgiRoot(const NRXTelvaRequest& r, const NRXConnectionInfo* pInfo) {
    return pInfo->bSyncCGI ? SyncCgiRoot(r, pInfo) : UtilityCgiRoot(r, pInfo);
}

bool PlainValue(LPCWSTR text, std::string& out, size_t maxBytes) {
    const std::string utf8 = win32::WideToUtf8(text ? text : L"");
    out = NRXRequestCore::EscapeBytes(utf8);
    return utf8.size() <= maxBytes;
}

bool EscapedValue(LPCWSTR text, size_t limit, std::string& out) {
    return NRXRequestCore::EncodeArgument(text ? text : L"", out) && out.size() <= limit;
}

bool FormValue(LPCWSTR text, std::string& out) {
    out = win32::WideToUtf8(text ? text : L"");
    return out.size() <= kLongBytes;
}

void CopyOut(LPWSTR buffer, const std::wstring& text) {
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
}

void PostForm(NRXTelvaRequest& r, cpr::Payload form) {
    r.m_post = true;
    r.m_hasForm = true;
    r.m_form = std::move(form);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_proxyAuthSeparator = L" ";
}

int RunJob(NRXTelvaRequest& r, NRXConnectionInfo* pInfo, int* pCancel, LPWSTR lpProcessID, uint32_t capacity,
           int* pStatus, int* pNasStatus) {
    CShareToJson parser(&r.m_log);
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (pNasStatus)
        *pNasStatus = parser.m_nStatus;
    *pStatus = parser.m_bSuccess ? 0 : -1;
    const std::wstring& pid = parser.m_strPid;
    if (pid.empty()) {
        r.Line(L": Invalid ProcessID");
    } else if (pid.size() >= capacity) {
        r.Line(L": ERROR_INSUFFICIENT_BUFFER");
        *pStatus = ERROR_INSUFFICIENT_BUFFER;
    } else {
        CopyOut(lpProcessID, pid);
    }
    return 0;
}

bool InReceivedTeamFolder(const NRXConnectionInfo* pInfo, const std::wstring& folder) {
    if (!pInfo || !pInfo->bSyncCGI || pInfo->nTeamFolderCount <= 0 || !pInfo->lppOriPathList ||
        !pInfo->lppTeamFolderPathList)
        return false;
    std::wstring path = folder;
    if (path.empty() || path.back() != L'/')
        path += L'/';
    return path.compare(0, kHomeSync.size(), kHomeSync) == 0 && InListedHomePath(pInfo, path);
}

bool InListedHomePath(const NRXConnectionInfo* pInfo, const std::wstring& path) {
    if (!pInfo || !pInfo->lppOriPathList)
        return false;
    for (int i = 0; i < pInfo->nTeamFolderCount; ++i) {
        const LPCWSTR home = pInfo->lppOriPathList[i];
        if (!home || !home[0])
            continue;
        // A home path is listed with its final slash; one without it still names a whole
        // folder, never every folder whose name it begins.
        std::wstring team = home;
        if (team.back() != L'/')
            team += L'/';
        if (path.compare(0, team.size(), team) == 0)
            return true;
    }
    return false;
}

} // namespace nrxshare
