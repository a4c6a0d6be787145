// The max-log requests and the sync-log request.
#include "NRXFrame.h"
#include "NRXSyncRequests.h"
#include "Text.h"

#include <cstring>

namespace {

// The sub folder as the NAS names it: a path under "/home/.Telva/" that is a team folder
// shared with the user becomes the team folder's own path (without a closing slash);
// any other path stays as the caller gave it.
std::wstring MapSubFolder(const NRXConnectionInfo* pInfo, LPCWSTR lpSubFolder) {
    const std::wstring given = lpSubFolder ? lpSubFolder : L"";
    const NRXTeamFolderMapping m = NRXMapTeamFolder(pInfo, given, std::wstring(), false, true);
    return m.bMapped ? m.strFolder : given;
}

// The client's status of a NAS error of the sync log; -1 for one the sessions do not
// tell apart.
int SyncLogStatus(int nasStatus) {
    switch (nasStatus) {
    case -21:
        return -21;
    case -4:
        return -11;
    case -17:
        return -16;
    case -20:
        return -17;
    case -25:
        return -19;
    case -26:
        return -20;
    default:
        return -1;
    }
}

} // namespace

int NRXTelvaGetMaxLog(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpFolder,
                      LPCWSTR lpSlaveID, int* pCancel, NRXMaxLogInfo* pMaxLogInfo, int* pStatus) {
    const wchar_t* kName = L"NRXTelvaGetMaxLog";
    NRXTelvaRequest first(kName, lpHost, nPort);
    if (!pMaxLogInfo || !pStatus)
        return first.InvalidParameter(first.m_invalidFormat);
    if (!first.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string folder;
    std::string prefix;
    if (!NRXRequestCore::EncodeArgument(lpFolder ? lpFolder : L"", folder) ||
        !NRXSlavePrefixForUrl(pInfo, lpSlaveID, prefix))
        return first.InvalidParameter(first.m_invalidFormat);
    pMaxLogInfo->llMaxLogIndex = -1;
    pMaxLogInfo->nSyncSignal = -1;
    *pStatus = -1;

    // The fast CGI is tried first when the NAS offers it; when it fails the plain CGI is
    // asked once. The record keeps its flag: only this call stops using it.
    bool fast = pInfo->bFastCGI != 0;
    int result = NRX_PARSE_XML_FAIL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pCancel && __atomic_load_n(pCancel, __ATOMIC_RELAXED))
            return result;
        NRXTelvaRequest r(kName, lpHost, nPort);
        if (!r.Open(pInfo))
            return NRX_PARSE_XML_INVALID_PARAMETER;
        const char* cgi = "cgi-bin/filemanager/utilRequest.cgi";
        std::string slave;
        if (pInfo->bSyncCGI) {
            cgi = fast ? "cgi-bin/telva/telvasrv.fcgi" : "cgi-bin/telva/telvasrv.cgi";
            slave = prefix;
        }
        r.m_headers = NRX_HEADERS_FORM;
        r.m_url = NRXFormatA("%s%s:%d/%s%s?func=orvel_get_max_log&sid=%s", NRXScheme(pInfo->bSSL),
                             r.m_hostUtf8, nPort, slave, cgi, r.m_sid);
        if (!folder.empty())
            r.m_url += "&folder=" + folder;

        CTelvaGetMaxLogJson parser;
        parser.m_nFolderCount = 0;
        result = r.Run(pInfo, pCancel, parser);
        if (result == 0) {
            *pStatus = parser.m_nStatus;
            if (parser.m_nStatus != 0) {
                r.Line(L": Get error status=%d", parser.m_nStatus);
                return 0;
            }
            if (parser.m_MaxLogs.size() == 1 && parser.m_MaxLogs[0].second != -1) {
                pMaxLogInfo->llMaxLogIndex = parser.m_MaxLogs[0].second;
                if (parser.m_llNotifyIndex >= 0)
                    pMaxLogInfo->llNotifyIndex = parser.m_llNotifyIndex;
                if (parser.m_llGlobalNotifyIndex >= 0)
                    pMaxLogInfo->llGlobalNotifyIndex = parser.m_llGlobalNotifyIndex;
                if (parser.m_nSyncSignal >= 0)
                    pMaxLogInfo->nSyncSignal = parser.m_nSyncSignal;
                if (parser.m_nSlowDownSeconds >= 0)
                    pMaxLogInfo->nSlowDownSeconds = parser.m_nSlowDownSeconds;
            }
            return 0;
        }
        if (!fast)
            break;
        NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): Use Fast CGI failed, Retry", kName, r.m_host, nPort);
        fast = false;
    }
    return result;
}

