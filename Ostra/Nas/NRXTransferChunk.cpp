// The resumable chunked upload: a new upload id, one chunk of at most 1 GiB of the file,
// the size the NAS holds for an id, and the drop of its partial file. The start, size and
// delete requests are short GETs; the chunk is a multipart POST on the transfer frame.
#include "NRXParsers.h"
#include "NRXText.h"
#include "NRXTransferFrame.h"
#include "NRXTransferReplies.h"

#include "LastError.h"
#include "Text.h"
#include "VHelpers.h"
#include "WinError.h"

#include <algorithm>
#include <cwchar>

namespace {

// The start's result output when the destination is not what the check form expected.
constexpr int kProfileMismatch = 1383;

int InvalidGet(const NRXRequest& r) {
    NRX_LOG(kNRXFailLine, L"%s(%s:%d) : NRX_PARSE_XML_INVALID_PARAMETER", r.m_function, r.m_host, r.m_port);
    return NRX_PARSE_XML_INVALID_PARAMETER;
}

// A short GET of this family: its own checks first, then the request's session
// settings, which must fit too.
bool PrepareGet(NRXRequest& r, NRXAuthContext* c, bool argumentsOk) {
    if (argumentsOk && c && c->lpSid && c->lpSid[0]) {
        r.m_logLevel = 0;
        const bool ok = r.FromContext(c);
        r.m_logLevel = kNRXFailLine;
        if (ok)
            return true;
    }
    InvalidGet(r);
    return false;
}

// The session id and the escaped texts of a GET, in the thread's ANSI code page.
bool GetTexts(NRXRequest& r, const NRXAuthContext* c,
              std::initializer_list<std::pair<LPCWSTR, std::string*>> texts) {
    std::string sid;
    if (!NRXQueryValue(c->lpSid, sid, false))
        return false;
    r.m_sid = sid;
    for (const auto& [text, out] : texts)
        if (!NRXQueryText(text, *out))
            return false;
    return true;
}

struct StatusReply {
    NRXChunkStatus s;
    int Parser(const char* body) { return NRXParseChunkStatus(body, &s); }
};

int StartUpload(const wchar_t* function, bool checkForm, NRXAuthContext* c, LPCWSTR host, int port,
                LPCWSTR slaveId, DWORD* pCapacity, LPWSTR lpUploadID, LPCWSTR root, LPCWSTR dest,
                int nCheckExist, int64_t ftExpected, int64_t llExpectedSize, int* pbCancel, int* pStatus,
                int* pRetVal) {
    NRXRequest r(function, host, port);
    const bool argumentsOk = host && host[0] && pStatus && pRetVal && pCapacity && lpUploadID &&
                             *pCapacity != 0 && root && root[0] && dest && dest[0];
    if (!PrepareGet(r, c, argumentsOk))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    // The caller's node first; a team folder's node only when the caller names none.
    std::wstring slave = NRXSlavePrefix(c, L"", slaveId);
    if (slave.empty())
        slave = NRXSlavePrefix(c, NRXSplitTransferPath(c, dest).strTeamSlaveID, nullptr);
    std::string prefix, rootText, destText;
    if (!NRXRequest::PrefixForUrl(slave, prefix) || !GetTexts(r, c, {{root, &rootText}, {dest, &destText}}))
        return InvalidGet(r);
    *pStatus = -1;
    *pRetVal = -1;

    std::string url = r.CgiRoot(c, prefix) +
                      NRXFormatA("?func=start_chunked_upload&sid=%s&upload_root_dir=%s", r.m_sid, rootText);
    if (checkForm && c->bSyncCGI == 1) {
        url += NRXFormatA("&check_orvel_file_profile=1&check_orvel_file_exist=%d&check_orvel_file_type=0"
                          "&check_orvel_file_path=%s",
                          nCheckExist, destText);
        if (nCheckExist != 0)
            url += NRXFormatA("&check_orvel_file_size=%s&check_orvel_file_time=%s",
                              NRXDecimal(llExpectedSize), NRXDecimal(FileTimeToUnixTime(ftExpected)));
    }
    r.m_url = url;
    CGetUploadIDJson reply;
    if (const int rc = r.Exchange(c, pbCancel, reply, 0, L"%s(%s:%d) %s"))
        return rc;
    if (reply.m_nStatus == 0) {
        const size_t n = reply.m_strUploadID.size();
        if (n + 1 > *pCapacity) {
            NRX_LOG(kNRXFailLine, L"%s(%s:%d): ERROR_INSUFFICIENT_BUFFER", function, r.m_host, port);
            *pCapacity = static_cast<DWORD>(n + 1);
            *pRetVal = ERROR_INSUFFICIENT_BUFFER;
        } else if (n != 0) {
            wmemcpy(lpUploadID, reply.m_strUploadID.c_str(), n + 1);
            *pRetVal = 0;
        }
        *pStatus = 0;
        return 0;
    }
    NRX_LOG(kNRXFailLine, L"%s(%s:%d): get error status = %d", function, r.m_host, port, reply.m_nStatus);
    switch (reply.m_nStatus) {
    case -4:
        *pStatus = -11;
        break;
    case 4:
        *pStatus = NRX_PERMISSION_DENY;
        break;
    case 7:
        if (reply.m_bHomeFolderAvailable) {
            *pStatus = NRX_OPEN_FILE_FAILED;
        } else {
            NRX_LOG(kNRXFailLine, L"%s(%s:%d): NRX_HOME_FOLDER_NOT_AVAIL", function, r.m_host, port);
            *pStatus = NRX_HOME_FOLDER_NOT_AVAIL;
        }
        break;
    case 46:
        if (!checkForm)
            *pStatus = -45;
        break;
    case -40:
    case -41:
    case -42:
    case -43:
        if (checkForm) {
            NRX_LOG(kNRXFailLine, L"%s(%s:%d): ERROR_INVALID_DATA", function, r.m_host, port);
            *pRetVal = kProfileMismatch;
        }
        break;
    default:
        break;
    }
    return 0;
}

const NRXTransferLines kChunkLines{
    L"NRXTelvaChunckUploadwithHandle(%s)%.0s NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ",
    L"NRXTelvaChunckUploadwithHandle(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL",
    L"NRXTelvaChunckUploadwithHandle(%s)%.0s: HTTP_STATUS_REQUEST_TIMEOUT",
    L"NRXTelvaChunckUploadwithHandle(%s)(%s): Failed(statusCode=%d)(errorCode=%d)(nError=%d)",
    L"NRXTelvaChunckUploadwithHandle(%s)(%s) NRX_PARSE_XML_EMPTY_RESPONSE",
    L"NRXTelvaChunckUploadwithHandle(%s)(%s) NRX_PARSE_XML_FAIL"};

} // namespace

