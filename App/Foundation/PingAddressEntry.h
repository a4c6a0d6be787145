// One known address of a NAS connection: the network side, the address type, the
// address text and its measured round-trip time. The connection manager keeps, measures
// and orders a list of them per connection.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#define TELVA_PING_NOT_MEASURED 0xFFFFFFu

struct PingAddressEntry {
    int nKind = 1; // 1 LAN, 2 Internet
    int nType = 0; // address type 0 to 9
    CString strAddress;
    DWORD dwRoundTripTime = TELVA_PING_NOT_MEASURED;
};
