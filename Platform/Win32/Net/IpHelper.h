// The IP Helper subset: the machine's network adapters. The machine record's adapters
// when it lists some; otherwise the machine's interfaces (/sys/class/net, loopback left
// out), except with TELVA_HOME set, where no real interface is listed so that tests never
// reach a real network.
#pragma once

#include "FileTypes.h"
#include "WinTypes.h"

#include <ctime>
#include <vector>

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8

#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_LOOPBACK 24
#define IF_TYPE_IEEE80211 71

typedef struct {
    char String[4 * 4];
} IP_ADDRESS_STRING, *PIP_ADDRESS_STRING, IP_MASK_STRING, *PIP_MASK_STRING;

typedef struct _IP_ADDR_STRING {
    struct _IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
} IP_ADDR_STRING, *PIP_ADDR_STRING;

typedef struct _IP_ADAPTER_INFO {
    struct _IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    PIP_ADDR_STRING CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    time_t LeaseObtained;
    time_t LeaseExpires;
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;

// ERROR_SUCCESS with the list (linked through Next, all inside the caller's buffer);
// ERROR_BUFFER_OVERFLOW with the size needed in *SizePointer when the buffer is absent
// or short; ERROR_NO_DATA when there is no adapter; ERROR_INVALID_PARAMETER without
// SizePointer. Addresses longer than 8 bytes are cut to 8, as the record holds no more.
DWORD GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer);

// The IPv4 addresses (network byte order) that a UDP socket's interface-list query gives,
// in the system's order, leaving out loopback and point-to-point interfaces and those
// without an address. The same sources as GetAdaptersInfo: the machine record's adapters
// when it lists some, none with TELVA_HOME set, else the machine's interfaces.
// ERROR_SUCCESS, or the system's error with the list empty.
DWORD GetIPv4InterfaceAddresses(std::vector<DWORD>& addresses);

// One notification of a change of the IPv4 address table (an address added to or removed
// from an interface, as the kernel's route messages report it). Only the overlapped form:
// ERROR_IO_PENDING, and the overlapped record's event is signalled at the next change, once;
// ERROR_INVALID_PARAMETER without an overlapped record or event; the system's error when
// the kernel cannot be asked. A request ends at its change or its cancel.
DWORD NotifyAddrChange(PHANDLE Handle, LPOVERLAPPED overlapped);
// Ends the request of that overlapped record without signalling it: TRUE when one was
// pending.
BOOL CancelIPChangeNotify(LPOVERLAPPED notifyOverlapped);

namespace win32test {
// Plays a change of the address table: every pending request completes.
void SignalAddressChange();
// The requests pending now.
int PendingAddressChangeRequests();
} // namespace win32test
