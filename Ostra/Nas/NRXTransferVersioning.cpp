// Versions of a NAS file: the lock that opens or confirms one, its release, the NAS's
// signature of its copy (generated as a task, then downloaded), and the commit that makes
// the uploaded delta the file's new content. Also what every versioning request shares.
#include "NRXTransferVersioning.h"

#include "NRXText.h"
#include "NRXTransferReplies.h"

#include "Files.h"
#include "LastError.h"
#include "Text.h"
#include "WinError.h"

#include <cwchar>

namespace {

constexpr size_t kIdMax = NRX_VERSIONING_ID_CHARS - 1;

} // namespace

// ---- What the versioning requests share ----

NRXVersioningLines::NRXVersioningLines(const wchar_t* name)
    : m_name(name), m_proxyAuth(Text(L": NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ")),
      m_unavailable(Text(L": NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL")),
      m_timeout(Text(L": HTTP_STATUS_REQUEST_TIMEOUT")),
      m_failed(Text(L": Failed(statusCode=%d)(errorCode=%d)(nError=%d)")),
      m_empty(Text(L" NRX_PARSE_XML_EMPTY_RESPONSE")),
      m_parseFail(Text(L" NRX_PARSE_XML_FAIL")), m_lines{m_proxyAuth.c_str(), m_unavailable.c_str(),
                                                         m_timeout.c_str(),   m_failed.c_str(),
                                                         m_empty.c_str(),     m_parseFail.c_str()} {}

std::wstring NRXVersioningLines::Text(const wchar_t* tail) const {
    return m_name + L"(%s)%.0s" + tail;
}

bool NRXVersioningId(LPCWSTR id, std::string& out) {
    if (!id || !id[0] || wcsnlen(id, NRX_VERSIONING_ID_CHARS) > kIdMax)
        return false;
    std::wstring escaped = id;
    NRXUrlEncode(escaped);
    out = win32::WideToUtf8(escaped);
    return true;
}

bool NRXCopyVersioningId(const std::wstring& id, LPWSTR field) {
    if (id.size() > kIdMax)
        return false;
    wmemcpy(field, id.c_str(), id.size() + 1);
    return true;
}

NRXVersioningRequest::NRXVersioningRequest(const wchar_t* name, LPCWSTR host, int port, int connectMs)
    : lines(name), t(name, host, port, lines.Lines()) {
    t.m_streaming = connectMs == 0;
    if (connectMs)
        t.r.m_baseTimeoutMs = connectMs;
}

int NRXVersioningRequest::Invalid() const {
    t.Line(kNRXFailLine, lines.Text(L" : NRX_PARSE_XML_INVALID_PARAMETER").c_str());
    return NRX_PARSE_XML_INVALID_PARAMETER;
}

bool NRXVersioningRequest::Target(NRXAuthContext* c, LPCWSTR lpNasPath, LPCWSTR lpSlaveID,
                                  bool bTargetFirst) {
    t.m_path = lpNasPath;
    const NRXTransferPath path = NRXSplitTransferPath(c, t.m_path);
    std::wstring slave = bTargetFirst ? NRXSlavePrefix(c, L"", lpSlaveID) : std::wstring();
    if (slave.empty())
        slave = NRXSlavePrefix(c, path.strTeamSlaveID, lpSlaveID);
    const int connectMs = t.r.m_baseTimeoutMs;
    if (!NRXQueryText(path.strFolder, folder) || !NRXQueryText(path.strName, name) ||
        !NRXRequest::PrefixForUrl(slave, prefix) || !t.Open(c) || !t.SessionId(c, false, sid))
        return false;
    if (!t.m_streaming)
        t.r.m_baseTimeoutMs = connectMs;
    return true;
}

std::string NRXVersioningRequest::Url(const NRXAuthContext* c, const std::string& query) const {
    return t.r.CgiRoot(c, prefix) + "?func=" + query;
}

int NRXVersioningRequest::Get(NRXAuthContext* c, int* pbCancel, const std::string& query,
                              const std::function<int()>& evaluate) {
    t.r.m_url = Url(c, query);
    t.m_watchCancel = pbCancel;
    t.Run();
    const int result = t.Ok() ? evaluate() : t.Classify(false);
    return Close(c, result, true);
}

int NRXVersioningRequest::Close(NRXAuthContext* c, int result, bool bWriteBackProxy) {
    if (bWriteBackProxy)
        t.WriteBackProxy(c);
    if (result == 0)
        return 0;
    result = t.FixUp(result);
    t.Line(kNRXFailLine, lines.Text(L": failed dwStatus(%d) GetLastError(%d)").c_str(), result,
           static_cast<int>(t.LastError()));
    t.LogMessage(kNRXFailLine, lines.Text(L": ErrorMessage(%s)").c_str());
    SetLastError(t.LastError());
    return result;
}

// ---- Lock, unlock, signature, commit ----

