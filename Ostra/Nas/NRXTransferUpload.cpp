// Whole-file uploads: an empty file, a file named by its path, a file from the caller's
// handle with progress. One multipart POST of "upload" each, the file replacing what is
// there.
#include "NRXParsers.h"
#include "NRXText.h"
#include "NRXTransferFrame.h"

#include "Files.h"
#include "LastError.h"
#include "Text.h"
#include "WinError.h"

namespace {

enum class Source { None, Path, Handle };

// The texts of one of the three functions.
struct WholeFileMember {
    const wchar_t* name;
    Source source;
    NRXTransferLines lines;
    const wchar_t* invalid;
    const wchar_t* errorStatus; // mapped status, path
    const wchar_t* failed;      // NRXUploadFile: local path, NAS path, result, error; else see below
    const wchar_t* message;
    bool bSidUtf8;
};

const WholeFileMember kCreate{L"NRXCreateFile",
                              Source::None,
                              {L"NRXCreateFile(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ",
                               L"NRXCreateFile(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL",
                               L"NRXCreateFile(%s)%.0s: HTTP_STATUS_REQUEST_TIMEOUT",
                               L"NRXCreateFile(%s)%.0s: Failed(statusCode=%d)(errorCode=%d)(nError=%d)",
                               L"NRXCreateFile(%s)%.0s: NRX_PARSE_XML_FAIL nParseResult(%d) Result(%d)",
                               L"NRXCreateFile(%s)%.0s: NRX_PARSE_XML_FAIL nParseResult(%d) Result(%d)"},
                              L"NRXCreateFile(%s)%.0s : NRX_PARSE_XML_INVALID_PARAMETER",
                              L"NRXCreateFile(%s)%.0s: get error status = %d, %s",
                              L"NRXCreateFile(%s)%.0s: failed dwStatus(%d) GetLastError(%d)",
                              L"NRXCreateFile(%s)%.0s: ErrorMessage(%s)",
                              false};

const WholeFileMember kUploadFile{L"NRXUploadFile",
                                  Source::Path,
                                  {L"NRXUploadFile(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ",
                                   L"NRXUploadFile(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL",
                                   L"NRXUploadFile(%s)%.0s: HTTP_STATUS_REQUEST_TIMEOUT",
                                   L"NRXUploadFile(%s)%.0s: Failed(statusCode=%d)(errorCode=%d)(nError=%d)",
                                   L"NRXUploadFile(%s)%.0s: NRX_PARSE_XML_FAIL nParseResult(%d) Result(%d)",
                                   L"NRXUploadFile(%s)%.0s: NRX_PARSE_XML_FAIL nParseResult(%d) Result(%d)"},
                                  L"NRXUploadFile(%s)%.0s : NRX_PARSE_XML_INVALID_PARAMETER",
                                  L"NRXUploadFile(%s)%.0s: get error status = %d",
                                  L"NRXUploadFile(%s): %.0s(%s)(%s)failed dwStatus(%d) GetLastError(%d)",
                                  L"NRXUploadFile(%s)%.0s: ErrorMessage(%s)",
                                  false};

const WholeFileMember kWithHandle{
    L"NRXUploadFilewithHandle",
    Source::Handle,
    {L"NRXUploadFilewithHandle(%s)(%s) NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ",
     L"NRXUploadFilewithHandle(%s)(%s): NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL",
     L"NRXUploadFilewithHandle(%s)(%s): HTTP_STATUS_REQUEST_TIMEOUT",
     L"NRXUploadFilewithHandle(%s)(%s): Failed(statusCode=%d)(errorCode=%d)(nError=%d)",
     L"NRXUploadFilewithHandle(%s)%.0s NRX_PARSE_XML_EMPTY_RESPONSE",
     L"NRXUploadFilewithHandle(%s)%.0s NRX_PARSE_XML_FAIL"},
    L"NRXUploadFilewithHandle(%s)%.0s : NRX_PARSE_XML_INVALID_PARAMETER",
    L"NRXUploadFilewithHandle(%s)%.0s: get error status = %d",
    L"NRXUploadFilewithHandle(%s): (%s)failed (%d) GetLastError(%d) dwProgress(%d) statusCode(%d) (%s)",
    L"NRXUploadFilewithHandle(%s)%.0s: ErrorMessage(%s)",
    true};

void SetBodyLines(NRXTransferBody& body) {
    body.startStopLine = {L"NRXUploadFilewithHandle(%s)(%s): lpProgressRoutine(dwProgress=%d)",
                          kNRXDetailLine};
    body.seekLine = {L"NRXUploadFilewithHandle(%s)(%s): SetFilePointerEx failed(%d)"};
    body.readLine = {L"NRXUploadFilewithHandle(%s)(%s): ReadFile failed(%d)"};
    body.shortLine = {
        L"NRXUploadFilewithHandle(%s)(%s): dwNumberOfBytesToRead(%d) != dwNumberOfBytesRead(%d) "
        L"PROGRESS_STOP"};
}

const NRXLine kLeftLine{
    L"NRXUploadFilewithHandle(%s)(%s): PROGRESS_STOP dwProgress(%d) llNumberOfBytesAvailable(%d)",
    kNRXDetailLine};

struct OwnedHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~OwnedHandle() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

int WholeFile(const WholeFileMember& m, NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slaveId,
              LPCWSTR localPath, HANDLE hFile, LPCWSTR nasPath, LPVOID lpData, LPPROGRESS_ROUTINE routine,
              int* pbCancel, int* pStatus) {
    NRXTransfer t(m.name, host, port, m.lines);
    t.m_path = nasPath ? nasPath : L"";
    auto invalid = [&] {
        t.Line(kNRXFailLine, m.invalid);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    };
    if (!c || !c->lpSid || !c->lpSid[0] || !host || !host[0] || !nasPath || !nasPath[0] || port == 0 ||
        !pStatus || (m.source == Source::Path && (!localPath || !localPath[0])) ||
        (m.source == Source::Handle && !hFile))
        return invalid();

    // Every text is made before anything changes, so an argument that cannot be sent
    // leaves the outputs alone.
    const NRXTransferPath path = NRXSplitTransferPath(c, t.m_path);
    std::string folder;
    std::string prefix;
    std::string sid;
    const std::string name = win32::WideToUtf8(path.strName);
    NRXTransferBody body(t.m_where, t.m_path);
    body.leading = NRXFileFormLeading(name);
    body.closing = NRXFileFormClosing("Upload");
    if (!NRXQueryText(path.strFolder, folder) || name.size() > 2047 || body.leading.size() > 4095 ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(c, path.strTeamSlaveID, slaveId), prefix) || !t.Open(c) ||
        !t.SessionId(c, m.bSidUtf8, sid))
        return invalid();
    *pStatus = -1;

