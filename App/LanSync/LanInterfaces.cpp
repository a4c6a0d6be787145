/*
 * Copies the system's IPv4 addresses into the caller's array and classifies addresses by their
 * leading bits; a failed query leaves the count at 0.
 */
#include "LanInterfaces.h"

#include "IpHelper.h"
#include "WinError.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

BOOL GetIPv4InterfaceList(sockaddr_in* list, int* count) {
    if (count)
        *count = 0;
    if (!list || !count)
        return FALSE;
    std::vector<DWORD> addresses;
    if (GetIPv4InterfaceAddresses(addresses) != ERROR_SUCCESS)
        return FALSE;
    int n = 0;
    for (DWORD address : addresses) {
        if (n == TELVA_MAX_IPV4_INTERFACES)
            break;
        memset(&list[n], 0, sizeof(list[n]));
        list[n].sin_addr.s_addr = address;
        ++n;
    }
    *count = n;
    return TRUE;
}

BOOL IsPrivateIPv4(const in_addr& address) {
    const DWORD host = ntohl(address.s_addr);
    return (host >> 24) == 10 || (host >> 20) == ((172u << 4) | 1u) || (host >> 16) == ((192u << 8) | 168u);
}

BOOL IsLanSocketAddress(const in_addr& address) {
    return IsPrivateIPv4(address) || (ntohl(address.s_addr) >> 24) == 127;
}
