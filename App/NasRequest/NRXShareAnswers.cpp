#include "NRXShareAnswers.h"

#include "NRXFrame.h"
#include "NRXShareText.h"
#include "ShareStatusJson.h"
#include "Text.h"

#include <string>
#include <utility>

using nrxshare::CgiRoot;
using nrxshare::PlainValue;

namespace {

const std::wstring kHomePrefix = L"/home/";

// The query of an answer after the CGI: on the sync CGI "orvel_team_folder_<verb>_share"
// with the share (and the display name the user accepts it under), else
// "orvel_<verb>_share" with the event. False (logged) when a text does not fit or a
// needed one is missing.
bool AnswerQuery(NRXTelvaRequest& r, const NRXConnectionInfo* pInfo, const char* verb, LPCWSTR lpNasID,
                 LPCWSTR lpShareID, int nEventID, const LPCWSTR* lpDisplayName) {
    if (!pInfo->bSyncCGI) {
        r.m_url = CgiRoot(r, pInfo) +
                  NRXFormatA("?func=orvel_%s_share&sid=%s&event_id=%d", verb, r.m_sid, nEventID);
        return true;
    }
    std::string shareId, nasId, displayName;
    if (!lpShareID || !lpShareID[0] || !PlainValue(lpShareID, shareId) || !PlainValue(lpNasID, nasId))
        return false;
    std::string query = NRXFormatA("?func=orvel_team_folder_%s_share&sid=%s", verb, r.m_sid);
    if (lpDisplayName) {
        if (!*lpDisplayName || !(*lpDisplayName)[0] ||
            !nrxshare::EscapedValue(*lpDisplayName, nrxshare::kShortBytes, displayName))
            return false;
        query += NRXFormatA("&display_name=%s", displayName);
    }
    query += NRXFormatA("&share_id=%s", shareId);
    if (!nasId.empty())
        query += NRXFormatA("&nas_id=%s", nasId);
    r.m_url = CgiRoot(r, pInfo) + query;
    return true;
}

// Sends an answer and reads its reply into the parser: the frame's result, or 8 (logged,
// nothing sent) when the record or a text cannot go out. The status is -1 from the checks
// on.
int SendAnswer(NRXTelvaRequest& r, NRXConnectionInfo* pInfo, const char* verb, LPCWSTR lpNasID,
               LPCWSTR lpShareID, int nEventID, const LPCWSTR* lpDisplayName, int* pCancel, int* pStatus,
               CShareJson& parser) {
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!AnswerQuery(r, pInfo, verb, lpNasID, lpShareID, nEventID, lpDisplayName))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    r.m_headers = NRX_HEADERS_FORM;
    return r.Run(pInfo, pCancel, parser);
}

// Declining and leaving: status 0 for the NAS's 0, else its line and -1.
int Refuse(const wchar_t* function, const char* verb, const wchar_t* errorLine, NRXConnectionInfo* pInfo,
           LPCWSTR lpHost, int nPort, LPCWSTR lpNasID, LPCWSTR lpShareID, int nEventID, int* pCancel,
           int* pStatus) {
    NRXTelvaRequest r(function, lpHost, nPort);
    if (!pStatus)
        return r.InvalidParameter(r.m_invalidFormat);
    CShareJson parser;
    const int result =
        SendAnswer(r, pInfo, verb, lpNasID, lpShareID, nEventID, nullptr, pCancel, pStatus, parser);
    if (result != 0)
        return result;
    if (parser.m_nStatus == 0)
        *pStatus = 0;
    else
        r.Line(errorLine, parser.m_nStatus);
    return 0;
}

} // namespace

