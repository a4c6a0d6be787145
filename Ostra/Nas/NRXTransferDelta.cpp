// Deltas within a NAS version: the NAS's delta of its copy against a signature the client
// uploaded (generated as a task, its size asked, then downloaded, also from an offset),
// the upload of a delta or a signature into the version, and the clean-up of a version.
#include "NRXText.h"
#include "NRXTransferReplies.h"
#include "NRXTransferVersioning.h"

#include "Files.h"
#include "LastError.h"
#include "Text.h"
#include "WinError.h"

#include <algorithm>

int NRXTelvaVersioningStatDelta(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                LPCWSTR lpNasPath, LPCWSTR lpVersionID, int* pbCancel,
                                NRXDeltaStatus* pDelta) {
    NRXVersioningRequest q(L"NRXTelvaVersioningStatDelta", lpHost, nPort, 30000);
    NRXAuthContext* c = pContext;
    std::string versionId;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !pDelta || !NRXVersioningId(lpVersionID, versionId) ||
        !q.Target(c, lpNasPath, lpSlaveID, true))
        return q.Invalid();
    const std::string query =
        NRXFormatA("versioning_stat_delta&sid=%s&source_path=%s&source_file=%s&version_id=%s", q.sid,
                   q.folder, q.name, versionId);
    return q.Get(c, pbCancel, query, [&] {
        CStatDeltaJson reply;
        if (reply.Parser(q.t.Body()) != 1)
            return q.t.ParseFailed();
        pDelta->nExist = reply.m_bExist;
        pDelta->llSize = reply.m_llSize;
        return 0;
    });
}

int NRXTelvaGenVersioningDelta(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                               LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID, int* pbCancel,
                               int* pStatus, LPWSTR lpPid) {
    static const NRXGeneration kDelta{L"NRXTelvaGenVersioningDelta", "versioning_gen_delta", true, true};
    return NRXVersioningGenerate(kDelta, pContext, lpHost, nPort, lpSlaveID, lpNasPath, lpLockID, lpVersionID,
                                 pbCancel, pStatus, lpPid);
}

int NRXTelvaVersioningCleanVersion(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                   LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID, int* pbCancel,
                                   int* pStatus) {
    NRXVersioningRequest q(L"NRXTelvaVersioningCleanVersion", lpHost, nPort, 60000);
    NRXAuthContext* c = pContext;
    std::string lockId, versionId;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !pStatus || !NRXVersioningId(lpLockID, lockId) ||
        !NRXVersioningId(lpVersionID, versionId) || !q.Target(c, lpNasPath, lpSlaveID, false))
        return q.Invalid();
    *pStatus = -1;
    const std::string query =
        NRXFormatA("versioning_clean_version&sid=%s&source_path=%s&source_file=%s&lockid=%s&version_id=%s",
                   q.sid, q.folder, q.name, lockId, versionId);
    return q.Get(c, pbCancel, query, [&] {
        CNRXStatusResultJson reply;
        if (reply.Parser(q.t.Body()) != 1)
            return q.t.ParseFailed();
        *pStatus = NRXMapNASStatus(reply.m_nStatus);
        if (*pStatus != 0)
            q.t.Line(kNRXFailLine, q.lines.Text(L": status failed(%d)").c_str(), *pStatus);
        return 0;
    });
}

// ---- The delta download ----

namespace {

// What one delta download keeps while its reply arrives. The bytes wanted are the delta
// from the offset on. A NAS that ignored the offset announces the whole delta and sends
// it from its first byte: those bytes belong at the start of the local file, not after
// the part it holds, so the file starts again from nothing. Any other length cannot be
// placed and nothing of it is written. The progress totals run from where the local file
// stands to the delta size.
struct DeltaDownload {
    HANDLE hFile = nullptr;
    const int* pbCancel = nullptr;
    int* pStatus = nullptr;
    LPPROGRESS_ROUTINE routine = nullptr;
    LPVOID lpData = nullptr;
    int64_t llSize = 0;      // the delta's size: TotalFileSize and StreamSize
    int64_t llOffset = 0;    // where the local file stands
    int64_t llReceived = 0;  // bytes written in this transfer
    int64_t llAnnounced = 0; // the reply's Content-Length
    DWORD dwProgress = PROGRESS_CONTINUE;
    int result = NRX_PARSE_XML_FAIL;
    int bHeader = 0;
    bool bFirst = true;
    bool bRestarted = false; // the local file was emptied for a whole delta

