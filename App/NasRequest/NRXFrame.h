// The request frame of the program's NAS requests, over the request core it shares with
// the file-access library. A request function builds one NRXTelvaRequest per attempt,
// opens it on the caller's endpoint record (its copy, which the request may write the
// proxy it found into), sets its URL and form, and runs it:
//
//   NRXTelvaRequest r(L"NRXTelvaGetNASStatus", host, port);
//   if (!r.Open(pInfo))
//       return NRX_PARSE_XML_INVALID_PARAMETER; // logged, nothing sent
//   r.m_url = ...;
//   CGetNASStatusJson parser;
//   int result = r.Run(pInfo, pCancel, parser); // 0: the reply was read
//
// The host goes into the URL as it is, so only a host name or an IP literal is taken. TLS
// follows the request core's one policy: the certificate is verified, else pinned on first
// use for its host and port in the pin store the record carries (else that of the
// thread's trust scope, else the program's default), and a pinned host that shows another
// certificate fails with 16 before anything is sent. A proxy applies to https as to http.
#pragma once

#include "NRXRequestCore.h"
#include "NRXRequestLog.h"
#include "Norb.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>

// A text of a number, one blank and a unit ("1.5 GB", "512 bytes") as bytes; 0 for an
// empty text, one without a blank, or an unknown unit.
void NRXParseSizeText(const std::wstring& text, int64_t& out);

// What tests change so that a time-out takes seconds, not minutes: the whole-request
// time-out a request starts from (60000 ms, doubled with a forwarded-for value) and a
// connect time-out (0: none, as the program sends). The program never calls these.
namespace nasrequesttest {
void SetTimeouts(int baseTimeoutMs, int connectTimeoutMs);
void ResetTimeouts();
} // namespace nasrequesttest

// Gives a request of the program (a NAS's or the account service's) the program's
// time-outs: those above.
void NRXUseProgramTimeouts(NRXRequestCore& request);

// The "<slave id>/" before "cgi-bin" that routes a request through the node the record is
// logged in to on to the node named (empty for the record's own node or none); false when
// the id is too long for a URL.
bool NRXSlavePrefixForUrl(const NRXConnectionInfo* pInfo, LPCWSTR lpSlaveID, std::string& out);

class NRXTelvaRequest : public NRXRequestCore {
public:
    // With bDebugLog the request's lines reach only the debugger output (NRXLog); else
    // they go to the sharing-request log.
    NRXTelvaRequest(const wchar_t* function, LPCWSTR host, int port, bool bDebugLog = false);

    // The record must have a session id; the host must be a host name or an IP literal,
    // the port non-zero unless the request takes 0. Converts the record's texts and takes
    // its pin store. False (logged, result 8) when the request cannot go out.
    bool Open(NRXConnectionInfo* pInfo, bool bAllowPortZero = false);

    // Performs the request; a 200 reply goes to the parser. 0 when the parser read it,
    // else the failure's code with its lines. A proxy the system named goes into the
    // record.
    template <class Record, class P> int Run(Record* pInfo, int* pCancel, P& parser) {
        return Exchange(pInfo, pCancel, parser, 0, L"%s(%s:%d) %s");
    }

    // A line after "<function>(host:port)" under the request's level bit.
    template <class... Args> void Line(const wchar_t* text, const Args&... args) const {
        const std::wstring format = std::wstring(L"%s(%s:%d)") + text;
        Log(m_logLevel, false, format.c_str(), m_function, m_host, m_port, args...);
    }

    // The invalid-parameter line ("(host:port) : ..." for the requests that log through
    // NRXLog).
    const wchar_t* m_invalidFormat;

private:
    bool UseHost(bool bAllowPortZero);
};
