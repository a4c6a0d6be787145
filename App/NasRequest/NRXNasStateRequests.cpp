// The NAS-status, quota, syncing-folder, system-sid and write-log requests.
#include "LastError.h"
#include "NRXFrame.h"
#include "NRXSyncRequests.h"
#include "ShareStatusJson.h"
#include "Text.h"

#include <cstring>
#include <new>

namespace {

// A text of a folder for a fixed field; false when it does not fit.
template <size_t N> bool FitText(WCHAR (&field)[N], const std::wstring& text) {
    return NRXCopyText(field, text);
}

} // namespace

int NRXTelvaGetNASStatus(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                         int nCheckDetail, int* pCancel, int* pStatus, NRXNASStatusInfo* pNASStatus) {
    NRXTelvaRequest r(L"NRXTelvaGetNASStatus", lpHost, nPort);
    if (!pStatus || !pNASStatus)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string prefix;
    if (!NRXSlavePrefixForUrl(pInfo, lpSlaveID, prefix))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    r.m_url = r.CgiRoot(pInfo, prefix) + NRXFormatA("?func=orvel_get_nas_status&sid=%s", r.m_sid);
    if (pInfo->bSyncCGI)
        r.m_url += NRXFormatA("&check_detail=%d", nCheckDetail);
    r.m_headers = NRX_HEADERS_FORM;

    CGetNASStatusJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStatus = parser.m_Info.nStatus;
    if (parser.m_Info.nStatus == 0)
        *pNASStatus = parser.m_Info;
    return 0;
}

int DorviManGetQuotaInformation(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                int bGetAll, int* pCancel, int* pQuotaEnabled, int64_t* pVolumeFreeSize,
                                int64_t* pVolumeTotalSize, uint32_t* pCount, UserQuotaEntry*** pppEntries,
                                int* pStatus) {
    NRXTelvaRequest r(L"DorviManGetQuotaInformation", lpHost, nPort, true);
    if (!pQuotaEnabled || !pVolumeFreeSize || !pVolumeTotalSize || !pCount || !pppEntries || !pStatus)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo, true))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string prefix;
    if (!NRXSlavePrefixForUrl(pInfo, lpSlaveID, prefix))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    *pQuotaEnabled = 0;
    *pVolumeFreeSize = 0;
    *pVolumeTotalSize = 0;
    *pCount = 0;
    *pppEntries = nullptr;
    r.m_url = r.CgiRoot(pInfo, prefix) +
              NRXFormatA("?func=orvel_get_quota_info&sid=%s%s", r.m_sid, bGetAll ? "&get_all=1" : "");
    r.m_headers = NRX_HEADERS_INFO;

    CGetUserQuotaJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (parser.m_nStatus != 0) {
        r.Line(L": ERROR_UNKNOWN (%d)", parser.m_nStatus);
        return 0;
    }
    *pVolumeFreeSize = parser.m_llVolumeFreeSize;
    *pVolumeTotalSize = parser.m_llVolumeTotalSize;
    *pQuotaEnabled = parser.m_bQuotaEnabled;
    if (parser.m_bQuotaEnabled && !parser.m_Entries.empty()) {
        auto** entries = new (std::nothrow) UserQuotaEntry*[parser.m_Entries.size()]();
        if (entries) {
            *pppEntries = entries;
            for (const UserQuotaEntry& from : parser.m_Entries) {
                auto* entry = new (std::nothrow) UserQuotaEntry(from);
                if (!entry)
                    break;
                // What is left of a quota that is used up is nothing, not unknown.
                entry->llAvailableSize = from.llQuotaSize > from.llUsedSize ? from.llAvailableSize : 0;
                entries[(*pCount)++] = entry;
            }
        }
    }
    *pStatus = 0;
    return 0;
}