int NRXTelvaVersioningLock(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                           LPCWSTR lpNasPath, int* pbCancel, int* pStatus, LPWSTR lpIds) {
    NRXVersioningRequest q(L"NRXTelvaVersioningLock", lpHost, nPort, 60000);
    NRXAuthContext* c = pContext;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !pStatus || !lpIds)
        return q.Invalid();
    LPWSTR lpLockField = lpIds;
    LPWSTR lpVersionField = lpIds + NRX_VERSIONING_ID_CHARS;
    // Both ids held: the caller's version goes on; without either a new one is opened.
    const bool check = lpLockField[0] && lpVersionField[0];
    std::string lockId, versionId;
    if (!q.Target(c, lpNasPath, lpSlaveID, false) ||
        (check && (!NRXVersioningId(lpLockField, lockId) || !NRXVersioningId(lpVersionField, versionId))))
        return q.Invalid();
    *pStatus = -1;

    const std::string query =
        check
            ? NRXFormatA("versioning_lock&check_version=1&sid=%s&source_path=%s&source_file=%s&version_id=%s"
                         "&lockid=%s",
                         q.sid, q.folder, q.name, versionId, lockId)
            : NRXFormatA("versioning_lock&create_version=1&sid=%s&source_path=%s&source_file=%s", q.sid,
                         q.folder, q.name);
    return q.Get(c, pbCancel, query, [&] {
        CGetVersioningLockResultJson reply;
        if (reply.Parser(q.t.Body()) != 1)
            return q.t.ParseFailed();
        if (reply.m_nStatus != 1) {
            q.t.Line(kNRXFailLine, q.lines.Text(L": get error status = %d").c_str(), reply.m_nStatus);
            return 0;
        }
        // An id the caller's field cannot hold could never be sent back: no lock to use.
        if (reply.m_strLockID.size() > kIdMax || reply.m_strVersionID.size() > kIdMax) {
            q.t.Line(kNRXFailLine, q.lines.Text(L": lockid(%d) or version_id(%d) too long").c_str(),
                     static_cast<int>(reply.m_strLockID.size()),
                     static_cast<int>(reply.m_strVersionID.size()));
            return 0;
        }
        *pStatus = 0;
        if (!reply.m_strLockID.empty())
            NRXCopyVersioningId(reply.m_strLockID, lpLockField);
        if (!reply.m_strVersionID.empty())
            NRXCopyVersioningId(reply.m_strVersionID, lpVersionField);
        return 0;
    });
}

int NRXTelvaVersioningUnLock(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                             LPCWSTR lpNasPath, LPCWSTR lpLockID, int* pbCancel, int* pStatus) {
    NRXVersioningRequest q(L"NRXTelvaVersioningUnLock", lpHost, nPort, 60000);
    NRXAuthContext* c = pContext;
    std::string lockId;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !pStatus || !NRXVersioningId(lpLockID, lockId) ||
        !q.Target(c, lpNasPath, lpSlaveID, false))
        return q.Invalid();
    *pStatus = -1;
    const std::string query = NRXFormatA("versioning_unlock&sid=%s&source_path=%s&source_file=%s&lockid=%s",
                                         q.sid, q.folder, q.name, lockId);
    return q.Get(c, pbCancel, query, [&] {
        CVersioningUnLockResultJson reply;
        if (reply.Parser(q.t.Body()) != 1)
            return q.t.ParseFailed();
        if (reply.m_nStatus == 1)
            *pStatus = 0;
        else
            q.t.Line(kNRXFailLine, q.lines.Text(L": get error status = %d").c_str(), reply.m_nStatus);
        return 0;
    });
}

int NRXVersioningGenerate(const NRXGeneration& g, NRXAuthContext* c, LPCWSTR lpHost, int nPort,
                          LPCWSTR lpSlaveID, LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID,
                          int* pbCancel, int* pStatus, LPWSTR lpPid) {
    NRXVersioningRequest q(g.name, lpHost, nPort, 30000);
    std::string lockId, versionId;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !pStatus || !lpPid || !NRXVersioningId(lpLockID, lockId) ||
        !NRXVersioningId(lpVersionID, versionId) || !q.Target(c, lpNasPath, lpSlaveID, g.bTargetFirst))
        return q.Invalid();
    *pStatus = -1;
    const std::string query = NRXFormatA("%s&sid=%s&source_path=%s&source_file=%s&lockid=%s&version_id=%s",
                                         g.func, q.sid, q.folder, q.name, lockId, versionId);
    return q.Get(c, pbCancel, query, [&] {
        CGenVersioningSigJson reply;
        if (reply.Parser(q.t.Body()) != 1)
            return q.t.ParseFailed();
        if (!reply.m_bSuccess) {
            q.t.Line(kNRXFailLine, q.lines.Text(L": IsSuccess failed").c_str());
            return 0;
        }
        *pStatus = 0;
        if (!reply.m_strPid.empty())
            NRXCopyVersioningId(reply.m_strPid, lpPid);
        else if (g.bLogEmptyPid)
            q.t.Line(kNRXFailLine, q.lines.Text(L": empty PID").c_str());
        return 0;
    });
}

int NRXTelvaGenVersioningSig(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                             LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID, int* pbCancel,
                             int* pStatus, LPWSTR lpPid) {
    static const NRXGeneration kSignature{L"NRXTelvaGenVersioningSig", "versioning_gen_sig", false, false};
    return NRXVersioningGenerate(kSignature, pContext, lpHost, nPort, lpSlaveID, lpNasPath, lpLockID,
                                 lpVersionID, pbCancel, pStatus, lpPid);
}