int NRXGetUploadID(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, DWORD* pCapacity,
                   LPWSTR lpUploadID, LPCWSTR lpUploadRootDir, LPCWSTR lpDestPath, int* pbCancel,
                   int* pStatus, int* pRetVal) {
    return StartUpload(L"NRXGetUploadID", false, pContext, lpHost, nPort, lpSlaveID, pCapacity, lpUploadID,
                       lpUploadRootDir, lpDestPath, 0, 0, 0, pbCancel, pStatus, pRetVal);
}

int NRXGetUploadIDwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                   DWORD* pCapacity, LPWSTR lpUploadID, LPCWSTR lpUploadRootDir,
                                   LPCWSTR lpDestPath, int nCheckExist, int64_t ftExpected,
                                   int64_t llExpectedSize, int* pbCancel, int* pStatus, int* pRetVal) {
    return StartUpload(L"NRXGetUploadIDwithCheckProfile", true, pContext, lpHost, nPort, lpSlaveID, pCapacity,
                       lpUploadID, lpUploadRootDir, lpDestPath, nCheckExist, ftExpected, llExpectedSize,
                       pbCancel, pStatus, pRetVal);
}

int NRXTelvaChunckUploadwithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                   HANDLE hFile, LPCWSTR lpUploadID, LPCWSTR lpUploadRootDir,
                                   LPCWSTR lpDestPath, LPCWSTR lpRename, int64_t llOffset, int64_t llFileSize,
                                   int64_t ftLastWrite, LPVOID lpData, LPPROGRESS_ROUTINE lpProgressRoutine,
                                   int* pCheckProfile, int* pbCancel, int* pResume, int* pDelete,
                                   int* pStatus) {
    NRXTransfer t(L"NRXTelvaChunckUploadwithHandle", lpHost, nPort, kChunkLines);
    t.m_path = lpDestPath ? lpDestPath : L"";
    NRXAuthContext* c = pContext;
    auto invalid = [&] {
        t.Line(kNRXFailLine, L"NRXTelvaChunckUploadwithHandle%.0s(%s): NRX_PARSE_XML_INVALID_PARAMETER");
        return NRX_PARSE_XML_INVALID_PARAMETER;
    };
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || !lpDestPath || !lpDestPath[0] ||
        nPort == 0 || !hFile || !pStatus || !lpUploadID || !lpUploadID[0] || !pResume || !pDelete ||
        llFileSize < llOffset || llOffset < 0 || !lpUploadRootDir || !lpUploadRootDir[0])
        return invalid();

    const NRXTransferPath path = NRXSplitTransferPath(c, t.m_path);
    const bool renamed = lpRename && lpRename[0];
    std::string prefix, sid, folder, uploadId, root, renameText;
    const std::string name = win32::WideToUtf8(path.strName);
    const int64_t chunkBytes =
        std::clamp<int64_t>(NRXGetTransferSettings().llChunkBytes, 1, CHUNK_UPLOAD_MAX_BYTES);
    const int64_t length = std::min<int64_t>(llFileSize - llOffset, chunkBytes);
    const bool nonFinal = llFileSize - llOffset > chunkBytes;
    NRXTransferBody body(t.m_where, t.m_path);
    body.leading = NRXFileFormLeading(name);
    body.closing = NRXFileFormClosing("chunked_upload");
    if (!NRXQueryText(path.strFolder, folder) || !NRXQueryValue(lpUploadID, uploadId) ||
        !NRXQueryText(lpUploadRootDir, root) || (renamed && !NRXQueryText(lpRename, renameText)) ||
        name.size() > 2047 || body.leading.size() > 4095 ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(c, path.strTeamSlaveID, lpSlaveID), prefix) || !t.Open(c) ||
        !t.SessionId(c, true, sid))
        return invalid();
    if (pCheckProfile)
        *pCheckProfile = 0;
    *pResume = 0;
    *pDelete = 1;
    *pStatus = -1;

    NRXBodyFile file;
    file.hFile = hFile;
    file.llLength = length;
    file.llSeekTo = llOffset;
    file.llTotal = llFileSize;
    file.bSeekAlways = true;
    file.bCountSeek = true;
    body.files.push_back(file);
    body.routine = lpProgressRoutine;
    body.lpData = lpData;
    body.pbCancel = pbCancel;
    body.cancelLine = {L"NRXTelvaChunckUploadwithHandle(%s)(%s): pbCancel"};
    body.startStopLine = {L"NRXTelvaChunckUploadwithHandle(%s)(%s): lpProgressRoutine(dwProgress=%d)"};
    body.afterReadStopLine = {
        L"NRXTelvaChunckUploadwithHandle(%s)(%s): lpProgressRoutine!=PROGRESS_CONTINUE(%d)"};
    body.seekLine = {L"NRXTelvaChunckUploadwithHandle(%s)(%s): SetFilePointerEx failed(%d)"};
    body.readLine = {L"NRXTelvaChunckUploadwithHandle(%s)(%s): ReadFile failed(%d)"};
    body.shortLine = {L"NRXTelvaChunckUploadwithHandle(%s)(%s): dwNumberOfBytesToRead(%d) != "
                      L"dwNumberOfBytesRead(%d) PROGRESS_STOP"};
    body.Prepare();

    std::string url =
        t.r.CgiRoot(c, prefix) +
        NRXFormatA("?func=chunked_upload&sid=%s&upload_id=%s&settime=1&mtime=%s&offset=%s&filesize=%s"
                   "&dest_path=%s&overwrite=%d",
                   sid, uploadId, NRXDecimal(FileTimeToUnixTime(ftLastWrite)), NRXDecimal(llOffset),
                   NRXDecimal(llFileSize), folder, 1);
    if (renamed)
        url += "&rename_dest=" + renameText;
    url += "&upload_root_dir=" + root + (nonFinal ? "&multipart=1" : "");
    t.r.m_url = url;
    t.UseBody(&body);
    t.m_watchCancel = pbCancel;
    t.Run();

    body.Settle(
        {L"NRXTelvaChunckUploadwithHandle(%s)(%s): PROGRESS_STOP dwProgress(%d) llNumberOfBytesAvailable(%d)",
         kNRXDetailLine});
    int result = NRX_PARSE_XML_FAIL;
    if (body.WentThrough()) {
        if (t.Ok()) {
            CGetUploadChunkResultJson reply;
            if (reply.Parser(t.Body()) != 1) {
                t.ParseFailed();
            } else {
                result = 0;
                *pStatus = reply.m_nStatus;
                switch (reply.m_nStatus) {
                case 0:
                    *pResume = 0;
                    *pDelete = 0;
                    break;
                case NRX_QUOTA_ERROR:
                    t.Line(kNRXFailLine, L"NRXTelvaChunckUploadwithHandle(%s): NRX_QUOTA_ERROR(%s)");
                    *pResume = 0;
                    *pDelete = 0;
                    break;
                case NRX_STATUS_FAILED:
                case NRX_FILE_NO_EXIST:
                    t.Line(kNRXFailLine,
                           L"NRXTelvaChunckUploadwithHandle(%s)%.0s: "
                           L"NRX_STATUS_FAILED||NRX_FILE_NO_EXIST(%d)(%s)",
                           reply.m_nStatus, t.m_path);
                    *pResume = 1;
                    *pDelete = 0;
                    if (reply.m_nStatus == NRX_FILE_NO_EXIST && !reply.m_bHomeFolderAvailable) {
                        t.Line(kNRXFailLine,
                               L"NRXTelvaChunckUploadwithHandle(%s): NRX_HOME_FOLDER_NOT_AVAIL(%s)");
                        *pResume = 0;
                    }
                    break;
                case NRX_OPEN_FILE_FAILED:
                case NRX_ILLEGAL_NAME:
                    t.Line(kNRXFailLine,
                           L"NRXTelvaChunckUploadwithHandle(%s)%.0s: "
                           L"NRX_OPEN_FILE_FAILED||NRX_ILLEGAL_NAME(%d)(%s)",
                           reply.m_nStatus, t.m_path);
                    *pResume = 0;
                    *pDelete = 1;
                    break;
                default:
                    t.Line(kNRXFailLine, L"NRXTelvaChunckUploadwithHandle(%s)%.0s: ERROR_UNKNOWN (%d)(%s)",
                           reply.m_nStatus, t.m_path);
                    break;
                }
                if (*pStatus == 0 && nonFinal)
                    *pStatus = NRX_CHUNK_UPLOAD_CONTINUE;
            }
        } else {
            result = t.Classify(true);
            if (result == NRX_PARSE_XML_HTTP_REQUEST_TIMEOUT && pCheckProfile)
                *pCheckProfile = 1;
        }
    }
    // Only the caller's routine stops a chunk on purpose; a link that broke while the chunk
    // went out leaves bytes unsent, and what the NAS took is kept for the resume.
    if (body.dwProgress == PROGRESS_STOP && !body.bLeftStop) {
        *pStatus = -31;
    } else if (result != 0) {
        // No verdict of the NAS: what it may hold decides. Part of the chunk, or earlier
        // chunks, are worth keeping; the whole chunk may have been taken.
        const int64_t sent = body.llSentBytes;
        if ((sent > 0 && sent < length) || llOffset > 0) {
            *pResume = 1;
            *pDelete = 0;
        }
        if (sent == length && length > 0 && pCheckProfile)
            *pCheckProfile = 1;
    }
    t.WriteBackProxy(c);
    if (result != 0) {
        if (!IsConnectionAlive())
            t.Line(kNRXFailLine, L"NRXTelvaChunckUploadwithHandle(%s)(%s): ERROR_NETWORK_UNREACHABLE");
        if (t.ConnectFailure())
            result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
        else if (t.LastError() == ERROR_INTERNET_INCORRECT_HANDLE_STATE)
            result = NRX_UPLOAD_EXCHANGE_FAILED;
        t.Line(kNRXFailLine,
               L"NRXTelvaChunckUploadwithHandle(%s): %.0s(%s)(%s)failed (%d) GetLastError(%d) dwProgress(%d) "
               L"statusCode(%d) (%s)",
               std::wstring(lpUploadRootDir), t.m_path, result, static_cast<int>(t.LastError()),
               static_cast<int>(body.dwProgress), static_cast<int>(t.Status()), t.m_path);
        t.LogMessage(kNRXFailLine, L"NRXTelvaChunckUploadwithHandle(%s)%.0s: ErrorMessage(%s)");
        SetLastError(t.LastError());
    }
    return result;
}