int NRXTelvaGetNASSyncingolderList(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int bDetail,
                                   int bRefresh, int* pCancel, char** ppClientKey, int* pAdminGroup,
                                   uint32_t* pCount, NRXSyncingFolderInfo*** pppFolders) {
    NRXTelvaRequest r(L"NRXTelvaGetNASSyncingolderList", lpHost, nPort, true);
    if (!pCount || !pppFolders)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (pAdminGroup)
        *pAdminGroup = -1;
    *pCount = 0;
    *pppFolders = nullptr;

    std::string options = bDetail ? "&detail=1" : "";
    if (bRefresh)
        options += "&refresh=1";
    const bool cluster = pInfo->szSlaveID[0] != 0;
    const char* scheme = NRXScheme(pInfo->bSSL);
    if (cluster)
        r.m_url = NRXFormatA("%s%s:%d/cgi-bin/telva/telvasrv.cgi?func=orvel_get_cluster_node_list&sid=%s%s",
                             scheme, r.m_hostUtf8, nPort, r.m_sid, options);
    else
        r.m_url = r.CgiRoot(pInfo, std::string()) +
                  NRXFormatA("?func=orvel_get_syncing_folder_list&sid=%s%s", r.m_sid, options);
    r.m_headers = NRX_HEADERS_INFO;

    CGetSyncingFolderListJson plain;
    CGetClusterSyncingFolderListJson nodes;
    CGetSyncingFolderListBaseJson& parser =
        cluster ? static_cast<CGetSyncingFolderListBaseJson&>(nodes) : plain;
    r.m_pCancel = pCancel;
    r.Perform();
    r.CacheFoundProxy(pInfo);
    if (!r.Ok())
        return r.Failure(0);
    // The parse failure names the reply's status.
    if (parser.Parser(r.Body()) != 1) {
        if (r.Response().text.empty())
            r.Line(L" NRX_PARSE_XML_EMPTY_RESPONSE");
        else
            r.Line(L" NRX_PARSE_XML_FAIL(status=%d)", parser.m_nStatus);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }

    if (!parser.m_strClientKey.empty() && ppClientKey) {
        char* key = new (std::nothrow) char[parser.m_strClientKey.size() + 1];
        if (key) {
            std::memcpy(key, parser.m_strClientKey.c_str(), parser.m_strClientKey.size() + 1);
            *ppClientKey = key;
        }
    }
    if (pAdminGroup && parser.m_nAdminGroup != -1)
        *pAdminGroup = parser.m_nAdminGroup;
    if (parser.m_Items.empty()) {
        r.Line(L": SyncingFolderInfoList==0(status=%d)", parser.m_nStatus);
        return 0;
    }
    auto** folders = new (std::nothrow) NRXSyncingFolderInfo*[parser.m_Items.size()]();
    if (!folders) {
        r.Line(L": Failed to create buffer(%d)", static_cast<int>(GetLastError()));
        return 0;
    }
    *pppFolders = folders;
    for (const SyncingFolderItem& item : parser.m_Items) {
        auto* folder = new (std::nothrow) NRXSyncingFolderInfo();
        if (!folder) {
            r.Line(L": Failed to create buffer(%d)", static_cast<int>(GetLastError()));
            continue;
        }
        // A folder whose name, path or node does not fit its field is not listed: a cut
        // path would name another folder.
        if (!FitText(folder->szSlaveID, item.strSlaveID) || !FitText(folder->szHostName, item.strHostName) ||
            !FitText(folder->szName, item.strName) || !FitText(folder->szPath, item.strPath) ||
            !FitText(folder->szVolumePath, item.strVolumePath)) {
            r.Line(L": Folder text too long(%s)", item.strName.substr(0, 259));
            delete folder;
            continue;
        }
        if (!item.strFileKey.empty()) {
            folder->lpFileKey = new (std::nothrow) char[item.strFileKey.size() + 1];
            if (folder->lpFileKey)
                std::memcpy(folder->lpFileKey, item.strFileKey.c_str(), item.strFileKey.size() + 1);
        }
        folder->nPrivilege = item.nPrivilege;
        folder->nVolumeID = item.nVolumeID;
        folder->llUsedSize = item.llUsedSize;
        folder->llCapacity = item.llCapacity;
        folder->llFreeSize = item.llFreeSize;
        folder->bReadDeletable = item.bReadDeletable;
        folder->bVolumeLocked = item.bVolumeLocked;
        folder->bVolumeEncrypted = item.bVolumeEncrypted;
        folder->bLocked = item.bLocked;
        folder->bEncrypted = item.bEncrypted;
        folders[(*pCount)++] = folder;
        if (item.bReadDeletable)
            r.Line(L": Folder ReadWritable(%s)(%s)", item.strName, item.strPath);
        if (item.bLocked)
            r.Line(L": Folder bLock(%s)(%s)", item.strName, item.strPath);
        if (item.bVolumeLocked)
            r.Line(L": Folder bVolumeLock(%s)(%s)", item.strName, item.strPath);
        if (item.nPrivilege != 2)
            r.Log(NRX_LOG_ERROR, false, L"%s(%s:%d): Folder(%s)(%s)(%d)", r.m_function, r.m_host, nPort,
                  item.strName, item.strPath, item.nPrivilege);
    }
    return 0;
}

