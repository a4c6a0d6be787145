// One ICMP echo to a server, to time it: the system's ICMP functions looked up at run time
// in "Iphlpapi.dll", else in "ICMP.DLL". Without either, every ping fails with
// ERROR_CALL_NOT_IMPLEMENTED.
#pragma once

#include "CString.h"
#include "Win32.h"

class IcmpHelper {
public:
    // What one echo brought back.
    struct Reply {
        IPAddr ulAddress = 0; // the replying address, network byte order
        ULONG ulRoundTripTime = 0;
        ULONG ulStatus = 0;
    };

    IcmpHelper() = default;
    ~IcmpHelper() { Unload(); }
    IcmpHelper(const IcmpHelper&) = delete;
    IcmpHelper& operator=(const IcmpHelper&) = delete;

    // TRUE when the three functions were found.
    BOOL Load();
    void Unload();
    // One echo of 32 'E' bytes with a time-to-live of 10, waiting at most 5000 ms. TRUE
    // with the reply; FALSE with the last error: ERROR_CALL_NOT_IMPLEMENTED when not
    // loaded, the system's error for a host that does not resolve or an unusable ICMP
    // handle, ERROR_UNEXP_NET_ERR for a reply that is not the echo of what was sent.
    BOOL Ping(const CString& host, Reply& reply);

private:
    typedef HANDLE (*CreateProc)();
    typedef DWORD (*SendEchoProc)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
    typedef BOOL (*CloseProc)(HANDLE);

    BOOL LoadFrom(LPCWSTR library);

    HMODULE m_hLibrary = nullptr;
    CreateProc m_pCreate = nullptr;
    SendEchoProc m_pSendEcho = nullptr;
    CloseProc m_pClose = nullptr;
};