int NRXTelvGetChunkFileSize(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            LPCWSTR lpUploadID, LPCWSTR lpUploadRootDir, int* pbCancel, int64_t* pllSize,
                            int* pStatus) {
    NRXRequest r(L"NRXTelvGetChunkFileSize", lpHost, nPort);
    const bool argumentsOk = lpHost && lpHost[0] && nPort != 0 && lpUploadID && lpUploadID[0] &&
                             lpUploadRootDir && lpUploadRootDir[0] && pllSize && pStatus;
    if (!PrepareGet(r, pContext, argumentsOk))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string prefix, uploadId, root;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", lpSlaveID), prefix) ||
        !GetTexts(r, pContext, {{lpUploadRootDir, &root}}) || !NRXQueryValue(lpUploadID, uploadId))
        return InvalidGet(r);
    *pStatus = -1;
    r.m_url = r.CgiRoot(pContext, prefix) + NRXFormatA("?func=get_chunked_upload_status&sid=%s&upload_id=%s"
                                                       "&upload_root_dir=%s",
                                                       r.m_sid, uploadId, root);
    StatusReply reply;
    if (const int rc = r.Exchange(pContext, pbCancel, reply, 0, L"%s(%s:%d) %s"))
        return rc;
    if (reply.s.nStatus == 0) {
        *pllSize = reply.s.llSize;
        *pStatus = 0;
        return 0;
    }
    NRX_LOG(kNRXFailLine, L"NRXTelvGetChunkFileSize(%s:%d): get error status = %d", r.m_host, nPort,
            reply.s.nStatus);
    if (reply.s.nStatus == -4)
        *pStatus = -11;
    else if (reply.s.nStatus == 5)
        *pStatus = NRX_FILE_NO_EXIST;
    return 0;
}

