// The network list manager: the one question the system asks it, the machine's
// connectivity. It answers from the machine record's network-alive flag (IPv4 internet
// when alive, disconnected when not) unless a test sets an answer of its own.
#pragma once

#include "Com.h"

#include <optional>

typedef enum NLM_CONNECTIVITY {
    NLM_CONNECTIVITY_DISCONNECTED = 0,
    NLM_CONNECTIVITY_IPV4_NOTRAFFIC = 0x1,
    NLM_CONNECTIVITY_IPV6_NOTRAFFIC = 0x2,
    NLM_CONNECTIVITY_IPV4_SUBNET = 0x10,
    NLM_CONNECTIVITY_IPV4_LOCALNETWORK = 0x20,
    NLM_CONNECTIVITY_IPV4_INTERNET = 0x40,
    NLM_CONNECTIVITY_IPV6_SUBNET = 0x100,
    NLM_CONNECTIVITY_IPV6_LOCALNETWORK = 0x200,
    NLM_CONNECTIVITY_IPV6_INTERNET = 0x400,
} NLM_CONNECTIVITY;

extern const CLSID CLSID_NetworkListManager;
extern const IID IID_INetworkListManager;

struct INetworkListManager : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* pConnectivity) = 0;

protected:
    ~INetworkListManager() = default;
};

namespace win32test {
// The connectivity GetConnectivity reports (nullopt: from the network-alive flag), and a
// failure it answers instead (S_OK: none). Reset by the platform reset.
void SetNetworkConnectivity(std::optional<int> connectivity, HRESULT failure = S_OK);
} // namespace win32test