    int64_t Wanted() const { return llSize - llOffset; }
    bool Cancelled() const { return NRXCancelSet(pbCancel); }

    DWORD Call(DWORD reason) {
        if (!routine)
            return PROGRESS_CONTINUE;
        LARGE_INTEGER total{};
        LARGE_INTEGER transferred{};
        total.QuadPart = llSize;
        transferred.QuadPart = llOffset + llReceived;
        return routine(total, transferred, total, transferred, 1, reason, nullptr, nullptr, lpData);
    }
    void Complete() {
        result = 0;
        *pStatus = 0;
    }

    // The whole delta arrives where the local file held its first part: the file is
    // emptied and filled from its start.
    bool Restart() {
        bRestarted = true;
        if (!Empty()) {
            *pStatus = static_cast<int>(GetLastError());
            return false;
        }
        llOffset = 0;
        return true;
    }
    bool Empty() const {
        LARGE_INTEGER start{};
        return SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN) && SetEndOfFile(hFile);
    }
};

// The write routine of the delta download, for each piece of the reply's body; false
// stops the transfer.
bool NRXTelvaGetVersioningDeltaWriter(DeltaDownload& d, std::string_view piece) {
    if (d.bFirst) {
        d.bFirst = false;
        // Without a length, or with one that is neither the delta's nor its rest, no reply
        // can be known complete.
        if (d.llAnnounced <= 0 || (d.llAnnounced != d.Wanted() && d.llAnnounced != d.llSize)) {
            d.result = NRX_PARSE_XML_HTTPTRAN_RECEIVE_FAIL;
            *d.pStatus = ERROR_INVALID_DATA;
            return false;
        }
        if (d.llAnnounced != d.Wanted() && !d.Restart())
            return false;
        d.dwProgress = d.Call(CALLBACK_STREAM_SWITCH);
        if (d.dwProgress != PROGRESS_CONTINUE)
            return false;
    }
    if (d.Cancelled())
        return false;
    if (d.llReceived == d.Wanted()) {
        d.Complete();
        d.dwProgress = d.Call(CALLBACK_CHUNK_FINISHED);
        return true;
    }
    if (piece.empty())
        return false;
    const DWORD keep =
        static_cast<DWORD>(std::min<int64_t>(static_cast<int64_t>(piece.size()), d.Wanted() - d.llReceived));
    DWORD written = 0;
    if (!WriteFile(d.hFile, piece.data(), keep, &written, nullptr)) {
        *d.pStatus = static_cast<int>(GetLastError());
        return false;
    }
    d.llReceived += written;
    if (d.llReceived == d.Wanted())
        d.Complete();
    d.dwProgress = d.Call(CALLBACK_CHUNK_FINISHED);
    return d.dwProgress == PROGRESS_CONTINUE && !d.Cancelled();
}

} // namespace

int NRXTelvaGetVersioningDeltaToHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                       LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID,
                                       int64_t llOffset, int64_t llDeltaSize, LPVOID lpData,
                                       LPPROGRESS_ROUTINE lpProgressRoutine, int* pbCancel, int* pStatus,
                                       HANDLE hFile) {
    NRXVersioningRequest q(L"NRXTelvaGetVersioningDeltaToHandle", lpHost, nPort, 0);
    NRXAuthContext* c = pContext;
    std::string lockId, versionId;
    if (llOffset < 0)
        llOffset = 0;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !pStatus || !hFile || llDeltaSize <= 0 || llOffset > llDeltaSize ||
        !NRXVersioningId(lpLockID, lockId) || !NRXVersioningId(lpVersionID, versionId) ||
        !q.Target(c, lpNasPath, lpSlaveID, true))
        return q.Invalid();
    // A local file that already holds the whole delta needs nothing more.
    if (llOffset == llDeltaSize) {
        *pStatus = 0;
        return 0;
    }
    *pStatus = -1;

    DeltaDownload d;
    d.hFile = hFile;
    d.pbCancel = pbCancel;
    d.pStatus = pStatus;
    d.routine = lpProgressRoutine;
    d.lpData = lpData;
    d.llSize = llDeltaSize;
    d.llOffset = llOffset;
    q.t.r.m_url = q.Url(c, NRXFormatA("versioning_get_delta&sid=%s&source_path=%s&source_file=%s&lockid=%s"
                                      "&version_id=%s&offset=%s",
                                      q.sid, q.folder, q.name, lockId, versionId, NRXDecimal(llOffset)));
    q.t.r.m_post = true;
    // The header routine (NRXTelvaGetVersioningDeltaHeader) is the downloads' own.
    q.t.Receive(&d.bHeader, d.pStatus, &d.llAnnounced,
                [&d](std::string_view piece) { return NRXTelvaGetVersioningDeltaWriter(d, piece); });
    // Once a byte is written a repeat would write it again.
    q.t.rewind = [&d] {
        if (d.llReceived > 0 || !d.bFirst)
            return false;
        d.bHeader = 0;
        d.llAnnounced = 0;
        *d.pStatus = -1;
        return true;
    };
    q.t.Run();

    int result = d.result;
    if (result == 0 && d.llReceived != d.Wanted())
        result = NRX_PARSE_XML_FAIL;
    // A whole delta that did not arrive leaves nothing: the resumed download that follows
    // starts from the first byte rather than build on bytes of a reply that failed.
    if (result != 0 && d.bRestarted)
        d.Empty();
    if (result != 0) {
        const int lastError = static_cast<int>(q.t.LastError());
        NRX_LOG(kNRXFailLine, L"NRXTelvaGetVersioningDeltaToHandle: failed dwNRXStatus(%d) GetLastError(%d)",
                *pStatus, lastError);
        result = q.t.FixUp(result);
        SetLastError(static_cast<DWORD>(lastError));
    }
    return result;
}

// ---- The upload into a version ----

int NRXTelvaVersioningUploadFilewithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                           LPCWSTR lpSlaveID, HANDLE hFile, int64_t llFileSize,
                                           LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID,
                                           int64_t llOffset, int bDelta, int64_t llTotalSize, LPVOID lpData,
                                           LPPROGRESS_ROUTINE lpProgressRoutine, int* pbCancel, int* pRetry,
                                           int* pStatus) {
    NRXVersioningRequest q(L"NRXTelvaVersioningUploadFilewithHandle", lpHost, nPort, 0);
    NRXAuthContext* c = pContext;
    std::string lockId, versionId;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !lpNasPath ||
        !lpNasPath[0] || !hFile || !pStatus || !pRetry || llOffset < 0 || llFileSize < llOffset ||
        (bDelta && llFileSize > llTotalSize) || !NRXVersioningId(lpLockID, lockId) ||
        !NRXVersioningId(lpVersionID, versionId) || !q.Target(c, lpNasPath, lpSlaveID, false))
        return q.Invalid();
    int64_t actual = 0;
    if (const int error = NRXGetFileSize(hFile, &actual)) {
        *pStatus = -1;
        *pRetry = 0;
        NRX_LOG(kNRXFailLine, L"NRXTelvaVersioningUploadFilewithHandle: GetSize fialed(%d)",
                NRX_PARSE_XML_FAIL);
        SetLastError(static_cast<DWORD>(error));
        return NRX_PARSE_XML_FAIL;
    }
    // An offset past the file's end would promise bytes that do not exist.
    if (llOffset > actual)
        return q.Invalid();
    *pStatus = -1;
    *pRetry = 0;

    const char* uploadName = bDelta ? "delta" : "signature";
    NRXTransferBody body(q.t.m_where, q.t.m_path);
    body.leading = NRXFileFormLeading(uploadName);
    body.closing = NRXFileFormClosing("Upload");
    NRXBodyFile file;
    file.hFile = hFile;
    file.llLength = actual - llOffset;
    file.llSeekTo = llOffset;
    file.llTotal = llTotalSize;
    file.bSeekAlways = true;
    file.bCountSeek = true;
    file.llCountFrom = bDelta ? llTotalSize - actual : 0;
    body.files.push_back(file);
    body.routine = lpProgressRoutine;
    body.lpData = lpData;
    body.pbCancel = pbCancel;
    body.startStopLine = {L"NRXTelvaVersioningUploadFilewithHandle%.0s(%s): lpProgressRoutine(dwProgress=%d)",
                          kNRXDetailLine};
    body.seekLine = {L"NRXTelvaVersioningUploadFilewithHandle%.0s(%s): SetFilePointerEx failed(%d)"};
    body.readLine = {L"NRXTelvaVersioningUploadFilewithHandle%.0s(%s): ReadFile failed(%d)"};
    body.shortLine = {L"NRXTelvaVersioningUploadFilewithHandle%.0s(%s): dwNumberOfBytesToRead(%d) != "
                      L"dwNumberOfBytesRead(%d) PROGRESS_STOP"};
    body.Prepare();

    q.t.r.m_url =
        q.Url(c, NRXFormatA("versioning_upload_file&sid=%s&dest_path=%s&overwrite=%d&version_id=%s"
                            "&versioning_version=1&source_file=%s&offset=%s&upload_name=%s&filesize=%s",
                            q.sid, q.folder, 0, versionId, q.name, NRXDecimal(llOffset), uploadName,
                            NRXDecimal(actual)));
    q.t.UseBody(&body);
    q.t.m_watchCancel = pbCancel;
    q.t.Run();

    body.Settle({q.lines.Text(L": PROGRESS_STOP dwProgress(%d) llNumberOfBytesAvailable(%d)").c_str(),
                 kNRXDetailLine});
    int result = NRX_PARSE_XML_FAIL;
    if (body.WentThrough()) {
        if (q.t.Ok()) {
            CGetUploadChunkResultJson reply;
            if (reply.Parser(q.t.Body()) != 1) {
                result = q.t.ParseFailed();
            } else {
                result = 0;
                *pStatus = reply.m_nStatus;
                switch (reply.m_nStatus) {
                case 0:
                    break;
                case NRX_QUOTA_ERROR:
                    q.t.Line(kNRXFailLine, q.lines.Text(L": NRX_QUOTA_ERROR(%s)").c_str(), q.t.m_path);
                    break;
                case NRX_STATUS_FAILED:
                case NRX_FILE_NO_EXIST:
                    q.t.Line(kNRXFailLine,
                             q.lines.Text(L": NRX_STATUS_FAILED||NRX_FILE_NO_EXIST (%d)(%s)").c_str(),
                             reply.m_nStatus, q.t.m_path);
                    *pRetry = 1;
                    break;
                case NRX_OPEN_FILE_FAILED:
                case NRX_ILLEGAL_NAME:
                    q.t.Line(kNRXFailLine,
                             q.lines.Text(L": NRX_OPEN_FILE_FAILED||NRX_ILLEGAL_NAME (%d)(%s)").c_str(),
                             reply.m_nStatus, q.t.m_path);
                    break;
                default:
                    q.t.Line(kNRXFailLine, q.lines.Text(L": ERROR_UNKNOWN(%s)(%d)").c_str(), q.t.m_path,
                             reply.m_nStatus);
                    break;
                }
            }
        } else {
            result = q.t.Classify(true);
        }
    }
    if (body.dwProgress == PROGRESS_STOP && body.dwFileError == 0)
        *pStatus = -31;
    return q.Close(c, result, true);
}