namespace {

// What the signature download keeps while its reply arrives: the body goes to the
// caller's handle and is judged by its length alone.
struct SignatureDownload {
    HANDLE hFile = nullptr;
    const int* pbCancel = nullptr;
    int* pStatus = nullptr;
    int result = NRX_PARSE_XML_FAIL;
    int bHeader = 0;
    bool bFirst = true;
    int64_t llAnnounced = 0;
    int64_t llExpected = 0;
    int64_t llWritten = 0;

    bool Cancelled() const { return NRXCancelSet(pbCancel); }

    bool Piece(std::string_view piece) {
        if (bFirst) {
            bFirst = false;
            llExpected = llAnnounced > 0 ? llAnnounced : 0;
        }
        if (Cancelled() || piece.empty())
            return false;
        DWORD written = 0;
        if (!WriteFile(hFile, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr)) {
            *pStatus = static_cast<int>(GetLastError());
            return false;
        }
        llWritten += written;
        if (llWritten == llExpected) {
            result = 0;
            *pStatus = 0;
        } else if (llWritten > llExpected) {
            result = NRX_PARSE_XML_HTTPTRAN_RECEIVE_FAIL;
            *pStatus = ERROR_INVALID_DATA;
            return false;
        }
        return !Cancelled();
    }
};

} // namespace

int NRXTelvaGetVersioningSigToHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                     LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID, int* pbCancel,
                                     int* pStatus, HANDLE hFile) {
    NRXVersioningRequest q(L"NRXTelvaGetVersioningSigToHandle", lpHost, nPort, 0);
    NRXAuthContext* c = pContext;
    std::string lockId, versionId;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !pStatus || !hFile || !NRXVersioningId(lpLockID, lockId) ||
        !NRXVersioningId(lpVersionID, versionId) || !q.Target(c, lpNasPath, lpSlaveID, false))
        return q.Invalid();
    *pStatus = 0;

    SignatureDownload d;
    d.hFile = hFile;
    d.pbCancel = pbCancel;
    d.pStatus = pStatus;
    q.t.r.m_url =
        q.Url(c, NRXFormatA("versioning_get_sig&sid=%s&source_path=%s&source_file=%s&lockid=%s&version_id=%s",
                            q.sid, q.folder, q.name, lockId, versionId));
    // A POST without a body of its own: the short requests' headers only.
    q.t.r.m_post = true;
    q.t.Receive(&d.bHeader, d.pStatus, &d.llAnnounced,
                [&d](std::string_view piece) { return d.Piece(piece); });
    // Once a byte is written a repeat would write it again.
    q.t.rewind = [&d] {
        if (d.llWritten > 0)
            return false;
        d = SignatureDownload{d.hFile, d.pbCancel, d.pStatus};
        *d.pStatus = 0;
        return true;
    };
    q.t.Run();

    int result = d.result;
    if (result == 0 && d.llWritten == d.llExpected)
        *pStatus = 0;
    if (d.llWritten != d.llExpected) {
        result = NRX_PARSE_XML_HTTPTRAN_RECEIVE_FAIL;
        *pStatus = ERROR_INVALID_DATA;
    }
    // The signature is fetched whole, from the NAS's own address: the lookup it made is
    // not taken over.
    return q.Close(c, result, false);
}

int NRXTelvaVersioningCommitUpload(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                   LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID,
                                   int64_t ftLastWrite, int* pbCancel, int* pStatus, LPWSTR lpPid) {
    // Building the new version may take the NAS a while: only a commit that stops moving
    // is ended.
    NRXVersioningRequest q(L"NRXTelvaVersioningCommitUpload", lpHost, nPort, 0);
    NRXAuthContext* c = pContext;
    std::string lockId, versionId;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !pStatus || !lpPid || !NRXVersioningId(lpLockID, lockId) ||
        !NRXVersioningId(lpVersionID, versionId) || !q.Target(c, lpNasPath, lpSlaveID, true))
        return q.Invalid();
    *pStatus = -1;
    const std::string query = NRXFormatA(
        "versioning_commit_upload&sid=%s&settime=1&mtime=%s&source_path=%s&source_file=%s&lockid=%s"
        "&version_id=%s",
        q.sid, NRXDecimal(FileTimeToUnixTime(ftLastWrite)), q.folder, q.name, lockId, versionId);
    return q.Get(c, pbCancel, query, [&] {
        CShareToJson reply(&NRXLayerLogSink());
        if (reply.Parser(q.t.Body()) != 1)
            return q.t.ParseFailed();
        *pStatus = reply.m_nStatus;
        if (!reply.m_bSuccess)
            q.t.Line(kNRXFailLine, q.lines.Text(L": IsSuccess failed").c_str());
        else if (reply.m_strPid.empty())
            q.t.Line(kNRXFailLine, q.lines.Text(L": empty PID").c_str());
        else
            NRXCopyVersioningId(reply.m_strPid, lpPid);
        return 0;
    });
}