    OwnedHandle opened;
    int64_t size = 0;
    if (m.source == Source::Path) {
        opened.h =
            CreateFileW(localPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (opened.h == INVALID_HANDLE_VALUE) {
            *pStatus = static_cast<int>(GetLastError());
            return NRX_PARSE_XML_FAIL;
        }
        hFile = opened.h;
    }
    if (m.source != Source::None) {
        *pStatus = NRXGetFileSize(hFile, &size);
        if (*pStatus != 0)
            return NRX_PARSE_XML_FAIL;
        NRXBodyFile file;
        file.hFile = hFile;
        file.llLength = size;
        file.llTotal = size;
        body.files.push_back(file);
    }
    if (m.source == Source::Path) {
        LARGE_INTEGER start{};
        SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN);
        body.rules.bExactReads = false;
    }
    if (m.source == Source::Handle) {
        body.routine = routine;
        body.lpData = lpData;
        SetBodyLines(body);
    }
    body.pbCancel = pbCancel;
    body.Prepare();

    t.r.m_url =
        t.r.CgiRoot(c, prefix) + NRXFormatA("?func=upload&sid=%s&dest_path=%s&overwrite=%d", sid, folder, 1);
    t.UseBody(&body);
    t.m_watchCancel = pbCancel;
    t.Run();

    int result = NRX_PARSE_XML_FAIL;
    const bool cancelled = NRXCancelSet(pbCancel);
    bool evaluate = true;
    if (m.source == Source::Handle) {
        body.Settle(kLeftLine);
        evaluate = !cancelled && body.dwProgress == PROGRESS_CONTINUE && body.dwFileError == 0;
        if (body.dwFileError == 0 && body.dwProgress == PROGRESS_STOP)
            *pStatus = ERROR_INVALID_DATA;
    }
    if (evaluate) {
        if (t.Ok()) {
            CDorviManGetResultJson reply(1);
            const int parsed = reply.Parser(t.Body());
            if (parsed != 1 || !reply.m_bSuccess) {
                t.Line(kNRXFailLine, t.BodyEmpty() ? m.lines.empty : m.lines.parseFail, parsed,
                       reply.m_bSuccess);
            } else {
                result = 0;
                if (reply.m_nStatus != 0)
                    t.Line(kNRXFailLine, m.errorStatus, reply.m_nStatus, t.m_path);
                *pStatus = reply.m_nStatus == 0                     ? 0
                           : reply.m_nStatus == NRX_PERMISSION_DENY ? static_cast<int>(ERROR_ACCESS_DENIED)
                           : reply.m_nStatus == NRX_QUOTA_ERROR     ? static_cast<int>(ERROR_DISK_FULL)
                                                                    : -1;
            }
        } else {
            result = t.Classify(true);
        }
    }
    t.WriteBackProxy(c);
    if (result != 0) {
        if (t.ConnectFailure())
            result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
        else if (m.source == Source::Handle && t.LastError() == ERROR_INTERNET_INCORRECT_HANDLE_STATE)
            result = NRX_UPLOAD_EXCHANGE_FAILED;
        const int lastError = static_cast<int>(t.LastError());
        if (m.source == Source::Path)
            t.Line(kNRXFailLine, m.failed, std::wstring(localPath), t.m_path, result, lastError);
        else if (m.source == Source::Handle)
            t.Line(kNRXFailLine, m.failed, result, lastError, static_cast<int>(body.dwProgress),
                   static_cast<int>(t.Status()), t.m_path);
        else
            t.Line(kNRXFailLine, m.failed, result, lastError);
        t.LogMessage(kNRXFailLine, m.message);
        SetLastError(t.LastError());
    }
    return result;
}

} // namespace

int NRXCreateFile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpNasPath,
                  int* pbCancel, int* pStatus) {
    return WholeFile(kCreate, pContext, lpHost, nPort, lpSlaveID, nullptr, nullptr, lpNasPath, nullptr,
                     nullptr, pbCancel, pStatus);
}

int NRXUploadFile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpLocalPath,
                  LPCWSTR lpNasPath, int* pbCancel, int* pStatus) {
    return WholeFile(kUploadFile, pContext, lpHost, nPort, lpSlaveID, lpLocalPath, nullptr, lpNasPath,
                     nullptr, nullptr, pbCancel, pStatus);
}

int NRXUploadFilewithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            HANDLE hFile, LPCWSTR lpNasPath, LPVOID lpData,
                            LPPROGRESS_ROUTINE lpProgressRoutine, int* pbCancel, int* pStatus) {
    return WholeFile(kWithHandle, pContext, lpHost, nPort, lpSlaveID, nullptr, hFile, lpNasPath, lpData,
                     lpProgressRoutine, pbCancel, pStatus);
}