int NRXTelvaOrvelGetMaxLog(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                           int* pCancel, NRXFolderMaxLogList* pList, int* pStatus) {
    NRXTelvaRequest r(L"NRXTelvaOrvelGetMaxLog", lpHost, nPort);
    if (!pInfo || !pInfo->bSyncCGI || !pList || pList->unFolderCount < 1 || !pList->ppEntries || !pStatus)
        return r.InvalidParameter(r.m_invalidFormat);
    for (uint32_t i = 0; i < pList->unFolderCount; ++i)
        if (!pList->ppEntries[i])
            return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string prefix;
    if (!NRXSlavePrefixForUrl(pInfo, lpSlaveID, prefix))
        return r.InvalidParameter(r.m_invalidFormat);
    pList->llNotifyIndex = -1;
    pList->llGlobalNotifyIndex = -1;
    for (uint32_t i = 0; i < pList->unFolderCount; ++i)
        pList->ppEntries[i]->llMaxLogIndex = -1;
    *pStatus = -1;

    r.m_url = NRXFormatA("%s%s:%d/%scgi-bin/telva/telvasrv.cgi?func=orvel_get_max_log&sid=%s",
                         NRXScheme(pInfo->bSSL), r.m_hostUtf8, nPort, prefix, r.m_sid);
    r.m_post = true;
    r.m_hasForm = true;
    r.m_headers = NRX_HEADERS_FORM;
    r.m_logErrorCode = true;
    // The form's own escaping is the only escaping the folder paths get.
    for (uint32_t i = 0; i < pList->unFolderCount; ++i) {
        const NRXFolderMaxLogEntry* entry = pList->ppEntries[i];
        const size_t length = wcsnlen(entry->szFolderPath, NRX_FOLDER_PATH_CHARS);
        r.m_form.Add(
            {NRXFormatA("folder%d", i), win32::WideToUtf8(std::wstring(entry->szFolderPath, length))});
    }
    r.m_form.Add({"folder_number", NRXFormatA("%d", pList->unFolderCount)});

    CTelvaGetMaxLogJson parser;
    parser.m_nFolderCount = static_cast<int>(pList->unFolderCount);
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus != 0) {
        r.Line(L": Get error status=%d", parser.m_nStatus);
        return 0;
    }
    if (parser.m_llNotifyIndex >= 0)
        pList->llNotifyIndex = parser.m_llNotifyIndex;
    if (parser.m_llGlobalNotifyIndex >= 0)
        pList->llGlobalNotifyIndex = parser.m_llGlobalNotifyIndex;
    if (parser.m_nSyncSignal >= 0)
        pList->nSyncSignal = parser.m_nSyncSignal;
    if (parser.m_nSlowDownSeconds >= 0)
        pList->nSlowDownSeconds = parser.m_nSlowDownSeconds;
    for (const auto& [index, maxLog] : parser.m_MaxLogs)
        if (index >= 0 && static_cast<uint32_t>(index) < pList->unFolderCount && maxLog >= 0)
            pList->ppEntries[index]->llMaxLogIndex = maxLog;
    return 0;
}

