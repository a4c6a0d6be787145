// The progress of a NAS background task (signature, delta, commit), and the bounded poll
// that follows one task to its end. Every line goes to the sharing log, as the sharing
// manager's copy of the query writes them.
#include "NRXText.h"
#include "NRXTransferFrame.h"
#include "NRXTransferReplies.h"

#include "Clock.h"
#include "LastError.h"
#include "Text.h"

namespace {

const NRXTransferLines kProgressLines{
    L"DorviManQueryProgress(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ",
    L"DorviManQueryProgress(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL",
    nullptr,
    L"DorviManQueryProgress(%s)%.0s: Failed(statusCode=%d)(errorCode=%d)(nError=%d)",
    L"DorviManQueryProgress(%s)%.0s NRX_PARSE_XML_EMPTY_RESPONSE",
    L"DorviManQueryProgress(%s)%.0s NRX_PARSE_XML_FAIL"};

constexpr DWORD kPollIntervalMs = 1000;

} // namespace

int DorviManQueryProgress(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                          LPCWSTR lpPid, int* pbCancel, int* pPercent, int* pTaskError, int* pTaskStatus) {
    NRXTransfer t(L"DorviManQueryProgress", lpHost, nPort, kProgressLines);
    t.m_share = true;
    t.m_streaming = false;
    NRXAuthContext* c = pContext;
    std::string prefix, sid, pid;
    // The port is not the query's to judge: 0 goes out as given.
    t.r.m_port = nPort ? nPort : 1;
    const bool usable = c && c->lpSid && c->lpSid[0] && lpHost && lpHost[0] && lpPid && lpPid[0] &&
                        pPercent && pTaskError && pTaskStatus &&
                        NRXRequest::PrefixForUrl(NRXSlavePrefix(c, L"", lpSlaveID), prefix) &&
                        NRXQueryValue(lpPid, pid) && t.Open(c) && t.SessionId(c, false, sid);
    t.r.m_port = nPort;
    if (!usable) {
        t.Line(kNRXFailLine, L"DorviManQueryProgress(%s)%.0s: NRX_PARSE_XML_INVALID_PARAMETER");
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    *pTaskStatus = -1;
    *pTaskError = -1;
    *pPercent = 0;

    t.r.m_url = t.r.CgiRoot(c, prefix) + NRXFormatA("?func=orvel_get_progress&sid=%s&pid=%s", sid, pid);
    t.r.m_headers = NRX_HEADERS_FORM;
    t.m_watchCancel = pbCancel;
    t.Run();

    int result = 0;
    if (t.Ok()) {
        CShareGetProgressJson reply;
        if (reply.Parser(t.Body()) != 1) {
            result = t.ParseFailed();
        } else {
            *pTaskStatus = reply.m_nStatus == 1 ? 0 : -1;
            *pTaskError = reply.m_nCopying;
            if (*pTaskStatus == 0 && *pTaskError == 0)
                *pPercent = reply.m_nPercent;
            else
                t.Line(kNRXFailLine, L"DorviManQueryProgress(%s)%.0s: Failed Status(%d) ErrorCode(%d)",
                       *pTaskStatus, *pTaskError);
        }
    } else {
        result = t.Classify(false);
    }
    t.WriteBackProxy(c);
    if (result != 0) {
        result = t.FixUp(result);
        t.Line(kNRXFailLine, L"DorviManQueryProgress(%s)%.0s: failed dwStatus(%d) GetLastError(%d)", result,
               static_cast<int>(t.LastError()));
        t.LogMessage(kNRXFailLine, L"DorviManQueryProgress(%s)%.0s: ErrorMessage(%s)");
        SetLastError(t.LastError());
    }
    return result;
}

int NRXPollTaskProgress(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpPid,
                        int* pbCancel, int* pPercent) {
    const NRXTransferSettings settings = NRXGetTransferSettings();
    const ULONGLONG deadline = GetTickCount64() + settings.dwPollDeadlineMs;
    int percent = 0;
    int result = NRX_POLL_LIMIT;
    for (int query = 0; query < settings.nPollMaxQueries; ++query) {
        int error = -1;
        int status = -1;
        const int rc = DorviManQueryProgress(pContext, lpHost, nPort, lpSlaveID, lpPid, pbCancel, &percent,
                                             &error, &status);
        if (rc != 0) {
            result = rc;
            break;
        }
        if (status != 0 || error != 0) {
            result = NRX_POLL_TASK_FAILED;
            break;
        }
        // A negative percentage counts as past the end.
        if (static_cast<unsigned>(percent) >= 100u) {
            result = percent == 100 ? 0 : NRX_POLL_TASK_FAILED;
            break;
        }
        if (GetTickCount64() + kPollIntervalMs > deadline)
            break;
        Sleep(kPollIntervalMs);
        if (pbCancel && __atomic_load_n(pbCancel, __ATOMIC_RELAXED) != 0) {
            result = NRX_POLL_CANCELLED;
            break;
        }
    }
    if (result == NRX_POLL_LIMIT)
        NRX_LOG_SHARE(kNRXFailLine, L"NRXPollTaskProgress(%s:%d): (%s) still at %d%% after its limit", lpHost,
                      nPort, lpPid, percent);
    if (pPercent)
        *pPercent = percent;
    return result;
}
