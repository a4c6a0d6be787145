#include "BroadcastSocket.h"

#include <arpa/inet.h>

#include <cstring>

CBroadcastSocket::CBroadcastSocket(UINT port, const sockaddr_in* ownAddresses, int count) : m_nPort(port) {
    if (ownAddresses && count > 0) {
        m_nOwnAddresses = count < TELVA_MAX_IPV4_INTERFACES ? count : TELVA_MAX_IPV4_INTERFACES;
        memcpy(m_OwnAddresses, ownAddresses, sizeof(sockaddr_in) * static_cast<size_t>(m_nOwnAddresses));
    }
}

CBroadcastSocket::~CBroadcastSocket() = default;

void CBroadcastSocket::OnReceive(int nErrorCode) {
    (void)nErrorCode;
    BYTE buffer[TELVA_LAN_RECEIVE_BYTES];
    sockaddr_in sender{};
    int size = sizeof(sender);
    const int n = ReceiveFrom(buffer, sizeof(buffer), reinterpret_cast<SOCKADDR*>(&sender), &size);
    if (n == SOCKET_ERROR || n <= 0)
        return;
    for (int i = 0; i < m_nOwnAddresses; ++i)
        if (m_OwnAddresses[i].sin_addr.s_addr == sender.sin_addr.s_addr)
            return;
    if (m_pfnReceive)
        m_pfnReceive(m_pContext, ntohl(sender.sin_addr.s_addr), buffer, n);
}
