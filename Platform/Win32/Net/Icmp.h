// The ICMP echo subset of the IP Helper library: one echo request to an IPv4 address and
// its reply. It runs over the kernel's unprivileged ICMP socket (SOCK_DGRAM, IPPROTO_ICMP),
// which the system allows only to the groups of net.ipv4.ping_group_range; where it does
// not, IcmpCreateFile fails as it does on a Windows without the service
// (INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED). The reply's wait runs on the one clock.
#pragma once

#include "WinTypes.h"

typedef ULONG IPAddr; // an IPv4 address in network byte order, as inet_addr gives it

#define IP_SUCCESS 0
#define IP_BUF_TOO_SMALL 11001
#define IP_REQ_TIMED_OUT 11010
#define IP_GENERAL_FAILURE 11050

typedef struct ip_option_information {
    UCHAR Ttl;
    UCHAR Tos;
    UCHAR Flags;
    UCHAR OptionsSize;
    UCHAR* OptionsData;
} IP_OPTION_INFORMATION, *PIP_OPTION_INFORMATION;

typedef struct icmp_echo_reply {
    IPAddr Address;
    ULONG Status;
    ULONG RoundTripTime; // milliseconds
    USHORT DataSize;
    USHORT Reserved;
    PVOID Data; // inside the caller's reply buffer, after the replies
    IP_OPTION_INFORMATION Options;
} ICMP_ECHO_REPLY, *PICMP_ECHO_REPLY;

// A handle for echo requests; INVALID_HANDLE_VALUE with the last error when the system
// gives no ICMP socket.
HANDLE IcmpCreateFile();
// Sends one echo request with RequestData and waits up to Timeout ms for its reply. The
// number of replies (1) with the reply record and its data at the start of ReplyBuffer;
// 0 with the last error: ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER (no reply buffer),
// ERROR_INSUFFICIENT_BUFFER (a buffer smaller than one record, the request's data and the
// 8 bytes of an ICMP error), IP_REQ_TIMED_OUT, or the socket's error.
DWORD IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, LPVOID RequestData, WORD RequestSize,
                   PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer, DWORD ReplySize, DWORD Timeout);
BOOL IcmpCloseHandle(HANDLE IcmpHandle);

namespace win32test {

// Echoes answered by the test instead of the network: an echo to `address` (dotted IPv4) is
// answered after delayMs of the clock, or never (-1: it times out after its time-out, as
// does an address the test named no answer for). While any answer is set, IcmpCreateFile
// opens no socket. Reset by the platform reset.
void SetEchoAnswer(const char* address, int delayMs);
void ClearEchoAnswers();

} // namespace win32test
