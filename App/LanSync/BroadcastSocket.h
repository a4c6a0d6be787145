// One UDP broadcast socket of the LAN announcements, bound to one of the PC's private IPv4
// addresses and the LAN-sync port. It knows the PC's own addresses as they stood when it
// was made, so that announcements of this PC coming back over any interface are dropped.
#pragma once

#include "AfxSock.h"
#include "LanInterfaces.h"

// Receives one datagram: the owner's context, the sender's address (host byte order), the
// bytes and their count.
typedef void (*BroadcastReceiveCallback)(void* context, DWORD sender, const BYTE* bytes, int length);

// The largest datagram a socket reads at once.
#define TELVA_LAN_RECEIVE_BYTES 4096

class CBroadcastSocket : public CAsyncSocket {
public:
    CBroadcastSocket(UINT port, const sockaddr_in* ownAddresses, int count);
    ~CBroadcastSocket() override;

    UINT m_nPort = 0;
    sockaddr_in m_OwnAddresses[TELVA_MAX_IPV4_INTERFACES] = {};
    int m_nOwnAddresses = 0;
    BroadcastReceiveCallback m_pfnReceive = nullptr;
    void* m_pContext = nullptr;

    void OnReceive(int nErrorCode) override;
};
