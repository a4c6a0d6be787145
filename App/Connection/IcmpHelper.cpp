#include "IcmpHelper.h"

#include "CString.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace {

constexpr WORD kEchoBytes = 32;
constexpr char kEchoByte = 'E';
constexpr DWORD kEchoTimeoutMs = 5000;

} // namespace

BOOL IcmpHelper::LoadFrom(LPCWSTR library) {
    m_hLibrary = LoadLibraryW(library);
    if (!m_hLibrary)
        return FALSE;
    m_pCreate = reinterpret_cast<CreateProc>(GetProcAddress(m_hLibrary, "IcmpCreateFile"));
    m_pSendEcho = reinterpret_cast<SendEchoProc>(GetProcAddress(m_hLibrary, "IcmpSendEcho"));
    m_pClose = reinterpret_cast<CloseProc>(GetProcAddress(m_hLibrary, "IcmpCloseHandle"));
    if (m_pCreate && m_pSendEcho && m_pClose)
        return TRUE;
    Unload();
    return FALSE;
}

BOOL IcmpHelper::Load() {
    if (m_hLibrary)
        return TRUE;
    return LoadFrom(L"Iphlpapi.dll") || LoadFrom(L"ICMP.DLL");
}

void IcmpHelper::Unload() {
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
    m_hLibrary = nullptr;
    m_pCreate = nullptr;
    m_pSendEcho = nullptr;
    m_pClose = nullptr;
}

BOOL IcmpHelper::Ping(const CString& host, Reply& reply) {
    if (!m_hLibrary) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    const std::string text = win32::WideToUtf8(host.GetString());
    IPAddr address = inet_addr(text.c_str());
    if (address == INADDR_NONE) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (text.empty() || getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) {
            SetLastError(11001); // WSAHOST_NOT_FOUND
            return FALSE;
        }
        address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(found);
    }
    HANDLE icmp = m_pCreate();
    if (icmp == INVALID_HANDLE_VALUE)
        return FALSE;
    char request[kEchoBytes];
    memset(request, kEchoByte, sizeof(request));
    IP_OPTION_INFORMATION options{};
    options.Ttl = 10;
    // Room for one reply record, the echoed bytes and an ICMP error, as the call asks.
    std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + kEchoBytes + 8);
    const DWORD replies = m_pSendEcho(icmp, address, request, kEchoBytes, &options, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), kEchoTimeoutMs);
    const DWORD error = GetLastError();
    m_pClose(icmp);
    if (replies == 0) {
        SetLastError(error);
        return FALSE;
    }
    const auto* record = reinterpret_cast<const ICMP_ECHO_REPLY*>(buffer.data());
    const auto* data = static_cast<const unsigned char*>(record->Data);
    bool echoed = replies == 1 && record->DataSize == kEchoBytes && data;
    for (WORD i = 0; echoed && i < kEchoBytes; ++i)
        echoed = data[i] == static_cast<unsigned char>(kEchoByte);
    if (!echoed) {
        SetLastError(ERROR_UNEXP_NET_ERR);
        return FALSE;
    }
    reply.ulAddress = record->Address;
    reply.ulRoundTripTime = record->RoundTripTime;
    reply.ulStatus = record->Status;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