int NRXGetSystemSid(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int* pStatus,
                    uint32_t* pCapacity, LPWSTR lpSid) {
    NRXTelvaRequest r(L"NRXGetSystemSid", lpHost, nPort);
    // A cluster node has no system sid of its own.
    if (!pStatus || !pCapacity || *pCapacity == 0 || !lpSid || (pInfo && pInfo->szSlaveID[0]))
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pStatus = -1;
    r.m_url = r.CgiRoot(pInfo, std::string()) + NRXFormatA("?func=orvel_get_system_sid&sid=%s", r.m_sid);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_proxyAuthName = L"HTTP_STATUS_PROXY_AUTH_REQ";

    CGetSystemJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus != 0) {
        r.Line(L": get error status(%d)", parser.m_nStatus);
        return 0;
    }
    const std::wstring sid = parser.GetSid();
    if (sid.empty())
        return 0;
    if (sid.size() + 1 > *pCapacity) {
        *pCapacity = static_cast<uint32_t>(sid.size() + 1);
        *pStatus = NRX_STATUS_INSUFFICIENT_BUFFER;
        return 0;
    }
    sid.copy(lpSid, sid.size());
    lpSid[sid.size()] = 0;
    return 0;
}

int NRXWriteSyncLog(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, LPCWSTR lpFilePath,
                    int nAction, int* pStatus) {
    NRXTelvaRequest r(L"NRXWriteSyncLog", lpHost, nPort);
    if (!pInfo || !pInfo->bSyncCGI || !lpFilePath || !lpFilePath[0] || !pStatus ||
        (nAction != 4 && nAction != 10 && nAction != 14))
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string path;
    if (!NRXRequestCore::EncodeArgument(lpFilePath, path))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    r.m_url =
        NRXFormatA("%s%s:%d/cgi-bin/telva/telvasrv.cgi?func=orvel_write_log&sid=%s&filepath=%s&action=%d",
                   NRXScheme(pInfo->bSSL), r.m_hostUtf8, nPort, r.m_sid, path, nAction);
    r.m_headers = NRX_HEADERS_FORM;
    r.m_proxyAuthName = L"HTTP_STATUS_PROXY_AUTH_REQ";

    CShareJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (parser.m_nStatus == 1) {
        *pStatus = 0;
    } else {
        r.Line(L": get error status(%d)", parser.m_nStatus);
        *pStatus = NRXMapNASStatus(parser.m_nStatus);
    }
    return 0;
}

void NRXFreeUserQuotaList(uint32_t unCount, UserQuotaEntry** ppEntries) {
    if (!ppEntries)
        return;
    for (uint32_t i = 0; i < unCount; ++i)
        delete ppEntries[i];
    delete[] ppEntries;
}

void NRXFreeSyncingFolderList(uint32_t unCount, NRXSyncingFolderInfo** ppFolders) {
    if (!ppFolders)
        return;
    for (uint32_t i = 0; i < unCount; ++i) {
        if (ppFolders[i])
            delete[] ppFolders[i]->lpFileKey;
        delete ppFolders[i];
    }
    delete[] ppFolders;
}

void NRXFreeClientKey(char* lpClientKey) {
    delete[] lpClientKey;
}
