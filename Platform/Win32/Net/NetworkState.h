// The quick network-state probes: SensApi's IsNetworkAlive and WinINet's
// InternetGetConnectedState. Both answer from the machine record's network-alive flag
// unless a test sets an answer of its own for one of them.
#pragma once

#include "WinTypes.h"

#include <optional>

#define NETWORK_ALIVE_LAN 0x00000001
#define NETWORK_ALIVE_WAN 0x00000002
#define NETWORK_ALIVE_AOL 0x00000004
#define NETWORK_ALIVE_INTERNET 0x00000008

#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_PROXY 0x04
#define INTERNET_CONNECTION_OFFLINE 0x20
#define INTERNET_CONNECTION_CONFIGURED 0x40

// TRUE with NETWORK_ALIVE_LAN in *lpdwFlags when a network is up; FALSE with last error 0
// when none is.
BOOL IsNetworkAlive(LPDWORD lpdwFlags);
// TRUE with INTERNET_CONNECTION_LAN when connected; FALSE with INTERNET_CONNECTION_OFFLINE.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);

namespace win32test {
// A test's own answer for each probe (nullopt: the machine record's network-alive flag).
// Reset by the platform reset.
void SetNetworkProbeAnswers(std::optional<bool> isNetworkAlive, std::optional<bool> internetConnected);
} // namespace win32test