int NRXTelvaDeleteChunkFile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            LPCWSTR lpUploadID, LPCWSTR lpUploadRootDir, int* pStatus) {
    NRXRequest r(L"NRXTelvaDeleteChunkFile", lpHost, nPort);
    const bool argumentsOk = lpHost && lpHost[0] && nPort != 0 && lpUploadID && lpUploadID[0] &&
                             lpUploadRootDir && lpUploadRootDir[0] && pStatus;
    if (!PrepareGet(r, pContext, argumentsOk))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    std::string prefix, uploadId, root;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", lpSlaveID), prefix) ||
        !GetTexts(r, pContext, {{lpUploadRootDir, &root}}) || !NRXQueryValue(lpUploadID, uploadId))
        return InvalidGet(r);
    *pStatus = -1;
    r.m_url = r.CgiRoot(pContext, prefix) + NRXFormatA("?func=delete_chunked_upload_file&sid=%s&upload_id=%s"
                                                       "&upload_root_dir=%s",
                                                       r.m_sid, uploadId, root);
    // The partial file goes whatever happens to the caller meanwhile.
    r.m_cancellable = false;
    CDorviManGetResultJson reply(0);
    if (const int rc = r.Exchange(pContext, nullptr, reply, 0, L"%s(%s:%d) %s"))
        return rc;
    *pStatus = reply.m_nStatus;
    if (reply.m_nStatus != 0)
        NRX_LOG(kNRXFailLine, L"NRXTelvaDeleteChunkFile(%s:%d): get error status(%d)", r.m_host, nPort,
                reply.m_nStatus);
    return 0;
}