int NRXTelvaGetSyncLog(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                       int64_t llLower, LPCWSTR lpSyncingFolder, LPCWSTR lpSubFolder, int* pCancel,
                       uint32_t* pCount, SyncLogInfo** ppEntries, int32_t* pEnd, int* pStatus) {
    NRXTelvaRequest r(L"NRXTelvaGetSyncLog", lpHost, nPort);
    if (!pCount || *pCount == 0 || *pCount > static_cast<uint32_t>(INT32_MAX) || !ppEntries || !pEnd ||
        !pStatus)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    const uint32_t capacity = *pCount;
    std::string syncing;
    std::string sub;
    std::string prefix;
    if (!NRXRequestCore::EncodeArgument(lpSyncingFolder ? lpSyncingFolder : L"", syncing) ||
        !NRXRequestCore::EncodeArgument(MapSubFolder(pInfo, lpSubFolder), sub) ||
        !NRXSlavePrefixForUrl(pInfo, lpSlaveID, prefix))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;

    const char* scheme = NRXScheme(pInfo->bSSL);
    const std::string lower = NRXFormatA("%I64d", llLower);
    const int number = static_cast<int>(capacity);
    if (pInfo->bSyncCGI) {
        if (syncing.empty())
            r.m_url = NRXFormatA("%s%s:%d/cgi-bin/telva/telvasrv.cgi?func=orvel_get_sync_log&sid=%s&lower=%s"
                                 "&number=%d&get_detail=1&sub_folder=%s",
                                 scheme, r.m_hostUtf8, nPort, r.m_sid, lower, number, sub);
        else
            r.m_url =
                NRXFormatA("%s%s:%d/%scgi-bin/telva/telvasrv.cgi?func=orvel_get_sync_log&sid=%s&lower=%s"
                           "&number=%d&syncing_folder=%s&get_detail=1&sub_folder=%s",
                           scheme, r.m_hostUtf8, nPort, prefix, r.m_sid, lower, number, syncing, sub);
    } else {
        if (syncing.empty())
            r.m_url = NRXFormatA("%s%s:%d/cgi-bin/filemanager/utilRequest.cgi?func=orvel_get_sync_log&sid=%s"
                                 "&lower=%s&number=%d&sub_folder=%s",
                                 scheme, r.m_hostUtf8, nPort, r.m_sid, lower, number, sub);
        else
            r.m_url = NRXFormatA("%s%s:%d/cgi-bin/filemanager/utilRequest.cgi?func=orvel_get_sync_log&sid=%s"
                                 "&lower=%s&number=%d&syncing_folder=%s&sub_folder=%s",
                                 scheme, r.m_hostUtf8, nPort, r.m_sid, lower, number, syncing, sub);
    }
    r.m_headers = NRX_HEADERS_FORM;

    CGetTelvaSyncLogJson parser;
    parser.m_nFieldMask = NRX_LOG_INFO_ALL;
    // One entry more than the capacity is enough to know the page does not fit.
    parser.m_unEntryLimit = capacity + 1;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (parser.m_nStatus != 0) {
        r.Line(L": error status = %d", parser.m_nStatus);
        *pStatus = SyncLogStatus(parser.m_nStatus);
        return 0;
    }
    *pEnd = parser.m_nEnd;
    *pCount = 0;
    if (parser.m_unEntriesRead > capacity) {
        r.Line(L": NRX_INSUFFICIENT_BUFFER");
        *pStatus = NRX_STATUS_INSUFFICIENT_BUFFER;
        return 0;
    }
    for (const SyncLogInfo& entry : parser.m_Entries) {
        SyncLogInfo* target = ppEntries[*pCount];
        if (!target) {
            r.Line(L": NRX_INSUFFICIENT_BUFFER");
            *pStatus = NRX_STATUS_INSUFFICIENT_BUFFER;
            return 0;
        }
        std::memcpy(target, &entry, sizeof(SyncLogInfo));
        ++*pCount;
    }
    *pStatus = 0;
    return 0;
}