int DorviManShareTo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, uint32_t unTargetCount,
                    LPCWSTR* lppTargetNames, LPCWSTR lpFile, uint32_t unCapacity, int* pCancel,
                    LPWSTR lpProcessID, int* pNasStatus, int* pStatus) {
    NRXTelvaRequest r(L"DorviManShareTo", lpHost, nPort);
    if (!pStatus || !pNasStatus || !lppTargetNames || unTargetCount == 0 || !lpFile || !lpFile[0] ||
        !lpProcessID || unCapacity == 0)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    // The NAS takes a path in a home folder without its leading slash.
    const std::wstring file = lpFile;
    const bool inHome = file.size() >= kHomePrefix.size() &&
                        win32::EqualsNoCase(file.substr(0, kHomePrefix.size()), kHomePrefix);
    std::string sid, path;
    if (!nrxshare::FormValue(pInfo->lpSid, sid) || !nrxshare::FormValue(inHome ? lpFile + 1 : lpFile, path))
        return r.InvalidParameter(r.m_invalidFormat);
    cpr::Payload form{{"sid", sid}, {"target_number", NRXFormatA("%u", unTargetCount)}, {"file", path}};
    for (uint32_t i = 0; i < unTargetCount; ++i) {
        std::string name;
        if (!nrxshare::FormValue(lppTargetNames[i], name))
            return r.InvalidParameter(r.m_invalidFormat);
        form.Add({NRXFormatA("target_name%u", i), name});
    }
    *pStatus = -1;
    *pNasStatus = -1;
    // A folder someone shared with this user is theirs to share.
    if (nrxshare::InReceivedTeamFolder(pInfo, file)) {
        r.Line(L": Is recevier side team folder(%s)", file);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    r.m_url =
        CgiRoot(r, pInfo) + (pInfo->bSyncCGI ? "?func=orvel_team_folder_share_to" : "?func=orvel_share_to");
    nrxshare::PostForm(r, std::move(form));
    return nrxshare::RunJob(r, pInfo, pCancel, lpProcessID, unCapacity, pStatus, pNasStatus);
}

int DorviManAcceptShare(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID,
                        LPCWSTR lpShareID, int nEventID, LPCWSTR lpDisplayName, int* pCancel, LPWSTR lpPath,
                        int* pStatus) {
    NRXTelvaRequest r(L"DorviManAcceptShare", lpHost, nPort);
    if (!pStatus || !lpPath)
        return r.InvalidParameter(r.m_invalidFormat);
    CShareJson parser;
    const int result = SendAnswer(r, pInfo, "accept", lpNasID, lpShareID, nEventID, &lpDisplayName, pCancel,
                                  pStatus, parser);
    if (result != 0)
        return result;
    if (parser.m_nStatus != 0) {
        r.Line(L": Get error code(%d)", parser.m_nStatus);
        *pStatus = NRXMapNASStatus(parser.m_nStatus);
        return 0;
    }
    // The reply's file is at most 2047 characters, so it fits the path buffer.
    nrxshare::CopyOut(lpPath, parser.GetFile());
    *pStatus = 0;
    return 0;
}

int DorviManDenyShare(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID, LPCWSTR lpShareID,
                      int nEventID, int* pCancel, int* pStatus) {
    return Refuse(L"DorviManDenyShare", "deny", L": get error code = %d", pInfo, lpHost, nPort, lpNasID,
                  lpShareID, nEventID, pCancel, pStatus);
}

int DorviManLeaveShare(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID,
                       LPCWSTR lpShareID, int nEventID, int* pCancel, int* pStatus) {
    return Refuse(L"DorviManLeaveShare", "leave", L": get error code=%d", pInfo, lpHost, nPort, lpNasID,
                  lpShareID, nEventID, pCancel, pStatus);
}

int DorviManUnshare(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID, LPCWSTR lpShareID,
                    uint32_t unCapacity, int* pCancel, LPWSTR lpProcessID, int* pStatus) {
    NRXTelvaRequest r(L"DorviManUnshare", lpHost, nPort);
    std::string shareId, nasId;
    if (!pStatus || !lpShareID || !lpShareID[0] || !lpProcessID || unCapacity == 0)
        return r.InvalidParameter(r.m_invalidFormat);
    if (!r.Open(pInfo))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    if (!PlainValue(lpShareID, shareId) || !PlainValue(lpNasID, nasId))
        return r.InvalidParameter(r.m_invalidFormat);
    *pStatus = -1;
    if (pInfo->bSyncCGI)
        r.m_url =
            CgiRoot(r, pInfo) + NRXFormatA("?func=orvel_team_folder_unshare_ex&sid=%s&share_id=%s%s", r.m_sid,
                                           shareId, nasId.empty() ? std::string() : "&nas_id=" + nasId);
    else
        r.m_url = CgiRoot(r, pInfo) + NRXFormatA("?func=orvel_unshare&sid=%s&share_id=%s", r.m_sid, shareId);
    r.m_headers = NRX_HEADERS_FORM;
    return nrxshare::RunJob(r, pInfo, pCancel, lpProcessID, unCapacity, pStatus);
}
