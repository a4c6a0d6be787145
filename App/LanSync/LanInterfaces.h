// The PC's IPv4 interface addresses, as the LAN announcements and the NAS discovery on the
// LAN use them: one broadcast socket or one probe per address.
#pragma once

#include "WinTypes.h"

#include <netinet/in.h>

// The list keeps no more addresses than this; further interfaces are left out.
#define TELVA_MAX_IPV4_INTERFACES 20

// Fills `list` (room for TELVA_MAX_IPV4_INTERFACES entries, each an IPv4 socket address of
// which only the address is set, in network byte order) with the addresses of the PC's
// interfaces in the system's order, without loopback and point-to-point interfaces. 1 with
// the count; 0 with a count of 0 when the system cannot be asked.
BOOL GetIPv4InterfaceList(sockaddr_in* list, int* count);

// A private IPv4 address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16): the LAN announcements
// stay on such networks.
BOOL IsPrivateIPv4(const in_addr& address);
// A private address or one of this machine's loopback network (127.0.0.0/8), where the
// broadcast sockets are made: the interface list never holds a loopback interface, but
// several clients on one machine each have a loopback address of their own.
BOOL IsLanSocketAddress(const in_addr& address);
