// The request frame as the file-access library uses it: the shared frame writing through
// the layer's own log, the optional proxy record of the requests that take their
// connection settings as arguments, and the address test.
#pragma once

#include "NRXLayer.h"
#include "NRXRequestCore.h"
#include "WinTypes.h"

// The optional out record of the requests that take their connection settings as
// arguments: what the system proxy lookup found.
struct NRXProxyInfo {
    int nReserved; // left alone
    int dwAccessType;
    WCHAR szProxy[2048];
    WCHAR szProxyBypass[2048];
};

// The layer's log: its mask, "TelvaNRXLibLog.log" and the sharing-request lines.
const NRXLogSink& NRXLayerLogSink();

class NRXRequest : public NRXRequestCore {
public:
    NRXRequest(const wchar_t* function, LPCWSTR host, int port)
        : NRXRequestCore(NRXLayerLogSink(), function, host, port) {}

    void CopyFoundProxy(NRXProxyInfo* pInfo) const;
};

// The address test: does a NAS answer at host:port, and is it the expected one?
int NRXValidIP(LPCWSTR host, int port, int bSSL, LPCWSTR userName, LPCWSTR expectedSUID, LPCWSTR expectedCUID,
               LPCWSTR userAgent, int proxyMode, LPCWSTR proxyServer, LPCWSTR proxyUser,
               LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pValid, int* pCancel, int timeoutMs,
               int* pTwoStepFlags);
