#include "NRXShareQueries.h"

#include "NRXFrame.h"
#include "NRXShareText.h"
#include "ShareStatusJson.h"
#include "TeamFolderJson.h"

#include <string>

using nrxshare::CgiRoot;

namespace {

// On the sync CGI a folder in the user's home sync folder is named from there.
const std::wstring kHomeSync = L"/home/.Telva/";

// Opens a request on the record with one output: false (logged, result 8) when it cannot
// go out.
bool OpenWith(NRXTelvaRequest& r, NRXConnectionInfo* pInfo, const int* pOutput) {
    if (!pOutput) {
        r.InvalidParameter(r.m_invalidFormat);
        return false;
    }
    if (!r.Open(pInfo))
        return false;
    r.m_headers = NRX_HEADERS_FORM;
    return true;
}

} // namespace

int DorviManGetRecycleBin(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel,
                          int* pbRecycleBin) {
    NRXTelvaRequest r(L"DorviManGetRecycleBin", lpHost, nPort);
    if (!OpenWith(r, pInfo, pbRecycleBin))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pbRecycleBin = 0;
    r.m_url = CgiRoot(r, pInfo) + NRXFormatA("?func=orvel_get_recycle_bin_status&sid=%s", r.m_sid);
    CGetRecycleBinJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result == 0)
        *pbRecycleBin = parser.m_bRecycleBinEnabled == 1 ? 1 : 0;
    return result;
}

int DorviManGetPolicy(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int* pPolicy) {
    NRXTelvaRequest r(L"DorviManGetPolicy", lpHost, nPort);
    if (!OpenWith(r, pInfo, pPolicy))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pPolicy = -1;
    r.m_url = CgiRoot(r, pInfo) + NRXFormatA("?func=orvel_get_policy&sid=%s", r.m_sid);
    CShareGetPolicyJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result == 0)
        *pPolicy = parser.m_nSharePolicy;
    return result;
}

int DorviManSetPolicy(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nPolicy, int* pCancel,
                      int* pStatus) {
    NRXTelvaRequest r(L"DorviManSetPolicy", lpHost, nPort);
    if (!OpenWith(r, pInfo, pStatus))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pStatus = -1;
    r.m_url =
        CgiRoot(r, pInfo) + NRXFormatA("?func=orvel_set_policy&share_policy=%d&sid=%s", nPolicy, r.m_sid);
    CShareJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    if (parser.m_bSuccess) {
        *pStatus = 0;
    } else {
        r.Line(L": ERROR_ACCESS_DENIED");
        *pStatus = ERROR_ACCESS_DENIED;
    }
    return 0;
}

int DorviManGetSharePath(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpShareID,
                         uint32_t unCapacity, int* pCancel, LPWSTR lpPath, int* pStatus) {
    NRXTelvaRequest r(L"DorviManGetSharePath", lpHost, nPort);
    std::string shareId;
    if (!lpShareID || !lpShareID[0] || !lpPath || unCapacity == 0)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!OpenWith(r, pInfo, pStatus))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (pInfo->bSyncCGI)
        return r.InvalidParameter(L"%s(%s:%d): Orvel CGI not supported");
    if (!nrxshare::PlainValue(lpShareID, shareId))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    r.m_url = nrxshare::UtilityCgiRoot(r, pInfo) +
              NRXFormatA("?func=orvel_get_share_path&sid=%s&share_id=%s", r.m_sid, shareId);
    CShareGetPathJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStatus = parser.m_nStatus;
    const std::wstring& path = parser.m_strSharePath;
    if (parser.m_nStatus != 0) {
        r.Line(L": Invalid Status (%s) (%d)", lpShareID, parser.m_nStatus);
    } else if (path.empty()) {
        r.Line(L": Invalid SharePath");
    } else if (path.size() >= unCapacity) {
        r.Line(L": ERROR_INSUFFICIENT_BUFFER");
        *pStatus = NRX_SHARE_PATH_TOO_LONG;
    } else {
        nrxshare::CopyOut(lpPath, path);
    }
    return 0;
}

int NRXGetTelvaShareFolderInformation(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpPath,
                                      int* pCancel, int* pNasStatus, int* pCheck,
                                      ShareFolderInfo* pFolderInfo) {
    NRXTelvaRequest r(L"NRXGetTelvaShareFolderInformation", lpHost, nPort);
    if (!lpPath || !lpPath[0] || !pNasStatus || !pCheck || !pFolderInfo)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!OpenWith(r, pInfo, pNasStatus))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pCheck = -1;
    *pFolderInfo = ShareFolderInfo();
    const std::wstring folder = lpPath;
    if (nrxshare::InReceivedTeamFolder(pInfo, folder)) {
        r.Line(L": Is recevier side team folder(%s)", folder);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    // Only the home sync folder itself is left out on the sync CGI: a "/.Telva/" further
    // down a path is part of the folder's name.
    std::wstring sent = folder;
    if (pInfo->bSyncCGI && sent.compare(0, kHomeSync.size(), kHomeSync) == 0)
        sent.erase(0, kHomeSync.size());
    std::string path;
    if (!nrxshare::EscapedValue(sent.c_str(), nrxshare::kLongBytes, path))
        return r.InvalidParameter(r.m_invalidFormat);
    r.m_url = CgiRoot(r, pInfo) +
              (pInfo->bSyncCGI ? NRXFormatA("?func=orvel_team_folder_get_info&sid=%s&path=%s", r.m_sid, path)
                               : NRXFormatA("?func=orvel_get_share_info&sid=%s&file=%s", r.m_sid, path));

    CGetTelvaShareFileInfoJson parser;
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pNasStatus = parser.m_nStatus;
    if (parser.m_nStatus != 0) {
        r.Line(L": (%s) invalid status (%d)", folder, parser.m_nStatus);
        return 0;
    }
    *pCheck = parser.m_nResultCode;
    if (parser.m_nResultCode != ERROR_INVALID_DATA) {
        pFolderInfo->event_id = parser.m_nEventID;
        pFolderInfo->file_exist = parser.m_bFileExist;
        pFolderInfo->share_id_status = parser.m_nShareIDStatus;
        pFolderInfo->event_status = parser.m_nEventStatus;
        pFolderInfo->orvel_type = parser.m_nOrvelType;
        pFolderInfo->share_id = parser.m_strShareID;
        pFolderInfo->nas_id = parser.m_strNasID;
    }
    return 0;
}
